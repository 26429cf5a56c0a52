// Bounds transformation: the densified ring, poles inside the box, boxes
// and results across the antimeridian, the argument checks, and agreement
// with pyproj's transform_bounds (skipped when /usr/bin/python3 or pyproj
// is missing).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_string.h"
#include "srs_test_helpers.h"
#include "zekct_p.h"

using srstest::CreateCT;
using srstest::ErrorCollector;
using srstest::SRSFromEPSG;

namespace
{

constexpr double INF = std::numeric_limits<double>::infinity();

struct Box
{
    double xmin = 0;
    double ymin = 0;
    double xmax = 0;
    double ymax = 0;
};

/* TransformBounds of the transformation between the two EPSG codes. */
int Bounds(int nSource, int nTarget, ZSRAxisMappingStrategy eStrategy,
           const Box &oIn, Box &oOut, int nDensify)
{
    auto poSource = SRSFromEPSG(nSource, eStrategy);
    auto poTarget = SRSFromEPSG(nTarget, eStrategy);
    auto poCT = CreateCT(poSource.get(), poTarget.get());
    if (!poCT)
        return -1;
    return poCT->TransformBounds(oIn.xmin, oIn.ymin, oIn.xmax, oIn.ymax, &oOut.xmin,
                                 &oOut.ymin, &oOut.xmax, &oOut.ymax, nDensify);
}

}  // namespace

TEST(CTBounds, RingExtremes)
{
    struct Case
    {
        const char *pszName;
        std::vector<double> adf;
        double dfMinAcross;
        double dfMaxAcross;
    };
    const Case aCases[] = {
        {"no crossing", {10, 20, 30, 20}, 10, 30},
        // Two jumps between +180 and -180: the ring spans the antimeridian.
        {"two crossings", {170, 175, -175, -170, -175, 175}, 170, -170},
        {"starting west", {-175, 175, 170, 175, -175, -170}, 170, -170},
        // Four jumps: the ring goes around the globe.
        {"four crossings", {170, -170, 170, -170}, -180, 180},
        {"failed points skipped", {INF, 170, INF, -170, INF}, 170, -170},
        {"single valid point", {INF, 12, INF}, 12, 12},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const int n = static_cast<int>(oCase.adf.size());
        EXPECT_EQ(ZEKMinAcrossAntimeridian(oCase.adf.data(), n), oCase.dfMinAcross);
        EXPECT_EQ(ZEKMaxAcrossAntimeridian(oCase.adf.data(), n), oCase.dfMaxAcross);
    }

    const double adfAllFailed[] = {INF, INF};
    EXPECT_EQ(ZEKMinOfValid(adfAllFailed, 2), INF);
    EXPECT_EQ(ZEKMaxOfValid(adfAllFailed, 2), INF);
    EXPECT_EQ(ZEKMinAcrossAntimeridian(adfAllFailed, 0), INF);
    EXPECT_EQ(ZEKMaxAcrossAntimeridian(adfAllFailed, 0), -INF);
    const double adfSome[] = {3, INF, -2, 7};
    EXPECT_EQ(ZEKMinOfValid(adfSome, 4), -2);
    EXPECT_EQ(ZEKMaxOfValid(adfSome, 4), 7);
}

TEST(CTBounds, ArgumentChecks)
{
    const Box oUTMBox{400000, 4000000, 600000, 5000000};
    Box oOut;
    for (int nDensify : {-1, 10001})
    {
        ErrorCollector oErrors;
        EXPECT_EQ(Bounds(32631, 3857, ZAMS_TRADITIONAL_GIS_ORDER, oUTMBox, oOut,
                         nDensify),
                  0);
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  std::vector<std::string>{"densify_pts must be between 0-10000."});
        EXPECT_EQ(oOut.xmin, INF);
        EXPECT_EQ(oOut.ymax, INF);
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(Bounds(32631, 4326, ZAMS_TRADITIONAL_GIS_ORDER, oUTMBox, oOut, 1), 0);
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  std::vector<std::string>{
                      "densify_pts must be at least 2 if the output is geograpic."});
    }

    // A box that crosses the antimeridian is a longitude-first box only.
    const Box oAcross{170, -20, -170, 10};
    EXPECT_EQ(Bounds(4326, 3832, ZAMS_TRADITIONAL_GIS_ORDER, oAcross, oOut, 21), 1);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(Bounds(4326, 3832, ZAMS_AUTHORITY_COMPLIANT, oAcross, oOut, 21), 0);
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  std::vector<std::string>{"latitude max < latitude min."});
    }
    {
        // The same in the y values of a longitude-first box.
        ErrorCollector oErrors;
        const Box oFlipped{-20, 170, 10, -170};
        EXPECT_EQ(Bounds(4326, 3832, ZAMS_TRADITIONAL_GIS_ORDER, oFlipped, oOut, 21), 0);
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  std::vector<std::string>{"latitude max < latitude min."});
    }
}

