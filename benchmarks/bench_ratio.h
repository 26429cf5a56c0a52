// The main of the benchmarks that hold a target: after the usual report it
// prints each watched benchmark's ratio to its peer (or to its limit),
// from the medians when repetitions are asked for, e.g.
//   bench_rasterio --benchmark_repetitions=9
//                  --benchmark_enable_random_interleaving=true
#ifndef VOXA_BENCH_RATIO_H_INCLUDED
#define VOXA_BENCH_RATIO_H_INCLUDED

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace voxabench
{

enum class Measure
{
    /** Time of the benchmark over time of the peer; must stay at or below
     * the limit. */
    TimeRatio,
    /** bytes_per_second of the benchmark over that of the peer; must reach
     * the limit. */
    RateRatio,
    /** Time of the benchmark in seconds; must stay below the limit. */
    Seconds
};

struct Target
{
    const char *pszName;
    const char *pszPeer;  // unused for Measure::Seconds
    Measure eMeasure;
    double dfLimit;  // 0 for a ratio printed for reference only
};

class RatioReporter final : public benchmark::ConsoleReporter
{
  public:
    explicit RatioReporter(std::vector<Target> aoTargets)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None),
          m_aoTargets(std::move(aoTargets))
    {
    }

    void ReportRuns(const std::vector<Run> &aoRuns) override
    {
        ConsoleReporter::ReportRuns(aoRuns);
        for (const Run &oRun : aoRuns)
        {
            if (oRun.error_occurred)
                continue;
            const std::string osName = oRun.run_name.str();
            const double dfSeconds =
                oRun.GetAdjustedRealTime() /
                benchmark::GetTimeUnitMultiplier(oRun.time_unit);
            const auto oIter = oRun.counters.find("bytes_per_second");
            const double dfRate =
                oIter == oRun.counters.end() ? 0.0 : oIter->second.value;
            if (oRun.run_type == Run::RT_Aggregate)
            {
                if (oRun.aggregate_name == "median")
                    m_oMedian[osName] = {dfSeconds, dfRate};
            }
            else
            {
                m_oSamples[osName].push_back({dfSeconds, dfRate});
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool bHeader = false;
        for (const Target &oTarget : m_aoTargets)
        {
            Sample oMe, oPeer;
            if (!Get(oTarget.pszName, oMe))
                continue;
            const bool bPeer = oTarget.eMeasure != Measure::Seconds;
            if (bPeer && !Get(oTarget.pszPeer, oPeer))
                continue;
            if (!bHeader)
            {
                printf("\nRatios (medians; a run without repetitions gives "
                       "its single value):\n");
                bHeader = true;
            }
            double dfValue = 0;
            bool bMet = false;
            const char *pszUnit = "";
            switch (oTarget.eMeasure)
            {
                case Measure::TimeRatio:
                    dfValue = oMe.dfSeconds / oPeer.dfSeconds;
                    bMet = dfValue <= oTarget.dfLimit;
                    pszUnit = "x the time of";
                    break;
                case Measure::RateRatio:
                    dfValue = oPeer.dfRate > 0 ? oMe.dfRate / oPeer.dfRate : 0;
                    bMet = dfValue >= oTarget.dfLimit;
                    pszUnit = "x the bandwidth of";
                    break;
                case Measure::Seconds:
                    dfValue = oMe.dfSeconds;
                    bMet = dfValue < oTarget.dfLimit;
                    pszUnit = "s";
                    break;
            }
            if (bPeer && oTarget.dfLimit <= 0)
                printf("  %-44s %8.4f%s %s (for reference)\n",
                       oTarget.pszName, dfValue, pszUnit, oTarget.pszPeer);
            else if (bPeer)
                printf("  %-44s %8.4f%s %s (limit %s %g) %s\n",
                       oTarget.pszName, dfValue, pszUnit, oTarget.pszPeer,
                       oTarget.eMeasure == Measure::RateRatio ? ">=" : "<=",
                       oTarget.dfLimit, bMet ? "met" : "NOT MET");
            else
                printf("  %-44s %8.4f%s (limit < %g s) %s\n",
                       oTarget.pszName, dfValue, pszUnit, oTarget.dfLimit,
                       bMet ? "met" : "NOT MET");
        }
        fflush(stdout);
    }

  private:
    struct Sample
    {
        double dfSeconds = 0;
        double dfRate = 0;
    };

    bool Get(const std::string &osName, Sample &oOut) const
    {
        const auto oMedian = m_oMedian.find(osName);
        if (oMedian != m_oMedian.end())
        {
            oOut = oMedian->second;
            return true;
        }
        const auto oSamples = m_oSamples.find(osName);
        if (oSamples == m_oSamples.end() || oSamples->second.empty())
            return false;
        std::vector<Sample> ao = oSamples->second;
        std::sort(ao.begin(), ao.end(), [](const Sample &a, const Sample &b)
                  { return a.dfSeconds < b.dfSeconds; });
        oOut = ao[ao.size() / 2];
        return true;
    }

    std::vector<Target> m_aoTargets;
    std::map<std::string, Sample> m_oMedian{};
    std::map<std::string, std::vector<Sample>> m_oSamples{};
};

inline int RunWithRatios(int argc, char **argv, std::vector<Target> aoTargets)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter oReporter(std::move(aoTargets));
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace voxabench

#endif /* VOXA_BENCH_RATIO_H_INCLUDED */
