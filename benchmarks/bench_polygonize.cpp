// Polygonizing: a 4000 x 4000 Int32 raster of about 10^5 regions (wavy
// cells of 13 x 13 pixels with distinct neighbouring values) turned into
// polygon features of a layer that only counts them, 4- and 8-connected.
// Prints the time, the peak resident memory the call added and the feature
// count.
//   build-rel/benchmarks/bench_polygonize
#include <benchmark/benchmark.h>

#include "voxa_alg.h"
#include "voxa_mem.h"
#include "zeksf_frmts.h"
#include "zek_feature.h"

#include "bench_sink.h"

#include <cmath>
#include <malloc.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int N = 4000;
constexpr int CELL = 13;

/* Counts the features it is given and keeps none. */
class CountingLayer final : public voxabench::SinkLayer
{
  public:
    int64_t nCount = 0;
    double dfArea = 0;

    CountingLayer() : voxabench::SinkLayer("value", wkbPolygon)
    {
    }
    int TestCapability(const char *pszCap) override
    {
        return EQUAL(pszCap, "SequentialWrite");
    }

  protected:
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override
    {
        ++nCount;
        const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
        if (poGeom != nullptr)
            dfArea += poGeom->toPolygon()->get_Area();
        return ZEKERR_NONE;
    }
};

using voxabench::PeakRSS;
using voxabench::ResetPeakRSS;

struct Fixture
{
    std::unique_ptr<MEMDataset> poDS;
    Fixture()
    {
        poDS.reset(MEMDataset::Create("", N, N, 1, VDT_Int32, nullptr));
        std::vector<int32_t> an(static_cast<size_t>(N) * N);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                const int xs =
                    x + static_cast<int>(3 * std::sin(y / 5.0) + 3);
                const int ys =
                    y + static_cast<int>(3 * std::cos(x / 7.0) + 3);
                const int nCell = (ys / CELL) * 1000 + xs / CELL;
                // neighbours differ: a multiplicative hash of the cell
                an[static_cast<size_t>(y) * N + x] =
                    static_cast<int32_t>((nCell * 2654435761U) >> 8);
            }
        poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, N, N, an.data(), N,
                                         N, VDT_Int32, 0, 0, nullptr);
    }
};

Fixture &GetFixture()
{
    static Fixture oFixture;
    return oFixture;
}

void Run(benchmark::State &state, const char *pszOption)
{
    Fixture &oFix = GetFixture();
    VOXARasterBandH hBand = VOXAGetRasterBand(
        VOXADataset::ToHandle(oFix.poDS.get()), 1);
    for (auto _ : state)
    {
        CountingLayer oLayer;
        const char *apszOptions[] = {pszOption, nullptr};
        ResetPeakRSS();
        const int64_t nBefore = PeakRSS();
        if (VOXAPolygonize(hBand, nullptr, ZEKLayer::ToHandle(&oLayer), 0,
                           const_cast<char **>(apszOptions), nullptr,
                           nullptr) != QE_None)
            state.SkipWithError("VOXAPolygonize failed");
        const int64_t nPeak = PeakRSS();
        state.counters["features"] = static_cast<double>(oLayer.nCount);
        state.counters["peak_MB"] = (nPeak - nBefore) / 1048576.0;
        if (oLayer.dfArea != static_cast<double>(N) * N)
            state.SkipWithError("areas do not add up to the raster");
    }
}

void BM_Polygonize4(benchmark::State &state)
{
    Run(state, nullptr);
}
void BM_Polygonize8(benchmark::State &state)
{
    Run(state, "8CONNECTED=8");
}

}  // namespace

BENCHMARK(BM_Polygonize4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Polygonize8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
