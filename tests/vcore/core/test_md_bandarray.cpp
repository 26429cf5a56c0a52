// Bands as arrays: dimensions, indexing variables from the geotransform,
// axis types from the spatial reference, nodata, attributes from metadata,
// reads and writes with forward, reversed and other steps, and the
// dataset's lifetime.
#include "test_md_view_support.h"
#include "test_rasterband_support.h"
#include "voxa_test_support.h"

#include "qox_conv.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <limits>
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

/* A band with the descriptive items a driver may report. */
class MetaBand : public raster1test::VecBand
{
  public:
    MetaBand(VOXADataset *poDS, int nBlockX, int nBlockY, VOXADataType eDT)
        : VecBand(poDS, nBlockX, nBlockY, eDT)
    {
    }
    bool m_bHasOffset = false;
    double m_dfOffset = 0;
    double m_dfScale = 1;
    std::string m_osUnit{};

    double GetOffset(int *pbSuccess) override
    {
        if (pbSuccess)
            *pbSuccess = m_bHasOffset;
        return m_dfOffset;
    }
    double GetScale(int *pbSuccess) override
    {
        if (pbSuccess)
            *pbSuccess = m_bHasOffset;
        return m_dfScale;
    }
    const char *GetUnitType() override
    {
        return m_osUnit.c_str();
    }
};

/* A dataset of such bands with a geotransform and spatial reference. */
class GeoDataset : public raster1test::VecDataset
{
  public:
    GeoDataset(int nXSize, int nYSize, VOXAAccess eAcc = VA_Update)
        : VecDataset(nXSize, nYSize, eAcc)
    {
        SetDescription("geo.tif");
    }
    ~GeoDataset() override
    {
        if (m_poSRS)
            m_poSRS->Release();
        if (m_pbDestroyed)
            *m_pbDestroyed = true;
    }
    MetaBand *AddMetaBand(VOXADataType eDT, int nBlockX = 0, int nBlockY = 1)
    {
        auto poBand = new MetaBand(this, nBlockX ? nBlockX : GetRasterXSize(),
                                   nBlockY, eDT);
        SetBand(GetRasterCount() + 1, poBand);
        return poBand;
    }
    QOXErr GetGeoTransform(double *padf) override
    {
        memcpy(padf, m_adfGT, sizeof(m_adfGT));
        return m_bHasGT ? QE_None : QE_Failure;
    }
    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return m_poSRS;
    }

    double m_adfGT[6] = {0, 1, 0, 0, 0, 1};
    bool m_bHasGT = false;
    ZEKSpatialReference *m_poSRS = nullptr;
    bool *m_pbDestroyed = nullptr;
};

/* Fills a Float64 band with value y * 1000 + x. */
void FillCoords(MetaBand *poBand)
{
    for (int y = 0; y < poBand->GetYSize(); ++y)
        for (int x = 0; x < poBand->GetXSize(); ++x)
            poBand->SetPixel<double>(x, y, y * 1000.0 + x);
}

TEST(VOXAMDBandArray, DimensionsAndIndexingVariables)
{
    auto poDS = new GeoDataset(100, 50);
    auto poBand = poDS->AddMetaBand(VDT_Float64, 25, 10);
    poDS->m_bHasGT = true;
    const double adfGT[6] = {10, 2, 0, 50, 0, -2};
    memcpy(poDS->m_adfGT, adfGT, sizeof(adfGT));

    auto poArray = poBand->AsMDArray();
    ASSERT_NE(poArray, nullptr);
    EXPECT_EQ(poArray->GetName(), "geo.tif band 1");
    EXPECT_EQ(poArray->GetFullName(), "geo.tif band 1");
    EXPECT_EQ(poArray->GetFilename(), "geo.tif");
    EXPECT_EQ(poArray->GetDataType(), EDT::Create(VDT_Float64));
    EXPECT_TRUE(poDS->GetShared());
    const auto &dims = poArray->GetDimensions();
    ASSERT_EQ(dims.size(), 2U);
    EXPECT_EQ(dims[0]->GetName(), "Y");
    EXPECT_EQ(dims[0]->GetFullName(), "/Y");
    EXPECT_EQ(dims[0]->GetSize(), 50U);
    EXPECT_EQ(dims[1]->GetName(), "X");
    EXPECT_EQ(dims[1]->GetSize(), 100U);
    EXPECT_EQ(dims[0]->GetType(), "");
    EXPECT_EQ(poArray->GetBlockSize(), (std::vector<uint64_t>{10, 25}));

    auto poX = dims[1]->GetIndexingVariable();
    auto poY = dims[0]->GetIndexingVariable();
    ASSERT_NE(poX, nullptr);
    ASSERT_NE(poY, nullptr);
    EXPECT_EQ(poX->GetFullName(), "/X");
    const auto adfX = ReadAll(*poX);
    EXPECT_EQ(std::vector<double>(adfX.begin(), adfX.begin() + 3),
              (std::vector<double>{11, 13, 15}));
    const auto adfY = ReadAll(*poY);
    EXPECT_EQ(std::vector<double>(adfY.begin(), adfY.begin() + 2),
              (std::vector<double>{49, 47}));
    // A classic view of the band array recovers the geotransform.
    std::unique_ptr<VOXADataset> poBack(poArray->AsClassicDataset(1, 0));
    ASSERT_NE(poBack, nullptr);
    double adfBack[6] = {};
    ASSERT_EQ(poBack->GetGeoTransform(adfBack), QE_None);
    EXPECT_EQ(std::vector<double>(adfBack, adfBack + 6),
              std::vector<double>(adfGT, adfGT + 6));
    poBack.reset();
    poArray.reset();

    // A rotation term, or no geotransform: no indexing variables.
    poDS->m_adfGT[2] = 0.1;
    poArray = poBand->AsMDArray();
    EXPECT_EQ(poArray->GetDimensions()[1]->GetIndexingVariable(), nullptr);
    poArray.reset();
    poDS->m_bHasGT = false;
    poArray = poBand->AsMDArray();
    EXPECT_EQ(poArray->GetDimensions()[0]->GetIndexingVariable(), nullptr);
    poArray.reset();
    VOXAClose(VOXADataset::ToHandle(poDS));
}

