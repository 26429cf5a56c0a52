// Data extension segments: subheader items, segment data, TRE_OVERFLOW
// TREs, XML form, CSSHPA shapefiles, text and graphic neighbours.
#include "nitf_test_writer.h"
#include "../../common/report_catcher.h"
#include "../../common/test_files.h"

#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_minixml.h"
#include "qox_string.h"

using namespace nitftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

NITFFileHandle *OpenSegments(const std::vector<Segment> &aoSegs,
                             const char *pszName = "des.ntf")
{
    File f;
    f.aoSegments = aoSegs;
    return OpenBytes(pszName, FileBytes(f));
}

std::string Item(NITFDESRecord *ps, const char *pszKey)
{
    const char *psz = QSLFetchNameValue(ps->papszMetadata, pszKey);
    return psz ? psz : "(null)";
}

TEST(NITFDES, SubheaderAndData)
{
    NITFFileHandle *psFile = OpenSegments(
        {{"DE", DESSubheader("TEST_DES", "abc"), std::string("pay\0load", 8)},
         {"DE", DESSubheader("TRE_OVERFLOW", "", true), "x"},
         {"DE", DESSubheader("INLINE", "", false, "tail"), "ignored"},
         {"TX", std::string(285, 'T'), "text"}});
    ASSERT_NE(psFile, nullptr);
    // Directory order puts the text segment first.
    NITFDESRecord *psDES = NITFDESAccess(psFile, 1);
    ASSERT_NE(psDES, nullptr);
    EXPECT_EQ(NITFDESAccess(psFile, 1), psDES);
    EXPECT_EQ(Item(psDES, "DESID"), "TEST_DES");
    EXPECT_EQ(Item(psDES, "DESVER"), "01");
    EXPECT_EQ(Item(psDES, "DESSHL"), "0003");
    EXPECT_EQ(Item(psDES, "DESSHF"), "abc");
    EXPECT_EQ(Item(psDES, "DESOFLW"), "(null)");
    EXPECT_EQ(Item(psDES, "DESDATA"), "pay\\0load");

    NITFDESRecord *psOver = NITFDESAccess(psFile, 2);
    ASSERT_NE(psOver, nullptr);
    EXPECT_EQ(Item(psOver, "DESOFLW"), "UDID");
    EXPECT_EQ(Item(psOver, "DESITEM"), "001");
    EXPECT_EQ(Item(psOver, "DESSHL"), "0000");
    EXPECT_EQ(Item(psOver, "DESSHF"), "(null)");

    NITFDESRecord *psInline = NITFDESAccess(psFile, 3);
    ASSERT_NE(psInline, nullptr);
    EXPECT_EQ(Item(psInline, "DESDATA"), "tail");

    EXPECT_EQ(NITFDESAccess(psFile, 0), nullptr); // the text segment
    EXPECT_EQ(NITFDESAccess(psFile, 4), nullptr);
    NITFDESDeaccess(psDES);
    EXPECT_EQ(psFile->pasSegmentInfo[1].hAccess, nullptr);
    NITFClose(psFile); // releases the two still accessed
}

TEST(NITFDES, AccessFailuresAndPatches)
{
    struct Case
    {
        const char *pszLabel;
        Segment oSeg;
        const char *pszMessage;
    };
    Segment o199{"DE", DESSubheader("X").substr(0, 199), ""};
    Segment oBadPrefix{"DE", "XX" + DESSubheader("X").substr(2), ""};
    Segment oShortOver{
        "DE", DESSubheader("TRE_OVERFLOW", "", true).substr(0, 204), ""};
    Segment oShortSHF{"DE", DESSubheader("X", "abcdef").substr(0, 203), ""};
    std::string osNeg = DESSubheader("TRE_OVERFLOW", "", true);
    osNeg.replace(205, 4, "-001");
    Segment oNeg{"DE", osNeg, ""};
    const std::vector<Case> aoCases = {
        {"199", o199, "DES header too small"},
        {"prefix", oBadPrefix, "Invalid segment prefix for DE segment 0"},
        {"shortover", oShortOver, "DES header too small"},
        {"shortshf", oShortSHF, "DES header too small"},
        {"neg", oNeg, "Invalid value for DESSHL"},
    };
    for (const auto &c : aoCases)
    {
        NITFFileHandle *psFile = OpenSegments({c.oSeg});
        ASSERT_NE(psFile, nullptr) << c.pszLabel;
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(NITFDESAccess(psFile, 0), nullptr) << c.pszLabel;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszLabel;
        EXPECT_EQ(psFile->pasSegmentInfo[0].hAccess, nullptr);
        NITFClose(psFile);
    }

    // Four foreign bytes before "DERegistered": both offsets move by 4.
    const std::string osSub = DESSubheader("Registered");
    Segment oReg{"DE", "abcd" + osSub.substr(0, osSub.size() - 4),
                 osSub.substr(osSub.size() - 4) + "data"};
    NITFFileHandle *psFile =
        OpenSegments({oReg, {"RE", "RE" + std::string(20, 'r'), "more"}});
    ASSERT_NE(psFile, nullptr);
    const uint64_t nStart = psFile->pasSegmentInfo[0].nSegmentStart;
    NITFDESRecord *psDES = NITFDESAccess(psFile, 0);
    ASSERT_NE(psDES, nullptr);
    EXPECT_EQ(psFile->pasSegmentInfo[0].nSegmentStart, nStart + 4);
    EXPECT_EQ(Item(psDES, "DESID"), "Registered");
    EXPECT_EQ(Item(psDES, "DESDATA").substr(0, 4), "data");
    NITFClose(psFile);
}

