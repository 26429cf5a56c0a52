// Attributes: the typed readers and writers over the constant numeric and
// string attributes and over writable in-memory attributes.
#include "voxa_mem_md.h"
#include "voxa_test_support.h"

#include "qox_conv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

namespace
{

using voxatest::ErrorCollector;
using EDT = VOXAExtendedDataType;

TEST(MDAttribute, NumericScalars)
{
    VOXAAttributeNumeric oTenth("/grp/temp", "scale", 0.1);
    EXPECT_EQ(oTenth.GetFullName(), "/grp/temp/scale");
    EXPECT_STREQ(oTenth.ReadAsString(), "0.100000000000000006");
    EXPECT_EQ(oTenth.ReadAsInt(), 0);
    EXPECT_TRUE(oTenth.GetDimensionsSize().empty());
    EXPECT_EQ(oTenth.GetTotalElementsCount(), 1u);

    VOXAAttributeNumeric oInt("", "n", 42);
    EXPECT_EQ(oInt.GetDataType(), EDT::Create(VDT_Int32));
    EXPECT_EQ(oInt.ReadAsDouble(), 42.0);
    EXPECT_STREQ(oInt.ReadAsString(), "42");
    const auto raw = oInt.ReadAsRaw();
    ASSERT_EQ(raw.size(), 4u);
    int32_t nRaw = 0;
    memcpy(&nRaw, raw.data(), 4);
    EXPECT_EQ(nRaw, 42);
}

TEST(MDAttribute, NumericList)
{
    VOXAAttributeNumeric oList("", "l", std::vector<uint32_t>{1, 2, 3});
    EXPECT_EQ(oList.GetDimensionsSize(), std::vector<uint64_t>{3});
    ASSERT_EQ(oList.GetDimensionCount(), 1u);
    EXPECT_EQ(oList.GetDimensions()[0]->GetName(), "dim0");
    EXPECT_EQ(oList.GetDimensions()[0]->GetFullName(), "dim0");
    EXPECT_EQ(oList.ReadAsIntArray(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(oList.ReadAsDoubleArray(), (std::vector<double>{1, 2, 3}));
    EXPECT_STREQ(oList.ReadAsString(), "1");
    EXPECT_EQ(oList.ReadAsRaw().size(), 12u);
    const QOXStringList aos = oList.ReadAsStringArray();
    ASSERT_EQ(aos.size(), 3);
    EXPECT_STREQ(aos[2], "3");

    // Strided read of the list: every other value, backwards.
    const uint64_t start[] = {2};
    const size_t count[] = {2};
    const int64_t step[] = {-2};
    double adf[2] = {};
    ASSERT_TRUE(oList.Read(start, count, step, nullptr, EDT::Create(VDT_Float64),
                           adf));
    EXPECT_EQ(adf[0], 3.0);
    EXPECT_EQ(adf[1], 1.0);

    // An empty list: one dimension of size 0.
    VOXAAttributeNumeric oEmpty("", "e", std::vector<uint32_t>{});
    ErrorCollector oErrors;
    const auto raw = oEmpty.ReadAsRaw();
    EXPECT_EQ(raw.data(), nullptr);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    EXPECT_TRUE(oEmpty.ReadAsIntArray().empty());
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "count[0] = 0 is invalid"));
}

TEST(MDAttribute, StringAttribute)
{
    VOXAAttributeString oStr("/", "units", "abc");
    EXPECT_EQ(oStr.GetFullName(), "/units");
    EXPECT_EQ(oStr.GetDataType().GetSubType(), VES_None);
    EXPECT_EQ(VOXAAttributeString("", "j", "{}", VES_JSON).GetDataType(),
              EDT::CreateString(0, VES_JSON));
    EXPECT_STREQ(oStr.ReadAsString(), "abc");
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oStr.ReadAsDouble(), 0.0);
        EXPECT_EQ(oStr.ReadAsInt(), INT_MIN);
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  std::vector<std::string>(
                      2, "Array data type is not convertible to buffer data "
                         "type"));
    }
    const QOXStringList aos = oStr.ReadAsStringArray();
    ASSERT_EQ(aos.size(), 1);
    EXPECT_STREQ(aos[0], "abc");

    // The returned text survives other reads and is replaced by the next
    // text read.
    VOXAAttributeNumeric oNum("", "n", 7);
    const char *pszFirst = oNum.ReadAsString();
    ASSERT_NE(pszFirst, nullptr);
    EXPECT_EQ(oNum.ReadAsInt(), 7);
    EXPECT_STREQ(pszFirst, "7");
}

TEST(MDAttribute, ConstantAttributesRefuseWrites)
{
    VOXAAttributeNumeric oNum("", "n", 1.0);
    ErrorCollector oErrors;
    EXPECT_FALSE(oNum.Write(2.0));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "IWrite() not implemented"));
    EXPECT_FALSE(oNum.Write("text"));
    EXPECT_TRUE(oErrors.Has(
        QE_Failure, QOXE_Generic,
        "Buffer data type is not convertible to array data type"));
    const uint8_t abyShort[3] = {};
    EXPECT_FALSE(oNum.Write(abyShort, sizeof(abyShort)));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Length is not of expected value"));
    EXPECT_FALSE(oNum.Write(static_cast<QSLConstList>(nullptr)));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Invalid number of input values"));
    EXPECT_EQ(oNum.ReadAsDouble(), 1.0);
}

