/*
 * voxa_rpcfiles.cpp: reading and writing the RPB, "_RPC.TXT" and IMD side
 * files of satellite images.
 */
#include "voxa_mdreader.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_keywordparser.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstring>
#include <string>

namespace
{

struct RPCItemDef
{
    const char *pszItem;
    const char *pszRpbKeyword;
    bool bCoefficients;
    bool bOptional;
};

/* The order is the order of the text files' lines. */
constexpr RPCItemDef RPC_ITEMS[] = {
    {"ERR_BIAS", "IMAGE.errBias", false, true},
    {"ERR_RAND", "IMAGE.errRand", false, true},
    {"LINE_OFF", "IMAGE.lineOffset", false, false},
    {"SAMP_OFF", "IMAGE.sampOffset", false, false},
    {"LAT_OFF", "IMAGE.latOffset", false, false},
    {"LONG_OFF", "IMAGE.longOffset", false, false},
    {"HEIGHT_OFF", "IMAGE.heightOffset", false, false},
    {"LINE_SCALE", "IMAGE.lineScale", false, false},
    {"SAMP_SCALE", "IMAGE.sampScale", false, false},
    {"LAT_SCALE", "IMAGE.latScale", false, false},
    {"LONG_SCALE", "IMAGE.longScale", false, false},
    {"HEIGHT_SCALE", "IMAGE.heightScale", false, false},
    {"LINE_NUM_COEFF", "IMAGE.lineNumCoef", true, false},
    {"LINE_DEN_COEFF", "IMAGE.lineDenCoef", true, false},
    {"SAMP_NUM_COEFF", "IMAGE.sampNumCoef", true, false},
    {"SAMP_DEN_COEFF", "IMAGE.sampDenCoef", true, false},
};

void ReportMissing(const char *pszFile, const char *pszField)
{
    QOXError(QE_Failure, QOXE_Generic,
             "%s file found, but missing %s field (and possibly others).",
             pszFile, pszField);
}

/* Opens a side file for writing; reports the failure. */
VUQLFILE *CreateSideFile(const QOXString &osFile)
{
    VUQLFILE *fp = VUQFOpenL(osFile.c_str(), "w");
    if (fp == nullptr)
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Unable to create %s for writing.\n%s", osFile.c_str(),
                 QOXGetLastErrorMsg());
    return fp;
}

/* A failure due to the items: the partial file must not stay behind. */
QOXErr AbandonSideFile(VUQLFILE *fp, const QOXString &osFile)
{
    VUQFCloseL(fp);
    VUQUnlink(osFile.c_str());
    return QE_Failure;
}

/* Abandons an RPC side file that lacks a required item. */
QOXErr AbandonForMissingItem(VUQLFILE *fp, const QOXString &osFile,
                             const char *pszItem)
{
    QOXError(QE_Failure, QOXE_Generic,
             "%s field missing in metadata, %s file not written.", pszItem,
             osFile.c_str());
    return AbandonSideFile(fp, osFile);
}

/* Saving no RPC items removes the side file an earlier save may have left;
 * there being none to remove is no failure. */
QOXErr RemoveSideFile(const QOXString &osFile)
{
    VUQUnlink(osFile.c_str());
    return QE_None;
}

/* The 20 numbers of a coefficient item, or null after reporting. */
char **SplitCoefficients(const char *pszItem, const char *pszValue,
                         const QOXString &osFile)
{
    char **papszTokens =
        QSLTokenizeStringComplex(pszValue, " ,", FALSE, FALSE);
    if (QSLCount(papszTokens) != 20)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "%s field is corrupt (not 20 values), %s file not written.\n"
                 "%s = %s",
                 pszItem, osFile.c_str(), pszItem, pszValue);
        QSLDestroy(papszTokens);
        return nullptr;
    }
    return papszTokens;
}

