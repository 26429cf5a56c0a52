// NITF file creation and copy, checked with an independent Python reader of
// the layout: header and segment lengths, subheader fields chosen from the
// options, pixels, TREs, text, graphic and DES segments, georeferencing and
// JPEG compressed images decoded by Pillow.
#include "nitf_driver_test_util.h"
#include "nitf_layout_py.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include "../../../frmts/nitf/nitfdataset.h"

#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>
#include <map>

using namespace nitftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;
using voxatest::ScratchDir;

namespace
{

using Layout = std::map<std::string, std::string>;

std::string Get(const Layout &o, const std::string &osKey)
{
    auto oIter = o.find(osKey);
    return oIter == o.end() ? "(missing)" : oIter->second;
}

std::string Hex(const std::string &os)
{
    static const char *const pszHex = "0123456789abcdef";
    std::string osRet;
    for (unsigned char c : os)
    {
        osRet += pszHex[c >> 4];
        osRet += pszHex[c & 15];
    }
    return osRet;
}

/* The pixels of a band as the reader prints them. */
std::string PixText(VOXADataset *poDS, int nBand, bool bInteger)
{
    const int nX = poDS->GetRasterXSize(), nY = poDS->GetRasterYSize();
    std::vector<double> adf(static_cast<size_t>(nX) * nY);
    poDS->GetRasterBand(nBand)->RasterIO(VF_Read, 0, 0, nX, nY, adf.data(), nX,
                                         nY, VDT_Float64, 0, 0, nullptr);
    std::string os;
    for (size_t i = 0; i < adf.size(); i++)
    {
        if (i)
            os += ',';
        if (bInteger)
            os += std::to_string(static_cast<long long>(adf[i]));
        else
        {
            char sz[64];
            QOXsnprintf(sz, sizeof(sz), "%.1f", adf[i]);
            os += sz;
        }
    }
    return os;
}

} // namespace

TEST(NITFCreate, DefaultLayoutOfOneBand)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("nitf_create");
    const std::string osPath = oDir / "default.ntf";
    {
        DatasetPtr poDS(
            NITFDriver()->Create(osPath.c_str(), 100, 50, 1, VDT_Byte, nullptr));
        ASSERT_NE(poDS, nullptr);
        std::vector<unsigned char> ab(5000);
        for (size_t i = 0; i < ab.size(); i++)
            ab[i] = static_cast<unsigned char>(i % 251);
        ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 100, 50,
                                                   ab.data(), 100, 50,
                                                   VDT_Byte, 0, 0, nullptr),
                  QE_None);
    }
    const Layout o = ParseNITFLayoutPy(osPath);
    ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
    EXPECT_EQ(Get(o, "FHDR"), "NITF02.10");
    EXPECT_EQ(Get(o, "CLEVEL"), "03");
    EXPECT_EQ(Get(o, "OSTAID"), "VOXA");
    EXPECT_EQ(Get(o, "FDT"), "20021216151629");
    EXPECT_EQ(Get(o, "IM0.NBPR"), "1");
    EXPECT_EQ(Get(o, "IM0.NBPC"), "1");
    EXPECT_EQ(Get(o, "IM0.NPPBH"), "100");
    EXPECT_EQ(Get(o, "IM0.NPPBV"), "50");
    EXPECT_EQ(Get(o, "IM0.LEN"), "5000");
    EXPECT_EQ(Get(o, "IM0.IID1"), "Missing");
    EXPECT_EQ(Get(o, "IM0.ISORCE"), "Unknown");
    EXPECT_EQ(Get(o, "IM0.IREP"), "MONO");
    EXPECT_EQ(Get(o, "IM0.IMODE"), "B");
    EXPECT_EQ(Get(o, "IM0.B0.IREPBAND"), "M");
    double dfSum = 0;
    for (int i = 0; i < 5000; i++)
        dfSum += i % 251;
    EXPECT_EQ(atof(Get(o, "IM0.B0.SUM").c_str()), dfSum);
    const long long nHL = atoll(Get(o, "HL").c_str());
    const long long nLISH = atoll(Get(o, "IM0.LSH").c_str());
    EXPECT_EQ(atoll(Get(o, "FL").c_str()), nHL + nLISH + 5000);
}

