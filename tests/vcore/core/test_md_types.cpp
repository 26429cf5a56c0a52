// Extended data types: creation and its invariants, equality,
// convertibility, one-element conversion and the raw result buffer.
#include "voxa_multidim.h"
#include "voxa_test_support.h"

#include "qox_conv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;

using EDT = VOXAExtendedDataType;
using Components = std::vector<std::unique_ptr<VOXAEDTComponent>>;

Components MakeComponents(
    std::initializer_list<std::tuple<const char *, size_t, EDT>> items)
{
    Components v;
    for (const auto &t : items)
        v.emplace_back(new VOXAEDTComponent(std::get<0>(t), std::get<1>(t),
                                            std::get<2>(t)));
    return v;
}

char *GetStr(const void *p)
{
    char *psz;
    memcpy(&psz, p, sizeof(psz));
    return psz;
}

/* The text CopyValue gives for one numeric value. */
std::string NumberToText(const void *pValue, VOXADataType eType)
{
    char *psz = nullptr;
    EXPECT_TRUE(EDT::CopyValue(pValue, EDT::Create(eType), &psz,
                               EDT::CreateString()));
    std::string os = psz ? psz : "(null)";
    VUQFree(psz);
    return os;
}

TEST(MDTypes, FactoriesSetEveryField)
{
    const auto oNum = EDT::Create(VDT_CFloat32);
    EXPECT_EQ(oNum.GetClass(), VEC_Numeric);
    EXPECT_EQ(oNum.GetNumericDataType(), VDT_CFloat32);
    EXPECT_EQ(oNum.GetSize(), 8u);
    EXPECT_EQ(oNum.GetSubType(), VES_None);
    EXPECT_TRUE(oNum.GetName().empty());

    EXPECT_EQ(EDT::Create(VDT_Unknown).GetSize(), 0u);

    const auto oStr = EDT::CreateString(12, VES_JSON);
    EXPECT_EQ(oStr.GetClass(), VEC_String);
    EXPECT_EQ(oStr.GetSubType(), VES_JSON);
    EXPECT_EQ(oStr.GetNumericDataType(), VDT_Unknown);
    EXPECT_EQ(oStr.GetSize(), sizeof(char *));
    EXPECT_EQ(oStr.GetMaxStringLength(), 12u);
}

TEST(MDTypes, CompoundInvariants)
{
    struct Case
    {
        const char *pszLabel;
        size_t nTotal;
        std::vector<std::pair<size_t, VOXADataType>> comps;
        const char *pszError;  // null for success
    };
    const Case aCases[] = {
        {"overlap", 6, {{0, VDT_Int32}, {2, VDT_Int16}}, "Invalid offset/size"},
        {"fits", 6, {{0, VDT_Int32}, {4, VDT_Int16}}, nullptr},
        {"beyond total", 5, {{0, VDT_Int32}, {4, VDT_Int16}},
         "Invalid offset/size"},
        {"backwards", 8, {{4, VDT_Int16}, {0, VDT_Int16}}, "Invalid offset/size"},
        {"gaps allowed", 16, {{2, VDT_Byte}, {8, VDT_Float64}}, nullptr},
        {"too large", static_cast<size_t>(1) << 30, {{0, VDT_Byte}},
         "Invalid offset/size"},
        {"largest", (static_cast<size_t>(1) << 30) - 1, {{0, VDT_Byte}},
         nullptr},
        {"empty list", 4, {}, "Empty compound not allowed"},
        {"zero size", 0, {{0, VDT_Unknown}}, "Empty compound not allowed"},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.pszLabel);
        Components comps;
        for (const auto &p : c.comps)
            comps.emplace_back(
                new VOXAEDTComponent("c", p.first, EDT::Create(p.second)));
        const size_t nComps = comps.size();
        ErrorCollector oErrors;
        const auto oType = EDT::Create("rec", c.nTotal, std::move(comps));
        if (c.pszError == nullptr)
        {
            EXPECT_EQ(oType.GetClass(), VEC_Compound);
            EXPECT_EQ(oType.GetName(), "rec");
            EXPECT_EQ(oType.GetSize(), c.nTotal);
            EXPECT_EQ(oType.GetComponents().size(), nComps);
            EXPECT_TRUE(comps.empty());
            EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
        }
        else
        {
            EXPECT_EQ(oType.GetClass(), VEC_Numeric);
            EXPECT_EQ(oType.GetNumericDataType(), VDT_Unknown);
            EXPECT_EQ(oType.GetSize(), 0u);
            EXPECT_EQ(comps.size(), nComps);  // left to the caller
            EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, c.pszError));
        }
    }
}

