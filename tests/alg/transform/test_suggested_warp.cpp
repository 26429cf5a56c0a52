// Suggested warp output: for a table of source/target pairs the suggested
// grid covers the transformed source at about its resolution; sample
// counts, failing transformers, poles and the antimeridian.
#include "transform_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

namespace
{

using transformtest::Errors;
using transformtest::MakeRaster;

struct PairCase
{
    const char *pszName;
    const char *pszSrcSRS;
    double adfGT[6];
    int nXSize, nYSize;
    const char *pszDstSRS;
};

TEST(SuggestedWarpOutput, GridCoversTheTransformedSource)
{
    const PairCase aoCases[] = {
        {"UTM to geographic", "EPSG:32631", {300000, 100, 0, 5100000, 0, -100}, 2000, 1500, "EPSG:4326"},
        {"geographic to web mercator", "EPSG:4326", {-10, 0.05, 0, 60, 0, -0.05}, 400, 300, "EPSG:3857"},
        {"geographic to UTM", "EPSG:4326", {1, 0.01, 0, 50, 0, -0.01}, 300, 200, "EPSG:32631"},
        {"LAEA to geographic", "EPSG:3035", {3000000, 1000, 0, 4000000, 0, -1000}, 1000, 1000, "EPSG:4326"},
        {"rotated UTM to UTM", "EPSG:32632", {500000, 20, 3, 5000000, 2, -20}, 500, 700, "EPSG:32631"},
        {"small raster", "EPSG:32631", {400000, 10, 0, 5000000, 0, -10}, 7, 3, "EPSG:4326"},
    };
    for (const PairCase &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        auto poSrc = MakeRaster(c.nXSize, c.nYSize, c.adfGT, c.pszSrcSRS);
        char **papsz = QSLSetNameValue(nullptr, "DST_SRS", c.pszDstSRS);
        void *pT = VOXACreateGenImgProjTransformer2(VOXADataset::ToHandle(poSrc.get()),
                                                    nullptr, papsz);
        QSLDestroy(papsz);
        ASSERT_NE(pT, nullptr);
        double adfGT[6] = {}, adfExtent[4] = {};
        int nW = 0, nH = 0;
        ASSERT_EQ(VOXASuggestedWarpOutput2(VOXADataset::ToHandle(poSrc.get()),
                                           VOXAGenImgProjTransform, pT, adfGT, &nW,
                                           &nH, adfExtent, 0),
                  QE_None);
        EXPECT_GT(nW, 0);
        EXPECT_GT(nH, 0);
        EXPECT_EQ(adfGT[2], 0.0);
        EXPECT_EQ(adfGT[4], 0.0);
        EXPECT_GT(adfGT[1], 0.0);
        EXPECT_LT(adfGT[5], 0.0);
        // The geotransform and the size span the extent.
        EXPECT_EQ(adfExtent[0], adfGT[0]);
        EXPECT_EQ(adfExtent[3], adfGT[3]);
        EXPECT_NEAR(adfExtent[2], adfGT[0] + nW * adfGT[1], 1e-9 * std::fabs(adfExtent[2]) + 1e-9);
        EXPECT_NEAR(adfExtent[1], adfGT[3] + nH * adfGT[5], 1e-9 * std::fabs(adfExtent[1]) + 1e-9);

        // Every transformed source point lies inside the extent (within a
        // pixel), and the extent does not overshoot the transformed source
        // by more than a pixel.
        double dfMinX = DBL_MAX, dfMinY = DBL_MAX, dfMaxX = -DBL_MAX, dfMaxY = -DBL_MAX;
        const int N = 41;
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i)
            {
                double x = c.nXSize * i / (N - 1.0), y = c.nYSize * j / (N - 1.0), z = 0;
                int ok = 0;
                ASSERT_TRUE(VOXAGenImgProjTransform(pT, FALSE, 1, &x, &y, &z, &ok));
                ASSERT_TRUE(ok);
                dfMinX = std::min(dfMinX, x);
                dfMaxX = std::max(dfMaxX, x);
                dfMinY = std::min(dfMinY, y);
                dfMaxY = std::max(dfMaxY, y);
            }
        const double dfTolX = adfGT[1] * 1.01, dfTolY = -adfGT[5] * 1.01;
        EXPECT_NEAR(adfExtent[0], dfMinX, dfTolX);
        EXPECT_NEAR(adfExtent[2], dfMaxX, dfTolX);
        EXPECT_NEAR(adfExtent[1], dfMinY, dfTolY);
        EXPECT_NEAR(adfExtent[3], dfMaxY, dfTolY);

        // About as many pixels along the diagonal as the source has.
        const double dfSrcDiag = std::hypot(c.nXSize, c.nYSize);
        double x0 = 0, y0 = 0, x1 = c.nXSize, y1 = c.nYSize;
        int ok = 0;
        VOXAGenImgProjTransform(pT, FALSE, 1, &x0, &y0, nullptr, &ok);
        VOXAGenImgProjTransform(pT, FALSE, 1, &x1, &y1, nullptr, &ok);
        const double dfDstDiagPixels = std::hypot((x1 - x0) / adfGT[1], (y1 - y0) / adfGT[5]);
        EXPECT_NEAR(dfDstDiagPixels / dfSrcDiag, 1.0, 0.01);

        // The short form agrees.
        double adfGT2[6] = {};
        int nW2 = 0, nH2 = 0;
        ASSERT_EQ(VOXASuggestedWarpOutput(VOXADataset::ToHandle(poSrc.get()),
                                          VOXAGenImgProjTransform, pT, adfGT2, &nW2, &nH2),
                  QE_None);
        EXPECT_EQ(nW2, nW);
        EXPECT_EQ(nH2, nH);
        EXPECT_EQ(adfGT2[1], adfGT[1]);

        // Through an approximator the suggestion stays close.
        void *pApprox = VOXACreateApproxTransformer(VOXAGenImgProjTransform, pT, 0.125);
        ASSERT_EQ(VOXASuggestedWarpOutput(VOXADataset::ToHandle(poSrc.get()),
                                          VOXAApproxTransform, pApprox, adfGT2, &nW2, &nH2),
                  QE_None);
        EXPECT_NEAR(nW2, nW, 1 + nW * 0.001);
        EXPECT_NEAR(nH2, nH, 1 + nH * 0.001);
        VOXADestroyTransformer(pApprox);
        VOXADestroyGenImgProjTransformer(pT);
    }
}

