// Databases made by the sqlite3 module and by SpatiaLite (current and
// pre-4.0 metadata layouts) open as vector datasets; the driver creates
// databases SpatiaLite accepts; the connection's options, safety check and
// soft transactions; damaged files never crash.
#include "sqlite_test_helpers.h"

#include "common/sqlite_oracle.h"
#include "voxa_priv.h"

#include <fstream>

using namespace sqlitetest;

namespace
{

class SQLiteDriverTest : public ::testing::Test
{
  protected:
    TempDir m_oDir{};
    static void SetUpTestSuite()
    {
        RegisterZEKSQLite();
    }

    static VOXADataset *Open(const std::string &osName, bool bUpdate = false,
                             const char *const *papszOpenOptions = nullptr)
    {
        const char *const apszDrivers[] = {"SQLite", nullptr};
        return VOXADataset::FromHandle(VOXAOpenEx(
            osName.c_str(),
            VOXA_OF_VECTOR | (bUpdate ? VOXA_OF_UPDATE : 0),
            apszDrivers, papszOpenOptions, nullptr));
    }

    static std::vector<std::string> LayerNames(VOXADataset *poDS)
    {
        std::vector<std::string> aos;
        for (int i = 0; i < poDS->GetLayerCount(); ++i)
            aos.push_back(poDS->GetLayer(i)->GetName());
        return aos;
    }
};

// A plain database with declared types and a WKT geometry column.
TEST_F(SQLiteDriverTest, PlainDatabaseFieldTypes)
{
    const std::string osDB = m_oDir.Path("plain.db");
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(
        osDB, false,
        "con.executescript('''\n"
        "CREATE TABLE t (id INTEGER PRIMARY KEY, b BOOLEAN, s16 INTEGER_INT16,"
        " i64 BIGINT, r REAL, f32 FLOAT_FLOAT32, v VARCHAR(10), d DATE,"
        " dt TIMESTAMP, tm TIME, bl BLOB, il JSONINTEGERLIST, "
        " wkt_geometry TEXT);\n"
        "INSERT INTO t VALUES (7, 1, 3, 9000000000, 1.5, 2.5, 'abc',"
        " '2020-01-31', '2020-01-31 12:30:15', '12:30:00', x'0102',"
        " '[1,2]', 'POINT (1 2)');\n"
        "INSERT INTO t (id, r, d) VALUES (8, NULL, 2459000.5);\n"
        "CREATE VIEW v AS SELECT id, v FROM t;\n"
        "''')",
        osOut))
        << osOut;

    // Through a local path and through "/vuqmem/".
    const std::string osMem = "/vuqmem/sqlite_ds_plain/plain.db";
    CopyToMem(osDB, osMem);
    for (const std::string &osName : {osDB, osMem})
    {
        std::unique_ptr<VOXADataset> poDS(Open(osName));
        ASSERT_TRUE(poDS) << osName;
        EXPECT_EQ(LayerNames(poDS.get()),
                  (std::vector<std::string>{"t", "v"}));
        ZEKLayer *poLayer = poDS->GetLayerByName("T");
        ASSERT_NE(poLayer, nullptr);
        EXPECT_STREQ(poLayer->GetFIDColumn(), "id");
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        struct FieldCase
        {
            const char *pszName;
            ZEKFieldType eType;
            ZEKFieldSubType eSubType;
        };
        const FieldCase asFields[] = {
            {"b", ZFTInteger, ZFSTBoolean},
            {"s16", ZFTInteger, ZFSTInt16},
            {"i64", ZFTInteger64, ZFSTNone},
            {"r", ZFTReal, ZFSTNone},
            {"f32", ZFTReal, ZFSTFloat32},
            {"v", ZFTString, ZFSTNone},
            {"d", ZFTDate, ZFSTNone},
            {"dt", ZFTDateTime, ZFSTNone},
            {"tm", ZFTTime, ZFSTNone},
            {"bl", ZFTBinary, ZFSTNone},
            {"il", ZFTIntegerList, ZFSTNone},
            {"wkt_geometry", ZFTString, ZFSTNone},
        };
        std::string osNames;
        for (int i = 0; i < poDefn->GetFieldCount(); ++i)
            osNames += std::string(poDefn->GetFieldDefn(i)->GetNameRef()) + " ";
        ASSERT_EQ(poDefn->GetFieldCount(), 12) << osNames;
        for (const auto &sField : asFields)
        {
            const int i = poDefn->GetFieldIndex(sField.pszName);
            ASSERT_GE(i, 0) << sField.pszName;
            EXPECT_EQ(poDefn->GetFieldDefn(i)->GetType(), sField.eType)
                << sField.pszName;
            EXPECT_EQ(poDefn->GetFieldDefn(i)->GetSubType(), sField.eSubType)
                << sField.pszName;
        }
        // Without metadata a table has no geometry column, whatever its name.
        EXPECT_EQ(poDefn->GetGeomFieldCount(), 0);

        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        ASSERT_TRUE(poFeature);
        EXPECT_EQ(poFeature->GetFID(), 7);
        EXPECT_EQ(poFeature->GetFieldAsInteger64("i64"), 9000000000LL);
        EXPECT_STREQ(poFeature->GetFieldAsString("v"), "abc");
        EXPECT_STREQ(poFeature->GetFieldAsString("dt"), "2020/01/31 12:30:15");
        poFeature.reset(poLayer->GetNextFeature());
        ASSERT_TRUE(poFeature);
        EXPECT_TRUE(poFeature->IsFieldNull(poDefn->GetFieldIndex("r")));
        // A REAL in a DATE column is a Julian day number.
        EXPECT_STREQ(poFeature->GetFieldAsString("d"), "2020/05/31");
        poFeature.reset(poLayer->GetNextFeature());
        EXPECT_FALSE(poFeature);
        poFeature.reset(poLayer->GetNextFeature());
        EXPECT_FALSE(poFeature);
        poLayer->ResetReading();
        poFeature.reset(poLayer->GetNextFeature());
        EXPECT_TRUE(poFeature);

        // Attribute filters are evaluated on the features read.
        ASSERT_EQ(poLayer->SetAttributeFilter("id = 8"), ZEKERR_NONE);
        poLayer->ResetReading();
        poFeature.reset(poLayer->GetNextFeature());
        ASSERT_TRUE(poFeature);
        EXPECT_EQ(poFeature->GetFID(), 8);
    }
    VUQRmdirRecursive("/vuqmem/sqlite_ds_plain");

