// Field value conversions: the text forms of every type (reals with width
// and precision, dates with time zones and milliseconds, lists, bytes), the
// numeric getters and their overflow rules, the text, list and date setters
// with their warnings, and the special field indices.
//
// The suite runs under a comma-decimal locale: every number text here must
// still use ".".
#include "feature_test_helpers.h"

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

namespace
{

struct TextCase
{
    const char *pszLabel;
    FieldSpec oField;
    std::function<void(ZEKFeature &)> oSet;
    const char *pszExpected;
};

TEST(FieldText, TextFormOfEveryType)
{
    const TextCase aoCases[] = {
        {"integer", {"f", ZFTInteger}, [](ZEKFeature &o) { o.SetField(0, -42); },
         "-42"},
        {"integer64",
         {"f", ZFTInteger64},
         [](ZEKFeature &o) { o.SetField(0, int64_t(1) << 40); },
         "1099511627776"},
        {"real without width",
         {"f", ZFTReal},
         [](ZEKFeature &o) { o.SetField(0, 0.1); },
         "0.1"},
        {"real with 15 digits",
         {"f", ZFTReal},
         [](ZEKFeature &o) { o.SetField(0, 1.0 / 3.0); },
         "0.333333333333333"},
        {"real with width and precision",
         {"f", ZFTReal, ZFSTNone, 10, 2},
         [](ZEKFeature &o) { o.SetField(0, 3.14159); },
         "3.14"},
        {"real with width and no precision",
         {"f", ZFTReal, ZFSTNone, 3, 0},
         [](ZEKFeature &o) { o.SetField(0, 1234.75); },
         "1235"},
        {"float32 real",
         {"f", ZFTReal, ZFSTFloat32},
         [](ZEKFeature &o) { o.SetField(0, static_cast<double>(0.1f)); },
         "0.1"},
        {"string", {"f", ZFTString}, [](ZEKFeature &o) { o.SetField(0, "a b"); },
         "a b"},
        {"integer list",
         {"f", ZFTIntegerList},
         [](ZEKFeature &o)
         {
             const int an[] = {1, 2, 3};
             o.SetField(0, 3, an);
         },
         "(3:1,2,3)"},
        {"empty integer list",
         {"f", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, 0, static_cast<const int *>(nullptr)); },
         "(0:)"},
        {"integer64 list",
         {"f", ZFTInteger64List},
         [](ZEKFeature &o)
         {
             const int64_t an[] = {-(int64_t(1) << 40), 5};
             o.SetField(0, 2, an);
         },
         "(2:-1099511627776,5)"},
        {"real list",
         {"f", ZFTRealList},
         [](ZEKFeature &o)
         {
             const double adf[] = {1.5, 2};
             o.SetField(0, 2, adf);
         },
         "(2:1.5,2)"},
        {"real list with width",
         {"f", ZFTRealList, ZFSTNone, 6, 2},
         [](ZEKFeature &o)
         {
             const double adf[] = {1.5, -2};
             o.SetField(0, 2, adf);
         },
         "(2:  1.50, -2.00)"},
        {"real list with 16 digits",
         {"f", ZFTRealList},
         [](ZEKFeature &o)
         {
             const double adf[] = {1.0 / 3.0};
             o.SetField(0, 1, adf);
         },
         "(1:0.3333333333333333)"},
        {"float32 real list",
         {"f", ZFTRealList, ZFSTFloat32},
         [](ZEKFeature &o)
         {
             const double adf[] = {static_cast<double>(0.3f)};
             o.SetField(0, 1, adf);
         },
         "(1:0.3)"},
        {"string list",
         {"f", ZFTStringList},
         [](ZEKFeature &o)
         {
             const char *const apsz[] = {"a", "b,c", nullptr};
             o.SetField(0, apsz);
         },
         "(2:a,b,c)"},
        {"binary",
         {"f", ZFTBinary},
         [](ZEKFeature &o)
         { o.SetField(0, 3, static_cast<const void *>("\x01\xab\xff")); },
         "01ABFF"},
        {"date",
         {"f", ZFTDate},
         [](ZEKFeature &o) { o.SetField(0, 2024, 2, 29); },
         "2024/02/29"},
        {"time",
         {"f", ZFTTime},
         [](ZEKFeature &o) { o.SetField(0, 0, 0, 0, 7, 8, 9.0f); },
         "07:08:09"},
        {"time with milliseconds",
         {"f", ZFTTime},
         [](ZEKFeature &o) { o.SetField(0, 0, 0, 0, 7, 8, 9.25f, 100); },
         "07:08:09.250"},
        {"date-time with milliseconds east of UTC",
         {"f", ZFTDateTime},
         [](ZEKFeature &o) { o.SetField(0, 2024, 2, 29, 23, 59, 59.5f, 104); },
         "2024/02/29 23:59:59.500+01"},
        {"date-time in UTC",
         {"f", ZFTDateTime},
         [](ZEKFeature &o) { o.SetField(0, 2023, 7, 4, 12, 30, 45.0f, 100); },
         "2023/07/04 12:30:45+00"},
        {"date-time five hours west",
         {"f", ZFTDateTime},
         [](ZEKFeature &o) { o.SetField(0, 2023, 7, 4, 12, 30, 45.0f, 80); },
         "2023/07/04 12:30:45-05"},
        {"date-time half an hour east",
         {"f", ZFTDateTime},
         [](ZEKFeature &o) { o.SetField(0, 2023, 7, 4, 12, 30, 45.0f, 102); },
         "2023/07/04 12:30:45+0030"},
        {"date-time half an hour west",
         {"f", ZFTDateTime},
         [](ZEKFeature &o) { o.SetField(0, 2023, 7, 4, 12, 30, 45.0f, 98); },
         "2023/07/04 12:30:45-0030"},
        {"date-time five and a half hours east",
         {"f", ZFTDateTime},
         [](ZEKFeature &o) { o.SetField(0, 1, 1, 1, 0, 0, 0.0f, 122); },
         "0001/01/01 00:00:00+0530"},
        {"date-time in local time",
         {"f", ZFTDateTime},
         [](ZEKFeature &o) { o.SetField(0, 2023, 7, 4, 12, 30, 45.0f, 1); },
         "2023/07/04 12:30:45"},
        {"date-time with a negative year",
         {"f", ZFTDateTime},
         [](ZEKFeature &o) { o.SetField(0, -44, 3, 15, 0, 0, 0.0f, 0); },
         "-044/03/15 00:00:00"},
    };
    for (const TextCase &oCase : aoCases)
    {
        DefnHolder oDefn(MakeDefn("t", {oCase.oField}));
        ZEKFeature oFeat(oDefn.get());
        ErrorCollector oErrors;
        oCase.oSet(oFeat);
        EXPECT_STREQ(oFeat.GetFieldAsString(0), oCase.pszExpected)
            << oCase.pszLabel;
        EXPECT_EQ(oErrors.size(), 0u) << oCase.pszLabel << ": " << oErrors.all();
    }
}