TEST(NITFDES, LargeDataByOffset)
{
    const std::string osData(10485761, 'z');
    NITFFileHandle *psFile =
        OpenSegments({{"DE", DESSubheader("BIG"), osData}}, "big.ntf");
    ASSERT_NE(psFile, nullptr);
    NITFDESRecord *psDES = NITFDESAccess(psFile, 0);
    ASSERT_NE(psDES, nullptr);
    EXPECT_EQ(Item(psDES, "DESDATA"), "(null)");
    EXPECT_EQ(Item(psDES, "DESDATA_LENGTH"), "10485761");
    EXPECT_EQ(Item(psDES, "DESDATA_OFFSET"),
              std::to_string(psFile->pasSegmentInfo[0].nSegmentStart));
    NITFClose(psFile);
    VUQUnlink("/vuqmem/nitftest/big.ntf");
}

TEST(NITFDES, OverflowTREs)
{
    const std::string osTREs = TRE("FIRST1", "abc") + TRE("SECOND", "");
    NITFFileHandle *psFile = OpenSegments(
        {{"DE", DESSubheader("TRE_OVERFLOW", "", true), osTREs},
         {"DE", DESSubheader("PLAIN"), osTREs},
         {"DE", DESSubheader("TRE_OVERFLOW", "", true), "SHORTT00099abc"}});
    ASSERT_NE(psFile, nullptr);
    NITFDESRecord *psDES = NITFDESAccess(psFile, 0);
    ASSERT_NE(psDES, nullptr);
    std::vector<std::string> aosTags;
    int nOffset = 0;
    char szTag[7];
    char *pabyData = nullptr;
    int nSize = 0;
    while (NITFDESGetTRE(psDES, nOffset, szTag, &pabyData, &nSize))
    {
        aosTags.push_back(std::string(szTag) + ":" + pabyData);
        NITFDESFreeTREData(pabyData);
        nOffset += 11 + nSize;
    }
    EXPECT_EQ(aosTags, (std::vector<std::string>{"FIRST1:abc", "SECOND:"}));
    EXPECT_EQ(nOffset, static_cast<int>(osTREs.size()));
    EXPECT_FALSE(NITFDESGetTRE(psDES, -1, szTag, nullptr, nullptr));

    NITFDESRecord *psPlain = NITFDESAccess(psFile, 1);
    ASSERT_NE(psPlain, nullptr);
    EXPECT_FALSE(NITFDESGetTRE(psPlain, 0, szTag, nullptr, nullptr));

    NITFDESRecord *psShort = NITFDESAccess(psFile, 2);
    ASSERT_NE(psShort, nullptr);
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_FALSE(NITFDESGetTRE(psShort, 0, szTag, &pabyData, &nSize));
    EXPECT_EQ(pabyData, nullptr);
    EXPECT_EQ(nSize, 0);
    EXPECT_STREQ(szTag, "");
    EXPECT_TRUE(oCatcher.Has(
        "Cannot read SHORTT TRE. Not enough bytes : remaining 3, expected 99"));
    NITFClose(psFile);
}

