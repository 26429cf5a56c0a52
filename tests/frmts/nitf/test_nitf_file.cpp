// File header, segment directory, header TREs, TRE search, attachments and
// the RPF series table.
#include "nitf_test_writer.h"
#include "../../common/report_catcher.h"

#include <gtest/gtest.h>

#include "qox_string.h"

using namespace nitftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

std::string Meta(NITFFileHandle *psFile, const char *pszKey)
{
    const char *psz = QSLFetchNameValue(psFile->papszMetadata, pszKey);
    return psz ? psz : "(null)";
}

File OneImageFile()
{
    File f;
    Image img;
    img.osData = std::string(16, '\x07');
    f.aoSegments.push_back(ImageSegment(img));
    return f;
}

TEST(NITFFile, Header21AndDirectory)
{
    File f = OneImageFile();
    f.aoSegments.push_back({"TX", std::string(285, 'T'), "hello"});
    f.aoSegments.push_back({"GR", GraphicSubheader(2, 1, 10, 20), "CGM"});
    f.aoSegments.push_back({"DE", DESSubheader("TEST_DES"), "payload"});
    const std::string os = FileBytes(f);
    NITFFileHandle *psFile = OpenBytes("h21.ntf", os);
    ASSERT_NE(psFile, nullptr);
    EXPECT_STREQ(psFile->szVersion, "NITF02.10");
    EXPECT_EQ(Meta(psFile, "NITF_FHDR"), "NITF02.10");
    EXPECT_EQ(Meta(psFile, "NITF_CLEVEL"), "03");
    EXPECT_EQ(Meta(psFile, "NITF_OSTAID"), "STATION");
    EXPECT_EQ(Meta(psFile, "NITF_FTITLE"), "file title");
    EXPECT_EQ(Meta(psFile, "NITF_FBKGC"), "  1,  2,255");
    EXPECT_EQ(Meta(psFile, "NITF_ONAME"), "originator");
    EXPECT_EQ(Meta(psFile, "NITF_FSCLAS"), "U");
    ASSERT_EQ(psFile->nSegmentCount, 4);
    // Directory order is group order: IM, GR, TX, DE.
    const char *apszTypes[] = {"IM", "GR", "TX", "DE"};
    uint64_t nExpected = static_cast<uint64_t>(psFile->nHeaderLength);
    for (int i = 0; i < 4; i++)
    {
        const NITFSegmentEntry &s = psFile->pasSegmentInfo[i];
        EXPECT_STREQ(s.szSegmentType, apszTypes[i]);
        EXPECT_EQ(s.nSegmentHeaderStart, nExpected);
        EXPECT_EQ(s.nSegmentStart, nExpected + s.nSegmentHeaderSize);
        EXPECT_EQ(s.nDLVL, -1);
        EXPECT_EQ(s.nCCS_R, -1);
        EXPECT_EQ(s.hAccess, nullptr);
        nExpected = s.nSegmentStart + s.nSegmentSize;
    }
    EXPECT_EQ(nExpected, os.size());
    EXPECT_EQ(psFile->pasSegmentInfo[2].nSegmentSize, 5u);
    NITFClose(psFile);
}

TEST(NITFFile, LowerCaseVersionAndNSIF)
{
    for (const char *pszVersion : {"nitf02.10", "NSIF01.00"})
    {
        File f = OneImageFile();
        f.osVersion = pszVersion;
        NITFFileHandle *psFile = OpenBytes("lc.ntf", FileBytes(f));
        ASSERT_NE(psFile, nullptr) << pszVersion;
        EXPECT_EQ(Meta(psFile, "NITF_FTITLE"), "file title") << pszVersion;
        EXPECT_EQ(psFile->nSegmentCount, 1);
        NITFClose(psFile);
    }
}

