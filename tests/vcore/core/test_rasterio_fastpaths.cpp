// Whole-window transfers that move their bytes in one copy, and those whose
// layout forbids it: values, and the bytes of the buffer (or of memory)
// that the window does not cover, which must be left as they were.
#include "voxa_mem.h"
#include "voxa_priv.h"

#include "test_rasterband_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* A value of band b at (x, y) that differs in every byte position. */
uint8_t ByteAt(int b, int x, int y, int k)
{
    return static_cast<uint8_t>(31 * b + 7 * x + 13 * y + 101 * k + 1);
}

/* Where the bytes of a band's pixels lie in its memory. */
struct MemLayout
{
    int64_t nPixel;
    int64_t nLine;
};

/* Fills band b through its memory pointer, whatever its spacing. */
void FillBand(MEMRasterBand *poBand, int b, const MemLayout &l)
{
    const int nSize = VOXAGetDataTypeSizeBytes(poBand->GetRasterDataType());
    for (int y = 0; y < poBand->GetYSize(); ++y)
        for (int x = 0; x < poBand->GetXSize(); ++x)
            for (int k = 0; k < nSize; ++k)
                poBand->GetData()[y * l.nLine + x * l.nPixel + k] =
                    ByteAt(b, x, y, k);
}

/* Window reads and writes of a packed band whose buffer is laid out as its
 * memory: whole lines (one copy) and part lines (a copy per line), odd
 * sizes, each data type size. */
TEST(RasterIOFastPaths, PackedMEMBandWholeAndPartLines)
{
    constexpr int W = 13, H = 9;
    for (VOXADataType eType : {VDT_Byte, VDT_Int16, VDT_Float32, VDT_CFloat64})
    {
        SCOPED_TRACE(VOXAGetDataTypeName(eType));
        const int nSize = VOXAGetDataTypeSizeBytes(eType);
        std::unique_ptr<MEMDataset> poDS(
            MEMDataset::Create("", W, H, 1, eType, nullptr));
        auto poBand = static_cast<MEMRasterBand *>(poDS->GetRasterBand(1));
        const MemLayout oPacked{nSize, static_cast<int64_t>(nSize) * W};
        FillBand(poBand, 1, oPacked);

        struct Window
        {
            int nXOff, nYOff, nXSize, nYSize;
        };
        for (const Window &w : {Window{0, 0, W, H}, Window{0, 3, W, 5},
                                Window{0, 8, W, 1}, Window{2, 1, 11, 7},
                                Window{0, 0, 12, H}})
        {
            SCOPED_TRACE(std::to_string(w.nXOff) + "," +
                         std::to_string(w.nYOff) + " " +
                         std::to_string(w.nXSize) + "x" +
                         std::to_string(w.nYSize));
            const size_t nBytes =
                static_cast<size_t>(w.nXSize) * w.nYSize * nSize;
            // Guard bytes after the buffer.
            std::vector<uint8_t> aby(nBytes + 7, 0xEE);
            ASSERT_EQ(poBand->RasterIO(VF_Read, w.nXOff, w.nYOff, w.nXSize,
                                       w.nYSize, aby.data(), w.nXSize,
                                       w.nYSize, eType, 0, 0, nullptr),
                      QE_None);
            for (int y = 0; y < w.nYSize; ++y)
                for (int x = 0; x < w.nXSize; ++x)
                    for (int k = 0; k < nSize; ++k)
                        ASSERT_EQ(aby[(y * w.nXSize + x) * nSize + k],
                                  ByteAt(1, x + w.nXOff, y + w.nYOff, k))
                            << x << "," << y;
            for (size_t i = nBytes; i < aby.size(); ++i)
                EXPECT_EQ(aby[i], 0xEE);

            // Written back shifted by one byte value: the window changes,
            // nothing else does.
            for (size_t i = 0; i < nBytes; ++i)
                aby[i] = static_cast<uint8_t>(aby[i] + 1);
            ASSERT_EQ(poBand->RasterIO(VF_Write, w.nXOff, w.nYOff, w.nXSize,
                                       w.nYSize, aby.data(), w.nXSize,
                                       w.nYSize, eType, 0, 0, nullptr),
                      QE_None);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                {
                    const bool bIn = x >= w.nXOff && x < w.nXOff + w.nXSize &&
                                     y >= w.nYOff && y < w.nYOff + w.nYSize;
                    for (int k = 0; k < nSize; ++k)
                        ASSERT_EQ(poBand->GetData()[(y * W + x) * nSize + k],
                                  static_cast<uint8_t>(ByteAt(1, x, y, k) +
                                                       (bIn ? 1 : 0)))
                            << x << "," << y;
                }
            FillBand(poBand, 1, oPacked);
        }
    }
}