TEST(MDTypes, Equality)
{
    EXPECT_EQ(EDT::CreateString(10), EDT::CreateString(20));
    EXPECT_NE(EDT::CreateString(0, VES_None), EDT::CreateString(0, VES_JSON));
    EXPECT_EQ(EDT::Create(VDT_Int16), EDT::Create(VDT_Int16));
    EXPECT_NE(EDT::Create(VDT_Int16), EDT::Create(VDT_UInt16));
    EXPECT_NE(EDT::Create(VDT_Float64), EDT::CreateString());

    const auto a = EDT::Create(
        "r", 8, MakeComponents({{"x", 0, EDT::Create(VDT_Int32)},
                                {"y", 4, EDT::Create(VDT_Int32)}}));
    const auto b = EDT::Create(
        "r", 8, MakeComponents({{"x", 0, EDT::Create(VDT_Int32)},
                                {"y", 4, EDT::Create(VDT_Int32)}}));
    const auto renamed = EDT::Create(
        "r", 8, MakeComponents({{"x", 0, EDT::Create(VDT_Int32)},
                                {"z", 4, EDT::Create(VDT_Int32)}}));
    const auto otherName = EDT::Create(
        "s", 8, MakeComponents({{"x", 0, EDT::Create(VDT_Int32)},
                                {"y", 4, EDT::Create(VDT_Int32)}}));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, renamed);
    EXPECT_NE(a, otherName);

    // Copies are deep and compare equal; a moved-from type is Unknown.
    EDT copy(a);
    EXPECT_EQ(copy, a);
    EXPECT_NE(copy.GetComponents()[0].get(), a.GetComponents()[0].get());
    EDT target = EDT::Create(VDT_Byte);
    target = std::move(copy);
    EXPECT_EQ(target, a);
    EXPECT_EQ(copy.GetClass(), VEC_Numeric);
    EXPECT_EQ(copy.GetNumericDataType(), VDT_Unknown);
    EXPECT_EQ(copy.GetSize(), 0u);
}

TEST(MDTypes, CanConvertTo)
{
    const auto num = EDT::Create(VDT_Int32);
    const auto unk = EDT::Create(VDT_Unknown);
    const auto str = EDT::CreateString();
    const auto rec = EDT::Create(
        "r", 8, MakeComponents({{"a", 0, EDT::Create(VDT_Int32)},
                                {"b", 4, EDT::Create(VDT_Float32)}}));
    const auto recB = EDT::Create(
        "q", 4, MakeComponents({{"b", 0, EDT::Create(VDT_Float32)}}));
    const auto recC = EDT::Create(
        "q", 4, MakeComponents({{"c", 0, EDT::Create(VDT_Float32)}}));
    const auto recStr = EDT::Create("q", 8, MakeComponents({{"a", 0, str}}));

    struct Case
    {
        const EDT &src;
        const EDT &dst;
        bool bExpected;
        const char *pszLabel;
    };
    const Case aCases[] = {
        {num, num, true, "numeric to numeric"},
        {num, str, true, "numeric to string"},
        {num, unk, false, "numeric to unknown"},
        {unk, num, false, "unknown to anything"},
        {unk, str, false, "unknown to string"},
        {num, rec, false, "numeric to compound"},
        {str, str, true, "string to string"},
        {str, EDT::Create(VDT_Float64), false, "string to numeric"},
        {rec, recB, true, "subset of components"},
        {rec, recC, false, "missing component"},
        {rec, num, false, "compound to numeric"},
        {rec, recStr, true, "numeric component to string component"},
        {recStr, rec, false, "string component to numeric component"},
    };
    for (const auto &c : aCases)
        EXPECT_EQ(c.src.CanConvertTo(c.dst), c.bExpected) << c.pszLabel;
}