TEST(NITFFile, Header20WithDowngradeShift)
{
    File f = OneImageFile();
    f.osVersion = "NITF02.00";
    f.osFSDWNG = "999998";
    f.aoSegments[0].osSubheader = ImageSubheader(
        []
        {
            Image i;
            i.osVersion = "NITF02.00";
            return i;
        }());
    const std::string os = FileBytes(f);
    EXPECT_EQ(os.substr(394, 6), Num(static_cast<long long>(os.find("IM")), 6));
    NITFFileHandle *psFile = OpenBytes("h20.ntf", os);
    ASSERT_NE(psFile, nullptr);
    EXPECT_EQ(Meta(psFile, "NITF_FSDWNG"), "999998");
    EXPECT_EQ(Meta(psFile, "NITF_FSDEVT"), "downgrade");
    EXPECT_EQ(Meta(psFile, "NITF_ONAME"), "originator");
    EXPECT_EQ(Meta(psFile, "NITF_OPHONE"), "555");
    EXPECT_EQ(Meta(psFile, "NITF_FSCLSY"), "(null)");
    ASSERT_EQ(psFile->nSegmentCount, 1);
    EXPECT_EQ(psFile->pasSegmentInfo[0].nSegmentSize, 16u);
    NITFClose(psFile);
}

TEST(NITFFile, OpenFailures)
{
    struct Case
    {
        const char *pszName;
        std::string osBytes;
        const char *pszMessage;
    };
    std::string osGood = FileBytes(OneImageFile());
    std::string osHL300 = osGood;
    osHL300.replace(354, 6, "000300");
    std::string osHLBig = osGood;
    osHLBig.replace(354, 6, Num(static_cast<long long>(osGood.size()) + 10, 6));
    std::string osMinus = osGood;
    // The data length of the image segment.
    osMinus.replace(369, 10, "00000000-1");
    std::string osShortGroup = osGood.substr(0, 360) + "001";
    osShortGroup.replace(354, 6, Num(363, 6));
    std::string osBadUDHDL = osGood;
    const size_t nUDHDL = 360 + 3 + 16 + 3 * 5;
    osBadUDHDL.replace(nUDHDL, 5, "-0005");
    const std::vector<Case> aoCases = {
        {"notnitf", "JUNKJUNKJUNK" + std::string(500, ' '), "is not an NITF"},
        {"short", "NITF02.10", "Unable to read FSDWNG"},
        {"hl300", osHL300, "NITF Header Length (300) seems to be corrupt."},
        {"hlbig", osHLBig, "bytes for NITF header"},
        {"minus", osMinus, "Invalid segment size : 00000000-1"},
        {"shortgroup", osShortGroup, "Not enough bytes to read segment info"},
        {"badudhdl", osBadUDHDL, "Invalid TRE size : -5"},
    };
    for (const auto &c : aoCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        NITFFileHandle *psFile = OpenBytes(c.pszName, c.osBytes);
        EXPECT_EQ(psFile, nullptr) << c.pszName;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszName;
        NITFClose(psFile);
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(NITFOpen("/vuqmem/nitftest/does_not_exist.ntf", FALSE),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("Failed to open file"));
    }
}

TEST(NITFFile, StreamingHeader)
{
    File f = OneImageFile();
    f.osFL = "999999999999";
    std::string os = FileBytes(f);
    const int nHL = atoi(os.substr(354, 6).c_str());
    // The real header, with another title, at the end of the file.
    std::string osReal = os.substr(0, nHL);
    osReal.replace(39, 80, Txt("streamed title", 80));
    const std::string osL = Num(nHL, 7);
    const std::string osGood =
        os + osL + "\x0A\x6E\x1D\x97" + osReal + "\x0E\xCA\x14\xBF" + osL;
    {
        ReportCatcher oCatcher(DebugReports::Apart);
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        NITFFileHandle *psFile = OpenBytes("stream.ntf", osGood);
        ASSERT_NE(psFile, nullptr);
        EXPECT_EQ(Meta(psFile, "NITF_FTITLE"), "streamed title");
        EXPECT_EQ(oCatcher.CountIn(oCatcher.m_aosDebug,
                                   "Trying to get a STREAMING_FILE_HEADER"),
                  1);
        NITFClose(psFile);
    }
    {
        // Lengths that differ: the header read first stays in use.
        const std::string osBad = os + Num(nHL - 1, 7) + "\x0A\x6E\x1D\x97" +
                                  osReal + "\x0E\xCA\x14\xBF" + osL;
        NITFFileHandle *psFile = OpenBytes("stream2.ntf", osBad);
        ASSERT_NE(psFile, nullptr);
        EXPECT_EQ(Meta(psFile, "NITF_FTITLE"), "file title");
        NITFClose(psFile);
    }
}

