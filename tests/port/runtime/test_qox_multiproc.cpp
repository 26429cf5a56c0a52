// Mutexes, locks, holders, per-thread storage, threads, condition
// variables, lock files and atomics.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Whether another thread can take the mutex right now.
bool TakenByAnotherThread(QOXMutex *hMutex)
{
    bool bTaken = false;
    std::thread(
        [&]
        {
            bTaken = QOXAcquireMutex(hMutex, 0) != 0;
            if (bTaken)
                QOXReleaseMutex(hMutex);
        })
        .join();
    return bTaken;
}

/* ---------------------------------------------------------------------- */
/*      Mutexes                                                           */
/* ---------------------------------------------------------------------- */

TEST(QOXMultiprocMutex, NewMutexIsHeldAndRecursive)
{
    QOXMutex *hMutex = QOXCreateMutex();
    ASSERT_NE(hMutex, nullptr);
    EXPECT_FALSE(TakenByAnotherThread(hMutex));
    EXPECT_TRUE(QOXAcquireMutex(hMutex, 0));  // again, same thread
    QOXReleaseMutex(hMutex);
    EXPECT_FALSE(TakenByAnotherThread(hMutex));  // one take left
    QOXReleaseMutex(hMutex);
    EXPECT_TRUE(TakenByAnotherThread(hMutex));
    QOXDestroyMutex(hMutex);

    hMutex = QOXCreateMutexEx(0);
    ASSERT_NE(hMutex, nullptr);
    QOXReleaseMutex(hMutex);
    QOXDestroyMutex(hMutex);
    QOXDestroyMutex(nullptr);
    EXPECT_FALSE(QOXAcquireMutex(nullptr, 0));
}

