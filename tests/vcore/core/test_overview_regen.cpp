// Overview regeneration: every resampling method against a numpy reference
// computed in the test, multi-band regeneration against band by band,
// workers against no workers, in-memory overviews, and the default overview
// manager with in-memory overview files.
#include "voxa_mem.h"
#include "voxa_pam.h"

#include "common/python_oracle.h"
#include "voxa_test_support.h"

#include "qox_conv.h"
#include "qox_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;

double FloatSample(int x, int y)
{
    return ((x * 7 + y * 13) % 23) * 1.5 + ((x * y) % 5) * 0.25;
}

int ByteSample(int x, int y)
{
    return (x * 37 + y * 91 + x * y) % 256;
}

std::unique_ptr<MEMDataset> MakeSource(int nW, int nH, VOXADataType eType)
{
    std::unique_ptr<MEMDataset> poDS(
        MEMDataset::Create("", nW, nH, 1, eType, nullptr));
    std::vector<double> adf(static_cast<size_t>(nW) * nH * 2);
    for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x)
        {
            const size_t i = static_cast<size_t>(y) * nW + x;
            if (eType == VDT_Byte)
                adf[i] = ByteSample(x, y);
            else if (eType == VDT_CFloat64)
            {
                adf[2 * i] = FloatSample(x, y) - 10;
                adf[2 * i + 1] = FloatSample(y, x) - 12;
            }
            else
                adf[i] = FloatSample(x, y);
        }
    EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(
                  VF_Write, 0, 0, nW, nH, adf.data(), nW, nH,
                  eType == VDT_CFloat64 ? VDT_CFloat64 : VDT_Float64, 0, 0,
                  nullptr),
              QE_None);
    return poDS;
}

std::vector<double> ReadAll(VOXARasterBand *poBand, bool bComplex = false)
{
    const int nW = poBand->GetXSize();
    const int nH = poBand->GetYSize();
    std::vector<double> adf(static_cast<size_t>(nW) * nH * (bComplex ? 2 : 1));
    EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, nW, nH, adf.data(), nW, nH,
                               bComplex ? VDT_CFloat64 : VDT_Float64, 0, 0,
                               nullptr),
              QE_None);
    return adf;
}

std::vector<double> ParseNumbers(const std::string &osText)
{
    std::vector<double> adf;
    std::istringstream oStream(osText);
    oStream.imbue(std::locale::classic());
    std::string osToken;
    while (oStream >> osToken)
    {
        if (osToken == "nan")
            adf.push_back(std::nan(""));
        else
            adf.push_back(QOXAtof(osToken.c_str()));
    }
    return adf;
}

/* The reference kernels, written from the algorithms' definitions. */
const char *const kPythonReference = R"PY(
import math, sys
import numpy as np

