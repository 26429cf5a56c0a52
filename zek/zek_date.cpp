/*
 * zek_date.cpp: ISO 8601 and RFC 822 date-time text for the date view of
 * field values, their comparison and the day of the week; also the XML
 * escaping with its UTF-8 guard, the allocation wrappers of the vector
 * interface and the general command-line processor of the vector utilities.
 */
#include "zek_date.h"
#include "zek_api.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_time.h"
#include "voxa.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

/* Numbers read by ZEKScanFormat. */
struct ZEKScanValues
{
    int anInts[8] = {};
    int nInts = 0;
    double dfReal = 0.0;
    char chChar = '\0';
};

/* A locale-independent subset of sscanf for the date-time patterns: "%Nd"
 * (at most N characters, sign included), "%f", "%c" and literal
 * characters. Returns the number of conversions made before the first
 * mismatch, as sscanf does. */
int ZEKScanFormat(const char *pszInput, const char *pszFormat,
                  ZEKScanValues &sValues)
{
    int nItems = 0;
    const char *p = pszInput;
    for (const char *f = pszFormat; *f != '\0'; ++f)
    {
        if (*f != '%')
        {
            if (*p != *f)
                return nItems;
            ++p;
            continue;
        }
        ++f;
        int nWidth = 0;
        while (*f >= '0' && *f <= '9')
            nWidth = nWidth * 10 + (*f++ - '0');
        if (*f == 'd')
        {
            while (isspace(static_cast<unsigned char>(*p)))
                ++p;
            if (nWidth == 0)
                nWidth = 32;
            int nChars = 0;
            bool bNegative = false;
            if (*p == '+' || *p == '-')
            {
                bNegative = *p == '-';
                ++p;
                ++nChars;
            }
            long nValue = 0;
            int nDigits = 0;
            while (nChars < nWidth && *p >= '0' && *p <= '9')
            {
                nValue = nValue * 10 + (*p - '0');
                ++p;
                ++nChars;
                ++nDigits;
            }
            if (nDigits == 0)
                return nItems;
            sValues.anInts[sValues.nInts++] =
                static_cast<int>(bNegative ? -nValue : nValue);
        }
        else if (*f == 'f')
        {
            while (isspace(static_cast<unsigned char>(*p)))
                ++p;
            char *pszEnd = nullptr;
            const double dfValue = QOXStrtod(p, &pszEnd);
            if (pszEnd == p)
                return nItems;
            sValues.dfReal = dfValue;
            p = pszEnd;
        }
        else if (*f == 'c')
        {
            if (*p == '\0')
                return nItems;
            sValues.chChar = *p++;
        }
        else
        {
            return nItems;
        }
        ++nItems;
    }
    return nItems;
}

const char *const apszDayOfWeek[] = {"Mon", "Tue", "Wed", "Thu",
                                     "Fri", "Sat", "Sun"};
const char *const apszMonthStr[] = {"Jan", "Feb", "Mar", "Apr",
                                    "May", "Jun", "Jul", "Aug",
                                    "Sep", "Oct", "Nov", "Dec"};

/* The non-UTF-8 warning is given once per process. */
std::atomic<bool> gbForceASCIIWarningGiven{false};

void ZEKSetDateMembers(ZEKField *psField, int nYear, int nMonth, int nDay,
                       int nHour, int nMinute, float fSecond, int nTZFlag)
{
    psField->Date.Year = static_cast<int16_t>(nYear);
    psField->Date.Month = static_cast<uint8_t>(nMonth);
    psField->Date.Day = static_cast<uint8_t>(nDay);
    psField->Date.Hour = static_cast<uint8_t>(nHour);
    psField->Date.Minute = static_cast<uint8_t>(nMinute);
    psField->Date.Second = fSecond;
    psField->Date.TZFlag = static_cast<uint8_t>(nTZFlag);
    psField->Date.Reserved = 0;
}

/* Whole seconds of a stored second. The XML reader keeps what it read, so
 * the second may be negative, huge or infinite: converting such a float
 * straight to an integer type is undefined, so whatever no 64-bit integer
 * holds counts as 0, like NaN. */
int64_t ZEKWholeSeconds(float fSecond)
{
    if (!(std::fabs(fSecond) < 9.0e18f))
        return 0;
    return static_cast<int64_t>(fSecond);
}

}  // namespace

/* ======================================================================== */
/*      Parsing                                                             */
/* ======================================================================== */