TEST(QOXMultiprocMutex, TimedAcquirePollsThenGivesUp)
{
    QOXMutex *hMutex = QOXCreateMutex();  // held here
    std::thread(
        [hMutex]
        {
            auto t0 = Clock::now();
            EXPECT_FALSE(QOXAcquireMutex(hMutex, 0));
            EXPECT_LT(SecondsSince(t0), 0.2);  // a single try, no sleep

            t0 = Clock::now();
            EXPECT_FALSE(QOXAcquireMutex(hMutex, 0.05));
            const double dfElapsed = SecondsSince(t0);
            EXPECT_GE(dfElapsed, 0.045);
            EXPECT_LT(dfElapsed, 0.5);
        })
        .join();

    // A timed wait succeeds when the holder lets go in time.
    std::atomic<bool> bGot{false};
    std::thread oWaiter([&] {
        bGot = QOXAcquireMutex(hMutex, 5.0) != 0;
        if (bGot)
            QOXReleaseMutex(hMutex);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    QOXReleaseMutex(hMutex);
    oWaiter.join();
    EXPECT_TRUE(bGot);
    QOXDestroyMutex(hMutex);
}

TEST(QOXMultiprocMutex, RacingCreatorsEndWithOneMutex)
{
    constexpr int nThreads = 8;
    constexpr int nRounds = 200;
    for (int iRound = 0; iRound < 20; ++iRound)
    {
        QOXMutex *hShared = nullptr;
        int nInside = 0;  // guarded by hShared
        int nTotal = 0;
        std::atomic<bool> bOverlap{false};
        std::vector<std::thread> aoThreads;
        for (int i = 0; i < nThreads; ++i)
        {
            aoThreads.emplace_back(
                [&]
                {
                    for (int j = 0; j < nRounds / 20; ++j)
                    {
                        ASSERT_TRUE(QOXCreateOrAcquireMutex(&hShared, 1000.0));
                        if (++nInside != 1)
                            bOverlap = true;
                        ++nTotal;
                        --nInside;
                        QOXReleaseMutex(hShared);
                    }
                });
        }
        for (auto &t : aoThreads)
            t.join();
        EXPECT_FALSE(bOverlap);
        EXPECT_EQ(nTotal, nThreads * (nRounds / 20));
        QOXDestroyMutex(hShared);
    }
}

TEST(QOXMultiprocMutex, CreationMutexComesBackAfterCleanup)
{
    QOXCleanupMasterMutex();
    QOXMutex *hMutex = nullptr;
    EXPECT_TRUE(QOXCreateOrAcquireMutex(&hMutex, 1000.0));
    QOXReleaseMutex(hMutex);
    QOXDestroyMutex(hMutex);
    EXPECT_FALSE(QOXCreateOrAcquireMutex(nullptr, 1000.0));
}

TEST(QOXMultiprocMutex, HoldersReleaseAndReportFailures)
{
    QOXMutex *hMutex = nullptr;
    {
        QOX_MUTEX_HOLDER(&hMutex);
        ASSERT_NE(hMutex, nullptr);
        EXPECT_FALSE(TakenByAnotherThread(hMutex));
    }
    EXPECT_TRUE(TakenByAnotherThread(hMutex));
    {
        QOXMutexHolder oHolder(hMutex, 0.0, __FILE__, __LINE__);
        EXPECT_FALSE(TakenByAnotherThread(hMutex));
    }
    EXPECT_TRUE(TakenByAnotherThread(hMutex));

    testing::internal::CaptureStderr();
    {
        QOXMutexHolder oNullVar(static_cast<QOXMutex **>(nullptr), 1000.0,
                                __FILE__, __LINE__);
        QOXMutexHolder oNullMutex(static_cast<QOXMutex *>(nullptr), 1000.0,
                                  __FILE__, __LINE__);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "QOXMutexHolder: phMutex )) NULL !\n");

    // Held elsewhere, short timeout: says so and holds nothing.
    ASSERT_TRUE(QOXAcquireMutex(hMutex, 1000.0));
    std::thread(
        [&]
        {
            testing::internal::CaptureStderr();
            {
                QOXMutexHolder oExisting(hMutex, 0.0, __FILE__, __LINE__);
                QOXMutexHolder oByVar(&hMutex, 0.0, __FILE__, __LINE__);
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "QOXMutexHolder: Failed to acquire mutex!\n"
                      "QOXMutexHolder: Failed to acquire mutex!\n");
        })
        .join();
    QOXReleaseMutex(hMutex);
    EXPECT_TRUE(TakenByAnotherThread(hMutex));
    QOXDestroyMutex(hMutex);
}

/* ---------------------------------------------------------------------- */
/*      Locks                                                             */
/* ---------------------------------------------------------------------- */

TEST(QOXMultiprocLock, KindsAndHolders)
{
    for (QOXLockType eType : {QLOCK_RECURSIVE_MUTEX, QLOCK_ADAPTIVE_MUTEX, QLOCK_SPIN})
    {
        QOXLock *psLock = QOXCreateLock(eType);
        ASSERT_NE(psLock, nullptr);
        // A new lock is not held: another thread takes it at once.
        std::thread([psLock] {
            EXPECT_TRUE(QOXAcquireLock(psLock));
            QOXReleaseLock(psLock);
        }).join();
        EXPECT_TRUE(QOXAcquireLock(psLock));
        EXPECT_TRUE(QOXAcquireLock(psLock));  // recursive
        QOXReleaseLock(psLock);
        QOXReleaseLock(psLock);
        QOXDestroyLock(psLock);
    }
    EXPECT_EQ(QOXCreateLock(static_cast<QOXLockType>(3)), nullptr);
    EXPECT_EQ(QOXCreateLock(static_cast<QOXLockType>(-1)), nullptr);

    QOXLock *psLazy = nullptr;
    EXPECT_FALSE(QOXCreateOrAcquireLock(&psLazy, static_cast<QOXLockType>(3)));
    EXPECT_EQ(psLazy, nullptr);
    ASSERT_TRUE(QOXCreateOrAcquireLock(&psLazy, QLOCK_SPIN));
    ASSERT_NE(psLazy, nullptr);
    QOXReleaseLock(psLazy);
    {
        QOX_LOCK_HOLDER(&psLazy, QLOCK_SPIN);
        QOX_LOCK_HOLDER_EXISTING(psLazy);  // recursive through holders too
    }
    // Both holders let go: another thread takes it.
    std::thread([psLazy] {
        EXPECT_TRUE(QOXAcquireLock(psLazy));
        QOXReleaseLock(psLazy);
    }).join();
    QOXDestroyLock(psLazy);

    testing::internal::CaptureStderr();
    {
        QOXLock *psNone = nullptr;
        QOXLockHolder oBadKind(&psNone, static_cast<QOXLockType>(3), __FILE__, __LINE__);
        EXPECT_EQ(psNone, nullptr);
        QOXLockHolder oNull(static_cast<QOXLock *>(nullptr), __FILE__, __LINE__);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "QOXLockHolder: Failed to acquire lock!\n");
}

TEST(QOXMultiprocLock, DebugPerfSaysOnceThatItIsUnavailable)
{
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "LOCK");
    QOXLock *psLock = QOXCreateLock(QLOCK_ADAPTIVE_MUTEX);
    QOXLockSetDebugPerf(psLock, FALSE);
    QOXLockSetDebugPerf(psLock, TRUE);
    QOXLockSetDebugPerf(psLock, TRUE);
    QOXDestroyLock(psLock);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
    QOXUninstallErrorHandlerAccumulator();
    // Once per process: only if no earlier test asked.
    ASSERT_LE(aoErrors.size(), 1U);
    if (!aoErrors.empty())
    {
        EXPECT_EQ(aoErrors[0].msg, "LOCK: DEBUG_CONTENTION not available");
    }
}

/* ---------------------------------------------------------------------- */
/*      Per-thread storage                                                */
/* ---------------------------------------------------------------------- */

constexpr int knFreeSlot = 25;  // unused by the runtime
std::atomic<int> g_nFreed{0};

extern "C" void CountingFree(void *p)
{
    ++g_nFreed;
    VUQFree(p);
}

TEST(QOXMultiprocTLS, CleanupFreesWithTheRegisteredFunctions)
{
    int nStatic = 0;
    g_nFreed = 0;
    QOXSetTLSWithFreeFunc(knFreeSlot, VUQMalloc(10), CountingFree);
    QOXSetTLS(knFreeSlot + 1, VUQMalloc(10), TRUE);  // VUQFree: LSan checks
    QOXSetTLS(knFreeSlot + 2, &nStatic, FALSE);       // left alone
    EXPECT_EQ(QOXGetTLS(knFreeSlot + 2), &nStatic);
    QOXCleanupTLS();
    EXPECT_EQ(g_nFreed.load(), 1);
    EXPECT_EQ(QOXGetTLS(knFreeSlot), nullptr);
    EXPECT_EQ(QOXGetTLS(knFreeSlot + 1), nullptr);
    EXPECT_EQ(QOXGetTLS(knFreeSlot + 2), nullptr);
    QOXCleanupTLS();  // nothing left: no effect
    QOXReleaseTLS();

    // The runtime's own slots come back on use.
    QOXErrorHandler pfnOld = QOXSetErrorHandler(QOXQuietErrorHandler);
    QOXError(QE_Warning, QOXE_Generic, "after clean-up");
    QOXSetErrorHandler(pfnOld);
    EXPECT_EQ(QOXGetLastErrorType(), QE_Warning);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "after clean-up");
}

