// SELECT statements run by a dataset over in-test layers, compared with the
// sqlite3 shell running the same statement over the same rows; then the
// behaviours of the result layer that no oracle shows (pushed-down WHERE,
// OFFSET and LIMIT with random access, summaries, distinct lists, extents).
#include "test_select_exec_support.h"

#include "qox_conv.h"
#include "common/sqlite_oracle.h"
#include "qox_string.h"
#include "swq.h"
#include "zek_geometry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

/* ------------------------------------------------------------------------ */
/*      Fixture: the same rows in the test layers and in SQLite             */
/* ------------------------------------------------------------------------ */

struct ColumnSpec
{
    const char *pszName;
    ZEKFieldType eType;
    const char *pszSqliteType;
};

struct TableSpec
{
    const char *pszName;
    std::vector<ColumnSpec> aoColumns;
    /* One text per column; null for NULL. */
    std::vector<std::vector<const char *>> aoRows;
};

const std::vector<TableSpec> &Tables()
{
    static const std::vector<TableSpec> aoTables = {
        {"emp",
         {{"id", ZFTInteger, "INTEGER"},
          {"name", ZFTString, "TEXT"},
          {"dept", ZFTInteger, "INTEGER"},
          {"salary", ZFTReal, "REAL"},
          {"big", ZFTInteger64, "INTEGER"},
          {"hired", ZFTDate, "TEXT"}},
         {
             {"1", "alice", "10", "1000.5", "5000000000", "2020-01-15"},
             {"2", "bob", "20", "1500", "7", "2019-06-01"},
             {"3", "Bob", "10", nullptr, "-3", "2021-03-03"},
             {"4", "carol", nullptr, "800.25", "5000000000", nullptr},
             {"5", "dave", "30", "1500", "12", "2020-01-15"},
             {"6", nullptr, "20", "2000", nullptr, "2018-12-31"},
             {"7", "it's", "99", "1200", "7", "2022-07-04"},
             {"8", "alice", "20", "950", "100", "2020-02-29"},
         }},
        {"dept",
         {{"id", ZFTInteger, "INTEGER"},
          {"dname", ZFTString, "TEXT"},
          {"budget", ZFTReal, "REAL"}},
         {
             {"10", "sales", "100000"},
             {"20", "r&d", "250000.5"},
             {"30", "it's", nullptr},
             {"40", "empty", "0"},
         }},
        {"nick",
         {{"n", ZFTString, "TEXT"}, {"nickname", ZFTString, "TEXT"}},
         {
             {"alice", "Al"},
             {"bob", "B"},
             {"it's", "quote"},
         }},
    };
    return aoTables;
}

