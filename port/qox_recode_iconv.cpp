/*
 * qox_recode_iconv.cpp: recoding through the C library's iconv, for every
 * pair the built-in converter does not take, and for the system code pages,
 * which iconv serves here under their "CP" names.
 */
#include "qox_string.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_recode_priv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace
{

/* First guess of the output size: four bytes per input byte covers every
 * byte encoding met in practice; the buffer doubles when it does not. */
size_t qoxIconvOutputGuess(size_t nInBytes)
{
    return nInBytes * 4 + 16;
}

/* Opening a descriptor costs several times more than converting a short
 * text, and texts come one field at a time, so each thread keeps the few
 * descriptors it used last. A descriptor is taken out of the cache while in
 * use, so a conversion started from inside an error handler gets its own. */
class QOXIconvCache
{
  public:
    QOXIconvCache() = default;
    ~QOXIconvCache()
    {
        for (Entry &oEntry : m_aoEntries)
        {
            if (oEntry.hCD != kInvalid)
                iconv_close(oEntry.hCD);
        }
    }
    QOXIconvCache(const QOXIconvCache &) = delete;
    QOXIconvCache &operator=(const QOXIconvCache &) = delete;

    /* A descriptor in its initial state, or kInvalid with errno set. */
    iconv_t Take(const char *pszTo, const char *pszFrom)
    {
        for (Entry &oEntry : m_aoEntries)
        {
            if (oEntry.hCD != kInvalid && strcmp(oEntry.szTo, pszTo) == 0 &&
                strcmp(oEntry.szFrom, pszFrom) == 0)
            {
                iconv_t hCD = oEntry.hCD;
                oEntry.hCD = kInvalid;
                iconv(hCD, nullptr, nullptr, nullptr, nullptr);
                return hCD;
            }
        }
        return iconv_open(pszTo, pszFrom);
    }

    /* Hands a descriptor back; the oldest entry makes room when needed. */
    void Give(iconv_t hCD, const char *pszTo, const char *pszFrom)
    {
        if (strlen(pszTo) >= sizeof(Entry::szTo) ||
            strlen(pszFrom) >= sizeof(Entry::szFrom))
        {
            iconv_close(hCD);
            return;
        }
        Entry &oEntry = m_aoEntries[m_nNext];
        m_nNext = (m_nNext + 1) % kEntries;
        if (oEntry.hCD != kInvalid)
            iconv_close(oEntry.hCD);
        oEntry.hCD = hCD;
        memcpy(oEntry.szTo, pszTo, strlen(pszTo) + 1);
        memcpy(oEntry.szFrom, pszFrom, strlen(pszFrom) + 1);
    }

    static const iconv_t kInvalid;

  private:
    static constexpr size_t kEntries = 4;
    struct Entry
    {
        iconv_t hCD = kInvalid;
        char szTo[48] = {};
        char szFrom[48] = {};
    };
    Entry m_aoEntries[kEntries];
    size_t m_nNext = 0;
};

const iconv_t QOXIconvCache::kInvalid = reinterpret_cast<iconv_t>(-1);

QOXIconvCache &qoxIconvThreadCache()
{
    static thread_local QOXIconvCache oCache;
    return oCache;
}

/* A descriptor for the length of a scope, handed back to the thread's cache
 * when the scope ends. */
class QOXIconvHandle
{
  public:
    QOXIconvHandle(const char *pszTo, const char *pszFrom)
        : m_pszTo(pszTo), m_pszFrom(pszFrom),
          m_hCD(qoxIconvThreadCache().Take(pszTo, pszFrom))
    {
    }
    ~QOXIconvHandle()
    {
        Close();
    }
    QOXIconvHandle(const QOXIconvHandle &) = delete;
    QOXIconvHandle &operator=(const QOXIconvHandle &) = delete;

    bool IsValid() const
    {
        return m_hCD != QOXIconvCache::kInvalid;
    }
    iconv_t Get() const
    {
        return m_hCD;
    }
    void Close()
    {
        if (IsValid())
            qoxIconvThreadCache().Give(m_hCD, m_pszTo, m_pszFrom);
        m_hCD = QOXIconvCache::kInvalid;
    }

  private:
    const char *m_pszTo;
    const char *m_pszFrom;
    iconv_t m_hCD;
};

/* Growing output buffer from the runtime's allocator. */
class QOXIconvSink
{
  public:
    explicit QOXIconvSink(size_t nInitialCapacity)
        : m_pabyData(static_cast<char *>(QOXMalloc(nInitialCapacity))),
          m_nCapacity(nInitialCapacity)
    {
    }
    ~QOXIconvSink()
    {
        VUQFree(m_pabyData);
    }
    QOXIconvSink(const QOXIconvSink &) = delete;
    QOXIconvSink &operator=(const QOXIconvSink &) = delete;

    char *Cursor()
    {
        return m_pabyData + m_nUsed;
    }
    size_t Room() const
    {
        return m_nCapacity - m_nUsed;
    }
    void SetCursor(const char *pCursor)
    {
        m_nUsed = static_cast<size_t>(pCursor - m_pabyData);
    }
    void Grow()
    {
        m_nCapacity *= 2;
        m_pabyData = static_cast<char *>(QOXRealloc(m_pabyData, m_nCapacity));
    }
    void Append(const char *pabyData, size_t nBytes)
    {
        if (nBytes == 0)
            return;
        while (Room() < nBytes)
            Grow();
        memcpy(Cursor(), pabyData, nBytes);
        m_nUsed += nBytes;
    }
    const char *Data() const
    {
        return m_pabyData;
    }
    size_t Used() const
    {
        return m_nUsed;
    }

    /* Hands the content over, padded with zero bytes to a whole number of
     * units and followed by a zero unit, in a block trimmed to that size.
     * The caller frees it with VUQFree. */
    char *Release(size_t nUnit)
    {
        const size_t nPad = (nUnit - m_nUsed % nUnit) % nUnit + nUnit;
        while (Room() < nPad)
            Grow();
        memset(Cursor(), 0, nPad);
        char *pabyResult = static_cast<char *>(
            QOXRealloc(m_pabyData, m_nUsed + nPad));
        m_pabyData = nullptr;
        m_nCapacity = m_nUsed = 0;
        return pabyResult;
    }

  private:
    char *m_pabyData;
    size_t m_nCapacity;
    size_t m_nUsed = 0;
};

/* Runs the descriptor over the whole input. An invalid sequence (and, when
 * bIncompleteIsInvalid, a sequence cut short by the end of the input) sets
 * *pbInvalid, writes the replacement bytes and skips one unit of input; any
 * other error ends the conversion with what was produced. */
void qoxIconvRun(iconv_t hCD, const char *pabyIn, size_t nInBytes, size_t nUnit,
                 const char *pabyReplacement, size_t nReplacement,
                 bool bIncompleteIsInvalid, QOXIconvSink &oSink,
                 bool *pbInvalid)
{
    char *pIn = const_cast<char *>(pabyIn);
    size_t nInLeft = nInBytes;
    while (nInLeft > 0)
    {
        char *pOut = oSink.Cursor();
        size_t nOutLeft = oSink.Room();
        const size_t nRet = iconv(hCD, &pIn, &nInLeft, &pOut, &nOutLeft);
        const int nErr = errno;
        oSink.SetCursor(pOut);
        if (nRet != static_cast<size_t>(-1))
            break;
        if (nErr == E2BIG)
        {
            oSink.Grow();
            continue;
        }
        if (nErr == EILSEQ || (nErr == EINVAL && bIncompleteIsInvalid))
        {
            *pbInvalid = true;
            oSink.Append(pabyReplacement, nReplacement);
            const size_t nSkip = std::min(nUnit, nInLeft);
            pIn += nSkip;
            nInLeft -= nSkip;
            continue;
        }
        break;
    }

    // Stateful encodings may still owe a shift sequence.
    while (true)
    {
        char *pOut = oSink.Cursor();
        size_t nOutLeft = oSink.Room();
        const size_t nRet = iconv(hCD, nullptr, nullptr, &pOut, &nOutLeft);
        const int nErr = errno;
        oSink.SetCursor(pOut);
        if (nRet == static_cast<size_t>(-1) && nErr == E2BIG)
        {
            oSink.Grow();
            continue;
        }
        break;
    }
}

/* The iconv name of an encoding: the system code pages have none of their
 * own. pszBuffer must hold 32 bytes. */
const char *qoxIconvName(const char *pszEncoding, char *pszBuffer)
{
    const QOXEncodingKind eKind = QOXRecodeKindOf(pszEncoding);
    if (eKind == QOXEncodingKind::AnsiCodePage ||
        eKind == QOXEncodingKind::OemCodePage)
    {
        snprintf(pszBuffer, 32, "CP%d", QOXRecodeCodePageOf(pszEncoding));
        return pszBuffer;
    }
    return pszEncoding;
}

const char *qoxIconvCodePageName(int nCodePage, char *pszBuffer)
{
    if (nCodePage == 65001)
        return QOX_ENC_UTF8;
    if (nCodePage == 65000)
        return "UTF-7";
    snprintf(pszBuffer, 32, "CP%d", nCodePage);
    return pszBuffer;
}

/* Reports a descriptor that could not be opened; true when it is valid. */
bool qoxIconvCheckOpen(const QOXIconvHandle &oHandle,
                       const char *pszSrcEncoding, const char *pszDstEncoding)
{
    if (oHandle.IsValid())
        return true;
    QOXError(QE_Warning, QOXE_Generic,
             "Recode from %s to %s failed with the error: \"%s\".",
             pszSrcEncoding, pszDstEncoding, strerror(errno));
    return false;
}

void qoxIconvWarnInvalid(QOXRecodeWarningKind eKind, const char *pszSrcEncoding,
                         const char *pszDstEncoding)
{
    if (QOXRecodeTakeWarning(eKind))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "One or several characters couldn't be converted correctly "
                 "from %s to %s.  This warning will not be emitted anymore",
                 pszSrcEncoding, pszDstEncoding);
    }
}

