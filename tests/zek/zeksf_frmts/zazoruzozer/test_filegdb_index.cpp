// Row iterators: the NOT, AND and OR combinators and the trivial iterator;
// attribute index iterators over ".atx" files of every key type and of
// depths 1 to 3, compared with a full scan of the table for every operator
// and both directions; the spatial index iterator over a ".spx" file,
// compared with the cells the Python writer indexed.
#include "filegdb_test_helpers.h"

#include "qox_error.h"
#include "qox_time.h"

#include <algorithm>
#include <set>

using namespace ZazoRuzoZER;
using fgdbtest::RunWriter;
using ReportCatcher = fgdbtest::Catcher;
using voxatest::DebugReports;

namespace
{

/* An iterator over a fixed list of rows. */
class ListIterator final : public FileGDBIterator
{
    FileGDBTable *m_poTable;
    std::vector<int> m_anRows;
    size_t m_i = 0;

  public:
    ListIterator(FileGDBTable *poTable, std::vector<int> anRows)
        : m_poTable(poTable), m_anRows(std::move(anRows))
    {
    }
    FileGDBTable *GetParentTable() override
    {
        return m_poTable;
    }
    void Reset() override
    {
        m_i = 0;
    }
    int GetNextRowInFIDOrder() override
    {
        return m_i < m_anRows.size() ? m_anRows[m_i++] : -1;
    }
};

std::vector<int> Drain(FileGDBIterator *poIter, bool bValueOrder = false)
{
    std::vector<int> anRows;
    while (true)
    {
        const int nRow = bValueOrder ? poIter->GetNextRowInValueOrder()
                                     : poIter->GetNextRowInFIDOrder();
        if (nRow < 0)
            break;
        anRows.push_back(nRow);
        if (anRows.size() > 100000)
            break;
    }
    return anRows;
}

const char *kSevenScript = R"PY(
fields = [fld('v', 1)]
write_table('seven', fields, [[i] for i in range(7)])
write_table('seven_del', fields, [None if i == 3 else [i] for i in range(7)])
write_table('empty', fields, [])
)PY";

}  // namespace

TEST(FileGDBIterators, Combinators)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_comb");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), kSevenScript, osOut));
    FileGDBTable oSeven, oSevenDel, oEmpty;
    ASSERT_TRUE(oSeven.Open((oDir / "seven.gdbtable").c_str()));
    ASSERT_TRUE(oSevenDel.Open((oDir / "seven_del.gdbtable").c_str()));
    ASSERT_TRUE(oEmpty.Open((oDir / "empty.gdbtable").c_str()));
    ASSERT_EQ(oSevenDel.GetValidRecordCount(), 6);

    {
        std::unique_ptr<FileGDBIterator> poNot(
            FileGDBIterator::CreateNot(new ListIterator(&oSeven, {2, 5})));
        EXPECT_EQ(Drain(poNot.get()), (std::vector<int>{0, 1, 3, 4, 6}));
        poNot->Reset();
        EXPECT_EQ(Drain(poNot.get()), (std::vector<int>{0, 1, 3, 4, 6}));
        EXPECT_EQ(poNot->CountRows(), 5);
        EXPECT_EQ(poNot->GetParentTable(), &oSeven);
    }
    {
        std::unique_ptr<FileGDBIterator> poNot(
            FileGDBIterator::CreateNot(new ListIterator(&oSevenDel, {2, 5})));
        EXPECT_EQ(Drain(poNot.get()), (std::vector<int>{0, 1, 4, 6}));
        EXPECT_EQ(poNot->CountRows(), 4);
        ReportCatcher oCatcher(DebugReports::Drop);
        int eType = 0;
        EXPECT_EQ(poNot->GetMinimumValue(eType), nullptr);
        EXPECT_EQ(eType, -1);
        double a, b, c;
        int n;
        EXPECT_FALSE(poNot->GetValueStatistics(a, b, c, n));
        EXPECT_EQ(poNot->GetNextRowInValueOrder(), -1);
        EXPECT_EQ(oCatcher.Count("Error occurred in"), 3);
    }
    {
        ListIterator oA(&oSeven, {1, 3, 5}), oB(&oSeven, {3, 4, 5});
        std::unique_ptr<FileGDBIterator> poAnd(
            FileGDBIterator::CreateAnd(&oA, &oB, false));
        EXPECT_EQ(Drain(poAnd.get()), (std::vector<int>{3, 5}));
        poAnd->Reset();
        EXPECT_EQ(poAnd->CountRows(), 2);
        ListIterator oEmptyList(&oSeven, {});
        std::unique_ptr<FileGDBIterator> poAnd2(
            FileGDBIterator::CreateAnd(&oA, &oEmptyList, false));
        poAnd2->Reset();
        EXPECT_EQ(poAnd2->GetNextRowInFIDOrder(), -1);
    }
    for (bool bExclusive : {false, true})
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        std::unique_ptr<FileGDBIterator> poOr(FileGDBIterator::CreateOr(
            new ListIterator(&oSeven, {1, 3}),
            new ListIterator(&oSeven, {2, 3}), bExclusive));
        EXPECT_EQ(Drain(poOr.get()), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(oCatcher.Count("Error occurred in"), bExclusive ? 1 : 0);
        EXPECT_EQ(poOr->CountRows(), bExclusive ? 4 : 3);
        poOr->Reset();
        EXPECT_EQ(poOr->GetNextRowInFIDOrder(), 1);
    }
    {
        std::unique_ptr<FileGDBIterator> poOr(FileGDBIterator::CreateOr(
            new ListIterator(&oSeven, {}), new ListIterator(&oSeven, {4, 6})));
        EXPECT_EQ(Drain(poOr.get()), (std::vector<int>{4, 6}));
    }
}

