/*
 * qox_multiproc.cpp: mutexes, locks, per-thread storage, threads,
 * condition variables and lock files over POSIX threads.
 */
#include "qox_multiproc.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QOX_HAVE_CPUID 1
#endif

/* ======================================================================== */
/*      Mutexes                                                             */
/* ======================================================================== */

struct _QOXMutex
{
    pthread_mutex_t sMutex;
};

namespace
{

// Short contention is better spun through than slept on: a few tries
// without blocking before falling back to the kernel wait.
constexpr int QOX_MUTEX_SPIN_TRIES = 100;

inline void qoxCpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

QOXMutex *qoxNewUnheldMutex()
{
    QOXMutex *psMutex =
        static_cast<QOXMutex *>(VUQMalloc(sizeof(QOXMutex)));
    if (psMutex == nullptr)
        return nullptr;
    pthread_mutexattr_t sAttr;
    pthread_mutexattr_init(&sAttr);
    pthread_mutexattr_settype(&sAttr, PTHREAD_MUTEX_RECURSIVE);
    const int nRet = pthread_mutex_init(&psMutex->sMutex, &sAttr);
    pthread_mutexattr_destroy(&sAttr);
    if (nRet != 0)
    {
        VUQFree(psMutex);
        return nullptr;
    }
    return psMutex;
}

void qoxLockMutexForever(QOXMutex *hMutex)
{
    for (int i = 0; i < QOX_MUTEX_SPIN_TRIES; ++i)
    {
        if (pthread_mutex_trylock(&hMutex->sMutex) == 0)
            return;
        qoxCpuRelax();
    }
    pthread_mutex_lock(&hMutex->sMutex);
}

// The global creation mutex. The std::mutex only serialises making it,
// so that it can be made again after QOXCleanupMasterMutex.
QOXMutex *g_hCreationMutex = nullptr;
std::mutex g_oCreationMutexGuard;

QOXMutex *qoxAcquireCreationMutex(double dfWaitInSeconds, bool &bCannotCreate)
{
    bCannotCreate = false;
    QOXMutex *hMutex;
    {
        std::lock_guard<std::mutex> oGuard(g_oCreationMutexGuard);
        hMutex = g_hCreationMutex;
        if (hMutex == nullptr)
        {
            hMutex = qoxNewUnheldMutex();
            if (hMutex == nullptr)
            {
                bCannotCreate = true;
                return nullptr;
            }
            g_hCreationMutex = hMutex;
        }
    }
    if (!QOXAcquireMutex(hMutex, dfWaitInSeconds))
        return nullptr;
    return hMutex;
}

}  // namespace

QOXMutex *QOXCreateMutex(void)
{
    QOXMutex *hMutex = qoxNewUnheldMutex();
    if (hMutex != nullptr)
        pthread_mutex_lock(&hMutex->sMutex);
    return hMutex;
}

QOXMutex *QOXCreateMutexEx(int nOptions)
{
    QOX_UNUSED(nOptions);
    return QOXCreateMutex();
}

int QOXAcquireMutex(QOXMutex *hMutex, double dfWaitInSeconds)
{
    if (hMutex == nullptr)
        return FALSE;
    if (dfWaitInSeconds >= QOX_MUTEX_WAIT_FOREVER)
    {
        qoxLockMutexForever(hMutex);
        return TRUE;
    }
    double dfRemaining = dfWaitInSeconds;
    while (pthread_mutex_trylock(&hMutex->sMutex) != 0)
    {
        if (!(dfRemaining > 0))
            return FALSE;
        const double dfSleep = dfRemaining < 0.01 ? dfRemaining : 0.01;
        const long nMillis = static_cast<long>(dfSleep * 1000);
        struct timespec sDelay = {0, nMillis * 1000000L};
        nanosleep(&sDelay, nullptr);
        dfRemaining -= 0.01;
    }
    return TRUE;
}

void QOXReleaseMutex(QOXMutex *hMutex)
{
    if (hMutex != nullptr)
        pthread_mutex_unlock(&hMutex->sMutex);
}

void QOXDestroyMutex(QOXMutex *hMutex)
{
    if (hMutex == nullptr)
        return;
    pthread_mutex_destroy(&hMutex->sMutex);
    VUQFree(hMutex);
}

int QOXCreateOrAcquireMutex(QOXMutex **phMutex, double dfWaitInSeconds)
{
    return QOXCreateOrAcquireMutexEx(phMutex, dfWaitInSeconds, 0);
}