/* Spacings that match on both sides but leave gaps: between the values
 * (the other bands of pixel-interleaved memory) or after the lines
 * (padding). One copy would write the gaps of the buffer on a read, and
 * those of memory on a write. */
TEST(RasterIOFastPaths, MatchingSpacingsWithGapsLeaveTheGaps)
{
    constexpr int W = 7, H = 5;
    struct Layout
    {
        const char *pszName;
        int64_t nPixel;  // in bytes, for a UInt16 band
        int64_t nLine;
    };
    for (const Layout &l : {Layout{"interleaved", 6, 6 * W},
                            Layout{"padded lines", 2, 2 * W + 3},
                            Layout{"both", 4, 4 * W + 2}})
    {
        SCOPED_TRACE(l.pszName);
        std::vector<uint8_t> abyMem(static_cast<size_t>(l.nLine) * H, 0x77);
        // A band over the caller's memory.
        std::unique_ptr<MEMDataset> poDS(
            MEMDataset::Create("", W, H, 0, VDT_UInt16, nullptr));
        char szPtr[64] = {};
        QOXPrintPointer(szPtr, abyMem.data(), sizeof(szPtr));
        const std::string osPtr = std::string("DATAPOINTER=") + szPtr;
        const std::string osPixel =
            "PIXELOFFSET=" + std::to_string(l.nPixel);
        const std::string osLine = "LINEOFFSET=" + std::to_string(l.nLine);
        const char *const apszOptions[] = {osPtr.c_str(), osPixel.c_str(),
                                           osLine.c_str(), nullptr};
        ASSERT_EQ(poDS->AddBand(VDT_UInt16, apszOptions), QE_None);
        auto &oBand = *static_cast<MEMRasterBand *>(poDS->GetRasterBand(1));
        FillBand(&oBand, 2, MemLayout{l.nPixel, l.nLine});
        const std::vector<uint8_t> abyBefore = abyMem;

        std::vector<uint8_t> abyBuf(abyMem.size(), 0x55);
        ASSERT_EQ(oBand.RasterIO(VF_Read, 0, 0, W, H, abyBuf.data(), W, H,
                                 VDT_UInt16, l.nPixel, l.nLine, nullptr),
                  QE_None);
        for (size_t i = 0; i < abyBuf.size(); ++i)
        {
            const int64_t nInLine = static_cast<int64_t>(i) % l.nLine;
            const bool bValue = nInLine < W * l.nPixel && nInLine % l.nPixel < 2;
            EXPECT_EQ(abyBuf[i], bValue ? abyMem[i] : 0x55) << i;
        }

        // Writing a buffer whose gaps hold other bytes changes only the
        // values in memory.
        for (size_t i = 0; i < abyBuf.size(); ++i)
            abyBuf[i] = static_cast<uint8_t>(abyBuf[i] ^ 0x0F);
        ASSERT_EQ(oBand.RasterIO(VF_Write, 0, 0, W, H, abyBuf.data(), W, H,
                                 VDT_UInt16, l.nPixel, l.nLine, nullptr),
                  QE_None);
        for (size_t i = 0; i < abyMem.size(); ++i)
        {
            const int64_t nInLine = static_cast<int64_t>(i) % l.nLine;
            const bool bValue = nInLine < W * l.nPixel && nInLine % l.nPixel < 2;
            EXPECT_EQ(abyMem[i],
                      bValue ? static_cast<uint8_t>(abyBefore[i] ^ 0x0F)
                             : abyBefore[i])
                << i;
        }
    }
}