TEST(QOXMultiprocTLS, ValuesArePerThreadAndFreedWhenTheThreadEnds)
{
    g_nFreed = 0;
    int bMemoryError = -1;
    QOXSetTLSWithFreeFuncEx(knFreeSlot, nullptr, nullptr, &bMemoryError);
    EXPECT_EQ(bMemoryError, FALSE);

    auto body = [](void *)
    {
        EXPECT_EQ(QOXGetTLS(knFreeSlot), nullptr);
        QOXSetTLSWithFreeFunc(knFreeSlot, VUQMalloc(4), CountingFree);
        int bErr = -1;
        EXPECT_NE(QOXGetTLSEx(knFreeSlot, &bErr), nullptr);
        EXPECT_EQ(bErr, FALSE);
    };
    // A thread of the runtime, a plain thread and a detached runtime thread.
    QOXJoinableThread *hThread = QOXCreateJoinableThread(body, nullptr);
    ASSERT_NE(hThread, nullptr);
    QOXJoinThread(hThread);
    std::thread([&] { body(nullptr); }).join();
    EXPECT_EQ(g_nFreed.load(), 2);
    EXPECT_EQ(QOXGetTLS(knFreeSlot), nullptr);

    // A detached thread: wait for its free function to have run.
    ASSERT_NE(QOXCreateThread(body, nullptr), -1);
    for (int i = 0; i < 500 && g_nFreed.load() < 3; ++i)
        QOXSleep(0.01);
    EXPECT_EQ(g_nFreed.load(), 3);
}

