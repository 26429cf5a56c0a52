// Raster band base class and band block access: defaults, error reports,
// block geometry, the choice of the block index, the checked RasterIO
// entry, block reads and writes, Fill and flushing.

#include "test_rasterband_support.h"
#include "voxa_test_support.h"

#include "voxa_colortable.h"
#include "voxa_multidim.h"

#include "qox_conv.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace raster1test;
using voxatest::ErrorCollector;

namespace
{

/* A band that serves windows itself, to see whether RasterIO bypasses it. */
class OwnIOBand : public VecBand
{
  public:
    using VecBand::VecBand;
    int m_nOwnIO = 0;
    QOXErr IRasterIO(VOXARWFlag, int, int, int, int, void *, int, int,
                     VOXADataType, int64_t, int64_t,
                     VOXARasterIOExtraArg *) override
    {
        ++m_nOwnIO;
        return QE_None;
    }
};

/* A band with fixed overviews. */
class OverviewBand : public VecBand
{
  public:
    std::vector<std::unique_ptr<VecBand>> m_apoOvr{};
    OverviewBand() : VecBand(100, 100, 10, 10)
    {
        m_apoOvr.emplace_back(new VecBand(50, 50, 10, 10));
        m_apoOvr.emplace_back(new VecBand(25, 25, 10, 10));
        m_apoOvr.emplace_back(new VecBand(12, 12, 10, 10));
    }
    int GetOverviewCount() override
    {
        return static_cast<int>(m_apoOvr.size());
    }
    VOXARasterBand *GetOverview(int i) override
    {
        return m_apoOvr[i].get();
    }
};

TEST(VOXARasterBandDefaults, GettersAndUnsupportedSetters)
{
    VecBand oBand(10, 10, 4, 4);
    int bSuccess = TRUE;
    // The base answers are those of the band class, not VecBand's.
    EXPECT_EQ(oBand.VOXARasterBand::GetNoDataValue(&bSuccess), -1e10);
    EXPECT_FALSE(bSuccess);
    bSuccess = TRUE;
    EXPECT_EQ(oBand.VOXARasterBand::GetNoDataValueAsInt64(&bSuccess),
              std::numeric_limits<int64_t>::min());
    EXPECT_FALSE(bSuccess);
    EXPECT_EQ(oBand.VOXARasterBand::GetNoDataValueAsUInt64(&bSuccess),
              std::numeric_limits<uint64_t>::max());
    bSuccess = TRUE;
    EXPECT_EQ(oBand.GetScale(&bSuccess), 1.0);
    EXPECT_FALSE(bSuccess);
    bSuccess = TRUE;
    EXPECT_EQ(oBand.GetOffset(&bSuccess), 0.0);
    EXPECT_FALSE(bSuccess);
    EXPECT_STREQ(oBand.GetUnitType(), "");
    EXPECT_EQ(oBand.GetColorTable(), nullptr);
    EXPECT_EQ(oBand.GetDefaultRAT(), nullptr);
    EXPECT_EQ(oBand.GetMaskValueRange(), VMVR_UNKNOWN);
    EXPECT_FALSE(oBand.IsMaskBand());
    oBand.m_eColorInterp = VCI_AlphaBand;
    EXPECT_TRUE(oBand.IsMaskBand());
    double dfPct = 0;
    EXPECT_EQ(oBand.GetDataCoverageStatus(0, 0, 10, 10, 0, &dfPct),
              VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED |
                  VOXA_DATA_COVERAGE_STATUS_DATA);
    EXPECT_EQ(dfPct, 100.0);

    {
        ErrorCollector oErrors;
        EXPECT_EQ(oBand.GetDataCoverageStatus(5, 5, 6, 1, 0, &dfPct),
                  VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED |
                      VOXA_DATA_COVERAGE_STATUS_EMPTY);
        EXPECT_EQ(dfPct, 0.0);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "Bad window"));
    }

    const struct
    {
        std::function<QOXErr()> fn;
        const char *pszMsg;
    } asCases[] = {
        {[&] { return oBand.VOXARasterBand::SetNoDataValue(1); },
         "SetNoDataValue() not supported for this dataset."},
        {[&] { return oBand.VOXARasterBand::SetNoDataValueAsInt64(1); },
         "SetNoDataValueAsInt64() not supported for this dataset."},
        {[&] { return oBand.VOXARasterBand::SetNoDataValueAsUInt64(1); },
         "SetNoDataValueAsUInt64() not supported for this dataset."},
        {[&] { return oBand.DeleteNoDataValue(); },
         "DeleteNoDataValue() not supported for this dataset."},
        {[&] { return oBand.SetCategoryNames(nullptr); },
         "SetCategoryNames() not supported for this dataset."},
        {[&] { return oBand.SetColorTable(nullptr); },
         "SetColorTable() not supported for this dataset."},
        {[&] { return oBand.SetColorInterpretation(VCI_GrayIndex); },
         "SetColorInterpretation() not supported for this dataset."},
        {[&] { return oBand.SetOffset(1); },
         "SetOffset() not supported on this raster band."},
        {[&] { return oBand.SetScale(2); },
         "SetScale() not supported on this raster band."},
        {[&] { return oBand.SetUnitType("m"); },
         "SetUnitType() not supported on this raster band."},
    };
    for (const auto &c : asCases)
    {
        {
            ErrorCollector oErrors;
            EXPECT_EQ(c.fn(), QE_Failure) << c.pszMsg;
            EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported, c.pszMsg))
                << c.pszMsg;
        }
        oBand.SetMOFlags(oBand.GetMOFlags() | MO_IGNORE_UNIMPLEMENTED);
        {
            ErrorCollector oErrors;
            EXPECT_EQ(c.fn(), QE_Failure) << c.pszMsg;
            EXPECT_EQ(oErrors.Count(QE_Failure), 0u) << c.pszMsg;
        }
        oBand.SetMOFlags(oBand.GetMOFlags() & ~MO_IGNORE_UNIMPLEMENTED);
    }
}

