// Mask bands: which mask a band gets, and what each kind of mask reads.

#include "test_rasterband_support.h"
#include "voxa_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace raster1test;
using voxatest::ErrorCollector;

namespace
{

std::vector<uint8_t> ReadMask(VOXARasterBand *poMask, int nW, int nH)
{
    std::vector<uint8_t> abyBuf(static_cast<size_t>(nW) * nH, 77);
    EXPECT_EQ(poMask->RasterIO(VF_Read, 0, 0, nW, nH, abyBuf.data(), nW, nH,
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    return abyBuf;
}

TEST(VOXAMaskBand, ByteNoDataInAndOutOfRange)
{
    VecBand oBand(4, 1, 4, 1);
    oBand.m_abyFile = {0, 1, 0, 255};
    oBand.SetNoDataValue(300);
    EXPECT_EQ(oBand.GetMaskFlags(), VMF_ALL_VALID);
    EXPECT_EQ(ReadMask(oBand.GetMaskBand(), 4, 1),
              (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(oBand.GetMaskBand()->GetMaskBand(), oBand.GetMaskBand());
    EXPECT_EQ(oBand.GetMaskBand()->GetMaskFlags(), VMF_ALL_VALID);

    VecBand oBand2(4, 1, 4, 1);
    oBand2.m_abyFile = {0, 1, 0, 255};
    oBand2.SetNoDataValue(0);
    // The flags come first: they build the mask.
    EXPECT_EQ(oBand2.GetMaskFlags(), VMF_NODATA);
    VOXARasterBand *poMask = oBand2.GetMaskBand();
    EXPECT_TRUE(poMask->IsMaskBand());
    EXPECT_EQ(poMask->GetMaskValueRange(), VMVR_0_AND_255_ONLY);
    EXPECT_EQ(poMask->GetRasterDataType(), VDT_Byte);
    EXPECT_EQ(ReadMask(poMask, 4, 1), (std::vector<uint8_t>{0, 255, 0, 255}));

    // Spaced buffers and a buffer of another type.
    uint8_t abySpaced[8];
    memset(abySpaced, 9, sizeof(abySpaced));
    ASSERT_EQ(poMask->RasterIO(VF_Read, 0, 0, 4, 1, abySpaced, 4, 1, VDT_Byte,
                               2, 8, nullptr),
              QE_None);
    EXPECT_EQ(abySpaced[0], 0);
    EXPECT_EQ(abySpaced[1], 9);
    EXPECT_EQ(abySpaced[2], 255);
    EXPECT_EQ(abySpaced[4], 0);
    uint16_t anWide[4] = {};
    ASSERT_EQ(poMask->RasterIO(VF_Read, 0, 0, 4, 1, anWide, 4, 1, VDT_UInt16,
                               0, 0, nullptr),
              QE_None);
    EXPECT_EQ(anWide[0], 0);
    EXPECT_EQ(anWide[1], 255);

    // Masks never write.
    ErrorCollector oErrors;
    EXPECT_EQ(poMask->RasterIO(VF_Write, 0, 0, 4, 1, abySpaced, 4, 1,
                               VDT_Byte, 0, 0, nullptr),
              QE_Failure);
}

TEST(VOXAMaskBand, FloatNoData)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    const struct
    {
        double dfNoData;
        int nFlags;
        std::vector<uint8_t> abyExpected;
    } asCases[] = {
        {std::nan(""), VMF_NODATA, {255, 0, 255, 255}},
        {1e39, VMF_ALL_VALID, {255, 255, 255, 255}},
        {HUGE_VAL, VMF_NODATA, {255, 255, 0, 255}},
        {1.5, VMF_NODATA, {0, 255, 255, 255}},
    };
    for (const auto &c : asCases)
    {
        VecBand oBand(4, 1, 2, 1, VDT_Float32);
        oBand.SetPixel<float>(0, 0, 1.5f);
        oBand.SetPixel<float>(1, 0, fNaN);
        oBand.SetPixel<float>(2, 0, fInf);
        oBand.SetPixel<float>(3, 0, 2.0f);
        oBand.SetNoDataValue(c.dfNoData);
        EXPECT_EQ(oBand.GetMaskFlags(), c.nFlags) << c.dfNoData;
        EXPECT_EQ(ReadMask(oBand.GetMaskBand(), 4, 1), c.abyExpected)
            << c.dfNoData;
    }
}

TEST(VOXAMaskBand, NoDataInRangeByWorkType)
{
    const struct
    {
        double dfValue;
        VOXADataType eDT;
        bool bIn;
    } asCases[] = {
        {-1, VDT_Byte, false},
        {255, VDT_Byte, true},
        {65535, VDT_UInt16, true},
        {4294967296.0, VDT_UInt32, false},
        {-2147483648.0, VDT_Int16, true},
        {-2147483649.0, VDT_CInt32, false},
        {std::nan(""), VDT_Int32, false},
        {-1, VDT_UInt64, false},
        {1e300, VDT_Float64, true},
        {1e39, VDT_CFloat32, false},
        {-HUGE_VAL, VDT_Float32, true},
    };
    for (const auto &c : asCases)
        EXPECT_EQ(VOXANoDataMaskBand::IsNoDataInRange(c.dfValue, c.eDT), c.bIn)
            << c.dfValue << " " << VOXAGetDataTypeName(c.eDT);
}

TEST(VOXAMaskBand, SixtyFourBitNoDataUsesTheIntegerForms)
{
    VecBand oBand(3, 1, 3, 1, VDT_Int64);
    oBand.SetPixel<int64_t>(0, 0, std::numeric_limits<int64_t>::min());
    oBand.SetPixel<int64_t>(1, 0, std::numeric_limits<int64_t>::min() + 1);
    oBand.SetPixel<int64_t>(2, 0, 0);
    oBand.SetNoDataValueAsInt64(std::numeric_limits<int64_t>::min());
    EXPECT_EQ(oBand.GetMaskFlags(), VMF_NODATA);
    EXPECT_EQ(ReadMask(oBand.GetMaskBand(), 3, 1),
              (std::vector<uint8_t>{0, 255, 255}));

    VecBand oUBand(2, 1, 2, 1, VDT_UInt64);
    oUBand.SetPixel<uint64_t>(0, 0, std::numeric_limits<uint64_t>::max());
    oUBand.SetPixel<uint64_t>(1, 0, std::numeric_limits<uint64_t>::max() - 1);
    oUBand.SetNoDataValueAsUInt64(std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(ReadMask(oUBand.GetMaskBand(), 2, 1),
              (std::vector<uint8_t>{0, 255}));
}

TEST(VOXAMaskBand, PartialLastBlockIsZeroOutsideTheRaster)
{
    VecBand oBand(5, 2, 4, 2);
    oBand.m_abyFile = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    oBand.SetNoDataValue(0);
    VOXARasterBand *poMask = oBand.GetMaskBand();
    std::vector<uint8_t> abyBlock(8, 77);
    ASSERT_EQ(poMask->ReadBlock(1, 0, abyBlock.data()), QE_None);
    EXPECT_EQ(abyBlock, (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0}));
}

TEST(VOXAMaskBand, NoDataValuesOfTheDataset)
{
    VecDataset oDS(3, 1, VA_ReadOnly);
    for (int i = 0; i < 3; ++i)
        oDS.AddVecBand(3, 1);
    oDS.Band(1)->m_abyFile = {0, 0, 5};
    oDS.Band(2)->m_abyFile = {0, 4, 0};
    oDS.Band(3)->m_abyFile = {0, 0, 0};
    oDS.SetMetadataItem("NODATA_VALUES", "0 0 0");
    VOXARasterBand *poBand = oDS.Band(2);
    EXPECT_EQ(poBand->GetMaskFlags(), VMF_NODATA | VMF_PER_DATASET);
    EXPECT_EQ(ReadMask(poBand->GetMaskBand(), 3, 1),
              (std::vector<uint8_t>{0, 255, 255}));

    // A count that does not match: warned and skipped, the band's own
    // nodata decides.
    VecDataset oDS2(3, 1, VA_ReadOnly);
    for (int i = 0; i < 3; ++i)
        oDS2.AddVecBand(3, 1);
    oDS2.SetMetadataItem("NODATA_VALUES", "0 0");
    oDS2.Band(1)->SetNoDataValue(7);
    ErrorCollector oErrors;
    EXPECT_EQ(oDS2.Band(1)->GetMaskFlags(), VMF_NODATA);
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic,
                            "NODATA_VALUES metadata item doesn't have the same "
                            "number of values as the number of bands.  "
                            "Ignoring it for mask."));

    VecDataset oDS3(3, 1, VA_ReadOnly);
    oDS3.AddVecBand(3, 1);
    oDS3.AddVecBand(3, 1, VDT_Int16);
    oDS3.SetMetadataItem("NODATA_VALUES", "0 0");
    EXPECT_EQ(oDS3.Band(1)->GetMaskFlags(), VMF_ALL_VALID);
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic,
                            "All bands should have the same type in order the "
                            "NODATA_VALUES metadata item to be used as a "
                            "mask."));
}

