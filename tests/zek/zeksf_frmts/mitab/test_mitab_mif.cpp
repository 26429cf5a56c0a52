// MIF/MID interchange pairs: the text file under them, the object clauses
// of every feature class, the header, reading by position with the MID
// records in step, the pre-scan, and writing (checked by an independent
// Python reader of the interchange format with shapely).
#include "mitab_test_helpers.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "zek_geometry.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zek_spatialref.h"

#include <utime.h>

#include <cmath>
#include <memory>

using namespace mitabtest;

namespace
{

void WriteText(const std::string &osPath, const std::string &osText)
{
    WriteBytes(osPath, std::vector<unsigned char>(osText.begin(), osText.end()));
}

/* A pair under /vuqmem/ whose header declares the columns given (none:
 * "Columns 0"). */
struct MIFPair
{
    std::string osMIF;
    std::string osMID;
    MIFPair(const std::string &osName, const std::string &osHeader,
            const std::string &osObjects, const std::string &osMIDText)
        : osMIF("/vuqmem/mitab_mif/" + osName + ".mif"),
          osMID("/vuqmem/mitab_mif/" + osName + ".mid")
    {
        VUQMkdir("/vuqmem/mitab_mif", 0755);
        WriteText(osMIF, osHeader + osObjects);
        WriteText(osMID, osMIDText);
    }
    ~MIFPair()
    {
        VUQUnlink(osMIF.c_str());
        VUQUnlink(osMID.c_str());
    }
};

const char *const kOneCharHeader =
    "Version 300\nCharset \"Neutral\"\nDelimiter \",\"\n"
    "Columns 1\n  name Char(10)\nData\n\n";

std::string WktOf(const ZEKFeature *poFeature)
{
    const ZEKGeometry *poGeom = poFeature ? poFeature->GetGeometryRef() : nullptr;
    return poGeom ? poGeom->exportToWkt() : std::string("(none)");
}

}  // namespace

/************************************************************************/
/*                            MIFTextFile                               */
/************************************************************************/

TEST(MitabMIFText, LinesBlanksKeptLineAndRewind)
{
    const std::string osPath = "/vuqmem/mitab_miftext.txt";
    WriteText(osPath, "\t  first\n  \tsecond\nPOINT 1 2\n");

    MIFTextFile oTab(nullptr);
    ASSERT_EQ(oTab.Open(osPath.c_str(), "r"), 0);
    EXPECT_EQ(oTab.Open(osPath.c_str(), "r"), -1);  // already open
    // A tab delimiter keeps leading tabs: only blanks are skipped.
    EXPECT_STREQ(oTab.ReadLine(), "\t  first");
    oTab.SetDelimiter(",");
    EXPECT_STREQ(oTab.ReadLine(), "second");
    EXPECT_STREQ(oTab.GetCurrentLine(), "second");
    oTab.KeepLine("kept");
    EXPECT_STREQ(oTab.GetKeptLine(), "kept");
    oTab.KeepLine(nullptr);
    EXPECT_STREQ(oTab.GetKeptLine(), "");
    EXPECT_TRUE(MIFTextFile::IsFeatureStartLine(oTab.ReadLine()));
    EXPECT_EQ(oTab.ReadLine(), nullptr);
    EXPECT_EQ(oTab.GetCurrentLine(), nullptr);
    ASSERT_EQ(oTab.Rewind(), 0);
    EXPECT_STREQ(oTab.ReadLine(), "first");
    oTab.Close();

    MIFTextFile oWrite(nullptr);
    ASSERT_EQ(oWrite.Open("/vuqmem/mitab_miftext_w.txt", "w"), 0);
    EXPECT_EQ(oWrite.ReadLine(), nullptr);
    EXPECT_EQ(oWrite.GetCurrentLine(), nullptr);
    EXPECT_EQ(oWrite.Rewind(), -1);
    oWrite.Printf("%.15g|%d\n", 1.5, 7);
    oWrite.Close();
    EXPECT_EQ(voxatest::ReadWholeFile("/vuqmem/mitab_miftext_w.txt"), "1.5|7\n");
    MIFTextFile oBad(nullptr);
    EXPECT_EQ(oBad.Open(osPath.c_str(), "x"), -1);
    VUQUnlink(osPath.c_str());
    VUQUnlink("/vuqmem/mitab_miftext_w.txt");
}

TEST(MitabMIFText, FeatureStartWords)
{
    struct Case
    {
        const char *pszLine;
        bool bStart;
    };
    const Case asCases[] = {
        {"Point 1 2", true},     {"  pline", true},      {"REGION 2", true},
        {"RoundRect 0 0 1 1", true}, {"MultiPoint 3", true}, {"collection 2", true},
        {"none", true},          {"Pen (1,2,0)", false}, {"Points 1 2", false},
        {"Polyline 2", false},   {"", false},            {"Symbol (35,0,12)", false},
    };
    for (const auto &sCase : asCases)
        EXPECT_EQ(MIFTextFile::IsFeatureStartLine(sCase.pszLine), sCase.bStart)
            << sCase.pszLine;
}

TEST(MitabMIFText, RecordsHonourQuotesAcrossLines)
{
    const std::string osPath = "/vuqmem/mitab_mid_records.mid";
    WriteText(osPath, "1,\"a,b\",x\n2,\"two\nlines\",\"say \"\"hi\"\"\"\n");
    MIFTextFile oFile(nullptr);
    ASSERT_EQ(oFile.Open(osPath.c_str(), "r"), 0);
    oFile.SetDelimiter(",");
    char **papsz = oFile.ReadRecordTokens();
    ASSERT_EQ(QSLCount(papsz), 3);
    EXPECT_STREQ(papsz[1], "a,b");
    QSLDestroy(papsz);
    papsz = oFile.ReadRecordTokens();
    ASSERT_EQ(QSLCount(papsz), 3);
    EXPECT_STREQ(papsz[1], "two\nlines");
    EXPECT_STREQ(papsz[2], "say \"hi\"");
    QSLDestroy(papsz);
    EXPECT_EQ(oFile.ReadRecordTokens(), nullptr);
    EXPECT_TRUE(oFile.IsAtEnd());
    oFile.Close();
    VUQUnlink(osPath.c_str());
}

TEST(MitabMIFText, OverlongLineEndsReadingWithTheOptionHint)
{
    // The limit is read once per process; the default is one million.
    const std::string osPath = "/vuqmem/mitab_long.txt";
    WriteText(osPath, "short\n" + std::string(1000001, 'x') + "\nafter\n");
    MIFTextFile oFile(nullptr);
    ASSERT_EQ(oFile.Open(osPath.c_str(), "r"), 0);
    EXPECT_STREQ(oFile.ReadLine(), "short");
    Catcher oCatcher;
    EXPECT_EQ(oFile.ReadLine(), nullptr);
    EXPECT_TRUE(oCatcher.Has("You can set the MITAB_MAX_LINE_LENGTH "
                             "configuration option"));
    EXPECT_EQ(oFile.GetCurrentLine(), nullptr);
    oFile.Close();
    VUQUnlink(osPath.c_str());
}

/************************************************************************/
/*                           Object clauses                             */
/************************************************************************/

namespace
{
struct ClauseCase
{
    const char *pszName;
    std::string osObject;
    const char *pszWkt;       // expected geometry, or null for a failure
    const char *pszMessage;   // expected failure text (may be null)
};

/* Reads the one object of a pair (plus a trailing NONE, so that the clause
 * reader's stop at the next object is exercised too). */
std::unique_ptr<TABFeature> ReadOneObject(const std::string &osObject,
                                          Catcher &oCatcher,
                                          const char *pszTransform = nullptr,
                                          bool bSecondToo = true)
{
    std::string osHeader = kOneCharHeader;
    if (pszTransform)
        osHeader = std::string("Version 300\nTransform ") + pszTransform +
                   "\nColumns 1\n  name Char(10)\nData\n";
    MIFPair oPair("clause", osHeader, osObject + "NONE\n", "\"a\"\n\"b\"\n");
    MIFFile oFile;
    if (oFile.Open(oPair.osMIF.c_str(), TABRead) != 0)
        return nullptr;
    // Handed over whole (a copy would drop members that copies do not
    // carry, such as label lines).
    std::unique_ptr<TABFeature> poCopy(
        static_cast<TABFeature *>(oFile.GetFeature(1)));
    if (poCopy && bSecondToo)
    {
        // The object consumed exactly its lines and one MID record.
        TABFeature *poSecond = oFile.GetFeatureRef(2);
        EXPECT_NE(poSecond, nullptr) << osObject;
        if (poSecond)
        {
            EXPECT_STREQ(poSecond->GetFieldAsString(0), "b") << osObject;
        }
        if (poSecond)
        {
            EXPECT_EQ(poSecond->GetFeatureKind(), TABKindNone);
        }
    }
    (void)oCatcher;
    return poCopy;
}
}  // namespace

