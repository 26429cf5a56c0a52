// Word copy and type conversion against numpy, bit copies, byte swapping
// and the nodata-only buffer test.
#include "voxa_priv.h"

#include "test_copywords_numpy.h"
#include "voxa_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using numpytest::SamplesEqual;

std::string TypeName(int t)
{
    return VOXAGetDataTypeName(static_cast<VOXADataType>(t));
}

/* Every pair of types, over edge values and a run long enough for the
 * vector paths, contiguous, strided (including a negative destination
 * stride) and one value at a time. */
TEST(CopyWords, EveryTypePairMatchesNumpy)
{
    numpytest::NumpyRun oRun;
    if (!oRun.Available())
        GTEST_SKIP() << "python3 with numpy not available";
    std::vector<std::vector<uint8_t>> aaIn;
    std::vector<int> anCount;
    std::string osErr;
    ASSERT_TRUE(numpytest::MakeConversionReference(oRun, aaIn, anCount, osErr))
        << osErr;

    for (int s = 1; s < VDT_TypeCount; ++s)
    {
        const auto eSrc = static_cast<VOXADataType>(s);
        const int nSrcSize = VOXAGetDataTypeSizeBytes(eSrc);
        const int n = anCount[s];
        for (int d = 1; d < VDT_TypeCount; ++d)
        {
            const auto eDst = static_cast<VOXADataType>(d);
            const int nDstSize = VOXAGetDataTypeSizeBytes(eDst);
            SCOPED_TRACE(TypeName(s) + " to " + TypeName(d));
            const auto abyExp = oRun.Get("exp_" + std::to_string(s) + "_" +
                                         std::to_string(d) + ".bin");
            ASSERT_EQ(abyExp.size(), static_cast<size_t>(n) * nDstSize);

            // Contiguous, in a buffer with guard bytes on either side.
            std::vector<uint8_t> abyOut(n * nDstSize + 32, 0xCD);
            VOXACopyWords64(aaIn[s].data(), eSrc, nSrcSize, abyOut.data() + 16,
                            eDst, nDstSize, n);
            for (int i = 0; i < n; ++i)
                EXPECT_TRUE(SamplesEqual(eDst, abyOut.data() + 16 + i * nDstSize,
                                         abyExp.data() + i * nDstSize))
                    << "contiguous, sample " << i;
            for (int i = 0; i < 16; ++i)
            {
                EXPECT_EQ(abyOut[i], 0xCD);
                EXPECT_EQ(abyOut[abyOut.size() - 1 - i], 0xCD);
            }

            // Source stride of an odd number of bytes, destination walking
            // backwards.
            const int nSrcStride = 2 * nSrcSize + 1;
            std::vector<uint8_t> abySrc(static_cast<size_t>(n) * nSrcStride);
            for (int i = 0; i < n; ++i)
                memcpy(abySrc.data() + i * nSrcStride,
                       aaIn[s].data() + i * nSrcSize, nSrcSize);
            const int nDstStride = -(nDstSize + 3);
            std::vector<uint8_t> abyStrided(static_cast<size_t>(n) *
                                            (nDstSize + 3));
            uint8_t *pLast = abyStrided.data() + (n - 1) * (nDstSize + 3);
            VOXACopyWords(abySrc.data(), eSrc, nSrcStride, pLast, eDst,
                          nDstStride, n);
            for (int i = 0; i < n; ++i)
                EXPECT_TRUE(SamplesEqual(eDst, pLast + i * nDstStride,
                                         abyExp.data() + i * nDstSize))
                    << "strided, sample " << i;

            // One value per call.
            for (int i = 0; i < n; ++i)
            {
                uint8_t abyOne[16];
                VOXACopyWords64(aaIn[s].data() + i * nSrcSize, eSrc, nSrcSize,
                                abyOne, eDst, nDstSize, 1);
                EXPECT_TRUE(SamplesEqual(eDst, abyOne,
                                         abyExp.data() + i * nDstSize))
                    << "single, sample " << i;
            }
        }
    }
}

