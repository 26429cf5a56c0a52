// Result layers of SELECT statements: filters pushed into the statement
// (and the statements where they cannot be), the rows checked against
// python's sqlite3 running the filtered statement (SpatiaLite's
// MBRIntersects for spatial filters), counts and extents answered from
// SQL, the fast-filter capability and the SRS of computed geometries.
#include "sqlite_test_helpers.h"

#include "voxa_priv.h"

#include <algorithm>
#include <memory>
#include <sstream>

using namespace sqlitetest;

namespace
{

struct ResultDeleter
{
    ZEKSQLiteDataSource *m_poDS;
    void operator()(ZEKLayer *poLayer) const
    {
        m_poDS->ReleaseResultSet(poLayer);
    }
};
using ResultPtr = std::unique_ptr<ZEKLayer, ResultDeleter>;

class SQLiteSelectLayerTest : public ::testing::Test
{
  protected:
    TempDir m_oDir{};
    static void SetUpTestSuite()
    {
        RegisterZEKSQLite();
    }

    /* t(a, b, c) with a = 1..8, b = a % 3, c = 10 - a, and the same rows
     * in a table whose name holds quotes and blanks. In a SpatiaLite
     * database (with R-tree) when asked, with point geometries (a, a). */
    std::string MakeDB(bool bSpatiaLite)
    {
        const std::string osDB =
            m_oDir.Path(bSpatiaLite ? "sel_sl.db" : "sel.db");
        std::string osBody;
        if (bSpatiaLite)
            osBody = "con.execute('SELECT InitSpatialMetadata(1)')\n"
                     "con.execute('CREATE TABLE t (pk INTEGER PRIMARY KEY, "
                     "a INTEGER, b INTEGER, c INTEGER)')\n"
                     "con.execute(\"SELECT AddGeometryColumn('t', "
                     "'geometry', 4326, 'POINT', 'XY')\")\n"
                     "con.execute(\"SELECT CreateSpatialIndex('t', "
                     "'geometry')\")\n"
                     "for a in range(1, 9):\n"
                     "    con.execute('INSERT INTO t VALUES (?, ?, ?, ?, "
                     "MakePoint(?, ?, 4326))', (a, a, a % 3, 10 - a, a, a))\n";
        else
            osBody = "con.execute('CREATE TABLE t (pk INTEGER PRIMARY KEY, "
                     "a INTEGER, b INTEGER, c INTEGER)')\n"
                     "for a in range(1, 9):\n"
                     "    con.execute('INSERT INTO t VALUES (?, ?, ?, ?)', "
                     "(a, a, a % 3, 10 - a))\n";
        osBody += "con.execute(\"CREATE TABLE \\\"my 'table'\\\" (a INTEGER, "
                  "b INTEGER)\")\n"
                  "con.execute(\"INSERT INTO \\\"my 'table'\\\" SELECT a, b "
                  "FROM t\")\n";
        std::string osOut;
        EXPECT_TRUE(RunSQLitePython(osDB, bSpatiaLite, osBody, osOut)) << osOut;
        return osDB;
    }

    static std::vector<int> ReadColumnA(ZEKLayer *poLayer)
    {
        std::vector<int> anValues;
        poLayer->ResetReading();
        const int iField = poLayer->GetLayerDefn()->GetFieldIndex("a");
        while (ZEKFeature *poFeature = poLayer->GetNextFeature())
        {
            anValues.push_back(poFeature->GetFieldAsInteger(iField));
            delete poFeature;
        }
        std::sort(anValues.begin(), anValues.end());
        return anValues;
    }

    /* The sorted values of column a of osSQL run by python's sqlite3. */
    static std::vector<int> OracleColumnA(const std::string &osDB,
                                          bool bSpatiaLite,
                                          const std::string &osSQL)
    {
        std::string osOut;
        EXPECT_TRUE(RunSQLitePython(
            osDB, bSpatiaLite,
            "for r in con.execute(r'''SELECT a FROM (" + osSQL +
                ")'''): print(r[0])",
            osOut))
            << osOut;
        std::vector<int> anValues;
        std::istringstream oStream(osOut);
        int nValue = 0;
        while (oStream >> nValue)
            anValues.push_back(nValue);
        std::sort(anValues.begin(), anValues.end());
        return anValues;
    }

