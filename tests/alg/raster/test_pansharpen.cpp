// Pansharpening: weighted Brovey fusion against a numpy reference, the
// resampled path against the raster I/O it stands for, the rules of nodata,
// bit depth and types, and the validation of the options.
#include "raster_support.h"

#include "voxapansharpen.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace rastertest;

namespace
{

struct OptionsFree
{
    void operator()(VOXAPansharpenOptions *p) const
    {
        VOXADestroyPansharpenOptions(p);
    }
};
using OptionsHolder = std::unique_ptr<VOXAPansharpenOptions, OptionsFree>;

struct OperationFree
{
    void operator()(void *p) const
    {
        VOXADestroyPansharpenOperation(p);
    }
};
using OperationHolder = std::unique_ptr<void, OperationFree>;

/* Options over a panchromatic band and spectral bands, with the outputs in
 * the given order. */
OptionsHolder MakeOptions(VOXARasterBandH hPan,
                          const std::vector<VOXARasterBandH> &ahSpectral,
                          const std::vector<double> &adfWeights,
                          const std::vector<int> &anOut)
{
    OptionsHolder po(VOXACreatePansharpenOptions());
    po->hPanchroBand = hPan;
    po->nInputSpectralBands = static_cast<int>(ahSpectral.size());
    po->pahInputSpectralBands = static_cast<VOXARasterBandH *>(
        QOXMalloc(sizeof(VOXARasterBandH) * std::max<size_t>(1, ahSpectral.size())));
    for (size_t i = 0; i < ahSpectral.size(); i++)
        po->pahInputSpectralBands[i] = ahSpectral[i];
    po->nWeightCount = static_cast<int>(adfWeights.size());
    po->padfWeights = static_cast<double *>(
        QOXMalloc(sizeof(double) * std::max<size_t>(1, adfWeights.size())));
    for (size_t i = 0; i < adfWeights.size(); i++)
        po->padfWeights[i] = adfWeights[i];
    po->nOutPansharpenedBands = static_cast<int>(anOut.size());
    po->panOutPansharpenedBands = static_cast<int *>(
        QOXMalloc(sizeof(int) * std::max<size_t>(1, anOut.size())));
    for (size_t i = 0; i < anOut.size(); i++)
        po->panOutPansharpenedBands[i] = anOut[i];
    return po;
}

/* A scene: a panchromatic raster and a three-band spectral raster four
 * times smaller, both of eType. */
struct Scene
{
    int W = 64, H = 48, R = 4;
    VOXADataType eType;
    DatasetHolder poPan, poMS;
    std::vector<double> adfPan, adfMS;

