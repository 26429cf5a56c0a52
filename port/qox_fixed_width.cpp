/*
 * qox_fixed_width.cpp: fields of fixed-width ASCII records, angles in
 * degrees, minutes and seconds, a few number conversions, and scoped
 * switches of the numeric locale.
 *
 * Record headers must read and write the same bytes whatever locale the
 * host application runs under, so every floating-point number goes through
 * the locale-independent formatter and parser of the runtime.
 */
#include "qox_conv.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <clocale>
#include <cinttypes>
#include <cmath>
#include <locale.h>

namespace
{

/* A scratch buffer: on the stack when small, the usual case, else on the
 * heap. */
class QOXFixedScratch
{
  public:
    explicit QOXFixedScratch(size_t nSize)
    {
        if (nSize <= sizeof(m_szLocal))
        {
            m_pszText = m_szLocal;
        }
        else
        {
            m_pszHeap = static_cast<char *>(QOXMalloc(nSize));
            m_pszText = m_pszHeap;
        }
    }
    ~QOXFixedScratch()
    {
        VUQFree(m_pszHeap);
    }

    char *get()
    {
        return m_pszText;
    }

    QOXFixedScratch(const QOXFixedScratch &) = delete;
    QOXFixedScratch &operator=(const QOXFixedScratch &) = delete;

  private:
    char m_szLocal[32];
    char *m_pszHeap = nullptr;
    char *m_pszText = nullptr;
};

/* The first nMaxLength characters of a field (fewer when it ends sooner),
 * as a terminated string. */
class QOXFieldCopy
{
  public:
    QOXFieldCopy(const char *pszString, int nMaxLength)
        : m_nLen(QOXStrnlen(pszString, nMaxLength > 0 ? nMaxLength : 0)),
          m_oScratch(m_nLen + 1)
    {
        memcpy(m_oScratch.get(), pszString, m_nLen);
        m_oScratch.get()[m_nLen] = '\0';
    }

    char *get()
    {
        return m_oScratch.get();
    }

  private:
    size_t m_nLen;
    QOXFixedScratch m_oScratch;
};

inline bool QOXFixedIsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' ||
           ch == '\f' || ch == '\r';
}

}  // namespace

/************************************************************************/
/*                             Printing                                 */
/************************************************************************/

int QOXPrintString(char *pszDest, const char *pszSrc, int nMaxLen)
{
    if (pszDest == nullptr)
        return 0;
    if (pszSrc == nullptr)
    {
        *pszDest = '\0';
        return 1;
    }
    int nChars = 0;
    while (nChars < nMaxLen && pszSrc[nChars] != '\0')
    {
        pszDest[nChars] = pszSrc[nChars];
        ++nChars;
    }
    return nChars;
}

int QOXPrintStringFill(char *pszDest, const char *pszSrc, int nMaxLen)
{
    if (pszDest == nullptr)
        return 0;
    if (nMaxLen < 0)
        nMaxLen = 0;
    int nCopied = 0;
    if (pszSrc != nullptr)
    {
        while (nCopied < nMaxLen && pszSrc[nCopied] != '\0')
        {
            pszDest[nCopied] = pszSrc[nCopied];
            ++nCopied;
        }
    }
    const int nBlanks = nMaxLen - nCopied;
    if (nBlanks > 0)
        memset(pszDest + nCopied, ' ', nBlanks);
    return nBlanks;
}

int QOXPrintInt32(char *pszBuffer, int32_t iValue, int nMaxLen)
{
    if (pszBuffer == nullptr)
        return 0;
    const int nWidth = nMaxLen > 63 ? 63 : nMaxLen;
    char szTemp[64];
    /* Integers carry no decimal separator: the C formatter is safe here. */
    snprintf(szTemp, sizeof(szTemp), "%*d", nWidth, static_cast<int>(iValue));
    return QOXPrintString(pszBuffer, szTemp, nMaxLen);
}

int QOXPrintUIntBig(char *pszBuffer, uint64_t iValue, int nMaxLen)
{
    if (pszBuffer == nullptr)
        return 0;
    const int nWidth = nMaxLen > 63 ? 63 : nMaxLen;
    char szTemp[64];
    snprintf(szTemp, sizeof(szTemp), "%*" PRIu64, nWidth, iValue);
    return QOXPrintString(pszBuffer, szTemp, nMaxLen);
}

