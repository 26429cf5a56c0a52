// The E00 line parser (lines fed one at a time) and the E00 reader (section
// index, positioned and whole-file reads, refused files).
#include "avc_fixture.h"

#include "../../../common/report_catcher.h"

#include "../../../../zek/zeksf_frmts/avc/avc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace avctest;

namespace
{

struct StateDeleter
{
    void operator()(AVCE00ParseState *p) const
    {
        AVCE00ParseStateFree(p);
    }
};
using StatePtr = std::unique_ptr<AVCE00ParseState, StateDeleter>;

struct ReaderDeleter
{
    void operator()(AVCE00Reader *p) const
    {
        AVCE00ReaderClose(p);
    }
};
using ReaderPtr = std::unique_ptr<AVCE00Reader, ReaderDeleter>;

/* Opens a section with its header line and feeds the data lines; returns
 * the objects completed, in order. */
std::vector<void *> Feed(AVCE00ParseState *ps, const char *pszHeader,
                         const std::vector<std::string> &aosLines)
{
    std::vector<void *> apObj;
    EXPECT_NE(AVCE00ParseSectionHeader(ps, pszHeader), AVCFileUnknown);
    for (const auto &os : aosLines)
    {
        if (void *p = AVCE00ParseNextLine(ps, os.c_str()))
            apObj.push_back(p);
    }
    return apObj;
}

TEST(AVCE00Parse, SectionHeadersSetKindAndPrecision)
{
    const struct
    {
        const char *pszLine;
        AVCFileKind eKind;
        int nPrecision;
        bool bError;
    } asCases[] = {
        {"ARC  2", AVCFileARC, AVC_SINGLE_PREC, false},
        {"ARC  3", AVCFileARC, AVC_DOUBLE_PREC, false},
        {"arc  3", AVCFileARC, AVC_DOUBLE_PREC, false},
        {"ARC  4", AVCFileUnknown, 0, true},
        {"PAL  2", AVCFilePAL, AVC_SINGLE_PREC, false},
        {"TOL  2", AVCFileTOL, AVC_SINGLE_PREC, false},
        {"PRJ  2", AVCFilePRJ, AVC_SINGLE_PREC, false},
        {"TXT  3", AVCFileTXT, AVC_DOUBLE_PREC, false},
        {"SIN  2", AVCFileUnknown, 0, false},
        {"ARC 2", AVCFileUnknown, 0, false},
        {"EOS", AVCFileUnknown, 0, false},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszLine);
        StatePtr ps(AVCE00ParseStateCreate());
        voxatest::ReportCatcher oCatch(voxatest::DebugReports::Drop);
        EXPECT_EQ(AVCE00ParseSectionHeader(ps.get(), c.pszLine), c.eKind);
        EXPECT_EQ(ps->eFileType, c.eKind);
        if (c.nPrecision)
        {
            EXPECT_EQ(ps->nPrecision, c.nPrecision);
        }
        ASSERT_EQ(oCatch.m_aosMsg.size(), c.bError ? 1U : 0U);
        if (c.bError)
        {
            EXPECT_EQ(oCatch.m_aosMsg[0],
                      "Parse Error: Invalid section header line (\"ARC  4\")!");
        }
    }
}

