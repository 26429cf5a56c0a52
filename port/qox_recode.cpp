/*
 * qox_recode.cpp: the recoding entry points (choice between the built-in
 * converter and iconv), the one-time warning flags and the small UTF-8
 * utilities.
 */
#include "qox_string.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_recode_priv.h"

#include <atomic>
#include <cstring>

namespace
{

std::atomic<bool> gabQOXRecodeWarned[QOX_RECODE_WARN_COUNT];

/* ASCII case-insensitive equality; the names are short and compared on
 * every conversion, where the C library's locale-aware compare shows. */
bool qoxRecodeNameEquals(const char *pszA, const char *pszLowerB)
{
    for (;; ++pszA, ++pszLowerB)
    {
        unsigned char chA = static_cast<unsigned char>(*pszA);
        if (chA >= 'A' && chA <= 'Z')
            chA = static_cast<unsigned char>(chA + ('a' - 'A'));
        if (chA != static_cast<unsigned char>(*pszLowerB))
            return false;
        if (chA == 0)
            return true;
    }
}

bool qoxRecodeNamesEqual(const char *pszA, const char *pszB)
{
    for (;; ++pszA, ++pszB)
    {
        unsigned char chA = static_cast<unsigned char>(*pszA);
        unsigned char chB = static_cast<unsigned char>(*pszB);
        if (chA >= 'A' && chA <= 'Z')
            chA = static_cast<unsigned char>(chA + ('a' - 'A'));
        if (chB >= 'A' && chB <= 'Z')
            chB = static_cast<unsigned char>(chB + ('a' - 'A'));
        if (chA != chB)
            return false;
        if (chA == 0)
            return true;
    }
}

bool qoxRecodeIsNarrowStubKind(QOXEncodingKind eKind)
{
    return eKind == QOXEncodingKind::UTF8 || eKind == QOXEncodingKind::ASCII ||
           eKind == QOXEncodingKind::Latin1;
}

bool qoxRecodeIsWideStubKind(QOXEncodingKind eKind)
{
    return eKind == QOXEncodingKind::UCS2 || eKind == QOXEncodingKind::WCharT;
}

bool qoxRecodeIsSystemCodePageKind(QOXEncodingKind eKind)
{
    return eKind == QOXEncodingKind::AnsiCodePage ||
           eKind == QOXEncodingKind::OemCodePage;
}

}  // namespace

QOXEncodingKind QOXRecodeKindOf(const char *pszEncoding)
{
    switch (pszEncoding[0])
    {
        case 'u':
        case 'U':
            if (qoxRecodeNameEquals(pszEncoding, "utf-8"))
                return QOXEncodingKind::UTF8;
            if (qoxRecodeNameEquals(pszEncoding, "utf-16"))
                return QOXEncodingKind::UTF16;
            if (qoxRecodeNameEquals(pszEncoding, "ucs-2"))
                return QOXEncodingKind::UCS2;
            if (qoxRecodeNameEquals(pszEncoding, "ucs-4"))
                return QOXEncodingKind::UCS4;
            break;
        case 'a':
        case 'A':
            if (qoxRecodeNameEquals(pszEncoding, "ascii"))
                return QOXEncodingKind::ASCII;
            break;
        case 'i':
        case 'I':
            if (qoxRecodeNameEquals(pszEncoding, "iso-8859-1"))
                return QOXEncodingKind::Latin1;
            break;
        case 'c':
        case 'C':
            if (qoxRecodeNameEquals(pszEncoding, "cp437"))
                return QOXEncodingKind::CP437;
            if (qoxRecodeNameEquals(pszEncoding, "cp_acp"))
                return QOXEncodingKind::AnsiCodePage;
            if (qoxRecodeNameEquals(pszEncoding, "cp_oemcp"))
                return QOXEncodingKind::OemCodePage;
            break;
        case 'w':
        case 'W':
            if (qoxRecodeNameEquals(pszEncoding, "wchar_t"))
                return QOXEncodingKind::WCharT;
            break;
        default:
            break;
    }
    return QOXEncodingKind::Other;
}

bool QOXRecodeTakeWarning(QOXRecodeWarningKind eKind)
{
    if (gabQOXRecodeWarned[eKind].load(std::memory_order_relaxed))
        return false;
    return !gabQOXRecodeWarned[eKind].exchange(true, std::memory_order_relaxed);
}