TEST(MDTypes, NumberToText)
{
    const double dfTenth = 0.1;
    const float fTenth = 0.1f;
    const double dfOneHalf = 1.5;
    const int16_t anCInt16[2] = {1, -2};
    const int32_t anCInt32[2] = {-7, 8};
    const float afCF32[2] = {0.5f, -0.25f};
    const double adfCF64[2] = {0.1, 2};
    const uint8_t nByte = 255;
    const uint16_t nU16 = 65535;
    const int16_t nI16 = -32768;
    const uint32_t nU32 = 4294967295U;
    const int32_t nI32 = -2147483647 - 1;
    const uint64_t nU64 = UINT64_MAX;
    const int64_t nI64 = INT64_MIN;

    EXPECT_EQ(NumberToText(&dfTenth, VDT_Float64), "0.100000000000000006");
    EXPECT_EQ(NumberToText(&fTenth, VDT_Float32), "0.100000001");
    EXPECT_EQ(NumberToText(&dfOneHalf, VDT_Float64), "1.5");
    EXPECT_EQ(NumberToText(anCInt16, VDT_CInt16), "1+-2j");
    EXPECT_EQ(NumberToText(anCInt32, VDT_CInt32), "-7+8j");
    EXPECT_EQ(NumberToText(afCF32, VDT_CFloat32), "0.5+-0.25j");
    EXPECT_EQ(NumberToText(adfCF64, VDT_CFloat64), "0.100000000000000006+2j");
    EXPECT_EQ(NumberToText(&nByte, VDT_Byte), "255");
    EXPECT_EQ(NumberToText(&nU16, VDT_UInt16), "65535");
    EXPECT_EQ(NumberToText(&nI16, VDT_Int16), "-32768");
    EXPECT_EQ(NumberToText(&nU32, VDT_UInt32), "4294967295");
    EXPECT_EQ(NumberToText(&nI32, VDT_Int32), "-2147483648");
    EXPECT_EQ(NumberToText(&nU64, VDT_UInt64), "18446744073709551615");
    EXPECT_EQ(NumberToText(&nI64, VDT_Int64), "-9223372036854775808");
}

TEST(MDTypes, TextToNumber)
{
    struct Case
    {
        const char *pszText;
        VOXADataType eType;
        double dfExpected;
    };
    const Case aCases[] = {
        {"12abc", VDT_Int32, 12},   {nullptr, VDT_Float32, 0},
        {"abc", VDT_Float64, 0},    {"2.5", VDT_Float64, 2.5},
        {"2.5", VDT_Int16, 3},      {"-1e10", VDT_Int16, -32768},
        {"300", VDT_Byte, 255},     {"-42", VDT_Int64, -42},
        {nullptr, VDT_UInt64, 0},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.pszText ? c.pszText : "(null)");
        uint8_t abyOut[16];
        memset(abyOut, 0xFF, sizeof(abyOut));
        ASSERT_TRUE(EDT::CopyValue(&c.pszText, EDT::CreateString(), abyOut,
                                   EDT::Create(c.eType)));
        double dfGot = 0;
        VOXACopyWords(abyOut, c.eType, 0, &dfGot, VDT_Float64, 0, 1);
        EXPECT_EQ(dfGot, c.dfExpected);
    }

    // The two 64-bit integers are parsed as integers, not through a
    // double, so they keep every digit.
    const char *pszBig = "9007199254740993";
    int64_t nI64 = 0;
    uint64_t nU64 = 0;
    EXPECT_TRUE(EDT::CopyValue(&pszBig, EDT::CreateString(), &nI64,
                               EDT::Create(VDT_Int64)));
    EXPECT_EQ(nI64, INT64_C(9007199254740993));
    const char *pszU = "18446744073709551615";
    EXPECT_TRUE(EDT::CopyValue(&pszU, EDT::CreateString(), &nU64,
                               EDT::Create(VDT_UInt64)));
    EXPECT_EQ(nU64, UINT64_MAX);
}

TEST(MDTypes, StringAndRejectedConversions)
{
    const char *pszIn = "hello";
    char *pszOut = nullptr;
    ASSERT_TRUE(EDT::CopyValue(&pszIn, EDT::CreateString(), &pszOut,
                               EDT::CreateString()));
    ASSERT_NE(pszOut, nullptr);
    EXPECT_NE(pszOut, pszIn);
    EXPECT_STREQ(pszOut, "hello");
    VUQFree(pszOut);

    const char *pszNull = nullptr;
    pszOut = reinterpret_cast<char *>(1);
    EXPECT_TRUE(EDT::CopyValue(&pszNull, EDT::CreateString(), &pszOut,
                               EDT::CreateString()));
    EXPECT_EQ(pszOut, nullptr);

    // Unknown numeric source gives a null string.
    uint8_t abyZero[8] = {};
    pszOut = reinterpret_cast<char *>(1);
    EXPECT_TRUE(EDT::CopyValue(abyZero, EDT::Create(VDT_Unknown), &pszOut,
                               EDT::CreateString()));
    EXPECT_EQ(pszOut, nullptr);

    const auto rec = EDT::Create(
        "r", 4, MakeComponents({{"a", 0, EDT::Create(VDT_Int32)}}));
    uint8_t abyRec[4] = {};
    int32_t nVal = 5;
    EXPECT_FALSE(EDT::CopyValue(&nVal, EDT::Create(VDT_Int32), abyRec, rec));
    EXPECT_FALSE(EDT::CopyValue(&pszIn, EDT::CreateString(), abyRec, rec));
    EXPECT_FALSE(EDT::CopyValue(abyRec, rec, &nVal, EDT::Create(VDT_Int32)));
}

