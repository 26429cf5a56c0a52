// Half floats, triple floats and VAX F / VAX D against IEEE binary32 and
// binary64.
#include <gtest/gtest.h>

#include "qox_float.h"

#include "test_qox_python_oracle.h"
#include "test_qox_string_helpers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using qox_string_test::Reports;

uint32_t FloatBits(float f)
{
    uint32_t n;
    memcpy(&n, &f, sizeof(n));
    return n;
}

uint64_t DoubleBits(double d)
{
    uint64_t n;
    memcpy(&n, &d, sizeof(n));
    return n;
}

std::string Hex(const unsigned char *pab, size_t n)
{
    return OracleHex(pab, n);
}

/* ------------------------------------------------------------------------ */
/*      Half floats                                                         */
/* ------------------------------------------------------------------------ */

// Every half pattern converted by numpy, an implementation of its own.
TEST(QOXFloat, AllHalvesMatchNumpy)
{
    std::vector<std::string> aosLines;
    const bool bOK = RunPythonOracle(
        "import numpy as np\n"
        "h = np.arange(65536, dtype=np.uint32).astype(np.uint16)\n"
        "f = h.view(np.float16).astype(np.float32).view(np.uint32)\n"
        "print(' '.join('%08x' % v for v in f))\n",
        aosLines);
    if (!bOK || aosLines.size() != 1)
        GTEST_SKIP() << "python3 with numpy is not available";

    std::istringstream oIn(aosLines[0]);
    int nMismatches = 0;
    for (uint32_t h = 0; h < 65536; ++h)
    {
        std::string osWord;
        oIn >> osWord;
        const uint32_t nExpected =
            static_cast<uint32_t>(std::stoul(osWord, nullptr, 16));
        const uint32_t nGot = QOXHalfToFloat(h);
        if (nGot != nExpected && nMismatches++ < 10)
            ADD_FAILURE() << std::hex << "half 0x" << h << ": got 0x" << nGot
                          << ", numpy 0x" << nExpected;
    }
    EXPECT_EQ(nMismatches, 0);
}

// Every half value goes to binary32 and back unchanged, NaN payloads and
// subnormals included, with no overflow report.
TEST(QOXFloat, HalfRoundTrip)
{
    Reports oReports;
    bool bWarned = false;
    for (uint32_t h = 0; h < 65536; ++h)
    {
        const uint16_t nBack = QOXFloatToHalf(QOXHalfToFloat(h), bWarned);
        ASSERT_EQ(nBack, h) << std::hex << "half 0x" << h;
    }
    EXPECT_FALSE(bWarned);
    EXPECT_EQ(oReports.Count(QE_Failure), 0);
}

TEST(QOXFloat, FloatToHalfEdges)
{
    struct Case
    {
        uint32_t nFloatBits;
        uint16_t nHalf;
    };
    const Case asCases[] = {
        {FloatBits(65504.0f), 0x7BFF},
        {FloatBits(65520.0f), 0x7BFF},  // truncated, not rounded
        {FloatBits(1.0f), 0x3C00},
        {FloatBits(-2.0f), 0xC000},
        {FloatBits(std::ldexp(1.0f, -24)), 0x0001},
        {FloatBits(std::ldexp(1.0f, -15)), 0x0200},
        {FloatBits(std::ldexp(1.0f, -14)), 0x0400},
        {FloatBits(1e-10f), 0x0000},
        {FloatBits(-1e-10f), 0x8000},
        {FloatBits(std::numeric_limits<float>::infinity()), 0x7C00},
        {FloatBits(-std::numeric_limits<float>::infinity()), 0xFC00},
        {0x7FC00000, 0x7E00},  // the quiet NaN
        {0x7F800001, 0x7E00},  // payload only in the dropped bits
        {0xFF802000, 0xFC01},  // payload kept, sign kept
    };
    Reports oReports;
    for (const auto &sCase : asCases)
    {
        bool bWarned = false;
        EXPECT_EQ(QOXFloatToHalf(sCase.nFloatBits, bWarned), sCase.nHalf)
            << std::hex << "float bits 0x" << sCase.nFloatBits;
        EXPECT_FALSE(bWarned);
    }
    EXPECT_EQ(oReports.Count(QE_Failure), 0);
}