void FillDataset(SqlTestDataset &oDS)
{
    for (const TableSpec &oTable : Tables())
    {
        const bool bPoints = strcmp(oTable.pszName, "emp") == 0;
        SqlTestLayer *poLayer =
            oDS.AddLayer(oTable.pszName, bPoints ? wkbPoint : wkbNone);
        for (const ColumnSpec &oCol : oTable.aoColumns)
        {
            ZEKFieldDefn oField(oCol.pszName, oCol.eType);
            poLayer->CreateField(&oField);
        }
        int nRow = 0;
        for (const auto &aoRow : oTable.aoRows)
        {
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            for (size_t i = 0; i < aoRow.size(); i++)
            {
                if (aoRow[i] == nullptr)
                    oFeature.SetFieldNull(static_cast<int>(i));
                else
                    oFeature.SetField(static_cast<int>(i), aoRow[i]);
            }
            if (bPoints)
            {
                ZEKPoint oPoint(nRow, 2.0 * nRow);
                oFeature.SetGeometry(&oPoint);
            }
            ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
            nRow++;
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Cells: one value of one row, from either side                       */
/* ------------------------------------------------------------------------ */

struct Cell
{
    enum Kind
    {
        Null,
        Number,
        Text
    } eKind = Null;
    double dfValue = 0.0;
    std::string osText{};

    bool operator==(const Cell &o) const
    {
        if (eKind != o.eKind)
            return false;
        if (eKind == Number)
            return std::fabs(dfValue - o.dfValue) <=
                   1e-9 * std::max(1.0, std::fabs(dfValue));
        return eKind == Null || osText == o.osText;
    }
};

std::string CellText(const Cell &oCell)
{
    switch (oCell.eKind)
    {
        case Cell::Null:
            return "NULL";
        case Cell::Number:
            return QOXOPrintf("%.17g", oCell.dfValue);
        default:
            return "'" + oCell.osText + "'";
    }
}

using Row = std::vector<Cell>;

std::string RowsText(const std::vector<Row> &aoRows)
{
    std::string osOut;
    for (const Row &oRow : aoRows)
    {
        for (size_t i = 0; i < oRow.size(); i++)
            osOut += (i ? "," : "") + CellText(oRow[i]);
        osOut += "\n";
    }
    return osOut;
}

/* A line of the shell's quote mode: NULL, numbers and 'texts' with ''
 * for a quote, separated by commas. */
Row ParseQuotedLine(const std::string &osLine)
{
    Row oRow;
    size_t i = 0;
    while (i <= osLine.size())
    {
        Cell oCell;
        if (i < osLine.size() && osLine[i] == '\'')
        {
            oCell.eKind = Cell::Text;
            i++;
            while (i < osLine.size())
            {
                if (osLine[i] == '\'')
                {
                    if (i + 1 < osLine.size() && osLine[i + 1] == '\'')
                    {
                        oCell.osText += '\'';
                        i += 2;
                        continue;
                    }
                    i++;
                    break;
                }
                oCell.osText += osLine[i++];
            }
        }
        else
        {
            const size_t nEnd = std::min(osLine.find(',', i), osLine.size());
            const std::string osToken = osLine.substr(i, nEnd - i);
            i = nEnd;
            if (osToken == "NULL")
                oCell.eKind = Cell::Null;
            else
            {
                oCell.eKind = Cell::Number;
                oCell.dfValue = QOXAtof(osToken.c_str());
            }
        }
        oRow.push_back(oCell);
        if (i >= osLine.size())
            break;
        i++; /* the comma */
    }
    return oRow;
}

std::vector<Row> ReadResult(ZEKLayer *poLayer)
{
    std::vector<Row> aoRows;
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    poLayer->ResetReading();
    while (true)
    {
        ZEKFeatureUniquePtr poFeature(poLayer->GetNextFeature());
        if (!poFeature)
            break;
        Row oRow;
        for (int i = 0; i < poDefn->GetFieldCount(); i++)
        {
            Cell oCell;
            if (poFeature->IsFieldSetAndNotNull(i))
            {
                switch (poDefn->GetFieldDefn(i)->GetType())
                {
                    case ZFTInteger:
                    case ZFTInteger64:
                    case ZFTReal:
                        oCell.eKind = Cell::Number;
                        oCell.dfValue = poFeature->GetFieldAsDouble(i);
                        break;
                    case ZFTDate:
                    case ZFTDateTime:
                    {
                        oCell.eKind = Cell::Text;
                        oCell.osText = poFeature->GetFieldAsString(i);
                        for (char &ch : oCell.osText)
                            if (ch == '/')
                                ch = '-';
                        break;
                    }
                    default:
                        oCell.eKind = Cell::Text;
                        oCell.osText = poFeature->GetFieldAsString(i);
                        break;
                }
            }
            oRow.push_back(oCell);
        }
        aoRows.push_back(oRow);
    }
    return aoRows;
}

/* ------------------------------------------------------------------------ */
/*      The cases                                                           */
/* ------------------------------------------------------------------------ */

struct SelectCase
{
    const char *pszSQL;
    /* SQLite spelling when it differs, with the reason. */
    const char *pszSqlite = nullptr;
    const char *pszWhy = nullptr;
};

const SelectCase asSelectCases[] = {
    {"SELECT id, name FROM emp ORDER BY id"},
    {"SELECT * FROM emp WHERE dept = 20 ORDER BY id",
     "SELECT id, name, dept, salary, big, hired FROM emp WHERE dept = 20 "
     "ORDER BY id",
     "the star lists the attribute fields only (no FID, no geometry)"},
    {"SELECT name, salary FROM emp ORDER BY salary DESC, name"},
    {"SELECT name, id FROM emp ORDER BY name"},
    {"SELECT name, id FROM emp ORDER BY name DESC, id DESC"},
    {"SELECT id, big FROM emp ORDER BY big, id"},
    {"SELECT hired, id FROM emp ORDER BY hired DESC, id"},
    {"SELECT id, dept, salary FROM emp ORDER BY dept, salary DESC, id"},
    {"SELECT DISTINCT dept FROM emp ORDER BY dept"},
    {"SELECT DISTINCT name FROM emp ORDER BY name DESC"},
    {"SELECT DISTINCT big FROM emp ORDER BY big DESC"},
    {"SELECT DISTINCT salary FROM emp ORDER BY salary"},
    {"SELECT COUNT(*) FROM emp"},
    {"SELECT COUNT(*) FROM emp WHERE salary >= 1000"},
    {"SELECT COUNT(*) FROM emp WHERE dept IS NULL"},
    {"SELECT COUNT(name), COUNT(salary), COUNT(DISTINCT dept) FROM emp"},
    {"SELECT SUM(salary), AVG(salary), MIN(salary), MAX(salary) FROM emp"},
    {"SELECT MIN(id), MAX(big), SUM(big), AVG(big) FROM emp"},
    {"SELECT MIN(hired), MAX(hired) FROM emp"},
    {"SELECT COUNT(name), SUM(salary) FROM emp WHERE id > 100"},
    {"SELECT MAX(salary), COUNT(*) FROM emp WHERE dept = 20"},
    {"SELECT id, name FROM emp ORDER BY id LIMIT 3"},
    {"SELECT id FROM emp ORDER BY id LIMIT 2 OFFSET 3"},
    {"SELECT id FROM emp LIMIT 2 OFFSET 6"},
    {"SELECT id FROM emp ORDER BY salary DESC LIMIT 1"},
    {"SELECT id FROM emp ORDER BY name LIMIT 1"},
    {"SELECT id FROM emp ORDER BY salary LIMIT 3 OFFSET 2"},
    {"SELECT id FROM emp WHERE dept = 20 LIMIT 10 OFFSET 1"},
    {"SELECT id, salary * 2 AS dbl, id + 1 AS nxt FROM emp ORDER BY id"},
    {"SELECT id, CONCAT(name, '!') AS excl FROM emp ORDER BY id",
     "SELECT id, name || '!' FROM emp ORDER BY id", "CONCAT is ||"},
    {"SELECT id, CAST(salary AS integer) AS s FROM emp ORDER BY id"},
    {"SELECT id, CAST(id AS character(5)) AS t FROM emp ORDER BY id",
     "SELECT id, CAST(id AS TEXT) FROM emp ORDER BY id", ""},
    {"SELECT emp.id, emp.name, dept.dname FROM emp LEFT JOIN dept ON "
     "emp.dept = dept.id ORDER BY emp.id"},
    {"SELECT emp.name, dept.budget FROM emp LEFT JOIN dept ON emp.dept = "
     "dept.id WHERE emp.salary > 1000 ORDER BY emp.name"},
    {"SELECT emp.id, nick.nickname FROM emp LEFT JOIN nick ON emp.name = "
     "nick.n ORDER BY emp.id",
     "SELECT emp.id, nick.nickname FROM emp LEFT JOIN nick ON emp.name = "
     "nick.n COLLATE NOCASE ORDER BY emp.id",
     "text comparisons of this dialect ignore case ('Bob' joins 'bob')"},
    {"SELECT e.id, d.dname, n.nickname FROM emp e LEFT JOIN dept d ON "
     "e.dept = d.id LEFT JOIN nick n ON e.name = n.n ORDER BY e.id",
     "SELECT e.id, d.dname, n.nickname FROM emp e LEFT JOIN dept d ON "
     "e.dept = d.id LEFT JOIN nick n ON e.name = n.n COLLATE NOCASE ORDER "
     "BY e.id",
     "text comparisons of this dialect ignore case"},
    {"SELECT id, dname FROM dept ORDER BY budget DESC"},
    {"SELECT id FROM emp WHERE dept = 10 UNION ALL SELECT id FROM dept "
     "WHERE budget > 0"},
    {"SELECT name FROM emp WHERE dept = 20 UNION ALL SELECT dname FROM dept "
     "UNION ALL SELECT n FROM nick",
     "SELECT name, NULL, NULL FROM emp WHERE dept = 20 UNION ALL SELECT "
     "NULL, dname, NULL FROM dept UNION ALL SELECT NULL, NULL, n FROM nick",
     "the union layer merges fields by name: dname and n are columns of "
     "their own, null in the rows of the other selects"},
};

/* Runs every case through the sqlite3 shell: the rows of each case, by
 * index. bAvailable is false when the shell is missing. */
std::map<size_t, std::vector<Row>> RunSqlite(bool &bAvailable)
{
    std::map<size_t, std::vector<Row>> oOut;
    bAvailable = sqliteoracle::Available();
    if (!bAvailable)
        return oOut;

    std::string osScript;
    for (const TableSpec &oTable : Tables())
    {
        osScript += std::string("CREATE TABLE ") + oTable.pszName + "(";
        for (size_t i = 0; i < oTable.aoColumns.size(); i++)
            osScript += std::string(i ? ", " : "") +
                        oTable.aoColumns[i].pszName + " " +
                        oTable.aoColumns[i].pszSqliteType;
        osScript += ");\n";
        for (const auto &aoRow : oTable.aoRows)
        {
            osScript += std::string("INSERT INTO ") + oTable.pszName +
                        " VALUES(";
            for (size_t i = 0; i < aoRow.size(); i++)
            {
                osScript += i ? ", " : "";
                const ZEKFieldType eType = oTable.aoColumns[i].eType;
                if (aoRow[i] == nullptr)
                    osScript += "NULL";
                else if (eType == ZFTString || eType == ZFTDate)
                    osScript += sqliteoracle::SqlText(std::string(aoRow[i]));
                else
                    osScript += aoRow[i];
            }
            osScript += ");\n";
        }
    }
    osScript += ".mode quote\n";
    for (size_t k = 0; k < sizeof(asSelectCases) / sizeof(asSelectCases[0]);
         k++)
    {
        const SelectCase &sCase = asSelectCases[k];
        osScript += ".print #" + std::to_string(k) + "\n";
        osScript +=
            std::string(sCase.pszSqlite ? sCase.pszSqlite : sCase.pszSQL) +
            ";\n";
    }

    for (const auto &oCase :
         sqliteoracle::SplitCases(sqliteoracle::RunScript(osScript)))
    {
        std::vector<Row> &aoRows = oOut[oCase.first];
        for (const std::string &osLine : oCase.second)
            aoRows.push_back(ParseQuotedLine(osLine));
    }
    return oOut;
}

class SelectExecTest : public ::testing::Test
{
  protected:
    SqlTestDataset oDS{};

    void SetUp() override
    {
        FillDataset(oDS);
    }

    SqlTestLayer *Layer(const char *pszName)
    {
        return static_cast<SqlTestLayer *>(oDS.GetLayerByName(pszName));
    }

    std::vector<VIntBig> FIDs(ZEKLayer *poLayer)
    {
        std::vector<VIntBig> anFIDs;
        while (true)
        {
            ZEKFeatureUniquePtr poFeature(poLayer->GetNextFeature());
            if (!poFeature)
                break;
            anFIDs.push_back(poFeature->GetFID());
        }
        return anFIDs;
    }
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Agreement with SQLite                                               */
/* ------------------------------------------------------------------------ */

TEST_F(SelectExecTest, RowsAgreeWithSqlite)
{
    bool bAvailable = false;
    const auto oSqlite = RunSqlite(bAvailable);
    if (!bAvailable)
        GTEST_SKIP() << "sqlite3 shell not available";

    for (size_t k = 0; k < sizeof(asSelectCases) / sizeof(asSelectCases[0]);
         k++)
    {
        const SelectCase &sCase = asSelectCases[k];
        SCOPED_TRACE(sCase.pszSQL);
        SqlReports oReports;
        SqlResult oResult(&oDS, sCase.pszSQL);
        ASSERT_TRUE(oResult) << oReports.all();
        const std::vector<Row> aoOurs = ReadResult(oResult.get());
        const auto oIter = oSqlite.find(k);
        ASSERT_TRUE(oIter != oSqlite.end());
        EXPECT_EQ(RowsText(aoOurs), RowsText(oIter->second))
            << (sCase.pszWhy ? sCase.pszWhy : "");
        EXPECT_TRUE(aoOurs == oIter->second);
        EXPECT_EQ(oReports.size(), 0u) << oReports.all();
    }
}

/* ------------------------------------------------------------------------ */
/*      Result schema                                                       */
/* ------------------------------------------------------------------------ */

TEST_F(SelectExecTest, ResultFieldsAreNamedAndTypedFromTheColumns)
{
    {
        SqlReports oReports;
        SqlResult oResult(&oDS, "SELECT emp.id, name AS who, COUNT_x FROM emp");
        EXPECT_FALSE(oResult);
        EXPECT_TRUE(oReports.contains("Unrecognized field name COUNT_x."));
    }

    SqlResult oPlain(&oDS, "SELECT emp.id, name AS who, salary * 2, "
                           "CAST(salary AS numeric(12,3)) FROM emp");
    ASSERT_TRUE(oPlain);
    ZEKFeatureDefn *poDefn = oPlain->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 4);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "emp.id");
    EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "who");
    EXPECT_STREQ(poDefn->GetFieldDefn(2)->GetNameRef(), "FIELD_3");
    EXPECT_EQ(poDefn->GetFieldDefn(2)->GetType(), ZFTReal);
    EXPECT_EQ(poDefn->GetFieldDefn(3)->GetType(), ZFTReal);
    EXPECT_EQ(poDefn->GetFieldDefn(3)->GetWidth(), 12);
    EXPECT_EQ(poDefn->GetFieldDefn(3)->GetPrecision(), 3);
    EXPECT_STREQ(poDefn->GetName(), "emp");
    EXPECT_STREQ(oPlain->GetName(), "emp");

    SqlResult oSummary(&oDS, "SELECT COUNT(*), AVG(id), SUM(big), MIN(hired) "
                             "FROM emp");
    ASSERT_TRUE(oSummary);
    poDefn = oSummary->GetLayerDefn();
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "COUNT_*");
    EXPECT_EQ(poDefn->GetFieldDefn(0)->GetType(), ZFTInteger);
    EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "AVG_id");
    EXPECT_EQ(poDefn->GetFieldDefn(1)->GetType(), ZFTReal);
    EXPECT_EQ(poDefn->GetFieldDefn(2)->GetType(), ZFTInteger64);
    EXPECT_STREQ(poDefn->GetFieldDefn(3)->GetNameRef(), "MIN_hired");
    EXPECT_EQ(poDefn->GetFieldDefn(3)->GetType(), ZFTDate);
    EXPECT_EQ(poDefn->GetGeomFieldCount(), 0);
}