TEST(MDAttribute, InMemoryRoundTrips)
{
    MEMGroup oGroup(std::string(), nullptr);

    auto poStr = oGroup.CreateAttribute("s", {}, EDT::CreateString());
    ASSERT_TRUE(poStr);
    EXPECT_EQ(poStr->ReadAsString(), nullptr);  // a null string so far
    EXPECT_TRUE(poStr->Write("first"));
    EXPECT_TRUE(poStr->Write("second"));  // frees "first"
    EXPECT_STREQ(poStr->ReadAsString(), "second");
    // A string attribute takes numbers and keeps their text.
    EXPECT_TRUE(poStr->WriteInt(-5));
    EXPECT_STREQ(poStr->ReadAsString(), "-5");
    EXPECT_TRUE(poStr->Write(0.5));
    EXPECT_STREQ(poStr->ReadAsString(), "0.5");

    auto poList = oGroup.CreateAttribute("l", {2, 2}, EDT::CreateString());
    ASSERT_TRUE(poList);
    const char *const apszValues[] = {"a", "b", nullptr};
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(poList->Write(apszValues));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "Invalid number of input values"));
    }
    const char *const apszFour[] = {"a", "b", "c", "d", nullptr};
    EXPECT_TRUE(poList->Write(apszFour));
    const QOXStringList aos = poList->ReadAsStringArray();
    ASSERT_EQ(aos.size(), 4);
    EXPECT_STREQ(aos[3], "d");

    auto poDoubles = oGroup.CreateAttribute("d", {3}, EDT::Create(VDT_Float32));
    ASSERT_TRUE(poDoubles);
    const double adf[] = {1.5, -2.25, 1e40};
    EXPECT_TRUE(poDoubles->Write(adf, 3));
    const auto adfBack = poDoubles->ReadAsDoubleArray();
    ASSERT_EQ(adfBack.size(), 3u);
    EXPECT_EQ(adfBack[0], 1.5);
    EXPECT_EQ(adfBack[1], -2.25);
    EXPECT_TRUE(std::isinf(adfBack[2]));
    EXPECT_EQ(poDoubles->ReadAsIntArray(), (std::vector<int>{2, -2, INT_MAX}));

    // Raw writes copy strings deeply; the buffer stays the caller's.
    auto poRaw = oGroup.CreateAttribute("r", {2}, EDT::CreateString());
    char *apsz[2] = {QOXStrdup("x"), nullptr};
    EXPECT_TRUE(poRaw->Write(apsz, sizeof(apsz)));
    VUQFree(apsz[0]);
    const QOXStringList aosRaw = poRaw->ReadAsStringArray();
    EXPECT_STREQ(aosRaw[0], "x");
    EXPECT_STREQ(aosRaw[1], "");  // null elements read as empty strings
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(poRaw->Write(apsz, sizeof(apsz) - 1));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "Length is not of expected value"));
    }
}

TEST(MDAttribute, InMemoryWritableAndModified)
{
    auto poAttr = MEMAttribute::Create("", "a", {}, EDT::Create(VDT_Int16));
    ASSERT_TRUE(poAttr);
    EXPECT_EQ(poAttr->ReadAsInt(), 0);
    EXPECT_FALSE(poAttr->IsModified());
    EXPECT_TRUE(poAttr->WriteInt(40000));  // saturates to the Int16 range
    EXPECT_TRUE(poAttr->IsModified());
    EXPECT_EQ(poAttr->ReadAsInt(), 32767);

    poAttr->SetModified(false);
    poAttr->SetWritable(false);
    ErrorCollector oErrors;
    EXPECT_FALSE(poAttr->WriteInt(1));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "Non updatable object"));
    EXPECT_FALSE(poAttr->IsModified());
    EXPECT_EQ(poAttr->ReadAsInt(), 32767);

    // Compound attributes go raw only.
    std::vector<std::unique_ptr<VOXAEDTComponent>> comps;
    comps.emplace_back(new VOXAEDTComponent("v", 0, EDT::Create(VDT_Int32)));
    comps.emplace_back(new VOXAEDTComponent("s", 8, EDT::CreateString()));
    const auto rec = EDT::Create("rec", 16, std::move(comps));
    auto poRec = MEMAttribute::Create("", "rec", {}, rec);
    ASSERT_TRUE(poRec);
    uint8_t abyIn[16] = {};
    const int32_t nV = 9;
    const char *pszS = "in";
    memcpy(abyIn, &nV, 4);
    memcpy(abyIn + 8, &pszS, sizeof(pszS));
    EXPECT_TRUE(poRec->Write(abyIn, sizeof(abyIn)));
    auto raw = poRec->ReadAsRaw();
    ASSERT_EQ(raw.size(), 16u);
    int32_t nBack = 0;
    const char *pszBack = nullptr;
    memcpy(&nBack, raw.data(), 4);
    memcpy(&pszBack, raw.data() + 8, sizeof(pszBack));
    EXPECT_EQ(nBack, 9);
    EXPECT_STREQ(pszBack, "in");
    EXPECT_NE(pszBack, pszS);
    EXPECT_EQ(poRec->ReadAsString(), nullptr);
    EXPECT_TRUE(oErrors.Has(
        QE_Failure, QOXE_Generic,
        "Array data type is not convertible to buffer data type"));
}

}  // namespace
