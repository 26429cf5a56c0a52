/*
 * qox_recode_priv.h: what the three recoding modules share (the one-time
 * warning flags, the UTF-8 reader and writer, and the converters behind the
 * public entry points). Not installed.
 */
#ifndef QOX_RECODE_PRIV_H_INCLUDED
#define QOX_RECODE_PRIV_H_INCLUDED

#include "qox_port.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>

/* One-time warnings, each emitted at most once until the flags are cleared. */
enum QOXRecodeWarningKind
{
    QOX_RECODE_WARN_SRC_TREATED_AS_LATIN1 = 0,
    QOX_RECODE_WARN_DST_TREATED_AS_LATIN1,
    QOX_RECODE_WARN_PAIR_UNSUPPORTED,
    QOX_RECODE_WARN_NOT_LATIN1,
    QOX_RECODE_WARN_FROM_CODEPAGE,
    QOX_RECODE_WARN_TO_CODEPAGE,
    QOX_RECODE_WARN_ICONV_INVALID,
    QOX_RECODE_WARN_ICONV_INVALID_WIDE,
    QOX_RECODE_WARN_COUNT
};

/* True exactly for the caller that should emit the warning of this kind. */
bool QOXRecodeTakeWarning(QOXRecodeWarningKind eKind);
void QOXRecodeClearWarnings();

/* The encodings the converters tell apart by name (ASCII case-insensitive). */
enum class QOXEncodingKind
{
    Other,
    UTF8,
    ASCII,
    Latin1,
    CP437,
    AnsiCodePage,
    OemCodePage,
    UCS2,
    UTF16,
    UCS4,
    WCharT
};

QOXEncodingKind QOXRecodeKindOf(const char *pszEncoding);

/* The built-in converter and its wide forms. */
char *QOXRecodeStub(const char *pszSource, const char *pszSrcEncoding,
                    const char *pszDstEncoding);
char *QOXRecodeFromWCharStub(const wchar_t *pwszSource,
                             const char *pszSrcEncoding,
                             const char *pszDstEncoding);
wchar_t *QOXRecodeToWCharStub(const char *pszSource, const char *pszSrcEncoding,
                              const char *pszDstEncoding);

/* The iconv-backed converter. */
char *QOXRecodeIconv(const char *pszSource, const char *pszSrcEncoding,
                     const char *pszDstEncoding);
char *QOXRecodeFromWCharIconv(const wchar_t *pwszSource,
                              const char *pszSrcEncoding,
                              const char *pszDstEncoding);
wchar_t *QOXRecodeToWCharIconv(const char *pszSource,
                               const char *pszSrcEncoding,
                               const char *pszDstEncoding);

/* Conversion between numbered code pages (65001 is UTF-8) with the
 * warnings of the system code-page converter. */
char *QOXRecodeCodePage(const char *pszSource, int nSrcCodePage,
                        int nDstCodePage);

/* Code page named by an encoding: "CP_ACP", "CP_OEMCP" or "CP" followed by a
 * positive number; 0 for any other name. */
int QOXRecodeCodePageOf(const char *pszEncoding);

/* "WCHAR_T", "UCS-2", "UTF-16" and "UCS-4": the names under which the wide
 * functions take or give the platform's wide strings. */
bool QOXRecodeIsWideForm(const char *pszEncoding);

/* ------------------------------------------------------------------------ */
/*      UTF-8 reading and writing                                           */
/* ------------------------------------------------------------------------ */

inline bool qoxUTF8IsContinuation(unsigned char ch)
{
    return (ch & 0xC0) == 0x80;
}

/* Length (2 to 4) of the well-formed multi-byte sequence at p, within nAvail
 * bytes, or 0 when none starts there. A terminator is never a continuation,
 * so a null-terminated text may pass SIZE_MAX. */
