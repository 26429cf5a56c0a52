// Gridding 10^6 scattered points onto 2000 x 2000 nodes: "linear" (Delaunay
// triangulation included) against scipy.interpolate.griddata, and inverse
// distance over the nearest points against scipy's k-d tree form of the
// same; the ratios are printed at the end.
//   bench_grid --benchmark_repetitions=3
#include "bench_command.h"
#include "bench_ratio.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "voxa_grid.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

constexpr uint32_t N_POINTS = 1000000;
constexpr uint32_t N_NODES = 2000;
// The window stays just inside the points' hull, as a caller gridding a
// survey does; griddata leaves nodes outside it empty anyway.
constexpr double X_MIN = 5, X_MAX = 995, Y_MIN = 5, Y_MAX = 995;
constexpr double IDW_RADIUS = 4;
constexpr int IDW_MAX_POINTS = 12;

struct Fixture
{
    std::vector<double> adfX, adfY, adfZ;
    std::string osDir;

    Fixture()
    {
        uint64_t n = 12345;
        auto Next = [&n]()
        {
            n = n * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<double>(n >> 11) / 9007199254740992.0;
        };
        adfX.resize(N_POINTS);
        adfY.resize(N_POINTS);
        adfZ.resize(N_POINTS);
        for (uint32_t i = 0; i < N_POINTS; i++)
        {
            adfX[i] = 1000 * Next();
            adfY[i] = 1000 * Next();
            adfZ[i] = 100 * std::sin(adfX[i] / 70) * std::cos(adfY[i] / 90) +
                      adfX[i] * 0.05;
        }
        // The corners, so that the hull is the whole square.
        const double adfCorner[4][2] = {{0, 0}, {1000, 0}, {0, 1000}, {1000, 1000}};
        for (int k = 0; k < 4; k++)
        {
            adfX[k] = adfCorner[k][0];
            adfY[k] = adfCorner[k][1];
        }
        char szDir[] = "/tmp/bench_grid_XXXXXX";
        if (mkdtemp(szDir) != nullptr)
            osDir = szDir;
        Put("x", adfX);
        Put("y", adfY);
        Put("z", adfZ);
    }
    ~Fixture()
    {
        if (!osDir.empty())
            VUQRmdirRecursive(osDir.c_str());
    }
    void Put(const char *pszName, const std::vector<double> &a) const
    {
        std::ofstream oOut(osDir + "/" + pszName, std::ios::binary);
        oOut.write(reinterpret_cast<const char *>(a.data()),
                   static_cast<std::streamsize>(a.size() * sizeof(double)));
    }
};

Fixture &GetFixture()
{
    static Fixture oFixture;
    return oFixture;
}

void GridOnce(benchmark::State &state, const char *pszAlg,
              const char *pszThreads)
{
    Fixture &f = GetFixture();
    QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", pszThreads, false);
    VOXAGridMethodKind eKind;
    void *pOptions = nullptr;
    if (ParseAlgorithmAndOptions(pszAlg, &eKind, &pOptions) != QE_None)
    {
        state.SkipWithError("bad method");
        return;
    }
    std::vector<float> afOut(static_cast<size_t>(N_NODES) * N_NODES);
    for (auto _ : state)
    {
        if (VOXAGridCreate(eKind, pOptions, N_POINTS, f.adfX.data(),
                           f.adfY.data(), f.adfZ.data(), X_MIN, X_MAX, Y_MIN,
                           Y_MAX, N_NODES, N_NODES, VDT_Float32, afOut.data(),
                           nullptr, nullptr) != QE_None)
        {
            state.SkipWithError("gridding failed");
            break;
        }
        benchmark::DoNotOptimize(afOut.data());
    }
    VUQFree(pOptions);
    state.SetItemsProcessed(state.iterations() *
                            static_cast<int64_t>(N_NODES) * N_NODES);
}

std::string Radius()
{
    char szBuf[32];
    QOXsnprintf(szBuf, sizeof(szBuf), "%g", IDW_RADIUS);
    return szBuf;
}

