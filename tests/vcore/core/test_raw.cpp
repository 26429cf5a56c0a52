// Raw-binary dataset and band: files laid out by numpy in every
// interleaving and both byte orders read identically and are written back
// byte for byte; line buffers shared by pixel-interleaved bands, direct
// I/O, short files, layouts and the layout checks.
#include "voxa_rawbinary.h"

#include "test_stats_support.h"
#include "voxa_colortable.h"
#include "voxa_test_support.h"

#include "qox_conv.h"
#include "qox_float.h"
#include "qox_vuq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using statstest::ConfigOverride;
using voxatest::ErrorCollector;

/* A band that shows its line buffer and direct-I/O decision. */
class TestRawBand : public RawRasterBand
{
  public:
    using RawRasterBand::RawRasterBand;
    using RawRasterBand::CanUseDirectIO;

    bool HasLineBuffer() const
    {
        return pLineBuffer != nullptr;
    }
    ptrdiff_t LineStartOffset() const
    {
        return static_cast<const uint8_t *>(pLineStart) -
               static_cast<const uint8_t *>(pLineBuffer);
    }
};

enum class Interleave
{
    BSQ,
    BIL,
    BIP
};

/* Bands over one file: nHeader bytes, then the pixels in the given
 * interleaving. The dataset owns the file handle. */
class TestRawDataset : public RawDataset
{
    VUQLFILE *m_fp = nullptr;

  public:
    TestRawDataset(const std::string &osPath, int nXSize, int nYSize,
                   int nBands, VOXADataType eType, Interleave eInterleave,
                   RawRasterBand::ByteOrder eOrder, VOXAAccess eAccessIn,
                   int nHeader = 0)
    {
        RasterInitialize(nXSize, nYSize);
        eAccess = eAccessIn;
        SetDescription(osPath.c_str());
        m_fp = VUQFOpenL(osPath.c_str(), eAccessIn == VA_Update ? "rb+" : "rb");
        EXPECT_NE(m_fp, nullptr) << osPath;
        const int nDT = VOXAGetDataTypeSizeBytes(eType);
        for (int iBand = 0; iBand < nBands; ++iBand)
        {
            uint64_t nOffset = nHeader;
            int nPixelOffset = nDT;
            int nLineOffset = nDT * nXSize;
            switch (eInterleave)
            {
                case Interleave::BSQ:
                    nOffset += static_cast<uint64_t>(iBand) * nDT * nXSize * nYSize;
                    break;
                case Interleave::BIL:
                    nOffset += static_cast<uint64_t>(iBand) * nDT * nXSize;
                    nLineOffset = nDT * nXSize * nBands;
                    break;
                case Interleave::BIP:
                    nOffset += static_cast<uint64_t>(iBand) * nDT;
                    nPixelOffset = nDT * nBands;
                    nLineOffset = nPixelOffset * nXSize;
                    break;
            }
            SetBand(iBand + 1,
                    new TestRawBand(this, iBand + 1, m_fp, nOffset, nPixelOffset,
                                    nLineOffset, eType, eOrder,
                                    RawRasterBand::OwnFP::No));
        }
        if (eInterleave == Interleave::BIP)
            SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");
    }
    ~TestRawDataset() override
    {
        FlushCache(true);
        if (m_fp != nullptr)
            VUQFCloseL(m_fp);
    }
    TestRawBand *Band(int i)
    {
        return static_cast<TestRawBand *>(GetRasterBand(i));
    }
};

void PutFile(const std::string &osPath, const std::vector<uint8_t> &aby)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    if (!aby.empty())
    {
        EXPECT_EQ(VUQFWriteL(aby.data(), 1, aby.size(), fp), aby.size());
    }
    VUQFCloseL(fp);
}

std::vector<uint8_t> GetFile(const std::string &osPath)
{
    vuq_l_offset nLength = 0;
    const unsigned char *p = VUQGetMemFileBuffer(osPath.c_str(), &nLength, FALSE);
    if (p == nullptr)
        return {};
    return std::vector<uint8_t>(p, p + nLength);
}

/* numpy lays out random bands in a file: a 7-byte header, then the pixels
 * in the case's interleaving and byte order; it also writes the bands
 * band-sequential in native order (the values to read), new values to
 * write, and the file as it must look once they are written. */
constexpr const char *PY_RAW = R"PY(
import sys, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(3)
W, H, B = 23, 9, 3
cases = [l.split() for l in open(d + '/cases.txt').read().splitlines() if l]
def draw(comp, cplx):
    dt = np.dtype(comp)
    shape = (B, H, W, 2) if cplx else (B, H, W)
    if dt.kind == 'f':
        return (rng.standard_normal(shape) * 1e4).astype(dt)
    info = np.iinfo(dt)
    return rng.integers(info.min, info.max, shape, endpoint=True, dtype=dt)
