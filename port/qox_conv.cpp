/*
 * qox_conv.cpp: the allocators, the memory queries, the overflow-checked
 * multiplications and the configuration-option store.
 */
#include "qox_conv.h"

#include "qox_error.h"
#include "qox_http.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <atomic>

#include <unistd.h>

/* ======================================================================== */
/*      Allocators of the QOX family                                        */
/* ======================================================================== */

void *QOXMalloc(size_t nSize)
{
    if (nSize == 0)
        return nullptr;

    QOXVerifyConfiguration();

    if (static_cast<int64_t>(nSize) < 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "QOXMalloc(%ld): Silly size requested.",
                 static_cast<long>(static_cast<int>(nSize)));
        return nullptr;
    }

    void *pReturn = VUQMalloc(nSize);
    if (pReturn == nullptr)
    {
        if (nSize < 2000)
        {
            QOXEmergencyError(
                "QOXMalloc(): Out of memory allocating a small number of bytes.");
        }
        QOXError(QE_Fatal, QOXE_NoMemory,
                 "QOXMalloc(): Out of memory allocating %ld bytes.",
                 static_cast<long>(nSize));
    }
    return pReturn;
}

void *QOXCalloc(size_t nCount, size_t nSize)
{
    if (nCount == 0 || nSize == 0)
        return nullptr;
    // A product that wraps would hand out a block smaller than asked for;
    // saturating makes QOXMalloc refuse it as a silly size instead.
    size_t nTotal;
    if (__builtin_mul_overflow(nCount, nSize, &nTotal))
        nTotal = ~static_cast<size_t>(0);
    void *pReturn = QOXMalloc(nTotal);
    if (pReturn != nullptr)
        memset(pReturn, 0, nTotal);
    return pReturn;
}

void *QOXRealloc(void *pData, size_t nNewSize)
{
    if (nNewSize == 0)
    {
        VUQFree(pData);
        return nullptr;
    }

    if (static_cast<int64_t>(nNewSize) < 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "QOXRealloc(%ld): Silly size requested.",
                 static_cast<long>(static_cast<int>(nNewSize)));
        return nullptr;
    }

    void *pReturn =
        pData == nullptr ? VUQMalloc(nNewSize) : VUQRealloc(pData, nNewSize);
    if (pReturn == nullptr)
    {
        if (nNewSize < 2000)
        {
            char szSmallMsg[80] = {};
            snprintf(szSmallMsg, sizeof(szSmallMsg),
                     "QOXRealloc(): Out of memory allocating %ld bytes.",
                     static_cast<long>(nNewSize));
            QOXEmergencyError(szSmallMsg);
        }
        QOXError(QE_Fatal, QOXE_NoMemory,
                 "QOXRealloc(): Out of memory allocating %ld bytes.",
                 static_cast<long>(nNewSize));
    }
    return pReturn;
}

char *QOXStrdup(const char *pszString)
{
    if (pszString == nullptr)
        pszString = "";
    const size_t nLen = strlen(pszString);
    char *pszReturn = static_cast<char *>(QOXMalloc(nLen + 1));
    memcpy(pszReturn, pszString, nLen + 1);
    return pszReturn;
}

char *QOXStrlwr(char *pszString)
{
    if (pszString == nullptr)
        return nullptr;
    for (char *pszTemp = pszString; *pszTemp; ++pszTemp)
        *pszTemp = static_cast<char>(tolower(static_cast<unsigned char>(*pszTemp)));
    return pszString;
}

/* ======================================================================== */
/*      Allocators of the VUQ family                                        */
/* ======================================================================== */

namespace
{

constexpr const char *QOX_UNKNOWN_FILE = "(unknown file)";

inline const char *qoxFileOrUnknown(const char *pszFile)
{
    return pszFile != nullptr ? pszFile : QOX_UNKNOWN_FILE;
}

void qoxReportCannotAllocate(const char *pszFile, int nLine, size_t nSize)
{
    QOXError(QE_Failure, QOXE_NoMemory, "%s, %d: cannot allocate %llu bytes",
             qoxFileOrUnknown(pszFile), nLine,
             static_cast<unsigned long long>(nSize));
}

}  // namespace

