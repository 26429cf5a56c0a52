// Arc approximation and recognition: the circle through three points,
// stroking options and step limits, elliptical arcs, and arcs recognised in
// line strings, including round trips back to the defining vertices.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "qox_conv.h"
#include "zek_p.h"

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

TEST(ZEKArcs, GetCurveParameters)
{
    double R, cx, cy, a0, a1, a2;
    ASSERT_TRUE(ZEKGeometryFactory::GetCurveParameters(0, 0, 1, 1, 2, 0, R, cx,
                                                       cy, a0, a1, a2));
    EXPECT_NEAR(cx, 1, 1e-15);
    EXPECT_NEAR(cy, 0, 1e-15);
    EXPECT_NEAR(R, 1, 1e-15);
    EXPECT_NEAR(a0, M_PI, 1e-15);
    EXPECT_NEAR(a1, M_PI / 2, 1e-15);
    EXPECT_NEAR(a2, 0, 1e-15);

    /* Counter-clockwise: increasing angles, unwrapped past +pi. */
    ASSERT_TRUE(ZEKGeometryFactory::GetCurveParameters(0, 1, -1, 0, 0, -1, R,
                                                       cx, cy, a0, a1, a2));
    EXPECT_NEAR(a0, M_PI / 2, 1e-15);
    EXPECT_NEAR(a2, 3 * M_PI / 2, 1e-15);

    ASSERT_TRUE(ZEKGeometryFactory::GetCurveParameters(0, 0, 1, 1, 0, 0, R, cx,
                                                       cy, a0, a1, a2));
    EXPECT_EQ(cx, 0.5);
    EXPECT_EQ(cy, 0.5);
    EXPECT_DOUBLE_EQ(a2, a0 + 2 * M_PI);

    EXPECT_FALSE(ZEKGeometryFactory::GetCurveParameters(0, 0, 1, 1, 2, 2, R,
                                                        cx, cy, a0, a1, a2));
    EXPECT_FALSE(ZEKGeometryFactory::GetCurveParameters(1, 1, 1, 1, 1, 1, R,
                                                        cx, cy, a0, a1, a2));
    EXPECT_FALSE(ZEKGeometryFactory::GetCurveParameters(
        0, 0, NAN, 1, 2, 0, R, cx, cy, a0, a1, a2));

    /* Large coordinates: the scaled determinant still finds the circle. */
    ASSERT_TRUE(ZEKGeometryFactory::GetCurveParameters(
        1e7, 1e7 + 1, 1e7 + 1, 1e7, 1e7, 1e7 - 1, R, cx, cy, a0, a1, a2));
    EXPECT_NEAR(cx, 1e7, 1e-7);
    EXPECT_NEAR(R, 1, 1e-7);
}