TEST(SuggestedWarpOutput, SameReferenceGivesTheSourceGrid)
{
    const double adfSrc[6] = {400000, 30, 0, 5000000, 0, -30};
    auto poSrc = MakeRaster(321, 123, adfSrc, "EPSG:32631");
    void *pT = VOXACreateGenImgProjTransformer2(VOXADataset::ToHandle(poSrc.get()),
                                                nullptr, nullptr);
    ASSERT_NE(pT, nullptr);
    double adfGT[6] = {};
    int nW = 0, nH = 0;
    ASSERT_EQ(VOXASuggestedWarpOutput(VOXADataset::ToHandle(poSrc.get()),
                                      VOXAGenImgProjTransform, pT, adfGT, &nW, &nH),
              QE_None);
    EXPECT_EQ(nW, 321);
    EXPECT_EQ(nH, 123);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(adfGT[i], adfSrc[i], 1e-6) << i;
    VOXADestroyGenImgProjTransformer(pT);
}

/* A transformer from pixel/line to "georeferenced" coordinates equal to
 * them, recording the size of each call and failing where told. */
struct Recorder
{
    VOXATransformerHeader sTI;
    std::vector<int> anCallSizes{};
    std::function<bool(double, double)> fnOK = [](double, double) { return true; };

    static int Transform(void *pArg, int, int n, double *x, double *y, double *,
                         int *ok)
    {
        auto *p = static_cast<Recorder *>(pArg);
        p->anCallSizes.push_back(n);
        for (int i = 0; i < n; ++i)
            ok[i] = p->fnOK(x[i], y[i]);
        return TRUE;
    }
    Recorder()
    {
        VOXAInitTransformerHeader(&sTI, "TestRecorder", Transform, nullptr, nullptr,
                                  nullptr);
    }
};

