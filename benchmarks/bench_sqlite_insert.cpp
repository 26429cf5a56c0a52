// Inserting 10^6 points with 5 attributes in one transaction into a new
// SpatiaLite table through the driver, side by side with spatialite_tool
// (Debian's spatialite-bin) importing the same points from a shapefile into
// a new SpatiaLite database. Neither builds a spatial index. The shapefile
// is written once by the shapefile driver and kept between runs.
//   build-rel/benchmarks/bench_sqlite_insert
#include "bench_command.h"
#include "bench_points.h"
#include "bench_ratio.h"

#include "qox_conv.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr int kPoints = 1000000;
const char *const kDir = "/tmp/voxa_bench_sqlite";

/* Written in one transaction, as a program loading a database would. */
void WriteLayer(VOXADataset *poDS, QSLConstList papszLCO)
{
    ZEKLayer *poLayer =
        voxabench::CreatePointsLayer(poDS, papszLCO, /*bUpperCaseNames=*/false);
    poLayer->StartTransaction();
    voxabench::WritePoints(poLayer, kPoints);
    poLayer->CommitTransaction();
}

const std::string &Shapefile()
{
    static const std::string osPath = voxabench::PointsShapefileOnce(
        kDir, kPoints, [](VOXADataset *poDS) { WriteLayer(poDS, nullptr); });
    return osPath;
}

void BM_SQLiteDriverInsert(benchmark::State &state)
{
    RegisterZEKSQLite();
    const std::string osDB = std::string(kDir) + "/driver.sqlite";
    VUQMkdir(kDir, 0755);
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("SQLite");
    const char *const apszDSCO[] = {"SPATIALITE=YES", nullptr};
    const char *const apszLCO[] = {"SPATIAL_INDEX=NO", nullptr};
    for (auto _ : state)
    {
        state.PauseTiming();
        VUQUnlink(osDB.c_str());
        state.ResumeTiming();
        VOXADataset *poDS = poDriver->Create(osDB.c_str(), 0, 0, 0,
                                             VDT_Unknown, apszDSCO);
        WriteLayer(poDS, apszLCO);
        poDS->ReleaseRef();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SQLiteDriverInsert)->Unit(benchmark::kMillisecond);

void BM_SpatialiteToolImport(benchmark::State &state)
{
    std::string osShp = Shapefile();
    osShp.resize(osShp.size() - 4);
    const std::string osDB = std::string(kDir) + "/tool.sqlite";
    const std::string osCmd = "spatialite_tool -i -shp " + osShp + " -d " +
                              osDB +
                              " -t points -c UTF-8 -s 4326 > /dev/null 2>&1";
    voxabench::TimeCommand(state, osCmd, "spatialite_tool is not available",
                           voxabench::CommandClock::Wall,
                           [&osDB] { VUQUnlink(osDB.c_str()); });
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SpatialiteToolImport)->UseManualTime()->Unit(
    benchmark::kMillisecond);
}  // namespace

int main(int argc, char **argv)
{
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_SQLiteDriverInsert", "BM_SpatialiteToolImport/manual_time",
          voxabench::Measure::TimeRatio, 1.0}});
}
