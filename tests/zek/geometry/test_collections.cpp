// Geometry collections and multi geometries: member rules, dimension
// propagation, nesting limits, WKT member syntax, measures and casts; and the
// WKT/WKB round trip of every type with Z, M and ZM.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "zek_p.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

TEST(ZEKGeometryCollection, WktForms)
{
    for (const char *pszWkt :
         {"GEOMETRYCOLLECTION EMPTY", "GEOMETRYCOLLECTION (POINT EMPTY)",
          "GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1))",
          "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (POINT (1 2)),MULTIPOINT "
          "(3 4))"})
    {
        std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(pszWkt);
        ASSERT_NE(poGeom, nullptr);
        EXPECT_EQ(ToWkt(*poGeom), pszWkt);
    }

    /* Curves inside lose their ISO tags outside the ISO dialect. */
    std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(
        "GEOMETRYCOLLECTION Z (CIRCULARSTRING Z (0 0 1,1 1 1,2 0 1),POINT Z "
        "(1 2 3))");
    EXPECT_EQ(ToWkt(*poGeom),
              "GEOMETRYCOLLECTION (CIRCULARSTRING (0 0 1,1 1 1,2 0 1),POINT (1 "
              "2 3))");
    EXPECT_EQ(ToWkt(*poGeom, wkbVariantIso),
              "GEOMETRYCOLLECTION Z (CIRCULARSTRING Z (0 0 1,1 1 1,2 0 1),POINT "
              "Z (1 2 3))");

    EXPECT_EQ(WktError("GEOMETRYCOLLECTION M (POINT (1 2))"),
              ZEKERR_CORRUPT_DATA);
    EXPECT_NE(GeomFromWkt("GEOMETRYCOLLECTION M (POINT M (1 2 3))"), nullptr);
    EXPECT_EQ(WktError("GEOMETRYCOLLECTION (POINT (1 2) POINT (3 4))"),
              ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(WktError("GEOMETRYCOLLECTION (BOX (1 2))"),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
}

std::string NestedGC(int nLevels)
{
    std::string os = "POINT (1 2)";
    for (int i = 0; i < nLevels; ++i)
        os = "GEOMETRYCOLLECTION (" + os + ")";
    return os;
}

std::vector<unsigned char> NestedGCWkb(int nLevels)
{
    WkbBuilder oWkb;
    for (int i = 0; i < nLevels; ++i)
        oWkb.order(1).u32(7).u32(1);
    oWkb.order(1).u32(1).f64(1).f64(2);
    return oWkb.bytes();
}

TEST(ZEKGeometryCollection, NestingLimit)
{
    EXPECT_EQ(WktError(NestedGC(32).c_str()), ZEKERR_NONE);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(WktError(NestedGC(33).c_str()), ZEKERR_CORRUPT_DATA);
        EXPECT_TRUE(oErrors.has(
            "Too many recursion levels (32) while parsing WKT geometry."));
    }

    const std::vector<unsigned char> abyOK = NestedGCWkb(32);
    ZEKGeometry *poGeom = nullptr;
    ASSERT_EQ(ZEKGeometryFactory::createFromWkb(abyOK.data(), nullptr, &poGeom,
                                                abyOK.size()),
              ZEKERR_NONE);
    delete poGeom;
    ErrorCollector oErrors;
    const std::vector<unsigned char> abyDeep = NestedGCWkb(33);
    EXPECT_EQ(ZEKGeometryFactory::createFromWkb(abyDeep.data(), nullptr,
                                                &poGeom, abyDeep.size()),
              ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(poGeom, nullptr);
    EXPECT_TRUE(oErrors.has(
        "Too many recursion levels (32) while parsing WKB geometry."));

    /* Multi geometries nested in collections count as levels too. */
    WkbBuilder oMixed;
    for (int i = 0; i < 31; ++i)
        oMixed.order(1).u32(7).u32(1);
    oMixed.order(1).u32(4).u32(1).order(1).u32(1).f64(1).f64(2);
    EXPECT_EQ(ZEKGeometryFactory::createFromWkb(oMixed.bytes().data(), nullptr,
                                                &poGeom,
                                                oMixed.bytes().size()),
              ZEKERR_NONE);
    delete poGeom;
}

TEST(ZEKGeometryCollection, Dimensions)
{
    /* From WKB, members keep their own dimension; the container takes Z. */
    WkbBuilder oWkb;
    oWkb.order(1).u32(7).u32(2);
    oWkb.order(1).u32(1).f64(1).f64(2);
    oWkb.order(1).u32(1001).f64(3).f64(4).f64(5);
    ZEKGeometry *poGeom = nullptr;
    ASSERT_EQ(ZEKGeometryFactory::createFromWkb(oWkb.bytes().data(), nullptr,
                                                &poGeom, oWkb.bytes().size()),
              ZEKERR_NONE);
    std::unique_ptr<ZEKGeometry> poGC(poGeom);
    EXPECT_TRUE(poGC->Is3D());
    EXPECT_FALSE(poGC->toGeometryCollection()->getGeometryRef(0)->Is3D());
    {
        ErrorCollector oErrors;
        (void)ToWkb(*poGC, wkbVariantOldOgc);
        EXPECT_TRUE(oErrors.has(
            "Sub-geometry 0 has coordinate dimension 2, but container has 3"));
    }

    /* Adding makes container and members agree. */
    ZEKGeometryCollection oGC;
    oGC.addGeometryDirectly(new ZEKPoint(1, 2));
    oGC.addGeometryDirectly(new ZEKPoint(3, 4));
    EXPECT_EQ(oGC.addGeometryDirectly(new ZEKPoint(5, 6, 7)), ZEKERR_NONE);
    EXPECT_TRUE(oGC.Is3D());
    for (const ZEKGeometry *poMember : oGC)
        EXPECT_TRUE(poMember->Is3D());
    oGC.setMeasured(TRUE);
    EXPECT_TRUE(oGC.getGeometryRef(1)->IsMeasured());
    oGC.flattenTo2D();
    EXPECT_EQ(oGC.getGeometryType(), wkbGeometryCollection);
    EXPECT_EQ(oGC.getGeometryRef(2)->getGeometryType(), wkbPoint);

    EXPECT_EQ(oGC.removeGeometry(3), ZEKERR_FAILURE);
    EXPECT_EQ(oGC.removeGeometry(-2), ZEKERR_FAILURE);
    EXPECT_EQ(oGC.removeGeometry(0), ZEKERR_NONE);
    EXPECT_EQ(oGC.getNumGeometries(), 2);
    EXPECT_EQ(oGC.removeGeometry(-1), ZEKERR_NONE);
    EXPECT_EQ(oGC.getNumGeometries(), 0);
    EXPECT_EQ(oGC.getDimension(), 0);
    ZEKEnvelope3D sEnv;
    oGC.addGeometryDirectly(new ZEKPoint());
    oGC.getEnvelope(&sEnv);
    EXPECT_EQ(sEnv.MinX, 0);
    EXPECT_EQ(sEnv.MaxZ, 0);
}

TEST(ZEKGeometryCollection, MeasuresAndForms)
{
    std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(
        "GEOMETRYCOLLECTION (POLYGON ((0 0,2 0,2 2,0 2,0 0)),LINESTRING (0 0,3 "
        "4),LINESTRING (0 0,1 0,1 1,0 0),MULTIPOINT (1 1),MULTILINESTRING ((0 "
        "0,0 1)),GEOMETRYCOLLECTION (LINESTRING (0 0,0 2),MULTIPOLYGON (((0 "
        "0,1 0,1 1,0 0)))))");
    const ZEKGeometryCollection *poGC = poGeom->toGeometryCollection();
    EXPECT_DOUBLE_EQ(poGC->get_Length(), 5 + (2 + sqrt(2.0)) + 1 + 2);
    EXPECT_DOUBLE_EQ(poGC->get_Area(), 4 + 0.5 + 0.5);
    EXPECT_EQ(poGC->getDimension(), 2);

    /* closeRings reaches polygons only, not nested collections. */
    std::unique_ptr<ZEKGeometry> poOpen = GeomFromWkt(
        "GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1)),MULTIPOLYGON (((0 0,1 0,1 "
        "1))))");
    poOpen->closeRings();
    EXPECT_EQ(ToWkt(*poOpen), "GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 "
                              "0)),MULTIPOLYGON (((0 0,1 0,1 1))))");

    /* A linear ring inside a collection is written as a line string. */
    ZEKMultiLineString oMLS;
    ZEKLinearRing *poRing = new ZEKLinearRing();
    poRing->addPoint(0, 0);
    poRing->addPoint(1, 0);
    poRing->addPoint(0, 0);
    ASSERT_EQ(oMLS.addGeometryDirectly(poRing), ZEKERR_NONE);
    EXPECT_EQ(ToWkt(oMLS), "MULTILINESTRING ((0 0,1 0,0 0))");
    const std::vector<unsigned char> abyWkb = ToWkb(oMLS, wkbVariantOldOgc);
    ZEKMultiLineString oBack;
    ASSERT_EQ(oBack.importFromWkb(abyWkb.data(), abyWkb.size()), ZEKERR_NONE);
    EXPECT_EQ(ToWkt(oBack), "MULTILINESTRING ((0 0,1 0,0 0))");

    /* Equality, copies and assignment. */
    std::unique_ptr<ZEKGeometry> poCopy(poGC->clone());
    EXPECT_TRUE(poCopy->Equals(poGC));
    poCopy->toGeometryCollection()->removeGeometry(0);
    EXPECT_FALSE(poCopy->Equals(poGC));
    ZEKMultiPoint oMP;
    static_cast<ZEKGeometryCollection &>(oMP) = *poGC;
    EXPECT_EQ(oMP.getNumGeometries(), 0);
    EXPECT_TRUE(GeomFromWkt("MULTIPOINT EMPTY")->Equals(
        GeomFromWkt("MULTIPOINT (EMPTY)").get()));
    EXPECT_FALSE(GeomFromWkt("MULTIPOINT EMPTY")->Equals(
        GeomFromWkt("GEOMETRYCOLLECTION EMPTY").get()));
}

TEST(ZEKMultiGeometries, MemberRules)
{
    ZEKMultiPoint oMP;
    ZEKMultiLineString oMLS;
    ZEKMultiPolygon oMPoly;
    ZEKMultiCurve oMC;
    ZEKMultiSurface oMS;
    const std::unique_ptr<ZEKGeometry> apoMembers[] = {
        GeomFromWkt("POINT (1 2)"),
        GeomFromWkt("LINESTRING (0 0,1 1)"),
        GeomFromWkt("POLYGON ((0 0,1 0,1 1,0 0))"),
        GeomFromWkt("CIRCULARSTRING (0 0,1 1,2 0)"),
        GeomFromWkt("CURVEPOLYGON ((0 0,1 0,1 1,0 0))"),
        GeomFromWkt("TRIANGLE ((0 0,1 0,0 1,0 0))"),
        GeomFromWkt("COMPOUNDCURVE ((0 0,1 1))"),
    };
    /* Accepted member kinds, column per member above. */
    const struct
    {
        ZEKGeometryCollection *poColl;
        bool abAccepts[7];
    } asRules[] = {
        {&oMP, {true, false, false, false, false, false, false}},
        {&oMLS, {false, true, false, false, false, false, false}},
        {&oMPoly, {false, false, true, false, false, false, false}},
        {&oMC, {false, true, false, true, false, false, true}},
        {&oMS, {false, false, true, false, true, false, false}},
    };
    for (const auto &sRule : asRules)
    {
        for (int i = 0; i < 7; ++i)
        {
            EXPECT_EQ(sRule.poColl->addGeometry(apoMembers[i].get()),
                      sRule.abAccepts[i] ? ZEKERR_NONE
                                         : ZEKERR_UNSUPPORTED_GEOMETRY_TYPE)
                << sRule.poColl->getGeometryName() << " member " << i;
        }
    }

    EXPECT_EQ(ZEKMultiPolygon().getDimension(), 2);
    EXPECT_EQ(ZEKMultiPoint().getDimension(), 0);
    EXPECT_EQ(ZEKMultiCurve().getDimension(), 1);
    EXPECT_TRUE(oMC.hasCurveGeometry(FALSE));
    EXPECT_TRUE(oMC.hasCurveGeometry(TRUE));
    EXPECT_FALSE(ZEKMultiCurve().hasCurveGeometry(TRUE));
    EXPECT_FALSE(oMLS.hasCurveGeometry(FALSE));

    /* Wrong member kinds in WKB. */
    WkbBuilder oWkb;
    oWkb.order(1).u32(4).u32(1).order(1).u32(2).u32(0);
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkb(oWkb.bytes().data(), nullptr,
                                                &poGeom, oWkb.bytes().size()),
              ZEKERR_CORRUPT_DATA);
}

TEST(ZEKMultiGeometries, WktMemberSyntax)
{
    struct
    {
        const char *pszIn;
        const char *pszOld;
    } asCases[] = {
        {"MULTIPOINT (1 2,3 4)", "MULTIPOINT (1 2,3 4)"},
        {"MULTIPOINT ((1 2),(3 4))", "MULTIPOINT (1 2,3 4)"},
        {"MULTIPOINT ((1 2),EMPTY)", "MULTIPOINT (1 2)"},
        {"MULTIPOINT (EMPTY,(1 2))", "MULTIPOINT (1 2)"},
        {"MULTIPOINT Z (1 2 3)", "MULTIPOINT (1 2 3)"},
        {"MULTIPOINT ZM ((1 2 3 4))", "MULTIPOINT (1 2 3)"},
        {"MULTIPOINTM ((1 2 3))", "MULTIPOINT (1 2)"},
        {"MULTIPOINT EMPTY", "MULTIPOINT EMPTY"},
        {"MULTILINESTRING ((0 0,1 1),EMPTY)", "MULTILINESTRING ((0 0,1 1))"},
        {"MULTICURVE (LINESTRING (0 0,1 1))", "MULTICURVE ((0 0,1 1))"},
        {"MULTICURVE ((0 0,1 1),CIRCULARSTRING (0 0,1 1,2 0),COMPOUNDCURVE "
         "((0 0,1 1)))",
         "MULTICURVE ((0 0,1 1),CIRCULARSTRING (0 0,1 1,2 0),COMPOUNDCURVE "
         "((0 0,1 1)))"},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),POLYGON ((0 0,1 0,1 1,0 0)))",
         "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((0 0,1 0,1 1,0 0)))"},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),EMPTY)",
         "MULTIPOLYGON (((0 0,1 0,1 1,0 0)))"},
        {"MULTISURFACE (CURVEPOLYGON ((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))",
         "MULTISURFACE (CURVEPOLYGON ((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 "
         "5)))"},
        {"MULTISURFACE Z (((0 0 1,1 0 1,1 1 1,0 0 1)))",
         "MULTISURFACE Z (((0 0 1,1 0 1,1 1 1,0 0 1)))"},
    };
    for (const auto &sCase : asCases)
    {
        std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(sCase.pszIn);
        ASSERT_NE(poGeom, nullptr) << sCase.pszIn;
        EXPECT_EQ(ToWkt(*poGeom), sCase.pszOld) << sCase.pszIn;
    }

    std::unique_ptr<ZEKGeometry> poMP = GeomFromWkt("MULTIPOINT ((1 2),EMPTY)");
    EXPECT_EQ(poMP->toMultiPoint()->getNumGeometries(), 2);
    EXPECT_EQ(ToWkt(*GeomFromWkt("MULTIPOINT (1 2,3 4)"), wkbVariantIso),
              "MULTIPOINT ((1 2),(3 4))");
    EXPECT_EQ(ToWkt(*GeomFromWkt("MULTIPOINT ZM (1 2 3 4)"), wkbVariantIso),
              "MULTIPOINT ZM ((1 2 3 4))");
    std::unique_ptr<ZEKGeometry> poMLS =
        GeomFromWkt("MULTILINESTRING ((0 0,1 1),EMPTY)");
    EXPECT_EQ(poMLS->toGeometryCollection()->getNumGeometries(), 2);

    ErrorCollector oErrors;
    EXPECT_EQ(WktError("MULTIPOINT ((1 2,3 4))"), ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(WktError("MULTILINESTRING (LINESTRING (0 0,1 1))"),
              ZEKERR_CORRUPT_DATA);
    EXPECT_TRUE(oErrors.has("Unexpected token : LINESTRING"));
    EXPECT_EQ(WktError("MULTIPOLYGON (CURVEPOLYGON ((0 0,1 0,1 1,0 0)))"),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(WktError("MULTIPOLYGON (POINT (1 2))"), ZEKERR_CORRUPT_DATA);
    EXPECT_TRUE(oErrors.has("Unexpected token : POINT"));
    EXPECT_EQ(WktError("MULTIPOLYGON (((0 0,1 0,1 1,0 0))"),
              ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(WktError("MULTICURVE (POINT (1 2))"), ZEKERR_CORRUPT_DATA);
}

TEST(ZEKMultiGeometries, WkbDialects)
{
    std::unique_ptr<ZEKGeometry> poMC = GeomFromWkt(
        "MULTICURVE Z ((0 0 1,1 1 1),CIRCULARSTRING Z (0 0 1,1 1 1,2 0 1))");
    EXPECT_EQ(WkbTypeOf(ToWkb(*poMC, wkbVariantOldOgc)), 1011u);
    EXPECT_EQ(WkbTypeOf(ToWkb(*poMC, wkbVariantHalvex1)), 0x8000000Eu);
    EXPECT_EQ(ToWkt(*poMC, wkbVariantOldOgc),
              "MULTICURVE Z ((0 0 1,1 1 1),CIRCULARSTRING Z (0 0 1,1 1 1,2 0 "
              "1))");
    /* Old-OGC members of a multi curve are written in ISO form. */
    const std::vector<unsigned char> abyOld = ToWkb(*poMC, wkbVariantOldOgc);
    uint32_t nMemberType = 0;
    memcpy(&nMemberType, abyOld.data() + 10, 4);
    EXPECT_EQ(nMemberType, 1002u);

    std::unique_ptr<ZEKGeometry> poMS =
        GeomFromWkt("MULTISURFACE (((0 0,1 0,1 1,0 0)))");
    EXPECT_EQ(WkbTypeOf(ToWkb(*poMS, wkbVariantHalvex1)), 15u);
    std::unique_ptr<ZEKGeometry> poMP =
        GeomFromWkt("MULTIPOLYGON Z (((0 0 1,1 0 1,1 1 1,0 0 1)))");
    EXPECT_EQ(WkbTypeOf(ToWkb(*poMP, wkbVariantOldOgc)), 0x80000006u);
    EXPECT_EQ(WkbTypeOf(ToWkb(*poMP, wkbVariantIso)), 1006u);
}

TEST(ZEKMultiGeometries, Casts)
{
    std::unique_ptr<ZEKGeometry> poGeom =
        GeomFromWkt("MULTICURVE ((0 0,1 1),(2 2,3 3))");
    ZEKMultiLineString *poMLS = ZEKMultiCurve::CastToMultiLineString(
        static_cast<ZEKMultiCurve *>(poGeom.release()));
    ASSERT_NE(poMLS, nullptr);
    EXPECT_EQ(ToWkt(*poMLS), "MULTILINESTRING ((0 0,1 1),(2 2,3 3))");
    ZEKMultiCurve *poMC = ZEKMultiLineString::CastToMultiCurve(poMLS);
    EXPECT_EQ(poMC->getGeometryType(), wkbMultiCurve);
    delete poMC;

    poGeom = GeomFromWkt("MULTICURVE ((0 0,1 1),CIRCULARSTRING (1 1,2 2,3 1))");
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZEKMultiCurve::CastToMultiLineString(
                      static_cast<ZEKMultiCurve *>(poGeom.release())),
                  nullptr);
        EXPECT_TRUE(oErrors.has("CIRCULARSTRING found. Conversion impossible"));
    }

    poGeom = GeomFromWkt("MULTISURFACE (CURVEPOLYGON ((0 0,1 0,1 1,0 0)))");
    ZEKMultiPolygon *poMP = ZEKMultiSurface::CastToMultiPolygon(
        static_cast<ZEKMultiSurface *>(poGeom.release()));
    ASSERT_NE(poMP, nullptr);
    EXPECT_EQ(ToWkt(*poMP), "MULTIPOLYGON (((0 0,1 0,1 1,0 0)))");
    ZEKMultiSurface *poMS = ZEKMultiPolygon::CastToMultiSurface(poMP);
    EXPECT_EQ(ToWkt(*poMS), "MULTISURFACE (((0 0,1 0,1 1,0 0)))");
    ZEKGeometryCollection *poGC =
        ZEKGeometryCollection::CastToGeometryCollection(poMS);
    EXPECT_EQ(ToWkt(*poGC), "GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)))");
    EXPECT_EQ(ZEKGeometryCollection::CastToGeometryCollection(poGC), poGC);
    delete poGC;

    poGeom = GeomFromWkt(
        "MULTISURFACE (CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,0 0)))");
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZEKMultiSurface::CastToMultiPolygon(
                      static_cast<ZEKMultiSurface *>(poGeom.release())),
                  nullptr);
    }
}

