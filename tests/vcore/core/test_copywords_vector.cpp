// Every vector level of the word copy against the scalar rule, bit for bit:
// all type pairs over edge values, odd lengths and misaligned pointers, and
// a sweep of single-precision inputs for the conversion to Byte.
#include "voxa_priv.h"
#include "voxa_copywords_p.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

/* Restores the level in force when it leaves. */
class CopyWordsLevelGuard
{
  public:
    CopyWordsLevelGuard() : m_nLevel(VOXACopyWordsSetLevel(VCWL_AVX2))
    {
        VOXACopyWordsSetLevel(m_nLevel);
    }
    ~CopyWordsLevelGuard()
    {
        VOXACopyWordsSetLevel(m_nLevel);
    }
    CopyWordsLevelGuard(const CopyWordsLevelGuard &) = delete;
    CopyWordsLevelGuard &operator=(const CopyWordsLevelGuard &) = delete;

  private:
    int m_nLevel;
};

template <class T> void AppendAs(std::vector<uint8_t> &aby, T v)
{
    const size_t n = aby.size();
    aby.resize(n + sizeof(T));
    memcpy(aby.data() + n, &v, sizeof(T));
}

template <class F> void AppendFloatEdges(std::vector<uint8_t> &aby)
{
    using L = std::numeric_limits<F>;
    const F afEdges[] = {
        L::quiet_NaN(), -L::quiet_NaN(), L::signaling_NaN(), L::infinity(),
        -L::infinity(), F(0), -F(0), L::denorm_min(), -L::denorm_min(),
        L::min(), L::max(), L::lowest(), F(0.5), F(-0.5), F(1.5), F(-1.5),
        F(2.5), F(-2.5), std::nextafter(F(0.5), F(0)),
        std::nextafter(F(0.5), F(1)), std::nextafter(F(-0.5), F(0)),
        F(126.5), F(127.5), F(128.5), F(254.5), F(255.5), F(255),
        std::nextafter(F(255.5), F(0)), F(256), F(-1), F(-128.5), F(-129),
        F(32766.5), F(32767.5), F(32768), F(-32768.5), F(-32769), F(65534.5),
        F(65535.5), F(65536), F(2147483647.0), F(2147483648.0),
        F(-2147483648.0), F(-2147483649.0), F(4294967295.0), F(4294967296.0),
        F(9.2233720368547758e18), F(-9.2233720368547758e18),
        F(1.8446744073709552e19), F(8388607.5), F(8388609), F(16777217),
        F(3.4e38), F(-3.4e38)};
    for (F f : afEdges)
        AppendAs(aby, f);
    // A NaN with another payload, of either sign.
    if constexpr (sizeof(F) == 4)
    {
        for (uint32_t nBits : {0x7F800001U, 0xFF800001U, 0x7FC12345U,
                               0x3EFFFFFFU, 0xBEFFFFFFU})
        {
            F f;
            memcpy(&f, &nBits, 4);
            AppendAs(aby, f);
        }
    }
}

template <class I> void AppendIntEdges(std::vector<uint8_t> &aby)
{
    using L = std::numeric_limits<I>;
    const long double aEdges[] = {0, 1, 2, 126, 127, 128, 254, 255, 256,
                                  32767, 32768, 65535, 65536, 2147483647.0L,
                                  4294967295.0L};
    AppendAs(aby, L::min());
    AppendAs(aby, L::max());
    AppendAs(aby, static_cast<I>(L::min() + 1));
    AppendAs(aby, static_cast<I>(L::max() - 1));
    for (long double v : aEdges)
    {
        if (v <= static_cast<long double>(L::max()))
            AppendAs(aby, static_cast<I>(v));
        if constexpr (L::is_signed)
            if (-v >= static_cast<long double>(L::min()))
                AppendAs(aby, static_cast<I>(-v));
    }
}

/* Edge values of a type (both parts of a complex one), then random bit
 * patterns, nCount values in all. */
