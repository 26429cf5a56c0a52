// Whole-raster copy: swath sizes, interleaved and band copies with type
// conversion, holes, progress and failures, and a 1 GiB copy that stays
// within the block-cache budget.
#include "voxa_copywholeraster_p.h"

#include "test_stats_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using raster1test::CacheMaxSetter;
using raster1test::VecBand;
using raster1test::VecDataset;
using statstest::ConfigOverride;
using voxatest::ErrorCollector;

/* A band with a size and block size only. */
class ShapeBand : public VOXARasterBand
{
  public:
    ShapeBand(int nXSize, int nYSize, int nBlockX, int nBlockY,
              VOXADataType eType = VDT_Byte)
    {
        nRasterXSize = nXSize;
        nRasterYSize = nYSize;
        nBlockXSize = nBlockX;
        nBlockYSize = nBlockY;
        eDataType = eType;
    }

  protected:
    QOXErr IReadBlock(int, int, void *) override
    {
        return QE_Failure;
    }
};

struct SwathCase
{
    const char *pszName;
    int nXSize, nYSize;
    int nSrcBlockX, nSrcBlockY, nDstBlockX, nDstBlockY;
    int nBands;
    bool bInterleave;
    bool bCompressed;
    const char *pszSwathSize;  // null: from the cache
    const char *pszSrcCompression;
    int nExpectedCols, nExpectedLines;
};

TEST(CopyWholeRaster, SwathSizes)
{
    CacheMaxSetter oCache(512 * 1024 * 1024);
    const SwathCase aoCases[] = {
        // Stripped both sides: 10000 bytes raised to 10000000.
        {"stripped", 10000, 5000, 10000, 1, 10000, 1, 1, false, false, nullptr,
         nullptr, 10000, 1000},
        // Tiled both sides, 3 interleaved bands: 13020 columns rounded down.
        {"tiled", 20000, 3000, 256, 256, 256, 256, 3, true, false, "10000000",
         nullptr, 12800, 256},
        // A tiny target is raised to 1000000.
        {"minimum", 10000, 5000, 10000, 1, 10000, 1, 1, false, false, "100",
         nullptr, 10000, 100},
        // Compressed destination: 300 lines become one 512-line block row.
        {"compressed", 20000, 3000, 20000, 1, 512, 512, 1, false, true,
         "6000000", nullptr, 11264, 512},
        // Without compression the same gives the 300 lines.
        {"uncompressed", 20000, 3000, 20000, 1, 512, 512, 1, false, false,
         "6000000", nullptr, 20000, 300},
        // A compressed destination rounds down to its block height.
        {"rounded", 1000, 3000, 1000, 1, 1000, 64, 1, false, true, "1500000",
         nullptr, 1000, 1472},
        // JPEG2000 tiles taller than the swath: partial width.
        {"jpeg2000", 4000, 5000, 1024, 1024, 4000, 1, 1, false, false,
         "2000000", "JPEG2000", 1024, 1024},
        // JPEG2000 with the default target: whole rows of source tiles.
        {"jpeg2000-default", 4000, 5000, 1024, 1024, 4000, 1, 1, false, false,
         nullptr, "jpeg2000", 4000, 2048},
        // Several bands, band by band: the pixel is one sample.
        {"bands", 3000, 3000, 3000, 1, 3000, 1, 4, false, false, "3000000",
         nullptr, 3000, 1000},
        {"interleaved", 3000, 3000, 3000, 1, 3000, 1, 4, true, false, "3000000",
         nullptr, 3000, 250},
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        ConfigOverride oSwath("VOXA_SWATH_SIZE", c.pszSwathSize);
        ShapeBand oSrc(c.nXSize, c.nYSize, c.nSrcBlockX, c.nSrcBlockY);
        ShapeBand oDst(c.nXSize, c.nYSize, c.nDstBlockX, c.nDstBlockY);
        if (c.pszSrcCompression != nullptr)
            oSrc.SetMetadataItem("COMPRESSION", c.pszSrcCompression,
                                 "IMAGE_STRUCTURE");
        int nCols = 0;
        int nLines = 0;
        VOXACopyWholeRasterGetSwathSize(&oSrc, &oDst, c.nBands, c.bCompressed,
                                        c.bInterleave, &nCols, &nLines);
        EXPECT_EQ(nCols, c.nExpectedCols);
        EXPECT_EQ(nLines, c.nExpectedLines);
    }

    // The debug lines of the adjustments.
    ErrorCollector oErrors;
    ConfigOverride oDebug("QOX_DEBUG", "ON");
    ConfigOverride oSwath("VOXA_SWATH_SIZE", "6000000");
    ShapeBand oSrc(20000, 3000, 20000, 1);
    ShapeBand oDst(20000, 3000, 512, 512);
    int nCols = 0;
    int nLines = 0;
    VOXACopyWholeRasterGetSwathSize(&oSrc, &oDst, 1, TRUE, FALSE, &nCols,
                                    &nLines);
    EXPECT_TRUE(voxatest::Contains(
        oErrors.Debug(),
        "VOXACopyWholeRasterGetSwathSize(): adjusting to 300 line swath since "
        "requirement (10240000 bytes) exceed target swath size (6000000 "
        "bytes) (VOXA_SWATH_SIZE config. option)"));
    EXPECT_TRUE(voxatest::Contains(
        oErrors.Debug(), "VOXACopyWholeRasterGetSwathSize(): because of "
                         "compression and too high block, use partial width "
                         "at one time"));
}

