/*
 * qox_string.cpp: the string-list core, name=value lists, the
 * locale-independent formatter, the tokeniser, list editing, escaping, hex
 * conversion and value-type classification.
 */
#include "qox_string.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <clocale>
#include <locale.h>
#include <sys/types.h>

/* ======================================================================== */
/*      List core                                                           */
/* ======================================================================== */

namespace
{

/* Appends a string the list takes over as is. Returns null (list untouched)
 * when the array cannot grow. */
char **QOXStrListAppendOwned(char **papszList, char *pszOwned)
{
    if (papszList == nullptr)
    {
        char **papszNew = static_cast<char **>(
            VUQCallocVerbose(2, sizeof(char *), __FILE__, __LINE__));
        if (papszNew == nullptr)
            return nullptr;
        papszNew[0] = pszOwned;
        return papszNew;
    }
    const int nCount = QSLCount(papszList);
    char **papszNew = static_cast<char **>(VUQReallocVerbose(
        papszList, (static_cast<size_t>(nCount) + 2) * sizeof(char *),
        __FILE__, __LINE__));
    if (papszNew == nullptr)
        return nullptr;
    papszNew[nCount] = pszOwned;
    papszNew[nCount + 1] = nullptr;
    return papszNew;
}

/* Index of the first entry "key=..." or "key:...", or -1. */
int QOXStrListFindKey(QSLConstList papszList, const char *pszName)
{
    if (papszList == nullptr || pszName == nullptr)
        return -1;
    const size_t nLen = strlen(pszName);
    for (int i = 0; papszList[i] != nullptr; ++i)
    {
        const char *pszEntry = papszList[i];
        if (EQUALN(pszEntry, pszName, nLen) &&
            (pszEntry[nLen] == '=' || pszEntry[nLen] == ':'))
            return i;
    }
    return -1;
}

inline bool QOXStrIsBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

int QSLCount(QSLConstList papszList)
{
    if (papszList == nullptr)
        return 0;
    int nCount = 0;
    while (papszList[nCount] != nullptr)
        ++nCount;
    return nCount;
}

void QSLDestroy(char **papszList)
{
    if (papszList == nullptr)
        return;
    for (char **papszPtr = papszList; *papszPtr != nullptr; ++papszPtr)
        VUQFree(*papszPtr);
    VUQFree(papszList);
}

char **QSLDuplicate(QSLConstList papszList)
{
    const int nCount = QSLCount(papszList);
    if (nCount == 0)
        return nullptr;
    char **papszNew = static_cast<char **>(
        QOXMalloc((static_cast<size_t>(nCount) + 1) * sizeof(char *)));
    for (int i = 0; i < nCount; ++i)
        papszNew[i] = QOXStrdup(papszList[i]);
    papszNew[nCount] = nullptr;
    return papszNew;
}

char **QSLAddStringMayFail(char **papszList, const char *pszNewString)
{
    if (pszNewString == nullptr)
        return papszList;
    char *pszDup = VUQStrdupVerbose(pszNewString, __FILE__, __LINE__);
    if (pszDup == nullptr)
        return nullptr;
    char **papszNew = QOXStrListAppendOwned(papszList, pszDup);
    if (papszNew == nullptr)
        VUQFree(pszDup);
    return papszNew;
}

char **QSLAddString(char **papszList, const char *pszNewString)
{
    if (pszNewString == nullptr)
        return papszList;
    char **papszNew = QSLAddStringMayFail(papszList, pszNewString);
    if (papszNew == nullptr)
        abort();
    return papszNew;
}

char **QSLAddNameValue(char **papszList, const char *pszName,
                       const char *pszValue)
{
    if (pszName == nullptr || pszValue == nullptr)
        return papszList;
    const size_t nNameLen = strlen(pszName);
    const size_t nValueLen = strlen(pszValue);
    char *pszLine = static_cast<char *>(QOXMalloc(nNameLen + nValueLen + 2));
    memcpy(pszLine, pszName, nNameLen);
    pszLine[nNameLen] = '=';
    memcpy(pszLine + nNameLen + 1, pszValue, nValueLen + 1);
    /* The line is handed over as is rather than copied once more. */
    char **papszNew = QOXStrListAppendOwned(papszList, pszLine);
    if (papszNew == nullptr)
        abort();
    return papszNew;
}

/* ======================================================================== */
/*      Name=value entries                                                  */
/* ======================================================================== */

const char *QSLFetchNameValue(QSLConstList papszList, const char *pszName)
{
    const int i = QOXStrListFindKey(papszList, pszName);
    if (i < 0)
        return nullptr;
    return papszList[i] + strlen(pszName) + 1;
}

const char *QSLFetchNameValueDef(QSLConstList papszList, const char *pszName,
                                 const char *pszDefault)
{
    const char *pszValue = QSLFetchNameValue(papszList, pszName);
    return pszValue != nullptr ? pszValue : pszDefault;
}

int QSLFindName(QSLConstList papszList, const char *pszName)
{
    return QOXStrListFindKey(papszList, pszName);
}

char **QSLFetchNameValueMultiple(QSLConstList papszList, const char *pszName)
{
    if (papszList == nullptr || pszName == nullptr)
        return nullptr;
    const size_t nLen = strlen(pszName);
    char **papszValues = nullptr;
    for (int i = 0; papszList[i] != nullptr; ++i)
    {
        const char *pszEntry = papszList[i];
        if (EQUALN(pszEntry, pszName, nLen) &&
            (pszEntry[nLen] == '=' || pszEntry[nLen] == ':'))
            papszValues = QSLAddString(papszValues, pszEntry + nLen + 1);
    }
    return papszValues;
}

char **QSLSetNameValue(char **papszList, const char *pszName,
                       const char *pszValue)
{
    if (pszName == nullptr)
        return papszList;

    /* Only spaces are trimmed from the key for matching, so that a key
     * written "KEY " still finds "KEY = value". */
    size_t nMatchLen = strlen(pszName);
    while (nMatchLen > 0 && pszName[nMatchLen - 1] == ' ')
        --nMatchLen;

    if (papszList != nullptr)
    {
        for (char **papszPtr = papszList; *papszPtr != nullptr; ++papszPtr)
        {
            const char *pszEntry = *papszPtr;
            if (!EQUALN(pszEntry, pszName, nMatchLen))
                continue;
            const char *pszSep = pszEntry + nMatchLen;
            while (*pszSep == ' ')
                ++pszSep;
            if (*pszSep != '=' && *pszSep != ':')
                continue;

            const char chSep = *pszSep;
            VUQFree(*papszPtr);
            if (pszValue == nullptr)
            {
                for (; papszPtr[0] != nullptr; ++papszPtr)
                    papszPtr[0] = papszPtr[1];
                return papszList;
            }
            const size_t nNameLen = strlen(pszName);
            const size_t nValueLen = strlen(pszValue);
            char *pszLine =
                static_cast<char *>(QOXMalloc(nNameLen + nValueLen + 2));
            memcpy(pszLine, pszName, nNameLen);
            pszLine[nNameLen] = chSep;
            memcpy(pszLine + nNameLen + 1, pszValue, nValueLen + 1);
            *papszPtr = pszLine;
            return papszList;
        }
    }

    if (pszValue == nullptr)
        return papszList;
    return QSLAddNameValue(papszList, pszName, pszValue);
}

void QSLSetNameValueSeparator(char **papszList, const char *pszSeparator)
{
    if (papszList == nullptr)
        return;
    if (pszSeparator == nullptr)
        pszSeparator = "";
    const size_t nSepLen = strlen(pszSeparator);
    for (char **papszPtr = papszList; *papszPtr != nullptr; ++papszPtr)
    {
        char *pszKey = nullptr;
        const char *pszValue = QOXParseNameValue(*papszPtr, &pszKey);
        if (pszValue == nullptr || pszKey == nullptr)
        {
            VUQFree(pszKey);
            continue;
        }
        const size_t nKeyLen = strlen(pszKey);
        const size_t nValueLen = strlen(pszValue);
        char *pszLine =
            static_cast<char *>(QOXMalloc(nKeyLen + nSepLen + nValueLen + 1));
        memcpy(pszLine, pszKey, nKeyLen);
        memcpy(pszLine + nKeyLen, pszSeparator, nSepLen);
        memcpy(pszLine + nKeyLen + nSepLen, pszValue, nValueLen + 1);
        VUQFree(pszKey);
        VUQFree(*papszPtr);
        *papszPtr = pszLine;
    }
}

const char *QOXParseNameValue(const char *pszNameValue, char **ppszKey)
{
    if (pszNameValue == nullptr)
        return nullptr;
    for (size_t i = 0; pszNameValue[i] != '\0'; ++i)
    {
        if (pszNameValue[i] != '=' && pszNameValue[i] != ':')
            continue;
        const char *pszValue = pszNameValue + i + 1;
        while (QOXStrIsBlankOrTab(*pszValue))
            ++pszValue;
        if (ppszKey != nullptr)
        {
            size_t nKeyLen = i;
            while (nKeyLen > 0 && QOXStrIsBlankOrTab(pszNameValue[nKeyLen - 1]))
                --nKeyLen;
            char *pszKey = static_cast<char *>(QOXMalloc(nKeyLen + 1));
            memcpy(pszKey, pszNameValue, nKeyLen);
            pszKey[nKeyLen] = '\0';
            *ppszKey = pszKey;
        }
        return pszValue;
    }
    return nullptr;
}

/* ======================================================================== */
/*      Booleans                                                            */
/* ======================================================================== */

bool QOXTestBool(const char *pszValue)
{
    /* A missing text reads as false: there is no value to call true. */
    if (pszValue == nullptr)
        return false;
    return !(EQUAL(pszValue, "NO") || EQUAL(pszValue, "FALSE") ||
             EQUAL(pszValue, "OFF") || EQUAL(pszValue, "0"));
}

int QOXTestBoolean(const char *pszValue)
{
    return QOXTestBool(pszValue) ? TRUE : FALSE;
}

int QSLTestBoolean(const char *pszValue)
{
    return QOXTestBool(pszValue) ? TRUE : FALSE;
}

bool QOXFetchBool(QSLConstList papszList, const char *pszKey, bool bDefault)
{
    if (papszList == nullptr || pszKey == nullptr)
        return bDefault;
    if (QSLFindString(papszList, pszKey) != -1)
        return true;
    const char *pszValue = QSLFetchNameValue(papszList, pszKey);
    if (pszValue == nullptr)
        return bDefault;
    return QOXTestBool(pszValue);
}

int QSLFetchBoolean(QSLConstList papszList, const char *pszKey, int bDefault)
{
    return QOXFetchBool(papszList, pszKey, bDefault != 0) ? TRUE : FALSE;
}

/* ======================================================================== */
/*      The locale-independent formatter                                    */
/* ======================================================================== */

namespace
{

/* The locale under which numbers are formatted: "." as decimal point and
 * no digit grouping, with UTF-8 character handling where available. Made
 * once; switched to per thread with uselocale(), which touches no process
 * state and costs a few thread-local stores. */
locale_t QOXStrNumericLocale()
{
    static const locale_t hLocale = []()
    {
        locale_t h = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (h == static_cast<locale_t>(0))
            h = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return h;
    }();
    return hLocale;
}

/* Switches the calling thread to the numeric locale on first need and back
 * on destruction. */
class QOXStrLocaleSwitch
{
    locale_t m_hOld = static_cast<locale_t>(0);
    bool m_bSwitched = false;

