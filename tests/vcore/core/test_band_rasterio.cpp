// The default band raster I/O through cached blocks, the overview choice
// for reduced reads, and the dataset's block-based and overview I/O.
#include "voxa_priv.h"

#include "voxa_colortable.h"

#include "voxa_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using voxatest::ErrorCollector;

/* Value of band b at (x, y) of a pattern raster; fits an Int32. */
int32_t Pattern(int b, int x, int y)
{
    return 1000000 * b + 1000 * y + x;
}

using BlockLog = std::vector<std::tuple<int, int, int>>;

/* A band over a plain vector that logs its block reads and writes and can
 * carry overviews (not owned). */
class LogBand : public VOXARasterBand
{
  public:
    std::vector<uint8_t> m_aby{};
    BlockLog *m_poReadLog = nullptr;
    int m_nReads = 0;
    int m_nWrites = 0;
    int m_nIRasterIOCalls = 0;
    /* Calls whose buffer size differs from the window size. */
    int m_nScaledCalls = 0;
    bool m_bFailReads = false;
    std::vector<VOXARasterBand *> m_apoOverviews{};
    VOXAColorTable *m_poColorTable = nullptr;

    LogBand(int nXSize, int nYSize, int nBlockX, int nBlockY,
            VOXADataType eDT = VDT_Int32, int nBandNo = 1)
    {
        nRasterXSize = nXSize;
        nRasterYSize = nYSize;
        nBlockXSize = nBlockX;
        nBlockYSize = nBlockY;
        eDataType = eDT;
        eAccess = VA_Update;
        nBand = nBandNo;
        m_aby.assign(static_cast<size_t>(nXSize) * nYSize *
                         VOXAGetDataTypeSizeBytes(eDT),
                     0);
        for (int y = 0; y < nYSize; ++y)
            for (int x = 0; x < nXSize; ++x)
                Set(x, y, Pattern(nBandNo, x, y));
    }

    void Set(int x, int y, double dfValue)
    {
        const int nSize = VOXAGetDataTypeSizeBytes(eDataType);
        VOXACopyWords(&dfValue, VDT_Float64, 0,
                      &m_aby[(static_cast<size_t>(y) * nRasterXSize + x) * nSize],
                      eDataType, 0, 1);
    }
    double Get(int x, int y) const
    {
        const int nSize = VOXAGetDataTypeSizeBytes(eDataType);
        double d = 0;
        VOXACopyWords(&m_aby[(static_cast<size_t>(y) * nRasterXSize + x) * nSize],
                      eDataType, 0, &d, VDT_Float64, 0, 1);
        return d;
    }

    QOXErr IReadBlock(int nBX, int nBY, void *pData) override
    {
        if (m_bFailReads)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "medium gone");
            return QE_Failure;
        }
        ++m_nReads;
        if (m_poReadLog != nullptr)
            m_poReadLog->emplace_back(nBand, nBX, nBY);
        CopyBlock(nBX, nBY, static_cast<uint8_t *>(pData), true);
        return QE_None;
    }
    QOXErr IWriteBlock(int nBX, int nBY, void *pData) override
    {
        ++m_nWrites;
        CopyBlock(nBX, nBY, static_cast<uint8_t *>(pData), false);
        return QE_None;
    }
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override
    {
        ++m_nIRasterIOCalls;
        if (nBufXSize != nXSize || nBufYSize != nYSize)
            ++m_nScaledCalls;
        return VOXARasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                         pData, nBufXSize, nBufYSize, eBufType,
                                         nPixelSpace, nLineSpace, psExtraArg);
    }
    int GetOverviewCount() override
    {
        return static_cast<int>(m_apoOverviews.size());
    }
    VOXARasterBand *GetOverview(int i) override
    {
        return i >= 0 && i < GetOverviewCount() ? m_apoOverviews[i] : nullptr;
    }
    VOXAColorTable *GetColorTable() override
    {
        return m_poColorTable;
    }

  private:
    void CopyBlock(int nBX, int nBY, uint8_t *pabyBlock, bool bRead)
    {
        const int nSize = VOXAGetDataTypeSizeBytes(eDataType);
        int nXValid = 0, nYValid = 0;
        GetActualBlockSize(nBX, nBY, &nXValid, &nYValid);
        if (bRead)
            memset(pabyBlock, 0,
                   static_cast<size_t>(nBlockXSize) * nBlockYSize * nSize);
        for (int iY = 0; iY < nYValid; ++iY)
        {
            uint8_t *pabyFile =
                &m_aby[(static_cast<size_t>(nBY * nBlockYSize + iY) *
                            nRasterXSize +
                        static_cast<size_t>(nBX) * nBlockXSize) *
                       nSize];
            uint8_t *pabyLine =
                pabyBlock + static_cast<size_t>(iY) * nBlockXSize * nSize;
            if (bRead)
                memcpy(pabyLine, pabyFile, static_cast<size_t>(nXValid) * nSize);
            else
                memcpy(pabyFile, pabyLine, static_cast<size_t>(nXValid) * nSize);
        }
    }
};