TEST(SuggestedWarpOutput, SampleCountsFollowTheRasterSize)
{
    struct Case
    {
        int nXSize, nYSize, nFirstCall;
    };
    const Case aoCases[] = {
        {100, 100, 84},       // 20 steps
        {1500, 2000, 4 * 31},  // 1500 / 50 = 30 steps
        {10000, 6000, 404},    // 100 steps
    };
    for (const Case &c : aoCases)
    {
        auto poSrc = MakeRaster(c.nXSize, c.nYSize, nullptr, nullptr);
        Recorder oRec;
        double adfGT[6];
        int nW, nH;
        ASSERT_EQ(VOXASuggestedWarpOutput(VOXADataset::ToHandle(poSrc.get()),
                                          Recorder::Transform, &oRec, adfGT, &nW, &nH),
                  QE_None);
        ASSERT_FALSE(oRec.anCallSizes.empty());
        EXPECT_EQ(oRec.anCallSizes[0], c.nFirstCall);
        // The identity grid comes back as it was.
        EXPECT_EQ(nW, c.nXSize);
        EXPECT_EQ(nH, c.nYSize);
        EXPECT_NEAR(adfGT[1], 1.0, 1e-9);
    }
}

TEST(SuggestedWarpOutput, FailingTransformers)
{
    auto poSrc = MakeRaster(100, 100, nullptr, nullptr);
    const auto hSrc = VOXADataset::ToHandle(poSrc.get());
    double adfGT[6], adfExtent[4];
    int nW, nH;

    // Edges fail: the grid is sampled and the interior gives the extent.
    {
        Recorder oRec;
        oRec.fnOK = [](double x, double y) { return x > 10 && x < 90 && y > 10 && y < 90; };
        ASSERT_EQ(VOXASuggestedWarpOutput2(hSrc, Recorder::Transform, &oRec, adfGT,
                                           &nW, &nH, adfExtent, 0),
                  QE_None);
        EXPECT_EQ(oRec.anCallSizes[1], 21 * 21);
        EXPECT_GE(adfExtent[0], 10.0);
        EXPECT_LE(adfExtent[0], 15.0);
        EXPECT_LE(adfExtent[3], 90.0);
        EXPECT_GE(adfExtent[3], 85.0);
    }
    // Nine successes out of 441: too few.
    {
        Recorder oRec;
        oRec.fnOK = [](double x, double y) { return y == 0 && x <= 40; };
        Errors oErrors;
        EXPECT_EQ(VOXASuggestedWarpOutput2(hSrc, Recorder::Transform, &oRec, adfGT,
                                           &nW, &nH, adfExtent, 0),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has("Too many points (432 out of 441) failed to "
                                "transform, unable to compute output bounds."))
            << oErrors.All();
    }
    // A transformer whose call fails.
    {
        transformtest::CountingTransformer oBad;
        oBad.bFailCall = true;
        Errors oErrors;
        EXPECT_EQ(VOXASuggestedWarpOutput(hSrc, transformtest::CountingTransformer::Transform,
                                          &oBad, adfGT, &nW, &nH),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has("VOXASuggestedWarpOutput() failed because the "
                                "passed transformer failed."));
        EXPECT_EQ(VOXASuggestedWarpOutput(nullptr, nullptr, nullptr, adfGT, &nW, &nH),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has("Pointer 'hSrcDS' is NULL in 'VOXASuggestedWarpOutput'.\n",
                                QOXE_NullObject));
    }
}

/* Pixel/line of a 100 x 100 raster to longitudes 170 .. 180 that a
 * wrapping projection gives as -180 at the right edge; the inverse takes
 * both forms back to the right edge. */
struct WrappingTransformer
{
    VOXATransformerHeader sTI;
    static int Transform(void *, int bDstToSrc, int n, double *x, double *y,
                         double *, int *ok)
    {
        for (int i = 0; i < n; ++i)
        {
            if (!bDstToSrc)
            {
                x[i] = 170 + x[i] / 10;
                if (x[i] >= 180)
                    x[i] = -180;
                y[i] = 50 - y[i] / 10;
            }
            else
            {
                x[i] = ((x[i] < 0 ? x[i] + 360 : x[i]) - 170) * 10;
                y[i] = (50 - y[i]) * 10;
            }
            ok[i] = TRUE;
        }
        return TRUE;
    }
    WrappingTransformer()
    {
        VOXAInitTransformerHeader(&sTI, "TestWrapping", Transform, nullptr,
                                  nullptr, nullptr);
    }
};