  public:
    QOXStrLocaleSwitch() = default;
    QOXStrLocaleSwitch(const QOXStrLocaleSwitch &) = delete;
    QOXStrLocaleSwitch &operator=(const QOXStrLocaleSwitch &) = delete;

    /* Returns false when no such locale exists; the caller then fixes the
     * decimal separator itself. */
    bool Enable()
    {
        if (!m_bSwitched)
        {
            const locale_t hC = QOXStrNumericLocale();
            if (hC == static_cast<locale_t>(0))
                return false;
            m_hOld = uselocale(hC);
            m_bSwitched = m_hOld != static_cast<locale_t>(0);
        }
        return m_bSwitched;
    }

    ~QOXStrLocaleSwitch()
    {
        if (m_bSwitched)
            uselocale(m_hOld);
    }
};

/* Replaces the first "," of a formatted number by ".". Only used when the
 * numeric locale cannot be created. */
void QOXStrFixDecimalComma(char *pszPiece, size_t nLen)
{
    char *pszComma = static_cast<char *>(memchr(pszPiece, ',', nLen));
    if (pszComma != nullptr)
        *pszComma = '.';
}

/* Writes "I64" as "ll" in the conversion specifications of a format, for the
 * C library's own formatter. Returns null when the format holds none. */
char *QOXStrTranslateI64(const char *pszFormat)
{
    if (strstr(pszFormat, "I64") == nullptr)
        return nullptr;
    const size_t nLen = strlen(pszFormat);
    char *pszOut = static_cast<char *>(QOXMalloc(nLen + 1));
    size_t j = 0;
    for (size_t i = 0; i < nLen;)
    {
        if (pszFormat[i] != '%')
        {
            pszOut[j++] = pszFormat[i++];
            continue;
        }
        pszOut[j++] = pszFormat[i++];
        while (i < nLen && strchr(" #'+-0123456789.hlLjtzI6", pszFormat[i]))
        {
            if (pszFormat[i] == 'I' && pszFormat[i + 1] == '6' &&
                pszFormat[i + 2] == '4')
            {
                pszOut[j++] = 'l';
                pszOut[j++] = 'l';
                i += 3;
            }
            else
            {
                pszOut[j++] = pszFormat[i++];
            }
        }
        if (i < nLen)
            pszOut[j++] = pszFormat[i++];
    }
    pszOut[j] = '\0';
    return pszOut;
}

/* The C library's formatter on the whole format, from its first argument.
 * Numbers still come out with "." as decimal point. */
int QOXStrFallbackFormat(char *pszBuffer, size_t nBufferSize,
                         const char *pszFormat, va_list args,
                         QOXStrLocaleSwitch &oLocale)
{
    oLocale.Enable();
    char *pszTranslated = QOXStrTranslateI64(pszFormat);
    va_list argsCopy;
    va_copy(argsCopy, args);
    const int nRet =
        vsnprintf(pszBuffer, nBufferSize,
                  pszTranslated ? pszTranslated : pszFormat, argsCopy);
    va_end(argsCopy);
    VUQFree(pszTranslated);
    return nRet < 0 ? -1 : nRet;
}

/* Decimal digits of an int, written backwards from pszEnd; returns the
 * start. */
char *QOXStrFormatInt(int nValue, char *pszEnd)
{
    unsigned int nAbs = nValue < 0 ? 0U - static_cast<unsigned int>(nValue)
                                   : static_cast<unsigned int>(nValue);
    char *p = pszEnd;
    do
    {
        *--p = static_cast<char>('0' + nAbs % 10);
        nAbs /= 10;
    } while (nAbs != 0);
    if (nValue < 0)
        *--p = '-';
    return p;
}

/* The output of the formatter: the whole length is counted, the bytes are
 * stored until the first one that does not fit, and the buffer is then
 * already terminated at its last byte. */
class QOXStrFormatOutput
{
    char *const m_pszBuffer;
    const size_t m_nSize;
    size_t m_nOut = 0;
    bool m_bWriting;

  public:
    QOXStrFormatOutput(char *pszBuffer, size_t nSize)
        : m_pszBuffer(pszBuffer), m_nSize(nSize), m_bWriting(nSize > 0)
    {
    }