TEST(MDTypes, CompoundCopyByName)
{
    // Source {a: Int16 @0, s: string @8, b: Float64 @16, extra: Byte @24};
    // target lists b before a and turns the string into the target's own
    // string, nesting one record.
    const auto inner = EDT::Create(
        "in", 8, MakeComponents({{"b", 0, EDT::Create(VDT_Float64)}}));
    const auto src = EDT::Create(
        "src", 32,
        MakeComponents({{"a", 0, EDT::Create(VDT_Int16)},
                        {"s", 8, EDT::CreateString()},
                        {"b", 16, EDT::Create(VDT_Float64)},
                        {"extra", 24, EDT::Create(VDT_Byte)}}));
    const auto dst = EDT::Create(
        "dst", 24,
        MakeComponents({{"b", 0, EDT::Create(VDT_Int32)},
                        {"a", 4, EDT::Create(VDT_Float64)},
                        {"s", 16, EDT::CreateString()}}));
    EXPECT_TRUE(src.NeedsFreeDynamicMemory());
    EXPECT_FALSE(inner.NeedsFreeDynamicMemory());
    EXPECT_FALSE(EDT::Create(VDT_Float64).NeedsFreeDynamicMemory());

    uint8_t abySrc[32] = {};
    const int16_t nA = -3;
    const double dfB = 41.6;
    char *pszS = QOXStrdup("text");
    memcpy(abySrc, &nA, 2);
    memcpy(abySrc + 8, &pszS, sizeof(pszS));
    memcpy(abySrc + 16, &dfB, 8);

    uint8_t abyDst[24];
    memset(abyDst, 0xCD, sizeof(abyDst));
    ASSERT_TRUE(EDT::CopyValue(abySrc, src, abyDst, dst));
    int32_t nB = 0;
    double dfA = 0;
    memcpy(&nB, abyDst, 4);
    memcpy(&dfA, abyDst + 4, 8);
    EXPECT_EQ(nB, 42);
    EXPECT_EQ(dfA, -3.0);
    EXPECT_STREQ(GetStr(abyDst + 16), "text");
    EXPECT_NE(GetStr(abyDst + 16), pszS);
    EXPECT_EQ(abyDst[12], 0xCD);  // outside every component: untouched

    dst.FreeDynamicMemory(abyDst);
    src.FreeDynamicMemory(abySrc);

    // A target component that the source lacks fails the copy.
    const auto missing = EDT::Create(
        "m", 8, MakeComponents({{"zz", 0, EDT::Create(VDT_Float64)}}));
    EXPECT_FALSE(EDT::CopyValue(abySrc, src, abyDst, missing));
}

TEST(MDTypes, RawResultReleasesStrings)
{
    // Three string elements; destruction frees them and the buffer, which
    // the leak checker of the sanitizer build verifies.
    class Attr : public VOXAAttribute
    {
      public:
        Attr() : VOXAAbstractMDArray("", "a"), VOXAAttribute("", "a")
        {
            m_dims.push_back(
                std::make_shared<VOXADimension>("", "d", "", "", 3));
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

      protected:
        bool IRead(const uint64_t *, const size_t *count, const int64_t *,
                   const ptrdiff_t *, const EDT &, void *pDst) const override
        {
            char **papsz = static_cast<char **>(pDst);
            for (size_t i = 0; i < count[0]; ++i)
                papsz[i] = QOXStrdup(std::to_string(i).c_str());
            return true;
        }

      private:
        std::vector<std::shared_ptr<VOXADimension>> m_dims{};
        EDT m_dt = EDT::CreateString();
    };
    Attr oAttr;
    {
        auto raw = oAttr.ReadAsRaw();
        ASSERT_NE(raw.data(), nullptr);
        EXPECT_EQ(raw.size(), 3 * sizeof(char *));
        EXPECT_STREQ(GetStr(raw.data() + 2 * sizeof(char *)), "2");

        VOXARawResult moved(std::move(raw));
        EXPECT_EQ(raw.data(), nullptr);
        EXPECT_EQ(raw.size(), 0u);
        EXPECT_EQ(moved.size(), 3 * sizeof(char *));
    }
    {
        auto raw = oAttr.ReadAsRaw();
        uint8_t *pabyData = raw.StealData();
        EXPECT_EQ(raw.data(), nullptr);
        EXPECT_EQ(raw.size(), 0u);
        for (int i = 0; i < 3; ++i)
            VUQFree(GetStr(pabyData + i * sizeof(char *)));
        VUQFree(pabyData);
    }
    {
        // Move assignment releases what the target held first.
        auto raw1 = oAttr.ReadAsRaw();
        auto raw2 = oAttr.ReadAsRaw();
        raw1 = std::move(raw2);
        EXPECT_EQ(raw1.size(), 3 * sizeof(char *));
    }
}

}  // namespace