TEST_F(SelectExecTest, PlainSelectKeepsTheOnlyGeometry)
{
    SqlResult oResult(&oDS, "SELECT name FROM emp WHERE id = 3");
    ASSERT_TRUE(oResult);
    ZEKFeatureDefn *poDefn = oResult->GetLayerDefn();
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), wkbPoint);
    ZEKFeatureUniquePtr poFeature(oResult->GetNextFeature());
    ASSERT_TRUE(poFeature);
    EXPECT_EQ(poFeature->GetFID(), 2);
    const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
    ASSERT_NE(poGeom, nullptr);
    EXPECT_EQ(poGeom->toPoint()->getX(), 2.0);
    EXPECT_EQ(poGeom->toPoint()->getY(), 4.0);

    /* Summaries have no geometry and skip reading it. */
    SqlResult oCount(&oDS, "SELECT MAX(salary) FROM emp");
    ASSERT_TRUE(oCount);
    EXPECT_EQ(oCount->GetLayerDefn()->GetGeomFieldCount(), 0);
    ZEKFeatureUniquePtr poSummary(oCount->GetNextFeature());
    ASSERT_TRUE(poSummary);
    EXPECT_EQ(poSummary->GetFieldAsDouble(0), 2000.0);
    EXPECT_FALSE(Layer("emp")->GetLayerDefn()->IsGeometryIgnored());
}

