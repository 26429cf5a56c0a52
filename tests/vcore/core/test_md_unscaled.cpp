// Unscaled arrays: physical values from scale and offset, nodata handling
// in both directions, complex parents, buffer types and strides, and the
// metadata the view forwards to its parent.
#include "test_md_view_support.h"
#include "voxa_test_support.h"

#include "qox_conv.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using namespace mdviewtest;

/* An Int16 array of raw values with scale 0.01 and offset 273.15. */
std::shared_ptr<MEMMDArray> MakePacked(const std::vector<double> &raw)
{
    auto poArray = MakeArray({{"x", raw.size()}}, VDT_Int16, "t", false);
    EXPECT_TRUE(WriteAll(*poArray, raw));
    EXPECT_TRUE(poArray->SetScale(0.01));
    EXPECT_TRUE(poArray->SetOffset(273.15));
    return poArray;
}

TEST(VOXAMDUnscaled, IdentityScaleReturnsTheArrayItself)
{
    auto poArray = MakeArray({{"x", 3}}, VDT_Int16);
    EXPECT_EQ(poArray->GetUnscaled(), poArray);
    ASSERT_TRUE(poArray->SetScale(1.0));
    EXPECT_EQ(poArray->GetUnscaled(), poArray);
    ASSERT_TRUE(poArray->SetOffset(1e-300));
    EXPECT_NE(poArray->GetUnscaled(), poArray);
}

TEST(VOXAMDUnscaled, ReadAndWritePhysicalValues)
{
    auto poArray = MakePacked({1000, -500, 0});
    auto poView = poArray->GetUnscaled();
    ASSERT_NE(poView, nullptr);
    EXPECT_EQ(poView->GetName(), "Unscaled view of /t");
    EXPECT_EQ(poView->GetFullName(), "Unscaled view of /t");
    EXPECT_EQ(poView->GetDataType(), EDT::Create(VDT_Float64));
    EXPECT_EQ(poView->GetRawNoDataValue(), nullptr);

    const auto values = ReadAll(*poView);
    ASSERT_EQ(values.size(), 3U);
    EXPECT_DOUBLE_EQ(values[0], 283.15);
    EXPECT_DOUBLE_EQ(values[1], 268.15);
    EXPECT_DOUBLE_EQ(values[2], 273.15);

    ASSERT_TRUE(WriteAll(*poView, {283.15, 273.16, 200}));
    EXPECT_EQ(ReadAll(*poArray), (std::vector<double>{1000, 1, -7315}));

    // Scale and offset are asked again on every request.
    ASSERT_TRUE(poArray->SetScale(2.0));
    ASSERT_TRUE(poArray->SetOffset(1.0));
    EXPECT_EQ(ReadAll(*poView), (std::vector<double>{2001, 3, -14629}));

    // Float32 buffer (through the temporary buffer), with a stride.
    const uint64_t start[] = {0};
    const size_t count[] = {3};
    const ptrdiff_t stride[] = {2};
    float af[6] = {-1, -1, -1, -1, -1, -1};
    ASSERT_TRUE(poView->Read(start, count, nullptr, stride,
                             EDT::Create(VDT_Float32), af));
    EXPECT_EQ(af[0], 2001.0f);
    EXPECT_EQ(af[1], -1.0f);
    EXPECT_EQ(af[4], -14629.0f);

    // Float64 buffer with a reversed stride: transformed in place.
    const ptrdiff_t revStride[] = {-1};
    double adf[3] = {};
    ASSERT_TRUE(poView->Read(start, count, nullptr, revStride,
                             EDT::Create(VDT_Float64), adf + 2));
    EXPECT_EQ(adf[0], -14629.0);
    EXPECT_EQ(adf[2], 2001.0);

    // A wide parent type (Float64) takes the view's values unchanged.
    auto poWide = MakeArray({{"x", 2}}, VDT_Float64, "w", false);
    ASSERT_TRUE(poWide->SetScale(0.5));
    auto poWideView = poWide->GetUnscaled();
    ASSERT_TRUE(WriteAll(*poWideView, {3, 5}));
    EXPECT_EQ(ReadAll(*poWide), (std::vector<double>{6, 10}));
}

