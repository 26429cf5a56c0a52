// Colour quantisation (median cut palette, error-diffusion dithering) and
// the band checksum, on in-memory rasters; the quantised image's error is
// compared with Pillow's quantize for the same number of colours.
#include "common/dataset_ptr.h"
#include "voxa_alg.h"
#include "voxa_alg_priv.h"
#include "voxa_mem.h"
#include "qox_conv.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using DatasetHolder = voxatest::DatasetPtr;

DatasetHolder MakeRaster(int nX, int nY, int nBands, VOXADataType eType)
{
    return DatasetHolder(
        MEMDataset::Create("", nX, nY, nBands, eType, nullptr));
}

VOXARasterBandH Band(const DatasetHolder &po, int n)
{
    return VOXARasterBand::ToHandle(po->GetRasterBand(n));
}

template <class T>
void Write(const DatasetHolder &po, int nBand, const std::vector<T> &a,
           VOXADataType eType)
{
    ASSERT_EQ(VOXARasterIO(Band(po, nBand), VF_Write, 0, 0, po->GetRasterXSize(),
                           po->GetRasterYSize(), const_cast<T *>(a.data()),
                           po->GetRasterXSize(), po->GetRasterYSize(), eType,
                           0, 0),
              QE_None);
}

std::vector<uint8_t> ReadBytes(const DatasetHolder &po, int nBand)
{
    std::vector<uint8_t> a(static_cast<size_t>(po->GetRasterXSize()) *
                           po->GetRasterYSize());
    EXPECT_EQ(VOXARasterIO(Band(po, nBand), VF_Read, 0, 0,
                           po->GetRasterXSize(), po->GetRasterYSize(),
                           a.data(), po->GetRasterXSize(),
                           po->GetRasterYSize(), VDT_Byte, 0, 0),
              QE_None);
    return a;
}

struct ColorTable
{
    VOXAColorTableH h = VOXACreateColorTable(VPI_RGB);
    ~ColorTable()
    {
        VOXADestroyColorTable(h);
    }
    void Add(int r, int g, int b)
    {
        const VOXAColorEntry s = {static_cast<short>(r), static_cast<short>(g),
                                  static_cast<short>(b), 255};
        VOXASetColorEntry(h, VOXAGetColorEntryCount(h), &s);
    }
};

/* An RGB test image: smooth ramps with a few flat patches and noise. */
DatasetHolder MakeRGB(int nX, int nY, std::vector<uint8_t> aab[3])
{
    DatasetHolder po = MakeRaster(nX, nY, 3, VDT_Byte);
    unsigned nSeed = 12345;
    for (int k = 0; k < 3; ++k)
        aab[k].resize(static_cast<size_t>(nX) * nY);
    for (int y = 0; y < nY; ++y)
        for (int x = 0; x < nX; ++x)
        {
            nSeed = nSeed * 1103515245u + 12345u;
            const int nNoise = static_cast<int>((nSeed >> 16) % 21) - 10;
            const size_t i = static_cast<size_t>(y) * nX + x;
            int r = x * 255 / (nX - 1), g = y * 255 / (nY - 1),
                b = ((x + y) * 255) / (nX + nY - 2);
            if ((x / 16 + y / 16) % 5 == 0)
            {
                r = 200;
                g = 30;
                b = 90;
            }
            aab[0][i] = static_cast<uint8_t>(std::max(0, std::min(255, r + nNoise)));
            aab[1][i] = static_cast<uint8_t>(std::max(0, std::min(255, g - nNoise)));
            aab[2][i] = static_cast<uint8_t>(std::max(0, std::min(255, b + nNoise / 2)));
        }
    for (int k = 0; k < 3; ++k)
        Write(po, k + 1, aab[k], VDT_Byte);
    return po;
}

}  // namespace