TEST(AVCE00Parse, ArcVerticesSingleAndDouble)
{
    StatePtr ps(AVCE00ParseStateCreate());
    // Three vertices: the second line holds only the last one (28 chars).
    auto apObj = Feed(ps.get(), "ARC  2",
                      {I10(7) + I10(70) + I10(1) + I10(2) + I10(3) + I10(4) +
                           I10(3),
                       R(1, false) + R(2, false) + R(3, false) + R(4, false),
                       R(5, false) + R(6, false)});
    ASSERT_EQ(apObj.size(), 1U);
    auto *psArc = static_cast<AVCArcRecord *>(apObj[0]);
    EXPECT_EQ(psArc->nArcId, 7);
    EXPECT_EQ(psArc->nUserId, 70);
    EXPECT_EQ(psArc->nRPoly, 4);
    ASSERT_EQ(psArc->asVertices.size(), 3U);
    EXPECT_DOUBLE_EQ(psArc->asVertices[2].x, 5);
    EXPECT_DOUBLE_EQ(psArc->asVertices[2].y, 6);
    EXPECT_EQ(ps->numItems, 0);

    // Zero vertices completes at once; double precision has one per line.
    StatePtr ps2(AVCE00ParseStateCreate());
    apObj = Feed(ps2.get(), "ARC  3",
                 {I10(1) + I10(0) + I10(0) + I10(0) + I10(0) + I10(0) + I10(0),
                  I10(2) + I10(0) + I10(0) + I10(0) + I10(0) + I10(0) + I10(2),
                  R(0.123456789012, true) + R(-4, true),
                  R(8, true) + R(9, true)});
    ASSERT_EQ(apObj.size(), 2U);  // the same object, completed twice
    psArc = static_cast<AVCArcRecord *>(apObj[1]);
    EXPECT_EQ(psArc->nArcId, 2);
    ASSERT_EQ(psArc->asVertices.size(), 2U);
    EXPECT_DOUBLE_EQ(psArc->asVertices[0].x, 0.123456789012);
    EXPECT_DOUBLE_EQ(psArc->asVertices[1].y, 9);
}

TEST(AVCE00Parse, ArraysGrowWithTheirLines)
{
    // A header announcing the largest vertex count costs nothing until the
    // vertex lines arrive.
    StatePtr ps(AVCE00ParseStateCreate());
    Feed(ps.get(), "ARC  2",
         {I10(1) + I10(0) + I10(0) + I10(0) + I10(0) + I10(0) +
              I10(AVC_MAX_RECORD_ITEMS),
          R(1, false) + R(2, false) + R(3, false) + R(4, false)});
    EXPECT_EQ(ps->psArc->numVertices, AVC_MAX_RECORD_ITEMS);
    EXPECT_EQ(ps->psArc->asVertices.size(), 2U);
    EXPECT_EQ(ps->iCurItem, 2);
}

TEST(AVCE00Parse, ShortOrOversizedLinesFail)
{
    const struct
    {
        const char *pszHeader;
        std::vector<std::string> aosLines;
        const char *pszMsgStart;
    } asCases[] = {
        {"ARC  2", {"         1         2"}, "Error parsing E00 ARC line"},
        {"ARC  2",
         {I10(1) + I10(0) + I10(0) + I10(0) + I10(0) + I10(0) + I10(10485761)},
         "Error parsing E00 ARC line"},
        {"ARC  2",
         {I10(1) + I10(0) + I10(0) + I10(0) + I10(0) + I10(0) + I10(3),
          R(1, false) + R(2, false)},
         "Error parsing E00 ARC line"},
        {"PAL  2", {I10(1) + R(0, false)}, "Error parsing E00 PAL line"},
        {"CNT  2", {I10(-1) + R(0, false) + R(0, false)},
         "Error parsing E00 CNT line"},
        {"LAB  2", {I10(1)}, "Error parsing E00 LAB line"},
        {"TOL  2", {I10(1)}, "Error parsing E00 TOL line"},
        {"TXT  2", {I10(1) + I10(0) + I10(10485761) + I10(0) + I10(0)},
         "Error parsing E00 TXT line"},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.aosLines.back());
        StatePtr ps(AVCE00ParseStateCreate());
        voxatest::ReportCatcher oCatch(voxatest::DebugReports::Drop);
        EXPECT_TRUE(Feed(ps.get(), c.pszHeader, c.aosLines).empty());
        ASSERT_EQ(oCatch.m_aosMsg.size(), 1U);
        EXPECT_EQ(oCatch.m_aosMsg[0].rfind(c.pszMsgStart, 0), 0U)
            << oCatch.m_aosMsg[0];
        EXPECT_EQ(ps->numItems, 0);
        EXPECT_EQ(ps->iCurItem, 0);
    }
}

