// Building every overview level (factors 2, 4, ... down to one pixel) of a
// 10000 x 10000 Byte band of the in-memory driver with "AVERAGE", on the
// calling thread and with 2 workers ("VOXA_NUM_THREADS"), each side warmed
// up by one untimed build; then both interleaved, with the ratio of their
// medians (2 workers / 1 thread) printed. Side by side,
// numpy's block mean of the same levels, each from the previous one (the
// way the averaging chain works), on the same values written to a temporary
// file and timed by /usr/bin/python3 (best of three), reported as the
// counter "numpy_s".
#include <benchmark/benchmark.h>

#include "voxa_mem.h"
#include "voxa_priv.h"

#include "qox_conv.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int SIZE = 10000;

struct Fixture
{
    std::unique_ptr<MEMDataset> poDS{};
    std::vector<std::unique_ptr<MEMDataset>> apoLevels{};
    double dfNumpySeconds = -1;

    Fixture()
    {
        poDS.reset(MEMDataset::Create("", SIZE, SIZE, 1, VDT_Byte, nullptr));
        auto poBand = static_cast<MEMRasterBand *>(poDS->GetRasterBand(1));
        uint8_t *pabyData = poBand->GetData();
        std::mt19937 oGen(42);
        for (size_t i = 0; i < static_cast<size_t>(SIZE) * SIZE; ++i)
            pabyData[i] = static_cast<uint8_t>(oGen());
        for (int f = 2; (SIZE + f - 1) / f >= 1 && f <= SIZE * 2; f *= 2)
        {
            const int n = (SIZE + f - 1) / f;
            apoLevels.emplace_back(
                MEMDataset::Create("", n, n, 1, VDT_Byte, nullptr));
            if (n == 1)
                break;
        }

        char szPath[] = "/tmp/voxa_bench_ovr_XXXXXX";
        const int fd = mkstemp(szPath);
        if (fd < 0)
            return;
        const size_t nBytes = static_cast<size_t>(SIZE) * SIZE;
        size_t nDone = 0;
        while (nDone < nBytes)
        {
            const ssize_t n = write(fd, pabyData + nDone, nBytes - nDone);
            if (n <= 0)
                break;
            nDone += static_cast<size_t>(n);
        }
        close(fd);
        if (access("/usr/bin/python3", X_OK) == 0)
        {
            const std::string osCmd =
                std::string("/usr/bin/python3 -c \"\n"
                            "import numpy as np, time\n"
                            "a = np.fromfile('") +
                szPath +
                "', dtype=np.uint8).reshape(" + std::to_string(SIZE) + "," +
                std::to_string(SIZE) +
                ")\n"
                "best = 1e9\n"
                "for _ in range(3):\n"
                "    t = time.perf_counter()\n"
                "    cur = a.astype(np.float32)\n"
                "    while cur.shape[0] > 1 or cur.shape[1] > 1:\n"
                "        h = (cur.shape[0] + 1) // 2 * 2\n"
                "        w = (cur.shape[1] + 1) // 2 * 2\n"
                "        p = np.pad(cur, ((0, h - cur.shape[0]), (0, w - cur.shape[1])), mode='edge')\n"
                "        cur = p.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))\n"
                "        lvl = (cur + 0.5).astype(np.uint8)\n"
                "    best = min(best, time.perf_counter() - t)\n"
                "print(best)\n\"";
            FILE *fp = popen(osCmd.c_str(), "r");
            if (fp != nullptr)
            {
                char szLine[128] = {};
                if (fgets(szLine, sizeof(szLine), fp) != nullptr)
                    dfNumpySeconds = QOXAtof(szLine);
                pclose(fp);
            }
        }
        unlink(szPath);
    }
};

Fixture &GetFixture()
{
    static Fixture oFixture;
    return oFixture;
}

std::vector<VOXARasterBandH> LevelHandles(Fixture &oFix)
{
    std::vector<VOXARasterBandH> ahOvr;
    for (auto &poLevel : oFix.apoLevels)
        ahOvr.push_back(VOXARasterBand::ToHandle(poLevel->GetRasterBand(1)));
    return ahOvr;
}

/* One build of every level, with the thread count the regeneration reads
 * from "VOXA_NUM_THREADS" ("1": everything on the calling thread). */
