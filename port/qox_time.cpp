/*
 * qox_time.cpp: RFC 822 date-time parsing and calendar arithmetic.
 */
#include "qox_time.h"

#include "qox_error.h"
#include "qox_string.h"

#include <cinttypes>

namespace
{

constexpr int64_t kSecondsPerDay = 86400;
// 10000 years of 366 days either way of 1970.
constexpr int64_t kMaxUnixTime = INT64_C(10000) * 366 * kSecondsPerDay;

constexpr int kDaysInMonth[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

inline bool QOXTimeIsLeap(int64_t nYear)
{
    return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
}

// Division rounding towards minus infinity, so that years before 1 count
// their leap days like any other year.
inline int64_t QOXTimeFloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Leap years from year 1 to nYear included (negative before year 1).
inline int64_t QOXTimeLeapsThroughEndOf(int64_t nYear)
{
    return QOXTimeFloorDiv(nYear, 4) - QOXTimeFloorDiv(nYear, 100) +
           QOXTimeFloorDiv(nYear, 400);
}

void QOXTimeReportInvalid(int64_t unixTime, struct tm *pRet)
{
    QOXError(QE_Failure, QOXE_Unsupported, "Invalid unixTime = %" PRId64,
             unixTime);
    memset(pRet, 0, sizeof(*pRet));
}

constexpr const char *const kRFC822Months[] = {"Jan", "Feb", "Mar", "Apr",
                                               "May", "Jun", "Jul", "Aug",
                                               "Sep", "Oct", "Nov", "Dec"};
constexpr const char *const kRFC822WeekDays[] = {"Mon", "Tue", "Wed", "Thu",
                                                 "Fri", "Sat", "Sun"};

struct QOXRFC822Zone
{
    const char *pszName;
    int nHours;
};

constexpr QOXRFC822Zone kRFC822Zones[] = {
    {"GMT", 0},  {"UT", 0},   {"Z", 0},    {"EST", -5}, {"EDT", -4},
    {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8},
    {"PDT", -7}};

inline bool QOXRFC822StartsWithDigit(const char *pszToken)
{
    return *pszToken >= '0' && *pszToken <= '9';
}

// The parse itself; the caller owns and frees the token list.
int QOXParseRFC822Tokens(char **papszTokens, int *pnYear, int *pnMonth,
                         int *pnDay, int *pnHour, int *pnMinute,
                         int *pnSecond, int *pnTZFlag, int *pnWeekDay)
{
    if (QSLCount(papszTokens) < 5)
        return 0;

    char **papszIter = papszTokens;

    if (pnWeekDay)
        *pnWeekDay = 0;
    if (!QOXRFC822StartsWithDigit(*papszIter))
    {
        for (int i = 0; i < 7; ++i)
        {
            if (EQUAL(*papszIter, kRFC822WeekDays[i]))
            {
                if (pnWeekDay)
                    *pnWeekDay = i + 1;
                break;
            }
        }
        ++papszIter;
    }

    const int nDay = atoi(*papszIter);
    if (nDay <= 0 || nDay > 31)
        return 0;
    if (pnDay)
        *pnDay = nDay;
    ++papszIter;

    int nMonth = 0;
    for (int i = 0; i < 12; ++i)
    {
        if (EQUAL(*papszIter, kRFC822Months[i]))
        {
            nMonth = i + 1;
            break;
        }
    }
    if (nMonth == 0)
        return 0;
    if (pnMonth)
        *pnMonth = nMonth;
    ++papszIter;

    int nYear = atoi(*papszIter);
    if (nYear >= 30 && nYear <= 99)
        nYear += 1900;
    else if (nYear >= 0 && nYear < 30)
        nYear += 2000;
    if (pnYear)
        *pnYear = nYear;
    ++papszIter;

    const int nHour = atoi(*papszIter);
    if (nHour < 0 || nHour > 23)
        return 0;
    if (pnHour)
        *pnHour = nHour;
    ++papszIter;

    if (*papszIter == nullptr)
        return 0;
    const int nMinute = atoi(*papszIter);
    if (nMinute < 0 || nMinute > 59)
        return 0;
    if (pnMinute)
        *pnMinute = nMinute;
    ++papszIter;

    if (*papszIter != nullptr && QOXRFC822StartsWithDigit(*papszIter))
    {
        const int nSecond = atoi(*papszIter);
        if (nSecond < 0 || nSecond > 60)
            return 0;
        if (pnSecond)
            *pnSecond = nSecond;
        ++papszIter;
    }
    else if (pnSecond)
    {
        *pnSecond = -1;
    }

    int nTZ = 0;
    if (*papszIter != nullptr)
    {
        const char *pszZone = *papszIter;
        if (strlen(pszZone) == 5 && (pszZone[0] == '+' || pszZone[0] == '-'))
        {
            const char szHours[3] = {pszZone[1], pszZone[2], '\0'};
            const char szMinutes[3] = {pszZone[3], pszZone[4], '\0'};
            const int nTZHours = atoi(szHours);
            const int nTZMinutes = atoi(szMinutes);
            if (nTZHours < 0 || nTZHours > 14)
                return 0;
            const int nQuarters = (nTZHours * 60 + nTZMinutes) / 15;
            nTZ = pszZone[0] == '+' ? 100 + nQuarters : 100 - nQuarters;
        }
        else
        {
            bool bFound = false;
            for (const auto &sZone : kRFC822Zones)
            {
                if (EQUAL(pszZone, sZone.pszName))
                {
                    nTZ = 100 + 4 * sZone.nHours;
                    bFound = true;
                    break;
                }
            }
            if (!bFound)
                return 0;
        }
    }
    if (pnTZFlag)
        *pnTZFlag = nTZ;

    return 1;
}

}  // namespace

int QOXParseRFC822DateTime(const char *pszRFC822DateTime, int *pnYear,
                           int *pnMonth, int *pnDay, int *pnHour,
                           int *pnMinute, int *pnSecond, int *pnTZFlag,
                           int *pnWeekDay)
{
    if (pszRFC822DateTime == nullptr)
        return 0;
    char **papszTokens =
        QSLTokenizeStringComplex(pszRFC822DateTime, " ,:", TRUE, FALSE);
    const int nRet =
        QOXParseRFC822Tokens(papszTokens, pnYear, pnMonth, pnDay, pnHour,
                             pnMinute, pnSecond, pnTZFlag, pnWeekDay);
    QSLDestroy(papszTokens);
    return nRet;
}

struct tm *QOXUnixTimeToYMDHMS(int64_t unixTime, struct tm *pRet)
{
    if (pRet == nullptr)
        return nullptr;
    if (unixTime > kMaxUnixTime || unixTime < -kMaxUnixTime)
    {
        QOXTimeReportInvalid(unixTime, pRet);
        return pRet;
    }