namespace
{

const char *kIndexScript = R"PY(
import random, uuid
random.seed(49)
N = 1500
fields = [fld('OBJECTID', 6), fld('i16', 0, True), fld('i32', 1, True),
          fld('f32', 2, True), fld('f64', 3, True), fld('str', 4, True, width=8),
          fld('dt', 5, True), fld('guid', 10, True), fld('noidx', 1, True)]
rows = []
for r in range(N):
    if r % 97 == 13:
        rows.append(None)
        continue
    nul = r % 11 == 4
    def maybe(v):
        return None if nul else v
    g = uuid.UUID(int=random.getrandbits(128)).bytes_le
    rows.append([maybe(random.randint(-300, 300)), maybe(random.randint(-10**6, 10**6)),
                 maybe(random.randint(-400, 400) / 8.0), maybe(random.uniform(-1e3, 1e3)),
                 maybe(''.join(random.choice('abc') for _ in range(random.randint(1, 8)))),
                 maybe(40000.0 + random.randint(0, 300) / 4.0), maybe(g), r])
write_table('t', fields, rows)
names = ['i16', 'i32', 'f32', 'f64', 'str', 'dt', 'guid']
write('t.gdbindexes', gdbindexes([('FDO_OBJECTID', 'OBJECTID')] +
                                 [('idx_' + n, n) for n in names]))
def guidtext(b):
    return '{' + str(uuid.UUID(bytes_le=b)).upper() + '}'
enc = {'i16': (2, key_int16), 'i32': (4, key_int32), 'f32': (4, key_f32),
       'f64': (8, key_f64), 'str': (16, key_str(16)), 'dt': (8, key_f64),
       'guid': (38, key_guid)}
fan = {'i16': 20, 'f32': 60}
for k, n in enumerate(names):
    entries = []
    for r, row in enumerate(rows):
        if row is None or row[k] is None:
            continue
        v = row[k]
        if n == 'guid':
            v = guidtext(v)
        if n == 'str':
            v = v.ljust(8)
        entries.append((v, r + 1))
    entries.sort()
    W, kb = enc[n]
    write('t.idx_%s.atx' % n, btree(entries, W, kb, fanout=fan.get(n)))
    print('depth_%s\t%d' % (n, struct.unpack('<I', open(os.path.join(OUT, 't.idx_%s.atx' % n), 'rb').read()[-16:-12])[0]))

# a small table: depth 1, an index over every row, and an empty index
write_table('small', [fld('a', 1), fld('b', 1, True)], [[i * 3, None] for i in range(20)])
write('small.gdbindexes', gdbindexes([('ia', 'a'), ('ib', 'b')]))
write('small.ia.atx', btree([(i * 3, i + 1) for i in range(20)], 4, key_int32))
write('small.ib.atx', btree([], 4, key_int32))
# broken index files
write_table('broken', [fld('a', 1)], [[i] for i in range(5)])
write('broken.gdbindexes', gdbindexes([('ia', 'a')]))
x = bytearray(btree([(i, i + 1) for i in range(5)], 4, key_int32))
struct.pack_into('<I', x, 12, 0)  # row number 0 in the leaf
write('broken.ia.atx', bytes(x))
write_table('deep5', [fld('a', 1)], [[i] for i in range(5)])
write('deep5.gdbindexes', gdbindexes([('ia', 'a')]))
x = bytearray(btree([(i, i + 1) for i in range(5)], 4, key_int32))
struct.pack_into('<I', x, len(x) - 16, 5)
write('deep5.ia.atx', bytes(x))
write_table('short', [fld('a', 1)], [[i] for i in range(5)])
write('short.gdbindexes', gdbindexes([('ia', 'a')]))
write('short.ia.atx', bytes(4117))
write_table('child1', [fld('a', 1)], [[i] for i in range(600)])
write('child1.gdbindexes', gdbindexes([('ia', 'a')]))
x = bytearray(btree([(i, i + 1) for i in range(600)], 4, key_int32))
struct.pack_into('<I', x, 8, 1)  # the root names itself as first child
write('child1.ia.atx', bytes(x))
write_table('v0', [fld('a', 1)], [[i] for i in range(5)])
write('v0.gdbindexes', gdbindexes([('ia', 'a')]))
x = bytearray(btree([(i, i + 1) for i in range(5)], 4, key_int32))
struct.pack_into('<i', x, len(x) - 12, 0)  # count taken from the root page
write('v0.ia.atx', bytes(x))
)PY";