TEST(NITFCreate, LayoutOptionsTable)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("nitf_layout");
    struct Case
    {
        const char *pszName;
        int nX, nY, nBands, nBits;
        std::vector<std::string> aosOptions;
        std::map<std::string, std::string> oExpected;
        const char *pszWarning;
    };
    const std::string os1000(1000, 'c');
    const std::vector<Case> aoCases = {
        {"wide", 10000, 100, 1, 8, {},
         {{"IM0.NBPR", "1"}, {"IM0.NBPC", "1"}, {"IM0.NPPBH", "0"},
          {"IM0.NPPBV", "0"}, {"CLEVEL", "06"}},
         nullptr},
        {"wide_rows", 10000, 100, 1, 8, {"BLOCKYSIZE=10"},
         {{"IM0.NBPR", "1"}, {"IM0.NPPBH", "0"}, {"IM0.NBPC", "10"},
          {"IM0.NPPBV", "10"}},
         nullptr},
        {"bigblock", 20, 20, 1, 8, {"BLOCKXSIZE=10000"},
         {{"IM0.NPPBH", "256"}, {"IM0.NPPBV", "256"}, {"IM0.LEN", "65536"}},
         nullptr},
        {"bands12", 4, 4, 12, 8, {},
         {{"IM0.NBANDS", "12"}, {"CLEVEL", "05"}},
         nullptr},
        {"rgb4", 4, 4, 4, 8, {"IREP=RGB"},
         {{"IM0.B0.IREPBAND", "R"}, {"IM0.B1.IREPBAND", "G"},
          {"IM0.B2.IREPBAND", "B"}, {"IM0.B3.IREPBAND", "M"}},
         nullptr},
        {"icom", 4, 4, 1, 8, {"ICOM=" + os1000},
         {{"IM0.NICOM", "9"}, {"IM0.ICOM", std::string(720, 'c')}},
         "ICOM will be truncated"},
        {"irepband", 4, 4, 3, 8, {"IREPBAND=ABCD,G,B"},
         {{"IM0.B0.IREPBAND", "AB"}, {"IM0.B1.IREPBAND", "G"}},
         "Truncating IREPBAND[1] to 'AB'"},
        {"irepband_short", 4, 4, 3, 8, {"IREPBAND=R,G"},
         {{"IM0.B0.IREPBAND", "M"}, {"IM0.B2.IREPBAND", "M"}},
         nullptr},
        {"tre", 4, 4, 1, 8, {"TRE=MYTAG=abc"},
         {{"IM0.IXSHDL", "17"}, {"IM0.TRE.MYTAG", "616263"}},
         nullptr},
        {"tre_hex", 4, 4, 1, 8, {"TRE=HEX/BIN=00ff10"},
         {{"IM0.TRE.BIN", "00ff10"}},
         nullptr},
        {"file_tre", 4, 4, 1, 8, {"FILE_TRE=FTAG=xyz"},
         {{"XHDL", "17"}, {"FILE.TRE.FTAG", "78797a"}},
         nullptr},
        {"blocka", 4, 4, 1, 8,
         {"BLOCKA_BLOCK_COUNT=2", "BLOCKA_N_GRAY_01=12"},
         {{"IM0.IXSHDL", "271"}},
         nullptr},
        {"lut", 4, 4, 1, 8, {"IREP=RGB/LUT", "LUT_SIZE=4"},
         {{"IM0.B0.NLUTS", "3"}, {"IM0.B0.NELUT", "4"},
          {"IM0.B0.LUT2", "00010203"}, {"IM0.B0.IREPBAND", "LU"}},
         nullptr},
        {"header_fields", 4, 4, 1, 16,
         {"FTITLE=My title", "OSTAID=STATION", "IID1=ID", "ICAT=SAR",
          "FHDR=NSIF01.00", "IDLVL=7", "ILOCROW=3", "ILOCCOL=4"},
         {{"FTITLE", "My title"}, {"OSTAID", "STATION"}, {"IM0.IID1", "ID"},
          {"IM0.ICAT", "SAR"}, {"FHDR", "NSIF01.00"}, {"IM0.NBPP", "16"},
          {"IM0.ABPP", "16"}, {"IM0.IDLVL", "007"},
          {"IM0.ILOC", "0000300004"}},
         nullptr},
        {"fhdr_bad", 4, 4, 1, 8, {"FHDR=NITF02.00"},
         {{"FHDR", "NITF02.10"}},
         "FHDR=NITF02.00 not supported, switching to NITF02.10."},
    };
    for (const auto &c : aoCases)
    {
        QOXStringList aosOptions;
        for (const auto &os : c.aosOptions)
            aosOptions.AddString(os.c_str());
        const std::string osPath = oDir / (std::string(c.pszName) + ".ntf");
        ReportCatcher oCatcher(DebugReports::Drop);
        ASSERT_TRUE(NITFCreate(osPath.c_str(), c.nX, c.nY, c.nBands, c.nBits,
                               "INT", aosOptions.List()))
            << c.pszName;
        if (c.pszWarning)
        {
            EXPECT_TRUE(oCatcher.Has(c.pszWarning)) << c.pszName;
        }
        const Layout o = ParseNITFLayoutPy(osPath);
        ASSERT_EQ(Get(o, "CONSISTENT"), "1")
            << c.pszName << " " << Get(o, "ERROR");
        for (const auto &oPair : c.oExpected)
            EXPECT_EQ(Get(o, oPair.first), oPair.second)
                << c.pszName << " " << oPair.first;
    }
}

