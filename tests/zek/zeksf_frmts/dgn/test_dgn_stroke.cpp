// DGN arc and curve stroking, checked against numpy.
#include "dgn_test_helpers.h"

#include "qox_string.h"

#include <cmath>
#include <cstring>
#include <sstream>

using namespace dgntest;

namespace
{

std::vector<double> ParseNumbers(const std::string &osText)
{
    std::vector<double> adf;
    std::istringstream oIn(osText);
    oIn.imbue(std::locale::classic());
    double df;
    while (oIn >> df)
        adf.push_back(df);
    return adf;
}

std::string Num(double df)
{
    char szBuf[64];
    QOXsnprintf(szBuf, sizeof(szBuf), "%.17g", df);
    return szBuf;
}

}  // namespace

TEST(DGNStroke, ArcsLieOnTheirEllipses)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const struct
    {
        double dfPrimary, dfSecondary, dfRotation, dfStart, dfSweep;
        int nPoints;
    } asCases[] = {{5, 3, 30, 0, 360, 73},   {4, 4, 0, 10, -90, 19},
                   {10, 2, -45, 200, 100, 21}, {1, 0.5, 90, 0, 3, 2},
                   {7, 6, 12.5, -30, 270, 55}};
    for (const auto &s : asCases)
    {
        DGNArcRecord sArc;
        memset(&sArc, 0, sizeof(sArc));
        sArc.origin = {100, -50, 7};
        sArc.primary_axis = s.dfPrimary;
        sArc.secondary_axis = s.dfSecondary;
        sArc.rotation = s.dfRotation;
        sArc.start_angle = s.dfStart;
        sArc.sweep_angle = s.dfSweep;
        std::vector<DGNCoord> asPoints(s.nPoints);
        ASSERT_TRUE(DGNStrokeArc(nullptr, &sArc, s.nPoints, asPoints.data()));

        const std::string osScript =
            "import numpy as np\n"
            "a, b, rot, st, sw, n = " + Num(s.dfPrimary) + ", " +
            Num(s.dfSecondary) + ", " + Num(s.dfRotation) + ", " +
            Num(s.dfStart) + ", " + Num(s.dfSweep) + ", " +
            std::to_string(s.nPoints) +
            "\n"
            "t = np.radians(st + sw / (n - 1) * np.arange(n))\n"
            "r = np.radians(rot)\n"
            "ex, ey = a * np.cos(t), b * np.sin(t)\n"
            "x = ex * np.cos(r) - ey * np.sin(r) + 100\n"
            "y = ex * np.sin(r) + ey * np.cos(r) - 50\n"
            "print(' '.join('%.17g %.17g' % p for p in zip(x, y)))\n";
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
        const std::vector<double> adf = ParseNumbers(osOut);
        ASSERT_EQ(adf.size(), 2u * s.nPoints);
        const double dfRot = s.dfRotation * M_PI / 180.0;
        for (int i = 0; i < s.nPoints; i++)
        {
            EXPECT_NEAR(asPoints[i].x, adf[2 * i], 1e-9);
            EXPECT_NEAR(asPoints[i].y, adf[2 * i + 1], 1e-9);
            EXPECT_DOUBLE_EQ(asPoints[i].z, 7.0);
            // On the ellipse, in its own frame.
            const double dx = asPoints[i].x - 100;
            const double dy = asPoints[i].y + 50;
            const double u = dx * std::cos(dfRot) + dy * std::sin(dfRot);
            const double v = -dx * std::sin(dfRot) + dy * std::cos(dfRot);
            EXPECT_NEAR(u * u / (s.dfPrimary * s.dfPrimary) +
                            v * v / (s.dfSecondary * s.dfSecondary),
                        1.0, 1e-9);
        }
    }
}

TEST(DGNStroke, ArcEdgeCases)
{
    DGNArcRecord sArc;
    memset(&sArc, 0, sizeof(sArc));
    sArc.primary_axis = 2;
    sArc.secondary_axis = 1;
    sArc.sweep_angle = 360;
    DGNCoord asTwo[2];
    // A full ellipse with 2 points gives two equal points.
    ASSERT_TRUE(DGNStrokeArc(nullptr, &sArc, 2, asTwo));
    EXPECT_NEAR(asTwo[0].x, asTwo[1].x, 1e-12);
    EXPECT_NEAR(asTwo[0].y, asTwo[1].y, 1e-12);
    EXPECT_FALSE(DGNStrokeArc(nullptr, &sArc, 1, asTwo));

    sArc.secondary_axis = 0;
    Catcher oCatcher;
    EXPECT_FALSE(DGNStrokeArc(nullptr, &sArc, 2, asTwo));
    EXPECT_TRUE(oCatcher.Holds("Zero primary or secondary axis in DGNStrokeArc()."));
}