TEST(FieldText, InvalidSecondIsForcedToZeroWithAReport)
{
    DefnHolder oDefn(MakeDefn("t", {{"d", ZFTDateTime}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetField(0, 2020, 1, 2, 3, 4, 70.0f, 0);
    ErrorCollector oErrors;
    EXPECT_STREQ(oFeat.GetFieldAsString(0), "2020/01/02 03:04:00");
    EXPECT_EQ(oErrors.single(),
              "ZEKFeatureFormatDateTimeBuffer: fSecond is invalid.  Forcing "
              "'70.000000' to 0.0.");
    EXPECT_EQ(oErrors.errors()[0].no, QOXE_Unsupported);
}

TEST(FieldText, MillisecondsOfASecond)
{
    struct Case
    {
        float fSecond;
        int nExpected;
    } const aoCases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-1.5f, 0},
        {0.0f, 0},
        {1.25f, 250},
        {59.5f, 500},
        {12.0009f, 1},
        {12.0004f, 0},
        {999.0f, 999},
        {5000.25f, 999},
    };
    for (const Case &oCase : aoCases)
        EXPECT_EQ(ZEKSecondsToMilliseconds(oCase.fSecond), oCase.nExpected)
            << oCase.fSecond;
}

TEST(FieldText, UnsetNullAndBadIndices)
{
    DefnHolder oDefn(MakeDefn("t", {{"i", ZFTInteger}, {"s", ZFTString}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetFieldNull(1);
    EXPECT_STREQ(oFeat.GetFieldAsString(0), "");
    EXPECT_STREQ(oFeat.GetFieldAsString(1), "");
    EXPECT_EQ(oFeat.GetFieldAsInteger(1), 0);

    ErrorCollector oErrors;
    EXPECT_STREQ(oFeat.GetFieldAsString(-1), "");
    EXPECT_EQ(oFeat.GetFieldAsDouble(-3), 0.0);
    EXPECT_STREQ(oFeat.GetFieldAsString("nope"), "");
    EXPECT_EQ(oErrors.size(), 3u);
    EXPECT_EQ(oErrors.errors()[0].msg, "Invalid index : -1");
    oErrors.clear();
    /* Past the special indices: neutral values, no report. */
    EXPECT_STREQ(oFeat.GetFieldAsString(2 + 5), "");
    EXPECT_EQ(oFeat.GetFieldAsInteger(2 + 9), 0);
    EXPECT_EQ(oErrors.size(), 0u);
}

TEST(FieldText, SpecialFields)
{
    DefnHolder oDefn(MakeDefn("t", {{"i", ZFTInteger}}));
    ZEKFeature oFeat(oDefn.get());
    const int N = 1;
    EXPECT_STREQ(oFeat.GetFieldAsString(N), "-1");
    EXPECT_STREQ(oFeat.GetFieldAsString(N + 1), "");
    EXPECT_STREQ(oFeat.GetFieldAsString(N + 3), "");
    EXPECT_STREQ(oFeat.GetFieldAsString(N + 4), "");
    EXPECT_EQ(oFeat.GetFieldAsDouble(N + 4), 0.0);

    oFeat.SetFID(int64_t(5000000000));
    EXPECT_STREQ(oFeat.GetFieldAsString(N), "5000000000");
    EXPECT_EQ(oFeat.GetFieldAsInteger64(N), int64_t(5000000000));
    EXPECT_EQ(oFeat.GetFieldAsDouble(N), 5e9);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oFeat.GetFieldAsInteger(N), INT_MAX);
        EXPECT_EQ(oErrors.single(),
                  "Integer overflow occurred when trying to return 64bit "
                  "integer. Use GetFieldAsInteger64() instead");
    }

    oFeat.SetGeometryDirectly(
        GeomFromWkt("POLYGON ((0 0,1 0,1 1.5e-8,0 1.5e-8,0 0))"));
    EXPECT_STREQ(oFeat.GetFieldAsString(N + 1), "POLYGON");
    EXPECT_STREQ(oFeat.GetFieldAsString(N + 4), "1.5e-08");
    EXPECT_EQ(oFeat.GetFieldAsInteger(N + 4), 0);
    const std::string osWKT = oFeat.GetFieldAsString(N + 3);
    EXPECT_EQ(osWKT.rfind("POLYGON ((0 0,1 0,", 0), 0u) << osWKT;

    oFeat.SetGeometryDirectly(GeomFromWkt(
        "POLYGON ((0 0,1 0,1 1.2345678901234567e-08,0 "
        "1.2345678901234567e-08,0 0))"));
    EXPECT_STREQ(oFeat.GetFieldAsString(N + 4), "1.234567890123457e-08");

    oFeat.SetGeometryDirectly(GeomFromWkt("POLYGON ((0 0,3 0,3 2.5,0 2.5,0 0))"));
    EXPECT_EQ(oFeat.GetFieldAsInteger(N + 4), 7);
    EXPECT_EQ(oFeat.GetFieldAsInteger64(N + 4), 7);
    EXPECT_DOUBLE_EQ(oFeat.GetFieldAsDouble(N + 4), 7.5);

    oFeat.SetStyleString("PEN(w:2px)");
    EXPECT_STREQ(oFeat.GetFieldAsString(N + 2), "PEN(w:2px)");

    {
        ErrorCollector oErrors;
        oFeat.SetGeometryDirectly(GeomFromWkt("POINT (1 2)"));
        EXPECT_EQ(oFeat.GetFieldAsDouble(N + 4), 0.0);
        EXPECT_EQ(oErrors.single(),
                  "ZEK_G_Area() called against non-surface geometry type.");
        EXPECT_EQ(oErrors.singleType(), QE_Warning);
    }
}

/* ------------------------------------------------------------------------ */
/*      Numeric getters                                                     */
/* ------------------------------------------------------------------------ */

TEST(FieldGetters, NumericConversions)
{
    DefnHolder oDefn(MakeDefn(
        "t", {{"i64", ZFTInteger64}, {"r", ZFTReal}, {"s", ZFTString}, {"d", ZFTDate}}));
    ZEKFeature oFeat(oDefn.get());

    const char *const kszOverflow =
        "Integer overflow occurred when trying to return 64bit integer. Use "
        "GetFieldAsInteger64() instead";
    struct IntCase
    {
        int64_t nStored;
        int nExpected;
        bool bWarns;
    } const aoInt64Cases[] = {
        {3000000000LL, INT_MAX, true},
        {-3000000000LL, INT_MIN, true},
        {2147483647LL, INT_MAX, false},
        {-17, -17, false},
    };
    for (const IntCase &oCase : aoInt64Cases)
    {
        oFeat.SetField(0, oCase.nStored);
        ErrorCollector oErrors;
        EXPECT_EQ(oFeat.GetFieldAsInteger(0), oCase.nExpected);
        EXPECT_EQ(oErrors.single(), oCase.bWarns ? kszOverflow : "");
        EXPECT_EQ(oFeat.GetFieldAsDouble(0), static_cast<double>(oCase.nStored));
    }

    struct RealCase
    {
        double dfStored;
        int nExpected32;
        int64_t nExpected64;
    } const aoRealCases[] = {
        {1e20, INT_MIN, INT64_MIN},
        {-1e20, INT_MIN, INT64_MIN},
        {std::nan(""), INT_MIN, INT64_MIN},
        {-2.7, -2, -2},
        {2147483647.9, INT_MAX, 2147483647},
        {3e9, INT_MIN, 3000000000LL},
    };
    for (const RealCase &oCase : aoRealCases)
    {
        oFeat.SetField(1, oCase.dfStored);
        ErrorCollector oErrors;
        EXPECT_EQ(oFeat.GetFieldAsInteger(1), oCase.nExpected32) << oCase.dfStored;
        EXPECT_EQ(oFeat.GetFieldAsInteger64(1), oCase.nExpected64)
            << oCase.dfStored;
        EXPECT_EQ(oErrors.size(), 0u);
    }

    struct TextCase
    {
        const char *pszStored;
        int nExpected32;
        int64_t nExpected64;
        double dfExpected;
    } const aoTextCases[] = {
        {"  42abc", 42, 42, 42.0},
        {"-7.9", -7, -7, -7.9},
        {"1.5e3", 1, 1, 1500.0},
        {"99999999999", INT_MAX, 99999999999LL, 99999999999.0},
        {"-99999999999", INT_MIN, -99999999999LL, -99999999999.0},
        {"abc", 0, 0, 0.0},
        {"", 0, 0, 0.0},
    };
    for (const TextCase &oCase : aoTextCases)
    {
        oFeat.SetField(2, oCase.pszStored);
        EXPECT_EQ(oFeat.GetFieldAsInteger(2), oCase.nExpected32)
            << oCase.pszStored;
        EXPECT_EQ(oFeat.GetFieldAsInteger64(2), oCase.nExpected64)
            << oCase.pszStored;
        EXPECT_DOUBLE_EQ(oFeat.GetFieldAsDouble(2), oCase.dfExpected)
            << oCase.pszStored;
    }
    {
        oFeat.SetField(2, "99999999999999999999");
        ErrorCollector oErrors;
        EXPECT_EQ(oFeat.GetFieldAsInteger64(2), INT64_MAX);
        EXPECT_EQ(oErrors.single(), "64 bit integer overflow when converting "
                                    "99999999999999999999");
    }
    {
        ZEKField sNoText;
        sNoText.String = nullptr;
        oFeat.SetField(2, &sNoText);
        EXPECT_EQ(oFeat.GetFieldAsInteger(2), 0);
        EXPECT_EQ(oFeat.GetFieldAsInteger64(2), 0);
        EXPECT_EQ(oFeat.GetFieldAsDouble(2), 0.0);
        int nBytes = -1;
        EXPECT_EQ(oFeat.GetFieldAsBinary(2, &nBytes), nullptr);
        EXPECT_EQ(nBytes, 0);
    }

    oFeat.SetField(3, 2020, 5, 6);
    EXPECT_EQ(oFeat.GetFieldAsInteger(3), 0);
    EXPECT_EQ(oFeat.GetFieldAsDouble(3), 0.0);
}

TEST(FieldGetters, ListsBinaryAndDates)
{
    DefnHolder oDefn(MakeDefn("t", {{"il", ZFTIntegerList},
                                    {"rl", ZFTRealList},
                                    {"s", ZFTString},
                                    {"b", ZFTBinary},
                                    {"dt", ZFTDateTime},
                                    {"sl", ZFTStringList}}));
    ZEKFeature oFeat(oDefn.get());
    const int anList[] = {4, 5};
    oFeat.SetField(0, 2, anList);
    int nCount = -1;
    const int *panGot = oFeat.GetFieldAsIntegerList(0, &nCount);
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(panGot[1], 5);
    EXPECT_EQ(panGot, oFeat.GetRawFieldRef(0)->IntegerList.paList);

    /* No conversion between list types. */
    EXPECT_EQ(oFeat.GetFieldAsDoubleList(0, &nCount), nullptr);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(oFeat.GetFieldAsIntegerList(1, nullptr), nullptr);
    EXPECT_EQ(oFeat.GetFieldAsStringList(0), nullptr);

    oFeat.SetField(2, "bytes");
    int nBytes = 0;
    const unsigned char *pabyText = oFeat.GetFieldAsBinary(2, &nBytes);
    ASSERT_EQ(nBytes, 5);
    EXPECT_EQ(memcmp(pabyText, "bytes", 5), 0);

    oFeat.SetField(3, 2, static_cast<const void *>("\x00\x01"));
    const unsigned char *pabyData = oFeat.GetFieldAsBinary(3, &nBytes);
    ASSERT_EQ(nBytes, 2);
    EXPECT_EQ(pabyData[1], 1);
    EXPECT_EQ(oFeat.GetFieldAsBinary(0, &nBytes), nullptr);
    EXPECT_EQ(nBytes, 0);

    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nTZ = 0;
    float fSecond = 0;
    int nSecond = 0;
    EXPECT_FALSE(oFeat.GetFieldAsDateTime(4, &nYear, &nMonth, &nDay, &nHour,
                                          &nMinute, &fSecond, &nTZ));
    oFeat.SetField(4, 1999, 12, 31, 23, 58, 7.75f, 104);
    EXPECT_TRUE(oFeat.GetFieldAsDateTime(4, &nYear, &nMonth, &nDay, &nHour,
                                         &nMinute, &fSecond, &nTZ));
    EXPECT_EQ(nYear, 1999);
    EXPECT_EQ(nMinute, 58);
    EXPECT_EQ(fSecond, 7.75f);
    EXPECT_EQ(nTZ, 104);
    EXPECT_TRUE(oFeat.GetFieldAsDateTime(4, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, &nSecond, nullptr));
    EXPECT_EQ(nSecond, 7);
    EXPECT_FALSE(oFeat.GetFieldAsDateTime(2, &nYear, &nMonth, &nDay, &nHour,
                                          &nMinute, &nSecond, &nTZ));

    /* An empty string list is stored as no list at all. */
    oFeat.SetField(5, static_cast<const char *const *>(nullptr));
    EXPECT_TRUE(oFeat.IsFieldSetAndNotNull(5));
    EXPECT_EQ(oFeat.GetFieldAsStringList(5), nullptr);
    EXPECT_STREQ(oFeat.GetFieldAsString(5), "(0:)");
}

TEST(FieldGetters, SerializedJSon)
{
    DefnHolder oDefn(MakeDefn("t", {{"il", ZFTIntegerList},
                                    {"i64l", ZFTInteger64List},
                                    {"rl", ZFTRealList},
                                    {"sl", ZFTStringList},
                                    {"s", ZFTString}}));
    ZEKFeature oFeat(oDefn.get());
    EXPECT_EQ(oFeat.GetFieldAsSerializedJSon(0), nullptr);

    const int anList[] = {1, 2, 3};
    oFeat.SetField(0, 3, anList);
    const int64_t anList64[] = {int64_t(1) << 40};
    oFeat.SetField(1, 1, anList64);
    const double adfList[] = {1.5, -0.25};
    oFeat.SetField(2, 2, adfList);
    const char *const apszList[] = {"a", "q\"uote", nullptr};
    oFeat.SetField(3, apszList);
    oFeat.SetField(4, "[1]");

    struct Case
    {
        int iField;
        const char *pszExpected;
    } const aoCases[] = {
        {0, "[1,2,3]"},
        {1, "[1099511627776]"},
        {2, "[1.5,-0.25]"},
        {3, "[\"a\",\"q\\\"uote\"]"},
        {4, nullptr},
        {5, nullptr},
    };
    for (const Case &oCase : aoCases)
    {
        char *pszJSON = oFeat.GetFieldAsSerializedJSon(oCase.iField);
        if (oCase.pszExpected == nullptr)
            EXPECT_EQ(pszJSON, nullptr) << oCase.iField;
        else
            EXPECT_STREQ(pszJSON, oCase.pszExpected);
        VUQFree(pszJSON);
    }

    oFeat.SetField(3, static_cast<const char *const *>(nullptr));
    char *pszEmpty = oFeat.GetFieldAsSerializedJSon(3);
    EXPECT_STREQ(pszEmpty, "[]");
    VUQFree(pszEmpty);
}

/* ------------------------------------------------------------------------ */
/*      Setters                                                             */
/* ------------------------------------------------------------------------ */

struct SetCase
{
    const char *pszLabel;
    FieldSpec oField;
    std::function<void(ZEKFeature &)> oSet;
    const char *pszExpected; /* null: the field stays unset */
    const char *pszWarning;  /* "" for none */
};

void RunSetCases(const SetCase *paoCases, size_t nCases)
{
    for (size_t i = 0; i < nCases; ++i)
    {
        const SetCase &oCase = paoCases[i];
        DefnHolder oDefn(MakeDefn("t", {oCase.oField}));
        ZEKFeature oFeat(oDefn.get());
        ErrorCollector oErrors;
        oCase.oSet(oFeat);
        if (oCase.pszExpected == nullptr)
            EXPECT_FALSE(oFeat.IsFieldSet(0)) << oCase.pszLabel;
        else
            EXPECT_STREQ(oFeat.GetFieldAsString(0), oCase.pszExpected)
                << oCase.pszLabel;
        EXPECT_EQ(oErrors.size() == 1 ? oErrors.single() : oErrors.all(),
                  oCase.pszWarning)
            << oCase.pszLabel;
    }
}

TEST(FieldSetters, TextIntoNumbers)
{
    const SetCase aoCases[] = {
        {"trailing text", {"i", ZFTInteger},
         [](ZEKFeature &o) { o.SetField(0, "12abc"); }, "12",
         "Value '12abc' of field t.i parsed incompletely to integer 12."},
        {"no digits", {"i", ZFTInteger},
         [](ZEKFeature &o) { o.SetField(0, "abc"); }, "0",
         "Value 'abc' of field t.i parsed incompletely to integer 0."},
        {"empty text", {"i", ZFTInteger},
         [](ZEKFeature &o) { o.SetField(0, ""); }, "0", ""},
        {"blanks and sign", {"i", ZFTInteger},
         [](ZEKFeature &o) { o.SetField(0, "  -17"); }, "-17", ""},
        {"32-bit overflow", {"i", ZFTInteger},
         [](ZEKFeature &o) { o.SetField(0, "99999999999"); }, "2147483647",
         "Value '99999999999' of field t.i parsed incompletely to integer "
         "2147483647."},
        {"boolean subtype", {"b", ZFTInteger, ZFSTBoolean},
         [](ZEKFeature &o) { o.SetField(0, "5"); }, "1",
         "Only 0 or 1 should be passed for a ZFSTBoolean subtype. Considering "
         "this non-zero value as 1."},
        {"integer64", {"i", ZFTInteger64},
         [](ZEKFeature &o) { o.SetField(0, "-1099511627776"); },
         "-1099511627776", ""},
        {"integer64 overflow", {"i", ZFTInteger64},
         [](ZEKFeature &o) { o.SetField(0, "-99999999999999999999"); },
         "-9223372036854775808",
         "64 bit integer overflow when converting -99999999999999999999"},
        {"real", {"r", ZFTReal},
         [](ZEKFeature &o) { o.SetField(0, "2.5"); }, "2.5", ""},
        {"real with a comma", {"r", ZFTReal},
         [](ZEKFeature &o) { o.SetField(0, "2,5"); }, "2",
         "Value '2,5' of field t.r parsed incompletely to real 2."},
        {"real with trailing text", {"r", ZFTReal},
         [](ZEKFeature &o) { o.SetField(0, "1.25xyz"); }, "1.25",
         "Value '1.25xyz' of field t.r parsed incompletely to real 1.25."},
        {"null text on a number", {"r", ZFTReal},
         [](ZEKFeature &o) { o.SetField(0, static_cast<const char *>(nullptr)); },
         "0", ""},
        {"null text on a string", {"s", ZFTString},
         [](ZEKFeature &o) { o.SetField(0, static_cast<const char *>(nullptr)); },
         "", ""},
        {"binary ignores text", {"b", ZFTBinary},
         [](ZEKFeature &o) { o.SetField(0, "00FF"); }, nullptr, ""},
    };
    RunSetCases(aoCases, sizeof(aoCases) / sizeof(aoCases[0]));
}

TEST(FieldSetters, TextIntoDates)
{
    const SetCase aoCases[] = {
        {"date-time with zone", {"d", ZFTDateTime},
         [](ZEKFeature &o) { o.SetField(0, "2021-03-04 10:20:30+01:00"); },
         "2021/03/04 10:20:30+01", ""},
        {"date-time with milliseconds", {"d", ZFTDateTime},
         [](ZEKFeature &o) { o.SetField(0, "2021/03/04T10:20:30.125Z"); },
         "2021/03/04 10:20:30.125+00", ""},
        {"date", {"d", ZFTDate},
         [](ZEKFeature &o) { o.SetField(0, "2021-03-04"); }, "2021/03/04", ""},
        {"time", {"t", ZFTTime},
         [](ZEKFeature &o) { o.SetField(0, "12:30:15.5"); }, "12:30:15.500",
         ""},
        {"not a date", {"d", ZFTDateTime},
         [](ZEKFeature &o) { o.SetField(0, "tomorrow"); }, nullptr, ""},
        {"month out of range", {"d", ZFTDate},
         [](ZEKFeature &o) { o.SetField(0, "2021-13-01"); }, nullptr, ""},
    };
    RunSetCases(aoCases, sizeof(aoCases) / sizeof(aoCases[0]));
}

TEST(FieldSetters, TextIntoLists)
{
    const SetCase aoCases[] = {
        {"counted", {"l", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, "(3:1,2,3)"); }, "(3:1,2,3)", ""},
        {"JSON", {"l", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, "[1,2,3]"); }, "(3:1,2,3)", ""},
        {"count mismatch", {"l", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, "(2:1,2,3)"); }, nullptr, ""},
        {"zero count", {"l", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, "(0:)"); }, nullptr, ""},
        {"empty JSON array", {"l", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, "[]"); }, nullptr, ""},
        {"broken JSON", {"l", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, "[1,2"); }, nullptr, ""},
        {"invalid JSON", {"l", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, "[1,x]"); }, nullptr, ""},
        {"plain text", {"l", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, "1,2"); }, nullptr, ""},
        {"32-bit overflow in a counted list", {"l", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, "(2:1,99999999999)"); },
         "(2:1,2147483647)",
         "32 bit integer overflow when converting (2:1,99999999999)"},
        {"integer64 list", {"l", ZFTInteger64List},
         [](ZEKFeature &o) { o.SetField(0, "[1,1099511627776]"); },
         "(2:1,1099511627776)", ""},
        {"real list counted", {"l", ZFTRealList},
         [](ZEKFeature &o) { o.SetField(0, "(2:1.5,2.25)"); }, "(2:1.5,2.25)",
         ""},
        {"real list JSON", {"l", ZFTRealList},
         [](ZEKFeature &o) { o.SetField(0, "[0.5, 3]"); }, "(2:0.5,3)", ""},
        {"string list counted", {"l", ZFTStringList},
         [](ZEKFeature &o) { o.SetField(0, "(2:a,b)"); }, "(2:a,b)", ""},
        {"string list single item", {"l", ZFTStringList},
         [](ZEKFeature &o) { o.SetField(0, "a,b"); }, "(1:a,b)", ""},
        {"string list JSON", {"l", ZFTStringList},
         [](ZEKFeature &o) { o.SetField(0, "[\"a\", 1, null]"); }, "(3:a,1,)",
         ""},
        {"string list zero count", {"l", ZFTStringList},
         [](ZEKFeature &o) { o.SetField(0, "(0:)"); }, "(0:)", ""},
        {"string list count mismatch", {"l", ZFTStringList},
         [](ZEKFeature &o) { o.SetField(0, "(3:a,b)"); }, nullptr, ""},
        {"string list broken JSON", {"l", ZFTStringList},
         [](ZEKFeature &o) { o.SetField(0, "[x"); }, "(1:[x)", ""},
        {"string list empty text", {"l", ZFTStringList},
         [](ZEKFeature &o) { o.SetField(0, ""); }, nullptr, ""},
    };
    RunSetCases(aoCases, sizeof(aoCases) / sizeof(aoCases[0]));
}

