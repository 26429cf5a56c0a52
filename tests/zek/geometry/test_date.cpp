// Date-time values of fields as text: free-form, ISO 8601 and RFC 822
// parsing and writing with time zones and milliseconds, comparison, the day
// of the week; and the small utilities of the vector interface.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "qox_conv.h"
#include "zek_date.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{

ZEKField MakeDate(int nYear, int nMonth, int nDay, int nHour, int nMinute,
                  float fSecond, int nTZFlag)
{
    ZEKField sField;
    memset(&sField, 0, sizeof(sField));
    sField.Date.Year = static_cast<int16_t>(nYear);
    sField.Date.Month = static_cast<uint8_t>(nMonth);
    sField.Date.Day = static_cast<uint8_t>(nDay);
    sField.Date.Hour = static_cast<uint8_t>(nHour);
    sField.Date.Minute = static_cast<uint8_t>(nMinute);
    sField.Date.Second = fSecond;
    sField.Date.TZFlag = static_cast<uint8_t>(nTZFlag);
    return sField;
}

/* "Y-M-D h:m:s tz" of the members, seconds to the millisecond. */
std::string Members(const ZEKField &s)
{
    return std::to_string(s.Date.Year) + "-" + std::to_string(s.Date.Month) +
           "-" + std::to_string(s.Date.Day) + " " + std::to_string(s.Date.Hour) +
           ":" + std::to_string(s.Date.Minute) + ":" +
           std::to_string(static_cast<int>(std::lround(s.Date.Second * 1000))) +
           "ms tz" + std::to_string(s.Date.TZFlag);
}

TEST(ZEKDate, ParseFreeForm)
{
    const struct
    {
        const char *pszIn;
        int nResult;
        const char *pszMembers;
    } asCases[] = {
        {"2021-03-04", 1, "2021-3-4 0:0:0ms tz0"},
        {"2021/03/04 12:34:56.5+0530", 1, "2021-3-4 12:34:56500ms tz122"},
        {"04-03-01", 1, "2004-3-1 0:0:0ms tz0"},
        {"75/1/2", 1, "1975-1-2 0:0:0ms tz0"},
        {"12:30:00", 1, "0-0-0 12:30:0ms tz0"},
        {"2021-13-01", 0, nullptr},
        {"2021-02-30", 1, "2021-2-30 0:0:0ms tz0"},
        {"2021-03-04T10:20", 1, "2021-3-4 10:20:0ms tz0"},
        {"2021-03-04Z", 1, "2021-3-4 0:0:0ms tz0"},
        {"+2021-03-04", 0, nullptr},
        {"12:30 -05:00", 0, nullptr},
        {"2021-03-04 10:20:30 +01:10", 1, "2021-3-4 10:20:30000ms tz0"},
        {"2021-03-04 10:20:30Z", 1, "2021-3-4 10:20:30000ms tz100"},
        {"2021-03-04 10:20:30 -0130", 1, "2021-3-4 10:20:30000ms tz94"},
        {"2021-03-04 10:20:30+2", 1, "2021-3-4 10:20:30000ms tz108"},
        {"2021-03-04 10:20:60", 1, "2021-3-4 10:20:60000ms tz0"},
        {"2021-03-04 10:20:61", 0, nullptr},
        {"2021-03-04 24:00", 0, nullptr},
        {"hello", 0, nullptr},
    };
    for (const auto &sCase : asCases)
    {
        ZEKField sField;
        memset(&sField, 0xFF, sizeof(sField));
        EXPECT_EQ(ZEKParseDate(sCase.pszIn, &sField, 0), sCase.nResult)
            << sCase.pszIn;
        if (sCase.pszMembers != nullptr)
        {
            EXPECT_EQ(Members(sField), sCase.pszMembers) << sCase.pszIn;
        }
    }

    ZEKField sField;
    ErrorCollector oErrors;
    EXPECT_EQ(ZEKParseDate("40000-01-01", &sField, 0), 0);
    EXPECT_TRUE(oErrors.has("Years < -32768 or > 32767 are not supported"));
}

