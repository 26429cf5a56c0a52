// Building every overview level (factors 2, 4, ... down to one pixel) of a
// 10000 x 10000 Byte band of the in-memory driver with "AVERAGE", on the
// calling thread and with 2 workers ("VOXA_NUM_THREADS"). Side by side,
// numpy's block mean of the same levels, each from the previous one (the
// way the averaging chain works), on the same values written to a temporary
// file and timed by /usr/bin/python3 (best of three), reported as the
// counter "numpy_s".
#include <benchmark/benchmark.h>

#include "voxa_mem.h"
#include "voxa_priv.h"

#include "qox_conv.h"

#include <unistd.h>

#include <cstdio>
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

void RunBuild(benchmark::State &state, const char *pszThreads)
{
    Fixture &oFix = GetFixture();
    QOXSetConfigOption("VOXA_NUM_THREADS", pszThreads);
    std::vector<VOXARasterBandH> ahOvr;
    for (auto &poLevel : oFix.apoLevels)
        ahOvr.push_back(VOXARasterBand::ToHandle(poLevel->GetRasterBand(1)));
    for (auto _ : state)
    {
        std::vector<VOXARasterBandH> ahWork(ahOvr);
        if (VOXARegenerateOverviews(
                VOXARasterBand::ToHandle(oFix.poDS->GetRasterBand(1)),
                static_cast<int>(ahWork.size()), ahWork.data(), "AVERAGE",
                nullptr, nullptr) != QE_None)
            state.SkipWithError("regeneration failed");
    }
    QOXSetConfigOption("VOXA_NUM_THREADS", nullptr);
    state.counters["numpy_s"] = oFix.dfNumpySeconds;
    state.counters["levels"] = static_cast<double>(ahOvr.size());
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

}  // namespace