TEST(QOXFloat, FloatToHalfOverflowWarnsOnce)
{
    Reports oReports;
    bool bWarned = false;
    EXPECT_EQ(QOXFloatToHalf(FloatBits(65536.0f), bWarned), 0x7C00);
    EXPECT_TRUE(bWarned);
    EXPECT_EQ(QOXFloatToHalf(FloatBits(1e10f), bWarned), 0x7C00);
    EXPECT_EQ(QOXFloatToHalf(FloatBits(-1e10f), bWarned), 0xFC00);
    ASSERT_EQ(oReports.Count(QE_Failure), 1);
    EXPECT_EQ(oReports.All()[0].msg,
              "Value 65536 is beyond range of float16. Converted to +inf");

    bool bWarned2 = false;
    EXPECT_EQ(QOXFloatToHalf(FloatBits(-1e10f), bWarned2), 0xFC00);
    ASSERT_EQ(oReports.Count(QE_Failure), 2);
    EXPECT_EQ(oReports.All()[1].msg,
              "Value -1e+10 is beyond range of float16. Converted to -inf");
}

TEST(QOXFloat, HalfToFloatSpecials)
{
    EXPECT_EQ(QOXHalfToFloat(0x0001), 0x33800000U);  // 2^-24
    EXPECT_EQ(QOXHalfToFloat(0x8001), 0xB3800000U);
    EXPECT_EQ(QOXHalfToFloat(0x7E00), 0x7FC00000U);
    EXPECT_EQ(QOXHalfToFloat(0x7C00), 0x7F800000U);
    EXPECT_EQ(QOXHalfToFloat(0x8000), 0x80000000U);
    EXPECT_EQ(QOXHalfToFloat(0x3C00), FloatBits(1.0f));
}

/* ------------------------------------------------------------------------ */
/*      Triple floats                                                       */
/* ------------------------------------------------------------------------ */

TEST(QOXFloat, TripleSpecials)
{
    EXPECT_EQ(QOXTripleToFloat(0x3F0000), FloatBits(1.0f));
    EXPECT_EQ(QOXTripleToFloat(0xBF0000), FloatBits(-1.0f));
    EXPECT_EQ(QOXTripleToFloat(0x3F8000), FloatBits(1.5f));
    EXPECT_EQ(QOXTripleToFloat(0x000000), 0U);
    EXPECT_EQ(QOXTripleToFloat(0x800000), 0x80000000U);
    EXPECT_EQ(QOXTripleToFloat(0x7F0000), 0x7F800000U);
    EXPECT_EQ(QOXTripleToFloat(0xFF0000), 0xFF800000U);
    EXPECT_EQ(QOXTripleToFloat(0x7F0001), 0x7F800080U);
    // Smallest subnormal: 2^(1-63) * 2^-16.
    EXPECT_EQ(QOXTripleToFloat(0x000001), FloatBits(std::ldexp(1.0f, -78)));
    EXPECT_EQ(QOXTripleToFloat(0x00FFFF),
              FloatBits(std::ldexp(65535.0f, -78)));
}

// A spread of finite triples against numpy's arithmetic.
TEST(QOXFloat, TriplesMatchNumpy)
{
    std::vector<std::string> aosLines;
    const bool bOK = RunPythonOracle(
        "import numpy as np\n"
        "t = np.arange(0, 1 << 24, 251, dtype=np.int64)\n"
        "n = (t >> 16) & 0x7F\n"
        "t = t[n != 127]\n"
        "s = np.where((t >> 23) & 1, -1.0, 1.0)\n"
        "n = (t >> 16) & 0x7F\n"
        "m = (t & 0xFFFF).astype(np.float64)\n"
        "v = np.where(n == 0, np.ldexp(m, -78),\n"
        "             np.ldexp(1.0 + m / 65536.0, (n - 63).astype(np.int32)))\n"
        "f = (s * v).astype(np.float32).view(np.uint32)\n"
        "print(' '.join('%x:%x' % (a, b) for a, b in zip(t, f)))\n",
        aosLines);
    if (!bOK || aosLines.size() != 1)
        GTEST_SKIP() << "python3 with numpy is not available";

    std::istringstream oIn(aosLines[0]);
    std::string osPair;
    int nCount = 0;
    while (oIn >> osPair)
    {
        const size_t nColon = osPair.find(':');
        const uint32_t nTriple =
            static_cast<uint32_t>(std::stoul(osPair.substr(0, nColon), nullptr, 16));
        const uint32_t nExpected =
            static_cast<uint32_t>(std::stoul(osPair.substr(nColon + 1), nullptr, 16));
        ASSERT_EQ(QOXTripleToFloat(nTriple), nExpected)
            << std::hex << "triple 0x" << nTriple;
        ++nCount;
    }
    EXPECT_GT(nCount, 60000);
}

