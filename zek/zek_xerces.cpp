/*
 * zek_xerces.cpp: the bridge between the library and the Xerces-C parser.
 */
#include "zek_xerces_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLNetAccessor.hpp>
#include <xercesc/util/XMLURL.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>

XERCES_CPP_NAMESPACE_USE

namespace
{

constexpr double XERCES_MUTEX_WAIT = 1000.0;

QOXMutex *hZEKXercesMutex = nullptr;
int ZEKXercesInitCount = 0;
bool ZEKXercesInitializedOutside = false;

struct ZEKXercesLimits
{
    size_t nMaxMemAlloc = 0;
    std::string osMsgMaxMemAlloc{};
    double dfTimeoutSecond = 0;
    std::string osMsgTimeout{};
    int64_t nInitTimeSec = 0;
    int nInitTimeUSec = 0;
    int64_t nLastTimeSec = 0;
    int nLastTimeUSec = 0;
    size_t nTotalAllocated = 0;
    size_t nAllocCount = 0;
};

// Keyed by the thread identifier; records never move once inserted, so an
// allocation may use its own thread's record after the mutex is released.
std::map<int64_t, ZEKXercesLimits> *gpoMapThreadLimits = nullptr;

constexpr size_t HEADER_SIZE = sizeof(size_t);

/** Wall-clock seconds and microseconds, at millisecond resolution. */
void GetNow(int64_t &nSec, int &nUSec)
{
    const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    nSec = static_cast<int64_t>(nMs / 1000);
    nUSec = static_cast<int>((nMs % 1000) * 1000);
}

double Elapsed(int64_t nSecFrom, int nUSecFrom, int64_t nSecTo, int nUSecTo)
{
    return static_cast<double>(nSecTo - nSecFrom) +
           static_cast<double>(nUSecTo - nUSecFrom) * 1e-6;
}

class ZEKXercesStandardMemoryManager final : public MemoryManager
{
  public:
    ZEKXercesStandardMemoryManager() = default;
    ~ZEKXercesStandardMemoryManager() override = default;

    MemoryManager *getExceptionMemoryManager() override
    {
        return this;
    }

    void *allocate(XMLSize_t size) override
    {
        void *p = VUQMalloc(size);
        if (p == nullptr && size != 0)
            throw OutOfMemoryException();
        return p;
    }

    void deallocate(void *p) override
    {
        if (p != nullptr)
            VUQFree(p);
    }
};

class ZEKXercesInstrumentedMemoryManager final : public MemoryManager
{
  public:
    explicit ZEKXercesInstrumentedMemoryManager(MemoryManager *poStd)
        : m_poStd(poStd)
    {
    }
    ~ZEKXercesInstrumentedMemoryManager() override = default;

    MemoryManager *getExceptionMemoryManager() override
    {
        return m_poStd;
    }

    void *allocate(XMLSize_t size) override;
    void deallocate(void *p) override;