void *VUQMalloc(size_t nSize)
{
    return malloc(nSize);
}

void *VUQCalloc(size_t nCount, size_t nSize)
{
    return calloc(nCount, nSize);
}

void *VUQRealloc(void *pData, size_t nNewSize)
{
    return realloc(pData, nNewSize);
}

void VUQFree(void *pData)
{
    free(pData);
}

char *VUQStrdup(const char *pszString)
{
    return strdup(pszString != nullptr ? pszString : "");
}

void *VUQMalloc2Verbose(size_t nSize1, size_t nSize2, const char *pszFile,
                        int nLine)
{
    if (nSize1 == 0)
        return nullptr;
    const size_t nTotal = nSize1 * nSize2;
    if (nTotal / nSize1 != nSize2)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "%s: %d: Multiplication overflow : %llu * %llu",
                 qoxFileOrUnknown(pszFile), nLine,
                 static_cast<unsigned long long>(nSize1),
                 static_cast<unsigned long long>(nSize2));
        return nullptr;
    }
    if (nTotal == 0)
        return nullptr;
    void *pReturn = malloc(nTotal);
    if (pReturn == nullptr)
        qoxReportCannotAllocate(pszFile, nLine, nTotal);
    return pReturn;
}

void *VUQMalloc3Verbose(size_t nSize1, size_t nSize2, size_t nSize3,
                        const char *pszFile, int nLine)
{
    if (nSize1 == 0)
        return nullptr;
    const size_t nSize2Times1 = nSize1 * nSize2;
    if (nSize2Times1 / nSize1 != nSize2)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "%s: %d: Multiplication overflow : %llu * %llu * %llu",
                 qoxFileOrUnknown(pszFile), nLine,
                 static_cast<unsigned long long>(nSize1),
                 static_cast<unsigned long long>(nSize2),
                 static_cast<unsigned long long>(nSize3));
        return nullptr;
    }
    if (nSize3 == 0)
        return nullptr;
    const size_t nTotal = nSize2Times1 * nSize3;
    if (nTotal / nSize3 != nSize2Times1)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "%s: %d: Multiplication overflow : %llu * %llu * %llu",
                 qoxFileOrUnknown(pszFile), nLine,
                 static_cast<unsigned long long>(nSize1),
                 static_cast<unsigned long long>(nSize2),
                 static_cast<unsigned long long>(nSize3));
        return nullptr;
    }
    if (nTotal == 0)
        return nullptr;
    void *pReturn = malloc(nTotal);
    if (pReturn == nullptr)
        qoxReportCannotAllocate(pszFile, nLine, nTotal);
    return pReturn;
}

void *VUQMalloc2(size_t nSize1, size_t nSize2)
{
    return VUQMalloc2Verbose(nSize1, nSize2, nullptr, 0);
}

void *VUQMalloc3(size_t nSize1, size_t nSize2, size_t nSize3)
{
    return VUQMalloc3Verbose(nSize1, nSize2, nSize3, nullptr, 0);
}

void *VUQMallocVerbose(size_t nSize, const char *pszFile, int nLine)
{
    void *pReturn = malloc(nSize);
    if (pReturn == nullptr && nSize != 0)
        qoxReportCannotAllocate(pszFile, nLine, nSize);
    return pReturn;
}

void *VUQCallocVerbose(size_t nCount, size_t nSize, const char *pszFile,
                       int nLine)
{
    void *pReturn = calloc(nCount, nSize);
    if (pReturn == nullptr && nCount != 0 && nSize != 0)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "%s, %d: cannot allocate %llux%llu bytes",
                 qoxFileOrUnknown(pszFile), nLine,
                 static_cast<unsigned long long>(nCount),
                 static_cast<unsigned long long>(nSize));
    }
    return pReturn;
}

