// RPB, "_RPC.TXT" and IMD side files: reading a table of files, writing them
// back, and the failures that must leave no partial file behind.
#include "metadata_test_support.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_mdreader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using voxatest::ReadMemFile;
using voxatest::WriteMemFile;

constexpr const char *DIR = "/vuqmem/rpcfiles";

/* Twenty numbers 1.5e-3 ... for coefficient item k. */
std::string Coefficients(int k, const char *pszSep = " ")
{
    std::string osOut;
    for (int i = 1; i <= 20; i++)
    {
        if (i > 1)
            osOut += pszSep;
        osOut += QOXString().Printf("%d.%de-%d", k, i, k);
    }
    return osOut;
}

const char *const SINGLE_ITEMS[] = {
    "LINE_OFF",   "SAMP_OFF",   "LAT_OFF",     "LONG_OFF",
    "HEIGHT_OFF", "LINE_SCALE", "SAMP_SCALE",  "LAT_SCALE",
    "LONG_SCALE", "HEIGHT_SCALE"};
const char *const SINGLE_RPB[] = {
    "lineOffset",  "sampOffset", "latOffset", "longOffset", "heightOffset",
    "lineScale",   "sampScale",  "latScale",  "longScale",  "heightScale"};
const char *const COEF_ITEMS[] = {"LINE_NUM_COEFF", "LINE_DEN_COEFF",
                                  "SAMP_NUM_COEFF", "SAMP_DEN_COEFF"};
const char *const COEF_RPB[] = {"lineNumCoef", "lineDenCoef", "sampNumCoef",
                                "sampDenCoef"};

std::string SingleValue(int i)
{
    return QOXString().Printf("%d.25", 100 + i);
}

/* A complete RPC list, with or without the two error items. */
char **MakeRPC(bool bWithErrors)
{
    char **papszRPC = nullptr;
    if (bWithErrors)
    {
        papszRPC = QSLSetNameValue(papszRPC, "ERR_BIAS", "0.5");
        papszRPC = QSLSetNameValue(papszRPC, "ERR_RAND", "0.25");
    }
    for (int i = 0; i < 10; i++)
        papszRPC = QSLSetNameValue(papszRPC, SINGLE_ITEMS[i],
                                   SingleValue(i).c_str());
    for (int k = 0; k < 4; k++)
        papszRPC = QSLSetNameValue(papszRPC, COEF_ITEMS[k],
                                   Coefficients(k + 1).c_str());
    return papszRPC;
}

/* An RPB file with parenthesised, multi-line coefficient lists. */
std::string MakeRPB(bool bWithErrors, int nSkipCoef = -1)
{
    std::string osText = "satId = \"WV02\";\nbandId = \"P\";\n"
                         "SpecId = \"RPC00B\";\nBEGIN_GROUP = IMAGE\n";
    if (bWithErrors)
        osText += "\terrBias = 0.5;\n\terrRand = 0.25;\n";
    for (int i = 0; i < 10; i++)
        osText += "\t" + std::string(SINGLE_RPB[i]) + " = " + SingleValue(i) +
                  ";\n";
    for (int k = 0; k < 4; k++)
    {
        if (k == nSkipCoef)
            continue;
        osText += "\t" + std::string(COEF_RPB[k]) + " = (\n\t\t\t" +
                  Coefficients(k + 1, ",\n\t\t\t") + ");\n";
    }
    osText += "END_GROUP = IMAGE\nEND;\n";
    return osText;
}

/* An RPC text file; bEquals writes "NAME=value", bTabs puts tabs before
 * the values, nSkipLast drops LINE_NUM_COEFF_20. */
std::string MakeRpcText(bool bEquals, bool bTabs, bool bSkipLast = false)
{
    const std::string osSep = std::string(bEquals ? "=" : ":") +
                              (bTabs ? "\t " : " ");
    std::string osText;
    for (int i = 0; i < 10; i++)
        osText += std::string(SINGLE_ITEMS[i]) + osSep + SingleValue(i) + "\n";
    for (int k = 0; k < 4; k++)
    {
        char **papszNums =
            QSLTokenizeString2(Coefficients(k + 1).c_str(), " ", 0);
        for (int i = 0; i < 20; i++)
        {
            if (bSkipLast && k == 0 && i == 19)
                continue;
            osText += QOXString().Printf("%s_%d", COEF_ITEMS[k], i + 1) +
                      osSep + papszNums[i] + "\n";
        }
        QSLDestroy(papszNums);
    }
    return osText;
}

