// The MapInfo feature family: the class for every object type code, type
// codes and integer rectangles, cloning, label centres, parts and rings,
// collections and the debug dumps.
#include "mitab_test_helpers.h"

#include "zek_feature.h"
#include "zek_geometry.h"

#include <cstdio>
#include <memory>
#include <set>

using namespace mitabtest;

namespace
{

/* A definition with an integer and a text field, one reference held. */
class Defn
{
  public:
    ZEKFeatureDefn *m_poDefn;
    Defn()
    {
        m_poDefn = new ZEKFeatureDefn("test");
        m_poDefn->Reference();
        ZEKFieldDefn oInt("id", ZFTInteger);
        m_poDefn->AddFieldDefn(&oInt);
        ZEKFieldDefn oStr("name", ZFTString);
        m_poDefn->AddFieldDefn(&oStr);
    }
    ~Defn()
    {
        m_poDefn->Release();
    }
    Defn(const Defn &) = delete;
    Defn &operator=(const Defn &) = delete;
};

ZEKGeometry *FromWkt(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom),
              ZEKERR_NONE)
        << pszWkt;
    return poGeom;
}

std::string WktOf(const ZEKGeometry *poGeom)
{
    return poGeom ? poGeom->exportToWkt() : std::string("(none)");
}

/* What a dump writes, through a temporary stream. */
template <class F> std::string Captured(F fn)
{
    FILE *fp = tmpfile();
    fn(fp);
    fflush(fp);
    rewind(fp);
    std::string os;
    char szBuf[1024];
    size_t n;
    while ((n = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        os.append(szBuf, n);
    fclose(fp);
    return os;
}

}  // namespace

TEST(MitabFeature, ClassForEveryObjectTypeCode)
{
    Defn oDefn;
    const std::pair<std::set<int>, TABFeatureKind> asKinds[] = {
        {{1, 2}, TABKindPoint},
        {{4, 5, 7, 8, 37, 38, 49, 50, 64, 65}, TABKindPolyline},
        {{10, 11}, TABKindArc},
        {{13, 14, 46, 47, 61, 62}, TABKindRegion},
        {{16, 17}, TABKindText},
        {{19, 20, 22, 23}, TABKindRectangle},
        {{25, 26}, TABKindEllipse},
        {{40, 41}, TABKindFontPoint},
        {{43, 44}, TABKindCustomPoint},
        {{52, 53, 67, 68}, TABKindMultiPoint},
        {{55, 56, 70, 71}, TABKindCollection},
    };
    for (int nCode = -1; nCode <= 256; nCode++)
    {
        TABFeatureKind eExpected = TABKindNone;
        for (const auto &sKind : asKinds)
            if (sKind.first.count(nCode))
                eExpected = sKind.second;
        Catcher oCatcher;
        std::unique_ptr<TABFeature> poFeature(
            TABFeature::NewForMapInfoType(nCode, oDefn.m_poDefn));
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFeatureKind(), eExpected) << nCode;
        EXPECT_EQ(poFeature->GetMapInfoType(), 0) << nCode;
        const bool bWarned = eExpected == TABKindNone && nCode != 0;
        EXPECT_EQ(oCatcher.HasNumber(501), bWarned) << nCode;
        if (bWarned)
        {
            EXPECT_EQ(oCatcher.m_aeClass.at(0), QE_Warning);
        }
    }
    Catcher oCatcher;
    std::unique_ptr<TABFeature> poFeature(
        TABFeature::NewForMapInfoType(60, oDefn.m_poDefn));
    EXPECT_TRUE(oCatcher.Has("Unsupported object type 60 (0x3c).  Feature "
                             "will be returned with NONE geometry."));
}