/* A dataset of LogBands that exposes the multi-band roads. */
class LogDataset : public VOXADataset
{
  public:
    LogDataset(int nXSize, int nYSize)
    {
        RasterInitialize(nXSize, nYSize);
        eAccess = VA_Update;
    }
    LogBand *AddLogBand(int nBlockX, int nBlockY, VOXADataType eDT = VDT_Int32)
    {
        const int nNo = GetRasterCount() + 1;
        auto poBand =
            new LogBand(nRasterXSize, nRasterYSize, nBlockX, nBlockY, eDT, nNo);
        SetBand(nNo, poBand);
        return poBand;
    }
    LogBand *Band(int n)
    {
        return static_cast<LogBand *>(GetRasterBand(n));
    }
    using VOXADataset::BlockBasedRasterIO;
    using VOXADataset::GetBestOverviewLevel;
    using VOXADataset::TryOverviewRasterIO;
};

/* ------------------------------------------------------------------------ */
/*      Nearest sampling                                                    */
/* ------------------------------------------------------------------------ */

/* The integer-step road (whole-number horizontal step) and the general
 * per-pixel rule give the same pixels, whatever blocks the columns fall
 * in; up-sampling and fractional windows follow the general rule. */
TEST(BandRasterIO, NearestSamplingFollowsTheGeneralRule)
{
    LogBand oBand(97, 61, 16, 8);
    struct Case
    {
        int nXOff, nYOff, nXSize, nYSize, nBufXSize, nBufYSize;
    };
    const Case aCases[] = {
        {0, 0, 97, 61, 48, 30},  {1, 3, 96, 40, 24, 10},
        {5, 2, 80, 50, 10, 5},   {0, 0, 10, 10, 3, 3},
        {7, 9, 3, 2, 7, 5},      {0, 0, 97, 61, 200, 130},
        {30, 30, 64, 16, 16, 16}, {2, 1, 93, 59, 31, 59},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "window " << c.nXOff << "," << c.nYOff << " "
                     << c.nXSize << "x" << c.nYSize << " -> " << c.nBufXSize
                     << "x" << c.nBufYSize);
        std::vector<int32_t> an(static_cast<size_t>(c.nBufXSize) * c.nBufYSize);
        ASSERT_EQ(oBand.RasterIO(VF_Read, c.nXOff, c.nYOff, c.nXSize, c.nYSize,
                                 an.data(), c.nBufXSize, c.nBufYSize,
                                 VDT_Int32, 0, 0, nullptr),
                  QE_None);
        const double dfXInc = static_cast<double>(c.nXSize) / c.nBufXSize;
        const double dfYInc = static_cast<double>(c.nYSize) / c.nBufYSize;
        for (int j = 0; j < c.nBufYSize; ++j)
        {
            const int sy = static_cast<int>(
                std::min((j + 0.5) * dfYInc + c.nYOff + 1e-10, 60.0));
            double dfSrcX = c.nXOff + 0.5 * dfXInc + 1e-10;
            for (int i = 0; i < c.nBufXSize; ++i, dfSrcX += dfXInc)
            {
                const int sx = static_cast<int>(std::min(dfSrcX, 96.0));
                ASSERT_EQ(an[j * c.nBufXSize + i], Pattern(1, sx, sy))
                    << i << "," << j;
            }
        }
    }

    // The edge cases: 100 into 50 takes 1, 3, ... 99; 10 into 3 takes 1, 5,
    // 8.
    LogBand oBig(100, 1, 100, 1);
    std::vector<int32_t> an50(50);
    ASSERT_EQ(oBig.RasterIO(VF_Read, 0, 0, 100, 1, an50.data(), 50, 1,
                            VDT_Int32, 0, 0, nullptr),
              QE_None);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(an50[i], Pattern(1, 2 * i + 1, 0));
}