  private:
    MemoryManager *m_poStd;
};

void *ZEKXercesInstrumentedMemoryManager::allocate(XMLSize_t size)
{
    if (size > std::numeric_limits<size_t>::max() - HEADER_SIZE)
        throw OutOfMemoryException();
    void *pRaw = VUQMalloc(size + HEADER_SIZE);
    if (pRaw == nullptr)
        throw OutOfMemoryException();
    const size_t nSize = size;
    memcpy(pRaw, &nSize, HEADER_SIZE);
    void *pRet = static_cast<char *>(pRaw) + HEADER_SIZE;

    ZEKXercesLimits *psLimits = nullptr;
    {
        QOXMutexHolder oHolder(&hZEKXercesMutex, XERCES_MUTEX_WAIT);
        if (gpoMapThreadLimits == nullptr)
            return pRet;
        auto oIter = gpoMapThreadLimits->find(QOXGetPID());
        if (oIter == gpoMapThreadLimits->end())
            return pRet;
        psLimits = &(oIter->second);
    }

    if (psLimits->nMaxMemAlloc != 0)
    {
        psLimits->nTotalAllocated += nSize;
        if (psLimits->nTotalAllocated > psLimits->nMaxMemAlloc)
        {
            psLimits->nMaxMemAlloc = 0;
            VUQFree(pRaw);
            if (!psLimits->osMsgMaxMemAlloc.empty())
                QOXError(QE_Failure, QOXE_Generic, "%s",
                         psLimits->osMsgMaxMemAlloc.c_str());
            throw OutOfMemoryException();
        }
    }

    if (psLimits->dfTimeoutSecond > 0)
    {
        psLimits->nAllocCount++;
        if (psLimits->nAllocCount == 1000)
        {
            psLimits->nAllocCount = 0;
            int64_t nNowSec = 0;
            int nNowUSec = 0;
            GetNow(nNowSec, nNowUSec);
            const double dfPauseLimit =
                std::min(psLimits->dfTimeoutSecond / 10.0, 0.1);
            if (psLimits->nInitTimeSec == 0 ||
                Elapsed(psLimits->nLastTimeSec, psLimits->nLastTimeUSec,
                        nNowSec, nNowUSec) > dfPauseLimit)
            {
                // A long pause between checks means the thread was not
                // parsing meanwhile: the budget starts again.
                psLimits->nInitTimeSec = nNowSec;
                psLimits->nInitTimeUSec = nNowUSec;
                psLimits->nLastTimeSec = nNowSec;
                psLimits->nLastTimeUSec = nNowUSec;
            }
            else if (Elapsed(psLimits->nInitTimeSec, psLimits->nInitTimeUSec,
                             nNowSec, nNowUSec) > psLimits->dfTimeoutSecond)
            {
                psLimits->dfTimeoutSecond = 0;
                VUQFree(pRaw);
                if (!psLimits->osMsgTimeout.empty())
                    QOXError(QE_Failure, QOXE_Generic, "%s",
                             psLimits->osMsgTimeout.c_str());
                throw OutOfMemoryException();
            }
            else
            {
                psLimits->nLastTimeSec = nNowSec;
                psLimits->nLastTimeUSec = nNowUSec;
            }
        }
    }

    return pRet;
}

void ZEKXercesInstrumentedMemoryManager::deallocate(void *p)
{
    if (p == nullptr)
        return;
    void *pRaw = static_cast<char *>(p) - HEADER_SIZE;
    size_t nSize = 0;
    memcpy(&nSize, pRaw, HEADER_SIZE);
    VUQFree(pRaw);

    ZEKXercesLimits *psLimits = nullptr;
    {
        QOXMutexHolder oHolder(&hZEKXercesMutex, XERCES_MUTEX_WAIT);
        if (gpoMapThreadLimits == nullptr)
            return;
        auto oIter = gpoMapThreadLimits->find(QOXGetPID());
        if (oIter == gpoMapThreadLimits->end() ||
            oIter->second.nMaxMemAlloc == 0)
            return;
        psLimits = &(oIter->second);
    }
    // Blocks allocated before the limits started were never counted:
    // freeing them must not wrap the total into a spurious overflow.
    psLimits->nTotalAllocated -= std::min(nSize, psLimits->nTotalAllocated);
}

ZEKXercesStandardMemoryManager *gpoStdMemoryManager = nullptr;
ZEKXercesInstrumentedMemoryManager *gpoInstrumentedMemoryManager = nullptr;

class ZEKXercesBinInputStream final : public BinInputStream
{
  public:
    ZEKXercesBinInputStream(VUQLFILE *fp, bool bOwnFP)
        : m_fp(fp), m_bOwnFP(bOwnFP)
    {
    }
    ~ZEKXercesBinInputStream() override
    {
        if (m_bOwnFP)
            VUQFCloseL(m_fp);
    }

    ZEKXercesBinInputStream(const ZEKXercesBinInputStream &) = delete;
    ZEKXercesBinInputStream &
    operator=(const ZEKXercesBinInputStream &) = delete;

    XMLFilePos curPos() const override
    {
        return static_cast<XMLFilePos>(VUQFTellL(m_fp));
    }

    XMLSize_t readBytes(XMLByte *const toFill,
                        const XMLSize_t maxToRead) override
    {
        return static_cast<XMLSize_t>(VUQFReadL(toFill, 1, maxToRead, m_fp));
    }

    const XMLCh *getContentType() const override
    {
        return m_emptyString;
    }