inline int qoxUTF8SequenceLength(const unsigned char *p, size_t nAvail)
{
    const unsigned char c = p[0];
    if (c >= 0xC2 && c <= 0xDF)
        return nAvail >= 2 && qoxUTF8IsContinuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF)
    {
        if (nAvail < 3 || !qoxUTF8IsContinuation(p[1]) ||
            (c == 0xE0 && p[1] < 0xA0))
            return 0;
        return qoxUTF8IsContinuation(p[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4)
    {
        if (nAvail < 4 || !qoxUTF8IsContinuation(p[1]) ||
            (c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))
            return 0;
        if (!qoxUTF8IsContinuation(p[2]))
            return 0;
        return qoxUTF8IsContinuation(p[3]) ? 4 : 0;
    }
    return 0;
}

/* Decodes one character of a null-terminated text (p[0] != 0) and sets
 * *pnBytes to the bytes it took. A byte that starts no well-formed sequence
 * stands for itself, except 0x80-0x9F, which stand for the Windows-1252
 * characters at those positions, so that legacy text read as UTF-8 keeps
 * its letters. */
inline uint32_t qoxUTF8Decode(const unsigned char *p, int *pnBytes)
{
    const unsigned char c = p[0];
    if (c < 0x80)
    {
        *pnBytes = 1;
        return c;
    }
    const int nLen = qoxUTF8SequenceLength(p, SIZE_MAX);
    *pnBytes = nLen == 0 ? 1 : nLen;
    switch (nLen)
    {
        case 2:
            return (static_cast<uint32_t>(c & 0x1F) << 6) | (p[1] & 0x3F);
        case 3:
            return (static_cast<uint32_t>(c & 0x0F) << 12) |
                   (static_cast<uint32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        case 4:
            return (static_cast<uint32_t>(c & 0x07) << 18) |
                   (static_cast<uint32_t>(p[1] & 0x3F) << 12) |
                   (static_cast<uint32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        default:
            break;
    }
    if (c <= 0x9F)
    {
        // 0 marks the five positions Windows-1252 leaves undefined.
        static const uint16_t anCP1252[32] = {
            0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
        const uint16_t nMapped = anCP1252[c - 0x80];
        return nMapped != 0 ? nMapped : c;
    }
    return c;
}

/* Bytes the UTF-8 form of the code point takes; values beyond U+10FFFF are
 * written as U+FFFD. */
inline int qoxUTF8EncodedLength(uint32_t nCodePoint)
{
    if (nCodePoint < 0x80)
        return 1;
    if (nCodePoint < 0x800)
        return 2;
    if (nCodePoint < 0x10000 || nCodePoint > 0x10FFFF)
        return 3;
    return 4;
}

/* Writes the UTF-8 form of the code point and returns the bytes written. */
inline int qoxUTF8Encode(uint32_t nCodePoint, char *pszOut)
{
    unsigned char *p = reinterpret_cast<unsigned char *>(pszOut);
    if (nCodePoint > 0x10FFFF)
        nCodePoint = 0xFFFD;
    if (nCodePoint < 0x80)
    {
        p[0] = static_cast<unsigned char>(nCodePoint);
        return 1;
    }
    if (nCodePoint < 0x800)
    {
        p[0] = static_cast<unsigned char>(0xC0 | (nCodePoint >> 6));
        p[1] = static_cast<unsigned char>(0x80 | (nCodePoint & 0x3F));
        return 2;
    }
    if (nCodePoint < 0x10000)
    {
        p[0] = static_cast<unsigned char>(0xE0 | (nCodePoint >> 12));
        p[1] = static_cast<unsigned char>(0x80 | ((nCodePoint >> 6) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | (nCodePoint & 0x3F));
        return 3;
    }
    p[0] = static_cast<unsigned char>(0xF0 | (nCodePoint >> 18));
    p[1] = static_cast<unsigned char>(0x80 | ((nCodePoint >> 12) & 0x3F));
    p[2] = static_cast<unsigned char>(0x80 | ((nCodePoint >> 6) & 0x3F));
    p[3] = static_cast<unsigned char>(0x80 | (nCodePoint & 0x3F));
    return 4;
}

/* Next code point of a null-terminated wide string (*p != 0); a surrogate
 * pair is joined. Sets *pnUnits to the elements it took. */
inline uint32_t qoxWideNextCodePoint(const wchar_t *p, int *pnUnits)
{
    const uint32_t nFirst = static_cast<uint32_t>(p[0]);
    if (nFirst >= 0xD800 && nFirst <= 0xDBFF)
    {
        const uint32_t nSecond = static_cast<uint32_t>(p[1]);
        if (nSecond >= 0xDC00 && nSecond <= 0xDFFF)
        {
            *pnUnits = 2;
            return 0x10000 + ((nFirst - 0xD800) << 10) + (nSecond - 0xDC00);
        }
    }
    *pnUnits = 1;
    return nFirst;
}

#endif /* QOX_RECODE_PRIV_H_INCLUDED */