int QOXCreateOrAcquireMutexEx(QOXMutex **phMutex, double dfWaitInSeconds,
                              int nOptions)
{
    if (phMutex == nullptr)
        return FALSE;
    bool bCannotCreate = false;
    QOXMutex *hCreation = qoxAcquireCreationMutex(dfWaitInSeconds, bCannotCreate);
    if (hCreation == nullptr)
    {
        if (bCannotCreate)
            *phMutex = nullptr;
        return FALSE;
    }
    if (*phMutex != nullptr)
    {
        QOXMutex *hMutex = *phMutex;
        QOXReleaseMutex(hCreation);
        return QOXAcquireMutex(hMutex, dfWaitInSeconds);
    }
    // Made unheld and taken only once the creation mutex is let go: taking
    // it under the creation mutex would order the creation mutex before it,
    // against every later holder of it that comes back here (a recursive
    // re-acquisition goes through the creation mutex too).
    QOX_UNUSED(nOptions);
    QOXMutex *hNew = qoxNewUnheldMutex();
    *phMutex = hNew;
    QOXReleaseMutex(hCreation);
    if (hNew == nullptr)
        return FALSE;
    return QOXAcquireMutex(hNew, dfWaitInSeconds);
}

QOXMutex *QOXGetStaticMutex(std::atomic<QOXMutex *> *pahMutex)
{
    QOXMutex *hMutex = pahMutex->load(std::memory_order_acquire);
    if (hMutex != nullptr)
        return hMutex;
    std::lock_guard<std::mutex> oGuard(g_oCreationMutexGuard);
    hMutex = pahMutex->load(std::memory_order_relaxed);
    if (hMutex == nullptr)
    {
        hMutex = qoxNewUnheldMutex();
        pahMutex->store(hMutex, std::memory_order_release);
    }
    return hMutex;
}

void QOXCleanupMasterMutex(void)
{
    std::lock_guard<std::mutex> oGuard(g_oCreationMutexGuard);
    QOXMutex *hMutex = g_hCreationMutex;
    if (hMutex == nullptr)
        return;
    // Wait for any holder to finish before the mutex goes away.
    qoxLockMutexForever(hMutex);
    QOXReleaseMutex(hMutex);
    QOXDestroyMutex(hMutex);
    g_hCreationMutex = nullptr;
}

/* ======================================================================== */
/*      Locks                                                               */
/* ======================================================================== */

struct _QOXLock
{
    int32_t eType;
    QOXMutex *hMutex;
};

namespace
{
inline bool qoxIsValidLockType(int eType)
{
    return eType >= QLOCK_RECURSIVE_MUTEX && eType <= QLOCK_SPIN;
}
}  // namespace

QOXLock *QOXCreateLock(QOXLockType eType)
{
    if (!qoxIsValidLockType(eType))
        return nullptr;
    QOXMutex *hMutex = QOXCreateMutex();
    if (hMutex == nullptr)
        return nullptr;
    QOXReleaseMutex(hMutex);
    QOXLock *psLock = static_cast<QOXLock *>(VUQMalloc(sizeof(QOXLock)));
    if (psLock == nullptr)
    {
        fprintf(stderr, "QOXCreateLock() failed.\n");
        QOXDestroyMutex(hMutex);
        return nullptr;
    }
    psLock->eType = eType;
    psLock->hMutex = hMutex;
    return psLock;
}

int QOXCreateOrAcquireLock(QOXLock **ppsLock, QOXLockType eType)
{
    if (ppsLock == nullptr || !qoxIsValidLockType(eType))
        return FALSE;
    bool bCannotCreate = false;
    QOXMutex *hCreation =
        qoxAcquireCreationMutex(QOX_MUTEX_WAIT_FOREVER, bCannotCreate);
    if (hCreation == nullptr)
    {
        if (bCannotCreate)
            *ppsLock = nullptr;
        return FALSE;
    }
    if (*ppsLock != nullptr)
    {
        QOXLock *psLock = *ppsLock;
        QOXReleaseMutex(hCreation);
        return QOXAcquireLock(psLock);
    }
    QOXLock *psLock = static_cast<QOXLock *>(VUQCalloc(1, sizeof(QOXLock)));
    if (psLock != nullptr)
    {
        psLock->eType = eType;
        psLock->hMutex = QOXCreateMutex();
        if (psLock->hMutex == nullptr)
        {
            VUQFree(psLock);
            psLock = nullptr;
        }
    }
    *ppsLock = psLock;
    QOXReleaseMutex(hCreation);
    return psLock != nullptr ? TRUE : FALSE;
}

int QOXAcquireLock(QOXLock *psLock)
{
    if (psLock == nullptr)
        return FALSE;
    return QOXAcquireMutex(psLock->hMutex, QOX_MUTEX_WAIT_FOREVER);
}