def layout(a, il, order):
    a = a.astype(a.dtype.newbyteorder('>' if order == 'BE' else '<'))
    if il == 'BIL':
        a = a.swapaxes(0, 1)
    elif il == 'BIP':
        a = np.moveaxis(a, 0, 2)
    return b'\xab' * 7 + np.ascontiguousarray(a).tobytes()
for name, comp, cplx, il, order in cases:
    a = draw(comp, cplx == '1')
    b = draw(comp, cplx == '1')
    a.tofile(d + '/' + name + '.ref')
    b.tofile(d + '/' + name + '.new')
    open(d + '/' + name + '.raw', 'wb').write(layout(a, il, order))
    open(d + '/' + name + '.exp', 'wb').write(layout(b, il, order))
)PY";

TEST(Raw, NumpyLayoutsReadAndWriteBack)
{
    numpytest::NumpyRun oPy;
    if (!oPy.Available())
        GTEST_SKIP() << "python3 with numpy is not available";
    const struct
    {
        VOXADataType eType;
        Interleave eInterleave;
        bool bBigEndian;
    } aoCases[] = {
        {VDT_Int16, Interleave::BSQ, false},   {VDT_Int16, Interleave::BSQ, true},
        {VDT_Int16, Interleave::BIL, false},   {VDT_Int16, Interleave::BIL, true},
        {VDT_Int16, Interleave::BIP, false},   {VDT_Int16, Interleave::BIP, true},
        {VDT_Byte, Interleave::BIP, true},     {VDT_UInt32, Interleave::BSQ, true},
        {VDT_Float32, Interleave::BIL, true},  {VDT_Float64, Interleave::BIP, true},
        {VDT_CInt16, Interleave::BIP, true},   {VDT_CFloat32, Interleave::BIL, true},
        {VDT_CFloat64, Interleave::BSQ, false}, {VDT_Int64, Interleave::BIP, true},
    };
    const char *apszIl[] = {"BSQ", "BIL", "BIP"};
    std::string osCases;
    for (size_t i = 0; i < std::size(aoCases); ++i)
    {
        const auto &c = aoCases[i];
        osCases += "r" + std::to_string(i) + " " + statstest::NumpyType(c.eType) +
                   " " + (VOXADataTypeIsComplex(c.eType) ? "1" : "0") + " " +
                   apszIl[static_cast<int>(c.eInterleave)] + " " +
                   (c.bBigEndian ? "BE" : "LE") + "\n";
    }
    oPy.Put("cases.txt", osCases.data(), osCases.size());
    ASSERT_TRUE(oPy.Run(PY_RAW)) << oPy.Stderr();

    constexpr int W = 23, H = 9, B = 3;
    for (size_t i = 0; i < std::size(aoCases); ++i)
    {
        const auto &c = aoCases[i];
        const std::string osName = "r" + std::to_string(i);
        const std::string osPath = "/vuqmem/rawtest/" + osName + ".raw";
        const auto eOrder = c.bBigEndian ? RawRasterBand::ByteOrder::BigEndian
                                         : RawRasterBand::ByteOrder::LittleEndian;
        const int nDT = VOXAGetDataTypeSizeBytes(c.eType);
        const auto abyRef = oPy.Get(osName + ".ref");
        const auto abyNew = oPy.Get(osName + ".new");
        ASSERT_EQ(abyRef.size(), static_cast<size_t>(W) * H * B * nDT);

        for (const char *pszOneBigRead : {"NO", "YES"})
        {
            SCOPED_TRACE(osName + " " + VOXAGetDataTypeName(c.eType) + " " +
                         apszIl[static_cast<int>(c.eInterleave)] +
                         (c.bBigEndian ? " BE" : " LE") + " direct " +
                         pszOneBigRead);
            ConfigOverride oDirect("VOXA_ONE_BIG_READ", pszOneBigRead);
            PutFile(osPath, oPy.Get(osName + ".raw"));
            {
                TestRawDataset oDS(osPath, W, H, B, c.eType, c.eInterleave,
                                   eOrder, VA_ReadOnly, 7);
                // All bands at once, band-sequential.
                std::vector<uint8_t> aby(abyRef.size());
                ASSERT_EQ(oDS.RasterIO(VF_Read, 0, 0, W, H, aby.data(), W, H,
                                       c.eType, B, nullptr, 0, 0, 0, nullptr),
                          QE_None);
                EXPECT_EQ(aby, abyRef);
                // A window of one band, line by line through the blocks.
                std::vector<uint8_t> abyWin(static_cast<size_t>(5) * 4 * nDT);
                ASSERT_EQ(oDS.Band(2)->RasterIO(VF_Read, 3, 2, 5, 4,
                                                abyWin.data(), 5, 4, c.eType, 0,
                                                0, nullptr),
                          QE_None);
                for (int y = 0; y < 4; ++y)
                    EXPECT_EQ(memcmp(&abyWin[static_cast<size_t>(y) * 5 * nDT],
                                     &abyRef[((static_cast<size_t>(1) * H + 2 + y) *
                                                  W +
                                              3) *
                                             nDT],
                                     static_cast<size_t>(5) * nDT),
                              0)
                        << y;
            }
            {
                TestRawDataset oDS(osPath, W, H, B, c.eType, c.eInterleave,
                                   eOrder, VA_Update, 7);
                std::vector<uint8_t> aby(abyNew);
                ASSERT_EQ(oDS.RasterIO(VF_Write, 0, 0, W, H, aby.data(), W, H,
                                       c.eType, B, nullptr, 0, 0, 0, nullptr),
                          QE_None);
                // The caller's buffer comes back unchanged.
                EXPECT_EQ(aby, abyNew);
            }
            EXPECT_EQ(GetFile(osPath), oPy.Get(osName + ".exp"));
            VUQUnlink(osPath.c_str());
        }
    }
}

