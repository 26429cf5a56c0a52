// Mask arrays: validity from nodata, "missing_value", "_FillValue",
// "valid_min", "valid_max" and "valid_range", NaN, the admission of
// values per working type, the all-valid short cut and strided output.
#include "test_md_view_support.h"
#include "voxa_test_support.h"

#include "qox_conv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using namespace mdviewtest;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/* An in-memory array that counts the reads it receives. */
class CountingArray : public MEMMDArray
{
  public:
    CountingArray(const std::vector<DimSpec> &specs, VOXADataType eType)
        : VOXAAbstractMDArray("/", "v"),
          MEMMDArray("/", "v", MakeDims(specs), EDT::Create(eType))
    {
    }
    static std::shared_ptr<CountingArray> Make(const std::vector<double> &values,
                                               VOXADataType eType)
    {
        auto p = std::make_shared<CountingArray>(
            std::vector<DimSpec>{{"x", values.size()}}, eType);
        p->SetSelf(p);
        EXPECT_TRUE(p->Init());
        EXPECT_TRUE(WriteAll(*p, values));
        return p;
    }
    mutable int m_nReads = 0;

  protected:
    bool IRead(const uint64_t *start, const size_t *count, const int64_t *step,
               const ptrdiff_t *stride, const EDT &dt,
               void *pDst) const override
    {
        ++m_nReads;
        return MEMMDArray::IRead(start, count, step, stride, dt, pDst);
    }
};

std::vector<double> MaskOf(const VOXAMDArray &oArray)
{
    auto poMask = oArray.GetMask(nullptr);
    EXPECT_NE(poMask, nullptr);
    if (!poMask)
        return {};
    return ReadAll(*poMask);
}

/* One attribute to set: name, type, values and shape. */
struct Attr
{
    std::string osName;
    VOXADataType eType;
    std::vector<double> values;
    std::vector<uint64_t> dims;
};

struct MaskCase
{
    const char *pszTitle;
    VOXADataType eType;
    std::vector<double> values;
    std::vector<Attr> attrs;
    bool bHasNoData;
    double dfNoData;
    std::vector<double> expected;
};

