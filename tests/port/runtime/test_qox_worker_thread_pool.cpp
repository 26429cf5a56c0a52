// The worker-thread pool and its job queues.
#include <gtest/gtest.h>

#include "qox_worker_thread_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// Jobs that block until the test hands out tokens, one per job to release.
class Tokens
{
  public:
    void Release(int n = 1)
    {
        std::lock_guard<std::mutex> oGuard(m_mutex);
        m_nTokens += n;
        m_cv.notify_all();
    }
    void Take()
    {
        std::unique_lock<std::mutex> oLock(m_mutex);
        m_cv.wait(oLock, [this] { return m_nTokens > 0; });
        --m_nTokens;
    }

  private:
    std::mutex m_mutex{};
    std::condition_variable m_cv{};
    int m_nTokens = 0;
};

// Shared state of the blocking jobs of one test.
struct Blocking
{
    Tokens oTokens{};
    std::atomic<int> nStarted{0};
    std::atomic<int> nFinished{0};

    static void Job(void *pData)
    {
        Blocking *ps = static_cast<Blocking *>(pData);
        ++ps->nStarted;
        ps->oTokens.Take();
        ++ps->nFinished;
    }

    void WaitStarted(int n) const
    {
        while (nStarted.load() < n)
            std::this_thread::yield();
    }
};

void CountJob(void *pData)
{
    ++*static_cast<std::atomic<int> *>(pData);
}

// Runs f on another thread; the future tells whether it has returned.
template <class F> std::future<void> Async(F f)
{
    return std::async(std::launch::async, f);
}

bool Returned(const std::future<void> &oFuture,
              std::chrono::milliseconds oDelay = 0ms)
{
    return oFuture.wait_for(oDelay) == std::future_status::ready;
}

/* ---------------------------------------------------------------------- */
/*      Setup                                                             */
/* ---------------------------------------------------------------------- */

struct InitRecord
{
    std::mutex oMutex{};
    std::multiset<std::intptr_t> anArgs{};
    std::set<std::thread::id> aoThreads{};
};
InitRecord *g_psInitRecord = nullptr;

void RecordInit(void *pArg)
{
    std::lock_guard<std::mutex> oGuard(g_psInitRecord->oMutex);
    g_psInitRecord->anArgs.insert(reinterpret_cast<std::intptr_t>(pArg));
    g_psInitRecord->aoThreads.insert(std::this_thread::get_id());
}

TEST(QOXWorkerThreadPool, SetupRunsInitOncePerWorkerAndGrows)
{
    InitRecord oRecord;
    g_psInitRecord = &oRecord;
    void *apArgs[6];
    for (int i = 0; i < 6; ++i)
        apArgs[i] = reinterpret_cast<void *>(static_cast<std::intptr_t>(100 + i));
    {
        QOXWorkerThreadPool oPool;
        EXPECT_EQ(oPool.GetThreadCount(), 0);
        ASSERT_TRUE(oPool.Setup(4, RecordInit, apArgs));
        EXPECT_EQ(oPool.GetThreadCount(), 4);
        {
            // Setup returned once every init function ran.
            std::lock_guard<std::mutex> oGuard(oRecord.oMutex);
            EXPECT_EQ(oRecord.anArgs,
                      (std::multiset<std::intptr_t>{100, 101, 102, 103}));
            EXPECT_EQ(oRecord.aoThreads.size(), 4u);
        }
        ASSERT_TRUE(oPool.Setup(6, RecordInit, apArgs));
        EXPECT_EQ(oPool.GetThreadCount(), 6);
        {
            std::lock_guard<std::mutex> oGuard(oRecord.oMutex);
            EXPECT_EQ(oRecord.anArgs, (std::multiset<std::intptr_t>{
                                          100, 101, 102, 103, 104, 105}));
        }
        // A smaller count keeps what is there.
        EXPECT_TRUE(oPool.Setup(2, nullptr, nullptr));
        EXPECT_EQ(oPool.GetThreadCount(), 6);
    }
    g_psInitRecord = nullptr;
}