/* A file of nBands Int16 bands with the value 100 * band + 10 * line + x
 * (x < 10), big-endian, pixel-interleaved. */
std::vector<uint8_t> MakeBigEndianBIP(int nXSize, int nYSize, int nBands)
{
    std::vector<uint8_t> aby;
    for (int y = 0; y < nYSize; ++y)
        for (int x = 0; x < nXSize; ++x)
            for (int b = 1; b <= nBands; ++b)
            {
                const int16_t n = static_cast<int16_t>(100 * b + 10 * y + x);
                aby.push_back(static_cast<uint8_t>((n >> 8) & 0xff));
                aby.push_back(static_cast<uint8_t>(n & 0xff));
            }
    return aby;
}

int16_t ReadPixel(VOXARasterBand *poBand, int x, int y)
{
    int16_t n = 0;
    EXPECT_EQ(poBand->RasterIO(VF_Read, x, y, 1, 1, &n, 1, 1, VDT_Int16, 0, 0,
                               nullptr),
              QE_None);
    return n;
}

TEST(Raw, BigEndianBlocksAndFlush)
{
    const std::string osPath = "/vuqmem/rawtest/be.raw";
    PutFile(osPath, MakeBigEndianBIP(8, 6, 1));
    {
        TestRawDataset oDS(osPath, 8, 6, 1, VDT_Int16, Interleave::BSQ,
                           RawRasterBand::ByteOrder::BigEndian, VA_Update);
        TestRawBand *poBand = oDS.Band(1);
        EXPECT_EQ(ReadPixel(poBand, 3, 2), 123);
        std::vector<int16_t> an(8);
        for (int x = 0; x < 8; ++x)
            an[static_cast<size_t>(x)] = static_cast<int16_t>(-1000 - x);
        ASSERT_EQ(poBand->WriteBlock(0, 2, an.data()), QE_None);
        ASSERT_EQ(poBand->FlushCache(false), QE_None);
        // The line buffer is still in host order after the flush.
        std::vector<int16_t> anBack(8);
        ASSERT_EQ(poBand->ReadBlock(0, 2, anBack.data()), QE_None);
        EXPECT_EQ(anBack, an);
        ASSERT_EQ(poBand->ReadBlock(0, 2, anBack.data()), QE_None);
        EXPECT_EQ(anBack, an);
    }
    const auto aby = GetFile(osPath);
    EXPECT_EQ(aby[2 * 8 * 2 + 2 * 3], 0xfc);  // -1003 = 0xfc15, big-endian
    EXPECT_EQ(aby[2 * 8 * 2 + 2 * 3 + 1], 0x15);
    {
        TestRawDataset oDS(osPath, 8, 6, 1, VDT_Int16, Interleave::BSQ,
                           RawRasterBand::ByteOrder::BigEndian, VA_ReadOnly);
        EXPECT_EQ(ReadPixel(oDS.Band(1), 3, 2), -1003);
        EXPECT_EQ(ReadPixel(oDS.Band(1), 3, 3), 133);
    }
    VUQUnlink(osPath.c_str());
}