TEST_F(SelectExecTest, GeometryCastForcesTheType)
{
    SqlTestLayer *poLayer = oDS.AddLayer("parcels", wkbPolygon);
    poLayer->GetLayerDefn()->GetGeomFieldDefn(0)->SetName("shape");
    ZEKFieldDefn oField("k", ZFTInteger);
    poLayer->CreateField(&oField);
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    ZEKGeometry *poGeom = nullptr;
    ASSERT_EQ(ZEKGeometryFactory::createFromWkt(
                  "POLYGON ((0 0,1 0,1 1,0 0))", nullptr, &poGeom),
              ZEKERR_NONE);
    oFeature.SetGeometryDirectly(poGeom);
    oFeature.SetField(0, 1);
    poLayer->CreateFeature(&oFeature);

    SqlResult oResult(&oDS, "SELECT k, CAST(shape AS GEOMETRY(MULTIPOLYGON)) "
                            "AS g FROM parcels");
    ASSERT_TRUE(oResult);
    ZEKFeatureDefn *poDefn = oResult->GetLayerDefn();
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), wkbMultiPolygon);
    ZEKFeatureUniquePtr poResult(oResult->GetNextFeature());
    ASSERT_TRUE(poResult);
    ASSERT_NE(poResult->GetGeometryRef(), nullptr);
    EXPECT_EQ(poResult->GetGeometryRef()->getGeometryType(), wkbMultiPolygon);
}

