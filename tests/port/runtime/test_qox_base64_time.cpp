// Base64 and the date-time conversions: encoding and calendar arithmetic
// against Python's base64 and datetime, the tolerant decoder, the RFC 822
// parser and the out-of-range report.
#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_time.h"

#include "test_qox_python_oracle.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{

std::string Encode(const std::string &osData)
{
    char *pszEncoded = QOXBase64Encode(
        static_cast<int>(osData.size()),
        reinterpret_cast<const unsigned char *>(osData.data()));
    std::string osRet(pszEncoded);
    VUQFree(pszEncoded);
    return osRet;
}

std::string DecodeInPlace(const std::string &osText)
{
    std::vector<unsigned char> abyBuf(osText.begin(), osText.end());
    abyBuf.push_back(0);
    const int nLen = QOXBase64DecodeInPlace(abyBuf.data());
    return std::string(reinterpret_cast<const char *>(abyBuf.data()),
                       static_cast<size_t>(nLen));
}

TEST(QOXBase64, EncodingAgreesWithPythonAndDecodesBack)
{
    // Every padding case (lengths modulo 3), the empty input, and inputs
    // long enough that a line-wrapping encoder would break them.
    const size_t anLengths[] = {0, 1, 2, 3, 4, 5, 6, 57, 58, 100, 1000, 4099};
    std::string osScript = std::string("import base64\n") +
                           ORACLE_PY_TEST_BYTES + "for n in [";
    for (size_t nLen : anLengths)
        osScript += std::to_string(nLen) + ",";
    osScript += "]:\n"
                "    print(base64.b64encode(test_bytes(n)).decode())\n";
    std::vector<std::string> aosLines;
    if (!RunPythonOracle(osScript, aosLines))
        GTEST_SKIP() << "python3 with base64 is not available";
    ASSERT_EQ(aosLines.size(), std::size(anLengths));

    for (size_t i = 0; i < std::size(anLengths); ++i)
    {
        const std::string osData = OracleTestBytes(anLengths[i]);
        EXPECT_EQ(Encode(osData), aosLines[i]) << "length " << anLengths[i];
        EXPECT_EQ(DecodeInPlace(aosLines[i]), osData)
            << "length " << anLengths[i];
    }
}

TEST(QOXBase64, KnownTextsAndTolerantDecoding)
{
    EXPECT_EQ(Encode("abc"), "YWJj");
    EXPECT_EQ(Encode("ab"), "YWI=");
    EXPECT_EQ(Encode("a"), "YQ==");
    EXPECT_EQ(Encode(""), "");

    struct Case
    {
        const char *pszText;
        std::string osExpected;
    };
    const Case asCases[] = {
        {"YW Jj\n", "abc"},           // blanks and line breaks are dropped
        {"YQ==", "a"},                // padding ends the group
        {"YWI=", "ab"},
        {"!!!", ""},                  // nothing of the alphabet
        {"", ""},
        {"Y\r\nW\tJ*j", "abc"},       // foreign characters anywhere
        {"YWJjZA==\n", "abcd"},
        // A short group is completed with zero bits; the output never
        // grows longer than the text was.
        {"YW", "a`"},
        {"Y", "`"},
    };
    for (const Case &sCase : asCases)
        EXPECT_EQ(DecodeInPlace(sCase.pszText), sCase.osExpected)
            << "'" << sCase.pszText << "'";

    EXPECT_EQ(QOXBase64DecodeInPlace(nullptr), 0);
}

struct RFC822Result
{
    int nRet, nYear, nMonth, nDay, nHour, nMinute, nSecond, nTZ, nWeekDay;
};

RFC822Result ParseRFC822(const char *pszText)
{
    RFC822Result s{};
    s.nYear = s.nMonth = s.nDay = s.nHour = s.nMinute = s.nSecond = s.nTZ =
        s.nWeekDay = -99;
    s.nRet = QOXParseRFC822DateTime(pszText, &s.nYear, &s.nMonth, &s.nDay,
                                    &s.nHour, &s.nMinute, &s.nSecond, &s.nTZ,
                                    &s.nWeekDay);
    return s;
}

