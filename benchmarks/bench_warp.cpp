// Warping: an 8000 x 8000 Byte raster in EPSG:4326 reprojected bilinearly
// to EPSG:3857 (the suggested output grid, approximating transformer at
// 0.125 pixel) into an in-memory raster, on one and on two worker threads,
// side by side with a numpy/pyproj reference (pyproj on every 16th
// destination pixel, coordinates interpolated to the full grid, then
// scipy.ndimage.map_coordinates of order 1). The source is written once to
// a temporary raw file that the reference reads; each destination raster
// is written once before it is timed.
// Targets: at least 10 times faster than the reference on one thread, and
// at least 1.8 times faster on two threads than on one. The two-thread
// run through the overlapping chunk driver is printed for reference.
//   build-rel/benchmarks/bench_warp --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include "bench_command.h"
#include "bench_ratio.h"

#include "qox_string.h"
#include "voxa_alg.h"
#include "voxa_mem.h"
#include "voxawarper.h"
#include "zek_spatialref.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

constexpr int N_SRC = 8000;
const double SRC_GT[6] = {0.0, 0.005, 0.0, 60.0, 0.0, -0.005};

struct Fixture
{
    std::unique_ptr<MEMDataset> poSrc;
    double adfDstGT[6] = {};
    int nDstX = 0;
    int nDstY = 0;
    std::string osRawPath;

    Fixture()
    {
        poSrc.reset(
            MEMDataset::Create("", N_SRC, N_SRC, 1, VDT_Byte, nullptr));
        double adfGT[6];
        memcpy(adfGT, SRC_GT, sizeof(adfGT));
        poSrc->SetGeoTransform(adfGT);
        ZEKSpatialReference oSRS;
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        oSRS.importFromEPSG(4326);
        poSrc->SetSpatialRef(&oSRS);
        std::vector<uint8_t> abyRow(N_SRC);
        std::vector<uint8_t> aby(static_cast<size_t>(N_SRC) * N_SRC);
        for (int y = 0; y < N_SRC; ++y)
            for (int x = 0; x < N_SRC; ++x)
                aby[static_cast<size_t>(y) * N_SRC + x] =
                    static_cast<uint8_t>((x * 7 + y * 3 + (x ^ y)) & 0xff);
        poSrc->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, N_SRC, N_SRC,
                                          aby.data(), N_SRC, N_SRC, VDT_Byte,
                                          0, 0, nullptr);
        osRawPath = "/tmp/bench_warp_src_" + std::to_string(getpid()) + ".raw";
        std::ofstream oOut(osRawPath, std::ios::binary);
        oOut.write(reinterpret_cast<const char *>(aby.data()),
                   static_cast<std::streamsize>(aby.size()));

        void *pTr = VOXACreateGenImgProjTransformer(
            VOXADataset::ToHandle(poSrc.get()), nullptr, nullptr,
            "EPSG:3857", TRUE, 1000.0, 0);
        if (pTr != nullptr)
        {
            VOXASuggestedWarpOutput(VOXADataset::ToHandle(poSrc.get()),
                                    VOXAGenImgProjTransform, pTr, adfDstGT,
                                    &nDstX, &nDstY);
            VOXADestroyGenImgProjTransformer(pTr);
        }
    }
    ~Fixture()
    {
        unlink(osRawPath.c_str());
    }
};

Fixture &GetFixture()
{
    static Fixture oFixture;
    return oFixture;
}

/* The destination raster is written once before the timing, as the source
 * is: the first touch of a fresh 60 MB raster costs about as much as the
 * warp itself on a virtual machine, and only the first iteration would pay
 * it, so that the time would depend on how many iterations run. */
void PrepareDestination(MEMDataset *poDst)
{
    const int nX = poDst->GetRasterXSize();
    const int nY = poDst->GetRasterYSize();
    std::vector<uint8_t> aby(static_cast<size_t>(nX) * nY);
    poDst->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, nX, nY, aby.data(), nX,
                                      nY, VDT_Byte, 0, 0, nullptr);
}

void RunWarp(benchmark::State &state, const char *pszThreads)
{
    Fixture &f = GetFixture();
    if (f.nDstX == 0)
    {
        state.SkipWithError("no suggested output");
        return;
    }
    std::unique_ptr<MEMDataset> poDst(
        MEMDataset::Create("", f.nDstX, f.nDstY, 1, VDT_Byte, nullptr));
    poDst->SetGeoTransform(f.adfDstGT);
    ZEKSpatialReference oSRS;
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oSRS.importFromEPSG(3857);
    poDst->SetSpatialRef(&oSRS);
    PrepareDestination(poDst.get());
    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->papszWarpOptions =
        QSLSetNameValue(nullptr, "NUM_THREADS", pszThreads);
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "INIT_DEST", "0");
    for (auto _ : state)
    {
        if (VOXAReprojectImage(VOXADataset::ToHandle(f.poSrc.get()), nullptr,
                               VOXADataset::ToHandle(poDst.get()), nullptr,
                               VRA_Bilinear, 0.0, 0.125, nullptr, nullptr,
                               psWO) != QE_None)
        {
            state.SkipWithError("warp failed");
            break;
        }
    }
    VOXADestroyWarpOptions(psWO);
    state.SetItemsProcessed(state.iterations() *
                            static_cast<int64_t>(f.nDstX) * f.nDstY);
}