    void Append(const char *pszSrc, size_t nLen)
    {
        if (m_bWriting)
        {
            const size_t nRoom = m_nSize - 1 - m_nOut;
            if (nLen <= nRoom)
            {
                memcpy(m_pszBuffer + m_nOut, pszSrc, nLen);
            }
            else
            {
                memcpy(m_pszBuffer + m_nOut, pszSrc, nRoom);
                m_pszBuffer[m_nSize - 1] = '\0';
                m_bWriting = false;
            }
        }
        m_nOut += nLen;
    }

    /* Where a piece formatted in place goes, and the room it has with its
     * terminator; null and 0 once the output is full. */
    char *Dest() const
    {
        return m_bWriting ? m_pszBuffer + m_nOut : nullptr;
    }
    size_t Room() const
    {
        return m_bWriting ? m_nSize - m_nOut : 0;
    }
    /* Counts a piece formatted in place, of its full length. */
    void Advance(size_t nLen)
    {
        if (m_bWriting && nLen >= m_nSize - m_nOut)
            m_bWriting = false;
        m_nOut += nLen;
    }

    int Finish()
    {
        if (m_bWriting)
            m_pszBuffer[m_nOut] = '\0';
        if (m_nOut > static_cast<size_t>(INT_MAX))
            return -1;
        return static_cast<int>(m_nOut);
    }
};

enum class QOXStrArgKind
{
    Int,
    Long,
    Int64,
    Size,
    UInt,
    ULong,
    UInt64,
    USize,
    Double,
    LongDouble,
    Pointer,
    WidePointer,
    Percent,
    Unsupported
};

}  // namespace

int QOXvsnprintf(char *str, size_t size, const char *fmt, va_list args)
{
    if (fmt == nullptr)
    {
        if (str != nullptr && size > 0)
            str[0] = '\0';
        return -1;
    }
    if (str == nullptr)
        size = 0;

    QOXStrLocaleSwitch oLocale;
    va_list ap;
    va_copy(ap, args);

    QOXStrFormatOutput oOut(str, size);
    bool bUnsupported = false;
    bool bError = false;

    const char *p = fmt;
    while (*p != '\0')
    {
        if (*p != '%')
        {
            const char *pszNext = strchr(p, '%');
            const size_t nRun =
                pszNext ? static_cast<size_t>(pszNext - p) : strlen(p);
            oOut.Append(p, nRun);
            p += nRun;
            continue;
        }

        /* A conversion specification: flags, width, precision, length
         * modifiers, conversion character. */
        const char *const pszSpecStart = p;
        ++p;
        const char *const pszFlags = p;
        while (*p == ' ' || *p == '#' || *p == '\'' || *p == '+' || *p == '-' ||
               *p == '0')
            ++p;
        const bool bGrouping =
            memchr(pszFlags, '\'', static_cast<size_t>(p - pszFlags)) != nullptr;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '$')
        {
            bUnsupported = true;
            break;
        }
        /* Neither flags nor width: the conversion may take a fast path. */
        const bool bNoFlagsNoWidth = p == pszFlags;
        int nPrecision = -1;
        if (*p == '.')
        {
            ++p;
            nPrecision = 0;
            while (*p >= '0' && *p <= '9')
            {
                if (nPrecision < 1000)
                    nPrecision = nPrecision * 10 + (*p - '0');
                ++p;
            }
            if (*p == '$')
            {
                bUnsupported = true;
                break;
            }
        }
        const char *const pszNumEnd = p;
        bool bI64 = false;
        bool bHasL = false;
        bool bHasLowerL = false;
        while (true)
        {
            if (*p == 'L' || *p == 'h' || *p == 'j' || *p == 'l' || *p == 't' ||
                *p == 'z')
            {
                bHasL |= *p == 'L';
                bHasLowerL |= *p == 'l';
                ++p;
            }
            else if (p[0] == 'I' && p[1] == '6' && p[2] == '4')
            {
                bI64 = true;
                p += 3;
            }
            else
            {
                break;
            }
        }
        const char *const pszModEnd = p;
        const char chConv = *p;
        if (chConv == '\0' || (p + 1 - pszSpecStart) > 20)
        {
            bUnsupported = true;
            break;
        }
        ++p;

        const char chBefore = pszModEnd[-1];
        const bool bLetterBefore =
            (chBefore >= 'a' && chBefore <= 'z') ||
            (chBefore >= 'A' && chBefore <= 'Z');
        QOXStrArgKind eKind = QOXStrArgKind::Unsupported;
        const char *pszMod = "";
        switch (chConv)
        {
            case '%':
                eKind = QOXStrArgKind::Percent;
                break;
            case 'd':
            case 'i':
            case 'c':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
            {
                const bool bSigned =
                    chConv == 'd' || chConv == 'i' || chConv == 'c';
                if (bI64 && chBefore == '4')
                {
                    eKind = bSigned ? QOXStrArgKind::Int64
                                    : QOXStrArgKind::UInt64;
                    pszMod = "ll";
                }
                else if (chBefore == 'h')
                {
                    eKind = bSigned ? QOXStrArgKind::Int : QOXStrArgKind::UInt;
                    pszMod = (pszModEnd - pszNumEnd >= 2 && pszModEnd[-2] == 'h')
                                 ? "hh"
                                 : "h";
                }
                else if (chBefore == 'l' && pszModEnd - pszNumEnd >= 2 &&
                         pszModEnd[-2] == 'l')
                {
                    eKind = bSigned ? QOXStrArgKind::Int64
                                    : QOXStrArgKind::UInt64;
                    pszMod = "ll";
                }
                else if (chBefore == 'l')
                {
                    eKind = bSigned ? QOXStrArgKind::Long : QOXStrArgKind::ULong;
                    pszMod = "l";
                }
                else if (chBefore == 'z')
                {
                    eKind = bSigned ? QOXStrArgKind::Size : QOXStrArgKind::USize;
                    pszMod = "z";
                }
                else if (!bLetterBefore)
                {
                    eKind = bSigned ? QOXStrArgKind::Int : QOXStrArgKind::UInt;
                }
                break;
            }
            case 'a':
            case 'A':
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                /* "L" reads a long double, as the compiler's format checks
                 * expect on this platform; other modifiers mean nothing. */
                if (bHasL)
                {
                    eKind = QOXStrArgKind::LongDouble;
                    pszMod = "L";
                }
                else
                {
                    eKind = QOXStrArgKind::Double;
                }
                break;
            case 's':
                eKind = bHasLowerL ? QOXStrArgKind::WidePointer
                                   : QOXStrArgKind::Pointer;
                pszMod = bHasLowerL ? "l" : "";
                break;
            case 'p':
                eKind = QOXStrArgKind::Pointer;
                break;
            default:
                break;
        }
        if (eKind == QOXStrArgKind::Unsupported)
        {
            bUnsupported = true;
            break;
        }

        if (eKind == QOXStrArgKind::Percent)
        {
            oOut.Append("%", 1);
            continue;
        }

        const bool bPlain = pszModEnd == pszSpecStart + 1;

        /* Fast paths for the two commonest conversions. */
        if (bPlain && chConv == 's')
        {
            const char *pszArg = va_arg(ap, const char *);
            if (pszArg == nullptr)
                pszArg = "(null)";
            const size_t nLen = strlen(pszArg);
            oOut.Append(pszArg, nLen);
            continue;
        }
        if (bPlain && chConv == 'd')
        {
            char szDigits[16];
            char *const pszEnd = szDigits + sizeof(szDigits);
            const char *pszStart = QOXStrFormatInt(va_arg(ap, int), pszEnd);
            const size_t nLen = static_cast<size_t>(pszEnd - pszStart);
            oOut.Append(pszStart, nLen);
            continue;
        }

        /* Plain floating-point conversions: the standard library's to_chars
         * writes exactly what printf writes in the C locale, several times
         * faster and without looking at any locale. */
        if (eKind == QOXStrArgKind::Double && bNoFlagsNoWidth &&
            nPrecision <= 40 && chConv != 'a' && chConv != 'A')
        {
            const double dfValue = va_arg(ap, double);
            std::chars_format eFormat = std::chars_format::general;
            if (chConv == 'f' || chConv == 'F')
                eFormat = std::chars_format::fixed;
            else if (chConv == 'e' || chConv == 'E')
                eFormat = std::chars_format::scientific;
            /* Room for the longest form: a fixed form of the largest double
             * (309 digits) with sign, point and 40 decimals. */
            char szNumber[400];
            const auto oRes =
                std::to_chars(szNumber, szNumber + sizeof(szNumber), dfValue,
                              eFormat, nPrecision < 0 ? 6 : nPrecision);
            const size_t nLen = oRes.ec == std::errc()
                                    ? static_cast<size_t>(oRes.ptr - szNumber)
                                    : 0;
            if (chConv == 'F' || chConv == 'E' || chConv == 'G')
            {
                for (size_t i = 0; i < nLen; ++i)
                {
                    if (szNumber[i] >= 'a' && szNumber[i] <= 'z')
                        szNumber[i] = static_cast<char>(szNumber[i] - 'a' + 'A');
                }
            }
            oOut.Append(szNumber, nLen);
            continue;
        }

        /* Everything else goes through the C library, one conversion at a
         * time, with the specification rebuilt for this platform's length
         * modifiers. */
        char szSpec[32];
        const size_t nNumLen = static_cast<size_t>(pszNumEnd - pszSpecStart);
        const size_t nModLen = strlen(pszMod);
        memcpy(szSpec, pszSpecStart, nNumLen);
        memcpy(szSpec + nNumLen, pszMod, nModLen);
        szSpec[nNumLen + nModLen] = chConv;
        szSpec[nNumLen + nModLen + 1] = '\0';

        const bool bNumeric = eKind == QOXStrArgKind::Double ||
                              eKind == QOXStrArgKind::LongDouble;
        bool bFixComma = false;
        if (bNumeric || bGrouping)
            bFixComma = !oLocale.Enable() && bNumeric;

        char *const pszDest = oOut.Dest();
        const size_t nRoom = oOut.Room();
        int nRet = -1;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
        switch (eKind)
        {
            case QOXStrArgKind::Int:
                nRet = snprintf(pszDest, nRoom, szSpec, va_arg(ap, int));
                break;
            case QOXStrArgKind::Long:
                nRet = snprintf(pszDest, nRoom, szSpec, va_arg(ap, long));
                break;
            case QOXStrArgKind::Int64:
                nRet = snprintf(pszDest, nRoom, szSpec,
                                static_cast<long long>(va_arg(ap, int64_t)));
                break;
            case QOXStrArgKind::Size:
                nRet = snprintf(pszDest, nRoom, szSpec, va_arg(ap, ssize_t));
                break;
            case QOXStrArgKind::UInt:
                nRet = snprintf(pszDest, nRoom, szSpec, va_arg(ap, unsigned int));
                break;
            case QOXStrArgKind::ULong:
                nRet =
                    snprintf(pszDest, nRoom, szSpec, va_arg(ap, unsigned long));
                break;
            case QOXStrArgKind::UInt64:
                nRet = snprintf(
                    pszDest, nRoom, szSpec,
                    static_cast<unsigned long long>(va_arg(ap, uint64_t)));
                break;
            case QOXStrArgKind::USize:
                nRet = snprintf(pszDest, nRoom, szSpec, va_arg(ap, size_t));
                break;
            case QOXStrArgKind::Double:
                nRet = snprintf(pszDest, nRoom, szSpec, va_arg(ap, double));
                break;
            case QOXStrArgKind::LongDouble:
                nRet = snprintf(pszDest, nRoom, szSpec, va_arg(ap, long double));
                break;
            case QOXStrArgKind::Pointer:
                nRet = snprintf(pszDest, nRoom, szSpec, va_arg(ap, void *));
                break;
            case QOXStrArgKind::WidePointer:
                nRet = snprintf(pszDest, nRoom, szSpec, va_arg(ap, wchar_t *));
                break;
            case QOXStrArgKind::Percent:
            case QOXStrArgKind::Unsupported:
                break;
        }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
        if (nRet < 0)
        {
            bError = true;
            break;
        }
        const size_t nLen = static_cast<size_t>(nRet);
        if (bFixComma && pszDest != nullptr)
            QOXStrFixDecimalComma(pszDest, std::min(nLen, nRoom - 1));
        oOut.Advance(nLen);
    }
    va_end(ap);