TEST(VOXARasterBandDefaults, SetDefaultRATLeavesOnlyALastError)
{
    VecBand oBand(4, 4, 4, 4);
    QOXErrorReset();
    ErrorCollector oErrors;
    EXPECT_EQ(oBand.SetDefaultRAT(nullptr), QE_Failure);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "SetDefaultRAT() not implemented for this format.");
}

TEST(VOXARasterBandDefaults, ForcedCachingBypassesTheDriversIO)
{
    VecDataset oDS(8, 8);
    OwnIOBand *poBand;
    {
        QOXConfigOptionSetter oSetter("VOXA_FORCE_CACHING", "YES", false);
        poBand = new OwnIOBand(&oDS, 8, 8);
    }
    oDS.SetBand(1, poBand);
    OwnIOBand *poPlain = new OwnIOBand(&oDS, 8, 8);
    oDS.SetBand(2, poPlain);
    poBand->FillPattern(1);

    uint8_t abyBuf[4] = {};
    ASSERT_EQ(poBand->RasterIO(VF_Read, 1, 1, 2, 2, abyBuf, 2, 2, VDT_Byte, 0,
                               0, nullptr),
              QE_None);
    EXPECT_EQ(poBand->m_nOwnIO, 0);
    EXPECT_EQ(abyBuf[0], PixelValue(1, 1, 1));
    EXPECT_EQ(abyBuf[3], PixelValue(1, 2, 2));

    ASSERT_EQ(poPlain->RasterIO(VF_Read, 1, 1, 2, 2, abyBuf, 2, 2, VDT_Byte, 0,
                                0, nullptr),
              QE_None);
    EXPECT_EQ(poPlain->m_nOwnIO, 1);
}

TEST(VOXARasterBandReportError, PrefixesDatasetAndBand)
{
    VecDataset oDS(4, 4);
    VecBand *poBand = oDS.AddVecBand(4, 4);
    oDS.AddVecBand(4, 4);
    VecBand *poBand2 = oDS.Band(2);

    ErrorCollector oErrors;
    oDS.SetDescription("/data/img.tif");
    poBand2->ReportError(QE_Failure, QOXE_Generic, "bad %d", 7);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "/data/img.tif, band 2: bad 7"));

    // A percent sign in the name would be read as a conversion.
    oDS.SetDescription("/data/100%.tif");
    poBand->ReportError(QE_Warning, QOXE_Generic, "plain");
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic, "plain"));

    // Too long a name is cut to its file-name part.
    oDS.SetDescription((std::string("/") + std::string(240, 'd') + "/f.tif")
                           .c_str());
    poBand->ReportError(QE_Warning, QOXE_Generic, "short");
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic, "f.tif, band 1: short"));

    // A band outside any dataset reports the bare message.
    VecBand oLone(4, 4, 4, 4);
    oLone.ReportError(QE_Warning, QOXE_Generic, "lone");
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic, "lone"));
}