    // Read-only: the SQLite handle is exposed, transactions are offered.
    std::unique_ptr<VOXADataset> poDS(Open("SQLITE:" + osDB));
    ASSERT_TRUE(poDS);
    EXPECT_NE(poDS->GetInternalHandle("sqlite_handle"), nullptr);
    EXPECT_TRUE(poDS->TestCapability("transactions"));
}

// The library's own metadata layout, written by hand: WKT and WKB columns,
// and a WKB column whose values are SpatiaLite blobs.
TEST_F(SQLiteDriverTest, LibraryMetadataLayout)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::string osDB = m_oDir.Path("zekmeta.db");
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(
        osDB, true,
        "con.executescript(\"\"\"\n"
        SQLITE_OGC_METADATA_TABLES
        "CREATE TABLE pts (ogc_fid INTEGER PRIMARY KEY, name VARCHAR,"
        " wkt_geometry VARCHAR);\n"
        "CREATE TABLE lines (ogc_fid INTEGER PRIMARY KEY, GEOMETRY BLOB);\n"
        "CREATE TABLE blobs (ogc_fid INTEGER PRIMARY KEY, GEOMETRY BLOB);\n"
        "CREATE TABLE nonspatial (x);\n"
        "INSERT INTO geometry_columns VALUES ('pts', 'wkt_geometry', 1, 2,"
        " NULL, 'WKT');\n"
        "INSERT INTO geometry_columns VALUES ('lines', 'GEOMETRY', 2, 3,"
        " NULL, 'WKB');\n"
        "INSERT INTO geometry_columns VALUES ('blobs', 'GEOMETRY', 3, 2,"
        " NULL, 'WKB');\n"
        "INSERT INTO pts VALUES (1, 'a', 'POINT (1 2)');\n"
        "INSERT INTO lines VALUES (1, AsBinary(GeomFromText("
        "'LINESTRINGZ(1 2 3, 4 5 6)')));\n"
        "INSERT INTO blobs VALUES (1, GeomFromText("
        "'POLYGON((0 0,1 0,1 1,0 0))'));\n"
        "\"\"\")",
        osOut))
        << osOut;
    std::unique_ptr<VOXADataset> poDS(Open(osDB));
    ASSERT_TRUE(poDS);
    EXPECT_EQ(LayerNames(poDS.get()),
              (std::vector<std::string>{"pts", "lines", "blobs"}));
    struct Case
    {
        const char *pszLayer;
        ZEKwkbGeometryType eType;
        int nFormat;
        const char *pszWKT;
        int nFormatAfterRead;
    };
    const Case asCases[] = {
        {"pts", wkbPoint, OSGF_WKT, "POINT (1 2)", OSGF_WKT},
        {"lines", wkbLineString25D, OSGF_WKB, "LINESTRING Z (1 2 3,4 5 6)",
         OSGF_WKB},
        // A WKB column holding SpatiaLite blobs is read as such from then on.
        {"blobs", wkbPolygon, OSGF_WKB, "POLYGON ((0 0,1 0,1 1,0 0))",
         OSGF_SpatiaLite},
    };
    for (const auto &sCase : asCases)
    {
        ZEKLayer *poLayer = poDS->GetLayerByName(sCase.pszLayer);
        ASSERT_NE(poLayer, nullptr) << sCase.pszLayer;
        auto *poDefn =
            static_cast<ZEKSQLiteFeatureDefn *>(poLayer->GetLayerDefn());
        ASSERT_EQ(poDefn->GetGeomFieldCount(), 1) << sCase.pszLayer;
        EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), sCase.eType);
        EXPECT_EQ(poDefn->myGetGeomFieldDefn(0)->m_eGeomFormat,
                  sCase.nFormat);
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        ASSERT_TRUE(poFeature);
        ZEKGeometry *poExpected = nullptr;
        ASSERT_EQ(ZEKGeometryFactory::createFromWkt(sCase.pszWKT, nullptr,
                                                    &poExpected),
                  ZEKERR_NONE);
        std::unique_ptr<ZEKGeometry> poHolder(poExpected);
        ASSERT_NE(poFeature->GetGeomFieldRef(0), nullptr) << sCase.pszLayer;
        EXPECT_TRUE(poFeature->GetGeomFieldRef(0)->Equals(poExpected))
            << sCase.pszLayer;
        EXPECT_EQ(poDefn->myGetGeomFieldDefn(0)->m_eGeomFormat,
                  sCase.nFormatAfterRead);
    }

    // With LIST_ALL_TABLES the other tables follow in name order, each once.
    const char *const apszOptions[] = {"LIST_ALL_TABLES=YES", nullptr};
    poDS.reset(Open(osDB, false, apszOptions));
    ASSERT_TRUE(poDS);
    EXPECT_EQ(LayerNames(poDS.get()),
              (std::vector<std::string>{"pts", "lines", "blobs",
                                        "geometry_columns", "nonspatial",
                                        "spatial_ref_sys"}));
}