std::vector<uint8_t> MakeInput(VOXADataType eType, int nCount)
{
    std::vector<uint8_t> aby;
    switch (eType)
    {
        case VDT_Byte:
            AppendIntEdges<uint8_t>(aby);
            break;
        case VDT_UInt16:
            AppendIntEdges<uint16_t>(aby);
            break;
        case VDT_Int16:
        case VDT_CInt16:
            AppendIntEdges<int16_t>(aby);
            break;
        case VDT_UInt32:
            AppendIntEdges<uint32_t>(aby);
            break;
        case VDT_Int32:
        case VDT_CInt32:
            AppendIntEdges<int32_t>(aby);
            break;
        case VDT_UInt64:
            AppendIntEdges<uint64_t>(aby);
            break;
        case VDT_Int64:
            AppendIntEdges<int64_t>(aby);
            break;
        case VDT_Float32:
        case VDT_CFloat32:
            AppendFloatEdges<float>(aby);
            break;
        default:
            AppendFloatEdges<double>(aby);
            break;
    }
    const size_t nBytes =
        static_cast<size_t>(nCount) * VOXAGetDataTypeSizeBytes(eType);
    std::mt19937 oRng(static_cast<unsigned>(eType) * 7919U);
    // Random bits, and values near the ranges where rounding matters.
    while (aby.size() < nBytes)
    {
        const uint32_t n = oRng();
        if (eType == VDT_Float32 || eType == VDT_CFloat32)
        {
            const float f = static_cast<float>(static_cast<int>(n % 140000) -
                                               70000) /
                            static_cast<float>(1 + (n >> 28));
            AppendAs(aby, (n & 1) ? f : std::floor(f) + 0.5f);
        }
        else if (eType == VDT_Float64 || eType == VDT_CFloat64)
        {
            const double d = static_cast<double>(static_cast<int>(n % 140000) -
                                                 70000) /
                             static_cast<double>(1 + (n >> 28));
            AppendAs(aby, (n & 1) ? d : std::floor(d) + 0.5);
        }
        else
        {
            AppendAs(aby, n);
        }
    }
    aby.resize(nBytes);
    return aby;
}

/* All pairs of types, at every level the processor runs, against the
 * scalar level: lengths around the vector widths and odd ones, each of the
 * pointers moved off its natural alignment, and guards around the output. */
TEST(CopyWordsVector, EveryLevelMatchesTheScalarRule)
{
    CopyWordsLevelGuard oGuard;
    const int nMaxLevel = VOXACopyWordsGetSupportedLevel();
    if (nMaxLevel == VCWL_SCALAR)
        GTEST_SKIP() << "no vector level on this processor";
    constexpr int kMaxCount = 333;
    const int anCounts[] = {1, 3, 7, 8, 15, 16, 17, 31, 32, 33, 47, 63, 64,
                            65, 100, 127, 129, 255, kMaxCount};
    for (int s = VDT_Byte; s < VDT_TypeCount; ++s)
    {
        const auto eSrc = static_cast<VOXADataType>(s);
        const int nSrcSize = VOXAGetDataTypeSizeBytes(eSrc);
        const std::vector<uint8_t> abyValues = MakeInput(eSrc, kMaxCount);
        for (int d = VDT_Byte; d < VDT_TypeCount; ++d)
        {
            const auto eDst = static_cast<VOXADataType>(d);
            const int nDstSize = VOXAGetDataTypeSizeBytes(eDst);
            SCOPED_TRACE(std::string(VOXAGetDataTypeName(eSrc)) + " to " +
                         VOXAGetDataTypeName(eDst));
            for (int nSrcShift : {0, 1, 3})
                for (int nDstShift : {0, 1, 2, 5})
                {
                    std::vector<uint8_t> abyIn(abyValues.size() + 8);
                    memcpy(abyIn.data() + nSrcShift, abyValues.data(),
                           abyValues.size());
                    for (int nCount : anCounts)
                    {
                        const size_t nOutBytes =
                            static_cast<size_t>(nCount) * nDstSize;
                        std::vector<uint8_t> abyRef(nOutBytes + 16, 0xA5);
                        VOXACopyWordsSetLevel(VCWL_SCALAR);
                        VOXACopyWords64(abyIn.data() + nSrcShift, eSrc,
                                        nSrcSize, abyRef.data() + 8, eDst,
                                        nDstSize, nCount);
                        for (int nLevel = VCWL_SSE2; nLevel <= nMaxLevel;
                             ++nLevel)
                        {
                            std::vector<uint8_t> abyOut(nOutBytes + 16 +
                                                            nDstShift,
                                                        0xA5);
                            VOXACopyWordsSetLevel(nLevel);
                            VOXACopyWords64(abyIn.data() + nSrcShift, eSrc,
                                            nSrcSize,
                                            abyOut.data() + 8 + nDstShift,
                                            eDst, nDstSize, nCount);
                            ASSERT_EQ(memcmp(abyOut.data() + nDstShift,
                                             abyRef.data(), abyRef.size()),
                                      0)
                                << "level " << nLevel << ", " << nCount
                                << " values, shifts " << nSrcShift << "/"
                                << nDstShift;
                        }
                    }
                }
        }
    }
}

/* Large runs take the stores around the caches from the first 32-byte
 * boundary of the output on, with a scalar head before it. */
