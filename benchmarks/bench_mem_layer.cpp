// The memory layer as a feature store, side by side with SQLite in memory
// doing the same work: inserting 10^6 point features with 5 attribute
// fields, a full scan that reads every value, and 10^6 random fetches by
// identifier.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include "../zek/zeksf_frmts/mem/zek_mem.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kFeatures = 1000000;
constexpr int kRandomFetches = 1000000;

/* The attribute values of feature i; the text varies so that it is really
 * copied. */
struct Row
{
    int nInt;
    int64_t nInt64;
    double dfReal;
    std::string osText;
    double dfReal2;
    double dfX;
    double dfY;
};

Row MakeRow(int i)
{
    return Row{i,
               static_cast<int64_t>(i) * 1000003,
               i * 0.5,
               "name " + std::to_string(i % 1000),
               i * 0.25,
               (i % 1000) * 0.1,
               (i / 1000) * 0.1};
}

std::vector<int64_t> RandomIds()
{
    std::mt19937_64 oGen(42);
    std::uniform_int_distribution<int64_t> oDist(0, kFeatures - 1);
    std::vector<int64_t> anIds(kRandomFetches);
    for (auto &nId : anIds)
        nId = oDist(oGen);
    return anIds;
}

/* ------------------------------------------------------------------------ */
/*      Memory layer                                                        */
/* ------------------------------------------------------------------------ */

std::unique_ptr<ZEKMemLayer> NewMemLayer()
{
    auto poLayer = std::make_unique<ZEKMemLayer>("bench", nullptr, wkbPoint);
    const struct
    {
        const char *pszName;
        ZEKFieldType eType;
    } aoFields[] = {{"i", ZFTInteger},
                    {"l", ZFTInteger64},
                    {"r", ZFTReal},
                    {"s", ZFTString},
                    {"r2", ZFTReal}};
    for (const auto &oField : aoFields)
    {
        ZEKFieldDefn oDefn(oField.pszName, oField.eType);
        poLayer->CreateField(&oDefn);
    }
    return poLayer;
}

void FillMemLayer(ZEKMemLayer &oLayer)
{
    // One feature reused for every insert, as a translating writer does.
    ZEKFeature oFeature(oLayer.GetLayerDefn());
    for (int i = 0; i < kFeatures; ++i)
    {
        const Row oRow = MakeRow(i);
        oFeature.SetFID(-1);
        oFeature.SetField(0, oRow.nInt);
        oFeature.SetField(1, oRow.nInt64);
        oFeature.SetField(2, oRow.dfReal);
        oFeature.SetField(3, oRow.osText.c_str());
        oFeature.SetField(4, oRow.dfReal2);
        oFeature.SetGeometryDirectly(new ZEKPoint(oRow.dfX, oRow.dfY));
        if (oLayer.CreateFeature(&oFeature) != ZEKERR_NONE)
            std::abort();
    }
}

ZEKMemLayer &FilledMemLayer()
{
    static ZEKMemLayer *poLayer = []()
    {
        auto poNew = NewMemLayer();
        FillMemLayer(*poNew);
        return poNew.release();
    }();
    return *poLayer;
}

/* Reads what a consumer reads of one feature. */
double Consume(const ZEKFeature *poFeature)
{
    const ZEKPoint *poPoint =
        static_cast<const ZEKPoint *>(poFeature->GetGeometryRef());
    return poFeature->GetFieldAsIntegerUnsafe(0) +
           static_cast<double>(poFeature->GetFieldAsInteger64Unsafe(1)) +
           poFeature->GetFieldAsDoubleUnsafe(2) +
           static_cast<double>(poFeature->GetFieldAsStringUnsafe(3)[0]) +
           poFeature->GetFieldAsDoubleUnsafe(4) + poPoint->getX() +
           poPoint->getY();
}

