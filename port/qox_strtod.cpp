/*
 * qox_strtod.cpp: number parsing that reads "." as the decimal point whatever
 * the process locale.
 *
 * The C library's parsers are driven with a "C" locale object (strtod_l), so
 * the process locale is never consulted nor switched: parsing stays
 * re-entrant and costs what strtod costs. When the caller names another
 * separator, a copy of the text is made with the two separators exchanged.
 */
#include "qox_conv.h"
#include "qox_error.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale.h>

namespace
{

/* The "C" locale object used for every parse. glibc hands out a static
 * object for "C", so nothing is allocated; on a C library where creating it
 * fails, the process locale's separator is exchanged instead. */
locale_t qoxStrtodCLocale()
{
    static const locale_t hCLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return hCLocale;
}

/* Decimal separator the parser below will read. */
char qoxStrtodParserPoint(locale_t hLocale)
{
    if (hLocale != nullptr)
        return '.';
    const struct lconv *poLconv = localeconv();
    if (poLconv != nullptr && poLconv->decimal_point != nullptr)
        return poLconv->decimal_point[0];
    return '\0';
}

/* The last argument only selects the overload: double or float. */
double qoxStrtodRaw(const char *pszText, char **ppszEnd, locale_t hLocale,
                    double /* tag */)
{
    return hLocale != nullptr ? strtod_l(pszText, ppszEnd, hLocale)
                              : strtod(pszText, ppszEnd);
}

float qoxStrtodRaw(const char *pszText, char **ppszEnd, locale_t hLocale,
                   float /* tag */)
{
    return hLocale != nullptr ? strtof_l(pszText, ppszEnd, hLocale)
                              : strtof(pszText, ppszEnd);
}

double qoxPositiveQuietNaN()
{
    const uint64_t nBits = 0x7FF8000000000000ULL;
    double dfNaN;
    memcpy(&dfNaN, &nBits, sizeof(dfNaN));
    return dfNaN;
}

/* Recognises the NaN and infinity spellings of other software. Returns true
 * and sets *pdfValue when the text (after leading spaces) is one of them. */
bool qoxStrtodSpecial(const char *pszText, double *pdfValue)
{
    const char *p = pszText;
    while (*p == ' ')
        ++p;
    switch (*p)
    {
        case '-':
            if (p[1] == '1' && p[2] == '.' && p[3] == '#')
            {
                if (strncmp(p + 4, "QNAN", 4) == 0 ||
                    strncmp(p + 4, "IND", 3) == 0)
                {
                    *pdfValue = qoxPositiveQuietNaN();
                    return true;
                }
                if (strncasecmp(p + 4, "INF", 3) == 0)
                {
                    *pdfValue = -std::numeric_limits<double>::infinity();
                    return true;
                }
            }
            else if (strcmp(p, "-inf") == 0)
            {
                *pdfValue = -std::numeric_limits<double>::infinity();
                return true;
            }
            return false;
        case '1':
            if (p[1] == '.' && p[2] == '#')
            {
                if (strncmp(p + 3, "QNAN", 4) == 0 ||
                    strncmp(p + 3, "SNAN", 4) == 0)
                {
                    *pdfValue = qoxPositiveQuietNaN();
                    return true;
                }
                if (strncasecmp(p + 3, "INF", 3) == 0)
                {
                    *pdfValue = std::numeric_limits<double>::infinity();
                    return true;
                }
            }
            return false;
        case 'i':
            if (strcmp(p, "inf") == 0)
            {
                *pdfValue = std::numeric_limits<double>::infinity();
                return true;
            }
            return false;
        case 'n':
            if (strcmp(p, "nan") == 0)
            {
                *pdfValue = qoxPositiveQuietNaN();
                return true;
            }
            return false;
        default:
            return false;
    }
}

/* Parses with the separator chDelim: double or float according to T. */
template <class T>
T qoxStrtoXDelim(const char *pszText, char **ppszEnd, char chDelim)
{
    const locale_t hLocale = qoxStrtodCLocale();
    const char chPoint = qoxStrtodParserPoint(hLocale);

    // A null separator would match the terminator; it means that nothing
    // but the parser's own point is to be neutralised.
    const char *pszPoint =
        chPoint == '\0' ? nullptr : strchr(pszText, chPoint);
    const char *pszDelim =
        chDelim == '\0' || chDelim == chPoint ? nullptr : strchr(pszText, chDelim);
    if (chPoint == '\0' || chDelim == chPoint ||
        (pszPoint == nullptr && pszDelim == nullptr))
    {
        return qoxStrtodRaw(pszText, ppszEnd, hLocale, T());
    }

    // Exchange the separators in a copy: the parser's own point becomes a
    // space so that parsing stops there, the caller's separator becomes the
    // parser's point.
    const size_t nLen = strlen(pszText);
    char szLocal[256];
    char *pszCopy = szLocal;
    if (nLen >= sizeof(szLocal))
    {
        pszCopy = static_cast<char *>(QOXMalloc(nLen + 1));
    }
    memcpy(pszCopy, pszText, nLen + 1);
    if (pszPoint != nullptr)
        pszCopy[pszPoint - pszText] = ' ';
    if (chDelim != '\0')
    {
        char *pszCopyDelim = strchr(pszCopy, chDelim);
        if (pszCopyDelim != nullptr)
            *pszCopyDelim = chPoint;
    }

    char *pszCopyEnd = nullptr;
    const T value = qoxStrtodRaw(pszCopy, &pszCopyEnd, hLocale, T());
    const int nErrno = errno;
    if (ppszEnd != nullptr)
        *ppszEnd = const_cast<char *>(pszText) + (pszCopyEnd - pszCopy);
    if (pszCopy != szLocal)
        VUQFree(pszCopy);
    errno = nErrno;
    return value;
}

}  // namespace

