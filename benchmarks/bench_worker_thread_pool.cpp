// Per-job overhead of the worker-thread pool: tiny jobs submitted one by one,
// as a batch, and through a job queue, then waited for. The "per_job"
// counter is the wall time per job (goal: below 5 microseconds).
#include <benchmark/benchmark.h>

#include "qox_worker_thread_pool.h"

#include <atomic>
#include <vector>

namespace
{

constexpr int JOBS_PER_ITERATION = 10000;

void TinyJob(void *pData)
{
    static_cast<std::atomic<int> *>(pData)->fetch_add(1,
                                                      std::memory_order_relaxed);
}

void SetPerJobCounter(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * JOBS_PER_ITERATION);
    state.counters["per_job"] = benchmark::Counter(
        static_cast<double>(JOBS_PER_ITERATION),
        benchmark::Counter::kIsIterationInvariantRate |
            benchmark::Counter::kInvert);
}

void BM_SubmitJob(benchmark::State &state)
{
    QOXWorkerThreadPool oPool;
    oPool.Setup(static_cast<int>(state.range(0)), nullptr, nullptr);
    std::atomic<int> nCount{0};
    for (auto _ : state)
    {
        for (int i = 0; i < JOBS_PER_ITERATION; ++i)
            oPool.SubmitJob(TinyJob, &nCount);
        oPool.WaitCompletion(0);
    }
    SetPerJobCounter(state);
}
BENCHMARK(BM_SubmitJob)->Arg(1)->Arg(2)->Arg(8)->UseRealTime();

void BM_SubmitJobs(benchmark::State &state)
{
    QOXWorkerThreadPool oPool;
    oPool.Setup(static_cast<int>(state.range(0)), nullptr, nullptr);
    std::atomic<int> nCount{0};
    const std::vector<void *> apData(JOBS_PER_ITERATION, &nCount);
    for (auto _ : state)
    {
        oPool.SubmitJobs(TinyJob, apData);
        oPool.WaitCompletion(0);
    }
    SetPerJobCounter(state);
}
BENCHMARK(BM_SubmitJobs)->Arg(1)->Arg(8)->UseRealTime();

void BM_JobQueue(benchmark::State &state)
{
    QOXWorkerThreadPool oPool;
    oPool.Setup(static_cast<int>(state.range(0)), nullptr, nullptr);
    auto poQueue = oPool.CreateJobQueue();
    std::atomic<int> nCount{0};
    for (auto _ : state)
    {
        for (int i = 0; i < JOBS_PER_ITERATION; ++i)
            poQueue->SubmitJob(TinyJob, &nCount);
        poQueue->WaitCompletion(0);
    }
    SetPerJobCounter(state);
}
BENCHMARK(BM_JobQueue)->Arg(8)->UseRealTime();

// One job at a time, waited for before the next: the latency of a round
// trip to a sleeping worker.
void BM_SubmitAndWaitEach(benchmark::State &state)
{
    QOXWorkerThreadPool oPool;
    oPool.Setup(static_cast<int>(state.range(0)), nullptr, nullptr);
    std::atomic<int> nCount{0};
    for (auto _ : state)
    {
        oPool.SubmitJob(TinyJob, &nCount);
        oPool.WaitCompletion(0);
    }
}
BENCHMARK(BM_SubmitAndWaitEach)->Arg(1)->Arg(8)->UseRealTime();

}  // namespace