/* ------------------------------------------------------------------------ */
/*      WHERE, OFFSET, LIMIT and random access                              */
/* ------------------------------------------------------------------------ */

TEST_F(SelectExecTest, WhereOnSpecialFieldStaysHereInZekSqlDialect)
{
    SqlTestLayer *poEmp = Layer("emp");
    {
        SqlResult oResult(&oDS, "SELECT * FROM emp WHERE FID = 3", "ZEKSQL");
        ASSERT_TRUE(oResult);
        EXPECT_EQ(poEmp->GetAttrQueryString(), nullptr);
        EXPECT_EQ(FIDs(oResult.get()), std::vector<VIntBig>{3});
    }
    {
        SqlResult oResult(&oDS, "SELECT * FROM emp WHERE FID = 3");
        ASSERT_TRUE(oResult);
        ASSERT_NE(poEmp->GetAttrQueryString(), nullptr);
        EXPECT_NE(std::string(poEmp->GetAttrQueryString()).find("FID"),
                  std::string::npos);
        EXPECT_EQ(FIDs(oResult.get()), std::vector<VIntBig>{3});
    }
    /* The source layer's filters are cleared with the result. */
    EXPECT_TRUE(poEmp->GetAttrQueryString() == nullptr ||
                poEmp->GetAttrQueryString()[0] == '\0');
}

