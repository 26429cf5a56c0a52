// Keyed lookups in a 50,000-row support table, against scanning it, and
// line reading through the file layer.
//
// Targets: a lookup by integer key (first column) or by text key (another
// column) costs a few microseconds at most, independent of where the row
// lies, and at least 100x less than walking the table to the same row.
#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_vuq.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kRows = 50000;
constexpr const char *kTablePath = "/vuqmem/bench_csv/table.csv";

std::string CodeOfRow(int i)
{
    return std::to_string(1000 + 2 * i);
}

std::string NameOfRow(int i)
{
    // Names in an order unrelated to the codes.
    return "Datum_" + std::to_string((static_cast<int64_t>(i) * 7919) % kRows);
}

// Writes the table once per process.
const char *TablePath()
{
    static const bool bWritten = []()
    {
        std::string osContent = "CODE,NAME,ELLIPSOID,\"REMARKS\"\n";
        for (int i = 0; i < kRows; ++i)
        {
            osContent += CodeOfRow(i) + "," + NameOfRow(i) + "," +
                         std::to_string(7000 + i % 50) +
                         ",\"Row " + std::to_string(i) + ", as published\"\n";
        }
        VUQLFILE *fp = VUQFOpenL(kTablePath, "wb");
        VUQFWriteL(osContent.data(), 1, osContent.size(), fp);
        VUQFCloseL(fp);
        return true;
    }();
    (void)bWritten;
    return kTablePath;
}

// Rows to look up, spread over the whole table.
std::vector<int> RandomRows(size_t nCount)
{
    std::mt19937 oGen(42);
    std::uniform_int_distribution<int> oDist(0, kRows - 1);
    std::vector<int> anRows(nCount);
    for (int &nRow : anRows)
        nRow = oDist(oGen);
    return anRows;
}

void BM_CSVLookupIntegerKey(benchmark::State &state)
{
    const char *pszPath = TablePath();
    const std::vector<int> anRows = RandomRows(4096);
    std::vector<std::string> aosKeys;
    for (int nRow : anRows)
        aosKeys.push_back(CodeOfRow(nRow));
    CSVGetField(pszPath, "CODE", "1000", CSVCompareInteger, "NAME");  // load

    size_t i = 0;
    for (auto _ : state)
    {
        const char *pszName =
            CSVGetField(pszPath, "CODE", aosKeys[i++ % aosKeys.size()].c_str(),
                        CSVCompareInteger, "NAME");
        benchmark::DoNotOptimize(pszName);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CSVLookupIntegerKey);

void BM_CSVLookupTextKey(benchmark::State &state)
{
    const char *pszPath = TablePath();
    const std::vector<int> anRows = RandomRows(4096);
    std::vector<std::string> aosKeys;
    for (int nRow : anRows)
        aosKeys.push_back(NameOfRow(nRow));
    CSVGetField(pszPath, "NAME", "Datum_0", CSVCompareNoCase, "CODE");

    size_t i = 0;
    for (auto _ : state)
    {
        const char *pszCode =
            CSVGetField(pszPath, "NAME", aosKeys[i++ % aosKeys.size()].c_str(),
                        CSVCompareNoCase, "CODE");
        benchmark::DoNotOptimize(pszCode);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CSVLookupTextKey);

// The baseline: walking the loaded table record by record to the row.
void BM_CSVWalkToRow(benchmark::State &state)
{
    const char *pszPath = TablePath();
    const std::vector<int> anRows = RandomRows(64);
    CSVGetField(pszPath, "CODE", "1000", CSVCompareInteger, "NAME");

    size_t i = 0;
    for (auto _ : state)
    {
        const std::string osKey = CodeOfRow(anRows[i++ % anRows.size()]);
        CSVRewind(pszPath);
        char **papszRecord = nullptr;
        while ((papszRecord = CSVGetNextLine(pszPath)) != nullptr &&
               osKey != papszRecord[0])
        {
        }
        benchmark::DoNotOptimize(papszRecord);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CSVWalkToRow)->Unit(benchmark::kMicrosecond);

// Loading: the first lookup of a table in a thread.
void BM_CSVLoadAndFirstLookup(benchmark::State &state)
{
    const char *pszPath = TablePath();
    for (auto _ : state)
    {
        CSVDeaccess(pszPath);
        const char *pszName =
            CSVGetField(pszPath, "CODE", "51000", CSVCompareInteger, "NAME");
        benchmark::DoNotOptimize(pszName);
    }
}
BENCHMARK(BM_CSVLoadAndFirstLookup)->Unit(benchmark::kMillisecond);

void BM_ReadLineLWholeTable(benchmark::State &state)
{
    const char *pszPath = TablePath();
    int64_t nLines = 0;
    for (auto _ : state)
    {
        VUQLFILE *fp = VUQFOpenL(pszPath, "rb");
        while (QOXReadLineL(fp) != nullptr)
            ++nLines;
        VUQFCloseL(fp);
    }
    state.SetItemsProcessed(nLines);
}
BENCHMARK(BM_ReadLineLWholeTable)->Unit(benchmark::kMillisecond);

}  // namespace