TEST(ZEKArcs, CurveToLineStringOptions)
{
    std::unique_ptr<ZEKLineString> poLS(ZEKGeometryFactory::curveToLineString(
        0, 0, 0, 1, 1, 0, 2, 0, 0, FALSE, 0, nullptr));
    ASSERT_GT(poLS->getNumPoints(), 8);
    EXPECT_FALSE(poLS->Is3D());
    EXPECT_EQ(poLS->getX(0), 0);
    EXPECT_EQ(poLS->getY(0), 0);
    EXPECT_EQ(poLS->getX(poLS->getNumPoints() - 1), 2);
    EXPECT_EQ(poLS->getY(poLS->getNumPoints() - 1), 0);

    /* The same arc the other way round gives the same vertices. */
    std::unique_ptr<ZEKLineString> poRev(ZEKGeometryFactory::curveToLineString(
        2, 0, 0, 1, 1, 0, 0, 0, 0, FALSE, 0, nullptr));
    poRev->reversePoints();
    EXPECT_TRUE(poRev->Equals(poLS.get()));

    auto containsVertex = [](const ZEKLineString &oLS, double x, double y)
    {
        for (int i = 0; i < oLS.getNumPoints(); ++i)
            if (oLS.getX(i) == x && oLS.getY(i) == y)
                return true;
        return false;
    };
    EXPECT_FALSE(containsVertex(*poLS, 1, 1));

    const char *const apszYes[] = {"ADD_INTERMEDIATE_POINT=YES", nullptr};
    poLS.reset(ZEKGeometryFactory::curveToLineString(0, 0, 0, 1, 1, 0, 2, 0, 0,
                                                     FALSE, 0, apszYes));
    EXPECT_TRUE(containsVertex(*poLS, 1, 1));
    /* Without hidden bits recognition falls back on a vertex near the
     * middle. */
    const char *const apszNo[] = {"ADD_INTERMEDIATE_POINT=NO", nullptr};
    poLS.reset(ZEKGeometryFactory::curveToLineString(0, 0, 0, 1, 1, 0, 2, 0, 0,
                                                     FALSE, 0, apszNo));
    EXPECT_FALSE(containsVertex(*poLS, 1, 1));
    std::unique_ptr<ZEKGeometry> poCurve(poLS->getCurveGeometry());
    ASSERT_EQ(ZEK_GT_Flatten(poCurve->getGeometryType()), wkbCircularString);
    EXPECT_NE(poCurve->toCircularString()->getX(1), 1);

    {
        ErrorCollector oErrors;
        const char *const apszBad[] = {"FOO=BAR", nullptr};
        poLS.reset(ZEKGeometryFactory::curveToLineString(
            0, 0, 0, 1, 1, 0, 2, 0, 0, FALSE, 0, apszBad));
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Unsupported option: FOO=BAR");
        EXPECT_EQ(oErrors.aoErrors[0].type, QE_Warning);
    }

    /* Collinear points and a 3D arc. */
    poLS.reset(ZEKGeometryFactory::curveToLineString(0, 0, 0, 1, 0, 0, 2, 0, 0,
                                                     FALSE, 0, nullptr));
    EXPECT_EQ(ToWkt(*poLS), "LINESTRING (0 0,1 0,2 0)");
    poLS.reset(ZEKGeometryFactory::curveToLineString(
        0, 0, 10, 1, 1, 20, 2, 0, 30, TRUE, 0, nullptr));
    ASSERT_TRUE(poLS->Is3D());
    EXPECT_EQ(poLS->getZ(0), 10);
    EXPECT_EQ(poLS->getZ(poLS->getNumPoints() - 1), 30);
    for (int i = 1; i < poLS->getNumPoints(); ++i)
        EXPECT_GT(poLS->getZ(i), poLS->getZ(i - 1));
}

TEST(ZEKArcs, StepSizes)
{
    /* A half circle with a 0.001 degree step is limited to 0.01 degree. */
    std::unique_ptr<ZEKLineString> poLS(ZEKGeometryFactory::curveToLineString(
        0, 0, 0, 1, 1, 0, 2, 0, 0, FALSE, 0.001, nullptr));
    EXPECT_NEAR(poLS->getNumPoints(), 180 / 0.01 + 1, 3);

    /* The configured default step is used below 1e-6. */
    QOXSetConfigOption("ZEK_ARC_STEPSIZE", "45");
    poLS.reset(ZEKGeometryFactory::curveToLineString(0, 0, 0, 1, 1, 0, 2, 0,
                                                     0, FALSE, 0, nullptr));
    QOXSetConfigOption("ZEK_ARC_STEPSIZE", nullptr);
    /* Four steps, made at least 7 for the hidden ratio. */
    EXPECT_EQ(poLS->getNumPoints(), 8);
}

