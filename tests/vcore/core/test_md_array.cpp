// The array base class: neutral defaults, nodata conversions, regular
// spacing, geotransform guessing, name massaging and the regularly spaced
// coordinate array.
#include "voxa_mem_md.h"
#include "voxa_test_support.h"

#include "qox_conv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using EDT = VOXAExtendedDataType;

/* An in-memory array that counts its element reads and exposes the
 * protected helpers. */
class CountingArray : public MEMMDArray
{
  public:
    CountingArray(const std::vector<std::shared_ptr<VOXADimension>> &dims,
                  const EDT &dt)
        : VOXAAbstractMDArray("", "c"), MEMMDArray("", "c", dims, dt)
    {
    }
    static std::shared_ptr<CountingArray> Make(const std::vector<double> &values)
    {
        auto poDim = std::make_shared<VOXADimension>("", "x", "", "",
                                                     values.size());
        auto p = std::make_shared<CountingArray>(
            std::vector<std::shared_ptr<VOXADimension>>{poDim},
            EDT::Create(VDT_Float64));
        p->SetSelf(p);
        EXPECT_TRUE(p->Init());
        if (!values.empty())
        {
            const uint64_t start[] = {0};
            const size_t count[] = {values.size()};
            EXPECT_TRUE(p->Write(start, count, nullptr, nullptr,
                                 EDT::Create(VDT_Float64), values.data()));
        }
        return p;
    }
    using VOXAMDArray::MassageName;
    using VOXAMDArray::SetStatistics;

    mutable std::vector<std::pair<uint64_t, size_t>> m_reads{};

  protected:
    bool IRead(const uint64_t *start, const size_t *count, const int64_t *step,
               const ptrdiff_t *stride, const EDT &dt,
               void *pDst) const override
    {
        m_reads.emplace_back(start[0], count[0]);
        return MEMMDArray::IRead(start, count, step, stride, dt, pDst);
    }
};

/* The array base class with nothing overridden but what is required. */
class BareArray : public VOXAMDArray
{
  public:
    BareArray() : VOXAAbstractMDArray("", "bare"), VOXAMDArray("", "bare")
    {
    }
    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override
    {
        return m_dims;
    }
    const EDT &GetDataType() const override
    {
        return m_dt;
    }
    bool IsWritable() const override
    {
        return false;
    }
    const std::string &GetFilename() const override
    {
        return m_osFilename;
    }
    using VOXAMDArray::IsCacheable;
    using VOXAMDArray::SetStatistics;

  protected:
    bool IRead(const uint64_t *, const size_t *, const int64_t *,
               const ptrdiff_t *, const EDT &, void *) const override
    {
        return true;
    }

  private:
    std::vector<std::shared_ptr<VOXADimension>> m_dims{};
    EDT m_dt = EDT::Create(VDT_Byte);
    std::string m_osFilename{};
};

TEST(MDArray, BaseDefaults)
{
    BareArray oArray;
    EXPECT_TRUE(oArray.GetUnit().empty());
    EXPECT_FALSE(oArray.GetSpatialRef());
    EXPECT_EQ(oArray.GetRawNoDataValue(), nullptr);
    EXPECT_EQ(oArray.GetStructuralInfo(), nullptr);
    EXPECT_TRUE(oArray.GetCoordinateVariables().empty());
    EXPECT_TRUE(oArray.IsCacheable());
    EXPECT_TRUE(oArray.AdviseRead(nullptr, nullptr));
    bool bHas = true;
    VOXADataType eStorage = VDT_Int16;
    EXPECT_EQ(oArray.GetOffset(&bHas, &eStorage), 0.0);
    EXPECT_FALSE(bHas);
    EXPECT_EQ(eStorage, VDT_Int16);  // left untouched
    bHas = true;
    EXPECT_EQ(oArray.GetScale(&bHas), 1.0);
    EXPECT_FALSE(bHas);

    ErrorCollector oErrors;
    EXPECT_FALSE(oArray.SetUnit("m"));
    EXPECT_FALSE(oArray.SetSpatialRef(nullptr));
    EXPECT_FALSE(oArray.SetRawNoDataValue(nullptr));
    EXPECT_FALSE(oArray.SetOffset(1));
    EXPECT_FALSE(oArray.SetScale(2));
    EXPECT_FALSE(oArray.SetNoDataValue(1.0));
    for (const char *psz :
         {"SetUnit() not implemented", "SetSpatialRef() not implemented",
          "SetRawNoDataValue() not implemented", "SetOffset() not implemented",
          "SetScale() not implemented"})
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported, psz)) << psz;
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    EXPECT_FALSE(oArray.SetStatistics(false, 0, 1, 0.5, 0.1, 2));
    EXPECT_TRUE(voxatest::Contains(oErrors.Debug(),
                                   "Cannot save statistics on a non-PAM MDArray"));
    oArray.ClearStatistics();
}