def compute(W, H, w, h, method, dtype):

    xs, ys = np.meshgrid(np.arange(W), np.arange(H))
    if dtype == 'byte':
        src = ((xs * 37 + ys * 91 + xs * ys) % 256).astype(np.float64)
    elif dtype == 'complex':
        re = (((xs * 7 + ys * 13) % 23) * 1.5 + ((xs * ys) % 5) * 0.25 - 10).astype(np.float32)
        im = (((ys * 7 + xs * 13) % 23) * 1.5 + ((xs * ys) % 5) * 0.25 - 12).astype(np.float32)
        src = re.astype(np.complex64) + 1j * im.astype(np.complex64)
    else:
        src = (((xs * 7 + ys * 13) % 23) * 1.5 + ((xs * ys) % 5) * 0.25).astype(np.float32).astype(np.float64)
    xr, yr = W / w, H / h

    def area(i, ratio, n):
        a = i * ratio; b = (i + 1) * ratio
        s = int(a + 1e-8); e = math.ceil(b - 1e-8)
        if e == s: e = s + 1
        e = min(e, n)
        wts = np.ones(e - s)
        if e > s + 1:
            wts[0] = 1 - (a - s); wts[-1] = 1 - (e - b)
        return s, e, wts

    out = np.zeros((h, w), dtype=np.complex128 if dtype == 'complex' else np.float64)
    m = method.upper()
    if m.startswith('NEAR'):
        for y in range(h):
            for x in range(w):
                out[y, x] = src[int(y * yr + 0.5), int(x * xr + 0.5)]
    elif dtype == 'complex':
        def rng(i, ratio, n, nd):
            s0 = int(i * ratio + 0.5); s1 = int((i + 1) * ratio + 0.5)
            if s1 == s0: s1 = s0 + 1
            if s1 > n or i == nd - 1:
                s1 = n
                if s0 == n: s0 = n - 1
            return s0, s1
        for y in range(h):
            y0, y1 = rng(y, yr, H, h)
            for x in range(w):
                x0, x1 = rng(x, xr, W, w)
                win = src[y0:y1, x0:x1].astype(np.complex128)
                if m == 'RMS':
                    out[y, x] = math.sqrt(np.mean(win.real ** 2)) + 1j * math.sqrt(np.mean(win.imag ** 2))
                elif m == 'AVERAGE_MAGPHASE':
                    r = np.float32(np.mean(win.real)); i = np.float32(np.mean(win.imag))
                    mag = np.float32(math.hypot(r, i))
                    target = np.mean(np.abs(win))
                    ratio = np.float32(target / mag) if mag != 0 else np.float32(1)
                    out[y, x] = np.float32(r * ratio) + 1j * np.float32(i * ratio)
                else:
                    out[y, x] = np.mean(win)
    elif m.startswith('AVER') or m == 'RMS':
        for y in range(h):
            y0, y1, wy = area(y, yr, H)
            for x in range(w):
                x0, x1, wx = area(x, xr, W)
                win = src[y0:y1, x0:x1]
                if m == 'RMS':
                    win = win * win
                wt = np.outer(wy, wx)
                v = (win * wt).sum() / wt.sum()
                if m == 'RMS':
                    v = math.sqrt(v)
                if dtype == 'byte':
                    v = int(v + 0.5) if m != 'RMS' else v
                out[y, x] = v
    elif m == 'MODE':
        for y in range(h):
            y0, y1, _ = area(y, yr, H)
            for x in range(w):
                x0, x1, _ = area(x, xr, W)
                counts = {}; best = None; bestc = 0
                for v in src[y0:y1, x0:x1].astype(np.float32).ravel():
                    counts[v] = counts.get(v, 0) + 1
                    if best is None or counts[v] > bestc:
                        best, bestc = v, counts[v]
                out[y, x] = best
    elif m.startswith('GAUSS'):
        f = int(yr + 0.5)
        row = [1, 2, 1] if f <= 2 else ([1, 4, 6, 4, 1] if f <= 4 else [1, 6, 15, 20, 15, 6, 1])
        n = len(row); mat = np.outer(row, row)
        def taps(i, ratio, size):
            s0 = int(i * ratio + 0.5); s1 = int((i + 1) * ratio + 0.5) + 1
            wd = s1 - s0
            st = s0 + wd // 2 - n // 2
            en = min(st + n, size)
            shift = 0
            if st < 0:
                shift = -st; st = 0
            return st, en, shift
        for y in range(h):
            ys0, ys1, sy = taps(y, yr, H)
            for x in range(w):
                xs0, xs1, sx = taps(x, xr, W)
                tot = 0.0; wsum = 0
                for iy in range(ys0, ys1):
                    for ix in range(xs0, xs1):
                        wgt = mat[iy - ys0 + sy, ix - xs0 + sx]
                        tot += wgt * np.float32(src[iy, ix]); wsum += wgt
                out[y, x] = tot / wsum if wsum else 0
    else:
        def bilinear(d):
            d = abs(d); return 1 - d if d <= 1 else 0.0
        def cubic(d):
            a = abs(d); x2 = d * d
            if a <= 1: return x2 * (1.5 * a - 2.5) + 1
            if a <= 2: return x2 * (2.5 - 0.5 * a) - 4 * a + 2
            return 0.0
        def bspline(d):
            xp2 = d + 2
            if xp2 <= 0: return 0.0
            xp1 = d + 1; xm1 = d - 1
            r = xp2 ** 3
            if xp1 > 0: r -= 4 * xp1 ** 3
            if d > 0: r += 6 * d ** 3
            if xm1 > 0: r -= 4 * xm1 ** 3
            return r
        def lanczos(d):
            if d == 0: return 1.0
            p = math.pi * d
            return math.sin(p) * math.sin(p / 3) / (p * p / 3)
        fn, rad = {'BILINEAR': (bilinear, 1), 'CUBIC': (cubic, 2),
                   'CUBICSPLINE': (bspline, 2), 'LANCZOS': (lanczos, 3)}[m]
        def weights(i, ratio, size):
            s = min(1.0, 1.0 / ratio); r = rad / s
            c = (i + 0.5) * ratio
            t0 = max(math.floor(c - r + 0.5), 0); t1 = min(int(c + r + 0.5), size)
            wts = np.array([fn(s * (t - c + 0.5)) for t in range(t0, t1)])
            if wts.sum() != 0: wts = wts / wts.sum()
            return t0, t1, wts
        tmp = np.zeros((H, w))
        for x in range(w):
            t0, t1, wts = weights(x, xr, W)
            tmp[:, x] = src[:, t0:t1] @ wts
        for y in range(h):
            t0, t1, wts = weights(y, yr, H)
            out[y, :] = wts @ tmp[t0:t1, :]
        out = out.astype(np.float32)
        if dtype == 'byte':
            out = np.clip(np.floor(out.astype(np.float64) + 0.5), 0, 255)

    if dtype == 'complex':
        return ' '.join('%.9g %.9g' % (v.real, v.imag) for v in out.ravel())
    return ' '.join('%.9g' % v for v in out.ravel())

for case in CASES:
    print(compute(*case))
)PY";