int QOXPrintPointer(char *pszBuffer, void *pValue, int nMaxLen)
{
    if (pszBuffer == nullptr)
        return 0;
    /* Always "0x" and hexadecimal digits, a null pointer included (the C
     * library writes that one as "(nil)", which would not scan back). */
    char szTemp[64];
    snprintf(szTemp, sizeof(szTemp), "0x%" PRIxPTR,
             reinterpret_cast<uintptr_t>(pValue));
    return QOXPrintString(pszBuffer, szTemp, nMaxLen < 63 ? nMaxLen : 63);
}

int QOXPrintDouble(char *pszBuffer, const char *pszFormat, double dfValue)
{
    if (pszBuffer == nullptr)
        return 0;
    char szTemp[64];
    szTemp[0] = '\0';
    QOXsnprintf(szTemp, sizeof(szTemp), pszFormat ? pszFormat : "%g", dfValue);
    for (char *p = szTemp; *p; ++p)
    {
        if (*p == 'E' || *p == 'e')
            *p = 'D';
    }
    return QOXPrintString(pszBuffer, szTemp, 64);
}

int QOXPrintTime(char *pszBuffer, int nMaxLen, const char *pszFormat,
                 const struct tm *poBrokenTime, const char *pszLocale)
{
    if (pszBuffer == nullptr)
        return 0;
    if (nMaxLen < 0)
        nMaxLen = 0;
    const size_t nTempSize = static_cast<size_t>(nMaxLen) + 1;
    QOXFixedScratch oTemp(nTempSize);
    char *pszTemp = oTemp.get();
    pszTemp[0] = '\0';

    if (pszLocale && EQUAL(pszLocale, "C") && pszFormat && poBrokenTime &&
        strcmp(pszFormat, "%a, %d %b %Y %H:%M:%S GMT") == 0)
    {
        /* HTTP dates need English names whatever the process locale. */
        static const char *const apszDayOfWeek[] = {"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
        static const char *const apszMonth[] = {"Jan", "Feb", "Mar", "Apr",
                                                "May", "Jun", "Jul", "Aug",
                                                "Sep", "Oct", "Nov", "Dec"};
        int nDay = poBrokenTime->tm_wday;
        nDay = nDay < 0 ? 0 : nDay > 6 ? 6 : nDay;
        int nMonth = poBrokenTime->tm_mon;
        nMonth = nMonth < 0 ? 0 : nMonth > 11 ? 11 : nMonth;
        snprintf(pszTemp, nTempSize, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                 apszDayOfWeek[nDay], poBrokenTime->tm_mday, apszMonth[nMonth],
                 poBrokenTime->tm_year + 1900, poBrokenTime->tm_hour,
                 poBrokenTime->tm_min, poBrokenTime->tm_sec);
    }
    else if (pszFormat && poBrokenTime)
    {
        if (strftime(pszTemp, nTempSize, pszFormat, poBrokenTime) == 0)
            pszTemp[0] = '\0';
    }
    return QOXPrintString(pszBuffer, pszTemp, nMaxLen);
}

/************************************************************************/
/*                             Scanning                                 */
/************************************************************************/

double QOXScanDouble(const char *pszString, int nMaxLength)
{
    if (pszString == nullptr)
        return 0.0;
    QOXFieldCopy oCopy(pszString, nMaxLength);
    /* Fortran writes exponents with "D". */
    for (char *p = oCopy.get(); *p; ++p)
    {
        if (*p == 'D' || *p == 'd')
            *p = 'E';
    }
    return QOXAtof(oCopy.get());
}

int32_t QOXScanLong(const char *pszString, int nMaxLength)
{
    if (pszString == nullptr)
        return 0;
    QOXFieldCopy oCopy(pszString, nMaxLength);
    /* A 32-bit long saturates on overflow. */
    const long long nValue = strtoll(oCopy.get(), nullptr, 10);
    if (nValue > INT32_MAX)
        return INT32_MAX;
    if (nValue < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(nValue);
}

uint32_t QOXScanULong(const char *pszString, int nMaxLength)
{
    if (pszString == nullptr)
        return 0;
    QOXFieldCopy oCopy(pszString, nMaxLength);
    /* As a 32-bit strtoul: saturates on overflow, and a minus sign negates
     * the magnitude modulo 2^32. */
    const char *p = oCopy.get();
    while (QOXFixedIsBlank(*p))
        ++p;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
    {
        bNegative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9')
        return 0;
    errno = 0;
    const unsigned long long nMagnitude = strtoull(p, nullptr, 10);
    if (errno == ERANGE || nMagnitude > UINT32_MAX)
        return UINT32_MAX;
    const uint32_t nValue = static_cast<uint32_t>(nMagnitude);
    return bNegative ? 0U - nValue : nValue;
}

uint64_t QOXScanUIntBig(const char *pszString, int nMaxLength)
{
    if (pszString == nullptr)
        return 0;
    QOXFieldCopy oCopy(pszString, nMaxLength);
    return strtoull(oCopy.get(), nullptr, 10);
}

void *QOXScanPointer(const char *pszString, int nMaxLength)
{
    if (pszString == nullptr)
        return nullptr;
    QOXFieldCopy oCopy(pszString, nMaxLength < 127 ? nMaxLength : 127);
    const char *pszText = oCopy.get();
    if (STARTS_WITH_CI(pszText, "0x"))
    {
        const unsigned long long nValue = strtoull(pszText + 2, nullptr, 16);
        return reinterpret_cast<void *>(static_cast<uintptr_t>(nValue));
    }
    return reinterpret_cast<void *>(
        static_cast<uintptr_t>(QOXScanUIntBig(pszText, nMaxLength)));
}

char *QOXScanString(const char *pszString, int nMaxLength, int bTrimSpaces,
                    int bNormalize)
{
    if (pszString == nullptr)
        return nullptr;
    if (nMaxLength <= 0)
        return QOXStrdup("");

    size_t nLen = QOXStrnlen(pszString, nMaxLength);
    char *pszBuffer = static_cast<char *>(QOXMalloc(nLen + 1));
    memcpy(pszBuffer, pszString, nLen);
    pszBuffer[nLen] = '\0';

    if (bTrimSpaces)
    {
        while (nLen > 0 && QOXFixedIsBlank(pszBuffer[nLen - 1]))
            pszBuffer[--nLen] = '\0';
    }
    if (bNormalize)
    {
        for (char *p = pszBuffer; *p; ++p)
        {
            if (*p == ':')
                *p = '_';
        }
    }
    return pszBuffer;
}

/************************************************************************/
/*                               Angles                                 */
/************************************************************************/

double QOXDMSToDec(const char *is)
{
    if (is == nullptr)
        return 0.0;

    /* Rounded factors, kept as they are so that values read back match
     * those of earlier releases. */
    static const double adfVM[] = {1.0, 0.0166666666667, 0.00027777778};

    while (QOXFixedIsBlank(*is))
        ++is;

    char szWork[64];
    int nWork = 0;
    for (const char *p = is;
         *p > ' ' && *p < 0x7f && nWork < static_cast<int>(sizeof(szWork)) - 1;
         ++p)
        szWork[nWork++] = *p;
    szWork[nWork] = '\0';

    const char *s = szWork;
    char chSign = '+';
    if (*s == '+' || *s == '-')
        chSign = *s++;

    double v = 0.0;
    int nExpected = 0; /* 0 degrees, 1 minutes, 2 seconds */
    bool bDone = false;
    while (!bDone && nExpected < 3 &&
           ((*s >= '0' && *s <= '9') || *s == '.'))
    {
        /* Read the number on a copy cut at the first "D": a degree mark
         * must not be taken for an exponent. */
        char szNumber[64];
        QOXStrlcpy(szNumber, s, sizeof(szNumber));
        char *pszD = strpbrk(szNumber, "Dd");
        if (pszD)
            *pszD = '\0';
        char *pszEnd = nullptr;
        const double tv = QOXStrtod(szNumber, &pszEnd);
        if (std::isinf(tv))
            return tv;
        s += pszEnd - szNumber;

        int nUnit;
        switch (*s)
        {
            case 'D':
            case 'd':
                nUnit = 0;
                break;
            case '\'':
                nUnit = 1;
                break;
            case '"':
                nUnit = 2;
                break;
            case 'r':
            case 'R':
                /* Radians stand alone and are taken as they are. */
                if (nExpected != 0)
                    return 0.0;
                ++s;
                v = tv;
                bDone = true;
                continue;
            default:
                /* No unit mark: the unit that comes next in order. */
                v += tv * adfVM[nExpected];
                bDone = true;
                continue;
        }
        if (nUnit < nExpected)
            return 0.0;
        v += tv * adfVM[nUnit];
        nExpected = nUnit + 1;
        ++s;
    }

    /* A hemisphere letter overrides the sign. */
    if (*s == 'N' || *s == 'n' || *s == 'E' || *s == 'e')
        chSign = '+';
    else if (*s == 'S' || *s == 's' || *s == 'W' || *s == 'w')
        chSign = '-';
    return chSign == '-' ? -v : v;
}

const char *QOXDecToDMS(double dfAngle, const char *pszAxis, int nPrecision)
{
    /* Per thread, so that concurrent callers do not write into each
     * other's result. */
    static thread_local char szBuffer[50] = {};

    VALIDATE_POINTER1(pszAxis, "QOXDecToDMS", "");

    if (std::isnan(dfAngle))
        return "Invalid angle";

    const double dfEpsilon = pow(0.1, nPrecision) * 0.0001388888888888889;
    const double dfABSAngle = fabs(dfAngle) + dfEpsilon;
    if (dfABSAngle > 361.0)
        return "Invalid angle";

    const int nDegrees = static_cast<int>(dfABSAngle);
    const int nMinutes = static_cast<int>((dfABSAngle - nDegrees) * 60);
    double dfSeconds = dfABSAngle * 3600 - nDegrees * 3600 - nMinutes * 60;
    if (dfSeconds > dfEpsilon * 3600.0)
        dfSeconds -= dfEpsilon * 3600.0;

    const char *pszHemisphere;
    if (EQUAL(pszAxis, "Long"))
        pszHemisphere = dfAngle < 0.0 ? "W" : "E";
    else
        pszHemisphere = dfAngle < 0.0 ? "S" : "N";

    char szFormat[30];
    QOXsnprintf(szFormat, sizeof(szFormat), "%%3dd%%2d'%%%d.%df\"%s",
                nPrecision + 3, nPrecision, pszHemisphere);
    QOXsnprintf(szBuffer, sizeof(szBuffer), szFormat, nDegrees, nMinutes,
                dfSeconds);
    return szBuffer;
}

double QOXDecToPackedDMS(double dfDec)
{
    const double dfSign = dfDec < 0.0 ? -1.0 : 1.0;
    const double dfAbs = fabs(dfDec);
    const double dfDegrees = floor(dfAbs);
    const double dfMinutes = floor((dfAbs - dfDegrees) * 60.0);
    const double dfSeconds = (dfAbs - dfDegrees) * 3600.0 - dfMinutes * 60.0;
    return dfSign * (dfDegrees * 1000000.0 + dfMinutes * 1000.0 + dfSeconds);
}

double QOXPackedDMSToDec(double dfPacked)
{
    const double dfSign = dfPacked < 0.0 ? -1.0 : 1.0;
    double dfAbs = fabs(dfPacked);
    const double dfDegrees = floor(dfAbs / 1000000.0);
    dfAbs -= dfDegrees * 1000000.0;
    const double dfMinutes = floor(dfAbs / 1000.0);
    const double dfSeconds = dfAbs - dfMinutes * 1000.0;
    return dfSign * (dfDegrees * 3600.0 + dfMinutes * 60.0 + dfSeconds) /
           3600.0;
}

/************************************************************************/
/*                          Other conversions                           */
/************************************************************************/

void QOXStringToComplex(const char *pszString, double *pdfReal,
                        double *pdfImag)
{
    double dfReal = 0.0;
    double dfImag = 0.0;
    if (pszString != nullptr)
    {
        while (*pszString == ' ')
            ++pszString;
        dfReal = QOXAtof(pszString);

        int iPlus = -1;
        int iImagEnd = -1;
        for (int i = 0; i < 100 && pszString[i] != '\0' && pszString[i] != ' ';
             ++i)
        {
            if ((pszString[i] == '+' || pszString[i] == '-') && i > 0)
                iPlus = i;
            if (pszString[i] == 'i')
                iImagEnd = i;
        }
        if (iPlus > -1 && iImagEnd > -1 && iPlus < iImagEnd)
            dfImag = QOXAtof(pszString + iPlus);
    }
    if (pdfReal)
        *pdfReal = dfReal;
    if (pdfImag)
        *pdfImag = dfImag;
}

int64_t QOXAtoVIntBig(const char *pszString)
{
    if (pszString == nullptr)
        return 0;
    return atoll(pszString);
}

int64_t QOXAtoVIntBigEx(const char *pszString, int bWarn, int *pbOverflow)
{
    if (pszString == nullptr)
    {
        if (pbOverflow)
            *pbOverflow = FALSE;
        return 0;
    }
    errno = 0;
    long long nVal = strtoll(pszString, nullptr, 10);
    if (errno == ERANGE)
    {
        if (pbOverflow)
            *pbOverflow = TRUE;
        if (bWarn)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "64 bit integer overflow when converting %s", pszString);
        }
        while (QOXFixedIsBlank(*pszString))
            ++pszString;
        return *pszString == '-' ? INT64_MIN : INT64_MAX;
    }
    if (pbOverflow)
        *pbOverflow = FALSE;
    return nVal;
}

int QOXIsPowerOfTwo(unsigned int i)
{
    if (i == 0)
        return FALSE;
    return (i & (i - 1)) == 0 ? TRUE : FALSE;
}

/************************************************************************/
/*                               Locale                                 */
/************************************************************************/

namespace
{
QOXMutex *hQOXLocaleMutex = nullptr;
}

const char *QOXSetLocale(int category, const char *locale)
{
    QOXMutexHolder oHolder(&hQOXLocaleMutex, 1000.0, __FILE__, __LINE__);
    const char *pszRet = setlocale(category, locale);
    if (pszRet == nullptr)
        return nullptr;
    /* setlocale's own buffer changes with the next call, from any thread. */
    return QOXSPrintf("%s", pszRet);
}

void QOXDestroyLocaleMutex(void)
{
    if (hQOXLocaleMutex != nullptr)
        QOXDestroyMutex(hQOXLocaleMutex);
    hQOXLocaleMutex = nullptr;
}

QOXLocaleC::QOXLocaleC()
{
    if (QOXTestBool(QOXGetConfigOption("VOXA_DISABLE_QOXLOCALEC", "NO")))
        return;

    const char *pszCurrent = QOXSetLocale(LC_NUMERIC, nullptr);
    if (pszCurrent == nullptr || EQUAL(pszCurrent, "C") ||
        EQUAL(pszCurrent, "POSIX"))
        return;
    pszOldLocale = QOXStrdup(pszCurrent);
    if (QOXSetLocale(LC_NUMERIC, "C") == nullptr)
    {
        VUQFree(pszOldLocale);
        pszOldLocale = nullptr;
    }
}

QOXLocaleC::~QOXLocaleC()
{
    if (pszOldLocale == nullptr)
        return;
    QOXSetLocale(LC_NUMERIC, pszOldLocale);
    VUQFree(pszOldLocale);
}

/* The thread's previous locale and the private "C"-numeric copy of it that
 * the thread uses meanwhile. */
struct QOXThreadLocaleC::Private
{
    locale_t hPrevious = static_cast<locale_t>(nullptr);
    locale_t hCNumeric = static_cast<locale_t>(nullptr);
};

QOXThreadLocaleC::QOXThreadLocaleC() : m_private(new Private)
{
    m_private->hPrevious = uselocale(static_cast<locale_t>(nullptr));
    locale_t hBase = duplocale(m_private->hPrevious);
    if (hBase == static_cast<locale_t>(nullptr))
        return;
    locale_t hNew = newlocale(LC_NUMERIC_MASK, "C", hBase);
    if (hNew == static_cast<locale_t>(nullptr))
    {
        freelocale(hBase);
        return;
    }
    m_private->hCNumeric = hNew;
    uselocale(hNew);
}

QOXThreadLocaleC::~QOXThreadLocaleC()
{
    if (m_private->hCNumeric != static_cast<locale_t>(nullptr))
    {
        uselocale(m_private->hPrevious);
        freelocale(m_private->hCNumeric);
    }
}
