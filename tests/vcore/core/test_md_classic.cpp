// Arrays as classic raster datasets: band enumeration and band metadata,
// raster reads against numpy views, the resampling path through blocks,
// writes, georeferencing and the creation errors.
#include "test_md_view_support.h"
#include "voxa_multidim_p.h"
#include "voxa_test_support.h"
#include "test_copywords_numpy.h"

#include "qox_conv.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using namespace mdviewtest;

/* The same reference apart from the data-axis mapping. */
bool SameCRS(const ZEKSpatialReference *poA, const ZEKSpatialReference *poB)
{
    const char *const apszOptions[] = {
        "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    return poA->IsSame(poB, apszOptions);
}

struct DatasetCloser
{
    void operator()(VOXADataset *poDS) const
    {
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
};
using DatasetPtr = std::unique_ptr<VOXADataset, DatasetCloser>;

std::vector<float> ReadBand(VOXARasterBand *poBand, int nXOff, int nYOff,
                            int nXSize, int nYSize, int nBufXSize,
                            int nBufYSize)
{
    std::vector<float> res(static_cast<size_t>(nBufXSize) * nBufYSize);
    EXPECT_EQ(poBand->RasterIO(VF_Read, nXOff, nYOff, nXSize, nYSize,
                               res.data(), nBufXSize, nBufYSize, VDT_Float32,
                               0, 0, nullptr),
              QE_None);
    return res;
}

TEST(VOXAMDClassic, FourDimensionalArrayAgreesWithNumpy)
{
    numpytest::NumpyRun oNumpy;
    if (!oNumpy.Available())
        GTEST_SKIP() << "python3 with numpy is not available";

    auto poArray =
        MakeArray({{"a", 2}, {"b", 3}, {"y", 4}, {"x", 5}}, VDT_Float32);
    ASSERT_TRUE(oNumpy.Run(R"PY(
import sys
import numpy as np
d = sys.argv[1]
arr = np.arange(2 * 3 * 4 * 5, dtype=np.float32).reshape(2, 3, 4, 5)
k = 0
for i in range(2):
    for j in range(3):
        np.ascontiguousarray(arr[i, j]).tofile('%s/xy%d' % (d, k))
        np.ascontiguousarray(arr[i, j].T).tofile('%s/yx%d' % (d, k))
        np.ascontiguousarray(arr[i, j, 1:3, 2:5]).tofile('%s/win%d' % (d, k))
        k += 1
)PY")) << oNumpy.Stderr();

    DatasetPtr poDS(poArray->AsClassicDataset(3, 2));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 5);
    EXPECT_EQ(poDS->GetRasterYSize(), 4);
    ASSERT_EQ(poDS->GetRasterCount(), 6);
    EXPECT_EQ(poDS->GetAccess(), VA_Update);
    for (int k = 0; k < 6; ++k)
    {
        SCOPED_TRACE(k);
        VOXARasterBand *poBand = poDS->GetRasterBand(k + 1);
        EXPECT_EQ(poBand->GetRasterDataType(), VDT_Float32);
        EXPECT_STREQ(poBand->GetMetadataItem("DIM_a_INDEX"),
                     std::to_string(k / 3).c_str());
        EXPECT_STREQ(poBand->GetMetadataItem("DIM_b_INDEX"),
                     std::to_string(k % 3).c_str());
        EXPECT_EQ(ReadBand(poBand, 0, 0, 5, 4, 5, 4),
                  oNumpy.GetAs<float>("xy" + std::to_string(k)));
        EXPECT_EQ(ReadBand(poBand, 2, 1, 3, 2, 3, 2),
                  oNumpy.GetAs<float>("win" + std::to_string(k)));
    }

    // x and y the other way round: the raster is the transposed view.
    DatasetPtr poDSYX(poArray->AsClassicDataset(2, 3));
    ASSERT_NE(poDSYX, nullptr);
    EXPECT_EQ(poDSYX->GetRasterXSize(), 4);
    EXPECT_EQ(poDSYX->GetRasterYSize(), 5);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(ReadBand(poDSYX->GetRasterBand(k + 1), 0, 0, 4, 5, 4, 5),
                  oNumpy.GetAs<float>("yx" + std::to_string(k)))
            << k;

    // A dataset read of all bands, band-sequential.
    std::vector<float> all(6 * 20);
    ASSERT_EQ(poDS->RasterIO(VF_Read, 0, 0, 5, 4, all.data(), 5, 4,
                             VDT_Float32, 6, nullptr, 0, 0, 0, nullptr),
              QE_None);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(std::vector<float>(all.begin() + k * 20,
                                     all.begin() + (k + 1) * 20),
                  oNumpy.GetAs<float>("xy" + std::to_string(k)));
}

TEST(VOXAMDClassic, ResampledReadsGoThroughBlocks)
{
    auto poArray = MakeArray({{"y", 4}, {"x", 6}}, VDT_Int16);
    DatasetPtr poDS(poArray->AsClassicDataset(1, 0));
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    int nBlockX = 0, nBlockY = 0;
    poBand->GetBlockSize(&nBlockX, &nBlockY);
    EXPECT_EQ(nBlockX, 6);
    EXPECT_EQ(nBlockY, 1);
    // Nearest-neighbour halving picks every second row and column.
    EXPECT_EQ(ReadBand(poBand, 0, 0, 6, 4, 3, 2),
              (std::vector<float>{7, 9, 11, 19, 21, 23}));
    // Pixel spacing that is not a whole number of elements: via blocks.
    std::vector<uint8_t> aby(4 * 3, 0);
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 1, 4, 1, aby.data(), 4, 1,
                               VDT_Int16, 3, 0, nullptr),
              QE_None);
    int16_t nVal = 0;
    memcpy(&nVal, aby.data() + 9, sizeof(nVal));
    EXPECT_EQ(nVal, 9);
}