    if (bUnsupported)
    {
        QOXDebug("QOX",
                 "QOXvsnprintf() called with unsupported formatting string: %s",
                 fmt);
    }
    if (bUnsupported || bError)
        return QOXStrFallbackFormat(str, size, fmt, args, oLocale);

    return oOut.Finish();
}

int QOXsnprintf(char *str, size_t size, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int nRet = QOXvsnprintf(str, size, fmt, args);
    va_end(args);
    return nRet;
}

int QOXsprintf(char *str, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int nRet = QOXvsnprintf(str, INT_MAX, fmt, args);
    va_end(args);
    return nRet;
}

int QOXprintf(const char *fmt, ...)
{
    char szBuffer[4096] = {};
    va_list args;
    va_start(args, fmt);
    va_list argsCopy;
    va_copy(argsCopy, args);
    const int nRet = QOXvsnprintf(szBuffer, sizeof(szBuffer), fmt, argsCopy);
    va_end(argsCopy);
    int nWritten;
    if (nRet < static_cast<int>(sizeof(szBuffer)) - 1)
    {
        nWritten = printf("%s", szBuffer);
    }
    else
    {
        /* Too long for the buffer: straight to the stream, still with "."
         * as decimal point. */
        QOXStrLocaleSwitch oLocale;
        oLocale.Enable();
        char *pszTranslated = fmt ? QOXStrTranslateI64(fmt) : nullptr;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
        nWritten = vfprintf(stdout, pszTranslated ? pszTranslated : fmt, args);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
        VUQFree(pszTranslated);
    }
    va_end(args);
    return nWritten;
}

namespace
{

constexpr int QOXSPRINTF_RING_SIZE = 10;
constexpr size_t QOXSPRINTF_BUFFER_SIZE = 8000;

struct QOXSPrintfRing
{
    int32_t nIndex;
    char aszBuffers[QOXSPRINTF_RING_SIZE][QOXSPRINTF_BUFFER_SIZE];
};

}  // namespace

const char *QOXSPrintf(const char *fmt, ...)
{
    QOXSPrintfRing *psRing =
        static_cast<QOXSPrintfRing *>(QOXGetTLS(QTLS_QOXSPRINTF));
    if (psRing == nullptr)
    {
        psRing = static_cast<QOXSPrintfRing *>(
            QOXCalloc(1, sizeof(QOXSPrintfRing)));
        QOXSetTLS(QTLS_QOXSPRINTF, psRing, TRUE);
    }

    const int nIndex = psRing->nIndex;
    psRing->nIndex = (nIndex + 1) % QOXSPRINTF_RING_SIZE;
    char *pszBuffer = psRing->aszBuffers[nIndex];

    va_list args;
    va_start(args, fmt);
    const int nRet =
        QOXvsnprintf(pszBuffer, QOXSPRINTF_BUFFER_SIZE - 1, fmt, args);
    va_end(args);
    if (nRet < 0 || nRet >= static_cast<int>(QOXSPRINTF_BUFFER_SIZE) - 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "QOXSPrintf() called with too big string. Output will be "
                 "truncated !");
    }
    return pszBuffer;
}