TEST(Raw, PixelInterleavedBandsShareOneLine)
{
    const std::string osPath = "/vuqmem/rawtest/bip.raw";
    PutFile(osPath, MakeBigEndianBIP(10, 9, 3));
    {
        TestRawDataset oDS(osPath, 10, 9, 3, VDT_Int16, Interleave::BIP,
                           RawRasterBand::ByteOrder::BigEndian, VA_Update);
        EXPECT_TRUE(oDS.Band(1)->HasLineBuffer());
        EXPECT_FALSE(oDS.Band(2)->HasLineBuffer());
        EXPECT_FALSE(oDS.Band(3)->HasLineBuffer());

        EXPECT_EQ(ReadPixel(oDS.Band(2), 4, 7), 274);
        for (int b : {1, 3})
        {
            VOXARasterBlock *poBlock = oDS.Band(b)->TryGetLockedBlockRef(0, 7);
            ASSERT_NE(poBlock, nullptr) << b;
            EXPECT_EQ(static_cast<int16_t *>(poBlock->GetDataRef())[4],
                      100 * b + 74);
            poBlock->DropLock();
        }
        EXPECT_EQ(oDS.Band(1)->TryGetLockedBlockRef(0, 6), nullptr);

        // Bands 1 and 2 of line 4 wait in the cache; band 3's block makes
        // the line complete, and it is written once with all three.
        std::vector<int16_t> an(10);
        for (int b = 1; b <= 2; ++b)
        {
            for (int x = 0; x < 10; ++x)
                an[static_cast<size_t>(x)] = static_cast<int16_t>(-b * 100 - x);
            ASSERT_EQ(oDS.Band(b)->RasterIO(VF_Write, 0, 4, 10, 1, an.data(),
                                            10, 1, VDT_Int16, 0, 0, nullptr),
                      QE_None);
        }
        const auto abyBefore = GetFile(osPath);
        EXPECT_EQ(abyBefore, MakeBigEndianBIP(10, 9, 3));
        for (int x = 0; x < 10; ++x)
            an[static_cast<size_t>(x)] = static_cast<int16_t>(-300 - x);
        ASSERT_EQ(oDS.Band(3)->WriteBlock(0, 4, an.data()), QE_None);
        const auto abyAfter = GetFile(osPath);
        const size_t nLine4 = static_cast<size_t>(4) * 10 * 3 * 2;
        for (int x = 0; x < 10; ++x)
            for (int b = 1; b <= 3; ++b)
            {
                const size_t i = nLine4 + (static_cast<size_t>(x) * 3 + b - 1) * 2;
                const int16_t n = static_cast<int16_t>((abyAfter[i] << 8) |
                                                       abyAfter[i + 1]);
                EXPECT_EQ(n, -b * 100 - x) << x << "," << b;
            }
        for (int b : {1, 2})
        {
            VOXARasterBlock *poBlock = oDS.Band(b)->TryGetLockedBlockRef(0, 4);
            ASSERT_NE(poBlock, nullptr);
            EXPECT_FALSE(poBlock->GetDirty());
            poBlock->DropLock();
        }

        // A single band's change is kept until a flush, without losing the
        // other bands of the line.
        an.assign(10, 7);
        ASSERT_EQ(oDS.Band(2)->WriteBlock(0, 8, an.data()), QE_None);
        oDS.FlushCache(false);
    }
    const auto aby = GetFile(osPath);
    const size_t nLine8 = static_cast<size_t>(8) * 10 * 3 * 2;
    EXPECT_EQ(aby[nLine8 + 2 * 1 + 1], 7);        // band 2, x = 0
    EXPECT_EQ(aby[nLine8 + 2 * 0 + 1], 180);  // band 1 kept
    EXPECT_EQ(aby[nLine8 + 2 * 2 + 1], 124);      // band 3 kept (380 = 0x17c)
    VUQUnlink(osPath.c_str());
}

