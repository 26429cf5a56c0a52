/*
 * qox_multiproc.h: recursive mutexes, locks and their scoped holders,
 * per-thread storage slots, threads, condition variables, lock files and
 * the small processor and identity queries.
 */
#ifndef QOX_MULTIPROC_H_INCLUDED
#define QOX_MULTIPROC_H_INCLUDED

#include "qox_port.h"

QOX_C_START

/* ------------------------------------------------------------------------ */
/*      Mutexes                                                             */
/* ------------------------------------------------------------------------ */

/** A recursive mutex. Callers keep a pointer variable (usually a static,
 * null until first use) and pass its address to the create-or-acquire
 * functions or to QOXMutexHolder. */
typedef struct _QOXMutex QOXMutex;

/** A timeout of this many seconds or more waits without limit. */
#define QOX_MUTEX_WAIT_FOREVER 1000.0

/** Returns a new mutex already held by the calling thread (release it once),
 * or null when memory runs out. The caller frees it with QOXDestroyMutex. */
QOXMutex QOX_DLL *QOXCreateMutex(void);
/** As QOXCreateMutex; the options have no effect on this platform. */
QOXMutex QOX_DLL *QOXCreateMutexEx(int nOptions);
/** Takes the mutex: without limit for a timeout of 1000 or more, otherwise
 * by polling every 10 ms until the time is used up. TRUE when taken. */
int QOX_DLL QOXAcquireMutex(QOXMutex *hMutex, double dfWaitInSeconds);
void QOX_DLL QOXReleaseMutex(QOXMutex *hMutex);
void QOX_DLL QOXDestroyMutex(QOXMutex *hMutex);
/** Creates *phMutex (held) when it is null, else takes it. TRUE when the
 * caller now holds it. Two threads racing on one null variable end up with
 * one mutex. */
int QOX_DLL QOXCreateOrAcquireMutex(QOXMutex **phMutex, double dfWaitInSeconds);
int QOX_DLL QOXCreateOrAcquireMutexEx(QOXMutex **phMutex, double dfWaitInSeconds,
                                      int nOptions);
/** Destroys the global creation mutex; the next create-or-acquire makes a
 * new one. Run at library unload. */
void QOX_DLL QOXCleanupMasterMutex(void);

/* ------------------------------------------------------------------------ */
/*      Locks                                                               */
/* ------------------------------------------------------------------------ */

/** Kind of a lock. On this platform every kind is a recursive mutex; the
 * kind is only recorded. */
typedef enum
{
    QLOCK_RECURSIVE_MUTEX = 0,
    QLOCK_ADAPTIVE_MUTEX = 1,
    QLOCK_SPIN = 2
} QOXLockType;

typedef struct _QOXLock QOXLock;

/** Returns a new lock, not held, or null for an unknown kind. The caller
 * frees it with QOXDestroyLock. */
QOXLock QOX_DLL *QOXCreateLock(QOXLockType eType);
/** Creates *ppsLock (held) when it is null, else takes it without limit.
 * TRUE when held. */
int QOX_DLL QOXCreateOrAcquireLock(QOXLock **ppsLock, QOXLockType eType);
int QOX_DLL QOXAcquireLock(QOXLock *psLock);
void QOX_DLL QOXReleaseLock(QOXLock *psLock);
void QOX_DLL QOXDestroyLock(QOXLock *psLock);
/** Contention statistics are not kept on this platform; asking for them
 * says so once. */
void QOX_DLL QOXLockSetDebugPerf(QOXLock *psLock, int bEnableIn);

/* ------------------------------------------------------------------------ */
/*      Per-thread storage slots                                            */
/* ------------------------------------------------------------------------ */

/* The slot table: which slot serves what. Slots 0, 6 and 21 to 31 are
 * unused. */
#define QTLS_RLBUFFERINFO 1             /* text-line reader buffer */
#define QTLS_COND_EVENT 2               /* wake-up event of condition waits */
#define QTLS_CSVTABLEPTR 3              /* loaded CSV tables */
#define QTLS_CSVDEFAULTFILENAME 4       /* CSV file-name lookup result */
#define QTLS_ERRORCONTEXT 5             /* error context */
#define QTLS_PATHBUF 7                  /* path function result buffers */
#define QTLS_ABSTRACTARCHIVE_SPLIT 8    /* archive path-splitting depth */
#define QTLS_VOXAOPEN_ANTIRECURSION 9   /* dataset open anti-recursion */
#define QTLS_QOXSPRINTF 10              /* QOXSPrintf ring */
#define QTLS_RESPONSIBLEPID 11          /* responsible process id */
#define QTLS_VERSIONINFO 12             /* version-information text */
#define QTLS_VERSIONINFO_LICENCE 13     /* licence text */
#define QTLS_CONFIGOPTIONS 14           /* thread-local configuration */
#define QTLS_FINDFILE 15                /* data-file finder state */
#define QTLS_VUQERRORCONTEXT 16         /* file-layer last error */
#define QTLS_ERRORHANDLERUSERDATA 17    /* user data of running handler */
#define QTLS_PROJCONTEXTHOLDER 18       /* projection context holder */
#define QTLS_OVR_ANTIRECURSION 19       /* overview search anti-recursion */
#define QTLS_HTTPFETCHCALLBACK 20       /* HTTP fetch callback stack */
#define QTLS_MAX 32