void QOXReleaseLock(QOXLock *psLock)
{
    if (psLock != nullptr)
        QOXReleaseMutex(psLock->hMutex);
}

void QOXDestroyLock(QOXLock *psLock)
{
    if (psLock == nullptr)
        return;
    QOXDestroyMutex(psLock->hMutex);
    VUQFree(psLock);
}

void QOXLockSetDebugPerf(QOXLock *psLock, int bEnableIn)
{
    QOX_UNUSED(psLock);
    static std::atomic<bool> bWarned{false};
    if (bEnableIn && !bWarned.exchange(true))
        QOXDebug("LOCK", "DEBUG_CONTENTION not available");
}

/* ======================================================================== */
/*      Holders                                                             */
/* ======================================================================== */

QOXMutexHolder::QOXMutexHolder(QOXMutex **phMutexIn, double dfWaitInSeconds,
                               const char *pszFileIn, int nLineIn,
                               int nOptions)
    : pszFile(pszFileIn), nLine(nLineIn)
{
    if (phMutexIn == nullptr)
    {
        fprintf(stderr, "QOXMutexHolder: phMutex )) NULL !\n");
        return;
    }
    if (!QOXCreateOrAcquireMutexEx(phMutexIn, dfWaitInSeconds, nOptions))
    {
        fprintf(stderr, "QOXMutexHolder: Failed to acquire mutex!\n");
        return;
    }
    hMutex = *phMutexIn;
}

QOXMutexHolder::QOXMutexHolder(QOXMutex *hMutexIn, double dfWaitInSeconds,
                               const char *pszFileIn, int nLineIn)
    : pszFile(pszFileIn), nLine(nLineIn)
{
    if (hMutexIn == nullptr)
        return;
    if (!QOXAcquireMutex(hMutexIn, dfWaitInSeconds))
    {
        fprintf(stderr, "QOXMutexHolder: Failed to acquire mutex!\n");
        return;
    }
    hMutex = hMutexIn;
}

QOXMutexHolder::~QOXMutexHolder()
{
    if (hMutex != nullptr)
        QOXReleaseMutex(hMutex);
}

QOXLockHolder::QOXLockHolder(QOXLock **ppsLock, QOXLockType eType,
                             const char *pszFileIn, int nLineIn)
    : pszFile(pszFileIn), nLine(nLineIn)
{
    if (ppsLock == nullptr || !qoxIsValidLockType(eType) ||
        !QOXCreateOrAcquireLock(ppsLock, eType))
    {
        fprintf(stderr, "QOXLockHolder: Failed to acquire lock!\n");
        return;
    }
    hLock = *ppsLock;
}

QOXLockHolder::QOXLockHolder(QOXLock *hLockIn, const char *pszFileIn,
                             int nLineIn)
    : pszFile(pszFileIn), nLine(nLineIn)
{
    if (hLockIn == nullptr)
        return;
    if (!QOXAcquireLock(hLockIn))
    {
        fprintf(stderr, "QOXLockHolder: Failed to acquire lock!\n");
        return;
    }
    hLock = hLockIn;
}

QOXLockHolder::~QOXLockHolder()
{
    if (hLock != nullptr)
        QOXReleaseLock(hLock);
}

/* ======================================================================== */
/*      Per-thread storage                                                  */
/* ======================================================================== */

