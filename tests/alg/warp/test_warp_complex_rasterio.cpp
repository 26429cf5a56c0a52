// Resampled reads of complex bands, which go through the warp kernel: the
// area methods agree with resampled reads of the real and imaginary parts
// as Float32 bands (themselves checked against numpy by the raster-core
// tests), the interpolations with a numpy reference of point sampling.
#include "warp_test_support.h"

#include <cmath>

using namespace warptest;

namespace
{
constexpr int RW = 61;
constexpr int RH = 47;

float RealPart(int x, int y)
{
    return static_cast<float>(((x * 13 + y * 7) % 29) - 10 + 0.25 * x);
}
float ImagPart(int x, int y)
{
    return static_cast<float>(((x * 5 + y * 11) % 23) * 0.5 - y);
}

struct Bands
{
    DatasetHolder poComplex, poReal, poImag;
    std::vector<float> afReal, afImag;
    Bands()
        : poComplex(MakeRaster(RW, RH, 1, VDT_CFloat32)),
          poReal(MakeRaster(RW, RH, 1, VDT_Float32)),
          poImag(MakeRaster(RW, RH, 1, VDT_Float32)), afReal(RW * RH),
          afImag(RW * RH)
    {
        std::vector<float> afPairs(2 * RW * RH);
        for (int y = 0; y < RH; ++y)
            for (int x = 0; x < RW; ++x)
            {
                afReal[y * RW + x] = RealPart(x, y);
                afImag[y * RW + x] = ImagPart(x, y);
                afPairs[2 * (y * RW + x)] = RealPart(x, y);
                afPairs[2 * (y * RW + x) + 1] = ImagPart(x, y);
            }
        WriteBand(poComplex, 1, afPairs, VDT_CFloat32);
        WriteBand(poReal, 1, afReal, VDT_Float32);
        WriteBand(poImag, 1, afImag, VDT_Float32);
    }
};

std::vector<double> Read(const DatasetHolder &po, VOXADataType eBufType,
                         int nXOff, int nYOff, int nXSize, int nYSize,
                         int nBufX, int nBufY, VOXARIOResampleAlg eAlg,
                         const double *padfFloatWin = nullptr)
{
    VOXARasterIOExtraArg sExtra;
    INIT_RASTERIO_EXTRA_ARG(sExtra);
    sExtra.eResampling = eAlg;
    if (padfFloatWin)
    {
        sExtra.bFloatWindowValid = TRUE;
        sExtra.dfWinXOff = padfFloatWin[0];
        sExtra.dfWinYOff = padfFloatWin[1];
        sExtra.dfWinXSize = padfFloatWin[2];
        sExtra.dfWinYSize = padfFloatWin[3];
    }
    const int nPerPixel = VOXADataTypeIsComplex(eBufType) ? 2 : 1;
    std::vector<double> adf(static_cast<size_t>(nBufX) * nBufY * nPerPixel,
                            -999);
    EXPECT_EQ(po->GetRasterBand(1)->RasterIO(
                  VF_Read, nXOff, nYOff, nXSize, nYSize, adf.data(), nBufX,
                  nBufY, eBufType, 0, 0, &sExtra),
              QE_None);
    return adf;
}
}  // namespace

TEST(ComplexResampledRasterIO, AreaMethodsMatchTheRealAndImaginaryParts)
{
    Bands oBands;
    struct
    {
        VOXARIOResampleAlg eAlg;
        int nXOff, nYOff, nXSize, nYSize, nBufX, nBufY;
    } aoCases[] = {
        {VRIO_Average, 0, 0, RW, RH, 20, 15},
        {VRIO_Average, 7, 3, 40, 30, 16, 12},
        {VRIO_RMS, 0, 0, RW, RH, 17, 13},
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(static_cast<int>(c.eAlg));
        const auto adfC = Read(oBands.poComplex, VDT_CFloat64, c.nXOff,
                               c.nYOff, c.nXSize, c.nYSize, c.nBufX, c.nBufY,
                               c.eAlg);
        const auto adfR = Read(oBands.poReal, VDT_Float64, c.nXOff, c.nYOff,
                               c.nXSize, c.nYSize, c.nBufX, c.nBufY, c.eAlg);
        const auto adfI = Read(oBands.poImag, VDT_Float64, c.nXOff, c.nYOff,
                               c.nXSize, c.nYSize, c.nBufX, c.nBufY, c.eAlg);
        int nBad = 0;
        for (size_t i = 0; i < adfR.size(); ++i)
        {
            const double dfTolR = 1e-5 * std::max(1.0, std::fabs(adfR[i]));
            const double dfTolI = 1e-5 * std::max(1.0, std::fabs(adfI[i]));
            if ((std::fabs(adfC[2 * i] - adfR[i]) > dfTolR ||
                 std::fabs(adfC[2 * i + 1] - adfI[i]) > dfTolI) &&
                ++nBad <= 5)
                ADD_FAILURE() << "pixel " << i << ": (" << adfC[2 * i] << ", "
                              << adfC[2 * i + 1] << ") expected (" << adfR[i]
                              << ", " << adfI[i] << ")";
        }
        EXPECT_EQ(nBad, 0);
    }
}