TEST(MDArray, NoDataConversions)
{
    MEMGroup oGroup(std::string(), nullptr);
    auto poDim = oGroup.CreateDimension("x", "", "", 2);

    auto poI16 = oGroup.CreateMDArray("i16", {poDim}, EDT::Create(VDT_Int16));
    bool bHas = true;
    EXPECT_EQ(poI16->GetNoDataValueAsDouble(&bHas), 0.0);
    EXPECT_FALSE(bHas);
    EXPECT_EQ(poI16->GetNoDataValueAsInt64(&bHas),
              std::numeric_limits<int64_t>::min());
    EXPECT_EQ(poI16->GetNoDataValueAsUInt64(&bHas),
              std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(bHas);

    EXPECT_TRUE(poI16->SetNoDataValue(-99.6));  // rounded into Int16
    EXPECT_EQ(poI16->GetNoDataValueAsDouble(&bHas), -100.0);
    EXPECT_TRUE(bHas);
    EXPECT_EQ(poI16->GetNoDataValueAsInt64(), -100);
    EXPECT_EQ(poI16->GetNoDataValueAsUInt64(), 0u);  // saturated
    EXPECT_TRUE(poI16->SetNoDataValue(70000));  // int form, saturated
    EXPECT_EQ(poI16->GetNoDataValueAsInt64(), 32767);

    auto poU64 = oGroup.CreateMDArray("u64", {poDim}, EDT::Create(VDT_UInt64));
    EXPECT_TRUE(poU64->SetNoDataValue(std::numeric_limits<uint64_t>::max()));
    EXPECT_EQ(poU64->GetNoDataValueAsUInt64(&bHas),
              std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(bHas);
    auto poI64 = oGroup.CreateMDArray("i64", {poDim}, EDT::Create(VDT_Int64));
    EXPECT_TRUE(poI64->SetNoDataValue(INT64_C(-9007199254740993)));
    EXPECT_EQ(poI64->GetNoDataValueAsInt64(), INT64_C(-9007199254740993));

    // A string array keeps a raw nodata string but has no numeric nodata.
    auto poStr = oGroup.CreateMDArray("s", {poDim}, EDT::CreateString());
    EXPECT_TRUE(poStr->SetNoDataValue(1.5));
    ASSERT_NE(poStr->GetRawNoDataValue(), nullptr);
    const char *pszRaw = *static_cast<const char *const *>(
        poStr->GetRawNoDataValue());
    EXPECT_STREQ(pszRaw, "1.5");
    EXPECT_EQ(poStr->GetNoDataValueAsDouble(&bHas), 0.0);
    EXPECT_FALSE(bHas);
    const char *pszOther = "missing";
    EXPECT_TRUE(poStr->SetRawNoDataValue(&pszOther));  // frees "1.5"
    EXPECT_STREQ(*static_cast<const char *const *>(poStr->GetRawNoDataValue()),
                 "missing");
    EXPECT_TRUE(poStr->SetRawNoDataValue(nullptr));
    EXPECT_EQ(poStr->GetRawNoDataValue(), nullptr);
}

TEST(MDArray, RegularSpacing)
{
    struct Case
    {
        std::vector<double> values;
        bool bRegular;
        double dfStart;
        double dfIncrement;
    };
    const Case aCases[] = {
        {{10, 20}, true, 10, 10},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9.0005}, true, 0, 1.0000555555555556},
        {{0, 1, 2, 4}, false, 0, 4.0 / 3},
        {{5, 5, 5}, false, 5, 0},
        {{3, 2, 1}, true, 3, -1},
        {{7}, false, 0, 0},
    };
    for (const auto &c : aCases)
    {
        auto p = CountingArray::Make(c.values);
        double dfStart = -1, dfInc = -1;
        EXPECT_EQ(p->IsRegularlySpaced(dfStart, dfInc), c.bRegular)
            << c.values.size() << " values";
        EXPECT_DOUBLE_EQ(dfStart, c.dfStart);
        EXPECT_DOUBLE_EQ(dfInc, c.dfIncrement);
    }

    // 1000 values, no block size: the first 384, then the rest.
    std::vector<double> values(1000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5 * static_cast<double>(i);
    auto p = CountingArray::Make(values);
    double dfStart, dfInc;
    p->m_reads.clear();
    EXPECT_TRUE(p->IsRegularlySpaced(dfStart, dfInc));
    EXPECT_EQ(p->m_reads, (std::vector<std::pair<uint64_t, size_t>>{
                              {0, 384}, {384, 616}}));

    values[999] += 0.1;
    p = CountingArray::Make(values);
    EXPECT_FALSE(p->IsRegularlySpaced(dfStart, dfInc));
    values[999] -= 0.1;
    values[100] += 0.1;
    p = CountingArray::Make(values);
    p->m_reads.clear();
    EXPECT_FALSE(p->IsRegularlySpaced(dfStart, dfInc));
    EXPECT_EQ(p->m_reads.size(), 1u);  // rejected on the first stretch

    // Not numeric, not one-dimensional, or too large: not examined.
    MEMGroup oGroup(std::string(), nullptr);
    auto poX = oGroup.CreateDimension("x", "", "", 3);
    auto poBig = oGroup.CreateDimension("big", "", "", 10000001);
    auto poStr = oGroup.CreateMDArray("s", {poX}, EDT::CreateString());
    auto po2D = oGroup.CreateMDArray("d2", {poX, poX}, EDT::Create(VDT_Byte));
    auto poTooBig = oGroup.CreateMDArray("b", {poBig}, EDT::Create(VDT_Byte));
    for (const auto &a : {poStr, po2D, poTooBig})
        EXPECT_FALSE(a->IsRegularlySpaced(dfStart, dfInc)) << a->GetName();
}

TEST(MDArray, GuessGeoTransform)
{
    MEMGroup oGroup(std::string(), nullptr);
    auto poY = oGroup.CreateDimension("y", "HORIZONTAL_Y", "", 2);
    auto poX = oGroup.CreateDimension("x", "HORIZONTAL_X", "", 3);
    auto poVarX = oGroup.CreateMDArray("x", {poX}, EDT::Create(VDT_Float64));
    auto poVarY = oGroup.CreateMDArray("y", {poY}, EDT::Create(VDT_Float32));
    const double adfX[] = {0.5, 1.5, 2.5};
    const double adfY[] = {9.5, 8.5};
    const uint64_t start[] = {0};
    const size_t countX[] = {3};
    const size_t countY[] = {2};
    ASSERT_TRUE(poVarX->Write(start, countX, nullptr, nullptr,
                              EDT::Create(VDT_Float64), adfX));
    ASSERT_TRUE(poVarY->Write(start, countY, nullptr, nullptr,
                              EDT::Create(VDT_Float64), adfY));
    auto poArray =
        oGroup.CreateMDArray("v", {poY, poX}, EDT::Create(VDT_Byte));

    double gt[6] = {-1, -1, -1, -1, -1, -1};
    EXPECT_FALSE(poArray->GuessGeoTransform(1, 0, false, gt));
    EXPECT_EQ(gt[0], -1);  // untouched

    poX->SetIndexingVariable(poVarX);
    poY->SetIndexingVariable(poVarY);
    ASSERT_TRUE(poArray->GuessGeoTransform(1, 0, false, gt));
    EXPECT_EQ(std::vector<double>(gt, gt + 6),
              (std::vector<double>{0, 1, 0, 10, 0, -1}));
    ASSERT_TRUE(poArray->GuessGeoTransform(1, 0, true, gt));
    EXPECT_EQ(std::vector<double>(gt, gt + 6),
              (std::vector<double>{0.5, 1, 0, 9.5, 0, -1}));
    EXPECT_FALSE(poArray->GuessGeoTransform(2, 0, false, gt));

    // An indexing variable of another size does not count.
    auto poOther = oGroup.CreateDimension("o", "", "", 3);
    poY->SetIndexingVariable(
        oGroup.CreateMDArray("o", {poOther}, EDT::Create(VDT_Float64)));
    EXPECT_FALSE(poArray->GuessGeoTransform(1, 0, false, gt));
}

TEST(MDArray, MassageName)
{
    EXPECT_EQ(CountingArray::MassageName("/group/temp-2m"), "_group_temp_2m");
    EXPECT_EQ(CountingArray::MassageName("a\xC3\xA9z9"), "a__z9");
    EXPECT_EQ(CountingArray::MassageName(""), "");
}

TEST(MDArray, RegularlySpacedArray)
{
    auto poDim = std::make_shared<VOXADimension>("", "t", "", "", 5);
    auto poArray =
        VOXAMDArrayRegularlySpaced::Create("/", "t", poDim, 100, -0.5, 0.5);
    EXPECT_EQ(poArray->GetFullName(), "/t");
    EXPECT_FALSE(poArray->IsWritable());
    EXPECT_TRUE(poArray->GetFilename().empty());
    EXPECT_EQ(poArray->GetDataType(), EDT::Create(VDT_Float64));
    ASSERT_EQ(poArray->GetDimensionCount(), 1u);
    EXPECT_EQ(poArray->GetDimensions()[0], poDim);

    const uint64_t start[] = {0};
    const size_t count[] = {3};
    double adf[3] = {};
    ASSERT_TRUE(poArray->Read(start, count, nullptr, nullptr,
                              EDT::Create(VDT_Float64), adf));
    EXPECT_EQ(std::vector<double>(adf, adf + 3),
              (std::vector<double>{99.75, 99.25, 98.75}));

    // Backwards into strings, every second slot.
    const uint64_t start4[] = {4};
    const int64_t step[] = {-2};
    const ptrdiff_t stride[] = {2};
    char *apsz[5] = {};
    ASSERT_TRUE(poArray->Read(start4, count, step, stride, EDT::CreateString(),
                              apsz));
    EXPECT_STREQ(apsz[0], "97.75");
    EXPECT_EQ(apsz[1], nullptr);
    EXPECT_STREQ(apsz[2], "98.75");
    EXPECT_STREQ(apsz[4], "99.75");
    for (char *psz : apsz)
        VUQFree(psz);

    EXPECT_TRUE(poArray->GetAttributes().empty());
    poArray->AddAttribute(std::make_shared<VOXAAttributeString>(
        poArray->GetFullName(), "units", "days"));
    ASSERT_TRUE(poArray->GetAttribute("units"));
    EXPECT_STREQ(poArray->GetAttribute("units")->ReadAsString(), "days");
    EXPECT_FALSE(poArray->GetAttribute("nope"));

    double dfStart, dfInc;
    EXPECT_TRUE(poArray->IsRegularlySpaced(dfStart, dfInc));
    EXPECT_EQ(dfStart, 99.75);
    EXPECT_EQ(dfInc, -0.5);
}

}  // namespace