TEST(ZEKArcs, ApproximateArcAngles)
{
    std::unique_ptr<ZEKGeometry> poGeom(ZEKGeometryFactory::approximateArcAngles(
        10, 20, 5, 2, 2, 0, 0, 360, 10, false));
    const ZEKLineString *poLS = poGeom->toLineString();
    ASSERT_EQ(poLS->getNumPoints(), 37);
    EXPECT_TRUE(poLS->Is3D());
    EXPECT_EQ(poLS->getZ(10), 5);
    EXPECT_EQ(poLS->getX(36), poLS->getX(0));
    EXPECT_EQ(poLS->getY(36), poLS->getY(0));
    EXPECT_DOUBLE_EQ(poLS->getX(0), 12);
    /* Angles run clockwise. */
    EXPECT_LT(poLS->getY(1), 20);
    for (int i = 0; i < 36; ++i)
        EXPECT_NEAR(hypot(poLS->getX(i) - 10, poLS->getY(i) - 20), 2, 1e-12);

    /* An ellipse rotated by 90 degrees: the primary axis along Y. */
    poGeom.reset(ZEKGeometryFactory::approximateArcAngles(0, 0, 0, 4, 1, 90, 0,
                                                          90, 45, false));
    poLS = poGeom->toLineString();
    ASSERT_EQ(poLS->getNumPoints(), 3);
    EXPECT_NEAR(poLS->getX(0), 0, 1e-12);
    EXPECT_NEAR(poLS->getY(0), -4, 1e-12);

    /* The largest gap adds vertices between the regular ones. */
    QOXSetConfigOption("ZEK_ARC_MAX_GAP", "0.5");
    poGeom.reset(ZEKGeometryFactory::approximateArcAngles(0, 0, 0, 10, 10, 0, 0,
                                                          90, 45, true));
    QOXSetConfigOption("ZEK_ARC_MAX_GAP", nullptr);
    poLS = poGeom->toLineString();
    EXPECT_GT(poLS->getNumPoints(), 20);
    for (int i = 1; i < poLS->getNumPoints(); ++i)
        EXPECT_LE(hypot(poLS->getX(i) - poLS->getX(i - 1),
                        poLS->getY(i) - poLS->getY(i - 1)),
                  0.5 + 1e-9);

    ZEKGeometryH hGeom =
        ZEK_G_ApproximateArcAngles(0, 0, 0, 1, 1, 0, 0, 180, 0);
    ASSERT_NE(hGeom, nullptr);
    EXPECT_EQ(ZEKGeometry::FromHandle(hGeom)->toLineString()->getNumPoints(),
              46);
    ZEK_G_DestroyGeometry(hGeom);
}

ZEKLineString LineOf(const std::vector<std::pair<double, double>> &aoPoints)
{
    ZEKLineString oLS;
    for (const auto &oPoint : aoPoints)
        oLS.addPoint(oPoint.first, oPoint.second);
    return oLS;
}

TEST(ZEKArcs, CurveFromLineStringShapes)
{
    /* Four vertices: no arc. */
    ZEKLineString oFour = LineOf({{0, 0}, {1, 1}, {2, 1}, {3, 0}});
    std::unique_ptr<ZEKGeometry> poCurve(oFour.getCurveGeometry());
    EXPECT_EQ(ToWkt(*poCurve), "LINESTRING (0 0,1 1,2 1,3 0)");

    /* Five vertices on a circle at equal steps: start, vertex 2, end. */
    ZEKLineString oFive;
    for (int i = 0; i < 5; ++i)
        oFive.addPoint(cos(i * 0.1), sin(i * 0.1));
    poCurve.reset(oFive.getCurveGeometry());
    ASSERT_EQ(poCurve->getGeometryType(), wkbCircularString);
    const ZEKCircularString *poCS = poCurve->toCircularString();
    ASSERT_EQ(poCS->getNumPoints(), 3);
    EXPECT_EQ(poCS->getX(1), oFive.getX(2));
    EXPECT_EQ(poCS->getX(2), oFive.getX(4));

    /* An arc followed by straight segments: arc and line share a vertex. */
    ZEKLineString oMixed(oFive);
    oMixed.addPoint(2, 2);
    oMixed.addPoint(3, 5);
    poCurve.reset(oMixed.getCurveGeometry());
    ASSERT_EQ(poCurve->getGeometryType(), wkbCompoundCurve);
    const ZEKCompoundCurve *poCC = poCurve->toCompoundCurve();
    ASSERT_EQ(poCC->getNumCurves(), 2);
    EXPECT_EQ(poCC->getCurve(0)->getGeometryType(), wkbCircularString);
    EXPECT_EQ(poCC->getCurve(1)->getGeometryType(), wkbLineString);
    EXPECT_EQ(poCC->getCurve(1)->getNumPoints(), 3);
    EXPECT_EQ(poCC->getNumPoints(), 3 + 3 - 1);

    /* Straight segments, an arc, straight segments. */
    ZEKLineString oLineArcLine = LineOf({{-3, 0}, {-2, 0}});
    for (int i = 0; i < 5; ++i)
        oLineArcLine.addPoint(cos(M_PI - i * 0.1) - 1, sin(M_PI - i * 0.1));
    oLineArcLine.addPoint(5, 5);
    poCurve.reset(oLineArcLine.getCurveGeometry());
    ASSERT_EQ(poCurve->getGeometryType(), wkbCompoundCurve);
    EXPECT_EQ(poCurve->toCompoundCurve()->getNumCurves(), 3);

    /* Duplicate vertices are dropped from the straight parts. */
    ZEKLineString oDup = LineOf({{0, 0}, {0, 0}, {1, 0}, {1, 0}, {2, 1}});
    poCurve.reset(oDup.getCurveGeometry());
    EXPECT_EQ(ToWkt(*poCurve), "LINESTRING (0 0,1 0,2 1)");

    poCurve.reset(ZEKLineString().getCurveGeometry());
    EXPECT_TRUE(poCurve->IsEmpty());
    EXPECT_EQ(ZEK_GT_Flatten(poCurve->getGeometryType()), wkbLineString);
}