// SpatiaLite's current layout, made by SpatiaLite itself: geometries read
// here equal SpatiaLite's AsText of the same rows.
TEST_F(SQLiteDriverTest, SpatiaLiteCurrentLayout)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::string osDB = m_oDir.Path("sl.sqlite");
    const char *const apszWKT[] = {
        "POLYGON((0 0,10 0,10 10,0 0))",
        "POLYGON((1 1,2 1,2 2,1 1),(1.2 1.2,1.5 1.2,1.5 1.5,1.2 1.2))"};
    std::string osBody =
        "con.execute('SELECT InitSpatialMetadata(1)')\n"
        "con.execute('CREATE TABLE parcels (id INTEGER PRIMARY KEY, name "
        "TEXT)')\n"
        "con.execute(\"SELECT AddGeometryColumn('parcels', 'geom', 4326, "
        "'POLYGON', 'XY')\")\n"
        "con.execute(\"SELECT CreateSpatialIndex('parcels', 'geom')\")\n";
    for (const char *pszWKT : apszWKT)
        osBody += std::string("con.execute(\"INSERT INTO parcels (name, geom) "
                              "VALUES ('p', GeomFromText('") +
                  pszWKT + "', 4326))\")\n";
    osBody += "con.commit()\n"
              "for r in con.execute('SELECT AsText(geom) FROM parcels ORDER "
              "BY id'): print(r[0])\n";
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(osDB, true, osBody, osOut)) << osOut;

    std::unique_ptr<VOXADataset> poDS(Open(osDB));
    ASSERT_TRUE(poDS);
    ZEKLayer *poLayer = poDS->GetLayerByName("parcels");
    ASSERT_NE(poLayer, nullptr);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), wkbPolygon);
    const ZEKSpatialReference *poSRS =
        poDefn->GetGeomFieldDefn(0)->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "4326");
    EXPECT_TRUE(
        static_cast<ZEKSQLiteTableLayer *>(poLayer)->HasUsableSpatialIndex(0));

    std::istringstream oLines(osOut);
    for (size_t i = 0; i < 2; ++i)
    {
        std::string osSpatiaLiteText;
        ASSERT_TRUE(std::getline(oLines, osSpatiaLiteText));
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        ASSERT_TRUE(poFeature);
        ZEKGeometry *poExpected = nullptr;
        ASSERT_EQ(ZEKGeometryFactory::createFromWkt(osSpatiaLiteText.c_str(),
                                                    nullptr, &poExpected),
                  ZEKERR_NONE);
        std::unique_ptr<ZEKGeometry> poHolder(poExpected);
        ASSERT_NE(poFeature->GetGeomFieldRef(0), nullptr);
        EXPECT_TRUE(poFeature->GetGeomFieldRef(0)->Equals(poExpected))
            << osSpatiaLiteText;
    }

    // The spatial condition uses the R-tree of the column.
    auto *poTable = static_cast<ZEKSQLiteTableLayer *>(poLayer);
    ZEKPoint oPoint(1.5, 1.5);
    EXPECT_EQ(poTable->GetSpatialWhere(0, &oPoint),
              "ROWID IN ( SELECT pkid FROM 'idx_parcels_geom' WHERE xmax >= "
              "1.499999999990 AND xmin <= 1.500000000010 AND ymax >= "
              "1.499999999990 AND ymin <= 1.500000000010)");
}

