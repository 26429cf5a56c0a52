// libFuzzer target for the text tables the library reads: CSV support
// tables (loaded, indexed and searched through the table cache), CSV
// records read with every combination of the reader's switches, and keyword
// files (grouped "KEY = value" headers). The first byte picks the reader and
// its switches, the rest is the file. Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_text_tables
// build-fuzz/tests/fuzz/fuzz_text_tables tests/fuzz/corpus/fuzz_text_tables
//   -dict=tests/fuzz/fuzz_text_tables.dict -max_total_time=600
#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_error.h"
#include "qox_keywordparser.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

constexpr const char *TABLE = "/vuqmem/fuzz_text_tables/table.csv";

void UseTable()
{
    const int nFields = CSVGetFileFieldId(TABLE, "code");
    CSVScanFile(TABLE, 0, "1", CSVCompareInteger);
    CSVScanFile(TABLE, nFields < 0 ? 1 : nFields, "a", CSVCompareNoCase);
    CSVScanFileByName(TABLE, "name", "b", CSVCompareExact);
    CSVGetField(TABLE, "code", "2", CSVCompareInteger, "name");
    CSVGetField(TABLE, "name", "x", CSVCompareNoCase, "missing");
    CSVRewind(TABLE);
    for (int i = 0; i < 1000; ++i)
    {
        char **papszRecord = CSVGetNextLine(TABLE);
        if (papszRecord == nullptr)
            break;
        CSVDetectSeperator(papszRecord[0] ? papszRecord[0] : "");
    }
    CSVDeaccess(TABLE);
}

void UseRecords(int nSwitches)
{
    VUQLFILE *fp = VUQFOpenL(TABLE, "rb");
    if (fp == nullptr)
        return;
    const char *pszDelimiter = (nSwitches & 1) ? ";" : ((nSwitches & 2) ? "\t ," : ",");
    const size_t nMaxLineSize = (nSwitches & 4) ? 64 : 0;
    for (int i = 0; i < 1000; ++i)
    {
        char **papszRecord = CSVReadParseLine3L(
            fp, nMaxLineSize, pszDelimiter, (nSwitches & 8) != 0,
            (nSwitches & 16) != 0, (nSwitches & 32) != 0, (nSwitches & 64) != 0);
        if (papszRecord == nullptr)
            break;
        QSLDestroy(papszRecord);
    }
    VUQFSeekL(fp, 0, SEEK_SET);
    CSVGetFieldIdL(fp, "name");
    VUQFSeekL(fp, 0, SEEK_SET);
    QSLDestroy(CSVScanLinesL(fp, 1, "a", CSVCompareNoCase));
    VUQFSeekL(fp, 0, SEEK_SET);
    for (int i = 0; i < 1000; ++i)
    {
        char **papszRecord = CSVReadParseLine2L(fp, (nSwitches & 1) ? ';' : ',');
        if (papszRecord == nullptr)
            break;
        QSLDestroy(papszRecord);
    }
    VUQFCloseL(fp);
}

void UseKeywords()
{
    VUQLFILE *fp = VUQFOpenL(TABLE, "rb");
    if (fp == nullptr)
        return;
    QOXKeywordParser oParser;
    oParser.Ingest(fp);
    VUQFCloseL(fp);
    oParser.GetKeyword("IMAGE.LINES");
    oParser.GetKeyword("a.b.c", "");
    for (char **papsz = oParser.GetAllKeywords(); papsz && *papsz; ++papsz)
    {
        char *pszKey = nullptr;
        const char *pszValue = QOXParseNameValue(*papsz, &pszKey);
        if (pszKey)
            oParser.GetKeyword(pszKey);
        (void)pszValue;
        VUQFree(pszKey);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
        VUQMkdir("/vuqmem/fuzz_text_tables", 0755);
    }
    if (nSize < 1)
        return 0;
    const int nMode = pabyData[0];
    VUQLFILE *fp = VUQFOpenL(TABLE, "wb");
    if (fp == nullptr)
        return 0;
    VUQFWriteL(pabyData + 1, 1, nSize - 1, fp);
    VUQFCloseL(fp);

    switch (nMode % 3)
    {
        case 0:
            UseTable();
            break;
        case 1:
            UseRecords(nMode / 3);
            break;
        case 2:
            UseKeywords();
            break;
    }
    VUQUnlink(TABLE);
    QOXErrorReset();
    return 0;
}
