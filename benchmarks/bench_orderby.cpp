// ORDER BY over a million rows: the built-in SQL engine over an in-memory
// layer, side by side with SQLite sorting the same rows in an in-memory
// database. Both sides read every column of every result row.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include "voxa_priv.h"
#include "zek_feature.h"
#include "zeksf_frmts.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kRows = 1000000;

struct Row
{
    int nId;
    int nGroup;
    double dfKey;
    std::string osName;
};

const std::vector<Row> &Rows()
{
    static const std::vector<Row> aoRows = []()
    {
        std::mt19937 oRandom(42);
        std::uniform_real_distribution<double> oKey(0.0, 1e6);
        std::uniform_int_distribution<int> oGroup(0, 99);
        std::uniform_int_distribution<int> oLetter('a', 'z');
        std::vector<Row> aoOut;
        aoOut.reserve(kRows);
        for (int i = 0; i < kRows; i++)
        {
            std::string osName(8, ' ');
            for (char &ch : osName)
                ch = static_cast<char>(oLetter(oRandom));
            aoOut.push_back({i, oGroup(oRandom), oKey(oRandom), osName});
        }
        return aoOut;
    }();
    return aoRows;
}

/* A layer over features held in memory, identifiers equal to positions:
 * sequential and random reads hand out copies, as a memory driver does. */
class BenchLayer final : public ZEKLayer
{
    ZEKFeatureDefn *m_poDefn;
    std::vector<ZEKFeatureUniquePtr> m_apoFeatures{};
    size_t m_iNext = 0;

  public:
    BenchLayer() : m_poDefn(new ZEKFeatureDefn("t"))
    {
        m_poDefn->Reference();
        m_poDefn->SetGeomType(wkbNone);
        SetDescription("t");
        const std::pair<const char *, ZEKFieldType> asFields[] = {
            {"id", ZFTInteger},
            {"grp", ZFTInteger},
            {"k", ZFTReal},
            {"name", ZFTString}};
        for (const auto &sField : asFields)
        {
            ZEKFieldDefn oField(sField.first, sField.second);
            m_poDefn->AddFieldDefn(&oField);
        }
        m_apoFeatures.reserve(kRows);
        for (const Row &oRow : Rows())
        {
            ZEKFeature *poFeature = new ZEKFeature(m_poDefn);
            poFeature->SetFID(oRow.nId);
            poFeature->SetField(0, oRow.nId);
            poFeature->SetField(1, oRow.nGroup);
            poFeature->SetField(2, oRow.dfKey);
            poFeature->SetField(3, oRow.osName.c_str());
            m_apoFeatures.emplace_back(poFeature);
        }
    }
    ~BenchLayer() override
    {
        m_apoFeatures.clear();
        m_poDefn->Release();
    }

    void ResetReading() override
    {
        m_iNext = 0;
    }
    ZEKFeature *GetNextFeature() override
    {
        if (m_iNext >= m_apoFeatures.size())
            return nullptr;
        m_nFeaturesReadCount++;
        return m_apoFeatures[m_iNext++]->Clone();
    }
    ZEKFeature *GetFeature(VIntBig nFID) override
    {
        if (nFID < 0 || nFID >= static_cast<VIntBig>(m_apoFeatures.size()))
            return nullptr;
        return m_apoFeatures[static_cast<size_t>(nFID)]->Clone();
    }
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poDefn;
    }
    VIntBig GetFeatureCount(int) override
    {
        return static_cast<VIntBig>(m_apoFeatures.size());
    }
    int TestCapability(const char *pszCap) override
    {
        return EQUAL(pszCap, "RandomRead") || EQUAL(pszCap, "FastFeatureCount");
    }
};

class BenchDataset final : public VOXADataset
{
  public:
    BenchLayer oLayer{};

    int GetLayerCount() override
    {
        return 1;
    }
    ZEKLayer *GetLayer(int i) override
    {
        return i == 0 ? &oLayer : nullptr;
    }
    ZEKLayer *GetLayerByName(const char *pszName) override
    {
        return pszName != nullptr && EQUAL(pszName, "t") ? &oLayer : nullptr;
    }
};