  private:
    VUQLFILE *m_fp;
    bool m_bOwnFP;
    XMLCh m_emptyString[1] = {0};
};

class ZEKXercesInputSource final : public InputSource
{
  public:
    explicit ZEKXercesInputSource(VUQLFILE *fp)
        : InputSource(XMLPlatformUtils::fgMemoryManager),
          m_poStream(new ZEKXercesBinInputStream(fp, false))
    {
    }
    ~ZEKXercesInputSource() override
    {
        // The parser adopts the stream it is given; one never handed out
        // is still ours.
        if (!m_bStreamGiven)
            delete m_poStream;
    }

    ZEKXercesInputSource(const ZEKXercesInputSource &) = delete;
    ZEKXercesInputSource &operator=(const ZEKXercesInputSource &) = delete;

    BinInputStream *makeStream() const override
    {
        m_bStreamGiven = true;
        return m_poStream;
    }

  private:
    ZEKXercesBinInputStream *m_poStream;
    mutable bool m_bStreamGiven = false;
};

class ZEKXercesNetAccessor final : public XMLNetAccessor
{
  public:
    ZEKXercesNetAccessor() = default;
    ~ZEKXercesNetAccessor() override = default;

    const XMLCh *getId() const override
    {
        return m_szId;
    }

    BinInputStream *makeNew(const XMLURL &urlSource,
                            const XMLNetHTTPInfo * = nullptr) override
    {
        const std::string osURL =
            "/vuqcurl_streaming/" + ZEK::transcode(urlSource.getURLText());
        VUQLFILE *fp = VUQFOpenL(osURL.c_str(), "rb");
        if (fp == nullptr)
            return nullptr;
        return new ZEKXercesBinInputStream(fp, true);
    }

  private:
    const XMLCh m_szId[21] = u"ZEKXercesNetAccessor";
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Use count                                                           */
/* ------------------------------------------------------------------------ */

bool ZEKInitializeXerces()
{
    QOXMutexHolder oHolder(&hZEKXercesMutex, XERCES_MUTEX_WAIT);
    if (ZEKXercesInitCount > 0)
    {
        ZEKXercesInitCount++;
        return true;
    }
    if (XMLPlatformUtils::fgMemoryManager != nullptr)
    {
        QOXDebug("ZEK", "Xerces-C already initialized before VOXA");
        ZEKXercesInitializedOutside = true;
        ZEKXercesInitCount = 1;
        return true;
    }

    gpoStdMemoryManager = new ZEKXercesStandardMemoryManager();
    gpoInstrumentedMemoryManager =
        new ZEKXercesInstrumentedMemoryManager(gpoStdMemoryManager);
    try
    {
        QOXDebug("ZEK", "XMLPlatformUtils::Initialize()");
        XMLPlatformUtils::Initialize("en_US", nullptr, nullptr,
                                     gpoInstrumentedMemoryManager);
    }
    catch (const XMLException &e)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Exception initializing Xerces: %s",
                 ZEK::transcode(e.getMessage()).c_str());
        delete gpoInstrumentedMemoryManager;
        gpoInstrumentedMemoryManager = nullptr;
        delete gpoStdMemoryManager;
        gpoStdMemoryManager = nullptr;
        return false;
    }

    if (QOXTestBool(QOXGetConfigOption("ZEK_XERCES_USE_ZEK_NET_ACCESSOR",
                                       "YES")))
    {
        // Remote schemas and entities go through the virtual file layer
        // rather than the parser's own network code.
        delete XMLPlatformUtils::fgNetAccessor;
        XMLPlatformUtils::fgNetAccessor = new ZEKXercesNetAccessor();
    }

    ZEKXercesInitCount = 1;
    return true;
}

void ZEKDeinitializeXerces()
{
    QOXMutexHolder oHolder(&hZEKXercesMutex, XERCES_MUTEX_WAIT);
    if (ZEKXercesInitCount == 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unpaired ZEKInitializeXerces / ZEKDeinitializeXerces calls");
        return;
    }
    ZEKXercesInitCount--;
    if (ZEKXercesInitCount == 0 && !ZEKXercesInitializedOutside &&
        QOXTestBool(QOXGetConfigOption("ZEK_XERCES_TERMINATE", "YES")))
    {
        QOXDebug("ZEK", "XMLPlatformUtils::Terminate()");
        XMLPlatformUtils::Terminate();
        delete gpoInstrumentedMemoryManager;
        gpoInstrumentedMemoryManager = nullptr;
        delete gpoStdMemoryManager;
        gpoStdMemoryManager = nullptr;
    }
}