void QOXRecodeClearWarnings()
{
    for (auto &bWarned : gabQOXRecodeWarned)
        bWarned.store(false, std::memory_order_relaxed);
}

bool QOXRecodeIsWideForm(const char *pszEncoding)
{
    const QOXEncodingKind eKind = QOXRecodeKindOf(pszEncoding);
    return eKind == QOXEncodingKind::WCharT || eKind == QOXEncodingKind::UCS2 ||
           eKind == QOXEncodingKind::UTF16 || eKind == QOXEncodingKind::UCS4;
}

int QOXRecodeCodePageOf(const char *pszEncoding)
{
    // The reference platform's default ANSI and OEM code pages.
    const QOXEncodingKind eKind = QOXRecodeKindOf(pszEncoding);
    if (eKind == QOXEncodingKind::AnsiCodePage)
        return 1252;
    if (eKind == QOXEncodingKind::OemCodePage)
        return 437;
    if (STARTS_WITH_CI(pszEncoding, "CP"))
    {
        const int nCodePage = atoi(pszEncoding + 2);
        if (nCodePage > 0)
            return nCodePage;
    }
    return 0;
}

/************************************************************************/
/*                              QOXRecode()                             */
/************************************************************************/

char *QOXRecode(const char *pszSource, const char *pszSrcEncoding,
                const char *pszDstEncoding)
{
    VALIDATE_POINTER1(pszSrcEncoding, "QOXRecode", QOXStrdup(pszSource));
    VALIDATE_POINTER1(pszDstEncoding, "QOXRecode", QOXStrdup(pszSource));
    if (pszSource == nullptr)
        return QOXStrdup("");

    const QOXEncodingKind eSrc = QOXRecodeKindOf(pszSrcEncoding);
    const QOXEncodingKind eDst = QOXRecodeKindOf(pszDstEncoding);
    if ((eSrc == QOXEncodingKind::ASCII &&
         (eDst == QOXEncodingKind::UTF8 || eDst == QOXEncodingKind::Latin1)) ||
        qoxRecodeNamesEqual(pszSrcEncoding, pszDstEncoding))
    {
        return QOXStrdup(pszSource);
    }

    // Code page 437 and UTF-8 agree on printable ASCII, which is what most
    // legacy archive member names hold.
    if (eSrc == QOXEncodingKind::CP437 && eDst == QOXEncodingKind::UTF8)
    {
        bool bPrintable = true;
        for (const unsigned char *p =
                 reinterpret_cast<const unsigned char *>(pszSource);
             *p != 0; ++p)
        {
            if (*p < 32 || *p > 126)
            {
                bPrintable = false;
                break;
            }
        }
        if (bPrintable)
            return QOXStrdup(pszSource);
    }

    if ((eDst == QOXEncodingKind::UTF8 &&
         (eSrc == QOXEncodingKind::Latin1 || qoxRecodeIsSystemCodePageKind(eSrc))) ||
        (eSrc == QOXEncodingKind::UTF8 &&
         (eDst == QOXEncodingKind::Latin1 || qoxRecodeIsSystemCodePageKind(eDst))))
    {
        return QOXRecodeStub(pszSource, pszSrcEncoding, pszDstEncoding);
    }

    return QOXRecodeIconv(pszSource, pszSrcEncoding, pszDstEncoding);
}

/************************************************************************/
/*                         QOXRecodeFromWChar()                         */
/************************************************************************/

char *QOXRecodeFromWChar(const wchar_t *pwszSource, const char *pszSrcEncoding,
                         const char *pszDstEncoding)
{
    VALIDATE_POINTER1(pszSrcEncoding, "QOXRecodeFromWChar", nullptr);
    VALIDATE_POINTER1(pszDstEncoding, "QOXRecodeFromWChar", nullptr);
    if (pwszSource == nullptr)
        return QOXStrdup("");

    if (qoxRecodeIsWideStubKind(QOXRecodeKindOf(pszSrcEncoding)) &&
        qoxRecodeIsNarrowStubKind(QOXRecodeKindOf(pszDstEncoding)))
    {
        return QOXRecodeFromWCharStub(pwszSource, pszSrcEncoding,
                                      pszDstEncoding);
    }
    return QOXRecodeFromWCharIconv(pwszSource, pszSrcEncoding, pszDstEncoding);
}

