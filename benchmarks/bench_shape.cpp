// Reading 10^6 points with 5 attributes from a shapefile: the driver
// (features with geometry and every attribute), the same reading done in
// C directly over shapelib, and pyshp (Debian's python3-pyshp), side by side.
// The file is written once by the driver into a temporary directory.
//   build-rel/benchmarks/bench_shape
#include "bench_command.h"
#include "bench_points.h"

#include "../zek/zeksf_frmts/shape/zekshape.h"
#include "qox_conv.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr int kPoints = 1000000;

const std::string &Fixture()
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

void BM_ShapeDriverRead(benchmark::State &state)
{
    const std::string &osPath = Fixture();
    for (auto _ : state)
    {
        const char *const apszDrivers[] = {"ESRI Shapefile", nullptr};
        VOXADataset *poDS =
            VOXADataset::Open(osPath.c_str(), VOXA_OF_VECTOR, apszDrivers);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        double dfSum = 0;
        int nYear = 0, nMonth = 0, nDay = 0;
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
        }
        benchmark::DoNotOptimize(dfSum);
        poDS->ReleaseRef();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ShapeDriverRead)->Unit(benchmark::kMillisecond);

/* What a C program over shapelib does for the same content: every shape
 * and the five attributes of every record, each in its natural type. */
void BM_ShapelibRead(benchmark::State &state)
{
    const std::string &osPath = Fixture();
    for (auto _ : state)
    {
        SHPHandle hSHP = SHPOpen(osPath.c_str(), "rb");
        DBFHandle hDBF = DBFOpen(osPath.c_str(), "rb");
        SHPSetFastModeReadObject(hSHP, TRUE);
        double dfSum = 0;
        for (int i = 0; i < hSHP->nRecords; i++)
        {
            SHPObject *psShape = SHPReadObject(hSHP, i);
            dfSum += psShape->padfX[0] + psShape->padfY[0];
            SHPDestroyObject(psShape);
            dfSum += DBFReadIntegerAttribute(hDBF, i, 0);
            dfSum += strlen(DBFReadStringAttribute(hDBF, i, 1));
            dfSum += DBFReadDoubleAttribute(hDBF, i, 2);
            dfSum += DBFReadDoubleAttribute(hDBF, i, 3);
            dfSum += atoi(DBFReadStringAttribute(hDBF, i, 4)) / 10000;
        }
        benchmark::DoNotOptimize(dfSum);
        DBFClose(hDBF);
        SHPClose(hSHP);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ShapelibRead)->Unit(benchmark::kMillisecond);

void BM_PyshpRead(benchmark::State &state)
{
    const std::string &osPath = Fixture();
    const std::string osCmd =
        "/usr/bin/python3 -c \"import shapefile\n"
        "r = shapefile.Reader('" +
        osPath +
        "')\n"
        "s = 0\n"
        "for sr in r.iterShapeRecords():\n"
        "    p = sr.shape.points[0]\n"
        "    rec = sr.record\n"
        "    s += p[0] + p[1] + rec[0] + len(rec[1]) + rec[2] + rec[3] + "
        "rec[4].year\n\" > /dev/null 2>&1";
    voxabench::TimeCommand(state, osCmd, "pyshp is not available");
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PyshpRead)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);
}  // namespace