TEST(BandRasterIO, FloatWindowEqualToTheIntegerOneChangesNothing)
{
    LogBand oBand(40, 30, 8, 8);
    std::vector<int32_t> anA(20 * 10), anB(20 * 10), anC(20 * 10);
    ASSERT_EQ(oBand.RasterIO(VF_Read, 3, 4, 30, 20, anA.data(), 20, 10,
                             VDT_Int32, 0, 0, nullptr),
              QE_None);
    VOXARasterIOExtraArg sExtra;
    INIT_RASTERIO_EXTRA_ARG(sExtra);
    sExtra.bFloatWindowValid = TRUE;
    sExtra.dfWinXOff = 3;
    sExtra.dfWinYOff = 4;
    sExtra.dfWinXSize = 30;
    sExtra.dfWinYSize = 20;
    ASSERT_EQ(oBand.RasterIO(VF_Read, 3, 4, 30, 20, anB.data(), 20, 10,
                             VDT_Int32, 0, 0, &sExtra),
              QE_None);
    EXPECT_EQ(anA, anB);
    // A shifted fractional window moves the sampled columns.
    sExtra.dfWinXOff = 4.6;
    ASSERT_EQ(oBand.RasterIO(VF_Read, 3, 4, 30, 20, anC.data(), 20, 10,
                             VDT_Int32, 0, 0, &sExtra),
              QE_None);
    EXPECT_EQ(anC[0], Pattern(1, static_cast<int>(4.6 + 0.75 + 1e-10), 5));
}

/* ------------------------------------------------------------------------ */
/*      Unscaled windows and strided buffers                                */
/* ------------------------------------------------------------------------ */

TEST(BandRasterIO, UnscaledReadsAndWritesWithSpacingsAndConversion)
{
    // Whole-width blocks and tiles take different roads; both must agree.
    for (int nBlockX : {23, 5})
    {
        SCOPED_TRACE("block width " + std::to_string(nBlockX));
        LogBand oBand(23, 17, nBlockX, 3);
        // Read into Float64 with a pixel spacing of 2 values and padded
        // lines.
        const int64_t nPixel = 16, nLine = 7 * 16 + 8;
        std::vector<uint8_t> aby(5 * nLine, 0xEE);
        ASSERT_EQ(oBand.RasterIO(VF_Read, 4, 6, 7, 5, aby.data(), 7, 5,
                                 VDT_Float64, nPixel, nLine, nullptr),
                  QE_None);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
            {
                double d;
                memcpy(&d, aby.data() + y * nLine + x * nPixel, 8);
                EXPECT_EQ(d, Pattern(1, x + 4, y + 6));
                EXPECT_EQ(aby[y * nLine + x * nPixel + 8], 0xEE);
            }

        // Write Float32 values with rounding, flush, check the file.
        std::vector<float> af(7 * 5);
        for (int i = 0; i < 35; ++i)
            af[i] = i + 0.5f;
        ASSERT_EQ(oBand.RasterIO(VF_Write, 4, 6, 7, 5, af.data(), 7, 5,
                                 VDT_Float32, 0, 0, nullptr),
                  QE_None);
        ASSERT_EQ(oBand.FlushCache(false), QE_None);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(oBand.Get(x + 4, y + 6), y * 7 + x + 1);
        EXPECT_EQ(oBand.Get(3, 6), Pattern(1, 3, 6));
        EXPECT_EQ(oBand.Get(11, 6), Pattern(1, 11, 6));
    }
}

TEST(BandRasterIO, WholeWidthBlockReadStopsWhenProgressSaysSo)
{
    LogBand oBand(10, 10, 10, 1);
    VOXARasterIOExtraArg sExtra;
    INIT_RASTERIO_EXTRA_ARG(sExtra);
    std::vector<double> adfProgress;
    sExtra.pProgressArg = &adfProgress;
    sExtra.pfnProgressFunc = [](double dfComplete, const char *pszMsg,
                                void *pArg) -> int
    {
        EXPECT_STREQ(pszMsg, "");
        static_cast<std::vector<double> *>(pArg)->push_back(dfComplete);
        return FALSE;
    };
    std::vector<int32_t> an(100, -1);
    ErrorCollector oErrors;
    EXPECT_EQ(oBand.RasterIO(VF_Read, 0, 0, 10, 10, an.data(), 10, 10,
                             VDT_Int32, 0, 0, &sExtra),
              QE_Failure);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    ASSERT_EQ(adfProgress.size(), 1u);
    EXPECT_DOUBLE_EQ(adfProgress[0], 0.1);
    EXPECT_EQ(an[9], Pattern(1, 9, 0));
    EXPECT_EQ(an[10], -1);
}