    int64_t nDays = QOXTimeFloorDiv(unixTime, kSecondsPerDay);
    const int64_t nRem = unixTime - nDays * kSecondsPerDay;

    pRet->tm_hour = static_cast<int>(nRem / 3600);
    pRet->tm_min = static_cast<int>((nRem % 3600) / 60);
    pRet->tm_sec = static_cast<int>(nRem % 60);

    // 1970-01-01 was a Thursday.
    int nWeekDay = static_cast<int>((nDays + 4) % 7);
    if (nWeekDay < 0)
        nWeekDay += 7;
    pRet->tm_wday = nWeekDay;

    int64_t nYear = 1970;
    int nRounds = 0;
    while (nDays < 0 || nDays >= (QOXTimeIsLeap(nYear) ? 366 : 365))
    {
        if (++nRounds > 1000)
        {
            QOXTimeReportInvalid(unixTime, pRet);
            return pRet;
        }
        const int64_t nGuessYear =
            nYear + nDays / 365 - (nDays < 0 ? 1 : 0);
        nDays -= (nGuessYear - nYear) * 365 +
                 QOXTimeLeapsThroughEndOf(nGuessYear - 1) -
                 QOXTimeLeapsThroughEndOf(nYear - 1);
        nYear = nGuessYear;
    }

    pRet->tm_year = static_cast<int>(nYear - 1900);
    pRet->tm_yday = static_cast<int>(nDays);

    const int *panMonthDays = kDaysInMonth[QOXTimeIsLeap(nYear) ? 1 : 0];
    int nMonth = 0;
    while (nDays >= panMonthDays[nMonth])
    {
        nDays -= panMonthDays[nMonth];
        ++nMonth;
    }
    pRet->tm_mon = nMonth;
    pRet->tm_mday = static_cast<int>(nDays + 1);
    pRet->tm_isdst = 0;

    return pRet;
}

int64_t QOXYMDHMSToUnixTime(const struct tm *brokendowntime)
{
    if (brokendowntime == nullptr || brokendowntime->tm_mon < 0 ||
        brokendowntime->tm_mon > 11)
        return -1;

    const int64_t nYear = static_cast<int64_t>(brokendowntime->tm_year) + 1900;
    const int *panMonthDays = kDaysInMonth[QOXTimeIsLeap(nYear) ? 1 : 0];

    int64_t nDays = brokendowntime->tm_mday - 1;
    for (int i = 0; i < brokendowntime->tm_mon; ++i)
        nDays += panMonthDays[i];
    // 26027 = 365 * 70 + the leap days of years 1 to 1969 (477): makes
    // 1970-01-01 day 0.
    nDays += 365 * static_cast<int64_t>(brokendowntime->tm_year) +
             QOXTimeLeapsThroughEndOf(nYear - 1) - 26027;

    return nDays * kSecondsPerDay + brokendowntime->tm_hour * INT64_C(3600) +
           brokendowntime->tm_min * INT64_C(60) + brokendowntime->tm_sec;
}