TEST(CTBounds, NoTransformAndCorners)
{
    // Equivalent references: the box passes as it is, before any check.
    Box oOut;
    const Box oIn{1, 2, 3, 4};
    EXPECT_EQ(Bounds(4326, 4326, ZAMS_AUTHORITY_COMPLIANT, oIn, oOut, -1), 1);
    EXPECT_EQ(oOut.xmin, 1.0);
    EXPECT_EQ(oOut.ymin, 2.0);
    EXPECT_EQ(oOut.xmax, 3.0);
    EXPECT_EQ(oOut.ymax, 4.0);

    // densify_pts 0: the four corners only.
    auto poSource = SRSFromEPSG(32631, ZAMS_TRADITIONAL_GIS_ORDER);
    auto poTarget = SRSFromEPSG(3857, ZAMS_TRADITIONAL_GIS_ORDER);
    auto poCT = CreateCT(poSource.get(), poTarget.get());
    ASSERT_NE(poCT, nullptr);
    const Box oUTMBox{400000, 4000000, 600000, 5000000};
    ASSERT_EQ(poCT->TransformBounds(oUTMBox.xmin, oUTMBox.ymin, oUTMBox.xmax,
                                    oUTMBox.ymax, &oOut.xmin, &oOut.ymin, &oOut.xmax,
                                    &oOut.ymax, 0),
              1);
    double x[4] = {oUTMBox.xmin, oUTMBox.xmin, oUTMBox.xmax, oUTMBox.xmax};
    double y[4] = {oUTMBox.ymax, oUTMBox.ymin, oUTMBox.ymin, oUTMBox.ymax};
    ASSERT_TRUE(poCT->Transform(4, x, y));
    EXPECT_EQ(oOut.xmin, std::min(x[0], x[1]));
    EXPECT_EQ(oOut.xmax, std::max(x[2], x[3]));
    EXPECT_EQ(oOut.ymin, std::min(y[1], y[2]));
    EXPECT_EQ(oOut.ymax, std::max(y[0], y[3]));

    // Densifying widens the box along the curved edges.
    Box oDense;
    ASSERT_EQ(poCT->TransformBounds(oUTMBox.xmin, oUTMBox.ymin, oUTMBox.xmax,
                                    oUTMBox.ymax, &oDense.xmin, &oDense.ymin,
                                    &oDense.xmax, &oDense.ymax, 21),
              1);
    EXPECT_LE(oDense.xmin, oOut.xmin);
    EXPECT_GE(oDense.ymax, oOut.ymax);
}

TEST(CTBounds, EveryPointFails)
{
    // The far side of an orthographic projection centred on (0, 0).
    auto poSource = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKSpatialReference oOrtho;
    ASSERT_EQ(oOrtho.SetWellKnownGeogCS("WGS84"), ZEKERR_NONE);
    ASSERT_EQ(oOrtho.SetOrthographic(0, 0, 0, 0), ZEKERR_NONE);
    auto poCT = CreateCT(poSource.get(), &oOrtho);
    ASSERT_NE(poCT, nullptr);
    poCT->SetEmitErrors(false);
    Box oOut;
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    ASSERT_EQ(poCT->TransformBounds(150, -10, 170, 10, &oOut.xmin, &oOut.ymin,
                                    &oOut.xmax, &oOut.ymax, 21),
              1);
    EXPECT_TRUE(std::isinf(oOut.xmin));
    EXPECT_TRUE(std::isinf(oOut.ymin));
    EXPECT_TRUE(std::isinf(oOut.xmax));
    EXPECT_TRUE(std::isinf(oOut.ymax));
}