/************************************************************************/
/*                          QOXRecodeToWChar()                          */
/************************************************************************/

wchar_t *QOXRecodeToWChar(const char *pszSource, const char *pszSrcEncoding,
                          const char *pszDstEncoding)
{
    VALIDATE_POINTER1(pszSrcEncoding, "QOXRecodeToWChar", nullptr);
    VALIDATE_POINTER1(pszDstEncoding, "QOXRecodeToWChar", nullptr);
    if (pszSource == nullptr)
        pszSource = "";

    if (qoxRecodeIsNarrowStubKind(QOXRecodeKindOf(pszSrcEncoding)) &&
        qoxRecodeIsWideStubKind(QOXRecodeKindOf(pszDstEncoding)))
    {
        return QOXRecodeToWCharStub(pszSource, pszSrcEncoding, pszDstEncoding);
    }
    return QOXRecodeToWCharIconv(pszSource, pszSrcEncoding, pszDstEncoding);
}

/************************************************************************/
/*                            QOXCanRecode()                            */
/************************************************************************/

int QOXCanRecode(const char *pszTestStr, const char *pszSrcEncoding,
                 const char *pszDstEncoding)
{
    QOXClearRecodeWarningFlags();
    QOXErrorReset();

    QOXPushErrorHandler(QOXQuietErrorHandler);
    char *pszResult = QOXRecode(pszTestStr, pszSrcEncoding, pszDstEncoding);
    QOXPopErrorHandler();

    const bool bOK =
        pszResult != nullptr && QOXGetLastErrorType() == QE_None;
    VUQFree(pszResult);
    return bOK ? TRUE : FALSE;
}

void QOXClearRecodeWarningFlags()
{
    QOXRecodeClearWarnings();
}

/************************************************************************/
/*                          UTF-8 utilities                             */
/************************************************************************/

int QOXIsUTF8(const char *pabyData, int nLen)
{
    if (pabyData == nullptr)
        return TRUE;
    const size_t nSize =
        nLen < 0 ? strlen(pabyData) : static_cast<size_t>(nLen);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pabyData);
    size_t i = 0;
    while (i < nSize)
    {
        const unsigned char c = p[i];
        if (c == 0)
            return FALSE;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        const int nSeq = qoxUTF8SequenceLength(p + i, nSize - i);
        if (nSeq == 0)
            return FALSE;
        i += static_cast<size_t>(nSeq);
    }
    return TRUE;
}

int QOXStrlenUTF8(const char *pszUTF8Str)
{
    if (pszUTF8Str == nullptr)
        return 0;
    int nCharacters = 0;
    for (const unsigned char *p =
             reinterpret_cast<const unsigned char *>(pszUTF8Str);
         *p != 0; ++p)
    {
        if (!qoxUTF8IsContinuation(*p))
            ++nCharacters;
    }
    return nCharacters;
}

char *QOXForceToASCII(const char *pabyData, int nLen, char chReplacementChar)
{
    if (pabyData == nullptr)
        return QOXStrdup("");
    const size_t nSize =
        nLen < 0 ? strlen(pabyData) : static_cast<size_t>(nLen);
    char *pszOut = static_cast<char *>(QOXMalloc(nSize + 1));
    for (size_t i = 0; i < nSize; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(pabyData[i]);
        pszOut[i] = c >= 0x80 ? chReplacementChar : static_cast<char>(c);
    }
    pszOut[nSize] = '\0';
    return pszOut;
}

int QOXEncodingCharSize(const char *pszEncoding)
{
    if (pszEncoding == nullptr)
        return -1;
    switch (QOXRecodeKindOf(pszEncoding))
    {
        case QOXEncodingKind::UTF8:
        case QOXEncodingKind::ASCII:
        case QOXEncodingKind::Latin1:
            return 1;
        case QOXEncodingKind::UTF16:
        case QOXEncodingKind::UCS2:
            return 2;
        case QOXEncodingKind::UCS4:
            return 4;
        default:
            break;
    }
    return STARTS_WITH_CI(pszEncoding, "ISO-8859-") ? 1 : -1;
}