/* Stroked arcs recognised back give the defining vertices again. */
class ZEKArcRoundTrip : public ::testing::Test
{
  protected:
    std::mt19937 m_oRng{4242};

    /* An arc on a random circle with integer vertices, or with 4-decimal
     * vertices on a small circle. The hidden ratio has 32 bits: it places
     * the middle point within about R * angle / 2^32, which the rounding to
     * integers or to 8 decimals then makes exact. */
    bool RandomArc(double &x0, double &y0, double &x1, double &y1, double &x2,
                   double &y2, bool bIntegers)
    {
        std::uniform_real_distribution<double> oCentre(
            bIntegers ? -5000 : -10, bIntegers ? 5000 : 10);
        std::uniform_real_distribution<double> oRadius(bIntegers ? 5 : 0.05,
                                                       bIntegers ? 800 : 1);
        std::uniform_real_distribution<double> oAngle(0, 2 * M_PI);
        std::uniform_real_distribution<double> oSpan(0.3, 3.0);
        const double cx = oCentre(m_oRng);
        const double cy = oCentre(m_oRng);
        const double R = oRadius(m_oRng);
        const double a0 = oAngle(m_oRng);
        const double dfSpan =
            oSpan(m_oRng) * (std::uniform_int_distribution<int>(0, 1)(m_oRng)
                                 ? 1
                                 : -1);
        const double dfScale = bIntegers ? 1 : 10000;
        auto snap = [dfScale](double v) { return round(v * dfScale) / dfScale; };
        x0 = snap(cx + R * cos(a0));
        y0 = snap(cy + R * sin(a0));
        x1 = snap(cx + R * cos(a0 + dfSpan * 0.37));
        y1 = snap(cy + R * sin(a0 + dfSpan * 0.37));
        x2 = snap(cx + R * cos(a0 + dfSpan));
        y2 = snap(cy + R * sin(a0 + dfSpan));
        double Rc, cxc, cyc, b0, b1, b2;
        return ZEKGeometryFactory::GetCurveParameters(x0, y0, x1, y1, x2, y2,
                                                      Rc, cxc, cyc, b0, b1,
                                                      b2) &&
               fabs(b2 - b0) > 0.2;
    }
};

TEST_F(ZEKArcRoundTrip, SingleArcs)
{
    int nTested = 0;
    for (int iCase = 0; iCase < 300; ++iCase)
    {
        double x0, y0, x1, y1, x2, y2;
        const bool bIntegers = (iCase % 2) == 0;
        if (!RandomArc(x0, y0, x1, y1, x2, y2, bIntegers))
            continue;
        ++nTested;
        ZEKCircularString oCS;
        oCS.addPoint(x0, y0);
        oCS.addPoint(x1, y1);
        oCS.addPoint(x2, y2);

        std::unique_ptr<ZEKLineString> poLS(oCS.CurveToLine());
        std::unique_ptr<ZEKGeometry> poBack(poLS->getCurveGeometry());
        ASSERT_EQ(poBack->getGeometryType(), wkbCircularString)
            << ToWkt(oCS) << " case " << iCase;
        EXPECT_TRUE(poBack->Equals(&oCS))
            << ToWkt(oCS) << " -> " << ToWkt(*poBack);

        /* Line to curve to line: the same vertices, bit for bit. */
        std::unique_ptr<ZEKLineString> poLS2(
            poBack->toCircularString()->CurveToLine());
        EXPECT_TRUE(poLS2->Equals(poLS.get())) << ToWkt(oCS);
    }
    EXPECT_GT(nTested, 250);
}