TEST_F(SelectExecTest, LimitAndOffsetCountAndPosition)
{
    for (const char *pszSQL : {"SELECT id FROM emp LIMIT 2 OFFSET 1",
                               "SELECT id FROM emp ORDER BY id LIMIT 2 "
                               "OFFSET 1"})
    {
        SCOPED_TRACE(pszSQL);
        SqlResult oResult(&oDS, pszSQL);
        ASSERT_TRUE(oResult);
        EXPECT_EQ(FIDs(oResult.get()), (std::vector<VIntBig>{1, 2}));
        EXPECT_EQ(oResult->GetFeatureCount(), 2);
        ASSERT_EQ(oResult->SetNextByIndex(1), ZEKERR_NONE);
        ZEKFeatureUniquePtr poFeature(oResult->GetNextFeature());
        ASSERT_TRUE(poFeature);
        EXPECT_EQ(poFeature->GetFID(), 2);
        EXPECT_EQ(oResult->SetNextByIndex(-1), ZEKERR_FAILURE);
    }
}

TEST_F(SelectExecTest, OffsetCountsRowsThatPassFiltersAppliedHere)
{
    /* With the ZEKSQL dialect a WHERE on FID is evaluated by the result
     * layer itself: the offset must skip result rows, not source rows. */
    for (const char *pszDialect :
         {"ZEKSQL", static_cast<const char *>(nullptr)})
    {
        SCOPED_TRACE(pszDialect ? pszDialect : "(none)");
        for (const char *pszSQL :
             {"SELECT id FROM emp WHERE FID >= 2 LIMIT 2 OFFSET 1",
              "SELECT id FROM emp WHERE FID >= 2 ORDER BY id LIMIT 2 OFFSET "
              "1"})
        {
            SCOPED_TRACE(pszSQL);
            SqlResult oResult(&oDS, pszSQL, pszDialect);
            ASSERT_TRUE(oResult);
            EXPECT_EQ(FIDs(oResult.get()), (std::vector<VIntBig>{3, 4}));
            EXPECT_EQ(oResult->GetFeatureCount(), 2);
            ASSERT_EQ(oResult->SetNextByIndex(1), ZEKERR_NONE);
            ZEKFeatureUniquePtr poFeature(oResult->GetNextFeature());
            ASSERT_TRUE(poFeature);
            EXPECT_EQ(poFeature->GetFID(), 4);
        }
    }

    /* A filter set on the result layer works the same way. */
    SqlResult oResult(&oDS, "SELECT id, salary FROM emp OFFSET 1");
    ASSERT_TRUE(oResult);
    ASSERT_EQ(oResult->SetAttributeFilter("salary > 1100"), ZEKERR_NONE);
    EXPECT_EQ(FIDs(oResult.get()), (std::vector<VIntBig>{4, 5, 6}));
    EXPECT_EQ(oResult->GetFeatureCount(), 3);
}

TEST_F(SelectExecTest, SummaryHonoursWhereKeptHere)
{
    SqlResult oResult(&oDS,
                      "SELECT COUNT(*), MAX(salary) FROM emp WHERE FID >= 5",
                      "ZEKSQL");
    ASSERT_TRUE(oResult);
    ZEKFeatureUniquePtr poFeature(oResult->GetNextFeature());
    ASSERT_TRUE(poFeature);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 3);
    EXPECT_EQ(poFeature->GetFieldAsDouble(1), 2000.0);

    SqlResult oCount(&oDS, "SELECT COUNT(*) FROM emp WHERE FID >= 6",
                     "ZEKSQL");
    ASSERT_TRUE(oCount);
    poFeature.reset(oCount->GetNextFeature());
    ASSERT_TRUE(poFeature);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 2);

    SqlResult oDistinct(&oDS,
                        "SELECT DISTINCT dept FROM emp WHERE FID < 3 ORDER BY "
                        "dept",
                        "ZEKSQL");
    ASSERT_TRUE(oDistinct);
    EXPECT_EQ(oDistinct->GetFeatureCount(), 2);
}

TEST_F(SelectExecTest, OrderByReadsSortedRowsByIdentifier)
{
    SqlTestLayer *poEmp = Layer("emp");
    SqlResult oResult(&oDS, "SELECT id FROM emp ORDER BY hired");
    ASSERT_TRUE(oResult);
    EXPECT_EQ(FIDs(oResult.get()),
              (std::vector<VIntBig>{3, 5, 1, 0, 4, 7, 2, 6}));
    EXPECT_EQ(poEmp->nGetFeatureCalls, 8);
    EXPECT_EQ(oResult->TestCapability("FastSetNextByIndex"), TRUE);

    /* Dropping the index with a filter change rebuilds it on next use. */
    ASSERT_EQ(oResult->SetAttributeFilter("id > 2"), ZEKERR_NONE);
    EXPECT_EQ(FIDs(oResult.get()), (std::vector<VIntBig>{3, 5, 4, 7, 2, 6}));

    /* Already sorted: no index, rows come in source order. */
    SqlResult oSorted(&oDS, "SELECT id FROM emp ORDER BY id");
    ASSERT_TRUE(oSorted);
    const int nBefore = poEmp->nGetFeatureCalls;
    EXPECT_EQ(FIDs(oSorted.get()).size(), 8u);
    EXPECT_EQ(poEmp->nGetFeatureCalls, nBefore);
}