int ZEKParseXMLDateTime(const char *pszXMLDateTime, ZEKField *psField)
{
    ZEKSetDateMembers(psField, 0, 0, 0, 0, 0, 0.0f, 0);
    if (pszXMLDateTime == nullptr)
        return FALSE;

    ZEKScanValues sValues;
    if (ZEKScanFormat(pszXMLDateTime, "%04d-%02d-%02dT%02d:%02d:%f%c",
                      sValues) == 7 &&
        sValues.chChar == 'Z')
    {
        ZEKSetDateMembers(psField, sValues.anInts[0], sValues.anInts[1],
                          sValues.anInts[2], sValues.anInts[3],
                          sValues.anInts[4],
                          static_cast<float>(sValues.dfReal), 100);
        return TRUE;
    }

    sValues = ZEKScanValues();
    if (ZEKScanFormat(pszXMLDateTime, "%04d-%02d-%02dT%02d:%02d:%f%c%02d:%02d",
                      sValues) == 9 &&
        (sValues.chChar == '+' || sValues.chChar == '-'))
    {
        const int nOffset =
            (sValues.anInts[5] * 60 + sValues.anInts[6]) / 15;
        ZEKSetDateMembers(psField, sValues.anInts[0], sValues.anInts[1],
                          sValues.anInts[2], sValues.anInts[3],
                          sValues.anInts[4],
                          static_cast<float>(sValues.dfReal),
                          sValues.chChar == '+' ? 100 + nOffset
                                                : 100 - nOffset);
        return TRUE;
    }

    sValues = ZEKScanValues();
    if (ZEKScanFormat(pszXMLDateTime, "%04d-%02d-%02dT%02d:%02d:%f",
                      sValues) == 6)
    {
        ZEKSetDateMembers(psField, sValues.anInts[0], sValues.anInts[1],
                          sValues.anInts[2], sValues.anInts[3],
                          sValues.anInts[4],
                          static_cast<float>(sValues.dfReal), 0);
        return TRUE;
    }

    sValues = ZEKScanValues();
    if (ZEKScanFormat(pszXMLDateTime, "%04d-%02d-%02d", sValues) == 3)
    {
        ZEKSetDateMembers(psField, sValues.anInts[0], sValues.anInts[1],
                          sValues.anInts[2], 0, 0, 0.0f, 0);
        return TRUE;
    }

    sValues = ZEKScanValues();
    if (ZEKScanFormat(pszXMLDateTime, "%04d-%02d", sValues) == 2)
    {
        ZEKSetDateMembers(psField, sValues.anInts[0], sValues.anInts[1], 1,
                          0, 0, 0.0f, 0);
        return TRUE;
    }

    return FALSE;
}

int ZEKParseRFC822DateTime(const char *pszRFC822DateTime, ZEKField *psField)
{
    int nYear = 0;
    int nMonth = 0;
    int nDay = 0;
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
    int nTZFlag = 0;
    if (pszRFC822DateTime == nullptr ||
        !QOXParseRFC822DateTime(pszRFC822DateTime, &nYear, &nMonth, &nDay,
                                &nHour, &nMinute, &nSecond, &nTZFlag,
                                nullptr))
        return FALSE;
    ZEKSetDateMembers(psField, nYear, nMonth, nDay, nHour, nMinute,
                      nSecond < 0 ? 0.0f : static_cast<float>(nSecond),
                      nTZFlag);
    return TRUE;
}

/* ======================================================================== */
/*      Formatting                                                          */
/* ======================================================================== */

char *ZEKGetXMLDateTime(const ZEKField *psField)
{
    return ZEKGetXMLDateTime(psField, false);
}

char *ZEKGetXMLDateTime(const ZEKField *psField, bool bAlwaysMillisecond)
{
    const int nTZFlag = psField->Date.TZFlag;
    char szTimeZone[16] = {};
    if (nTZFlag == 100)
    {
        strcpy(szTimeZone, "Z");
    }
    else if (nTZFlag > 1)
    {
        const int nTZOffset = std::abs(nTZFlag - 100) * 15;
        QOXsnprintf(szTimeZone, sizeof(szTimeZone), "%c%02d:%02d",
                    nTZFlag > 100 ? '+' : '-', nTZOffset / 60,
                    nTZOffset % 60);
    }

    const float fSecond = psField->Date.Second;
    bool bWithMilliseconds = bAlwaysMillisecond;
    if (!bWithMilliseconds && !std::isnan(fSecond))
    {
        // Only a second below 999 has its fraction looked at: the casts
        // then stay defined.
        if (fSecond >= 999)
        {
            bWithMilliseconds = true;
        }
        else if (fSecond > 0)
        {
            const int nMilliseconds = static_cast<int>(
                (fSecond - static_cast<int>(fSecond)) * 1000 + 0.5);
            bWithMilliseconds = nMilliseconds != 0;
        }
    }

    char *pszRet = static_cast<char *>(QOXMalloc(36));
    if (bWithMilliseconds)
    {
        QOXsnprintf(pszRet, 36, "%04d-%02u-%02uT%02u:%02u:%06.3f%s",
                    psField->Date.Year,
                    static_cast<unsigned>(psField->Date.Month),
                    static_cast<unsigned>(psField->Date.Day),
                    static_cast<unsigned>(psField->Date.Hour),
                    static_cast<unsigned>(psField->Date.Minute),
                    static_cast<double>(fSecond),
                    szTimeZone);
    }
    else
    {
        QOXsnprintf(pszRet, 36, "%04d-%02u-%02uT%02u:%02u:%02u%s",
                    psField->Date.Year,
                    static_cast<unsigned>(psField->Date.Month),
                    static_cast<unsigned>(psField->Date.Day),
                    static_cast<unsigned>(psField->Date.Hour),
                    static_cast<unsigned>(psField->Date.Minute),
                    static_cast<unsigned>(ZEKWholeSeconds(fSecond)),
                    szTimeZone);
    }
    return pszRet;
}