TEST(Raw, NegativePixelOffsetAndDirectIO)
{
    // A line stored right to left.
    const std::string osPath = "/vuqmem/rawtest/neg.raw";
    std::vector<uint8_t> aby;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            aby.push_back(static_cast<uint8_t>(10 * y + (4 - x)));
    PutFile(osPath, aby);
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    {
        TestRawBand oBand(fp, 4, -1, 5, VDT_Byte, TRUE, 5, 3,
                          RawRasterBand::OwnFP::No);
        EXPECT_EQ(oBand.LineStartOffset(), 4);
        ConfigOverride oDirect("VOXA_ONE_BIG_READ", "YES");
        EXPECT_FALSE(oBand.CanUseDirectIO(0, 0, 5, 3, VDT_Byte, nullptr));
        uint8_t abyLine[5];
        ASSERT_EQ(oBand.RasterIO(VF_Read, 0, 1, 5, 1, abyLine, 5, 1, VDT_Byte, 0,
                                 0, nullptr),
                  QE_None);
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(abyLine[x], 10 + x);
    }
    VUQFCloseL(fp);

    // The rules of direct I/O on a 30,000-pixel line.
    PutFile(osPath, std::vector<uint8_t>(30000 * 2, 3));
    fp = VUQFOpenL(osPath.c_str(), "rb");
    {
        TestRawBand oNarrow(fp, 0, 1, 30000, VDT_Byte, TRUE, 30000, 2,
                            RawRasterBand::OwnFP::No);
        EXPECT_FALSE(oNarrow.CanUseDirectIO(0, 0, 100, 1, VDT_Byte, nullptr));
        {
            ConfigOverride oDirect("VOXA_ONE_BIG_READ", "YES");
            EXPECT_TRUE(oNarrow.CanUseDirectIO(0, 0, 100, 1, VDT_Byte, nullptr));
            VOXARasterIOExtraArg sArg;
            INIT_RASTERIO_EXTRA_ARG(sArg);
            sArg.eResampling = VRIO_Bilinear;
            EXPECT_FALSE(oNarrow.CanUseDirectIO(0, 0, 100, 1, VDT_Byte, &sArg));
        }
        // Lines of 59,999 bytes: narrow windows go direct, wide ones do not
        TestRawBand oWide(fp, 0, 2, 60000, VDT_Byte, TRUE, 30000, 1,
                          RawRasterBand::OwnFP::No);
        // (59,999 / 2 / 5 * 2 = 11,998 pixels at most).
        EXPECT_TRUE(oWide.CanUseDirectIO(0, 0, 11998, 1, VDT_Byte, nullptr));
        EXPECT_FALSE(oWide.CanUseDirectIO(0, 0, 11999, 1, VDT_Byte, nullptr));
        {
            ConfigOverride oDirect("VOXA_ONE_BIG_READ", "NO");
            EXPECT_FALSE(oWide.CanUseDirectIO(0, 0, 10, 1, VDT_Byte, nullptr));
        }
        // Once the line is cached, the cache serves it.
        uint8_t ab[10];
        {
            ConfigOverride oDirect("VOXA_ONE_BIG_READ", "NO");
            ASSERT_EQ(oWide.RasterIO(VF_Read, 0, 0, 10, 1, ab, 10, 1, VDT_Byte,
                                     0, 0, nullptr),
                      QE_None);
        }
        EXPECT_FALSE(oWide.CanUseDirectIO(0, 0, 10, 1, VDT_Byte, nullptr));
    }
    VUQFCloseL(fp);
    VUQUnlink(osPath.c_str());
}