namespace
{

// Entries 0..QTLS_MAX-1 are the values, QTLS_MAX..2*QTLS_MAX-1 their free
// functions.
typedef void *QOXTLSList[2 * QTLS_MAX];

void qoxFreeTLSList(void **papTLSList)
{
    for (int i = 0; i < QTLS_MAX; ++i)
    {
        void *pData = papTLSList[i];
        void *pFree = papTLSList[QTLS_MAX + i];
        if (pData != nullptr && pFree != nullptr)
        {
            QOXTLSFreeFunc pfnFree;
            memcpy(&pfnFree, &pFree, sizeof(pfnFree));
            pfnFree(pData);
        }
        papTLSList[i] = nullptr;
    }
    VUQFree(papTLSList);
}

// Runs at thread exit with the list the thread still had.
extern "C" void qoxTLSKeyDestructor(void *pList)
{
    qoxFreeTLSList(static_cast<void **>(pList));
}

pthread_key_t g_hTLSKey;
std::once_flag g_oTLSKeyOnce;
std::atomic<bool> g_bTLSKeyCreated{false};
std::atomic<bool> g_bTLSKeyFailed{false};

void qoxMakeTLSKey()
{
    if (pthread_key_create(&g_hTLSKey, qoxTLSKeyDestructor) != 0)
        g_bTLSKeyFailed = true;
    else
        g_bTLSKeyCreated = true;
}

// Reports a slot-list failure: through *pbMemoryError when given, else as
// an emergency.
void *qoxTLSFailure(const char *pszMsg, int *pbMemoryError)
{
    if (pbMemoryError == nullptr)
        QOXEmergencyError(pszMsg);
    fprintf(stderr, "%s\n", pszMsg);
    *pbMemoryError = TRUE;
    return nullptr;
}

void **qoxGetTLSList(int *pbMemoryError)
{
    if (pbMemoryError)
        *pbMemoryError = FALSE;
    std::call_once(g_oTLSKeyOnce, qoxMakeTLSKey);
    if (g_bTLSKeyFailed)
        return static_cast<void **>(
            qoxTLSFailure("QOXGetTLSList(): TlsAlloc() failed!", pbMemoryError));
    void **papTLSList = static_cast<void **>(pthread_getspecific(g_hTLSKey));
    if (papTLSList == nullptr)
    {
        papTLSList =
            static_cast<void **>(VUQCalloc(sizeof(QOXTLSList), 1));
        if (papTLSList == nullptr)
            return static_cast<void **>(qoxTLSFailure(
                "QOXGetTLSList() failed to allocate TLS list!", pbMemoryError));
        if (pthread_setspecific(g_hTLSKey, papTLSList) != 0)
        {
            VUQFree(papTLSList);
            return static_cast<void **>(qoxTLSFailure(
                "QOXGetTLSList(): TlsSetValue() failed!", pbMemoryError));
        }
    }
    return papTLSList;
}

inline bool qoxIsValidSlot(int nIndex)
{
    return nIndex >= 0 && nIndex < QTLS_MAX;
}

}  // namespace

void *QOXGetTLS(int nIndex)
{
    void **papTLSList = qoxGetTLSList(nullptr);
    if (!qoxIsValidSlot(nIndex))
        return nullptr;
    return papTLSList[nIndex];
}

void *QOXGetTLSEx(int nIndex, int *pbMemoryError)
{
    void **papTLSList = qoxGetTLSList(pbMemoryError);
    if (papTLSList == nullptr || !qoxIsValidSlot(nIndex))
        return nullptr;
    return papTLSList[nIndex];
}

void QOXSetTLS(int nIndex, void *pData, int bFreeOnExit)
{
    QOXSetTLSWithFreeFunc(nIndex, pData, bFreeOnExit ? VUQFree : nullptr);
}

void QOXSetTLSWithFreeFunc(int nIndex, void *pData, QOXTLSFreeFunc pfnFree)
{
    void **papTLSList = qoxGetTLSList(nullptr);
    if (!qoxIsValidSlot(nIndex))
        return;
    papTLSList[nIndex] = pData;
    memcpy(&papTLSList[QTLS_MAX + nIndex], &pfnFree, sizeof(pfnFree));
}

void QOXSetTLSWithFreeFuncEx(int nIndex, void *pData, QOXTLSFreeFunc pfnFree,
                             int *pbMemoryError)
{
    void **papTLSList = qoxGetTLSList(pbMemoryError);
    if (papTLSList == nullptr || !qoxIsValidSlot(nIndex))
        return;
    papTLSList[nIndex] = pData;
    memcpy(&papTLSList[QTLS_MAX + nIndex], &pfnFree, sizeof(pfnFree));
}

void QOXCleanupTLS(void)
{
    if (!g_bTLSKeyCreated)
        return;
    void **papTLSList = static_cast<void **>(pthread_getspecific(g_hTLSKey));
    if (papTLSList == nullptr)
        return;
    // Detached first: a free function that uses a slot gets a fresh list,
    // which the thread-exit destructor frees in turn.
    pthread_setspecific(g_hTLSKey, nullptr);
    qoxFreeTLSList(papTLSList);
}

void QOXReleaseTLS(void)
{
    QOXCleanupTLS();
}

/* ======================================================================== */
/*      Threads                                                             */
/* ======================================================================== */

namespace
{

// Lets the creator of a detached thread learn the thread's identifier.
struct QOXThreadStartHandshake
{
    std::mutex oMutex{};
    std::condition_variable oCond{};
    bool bStarted = false;
    int nThreadId = 0;
};

}  // namespace

struct _QOXJoinableThread
{
    void *pAppData;
    QOXThreadFunc pfnMain;
    pthread_t hThread;
    bool bJoinable;
    QOXThreadStartHandshake *psHandshake;
};