// The pre-4.0 layout, built from SpatiaLite's published schema of that time.
TEST_F(SQLiteDriverTest, SpatiaLiteLegacyLayout)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::string osDB = m_oDir.Path("legacy.sqlite");
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(
        osDB, true,
        "con.executescript('''\n"
        SQLITE_LEGACY_SPATIALITE_TABLES
        "INSERT INTO spatial_ref_sys VALUES (2154, 'epsg', 2154, 'RGF93',"
        " '+proj=lcc +lat_0=46.5 +lon_0=3 +lat_1=49 +lat_2=44 +x_0=700000"
        " +y_0=6600000 +ellps=GRS80 +units=m +no_defs');\n"
        "CREATE TABLE roads (PK_UID INTEGER PRIMARY KEY, name TEXT,"
        " geom BLOB);\n"
        "INSERT INTO geometry_columns VALUES ('roads', 'geom', 'LINESTRING',"
        " 3, 2154, 0);\n"
        "''')\n"
        "con.execute(\"INSERT INTO roads (name, geom) VALUES ('r1', "
        "GeomFromText('LINESTRING Z(1 2 3, 4 5 6)', 2154))\")",
        osOut))
        << osOut;
    std::unique_ptr<VOXADataset> poDS(Open(osDB));
    ASSERT_TRUE(poDS);
    ZEKLayer *poLayer = poDS->GetLayerByName("roads");
    ASSERT_NE(poLayer, nullptr);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), wkbLineString25D);
    const ZEKSpatialReference *poSRS =
        poDefn->GetGeomFieldDefn(0)->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "2154");
    std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
    ASSERT_TRUE(poFeature);
    ASSERT_NE(poFeature->GetGeomFieldRef(0), nullptr);
    ZEKGeometry *poExpected = nullptr;
    ASSERT_EQ(ZEKGeometryFactory::createFromWkt("LINESTRING Z (1 2 3,4 5 6)",
                                                nullptr, &poExpected),
              ZEKERR_NONE);
    std::unique_ptr<ZEKGeometry> poHolder(poExpected);
    EXPECT_TRUE(poFeature->GetGeomFieldRef(0)->Equals(poExpected));
}

// Databases the driver creates pass SQLite's and SpatiaLite's checks.
TEST_F(SQLiteDriverTest, CreatedDatabasesPassChecks)
{
    VOXADriver *poDriver = VOXADriver::FromHandle(VOXAGetDriverByName("SQLite"));
    ASSERT_NE(poDriver, nullptr);
    struct Case
    {
        const char *pszFile;
        const char *pszOption;
        const char *pszCheck;  // SQL whose answer is printed
        const char *pszExpected;
    };
    const Case asCases[] = {
        {"zek.db", "SPATIALITE=NO",
         "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
         "('geometry_columns','spatial_ref_sys')",
         "2"},
        {"sl.sqlite", "SPATIALITE=YES", "SELECT CheckSpatialMetadata()", "3"},
        {"nometa.db", "METADATA=NO", "SELECT COUNT(*) FROM sqlite_master",
         "0"},
    };
    for (const auto &sCase : asCases)
    {
        if (strstr(sCase.pszOption, "SPATIALITE=YES") && !HaveSpatiaLiteOracle())
            continue;
        const std::string osDB = m_oDir.Path(sCase.pszFile);
        const char *const apszOptions[] = {sCase.pszOption, nullptr};
        std::unique_ptr<VOXADataset> poDS(
            poDriver->Create(osDB.c_str(), 0, 0, 0, VDT_Unknown, apszOptions));
        ASSERT_TRUE(poDS) << sCase.pszFile;
        EXPECT_EQ(poDS->GetLayerCount(), 0);
        poDS.reset();

        std::string osOut;
        ASSERT_TRUE(RunSQLitePython(
            osDB, true,
            std::string("print(con.execute('PRAGMA integrity_check')"
                        ".fetchone()[0])\n"
                        "print(con.execute(\"") +
                sCase.pszCheck + "\").fetchone()[0])\n" +
                "print(con.execute('PRAGMA page_size').fetchone()[0])",
            osOut))
            << osOut;
        EXPECT_EQ(osOut, std::string("ok\n") + sCase.pszExpected + "\n4096\n")
            << sCase.pszFile;
    }
}