TEST(QOXTime, ParseRFC822DateTime)
{
    struct Case
    {
        const char *pszText;
        RFC822Result sExpected;
    };
    const Case asCases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", {1, 1994, 11, 6, 8, 49, 37, 100, 7}},
        {"06 Nov 94 08:49 EST", {1, 1994, 11, 6, 8, 49, -1, 80, 0}},
        {"Thu, 01 Jan 2015 00:00:00 +0130", {1, 2015, 1, 1, 0, 0, 0, 106, 4}},
        {"Thu, 01 Jan 2015 00:00:00 -0500", {1, 2015, 1, 1, 0, 0, 0, 80, 4}},
        {"mon, 1 jan 29 10:00:60", {1, 2029, 1, 1, 10, 0, 60, 0, 1}},
        {"1 Feb 30 10:00 pdt", {1, 1930, 2, 1, 10, 0, -1, 72, 0}},
        {"Xyz, 1 Feb 2001 10:00 Z", {1, 2001, 2, 1, 10, 0, -1, 100, 0}},
        {"1 Feb 2001 23:59 UT extra", {1, 2001, 2, 1, 23, 59, -1, 100, 0}},
        // Failures keep what was written before the faulty field.
        {"01 Foo 2015 00:00:00", {0, -99, -99, 1, -99, -99, -99, -99, 0}},
        {"32 Jan 2015 00:00", {0, -99, -99, -99, -99, -99, -99, -99, 0}},
        {"01 Jan 2015 00:00:00 XYZ", {0, 2015, 1, 1, 0, 0, 0, -99, 0}},
        {"01 Jan 2015 24:00", {0, 2015, 1, 1, -99, -99, -99, -99, 0}},
        {"01 Jan 2015 10:60", {0, 2015, 1, 1, 10, -99, -99, -99, 0}},
        {"01 Jan 2015 10:00:61", {0, 2015, 1, 1, 10, 0, -99, -99, 0}},
        {"01 Jan 2015 10:00 +1500", {0, 2015, 1, 1, 10, 0, -1, -99, 0}},
        {"Sun, 06 Nov 1994 08", {0, 1994, 11, 6, 8, -99, -99, -99, 7}},
        {"06 Nov 1994", {0, -99, -99, -99, -99, -99, -99, -99, -99}},
    };
    for (const Case &sCase : asCases)
    {
        const RFC822Result s = ParseRFC822(sCase.pszText);
        const RFC822Result &e = sCase.sExpected;
        EXPECT_EQ(s.nRet, e.nRet) << sCase.pszText;
        EXPECT_EQ(s.nYear, e.nYear) << sCase.pszText;
        EXPECT_EQ(s.nMonth, e.nMonth) << sCase.pszText;
        EXPECT_EQ(s.nDay, e.nDay) << sCase.pszText;
        EXPECT_EQ(s.nHour, e.nHour) << sCase.pszText;
        EXPECT_EQ(s.nMinute, e.nMinute) << sCase.pszText;
        EXPECT_EQ(s.nSecond, e.nSecond) << sCase.pszText;
        EXPECT_EQ(s.nTZ, e.nTZ) << sCase.pszText;
        EXPECT_EQ(s.nWeekDay, e.nWeekDay) << sCase.pszText;
    }

    // Every output may be null.
    EXPECT_EQ(QOXParseRFC822DateTime("Sun, 06 Nov 1994 08:49:37 GMT", nullptr,
                                     nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr),
              1);
}

std::string FormatTm(const struct tm &s)
{
    char szBuf[128];
    snprintf(szBuf, sizeof(szBuf), "%d %d %d %d %d %d %d %d %d",
             s.tm_year + 1900, s.tm_mon + 1, s.tm_mday, s.tm_hour, s.tm_min,
             s.tm_sec, s.tm_wday, s.tm_yday, s.tm_isdst);
    return szBuf;
}

TEST(QOXTime, UnixTimeConversionsAgreeWithPythonDatetime)
{
    // Fixed points (epoch, the second before, a leap day of a year divisible
    // by 400, the last second of a day, the end of 1900 which was no leap
    // year, the limits of Python's calendar) and random times across years
    // 1 to 9999.
    std::vector<int64_t> anTimes = {0,
                                    -1,
                                    86399,
                                    86400,
                                    -86400,
                                    -86401,
                                    951782400,
                                    951868800,
                                    -2203891200,
                                    -2208988801,
                                    1709164800,
                                    4107542399,
                                    INT64_C(-62135596800),
                                    INT64_C(253402300799)};
    std::mt19937_64 oRandom(20240229);
    std::uniform_int_distribution<int64_t> oDist(INT64_C(-62135596800),
                                                 INT64_C(253402300799));
    for (int i = 0; i < 300; ++i)
        anTimes.push_back(oDist(oRandom));

    std::string osScript = "import datetime\n"
                           "epoch = datetime.datetime(1970, 1, 1)\n"
                           "for t in [";
    for (int64_t nTime : anTimes)
        osScript += std::to_string(nTime) + ",";
    osScript += "]:\n"
                "    d = epoch + datetime.timedelta(seconds=t)\n"
                "    print(d.year, d.month, d.day, d.hour, d.minute, "
                "d.second, (d.weekday() + 1) % 7, "
                "d.timetuple().tm_yday - 1, 0)\n";
    std::vector<std::string> aosLines;
    if (!RunPythonOracle(osScript, aosLines))
        GTEST_SKIP() << "python3 with datetime is not available";
    ASSERT_EQ(aosLines.size(), anTimes.size());

    for (size_t i = 0; i < anTimes.size(); ++i)
    {
        struct tm sTm;
        memset(&sTm, 0x5A, sizeof(sTm));
        ASSERT_EQ(QOXUnixTimeToYMDHMS(anTimes[i], &sTm), &sTm);
        EXPECT_EQ(FormatTm(sTm), aosLines[i]) << "time " << anTimes[i];
        EXPECT_EQ(QOXYMDHMSToUnixTime(&sTm), anTimes[i]);
    }
}