void ExpectRPCList(char **papszMD, bool bWithErrors, bool bTrailingBlank)
{
    ASSERT_NE(papszMD, nullptr);
    if (bWithErrors)
    {
        EXPECT_STREQ(QSLFetchNameValue(papszMD, "ERR_BIAS"), "0.5");
        EXPECT_STREQ(QSLFetchNameValue(papszMD, "ERR_RAND"), "0.25");
    }
    else
    {
        EXPECT_EQ(QSLFetchNameValue(papszMD, "ERR_BIAS"), nullptr);
    }
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(QSLFetchNameValueDef(papszMD, SINGLE_ITEMS[i], ""),
                  SingleValue(i))
            << SINGLE_ITEMS[i];
    for (int k = 0; k < 4; k++)
    {
        const std::string osValue =
            QSLFetchNameValueDef(papszMD, COEF_ITEMS[k], "");
        /* Separators may be single or repeated blanks: compare the numbers. */
        char **papszGot = QSLTokenizeString2(osValue.c_str(), " ", 0);
        char **papszWant =
            QSLTokenizeString2(Coefficients(k + 1).c_str(), " ", 0);
        ASSERT_EQ(QSLCount(papszGot), 20) << osValue;
        for (int i = 0; i < 20; i++)
            EXPECT_STREQ(papszGot[i], papszWant[i]);
        QSLDestroy(papszGot);
        QSLDestroy(papszWant);
        EXPECT_EQ(osValue.find_first_of("(),\n"), std::string::npos)
            << osValue;
        if (bTrailingBlank)
        {
            EXPECT_EQ(osValue.back(), ' ');
        }
    }
}

TEST(RPCSideFiles, ReadTable)
{
    struct Case
    {
        const char *pszName;
        const char *pszFile;
        std::string osText;
        bool bRpb;
        bool bWithErrors;
        const char *pszError; /* expected failure, or null */
    };
    const std::string osRpb = std::string(DIR) + "/a.RPB";
    const std::string osTxt = std::string(DIR) + "/a_RPC.TXT";
    const std::vector<Case> aoCases = {
        {"RPB with error items", "a.RPB", MakeRPB(true), true, true, nullptr},
        {"RPB without error items", "a.RPB", MakeRPB(false), true, false,
         nullptr},
        {"RPB without lineNumCoef", "a.RPB", MakeRPB(true, 0), true, true,
         "/vuqmem/rpcfiles/a.RPB file found, but missing IMAGE.lineNumCoef "
         "field (and possibly others)."},
        {"text with colons", "a_RPC.TXT", MakeRpcText(false, false), false,
         false, nullptr},
        {"text with equals and tabs", "a_RPC.TXT", MakeRpcText(true, true),
         false, false, nullptr},
        {"text without LINE_NUM_COEFF_20", "a_RPC.TXT",
         MakeRpcText(false, false, true), false, false,
         "/vuqmem/rpcfiles/a_RPC.TXT file found, but missing "
         "LINE_NUM_COEFF_20 field (and possibly others)."},
        {"text without LINE_OFF", "a_RPC.TXT",
         MakeRpcText(false, false).substr(MakeRpcText(false, false).find('\n') +
                                          1),
         false, false,
         "/vuqmem/rpcfiles/a_RPC.TXT file found, but missing LINE_OFF field "
         "(and possibly others)."},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osPath = std::string(DIR) + "/" + oCase.pszFile;
        WriteMemFile(osPath, oCase.osText);
        ErrorCollector oErrors;
        char **papszMD = oCase.bRpb ? VOXAParseRpbKeywordFile(osPath)
                                    : VOXAParseRpcTextFile(osPath);
        if (oCase.pszError)
        {
            EXPECT_EQ(papszMD, nullptr);
            EXPECT_EQ(oErrors.Joined(QE_Failure), oCase.pszError);
        }
        else
        {
            ExpectRPCList(papszMD, oCase.bWithErrors, !oCase.bRpb);
            EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
        }
        QSLDestroy(papszMD);
        VUQUnlink(osPath.c_str());
    }

    EXPECT_EQ(VOXAParseRpbKeywordFile(""), nullptr);
    EXPECT_EQ(VOXAParseRpcTextFile(""), nullptr);
    EXPECT_EQ(VOXAParseRpbKeywordFile(osRpb), nullptr);
    {
        ErrorCollector oQuiet;
        EXPECT_EQ(VOXAParseRpcTextFile(osTxt), nullptr);
    }
}