TEST(QOXMultiprocTLS, FreeFunctionThatUsesTheSlotsDoesNotLeak)
{
    // A free function that reports (so touches the error slot) during the
    // thread's clean-up: the fresh slots it makes are freed as well.
    struct Local
    {
        static void Free(void *p)
        {
            QOXError(QE_Warning, QOXE_Generic, "freeing");
            VUQFree(p);
        }
    };
    QOXErrorHandler pfnOld = QOXSetErrorHandler(QOXQuietErrorHandler);
    std::thread([] { QOXSetTLSWithFreeFunc(knFreeSlot, VUQMalloc(4), Local::Free); }).join();
    QOXSetErrorHandler(pfnOld);
}

/* ---------------------------------------------------------------------- */
/*      Threads                                                           */
/* ---------------------------------------------------------------------- */

TEST(QOXMultiprocThread, CreateAndJoin)
{
    std::atomic<int64_t> nChildPID{0};
    QOXJoinableThread *hThread = QOXCreateJoinableThread(
        [](void *p) { static_cast<std::atomic<int64_t> *>(p)->store(QOXGetPID()); },
        &nChildPID);
    ASSERT_NE(hThread, nullptr);
    QOXJoinThread(hThread);
    EXPECT_NE(nChildPID.load(), 0);
    EXPECT_NE(nChildPID.load(), QOXGetPID());
    EXPECT_EQ(QOXGetCurrentProcessID(), static_cast<int>(getpid()));

    // Returning at once still gives a handle to wait on and free.
    hThread = QOXCreateJoinableThread([](void *) {}, nullptr);
    ASSERT_NE(hThread, nullptr);
    QOXJoinThread(hThread);

    // A detached thread reports its own identifier.
    struct Shared
    {
        std::atomic<int64_t> nPID{0};
    } sShared;
    const int nId = QOXCreateThread(
        [](void *p) { static_cast<Shared *>(p)->nPID = QOXGetPID(); }, &sShared);
    ASSERT_NE(nId, -1);
    for (int i = 0; i < 500 && sShared.nPID == 0; ++i)
        QOXSleep(0.01);
    EXPECT_EQ(static_cast<int64_t>(nId), sShared.nPID.load());

    EXPECT_EQ(QOXCreateThread(nullptr, nullptr), -1);
    EXPECT_EQ(QOXCreateJoinableThread(nullptr, nullptr), nullptr);
}