TEST(VOXAMDBandArray, AxisTypesAndSpatialReference)
{
    struct Case
    {
        int nEPSG;
        std::vector<int> mapping;
        bool bTyped;
        std::vector<int> expected;
    };
    for (const auto &c : std::vector<Case>{{32631, {1, 2}, true, {2, 1}},
                                          {4326, {2, 1}, true, {1, 2}},
                                          {4326, {1, 2}, false, {2, 1}}})
    {
        SCOPED_TRACE(c.nEPSG);
        auto poDS = new GeoDataset(3, 2);
        auto poBand = poDS->AddMetaBand(VDT_Byte);
        poDS->m_poSRS = new ZEKSpatialReference();
        ASSERT_EQ(poDS->m_poSRS->importFromEPSG(c.nEPSG), ZEKERR_NONE);
        poDS->m_poSRS->SetDataAxisToSRSAxisMapping(c.mapping);

        auto poArray = poBand->AsMDArray();
        ASSERT_NE(poArray, nullptr);
        const auto &dims = poArray->GetDimensions();
        EXPECT_EQ(dims[0]->GetType(), c.bTyped ? "HORIZONTAL_Y" : "");
        EXPECT_EQ(dims[0]->GetDirection(), c.bTyped ? "NORTH" : "");
        EXPECT_EQ(dims[1]->GetType(), c.bTyped ? "HORIZONTAL_X" : "");
        EXPECT_EQ(dims[1]->GetDirection(), c.bTyped ? "EAST" : "");
        auto poSRS = poArray->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_EQ(poSRS->GetDataAxisToSRSAxisMapping(), c.expected);
        EXPECT_TRUE(SameCRS(poSRS.get(), poDS->m_poSRS));
        poArray.reset();
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
}

TEST(VOXAMDBandArray, NoDataOffsetScaleUnitAndAttributes)
{
    auto poDS = new GeoDataset(2, 2);
    auto poU64 = poDS->AddMetaBand(VDT_UInt64);
    auto poI64 = poDS->AddMetaBand(VDT_Int64);
    auto poF32 = poDS->AddMetaBand(VDT_Float32);
    auto poNone = poDS->AddMetaBand(VDT_Int16);

    ASSERT_EQ(poU64->SetNoDataValueAsUInt64(std::numeric_limits<uint64_t>::max()),
              QE_None);
    ASSERT_EQ(poI64->SetNoDataValueAsInt64(std::numeric_limits<int64_t>::min() + 1),
              QE_None);
    ASSERT_EQ(poF32->SetNoDataValue(-1.5), QE_None);
    poF32->m_bHasOffset = true;
    poF32->m_dfOffset = 3;
    poF32->m_dfScale = 0.5;
    poF32->m_osUnit = "m";
    QOXStringList aosMD;
    aosMD.AddString("A=1");
    aosMD.AddString("B: two");
    aosMD.AddString("C");
    aosMD.AddString("D: x:y");
    ASSERT_EQ(poF32->SetMetadata(aosMD.List()), QE_None);

    auto poU64Array = poU64->AsMDArray();
    ASSERT_NE(poU64Array->GetRawNoDataValue(), nullptr);
    uint64_t nU = 0;
    memcpy(&nU, poU64Array->GetRawNoDataValue(), sizeof(nU));
    EXPECT_EQ(nU, std::numeric_limits<uint64_t>::max());
    auto poI64Array = poI64->AsMDArray();
    int64_t nI = 0;
    memcpy(&nI, poI64Array->GetRawNoDataValue(), sizeof(nI));
    EXPECT_EQ(nI, std::numeric_limits<int64_t>::min() + 1);
    auto poNoneArray = poNone->AsMDArray();
    EXPECT_EQ(poNoneArray->GetRawNoDataValue(), nullptr);

    auto poF32Array = poF32->AsMDArray();
    EXPECT_EQ(poF32Array->GetNoDataValueAsDouble(), -1.5);
    bool bHas = false;
    VOXADataType eStorage = VDT_Byte;
    EXPECT_EQ(poF32Array->GetOffset(&bHas, &eStorage), 3.0);
    EXPECT_TRUE(bHas);
    EXPECT_EQ(eStorage, VDT_Unknown);
    EXPECT_EQ(poF32Array->GetScale(&bHas), 0.5);
    EXPECT_EQ(poF32Array->GetUnit(), "m");
    EXPECT_FALSE(poNoneArray->GetOffset(&bHas) != 0.0 || bHas);

    const auto attrs = poF32Array->GetAttributes();
    ASSERT_EQ(attrs.size(), 3U);
    EXPECT_EQ(attrs[0]->GetName(), "A");
    EXPECT_STREQ(attrs[0]->ReadAsString(), "1");
    EXPECT_EQ(attrs[1]->GetName(), "B");
    EXPECT_STREQ(attrs[1]->ReadAsString(), "two");
    EXPECT_EQ(attrs[2]->GetName(), "D");
    EXPECT_STREQ(attrs[2]->ReadAsString(), "x:y");
    EXPECT_EQ(attrs[0]->GetDimensionCount(), 0U);
    EXPECT_EQ(attrs[0]->GetDataType().GetClass(), VEC_String);
    ASSERT_NE(poF32Array->GetAttribute("B"), nullptr);
    EXPECT_EQ(poF32Array->GetAttribute("C"), nullptr);

    poU64Array.reset();
    poI64Array.reset();
    poNoneArray.reset();
    poF32Array.reset();
    VOXAClose(VOXADataset::ToHandle(poDS));
}

TEST(VOXAMDBandArray, ReadsWithStepsAndStrides)
{
    auto poDS = new GeoDataset(7, 5);
    auto poBand = poDS->AddMetaBand(VDT_Float64, 3, 2);
    FillCoords(poBand);
    auto poArray = poBand->AsMDArray();
    ASSERT_NE(poArray, nullptr);

    // Whole array equals the band window.
    const auto all = ReadAll(*poArray);
    std::vector<double> window(35);
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 7, 5, window.data(), 7, 5,
                               VDT_Float64, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(all, window);

    // Every element (j, i) of a request must be
    // band(start0 + j * step0, start1 + i * step1).
    struct Case
    {
        std::vector<uint64_t> start;
        std::vector<size_t> count;
        std::vector<int64_t> step;
    };
    for (const auto &c : std::vector<Case>{{{4, 0}, {5, 7}, {-1, 1}},
                                          {{0, 6}, {5, 7}, {1, -1}},
                                          {{4, 6}, {2, 3}, {-1, -1}},
                                          {{0, 0}, {3, 4}, {2, 2}},
                                          {{4, 6}, {2, 3}, {-3, -2}},
                                          {{1, 2}, {3, 2}, {0, 3}},
                                          {{3, 1}, {2, 2}, {1, 0}}})
    {
        SCOPED_TRACE(::testing::PrintToString(c.step));
        // Element (j, i) goes to j * stride0 + 2 * i: every other slot and
        // the end of each row stay untouched, which catches stride errors.
        const ptrdiff_t stride[2] = {static_cast<ptrdiff_t>(2 * c.count[1] + 1),
                                     2};
        std::vector<double> buf(c.count[0] * stride[0], -1);
        ASSERT_TRUE(poArray->Read(c.start.data(), c.count.data(),
                                  c.step.data(), stride,
                                  EDT::Create(VDT_Float64), buf.data()));
        for (size_t j = 0; j < c.count[0]; ++j)
            for (size_t i = 0; i < c.count[1]; ++i)
            {
                const double y = static_cast<double>(
                    static_cast<int64_t>(c.start[0]) +
                    static_cast<int64_t>(j) * c.step[0]);
                const double x = static_cast<double>(
                    static_cast<int64_t>(c.start[1]) +
                    static_cast<int64_t>(i) * c.step[1]);
                EXPECT_EQ(buf[j * stride[0] + i * 2], y * 1000 + x)
                    << j << "," << i;
                EXPECT_EQ(buf[j * stride[0] + i * 2 + 1], -1.0);
            }
    }

    // A view over the band array, and a string buffer.
    auto poView = poArray->GetView("[::-2,3]");
    ASSERT_NE(poView, nullptr);
    EXPECT_EQ(ReadAll(*poView), (std::vector<double>{4003, 2003, 3}));
    const uint64_t start[] = {1, 2};
    const size_t count[] = {1, 2};
    char *apsz[2] = {};
    ASSERT_TRUE(poArray->Read(start, count, nullptr, nullptr,
                              EDT::CreateString(), apsz));
    EXPECT_EQ(QOXAtof(apsz[0]), 1002.0);
    EXPECT_EQ(QOXAtof(apsz[1]), 1003.0);
    VUQFree(apsz[0]);
    VUQFree(apsz[1]);

    poArray.reset();
    poView.reset();
    VOXAClose(VOXADataset::ToHandle(poDS));
}

TEST(VOXAMDBandArray, WritesFollowTheDatasetAccess)
{
    auto poDS = new GeoDataset(4, 3);
    auto poBand = poDS->AddMetaBand(VDT_Int16, 4, 1);
    auto poArray = poBand->AsMDArray();
    EXPECT_TRUE(poArray->IsWritable());
    const uint64_t start[] = {2, 3};
    const size_t count[] = {2, 3};
    const int64_t step[] = {-1, -1};
    const int16_t anVals[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(poArray->Write(start, count, step, nullptr,
                               EDT::Create(VDT_Int16), anVals));
    int16_t anBack[12] = {};
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 4, 3, anBack, 4, 3, VDT_Int16, 0,
                               0, nullptr),
              QE_None);
    // Row 2, columns 3, 2, 1 get 1, 2, 3; row 1 gets 4, 5, 6.
    EXPECT_EQ(anBack[2 * 4 + 3], 1);
    EXPECT_EQ(anBack[2 * 4 + 1], 3);
    EXPECT_EQ(anBack[1 * 4 + 3], 4);
    EXPECT_EQ(anBack[0], 0);
    poArray.reset();
    VOXAClose(VOXADataset::ToHandle(poDS));

    auto poRO = new GeoDataset(4, 3, VA_ReadOnly);
    auto poROBand = poRO->AddMetaBand(VDT_Int16, 4, 1);
    auto poROArray = poROBand->AsMDArray();
    EXPECT_FALSE(poROArray->IsWritable());
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(poROArray->Write(start, count, step, nullptr,
                                      EDT::Create(VDT_Int16), anVals));
        EXPECT_GE(oErrors.Count(QE_Failure), 1U);
    }
    poROArray.reset();
    VOXAClose(VOXADataset::ToHandle(poRO));
}