void ZEKXercesMutexCleanup()
{
    if (hZEKXercesMutex != nullptr)
        QOXDestroyMutex(hZEKXercesMutex);
    hZEKXercesMutex = nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Per-thread limits                                                   */
/* ------------------------------------------------------------------------ */

void ZEKStartXercesLimitsForThisThread(uint64_t nMaxMemAlloc,
                                       const char *pszMsgMaxMemAlloc,
                                       double dfTimeoutSecond,
                                       const char *pszMsgTimeout)
{
    QOXMutexHolder oHolder(&hZEKXercesMutex, XERCES_MUTEX_WAIT);
    if (gpoMapThreadLimits == nullptr)
        gpoMapThreadLimits = new std::map<int64_t, ZEKXercesLimits>();
    ZEKXercesLimits sLimits;
    sLimits.nMaxMemAlloc = static_cast<size_t>(std::min<uint64_t>(
        nMaxMemAlloc, std::numeric_limits<size_t>::max()));
    if (pszMsgMaxMemAlloc != nullptr)
        sLimits.osMsgMaxMemAlloc = pszMsgMaxMemAlloc;
    sLimits.dfTimeoutSecond = dfTimeoutSecond;
    if (pszMsgTimeout != nullptr)
        sLimits.osMsgTimeout = pszMsgTimeout;
    (*gpoMapThreadLimits)[QOXGetPID()] = std::move(sLimits);
}

void ZEKStopXercesLimitsForThisThread()
{
    QOXMutexHolder oHolder(&hZEKXercesMutex, XERCES_MUTEX_WAIT);
    if (gpoMapThreadLimits == nullptr)
        return;
    gpoMapThreadLimits->erase(QOXGetPID());
    if (gpoMapThreadLimits->empty())
    {
        delete gpoMapThreadLimits;
        gpoMapThreadLimits = nullptr;
    }
}

/* ------------------------------------------------------------------------ */
/*      Input sources                                                       */
/* ------------------------------------------------------------------------ */

InputSource *ZEKCreateXercesInputSource(VUQLFILE *fp)
{
    return new ZEKXercesInputSource(fp);
}

void ZEKDestroyXercesInputSource(InputSource *is)
{
    delete is;
}

/* ------------------------------------------------------------------------ */
/*      UTF-16 to UTF-8                                                     */
/* ------------------------------------------------------------------------ */

namespace ZEK
{

QOXString &transcode(const char16_t *panXMLString, QOXString &osRet,
                     int nLimitingChars)
{
    if (panXMLString == nullptr)
    {
        osRet = "(null)";
        return osRet;
    }
    osRet.clear();
    if (nLimitingChars > 0)
        osRet.reserve(static_cast<size_t>(nLimitingChars));

    bool bSimpleASCII = true;
    int nChars = 0;
    for (int i = 0;
         panXMLString[i] != 0 && (nLimitingChars < 0 || i < nLimitingChars);
         i++)
    {
        if (panXMLString[i] >= 128)
            bSimpleASCII = false;
        osRet += static_cast<char>(panXMLString[i] & 0xFF);
        nChars++;
    }
    if (bSimpleASCII)
        return osRet;

    // The recoder pairs surrogates itself.
    std::wstring osWide(panXMLString, panXMLString + nChars);
    char *pszUTF8 = QOXRecodeFromWChar(osWide.c_str(), "WCHAR_T", "UTF-8");
    osRet = pszUTF8 != nullptr ? pszUTF8 : "";
    VUQFree(pszUTF8);
    return osRet;
}

QOXString transcode(const char16_t *panXMLString, int nLimitingChars)
{
    QOXString osRet;
    transcode(panXMLString, osRet, nLimitingChars);
    return osRet;
}

}  // namespace ZEK