TEST(AVCE00Parse, PolygonsCentroidsLabels)
{
    StatePtr ps(AVCE00ParseStateCreate());
    // 0 arcs still takes one arc line; the second polygon has 3 arcs.
    auto apObj = Feed(
        ps.get(), "PAL  2",
        {I10(0) + R(0, false) + R(0, false) + R(1, false) + R(1, false),
         I10(0) + I10(0) + I10(0),
         I10(3) + R(-1, false) + R(-2, false) + R(3, false) + R(4, false),
         I10(5) + I10(6) + I10(7) + I10(-8) + I10(9) + I10(10),
         I10(11) + I10(12) + I10(13)});
    ASSERT_EQ(apObj.size(), 2U);
    auto *psPal = static_cast<AVCPolygonRecord *>(apObj[1]);
    EXPECT_EQ(psPal->nPolyId, 2);
    ASSERT_EQ(psPal->asArcs.size(), 3U);
    EXPECT_EQ(psPal->asArcs[1].nArcId, -8);
    EXPECT_EQ(psPal->asArcs[2].nAdjPoly, 13);
    EXPECT_DOUBLE_EQ(psPal->sMin.y, -2);
    EXPECT_DOUBLE_EQ(psPal->sMax.y, 4);

    StatePtr psD(AVCE00ParseStateCreate());
    apObj = Feed(psD.get(), "PAL  3",
                 {I10(1) + R(-1, true) + R(-2, true), R(3, true) + R(4, true),
                  I10(5) + I10(6) + I10(7)});
    ASSERT_EQ(apObj.size(), 1U);
    psPal = static_cast<AVCPolygonRecord *>(apObj[0]);
    EXPECT_DOUBLE_EQ(psPal->sMax.x, 3);
    EXPECT_EQ(psPal->asArcs[0].nAdjPoly, 7);

    StatePtr psC(AVCE00ParseStateCreate());
    apObj = Feed(psC.get(), "CNT  2",
                 {I10(0) + R(1, false) + R(2, false),
                  I10(10) + R(3, false) + R(4, false),
                  I10(1) + I10(2) + I10(3) + I10(4) + I10(5) + I10(6) + I10(7) +
                      I10(8),
                  I10(9) + I10(10)});
    ASSERT_EQ(apObj.size(), 2U);
    auto *psCnt = static_cast<AVCCentroidRecord *>(apObj[1]);
    EXPECT_EQ(psCnt->nPolyId, 2);
    ASSERT_EQ(psCnt->anLabelIds.size(), 10U);
    EXPECT_EQ(psCnt->anLabelIds[9], 10);

    StatePtr psL(AVCE00ParseStateCreate());
    apObj = Feed(psL.get(), "LAB  3",
                 {I10(4) + I10(5) + R(1, true) + R(2, true),
                  R(3, true) + R(4, true), R(5, true) + R(6, true)});
    ASSERT_EQ(apObj.size(), 1U);
    auto *psLab = static_cast<AVCLabelRecord *>(apObj[0]);
    EXPECT_EQ(psLab->nValue, 4);
    EXPECT_EQ(psLab->nPolyId, 5);
    EXPECT_DOUBLE_EQ(psLab->sCoord1.y, 2);
    EXPECT_DOUBLE_EQ(psLab->sCoord3.x, 5);
}

TEST(AVCE00Parse, ProjectionLinesAndTildeContinuation)
{
    StatePtr ps(AVCE00ParseStateCreate());
    auto apObj = Feed(ps.get(), "PRJ  2",
                      {"~ignored without a previous line", "Projection GEO",
                       "~ continued", "~", "Units DD", "EOP"});
    ASSERT_EQ(apObj.size(), 1U);
    char **papsz = static_cast<char **>(apObj[0]);
    ASSERT_EQ(QSLCount(papsz), 2);
    EXPECT_STREQ(papsz[0], "Projection GEO continued");
    EXPECT_STREQ(papsz[1], "Units DD");
    EXPECT_TRUE(AVCE00ParseSectionEnd(ps.get(), "next", true));
    EXPECT_EQ(ps->eFileType, AVCFileUnknown);
}

