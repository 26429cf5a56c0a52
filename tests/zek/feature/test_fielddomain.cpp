// Field domains: coded values, ranges and globs, their copies, policies, the
// checked kind-specific getters and the creation failures of the flat
// functions.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "style_test_errors.h"
#include "zek_fielddomain.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct DomainDeleter
{
    void operator()(ZEKFieldDomain *p) const
    {
        ZEK_FldDomain_Destroy(ZEKFieldDomain::ToHandle(p));
    }
};
using DomainPtr = std::unique_ptr<ZEKFieldDomain, DomainDeleter>;

DomainPtr Own(ZEKFieldDomainH h)
{
    return DomainPtr(ZEKFieldDomain::FromHandle(h));
}

ZEKField IntField(int n)
{
    ZEKField s;
    memset(&s, 0, sizeof(s));
    s.Integer = n;
    return s;
}

bool IsUnset(const ZEKField *ps)
{
    return ps->Set.nMarker1 == ZEK_UNSET_MARKER &&
           ps->Set.nMarker2 == ZEK_UNSET_MARKER &&
           ps->Set.nMarker3 == ZEK_UNSET_MARKER;
}

std::string Dump(const ZEKCodedValue *pasValues)
{
    std::string os;
    for (; pasValues->pszCode != nullptr; ++pasValues)
        os += std::string(pasValues->pszCode) + "=" +
              (pasValues->pszValue ? pasValues->pszValue : "(null)") + ";";
    return os;
}

TEST(ZEKFieldDomain, CodedValuesAreCopies)
{
    // Input built on the heap and freed before the domain is read.
    std::vector<ZEKCodedValue> asInput = {
        {QOXStrdup("1"), QOXStrdup("Residential")},
        {QOXStrdup("2"), nullptr},
        {nullptr, nullptr},
        {QOXStrdup("ignored"), nullptr},  // past the terminator
    };
    DomainPtr poDomain = Own(ZEK_CodedFldDomain_Create(
        "landuse", nullptr, ZFTInteger, ZFSTNone, asInput.data()));
    for (auto &s : asInput)
    {
        VUQFree(s.pszCode);
        VUQFree(s.pszValue);
    }
    ASSERT_NE(poDomain, nullptr);
    ZEKFieldDomainH h = ZEKFieldDomain::ToHandle(poDomain.get());
    EXPECT_STREQ(ZEK_FldDomain_GetName(h), "landuse");
    EXPECT_STREQ(ZEK_FldDomain_GetDescription(h), "");
    EXPECT_EQ(ZEK_FldDomain_GetDomainType(h), ZFDT_CODED);
    EXPECT_EQ(ZEK_FldDomain_GetFieldType(h), ZFTInteger);
    EXPECT_EQ(ZEK_FldDomain_GetFieldSubType(h), ZFSTNone);
    const ZEKCodedValue *pasValues = ZEK_CodedFldDomain_GetEnumeration(h);
    ASSERT_NE(pasValues, nullptr);
    EXPECT_EQ(Dump(pasValues), "1=Residential;2=(null);");
    EXPECT_EQ(pasValues[2].pszValue, nullptr);

    // A clone is deep and starts with default policies.
    poDomain->SetSplitPolicy(ZFDSP_DUPLICATE);
    ZEK_FldDomain_SetMergePolicy(h, ZFDMP_SUM);
    EXPECT_EQ(ZEK_FldDomain_GetSplitPolicy(h), ZFDSP_DUPLICATE);
    EXPECT_EQ(poDomain->GetMergePolicy(), ZFDMP_SUM);
    DomainPtr poClone(poDomain->Clone());
    ASSERT_NE(poClone, nullptr);
    EXPECT_EQ(poClone->GetSplitPolicy(), ZFDSP_DEFAULT_VALUE);
    EXPECT_EQ(poClone->GetMergePolicy(), ZFDMP_DEFAULT_VALUE);
    const ZEKCodedValue *pasCloned =
        static_cast<ZEKCodedFieldDomain *>(poClone.get())->GetEnumeration();
    EXPECT_NE(pasCloned[0].pszCode, pasValues[0].pszCode);
    poDomain.reset();
    EXPECT_EQ(Dump(pasCloned), "1=Residential;2=(null);");
}