    static ResultPtr Exec(ZEKSQLiteDataSource *poDS, const char *pszSQL,
                          ZEKGeometry *poFilter = nullptr)
    {
        return ResultPtr(poDS->ExecuteSQL(pszSQL, poFilter, nullptr),
                         ResultDeleter{poDS});
    }
};

// The attribute filter becomes a WHERE term wherever the statement reads
// one table plainly; elsewhere the statement stays and every feature is
// tested. Either way the rows are those of the filtered statement.
TEST_F(SQLiteSelectLayerTest, AttributeFilterRewrites)
{
    const std::string osDB = MakeDB(false);
    std::unique_ptr<ZEKSQLiteDataSource> poDS(
        OpenSQLiteDataSource(osDB, false, false));
    ASSERT_TRUE(poDS);

    struct Case
    {
        const char *pszBase;
        const char *pszFilter;
        const char *pszRewritten;  // null: the statement stays as it is
        const char *pszOracle;     // null: no row check
    };
    const Case asCases[] = {
        {"SELECT * FROM t", "a > 1", "SELECT * FROM t WHERE a > 1",
         "SELECT * FROM t WHERE a > 1"},
        {"SELECT * FROM t WHERE b = 2 ORDER BY c", "a > 3",
         "SELECT * FROM t WHERE a > 3 AND (b = 2) ORDER BY c",
         "SELECT * FROM t WHERE b = 2 AND a > 3"},
        {"SELECT * FROM t WHERE b = 1 OR b = 2", "a < 5",
         "SELECT * FROM t WHERE a < 5 AND (b = 1 OR b = 2)",
         "SELECT * FROM t WHERE (b = 1 OR b = 2) AND a < 5"},
        {"SELECT * FROM t GROUP BY b", "a > 4",
         "SELECT * FROM t  WHERE a > 4 GROUP BY b", nullptr},
        {"SELECT * FROM t LIMIT 5", "a > 6",
         "SELECT * FROM t  WHERE a > 6 LIMIT 5", nullptr},
        {"SELECT * FROM 'my ''table''' WHERE b = 0", "a > 3",
         "SELECT * FROM 'my ''table''' WHERE a > 3 AND (b = 0)",
         "SELECT * FROM \"my 'table'\" WHERE b = 0 AND a > 3"},
        {"SELECT * FROM \"my 'table'\"", "a <= 2",
         "SELECT * FROM \"my 'table'\" WHERE a <= 2",
         "SELECT * FROM \"my 'table'\" WHERE a <= 2"},
        // An alias after the table name: too complex to insert into.
        {"SELECT * FROM t x", "a > 5", nullptr, "SELECT * FROM t WHERE a > 5"},
        // Several tables or statements: no base table at all.
        {"SELECT t.a AS a FROM t JOIN t AS u ON t.a = u.c", "a > 2", nullptr,
         "SELECT t.a AS a FROM t JOIN t AS u ON t.a = u.c WHERE t.a > 2"},
        {"SELECT a FROM t WHERE a IN (SELECT c FROM t)", "a > 4", nullptr,
         "SELECT a FROM t WHERE a IN (SELECT c FROM t) AND a > 4"},
        {"SELECT a FROM t WHERE b = 0 UNION ALL SELECT a FROM t WHERE b = 1",
         "a > 3", nullptr,
         "SELECT * FROM (SELECT a FROM t WHERE b = 0 UNION ALL SELECT a FROM "
         "t WHERE b = 1) WHERE a > 3"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszBase);
        ResultPtr poLayer = Exec(poDS.get(), sCase.pszBase);
        ASSERT_TRUE(poLayer);
        auto poSelect = dynamic_cast<ZEKSQLiteSelectLayer *>(poLayer.get());
        ASSERT_NE(poSelect, nullptr);
        ASSERT_EQ(poLayer->SetAttributeFilter(sCase.pszFilter), ZEKERR_NONE);
        EXPECT_EQ(poSelect->GetSQLCurrent(),
                  sCase.pszRewritten ? sCase.pszRewritten : sCase.pszBase);
        if (sCase.pszOracle)
        {
            const std::vector<int> anExpected =
                OracleColumnA(osDB, false, sCase.pszOracle);
            EXPECT_FALSE(anExpected.empty());
            EXPECT_EQ(ReadColumnA(poLayer.get()), anExpected);
            EXPECT_EQ(poLayer->GetFeatureCount(),
                      static_cast<VIntBig>(anExpected.size()));
        }
        // Removing the filter gives back the statement as written.
        ASSERT_EQ(poLayer->SetAttributeFilter(nullptr), ZEKERR_NONE);
        EXPECT_EQ(poSelect->GetSQLCurrent(), sCase.pszBase);
    }
}

// Filters naming special fields are tested feature by feature, and going
// back and forth between such a filter and a pushed one never lets the old
// condition linger.
TEST_F(SQLiteSelectLayerTest, SpecialFieldFiltersAndFilterChanges)
{
    const std::string osDB = MakeDB(false);
    std::unique_ptr<ZEKSQLiteDataSource> poDS(
        OpenSQLiteDataSource(osDB, false, false));
    ASSERT_TRUE(poDS);
    ResultPtr poLayer = Exec(poDS.get(), "SELECT a, b FROM t");
    ASSERT_TRUE(poLayer);
    auto poSelect = static_cast<ZEKSQLiteSelectLayer *>(poLayer.get());

    // No primary key among the columns: FIDs are the row numbers 0..7.
    ASSERT_EQ(poLayer->SetAttributeFilter("FID >= 6"), ZEKERR_NONE);
    EXPECT_EQ(poSelect->GetSQLCurrent(), "SELECT a, b FROM t");
    EXPECT_EQ(ReadColumnA(poLayer.get()), (std::vector<int>{7, 8}));
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);

