// Transformers: 10^7 destination pixel centres (10000 rows of 1000) mapped
// back to source pixels through the general image transformer of a warp
// from UTM 33N to geographic degrees, exactly and through the approximating
// transformer (0.125 pixel), row by row as the warper calls them.
// Target: the approximating transformer at least 5 times faster.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include "voxa_alg.h"
#include "voxa_mem.h"
#include "zek_spatialref.h"

#include <memory>
#include <vector>

namespace
{

constexpr int N_ROWS = 10000;
constexpr int N_COLS = 1000;

struct Warp
{
    std::unique_ptr<MEMDataset> poSrc;
    std::unique_ptr<MEMDataset> poDst;
    void *pExact = nullptr;

    Warp()
    {
        poSrc.reset(MEMDataset::Create("", 4000, 4000, 0, VDT_Byte, nullptr));
        poDst.reset(MEMDataset::Create("", N_COLS, N_ROWS, 0, VDT_Byte, nullptr));
        double adfSrcGT[6] = {200000, 250, 0, 7000000, 0, -250};
        double adfDstGT[6] = {9.0, 0.014, 0, 63.0, 0, -0.0009};
        poSrc->SetGeoTransform(adfSrcGT);
        poDst->SetGeoTransform(adfDstGT);
        ZEKSpatialReference oUTM;
        ZEKSpatialReference oGeo;
        oUTM.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        oGeo.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        oUTM.importFromEPSG(32633);
        oGeo.importFromEPSG(4326);
        poSrc->SetSpatialRef(&oUTM);
        poDst->SetSpatialRef(&oGeo);
        pExact = VOXACreateGenImgProjTransformer2(
            VOXADataset::ToHandle(poSrc.get()),
            VOXADataset::ToHandle(poDst.get()), nullptr);
    }
    ~Warp()
    {
        VOXADestroyGenImgProjTransformer(pExact);
    }
};

void RunRows(benchmark::State &state, bool bApprox)
{
    Warp oWarp;
    if (oWarp.pExact == nullptr)
    {
        state.SkipWithError("cannot create the transformer");
        return;
    }
    void *pApprox = VOXACreateApproxTransformer(VOXAGenImgProjTransform,
                                                oWarp.pExact, 0.125);
    VOXATransformerFunc pfn = bApprox ? VOXAApproxTransform : VOXAGenImgProjTransform;
    void *pArg = bApprox ? pApprox : oWarp.pExact;

    std::vector<double> adfX(N_COLS), adfY(N_COLS), adfZ(N_COLS);
    std::vector<int> abSuccess(N_COLS);
    for (auto _ : state)
    {
        for (int iRow = 0; iRow < N_ROWS; ++iRow)
        {
            for (int i = 0; i < N_COLS; ++i)
            {
                adfX[i] = i + 0.5;
                adfY[i] = iRow + 0.5;
                adfZ[i] = 0.0;
            }
            pfn(pArg, TRUE, N_COLS, adfX.data(), adfY.data(), adfZ.data(),
                abSuccess.data());
            benchmark::DoNotOptimize(adfX.data());
        }
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<int64_t>(N_ROWS) * N_COLS);
    VOXADestroyTransformer(pApprox);
}

void BM_ExactTransformer(benchmark::State &state)
{
    RunRows(state, false);
}
BENCHMARK(BM_ExactTransformer)->Unit(benchmark::kMillisecond);

void BM_ApproxTransformer(benchmark::State &state)
{
    RunRows(state, true);
}
BENCHMARK(BM_ApproxTransformer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_ApproxTransformer", "BM_ExactTransformer", Measure::TimeRatio,
          0.2}});
}