TEST(NITFFile, ZeroCountGroupsAndDE207)
{
    File f;
    f.aoSegments.push_back(
        {"DE", DESSubheader("TRE_OVERFLOW", "", true) + "XX", "data"});
    f.aoSegments.back().nDeclaredSubheaderLen = 207;
    NITFFileHandle *psFile = OpenBytes("de207.ntf", FileBytes(f));
    ASSERT_NE(psFile, nullptr);
    ASSERT_EQ(psFile->nSegmentCount, 1);
    const NITFSegmentEntry &s = psFile->pasSegmentInfo[0];
    EXPECT_EQ(s.nSegmentHeaderSize, 209u);
    EXPECT_EQ(s.nSegmentStart, s.nSegmentHeaderStart + 209);
    // Groups of count 000 take 3 bytes each: the DE group entry is at 360
    // + 4 * 3 + 3.
    EXPECT_EQ(std::string(psFile->pachHeader + 375, 4), "0207");
    NITFClose(psFile);
}

TEST(NITFFile, HeaderTREAreas)
{
    {
        File f = OneImageFile();
        f.bForceUDHDL3 = true;
        NITFFileHandle *psFile = OpenBytes("udhdl3.ntf", FileBytes(f));
        ASSERT_NE(psFile, nullptr);
        EXPECT_EQ(psFile->nTREBytes, 0);
        NITFClose(psFile);
    }
    File f = OneImageFile();
    f.osUDHD = TRE("AAAAAA", "123456"); // 17 bytes: UDHDL 00020
    f.osXHD = TRE("BBBBBB", "");        // 11 bytes: XHDL 00014
    const std::string os = FileBytes(f);
    NITFFileHandle *psFile = OpenBytes("udhd.ntf", os);
    ASSERT_NE(psFile, nullptr);
    ASSERT_EQ(psFile->nTREBytes, 28);
    EXPECT_EQ(std::string(psFile->pachTRE, 28), "AAAAAA00006123456BBBBBB00000");
    int nSize = -1;
    const char *pach =
        NITFFindTRE(psFile->pachTRE, psFile->nTREBytes, "bbbbbb", &nSize);
    ASSERT_NE(pach, nullptr);
    EXPECT_EQ(nSize, 0);
    NITFClose(psFile);
}

TEST(NITFFile, TRESearch)
{
    const std::string osArea =
        TRE("ONEONE", "a") + TRE("TWOTWO", "bb") + TRE("ONEONE", "ccc");
    int nSize = 0;
    const char *p = NITFFindTREByIndex(
        osArea.data(), static_cast<int>(osArea.size()), "ONEONE", 1, &nSize);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, nSize), "ccc");
    EXPECT_EQ(NITFFindTREByIndex(osArea.data(), static_cast<int>(osArea.size()),
                                 "ONEONE", 2, &nSize),
              nullptr);
    EXPECT_EQ(NITFFindTRE(osArea.data(), 10, "ONEONE", &nSize), nullptr);

    // A declared length past the area: RPFIMG is cut to what remains.
    const std::string osRPF = "RPFIMG00100" + std::string(20, 'x');
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        p = NITFFindTRE(osRPF.data(), static_cast<int>(osRPF.size()), "RPFIMG",
                        &nSize);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(nSize, 20);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
    const std::string osOther = "OTHERS00100" + std::string(20, 'x');
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(NITFFindTRE(osOther.data(), static_cast<int>(osOther.size()),
                              "OTHERS", &nSize),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has(
            "Cannot read OTHERS TRE. Not enough bytes : remaining 20, "
            "expected 100"));
    }
    const std::string osNeg = "NEGNEG-0001" + std::string(20, 'x');
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(NITFFindTRE(osNeg.data(), static_cast<int>(osNeg.size()),
                              "NEGNEG", &nSize),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("Invalid size (-1) for TRE NEGNEG"));
    }
}