TEST(RPCSideFiles, WriteAndReadBack)
{
    const std::string osImage = std::string(DIR) + "/scene.tif";
    for (const bool bWithErrors : {true, false})
    {
        SCOPED_TRACE(bWithErrors);
        char **papszRPC = MakeRPC(bWithErrors);
        char **papszCopy = QSLDuplicate(papszRPC);

        ASSERT_EQ(VOXASaveRpbKeywordFile(osImage, papszRPC), QE_None);
        const std::string osRpbText =
            ReadMemFile(std::string(DIR) + "/scene.RPB");
        const std::string osHeader = "satId = \"QB02\";\nbandId = \"P\";\n"
                                     "SpecId = \"RPC00B\";\n"
                                     "BEGIN_GROUP = IMAGE\n";
        EXPECT_EQ(osRpbText.substr(0, osHeader.size()), osHeader);
        EXPECT_NE(osRpbText.find("\tlineOffset = 100.25;\n"), std::string::npos);
        EXPECT_NE(osRpbText.find("\tlineNumCoef = (\n\t\t\t1.1e-1,\n"),
                  std::string::npos);
        EXPECT_NE(osRpbText.find("\t\t\t4.20e-4);\nEND_GROUP = IMAGE\nEND;\n"),
                  std::string::npos);
        EXPECT_EQ(osRpbText.find("\terrBias = 0.0;\n") != std::string::npos,
                  !bWithErrors);

        ASSERT_EQ(VOXASaveRpcTextFile(osImage, papszRPC), QE_None);
        const std::string osTxtText =
            ReadMemFile(std::string(DIR) + "/scene_RPC.TXT");
        EXPECT_EQ(osTxtText.find("ERR_BIAS") != std::string::npos,
                  bWithErrors);
        EXPECT_NE(osTxtText.find("LINE_OFF: 100.25\n"), std::string::npos);
        EXPECT_NE(osTxtText.find("SAMP_DEN_COEFF_20: 4.20e-4\n"),
                  std::string::npos);

        char **papszRpb =
            VOXAParseRpbKeywordFile(std::string(DIR) + "/scene.RPB");
        char **papszTxt =
            VOXAParseRpcTextFile(std::string(DIR) + "/scene_RPC.TXT");
        ExpectRPCList(papszTxt, bWithErrors, true);
        /* The RPB writer supplies 0.0 for the missing error items. */
        ASSERT_NE(papszRpb, nullptr);
        EXPECT_STREQ(QSLFetchNameValue(papszRpb, "ERR_BIAS"),
                     bWithErrors ? "0.5" : "0.0");
        for (int k = 0; k < 4; k++)
        {
            char **papszGot = QSLTokenizeString2(
                QSLFetchNameValueDef(papszRpb, COEF_ITEMS[k], ""), " ", 0);
            EXPECT_EQ(QSLCount(papszGot), 20);
            QSLDestroy(papszGot);
        }

        /* The writers leave the given list alone. */
        EXPECT_EQ(QSLCount(papszRPC), QSLCount(papszCopy));
        for (int i = 0; papszCopy[i]; i++)
            EXPECT_STREQ(papszRPC[i], papszCopy[i]);

        QSLDestroy(papszRpb);
        QSLDestroy(papszTxt);
        QSLDestroy(papszCopy);
        QSLDestroy(papszRPC);
    }

    /* A null list deletes the side files. */
    EXPECT_EQ(VOXASaveRpbKeywordFile(osImage, nullptr), QE_None);
    EXPECT_EQ(VOXASaveRpcTextFile(osImage, nullptr), QE_None);
    VUQStatRecord sStat;
    EXPECT_NE(VUQStatL((std::string(DIR) + "/scene.RPB").c_str(), &sStat), 0);
    EXPECT_NE(VUQStatL((std::string(DIR) + "/scene_RPC.TXT").c_str(), &sStat),
              0);
}