TEST(MitabMIFClauses, EveryObjectKind)
{
    const ClauseCase asCases[] = {
        {"point", "Point 1 2\n    Symbol (34,255,10)\n", "POINT (1 2)", nullptr},
        {"point no symbol", "POINT 1.5 -2\n", "POINT (1.5 -2)", nullptr},
        {"line", "Line 0 0 10 5\n    Pen (1,2,0)\n", "LINESTRING (0 0,10 5)",
         nullptr},
        {"pline count on next line", "pline\n3\n0 0\n1 1\n2 0\n",
         "LINESTRING (0 0,1 1,2 0)", nullptr},
        {"pline", "Pline 2\n0 0\n1 1\n    Smooth\n", "LINESTRING (0 0,1 1)",
         nullptr},
        {"pline multiple", "PLINE MULTIPLE 2\n  2\n0 0\n1 1\n  3\n5 5\n6 6\n7 5\n",
         "MULTILINESTRING ((0 0,1 1),(5 5,6 6,7 5))", nullptr},
        {"pline multiple counts inline", "Pline Multiple 2 2\n0 0\n1 1\n2\n5 5\n6 6\n",
         "MULTILINESTRING ((0 0,1 1),(5 5,6 6))", nullptr},
        {"pline one vertex", "Pline 1\n0 0\n", nullptr,
         "Invalid number of vertices (1) in PLINE segment."},
        {"pline multiple one vertex",
         "PLINE MULTIPLE 2\n3\n0 0\n1 1\n2 2\n1\n5 5\n", nullptr,
         "Invalid number of vertices (1) in PLINE MULTIPLE segment."},
        {"line of 4 words", "Line 0 0 10\n", nullptr, nullptr},
        {"region with hole",
         "Region 2\n  5\n0 0\n10 0\n10 10\n0 10\n0 0\n  4\n2 2\n4 2\n4 4\n2 2\n",
         "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 2))", nullptr},
        {"region disjoint",
         "Region 2\n  4\n0 0\n1 0\n1 1\n0 0\n  4\n5 5\n6 5\n6 6\n5 5\n",
         "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", nullptr},
        {"region unclosed ring", "Region 1\n3\n0 0\n4 0\n4 4\n    Brush (2,16711680)\n",
         "POLYGON ((0 0,4 0,4 4,0 0))", nullptr},
        {"region of commas", "Region 1\n4\n0,0\n4,0\n4,4\n0,0\n",
         "POLYGON ((0 0,4 0,4 4,0 0))", nullptr},
        {"region no rings", "Region 0\n", "(none)", nullptr},
        {"region too many", "Region 268435456\n", nullptr,
         "Invalid number of sections: 268435456"},
        {"region short ring", "Region 1\n  1\n0 0\n", nullptr,
         "Invalid number of points (1) in REGION segment."},
        {"rect", "Rect 10 4 0 0\n    Pen (1,2,0)\n    Brush (1,0,16777215)\n",
         "POLYGON ((0 0,10 0,10 4,0 4,0 0))", nullptr},
        {"ellipse of 3 words", "Ellipse 0 0\n", nullptr, nullptr},
        {"arc wrong angles", "Arc 0 0 10 10\n0 800\n", nullptr,
         "Wrong start and end angles: 0.000000 800.000000"},
        {"arc of 6 words", "Arc 0 0 10 10 0\n", nullptr, nullptr},
        {"multipoint", "MultiPoint 2\n1 2\n3 4\n    Symbol (35,0,12)\n",
         "MULTIPOINT (1 2,3 4)", nullptr},
        {"multipoint short", "MultiPoint 2\n1 2\n", nullptr, nullptr},
        {"collection",
         "Collection 2\nRegion 1\n4\n0 0\n1 0\n1 1\n0 0\nPline 2\n5 5\n6 6\n",
         "GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)),LINESTRING (5 5,6 6))",
         nullptr},
        {"collection bad part",
         "Collection 2\nRegion 1\n4\n0 0\n1 0\n1 1\n0 0\nPoint 5 5\n", nullptr,
         "expecting one of REGION, PLINE or MULTIPOINT, got: 'Point 5 5'"},
        {"text empty", "Text \"\"\n  0 0 1 1\n", "(none)", nullptr},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        Catcher oCatcher;
        auto poFeature =
            ReadOneObject(sCase.osObject, oCatcher, nullptr, sCase.pszWkt != nullptr);
        if (sCase.pszWkt == nullptr)
        {
            EXPECT_EQ(poFeature, nullptr);
            if (sCase.pszMessage)
            {
                EXPECT_TRUE(oCatcher.Has(sCase.pszMessage))
                    << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg[0]);
            }
            EXPECT_TRUE(oCatcher.Has("Error during reading Geometry."));
            continue;
        }
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(WktOf(poFeature.get()), sCase.pszWkt);
        EXPECT_STREQ(poFeature->GetFieldAsString(0), "a");
    }
}

TEST(MitabMIFClauses, ToolsAndClassSpecifics)
{
    Catcher oCatcher;
    {
        auto poFeature = ReadOneObject(
            "Point 1 2\n    Symbol (34,255,10)\n", oCatcher);
        ASSERT_NE(poFeature, nullptr);
        ASSERT_EQ(poFeature->GetFeatureKind(), TABKindPoint);
        auto *poPoint = static_cast<TABPoint *>(poFeature.get());
        EXPECT_EQ(poPoint->m_sSymbolDef.nSymbolNo, 34);
        EXPECT_EQ(poPoint->m_sSymbolDef.rgbColor, 255);
        EXPECT_EQ(poPoint->m_sSymbolDef.nPointSize, 10);
    }
    {
        auto poFeature = ReadOneObject(
            "Point 1 2\n    Symbol (65,255,14,\"Wingdings\",257,45)\n", oCatcher);
        ASSERT_NE(poFeature, nullptr);
        ASSERT_EQ(poFeature->GetFeatureKind(), TABKindFontPoint);
        auto *poPoint = static_cast<TABFontPoint *>(poFeature.get());
        EXPECT_STREQ(poPoint->GetFontNameRef(), "Wingdings");
        EXPECT_EQ(poPoint->m_sSymbolDef.nSymbolNo, 65);
        EXPECT_DOUBLE_EQ(poPoint->m_dAngle, 45.0);
        EXPECT_EQ(poPoint->GetMIFFontStyle(), 1);
    }
    {
        auto poFeature = ReadOneObject(
            "Point 1 2\n    Symbol (\"pin.bmp\",255,24,3)\n", oCatcher);
        ASSERT_NE(poFeature, nullptr);
        ASSERT_EQ(poFeature->GetFeatureKind(), TABKindCustomPoint);
        auto *poPoint = static_cast<TABCustomPoint *>(poFeature.get());
        EXPECT_STREQ(poPoint->GetFontNameRef(), "pin.bmp");
        EXPECT_EQ(poPoint->m_nCustomStyle, 3);
        EXPECT_EQ(poPoint->m_sSymbolDef.nPointSize, 24);
    }
    {
        auto poFeature = ReadOneObject(
            "Pline 2\n0 0\n1 1\n    Pen (3,5,65280)\n    Smooth\n", oCatcher);
        ASSERT_NE(poFeature, nullptr);
        auto *poLine = static_cast<TABPolyline *>(poFeature.get());
        EXPECT_EQ(poLine->GetMIFPenWidth(), 3);
        EXPECT_EQ(poLine->m_sPenDef.nLinePattern, 5);
        EXPECT_EQ(poLine->m_sPenDef.rgbColor, 65280);
        EXPECT_TRUE(poLine->m_bSmoothed);
    }
    {
        auto poFeature = ReadOneObject(
            "Region 1\n4\n0 0\n4 0\n4 4\n0 0\n    Pen (1,2,0)\n"
            "    Brush (2,16711680)\n    Center 3 1\n",
            oCatcher);
        ASSERT_NE(poFeature, nullptr);
        auto *poRegion = static_cast<TABRegion *>(poFeature.get());
        EXPECT_EQ(poRegion->m_sBrushDef.nFillPattern, 2);
        EXPECT_EQ(poRegion->m_sBrushDef.rgbFGColor, 16711680);
        EXPECT_TRUE(poRegion->m_sBrushDef.bTransparentFill);
        double dX = 0, dY = 0;
        ASSERT_EQ(poRegion->GetCenter(dX, dY), 0);
        EXPECT_EQ(dX, 3);
        EXPECT_EQ(dY, 1);
    }
}

TEST(MitabMIFClauses, RoundRectangleDiameters)
{
    struct Case
    {
        std::string osObject;
        double dExpectedRadius;  // of the stored feature
        double dArcRadiusX, dArcRadiusY;
    };
    const Case asCases[] = {
        {"Roundrect 0 0 10 4 2\n", 1, 1, 1},
        {"Roundrect 0 0 10 4 20\n", 10, 5, 2},
        {"Roundrect 0 0 10 4\n2\n", 1, 1, 1},
        {"Roundrect 0 0 10 4\n    Pen (1,2,0)\n", 0, 0, 0},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osObject);
        Catcher oCatcher;
        auto poFeature = ReadOneObject(sCase.osObject, oCatcher);
        ASSERT_NE(poFeature, nullptr);
        auto *poRect = static_cast<TABRectangle *>(poFeature.get());
        EXPECT_TRUE(poRect->m_bRounded);
        EXPECT_DOUBLE_EQ(poRect->m_dCornerXRadius, sCase.dExpectedRadius);
        ZEKEnvelope sEnv;
        poFeature->GetGeometryRef()->getEnvelope(&sEnv);
        EXPECT_DOUBLE_EQ(sEnv.MinX, 0);
        EXPECT_DOUBLE_EQ(sEnv.MaxX, 10);
        EXPECT_DOUBLE_EQ(sEnv.MaxY, 4);
        const ZEKLinearRing *poRing =
            poFeature->GetGeometryRef()->toPolygon()->getExteriorRing();
        if (sCase.dArcRadiusX == 0)
        {
            EXPECT_EQ(poRing->getNumPoints(), 5);
            continue;
        }
        // The first arc runs around (rx, ry) from angle pi: its first point
        // is (0, ry) and its last (rx, 0).
        EXPECT_NEAR(poRing->getX(0), 0, 1e-9);
        EXPECT_NEAR(poRing->getY(0), sCase.dArcRadiusY, 1e-9);
        EXPECT_NEAR(poRing->getX(45), sCase.dArcRadiusX, 1e-9);
        EXPECT_NEAR(poRing->getY(45), 0, 1e-9);
    }
    // A line after the corners that is not a lone number is a clause line.
    Catcher oCatcher;
    auto poFeature =
        ReadOneObject("Roundrect 0 0 10 4\n    Pen (4,3,255)\n", oCatcher);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(static_cast<TABRectangle *>(poFeature.get())->m_sPenDef.rgbColor,
              255);
}

