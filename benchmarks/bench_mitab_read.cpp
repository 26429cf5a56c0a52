// Reading 10^6 points with 5 attributes from a MapInfo native table through
// the "MapInfo File" driver, side by side with the shapefile driver reading
// the same points. Both files are written once into temporary directories.
//   build-rel/benchmarks/bench_mitab_read --benchmark_repetitions=5
#include "bench_points.h"
#include "bench_ratio.h"

#include "../zek/zeksf_frmts/mitab/mitab.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"

#include <cstring>
#include <string>

namespace
{
constexpr int kPoints = 1000000;

const std::string &ShapeFixture()
{
    static const std::string osPath = voxabench::PointsShapefileOnce(
        "/tmp/voxa_bench_shape", kPoints,
        [](VOXADataset *poDS)
        {
            voxabench::WritePoints(
                voxabench::CreatePointsLayer(poDS, nullptr,
                                             /*bUpperCaseNames=*/true),
                kPoints);
        });
    return osPath;
}

/* The same points as a native table: the 64-bit integer, which MapInfo
 * has no type for, is kept as a Float. */
const std::string &TabFixture()
{
    static const std::string osPath = []()
    {
        VUQMkdir("/tmp/voxa_bench_mitab", 0755);
        const std::string osTab = "/tmp/voxa_bench_mitab/points.tab";
        {
            TABDATFile oDat;
            if (oDat.Open("/tmp/voxa_bench_mitab/points.dat", TABRead) == 0 &&
                oDat.GetRecordCount() == kPoints)
                return osTab;
        }
        TABFile oTab;
        oTab.Open(osTab.c_str(), TABWrite);
        oTab.SetBounds(-1, -1, 1001, 1001);
        oTab.AddFieldNative("id", TABFInteger, 9);
        oTab.AddFieldNative("name", TABFChar, 16);
        oTab.AddFieldNative("value", TABFDecimal, 12, 3);
        oTab.AddFieldNative("big", TABFFloat);
        oTab.AddFieldNative("day", TABFDate);
        TABPoint oPoint(oTab.GetLayerDefn());
        for (int i = 0; i < kPoints; i++)
        {
            voxabench::FillPointFeature(oPoint, i);
            oTab.CreateFeature(&oPoint);
        }
        oTab.Close();
        return osTab;
    }();
    return osPath;
}

template <bool bTab> void ReadPoints(benchmark::State &state)
{
    const std::string &osPath = bTab ? TabFixture() : ShapeFixture();
    for (auto _ : state)
    {
        const char *const apszDrivers[] = {
            bTab ? "MapInfo File" : "ESRI Shapefile", nullptr};
        VOXADataset *poDS =
            VOXADataset::Open(osPath.c_str(), VOXA_OF_VECTOR, apszDrivers);
        if (poDS == nullptr)
        {
            state.SkipWithError("cannot open the fixture");
            return;
        }
        ZEKLayer *poLayer = poDS->GetLayer(0);
        double dfSum = 0;
        int nYear = 0, nMonth = 0, nDay = 0, nCount = 0;
        for (auto &&poFeature : poLayer)
        {
            const ZEKPoint *poPoint = poFeature->GetGeometryRef()->toPoint();
            dfSum += poPoint->getX() + poPoint->getY();
            dfSum += poFeature->GetFieldAsInteger(0);
            dfSum += strlen(poFeature->GetFieldAsString(1));
            dfSum += poFeature->GetFieldAsDouble(2);
            dfSum += static_cast<double>(poFeature->GetFieldAsInteger64(3));
            poFeature->GetFieldAsDateTime(4, &nYear, &nMonth, &nDay, nullptr,
                                          nullptr, static_cast<int *>(nullptr),
                                          nullptr);
            dfSum += nYear;
            nCount++;
        }
        benchmark::DoNotOptimize(dfSum);
        poDS->ReleaseRef();
        if (nCount != kPoints)
            state.SkipWithError("wrong feature count");
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_MitabRead(benchmark::State &state)
{
    RegisterZEKTAB();
    ReadPoints<true>(state);
}
BENCHMARK(BM_MitabRead)->Unit(benchmark::kMillisecond);

void BM_ShapeRead(benchmark::State &state)
{
    ReadPoints<false>(state);
}
BENCHMARK(BM_ShapeRead)->Unit(benchmark::kMillisecond);

}  // namespace

// Goal: the native table read within 1.5 times the shapefile read.
int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_MitabRead", "BM_ShapeRead", Measure::TimeRatio, 1.5}});
}