// A shapefile opened as a SpatiaLite VirtualShape table: one read-only
// layer named after the file, geometries in SpatiaLite form.
TEST_F(SQLiteDriverTest, VirtualShape)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    RegisterZEKShape();
    const std::string osBase = m_oDir.Path("roads");
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import shapefile\n"
        "w = shapefile.Writer(r'''" +
            osBase +
            "''', shapeType=shapefile.POLYLINE)\n"
            "w.field('NAME', 'C', 10)\n"
            "w.line([[[1, 2], [3, 4]]])\n"
            "w.record('r1')\n"
            "w.close()\n",
        osOut))
        << osOut;
    std::unique_ptr<VOXADataset> poDS(Open("VirtualShape:" + osBase + ".shp"));
    ASSERT_TRUE(poDS);
    EXPECT_EQ(poDS->GetAccess(), VA_ReadOnly);
    ASSERT_EQ(LayerNames(poDS.get()), std::vector<std::string>{"roads"});
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_EQ(poLayer->GetLayerDefn()->GetGeomFieldCount(), 1);
    EXPECT_EQ(poLayer->GetLayerDefn()->GetGeomFieldDefn(0)->GetType(),
              wkbLineString);
    std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
    ASSERT_TRUE(poFeature);
    EXPECT_STREQ(poFeature->GetFieldAsString("NAME"), "r1");
    ASSERT_NE(poFeature->GetGeomFieldRef(0), nullptr);
    EXPECT_EQ(poFeature->GetGeomFieldRef(0)->exportToWkt(),
              "LINESTRING (1 2,3 4)");
}

// Creation through a temporary file copied onto the final name at close,
// and a fresh listing of the layers on the open connection.
TEST_F(SQLiteDriverTest, CreateThroughTemporaryFileAndReopenLayers)
{
    VOXADriver *poDriver = VOXADriver::FromHandle(VOXAGetDriverByName("SQLite"));
    ASSERT_NE(poDriver, nullptr);
    const std::string osDB = m_oDir.Path("final.db");
    {
        QOXConfigOptionSetter oTemp("QOX_VUQL_USE_TEMP_FILE_FOR_RANDOM_WRITE",
                                    "FORCED", false);
        std::unique_ptr<VOXADataset> poVDS(
            poDriver->Create(osDB.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
        ASSERT_TRUE(poVDS);
        auto *poDS = static_cast<ZEKSQLiteDataSource *>(poVDS.get());
        EXPECT_STRNE(poDS->GetFilename(), osDB.c_str());
        ASSERT_EQ(SQLRunCommand(poDS->GetDB(),
                                "CREATE TABLE extra(a); INSERT INTO "
                                "geometry_columns (f_table_name, "
                                "f_geometry_column, geometry_type, "
                                "coord_dimension, geometry_format) VALUES "
                                "('extra', 'a', 1, 2, 'WKT')"),
                  ZEKERR_NONE);
        EXPECT_EQ(poDS->GetLayerCount(), 0);
        poDS->ReopenLayers();
        EXPECT_EQ(LayerNames(poDS), std::vector<std::string>{"extra"});
    }
    std::unique_ptr<VOXADataset> poDS(Open(osDB));
    ASSERT_TRUE(poDS);
    EXPECT_EQ(LayerNames(poDS.get()), std::vector<std::string>{"extra"});
}

TEST_F(SQLiteDriverTest, IdentifyAndOpenRoads)
{
    const std::string osDB = m_oDir.Path("x.db");
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(osDB, false,
                                "con.execute('CREATE TABLE a(x)')\n"
                                "con.execute('PRAGMA application_id = "
                                "0x47504B47')",
                                osOut))
        << osOut;
    // "SQLITE:" prefix opens the file; a raster-only open fails.
    std::unique_ptr<VOXADataset> poDS(Open("SQLITE:" + osDB));
    ASSERT_TRUE(poDS);
    EXPECT_EQ(LayerNames(poDS.get()), std::vector<std::string>{"a"});
    const char *const apszDrivers[] = {"SQLite", nullptr};
    EXPECT_EQ(VOXAOpenEx(osDB.c_str(), VOXA_OF_RASTER, apszDrivers, nullptr,
                         nullptr),
              nullptr);

    // Not a database at all.
    const std::string osText = m_oDir.Path("t.db");
    std::ofstream(osText) << std::string(200, 'x');
    ErrorCatcher oErrors;
    EXPECT_EQ(Open(osText), nullptr);
}

TEST_F(SQLiteDriverTest, TriggerAndViewSafetyCheck)
{
    const std::string osDB = m_oDir.Path("unsafe.db");
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(
        osDB, false,
        "con.execute('CREATE TABLE t(a)')\n"
        "con.execute(\"CREATE VIEW v AS SELECT zek_GetConfigOption('X') "
        "FROM t\")",
        osOut))
        << osOut;
    {
        ErrorCatcher oErrors;
        EXPECT_EQ(Open(osDB), nullptr);
        EXPECT_TRUE(oErrors.Has("could be used to steal data"));
    }
    QOXConfigOptionSetter oSetter(
        "ALLOW_ZEK_SQL_FUNCTIONS_FROM_TRIGGER_AND_VIEW", "YES", false);
    std::unique_ptr<VOXADataset> poDS(Open(osDB));
    EXPECT_TRUE(poDS);
}