/* Comparison of a constraint with a value, as the index orders keys. */
template <class T> bool Satisfies(FileGDBIndexOperator eOp, const T &v,
                                  const T &c)
{
    switch (eOp)
    {
        case FGSO_ISNOTNULL:
            return true;
        case FGSO_LT:
            return v < c;
        case FGSO_LE:
            return v <= c;
        case FGSO_EQ:
            return v == c;
        case FGSO_GE:
            return v >= c;
        case FGSO_GT:
            return v > c;
    }
    return false;
}

struct ScanRow
{
    int nRow;
    double dfVal;
    std::string osVal;
};

/* Non-null values of a field by full scan. */
std::vector<ScanRow> ScanField(FileGDBTable &oTable, int iField)
{
    std::vector<ScanRow> aoRows;
    const FileGDBFieldType eType = oTable.GetField(iField)->GetType();
    for (int iRow = 0; iRow < oTable.GetTotalRecordCount(); iRow++)
    {
        if (!oTable.SelectRow(iRow))
            continue;
        const ZEKField *psVal = oTable.GetFieldValue(iField);
        if (psVal == nullptr)
            continue;
        ScanRow s{iRow, 0.0, std::string()};
        switch (eType)
        {
            case FileGDBFieldType::Int16:
            case FileGDBFieldType::Int32:
                s.dfVal = psVal->Integer;
                break;
            case FileGDBFieldType::Float32:
            case FileGDBFieldType::Float64:
                s.dfVal = psVal->Real;
                break;
            case FileGDBFieldType::DateTime:
            {
                // Back to days: whole seconds are exact for these values.
                struct tm sTm;
                memset(&sTm, 0, sizeof(sTm));
                sTm.tm_year = psVal->Date.Year - 1900;
                sTm.tm_mon = psVal->Date.Month - 1;
                sTm.tm_mday = psVal->Date.Day;
                sTm.tm_hour = psVal->Date.Hour;
                sTm.tm_min = psVal->Date.Minute;
                sTm.tm_sec = static_cast<int>(psVal->Date.Second);
                s.dfVal = QOXYMDHMSToUnixTime(&sTm) / 86400.0 + 25569.0;
                break;
            }
            case FileGDBFieldType::String:
                s.osVal = psVal->String;
                s.osVal.resize(8, ' ');
                break;
            default:
                s.osVal = psVal->String;
                break;
        }
        aoRows.push_back(s);
    }
    return aoRows;
}

}  // namespace

