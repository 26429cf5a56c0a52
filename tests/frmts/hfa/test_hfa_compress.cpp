// Run-length coding of HFA blocks: round trips of random and structured
// blocks of every codable pixel type, the byte format, blocks that do not
// pay, and damaged coded blocks.
#include "hfa_test_util.h"

#include <random>

using namespace hfatest;

namespace
{

/* The coded block as the band writer lays it out. */
std::vector<uint8_t> CodeBlock(HFACompress &oCompress)
{
    std::vector<uint8_t> aby(13);
    HFAPutU32(aby.data(), oCompress.GetMin());
    HFAPutU32(aby.data() + 4, oCompress.GetNumRuns());
    HFAPutU32(aby.data() + 8, 13 + oCompress.GetCountSize());
    aby[12] = oCompress.GetNumBits();
    aby.insert(aby.end(), oCompress.GetCounts(),
               oCompress.GetCounts() + oCompress.GetCountSize());
    aby.insert(aby.end(), oCompress.GetValues(),
               oCompress.GetValues() + oCompress.GetValueSize());
    return aby;
}

/* A block of nPixels pixels of eType: runs of random lengths (bRuns) or
 * pure noise over nRange values. */
std::vector<uint8_t> MakeBlock(EPTType eType, int nPixels, bool bRuns,
                               uint32_t nRange, std::mt19937 &oRng)
{
    const int nBits = HFAGetDataTypeBits(eType);
    std::vector<uint8_t> aby((static_cast<size_t>(nPixels) * nBits + 7) / 8,
                             0);
    uint32_t nValue = 0;
    int nLeft = 0;
    for (int i = 0; i < nPixels; ++i)
    {
        if (!bRuns || nLeft == 0)
        {
            nValue = nRange ? oRng() % nRange : oRng();
            nLeft = 1 + static_cast<int>(oRng() % 300);
        }
        nLeft--;
        switch (nBits)
        {
            case 1:
            case 2:
            case 4:
            {
                const uint32_t nMask = (1u << nBits) - 1;
                const size_t nBit = static_cast<size_t>(i) * nBits;
                aby[nBit / 8] |=
                    static_cast<uint8_t>((nValue & nMask) << (nBit % 8));
                break;
            }
            case 8:
                aby[i] = static_cast<uint8_t>(nValue);
                break;
            case 16:
                HFAPutU16(aby.data() + 2 * i, static_cast<uint16_t>(nValue));
                break;
            default:
                HFAPutU32(aby.data() + 4 * i, nValue);
                break;
        }
    }
    return aby;
}

TEST(HFACompress, RoundTripsEveryCodableType)
{
    std::mt19937 oRng(83);
    const EPTType aeTypes[] = {EPT_u1,  EPT_u2,  EPT_u4,  EPT_u8, EPT_s8,
                               EPT_u16, EPT_s16, EPT_u32, EPT_s32, EPT_f32};
    struct
    {
        bool bRuns;
        uint32_t nRange;
        int nPixels;
    } asShapes[] = {
        {true, 3, 64 * 64},      {true, 250, 64 * 64},
        {true, 60000, 64 * 64},  {true, 0, 64 * 64},
        {false, 2, 64 * 64},     {false, 0, 64 * 64},
        {true, 5, 1},            {true, 255, 512 * 512},
    };
    for (EPTType eType : aeTypes)
    {
        for (const auto &sShape : asShapes)
        {
            SCOPED_TRACE(std::string(HFAGetDataTypeName(eType)) + " runs=" +
                         std::to_string(sShape.bRuns) + " range=" +
                         std::to_string(sShape.nRange) + " pixels=" +
                         std::to_string(sShape.nPixels));
            const std::vector<uint8_t> abyIn =
                MakeBlock(eType, sShape.nPixels, sShape.bRuns, sShape.nRange,
                          oRng);
            HFACompress oCompress(abyIn.data(),
                                  static_cast<uint32_t>(abyIn.size()), eType);
            ASSERT_TRUE(oCompress.IsValid());
            if (!oCompress.Compress())
            {
                /* Declining is only right when coding would not shrink. */
                continue;
            }
            const std::vector<uint8_t> abyCoded = CodeBlock(oCompress);
            EXPECT_LT(abyCoded.size(), abyIn.size());
            std::vector<uint8_t> abyOut(abyIn.size(), 0xCD);
            ASSERT_EQ(HFADecompressBlock(abyCoded.data(),
                                         static_cast<int>(abyCoded.size()),
                                         abyOut.data(), sShape.nPixels,
                                         eType),
                      QE_None);
            EXPECT_EQ(abyOut, abyIn);
        }
    }
}

TEST(HFACompress, NoiseIsDeclined)
{
    std::mt19937 oRng(7);
    for (EPTType eType : {EPT_u8, EPT_u16, EPT_u32, EPT_f32})
    {
        const std::vector<uint8_t> abyIn =
            MakeBlock(eType, 4096, false, 0, oRng);
        HFACompress oCompress(abyIn.data(),
                              static_cast<uint32_t>(abyIn.size()), eType);
        EXPECT_FALSE(oCompress.Compress()) << HFAGetDataTypeName(eType);
    }
    for (EPTType eType : {EPT_f64, EPT_c64, EPT_c128})
    {
        std::vector<uint8_t> abyIn(64 * 64 * HFAGetDataTypeBits(eType) / 8);
        HFACompress oCompress(abyIn.data(),
                              static_cast<uint32_t>(abyIn.size()), eType);
        ReportCatcher oCatcher(DebugReports::Apart);
        EXPECT_FALSE(HFACompress::IsCompressible(eType));
        EXPECT_FALSE(oCompress.Compress());
    }
    const uint8_t abySmall[4] = {5, 5, 5, 9};
    HFACompress oSmall(abySmall, 4, EPT_u8);
    EXPECT_FALSE(oSmall.Compress());
}

TEST(HFACompress, ByteFormat)
{
    /* A constant 64 x 64 block. */
    std::vector<uint8_t> abyIn(4096, 7);
    HFACompress oCompress(abyIn.data(), 4096, EPT_u8);
    ASSERT_TRUE(oCompress.Compress());
    const std::vector<uint8_t> abyCoded = CodeBlock(oCompress);
    const std::vector<uint8_t> abyExpected = {7, 0, 0, 0, 1, 0, 0, 0,   15,
                                              0, 0, 0, 8, 0x50, 0x00, 0};
    EXPECT_EQ(abyCoded, abyExpected);

    /* Value widths from the range. */
    struct
    {
        uint32_t nLow, nHigh;
        EPTType eType;
        int nBits;
    } asRanges[] = {{0, 254, EPT_u8, 8},
                    {0, 255, EPT_u8, 16},
                    {10, 65544, EPT_u32, 16},
                    {10, 65545, EPT_u32, 32}};
    for (const auto &sRange : asRanges)
    {
        std::vector<uint8_t> aby(4 * 64, 0);
        const int nBytes = HFAGetDataTypeBits(sRange.eType) / 8;
        for (int i = 0; i < 64; ++i)
        {
            const uint32_t n = i < 32 ? sRange.nLow : sRange.nHigh;
            if (nBytes == 1)
                aby[i] = static_cast<uint8_t>(n);
            else
                HFAPutU32(aby.data() + 4 * i, n);
        }
        HFACompress oRange(aby.data(), 64 * nBytes, sRange.eType);
        uint32_t nMin = 0;
        uint8_t nNumBits = 0;
        oRange.FindRange(&nMin, &nNumBits);
        EXPECT_EQ(nMin, sRange.nLow);
        EXPECT_EQ(nNumBits, sRange.nBits) << sRange.nHigh;
    }

    /* Run-length bytes by length, checked through the count area of a
     * two-run u1 block. */
    struct
    {
        uint32_t nRun;
        uint32_t nCountBytes;
    } asRuns[] = {{63, 1}, {64, 2}, {16383, 2}, {16384, 3}, {4194304, 4}};
    for (const auto &sRun : asRuns)
    {
        /* The second run fills the last byte, so that no padding run
         * follows. */
        const uint32_t nPixels = sRun.nRun + 72 - sRun.nRun % 8;
        std::vector<uint8_t> aby((nPixels + 7) / 8, 0);
        for (uint32_t i = sRun.nRun; i < nPixels; ++i)
            aby[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
        HFACompress oRuns(aby.data(), static_cast<uint32_t>(aby.size()),
                          EPT_u1);
        oRuns.Compress();
        EXPECT_EQ(oRuns.GetNumRuns(), 2u);
        EXPECT_EQ(oRuns.GetCountSize(), sRun.nCountBytes + 2) << sRun.nRun;
        const std::vector<uint8_t> abyCodedRuns = CodeBlock(oRuns);
        std::vector<uint8_t> abyOut(aby.size(), 0);
        ASSERT_EQ(HFADecompressBlock(abyCodedRuns.data(),
                                     static_cast<int>(abyCodedRuns.size()),
                                     abyOut.data(), static_cast<int>(nPixels),
                                     EPT_u1),
                  QE_None);
        EXPECT_EQ(abyOut, aby) << sRun.nRun;
    }
}

TEST(HFACompress, DecodesHandMadeBlocks)
{
    /* No runs: values follow the header, one per pixel. */
    const uint8_t abyNoRuns[] = {10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 13, 0,
                                 0,  0, 8, 1, 2,    3,    4};
    uint8_t abyOut[4] = {};
    ASSERT_EQ(HFADecompressBlock(abyNoRuns, sizeof(abyNoRuns), abyOut, 4,
                                 EPT_u8),
              QE_None);
    EXPECT_EQ(std::vector<uint8_t>(abyOut, abyOut + 4),
              (std::vector<uint8_t>{11, 12, 13, 14}));

    /* u2 and u4 packing of runs. */
    const uint8_t abyU2[] = {0, 0, 0, 0, 1, 0, 0, 0, 14, 0, 0, 0, 8, 4, 1};
    uint8_t byOut = 0;
    ASSERT_EQ(HFADecompressBlock(abyU2, sizeof(abyU2), &byOut, 4, EPT_u2),
              QE_None);
    EXPECT_EQ(byOut, 0x55);
    const uint8_t abyU4[] = {0, 0, 0, 0, 1, 0, 0, 0, 14, 0, 0, 0, 8, 2, 3};
    ASSERT_EQ(HFADecompressBlock(abyU4, sizeof(abyU4), &byOut, 2, EPT_u4),
              QE_None);
    EXPECT_EQ(byOut, 0x33);

    /* A run longer than the block is cut short. */
    const uint8_t abyLong[] = {0, 0, 0, 0, 1, 0, 0, 0, 15, 0, 0, 0, 8, 0x40,
                               200, 9};
    uint8_t abyFour[4] = {};
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ReportCatcher oCatcher(DebugReports::Apart);
    ASSERT_EQ(HFADecompressBlock(abyLong, sizeof(abyLong), abyFour, 4, EPT_u8),
              QE_None);
    EXPECT_EQ(std::vector<uint8_t>(abyFour, abyFour + 4),
              (std::vector<uint8_t>(4, 9)));
    EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                     "Repeat count too big: 200"),
              1);
}