TEST(NITFCreate, RefusedOptionsTable)
{
    ScratchDir oDir("nitf_refused");
    struct Case
    {
        int nBands;
        std::vector<std::string> aosOptions;
        const char *pszMessage;
    };
    const std::vector<Case> aoCases = {
        {0, {}, "Invalid band number : 0"},
        {1, {"NUMT=1000"}, "Invalid NUMT value : 1000"},
        {1, {"NUMI=0"}, "Invalid NUMI value : 0"},
        {1, {"NUMI=2", "APPEND_SUBDATASET=YES"},
         "NUMI not supported with APPEND_SUBDATASET"},
        {1, {"NUMI=2", "IC=C3", "WRITE_ALL_IMAGES=YES"},
         "Unable to create file with multiple images and compression at the "
         "same time"},
        {1, {"TRE=HEX/BAD=abc"}, "invalid hex data"},
        {1, {"TRE=NOEQUAL"}, "Could not parse creation options NOEQUAL"},
        {1, {"BLOCKA_BLOCK_COUNT=1", "BLOCKA_N_GRAY_01=123456"},
         "Too much data for BLOCKA_N_GRAY_01. Got 6 bytes, max allowed is 5"},
    };
    int i = 0;
    for (const auto &c : aoCases)
    {
        QOXStringList aosOptions;
        for (const auto &os : c.aosOptions)
            aosOptions.AddString(os.c_str());
        ReportCatcher oCatcher(DebugReports::Drop);
        const std::string osPath = oDir / ("r" + std::to_string(i++) + ".ntf");
        EXPECT_FALSE(NITFCreate(osPath.c_str(), 4, 4, c.nBands, 8, "INT",
                                aosOptions.List()));
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszMessage;
    }
}