void *VUQReallocVerbose(void *pOldPtr, size_t nNewSize, const char *pszFile,
                        int nLine)
{
    void *pReturn = realloc(pOldPtr, nNewSize);
    if (pReturn == nullptr && nNewSize != 0)
        qoxReportCannotAllocate(pszFile, nLine, nNewSize);
    return pReturn;
}

char *VUQStrdupVerbose(const char *pszStr, const char *pszFile, int nLine)
{
    if (pszStr == nullptr)
        pszStr = "";
    char *pszReturn = strdup(pszStr);
    if (pszReturn == nullptr)
        qoxReportCannotAllocate(pszFile, nLine, strlen(pszStr) + 1);
    return pszReturn;
}

void *VUQMallocAligned(size_t nAlignment, size_t nSize)
{
    // posix_memalign wants a power of two that is a multiple of the
    // pointer size: smaller powers of two are met by that anyway.
    if (nAlignment == 0 || (nAlignment & (nAlignment - 1)) != 0)
        return nullptr;
    if (nAlignment < sizeof(void *))
        nAlignment = sizeof(void *);
    void *pRet = nullptr;
    if (posix_memalign(&pRet, nAlignment, nSize) != 0)
        return nullptr;
    return pRet;
}

void *VUQMallocAlignedAuto(size_t nSize)
{
    return VUQMallocAligned(64, nSize);
}

void *VUQMallocAlignedAutoVerbose(size_t nSize, const char *pszFile, int nLine)
{
    void *pRet = VUQMallocAlignedAuto(nSize);
    if (pRet == nullptr && nSize != 0)
        qoxReportCannotAllocate(pszFile, nLine, nSize);
    return pRet;
}

void VUQFreeAligned(void *ptr)
{
    free(ptr);
}

/* ======================================================================== */
/*      Memory queries                                                      */
/* ======================================================================== */

int64_t QOXGetPhysicalRAM(void)
{
    const long nPhysPages = sysconf(_SC_PHYS_PAGES);
    const long nPageSize = sysconf(_SC_PAGESIZE);
    if (nPhysPages <= 0 || nPageSize <= 0)
        return 0;
    int64_t nRet;
    if (__builtin_mul_overflow(static_cast<int64_t>(nPhysPages),
                               static_cast<int64_t>(nPageSize), &nRet))
        return 0;
    return nRet;
}

int64_t QOXGetUsablePhysicalRAM(void)
{
    return QOXGetPhysicalRAM();
}

/* ======================================================================== */
/*      Overflow-checked multiplication                                     */
/* ======================================================================== */

QOXSafeIntOverflow::~QOXSafeIntOverflow() = default;
QOXSafeIntOverflowDivisionByZero::~QOXSafeIntOverflowDivisionByZero() = default;

void QOXThrowSafeIntOverflow()
{
    throw QOXSafeIntOverflow();
}

uint64_t QOXSafeMultiplyUInt64(uint64_t a, uint64_t b)
{
    const uint64_t aHi = a >> 32;
    const uint64_t bHi = b >> 32;
    const uint64_t aLo = a & 0xFFFFFFFFU;
    const uint64_t bLo = b & 0xFFFFFFFFU;
    if (aHi == 0 && bHi == 0)
        return aLo * bLo;
    if (aHi != 0 && bHi != 0)
        QOXThrowSafeIntOverflow();
    const uint64_t nCross = aHi != 0 ? aHi * bLo : bHi * aLo;
    if (nCross > 0xFFFFFFFFU)
        QOXThrowSafeIntOverflow();
    const uint64_t nLow = aLo * bLo;
    const uint64_t nResult = nLow + (nCross << 32);
    if (nResult < nLow)
        QOXThrowSafeIntOverflow();
    return nResult;
}