TEST(Raw, DirectIOAgreesWithTheCache)
{
    // 60,000-byte lines of UInt16, big-endian: narrow windows go direct.
    constexpr int W = 30000, H = 4;
    std::vector<uint8_t> aby(static_cast<size_t>(W) * H * 2);
    for (size_t i = 0; i < aby.size() / 2; ++i)
    {
        aby[2 * i] = static_cast<uint8_t>(i >> 8);
        aby[2 * i + 1] = static_cast<uint8_t>(i);
    }
    const std::string osPath = "/vuqmem/rawtest/direct.raw";
    PutFile(osPath, aby);
    TestRawDataset oDS(osPath, W, H, 1, VDT_UInt16, Interleave::BSQ,
                       RawRasterBand::ByteOrder::BigEndian, VA_Update);
    TestRawBand *poBand = oDS.Band(1);
    ASSERT_TRUE(poBand->CanUseDirectIO(100, 0, 50, 4, VDT_UInt16, nullptr));
    ErrorCollector oErrors;
    {
        ConfigOverride oDebug("QOX_DEBUG", "ON");
        std::vector<uint16_t> an(50 * 4);
        ASSERT_EQ(poBand->RasterIO(VF_Read, 100, 0, 50, 4, an.data(), 50, 4,
                                   VDT_UInt16, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(an[0], 100);
        EXPECT_EQ(an[50 + 3], static_cast<uint16_t>(W + 103));
        // Subsampled into a smaller buffer, converted to another type.
        std::vector<int32_t> an32(25 * 2);
        ASSERT_EQ(poBand->RasterIO(VF_Read, 100, 0, 50, 4, an32.data(), 25, 2,
                                   VDT_Int32, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(an32[1], 102);
        EXPECT_EQ(an32[25], (2 * W + 100) & 0xffff);
        EXPECT_TRUE(voxatest::Contains(oErrors.Debug("RAW"),
                                       "Using direct IO implementation"));

        // A block changed in the cache is seen by a direct read...
        std::vector<uint16_t> anLine(W, 7);
        ASSERT_EQ(poBand->RasterIO(VF_Write, 0, 1, W, 1, anLine.data(), W, 1,
                                   VDT_UInt16, 0, 0, nullptr),
                  QE_None);
        ASSERT_EQ(poBand->RasterIO(VF_Read, 100, 0, 50, 4, an.data(), 50, 4,
                                   VDT_UInt16, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(an[50], 7);
        // ...and a direct write by a later cached read.
        std::vector<uint16_t> anSmall(50 * 4, 9);
        ASSERT_EQ(poBand->RasterIO(VF_Write, 100, 0, 50, 4, anSmall.data(), 50,
                                   4, VDT_UInt16, 0, 0, nullptr),
                  QE_None);
        ConfigOverride oCached("VOXA_ONE_BIG_READ", "NO");
        EXPECT_EQ(ReadPixel(poBand, 120, 1), 9);
        EXPECT_EQ(ReadPixel(poBand, 99, 1), 7);
    }
    oDS.FlushCache(false);
    const auto abyFile = GetFile(osPath);
    EXPECT_EQ(abyFile[(static_cast<size_t>(W) + 120) * 2 + 1], 9);
    EXPECT_EQ(abyFile[(static_cast<size_t>(W) + 99) * 2 + 1], 7);
    EXPECT_EQ(abyFile[(static_cast<size_t>(3) * W + 150) * 2 + 1],
              static_cast<uint8_t>(3 * W + 150));
}

TEST(Raw, ShortFiles)
{
    const std::string osPath = "/vuqmem/rawtest/short.raw";
    // Ten lines of 8 bytes, cut inside line 9.
    PutFile(osPath, std::vector<uint8_t>(8 * 9 + 3, 5));
    {
        TestRawDataset oDS(osPath, 8, 10, 1, VDT_Byte, Interleave::BSQ,
                           RawRasterBand::ByteOrder::LittleEndian, VA_ReadOnly);
        ErrorCollector oErrors;
        uint8_t ab[8];
        EXPECT_EQ(oDS.Band(1)->ReadBlock(0, 8, ab), QE_None);
        EXPECT_EQ(oDS.Band(1)->ReadBlock(0, 9, ab), QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_FileAccess,
                                osPath + ", band 1: Failed to read scanline 9."));
    }
    {
        TestRawDataset oDS(osPath, 8, 10, 1, VDT_Byte, Interleave::BSQ,
                           RawRasterBand::ByteOrder::LittleEndian, VA_ReadOnly);
        oDS.SetMetadataItem("BYTE_ORDER", "0", "ENVI");
        uint8_t ab[8];
        ASSERT_EQ(oDS.Band(1)->ReadBlock(0, 9, ab), QE_None);
        EXPECT_EQ(ab[2], 5);
        EXPECT_EQ(ab[3], 0);
    }
    {
        // In update mode the missing part reads as zeros too.
        TestRawDataset oDS(osPath, 8, 10, 1, VDT_Byte, Interleave::BSQ,
                           RawRasterBand::ByteOrder::LittleEndian, VA_Update);
        uint8_t ab[8];
        ASSERT_EQ(oDS.Band(1)->ReadBlock(0, 9, ab), QE_None);
        EXPECT_EQ(ab[7], 0);
    }
    VUQUnlink(osPath.c_str());
}

TEST(Raw, VaxFloats)
{
    const std::string osPath = "/vuqmem/rawtest/vax.raw";
    const float afValues[4] = {1.5f, -2.25f, 1000.0f, 0.125f};
    std::vector<uint8_t> aby(16);
    for (int i = 0; i < 4; ++i)
    {
        memcpy(&aby[static_cast<size_t>(i) * 4], &afValues[i], 4);
        QOXIEEEToVaxFloat(&aby[static_cast<size_t>(i) * 4]);
    }
    PutFile(osPath, aby);
    {
        TestRawDataset oDS(osPath, 2, 2, 1, VDT_Float32, Interleave::BSQ,
                           RawRasterBand::ByteOrder::Vax, VA_Update);
        float af[4];
        ASSERT_EQ(oDS.GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 2, 2, af, 2, 2,
                                                 VDT_Float32, 0, 0, nullptr),
                  QE_None);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(af[i], afValues[i]);
        af[3] = 64.5f;
        ASSERT_EQ(oDS.GetRasterBand(1)->RasterIO(VF_Write, 0, 1, 2, 1, af + 2, 2,
                                                 1, VDT_Float32, 0, 0, nullptr),
                  QE_None);
        RawDataset::RawBinaryLayout sLayout;
        EXPECT_FALSE(oDS.GetRawBinaryLayout(sLayout));
    }
    auto abyFile = GetFile(osPath);
    QOXVaxToIEEEFloat(&abyFile[12]);
    float f = 0;
    memcpy(&f, &abyFile[12], 4);
    EXPECT_EQ(f, 64.5f);
    VUQUnlink(osPath.c_str());
}

TEST(Raw, Layouts)
{
    const std::string osPath = "/vuqmem/rawtest/layout.raw";
    PutFile(osPath, std::vector<uint8_t>(10 * 4 * 3 * 2, 0));
    const struct
    {
        Interleave eIl;
        RawDataset::RawBinaryLayout::Interleaving eExpected;
        int64_t nPixelOffset;
        int64_t nLineOffset;
        int64_t nBandOffset;
    } aoCases[] = {
        {Interleave::BIP, RawDataset::RawBinaryLayout::Interleaving::BIP, 6, 60, 2},
        {Interleave::BIL, RawDataset::RawBinaryLayout::Interleaving::BIL, 2, 60, 20},
        {Interleave::BSQ, RawDataset::RawBinaryLayout::Interleaving::BSQ, 2, 20, 80},
    };
    for (const auto &c : aoCases)
    {
        TestRawDataset oDS(osPath, 10, 4, 3, VDT_UInt16, c.eIl,
                           RawRasterBand::ByteOrder::BigEndian, VA_ReadOnly, 5);
        RawDataset::RawBinaryLayout sLayout;
        ASSERT_TRUE(oDS.GetRawBinaryLayout(sLayout));
        EXPECT_EQ(sLayout.eInterleaving, c.eExpected);
        EXPECT_EQ(sLayout.eDataType, VDT_UInt16);
        EXPECT_FALSE(sLayout.bLittleEndianOrder);
        EXPECT_EQ(sLayout.nImageOffset, 5);
        EXPECT_EQ(sLayout.nPixelOffset, c.nPixelOffset);
        EXPECT_EQ(sLayout.nLineOffset, c.nLineOffset);
        EXPECT_EQ(sLayout.nBandOffset, c.nBandOffset);
    }
    {
        TestRawDataset oDS(osPath, 10, 4, 1, VDT_Byte, Interleave::BSQ,
                           RawRasterBand::ByteOrder::LittleEndian, VA_ReadOnly);
        RawDataset::RawBinaryLayout sLayout;
        ASSERT_TRUE(oDS.GetRawBinaryLayout(sLayout));
        EXPECT_EQ(sLayout.eInterleaving,
                  RawDataset::RawBinaryLayout::Interleaving::UNKNOWN);
        EXPECT_TRUE(sLayout.bLittleEndianOrder);
    }
    VUQUnlink(osPath.c_str());
}

TEST(Raw, InconsistentOffsetsAndFloatingBand)
{
    PutFile("/vuqmem/rawtest/tiny.raw", {});
    VUQLFILE *fp = VUQFOpenL("/vuqmem/rawtest/tiny.raw", "rb+");
    ASSERT_NE(fp, nullptr);
    {
        ErrorCollector oErrors;
        // Line 9 would lie before the start of the file.
        TestRawBand oBand(fp, 10, 1, -4, VDT_Byte, TRUE, 4, 10,
                          RawRasterBand::OwnFP::No);
        EXPECT_FALSE(oBand.HasLineBuffer());
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Messages(QE_Failure),
            "Inconsistent nLineOffset, nRasterYSize and nImgOffset"));
        uint8_t ab[4];
        EXPECT_EQ(oBand.ReadBlock(0, 0, ab), QE_Failure);

        TestRawBand oBand2(fp, 2, -4, 4, VDT_Byte, TRUE, 4, 1,
                           RawRasterBand::OwnFP::No);
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Messages(QE_Failure),
            "Inconsistent nPixelOffset, nRasterXSize and nImgOffset"));

        TestRawBand oBand3(fp, UINT64_C(1) << 63, 1, 4, VDT_Byte, TRUE, 4, 1,
                           RawRasterBand::OwnFP::No);
        EXPECT_TRUE(voxatest::Contains(oErrors.Messages(QE_Failure),
                                       "Too big largest offset"));
    }
    {
        // A band without dataset writes and reads an in-memory file.
        TestRawBand oBand(fp, 0, 2, 8, VDT_Int16, FALSE, 4, 3,
                          RawRasterBand::OwnFP::No);
        EXPECT_EQ(oBand.GetBand(), 1);
        EXPECT_EQ(oBand.GetByteOrder(), RawRasterBand::ByteOrder::BigEndian);
        int16_t an[4] = {1, -2, 300, 4};
        ASSERT_EQ(oBand.WriteBlock(0, 2, an), QE_None);
        int16_t anBack[4] = {};
        ASSERT_EQ(oBand.ReadBlock(0, 0, anBack), QE_None);  // beyond the end: 0
        EXPECT_EQ(anBack[0], 0);
        ASSERT_EQ(oBand.ReadBlock(0, 2, anBack), QE_None);
        EXPECT_EQ(anBack[2], 300);
        ASSERT_EQ(oBand.FlushCache(false), QE_None);
    }
    VUQFCloseL(fp);
    const auto aby = GetFile("/vuqmem/rawtest/tiny.raw");
    ASSERT_EQ(aby.size(), 24u);
    EXPECT_EQ(aby[16 + 4], 0x01);  // 300 = 0x012c, big-endian
    EXPECT_EQ(aby[16 + 5], 0x2c);
    VUQUnlink("/vuqmem/rawtest/tiny.raw");
}

