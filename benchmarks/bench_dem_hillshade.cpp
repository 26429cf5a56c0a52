// Hillshade (Horn, square pixels) of a 10000 x 10000 Float32 elevation
// model, one thread, beside a vectorised numpy implementation of the same
// kernel (only its computation is timed, not the file load). Goal: at
// least 3x faster than numpy.
#include "bench_ratio.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_utils.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{

constexpr int N = 10000;

struct Fixture
{
    VOXADatasetH hDS = nullptr;
    std::string osRaw = "/tmp/voxa_bench_dem_hillshade.f32";
};

Fixture &GetFixture()
{
    static Fixture f;
    if (f.hDS == nullptr)
    {
        VOXAAllRegister();
        f.hDS = VOXACreate(VOXAGetDriverByName("MEM"), "", N, N, 1,
                           VDT_Float32, nullptr);
        double gt[6] = {0, 30, 0, 0, 0, -30};
        VOXASetGeoTransform(f.hDS, gt);
        std::vector<float> afLine(N);
        std::ofstream oRaw(f.osRaw, std::ios::binary);
        for (int y = 0; y < N; ++y)
        {
            for (int x = 0; x < N; ++x)
                afLine[x] = static_cast<float>(
                    500 + 200 * std::sin(x * 0.003) * std::cos(y * 0.002) +
                    (x * 7 + y * 13) % 17);
            VOXARasterIO(VOXAGetRasterBand(f.hDS, 1), VF_Write, 0, y, N, 1,
                         afLine.data(), N, 1, VDT_Float32, 0, 0);
            oRaw.write(reinterpret_cast<const char *>(afLine.data()),
                       sizeof(float) * N);
        }
    }
    return f;
}

void BM_Hillshade(benchmark::State &state)
{
    Fixture &f = GetFixture();
    char szOf[] = "-of";
    char szMem[] = "MEM";
    char *apsz[] = {szOf, szMem, nullptr};
    VOXADEMProcessingOptions *psO = VOXADEMProcessingOptionsNew(apsz, nullptr);
    QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", "1", false);
    for (auto _ : state)
    {
        VOXADatasetH hOut =
            VOXADEMProcessing("", f.hDS, "hillshade", nullptr, psO, nullptr);
        VOXAClose(hOut);
    }
    VOXADEMProcessingOptionsFree(psO);
}
BENCHMARK(BM_Hillshade)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NumpyHillshade(benchmark::State &state)
{
    Fixture &f = GetFixture();
    const std::string osScript =
        "import numpy as np, time, math\n"
        "a = np.fromfile('" + f.osRaw + "', dtype=np.float32).reshape(" +
        std::to_string(N) + ", " + std::to_string(N) + ")\n" +
        R"PY(t0 = time.perf_counter()
alt, az, zs = math.radians(45), math.radians(315), 1.0 / 8
ew, ns = 30.0, -30.0
w0, w1, w2 = a[:-2, :-2], a[:-2, 1:-1], a[:-2, 2:]
w3, w5 = a[1:-1, :-2], a[1:-1, 2:]
w6, w7, w8 = a[2:, :-2], a[2:, 1:-1], a[2:, 2:]
gx = (w0 + w3 + w3 + w6) - (w2 + w5 + w5 + w8)
gy = (w7 + w6 + w7 + w8) - (w1 + w0 + w1 + w2)
x = gx.astype(np.float64) / ew
y = gy.astype(np.float64) / ns
c = (x * x + y * y) * zs * zs + 1
cang = (math.sin(alt) * 254 - (y * math.cos(az) * math.cos(alt) * zs * 254 - x * math.sin(az) * math.cos(alt) * zs * 254)) / np.sqrt(c)
out = np.zeros(a.shape, dtype=np.uint8)
out[1:-1, 1:-1] = np.where(cang <= 0, 1, 1 + cang + 0.5).astype(np.uint8)
print(time.perf_counter() - t0)
)PY";
    const std::string osPy = "/tmp/voxa_bench_dem_hillshade.py";
    {
        std::ofstream oOut(osPy);
        oOut << osScript;
    }
    for (auto _ : state)
    {
        FILE *fp = popen(("/usr/bin/python3 " + osPy).c_str(), "r");
        char szBuf[128] = {};
        const bool bOK = fp && fgets(szBuf, sizeof(szBuf), fp) != nullptr;
        if (fp)
            pclose(fp);
        if (!bOK)
        {
            state.SkipWithError("numpy is not available");
            break;
        }
        state.SetIterationTime(QOXAtof(szBuf));
    }
}
BENCHMARK(BM_NumpyHillshade)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_Hillshade/real_time",
          "BM_NumpyHillshade/iterations:1/manual_time", Measure::TimeRatio,
          1.0 / 3}});
}
