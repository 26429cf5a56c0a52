// Circular strings: vertex-count rule, encodings, length, envelope with arc
// extremes, area, full circles, point at a distance, stroking and
// densification.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "zek_p.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

ZEKCircularString CircularFromWkt(const char *pszWkt)
{
    ZEKCircularString oCS;
    const char *psz = pszWkt;
    EXPECT_EQ(oCS.importFromWkt(&psz), ZEKERR_NONE) << pszWkt;
    return oCS;
}

/* A point at the given angle (degrees) of a circle. */
void AddOnCircle(ZEKSimpleCurve &oCurve, double cx, double cy, double R,
                 double dfDeg)
{
    oCurve.addPoint(cx + R * cos(dfDeg * M_PI / 180),
                    cy + R * sin(dfDeg * M_PI / 180));
}

TEST(ZEKCircularString, VertexCountRule)
{
    {
        ErrorCollector oErrors;
        ZEKCircularString oCS;
        const char *pszWkt = "CIRCULARSTRING (0 0,1 1,2 0,3 1)";
        const char *psz = pszWkt;
        EXPECT_EQ(oCS.importFromWkt(&psz), ZEKERR_CORRUPT_DATA);
        EXPECT_EQ(psz, pszWkt);
        EXPECT_TRUE(oCS.IsEmpty());
        EXPECT_TRUE(oErrors.has("Bad number of points in circular string : 4"));
    }

    /* Through the setters the count is not checked until it is used. */
    ZEKCircularString oBad;
    for (int i = 0; i < 4; ++i)
        oBad.addPoint(i, i % 2);
    {
        ErrorCollector oErrors;
        std::vector<unsigned char> abyWkb(oBad.WkbSize());
        EXPECT_EQ(oBad.exportToWkb(wkbNDR, abyWkb.data()), ZEKERR_FAILURE);
        ZEKErrorCode eErr = ZEKERR_NONE;
        EXPECT_EQ(oBad.exportToWkt(ZEKWktOptions(), &eErr), "");
        EXPECT_EQ(eErr, ZEKERR_FAILURE);
        EXPECT_FALSE(oBad.IsValidFast());
        ZEKEnvelope sEnv;
        oBad.getEnvelope(&sEnv);
        EXPECT_EQ(sEnv.MaxX, 3);
        EXPECT_GE(oErrors.aoErrors.size(), 3u);
    }

    /* The same rule on WKB input; nothing is kept. */
    WkbBuilder oWkb;
    oWkb.order(1).u32(8).u32(2).f64(0).f64(0).f64(1).f64(1);
    ZEKCircularString oFromWkb;
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oFromWkb.importFromWkb(oWkb.bytes().data(),
                                         oWkb.bytes().size()),
                  ZEKERR_CORRUPT_DATA);
    }
    EXPECT_TRUE(oFromWkb.IsEmpty());

    EXPECT_TRUE(CircularFromWkt("CIRCULARSTRING EMPTY").IsValidFast());
    EXPECT_TRUE(CircularFromWkt("CIRCULARSTRING (0 0,1 1,2 0)").IsValidFast());
}

TEST(ZEKCircularString, EncodingsAreAlwaysIso)
{
    const ZEKCircularString oCS =
        CircularFromWkt("CIRCULARSTRING Z (0 0 1,1 1 2,2 0 3)");
    EXPECT_EQ(oCS.getGeometryType(), wkbCircularStringZ);
    EXPECT_EQ(ToWkt(oCS, wkbVariantOldOgc),
              "CIRCULARSTRING Z (0 0 1,1 1 2,2 0 3)");
    EXPECT_EQ(WkbTypeOf(ToWkb(oCS, wkbVariantOldOgc)), 1008u);
    EXPECT_EQ(WkbTypeOf(ToWkb(oCS, wkbVariantHalvex1)), 0x80000008u);
    EXPECT_TRUE(oCS.hasCurveGeometry(FALSE));

    const ZEKCircularString oM =
        CircularFromWkt("CIRCULARSTRING M (0 0 1,1 1 2,2 0 3)");
    EXPECT_EQ(ToWkt(oM, wkbVariantOldOgc),
              "CIRCULARSTRING M (0 0 1,1 1 2,2 0 3)");
    EXPECT_EQ(WkbTypeOf(ToWkb(oM, wkbVariantOldOgc)), 2008u);

    /* Casting to a linear class is refused and consumes the curve. */
    ErrorCollector oErrors;
    EXPECT_EQ(ZEKCurve::CastToLineString(
                  static_cast<ZEKCurve *>(oCS.clone())),
              nullptr);
    EXPECT_EQ(ZEKCurve::CastToLinearRing(
                  static_cast<ZEKCurve *>(oCS.clone())),
              nullptr);
    EXPECT_TRUE(oErrors.has("CIRCULARSTRING found. Conversion impossible"));
}

