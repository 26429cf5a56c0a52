// Curves of the DXF reader: bulge polylines (against ezdxf's bulge_to_arc),
// rational B-splines (against scipy's BSpline in homogeneous coordinates
// and ezdxf's BSpline) and object coordinate systems (against ezdxf's OCS).
#include "dxf_test_helpers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>

using namespace dxftest;

namespace
{

std::unique_ptr<ZEKGeometry> Tessellate(DXFBulgePolyline &oPoly)
{
    return std::unique_ptr<ZEKGeometry>(oPoly.Tessellate());
}

}  // namespace

TEST(DXFBulge, ArcsLieOnEzdxfArcs)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("ezdxf");
    const struct
    {
        double x0, y0, x1, y1, bulge;
    } asCases[] = {{0, 0, 2, 0, 1},          {0, 0, 2, 0, -1},
                   {1, 1, 4, 5, 0.3},        {1, 1, 4, 5, -0.3},
                   {10, -3, 2, -7, 2.5},     {10, -3, 2, -7, -2.5},
                   {-5, 2, -5, 9, 0.05},     {0, 0, -3, -3, -0.8},
                   {100, 200, 101, 199, 1e-3}};

    std::string osScript = "from ezdxf.math import bulge_to_arc\n";
    for (const auto &s : asCases)
    {
        osScript += "c, a0, a1, r = bulge_to_arc((" + Num(s.x0) + ", " +
                    Num(s.y0) + "), (" + Num(s.x1) + ", " + Num(s.y1) +
                    "), " + Num(s.bulge) + ")\n"
                    "print(repr(c.x), repr(c.y), repr(a0), repr(a1), "
                    "repr(r))\n";
    }
    std::string osOut;
    ASSERT_TRUE(RunOracle(osScript, osOut));
    const std::vector<double> adf = ParseNumbers(osOut);
    ASSERT_EQ(adf.size(), std::size(asCases) * 5);

    for (size_t i = 0; i < std::size(asCases); i++)
    {
        const auto &s = asCases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        const double dfCX = adf[i * 5], dfCY = adf[i * 5 + 1];
        const double dfA0 = adf[i * 5 + 2], dfA1 = adf[i * 5 + 3];
        const double dfR = adf[i * 5 + 4];
        const double dfTol = 1e-9 * std::max(1.0, dfR);

        DXFBulgePolyline oPoly;
        oPoly.AddVertex(s.x0, s.y0, 0, s.bulge);
        oPoly.AddVertex(s.x1, s.y1, 0, 0);
        auto poGeom = Tessellate(oPoly);
        ASSERT_EQ(poGeom->getGeometryType(), wkbLineString);
        const ZEKLineString *poLS = poGeom->toLineString();
        ASSERT_GE(poLS->getNumPoints(), 2);
        EXPECT_NEAR(poLS->getX(0), s.x0, dfTol);
        EXPECT_NEAR(poLS->getY(0), s.y0, dfTol);
        EXPECT_NEAR(poLS->getX(poLS->getNumPoints() - 1), s.x1, dfTol);
        EXPECT_NEAR(poLS->getY(poLS->getNumPoints() - 1), s.y1, dfTol);

        const double dfSweep =
            fmod(fmod(dfA1 - dfA0, 2 * M_PI) + 2 * M_PI, 2 * M_PI);
        double dfPrevAngle = -1;
        for (int j = 0; j < poLS->getNumPoints(); j++)
        {
            const double dx = poLS->getX(j) - dfCX;
            const double dy = poLS->getY(j) - dfCY;
            EXPECT_NEAR(sqrt(dx * dx + dy * dy), dfR, dfTol) << "point " << j;
            // Angle from the arc's counter-clockwise start, in the sweep.
            double dfAngle = fmod(atan2(dy, dx) - dfA0 + 4 * M_PI, 2 * M_PI);
            if (dfAngle > 2 * M_PI - 1e-9)
                dfAngle = 0;
            EXPECT_LE(dfAngle, dfSweep + 1e-9) << "point " << j;
            // Travel runs counter-clockwise for a positive bulge, the other
            // way for a negative one (where ezdxf starts at the end).
            const double dfTravel = s.bulge > 0 ? dfAngle : dfSweep - dfAngle;
            if (j > 0)
            {
                EXPECT_GT(dfTravel, dfPrevAngle - 1e-12) << "point " << j;
            }
            dfPrevAngle = dfTravel;
        }
    }
}

