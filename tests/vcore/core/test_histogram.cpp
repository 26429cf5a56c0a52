// Band histograms: agreement with numpy.histogram, bucket placement rules,
// the byte fast path, nodata handling, default histograms and the flat
// interface with its 32-bit narrowing.
#include "test_stats_support.h"

#include "voxa_priv.h"

#include "qox_conv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace
{

using statstest::MakeBand;
using statstest::MakeBandOf;
using statstest::OvBand;
using statstest::ScriptedProgress;
using statstest::ConfigOverride;
using voxatest::ErrorCollector;

std::vector<uint64_t> Histogram(VOXARasterBand *poBand, double dfMin,
                                double dfMax, int nBuckets,
                                bool bIncludeOutOfRange, QOXErr eExpected = QE_None)
{
    std::vector<uint64_t> an(static_cast<size_t>(nBuckets), 12345);
    EXPECT_EQ(poBand->GetHistogram(dfMin, dfMax, nBuckets, an.data(),
                                   bIncludeOutOfRange, FALSE, nullptr, nullptr),
              eExpected);
    return an;
}

/* numpy draws each band and counts it with numpy.histogram: once over the
 * values inside the range, once with the values outside clipped into the
 * end buckets. Complex samples count by their magnitude. */
constexpr const char *PY_HIST = R"PY(
import sys, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(99)
cases = [l.split() for l in open(d + '/cases.txt').read().splitlines() if l]
for name, comp, cplx, nodata, lo, hi, nb in cases:
    cplx = cplx == '1'; lo = float(lo); hi = float(hi); nb = int(nb)
    n = 111 * 77 * (2 if cplx else 1)
    dt = np.dtype(comp)
    if dt.kind == 'f':
        a = (rng.standard_normal(n) * 300.0).astype(dt)
        a[rng.random(n) < 0.03] = np.nan
    else:
        info = np.iinfo(dt)
        a = rng.integers(max(info.min, -3000), min(info.max, 3000), n,
                         endpoint=True).astype(dt)
    if nodata != 'none':
        a[5::13] = np.array(float(nodata)).astype(dt)
    a.tofile(d + '/' + name + '.bin')
    v = a.astype(np.float64)
    if cplx:
        v = v.reshape(-1, 2)
        bad = np.isnan(v).any(axis=1)
        v = np.sqrt(v[:, 0] ** 2 + v[:, 1] ** 2)[~bad]
    else:
        v = v[~np.isnan(v)]
    if nodata != 'none':
        v = v[v != float(nodata)]
    inside = v[(v >= lo) & (v < hi)]
    h, _ = np.histogram(inside, bins=nb, range=(lo, hi))
    h.astype(np.uint64).tofile(d + '/' + name + '.in')
    w = (hi - lo) / nb
    clipped = np.clip(v, lo + w / 2, hi - w / 2)
    h, _ = np.histogram(clipped, bins=nb, range=(lo, hi))
    h.astype(np.uint64).tofile(d + '/' + name + '.all')
)PY";

