// Contouring: a 4000 x 4000 Float32 DEM (a sum of smooth hills and valleys
// with a little noise, about 0 .. 1200 m) traced at a 20 m interval into a
// layer that only counts what it gets, as lines and as polygons. Prints the
// time, the peak resident memory the call added and the feature count.
//   build-rel/benchmarks/bench_contour
#include <benchmark/benchmark.h>

#include "voxa_alg.h"
#include "voxa_mem.h"
#include "zeksf_frmts.h"
#include "zek_feature.h"

#include "bench_sink.h"

#include <cmath>
#include <malloc.h>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int N = 4000;

class CountingLayer final : public voxabench::SinkLayer
{
  public:
    int64_t nCount = 0;
    int64_t nPoints = 0;

    explicit CountingLayer(ZEKwkbGeometryType eType)
        : voxabench::SinkLayer("elev", eType)
    {
    }

  protected:
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override
    {
        ++nCount;
        const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
        if (poGeom == nullptr)
            return ZEKERR_NONE;
        if (ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbLineString)
        {
            nPoints += poGeom->toLineString()->getNumPoints();
            return ZEKERR_NONE;
        }
        for (const auto *poPart : *poGeom->toGeometryCollection())
        {
            const ZEKPolygon *poPoly = poPart->toPolygon();
            nPoints += poPoly->getExteriorRing()->getNumPoints();
            for (int i = 0; i < poPoly->getNumInteriorRings(); ++i)
                nPoints += poPoly->getInteriorRing(i)->getNumPoints();
        }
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
        poDS.reset(MEMDataset::Create("", N, N, 1, VDT_Float32, nullptr));
        std::mt19937 oRng(1);
        std::uniform_real_distribution<double> oU(0, 1);
        struct Hill
        {
            double x, y, r, h;
        };
        std::vector<Hill> aHills(60);
        for (auto &h : aHills)
            h = Hill{oU(oRng) * N, oU(oRng) * N, 150 + oU(oRng) * 600,
                     (oU(oRng) - 0.3) * 500};
        std::vector<float> af(static_cast<size_t>(N) * N);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                double v = 300 + 0.05 * x + 0.03 * y +
                           20 * std::sin(x / 37.0) * std::cos(y / 53.0);
                for (const auto &h : aHills)
                {
                    const double d2 =
                        (x - h.x) * (x - h.x) + (y - h.y) * (y - h.y);
                    if (d2 < 9 * h.r * h.r)
                        v += h.h * std::exp(-d2 / (h.r * h.r));
                }
                v += oU(oRng) * 0.5;
                af[static_cast<size_t>(y) * N + x] = static_cast<float>(v);
            }
        poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, N, N, af.data(), N,
                                         N, VDT_Float32, 0, 0, nullptr);
        poDS->GetRasterBand(1)->ComputeStatistics(FALSE, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr,
                                                  nullptr);
    }
};

Fixture &GetFixture()
{
    static Fixture oFixture;
    return oFixture;
}

void Run(benchmark::State &state, bool bPolygons)
{
    Fixture &oFix = GetFixture();
    VOXARasterBandH hBand = VOXAGetRasterBand(
        VOXADataset::ToHandle(oFix.poDS.get()), 1);
    for (auto _ : state)
    {
        CountingLayer oLayer(bPolygons ? wkbMultiPolygon : wkbLineString);
        const char *apszOptions[] = {"LEVEL_INTERVAL=20", "ELEV_FIELD=0",
                                     bPolygons ? "POLYGONIZE=YES" : nullptr,
                                     nullptr};
        ResetPeakRSS();
        const int64_t nBefore = PeakRSS();
        if (VOXAContourGenerateEx(hBand, ZEKLayer::ToHandle(&oLayer),
                                  const_cast<char **>(apszOptions), nullptr,
                                  nullptr) != QE_None)
            state.SkipWithError("VOXAContourGenerateEx failed");
        state.counters["features"] = static_cast<double>(oLayer.nCount);
        state.counters["points"] = static_cast<double>(oLayer.nPoints);
        state.counters["peak_MB"] = (PeakRSS() - nBefore) / 1048576.0;
    }
}

void BM_ContourLines(benchmark::State &state)
{
    Run(state, false);
}
void BM_ContourPolygons(benchmark::State &state)
{
    Run(state, true);
}

}  // namespace

BENCHMARK(BM_ContourLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ContourPolygons)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