TEST(VOXAMDUnscaled, NoDataIsNotTransformed)
{
    auto poArray = MakePacked({1000, -9999, 0});
    ASSERT_TRUE(poArray->SetNoDataValue(-9999.0));
    auto poView = poArray->GetUnscaled();
    ASSERT_NE(poView, nullptr);
    ASSERT_NE(poView->GetRawNoDataValue(), nullptr);
    EXPECT_TRUE(std::isnan(poView->GetNoDataValueAsDouble()));

    auto values = ReadAll(*poView);
    EXPECT_DOUBLE_EQ(values[0], 283.15);
    EXPECT_TRUE(std::isnan(values[1]));

    const double dfNaN = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(WriteAll(*poView, {dfNaN, 273.15, dfNaN}));
    EXPECT_EQ(ReadAll(*poArray), (std::vector<double>{-9999, 0, -9999}));

    // A nodata value of the view's own choosing.
    const double dfZero = 0;
    ASSERT_TRUE(poView->SetRawNoDataValue(&dfZero));
    ASSERT_TRUE(WriteAll(*poArray, {-9999, 100, 0}));
    values = ReadAll(*poView);
    EXPECT_EQ(values[0], 0.0);
    EXPECT_DOUBLE_EQ(values[1], 274.15);
    EXPECT_DOUBLE_EQ(values[2], 273.15);
    ASSERT_TRUE(WriteAll(*poView, {0.0, dfNaN, 274.15}));
    EXPECT_EQ(ReadAll(*poArray), (std::vector<double>{-9999, -9999, 100}));

    // Into an Int32 buffer, the nodata value is converted once.
    const uint64_t start[] = {0};
    const size_t count[] = {3};
    int32_t an[3] = {};
    ASSERT_TRUE(poView->Read(start, count, nullptr, nullptr,
                             EDT::Create(VDT_Int32), an));
    EXPECT_EQ(an[0], 0);
    EXPECT_EQ(an[2], 274);

    // Into a string buffer, every element gets its own text.
    char *apsz[3] = {};
    ASSERT_TRUE(poView->Read(start, count, nullptr, nullptr,
                             EDT::CreateString(), apsz));
    EXPECT_NE(apsz[0], apsz[1]);
    EXPECT_EQ(QOXAtof(apsz[0]), 0.0);
    for (char *psz : apsz)
        VUQFree(psz);
}

TEST(VOXAMDUnscaled, NoDataSwitchedOnOverAParentWithout)
{
    auto poArray = MakePacked({100, 0});
    auto poView = poArray->GetUnscaled();
    const double dfZero = 0;
    ASSERT_TRUE(poView->SetRawNoDataValue(&dfZero));
    const auto values = ReadAll(*poView);
    EXPECT_DOUBLE_EQ(values[0], 274.15);
    EXPECT_DOUBLE_EQ(values[1], 273.15);
    // Clearing it again.
    ASSERT_TRUE(poView->SetRawNoDataValue(nullptr));
    EXPECT_EQ(poView->GetRawNoDataValue(), nullptr);
}

TEST(VOXAMDUnscaled, ComplexParents)
{
    auto poArray = MEMMDArray::Create("/", "c", MakeDims({{"x", 3}}),
                                      EDT::Create(VDT_CInt16));
    ASSERT_TRUE(poArray->Init());
    const int16_t anRaw[6] = {10, 20, -1, 5, 0, -4};
    const uint64_t start[] = {0};
    const size_t count[] = {3};
    ASSERT_TRUE(poArray->Write(start, count, nullptr, nullptr,
                               EDT::Create(VDT_CInt16), anRaw));
    ASSERT_TRUE(poArray->SetScale(2));
    ASSERT_TRUE(poArray->SetOffset(1));
    const int16_t anNoData[2] = {-1, 99};
    ASSERT_TRUE(poArray->SetRawNoDataValue(anNoData));

    auto poView = poArray->GetUnscaled();
    ASSERT_NE(poView, nullptr);
    EXPECT_EQ(poView->GetDataType(), EDT::Create(VDT_CFloat64));
    double adf[6] = {};
    ASSERT_TRUE(poView->Read(start, count, nullptr, nullptr,
                             EDT::Create(VDT_CFloat64), adf));
    EXPECT_EQ(adf[0], 21.0);
    EXPECT_EQ(adf[1], 41.0);
    // Real part equal to the nodata value: the view's nodata (NaN, NaN).
    EXPECT_TRUE(std::isnan(adf[2]));
    EXPECT_TRUE(std::isnan(adf[3]));
    EXPECT_EQ(adf[4], 1.0);
    EXPECT_EQ(adf[5], -7.0);

    // Writing narrows into CInt16 inside the staging buffer.
    const double adfW[6] = {5, 7, std::numeric_limits<double>::quiet_NaN(), 0,
                            -3, 1};
    ASSERT_TRUE(poView->Write(start, count, nullptr, nullptr,
                              EDT::Create(VDT_CFloat64), adfW));
    int16_t anBack[6] = {};
    ASSERT_TRUE(poArray->Read(start, count, nullptr, nullptr,
                              EDT::Create(VDT_CInt16), anBack));
    EXPECT_EQ(anBack[0], 2);
    EXPECT_EQ(anBack[1], 3);
    EXPECT_EQ(anBack[2], -1);
    EXPECT_EQ(anBack[3], 99);
    EXPECT_EQ(anBack[4], -2);
    EXPECT_EQ(anBack[5], 0);
}