/* Every operator, both directions, constraint values present, absent,
 * below and above the keys: the index gives the rows of a full scan. */
TEST(FileGDBIterators, AttributeIndexMatchesScan)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_atx");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), kIndexScript, osOut));
    const auto oInfo = fgdbtest::ParseKV(osOut);
    EXPECT_EQ(oInfo.at("depth_i16"), "3");
    EXPECT_EQ(oInfo.at("depth_i32"), "2");

    FileGDBTable oTable;
    ASSERT_TRUE(oTable.Open((oDir / "t.gdbtable").c_str()));
    EXPECT_FALSE(oTable.GetField(7)->HasIndex());
    for (int iField = 0; iField < 7; iField++)
    {
        FileGDBField *poField = oTable.GetField(iField);
        SCOPED_TRACE(poField->GetName());
        ASSERT_TRUE(poField->HasIndex());
        const int nWidth = poField->GetIndex()->GetKeyWidth(&oTable);
        EXPECT_EQ(nWidth, std::vector<int>({2, 4, 4, 8, 16, 8, 38})[iField]);
        const auto aoScan = ScanField(oTable, iField);
        ASSERT_GT(aoScan.size(), 1000U);
        const FileGDBFieldType eType = poField->GetType();
        const bool bText = eType == FileGDBFieldType::String ||
                           eType == FileGDBFieldType::GUID;

        // Constraint values: a present key, a mid value, extremes.
        std::vector<ScanRow> aoSorted = aoScan;
        std::sort(aoSorted.begin(), aoSorted.end(),
                  [bText](const ScanRow &a, const ScanRow &b)
                  { return bText ? a.osVal < b.osVal : a.dfVal < b.dfVal; });
        std::vector<ScanRow> aoConstraints = {
            aoSorted[aoSorted.size() / 3], aoSorted.front(), aoSorted.back()};
        if (!bText)
        {
            aoConstraints.push_back({0, aoSorted.front().dfVal - 1, ""});
            aoConstraints.push_back({0, aoSorted.back().dfVal + 1, ""});
            aoConstraints.push_back(
                {0, (aoSorted[10].dfVal + aoSorted[11].dfVal) / 2 + 0.001, ""});
        }
        else
        {
            aoConstraints.push_back({0, 0, eType == FileGDBFieldType::String
                                               ? "ab"
                                               : "{00000000-"});
            aoConstraints.push_back({0, 0, "zzz"});
        }

        for (const ScanRow &oConst : aoConstraints)
        {
            for (int nOp = FGSO_ISNOTNULL; nOp <= FGSO_GT; nOp++)
            {
                const auto eOp = static_cast<FileGDBIndexOperator>(nOp);
                ZEKField sValue;
                ZEKFieldType eValueType = ZFTReal;
                std::string osConst = oConst.osVal;
                if (eType == FileGDBFieldType::Int16 ||
                    eType == FileGDBFieldType::Int32)
                {
                    eValueType = ZFTInteger;
                    sValue.Integer = static_cast<int>(oConst.dfVal);
                }
                else if (bText)
                {
                    eValueType = ZFTString;
                    while (!osConst.empty() && osConst.back() == ' ')
                        osConst.pop_back();
                    sValue.String = &osConst[0];
                }
                else
                {
                    sValue.Real = eType == FileGDBFieldType::Float32
                                      ? static_cast<float>(oConst.dfVal)
                                      : oConst.dfVal;
                }
                std::vector<int> anExpected;
                for (const ScanRow &s : aoScan)
                {
                    bool bOK;
                    if (eType == FileGDBFieldType::String)
                    {
                        std::string osPadded = osConst;
                        osPadded.resize(8, ' ');
                        bOK = Satisfies(eOp, s.osVal, osPadded);
                    }
                    else if (bText)
                        bOK = eOp == FGSO_EQ && osConst.size() != 38
                                  ? false
                                  : Satisfies(eOp, s.osVal, osConst);
                    else
                        bOK = Satisfies(
                            eOp, s.dfVal,
                            eValueType == ZFTInteger
                                ? static_cast<double>(sValue.Integer)
                                : sValue.Real);
                    if (bOK)
                        anExpected.push_back(s.nRow);
                }
                for (bool bAscending : {true, false})
                {
                    SCOPED_TRACE(std::string("op ") + std::to_string(nOp) +
                                 (bAscending ? " asc " : " desc ") + osConst +
                                 " " + std::to_string(oConst.dfVal));
                    std::unique_ptr<FileGDBIterator> poIter(
                        FileGDBIterator::CreateForField(
                            &oTable, iField, bAscending, eOp, eValueType,
                            nOp == FGSO_ISNOTNULL ? nullptr : &sValue));
                    ASSERT_NE(poIter, nullptr);
                    EXPECT_EQ(Drain(poIter.get()), anExpected);
                    EXPECT_EQ(poIter->CountRows(),
                              static_cast<int>(anExpected.size()));
                    poIter->Reset();
                    EXPECT_EQ(Drain(poIter.get()), anExpected);
                    // Key order: the same rows, sorted by value.
                    poIter->Reset();
                    std::vector<int> anValueOrder =
                        Drain(poIter.get(), true);
                    std::vector<int> anSorted = anValueOrder;
                    std::sort(anSorted.begin(), anSorted.end());
                    EXPECT_EQ(anSorted, anExpected);
                }
            }
        }

        // Minimum, maximum, statistics.
        std::unique_ptr<FileGDBIterator> poIter(FileGDBIterator::CreateForField(
            &oTable, iField, true, FGSO_ISNOTNULL, ZFTInteger, nullptr));
        ASSERT_NE(poIter, nullptr);
        int eMinType = -2, eMaxType = -2;
        const ZEKField *psMin = poIter->GetMinimumValue(eMinType);
        ASSERT_NE(psMin, nullptr);
        if (eType == FileGDBFieldType::String)
        {
            EXPECT_EQ(eMinType, ZFTString);
            EXPECT_EQ(std::string(psMin->String), aoSorted.front().osVal);
        }
        else if (eType == FileGDBFieldType::GUID)
        {
            EXPECT_EQ(std::string(psMin->String), aoSorted.front().osVal);
        }
        else if (eType == FileGDBFieldType::DateTime)
        {
            EXPECT_EQ(eMinType, ZFTDateTime);
        }
        else if (eType == FileGDBFieldType::Int16 ||
                 eType == FileGDBFieldType::Int32)
            EXPECT_EQ(psMin->Integer,
                      static_cast<int>(aoSorted.front().dfVal));
        else
        {
            EXPECT_EQ(psMin->Real, aoSorted.front().dfVal);
        }
        const ZEKField *psMax = poIter->GetMaximumValue(eMaxType);
        ASSERT_NE(psMax, nullptr);
        EXPECT_EQ(eMinType, eMaxType);
        if (!bText)
        {
            double dfMin = 0, dfMax = 0, dfSum = 0;
            int nCount = 0;
            ASSERT_TRUE(poIter->GetValueStatistics(dfMin, dfMax, dfSum,
                                                   nCount));
            double dfExpectedSum = 0;
            for (const auto &s : aoScan)
                dfExpectedSum += s.dfVal;
            EXPECT_EQ(nCount, static_cast<int>(aoScan.size()));
            EXPECT_NEAR(dfMin, aoSorted.front().dfVal, 1e-6);
            EXPECT_NEAR(dfMax, aoSorted.back().dfVal, 1e-6);
            EXPECT_NEAR(dfSum, dfExpectedSum,
                        1e-9 * std::max(1.0, std::fabs(dfExpectedSum)) +
                            1e-6);
        }
        else
        {
            ReportCatcher oCatcher(DebugReports::Drop);
            double a, b, c;
            int n;
            EXPECT_FALSE(poIter->GetValueStatistics(a, b, c, n));
        }
    }

    // A combination of two indexes against the scan.
    {
        std::unique_ptr<FileGDBIterator> poIter(FileGDBIterator::CreateOr(
            FileGDBIterator::CreateNot(FileGDBIterator::CreateIsNotNull(
                &oTable, 1, true)),
            [&]()
            {
                ZEKField sVal;
                sVal.Integer = 0;
                return FileGDBIterator::CreateForField(
                    &oTable, 0, true, FGSO_LT, ZFTInteger, &sVal);
            }()));
        std::vector<int> anExpected;
        for (int iRow = 0; iRow < oTable.GetTotalRecordCount(); iRow++)
        {
            if (!oTable.SelectRow(iRow))
                continue;
            // Values live in the table until the next call: copy.
            const ZEKField *psI16 = oTable.GetFieldValue(0);
            const bool bI16Negative = psI16 != nullptr && psI16->Integer < 0;
            if (oTable.GetFieldValue(1) == nullptr || bI16Negative)
                anExpected.push_back(iRow);
        }
        EXPECT_EQ(Drain(poIter.get()), anExpected);
    }

    // Refusals: wrong value type, a string longer than the key, a field
    // without index, an unknown field.
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        ZEKField sVal;
        sVal.Real = 1.0;
        EXPECT_EQ(FileGDBIterator::CreateForField(&oTable, 1, true, FGSO_EQ,
                                                  ZFTReal, &sVal),
                  nullptr);
        char szLong[] = "abcdefghi";
        sVal.String = szLong;
        EXPECT_EQ(FileGDBIterator::CreateForField(&oTable, 4, true, FGSO_EQ,
                                                  ZFTString, &sVal),
                  nullptr);
        EXPECT_EQ(FileGDBIterator::CreateIsNotNull(&oTable, 7, true), nullptr);
        EXPECT_EQ(FileGDBIterator::CreateIsNotNull(&oTable, 42, true),
                  nullptr);
        EXPECT_EQ(oCatcher.Count("Error occurred in"), 4);
    }
}