TEST(VOXAMDClassic, WritesReachTheArray)
{
    auto poArray = MakeArray({{"t", 2}, {"y", 2}, {"x", 3}}, VDT_Float64);
    DatasetPtr poDS(poArray->AsClassicDataset(2, 1));
    ASSERT_NE(poDS, nullptr);
    const double adf[2] = {-1, -2};
    ASSERT_EQ(poDS->GetRasterBand(2)->RasterIO(VF_Write, 1, 1, 2, 1,
                                               const_cast<double *>(adf), 2,
                                               1, VDT_Float64, 0, 0, nullptr),
              QE_None);
    const auto values = ReadAll(*poArray);
    EXPECT_EQ(values[6 + 3 + 1], -1.0);
    EXPECT_EQ(values[6 + 3 + 2], -2.0);

    // Writes through the block cache are flushed when the dataset closes.
    VOXARasterBlock *poBlock =
        poDS->GetRasterBand(1)->GetLockedBlockRef(0, 0, TRUE);
    ASSERT_NE(poBlock, nullptr);
    double *padf = static_cast<double *>(poBlock->GetDataRef());
    padf[0] = 77;
    padf[1] = 78;
    padf[2] = 79;
    poBlock->MarkDirty();
    poBlock->DropLock();
    poDS.reset();
    EXPECT_EQ(ReadAll(*poArray)[0], 77.0);
    EXPECT_EQ(ReadAll(*poArray)[2], 79.0);

    poArray->SetWritable(false);
    DatasetPtr poRO(poArray->AsClassicDataset(2, 1));
    EXPECT_EQ(poRO->GetAccess(), VA_ReadOnly);
}

