// Formatter and name lookups: the locale-independent formatter against the C
// library's, and name=value lookups in sorted and unsorted lists.
#include <benchmark/benchmark.h>

#include "qox_conv.h"
#include "qox_string.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr double kValue = 3.14159265358979323846;

void BM_snprintf_g15(benchmark::State &state)
{
    char szBuffer[64];
    double dfValue = kValue;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            snprintf(szBuffer, sizeof(szBuffer), "%.15g", dfValue));
        benchmark::ClobberMemory();
        dfValue += 1.0;
    }
}
BENCHMARK(BM_snprintf_g15);

void BM_QOXsnprintf_g15(benchmark::State &state)
{
    char szBuffer[64];
    double dfValue = kValue;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            QOXsnprintf(szBuffer, sizeof(szBuffer), "%.15g", dfValue));
        benchmark::ClobberMemory();
        dfValue += 1.0;
    }
}
BENCHMARK(BM_QOXsnprintf_g15);

void BM_QOXSPrintf_g15(benchmark::State &state)
{
    double dfValue = kValue;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(QOXSPrintf("%.15g", dfValue));
        dfValue += 1.0;
    }
}
BENCHMARK(BM_QOXSPrintf_g15);

void BM_snprintf_mixed(benchmark::State &state)
{
    char szBuffer[128];
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(snprintf(szBuffer, sizeof(szBuffer),
                                          "%s=%d (%.3f)", "KEY", i, i * 0.5));
        ++i;
    }
}
BENCHMARK(BM_snprintf_mixed);

void BM_QOXSPrintf_mixed(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(QOXSPrintf("%s=%d (%.3f)", "KEY", i, i * 0.5));
        ++i;
    }
}
BENCHMARK(BM_QOXSPrintf_mixed);

constexpr int kEntries = 1000;

QOXStringList MakeEntries(bool bSorted)
{
    QOXStringList aos;
    // Keys in scrambled order, so that the unsorted list is not accidentally
    // in key order.
    for (int i = 0; i < kEntries; ++i)
        aos.AddNameValue(QOXSPrintf("KEY_%04d", (i * 617) % kEntries),
                         QOXSPrintf("%d", i));
    if (bSorted)
        aos.Sort();
    return aos;
}

std::vector<std::string> MakeLookupKeys()
{
    std::vector<std::string> aosKeys;
    for (int i = 0; i < kEntries; ++i)
        aosKeys.emplace_back(QOXSPrintf("key_%04d", (i * 389) % kEntries));
    return aosKeys;
}

void BM_FetchNameValue_Sorted(benchmark::State &state)
{
    const QOXStringList aos = MakeEntries(true);
    const auto aosKeys = MakeLookupKeys();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(aos.FetchNameValue(aosKeys[i].c_str()));
        i = (i + 1) % aosKeys.size();
    }
}
BENCHMARK(BM_FetchNameValue_Sorted);

void BM_FetchNameValue_Unsorted(benchmark::State &state)
{
    const QOXStringList aos = MakeEntries(false);
    const auto aosKeys = MakeLookupKeys();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(aos.FetchNameValue(aosKeys[i].c_str()));
        i = (i + 1) % aosKeys.size();
    }
}
BENCHMARK(BM_FetchNameValue_Unsorted);

}  // namespace
