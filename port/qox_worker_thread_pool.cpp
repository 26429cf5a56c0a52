/*
 * qox_worker_thread_pool.cpp: the worker-thread pool and job queues.
 *
 * Idle workers sleep on their own condition and are listed, last idle first,
 * on the pool's waiting list; a submitter unlinks one under the pool mutex
 * and wakes it while holding the worker's mutex. A worker takes its own
 * mutex before it lets the pool mutex go, so a wake-up sent right after it
 * listed itself is never lost. Lock order: pool mutex, then a worker's
 * mutex; a queue's mutex is never held while the pool mutex is taken.
 *
 * Before listing itself, a worker that ran out of jobs watches the queued
 * count for a few microseconds: under a stream of small jobs this saves a
 * sleep and a wake-up (two system calls and two context switches) per job.
 */
#include "qox_worker_thread_pool.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <new>

namespace
{

// Job record of a job queue: the client's function runs inside the queue's
// own job function.
struct QOXJobQueueJob
{
    QOXJobQueue *poQueue;
    QOXThreadFunc pfnFunc;
    void *pData;
};

// A list node holding pData, or null (reported with this file's name).
QOXList *QOXWTPNewNode(void *pData, QOXList *psNext)
{
    QOXList *psNode =
        static_cast<QOXList *>(VUQ_MALLOC_VERBOSE(sizeof(QOXList)));
    if (psNode != nullptr)
    {
        psNode->pItemData = pData;
        psNode->psNextNode = psNext;
    }
    return psNode;
}

// A job with its list node, or null (nothing left allocated).
QOXList *QOXWTPNewJobNode(QOXThreadFunc pfnFunc, void *pData, QOXList *psNext)
{
    QOXWorkerThreadJob *psJob = static_cast<QOXWorkerThreadJob *>(
        VUQ_MALLOC_VERBOSE(sizeof(QOXWorkerThreadJob)));
    if (psJob == nullptr)
        return nullptr;
    psJob->pfnFunc = pfnFunc;
    psJob->pData = pData;
    QOXList *psNode = QOXWTPNewNode(psJob, psNext);
    if (psNode == nullptr)
        VUQFree(psJob);
    return psNode;
}

// A few tens of microseconds on current processors.
constexpr int SPIN_ITERATIONS = 2000;

inline void QOXWTPCpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

}  // namespace

/* ======================================================================== */
/*      QOXWorkerThreadPool                                                 */
/* ======================================================================== */

QOXWorkerThreadPool::QOXWorkerThreadPool() = default;

QOXWorkerThreadPool::~QOXWorkerThreadPool()
{
    // Without any worker, queued jobs would never finish: do not wait for
    // them.
    if (!m_aoWorkers.empty())
        WaitCompletion(0);

    {
        std::lock_guard<std::mutex> oGuard(m_mutex);
        m_eState = QOXWTS_STOP;
    }

    for (auto &poWorker : m_aoWorkers)
    {
        {
            std::lock_guard<std::mutex> oGuard(poWorker->m_mutex);
            poWorker->m_cv.notify_one();
        }
        QOXJoinThread(poWorker->hThread);
    }

    QOXListDestroy(m_psWaitingWorkers);
    m_psWaitingWorkers = nullptr;
    m_nWaitingWorkers = 0;

    while (m_psJobQueue != nullptr)
    {
        QOXList *psNext = m_psJobQueue->psNextNode;
        VUQFree(m_psJobQueue->pItemData);
        VUQFree(m_psJobQueue);
        m_psJobQueue = psNext;
    }
}

bool QOXWorkerThreadPool::Setup(int nThreads, QOXThreadFunc pfnInitFunc,
                                void **pasInitData)
{
    return Setup(nThreads, pfnInitFunc, pasInitData, true);
}

bool QOXWorkerThreadPool::Setup(int nThreads, QOXThreadFunc pfnInitFunc,
                                void **pasInitData, bool bWaitallStarted)
{
    bool bRet = true;
    try
    {
        if (nThreads > static_cast<int>(m_aoWorkers.size()))
            m_aoWorkers.reserve(static_cast<size_t>(nThreads));
        for (int i = static_cast<int>(m_aoWorkers.size()); i < nThreads; ++i)
        {
            auto poWorker = std::make_unique<QOXWorkerThread>();
            poWorker->pfnInitFunc = pfnInitFunc;
            poWorker->pInitData =
                pasInitData != nullptr ? pasInitData[i] : nullptr;
            poWorker->poTP = this;
            poWorker->hThread =
                QOXCreateJoinableThread(WorkerThreadFunction, poWorker.get());
            if (poWorker->hThread == nullptr)
            {
                bRet = false;
                break;
            }
            // Cannot throw: the room was reserved above.
            m_aoWorkers.push_back(std::move(poWorker));
        }
    }
    catch (const std::bad_alloc &)
    {
        bRet = false;
    }

    std::unique_lock<std::mutex> oLock(m_mutex);
    if (bWaitallStarted)
    {
        // Waits for the workers that did start only.
        const int nStarted = static_cast<int>(m_aoWorkers.size());
        while (m_nWaitingWorkers < nStarted && m_eState != QOXWTS_ERROR)
            m_cv.wait(oLock);
    }
    return bRet && m_eState != QOXWTS_ERROR;
}

