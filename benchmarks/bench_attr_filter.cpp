// An attribute filter over 10^6 features, side by side with SQLite (in
// memory) evaluating the same predicate over the same rows. Each
// iteration is one full pass; the counter "rows" says how many passed, so
// both sides can be checked against each other. BM_FilterRatio runs both
// passes in every iteration and reports "ratio", our time over SQLite's
// (the goal is at most 1.5).
#include <benchmark/benchmark.h>

#include "zek_feature.h"
#include "zeksf_frmts.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kFeatures = 1000000;

const char *const apszPredicates[] = {
    "n > 500",
    "n > 500 AND r < 0.25",
    "n IN (1, 7, 99, 512) OR s = 'k17'",
    "s LIKE 'k1%' AND r BETWEEN 0.1 AND 0.9",
    "n % 7 = 3 AND NOT (n > 900)",
};

/* Values of row k, shared by both sides. */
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

ZEKFeatureDefn *Defn()
{
    static ZEKFeatureDefn *poDefn = []()
    {
        auto poNew = new ZEKFeatureDefn("bench");
        poNew->Reference();
        ZEKFieldDefn oN("n", ZFTInteger), oR("r", ZFTReal),
            oS("s", ZFTString);
        poNew->AddFieldDefn(&oN);
        poNew->AddFieldDefn(&oR);
        poNew->AddFieldDefn(&oS);
        poNew->SetGeomType(wkbNone);
        return poNew;
    }();
    return poDefn;
}

const std::vector<ZEKFeatureUniquePtr> &Features()
{
    static const std::vector<ZEKFeatureUniquePtr> apoFeatures = []()
    {
        std::vector<ZEKFeatureUniquePtr> apoNew;
        apoNew.reserve(kFeatures);
        for (int k = 0; k < kFeatures; k++)
        {
            ZEKFeatureUniquePtr poFeature(new ZEKFeature(Defn()));
            poFeature->SetFID(k);
            poFeature->SetField(0, ValueN(k));
            poFeature->SetField(1, ValueR(k));
            poFeature->SetField(2, ValueS(k).c_str());
            apoNew.push_back(std::move(poFeature));
        }
        return apoNew;
    }();
    return apoFeatures;
}

sqlite3 *Database()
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
        /* LIKE as this dialect has it: case-sensitive. */
        sqlite3_exec(hNew, "PRAGMA case_sensitive_like=ON", nullptr, nullptr,
                     nullptr);
        return hNew;
    }();
    return hDB;
}

/* The compiled filter evaluated on every feature. */
void BM_FilterZek(benchmark::State &state)
{
    const char *pszPredicate = apszPredicates[state.range(0)];
    state.SetLabel(pszPredicate);
    const auto &apoFeatures = Features();
    ZEKFeatureQuery oQuery;
    if (oQuery.Compile(Defn(), pszPredicate) != ZEKERR_NONE)
    {
        state.SkipWithError("compile failed");
        return;
    }
    int64_t nPassed = 0;
    for (auto _ : state)
    {
        nPassed = 0;
        for (const auto &poFeature : apoFeatures)
            nPassed += oQuery.Evaluate(poFeature.get()) ? 1 : 0;
        benchmark::DoNotOptimize(nPassed);
    }
    state.counters["rows"] = static_cast<double>(nPassed);
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_FilterZek)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

/* SQLite counting the rows that pass the same predicate. */
void BM_FilterSqlite(benchmark::State &state)
{
    const char *pszPredicate = apszPredicates[state.range(0)];
    state.SetLabel(pszPredicate);
    sqlite3 *hDB = Database();
    const std::string osSQL =
        std::string("SELECT count(*) FROM t WHERE ") + pszPredicate;
    sqlite3_stmt *hStmt = nullptr;
    if (sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hStmt, nullptr) !=
        SQLITE_OK)
    {
        state.SkipWithError(sqlite3_errmsg(hDB));
        return;
    }
    int64_t nPassed = 0;
    for (auto _ : state)
    {
        sqlite3_reset(hStmt);
        if (sqlite3_step(hStmt) == SQLITE_ROW)
            nPassed = sqlite3_column_int64(hStmt, 0);
        benchmark::DoNotOptimize(nPassed);
    }
    sqlite3_finalize(hStmt);
    state.counters["rows"] = static_cast<double>(nPassed);
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_FilterSqlite)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

/* Both sides in the same iteration, so that the ratio compares passes made
 * under the same machine load. */
void BM_FilterRatio(benchmark::State &state)
{
    const char *pszPredicate = apszPredicates[state.range(0)];
    state.SetLabel(pszPredicate);
    const auto &apoFeatures = Features();
    ZEKFeatureQuery oQuery;
    if (oQuery.Compile(Defn(), pszPredicate) != ZEKERR_NONE)
    {
        state.SkipWithError("compile failed");
        return;
    }
    sqlite3 *hDB = Database();
    const std::string osSQL =
        std::string("SELECT count(*) FROM t WHERE ") + pszPredicate;
    sqlite3_stmt *hStmt = nullptr;
    if (sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hStmt, nullptr) !=
        SQLITE_OK)
    {
        state.SkipWithError(sqlite3_errmsg(hDB));
        return;
    }
    using Clock = std::chrono::steady_clock;
    double dfZek = 0.0;
    double dfSqlite = 0.0;
    int64_t nZekRows = 0;
    int64_t nSqliteRows = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        nZekRows = 0;
        for (const auto &poFeature : apoFeatures)
            nZekRows += oQuery.Evaluate(poFeature.get()) ? 1 : 0;
        benchmark::DoNotOptimize(nZekRows);
        const auto t1 = Clock::now();
        sqlite3_reset(hStmt);
        if (sqlite3_step(hStmt) == SQLITE_ROW)
            nSqliteRows = sqlite3_column_int64(hStmt, 0);
        benchmark::DoNotOptimize(nSqliteRows);
        const auto t2 = Clock::now();
        dfZek += std::chrono::duration<double, std::milli>(t1 - t0).count();
        dfSqlite +=
            std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    sqlite3_finalize(hStmt);
    if (nZekRows != nSqliteRows)
    {
        state.SkipWithError("the two sides passed different rows");
        return;
    }
    const double dfIterations = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(nZekRows);
    state.counters["zek_ms"] = dfZek / dfIterations;
    state.counters["sqlite_ms"] = dfSqlite / dfIterations;
    state.counters["ratio"] = dfSqlite > 0 ? dfZek / dfSqlite : 0.0;
}
BENCHMARK(BM_FilterRatio)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