/* The line of an RPC text file that names the item, value part only. */
const char *FindRpcTextValue(QSLConstList papszLines, const char *pszName)
{
    const size_t nLen = strlen(pszName);
    for (int i = 0; papszLines != nullptr && papszLines[i] != nullptr; i++)
    {
        const char *pszLine = papszLines[i];
        if (EQUALN(pszLine, pszName, nLen) &&
            (pszLine[nLen] == '=' || pszLine[nLen] == ':'))
        {
            const char *pszValue = pszLine + nLen + 1;
            while (*pszValue == ' ' || *pszValue == '\t')
                pszValue++;
            return pszValue;
        }
    }
    return nullptr;
}

/* Writes one IMD value in the quoting the keyword parser reads back. */
bool WriteImdValue(VUQLFILE *fp, const char *pszValue)
{
    if (pszValue[0] == '(')
    {
        char **papszItems =
            QSLTokenizeStringComplex(pszValue, "(,) ", FALSE, FALSE);
        const int nCount = QSLCount(papszItems);
        VUQFPrintfL(fp, "(\n");
        /* An empty list still needs its closing parenthesis to parse. */
        if (nCount == 0)
            VUQFPrintfL(fp, "\t);\n");
        for (int i = 0; i < nCount; i++)
        {
            if (i == nCount - 1)
                VUQFPrintfL(fp, "\t%s );\n", papszItems[i]);
            else
                VUQFPrintfL(fp, "\t%s,\n", papszItems[i]);
        }
        QSLDestroy(papszItems);
        /* The success of a list's lines does not count. */
        return true;
    }

    const size_t nLen = strlen(pszValue);
    const bool bHasDQuote = strchr(pszValue, '"') != nullptr;
    const bool bHasSQuote = strchr(pszValue, '\'') != nullptr;
    if (strpbrk(pszValue, " ;\t'") == nullptr &&
        (!bHasDQuote ||
         (nLen >= 2 && pszValue[0] == '"' && pszValue[nLen - 1] == '"')))
    {
        return VUQFPrintfL(fp, "%s;\n", pszValue) > 0;
    }
    if (bHasDQuote && bHasSQuote)
    {
        QOXString osValue;
        for (const char *p = pszValue; *p; p++)
        {
            if (*p == '"')
                osValue += "''";
            else
                osValue += *p;
        }
        return VUQFPrintfL(fp, "\"%s\";\n", osValue.c_str()) > 0;
    }
    if (bHasDQuote)
        return VUQFPrintfL(fp, "'%s';\n", pszValue) > 0;
    return VUQFPrintfL(fp, "\"%s\";\n", pszValue) > 0;
}

/* Reads a keyword file (RPB or IMD) into oParser; false when the file
 * cannot be opened or is not keyword syntax. */
bool IngestKeywordFile(const QOXString &osFilePath, QOXKeywordParser &oParser)
{
    if (osFilePath.empty())
        return false;
    VUQLFILE *fp = VUQFOpenL(osFilePath.c_str(), "r");
    if (fp == nullptr)
        return false;
    const bool bOK = oParser.Ingest(fp) != FALSE;
    VUQFCloseL(fp);
    return bOK;
}

}  // namespace

char **VOXAParseRpbKeywordFile(const QOXString &osFilePath)
{
    QOXKeywordParser oParser;
    if (!IngestKeywordFile(osFilePath, oParser))
        return nullptr;

    char **papszMD = nullptr;
    for (const RPCItemDef &sDef : RPC_ITEMS)
    {
        const char *pszValue = oParser.GetKeyword(sDef.pszRpbKeyword);
        if (pszValue == nullptr)
        {
            if (sDef.bOptional)
                continue;
            ReportMissing(osFilePath.c_str(), sDef.pszRpbKeyword);
            QSLDestroy(papszMD);
            return nullptr;
        }
        if (strchr(pszValue, ',') == nullptr)
        {
            papszMD = QSLSetNameValue(papszMD, sDef.pszItem, pszValue);
            continue;
        }
        QOXString osValue;
        for (const char *p = pszValue; *p; p++)
        {
            if (*p == '\n' || *p == '\r' || *p == ',')
                osValue += ' ';
            else if (*p != '(' && *p != ')')
                osValue += *p;
        }
        papszMD = QSLSetNameValue(papszMD, sDef.pszItem, osValue.c_str());
    }
    return papszMD;
}