// Unlinks the worker that went idle last and wakes it. Called with the pool
// mutex held and a worker waiting; returns with the pool mutex released.
void QOXWorkerThreadPool::WakeOneWaitingWorker(
    std::unique_lock<std::mutex> &oPoolLock)
{
    QOXList *psNode = m_psWaitingWorkers;
    QOXWorkerThread *psWorker = static_cast<QOXWorkerThread *>(psNode->pItemData);
    m_psWaitingWorkers = psNode->psNextNode;
    psWorker->bMarkedAsWaiting = false;
    --m_nWaitingWorkers;
    VUQFree(psNode);

    std::lock_guard<std::mutex> oWorkerGuard(psWorker->m_mutex);
    oPoolLock.unlock();
    psWorker->m_cv.notify_one();
}

bool QOXWorkerThreadPool::SubmitJob(QOXThreadFunc pfnFunc, void *pData)
{
    QOXList *psNode = QOXWTPNewJobNode(pfnFunc, pData, nullptr);
    if (psNode == nullptr)
        return false;

    std::unique_lock<std::mutex> oLock(m_mutex);
    psNode->psNextNode = m_psJobQueue;
    m_psJobQueue = psNode;
    ++m_nPendingJobs;
    m_nQueuedJobs.fetch_add(1, std::memory_order_relaxed);
    if (m_psWaitingWorkers != nullptr)
        WakeOneWaitingWorker(oLock);
    return true;
}

bool QOXWorkerThreadPool::SubmitJobs(QOXThreadFunc pfnFunc,
                                     const std::vector<void *> &apData)
{
    std::unique_lock<std::mutex> oLock(m_mutex);

    size_t nAdded = 0;
    for (void *pData : apData)
    {
        QOXList *psNode = QOXWTPNewJobNode(pfnFunc, pData, m_psJobQueue);
        if (psNode == nullptr)
        {
            // Take back what this call queued: it is still at the head, as
            // the mutex was held throughout.
            for (size_t i = 0; i < nAdded; ++i)
            {
                QOXList *psGone = m_psJobQueue;
                m_psJobQueue = psGone->psNextNode;
                VUQFree(psGone->pItemData);
                VUQFree(psGone);
            }
            m_nPendingJobs -= static_cast<int>(nAdded);
            return false;
        }
        m_psJobQueue = psNode;
        ++m_nPendingJobs;
        ++nAdded;
    }
    m_nQueuedJobs.fetch_add(static_cast<int>(nAdded), std::memory_order_relaxed);

    for (size_t nWoken = 0; nWoken < apData.size() &&
                            m_psWaitingWorkers != nullptr &&
                            m_psJobQueue != nullptr;
         ++nWoken)
    {
        WakeOneWaitingWorker(oLock);
        oLock.lock();
    }
    return true;
}

void QOXWorkerThreadPool::WaitCompletion(int nMaxRemainingJobs)
{
    if (nMaxRemainingJobs < 0)
        nMaxRemainingJobs = 0;
    std::unique_lock<std::mutex> oLock(m_mutex);
    while (m_nPendingJobs > nMaxRemainingJobs)
        m_cv.wait(oLock);
}

void QOXWorkerThreadPool::WaitEvent()
{
    std::unique_lock<std::mutex> oLock(m_mutex);
    while (true)
    {
        const int nPendingBefore = m_nPendingJobs;
        if (nPendingBefore == 0)
            return;
        m_cv.wait(oLock);
        if (m_nPendingJobs < nPendingBefore)
            return;
    }
}

std::unique_ptr<QOXJobQueue> QOXWorkerThreadPool::CreateJobQueue()
{
    return std::unique_ptr<QOXJobQueue>(new (std::nothrow) QOXJobQueue(this));
}