TEST(QOXMultiprocThread, SmallQueries)
{
    EXPECT_GE(QOXGetNumCPUs(), 1);
    EXPECT_STREQ(QOXGetThreadingModel(), "pthread");
    auto t0 = Clock::now();
    QOXSleep(0.02);
    EXPECT_GE(SecondsSince(t0), 0.019);
    QOXSleep(-1);
    QOXSleep(0);

    volatile int nCounter = 1;
    EXPECT_EQ(QOXAtomicAdd(&nCounter, -1), 0);
    EXPECT_EQ(QOXAtomicInc(&nCounter), 1);
    EXPECT_EQ(QOXAtomicCompareSwap(&nCounter, 5, 7), 0);
    EXPECT_EQ(nCounter, 1);
    EXPECT_EQ(QOXAtomicCompareSwap(&nCounter, 1, 7), 1);
    EXPECT_EQ(nCounter, 7);

    // Many threads adding: no increment lost.
    volatile int nShared = 0;
    std::vector<std::thread> aoThreads;
    for (int i = 0; i < 8; ++i)
        aoThreads.emplace_back([&] {
            for (int j = 0; j < 10000; ++j)
                QOXAtomicAdd(&nShared, 1);
        });
    for (auto &t : aoThreads)
        t.join();
    EXPECT_EQ(nShared, 80000);

    // Consistent with each other: AVX implies a modern enough processor.
    if (QOXCPUSupportsAVX())
    {
        EXPECT_TRUE(QOXCPUSupportsSSSE3());
    }
}

/* ---------------------------------------------------------------------- */
/*      Condition variables                                               */
/* ---------------------------------------------------------------------- */

struct CondFixture
{
    QOXCond *hCond = QOXCreateCond();
    QOXMutex *hMutex = nullptr;
    CondFixture()
    {
        hMutex = QOXCreateMutex();
        QOXReleaseMutex(hMutex);
    }
    ~CondFixture()
    {
        QOXDestroyCond(hCond);
        QOXDestroyMutex(hMutex);
    }
};

TEST(QOXMultiprocCond, TimedWaitWithoutSignalTimesOutHoldingTheMutex)
{
    CondFixture f;
    ASSERT_NE(f.hCond, nullptr);
    QOXCondSignal(f.hCond);  // nobody waits: not remembered
    QOXCondBroadcast(f.hCond);
    QOXAcquireMutex(f.hMutex, 1000.0);
    auto t0 = Clock::now();
    EXPECT_EQ(QOXCondTimedWait(f.hCond, f.hMutex, 0.05), QCOND_TIMED_WAIT_TIME_OUT);
    const double dfElapsed = SecondsSince(t0);
    EXPECT_GE(dfElapsed, 0.045);
    EXPECT_LT(dfElapsed, 1.0);
    EXPECT_FALSE(TakenByAnotherThread(f.hMutex));
    QOXReleaseMutex(f.hMutex);
    EXPECT_TRUE(TakenByAnotherThread(f.hMutex));

    // A later signal does not wake this thread's next wait: the timed-out
    // waiter is no longer listed.
    QOXCondSignal(f.hCond);
    QOXAcquireMutex(f.hMutex, 1000.0);
    EXPECT_EQ(QOXCondTimedWait(f.hCond, f.hMutex, 0.02), QCOND_TIMED_WAIT_TIME_OUT);
    QOXReleaseMutex(f.hMutex);

    EXPECT_EQ(QOXCondTimedWait(nullptr, f.hMutex, 0), QCOND_TIMED_WAIT_OTHER);
}

// Starts waiters one after another (each listed before the next starts)
// and returns them; each records its number in aOrder when woken.
struct Waiters
{
    CondFixture &f;
    std::vector<int> anOrder{};  // guarded by f.hMutex
    int nListed = 0;             // guarded by f.hMutex
    std::vector<std::thread> aoThreads{};

    explicit Waiters(CondFixture &fIn) : f(fIn)
    {
    }

    void Start(int nCount)
    {
        for (int i = 0; i < nCount; ++i)
        {
            aoThreads.emplace_back(
                [this, i]
                {
                    QOXAcquireMutex(f.hMutex, 1000.0);
                    ++nListed;
                    // The waiter is listed before the mutex is let go, so
                    // the main thread sees it listed once it gets the mutex.
                    const auto eRet = QOXCondTimedWait(f.hCond, f.hMutex, 10.0);
                    EXPECT_EQ(eRet, QCOND_TIMED_WAIT_COND);
                    anOrder.push_back(i);
                    QOXReleaseMutex(f.hMutex);
                });
            for (;;)
            {
                QOXAcquireMutex(f.hMutex, 1000.0);
                const bool bListed = nListed == i + 1;
                QOXReleaseMutex(f.hMutex);
                if (bListed)
                    break;
                QOXSleep(0.001);
            }
        }
    }