namespace
{

struct BoundsCase
{
    const char *pszName;
    int nSource;
    int nTarget;
    bool bTraditional;
    Box oIn;
    int nDensify;
};

const BoundsCase asBoundsCases[] = {
    {"north pole, lon first", 3413, 4326, true, {-3e6, -3e6, 3e6, 3e6}, 21},
    {"north pole, lat first", 3413, 4326, false, {-3e6, -3e6, 3e6, 3e6}, 21},
    {"south pole, lon first", 3031, 4326, true, {-2.5e6, -2.5e6, 2.5e6, 2.5e6}, 21},
    {"south pole, lat first", 3031, 4326, false, {-2.5e6, -2.5e6, 2.5e6, 2.5e6}, 21},
    {"input across the antimeridian", 4326, 3832, true, {170, -20, -170, 10}, 21},
    {"output across the antimeridian", 3832, 4326, true, {2e6, -1e6, 4e6, 1e6}, 21},
    {"output across, lat first", 3832, 4326, false, {2e6, -1e6, 4e6, 1e6}, 21},
    {"UTM to lat-first", 32631, 4326, false, {4e5, 4e6, 6e5, 5e6}, 21},
    {"lat-first to web mercator", 4326, 3857, false, {40, -5, 50, 10}, 21},
    {"projected to projected", 32631, 3857, true, {4e5, 4e6, 6e5, 5e6}, 21},
    {"few points", 32631, 3857, true, {4e5, 4e6, 6e5, 5e6}, 2},
    {"northing first", 2193, 4326, false, {5e6, 1.5e6, 6e6, 2e6}, 21},
    {"to south polar", 4326, 3031, true, {-180, -90, 180, -60}, 21},
    {"web mercator world", 3857, 4326, true,
     {-20037508.34, -20037508.34, 20037508.34, 20037508.34}, 21},
    {"datum change", 4267, 3857, true, {-100, 30, -90, 40}, 10},
};

// Reads "index<TAB>source<TAB>target<TAB>always_xy<TAB>xmin ymin xmax ymax
// <TAB>densify" lines and prints "index<TAB>xmin ymin xmax ymax" or
// "index<TAB>fail".
const char *const PYPROJ_SCRIPT = R"PY(
import sys
from pyproj import Transformer

for line in sys.stdin:
    f = line.rstrip("\n").split("\t")
    if len(f) != 6:
        continue
    try:
        t = Transformer.from_crs("EPSG:" + f[1], "EPSG:" + f[2],
                                 always_xy=(f[3] == "1"))
        box = [float(v) for v in f[4].split()]
        out = t.transform_bounds(*box, densify_pts=int(f[5]))
        print(f[0] + "\t" + " ".join(repr(v) for v in out))
    except Exception:
        print(f[0] + "\tfail")
)PY";

}  // namespace

TEST(CTBounds, AgreesWithPyproj)
{
    std::string osInput;
    for (size_t i = 0; i < std::size(asBoundsCases); i++)
    {
        const BoundsCase &o = asBoundsCases[i];
        osInput += QOXSPrintf("%d\t%d\t%d\t%d\t%.17g %.17g %.17g %.17g\t%d\n",
                              static_cast<int>(i), o.nSource, o.nTarget,
                              o.bTraditional ? 1 : 0, o.oIn.xmin, o.oIn.ymin,
                              o.oIn.xmax, o.oIn.ymax, o.nDensify);
    }
    const std::string osOut = srstest::RunPython(PYPROJ_SCRIPT, osInput, "ct_bounds");
    if (osOut.empty())
        GTEST_SKIP() << "/usr/bin/python3 with pyproj is not available";

    std::vector<std::vector<double>> aadfExpected(std::size(asBoundsCases));
    for (const std::string &osLine : srstest::SplitText(osOut, '\n'))
    {
        const auto aosFields = srstest::SplitText(osLine, '\t');
        if (aosFields.size() != 2 || aosFields[1] == "fail")
            continue;
        auto &adf = aadfExpected[atoi(aosFields[0].c_str())];
        for (const std::string &osValue : srstest::SplitText(aosFields[1], ' '))
            adf.push_back(QOXAtof(osValue.c_str()));
    }

    for (size_t i = 0; i < std::size(asBoundsCases); i++)
    {
        const BoundsCase &o = asBoundsCases[i];
        SCOPED_TRACE(o.pszName);
        ASSERT_EQ(aadfExpected[i].size(), 4U);
        Box oOut;
        {
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            ASSERT_EQ(Bounds(o.nSource, o.nTarget,
                             o.bTraditional ? ZAMS_TRADITIONAL_GIS_ORDER
                                            : ZAMS_AUTHORITY_COMPLIANT,
                             o.oIn, oOut, o.nDensify),
                      1);
        }
        const double adfOut[4] = {oOut.xmin, oOut.ymin, oOut.xmax, oOut.ymax};
        for (int j = 0; j < 4; j++)
        {
            const double dfTolerance =
                std::max(1e-6, std::fabs(aadfExpected[i][j]) * 1e-9);
            EXPECT_NEAR(adfOut[j], aadfExpected[i][j], dfTolerance) << j;
        }
    }
}

