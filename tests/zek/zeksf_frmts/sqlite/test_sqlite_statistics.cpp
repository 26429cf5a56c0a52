// Table layers that avoid scanning: SpatiaLite statistics trusted only when
// fresh (both layouts), written back at closing, R-tree extents, counts and
// spatial filters (rows checked against SpatiaLite's MBRIntersects), the
// probe of a missing R-tree, the 64-bit FID item and the capabilities.
#include "sqlite_test_helpers.h"

#include "voxa_priv.h"

#include <algorithm>
#include <memory>
#include <sstream>

using namespace sqlitetest;

namespace
{

class SQLiteStatisticsTest : public ::testing::Test
{
  protected:
    TempDir m_oDir{};
    static void SetUpTestSuite()
    {
        RegisterZEKSQLite();
    }

    static std::string Py(const std::string &osDB, bool bSpatiaLite,
                          const std::string &osBody)
    {
        std::string osOut;
        EXPECT_TRUE(RunSQLitePython(osDB, bSpatiaLite, osBody, osOut)) << osOut;
        return osOut;
    }

    /* A SpatiaLite 4 database with t(pk, v, geometry POINT 4326) holding
     * points (i / 10, i / 10 + 1) for i = 1..n, with R-tree and, when
     * asked, fresh statistics. */
    static std::string MakeSL4(const std::string &osDB, int nPoints,
                               bool bStatistics)
    {
        return Py(osDB, true,
                  "con.execute('SELECT InitSpatialMetadata(1)')\n"
                  "con.execute('CREATE TABLE t (pk INTEGER PRIMARY KEY, v "
                  "INTEGER)')\n"
                  "con.execute(\"SELECT AddGeometryColumn('t', 'geometry', "
                  "4326, 'POINT', 'XY')\")\n"
                  "con.execute(\"SELECT CreateSpatialIndex('t', "
                  "'geometry')\")\n"
                  "for i in range(1, " +
                      std::to_string(nPoints + 1) +
                      "):\n"
                      "    con.execute('INSERT INTO t VALUES (?, ?, "
                      "MakePoint(?, ?, 4326))', (i, i % 4, i / 10, i / 10 + "
                      "1))\n"
                      "con.commit()\n" +
                      (bStatistics
                           ? "con.execute('SELECT UpdateLayerStatistics()')\n"
                           : ""));
    }

    static std::vector<int> ReadPKs(ZEKLayer *poLayer)
    {
        std::vector<int> anPKs;
        poLayer->ResetReading();
        while (ZEKFeature *poFeature = poLayer->GetNextFeature())
        {
            anPKs.push_back(static_cast<int>(poFeature->GetFID()));
            delete poFeature;
        }
        std::sort(anPKs.begin(), anPKs.end());
        return anPKs;
    }