TEST(ZEKCircularString, LengthAndEnvelope)
{
    const ZEKCircularString oHalf =
        CircularFromWkt("CIRCULARSTRING (0 0,1 1,2 0)");
    EXPECT_NEAR(oHalf.get_Length(), M_PI, 1e-12);
    ZEKEnvelope sEnv;
    oHalf.getEnvelope(&sEnv);
    EXPECT_DOUBLE_EQ(sEnv.MinX, 0);
    EXPECT_DOUBLE_EQ(sEnv.MaxX, 2);
    EXPECT_DOUBLE_EQ(sEnv.MinY, 0);
    EXPECT_DOUBLE_EQ(sEnv.MaxY, 1);

    /* An arc through angle 0 reaches X = 1 between its control points. */
    ZEKCircularString oArc;
    AddOnCircle(oArc, 0, 0, 1, -60);
    AddOnCircle(oArc, 0, 0, 1, 10);
    AddOnCircle(oArc, 0, 0, 1, 60);
    oArc.getEnvelope(&sEnv);
    EXPECT_DOUBLE_EQ(sEnv.MaxX, 1);
    EXPECT_NEAR(sEnv.MinX, 0.5, 1e-12);

    ZEKCircularString oArc2;
    AddOnCircle(oArc2, 0, 0, 1, 100);
    AddOnCircle(oArc2, 0, 0, 1, 150);
    AddOnCircle(oArc2, 0, 0, 1, 260);
    ZEKEnvelope3D sEnv3D;
    oArc2.getEnvelope(&sEnv3D);
    EXPECT_DOUBLE_EQ(sEnv3D.MinX, -1);
    EXPECT_NEAR(sEnv3D.MaxY, sin(100 * M_PI / 180), 1e-12);
    EXPECT_NEAR(sEnv3D.MinY, sin(260 * M_PI / 180), 1e-12);
    EXPECT_EQ(sEnv3D.MinZ, 0);

    /* Two arcs that both pass their circles' lowest points: the second,
     * on a smaller circle, must not raise MinY. */
    const ZEKCircularString oTwo = CircularFromWkt(
        "CIRCULARSTRING (-2 0,0 -2,2 0,3 -1,4 0)");
    oTwo.getEnvelope(&sEnv);
    EXPECT_DOUBLE_EQ(sEnv.MinY, -2);
    EXPECT_NEAR(oTwo.get_Length(), 2 * M_PI + M_PI, 1e-12);

    /* Collinear control points: a straight piece. */
    const ZEKCircularString oFlat =
        CircularFromWkt("CIRCULARSTRING (0 0,1 0,3 0)");
    EXPECT_DOUBLE_EQ(oFlat.get_Length(), 3);
}

TEST(ZEKCircularString, FullCircleAndArea)
{
    const ZEKCircularString oCircle =
        CircularFromWkt("CIRCULARSTRING (0 0,1 1,0 0)");
    EXPECT_NEAR(oCircle.get_Area(), M_PI / 2, 1e-12);
    EXPECT_NEAR(oCircle.get_Length(), M_PI * sqrt(2.0), 1e-12);

    /* Through the curve polygon's point shortcut, which asks the ring. */
    struct Probe : public ZEKCurvePolygon
    {
        using ZEKCurvePolygon::ContainsPoint;
        using ZEKCurvePolygon::IntersectsPoint;
    };
    Probe oCP;
    ASSERT_EQ(oCP.addRing(&oCircle), ZEKERR_NONE);
    const Probe *poProbe = &oCP;
    ZEKPoint oCentre(0.5, 0.5);
    ZEKPoint oOnCircle(0, 0);
    ZEKPoint oOutside(2, 2);
    EXPECT_EQ(poProbe->ContainsPoint(&oCentre), 1);
    EXPECT_EQ(poProbe->ContainsPoint(&oOnCircle), 0);
    EXPECT_EQ(poProbe->IntersectsPoint(&oOnCircle), 1);
    EXPECT_EQ(poProbe->IntersectsPoint(&oOutside), 0);

    /* A circle as two arcs, and a non-circular closed curve. */
    const ZEKCircularString oTwoArcs =
        CircularFromWkt("CIRCULARSTRING (1 0,0 1,-1 0,0 -1,1 0)");
    EXPECT_NEAR(oTwoArcs.get_Area(), M_PI, 1e-12);

    /* Half disc: a clockwise (convex) closed curve of an arc and a chord,
     * in either direction. */
    const ZEKCircularString oHalfDisc =
        CircularFromWkt("CIRCULARSTRING (-1 0,0 1,1 0,0 0,-1 0)");
    EXPECT_NEAR(oHalfDisc.get_Area(), M_PI / 2, 1e-12);
    ZEKCircularString oReversed(oHalfDisc);
    oReversed.reversePoints();
    EXPECT_NEAR(oReversed.get_Area(), M_PI / 2, 5e-3);

    EXPECT_EQ(CircularFromWkt("CIRCULARSTRING (0 0,1 1,2 0)").get_Area(), 0);
    EXPECT_EQ(ZEKCircularString().get_Area(), 0);
}