TEST(MitabFeature, CoordTypeAndOriginPicksTheTwinCode)
{
    Defn oDefn;
    TABRegion oRegion(oDefn.m_poDefn);
    struct Case
    {
        int nCode;
        bool bCompressed;
        int nExpected;
    };
    const Case asCases[] = {
        {14, true, 13}, {13, false, 14}, {13, true, 13},
        {14, false, 14}, {71, true, 70}, {0, false, 0},
    };
    for (const auto &sCase : asCases)
    {
        oRegion.SetCoordTypeAndOrigin(sCase.nCode, sCase.bCompressed, 7, -8,
                                      -100, -200, 300, 400);
        EXPECT_EQ(oRegion.GetMapInfoType(), sCase.nExpected) << sCase.nCode;
    }
    EXPECT_EQ(oRegion.m_nOriginX, 7);
    EXPECT_EQ(oRegion.m_nOriginY, -8);
    int32_t nXMin = 0, nYMin = 0, nXMax = 0, nYMax = 0;
    oRegion.GetIntMBR(nXMin, nYMin, nXMax, nYMax);
    EXPECT_EQ(nXMin, -100);
    EXPECT_EQ(nYMax, 400);

    // The integer rectangle is kept as given, the real one sorted.
    oRegion.SetIntMBR(5, 6, -5, -6);
    oRegion.GetIntMBR(nXMin, nYMin, nXMax, nYMax);
    EXPECT_EQ(nXMin, 5);
    EXPECT_EQ(nXMax, -5);
    oRegion.SetMBR(10, -1, -10, 1);
    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    oRegion.GetMBR(dXMin, dYMin, dXMax, dYMax);
    EXPECT_EQ(dXMin, -10);
    EXPECT_EQ(dYMin, -1);
    EXPECT_EQ(dXMax, 10);
    EXPECT_EQ(dYMax, 1);
}

TEST(MitabFeature, CloneCopiesClassMembersAndFieldsOnlyForTheSameDefn)
{
    Defn oDefn;
    Defn oOther;
    TABPolyline oLine(oDefn.m_poDefn);
    oLine.SetField(0, 42);
    oLine.SetField(1, "abc");
    oLine.SetFID(9);
    oLine.SetGeometryDirectly(FromWkt("LINESTRING (0 0,1 1)"));
    oLine.SetMBR(0, 0, 1, 1);
    oLine.SetIntMBR(1, 2, 3, 4);
    oLine.m_sPenDef.nLinePattern = 5;
    oLine.m_nPenDefIndex = 3;
    oLine.m_bSmoothed = true;
    oLine.m_bLineAsPolyline = true;
    oLine.SetCenter(0.5, 0.25);
    oLine.SetCoordTypeAndOrigin(5, false, 1, 1, 1, 2, 3, 4);

    for (ZEKFeatureDefn *poTarget : {static_cast<ZEKFeatureDefn *>(nullptr),
                                     oOther.m_poDefn})
    {
        std::unique_ptr<TABFeature> poCopy(oLine.CopyFeature(poTarget));
        ASSERT_EQ(poCopy->GetFeatureKind(), TABKindPolyline);
        auto *poLineCopy = static_cast<TABPolyline *>(poCopy.get());
        EXPECT_EQ(WktOf(poCopy->GetGeometryRef()), "LINESTRING (0 0,1 1)");
        EXPECT_EQ(poCopy->GetFID(), -1);
        EXPECT_EQ(poCopy->GetMapInfoType(), 0);
        int32_t n[4];
        poCopy->GetIntMBR(n[0], n[1], n[2], n[3]);
        EXPECT_EQ(n[3], 4);
        EXPECT_EQ(poLineCopy->m_sPenDef.nLinePattern, 5);
        EXPECT_EQ(poLineCopy->m_nPenDefIndex, -1);
        EXPECT_TRUE(poLineCopy->m_bSmoothed);
        EXPECT_FALSE(poLineCopy->m_bLineAsPolyline);
        double dX = 0, dY = 0;
        EXPECT_EQ(poLineCopy->GetCenter(dX, dY), 0);
        EXPECT_EQ(dY, 0.25);
        if (poTarget == nullptr)
        {
            EXPECT_EQ(poCopy->GetFieldAsInteger(0), 42);
            EXPECT_STREQ(poCopy->GetFieldAsString(1), "abc");
        }
        else
        {
            EXPECT_FALSE(poCopy->IsFieldSet(0));
            EXPECT_FALSE(poCopy->IsFieldSet(1));
        }
    }
}