    static std::vector<int> OraclePKs(const std::string &osDB,
                                      const std::string &osWhere)
    {
        const std::string osOut =
            Py(osDB, true,
               "for r in con.execute(r'''SELECT pk FROM t WHERE " + osWhere +
                   "'''): print(r[0])");
        std::vector<int> anPKs;
        std::istringstream oStream(osOut);
        int n = 0;
        while (oStream >> n)
            anPKs.push_back(n);
        std::sort(anPKs.begin(), anPKs.end());
        return anPKs;
    }
};

// SpatiaLite 4 statistics are used only when last_verified is later than
// every change of the table, and never a row_count of 0. Values changed
// behind SpatiaLite's back show which answers came from the table.
TEST_F(SQLiteStatisticsTest, SpatiaLite4StatisticsTrustedWhenFresh)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    struct Case
    {
        const char *pszName;
        const char *pszTamper;
        VIntBig nCount;
        bool bExtentFromStats;
    };
    const Case asCases[] = {
        {"fresh",
         "UPDATE geometry_columns_statistics SET row_count = 999, "
         "extent_max_x = 1000",
         999, true},
        {"stale",
         "UPDATE geometry_columns_statistics SET row_count = 999, "
         "extent_max_x = 1000, last_verified = '2000-01-01T00:00:00.000Z'",
         20, false},
        {"zero",
         "UPDATE geometry_columns_statistics SET row_count = 0, "
         "extent_max_x = 1000",
         20, false},
        {"time-not-a-timestamp",
         "UPDATE geometry_columns_time SET last_insert = 'garbage', "
         "last_update = 'garbage', last_delete = 'garbage'; "
         "UPDATE geometry_columns_statistics SET row_count = 999",
         20, false},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osDB =
            m_oDir.Path(std::string("sl4_") + sCase.pszName + ".db");
        MakeSL4(osDB, 20, true);
        Py(osDB, true,
           std::string("con.executescript(\"\"\"") + sCase.pszTamper +
               "\"\"\")");

        std::unique_ptr<ZEKSQLiteDataSource> poDS(
            OpenSQLiteDataSource(osDB, false, false));
        ASSERT_TRUE(poDS);
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        ASSERT_NE(poLayer, nullptr);
        EXPECT_EQ(poLayer->TestCapability("FastGetExtent") != 0,
                  sCase.bExtentFromStats);
        EXPECT_EQ(poLayer->GetFeatureCount(), sCase.nCount);
        ZEKEnvelope sExtent;
        ASSERT_EQ(poLayer->GetExtent(&sExtent), ZEKERR_NONE);
        if (sCase.bExtentFromStats)
            EXPECT_EQ(sExtent.MaxX, 1000.0);
        else
            EXPECT_NEAR(sExtent.MaxX, 2.0, 1e-6);
    }
}

// Older layout: statistics are as fresh as the file only when the last
// UpdateLayerStatistics event is the file's modification time or one
// second before it.
TEST_F(SQLiteStatisticsTest, LegacyStatisticsFollowFileTime)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::pair<int, bool> aoCases[] = {
        {0, true}, {1, true}, {2, false}, {-1, false}};
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.first);
        const std::string osDB =
            m_oDir.Path("legacy" + std::to_string(oCase.first + 1) + ".db");
        Py(osDB, true,
           "import os, time\n"
           "con.executescript('''\n" SQLITE_LEGACY_SPATIALITE_TABLES
           "INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84',"
           " '+proj=longlat +datum=WGS84 +no_defs');\n"
           "CREATE TABLE t (pk INTEGER PRIMARY KEY, geometry BLOB);\n"
           "INSERT INTO geometry_columns VALUES ('t', 'geometry', 'POINT',"
           " 2, 4326, 0);\n"
           "CREATE TABLE layer_statistics (raster_layer INTEGER NOT NULL,"
           " table_name TEXT NOT NULL, geometry_column TEXT NOT NULL,"
           " row_count INTEGER, extent_min_x DOUBLE, extent_min_y DOUBLE,"
           " extent_max_x DOUBLE, extent_max_y DOUBLE, CONSTRAINT pk_layer_"
           "statistics PRIMARY KEY (raster_layer, table_name,"
           " geometry_column));\n"
           "CREATE TABLE spatialite_history (event_id INTEGER NOT NULL"
           " PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL,"
           " geometry_column TEXT, event TEXT NOT NULL, timestamp TEXT NOT"
           " NULL, ver_sqlite TEXT NOT NULL, ver_splite TEXT NOT NULL);\n"
           "INSERT INTO layer_statistics VALUES (0, 't', 'geometry', 77, 1,"
           " 2, 3, 4);\n"
           "INSERT INTO spatialite_history (table_name, geometry_column,"
           " event, timestamp, ver_sqlite, ver_splite) VALUES ('t',"
           " 'geometry', 'UpdateLayerStatistics', '2021-06-01 10:00:00', 'x',"
           " 'y');\n"
           "''')\n"
           "con.execute(\"INSERT INTO t VALUES (1, MakePoint(5, 6, 4326))\")\n"
           "con.commit()\n"
           "con.close()\n"
           "import calendar\n"
           "t = calendar.timegm((2021, 6, 1, 10, 0, 0)) + " +
               std::to_string(oCase.first) +
               "\n"
               "os.utime(r'''" +
               osDB +
               "''', (t, t))\n"
               "con = sqlite3.connect(':memory:')");
        std::unique_ptr<ZEKSQLiteDataSource> poDS(
            OpenSQLiteDataSource(osDB, false, false));
        ASSERT_TRUE(poDS);
        ASSERT_TRUE(poDS->HasSpatiaLiteConnection());
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        ASSERT_NE(poLayer, nullptr);
        EXPECT_EQ(poLayer->GetFeatureCount(), oCase.second ? 77 : 1);
        ZEKEnvelope sExtent;
        ASSERT_EQ(poLayer->GetExtent(&sExtent), ZEKERR_NONE);
        EXPECT_EQ(sExtent.MaxX, oCase.second ? 3.0 : 5.0);
    }
}