TEST(VOXAMDUnscaled, ScalarParent)
{
    auto poScalar = MakeArray({}, VDT_UInt16, "s", false);
    const uint16_t nRaw = 7;
    ASSERT_TRUE(poScalar->Write(nullptr, nullptr, nullptr, nullptr,
                                EDT::Create(VDT_UInt16), &nRaw));
    ASSERT_TRUE(poScalar->SetScale(10));
    auto poView = poScalar->GetUnscaled();
    ASSERT_NE(poView, nullptr);
    EXPECT_EQ(ReadAll(*poView), (std::vector<double>{70}));
    int32_t nInt = 0;
    ASSERT_TRUE(poView->Read(nullptr, nullptr, nullptr, nullptr,
                             EDT::Create(VDT_Int32), &nInt));
    EXPECT_EQ(nInt, 70);

    const double dfVal = 120;
    ASSERT_TRUE(poView->Write(nullptr, nullptr, nullptr, nullptr,
                              EDT::Create(VDT_Float64), &dfVal));
    EXPECT_EQ(ReadAll(*poScalar), (std::vector<double>{12}));

    ASSERT_TRUE(poScalar->SetNoDataValue(3.0));
    auto poView2 = poScalar->GetUnscaled();
    const double dfNaN = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(poView2->Write(nullptr, nullptr, nullptr, nullptr,
                               EDT::Create(VDT_Float64), &dfNaN));
    EXPECT_EQ(ReadAll(*poScalar), (std::vector<double>{3}));
    EXPECT_TRUE(std::isnan(ReadAll(*poView2)[0]));
}

TEST(VOXAMDUnscaled, MetadataIsForwarded)
{
    auto poArray = MakePacked({1, 2});
    ASSERT_TRUE(poArray->SetUnit("K"));
    SetScalarAttr(*poArray, "long_name", VDT_Int32, 3);
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    ASSERT_TRUE(poArray->SetSpatialRef(&oSRS));

    auto poView = poArray->GetUnscaled();
    ASSERT_NE(poView, nullptr);
    bool bHas = true;
    EXPECT_EQ(poView->GetScale(&bHas), 1.0);
    EXPECT_FALSE(bHas);
    bHas = true;
    EXPECT_EQ(poView->GetOffset(&bHas), 0.0);
    EXPECT_FALSE(bHas);
    EXPECT_EQ(poView->GetUnit(), "K");
    ASSERT_NE(poView->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poView->GetSpatialRef()->IsSame(&oSRS));
    EXPECT_EQ(poView->GetAttributes().size(), 1U);
    EXPECT_EQ(poView->GetDimensions(), poArray->GetDimensions());
    EXPECT_TRUE(poView->IsWritable());

    // Setting through the view sets on the parent.
    EXPECT_TRUE(poView->SetUnit("degC"));
    EXPECT_EQ(poArray->GetUnit(), "degC");
    EXPECT_NE(poView->CreateAttribute("units", {}, EDT::CreateString()),
              nullptr);
    EXPECT_NE(poArray->GetAttribute("units"), nullptr);

    ErrorCollector oErrors;
    EXPECT_FALSE(poView->SetScale(3));
    EXPECT_FALSE(poView->SetOffset(3));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "SetScale() not implemented"));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "SetOffset() not implemented"));

    auto poStr = MEMMDArray::Create("/", "str", MakeDims({{"x", 2}}),
                                    EDT::CreateString());
    ASSERT_TRUE(poStr->Init());
    EXPECT_EQ(poStr->GetUnscaled(), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "GetUnscaled() only supports numeric data type"));
}

}  // namespace