TEST(VOXARasterBandBlocks, ActualBlockSize)
{
    VecBand oBand(1000, 1000, 256, 256);
    const struct
    {
        int x, y;
        QOXErr eErr;
        int w, h;
    } asCases[] = {
        {0, 0, QE_None, 256, 256},  {3, 3, QE_None, 232, 232},
        {3, 0, QE_None, 232, 256},  {4, 0, QE_Failure, 0, 0},
        {0, 4, QE_Failure, 0, 0},   {-1, 0, QE_Failure, 0, 0},
    };
    ErrorCollector oErrors;
    for (const auto &c : asCases)
    {
        int w = 0;
        int h = 0;
        EXPECT_EQ(oBand.GetActualBlockSize(c.x, c.y, &w, &h), c.eErr);
        if (c.eErr == QE_None)
        {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
        }
    }
    EXPECT_EQ(oErrors.m_aoErrors.size(), 0u);
}

TEST(VOXARasterBandBlocks, InvalidGeometryIsReported)
{
    ErrorCollector oErrors;
    VecBand oNoBlock(10, 10, 0, 5);
    EXPECT_FALSE(oNoBlock.InitBlockInfo());
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Invalid block dimension : 0 * 5"));
    int w = -1;
    int h = -1;
    oNoBlock.GetBlockSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    VecBand oNoSize(0, 10, 4, 4);
    EXPECT_FALSE(oNoSize.InitBlockInfo());
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Invalid raster dimension : 0 * 10"));

    VecBand oBadType(4, 4, 4, 4);
    oBadType.Init(4, 4, VDT_Unknown);
    EXPECT_FALSE(oBadType.InitBlockInfo());
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "Invalid data type"));
}

/* Whether band 1 of a dataset of nBands bands with the given block grid
 * chooses the hash-set index (it says so in a debug line). */
bool UsesHashSet(int nBlocksX, int nBlocksY, int nBands, int nOpenFlags = 0,
                 const char *pszOption = nullptr)
{
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", true);
    QOXConfigOptionSetter oOption("VOXA_BAND_BLOCK_CACHE", pszOption, true);
    // One-pixel blocks keep the fixture small.
    VecDataset oDS(nBlocksX, nBlocksY, VA_ReadOnly, nOpenFlags);
    for (int i = 0; i < nBands; ++i)
        oDS.SetBand(i + 1, new VecBand(&oDS, 1, 1));
    ErrorCollector oErrors;
    EXPECT_TRUE(oDS.Band(1)->InitBlockInfo());
    return voxatest::Contains(oErrors.Debug(), "Use hashset band block cache");
}

TEST(VOXARasterBandBlocks, ChoiceOfBlockIndex)
{
    EXPECT_TRUE(UsesHashSet(1024, 1024, 1));
    EXPECT_FALSE(UsesHashSet(1024, 1023, 1));
    EXPECT_TRUE(UsesHashSet(1024, 512, 2));
    EXPECT_FALSE(UsesHashSet(1024, 1024, 1, 0, "AUTO"));
    EXPECT_TRUE(UsesHashSet(2, 2, 1, 0, "hashset"));
    EXPECT_FALSE(UsesHashSet(1024, 1024, 1, VOXA_OF_ARRAY_BLOCK_ACCESS));
    EXPECT_TRUE(UsesHashSet(2, 2, 1, VOXA_OF_HASHSET_BLOCK_ACCESS));
}

