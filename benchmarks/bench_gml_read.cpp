// Reading a GML 3.2 WFS response of 10^6 point features (about 260 MB) with
// an identifier and three properties each: the driver (open, which scans
// the document once for its classes, then every feature with its geometry
// and fields), the driver's reading pass alone (after the open), and a
// python3-lxml iterparse pass that extracts the same properties and
// coordinates, side by side. Each is timed by the processor time it uses
// (the child's for lxml), so that a busy machine does not decide the
// ratio. The document is written once into /tmp and kept between runs.
//   build-rel/benchmarks/bench_gml_read
#include "bench_command.h"
#include "bench_document.h"
#include "bench_ratio.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr int kPoints = 1000000;

const std::string &Fixture()
{
    static const std::string osPath = voxabench::WriteDocumentOnce(
        "/tmp/voxa_bench_gml", "pt32.gml", 200000000,
        QOXSPrintf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<wfs:FeatureCollection "
                   "xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" "
                   "xmlns:gml=\"http://www.opengis.net/gml/3.2\" "
                   "xmlns:app=\"http://example.com/app\" "
                   "numberMatched=\"%d\" numberReturned=\"%d\">\n",
                   kPoints, kPoints),
        kPoints,
        [](int i)
        {
            char szLine[1024];
            const int nLen = QOXsnprintf(
                szLine, sizeof(szLine),
                "<wfs:member><app:pt gml:id=\"pt.%d\"><app:g><gml:Point "
                "srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>%.5f %.5f"
                "</gml:pos></gml:Point></app:g><app:id>%d</app:id>"
                "<app:name>name_%d</app:name><app:value>%.3f</app:value>"
                "</app:pt></wfs:member>\n",
                i, -80 + (i % 16000) * 0.01, -170 + (i / 16000) * 0.01, i,
                i % 1000, i * 0.125);
            return std::string(szLine, static_cast<size_t>(nLen));
        },
        "</wfs:FeatureCollection>\n");
    return osPath;
}

double ReadLayer(ZEKLayer *poLayer)
{
    double dfSum = 0;
    for (auto &&poFeature : poLayer)
    {
        const ZEKPoint *poPoint = poFeature->GetGeometryRef()->toPoint();
        dfSum += poPoint->getX() + poPoint->getY();
        dfSum += poFeature->GetFieldAsInteger(1);
        dfSum += strlen(poFeature->GetFieldAsString(2));
        dfSum += poFeature->GetFieldAsDouble(3);
    }
    return dfSum;
}

using voxabench::CPUSeconds;

VOXADataset *OpenFixture()
{
    RegisterZEKGML();
    const char *const apszDrivers[] = {"GML", nullptr};
    return VOXADataset::Open(Fixture().c_str(), VOXA_OF_VECTOR, apszDrivers);
}

void BM_GMLDriverOpenAndRead(benchmark::State &state)
{
    Fixture();
    for (auto _ : state)
    {
        const double dfStart = CPUSeconds(RUSAGE_SELF);
        VOXADataset *poDS = OpenFixture();
        if (poDS == nullptr)
        {
            state.SkipWithError("cannot open the document");
            break;
        }
        benchmark::DoNotOptimize(ReadLayer(poDS->GetLayer(0)));
        poDS->ReleaseRef();
        state.SetIterationTime(CPUSeconds(RUSAGE_SELF) - dfStart);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GMLDriverOpenAndRead)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_GMLDriverRead(benchmark::State &state)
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
        const double dfStart = CPUSeconds(RUSAGE_SELF);
        poLayer->ResetReading();
        benchmark::DoNotOptimize(ReadLayer(poLayer));
        state.SetIterationTime(CPUSeconds(RUSAGE_SELF) - dfStart);
    }
    poDS->ReleaseRef();
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GMLDriverRead)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

/* What a Python program does with lxml: one iterparse pass, each feature's
 * identifier, properties and coordinates, elements cleared as it goes. */
void BM_LxmlIterparse(benchmark::State &state)
{
    const std::string &osPath = Fixture();
    const std::string osCmd =
        "/usr/bin/python3 -c \"\n"
        "from lxml import etree\n"
        "A = '{http://example.com/app}'\n"
        "G = '{http://www.opengis.net/gml/3.2}'\n"
        "s = 0.0\n"
        "for ev, el in etree.iterparse('" +
        osPath +
        "', tag=A + 'pt'):\n"
        "    fid = el.get(G + 'id')\n"
        "    lat, lon = el.findtext(A + 'g/' + G + 'Point/' + G + "
        "'pos').split()\n"
        "    s += float(lat) + float(lon) + int(el.findtext(A + 'id'))\n"
        "    s += len(el.findtext(A + 'name')) + float(el.findtext(A + "
        "'value')) + len(fid)\n"
        "    el.clear()\n"
        "    while el.getprevious() is not None:\n"
        "        del el.getparent()[0]\n"
        "\" > /dev/null 2>&1";
    voxabench::TimeCommand(state, osCmd, "python3-lxml is not available",
                           voxabench::CommandClock::ChildCPU);
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_LxmlIterparse)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
}  // namespace

// The goal: the driver faster than lxml; the open with its scan is printed
// beside it for reference.
int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_GMLDriverRead/iterations:3/manual_time",
          "BM_LxmlIterparse/iterations:1/manual_time", Measure::TimeRatio,
          1.0},
         {"BM_GMLDriverOpenAndRead/iterations:1/manual_time",
          "BM_LxmlIterparse/iterations:1/manual_time", Measure::TimeRatio,
          0}});
}