TEST(BandRasterIO, UnscaledWritesReadOnlyWhatTheyDoNotCover)
{
    // Away from the edges: two whole blocks and half of a third.
    LogBand oBand(64, 64, 16, 16);
    std::vector<int32_t> an(40 * 16, 7);
    ASSERT_EQ(oBand.RasterIO(VF_Write, 16, 16, 40, 16, an.data(), 40, 16,
                             VDT_Int32, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(oBand.m_nReads, 1);
    ASSERT_EQ(oBand.FlushCache(false), QE_None);
    EXPECT_EQ(oBand.Get(56, 16), Pattern(1, 56, 16));
    EXPECT_EQ(oBand.Get(55, 31), 7);

    // Last, partial block row, from its top-left corner to the raster's
    // bottom and right edges: zero-filled, not read.
    LogBand oEdge(20, 20, 8, 8);
    std::vector<int32_t> anEdge(4 * 4, 9);
    ASSERT_EQ(oEdge.RasterIO(VF_Write, 16, 16, 4, 4, anEdge.data(), 4, 4,
                             VDT_Int32, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(oEdge.m_nReads, 0);
    ASSERT_EQ(oEdge.FlushCache(false), QE_None);
    EXPECT_EQ(oEdge.Get(19, 19), 9);
    EXPECT_EQ(oEdge.Get(15, 19), Pattern(1, 15, 19));

    // The same with whole-width blocks.
    LogBand oRows(10, 10, 10, 4);
    std::vector<int32_t> anRows(10 * 2, 5);
    ASSERT_EQ(oRows.RasterIO(VF_Write, 0, 8, 10, 2, anRows.data(), 10, 2,
                             VDT_Int32, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(oRows.m_nReads, 0);
    ASSERT_EQ(oRows.FlushCache(false), QE_None);
    EXPECT_EQ(oRows.Get(9, 9), 5);
    EXPECT_EQ(oRows.Get(9, 7), Pattern(1, 9, 7));
}

TEST(BandRasterIO, ScaledWriteStoresTheBufferPixelEachBandPixelFallsIn)
{
    LogBand oBand(12, 9, 5, 4);
    const int16_t anBuf[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
    ASSERT_EQ(oBand.RasterIO(VF_Write, 2, 1, 9, 6,
                             const_cast<int16_t *>(anBuf), 3, 2, VDT_Int16, 0,
                             0, nullptr),
              QE_None);
    ASSERT_EQ(oBand.FlushCache(false), QE_None);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
        {
            const bool bIn = x >= 2 && x < 11 && y >= 1 && y < 7;
            const double dfExp =
                bIn ? anBuf[((y - 1) / 3) * 3 + (x - 2) / 3] : Pattern(1, x, y);
            EXPECT_EQ(oBand.Get(x, y), dfExp) << x << "," << y;
        }
}

TEST(BandRasterIO, FailedBlockFetchIsReportedOnce)
{
    LogBand oBand(20, 20, 8, 8);
    oBand.m_bFailReads = true;
    std::vector<int32_t> an(400);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oBand.RasterIO(VF_Read, 0, 0, 20, 20, an.data(), 20, 20,
                                 VDT_Int32, 0, 0, nullptr),
                  QE_Failure);
        const auto aosMsgs = oErrors.Messages(QE_Failure);
        ASSERT_EQ(aosMsgs.size(), 2u);  // the driver's and the fetch's
        EXPECT_NE(aosMsgs[1].find("IReadBlock failed"), std::string::npos);
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oBand.RasterIO(VF_Read, 0, 0, 20, 20, an.data(), 10, 10,
                                 VDT_Int32, 0, 0, nullptr),
                  QE_Failure);
        EXPECT_EQ(oErrors.Count(QE_Failure), 2u);
    }
    // A band without a usable block size.
    LogBand oBad(4, 4, 0, 4);
    ErrorCollector oErrors;
    VOXARasterIOExtraArg sExtra;
    INIT_RASTERIO_EXTRA_ARG(sExtra);
    EXPECT_EQ(oBad.VOXARasterBand::IRasterIO(VF_Read, 0, 0, 4, 4, an.data(), 4,
                                             4, VDT_Int32, 4, 16, &sExtra),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "Invalid block size"));
}

/* ------------------------------------------------------------------------ */
/*      Overviews and shortcuts                                             */
/* ------------------------------------------------------------------------ */

TEST(BandRasterIO, BestOverviewLevel)
{
    LogBand oBand(800, 800, 64, 64);
    LogBand oOv2(400, 400, 64, 64, VDT_Int32, 1);
    LogBand oOv4(200, 200, 64, 64, VDT_Int32, 1);
    LogBand oOv8(100, 100, 64, 64, VDT_Int32, 1);
    oBand.m_apoOverviews = {&oOv2, &oOv4, &oOv8};

    struct Case
    {
        int nBufSize;
        int nExpected;
    };
    for (const Case &c : {Case{267, 0}, Case{200, 1}, Case{80, 2},
                          Case{534, -1}})
    {
        int nXOff = 0, nYOff = 0, nXSize = 800, nYSize = 800;
        EXPECT_EQ(VOXABandGetBestOverviewLevel(&oBand, &nXOff, &nYOff, &nXSize,
                                               &nYSize, c.nBufSize, c.nBufSize),
                  c.nExpected)
            << c.nBufSize;
    }

    // The window is rescaled, with the floating-point one.
    int nXOff = 101, nYOff = 3, nXSize = 399, nYSize = 797;
    VOXARasterIOExtraArg sExtra;
    INIT_RASTERIO_EXTRA_ARG(sExtra);
    sExtra.bFloatWindowValid = TRUE;
    sExtra.dfWinXOff = 101;
    sExtra.dfWinYOff = 3;
    sExtra.dfWinXSize = 399;
    sExtra.dfWinYSize = 797;
    ASSERT_EQ(VOXABandGetBestOverviewLevel2(&oBand, &nXOff, &nYOff, &nXSize,
                                            &nYSize, 100, 199, &sExtra),
              1);
    EXPECT_EQ(nXOff, 25);
    EXPECT_EQ(nYOff, 1);
    EXPECT_EQ(nXSize, 100);
    EXPECT_EQ(nYSize, 199);
    EXPECT_DOUBLE_EQ(sExtra.dfWinXOff, 25.25);
    EXPECT_DOUBLE_EQ(sExtra.dfWinYSize, 199.25);

    // An overview made by bit-2 averaging is never chosen.
    oOv4.SetMetadataItem("RESAMPLING", "average_bit2grayscale");
    nXOff = 0, nYOff = 0, nXSize = 800, nYSize = 800;
    EXPECT_EQ(VOXABandGetBestOverviewLevel(&oBand, &nXOff, &nYOff, &nXSize,
                                           &nYSize, 200, 200),
              0);

    // A reduced read is served by the overview.
    std::vector<int32_t> an(100 * 100);
    ASSERT_EQ(oBand.RasterIO(VF_Read, 0, 0, 800, 800, an.data(), 100, 100,
                             VDT_Int32, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(oBand.m_nReads, 0);
    EXPECT_GT(oOv8.m_nReads, 0);
    EXPECT_EQ(an[0], Pattern(1, 0, 0));

    int bTried = -1;
    ASSERT_EQ(oBand.TryOverviewRasterIO(VF_Read, 0, 0, 800, 800, an.data(),
                                        790, 790, VDT_Int32, 4, 790 * 4,
                                        nullptr, &bTried),
              QE_None);
    EXPECT_EQ(bTried, FALSE);
}

TEST(BandRasterIO, CostlyOverviewShortcut)
{
    QOXConfigOptionSetter oNoCostly("VOXA_NO_COSTLY_OVERVIEW", "YES", false);
    LogBand oBand(1000, 1000, 100, 100);
    std::vector<int32_t> an(10 * 10, -1);
    ASSERT_EQ(oBand.RasterIO(VF_Read, 0, 0, 1000, 1000, an.data(), 5, 5,
                             VDT_Int32, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(oBand.m_nReads, 0);
    EXPECT_EQ(an[24], 0);
    EXPECT_EQ(an[25], -1);
    ASSERT_EQ(oBand.RasterIO(VF_Read, 0, 0, 1000, 1000, an.data(), 10, 10,
                             VDT_Int32, 0, 0, nullptr),
              QE_None);
    EXPECT_GT(oBand.m_nReads, 0);
    EXPECT_EQ(an[0], Pattern(1, 50, 50));
}

TEST(BandRasterIO, UnsupportedResamplingFallsBackToNearest)
{
    LogBand oBand(40, 40, 8, 8, VDT_Byte);
    VOXAColorTable oCT;
    oBand.m_poColorTable = &oCT;
    std::vector<uint8_t> abyNearest(10 * 10), abyBilinear(10 * 10);
    ASSERT_EQ(oBand.RasterIO(VF_Read, 0, 0, 40, 40, abyNearest.data(), 10, 10,
                             VDT_Byte, 0, 0, nullptr),
              QE_None);
    VOXARasterIOExtraArg sExtra;
    INIT_RASTERIO_EXTRA_ARG(sExtra);
    sExtra.eResampling = VRIO_Bilinear;
    ErrorCollector oErrors;
    ASSERT_EQ(oBand.RasterIO(VF_Read, 0, 0, 40, 40, abyBilinear.data(), 10, 10,
                             VDT_Byte, 0, 0, &sExtra),
              QE_None);
    EXPECT_EQ(abyNearest, abyBilinear);
    EXPECT_EQ(oErrors.Count(QE_Warning), 1u);
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Unsupported,
                            "Resampling method not supported on paletted "
                            "band. Falling back to nearest neighbour"));

    LogBand oComplex(20, 20, 8, 8, VDT_CFloat32);
    std::vector<float> af(5 * 5 * 2);
    sExtra.eResampling = VRIO_Gauss;
    ASSERT_EQ(oComplex.RasterIO(VF_Read, 0, 0, 20, 20, af.data(), 5, 5,
                                VDT_CFloat32, 0, 0, &sExtra),
              QE_None);
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Unsupported,
                            "Resampling method not supported on complex data "
                            "type band. Falling back to nearest neighbour"));
    EXPECT_EQ(af[0], static_cast<float>(Pattern(1, 2, 2)));
}

/* ------------------------------------------------------------------------ */
/*      Dataset block-based I/O                                             */
/* ------------------------------------------------------------------------ */

TEST(DatasetBlockIO, UnscaledWalksChunksOfTheBlockGridBandAfterBand)
{
    LogDataset oDS(600, 600);
    BlockLog oLog;
    for (int i = 0; i < 3; ++i)
        oDS.AddLogBand(256, 256)->m_poReadLog = &oLog;
    std::vector<double> adfProgress;
    VOXARasterIOExtraArg sExtra;
    INIT_RASTERIO_EXTRA_ARG(sExtra);
    sExtra.pProgressArg = &adfProgress;
    sExtra.pfnProgressFunc = [](double dfComplete, const char *, void *pArg)
    {
        static_cast<std::vector<double> *>(pArg)->push_back(dfComplete);
        return TRUE;
    };
    std::vector<int32_t> an(300 * 300 * 3);
    int anBands[3] = {1, 2, 3};
    ASSERT_EQ(oDS.BlockBasedRasterIO(VF_Read, 100, 100, 300, 300, an.data(),
                                     300, 300, VDT_Int32, 3, anBands, 4,
                                     300 * 4, 300 * 300 * 4, &sExtra),
              QE_None);
    const BlockLog oExpected = {
        {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0},
        {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}};
    EXPECT_EQ(oLog, oExpected);
    ASSERT_EQ(adfProgress.size(), 2u);
    EXPECT_DOUBLE_EQ(adfProgress[0], 156.0 / 300);
    EXPECT_DOUBLE_EQ(adfProgress[1], 1.0);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(an[b * 90000 + 299 * 300 + 299], Pattern(b + 1, 399, 399));
    // The chunks went through the base transfer, not the bands' own.
    EXPECT_EQ(oDS.Band(1)->m_nIRasterIOCalls, 0);
}

TEST(DatasetBlockIO, MismatchesGoBandByBand)
{
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    int anBands[2] = {1, 2};
    {
        LogDataset oDS(100, 100);
        oDS.AddLogBand(32, 32);
        oDS.AddLogBand(64, 64);
        std::vector<int32_t> an(50 * 50 * 2), anRef(50 * 50 * 2);
        ErrorCollector oErrors;
        ASSERT_EQ(oDS.BlockBasedRasterIO(VF_Read, 0, 0, 100, 100, an.data(),
                                         50, 50, VDT_Int32, 2, anBands, 4,
                                         200, 10000, nullptr),
                  QE_None);
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Debug(), "VOXADataset::BlockBasedRasterIO() ... "
                             "mismatched block sizes, use std method."));
        EXPECT_EQ(oDS.Band(1)->m_nIRasterIOCalls, 1);
        for (int b = 0; b < 2; ++b)
            ASSERT_EQ(oDS.Band(b + 1)->RasterIO(VF_Read, 0, 0, 100, 100,
                                                anRef.data() + b * 2500, 50, 50,
                                                VDT_Int32, 0, 0, nullptr),
                      QE_None);
        EXPECT_EQ(an, anRef);
    }
    {
        LogDataset oDS(64, 64);
        oDS.AddLogBand(16, 16, VDT_Byte);
        oDS.AddLogBand(16, 16, VDT_UInt16);
        std::vector<int32_t> an(64 * 64 * 2);
        ErrorCollector oErrors;
        // Unscaled: served here, each band converting its own type.
        ASSERT_EQ(oDS.BlockBasedRasterIO(VF_Read, 0, 0, 64, 64, an.data(), 64,
                                         64, VDT_Int32, 2, anBands, 4, 256,
                                         64 * 256, nullptr),
                  QE_None);
        EXPECT_EQ(oDS.Band(2)->m_nIRasterIOCalls, 0);
        EXPECT_EQ(an[64 * 64 + 63 * 64 + 63], oDS.Band(2)->Get(63, 63));
        // Scaled: band by band.
        ASSERT_EQ(oDS.BlockBasedRasterIO(VF_Read, 0, 0, 64, 64, an.data(), 32,
                                         32, VDT_Int32, 2, anBands, 4, 128,
                                         32 * 128, nullptr),
                  QE_None);
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Debug(), "VOXADataset::BlockBasedRasterIO() ... "
                             "mismatched band data types, use std method."));
        EXPECT_EQ(oDS.Band(2)->m_nIRasterIOCalls, 1);
    }
    {
        // Cubic resampling on scaled reads goes band by band too.
        LogDataset oDS(64, 64);
        oDS.AddLogBand(16, 16, VDT_Byte);
        oDS.AddLogBand(16, 16, VDT_Byte);
        VOXARasterIOExtraArg sExtra;
        INIT_RASTERIO_EXTRA_ARG(sExtra);
        sExtra.eResampling = VRIO_Cubic;
        std::vector<uint8_t> aby(32 * 32 * 2);
        ASSERT_EQ(oDS.BlockBasedRasterIO(VF_Read, 0, 0, 64, 64, aby.data(), 32,
                                         32, VDT_Byte, 2, anBands, 1, 32,
                                         32 * 32, &sExtra),
                  QE_None);
        EXPECT_EQ(oDS.Band(1)->m_nScaledCalls, 1);
        EXPECT_EQ(oDS.Band(2)->m_nScaledCalls, 1);
    }
}

