// The warp kernel on hand-filled buffers: weight functions, scales and
// radii, the row-loop point checks, the samplers, pixel writing with
// blending and nodata avoidance, the aggregate methods, and the runner.
#include "warp_test_support.h"

#include <cmath>
#include <limits>

using namespace warptest;

namespace
{

/* A kernel over caller-owned buffers of one working type; the source
 * window is nSrcX x nSrcY (plus the extra element), the destination
 * nDstX x nDstY, and the transformer a ScaleTransformer. */
struct KernelFixture
{
    VOXAWarpKernel oWK;
    std::vector<std::vector<uint8_t>> aabySrc, aabyDst;
    std::vector<uint8_t *> apabySrc, apabyDst;
    ScaleTransformer oTr;
    QOXStringList aosOptions;

    KernelFixture(VOXADataType eType, int nBands, int nSrcX, int nSrcY,
                  int nDstX, int nDstY)
    {
        const int nWord = VOXAGetDataTypeSizeBytes(eType);
        for (int i = 0; i < nBands; ++i)
        {
            aabySrc.emplace_back(
                static_cast<size_t>(nWord) * (nSrcX * nSrcY + 1), 0);
            aabyDst.emplace_back(static_cast<size_t>(nWord) * nDstX * nDstY,
                                 0);
        }
        for (int i = 0; i < nBands; ++i)
        {
            apabySrc.push_back(aabySrc[i].data());
            apabyDst.push_back(aabyDst[i].data());
        }
        aosOptions.SetNameValue("EXTRA_ELTS", "1");
        oWK.eWorkingDataType = eType;
        oWK.nBands = nBands;
        oWK.nSrcXSize = nSrcX;
        oWK.nSrcYSize = nSrcY;
        oWK.nDstXSize = nDstX;
        oWK.nDstYSize = nDstY;
        oWK.papabySrcImage = apabySrc.data();
        oWK.papabyDstImage = apabyDst.data();
        oWK.pfnTransformer = ScaleTransformer::Transform;
        oWK.pTransformerArg = &oTr;
        oWK.papszWarpOptions = aosOptions.List();
    }

    template <class T> T *Src(int iBand = 0)
    {
        return reinterpret_cast<T *>(aabySrc[iBand].data());
    }
    template <class T> T *Dst(int iBand = 0)
    {
        return reinterpret_cast<T *>(aabyDst[iBand].data());
    }
};

}  // namespace

