/*
 * voxa_thread_pool.cpp: the one worker-thread pool that the library's
 * multi-threaded components share. It grows on demand and lives until the
 * driver manager is destroyed.
 */
#include "voxa_priv.h"

#include "qox_worker_thread_pool.h"

#include <mutex>

namespace
{

std::mutex g_oGlobalThreadPoolMutex;
QOXWorkerThreadPool *g_poGlobalThreadPool = nullptr;

}  // namespace

QOXWorkerThreadPool *VOXAGetGlobalThreadPool(int nThreads)
{
    std::lock_guard<std::mutex> oGuard(g_oGlobalThreadPoolMutex);
    if (g_poGlobalThreadPool == nullptr)
    {
        g_poGlobalThreadPool = new QOXWorkerThreadPool();
        if (!g_poGlobalThreadPool->Setup(nThreads, nullptr, nullptr))
        {
            delete g_poGlobalThreadPool;
            g_poGlobalThreadPool = nullptr;
        }
    }
    else if (nThreads > g_poGlobalThreadPool->GetThreadCount())
    {
        // Callers asking for more get the extra workers; nobody waits for
        // them to start.
        g_poGlobalThreadPool->Setup(nThreads, nullptr, nullptr, false);
    }
    return g_poGlobalThreadPool;
}

void VOXAReleaseGlobalThreadPool()
{
    // Runs at teardown, when no other thread uses the library any more.
    delete g_poGlobalThreadPool;
    g_poGlobalThreadPool = nullptr;
}