TEST(AVCE00Parse, AnnotationRecords)
{
    // TXT: one line vertex; vertex 0 repeats vertex 1; text over 2 lines.
    E00Writer w;
    w.TxtRecord(3, {10, 20}, 2.5, std::string(80, 'a') + "bc");
    std::vector<std::string> aos(w.m_aosLines.begin() + 1, w.m_aosLines.end());
    StatePtr ps(AVCE00ParseStateCreate());
    auto apObj = Feed(ps.get(), "TXT  2", aos);
    ASSERT_EQ(apObj.size(), 1U);
    auto *psTxt = static_cast<AVCTextRecord *>(apObj[0]);
    EXPECT_EQ(psTxt->nTxtId, 1);
    EXPECT_EQ(psTxt->nLevel, 3);
    EXPECT_EQ(psTxt->numVerticesLine, 2);
    EXPECT_DOUBLE_EQ(psTxt->asVertices[0].x, 10);
    EXPECT_DOUBLE_EQ(psTxt->asVertices[1].y, 20);
    EXPECT_DOUBLE_EQ(psTxt->dHeight, 2.5);
    EXPECT_EQ(std::string(psTxt->Text()), std::string(80, 'a') + "bc");

    // TX6 with 1 vertex and 100 characters spans 12 lines.
    E00Writer w6;
    w6.Tx6Record(9, 2, {{5, 6}}, 1.5, std::string(100, 'q'));
    ASSERT_EQ(w6.m_aosLines.size(), 13U);  // + the EXP line
    aos.assign(w6.m_aosLines.begin() + 1, w6.m_aosLines.end());
    StatePtr ps6(AVCE00ParseStateCreate());
    ps6->eSuperSectionType = AVCFileTX6;
    ASSERT_EQ(AVCE00ParseSectionHeader(ps6.get(), "STREETS"), AVCFileTX6);
    for (size_t i = 0; i < aos.size(); i++)
    {
        void *p = AVCE00ParseNextLine(ps6.get(), aos[i].c_str());
        EXPECT_EQ(p != nullptr, i + 1 == aos.size()) << i;
    }
    psTxt = ps6->psTxt;
    EXPECT_EQ(psTxt->nUserId, 9);
    EXPECT_EQ(psTxt->anJust2[7], 10);  // second line, first value
    EXPECT_EQ(psTxt->anJust1[19], 55);  // sixth line, last value
    EXPECT_DOUBLE_EQ(psTxt->asVertices[0].x, 5);
    EXPECT_DOUBLE_EQ(psTxt->dHeight, 1.5);
    EXPECT_EQ(std::string(psTxt->Text()), std::string(100, 'q'));
}

TEST(AVCE00Parse, TableDefinitionAndRows)
{
    E00Writer w;
    w.Table("T.PAT",
            {{"DROPPED", 4, 5, -1, 50, -1},
             {"NUM", 8, 8, 2, 40, 1},
             {"NAME", 4, 4, -1, 20, 2},
             {"SMALL", 2, 5, -1, 50, 3},
             {"DBL", 8, 18, 5, 60, 4}},
            {Fmt("%14s%-4s%6d%24s", "1234.5", "abcd", -42,
                 "0.12345678901234E+03"),
             Fmt("%14s%-4s%6d%24s", "2.0", "wxyz", 7, "0.0")});
    std::vector<std::string> aos(w.m_aosLines.begin() + 1, w.m_aosLines.end());
    StatePtr ps(AVCE00ParseStateCreate());
    ps->eSuperSectionType = AVCFileTABLE;
    ASSERT_EQ(AVCE00ParseSectionHeader(ps.get(), aos[0].c_str()),
              AVCFileTABLE);
    std::vector<void *> apObj;
    for (const auto &os : aos)
        apObj.push_back(AVCE00ParseNextLine(ps.get(), os.c_str()));
    // The header, 5 definition lines (the last completes it), 2 rows.
    ASSERT_EQ(apObj.size(), 8U);
    EXPECT_EQ(apObj[5], ps->psTableDef);
    EXPECT_EQ(ps->psTableDef->numFields, 4);
    EXPECT_STREQ(ps->psTableDef->asFieldDef[0].szName, "NUM             ");
    EXPECT_EQ(ps->psTableDef->asFieldDef[3].nType1, 6);
    ASSERT_NE(apObj[7], nullptr);
    EXPECT_TRUE(ps->bForceEndOfSection);
    // The first row was overwritten by the second; check it through a
    // fresh parse of row 1 alone.
    auto &asF = *static_cast<std::vector<AVCFieldValue> *>(apObj[7]);
    EXPECT_STREQ(asF[0].Str(), "    0.20");
    EXPECT_STREQ(asF[1].Str(), "wxyz");
    EXPECT_EQ(asF[2].nInt16, 7);

    StatePtr ps1(AVCE00ParseStateCreate());
    ps1->eSuperSectionType = AVCFileTABLE;
    AVCE00ParseSectionHeader(ps1.get(), aos[0].c_str());
    void *pRow = nullptr;
    for (size_t i = 0; i < 7; i++)
        pRow = AVCE00ParseNextLine(ps1.get(), aos[i].c_str());
    ASSERT_NE(pRow, nullptr);
    auto &asF1 = *static_cast<std::vector<AVCFieldValue> *>(pRow);
    // "1234.5" moves its point one place left: 123.45 in 8 characters.
    EXPECT_STREQ(asF1[0].Str(), "  123.45");
    EXPECT_STREQ(asF1[1].Str(), "abcd");
    EXPECT_EQ(asF1[2].nInt16, -42);
    EXPECT_DOUBLE_EQ(asF1[3].dDouble, 123.45678901234);
    EXPECT_FALSE(ps1->bForceEndOfSection);
}