// Written at closing: the count and extent kept current by inserts, a
// deletion dropping the extent, a data-changing statement dropping the
// row, and VACUUM writing valid statistics again. SpatiaLite's triggers
// come back after the bulk insert.
TEST_F(SQLiteStatisticsTest, StatisticsWrittenAtClosing)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::string osDB = m_oDir.Path("written.db");
    {
        VOXADriver *poDriver =
            VOXADriver::FromHandle(VOXAGetDriverByName("SQLite"));
        ASSERT_NE(poDriver, nullptr);
        const char *const apszOptions[] = {"SPATIALITE=YES", nullptr};
        std::unique_ptr<VOXADataset> poDS(poDriver->Create(
            osDB.c_str(), 0, 0, 0, VDT_Unknown, apszOptions));
        ASSERT_TRUE(poDS);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(4326);
        const char *const apszLCO[] = {"SPATIAL_INDEX=NO", nullptr};
        ZEKLayer *poLayer =
            poDS->CreateLayer("pts", &oSRS, wkbPoint, apszLCO);
        ASSERT_NE(poLayer, nullptr);
        EXPECT_TRUE(poLayer->TestCapability("FastGetExtent") == FALSE);
        for (int i = 1; i <= 5; i++)
        {
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            oFeature.SetGeometryDirectly(new ZEKPoint(i * 1.5, -i));
            ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
        }
        // Kept current by the inserts, without a scan.
        EXPECT_TRUE(poLayer->TestCapability("FastGetExtent"));
        ZEKEnvelope sExtent;
        ASSERT_EQ(poLayer->GetExtent(&sExtent), ZEKERR_NONE);
        EXPECT_EQ(sExtent.MinX, 1.5);
        EXPECT_EQ(sExtent.MaxX, 7.5);
        EXPECT_EQ(sExtent.MinY, -5.0);
        EXPECT_EQ(sExtent.MaxY, -1.0);
        EXPECT_EQ(poLayer->GetFeatureCount(), 5);
    }
    const char *pszCheck =
        "r = con.execute(\"SELECT row_count, extent_min_x, extent_max_x, "
        "extent_min_y, extent_max_y, last_verified > (SELECT MAX(last_insert, "
        "last_update, last_delete) FROM geometry_columns_time WHERE "
        "f_table_name = 'pts') FROM geometry_columns_statistics WHERE "
        "f_table_name = 'pts'\").fetchall()\n"
        "print(r)\n"
        "print(con.execute(\"SELECT count(*) FROM sqlite_master WHERE type = "
        "'trigger' AND tbl_name = 'pts' AND (name LIKE 'ggi_%' OR name LIKE "
        "'tmi_%')\").fetchone()[0])";
    EXPECT_EQ(Py(osDB, true, pszCheck), "[(5, 1.5, 7.5, -5.0, -1.0, 1)]\n2\n");

    // Reopened: the count and extent come from the statistics.
    {
        std::unique_ptr<ZEKSQLiteDataSource> poDS(
            OpenSQLiteDataSource(osDB, true, false));
        ASSERT_TRUE(poDS);
        ZEKLayer *poLayer = poDS->GetLayerByName("pts");
        ASSERT_NE(poLayer, nullptr);
        EXPECT_TRUE(poLayer->TestCapability("FastGetExtent"));
        EXPECT_EQ(poLayer->DeleteFeature(2), ZEKERR_NONE);
        EXPECT_FALSE(poLayer->TestCapability("FastGetExtent"));
        EXPECT_EQ(poLayer->DeleteFeature(2), ZEKERR_NON_EXISTING_FEATURE);
    }
    EXPECT_EQ(Py(osDB, true, pszCheck),
              "[(4, None, None, None, None, 1)]\n2\n");

    // VACUUM with statistics known: written again, later than before.
    const std::string osVerified =
        Py(osDB, true,
           "print(con.execute('SELECT last_verified FROM "
           "geometry_columns_statistics').fetchone()[0])");
    {
        std::unique_ptr<ZEKSQLiteDataSource> poDS(
            OpenSQLiteDataSource(osDB, true, false));
        ASSERT_TRUE(poDS);
        ZEKLayer *poLayer = poDS->GetLayerByName("pts");
        ASSERT_NE(poLayer, nullptr);
        EXPECT_EQ(poLayer->GetFeatureCount(), 4);
        usleep(20000);
        EXPECT_EQ(poDS->ExecuteSQL("VACUUM", nullptr, nullptr), nullptr);
    }
    const std::string osVerifiedAfter =
        Py(osDB, true,
           "print(con.execute('SELECT last_verified FROM "
           "geometry_columns_statistics').fetchone()[0])");
    EXPECT_GT(osVerifiedAfter, osVerified);

    // A statement that may change rows forgets the count: the stored row
    // goes too.
    {
        std::unique_ptr<ZEKSQLiteDataSource> poDS(
            OpenSQLiteDataSource(osDB, true, false));
        ASSERT_TRUE(poDS);
        ASSERT_NE(poDS->GetLayerByName("pts"), nullptr);
        EXPECT_EQ(poDS->ExecuteSQL("DELETE FROM pts WHERE ogc_fid = 1",
                                   nullptr, nullptr),
                  nullptr);
    }
    EXPECT_EQ(Py(osDB, true, pszCheck), "[]\n2\n");
    const std::string osHistory =
        Py(osDB, true,
           "print(con.execute(\"SELECT count(*) FROM spatialite_history WHERE "
           "table_name = 'ALL-TABLES' AND event = "
           "'UpdateLayerStatistics'\").fetchone()[0])");
    EXPECT_EQ(osHistory, "1\n");
}