/* Depth 1, an index over every row (trivial iterator), an empty index,
 * broken index files, date constraints. */
TEST(FileGDBIterators, AttributeIndexEdgeCases)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_atx2");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), kIndexScript, osOut));
    FileGDBTable oSmall;
    ASSERT_TRUE(oSmall.Open((oDir / "small.gdbtable").c_str()));
    {
        std::unique_ptr<FileGDBIterator> poIter(
            FileGDBIterator::CreateIsNotNull(&oSmall, 0, false));
        ASSERT_NE(poIter, nullptr);
        EXPECT_EQ(poIter->CountRows(), 20);
        EXPECT_EQ(Drain(poIter.get()).size(), 20U);
        poIter->Reset();
        EXPECT_EQ(Drain(poIter.get(), true).front(), 19);
        int eType = 0;
        EXPECT_EQ(poIter->GetMaximumValue(eType)->Integer, 57);
        EXPECT_EQ(eType, ZFTInteger);
    }
    {
        ReportCatcher oCatcher(DebugReports::Keep);
        ZEKField sVal;
        sVal.Integer = 30;
        std::unique_ptr<FileGDBIterator> poIter(FileGDBIterator::CreateForField(
            &oSmall, 0, true, FGSO_GE, ZFTInteger, &sVal));
        ASSERT_NE(poIter, nullptr);
        EXPECT_TRUE(oCatcher.Has("Using index on field a (>= 30)"));
        EXPECT_EQ(Drain(poIter.get()).front(), 10);
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        std::unique_ptr<FileGDBIterator> poIter(
            FileGDBIterator::CreateIsNotNull(&oSmall, 1, true));
        ASSERT_NE(poIter, nullptr);
        EXPECT_EQ(poIter->GetNextRowInFIDOrder(), -1);
        int eType = 0;
        EXPECT_EQ(poIter->GetMinimumValue(eType), nullptr);
        EXPECT_EQ(eType, -1);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
    for (const char *pszName : {"broken", "deep5", "short", "child1"})
    {
        SCOPED_TRACE(pszName);
        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open(
            (oDir / (std::string(pszName) + ".gdbtable")).c_str()));
        ReportCatcher oCatcher(DebugReports::Drop);
        std::unique_ptr<FileGDBIterator> poIter(
            FileGDBIterator::CreateIsNotNull(&oTable, 0, true));
        if (std::string(pszName) == "broken" ||
            std::string(pszName) == "child1")
        {
            // A row number of 0 ends the walk.
            ASSERT_NE(poIter, nullptr);
            EXPECT_TRUE(Drain(poIter.get()).empty());
        }
        else
        {
            EXPECT_EQ(poIter, nullptr);
        }
        EXPECT_TRUE(oCatcher.Has("Error occurred in"));
        if (std::string(pszName) == "short")
        {
            EXPECT_EQ(oTable.GetField(0)->GetIndex()->GetKeyWidth(&oTable),
                      0);
        }
    }

    {
        FileGDBTable oV0;
        ASSERT_TRUE(oV0.Open((oDir / "v0.gdbtable").c_str()));
        std::unique_ptr<FileGDBIterator> poIter(
            FileGDBIterator::CreateIsNotNull(&oV0, 0, true));
        ASSERT_NE(poIter, nullptr);
        EXPECT_EQ(poIter->CountRows(), 5);
    }

    // Date constraints: a date-time value and a day count select the same.
    FileGDBTable oTable;
    ASSERT_TRUE(oTable.Open((oDir / "t.gdbtable").c_str()));
    ZEKField sDays;
    sDays.Real = 40030.25;
    ZEKField sDate;
    FileGDBDoubleDateToZEKDate(40030.25, &sDate);
    std::unique_ptr<FileGDBIterator> poA(FileGDBIterator::CreateForField(
        &oTable, 5, true, FGSO_EQ, ZFTReal, &sDays));
    std::unique_ptr<FileGDBIterator> poB(FileGDBIterator::CreateForField(
        &oTable, 5, true, FGSO_EQ, ZFTDateTime, &sDate));
    ASSERT_NE(poA, nullptr);
    ASSERT_NE(poB, nullptr);
    const auto anA = Drain(poA.get());
    EXPECT_FALSE(anA.empty());
    EXPECT_EQ(anA, Drain(poB.get()));
    // A GUID of 36 characters with "=" matches nothing.
    char szGUID[] = "{00000000-0000-0000-0000-0000000000}";
    ZEKField sGUID;
    sGUID.String = szGUID;
    std::unique_ptr<FileGDBIterator> poC(FileGDBIterator::CreateForField(
        &oTable, 6, true, FGSO_EQ, ZFTString, &sGUID));
    ASSERT_NE(poC, nullptr);
    EXPECT_EQ(poC->GetNextRowInFIDOrder(), -1);
}