TEST(MitabMIFClauses, ArcsAndEllipses)
{
    Catcher oCatcher;
    {
        auto poFeature = ReadOneObject("Arc 0 0 10 10\n0 90\n", oCatcher);
        ASSERT_NE(poFeature, nullptr);
        const ZEKLineString *poLine = poFeature->GetGeometryRef()->toLineString();
        // 90 / 2 + 1 = 46 points asked for, around (5, 5) with radius 5.
        EXPECT_EQ(poLine->getNumPoints(), 47);
        EXPECT_NEAR(poLine->getX(0), 10, 1e-9);
        EXPECT_NEAR(poLine->getY(0), 5, 1e-9);
        EXPECT_NEAR(poLine->getX(poLine->getNumPoints() - 1), 5, 1e-9);
        EXPECT_NEAR(poLine->getY(poLine->getNumPoints() - 1), 10, 1e-9);
    }
    {
        auto poFeature = ReadOneObject("Arc 0 0 10 10 350 10\n", oCatcher);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetGeometryRef()->toLineString()->getNumPoints(), 12);
        auto *poArc = static_cast<TABArc *>(poFeature.get());
        EXPECT_EQ(poArc->m_dAngleFrom, 350);
        EXPECT_EQ(poArc->m_dAngleTo, 10);
    }
    {
        // A negative X multiplier mirrors the angles.
        auto poFeature =
            ReadOneObject("Arc 0 0 10 10\n0 90\n", oCatcher, "-1 1 0 0");
        ASSERT_NE(poFeature, nullptr);
        auto *poArc = static_cast<TABArc *>(poFeature.get());
        EXPECT_EQ(poArc->m_dAngleFrom, 360);
        EXPECT_EQ(poArc->m_dAngleTo, 270);
    }
    {
        auto poFeature = ReadOneObject("Ellipse 0 0 10 4\n", oCatcher);
        ASSERT_NE(poFeature, nullptr);
        ZEKEnvelope sEnv;
        poFeature->GetGeometryRef()->getEnvelope(&sEnv);
        // 180 steps around (5, 2) with radii 5 and 2, closed.
        EXPECT_NEAR(sEnv.MinX, 0, 1e-2);
        EXPECT_NEAR(sEnv.MaxX, 10, 1e-9);
        EXPECT_NEAR(sEnv.MinY, 0, 1e-2);
        EXPECT_NEAR(sEnv.MaxY, 4, 1e-2);
        const ZEKLinearRing *poRing =
            poFeature->GetGeometryRef()->toPolygon()->getExteriorRing();
        EXPECT_TRUE(poRing->get_IsClosed());
        EXPECT_GE(poRing->getNumPoints(), 180);
        auto *poEllipse = static_cast<TABEllipse *>(poFeature.get());
        EXPECT_EQ(poEllipse->m_dRadiusX, 5);
        EXPECT_EQ(poEllipse->m_dRadiusY, 2);
    }
}

TEST(MitabMIFClauses, TextObjects)
{
    Catcher oCatcher;
    auto poFeature = ReadOneObject(
        "Text\n    \"two\\nlines\"\n    0 0 4 1\n"
        "    Font (\"Arial\",257,12,255,16777215)\n    Spacing 1.5\n"
        "    Justify Center\n    Label Line Arrow 7 8\n",
        oCatcher);
    ASSERT_NE(poFeature, nullptr);
    ASSERT_EQ(poFeature->GetFeatureKind(), TABKindText);
    auto *poText = static_cast<TABText *>(poFeature.get());
    EXPECT_STREQ(poText->GetTextString(), "two\nlines");
    EXPECT_STREQ(poText->GetFontNameRef(), "Arial");
    EXPECT_EQ(poText->GetTextColor(), 255);
    EXPECT_EQ(poText->GetTextBackColor(), 0xffffff);
    EXPECT_EQ(poText->m_nFontStyle, 0x0201);  // bold and halo, no box
    EXPECT_FALSE(poText->HasTextBackColor());
    EXPECT_EQ(poText->GetLineSpacing(), TABSpacingOneAndHalf);
    EXPECT_EQ(poText->GetTextAlign(), TABAlignCenter);
    EXPECT_EQ(poText->GetLabelLine(), TABLabelLineArrow);
    double dX = 0, dY = 0;
    poText->GetLabelLineEnd(dX, dY);
    EXPECT_EQ(dX, 7);
    EXPECT_EQ(dY, 8);
    // Height 1, angle 0: inserted at the lower left corner.
    EXPECT_EQ(WktOf(poFeature.get()), "POINT (0 0)");
    EXPECT_DOUBLE_EQ(poText->GetTextHeight(), 1.0);
    EXPECT_NEAR(poText->m_dBoxWidth, 4.0, 1e-12);
}

TEST(MitabMIFClauses, TransformAppliesToEveryCoordinate)
{
    // Multipliers 1 (0 read as 1) and 2, displacements 10 and 20.
    Catcher oCatcher;
    auto poFeature =
        ReadOneObject("MultiPoint 2\n1 2\n3 4\n", oCatcher, "0 2 10 20");
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WktOf(poFeature.get()), "MULTIPOINT (11 24,13 28)");
    poFeature = ReadOneObject("Point 1 2\n", oCatcher, "0 2 10 20");
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WktOf(poFeature.get()), "POINT (11 24)");
}

/************************************************************************/
/*                         Header and opening                           */
/************************************************************************/

TEST(MitabMIFHeader, NamesOfThePair)
{
    VUQMkdir("/vuqmem/mitab_names", 0755);
    WriteText("/vuqmem/mitab_names/up.MIF", kOneCharHeader);
    WriteText("/vuqmem/mitab_names/up.MID", "");
    WriteText("/vuqmem/mitab_names/mixed.mif", kOneCharHeader);
    WriteText("/vuqmem/mitab_names/mixed.mid", "");
    struct Case
    {
        const char *pszName;
        int nResult;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"/vuqmem/mitab_names/up.MID", 0, nullptr},
        {"/vuqmem/mitab_names/mixed.Mid", 0, nullptr},
        {".mif", -1, "Open() failed for .mif: invalid filename extension"},
        {"/vuqmem/mitab_names/a.txt", -1, "invalid filename extension"},
        {"/vuqmem/mitab_names/missing.mif", -1, "Unable to open"},
    };
    for (const auto &sCase : asCases)
    {
        Catcher oCatcher;
        MIFFile oFile;
        EXPECT_EQ(oFile.Open(sCase.pszName, TABRead), sCase.nResult)
            << sCase.pszName;
        if (sCase.pszMessage)
        {
            EXPECT_TRUE(oCatcher.Has(sCase.pszMessage)) << sCase.pszName;
        }
        // Probing stays silent.
        MIFFile oProbe;
        Catcher oSilent;
        oProbe.Open(sCase.pszName, TABRead, true);
        EXPECT_TRUE(oSilent.m_aosMsg.empty()) << sCase.pszName;
    }
    MIFFile oFile;
    EXPECT_EQ(oFile.Open("/vuqmem/mitab_names/up.mid", TABReadWrite, true), -1);
    VUQRmdirRecursive("/vuqmem/mitab_names");
}

TEST(MitabMIFHeader, Refusals)
{
    struct Case
    {
        const char *pszName;
        std::string osHeader;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"no columns", "Version 300\nData\n", "COLUMNS keyword not found"},
        {"too few columns", "Columns 2\n  a Char(5)\nData\n",
         "COLUMNS keyword not found"},
        {"bad column", "Columns 1\n  a Blob\nData\n",
         "Failed to parse field definition in file"},
        {"char without width", "Columns 1\n  a Char\nData\n",
         "Failed to parse field definition"},
        {"no data", "Columns 1\n  a Char(5)\n", "DATA keyword not found"},
        {"coordsys too long",
         "CoordSys Earth\n" + std::string(200, ' ') +
             [] {
                 std::string os;
                 for (int i = 0; i < 600; i++)
                     os += "Projection 1, 104 " + std::to_string(i) + "\n";
                 return os;
             }() +
             "Columns 0\nData\n",
         "COORDSYS value too long"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        MIFPair oPair("refusal", sCase.osHeader, "", "");
        Catcher oCatcher;
        MIFFile oFile;
        EXPECT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), -1);
        EXPECT_TRUE(oCatcher.Has(sCase.pszMessage));
        EXPECT_TRUE(oCatcher.Has("Failed parsing header in"));
        // The object was closed and opens again.
        MIFFile oAgain;
        Catcher oSilent;
        EXPECT_EQ(oAgain.Open(oPair.osMIF.c_str(), TABRead, true), -1);
        EXPECT_TRUE(oSilent.m_aosMsg.empty());
    }
    // Too many header lines.
    std::string osMany;
    for (int i = 0; i < 100001; i++)
        osMany += "x\n";
    MIFPair oPair("toomany", osMany, "", "");
    Catcher oCatcher;
    MIFFile oFile;
    EXPECT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), -1);
    EXPECT_TRUE(oCatcher.Has("Too many lines in MIF header"));
}