namespace
{

/* Formats text of any length. Returns its length, or -1 when the C library
 * cannot format it at all; *ppszOut (when ppszOut is non-null) receives a
 * heap copy the caller frees with VUQFree. */
int QOXStrGrowingFormat(char **ppszOut, const char *fmt, va_list args)
{
    char szSmall[500] = {};
    va_list argsCopy;
    va_copy(argsCopy, args);
    int nRet = QOXvsnprintf(szSmall, sizeof(szSmall), fmt, argsCopy);
    va_end(argsCopy);

    if (nRet >= 0 && nRet <= static_cast<int>(sizeof(szSmall)) - 2)
    {
        if (ppszOut != nullptr)
        {
            char *pszOut = static_cast<char *>(QOXMalloc(nRet + 1));
            memcpy(pszOut, szSmall, static_cast<size_t>(nRet) + 1);
            *ppszOut = pszOut;
        }
        return nRet;
    }
    if (nRet < 0)
    {
        /* The C library refuses the text whatever the room (an encoding
         * error or a length beyond int): a larger buffer would not help, so
         * what could be formatted is the result. */
        const int nLen = static_cast<int>(strlen(szSmall));
        if (ppszOut != nullptr)
            *ppszOut = QOXStrdup(szSmall);
        return nLen;
    }
    if (ppszOut == nullptr)
        return nRet;

    /* The first pass told the exact length. */
    const size_t nSize = static_cast<size_t>(nRet) + 1;
    char *pszOut = static_cast<char *>(QOXMalloc(nSize));
    va_copy(argsCopy, args);
    nRet = QOXvsnprintf(pszOut, nSize, fmt, argsCopy);
    va_end(argsCopy);
    if (nRet < 0)
    {
        pszOut[0] = '\0';
        nRet = 0;
    }
    else if (static_cast<size_t>(nRet) >= nSize)
    {
        nRet = static_cast<int>(nSize) - 1;
    }
    *ppszOut = pszOut;
    return nRet;
}

}  // namespace

int QOXVASPrintf(char **buf, const char *fmt, va_list args)
{
    return QOXStrGrowingFormat(buf, fmt, args);
}

/* ======================================================================== */
/*      Tokenising                                                          */
/* ======================================================================== */

namespace
{

inline bool QOXStrIsTokBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

/* A string list under construction with amortised growth. */
class QOXStrTokenList
{
    char **m_papszList = nullptr;
    size_t m_nCount = 0;
    size_t m_nCapacity = 0;

  public:
    QOXStrTokenList() = default;
    QOXStrTokenList(const QOXStrTokenList &) = delete;
    QOXStrTokenList &operator=(const QOXStrTokenList &) = delete;

    ~QOXStrTokenList()
    {
        if (m_papszList != nullptr)
        {
            for (size_t i = 0; i < m_nCount; ++i)
                VUQFree(m_papszList[i]);
            VUQFree(m_papszList);
        }
    }

    size_t Count() const
    {
        return m_nCount;
    }

    void Append(char *pszOwned)
    {
        if (m_nCount + 1 >= m_nCapacity)
        {
            m_nCapacity = m_nCapacity == 0 ? 8 : m_nCapacity * 2;
            m_papszList = static_cast<char **>(
                QOXRealloc(m_papszList, m_nCapacity * sizeof(char *)));
        }
        m_papszList[m_nCount++] = pszOwned;
    }

    char **Steal()
    {
        char **papszRet = m_papszList;
        if (papszRet == nullptr)
            papszRet = static_cast<char **>(QOXCalloc(1, sizeof(char *)));
        else
            papszRet[m_nCount] = nullptr;
        m_papszList = nullptr;
        m_nCount = 0;
        m_nCapacity = 0;
        return papszRet;
    }
};

/* The token being read. Its buffer becomes the list entry as is, so each
 * character is copied once. */
class QOXStrToken
{
    char *m_pszBuf = nullptr;
    size_t m_nLen = 0;
    size_t m_nCapacity = 0;

  public:
    QOXStrToken() = default;
    QOXStrToken(const QOXStrToken &) = delete;
    QOXStrToken &operator=(const QOXStrToken &) = delete;

    ~QOXStrToken()
    {
        VUQFree(m_pszBuf);
    }

    bool Start()
    {
        m_nLen = 0;
        if (m_pszBuf == nullptr)
        {
            m_nCapacity = 10;
            m_pszBuf = static_cast<char *>(
                VUQMallocVerbose(m_nCapacity, __FILE__, __LINE__));
            if (m_pszBuf == nullptr)
                return false;
        }
        return true;
    }

    bool Add(char c)
    {
        if (m_nLen + 3 >= m_nCapacity)
        {
            char *pszNew = static_cast<char *>(VUQReallocVerbose(
                m_pszBuf, m_nCapacity * 2, __FILE__, __LINE__));
            if (pszNew == nullptr)
                return false;
            m_pszBuf = pszNew;
            m_nCapacity *= 2;
        }
        m_pszBuf[m_nLen++] = c;
        return true;
    }

    size_t Length() const
    {
        return m_nLen;
    }

    char Last() const
    {
        return m_pszBuf[m_nLen - 1];
    }

    void DropLast()
    {
        --m_nLen;
    }

    char *Take()
    {
        m_pszBuf[m_nLen] = '\0';
        char *pszRet = m_pszBuf;
        m_pszBuf = nullptr;
        m_nLen = 0;
        m_nCapacity = 0;
        return pszRet;
    }
};

}  // namespace

char **QSLTokenizeString2(const char *pszString, const char *pszDelimiters,
                          int nQSLTFlags)
{
    if (pszString == nullptr)
        return static_cast<char **>(QOXCalloc(1, sizeof(char *)));
    if (pszDelimiters == nullptr)
        pszDelimiters = "";

    const bool bHonourQuotes = (nQSLTFlags & QSLT_HONOUR_QUOTES) != 0;
    const bool bKeepEmpty = (nQSLTFlags & QSLT_KEEP_EMPTY_TOKENS) != 0;
    const bool bKeepQuotes = (nQSLTFlags & QSLT_KEEP_QUOTES) != 0;
    const bool bKeepEscapes = (nQSLTFlags & QSLT_KEEP_ESCAPES) != 0;
    const bool bStripLeading = (nQSLTFlags & QSLT_STRIP_LEADING_BLANKS) != 0;
    const bool bStripTrailing = (nQSLTFlags & QSLT_STRIP_TRAILING_BLANKS) != 0;

    /* One lookup table for the delimiters rather than a strchr per byte. */
    bool abIsDelim[256] = {};
    for (const char *d = pszDelimiters; *d != '\0'; ++d)
        abIsDelim[static_cast<unsigned char>(*d)] = true;

    QOXStrTokenList oList;
    QOXStrToken oToken;
    const char *p = pszString;
    while (*p != '\0')
    {
        if (!oToken.Start())
            return QOXStrTokenList().Steal();
        bool bInQuotes = false;
        bool bAtStart = true;
        bool bOK = true;
        for (; *p != '\0'; ++p)
        {
            const char c = *p;
            if (!bInQuotes && abIsDelim[static_cast<unsigned char>(c)])
            {
                ++p;
                break;
            }
            if (bHonourQuotes && c == '"')
            {
                if (bKeepQuotes)
                    bOK = oToken.Add(c);
                bInQuotes = !bInQuotes;
            }
            else if (bInQuotes)
            {
                if (c == '\\' && (p[1] == '"' || p[1] == '\\'))
                {
                    if (bKeepEscapes)
                        bOK = oToken.Add(c);
                    ++p;
                    bOK = bOK && oToken.Add(*p);
                }
                else
                {
                    bOK = oToken.Add(c);
                }
                bAtStart = false;
            }
            else if (bAtStart && bStripLeading && QOXStrIsTokBlank(c))
            {
                continue;
            }
            else
            {
                bOK = oToken.Add(c);
                bAtStart = false;
            }
            if (!bOK)
                return QOXStrTokenList().Steal();
        }

        /* An unterminated quote keeps its trailing blanks. */
        if (bStripTrailing && !bInQuotes)
        {
            while (oToken.Length() > 0 && QOXStrIsTokBlank(oToken.Last()))
                oToken.DropLast();
        }
        if (oToken.Length() > 0 || bKeepEmpty)
            oList.Append(oToken.Take());
    }

    if (bKeepEmpty && oList.Count() > 0 &&
        abIsDelim[static_cast<unsigned char>(p[-1])])
    {
        if (!oToken.Start())
            return QOXStrTokenList().Steal();
        oList.Append(oToken.Take());
    }
    return oList.Steal();
}