TEST(NITFCreate, AppendSubdatasets)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("nitf_append");
    const std::string osPath = oDir / "multi.ntf";
    const char *const apszFirst[] = {"NUMI=2", nullptr};
    ASSERT_TRUE(NITFCreate(osPath.c_str(), 4, 3, 1, 8, "INT", apszFirst));
    const char *const apszAppend[] = {"APPEND_SUBDATASET=YES", "IID1=SECOND",
                                      nullptr};
    int nIndex = -1, nCount = 0;
    uint64_t nOffset = 0, nIC = 0;
    ASSERT_TRUE(NITFCreateDetailed(osPath.c_str(), 5, 2, 1, 8, "INT",
                                   apszAppend, &nIndex, &nCount, &nOffset,
                                   &nIC));
    EXPECT_EQ(nIndex, 1);
    EXPECT_EQ(nCount, 2);
    const Layout o = ParseNITFLayoutPy(osPath);
    ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
    EXPECT_EQ(Get(o, "NUMIM"), "2");
    EXPECT_EQ(Get(o, "IM1.IID1"), "SECOND");
    EXPECT_EQ(Get(o, "IM1.NCOLS"), "5");
    EXPECT_EQ(std::to_string(nOffset),
              std::to_string(atoll(Get(o, "IM1.OFFSET").c_str()) +
                             atoll(Get(o, "IM1.LSH").c_str())));

    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_FALSE(
        NITFCreate(osPath.c_str(), 5, 2, 1, 8, "INT", apszAppend));
    EXPECT_TRUE(oCatcher.Has("Did not find free image segment"));

    // Both images open through the driver.
    DatasetPtr poDS = OpenNITF("NITF_IM:1:" + osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 5);
}

TEST(NITFCreateCopy, UncompressedPixelsAndTypes)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("nitf_copy");
    struct Case
    {
        VOXADataType eType;
        int nBands;
        const char *pszPV;
        const char *pszOptions;
    };
    const std::vector<Case> aoCases = {
        {VDT_Byte, 3, "INT", nullptr},
        {VDT_UInt16, 1, "INT", nullptr},
        {VDT_Int16, 2, "SI", "BLOCKSIZE=16"},
        {VDT_Int32, 1, "SI", nullptr},
        {VDT_Float32, 1, "R", "BLOCKXSIZE=8"},
        {VDT_Float64, 1, "R", nullptr},
    };
    int i = 0;
    for (const auto &c : aoCases)
    {
        DatasetPtr poSrc = MakeMem(37, 23, c.nBands, c.eType,
                                   [&](int b, int x, int y)
                                   {
                                       double v = (x * 3 + y * 5 + b * 11) % 97;
                                       if (c.eType == VDT_Int16 ||
                                           c.eType == VDT_Float32)
                                           v -= 40;
                                       return v;
                                   });
        if (c.nBands == 3)
        {
            poSrc->GetRasterBand(1)->SetColorInterpretation(VCI_RedBand);
            poSrc->GetRasterBand(2)->SetColorInterpretation(VCI_GreenBand);
            poSrc->GetRasterBand(3)->SetColorInterpretation(VCI_BlueBand);
        }
        QOXStringList aosOptions;
        if (c.pszOptions)
            aosOptions.AddString(c.pszOptions);
        const std::string osPath = oDir / ("c" + std::to_string(i++) + ".ntf");
        DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                                  FALSE, aosOptions.List(),
                                                  nullptr, nullptr));
        ASSERT_NE(poDst, nullptr) << VOXAGetDataTypeName(c.eType);
        poDst.reset();
        const Layout o = ParseNITFLayoutPy(osPath);
        ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
        EXPECT_EQ(Get(o, "IM0.PVTYPE"), c.pszPV);
        if (c.nBands == 3)
        {
            EXPECT_EQ(Get(o, "IM0.IREP"), "RGB");
        }
        DatasetPtr poRe = OpenNITF(osPath);
        ASSERT_NE(poRe, nullptr);
        EXPECT_EQ(poRe->GetRasterBand(1)->GetRasterDataType(), c.eType);
        for (int b = 1; b <= c.nBands; b++)
        {
            EXPECT_EQ(Get(o, "IM0.B" + std::to_string(b - 1) + ".PIX"),
                      PixText(poSrc.get(), b, false))
                << VOXAGetDataTypeName(c.eType) << " band " << b;
            EXPECT_EQ(ReadBand(poRe.get(), b, c.eType),
                      ReadBand(poSrc.get(), b, c.eType));
        }
    }
}