TEST(VOXAMDBandArray, DatasetStaysOpenWhileTheArrayLives)
{
    bool bDestroyed = false;
    auto poDS = new GeoDataset(2, 2);
    poDS->m_pbDestroyed = &bDestroyed;
    auto poBand = poDS->AddMetaBand(VDT_Byte);
    auto poArray = poBand->AsMDArray();
    VOXAMDArrayHandle hArray =
        VOXARasterBandAsMDArray(VOXARasterBand::ToHandle(poBand));
    ASSERT_NE(hArray, nullptr);
    EXPECT_EQ(VOXAMDArrayGetDimensionCount(hArray), 2U);

    VOXAClose(VOXADataset::ToHandle(poDS));
    EXPECT_FALSE(bDestroyed);
    EXPECT_EQ(ReadAll(*poArray).size(), 4U);
    poArray.reset();
    EXPECT_FALSE(bDestroyed);
    VOXAMDArrayRelease(hArray);
    EXPECT_TRUE(bDestroyed);
}

TEST(VOXAMDBandArray, BandWithoutDataset)
{
    raster1test::VecBand oBand(3, 3, 3, 1);
    ErrorCollector oErrors;
    EXPECT_EQ(oBand.AsMDArray(), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Band not attached to a dataset"));
    EXPECT_EQ(VOXARasterBandAsMDArray(nullptr), nullptr);
    EXPECT_TRUE(oErrors.Has(
        QE_Failure, QOXE_NullObject,
        "Pointer 'hBand' is NULL in 'VOXARasterBandAsMDArray'.\n"));
}

}  // namespace