TEST(CopyWordsVector, LargeRunsFromEveryAlignment)
{
    CopyWordsLevelGuard oGuard;
    const int nMaxLevel = VOXACopyWordsGetSupportedLevel();
    constexpr int kCount = (4 << 20) / 4 + 45;  // over 4 MiB of Float32
    struct Pair
    {
        VOXADataType eSrc, eDst;
    };
    for (const Pair &p : {Pair{VDT_Byte, VDT_Float32},
                          Pair{VDT_UInt16, VDT_Float32},
                          Pair{VDT_Float32, VDT_Byte}})
    {
        SCOPED_TRACE(std::string(VOXAGetDataTypeName(p.eSrc)) + " to " +
                     VOXAGetDataTypeName(p.eDst));
        const int nSrcSize = VOXAGetDataTypeSizeBytes(p.eSrc);
        const int nDstSize = VOXAGetDataTypeSizeBytes(p.eDst);
        // Over 4 MiB of output for Float32 to Byte too.
        const int nCount = p.eDst == VDT_Byte ? 4 * kCount : kCount;
        const std::vector<uint8_t> abyIn = MakeInput(p.eSrc, nCount);
        std::vector<uint8_t> abyRef(static_cast<size_t>(nCount) * nDstSize);
        VOXACopyWordsSetLevel(VCWL_SCALAR);
        VOXACopyWords64(abyIn.data(), p.eSrc, nSrcSize, abyRef.data(), p.eDst,
                        nDstSize, nCount);
        for (int nLevel = VCWL_SSE2; nLevel <= nMaxLevel; ++nLevel)
            for (int nShift : {0, 4, 12, 1})
            {
                std::vector<uint8_t> abyOut(abyRef.size() + 64, 0xA5);
                // From a 32-byte boundary plus nShift.
                const size_t nAlign =
                    (32 - reinterpret_cast<uintptr_t>(abyOut.data()) % 32) %
                    32;
                uint8_t *pabyDst = abyOut.data() + nAlign + nShift;
                VOXACopyWordsSetLevel(nLevel);
                VOXACopyWords64(abyIn.data(), p.eSrc, nSrcSize, pabyDst,
                                p.eDst, nDstSize, nCount);
                ASSERT_EQ(memcmp(pabyDst, abyRef.data(), abyRef.size()), 0)
                    << "level " << nLevel << ", shift " << nShift;
                for (uint8_t *q = abyOut.data(); q < pabyDst; ++q)
                    ASSERT_EQ(*q, 0xA5);
                for (uint8_t *q = pabyDst + abyRef.size();
                     q < abyOut.data() + abyOut.size(); ++q)
                    ASSERT_EQ(*q, 0xA5);
            }
    }
}

/* Single-precision inputs to Byte over a sweep of bit patterns: every sign,
 * exponent and a spread of significands, densely between 0 and 256. */
TEST(CopyWordsVector, Float32ToByteSweep)
{
    CopyWordsLevelGuard oGuard;
    const int nMaxLevel = VOXACopyWordsGetSupportedLevel();
    std::vector<uint32_t> anBits;
    for (uint64_t n = 0; n <= 0xFFFFFFFFULL; n += 65521)
        anBits.push_back(static_cast<uint32_t>(n));
    // 0.125 to 256, every 61st pattern, and every pattern next to a half.
    for (uint32_t n = 0x3E000000U; n < 0x43800000U; n += 61)
        anBits.push_back(n);
    for (int k = 0; k <= 511; ++k)
    {
        const float fHalf = static_cast<float>(k) / 2.0f;
        uint32_t n;
        memcpy(&n, &fHalf, 4);
        for (uint32_t d = 0; d < 3; ++d)
        {
            anBits.push_back(n + d);
            anBits.push_back(n - d);
        }
    }
    std::vector<uint8_t> abyRef(anBits.size());
    VOXACopyWordsSetLevel(VCWL_SCALAR);
    VOXACopyWords64(anBits.data(), VDT_Float32, 4, abyRef.data(), VDT_Byte, 1,
                    static_cast<int64_t>(anBits.size()));
    for (int nLevel = VCWL_SSE2; nLevel <= nMaxLevel; ++nLevel)
    {
        std::vector<uint8_t> abyOut(anBits.size());
        VOXACopyWordsSetLevel(nLevel);
        VOXACopyWords64(anBits.data(), VDT_Float32, 4, abyOut.data(), VDT_Byte,
                        1, static_cast<int64_t>(anBits.size()));
        for (size_t i = 0; i < anBits.size(); ++i)
            ASSERT_EQ(abyOut[i], abyRef[i])
                << "level " << nLevel << ", bits 0x" << std::hex << anBits[i];
    }
}

/* The level can be lowered and raised back, never above what the processor
 * runs. */
TEST(CopyWordsVector, LevelIsClampedToTheProcessor)
{
    CopyWordsLevelGuard oGuard;
    const int nMaxLevel = VOXACopyWordsGetSupportedLevel();
    VOXACopyWordsSetLevel(VCWL_SCALAR);
    EXPECT_EQ(VOXACopyWordsSetLevel(100), VCWL_SCALAR);
    EXPECT_EQ(VOXACopyWordsSetLevel(-3), nMaxLevel);
    EXPECT_EQ(VOXACopyWordsSetLevel(nMaxLevel), VCWL_SCALAR);
}

}  // namespace
