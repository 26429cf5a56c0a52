// Dataset raster I/O over several bands, its argument checks, the
// dataset-level flushes and the read/write mutex; band sampling, nodata
// copies and header checks of the dataset layer.

#include "test_rasterband_support.h"
#include "voxa_test_support.h"

#include "qox_conv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace raster1test;
using voxatest::ErrorCollector;

namespace
{

/* A dataset that records which I/O path served it. */
class PathDataset : public VecDataset
{
  public:
    using VecDataset::VecDataset;
    int m_nBandCountSeen = 0;
    std::vector<int> m_anBandMapSeen{};

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override
    {
        m_nBandCountSeen = nBandCount;
        m_anBandMapSeen.assign(panBandMap, panBandMap + nBandCount);
        return VOXADataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                      pData, nBufXSize, nBufYSize, eBufType,
                                      nBandCount, panBandMap, nPixelSpace,
                                      nLineSpace, nBandSpace, psExtraArg);
    }
    bool HasMutex()
    {
        return TestHoldsAfterEnter();
    }
    bool TestHoldsAfterEnter()
    {
        const int bHeld = EnterReadWrite(VF_Write);
        if (bHeld)
            LeaveReadWrite();
        return bHeld != 0;
    }
};

TEST(VOXADatasetRasterIO, ReadsSeveralBandsWithSpacings)
{
    PathDataset oDS(10, 6, VA_ReadOnly);
    for (int i = 0; i < 5; ++i)
        oDS.AddVecBand(4, 4);

    // Five bands without a map go through a full map 1..5.
    std::vector<uint8_t> abyBuf(5 * 3 * 2, 0);
    ASSERT_EQ(oDS.RasterIO(VF_Read, 6, 3, 3, 2, abyBuf.data(), 3, 2, VDT_Byte,
                           5, nullptr, 0, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(oDS.m_anBandMapSeen, (std::vector<int>{1, 2, 3, 4, 5}));
    for (int b = 0; b < 5; ++b)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(abyBuf[b * 6 + j * 3 + i], PixelValue(b + 1, 6 + i, 3 + j));

    // Pixel-interleaved buffer with an explicit map.
    int anMap[] = {3, 1};
    std::vector<uint8_t> abyPix(2 * 2 * 2, 0);
    ASSERT_EQ(oDS.RasterIO(VF_Read, 0, 0, 2, 2, abyPix.data(), 2, 2, VDT_Byte,
                           2, anMap, 2, 4, 1, nullptr),
              QE_None);
    EXPECT_EQ(abyPix[0], PixelValue(3, 0, 0));
    EXPECT_EQ(abyPix[1], PixelValue(1, 0, 0));
    EXPECT_EQ(abyPix[7], PixelValue(1, 1, 1));

    // Up to four bands use the built-in map.
    ASSERT_EQ(oDS.RasterIO(VF_Read, 0, 0, 1, 1, abyPix.data(), 1, 1, VDT_Byte,
                           4, nullptr, 0, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(oDS.m_anBandMapSeen, (std::vector<int>{1, 2, 3, 4}));
}

TEST(VOXADatasetRasterIO, ArgumentChecks)
{
    PathDataset oDS(14, 5, VA_ReadOnly);
    oDS.SetDescription("mosaic");
    oDS.AddVecBand(4, 4);
    oDS.AddVecBand(4, 4);
    uint8_t abyBuf[256];
    memset(abyBuf, 0xCD, sizeof(abyBuf));

    {
        ErrorCollector oErrors;
        EXPECT_EQ(oDS.RasterIO(VF_Read, 0, 0, 0, 1, abyBuf, 1, 1, VDT_Byte, 1,
                               nullptr, 0, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(abyBuf[0], 0xCD);
        EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oDS.RasterIO(VF_Read, 10, 0, 5, 1, abyBuf, 5, 1, VDT_Byte, 1,
                               nullptr, 0, 0, 0, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                                "mosaic: Access window out of range in "
                                "RasterIO().  Requested (10,0) of size 5x1 on "
                                "raster of 14x5."));
        // Offset plus size equal to the width is fine.
        EXPECT_EQ(oDS.RasterIO(VF_Read, 10, 0, 4, 1, abyBuf, 4, 1, VDT_Byte, 1,
                               nullptr, 0, 0, 0, nullptr),
                  QE_None);
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oDS.RasterIO(VF_Read, 0, 0, 1, 1, abyBuf, 1, 1, VDT_Byte, 3,
                               nullptr, 0, 0, 0, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                                "mosaic: RasterIO(): nBandCount cannot be "
                                "greater than 2"));
        for (int nBad : {0, 3})
        {
            int anMap[] = {1, nBad};
            EXPECT_EQ(oDS.RasterIO(VF_Read, 0, 0, 1, 1, abyBuf, 1, 1, VDT_Byte,
                                   2, anMap, 0, 0, 0, nullptr),
                      QE_Failure);
            EXPECT_TRUE(oErrors.Has(
                QE_Failure, QOXE_BadArgument,
                QOXSPrintf("mosaic: RasterIO(): panBandMap[1] = %d, this band "
                           "does not exist on dataset.",
                           nBad)));
        }
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oDS.RasterIO(VF_Write, 0, 0, 1, 1, abyBuf, 1, 1, VDT_Byte, 1,
                               nullptr, 0, 0, 0, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "mosaic: Write operation not permitted on "
                                "dataset opened in read-only mode"));
        EXPECT_EQ(oDS.RasterIO(static_cast<VOXARWFlag>(5), 0, 0, 1, 1, abyBuf,
                               1, 1, VDT_Byte, 1, nullptr, 0, 0, 0, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                                "mosaic: eRWFlag = 5, only VF_Read (0) and "
                                "VF_Write (1) are legal."));
        EXPECT_EQ(oDS.RasterIO(VF_Read, 0, 0, 1, 1, nullptr, 1, 1, VDT_Byte, 1,
                               nullptr, 0, 0, 0, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "mosaic: The buffer into which the data should "
                                "be read is null"));
        // Default band spacing that would wrap.
        EXPECT_EQ(oDS.RasterIO(VF_Read, 0, 0, 2, 2, abyBuf, 2, 2, VDT_Byte, 2,
                               nullptr, 1, INT64_MAX / 2 + 1, 0, nullptr),
                  QE_Failure);
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXADatasetRasterIO(nullptr, VF_Read, 0, 0, 1, 1, abyBuf, 1,
                                      1, VDT_Byte, 1, nullptr, 0, 0, 0),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_NullObject,
            "Pointer 'hDS' is NULL in 'VOXADatasetRasterIO'.\n"));
        EXPECT_EQ(oDS.AdviseRead(-1, 0, 1, 1, 1, 1, VDT_Byte, 1, nullptr,
                                 nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                                "mosaic: Access window out of range in "
                                "AdviseRead().  Requested (-1,0) of size 1x1 "
                                "on raster of 14x5."));
        EXPECT_EQ(oDS.AdviseRead(0, 0, 1, 1, 1, 1, VDT_Byte, 2, nullptr,
                                 nullptr),
                  QE_None);
    }
}

TEST(VOXADatasetRasterIO, WritesAndFlushes)
{
    VecDataset oDS(8, 8, VA_Update);
    oDS.AddVecBand(4, 4);
    oDS.AddVecBand(4, 4);
    std::vector<uint8_t> abyBuf(2 * 8 * 8);
    for (size_t i = 0; i < abyBuf.size(); ++i)
        abyBuf[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(VOXADatasetRasterIO(VOXADataset::ToHandle(&oDS), VF_Write, 0, 0,
                                  8, 8, abyBuf.data(), 8, 8, VDT_Byte, 2,
                                  nullptr, 0, 0, 0),
              QE_None);
    EXPECT_EQ(oDS.Band(2)->m_nWrites, 0);
    VOXAFlushCache(VOXADataset::ToHandle(&oDS));
    EXPECT_EQ(oDS.Band(1)->m_nWrites, 4);
    EXPECT_EQ(oDS.Band(2)->m_nWrites, 4);
    EXPECT_EQ(oDS.Band(2)->m_abyFile[63], static_cast<uint8_t>(127));
}

TEST(VOXADatasetRasterIO, BlockBasedFlush)
{
    VecDataset oDS(8, 4, VA_Update);
    oDS.AddVecBand(4, 4);
    oDS.AddVecBand(4, 4);
    ASSERT_EQ(oDS.Band(1)->Fill(1), QE_None);
    ASSERT_EQ(oDS.Band(2)->Fill(2), QE_None);
    EXPECT_EQ(oDS.BlockBasedFlushCache(false), QE_None);
    EXPECT_EQ(oDS.Band(1)->m_nWrites, 2);
    EXPECT_EQ(oDS.Band(2)->m_nWrites, 2);
    EXPECT_EQ(oDS.Band(2)->m_abyFile[7], 2);

    // Different block layouts fall back to band-by-band flushing.
    VecDataset oMixed(8, 4, VA_Update);
    oMixed.AddVecBand(4, 4);
    oMixed.AddVecBand(8, 1);
    ASSERT_EQ(oMixed.Band(2)->Fill(5), QE_None);
    EXPECT_EQ(oMixed.BlockBasedFlushCache(false), QE_None);
    EXPECT_EQ(oMixed.Band(2)->m_nWrites, 4);
}

TEST(VOXADatasetReadWriteMutex, OnlyForUpdateAndWhenEnabled)
{
    PathDataset oReadOnly(4, 4, VA_ReadOnly);
    oReadOnly.AddVecBand(4, 4);
    EXPECT_FALSE(oReadOnly.HasMutex());

    PathDataset oUpdate(4, 4, VA_Update);
    oUpdate.AddVecBand(4, 4);
    EXPECT_TRUE(oUpdate.HasMutex());
    // Nested entries of one thread, and the drop/reacquire pair.
    ASSERT_TRUE(oUpdate.EnterReadWrite(VF_Read));
    ASSERT_TRUE(oUpdate.EnterReadWrite(VF_Read));
    oUpdate.TemporarilyDropReadWriteLock();
    bool bOtherGotIt = false;
    std::thread oOther(
        [&]()
        {
            bOtherGotIt = oUpdate.EnterReadWrite(VF_Write) != 0;
            if (bOtherGotIt)
                oUpdate.LeaveReadWrite();
        });
    oOther.join();
    EXPECT_TRUE(bOtherGotIt);
    oUpdate.ReacquireReadWriteLock();
    oUpdate.LeaveReadWrite();
    oUpdate.LeaveReadWrite();

    QOXConfigOptionSetter oSetter("VOXA_ENABLE_READ_WRITE_MUTEX", "NO", true);
    PathDataset oNoMutex(4, 4, VA_Update);
    oNoMutex.AddVecBand(4, 4);
    EXPECT_FALSE(oNoMutex.HasMutex());

    PathDataset oDisabled(4, 4, VA_Update);
    oDisabled.DisableReadWriteMutex();
    EXPECT_FALSE(oDisabled.HasMutex());
}

/* ------------------------------------------------------------------------ */
/*      Sampling, nodata copies and header checks                           */
/* ------------------------------------------------------------------------ */

TEST(VOXARandomRasterSample, StrideAndQuota)
{
    // 10 x 10 blocks of 16 x 16: stride 8 visits 13 blocks.
    VecBand oBand(160, 160, 16, 16);
    for (size_t i = 0; i < oBand.m_abyFile.size(); ++i)
        oBand.m_abyFile[i] = 1;
    std::vector<float> afBuf(2500, -1);
    const int nGot =
        VOXAGetRandomRasterSample(VOXARasterBand::ToHandle(&oBand), 2500,
                                  afBuf.data());
    // Quota 2500 / 13 = 192 per block of 256 pixels: step 1, every pixel of
    // the visited blocks until the buffer is full.
    EXPECT_EQ(nGot, 2500);
    EXPECT_EQ(afBuf[2499], 1.0f);

    // A sparse request: 26 / 13 = 2 per block, so a pixel step of 128,
    // which lands on the first column of rows 0 and 8 of each block.
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
            oBand.m_abyFile[static_cast<size_t>(y) * 160 + x] =
                static_cast<uint8_t>(x / 16 + (y / 16) * 10 +
                                     (y % 16 >= 8 ? 100 : 0));
    ASSERT_EQ(oBand.FlushCache(false), QE_None);
    std::vector<float> afSmall(26, -1);
    EXPECT_EQ(VOXAGetRandomRasterSample(VOXARasterBand::ToHandle(&oBand), 26,
                                        afSmall.data()),
              26);
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_EQ(afSmall[2 * i], static_cast<float>(8 * i)) << i;
        EXPECT_EQ(afSmall[2 * i + 1], static_cast<float>(8 * i + 100)) << i;
    }

    VecBand oOne(1, 1, 1, 1);
    oOne.m_abyFile[0] = 9;
    float fVal = 0;
    EXPECT_EQ(VOXAGetRandomRasterSample(VOXARasterBand::ToHandle(&oOne), 1,
                                        &fVal),
              1);
    EXPECT_EQ(fVal, 9.0f);
    oOne.SetNoDataValue(9);
    EXPECT_EQ(VOXAGetRandomRasterSample(VOXARasterBand::ToHandle(&oOne), 1,
                                        &fVal),
              0);

    ErrorCollector oErrors;
    EXPECT_EQ(VOXAGetRandomRasterSample(nullptr, 1, &fVal), 0);
    EXPECT_TRUE(oErrors.Has(
        QE_Failure, QOXE_NullObject,
        "Pointer 'hBand' is NULL in 'VOXAGetRandomRasterSample'.\n"));
    VecBand oDegenerate(4, 4, 0, 4);
    EXPECT_EQ(VOXAGetRandomRasterSample(VOXARasterBand::ToHandle(&oDegenerate),
                                        1, &fVal),
              0);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "VOXAGetRandomRasterSample(): returning because "
                            "band appears degenerate."));
}