TEST(ZEKFieldDomain, CodedEnumerationIsTerminated)
{
    const ZEKCodedValue asEmpty[] = {{nullptr, nullptr}};
    DomainPtr poEmpty = Own(ZEK_CodedFldDomain_Create(
        "empty", "nothing", ZFTString, ZFSTNone, asEmpty));
    ASSERT_NE(poEmpty, nullptr);
    EXPECT_EQ(poEmpty->GetDescription(), "nothing");
    const ZEKCodedValue *pasValues =
        static_cast<ZEKCodedFieldDomain *>(poEmpty.get())->GetEnumeration();
    EXPECT_EQ(pasValues[0].pszCode, nullptr);
    EXPECT_EQ(pasValues[0].pszValue, nullptr);

    // The class appends a terminator only when the array lacks one.
    for (bool bTerminated : {false, true})
    {
        std::vector<ZEKCodedValue> asValues = {{QOXStrdup("A"), nullptr}};
        if (bTerminated)
            asValues.push_back({nullptr, nullptr});
        ZEKCodedFieldDomain oDomain("d", "", ZFTString, ZFSTNone,
                                    std::move(asValues));
        const ZEKCodedValue *pas = oDomain.GetEnumeration();
        EXPECT_STREQ(pas[0].pszCode, "A");
        EXPECT_EQ(pas[1].pszCode, nullptr);
        EXPECT_EQ(Dump(pas), "A=(null);");
    }
}

TEST(ZEKFieldDomain, Ranges)
{
    const ZEKField sMin = IntField(-5);
    const ZEKField sMax = IntField(10);
    DomainPtr poDomain = Own(ZEK_RangeFldDomain_Create(
        "depth", "metres", ZFTInteger, ZFSTInt16, &sMin, true, &sMax, false));
    ASSERT_NE(poDomain, nullptr);
    ZEKFieldDomainH h = ZEKFieldDomain::ToHandle(poDomain.get());
    EXPECT_EQ(ZEK_FldDomain_GetDomainType(h), ZFDT_RANGE);
    EXPECT_EQ(ZEK_FldDomain_GetFieldSubType(h), ZFSTInt16);
    bool bInclusive = false;
    EXPECT_EQ(ZEK_RangeFldDomain_GetMin(h, &bInclusive)->Integer, -5);
    EXPECT_TRUE(bInclusive);
    EXPECT_EQ(ZEK_RangeFldDomain_GetMax(h, &bInclusive)->Integer, 10);
    EXPECT_FALSE(bInclusive);
    EXPECT_EQ(ZEK_RangeFldDomain_GetMax(h, nullptr)->Integer, 10);

    poDomain->SetSplitPolicy(ZFDSP_GEOMETRY_RATIO);
    DomainPtr poClone(poDomain->Clone());
    ASSERT_NE(poClone, nullptr);
    EXPECT_EQ(poClone->GetSplitPolicy(), ZFDSP_DEFAULT_VALUE);
    EXPECT_EQ(poClone->GetDescription(), "metres");
    EXPECT_EQ(static_cast<ZEKRangeFieldDomain *>(poClone.get())
                  ->GetMin(bInclusive)
                  .Integer,
              -5);
    EXPECT_TRUE(bInclusive);

    // A missing bound is an unset value: no bound.
    DomainPtr poOpen = Own(ZEK_RangeFldDomain_Create(
        "open", nullptr, ZFTReal, ZFSTNone, nullptr, false, nullptr, true));
    ASSERT_NE(poOpen, nullptr);
    ZEKFieldDomainH hOpen = ZEKFieldDomain::ToHandle(poOpen.get());
    EXPECT_TRUE(IsUnset(ZEK_RangeFldDomain_GetMin(hOpen, &bInclusive)));
    EXPECT_FALSE(bInclusive);
    EXPECT_TRUE(IsUnset(ZEK_RangeFldDomain_GetMax(hOpen, &bInclusive)));
    EXPECT_TRUE(bInclusive);

    for (ZEKFieldType eType : {ZFTInteger, ZFTInteger64, ZFTReal, ZFTDateTime})
        EXPECT_NE(Own(ZEK_RangeFldDomain_Create("r", nullptr, eType, ZFSTNone,
                                                nullptr, true, nullptr, true)),
                  nullptr);
    for (ZEKFieldType eType :
         {ZFTString, ZFTInteger64List, ZFTDate, ZFTBinary, ZFTRealList})
    {
        ErrorCollector oErrors;
        EXPECT_EQ(Own(ZEK_RangeFldDomain_Create("r", nullptr, eType, ZFSTNone,
                                                &sMin, true, &sMax, true)),
                  nullptr);
        ASSERT_EQ(oErrors.Count(), 1u);
        EXPECT_EQ(oErrors.Errors()[0].type, QE_Failure);
        EXPECT_EQ(oErrors.Errors()[0].no, QOXE_Unsupported);
        EXPECT_EQ(oErrors.Msg(), "Unsupported field type");
    }
}

TEST(ZEKFieldDomain, Globs)
{
    DomainPtr poDomain = Own(ZEK_GlobFldDomain_Create(
        "code", "two letters", ZFTString, ZFSTNone, "[A-Z][A-Z]*"));
    ASSERT_NE(poDomain, nullptr);
    ZEKFieldDomainH h = ZEKFieldDomain::ToHandle(poDomain.get());
    EXPECT_EQ(ZEK_FldDomain_GetDomainType(h), ZFDT_GLOB);
    EXPECT_STREQ(ZEK_GlobFldDomain_GetGlob(h), "[A-Z][A-Z]*");
    poDomain->SetMergePolicy(ZFDMP_GEOMETRY_WEIGHTED);
    DomainPtr poClone(poDomain->Clone());
    ASSERT_NE(poClone, nullptr);
    EXPECT_EQ(poClone->GetMergePolicy(), ZFDMP_DEFAULT_VALUE);
    EXPECT_EQ(static_cast<ZEKGlobFieldDomain *>(poClone.get())->GetGlob(),
              "[A-Z][A-Z]*");
    EXPECT_EQ(poClone->GetName(), "code");
}