/* One interpreter run for every case: one output line per case. */
bool ReferencesFor(const std::vector<std::string> &aosCases,
                   std::vector<std::vector<double>> &aadfOut)
{
    std::string osScript = "CASES = [";
    for (const std::string &osCase : aosCases)
        osScript += "(" + osCase + "),";
    osScript += "]\n";
    osScript += kPythonReference;
    std::string osOut;
    if (!voxatest::RunPythonScript(osScript, osOut))
    {
        ADD_FAILURE() << osOut;
        return false;
    }
    std::istringstream oLines(osOut);
    std::string osLine;
    while (std::getline(oLines, osLine))
        aadfOut.push_back(ParseNumbers(osLine));
    return aadfOut.size() == aosCases.size();
}

void ExpectNear(const std::vector<double> &adfGot,
                const std::vector<double> &adfExpected, double dfTol)
{
    ASSERT_EQ(adfGot.size(), adfExpected.size());
    int nBad = 0;
    for (size_t i = 0; i < adfGot.size() && nBad < 5; ++i)
    {
        if (!(std::fabs(adfGot[i] - adfExpected[i]) <=
              dfTol * std::max(1.0, std::fabs(adfExpected[i]))))
        {
            ADD_FAILURE() << "at " << i << ": " << adfGot[i]
                          << " != " << adfExpected[i];
            ++nBad;
        }
    }
}

struct RegenCase
{
    const char *pszMethod;
    VOXADataType eType;
    const char *pszType;
    double dfTol;
};

TEST(OverviewRegeneration, EveryMethodMatchesNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const RegenCase asCases[] = {
        {"NEAREST", VDT_Float32, "float", 0},
        {"near", VDT_Byte, "byte", 0},
        {"AVERAGE", VDT_Float32, "float", 1e-5},
        {"average", VDT_Byte, "byte", 0},
        {"RMS", VDT_Float32, "float", 1e-5},
        {"GAUSS", VDT_Float32, "float", 1e-5},
        {"MODE", VDT_Float32, "float", 0},
        {"BILINEAR", VDT_Float32, "float", 1e-5},
        {"CUBIC", VDT_Float32, "float", 1e-5},
        {"CUBICSPLINE", VDT_Float32, "float", 1e-5},
        {"LANCZOS", VDT_Float32, "float", 1e-5},
        {"CUBIC", VDT_Byte, "byte", 0},
        {"AVERAGE", VDT_CFloat32, "complex", 1e-5},
        {"AVERAGE_MAGPHASE", VDT_CFloat32, "complex", 1e-5},
        {"RMS", VDT_CFloat32, "complex", 1e-5},
        {"NEAREST", VDT_CFloat32, "complex", 0},
    };
    // An exact halving and an uneven ratio.
    const int anSizes[][4] = {{40, 30, 20, 15}, {37, 29, 19, 15}};
    std::vector<std::string> aosCases;
    std::vector<std::string> aosTraces;
    std::vector<std::vector<double>> aadfGot;
    std::vector<double> adfTol;
    for (const RegenCase &sCase : asCases)
    {
        for (const auto &anSize : anSizes)
        {
            const std::string osTrace = std::string(sCase.pszMethod) + " " +
                                        sCase.pszType + " " +
                                        std::to_string(anSize[0]);
            SCOPED_TRACE(osTrace);
            const bool bComplex = sCase.eType == VDT_CFloat32;
            auto poSrc = MakeSource(anSize[0], anSize[1],
                                    bComplex ? VDT_CFloat64 : sCase.eType);
            std::unique_ptr<MEMDataset> poOvr(MEMDataset::Create(
                "", anSize[2], anSize[3], 1, sCase.eType, nullptr));
            if (bComplex)
            {
                // MakeSource wrote CFloat64; the kernel works on CFloat32.
                auto poSrc32 = std::unique_ptr<MEMDataset>(MEMDataset::Create(
                    "", anSize[0], anSize[1], 1, VDT_CFloat32, nullptr));
                std::vector<double> adf = ReadAll(poSrc->GetRasterBand(1), true);
                poSrc32->GetRasterBand(1)->RasterIO(
                    VF_Write, 0, 0, anSize[0], anSize[1], adf.data(),
                    anSize[0], anSize[1], VDT_CFloat64, 0, 0, nullptr);
                poSrc = std::move(poSrc32);
            }
            VOXARasterBandH hOvr =
                VOXARasterBand::ToHandle(poOvr->GetRasterBand(1));
            ASSERT_EQ(VOXARegenerateOverviews(
                          VOXARasterBand::ToHandle(poSrc->GetRasterBand(1)), 1,
                          &hOvr, sCase.pszMethod, nullptr, nullptr),
                      QE_None);
            aadfGot.push_back(ReadAll(poOvr->GetRasterBand(1), bComplex));
            aosCases.push_back(std::to_string(anSize[0]) + "," +
                               std::to_string(anSize[1]) + "," +
                               std::to_string(anSize[2]) + "," +
                               std::to_string(anSize[3]) + ",'" +
                               sCase.pszMethod + "','" + sCase.pszType + "'");
            aosTraces.push_back(osTrace);
            adfTol.push_back(sCase.dfTol);
        }
    }
    std::vector<std::vector<double>> aadfExpected;
    ASSERT_TRUE(ReferencesFor(aosCases, aadfExpected));
    for (size_t i = 0; i < aosCases.size(); ++i)
    {
        SCOPED_TRACE(aosTraces[i]);
        ExpectNear(aadfGot[i], aadfExpected[i], adfTol[i]);
    }
}