TEST(CTBounds, PolarAndAntimeridianShapes)
{
    // The shapes the comparison above relies on, stated without pyproj.
    Box oOut;
    ASSERT_EQ(Bounds(3413, 4326, ZAMS_TRADITIONAL_GIS_ORDER, {-3e6, -3e6, 3e6, 3e6},
                     oOut, 21),
              1);
    EXPECT_EQ(oOut.xmin, -180.0);
    EXPECT_EQ(oOut.xmax, 180.0);
    EXPECT_EQ(oOut.ymax, 90.0);
    EXPECT_GT(oOut.ymin, 40.0);
    ASSERT_EQ(Bounds(3413, 4326, ZAMS_AUTHORITY_COMPLIANT, {-3e6, -3e6, 3e6, 3e6},
                     oOut, 21),
              1);
    EXPECT_EQ(oOut.ymin, -180.0);
    EXPECT_EQ(oOut.ymax, 180.0);
    EXPECT_EQ(oOut.xmax, 90.0);

    ASSERT_EQ(Bounds(3031, 4326, ZAMS_TRADITIONAL_GIS_ORDER,
                     {-2.5e6, -2.5e6, 2.5e6, 2.5e6}, oOut, 21),
              1);
    EXPECT_EQ(oOut.ymin, -90.0);
    EXPECT_EQ(oOut.xmin, -180.0);

    // Across the antimeridian: west greater than east.
    ASSERT_EQ(Bounds(3832, 4326, ZAMS_TRADITIONAL_GIS_ORDER, {2e6, -1e6, 4e6, 1e6},
                     oOut, 21),
              1);
    EXPECT_GT(oOut.xmin, 160.0);
    EXPECT_LT(oOut.xmax, -160.0);
}

TEST(CTBounds, RepeatedCallsOfOneTransformationAgree)
{
    // The second and later calls reuse what the first learnt of the poles:
    // boxes with a pole inside, without, and in the other hemisphere give
    // what a new transformation gives for each, in any order.
    auto poSource = SRSFromEPSG(3413, ZAMS_TRADITIONAL_GIS_ORDER);
    auto poTarget = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    auto poCT = CreateCT(poSource.get(), poTarget.get());
    ASSERT_TRUE(poCT);
    const Box aoBoxes[] = {{-3e6, -3e6, 3e6, 3e6},
                           {1e6, 1e6, 3e6, 3e6},
                           {-1e5, -1e5, 1e5, 1e5},
                           {-3e6, -3e6, 3e6, 3e6},
                           {2e5, -1e5, 4e5, 1e5}};
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        for (const Box &oIn : aoBoxes)
        {
            Box oOnce, oAgain;
            ASSERT_EQ(Bounds(3413, 4326, ZAMS_TRADITIONAL_GIS_ORDER, oIn, oOnce,
                             21),
                      1);
            ASSERT_EQ(poCT->TransformBounds(oIn.xmin, oIn.ymin, oIn.xmax,
                                            oIn.ymax, &oAgain.xmin,
                                            &oAgain.ymin, &oAgain.xmax,
                                            &oAgain.ymax, 21),
                      1);
            EXPECT_EQ(oAgain.xmin, oOnce.xmin);
            EXPECT_EQ(oAgain.ymin, oOnce.ymin);
            EXPECT_EQ(oAgain.xmax, oOnce.xmax);
            EXPECT_EQ(oAgain.ymax, oOnce.ymax);
        }
    }
    // The box around the pole and the one beside it differ in the way the
    // pole decides.
    Box oPolar, oBeside;
    ASSERT_EQ(Bounds(3413, 4326, ZAMS_TRADITIONAL_GIS_ORDER, aoBoxes[2], oPolar,
                     21),
              1);
    ASSERT_EQ(Bounds(3413, 4326, ZAMS_TRADITIONAL_GIS_ORDER, aoBoxes[4],
                     oBeside, 21),
              1);
    EXPECT_EQ(oPolar.ymax, 90.0);
    EXPECT_LT(oBeside.ymax, 90.0);

    // A clone learns for itself and agrees too.
    std::unique_ptr<ZEKCoordinateTransformation> poClone(poCT->Clone());
    Box oClone, oOrig;
    for (auto *po : {poClone.get(), poCT.get()})
    {
        Box &o = po == poClone.get() ? oClone : oOrig;
        ASSERT_EQ(po->TransformBounds(-3e6, -3e6, 3e6, 3e6, &o.xmin, &o.ymin,
                                      &o.xmax, &o.ymax, 21),
                  1);
    }
    EXPECT_EQ(oClone.ymin, oOrig.ymin);
    EXPECT_EQ(oClone.ymax, 90.0);
}