TEST(DXFBulge, SegmentsAndVertices)
{
    // A straight pair, and a bulge across a z step, stay two points.
    {
        DXFBulgePolyline oPoly;
        oPoly.AddVertex(0, 0, 0, 0);
        oPoly.AddVertex(3, 4, 0, 0);
        auto poGeom = Tessellate(oPoly);
        ASSERT_EQ(poGeom->getGeometryType(), wkbLineString);
        EXPECT_EQ(poGeom->toLineString()->getNumPoints(), 2);
    }
    {
        DXFBulgePolyline oPoly;
        oPoly.SetCoordinateDimension(3);
        oPoly.AddVertex(0, 0, 1, 1);
        oPoly.AddVertex(2, 0, 2, 0);
        auto poGeom = Tessellate(oPoly);
        ASSERT_EQ(poGeom->getGeometryType(), wkbLineString25D);
        const ZEKLineString *poLS = poGeom->toLineString();
        ASSERT_EQ(poLS->getNumPoints(), 2);
        EXPECT_EQ(poLS->getZ(1), 2.0);
    }
    // An arc followed by a straight segment writes the shared vertex twice.
    {
        DXFBulgePolyline oPoly;
        oPoly.AddVertex(0, 0, 0, 1);
        oPoly.AddVertex(2, 0, 0, 0);
        oPoly.AddVertex(2, 5, 0, 0);
        auto poGeom = Tessellate(oPoly);
        const ZEKLineString *poLS = poGeom->toLineString();
        const int n = poLS->getNumPoints();
        ASSERT_GE(n, 4);
        EXPECT_EQ(poLS->getX(n - 2), 2.0);
        EXPECT_EQ(poLS->getY(n - 2), 0.0);
        EXPECT_NEAR(poLS->getX(n - 3), 2.0, 1e-12);
        EXPECT_NEAR(poLS->getY(n - 3), 0.0, 1e-12);
        EXPECT_EQ(poLS->getY(n - 1), 5.0);
    }
    // Dimension 2 drops z; a single vertex is a point, 2D at z 0.
    {
        DXFBulgePolyline oPoly;
        oPoly.AddVertex(0, 0, 7, 0);
        oPoly.AddVertex(1, 1, 7, 0);
        EXPECT_EQ(Tessellate(oPoly)->getGeometryType(), wkbLineString);
    }
    const struct
    {
        double z;
        int nDim;
        ZEKwkbGeometryType eType;
    } asPoints[] = {{0, 3, wkbPoint}, {5, 3, wkbPoint25D}, {5, 2, wkbPoint}};
    for (const auto &s : asPoints)
    {
        DXFBulgePolyline oPoly;
        oPoly.SetCoordinateDimension(s.nDim);
        oPoly.AddVertex(1, 2, s.z, 0.5);
        EXPECT_EQ(Tessellate(oPoly)->getGeometryType(), s.eType);
    }
}

TEST(DXFBulge, Close)
{
    const struct
    {
        std::vector<std::pair<double, double>> aoVertices;
        size_t nAfter;
        bool bClosed;
    } asCases[] = {
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 5, true},
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 5, true},
        {{{0, 0}}, 1, false},
        {{}, 0, false},
    };
    for (const auto &s : asCases)
    {
        DXFBulgePolyline oPoly;
        for (const auto &oV : s.aoVertices)
            oPoly.AddVertex(oV.first, oV.second, 0, 0);
        oPoly.Close();
        EXPECT_EQ(oPoly.aoVertices.size(), s.nAfter);
        EXPECT_EQ(oPoly.bClosed, s.bClosed);
        if (s.nAfter > 1)
        {
            EXPECT_EQ(oPoly.aoVertices.back().x, 0.0);
            EXPECT_EQ(oPoly.aoVertices.back().y, 0.0);
        }
    }
}