int64_t QOXSafeMultiplyInt64(int64_t a, int64_t b)
{
    const bool bNegA = a < 0;
    const bool bNegB = b < 0;
    const uint64_t nAbsA = bNegA ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
    const uint64_t nAbsB = bNegB ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
    const uint64_t nMag = QOXSafeMultiplyUInt64(nAbsA, nAbsB);
    constexpr uint64_t nTwoPow63 = static_cast<uint64_t>(1) << 63;
    if (bNegA != bNegB)
    {
        if (nMag > nTwoPow63)
            QOXThrowSafeIntOverflow();
        if (nMag == nTwoPow63)
            return INT64_MIN;
        return -static_cast<int64_t>(nMag);
    }
    if (nMag >= nTwoPow63)
        QOXThrowSafeIntOverflow();
    return static_cast<int64_t>(nMag);
}

/* ======================================================================== */
/*      Configuration options                                               */
/* ======================================================================== */

namespace
{

std::atomic<QOXMutex *> g_ahConfigMutex{nullptr};
char **g_papszConfigOptions = nullptr;
std::atomic<bool> g_bConfigurationVerified{false};

extern "C" void qoxDestroyThreadConfigList(void *pData)
{
    QSLDestroy(static_cast<char **>(pData));
}

// The calling thread's own list; null when it has none or its storage
// cannot be had (then *pbMemoryError is set).
char **qoxGetThreadConfigList(int *pbMemoryError)
{
    *pbMemoryError = FALSE;
    return static_cast<char **>(
        QOXGetTLSEx(QTLS_CONFIGOPTIONS, pbMemoryError));
}

}  // namespace

const char *QOXGetConfigOption(const char *pszKey, const char *pszDefault)
{
    if (pszKey == nullptr)
        return pszDefault;

    int bMemoryError = FALSE;
    const char *pszResult =
        QSLFetchNameValue(qoxGetThreadConfigList(&bMemoryError), pszKey);

    if (pszResult == nullptr)
    {
        QOXMutexHolder oHolder(QOXGetStaticMutex(&g_ahConfigMutex), 1000.0,
                               __FILE__, __LINE__);
        pszResult = QSLFetchNameValue(g_papszConfigOptions, pszKey);
    }

    if (pszResult == nullptr)
        pszResult = getenv(pszKey);

    return pszResult != nullptr ? pszResult : pszDefault;
}

const char *QOXGetThreadLocalConfigOption(const char *pszKey,
                                          const char *pszDefault)
{
    if (pszKey == nullptr)
        return pszDefault;
    int bMemoryError = FALSE;
    const char *pszResult =
        QSLFetchNameValue(qoxGetThreadConfigList(&bMemoryError), pszKey);
    return pszResult != nullptr ? pszResult : pszDefault;
}

void QOXSetConfigOption(const char *pszKey, const char *pszValue)
{
    if (pszKey == nullptr)
        return;
    if (STARTS_WITH_CI(pszKey, "AWS_"))
        VUQCurlCredentialsChanged();
    QOXMutexHolder oHolder(QOXGetStaticMutex(&g_ahConfigMutex), 1000.0,
                           __FILE__, __LINE__);
    g_papszConfigOptions =
        QSLSetNameValue(g_papszConfigOptions, pszKey, pszValue);
}

void QOXSetThreadLocalConfigOption(const char *pszKey, const char *pszValue)
{
    if (pszKey == nullptr)
        return;
    if (STARTS_WITH_CI(pszKey, "AWS_"))
        VUQCurlCredentialsChanged();
    int bMemoryError = FALSE;
    char **papszTLConfigOptions = qoxGetThreadConfigList(&bMemoryError);
    if (bMemoryError)
        return;
    papszTLConfigOptions =
        QSLSetNameValue(papszTLConfigOptions, pszKey, pszValue);
    QOXSetTLSWithFreeFuncEx(QTLS_CONFIGOPTIONS, papszTLConfigOptions,
                            qoxDestroyThreadConfigList, &bMemoryError);
}

