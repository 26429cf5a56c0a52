// Timing an outside program that does the same work as a benchmark of our
// own (a python3 script, a command-line tool), for the benchmarks that
// print the ratio of the two.
#ifndef VOXA_BENCH_COMMAND_H_INCLUDED
#define VOXA_BENCH_COMMAND_H_INCLUDED

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace voxabench
{

/** Processor time (user and system) used so far by RUSAGE_SELF or by the
 * waited-for children (RUSAGE_CHILDREN), in seconds. */
inline double CPUSeconds(int nWho)
{
    struct rusage sUsage;
    getrusage(nWho, &sUsage);
    return static_cast<double>(sUsage.ru_utime.tv_sec + sUsage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(sUsage.ru_utime.tv_usec +
                                      sUsage.ru_stime.tv_usec);
}

enum class CommandClock
{
    /** Elapsed time of the command. */
    Wall,
    /** Processor time of the command, so that a busy machine does not
     * decide the ratio. */
    ChildCPU
};

/** Runs the shell command osCmd once an iteration and reports its time as
 * the iteration's (the benchmark uses manual time); fnBefore, when given,
 * runs before each command, outside the timing. A command that fails ends
 * the benchmark with pszFailure. */
inline void TimeCommand(benchmark::State &state, const std::string &osCmd,
                        const char *pszFailure,
                        CommandClock eClock = CommandClock::Wall,
                        const std::function<void()> &fnBefore = nullptr)
{
    for (auto _ : state)
    {
        if (fnBefore)
            fnBefore();
        const auto tStart = std::chrono::steady_clock::now();
        const double dfCPUStart = CPUSeconds(RUSAGE_CHILDREN);
        if (system(osCmd.c_str()) != 0)
        {
            state.SkipWithError(pszFailure);
            break;
        }
        if (eClock == CommandClock::ChildCPU)
        {
            state.SetIterationTime(CPUSeconds(RUSAGE_CHILDREN) - dfCPUStart);
        }
        else
        {
            const auto tEnd = std::chrono::steady_clock::now();
            state.SetIterationTime(
                std::chrono::duration<double>(tEnd - tStart).count());
        }
    }
}

}  // namespace voxabench

#endif /* VOXA_BENCH_COMMAND_H_INCLUDED */
