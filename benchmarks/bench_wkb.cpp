// WKB import and export of line strings, small closed rings, small polygons
// and multi polygons, side by side with GEOS's own WKB reader and writer on
// the same bytes.
//
// Needs libgeos_c on the link line (pkg-config module "geos").
#include <benchmark/benchmark.h>

#include "zek_p.h"

#include <geos_c.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr int kBigLineVertices = 1000000;
constexpr int kSmallRings = 100000;
constexpr int kSmallPolygons = 100000;
constexpr int kMultiPolygons = 20000;
constexpr int kPolygonsPerMulti = 5;

ZEKLineString MakeLine(int nVertices, bool b3D, std::mt19937 &oRng)
{
    std::uniform_real_distribution<double> oDist(-180.0, 180.0);
    std::vector<double> adfX(nVertices), adfY(nVertices), adfZ(nVertices);
    for (int i = 0; i < nVertices; ++i)
    {
        adfX[i] = oDist(oRng);
        adfY[i] = oDist(oRng);
        adfZ[i] = oDist(oRng);
    }
    ZEKLineString oLine;
    oLine.setPoints(nVertices, adfX.data(), adfY.data(),
                    b3D ? adfZ.data() : nullptr);
    return oLine;
}

std::vector<unsigned char> ToWkb(const ZEKGeometry &oGeom)
{
    std::vector<unsigned char> abyWkb(oGeom.WkbSize());
    oGeom.exportToWkb(wkbNDR, abyWkb.data());
    return abyWkb;
}

/* One 10^6-vertex line, 2D (state.range(0) == 0) or 3D. */
const std::vector<unsigned char> &BigLineWkb(bool b3D)
{
    static std::vector<unsigned char> aabyWkb[2];
    auto &abyWkb = aabyWkb[b3D ? 1 : 0];
    if (abyWkb.empty())
    {
        std::mt19937 oRng(42);
        abyWkb = ToWkb(MakeLine(kBigLineVertices, b3D, oRng));
    }
    return abyWkb;
}

/* 10^5 closed five-vertex rings, as line-string records. */
const std::vector<std::vector<unsigned char>> &SmallRingsWkb()
{
    static std::vector<std::vector<unsigned char>> aabyWkb;
    if (aabyWkb.empty())
    {
        std::mt19937 oRng(7);
        std::uniform_real_distribution<double> oDist(-180.0, 180.0);
        for (int i = 0; i < kSmallRings; ++i)
        {
            const double x = oDist(oRng);
            const double y = oDist(oRng);
            ZEKLinearRing oRing;
            oRing.addPoint(x, y);
            oRing.addPoint(x + 1, y);
            oRing.addPoint(x + 1, y + 1);
            oRing.addPoint(x, y + 1);
            oRing.addPoint(x, y);
            aabyWkb.push_back(ToWkb(*std::unique_ptr<ZEKLineString>(
                ZEKCurve::CastToLineString(
                    static_cast<ZEKLinearRing *>(oRing.clone())))));
        }
    }
    return aabyWkb;
}