namespace
{

extern "C" void *qoxStdCallThreadJacket(void *pData)
{
    _QOXJoinableThread *psInfo = static_cast<_QOXJoinableThread *>(pData);
    if (psInfo->psHandshake != nullptr)
    {
        QOXThreadStartHandshake *psHS = psInfo->psHandshake;
        psInfo->psHandshake = nullptr;
        std::lock_guard<std::mutex> oGuard(psHS->oMutex);
        psHS->nThreadId = static_cast<int>(QOXGetPID());
        psHS->bStarted = true;
        psHS->oCond.notify_one();
    }
    psInfo->pfnMain(psInfo->pAppData);
    if (!psInfo->bJoinable)
        VUQFree(psInfo);
    QOXCleanupTLS();
    return nullptr;
}

}  // namespace

int QOXCreateThread(QOXThreadFunc pfnMain, void *pThreadArg)
{
    if (pfnMain == nullptr)
        return -1;
    _QOXJoinableThread *psInfo = static_cast<_QOXJoinableThread *>(
        QOXCalloc(sizeof(_QOXJoinableThread), 1));
    if (psInfo == nullptr)
        return -1;
    psInfo->pAppData = pThreadArg;
    psInfo->pfnMain = pfnMain;
    psInfo->bJoinable = false;
    QOXThreadStartHandshake oHandshake;
    psInfo->psHandshake = &oHandshake;

    pthread_attr_t sAttr;
    pthread_attr_init(&sAttr);
    pthread_attr_setdetachstate(&sAttr, PTHREAD_CREATE_DETACHED);
    pthread_t hThread;
    const int nRet =
        pthread_create(&hThread, &sAttr, qoxStdCallThreadJacket, psInfo);
    pthread_attr_destroy(&sAttr);
    if (nRet != 0)
    {
        VUQFree(psInfo);
        return -1;
    }
    int nThreadId;
    {
        std::unique_lock<std::mutex> oLock(oHandshake.oMutex);
        oHandshake.oCond.wait(oLock, [&oHandshake] { return oHandshake.bStarted; });
        nThreadId = oHandshake.nThreadId;
    }
    return nThreadId;
}

QOXJoinableThread *QOXCreateJoinableThread(QOXThreadFunc pfnMain,
                                           void *pThreadArg)
{
    if (pfnMain == nullptr)
        return nullptr;
    _QOXJoinableThread *psInfo = static_cast<_QOXJoinableThread *>(
        QOXCalloc(sizeof(_QOXJoinableThread), 1));
    if (psInfo == nullptr)
        return nullptr;
    psInfo->pAppData = pThreadArg;
    psInfo->pfnMain = pfnMain;
    psInfo->bJoinable = true;
    if (pthread_create(&psInfo->hThread, nullptr, qoxStdCallThreadJacket,
                       psInfo) != 0)
    {
        VUQFree(psInfo);
        return nullptr;
    }
    return psInfo;
}

void QOXJoinThread(QOXJoinableThread *hJoinableThread)
{
    if (hJoinableThread == nullptr)
        return;
    pthread_join(hJoinableThread->hThread, nullptr);
    VUQFree(hJoinableThread);
}

/* ======================================================================== */
/*      Condition variables                                                 */
/* ======================================================================== */