TEST(Histogram, AgreesWithNumpy)
{
    numpytest::NumpyRun oPy;
    if (!oPy.Available())
        GTEST_SKIP() << "python3 with numpy is not available";
    const struct
    {
        VOXADataType eType;
        const char *pszNoData;
        double dfMin;
        double dfMax;
        int nBuckets;
    } aoCases[] = {
        {VDT_Float64, "none", -500.3, 700.1, 37},
        {VDT_Float32, "-9999", -250.25, 250.75, 64},
        {VDT_Int16, "5", -1000.3, 1200.6, 100},
        {VDT_UInt32, "none", 3.3, 2900.7, 7},
        {VDT_Int32, "none", -3000.5, 3000.5, 1},
        {VDT_CFloat32, "none", 0.0, 800.3, 50},
        {VDT_CInt16, "none", 10.1, 4000.2, 33},
        {VDT_Byte, "none", -0.5, 255.5, 256},
        {VDT_Byte, "200", -0.5, 255.5, 256},
        {VDT_Byte, "none", 10.2, 240.7, 256},
    };
    std::string osCases;
    for (size_t i = 0; i < std::size(aoCases); ++i)
    {
        const auto &c = aoCases[i];
        char szLine[256];
        QOXsnprintf(szLine, sizeof(szLine), "h%d %s %d %s %.17g %.17g %d\n",
                    static_cast<int>(i), statstest::NumpyType(c.eType),
                    VOXADataTypeIsComplex(c.eType) ? 1 : 0, c.pszNoData,
                    c.dfMin, c.dfMax, c.nBuckets);
        osCases += szLine;
    }
    oPy.Put("cases.txt", osCases.data(), osCases.size());
    ASSERT_TRUE(oPy.Run(PY_HIST)) << oPy.Stderr();

    for (size_t i = 0; i < std::size(aoCases); ++i)
    {
        const auto &c = aoCases[i];
        SCOPED_TRACE(std::string(VOXAGetDataTypeName(c.eType)) + " case " +
                     std::to_string(i));
        const std::string osName = "h" + std::to_string(i);
        // Byte blocks are whole (fast path) except in the last column.
        auto poBand = MakeBand(c.eType, 111, 77, c.eType == VDT_Byte ? 40 : 50,
                               c.eType == VDT_Byte ? 11 : 20,
                               oPy.Get(osName + ".bin"));
        if (strcmp(c.pszNoData, "none") != 0)
            poBand->SetNoDataValue(QOXAtof(c.pszNoData));
        EXPECT_EQ(Histogram(poBand.get(), c.dfMin, c.dfMax, c.nBuckets, false),
                  oPy.GetAs<uint64_t>(osName + ".in"));
        EXPECT_EQ(Histogram(poBand.get(), c.dfMin, c.dfMax, c.nBuckets, true),
                  oPy.GetAs<uint64_t>(osName + ".all"));
    }
}