TEST(VOXAMaskBand, AlphaBands)
{
    VecDataset oDS(2, 1, VA_ReadOnly);
    for (int i = 0; i < 4; ++i)
        oDS.AddVecBand(2, 1);
    oDS.Band(4)->m_eColorInterp = VCI_AlphaBand;
    EXPECT_EQ(oDS.Band(1)->GetMaskFlags(), VMF_ALPHA | VMF_PER_DATASET);
    EXPECT_EQ(oDS.Band(1)->GetMaskBand(), oDS.Band(4));
    EXPECT_EQ(oDS.Band(3)->GetMaskBand(), oDS.Band(4));
    EXPECT_EQ(oDS.Band(4)->GetMaskFlags(), VMF_ALL_VALID);

    // A 16-bit alpha band is rescaled, keeping faint pixels visible.
    VecDataset oDS16(5, 1, VA_ReadOnly);
    oDS16.AddVecBand(5, 1);
    VecBand *poAlpha = oDS16.AddVecBand(5, 1, VDT_UInt16);
    poAlpha->m_eColorInterp = VCI_AlphaBand;
    const uint16_t anAlpha[] = {1, 256, 257, 65535, 0};
    for (int i = 0; i < 5; ++i)
        poAlpha->SetPixel<uint16_t>(i, 0, anAlpha[i]);
    EXPECT_EQ(oDS16.Band(1)->GetMaskFlags(), VMF_ALPHA | VMF_PER_DATASET);
    VOXARasterBand *poMask = oDS16.Band(1)->GetMaskBand();
    EXPECT_NE(poMask, poAlpha);
    EXPECT_TRUE(poMask->IsMaskBand());
    EXPECT_EQ(ReadMask(poMask, 5, 1), (std::vector<uint8_t>{1, 1, 1, 255, 0}));
    // Through the blocks as well.
    std::vector<uint8_t> abyBlock(5);
    ASSERT_EQ(poMask->ReadBlock(0, 0, abyBlock.data()), QE_None);
    EXPECT_EQ(abyBlock, (std::vector<uint8_t>{1, 1, 1, 255, 0}));

    // An alpha band of another type is not used.
    VecDataset oDSF(2, 1, VA_ReadOnly);
    oDSF.AddVecBand(2, 1);
    oDSF.AddVecBand(2, 1, VDT_Float32)->m_eColorInterp = VCI_AlphaBand;
    EXPECT_EQ(oDSF.Band(1)->GetMaskFlags(), VMF_ALL_VALID);
}

TEST(VOXAMaskBand, AllValidStatisticsAndCreation)
{
    VecBand oBand(3, 3, 3, 3);
    VOXARasterBand *poMask = oBand.GetMaskBand();
    double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 1;
    EXPECT_EQ(poMask->ComputeStatistics(FALSE, &dfMin, &dfMax, &dfMean,
                                        &dfStd, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMin, 255);
    EXPECT_EQ(dfMax, 255);
    EXPECT_EQ(dfMean, 255);
    EXPECT_EQ(dfStd, 0);

    ErrorCollector oErrors;
    EXPECT_EQ(oBand.CreateMaskBand(VMF_PER_DATASET), QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "CreateMaskBand() not supported for this band."));
}

TEST(VOXAMaskBand, NoDataCapturedAtConstruction)
{
    VecBand oBand(2, 1, 2, 1);
    oBand.m_abyFile = {3, 4};
    oBand.SetNoDataValue(3);
    VOXARasterBand *poMask = oBand.GetMaskBand();
    oBand.SetNoDataValue(4);
    EXPECT_EQ(ReadMask(poMask, 2, 1), (std::vector<uint8_t>{0, 255}));
}

}  // namespace