namespace
{

// Auto-reset event: one Set releases one Wait, then it is clear again.
struct QOXEvent
{
    pthread_mutex_t sMutex;
    pthread_cond_t sCond;
    bool bSignaled;
};

QOXEvent *qoxCreateEvent()
{
    QOXEvent *psEvent = static_cast<QOXEvent *>(VUQMalloc(sizeof(QOXEvent)));
    if (psEvent == nullptr)
        return nullptr;
    pthread_condattr_t sAttr;
    pthread_condattr_init(&sAttr);
    pthread_condattr_setclock(&sAttr, CLOCK_MONOTONIC);
    if (pthread_mutex_init(&psEvent->sMutex, nullptr) != 0)
    {
        pthread_condattr_destroy(&sAttr);
        VUQFree(psEvent);
        return nullptr;
    }
    if (pthread_cond_init(&psEvent->sCond, &sAttr) != 0)
    {
        pthread_condattr_destroy(&sAttr);
        pthread_mutex_destroy(&psEvent->sMutex);
        VUQFree(psEvent);
        return nullptr;
    }
    pthread_condattr_destroy(&sAttr);
    psEvent->bSignaled = false;
    return psEvent;
}

extern "C" void qoxDestroyEvent(void *pData)
{
    QOXEvent *psEvent = static_cast<QOXEvent *>(pData);
    pthread_cond_destroy(&psEvent->sCond);
    pthread_mutex_destroy(&psEvent->sMutex);
    VUQFree(psEvent);
}

void qoxSetEvent(QOXEvent *psEvent)
{
    pthread_mutex_lock(&psEvent->sMutex);
    psEvent->bSignaled = true;
    pthread_cond_signal(&psEvent->sCond);
    pthread_mutex_unlock(&psEvent->sMutex);
}

// Waits for the event (negative timeout: without limit) and clears it.
QOXCondTimedWaitReason qoxWaitEvent(QOXEvent *psEvent, double dfWaitInSeconds)
{
    QOXCondTimedWaitReason eRet = QCOND_TIMED_WAIT_COND;
    pthread_mutex_lock(&psEvent->sMutex);
    if (dfWaitInSeconds < 0)
    {
        while (!psEvent->bSignaled)
        {
            if (pthread_cond_wait(&psEvent->sCond, &psEvent->sMutex) != 0)
            {
                eRet = QCOND_TIMED_WAIT_OTHER;
                break;
            }
        }
    }
    else
    {
        const long long nMillis = static_cast<long long>(dfWaitInSeconds * 1000);
        struct timespec sDeadline;
        clock_gettime(CLOCK_MONOTONIC, &sDeadline);
        sDeadline.tv_sec += static_cast<time_t>(nMillis / 1000);
        sDeadline.tv_nsec += static_cast<long>((nMillis % 1000) * 1000000);
        if (sDeadline.tv_nsec >= 1000000000L)
        {
            sDeadline.tv_sec += 1;
            sDeadline.tv_nsec -= 1000000000L;
        }
        while (!psEvent->bSignaled)
        {
            const int nRet = pthread_cond_timedwait(
                &psEvent->sCond, &psEvent->sMutex, &sDeadline);
            if (nRet == ETIMEDOUT)
            {
                if (!psEvent->bSignaled)
                    eRet = QCOND_TIMED_WAIT_TIME_OUT;
                break;
            }
            if (nRet != 0)
            {
                eRet = QCOND_TIMED_WAIT_OTHER;
                break;
            }
        }
    }
    if (psEvent->bSignaled)
    {
        psEvent->bSignaled = false;
        eRet = QCOND_TIMED_WAIT_COND;
    }
    pthread_mutex_unlock(&psEvent->sMutex);
    return eRet;
}

struct QOXCondWaiter
{
    QOXEvent *psEvent;
    QOXCondWaiter *psNext;
};

}  // namespace

struct _QOXCond
{
    QOXMutex *hInternalMutex;
    QOXCondWaiter *psWaiterList;
};

QOXCond *QOXCreateCond(void)
{
    QOXCond *psCond = static_cast<QOXCond *>(VUQMalloc(sizeof(QOXCond)));
    if (psCond == nullptr)
        return nullptr;
    psCond->hInternalMutex = QOXCreateMutex();
    if (psCond->hInternalMutex == nullptr)
    {
        VUQFree(psCond);
        return nullptr;
    }
    QOXReleaseMutex(psCond->hInternalMutex);
    psCond->psWaiterList = nullptr;
    return psCond;
}

void QOXCondWait(QOXCond *hCond, QOXMutex *hMutex)
{
    QOXCondTimedWait(hCond, hMutex, -1);
}

QOXCondTimedWaitReason QOXCondTimedWait(QOXCond *hCond, QOXMutex *hMutex,
                                        double dfWaitInSeconds)
{
    if (hCond == nullptr || hMutex == nullptr)
        return QCOND_TIMED_WAIT_OTHER;

    int bMemoryError = FALSE;
    QOXEvent *psEvent =
        static_cast<QOXEvent *>(QOXGetTLSEx(QTLS_COND_EVENT, &bMemoryError));
    if (bMemoryError)
        return QCOND_TIMED_WAIT_OTHER;
    if (psEvent == nullptr)
    {
        psEvent = qoxCreateEvent();
        if (psEvent == nullptr)
            return QCOND_TIMED_WAIT_OTHER;
        QOXSetTLSWithFreeFuncEx(QTLS_COND_EVENT, psEvent, qoxDestroyEvent,
                                &bMemoryError);
        if (bMemoryError)
        {
            qoxDestroyEvent(psEvent);
            return QCOND_TIMED_WAIT_OTHER;
        }
    }

    // The entry lives on this stack: it is always off the list again
    // before this function returns (taken by a signal, or withdrawn here).
    QOXCondWaiter sWaiter;
    sWaiter.psEvent = psEvent;
    QOXAcquireMutex(hCond->hInternalMutex, QOX_MUTEX_WAIT_FOREVER);
    sWaiter.psNext = hCond->psWaiterList;
    hCond->psWaiterList = &sWaiter;
    QOXReleaseMutex(hCond->hInternalMutex);

    QOXReleaseMutex(hMutex);

    QOXCondTimedWaitReason eRet = qoxWaitEvent(psEvent, dfWaitInSeconds);

    if (eRet != QCOND_TIMED_WAIT_COND)
    {
        // A waiter that gave up withdraws its entry, so that no later
        // signal is lost on it and no signal reaches its event after the
        // thread has gone. When a signal took the entry meanwhile, that
        // signal was meant for this waiter: consume it.
        QOXAcquireMutex(hCond->hInternalMutex, QOX_MUTEX_WAIT_FOREVER);
        bool bFound = false;
        for (QOXCondWaiter **ppsIter = &hCond->psWaiterList;
             *ppsIter != nullptr; ppsIter = &(*ppsIter)->psNext)
        {
            if (*ppsIter == &sWaiter)
            {
                *ppsIter = sWaiter.psNext;
                bFound = true;
                break;
            }
        }
        QOXReleaseMutex(hCond->hInternalMutex);
        if (!bFound)
            eRet = qoxWaitEvent(psEvent, 0);
    }

    QOXAcquireMutex(hMutex, QOX_MUTEX_WAIT_FOREVER);
    return eRet;
}