TEST(VOXARasterBandRasterIO, ArgumentChecks)
{
    VecDataset oDS(20, 10, VA_ReadOnly);
    VecBand *poBand = oDS.AddVecBand(8, 8);
    uint8_t abyBuf[400];
    memset(abyBuf, 0xAB, sizeof(abyBuf));

    {
        ErrorCollector oErrors;
        EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, 4, 4, nullptr, 4, 4,
                                   VDT_Byte, 0, 0, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_Generic,
            "The buffer into which the data should be read is null"));
    }
    {
        // Zero sizes are a successful no-op that leaves the buffer alone.
        ErrorCollector oErrors;
        EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, 0, 4, abyBuf, 4, 4,
                                   VDT_Byte, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, 4, 4, abyBuf, -3, 4,
                                   VDT_Byte, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(abyBuf[0], 0xAB);
        EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    }

    const char *pszOut = "Access window out of range in RasterIO().  Requested\n"
                         "(%d,%d) of size %dx%d on raster of 20x10.";
    const struct
    {
        int x, y, w, h;
    } asOut[] = {{-1, 0, 4, 4},      {0, -1, 4, 4},         {17, 0, 4, 4},
                 {0, 7, 4, 4},       {2147483647, 0, 1, 1}, {0, 0, 21, 1},
                 {1, 0, 2147483647, 1}};
    for (const auto &c : asOut)
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poBand->RasterIO(VF_Read, c.x, c.y, c.w, c.h, abyBuf, 1, 1,
                                   VDT_Byte, 0, 0, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                                QOXSPrintf(pszOut, c.x, c.y, c.w, c.h)))
            << c.x << "," << c.y;
    }
    // The window is checked before the flag.
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poBand->RasterIO(static_cast<VOXARWFlag>(2), -1, 0, 4, 4,
                                   abyBuf, 4, 4, VDT_Byte, 0, 0, nullptr),
                  QE_Failure);
        EXPECT_EQ(oErrors.Count(QE_Failure), 1u);
        EXPECT_EQ(poBand->RasterIO(static_cast<VOXARWFlag>(2), 0, 0, 4, 4,
                                   abyBuf, 4, 4, VDT_Byte, 0, 0, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_BadArgument,
            "eRWFlag = 2, only VF_Read (0) and VF_Write (1) are legal."));
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poBand->RasterIO(VF_Write, 0, 0, 4, 4, abyBuf, 4, 4,
                                   VDT_Byte, 0, 0, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "Write operation not permitted on dataset "
                                "opened in read-only mode"));
    }
    {
        ErrorCollector oErrors;
        VOXARasterIOExtraArg sArg;
        INIT_RASTERIO_EXTRA_ARG(sArg);
        sArg.nVersion = 2;
        EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, 4, 4, abyBuf, 4, 4,
                                   VDT_Byte, 0, 0, &sArg),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "Unhandled version of VOXARasterIOExtraArg"));
    }
    {
        // A pixel spacing whose default line spacing would wrap.
        ErrorCollector oErrors;
        EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, 4, 4, abyBuf, 4, 4,
                                   VDT_Byte, INT64_MAX / 2, 0, nullptr),
                  QE_Failure);
        EXPECT_EQ(oErrors.Count(QE_Failure), 1u);
    }
    // A valid read with the default spacings lands where it should.
    ASSERT_EQ(poBand->RasterIO(VF_Read, 17, 7, 3, 3, abyBuf, 3, 3, VDT_Byte, 0,
                               0, nullptr),
              QE_None);
    EXPECT_EQ(abyBuf[0], PixelValue(1, 17, 7));
    EXPECT_EQ(abyBuf[8], PixelValue(1, 19, 9));
    EXPECT_EQ(abyBuf[9], 0xAB);
}

TEST(VOXARasterBandBlocks, LockedBlockReadAndFailure)
{
    VecDataset oDS(16, 16, VA_ReadOnly);
    oDS.SetDescription("ds");
    VecBand *poBand = oDS.AddVecBand(4, 4);

    VOXARasterBlock *poBlock = poBand->GetLockedBlockRef(1, 2);
    ASSERT_NE(poBlock, nullptr);
    EXPECT_EQ(poBlock->GetXOff(), 1);
    EXPECT_EQ(poBlock->GetYOff(), 2);
    EXPECT_EQ(poBlock->GetXSize(), 4);
    EXPECT_EQ(poBlock->GetBlockSize(), 16);
    EXPECT_EQ(static_cast<uint8_t *>(poBlock->GetDataRef())[5],
              PixelValue(1, 5, 9));
    EXPECT_EQ(poBlock->GetLockCount(), 1);
    EXPECT_EQ(poBand->TryGetLockedBlockRef(1, 2), poBlock);
    EXPECT_EQ(poBlock->GetLockCount(), 2);
    poBlock->DropLock();
    poBlock->DropLock();
    EXPECT_EQ(poBand->m_nReads, 1);
    EXPECT_EQ(poBand->TryGetLockedBlockRef(0, 0), nullptr);

    // Outside the grid, with the cache made: both lookups report.
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poBand->GetLockedBlockRef(4, 0), nullptr);
        const auto aosErr = oErrors.Messages(QE_Failure);
        ASSERT_EQ(aosErr.size(), 2u);
        EXPECT_EQ(aosErr[0], "ds, band 1: Illegal nBlockXOff value (4) in "
                             "VOXARasterBand::TryGetLockedBlockRef()\n");
        EXPECT_EQ(aosErr[1], "ds, band 1: Illegal nBlockXOff value (4) in "
                             "VOXARasterBand::GetLockedBlockRef()\n");
    }

    // A failing read leaves no block and does not count.
    poBand->m_bFailRead = true;
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poBand->GetLockedBlockRef(0, 0), nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "ds, band 1: IReadBlock failed at X offset 0, "
                                "Y offset 0: disk on fire"));
    }
    EXPECT_EQ(poBand->BlockReads(), 1);
    EXPECT_EQ(poBand->TryGetLockedBlockRef(0, 0), nullptr);
    poBand->m_bFailRead = false;
    poBlock = poBand->GetLockedBlockRef(0, 0);
    ASSERT_NE(poBlock, nullptr);
    poBlock->DropLock();
    EXPECT_EQ(poBand->BlockReads(), 2);
}

