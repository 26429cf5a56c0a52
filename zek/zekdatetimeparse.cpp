/*
 * zekdatetimeparse.cpp: the free-form date parser that fills the date view
 * of ZEKField, and the permutation check used when fields are reordered.
 */
#include "zekfeature_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace
{

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

const char *SkipDigits(const char *psz)
{
    while (IsDigit(*psz))
        ++psz;
    return psz;
}

const char *SkipSpaces(const char *psz)
{
    while (*psz == ' ')
        ++psz;
    return psz;
}

/* Zone text after the time: "+H", "+HH", "+HH:MM", "+HHMM" or "+HMM" with
 * minutes in quarter hours; any other form leaves the flag alone. */
void ParseTimeZone(const char *pszZone, ZEKField *psField)
{
    const bool bNegative = pszZone[0] == '-';
    const size_t nLen = strlen(pszZone);
    int nFlag = -1;
    if (nLen <= 3)
    {
        psField->Date.TZFlag = static_cast<uint8_t>(100 + atoi(pszZone) * 4);
        return;
    }
    if (pszZone[3] == ':' && atoi(pszZone + 4) % 15 == 0)
    {
        nFlag = 100 + atoi(pszZone + 1) * 4 + atoi(pszZone + 4) / 15;
    }
    else if (IsDigit(pszZone[3]) && IsDigit(pszZone[4]) &&
             atoi(pszZone + 3) % 15 == 0)
    {
        nFlag = 100 + QOXScanLong(pszZone + 1, 2) * 4 + atoi(pszZone + 3) / 15;
    }
    else if (IsDigit(pszZone[3]) && pszZone[4] == '\0' &&
             atoi(pszZone + 2) % 15 == 0)
    {
        nFlag = 100 + QOXScanLong(pszZone + 1, 1) * 4 + atoi(pszZone + 2) / 15;
    }
    if (nFlag < 0)
        return;
    if (bNegative)
        nFlag = 200 - nFlag;
    psField->Date.TZFlag = static_cast<uint8_t>(nFlag);
}

}  // namespace

int ZEKParseDate(const char *pszInput, ZEKField *psField, int /* nOptions */)
{
    psField->Date.Year = 0;
    psField->Date.Month = 0;
    psField->Date.Day = 0;
    psField->Date.Hour = 0;
    psField->Date.Minute = 0;
    psField->Date.Second = 0.0f;
    psField->Date.TZFlag = 0;
    psField->Date.Reserved = 0;

    pszInput = SkipSpaces(pszInput);

    bool bGotSomething = false;

    /* Date part. */
    if (strchr(pszInput, '-') != nullptr || strchr(pszInput, '/') != nullptr)
    {
        if (!(*pszInput == '-' || *pszInput == '+' || IsDigit(*pszInput)))
            return FALSE;
        const int nYear = atoi(pszInput);
        if (nYear > SHRT_MAX || nYear < SHRT_MIN)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Years < %d or > %d are not supported", SHRT_MIN,
                     SHRT_MAX);
            return FALSE;
        }
        int nYearAdjusted = nYear;
        /* A year of one or two characters is in 1930-2029. */
        if (pszInput[1] == '-' || pszInput[1] == '/' ||
            (pszInput[1] != '\0' && (pszInput[2] == '-' || pszInput[2] == '/')))
        {
            if (nYear < 100 && nYear >= 30)
                nYearAdjusted += 1900;
            else if (nYear < 30 && nYear >= 0)
                nYearAdjusted += 2000;
        }
        psField->Date.Year = static_cast<int16_t>(nYearAdjusted);

        if (*pszInput == '-')
            ++pszInput;
        pszInput = SkipDigits(pszInput);
        if (*pszInput != '-' && *pszInput != '/')
            return FALSE;
        ++pszInput;

        const int nMonth = atoi(pszInput);
        if (nMonth < 1 || nMonth > 12)
            return FALSE;
        psField->Date.Month = static_cast<uint8_t>(nMonth);
        pszInput = SkipDigits(pszInput);
        if (*pszInput != '-' && *pszInput != '/')
            return FALSE;
        ++pszInput;

        const int nDay = atoi(pszInput);
        if (nDay < 1 || nDay > 31)
            return FALSE;
        psField->Date.Day = static_cast<uint8_t>(nDay);
        pszInput = SkipDigits(pszInput);

        if (*pszInput == '\0' || *pszInput == 'Z')
            return TRUE;
        if (*pszInput == 'T')
            ++pszInput;
        else if (*pszInput != ' ')
            return FALSE;
        bGotSomething = true;
    }

    /* Time part. */
    pszInput = SkipSpaces(pszInput);
    if (strchr(pszInput, ':') != nullptr)
    {
        if (!IsDigit(*pszInput))
            return FALSE;
        const int nHour = atoi(pszInput);
        if (nHour < 0 || nHour > 23)
            return FALSE;
        psField->Date.Hour = static_cast<uint8_t>(nHour);
        pszInput = SkipDigits(pszInput);
        if (*pszInput != ':')
            return FALSE;
        ++pszInput;

        if (!IsDigit(*pszInput))
            return FALSE;
        const int nMinute = atoi(pszInput);
        if (nMinute < 0 || nMinute > 59)
            return FALSE;
        psField->Date.Minute = static_cast<uint8_t>(nMinute);
        pszInput = SkipDigits(pszInput);

        if (*pszInput == ':')
        {
            ++pszInput;
            if (!IsDigit(*pszInput))
                return FALSE;
            const double dfSeconds = QOXAtof(pszInput);
            /* 60 is a leap second. */
            if (dfSeconds > 60.0 || dfSeconds < 0.0)
                return FALSE;
            psField->Date.Second = static_cast<float>(dfSeconds);
            while (IsDigit(*pszInput) || *pszInput == '.')
                ++pszInput;
            if (*pszInput == 'Z')
                psField->Date.TZFlag = ZEK_TZFLAG_UTC;
        }
        bGotSomething = true;
    }
    else if (!bGotSomething)
    {
        return FALSE;
    }

    /* Time zone. */
    pszInput = SkipSpaces(pszInput);
    if (*pszInput == '+' || *pszInput == '-')
        ParseTimeZone(pszInput, psField);

    return TRUE;
}

ZEKErrorCode ZEKCheckPermutation(const int *panPermutation, int nSize)
{
    std::vector<bool> abSeen(static_cast<size_t>(nSize > 0 ? nSize : 0),
                             false);
    for (int i = 0; i < nSize; ++i)
    {
        const int nVal = panPermutation[i];
        if (nVal < 0 || nVal >= nSize)
        {
            QOXError(QE_Failure, QOXE_BadArgument, "Bad value for element %d",
                     i);
            return ZEKERR_FAILURE;
        }
        if (abSeen[static_cast<size_t>(nVal)])
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "Array is not a permutation of [0,%d]", nSize - 1);
            return ZEKERR_FAILURE;
        }
        abSeen[static_cast<size_t>(nVal)] = true;
    }
    return ZEKERR_NONE;
}