TEST(FieldSetters, NumbersIntoEveryType)
{
    const char *const kszSet32 =
        "Integer overflow occurred when trying to set 32bit field.";
    const SetCase aoCases[] = {
        {"int into text", {"s", ZFTString},
         [](ZEKFeature &o) { o.SetField(0, -5); }, "-5", ""},
        {"int64 into text", {"s", ZFTString},
         [](ZEKFeature &o) { o.SetField(0, int64_t(1) << 40); },
         "1099511627776", ""},
        {"double into text", {"s", ZFTString},
         [](ZEKFeature &o) { o.SetField(0, 1.0 / 3.0); },
         "0.3333333333333333", ""},
        {"double into string list", {"s", ZFTStringList},
         [](ZEKFeature &o) { o.SetField(0, 0.1); }, "(1:0.1)", ""},
        {"int into real", {"r", ZFTReal},
         [](ZEKFeature &o) { o.SetField(0, 3); }, "3", ""},
        {"int into int64", {"r", ZFTInteger64},
         [](ZEKFeature &o) { o.SetField(0, -3); }, "-3", ""},
        {"int64 overflow into int", {"i", ZFTInteger},
         [](ZEKFeature &o) { o.SetField(0, int64_t(3000000000)); },
         "2147483647", kszSet32},
        {"int64 overflow into int list", {"i", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, int64_t(-3000000000)); },
         "(1:-2147483648)", kszSet32},
        {"huge double into int", {"i", ZFTInteger},
         [](ZEKFeature &o) { o.SetField(0, 1e20); }, "2147483647", ""},
        {"huge negative double into int", {"i", ZFTInteger},
         [](ZEKFeature &o) { o.SetField(0, -1e20); }, "-2147483648", ""},
        {"NaN into int", {"i", ZFTInteger},
         [](ZEKFeature &o) { o.SetField(0, std::nan("")); }, "-2147483648",
         ""},
        {"double truncated into int", {"i", ZFTInteger},
         [](ZEKFeature &o) { o.SetField(0, -2.9); }, "-2", ""},
        {"huge double into int list", {"i", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, 1e20); }, "(1:-2147483648)", ""},
        {"huge double into int64", {"i", ZFTInteger64},
         [](ZEKFeature &o) { o.SetField(0, 1e20); }, "-9223372036854775808",
         ""},
        {"double into int64 list", {"i", ZFTInteger64List},
         [](ZEKFeature &o) { o.SetField(0, 7.9); }, "(1:7)", ""},
        {"int into real list", {"r", ZFTRealList},
         [](ZEKFeature &o) { o.SetField(0, 4); }, "(1:4)", ""},
        {"int into date", {"d", ZFTDate},
         [](ZEKFeature &o) { o.SetField(0, 4); }, nullptr, ""},
        {"boolean subtype", {"b", ZFTInteger, ZFSTBoolean},
         [](ZEKFeature &o) { o.SetField(0, 5); }, "1",
         "Only 0 or 1 should be passed for a ZFSTBoolean subtype. Considering "
         "this non-zero value as 1."},
        {"int16 subtype above", {"s", ZFTInteger, ZFSTInt16},
         [](ZEKFeature &o) { o.SetField(0, 40000); }, "32767",
         "Out-of-range value for a ZFSTInt16 subtype. Considering this value "
         "as 32767."},
        {"int16 subtype below", {"s", ZFTInteger, ZFSTInt16},
         [](ZEKFeature &o) { o.SetField(0, -40000.0); }, "-32768",
         "Out-of-range value for a ZFSTInt16 subtype. Considering this value "
         "as -32768."},
        {"int16 subtype in lists", {"s", ZFTIntegerList, ZFSTInt16},
         [](ZEKFeature &o)
         {
             const int an[] = {1, 40000};
             o.SetField(0, 2, an);
         },
         "(2:1,32767)",
         "Out-of-range value for a ZFSTInt16 subtype. Considering this value "
         "as 32767."},
    };
    RunSetCases(aoCases, sizeof(aoCases) / sizeof(aoCases[0]));
}

