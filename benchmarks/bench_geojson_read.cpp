// Reading a GeoJSON FeatureCollection of 10^6 point features (about 200 MB)
// with three properties each: the driver (open, whose streamed first pass
// scans the schema, then every feature with its geometry and fields), the
// driver's reading pass alone (after the open), and python3's json.load of
// the same file followed by the same sums, side by side. The document is
// written once into /tmp and kept between runs.
//   build-rel/benchmarks/bench_geojson_read
#include "bench_command.h"
#include "bench_document.h"
#include "bench_ratio.h"

#include "qox_conv.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr int kPoints = 1000000;

const std::string &Fixture()
{
    static const std::string osPath = voxabench::WriteDocumentOnce(
        "/tmp/voxa_bench_geojson", "points.geojson", 150000000,
        "{\"type\": \"FeatureCollection\", \"name\": \"points\", "
        "\"features\": [\n",
        kPoints,
        [](int i)
        {
            char szLine[1024];
            const int nLen = QOXsnprintf(
                szLine, sizeof(szLine),
                "%s{\"type\": \"Feature\", \"properties\": {\"id\": %d, "
                "\"name\": \"name_%d\", \"value\": %.3f, \"comment\": "
                "\"a feature of the benchmark\"}, \"geometry\": {\"type\": "
                "\"Point\", \"coordinates\": [%.6f, %.6f]}}",
                i ? ",\n" : "", i, i % 1000, i * 0.125,
                -170 + (i / 16000) * 0.01, -80 + (i % 16000) * 0.01);
            return std::string(szLine, static_cast<size_t>(nLen));
        },
        "\n]}\n");
    return osPath;
}

double ReadLayer(ZEKLayer *poLayer)
{
    double dfSum = 0;
    for (auto &&poFeature : poLayer)
    {
        const ZEKPoint *poPoint = poFeature->GetGeometryRef()->toPoint();
        dfSum += poPoint->getX() + poPoint->getY();
        dfSum += poFeature->GetFieldAsInteger(0);
        dfSum += strlen(poFeature->GetFieldAsString(1));
        dfSum += poFeature->GetFieldAsDouble(2);
        dfSum += strlen(poFeature->GetFieldAsString(3));
    }
    return dfSum;
}

VOXADataset *OpenFixture()
{
    RegisterZEKGeoJSON();
    const char *const apszDrivers[] = {"GeoJSON", nullptr};
    return VOXADataset::Open(Fixture().c_str(), VOXA_OF_VECTOR, apszDrivers);
}

void BM_GeoJSONDriverOpenAndRead(benchmark::State &state)
{
    Fixture();
    for (auto _ : state)
    {
        VOXADataset *poDS = OpenFixture();
        if (poDS == nullptr)
        {
            state.SkipWithError("cannot open the document");
            break;
        }
        benchmark::DoNotOptimize(ReadLayer(poDS->GetLayer(0)));
        poDS->ReleaseRef();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GeoJSONDriverOpenAndRead)->Unit(benchmark::kMillisecond);

void BM_GeoJSONDriverRead(benchmark::State &state)
{
    VOXADataset *poDS = OpenFixture();
    if (poDS == nullptr)
    {
        state.SkipWithError("cannot open the document");
        return;
    }
    ZEKLayer *poLayer = poDS->GetLayer(0);
    for (auto _ : state)
    {
        poLayer->ResetReading();
        benchmark::DoNotOptimize(ReadLayer(poLayer));
    }
    poDS->ReleaseRef();
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GeoJSONDriverRead)->Unit(benchmark::kMillisecond);

/* What a Python program does with the json module: load the whole
 * document, then each feature's properties and coordinates. */
void BM_PythonJsonLoad(benchmark::State &state)
{
    const std::string &osPath = Fixture();
    const std::string osCmd =
        "/usr/bin/python3 -c \"\n"
        "import json\n"
        "doc = json.load(open('" +
        osPath +
        "'))\n"
        "s = 0.0\n"
        "for f in doc['features']:\n"
        "    p = f['properties']\n"
        "    x, y = f['geometry']['coordinates']\n"
        "    s += x + y + p['id'] + len(p['name']) + p['value'] + "
        "len(p['comment'])\n"
        "\" > /dev/null 2>&1";
    voxabench::TimeCommand(state, osCmd, "python3 failed");
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PythonJsonLoad)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
}  // namespace

// The goal: the driver, open included, faster than python's json.load; the
// reading pass alone is printed beside it for reference.
int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_GeoJSONDriverOpenAndRead",
          "BM_PythonJsonLoad/iterations:1/manual_time", Measure::TimeRatio,
          1.0},
         {"BM_GeoJSONDriverRead", "BM_PythonJsonLoad/iterations:1/manual_time",
          Measure::TimeRatio, 0}});
}