template <class Tin, class Tout>
Tout ConvertOne(Tin v, VOXADataType eIn, VOXADataType eOut)
{
    Tout out{};
    VOXACopyWords(&v, eIn, 0, &out, eOut, 0, 1);
    return out;
}

TEST(CopyWords, RoundingAndSaturationRules)
{
    EXPECT_EQ((ConvertOne<float, uint8_t>(2.5f, VDT_Float32, VDT_Byte)), 3);
    EXPECT_EQ((ConvertOne<float, int16_t>(-2.5f, VDT_Float32, VDT_Int16)), -3);
    EXPECT_EQ((ConvertOne<float, int16_t>(-0.4f, VDT_Float32, VDT_Int16)), 0);
    EXPECT_EQ((ConvertOne<float, uint8_t>(300.7f, VDT_Float32, VDT_Byte)), 255);
    EXPECT_EQ((ConvertOne<float, uint8_t>(0.49999997f, VDT_Float32, VDT_Byte)),
              0);
    EXPECT_EQ((ConvertOne<double, int64_t>(0.49999999999999994, VDT_Float64,
                                           VDT_Int64)),
              0);
    EXPECT_EQ((ConvertOne<double, int64_t>(4503599627370497.0, VDT_Float64,
                                           VDT_Int64)),
              4503599627370497LL);
    EXPECT_EQ((ConvertOne<uint16_t, int16_t>(40000, VDT_UInt16, VDT_Int16)),
              32767);
    EXPECT_EQ((ConvertOne<int16_t, uint32_t>(-5, VDT_Int16, VDT_UInt32)), 0u);
    EXPECT_EQ((ConvertOne<uint64_t, int64_t>(9223372036854775808ULL,
                                             VDT_UInt64, VDT_Int64)),
              std::numeric_limits<int64_t>::max());
    EXPECT_EQ((ConvertOne<double, int64_t>(1e300, VDT_Float64, VDT_Int64)),
              std::numeric_limits<int64_t>::max());
    EXPECT_EQ((ConvertOne<double, int64_t>(-1e300, VDT_Float64, VDT_Int64)),
              std::numeric_limits<int64_t>::min());
    EXPECT_EQ((ConvertOne<double, uint64_t>(1e20, VDT_Float64, VDT_UInt64)),
              std::numeric_limits<uint64_t>::max());
    EXPECT_EQ((ConvertOne<double, uint64_t>(HUGE_VAL, VDT_Float64, VDT_UInt64)),
              std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(std::isinf(
        (ConvertOne<double, float>(1e39, VDT_Float64, VDT_Float32))));
    EXPECT_TRUE(std::isnan((ConvertOne<double, float>(
        std::numeric_limits<double>::quiet_NaN(), VDT_Float64, VDT_Float32))));

    const float afCF32[2] = {3.6f, -1.2f};
    int32_t nOut = 0;
    VOXACopyWords(afCF32, VDT_CFloat32, 8, &nOut, VDT_Int32, 4, 1);
    EXPECT_EQ(nOut, 4);
    const int16_t nI16 = -7;
    double adfOut[2] = {1, 1};
    VOXACopyWords(&nI16, VDT_Int16, 2, adfOut, VDT_CFloat64, 16, 1);
    EXPECT_EQ(adfOut[0], -7.0);
    EXPECT_EQ(adfOut[1], 0.0);
    const int32_t anCI32[2] = {70000, -70000};
    int16_t anCI16[2] = {0, 0};
    VOXACopyWords(anCI32, VDT_CInt32, 8, anCI16, VDT_CInt16, 4, 1);
    EXPECT_EQ(anCI16[0], 32767);
    EXPECT_EQ(anCI16[1], -32768);
}

/* NaN inside the vectorised runs of every float-to-integer path. */
TEST(CopyWords, NaNInsideVectorRunsGivesZero)
{
    std::vector<float> af(40, 7.6f);
    af[5] = std::numeric_limits<float>::quiet_NaN();
    af[21] = -std::numeric_limits<float>::quiet_NaN();
    std::vector<int16_t> an16(40);
    VOXACopyWords(af.data(), VDT_Float32, 4, an16.data(), VDT_Int16, 2, 40);
    std::vector<uint16_t> anU16(40);
    VOXACopyWords(af.data(), VDT_Float32, 4, anU16.data(), VDT_UInt16, 2, 40);
    std::vector<uint8_t> an8(40);
    VOXACopyWords(af.data(), VDT_Float32, 4, an8.data(), VDT_Byte, 1, 40);
    std::vector<double> ad(af.begin(), af.end());
    std::vector<uint16_t> anFromD(40);
    VOXACopyWords(ad.data(), VDT_Float64, 8, anFromD.data(), VDT_UInt16, 2, 40);
    for (int i = 0; i < 40; ++i)
    {
        const int nExp = (i == 5 || i == 21) ? 0 : 8;
        EXPECT_EQ(an16[i], nExp) << i;
        EXPECT_EQ(anU16[i], nExp) << i;
        EXPECT_EQ(an8[i], nExp) << i;
        EXPECT_EQ(anFromD[i], nExp) << i;
    }
}

TEST(CopyWords, SourceStrideZeroRepeatsOneConvertedValue)
{
    const double dfVal = 300.7;
    uint8_t abyOut[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    VOXACopyWords(&dfVal, VDT_Float64, 0, abyOut, VDT_Byte, 1, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(abyOut[i], 255);
    EXPECT_EQ(abyOut[5], 0);

    int16_t anOut[10] = {};
    const float fVal = -2.5f;
    VOXACopyWords(&fVal, VDT_Float32, 0, anOut, VDT_Int16, 4, 5);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(anOut[i], (i % 2 == 0) ? -3 : 0) << i;

    int16_t nOne = 0;
    VOXACopyWords(&fVal, VDT_Float32, 0, &nOne, VDT_Int16, 0, 1);
    EXPECT_EQ(nOne, -3);
}

/* Same-type gathers and scatters of interleaved data, each length chosen to
 * cover both the vector blocks and their tails. */
TEST(CopyWords, SameTypeInterleavedRuns)
{
    for (int nCount : {1, 3, 17, 18, 40, 101})
    {
        for (int nStride : {2, 3, 4})
        {
            SCOPED_TRACE("count " + std::to_string(nCount) + " stride " +
                         std::to_string(nStride));
            std::vector<uint8_t> abyInter(nCount * nStride);
            for (size_t i = 0; i < abyInter.size(); ++i)
                abyInter[i] = static_cast<uint8_t>(i * 7 + 1);
            std::vector<uint8_t> abyPlane(nCount + 1, 0xEE);
            VOXACopyWords(abyInter.data() + 1, VDT_Byte, nStride,
                          abyPlane.data(), VDT_Byte, 1, nCount);
            for (int i = 0; i < nCount; ++i)
                ASSERT_EQ(abyPlane[i], abyInter[i * nStride + 1]) << i;
            EXPECT_EQ(abyPlane[nCount], 0xEE);

            std::vector<uint8_t> abyBack(nCount * nStride, 0);
            VOXACopyWords(abyPlane.data(), VDT_Byte, 1, abyBack.data() + 1,
                          VDT_Byte, nStride, nCount);
            for (size_t i = 0; i < abyBack.size(); ++i)
                ASSERT_EQ(abyBack[i], (i % nStride == 1) ? abyInter[i] : 0)
                    << i;
        }
        for (int nStride : {4, 6, 8})
        {
            std::vector<uint16_t> anInter(nCount * nStride / 2);
            for (size_t i = 0; i < anInter.size(); ++i)
                anInter[i] = static_cast<uint16_t>(i * 1031 + 5);
            std::vector<int16_t> anPlane(nCount);
            VOXACopyWords(anInter.data(), VDT_Int16, nStride, anPlane.data(),
                          VDT_Int16, 2, nCount);
            std::vector<uint16_t> anBack(anInter.size(), 0);
            VOXACopyWords(anPlane.data(), VDT_Int16, 2, anBack.data(),
                          VDT_Int16, nStride, nCount);
            for (int i = 0; i < nCount; ++i)
            {
                ASSERT_EQ(static_cast<uint16_t>(anPlane[i]),
                          anInter[i * nStride / 2]);
                ASSERT_EQ(anBack[i * nStride / 2], anInter[i * nStride / 2]);
            }
        }
    }
}

TEST(CopyWords, SameTypeFloatStridedKeepsNaNPayload)
{
    const uint32_t nPayloadNaN = 0x7FC01234;
    float af[3];
    memcpy(&af[0], &nPayloadNaN, 4);
    af[1] = 1.0f;
    af[2] = -0.0f;
    float afOut[6] = {};
    VOXACopyWords(af, VDT_Float32, 4, afOut, VDT_Float32, 8, 3);
    uint32_t nBits;
    memcpy(&nBits, &afOut[0], 4);
    EXPECT_EQ(nBits, nPayloadNaN);
    EXPECT_EQ(afOut[2], 1.0f);
    EXPECT_TRUE(std::signbit(afOut[4]));
}

TEST(CopyWords, TypesOutsideTheEnumerationCopyNothing)
{
    const uint8_t abySrc[4] = {1, 2, 3, 4};
    uint8_t abyDst[4] = {9, 9, 9, 9};
    VOXACopyWords(abySrc, VDT_Unknown, 1, abyDst, VDT_Byte, 1, 4);
    VOXACopyWords(abySrc, VDT_Byte, 1, abyDst, static_cast<VOXADataType>(14),
                  1, 4);
    VOXACopyWords(abySrc, static_cast<VOXADataType>(-3), 1, abyDst, VDT_Byte,
                  1, 4);
    for (uint8_t b : abyDst)
        EXPECT_EQ(b, 9);
}

TEST(CopyBits, CopiesStepsOfBitsLeavingOthers)
{
    // Source bits 3, 4, 11 and 12 set apart from their neighbours.
    const uint8_t abySrc[2] = {0x18, 0x08};  // bits 3,4 and 12
    uint8_t abyDst[1] = {0x0F};
    VOXACopyBits(abySrc, 3, 8, abyDst, 0, 2, 2, 2);
    // Destination bits 0..3 become 1,1,0,1; bits 4..7 stay 1111.
    EXPECT_EQ(abyDst[0], 0xDF);

    voxatest::ErrorCollector oErrors;
    VOXACopyBits(nullptr, 0, 1, abyDst, 0, 1, 1, 1);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'pabySrcData' is NULL in 'VOXACopyBits'.\n"));
    EXPECT_EQ(abyDst[0], 0xDF);
}

TEST(SwapWords, SizesSkipsAndNull)
{
    uint8_t ab[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    VOXASwapWords(ab, 3, 4, 3);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(ab[i], i + 1);
    VOXASwapWords(ab, 4, 2, 8);
    const uint8_t abExp[12] = {4, 3, 2, 1, 5, 6, 7, 8, 12, 11, 10, 9};
    EXPECT_EQ(memcmp(ab, abExp, 12), 0);

    uint16_t an[3] = {0x0102, 0x0304, 0x0506};
    VOXASwapWordsEx(an, 2, 3, 2);
    EXPECT_EQ(an[0], 0x0201);
    EXPECT_EQ(an[2], 0x0605);
    uint64_t n64 = 0x0102030405060708ULL;
    VOXASwapWords(&n64, 8, 1, 8);
    EXPECT_EQ(n64, 0x0807060504030201ULL);

    voxatest::ErrorCollector oErrors;
    VOXASwapWords(nullptr, 2, 0, 2);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    VOXASwapWords(nullptr, 2, 1, 2);
    VOXASwapWordsEx(nullptr, 4, 5, 4);
    EXPECT_EQ(oErrors.Count(QE_Failure), 2u);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'pData' is NULL in 'VOXASwapWords'.\n"));
}

TEST(BufferHasOnlyNoData, ZeroFastPathCountsBytes)
{
    // 1-bit samples, width 3, height 5: ceil(15 / 8) = 2 bytes tested.
    uint8_t ab[3] = {0, 0, 0xFF};
    EXPECT_TRUE(VOXABufferHasOnlyNoData(ab, 0.0, 3, 5, 3, 1, 1,
                                        VBSF_UNSIGNED_INT));
    ab[1] = 1;
    EXPECT_FALSE(VOXABufferHasOnlyNoData(ab, -0.0, 3, 5, 3, 1, 1,
                                         VBSF_UNSIGNED_INT));
    // A long unaligned run: the head, the 8-byte body and the tail.
    std::vector<uint8_t> aby(203, 0);
    EXPECT_TRUE(VOXABufferHasOnlyNoData(aby.data() + 3, 0.0, 200, 1, 200, 1, 8,
                                        VBSF_UNSIGNED_INT));
    for (size_t i : {3u, 9u, 150u, 202u})
    {
        aby[i] = 1;
        EXPECT_FALSE(VOXABufferHasOnlyNoData(aby.data() + 3, 0.0, 200, 1, 200,
                                             1, 8, VBSF_UNSIGNED_INT))
            << i;
        aby[i] = 0;
    }
}

TEST(BufferHasOnlyNoData, TypedComparisons)
{
    // Out of range for unsigned 8-bit: false without reading the buffer.
    EXPECT_FALSE(VOXABufferHasOnlyNoData(nullptr, 256.0, 4, 4, 4, 1, 8,
                                         VBSF_UNSIGNED_INT));
    EXPECT_FALSE(VOXABufferHasOnlyNoData(nullptr, -1.0, 4, 4, 4, 1, 8,
                                         VBSF_UNSIGNED_INT));
    EXPECT_FALSE(VOXABufferHasOnlyNoData(
        nullptr, std::numeric_limits<double>::quiet_NaN(), 4, 4, 4, 1, 16,
        VBSF_SIGNED_INT));
    EXPECT_FALSE(VOXABufferHasOnlyNoData(nullptr, 18446744073709551616.0, 4, 4,
                                         4, 1, 64, VBSF_UNSIGNED_INT));
    EXPECT_FALSE(VOXABufferHasOnlyNoData(nullptr, 1e39, 4, 4, 4, 1, 32,
                                         VBSF_FLOATING_POINT));
    EXPECT_FALSE(VOXABufferHasOnlyNoData(nullptr, 1.0, 4, 4, 4, 1, 16,
                                         VBSF_FLOATING_POINT));

    // NaN nodata on 32-bit floats matches any NaN and nothing else.
    std::vector<float> af(12, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(VOXABufferHasOnlyNoData(af.data(),
                                        std::numeric_limits<double>::quiet_NaN(),
                                        3, 4, 3, 1, 32, VBSF_FLOATING_POINT));
    af[7] = 0.0f;
    EXPECT_FALSE(VOXABufferHasOnlyNoData(af.data(),
                                         std::numeric_limits<double>::quiet_NaN(),
                                         3, 4, 3, 1, 32, VBSF_FLOATING_POINT));

    // Line stride wider than the width: the padding is not looked at; the
    // interleaved components are.
    std::vector<int16_t> an(2 * 5 * 3, -9999);
    for (int y = 0; y < 3; ++y)
        for (int c = 0; c < 2; ++c)
            an[(y * 5 + 4) * 2 + c] = 1;  // padding pixel
    EXPECT_TRUE(VOXABufferHasOnlyNoData(an.data(), -9999.0, 4, 3, 5, 2, 16,
                                        VBSF_SIGNED_INT));
    an[(1 * 5 + 2) * 2 + 1] = 0;
    EXPECT_FALSE(VOXABufferHasOnlyNoData(an.data(), -9999.0, 4, 3, 5, 2, 16,
                                         VBSF_SIGNED_INT));

    // 0.0 and -0.0 match each other on the typed road.
    std::vector<double> ad(6, -0.0);
    EXPECT_TRUE(VOXABufferHasOnlyNoData(ad.data(), 0.0, 2, 2, 3, 1, 64,
                                        VBSF_FLOATING_POINT));
    // Truncation toward zero of an in-range value.
    std::vector<uint32_t> au(4, 7);
    EXPECT_TRUE(VOXABufferHasOnlyNoData(au.data(), 7.9, 2, 2, 2, 1, 32,
                                        VBSF_UNSIGNED_INT));
}

}  // namespace