TEST(CopyWholeRaster, CompressedInterleavedWarnsAboutSmallCache)
{
    CacheMaxSetter oCache(4000000);
    ConfigOverride oSwath("VOXA_SWATH_SIZE", "10000000");
    ShapeBand oSrc(5000, 5000, 256, 256);
    ShapeBand oDst(5000, 5000, 256, 256);
    ErrorCollector oErrors;
    int nCols = 0;
    int nLines = 0;
    VOXACopyWholeRasterGetSwathSize(&oSrc, &oDst, 3, TRUE, TRUE, &nCols, &nLines);
    EXPECT_TRUE(oErrors.Has(
        QE_Warning, QOXE_Generic,
        "When translating into a compressed interleave format, the block "
        "cache size (4000000) should be at least the size of the swath "
        "(10000000) (VOXA_SWATH_SIZE config. option)"));
    ErrorCollector oQuiet;
    VOXACopyWholeRasterGetSwathSize(&oSrc, &oDst, 3, TRUE, FALSE, &nCols, &nLines);
    EXPECT_EQ(oQuiet.Count(QE_Warning), 0u);
}

/* Progress callback recording the fractions; stops at call nStopAt. */
struct Progress
{
    std::vector<double> adf{};
    int nStopAt = 0;
    static int QOX_STDCALL Cb(double dfComplete, const char *, void *pData)
    {
        auto p = static_cast<Progress *>(pData);
        p->adf.push_back(dfComplete);
        return p->nStopAt == 0 || static_cast<int>(p->adf.size()) < p->nStopAt;
    }
};

/* Source and destination datasets of 3 bands of 2000 x 1000: Byte
 * patterns in, UInt16 out. */
struct CopyFixture
{
    std::unique_ptr<VecDataset> poSrc;
    std::unique_ptr<VecDataset> poDst;

    CopyFixture()
        : poSrc(std::make_unique<VecDataset>(2000, 1000)),
          poDst(std::make_unique<VecDataset>(2000, 1000))
    {
        for (int i = 0; i < 3; ++i)
        {
            poSrc->AddVecBand(100, 30);
            poDst->AddVecBand(256, 256, VDT_UInt16);
            std::fill(poDst->Band(i + 1)->m_abyFile.begin(),
                      poDst->Band(i + 1)->m_abyFile.end(), 0xff);
        }
    }

    void ExpectCopied(const std::vector<int> &anRowsCopied = {})
    {
        poDst->FlushCache(false);
        for (int b = 1; b <= 3; ++b)
        {
            const auto &abyDst = poDst->Band(b)->m_abyFile;
            for (int y = 0; y < 1000; y += 7)
            {
                const bool bCopied =
                    anRowsCopied.empty() ||
                    std::find(anRowsCopied.begin(), anRowsCopied.end(),
                              y / 250) != anRowsCopied.end();
                for (int x = 0; x < 2000; x += 13)
                {
                    uint16_t n = 0;
                    memcpy(&n, &abyDst[(static_cast<size_t>(y) * 2000 + x) * 2], 2);
                    ASSERT_EQ(n, bCopied ? raster1test::PixelValue(b, x, y)
                                         : 0xffff)
                        << b << " " << x << " " << y;
                }
            }
        }
    }
};

