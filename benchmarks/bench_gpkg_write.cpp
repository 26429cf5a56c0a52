// GeoPackage writing: 10^6 points with 5 fields into a new layer with its
// spatial index, in one transaction, through the driver; side by side with
// its limit, a plain C loop that inserts the same prebuilt GeoPackage blobs
// and fields through one prepared statement and fills the R-tree the same
// way, with @ngageoint/geopackage under Node.js writing the same features,
// and with Python's sqlite3 inserting the same prebuilt blobs (executemany,
// R-tree filled from them).
//   bench_gpkg_write --benchmark_repetitions=3
#include "bench_ratio.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

constexpr int kPoints = 1000 * 1000;
constexpr int kSide = 1000;

const char *const kOutput = "/tmp/voxa_bench_gpkg_write.gpkg";

double PointX(int i)
{
    return (i % kSide) + 0.25;
}
double PointY(int i)
{
    return (i / kSide) + 0.5;
}

void BM_GPKGWrite(benchmark::State &state)
{
    RegisterZEKGeoPackage();
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("GPKG");
    for (auto _ : state)
    {
        VUQUnlink(kOutput);
        VOXADataset *poDS =
            poDriver->Create(kOutput, 0, 0, 0, VDT_Unknown, nullptr);
        if (poDS == nullptr)
        {
            state.SkipWithError("cannot create the GeoPackage");
            return;
        }
        ZEKLayer *poLayer = poDS->CreateLayer("pts", nullptr, wkbPoint, nullptr);
        ZEKFieldDefn oI("i", ZFTInteger);
        ZEKFieldDefn oI64("big", ZFTInteger64);
        ZEKFieldDefn oR("r", ZFTReal);
        ZEKFieldDefn oS("name", ZFTString);
        ZEKFieldDefn oD("d", ZFTDate);
        for (ZEKFieldDefn *poField : {&oI, &oI64, &oR, &oS, &oD})
            poLayer->CreateField(poField);
        poDS->StartTransaction();
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        char szName[32];
        for (int i = 0; i < kPoints; ++i)
        {
            oFeature.SetFID(-1);
            oFeature.SetGeometryDirectly(new ZEKPoint(PointX(i), PointY(i)));
            oFeature.SetField(0, i % 100);
            oFeature.SetField(1, static_cast<int64_t>(i) * 1000000);
            oFeature.SetField(2, i * 0.5);
            snprintf(szName, sizeof(szName), "n%d", i);
            oFeature.SetField(3, szName);
            oFeature.SetField(4, 2024, 1 + i % 12, 1 + i % 28, 0, 0, 0.0f, 0);
            if (poLayer->CreateFeature(&oFeature) != ZEKERR_NONE)
            {
                state.SkipWithError("CreateFeature failed");
                break;
            }
        }
        poDS->CommitTransaction();
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
}
BENCHMARK(BM_GPKGWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The blob of point i as the driver writes it: header without envelope,
 * little-endian ISO WKB. */
void PointBlob(int i, unsigned char *pabyBlob)
{
    static const unsigned char abyHead[13] = {'G', 'P', 0, 1, 0, 0, 0, 0,
                                              1,   1,   0, 0, 0};
    memcpy(pabyBlob, abyHead, sizeof(abyHead));
    const double dfX = PointX(i);
    const double dfY = PointY(i);
    memcpy(pabyBlob + 13, &dfX, 8);
    memcpy(pabyBlob + 21, &dfY, 8);
}

/* The limit: the same tables, rows and R-tree rows through prepared
 * statements in one transaction, blobs made beforehand. */
void BM_SqliteInsertLimit(benchmark::State &state)
{
    std::unique_ptr<unsigned char[]> pabyBlobs(
        new unsigned char[static_cast<size_t>(kPoints) * 29]);
    for (int i = 0; i < kPoints; ++i)
        PointBlob(i, pabyBlobs.get() + static_cast<size_t>(i) * 29);
    for (auto _ : state)
    {
        VUQUnlink(kOutput);
        sqlite3 *hDB = nullptr;
        sqlite3_open(kOutput, &hDB);
        sqlite3_exec(
            hDB,
            "PRAGMA synchronous = OFF;"
            "CREATE TABLE pts (fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
            "geom POINT, i MEDIUMINT, big INTEGER, r REAL, name TEXT, d DATE);"
            "CREATE VIRTUAL TABLE rtree_pts_geom USING rtree(id, minx, maxx, "
            "miny, maxy);"
            "BEGIN",
            nullptr, nullptr, nullptr);
        sqlite3_stmt *hIns = nullptr;
        sqlite3_prepare_v2(hDB,
                           "INSERT INTO pts (geom, i, big, r, name, d) VALUES "
                           "(?, ?, ?, ?, ?, ?)",
                           -1, &hIns, nullptr);
        char szName[32];
        char szDate[16];
        for (int i = 0; i < kPoints; ++i)
        {
            sqlite3_bind_blob(hIns, 1,
                              pabyBlobs.get() + static_cast<size_t>(i) * 29, 29,
                              SQLITE_STATIC);
            sqlite3_bind_int64(hIns, 2, i % 100);
            sqlite3_bind_int64(hIns, 3, static_cast<int64_t>(i) * 1000000);
            sqlite3_bind_double(hIns, 4, i * 0.5);
            snprintf(szName, sizeof(szName), "n%d", i);
            sqlite3_bind_text(hIns, 5, szName, -1, SQLITE_TRANSIENT);
            snprintf(szDate, sizeof(szDate), "2024-%02d-%02d", 1 + i % 12,
                     1 + i % 28);
            sqlite3_bind_text(hIns, 6, szDate, -1, SQLITE_TRANSIENT);
            sqlite3_step(hIns);
            sqlite3_reset(hIns);
        }
        sqlite3_finalize(hIns);
        sqlite3_stmt *hRTree = nullptr;
        sqlite3_prepare_v2(hDB,
                           "INSERT INTO rtree_pts_geom VALUES (?, ?, ?, ?, ?)",
                           -1, &hRTree, nullptr);
        for (int i = 0; i < kPoints; ++i)
        {
            sqlite3_bind_int64(hRTree, 1, i + 1);
            sqlite3_bind_double(hRTree, 2, PointX(i));
            sqlite3_bind_double(hRTree, 3, PointX(i));
            sqlite3_bind_double(hRTree, 4, PointY(i));
            sqlite3_bind_double(hRTree, 5, PointY(i));
            sqlite3_step(hRTree);
            sqlite3_reset(hRTree);
        }
        sqlite3_finalize(hRTree);
        sqlite3_exec(hDB, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(hDB);
    }
}
BENCHMARK(BM_SqliteInsertLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The peer: Python's sqlite3 inserting the same prebuilt blobs; the script
 * times itself from after the blobs are built to after the commit. */
void BM_PythonInsertPeer(benchmark::State &state)
{
    const std::string osScript = std::string(R"PY(
import sqlite3, struct, time, os
N, SIDE = 1000000, 1000
path = ')PY") + kOutput + R"PY('
head = b'GP\x00\x01\x00\x00\x00\x00\x01\x01\x00\x00\x00'
rows = []
for i in range(N):
    x, y = (i % SIDE) + 0.25, (i // SIDE) + 0.5
    rows.append((head + struct.pack('<dd', x, y), i % 100, i * 1000000, i * 0.5,
                 'n%d' % i, '2024-%02d-%02d' % (1 + i % 12, 1 + i % 28)))
rt = [(i + 1, (i % SIDE) + 0.25, (i % SIDE) + 0.25, (i // SIDE) + 0.5,
       (i // SIDE) + 0.5) for i in range(N)]
if os.path.exists(path):
    os.unlink(path)
t0 = time.perf_counter()
con = sqlite3.connect(path, isolation_level=None)
con.execute('PRAGMA synchronous = OFF')
con.execute('CREATE TABLE pts (fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, '
            'geom POINT, i MEDIUMINT, big INTEGER, r REAL, name TEXT, d DATE)')
con.execute('CREATE VIRTUAL TABLE rtree_pts_geom USING rtree(id, minx, maxx, miny, maxy)')
con.execute('BEGIN')
con.executemany('INSERT INTO pts (geom, i, big, r, name, d) VALUES (?, ?, ?, ?, ?, ?)', rows)
con.executemany('INSERT INTO rtree_pts_geom VALUES (?, ?, ?, ?, ?)', rt)
con.execute('COMMIT')
con.close()
print(time.perf_counter() - t0)
)PY";
    const std::string osPath = "/tmp/voxa_bench_gpkg_write_peer.py";
    {
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        if (fp == nullptr)
        {
            state.SkipWithError("cannot write the script");
            return;
        }
        VUQFWriteL(osScript.data(), 1, osScript.size(), fp);
        VUQFCloseL(fp);
    }
    for (auto _ : state)
    {
        FILE *fp = popen(("/usr/bin/python3 " + osPath).c_str(), "r");
        char szBuf[64] = {};
        const size_t nRead = fp ? fread(szBuf, 1, sizeof(szBuf) - 1, fp) : 0;
        const int nRet = fp ? pclose(fp) : -1;
        if (nRet != 0 || nRead == 0)
        {
            state.SkipWithError("the Python peer failed");
            break;
        }
        state.SetIterationTime(QOXAtof(szBuf));
    }
}
BENCHMARK(BM_PythonInsertPeer)->Unit(benchmark::kMillisecond)->UseManualTime();

/* The peer of the GeoPackage world: @ngageoint/geopackage under Node.js
 * (as the GeoPackage tests find it) writing the same features with their
 * index; the script times itself from the creation to the written file. */
void BM_NodeGeoPackagePeer(benchmark::State &state)
{
    const char *pszModules = getenv("VOXA_TEST_NODE_MODULES");
    const std::string osModules =
        pszModules ? pszModules : "/tmp/voxa_npm_geopackage/node_modules";
    VUQStatBufL sStat;
    if (system("node --version > /dev/null 2>&1") != 0 ||
        VUQStatL((osModules + "/@ngageoint/geopackage/package.json").c_str(),
                 &sStat) != 0)
    {
        state.SkipWithError("node or @ngageoint/geopackage is missing");
        return;
    }
    const std::string osScript = std::string(R"JS(
delete globalThis.fetch;
const gpkg = require('@ngageoint/geopackage');
const nodePath = require('path');
const sqlDir = nodePath.dirname(require.resolve('rtree-sql.js/dist/sql-wasm.js'));
gpkg.setSqljsWasmLocateFile(f => nodePath.join(sqlDir, f));
const N = 1000000, SIDE = 1000;
(async () => {
  const feats = [];
  for (let i = 0; i < N; i++)
    feats.push({type: 'Feature',
                geometry: {type: 'Point', coordinates: [(i % SIDE) + 0.25, Math.floor(i / SIDE) + 0.5]},
                properties: {i: i % 100, big: i * 1000000, r: i * 0.5, name: 'n' + i,
                             d: new Date(Date.UTC(2024, i % 12, 1 + i % 28))}});
  const t0 = process.hrtime.bigint();
  const gp = await gpkg.GeoPackageAPI.create();
  gp.createFeatureTableFromProperties('pts', [{name: 'i', dataType: 'MEDIUMINT'},
      {name: 'big', dataType: 'INTEGER'}, {name: 'r', dataType: 'REAL'},
      {name: 'name', dataType: 'TEXT'}, {name: 'd', dataType: 'DATE'}]);
  await gp.addGeoJSONFeaturesToGeoPackage(feats, 'pts', true);
  await gp.indexFeatureTable('pts');
  require('fs').writeFileSync(')JS") + kOutput + R"JS(', Buffer.from(await gp.export()));
  gp.close();
  console.log(Number(process.hrtime.bigint() - t0) / 1e9);
})().catch(e => { console.error(e); process.exit(1); });
)JS";
    const std::string osPath = "/tmp/voxa_bench_gpkg_write_peer.js";
    {
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        if (fp == nullptr)
        {
            state.SkipWithError("cannot write the script");
            return;
        }
        VUQFWriteL(osScript.data(), 1, osScript.size(), fp);
        VUQFCloseL(fp);
    }
    for (auto _ : state)
    {
        FILE *fp = popen(("NODE_PATH='" + osModules + "' node " + osPath +
                          " 2>/dev/null")
                             .c_str(),
                         "r");
        char szBuf[64] = {};
        const size_t nRead = fp ? fread(szBuf, 1, sizeof(szBuf) - 1, fp) : 0;
        const int nRet = fp ? pclose(fp) : -1;
        if (nRet != 0 || nRead == 0)
        {
            state.SkipWithError("the Node.js peer failed");
            break;
        }
        state.SetIterationTime(QOXAtof(szBuf));
    }
}
BENCHMARK(BM_NodeGeoPackagePeer)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

// Goals: the driver within 1.5 times its limit and at least 5 times faster
// than @ngageoint/geopackage; the ratio to the Python peer is printed for
// reference.
int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_GPKGWrite/real_time", "BM_SqliteInsertLimit/real_time",
          Measure::TimeRatio, 1.5},
         {"BM_GPKGWrite/real_time",
          "BM_NodeGeoPackagePeer/iterations:1/manual_time",
          Measure::TimeRatio, 0.2},
         {"BM_GPKGWrite/real_time", "BM_PythonInsertPeer/manual_time",
          Measure::TimeRatio, 0}});
}