TEST(OverviewRegeneration, MultiBandMatchesBandByBandAndWorkers)
{
    const char *const apszMethods[] = {"NEAREST", "AVERAGE", "RMS",
                                       "BILINEAR", "CUBIC", "LANCZOS",
                                       "CUBICSPLINE", "GAUSS"};
    for (const char *pszMethod : apszMethods)
    {
        SCOPED_TRACE(pszMethod);
        const int nW = 301, nH = 203;
        std::unique_ptr<MEMDataset> poSrc(
            MEMDataset::Create("", nW, nH, 2, VDT_Float32, nullptr));
        std::vector<float> af(static_cast<size_t>(nW) * nH);
        for (int iBand = 1; iBand <= 2; ++iBand)
        {
            for (int y = 0; y < nH; ++y)
                for (int x = 0; x < nW; ++x)
                    af[static_cast<size_t>(y) * nW + x] =
                        static_cast<float>(FloatSample(x + iBand, y));
            poSrc->GetRasterBand(iBand)->RasterIO(VF_Write, 0, 0, nW, nH,
                                                  af.data(), nW, nH,
                                                  VDT_Float32, 0, 0, nullptr);
        }
        auto MakeLevels = [&]()
        {
            std::vector<std::unique_ptr<MEMDataset>> apo;
            for (int f : {2, 4})
                apo.emplace_back(MEMDataset::Create(
                    "", (nW + f - 1) / f, (nH + f - 1) / f, 2, VDT_Float32,
                    nullptr));
            return apo;
        };
        auto aoMulti = MakeLevels();
        auto aoSingle = MakeLevels();
        auto aoThreaded = MakeLevels();

        VOXARasterBand *apoSrc[2] = {poSrc->GetRasterBand(1),
                                     poSrc->GetRasterBand(2)};
        VOXARasterBand *apoOvr1[2] = {aoMulti[0]->GetRasterBand(1),
                                      aoMulti[1]->GetRasterBand(1)};
        VOXARasterBand *apoOvr2[2] = {aoMulti[0]->GetRasterBand(2),
                                      aoMulti[1]->GetRasterBand(2)};
        VOXARasterBand *const *papapo[2] = {apoOvr1, apoOvr2};
        ASSERT_EQ(VOXARegenerateOverviewsMultiBand(2, apoSrc, 2, papapo,
                                                   pszMethod, nullptr, nullptr),
                  QE_None);
        // Band by band through the same tile-wise road.
        for (int iBand = 1; iBand <= 2; ++iBand)
        {
            VOXARasterBand *apoOne[2] = {aoSingle[0]->GetRasterBand(iBand),
                                         aoSingle[1]->GetRasterBand(iBand)};
            VOXARasterBand *const *papapoOne[1] = {apoOne};
            VOXARasterBand *poOneSrc = poSrc->GetRasterBand(iBand);
            ASSERT_EQ(VOXARegenerateOverviewsMultiBand(1, &poOneSrc, 2,
                                                       papapoOne, pszMethod,
                                                       nullptr, nullptr),
                      QE_None);
        }
        {
            QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", "2", false);
            VOXARasterBand *apoT1[2] = {aoThreaded[0]->GetRasterBand(1),
                                        aoThreaded[1]->GetRasterBand(1)};
            VOXARasterBand *apoT2[2] = {aoThreaded[0]->GetRasterBand(2),
                                        aoThreaded[1]->GetRasterBand(2)};
            VOXARasterBand *const *papapoT[2] = {apoT1, apoT2};
            ASSERT_EQ(VOXARegenerateOverviewsMultiBand(
                          2, apoSrc, 2, papapoT, pszMethod, nullptr, nullptr),
                      QE_None);
        }
        // And through the line-chunk road of single-band regeneration.
        auto aoChunked = MakeLevels();
        for (int iBand = 1; iBand <= 2; ++iBand)
        {
            VOXARasterBandH ahOvr[2] = {
                VOXARasterBand::ToHandle(aoChunked[0]->GetRasterBand(iBand)),
                VOXARasterBand::ToHandle(aoChunked[1]->GetRasterBand(iBand))};
            ASSERT_EQ(VOXARegenerateOverviews(
                          VOXARasterBand::ToHandle(poSrc->GetRasterBand(iBand)),
                          2, ahOvr, pszMethod, nullptr, nullptr),
                      QE_None);
        }
        for (int iLevel = 0; iLevel < 2; ++iLevel)
            for (int iBand = 1; iBand <= 2; ++iBand)
            {
                // Nearest is not chained by the line-chunk road, while the
                // tile road takes every level from the one before.
                if (iLevel == 0 || !EQUAL(pszMethod, "NEAREST"))
                {
                    EXPECT_EQ(ReadAll(aoMulti[iLevel]->GetRasterBand(iBand)),
                              ReadAll(aoChunked[iLevel]->GetRasterBand(iBand)))
                        << "chunked " << iLevel << " " << iBand;
                }
                EXPECT_EQ(ReadAll(aoMulti[iLevel]->GetRasterBand(iBand)),
                          ReadAll(aoSingle[iLevel]->GetRasterBand(iBand)))
                    << iLevel << " " << iBand;
                EXPECT_EQ(ReadAll(aoMulti[iLevel]->GetRasterBand(iBand)),
                          ReadAll(aoThreaded[iLevel]->GetRasterBand(iBand)))
                    << iLevel << " " << iBand;
            }
    }
}