TEST(DXFBSpline, AgreesWithScipyAndEzdxfOnRandomCurves)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy scipy ezdxf");
    std::mt19937 oRand(89);
    std::uniform_real_distribution<double> oCoord(-50, 50);
    std::uniform_real_distribution<double> oWeight(0.2, 3.0);
    std::uniform_real_distribution<double> oKnot(0, 10);

    struct Curve
    {
        int nCtrl, nOrder, nOut;
        bool bGenerate;
        std::vector<double> adfCtrl, adfWeight, adfKnot, adfOut;
    };
    std::vector<Curve> aoCurves;
    for (int iCurve = 0; iCurve < 24; iCurve++)
    {
        Curve o;
        o.nCtrl = 2 + static_cast<int>(oRand() % 9);
        o.nOrder = 2 + static_cast<int>(oRand() % std::min(o.nCtrl - 1, 4));
        o.nOut = 8 * o.nCtrl;
        o.bGenerate = iCurve % 4 == 0;
        const int nKnots = o.nCtrl + o.nOrder;
        o.adfCtrl.assign(1 + 3 * o.nCtrl, 0);
        o.adfWeight.assign(1 + o.nCtrl, 0);
        o.adfKnot.assign(1 + nKnots, 0);
        for (int i = 1; i <= 3 * o.nCtrl; i++)
            o.adfCtrl[i] = oCoord(oRand);
        for (int i = 1; i <= o.nCtrl; i++)
            o.adfWeight[i] = oWeight(oRand);
        if (!o.bGenerate)
        {
            // Clamped: order equal knots at each end (the first at 0, where
            // ezdxf's evaluator expects it), random ones inside (a repeat
            // in some).
            std::vector<double> adfInner(nKnots - 2 * o.nOrder);
            for (auto &df : adfInner)
                df = oKnot(oRand);
            std::sort(adfInner.begin(), adfInner.end());
            if (iCurve % 3 == 1 && adfInner.size() >= 2)
                adfInner[1] = adfInner[0];
            const double dfLo = 0.0, dfHi = 11.25;
            int k = 1;
            for (int i = 0; i < o.nOrder; i++)
                o.adfKnot[k++] = dfLo;
            for (double df : adfInner)
                o.adfKnot[k++] = df;
            for (int i = 0; i < o.nOrder; i++)
                o.adfKnot[k++] = dfHi;
        }
        o.adfOut.assign(1 + 3 * o.nOut, 0);
        EvaluateRationalBSpline(o.nCtrl, o.nOrder, o.nOut, o.adfCtrl.data(),
                                o.adfWeight.data(), o.bGenerate,
                                o.adfKnot.data(), o.adfOut.data());
        aoCurves.push_back(std::move(o));
    }

    auto List = [](const std::vector<double> &adf)
    {
        std::string os = "[";
        for (size_t i = 1; i < adf.size(); i++)
            os += (i > 1 ? "," : "") + Num(adf[i]);
        return os + "]";
    };
    std::string osScript =
        "import numpy as np\n"
        "from scipy.interpolate import BSpline\n"
        "from ezdxf.math import BSpline as EzBSpline\n"
        "def run(order, ctrl, w, knots, nout):\n"
        "    P = np.array(ctrl).reshape(-1, 3)\n"
        "    W = np.array(w)\n"
        "    H = np.hstack([P * W[:, None], W[:, None]])\n"
        "    spl = BSpline(np.array(knots), H, order - 1)\n"
        "    ez = EzBSpline(P.tolist(), order=order, knots=knots, "
        "weights=w)\n"
        "    t = knots[0]; step = (knots[-1] - knots[0]) / (nout - 1)\n"
        "    for i in range(nout):\n"
        "        if knots[-1] - t < 5e-6 * (knots[-1] - knots[0]):\n"
        "            t = knots[-1]\n"
        "        h = spl(t)\n"
        "        e = ez.point(t)\n"
        "        print(*[repr(v) for v in (h[:3] / h[3])], repr(e.x), "
        "repr(e.y), repr(e.z))\n"
        "        t += step\n";
    for (const auto &o : aoCurves)
    {
        osScript += "run(" + std::to_string(o.nOrder) + ", " +
                    List(o.adfCtrl) + ", " + List(o.adfWeight) + ", " +
                    List(o.adfKnot) + ", " + std::to_string(o.nOut) + ")\n";
    }
    std::string osOut;
    ASSERT_TRUE(RunOracle(osScript, osOut));
    const std::vector<double> adf = ParseNumbers(osOut);

    size_t iVal = 0;
    for (size_t iCurve = 0; iCurve < aoCurves.size(); iCurve++)
    {
        const auto &o = aoCurves[iCurve];
        SCOPED_TRACE("curve " + std::to_string(iCurve) + " order " +
                     std::to_string(o.nOrder) + " ctrl " +
                     std::to_string(o.nCtrl));
        for (int i = 0; i < o.nOut; i++)
        {
            ASSERT_LE(iVal + 6, adf.size());
            for (int j = 0; j < 3; j++)
            {
                const double dfOurs = o.adfOut[1 + 3 * i + j];
                EXPECT_NEAR(dfOurs, adf[iVal + j], 1e-9) << "point " << i;
                EXPECT_NEAR(dfOurs, adf[iVal + 3 + j], 1e-9) << "point " << i;
            }
            iVal += 6;
        }
        // A clamped curve runs from its first to its last control point.
        for (int j = 0; j < 3; j++)
        {
            EXPECT_NEAR(o.adfOut[1 + j], o.adfCtrl[1 + j], 1e-12);
            EXPECT_NEAR(o.adfOut[1 + 3 * (o.nOut - 1) + j],
                        o.adfCtrl[1 + 3 * (o.nCtrl - 1) + j], 1e-12);
        }
    }
    EXPECT_EQ(iVal, adf.size());
}