TEST_F(SelectExecTest, FetchByIdentifier)
{
    SqlResult oResult(&oDS, "SELECT name FROM emp");
    ASSERT_TRUE(oResult);
    ZEKFeatureUniquePtr poFeature(oResult->GetFeature(4));
    ASSERT_TRUE(poFeature);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "dave");
    EXPECT_EQ(oResult->GetFeature(42), nullptr);
    EXPECT_EQ(oResult->TestCapability("RandomRead"), TRUE);
    EXPECT_EQ(oResult->TestCapability("FastFeatureCount"), FALSE);
    EXPECT_EQ(oResult->TestCapability("SequentialWrite"), FALSE);

    SqlResult oSummary(&oDS, "SELECT COUNT(*) FROM emp");
    ASSERT_TRUE(oSummary);
    EXPECT_TRUE(ZEKFeatureUniquePtr(oSummary->GetFeature(0)));
    EXPECT_FALSE(ZEKFeatureUniquePtr(oSummary->GetFeature(1)));
    EXPECT_EQ(oSummary->GetFeatureCount(), 1);
    EXPECT_EQ(oSummary->TestCapability("FastFeatureCount"), TRUE);
    EXPECT_EQ(oSummary->TestCapability("RandomRead"), FALSE);
}

/* ------------------------------------------------------------------------ */
/*      Summaries and distinct lists                                        */
/* ------------------------------------------------------------------------ */

TEST_F(SelectExecTest, CountsOverNothing)
{
    SqlResult oResult(&oDS,
                      "SELECT COUNT(name), SUM(salary) FROM emp WHERE id < 0");
    ASSERT_TRUE(oResult);
    EXPECT_EQ(oResult->GetLayerDefn()->GetFieldDefn(0)->GetType(), ZFTInteger);
    ZEKFeatureUniquePtr poFeature(oResult->GetNextFeature());
    ASSERT_TRUE(poFeature);
    EXPECT_TRUE(poFeature->IsFieldSetAndNotNull(0));
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 0);
    EXPECT_FALSE(poFeature->IsFieldSet(1));
    EXPECT_FALSE(ZEKFeatureUniquePtr(oResult->GetNextFeature()));
}

TEST_F(SelectExecTest, AverageOfDateTimesKeepsFractionalSeconds)
{
    SqlTestLayer *poLayer = oDS.AddLayer("log");
    ZEKFieldDefn oField("t", ZFTDateTime);
    poLayer->CreateField(&oField);
    for (const char *pszTime : {"2020/01/01 00:00:00", "2020/01/01 00:00:01",
                                "2020/01/01 00:00:01", "2020/01/01 00:00:01"})
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField(0, pszTime);
        poLayer->CreateFeature(&oFeature);
    }
    SqlResult oResult(&oDS, "SELECT AVG(t), MIN(t), MAX(t) FROM log");
    ASSERT_TRUE(oResult);
    EXPECT_EQ(oResult->GetLayerDefn()->GetFieldDefn(0)->GetType(),
              ZFTDateTime);
    ZEKFeatureUniquePtr poFeature(oResult->GetNextFeature());
    ASSERT_TRUE(poFeature);
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nTZ = -1;
    float fSecond = 0;
    ASSERT_TRUE(poFeature->GetFieldAsDateTime(0, &nYear, &nMonth, &nDay,
                                              &nHour, &nMinute, &fSecond,
                                              &nTZ));
    EXPECT_EQ(nYear, 2020);
    EXPECT_EQ(nMonth, 1);
    EXPECT_EQ(nDay, 1);
    EXPECT_EQ(nHour, 0);
    EXPECT_EQ(nMinute, 0);
    EXPECT_FLOAT_EQ(fSecond, 0.75f);
    EXPECT_STREQ(poFeature->GetFieldAsString(1), "2020/01/01 00:00:00");
    EXPECT_STREQ(poFeature->GetFieldAsString(2), "2020/01/01 00:00:01");
}