TEST(AVCE00Parse, TableErrorsAndEmptyTable)
{
    // More defining lines than fields.
    StatePtr ps(AVCE00ParseStateCreate());
    ps->eSuperSectionType = AVCFileTABLE;
    E00Writer w;
    w.Table("T.PAT", {{"A", 4, 5, -1, 50, 1}, {"B", 4, 5, -1, 50, 2}}, {});
    // Claim a single field in the header.
    std::string osHead = w.m_aosLines[1];
    osHead.replace(34, 4, "   1");
    ASSERT_EQ(AVCE00ParseSectionHeader(ps.get(), osHead.c_str()),
              AVCFileTABLE);
    voxatest::ReportCatcher oCatch(voxatest::DebugReports::Drop);
    AVCE00ParseNextLine(ps.get(), osHead.c_str());
    AVCE00ParseNextLine(ps.get(), w.m_aosLines[2].c_str());
    EXPECT_TRUE(oCatch.m_aosMsg.empty());
    EXPECT_EQ(AVCE00ParseNextLine(ps.get(), w.m_aosLines[3].c_str()), nullptr);
    ASSERT_EQ(oCatch.m_aosMsg.size(), 1U);
    EXPECT_EQ(oCatch.m_aosMsg[0],
              "Error parsing E00 INFO Table Header: number of fields is "
              "invalid (expected 1, got at least 2)");

    // No records: the definition sets the force-end flag.
    StatePtr ps2(AVCE00ParseStateCreate());
    ps2->eSuperSectionType = AVCFileTABLE;
    AVCE00ParseSectionHeader(ps2.get(), w.m_aosLines[1].c_str());
    for (size_t i = 1; i < w.m_aosLines.size(); i++)
        AVCE00ParseNextLine(ps2.get(), w.m_aosLines[i].c_str());
    EXPECT_TRUE(ps2->bTableHdrComplete);
    EXPECT_TRUE(ps2->bForceEndOfSection);

    const AVCFieldDefinition asBad[] = {[] {
        AVCFieldDefinition s;
        s.nType1 = 7;
        s.nSize = 4;
        return s;
    }()};
    voxatest::ReportCatcher oCatch2(voxatest::DebugReports::Drop);
    EXPECT_EQ(_AVCE00ComputeRecSize(1, asBad, false), -1);
    ASSERT_EQ(oCatch2.m_aosMsg.size(), 1U);
    EXPECT_EQ(oCatch2.m_aosMsg[0], "_AVCE00ComputeRecSize(): Unsupported "
                                   "field type: (type=70, size=4)");
}

/* ------------------------------------------------------------------------ */
/*      Reader                                                              */
/* ------------------------------------------------------------------------ */

class AVCE00Reader_ : public ::testing::Test
{
  protected:
    std::string m_osPath = "/vuqmem/avc_reader/cover.e00";
    void TearDown() override
    {
        VUQUnlink(m_osPath.c_str());
    }
    ReaderPtr Open(const E00Writer &w)
    {
        w.Save(m_osPath);
        return ReaderPtr(AVCE00ReaderOpen(m_osPath.c_str()));
    }
};