TEST(VOXARandomRasterSample, ComplexMagnitude)
{
    VecBand oBand(1, 1, 1, 1, VDT_CFloat32);
    const float afVal[2] = {3, 4};
    memcpy(oBand.m_abyFile.data(), afVal, sizeof(afVal));
    float fVal = 0;
    EXPECT_EQ(VOXAGetRandomRasterSample(VOXARasterBand::ToHandle(&oBand), 1,
                                        &fVal),
              1);
    EXPECT_EQ(fVal, 5.0f);
}

TEST(VOXANoDataHelpers, CopyBetweenTypes)
{
    const double dfTwo53 = 9007199254740992.0;
    const struct
    {
        VOXADataType eSrc, eDst;
        double dfSrc;
        int64_t nSrc;
        uint64_t nUSrc;
        bool bCopied;
        double dfDst;
        int64_t nDst;
        uint64_t nUDst;
    } asCases[] = {
        {VDT_Int64, VDT_UInt64, 0, -1, 0, false, 0, 0, 0},
        {VDT_Int64, VDT_Float32, 0, -1, 0, true, -1.0, 0, 0},
        {VDT_Int64, VDT_Float64, 0, 9007199254740993LL, 0, false, 0, 0, 0},
        {VDT_Int64, VDT_Int64, 0, INT64_MIN, 0, true, 0, INT64_MIN, 0},
        {VDT_UInt64, VDT_Int64, 0, 0, 9223372036854775807ULL, false, 0, 0, 0},
        {VDT_UInt64, VDT_Int64, 0, 0, 9223372036854775806ULL, true, 0,
         9223372036854775806LL, 0},
        {VDT_UInt64, VDT_Float64, 0, 0, UINT64_MAX, false, 0, 0, 0},
        {VDT_UInt64, VDT_Float64, 0, 0, 9007199254740992ULL, true, dfTwo53, 0,
         0},
        {VDT_Byte, VDT_UInt64, 255.0, 0, 0, true, 0, 0, 255},
        {VDT_Byte, VDT_UInt64, 0.5, 0, 0, false, 0, 0, 0},
        {VDT_Byte, VDT_UInt64, -1.0, 0, 0, false, 0, 0, 0},
        {VDT_Float64, VDT_Int64, -9223372036854775808.0, 0, 0, true, 0,
         INT64_MIN, 0},
        {VDT_Float64, VDT_Int64, 9223372036854775808.0, 0, 0, false, 0, 0, 0},
        {VDT_Float32, VDT_Int16, 1.25, 0, 0, true, 1.25, 0, 0},
    };
    for (const auto &c : asCases)
    {
        VecBand oSrc(1, 1, 1, 1, c.eSrc);
        VecBand oDst(1, 1, 1, 1, c.eDst);
        oSrc.m_bHasNoData = true;
        oSrc.m_dfNoData = c.dfSrc;
        oSrc.m_nNoDataInt64 = c.nSrc;
        oSrc.m_nNoDataUInt64 = c.nUSrc;
        VOXACopyNoDataValue(&oDst, &oSrc);
        EXPECT_EQ(oDst.m_bHasNoData, c.bCopied)
            << VOXAGetDataTypeName(c.eSrc) << "->" << VOXAGetDataTypeName(c.eDst)
            << " " << c.dfSrc << " " << c.nSrc << " " << c.nUSrc;
        if (c.bCopied)
        {
            EXPECT_EQ(oDst.m_dfNoData, c.dfDst);
            EXPECT_EQ(oDst.m_nNoDataInt64, c.nDst);
            EXPECT_EQ(oDst.m_nNoDataUInt64, c.nUDst);
        }
    }
    // Nothing set, nothing copied.
    VecBand oSrc(1, 1, 1, 1, VDT_Int64);
    VecBand oDst(1, 1, 1, 1, VDT_Int64);
    VOXACopyNoDataValue(&oDst, &oSrc);
    EXPECT_FALSE(oDst.m_bHasNoData);
}