char **VOXAParseRpcTextFile(const QOXString &osFilePath)
{
    if (osFilePath.empty())
        return nullptr;
    char **papszLines = QSLLoad2(osFilePath.c_str(), 200, 100, nullptr);
    if (papszLines == nullptr)
        return nullptr;

    char **papszMD = nullptr;
    for (const RPCItemDef &sDef : RPC_ITEMS)
    {
        if (!sDef.bCoefficients)
        {
            const char *pszValue = FindRpcTextValue(papszLines, sDef.pszItem);
            if (pszValue == nullptr)
            {
                if (sDef.bOptional)
                    continue;
                ReportMissing(osFilePath.c_str(), sDef.pszItem);
                QSLDestroy(papszMD);
                QSLDestroy(papszLines);
                return nullptr;
            }
            papszMD = QSLSetNameValue(papszMD, sDef.pszItem, pszValue);
            continue;
        }

        QOXString osValue;
        for (int i = 1; i <= 20; i++)
        {
            QOXString osName;
            osName.Printf("%s_%d", sDef.pszItem, i);
            const char *pszValue = FindRpcTextValue(papszLines, osName.c_str());
            if (pszValue == nullptr)
            {
                ReportMissing(osFilePath.c_str(), osName.c_str());
                QSLDestroy(papszMD);
                QSLDestroy(papszLines);
                return nullptr;
            }
            osValue += pszValue;
            osValue += ' ';
        }
        papszMD = QSLSetNameValue(papszMD, sDef.pszItem, osValue.c_str());
    }
    QSLDestroy(papszLines);
    return papszMD;
}

char **VOXAParseImdKeywordFile(const QOXString &osFilePath)
{
    QOXKeywordParser oParser;
    if (!IngestKeywordFile(osFilePath, oParser))
        return nullptr;

    char **papszIMD = QSLDuplicate(oParser.GetAllKeywords());
    const char *pszVersion = QSLFetchNameValue(papszIMD, "version");
    if (pszVersion != nullptr && EQUAL(pszVersion, "\"AA\""))
        VOXAUpgradeImdVersionAA(&papszIMD);
    return papszIMD;
}

bool VOXAUpgradeImdVersionAA(char ***ppapszIMD)
{
    if (ppapszIMD == nullptr)
        return false;
    char **papszIMD = *ppapszIMD;
    const char *pszVersion = QSLFetchNameValue(papszIMD, "version");
    if (pszVersion == nullptr)
        return false;
    if (EQUAL(pszVersion, "\"R\""))
        return true;
    if (!EQUAL(pszVersion, "\"AA\""))
        QOXDebug("IMD", "The file is not the expected 'version = \"AA\"' "
                        "format.\nProceeding, but file may be corrupted.");

    papszIMD = QSLSetNameValue(papszIMD, "version", "\"R\"");

    for (const char *pszKey :
         {"productCatalogId", "childCatalogId", "productType", "numberOfLooks",
          "effectiveBandwidth", "mode", "scanDirection", "cloudCover",
          "productGSD"})
    {
        papszIMD = QSLSetNameValue(papszIMD, pszKey, nullptr);
    }

    for (const char *pszKey :
         {"CollectedRowGSD", "CollectedColGSD", "SunAz", "SunEl", "SatAz",
          "SatEl", "InTrackViewAngle", "CrossTrackViewAngle",
          "OffNadirViewAngle"})
    {
        papszIMD = QSLSetNameValue(
            papszIMD, QOXString().Printf("IMAGE_1.min%s", pszKey).c_str(),
            nullptr);
        papszIMD = QSLSetNameValue(
            papszIMD, QOXString().Printf("IMAGE_1.max%s", pszKey).c_str(),
            nullptr);
        const QOXString osMean =
            QOXString().Printf("IMAGE_1.mean%s", pszKey);
        const int iMean = QSLFindName(papszIMD, osMean.c_str());
        if (iMean < 0)
            continue;
        const char *pszValue = QSLFetchNameValue(papszIMD, osMean.c_str());
        QOXString osNew;
        osNew.Printf("IMAGE_1.%c%s=%s",
                     static_cast<char>(
                         tolower(static_cast<unsigned char>(pszKey[0]))),
                     pszKey + 1, pszValue ? pszValue : "");
        VUQFree(papszIMD[iMean]);
        papszIMD[iMean] = QOXStrdup(osNew.c_str());
    }
    *ppapszIMD = papszIMD;
    return true;
}