TEST(NITFFile, Attachments)
{
    File f;
    Image base;
    base.nIDLVL = 1;
    base.nIALVL = 0;
    base.nILOCRow = 100;
    base.nILOCCol = 200;
    base.osData = std::string(16, '\0');
    Image mid = base;
    mid.nIDLVL = 2;
    mid.nIALVL = 1;
    mid.nILOCRow = 10;
    mid.nILOCCol = 20;
    f.aoSegments.push_back(ImageSegment(base));
    f.aoSegments.push_back(ImageSegment(mid));
    f.aoSegments.push_back({"GR", GraphicSubheader(3, 2, 1, 2), "CGM"});
    // A graphic subheader too short to read: skipped with a warning.
    f.aoSegments.push_back(
        {"GR", GraphicSubheader(4, 0, 0, 0).substr(0, 257), ""});
    NITFFileHandle *psFile = OpenBytes("attach.ntf", FileBytes(f));
    ASSERT_NE(psFile, nullptr);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_TRUE(NITFCollectAttachments(psFile));
        EXPECT_TRUE(oCatcher.Has("Failed to read graphic subheader at"));
    }
    const NITFSegmentEntry *ps = psFile->pasSegmentInfo;
    EXPECT_EQ(ps[2].nDLVL, 3);
    EXPECT_EQ(ps[2].nALVL, 2);
    EXPECT_EQ(ps[3].nDLVL, -1);
    EXPECT_TRUE(NITFReconcileAttachments(psFile));
    EXPECT_EQ(ps[0].nCCS_R, 100);
    EXPECT_EQ(ps[1].nCCS_R, 110);
    EXPECT_EQ(ps[1].nCCS_C, 220);
    EXPECT_EQ(ps[2].nCCS_R, 111);
    EXPECT_EQ(ps[2].nCCS_C, 222);
    EXPECT_EQ(ps[3].nCCS_R, -1);
    NITFClose(psFile);
}

TEST(NITFFile, SeriesTable)
{
    struct Case
    {
        const char *pszName;
        const char *pszCode;
    };
    const Case aoCases[] = {{"/data/00001234.gn1", "GN"},
                            {"FRAME.ON3", "ON"},
                            {"a.b/c.i42", "I4"},
                            {"frame.g", nullptr},
                            {"nodot", nullptr},
                            {"abc.qq9", nullptr},
                            {nullptr, nullptr}};
    for (const auto &c : aoCases)
    {
        const NITFSeriesEntry *ps = NITFGetSeriesInfo(c.pszName);
        if (c.pszCode == nullptr)
        {
            EXPECT_EQ(ps, nullptr) << (c.pszName ? c.pszName : "null");
        }
        else
        {
            ASSERT_NE(ps, nullptr) << c.pszName;
            EXPECT_STREQ(ps->code, c.pszCode);
        }
    }
    const NITFSeriesEntry *ps = NITFGetSeriesInfo("x.gn1");
    EXPECT_STREQ(ps->abbreviation, "GNC");
    EXPECT_STREQ(ps->scaleResolution, "1:5M");
    EXPECT_STREQ(ps->rpfDataType, "CADRG");
    ps = NITFGetSeriesInfo("x.d11");
    ASSERT_NE(ps, nullptr);
    EXPECT_STREQ(ps->abbreviation, "");
    EXPECT_STREQ(ps->rpfDataType, "CDTED");
}

} // namespace