TEST(NITFDES, XMLForm)
{
    QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    const std::string osSHF = Txt("CLOUD_SHAPES", 25) + Txt("POLYGON", 10) +
                              Txt("SRC", 18) + "SHP000000" + "SHX000100" +
                              "DBF000160";
    NITFFileHandle *psFile = OpenSegments(
        {{"DE", DESSubheader("CSSHPA DES", osSHF), std::string(300, 's')},
         {"DE", DESSubheader("EMPTYSHF"), "\x01\x02"}});
    ASSERT_NE(psFile, nullptr);
    QOXXMLNode *ps = NITFDESGetXml(psFile, 0);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(psFile->pasSegmentInfo[0].hAccess, nullptr);
    EXPECT_STREQ(QOXGetXMLValue(ps, "name", ""), "CSSHPA DES");
    char *pszXML = QOXSerializeXMLTree(ps);
    const std::string osXML(pszXML);
    VUQFree(pszXML);
    EXPECT_NE(osXML.find("<field name=\"SHAPE_USE\" value=\"CLOUD_SHAPES\" />"),
              std::string::npos)
        << osXML;
    EXPECT_NE(osXML.find("<field name=\"CC_SOURCE\" value=\"SRC\" />"),
              std::string::npos);
    EXPECT_NE(osXML.find("<field name=\"SHAPE3_START\" value=\"000160\" />"),
              std::string::npos);
    QOXDestroyXMLNode(ps);

    ps = NITFDESGetXml(psFile, 1);
    ASSERT_NE(ps, nullptr);
    QOXXMLNode *psFirst = nullptr;
    for (QOXXMLNode *p = ps->psFirstChild; p; p = p->psNextSibling)
        if (p->eNodeType == QXT_Element)
        {
            psFirst = p;
            break;
        }
    ASSERT_NE(psFirst, nullptr);
    EXPECT_STREQ(QOXGetXMLValue(psFirst, "name", ""), "DESVER");
    pszXML = QOXSerializeXMLTree(ps);
    // DESDATA in Base64: 01 02 is "AQI=".
    EXPECT_NE(std::string(pszXML).find("name=\"DESDATA\" value=\"AQI=\""),
              std::string::npos)
        << pszXML;
    VUQFree(pszXML);
    QOXDestroyXMLNode(ps);
    NITFClose(psFile);
    QOXPopFinderLocation();
}

TEST(NITFDES, Shapefiles)
{
    voxatest::ScratchDir oDir("nitf_csshpa");
    ASSERT_FALSE(oDir.Dir().empty());
    std::string osData(100, 'p');
    osData += std::string(60, 'x') + std::string(140, 'd');
    struct Case
    {
        const char *pszStarts;
        bool bOK;
    };
    const Case aoCases[] = {{"000000000100000160", true},
                            {"000000000100000100", false}};
    for (const auto &c : aoCases)
    {
        const std::string osStarts(c.pszStarts);
        const std::string osSHF =
            Txt("USE", 25) + Txt("CLASS", 10) + "SHP" + osStarts.substr(0, 6) +
            "SHX" + osStarts.substr(6, 6) + "DBF" + osStarts.substr(12, 6);
        NITFFileHandle *psFile =
            OpenSegments({{"DE", DESSubheader("CSSHPA DES", osSHF), osData}});
        ASSERT_NE(psFile, nullptr);
        NITFDESRecord *psDES = NITFDESAccess(psFile, 0);
        ASSERT_NE(psDES, nullptr);
        const int nItems = QSLCount(psDES->papszMetadata);
        const std::string osBase = oDir.Path("shape");
        EXPECT_EQ(NITFDESExtractShapefile(psDES, osBase.c_str()) != 0, c.bOK);
        EXPECT_EQ(QSLCount(psDES->papszMetadata), nItems);
        if (c.bOK)
        {
            EXPECT_EQ(voxatest::ReadWholeFile(osBase + ".SHP"),
                      std::string(100, 'p'));
            EXPECT_EQ(voxatest::ReadWholeFile(osBase + ".SHX").size(), 60u);
            EXPECT_EQ(voxatest::ReadWholeFile(osBase + ".DBF"),
                      std::string(140, 'd'));
        }
        NITFClose(psFile);
    }
    NITFFileHandle *psFile =
        OpenSegments({{"DE", DESSubheader("CSSHPA DES", "short"), osData}});
    NITFDESRecord *psDES = NITFDESAccess(psFile, 0);
    ASSERT_NE(psDES, nullptr);
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_FALSE(NITFDESExtractShapefile(psDES, oDir.Path("x").c_str()));
    EXPECT_TRUE(oCatcher.Has("Invalid DESSHL for CSSHPA DES"));
    NITFClose(psFile);
}

} // namespace