TEST(VOXAMDClassic, BandAndDatasetMetadata)
{
    auto poGroup = std::make_shared<MEMGroup>(std::string(), nullptr);
    auto poTime = poGroup->CreateDimension("time", "TEMPORAL", "", 3);
    auto poY = poGroup->CreateDimension("y", "", "", 4);
    auto poX = poGroup->CreateDimension("x", "", "", 5);
    auto poTimeVar = poGroup->CreateMDArray("time", {poTime},
                                            EDT::Create(VDT_Float64));
    ASSERT_TRUE(WriteAll(*poTimeVar, {10.5, 20, 30}));
    ASSERT_TRUE(poTimeVar->SetUnit("days since 2000-01-01"));
    ASSERT_TRUE(poTime->SetIndexingVariable(poTimeVar));
    auto poArray = poGroup->CreateMDArray("v", {poTime, poY, poX},
                                          EDT::Create(VDT_Int32));
    ASSERT_NE(poArray, nullptr);
    SetAttr(*poArray, "list", VDT_Int32, {1, 2, 3}, {3});
    SetAttr(*poArray, "one", VDT_Int32, {1}, {});
    auto poStrAttr = poArray->CreateAttribute("title", {}, EDT::CreateString());
    ASSERT_TRUE(poStrAttr->Write("hello"));
    ASSERT_TRUE(poArray->SetUnit("K"));
    ASSERT_TRUE(poArray->SetNoDataValue(-5.0));
    ASSERT_TRUE(poArray->SetScale(0.5));

    DatasetPtr poDS(poArray->AsClassicDataset(2, 1));
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 3);
    EXPECT_STREQ(poDS->GetMetadataItem("list"), "{1,2,3}");
    EXPECT_STREQ(poDS->GetMetadataItem("one"), "1");
    EXPECT_STREQ(poDS->GetMetadataItem("title"), "hello");
    EXPECT_EQ(QSLCount(poDS->GetMetadata()), 3);
    // What is set is read back from the same store.
    EXPECT_EQ(poDS->SetMetadataItem("extra", "x"), QE_None);
    EXPECT_STREQ(poDS->GetMetadataItem("extra"), "x");

    VOXARasterBand *poBand = poDS->GetRasterBand(2);
    EXPECT_STREQ(poBand->GetMetadataItem("DIM_time_INDEX"), "1");
    EXPECT_STREQ(poBand->GetMetadataItem("DIM_time_VALUE"), "20");
    EXPECT_STREQ(poBand->GetMetadataItem("DIM_time_UNIT"),
                 "days since 2000-01-01");
    EXPECT_STREQ(poDS->GetRasterBand(1)->GetMetadataItem("DIM_time_VALUE"),
                 "10.5");
    int bSuccess = FALSE;
    EXPECT_EQ(poBand->GetNoDataValue(&bSuccess), -5.0);
    EXPECT_TRUE(bSuccess);
    EXPECT_EQ(poBand->GetNoDataValueAsInt64(&bSuccess), -5);
    EXPECT_EQ(poBand->GetScale(&bSuccess), 0.5);
    EXPECT_TRUE(bSuccess);
    EXPECT_EQ(poBand->GetOffset(&bSuccess), 0.0);
    EXPECT_FALSE(bSuccess);
    EXPECT_STREQ(poBand->GetUnitType(), "K");

    // Without regularly spaced indexing variables there is no
    // geotransform, and the default one is returned.
    double adfGT[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(poDS->GetGeoTransform(adfGT), QE_Failure);
    EXPECT_EQ(std::vector<double>(adfGT, adfGT + 6),
              (std::vector<double>{0, 1, 0, 0, 0, 1}));
}

TEST(VOXAMDClassic, SubsetDimensionNamesGiveOriginalIndices)
{
    auto poArray = MakeArray({{"time", 20}, {"y", 2}, {"x", 2}}, VDT_Byte);
    auto poView = poArray->GetView("[10:20:2]");
    ASSERT_NE(poView, nullptr);
    ASSERT_EQ(poView->GetDimensions()[0]->GetName(), "subset_time_10_2_5");
    DatasetPtr poDS(poView->AsClassicDataset(2, 1));
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 5);
    EXPECT_STREQ(poDS->GetRasterBand(4)->GetMetadataItem("DIM_time_INDEX"),
                 "16");
    // Band 4 shows parent time index 16.
    EXPECT_EQ(ReadBand(poDS->GetRasterBand(4), 0, 0, 2, 2, 2, 2),
              (std::vector<float>{64, 65, 66, 67}));
}