TEST(VOXARasterBandBlocks, ThrashingIsNoticedOnce)
{
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", true);
    VecDataset oDS(8, 8, VA_ReadOnly);
    oDS.SetDescription("thrash");
    VecBand *poBand = oDS.AddVecBand(4, 4);  // 2 x 2 blocks
    ErrorCollector oErrors;
    int nLines = 0;
    for (int i = 0; i < 6; ++i)
    {
        VOXARasterBlock *poBlock = poBand->GetLockedBlockRef(i % 2, 0);
        ASSERT_NE(poBlock, nullptr);
        poBlock->DropLock();
        poBand->FlushBlock(i % 2, 0, TRUE);
        if (i == 4)
        {
            // The fifth read of a four-block band.
            for (const auto &os : oErrors.Debug())
                nLines += os == "Potential thrashing on band 1 of thrash.";
            EXPECT_EQ(nLines, 1);
        }
    }
    nLines = 0;
    for (const auto &os : oErrors.Debug())
        nLines += os == "Potential thrashing on band 1 of thrash.";
    EXPECT_EQ(nLines, 1);
}

TEST(VOXARasterBandBlocks, ReadBlockAndWriteBlockBypassTheCache)
{
    VecDataset oDS(8, 8);
    VecBand *poBand = oDS.AddVecBand(4, 4);
    std::vector<uint8_t> abyBlock(16);
    ASSERT_EQ(poBand->ReadBlock(1, 1, abyBlock.data()), QE_None);
    EXPECT_EQ(abyBlock[0], PixelValue(1, 4, 4));
    EXPECT_EQ(poBand->TryGetLockedBlockRef(1, 1), nullptr);

    std::fill(abyBlock.begin(), abyBlock.end(), 9);
    ASSERT_EQ(poBand->WriteBlock(0, 1, abyBlock.data()), QE_None);
    EXPECT_EQ(poBand->m_abyFile[4 * 8], 9);

    ErrorCollector oErrors;
    EXPECT_EQ(poBand->ReadBlock(0, 2, abyBlock.data()), QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                            "Illegal nYBlockOff value (2) in "
                            "VOXARasterBand::ReadBlock()\n"));
    EXPECT_EQ(poBand->WriteBlock(-1, 0, abyBlock.data()), QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                            "Illegal nXBlockOff value (-1) in "
                            "VOXARasterBand::WriteBlock()\n"));

    VecBand oReadOnly(8, 8, 4, 4, VDT_Byte, VA_ReadOnly);
    EXPECT_EQ(oReadOnly.WriteBlock(0, 0, abyBlock.data()), QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_ReadOnly,
                            "Attempt to write to read only dataset "
                            "inVOXARasterBand::WriteBlock().\n"));
}