TEST(QOXWorkerThreadPool, SetupWithoutWaitingThenRun)
{
    std::atomic<int> nCount{0};
    {
        QOXWorkerThreadPool oPool;
        ASSERT_TRUE(oPool.Setup(3, nullptr, nullptr, false));
        EXPECT_EQ(oPool.GetThreadCount(), 3);
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(oPool.SubmitJob(CountJob, &nCount));
        oPool.WaitCompletion();
        EXPECT_EQ(nCount.load(), 50);
    }
}

/* ---------------------------------------------------------------------- */
/*      Every job runs once                                               */
/* ---------------------------------------------------------------------- */

struct Slot
{
    std::atomic<int> *panRuns;
    int i;
};

void RunSlot(void *pData)
{
    const Slot *ps = static_cast<const Slot *>(pData);
    ++ps->panRuns[ps->i];
}

TEST(QOXWorkerThreadPool, HundredThousandTinyJobsRunOnce)
{
    constexpr int N = 100000;
    std::vector<std::atomic<int>> anRuns(2 * N);
    std::vector<Slot> asSlots(2 * N);
    for (int i = 0; i < 2 * N; ++i)
        asSlots[i] = Slot{anRuns.data(), i};

    QOXWorkerThreadPool oPool;
    ASSERT_TRUE(oPool.Setup(8, nullptr, nullptr));

    // One at a time...
    for (int i = 0; i < N; ++i)
        ASSERT_TRUE(oPool.SubmitJob(RunSlot, &asSlots[i]));
    // ...and as one batch.
    std::vector<void *> apBatch;
    for (int i = N; i < 2 * N; ++i)
        apBatch.push_back(&asSlots[i]);
    ASSERT_TRUE(oPool.SubmitJobs(RunSlot, apBatch));

    oPool.WaitCompletion(0);
    int nWrong = 0;
    for (const auto &n : anRuns)
        nWrong += n.load() != 1 ? 1 : 0;
    EXPECT_EQ(nWrong, 0);
}

TEST(QOXWorkerThreadPool, ConcurrentSubmittersAndJobsThatSubmit)
{
    struct Ctx
    {
        QOXWorkerThreadPool *poPool;
        std::atomic<int> nLeaves{0};
    };
    static auto Leaf = [](void *p) { ++static_cast<Ctx *>(p)->nLeaves; };
    static auto Parent = [](void *p)
    {
        Ctx *ps = static_cast<Ctx *>(p);
        ps->poPool->SubmitJob(+Leaf, ps);
        ps->poPool->SubmitJob(+Leaf, ps);
    };

    QOXWorkerThreadPool oPool;
    ASSERT_TRUE(oPool.Setup(4, nullptr, nullptr));
    Ctx sCtx;
    sCtx.poPool = &oPool;
    constexpr int nSubmitters = 6;
    constexpr int nPerSubmitter = 5000;
    std::vector<std::thread> aoThreads;
    for (int t = 0; t < nSubmitters; ++t)
        aoThreads.emplace_back(
            [&]
            {
                for (int i = 0; i < nPerSubmitter; ++i)
                    oPool.SubmitJob(+Parent, &sCtx);
            });
    for (auto &oThread : aoThreads)
        oThread.join();
    // A parent's children are pending before the parent finishes.
    oPool.WaitCompletion(0);
    EXPECT_EQ(sCtx.nLeaves.load(), 2 * nSubmitters * nPerSubmitter);
}

TEST(QOXWorkerThreadPool, NullJobFunctionIsSkipped)
{
    QOXWorkerThreadPool oPool;
    ASSERT_TRUE(oPool.Setup(2, nullptr, nullptr));
    EXPECT_TRUE(oPool.SubmitJob(nullptr, nullptr));
    EXPECT_TRUE(oPool.SubmitJobs(nullptr, {nullptr, nullptr}));
    oPool.WaitCompletion(0);
}