void QOXSetConfigOptions(const char *const *papszConfigOptions)
{
    char **papszNew = QSLDuplicate(papszConfigOptions);
    char **papszOld;
    {
        QOXMutexHolder oHolder(QOXGetStaticMutex(&g_ahConfigMutex), 1000.0,
                               __FILE__, __LINE__);
        papszOld = g_papszConfigOptions;
        g_papszConfigOptions = papszNew;
    }
    QSLDestroy(papszOld);
}

void QOXSetThreadLocalConfigOptions(const char *const *papszConfigOptions)
{
    int bMemoryError = FALSE;
    char **papszOld = qoxGetThreadConfigList(&bMemoryError);
    if (bMemoryError)
        return;
    char **papszNew = QSLDuplicate(papszConfigOptions);
    QOXSetTLSWithFreeFuncEx(QTLS_CONFIGOPTIONS, papszNew,
                            qoxDestroyThreadConfigList, &bMemoryError);
    if (bMemoryError)
    {
        QSLDestroy(papszNew);
        return;
    }
    QSLDestroy(papszOld);
}

char **QOXGetConfigOptions(void)
{
    QOXMutexHolder oHolder(QOXGetStaticMutex(&g_ahConfigMutex), 1000.0,
                           __FILE__, __LINE__);
    return QSLDuplicate(g_papszConfigOptions);
}

char **QOXGetThreadLocalConfigOptions(void)
{
    int bMemoryError = FALSE;
    char **papszTLConfigOptions = qoxGetThreadConfigList(&bMemoryError);
    if (bMemoryError)
        return nullptr;
    return QSLDuplicate(papszTLConfigOptions);
}

void QOXFreeConfig(void)
{
    {
        QOXMutexHolder oHolder(QOXGetStaticMutex(&g_ahConfigMutex), 1000.0,
                               __FILE__, __LINE__);
        QSLDestroy(g_papszConfigOptions);
        g_papszConfigOptions = nullptr;

        int bMemoryError = FALSE;
        char **papszTLConfigOptions = qoxGetThreadConfigList(&bMemoryError);
        if (papszTLConfigOptions != nullptr)
        {
            QSLDestroy(papszTLConfigOptions);
            QOXSetTLSWithFreeFuncEx(QTLS_CONFIGOPTIONS, nullptr, nullptr,
                                    &bMemoryError);
        }
    }
    QOXDestroyMutex(g_ahConfigMutex.exchange(nullptr));
}

int QOXVerifyConfiguration(void)
{
    // Read before written: QOXMalloc calls this on every allocation, and a
    // store each time would make every thread fight over one cache line.
    if (g_bConfigurationVerified.load(std::memory_order_relaxed))
        return TRUE;
    return g_bConfigurationVerified.exchange(true) ? TRUE : FALSE;
}

QOXConfigOptionSetter::QOXConfigOptionSetter(const char *pszKey,
                                             const char *pszValue,
                                             bool bSetOnlyIfUndefined)
    : m_pszKey(QOXStrdup(pszKey))
{
    if (pszKey == nullptr)
        return;
    const char *pszOldValue = QOXGetThreadLocalConfigOption(pszKey, nullptr);
    if (bSetOnlyIfUndefined && QOXGetConfigOption(pszKey, nullptr) != nullptr)
        return;
    if (pszOldValue != nullptr)
        m_pszOldValue = QOXStrdup(pszOldValue);
    m_bRestoreOldValue = true;
    QOXSetThreadLocalConfigOption(pszKey, pszValue);
}

QOXConfigOptionSetter::~QOXConfigOptionSetter()
{
    if (m_bRestoreOldValue)
        QOXSetThreadLocalConfigOption(m_pszKey, m_pszOldValue);
    VUQFree(m_pszKey);
    VUQFree(m_pszOldValue);
}