    size_t Woken()
    {
        QOXAcquireMutex(f.hMutex, 1000.0);
        const size_t n = anOrder.size();
        QOXReleaseMutex(f.hMutex);
        return n;
    }

    void WaitWoken(size_t n)
    {
        for (int i = 0; i < 2000 && Woken() < n; ++i)
            QOXSleep(0.002);
    }

    void Join()
    {
        for (auto &t : aoThreads)
            t.join();
    }
};

TEST(QOXMultiprocCond, SignalWakesTheMostRecentWaiter)
{
    CondFixture f;
    Waiters w(f);
    w.Start(3);
    QOXCondSignal(f.hCond);
    w.WaitWoken(1);
    QOXSleep(0.02);  // no second thread wakes by itself
    EXPECT_EQ(w.Woken(), 1U);
    QOXCondSignal(f.hCond);
    w.WaitWoken(2);
    QOXCondSignal(f.hCond);
    w.Join();
    EXPECT_EQ(w.anOrder, (std::vector<int>{2, 1, 0}));
}

TEST(QOXMultiprocCond, BroadcastWakesEveryWaiter)
{
    CondFixture f;
    Waiters w(f);
    w.Start(3);
    QOXCondBroadcast(f.hCond);
    w.Join();
    EXPECT_EQ(w.anOrder.size(), 3U);
}

TEST(QOXMultiprocCond, ProducerConsumer)
{
    CondFixture f;
    int nQueue = 0;  // guarded by f.hMutex
    int nConsumed = 0;
    constexpr int nItems = 2000;
    std::thread oConsumer(
        [&]
        {
            QOXAcquireMutex(f.hMutex, 1000.0);
            while (nConsumed < nItems)
            {
                while (nQueue == 0)
                    QOXCondWait(f.hCond, f.hMutex);
                --nQueue;
                ++nConsumed;
            }
            QOXReleaseMutex(f.hMutex);
        });
    for (int i = 0; i < nItems; ++i)
    {
        QOXAcquireMutex(f.hMutex, 1000.0);
        ++nQueue;
        QOXCondSignal(f.hCond);
        QOXReleaseMutex(f.hMutex);
    }
    oConsumer.join();
    EXPECT_EQ(nConsumed, nItems);
}

/* ---------------------------------------------------------------------- */
/*      Lock files                                                        */
/* ---------------------------------------------------------------------- */

// A path in a fresh temporary directory, removed with the object.
class TempPath
{
  public:
    explicit TempPath(const char *pszName)
    {
        char szTemplate[] = "/tmp/qox_lock_test_XXXXXX";
        const char *pszDir = mkdtemp(szTemplate);
        m_osDir = pszDir ? pszDir : "";
        m_osPath = m_osDir + "/" + pszName;
    }
    ~TempPath()
    {
        if (!m_osDir.empty())
            std::filesystem::remove_all(m_osDir);
    }
    const char *c_str() const
    {
        return m_osPath.c_str();
    }
    std::string operator+(const char *pszSuffix) const
    {
        return m_osPath + pszSuffix;
    }

  private:
    std::string m_osDir{};
    std::string m_osPath{};
};

bool Exists(const std::string &osPath)
{
    struct stat sStat;
    return stat(osPath.c_str(), &sStat) == 0;
}