/* ------------------------------------------------------------------------ */
/*      VAX F and VAX D                                                     */
/* ------------------------------------------------------------------------ */

// Values and their VAX encodings, worked out from the format definition
// (0.1fff * 2^(e-128), little-endian 16-bit words).
struct VaxFCase
{
    float fValue;
    unsigned char abyVax[4];
};

const VaxFCase asVaxF[] = {
    {1.0f, {0x80, 0x40, 0x00, 0x00}},
    {-1.0f, {0x80, 0xC0, 0x00, 0x00}},
    {0.5f, {0x00, 0x40, 0x00, 0x00}},
    {2.5f, {0x20, 0x41, 0x00, 0x00}},
    {-2.5f, {0x20, 0xC1, 0x00, 0x00}},
    {0.1f, {0xCC, 0x3E, 0xCD, 0xCC}},
    {3.14159274f, {0x49, 0x41, 0xDB, 0x0F}},
    {0.0f, {0x00, 0x00, 0x00, 0x00}},
};

TEST(QOXVax, FloatTable)
{
    for (const auto &sCase : asVaxF)
    {
        unsigned char abyBuf[4];
        memcpy(abyBuf, &sCase.fValue, 4);
        QOXIEEEToVaxFloat(abyBuf);
        EXPECT_EQ(Hex(abyBuf, 4), Hex(sCase.abyVax, 4)) << sCase.fValue;

        memcpy(abyBuf, sCase.abyVax, 4);
        QOXVaxToIEEEFloat(abyBuf);
        float fBack;
        memcpy(&fBack, abyBuf, 4);
        EXPECT_EQ(FloatBits(fBack), FloatBits(sCase.fValue)) << sCase.fValue;
    }
}

TEST(QOXVax, FloatEdges)
{
    struct Case
    {
        uint32_t nIEEE;
        unsigned char abyVax[4];
    };
    // IEEE to VAX.
    const Case asToVax[] = {
        {0x7F800000, {0xFF, 0x7F, 0xFF, 0xFF}},  // +inf saturates
        {0xFF800000, {0xFF, 0xFF, 0xFF, 0xFF}},  // -inf saturates
        {0x7F7FFFFF, {0xFF, 0x7F, 0xFF, 0xFF}},  // too large for VAX
        {0x7FC00000, {0xFF, 0x7F, 0xFF, 0xFF}},  // NaN
        {0x00400000, {0x00, 0x01, 0x00, 0x00}},  // subnormal: VAX exponent 2
        {0x00600000, {0x40, 0x01, 0x00, 0x00}},
        {0x00200000, {0x80, 0x00, 0x00, 0x00}},  // subnormal: VAX exponent 1
        {0x00100000, {0x00, 0x00, 0x00, 0x00}},  // below VAX range
        {0x80000000, {0x00, 0x00, 0x00, 0x00}},  // -0 is +0
        {0x00800000, {0x80, 0x01, 0x00, 0x00}},  // smallest IEEE normal
    };
    for (const auto &sCase : asToVax)
    {
        unsigned char abyBuf[4];
        memcpy(abyBuf, &sCase.nIEEE, 4);
        QOXIEEEToVaxFloat(abyBuf);
        EXPECT_EQ(Hex(abyBuf, 4), Hex(sCase.abyVax, 4))
            << std::hex << "0x" << sCase.nIEEE;
    }

    // VAX to IEEE.
    const Case asToIEEE[] = {
        {0x7FFFFFFF, {0x00, 0x80, 0x00, 0x00}},  // reserved operand
        {0x7FFFFFFF, {0x00, 0x80, 0x12, 0x34}},
        {0x00000000, {0x00, 0x00, 0x12, 0x34}},  // dirty zero
        {0x00400000, {0x00, 0x01, 0x00, 0x00}},
        {0x00200000, {0x80, 0x00, 0x00, 0x00}},
        {0x80600000, {0x40, 0x81, 0x00, 0x00}},  // e=2, sign, fraction
    };
    for (const auto &sCase : asToIEEE)
    {
        unsigned char abyBuf[4];
        memcpy(abyBuf, sCase.abyVax, 4);
        QOXVaxToIEEEFloat(abyBuf);
        uint32_t nGot;
        memcpy(&nGot, abyBuf, 4);
        EXPECT_EQ(nGot, sCase.nIEEE) << Hex(sCase.abyVax, 4);
    }
}