TEST(CopyWholeRaster, DatasetCopyInterleavedAndByBand)
{
    ConfigOverride oSwath("VOXA_SWATH_SIZE", "1000000");
    for (const char *pszInterleave : {"PIXEL", "BAND"})
    {
        SCOPED_TRACE(pszInterleave);
        CopyFixture oFix;
        Progress oProgress;
        ErrorCollector oErrors;
        ConfigOverride oDebug("QOX_DEBUG", "ON");
        char *apszOptions[] = {
            const_cast<char *>(EQUAL(pszInterleave, "PIXEL") ? "INTERLEAVE=PIXEL"
                                                              : "INTERLEAVE=BAND"),
            nullptr};
        ASSERT_EQ(VOXADatasetCopyWholeRaster(
                      VOXADataset::ToHandle(oFix.poSrc.get()),
                      VOXADataset::ToHandle(oFix.poDst.get()), apszOptions,
                      Progress::Cb, &oProgress),
                  QE_None);
        oFix.ExpectCopied();
        const bool bPixel = EQUAL(pszInterleave, "PIXEL");
        // 1000000 bytes: 83 lines of 3 bands x 2 bytes x 2000 pixels, or
        // 250 lines of one band.
        const std::string osExpected =
            bPixel ? "VOXADatasetCopyWholeRaster(): 2000*83 swaths, bInterleave=1"
                   : "VOXADatasetCopyWholeRaster(): 2000*250 swaths, bInterleave=0";
        EXPECT_TRUE(voxatest::Contains(oErrors.Debug(), osExpected));
        const size_t nSwaths = bPixel ? 13 : 12;
        // The start, one call per swath, and whatever the reads report
        // within their share.
        ASSERT_GE(oProgress.adf.size(), nSwaths + 1);
        EXPECT_EQ(oProgress.adf.front(), 0.0);
        EXPECT_DOUBLE_EQ(oProgress.adf.back(), 1.0);
        for (size_t i = 1; i < oProgress.adf.size(); ++i)
            EXPECT_LE(oProgress.adf[i - 1], oProgress.adf[i]);
    }
}

TEST(CopyWholeRaster, InterleavingFromMetadataAndOptions)
{
    ConfigOverride oSwath("VOXA_SWATH_SIZE", "1000000");
    ConfigOverride oDebug("QOX_DEBUG", "ON");
    {
        CopyFixture oFix;
        oFix.poDst->SetMetadataItem("INTERLEAVE", "line", "IMAGE_STRUCTURE");
        ErrorCollector oErrors;
        char *apszOptions[] = {const_cast<char *>("INTERLEAVE=LINE"), nullptr};
        ASSERT_EQ(VOXADatasetCopyWholeRaster(
                      VOXADataset::ToHandle(oFix.poSrc.get()),
                      VOXADataset::ToHandle(oFix.poDst.get()), apszOptions,
                      nullptr, nullptr),
                  QE_None);
        EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Unsupported,
                                "Unsupported value for option INTERLEAVE"));
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Debug(),
            "VOXADatasetCopyWholeRaster(): 2000*83 swaths, bInterleave=1"));
        oFix.ExpectCopied();
    }
    {
        CopyFixture oFix;
        oFix.poSrc->SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");
        ErrorCollector oErrors;
        ASSERT_EQ(VOXADatasetCopyWholeRaster(
                      VOXADataset::ToHandle(oFix.poSrc.get()),
                      VOXADataset::ToHandle(oFix.poDst.get()), nullptr,
                      nullptr, nullptr),
                  QE_None);
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Debug(),
            "VOXADatasetCopyWholeRaster(): 2000*83 swaths, bInterleave=1"));
    }
}

/* A Byte band with data only in the rows of 250 lines listed, reported
 * through its coverage; counts its block reads. */
class HoleBand : public VecBand
{
  public:
    std::vector<int> m_anDataRows{};
    std::atomic<int> m_nCoverageCalls{0};
    using VecBand::VecBand;

  protected:
    int IGetDataCoverageStatus(int, int nYOff, int, int nYSize, int,
                               double *) override
    {
        ++m_nCoverageCalls;
        for (int nRow : m_anDataRows)
            if (nYOff < (nRow + 1) * 250 && nYOff + nYSize > nRow * 250)
                return VOXA_DATA_COVERAGE_STATUS_DATA;
        return VOXA_DATA_COVERAGE_STATUS_EMPTY;
    }
};