TEST(Checksum, ValuesTypesAndWindows)
{
    struct Case
    {
        VOXADataType eType;
        std::vector<double> adf;  // real, imaginary interleaved for complex
        int nX, nY;
        int nExpected;
    };
    const double dfNaN = std::numeric_limits<double>::quiet_NaN();
    const Case aCases[] = {
        {VDT_Byte, {100}, 1, 1, 2},
        {VDT_Byte, {100, 100}, 2, 1, 3},
        {VDT_Byte, {100, 100}, 1, 2, 3},  // the prime runs on across lines
        {VDT_Float32, {2.5}, 1, 1, 3},
        {VDT_Float32, {-2.5}, 1, 1, 65534},  // -2 remainder 7 wraps
        {VDT_Float32, {dfNaN}, 1, 1, 65534},
        {VDT_Float64, {1e300}, 1, 1, 2147483647 % 7},
        {VDT_CInt16, {3, 4}, 1, 1, 3 % 7 + 4 % 11},
        {VDT_Int16, {-8}, 1, 1, 65535},
        // Eleven primes then back to 7.
        {VDT_Byte, std::vector<double>(12, 50), 12, 1,
         50 % 7 + 50 % 11 + 50 % 13 + 50 % 17 + 50 % 19 + 50 % 23 + 50 % 29 +
             50 % 31 + 50 % 37 + 50 % 41 + 50 % 43 + 50 % 7},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(std::string(VOXAGetDataTypeName(c.eType)) + " " +
                     std::to_string(c.adf[0]));
        DatasetHolder po = MakeRaster(c.nX, c.nY, 1, c.eType);
        const VOXADataType eBuf =
            VOXADataTypeIsComplex(c.eType) ? VDT_CFloat64 : VDT_Float64;
        ASSERT_EQ(VOXARasterIO(Band(po, 1), VF_Write, 0, 0, c.nX, c.nY,
                               const_cast<double *>(c.adf.data()), c.nX, c.nY,
                               eBuf, 0, 0),
                  QE_None);
        EXPECT_EQ(VOXAChecksumImage(Band(po, 1), 0, 0, c.nX, c.nY),
                  c.nExpected);
        EXPECT_EQ(VOXAChecksumImage(Band(po, 1), 0, 0, 0, c.nY), 0);
    }
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(VOXAChecksumImage(nullptr, 0, 0, 1, 1), 0);
    ASSERT_EQ(oCatcher.m_aosMsg.size(), 1u);
    // A window outside the band: the read fails, the partial sum is kept.
    DatasetHolder po = MakeRaster(2, 2, 1, VDT_Byte);
    EXPECT_EQ(VOXAChecksumImage(Band(po, 1), 0, 1, 2, 2), 0);
    ASSERT_FALSE(oCatcher.m_aosMsg.empty());
    EXPECT_EQ(oCatcher.m_aosMsg.back(),
              "Checksum value could not be computed due to I/O read error.");
}