TEST(HFACompress, DamagedBlocksFail)
{
    struct
    {
        std::vector<uint8_t> aby;
        int nPixels;
        EPTType eType;
        const char *pszMessage;
    } asCases[] = {
        {std::vector<uint8_t>(12, 0), 4, EPT_u8,
         "Not enough bytes in compressed block"},
        {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 13, 0, 0, 0, 8, 1, 2}, 4, EPT_u8,
         "Not enough bytes in compressed block"},
        {{0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 13, 0, 0, 0, 8}, 4, EPT_u8,
         "nNumRuns=-2, nDataOffset=13"},
        {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 13, 0, 0, 0, 32}, 4, EPT_u8,
         "Integer overflow: nDataOffset + (nNumBits * nNumRuns + 7)/8"},
        {{0, 0, 0, 0, 2, 0, 0, 0, 0xF0, 0, 0, 0, 8, 1}, 4, EPT_u8,
         "Not enough bytes in compressed block"},
        /* The run lengths run past the source. */
        {{0, 0, 0, 0, 2, 0, 0, 0, 13, 0, 0, 0, 8, 0xC1, 1}, 4, EPT_u8,
         "Not enough bytes in compressed block"},
        {{0, 0, 0, 0, 1, 0, 0, 0, 14, 0, 0, 0, 7, 4, 1}, 4, EPT_u8,
         "nNumBits = 7"},
        {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 13, 0, 0, 0, 3, 0}, 1, EPT_u8,
         "Unsupported nNumBits value: 3"},
        {{0, 0, 0, 0, 1, 0, 0, 0, 14, 0, 0, 0, 8, 4, 1}, 4, EPT_f64,
         "Attempt to uncompress an unsupported pixel data type."},
    };
    for (const auto &sCase : asCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        std::vector<uint8_t> abyOut(64, 0);
        EXPECT_EQ(HFADecompressBlock(sCase.aby.data(),
                                     static_cast<int>(sCase.aby.size()),
                                     abyOut.data(), sCase.nPixels,
                                     sCase.eType),
                  QE_Failure)
            << sCase.pszMessage;
        EXPECT_TRUE(oCatcher.Has(sCase.pszMessage)) << sCase.pszMessage;
    }
}

}  // namespace