QOXErr VOXASaveRpbKeywordFile(const QOXString &osImagePath,
                              QSLConstList papszRPC)
{
    const QOXString osFile = QOXResetExtension(osImagePath.c_str(), "RPB");
    if (papszRPC == nullptr)
        return RemoveSideFile(osFile);

    VUQLFILE *fp = CreateSideFile(osFile);
    if (fp == nullptr)
        return QE_Failure;

    bool bOK = VUQFPrintfL(fp, "%s", "satId = \"QB02\";\n") > 0;
    bOK &= VUQFPrintfL(fp, "%s", "bandId = \"P\";\n") > 0;
    bOK &= VUQFPrintfL(fp, "%s", "SpecId = \"RPC00B\";\n") > 0;
    bOK &= VUQFPrintfL(fp, "%s", "BEGIN_GROUP = IMAGE\n") > 0;

    for (const RPCItemDef &sDef : RPC_ITEMS)
    {
        const char *pszKeyword = sDef.pszRpbKeyword;
        if (STARTS_WITH_CI(pszKeyword, "IMAGE."))
            pszKeyword += strlen("IMAGE.");
        const char *pszValue = QSLFetchNameValue(papszRPC, sDef.pszItem);
        if (pszValue == nullptr)
        {
            if (EQUAL(sDef.pszItem, "ERR_BIAS"))
                bOK &= VUQFPrintfL(fp, "\terrBias = 0.0;\n") > 0;
            else if (EQUAL(sDef.pszItem, "ERR_RAND"))
                bOK &= VUQFPrintfL(fp, "\terrRand = 0.0;\n") > 0;
            else
            {
                return AbandonForMissingItem(fp, osFile, sDef.pszItem);
            }
            continue;
        }
        if (!sDef.bCoefficients)
        {
            bOK &= VUQFPrintfL(fp, "\t%s = %s;\n", pszKeyword, pszValue) > 0;
            continue;
        }
        char **papszItems = SplitCoefficients(sDef.pszItem, pszValue, osFile);
        if (papszItems == nullptr)
            return AbandonSideFile(fp, osFile);
        bOK &= VUQFPrintfL(fp, "\t%s = (\n", pszKeyword) > 0;
        for (int i = 0; i < 20; i++)
        {
            if (i < 19)
                bOK &= VUQFPrintfL(fp, "\t\t\t%s,\n", papszItems[i]) > 0;
            else
                bOK &= VUQFPrintfL(fp, "\t\t\t%s);\n", papszItems[i]) > 0;
        }
        QSLDestroy(papszItems);
    }

    bOK &= VUQFPrintfL(fp, "%s", "END_GROUP = IMAGE\n") > 0;
    bOK &= VUQFPrintfL(fp, "%s", "END;\n") > 0;
    bOK &= VUQFCloseL(fp) == 0;
    return bOK ? QE_None : QE_Failure;
}

