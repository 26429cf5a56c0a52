/*
 * qox_worker_thread_pool.h: a fixed set of worker threads running submitted
 * jobs, and job queues that let one client of a shared pool wait for its own
 * jobs only.
 */
#ifndef QOX_WORKER_THREAD_POOL_H_INCLUDED
#define QOX_WORKER_THREAD_POOL_H_INCLUDED

#include "qox_port.h"
#include "qox_list.h"
#include "qox_multiproc.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class QOXWorkerThreadPool;

/** A job: the function and its argument. Made at submission, freed by the
 * worker once the function returned. */
struct QOXWorkerThreadJob
{
    QOXThreadFunc pfnFunc;
    void *pData;
};

/** One worker, owned by its pool. */
struct QOXWorkerThread
{
    QOXThreadFunc pfnInitFunc = nullptr;
    void *pInitData = nullptr;
    QOXWorkerThreadPool *poTP = nullptr;
    QOXJoinableThread *hThread = nullptr;
    bool bMarkedAsWaiting = false;

    // The worker sleeps on its own condition while idle.
    std::mutex m_mutex{};
    std::condition_variable m_cv{};
};

/** State of a pool. */
typedef enum
{
    QOXWTS_OK = 0,
    QOXWTS_STOP = 1,
    QOXWTS_ERROR = 2
} QOXWorkerThreadState;

class QOXJobQueue;

/** Runs jobs on worker threads started by Setup. Setup, GetThreadCount and
 * the destructor belong to the owning thread; jobs may be submitted from
 * any thread, job functions included. One thread at a time waits on a pool
 * (WaitCompletion, WaitEvent, Setup); clients sharing a pool wait through
 * their own job queues. */
class QOX_DLL QOXWorkerThreadPool
{
  public:
    QOXWorkerThreadPool();
    /** Waits until every job has finished, then stops and joins the
     * workers. */
    ~QOXWorkerThreadPool();

    QOXWorkerThreadPool(const QOXWorkerThreadPool &) = delete;
    QOXWorkerThreadPool &operator=(const QOXWorkerThreadPool &) = delete;

    /** Adds workers until the pool has nThreads of them. Worker i (counted
     * over the whole pool) first runs pfnInitFunc(pasInitData[i]) (null
     * argument without an array). With bWaitallStarted the call returns once
     * every worker has run its init function and gone idle. True when every
     * worker started and no worker failed. */
    bool Setup(int nThreads, QOXThreadFunc pfnInitFunc, void **pasInitData,
               bool bWaitallStarted);
    /** Setup waiting until every worker has started. */
    bool Setup(int nThreads, QOXThreadFunc pfnInitFunc, void **pasInitData);

    /** Queues pfnFunc(pData). False, with nothing queued, when memory runs
     * out. */
    bool SubmitJob(QOXThreadFunc pfnFunc, void *pData);
    /** Queues pfnFunc(p) for each p of apData (the last one starts first).
     * False, with nothing queued, when memory runs out. */
    bool SubmitJobs(QOXThreadFunc pfnFunc, const std::vector<void *> &apData);

    /** Returns once at most nMaxRemainingJobs jobs (negative: 0) are queued
     * or running. */
    void WaitCompletion(int nMaxRemainingJobs = 0);
    /** Returns once at least one job has finished since the call, or at
     * once when no job is pending. */
    void WaitEvent();

    /** A new job queue on this pool; the caller owns it and destroys it
     * before the pool. */
    std::unique_ptr<QOXJobQueue> CreateJobQueue();

    int GetThreadCount() const
    {
        return static_cast<int>(m_aoWorkers.size());
    }

  private:
    std::vector<std::unique_ptr<QOXWorkerThread>> m_aoWorkers{};
    std::mutex m_mutex{};
    std::condition_variable m_cv{};
    QOXWorkerThreadState m_eState = QOXWTS_OK;
    QOXList *m_psJobQueue = nullptr;  // last submitted first
    int m_nPendingJobs = 0;           // queued or running
    QOXList *m_psWaitingWorkers = nullptr;  // last idle first
    int m_nWaitingWorkers = 0;
    // Number of queued jobs, readable without the mutex: an idle worker
    // watches it for a moment before it goes to sleep.
    std::atomic<int> m_nQueuedJobs{0};

    static void WorkerThreadFunction(void *pData);
    QOXWorkerThreadJob *GetNextJob(QOXWorkerThread *psWorker);
    void WakeOneWaitingWorker(std::unique_lock<std::mutex> &oPoolLock);
    void FinishJob();
};

/** The jobs of one client on a shared pool, so that the client can wait for
 * its own jobs only. Destroy it before its pool. */
class QOX_DLL QOXJobQueue
{
  public:
    explicit QOXJobQueue(QOXWorkerThreadPool *poPool);
    /** Waits until every job of the queue has finished. */
    ~QOXJobQueue();

    QOXJobQueue(const QOXJobQueue &) = delete;
    QOXJobQueue &operator=(const QOXJobQueue &) = delete;

    /** Queues pfnFunc(pData) on the pool; false when the pool refused. */
    bool SubmitJob(QOXThreadFunc pfnFunc, void *pData);
    /** Returns once at most nMaxRemainingJobs jobs of this queue are queued
     * or running. */
    void WaitCompletion(int nMaxRemainingJobs = 0);

    QOXWorkerThreadPool *GetPool()
    {
        return m_poPool;
    }

  private:
    QOXWorkerThreadPool *m_poPool = nullptr;
    std::mutex m_mutex{};
    std::condition_variable m_cv{};
    int m_nPendingJobs = 0;

    static void JobQueueFunction(void *pData);
};

#endif /* QOX_WORKER_THREAD_POOL_H_INCLUDED */