TEST(ComplexResampledRasterIO, InterpolationsMatchNumpyPointSampling)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    Bands oBands;
    const std::string osReal =
        WriteTempRaw(oBands.afReal.data(), oBands.afReal.size() * 4, "re.raw");
    const std::string osImag =
        WriteTempRaw(oBands.afImag.data(), oBands.afImag.size() * 4, "im.raw");
    // Up-sampling (scale above 1): bilinear and cubic take their
    // four-sample forms at the mapped pixel centres.
    const double adfWin[4] = {10.5, 10.25, 12, 9.5};
    const int nBufX = 30, nBufY = 19;
    for (VOXARIOResampleAlg eAlg : {VRIO_Bilinear, VRIO_Cubic})
    {
        SCOPED_TRACE(static_cast<int>(eAlg));
        const auto adfC = Read(oBands.poComplex, VDT_CFloat64, 10, 10, 12, 10,
                               nBufX, nBufY, eAlg, adfWin);
        std::string osScript =
            "import numpy as np, math\n"
            "W, H = " + std::to_string(RW) + ", " + std::to_string(RH) + "\n"
            "parts = [np.fromfile('" + osReal + "', dtype=np.float32).reshape(H, W).astype(float),\n"
            "         np.fromfile('" + osImag + "', dtype=np.float32).reshape(H, W).astype(float)]\n"
            "x0, y0, xs, ys = " + Num(adfWin[0]) + ", " + Num(adfWin[1]) + ", " +
            Num(adfWin[2]) + ", " + Num(adfWin[3]) + "\n"
            "BX, BY = " + std::to_string(nBufX) + ", " + std::to_string(nBufY) + "\n"
            "CUBIC = " + (eAlg == VRIO_Cubic ? "True" : "False") + "\n"
            "def keys(t):\n"
            "    a = abs(t)\n"
            "    if a <= 1: return t * t * (1.5 * a - 2.5) + 1\n"
            "    if a <= 2: return t * t * (2.5 - 0.5 * a) - 4 * a + 2\n"
            "    return 0.0\n"
            "out = []\n"
            "for j in range(BY):\n"
            "    for i in range(BX):\n"
            "        sx = x0 + (i + 0.5) * xs / BX - 0.5\n"
            "        sy = y0 + (j + 0.5) * ys / BY - 0.5\n"
            "        ix, iy = math.floor(sx), math.floor(sy)\n"
            "        dx, dy = sx - ix, sy - iy\n"
            "        taps = [-1, 0, 1, 2] if CUBIC else [0, 1]\n"
            "        w = keys if CUBIC else (lambda t: max(0.0, 1 - abs(t)))\n"
            "        for p in parts:\n"
            "            out.append(repr(sum(w(a - dy) * w(b - dx) * p[iy + a, ix + b]\n"
            "                                for a in taps for b in taps)))\n"
            "print(' '.join(out))\n";
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut, false)) << osOut;
        const auto adfExp = ParseNumbers(osOut);
        ASSERT_EQ(adfExp.size(), adfC.size());
        int nBad = 0;
        for (size_t i = 0; i < adfExp.size(); ++i)
        {
            if (std::fabs(adfC[i] - adfExp[i]) >
                    1e-5 * std::max(1.0, std::fabs(adfExp[i])) &&
                ++nBad <= 5)
                ADD_FAILURE() << "value " << i << ": " << adfC[i]
                              << " expected " << adfExp[i];
        }
        EXPECT_EQ(nBad, 0);
    }
    unlink(osReal.c_str());
    unlink(osImag.c_str());
}

TEST(ComplexResampledRasterIO, NoDataPixelsStayOut)
{
    // Pixels equal to the nodata value (real part) do not contribute; a
    // buffer pixel over nodata only takes the nodata value.
    DatasetHolder po = MakeRaster(4, 2, 1, VDT_CFloat32);
    std::vector<float> af = {5, 1, 5, 1, -9, 0, -9, 0,
                             7, 2, 7, 2, -9, 0, -9, 0};
    WriteBand(po, 1, af, VDT_CFloat32);
    po->GetRasterBand(1)->SetNoDataValue(-9);
    const auto adf = Read(po, VDT_CFloat64, 0, 0, 4, 2, 2, 1, VRIO_Average);
    EXPECT_DOUBLE_EQ(adf[0], 6.0);
    EXPECT_DOUBLE_EQ(adf[1], 1.5);
    EXPECT_DOUBLE_EQ(adf[2], -9.0);
}