TEST(QOXMultiprocLockFile, ExclusiveWithinAProcess)
{
    const TempPath osPath("data.bin");
    void *hLock = QOXLockFile(osPath.c_str(), 0);
    ASSERT_NE(hLock, nullptr);
    EXPECT_TRUE(Exists(osPath + ".lock"));

    auto t0 = Clock::now();
    EXPECT_EQ(QOXLockFile(osPath.c_str(), 0), nullptr);
    EXPECT_LT(SecondsSince(t0), 0.1);

    t0 = Clock::now();
    EXPECT_EQ(QOXLockFile(osPath.c_str(), 0.3), nullptr);
    const double dfElapsed = SecondsSince(t0);
    EXPECT_GE(dfElapsed, 0.29);
    EXPECT_LT(dfElapsed, 1.5);

    // Released while another waits: the waiter gets it.
    std::thread oReleaser([hLock] {
        QOXSleep(0.2);
        QOXUnlockFile(hLock);
    });
    void *hSecond = QOXLockFile(osPath.c_str(), 5.0);
    oReleaser.join();
    ASSERT_NE(hSecond, nullptr);
    QOXUnlockFile(hSecond);
    EXPECT_FALSE(Exists(osPath + ".lock"));

    // A directory that does not exist: null at once, no retries.
    t0 = Clock::now();
    EXPECT_EQ(QOXLockFile("/nonexistent_dir_qox/x", 1.0), nullptr);
    EXPECT_LT(SecondsSince(t0), 0.1);
    EXPECT_EQ(QOXLockFile(nullptr, 0), nullptr);
    QOXUnlockFile(nullptr);
}

TEST(QOXMultiprocLockFile, ExcludesAnotherProcess)
{
    const TempPath osPath("shared.dat");
    int anToChild[2], anToParent[2];
    ASSERT_EQ(pipe(anToChild), 0);
    ASSERT_EQ(pipe(anToParent), 0);
    fflush(nullptr);
    const pid_t nPid = fork();
    ASSERT_GE(nPid, 0);
    if (nPid == 0)
    {
        // Child: take the lock, tell the parent, wait for the word, let go.
        void *hLock = QOXLockFile(osPath.c_str(), 0);
        const char c = hLock ? 'L' : 'F';
        if (write(anToParent[1], &c, 1) != 1)
            _exit(2);
        char cGo;
        if (read(anToChild[0], &cGo, 1) != 1)
            _exit(3);
        QOXUnlockFile(hLock);
        if (write(anToParent[1], &c, 1) != 1)
            _exit(4);
        _exit(hLock ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(anToParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');
    EXPECT_EQ(QOXLockFile(osPath.c_str(), 0.2), nullptr);
    ASSERT_EQ(write(anToChild[1], "g", 1), 1);
    ASSERT_EQ(read(anToParent[0], &c, 1), 1);
    void *hLock = QOXLockFile(osPath.c_str(), 0);
    EXPECT_NE(hLock, nullptr);
    QOXUnlockFile(hLock);
    int nStatus = 0;
    waitpid(nPid, &nStatus, 0);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    for (int fd : {anToChild[0], anToChild[1], anToParent[0], anToParent[1]})
        close(fd);
}

TEST(QOXMultiprocLockFile, ProcessExitRemovesItsLocks)
{
    const TempPath osPath("exit.dat");
    fflush(nullptr);
    const pid_t nPid = fork();
    ASSERT_GE(nPid, 0);
    if (nPid == 0)
    {
        // exit(), not _exit(): the process ends normally with the lock held.
        exit(QOXLockFile(osPath.c_str(), 0) != nullptr ? 0 : 1);
    }
    int nStatus = 0;
    waitpid(nPid, &nStatus, 0);
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    EXPECT_FALSE(Exists(osPath + ".lock"));

    // A forked child that inherits a held lock does not remove it.
    void *hLock = QOXLockFile(osPath.c_str(), 0);
    ASSERT_NE(hLock, nullptr);
    fflush(nullptr);
    const pid_t nPid2 = fork();
    if (nPid2 == 0)
        exit(0);
    waitpid(nPid2, &nStatus, 0);
    EXPECT_TRUE(Exists(osPath + ".lock"));
    QOXUnlockFile(hLock);
}

}  // namespace