TEST(CopyWholeRaster, SkipHoles)
{
    ConfigOverride oSwath("VOXA_SWATH_SIZE", "1000000");
    for (bool bDatasetCopy : {true, false})
    {
        SCOPED_TRACE(bDatasetCopy ? "dataset" : "band");
        CopyFixture oFix;
        // Source bands whose rows 1 and 3 of 250 lines hold data (band 2:
        // rows 1 and 2).
        auto poSrc = std::make_unique<VecDataset>(2000, 1000);
        for (int b = 1; b <= 3; ++b)
        {
            auto poBand = new HoleBand(poSrc.get(), 2000, 10);
            poBand->m_anDataRows = b == 2 ? std::vector<int>{1, 2}
                                          : std::vector<int>{1, 3};
            poSrc->SetBand(b, poBand);
            poBand->FillPattern(b);
        }
        char *apszOptions[] = {const_cast<char *>("SKIP_HOLES=YES"),
                               const_cast<char *>("INTERLEAVE=BAND"), nullptr};
        Progress oProgress;
        if (bDatasetCopy)
        {
            ASSERT_EQ(VOXADatasetCopyWholeRaster(
                          VOXADataset::ToHandle(poSrc.get()),
                          VOXADataset::ToHandle(oFix.poDst.get()), apszOptions,
                          Progress::Cb, &oProgress),
                      QE_None);
        }
        else
        {
            for (int b = 1; b <= 3; ++b)
                ASSERT_EQ(VOXARasterBandCopyWholeRaster(
                              VOXARasterBand::ToHandle(poSrc->GetRasterBand(b)),
                              VOXARasterBand::ToHandle(
                                  oFix.poDst->GetRasterBand(b)),
                              apszOptions, Progress::Cb, &oProgress),
                          QE_None);
        }
        oFix.poDst->FlushCache(false);
        for (int b = 1; b <= 3; ++b)
        {
            const auto &aby = oFix.poDst->Band(b)->m_abyFile;
            for (int nRow = 0; nRow < 4; ++nRow)
            {
                const bool bData = b == 2 ? (nRow == 1 || nRow == 2)
                                          : (nRow == 1 || nRow == 3);
                const int y = nRow * 250 + 17;
                uint16_t n = 0;
                memcpy(&n, &aby[(static_cast<size_t>(y) * 2000 + 5) * 2], 2);
                EXPECT_EQ(n, bData ? raster1test::PixelValue(b, 5, y) : 0xffff)
                    << b << " row " << nRow;
            }
            EXPECT_GT(static_cast<HoleBand *>(poSrc->GetRasterBand(b))
                          ->m_nCoverageCalls.load(),
                      0);
            // Empty rows were never read.
            EXPECT_EQ(static_cast<HoleBand *>(poSrc->GetRasterBand(b))
                          ->m_nReads.load(),
                      50);
        }
        // Skipped swaths still advance the progress to the end.
        EXPECT_DOUBLE_EQ(oProgress.adf.back(), 1.0);
        EXPECT_GE(oProgress.adf.size(), 13u);
    }
}

TEST(CopyWholeRaster, BandCopy)
{
    ConfigOverride oSwath("VOXA_SWATH_SIZE", "1000000");
    ConfigOverride oDebug("QOX_DEBUG", "ON");
    CopyFixture oFix;
    Progress oProgress;
    ErrorCollector oErrors;
    for (int b = 1; b <= 3; ++b)
        ASSERT_EQ(VOXARasterBandCopyWholeRaster(
                      VOXARasterBand::ToHandle(oFix.poSrc->GetRasterBand(b)),
                      VOXARasterBand::ToHandle(oFix.poDst->GetRasterBand(b)),
                      nullptr, Progress::Cb, &oProgress),
                  QE_None);
    oFix.ExpectCopied();
    EXPECT_TRUE(voxatest::Contains(oErrors.Debug(),
                                   "VOXARasterBandCopyWholeRaster(): 2000*250 swaths"));
    // Per band: the start, then (top + lines) / height per swath.
    ASSERT_EQ(oProgress.adf.size(), 15u);
    const double adfExpected[] = {0.0, 0.25, 0.5, 0.75, 1.0};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(oProgress.adf[i], adfExpected[i]);
}