TEST(SuggestedWarpOutput, EdgeSamplesOnTheFarAntimeridianMove)
{
    auto poSrc = MakeRaster(100, 100, nullptr, nullptr);
    WrappingTransformer oT;
    double adfGT[6], adfExtent[4];
    int nW, nH;
    ASSERT_EQ(VOXASuggestedWarpOutput2(VOXADataset::ToHandle(poSrc.get()),
                                       WrappingTransformer::Transform, &oT, adfGT,
                                       &nW, &nH, adfExtent, 0),
              QE_None);
    // Without the move the extent would run from -180.
    EXPECT_NEAR(adfExtent[0], 170.0, 1e-9);
    EXPECT_NEAR(adfExtent[2], 180.0, 0.1);
    EXPECT_NEAR(adfExtent[1], 40.0, 0.1);
    EXPECT_NEAR(adfExtent[3], 50.0, 1e-9);
    EXPECT_EQ(nW, 100);
    EXPECT_EQ(nH, 100);
}

TEST(SuggestedWarpOutput, GeographicOutputsPolesAndAntimeridian)
{
    // A polar stereographic raster around the north pole.
    {
        const double adfGT[6] = {-2000000, 10000, 0, 2000000, 0, -10000};
        auto poSrc = MakeRaster(400, 400, adfGT, "EPSG:3413");
        char **papsz = QSLSetNameValue(nullptr, "DST_SRS", "EPSG:4326");
        void *pT = VOXACreateGenImgProjTransformer2(VOXADataset::ToHandle(poSrc.get()),
                                                    nullptr, papsz);
        QSLDestroy(papsz);
        ASSERT_NE(pT, nullptr);
        double adfOut[6], adfExtent[4];
        int nW, nH;
        ASSERT_EQ(VOXASuggestedWarpOutput2(VOXADataset::ToHandle(poSrc.get()),
                                           VOXAGenImgProjTransform, pT, adfOut, &nW,
                                           &nH, adfExtent, 0),
                  QE_None);
        EXPECT_EQ(adfExtent[0], -180.0);
        EXPECT_EQ(adfExtent[3], 90.0);
        EXPECT_EQ(adfExtent[2], 180.0);
        EXPECT_NEAR(adfOut[0] + nW * adfOut[1], 180.0, 1e-9);
        VOXADestroyGenImgProjTransformer(pT);
    }
    // A geographic raster ending on the antimeridian keeps its right edge
    // exactly there.
    {
        const double adfGT[6] = {100, 0.5, 0, 10, 0, -0.5};
        auto poSrc = MakeRaster(160, 100, adfGT, "EPSG:4326");
        char **papsz = QSLSetNameValue(nullptr, "DST_SRS", "EPSG:4326");
        void *pT = VOXACreateGenImgProjTransformer2(VOXADataset::ToHandle(poSrc.get()),
                                                    nullptr, papsz);
        QSLDestroy(papsz);
        ASSERT_NE(pT, nullptr);
        ASSERT_NE(static_cast<VOXAGenImgProjTransformInfo *>(pT)->pReprojectArg, nullptr);
        double adfOut[6], adfExtent[4];
        int nW, nH;
        ASSERT_EQ(VOXASuggestedWarpOutput2(VOXADataset::ToHandle(poSrc.get()),
                                           VOXAGenImgProjTransform, pT, adfOut, &nW,
                                           &nH, adfExtent, 0),
                  QE_None);
        EXPECT_EQ(adfExtent[2], 180.0);
        EXPECT_EQ(nW, 160);
        EXPECT_NEAR(adfOut[0] + nW * adfOut[1], 180.0, 1e-9);
        EXPECT_NEAR(adfExtent[0], 100.0, 1e-9);
        VOXADestroyGenImgProjTransformer(pT);
    }
}

}  // namespace
