// Coordinate transformation throughput: a million points from WGS 84 to Web
// Mercator and to UTM 31N, through the library's transformation and, side
// by side, through proj_trans_generic on the same arrays. Then the cost of
// creating a transformation, new and taken back from the pool, and of
// transforming a bounding box (with its pole trials) beside
// proj_trans_bounds.
#include <benchmark/benchmark.h>

#include <proj.h>

#include "bench_ratio.h"

#include <cstring>
#include <vector>

#include "zek_spatialref.h"
#include "zek_srs_api.h"

namespace
{

constexpr int N_POINTS = 1000000;

/* Latitudes and longitudes over western Europe (UTM 31N's neighbourhood),
 * in EPSG:4326's own order. */
struct Points
{
    std::vector<double> adfLat;
    std::vector<double> adfLon;
    Points() : adfLat(N_POINTS), adfLon(N_POINTS)
    {
        for (int i = 0; i < N_POINTS; i++)
        {
            adfLat[i] = 40.0 + 20.0 * (i % 1000) / 1000.0;
            adfLon[i] = -3.0 + 12.0 * (i / 1000) / 1000.0;
        }
    }
};

const Points &GetPoints()
{
    static const Points oPoints;
    return oPoints;
}

void BM_Library(benchmark::State &state, int nTargetEPSG,
                ZSRAxisMappingStrategy eStrategy)
{
    ZEKSpatialReference oSource;
    ZEKSpatialReference oTarget;
    oSource.SetAxisMappingStrategy(eStrategy);
    oTarget.SetAxisMappingStrategy(eStrategy);
    oSource.importFromEPSG(4326);
    oTarget.importFromEPSG(nTargetEPSG);
    ZEKCoordinateTransformation *poCT =
        ZEKCreateCoordinateTransformation(&oSource, &oTarget);
    if (poCT == nullptr)
    {
        state.SkipWithError("cannot create the transformation");
        return;
    }

    const Points &oPoints = GetPoints();
    const bool bSwap = eStrategy == ZAMS_TRADITIONAL_GIS_ORDER;
    std::vector<double> adfX(N_POINTS);
    std::vector<double> adfY(N_POINTS);
    std::vector<int> abSuccess(N_POINTS);
    for (auto _ : state)
    {
        state.PauseTiming();
        memcpy(adfX.data(), (bSwap ? oPoints.adfLon : oPoints.adfLat).data(),
               sizeof(double) * N_POINTS);
        memcpy(adfY.data(), (bSwap ? oPoints.adfLat : oPoints.adfLon).data(),
               sizeof(double) * N_POINTS);
        state.ResumeTiming();
        poCT->Transform(N_POINTS, adfX.data(), adfY.data(), nullptr, nullptr,
                        abSuccess.data());
        benchmark::DoNotOptimize(adfX.data());
    }
    state.SetItemsProcessed(state.iterations() * N_POINTS);
    ZEKCoordinateTransformation::DestroyCT(poCT);
    ZSRClearTransformationPool();
}

void BM_ProjTransGeneric(benchmark::State &state, const char *pszTarget)
{
    PJ_CONTEXT *ctx = proj_context_create();
    PJ *pj = proj_create_crs_to_crs(ctx, "EPSG:4326", pszTarget, nullptr);
    if (pj == nullptr)
    {
        state.SkipWithError("PROJ cannot create the operation");
        proj_context_destroy(ctx);
        return;
    }

    const Points &oPoints = GetPoints();
    std::vector<double> adfX(N_POINTS);
    std::vector<double> adfY(N_POINTS);
    for (auto _ : state)
    {
        state.PauseTiming();
        memcpy(adfX.data(), oPoints.adfLat.data(), sizeof(double) * N_POINTS);
        memcpy(adfY.data(), oPoints.adfLon.data(), sizeof(double) * N_POINTS);
        state.ResumeTiming();
        proj_trans_generic(pj, PJ_FWD, adfX.data(), sizeof(double), N_POINTS,
                           adfY.data(), sizeof(double), N_POINTS, nullptr, 0, 0,
                           nullptr, 0, 0);
        benchmark::DoNotOptimize(adfX.data());
    }
    state.SetItemsProcessed(state.iterations() * N_POINTS);
    proj_destroy(pj);
    proj_context_destroy(ctx);
}

/* Creation of a transformation that the pool cannot serve (emptied before
 * each creation), and of one that it can. */
void BM_Create(benchmark::State &state, bool bPooled)
{
    ZEKSpatialReference oSource;
    ZEKSpatialReference oTarget;
    oSource.importFromEPSG(4326);
    oTarget.importFromEPSG(32631);
    ZSRClearTransformationPool();
    for (auto _ : state)
    {
        if (!bPooled)
        {
            state.PauseTiming();
            ZSRClearTransformationPool();
            state.ResumeTiming();
        }
        ZEKCoordinateTransformation *poCT =
            ZEKCreateCoordinateTransformation(&oSource, &oTarget);
        benchmark::DoNotOptimize(poCT);
        ZEKCoordinateTransformation::DestroyCT(poCT);
    }
    ZSRClearTransformationPool();
}

/* A polar stereographic box around the north pole to WGS 84: a ring of
 * 4 x (densify + 1) points and the two pole trials. */
void BM_TransformBounds(benchmark::State &state, int nDensify)
{
    ZEKSpatialReference oSource;
    ZEKSpatialReference oTarget;
    oSource.importFromEPSG(3413);
    oTarget.importFromEPSG(4326);
    ZEKCoordinateTransformation *poCT =
        ZEKCreateCoordinateTransformation(&oSource, &oTarget);
    if (poCT == nullptr)
    {
        state.SkipWithError("cannot create the transformation");
        return;
    }
    for (auto _ : state)
    {
        double adfOut[4];
        poCT->TransformBounds(-3e6, -3e6, 3e6, 3e6, &adfOut[0], &adfOut[1],
                              &adfOut[2], &adfOut[3], nDensify);
        benchmark::DoNotOptimize(adfOut);
    }
    ZEKCoordinateTransformation::DestroyCT(poCT);
    ZSRClearTransformationPool();
}

void BM_ProjTransBounds(benchmark::State &state, int nDensify)
{
    PJ_CONTEXT *ctx = proj_context_create();
    PJ *pj = proj_create_crs_to_crs(ctx, "EPSG:3413", "EPSG:4326", nullptr);
    if (pj == nullptr)
    {
        state.SkipWithError("PROJ cannot create the operation");
        proj_context_destroy(ctx);
        return;
    }
    for (auto _ : state)
    {
        double adfOut[4];
        proj_trans_bounds(ctx, pj, PJ_FWD, -3e6, -3e6, 3e6, 3e6, &adfOut[0],
                          &adfOut[1], &adfOut[2], &adfOut[3], nDensify);
        benchmark::DoNotOptimize(adfOut);
    }
    proj_destroy(pj);
    proj_context_destroy(ctx);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Library, to3857_authority_order, 3857, ZAMS_AUTHORITY_COMPLIANT)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Library, to3857_traditional_order, 3857,
                  ZAMS_TRADITIONAL_GIS_ORDER)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProjTransGeneric, to3857, "EPSG:3857")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Library, to32631_authority_order, 32631,
                  ZAMS_AUTHORITY_COMPLIANT)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Library, to32631_traditional_order, 32631,
                  ZAMS_TRADITIONAL_GIS_ORDER)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProjTransGeneric, to32631, "EPSG:32631")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Create, new_transformation, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Create, from_pool, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TransformBounds, densify_21, 21)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TransformBounds, densify_10000, 10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProjTransBounds, densify_21, 21)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProjTransBounds, densify_10000, 10000)
    ->Unit(benchmark::kMicrosecond);

// TransformBounds within 1.5x of proj_trans_bounds; the point throughput
// beside proj_trans_generic for reference.
int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_TransformBounds/densify_21", "BM_ProjTransBounds/densify_21",
          Measure::TimeRatio, 1.5},
         {"BM_TransformBounds/densify_10000",
          "BM_ProjTransBounds/densify_10000", Measure::TimeRatio, 1.5},
         {"BM_Library/to3857_authority_order", "BM_ProjTransGeneric/to3857",
          Measure::TimeRatio, 0},
         {"BM_Library/to32631_authority_order", "BM_ProjTransGeneric/to32631",
          Measure::TimeRatio, 0}});
}