QOXErr VOXASaveRpcTextFile(const QOXString &osImagePath,
                           QSLConstList papszRPC)
{
    const size_t nDot = osImagePath.rfind('.');
    if (nDot == std::string::npos)
        return QE_Failure;
    const QOXString osFile = osImagePath.substr(0, nDot) + "_RPC.TXT";
    if (papszRPC == nullptr)
        return RemoveSideFile(osFile);

    VUQLFILE *fp = CreateSideFile(osFile);
    if (fp == nullptr)
        return QE_Failure;

    bool bOK = true;
    for (const RPCItemDef &sDef : RPC_ITEMS)
    {
        const char *pszValue = QSLFetchNameValue(papszRPC, sDef.pszItem);
        if (pszValue == nullptr)
        {
            if (sDef.bOptional)
                continue;
            return AbandonForMissingItem(fp, osFile, sDef.pszItem);
        }
        if (!sDef.bCoefficients)
        {
            bOK &= VUQFPrintfL(fp, "%s: %s\n", sDef.pszItem, pszValue) > 0;
            continue;
        }
        char **papszItems = SplitCoefficients(sDef.pszItem, pszValue, osFile);
        if (papszItems == nullptr)
            return AbandonSideFile(fp, osFile);
        for (int i = 0; i < 20; i++)
            bOK &= VUQFPrintfL(fp, "%s_%d: %s\n", sDef.pszItem, i + 1,
                               papszItems[i]) > 0;
        QSLDestroy(papszItems);
    }
    bOK &= VUQFCloseL(fp) == 0;
    return bOK ? QE_None : QE_Failure;
}

QOXErr VOXASaveImdKeywordFile(const QOXString &osImagePath,
                              QSLConstList papszIMD)
{
    const QOXString osFile = QOXResetExtension(osImagePath.c_str(), "IMD");
    VUQLFILE *fp = CreateSideFile(osFile);
    if (fp == nullptr)
        return QE_Failure;

    bool bOK = true;
    QOXString osCurGroup;
    for (int i = 0; papszIMD != nullptr && papszIMD[i] != nullptr; i++)
    {
        const char *pszItem = papszIMD[i];
        const char *pszSep = strpbrk(pszItem, "=:");
        if (pszSep == nullptr)
            continue;
        const QOXString osKey(pszItem, pszSep - pszItem);
        const char *pszValue = pszSep + 1;
        while (*pszValue == ' ' || *pszValue == '\t')
            pszValue++;

        QOXString osGroup;
        QOXString osName = osKey;
        const size_t nDot = osKey.find('.');
        if (nDot != std::string::npos)
        {
            osGroup = osKey.substr(0, nDot);
            osName = osKey.substr(nDot + 1);
        }

        if (!osCurGroup.empty() && !EQUAL(osCurGroup.c_str(), osGroup.c_str()))
            bOK &= VUQFPrintfL(fp, "END_GROUP = %s\n", osCurGroup.c_str()) > 0;
        if (!osGroup.empty() && !EQUAL(osCurGroup.c_str(), osGroup.c_str()))
            bOK &= VUQFPrintfL(fp, "BEGIN_GROUP = %s\n", osGroup.c_str()) > 0;
        osCurGroup = osGroup;

        if (!osGroup.empty())
            bOK &= VUQFPrintfL(fp, "\t%s = ", osName.c_str()) > 0;
        else
            bOK &= VUQFPrintfL(fp, "%s = ", osName.c_str()) > 0;
        bOK &= WriteImdValue(fp, pszValue);
    }
    if (!osCurGroup.empty())
        bOK &= VUQFPrintfL(fp, "END_GROUP = %s\n", osCurGroup.c_str()) > 0;
    bOK &= VUQFPrintfL(fp, "END;\n") > 0;
    bOK &= VUQFCloseL(fp) == 0;
    return bOK ? QE_None : QE_Failure;
}