TEST(Raw, BandProperties)
{
    const std::string osPath = "/vuqmem/rawtest/props.raw";
    PutFile(osPath, std::vector<uint8_t>(4, 0));
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    auto poBand = std::make_unique<TestRawBand>(fp, 0, 1, 2, VDT_Byte, TRUE, 2,
                                                2, RawRasterBand::OwnFP::Yes);
    EXPECT_EQ(poBand->GetOwnsFP(), TRUE);
    EXPECT_EQ(poBand->GetColorTable(), nullptr);
    VOXAColorTable oCT;
    VOXAColorEntry e = {1, 2, 3, 255};
    oCT.SetColorEntry(0, &e);
    EXPECT_EQ(poBand->SetColorTable(&oCT), QE_None);
    ASSERT_NE(poBand->GetColorTable(), nullptr);
    EXPECT_NE(poBand->GetColorTable(), &oCT);
    EXPECT_TRUE(poBand->GetColorTable()->IsSame(&oCT));
    EXPECT_EQ(poBand->SetColorTable(nullptr), QE_None);
    EXPECT_EQ(poBand->GetColorTable(), nullptr);
    EXPECT_EQ(poBand->SetColorInterpretation(VCI_PaletteIndex), QE_None);
    EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
    char *apszNames[] = {const_cast<char *>("a"), const_cast<char *>("b"),
                         nullptr};
    EXPECT_EQ(poBand->SetCategoryNames(apszNames), QE_None);
    EXPECT_EQ(QSLCount(poBand->GetCategoryNames()), 2);
    EXPECT_STREQ(poBand->GetCategoryNames()[1], "b");
    // The band closes the file it owns.
    poBand.reset();
    VUQUnlink(osPath.c_str());
}