wchar_t *qoxEmptyWideString()
{
    return static_cast<wchar_t *>(QOXCalloc(1, sizeof(wchar_t)));
}

}  // namespace

/************************************************************************/
/*                           QOXRecodeIconv()                           */
/************************************************************************/

char *QOXRecodeIconv(const char *pszSource, const char *pszSrcEncoding,
                     const char *pszDstEncoding)
{
    char szFrom[32];
    char szTo[32];
    QOXIconvHandle oCD(qoxIconvName(pszDstEncoding, szTo),
                       qoxIconvName(pszSrcEncoding, szFrom));
    if (!qoxIconvCheckOpen(oCD, pszSrcEncoding, pszDstEncoding))
        return QOXStrdup(pszSource);

    const size_t nLen = strlen(pszSource);
    QOXIconvSink oSink(qoxIconvOutputGuess(nLen));
    bool bInvalid = false;
    qoxIconvRun(oCD.Get(), pszSource, nLen, 1, nullptr, 0, false, oSink,
                &bInvalid);
    oCD.Close();

    if (bInvalid)
        qoxIconvWarnInvalid(QOX_RECODE_WARN_ICONV_INVALID, pszSrcEncoding,
                            pszDstEncoding);
    return oSink.Release(1);
}

/************************************************************************/
/*                       QOXRecodeFromWCharIconv()                      */
/************************************************************************/