// Spatial filters on an indexed SpatiaLite table read through the R-tree
// and give the rows of MBRIntersects; counts come from the R-tree; a
// table whose R-tree is gone falls back to MBRIntersects for good.
TEST_F(SQLiteStatisticsTest, RTreeFiltersCountsAndExtents)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::string osDB = m_oDir.Path("rtree.db");
    MakeSL4(osDB, 40, false);

    struct Rect
    {
        double dfMinX, dfMinY, dfMaxX, dfMaxY;
        const char *pszAttr;
    };
    const Rect asRects[] = {
        {0.5, 0, 1.5, 10, nullptr},
        {0.25, 1.3, 2.05, 2.85, nullptr},
        {-5, -5, 0, 0, nullptr},
        {0.5, 0, 3.5, 10, "v = 1"},
    };
    auto RunChecks = [&](ZEKLayer *poLayer)
    {
        for (const Rect &sRect : asRects)
        {
            SCOPED_TRACE(sRect.dfMinX);
            poLayer->SetSpatialFilterRect(sRect.dfMinX, sRect.dfMinY,
                                          sRect.dfMaxX, sRect.dfMaxY);
            ASSERT_EQ(poLayer->SetAttributeFilter(sRect.pszAttr), ZEKERR_NONE);
            std::string osWhere = QOXSPrintf(
                "MBRIntersects(geometry, BuildMBR(%.17g, %.17g, %.17g, "
                "%.17g))",
                sRect.dfMinX, sRect.dfMinY, sRect.dfMaxX, sRect.dfMaxY);
            if (sRect.pszAttr)
                osWhere += std::string(" AND ") + sRect.pszAttr;
            const std::vector<int> anExpected = OraclePKs(osDB, osWhere);
            EXPECT_EQ(ReadPKs(poLayer), anExpected);
            EXPECT_EQ(poLayer->GetFeatureCount(),
                      static_cast<VIntBig>(anExpected.size()));
        }
        poLayer->SetSpatialFilter(nullptr);
        ASSERT_EQ(poLayer->SetAttributeFilter(nullptr), ZEKERR_NONE);
        EXPECT_EQ(poLayer->GetFeatureCount(), 40);
    };

    {
        std::unique_ptr<ZEKSQLiteDataSource> poDS(
            OpenSQLiteDataSource(osDB, false, false));
        ASSERT_TRUE(poDS);
        auto poLayer =
            dynamic_cast<ZEKSQLiteTableLayer *>(poDS->GetLayerByName("t"));
        ASSERT_NE(poLayer, nullptr);
        EXPECT_TRUE(poLayer->TestCapability("FastSpatialFilter"));
        EXPECT_TRUE(poLayer->HasFastSpatialFilter(0));
        RunChecks(poLayer);

        // The R-tree stores single-precision bounds rounded outwards: its
        // extent contains the exact one. The exact extent scans.
        ZEKEnvelope sExtent;
        ASSERT_EQ(poLayer->GetExtent(&sExtent), ZEKERR_NONE);
        EXPECT_LE(sExtent.MinX, 0.1);
        EXPECT_NE(sExtent.MinX, 0.1);
        EXPECT_GE(sExtent.MaxY, 5.0);
        EXPECT_TRUE(poLayer->TestCapability("FastGetExtent"));
    }
    {
        QOXConfigOptionSetter oExact("ZEK_SQLITE_EXACT_EXTENT", "YES", false);
        std::unique_ptr<ZEKSQLiteDataSource> poDS(
            OpenSQLiteDataSource(osDB, false, false));
        ASSERT_TRUE(poDS);
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        ZEKEnvelope sExtent;
        // A filtered extent is not kept.
        ASSERT_EQ(poLayer->SetAttributeFilter("pk <= 10"), ZEKERR_NONE);
        ASSERT_EQ(poLayer->GetExtent(&sExtent), ZEKERR_NONE);
        EXPECT_EQ(sExtent.MaxX, 1.0);
        EXPECT_FALSE(poLayer->TestCapability("FastGetExtent"));
        ASSERT_EQ(poLayer->SetAttributeFilter(nullptr), ZEKERR_NONE);
        ASSERT_EQ(poLayer->GetExtent(&sExtent), ZEKERR_NONE);
        EXPECT_EQ(sExtent.MinX, 0.1);
        EXPECT_EQ(sExtent.MaxX, 4.0);
        EXPECT_EQ(sExtent.MaxY, 5.0);
        EXPECT_TRUE(poLayer->TestCapability("FastGetExtent"));
    }

    // The R-tree table dropped behind SpatiaLite's metadata.
    Py(osDB, true, "con.execute('DROP TABLE idx_t_geometry')");
    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ErrorCatcher oErrors;
        std::unique_ptr<ZEKSQLiteDataSource> poDS(
            OpenSQLiteDataSource(osDB, false, false));
        ASSERT_TRUE(poDS);
        auto poLayer =
            dynamic_cast<ZEKSQLiteTableLayer *>(poDS->GetLayerByName("t"));
        ASSERT_NE(poLayer, nullptr);
        EXPECT_FALSE(poLayer->HasFastSpatialFilter(0));
        EXPECT_TRUE(oErrors.HasDebug("Disabling spatial index"));
        EXPECT_FALSE(poLayer->TestCapability("FastSpatialFilter"));
        ZEKPolygon oRect;
        const char *pszWKT = "POLYGON((0 0,0 1,1 1,1 0,0 0))";
        oRect.importFromWkt(&pszWKT);
        EXPECT_EQ(poLayer->GetSpatialWhere(0, &oRect).rfind("MBRIntersects(",
                                                            0),
                  0U);
        RunChecks(poLayer);
        ZEKEnvelope sExtent;
        ASSERT_EQ(poLayer->GetExtent(&sExtent), ZEKERR_NONE);
        EXPECT_EQ(sExtent.MinX, 0.1);
    }
}