TEST(MedianCut, ArgumentsAndSmallImages)
{
    std::vector<uint8_t> aab[3];
    DatasetHolder po = MakeRGB(8, 8, aab);
    DatasetHolder poOther = MakeRaster(8, 7, 1, VDT_Byte);
    ColorTable oCT;
    struct Case
    {
        VOXARasterBandH hGreen;
        int nColors;
        const char *pszMessage;
    };
    const Case aCases[] = {
        {Band(po, 2), 0, "VOXAComputeMedianCutPCT(): nColors must be strictly "
                         "greater than 1."},
        {Band(po, 2), 1, "VOXAComputeMedianCutPCT(): nColors must be strictly "
                         "greater than 1."},
        {Band(po, 2), 257, "VOXAComputeMedianCutPCT(): nColors must be lesser "
                           "than or equal to 256."},
        {Band(poOther, 1), 16,
         "Green or blue band doesn't match size of red band."},
    };
    for (const Case &c : aCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(VOXAComputeMedianCutPCT(Band(po, 1), c.hGreen, Band(po, 3),
                                          nullptr, c.nColors, oCT.h, nullptr,
                                          nullptr),
                  QE_Failure);
        ASSERT_FALSE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(oCatcher.m_aosMsg.back(), c.pszMessage);
    }
    for (int n : {2, 256})
    {
        ColorTable o;
        EXPECT_EQ(VOXAComputeMedianCutPCT(Band(po, 1), Band(po, 2),
                                          Band(po, 3), nullptr, n, o.h,
                                          nullptr, nullptr),
                  QE_None);
        EXPECT_GE(VOXAGetColorEntryCount(o.h), 1);
        EXPECT_LE(VOXAGetColorEntryCount(o.h), n);
    }

    // A single colour: one entry, at the centre of its 5-bit level.
    DatasetHolder poRed = MakeRaster(3, 2, 3, VDT_Byte);
    Write(poRed, 1, std::vector<uint8_t>(6, 255), VDT_Byte);
    {
        ColorTable o;
        ASSERT_EQ(VOXAComputeMedianCutPCT(Band(poRed, 1), Band(poRed, 2),
                                          Band(poRed, 3), nullptr, 16, o.h,
                                          nullptr, nullptr),
                  QE_None);
        ASSERT_EQ(VOXAGetColorEntryCount(o.h), 1);
        const VOXAColorEntry *ps = VOXAGetColorEntry(o.h, 0);
        EXPECT_EQ(ps->component1, 248);
        EXPECT_EQ(ps->component2, 0);
        EXPECT_EQ(ps->component3, 0);
        EXPECT_EQ(ps->component4, 255);
    }

    // Cancellation before any line.
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        ColorTable o;
        EXPECT_EQ(VOXAComputeMedianCutPCT(
                      Band(po, 1), Band(po, 2), Band(po, 3), nullptr, 16, o.h,
                      [](double, const char *, void *) { return FALSE; },
                      nullptr),
                  QE_Failure);
        ASSERT_FALSE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(oCatcher.m_aosMsg.back(), "User Terminated");
        EXPECT_EQ(VOXAGetColorEntryCount(o.h), 0);
    }
}