TEST(MitabFeature, CloneNormalisesAnglesAndEstimatesTextWidth)
{
    Defn oDefn;
    TABArc oArc(oDefn.m_poDefn);
    oArc.m_dAngleFrom = -90;  // as a MIF reader stores them
    oArc.m_dAngleTo = 450;
    oArc.m_dRadiusX = 2;
    std::unique_ptr<TABFeature> poArcCopy(oArc.CopyFeature());
    auto *poArc2 = static_cast<TABArc *>(poArcCopy.get());
    EXPECT_EQ(poArc2->m_dAngleFrom, 270);
    EXPECT_EQ(poArc2->m_dAngleTo, 90);
    EXPECT_EQ(poArc2->m_dRadiusX, 2);

    TABFontPoint oFontPoint(oDefn.m_poDefn);
    oFontPoint.m_dAngle = 725;
    oFontPoint.m_nFontStyle = 0x21;
    oFontPoint.SetFontName("Wingdings with a name longer than thirty-two");
    std::unique_ptr<TABFeature> poFPCopy(oFontPoint.CopyFeature());
    auto *poFP2 = static_cast<TABFontPoint *>(poFPCopy.get());
    EXPECT_EQ(poFP2->m_dAngle, 5);
    EXPECT_EQ(poFP2->m_nFontStyle, 0x21);
    EXPECT_EQ(std::string(poFP2->m_sFontDef.szFontName).size(), 32u);

    TABCustomPoint oCustom(oDefn.m_poDefn);
    oCustom.m_nCustomStyle = 2;
    oCustom.m_nUnknown_ = 9;
    oCustom.SetFontName("pin.bmp");
    std::unique_ptr<TABFeature> poCPCopy(oCustom.CopyFeature());
    auto *poCP2 = static_cast<TABCustomPoint *>(poCPCopy.get());
    EXPECT_EQ(poCP2->m_nCustomStyle, 2);
    EXPECT_EQ(poCP2->m_nUnknown_, 0);
    EXPECT_STREQ(poCP2->m_sFontDef.szFontName, "pin.bmp");

    TABText oText(oDefn.m_poDefn);
    oText.SetGeometryDirectly(FromWkt("POINT (1 2)"));
    oText.SetTextString("abc");
    oText.m_dHeight = 2;
    oText.m_rgbShadowColor = 0x123456;
    oText.SetTextAlign(TABAlignRight);
    oText.SetLineSpacing(TABSpacingDouble);
    oText.SetLabelLine(TABLabelLineArrow);
    oText.m_bHasLineEnd = true;
    std::unique_ptr<TABFeature> poTextCopy(oText.CopyFeature());
    auto *poText2 = static_cast<TABText *>(poTextCopy.get());
    EXPECT_STREQ(poText2->GetTextString(), "abc");
    EXPECT_DOUBLE_EQ(poText2->m_dBoxWidth, 3.6);
    EXPECT_EQ(poText2->m_rgbShadowColor, 0x123456);
    EXPECT_EQ(poText2->GetTextAlign(), TABAlignRight);
    EXPECT_EQ(poText2->GetLineSpacing(), TABSpacingDouble);
    EXPECT_EQ(poText2->GetLabelLine(), TABLabelLineNone);
    EXPECT_FALSE(poText2->m_bHasLineEnd);

    // A text without a string copies as "".
    TABText oEmptyText(oDefn.m_poDefn);
    std::unique_ptr<TABFeature> poEmptyCopy(oEmptyText.CopyFeature());
    EXPECT_STREQ(static_cast<TABText *>(poEmptyCopy.get())->m_pszString, "");

    TABRectangle oRect(oDefn.m_poDefn);
    oRect.m_bRounded = true;
    oRect.m_dCornerYRadius = 0.5;
    oRect.m_sBrushDef.nFillPattern = 7;
    std::unique_ptr<TABFeature> poRectCopy(oRect.CopyFeature());
    auto *poRect2 = static_cast<TABRectangle *>(poRectCopy.get());
    EXPECT_TRUE(poRect2->m_bRounded);
    EXPECT_EQ(poRect2->m_dCornerYRadius, 0.5);
    EXPECT_EQ(poRect2->m_sBrushDef.nFillPattern, 7);
}