// R-trees built at creation or on first need both serve the filters of the
// layer that filled the table, and hold every row once closed.
TEST_F(SQLiteStatisticsTest, ImmediateAndDeferredIndexesServeFilters)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    for (const char *pszIndex : {"IMMEDIATE", "YES"})
    {
        SCOPED_TRACE(pszIndex);
        const std::string osDB =
            m_oDir.Path(std::string("index_") + pszIndex + ".db");
        {
            VOXADriver *poDriver =
                VOXADriver::FromHandle(VOXAGetDriverByName("SQLite"));
            ASSERT_NE(poDriver, nullptr);
            const char *const apszOptions[] = {"SPATIALITE=YES", nullptr};
            std::unique_ptr<ZEKSQLiteDataSource> poDS(
                static_cast<ZEKSQLiteDataSource *>(poDriver->Create(
                    osDB.c_str(), 0, 0, 0, VDT_Unknown, apszOptions)));
            ASSERT_TRUE(poDS);
            const std::string osLCO = std::string("SPATIAL_INDEX=") + pszIndex;
            const char *const apszLCO[] = {osLCO.c_str(), nullptr};
            // Straight to the driver: IMMEDIATE is not a boolean for the
            // generic option validation.
            auto poLayer = static_cast<ZEKSQLiteTableLayer *>(
                poDS->ICreateLayer("t", nullptr, wkbPoint, apszLCO));
            ASSERT_NE(poLayer, nullptr);
            ASSERT_EQ(poLayer->StartTransaction(), ZEKERR_NONE);
            for (int i = 0; i < 30; i++)
            {
                ZEKFeature oFeature(poLayer->GetLayerDefn());
                oFeature.SetGeometryDirectly(new ZEKPoint(i, i));
                ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
            }
            ASSERT_EQ(poLayer->CommitTransaction(), ZEKERR_NONE);
            EXPECT_TRUE(poLayer->HasFastSpatialFilter(0));
            poLayer->SetSpatialFilterRect(9.5, 0, 20.5, 15.5);
            EXPECT_EQ(poLayer->GetFeatureCount(), 6);
            EXPECT_EQ(ReadPKs(poLayer),
                      (std::vector<int>{11, 12, 13, 14, 15, 16}));
        }
        EXPECT_EQ(Py(osDB, true,
                     "print(con.execute('SELECT count(*) FROM "
                     "idx_t_geometry').fetchone()[0])"),
                  "30\n");
        EXPECT_EQ(Py(osDB, true,
                     "print(con.execute('SELECT count(*) FROM t WHERE "
                     "MBRIntersects(geometry, BuildMBR(9.5, 0, 20.5, "
                     "15.5))').fetchone()[0])"),
                  "6\n");
    }
}

