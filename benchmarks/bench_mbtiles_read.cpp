// Reading every pixel of one zoom level of an MBTiles file (20 x 20 tiles
// of 256 x 256 RGB PNG, written once by Python's sqlite3 and Pillow) block
// by block through the driver, side by side with the PNG driver decoding
// the same 400 tiles one by one from "/vuqmem/" (the tiles taken out of the
// database beforehand). The driver side opens the file in each iteration so
// that the block cache never answers.
// Goal: within 1.2x of the PNG driver alone.
//   bench_mbtiles_read --benchmark_repetitions=5
#include "bench_ratio.h"

#include "voxa_frmts.h"
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_vuq.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{

constexpr int TILES = 20;
constexpr int TILE_SIZE = 256;
const char *const FIXTURE = "/tmp/voxa_bench_mbtiles/level.mbtiles";

bool EnsureFixture()
{
    struct stat sStat;
    if (stat(FIXTURE, &sStat) == 0)
        return true;
    mkdir("/tmp/voxa_bench_mbtiles", 0755);
    const std::string osCmd =
        "/usr/bin/python3 -c \"\n"
        "import sqlite3, io\n"
        "import numpy as np\n"
        "from PIL import Image\n"
        "db = sqlite3.connect('" + std::string(FIXTURE) + "')\n"
        "db.execute('CREATE TABLE metadata (name TEXT, value TEXT)')\n"
        "db.executemany('INSERT INTO metadata VALUES (?, ?)', [('format', "
        "'png'), ('minzoom', '5'), ('maxzoom', '5')])\n"
        "db.execute('CREATE TABLE tiles (zoom_level INTEGER, tile_column "
        "INTEGER, tile_row INTEGER, tile_data BLOB)')\n"
        "db.execute('CREATE UNIQUE INDEX ti ON tiles (zoom_level, "
        "tile_column, tile_row)')\n"
        "rng = np.random.default_rng(1)\n"
        "y, x = np.mgrid[0:256, 0:256].astype(np.float32)\n"
        "for c in range(" + std::to_string(TILES) + "):\n"
        "    for r in range(" + std::to_string(TILES) + "):\n"
        "        t = rng.integers(0, 12, (256, 256)).astype(np.float32)\n"
        "        a = np.dstack([(128 + 100 * np.sin((x + c * 256) / 300) + "
        "t).clip(0, 255), (128 + 100 * np.cos((y + r * 256) / 450) + "
        "t).clip(0, 255), ((x + y) / 2 + c).clip(0, 255)]).astype(np.uint8)\n"
        "        b = io.BytesIO()\n"
        "        Image.fromarray(a).save(b, 'PNG')\n"
        "        db.execute('INSERT INTO tiles VALUES (5, ?, ?, ?)', (c, 31 - "
        "r, b.getvalue()))\n"
        "db.commit()\n"
        "\"";
    return system(osCmd.c_str()) == 0;
}

/* The tile blobs, read with SQLite directly. */
std::vector<std::string> LoadBlobs()
{
    std::vector<std::string> aosBlobs;
    sqlite3 *hDB = nullptr;
    if (sqlite3_open_v2(FIXTURE, &hDB, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK)
    {
        sqlite3_stmt *hStmt = nullptr;
        sqlite3_prepare_v2(hDB, "SELECT tile_data FROM tiles", -1, &hStmt,
                           nullptr);
        while (hStmt && sqlite3_step(hStmt) == SQLITE_ROW)
            aosBlobs.emplace_back(
                static_cast<const char *>(sqlite3_column_blob(hStmt, 0)),
                sqlite3_column_bytes(hStmt, 0));
        sqlite3_finalize(hStmt);
    }
    sqlite3_close(hDB);
    return aosBlobs;
}

void BM_MBTilesReadLevel(benchmark::State &state)
{
    if (!EnsureFixture())
    {
        state.SkipWithError("cannot make the fixture (python3 with PIL)");
        return;
    }
    VOXAAllRegister();
    std::vector<uint8_t> abyBuf(static_cast<size_t>(TILE_SIZE) * TILE_SIZE * 4);
    const char *const apszDrivers[] = {"MBTiles", nullptr};
    for (auto _ : state)
    {
        VOXADataset *poDS = VOXADataset::FromHandle(VOXAOpenEx(
            FIXTURE, VOXA_OF_RASTER, apszDrivers, nullptr, nullptr));
        if (poDS == nullptr)
        {
            state.SkipWithError("cannot open the fixture");
            return;
        }
        for (int by = 0; by < TILES; ++by)
            for (int bx = 0; bx < TILES; ++bx)
                poDS->RasterIO(VF_Read, bx * TILE_SIZE, by * TILE_SIZE,
                               TILE_SIZE, TILE_SIZE, abyBuf.data(), TILE_SIZE,
                               TILE_SIZE, VDT_Byte, 4, nullptr, 0, 0, 0,
                               nullptr);
        VOXAClose(VOXADataset::ToHandle(poDS));
        benchmark::DoNotOptimize(abyBuf.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(TILES) * TILES *
                            TILE_SIZE * TILE_SIZE * 3);
}

/* Opening and closing alone, for reference: the part of the driver side
 * that does not scale with the tiles. */
void BM_MBTilesOpenClose(benchmark::State &state)
{
    if (!EnsureFixture())
    {
        state.SkipWithError("cannot make the fixture (python3 with PIL)");
        return;
    }
    VOXAAllRegister();
    const char *const apszDrivers[] = {"MBTiles", nullptr};
    for (auto _ : state)
    {
        VOXADatasetH hDS = VOXAOpenEx(FIXTURE, VOXA_OF_RASTER, apszDrivers,
                                      nullptr, nullptr);
        if (hDS == nullptr)
        {
            state.SkipWithError("cannot open the fixture");
            return;
        }
        VOXAClose(hDS);
    }
}

void BM_PNGDriverTiles(benchmark::State &state)
{
    if (!EnsureFixture())
    {
        state.SkipWithError("cannot make the fixture (python3 with PIL)");
        return;
    }
    VOXAAllRegister();
    const std::vector<std::string> aosBlobs = LoadBlobs();
    std::vector<uint8_t> abyBuf(static_cast<size_t>(TILE_SIZE) * TILE_SIZE * 4);
    const char *const apszDrivers[] = {"PNG", nullptr};
    const char *pszName = "/vuqmem/bench_mbtiles_tile.png";
    for (auto _ : state)
    {
        for (const std::string &osBlob : aosBlobs)
        {
            VUQLFILE *fp = VUQFileFromMemBuffer(
                pszName,
                reinterpret_cast<unsigned char *>(
                    const_cast<char *>(osBlob.data())),
                osBlob.size(), FALSE);
            VUQFCloseL(fp);
            VOXADatasetH hDS = VOXAOpenEx(pszName, VOXA_OF_RASTER | VOXA_OF_INTERNAL,
                                          apszDrivers, nullptr, nullptr);
            if (hDS)
            {
                VOXADataset::FromHandle(hDS)->RasterIO(
                    VF_Read, 0, 0, TILE_SIZE, TILE_SIZE, abyBuf.data(),
                    TILE_SIZE, TILE_SIZE, VDT_Byte, 3, nullptr, 0, 0, 0,
                    nullptr);
                VOXAClose(hDS);
            }
            VUQUnlink(pszName);
        }
        benchmark::DoNotOptimize(abyBuf.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(TILES) * TILES *
                            TILE_SIZE * TILE_SIZE * 3);
}

}  // namespace

BENCHMARK(BM_MBTilesReadLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGDriverTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MBTilesOpenClose)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_MBTilesReadLevel", "BM_PNGDriverTiles",
          voxabench::Measure::TimeRatio, 1.2}});
}
