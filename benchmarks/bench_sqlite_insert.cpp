// Inserting 10^6 points with 5 attributes in one transaction into a new
// SpatiaLite table through the driver, side by side with spatialite_tool
// (Debian's spatialite-bin) importing the same points from a shapefile into
// a new SpatiaLite database. Neither builds a spatial index. The shapefile
// is written once by the shapefile driver and kept between runs.
//   build-rel/benchmarks/bench_sqlite_insert
#include "bench_ratio.h"

#include "qox_conv.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr int kPoints = 1000000;
const char *const kDir = "/tmp/voxa_bench_sqlite";

struct FieldSpec
{
    const char *pszName;
    ZEKFieldType eType;
    int nWidth;
    int nPrecision;
};
const FieldSpec asFields[] = {{"id", ZFTInteger, 9, 0},
                              {"name", ZFTString, 16, 0},
                              {"value", ZFTReal, 12, 3},
                              {"big", ZFTInteger64, 14, 0},
                              {"day", ZFTDate, 8, 0}};

void FillFeature(ZEKFeature &oFeature, int i)
{
    oFeature.SetFID(-1);
    oFeature.SetField(0, i);
    oFeature.SetField(1, QOXSPrintf("name_%d", i % 1000));
    oFeature.SetField(2, i * 0.125);
    oFeature.SetField(3, static_cast<int64_t>(i) * 100000);
    oFeature.SetField(4, 2000 + i % 20, 1 + i % 12, 1 + i % 28);
    oFeature.SetGeometryDirectly(new ZEKPoint(i % 1000, i / 1000));
}

void WriteLayer(VOXADataset *poDS, QSLConstList papszLCO)
{
    ZEKLayer *poLayer =
        poDS->CreateLayer("points", nullptr, wkbPoint, papszLCO);
    for (const auto &sField : asFields)
    {
        ZEKFieldDefn oField(sField.pszName, sField.eType);
        oField.SetWidth(sField.nWidth);
        oField.SetPrecision(sField.nPrecision);
        poLayer->CreateField(&oField);
    }
    poLayer->StartTransaction();
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    for (int i = 0; i < kPoints; i++)
    {
        FillFeature(oFeature, i);
        poLayer->CreateFeature(&oFeature);
    }
    poLayer->CommitTransaction();
}

const std::string &Shapefile()
{
    static std::string osPath;
    if (!osPath.empty())
        return osPath;
    VUQMkdir(kDir, 0755);
    osPath = std::string(kDir) + "/points.shp";
    RegisterZEKShape();
    VUQStatRecord sStat;
    if (VUQStatL(osPath.c_str(), &sStat) == 0 &&
        sStat.st_size == 100 + 28 * static_cast<int64_t>(kPoints))
        return osPath;
    VOXADriver *poDriver =
        GetVOXADriverManager()->GetDriverByName("ESRI Shapefile");
    VOXADataset *poDS =
        poDriver->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown, nullptr);
    WriteLayer(poDS, nullptr);
    poDS->ReleaseRef();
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
    for (auto _ : state)
    {
        VUQUnlink(osDB.c_str());
        const auto tStart = std::chrono::steady_clock::now();
        if (system(osCmd.c_str()) != 0)
        {
            state.SkipWithError("spatialite_tool is not available");
            break;
        }
        const auto tEnd = std::chrono::steady_clock::now();
        state.SetIterationTime(
            std::chrono::duration<double>(tEnd - tStart).count());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SpatialiteToolImport)->UseManualTime()->Unit(
    benchmark::kMillisecond);
}  // namespace

int main(int argc, char **argv)
{
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_SQLiteDriverInsert", "BM_SpatialiteToolImport",
          voxabench::Measure::TimeRatio, 1.0}});
}