bool BuildOnce(Fixture &oFix, const char *pszThreads)
{
    QOXSetConfigOption("VOXA_NUM_THREADS", pszThreads);
    std::vector<VOXARasterBandH> ahWork = LevelHandles(oFix);
    const bool bOK =
        VOXARegenerateOverviews(
            VOXARasterBand::ToHandle(oFix.poDS->GetRasterBand(1)),
            static_cast<int>(ahWork.size()), ahWork.data(), "AVERAGE",
            nullptr, nullptr) == QE_None;
    QOXSetConfigOption("VOXA_NUM_THREADS", nullptr);
    return bOK;
}

/* Every level's pixels, to check that both sides did the same work. */
std::vector<uint8_t> Snapshot(Fixture &oFix)
{
    std::vector<uint8_t> aby;
    for (auto &poLevel : oFix.apoLevels)
    {
        auto poBand = static_cast<MEMRasterBand *>(poLevel->GetRasterBand(1));
        const size_t n = static_cast<size_t>(poBand->GetXSize()) *
                         poBand->GetYSize();
        aby.insert(aby.end(), poBand->GetData(), poBand->GetData() + n);
    }
    return aby;
}

double Median(std::vector<double> adf)
{
    std::sort(adf.begin(), adf.end());
    const size_t n = adf.size();
    return n == 0 ? 0 : n % 2 ? adf[n / 2] : (adf[n / 2 - 1] + adf[n / 2]) / 2;
}

void RunBuild(benchmark::State &state, const char *pszThreads)
{
    Fixture &oFix = GetFixture();
    // Untimed: the levels' pages and the worker threads come into being
    // here, not in the first timed iteration.
    if (!BuildOnce(oFix, pszThreads))
        state.SkipWithError("regeneration failed");
    for (auto _ : state)
    {
        if (!BuildOnce(oFix, pszThreads))
            state.SkipWithError("regeneration failed");
    }
    state.counters["numpy_s"] = oFix.dfNumpySeconds;
    state.counters["levels"] = static_cast<double>(oFix.apoLevels.size());
}

void BM_OverviewsAverage_1Thread(benchmark::State &state)
{
    RunBuild(state, "1");
}
BENCHMARK(BM_OverviewsAverage_1Thread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverviewsAverage_2Threads(benchmark::State &state)
{
    RunBuild(state, "2");
}
BENCHMARK(BM_OverviewsAverage_2Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The two sides interleaved build by build, so that a load elsewhere on the
 * machine weighs on both alike; medians of each side ("1thread_ms",
 * "2workers_ms") and their ratio "ratio_2w_1t" (under 1: the workers win),
 * printed as counters. Each iteration is one build on each side, after a
 * check that both sides write the same pixels. */
void BM_OverviewsAverage_Ratio(benchmark::State &state)
{
    Fixture &oFix = GetFixture();
    if (!BuildOnce(oFix, "1"))
    {
        state.SkipWithError("regeneration failed");
        return;
    }
    const std::vector<uint8_t> abyOne = Snapshot(oFix);
    std::memset(
        static_cast<MEMRasterBand *>(oFix.apoLevels[0]->GetRasterBand(1))
            ->GetData(),
        0, 16);
    if (!BuildOnce(oFix, "2") || Snapshot(oFix) != abyOne)
    {
        state.SkipWithError("1 thread and 2 workers differ");
        return;
    }
    std::vector<double> adfOne, adfTwo;
    for (auto _ : state)
    {
        for (const char *pszThreads : {"1", "2"})
        {
            const auto t0 = std::chrono::steady_clock::now();
            if (!BuildOnce(oFix, pszThreads))
                state.SkipWithError("regeneration failed");
            const std::chrono::duration<double, std::milli> oElapsed =
                std::chrono::steady_clock::now() - t0;
            (pszThreads[0] == '1' ? adfOne : adfTwo)
                .push_back(oElapsed.count());
        }
    }
    const double dfOne = Median(adfOne);
    const double dfTwo = Median(adfTwo);
    state.counters["1thread_ms"] = dfOne;
    state.counters["2workers_ms"] = dfTwo;
    state.counters["ratio_2w_1t"] = dfOne > 0 ? dfTwo / dfOne : 0;
}
BENCHMARK(BM_OverviewsAverage_Ratio)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

}  // namespace