void BM_ZEK_ImportBigLine(benchmark::State &state)
{
    const auto &abyWkb = BigLineWkb(state.range(0) != 0);
    for (auto _ : state)
    {
        ZEKLineString oLine;
        if (oLine.importFromWkb(abyWkb.data(), abyWkb.size()) != ZEKERR_NONE)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(oLine.getX(kBigLineVertices - 1));
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(abyWkb.size()));
}
BENCHMARK(BM_ZEK_ImportBigLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GEOS_ReadBigLine(benchmark::State &state)
{
    const auto &abyWkb = BigLineWkb(state.range(0) != 0);
    GEOSContextHandle_t hCtx = GEOS_init_r();
    GEOSWKBReader *hReader = GEOSWKBReader_create_r(hCtx);
    for (auto _ : state)
    {
        GEOSGeometry *hGeom = GEOSWKBReader_read_r(hCtx, hReader, abyWkb.data(),
                                                   abyWkb.size());
        if (hGeom == nullptr)
            state.SkipWithError("GEOS read failed");
        GEOSGeom_destroy_r(hCtx, hGeom);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(abyWkb.size()));
    GEOSWKBReader_destroy_r(hCtx, hReader);
    GEOS_finish_r(hCtx);
}
BENCHMARK(BM_GEOS_ReadBigLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ZEK_ExportBigLine(benchmark::State &state)
{
    const auto &abyWkb = BigLineWkb(state.range(0) != 0);
    ZEKLineString oLine;
    oLine.importFromWkb(abyWkb.data(), abyWkb.size());
    std::vector<unsigned char> abyOut(oLine.WkbSize());
    for (auto _ : state)
    {
        oLine.exportToWkb(wkbNDR, abyOut.data());
        benchmark::DoNotOptimize(abyOut.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(abyOut.size()));
}
BENCHMARK(BM_ZEK_ExportBigLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GEOS_WriteBigLine(benchmark::State &state)
{
    const bool b3D = state.range(0) != 0;
    const auto &abyWkb = BigLineWkb(b3D);
    GEOSContextHandle_t hCtx = GEOS_init_r();
    GEOSWKBReader *hReader = GEOSWKBReader_create_r(hCtx);
    GEOSGeometry *hGeom =
        GEOSWKBReader_read_r(hCtx, hReader, abyWkb.data(), abyWkb.size());
    GEOSWKBWriter *hWriter = GEOSWKBWriter_create_r(hCtx);
    GEOSWKBWriter_setOutputDimension_r(hCtx, hWriter, b3D ? 3 : 2);
    GEOSWKBWriter_setByteOrder_r(hCtx, hWriter, GEOS_WKB_NDR);
    for (auto _ : state)
    {
        size_t nSize = 0;
        unsigned char *pabyOut =
            GEOSWKBWriter_write_r(hCtx, hWriter, hGeom, &nSize);
        benchmark::DoNotOptimize(pabyOut);
        GEOSFree_r(hCtx, pabyOut);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(abyWkb.size()));
    GEOSWKBWriter_destroy_r(hCtx, hWriter);
    GEOSGeom_destroy_r(hCtx, hGeom);
    GEOSWKBReader_destroy_r(hCtx, hReader);
    GEOS_finish_r(hCtx);
}
BENCHMARK(BM_GEOS_WriteBigLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ZEK_ImportSmallRings(benchmark::State &state)
{
    const auto &aabyWkb = SmallRingsWkb();
    for (auto _ : state)
    {
        for (const auto &abyWkb : aabyWkb)
        {
            ZEKLineString oLine;
            if (oLine.importFromWkb(abyWkb.data(), abyWkb.size()) !=
                ZEKERR_NONE)
                state.SkipWithError("import failed");
            benchmark::DoNotOptimize(oLine.getNumPoints());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallRings);
}
BENCHMARK(BM_ZEK_ImportSmallRings)->Unit(benchmark::kMillisecond);

void BM_GEOS_ReadSmallRings(benchmark::State &state)
{
    const auto &aabyWkb = SmallRingsWkb();
    GEOSContextHandle_t hCtx = GEOS_init_r();
    GEOSWKBReader *hReader = GEOSWKBReader_create_r(hCtx);
    for (auto _ : state)
    {
        for (const auto &abyWkb : aabyWkb)
        {
            GEOSGeometry *hGeom = GEOSWKBReader_read_r(
                hCtx, hReader, abyWkb.data(), abyWkb.size());
            GEOSGeom_destroy_r(hCtx, hGeom);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallRings);
    GEOSWKBReader_destroy_r(hCtx, hReader);
    GEOS_finish_r(hCtx);
}
BENCHMARK(BM_GEOS_ReadSmallRings)->Unit(benchmark::kMillisecond);

void BM_ZEK_ExportSmallRings(benchmark::State &state)
{
    const auto &aabyWkb = SmallRingsWkb();
    std::vector<ZEKLineString> aoLines(aabyWkb.size());
    for (size_t i = 0; i < aabyWkb.size(); ++i)
        aoLines[i].importFromWkb(aabyWkb[i].data(), aabyWkb[i].size());
    std::vector<unsigned char> abyOut(aoLines[0].WkbSize());
    for (auto _ : state)
    {
        for (const auto &oLine : aoLines)
        {
            oLine.exportToWkb(wkbNDR, abyOut.data());
            benchmark::DoNotOptimize(abyOut.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallRings);
}
BENCHMARK(BM_ZEK_ExportSmallRings)->Unit(benchmark::kMillisecond);

void BM_GEOS_WriteSmallRings(benchmark::State &state)
{
    const auto &aabyWkb = SmallRingsWkb();
    GEOSContextHandle_t hCtx = GEOS_init_r();
    GEOSWKBReader *hReader = GEOSWKBReader_create_r(hCtx);
    std::vector<GEOSGeometry *> ahGeoms;
    for (const auto &abyWkb : aabyWkb)
        ahGeoms.push_back(GEOSWKBReader_read_r(hCtx, hReader, abyWkb.data(),
                                               abyWkb.size()));
    GEOSWKBWriter *hWriter = GEOSWKBWriter_create_r(hCtx);
    GEOSWKBWriter_setOutputDimension_r(hCtx, hWriter, 2);
    for (auto _ : state)
    {
        for (GEOSGeometry *hGeom : ahGeoms)
        {
            size_t nSize = 0;
            unsigned char *pabyOut =
                GEOSWKBWriter_write_r(hCtx, hWriter, hGeom, &nSize);
            benchmark::DoNotOptimize(pabyOut);
            GEOSFree_r(hCtx, pabyOut);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallRings);
    for (GEOSGeometry *hGeom : ahGeoms)
        GEOSGeom_destroy_r(hCtx, hGeom);
    GEOSWKBWriter_destroy_r(hCtx, hWriter);
    GEOSWKBReader_destroy_r(hCtx, hReader);
    GEOS_finish_r(hCtx);
}
BENCHMARK(BM_GEOS_WriteSmallRings)->Unit(benchmark::kMillisecond);

/* The ring body a polygon reads: count and coordinates, no header. */
void BM_ZEK_ImportSmallRingBodies(benchmark::State &state)
{
    const auto &aabyWkb = SmallRingsWkb();
    for (auto _ : state)
    {
        for (const auto &abyWkb : aabyWkb)
        {
            ZEKLinearRing oRing;
            size_t nConsumed = 0;
            oRing._importFromWkb(wkbNDR, 0, abyWkb.data() + 5,
                                 abyWkb.size() - 5, nConsumed);
            benchmark::DoNotOptimize(oRing.getNumPoints());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallRings);
}
BENCHMARK(BM_ZEK_ImportSmallRingBodies)->Unit(benchmark::kMillisecond);

/* A square of side 1 at (x, y) with a small square hole, as a polygon. */
ZEKPolygon *MakeSmallPolygon(double x, double y)
{
    ZEKPolygon *poPoly = new ZEKPolygon();
    ZEKLinearRing *poOuter = new ZEKLinearRing();
    poOuter->addPoint(x, y);
    poOuter->addPoint(x + 1, y);
    poOuter->addPoint(x + 1, y + 1);
    poOuter->addPoint(x, y + 1);
    poOuter->addPoint(x, y);
    poPoly->addRingDirectly(poOuter);
    ZEKLinearRing *poHole = new ZEKLinearRing();
    poHole->addPoint(x + 0.25, y + 0.25);
    poHole->addPoint(x + 0.25, y + 0.75);
    poHole->addPoint(x + 0.75, y + 0.75);
    poHole->addPoint(x + 0.75, y + 0.25);
    poHole->addPoint(x + 0.25, y + 0.25);
    poPoly->addRingDirectly(poHole);
    return poPoly;
}

/* 10^5 polygons of two rings of five vertices. */
const std::vector<std::vector<unsigned char>> &SmallPolygonsWkb()
{
    static std::vector<std::vector<unsigned char>> aabyWkb;
    if (aabyWkb.empty())
    {
        std::mt19937 oRng(11);
        std::uniform_real_distribution<double> oDist(-180.0, 180.0);
        for (int i = 0; i < kSmallPolygons; ++i)
        {
            std::unique_ptr<ZEKPolygon> poPoly(
                MakeSmallPolygon(oDist(oRng), oDist(oRng)));
            aabyWkb.push_back(ToWkb(*poPoly));
        }
    }
    return aabyWkb;
}

/* 2 x 10^4 multi polygons of five such polygons. */
const std::vector<std::vector<unsigned char>> &MultiPolygonsWkb()
{
    static std::vector<std::vector<unsigned char>> aabyWkb;
    if (aabyWkb.empty())
    {
        std::mt19937 oRng(13);
        std::uniform_real_distribution<double> oDist(-180.0, 180.0);
        for (int i = 0; i < kMultiPolygons; ++i)
        {
            ZEKMultiPolygon oMP;
            for (int j = 0; j < kPolygonsPerMulti; ++j)
                oMP.addGeometryDirectly(
                    MakeSmallPolygon(oDist(oRng), oDist(oRng)));
            aabyWkb.push_back(ToWkb(oMP));
        }
    }
    return aabyWkb;
}

void BM_ZEK_ImportSmallPolygons(benchmark::State &state)
{
    const auto &aabyWkb = SmallPolygonsWkb();
    for (auto _ : state)
    {
        for (const auto &abyWkb : aabyWkb)
        {
            ZEKPolygon oPoly;
            if (oPoly.importFromWkb(abyWkb.data(), abyWkb.size()) !=
                ZEKERR_NONE)
                state.SkipWithError("import failed");
            benchmark::DoNotOptimize(oPoly.getNumInteriorRings());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallPolygons);
}
BENCHMARK(BM_ZEK_ImportSmallPolygons)->Unit(benchmark::kMillisecond);

/* Through the factory, as drivers decode: type dispatch, new object. */
void BM_ZEK_FactorySmallPolygons(benchmark::State &state)
{
    const auto &aabyWkb = SmallPolygonsWkb();
    for (auto _ : state)
    {
        for (const auto &abyWkb : aabyWkb)
        {
            ZEKGeometry *poGeom = nullptr;
            if (ZEKGeometryFactory::createFromWkb(abyWkb.data(), nullptr,
                                                  &poGeom, abyWkb.size()) !=
                ZEKERR_NONE)
                state.SkipWithError("import failed");
            benchmark::DoNotOptimize(poGeom);
            delete poGeom;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallPolygons);
}
BENCHMARK(BM_ZEK_FactorySmallPolygons)->Unit(benchmark::kMillisecond);

void BM_GEOS_ReadSmallPolygons(benchmark::State &state)
{
    const auto &aabyWkb = SmallPolygonsWkb();
    GEOSContextHandle_t hCtx = GEOS_init_r();
    GEOSWKBReader *hReader = GEOSWKBReader_create_r(hCtx);
    for (auto _ : state)
    {
        for (const auto &abyWkb : aabyWkb)
        {
            GEOSGeometry *hGeom = GEOSWKBReader_read_r(
                hCtx, hReader, abyWkb.data(), abyWkb.size());
            if (hGeom == nullptr)
                state.SkipWithError("GEOS read failed");
            GEOSGeom_destroy_r(hCtx, hGeom);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallPolygons);
    GEOSWKBReader_destroy_r(hCtx, hReader);
    GEOS_finish_r(hCtx);
}
BENCHMARK(BM_GEOS_ReadSmallPolygons)->Unit(benchmark::kMillisecond);

void BM_ZEK_ExportSmallPolygons(benchmark::State &state)
{
    const auto &aabyWkb = SmallPolygonsWkb();
    std::vector<std::unique_ptr<ZEKGeometry>> apoGeoms;
    for (const auto &abyWkb : aabyWkb)
    {
        ZEKGeometry *poGeom = nullptr;
        ZEKGeometryFactory::createFromWkb(abyWkb.data(), nullptr, &poGeom,
                                          abyWkb.size());
        apoGeoms.emplace_back(poGeom);
    }
    std::vector<unsigned char> abyOut(aabyWkb[0].size());
    for (auto _ : state)
    {
        for (const auto &poGeom : apoGeoms)
        {
            poGeom->exportToWkb(wkbNDR, abyOut.data());
            benchmark::DoNotOptimize(abyOut.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallPolygons);
}
BENCHMARK(BM_ZEK_ExportSmallPolygons)->Unit(benchmark::kMillisecond);

void BM_GEOS_WriteSmallPolygons(benchmark::State &state)
{
    const auto &aabyWkb = SmallPolygonsWkb();
    GEOSContextHandle_t hCtx = GEOS_init_r();
    GEOSWKBReader *hReader = GEOSWKBReader_create_r(hCtx);
    std::vector<GEOSGeometry *> ahGeoms;
    for (const auto &abyWkb : aabyWkb)
        ahGeoms.push_back(GEOSWKBReader_read_r(hCtx, hReader, abyWkb.data(),
                                               abyWkb.size()));
    GEOSWKBWriter *hWriter = GEOSWKBWriter_create_r(hCtx);
    GEOSWKBWriter_setOutputDimension_r(hCtx, hWriter, 2);
    for (auto _ : state)
    {
        for (GEOSGeometry *hGeom : ahGeoms)
        {
            size_t nSize = 0;
            unsigned char *pabyOut =
                GEOSWKBWriter_write_r(hCtx, hWriter, hGeom, &nSize);
            benchmark::DoNotOptimize(pabyOut);
            GEOSFree_r(hCtx, pabyOut);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallPolygons);
    for (GEOSGeometry *hGeom : ahGeoms)
        GEOSGeom_destroy_r(hCtx, hGeom);
    GEOSWKBWriter_destroy_r(hCtx, hWriter);
    GEOSWKBReader_destroy_r(hCtx, hReader);
    GEOS_finish_r(hCtx);
}
BENCHMARK(BM_GEOS_WriteSmallPolygons)->Unit(benchmark::kMillisecond);

void BM_ZEK_FactoryMultiPolygons(benchmark::State &state)
{
    const auto &aabyWkb = MultiPolygonsWkb();
    for (auto _ : state)
    {
        for (const auto &abyWkb : aabyWkb)
        {
            ZEKGeometry *poGeom = nullptr;
            if (ZEKGeometryFactory::createFromWkb(abyWkb.data(), nullptr,
                                                  &poGeom, abyWkb.size()) !=
                ZEKERR_NONE)
                state.SkipWithError("import failed");
            benchmark::DoNotOptimize(poGeom);
            delete poGeom;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMultiPolygons);
}
BENCHMARK(BM_ZEK_FactoryMultiPolygons)->Unit(benchmark::kMillisecond);

void BM_GEOS_ReadMultiPolygons(benchmark::State &state)
{
    const auto &aabyWkb = MultiPolygonsWkb();
    GEOSContextHandle_t hCtx = GEOS_init_r();
    GEOSWKBReader *hReader = GEOSWKBReader_create_r(hCtx);
    for (auto _ : state)
    {
        for (const auto &abyWkb : aabyWkb)
        {
            GEOSGeometry *hGeom = GEOSWKBReader_read_r(
                hCtx, hReader, abyWkb.data(), abyWkb.size());
            if (hGeom == nullptr)
                state.SkipWithError("GEOS read failed");
            GEOSGeom_destroy_r(hCtx, hGeom);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMultiPolygons);
    GEOSWKBReader_destroy_r(hCtx, hReader);
    GEOS_finish_r(hCtx);
}
BENCHMARK(BM_GEOS_ReadMultiPolygons)->Unit(benchmark::kMillisecond);

}  // namespace