// The largest FID, from sqlite_sequence or from the column itself, tells
// whether FIDs need 64 bits; only the default domain asks.
TEST_F(SQLiteStatisticsTest, FID64MetadataItem)
{
    const std::string osDB = m_oDir.Path("fid64.db");
    Py(osDB, false,
       "con.executescript('''\n"
       "CREATE TABLE seq_big (id INTEGER PRIMARY KEY AUTOINCREMENT, v);\n"
       "INSERT INTO seq_big VALUES (3000000000, 1);\n"
       "DELETE FROM seq_big;\n"
       "CREATE TABLE seq_small (id INTEGER PRIMARY KEY AUTOINCREMENT, v);\n"
       "INSERT INTO seq_small VALUES (2147483647, 1);\n"
       "CREATE TABLE plain_big (id INTEGER PRIMARY KEY, v);\n"
       "INSERT INTO plain_big VALUES (4000000000, 1);\n"
       "CREATE TABLE plain_small (id INTEGER PRIMARY KEY, v);\n"
       "INSERT INTO plain_small VALUES (12, 1);\n"
       "''')");
    const std::pair<const char *, bool> aoCases[] = {{"seq_big", true},
                                                     {"seq_small", false},
                                                     {"plain_big", true},
                                                     {"plain_small", false}};
    std::unique_ptr<ZEKSQLiteDataSource> poDS(
        OpenSQLiteDataSource(osDB, false, false));
    ASSERT_TRUE(poDS);
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.first);
        ZEKLayer *poLayer = poDS->GetLayerByName(oCase.first);
        ASSERT_NE(poLayer, nullptr);
        EXPECT_EQ(poLayer->GetMetadataItem("ZLMD_FID64", "other"), nullptr);
        const char *pszValue = poLayer->GetMetadataItem("ZLMD_FID64");
        if (oCase.second)
            EXPECT_STREQ(pszValue, "YES");
        else
            EXPECT_EQ(pszValue, nullptr);
        EXPECT_EQ(QSLFetchNameValue(poLayer->GetMetadata(), "ZLMD_FID64") !=
                      nullptr,
                  oCase.second);
    }
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);
}