namespace
{

const char *kSpatialScript = R"PY(
import random
random.seed(7)
grids = [10.0, 40.0]
gfd = geomfield(xo=-1000.0, yo=-1000.0, s=100.0, grids=grids)
gf = GF(gfd)
rows = []
keys = []
bboxes = []
for r in range(800):
    if r % 50 == 7:
        rows.append(None)
        continue
    x, y = random.uniform(-200, 200), random.uniform(-200, 200)
    if r % 5 == 0:
        w, h = random.uniform(0, 30), random.uniform(0, 30)
        pts = [(x, y), (x + w, y + h)]
        rows.append([blob_parts(gf, 3, [pts])])
        bb = (x, y, x + w, y + h)
        level = 1 if w > 15 else 0
    else:
        rows.append([blob_point(gf, 1, x, y)])
        bb = (x, y, x, y)
        level = 0
    bboxes.append((r, bb, level))
    for k in cell_keys(bb, grids, level):
        keys.append((k, r + 1))
keys.sort()
write_table('s', [gfd], rows, geomtype=3)
write('s.spx', btree(keys, 8, key_i64))
print('depth\t%d' % struct.unpack('<I', open(os.path.join(OUT, 's.spx'), 'rb').read()[-16:-12])[0])
rects = [(-50.0, -50.0, 50.0, 50.0), (100.0, -180.0, 130.0, 190.0),
         (-5000.0, -5000.0, -4000.0, -4000.0), (0.0, 0.0, 0.0, 0.0)]
for i, (x0, y0, x1, y1) in enumerate(rects):
    want = set()
    for g in (0, 1):
        rk = set(cell_keys((x0, y0, x1, y1), grids, g))
        for r, bb, level in bboxes:
            if level == g and rk.intersection(cell_keys(bb, grids, g)):
                want.add(r)
    print('rect%d\t%r %r %r %r' % (i, x0, y0, x1, y1))
    print('want%d\t%s' % (i, ' '.join(str(r) for r in sorted(want))))
# a rectangle of 2e6 x 2e6 level-0 cells holds every row
print('rect4\t-1e7 -1e7 1e7 1e7')
print('want4\t%s' % ' '.join(str(r) for r, bb, level in bboxes))
# right of every key: nothing, without walking every empty column
print('rect5\t1e6 -10 1e7 10')
print('want5\t')
# grid size 0, and a key width other than 8
write_table('nogrid', [geomfield(grids=[0.0])], [[blob_point(gf, 1, 0.0, 0.0)]], geomtype=1)
write('nogrid.spx', btree([(0, 1)], 8, key_i64))
write_table('w4', [geomfield(grids=[1.0])], [[blob_point(gf, 1, 0.0, 0.0)]], geomtype=1)
write('w4.spx', btree([(0, 1)], 4, key_int32))
)PY";

}  // namespace