TEST(WarpKernelWeights, ValuesAndTables)
{
    struct
    {
        double (*pfn)(double);
        double x, expected, tol;
    } aoCases[] = {
        {VWKCubicWeight, 0, 1, 0},
        {VWKCubicWeight, 1, 0, 0},
        {VWKCubicWeight, 0.5, 0.5625, 1e-15},
        {VWKCubicWeight, 1.5, -0.0625, 1e-15},
        {VWKCubicWeight, 2.5, 0, 0},
        {VWKBSplineWeight, 0, 4, 0},
        {VWKBSplineWeight, 1, 1, 0},
        {VWKBSplineWeight, -2, 0, 0},
        {VWKBSplineWeight, 3, -1, 0},
        {VWKLanczosWeight, 0, 1, 0},
        {VWKLanczosWeight, 1, 0, 1e-15},
        {VWKLanczosWeight, 0.5, 0.6079271, 1e-7},
        {VWKBilinearWeight, 0.25, 0.75, 0},
        {VWKBilinearWeight, -1.5, 0, 0},
        {VWKBilinearWeight, 0, 1, 0},
        {VWKBilinearWeight, -1, 0, 0},
        {VWKBilinearWeight, 1, 0, 0},
        {VWKBilinearWeight, 1.0000000000000002, 0, 0},
        {VWKBilinearWeight, -0.9999999999999999, 1.1102230246251565e-16, 0},
    };
    for (const auto &c : aoCases)
        EXPECT_NEAR(c.pfn(c.x), c.expected, c.tol) << c.x;
    // A NaN argument weighs nothing; a zero weight is +0.
    EXPECT_EQ(VWKBilinearWeight(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_FALSE(std::signbit(VWKBilinearWeight(1.0)));
    EXPECT_FALSE(std::signbit(VWKBilinearWeight(-3.0)));

    const int anRadius[15] = {0, 1, 2, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 15; ++i)
    {
        const auto eAlg = static_cast<VOXAWarpResampling>(i);
        EXPECT_EQ(VWKFilterRadius(eAlg), anRadius[i]) << i;
        EXPECT_EQ(VWKFilterFunc(eAlg) != nullptr, i >= 1 && i <= 4) << i;
        EXPECT_EQ(VWKFilterFunc4Values(eAlg) != nullptr, i >= 1 && i <= 4);
    }
    double adf[4] = {0, 0.5, 1.5, 2.5};
    EXPECT_DOUBLE_EQ(VWKFilterFunc4Values(VRA_Cubic)(adf), 1.5);
    EXPECT_DOUBLE_EQ(adf[1], 0.5625);
}

TEST(WarpKernel, ValidateRejectsUnknownMethods)
{
    KernelFixture f(VDT_Byte, 1, 4, 4, 4, 4);
    voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
    f.oWK.eResample = static_cast<VOXAWarpResampling>(15);
    EXPECT_EQ(f.oWK.Validate(), QE_Failure);
    EXPECT_EQ(f.oWK.PerformWarp(), QE_Failure);
    EXPECT_TRUE(oErrors.Has("Unsupported resampling method 15."));
    f.oWK.eResample = static_cast<VOXAWarpResampling>(-1);
    EXPECT_EQ(f.oWK.Validate(), QE_Failure);
    f.oWK.eResample = VRA_RMS;
    EXPECT_EQ(f.oWK.Validate(), QE_None);
}

TEST(WarpKernel, EmptySourceReportsProgressAndWritesNothing)
{
    KernelFixture f(VDT_Byte, 1, 0, 4, 4, 4);
    std::vector<double> adfSeen;
    f.oWK.pfnProgress = [](double d, const char *, void *p)
    {
        static_cast<std::vector<double> *>(p)->push_back(d);
        return TRUE;
    };
    f.oWK.pProgress = &adfSeen;
    f.oWK.dfProgressBase = 0.25;
    f.oWK.dfProgressScale = 0.5;
    memset(f.Dst<uint8_t>(), 7, 16);
    EXPECT_EQ(f.oWK.PerformWarp(), QE_None);
    ASSERT_EQ(adfSeen.size(), 1u);
    EXPECT_DOUBLE_EQ(adfSeen[0], 0.75);
    EXPECT_EQ(f.Dst<uint8_t>()[5], 7);

    // A progress callback that says stop fails the call.
    voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
    f.oWK.pfnProgress = [](double, const char *, void *) { return FALSE; };
    EXPECT_EQ(f.oWK.PerformWarp(), QE_Failure);
    EXPECT_TRUE(oErrors.Has("User terminated"));
}

TEST(WarpKernel, ScalesRadiiAndExtraElements)
{
    struct
    {
        int nSrcX;
        double dfExtra;
        int nDstX;
        VOXAWarpResampling eAlg;
        double dfXScale;
        int nXRadius, nFiltInitX;
    } aoCases[] = {
        // 1 / 0.333 is within 0.05 of 3: snapped to exactly 1/3.
        {1000, 0, 333, VRA_Cubic, 1.0 / 3, 6, -5},
        // Filter margin left out of the scale.
        {110, 10, 100, VRA_Cubic, 1.0, 2, -1},
        {100, 0, 200, VRA_Lanczos, 2.0, 3, -3},
        {100, 0, 50, VRA_Bilinear, 0.5, 2, -2},
        {100, 0, 100, VRA_NearestNeighbour, 1.0, 0, 1},
    };
    for (const auto &c : aoCases)
    {
        KernelFixture f(VDT_Byte, 1, c.nSrcX, 2, c.nDstX, 2);
        f.oWK.dfSrcXExtraSize = c.dfExtra;
        f.oWK.eResample = c.eAlg;
        f.oTr.a = static_cast<double>(c.nDstX) / c.nSrcX;
        EXPECT_EQ(f.oWK.PerformWarp(), QE_None);
        EXPECT_DOUBLE_EQ(f.oWK.dfXScale, c.dfXScale) << c.nSrcX;
        EXPECT_EQ(f.oWK.nXRadius, c.nXRadius) << c.nSrcX;
        EXPECT_EQ(f.oWK.nFiltInitX, c.nFiltInitX) << c.nSrcX;
    }

    // Methods that read past their kernel need the extra element.
    struct
    {
        VOXAWarpResampling eAlg;
        int nDstX;
        bool bNeedsExtra;
    } aoExtra[] = {
        {VRA_Bilinear, 8, false},
        {VRA_Bilinear, 4, true},
        {VRA_CubicSpline, 8, true},
        {VRA_Lanczos, 16, true},
        {VRA_Cubic, 8, false},
        {VRA_Average, 4, false},
    };
    for (const auto &c : aoExtra)
    {
        KernelFixture f(VDT_Byte, 1, 8, 8, c.nDstX, c.nDstX);
        f.oWK.eResample = c.eAlg;
        f.aosOptions.Clear();
        f.oWK.papszWarpOptions = nullptr;
        voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
        EXPECT_EQ(f.oWK.PerformWarp(),
                  c.bNeedsExtra ? QE_Failure : QE_None)
            << static_cast<int>(c.eAlg);
        EXPECT_EQ(oErrors.Has("define a EXTRA_ELTS=1 warp options"),
                  c.bNeedsExtra);
    }
}

TEST(WarpKernel, SourceOffsetChecks)
{
    KernelFixture f(VDT_Byte, 1, 10, 10, 1, 1);
    f.oWK.nSrcXOff = 5;
    f.oWK.nSrcYOff = 5;
    const double dfBelowEdge = 15.0 - 1e-10;
    ASSERT_EQ(dfBelowEdge + 1e-10, 15.0);
    struct
    {
        double x, y;
        int bSuccess;
        bool bOK;
        int64_t iOffset;
    } aoCases[] = {
        {5.0, 5.0, 1, true, 0},
        {14.5, 6.5, 1, true, 9 + 10},
        {15.0, 6.0, 1, false, 0},          // right edge itself
        {5.0 - 1e-12, 6.0, 1, false, 0},   // just left of the window
        {dfBelowEdge, 5.0, 1, true, 9},    // x + 1e-10 lands on the edge
        {7.0, 7.0, 0, false, 0},           // failed transformation
        {std::nan(""), 7.0, 1, false, 0},  // NaN
    };
    for (const auto &c : aoCases)
    {
        int64_t iOffset = -1;
        const bool bOK = VWKCheckAndComputeSrcOffsets(&f.oWK, &c.bSuccess, 0,
                                                      &c.x, &c.y, iOffset);
        EXPECT_EQ(bOK, c.bOK) << c.x << "," << c.y;
        if (bOK)
        {
            EXPECT_EQ(iOffset, c.iOffset) << c.x;
        }
    }
}

TEST(WarpKernel, DensityOverlayAndPixelWrites)
{
    KernelFixture f(VDT_Byte, 1, 2, 2, 4, 1);
    std::vector<float> afDensity = {0.5f, 0.0f, 1.0f, 0.25f};
    f.oWK.pafDstDensity = afDensity.data();
    VWKOverlayDensity(&f.oWK, 0, 0.5);
    EXPECT_FLOAT_EQ(afDensity[0], 0.75f);
    VWKOverlayDensity(&f.oWK, 1, 0.00005);  // too small to count
    EXPECT_FLOAT_EQ(afDensity[1], 0.0f);

    // Blending by density against the existing destination density.
    f.Dst<uint8_t>()[2] = 100;
    EXPECT_TRUE(VWKSetPixelValue(&f.oWK, 0, 2, 0.5, 200, 0));
    EXPECT_EQ(f.Dst<uint8_t>()[2], 150);
    f.oWK.pafDstDensity = nullptr;
    uint32_t nValid = 0;  // destination pixel 3 not valid
    f.oWK.panDstValid = &nValid;
    f.Dst<uint8_t>()[3] = 100;
    EXPECT_TRUE(VWKSetPixelValue(&f.oWK, 0, 3, 0.5, 200, 0));
    EXPECT_EQ(f.Dst<uint8_t>()[3], 200);
    // A density below 0.0001 writes nothing but succeeds.
    EXPECT_TRUE(VWKSetPixelValue(&f.oWK, 0, 3, 0.00005, 7, 0));
    EXPECT_EQ(f.Dst<uint8_t>()[3], 200);
}

TEST(WarpKernel, StoredValuesClampRoundAndAvoidNoData)
{
    struct
    {
        VOXADataType eType;
        double dfValue;
        double dfNoData;  // NaN: no nodata array
        double dfExpected;
    } aoCases[] = {
        {VDT_Byte, 0, 0, 1},
        {VDT_Byte, 7, 7, 6},
        {VDT_Byte, 300, NAN, 255},
        {VDT_Byte, -3, NAN, 0},
        {VDT_Byte, 2.5, NAN, 3},
        {VDT_Int16, -32768, -32768, -32767},
        {VDT_Int16, -2.5, NAN, -2},
        {VDT_Int16, 40000, NAN, 32767},
        {VDT_UInt16, 70000, NAN, 65535},
        {VDT_Int32, -2.5e10, NAN, -2147483648.0},
        {VDT_UInt32, 1.5, 1, 2},
        {VDT_Float32, 5, 5, 5},  // no avoidance for floating types
        {VDT_Float64, 0.1, NAN, 0.1},
    };
    for (const auto &c : aoCases)
    {
        KernelFixture f(c.eType, 1, 1, 1, 1, 1);
        double dfNoData = c.dfNoData;
        if (!std::isnan(c.dfNoData))
            f.oWK.padfDstNoDataReal = &dfNoData;
        EXPECT_TRUE(VWKSetPixelValueReal(&f.oWK, 0, 0, 1.0, c.dfValue));
        double dfGot = 0;
        VOXACopyWords(f.aabyDst[0].data(), c.eType, 0, &dfGot, VDT_Float64, 0,
                      1);
        EXPECT_DOUBLE_EQ(dfGot, c.dfExpected)
            << VOXAGetDataTypeName(c.eType) << " " << c.dfValue;
    }

    // Complex types keep both parts; the real-only writer refuses them.
    KernelFixture f(VDT_CFloat32, 1, 1, 1, 1, 1);
    EXPECT_TRUE(VWKSetPixelValue(&f.oWK, 0, 0, 1.0, 1.5, -2.5));
    EXPECT_FLOAT_EQ(f.Dst<float>()[0], 1.5f);
    EXPECT_FLOAT_EQ(f.Dst<float>()[1], -2.5f);
    EXPECT_FALSE(VWKSetPixelValueReal(&f.oWK, 0, 0, 1.0, 9));
    EXPECT_FLOAT_EQ(f.Dst<float>()[0], 1.5f);
}

TEST(WarpKernel, PixelRowHonoursMasks)
{
    KernelFixture f(VDT_Float32, 1, 4, 1, 1, 1);
    for (int i = 0; i < 4; ++i)
        f.Src<float>()[i] = 10.0f * (i + 1);
    uint32_t nUnified = 0;
    f.oWK.panUnifiedSrcValid = &nUnified;
    double adfD[4], adfR[4], adfI[4];
    EXPECT_FALSE(VWKGetPixelRow(&f.oWK, 0, 0, 2, adfD, adfR, adfI));
    EXPECT_EQ(adfD[0], 0.0);
    nUnified = 0x5;  // pixels 0 and 2
    std::vector<float> afDensity = {0.5f, 1.0f, 0.0f, 1.0f, 1.0f};
    f.oWK.pafUnifiedSrcDensity = afDensity.data();
    EXPECT_TRUE(VWKGetPixelRow(&f.oWK, 0, 0, 2, adfD, adfR, adfI));
    EXPECT_EQ(adfD[0], 0.5);
    EXPECT_EQ(adfD[1], 0.0);
    EXPECT_EQ(adfD[2], 0.0);  // valid bit but zero density
    EXPECT_EQ(adfR[3], 40.0);

    double dfD, dfR, dfI;
    EXPECT_TRUE(VWKGetPixelValue(&f.oWK, 0, 0, &dfD, &dfR, &dfI));
    EXPECT_EQ(dfD, 0.5);
    EXPECT_EQ(dfR, 10.0);
    EXPECT_FALSE(VWKGetPixelValue(&f.oWK, 0, 2, &dfD, &dfR, &dfI));
}

TEST(WarpKernel, BilinearAndCubicSamplers)
{
    // A 6 x 6 window whose value is 10 x column + row.
    KernelFixture f(VDT_Float64, 1, 6, 6, 1, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            f.Src<double>()[y * 6 + x] = 10.0 * x + y;
    double dfD = 0, dfR = 0, dfI = 0;
    // Pixel centre: that pixel alone.
    VWKBilinearSample(&f.oWK, 0, 2.5, 3.5, &dfD, &dfR, &dfI);
    EXPECT_DOUBLE_EQ(dfR, 23.0);
    EXPECT_DOUBLE_EQ(dfD, 1.0);
    // A linear ramp is reproduced by both.
    VWKBilinearSample(&f.oWK, 0, 2.75, 3.0, &dfD, &dfR, &dfI);
    EXPECT_DOUBLE_EQ(dfR, 22.5 + 2.5);
    VWKCubicSample(&f.oWK, 0, 2.75, 3.0, &dfD, &dfR, &dfI);
    EXPECT_NEAR(dfR, 22.5 + 2.5, 1e-12);
    // The last pixel of the window: the read starts one pixel earlier.
    VWKBilinearSample(&f.oWK, 0, 5.5, 5.5, &dfD, &dfR, &dfI);
    EXPECT_DOUBLE_EQ(dfR, 55.0);

    // An invalid right neighbour renormalises onto the left pixel.
    uint32_t anValid[2] = {0xffffffffU, 0xffffffffU};
    anValid[0] &= ~(1U << (3 * 6 + 3));
    f.oWK.panUnifiedSrcValid = anValid;
    VWKBilinearSample(&f.oWK, 0, 3.25, 3.5, &dfD, &dfR, &dfI);
    EXPECT_DOUBLE_EQ(dfR, 23.0);
    EXPECT_DOUBLE_EQ(dfD, 1.0);
    // Cubic falls back to bilinear near the invalid pixel and at column 0.
    double dfRB = 0;
    VWKCubicSample(&f.oWK, 0, 3.25, 3.5, &dfD, &dfR, &dfI);
    VWKBilinearSample(&f.oWK, 0, 3.25, 3.5, &dfD, &dfRB, &dfI);
    EXPECT_DOUBLE_EQ(dfR, dfRB);
    f.oWK.panUnifiedSrcValid = nullptr;
    f.Src<double>()[6 + 1] = 1000;  // disturb the 4 x 4 neighbourhood
    VWKCubicSample(&f.oWK, 0, 1.2, 2.5, &dfD, &dfR, &dfI);
    VWKBilinearSample(&f.oWK, 0, 1.2, 2.5, &dfD, &dfRB, &dfI);
    EXPECT_DOUBLE_EQ(dfR, dfRB);
}

TEST(WarpKernel, LanczosNeedsHalfTheWindowValid)
{
    KernelFixture f(VDT_Float32, 1, 10, 10, 10, 10);
    for (int i = 0; i < 100; ++i)
        f.Src<float>()[i] = 5.0f;
    f.oWK.eResample = VRA_Lanczos;
    std::vector<float> afDensity(101, 0.0f);
    afDensity[55] = 1.0f;
    f.oWK.pafUnifiedSrcDensity = afDensity.data();
    f.oWK.nXRadius = f.oWK.nYRadius = 3;
    f.oWK.nFiltInitX = f.oWK.nFiltInitY = -3;
    VWKResampleWork *psWork = VWKCreateResampleWork(&f.oWK);
    double dfD = -1, dfR = 0, dfI = 0;
    VWKResample(&f.oWK, 0, 5.5, 5.5, &dfD, &dfR, &dfI, psWork);
    EXPECT_EQ(dfD, 0.0);
    std::fill(afDensity.begin(), afDensity.end(), 1.0f);
    VWKResample(&f.oWK, 0, 5.3, 5.6, &dfD, &dfR, &dfI, psWork);
    EXPECT_NEAR(dfD, 1.0, 1e-9);
    EXPECT_NEAR(dfR, 5.0, 1e-6);
    VWKFreeResampleWork(psWork);
}

namespace
{
/* Runs one aggregate over a source row seen through a transformer that
 * maps destination pixel 0 onto source columns [x0, x1). */
double Aggregate(VOXAWarpResampling eAlg, VOXADataType eType,
                 const std::vector<double> &adfRow, double x0, double x1,
                 bool *pbWritten = nullptr)
{
    const int n = static_cast<int>(adfRow.size());
    KernelFixture f(eType, 1, n, 1, 1, 1);
    VOXACopyWords(adfRow.data(), VDT_Float64, 8, f.aabySrc[0].data(), eType,
                  VOXAGetDataTypeSizeBytes(eType), n);
    f.oWK.eResample = eAlg;
    // Destination x in [0, 1] -> source x0 + x (x1 - x0); row 0 -> row 0.
    // A zero-width footprint takes a scale so large that both corners
    // round onto x0.
    const double a = x1 > x0 ? 1.0 / (x1 - x0) : 1e18;
    f.oTr = ScaleTransformer(a, -x0 * a, 1, 0);
    uint32_t nValid = 0;
    f.oWK.panDstValid = &nValid;
    EXPECT_EQ(f.oWK.PerformWarp(), QE_None);
    if (pbWritten)
        *pbWritten = nValid != 0;
    double dfOut = 0;
    VOXACopyWords(f.aabyDst[0].data(), eType, 0, &dfOut, VDT_Float64, 0, 1);
    return dfOut;
}
}  // namespace

TEST(WarpKernelAggregates, FootprintsAndOrderRules)
{
    const std::vector<double> adfRow = {0, 0, 10, 20, 30, 0};
    struct
    {
        VOXAWarpResampling eAlg;
        VOXADataType eType;
        std::vector<double> adfRow;
        double x0, x1, expected;
    } aoCases[] = {
        // Partly covered border pixels count by their coverage.
        {VRA_Average, VDT_Float64, adfRow, 2.5, 4.5, 20},
        {VRA_Sum, VDT_Float64, adfRow, 2.5, 4.5, 40},
        {VRA_RMS, VDT_Float64, {3, 4}, 0, 2, std::sqrt(12.5)},
        {VRA_Max, VDT_Float64, adfRow, 2, 5, 30},
        {VRA_Min, VDT_Float64, adfRow, 2, 5, 10},
        // Zero-width footprint on x = 4: column 4 alone.
        {VRA_Average, VDT_Float64, adfRow, 4, 4, 30},
        // Mode: the first value to reach the highest count wins.
        {VRA_Mode, VDT_Byte, {3, 5, 5, 3}, 0, 4, 5},
        {VRA_Mode, VDT_Byte, {7, 7, 2, 2}, 0, 4, 7},
        {VRA_Mode, VDT_Int16, {-3, 4, -3}, 0, 3, -3},
        {VRA_Mode, VDT_Float32, {1.5, 2.5, 2.5, 1.5}, 0, 4, 2.5},
        // Quantiles: element ceil(n q - 1) of the sorted values.
        {VRA_Med, VDT_Float64, {4, 1, 3, 2}, 0, 4, 2},
        {VRA_Med, VDT_Float64, {5, 1, 4, 2, 3}, 0, 5, 3},
        {VRA_Q1, VDT_Float64, {4, 1, 3, 2}, 0, 4, 1},
        {VRA_Q3, VDT_Float64, {4, 1, 3, 2}, 0, 4, 3},
    };
    for (const auto &c : aoCases)
    {
        bool bWritten = false;
        EXPECT_NEAR(Aggregate(c.eAlg, c.eType, c.adfRow, c.x0, c.x1,
                              &bWritten),
                    c.expected, 1e-12)
            << static_cast<int>(c.eAlg) << " " << c.x0 << ".." << c.x1;
        EXPECT_TRUE(bWritten);
    }
}

TEST(WarpKernel, GeneralCaseOptionAndVerticalShift)
{
    // The general worker and the default route give the same pixels, for
    // every real type, up- and down-sampling, edges included.
    const VOXADataType aeTypes[] = {VDT_Byte,    VDT_UInt16,  VDT_Int16,
                                    VDT_Int32,   VDT_Float32, VDT_Float64};
    const VOXAWarpResampling aeAlgs[] = {VRA_NearestNeighbour, VRA_Bilinear,
                                         VRA_Cubic, VRA_CubicSpline};
    struct
    {
        int nDstX, nDstY;
        double a, c;
    } aoGrids[] = {{37, 29, 1.6, 1.7}, {9, 7, 0.4, 0.41}};
    for (VOXADataType eType : aeTypes)
    {
        for (VOXAWarpResampling eAlg : aeAlgs)
        {
            for (const auto &g : aoGrids)
            {
                SCOPED_TRACE(std::string(VOXAGetDataTypeName(eType)) + " " +
                             std::to_string(static_cast<int>(eAlg)) + " " +
                             std::to_string(g.a));
                KernelFixture f(eType, 2, 23, 17, g.nDstX, g.nDstY);
                std::vector<double> adf(23 * 17);
                for (size_t i = 0; i < adf.size(); ++i)
                    adf[i] = static_cast<double>((i * 37) % 101) -
                             (eType == VDT_Byte ? 0 : 40) + 0.25;
                for (int b = 0; b < 2; ++b)
                    VOXACopyWords(adf.data(), VDT_Float64, 8,
                                  f.aabySrc[b].data(), eType,
                                  VOXAGetDataTypeSizeBytes(eType),
                                  static_cast<int>(adf.size()));
                f.oTr = ScaleTransformer(g.a, -0.3, g.c, 0.2);
                f.oWK.eResample = eAlg;
                ASSERT_EQ(f.oWK.PerformWarp(), QE_None);
                const auto aabyDefault = f.aabyDst;
                for (auto &a : f.aabyDst)
                    std::fill(a.begin(), a.end(), 0);
                f.aosOptions.SetNameValue("USE_GENERAL_CASE", "YES");
                f.oWK.papszWarpOptions = f.aosOptions.List();
                ASSERT_EQ(f.oWK.PerformWarp(), QE_None);
                EXPECT_TRUE(f.aabyDst == aabyDefault);
            }
        }
    }
    // Nearest neighbour on a pixel whose centre maps into source (1, 1).
    {
        KernelFixture f(VDT_Byte, 1, 4, 4, 8, 8);
        for (int i = 0; i < 16; ++i)
            f.Src<uint8_t>()[i] = static_cast<uint8_t>(i * 3);
        f.oTr = ScaleTransformer(2, 0, 2, 0);
        ASSERT_EQ(f.oWK.PerformWarp(), QE_None);
        EXPECT_EQ(f.Dst<uint8_t>()[2 * 8 + 2], 3 * 5);
    }

    // The vertical shift subtracts the transformer's z after scaling.
    struct ZTransformer
    {
        static int Transform(void *, int, int n, double *x, double *y,
                             double *z, int *pab)
        {
            for (int i = 0; i < n; ++i)
            {
                z[i] = x[i] < 1 ? std::numeric_limits<double>::infinity()
                                : 10.0;
                (void)y;
                pab[i] = TRUE;
            }
            return TRUE;
        }
    };
    KernelFixture g(VDT_Float32, 1, 2, 1, 2, 1);
    g.Src<float>()[0] = 100;
    g.Src<float>()[1] = 100;
    g.Dst<float>()[0] = -1;
    g.oWK.pfnTransformer = ZTransformer::Transform;
    g.aosOptions.SetNameValue("APPLY_VERTICAL_SHIFT", "YES");
    g.aosOptions.SetNameValue("MULT_FACTOR_VERTICAL_SHIFT", "0.5");
    g.oWK.papszWarpOptions = g.aosOptions.List();
    uint32_t nValid = 0;
    g.oWK.panDstValid = &nValid;
    ASSERT_EQ(g.oWK.PerformWarp(), QE_None);
    EXPECT_EQ(g.Dst<float>()[0], -1.0f);  // infinite z: left alone
    EXPECT_EQ(g.Dst<float>()[1], 40.0f);
    // The masked nearest path marks every pixel it visits as valid, written
    // or not.
    EXPECT_EQ(nValid, 3u);
}

TEST(WarpKernelThreads, RowsSplitAndCancellation)
{
    // A 100 x 3 destination on two threads runs on one (300 pixels per
    // 65536 pixels of chunk).
    QOXStringList aosWO;
    aosWO.SetNameValue("NUM_THREADS", "2");
    ScaleTransformer oTr;
    void *psThreadData = VWKCreateThreadData(
        aosWO.List(), ScaleTransformer::Transform, &oTr);
    ASSERT_EQ(VWKThreadDataMaxThreads(psThreadData), 2);
    {
        KernelFixture f(VDT_Byte, 1, 100, 3, 100, 3);
        f.oWK.psThreadData = psThreadData;
        QOXSetConfigOption("QOX_DEBUG", "ON");
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Apart);
        EXPECT_EQ(f.oWK.PerformWarp(), QE_None);
        QOXSetConfigOption("QOX_DEBUG", nullptr);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(oReports.m_aosDebug,
                                                   "Using 1 threads"),
                  1);
    }
    {
        // Cancelling a run, then running again on the same thread data.
        QOXSetConfigOption("WARP_THREAD_CHUNK_SIZE", "0");
        KernelFixture f(VDT_Byte, 1, 64, 64, 64, 64);
        for (int i = 0; i < 64 * 64; ++i)
            f.Src<uint8_t>()[i] = 9;
        f.oWK.psThreadData = psThreadData;
        int nCalls = 0;
        f.oWK.pfnProgress = [](double, const char *, void *p)
        { return ++*static_cast<int *>(p) < 2 ? TRUE : FALSE; };
        f.oWK.pProgress = &nCalls;
        voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
        EXPECT_EQ(f.oWK.PerformWarp(), QE_Failure);
        EXPECT_TRUE(oErrors.Has("User terminated"));
        f.oWK.pfnProgress = VOXADummyProgress;
        EXPECT_EQ(f.oWK.PerformWarp(), QE_None);
        EXPECT_EQ(f.Dst<uint8_t>()[64 * 64 - 1], 9);
        QOXSetConfigOption("WARP_THREAD_CHUNK_SIZE", nullptr);
    }
    VWKDestroyThreadData(psThreadData);
    VWKDestroyThreadData(nullptr);
}

TEST(WarpKernel, RoundSourceCoordsRetransformsFarMoves)
{
    // Precision 1: a coordinate moved by more than 0.8 x 0.5 is rebuilt
    // from its destination position, transformed alone and rounded again.
    ScaleTransformer oTr(1, -0.01, 1, 0);  // x_src = x_dst + 0.01
    struct
    {
        double dfThreshold;
        double dfExpectedX1;
    } aoCases[] = {
        {0.0, 12.0},   // limit 0.4: 0.45 moves too far
        {0.05, 0.0},   // precision / threshold = 20: limit 0.45
    };
    for (const auto &c : aoCases)
    {
        double adfX[2] = {0.3, 0.45};
        double adfY[2] = {2.2, 2.2};
        double adfZ[2] = {0, 0};
        int abSuccess[2] = {1, 1};
        VWKRoundSourceCoords(2, adfX, adfY, adfZ, abSuccess, 1.0,
                             c.dfThreshold, ScaleTransformer::Transform, &oTr,
                             10.5, 2.5);
        EXPECT_EQ(adfX[0], 0.0);
        EXPECT_EQ(adfY[0], 2.0);
        EXPECT_EQ(adfX[1], c.dfExpectedX1) << c.dfThreshold;
    }
}