TEST(FieldSetters, ListsIntoEveryType)
{
    const int anInts[] = {1, -2};
    const int64_t anBig[] = {int64_t(5000000000), 2};
    const double adfReals[] = {1.9, -2.5};
    const char *const apszTexts[] = {"7", "-99999999999", nullptr};
    const SetCase aoCases[] = {
        {"empty real list into int list", {"l", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, 0, static_cast<const double *>(nullptr)); },
         nullptr, ""},
        {"empty int list into int list", {"l", ZFTIntegerList},
         [](ZEKFeature &o) { o.SetField(0, 0, static_cast<const int *>(nullptr)); },
         "(0:)", ""},
        {"ints into real list", {"l", ZFTRealList},
         [&](ZEKFeature &o) { o.SetField(0, 2, anInts); }, "(2:1,-2)", ""},
        {"ints into int64 list", {"l", ZFTInteger64List},
         [&](ZEKFeature &o) { o.SetField(0, 2, anInts); }, "(2:1,-2)", ""},
        {"ints into string list", {"l", ZFTStringList},
         [&](ZEKFeature &o) { o.SetField(0, 2, anInts); }, "(2:1,-2)", ""},
        {"one int into int", {"i", ZFTInteger},
         [&](ZEKFeature &o) { o.SetField(0, 1, anInts); }, "1", ""},
        {"two ints into int", {"i", ZFTInteger},
         [&](ZEKFeature &o) { o.SetField(0, 2, anInts); }, nullptr, ""},
        {"int64 into int list", {"l", ZFTIntegerList},
         [&](ZEKFeature &o) { o.SetField(0, 2, anBig); }, "(2:2147483647,2)",
         "Integer overflow occurred when trying to set 32bit field."},
        {"int64 into real list", {"l", ZFTRealList},
         [&](ZEKFeature &o) { o.SetField(0, 2, anBig); }, "(2:5000000000,2)",
         ""},
        {"int64 into string list", {"l", ZFTStringList},
         [&](ZEKFeature &o) { o.SetField(0, 2, anBig); }, "(2:5000000000,2)",
         ""},
        {"one int64 into real", {"r", ZFTReal},
         [&](ZEKFeature &o) { o.SetField(0, 1, anBig); }, "5000000000", ""},
        {"reals into int list", {"l", ZFTIntegerList},
         [&](ZEKFeature &o) { o.SetField(0, 2, adfReals); }, "(2:1,-2)", ""},
        {"reals into int64 list", {"l", ZFTInteger64List},
         [&](ZEKFeature &o) { o.SetField(0, 2, adfReals); }, "(2:1,-2)", ""},
        {"reals into string list", {"l", ZFTStringList},
         [&](ZEKFeature &o) { o.SetField(0, 2, adfReals); }, "(2:1.9,-2.5)",
         ""},
        {"one real into int64", {"i", ZFTInteger64},
         [&](ZEKFeature &o) { o.SetField(0, 1, adfReals); }, "1", ""},
        {"texts into int list", {"l", ZFTIntegerList},
         [&](ZEKFeature &o) { o.SetField(0, apszTexts); }, "(2:7,-2147483648)",
         "32 bit integer overflow when converting -99999999999"},
        {"texts into int64 list", {"l", ZFTInteger64List},
         [&](ZEKFeature &o) { o.SetField(0, apszTexts); },
         "(2:7,-99999999999)", ""},
        {"texts into real list", {"l", ZFTRealList},
         [&](ZEKFeature &o) { o.SetField(0, apszTexts); },
         "(2:7,-99999999999)", ""},
        {"texts into text", {"s", ZFTString},
         [&](ZEKFeature &o) { o.SetField(0, apszTexts); }, nullptr, ""},
        {"bytes into text", {"s", ZFTString},
         [](ZEKFeature &o) { o.SetField(0, 3, static_cast<const void *>("abcdef")); },
         "abc", ""},
        {"bytes into string list", {"s", ZFTStringList},
         [](ZEKFeature &o) { o.SetField(0, 2, static_cast<const void *>("xyz")); },
         "(1:xy)", ""},
    };
    RunSetCases(aoCases, sizeof(aoCases) / sizeof(aoCases[0]));
}