TEST_F(AVCE00Reader_, IndexListsSectionsWithCounts)
{
    for (bool bDouble : {false, true})
    {
        SCOPED_TRACE(bDouble ? "double" : "single");
        E00Writer w(bDouble);
        WriteSquares(w);
        auto psRead = Open(w);
        ASSERT_NE(psRead, nullptr);
        EXPECT_EQ(psRead->osName, "cover");
        const struct
        {
            AVCFileKind eKind;
            const char *pszName;
            int nCount;
        } asExpected[] = {
            {AVCFileARC, "ARC", 3},
            {AVCFileCNT, "CNT", 2},
            {AVCFileLAB, "LAB", 2},
            {AVCFilePAL, "PAL", 3},
            {AVCFilePRJ, "PRJ", 1},
            {AVCFileTXT, "TXT", 2},
            {AVCFileTX6, "TX6", 3},
            {AVCFileTABLE, "COVER.AAT                       ", 3},
            {AVCFileTABLE, "COVER.PAT                       ", 3},
        };
        const auto &asSect = psRead->asSections;
        ASSERT_EQ(asSect.size(), std::size(asExpected));
        for (size_t i = 0; i < asSect.size(); i++)
        {
            EXPECT_EQ(asSect[i].eType, asExpected[i].eKind) << i;
            EXPECT_EQ(asSect[i].osName, asExpected[i].pszName) << i;
            EXPECT_EQ(asSect[i].nFeatureCount, asExpected[i].nCount) << i;
            EXPECT_EQ(asSect[i].osFilename, m_osPath);
            EXPECT_EQ(w.m_aosLines[asSect[i].nLineNum - 1].substr(0, 3),
                      i == 6   ? "STR"
                      : i >= 7 ? "COV"
                               : std::string(asExpected[i].pszName))
                << i;
        }
    }
}

TEST_F(AVCE00Reader_, PositionedReadsStopAtTheirSection)
{
    E00Writer w;
    WriteSquares(w);
    auto psRead = Open(w);
    ASSERT_NE(psRead, nullptr);

    auto Count = [&](const AVCSection &s, bool bAll)
    {
        EXPECT_EQ(AVCE00ReaderGotoSection(psRead.get(), &s, bAll), 0);
        int n = 0;
        while (AVCE00ReaderNextObject(psRead.get()) != nullptr)
            n++;
        return n;
    };
    const auto asSect = psRead->asSections;
    EXPECT_EQ(Count(asSect[0], false), 3);  // ARC, although CNT follows
    EXPECT_EQ(Count(asSect[3], false), 3);  // PAL
    EXPECT_EQ(Count(asSect[6], false), 2);  // first TX6 subclass only
    EXPECT_EQ(Count(asSect[8], false), 3);  // PAT rows
    EXPECT_EQ(Count(asSect[0], true), 3 + 2 + 2 + 3 + 3 + 1 + 2 + 3 + 6);

    // Row 2 of the PAT after positioning.
    ASSERT_EQ(AVCE00ReaderGotoSection(psRead.get(), &asSect[8], false), 0);
    AVCE00ReaderNextObject(psRead.get());
    auto *pas = static_cast<std::vector<AVCFieldValue> *>(
        AVCE00ReaderNextObject(psRead.get()));
    ASSERT_NE(pas, nullptr);
    EXPECT_EQ((*pas)[3].nInt32, 201);
    EXPECT_EQ(std::string((*pas)[4].Str()).substr(0, 4), "west");

    AVCSection sMissing;
    sMissing.eType = AVCFileARC;
    sMissing.osName = "NOPE";
    voxatest::ReportCatcher oCatch(voxatest::DebugReports::Drop);
    EXPECT_EQ(AVCE00ReaderGotoSection(psRead.get(), &sMissing, false), -1);
    ASSERT_EQ(oCatch.m_aosMsg.size(), 1U);
    EXPECT_EQ(oCatch.m_aosMsg[0], "Requested E00 section does not exist!");
}