TEST(ZEKCircularString, ValueAlongArcs)
{
    const ZEKCircularString oCS =
        CircularFromWkt("CIRCULARSTRING Z (0 0 0,1 1 5,2 0 10,3 0 20,4 0 30)");
    ZEKPoint oPoint;
    oCS.Value(-1, &oPoint);
    EXPECT_EQ(oPoint.getX(), 0);
    oCS.Value(M_PI / 2, &oPoint);
    EXPECT_NEAR(oPoint.getX(), 1, 1e-12);
    EXPECT_NEAR(oPoint.getY(), 1, 1e-12);
    EXPECT_NEAR(oPoint.getZ(), 5, 1e-12);
    /* The second arc is straight. */
    oCS.Value(M_PI + 1, &oPoint);
    EXPECT_NEAR(oPoint.getX(), 3, 1e-12);
    EXPECT_NEAR(oPoint.getZ(), 20, 1e-12);
    oCS.Value(100, &oPoint);
    EXPECT_EQ(oPoint.getX(), 4);
}

TEST(ZEKCircularString, StrokedVerticesLieOnTheCircle)
{
    /* Random arcs, in both directions, with default and explicit steps: every
     * stroked vertex stays on its circle, the ends are exact, and no step
     * exceeds the requested angle. */
    unsigned int nSeed = 12345;
    auto rnd = [&nSeed]()
    {
        nSeed = nSeed * 1103515245u + 12345u;
        return static_cast<double>((nSeed >> 8) & 0xFFFF) / 65535.0;
    };
    for (int iCase = 0; iCase < 200; ++iCase)
    {
        const double cx = (rnd() - 0.5) * 2000;
        const double cy = (rnd() - 0.5) * 2000;
        const double R = 0.01 + rnd() * 500;
        const double a0 = rnd() * 360;
        const double dfSpan = (rnd() - 0.5) * 700;
        ZEKCircularString oCS;
        AddOnCircle(oCS, cx, cy, R, a0);
        AddOnCircle(oCS, cx, cy, R, a0 + dfSpan * 0.3);
        AddOnCircle(oCS, cx, cy, R, a0 + dfSpan);
        const double dfStep = (iCase % 3 == 0) ? 0 : 0.5 + rnd() * 10;
        std::unique_ptr<ZEKLineString> poLS(oCS.CurveToLine(dfStep));
        ASSERT_GE(poLS->getNumPoints(), 3);
        EXPECT_EQ(poLS->getX(0), oCS.getX(0));
        EXPECT_EQ(poLS->getY(poLS->getNumPoints() - 1), oCS.getY(2));

        double Rc, cxc, cyc, b0, b1, b2;
        ASSERT_TRUE(ZEKGeometryFactory::GetCurveParameters(
            oCS.getX(0), oCS.getY(0), oCS.getX(1), oCS.getY(1), oCS.getX(2),
            oCS.getY(2), Rc, cxc, cyc, b0, b1, b2));
        /* The step count is rounded to the nearest integer (and made odd):
         * a step may exceed the request by up to 1/14. */
        const double dfMaxStepRad =
            (dfStep == 0 ? 4.0 : dfStep) * M_PI / 180 * (1 + 1.0 / 14 + 1e-9);
        double dfPrevAngle = atan2(poLS->getY(0) - cyc, poLS->getX(0) - cxc);
        for (int i = 0; i < poLS->getNumPoints(); ++i)
        {
            const double dx = poLS->getX(i) - cxc;
            const double dy = poLS->getY(i) - cyc;
            EXPECT_NEAR(sqrt(dx * dx + dy * dy), Rc, 1e-9 * (Rc + 2000))
                << "case " << iCase << " vertex " << i;
            const double dfAngle = atan2(dy, dx);
            double dfDelta = fabs(dfAngle - dfPrevAngle);
            if (dfDelta > M_PI)
                dfDelta = 2 * M_PI - dfDelta;
            EXPECT_LE(dfDelta, dfMaxStepRad) << "case " << iCase;
            dfPrevAngle = dfAngle;
        }
        /* Length of the chords converges to the arc length from below. */
        EXPECT_LE(poLS->get_Length(), oCS.get_Length() * (1 + 1e-12));
        EXPECT_GT(poLS->get_Length(), oCS.get_Length() * 0.99);
    }
}

