/*
 * qox_recode_stub.cpp: the built-in converter for the pairs met most often
 * (ISO-8859-1 and UTF-8 among themselves, UTF-8 and wide strings, the system
 * code pages), needing no conversion tables.
 */
#include "qox_string.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_recode_priv.h"

#include <cstring>

namespace
{

/* Each byte of 0x80 and above becomes its two-byte UTF-8 form. */
char *qoxRecodeLatin1ToUTF8(const char *pszSource)
{
    const unsigned char *pabySrc =
        reinterpret_cast<const unsigned char *>(pszSource);
    size_t nOut = 0;
    for (const unsigned char *p = pabySrc; *p != 0; ++p)
        nOut += *p >= 0x80 ? 2 : 1;

    char *pszOut = static_cast<char *>(QOXMalloc(nOut + 1));
    char *q = pszOut;
    for (const unsigned char *p = pabySrc; *p != 0; ++p)
    {
        if (*p < 0x80)
        {
            *q++ = static_cast<char>(*p);
        }
        else
        {
            *q++ = static_cast<char>(0xC0 + (*p >> 6));
            *q++ = static_cast<char>(0x80 + (*p & 0x3F));
        }
    }
    *q = '\0';
    return pszOut;
}

/* Characters beyond U+00FF become "?", with the one-time warning. */
char *qoxRecodeUTF8ToLatin1(const char *pszSource)
{
    const size_t nLen = strlen(pszSource);
    char *pszOut = static_cast<char *>(QOXMalloc(nLen + 1));
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pszSource);
    char *q = pszOut;
    bool bLost = false;
    while (*p != 0)
    {
        if (*p < 0xC2)
        {
            *q++ = static_cast<char>(*p++);
            continue;
        }
        int nBytes = 1;
        const uint32_t nCodePoint = qoxUTF8Decode(p, &nBytes);
        p += nBytes;
        if (nCodePoint < 256)
        {
            *q++ = static_cast<char>(nCodePoint);
        }
        else
        {
            *q++ = '?';
            bLost = true;
        }
    }
    *q = '\0';

    if (bLost && QOXRecodeTakeWarning(QOX_RECODE_WARN_NOT_LATIN1))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "One or several characters couldn't be converted correctly "
                 "from UTF-8 to ISO-8859-1.  This warning will not be emitted "
                 "anymore.");
    }
    return pszOut;
}

/* An empty name stands for ISO-8859-1. */
bool qoxRecodeStubIsLatin1(const char *pszEncoding)
{
    return pszEncoding[0] == '\0' ||
           QOXRecodeKindOf(pszEncoding) == QOXEncodingKind::Latin1;
}

}  // namespace

/************************************************************************/
/*                            QOXRecodeStub()                           */
/************************************************************************/

char *QOXRecodeStub(const char *pszSource, const char *pszSrcEncoding,
                    const char *pszDstEncoding)
{
    const bool bSrcUTF8 =
        QOXRecodeKindOf(pszSrcEncoding) == QOXEncodingKind::UTF8;
    const bool bDstUTF8 =
        QOXRecodeKindOf(pszDstEncoding) == QOXEncodingKind::UTF8;

    if (qoxRecodeStubIsLatin1(pszSrcEncoding) && bDstUTF8)
        return qoxRecodeLatin1ToUTF8(pszSource);

    if (bSrcUTF8 && qoxRecodeStubIsLatin1(pszDstEncoding))
        return qoxRecodeUTF8ToLatin1(pszSource);

    if (bDstUTF8)
    {
        const int nCodePage = QOXRecodeCodePageOf(pszSrcEncoding);
        if (nCodePage > 0)
            return QOXRecodeCodePage(pszSource, nCodePage, 65001);
    }
    if (bSrcUTF8)
    {
        const int nCodePage = QOXRecodeCodePageOf(pszDstEncoding);
        if (nCodePage > 0)
            return QOXRecodeCodePage(pszSource, 65001, nCodePage);
    }

    if (bDstUTF8)
    {
        if (QOXRecodeTakeWarning(QOX_RECODE_WARN_SRC_TREATED_AS_LATIN1))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Recode from %s to UTF-8 not supported, "
                     "treated as ISO-8859-1 to UTF-8.",
                     pszSrcEncoding);
        }
        return qoxRecodeLatin1ToUTF8(pszSource);
    }

    if (bSrcUTF8)
    {
        if (QOXRecodeTakeWarning(QOX_RECODE_WARN_DST_TREATED_AS_LATIN1))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Recode from UTF-8 to %s not supported, "
                     "treated as UTF-8 to ISO-8859-1.",
                     pszDstEncoding);
        }
        return qoxRecodeUTF8ToLatin1(pszSource);
    }

    if (QOXRecodeTakeWarning(QOX_RECODE_WARN_PAIR_UNSUPPORTED))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Recode from %s to %s not supported, no change applied.",
                 pszSrcEncoding, pszDstEncoding);
    }
    return QOXStrdup(pszSource);
}