// Capabilities of table layers by access mode and content.
TEST_F(SQLiteStatisticsTest, Capabilities)
{
    const std::string osDB = m_oDir.Path("caps.db");
    Py(osDB, false,
       "con.executescript('''\n"
       "CREATE TABLE t (id INTEGER PRIMARY KEY, v);\n"
       "INSERT INTO t VALUES (1, 2);\n"
       "CREATE VIEW w AS SELECT v FROM t;\n"
       "''')");
    const char *const apszCaps[] = {
        "FastFeatureCount", "FastSpatialFilter", "FastGetExtent",
        "RandomRead",       "SequentialWrite",   "RandomWrite",
        "DeleteFeature",    "CreateField",       "CreateGeomField",
        "CurveGeometries",  "MeasuredGeometries", "IgnoreFields",
        "Transactions",     "StringsAsUTF8"};
    struct Case
    {
        bool bUpdate;
        const char *pszLayer;
        const char *pszExpected;  // one digit per capability
    };
    const Case asCases[] = {
        {false, "t", "10010000011110"},
        {true, "t", "10011111111110"},
        {true, "w", "10001101111110"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszLayer) +
                     (sCase.bUpdate ? " update" : " read-only"));
        std::unique_ptr<ZEKSQLiteDataSource> poDS(
            OpenSQLiteDataSource(osDB, sCase.bUpdate, false));
        ASSERT_TRUE(poDS);
        ZEKLayer *poLayer = poDS->GetLayerByName(sCase.pszLayer);
        ASSERT_NE(poLayer, nullptr);
        std::string osGot;
        for (const char *pszCap : apszCaps)
            osGot += poLayer->TestCapability(pszCap) ? '1' : '0';
        EXPECT_EQ(osGot, sCase.pszExpected);
    }
}

}  // namespace