TEST(VOXAMDMask, ValidityRules)
{
    const std::vector<MaskCase> aoCases = {
        {"float32 NaN only", VDT_Float32, {1, NaN, 3}, {}, false, 0, {1, 0, 1}},
        {"float64 NaN only", VDT_Float64, {NaN, 2}, {}, false, 0, {0, 1}},
        {"nodata", VDT_Int16, {-9999, 0, 5}, {}, true, -9999, {0, 1, 1}},
        {"missing_value", VDT_Int16, {1, 2, 3},
         {{"missing_value", VDT_Int16, {2}, {}}}, false, 0, {1, 0, 1}},
        {"_FillValue", VDT_Float32, {1, 2, 3},
         {{"_FillValue", VDT_Float64, {3}, {}}}, false, 0, {1, 1, 0}},
        {"byte ignores fill value 300", VDT_Byte, {44, 0, 255},
         {{"_FillValue", VDT_Int32, {300}, {}}}, false, 0, {1, 1, 1}},
        {"byte ignores missing value 2.5", VDT_Byte, {2, 3},
         {{"missing_value", VDT_Float64, {2.5}, {}}}, false, 0, {1, 1}},
        {"valid_min and valid_max", VDT_Float64, {-1, 0, 5, 10, 11},
         {{"valid_min", VDT_Float64, {0}, {}},
          {"valid_max", VDT_Float64, {10}, {}}},
         false, 0, {0, 1, 1, 1, 0}},
        {"valid_range overrides valid_min", VDT_Int32, {9, 10, 20, 21, 5},
         {{"valid_min", VDT_Int32, {0}, {}},
          {"valid_range", VDT_Int32, {10, 20}, {2}}},
         false, 0, {0, 1, 1, 0, 0}},
        {"valid_range of three values ignored", VDT_Int32, {-1, 5, 50},
         {{"valid_min", VDT_Int32, {0}, {}},
          {"valid_range", VDT_Int32, {10, 20, 30}, {3}}},
         false, 0, {0, 1, 1}},
        {"two-dimensional valid_range ignored", VDT_Int32, {-1, 5, 50},
         {{"valid_max", VDT_Int32, {10}, {}},
          {"valid_range", VDT_Int32, {10, 20}, {1, 2}}},
         false, 0, {1, 1, 0}},
        {"valid_min of one element counts", VDT_Int16, {-3, 3},
         {{"valid_min", VDT_Int16, {0}, {1}}}, false, 0, {0, 1}},
        {"valid_min of two elements ignored", VDT_Int16, {-3, 3},
         {{"valid_min", VDT_Int16, {0, 0}, {2}}}, false, 0, {1, 1}},
        {"uint32 nodata, missing_value -1 ignored", VDT_UInt32,
         {4294967295.0, 0, 7},
         {{"missing_value", VDT_Int32, {-1}, {}}},
         true, 4294967295.0, {0, 1, 1}},
        {"float32 fill not exact in float ignored", VDT_Float32, {0.1, 1},
         {{"_FillValue", VDT_Float64, {0.1}, {}}}, false, 0, {1, 1}},
        {"float32 fill beyond float range ignored", VDT_Float32, {1, 2},
         {{"_FillValue", VDT_Float64, {1e300}, {}}}, false, 0, {1, 1}},
        {"int64 valid_max 2^63 ignored", VDT_Int64, {1, 2},
         {{"valid_max", VDT_Float64, {9223372036854775808.0}, {}}}, false, 0,
         {1, 1}},
        {"uint64 valid_min 2^64 ignored", VDT_UInt64, {1, 2},
         {{"valid_min", VDT_Float64, {18446744073709551616.0}, {}}}, false,
         0, {1, 1}},
        {"NaN missing value ignored on integers", VDT_Int32, {0, 1},
         {{"missing_value", VDT_Float64, {NaN}, {}}}, false, 0, {1, 1}},
        {"uint16 all rules", VDT_UInt16, {0, 1, 2, 3, 4, 5, 6},
         {{"missing_value", VDT_UInt16, {2}, {}},
          {"_FillValue", VDT_UInt16, {3}, {}},
          {"valid_min", VDT_UInt16, {1}, {}},
          {"valid_max", VDT_UInt16, {5}, {}}},
         true, 4, {0, 1, 0, 0, 0, 1, 0}},
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.pszTitle);
        auto poArray = CountingArray::Make(c.values, c.eType);
        for (const auto &a : c.attrs)
            SetAttr(*poArray, a.osName, a.eType, a.values, a.dims);
        if (c.bHasNoData)
        {
            ASSERT_TRUE(poArray->SetNoDataValue(c.dfNoData));
        }
        EXPECT_EQ(MaskOf(*poArray), c.expected);
    }
}

TEST(VOXAMDMask, StringAttributesDoNotCount)
{
    auto poArray = CountingArray::Make({1, 2}, VDT_Int16);
    auto poAttr = poArray->CreateAttribute("_FillValue", {}, EDT::CreateString());
    ASSERT_NE(poAttr, nullptr);
    ASSERT_TRUE(poAttr->Write("1"));
    EXPECT_EQ(MaskOf(*poArray), (std::vector<double>{1, 1}));
}

TEST(VOXAMDMask, IntegerArrayWithoutValidityInformationIsNotRead)
{
    auto poArray = CountingArray::Make({1, 2, 3, 4}, VDT_Int16);
    poArray->m_nReads = 0;
    auto poMask = poArray->GetMask(nullptr);
    ASSERT_NE(poMask, nullptr);
    EXPECT_EQ(ReadAll(*poMask), (std::vector<double>(4, 1)));
    EXPECT_EQ(ReadAll<uint8_t>(*poMask, VDT_Byte),
              (std::vector<uint8_t>(4, 1)));
    EXPECT_EQ(poArray->m_nReads, 0);

    // Once an attribute exists, the parent is read.
    SetScalarAttr(*poArray, "valid_max", VDT_Int16, 2);
    EXPECT_EQ(ReadAll(*poMask), (std::vector<double>{1, 1, 0, 0}));
    EXPECT_EQ(poArray->m_nReads, 1);
}