double QOXStrtodDelim(const char *pszString, char **ppszEnd, char chDelim)
{
    if (pszString == nullptr)
    {
        if (ppszEnd != nullptr)
            *ppszEnd = nullptr;
        return 0.0;
    }
    double dfSpecial;
    if (QOX_UNLIKELY(qoxStrtodSpecial(pszString, &dfSpecial)))
    {
        if (ppszEnd != nullptr)
            *ppszEnd = const_cast<char *>(pszString) + strlen(pszString);
        return dfSpecial;
    }
    if (QOX_LIKELY(chDelim == '.'))
    {
        const locale_t hLocale = qoxStrtodCLocale();
        if (QOX_LIKELY(hLocale != nullptr))
            return strtod_l(pszString, ppszEnd, hLocale);
    }
    return qoxStrtoXDelim<double>(pszString, ppszEnd, chDelim);
}

double QOXStrtod(const char *pszString, char **ppszEnd)
{
    return QOXStrtodDelim(pszString, ppszEnd, '.');
}

double QOXAtof(const char *pszString)
{
    return QOXStrtodDelim(pszString, nullptr, '.');
}

double QOXAtofDelim(const char *pszString, char chDelim)
{
    return QOXStrtodDelim(pszString, nullptr, chDelim);
}

double QOXAtofM(const char *pszString)
{
    if (pszString == nullptr)
        return 0.0;
    for (int i = 0; i < 50; ++i)
    {
        const char ch = pszString[i];
        if (ch == ',')
            return QOXStrtodDelim(pszString, nullptr, ',');
        if (ch == '.' || ch == '\0')
            break;
    }
    return QOXStrtodDelim(pszString, nullptr, '.');
}

float QOXStrtofDelim(const char *pszString, char **ppszEnd, char chDelim)
{
    if (pszString == nullptr)
    {
        if (ppszEnd != nullptr)
            *ppszEnd = nullptr;
        return 0.0f;
    }
    if (QOX_LIKELY(chDelim == '.'))
    {
        const locale_t hLocale = qoxStrtodCLocale();
        if (QOX_LIKELY(hLocale != nullptr))
            return strtof_l(pszString, ppszEnd, hLocale);
    }
    return qoxStrtoXDelim<float>(pszString, ppszEnd, chDelim);
}

float QOXStrtof(const char *pszString, char **ppszEnd)
{
    return QOXStrtofDelim(pszString, ppszEnd, '.');
}

int QOXsscanf(const char *pszString, const char *pszFormat, ...)
{
    if (pszString == nullptr || pszFormat == nullptr)
        return 0;

    va_list args;
    va_start(args, pszFormat);

    int nCount = 0;
    const char *pszIn = pszString;
    const char *pszFmt = pszFormat;
    while (*pszFmt != '\0' && *pszIn != '\0')
    {
        if (*pszFmt == '%')
        {
            if (pszFmt[1] == 'l' && pszFmt[2] == 'f')
            {
                char *pszEnd = nullptr;
                const double dfValue = QOXStrtod(pszIn, &pszEnd);
                if (pszEnd == pszIn)
                    break;
                *va_arg(args, double *) = dfValue;
                ++nCount;
                pszIn = pszEnd;
                pszFmt += 3;
            }
            else
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Format %s not supported by QOXsscanf()", pszFormat);
                break;
            }
        }
        else if (isspace(static_cast<unsigned char>(*pszFmt)))
        {
            while (*pszIn != '\0' &&
                   isspace(static_cast<unsigned char>(*pszIn)))
                ++pszIn;
            ++pszFmt;
        }
        else
        {
            if (*pszFmt != *pszIn)
                break;
            ++pszFmt;
            ++pszIn;
        }
    }

    va_end(args);
    return nCount;
}