/* A pixel-interleaved dataset read into (and written from) a buffer
 * interleaved alike: the whole window in one copy, a part-width window line
 * by line, a buffer with padded lines line by line, and a conversion. */
TEST(RasterIOFastPaths, PixelInterleavedDatasetWindows)
{
    constexpr int W = 11, H = 6, B = 3;
    for (VOXADataType eType : {VDT_Byte, VDT_UInt16})
    {
        SCOPED_TRACE(VOXAGetDataTypeName(eType));
        const int nSize = VOXAGetDataTypeSizeBytes(eType);
        const char *const apszOptions[] = {"INTERLEAVE=PIXEL", nullptr};
        std::unique_ptr<MEMDataset> poDS(
            MEMDataset::Create("", W, H, B, eType, apszOptions));
        // Band b's values start b - 1 values into the shared memory.
        const MemLayout oInterleaved{static_cast<int64_t>(B) * nSize,
                                     static_cast<int64_t>(B) * nSize * W};
        for (int b = 1; b <= B; ++b)
            FillBand(static_cast<MEMRasterBand *>(poDS->GetRasterBand(b)), b,
                     oInterleaved);

        struct Case
        {
            int nXOff, nYOff, nXSize, nYSize;
            int nLinePad;
        };
        for (const Case &c : {Case{0, 0, W, H, 0}, Case{0, 2, W, 3, 0},
                              Case{1, 0, 9, H, 0}, Case{0, 0, W, H, 5}})
        {
            SCOPED_TRACE(std::to_string(c.nXOff) + "," +
                         std::to_string(c.nYOff) + " " +
                         std::to_string(c.nXSize) + "x" +
                         std::to_string(c.nYSize) + " pad " +
                         std::to_string(c.nLinePad));
            const int64_t nPixel = static_cast<int64_t>(B) * nSize;
            const int64_t nLine = nPixel * c.nXSize + c.nLinePad;
            std::vector<uint8_t> aby(static_cast<size_t>(nLine) * c.nYSize + 9,
                                     0xEE);
            ASSERT_EQ(poDS->RasterIO(VF_Read, c.nXOff, c.nYOff, c.nXSize,
                                     c.nYSize, aby.data(), c.nXSize, c.nYSize,
                                     eType, B, nullptr, nPixel, nLine, nSize,
                                     nullptr),
                      QE_None);
            for (size_t i = 0; i < aby.size(); ++i)
            {
                const int64_t y = static_cast<int64_t>(i) / nLine;
                const int64_t nInLine = static_cast<int64_t>(i) % nLine;
                if (y >= c.nYSize || nInLine >= nPixel * c.nXSize)
                {
                    EXPECT_EQ(aby[i], 0xEE) << i;
                    continue;
                }
                const int x = static_cast<int>(nInLine / nPixel);
                const int b = static_cast<int>(nInLine % nPixel) / nSize;
                const int k = static_cast<int>(nInLine % nSize);
                ASSERT_EQ(aby[i], ByteAt(b + 1, x + c.nXOff,
                                         static_cast<int>(y) + c.nYOff, k))
                    << i;
            }

            // Write back changed values, then read each band alone.
            for (size_t i = 0; i < aby.size(); ++i)
                aby[i] = static_cast<uint8_t>(aby[i] + 3);
            ASSERT_EQ(poDS->RasterIO(VF_Write, c.nXOff, c.nYOff, c.nXSize,
                                     c.nYSize, aby.data(), c.nXSize, c.nYSize,
                                     eType, B, nullptr, nPixel, nLine, nSize,
                                     nullptr),
                      QE_None);
            for (int b = 1; b <= B; ++b)
            {
                auto poBand =
                    static_cast<MEMRasterBand *>(poDS->GetRasterBand(b));
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                    {
                        const bool bIn = x >= c.nXOff &&
                                         x < c.nXOff + c.nXSize &&
                                         y >= c.nYOff && y < c.nYOff + c.nYSize;
                        for (int k = 0; k < nSize; ++k)
                            ASSERT_EQ(
                                poBand->GetData()[y * oInterleaved.nLine +
                                                  x * oInterleaved.nPixel + k],
                                static_cast<uint8_t>(ByteAt(b, x, y, k) +
                                                     (bIn ? 3 : 0)))
                                << b << " " << x << "," << y;
                    }
                FillBand(poBand, b, oInterleaved);
            }
        }

        // Converted on the way: no copy of bytes can do it.
        std::vector<float> af(static_cast<size_t>(W) * H * B);
        ASSERT_EQ(poDS->RasterIO(VF_Read, 0, 0, W, H, af.data(), W, H,
                                 VDT_Float32, B, nullptr, 4 * B, 4 * B * W, 4,
                                 nullptr),
                  QE_None);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int b = 0; b < B; ++b)
                {
                    double dfExpected = ByteAt(b + 1, x, y, 0);
                    if (nSize == 2)
                        dfExpected += 256.0 * ByteAt(b + 1, x, y, 1);
                    ASSERT_EQ(af[(y * W + x) * B + b], dfExpected);
                }
    }
}