/* ---------------------------------------------------------------------- */
/*      Waiting                                                           */
/* ---------------------------------------------------------------------- */

TEST(QOXWorkerThreadPool, WaitCompletionBounds)
{
    QOXWorkerThreadPool oPool;
    ASSERT_TRUE(oPool.Setup(4, nullptr, nullptr));
    oPool.WaitCompletion();  // nothing pending: at once
    oPool.WaitCompletion(-1);
    oPool.WaitEvent();

    Blocking sJobs;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(oPool.SubmitJob(Blocking::Job, &sJobs));
    sJobs.WaitStarted(4);

    auto oAtMostTwo = Async([&] { oPool.WaitCompletion(2); });
    sJobs.oTokens.Release(1);  // three left
    EXPECT_FALSE(Returned(oAtMostTwo, 100ms));
    sJobs.oTokens.Release(1);  // two left
    oAtMostTwo.get();
    EXPECT_EQ(sJobs.nFinished.load(), 2);

    // A negative bound waits for every job.
    auto oAll = Async([&] { oPool.WaitCompletion(-3); });
    sJobs.oTokens.Release(1);
    EXPECT_FALSE(Returned(oAll, 100ms));
    sJobs.oTokens.Release(1);
    oAll.get();
    EXPECT_EQ(sJobs.nFinished.load(), 4);
}

TEST(QOXWorkerThreadPool, WaitEventReturnsAfterFirstFinishedJob)
{
    QOXWorkerThreadPool oPool;
    ASSERT_TRUE(oPool.Setup(2, nullptr, nullptr));
    Blocking sJobs;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(oPool.SubmitJob(Blocking::Job, &sJobs));
    sJobs.WaitStarted(2);

    auto oEvent = Async([&] { oPool.WaitEvent(); });
    EXPECT_FALSE(Returned(oEvent, 100ms));
    sJobs.oTokens.Release(1);
    oEvent.get();
    EXPECT_GE(sJobs.nFinished.load(), 1);
    EXPECT_LT(sJobs.nFinished.load(), 10);

    sJobs.oTokens.Release(9);
    oPool.WaitCompletion();
    EXPECT_EQ(sJobs.nFinished.load(), 10);
}

/* ---------------------------------------------------------------------- */
/*      Order, batches and shutdown                                       */
/* ---------------------------------------------------------------------- */

struct OrderLog
{
    std::mutex oMutex{};
    std::vector<int> anOrder{};
};
OrderLog *g_psOrder = nullptr;

void LogJob(void *pData)
{
    std::lock_guard<std::mutex> oGuard(g_psOrder->oMutex);
    g_psOrder->anOrder.push_back(
        static_cast<int>(reinterpret_cast<std::intptr_t>(pData)));
}

void *Tag(int n)
{
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(n));
}

TEST(QOXWorkerThreadPool, LastSubmittedStartsFirst)
{
    OrderLog oLog;
    g_psOrder = &oLog;
    QOXWorkerThreadPool oPool;
    ASSERT_TRUE(oPool.Setup(1, nullptr, nullptr));

    Blocking sBusy;
    ASSERT_TRUE(oPool.SubmitJob(Blocking::Job, &sBusy));
    sBusy.WaitStarted(1);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(oPool.SubmitJob(LogJob, Tag(i)));
    sBusy.oTokens.Release(1);
    oPool.WaitCompletion();
    EXPECT_EQ(oLog.anOrder, (std::vector<int>{3, 2, 1}));

    // A batch is queued in vector order, so its last argument starts first.
    oLog.anOrder.clear();
    ASSERT_TRUE(oPool.SubmitJob(Blocking::Job, &sBusy));
    sBusy.WaitStarted(2);
    ASSERT_TRUE(oPool.SubmitJobs(LogJob, {Tag(1), Tag(2), Tag(3)}));
    sBusy.oTokens.Release(1);
    oPool.WaitCompletion();
    EXPECT_EQ(oLog.anOrder, (std::vector<int>{3, 2, 1}));

    // An empty batch queues nothing.
    EXPECT_TRUE(oPool.SubmitJobs(LogJob, {}));
    oPool.WaitEvent();  // returns at once: nothing pending
    g_psOrder = nullptr;
}