void QOXCondSignal(QOXCond *hCond)
{
    if (hCond == nullptr)
        return;
    QOXAcquireMutex(hCond->hInternalMutex, QOX_MUTEX_WAIT_FOREVER);
    QOXCondWaiter *psWaiter = hCond->psWaiterList;
    if (psWaiter != nullptr)
    {
        hCond->psWaiterList = psWaiter->psNext;
        qoxSetEvent(psWaiter->psEvent);
    }
    QOXReleaseMutex(hCond->hInternalMutex);
}

void QOXCondBroadcast(QOXCond *hCond)
{
    if (hCond == nullptr)
        return;
    QOXAcquireMutex(hCond->hInternalMutex, QOX_MUTEX_WAIT_FOREVER);
    QOXCondWaiter *psWaiter = hCond->psWaiterList;
    hCond->psWaiterList = nullptr;
    while (psWaiter != nullptr)
    {
        QOXCondWaiter *psNext = psWaiter->psNext;
        qoxSetEvent(psWaiter->psEvent);
        psWaiter = psNext;
    }
    QOXReleaseMutex(hCond->hInternalMutex);
}

void QOXDestroyCond(QOXCond *hCond)
{
    if (hCond == nullptr)
        return;
    QOXDestroyMutex(hCond->hInternalMutex);
    VUQFree(hCond);
}

/* ======================================================================== */
/*      Lock files                                                          */
/* ======================================================================== */

namespace
{

// A held lock file. Open ones are kept in a list so that process exit
// removes them, as closing the last handle would on the reference
// platform.
struct QOXLockFileInfo
{
    int fd;
    int nPID;
    char *pszLockFilename;
    QOXLockFileInfo *psPrev;
    QOXLockFileInfo *psNext;
};

std::mutex g_oLockFileListMutex;
QOXLockFileInfo *g_psLockFileList = nullptr;
std::once_flag g_oLockFileAtExitOnce;

extern "C" void qoxRemoveLockFilesAtExit()
{
    std::lock_guard<std::mutex> oGuard(g_oLockFileListMutex);
    const int nPID = static_cast<int>(getpid());
    for (QOXLockFileInfo *ps = g_psLockFileList; ps != nullptr; ps = ps->psNext)
    {
        // A forked child inherits the list but not the locks.
        if (ps->nPID == nPID)
            unlink(ps->pszLockFilename);
    }
}

}  // namespace