TEST(FileGDBIterators, SpatialIndex)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_spx");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), kSpatialScript, osOut));
    const auto oInfo = fgdbtest::ParseKV(osOut);
    EXPECT_EQ(oInfo.at("depth"), "2");
    FileGDBTable oTable;
    ASSERT_TRUE(oTable.Open((oDir / "s.gdbtable").c_str()));
    ASSERT_TRUE(oTable.HasSpatialIndex());
    std::unique_ptr<FileGDBSpatialIndexIterator> poIter;
    for (int i = 0; i < 6; i++)
    {
        SCOPED_TRACE(i);
        std::istringstream oRect(oInfo.at("rect" + std::to_string(i)));
        ZEKEnvelope sEnv;
        oRect >> sEnv.MinX >> sEnv.MinY >> sEnv.MaxX >> sEnv.MaxY;
        std::vector<int> anWant;
        std::istringstream oWant(oInfo.count("want" + std::to_string(i))
                                     ? oInfo.at("want" + std::to_string(i))
                                     : "");
        int nRow;
        while (oWant >> nRow)
            anWant.push_back(nRow);
        if (!poIter)
        {
            poIter.reset(
                FileGDBSpatialIndexIterator::CreateForEnvelope(&oTable, sEnv));
            ASSERT_NE(poIter, nullptr);
        }
        else
            ASSERT_TRUE(poIter->SetFilterEnvelope(sEnv));
        EXPECT_EQ(Drain(poIter.get()), anWant);
        poIter->Reset();
        EXPECT_EQ(Drain(poIter.get()), anWant);
        EXPECT_EQ(poIter->CountRows(), static_cast<int>(anWant.size()));
        if (i == 0)
        {
            EXPECT_GT(anWant.size(), 10U);
        }
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        int eType = 0;
        EXPECT_EQ(poIter->GetMinimumValue(eType), nullptr);
        EXPECT_EQ(poIter->GetNextRowInValueOrder(), -1);
    }

    ZEKEnvelope sEnv;
    sEnv.MinX = sEnv.MinY = -1;
    sEnv.MaxX = sEnv.MaxY = 1;
    {
        FileGDBTable oNoGrid;
        ASSERT_TRUE(oNoGrid.Open((oDir / "nogrid.gdbtable").c_str()));
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(FileGDBSpatialIndexIterator::CreateForEnvelope(&oNoGrid,
                                                                 sEnv),
                  nullptr);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
    {
        FileGDBTable oW4;
        ASSERT_TRUE(oW4.Open((oDir / "w4.gdbtable").c_str()));
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(FileGDBSpatialIndexIterator::CreateForEnvelope(&oW4, sEnv),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("Error occurred in"));
    }
}
