// Compound curves: joint rules, encodings, vertex counting and iteration,
// length, area and the casts to linear curves.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "zek_p.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::unique_ptr<ZEKLineString> Line(const char *pszWkt)
{
    std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(pszWkt);
    return std::unique_ptr<ZEKLineString>(poGeom.release()->toLineString());
}

TEST(ZEKCompoundCurve, WktRoundTrips)
{
    for (const char *pszWkt :
         {"COMPOUNDCURVE ((0 0,1 1),CIRCULARSTRING (1 1,2 2,3 1))",
          "COMPOUNDCURVE (CIRCULARSTRING (0 0,1 1,2 0),(2 0,3 3))",
          "COMPOUNDCURVE Z ((0 0 1,1 1 2),CIRCULARSTRING Z (1 1 2,2 2 3,3 1 "
          "4))",
          "COMPOUNDCURVE M ((0 0 1,1 1 2),CIRCULARSTRING M (1 1 2,2 2 3,3 1 "
          "4))",
          "COMPOUNDCURVE EMPTY"})
    {
        std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(pszWkt);
        ASSERT_NE(poGeom, nullptr);
        EXPECT_EQ(ToWkt(*poGeom, wkbVariantIso), pszWkt);
        /* Curve lists write the ISO tags in every dialect. */
        EXPECT_EQ(ToWkt(*poGeom, wkbVariantOldOgc), pszWkt);
    }

    /* A LINESTRING keyword inside the list is read. */
    std::unique_ptr<ZEKGeometry> poGeom =
        GeomFromWkt("COMPOUNDCURVE (LINESTRING (0 0,1 1),(1 1,2 0))");
    EXPECT_EQ(ToWkt(*poGeom), "COMPOUNDCURVE ((0 0,1 1),(1 1,2 0))");

    ErrorCollector oErrors;
    EXPECT_EQ(WktError("COMPOUNDCURVE (COMPOUNDCURVE ((0 0,1 1)))"),
              ZEKERR_CORRUPT_DATA);
    EXPECT_TRUE(oErrors.has("Unexpected token : COMPOUNDCURVE"));
    EXPECT_EQ(WktError("COMPOUNDCURVE ((0 0,1 1),EMPTY)"), ZEKERR_CORRUPT_DATA);
    EXPECT_TRUE(oErrors.has("Unexpected token : EMPTY"));
    EXPECT_EQ(WktError("COMPOUNDCURVE ((0 0,1 1),(5 5,6 6))"),
              ZEKERR_FAILURE);
    EXPECT_TRUE(oErrors.has("Non contiguous curves"));
    EXPECT_EQ(WktError("COMPOUNDCURVE ((0 0,1 1)"), ZEKERR_CORRUPT_DATA);
    /* M alone: every member must have M. */
    EXPECT_EQ(WktError("COMPOUNDCURVE M (CIRCULARSTRING (0 0,1 1,2 0))"),
              ZEKERR_CORRUPT_DATA);
}

TEST(ZEKCompoundCurve, JointRules)
{
    ZEKCompoundCurve oCC;
    ASSERT_EQ(oCC.addCurveDirectly(Line("LINESTRING (0 0,1 1)").release()),
              ZEKERR_NONE);

    /* A start within the relative tolerance snaps onto the joint. */
    std::unique_ptr<ZEKLineString> poNear(Line("LINESTRING (1 1,2 2)"));
    poNear->setPoint(0, 1, 1.00000000000001);
    ASSERT_EQ(oCC.addCurve(poNear.get()), ZEKERR_NONE);
    EXPECT_EQ(oCC.getCurve(1)->toLineString()->getY(0), 1.0);

    {
        ErrorCollector oErrors;
        EXPECT_EQ(oCC.addCurve(Line("LINESTRING (2 2.001,3 3)").get()),
                  ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.has("Non contiguous curves"));
    }

    /* A section that ends at the joint is reversed. */
    ASSERT_EQ(oCC.addCurve(Line("LINESTRING (4 0,2 2)").get()), ZEKERR_NONE);
    EXPECT_EQ(ToWkt(oCC), "COMPOUNDCURVE ((0 0,1 1),(1 1,2 2),(2 2,4 0))");

    /* A zero coordinate must match exactly. */
    ZEKCompoundCurve oZero;
    ASSERT_EQ(oZero.addCurve(Line("LINESTRING (5 5,0 1)").get()), ZEKERR_NONE);
    {
        ErrorCollector oErrors;
        std::unique_ptr<ZEKLineString> poTiny(Line("LINESTRING (1 1,2 2)"));
        poTiny->setPoint(0, 1e-300, 1);
        EXPECT_EQ(oZero.addCurve(poTiny.get()), ZEKERR_FAILURE);
    }

    /* Refused sections, with their messages. */
    struct
    {
        std::unique_ptr<ZEKCurve> poCurve;
        const char *pszMsg;
    } asRefused[] = {
        {std::unique_ptr<ZEKCurve>(Line("LINESTRING (4 0)").release()),
         "Invalid curve: not enough points"},
        {std::unique_ptr<ZEKCurve>(new ZEKLinearRing()),
         "Linearring not allowed."},
        {std::unique_ptr<ZEKCurve>(new ZEKCompoundCurve()),
         "Cannot add a compound curve inside a compound curve"},
        {std::unique_ptr<ZEKCurve>(new ZEKLineString()),
         "Non contiguous curves"},
    };
    for (auto &sCase : asRefused)
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oCC.addCurveDirectly(sCase.poCurve.get()), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.has(sCase.pszMsg)) << sCase.pszMsg;
    }
    EXPECT_EQ(oCC.getNumCurves(), 3);

    /* An empty first section is accepted; nothing can follow it. */
    ZEKCompoundCurve oEmptyFirst;
    EXPECT_EQ(oEmptyFirst.addCurve(Line("LINESTRING EMPTY").get()),
              ZEKERR_NONE);
    ErrorCollector oErrors;
    EXPECT_EQ(oEmptyFirst.addCurve(Line("LINESTRING (0 0,1 1)").get()),
              ZEKERR_FAILURE);

    /* Dimensions are made to agree. */
    ZEKCompoundCurve oMixed;
    ASSERT_EQ(oMixed.addCurve(Line("LINESTRING (0 0,1 1)").get()),
              ZEKERR_NONE);
    ASSERT_EQ(oMixed.addCurve(Line("LINESTRING Z (1 1 0,2 2 3)").get()),
              ZEKERR_NONE);
    EXPECT_TRUE(oMixed.Is3D());
    EXPECT_TRUE(oMixed.getCurve(0)->Is3D());
}