TEST(OverviewRegeneration, WorkersGiveTheSamePixels)
{
    const int nW = 1000, nH = 900;
    auto poSrc = MakeSource(nW, nH, VDT_Byte);
    for (const char *pszMethod : {"AVERAGE", "GAUSS", "MODE", "CUBIC"})
    {
        SCOPED_TRACE(pszMethod);
        std::unique_ptr<MEMDataset> poA(
            MEMDataset::Create("", 500, 450, 1, VDT_Byte, nullptr));
        std::unique_ptr<MEMDataset> poB(
            MEMDataset::Create("", 500, 450, 1, VDT_Byte, nullptr));
        VOXARasterBandH hSrc = VOXARasterBand::ToHandle(poSrc->GetRasterBand(1));
        VOXARasterBandH hA = VOXARasterBand::ToHandle(poA->GetRasterBand(1));
        VOXARasterBandH hB = VOXARasterBand::ToHandle(poB->GetRasterBand(1));
        // Small chunks so that several are in flight.
        QOXConfigOptionSetter oChunk("VOXA_OVR_CHUNKYSIZE", "16", false);
        ASSERT_EQ(VOXARegenerateOverviews(hSrc, 1, &hA, pszMethod, nullptr,
                                          nullptr),
                  QE_None);
        {
            QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", "4", false);
            ASSERT_EQ(VOXARegenerateOverviews(hSrc, 1, &hB, pszMethod, nullptr,
                                              nullptr),
                      QE_None);
        }
        EXPECT_EQ(ReadAll(poA->GetRasterBand(1)),
                  ReadAll(poB->GetRasterBand(1)));
    }
}

// A cascaded chain hands the buffers of a level (chunks, masks, output
// blocks) on to the next, smaller ones: each level must still come out as
// when it is built alone from the level before, with and without workers,
// with a nodata mask, on odd sizes where the last chunk is short.
TEST(OverviewRegeneration, ChainReusingBuffersMatchesLevelByLevel)
{
    const int anSizes[][2] = {{301, 277}, {151, 139}, {76, 70}, {38, 35}};
    for (const VOXADataType eType : {VDT_Byte, VDT_Float32})
        for (const bool bNoData : {false, true})
            for (const char *pszThreads : {"1", "2"})
            {
                SCOPED_TRACE(std::string(VOXAGetDataTypeName(eType)) +
                             (bNoData ? " nodata " : " ") + pszThreads);
                auto poSrc = MakeSource(603, 555, eType);
                if (bNoData)
                    poSrc->GetRasterBand(1)->SetNoDataValue(7);
                QOXConfigOptionSetter oChunk("VOXA_OVR_CHUNKYSIZE", "22",
                                             false);
                QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", pszThreads,
                                               false);
                std::vector<std::unique_ptr<MEMDataset>> aoChain, aoAlone;
                std::vector<VOXARasterBandH> ahChain;
                for (const auto &anSize : anSizes)
                {
                    aoChain.emplace_back(MEMDataset::Create(
                        "", anSize[0], anSize[1], 1, eType, nullptr));
                    aoAlone.emplace_back(MEMDataset::Create(
                        "", anSize[0], anSize[1], 1, eType, nullptr));
                    ahChain.push_back(VOXARasterBand::ToHandle(
                        aoChain.back()->GetRasterBand(1)));
                    if (bNoData)
                    {
                        aoChain.back()->GetRasterBand(1)->SetNoDataValue(7);
                        aoAlone.back()->GetRasterBand(1)->SetNoDataValue(7);
                    }
                }
                ASSERT_EQ(VOXARegenerateOverviews(
                              VOXARasterBand::ToHandle(poSrc->GetRasterBand(1)),
                              static_cast<int>(ahChain.size()), ahChain.data(),
                              "AVERAGE", nullptr, nullptr),
                          QE_None);
                VOXARasterBand *poPrev = poSrc->GetRasterBand(1);
                for (size_t i = 0; i < aoAlone.size(); ++i)
                {
                    VOXARasterBandH hOvr = VOXARasterBand::ToHandle(
                        aoAlone[i]->GetRasterBand(1));
                    ASSERT_EQ(VOXARegenerateOverviews(
                                  VOXARasterBand::ToHandle(poPrev), 1, &hOvr,
                                  "AVERAGE", nullptr, nullptr),
                              QE_None);
                    EXPECT_EQ(ReadAll(aoChain[i]->GetRasterBand(1)),
                              ReadAll(aoAlone[i]->GetRasterBand(1)))
                        << "level " << i;
                    poPrev = aoAlone[i]->GetRasterBand(1);
                }
            }
}