TEST_F(AVCE00Reader_, EmptyLineAfterHeaderReadsTheSame)
{
    E00Writer w;
    WriteSquares(w);
    E00Writer w2 = w;
    w2.m_aosLines.insert(w2.m_aosLines.begin() + 1, "");
    auto psA = Open(w);
    ASSERT_NE(psA, nullptr);
    const std::string osOther = "/vuqmem/avc_reader/cover2.e00";
    w2.Save(osOther);
    ReaderPtr psB(AVCE00ReaderOpen(osOther.c_str()));
    VUQUnlink(osOther.c_str());
    ASSERT_NE(psB, nullptr);
    ASSERT_EQ(psA->asSections.size(), psB->asSections.size());
    for (size_t i = 0; i < psA->asSections.size(); i++)
    {
        EXPECT_EQ(psB->asSections[i].nLineNum,
                  psA->asSections[i].nLineNum + 1);
        ASSERT_EQ(AVCE00ReaderGotoSection(psB.get(), &psA->asSections[i],
                                          false),
                  0);
        ASSERT_EQ(AVCE00ReaderGotoSection(psA.get(), &psA->asSections[i],
                                          false),
                  0);
        int n = 0;
        while (AVCE00ReaderNextObject(psA.get()) != nullptr)
        {
            ASSERT_NE(AVCE00ReaderNextObject(psB.get()), nullptr);
            n++;
        }
        EXPECT_EQ(AVCE00ReaderNextObject(psB.get()), nullptr);
        // The TX6 entry counts both subclasses; a positioned read gives
        // the first one only.
        EXPECT_EQ(n, psA->asSections[i].nFeatureCount - (i == 6 ? 1 : 0));
    }
}

TEST_F(AVCE00Reader_, RefusedFiles)
{
    const std::string osComp =
        "EXP  1 /data/cover.e00\n" +
        std::string("ARC  2~}1 0 0 0 0 0 0~ 2 ~ 0.1000000E+01~ 0.2000000E+"
                    "01~ 0.3000000E+01~ 0.4000000E+01~}" +
                    std::string(80, '~'))
            .substr(0, 80) +
        "\n";
    const struct
    {
        std::string osText;
        const char *pszMsg;  // null: refused without a message
    } asCases[] = {
        {osComp,
         "This looks like a compressed E00 file and cannot be processed "
         "directly. You may need to uncompress it first using the E00compr "
         "library or the e00conv program."},
        {"EXP  0 /x\nEOS\n", nullptr},
        {"EXQ  0\nARC  2\n",
         "This does not look like a E00 file: does not start with a EXP "
         "header."},
        {"EXP  0\nARC  2\n" + std::string(1100, '1') + "\n",
         "Maximum number of characters allowed reached."},
        {"EXP  0\nARC  2\n1\n", "Error parsing E00 ARC line: \"1\""},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.osText.substr(0, 30));
        VUQLFILE *fp = VUQFOpenL(m_osPath.c_str(), "wb");
        VUQFWriteL(c.osText.data(), 1, c.osText.size(), fp);
        VUQFCloseL(fp);
        voxatest::ReportCatcher oCatch(voxatest::DebugReports::Drop);
        EXPECT_EQ(AVCE00ReaderOpen(m_osPath.c_str()), nullptr);
        if (c.pszMsg == nullptr)
        {
            EXPECT_TRUE(oCatch.m_aosMsg.empty());
        }
        else
        {
            ASSERT_FALSE(oCatch.m_aosMsg.empty());
            EXPECT_EQ(oCatch.m_aosMsg.back(), c.pszMsg);
        }
    }

    voxatest::ReportCatcher oCatch(voxatest::DebugReports::Drop);
    EXPECT_EQ(AVCE00ReaderOpen("/vuqmem/avc_reader/missing.e00"), nullptr);
    EXPECT_EQ(AVCE00ReaderOpen(nullptr), nullptr);
    ASSERT_EQ(oCatch.m_aosMsg.size(), 2U);
    EXPECT_EQ(oCatch.m_aosMsg[0],
              "Invalid E00 file path: /vuqmem/avc_reader/missing.e00.");
    EXPECT_EQ(oCatch.m_aosMsg[1], "Invalid E00 file path: (nullptr).");
}

}  // namespace