    explicit Scene(VOXADataType eTypeIn, double dfMax = 255) : eType(eTypeIn)
    {
        numpyx::Lcg oRand(17);
        poPan = MakeRaster(W, H, eType);
        poMS = MakeRaster(W / R, H / R, eType, 3);
        for (int i = 0; i < W * H; i++)
            adfPan.push_back(std::floor(oRand.Uniform(0.05, 0.9) * dfMax));
        for (int i = 0; i < 3 * (W / R) * (H / R); i++)
            adfMS.push_back(std::floor(oRand.Uniform(0.05, 0.6) * dfMax));
        Write(Band(poPan), adfPan);
        const int n = (W / R) * (H / R);
        for (int b = 0; b < 3; b++)
            Write(Band(poMS, b + 1),
                  std::vector<double>(adfMS.begin() + b * n,
                                      adfMS.begin() + (b + 1) * n));
    }
    std::vector<VOXARasterBandH> Spectral() const
    {
        return {Band(poMS, 1), Band(poMS, 2), Band(poMS, 3)};
    }
};

std::vector<double> Process(const VOXAPansharpenOptions *psOptions, int nX,
                            int nY, int nW, int nH, VOXADataType eBufType,
                            QOXErr eExpected = QE_None)
{
    OperationHolder poOp(VOXACreatePansharpenOperation(psOptions));
    EXPECT_TRUE(poOp);
    if (!poOp)
        return {};
    const size_t n = static_cast<size_t>(nW) * nH *
                     std::max(psOptions->nOutPansharpenedBands, 1);
    std::vector<uint8_t> abyBuf(n * VOXAGetDataTypeSizeBytes(eBufType));
    EXPECT_EQ(VOXAPansharpenProcessRegion(poOp.get(), nX, nY, nW, nH,
                                          abyBuf.data(), eBufType),
              eExpected);
    std::vector<double> adf(n);
    VOXACopyWords64(abyBuf.data(), eBufType,
                    VOXAGetDataTypeSizeBytes(eBufType), adf.data(),
                    VDT_Float64, sizeof(double), static_cast<int64_t>(n));
    return adf;
}

/* The numpy reference of the fusion: nearest upsampling is a repeat. */
const char *const BROVEY_REFERENCE = R"PY(
pan = np.fromfile(D('pan')).reshape(H, W)
ms = np.fromfile(D('ms')).reshape(3, H // R, W // R)
up = ms.repeat(R, axis=1).repeat(R, axis=2)
w = np.array(WEIGHTS)
q = np.tensordot(w, up, axes=1)
with np.errstate(divide='ignore', invalid='ignore'):
    r = np.where(q != 0, pan / np.where(q != 0, q, 1), 0.0)
out = np.stack([up[b] * r for b in OUT])
if WORK != 'f8':
    top = 255 if WORK == 'u1' else 65535
    out = np.floor(np.clip(out + 0.5, 0, top))
    if BITS: out = np.minimum(out, 2 ** BITS - 1)
if BUF in ('u1', 'u2'):
    top = 255 if BUF == 'u1' else 65535
    out = np.floor(np.clip(out + 0.5, 0, top))
out.astype('<f8').tofile(D('ref'))
)PY";

struct BroveyCase
{
    VOXADataType eType;
    double dfMax;
    const char *pszWork;
    VOXADataType eBuf;
    const char *pszBuf;
    int nBitDepth;
    std::vector<double> adfWeights;
    std::vector<int> anOut;
    int nThreads;
};

TEST(Pansharpen, BroveyMatchesNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const BroveyCase asCases[] = {
        {VDT_Byte, 255, "u1", VDT_Byte, "u1", 0, {0.3, 0.5, 0.2}, {0, 1, 2}, 1},
        {VDT_Byte, 255, "u1", VDT_Byte, "u1", 0, {0.3, 0.5, 0.2}, {0, 1, 2}, 4},
        {VDT_Byte, 255, "u1", VDT_Byte, "u1", 0, {0.6, -0.1, 0.5}, {2, 0}, 1},
        {VDT_Byte, 255, "u1", VDT_Byte, "u1", 7, {0.6, -0.1, 0.5}, {2, 0}, 3},
        {VDT_Byte, 255, "u1", VDT_UInt16, "u2", 0, {0.3, 0.3, 0.3}, {1}, 1},
        {VDT_Byte, 255, "u1", VDT_Float64, "f8", 0, {0.3, 0.5, 0.2}, {0, 1, 2},
         4},
        {VDT_UInt16, 4095, "u2", VDT_UInt16, "u2", 12, {0.2, 0.3, 0.6},
         {0, 1, 2}, 1},
        {VDT_UInt16, 4095, "u2", VDT_Byte, "u1", 0, {0.2, 0.3, 0.6}, {0, 1, 2},
         2},
        {VDT_Float32, 1000, "f8", VDT_Float64, "f8", 0, {0.2, 0.3, 0.6},
         {2, 1, 0}, 1},
        {VDT_Float32, 1000, "f8", VDT_UInt16, "u2", 0, {0.2, 0.3, 0.6},
         {0, 1, 2}, 4},
    };
    struct Window
    {
        int x, y, w, h;
    };
    for (const auto &s : asCases)
    {
        SCOPED_TRACE(std::string(VOXAGetDataTypeName(s.eType)) + " to " +
                     s.pszBuf + " bits " + std::to_string(s.nBitDepth) +
                     " threads " + std::to_string(s.nThreads));
        Scene oS(s.eType, s.dfMax);
        numpyx::Exchange oX;
        oX.Put("pan", oS.adfPan);
        oX.Put("ms", oS.adfMS);
        auto po = MakeOptions(Band(oS.poPan), oS.Spectral(), s.adfWeights,
                              s.anOut);
        po->eResampleAlg = VRIO_NearestNeighbour;
        po->nBitDepth = s.nBitDepth;
        po->nThreads = s.nThreads;
        std::string osWeights = "[", osOut = "[";
        for (double d : s.adfWeights)
            osWeights += numpyx::Num(d) + ",";
        for (int k : s.anOut)
            osOut += std::to_string(k) + ",";
        std::string osRun;
        ASSERT_TRUE(oX.Run("W, H, R = 64, 48, 4\nWEIGHTS = " + osWeights +
                               "]\nOUT = " + osOut + "]\nWORK = '" +
                               s.pszWork + "'\nBUF = '" + s.pszBuf +
                               "'\nBITS = " + std::to_string(s.nBitDepth) +
                               "\n" + BROVEY_REFERENCE,
                           osRun))
            << osRun;
        const auto adfRef = oX.Get<double>("ref");
        const size_t nOut = s.anOut.size();
        ASSERT_EQ(adfRef.size(), nOut * 64 * 48);
        for (const Window &w : {Window{0, 0, 64, 48}, Window{8, 4, 40, 32},
                                Window{5, 7, 13, 1}})
        {
            const auto adf = Process(po.get(), w.x, w.y, w.w, w.h, s.eBuf);
            ASSERT_EQ(adf.size(), nOut * w.w * w.h);
            for (size_t b = 0; b < nOut; b++)
                for (int y = 0; y < w.h; y++)
                    for (int x = 0; x < w.w; x++)
                        EXPECT_NEAR(
                            adf[(b * w.h + y) * w.w + x],
                            adfRef[(b * 48 + w.y + y) * 64 + w.x + x],
                            s.eBuf == VDT_Float64 ? 1e-9 : 0)
                            << "window " << w.x << "," << w.y << " band " << b
                            << " at " << x << "," << y;
        }
    }
}

/* The resampled path reads an extract with a margin and upsamples it in
 * memory, in line bands over the threads: it must give what a resampled
 * read of the whole spectral band gives. */
TEST(Pansharpen, ResampledPathMatchesRasterIO)
{
    Scene oS(VDT_Byte);
    const std::vector<double> adfW{0.3, 0.4, 0.3};
    struct Window
    {
        int x, y, w, h;
    };
    for (VOXARIOResampleAlg eAlg : {VRIO_Bilinear, VRIO_Cubic, VRIO_Lanczos})
    {
        for (const Window &w :
             {Window{0, 0, 64, 48}, Window{12, 8, 36, 28}, Window{40, 20, 24, 28}})
        {
            SCOPED_TRACE(std::to_string(eAlg) + " " + std::to_string(w.x));
            // The reference: resampled reads of the full spectral bands,
            // then the fusion.
            std::vector<double> adfPan(w.w * w.h);
            ASSERT_EQ(VOXARasterIO(Band(oS.poPan), VF_Read, w.x, w.y, w.w, w.h,
                                   adfPan.data(), w.w, w.h, VDT_Float64, 0, 0),
                      QE_None);
            std::vector<std::vector<uint8_t>> aaUp(3);
            for (int b = 0; b < 3; b++)
            {
                aaUp[b].resize(w.w * w.h);
                VOXARasterIOExtraArg sArg;
                INIT_RASTERIO_EXTRA_ARG(sArg);
                sArg.eResampling = eAlg;
                sArg.bFloatWindowValid = TRUE;
                sArg.dfWinXOff = w.x / 4.0;
                sArg.dfWinYOff = w.y / 4.0;
                sArg.dfWinXSize = w.w / 4.0;
                sArg.dfWinYSize = w.h / 4.0;
                ASSERT_EQ(VOXARasterIOEx(Band(oS.poMS, b + 1), VF_Read,
                                         w.x / 4, w.y / 4, w.w / 4, w.h / 4,
                                         aaUp[b].data(), w.w, w.h, VDT_Byte, 0,
                                         0, &sArg),
                          QE_None);
            }
            for (int nThreads : {1, 4})
            {
                auto po = MakeOptions(Band(oS.poPan), oS.Spectral(), adfW,
                                      {0, 1, 2});
                po->eResampleAlg = eAlg;
                po->nThreads = nThreads;
                const auto adf = Process(po.get(), w.x, w.y, w.w, w.h, VDT_Byte);
                for (int b = 0; b < 3; b++)
                {
                    for (int i = 0; i < w.w * w.h; i++)
                    {
                        double q = 0;
                        for (int k = 0; k < 3; k++)
                            q += adfW[k] * aaUp[k][i];
                        const double f =
                            q != 0 ? aaUp[b][i] * adfPan[i] / q : 0;
                        const double dfRef =
                            std::floor(std::min(255.0, std::max(0.0, f + 0.5)));
                        ASSERT_NEAR(adf[b * w.w * w.h + i], dfRef, 1)
                            << "threads " << nThreads << " band " << b
                            << " pixel " << i;
                    }
                }
            }
        }
    }
}

/* One pixel (pan 4 x 4 over spectral 1 x 1) of every band. */
std::vector<double> Pixel(const std::vector<double> &adfSpectral, double dfPan,
                          const std::vector<double> &adfWeights,
                          const std::vector<int> &anOut, int nBitDepth = 0,
                          bool bNoData = false, double dfNoData = 0,
                          VOXADataType eBuf = VDT_Byte)
{
    auto poPan = MakeRaster(4, 4, VDT_Byte);
    Write(Band(poPan), std::vector<double>(16, dfPan));
    const int n = static_cast<int>(adfSpectral.size());
    auto poMS = MakeRaster(1, 1, VDT_Byte, n);
    std::vector<VOXARasterBandH> ah;
    for (int b = 0; b < n; b++)
    {
        Write(Band(poMS, b + 1), std::vector<double>{adfSpectral[b]});
        ah.push_back(Band(poMS, b + 1));
    }
    auto po = MakeOptions(Band(poPan), ah, adfWeights, anOut);
    po->eResampleAlg = VRIO_NearestNeighbour;
    po->nBitDepth = nBitDepth;
    po->bHasNoData = bNoData;
    po->dfNoData = dfNoData;
    const auto adf = Process(po.get(), 1, 1, 1, 1, eBuf);
    return adf;
}

TEST(Pansharpen, FusionRules)
{
    using V = std::vector<double>;
    EXPECT_EQ(Pixel({100, 100, 100, 100}, 100, {.25, .25, .25, .25},
                    {0, 1, 2, 3}),
              (V{100, 100, 100, 100}));
    // q = 0: zero without nodata, nodata with it.
    EXPECT_EQ(Pixel({0, 0}, 100, {.5, .5}, {0, 1}), (V{0, 0}));
    EXPECT_EQ(Pixel({0, 0}, 100, {.5, .5}, {0, 1}, 0, true, 9), (V{9, 9}));
    // Clamping to the type, then to the bit depth.
    EXPECT_EQ(Pixel({100, 200}, 225, {.5, .5}, {0, 1}), (V{150, 255}));
    EXPECT_EQ(Pixel({100, 200}, 225, {.5, .5}, {0, 1}, 7), (V{127, 127}));
    EXPECT_EQ(Pixel({100, 200}, 225, {.5, .5}, {0, 1}, 0, false, 0,
                    VDT_UInt16),
              (V{150, 255}));
    // A negative fused value is written as 0.
    EXPECT_EQ(Pixel({100, 100}, 100, {-1, .5}, {0, 1}), (V{0, 0}));
    // Nodata 0: a fused 0 becomes 1, a spectral 0 anywhere makes nodata.
    EXPECT_EQ(Pixel({1, 200}, 10, {.5, .5}, {0, 1}, 0, true, 0), (V{1, 20}));
    EXPECT_EQ(Pixel({0, 200}, 10, {.5, .5}, {1}, 0, true, 0), (V{0}));
    EXPECT_EQ(Pixel({50, 200}, 0, {.5, .5}, {1}, 0, true, 0), (V{0}));
    // Nodata 255: a fused 255 becomes 254.
    EXPECT_EQ(Pixel({200, 100}, 191, {.5, .5}, {0, 1}, 0, true, 255),
              (V{254, 127}));
    // Output order follows the mapping.
    EXPECT_EQ(Pixel({10, 20, 30}, 20, {1. / 3, 1. / 3, 1. / 3}, {2, 1, 0}),
              (V{30, 20, 10}));
    // Other buffer types receive the Float64 values converted.
    EXPECT_EQ(Pixel({10, 25}, 20, {.5, .5}, {0, 1}, 0, false, 0, VDT_Int16),
              (V{11, 29}));
    EXPECT_EQ(Pixel({10, 25}, 20, {.5, .5}, {0, 1}, 0, false, 0, VDT_Float32),
              (V{11, 29}));
}

TEST(Pansharpen, ShiftAndEdges)
{
    // With a uniform panchromatic band the fused values follow the
    // spectral window alone.
    Scene oS(VDT_Byte);
    Write(Band(oS.poPan), std::vector<double>(oS.W * oS.H, 100));
    auto po = MakeOptions(Band(oS.poPan), oS.Spectral(), {0.3, 0.4, 0.3},
                          {0, 1, 2});
    po->eResampleAlg = VRIO_NearestNeighbour;
    const auto adfAt4 = Process(po.get(), 4, 8, 24, 16, VDT_Byte);
    const auto adfAt0 = Process(po.get(), 0, 8, 24, 16, VDT_Byte);
    const auto adfRight = Process(po.get(), 48, 8, 16, 16, VDT_Byte);
    EXPECT_NE(adfAt4, adfAt0);
    // A shift of four panchromatic pixels is one spectral pixel...
    po->dfMSShiftX = 4;
    EXPECT_EQ(Process(po.get(), 0, 8, 24, 16, VDT_Byte), adfAt4);
    // ... and a window it would push past the right edge is moved back.
    EXPECT_EQ(Process(po.get(), 48, 8, 16, 16, VDT_Byte), adfRight);
    po->dfMSShiftX = 0;

    // Windows outside the panchromatic band and empty windows fail.
    OperationHolder poOp(VOXACreatePansharpenOperation(po.get()));
    ASSERT_TRUE(poOp);
    std::vector<uint8_t> abyBuf(64 * 48 * 3);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(VOXAPansharpenProcessRegion(poOp.get(), 60, 0, 8, 8,
                                          abyBuf.data(), VDT_Byte),
              QE_Failure);
    EXPECT_EQ(VOXAPansharpenProcessRegion(poOp.get(), 0, 0, 0, 8,
                                          abyBuf.data(), VDT_Byte),
              QE_Failure);
    // The operation stays usable.
    EXPECT_EQ(VOXAPansharpenProcessRegion(poOp.get(), 0, 0, 8, 8,
                                          abyBuf.data(), VDT_Byte),
              QE_None);
}

TEST(Pansharpen, OptionsAndValidation)
{
    Scene oS(VDT_Byte);
    auto poGood = MakeOptions(Band(oS.poPan), oS.Spectral(), {0.3, 0.4, 0.3},
                              {0, 1, 2});
    {
        OptionsHolder poDefault(VOXACreatePansharpenOptions());
        EXPECT_EQ(poDefault->eResampleAlg, VRIO_Cubic);
        EXPECT_EQ(poDefault->ePansharpenAlg, VOXA_PSH_WEIGHTED_BROVEY);
        EXPECT_EQ(poDefault->padfWeights, nullptr);
        OptionsHolder poClone(VOXAClonePansharpenOptions(poGood.get()));
        EXPECT_NE(poClone->padfWeights, poGood->padfWeights);
        EXPECT_EQ(poClone->padfWeights[1], 0.4);
        EXPECT_EQ(poClone->pahInputSpectralBands[2],
                  poGood->pahInputSpectralBands[2]);
        EXPECT_EQ(poClone->panOutPansharpenedBands[2], 2);
        VOXADestroyPansharpenOptions(nullptr);
        VOXADestroyPansharpenOperation(nullptr);
    }

    auto poOther = MakeRaster(17, 12, VDT_Byte);
    struct Case
    {
        const char *pszMessage;
        std::function<void(VOXAPansharpenOptions *)> fnBreak;
    };
    const Case asCases[] = {
        {"hPanchroBand not set",
         [](VOXAPansharpenOptions *p) { p->hPanchroBand = nullptr; }},
        {"No input spectral bands defined",
         [](VOXAPansharpenOptions *p) { p->nInputSpectralBands = 0; }},
        {"No weights defined, or not the same number as input spectral "
         "bands",
         [](VOXAPansharpenOptions *p) { p->nWeightCount = 2; }},
        {"Dimensions of input spectral band 1 different from first spectral "
         "band",
         [&](VOXAPansharpenOptions *p)
         { p->pahInputSpectralBands[1] = Band(poOther); }},
        {"Invalid value panOutPansharpenedBands[1] = 3",
         [](VOXAPansharpenOptions *p) { p->panOutPansharpenedBands[1] = 3; }},
        {"Invalid value nBitDepth = 9 for type Byte",
         [](VOXAPansharpenOptions *p) { p->nBitDepth = 9; }},
        {"Invalid value nBitDepth = -1 for type Byte",
         [](VOXAPansharpenOptions *p) { p->nBitDepth = -1; }},
    };
    for (const auto &s : asCases)
    {
        OptionsHolder po(VOXAClonePansharpenOptions(poGood.get()));
        s.fnBreak(po.get());
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(VOXACreatePansharpenOperation(po.get()), nullptr)
            << s.pszMessage;
        EXPECT_TRUE(oCatcher.Has(s.pszMessage)) << s.pszMessage;
    }

    // Bit depths: the type's own width is 0, an unsigned type keeps its
    // value, a signed one drops it with a warning.
    struct BitCase
    {
        VOXADataType eType;
        int nBits;
        int nKept;
        const char *pszWarning;
    };
    const BitCase asBits[] = {
        {VDT_Byte, 8, 0, nullptr},
        {VDT_UInt32, 12, 12, nullptr},
        {VDT_Int16, 12, 0, "Ignoring nBitDepth = 12 for type Int16"},
        {VDT_UInt16, 16, 0, nullptr},
    };
    for (const auto &s : asBits)
    {
        auto poPan = MakeRaster(8, 8, s.eType);
        auto poMS = MakeRaster(2, 2, s.eType);
        auto po = MakeOptions(Band(poPan), {Band(poMS)}, {1}, {0});
        po->nBitDepth = s.nBits;
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        auto *poOp = new VOXAPansharpenOperation();
        EXPECT_EQ(poOp->Initialize(po.get()), QE_None);
        EXPECT_EQ(poOp->GetOptions()->nBitDepth, s.nKept);
        if (s.pszWarning)
        {
            EXPECT_TRUE(oCatcher.Has(s.pszWarning));
        }
        else
        {
            EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        }
        delete poOp;
    }
    {
        auto po = MakeOptions(Band(oS.poPan), oS.Spectral(), {0.3, 0.4, 0.3},
                              {});
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        OperationHolder poOp(VOXACreatePansharpenOperation(po.get()));
        EXPECT_TRUE(poOp);
        EXPECT_TRUE(oCatcher.Has("No output pansharpened band defined"));
        // Without output band a buffer type needing the temporary buffer
        // fails; an operation never initialised fails silently.
        double dfDummy = 0;
        EXPECT_EQ(VOXAPansharpenProcessRegion(poOp.get(), 0, 0, 1, 1, &dfDummy,
                                              VDT_Float64),
                  QE_Failure);
        VOXAPansharpenOperation oEmpty;
        EXPECT_EQ(oEmpty.ProcessRegion(0, 0, 1, 1, &dfDummy, VDT_Byte),
                  QE_Failure);
    }
}

}  // namespace