void BM_GridLinear(benchmark::State &state)
{
    GridOnce(state, "linear:radius=0:nodata=-9999", "ALL_CPUS");
}
BENCHMARK(BM_GridLinear)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridLinear1Thread(benchmark::State &state)
{
    GridOnce(state, "linear:radius=0:nodata=-9999", "1");
}
BENCHMARK(BM_GridLinear1Thread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridInvDistNN(benchmark::State &state)
{
    const std::string osAlg = "invdistnn:power=2:radius=" + Radius() +
                              ":max_points=" + std::to_string(IDW_MAX_POINTS) +
                              ":nodata=-9999";
    GridOnce(state, osAlg.c_str(), "ALL_CPUS");
}
BENCHMARK(BM_GridInvDistNN)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridInvDistNN1Thread(benchmark::State &state)
{
    const std::string osAlg = "invdistnn:power=2:radius=" + Radius() +
                              ":max_points=" + std::to_string(IDW_MAX_POINTS) +
                              ":nodata=-9999";
    GridOnce(state, osAlg.c_str(), "1");
}
BENCHMARK(BM_GridInvDistNN1Thread)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void RunPython(benchmark::State &state, const std::string &osBody)
{
    Fixture &f = GetFixture();
    char szWindow[256];
    QOXsnprintf(szWindow, sizeof(szWindow), "%.17g, %.17g, %.17g, %.17g",
                X_MIN, X_MAX, Y_MIN, Y_MAX);
    const std::string osScript =
        "import numpy as np\n"
        "x = np.fromfile('" + f.osDir + "/x')\n"
        "y = np.fromfile('" + f.osDir + "/y')\n"
        "z = np.fromfile('" + f.osDir + "/z')\n"
        "X0, X1, Y0, Y1 = " + szWindow + "\n"
        "N = " + std::to_string(N_NODES) + "\n"
        "gx = X0 + (np.arange(N) + 0.5) * (X1 - X0) / N\n"
        "gy = Y0 + (np.arange(N) + 0.5) * (Y1 - Y0) / N\n"
        "GX, GY = np.meshgrid(gx, gy)\n" + osBody;
    const std::string osPy = f.osDir + "/ref.py";
    {
        std::ofstream oOut(osPy);
        oOut << osScript;
    }
    voxabench::TimeCommand(state, "/usr/bin/python3 " + osPy,
                           "numpy or scipy is not available");
    state.SetItemsProcessed(state.iterations() *
                            static_cast<int64_t>(N_NODES) * N_NODES);
}

void BM_ScipyGriddataLinear(benchmark::State &state)
{
    RunPython(state,
              "from scipy.interpolate import griddata\n"
              "out = griddata(np.c_[x, y], z, (GX, GY), method='linear')\n"
              "out.astype(np.float32)\n");
}
BENCHMARK(BM_ScipyGriddataLinear)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ScipyKDTreeInvDist(benchmark::State &state)
{
    RunPython(state, "from scipy.spatial import cKDTree\n"
                     "t = cKDTree(np.c_[x, y])\n"
                     "d, i = t.query(np.c_[GX.ravel(), GY.ravel()], k=" +
                         std::to_string(IDW_MAX_POINTS) +
                         ", distance_upper_bound=" + Radius() +
                         ", workers=-1)\n"
                         "ok = np.isfinite(d)\n"
                         "i = np.where(ok, i, 0)\n"
                         "w = np.where(ok, 1.0 / np.maximum(d * d, 1e-300), 0.0)\n"
                         "den = w.sum(axis=1)\n"
                         "with np.errstate(invalid='ignore', divide='ignore'):\n"
                         "    out = np.where(den > 0, (w * z[i]).sum(axis=1) / den, -9999)\n"
                         "out.reshape(N, N).astype(np.float32)\n");
}
BENCHMARK(BM_ScipyKDTreeInvDist)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_GridLinear/real_time",
          "BM_ScipyGriddataLinear/iterations:1/manual_time",
          Measure::TimeRatio, 1.0},
         {"BM_GridLinear1Thread/real_time",
          "BM_ScipyGriddataLinear/iterations:1/manual_time",
          Measure::TimeRatio, 0},
         {"BM_GridInvDistNN/real_time",
          "BM_ScipyKDTreeInvDist/iterations:1/manual_time",
          Measure::TimeRatio, 1.0},
         {"BM_GridInvDistNN1Thread/real_time",
          "BM_ScipyKDTreeInvDist/iterations:1/manual_time",
          Measure::TimeRatio, 0}});
}