void *QOXLockFile(const char *pszPath, double dfWaitInSeconds)
{
    if (pszPath == nullptr)
        return nullptr;
    const size_t nLen = strlen(pszPath) + strlen(".lock") + 1;
    char *pszLockFilename = static_cast<char *>(VUQMalloc(nLen));
    if (pszLockFilename == nullptr)
        return nullptr;
    snprintf(pszLockFilename, nLen, "%s.lock", pszPath);

    int fd = open(pszLockFilename, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EEXIST && dfWaitInSeconds > 0)
    {
        QOXSleep(dfWaitInSeconds < 0.125 ? dfWaitInSeconds : 0.125);
        dfWaitInSeconds -= 0.125;
        fd = open(pszLockFilename, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0)
    {
        VUQFree(pszLockFilename);
        return nullptr;
    }

    QOXLockFileInfo *psInfo =
        static_cast<QOXLockFileInfo *>(VUQCalloc(1, sizeof(QOXLockFileInfo)));
    if (psInfo == nullptr)
    {
        unlink(pszLockFilename);
        close(fd);
        VUQFree(pszLockFilename);
        return nullptr;
    }
    psInfo->fd = fd;
    psInfo->nPID = static_cast<int>(getpid());
    psInfo->pszLockFilename = pszLockFilename;
    std::call_once(g_oLockFileAtExitOnce,
                   []() { atexit(qoxRemoveLockFilesAtExit); });
    {
        std::lock_guard<std::mutex> oGuard(g_oLockFileListMutex);
        psInfo->psNext = g_psLockFileList;
        if (g_psLockFileList != nullptr)
            g_psLockFileList->psPrev = psInfo;
        g_psLockFileList = psInfo;
    }
    return psInfo;
}

void QOXUnlockFile(void *hLock)
{
    QOXLockFileInfo *psInfo = static_cast<QOXLockFileInfo *>(hLock);
    if (psInfo == nullptr)
        return;
    {
        std::lock_guard<std::mutex> oGuard(g_oLockFileListMutex);
        if (psInfo->psPrev != nullptr)
            psInfo->psPrev->psNext = psInfo->psNext;
        else
            g_psLockFileList = psInfo->psNext;
        if (psInfo->psNext != nullptr)
            psInfo->psNext->psPrev = psInfo->psPrev;
    }
    // Removed before it is closed, so that the name is never seen free
    // while this handle still refers to it.
    unlink(psInfo->pszLockFilename);
    close(psInfo->fd);
    VUQFree(psInfo->pszLockFilename);
    VUQFree(psInfo);
}

/* ======================================================================== */
/*      Sleeping, identities, atomics, processor features                   */
/* ======================================================================== */

void QOXSleep(double dfWaitInSeconds)
{
    if (!(dfWaitInSeconds > 0))
        return;
    const double dfMillis = dfWaitInSeconds * 1000;
    const long long nMillis =
        dfMillis > 9.0e15 ? 9000000000000000LL : static_cast<long long>(dfMillis);
    struct timespec sDelay;
    sDelay.tv_sec = static_cast<time_t>(nMillis / 1000);
    sDelay.tv_nsec = static_cast<long>((nMillis % 1000) * 1000000);
    while (nanosleep(&sDelay, &sDelay) != 0 && errno == EINTR)
    {
    }
}

int QOXGetNumCPUs(void)
{
    const long nCPUs = sysconf(_SC_NPROCESSORS_ONLN);
    return nCPUs < 1 ? 1 : static_cast<int>(nCPUs);
}

int64_t QOXGetPID(void)
{
    return static_cast<int64_t>(syscall(SYS_gettid));
}

int QOXGetCurrentProcessID(void)
{
    return static_cast<int>(getpid());
}

const char *QOXGetThreadingModel(void)
{
    return "pthread";
}

int QOXAtomicAdd(volatile int *ptr, int increment)
{
    return __atomic_add_fetch(ptr, increment, __ATOMIC_SEQ_CST);
}

int QOXAtomicCompareSwap(volatile int *ptr, int oldval, int newval)
{
    return __atomic_compare_exchange_n(ptr, &oldval, newval, false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)
               ? 1
               : 0;
}

int QOXCPUSupportsAVX(void)
{
#ifdef QOX_HAVE_CPUID
    unsigned int nEAX = 0, nEBX = 0, nECX = 0, nEDX = 0;
    if (!__get_cpuid(1, &nEAX, &nEBX, &nECX, &nEDX))
        return FALSE;
    const unsigned int nOSXSAVE = 1U << 27;
    const unsigned int nAVX = 1U << 28;
    if ((nECX & (nOSXSAVE | nAVX)) != (nOSXSAVE | nAVX))
        return FALSE;
    unsigned int nXCR0Lo, nXCR0Hi;
    __asm__ volatile("xgetbv" : "=a"(nXCR0Lo), "=d"(nXCR0Hi) : "c"(0));
    QOX_UNUSED(nXCR0Hi);
    return (nXCR0Lo & 6) == 6 ? TRUE : FALSE;
#else
    return FALSE;
#endif
}

int QOXCPUSupportsSSSE3(void)
{
#ifdef QOX_HAVE_CPUID
    unsigned int nEAX = 0, nEBX = 0, nECX = 0, nEDX = 0;
    if (!__get_cpuid(1, &nEAX, &nEBX, &nECX, &nEDX))
        return FALSE;
    return (nECX & (1U << 9)) != 0 ? TRUE : FALSE;
#else
    return FALSE;
#endif
}
