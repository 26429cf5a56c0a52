// The type- and method-specialised warp paths: which one a kernel picks,
// that each gives the pixels of the general worker, their samplers at the
// window edges, clamping and rounding, masked nearest blending and nodata
// replacement, and the vertical shift.
#include "warp_test_support.h"

#include <cmath>
#include <iterator>
#include <limits>

using namespace warptest;

namespace
{

struct FastFixture
{
    VOXAWarpKernel oWK;
    std::vector<std::vector<uint8_t>> aabySrc, aabyDst;
    std::vector<uint8_t *> apabySrc, apabyDst;
    ScaleTransformer oTr;
    QOXStringList aosOptions;

    FastFixture(VOXADataType eType, int nBands, int nSrcX, int nSrcY,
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

    void SetOption(const char *pszKey, const char *pszValue)
    {
        aosOptions.SetNameValue(pszKey, pszValue);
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

const char *FastPathName(const VOXAWarpKernel &oWK)
{
    VWKRowWorker pfn = nullptr;
    const char *psz = VWKFindFastPath(&oWK, &pfn);
    EXPECT_EQ(psz == nullptr, pfn == nullptr);
    return psz ? psz : "";
}

}  // namespace

TEST(WarpFastPaths, SelectionByTypeMethodAndMasks)
{
    struct Case
    {
        VOXADataType eType;
        VOXAWarpResampling eAlg;
        bool bMask;
        const char *pszName;  // "" : none
    };
    const Case aCases[] = {
        {VDT_Byte, VRA_NearestNeighbour, false,
         "VWKNearestNoMasksOrDstDensityOnlyByte"},
        {VDT_Byte, VRA_NearestNeighbour, true, "VWKNearestByte"},
        {VDT_Byte, VRA_Bilinear, false,
         "VWKBilinearNoMasksOrDstDensityOnlyByte"},
        {VDT_Byte, VRA_Bilinear, true, ""},
        {VDT_Byte, VRA_CubicSpline, false,
         "VWKCubicSplineNoMasksOrDstDensityOnlyByte"},
        {VDT_Byte, VRA_Lanczos, false, ""},
        {VDT_Int16, VRA_NearestNeighbour, false,
         "VWKNearestNoMasksOrDstDensityOnlyShort"},
        {VDT_UInt16, VRA_NearestNeighbour, true, "VWKNearestShort"},
        {VDT_Int16, VRA_Cubic, false, "VWKCubicNoMasksOrDstDensityOnlyShort"},
        {VDT_UInt16, VRA_Bilinear, false,
         "VWKBilinearNoMasksOrDstDensityOnlyUShort"},
        {VDT_UInt16, VRA_CubicSpline, false,
         "VWKCubicSplineNoMasksOrDstDensityOnlyUShort"},
        {VDT_Float32, VRA_NearestNeighbour, true, "VWKNearestFloat"},
        {VDT_Float32, VRA_Cubic, false,
         "VWKCubicNoMasksOrDstDensityOnlyFloat"},
        {VDT_Float32, VRA_CubicSpline, false, ""},
        {VDT_Float64, VRA_NearestNeighbour, false, ""},
        {VDT_Int32, VRA_Bilinear, false, ""},
        {VDT_Byte, VRA_Average, false, ""},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(std::string(VOXAGetDataTypeName(c.eType)) + " " +
                     std::to_string(static_cast<int>(c.eAlg)) +
                     (c.bMask ? " masked" : ""));
        FastFixture f(c.eType, 1, 4, 4, 4, 4);
        f.oWK.eResample = c.eAlg;
        uint32_t nValid = 0;
        if (c.bMask)
            f.oWK.panDstValid = &nValid;
        EXPECT_STREQ(FastPathName(f.oWK), c.pszName);
    }
    // A destination density alone keeps the no-mask paths.
    FastFixture f(VDT_Byte, 1, 4, 4, 4, 4);
    f.oWK.eResample = VRA_Bilinear;
    std::vector<float> afDensity(16, 0.f);
    f.oWK.pafDstDensity = afDensity.data();
    EXPECT_STREQ(FastPathName(f.oWK),
                 "VWKBilinearNoMasksOrDstDensityOnlyByte");
}

TEST(WarpFastPaths, SamePixelsAsGeneralWorker)
{
    const VOXADataType aeTypes[] = {VDT_Byte, VDT_Int16, VDT_UInt16,
                                    VDT_Float32};
    const VOXAWarpResampling aeAlgs[] = {VRA_NearestNeighbour, VRA_Bilinear,
                                         VRA_Cubic, VRA_CubicSpline};
    struct Grid
    {
        int nDstX, nDstY;
        double a, b, c, d;
        bool bDensity;
    };
    // Up-sampling (direct formulas), exactly 0.95 (still direct), a
    // scale just below it and strong down-sampling (filtered), offsets
    // reaching every edge.
    const Grid aoGrids[] = {{37, 29, 1.6, -0.3, 1.7, 0.2, false},
                            {38, 30, 1.6, -0.9, 1.7, -0.8, true},
                            {19, 15, 0.95, 0.0, 0.95, 0.0, false},
                            {20, 16, 0.9499, 0.1, 1.0, 0.0, true},
                            {9, 7, 0.4, -0.2, 0.41, 0.3, false},
                            {5, 4, 0.22, 0.0, 0.23, 0.0, true}};
    for (VOXADataType eType : aeTypes)
    {
        for (VOXAWarpResampling eAlg : aeAlgs)
        {
            for (const Grid &g : aoGrids)
            {
                SCOPED_TRACE(std::string(VOXAGetDataTypeName(eType)) + " " +
                             std::to_string(static_cast<int>(eAlg)) + " " +
                             std::to_string(g.a));
                FastFixture f(eType, 2, 20, 16, g.nDstX, g.nDstY);
                std::vector<double> adf(20 * 16);
                for (size_t i = 0; i < adf.size(); ++i)
                {
                    // Steps and extremes that make cubic kernels overshoot.
                    const double v = (i * 53) % 7 < 3 ? 0.0 : 255.0;
                    adf[i] = eType == VDT_Byte    ? v
                             : eType == VDT_Int16 ? (v - 128) * 256 + 0.25
                             : eType == VDT_UInt16
                                 ? v * 257 + static_cast<double>(i % 5)
                                 : v * 1.37 - 100.0 + i * 0.01;
                }
                for (int b = 0; b < 2; ++b)
                {
                    VOXACopyWords(adf.data(), VDT_Float64, 8,
                                  f.aabySrc[b].data(), eType,
                                  VOXAGetDataTypeSizeBytes(eType),
                                  static_cast<int>(adf.size()));
                    std::reverse(adf.begin(), adf.end());
                }
                f.oTr = ScaleTransformer(g.a, g.b, g.c, g.d);
                f.oWK.eResample = eAlg;
                const size_t nDst = static_cast<size_t>(g.nDstX) * g.nDstY;
                std::vector<float> afDensity(nDst, 0.25f);
                if (g.bDensity)
                    f.oWK.pafDstDensity = afDensity.data();
                const bool bFast = FastPathName(f.oWK)[0] != '\0';
                EXPECT_EQ(bFast,
                          !(eType == VDT_Float32 && eAlg == VRA_CubicSpline));
                ASSERT_EQ(f.oWK.PerformWarp(), QE_None);
                const auto aabyFast = f.aabyDst;
                const auto afFast = afDensity;
                for (auto &a : f.aabyDst)
                    std::fill(a.begin(), a.end(), 0);
                std::fill(afDensity.begin(), afDensity.end(), 0.25f);
                f.SetOption("USE_GENERAL_CASE", "YES");
                ASSERT_EQ(f.oWK.PerformWarp(), QE_None);
                EXPECT_TRUE(f.aabyDst == aabyFast);
                EXPECT_TRUE(afDensity == afFast);
                if (g.bDensity)
                {
                    for (float fD : afFast)
                        EXPECT_TRUE(fD == 1.0f || fD == 0.25f) << fD;
                }
            }
        }
    }
}

TEST(WarpFastPaths, MaskedNearestSamePixelsAsGeneralWorker)
{
    for (VOXADataType eType : {VDT_Byte, VDT_Int16, VDT_UInt16, VDT_Float32})
    {
        SCOPED_TRACE(VOXAGetDataTypeName(eType));
        FastFixture f(eType, 2, 8, 6, 13, 11);
        std::vector<double> adf(48);
        for (size_t i = 0; i < adf.size(); ++i)
            adf[i] = static_cast<double>((i * 29) % 97 + 3);
        for (int b = 0; b < 2; ++b)
            VOXACopyWords(adf.data(), VDT_Float64, 8, f.aabySrc[b].data(),
                          eType, VOXAGetDataTypeSizeBytes(eType), 48);
        std::vector<double> adfDst(13 * 11);
        for (size_t i = 0; i < adfDst.size(); ++i)
            adfDst[i] = static_cast<double>((i * 7) % 50);
        std::vector<float> afSrcDensity(49);
        const float afLevels[] = {1.0f, 0.5f, 0.25f, 0.0f, 0.75f, 1.0f};
        for (size_t i = 0; i < afSrcDensity.size(); ++i)
            afSrcDensity[i] = afLevels[i % 6];
        std::vector<uint32_t> anBandValid(2, 0xFFFFFFFFu);
        anBandValid[0] = 0xFFFF7FEFu;
        uint32_t *apanBandValid[2] = {anBandValid.data(), nullptr};
        f.oTr = ScaleTransformer(1.7, -0.4, 1.9, 0.3);
        f.oWK.pafUnifiedSrcDensity = afSrcDensity.data();
        f.oWK.papanBandSrcValid = apanBandValid;

        std::vector<std::vector<uint8_t>> aabyResult[2];
        std::vector<float> afDstDensity[2];
        for (int iRun = 0; iRun < 2; ++iRun)
        {
            for (int b = 0; b < 2; ++b)
                VOXACopyWords(adfDst.data(), VDT_Float64, 8,
                              f.aabyDst[b].data(), eType,
                              VOXAGetDataTypeSizeBytes(eType),
                              static_cast<int>(adfDst.size()));
            std::vector<float> afDensity(adfDst.size(), 0.5f);
            f.oWK.pafDstDensity = afDensity.data();
            if (iRun == 0)
                EXPECT_STREQ(FastPathName(f.oWK), eType == VDT_Byte
                                                      ? "VWKNearestByte"
                                                  : eType == VDT_Float32
                                                      ? "VWKNearestFloat"
                                                      : "VWKNearestShort");
            else
                f.SetOption("USE_GENERAL_CASE", "YES");
            ASSERT_EQ(f.oWK.PerformWarp(), QE_None);
            aabyResult[iRun] = f.aabyDst;
            afDstDensity[iRun] = afDensity;
        }
        EXPECT_TRUE(aabyResult[0] == aabyResult[1]);
        EXPECT_TRUE(afDstDensity[0] == afDstDensity[1]);
    }
}

TEST(WarpFastPaths, ClampRoundTable)
{
    const double dfNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double v;
        int nByte, nInt16, nUInt16;
    };
    const Case aCases[] = {
        {255.49, 255, 255, 255},      {-0.6, 0, -1, 0},
        {65535.7, 255, 32767, 65535}, {-40000, 0, -32768, 0},
        {10.5, 11, 11, 11},           {-2.5, 0, -2, 0},
        {dfNaN, 0, 0, 0},             {1e300, 255, 32767, 65535},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(VWKClampRound<uint8_t>(c.v), c.nByte);
        EXPECT_EQ(VWKClampRound<int16_t>(c.v), c.nInt16);
        EXPECT_EQ(VWKClampRound<uint16_t>(c.v), c.nUInt16);
    }
    EXPECT_EQ(VWKClampRound<float>(-0.6), -0.6f);
    EXPECT_EQ(VWKClampRound<float>(1e5), 1e5f);
}

TEST(WarpFastPaths, SamplersAtEdgesAndOvershoot)
{
    // Bilinear: pixel centres, half a pixel outside, renormalised edges.
    FastFixture f(VDT_Byte, 1, 6, 5, 1, 1);
    uint8_t *p = f.Src<uint8_t>();
    for (int i = 0; i < 30; ++i)
        p[i] = static_cast<uint8_t>(10 + i);
    uint8_t v = 99;
    EXPECT_TRUE(VWKBilinearNoMasksSample<uint8_t>(&f.oWK, 0, 0.5, 0.5, &v));
    EXPECT_EQ(v, 10);
    EXPECT_TRUE(VWKBilinearNoMasksSample<uint8_t>(&f.oWK, 0, 0.0, 0.5, &v));
    EXPECT_EQ(v, 10);
    EXPECT_TRUE(VWKBilinearNoMasksSample<uint8_t>(&f.oWK, 0, 1.0, 0.5, &v));
    EXPECT_EQ(v, 11);  // 10.5 rounds up
    EXPECT_TRUE(VWKBilinearNoMasksSample<uint8_t>(&f.oWK, 0, 6.0, 5.0, &v));
    EXPECT_EQ(v, 39);

    // Cubic falls back to bilinear within one pixel of an edge.
    uint8_t vb = 0;
    for (double x : {1.2, 5.7})
    {
        EXPECT_TRUE(VWKCubicNoMasksSample<uint8_t>(&f.oWK, 0, x, 2.3, &v));
        VWKBilinearNoMasksSample<uint8_t>(&f.oWK, 0, x, 2.3, &vb);
        EXPECT_EQ(v, vb) << x;
    }

    // The filter sampler with a radius wider than the window is bilinear.
    f.oWK.eResample = VRA_Cubic;
    f.oWK.dfXScale = 0.25;
    f.oWK.dfYScale = 1;
    f.oWK.nXRadius = 8;
    f.oWK.nYRadius = 2;
    std::vector<double> adfWeights(1 + 2 * 8, 0.0);
    EXPECT_TRUE(VWKFilterNoMasksSample<uint8_t>(&f.oWK, 0, 2.6, 2.2, &v,
                                                adfWeights.data()));
    VWKBilinearNoMasksSample<uint8_t>(&f.oWK, 0, 2.6, 2.2, &vb);
    EXPECT_EQ(v, vb);

    // Cubic overshoot: rows 0 0 0 255 255 255 clamp in 8-bit, not in float.
    FastFixture g8(VDT_Byte, 1, 6, 4, 1, 1);
    FastFixture gf(VDT_Float32, 1, 6, 4, 1, 1);
    for (int i = 0; i < 24; ++i)
    {
        g8.Src<uint8_t>()[i] = i % 6 < 3 ? 0 : 255;
        gf.Src<float>()[i] = i % 6 < 3 ? 0.f : 255.f;
    }
    float fv = 0;
    EXPECT_TRUE(VWKCubicNoMasksSample<uint8_t>(&g8.oWK, 0, 2.2, 2.0, &v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(VWKCubicNoMasksSample<float>(&gf.oWK, 0, 2.2, 2.0, &fv));
    EXPECT_LT(fv, 0.f);
    EXPECT_TRUE(VWKCubicNoMasksSample<uint8_t>(&g8.oWK, 0, 4.2, 2.0, &v));
    EXPECT_EQ(v, 255);
    EXPECT_TRUE(VWKCubicNoMasksSample<float>(&gf.oWK, 0, 4.2, 2.0, &fv));
    EXPECT_GT(fv, 255.f);

    // Density cubic: one empty density among the sixteen gives the masked
    // bilinear result, not a partial sum.
    FastFixture d(VDT_Byte, 1, 6, 5, 1, 1);
    std::vector<float> afDensity(31, 1.0f);
    for (int i = 0; i < 30; ++i)
        d.Src<uint8_t>()[i] = static_cast<uint8_t>((i * 37) % 200);
    d.oWK.pafUnifiedSrcDensity = afDensity.data();
    double dfDens = 0, dfVal = 0, dfDensB = 0, dfValB = 0, dfImag = 0;
    EXPECT_TRUE(VWKCubicDensitySample<uint8_t>(&d.oWK, 0, 2.7, 2.4, &dfDens,
                                               &dfVal));
    EXPECT_DOUBLE_EQ(dfDens, 1.0);
    afDensity[1 * 6 + 3] = 0.0f;
    EXPECT_TRUE(VWKCubicDensitySample<uint8_t>(&d.oWK, 0, 2.7, 2.4, &dfDens,
                                               &dfVal));
    EXPECT_TRUE(VWKBilinearSample(&d.oWK, 0, 2.7, 2.4, &dfDensB, &dfValB,
                                  &dfImag));
    EXPECT_EQ(dfDens, dfDensB);
    EXPECT_EQ(dfVal, dfValB);
}

TEST(WarpFastPaths, MaskedNearestDensityAndNoData)
{
    // One source pixel copied to one destination pixel at density d.
    struct Case
    {
        VOXADataType eType;
        float fDensity;
        double dfSrc, dfOldDst, dfNoData;
        double dfExpected;
        bool bDensityChanged;
    };
    const Case aCases[] = {
        // Too thin: nothing written, density unchanged.
        {VDT_Byte, 0.00005f, 50, 7, -1, 7, false},
        // Nearly 1: stored unblended, nodata replacement still applies.
        {VDT_Byte, 0.99995f, 20, 7, 20, 19, true},
        // Exactly 1: equal to the nodata, stored unchanged.
        {VDT_Byte, 1.0f, 20, 7, 20, 20, true},
        // Blends that land on the nodata move off it.
        {VDT_Byte, 0.5f, 0, 0, 0, 1, true},
        {VDT_Int16, 0.5f, -32768, -32768, -32768, -32767, true},
        {VDT_Float32, 0.5f, -9999, -9999, -9999, -10000, true},
        // A plain blend: influence (1 - 0.25) x 0.5 of the old value.
        {VDT_UInt16, 0.25f, 100, 20, -1, 52, true},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(std::string(VOXAGetDataTypeName(c.eType)) + " " +
                     std::to_string(c.fDensity));
        FastFixture f(c.eType, 1, 1, 1, 1, 1);
        const int nWord = VOXAGetDataTypeSizeBytes(c.eType);
        VOXACopyWords(&c.dfSrc, VDT_Float64, 8, f.aabySrc[0].data(), c.eType,
                      nWord, 1);
        VOXACopyWords(&c.dfOldDst, VDT_Float64, 8, f.aabyDst[0].data(),
                      c.eType, nWord, 1);
        float afSrcDensity[2] = {c.fDensity, 0.f};
        float fDstDensity = 0.5f;
        uint32_t nDstValid = 0;
        double dfNoData = c.dfNoData;
        f.oWK.pafUnifiedSrcDensity = afSrcDensity;
        f.oWK.pafDstDensity = &fDstDensity;
        f.oWK.panDstValid = &nDstValid;
        if (c.dfNoData != -1)
            f.oWK.padfDstNoDataReal = &dfNoData;
        ASSERT_EQ(f.oWK.PerformWarp(), QE_None);
        double dfOut = 0;
        VOXACopyWords(f.aabyDst[0].data(), c.eType, nWord, &dfOut,
                      VDT_Float64, 8, 1);
        EXPECT_EQ(dfOut, c.dfExpected);
        EXPECT_EQ(nDstValid, 1u);
        EXPECT_EQ(fDstDensity,
                  c.bDensityChanged
                      ? static_cast<float>(1.0 - 0.5 * (1.0 - c.fDensity))
                      : 0.5f);
    }
}

TEST(WarpFastPaths, VerticalShiftAndProgressStop)
{
    // Unsigned 16-bit nearest: the shifted value is clamped to the type.
    struct ZTransformer
    {
        static int Transform(void *, int, int n, double *x, double *y,
                             double *z, int *pab)
        {
            for (int i = 0; i < n; ++i)
            {
                (void)x;
                (void)y;
                z[i] = i == 0 ? -10.0 : i == 1 ? 10.0
                                               : std::numeric_limits<
                                                     double>::quiet_NaN();
                pab[i] = TRUE;
            }
            return TRUE;
        }
    };
    FastFixture f(VDT_UInt16, 1, 3, 1, 3, 1);
    f.Src<uint16_t>()[0] = 65535;
    f.Src<uint16_t>()[1] = 3;
    f.Src<uint16_t>()[2] = 500;
    f.Dst<uint16_t>()[2] = 77;
    float afDensity[3] = {0.f, 0.f, 0.5f};
    f.oWK.pafDstDensity = afDensity;
    f.oWK.pfnTransformer = ZTransformer::Transform;
    f.SetOption("APPLY_VERTICAL_SHIFT", "YES");
    ASSERT_STREQ(FastPathName(f.oWK),
                 "VWKNearestNoMasksOrDstDensityOnlyShort");
    ASSERT_EQ(f.oWK.PerformWarp(), QE_None);
    EXPECT_EQ(f.Dst<uint16_t>()[0], 65535);
    EXPECT_EQ(f.Dst<uint16_t>()[1], 0);
    EXPECT_EQ(f.Dst<uint16_t>()[2], 77);  // NaN z: value and density kept
    EXPECT_EQ(afDensity[0], 1.0f);
    EXPECT_EQ(afDensity[2], 0.5f);

    // A progress hook that stops after the first row.
    FastFixture p(VDT_Byte, 1, 4, 4, 4, 4);
    for (int i = 0; i < 16; ++i)
        p.Src<uint8_t>()[i] = static_cast<uint8_t>(i + 1);
    p.oWK.eResample = VRA_Bilinear;
    p.oWK.pfnProgress = [](double dfComplete, const char *, void *)
    { return dfComplete < 0.2 ? TRUE : FALSE; };
    EXPECT_NE(p.oWK.PerformWarp(), QE_None);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(p.Dst<uint8_t>()[i], 0) << i;
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(p.Dst<uint8_t>()[i], 0) << i;
}

namespace
{
/* x_src = a x + b y + c, y_src = d x + e y + f: rotated and sheared, so
 * that the source row and its fraction change along a destination row. */
struct AffineTransformer
{
    double a, b, c, d, e, f;
    double dfNaNAtX = -1;  // destination column centre giving NaN
    int nFailX = -1;       // destination column whose transform fails

    static int Transform(void *pArg, int bDstToSrc, int nCount, double *x,
                         double *y, double *z, int *panSuccess)
    {
        const auto *p = static_cast<const AffineTransformer *>(pArg);
        if (!bDstToSrc)
            return FALSE;
        for (int i = 0; i < nCount; ++i)
        {
            const double dfX = x[i], dfY = y[i];
            x[i] = p->a * dfX + p->b * dfY + p->c;
            y[i] = p->d * dfX + p->e * dfY + p->f;
            if (dfX == p->dfNaNAtX)
                x[i] = std::numeric_limits<double>::quiet_NaN();
            panSuccess[i] = static_cast<int>(dfX - 0.5) != p->nFailX;
            if (z)
                z[i] = 0;
        }
        return TRUE;
    }
};
}  // namespace

// The 8-bit bilinear filter (any scale below 0.95) serves four pixels at
// a time where the machine allows it; whichever way, the pixels must be
// those of the general worker, at the window edges, around a failed or NaN
// coordinate and with a destination width that is not a multiple of four.
TEST(WarpFastPaths, ByteBilinearFilterSamePixelsAsGeneralWorker)
{
    struct Case
    {
        int nDstX, nDstY;
        AffineTransformer oTr;
        bool bDensity;
    };
    // Source 64 x 48. Scales from 0.52 (two columns each way of the
    // centre) to above 1 on one axis, with rotation and offsets that put
    // kernels across every edge.
    const Case aCases[] = {
        {53, 41, {1.2, 0.05, -0.7, -0.04, 1.1, 0.3}, false},
        {61, 45, {1.05, 0.0, 0.0, 0.0, 0.9, 0.0}, true},
        {35, 30, {1.9, 0.2, -2.0, -0.15, 1.7, -1.0}, false},
        {63, 40, {0.9, -0.1, 3.0, 0.08, 1.3, -2.5}, true},
        {66, 44, {1.02, 0.01, -0.3, 0.0, 1.06, 0.0}, false},
    };
    for (int iCase = 0; iCase < static_cast<int>(std::size(aCases)); ++iCase)
    {
        const Case &c = aCases[iCase];
        SCOPED_TRACE(iCase);
        FastFixture f(VDT_Byte, 2, 64, 48, c.nDstX, c.nDstY);
        for (int b = 0; b < 2; ++b)
        {
            uint8_t *p = f.Src<uint8_t>(b);
            for (int i = 0; i < 64 * 48; ++i)
                p[i] = static_cast<uint8_t>(
                    b == 0 ? (i * 37 + (i >> 6) * 11) & 0xff
                           : ((i & 7) < 4 ? 10 : 11) + 240 * ((i >> 7) & 1));
        }
        AffineTransformer oTr = c.oTr;
        oTr.nFailX = 9;
        oTr.dfNaNAtX = 22.5;
        f.oWK.pfnTransformer = AffineTransformer::Transform;
        f.oWK.pTransformerArg = &oTr;
        f.oWK.eResample = VRA_Bilinear;
        const size_t nDst = static_cast<size_t>(c.nDstX) * c.nDstY;
        std::vector<float> afDensity(nDst, 0.25f);
        if (c.bDensity)
            f.oWK.pafDstDensity = afDensity.data();
        ASSERT_STREQ(FastPathName(f.oWK),
                     "VWKBilinearNoMasksOrDstDensityOnlyByte");
        ASSERT_EQ(f.oWK.PerformWarp(), QE_None);
        ASSERT_TRUE(f.oWK.dfXScale < 0.95 || f.oWK.dfYScale < 0.95);
        const auto aabyFast = f.aabyDst;
        const auto afFast = afDensity;
        for (auto &a : f.aabyDst)
            std::fill(a.begin(), a.end(), 0);
        std::fill(afDensity.begin(), afDensity.end(), 0.25f);
        f.SetOption("USE_GENERAL_CASE", "YES");
        ASSERT_EQ(f.oWK.PerformWarp(), QE_None);
        for (int b = 0; b < 2; ++b)
        {
            size_t nDiff = 0, nWritten = 0;
            for (size_t i = 0; i < nDst; ++i)
            {
                nDiff += aabyFast[b][i] != f.aabyDst[b][i];
                nWritten += aabyFast[b][i] != 0;
            }
            EXPECT_EQ(nDiff, 0U) << "band " << b;
            EXPECT_GT(nWritten, nDst / 2);
        }
        EXPECT_TRUE(afDensity == afFast);
        // The failed and the NaN columns stay untouched.
        for (int y = 0; y < c.nDstY; ++y)
        {
            EXPECT_EQ(aabyFast[1][static_cast<size_t>(y) * c.nDstX + 9], 0);
            EXPECT_EQ(aabyFast[1][static_cast<size_t>(y) * c.nDstX + 22], 0);
        }
    }
}