TEST_F(SQLiteDriverTest, SoftTransactionsNest)
{
    const std::string osDB = m_oDir.Path("tx.db");
    std::string osOut;
    ASSERT_TRUE(
        RunSQLitePython(osDB, false, "con.execute('CREATE TABLE t(a)')", osOut))
        << osOut;
    std::unique_ptr<VOXADataset> poVDS(Open(osDB, true));
    ASSERT_TRUE(poVDS);
    auto *poDS = static_cast<ZEKSQLiteDataSource *>(poVDS.get());
    sqlite3 *hDB = poDS->GetDB();
    ErrorCatcher oErrors;

    EXPECT_EQ(poDS->SoftCommitTransaction(), ZEKERR_FAILURE);  // level 0
    EXPECT_EQ(poDS->StartTransaction(), ZEKERR_NONE);
    EXPECT_EQ(poDS->StartTransaction(), ZEKERR_FAILURE);
    EXPECT_TRUE(oErrors.Has("Transaction already established"));
    EXPECT_EQ(poDS->SoftStartTransaction(), ZEKERR_NONE);
    EXPECT_EQ(poDS->GetSoftTransactionLevel(), 2);
    SQLRunCommand(hDB, "INSERT INTO t VALUES (1)");
    EXPECT_EQ(poDS->SoftCommitTransaction(), ZEKERR_NONE);  // no COMMIT yet
    EXPECT_EQ(sqlite3_get_autocommit(hDB), 0);
    EXPECT_EQ(poDS->CommitTransaction(), ZEKERR_NONE);
    EXPECT_NE(sqlite3_get_autocommit(hDB), 0);
    EXPECT_EQ(poDS->CommitTransaction(), ZEKERR_FAILURE);
    EXPECT_TRUE(oErrors.Has("Transaction not established"));

    EXPECT_EQ(poDS->StartTransaction(), ZEKERR_NONE);
    SQLRunCommand(hDB, "INSERT INTO t VALUES (2)");
    EXPECT_EQ(poDS->RollbackTransaction(), ZEKERR_NONE);
    poVDS.reset();

    // The sqlite3 shell sees the committed row only.
    if (sqliteoracle::Available())
    {
        const std::string osCmd = "sqlite3 '" + osDB +
                                  "' 'SELECT group_concat(a) FROM t' 2>&1";
        FILE *fp = popen(osCmd.c_str(), "r");
        ASSERT_NE(fp, nullptr);
        char szBuf[64] = {};
        ASSERT_NE(fgets(szBuf, sizeof(szBuf), fp), nullptr);
        pclose(fp);
        EXPECT_STREQ(szBuf, "1\n");
    }
}