TEST(VOXANoDataHelpers, CastWarnsWhenInexact)
{
    ErrorCollector oErrors;
    EXPECT_EQ(VOXAGetNoDataValueCastToDouble(int64_t(9007199254740992LL)),
              9007199254740992.0);
    EXPECT_EQ(oErrors.Count(QE_Warning), 0u);
    VOXAGetNoDataValueCastToDouble(int64_t(9007199254740993LL));
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic,
                            "GetNoDataValue() returns an approximate value of "
                            "the true nodata value = 9007199254740993. Use "
                            "GetNoDataValueAsInt64() instead"));
    VOXAGetNoDataValueCastToDouble(std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic,
                            "GetNoDataValue() returns an approximate value of "
                            "the true nodata value = 18446744073709551615. Use "
                            "GetNoDataValueAsUInt64() instead"));
}

TEST(VOXANoDataHelpers, SnapToFloatMax)
{
    const double dfMax = std::numeric_limits<float>::max();
    EXPECT_EQ(VOXASnapToFloatMax(3.40282346638529e38), dfMax);
    EXPECT_EQ(VOXASnapToFloatMax(-3.40282346638529e38), -dfMax);
    EXPECT_EQ(VOXASnapToFloatMax(3.4e38), 3.4e38);
    EXPECT_EQ(VOXASnapToFloatMax(0.0), 0.0);
}

TEST(VOXAHeaderChecks, BandCountAndDimensions)
{
    ErrorCollector oErrors;
    EXPECT_TRUE(VOXACheckBandCount(0, TRUE));
    EXPECT_FALSE(VOXACheckBandCount(0, FALSE));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "Invalid band count : 0"));
    EXPECT_FALSE(VOXACheckBandCount(-3, TRUE));
    EXPECT_FALSE(VOXACheckBandCount(65537, FALSE));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Invalid band count : 65537. Maximum allowed "
                            "currently is 65536. Define VOXA_MAX_BAND_COUNT to "
                            "a higher level if it is a legitimate number."));
    {
        QOXConfigOptionSetter oSetter("VOXA_MAX_BAND_COUNT", "100000", true);
        EXPECT_TRUE(VOXACheckBandCount(65537, FALSE));
    }
    EXPECT_TRUE(VOXACheckDatasetDimensions(1, 1));
    EXPECT_FALSE(VOXACheckDatasetDimensions(0, 5));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Invalid dataset dimensions : 0 x 5"));
}

}  // namespace