typedef void (*QOXTLSFreeFunc)(void *pData);

/** The calling thread's value of a slot (null when never set). The slot
 * must lie in 0 to QTLS_MAX - 1. Failing to set up the thread's slots ends
 * the process. */
void QOX_DLL *QOXGetTLS(int nIndex);
/** As QOXGetTLS, but a failure to set up the slots sets *pbMemoryError to
 * 1 and returns null (a null pbMemoryError makes it fatal). */
void QOX_DLL *QOXGetTLSEx(int nIndex, int *pbMemoryError);
/** Stores a value; when bFreeOnExit is true the thread's clean-up frees it
 * with VUQFree. */
void QOX_DLL QOXSetTLS(int nIndex, void *pData, int bFreeOnExit);
/** Stores a value with the function that the thread's clean-up calls on
 * it (null: none). */
void QOX_DLL QOXSetTLSWithFreeFunc(int nIndex, void *pData,
                                   QOXTLSFreeFunc pfnFree);
void QOX_DLL QOXSetTLSWithFreeFuncEx(int nIndex, void *pData,
                                     QOXTLSFreeFunc pfnFree,
                                     int *pbMemoryError);
/** Frees the calling thread's slot values with their free functions and
 * forgets them. Runs by itself when a thread ends. */
void QOX_DLL QOXCleanupTLS(void);
/** Same as QOXCleanupTLS. */
void QOX_DLL QOXReleaseTLS(void);

/* ------------------------------------------------------------------------ */
/*      Threads                                                             */
/* ------------------------------------------------------------------------ */

typedef void (*QOXThreadFunc)(void *);
typedef struct _QOXJoinableThread QOXJoinableThread;

/** Starts a detached thread; returns its identifier, or -1 when it cannot
 * be started. */
int QOX_DLL QOXCreateThread(QOXThreadFunc pfnMain, void *pThreadArg);
/** Starts a joinable thread; returns its handle, or null. Every handle is
 * joined exactly once with QOXJoinThread, which frees it. */
QOXJoinableThread QOX_DLL *QOXCreateJoinableThread(QOXThreadFunc pfnMain,
                                                   void *pThreadArg);
void QOX_DLL QOXJoinThread(QOXJoinableThread *hJoinableThread);

/* ------------------------------------------------------------------------ */
/*      Condition variables                                                 */
/* ------------------------------------------------------------------------ */

typedef struct _QOXCond QOXCond;

typedef enum
{
    QCOND_TIMED_WAIT_COND = 0,     /* woken by a signal or broadcast */
    QCOND_TIMED_WAIT_TIME_OUT = 1, /* the time ran out */
    QCOND_TIMED_WAIT_OTHER = 2     /* any other outcome */
} QOXCondTimedWaitReason;

/** Returns a new condition, or null. The caller frees it with
 * QOXDestroyCond. */
QOXCond QOX_DLL *QOXCreateCond(void);
/** Waits for a signal; hMutex is held once by the caller, released during
 * the wait and held again on return. */
void QOX_DLL QOXCondWait(QOXCond *hCond, QOXMutex *hMutex);
/** As QOXCondWait with a time limit; a negative timeout waits without
 * limit. */
QOXCondTimedWaitReason QOX_DLL QOXCondTimedWait(QOXCond *hCond,
                                                QOXMutex *hMutex,
                                                double dfWaitInSeconds);
/** Wakes the most recent waiter; without a waiter nothing happens and
 * nothing is remembered. */
void QOX_DLL QOXCondSignal(QOXCond *hCond);
void QOX_DLL QOXCondBroadcast(QOXCond *hCond);
void QOX_DLL QOXDestroyCond(QOXCond *hCond);

/* ------------------------------------------------------------------------ */
/*      Lock files, sleeping, identities, atomics, processor features       */
/* ------------------------------------------------------------------------ */

/** Creates pszPath + ".lock" exclusively, retrying every 0.125 s while the
 * wait lasts. Returns the lock handle, or null. The file goes away with
 * QOXUnlockFile, or at process exit. */