TEST(NITFCreateCopy, ColorTableBecomesLUT)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("nitf_lut");
    DatasetPtr poSrc =
        MakeMem(8, 8, 1, VDT_Byte, [](int, int x, int y) { return (x + y) % 16; });
    VOXAColorTable oCT;
    for (int i = 0; i < 16; i++)
    {
        VOXAColorEntry s = {static_cast<short>(i * 10),
                            static_cast<short>(i * 5), static_cast<short>(i),
                            255};
        oCT.SetColorEntry(i, &s);
    }
    poSrc->GetRasterBand(1)->SetColorTable(&oCT);
    const std::string osPath = oDir / "lut.ntf";
    DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                              FALSE, nullptr, nullptr,
                                              nullptr));
    ASSERT_NE(poDst, nullptr);
    poDst.reset();
    const Layout o = ParseNITFLayoutPy(osPath);
    ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
    EXPECT_EQ(Get(o, "IM0.IREP"), "RGB/LUT");
    EXPECT_EQ(Get(o, "IM0.B0.NELUT"), "16");
    EXPECT_EQ(Get(o, "IM0.B0.LUT0").substr(0, 8), "000a141e");
    DatasetPtr poRe = OpenNITF(osPath);
    ASSERT_NE(poRe, nullptr);
    VOXAColorTable *poCT = poRe->GetRasterBand(1)->GetColorTable();
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poCT->GetColorEntry(15)->component1, 150);
    EXPECT_EQ(poCT->GetColorEntry(15)->component2, 75);
}