TEST(Raw, CheckMemoryUsage)
{
    const std::string osPath = "/vuqmem/rawtest/check.raw";
    PutFile(osPath, std::vector<uint8_t>(100, 0));
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    {
        ErrorCollector oErrors;
        // 11 bands of 10 x 10 bytes need 1,000 bytes of file... at least half.
        EXPECT_FALSE(RAWDatasetCheckMemoryUsage(10, 10, 11, 1, 1, 10, 0, 90, fp));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "Image file is too small"));
        {
            ConfigOverride oNoCheck("RAW_CHECK_FILE_SIZE", "NO");
            EXPECT_TRUE(RAWDatasetCheckMemoryUsage(10, 10, 11, 1, 1, 10, 0, 90, fp));
        }
        // Few small bands: no file check unless asked for.
        EXPECT_TRUE(RAWDatasetCheckMemoryUsage(10, 100, 2, 1, 1, 10, 0, 1000, fp));
        {
            ConfigOverride oCheck("RAW_CHECK_FILE_SIZE", "YES");
            EXPECT_FALSE(
                RAWDatasetCheckMemoryUsage(10, 100, 2, 1, 1, 10, 0, 1000, fp));
        }
        // An expected size beyond 64 bits.
        EXPECT_FALSE(RAWDatasetCheckMemoryUsage(10, 10, 11, 1, 1, 10, 0,
                                                UINT64_C(1) << 62, fp));
    }
    {
        ErrorCollector oErrors;
        ConfigOverride oNoCheck("RAW_CHECK_FILE_SIZE", "NO");
        // 2000 MB of line buffers: 1000 bands of 2 MB lines.
        EXPECT_FALSE(RAWDatasetCheckMemoryUsage(1048576, 1, 1000, 2, 2, 2097152,
                                                0, 0, fp));
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_NoMemory,
            "2000 MB of RAM would be needed to open the dataset. If you are "
            "comfortable with this, you can set the RAW_MEM_ALLOC_LIMIT_MB "
            "configuration option to that value or above"));
        ConfigOverride oLimit("RAW_MEM_ALLOC_LIMIT_MB", "2000");
        EXPECT_TRUE(RAWDatasetCheckMemoryUsage(1048576, 1, 1000, 2, 2, 2097152,
                                               0, 0, fp));
        // One line shared by pixel-interleaved bands counts once.
        EXPECT_TRUE(RAWDatasetCheckMemoryUsage(1048576, 1, 1000, 2, 2000,
                                               2097152000, 0, 0, fp));
    }
    VUQFCloseL(fp);
    VUQUnlink(osPath.c_str());
}

}  // namespace