TEST(VOXAMDClassic, GeoTransformAndSpatialReference)
{
    auto poGroup = std::make_shared<MEMGroup>(std::string(), nullptr);
    auto poY = poGroup->CreateDimension("y", "", "", 3);
    auto poX = poGroup->CreateDimension("x", "", "", 4);
    auto poYVar = poGroup->CreateMDArray("y", {poY}, EDT::Create(VDT_Float64));
    auto poXVar = poGroup->CreateMDArray("x", {poX}, EDT::Create(VDT_Float64));
    ASSERT_TRUE(WriteAll(*poYVar, {50, 48, 46}));
    ASSERT_TRUE(WriteAll(*poXVar, {10, 11, 12, 13}));
    ASSERT_TRUE(poY->SetIndexingVariable(poYVar));
    ASSERT_TRUE(poX->SetIndexingVariable(poXVar));
    auto poArray =
        poGroup->CreateMDArray("v", {poY, poX}, EDT::Create(VDT_Byte));

    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    oSRS.SetDataAxisToSRSAxisMapping({1, 2});
    ASSERT_TRUE(poArray->SetSpatialRef(&oSRS));

    DatasetPtr poDS(poArray->AsClassicDataset(1, 0));
    ASSERT_NE(poDS, nullptr);
    double adfGT[6] = {};
    ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    EXPECT_EQ(std::vector<double>(adfGT, adfGT + 6),
              (std::vector<double>{9.5, 1, 0, 51, 0, -2}));
    const ZEKSpatialReference *poDSSRS = poDS->GetSpatialRef();
    ASSERT_NE(poDSSRS, nullptr);
    EXPECT_TRUE(SameCRS(poDSSRS, &oSRS));
    // Array dimension 1 (x) becomes raster axis 1, dimension 2 (y) axis 2.
    EXPECT_EQ(poDSSRS->GetDataAxisToSRSAxisMapping(),
              (std::vector<int>{2, 1}));

    // A three-dimensional array with mapping (2, 3) seen with x = 2 and
    // y = 1 gives (2, 1).
    auto po3D = MakeArray({{"t", 2}, {"y", 2}, {"x", 2}}, VDT_Byte, "b");
    oSRS.SetDataAxisToSRSAxisMapping({2, 3});
    ASSERT_TRUE(po3D->SetSpatialRef(&oSRS));
    DatasetPtr poDS3(po3D->AsClassicDataset(2, 1));
    EXPECT_EQ(poDS3->GetSpatialRef()->GetDataAxisToSRSAxisMapping(),
              (std::vector<int>{2, 1}));

    // One dimension: no spatial reference, a 7 x 1 raster.
    auto po1D = MakeArray({{"x", 7}}, VDT_Byte, "c");
    ASSERT_TRUE(po1D->SetSpatialRef(&oSRS));
    DatasetPtr poDS1(po1D->AsClassicDataset(0, 5));
    ASSERT_NE(poDS1, nullptr);
    EXPECT_EQ(poDS1->GetRasterXSize(), 7);
    EXPECT_EQ(poDS1->GetRasterYSize(), 1);
    EXPECT_EQ(poDS1->GetRasterCount(), 1);
    EXPECT_EQ(poDS1->GetSpatialRef(), nullptr);
    EXPECT_EQ(ReadBand(poDS1->GetRasterBand(1), 0, 0, 7, 1, 7, 1),
              (std::vector<float>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(VOXAMDClassic, CreationErrors)
{
    auto po2D = MakeArray({{"y", 2}, {"x", 3}}, VDT_Byte, "a", false);
    auto poScalar = MakeArray({}, VDT_Byte, "s", false);
    auto poStr = MEMMDArray::Create("/", "str", MakeDims({{"x", 2}}),
                                    EDT::CreateString());
    ASSERT_TRUE(poStr->Init());
    auto poMany = MakeArray({{"a", 256}, {"b", 257}, {"y", 1}, {"x", 1}},
                            VDT_Byte, "m", false);

    struct Case
    {
        std::shared_ptr<MEMMDArray> poArray;
        size_t iX, iY;
        const char *pszMessage;
        int nNum;
    };
    for (const auto &c : std::vector<Case>{
             {poScalar, 0, 0, "Unsupported number of dimensions",
              QOXE_Unsupported},
             {poStr, 0, 0,
              "Only arrays with numeric data types can be exposed as classic "
              "VOXADataset",
              QOXE_Unsupported},
             {po2D, 1, 1, "Invalid iXDim and/or iYDim", QOXE_Unsupported},
             {po2D, 2, 0, "Invalid iXDim and/or iYDim", QOXE_Unsupported},
             {po2D, 0, 2, "Invalid iXDim and/or iYDim", QOXE_Unsupported},
             {poMany, 3, 2, "Too many bands. Operate on a sliced view",
              QOXE_Generic}})
    {
        ErrorCollector oErrors;
        EXPECT_EQ(c.poArray->AsClassicDataset(c.iX, c.iY), nullptr)
            << c.pszMessage;
        EXPECT_TRUE(oErrors.Has(QE_Failure, c.nNum, c.pszMessage))
            << c.pszMessage;
    }

    // 256 x 256 other indices are exactly the limit.
    auto poLimit = MakeArray({{"a", 256}, {"b", 256}, {"y", 1}, {"x", 1}},
                             VDT_Byte, "l", false);
    DatasetPtr poDS(poLimit->AsClassicDataset(3, 2));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterCount(), 65536);
    EXPECT_STREQ(poDS->GetRasterBand(65536)->GetMetadataItem("DIM_b_INDEX"),
                 "255");

    // An empty other dimension gives a dataset without bands.
    auto poEmpty = MakeArray({{"a", 0}, {"y", 2}, {"x", 2}}, VDT_Byte, "e",
                             false);
    DatasetPtr poDSEmpty(poEmpty->AsClassicDataset(2, 1));
    ASSERT_NE(poDSEmpty, nullptr);
    EXPECT_EQ(poDSEmpty->GetRasterCount(), 0);

    // The flat form.
    VOXAMDArrayHS oBody(po2D);
    VOXADatasetH hDS = VOXAMDArrayAsClassicDataset(&oBody, 1, 0);
    ASSERT_NE(hDS, nullptr);
    EXPECT_EQ(VOXAGetRasterXSize(hDS), 3);
    VOXAClose(hDS);
}

}  // namespace