TEST(DXFBSpline, KnotsWeightsAndOrders)
{
    // The open uniform knot vector of 4 control points of order 3.
    {
        double adfKnot[1 + 7] = {};
        double adfCtrl[1 + 12] = {0, 0, 0, 0, 1, 2, 0, 3, 1, 0, 4, 0, 0};
        double adfWeight[1 + 4] = {0, 1, 1, 1, 1};
        double adfOut[1 + 3 * 5] = {};
        EvaluateRationalBSpline(4, 3, 5, adfCtrl, adfWeight, true, adfKnot,
                                adfOut);
        const double adfExpected[] = {0, 0, 0, 1, 2, 2, 2};
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(adfKnot[i + 1], adfExpected[i]);
        EXPECT_EQ(adfOut[13], 4.0);
        EXPECT_EQ(adfOut[14], 0.0);

        // Equal weights other than 1 give the same curve; zero weights give
        // the origin everywhere.
        double adfWeight2[1 + 4] = {0, 2.5, 2.5, 2.5, 2.5};
        double adfOut2[1 + 3 * 5] = {};
        EvaluateRationalBSpline(4, 3, 5, adfCtrl, adfWeight2, false, adfKnot,
                                adfOut2);
        for (int i = 1; i <= 15; i++)
            EXPECT_NEAR(adfOut2[i], adfOut[i], 1e-12);
        double adfWeight0[1 + 4] = {};
        EvaluateRationalBSpline(4, 3, 5, adfCtrl, adfWeight0, false, adfKnot,
                                adfOut2);
        for (int i = 1; i <= 15; i++)
            EXPECT_EQ(adfOut2[i], 0.0);

        // One output point lies at the first knot.
        double adfOne[1 + 3] = {};
        EvaluateRationalBSpline(4, 3, 1, adfCtrl, adfWeight, false, adfKnot,
                                adfOne);
        EXPECT_EQ(adfOne[1], 0.0);
        EXPECT_EQ(adfOne[2], 0.0);
    }
    // Order 1: each basis value is the indicator of its knot interval, the
    // last control point at the last knot.
    {
        const double adfKnot[1 + 4] = {0, 0, 1, 2, 3};
        double adfBasis[1 + 4] = {};
        BSplineBasis(1, 1.5, 3, adfKnot, adfBasis);
        EXPECT_EQ(adfBasis[1], 0.0);
        EXPECT_EQ(adfBasis[2], 1.0);
        EXPECT_EQ(adfBasis[3], 0.0);
        BSplineBasis(1, 3.0, 3, adfKnot, adfBasis);
        EXPECT_EQ(adfBasis[3], 1.0);
    }
    // Repeated knots contribute nothing instead of dividing by zero, and
    // the basis stays a partition of unity.
    {
        const double adfKnot[1 + 8] = {0, 0, 0, 0, 1, 1, 2, 2, 2};
        double adfBasis[1 + 8] = {};
        for (double t : {0.0, 0.5, 1.0, 1.5, 2.0})
        {
            BSplineBasis(3, t, 5, adfKnot, adfBasis);
            double dfSum = 0;
            for (int i = 1; i <= 5; i++)
            {
                EXPECT_TRUE(std::isfinite(adfBasis[i]));
                dfSum += adfBasis[i];
            }
            EXPECT_NEAR(dfSum, 1.0, 1e-12) << "t " << t;
        }
    }
}