TEST_F(SQLiteDriverTest, ConnectionOptions)
{
    const std::string osDB = m_oDir.Path("opts.db");
    std::string osOut;
    ASSERT_TRUE(
        RunSQLitePython(osDB, false, "con.execute('CREATE TABLE t(a)')", osOut))
        << osOut;
    {
        QOXConfigOptionSetter oPragma("ZEK_SQLITE_PRAGMA",
                                      "journal_mode=WAL,cache_size=1000",
                                      false);
        std::unique_ptr<VOXADataset> poVDS(Open(osDB, true));
        ASSERT_TRUE(poVDS);
        sqlite3 *hDB = static_cast<ZEKSQLiteDataSource *>(poVDS.get())->GetDB();
        EXPECT_EQ(SQLGetInteger(hDB, "PRAGMA cache_size", nullptr), 1000);
        auto oResult = SQLQuery(hDB, "PRAGMA journal_mode");
        ASSERT_TRUE(oResult);
        EXPECT_STREQ(oResult->GetValue(0, 0), "wal");
    }
    {
        // A WAL database cannot be read without locks: retried normally.
        const char *const apszOptions[] = {"NOLOCK=YES", nullptr};
        ErrorCatcher oErrors;
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        std::unique_ptr<VOXADataset> poVDS(Open(osDB, false, apszOptions));
        ASSERT_TRUE(poVDS);
        auto *poDS = static_cast<ZEKSQLiteDataSource *>(poVDS.get());
        EXPECT_FALSE(poDS->IsNoLock());
        EXPECT_TRUE(oErrors.HasDebug("in nolock mode because it is presumably"));
    }
    ASSERT_TRUE(RunSQLitePython(osDB, false,
                                "con.execute('PRAGMA journal_mode=DELETE')",
                                osOut));
    {
        const char *const apszOptions[] = {"NOLOCK=YES", nullptr};
        std::unique_ptr<VOXADataset> poVDS(Open(osDB, false, apszOptions));
        ASSERT_TRUE(poVDS);
        auto *poDS = static_cast<ZEKSQLiteDataSource *>(poVDS.get());
        EXPECT_TRUE(poDS->IsNoLock());
        EXPECT_EQ(poDS->GetFilenameForSQLiteOpen(),
                  "file:" + osDB + "?nolock=1");
    }
    {
        // "file:" names open as URIs.
        std::unique_ptr<VOXADataset> poVDS(
            Open("SQLITE:file:" + osDB + "?mode=ro"));
        ASSERT_TRUE(poVDS);
        EXPECT_NE(poVDS->GetLayerByName("t"), nullptr);
    }
    {
        ErrorCatcher oErrors;
        QOXConfigOptionSetter oSync("ZEK_SQLITE_SYNCHRONOUS", "BOGUS", false);
        QOXConfigOptionSetter oCache("ZEK_SQLITE_CACHE", "0", false);
        std::unique_ptr<VOXADataset> poVDS(Open(osDB));
        ASSERT_TRUE(poVDS);
        EXPECT_TRUE(
            oErrors.Has("Unrecognized value for ZEK_SQLITE_SYNCHRONOUS"));
    }
}

// Databases created in memory, the page size asked through the pragma
// list, and the URI made for a no-lock open of a drive-letter path.
TEST_F(SQLiteDriverTest, CreateInMemoryAndNoLockURI)
{
    VOXADriver *poDriver = VOXADriver::FromHandle(VOXAGetDriverByName("SQLite"));
    ASSERT_NE(poDriver, nullptr);
    const char *pszMem = "/vuqmem/sqlite_create_mem/new.db";
    {
        QOXConfigOptionSetter oPragma("ZEK_SQLITE_PRAGMA", "page_size=8192",
                                      false);
        std::unique_ptr<VOXADataset> poVDS(
            poDriver->Create(pszMem, 0, 0, 0, VDT_Unknown, nullptr));
        ASSERT_TRUE(poVDS);
        auto *poDS = static_cast<ZEKSQLiteDataSource *>(poVDS.get());
        EXPECT_NE(poDS->GetMainFileHandle(), nullptr);
        ASSERT_EQ(SQLRunCommand(poDS->GetDB(), "CREATE TABLE t(a)"),
                  ZEKERR_NONE);
    }
    {
        const char *const apszOptions[] = {"LIST_ALL_TABLES=YES", nullptr};
        std::unique_ptr<VOXADataset> poVDS(Open(pszMem, false, apszOptions));
        ASSERT_TRUE(poVDS);
        auto *poDS = static_cast<ZEKSQLiteDataSource *>(poVDS.get());
        EXPECT_EQ(SQLGetInteger(poDS->GetDB(), "PRAGMA page_size", nullptr),
                  8192);
        EXPECT_EQ(LayerNames(poDS),
                  (std::vector<std::string>{"geometry_columns",
                                            "spatial_ref_sys", "t"}));
    }
    VUQRmdirRecursive("/vuqmem/sqlite_create_mem");

    // A read-only no-lock open turns a drive-letter path into a URI; the
    // file does not exist here, so only the name is checked.
    ZEKSQLiteDataSource oDS;
    VOXAOpenInfo oOpenInfo("C:\\data\\a#1.sqlite", VOXA_OF_VECTOR);
    char **papszOptions = QSLSetNameValue(nullptr, "NOLOCK", "YES");
    oOpenInfo.papszOpenOptions = papszOptions;
    {
        ErrorCatcher oErrors;
        EXPECT_FALSE(oDS.Open(&oOpenInfo));
    }
    QSLDestroy(papszOptions);
    EXPECT_EQ(oDS.GetFilenameForSQLiteOpen(),
              "file:/C:/data/a%231.sqlite?nolock=1");
}