TEST(VOXAMDMask, SixtyFourBitNoDataValuesAreExact)
{
    // Neither value is exactly a double: the nodata value is compared in
    // the array's own type.
    const uint64_t nMax = std::numeric_limits<uint64_t>::max();
    auto poU = MEMMDArray::Create("/", "u", MakeDims({{"x", 3}}),
                                  EDT::Create(VDT_UInt64));
    ASSERT_TRUE(poU->Init());
    const uint64_t anU[3] = {nMax, nMax - 1, 0};
    const uint64_t start[] = {0};
    const size_t count[] = {3};
    ASSERT_TRUE(poU->Write(start, count, nullptr, nullptr,
                           EDT::Create(VDT_UInt64), anU));
    ASSERT_TRUE(poU->SetNoDataValue(nMax));
    EXPECT_EQ(MaskOf(*poU), (std::vector<double>{0, 1, 1}));

    const int64_t nBig = std::numeric_limits<int64_t>::max() - 1;
    auto poI = MEMMDArray::Create("/", "i", MakeDims({{"x", 3}}),
                                  EDT::Create(VDT_Int64));
    ASSERT_TRUE(poI->Init());
    const int64_t anI[3] = {nBig, nBig + 1, 5};
    ASSERT_TRUE(poI->Write(start, count, nullptr, nullptr,
                           EDT::Create(VDT_Int64), anI));
    ASSERT_TRUE(poI->SetNoDataValue(nBig));
    EXPECT_EQ(MaskOf(*poI), (std::vector<double>{0, 1, 1}));
}

TEST(VOXAMDMask, ComplexArraysUseRealParts)
{
    auto poArray = MEMMDArray::Create("/", "c", MakeDims({{"x", 3}}),
                                      EDT::Create(VDT_CFloat32));
    ASSERT_TRUE(poArray->Init());
    const float afVals[6] = {1, 5, 5, 1, NAN, 0};
    const uint64_t start[] = {0};
    const size_t count[] = {3};
    ASSERT_TRUE(poArray->Write(start, count, nullptr, nullptr,
                               EDT::Create(VDT_CFloat32), afVals));
    SetScalarAttr(*poArray, "valid_max", VDT_Float64, 2);
    EXPECT_EQ(MaskOf(*poArray), (std::vector<double>{1, 0, 0}));
}

TEST(VOXAMDMask, OutputTypesAndStrides)
{
    auto poArray = MakeArray({{"y", 2}, {"x", 3}}, VDT_Float32);
    SetScalarAttr(*poArray, "_FillValue", VDT_Float32, 4);
    auto poMask = poArray->GetMask(nullptr);
    ASSERT_NE(poMask, nullptr);

    // Reversed, non-packed strides into a double buffer with gaps.
    const uint64_t start[] = {0, 0};
    const size_t count[] = {2, 3};
    const ptrdiff_t stride[] = {-1, 4};
    std::vector<double> adf(12, -1);
    ASSERT_TRUE(poMask->Read(start, count, nullptr, stride,
                             EDT::Create(VDT_Float64), adf.data() + 1));
    // Element (j, i) is at 1 - j + 4 i.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(adf[1 - j + 4 * i], (j * 3 + i) == 4 ? 0.0 : 1.0)
                << j << "," << i;
    EXPECT_EQ(adf[2], -1.0);

    // Byte buffer with a stride: the slow path writes the same values.
    const ptrdiff_t byteStride[] = {6, 2};
    std::vector<uint8_t> aby(12, 9);
    ASSERT_TRUE(poMask->Read(start, count, nullptr, byteStride,
                             EDT::Create(VDT_Byte), aby.data()));
    EXPECT_EQ(aby, (std::vector<uint8_t>{1, 9, 1, 9, 1, 9, 1, 9, 0, 9, 1, 9}));

    // A string buffer gets one allocation per element.
    const size_t count1[] = {1, 3};
    char *apsz[3] = {};
    ASSERT_TRUE(poMask->Read(start, count1, nullptr, nullptr,
                             EDT::CreateString(), apsz));
    EXPECT_STREQ(apsz[0], "1");
    EXPECT_NE(apsz[0], apsz[1]);
    for (char *psz : apsz)
        VUQFree(psz);
    // The same for the all-valid short cut.
    auto poInt = MakeArray({{"x", 2}}, VDT_Int32, "i");
    const uint64_t start1[] = {0};
    const size_t count2[] = {2};
    char *apsz2[2] = {};
    ASSERT_TRUE(poInt->GetMask(nullptr)->Read(start1, count2, nullptr, nullptr,
                                              EDT::CreateString(), apsz2));
    EXPECT_STREQ(apsz2[1], "1");
    EXPECT_NE(apsz2[0], apsz2[1]);
    VUQFree(apsz2[0]);
    VUQFree(apsz2[1]);
}