TEST(ZEKCompoundCurve, PointsLengthValue)
{
    std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(
        "COMPOUNDCURVE ((0 0,1 0),CIRCULARSTRING (1 0,2 1,3 0),(3 0,3 -1,4 "
        "-1))");
    const ZEKCompoundCurve *poCC = poGeom->toCompoundCurve();
    EXPECT_EQ(poCC->getNumPoints(), 2 + 3 + 3 - 2);

    std::vector<std::pair<double, double>> aoSeen;
    for (const ZEKPoint &oPoint : *static_cast<const ZEKCurve *>(poCC))
        aoSeen.emplace_back(oPoint.getX(), oPoint.getY());
    const std::vector<std::pair<double, double>> aoExpected = {
        {0, 0}, {1, 0}, {2, 1}, {3, 0}, {3, -1}, {4, -1}};
    EXPECT_EQ(aoSeen, aoExpected);

    EXPECT_NEAR(poCC->get_Length(), 1 + M_PI + 2, 1e-12);
    ZEKPoint oPoint;
    poCC->Value(-1, &oPoint);
    EXPECT_EQ(oPoint.getX(), 0);
    poCC->Value(1 + M_PI / 2, &oPoint);
    EXPECT_NEAR(oPoint.getX(), 2, 1e-12);
    EXPECT_NEAR(oPoint.getY(), 1, 1e-12);
    poCC->Value(100, &oPoint);
    EXPECT_EQ(oPoint.getX(), 4);
    EXPECT_EQ(oPoint.getY(), -1);

    ZEKEnvelope sEnv;
    poCC->getEnvelope(&sEnv);
    EXPECT_EQ(sEnv.MaxY, 1);
    EXPECT_EQ(sEnv.MinY, -1);

    /* An open curve has no area; a closed one is stroked or measured. */
    EXPECT_EQ(poCC->get_Area(), 0);
    std::unique_ptr<ZEKGeometry> poClosed = GeomFromWkt(
        "COMPOUNDCURVE (CIRCULARSTRING (-1 0,0 1,1 0),(1 0,-1 0))");
    EXPECT_NEAR(poClosed->toCompoundCurve()->get_Area(), M_PI / 2, 1e-12);
    std::unique_ptr<ZEKGeometry> poCCW = GeomFromWkt(
        "COMPOUNDCURVE ((-1 0,1 0),CIRCULARSTRING (1 0,0 1,-1 0))");
    EXPECT_NEAR(poCCW->toCompoundCurve()->get_Area(), M_PI / 2, 5e-3);

    ZEKCompoundCurve oEmpty;
    EXPECT_EQ(oEmpty.getNumPoints(), 0);
    EXPECT_TRUE(oEmpty.IsEmpty());
    ZEKEnvelope3D sEnv3D;
    oEmpty.getEnvelope(&sEnv3D);
    EXPECT_EQ(sEnv3D.MaxZ, 0);
}