BenchDataset &Dataset()
{
    static BenchDataset oDS;
    return oDS;
}

sqlite3 *Database()
{
    static sqlite3 *hDB = []()
    {
        sqlite3 *hNew = nullptr;
        sqlite3_open(":memory:", &hNew);
        sqlite3_exec(hNew,
                     "CREATE TABLE t(id INTEGER, grp INTEGER, k REAL, name "
                     "TEXT); BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt *hInsert = nullptr;
        sqlite3_prepare_v2(hNew, "INSERT INTO t VALUES(?, ?, ?, ?)", -1,
                           &hInsert, nullptr);
        for (const Row &oRow : Rows())
        {
            sqlite3_bind_int(hInsert, 1, oRow.nId);
            sqlite3_bind_int(hInsert, 2, oRow.nGroup);
            sqlite3_bind_double(hInsert, 3, oRow.dfKey);
            sqlite3_bind_text(hInsert, 4, oRow.osName.c_str(), -1,
                              SQLITE_STATIC);
            sqlite3_step(hInsert);
            sqlite3_reset(hInsert);
        }
        sqlite3_finalize(hInsert);
        sqlite3_exec(hNew, "COMMIT", nullptr, nullptr, nullptr);
        return hNew;
    }();
    return hDB;
}

void BM_OrderBy(benchmark::State &state, const char *pszSQL)
{
    BenchDataset &oDS = Dataset();
    for (auto _ : state)
    {
        ZEKLayer *poResult = oDS.ExecuteSQL(pszSQL, nullptr, nullptr);
        if (poResult == nullptr)
        {
            state.SkipWithError("ExecuteSQL failed");
            break;
        }
        int64_t nRows = 0;
        double dfSum = 0;
        while (ZEKFeature *poFeature = poResult->GetNextFeature())
        {
            for (int i = 0; i < poFeature->GetFieldCount(); i++)
                dfSum += poFeature->GetFieldAsString(i)[0];
            nRows++;
            delete poFeature;
        }
        oDS.ReleaseResultSet(poResult);
        benchmark::DoNotOptimize(dfSum);
        state.counters["rows"] = static_cast<double>(nRows);
    }
}

void BM_OrderBySqlite(benchmark::State &state, const char *pszSQL)
{
    sqlite3 *hDB = Database();
    for (auto _ : state)
    {
        sqlite3_stmt *hStmt = nullptr;
        if (sqlite3_prepare_v2(hDB, pszSQL, -1, &hStmt, nullptr) != SQLITE_OK)
        {
            state.SkipWithError("sqlite3_prepare_v2 failed");
            break;
        }
        int64_t nRows = 0;
        double dfSum = 0;
        while (sqlite3_step(hStmt) == SQLITE_ROW)
        {
            for (int i = 0; i < sqlite3_column_count(hStmt); i++)
            {
                const unsigned char *pszText = sqlite3_column_text(hStmt, i);
                dfSum += pszText != nullptr ? pszText[0] : 0;
            }
            nRows++;
        }
        sqlite3_finalize(hStmt);
        benchmark::DoNotOptimize(dfSum);
        state.counters["rows"] = static_cast<double>(nRows);
    }
}

#define ORDER_BY_CASE(name, sql)                                             \
    BENCHMARK_CAPTURE(BM_OrderBy, name, sql)                                 \
        ->Unit(benchmark::kMillisecond)                                      \
        ->Iterations(3);                                                     \
    BENCHMARK_CAPTURE(BM_OrderBySqlite, name, sql)                           \
        ->Unit(benchmark::kMillisecond)                                      \
        ->Iterations(3)

ORDER_BY_CASE(real_key, "SELECT * FROM t ORDER BY k");
ORDER_BY_CASE(text_key, "SELECT * FROM t ORDER BY name DESC");
ORDER_BY_CASE(two_keys, "SELECT * FROM t ORDER BY grp, k DESC");
ORDER_BY_CASE(limit_1, "SELECT * FROM t ORDER BY k LIMIT 1");

}  // namespace