TEST(QOXTime, UnixTimeConversionsOverTheWholeRange)
{
    // Beyond Python's years 1 to 9999 the two conversions must still be
    // inverse to each other, and days must follow one another.
    const int64_t nMax = INT64_C(316224000000);
    std::mt19937_64 oRandom(42);
    std::uniform_int_distribution<int64_t> oDist(-nMax, nMax);
    std::vector<int64_t> anTimes = {-nMax, nMax, -nMax + 1, nMax - 1,
                                    INT64_C(-62135596801),
                                    INT64_C(-62167219200)};
    for (int i = 0; i < 2000; ++i)
        anTimes.push_back(oDist(oRandom));
    for (int64_t nTime : anTimes)
    {
        struct tm sTm;
        QOXUnixTimeToYMDHMS(nTime, &sTm);
        ASSERT_EQ(QOXYMDHMSToUnixTime(&sTm), nTime) << FormatTm(sTm);
        struct tm sNext;
        QOXUnixTimeToYMDHMS(nTime + 86400 > nMax ? nTime : nTime + 86400,
                            &sNext);
        EXPECT_EQ((sTm.tm_wday + (nTime + 86400 > nMax ? 0 : 1)) % 7,
                  sNext.tm_wday);
    }

    // Year 0 is a leap year of the proleptic calendar: 0000-02-29 exists
    // and 0000-12-31 is followed by 0001-01-01.
    struct tm sTm = {};
    sTm.tm_year = -1900;
    sTm.tm_mon = 11;
    sTm.tm_mday = 31;
    const int64_t nLastDayOfYear0 = QOXYMDHMSToUnixTime(&sTm);
    EXPECT_EQ(nLastDayOfYear0 + 86400, INT64_C(-62135596800));
    QOXUnixTimeToYMDHMS(nLastDayOfYear0, &sTm);
    EXPECT_EQ(sTm.tm_yday, 365);
}

TEST(QOXTime, YMDHMSToUnixTimeFieldsAndBadMonth)
{
    struct tm sTm = {};
    sTm.tm_year = 100;
    sTm.tm_mon = 2;
    sTm.tm_mday = 1;
    EXPECT_EQ(QOXYMDHMSToUnixTime(&sTm), 951868800);

    // Day of week and day of year are ignored; other fields are not
    // range-tested.
    sTm.tm_wday = 5;
    sTm.tm_yday = 300;
    sTm.tm_hour = 25;
    EXPECT_EQ(QOXYMDHMSToUnixTime(&sTm), 951868800 + 25 * 3600);

    for (int nMonth : {12, -1})
    {
        sTm.tm_mon = nMonth;
        EXPECT_EQ(QOXYMDHMSToUnixTime(&sTm), -1);
    }
}

TEST(QOXTime, OutOfRangeUnixTimeIsReported)
{
    for (int64_t nTime : {INT64_C(316224000001), INT64_C(-316224000001),
                          INT64_MAX, INT64_MIN})
    {
        struct tm sTm;
        memset(&sTm, 0x5A, sizeof(sTm));
        QOXErrorReset();
        QOXPushErrorHandler(QOXQuietErrorHandler);
        EXPECT_EQ(QOXUnixTimeToYMDHMS(nTime, &sTm), &sTm);
        QOXPopErrorHandler();
        EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
        EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
        EXPECT_EQ(std::string(QOXGetLastErrorMsg()),
                  "Invalid unixTime = " + std::to_string(nTime));
        const struct tm sZero = {};
        EXPECT_EQ(memcmp(&sTm, &sZero, sizeof(sTm)), 0);
    }
}

}  // namespace