struct VaxDCase
{
    uint64_t nIEEE;
    unsigned char abyVax[8];
};

const VaxDCase asVaxD[] = {
    {DoubleBits(1.0), {0x80, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {DoubleBits(-0.5), {0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {DoubleBits(2.5), {0x20, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x400921FB54442D18ULL,  // pi
     {0x49, 0x41, 0xDA, 0x0F, 0x21, 0xA2, 0xC0, 0x68}},
    {DoubleBits(0.0), {0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST(QOXVax, DoubleTable)
{
    for (const auto &sCase : asVaxD)
    {
        unsigned char abyBuf[8];
        memcpy(abyBuf, &sCase.nIEEE, 8);
        QOXIEEEToVaxDouble(abyBuf);
        EXPECT_EQ(Hex(abyBuf, 8), Hex(sCase.abyVax, 8))
            << std::hex << "0x" << sCase.nIEEE;

        memcpy(abyBuf, sCase.abyVax, 8);
        QOXVaxToIEEEDouble(abyBuf);
        uint64_t nBack;
        memcpy(&nBack, abyBuf, 8);
        EXPECT_EQ(nBack, sCase.nIEEE) << Hex(sCase.abyVax, 8);
    }
}

TEST(QOXVax, DoubleEdges)
{
    // The VAX D value of pi has 3 more fraction bits than IEEE can hold:
    // the lost ones show in the lowest kept bit.
    {
        unsigned char abyPi[8] = {0x49, 0x41, 0xDA, 0x0F, 0x21, 0xA2, 0xC2, 0x68};
        QOXVaxToIEEEDouble(abyPi);
        uint64_t nGot;
        memcpy(&nGot, abyPi, 8);
        EXPECT_EQ(nGot, 0x400921FB54442D19ULL);
    }

    struct Case
    {
        double dfValue;
        unsigned char abyVax[8];
    };
    const Case asToVax[] = {
        {std::numeric_limits<double>::infinity(),
         {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {-std::numeric_limits<double>::infinity(),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {1e300, {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {-1e300, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {1e-300, {0, 0, 0, 0, 0, 0, 0, 0}},
        // Below the VAX range the sign does not matter: VAX has no -0, and
        // a set sign with exponent 0 is the reserved operand.
        {-1e-300, {0, 0, 0, 0, 0, 0, 0, 0}},
        {-0.0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {std::ldexp(1.0, -129), {0, 0, 0, 0, 0, 0, 0, 0}},   // exponent 894
        {std::ldexp(1.0, -128), {0x80, 0x00, 0, 0, 0, 0, 0, 0}},  // 895
    };
    for (const auto &sCase : asToVax)
    {
        unsigned char abyBuf[8];
        memcpy(abyBuf, &sCase.dfValue, 8);
        QOXIEEEToVaxDouble(abyBuf);
        EXPECT_EQ(Hex(abyBuf, 8), Hex(sCase.abyVax, 8)) << sCase.dfValue;
    }
}

// Values inside the VAX ranges survive a trip there and back exactly.
TEST(QOXVax, RandomRoundTrips)
{
    std::mt19937_64 oRng(42);
    for (int i = 0; i < 100000; ++i)
    {
        const uint64_t nRandom = oRng();
        // binary32 with exponent 1..253.
        const uint32_t nExp = 1 + static_cast<uint32_t>(nRandom % 253);
        const uint32_t nF = (static_cast<uint32_t>(nRandom >> 8) & 0x807FFFFFU) |
                            (nExp << 23);
        unsigned char abyF[4];
        memcpy(abyF, &nF, 4);
        QOXIEEEToVaxFloat(abyF);
        QOXVaxToIEEEFloat(abyF);
        uint32_t nFBack;
        memcpy(&nFBack, abyF, 4);
        ASSERT_EQ(nFBack, nF);

        // binary64 with exponent 895..1149.
        const uint64_t nDExp = 895 + (nRandom % 255);
        const uint64_t nD =
            (oRng() & 0x800FFFFFFFFFFFFFULL) | (nDExp << 52);
        unsigned char abyD[8];
        memcpy(abyD, &nD, 8);
        QOXIEEEToVaxDouble(abyD);
        QOXVaxToIEEEDouble(abyD);
        uint64_t nDBack;
        memcpy(&nDBack, abyD, 8);
        ASSERT_EQ(nDBack, nD);
    }
}

}  // namespace