TEST(MedianCut, EightBitExactColoursWithAndWithoutBuffers)
{
    // Ten distinct colours in a 5 x 4 image, first seen in this order.
    const int anColors[10][3] = {{1, 2, 3},     {250, 0, 0}, {0, 250, 0},
                                 {0, 0, 250},   {7, 7, 7},   {100, 101, 102},
                                 {255, 255, 255}, {3, 2, 1}, {90, 0, 90},
                                 {0, 90, 90}};
    std::vector<uint8_t> aab[3];
    for (int k = 0; k < 3; ++k)
        aab[k].resize(20);
    for (int i = 0; i < 20; ++i)
        for (int k = 0; k < 3; ++k)
            aab[k][i] = static_cast<uint8_t>(anColors[i < 10 ? i : 19 - i][k]);
    DatasetHolder po = MakeRaster(5, 4, 3, VDT_Byte);
    for (int k = 0; k < 3; ++k)
        Write(po, k + 1, aab[k], VDT_Byte);

    std::vector<uint8_t> abyWork(VOXA_MEDIAN_CUT_HASH_BYTES);
    for (int iMode = 0; iMode < 2; ++iMode)
    {
        SCOPED_TRACE(iMode);
        ColorTable o;
        for (int i = 0; i < 16; ++i)
            o.Add(9, 9, 9);
        ASSERT_EQ(VOXAComputeMedianCutPCTInternal(
                      Band(po, 1), Band(po, 2), Band(po, 3),
                      iMode ? aab[0].data() : nullptr,
                      iMode ? aab[1].data() : nullptr,
                      iMode ? aab[2].data() : nullptr, nullptr, 16, 8, false,
                      iMode ? abyWork.data() : nullptr, o.h, nullptr, nullptr),
                  QE_None);
        for (int i = 0; i < 16; ++i)
        {
            const VOXAColorEntry *ps = VOXAGetColorEntry(o.h, i);
            const int *pn = i < 10 ? anColors[i] : nullptr;
            EXPECT_EQ(ps->component1, pn ? pn[0] : 9) << i;
            EXPECT_EQ(ps->component2, pn ? pn[1] : 9) << i;
            EXPECT_EQ(ps->component3, pn ? pn[2] : 9) << i;
        }
        // Fewer colours than present: a real cut, same answer whichever
        // histogram serves it.
        ColorTable o4;
        ASSERT_EQ(VOXAComputeMedianCutPCTInternal(
                      Band(po, 1), Band(po, 2), Band(po, 3),
                      iMode ? aab[0].data() : nullptr,
                      iMode ? aab[1].data() : nullptr,
                      iMode ? aab[2].data() : nullptr, nullptr, 4, 8, false,
                      iMode ? abyWork.data() : nullptr, o4.h, nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(VOXAGetColorEntryCount(o4.h), 4);
    }
}

TEST(Dither, ArgumentsAndPlainCases)
{
    std::vector<uint8_t> aab[3];
    DatasetHolder po = MakeRGB(6, 4, aab);
    DatasetHolder poTarget = MakeRaster(6, 4, 1, VDT_Byte);
    DatasetHolder poSmall = MakeRaster(5, 4, 1, VDT_Byte);
    ColorTable oEmpty, oBig, oOne;
    for (int i = 0; i < 257; ++i)
        oBig.Add(i % 256, 0, 0);
    oOne.Add(10, 20, 30);
    struct Case
    {
        VOXARasterBandH hTarget;
        VOXAColorTableH hCT;
        const char *pszMessage;
    };
    const Case aCases[] = {
        {Band(poSmall, 1), oOne.h,
         "VOXADitherRGB2PCT(): Target band doesn't match size of source "
         "bands."},
        {Band(poTarget, 1), oEmpty.h,
         "VOXADitherRGB2PCT(): Color table must not be empty."},
        {Band(poTarget, 1), oBig.h,
         "VOXADitherRGB2PCT(): Color table cannot have more than 256 "
         "entries."},
    };
    for (const Case &c : aCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(VOXADitherRGB2PCT(Band(po, 1), Band(po, 2), Band(po, 3),
                                    c.hTarget, c.hCT, nullptr, nullptr),
                  QE_Failure);
        ASSERT_FALSE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(oCatcher.m_aosMsg.back(), c.pszMessage);
    }

    // One entry: every pixel gets 0.
    Write(poTarget, 1, std::vector<uint8_t>(24, 7), VDT_Byte);
    ASSERT_EQ(VOXADitherRGB2PCT(Band(po, 1), Band(po, 2), Band(po, 3),
                                Band(poTarget, 1), oOne.h, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(ReadBytes(poTarget, 1), std::vector<uint8_t>(24, 0));

    // Black and white on uniform grey: the error alternates the choice.
    DatasetHolder poGrey = MakeRaster(6, 2, 3, VDT_Byte);
    for (int k = 1; k <= 3; ++k)
        Write(poGrey, k, std::vector<uint8_t>(12, 128), VDT_Byte);
    DatasetHolder poOut = MakeRaster(6, 2, 1, VDT_Byte);
    ColorTable oBW;
    oBW.Add(0, 0, 0);
    oBW.Add(255, 255, 255);
    ASSERT_EQ(VOXADitherRGB2PCT(Band(poGrey, 1), Band(poGrey, 2),
                                Band(poGrey, 3), Band(poOut, 1), oBW.h,
                                nullptr, nullptr),
              QE_None);
    const auto abyOut = ReadBytes(poOut, 1);
    EXPECT_EQ(std::vector<uint8_t>(abyOut.begin(), abyOut.begin() + 6),
              (std::vector<uint8_t>{1, 0, 1, 0, 1, 0}));

    // Nearest colour: summed absolute difference, lowest index on ties.
    const int anPCT[3] = {10 | (10 << 8) | (10 << 16),
                          30 | (10 << 8) | (10 << 16),
                          10 | (30 << 8) | (10 << 16)};
    EXPECT_EQ(VOXAFindNearestColor(3, anPCT, 20, 20, 10), 0);  // 3-way tie
    EXPECT_EQ(VOXAFindNearestColor(3, anPCT, 25, 10, 10), 1);
    EXPECT_EQ(VOXAFindNearestColor(3, anPCT, 10, 29, 10), 2);

    // Without dithering through the 8-bit hash, each pixel gets the entry
    // nearest to its own colour.
    ColorTable oFour;
    oFour.Add(0, 0, 0);
    oFour.Add(255, 0, 0);
    oFour.Add(0, 255, 0);
    oFour.Add(0, 0, 255);
    std::vector<uint8_t> abyWork(VOXA_DITHER_HASH_BYTES);
    ASSERT_EQ(VOXADitherRGB2PCTImpl(Band(po, 1), Band(po, 2), Band(po, 3),
                                    Band(poTarget, 1), oFour.h, 8,
                                    reinterpret_cast<int16_t *>(abyWork.data()),
                                    FALSE, nullptr, nullptr),
              QE_None);
    int anPal[8] = {0, 255, 255 << 8, 255 << 16, 255 << 16, 255 << 16,
                    255 << 16, 255 << 16};
    const auto abyIdx = ReadBytes(poTarget, 1);
    for (size_t i = 0; i < abyIdx.size(); ++i)
        EXPECT_EQ(abyIdx[i], VOXAFindNearestColor(8, anPal, aab[0][i],
                                                  aab[1][i], aab[2][i]))
            << i;
}

/* Mean absolute error per component, and the same over 4 x 4 block means
 * (what the eye sees of a dithered image). */
void QuantError(const std::vector<uint8_t> aab[3],
                const std::vector<uint8_t> aabOut[3], int nX, int nY,
                double *pdfPixel, double *pdfBlock)
{
    double dfPixel = 0, dfBlock = 0;
    int nBlocks = 0;
    for (int k = 0; k < 3; ++k)
    {
        for (size_t i = 0; i < aab[k].size(); ++i)
            dfPixel += std::abs(aab[k][i] - aabOut[k][i]);
        for (int by = 0; by + 4 <= nY; by += 4)
            for (int bx = 0; bx + 4 <= nX; bx += 4)
            {
                int nDiff = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x)
                        nDiff += aab[k][y * nX + x] - aabOut[k][y * nX + x];
                dfBlock += std::abs(nDiff) / 16.0;
                ++nBlocks;
            }
    }
    *pdfPixel = dfPixel / (3.0 * aab[0].size());
    *pdfBlock = dfBlock / nBlocks;
}

TEST(Dither, MeanErrorAgainstPillow)
{
    if (!voxatest::PythonHasModules("numpy PIL"))
        GTEST_SKIP() << "numpy or Pillow missing";
    const int nX = 96, nY = 80;
    std::vector<uint8_t> aab[3];
    DatasetHolder po = MakeRGB(nX, nY, aab);
    char szPath[] = "/tmp/voxa_quant_XXXXXX";
    const int fd = mkstemp(szPath);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream oOut(szPath, std::ios::binary);
        for (size_t i = 0; i < aab[0].size(); ++i)
            for (int k = 0; k < 3; ++k)
                oOut.put(static_cast<char>(aab[k][i]));
    }
    for (int nColors : {8, 16, 64})
    {
        // Pillow's quantize (median cut, each pixel to its nearest entry):
        // pixel and block errors.
        const std::string osScript =
            "import numpy as np\nfrom PIL import Image\n"
            "a = np.fromfile('" + std::string(szPath) +
            "', dtype=np.uint8).reshape(" + std::to_string(nY) + ", " +
            std::to_string(nX) + ", 3).astype(np.int32)\n"
            "q = Image.fromarray(a.astype(np.uint8), 'RGB').quantize(colors=" +
            std::to_string(nColors) +
            ").convert('RGB')\n"
            "d = a - np.asarray(q).astype(np.int32)\n"
            "blk = d.reshape(" + std::to_string(nY / 4) + ", 4, " +
            std::to_string(nX / 4) + ", 4, 3).mean(axis=(1, 3))\n"
            "print(np.abs(d).mean(), np.abs(blk).mean())\n";
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
        const QOXStringList aosTok(QSLTokenizeString(osOut.c_str()), TRUE);
        ASSERT_EQ(aosTok.size(), 2);
        const double dfPillowPixel = QOXAtof(aosTok[0]);
        const double dfPillowBlock = QOXAtof(aosTok[1]);

        struct Run
        {
            int nBits;
            bool bDither;
            bool bCheckPixel;  // else the block error is checked
        };
        // The public 5-bit forms (median cut and cube dithering), and the
        // 8-bit internal forms with and without dithering.
        const Run aRuns[] = {{5, true, false}, {8, true, false},
                             {8, false, true}};
        for (const Run &r : aRuns)
        {
            SCOPED_TRACE(std::to_string(nColors) + " colours, " +
                         std::to_string(r.nBits) + " bits, dither " +
                         std::to_string(r.bDither));
            ColorTable oCT;
            std::vector<uint8_t> abyWork(VOXA_MEDIAN_CUT_HASH_BYTES);
            DatasetHolder poIdx = MakeRaster(nX, nY, 1, VDT_Byte);
            if (r.nBits == 5)
            {
                ASSERT_EQ(VOXAComputeMedianCutPCT(Band(po, 1), Band(po, 2),
                                                  Band(po, 3), nullptr,
                                                  nColors, oCT.h, nullptr,
                                                  nullptr),
                          QE_None);
                ASSERT_EQ(VOXADitherRGB2PCT(Band(po, 1), Band(po, 2),
                                            Band(po, 3), Band(poIdx, 1), oCT.h,
                                            nullptr, nullptr),
                          QE_None);
            }
            else
            {
                // The same buffer serves both steps, as the tiled writers
                // use it.
                ASSERT_EQ(VOXAComputeMedianCutPCTInternal(
                              Band(po, 1), Band(po, 2), Band(po, 3),
                              aab[0].data(), aab[1].data(), aab[2].data(),
                              nullptr, nColors, 8, false, abyWork.data(),
                              oCT.h, nullptr, nullptr),
                          QE_None);
                ASSERT_EQ(VOXADitherRGB2PCTImpl(
                              Band(po, 1), Band(po, 2), Band(po, 3),
                              Band(poIdx, 1), oCT.h, 8,
                              reinterpret_cast<int16_t *>(abyWork.data()),
                              r.bDither, nullptr, nullptr),
                          QE_None);
            }
            const auto abyIdx = ReadBytes(poIdx, 1);
            std::vector<uint8_t> aabOut[3];
            for (int k = 0; k < 3; ++k)
                aabOut[k].resize(abyIdx.size());
            for (size_t i = 0; i < abyIdx.size(); ++i)
            {
                const VOXAColorEntry *ps = VOXAGetColorEntry(oCT.h, abyIdx[i]);
                ASSERT_NE(ps, nullptr);
                aabOut[0][i] = static_cast<uint8_t>(ps->component1);
                aabOut[1][i] = static_cast<uint8_t>(ps->component2);
                aabOut[2][i] = static_cast<uint8_t>(ps->component3);
            }
            double dfPixel = 0, dfBlock = 0;
            QuantError(aab, aabOut, nX, nY, &dfPixel, &dfBlock);
            if (r.bCheckPixel)
                EXPECT_LE(dfPixel, dfPillowPixel * 1.10)
                    << dfPixel << " vs Pillow " << dfPillowPixel;
            else
                EXPECT_LE(dfBlock, dfPillowBlock * 1.10)
                    << dfBlock << " vs Pillow " << dfPillowBlock;
        }
    }
    unlink(szPath);
}