TEST(RPCSideFiles, WriteFailuresLeaveNoFile)
{
    const std::string osImage = std::string(DIR) + "/bad.tif";
    const std::string osRpb = std::string(DIR) + "/bad.RPB";
    const std::string osTxt = std::string(DIR) + "/bad_RPC.TXT";

    struct Case
    {
        const char *pszName;
        const char *pszItem;
        const char *pszValue; /* null removes the item */
        const char *pszRpbError;
        const char *pszTxtError;
    };
    const std::string os19 = Coefficients(4).substr(0, Coefficients(4).rfind(' '));
    const std::vector<Case> aoCases = {
        {"19 denominators", "SAMP_DEN_COEFF", os19.c_str(),
         "SAMP_DEN_COEFF field is corrupt (not 20 values), "
         "/vuqmem/rpcfiles/bad.RPB file not written.\nSAMP_DEN_COEFF = ",
         "SAMP_DEN_COEFF field is corrupt (not 20 values), "
         "/vuqmem/rpcfiles/bad_RPC.TXT file not written.\nSAMP_DEN_COEFF = "},
        {"no LAT_SCALE", "LAT_SCALE", nullptr,
         "LAT_SCALE field missing in metadata, /vuqmem/rpcfiles/bad.RPB file "
         "not written.",
         "LAT_SCALE field missing in metadata, /vuqmem/rpcfiles/bad_RPC.TXT "
         "file not written."},
        {"no LINE_DEN_COEFF", "LINE_DEN_COEFF", nullptr,
         "LINE_DEN_COEFF field missing in metadata, /vuqmem/rpcfiles/bad.RPB "
         "file not written.",
         "LINE_DEN_COEFF field missing in metadata, "
         "/vuqmem/rpcfiles/bad_RPC.TXT file not written."},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        char **papszRPC = MakeRPC(true);
        papszRPC = QSLSetNameValue(papszRPC, oCase.pszItem, oCase.pszValue);
        {
            ErrorCollector oErrors;
            EXPECT_EQ(VOXASaveRpbKeywordFile(osImage, papszRPC), QE_Failure);
            EXPECT_EQ(oErrors.Joined(QE_Failure)
                          .substr(0, strlen(oCase.pszRpbError)),
                      oCase.pszRpbError);
        }
        {
            ErrorCollector oErrors;
            EXPECT_EQ(VOXASaveRpcTextFile(osImage, papszRPC), QE_Failure);
            EXPECT_EQ(oErrors.Joined(QE_Failure)
                          .substr(0, strlen(oCase.pszTxtError)),
                      oCase.pszTxtError);
        }
        VUQStatRecord sStat;
        EXPECT_NE(VUQStatL(osRpb.c_str(), &sStat), 0);
        EXPECT_NE(VUQStatL(osTxt.c_str(), &sStat), 0);
        QSLDestroy(papszRPC);
    }
}

TEST(RPCSideFiles, RpcTextFileName)
{
    char **papszRPC = MakeRPC(false);
    /* Only the last dot counts, even in a directory name. */
    ASSERT_EQ(VOXASaveRpcTextFile("/vuqmem/rpcfiles/maps.old/scene", papszRPC),
              QE_None);
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL("/vuqmem/rpcfiles/maps_RPC.TXT", &sStat), 0);
    VUQUnlink("/vuqmem/rpcfiles/maps_RPC.TXT");
    /* No dot at all: nothing is written. */
    EXPECT_EQ(VOXASaveRpcTextFile("/vuqmem/rpcfiles_nodot/scene", papszRPC),
              QE_Failure);
    QSLDestroy(papszRPC);
}