TEST(Histogram, BucketPlacement)
{
    const float fInf = std::numeric_limits<float>::infinity();
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    auto poBand = MakeBandOf<float>(VDT_Float32, 8, 1, 3, 1,
                                    {0.0f, 5.0f, 9.99f, 10.0f, -1.0f, fInf,
                                     -fInf, fNaN});
    EXPECT_EQ(Histogram(poBand.get(), 0, 10, 10, false),
              (std::vector<uint64_t>{1, 0, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(Histogram(poBand.get(), 0, 10, 10, true),
              (std::vector<uint64_t>{3, 0, 0, 0, 0, 1, 0, 0, 0, 3}));

    // An empty range: every finite value in bucket 0, infinities outside.
    EXPECT_EQ(Histogram(poBand.get(), 3, 3, 4, false),
              (std::vector<uint64_t>{5, 0, 0, 0}));
    EXPECT_EQ(Histogram(poBand.get(), 3, 3, 4, true),
              (std::vector<uint64_t>{6, 0, 0, 1}));

    // NaN is never counted, even when nodata takes part in the histogram.
    {
        ConfigOverride oOpt("VOXA_NODATA_IN_HISTOGRAM", "YES");
        EXPECT_EQ(Histogram(poBand.get(), -100, 100, 1, true),
                  (std::vector<uint64_t>{7}));
    }

    // A complex sample counts by its magnitude.
    auto poComplex = MakeBandOf<int16_t>(VDT_CInt16, 2, 1, 2, 1, {3, 4, -6, 8});
    EXPECT_EQ(Histogram(poComplex.get(), 0, 20, 4, false),
              (std::vector<uint64_t>{0, 1, 1, 0}));
    auto poCNaN = MakeBandOf<double>(VDT_CFloat64, 2, 1, 2, 1,
                                     {1.0, std::nan(""), 2.0, 0.0});
    EXPECT_EQ(Histogram(poCNaN.get(), 0, 4, 4, true),
              (std::vector<uint64_t>{0, 0, 1, 0}));

    // Signed bytes.
    auto poSigned = MakeBandOf<uint8_t>(VDT_Byte, 3, 1, 3, 1, {200, 0, 127});
    poSigned->SetMetadataItem("PIXELTYPE", "SIGNEDBYTE", "IMAGE_STRUCTURE");
    EXPECT_EQ(Histogram(poSigned.get(), -128, 128, 4, false),
              (std::vector<uint64_t>{0, 1, 1, 1}));
}

TEST(Histogram, ByteNoDataAndFastPath)
{
    std::vector<uint8_t> aby(64 * 64);
    for (size_t i = 0; i < aby.size(); ++i)
        aby[i] = static_cast<uint8_t>(i % 4);
    auto poBand = MakeBand(VDT_Byte, 64, 64, 32, 32, aby);
    poBand->SetNoDataValue(0);
    auto an = Histogram(poBand.get(), -0.5, 255.5, 256, false);
    EXPECT_EQ(an[0], 0u);
    EXPECT_EQ(an[1], 1024u);
    {
        ConfigOverride oOpt("VOXA_NODATA_IN_HISTOGRAM", "YES");
        an = Histogram(poBand.get(), -0.5, 255.5, 256, false);
        EXPECT_EQ(an[0], 1024u);
    }
    // The same rule off the fast path (partial blocks).
    auto poEdge = MakeBand(VDT_Byte, 64, 64, 48, 48, aby);
    poEdge->SetNoDataValue(0);
    an = Histogram(poEdge.get(), -0.5, 255.5, 256, false);
    EXPECT_EQ(an[0], 0u);
    EXPECT_EQ(an[3], 1024u);

    // A nodata value that no byte equals skips nothing.
    poBand->SetNoDataValue(300);
    an = Histogram(poBand.get(), -0.5, 255.5, 256, false);
    EXPECT_EQ(an[0], 1024u);
    EXPECT_EQ(std::accumulate(an.begin(), an.end(), uint64_t{0}), 4096u);
}

TEST(Histogram, DefaultHistogram)
{
    std::vector<uint8_t> aby(256);
    std::iota(aby.begin(), aby.end(), 0);
    auto poBand = MakeBand(VDT_Byte, 16, 16, 16, 4, aby);
    double dfMin = 0, dfMax = 0;
    int nBuckets = -1;
    uint64_t *panHist = reinterpret_cast<uint64_t *>(1);
    EXPECT_EQ(poBand->GetDefaultHistogram(&dfMin, &dfMax, &nBuckets, &panHist,
                                          FALSE, nullptr, nullptr),
              QE_Warning);
    EXPECT_EQ(nBuckets, 0);
    EXPECT_EQ(panHist, nullptr);

    ASSERT_EQ(poBand->GetDefaultHistogram(&dfMin, &dfMax, &nBuckets, &panHist,
                                          TRUE, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMin, -0.5);
    EXPECT_EQ(dfMax, 255.5);
    ASSERT_EQ(nBuckets, 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(panHist[i], 1u) << i;
    VUQFree(panHist);

    // Other types: the statistics' range, widened by half a bucket.
    std::vector<uint16_t> an(1000);
    for (size_t i = 0; i < an.size(); ++i)
        an[i] = static_cast<uint16_t>(100 + i % 511);
    auto poU16 = MakeBandOf<uint16_t>(VDT_UInt16, 100, 10, 100, 10, an);
    ASSERT_EQ(poU16->GetDefaultHistogram(&dfMin, &dfMax, &nBuckets, &panHist,
                                         TRUE, nullptr, nullptr),
              QE_None);
    EXPECT_DOUBLE_EQ(dfMin, 100 - 510.0 / 510);
    EXPECT_DOUBLE_EQ(dfMax, 610 + 510.0 / 510);
    EXPECT_STREQ(poU16->GetMetadataItem("STATISTICS_MAXIMUM"), "610");
    EXPECT_EQ(std::accumulate(panHist, panHist + nBuckets, uint64_t{0}), 1000u);
    EXPECT_EQ(panHist[0], 2u);    // values 100 (twice)
    EXPECT_EQ(panHist[255], 2u);  // values 609 and 610
    VUQFree(panHist);

    // A failure of the statistics is returned.
    auto poEmpty = std::make_unique<OvBand>(4, 4, 4, 4, VDT_Int16);
    poEmpty->SetNoDataValue(0);
    ErrorCollector oErrors;
    EXPECT_EQ(poEmpty->GetDefaultHistogram(&dfMin, &dfMax, &nBuckets, &panHist,
                                           TRUE, nullptr, nullptr),
              QE_Failure);
    EXPECT_EQ(nBuckets, 0);
    EXPECT_EQ(panHist, nullptr);
}

TEST(Histogram, ApproximationProgressAndFailures)
{
    // With overviews, an approximate histogram comes from the smallest.
    auto poBand = std::make_unique<OvBand>(100, 100, 10, 10, VDT_Byte);
    for (int nSize : {50, 20})
    {
        auto poOv =
            std::make_unique<raster1test::VecBand>(nSize, nSize, nSize, nSize);
        std::fill(poOv->m_abyFile.begin(), poOv->m_abyFile.end(),
                  static_cast<uint8_t>(nSize));
        poBand->m_apoOverviews.push_back(std::move(poOv));
    }
    std::vector<uint64_t> an(256);
    ASSERT_EQ(poBand->GetHistogram(-0.5, 255.5, 256, an.data(), FALSE, TRUE,
                                   nullptr, nullptr),
              QE_None);
    EXPECT_EQ(an[20], 400u);
    EXPECT_EQ(poBand->m_nReads.load(), 0);

    // Approximate without overviews: about the square root of the blocks.
    ASSERT_EQ(MakeBand(VDT_Byte, 100, 100, 10, 10,
                       std::vector<uint8_t>(10000, 1))
                  ->GetHistogram(-0.5, 255.5, 256, an.data(), FALSE, TRUE,
                                 nullptr, nullptr),
              QE_None);
    EXPECT_EQ(an[1], 1000u);

    // Progress: a stop at the start is reported, a stop after a block is not.
    auto poPlain = MakeBand(VDT_Byte, 40, 40, 10, 10, std::vector<uint8_t>(1600, 9));
    for (int nStopAt : {1, 3})
    {
        ScriptedProgress oStop;
        oStop.nStopAt = nStopAt;
        ErrorCollector oErrors;
        std::fill(an.begin(), an.end(), 0);
        EXPECT_EQ(poPlain->GetHistogram(-0.5, 255.5, 256, an.data(), FALSE,
                                        FALSE, ScriptedProgress::Callback,
                                        &oStop),
                  QE_Failure);
        EXPECT_EQ(oErrors.Count(QE_Failure), nStopAt == 1 ? 1u : 0u);
        EXPECT_EQ(oStop.osLastMessage, "Compute Histogram");
        if (nStopAt == 3)
        {
            EXPECT_EQ(an[9], 100u);  // the block counted before the stop
        }
    }
    ScriptedProgress oAll;
    ASSERT_EQ(poPlain->GetHistogram(-0.5, 255.5, 256, an.data(), FALSE, FALSE,
                                    ScriptedProgress::Callback, &oAll),
              QE_None);
    EXPECT_EQ(oAll.adfSeen.size(), 18u);
    EXPECT_EQ(oAll.adfSeen.back(), 1.0);

    // 64-bit integer bands are not histogrammed.
    ErrorCollector oErrors;
    auto poU64 = MakeBandOf<uint64_t>(VDT_UInt64, 2, 1, 2, 1, {1, 2});
    EXPECT_EQ(poU64->GetHistogram(0, 10, 10, an.data(), FALSE, FALSE, nullptr,
                                  nullptr),
              QE_Failure);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);

    // A bucket count below 1 is refused.
    EXPECT_EQ(poPlain->GetHistogram(0, 10, 0, an.data(), FALSE, FALSE, nullptr,
                                    nullptr),
              QE_Failure);
    EXPECT_EQ(oErrors.Count(QE_Failure), 1u);
}

/* A band whose histogram holds counts beyond 32 bits. */
class HugeCountBand : public OvBand
{
  public:
    using OvBand::OvBand;
    QOXErr GetHistogram(double, double, int nBuckets, uint64_t *panHistogram,
                        int, int, VOXAProgressCallback, void *) override
    {
        for (int i = 0; i < nBuckets; ++i)
            panHistogram[i] = static_cast<uint64_t>(i);
        panHistogram[1] = UINT64_C(3000000000);
        return QE_None;
    }
};

TEST(Histogram, FlatInterface)
{
    HugeCountBand oHuge(4, 4, 4, 4, VDT_Byte);
    VOXARasterBandH hHuge = VOXARasterBand::ToHandle(&oHuge);
    int anHist[3] = {0, 0, 0};
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXAGetRasterHistogram(hHuge, 0, 3, 3, anHist, FALSE, FALSE,
                                         nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(anHist[1], 2147483647);
        EXPECT_EQ(anHist[2], 2);
        EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic,
                                "Count for bucket 1, which is 3000000000 "
                                "exceeds maximum 32 bit value"));
    }

    std::vector<uint8_t> aby(256);
    std::iota(aby.begin(), aby.end(), 0);
    auto poBand = MakeBand(VDT_Byte, 16, 16, 16, 16, aby);
    VOXARasterBandH hBand = VOXARasterBand::ToHandle(poBand.get());
    uint64_t anHist64[4] = {};
    EXPECT_EQ(VOXAGetRasterHistogramEx(hBand, 0, 256, 4, anHist64, FALSE, FALSE,
                                       nullptr, nullptr),
              QE_None);
    EXPECT_EQ(anHist64[3], 64u);

    double dfMin = 0, dfMax = 0;
    int nBuckets = 0;
    int *panDefault = nullptr;
    EXPECT_EQ(VOXAGetDefaultHistogram(hBand, &dfMin, &dfMax, &nBuckets,
                                      &panDefault, TRUE, nullptr, nullptr),
              QE_None);
    ASSERT_EQ(nBuckets, 256);
    EXPECT_EQ(panDefault[255], 1);
    VUQFree(panDefault);
    panDefault = reinterpret_cast<int *>(1);
    EXPECT_EQ(VOXAGetDefaultHistogram(hBand, &dfMin, &dfMax, &nBuckets,
                                      &panDefault, FALSE, nullptr, nullptr),
              QE_Warning);
    EXPECT_EQ(panDefault, nullptr);
    uint64_t *panDefault64 = nullptr;
    EXPECT_EQ(VOXAGetDefaultHistogramEx(hBand, &dfMin, &dfMax, &nBuckets,
                                        &panDefault64, TRUE, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(panDefault64[7], 1u);
    VUQFree(panDefault64);

    ErrorCollector oErrors;
    int anSet[2] = {1, -1};
    EXPECT_EQ(VOXASetDefaultHistogram(hBand, 0, 1, 2, anSet), QE_Failure);
    ASSERT_FALSE(oErrors.Messages(QE_Failure).empty());
    EXPECT_NE(oErrors.Messages(QE_Failure).back().find(
                  "SetDefaultHistogram() not implemented for this format."),
              std::string::npos);
    EXPECT_EQ(oErrors.m_aoErrors.back().no, QOXE_Unsupported);
    EXPECT_EQ(VOXASetDefaultHistogramEx(hBand, 0, 1, 2, anHist64), QE_Failure);

    const struct
    {
        const char *pszFunc;
        const char *pszArg;
        QOXErr eErr;
    } aoNull[] = {
        {"VOXAGetRasterHistogram", "hBand",
         VOXAGetRasterHistogram(nullptr, 0, 1, 1, anHist, 0, 0, nullptr,
                                nullptr)},
        {"VOXAGetRasterHistogram", "panHistogram",
         VOXAGetRasterHistogram(hBand, 0, 1, 1, nullptr, 0, 0, nullptr,
                                nullptr)},
        {"VOXAGetRasterHistogramEx", "panHistogram",
         VOXAGetRasterHistogramEx(hBand, 0, 1, 1, nullptr, 0, 0, nullptr,
                                  nullptr)},
        {"VOXAGetDefaultHistogram", "pdfMax",
         VOXAGetDefaultHistogram(hBand, &dfMin, nullptr, &nBuckets, &panDefault,
                                 1, nullptr, nullptr)},
        {"VOXAGetDefaultHistogramEx", "ppanHistogram",
         VOXAGetDefaultHistogramEx(hBand, &dfMin, &dfMax, &nBuckets, nullptr, 1,
                                   nullptr, nullptr)},
        {"VOXASetDefaultHistogram", "hBand",
         VOXASetDefaultHistogram(nullptr, 0, 1, 2, anSet)},
        {"VOXASetDefaultHistogramEx", "hBand",
         VOXASetDefaultHistogramEx(nullptr, 0, 1, 2, anHist64)},
    };
    for (const auto &c : aoNull)
    {
        EXPECT_EQ(c.eErr, QE_Failure) << c.pszFunc;
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                                std::string("Pointer '") + c.pszArg +
                                    "' is NULL in '" + c.pszFunc + "'.\n"))
            << c.pszFunc << " " << c.pszArg;
    }
}

}  // namespace
