// The quad tree with 10^6 small rectangles: building it, and searching it
// with small windows, in bucket mode and in fixed-depth mode.
//
// Targets: building (up to a first search) in under half a second in both
// modes; a search returning a handful of elements in microseconds,
// thousands of times faster than a scan.
#include "qox_conv.h"
#include "qox_quad_tree.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

constexpr size_t kItems = 1000000;
constexpr double kExtent = 10000.0;

const std::vector<QOXQuadTreeRect> &Rects()
{
    static const std::vector<QOXQuadTreeRect> aoRects = []() {
        std::mt19937 oRng(2024);
        std::uniform_real_distribution<double> oPos(0, kExtent);
        std::uniform_real_distribution<double> oSize(0, 10);
        std::vector<QOXQuadTreeRect> ao;
        ao.reserve(kItems);
        for (size_t i = 0; i < kItems; ++i)
        {
            const double x = oPos(oRng), y = oPos(oRng);
            ao.push_back(QOXQuadTreeRect{x, y, x + oSize(oRng), y + oSize(oRng)});
        }
        return ao;
    }();
    return aoRects;
}

QOXQuadTree *Build(bool bFixedDepth)
{
    const QOXQuadTreeRect sRoot{0, 0, kExtent + 10, kExtent + 10};
    QOXQuadTree *hTree = QOXQuadTreeCreate(&sRoot, nullptr);
    if (bFixedDepth)
        QOXQuadTreeSetMaxDepth(hTree, QOXQuadTreeGetAdvisedMaxDepth(kItems));
    const auto &aoRects = Rects();
    for (size_t i = 0; i < kItems; ++i)
        QOXQuadTreeInsertWithBounds(hTree, reinterpret_cast<void *>(i + 1),
                                    &aoRects[i]);
    // A tree filled while empty is built when first read: the build is
    // timed up to a first search.
    const QOXQuadTreeRect sWindow{0, 0, 1, 1};
    int nCount = 0;
    VUQFree(QOXQuadTreeSearch(hTree, &sWindow, &nCount));
    return hTree;
}

void BM_QuadTreeInsert1M(benchmark::State &state)
{
    const bool bFixedDepth = state.range(0) != 0;
    Rects();
    for (auto _ : state)
    {
        QOXQuadTree *hTree = Build(bFixedDepth);
        benchmark::DoNotOptimize(hTree);
        state.PauseTiming();
        QOXQuadTreeDestroy(hTree);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kItems));
}
BENCHMARK(BM_QuadTreeInsert1M)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"fixed_depth"})
    ->Unit(benchmark::kMillisecond);

void BM_QuadTreeSearch1M(benchmark::State &state)
{
    const bool bFixedDepth = state.range(0) != 0;
    QOXQuadTree *hTree = Build(bFixedDepth);
    std::mt19937 oRng(7);
    std::uniform_real_distribution<double> oPos(0, kExtent - 50);
    int64_t nFound = 0;
    for (auto _ : state)
    {
        const double x = oPos(oRng), y = oPos(oRng);
        const QOXQuadTreeRect sQuery{x, y, x + 50, y + 50};
        int nCount = 0;
        void **papElts = QOXQuadTreeSearch(hTree, &sQuery, &nCount);
        nFound += nCount;
        VUQFree(papElts);
    }
    state.counters["found_per_query"] = benchmark::Counter(
        static_cast<double>(nFound) / static_cast<double>(state.iterations()));
    QOXQuadTreeDestroy(hTree);
}
BENCHMARK(BM_QuadTreeSearch1M)->Arg(0)->Arg(1)->ArgNames({"fixed_depth"});

// The scan the tree saves: one pass over every rectangle per query.
void BM_LinearScan1M(benchmark::State &state)
{
    const auto &aoRects = Rects();
    std::mt19937 oRng(7);
    std::uniform_real_distribution<double> oPos(0, kExtent - 50);
    for (auto _ : state)
    {
        const double x = oPos(oRng), y = oPos(oRng);
        int64_t nFound = 0;
        for (const auto &r : aoRects)
            nFound += r.minx <= x + 50 && x <= r.maxx && r.miny <= y + 50 &&
                      y <= r.maxy;
        benchmark::DoNotOptimize(nFound);
    }
}
BENCHMARK(BM_LinearScan1M)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_QuadTreeInsert1M/fixed_depth:0", nullptr, Measure::Seconds, 0.5},
         {"BM_QuadTreeInsert1M/fixed_depth:1", nullptr, Measure::Seconds, 0.5},
         {"BM_QuadTreeSearch1M/fixed_depth:0", "BM_LinearScan1M",
          Measure::TimeRatio, 1e-3},
         {"BM_QuadTreeSearch1M/fixed_depth:1", "BM_LinearScan1M",
          Measure::TimeRatio, 1e-3}});
}