/* The default transfer through whole-width blocks: the lines of a block
 * that the window covers go in one copy when nothing converts them. The
 * window starts and ends inside blocks, and the last block is partial. */
TEST(RasterIOFastPaths, WholeWidthBlocksCopyTheirLinesAtOnce)
{
    constexpr int W = 9, H = 15;
    raster1test::VecBand oBand(W, H, W, 4, VDT_Int16);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            oBand.SetPixel<int16_t>(x, y, static_cast<int16_t>(100 * y + x));

    for (int nYOff : {0, 2, 5})
    {
        const int nYSize = H - nYOff - (nYOff == 2 ? 3 : 0);
        SCOPED_TRACE("rows from " + std::to_string(nYOff) + ", " +
                     std::to_string(nYSize));
        std::vector<int16_t> an(static_cast<size_t>(W) * nYSize + 3, -1);
        ASSERT_EQ(oBand.RasterIO(VF_Read, 0, nYOff, W, nYSize, an.data(), W,
                                 nYSize, VDT_Int16, 0, 0, nullptr),
                  QE_None);
        for (int y = 0; y < nYSize; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(an[y * W + x], 100 * (y + nYOff) + x);
        for (size_t i = static_cast<size_t>(W) * nYSize; i < an.size(); ++i)
            EXPECT_EQ(an[i], -1);
    }

    // A write from row 2 to row 11: blocks 1 and 2 whole, 0 in part.
    std::vector<int16_t> an(static_cast<size_t>(W) * 10);
    for (size_t i = 0; i < an.size(); ++i)
        an[i] = static_cast<int16_t>(-static_cast<int>(i));
    ASSERT_EQ(oBand.RasterIO(VF_Write, 0, 2, W, 10, an.data(), W, 10,
                             VDT_Int16, 0, 0, nullptr),
              QE_None);
    ASSERT_EQ(oBand.FlushCache(false), QE_None);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            int16_t v;
            memcpy(&v, &oBand.m_abyFile[(y * W + x) * 2], 2);
            const int nExpected =
                y >= 2 && y < 12 ? -((y - 2) * W + x) : 100 * y + x;
            ASSERT_EQ(v, nExpected) << x << "," << y;
        }
}

}  // namespace