/* Moves every vertex by 1 in X and counts the visits. */
class ShiftCounter : public ZEKDefaultGeometryVisitor
{
  public:
    int m_nPoints = 0;
    int m_nLines = 0;
    using ZEKDefaultGeometryVisitor::visit;
    void visit(ZEKPoint *poPoint) override
    {
        ++m_nPoints;
        poPoint->setX(poPoint->getX() + 1);
    }
    void visit(ZEKLineString *poLine) override
    {
        ++m_nLines;
        ZEKDefaultGeometryVisitor::visit(poLine);
    }
};

class ConstCounter : public ZEKDefaultConstGeometryVisitor
{
  public:
    int m_nPoints = 0;
    using ZEKDefaultConstGeometryVisitor::visit;
    void visit(const ZEKPoint *) override
    {
        ++m_nPoints;
    }
};

TEST(ZEKVisitors, WalkTheWholeFamily)
{
    std::unique_ptr<ZEKGeometry> poMP = GeomFromWkt(
        "MULTIPOLYGON (((0 0,10 0,10 10,0 0),(1 0.5,2 0.5,2 1,1 0.5)),((20 "
        "0,21 0,21 1,20 0)))");
    ShiftCounter oShift;
    poMP->accept(&oShift);
    EXPECT_EQ(oShift.m_nPoints, 12);
    /* Linear rings reach the line-string operation. */
    EXPECT_EQ(oShift.m_nLines, 3);
    EXPECT_EQ(ToWkt(*poMP), "MULTIPOLYGON (((1 0,11 0,11 10,1 0),(2.0 0.5,3.0 "
                            "0.5,3 1,2.0 0.5)),((21 0,22 0,22 1,21 0)))");

    std::unique_ptr<ZEKGeometry> poGC = GeomFromWkt(
        "GEOMETRYCOLLECTION (POINT (1 2),COMPOUNDCURVE ((0 0,1 1),CIRCULARSTRING "
        "(1 1,2 2,3 1)),TRIANGLE ((0 0,1 0,0 1,0 0)),CURVEPOLYGON "
        "(CIRCULARSTRING (0 0,1 1,0 0)),MULTICURVE ((0 0,1 1)),MULTISURFACE "
        "(((0 0,1 0,1 1,0 0))),MULTILINESTRING ((5 5,6 6)),MULTIPOINT (7 7))");
    ConstCounter oConst;
    poGC->accept(&oConst);
    EXPECT_EQ(oConst.m_nPoints, 1 + (2 + 3) + 4 + 3 + 2 + 4 + 2 + 1);
    ShiftCounter oShift2;
    poGC->accept(&oShift2);
    EXPECT_EQ(oShift2.m_nPoints, oConst.m_nPoints);
    EXPECT_EQ(poGC->toGeometryCollection()
                  ->getGeometryRef(1)
                  ->toCompoundCurve()
                  ->getCurve(1)
                  ->toCircularString()
                  ->getX(2),
              4);

    ConstCounter oEmpty;
    ZEKGeometryCollection().accept(&oEmpty);
    EXPECT_EQ(oEmpty.m_nPoints, 0);
}