char *ZEKGetRFC822DateTime(const ZEKField *psField)
{
    const int nDay = psField->Date.Day;
    int nMonth = psField->Date.Month;
    const int nYear = psField->Date.Year;
    const int nDayOfWeek = ZEKGetDayOfWeek(nDay, nMonth, nYear);
    if (nMonth < 1 || nMonth > 12)
        nMonth = 1;

    const int nTZFlag = psField->Date.TZFlag;
    char szTZ[16] = {};
    if (nTZFlag == 0 || nTZFlag == 100)
    {
        strcpy(szTZ, "GMT");
    }
    else if (nTZFlag == 1)
    {
        /* Local time of an unknown zone, as RFC 2822 writes it. */
        strcpy(szTZ, "-0000");
    }
    else
    {
        const int nTZOffset = std::abs(nTZFlag - 100) * 15;
        QOXsnprintf(szTZ, sizeof(szTZ), "%c%02d%02d",
                    nTZFlag > 100 ? '+' : '-', nTZOffset / 60, nTZOffset % 60);
    }

    const float fSecond = psField->Date.Second;
    return QOXStrdup(QOXSPrintf(
        "%s, %02d %s %04d %02d:%02d:%02d %s", apszDayOfWeek[nDayOfWeek], nDay,
        apszMonthStr[nMonth - 1], nYear, psField->Date.Hour,
        psField->Date.Minute,
        static_cast<int>(ZEKWholeSeconds(fSecond)), szTZ));
}

int ZEKGetDayOfWeek(int day, int month, int year)
{
    /* Zeller's congruence, January and February counting as months 13 and
     * 14 of the year before. */
    if (month < 3)
    {
        month += 12;
        year--;
    }
    const int K = year % 100;
    const int J = year / 100;
    const int h = (day + ((month + 1) * 26) / 10 + K + K / 4 + J / 4 + 5 * J) % 7;
    /* Years before 1 give negative remainders. */
    return ((h + 5) % 7 + 7) % 7;
}

int ZEKCompareDateTimeFields(const ZEKField &sField1, const ZEKField &sField2)
{
#define ZEK_COMPARE_MEMBER(member)                                             \
    if (sField1.Date.member < sField2.Date.member)                             \
        return -1;                                                             \
    if (sField1.Date.member > sField2.Date.member)                             \
        return 1;
    ZEK_COMPARE_MEMBER(Year)
    ZEK_COMPARE_MEMBER(Month)
    ZEK_COMPARE_MEMBER(Day)
    ZEK_COMPARE_MEMBER(Hour)
    ZEK_COMPARE_MEMBER(Minute)
    ZEK_COMPARE_MEMBER(Second)
#undef ZEK_COMPARE_MEMBER
    return 0;
}

/* ======================================================================== */
/*      Small utilities of the vector interface                             */
/* ======================================================================== */

char *ZEKGetXML_UTF8_EscapedString(const char *pszString)
{
    if (pszString == nullptr)
        pszString = "";
    if (QOXIsUTF8(pszString, -1) ||
        !QOXTestBool(QOXGetConfigOption("ZEK_FORCE_ASCII", "YES")))
        return QOXEscapeString(pszString, -1, QOXES_XML);

    if (!gbForceASCIIWarningGiven.exchange(true))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "%s is not a valid UTF-8 string. Forcing it to ASCII.  If you "
                 "still want the original string and change the XML file "
                 "encoding afterwards, you can define ZEK_FORCE_ASCII=NO as "
                 "configuration option.  This warning won't be issued "
                 "anymore",
                 pszString);
    }
    else
    {
        QOXDebug("ZEK", "%s is not a valid UTF-8 string. Forcing it to ASCII",
                 pszString);
    }
    char *pszASCII = QOXForceToASCII(pszString, -1, '?');
    char *pszEscaped = QOXEscapeString(pszASCII, -1, QOXES_XML);
    VUQFree(pszASCII);
    return pszEscaped;
}

void *ZEKMalloc(size_t nSize)
{
    return QOXMalloc(nSize);
}

void *ZEKCalloc(size_t nCount, size_t nSize)
{
    return QOXCalloc(nCount, nSize);
}

void *ZEKRealloc(void *pOld, size_t nNewSize)
{
    return QOXRealloc(pOld, nNewSize);
}

void ZEKFree(void *pMemory)
{
    VUQFree(pMemory);
}

int ZEKGeneralCmdLineProcessor(int nArgc, char ***ppapszArgv,
                               int /* nOptions */)
{
    VALIDATE_POINTER1(ppapszArgv, "ZEKGeneralCmdLineProcessor", -1);
    if (nArgc > 0)
        VALIDATE_POINTER1(*ppapszArgv, "ZEKGeneralCmdLineProcessor", -1);
    return VOXAGeneralCmdLineProcessor(nArgc, ppapszArgv, VOXA_OF_VECTOR);
}