TEST(DatasetBlockIO, ScaledWalkReadsAndWritesEveryBandAtOnce)
{
    LogDataset oDS(50, 40);
    BlockLog oLog;
    for (int i = 0; i < 2; ++i)
        oDS.AddLogBand(16, 16)->m_poReadLog = &oLog;
    int anBands[2] = {2, 1};
    // Pixel-interleaved Float64 buffer, reduced 2.5 x 2.
    std::vector<double> adf(20 * 20 * 2);
    ASSERT_EQ(oDS.BlockBasedRasterIO(VF_Read, 0, 0, 50, 40, adf.data(), 20,
                                     20, VDT_Float64, 2, anBands, 16, 20 * 16,
                                     8, nullptr),
              QE_None);
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 20; ++i)
        {
            const int sx = static_cast<int>((i + 0.5) * 2.5 + 1e-10);
            const int sy = static_cast<int>((j + 0.5) * 2.0 + 1e-10);
            EXPECT_EQ(adf[(j * 20 + i) * 2], Pattern(2, sx, sy));
            EXPECT_EQ(adf[(j * 20 + i) * 2 + 1], Pattern(1, sx, sy));
        }
    // Each block was read once per band, the two bands together.
    ASSERT_EQ(oLog.size(), 2u * 4 * 3);
    EXPECT_EQ(std::get<1>(oLog[0]), std::get<1>(oLog[1]));

    // An enlarged write: each band pixel takes the buffer pixel over it.
    const int32_t anBuf[4] = {11, 12, 13, 14};  // 2 x 2, band-sequential 1
    int anOne[1] = {1};
    ASSERT_EQ(oDS.BlockBasedRasterIO(VF_Write, 10, 10, 1, 1,
                                     const_cast<int32_t *>(anBuf), 2, 2,
                                     VDT_Int32, 1, anOne, 4, 8, 16, nullptr),
              QE_None);
    ASSERT_EQ(oDS.Band(1)->FlushCache(false), QE_None);
    EXPECT_EQ(oDS.Band(1)->Get(10, 10), 14);
}