TEST(ZEKCompoundCurve, Wkb)
{
    std::unique_ptr<ZEKGeometry> poGeom =
        GeomFromWkt("COMPOUNDCURVE ((0 0,1 1),CIRCULARSTRING (1 1,2 2,3 1))");
    const std::vector<unsigned char> abyOld = ToWkb(*poGeom, wkbVariantOldOgc);
    EXPECT_EQ(WkbTypeOf(abyOld), 9u);
    /* Members are complete records in ISO form. */
    uint32_t nMemberType = 0;
    memcpy(&nMemberType, abyOld.data() + 9 + 1, 4);
    EXPECT_EQ(nMemberType, 2u);

    std::unique_ptr<ZEKGeometry> poZ = GeomFromWkt(
        "COMPOUNDCURVE Z ((0 0 1,1 1 1),CIRCULARSTRING Z (1 1 1,2 2 1,3 1 "
        "1))");
    EXPECT_EQ(WkbTypeOf(ToWkb(*poZ, wkbVariantHalvex1)), 0x80000009u);
    EXPECT_EQ(WkbTypeOf(ToWkb(*poZ, wkbVariantIso)), 1009u);

    for (const auto eVariant : {wkbVariantIso, wkbVariantHalvex1})
    {
        const std::vector<unsigned char> abyWkb = ToWkb(*poZ, eVariant, wkbXDR);
        ZEKCompoundCurve oBack;
        size_t nConsumed = 0;
        ASSERT_EQ(oBack.importFromWkb(abyWkb.data(), abyWkb.size(), eVariant,
                                      nConsumed),
                  ZEKERR_NONE);
        EXPECT_EQ(nConsumed, abyWkb.size());
        EXPECT_TRUE(oBack.Equals(poZ.get()));
    }

    /* A polygon member is not a section. */
    WkbBuilder oWkb;
    oWkb.order(1).u32(9).u32(1).order(1).u32(3).u32(0);
    ZEKCompoundCurve oBad;
    EXPECT_EQ(oBad.importFromWkb(oWkb.bytes().data(), oWkb.bytes().size()),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    /* A member count larger than the data. */
    WkbBuilder oShort;
    oShort.order(1).u32(9).u32(2).order(1).u32(2).u32(0);
    ErrorCollector oErrors;
    EXPECT_EQ(oBad.importFromWkb(oShort.bytes().data(), oShort.bytes().size()),
              ZEKERR_NOT_ENOUGH_DATA);
}

TEST(ZEKCompoundCurve, Casts)
{
    std::unique_ptr<ZEKGeometry> poGeom =
        GeomFromWkt("COMPOUNDCURVE ((0 0,1 1),(1 1,2 0,3 3))");
    ZEKLineString *poLS = ZEKCurve::CastToLineString(
        static_cast<ZEKCurve *>(poGeom->clone()));
    ASSERT_NE(poLS, nullptr);
    EXPECT_EQ(ToWkt(*poLS), "LINESTRING (0 0,1 1,2 0,3 3)");
    delete poLS;

    std::unique_ptr<ZEKGeometry> poOne =
        GeomFromWkt("COMPOUNDCURVE ((0 0,1 1,1 0,0 0))");
    ZEKLinearRing *poLR = ZEKCurve::CastToLinearRing(
        static_cast<ZEKCurve *>(poOne->clone()));
    ASSERT_NE(poLR, nullptr);
    EXPECT_EQ(poLR->getNumPoints(), 4);
    delete poLR;

    std::unique_ptr<ZEKGeometry> poArcs =
        GeomFromWkt("COMPOUNDCURVE ((0 0,1 0),CIRCULARSTRING (1 0,2 1,3 0))");
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZEKCurve::CastToLineString(
                      static_cast<ZEKCurve *>(poArcs->clone())),
                  nullptr);
        EXPECT_TRUE(oErrors.has("CIRCULARSTRING found. Conversion impossible"));
    }

    /* Any curve becomes a compound curve; a linear ring as a line string. */
    ZEKLinearRing *poRing = new ZEKLinearRing();
    poRing->addPoint(0, 0);
    poRing->addPoint(1, 0);
    poRing->addPoint(0, 1);
    poRing->addPoint(0, 0);
    std::unique_ptr<ZEKCompoundCurve> poCC(ZEKCurve::CastToCompoundCurve(poRing));
    ASSERT_NE(poCC, nullptr);
    EXPECT_EQ(ToWkt(*poCC), "COMPOUNDCURVE ((0 0,1 0,0 1,0 0))");
    poCC.reset(ZEKCurve::CastToCompoundCurve(new ZEKLineString()));
    ASSERT_NE(poCC, nullptr);
    EXPECT_TRUE(poCC->IsEmpty());

    /* The linear form strokes the arcs and keeps each joint once. */
    std::unique_ptr<ZEKLineString> poLinear(
        poArcs->toCompoundCurve()->CurveToLine());
    int nAtJoint = 0;
    for (int i = 0; i < poLinear->getNumPoints(); ++i)
        if (poLinear->getX(i) == 1 && poLinear->getY(i) == 0)
            ++nAtJoint;
    EXPECT_EQ(nAtJoint, 1);
}

}  // namespace