TEST(NITFCreateCopy, ExtraSegmentsFromOptions)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("nitf_segs");
    DatasetPtr poSrc =
        MakeMem(5, 4, 1, VDT_Byte, [](int, int x, int y) { return x + y; });
    // A DES: the subheader from DESVER onwards (DESSHL 0000), then data.
    const std::string osDESSub = "01" + std::string("U") +
                                 std::string(166, ' ') + "0000";
    const std::string osDES = "DES=MYDES=" + osDESSub + "payload";
    const char *const apszOptions[] = {
        "TEXT=DATA_0=Hello text",
        "TEXT=HEADER_0=TE" /* rest blanks */,
        "TEXT=DATA_1=Second",
        "CGM=SEGMENT_COUNT=1",
        "CGM=SEGMENT_0_SLOC_ROW=12",
        "CGM=SEGMENT_0_SLOC_COL=34",
        "CGM=SEGMENT_0_SDLVL=2",
        "CGM=SEGMENT_0_SALVL=1",
        "CGM=SEGMENT_0_DATA=\\0x\\ncgm",
        osDES.c_str(),
        nullptr};
    const std::string osPath = oDir / "segs.ntf";
    DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                              FALSE, apszOptions, nullptr,
                                              nullptr));
    ASSERT_NE(poDst, nullptr);
    poDst.reset();

    const Layout o = ParseNITFLayoutPy(osPath);
    ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
    EXPECT_EQ(Get(o, "NUMTX"), "2");
    EXPECT_EQ(Get(o, "TX0.DATA"), Hex("Hello text"));
    EXPECT_EQ(Get(o, "TX1.DATA"), Hex("Second"));
    EXPECT_EQ(Get(o, "TX1.TXTDT"), "20021216151629");
    EXPECT_EQ(Get(o, "TX0.LSH"), "282");
    EXPECT_EQ(Get(o, "NUMGR"), "1");
    EXPECT_EQ(Get(o, "GR0.SY"), "SY");
    EXPECT_EQ(Get(o, "GR0.SLOC"), "0001200034");
    EXPECT_EQ(Get(o, "GR0.SDLVL"), "002");
    EXPECT_EQ(Get(o, "GR0.DATA"), Hex(std::string("\0x\ncgm", 6)));
    EXPECT_EQ(Get(o, "NUMDE"), "1");
    EXPECT_EQ(Get(o, "DE0.DESID"), "MYDES");
    EXPECT_EQ(Get(o, "DE0.DATA"), Hex("payload"));

    // Read back through the driver's metadata domains.
    DatasetPtr poRe = OpenNITF(osPath);
    ASSERT_NE(poRe, nullptr);
    EXPECT_STREQ(poRe->GetMetadataItem("DATA_0", "TEXT"), "Hello text");
    EXPECT_STREQ(poRe->GetMetadataItem("SEGMENT_COUNT", "CGM"), "1");
    EXPECT_STREQ(poRe->GetMetadataItem("SEGMENT_0_SLOC_ROW", "CGM"), "12");
    char **papszDomains = poRe->GetMetadataDomainList();
    EXPECT_GE(QSLFindString(papszDomains, "TEXT"), 0);
    EXPECT_GE(QSLFindString(papszDomains, "CGM"), 0);
    EXPECT_GE(QSLFindString(papszDomains, "xml:DES"), 0);
    QSLDestroy(papszDomains);

    // A NITF to NITF copy carries the segments over.
    const std::string osPath2 = oDir / "segs2.ntf";
    DatasetPtr poCopy(NITFDriver()->CreateCopy(osPath2.c_str(), poRe.get(),
                                               FALSE, nullptr, nullptr,
                                               nullptr));
    ASSERT_NE(poCopy, nullptr);
    poCopy.reset();
    const Layout o2 = ParseNITFLayoutPy(osPath2);
    ASSERT_EQ(Get(o2, "CONSISTENT"), "1") << Get(o2, "ERROR");
    EXPECT_EQ(Get(o2, "TX0.DATA"), Hex("Hello text"));
    EXPECT_EQ(Get(o2, "GR0.DATA"), Hex(std::string("\0x\ncgm", 6)));
}

TEST(NITFCreateCopy, ExtraSegmentErrors)
{
    ScratchDir oDir("nitf_segerr");
    DatasetPtr poSrc =
        MakeMem(2, 2, 1, VDT_Byte, [](int, int, int) { return 1; });
    struct Case
    {
        std::vector<std::string> aosOptions;
        const char *pszMessage;
    };
    const std::vector<Case> aoCases = {
        {{"CGM=SEGMENT_COUNT=2", "CGM=SEGMENT_0_SLOC_ROW=1",
          "CGM=SEGMENT_0_SLOC_COL=1", "CGM=SEGMENT_0_SDLVL=1",
          "CGM=SEGMENT_0_SALVL=1", "CGM=SEGMENT_0_DATA=x",
          "CGM=SEGMENT_1_SLOC_ROW=1", "CGM=SEGMENT_1_SLOC_COL=1",
          "CGM=SEGMENT_1_SDLVL=1", "CGM=SEGMENT_1_DATA=x"},
         "SALVLfor segment 1 is not defined"},
        {{"DES=TEST=short"}, "DES does not contain enough data"},
        {{"DES=" + std::string(26, 'D') + "=" + std::string(200, ' ')},
         "Specified DESID is too long"},
    };
    int i = 0;
    for (const auto &c : aoCases)
    {
        QOXStringList aosOptions;
        for (const auto &os : c.aosOptions)
            aosOptions.AddString(os.c_str());
        ReportCatcher oCatcher(DebugReports::Drop);
        const std::string osPath = oDir / ("e" + std::to_string(i++) + ".ntf");
        DatasetPtr poDst(NITFDriver()->CreateCopy(
            osPath.c_str(), poSrc.get(), FALSE, aosOptions.List(), nullptr,
            nullptr));
        EXPECT_EQ(poDst, nullptr) << c.pszMessage;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszMessage;
    }
}

