// Band statistics of a 10^8-pixel Float32 band (10000 x 10000, one-line
// blocks of the in-memory driver): exact minimum, maximum, mean and
// standard deviation, with the blocks already cached and with the cache
// flushed before each run. Side by side, numpy's nanmin, nanmax, mean and
// std on the same values (written to a temporary file and timed by
// /usr/bin/python3, best of three), reported as the counter "numpy_s";
// "dmean" and "dstd" are the relative differences from numpy's mean and
// std accumulated in float64.
#include <benchmark/benchmark.h>

#include "voxa_mem.h"
#include "voxa_priv.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace
{

constexpr int SIZE = 10000;

struct Fixture
{
    MEMDataset *poDS = nullptr;
    std::string osPath{};
    double dfNumpySeconds = -1;
    double adfNumpy[4] = {0, 0, 0, 0};

    Fixture()
    {
        poDS = MEMDataset::Create("", SIZE, SIZE, 1, VDT_Float32, nullptr);
        auto poBand = static_cast<MEMRasterBand *>(poDS->GetRasterBand(1));
        float *pafData = reinterpret_cast<float *>(poBand->GetData());
        std::mt19937_64 oGen(42);
        std::normal_distribution<float> oDist(100.0f, 25.0f);
        for (size_t i = 0; i < static_cast<size_t>(SIZE) * SIZE; ++i)
            pafData[i] = oDist(oGen);

        char szPath[] = "/tmp/voxa_bench_stats_XXXXXX";
        const int fd = mkstemp(szPath);
        if (fd < 0)
            return;
        osPath = szPath;
        const size_t nBytes = sizeof(float) * SIZE * SIZE;
        size_t nDone = 0;
        while (nDone < nBytes)
        {
            const ssize_t n = write(fd, reinterpret_cast<const char *>(pafData) + nDone,
                                    nBytes - nDone);
            if (n <= 0)
                break;
            nDone += static_cast<size_t>(n);
        }
        close(fd);
        if (access("/usr/bin/python3", X_OK) != 0)
            return;
        const std::string osCmd =
            "/usr/bin/python3 -c '"
            "import sys, time, numpy as np\n"
            "a = np.fromfile(sys.argv[1], dtype=np.float32)\n"
            "best = 1e30\n"
            "for i in range(3):\n"
            "    t = time.perf_counter()\n"
            "    r = (np.nanmin(a), np.nanmax(a), a.mean(), a.std())\n"
            "    best = min(best, time.perf_counter() - t)\n"
            "r = (r[0], r[1], a.mean(dtype=np.float64), a.std(dtype=np.float64))\n"
            "print(best, *[float(x) for x in r])\n"
            "' " +
            osPath + " 2>/dev/null";
        FILE *fp = popen(osCmd.c_str(), "r");
        if (fp == nullptr)
            return;
        if (fscanf(fp, "%lf %lf %lf %lf %lf", &dfNumpySeconds, &adfNumpy[0],
                   &adfNumpy[1], &adfNumpy[2], &adfNumpy[3]) != 5)
            dfNumpySeconds = -1;
        pclose(fp);
    }
    ~Fixture()
    {
        delete poDS;
        if (!osPath.empty())
            unlink(osPath.c_str());
    }
    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;
};

Fixture &GetFixture()
{
    static Fixture oFixture;
    return oFixture;
}

void BM_ComputeStatistics(benchmark::State &state, bool bFlushCache)
{
    Fixture &oFix = GetFixture();
    // Room for the whole band in the block cache.
    const int64_t nOldCacheMax = VOXAGetCacheMax64();
    VOXASetCacheMax64(int64_t{2} * 1024 * 1024 * 1024);
    VOXARasterBand *poBand = oFix.poDS->GetRasterBand(1);
    double adf[4] = {0, 0, 0, 0};
    VOXARasterBandH hBand = VOXARasterBand::ToHandle(poBand);
    if (!bFlushCache)
        VOXAComputeRasterStatistics(hBand, FALSE, &adf[0], &adf[1], &adf[2],
                                    &adf[3], nullptr, nullptr);
    for (auto _ : state)
    {
        if (bFlushCache)
        {
            state.PauseTiming();
            poBand->FlushCache(false);
            state.ResumeTiming();
        }
        if (VOXAComputeRasterStatistics(hBand, FALSE, &adf[0], &adf[1],
                                        &adf[2], &adf[3], nullptr,
                                        nullptr) != QE_None)
        {
            state.SkipWithError("ComputeStatistics failed");
            break;
        }
        benchmark::DoNotOptimize(adf);
    }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
    state.counters["numpy_s"] = oFix.dfNumpySeconds;
    if (oFix.dfNumpySeconds > 0)
    {
        // Relative differences from numpy's float64 mean and std.
        state.counters["dmean"] =
            std::fabs(adf[2] - oFix.adfNumpy[2]) / std::fabs(oFix.adfNumpy[2]);
        state.counters["dstd"] =
            std::fabs(adf[3] - oFix.adfNumpy[3]) / std::fabs(oFix.adfNumpy[3]);
    }
    poBand->FlushCache(false);
    VOXASetCacheMax64(nOldCacheMax);
}

BENCHMARK_CAPTURE(BM_ComputeStatistics, cached_blocks, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ComputeStatistics, cold_cache, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