TEST(QOXWorkerThreadPool, DestructionRunsQueuedJobs)
{
    std::atomic<int> nCount{0};
    Blocking sBusy;
    {
        QOXWorkerThreadPool oPool;
        ASSERT_TRUE(oPool.Setup(2, nullptr, nullptr));
        ASSERT_TRUE(oPool.SubmitJob(Blocking::Job, &sBusy));
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(oPool.SubmitJob(CountJob, &nCount));
        sBusy.oTokens.Release(1);
    }
    EXPECT_EQ(nCount.load(), 200);
    EXPECT_EQ(sBusy.nFinished.load(), 1);
}

TEST(QOXWorkerThreadPool, PoolWithoutWorkersCanBeDestroyed)
{
    std::atomic<int> nCount{0};
    {
        QOXWorkerThreadPool oPool;
        EXPECT_TRUE(oPool.SubmitJob(CountJob, &nCount));
        EXPECT_TRUE(oPool.SubmitJobs(CountJob, {&nCount, &nCount}));
    }
    // Nothing could run them; destruction neither hangs nor leaks.
    EXPECT_EQ(nCount.load(), 0);
}

/* ---------------------------------------------------------------------- */
/*      Job queues                                                        */
/* ---------------------------------------------------------------------- */

TEST(QOXJobQueue, EachQueueWaitsForItsOwnJobs)
{
    QOXWorkerThreadPool oPool;
    ASSERT_TRUE(oPool.Setup(4, nullptr, nullptr));
    auto poSlow = oPool.CreateJobQueue();
    auto poFast = oPool.CreateJobQueue();
    ASSERT_TRUE(poSlow && poFast);
    EXPECT_EQ(poSlow->GetPool(), &oPool);

    Blocking sSlow;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(poSlow->SubmitJob(Blocking::Job, &sSlow));
    std::atomic<int> nFast{0};
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(poFast->SubmitJob(CountJob, &nFast));

    poFast->WaitCompletion();  // the slow queue's jobs are still blocked
    EXPECT_EQ(nFast.load(), 100);
    EXPECT_EQ(sSlow.nFinished.load(), 0);

    auto oAtMostOne = Async([&] { poSlow->WaitCompletion(1); });
    EXPECT_FALSE(Returned(oAtMostOne, 100ms));
    sSlow.oTokens.Release(1);
    oAtMostOne.get();
    EXPECT_EQ(sSlow.nFinished.load(), 1);

    sSlow.oTokens.Release(1);
    poSlow.reset();  // the destructor waits for the queue's last job
    EXPECT_EQ(sSlow.nFinished.load(), 2);
}

TEST(QOXJobQueue, ConcurrentClientsOnOneSharedPool)
{
    QOXWorkerThreadPool oPool;
    ASSERT_TRUE(oPool.Setup(4, nullptr, nullptr));
    constexpr int nClients = 4;
    constexpr int nJobs = 3000;
    std::vector<std::atomic<int>> anCounts(nClients);
    std::vector<std::thread> aoClients;
    for (int c = 0; c < nClients; ++c)
        aoClients.emplace_back(
            [&, c]
            {
                auto poQueue = oPool.CreateJobQueue();
                for (int round = 0; round < 3; ++round)
                {
                    for (int i = 0; i < nJobs; ++i)
                        poQueue->SubmitJob(CountJob, &anCounts[c]);
                    poQueue->WaitCompletion();
                    EXPECT_EQ(anCounts[c].load(), (round + 1) * nJobs);
                }
            });
    for (auto &oThread : aoClients)
        oThread.join();
}

}  // namespace