// Next job for the worker, sleeping while there is none; null when the pool
// stops or the worker cannot list itself as idle.
QOXWorkerThreadJob *QOXWorkerThreadPool::GetNextJob(QOXWorkerThread *psWorker)
{
    bool bSpun = false;
    std::unique_lock<std::mutex> oLock(m_mutex);
    while (true)
    {
        if (m_eState == QOXWTS_STOP)
            return nullptr;

        if (m_psJobQueue != nullptr)
        {
            QOXList *psHead = m_psJobQueue;
            m_psJobQueue = psHead->psNextNode;
            m_nQueuedJobs.fetch_sub(1, std::memory_order_relaxed);
            QOXWorkerThreadJob *psJob =
                static_cast<QOXWorkerThreadJob *>(psHead->pItemData);
            VUQFree(psHead);
            return psJob;
        }

        // Jobs often come in streams: watch for the next one for a moment
        // before paying for a sleep and a wake-up.
        // Idle workers only try the mutex while watching, so that they do
        // not all fall asleep on it when one job comes.
        if (!psWorker->bMarkedAsWaiting && !bSpun)
        {
            bSpun = true;
            oLock.unlock();
            bool bLocked = false;
            for (int i = 0; i < SPIN_ITERATIONS && !bLocked; ++i)
            {
                QOXWTPCpuRelax();
                if (m_nQueuedJobs.load(std::memory_order_relaxed) > 0)
                    bLocked = oLock.try_lock();
            }
            if (!bLocked)
                oLock.lock();
            continue;
        }

        // Woken without a job after a submitter unlinked it: list again.
        if (!psWorker->bMarkedAsWaiting)
        {
            QOXList *psNode = QOXWTPNewNode(psWorker, m_psWaitingWorkers);
            if (psNode == nullptr)
            {
                m_eState = QOXWTS_ERROR;
                m_cv.notify_one();
                return nullptr;
            }
            psWorker->bMarkedAsWaiting = true;
            ++m_nWaitingWorkers;
            m_psWaitingWorkers = psNode;
        }

        // Setup waits for this.
        m_cv.notify_one();

        std::unique_lock<std::mutex> oWorkerLock(psWorker->m_mutex);
        oLock.unlock();
        psWorker->m_cv.wait(oWorkerLock);
        oWorkerLock.unlock();
        oLock.lock();
    }
}

void QOXWorkerThreadPool::FinishJob()
{
    std::lock_guard<std::mutex> oGuard(m_mutex);
    --m_nPendingJobs;
    m_cv.notify_one();
}

void QOXWorkerThreadPool::WorkerThreadFunction(void *pData)
{
    QOXWorkerThread *psWorker = static_cast<QOXWorkerThread *>(pData);
    QOXWorkerThreadPool *poTP = psWorker->poTP;

    if (psWorker->pfnInitFunc != nullptr)
        psWorker->pfnInitFunc(psWorker->pInitData);

    while (QOXWorkerThreadJob *psJob = poTP->GetNextJob(psWorker))
    {
        if (psJob->pfnFunc != nullptr)
            psJob->pfnFunc(psJob->pData);
        VUQFree(psJob);
        poTP->FinishJob();
    }
}

/* ======================================================================== */
/*      QOXJobQueue                                                         */
/* ======================================================================== */

QOXJobQueue::QOXJobQueue(QOXWorkerThreadPool *poPool) : m_poPool(poPool)
{
}

QOXJobQueue::~QOXJobQueue()
{
    WaitCompletion(0);
}

void QOXJobQueue::JobQueueFunction(void *pData)
{
    QOXJobQueueJob *psJob = static_cast<QOXJobQueueJob *>(pData);
    if (psJob->pfnFunc != nullptr)
        psJob->pfnFunc(psJob->pData);
    QOXJobQueue *poQueue = psJob->poQueue;
    {
        std::lock_guard<std::mutex> oGuard(poQueue->m_mutex);
        --poQueue->m_nPendingJobs;
        poQueue->m_cv.notify_one();
    }
    // The queue may be gone from here on.
    VUQFree(psJob);
}

bool QOXJobQueue::SubmitJob(QOXThreadFunc pfnFunc, void *pData)
{
    QOXJobQueueJob *psJob = static_cast<QOXJobQueueJob *>(
        VUQ_MALLOC_VERBOSE(sizeof(QOXJobQueueJob)));
    if (psJob == nullptr)
        return false;
    psJob->poQueue = this;
    psJob->pfnFunc = pfnFunc;
    psJob->pData = pData;

    {
        std::lock_guard<std::mutex> oGuard(m_mutex);
        ++m_nPendingJobs;
    }
    if (!m_poPool->SubmitJob(JobQueueFunction, psJob))
    {
        VUQFree(psJob);
        std::lock_guard<std::mutex> oGuard(m_mutex);
        --m_nPendingJobs;
        m_cv.notify_one();
        return false;
    }
    return true;
}

void QOXJobQueue::WaitCompletion(int nMaxRemainingJobs)
{
    if (nMaxRemainingJobs < 0)
        nMaxRemainingJobs = 0;
    std::unique_lock<std::mutex> oLock(m_mutex);
    while (m_nPendingJobs > nMaxRemainingJobs)
        m_cv.wait(oLock);
}