TEST(ZEKDate, ParseXMLDateTime)
{
    const struct
    {
        const char *pszIn;
        int nResult;
        const char *pszMembers;
    } asCases[] = {
        {"2021-03-04T05:06:07Z", 1, "2021-3-4 5:6:7000ms tz100"},
        {"2021-03-04T05:06:07.250-02:30", 1, "2021-3-4 5:6:7250ms tz90"},
        {"2021-03-04T05:06:07.5+05:45", 1, "2021-3-4 5:6:7500ms tz123"},
        {"2021-03-04T05:06:07", 1, "2021-3-4 5:6:7000ms tz0"},
        {"2021-03-04T05:06:07+01", 1, "2021-3-4 5:6:7000ms tz0"},
        {"2021-03-04", 1, "2021-3-4 0:0:0ms tz0"},
        {"2021-03", 1, "2021-3-1 0:0:0ms tz0"},
        {"2021-13-45", 1, "2021-13-45 0:0:0ms tz0"},
        {"2021", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const auto &sCase : asCases)
    {
        ZEKField sField;
        memset(&sField, 0xFF, sizeof(sField));
        EXPECT_EQ(ZEKParseXMLDateTime(sCase.pszIn, &sField), sCase.nResult)
            << sCase.pszIn;
        if (sCase.pszMembers != nullptr)
        {
            EXPECT_EQ(Members(sField), sCase.pszMembers) << sCase.pszIn;
            EXPECT_EQ(sField.Date.Reserved, 0);
        }
    }
}

TEST(ZEKDate, XMLAndRFC822Text)
{
    auto xml = [](const ZEKField &sField, bool bMs = false)
    {
        char *psz = ZEKGetXMLDateTime(&sField, bMs);
        std::string os = psz;
        VUQFree(psz);
        return os;
    };
    EXPECT_EQ(xml(MakeDate(2021, 3, 4, 5, 6, 7.0f, 100)), "2021-03-04T05:06:07Z");
    EXPECT_EQ(xml(MakeDate(2021, 3, 4, 5, 6, 7.25f, 100)),
              "2021-03-04T05:06:07.250Z");
    EXPECT_EQ(xml(MakeDate(2021, 3, 4, 5, 6, 7.0f, 0)), "2021-03-04T05:06:07");
    EXPECT_EQ(xml(MakeDate(2021, 3, 4, 5, 6, 7.0f, 1)), "2021-03-04T05:06:07");
    EXPECT_EQ(xml(MakeDate(2021, 3, 4, 5, 6, 7.0f, 98)),
              "2021-03-04T05:06:07-00:30");
    EXPECT_EQ(xml(MakeDate(2021, 3, 4, 5, 6, 7.0f, 122)),
              "2021-03-04T05:06:07+05:30");
    EXPECT_EQ(xml(MakeDate(2021, 3, 4, 5, 6, 7.0004f, 0)), "2021-03-04T05:06:07");
    EXPECT_EQ(xml(MakeDate(2021, 3, 4, 5, 6, 7.0f, 0), true),
              "2021-03-04T05:06:07.000");
    EXPECT_EQ(xml(MakeDate(-5, 1, 2, 0, 0, 0.0f, 0)), "-005-01-02T00:00:00");
    EXPECT_EQ(xml(MakeDate(2021, 3, 4, 5, 6,
                           std::numeric_limits<float>::quiet_NaN(), 0)),
              "2021-03-04T05:06:00");
    char *pszDefault = ZEKGetXMLDateTime(&static_cast<const ZEKField &>(
        MakeDate(2021, 3, 4, 5, 6, 7.5f, 0)));
    EXPECT_STREQ(pszDefault, "2021-03-04T05:06:07.500");
    VUQFree(pszDefault);

    /* Writing then parsing gives the same members. */
    const ZEKField asFields[] = {MakeDate(2021, 3, 4, 5, 6, 7.25f, 100),
                                 MakeDate(1999, 12, 31, 23, 59, 59.5f, 90),
                                 MakeDate(2000, 1, 1, 0, 0, 0.0f, 0)};
    for (const ZEKField &sField : asFields)
    {
        ZEKField sBack;
        ASSERT_EQ(ZEKParseXMLDateTime(xml(sField).c_str(), &sBack), 1);
        EXPECT_EQ(Members(sBack), Members(sField));
    }

    auto rfc = [](const ZEKField &sField)
    {
        char *psz = ZEKGetRFC822DateTime(&sField);
        std::string os = psz;
        VUQFree(psz);
        return os;
    };
    EXPECT_EQ(rfc(MakeDate(2021, 3, 4, 5, 6, 7.0f, 104)),
              "Thu, 04 Mar 2021 05:06:07 +0100");
    EXPECT_EQ(rfc(MakeDate(2021, 3, 4, 5, 6, 7.9f, 100)),
              "Thu, 04 Mar 2021 05:06:07 GMT");
    EXPECT_EQ(rfc(MakeDate(2021, 3, 4, 5, 6, 7.0f, 0)),
              "Thu, 04 Mar 2021 05:06:07 GMT");
    EXPECT_EQ(rfc(MakeDate(2021, 3, 4, 5, 6, 7.0f, 80)),
              "Thu, 04 Mar 2021 05:06:07 -0500");
    EXPECT_EQ(rfc(MakeDate(2021, 3, 4, 5, 6, 7.0f, 1)),
              "Thu, 04 Mar 2021 05:06:07 -0000");
    EXPECT_EQ(rfc(MakeDate(2021, 13, 4, 5, 6, 7.0f, 100)).substr(8, 3), "Jan");

    ZEKField sParsed;
    ASSERT_EQ(ZEKParseRFC822DateTime("Thu, 04 Mar 2021 05:06:07 +0100", &sParsed),
              1);
    EXPECT_EQ(Members(sParsed), "2021-3-4 5:6:7000ms tz104");
    ASSERT_EQ(ZEKParseRFC822DateTime("4 Mar 2021 05:06 GMT", &sParsed), 1);
    EXPECT_EQ(Members(sParsed), "2021-3-4 5:6:0ms tz100");
    EXPECT_EQ(ZEKParseRFC822DateTime("not a date", &sParsed), 0);
}

TEST(ZEKDate, DayOfWeekAndComparison)
{
    EXPECT_EQ(ZEKGetDayOfWeek(1, 1, 2000), 5);
    EXPECT_EQ(ZEKGetDayOfWeek(4, 3, 2021), 3);
    EXPECT_EQ(ZEKGetDayOfWeek(29, 2, 2024), 3);
    EXPECT_EQ(ZEKGetDayOfWeek(15, 10, 1582), 4);
    /* Years before 1 still name a day. */
    const int nDay = ZEKGetDayOfWeek(1, 1, -1);
    EXPECT_GE(nDay, 0);
    EXPECT_LE(nDay, 6);

    const ZEKField sA = MakeDate(2021, 3, 4, 5, 6, 7.0f, 100);
    const ZEKField sB = MakeDate(2021, 3, 4, 5, 6, 7.5f, 0);
    const ZEKField sC = MakeDate(2020, 12, 31, 23, 59, 59.0f, 0);
    EXPECT_EQ(ZEKCompareDateTimeFields(sA, sB), -1);
    EXPECT_EQ(ZEKCompareDateTimeFields(sB, sA), 1);
    EXPECT_EQ(ZEKCompareDateTimeFields(sC, sA), -1);
    EXPECT_EQ(ZEKCompareDateTimeFields(sA, MakeDate(2021, 3, 4, 5, 6, 7.0f, 80)),
              0);
    const ZEKField sNaN = MakeDate(2021, 3, 4, 5, 6,
                                   std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_EQ(ZEKCompareDateTimeFields(sA, sNaN), 0);
}

TEST(ZEKVectorUtilities, PermutationEscapingAndAllocation)
{
    const int anGood[] = {2, 0, 1};
    EXPECT_EQ(ZEKCheckPermutation(anGood, 3), ZEKERR_NONE);
    {
        ErrorCollector oErrors;
        const int anTwice[] = {0, 0};
        EXPECT_EQ(ZEKCheckPermutation(anTwice, 2), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.has("Array is not a permutation of [0,1]"));
        const int anOut[] = {0, 5};
        EXPECT_EQ(ZEKCheckPermutation(anOut, 2), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.has("Bad value for element 1"));
    }

    char *psz = ZEKGetXML_UTF8_EscapedString("a<b & \"c\" \xC3\xA9");
    EXPECT_STREQ(psz, "a&lt;b &amp; &quot;c&quot; \xC3\xA9");
    VUQFree(psz);
    {
        ErrorCollector oErrors;
        psz = ZEKGetXML_UTF8_EscapedString("caf\xE9 <");
        EXPECT_STREQ(psz, "caf? &lt;");
        VUQFree(psz);
        psz = ZEKGetXML_UTF8_EscapedString("na\xEFve");
        EXPECT_STREQ(psz, "na?ve");
        VUQFree(psz);
        int nWarnings = 0;
        for (const auto &sErr : oErrors.aoErrors)
            if (sErr.type == QE_Warning)
                nWarnings++;
        EXPECT_LE(nWarnings, 1);
    }
    QOXSetConfigOption("ZEK_FORCE_ASCII", "NO");
    psz = ZEKGetXML_UTF8_EscapedString("caf\xE9");
    QOXSetConfigOption("ZEK_FORCE_ASCII", nullptr);
    EXPECT_STREQ(psz, "caf\xE9");
    VUQFree(psz);

    void *p = ZEKMalloc(16);
    ASSERT_NE(p, nullptr);
    p = ZEKRealloc(p, 32);
    ASSERT_NE(p, nullptr);
    ZEKFree(p);
    int *pn = static_cast<int *>(ZEKCalloc(4, sizeof(int)));
    ASSERT_NE(pn, nullptr);
    EXPECT_EQ(pn[3], 0);
    ZEKFree(pn);
    ZEKFree(nullptr);
}

}  // namespace