TEST(MitabMIFHeader, SchemaAndHeaderItems)
{
    MIFPair oPair(
        "schema",
        "VERSION 450\nCharset \"WindowsLatin1\"\nDelimiter \";\"\n"
        "Unique 2\nIndex 1,3\nCoordSys NonEarth Units \"m\"\n"
        "  Bounds (0, 0) (100, 50)\nColumns 9\n"
        "  c Char(0)\n  i Integer\n  s SmallInt\n  d Decimal(0,3)\n"
        "  f Float\n  dt Date\n  l Logical\n  t Time\n  dtt DateTime\n"
        "something else\nData\n\nNONE\n",
        "",
        "\"x\";1;2;3.5;4.25;20240131;T;102030250;20240131102030250\n");
    MIFFile oFile;
    ASSERT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), 0);
    EXPECT_EQ(oFile.GetFileClass(), 4);
    EXPECT_EQ(oFile.GetMIFVersion(), 900);  // raised by the Time fields
    EXPECT_STREQ(oFile.GetCharset(), "WindowsLatin1");
    EXPECT_STREQ(oFile.GetTableName(), "schema");
    ZEKFeatureDefn *poDefn = oFile.GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 9);
    struct Expected
    {
        ZEKFieldType eType;
        TABNativeType eNative;
        int nWidth;
    };
    const Expected asExpected[] = {
        {ZFTString, TABFChar, 254},     {ZFTInteger, TABFInteger, 0},
        {ZFTInteger, TABFSmallInt, 0},  {ZFTReal, TABFDecimal, 20},
        {ZFTReal, TABFFloat, 0},        {ZFTDate, TABFDate, 10},
        {ZFTString, TABFLogical, 1},    {ZFTTime, TABFTime, 9},
        {ZFTDateTime, TABFDateTime, 19},
    };
    for (int i = 0; i < 9; i++)
    {
        EXPECT_EQ(poDefn->GetFieldDefn(i)->GetType(), asExpected[i].eType) << i;
        EXPECT_EQ(oFile.GetNativeFieldType(i), asExpected[i].eNative) << i;
        EXPECT_EQ(poDefn->GetFieldDefn(i)->GetWidth(), asExpected[i].nWidth) << i;
    }
    EXPECT_EQ(poDefn->GetFieldDefn(3)->GetPrecision(), 3);
    EXPECT_TRUE(oFile.IsFieldIndexed(0));
    EXPECT_FALSE(oFile.IsFieldIndexed(1));
    EXPECT_TRUE(oFile.IsFieldIndexed(2));
    EXPECT_TRUE(oFile.IsFieldUnique(1));
    EXPECT_FALSE(oFile.IsFieldUnique(0));
    EXPECT_FALSE(oFile.IsFieldUnique(99));
    EXPECT_EQ(oFile.GetNativeFieldType(99), TABFUnknown);

    // The CoordSys clause spread over two lines, with its Bounds part.
    EXPECT_STREQ(oFile.GetMIFCoordSys(),
                 "NonEarth Units \"m\" Bounds (0, 0) (100, 50)");
    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    ASSERT_EQ(oFile.GetBounds(dXMin, dYMin, dXMax, dYMax, false), 0);
    EXPECT_EQ(dXMax, 100);
    EXPECT_EQ(dYMax, 50);

    std::unique_ptr<ZEKFeature> poFeature(oFile.GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 1);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "x");
    EXPECT_EQ(poFeature->GetFieldAsInteger(1), 1);
    EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble(3), 3.5);
    EXPECT_STREQ(poFeature->GetFieldAsString(5), "2024/01/31");
    EXPECT_STREQ(poFeature->GetFieldAsString(6), "T");
    int nY, nM, nD, nH, nMi, nTZ;
    float fSec;
    ASSERT_TRUE(poFeature->GetFieldAsDateTime(7, &nY, &nM, &nD, &nH, &nMi,
                                              &fSec, &nTZ));
    EXPECT_EQ(nH, 10);
    EXPECT_EQ(nMi, 20);
    EXPECT_NEAR(fSec, 30.25, 1e-4);
    ASSERT_TRUE(poFeature->GetFieldAsDateTime(8, &nY, &nM, &nD, &nH, &nMi,
                                              &fSec, &nTZ));
    EXPECT_EQ(nY, 2024);
    EXPECT_NEAR(fSec, 30.25, 1e-4);
    EXPECT_EQ(oFile.GetNextFeature(), nullptr);
}

TEST(MitabMIFHeader, NoColumnsOrMissingMID)
{
    {
        // Zero columns: no ".mid" is looked for.
        VUQMkdir("/vuqmem/mitab_mif", 0755);
        WriteText("/vuqmem/mitab_mif/zero.mif",
                  "Version 300\nColumns 0\nData\nPoint 1 1\nPoint 2 2\n");
        MIFFile oFile;
        ASSERT_EQ(oFile.Open("/vuqmem/mitab_mif/zero.mif", TABRead), 0);
        EXPECT_EQ(oFile.GetLayerDefn()->GetFieldCount(), 0);
        EXPECT_EQ(oFile.GetFeatureCount(TRUE), 2);
        std::unique_ptr<ZEKFeature> poFeature(oFile.GetFeature(2));
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(WktOf(poFeature.get()), "POINT (2 2)");
        VUQUnlink("/vuqmem/mitab_mif/zero.mif");
    }
    {
        // Declared attributes without a ".mid": features carry no values.
        WriteText("/vuqmem/mitab_mif/nomid.mif",
                  std::string(kOneCharHeader) + "Point 1 1\n");
        MIFFile oFile;
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Keep);
        QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
        ASSERT_EQ(oFile.Open("/vuqmem/mitab_mif/nomid.mif", TABRead), 0);
        QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
        EXPECT_TRUE(oCatcher.Has("is not found, although 1 attributes are "
                                 "declared"));
        std::unique_ptr<ZEKFeature> poFeature(oFile.GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_FALSE(poFeature->IsFieldSet(0));
        VUQUnlink("/vuqmem/mitab_mif/nomid.mif");
    }
}

/************************************************************************/
/*                       Reading by position                            */
/************************************************************************/

TEST(MitabMIFRead, RandomAccessKeepsTheFilesInStep)
{
    std::string osObjects;
    std::string osMID;
    for (int i = 1; i <= 6; i++)
    {
        osObjects += "Point " + std::to_string(i) + " 0\n    Symbol (35,0,12)\n";
        osMID += "\"f" + std::to_string(i) + "\"\n";
    }
    MIFPair oPair("random", kOneCharHeader, osObjects, osMID);
    MIFFile oFile;
    ASSERT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), 0);
    for (int nId : {5, 3, 4, 1, 6, 6, 2})
    {
        TABFeature *poFeature = oFile.GetFeatureRef(nId);
        ASSERT_NE(poFeature, nullptr) << nId;
        EXPECT_EQ(poFeature->GetFID(), nId);
        EXPECT_EQ(poFeature->GetFieldAsString(0), "f" + std::to_string(nId));
        EXPECT_EQ(WktOf(poFeature), "POINT (" + std::to_string(nId) + " 0)");
    }
    for (VIntBig nBad : {VIntBig(0), VIntBig(-1), VIntBig(2147483648LL), VIntBig(7)})
    {
        Catcher oCatcher;
        EXPECT_EQ(oFile.GetFeatureRef(nBad), nullptr);
        EXPECT_TRUE(oCatcher.Has("GetFeatureRef() failed: invalid feature id " +
                                 std::to_string(nBad)))
            << nBad;
    }
    // Sequential reading after the failures still starts at 1.
    oFile.ResetReading();
    int nCount = 0;
    while (std::unique_ptr<ZEKFeature>(oFile.GetNextFeature()))
        nCount++;
    EXPECT_EQ(nCount, 6);
}

TEST(MitabMIFRead, PointSymbolLinesPickTheClass)
{
    struct Case
    {
        const char *pszObject;
        int nKind;  // -1: refused
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"Point 1 2\n    Symbol (35,0,12)\n", TABKindPoint, nullptr},
        {"Point 1 2\n    Symbol (\"a.bmp\",0,12,0)\n", TABKindCustomPoint, nullptr},
        {"Point 1 2\n    Symbol (35,0,12,\"Arial\",0,0)\n", TABKindFontPoint,
         nullptr},
        {"Point 1 2\n    Symbol (35,0,12,\"Arial\",0)\n", -1,
         "GetFeatureRef() failed: invalid symbol line"},
        {"Point 1 2 3\n", -1, "GetFeatureRef() failed: invalid point line: "
                              "'Point 1 2 3'"},
        {"Blob 1 2\n", -1, nullptr},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszObject);
        MIFPair oPair("symbols", std::string(kOneCharHeader) + "NONE\n",
                      sCase.pszObject, "\"a\"\n\"b\"\n");
        MIFFile oFile;
        ASSERT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), 0);
        Catcher oCatcher;
        TABFeature *poFeature = oFile.GetFeatureRef(2);
        if (sCase.nKind < 0)
        {
            EXPECT_EQ(poFeature, nullptr);
            if (sCase.pszMessage)
            {
                EXPECT_TRUE(oCatcher.Has(sCase.pszMessage));
            }
            continue;
        }
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFeatureKind(), sCase.nKind);
        EXPECT_STREQ(poFeature->GetFieldAsString(0), "b");
    }
}

TEST(MitabMIFRead, ReadingGoesOnAfterABadObject)
{
    MIFPair oPair("badmiddle", kOneCharHeader,
                  "Point 1 1\nPline 1\n0 0\n    Pen (1,2,0)\nPoint 3 3\n"
                  "Point 4 4\n    Symbol (1,2)\nPoint 5 5\n",
                  "\"a\"\n\"b\"\n\"c\"\n\"d\"\n\"e\"\n");
    MIFFile oFile;
    ASSERT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), 0);
    for (int nId : {1, 2, 3, 4, 5})
    {
        Catcher oCatcher;
        TABFeature *poFeature = oFile.GetFeatureRef(nId);
        if (nId == 2 || nId == 4)
        {
            EXPECT_EQ(poFeature, nullptr) << nId;
            continue;
        }
        ASSERT_NE(poFeature, nullptr) << nId;
        EXPECT_EQ(WktOf(poFeature), QOXSPrintf("POINT (%d %d)", nId, nId));
        EXPECT_EQ(poFeature->GetFieldAsString(0),
                  std::string(1, static_cast<char>('a' + nId - 1)));
    }
}

TEST(MitabMIFRead, EmptyDataAndTextWithoutString)
{
    {
        MIFPair oPair("empty", kOneCharHeader, "", "");
        MIFFile oFile;
        ASSERT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), 0);
        Catcher oCatcher;
        EXPECT_EQ(oFile.GetFeatureRef(1), nullptr);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(oFile.GetNextFeature(), nullptr);
    }
    {
        MIFPair oPair("emptytext", kOneCharHeader, "Text \"\"\n 0 0 1 1\n",
                      "\"kept\"\n");
        MIFFile oFile;
        ASSERT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), 0);
        std::unique_ptr<ZEKFeature> poFeature(oFile.GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetGeometryRef(), nullptr);
        EXPECT_STREQ(poFeature->GetFieldAsString(0), "kept");
    }
}