void QOX_DLL *QOXLockFile(const char *pszPath, double dfWaitInSeconds);
void QOX_DLL QOXUnlockFile(void *hLock);

void QOX_DLL QOXSleep(double dfWaitInSeconds);
int QOX_DLL QOXGetNumCPUs(void);
/** Identifier of the calling thread (not of the process). */
int64_t QOX_DLL QOXGetPID(void);
int QOX_DLL QOXGetCurrentProcessID(void);
const char QOX_DLL *QOXGetThreadingModel(void);

/** Adds atomically (full barrier) and returns the new value. */
int QOX_DLL QOXAtomicAdd(volatile int *ptr, int increment);
#define QOXAtomicInc(ptr) QOXAtomicAdd((ptr), 1)
#define QOXAtomicDec(ptr) QOXAtomicAdd((ptr), -1)
/** 1 when *ptr held oldval and now holds newval, else 0 (unchanged). */
int QOX_DLL QOXAtomicCompareSwap(volatile int *ptr, int oldval, int newval);

int QOX_DLL QOXCPUSupportsAVX(void);
int QOX_DLL QOXCPUSupportsSSSE3(void);

QOX_C_END

#ifdef __cplusplus

/** Holds a mutex for the life of a scope. A holder that cannot take its
 * mutex says so on the standard error stream and holds nothing. */
class QOX_DLL QOXMutexHolder
{
  public:
    /** Creates *phMutex on first use, then takes it. */
    QOXMutexHolder(QOXMutex **phMutex, double dfWaitInSeconds = 1000.0,
                   const char *pszFile = __FILE__, int nLine = __LINE__,
                   int nOptions = 0);
    /** Takes an existing mutex; a null one holds nothing, silently. */
    QOXMutexHolder(QOXMutex *hMutex, double dfWaitInSeconds = 1000.0,
                   const char *pszFile = __FILE__, int nLine = __LINE__);
    ~QOXMutexHolder();

    QOXMutexHolder(const QOXMutexHolder &) = delete;
    QOXMutexHolder &operator=(const QOXMutexHolder &) = delete;

  private:
    QOXMutex *hMutex = nullptr;
    // Where the holder was taken, for debugging sessions.
    [[maybe_unused]] const char *pszFile = nullptr;
    [[maybe_unused]] int nLine = 0;
};

/** Holds a lock for the life of a scope. */
class QOX_DLL QOXLockHolder
{
  public:
    /** Creates *ppsLock of the given kind on first use, then takes it. */
    QOXLockHolder(QOXLock **ppsLock, QOXLockType eType,
                  const char *pszFile = __FILE__, int nLine = __LINE__);
    /** Takes an existing lock; a null one holds nothing, silently. */
    QOXLockHolder(QOXLock *hSpin, const char *pszFile = __FILE__,
                  int nLine = __LINE__);
    ~QOXLockHolder();

    QOXLockHolder(const QOXLockHolder &) = delete;
    QOXLockHolder &operator=(const QOXLockHolder &) = delete;

  private:
    QOXLock *hLock = nullptr;
    [[maybe_unused]] const char *pszFile = nullptr;
    [[maybe_unused]] int nLine = 0;
};

/* Scoped holders named after the place that takes them. x is either the
 * address of a mutex variable (created on first use) or an existing mutex.
 * Several may stand in one scope. */
#define QOX_HOLDER_CONCAT_(a, b) a##b
#define QOX_HOLDER_NAME_(a, b) QOX_HOLDER_CONCAT_(a, b)
#define QOX_MUTEX_HOLDER(x)                                                   \
    QOXMutexHolder QOX_HOLDER_NAME_(oQOXMutexHolder_, __LINE__)(              \
        (x), 1000.0, __FILE__, __LINE__)
#define QOX_LOCK_HOLDER(pp, eType)                                            \
    QOXLockHolder QOX_HOLDER_NAME_(oQOXLockHolder_, __LINE__)(                \
        (pp), (eType), __FILE__, __LINE__)
#define QOX_LOCK_HOLDER_EXISTING(p)                                           \
    QOXLockHolder QOX_HOLDER_NAME_(oQOXLockHolder_, __LINE__)((p), __FILE__,  \
                                                              __LINE__)

#endif /* __cplusplus */

#if defined(__cplusplus) && defined(VOXA_BUILDING_LIBRARY)
#include <atomic>
/** Inside the library: the mutex in *pahMutex, made (not held) on first
 * use, or null when it cannot be made. For process-wide mutexes on hot
 * paths: once the mutex exists no creation mutex is taken. Whoever
 * destroys it first exchanges the variable for null. */
QOXMutex *QOXGetStaticMutex(std::atomic<QOXMutex *> *pahMutex);
#endif

#endif /* QOX_MULTIPROC_H_INCLUDED */