TEST(ZEKFieldDomain, GettersOfAnotherKind)
{
    DomainPtr poGlob = Own(
        ZEK_GlobFldDomain_Create("g", nullptr, ZFTString, ZFSTNone, "*"));
    const ZEKCodedValue asValues[] = {{const_cast<char *>("a"), nullptr},
                                      {nullptr, nullptr}};
    DomainPtr poCoded = Own(
        ZEK_CodedFldDomain_Create("c", nullptr, ZFTString, ZFSTNone, asValues));
    ZEKFieldDomainH hGlob = ZEKFieldDomain::ToHandle(poGlob.get());
    ZEKFieldDomainH hCoded = ZEKFieldDomain::ToHandle(poCoded.get());

    const std::string osRange =
        "This function should be called with a range field domain object";
    {
        ErrorCollector oErrors;
        bool bInclusive = true;
        EXPECT_TRUE(IsUnset(ZEK_RangeFldDomain_GetMax(hGlob, &bInclusive)));
        EXPECT_TRUE(bInclusive);  // untouched
        bInclusive = false;
        EXPECT_TRUE(IsUnset(ZEK_RangeFldDomain_GetMin(hCoded, &bInclusive)));
        EXPECT_FALSE(bInclusive);
        EXPECT_EQ(ZEK_CodedFldDomain_GetEnumeration(hGlob), nullptr);
        EXPECT_EQ(ZEK_GlobFldDomain_GetGlob(hCoded), nullptr);
        ASSERT_EQ(oErrors.Count(), 4u);
        EXPECT_EQ(oErrors.Msg(0), osRange);
        EXPECT_EQ(oErrors.Msg(1), osRange);
        EXPECT_EQ(oErrors.Msg(2), "This function should be called with a "
                                  "coded field domain object");
        EXPECT_EQ(oErrors.Msg(3), "This function should be called with a "
                                  "glob field domain object");
        for (const auto &sErr : oErrors.Errors())
        {
            EXPECT_EQ(sErr.type, QE_Failure);
            EXPECT_EQ(sErr.no, QOXE_Generic);
        }
    }
}

TEST(ZEKFieldDomain, NullArgumentsOfCreators)
{
    const ZEKCodedValue asValues[] = {{nullptr, nullptr}};
    const struct
    {
        const char *pszMsg;
        ZEKFieldDomainH (*pfn)(const ZEKCodedValue *);
    } asCases[] = {
        {"Pointer 'pszName' is NULL in 'ZEK_CodedFldDomain_Create'.\n",
         [](const ZEKCodedValue *p)
         {
             return ZEK_CodedFldDomain_Create(nullptr, "", ZFTString,
                                              ZFSTNone, p);
         }},
        {"Pointer 'enumeration' is NULL in 'ZEK_CodedFldDomain_Create'.\n",
         [](const ZEKCodedValue *)
         {
             return ZEK_CodedFldDomain_Create("n", "", ZFTString, ZFSTNone,
                                              nullptr);
         }},
        {"Pointer 'pszName' is NULL in 'ZEK_RangeFldDomain_Create'.\n",
         [](const ZEKCodedValue *)
         {
             return ZEK_RangeFldDomain_Create(nullptr, "", ZFTReal, ZFSTNone,
                                              nullptr, true, nullptr, true);
         }},
        {"Pointer 'pszName' is NULL in 'ZEK_GlobFldDomain_Create'.\n",
         [](const ZEKCodedValue *)
         {
             return ZEK_GlobFldDomain_Create(nullptr, "", ZFTString, ZFSTNone,
                                             "*");
         }},
        {"Pointer 'pszGlob' is NULL in 'ZEK_GlobFldDomain_Create'.\n",
         [](const ZEKCodedValue *)
         {
             return ZEK_GlobFldDomain_Create("n", "", ZFTString, ZFSTNone,
                                             nullptr);
         }},
    };
    for (const auto &sCase : asCases)
    {
        ErrorCollector oErrors;
        EXPECT_EQ(sCase.pfn(asValues), nullptr);
        ASSERT_EQ(oErrors.Count(), 1u) << sCase.pszMsg;
        EXPECT_EQ(oErrors.Errors()[0].type, QE_Failure);
        EXPECT_EQ(oErrors.Errors()[0].no, QOXE_NullObject);
        EXPECT_EQ(oErrors.Msg(), sCase.pszMsg);
    }
    ZEK_FldDomain_Destroy(nullptr);
}

}  // namespace