/************************************************************************/
/*                       QOXRecodeFromWCharStub()                       */
/************************************************************************/

char *QOXRecodeFromWCharStub(const wchar_t *pwszSource,
                             const char *pszSrcEncoding,
                             const char *pszDstEncoding)
{
    if (!QOXRecodeIsWideForm(pszSrcEncoding) &&
        QOXRecodeKindOf(pszSrcEncoding) != QOXEncodingKind::UTF8)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Stub recoding implementation does not support "
                 "QOXRecodeFromWCharStub(...,%s,%s)",
                 pszSrcEncoding, pszDstEncoding);
        return nullptr;
    }

    size_t nOut = 0;
    for (const wchar_t *p = pwszSource; *p != 0;)
    {
        int nUnits = 1;
        nOut += static_cast<size_t>(
            qoxUTF8EncodedLength(qoxWideNextCodePoint(p, &nUnits)));
        p += nUnits;
    }
    char *pszUTF8 = static_cast<char *>(QOXMalloc(nOut + 1));
    char *q = pszUTF8;
    for (const wchar_t *p = pwszSource; *p != 0;)
    {
        int nUnits = 1;
        q += qoxUTF8Encode(qoxWideNextCodePoint(p, &nUnits), q);
        p += nUnits;
    }
    *q = '\0';

    if (QOXRecodeKindOf(pszDstEncoding) == QOXEncodingKind::UTF8)
        return pszUTF8;

    char *pszResult = QOXRecodeStub(pszUTF8, QOX_ENC_UTF8, pszDstEncoding);
    VUQFree(pszUTF8);
    return pszResult;
}

/************************************************************************/
/*                        QOXRecodeToWCharStub()                        */
/************************************************************************/

wchar_t *QOXRecodeToWCharStub(const char *pszSource, const char *pszSrcEncoding,
                              const char *pszDstEncoding)
{
    if (!QOXRecodeIsWideForm(pszDstEncoding))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Stub recoding implementation does not support "
                 "QOXRecodeToWCharStub(...,%s,%s)",
                 pszSrcEncoding, pszDstEncoding);
        return nullptr;
    }

    char *pszConverted = nullptr;
    const char *pszUTF8 = pszSource;
    const QOXEncodingKind eSrc = QOXRecodeKindOf(pszSrcEncoding);
    if (eSrc != QOXEncodingKind::UTF8 && eSrc != QOXEncodingKind::ASCII)
    {
        pszConverted = QOXRecodeStub(pszSource, pszSrcEncoding, QOX_ENC_UTF8);
        if (pszConverted == nullptr)
            return nullptr;
        pszUTF8 = pszConverted;
    }

    // One wide character per input byte is always enough, even where a
    // four-byte sequence becomes a surrogate pair.
    const size_t nLen = strlen(pszUTF8);
    wchar_t *pwszOut =
        static_cast<wchar_t *>(QOXCalloc(nLen + 1, sizeof(wchar_t)));
    wchar_t *q = pwszOut;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pszUTF8);
    while (*p != 0)
    {
        int nBytes = 1;
        const uint32_t nCodePoint = qoxUTF8Decode(p, &nBytes);
        p += nBytes;
        if (sizeof(wchar_t) == 2 && nCodePoint > 0xFFFF)
        {
            const uint32_t nOffset = nCodePoint - 0x10000;
            *q++ = static_cast<wchar_t>(0xD800 + (nOffset >> 10));
            *q++ = static_cast<wchar_t>(0xDC00 + (nOffset & 0x3FF));
        }
        else
        {
            *q++ = static_cast<wchar_t>(nCodePoint);
        }
    }
    *q = 0;

    VUQFree(pszConverted);
    return pwszOut;
}