TEST(VOXARasterBandBlocks, FillDirtiesBlocksAndWritesOnFlush)
{
    VecBand oBand(10, 10, 4, 4, VDT_Int16);
    ASSERT_EQ(oBand.Fill(5, 0), QE_None);
    EXPECT_EQ(oBand.m_nWrites, 0);
    EXPECT_EQ(oBand.m_nReads, 0);
    int nDirty = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
        {
            VOXARasterBlock *poBlock = oBand.TryGetLockedBlockRef(x, y);
            ASSERT_NE(poBlock, nullptr);
            nDirty += poBlock->GetDirty();
            // Edge blocks are filled over their full size.
            EXPECT_EQ(static_cast<int16_t *>(poBlock->GetDataRef())[15], 5);
            poBlock->DropLock();
        }
    EXPECT_EQ(nDirty, 9);
    ASSERT_EQ(oBand.FlushCache(false), QE_None);
    EXPECT_EQ(oBand.m_nWrites, 9);
    int16_t nVal = 0;
    memcpy(&nVal, &oBand.m_abyFile[2 * (9 * 10 + 9)], 2);
    EXPECT_EQ(nVal, 5);

    VecBand oReadOnly(4, 4, 4, 4, VDT_Byte, VA_ReadOnly);
    ErrorCollector oErrors;
    EXPECT_EQ(oReadOnly.Fill(1), QE_Failure);
    EXPECT_TRUE(oErrors.Has(
        QE_Failure, QOXE_ReadOnly,
        "Attempt to write to read only dataset in VOXARasterBand::Fill()."));
}

TEST(VOXARasterBandBlocks, EvictionWriteErrorIsReportedOnceByNextWrite)
{
    VecBand oBand(64, 64, 64, 64);
    CacheMaxSetter oMax(Charged(64 * 64) + 100);
    oBand.m_nFailWrite = -1;
    ASSERT_EQ(oBand.Fill(1), QE_None);

    // A second band's block evicts the dirty one, whose write fails.
    VecBand oOther(64, 64, 64, 64);
    VOXARasterBlock *poBlock = oOther.GetLockedBlockRef(0, 0);
    ASSERT_NE(poBlock, nullptr);
    poBlock->DropLock();
    EXPECT_EQ(oBand.m_nWrites, 1);

    uint8_t abyBuf[4] = {1, 2, 3, 4};
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oBand.RasterIO(VF_Write, 0, 0, 2, 2, abyBuf, 2, 2, VDT_Byte,
                                 0, 0, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "An error occurred while writing a dirty "
                                "block from VOXARasterBand::RasterIO"));
    }
    oBand.m_nFailWrite = 0;
    EXPECT_EQ(oBand.RasterIO(VF_Write, 0, 0, 2, 2, abyBuf, 2, 2, VDT_Byte, 0,
                             0, nullptr),
              QE_None);
    EXPECT_EQ(oBand.FlushCache(false), QE_None);
    EXPECT_EQ(oBand.m_abyFile[65], 4);
}

TEST(VOXARasterBandBlocks, FlushCacheStopsWritingAfterAFailure)
{
    for (const char *pszKind : {"ARRAY", "HASHSET"})
    {
        QOXConfigOptionSetter oKind("VOXA_BAND_BLOCK_CACHE", pszKind, true);
        VecBand oBand(12, 4, 4, 4);
        ASSERT_EQ(oBand.Fill(3), QE_None);
        oBand.m_nFailWrite = 2;
        EXPECT_EQ(oBand.FlushCache(false), QE_Failure) << pszKind;
        // The third dirty block is dropped unwritten.
        EXPECT_EQ(oBand.m_nWrites, 2) << pszKind;
        EXPECT_EQ(oBand.TryGetLockedBlockRef(2, 0), nullptr) << pszKind;
        EXPECT_EQ(oBand.m_abyFile[0], 3) << pszKind;
        EXPECT_EQ(oBand.m_abyFile[8], 0) << pszKind;
    }
}

TEST(VOXARasterBandBlocks, SuppressOnCloseDropsDirtyBlocks)
{
    auto poDS = std::make_unique<VecDataset>(8, 8);
    VecBand *poBand = poDS->AddVecBand(4, 4);
    ASSERT_EQ(poBand->Fill(7), QE_None);
    poDS->SetSuppressOnClose();
    EXPECT_EQ(poBand->FlushCache(true), QE_None);
    EXPECT_EQ(poBand->m_nWrites, 0);
    EXPECT_EQ(poBand->TryGetLockedBlockRef(0, 0), nullptr);
}