TEST(VOXAMDMask, ScalarMaskAndProperties)
{
    auto poScalar = MakeArray({}, VDT_Float64, "s", false);
    const double dfNaN = NaN;
    ASSERT_TRUE(poScalar->Write(nullptr, nullptr, nullptr, nullptr,
                                EDT::Create(VDT_Float64), &dfNaN));
    auto poMask = poScalar->GetMask(nullptr);
    ASSERT_NE(poMask, nullptr);
    EXPECT_EQ(poMask->GetDimensionCount(), 0U);
    EXPECT_EQ(ReadAll(*poMask), (std::vector<double>{0}));

    auto poArray = MakeArray({{"y", 2}, {"x", 3}}, VDT_Int16);
    ASSERT_TRUE(poArray->SetUnit("K"));
    SetScalarAttr(*poArray, "valid_min", VDT_Int16, 1);
    poMask = poArray->GetMask(nullptr);
    ASSERT_NE(poMask, nullptr);
    EXPECT_EQ(poMask->GetName(), "Mask of /a");
    EXPECT_EQ(poMask->GetFullName(), "Mask of /a");
    EXPECT_EQ(poMask->GetDataType(), EDT::Create(VDT_Byte));
    EXPECT_EQ(poMask->GetDimensions(), poArray->GetDimensions());
    EXPECT_FALSE(poMask->IsWritable());
    EXPECT_EQ(poMask->GetUnit(), "");
    EXPECT_TRUE(poMask->GetAttributes().empty());
    EXPECT_EQ(poMask->GetRawNoDataValue(), nullptr);

    ErrorCollector oErrors;
    const uint64_t start[] = {0, 0};
    const size_t count[] = {1, 1};
    const uint8_t byVal = 0;
    EXPECT_FALSE(poMask->Write(start, count, nullptr, nullptr,
                               EDT::Create(VDT_Byte), &byVal));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "IWrite() not implemented"));

    auto poStr = MEMMDArray::Create("/", "str", MakeDims({{"x", 2}}),
                                    EDT::CreateString());
    ASSERT_TRUE(poStr->Init());
    EXPECT_EQ(poStr->GetMask(nullptr), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "GetMask() only supports numeric data type"));
}

TEST(VOXAMDMask, MaskOfASlicedView)
{
    auto poArray = MakeArray({{"x", 6}}, VDT_Float64);
    SetScalarAttr(*poArray, "valid_max", VDT_Float64, 3);
    // The sliced view shows the parent's attributes, so its mask applies
    // them too.
    auto poView = poArray->GetView("[::-1]");
    ASSERT_NE(poView, nullptr);
    EXPECT_EQ(MaskOf(*poView), (std::vector<double>{0, 0, 1, 1, 1, 1}));
}

}  // namespace