TEST(OverviewRegeneration, ChainAndRefusals)
{
    auto poSrc = MakeSource(64, 64, VDT_Byte);
    std::unique_ptr<MEMDataset> poSmall(
        MEMDataset::Create("", 16, 16, 1, VDT_Byte, nullptr));
    std::unique_ptr<MEMDataset> poLarge(
        MEMDataset::Create("", 32, 32, 1, VDT_Byte, nullptr));
    VOXARasterBandH ahOvr[2] = {
        VOXARasterBand::ToHandle(poSmall->GetRasterBand(1)),
        VOXARasterBand::ToHandle(poLarge->GetRasterBand(1))};
    VOXARasterBandH hSrc = VOXARasterBand::ToHandle(poSrc->GetRasterBand(1));
    // Smallest first: reordered, and the small level comes from the large.
    ASSERT_EQ(VOXARegenerateOverviews(hSrc, 2, ahOvr, "AVERAGE", nullptr,
                                      nullptr),
              QE_None);
    EXPECT_EQ(ahOvr[0], VOXARasterBand::ToHandle(poLarge->GetRasterBand(1)));
    std::unique_ptr<MEMDataset> poCheck(
        MEMDataset::Create("", 16, 16, 1, VDT_Byte, nullptr));
    VOXARasterBandH hCheck = VOXARasterBand::ToHandle(poCheck->GetRasterBand(1));
    ASSERT_EQ(VOXARegenerateOverviews(ahOvr[0], 1, &hCheck, "AVERAGE",
                                      nullptr, nullptr),
              QE_None);
    EXPECT_EQ(ReadAll(poCheck->GetRasterBand(1)),
              ReadAll(poSmall->GetRasterBand(1)));

    // "NONE" touches nothing; unknown names are refused.
    EXPECT_EQ(VOXARegenerateOverviews(hSrc, 1, ahOvr, "NONE", nullptr,
                                      nullptr),
              QE_None);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXARegenerateOverviews(hSrc, 1, ahOvr, "FOO", nullptr,
                                          nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "VOXAGetResampleFunction: Unsupported "
                                "resampling method \"FOO\"."));
    }
    VOXARasterBand *poSrcBand = poSrc->GetRasterBand(1);
    VOXARasterBand *apoOvr[1] = {poLarge->GetRasterBand(1)};
    VOXARasterBand *const *papapo[1] = {apoOvr};
    for (const char *pszMethod : {"MODE", "AVERAGE_MP"})
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXARegenerateOverviewsMultiBand(1, &poSrcBand, 1, papapo,
                                                   pszMethod, nullptr, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_Unsupported,
            std::string("VOXARegenerateOverviewsMultiBand: pszResampling='") +
                pszMethod + "' not supported"));
    }
    std::unique_ptr<MEMDataset> poOther(
        MEMDataset::Create("", 64, 64, 1, VDT_UInt16, nullptr));
    VOXARasterBand *apoTwo[2] = {poSrcBand, poOther->GetRasterBand(1)};
    VOXARasterBand *const *papapoTwo[2] = {apoOvr, apoOvr};
    ErrorCollector oErrors;
    EXPECT_EQ(VOXARegenerateOverviewsMultiBand(2, apoTwo, 1, papapoTwo,
                                               "AVERAGE", nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "VOXARegenerateOverviewsMultiBand: all the source "
                            "bands must have the same data type"));

    // Statistics over every line.
    double dfMean = 0, dfStd = 0;
    auto poConst = MakeSource(4, 4, VDT_Float32);
    EXPECT_EQ(VOXAComputeBandStats(VOXARasterBand::ToHandle(
                                       poConst->GetRasterBand(1)),
                                   0, &dfMean, &dfStd, nullptr, nullptr),
              QE_None);
    double dfSum = 0, dfSum2 = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            dfSum += FloatSample(x, y);
            dfSum2 += FloatSample(x, y) * FloatSample(x, y);
        }
    EXPECT_NEAR(dfMean, dfSum / 16, 1e-9);
    EXPECT_NEAR(dfStd, std::sqrt(dfSum2 / 16 - (dfSum / 16) * (dfSum / 16)),
                1e-6);
}

TEST(OverviewFactors, MatchRequestedLevels)
{
    EXPECT_EQ(VOXAComputeOvFactor(5, 10, 5, 10), 2);
    EXPECT_EQ(VOXAComputeOvFactor(3, 10, 3, 10), 3);
    EXPECT_EQ(VOXAOvLevelAdjust2(4, 10, 10), 3);
    EXPECT_EQ(VOXAOvLevelAdjust(4, 10), 3);
    // Thin rasters compare along Y.
    EXPECT_EQ(VOXAComputeOvFactor(100, 100, 2500, 10000), 4);
    EXPECT_EQ(VOXAOvLevelAdjust2(3, 100, 10000), 3);
}

