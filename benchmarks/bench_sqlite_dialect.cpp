// A filtered SELECT over 10^6 features of a memory layer run through the
// SQLite dialect (the layer read as a VirtualZEK table, the result read as
// features), side by side with SQLite running the same statement on a
// native in-memory table of the same rows (the rows stepped and every
// column read). The counter "rows" lets both sides be checked against each
// other; the goal is at most 3 times SQLite's time.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zek_feature.h"
#include "zeksf_frmts.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

namespace
{

constexpr int kFeatures = 1000000;
constexpr const char *kStatement =
    "SELECT n, r, s FROM t WHERE n > 500 AND r < 0.25";

int ValueN(int k)
{
    return static_cast<int>((static_cast<int64_t>(k) * 7919) % 1000);
}
double ValueR(int k)
{
    return static_cast<double>((static_cast<int64_t>(k) * 104729) % 10007) /
           10007.0;
}
std::string ValueS(int k)
{
    return "k" + std::to_string(k % 50);
}

VOXADataset *MemoryDataset()
{
    static VOXADataset *poDS = []() -> VOXADataset *
    {
        RegisterZEKMEM();
        RegisterZEKSQLite();
        VOXADriver *poDriver =
            VOXADriver::FromHandle(VOXAGetDriverByName("Memory"));
        if (poDriver == nullptr)
            return nullptr;
        VOXADataset *poNew =
            poDriver->Create("bench_dialect", 0, 0, 0, VDT_Unknown, nullptr);
        ZEKLayer *poLayer = poNew->CreateLayer("t", nullptr, wkbNone, nullptr);
        ZEKFieldDefn oN("n", ZFTInteger), oR("r", ZFTReal), oS("s", ZFTString);
        poLayer->CreateField(&oN);
        poLayer->CreateField(&oR);
        poLayer->CreateField(&oS);
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        for (int k = 0; k < kFeatures; k++)
        {
            oFeature.SetFID(-1);  // a new identifier for each
            oFeature.SetField(0, ValueN(k));
            oFeature.SetField(1, ValueR(k));
            oFeature.SetField(2, ValueS(k).c_str());
            poLayer->CreateFeature(&oFeature);
        }
        return poNew;
    }();
    return poDS;
}

sqlite3 *NativeDatabase()
{
    static sqlite3 *hDB = []()
    {
        sqlite3 *hNew = nullptr;
        sqlite3_open(":memory:", &hNew);
        sqlite3_exec(hNew, "CREATE TABLE t(n INTEGER, r REAL, s TEXT)",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(hNew, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *hInsert = nullptr;
        sqlite3_prepare_v2(hNew, "INSERT INTO t VALUES(?, ?, ?)", -1,
                           &hInsert, nullptr);
        for (int k = 0; k < kFeatures; k++)
        {
            const std::string osS = ValueS(k);
            sqlite3_bind_int(hInsert, 1, ValueN(k));
            sqlite3_bind_double(hInsert, 2, ValueR(k));
            sqlite3_bind_text(hInsert, 3, osS.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(hInsert);
            sqlite3_reset(hInsert);
        }
        sqlite3_finalize(hInsert);
        sqlite3_exec(hNew, "COMMIT", nullptr, nullptr, nullptr);
        return hNew;
    }();
    return hDB;
}

void BM_DialectSelect(benchmark::State &state)
{
    VOXADataset *poDS = MemoryDataset();
    if (poDS == nullptr)
    {
        state.SkipWithError("no memory driver");
        return;
    }
    int64_t nRows = 0;
    for (auto _ : state)
    {
        ZEKLayer *poResult = poDS->ExecuteSQL(kStatement, nullptr, "SQLite");
        if (poResult == nullptr)
        {
            state.SkipWithError("ExecuteSQL failed");
            return;
        }
        nRows = 0;
        double dfSum = 0;
        while (ZEKFeature *poFeature = poResult->GetNextFeature())
        {
            dfSum += poFeature->GetFieldAsInteger(0) +
                     poFeature->GetFieldAsDouble(1) +
                     static_cast<double>(poFeature->GetFieldAsString(2)[0]);
            ++nRows;
            delete poFeature;
        }
        benchmark::DoNotOptimize(dfSum);
        poDS->ReleaseResultSet(poResult);
    }
    state.counters["rows"] = static_cast<double>(nRows);
}
BENCHMARK(BM_DialectSelect)->Unit(benchmark::kMillisecond);

void BM_NativeSelect(benchmark::State &state)
{
    sqlite3 *hDB = NativeDatabase();
    int64_t nRows = 0;
    for (auto _ : state)
    {
        sqlite3_stmt *hStmt = nullptr;
        sqlite3_prepare_v2(hDB, kStatement, -1, &hStmt, nullptr);
        nRows = 0;
        double dfSum = 0;
        while (sqlite3_step(hStmt) == SQLITE_ROW)
        {
            dfSum += sqlite3_column_int(hStmt, 0) +
                     sqlite3_column_double(hStmt, 1) +
                     static_cast<double>(sqlite3_column_text(hStmt, 2)[0]);
            ++nRows;
        }
        sqlite3_finalize(hStmt);
        benchmark::DoNotOptimize(dfSum);
    }
    state.counters["rows"] = static_cast<double>(nRows);
}
BENCHMARK(BM_NativeSelect)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    return voxabench::RunWithRatios(argc, argv,
                                    {{"BM_DialectSelect", "BM_NativeSelect",
                                      voxabench::Measure::TimeRatio, 3.0}});
}