    ASSERT_EQ(poLayer->SetAttributeFilter("b = 1"), ZEKERR_NONE);
    EXPECT_EQ(poSelect->GetSQLCurrent(), "SELECT a, b FROM t WHERE b = 1");
    EXPECT_EQ(ReadColumnA(poLayer.get()), (std::vector<int>{1, 4, 7}));

    ASSERT_EQ(poLayer->SetAttributeFilter("FID < 2"), ZEKERR_NONE);
    EXPECT_EQ(poSelect->GetSQLCurrent(), "SELECT a, b FROM t");
    EXPECT_EQ(ReadColumnA(poLayer.get()), (std::vector<int>{1, 2}));

    ASSERT_EQ(poLayer->SetAttributeFilter(""), ZEKERR_NONE);
    EXPECT_EQ(ReadColumnA(poLayer.get()).size(), 8U);
    EXPECT_EQ(poLayer->GetFeatureCount(), 8);

    // An expression SQLite rejects fails when read, once, and leaves the
    // layer readable after the next filter.
    {
        ErrorCatcher oErrors;
        ASSERT_EQ(poLayer->SetAttributeFilter("a >>> 2"), ZEKERR_NONE);
        EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
        EXPECT_EQ(oErrors.Count("In ResetStatement(): sqlite3_prepare_v2("),
                  1);
    }
    ASSERT_EQ(poLayer->SetAttributeFilter("a = 3"), ZEKERR_NONE);
    EXPECT_EQ(ReadColumnA(poLayer.get()), (std::vector<int>{3}));
}