TEST_F(ZEKArcRoundTrip, ChainsOfArcsAndLines)
{
    /* Circular strings of two arcs on different circles, 3D, and compound
     * curves mixing arcs and straight sections. */
    const char *const apszWkt[] = {
        "CIRCULARSTRING (0 0,1 1,2 0,4 -2,6 0)",
        "CIRCULARSTRING Z (0 0 1,10 10 2,20 0 3,30 -3 4,40 0 5)",
        "COMPOUNDCURVE ((-10 0,0 0),CIRCULARSTRING (0 0,5 5,10 0),(10 0,20 "
        "3))",
        "COMPOUNDCURVE ((0 0,1 0),CIRCULARSTRING (1 0,1.5 0.5,2 0),(2 0,3 "
        "0),CIRCULARSTRING (3 0,3.25 0.25,3.5 0))",
    };
    for (const char *pszWkt : apszWkt)
    {
        std::unique_ptr<ZEKGeometry> poCurve = GeomFromWkt(pszWkt);
        ASSERT_NE(poCurve, nullptr);
        std::unique_ptr<ZEKGeometry> poLinear(poCurve->getLinearGeometry());
        std::unique_ptr<ZEKGeometry> poBack(poLinear->getCurveGeometry());
        EXPECT_EQ(ToWkt(*poBack, wkbVariantIso), ToWkt(*poCurve, wkbVariantIso))
            << pszWkt;
        EXPECT_TRUE(poBack->Equals(poCurve.get())) << pszWkt;
    }

    /* Consecutive arcs come back as one circular string. */
    std::unique_ptr<ZEKGeometry> poTwoArcs =
        GeomFromWkt("COMPOUNDCURVE (CIRCULARSTRING (0 0,50 50,100 0),"
                    "CIRCULARSTRING (100 0,110 -5,120 0))");
    std::unique_ptr<ZEKGeometry> poTwoArcsLinear(
        poTwoArcs->getLinearGeometry());
    std::unique_ptr<ZEKGeometry> poOneString(
        poTwoArcsLinear->getCurveGeometry());
    EXPECT_EQ(ToWkt(*poOneString),
              "CIRCULARSTRING (0 0,50 50,100 0,110 -5,120 0)");

    /* The same through the surfaces and collections. */
    std::unique_ptr<ZEKGeometry> poCP = GeomFromWkt(
        "CURVEPOLYGON (CIRCULARSTRING (0 0,4 4,8 0,4 -4,0 0),(2 0,3 1,4 0,3 "
        "-1,2 0))");
    std::unique_ptr<ZEKGeometry> poPoly(poCP->getLinearGeometry());
    ASSERT_EQ(poPoly->getGeometryType(), wkbPolygon);
    std::unique_ptr<ZEKGeometry> poCPBack(poPoly->getCurveGeometry());
    EXPECT_EQ(ToWkt(*poCPBack), ToWkt(*poCP));

    std::unique_ptr<ZEKGeometry> poMC = GeomFromWkt(
        "MULTICURVE ((0 0,1 1),CIRCULARSTRING (10 0,11 1,12 0))");
    std::unique_ptr<ZEKGeometry> poMLS(poMC->getLinearGeometry());
    ASSERT_EQ(poMLS->getGeometryType(), wkbMultiLineString);
    std::unique_ptr<ZEKGeometry> poMCBack(poMLS->getCurveGeometry());
    EXPECT_EQ(ToWkt(*poMCBack), ToWkt(*poMC));

    /* Without arcs the curve form of a polygon is the polygon. */
    std::unique_ptr<ZEKGeometry> poSquare =
        GeomFromWkt("POLYGON ((0 0,0 1,1 1,1 0,0 0))");
    std::unique_ptr<ZEKGeometry> poSame(poSquare->getCurveGeometry());
    EXPECT_EQ(poSame->getGeometryType(), wkbPolygon);
}

TEST_F(ZEKArcRoundTrip, FullCircles)
{
    /* A stroked full circle in a line string is recognised as two arcs. */
    std::unique_ptr<ZEKGeometry> poCircle =
        GeomFromWkt("CIRCULARSTRING (0 0,10 0,0 0)");
    std::unique_ptr<ZEKGeometry> poLinear(poCircle->getLinearGeometry());
    std::unique_ptr<ZEKGeometry> poBack(poLinear->getCurveGeometry());
    ASSERT_EQ(poBack->getGeometryType(), wkbCircularString);
    const ZEKCircularString *poCS = poBack->toCircularString();
    ASSERT_EQ(poCS->getNumPoints(), 5);
    EXPECT_EQ(poCS->getX(0), 0);
    EXPECT_EQ(poCS->getX(2), 10);
    EXPECT_EQ(poCS->getX(4), 0);
    EXPECT_NEAR(poCS->get_Length(), 10 * M_PI, 1e-9);
}

}  // namespace