TEST(NITFCreate, SegmentsWrittenWhenCreatedDatasetCloses)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("nitf_create_segs");
    const std::string osPath = oDir / "segs.ntf";
    const std::string osDES = "DES=MYDES=01U" + std::string(166, ' ') +
                              "0000data";
    const char *const apszOptions[] = {"TEXT=DATA_0=created text",
                                       osDES.c_str(), "IREP=RGB", nullptr};
    {
        DatasetPtr poDS(NITFDriver()->Create(osPath.c_str(), 6, 5, 3,
                                             VDT_Byte, apszOptions));
        ASSERT_NE(poDS, nullptr);
        for (int b = 1; b <= 3; b++)
            poDS->GetRasterBand(b)->Fill(b * 10);
        EXPECT_EQ(poDS->GetRasterBand(2)->GetColorInterpretation(),
                  VCI_GreenBand);
    }
    const Layout o = ParseNITFLayoutPy(osPath);
    ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
    EXPECT_EQ(Get(o, "TX0.DATA"), Hex("created text"));
    EXPECT_EQ(Get(o, "DE0.DESID"), "MYDES");
    EXPECT_EQ(Get(o, "DE0.DATA"), Hex("data"));
    EXPECT_EQ(Get(o, "IM0.B2.SUM"), "900.0");
}

TEST(NITFCreate, ColorTableWrittenIntoReservedLUT)
{
    ScratchDir oDir("nitf_setct");
    const std::string osPath = oDir / "ct.ntf";
    const char *const apszOptions[] = {"IREP=RGB/LUT", "LUT_SIZE=4", nullptr};
    {
        DatasetPtr poDS(NITFDriver()->Create(osPath.c_str(), 4, 4, 1,
                                             VDT_Byte, apszOptions));
        ASSERT_NE(poDS, nullptr);
        VOXAColorTable oCT;
        for (int i = 0; i < 4; i++)
        {
            VOXAColorEntry s = {static_cast<short>(100 + i),
                                static_cast<short>(50 + i),
                                static_cast<short>(i), 255};
            oCT.SetColorEntry(i, &s);
        }
        EXPECT_EQ(poDS->GetRasterBand(1)->SetColorTable(&oCT), QE_None);
        EXPECT_EQ(poDS->GetRasterBand(1)->SetColorTable(nullptr), QE_Failure);
    }
    VUQUnlink((osPath + ".aux.xml").c_str());
    DatasetPtr poRe = OpenNITF(osPath);
    ASSERT_NE(poRe, nullptr);
    VOXAColorTable *poCT = poRe->GetRasterBand(1)->GetColorTable();
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poCT->GetColorEntry(3)->component1, 103);
    EXPECT_EQ(poCT->GetColorEntry(3)->component2, 53);
    EXPECT_EQ(poCT->GetColorEntry(3)->component3, 3);
}

TEST(NITFCreate, OverviewsBuiltExternally)
{
    ScratchDir oDir("nitf_ovr");
    DatasetPtr poSrc =
        MakeMem(64, 64, 1, VDT_Byte, [](int, int x, int y) { return x ^ y; });
    const std::string osPath = oDir / "ovr.ntf";
    DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                              FALSE, nullptr, nullptr,
                                              nullptr));
    ASSERT_NE(poDst, nullptr);
    poDst.reset();
    DatasetPtr poDS = OpenNITF(osPath);
    ASSERT_NE(poDS, nullptr);
    const int anLevels[] = {2, 4};
    ASSERT_EQ(poDS->BuildOverviews("NEAREST", 2, anLevels, 0, nullptr,
                                   nullptr, nullptr),
              QE_None);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 2);
    poDS.reset();
    DatasetPtr poRe = OpenNITF(osPath);
    ASSERT_NE(poRe, nullptr);
    EXPECT_EQ(poRe->GetRasterBand(1)->GetOverviewCount(), 2);
    VOXARasterBand *poOvr = poRe->GetRasterBand(1)->GetOverview(1);
    ASSERT_NE(poOvr, nullptr);
    EXPECT_EQ(poOvr->GetXSize(), 16);
}

