// GeoPackage reading: a full scan of a table of 10^6 points through the
// driver, side by side with its limit, a plain loop of sqlite3_step over the
// same SELECT that decodes the WKB after each blob header; and a spatial
// filter that hits 1% of the points, through the table's R-tree.
//   bench_gpkg_read --benchmark_repetitions=5
#include "bench_ratio.h"

#include "qox_conv.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr int kPoints = 1000 * 1000;
constexpr int kSide = 1000;  // points on a kSide x kSide grid

/* A GeoPackage with one point table and its R-tree, written once with
 * SQLite alone. */
const std::string &Fixture()
{
    static const std::string osPath = []
    {
        const std::string osFile = "/tmp/voxa_bench_gpkg_read.gpkg";
        VUQStatBufL sStat;
        if (VUQStatL(osFile.c_str(), &sStat) == 0)
            return osFile;
        const std::string osTmp = osFile + ".tmp";
        VUQUnlink(osTmp.c_str());
        sqlite3 *hDB = nullptr;
        sqlite3_open(osTmp.c_str(), &hDB);
        sqlite3_exec(
            hDB,
            "PRAGMA application_id = 1196444487; PRAGMA user_version = 10300;"
            "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
            "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id "
            "INTEGER PRIMARY KEY, organization TEXT NOT NULL, "
            "organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT "
            "NULL, description TEXT);"
            "INSERT INTO gpkg_spatial_ref_sys VALUES ('u', 0, 'NONE', 0, "
            "'undefined', NULL);"
            "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY "
            "KEY, data_type TEXT NOT NULL, identifier TEXT UNIQUE, "
            "description TEXT DEFAULT '', last_change DATETIME, min_x DOUBLE, "
            "min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER);"
            "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, "
            "column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL, "
            "srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL);"
            "CREATE TABLE gpkg_extensions (table_name TEXT, column_name TEXT, "
            "extension_name TEXT NOT NULL, definition TEXT NOT NULL, scope "
            "TEXT NOT NULL);"
            "CREATE TABLE pts (fid INTEGER PRIMARY KEY, geom POINT, v "
            "INTEGER, name TEXT);"
            "CREATE VIRTUAL TABLE rtree_pts_geom USING rtree(id, minx, maxx, "
            "miny, maxy);"
            "INSERT INTO gpkg_contents VALUES ('pts', 'features', 'pts', '', "
            "NULL, 0, 0, 999, 999, 0);"
            "INSERT INTO gpkg_geometry_columns VALUES ('pts', 'geom', "
            "'POINT', 0, 0, 0);"
            "INSERT INTO gpkg_extensions VALUES ('pts', 'geom', "
            "'gpkg_rtree_index', 'x', 'write-only');"
            "BEGIN",
            nullptr, nullptr, nullptr);
        sqlite3_stmt *hIns = nullptr;
        sqlite3_prepare_v2(hDB, "INSERT INTO pts VALUES (?, ?, ?, ?)", -1,
                           &hIns, nullptr);
        sqlite3_stmt *hRTree = nullptr;
        sqlite3_prepare_v2(hDB,
                           "INSERT INTO rtree_pts_geom VALUES (?, ?, ?, ?, ?)",
                           -1, &hRTree, nullptr);
        for (int i = 0; i < kPoints; ++i)
        {
            const double dfX = i % kSide;
            const double dfY = i / kSide;
            unsigned char abyBlob[8 + 21] = {'G', 'P', 0, 1, 0, 0, 0, 0,
                                             1,   1,   0, 0, 0};
            memcpy(abyBlob + 13, &dfX, 8);
            memcpy(abyBlob + 21, &dfY, 8);
            char szName[32];
            snprintf(szName, sizeof(szName), "n%d", i);
            sqlite3_bind_int64(hIns, 1, i + 1);
            sqlite3_bind_blob(hIns, 2, abyBlob, sizeof(abyBlob),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int(hIns, 3, i % 100);
            sqlite3_bind_text(hIns, 4, szName, -1, SQLITE_TRANSIENT);
            sqlite3_step(hIns);
            sqlite3_reset(hIns);
            sqlite3_bind_int64(hRTree, 1, i + 1);
            sqlite3_bind_double(hRTree, 2, dfX);
            sqlite3_bind_double(hRTree, 3, dfX);
            sqlite3_bind_double(hRTree, 4, dfY);
            sqlite3_bind_double(hRTree, 5, dfY);
            sqlite3_step(hRTree);
            sqlite3_reset(hRTree);
        }
        sqlite3_finalize(hIns);
        sqlite3_finalize(hRTree);
        sqlite3_exec(hDB, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(hDB);
        VUQRename(osTmp.c_str(), osFile.c_str());
        return osFile;
    }();
    return osPath;
}

VOXADataset *OpenFixture()
{
    RegisterZEKGeoPackage();
    const char *const apszDrivers[] = {"GPKG", nullptr};
    return VOXADataset::FromHandle(VOXAOpenEx(
        Fixture().c_str(), VOXA_OF_VECTOR, apszDrivers, nullptr, nullptr));
}

void BM_GPKGFullScan(benchmark::State &state)
{
    VOXADataset *poDS = OpenFixture();
    if (poDS == nullptr)
    {
        state.SkipWithError("cannot open the fixture");
        return;
    }
    ZEKLayer *poLayer = poDS->GetLayer(0);
    double dfSum = 0;
    for (auto _ : state)
    {
        poLayer->ResetReading();
        int nCount = 0;
        while (ZEKFeature *poFeature = poLayer->GetNextFeature())
        {
            dfSum += poFeature->GetGeometryRef()->toPoint()->getX();
            ++nCount;
            delete poFeature;
        }
        if (nCount != kPoints)
            state.SkipWithError("wrong feature count");
    }
    benchmark::DoNotOptimize(dfSum);
    VOXAClose(VOXADataset::ToHandle(poDS));
}
BENCHMARK(BM_GPKGFullScan)->Unit(benchmark::kMillisecond);

/* The limit: the SELECT of the driver stepped by hand, the point decoded
 * from the WKB after the 8-byte header, the attributes fetched. */
void BM_SqliteStepLimit(benchmark::State &state)
{
    Fixture();
    sqlite3 *hDB = nullptr;
    if (sqlite3_open_v2(Fixture().c_str(), &hDB, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK)
    {
        state.SkipWithError("cannot open the fixture");
        return;
    }
    double dfSum = 0;
    for (auto _ : state)
    {
        sqlite3_stmt *hStmt = nullptr;
        sqlite3_prepare_v2(
            hDB, "SELECT m.\"fid\", m.\"geom\", m.\"v\", m.\"name\" FROM \"pts\" m",
            -1, &hStmt, nullptr);
        int nCount = 0;
        while (sqlite3_step(hStmt) == SQLITE_ROW)
        {
            const sqlite3_int64 nFID = sqlite3_column_int64(hStmt, 0);
            const unsigned char *pabyBlob = static_cast<const unsigned char *>(
                sqlite3_column_blob(hStmt, 1));
            const int nBytes = sqlite3_column_bytes(hStmt, 1);
            const int nV = sqlite3_column_int(hStmt, 2);
            const unsigned char *pszName = sqlite3_column_text(hStmt, 3);
            if (nBytes >= 8 + 21 && pabyBlob[8] == 1)
            {
                double dfX;
                memcpy(&dfX, pabyBlob + 13, 8);
                dfSum += dfX;
            }
            benchmark::DoNotOptimize(nFID);
            benchmark::DoNotOptimize(nV);
            benchmark::DoNotOptimize(pszName);
            ++nCount;
        }
        sqlite3_finalize(hStmt);
        if (nCount != kPoints)
            state.SkipWithError("wrong row count");
    }
    benchmark::DoNotOptimize(dfSum);
    sqlite3_close(hDB);
}
BENCHMARK(BM_SqliteStepLimit)->Unit(benchmark::kMillisecond);

/* A rectangle of 100 x 100 grid cells: 1% of the points. */
void BM_GPKGSpatialFilter1pct(benchmark::State &state)
{
    VOXADataset *poDS = OpenFixture();
    if (poDS == nullptr)
    {
        state.SkipWithError("cannot open the fixture");
        return;
    }
    ZEKLayer *poLayer = poDS->GetLayer(0);
    poLayer->SetSpatialFilterRect(300.5, 600.5, 400.4, 700.4);
    for (auto _ : state)
    {
        poLayer->ResetReading();
        int nCount = 0;
        while (ZEKFeature *poFeature = poLayer->GetNextFeature())
        {
            ++nCount;
            delete poFeature;
        }
        if (nCount != kPoints / 100)
            state.SkipWithError("wrong feature count");
    }
    VOXAClose(VOXADataset::ToHandle(poDS));
}
BENCHMARK(BM_GPKGSpatialFilter1pct)->Unit(benchmark::kMillisecond);

}  // namespace

// Goals: the full scan within 1.5 times its limit; the 1% spatial filter at
// least 10 times faster than the full scan.
int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_GPKGFullScan", "BM_SqliteStepLimit", Measure::TimeRatio, 1.5},
         {"BM_GPKGSpatialFilter1pct", "BM_GPKGFullScan", Measure::TimeRatio,
          0.1}});
}
