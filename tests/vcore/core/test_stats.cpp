// Band statistics and minimum/maximum: agreement with numpy for every data
// type (nodata and NaN included), the integer fast path, approximation
// rules, stored items and failures.
#include "test_stats_support.h"

#include "voxa_priv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using statstest::MakeBand;
using statstest::MakeBandOf;
using statstest::OvBand;
using statstest::ScriptedProgress;
using voxatest::ErrorCollector;

const char *Item(VOXARasterBand *poBand, const char *pszName)
{
    return poBand->GetMetadataItem(pszName);
}

/* numpy writes a random band of each type, with NaN in the floating types,
 * and the reference statistics of the kept values: minimum, maximum, mean,
 * population standard deviation, kept count and total count. */
constexpr const char *PY_STATS = R"PY(
import sys, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(20240611)
W, H = 157, 93
cases = [l.split() for l in open(d + '/cases.txt').read().splitlines() if l]
for name, comp, cplx, signed, nodata in cases:
    cplx = cplx == '1'
    n = W * H * (2 if cplx else 1)
    dt = np.dtype(comp)
    if signed == '1':
        a = rng.integers(0, 256, n).astype(np.uint8)
        vals = a.view(np.int8)
    elif dt.kind == 'f':
        a = (rng.standard_normal(n) * 1000.0 + 12.5).astype(dt)
        a[rng.random(n) < 0.05] = np.nan
        vals = a
    else:
        info = np.iinfo(dt)
        lo = max(int(info.min), -(2**40)); hi = min(int(info.max), 2**40)
        a = rng.integers(lo, hi, n, dtype=np.int64 if dt.kind == 'i' or hi < 2**63 else np.uint64, endpoint=True).astype(dt)
        a[0] = lo; a[1] = hi
        vals = a
    re = vals.reshape(-1, 2)[:, 0] if cplx else vals
    if nodata != 'none':
        nd = float(nodata)
        re[3::17] = np.array(nd).astype(re.dtype)
    a.tofile(d + '/' + name + '.bin')
    keep = ~np.isnan(re.astype(np.float64))
    if nodata != 'none':
        keep &= re.astype(np.float64) != nd
    k = re[keep].astype(np.float64)
    np.array([k.min(), k.max(), k.mean(), k.std(), keep.sum(), re.size],
             dtype=np.float64).tofile(d + '/' + name + '.ref')
    # Approximate: every rate-th block of 64 x 32, the rate about the square
    # root of the block count (one more when it equals the blocks per row).
    nbx, nby = -(-W // 64), -(-H // 32)
    rate = max(1, int(np.sqrt(nbx * nby)))
    if rate == nbx and nbx > 1:
        rate += 1
    sampled = np.zeros((H, W), dtype=bool)
    for i in range(0, nbx * nby, rate):
        bx, by = i % nbx, i // nbx
        sampled[by * 32:(by + 1) * 32, bx * 64:(bx + 1) * 64] = True
    ka = keep & sampled.ravel()
    k = re[ka].astype(np.float64)
    np.array([k.min(), k.max(), k.mean(), k.std(), ka.sum(), sampled.sum()],
             dtype=np.float64).tofile(d + '/' + name + '.approx')
)PY";

struct NumpyCase
{
    VOXADataType eType;
    bool bSigned;
    const char *pszNoData;  // "none" or a value present in the data
};