TEST(NITFCreateCopy, SourceTREsCarriedOver)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("nitf_carry");
    DatasetPtr poMem =
        MakeMem(4, 4, 1, VDT_Byte, [](int, int x, int) { return x; });
    const std::string osSrc = oDir / "src.ntf";
    const char *const apszSrcOptions[] = {
        "TRE=MYTAG=abc", "FILE_TRE=FTAG=xyz", "BLOCKA_BLOCK_COUNT=1",
        "BLOCKA_N_GRAY_01=7", nullptr};
    DatasetPtr poTmp(NITFDriver()->CreateCopy(osSrc.c_str(), poMem.get(),
                                              FALSE, apszSrcOptions, nullptr,
                                              nullptr));
    ASSERT_NE(poTmp, nullptr);
    poTmp.reset();
    DatasetPtr poSrc = OpenNITF(osSrc);
    ASSERT_NE(poSrc, nullptr);

    struct Case
    {
        std::vector<std::string> aosOptions;
        std::map<std::string, std::string> oExpected;
    };
    const std::vector<Case> aoCases = {
        // Image and file TREs both land in the image subheader.
        {{},
         {{"IM0.TRE.MYTAG", Hex("abc")}, {"IM0.TRE.FTAG", Hex("xyz")},
          {"IM0.TRE.BLOCKA_2", "(missing)"}}},
        // An explicit TRE of the same tag wins.
        {{"TRE=MYTAG=def"},
         {{"IM0.TRE.MYTAG", Hex("def")}, {"IM0.TRE.MYTAG_2", "(missing)"}}},
        // BLOCKA options: the source's BLOCKA is not copied.
        {{"BLOCKA_BLOCK_COUNT=1", "BLOCKA_N_GRAY_01=9"},
         {{"IM0.TRE.BLOCKA_2", "(missing)"}}},
        {{"USE_SRC_NITF_METADATA=NO"},
         {{"IM0.TRE.MYTAG", "(missing)"}, {"IM0.TRE.BLOCKA", "(missing)"}}},
    };
    int i = 0;
    for (const auto &c : aoCases)
    {
        QOXStringList aos;
        for (const auto &os : c.aosOptions)
            aos.AddString(os.c_str());
        const std::string osPath = oDir / ("d" + std::to_string(i++) + ".ntf");
        DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                                  FALSE, aos.List(), nullptr,
                                                  nullptr));
        ASSERT_NE(poDst, nullptr);
        poDst.reset();
        const Layout o = ParseNITFLayoutPy(osPath);
        ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
        for (const auto &oPair : c.oExpected)
            EXPECT_EQ(Get(o, oPair.first), oPair.second)
                << i << " " << oPair.first;
    }
    // The BLOCKA of the source is carried by default, as options.
    const Layout o0 = ParseNITFLayoutPy(oDir / "d0.ntf");
    const std::string osBLOCKA = Get(o0, "IM0.TRE.BLOCKA");
    ASSERT_EQ(osBLOCKA.size(), 246u);
    EXPECT_EQ(osBLOCKA.substr(4, 10), Hex("    7"));
    const Layout o2 = ParseNITFLayoutPy(oDir / "d2.ntf");
    EXPECT_EQ(Get(o2, "IM0.TRE.BLOCKA").substr(4, 10), Hex("    9"));
}