// A database inside a ZIP archive opens read-only through the VFS, which
// hands out the handle of the database file.
TEST_F(SQLiteDriverTest, DatabaseInsideZip)
{
    if (system("zip -v > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip missing";
    const std::string osDB = m_oDir.Path("inzip.db");
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(osDB, false,
                                "con.execute('CREATE TABLE t(a)')\n"
                                "con.execute('INSERT INTO t VALUES (5)')",
                                osOut));
    const std::string osZip = m_oDir.Path("a.zip");
    const std::string osCmd =
        "cd '" + m_oDir.Path("") + "' && zip -q a.zip inzip.db";
    ASSERT_EQ(system(osCmd.c_str()), 0);
    const std::string osName = "/vuqzip/" + osZip + "/inzip.db";
    std::unique_ptr<VOXADataset> poVDS(Open(osName));
    ASSERT_TRUE(poVDS);
    auto *poDS = static_cast<ZEKSQLiteDataSource *>(poVDS.get());
    EXPECT_NE(poDS->GetMainFileHandle(), nullptr);
    ZEKLayer *poLayer = poDS->GetLayerByName("t");
    ASSERT_NE(poLayer, nullptr);
    std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
    ASSERT_TRUE(poFeature);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 5);
}

// Truncated files and byte flips give errors, never a crash.
TEST_F(SQLiteDriverTest, DamagedFilesDoNotCrash)
{
    const std::string osDB = m_oDir.Path("dmg.db");
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(
        osDB, false,
        "con.execute('CREATE TABLE t(a INTEGER, b TEXT, wkt_geometry TEXT)')\n"
        "for i in range(200): con.execute('INSERT INTO t VALUES (?, ?, ?)', "
        "(i, 'x' * (i % 50), 'POINT (%d 1)' % i))",
        osOut));
    VUQLFILE *fp = VUQFOpenL(osDB.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::vector<unsigned char> abyDB(1 << 20);
    abyDB.resize(VUQFReadL(abyDB.data(), 1, abyDB.size(), fp));
    VUQFCloseL(fp);
    ASSERT_GT(abyDB.size(), 4096u);

    auto TryOpen = [&](const std::vector<unsigned char> &aby)
    {
        const char *pszMem = "/vuqmem/sqlite_dmg.db";
        VUQLFILE *fpMem = VUQFOpenL(pszMem, "wb");
        VUQFWriteL(aby.data(), 1, aby.size(), fpMem);
        VUQFCloseL(fpMem);
        {
            ErrorCatcher oErrors;
            std::unique_ptr<VOXADataset> poDS(Open(pszMem));
            for (int i = 0; poDS && i < poDS->GetLayerCount(); ++i)
            {
                ZEKLayer *poLayer = poDS->GetLayer(i);
                poLayer->GetLayerDefn();
                for (int j = 0; j < 300; ++j)
                {
                    std::unique_ptr<ZEKFeature> poFeature(
                        poLayer->GetNextFeature());
                    if (!poFeature)
                        break;
                }
            }
        }
        VUQUnlink(pszMem);
    };
    for (size_t nSize : {size_t(50), size_t(100), size_t(1024), size_t(4096),
                         abyDB.size() - 100})
        TryOpen(std::vector<unsigned char>(abyDB.begin(),
                                           abyDB.begin() +
                                               static_cast<long>(nSize)));
    unsigned nSeed = 12345;
    for (int i = 0; i < 40; ++i)
    {
        auto aby = abyDB;
        for (int k = 0; k < 8; ++k)
        {
            nSeed = nSeed * 1103515245u + 12345u;
            aby[(nSeed >> 8) % aby.size()] ^= static_cast<unsigned char>(nSeed);
        }
        TryOpen(aby);
    }
}

}  // namespace