char **QSLTokenizeString(const char *pszString)
{
    return QSLTokenizeString2(pszString, " ", QSLT_HONOUR_QUOTES);
}

char **QSLParseCommandLine(const char *pszCommandLine)
{
    return QSLTokenizeString2(pszCommandLine, " ", QSLT_HONOUR_QUOTES);
}

char **QSLTokenizeStringComplex(const char *pszString,
                                const char *pszDelimiters, int bHonourStrings,
                                int bAllowEmptyTokens)
{
    int nFlags = 0;
    if (bHonourStrings)
        nFlags |= QSLT_HONOUR_QUOTES;
    if (bAllowEmptyTokens)
        nFlags |= QSLT_KEEP_EMPTY_TOKENS;
    return QSLTokenizeString2(pszString, pszDelimiters, nFlags);
}

/* ======================================================================== */
/*      Searching                                                           */
/* ======================================================================== */

int QSLFindString(QSLConstList papszList, const char *pszTarget)
{
    if (papszList == nullptr || pszTarget == nullptr)
        return -1;
    for (int i = 0; papszList[i] != nullptr; ++i)
    {
        if (EQUAL(papszList[i], pszTarget))
            return i;
    }
    return -1;
}

int QSLFindStringCaseSensitive(QSLConstList papszList, const char *pszTarget)
{
    if (papszList == nullptr || pszTarget == nullptr)
        return -1;
    for (int i = 0; papszList[i] != nullptr; ++i)
    {
        if (strcmp(papszList[i], pszTarget) == 0)
            return i;
    }
    return -1;
}

int QSLPartialFindString(QSLConstList papszHaystack, const char *pszNeedle)
{
    if (papszHaystack == nullptr || pszNeedle == nullptr)
        return -1;
    for (int i = 0; papszHaystack[i] != nullptr; ++i)
    {
        if (strstr(papszHaystack[i], pszNeedle) != nullptr)
            return i;
    }
    return -1;
}

const char *QSLGetField(QSLConstList papszList, int iField)
{
    static const char szEmpty[] = "";
    if (papszList == nullptr || iField < 0)
        return szEmpty;
    for (int i = 0; i < iField; ++i)
    {
        if (papszList[i] == nullptr)
            return szEmpty;
    }
    return papszList[iField] != nullptr ? papszList[iField] : szEmpty;
}

/* ======================================================================== */
/*      Editing                                                             */
/* ======================================================================== */

char **QSLInsertStrings(char **papszStrList, int nInsertAtLineNo,
                        QSLConstList papszNewLines)
{
    const int nToInsert = QSLCount(papszNewLines);
    if (nToInsert == 0)
        return papszStrList;

    const int nSrcLines = QSLCount(papszStrList);
    /* Any position outside the list, negative ones included, appends. */
    if (nInsertAtLineNo < 0 || nInsertAtLineNo > nSrcLines)
        nInsertAtLineNo = nSrcLines;

    const size_t nDstLines = static_cast<size_t>(nSrcLines) + nToInsert;
    papszStrList = static_cast<char **>(
        QOXRealloc(papszStrList, (nDstLines + 1) * sizeof(char *)));
    papszStrList[nSrcLines] = nullptr;
    memmove(papszStrList + nInsertAtLineNo + nToInsert,
            papszStrList + nInsertAtLineNo,
            (static_cast<size_t>(nSrcLines - nInsertAtLineNo) + 1) *
                sizeof(char *));
    for (int i = 0; i < nToInsert; ++i)
        papszStrList[nInsertAtLineNo + i] = QOXStrdup(papszNewLines[i]);
    return papszStrList;
}

char **QSLInsertString(char **papszStrList, int nInsertAtLineNo,
                       const char *pszNewLine)
{
    if (pszNewLine == nullptr)
        return papszStrList;
    const char *const apszList[2] = {pszNewLine, nullptr};
    return QSLInsertStrings(papszStrList, nInsertAtLineNo, apszList);
}

char **QSLRemoveStrings(char **papszStrList, int nFirstLineToDelete,
                        int nNumToRemove, char ***ppapszRetStrings)
{
    const int nSrcLines = QSLCount(papszStrList);
    if (nNumToRemove < 1 || nSrcLines == 0)
        return papszStrList;
    if (nNumToRemove >= nSrcLines)
    {
        QSLDestroy(papszStrList);
        return nullptr;
    }
    /* Any position outside the list, negative ones included, means the
     * last strings; a run past the end is cut at the end. */
    if (nFirstLineToDelete < 0 || nFirstLineToDelete > nSrcLines)
        nFirstLineToDelete = nSrcLines - nNumToRemove;
    nNumToRemove = std::min(nNumToRemove, nSrcLines - nFirstLineToDelete);
    if (nNumToRemove < 1)
        return papszStrList;

    char **papszRemoved = papszStrList + nFirstLineToDelete;
    if (ppapszRetStrings == nullptr)
    {
        for (int i = 0; i < nNumToRemove; ++i)
            VUQFree(papszRemoved[i]);
    }
    else
    {
        char **papszRet = static_cast<char **>(QOXCalloc(
            static_cast<size_t>(nNumToRemove) + 1, sizeof(char *)));
        memcpy(papszRet, papszRemoved, nNumToRemove * sizeof(char *));
        *ppapszRetStrings = papszRet;
    }
    memmove(papszRemoved, papszRemoved + nNumToRemove,
            (static_cast<size_t>(nSrcLines - nFirstLineToDelete -
                                 nNumToRemove) +
             1) *
                sizeof(char *));
    return papszStrList;
}

char **QSLMerge(char **papszOrig, QSLConstList papszOverride)
{
    if (papszOverride == nullptr)
        return papszOrig;
    if (papszOrig == nullptr)
        return QSLDuplicate(papszOverride);
    for (int i = 0; papszOverride[i] != nullptr; ++i)
    {
        char *pszKey = nullptr;
        const char *pszValue = QOXParseNameValue(papszOverride[i], &pszKey);
        if (pszValue != nullptr && pszKey != nullptr)
            papszOrig = QSLSetNameValue(papszOrig, pszKey, pszValue);
        VUQFree(pszKey);
    }
    return papszOrig;
}

char **QSLAppendPrintf(char **papszStrList, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char *pszText = nullptr;
    QOXStrGrowingFormat(&pszText, fmt, args);
    va_end(args);
    char **papszNew = QOXStrListAppendOwned(papszStrList, pszText);
    if (papszNew == nullptr)
        abort();
    return papszNew;
}

/* ======================================================================== */
/*      Escaping                                                            */
/* ======================================================================== */