char *QOXRecodeFromWCharIconv(const wchar_t *pwszSource,
                              const char *pszSrcEncoding,
                              const char *pszDstEncoding)
{
    const size_t nChars = wcslen(pwszSource);

    // The platform's wide strings go to iconv as they are; text in an
    // encoding of a known width is first laid out in units of that width.
    const char *pszIconvFrom = "WCHAR_T";
    const char *pabyIn = reinterpret_cast<const char *>(pwszSource);
    size_t nInBytes = nChars * sizeof(wchar_t);
    size_t nUnit = sizeof(wchar_t);
    void *pabyLaidOut = nullptr;
    char szFrom[32];
    if (!QOXRecodeIsWideForm(pszSrcEncoding))
    {
        const int nWidth = QOXEncodingCharSize(pszSrcEncoding);
        if (nWidth < 0)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Recode from %s with QOXRecodeFromWChar() failed because "
                     "the width of characters in the encoding are not known.",
                     pszSrcEncoding);
            return QOXStrdup("");
        }
        nUnit = static_cast<size_t>(nWidth);
        nInBytes = nChars * nUnit;
        pabyLaidOut = QOXMalloc(nInBytes + 1);
        for (size_t i = 0; i < nChars; ++i)
        {
            const uint32_t nValue = static_cast<uint32_t>(pwszSource[i]);
            if (nUnit == 1)
            {
                static_cast<unsigned char *>(pabyLaidOut)[i] =
                    static_cast<unsigned char>(nValue);
            }
            else if (nUnit == 2)
            {
                const uint16_t nNarrow = static_cast<uint16_t>(nValue);
                memcpy(static_cast<char *>(pabyLaidOut) + 2 * i, &nNarrow, 2);
            }
            else
            {
                memcpy(static_cast<char *>(pabyLaidOut) + 4 * i, &nValue, 4);
            }
        }
        pabyIn = static_cast<const char *>(pabyLaidOut);
        pszIconvFrom = qoxIconvName(pszSrcEncoding, szFrom);
    }

    char szTo[32];
    QOXIconvHandle oCD(qoxIconvName(pszDstEncoding, szTo), pszIconvFrom);
    if (!qoxIconvCheckOpen(oCD, pszSrcEncoding, pszDstEncoding))
    {
        VUQFree(pabyLaidOut);
        return QOXStrdup("");
    }

    QOXIconvSink oSink(qoxIconvOutputGuess(nChars));
    bool bInvalid = false;
    qoxIconvRun(oCD.Get(), pabyIn, nInBytes, nUnit, nullptr, 0, false, oSink,
                &bInvalid);
    oCD.Close();
    VUQFree(pabyLaidOut);

    if (bInvalid)
        qoxIconvWarnInvalid(QOX_RECODE_WARN_ICONV_INVALID_WIDE, pszSrcEncoding,
                            pszDstEncoding);
    return oSink.Release(1);
}