TEST(Stats, AgreeWithNumpyForEveryType)
{
    numpytest::NumpyRun oPy;
    if (!oPy.Available())
        GTEST_SKIP() << "python3 with numpy is not available";

    const NumpyCase aoCases[] = {
        {VDT_Byte, false, "none"},      {VDT_Byte, false, "7"},
        {VDT_Byte, true, "none"},       {VDT_Byte, true, "-5"},
        {VDT_UInt16, false, "none"},    {VDT_UInt16, false, "65535"},
        {VDT_Int16, false, "-100"},     {VDT_UInt32, false, "none"},
        {VDT_Int32, false, "12345"}, {VDT_Float32, false, "none"},
        {VDT_Float32, false, "-9999"},  {VDT_Float64, false, "none"},
        {VDT_Float64, false, "1.5"},    {VDT_CInt16, false, "3"},
        {VDT_CInt32, false, "none"},    {VDT_CFloat32, false, "-9999"},
        {VDT_CFloat64, false, "none"},  {VDT_UInt64, false, "none"},
        {VDT_Int64, false, "-77"},
    };
    std::string osCases;
    for (size_t i = 0; i < std::size(aoCases); ++i)
    {
        const auto &c = aoCases[i];
        osCases += "c" + std::to_string(i) + " " +
                   statstest::NumpyType(c.eType) + " " +
                   (VOXADataTypeIsComplex(c.eType) ? "1" : "0") + " " +
                   (c.bSigned ? "1" : "0") + " " + c.pszNoData + "\n";
    }
    oPy.Put("cases.txt", osCases.data(), osCases.size());
    ASSERT_TRUE(oPy.Run(PY_STATS)) << oPy.Stderr();

    for (size_t i = 0; i < std::size(aoCases); ++i)
    {
        const auto &c = aoCases[i];
        SCOPED_TRACE(std::string(VOXAGetDataTypeName(c.eType)) +
                     (c.bSigned ? " signed" : "") + " nodata " + c.pszNoData);
        const std::string osName = "c" + std::to_string(i);
        const auto adfRef = oPy.GetAs<double>(osName + ".ref");
        ASSERT_EQ(adfRef.size(), 6u);
        auto poBand = MakeBand(c.eType, 157, 93, 64, 32, oPy.Get(osName + ".bin"));
        if (c.bSigned)
            poBand->SetMetadataItem("PIXELTYPE", "SIGNEDBYTE", "IMAGE_STRUCTURE");
        if (strcmp(c.pszNoData, "none") != 0)
            poBand->SetNoDataValue(QOXAtof(c.pszNoData));

        double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
        ASSERT_EQ(poBand->ComputeStatistics(FALSE, &dfMin, &dfMax, &dfMean,
                                            &dfStd, nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(dfMin, adfRef[0]);
        EXPECT_EQ(dfMax, adfRef[1]);
        const double dfScale =
            std::max({1.0, std::fabs(adfRef[2]), adfRef[3]});
        EXPECT_NEAR(dfMean, adfRef[2], 1e-12 * dfScale);
        EXPECT_NEAR(dfStd, adfRef[3], 1e-10 * dfScale);

        char szPct[64];
        QOXsnprintf(szPct, sizeof(szPct), "%.4g", 100.0 * adfRef[4] / adfRef[5]);
        EXPECT_STREQ(Item(poBand.get(), "STATISTICS_VALID_PERCENT"),
                     adfRef[4] == adfRef[5] ? "100" : szPct);
        EXPECT_EQ(Item(poBand.get(), "STATISTICS_APPROXIMATE"), nullptr);

        // Stored with "%.14g", read back through GetStatistics.
        double dfMean2 = 0;
        EXPECT_EQ(poBand->GetStatistics(FALSE, FALSE, nullptr, nullptr,
                                        &dfMean2, nullptr),
                  QE_None);
        EXPECT_NEAR(dfMean2, adfRef[2], 1e-12 * dfScale);

        double adfMinMax[2] = {0, 0};
        ASSERT_EQ(poBand->ComputeRasterMinMax(FALSE, adfMinMax), QE_None);
        EXPECT_EQ(adfMinMax[0], adfRef[0]);
        EXPECT_EQ(adfMinMax[1], adfRef[1]);

        // Approximate: blocks 0, 4 and 8 of the 3 x 3 grid.
        const auto adfApprox = oPy.GetAs<double>(osName + ".approx");
        ASSERT_EQ(adfApprox.size(), 6u);
        ASSERT_EQ(poBand->ComputeStatistics(TRUE, &dfMin, &dfMax, &dfMean,
                                            &dfStd, nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(dfMin, adfApprox[0]);
        EXPECT_EQ(dfMax, adfApprox[1]);
        const double dfScaleA =
            std::max({1.0, std::fabs(adfApprox[2]), adfApprox[3]});
        EXPECT_NEAR(dfMean, adfApprox[2], 1e-12 * dfScaleA);
        EXPECT_NEAR(dfStd, adfApprox[3], 1e-10 * dfScaleA);
        EXPECT_STREQ(Item(poBand.get(), "STATISTICS_APPROXIMATE"), "YES");
        QOXsnprintf(szPct, sizeof(szPct), "%.4g",
                    100.0 * adfApprox[4] / adfApprox[5]);
        EXPECT_STREQ(Item(poBand.get(), "STATISTICS_VALID_PERCENT"),
                     adfApprox[4] == adfApprox[5] ? "100" : szPct);
        // Approximate minimum and maximum sample the same blocks.
        poBand->SetMetadataItem("STATISTICS_MINIMUM", nullptr);
        ASSERT_EQ(poBand->ComputeRasterMinMax(TRUE, adfMinMax), QE_None);
        EXPECT_EQ(adfMinMax[0], adfApprox[0]);
        EXPECT_EQ(adfMinMax[1], adfApprox[1]);
    }
}

/* The integer fast path gives exactly the totals that numpy's integer
 * arithmetic gives, on bands wider than one partial-sum run. */
TEST(Stats, IntegerFastPathTotalsAreExact)
{
    numpytest::NumpyRun oPy;
    if (!oPy.Available())
        GTEST_SKIP() << "python3 with numpy is not available";
    ASSERT_TRUE(oPy.Run(R"PY(
import sys, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(7)
for name, dt, hi in (('b', np.uint8, 255), ('u', np.uint16, 65535)):
    a = rng.integers(0, hi + 1, 70001 * 3).astype(dt)
    a[5] = 0; a[6] = hi
    a.tofile(d + '/' + name + '.bin')
    for nd in (None, 0):
        k = a.astype(object) if nd is None else a[a != nd].astype(object)
        n = len(k); s = sum(k); s2 = sum(v * v for v in k)
        mean = s / n
        std = float(np.sqrt(np.float64(n * s2 - s * s))) / n
        tag = 'all' if nd is None else 'nd'
        np.array([min(k), max(k), mean, std, n], dtype=np.float64).tofile(
            d + '/' + name + tag + '.ref')
)PY")) << oPy.Stderr();
    for (const char *pszName : {"b", "u"})
    {
        for (const char *pszTag : {"all", "nd"})
        {
            SCOPED_TRACE(std::string(pszName) + pszTag);
            const VOXADataType eType = pszName[0] == 'b' ? VDT_Byte : VDT_UInt16;
            auto poBand = MakeBand(eType, 70001, 3, 70001, 1,
                                   oPy.Get(std::string(pszName) + ".bin"));
            if (pszTag[0] == 'n')
                poBand->SetNoDataValue(0.0);
            const auto adfRef =
                oPy.GetAs<double>(std::string(pszName) + pszTag + ".ref");
            ASSERT_EQ(adfRef.size(), 5u);
            double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
            ASSERT_EQ(poBand->ComputeStatistics(FALSE, &dfMin, &dfMax, &dfMean,
                                                &dfStd, nullptr, nullptr),
                      QE_None);
            EXPECT_EQ(dfMin, adfRef[0]);
            EXPECT_EQ(dfMax, adfRef[1]);
            EXPECT_DOUBLE_EQ(dfMean, adfRef[2]);
            EXPECT_DOUBLE_EQ(dfStd, adfRef[3]);
        }
    }
}

TEST(Stats, ConstantBandAndValidPercent)
{
    auto poBand = MakeBandOf<uint8_t>(VDT_Byte, 10, 10, 4, 4,
                                      std::vector<uint8_t>(100, 7));
    double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = -1;
    ASSERT_EQ(poBand->ComputeStatistics(FALSE, &dfMin, &dfMax, &dfMean, &dfStd,
                                        nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMin, 7);
    EXPECT_EQ(dfMax, 7);
    EXPECT_EQ(dfMean, 7);
    EXPECT_EQ(dfStd, 0);
    EXPECT_STREQ(Item(poBand.get(), "STATISTICS_MINIMUM"), "7");
    EXPECT_STREQ(Item(poBand.get(), "STATISTICS_STDDEV"), "0");
    EXPECT_STREQ(Item(poBand.get(), "STATISTICS_VALID_PERCENT"), "100");

    // 199,999 valid pixels of 200,000 would print as "100".
    std::vector<uint16_t> anValues(200000, 3);
    anValues[12345] = 9;
    auto poAlmost = MakeBandOf<uint16_t>(VDT_UInt16, 400, 500, 400, 7, anValues);
    poAlmost->SetNoDataValue(9);
    ASSERT_EQ(poAlmost->ComputeStatistics(FALSE, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr),
              QE_None);
    EXPECT_STREQ(Item(poAlmost.get(), "STATISTICS_VALID_PERCENT"), "99.999");

    // Same through the generic path (a signed type).
    std::vector<int16_t> anSigned(200000, 3);
    anSigned[0] = -9;
    auto poSigned = MakeBandOf<int16_t>(VDT_Int16, 400, 500, 400, 7, anSigned);
    poSigned->SetNoDataValue(-9);
    ASSERT_EQ(poSigned->ComputeStatistics(FALSE, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr),
              QE_None);
    EXPECT_STREQ(Item(poSigned.get(), "STATISTICS_VALID_PERCENT"), "99.999");

    std::vector<float> afHalf(8, 1.0f);
    afHalf[0] = afHalf[1] = afHalf[2] = std::numeric_limits<float>::quiet_NaN();
    auto poHalf = MakeBandOf<float>(VDT_Float32, 4, 2, 4, 2, afHalf);
    ASSERT_EQ(poHalf->ComputeStatistics(FALSE, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr),
              QE_None);
    EXPECT_STREQ(Item(poHalf.get(), "STATISTICS_VALID_PERCENT"), "62.5");
}

TEST(Stats, NoValidPixel)
{
    for (VOXADataType eType : {VDT_Byte, VDT_Int16})
    {
        SCOPED_TRACE(VOXAGetDataTypeName(eType));
        auto poBand = std::make_unique<OvBand>(6, 5, 4, 4, eType);
        poBand->SetNoDataValue(0);
        poBand->SetMetadataItem("STATISTICS_MINIMUM", nullptr);
        ErrorCollector oErrors;
        double dfMin = 5, dfMax = 5, dfMean = 5, dfStd = 5;
        EXPECT_EQ(poBand->ComputeStatistics(FALSE, &dfMin, &dfMax, &dfMean,
                                            &dfStd, nullptr, nullptr),
                  QE_Failure);
        EXPECT_EQ(oErrors.Count(QE_Failure), 1u);
        ASSERT_FALSE(oErrors.Messages(QE_Failure).empty());
        const std::string osMsg = oErrors.Messages(QE_Failure)[0];
        EXPECT_NE(osMsg.find("Failed to compute statistics, no valid pixels "
                             "found in sampling."),
                  std::string::npos)
            << osMsg;
        EXPECT_EQ(dfMin, 0);
        EXPECT_EQ(dfMax, 0);
        EXPECT_EQ(dfMean, 0);
        EXPECT_EQ(dfStd, 0);
        EXPECT_STREQ(Item(poBand.get(), "STATISTICS_VALID_PERCENT"), "0");
        EXPECT_EQ(Item(poBand.get(), "STATISTICS_MINIMUM"), nullptr);

        double adfMinMax[2] = {9, 9};
        EXPECT_EQ(poBand->ComputeRasterMinMax(FALSE, adfMinMax), QE_Failure);
        EXPECT_EQ(adfMinMax[0], 0);
        EXPECT_EQ(adfMinMax[1], 0);
        EXPECT_NE(oErrors.Messages(QE_Failure).back().find(
                      "Failed to compute min/max, no valid pixels found in "
                      "sampling."),
                  std::string::npos);
    }
}

TEST(Stats, NoDataNearlyEqualRule)
{
    // Float32 nodata slightly above the largest float snaps onto it.
    const float fMax = std::numeric_limits<float>::max();
    auto poF32 = MakeBandOf<float>(VDT_Float32, 3, 1, 3, 1, {fMax, 1.0f, 2.0f});
    poF32->SetNoDataValue(3.40282346638529e38);
    double dfMin = 0, dfMax = 0;
    ASSERT_EQ(poF32->ComputeStatistics(FALSE, &dfMin, &dfMax, nullptr, nullptr,
                                       nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMax, 2.0);
    // A value far outside the float range matches no Float32 pixel.
    auto poF32Far = MakeBandOf<float>(VDT_Float32, 2, 1, 2, 1, {fMax, 1.0f});
    poF32Far->SetNoDataValue(1e39);
    ASSERT_EQ(poF32Far->ComputeStatistics(FALSE, &dfMin, &dfMax, nullptr,
                                          nullptr, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMax, static_cast<double>(fMax));
    // Infinite nodata is a single-precision nodata value too.
    const float fInf = std::numeric_limits<float>::infinity();
    auto poF32Inf = MakeBandOf<float>(VDT_Float32, 3, 1, 3, 1, {-fInf, 4.0f, fInf});
    poF32Inf->SetNoDataValue(-std::numeric_limits<double>::infinity());
    ASSERT_EQ(poF32Inf->ComputeStatistics(FALSE, &dfMin, &dfMax, nullptr,
                                          nullptr, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMin, 4.0);
    EXPECT_TRUE(std::isinf(dfMax));

    // Float64: within 2 * 2^-23 relative is nodata.
    auto poF64 = MakeBandOf<double>(VDT_Float64, 3, 1, 3, 1,
                                    {1.0000001, 1.001, 5.0});
    poF64->SetNoDataValue(1.0);
    ASSERT_EQ(poF64->ComputeStatistics(FALSE, &dfMin, &dfMax, nullptr, nullptr,
                                       nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMin, 1.001);

    // A NaN nodata value counts as none; NaN pixels are skipped anyway.
    auto poNaN = MakeBandOf<double>(VDT_Float64, 2, 1, 2, 1,
                                    {std::nan(""), 0.0});
    poNaN->SetNoDataValue(std::nan(""));
    double adfMinMax[2];
    ASSERT_EQ(poNaN->ComputeRasterMinMax(FALSE, adfMinMax), QE_None);
    EXPECT_EQ(adfMinMax[0], 0.0);

    // Integer fast path: a nodata value that is not an integer of the type
    // disables the check.
    auto poByte = MakeBandOf<uint8_t>(VDT_Byte, 3, 1, 3, 1, {1, 2, 3});
    poByte->SetNoDataValue(1.5);
    ASSERT_EQ(poByte->ComputeStatistics(FALSE, &dfMin, &dfMax, nullptr, nullptr,
                                        nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMin, 1.0);
    poByte->SetNoDataValue(1.0 + 1e-12);
    ASSERT_EQ(poByte->ComputeStatistics(FALSE, &dfMin, &dfMax, nullptr, nullptr,
                                        nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMin, 2.0);
}

TEST(Stats, SignedBytesAndTypeBounds)
{
    auto poBand = MakeBandOf<uint8_t>(VDT_Byte, 3, 1, 3, 1, {200, 10, 127});
    poBand->SetMetadataItem("PIXELTYPE", "signedbyte", "IMAGE_STRUCTURE");
    int bSuccess = TRUE;
    EXPECT_EQ(poBand->GetMinimum(&bSuccess), -128);
    EXPECT_FALSE(bSuccess);
    EXPECT_EQ(poBand->GetMaximum(&bSuccess), 127);
    double dfMin = 0, dfMax = 0, dfMean = 0;
    ASSERT_EQ(poBand->ComputeStatistics(FALSE, &dfMin, &dfMax, &dfMean, nullptr,
                                        nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMin, -56);
    EXPECT_EQ(dfMax, 127);
    EXPECT_DOUBLE_EQ(dfMean, 27.0);

    // 2^63 + 1 is counted as a double.
    auto poU64 = MakeBandOf<uint64_t>(VDT_UInt64, 2, 1, 2, 1,
                                      {(UINT64_C(1) << 63) + 1, 1});
    ASSERT_EQ(poU64->ComputeStatistics(FALSE, &dfMin, &dfMax, nullptr, nullptr,
                                       nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMax, 9223372036854775808.0);
}

TEST(Stats, GetStatisticsRules)
{
    auto poBand = MakeBandOf<int16_t>(VDT_Int16, 4, 1, 4, 1, {1, 2, 3, 4});

    double dfMin = -1, dfMax = -1, dfMean = -1, dfStd = -1;
    EXPECT_EQ(poBand->GetStatistics(FALSE, FALSE, &dfMin, &dfMax, &dfMean, &dfStd),
              QE_Warning);
    EXPECT_EQ(dfMin, -1);

    // Only approximate statistics stored: an exact request is not served.
    poBand->SetStatistics(10, 20, 15, 2);
    poBand->SetMetadataItem("STATISTICS_APPROXIMATE", "YES");
    EXPECT_EQ(poBand->GetStatistics(FALSE, FALSE, &dfMin, &dfMax, &dfMean, &dfStd),
              QE_Warning);
    EXPECT_EQ(dfMin, -1);
    // Not even through the stored minimum and maximum.
    EXPECT_EQ(poBand->GetStatistics(FALSE, FALSE, &dfMin, &dfMax, nullptr, nullptr),
              QE_Warning);
    EXPECT_EQ(poBand->GetStatistics(TRUE, FALSE, &dfMin, &dfMax, &dfMean, &dfStd),
              QE_None);
    EXPECT_EQ(dfMean, 15);
    // Forced and exact: computed, and the approximate mark removed.
    EXPECT_EQ(poBand->GetStatistics(FALSE, TRUE, &dfMin, &dfMax, &dfMean, &dfStd),
              QE_None);
    EXPECT_EQ(dfMin, 1);
    EXPECT_EQ(dfMean, 2.5);
    EXPECT_EQ(Item(poBand.get(), "STATISTICS_APPROXIMATE"), nullptr);

    // Minimum and maximum that the band knows without statistics.
    class KnownBand : public OvBand
    {
      public:
        using OvBand::OvBand;
        double GetMinimum(int *pbSuccess) override
        {
            if (pbSuccess != nullptr)
                *pbSuccess = TRUE;
            return -7;
        }
        double GetMaximum(int *pbSuccess) override
        {
            if (pbSuccess != nullptr)
                *pbSuccess = TRUE;
            return 7;
        }
    };
    KnownBand oKnown(2, 2, 2, 2, VDT_Byte);
    EXPECT_EQ(oKnown.GetStatistics(TRUE, FALSE, &dfMin, &dfMax, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMin, -7);
    EXPECT_EQ(dfMax, 7);
    EXPECT_EQ(oKnown.m_nReads.load(), 0);
    EXPECT_EQ(oKnown.GetStatistics(TRUE, FALSE, &dfMin, &dfMax, &dfMean, nullptr),
              QE_Warning);
    double adfMinMax[2];
    EXPECT_EQ(oKnown.ComputeRasterMinMax(TRUE, adfMinMax), QE_None);
    EXPECT_EQ(adfMinMax[0], -7);
    EXPECT_EQ(oKnown.ComputeRasterMinMax(FALSE, adfMinMax), QE_None);
    EXPECT_EQ(adfMinMax[0], 0);

    // Items written with the comma-decimal locale still read back.
    poBand->SetMetadataItem("STATISTICS_MEAN", "2,75");
    EXPECT_EQ(poBand->GetStatistics(FALSE, FALSE, nullptr, nullptr, &dfMean,
                                    nullptr),
              QE_None);
    EXPECT_EQ(dfMean, 2.75);
}

TEST(Stats, ApproximateBlockSampling)
{
    // 10 x 10 blocks: the rate 10 equals the blocks per row, so 11 is used.
    std::vector<uint8_t> aby(100 * 100);
    for (size_t i = 0; i < aby.size(); ++i)
        aby[i] = static_cast<uint8_t>(i % 251);
    auto poBand = MakeBand(VDT_Byte, 100, 100, 10, 10, aby);
    double dfMin = 0, dfMax = 0;
    ASSERT_EQ(poBand->ComputeStatistics(TRUE, &dfMin, &dfMax, nullptr, nullptr,
                                        nullptr, nullptr),
              QE_None);
    EXPECT_EQ(poBand->m_nReads.load(), 10);
    EXPECT_STREQ(Item(poBand.get(), "STATISTICS_APPROXIMATE"), "YES");
    EXPECT_STREQ(Item(poBand.get(), "STATISTICS_VALID_PERCENT"), "100");

    double adfMinMax[2];
    const int nReadsBefore = poBand->m_nReads.load();
    ASSERT_EQ(poBand->ComputeRasterMinMax(FALSE, adfMinMax), QE_None);
    EXPECT_EQ(adfMinMax[0], 0);
    EXPECT_EQ(adfMinMax[1], 250);
    EXPECT_GE(poBand->m_nReads.load(), nReadsBefore);

    // One block: the sample is the whole band, so the result is exact and an
    // old approximate mark goes.
    auto poOne = MakeBand(VDT_Byte, 100, 100, 100, 100, aby);
    poOne->SetMetadataItem("STATISTICS_APPROXIMATE", "YES");
    ASSERT_EQ(poOne->ComputeStatistics(TRUE, &dfMin, &dfMax, nullptr, nullptr,
                                       nullptr, nullptr),
              QE_None);
    EXPECT_EQ(Item(poOne.get(), "STATISTICS_APPROXIMATE"), nullptr);
    EXPECT_EQ(dfMax, 250);
}

TEST(Stats, ApproximateFromOverview)
{
    auto poBand = std::make_unique<OvBand>(200, 200, 64, 64, VDT_Int16);
    for (auto [nSize, nValue] : {std::pair<int, int>{40, 1}, {60, 2}, {100, 3}})
    {
        auto poOv = std::make_unique<raster1test::VecBand>(nSize, nSize, 16, 16,
                                                           VDT_Int16);
        for (int i = 0; i < nSize * nSize; ++i)
        {
            const int16_t n = static_cast<int16_t>(i % 2 == 0 ? nValue : -1);
            memcpy(&poOv->m_abyFile[static_cast<size_t>(i) * 2], &n, 2);
        }
        poOv->SetNoDataValue(-1);
        poBand->m_apoOverviews.push_back(std::move(poOv));
    }
    double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
    ASSERT_EQ(poBand->ComputeStatistics(TRUE, &dfMin, &dfMax, &dfMean, &dfStd,
                                        nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMin, 2);  // the 60 x 60 overview: smallest above 2500 pixels
    EXPECT_EQ(poBand->m_nReads.load(), 0);
    EXPECT_STREQ(Item(poBand.get(), "STATISTICS_APPROXIMATE"), "YES");
    EXPECT_STREQ(Item(poBand.get(), "STATISTICS_MINIMUM"), "2");
    EXPECT_STREQ(Item(poBand.get(), "STATISTICS_VALID_PERCENT"), "50");
    EXPECT_EQ(Item(poBand->m_apoOverviews[1].get(), "STATISTICS_APPROXIMATE"),
              nullptr);

    // Not all outputs asked for: nothing but the valid share is stored.
    auto poBand2 = std::make_unique<OvBand>(200, 200, 64, 64, VDT_Int16);
    poBand2->m_apoOverviews.push_back(
        std::make_unique<raster1test::VecBand>(60, 60, 16, 16, VDT_Int16));
    ASSERT_EQ(poBand2->ComputeStatistics(TRUE, &dfMin, nullptr, nullptr, nullptr,
                                         nullptr, nullptr),
              QE_None);
    EXPECT_EQ(Item(poBand2.get(), "STATISTICS_MINIMUM"), nullptr);
    EXPECT_STREQ(Item(poBand2.get(), "STATISTICS_VALID_PERCENT"), "100");

    double adfMinMax[2];
    ASSERT_EQ(poBand->ComputeRasterMinMax(TRUE, adfMinMax), QE_None);
    EXPECT_EQ(adfMinMax[0], 2);  // the stored statistics
    poBand->SetMetadataItem("STATISTICS_MINIMUM", nullptr);
    ASSERT_EQ(poBand->ComputeRasterMinMax(TRUE, adfMinMax), QE_None);
    EXPECT_EQ(adfMinMax[1], 2);  // the overview again
    EXPECT_EQ(poBand->m_nReads.load(), 0);
}

TEST(Stats, ApproximateThroughDecimatedRead)
{
    std::vector<float> af(100 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            af[static_cast<size_t>(y) * 100 + x] = static_cast<float>(x + y);
    auto poBand = MakeBandOf<float>(VDT_Float32, 100, 100, 100, 10, af);
    poBand->m_bArbitrary = true;
    double dfMin = -1, dfMax = -1;
    ASSERT_EQ(poBand->ComputeStatistics(TRUE, &dfMin, &dfMax, nullptr, nullptr,
                                        nullptr, nullptr),
              QE_None);
    EXPECT_EQ(poBand->m_nLastBufXSize, 50);
    EXPECT_EQ(poBand->m_nLastBufYSize, 50);
    EXPECT_LE(dfMin, 2);
    EXPECT_LE(dfMax, 198);
    EXPECT_GE(dfMax, 190);
    EXPECT_STREQ(Item(poBand.get(), "STATISTICS_APPROXIMATE"), "YES");

    double adfMinMax[2];
    poBand->m_nLastBufXSize = 0;
    poBand->SetMetadataItem("STATISTICS_MINIMUM", nullptr);
    ASSERT_EQ(poBand->ComputeRasterMinMax(TRUE, adfMinMax), QE_None);
    EXPECT_EQ(poBand->m_nLastBufXSize, 50);
    EXPECT_EQ(adfMinMax[0], dfMin);
}

TEST(Stats, ProgressAndFailures)
{
    std::vector<int32_t> an(64 * 64, 5);
    auto poBand = MakeBandOf<int32_t>(VDT_Int32, 64, 64, 16, 16, an);

    ScriptedProgress oAll;
    ASSERT_EQ(poBand->ComputeStatistics(FALSE, nullptr, nullptr, nullptr,
                                        nullptr, ScriptedProgress::Callback,
                                        &oAll),
              QE_None);
    ASSERT_EQ(oAll.adfSeen.size(), 18u);  // start, 16 blocks, end
    EXPECT_EQ(oAll.adfSeen.front(), 0.0);
    EXPECT_EQ(oAll.adfSeen[1], 0.0);
    EXPECT_EQ(oAll.adfSeen[2], 1.0 / 16);
    EXPECT_EQ(oAll.adfSeen.back(), 1.0);
    EXPECT_EQ(oAll.osLastMessage, "Compute Statistics");

    for (int nStopAt : {1, 5, 18})
    {
        SCOPED_TRACE(nStopAt);
        auto poFresh = MakeBandOf<int32_t>(VDT_Int32, 64, 64, 16, 16, an);
        ScriptedProgress oStop;
        oStop.nStopAt = nStopAt;
        ErrorCollector oErrors;
        EXPECT_EQ(poFresh->ComputeStatistics(FALSE, nullptr, nullptr, nullptr,
                                             nullptr, ScriptedProgress::Callback,
                                             &oStop),
                  QE_Failure);
        ASSERT_EQ(oErrors.Count(QE_Failure), 1u);
        EXPECT_NE(oErrors.Messages(QE_Failure)[0].find("User terminated"),
                  std::string::npos);
        EXPECT_EQ(oErrors.m_aoErrors[0].no, QOXE_Interrupted);
        EXPECT_EQ(Item(poFresh.get(), "STATISTICS_MINIMUM"), nullptr);
        EXPECT_EQ(Item(poFresh.get(), "STATISTICS_VALID_PERCENT"), nullptr);
    }

    // A block that cannot be read stops the computation.
    auto poFailing = MakeBandOf<int32_t>(VDT_Int32, 64, 64, 16, 16, an);
    poFailing->m_bFailRead = true;
    ErrorCollector oErrors;
    EXPECT_EQ(poFailing->ComputeStatistics(FALSE, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr),
              QE_Failure);
    EXPECT_EQ(Item(poFailing.get(), "STATISTICS_VALID_PERCENT"), nullptr);
    double adfMinMax[2];
    EXPECT_EQ(poFailing->ComputeRasterMinMax(FALSE, adfMinMax), QE_Failure);
}

TEST(Stats, FlatInterface)
{
    auto poBand = MakeBandOf<uint8_t>(VDT_Byte, 3, 1, 3, 1, {4, 6, 8});
    VOXARasterBandH hBand = VOXARasterBand::ToHandle(poBand.get());
    double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
    EXPECT_EQ(VOXAComputeRasterStatistics(hBand, FALSE, &dfMin, &dfMax, &dfMean,
                                          &dfStd, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMean, 6);
    EXPECT_EQ(VOXAGetRasterStatistics(hBand, FALSE, FALSE, &dfMin, nullptr,
                                      nullptr, &dfStd),
              QE_None);
    EXPECT_NEAR(dfStd, std::sqrt(8.0 / 3.0), 1e-12);
    EXPECT_EQ(VOXASetRasterStatistics(hBand, 1, 2, 1.5, 0.5), QE_None);
    EXPECT_STREQ(Item(poBand.get(), "STATISTICS_MEAN"), "1.5");
    double adfMinMax[2] = {0, 0};
    VOXAComputeRasterMinMax(hBand, FALSE, adfMinMax);
    EXPECT_EQ(adfMinMax[1], 8);

    ErrorCollector oErrors;
    EXPECT_EQ(VOXAComputeRasterStatistics(nullptr, FALSE, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr),
              QE_Failure);
    EXPECT_EQ(VOXAGetRasterStatistics(nullptr, FALSE, FALSE, nullptr, nullptr,
                                      nullptr, nullptr),
              QE_Failure);
    EXPECT_EQ(VOXASetRasterStatistics(nullptr, 0, 0, 0, 0), QE_Failure);
    VOXAComputeRasterMinMax(nullptr, FALSE, adfMinMax);
    for (const char *pszFunc :
         {"VOXAComputeRasterStatistics", "VOXAGetRasterStatistics",
          "VOXASetRasterStatistics", "VOXAComputeRasterMinMax"})
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                                std::string("Pointer 'hBand' is NULL in '") +
                                    pszFunc + "'.\n"))
            << pszFunc;
}

}  // namespace