TEST(FieldSetters, DateSetter)
{
    DefnHolder oDefn(MakeDefn("t", {{"d", ZFTDate}, {"s", ZFTString}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetField(0, 2000, 1, 2);
    {
        ErrorCollector oErrors;
        oFeat.SetField(0, 40000, 1, 1);
        EXPECT_EQ(oErrors.single(),
                  "Years < -32768 or > 32767 are not supported");
        EXPECT_EQ(oErrors.errors()[0].type, QE_Failure);
        EXPECT_EQ(oErrors.errors()[0].no, QOXE_Unsupported);
    }
    EXPECT_STREQ(oFeat.GetFieldAsString(0), "2000/01/02");

    oFeat.SetField(1, 40000, 1, 1);
    EXPECT_STREQ(oFeat.GetFieldAsString(1), "40000/01/01 00:00:00");
    oFeat.SetField(1, 2020, 6, 7, 8, 9, 10.5f, 96);
    EXPECT_STREQ(oFeat.GetFieldAsString(1), "2020/06/07 08:09:10.500-01");

    /* Unknown name: the definition reports and nothing changes. */
    ErrorCollector oErrors;
    oFeat.SetField("missing", 2020, 1, 1);
    EXPECT_EQ(oErrors.single(), "Invalid index : -1");
}

TEST(FieldSetters, ByNameForms)
{
    DefnHolder oDefn(MakeDefn("t", {{"Count", ZFTInteger}, {"Label", ZFTString}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetField("count", 3);
    oFeat.SetField("LABEL", "x");
    EXPECT_EQ(oFeat.GetFieldAsInteger("COUNT"), 3);
    EXPECT_STREQ(oFeat.GetFieldAsString("label"), "x");
    oFeat.SetField("count", 1234567890123LL);
    EXPECT_EQ(oFeat.GetFieldAsInteger64("count"), INT_MAX);
}

/* The numeric-warning switch is read once per process, so the "NO" case
 * runs in a child process of its own. */
TEST(FieldSettersDeathTest, NumericWarningSwitchOff)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto check = []()
            {
                QOXSetConfigOption("ZEK_SETFIELD_NUMERIC_WARNING", "NO");
                DefnHolder oDefn(
                    MakeDefn("t", {{"i", ZFTInteger}, {"r", ZFTReal}}));
                ZEKFeature oFeat(oDefn.get());
                ErrorCollector oErrors;
                oFeat.SetField(0, "12abc");
                oFeat.SetField(1, "1.5x");
                return oErrors.size() == 0 &&
                       oFeat.GetFieldAsInteger(0) == 12 &&
                       oFeat.GetFieldAsDouble(1) == 1.5;
            };
            const bool bOK = check();
            QOXSetConfigOption("ZEK_SETFIELD_NUMERIC_WARNING", nullptr);
            exit(bOK ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
