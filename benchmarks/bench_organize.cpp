// Polygon organisation of n loose rings: grid cells holding an outer square
// with holes and islands, shuffled, in random orientations. The reported
// complexity should come out close to n log n for the general method (and
// linear for the orientation methods).
#include <benchmark/benchmark.h>

#include "zek_geometry.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{

std::vector<ZEKGeometry *> MakeRings(int nTarget)
{
    std::mt19937 oRng(static_cast<unsigned>(nTarget));
    std::vector<ZEKGeometry *> apoGeoms;
    auto addSquare = [&apoGeoms](double x0, double y0, double s, bool bCW)
    {
        ZEKLinearRing *poRing = new ZEKLinearRing();
        poRing->addPoint(x0, y0);
        if (bCW)
        {
            poRing->addPoint(x0, y0 + s);
            poRing->addPoint(x0 + s, y0 + s);
            poRing->addPoint(x0 + s, y0);
        }
        else
        {
            poRing->addPoint(x0 + s, y0);
            poRing->addPoint(x0 + s, y0 + s);
            poRing->addPoint(x0, y0 + s);
        }
        poRing->addPoint(x0, y0);
        ZEKPolygon *poPoly = new ZEKPolygon();
        poPoly->addRingDirectly(poRing);
        apoGeoms.push_back(poPoly);
    };
    const int nSide = 1 + static_cast<int>(std::sqrt(nTarget / 3.0));
    for (int iCell = 0; static_cast<int>(apoGeoms.size()) < nTarget; ++iCell)
    {
        const double x = 20.0 * (iCell % nSide);
        const double y = 20.0 * (iCell / nSide);
        addSquare(x, y, 10, true);
        if (iCell % 3 == 2)
            continue;
        addSquare(x + 1, y + 1, 5, false);
        if (iCell % 3 == 1)
            addSquare(x + 2, y + 2, 2, true);
    }
    apoGeoms.resize(static_cast<size_t>(nTarget));
    std::shuffle(apoGeoms.begin(), apoGeoms.end(), oRng);
    return apoGeoms;
}

void RunOrganize(benchmark::State &state, const char *pszMethod)
{
    const int nRings = static_cast<int>(state.range(0));
    const char *const apszOptions[] = {pszMethod, nullptr};
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<ZEKGeometry *> apoGeoms = MakeRings(nRings);
        state.ResumeTiming();
        int bValid = 0;
        ZEKGeometry *poResult = ZEKGeometryFactory::organizePolygons(
            apoGeoms.data(), nRings, &bValid, apszOptions);
        benchmark::DoNotOptimize(poResult);
        state.PauseTiming();
        delete poResult;
        state.ResumeTiming();
    }
    state.SetComplexityN(nRings);
}

void BM_OrganizeDefault(benchmark::State &state)
{
    RunOrganize(state, "METHOD=DEFAULT");
}

void BM_OrganizeOnlyCCW(benchmark::State &state)
{
    RunOrganize(state, "METHOD=ONLY_CCW");
}

}  // namespace

BENCHMARK(BM_OrganizeDefault)
    ->RangeMultiplier(2)
    ->Range(1 << 10, 1 << 17)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_OrganizeOnlyCCW)
    ->RangeMultiplier(2)
    ->Range(1 << 10, 1 << 17)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