TEST(IMDSideFiles, WriteLayout)
{
    const char *const apszIMD[] = {"IMAGE_1.satId=\"WV02\"",
                                   "IMAGE_1.bandId=P",
                                   "version=\"R\"",
                                   "BAND_P.ULLon=(1, 2, 3)",
                                   "BAND_P.name=two words",
                                   "BAND_P.q=say \"hi\"",
                                   "BAND_P.mixed=it's \"x\"",
                                   "no separator",
                                   "IMAGE_1.again=1",
                                   "IMAGE_1.empty=()",
                                   nullptr};
    ASSERT_EQ(VOXASaveImdKeywordFile(std::string(DIR) + "/img.tif", apszIMD),
              QE_None);
    EXPECT_EQ(ReadMemFile(std::string(DIR) + "/img.IMD"),
              "BEGIN_GROUP = IMAGE_1\n"
              "\tsatId = \"WV02\";\n"
              "\tbandId = P;\n"
              "END_GROUP = IMAGE_1\n"
              "version = \"R\";\n"
              "BEGIN_GROUP = BAND_P\n"
              "\tULLon = (\n"
              "\t1,\n"
              "\t2,\n"
              "\t3 );\n"
              "\tname = \"two words\";\n"
              "\tq = 'say \"hi\"';\n"
              "\tmixed = \"it's ''x''\";\n"
              "END_GROUP = BAND_P\n"
              "BEGIN_GROUP = IMAGE_1\n"
              "\tagain = 1;\n"
              "\tempty = (\n"
              "\t);\n"
              "END_GROUP = IMAGE_1\n"
              "END;\n");
    /* What was written reads back. */
    char **papszBack = VOXAParseImdKeywordFile(std::string(DIR) + "/img.IMD");
    ASSERT_NE(papszBack, nullptr);
    EXPECT_STREQ(QSLFetchNameValue(papszBack, "IMAGE_1.bandId"), "P");
    EXPECT_STREQ(QSLFetchNameValue(papszBack, "BAND_P.q"), "'say \"hi\"'");
    QSLDestroy(papszBack);
}

TEST(IMDSideFiles, ReadAndUpgradeVersionAA)
{
    const std::string osPath = std::string(DIR) + "/old.IMD";
    WriteMemFile(osPath, "version = \"AA\";\n"
                         "productType = \"Basic\";\n"
                         "cloudCover = 0.1;\n"
                         "BEGIN_GROUP = IMAGE_1\n"
                         "\tsatId = \"QB02\";\n"
                         "\tminSunEl = 40.0;\n"
                         "\tmeanSunEl = 45.5;\n"
                         "\tmaxSunEl = 50.0;\n"
                         "\tmeanSunAz = 155.2;\n"
                         "END_GROUP = IMAGE_1\n"
                         "END;\n");
    char **papszIMD = VOXAParseImdKeywordFile(osPath);
    ASSERT_NE(papszIMD, nullptr);
    EXPECT_STREQ(QSLFetchNameValue(papszIMD, "version"), "\"R\"");
    EXPECT_EQ(QSLFetchNameValue(papszIMD, "cloudCover"), nullptr);
    EXPECT_EQ(QSLFetchNameValue(papszIMD, "productType"), nullptr);
    EXPECT_EQ(QSLFetchNameValue(papszIMD, "IMAGE_1.minSunEl"), nullptr);
    EXPECT_EQ(QSLFetchNameValue(papszIMD, "IMAGE_1.maxSunEl"), nullptr);
    EXPECT_EQ(QSLFetchNameValue(papszIMD, "IMAGE_1.meanSunEl"), nullptr);
    EXPECT_STREQ(QSLFetchNameValue(papszIMD, "IMAGE_1.sunEl"), "45.5");
    EXPECT_STREQ(QSLFetchNameValue(papszIMD, "IMAGE_1.sunAz"), "155.2");
    EXPECT_STREQ(QSLFetchNameValue(papszIMD, "IMAGE_1.satId"), "\"QB02\"");
    /* The renamed item keeps its place in the list. */
    EXPECT_LT(QSLFindName(papszIMD, "IMAGE_1.satId"),
              QSLFindName(papszIMD, "IMAGE_1.sunEl"));
    EXPECT_LT(QSLFindName(papszIMD, "IMAGE_1.sunEl"),
              QSLFindName(papszIMD, "IMAGE_1.sunAz"));
    QSLDestroy(papszIMD);

    char **papszNoVersion = QSLSetNameValue(nullptr, "a", "1");
    EXPECT_FALSE(VOXAUpgradeImdVersionAA(&papszNoVersion));
    char **papszR = QSLSetNameValue(nullptr, "version", "\"R\"");
    papszR = QSLSetNameValue(papszR, "cloudCover", "3");
    EXPECT_TRUE(VOXAUpgradeImdVersionAA(&papszR));
    EXPECT_STREQ(QSLFetchNameValue(papszR, "cloudCover"), "3");
    QSLDestroy(papszNoVersion);
    QSLDestroy(papszR);
}

}  // namespace