TEST_F(SelectExecTest, DistinctListOrderAndIdentifiers)
{
    {
        SqlResult oResult(&oDS, "SELECT DISTINCT name FROM emp");
        ASSERT_TRUE(oResult);
        std::vector<std::string> aosValues;
        while (true)
        {
            ZEKFeatureUniquePtr poFeature(oResult->GetNextFeature());
            if (!poFeature)
                break;
            aosValues.push_back(poFeature->IsFieldNull(0)
                                    ? "NULL"
                                    : poFeature->GetFieldAsString(0));
        }
        EXPECT_EQ(aosValues,
                  (std::vector<std::string>{"alice", "bob", "Bob", "carol",
                                            "dave", "NULL", "it's"}));
    }

    SqlResult oResult(&oDS, "SELECT DISTINCT dept FROM emp ORDER BY dept DESC");
    ASSERT_TRUE(oResult);
    EXPECT_EQ(oResult->GetFeatureCount(), 5);
    ZEKFeatureUniquePtr poFeature(oResult->GetFeature(1));
    ASSERT_TRUE(poFeature);
    EXPECT_EQ(poFeature->GetFID(), 1);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 30);
    poFeature.reset(oResult->GetFeature(4));
    ASSERT_TRUE(poFeature);
    EXPECT_TRUE(poFeature->IsFieldNull(0));
    EXPECT_FALSE(ZEKFeatureUniquePtr(oResult->GetFeature(5)));
    EXPECT_EQ(oResult->TestCapability("FastSetNextByIndex"), TRUE);
}

TEST_F(SelectExecTest, DistinctWithTwoSortKeysFails)
{
    SqlReports oReports;
    SqlResult oResult(&oDS,
                      "SELECT DISTINCT dept FROM emp ORDER BY dept, name");
    ASSERT_TRUE(oResult);
    EXPECT_FALSE(ZEKFeatureUniquePtr(oResult->GetNextFeature()));
    EXPECT_TRUE(oReports.contains(
        "Can't ORDER BY a DISTINCT list by more than one key."))
        << oReports.all();
}

/* ------------------------------------------------------------------------ */
/*      Joins, extents, spatial filters                                     */
/* ------------------------------------------------------------------------ */

TEST_F(SelectExecTest, JoinWithoutMatchLeavesColumnsEmpty)
{
    SqlResult oResult(&oDS, "SELECT emp.id, dept.dname, dept.budget FROM emp "
                            "LEFT JOIN dept ON emp.dept = dept.id");
    ASSERT_TRUE(oResult);
    ZEKFeatureUniquePtr poCarol(oResult->GetFeature(3)); /* dept NULL */
    ASSERT_TRUE(poCarol);
    EXPECT_FALSE(poCarol->IsFieldSet(1));
    EXPECT_FALSE(poCarol->IsFieldSet(2));
    ZEKFeatureUniquePtr poEve(oResult->GetFeature(6)); /* dept 99 */
    ASSERT_TRUE(poEve);
    EXPECT_FALSE(poEve->IsFieldSet(1));
    ZEKFeatureUniquePtr poBob(oResult->GetFeature(1));
    ASSERT_TRUE(poBob);
    EXPECT_STREQ(poBob->GetFieldAsString(1), "r&d");
    EXPECT_EQ(poBob->GetFieldAsDouble(2), 250000.5);
}

TEST_F(SelectExecTest, ExtentsAndSpatialFilters)
{
    SqlResult oResult(&oDS, "SELECT id FROM emp");
    ASSERT_TRUE(oResult);
    ZEKEnvelope sExtent;
    ASSERT_EQ(oResult->GetExtent(&sExtent), ZEKERR_NONE);
    EXPECT_EQ(sExtent.MaxX, 7.0);
    EXPECT_EQ(sExtent.MaxY, 14.0);
    {
        SqlReports oReports;
        EXPECT_EQ(oResult->GetExtent(3, &sExtent), ZEKERR_FAILURE);
        EXPECT_TRUE(oReports.contains("Invalid geometry field index : 3"));
    }

    ZEKPolygon oBox;
    ZEKLinearRing oRing;
    oRing.addPoint(1.5, 0);
    oRing.addPoint(4.5, 0);
    oRing.addPoint(4.5, 100);
    oRing.addPoint(1.5, 100);
    oRing.addPoint(1.5, 0);
    oBox.addRing(&oRing);
    oResult->SetSpatialFilter(&oBox);
    EXPECT_EQ(oResult->GetSpatialFilter(), nullptr);
    EXPECT_EQ(FIDs(oResult.get()), (std::vector<VIntBig>{2, 3, 4}));

    /* A filter given to ExecuteSQL works the same. */
    SqlResult oFiltered(&oDS, "SELECT id FROM emp ORDER BY id DESC", nullptr,
                        &oBox);
    ASSERT_TRUE(oFiltered);
    EXPECT_EQ(FIDs(oFiltered.get()), (std::vector<VIntBig>{4, 3, 2}));

    SqlResult oSummary(&oDS, "SELECT COUNT(*) FROM emp");
    ASSERT_TRUE(oSummary);
    SqlReports oReports;
    EXPECT_EQ(oSummary->GetExtent(&sExtent), ZEKERR_FAILURE);
    EXPECT_EQ(oReports.size(), 0u);
}