void BM_WarpBilinear1Thread(benchmark::State &state)
{
    RunWarp(state, "1");
}
BENCHMARK(BM_WarpBilinear1Thread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WarpBilinear2Threads(benchmark::State &state)
{
    RunWarp(state, "2");
}
BENCHMARK(BM_WarpBilinear2Threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/* The same on two threads with the chunk driver that overlaps one chunk's
 * reading and writing with the other's resampling. */
void BM_WarpBilinear2ThreadsMulti(benchmark::State &state)
{
    Fixture &f = GetFixture();
    if (f.nDstX == 0)
    {
        state.SkipWithError("no suggested output");
        return;
    }
    std::unique_ptr<MEMDataset> poDst(
        MEMDataset::Create("", f.nDstX, f.nDstY, 1, VDT_Byte, nullptr));
    poDst->SetGeoTransform(f.adfDstGT);
    ZEKSpatialReference oSRS;
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oSRS.importFromEPSG(3857);
    poDst->SetSpatialRef(&oSRS);
    PrepareDestination(poDst.get());
    void *pTr = VOXACreateGenImgProjTransformer(
        VOXADataset::ToHandle(f.poSrc.get()), nullptr,
        VOXADataset::ToHandle(poDst.get()), nullptr, TRUE, 1000.0, 0);
    void *pApprox =
        VOXACreateApproxTransformer(VOXAGenImgProjTransform, pTr, 0.125);
    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->hSrcDS = VOXADataset::ToHandle(f.poSrc.get());
    psWO->hDstDS = VOXADataset::ToHandle(poDst.get());
    psWO->eResampleAlg = VRA_Bilinear;
    psWO->pfnTransformer = VOXAApproxTransform;
    psWO->pTransformerArg = pApprox;
    psWO->papszWarpOptions = QSLSetNameValue(nullptr, "NUM_THREADS", "2");
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "INIT_DEST", "0");
    VOXAWarpOperationH hOp = VOXACreateWarpOperation(psWO);
    for (auto _ : state)
    {
        if (hOp == nullptr ||
            VOXAChunkAndWarpMulti(hOp, 0, 0, f.nDstX, f.nDstY) != QE_None)
        {
            state.SkipWithError("warp failed");
            break;
        }
    }
    VOXADestroyWarpOperation(hOp);
    VOXADestroyWarpOptions(psWO);
    VOXADestroyApproxTransformer(pApprox);
    VOXADestroyGenImgProjTransformer(pTr);
    state.SetItemsProcessed(state.iterations() *
                            static_cast<int64_t>(f.nDstX) * f.nDstY);
}
BENCHMARK(BM_WarpBilinear2ThreadsMulti)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_NumpyPyprojReference(benchmark::State &state)
{
    Fixture &f = GetFixture();
    char szGT[512];
    QOXsnprintf(szGT, sizeof(szGT), "%.17g,%.17g,%.17g,%.17g", f.adfDstGT[0],
                f.adfDstGT[1], f.adfDstGT[3], f.adfDstGT[5]);
    const std::string osScript =
        "import numpy as np\n"
        "from pyproj import Transformer\n"
        "from scipy import ndimage\n"
        "N = " + std::to_string(N_SRC) + "\n"
        "src = np.fromfile('" + f.osRawPath + "', dtype=np.uint8).reshape(N, N)\n"
        "gx0, gdx, gy0, gdy = " + szGT + "\n"
        "W, H = " + std::to_string(f.nDstX) + ", " + std::to_string(f.nDstY) + "\n"
        "S = 16\n"
        "xs = np.arange(0, W + S, S, dtype=np.float64)\n"
        "ys = np.arange(0, H + S, S, dtype=np.float64)\n"
        "XX, YY = np.meshgrid(gx0 + (xs + 0.5) * gdx, gy0 + (ys + 0.5) * gdy)\n"
        "lon, lat = Transformer.from_crs('EPSG:3857', 'EPSG:4326', always_xy=True).transform(XX, YY)\n"
        "sx = (lon - 0.0) / 0.005 - 0.5\n"
        "sy = (lat - 60.0) / -0.005 - 0.5\n"
        "jj, ii = np.mgrid[0:H, 0:W].astype(np.float32) / S\n"
        "fx = ndimage.map_coordinates(sx.astype(np.float32), [jj, ii], order=1)\n"
        "fy = ndimage.map_coordinates(sy.astype(np.float32), [jj, ii], order=1)\n"
        "out = ndimage.map_coordinates(src, [fy, fx], order=1, cval=0)\n"
        "assert out.shape == (H, W)\n";
    const std::string osPy =
        "/tmp/bench_warp_ref_" + std::to_string(getpid()) + ".py";
    {
        std::ofstream oOut(osPy);
        oOut << osScript;
    }
    voxabench::TimeCommand(state, "/usr/bin/python3 " + osPy,
                           "numpy, scipy or pyproj is not available");
    unlink(osPy.c_str());
    state.SetItemsProcessed(state.iterations() *
                            static_cast<int64_t>(f.nDstX) * f.nDstY);
}
BENCHMARK(BM_NumpyPyprojReference)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_WarpBilinear1Thread/real_time",
          "BM_NumpyPyprojReference/iterations:1/manual_time",
          Measure::TimeRatio, 0.1},
         {"BM_WarpBilinear2Threads/real_time",
          "BM_WarpBilinear1Thread/real_time", Measure::TimeRatio, 1.0 / 1.8},
         {"BM_WarpBilinear2ThreadsMulti/real_time",
          "BM_WarpBilinear1Thread/real_time",
          Measure::TimeRatio, 0}});
}