// Reading, resetting and counting: the row stepped to by ExecuteSQL is
// the first feature, the layer can be read again after a reset, and the
// counts come from SQL.
TEST_F(SQLiteSelectLayerTest, ReadingAndCounts)
{
    const std::string osDB = MakeDB(false);
    std::unique_ptr<ZEKSQLiteDataSource> poDS(
        OpenSQLiteDataSource(osDB, false, false));
    ASSERT_TRUE(poDS);

    ResultPtr poLayer = Exec(poDS.get(), "SELECT a FROM t ORDER BY c");
    ASSERT_TRUE(poLayer);
    poLayer->ResetReading();  // nothing read yet: must not skip a row
    std::vector<int> anOrder;
    while (ZEKFeature *poFeature = poLayer->GetNextFeature())
    {
        anOrder.push_back(poFeature->GetFieldAsInteger(0));
        delete poFeature;
    }
    EXPECT_EQ(anOrder, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(poLayer->GetFeatureCount(), 8);
    EXPECT_EQ(ReadColumnA(poLayer.get()).size(), 8U);

    poLayer = Exec(poDS.get(), "SELECT a FROM t");
    std::unique_ptr<ZEKFeature> poFirst(poLayer->GetNextFeature());
    ASSERT_TRUE(poFirst);
    EXPECT_EQ(poFirst->GetFieldAsInteger(0), 1);
    poLayer->ResetReading();
    poFirst.reset(poLayer->GetNextFeature());
    ASSERT_TRUE(poFirst);
    EXPECT_EQ(poFirst->GetFieldAsInteger(0), 1);

    struct CountCase
    {
        const char *pszSQL;
        VIntBig nCount;
    };
    const CountCase asCounts[] = {
        {"SELECT COUNT(*) FROM t", 1},
        {"SELECT COUNT(*) FROM t GROUP BY b", 3},
        {"SELECT * FROM t WHERE 0", 0},
        {"SELECT * FROM t WHERE b = 2", 3},
        // PRAGMA results cannot be a sub-select: counted by reading.
        {"PRAGMA table_info(t)", 4},
    };
    for (const CountCase &sCase : asCounts)
    {
        SCOPED_TRACE(sCase.pszSQL);
        ResultPtr poCount = Exec(poDS.get(), sCase.pszSQL);
        ASSERT_TRUE(poCount);
        EXPECT_EQ(poCount->GetFeatureCount(), sCase.nCount);
    }
    ResultPtr poEmpty = Exec(poDS.get(), "SELECT * FROM t WHERE 0");
    EXPECT_EQ(poEmpty->GetNextFeature(), nullptr);
    EXPECT_EQ(poEmpty->GetLayerDefn()->GetFieldCount(), 4);
}

// Spatial filters become the table's R-tree condition; the rows equal
// SpatiaLite's MBRIntersects over the same rectangle, counts follow, and
// FastSpatialFilter tells whether the R-tree serves the statement.
TEST_F(SQLiteSelectLayerTest, SpatialFilterThroughRTree)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::string osDB = MakeDB(true);
    std::unique_ptr<ZEKSQLiteDataSource> poDS(
        OpenSQLiteDataSource(osDB, false, false));
    ASSERT_TRUE(poDS);

    ResultPtr poLayer = Exec(poDS.get(), "SELECT * FROM t");
    ASSERT_TRUE(poLayer);
    auto poSelect = static_cast<ZEKSQLiteSelectLayer *>(poLayer.get());
    ASSERT_EQ(poLayer->GetLayerDefn()->GetGeomFieldCount(), 1);
    EXPECT_TRUE(poLayer->TestCapability("FastSpatialFilter"));

    poLayer->SetSpatialFilterRect(2.5, 0, 6, 5.5);
    EXPECT_EQ(poSelect->GetSQLCurrent().rfind(
                  "SELECT * FROM t WHERE ROWID IN ( SELECT pkid FROM "
                  "'idx_t_geometry' WHERE ",
                  0),
              0U)
        << poSelect->GetSQLCurrent();
    const std::string osRect =
        "MBRIntersects(geometry, BuildMBR(2.5, 0, 6, 5.5))";
    EXPECT_EQ(ReadColumnA(poLayer.get()),
              OracleColumnA(osDB, true,
                            "SELECT a FROM t WHERE " + osRect));
    EXPECT_EQ(poLayer->GetFeatureCount(), 3);

    // Both filters, around a LIMIT clause.
    ResultPtr poLimited = Exec(poDS.get(), "SELECT * FROM t LIMIT 5");
    auto poLimitedSelect = static_cast<ZEKSQLiteSelectLayer *>(poLimited.get());
    poLimited->SetSpatialFilterRect(2.5, 0, 6, 5.5);
    ASSERT_EQ(poLimited->SetAttributeFilter("b <> 0"), ZEKERR_NONE);
    const QOXString &osSQL = poLimitedSelect->GetSQLCurrent();
    EXPECT_EQ(osSQL.rfind("SELECT * FROM t  WHERE ROWID IN ( SELECT pkid", 0),
              0U)
        << osSQL;
    EXPECT_NE(osSQL.find(") AND (b <> 0) LIMIT 5"), std::string::npos) << osSQL;
    EXPECT_EQ(ReadColumnA(poLimited.get()), (std::vector<int>{4, 5}));

    // The filter given to ExecuteSQL applies to geometry field 0.
    std::unique_ptr<ZEKGeometry> poPoly;
    {
        ZEKGeometry *poGeom = nullptr;
        ZEKGeometryFactory::createFromWkt(
            "POLYGON((0 0,0 3.5,3.5 3.5,3.5 0,0 0))", nullptr, &poGeom);
        poPoly.reset(poGeom);
    }
    ResultPtr poFiltered =
        Exec(poDS.get(), "SELECT a, geometry FROM t", poPoly.get());
    EXPECT_EQ(ReadColumnA(poFiltered.get()), (std::vector<int>{1, 2, 3}));

    // Statements the R-tree cannot serve: filtered feature by feature.
    ResultPtr poJoin = Exec(poDS.get(), "SELECT t.a AS a, t.geometry FROM t "
                                        "JOIN t AS u ON t.pk = u.pk");
    ASSERT_TRUE(poJoin);
    EXPECT_FALSE(poJoin->TestCapability("FastSpatialFilter"));
    poJoin->SetSpatialFilterRect(2.5, 0, 6, 5.5);
    EXPECT_EQ(ReadColumnA(poJoin.get()), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(poJoin->GetFeatureCount(), 3);

    {
        ErrorCatcher oErrors;
        poLayer->SetSpatialFilter(1, nullptr);
        EXPECT_TRUE(oErrors.Has("Invalid geometry field index : 1"));
    }
}

// Extents: ORDER BY dropped before asking, the answer cached under the
// statement on a read-only data source, invalid field indexes refused.
TEST_F(SQLiteSelectLayerTest, Extents)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::string osDB = MakeDB(true);
    std::unique_ptr<ZEKSQLiteDataSource> poDS(
        OpenSQLiteDataSource(osDB, false, false));
    ASSERT_TRUE(poDS);

    ResultPtr poLayer = Exec(poDS.get(), "SELECT * FROM t ORDER BY a");
    ASSERT_TRUE(poLayer);
    ZEKEnvelope sExtent;
    ASSERT_EQ(poLayer->GetExtent(&sExtent), ZEKERR_NONE);
    EXPECT_EQ(sExtent.MinX, 1.0);
    EXPECT_EQ(sExtent.MinY, 1.0);
    EXPECT_EQ(sExtent.MaxX, 8.0);
    EXPECT_EQ(sExtent.MaxY, 8.0);
    const auto *padfCached = poDS->GetCachedSQLExtent("SELECT * FROM t");
    ASSERT_NE(padfCached, nullptr);
    EXPECT_EQ((*padfCached)[2], 8.0);
    EXPECT_EQ(poDS->GetCachedSQLExtent("SELECT * FROM t ORDER BY a"),
              nullptr);

    ResultPtr poSub = Exec(poDS.get(), "SELECT * FROM t WHERE a < 4");
    ASSERT_EQ(poSub->GetExtent(&sExtent), ZEKERR_NONE);
    EXPECT_EQ(sExtent.MaxX, 3.0);

    {
        ErrorCatcher oErrors;
        EXPECT_EQ(poLayer->GetExtent(1, &sExtent, TRUE), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Invalid geometry field index : 1"));
    }
    ResultPtr poNoGeom = Exec(poDS.get(), "SELECT a FROM t");
    {
        ErrorCatcher oErrors;
        EXPECT_EQ(poNoGeom->GetExtent(&sExtent), ZEKERR_FAILURE);
        EXPECT_EQ(oErrors.Count(""), 0);
    }
}

// A geometry computed by the statement has no declared type; its SRS is
// read from the first row's SpatiaLite blob.
TEST_F(SQLiteSelectLayerTest, SRSOfComputedGeometry)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::string osDB = MakeDB(true);
    std::unique_ptr<ZEKSQLiteDataSource> poDS(
        OpenSQLiteDataSource(osDB, false, false));
    ASSERT_TRUE(poDS);
    if (!poDS->HasSpatiaLiteConnection())
        GTEST_SKIP() << "no SpatiaLite in the connection";

    ResultPtr poLayer =
        Exec(poDS.get(), "SELECT MakePoint(a, c, 4326) AS g FROM t");
    ASSERT_TRUE(poLayer);
    ASSERT_EQ(poLayer->GetLayerDefn()->GetGeomFieldCount(), 1);
    const ZEKSpatialReference *poSRS =
        poLayer->GetLayerDefn()->GetGeomFieldDefn(0)->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "4326");

    // An SRID unknown to spatial_ref_sys leaves the field without SRS.
    poLayer = Exec(poDS.get(), "SELECT MakePoint(a, c, 999999) AS g FROM t");
    ASSERT_EQ(poLayer->GetLayerDefn()->GetGeomFieldCount(), 1);
    EXPECT_EQ(poLayer->GetLayerDefn()->GetGeomFieldDefn(0)->GetSpatialRef(),
              nullptr);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);
}

}  // namespace