/* In-memory datasets keep their overviews themselves. */
TEST(MEMOverviews, BuildReuseAndRemove)
{
    auto poDS = MakeSource(37, 29, VDT_Byte);
    poDS->GetRasterBand(1)->SetNoDataValue(255);
    const int anLevels[2] = {2, 4};
    ASSERT_EQ(poDS->BuildOverviews("AVERAGE", 2, anLevels, 0, nullptr, nullptr,
                                   nullptr),
              QE_None);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    ASSERT_EQ(poBand->GetOverviewCount(), 2);
    EXPECT_EQ(poBand->GetOverview(0)->GetXSize(), 19);
    EXPECT_EQ(poBand->GetOverview(1)->GetXSize(), 10);
    EXPECT_EQ(poBand->GetOverview(1)->GetNoDataValue(), 255);

    // Level 4 straight from the full resolution, not from level 2.
    std::unique_ptr<MEMDataset> poCheck(
        MEMDataset::Create("", 10, 8, 1, VDT_Byte, nullptr));
    poCheck->GetRasterBand(1)->SetNoDataValue(255);
    VOXARasterBandH hCheck = VOXARasterBand::ToHandle(poCheck->GetRasterBand(1));
    ASSERT_EQ(VOXARegenerateOverviews(VOXARasterBand::ToHandle(poBand), 1,
                                      &hCheck, "AVERAGE", nullptr, nullptr),
              QE_None);
    EXPECT_EQ(ReadAll(poCheck->GetRasterBand(1)),
              ReadAll(poBand->GetOverview(1)));

    // A reduced read is served by the overview.
    std::vector<uint8_t> abyRead(10 * 8);
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 37, 29, abyRead.data(), 10, 8,
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    const std::vector<double> adfOvr = ReadAll(poBand->GetOverview(1));
    for (size_t i = 0; i < abyRead.size(); ++i)
        EXPECT_EQ(abyRead[i], adfOvr[i]);

    ASSERT_EQ(poDS->BuildOverviews("NEAREST", 1, anLevels, 0, nullptr,
                                   nullptr, nullptr),
              QE_None);
    EXPECT_EQ(poBand->GetOverviewCount(), 2);
    ASSERT_EQ(poDS->BuildOverviews("NEAREST", 0, nullptr, 0, nullptr, nullptr,
                                   nullptr),
              QE_None);
    EXPECT_EQ(poBand->GetOverviewCount(), 0);

    ErrorCollector oErrors;
    const int nBand = 1;
    std::unique_ptr<MEMDataset> poTwo(
        MEMDataset::Create("", 8, 8, 2, VDT_Byte, nullptr));
    EXPECT_EQ(poTwo->BuildOverviews("NEAREST", 1, anLevels, 1, &nBand,
                                    nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "Generation of overviews in MEM onlysupported "
                            "when operating on all bands."));
}

TEST(MEMOverviews, MaskOverviewsFollow)
{
    auto poDS = MakeSource(16, 16, VDT_Byte);
    ASSERT_EQ(poDS->CreateMaskBand(VMF_PER_DATASET), QE_None);
    VOXARasterBand *poMask = poDS->GetRasterBand(1)->GetMaskBand();
    std::vector<uint8_t> aby(16 * 16, 255);
    for (int i = 0; i < 16 * 8; ++i)
        aby[i] = 0;
    poMask->RasterIO(VF_Write, 0, 0, 16, 16, aby.data(), 16, 16, VDT_Byte, 0,
                     0, nullptr);
    const int nLevel = 2;
    ASSERT_EQ(poDS->BuildOverviews("AVERAGE", 1, &nLevel, 0, nullptr, nullptr,
                                   nullptr),
              QE_None);
    VOXARasterBand *poOvr = poDS->GetRasterBand(1)->GetOverview(0);
    ASSERT_NE(poOvr, nullptr);
    const std::vector<double> adfMask = ReadAll(poOvr->GetMaskBand());
    EXPECT_EQ(adfMask[0], 0);
    EXPECT_EQ(adfMask[63], 255);
}

/* The default overview manager, with overview files the in-memory driver
 * opens by name. */
class DefaultOverviewsTest : public voxatest::VoxaCoreTest
{
  protected:
    std::unique_ptr<QOXConfigOptionSetter> m_poEnable{};
    void SetUp() override
    {
        voxatest::VoxaCoreTest::SetUp();
        VOXAAllRegister();
        m_poEnable = std::make_unique<QOXConfigOptionSetter>(
            "VOXA_MEM_ENABLE_OPEN", "YES", false);
    }
    void TearDown() override
    {
        m_poEnable.reset();
        voxatest::VoxaCoreTest::TearDown();
    }
};

/* A dataset whose bands answer from a MEM source and whose overview file
 * is named by its metadata. */
class OvrTestBand : public VOXAPamRasterBand
{
    VOXARasterBand *m_poSrc;