TEST(DGNStroke, CurvesThroughTheirPoints)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const std::vector<std::vector<DGNCoord>> aasCurves = {
        {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0},
         {6, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 3, 0}, {5, 5, 0},
         {5, 5, 0}, {8, 1, 0}},
        {{-3, 2, 0}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
         {0, 20, 0}}};
    for (const auto &asVerts : aasCurves)
    {
        for (int nPoints : {static_cast<int>(asVerts.size()) * 5,
                            static_cast<int>(asVerts.size()) - 4,
                            static_cast<int>(asVerts.size()) * 20})
        {
            DGNPointsRecord sCurve;
            memset(&sCurve, 0, sizeof(sCurve));
            sCurve.vertex_count = static_cast<int>(asVerts.size());
            sCurve.vertices = const_cast<DGNCoord *>(asVerts.data());
            std::vector<DGNCoord> asOut(nPoints);
            ASSERT_TRUE(
                DGNStrokeCurve(nullptr, &sCurve, nPoints, asOut.data()));

            std::string osPts;
            for (const auto &s : asVerts)
                osPts += "(" + Num(s.x) + "," + Num(s.y) + "),";
            // The same construction, written independently with numpy.
            const std::string osScript =
                "import numpy as np\n"
                "P = np.array([" + osPts + "], dtype=float)\n"
                "n = " + std::to_string(nPoints) +
                "\n"
                "m = len(P)\n"
                "d = np.diff(P, axis=0)\n"
                "D = np.hypot(d[:, 0], d[:, 1])\n"
                "M = np.zeros_like(d)\n"
                "nz = D != 0\n"
                "M[nz] = d[nz] / D[nz][:, None]\n"
                "D[~nz] = 0.0001\n"
                "L = sum(D[k] for k in range(2, m - 3))\n"
                "T = np.zeros((m, 2))\n"
                "for k in range(2, m - 2):\n"
                "    for c in range(2):\n"
                "        A = abs(M[k + 1, c] - M[k, c]); B = abs(M[k - 1, c] - M[k - 2, c])\n"
                "        T[k, c] = (M[k, c] + M[k - 1, c]) / 2 if A == 0 and B == 0 else (M[k - 1, c] * A + M[k, c] * B) / (A + B)\n"
                "s = L / (n - m + 3)\n"
                "out = []\n"
                "pos = s\n"
                "for k in range(2, m - 3):\n"
                "    dl = D[k]\n"
                "    coef = []\n"
                "    for c in range(2):\n"
                "        dv = P[k + 1, c] - P[k, c]\n"
                "        coef.append(((T[k, c] + T[k + 1, c] - 2 * dv / dl) / dl ** 2,\n"
                "                     (3 * dv / dl - 2 * T[k, c] - T[k + 1, c]) / dl, T[k, c]))\n"
                "    out.append(P[k])\n"
                "    while pos < D[k] and len(out) < n - (m - k - 1):\n"
                "        out.append([a * pos ** 3 + b * pos ** 2 + c0 * pos + P[k, i] for i, (a, b, c0) in enumerate(coef)])\n"
                "        pos += s\n"
                "    pos -= D[k]\n"
                "while len(out) < n:\n"
                "    out.append(P[m - 3])\n"
                "print(' '.join('%.17g %.17g' % (p[0], p[1]) for p in out))\n";
            std::string osOut;
            ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
            const std::vector<double> adf = ParseNumbers(osOut);
            ASSERT_EQ(adf.size(), 2u * nPoints);
            for (int i = 0; i < nPoints; i++)
            {
                EXPECT_NEAR(asOut[i].x, adf[2 * i], 1e-9) << i;
                EXPECT_NEAR(asOut[i].y, adf[2 * i + 1], 1e-9) << i;
                EXPECT_DOUBLE_EQ(asOut[i].z, 0.0);
            }
            // It starts on P2 and ends on P(m-3).
            EXPECT_DOUBLE_EQ(asOut[0].x, asVerts[2].x);
            EXPECT_DOUBLE_EQ(asOut[0].y, asVerts[2].y);
            EXPECT_DOUBLE_EQ(asOut[nPoints - 1].x, asVerts[asVerts.size() - 3].x);
            EXPECT_DOUBLE_EQ(asOut[nPoints - 1].y, asVerts[asVerts.size() - 3].y);
        }
    }
}

TEST(DGNStroke, CurveEdgeCases)
{
    std::vector<DGNCoord> asVerts = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0},
                                     {3, 1, 0}, {4, 0, 0}, {5, 1, 0}};
    DGNPointsRecord sCurve;
    memset(&sCurve, 0, sizeof(sCurve));
    sCurve.vertices = asVerts.data();
    sCurve.vertex_count = 6;
    DGNCoord asOut[40];
    // Six vertices and two points: P2 and P3.
    ASSERT_TRUE(DGNStrokeCurve(nullptr, &sCurve, 2, asOut));
    EXPECT_DOUBLE_EQ(asOut[0].x, 2.0);
    EXPECT_DOUBLE_EQ(asOut[1].x, 3.0);
    EXPECT_DOUBLE_EQ(asOut[1].y, 1.0);
    EXPECT_FALSE(DGNStrokeCurve(nullptr, &sCurve, 1, asOut));
    sCurve.vertex_count = 5;
    EXPECT_FALSE(DGNStrokeCurve(nullptr, &sCurve, 40, asOut));
    // All vertices equal: no division by zero.
    std::vector<DGNCoord> asSame(8, DGNCoord{3, 3, 0});
    sCurve.vertices = asSame.data();
    sCurve.vertex_count = 8;
    ASSERT_TRUE(DGNStrokeCurve(nullptr, &sCurve, 40, asOut));
    for (const auto &s : asOut)
    {
        EXPECT_TRUE(std::isfinite(s.x));
        EXPECT_DOUBLE_EQ(s.x, 3.0);
    }
}