TEST(VOXARasterBandBlocks, DirtyFlushProgressLine)
{
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", true);
    VecBand oBand(80, 1, 1, 1);
    ASSERT_EQ(oBand.Fill(1), QE_None);
    testing::internal::CaptureStderr();
    EXPECT_EQ(oBand.FlushCache(false), QE_None);
    const std::string osOut = testing::internal::GetCapturedStderr();
    EXPECT_NE(osOut.find("VOXA: Flushing dirty blocks: 0...10...20...30...40"
                         "...50...60...70...80...90...100 - done.\n"),
              std::string::npos)
        << osOut;

    ASSERT_EQ(oBand.Fill(2), QE_None);
    QOXConfigOptionSetter oQuiet("VOXA_REPORT_DIRTY_BLOCK_FLUSHING", "NO",
                                 true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(oBand.FlushCache(false), QE_None);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Flushing"),
              std::string::npos);
}

TEST(VOXARasterBandOverviews, SampleOverview)
{
    OverviewBand oBand;
    EXPECT_EQ(oBand.GetRasterSampleOverview(0), oBand.m_apoOvr[2].get());
    EXPECT_EQ(oBand.GetRasterSampleOverview(600), oBand.m_apoOvr[1].get());
    EXPECT_EQ(oBand.GetRasterSampleOverview(625), oBand.m_apoOvr[0].get());
    EXPECT_EQ(oBand.GetRasterSampleOverview(10000), &oBand);
    EXPECT_EQ(VOXAGetRasterSampleOverview(VOXARasterBand::ToHandle(&oBand), -5),
              VOXARasterBand::ToHandle(oBand.m_apoOvr[2].get()));

    VecBand oPlain(4, 4, 4, 4);
    EXPECT_EQ(oPlain.GetOverviewCount(), 0);
    EXPECT_EQ(oPlain.GetRasterSampleOverview(0), &oPlain);
}

/* A palette band: entries given as (r, g, b) triples. */
class PaletteBand : public VecBand
{
  public:
    VOXAColorTable m_oCT{VPI_RGB};
    PaletteBand(std::initializer_list<std::array<short, 3>> aoEntries,
                int nNoData = -1)
        : VecBand(2, 2, 2, 2)
    {
        m_eColorInterp = VCI_PaletteIndex;
        int i = 0;
        for (const auto &e : aoEntries)
        {
            const short anComp[4] = {e[0], e[1], e[2], 255};
            VOXAColorEntry sEntry;
            memcpy(&sEntry, anComp, sizeof(sEntry));
            m_oCT.SetColorEntry(i++, &sEntry);
        }
        if (nNoData >= 0)
            SetNoDataValue(nNoData);
    }
    VOXAColorTable *GetColorTable() override
    {
        return &m_oCT;
    }
};

TEST(VOXARasterBandPalette, IndexTranslation)
{
    // Same colours: no table.
    PaletteBand oSrc({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}});
    PaletteBand oSame({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}});
    EXPECT_EQ(oSrc.GetIndexColorTranslationTo(&oSame), nullptr);

    // Differing only at a shared nodata index: no table either.
    PaletteBand oSrcND({{9, 9, 9}, {255, 0, 0}}, 0);
    PaletteBand oRefND({{1, 1, 1}, {255, 0, 0}}, 0);
    EXPECT_EQ(oSrcND.GetIndexColorTranslationTo(&oRefND), nullptr);

    // Permuted colours, one without an exact match.
    PaletteBand oRef({{0, 255, 0}, {0, 0, 0}, {250, 10, 0}});
    int bApprox = -1;
    unsigned char *pabyTable =
        oSrc.GetIndexColorTranslationTo(&oRef, nullptr, &bApprox);
    ASSERT_NE(pabyTable, nullptr);
    EXPECT_EQ(pabyTable[0], 1);
    EXPECT_EQ(pabyTable[1], 2);
    EXPECT_EQ(pabyTable[2], 0);
    EXPECT_TRUE(bApprox);
    VUQFree(pabyTable);

    // Nodata indices map onto each other; a caller table is filled.
    PaletteBand oSrc2({{5, 5, 5}, {0, 0, 0}}, 0);
    PaletteBand oRef2({{0, 0, 0}, {7, 7, 7}}, 1);
    unsigned char abyTable[256] = {};
    EXPECT_EQ(oSrc2.GetIndexColorTranslationTo(&oRef2, abyTable, &bApprox),
              abyTable);
    EXPECT_EQ(abyTable[0], 1);
    EXPECT_EQ(abyTable[1], 0);
    EXPECT_FALSE(bApprox);

    // Not a palette band: nothing.
    VecBand oGrey(2, 2, 2, 2);
    EXPECT_EQ(oSrc.GetIndexColorTranslationTo(&oGrey), nullptr);
}