TEST(DXFOCS, TransformsAsEzdxf)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("ezdxf");
    const double aadfNormals[][3] = {{0, 0, 1},      {0, 0, -1},
                                     {1, 0, 0},      {0, 1, 0},
                                     {0.01, 0.005, 1}, {0.3, -0.4, 0.2},
                                     {-2, 3, -6},    {0.015, 0.0, -1}};
    const double aadfPoints[][3] = {{1, 2, 3}, {-4.5, 0.25, 0}, {10, -7, -2}};

    std::string osScript = "from ezdxf.math import OCS, Vec3\n";
    for (const auto &adfN : aadfNormals)
    {
        for (const auto &adfP : aadfPoints)
        {
            osScript += "p = OCS((" + Num(adfN[0]) + "," + Num(adfN[1]) +
                        "," + Num(adfN[2]) + ")).to_wcs(Vec3(" + Num(adfP[0]) +
                        "," + Num(adfP[1]) + "," + Num(adfP[2]) +
                        "))\nprint(repr(p.x), repr(p.y), repr(p.z))\n";
        }
    }
    std::string osOut;
    ASSERT_TRUE(RunOracle(osScript, osOut));
    const std::vector<double> adf = ParseNumbers(osOut);
    ASSERT_EQ(adf.size(), std::size(aadfNormals) * std::size(aadfPoints) * 3);

    size_t iVal = 0;
    for (const auto &adfN : aadfNormals)
    {
        double adfNormal[3] = {adfN[0], adfN[1], adfN[2]};
        ZEKDXFOCSTransformer oForward(adfNormal);
        double adfNormal2[3] = {adfN[0], adfN[1], adfN[2]};
        ZEKDXFOCSTransformer oInverse(adfNormal2, true);
        for (const auto &adfP : aadfPoints)
        {
            double x = adfP[0], y = adfP[1], z = adfP[2];
            ASSERT_TRUE(oForward.Transform(1, &x, &y, &z));
            EXPECT_NEAR(x, adf[iVal], 1e-12);
            EXPECT_NEAR(y, adf[iVal + 1], 1e-12);
            EXPECT_NEAR(z, adf[iVal + 2], 1e-12);
            iVal += 3;
            // And back.
            ASSERT_TRUE(oInverse.TransformToOCS(1, &x, &y, &z));
            EXPECT_NEAR(x, adfP[0], 1e-12);
            EXPECT_NEAR(y, adfP[1], 1e-12);
            EXPECT_NEAR(z, adfP[2], 1e-12);
        }
        double x = 1, y = 1, z = 1;
        EXPECT_FALSE(oForward.TransformToOCS(1, &x, &y, &z));
    }
}