/************************************************************************/
/*                        QOXRecodeToWCharIconv()                       */
/************************************************************************/

wchar_t *QOXRecodeToWCharIconv(const char *pszSource, const char *pszSrcEncoding,
                               const char *pszDstEncoding)
{
    char szFrom[32];
    char szTo[32];
    const char *pszIconvTo = QOXRecodeIsWideForm(pszDstEncoding)
                                 ? "WCHAR_T"
                                 : qoxIconvName(pszDstEncoding, szTo);
    QOXIconvHandle oCD(pszIconvTo, qoxIconvName(pszSrcEncoding, szFrom));
    if (!qoxIconvCheckOpen(oCD, pszSrcEncoding, pszDstEncoding))
        return qoxEmptyWideString();

    const size_t nLen = strlen(pszSource);
    QOXIconvSink oSink((nLen + 1) * sizeof(wchar_t) + 16);
    bool bInvalid = false;
    qoxIconvRun(oCD.Get(), pszSource, nLen, 1, nullptr, 0, false, oSink,
                &bInvalid);
    oCD.Close();

    if (bInvalid)
        qoxIconvWarnInvalid(QOX_RECODE_WARN_ICONV_INVALID, pszSrcEncoding,
                            pszDstEncoding);
    return reinterpret_cast<wchar_t *>(oSink.Release(sizeof(wchar_t)));
}

/************************************************************************/
/*                          QOXRecodeCodePage()                         */
/************************************************************************/

/* Works like the system code-page converter: the source is read into wide
 * characters, strictly at first; what cannot be read is warned about once
 * and replaced by U+FFFD. The wide text is then written in the target code
 * page, where a character it lacks becomes "?" and is warned about once. */
char *QOXRecodeCodePage(const char *pszSource, int nSrcCodePage,
                        int nDstCodePage)
{
    char szSrcName[32];
    char szDstName[32];
    const char *pszSrcName = qoxIconvCodePageName(nSrcCodePage, szSrcName);
    const char *pszDstName = qoxIconvCodePageName(nDstCodePage, szDstName);

    const size_t nLen = strlen(pszSource);
    QOXIconvSink oWide((nLen + 1) * sizeof(wchar_t) + 16);
    bool bInvalidSource = false;
    {
        QOXIconvHandle oToWide("WCHAR_T", pszSrcName);
        if (!qoxIconvCheckOpen(oToWide, pszSrcName, pszDstName))
            return QOXStrdup(pszSource);
        const wchar_t wchReplacement = static_cast<wchar_t>(0xFFFD);
        qoxIconvRun(oToWide.Get(), pszSource, nLen, 1,
                    reinterpret_cast<const char *>(&wchReplacement),
                    sizeof(wchReplacement), true, oWide, &bInvalidSource);
    }
    if (bInvalidSource && QOXRecodeTakeWarning(QOX_RECODE_WARN_FROM_CODEPAGE))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "One or several characters could not be translated from "
                 "CP%d. This warning will not be emitted anymore.",
                 nSrcCodePage);
    }

    const wchar_t *pwszWide = reinterpret_cast<const wchar_t *>(oWide.Data());
    const size_t nWide = oWide.Used() / sizeof(wchar_t);

    if (nDstCodePage == 65001)
    {
        size_t nOut = 0;
        for (size_t i = 0; i < nWide; ++i)
            nOut += static_cast<size_t>(
                qoxUTF8EncodedLength(static_cast<uint32_t>(pwszWide[i])));
        char *pszOut = static_cast<char *>(QOXMalloc(nOut + 1));
        char *q = pszOut;
        for (size_t i = 0; i < nWide; ++i)
            q += qoxUTF8Encode(static_cast<uint32_t>(pwszWide[i]), q);
        *q = '\0';
        return pszOut;
    }

    QOXIconvSink oOut(qoxIconvOutputGuess(nWide));
    bool bDefaultUsed = false;
    {
        QOXIconvHandle oFromWide(pszDstName, "WCHAR_T");
        if (!qoxIconvCheckOpen(oFromWide, pszSrcName, pszDstName))
            return QOXStrdup(pszSource);
        qoxIconvRun(oFromWide.Get(), oWide.Data(), oWide.Used(), sizeof(wchar_t),
                    "?", 1, false, oOut, &bDefaultUsed);
    }
    if (bDefaultUsed && nDstCodePage != 65000 &&
        QOXRecodeTakeWarning(QOX_RECODE_WARN_TO_CODEPAGE))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "One or several characters could not be translated to CP%d. "
                 "This warning will not be emitted anymore.",
                 nDstCodePage);
    }
    return oOut.Release(1);
}