TEST(DatasetBlockIO, OverviewLevelsOfTheDataset)
{
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    LogDataset oDS(400, 400);
    LogBand *poB1 = oDS.AddLogBand(64, 64);
    LogBand *poB2 = oDS.AddLogBand(64, 64);
    LogDataset oOvDS(200, 200);
    LogBand *poOv1 = oOvDS.AddLogBand(64, 64);
    LogBand *poOv2 = oOvDS.AddLogBand(64, 64);
    poB1->m_apoOverviews = {poOv1};
    int anBands[2] = {1, 2};

    {
        ErrorCollector oErrors;
        int nXOff = 0, nYOff = 0, nXSize = 400, nYSize = 400;
        EXPECT_EQ(oDS.GetBestOverviewLevel(&nXOff, &nYOff, &nXSize, &nYSize,
                                           200, 200, 2, anBands, nullptr),
                  -1);
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Debug(), "VOXADataset::GetBestOverviewLevel() ... "
                             "mismatched overview count, use std method."));
    }
    poB2->m_apoOverviews = {poOv2};
    int nXOff = 0, nYOff = 0, nXSize = 400, nYSize = 400;
    EXPECT_EQ(oDS.GetBestOverviewLevel(&nXOff, &nYOff, &nXSize, &nYSize, 200,
                                       200, 2, anBands, nullptr),
              0);
    EXPECT_EQ(nXSize, 200);
    EXPECT_EQ(oDS.GetBestOverviewLevel(&nXOff, &nYOff, &nXSize, &nYSize, 200,
                                       200, 0, anBands, nullptr),
              -1);

    // The scaled walk reads the overview's blocks.
    std::vector<int32_t> an(100 * 100 * 2);
    ASSERT_EQ(oDS.BlockBasedRasterIO(VF_Read, 0, 0, 400, 400, an.data(), 100,
                                     100, VDT_Int32, 2, anBands, 4, 400,
                                     40000, nullptr),
              QE_None);
    EXPECT_EQ(poB1->m_nReads, 0);
    EXPECT_GT(poOv2->m_nReads, 0);
    EXPECT_EQ(an[10000 + 1], Pattern(2, 3, 1));

    // The dataset-level redirection goes to the overview's dataset.
    int bTried = -1;
    std::vector<int32_t> anTry(100 * 100 * 2, -5);
    ASSERT_EQ(oDS.TryOverviewRasterIO(VF_Read, 0, 0, 400, 400, anTry.data(),
                                      100, 100, VDT_Int32, 2, anBands, 4, 400,
                                      40000, nullptr, &bTried),
              QE_None);
    EXPECT_EQ(bTried, TRUE);
    EXPECT_EQ(anTry, an);

    LogDataset oPlain(40, 40);
    oPlain.AddLogBand(8, 8);
    std::vector<int32_t> anUntouched(4, -5);
    ASSERT_EQ(oPlain.TryOverviewRasterIO(VF_Read, 0, 0, 40, 40,
                                         anUntouched.data(), 2, 2, VDT_Int32,
                                         1, anBands, 4, 8, 16, nullptr,
                                         &bTried),
              QE_None);
    EXPECT_EQ(bTried, FALSE);
    EXPECT_EQ(anUntouched[0], -5);
}

}  // namespace