  public:
    OvrTestBand(VOXADataset *poDSIn, VOXARasterBand *poSrc) : m_poSrc(poSrc)
    {
        poDS = poDSIn;
        nBand = 1;
        eDataType = poSrc->GetRasterDataType();
        nRasterXSize = poSrc->GetXSize();
        nRasterYSize = poSrc->GetYSize();
        nBlockXSize = nRasterXSize;
        nBlockYSize = 1;
    }

  protected:
    QOXErr IReadBlock(int, int nBlockYOff, void *pData) override
    {
        return m_poSrc->RasterIO(VF_Read, 0, nBlockYOff, nBlockXSize, 1, pData,
                                 nBlockXSize, 1, eDataType, 0, 0, nullptr);
    }
};

class OvrTestDataset : public VOXAPamDataset
{
  public:
    OvrTestDataset(VOXARasterBand *poSrc, const char *pszName)
    {
        RasterInitialize(poSrc->GetXSize(), poSrc->GetYSize());
        SetDescription(pszName);
        SetBand(1, new OvrTestBand(this, poSrc));
        SetPamFlags(PAM_FLAG_NO_SAVE);
    }
};

TEST_F(DefaultOverviewsTest, NamedOverviewFileIsFoundAndRefreshed)
{
    auto poSrc = MakeSource(40, 30, VDT_Byte);
    std::vector<uint8_t> abyOvr(20 * 15, 7);
    char szPtr[64] = {};
    QOXPrintPointer(szPtr, abyOvr.data(), sizeof(szPtr));
    const std::string osOvrName =
        std::string("MEM:::PIXELS=20,LINES=15,DATAPOINTER=") + szPtr;

    OvrTestDataset oDS(poSrc->GetRasterBand(1), ":::VIRTUAL:::");
    oDS.SetMetadataItem("OVERVIEW_FILE", osOvrName.c_str(), "OVERVIEWS");
    oDS.oOvManager.Initialize(&oDS, ":::VIRTUAL:::");
    VOXARasterBand *poBand = oDS.GetRasterBand(1);
    ASSERT_EQ(poBand->GetOverviewCount(), 1);
    ASSERT_NE(poBand->GetOverview(0), nullptr);
    EXPECT_EQ(poBand->GetOverview(0)->GetXSize(), 20);

    // The existing level is regenerated in place.
    const int nLevel = 2;
    ASSERT_EQ(oDS.BuildOverviews("AVERAGE", 1, &nLevel, 0, nullptr, nullptr,
                                 nullptr),
              QE_None);
    std::unique_ptr<MEMDataset> poCheck(
        MEMDataset::Create("", 20, 15, 1, VDT_Byte, nullptr));
    VOXARasterBandH hCheck = VOXARasterBand::ToHandle(poCheck->GetRasterBand(1));
    VOXARegenerateOverviews(VOXARasterBand::ToHandle(poSrc->GetRasterBand(1)),
                            1, &hCheck, "AVERAGE", nullptr, nullptr);
    const std::vector<double> adfCheck = ReadAll(poCheck->GetRasterBand(1));
    for (size_t i = 0; i < abyOvr.size(); ++i)
        ASSERT_EQ(abyOvr[i], adfCheck[i]) << i;

    // (New levels go to the GeoTIFF overview writer, whose tests cover
    // them: here they would make a TIFF file named after the MEM string.)

    // A subset of the bands cannot go to a TIFF file.
    ErrorCollector oErrors2;
    oDS.oOvManager.CloseDependentDatasets();
    EXPECT_EQ(oDS.oOvManager.BuildOverviews(nullptr, "AVERAGE", 1, &nLevel,
                                            0, nullptr, nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(oErrors2.Has(QE_Failure, QOXE_Unsupported,
                             "Generation of overviews in external TIFF "
                             "currently only supported when operating on all "
                             "bands.  Operation failed."));
}

TEST_F(DefaultOverviewsTest, SelfNamedOverviewFileIsNotReopened)
{
    auto poSrc = MakeSource(8, 8, VDT_Byte);
    OvrTestDataset oDS(poSrc->GetRasterBand(1), ":::VIRTUAL:::");
    oDS.SetMetadataItem("OVERVIEW_FILE", "/vuqmem/does_not_exist.tif",
                        "OVERVIEWS");
    oDS.oOvManager.Initialize(&oDS, ":::VIRTUAL:::");
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;
    EXPECT_EQ(oDS.GetRasterBand(1)->GetOverviewCount(), 0);
    // A failed open of a named file reports nothing.
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    EXPECT_TRUE(voxatest::Contains(oErrors.Debug(),
                                   "VOXADefaultOverviews::OverviewScan()"));

    // Unbound managers answer nothing and build nothing.
    std::unique_ptr<MEMDataset> poMem(
        MEMDataset::Create("", 8, 8, 1, VDT_Byte, nullptr));
    EXPECT_FALSE(poMem->oOvManager.IsInitialized());
    EXPECT_EQ(poMem->oOvManager.GetMaskFlags(1), 0);
}

}  // namespace