TEST(MitabMIFRead, PreScanCountsAndExtent)
{
    MIFPair oPair(
        "prescan",
        "Version 300\nTransform 0 2 10 20\nColumns 1\n  a Integer\nData\n",
        "Point 1 1\nLine 0 0 2 3\nPline 2\n-1 -1\n.5 4\nRegion 1\n3\n0 0\n1 0\n"
        "1 1\nText \"t\"\n 0 0 1 1\nNONE\n",
        "1\n2\n3\n4\n5\n6\n");
    MIFFile oFile;
    ASSERT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), 0);
    ZEKEnvelope sEnv;
    EXPECT_EQ(oFile.GetExtent(&sEnv, FALSE), ZEKERR_FAILURE);
    EXPECT_EQ(oFile.GetFeatureCount(FALSE), -1);
    EXPECT_FALSE(oFile.TestCapability("FastFeatureCount"));
    int nPoints, nLines, nRegions, nTexts;
    EXPECT_EQ(oFile.GetFeatureCountByType(nPoints, nLines, nRegions, nTexts,
                                          false),
              -1);
    double dXMin, dYMin, dXMax, dYMax;
    // No Bounds in a CoordSys: even a forced call fails, but pre-scans.
    EXPECT_EQ(oFile.GetBounds(dXMin, dYMin, dXMax, dYMax, true), -1);
    EXPECT_TRUE(oFile.TestCapability("FastFeatureCount"));
    EXPECT_TRUE(oFile.TestCapability("fastgetextent"));
    EXPECT_EQ(oFile.GetFeatureCount(FALSE), 6);
    ASSERT_EQ(oFile.GetExtent(&sEnv, FALSE), ZEKERR_NONE);
    EXPECT_DOUBLE_EQ(sEnv.MinX, 9);
    EXPECT_DOUBLE_EQ(sEnv.MaxX, 12);
    EXPECT_DOUBLE_EQ(sEnv.MinY, 18);
    EXPECT_DOUBLE_EQ(sEnv.MaxY, 28);
    ASSERT_EQ(oFile.GetFeatureCountByType(nPoints, nLines, nRegions, nTexts,
                                          false),
              0);
    EXPECT_EQ(nPoints, 1);
    EXPECT_EQ(nLines, 2);
    EXPECT_EQ(nRegions, 1);
    EXPECT_EQ(nTexts, 1);
    // Reading still starts at the first object after the pre-scan.
    std::unique_ptr<ZEKFeature> poFeature(oFile.GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WktOf(poFeature.get()), "POINT (11 22)");
    // A filter makes the count generic.
    oFile.SetAttributeFilter("a > 4");
    EXPECT_EQ(oFile.GetFeatureCount(TRUE), 2);

    MIFPair oNone("nocoords", kOneCharHeader, "NONE\nNONE\n", "\"a\"\n\"b\"\n");
    MIFFile oEmpty;
    ASSERT_EQ(oEmpty.Open(oNone.osMIF.c_str(), TABRead), 0);
    EXPECT_EQ(oEmpty.GetExtent(&sEnv, TRUE), ZEKERR_FAILURE);
    EXPECT_EQ(oEmpty.GetFeatureCount(TRUE), 2);
}

TEST(MitabMIFRead, MIDValues)
{
    MIFPair oPair(
        "midvalues",
        "Version 900\nDelimiter \",\"\nColumns 3\n  s Char(20)\n  d Date\n"
        "  t Time\nData\n",
        "NONE\nNONE\nNONE\nNONE\n",
        "\"She said \"\"hi\"\"\",,\n\"x\",2024013,12\n\"y\",20240101,102030250,extra\n"
        "\"short\"\n");
    MIFFile oFile;
    ASSERT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), 0);
    TABFeature *poFeature = oFile.GetFeatureRef(1);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "She said \"hi\"");
    EXPECT_FALSE(poFeature->IsFieldSet(1));
    poFeature = oFile.GetFeatureRef(2);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_FALSE(poFeature->IsFieldSet(1));  // 7 characters
    EXPECT_FALSE(poFeature->IsFieldSet(2));
    poFeature = oFile.GetFeatureRef(3);  // an extra value is accepted
    ASSERT_NE(poFeature, nullptr);
    EXPECT_TRUE(poFeature->IsFieldSet(2));
    Catcher oCatcher;
    EXPECT_EQ(oFile.GetFeatureRef(4), nullptr);  // too few values
    EXPECT_TRUE(oCatcher.Has("Error during reading Record."));

    // One string field: an empty line is one empty value.
    MIFPair oOne("midone", kOneCharHeader, "NONE\n", "\n");
    MIFFile oOneFile;
    ASSERT_EQ(oOneFile.Open(oOne.osMIF.c_str(), TABRead), 0);
    poFeature = oOneFile.GetFeatureRef(1);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "");
}

TEST(MitabMIFRead, CharsetRecodesNamesValuesAndText)
{
    // "caf\xe9" in Latin-1.
    MIFPair oPair("latin1",
                  "Version 300\nCharset \"WindowsLatin1\"\nColumns 1\n"
                  "  caf\xe9 Char(10)\nData\n",
                  "Text \"caf\xe9\"\n 0 0 1 1\n", "\"caf\xe9\"\n");
    MIFFile oFile;
    ASSERT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), 0);
    EXPECT_STREQ(oFile.GetLayerDefn()->GetFieldDefn(0)->GetNameRef(),
                 "caf\xc3\xa9");
    EXPECT_TRUE(oFile.TestCapability("StringsAsUTF8"));
    TABFeature *poFeature = oFile.GetFeatureRef(1);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "caf\xc3\xa9");
    EXPECT_STREQ(static_cast<TABText *>(poFeature)->GetTextString(),
                 "caf\xc3\xa9");
}

/************************************************************************/
/*                               Writing                                */
/************************************************************************/