TEST(VOXARasterBandArrayWindow, NegativeStepReversesTheBuffer)
{
    VecBand oBand(6, 4, 3, 2);
    oBand.FillPattern(1);
    const auto oDT = VOXAExtendedDataType::Create(VDT_Byte);
    // Dimension 0 is rows, dimension 1 columns.
    const uint64_t anStart[2] = {1, 4};
    const size_t anCount[2] = {2, 3};
    const int64_t anStepBack[2] = {1, -1};
    const ptrdiff_t anStride[2] = {3, 1};
    uint8_t abyBack[6] = {};
    ASSERT_TRUE(VOXARasterBandArrayWindowIO(&oBand, VF_Read, 1, 0, anStart,
                                            anCount, anStepBack, anStride, oDT,
                                            abyBack));
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(abyBack[j * 3 + i], PixelValue(1, 4 - i, 1 + j));

    const uint64_t anStartFwd[2] = {1, 2};
    const int64_t anStepFwd[2] = {1, 1};
    uint8_t abyFwd[6] = {};
    ASSERT_TRUE(VOXARasterBandArrayWindowIO(&oBand, VF_Read, 1, 0, anStartFwd,
                                            anCount, anStepFwd, anStride, oDT,
                                            abyFwd));
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(abyFwd[j * 3 + i], abyBack[j * 3 + 2 - i]);
}

TEST(VOXARasterBandFlat, NullHandles)
{
    ErrorCollector oErrors;
    uint8_t byBuf = 0;
    EXPECT_EQ(VOXARasterIO(nullptr, VF_Read, 0, 0, 1, 1, &byBuf, 1, 1,
                           VDT_Byte, 0, 0),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hBand' is NULL in 'VOXARasterIO'.\n"));
    EXPECT_EQ(VOXAGetMaskBand(nullptr), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hBand' is NULL in 'VOXAGetMaskBand'.\n"));
    EXPECT_EQ(VOXAGetMaskFlags(nullptr), VMF_ALL_VALID);
    EXPECT_EQ(VOXAGetDataCoverageStatus(nullptr, 0, 0, 1, 1, 0, nullptr),
              VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED);
    EXPECT_EQ(VOXAGetRasterNoDataValueAsInt64(nullptr, nullptr),
              std::numeric_limits<int64_t>::min());
    EXPECT_EQ(VOXAGetRasterNoDataValueAsUInt64(nullptr, nullptr),
              std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(VOXAGetRasterMinimum(nullptr, nullptr), 0.0);
    EXPECT_FALSE(VOXAIsMaskBand(nullptr));
    VOXAGetBlockSize(nullptr, nullptr, nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hBand' is NULL in 'VOXAGetBlockSize'.\n"));
}

TEST(VOXARasterBandStatistics, MinimumAndMaximumFallBackToTheTypeRange)
{
    const struct
    {
        VOXADataType eDT;
        double dfMin, dfMax;
    } asCases[] = {
        {VDT_Byte, 0, 255},
        {VDT_UInt16, 0, 65535},
        {VDT_Int16, -32768, 32767},
        {VDT_Int32, -2147483648.0, 2147483647.0},
        {VDT_CInt16, -4294967295.0, 32767},
        {VDT_Float32, -4294967295.0, 4294967295.0},
    };
    for (const auto &c : asCases)
    {
        VecBand oBand(2, 2, 2, 2, c.eDT);
        int bSuccess = TRUE;
        EXPECT_EQ(oBand.GetMinimum(&bSuccess), c.dfMin);
        EXPECT_FALSE(bSuccess);
        EXPECT_EQ(oBand.GetMaximum(&bSuccess), c.dfMax);
    }
    VecBand oSigned(2, 2, 2, 2);
    oSigned.SetMetadataItem("PIXELTYPE", "SIGNEDBYTE", "IMAGE_STRUCTURE");
    EXPECT_EQ(oSigned.GetMinimum(), -128);
    EXPECT_EQ(oSigned.GetMaximum(), 127);
    oSigned.SetStatistics(1.5, 7, 3, 1);
    int bSuccess = FALSE;
    EXPECT_EQ(oSigned.GetMinimum(&bSuccess), 1.5);
    EXPECT_TRUE(bSuccess);
    EXPECT_EQ(VOXAGetRasterMaximum(VOXARasterBand::ToHandle(&oSigned), nullptr),
              7);
}

}  // namespace