TEST(CopyWholeRaster, Failures)
{
    ErrorCollector oErrors;
    CopyFixture oFix;
    VOXADatasetH hSrc = VOXADataset::ToHandle(oFix.poSrc.get());

    EXPECT_EQ(VOXADatasetCopyWholeRaster(nullptr, hSrc, nullptr, nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hSrcDS' is NULL in "
                            "'VOXADatasetCopyWholeRaster'.\n"));
    EXPECT_EQ(VOXADatasetCopyWholeRaster(hSrc, nullptr, nullptr, nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hDstDS' is NULL in "
                            "'VOXADatasetCopyWholeRaster'.\n"));
    EXPECT_EQ(VOXARasterBandCopyWholeRaster(nullptr, nullptr, nullptr, nullptr,
                                            nullptr),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hSrcBand' is NULL in "
                            "'VOXARasterBandCopyWholeRaster'.\n"));

    // One band fewer: refused before the progress starts.
    VecDataset oTwo(2000, 1000);
    oTwo.AddVecBand(64, 64);
    oTwo.AddVecBand(64, 64);
    Progress oProgress;
    EXPECT_EQ(VOXADatasetCopyWholeRaster(hSrc, VOXADataset::ToHandle(&oTwo),
                                         nullptr, Progress::Cb, &oProgress),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Input and output dataset sizes or band counts do "
                            "not\nmatch in VOXADatasetCopyWholeRaster()"));
    EXPECT_TRUE(oProgress.adf.empty());
    VecDataset oSmaller(1999, 1000);
    oSmaller.AddVecBand(64, 64);
    EXPECT_EQ(VOXARasterBandCopyWholeRaster(
                  VOXARasterBand::ToHandle(oFix.poSrc->GetRasterBand(1)),
                  VOXARasterBand::ToHandle(oSmaller.GetRasterBand(1)), nullptr,
                  Progress::Cb, &oProgress),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Input and output band sizes do not\nmatch in "
                            "VOXARasterBandCopyWholeRaster()"));
    EXPECT_TRUE(oProgress.adf.empty());

    // Stopped by the caller: at the start, and after the first swath.
    ConfigOverride oSwath("VOXA_SWATH_SIZE", "1000000");
    for (int nStopAt : {1, 2})
    {
        Progress oStop;
        oStop.nStopAt = nStopAt;
        ErrorCollector oStopErrors;
        if (nStopAt == 1)
        {
            EXPECT_EQ(VOXADatasetCopyWholeRaster(
                          hSrc, VOXADataset::ToHandle(oFix.poDst.get()),
                          nullptr, Progress::Cb, &oStop),
                      QE_Failure);
        }
        else
        {
            EXPECT_EQ(VOXARasterBandCopyWholeRaster(
                          VOXARasterBand::ToHandle(oFix.poSrc->GetRasterBand(1)),
                          VOXARasterBand::ToHandle(oFix.poDst->GetRasterBand(1)),
                          nullptr, Progress::Cb, &oStop),
                      QE_Failure);
        }
        EXPECT_TRUE(oStopErrors.Has(QE_Failure, QOXE_Interrupted,
                                    "User terminated CreateCopy()"));
        EXPECT_EQ(oStop.adf.size(), static_cast<size_t>(nStopAt));
    }

    // A read error ends the copy with that error.
    oFix.poSrc->Band(2)->m_bFailRead = true;
    EXPECT_EQ(VOXADatasetCopyWholeRaster(hSrc,
                                         VOXADataset::ToHandle(oFix.poDst.get()),
                                         nullptr, nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(voxatest::Contains(oErrors.Messages(QE_Failure), "disk on fire"));

    // No bands: nothing to do.
    VecDataset oEmptySrc(10, 10);
    VecDataset oEmptyDst(10, 10);
    EXPECT_EQ(VOXADatasetCopyWholeRaster(VOXADataset::ToHandle(&oEmptySrc),
                                         VOXADataset::ToHandle(&oEmptyDst),
                                         nullptr, nullptr, nullptr),
              QE_None);
}

/* 1 GiB of generated lines (each line holds its number modulo 251) ... */
class GeneratedBand : public VOXARasterBand
{
  public:
    explicit GeneratedBand(VOXADataset *poDSIn, int nSize)
    {
        poDS = poDSIn;
        nBand = 1;
        nRasterXSize = nSize;
        nRasterYSize = nSize;
        nBlockXSize = nSize;
        nBlockYSize = 1;
        eDataType = VDT_Byte;
    }

  protected:
    QOXErr IReadBlock(int, int nBlockYOff, void *pData) override
    {
        memset(pData, nBlockYOff % 251, static_cast<size_t>(nBlockXSize));
        return QE_None;
    }
};

/* ... written into a band that checks each line and keeps nothing, and
 * notes the most the block cache ever held. */
class CheckingSinkBand : public VOXARasterBand
{
  public:
    std::vector<uint8_t> m_abyLinesSeen{};
    bool m_bBadLine = false;
    int64_t m_nMaxCacheUsed = 0;

    explicit CheckingSinkBand(VOXADataset *poDSIn, int nSize)
        : m_abyLinesSeen(static_cast<size_t>(nSize), 0)
    {
        poDS = poDSIn;
        nBand = 1;
        nRasterXSize = nSize;
        nRasterYSize = nSize;
        nBlockXSize = nSize;
        nBlockYSize = 1;
        eDataType = VDT_Byte;
        eAccess = VA_Update;
    }

  protected:
    QOXErr IReadBlock(int, int, void *pData) override
    {
        memset(pData, 0, static_cast<size_t>(nBlockXSize));
        return QE_None;
    }
    QOXErr IWriteBlock(int, int nBlockYOff, void *pData) override
    {
        m_nMaxCacheUsed = std::max(m_nMaxCacheUsed, VOXAGetCacheUsed64());
        const uint8_t *paby = static_cast<const uint8_t *>(pData);
        const uint8_t nExpected = static_cast<uint8_t>(nBlockYOff % 251);
        if (paby[0] != nExpected || paby[nBlockXSize / 2] != nExpected ||
            paby[nBlockXSize - 1] != nExpected)
            m_bBadLine = true;
        m_abyLinesSeen[static_cast<size_t>(nBlockYOff)]++;
        return QE_None;
    }
};

TEST(CopyWholeRaster, OneGibibyteWithinTheCacheBudget)
{
    constexpr int64_t CACHE = 48 * 1024 * 1024;
    constexpr int SIZE = 32768;  // 32768 x 32768 bytes = 1 GiB
    CacheMaxSetter oCache(CACHE);
    ConfigOverride oDebug("QOX_DEBUG", "ON");
    voxatest::TestDataset oSrc(SIZE, SIZE);
    oSrc.SetBand(1, new GeneratedBand(&oSrc, SIZE));
    voxatest::TestDataset oDst(SIZE, SIZE);
    oDst.SetAccess(VA_Update);
    auto poSink = new CheckingSinkBand(&oDst, SIZE);
    oDst.SetBand(1, poSink);

    ErrorCollector oErrors;
    ASSERT_EQ(VOXADatasetCopyWholeRaster(VOXADataset::ToHandle(&oSrc),
                                         VOXADataset::ToHandle(&oDst), nullptr,
                                         nullptr, nullptr),
              QE_None);
    oDst.FlushCache(false);

    // The swath buffer: no more than a quarter of the cache.
    int nCols = 0;
    int nLines = 0;
    int bInterleave = -1;
    for (const auto &os : oErrors.Debug())
        if (sscanf(os.c_str(), "VOXADatasetCopyWholeRaster(): %d*%d swaths, bInterleave=%d",
                   &nCols, &nLines, &bInterleave) == 3)
            break;
    EXPECT_EQ(nCols, SIZE);
    EXPECT_EQ(nLines, 10000000 / SIZE);
    EXPECT_LE(static_cast<int64_t>(nCols) * nLines, CACHE / 4);
    // The cached blocks: never more than the cache allows (one block of
    // slack for the block being added).
    EXPECT_LE(poSink->m_nMaxCacheUsed, CACHE + SIZE + 1024);
    EXPECT_FALSE(poSink->m_bBadLine);
    size_t nOnce = 0;
    for (uint8_t n : poSink->m_abyLinesSeen)
        nOnce += n == 1;
    EXPECT_EQ(nOnce, static_cast<size_t>(SIZE));
}

}  // namespace