TEST(MitabMIFWrite, HeaderLines)
{
    struct Case
    {
        const char *pszName;
        TABNativeType eType;
        int nWidth;
        const char *pszExpectedStart;
    };
    const Case asCases[] = {
        {"a", TABFChar, 10,
         "Version 300\nCharset \"Neutral\"\nDelimiter \",\"\nColumns 1\n"
         "  a Char(10)\nData\n\n"},
        {"d", TABFDate, 0, "Version 450\n"},
        {"t", TABFTime, 0, "Version 900\n"},
        {"dt", TABFDateTime, 0, "Version 900\n"},
        {"w", TABFChar, 300, "Version 300\nCharset \"Neutral\"\nDelimiter "
                             "\",\"\nColumns 1\n  w Char(254)\n"},
        {"#id 2", TABFInteger, 0, "Version 300\nCharset \"Neutral\"\nDelimiter "
                                  "\",\"\nColumns 1\n  _id_2 Integer\n"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath = "/vuqmem/mitab_hdr.mif";
        {
            MIFFile oFile;
            ASSERT_EQ(oFile.Open(osPath.c_str(), TABWrite), 0);
            Catcher oCatcher;
            ASSERT_EQ(oFile.AddFieldNative(sCase.pszName, sCase.eType,
                                           sCase.nWidth),
                      0);
            if (sCase.nWidth > 254)
            {
                EXPECT_TRUE(oCatcher.Has("Invalid size (300) for field 'w'"));
            }
            ASSERT_EQ(oFile.Close(), 0);
        }
        const std::string osText = voxatest::ReadWholeFile(osPath);
        EXPECT_EQ(osText.substr(0, strlen(sCase.pszExpectedStart)),
                  sCase.pszExpectedStart)
            << osText;
    }

    // Tab delimiter, unique and indexed fields, CoordSys with bounds.
    const std::string osPath = "/vuqmem/mitab_hdr2.mif";
    {
        MIFFile oFile;
        ASSERT_EQ(oFile.Open(osPath.c_str(), TABWrite), 0);
        ASSERT_EQ(oFile.AddFieldNative("a", TABFInteger, 0, 0, false, true), 0);
        ASSERT_EQ(oFile.AddFieldNative("b", TABFDecimal, 12, 3), 0);
        ASSERT_EQ(oFile.AddFieldNative("c", TABFLogical), 0);
        {
            Catcher oLaundered;
            ASSERT_EQ(oFile.AddFieldNative(std::string(40, 'n').c_str(),
                                           TABFFloat),
                      0);
            EXPECT_TRUE(oLaundered.Has("Normalized/laundered field name"));
        }
        EXPECT_EQ(oFile.SetFieldIndexed(1), 0);
        EXPECT_EQ(oFile.SetFieldIndexed(2), 0);
        EXPECT_EQ(oFile.SetFieldIndexed(9), -1);
        EXPECT_EQ(oFile.SetMIFCoordSys("CoordSys NonEarth Units \"m\" "
                                       "Bounds (1, 2) (3, 4)"),
                  1);
        EXPECT_STREQ(oFile.GetMIFCoordSys(), "NonEarth Units \"m\"");
        EXPECT_EQ(oFile.SetBounds(0, 0, 10, 20), 0);
        ASSERT_EQ(oFile.WriteMIFHeader(), 0);
        // The schema is fixed once the header is out.
        Catcher oCatcher;
        EXPECT_EQ(oFile.AddFieldNative("late", TABFChar, 5), -1);
        EXPECT_TRUE(oCatcher.Has("AddFieldNative() must be called after "
                                 "opening a new dataset"));
        EXPECT_EQ(oFile.SetFeatureDefn(oFile.GetLayerDefn()), -1);
    }
    EXPECT_EQ(voxatest::ReadWholeFile(osPath),
              "Version 300\nCharset \"Neutral\"\nDelimiter \",\"\nUnique 1\n"
              "Index  2,3\nCoordSys NonEarth Units \"m\" Bounds (0, 0) (10, 20)\n"
              "Columns 4\n  a Integer\n  b Decimal(12,3)\n  c Logical\n"
              "  nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn Float\nData\n\n");
    VUQUnlink(osPath.c_str());
    VUQUnlink("/vuqmem/mitab_hdr2.mid");
    VUQUnlink("/vuqmem/mitab_hdr.mif");
    VUQUnlink("/vuqmem/mitab_hdr.mid");
}

TEST(MitabMIFWrite, WriteRefusals)
{
    const std::string osPath = "/vuqmem/mitab_nofields.mif";
    {
        MIFFile oFile;
        ASSERT_EQ(oFile.Open(osPath.c_str(), TABWrite), 0);
        TABPoint oPoint(oFile.GetLayerDefn());
        oPoint.SetGeometry(std::make_unique<ZEKPoint>(1, 2).get());
        Catcher oCatcher;
        EXPECT_EQ(oFile.CreateFeature(&oPoint), ZEKERR_FAILURE);
        EXPECT_TRUE(oCatcher.Has("must contain at least 1 attribute field."));
        EXPECT_EQ(oFile.GetNextFeatureId(0), -1);
        EXPECT_EQ(oFile.GetFeatureRef(1), nullptr);
        EXPECT_TRUE(oCatcher.Has("GetFeatureRef() can be used only with Read "
                                 "access."));
        oFile.Close();
    }
    EXPECT_EQ(voxatest::ReadWholeFile(osPath), "");

    MIFPair oPair("readonly", kOneCharHeader, "NONE\n", "\"a\"\n");
    MIFFile oRead;
    ASSERT_EQ(oRead.Open(oPair.osMIF.c_str(), TABRead), 0);
    TABFeature oNone(oRead.GetLayerDefn());
    Catcher oCatcher;
    EXPECT_EQ(oRead.CreateFeature(&oNone), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(oRead.SetBounds(0, 0, 1, 1), -1);
    EXPECT_EQ(oRead.WriteMIFHeader(), -1);
    EXPECT_TRUE(oCatcher.Has("CreateFeature() can be used only with Write "
                             "access."));
    EXPECT_EQ(oRead.Open(oPair.osMIF.c_str(), TABRead), -1);
    EXPECT_TRUE(oCatcher.Has("object already contains an open file"));
    VUQUnlink(osPath.c_str());
    VUQUnlink("/vuqmem/mitab_nofields.mid");
}

namespace
{
/* An independent reader of the interchange format: prints, per object, its
 * geometry as WKT (shapely) and its MID values as JSON. */
const char *const kPyMIFReader = R"PY(
import csv, io, json, sys
from shapely.geometry import Point, LineString, MultiLineString, Polygon, MultiPoint, GeometryCollection
from shapely.ops import unary_union

def read_pair(mif_path, mid_path):
    lines = open(mif_path, encoding='latin-1').read().split('\n')
    i = 0
    delim = '\t'
    ncols = 0
    while i < len(lines):
        l = lines[i].strip()
        i += 1
        u = l.upper()
        if u.startswith('DELIMITER'):
            delim = l.split(None, 1)[1].strip().strip('"')
        elif u.startswith('COLUMNS'):
            ncols = int(l.split()[1])
            i += ncols
        elif u.startswith('DATA'):
            break
    geoms = []
    def words(s):
        return s.replace(',', ' ').split()
    while i < len(lines):
        l = lines[i].strip()
        i += 1
        if not l:
            continue
        w = l.split()
        k = w[0].upper()
        if k == 'NONE':
            geoms.append(None)
        elif k == 'POINT':
            geoms.append(Point(float(w[1]), float(w[2])))
        elif k == 'LINE':
            geoms.append(LineString([(float(w[1]), float(w[2])), (float(w[3]), float(w[4]))]))
        elif k == 'PLINE':
            if len(w) > 1 and w[1].upper() == 'MULTIPLE':
                parts = []
                for _ in range(int(w[2])):
                    n = int(lines[i].strip()); i += 1
                    pts = [tuple(map(float, lines[i + j].split())) for j in range(n)]
                    i += n
                    parts.append(pts)
                geoms.append(MultiLineString(parts))
            else:
                n = int(w[1])
                pts = [tuple(map(float, lines[i + j].split())) for j in range(n)]
                i += n
                geoms.append(LineString(pts))
        elif k == 'REGION':
            rings = []
            for _ in range(int(w[1])):
                n = int(lines[i].strip()); i += 1
                rings.append([tuple(map(float, words(lines[i + j]))) for j in range(n)])
                i += n
            # MapInfo regions: even-odd over all rings.
            g = None
            for r in rings:
                p = Polygon(r)
                g = p if g is None else g.symmetric_difference(p)
            geoms.append(g)
        elif k == 'MULTIPOINT':
            n = int(w[1])
            pts = [tuple(map(float, lines[i + j].split())) for j in range(n)]
            i += n
            geoms.append(MultiPoint(pts))
        elif k in ('PEN', 'BRUSH', 'SYMBOL', 'SMOOTH', 'CENTER', 'FONT'):
            continue
        else:
            raise SystemExit('unexpected line: ' + l)
    recs = list(csv.reader(io.open(mid_path, encoding='latin-1', newline=''), delimiter=delim))
    return geoms, recs

geoms, recs = read_pair(sys.argv[1], sys.argv[2])
from shapely import wkt
expected = json.load(open(sys.argv[3]))
assert len(geoms) == len(expected), (len(geoms), len(expected))
assert len(recs) == len(expected), (len(recs), len(expected))
for g, r, e in zip(geoms, recs, expected):
    if e['wkt'] is None:
        assert g is None, g
    else:
        eg = wkt.loads(e['wkt'])
        assert g.equals(eg), (g.wkt, eg.wkt)
    assert r == e['values'], (r, e['values'])
print('OK', len(geoms))
)PY";

std::string JsonEscape(const std::string &os)
{
    std::string osOut;
    for (char c : os)
    {
        if (c == '"' || c == '\\')
        {
            osOut += '\\';
            osOut += c;
        }
        else if (c == '\n')
            osOut += "\\n";
        else
            osOut += c;
    }
    return osOut;
}
}  // namespace

TEST(MitabMIFWrite, RoundTripAndPythonReader)
{
    voxatest::ScratchDir oDir("mitab_mifwrite");
    ASSERT_FALSE(oDir.Dir().empty());
    const std::string osPath = oDir / "out.mif";

    struct Object
    {
        const char *pszWkt;  // null: no geometry
        const char *pszName;
        int nCount;
    };
    const Object asObjects[] = {
        {"POINT (1.5 2.25)", "plain", 1},
        {"LINESTRING (0 0,10 5)", "She said \"hi\"", 2},
        {"LINESTRING (0 0,1 1,2 0,3 3)", "a,b", 3},
        {"MULTILINESTRING ((0 0,1 1),(5 5,6 6,7 5))", "", 4},
        {"POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 2))", "hole", 5},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", "multi", 6},
        {nullptr, "nothing", 7},
        {"POINT (0.1 0.0000001)", "tiny", 8},
    };
    {
        MIFFile oFile;
        ASSERT_EQ(oFile.Open(osPath.c_str(), TABWrite), 0);
        ZEKFieldDefn oName("name", ZFTString);
        ZEKFieldDefn oCount("count", ZFTInteger);
        ASSERT_EQ(oFile.CreateField(&oName), ZEKERR_NONE);
        ASSERT_EQ(oFile.CreateField(&oCount), ZEKERR_NONE);
        int nExpectedId = 1;
        for (const auto &sObject : asObjects)
        {
            ZEKFeature oFeature(oFile.GetLayerDefn());
            if (sObject.pszWkt)
            {
                ZEKGeometry *poGeom = nullptr;
                ASSERT_EQ(ZEKGeometryFactory::createFromWkt(sObject.pszWkt,
                                                            nullptr, &poGeom),
                          ZEKERR_NONE);
                oFeature.SetGeometryDirectly(poGeom);
            }
            oFeature.SetField(0, sObject.pszName);
            oFeature.SetField(1, sObject.nCount);
            ASSERT_EQ(oFile.CreateFeature(&oFeature), ZEKERR_NONE);
            EXPECT_EQ(oFeature.GetFID(), nExpectedId++);
        }
        oFile.Close();
    }

    // The Line form for two vertices, the Pline form otherwise.
    const std::string osText = voxatest::ReadWholeFile(osPath);
    EXPECT_NE(osText.find("\nLine 0 0 10 5\n"), std::string::npos) << osText;
    EXPECT_NE(osText.find("\nPline 4\n"), std::string::npos);
    EXPECT_NE(osText.find("\nPLINE MULTIPLE 2\n  2\n"), std::string::npos);
    EXPECT_NE(osText.find("\nRegion 2\n  5\n"), std::string::npos);
    EXPECT_NE(voxatest::ReadWholeFile(oDir / "out.mid")
                  .find("\"She said \"\"hi\"\"\",2\n"),
              std::string::npos);

    // Read back: same ids, geometries and values.
    {
        MIFFile oFile;
        ASSERT_EQ(oFile.Open(osPath.c_str(), TABRead), 0);
        int nId = 0;
        for (const auto &sObject : asObjects)
        {
            nId++;
            std::unique_ptr<ZEKFeature> poFeature(oFile.GetNextFeature());
            ASSERT_NE(poFeature, nullptr);
            EXPECT_EQ(poFeature->GetFID(), nId);
            EXPECT_EQ(WktOf(poFeature.get()),
                      sObject.pszWkt ? sObject.pszWkt : "(none)");
            EXPECT_STREQ(poFeature->GetFieldAsString(0), sObject.pszName);
            EXPECT_EQ(poFeature->GetFieldAsInteger(1), sObject.nCount);
        }
        EXPECT_EQ(oFile.GetNextFeature(), nullptr);
    }

    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    std::string osExpected = "[";
    for (const auto &sObject : asObjects)
    {
        if (osExpected.size() > 1)
            osExpected += ",";
        osExpected += std::string("{\"wkt\":") +
                      (sObject.pszWkt ? "\"" + std::string(sObject.pszWkt) + "\""
                                      : std::string("null")) +
                      ",\"values\":[\"" + JsonEscape(sObject.pszName) +
                      "\",\"" + std::to_string(sObject.nCount) + "\"]}";
    }
    osExpected += "]";
    WriteText(oDir / "expected.json", osExpected);
    WriteText(oDir / "reader.py", kPyMIFReader);
    std::string osOut;
    const std::string osScript =
        std::string("import sys\nsys.argv = ['x', '") + osPath + "', '" +
        (oDir / "out.mid") + "', '" + (oDir / "expected.json") + "']\n" +
        "exec(open('" + (oDir / "reader.py") + "').read())\n";
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    EXPECT_EQ(osOut, "OK 8\n");
}

TEST(MitabMIFWrite, EveryClassRoundTrips)
{
    const std::string osPath = "/vuqmem/mitab_classes.mif";
    ZEKFeatureDefn *poDefn = nullptr;
    {
        MIFFile oFile;
        ASSERT_EQ(oFile.Open(osPath.c_str(), TABWrite, false, "WindowsLatin1"), 0);
        ASSERT_EQ(oFile.AddFieldNative("n", TABFChar, 10), 0);
        ASSERT_EQ(oFile.AddFieldNative("d", TABFDate), 0);
        ASSERT_EQ(oFile.AddFieldNative("t", TABFTime), 0);
        poDefn = oFile.GetLayerDefn();

        TABFontPoint oFont(poDefn);
        oFont.SetGeometry(std::make_unique<ZEKPoint>(1, 2).get());
        oFont.SetFontName("Wingdings");
        oFont.m_sSymbolDef.nSymbolNo = 70;
        oFont.SetSymbolAngle(30);
        oFont.SetField(0, "caf\xc3\xa9");
        oFont.SetField(1, 2024, 1, 31);
        oFont.SetField(2, 0, 0, 0, 10, 20, 30.25f);
        ASSERT_EQ(oFile.CreateFeature(&oFont), ZEKERR_NONE);

        TABCustomPoint oCustom(poDefn);
        oCustom.SetGeometry(std::make_unique<ZEKPoint>(3, 4).get());
        oCustom.SetFontName("pin.bmp");
        oCustom.m_nCustomStyle = 2;
        ASSERT_EQ(oFile.CreateFeature(&oCustom), ZEKERR_NONE);

        TABRectangle oRect(poDefn);
        ZEKGeometry *poGeom = nullptr;
        ZEKGeometryFactory::createFromWkt("POLYGON ((0 0,10 0,10 4,0 4,0 0))",
                                          nullptr, &poGeom);
        oRect.SetGeometryDirectly(poGeom);
        oRect.m_bRounded = true;
        oRect.m_dCornerXRadius = oRect.m_dCornerYRadius = 1;
        oRect.m_sBrushDef.nFillPattern = 2;
        oRect.m_sBrushDef.rgbBGColor = 255;
        ASSERT_EQ(oFile.CreateFeature(&oRect), ZEKERR_NONE);

        TABEllipse oEllipse(poDefn);
        oEllipse.SetGeometry(std::make_unique<ZEKPoint>(5, 5).get());
        ASSERT_EQ(oFile.CreateFeature(&oEllipse), ZEKERR_NONE);

        TABArc oArc(poDefn);
        oArc.m_dLabelX = 5;
        oArc.m_dLabelY = 5;
        oArc.m_dRadiusX = 5;
        oArc.m_dRadiusY = 5;
        oArc.m_dAngleFrom = 0;
        oArc.m_dAngleTo = 90;
        ASSERT_EQ(oFile.CreateFeature(&oArc), ZEKERR_NONE);

        TABText oText(poDefn);
        oText.SetGeometry(std::make_unique<ZEKPoint>(0, 0).get());
        oText.SetTextString("two\nlines");
        oText.SetMBR(0, 0, 4, 1);
        oText.SetFontName("Arial");
        oText.SetTextColor(255);
        oText.SetMIFFontStyle(1, true);
        oText.SetTextAlign(TABAlignRight);
        oText.SetLineSpacing(TABSpacingDouble);
        oText.SetLabelLine(TABLabelLineSimple);
        oText.SetLabelLineEnd(7, 8);
        ASSERT_EQ(oFile.CreateFeature(&oText), ZEKERR_NONE);

        TABMultiPoint oMulti(poDefn);
        ZEKGeometryFactory::createFromWkt("MULTIPOINT (1 2,3 4)", nullptr,
                                          &poGeom);
        oMulti.SetGeometryDirectly(poGeom);
        ASSERT_EQ(oFile.CreateFeature(&oMulti), ZEKERR_NONE);

        TABCollection oColl(poDefn);
        auto *poRegion = new TABRegion(poDefn);
        ZEKGeometryFactory::createFromWkt("POLYGON ((0 0,1 0,1 1,0 0))", nullptr,
                                          &poGeom);
        poRegion->SetGeometryDirectly(poGeom);
        oColl.SetRegionDirectly(poRegion);
        auto *poLine = new TABPolyline(poDefn);
        ZEKGeometryFactory::createFromWkt("LINESTRING (5 5,6 6)", nullptr,
                                          &poGeom);
        poLine->SetGeometryDirectly(poGeom);
        oColl.SetPolylineDirectly(poLine);
        ASSERT_EQ(oFile.CreateFeature(&oColl), ZEKERR_NONE);

        // Geometry refusals name the class.
        Catcher oCatcher;
        TABPolyline oBadLine(poDefn);
        oBadLine.SetGeometry(std::make_unique<ZEKPoint>(0, 0).get());
        EXPECT_EQ(oFile.CreateFeature(&oBadLine), ZEKERR_FAILURE);
        EXPECT_TRUE(oCatcher.Has("TABPolyline: Missing or Invalid Geometry!"));
        EXPECT_TRUE(oCatcher.Has("Failed writing geometry for feature id 9"));
        TABMultiPoint oEmptyMulti(poDefn);
        EXPECT_EQ(oFile.CreateFeature(&oEmptyMulti), ZEKERR_FAILURE);
        EXPECT_TRUE(oCatcher.Has("TABMultiPoint: Missing or Invalid Geometry!"));
        oFile.Close();
    }

    const std::string osText = voxatest::ReadWholeFile(osPath);
    EXPECT_NE(osText.find("Charset \"WindowsLatin1\""), std::string::npos);
    EXPECT_NE(osText.find("    Symbol (70,0,12,\"Wingdings\",0,30)\n"),
              std::string::npos)
        << osText;
    EXPECT_NE(osText.find("    Symbol (\"pin.bmp\",0,12,2)\n"), std::string::npos);
    EXPECT_NE(osText.find("Roundrect 0 0 10 4 2\n    Pen (1,2,0)\n"
                          "    Brush (2,0,255)\n"),
              std::string::npos);
    EXPECT_NE(osText.find("Ellipse 5 5 5 5\n"), std::string::npos);
    EXPECT_NE(osText.find("Arc 0 0 10 10\n  0 90\n"), std::string::npos);
    EXPECT_NE(osText.find("Text \"two\\nlines\"\n    0 0 4 1\n"
                          "    Font (\"Arial\",1,0,255,16777215)\n"
                          "    Spacing 2.0\n    Justify Right\n"
                          "    Label Line Simple 7 8 \n"),
              std::string::npos)
        << osText;
    EXPECT_NE(osText.find("COLLECTION 2\nRegion 1\n"), std::string::npos);
    EXPECT_EQ(voxatest::ReadWholeFile("/vuqmem/mitab_classes.mid")
                  .substr(0, 31),
              "\"caf\xe9\",20240131,102030250\n\"\",,\n");

    MIFFile oFile;
    ASSERT_EQ(oFile.Open(osPath.c_str(), TABRead), 0);
    const int anKinds[] = {TABKindFontPoint, TABKindCustomPoint,
                           TABKindRectangle, TABKindEllipse,
                           TABKindArc,       TABKindText,
                           TABKindMultiPoint, TABKindCollection};
    for (int i = 0; i < 8; i++)
    {
        TABFeature *poFeature = oFile.GetFeatureRef(i + 1);
        ASSERT_NE(poFeature, nullptr) << i;
        EXPECT_EQ(poFeature->GetFeatureKind(), anKinds[i]) << i;
        if (i == 0)
        {
            EXPECT_STREQ(poFeature->GetFieldAsString(0), "caf\xc3\xa9");
            EXPECT_STREQ(poFeature->GetFieldAsString(2), "10:20:30.250");
        }
        if (i == 5)
        {
            EXPECT_STREQ(static_cast<TABText *>(poFeature)->GetTextString(),
                         "two\nlines");
        }
    }
    VUQUnlink(osPath.c_str());
    VUQUnlink("/vuqmem/mitab_classes.mid");
}

/************************************************************************/
/*                    Coordinate systems of the pair                    */
/************************************************************************/

TEST(MitabMIFCoordSys, ReadAndWrittenThroughTheClause)
{
    MIFPair oPair("crs",
                  "Version 300\nCoordSys Earth Projection 1, 104\nColumns 1\n"
                  "  a Integer\nData\n",
                  "Point 1 2\n", "1\n");
    {
        MIFFile oFile;
        ASSERT_EQ(oFile.Open(oPair.osMIF.c_str(), TABRead), 0);
        ZEKSpatialReference *poSRS = oFile.GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_TRUE(poSRS->IsGeographic());
        EXPECT_EQ(oFile.GetSpatialRef(), poSRS);  // built once, kept
        std::unique_ptr<ZEKFeature> poFeature(oFile.GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetGeometryRef()->getSpatialReference(), poSRS);
    }

    const std::string osPath = "/vuqmem/mitab_crs_out.mif";
    {
        MIFFile oFile;
        ASSERT_EQ(oFile.Open(osPath.c_str(), TABWrite), 0);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(4326);
        EXPECT_EQ(oFile.SetSpatialRef(&oSRS), 1);
        ASSERT_EQ(oFile.AddFieldNative("a", TABFInteger), 0);
        oFile.Close();
    }
    const std::string osText = voxatest::ReadWholeFile(osPath);
    EXPECT_NE(osText.find("\nCoordSys Earth Projection 1, 104\n"),
              std::string::npos)
        << osText;
    VUQUnlink(osPath.c_str());
    VUQUnlink("/vuqmem/mitab_crs_out.mid");
}

/************************************************************************/
/*                          Default bounds                              */
/************************************************************************/

namespace
{
TABProjInfo UTM13Record()
{
    TABProjInfo sProj;
    sProj.nProjId = 8;
    sProj.nEllipsoidId = 28;
    sProj.nUnitsId = 7;
    sProj.adProjParams[0] = -105;
    sProj.adProjParams[2] = 0.9996;
    sProj.adProjParams[3] = 500000;
    return sProj;
}

/* Scoped MITAB_BOUNDS_FILE. */
struct BoundsOption
{
    explicit BoundsOption(const std::string &osPath)
    {
        QOXSetConfigOption("MITAB_BOUNDS_FILE", osPath.c_str());
    }
    ~BoundsOption()
    {
        QOXSetConfigOption("MITAB_BOUNDS_FILE", nullptr);
        MITABClearBoundsTable();
    }
};
}  // namespace

TEST(MitabBounds, BuiltinRows)
{
    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    TABProjInfo sProj;
    sProj.nProjId = 1;
    sProj.nEllipsoidId = 33;
    sProj.nUnitsId = 3;
    ASSERT_TRUE(MITABFindDefaultBounds(&sProj, &dXMin, &dYMin, &dXMax, &dYMax));
    EXPECT_EQ(dXMin, -1000);
    EXPECT_EQ(dYMax, 1000);

    sProj = UTM13Record();
    ASSERT_TRUE(MITABFindDefaultBounds(&sProj, &dXMin, &dYMin, &dXMax, &dYMax));
    EXPECT_DOUBLE_EQ(dXMin, -7745844.29597412);
    EXPECT_DOUBLE_EQ(dYMax, 9997964.94323674);
    // Within the second pass's tolerance only.
    sProj.adProjParams[2] = 0.9996 + 1e-9;
    EXPECT_TRUE(MITABFindDefaultBounds(&sProj, &dXMin, &dYMin, &dXMax, &dYMax));
    sProj.adProjParams[2] = 0.9996 + 1e-5;
    EXPECT_FALSE(MITABFindDefaultBounds(&sProj, &dXMin, &dYMin, &dXMax, &dYMax));
    // The datum is matched by its parameters.
    sProj = UTM13Record();
    sProj.dDatumShiftX = 5;
    EXPECT_FALSE(MITABFindDefaultBounds(&sProj, &dXMin, &dYMin, &dXMax, &dYMax));
    // The user table only: nothing without a file.
    sProj = UTM13Record();
    EXPECT_FALSE(
        MITABFindDefaultBounds(&sProj, &dXMin, &dYMin, &dXMax, &dYMax, true));
}

TEST(MitabBounds, UserTableFromTheOptionFile)
{
    voxatest::ScratchDir oDir("mitab_bounds");
    ASSERT_FALSE(oDir.Dir().empty());
    const std::string osPath = oDir / "bounds.txt";
    const std::string osUTM =
        "CoordSys Earth Projection 8, 33, \"m\", -105, 0, 0.9996, 500000, 0";
    WriteText(osPath,
              "# comment line that is long enough\n"
              "short\n"
              "Source = " + osUTM + "\n"
              "Destination = CoordSys Earth Projection 8, 33, \"m\", -105, 0, "
              "0.9996, 600000, 0 Bounds (-1, -2) (3, 4)\n"
              "CoordSys Earth Projection 1, 104 Bounds (-10, -20) (30, 40)\n"
              "CoordSys Earth Projection 3, 33, \"m\", 0, 0, 1, 2, 0, 0\n"
              "Source = " + osUTM + " Bounds (0, 0) (1, 1)\n"
              "Destination = " + osUTM + " Bounds (5, 5) (6, 6)\n"
              "Source = " + osUTM + "\n"
              "Not a destination line at all\n"
              "CoordSys Earth Projection 1, 104 Bounds (-7, -7) (7, 7)\n");
    BoundsOption oOption(osPath);

    TABProjInfo sProj;
    ASSERT_EQ(MITABCoordSys2TABProjInfo(osUTM.c_str(), &sProj), 0);
    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    Catcher oCatcher;
    ASSERT_TRUE(MITABFindDefaultBounds(&sProj, &dXMin, &dYMin, &dXMax, &dYMax));
    EXPECT_EQ(dXMin, -1);
    EXPECT_EQ(dYMin, -2);
    EXPECT_EQ(dXMax, 3);
    EXPECT_EQ(dYMax, 4);
    EXPECT_EQ(sProj.adProjParams[3], 600000);  // the destination record
    EXPECT_TRUE(oCatcher.Has("Missing Bounds parameters in line 6 of"));
    EXPECT_TRUE(oCatcher.Has("Unexpected Bounds parameter at line 7"));
    EXPECT_TRUE(oCatcher.Has("Invalid format at line 10"));

    // A user entry wins over the built-in row of the same projection; the
    // entry after the malformed pair was never loaded.
    TABProjInfo sGeo;
    ASSERT_EQ(MITABCoordSys2TABProjInfo("CoordSys Earth Projection 1, 104",
                                        &sGeo),
              0);
    ASSERT_TRUE(MITABFindDefaultBounds(&sGeo, &dXMin, &dYMin, &dXMax, &dYMax));
    EXPECT_EQ(dXMin, -10);
    EXPECT_EQ(dYMax, 40);

    // A new modification time reloads the file.
    WriteText(osPath, "CoordSys Earth Projection 1, 104 Bounds (-2, -2) (2, 2)\n");
    struct utimbuf sTimes = {1000000000, 1000000000};
    ASSERT_EQ(utime(osPath.c_str(), &sTimes), 0);
    ASSERT_TRUE(MITABFindDefaultBounds(&sGeo, &dXMin, &dYMin, &dXMax, &dYMax));
    EXPECT_EQ(dXMin, -2);

    // Unsetting the option leaves the built-in table alone.
    QOXSetConfigOption("MITAB_BOUNDS_FILE", nullptr);
    ASSERT_TRUE(MITABFindDefaultBounds(&sGeo, &dXMin, &dYMin, &dXMax, &dYMax));
    EXPECT_EQ(dXMin, -1000);

    // A file that cannot be opened leaves the user table unloaded.
    QOXSetConfigOption("MITAB_BOUNDS_FILE", (oDir / "missing.txt").c_str());
    Catcher oMissing;
    ASSERT_TRUE(MITABFindDefaultBounds(&sGeo, &dXMin, &dYMin, &dXMax, &dYMax));
    EXPECT_EQ(dXMin, -1000);
    EXPECT_TRUE(oMissing.Has("Cannot open"));
}

/************************************************************************/
/*                      Through the driver's roads                      */
/************************************************************************/

TEST(MitabMIFDriver, CreatesAndReopensAPair)
{
    RegisterZEKTAB();
    VOXADriver *poDriver =
        GetVOXADriverManager()->GetDriverByName("MapInfo File");
    ASSERT_NE(poDriver, nullptr);
    voxatest::ScratchDir oDir("mitab_mifdrv");
    ASSERT_FALSE(oDir.Dir().empty());
    const std::string osPath = oDir / "pair.mif";
    {
        std::unique_ptr<VOXADataset> poDS(
            poDriver->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
        ASSERT_NE(poDS, nullptr);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(4326);
        ZEKLayer *poLayer = poDS->CreateLayer("pair", &oSRS, wkbUnknown);
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oField("id", ZFTInteger);
        ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
        for (int i = 1; i <= 3; i++)
        {
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            oFeature.SetField(0, i * 10);
            oFeature.SetGeometryDirectly(new ZEKPoint(i, -i));
            ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
            EXPECT_EQ(oFeature.GetFID(), i);
        }
    }
    const char *const apszDrivers[] = {"MapInfo File", nullptr};
    std::unique_ptr<VOXADataset> poDS(VOXADataset::FromHandle(VOXAOpenEx(
        osPath.c_str(), VOXA_OF_VECTOR, apszDrivers, nullptr, nullptr)));
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_NE(poLayer, nullptr);
    ASSERT_NE(poLayer->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poLayer->GetSpatialRef()->IsGeographic());
    EXPECT_EQ(poLayer->GetFeatureCount(), 3);
    for (int i = 1; i <= 3; i++)
    {
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), i);
        EXPECT_EQ(poFeature->GetFieldAsInteger(0), i * 10);
        EXPECT_EQ(WktOf(poFeature.get()),
                  "POINT (" + std::to_string(i) + " -" + std::to_string(i) + ")");
    }
}

TEST(MitabBounds, UserBoundsReachTheWrittenHeader)
{
    voxatest::ScratchDir oDir("mitab_bounds_mif");
    ASSERT_FALSE(oDir.Dir().empty());
    const std::string osBounds = oDir / "bounds.txt";
    WriteText(osBounds, "CoordSys Earth Projection 8, 104, \"m\", -105, 0, "
                        "0.9996, 500000, 0 Bounds (1, 2) (3, 4)\n");
    BoundsOption oOption(osBounds);
    const std::string osPath = oDir / "utm.mif";
    {
        MIFFile oFile;
        ASSERT_EQ(oFile.Open(osPath.c_str(), TABWrite), 0);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromEPSG(32613), ZEKERR_NONE);
        EXPECT_EQ(oFile.SetSpatialRef(&oSRS), 1);
        ASSERT_EQ(oFile.AddFieldNative("a", TABFInteger), 0);
        oFile.Close();
    }
    const std::string osText = voxatest::ReadWholeFile(osPath);
    EXPECT_NE(osText.find("CoordSys Earth Projection 8, 104"), std::string::npos)
        << osText;
    EXPECT_NE(osText.find(" Bounds (1, 2) (3, 4)\nColumns 1\n"),
              std::string::npos)
        << osText;
}