namespace
{

inline bool QOXStrIsURLSafe(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '$' || c == '-' || c == '_' ||
           c == '.' || c == '+' || c == '!' || c == '*' || c == '\'' ||
           c == '(' || c == ')' || c == ',';
}

inline bool QOXStrIsCSVSpecial(char c)
{
    return c == '"' || c == ',' || c == ';' || c == '\t' || c == '\n' ||
           c == '\r';
}

inline bool QOXStrIsUTF8BOM(const unsigned char *p, size_t nRemaining)
{
    return nRemaining >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

/* Output size (without terminator) of the escaped text, or, with pszOut
 * non-null, writes it. Both passes go through the same code, so they agree. */
size_t QOXStrEscapeRun(const unsigned char *pabySrc, size_t nLen, int nScheme,
                       char *pszOut)
{
    size_t n = 0;
    auto emit = [&](const char *pszText, size_t nTextLen)
    {
        if (pszOut != nullptr)
            memcpy(pszOut + n, pszText, nTextLen);
        n += nTextLen;
    };
    auto emitc = [&](char c)
    {
        if (pszOut != nullptr)
            pszOut[n] = c;
        ++n;
    };
    static const char szHex[] = "0123456789ABCDEF";

    for (size_t i = 0; i < nLen; ++i)
    {
        const unsigned char c = pabySrc[i];
        switch (nScheme)
        {
            case QOXES_BACKSLASH:
                if (c == '\0')
                    emit("\\0", 2);
                else if (c == '\n')
                    emit("\\n", 2);
                else if (c == '"')
                    emit("\\\"", 2);
                else if (c == '\\')
                    emit("\\\\", 2);
                else
                    emitc(static_cast<char>(c));
                break;
            case QOXES_XML:
            case QOXES_XML_UNQUOTED:
                if (c == '<')
                    emit("&lt;", 4);
                else if (c == '>')
                    emit("&gt;", 4);
                else if (c == '&')
                    emit("&amp;", 5);
                else if (c == '"' && nScheme == QOXES_XML)
                    emit("&quot;", 6);
                else if (QOXStrIsUTF8BOM(pabySrc + i, nLen - i))
                {
                    emit("&#xFEFF;", 8);
                    i += 2;
                }
                else if (c >= 32 || c == '\t' || c == '\n' || c == '\r')
                    emitc(static_cast<char>(c));
                break;
            case QOXES_URL:
                if (QOXStrIsURLSafe(c))
                {
                    emitc(static_cast<char>(c));
                }
                else
                {
                    emitc('%');
                    emitc(szHex[c >> 4]);
                    emitc(szHex[c & 0xF]);
                }
                break;
            case QOXES_SQL_LITERAL:
                if (c == '\'')
                    emitc('\'');
                emitc(static_cast<char>(c));
                break;
            case QOXES_SQL_IDENTIFIER:
            case QOXES_CSV_IF_NEEDED:
            case QOXES_CSV_ALWAYS_QUOTED:
                if (c == '"')
                    emitc('"');
                emitc(static_cast<char>(c));
                break;
            default:
                break;
        }
    }
    return n;
}

}  // namespace

char *QOXEscapeString(const char *pszInput, int nLength, int nScheme)
{
    if (pszInput == nullptr)
    {
        pszInput = "";
        nLength = 0;
    }
    const size_t nLen =
        nLength < 0 ? strlen(pszInput) : static_cast<size_t>(nLength);
    const unsigned char *pabySrc =
        reinterpret_cast<const unsigned char *>(pszInput);

    bool bQuote = false;
    switch (nScheme)
    {
        case QOXES_BACKSLASH:
        case QOXES_XML:
        case QOXES_URL:
        case QOXES_SQL_LITERAL:
        case QOXES_XML_UNQUOTED:
        case QOXES_SQL_IDENTIFIER:
            break;
        case QOXES_CSV_IF_NEEDED:
        {
            /* Only the bytes asked for are looked at: a caller-sized buffer
             * need not be terminated. */
            for (size_t i = 0; i < nLen && pszInput[i] != '\0'; ++i)
            {
                if (QOXStrIsCSVSpecial(pszInput[i]))
                {
                    bQuote = true;
                    break;
                }
            }
            if (!bQuote)
            {
                char *pszOut = static_cast<char *>(
                    VUQMallocVerbose(nLen + 1, __FILE__, __LINE__));
                if (pszOut == nullptr)
                    return nullptr;
                memcpy(pszOut, pszInput, nLen);
                pszOut[nLen] = '\0';
                return pszOut;
            }
            break;
        }
        case QOXES_CSV_ALWAYS_QUOTED:
            bQuote = true;
            break;
        default:
            QOXError(QE_Failure, QOXE_Generic,
                     "Undefined escaping scheme (%d) in QOXEscapeString()",
                     nScheme);
            return QOXStrdup("");
    }

    const size_t nQuotes = bQuote ? 2 : 0;
    const size_t nOutLen = QOXStrEscapeRun(pabySrc, nLen, nScheme, nullptr);
    char *pszOut = static_cast<char *>(
        VUQMallocVerbose(nOutLen + nQuotes + 1, __FILE__, __LINE__));
    if (pszOut == nullptr)
        return nullptr;
    char *pszBody = pszOut;
    if (bQuote)
        *pszBody++ = '"';
    QOXStrEscapeRun(pabySrc, nLen, nScheme, pszBody);
    if (bQuote)
        pszBody[nOutLen] = '"';
    pszOut[nOutLen + nQuotes] = '\0';
    return pszOut;
}

namespace
{

inline int QOXStrHexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Decodes XML character references and the five named entities. Returns
 * the number of bytes written. */
size_t QOXStrUnescapeXML(const char *pszSrc, char *pszOut)
{
    size_t n = 0;
    for (const char *p = pszSrc; *p != '\0';)
    {
        if (*p != '&')
        {
            pszOut[n++] = *p++;
            continue;
        }
        if (STARTS_WITH_CI(p, "&lt;"))
        {
            pszOut[n++] = '<';
            p += 4;
        }
        else if (STARTS_WITH_CI(p, "&gt;"))
        {
            pszOut[n++] = '>';
            p += 4;
        }
        else if (STARTS_WITH_CI(p, "&amp;"))
        {
            pszOut[n++] = '&';
            p += 5;
        }
        else if (STARTS_WITH_CI(p, "&apos;"))
        {
            pszOut[n++] = '\'';
            p += 6;
        }
        else if (STARTS_WITH_CI(p, "&quot;"))
        {
            pszOut[n++] = '"';
            p += 6;
        }
        else if (p[1] == '#')
        {
            // Held in 32 bits (saturating past the last code point) so that
            // characters beyond the Basic Multilingual Plane survive; the
            // recoder writes anything past U+10FFFF as U+FFFD.
            uint32_t nVal = 0;
            const auto accumulate = [&nVal](uint32_t nBase, int nDigit)
            {
                nVal = nVal > 0x10FFFF ? nVal
                                       : nVal * nBase +
                                             static_cast<uint32_t>(nDigit);
            };
            if (p[2] == 'x' || p[2] == 'X')
            {
                p += 3;
                for (int d; (d = QOXStrHexValue(*p)) >= 0; ++p)
                    accumulate(16, d);
            }
            else
            {
                p += 2;
                for (; *p >= '0' && *p <= '9'; ++p)
                    accumulate(10, *p - '0');
            }
            if (*p != ';')
                break;
            ++p;
            const wchar_t awszChar[2] = {static_cast<wchar_t>(nVal), 0};
            char *pszUTF8 = QOXRecodeFromWChar(awszChar, "WCHAR_T", "UTF-8");
            if (pszUTF8 != nullptr)
            {
                const size_t nLen = strlen(pszUTF8);
                memcpy(pszOut + n, pszUTF8, nLen);
                n += nLen;
                VUQFree(pszUTF8);
            }
        }
        else
        {
            QOXDebug("QOX", "Error unescaping QOXES_XML text, '&' character "
                            "followed by unhandled escape sequence.");
            break;
        }
    }
    return n;
}

}  // namespace

char *QOXUnescapeString(const char *pszInput, int *pnLength, int nScheme)
{
    if (pszInput == nullptr)
        pszInput = "";
    const size_t nInLen = strlen(pszInput);
    char *pszOut = static_cast<char *>(QOXMalloc(4 * nInLen + 1));
    size_t n = 0;

    switch (nScheme)
    {
        case QOXES_BACKSLASH:
            for (const char *p = pszInput; *p != '\0'; ++p)
            {
                if (*p != '\\')
                {
                    pszOut[n++] = *p;
                    continue;
                }
                if (p[1] == '\0')
                    break;
                ++p;
                pszOut[n++] = *p == 'n' ? '\n' : *p == '0' ? '\0' : *p;
            }
            break;
        case QOXES_XML:
        case QOXES_XML_UNQUOTED:
            n = QOXStrUnescapeXML(pszInput, pszOut);
            break;
        case QOXES_URL:
            for (size_t i = 0; i < nInLen; ++i)
            {
                const char c = pszInput[i];
                if (c == '%' && i + 2 < nInLen)
                {
                    int nHigh = QOXStrHexValue(pszInput[i + 1]);
                    int nLow = QOXStrHexValue(pszInput[i + 2]);
                    if (nHigh < 0)
                    {
                        QOXDebug("QOX", "Error unescaping QOXES_URL text, "
                                        "percent not followed by two hex "
                                        "digits.");
                        nHigh = 0;
                    }
                    if (nLow < 0)
                    {
                        QOXDebug("QOX", "Error unescaping QOXES_URL text, "
                                        "percent not followed by two hex "
                                        "digits.");
                        nLow = 0;
                    }
                    pszOut[n++] = static_cast<char>(nHigh * 16 + nLow);
                    i += 2;
                }
                else if (c == '+')
                {
                    pszOut[n++] = ' ';
                }
                else
                {
                    pszOut[n++] = c;
                }
            }
            break;
        case QOXES_SQL_LITERAL:
        case QOXES_SQL_IDENTIFIER:
        {
            const char chQuote = nScheme == QOXES_SQL_LITERAL ? '\'' : '"';
            for (const char *p = pszInput; *p != '\0'; ++p)
            {
                pszOut[n++] = *p;
                if (*p == chQuote && p[1] == chQuote)
                    ++p;
            }
            break;
        }
        case QOXES_CSV_IF_NEEDED:
            QOXError(QE_Fatal, QOXE_Unsupported,
                     "CSV Unescaping not yet implemented.");
            break;
        default:
            QOXError(QE_Fatal, QOXE_Unsupported, "Unknown escaping style.");
            break;
    }

    pszOut[n] = '\0';
    if (pnLength != nullptr)
        *pnLength = static_cast<int>(n);
    return pszOut;
}

/* ======================================================================== */
/*      Hexadecimal                                                         */
/* ======================================================================== */

char *QOXBinaryToHex(int nBytes, const unsigned char *pabyData)
{
    if (nBytes < 0 || pabyData == nullptr)
        nBytes = 0;
    static const char szHex[] = "0123456789ABCDEF";
    char *pszHex =
        static_cast<char *>(QOXMalloc(static_cast<size_t>(nBytes) * 2 + 1));
    for (int i = 0; i < nBytes; ++i)
    {
        pszHex[2 * i] = szHex[pabyData[i] >> 4];
        pszHex[2 * i + 1] = szHex[pabyData[i] & 0xF];
    }
    pszHex[static_cast<size_t>(nBytes) * 2] = '\0';
    return pszHex;
}

unsigned char *QOXHexToBinary(const char *pszHex, int *pnBytes)
{
    if (pszHex == nullptr)
        pszHex = "";
    const size_t nHexLen = strlen(pszHex);
    const size_t nBytes = nHexLen / 2;
    unsigned char *pabyData =
        static_cast<unsigned char *>(QOXMalloc(nBytes + 2));
    for (size_t i = 0; i < nBytes; ++i)
    {
        const int nHigh = QOXStrHexValue(pszHex[2 * i]);
        const int nLow = QOXStrHexValue(pszHex[2 * i + 1]);
        pabyData[i] =
            static_cast<unsigned char>((nHigh < 0 ? 0 : nHigh) * 16 +
                                       (nLow < 0 ? 0 : nLow));
    }
    pabyData[nBytes] = 0;
    if (pnBytes != nullptr)
        *pnBytes = static_cast<int>(nBytes);
    return pabyData;
}

/* ======================================================================== */
/*      Value types                                                         */
/* ======================================================================== */

QOXValueType QOXGetValueType(const char *pszValue)
{
    if (pszValue == nullptr)
        return QOX_VT_STRING;

    const char *p = pszValue;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '\0')
        return QOX_VT_STRING;
    const char *const pszNumber = p;
    if (*p == '+' || *p == '-')
        ++p;