TEST(ZEKCircularString, CurveToLineJoinsArcs)
{
    const ZEKCircularString oCS =
        CircularFromWkt("CIRCULARSTRING Z (0 0 1,1 1 2,2 0 3,3 -1 4,4 0 5)");
    std::unique_ptr<ZEKLineString> poLS(oCS.CurveToLine());
    ASSERT_TRUE(poLS->Is3D());
    int nAtJoint = 0;
    for (int i = 0; i < poLS->getNumPoints(); ++i)
    {
        if (poLS->getX(i) == 2 && poLS->getY(i) == 0)
        {
            ++nAtJoint;
            EXPECT_EQ(poLS->getZ(i), 3);
        }
    }
    EXPECT_EQ(nAtJoint, 1);
    std::unique_ptr<ZEKGeometry> poLinear(oCS.getLinearGeometry());
    EXPECT_TRUE(poLinear->Equals(poLS.get()));

    std::unique_ptr<ZEKLineString> poEmpty(ZEKCircularString().CurveToLine());
    EXPECT_TRUE(poEmpty->IsEmpty());
}

TEST(ZEKCircularString, Segmentize)
{
    ZEKCircularString oHalf = CircularFromWkt("CIRCULARSTRING (0 0,1 1,2 0)");
    ZEKCircularString oCopy(oHalf);
    oCopy.segmentize(10);
    EXPECT_TRUE(oCopy.Equals(&oHalf));

    {
        ErrorCollector oErrors;
        oCopy.segmentize(0);
        EXPECT_TRUE(oCopy.Equals(&oHalf));
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].msg.rfind(
                      "segmentize nIntermediatePoints invalid: ", 0),
                  0u);
    }

    oHalf.segmentize(0.5);
    ASSERT_EQ(oHalf.getNumPoints(), 9);
    EXPECT_EQ(oHalf.getX(4), 1);
    EXPECT_EQ(oHalf.getY(4), 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(hypot(oHalf.getX(i) - 1, oHalf.getY(i)), 1, 1e-12);
    /* Still one circle: every consecutive triple is an arc of it. */
    EXPECT_NEAR(oHalf.get_Length(), M_PI, 1e-12);

    /* A curve and its reverse densify to the same vertices. */
    ZEKCircularString oRev = CircularFromWkt("CIRCULARSTRING (2 0,1 1,0 0)");
    oRev.segmentize(0.5);
    oRev.reversePoints();
    EXPECT_TRUE(oRev.Equals(&oHalf));

    /* Straight control points, Z and M follow the vertices. */
    ZEKCircularString oFlat =
        CircularFromWkt("CIRCULARSTRING ZM (4 0 0 0,2 0 2 20,0 0 4 40)");
    oFlat.segmentize(0.5);
    /* 1 + 2 ceil(2 / 0.5 / 2) = 5 vertices in each straight half. */
    ASSERT_EQ(oFlat.getNumPoints(), 1 + 5 + 1 + 5 + 1);
    EXPECT_NEAR(oFlat.getX(1), 4 - 1.0 / 3, 1e-12);
    EXPECT_NEAR(oFlat.getZ(1), 1.0 / 3, 1e-12);
    EXPECT_NEAR(oFlat.getM(1), 10.0 / 3, 1e-12);
    EXPECT_EQ(oFlat.getX(6), 2);
    EXPECT_EQ(oFlat.getM(12), 40);
}

}  // namespace