TEST(ZEKGeometryFamily, RoundTripEveryTypeAndDimension)
{
    /* Every class with XY, Z, M and ZM: WKT in the ISO dialect reads back
     * to the same text, and WKB in all three dialects and both byte orders
     * reads back equal. */
    const char *const apszTemplates[] = {
        "POINT%s (1 2%s)",
        "LINESTRING%s (1 2%s,3 4%s)",
        "POLYGON%s ((0 0%s,1 0%s,1 1%s,0 0%s),(0.2 0.1%s,0.8 0.1%s,0.8 "
        "0.7%s,0.2 0.1%s))",
        "TRIANGLE%s ((0 0%s,1 0%s,0 1%s,0 0%s))",
        "CIRCULARSTRING%s (0 0%s,1 1%s,2 0%s)",
        "COMPOUNDCURVE%s ((0 0%s,1 1%s),CIRCULARSTRING%s (1 1%s,2 2%s,3 "
        "1%s))",
        "CURVEPOLYGON%s (CIRCULARSTRING%s (0 0%s,1 1%s,0 0%s),(0.4 0.4%s,0.6 "
        "0.4%s,0.6 0.6%s,0.4 0.4%s))",
        "MULTIPOINT%s ((1 2%s),(3 4%s))",
        "MULTILINESTRING%s ((1 2%s,3 4%s),(5 6%s,7 8%s))",
        "MULTIPOLYGON%s (((0 0%s,1 0%s,1 1%s,0 0%s)),((5 5%s,6 5%s,6 6%s,5 "
        "5%s)))",
        "MULTICURVE%s ((1 2%s,3 4%s),CIRCULARSTRING%s (0 0%s,1 1%s,2 0%s))",
        "MULTISURFACE%s (((0 0%s,1 0%s,1 1%s,0 0%s)),CURVEPOLYGON%s ((5 "
        "5%s,6 5%s,6 6%s,5 5%s)))",
        "GEOMETRYCOLLECTION%s (POINT%s (1 2%s),LINESTRING%s (1 2%s,3 "
        "4%s),GEOMETRYCOLLECTION%s (POLYGON%s ((0 0%s,1 0%s,1 1%s,0 0%s))))",
    };
    const struct
    {
        const char *pszTag;
        const char *pszValues;
    } asDims[] = {{"", ""}, {" Z", " 7"}, {" M", " 8"}, {" ZM", " 7 8"}};

    int nTested = 0;
    for (const char *pszTemplate : apszTemplates)
    {
        for (const auto &sDim : asDims)
        {
            /* Fill the template: tags after keywords, values after XY. */
            std::string osWkt;
            for (const char *p = pszTemplate; *p; ++p)
            {
                if (p[0] == '%' && p[1] == 's')
                {
                    const bool bTag = p > pszTemplate && isalpha(p[-1]);
                    osWkt += bTag ? sDim.pszTag : sDim.pszValues;
                    ++p;
                }
                else
                    osWkt += *p;
            }
            std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(osWkt.c_str());
            ASSERT_NE(poGeom, nullptr) << osWkt;
            EXPECT_EQ(ToWkt(*poGeom, wkbVariantIso), osWkt);
            EXPECT_EQ(poGeom->Is3D() != 0, strchr(sDim.pszTag, 'Z') != nullptr)
                << osWkt;
            EXPECT_EQ(poGeom->IsMeasured() != 0,
                      strchr(sDim.pszTag, 'M') != nullptr)
                << osWkt;

            for (const auto eVariant :
                 {wkbVariantOldOgc, wkbVariantIso, wkbVariantHalvex1})
            {
                for (const auto eOrder : {wkbNDR, wkbXDR})
                {
                    const std::vector<unsigned char> abyWkb =
                        ToWkb(*poGeom, eVariant, eOrder);
                    ZEKGeometry *poBack = nullptr;
                    size_t nConsumed = 0;
                    ASSERT_EQ(ZEKGeometryFactory::createFromWkb(
                                  abyWkb.data(), nullptr, &poBack,
                                  abyWkb.size(), eVariant, nConsumed),
                              ZEKERR_NONE)
                        << osWkt << " variant " << eVariant;
                    EXPECT_EQ(nConsumed, abyWkb.size());
                    /* Old OGC cannot carry M on its basic kinds... except
                     * through the ISO numbers, so every form comes back. */
                    EXPECT_EQ(ToWkt(*poBack, wkbVariantIso), osWkt)
                        << "variant " << eVariant;
                    EXPECT_TRUE(poBack->Equals(poGeom.get()));
                    delete poBack;
                }
            }
            ++nTested;
        }
    }
    EXPECT_EQ(nTested, 13 * 4);
}

}  // namespace