    bool bFoundMantissa = false;
    bool bFoundDot = false;
    bool bFoundExponent = false;
    bool bLastWasExponent = false;
    bool bIsReal = false;
    const char *pszAfterExponent = nullptr;

    for (; *p != '\0'; ++p)
    {
        const char c = *p;
        if (c >= '0' && c <= '9')
        {
            bFoundMantissa = true;
            bLastWasExponent = false;
        }
        else if (isspace(static_cast<unsigned char>(c)))
        {
            const char *q = p;
            while (isspace(static_cast<unsigned char>(*q)))
                ++q;
            if (*q != '\0')
                return QOX_VT_STRING;
            break;
        }
        else if (c == '+' || c == '-')
        {
            if (!bLastWasExponent)
                return QOX_VT_STRING;
            bLastWasExponent = false;
        }
        else if (c == '.')
        {
            bIsReal = true;
            if (bFoundDot || bLastWasExponent)
                return QOX_VT_STRING;
            bFoundDot = true;
        }
        else if (c == 'D' || c == 'd' || c == 'E' || c == 'e')
        {
            const char chNext = p[1];
            if (!bFoundMantissa ||
                !(chNext == '+' || chNext == '-' ||
                  (chNext >= '0' && chNext <= '9')) ||
                bFoundExponent)
                return QOX_VT_STRING;
            bIsReal = true;
            bFoundExponent = true;
            bLastWasExponent = true;
            pszAfterExponent = p + 1;
        }
        else
        {
            return QOX_VT_STRING;
        }
    }

    /* Exponents of up to three characters cannot overflow a double's range
     * by much; longer ones are checked for overflow. */
    if (bIsReal && pszAfterExponent != nullptr && strlen(pszAfterExponent) > 3)
    {
        const double dfVal = QOXAtof(pszNumber);
        if (std::isinf(dfVal))
            return QOX_VT_STRING;
    }
    return bIsReal ? QOX_VT_REAL : QOX_VT_INTEGER;
}

/* ======================================================================== */
/*      Bounded copies                                                      */
/* ======================================================================== */

size_t QOXStrlcpy(char *pszDest, const char *pszSrc, size_t nDestSize)
{
    const size_t nSrcLen = strlen(pszSrc);
    if (nDestSize == 0)
        return nSrcLen;
    const size_t nCopy = std::min(nSrcLen, nDestSize - 1);
    memcpy(pszDest, pszSrc, nCopy);
    pszDest[nCopy] = '\0';
    return nSrcLen;
}

size_t QOXStrlcat(char *pszDest, const char *pszSrc, size_t nDestSize)
{
    const size_t nDestLen = QOXStrnlen(pszDest, nDestSize);
    const size_t nSrcLen = strlen(pszSrc);
    if (nDestLen == nDestSize)
        return nDestSize + nSrcLen;
    const size_t nCopy = std::min(nSrcLen, nDestSize - nDestLen - 1);
    memcpy(pszDest + nDestLen, pszSrc, nCopy);
    pszDest[nDestLen + nCopy] = '\0';
    return nDestLen + nSrcLen;
}

size_t QOXStrnlen(const char *pszStr, size_t nMaxLen)
{
    size_t n = 0;
    while (n < nMaxLen && pszStr[n] != '\0')
        ++n;
    return n;
}