void BM_MemLayerInsert(benchmark::State &state)
{
    for (auto _ : state)
    {
        auto poLayer = NewMemLayer();
        FillMemLayer(*poLayer);
        state.PauseTiming();
        poLayer.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_MemLayerInsert)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MemLayerScan(benchmark::State &state)
{
    ZEKMemLayer &oLayer = FilledMemLayer();
    for (auto _ : state)
    {
        double dfSum = 0;
        int nCount = 0;
        oLayer.ResetReading();
        while (ZEKFeature *poFeature = oLayer.GetNextFeature())
        {
            dfSum += Consume(poFeature);
            ++nCount;
            ZEKFeature::DestroyFeature(poFeature);
        }
        if (nCount != kFeatures)
            std::abort();
        benchmark::DoNotOptimize(dfSum);
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_MemLayerScan)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MemLayerRandomGet(benchmark::State &state)
{
    ZEKMemLayer &oLayer = FilledMemLayer();
    const std::vector<int64_t> anIds = RandomIds();
    for (auto _ : state)
    {
        double dfSum = 0;
        for (const int64_t nId : anIds)
        {
            ZEKFeature *poFeature = oLayer.GetFeature(nId);
            dfSum += Consume(poFeature);
            ZEKFeature::DestroyFeature(poFeature);
        }
        benchmark::DoNotOptimize(dfSum);
    }
    state.SetItemsProcessed(state.iterations() * kRandomFetches);
}
BENCHMARK(BM_MemLayerRandomGet)->Iterations(5)->Unit(benchmark::kMillisecond);

/* ------------------------------------------------------------------------ */
/*      SQLite in memory                                                    */
/* ------------------------------------------------------------------------ */

void Check(int nRet, sqlite3 *hDB, int nExpected = SQLITE_OK)
{
    if (nRet != nExpected)
    {
        fprintf(stderr, "sqlite3: %s\n", sqlite3_errmsg(hDB));
        std::abort();
    }
}

/* The point is kept as two REAL columns: the cheapest form SQLite offers,
 * so that the comparison does not charge it for a blob encoding. */
sqlite3 *NewSQLiteDB()
{
    sqlite3 *hDB = nullptr;
    Check(sqlite3_open(":memory:", &hDB), hDB);
    Check(sqlite3_exec(hDB,
                       "CREATE TABLE bench (fid INTEGER PRIMARY KEY, i "
                       "INTEGER, l INTEGER, r REAL, s TEXT, r2 REAL, x REAL, "
                       "y REAL)",
                       nullptr, nullptr, nullptr),
          hDB);
    return hDB;
}

void FillSQLite(sqlite3 *hDB)
{
    Check(sqlite3_exec(hDB, "BEGIN", nullptr, nullptr, nullptr), hDB);
    sqlite3_stmt *hStmt = nullptr;
    Check(sqlite3_prepare_v2(hDB,
                             "INSERT INTO bench (i, l, r, s, r2, x, y) VALUES "
                             "(?, ?, ?, ?, ?, ?, ?)",
                             -1, &hStmt, nullptr),
          hDB);
    for (int i = 0; i < kFeatures; ++i)
    {
        const Row oRow = MakeRow(i);
        sqlite3_bind_int(hStmt, 1, oRow.nInt);
        sqlite3_bind_int64(hStmt, 2, oRow.nInt64);
        sqlite3_bind_double(hStmt, 3, oRow.dfReal);
        sqlite3_bind_text(hStmt, 4, oRow.osText.c_str(),
                          static_cast<int>(oRow.osText.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_double(hStmt, 5, oRow.dfReal2);
        sqlite3_bind_double(hStmt, 6, oRow.dfX);
        sqlite3_bind_double(hStmt, 7, oRow.dfY);
        Check(sqlite3_step(hStmt), hDB, SQLITE_DONE);
        sqlite3_reset(hStmt);
    }
    sqlite3_finalize(hStmt);
    Check(sqlite3_exec(hDB, "COMMIT", nullptr, nullptr, nullptr), hDB);
}

sqlite3 *FilledSQLiteDB()
{
    static sqlite3 *hDB = []()
    {
        sqlite3 *hNew = NewSQLiteDB();
        FillSQLite(hNew);
        return hNew;
    }();
    return hDB;
}

double ConsumeRow(sqlite3_stmt *hStmt)
{
    const unsigned char *pszText = sqlite3_column_text(hStmt, 4);
    return sqlite3_column_int(hStmt, 1) +
           static_cast<double>(sqlite3_column_int64(hStmt, 2)) +
           sqlite3_column_double(hStmt, 3) + static_cast<double>(pszText[0]) +
           sqlite3_column_double(hStmt, 5) + sqlite3_column_double(hStmt, 6) +
           sqlite3_column_double(hStmt, 7);
}

void BM_SQLiteInsert(benchmark::State &state)
{
    for (auto _ : state)
    {
        sqlite3 *hDB = NewSQLiteDB();
        FillSQLite(hDB);
        state.PauseTiming();
        sqlite3_close(hDB);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_SQLiteInsert)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SQLiteScan(benchmark::State &state)
{
    sqlite3 *hDB = FilledSQLiteDB();
    sqlite3_stmt *hStmt = nullptr;
    Check(sqlite3_prepare_v2(hDB,
                             "SELECT fid, i, l, r, s, r2, x, y FROM bench", -1,
                             &hStmt, nullptr),
          hDB);
    for (auto _ : state)
    {
        double dfSum = 0;
        int nCount = 0;
        while (sqlite3_step(hStmt) == SQLITE_ROW)
        {
            dfSum += ConsumeRow(hStmt);
            ++nCount;
        }
        sqlite3_reset(hStmt);
        if (nCount != kFeatures)
            std::abort();
        benchmark::DoNotOptimize(dfSum);
    }
    sqlite3_finalize(hStmt);
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_SQLiteScan)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SQLiteRandomGet(benchmark::State &state)
{
    sqlite3 *hDB = FilledSQLiteDB();
    const std::vector<int64_t> anIds = RandomIds();
    sqlite3_stmt *hStmt = nullptr;
    Check(sqlite3_prepare_v2(hDB,
                             "SELECT fid, i, l, r, s, r2, x, y FROM bench "
                             "WHERE fid = ?",
                             -1, &hStmt, nullptr),
          hDB);
    for (auto _ : state)
    {
        double dfSum = 0;
        for (const int64_t nId : anIds)
        {
            // SQLite numbers its rows from 1.
            sqlite3_bind_int64(hStmt, 1, nId + 1);
            Check(sqlite3_step(hStmt), hDB, SQLITE_ROW);
            dfSum += ConsumeRow(hStmt);
            sqlite3_reset(hStmt);
        }
        benchmark::DoNotOptimize(dfSum);
    }
    sqlite3_finalize(hStmt);
    state.SetItemsProcessed(state.iterations() * kRandomFetches);
}
BENCHMARK(BM_SQLiteRandomGet)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