TEST(MitabFeature, LabelCentres)
{
    Defn oDefn;
    struct LineCase
    {
        const char *pszWkt;
        int nResult;
        double dX, dY;
    };
    const LineCase asLines[] = {
        {"LINESTRING (0 0,2 0,4 2,6 2)", 0, 3, 1},        // 4: between 1 and 2
        {"LINESTRING (0 0,2 0,4 2,6 2,8 8)", 0, 4, 2},    // 5: vertex 2
        {"LINESTRING (5 6)", 0, 5, 6},
        {"MULTILINESTRING ((1 1,3 3),(9 9,10 10))", 0, 2, 2},
        {"MULTILINESTRING EMPTY", -1, 0, 0},
        {"POINT (1 1)", -1, 0, 0},
    };
    for (const auto &sCase : asLines)
    {
        TABPolyline oLine(oDefn.m_poDefn);
        oLine.SetGeometryDirectly(FromWkt(sCase.pszWkt));
        double dX = 0, dY = 0;
        EXPECT_EQ(oLine.GetCenter(dX, dY), sCase.nResult) << sCase.pszWkt;
        if (sCase.nResult == 0)
        {
            EXPECT_EQ(dX, sCase.dX) << sCase.pszWkt;
            EXPECT_EQ(dY, sCase.dY) << sCase.pszWkt;
            // Kept once computed, even when the geometry changes.
            oLine.SetGeometryDirectly(FromWkt("LINESTRING (100 100,200 200)"));
            EXPECT_EQ(oLine.GetCenter(dX, dY), 0);
            EXPECT_EQ(dX, sCase.dX);
        }
    }

    TABMultiPoint oEmpty(oDefn.m_poDefn);
    oEmpty.SetGeometryDirectly(FromWkt("MULTIPOINT EMPTY"));
    double dX = 0, dY = 0;
    {
        Catcher oCatcher;
        EXPECT_EQ(oEmpty.GetCenter(dX, dY), -1);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
    TABMultiPoint oMulti(oDefn.m_poDefn);
    oMulti.SetGeometryDirectly(FromWkt("MULTIPOINT (3 4,5 6)"));
    EXPECT_EQ(oMulti.GetCenter(dX, dY), 0);
    EXPECT_EQ(dX, 3);
    EXPECT_EQ(dY, 4);
    TABMultiPoint oNoGeom(oDefn.m_poDefn);
    {
        Catcher oCatcher;
        EXPECT_EQ(oNoGeom.GetCenter(dX, dY), -1);
        EXPECT_TRUE(oCatcher.Has("TABMultiPoint: Missing or Invalid Geometry!"));
    }

    // Regions: inside the polygon, the envelope centre when no polygon.
    struct RegionCase
    {
        const char *pszWkt;
        double dX, dY;
    };
    const RegionCase asRegions[] = {
        {"POLYGON ((0 0,4 0,4 2,0 2,0 0))", 2, 1},
        {"POLYGON ((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))", 5, 8},
        {"MULTIPOLYGON (((0 0,2 0,2 2,0 2,0 0)),((10 10,12 10,12 12,10 12,10 "
         "10)))",
         1, 1},
        {"MULTIPOLYGON EMPTY", 0, 0},
    };
    for (const auto &sCase : asRegions)
    {
        TABRegion oRegion(oDefn.m_poDefn);
        oRegion.SetGeometryDirectly(FromWkt(sCase.pszWkt));
        EXPECT_EQ(oRegion.GetCenter(dX, dY), 0) << sCase.pszWkt;
        if (std::string(sCase.pszWkt).find("EMPTY") == std::string::npos)
        {
            EXPECT_DOUBLE_EQ(dX, sCase.dX) << sCase.pszWkt;
            EXPECT_DOUBLE_EQ(dY, sCase.dY) << sCase.pszWkt;
        }
    }
    TABRegion oNoRegion(oDefn.m_poDefn);
    EXPECT_EQ(oNoRegion.GetCenter(dX, dY), -1);

    // A C shape whose envelope centre falls in the notch.
    std::unique_ptr<ZEKGeometry> poC(FromWkt(
        "POLYGON ((0 0,10 0,10 3,3 3,3 7,10 7,10 10,0 10,0 0))"));
    double dLX = 0, dLY = 0;
    ASSERT_EQ(TABPolygonLabelPoint(poC->toPolygon(), dLX, dLY), 0);
    EXPECT_EQ(TABPointInPolygon(dLX, dLY, poC->toPolygon()), 1);
    EXPECT_EQ(TABPointInPolygon(5, 5, poC->toPolygon()), 0);
    EXPECT_EQ(TABPolygonLabelPoint(nullptr, dLX, dLY), 6);
    std::unique_ptr<ZEKGeometry> poFlat(
        FromWkt("POLYGON ((0 1,5 1,9 1,0 1))"));
    EXPECT_EQ(TABPolygonLabelPoint(poFlat->toPolygon(), dLX, dLY), 6);
}

TEST(MitabFeature, PartsAndRings)
{
    Defn oDefn;
    TABPolyline oLine(oDefn.m_poDefn);
    EXPECT_EQ(oLine.GetNumParts(), 0);
    oLine.SetGeometryDirectly(FromWkt("LINESTRING (0 0,1 1)"));
    EXPECT_EQ(oLine.GetNumParts(), 1);
    EXPECT_NE(oLine.GetPartRef(0), nullptr);
    EXPECT_EQ(oLine.GetPartRef(1), nullptr);
    oLine.SetGeometryDirectly(
        FromWkt("MULTILINESTRING ((0 0,1 1),(2 2,3 3),(4 4,5 5))"));
    EXPECT_EQ(oLine.GetNumParts(), 3);
    ASSERT_NE(oLine.GetPartRef(2), nullptr);
    EXPECT_EQ(oLine.GetPartRef(2)->getX(0), 4);
    EXPECT_EQ(oLine.GetPartRef(3), nullptr);
    EXPECT_EQ(oLine.GetPartRef(-1), nullptr);

    TABRegion oRegion(oDefn.m_poDefn);
    oRegion.SetGeometryDirectly(
        FromWkt("MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(1 1,2 1,2 2,1 1)),"
                "((20 20,30 20,30 30,20 20),(21 21,22 21,22 22,21 21)))"));
    EXPECT_EQ(oRegion.GetNumRings(), 4);
    const bool abInterior[] = {false, true, false, true, false};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(oRegion.IsInteriorRing(i), abInterior[i]) << i;
    ASSERT_NE(oRegion.GetRingRef(2), nullptr);
    EXPECT_EQ(oRegion.GetRingRef(2)->getX(0), 20);
    EXPECT_EQ(oRegion.GetRingRef(3)->getX(0), 21);
    EXPECT_EQ(oRegion.GetRingRef(4), nullptr);
    oRegion.SetGeometryDirectly(FromWkt("LINESTRING (0 0,1 1)"));
    EXPECT_EQ(oRegion.GetNumRings(), 0);
    EXPECT_EQ(oRegion.GetRingRef(0), nullptr);

    TABMultiPoint oMulti(oDefn.m_poDefn);
    oMulti.SetGeometryDirectly(FromWkt("MULTIPOINT (1 2,3 4)"));
    EXPECT_EQ(oMulti.GetNumPoints(), 2);
    double dX = -1, dY = -1;
    EXPECT_EQ(oMulti.GetXY(1, dX, dY), 0);
    EXPECT_EQ(dX, 3);
    dX = -1;
    EXPECT_EQ(oMulti.GetXY(5, dX, dY), 0);  // out of range: unchanged
    EXPECT_EQ(dX, -1);

    TABPoint oPoint(oDefn.m_poDefn);
    {
        Catcher oCatcher;
        EXPECT_EQ(oPoint.GetX(), 0.0);
        EXPECT_TRUE(oCatcher.Has("TABPoint: Missing or Invalid Geometry!"));
        EXPECT_EQ(oMulti.GetXY(0, dX, dY), 0);
        TABMultiPoint oNone(oDefn.m_poDefn);
        EXPECT_EQ(oNone.GetXY(0, dX, dY), -1);
        EXPECT_EQ(dX, 0.0);
        EXPECT_EQ(oNone.GetNumPoints(), 0);
    }
    oPoint.SetGeometryDirectly(FromWkt("POINT (7 8)"));
    EXPECT_EQ(oPoint.GetX(), 7.0);
    EXPECT_EQ(oPoint.GetY(), 8.0);

    TABArc oArc(oDefn.m_poDefn);
    oArc.SetStartAngle(-0.0);
    oArc.SetEndAngle(360.0);
    EXPECT_EQ(oArc.m_dAngleFrom, 0.0);
    EXPECT_EQ(oArc.m_dAngleTo, 0.0);
    oArc.SetStartAngle(-1e-20);
    EXPECT_GE(oArc.m_dAngleFrom, 0.0);
    EXPECT_LT(oArc.m_dAngleFrom, 360.0);
}

TEST(MitabFeature, CollectionPartsStayInStepWithTheGeometry)
{
    Defn oDefn;
    TABCollection oColl(oDefn.m_poDefn);
    oColl.SetGeometryDirectly(
        FromWkt("GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)),"
                "POLYGON ((5 5,6 5,6 6,5 5)),LINESTRING (0 0,9 9))"));
    auto *poRegion = new TABRegion(oDefn.m_poDefn);
    poRegion->SetGeometryDirectly(FromWkt("POLYGON ((2 2,3 2,3 3,2 2))"));
    EXPECT_EQ(oColl.SetRegionDirectly(poRegion), 0);
    EXPECT_EQ(WktOf(oColl.GetGeometryRef()),
              "GEOMETRYCOLLECTION (LINESTRING (0 0,9 9),POLYGON ((2 2,3 2,3 "
              "3,2 2)))");

    auto *poLine = new TABPolyline(oDefn.m_poDefn);
    poLine->SetGeometryDirectly(FromWkt("LINESTRING (1 1,2 2)"));
    EXPECT_EQ(oColl.SetPolylineDirectly(poLine), 0);
    // The part already held is kept, not deleted.
    EXPECT_EQ(oColl.SetPolylineDirectly(poLine), 0);
    EXPECT_EQ(oColl.m_poPolyline, poLine);
    auto *poMulti = new TABMultiPoint(oDefn.m_poDefn);
    poMulti->SetGeometryDirectly(FromWkt("MULTIPOINT (7 7)"));
    EXPECT_EQ(oColl.SetMultiPointDirectly(poMulti), 0);
    EXPECT_EQ(WktOf(oColl.GetGeometryRef()),
              "GEOMETRYCOLLECTION (POLYGON ((2 2,3 2,3 3,2 2)),LINESTRING (1 "
              "1,2 2),MULTIPOINT (7 7))");

    poLine->m_sPenDef.nLinePattern = 9;
    std::unique_ptr<TABFeature> poCopy(oColl.CopyFeature());
    auto *poColl2 = static_cast<TABCollection *>(poCopy.get());
    ASSERT_NE(poColl2->m_poPolyline, nullptr);
    EXPECT_NE(poColl2->m_poPolyline, poLine);
    EXPECT_EQ(poColl2->m_poPolyline->m_sPenDef.nLinePattern, 9);
    EXPECT_EQ(WktOf(poCopy->GetGeometryRef()), WktOf(oColl.GetGeometryRef()));

    oColl.EmptyCollection();
    EXPECT_EQ(oColl.m_poRegionPart, nullptr);
    EXPECT_EQ(WktOf(oColl.GetGeometryRef()), "GEOMETRYCOLLECTION EMPTY");

    // A geometry of another type is refused; the part stays stored (and
    // the destructor's own synchronisation reports the same).
    {
        Catcher oCatcher;
        TABCollection oWrong(oDefn.m_poDefn);
        oWrong.SetGeometryDirectly(FromWkt("POINT (1 1)"));
        auto *poRegion2 = new TABRegion(oDefn.m_poDefn);
        EXPECT_EQ(oWrong.SetRegionDirectly(poRegion2), -1);
        EXPECT_TRUE(oCatcher.Has(
            "TABCollection: Invalid Geometry. Type must be ZEKCollection."));
        EXPECT_EQ(oWrong.m_poRegionPart, poRegion2);
        EXPECT_EQ(WktOf(oWrong.GetGeometryRef()), "POINT (1 1)");
    }

    // Without geometry, an empty collection becomes it.
    TABCollection oFresh(oDefn.m_poDefn);
    EXPECT_EQ(oFresh.SyncGeometryCollection(true, true, true), 0);
    EXPECT_EQ(WktOf(oFresh.GetGeometryRef()), "GEOMETRYCOLLECTION EMPTY");
}

TEST(MitabFeature, DebugDumps)
{
    Defn oDefn;
    TABPolyline oLine(oDefn.m_poDefn);
    oLine.SetGeometryDirectly(FromWkt("LINESTRING (0.5 1,2 3)"));
    oLine.SetField(0, 12);
    oLine.SetField(1, "x");
    const std::string osGeom =
        Captured([&](FILE *fp) { oLine.DumpGeometry(fp); });
    EXPECT_EQ(osGeom.substr(0, osGeom.find("  m_nPenDefIndex")),
              "PLINE 2\n0.5 1\n2 3\n");
    EXPECT_NE(osGeom.find("  m_sPenDef.nLinePattern = 2\n"), std::string::npos);
    const std::string osAttrs =
        Captured([&](FILE *fp) { oLine.DumpAttributes(fp); });
    EXPECT_EQ(osAttrs, "  id (Integer) = 12\n  name (String) = x\n");

    TABRegion oRegion(oDefn.m_poDefn);
    oRegion.SetGeometryDirectly(
        FromWkt("POLYGON ((0 0,1 0,1 1,0 0),(0.2 0.1,0.3 0.1,0.3 0.2,0.2 0.1))"));
    const std::string osRegion =
        Captured([&](FILE *fp) { oRegion.DumpGeometry(fp); });
    EXPECT_EQ(osRegion.substr(0, osRegion.find("  m_nPenDefIndex")),
              "REGION 2\n 4\n0 0\n1 0\n1 1\n0 0\n 4\n0.2 0.1\n0.3 0.1\n0.3 "
              "0.2\n0.2 0.1\n");
    EXPECT_NE(osRegion.find("  m_sBrushDef.rgbBGColor   = 0xffffff (16777215)\n"),
              std::string::npos);

    TABFeature oNone(oDefn.m_poDefn);
    EXPECT_EQ(Captured([&](FILE *fp) { oNone.DumpGeometry(fp); }), "NONE\n");

    TABDebugFeature oDebug(oDefn.m_poDefn);
    oDebug.m_nObjSize = 3;
    oDebug.m_abyObject[0] = 0xab;
    oDebug.m_abyObject[2] = 0x01;
    EXPECT_EQ(Captured([&](FILE *fp) { oDebug.DumpGeometry(fp); }),
              "----- TABDebugFeature (type = 0x00) -----\n"
              "  Object size: 3 bytes\n"
              "  m_nCoordDataPtr  = 0\n"
              "  m_nCoordDataSize = 0\n"
              "   ab 00 01  \n");

    // A geometry that does not fit the class stops the dump.
    TABRegion oBad(oDefn.m_poDefn);
    oBad.SetGeometryDirectly(FromWkt("POINT (1 1)"));
    Catcher oCatcher;
    EXPECT_EQ(Captured([&](FILE *fp) { oBad.DumpGeometry(fp); }), "");
    EXPECT_TRUE(oCatcher.Has("TABRegion: Missing or Invalid Geometry!"));
}
