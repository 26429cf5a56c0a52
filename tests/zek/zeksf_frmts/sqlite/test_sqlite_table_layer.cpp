// Table layers: definitions from declared types, typed geometry columns,
// compressed text, dates of MIN()/MAX() columns, the table(column) form,
// STRICT tables, defaults and constraints; adding fields and geometry
// fields, and deferred creation checked by SQLite and SpatiaLite.
#include "sqlite_test_helpers.h"

#include "voxa_priv.h"

using namespace sqlitetest;

namespace
{

class SQLiteTableLayerTest : public ::testing::Test
{
  protected:
    TempDir m_oDir{};
    static void SetUpTestSuite()
    {
        RegisterZEKSQLite();
    }

    static ZEKSQLiteDataSource *Open(const std::string &osName,
                                     bool bUpdate = false,
                                     bool bListAllTables = false)
    {
        return OpenSQLiteDataSource(osName, bUpdate, bListAllTables);
    }

    void MakeDB(const std::string &osDB, const std::string &osScript,
                bool bSpatiaLite = false)
    {
        std::string osOut;
        ASSERT_TRUE(RunSQLitePython(osDB, bSpatiaLite,
                                    "con.executescript(\"\"\"\n" + osScript +
                                        "\n\"\"\")",
                                    osOut))
            << osOut;
    }
};

TEST_F(SQLiteTableLayerTest, ColumnDetection)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::string osDB = m_oDir.Path("cols.db");
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(
        osDB, true,
        "import zlib\n"
        "con.executescript(\"\"\"\n"
        "CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB_POINT_XYZ_4326,"
        " raw BLOB_POINT, z VARCHAR_deflate, d TEXT, n);\n"
        "CREATE TABLE spatial_ref_sys (srid INTEGER UNIQUE, auth_name TEXT,"
        " auth_srid TEXT, srtext TEXT);\n"
        "CREATE VIEW big AS SELECT 3000000000 AS n, 7 AS m;\n"
        "\"\"\")\n"
        "con.execute(\"INSERT INTO spatial_ref_sys VALUES (4326, 'EPSG', "
        "'4326', 'GEOGCS[\\\"WGS 84\\\",DATUM[\\\"WGS_1984\\\",SPHEROID["
        "\\\"WGS 84\\\",6378137,298.257223563]],PRIMEM[\\\"Greenwich\\\",0],"
        "UNIT[\\\"degree\\\",0.0174532925199433]]')\")\n"
        "con.execute(\"INSERT INTO t VALUES (1, GeomFromText('POINTZ(1 2 3)', "
        "4326), x'00', ?, '2020-01-31', NULL)\", "
        "(zlib.compress(b'hello'),))\n"
        "con.execute(\"INSERT INTO t VALUES (2, NULL, NULL, 'not "
        "deflated', '2020-01-31 12:30', NULL)\")\n"
        "con.execute(\"INSERT INTO t VALUES (3, NULL, NULL, NULL, '12:30', "
        "NULL)\")\n",
        osOut))
        << osOut;

    std::unique_ptr<ZEKSQLiteDataSource> poDS(Open(osDB));
    ASSERT_TRUE(poDS);
    ZEKLayer *poLayer = poDS->GetLayerByName("t");
    ASSERT_NE(poLayer, nullptr);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), wkbPoint25D);
    ASSERT_NE(poDefn->GetGeomFieldDefn(0)->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDefn->GetGeomFieldDefn(0)->GetSpatialRef()->IsGeographic());
    ASSERT_GE(poDefn->GetFieldIndex("raw"), 0);
    EXPECT_EQ(poDefn->GetFieldDefn(poDefn->GetFieldIndex("raw"))->GetType(),
              ZFTBinary);

    std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
    ASSERT_TRUE(poFeature);
    ASSERT_NE(poFeature->GetGeomFieldRef(0), nullptr);
    EXPECT_EQ(poFeature->GetGeomFieldRef(0)->getGeometryType(), wkbPoint25D);
    EXPECT_STREQ(poFeature->GetFieldAsString("z"), "hello");
    poFeature.reset(poLayer->GetNextFeature());
    ASSERT_TRUE(poFeature);
    // A value that does not inflate is returned as it is.
    EXPECT_STREQ(poFeature->GetFieldAsString("z"), "not deflated");

    // Undeclared integers: 32 or 64 bits after the first value.
    ZEKFeatureDefn *poBig = poDS->GetLayerByName("big")->GetLayerDefn();
    EXPECT_EQ(poBig->GetFieldDefn(poBig->GetFieldIndex("n"))->GetType(),
              ZFTInteger64);
    EXPECT_EQ(poBig->GetFieldDefn(poBig->GetFieldIndex("m"))->GetType(),
              ZFTInteger);

    // With 64-bit promotion, on a fresh open.
    poDS.reset();
    QOXConfigOptionSetter oPromote("ZEK_PROMOTE_TO_INTEGER64", "YES", false);
    poDS.reset(Open(osDB));
    ASSERT_TRUE(poDS);
    poBig = poDS->GetLayerByName("big")->GetLayerDefn();
    EXPECT_EQ(poBig->GetFieldDefn(poBig->GetFieldIndex("m"))->GetType(),
              ZFTInteger64);
}

TEST_F(SQLiteTableLayerTest, SchemaFromTable)
{
    const std::string osDB = m_oDir.Path("schema.db");
    MakeDB(osDB,
           SQLITE_OGC_METADATA_TABLES
           "CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
           " geom BLOB, geom2 BLOB);\n"
           "INSERT INTO geometry_columns VALUES ('roads', 'geom', 2, 2, NULL,"
           " 'WKB');\n"
           "INSERT INTO geometry_columns VALUES ('roads', 'geom2', 1, 2,"
           " NULL, 'WKB');\n"
           "CREATE TABLE \"a(b)\" (x INTEGER);\n"
           "CREATE TABLE s (id INTEGER PRIMARY KEY,"
           " f INTEGER CHECK (\"f\" BETWEEN -2147483648 AND 2147483647),"
           " g INTEGER, h TEXT CHECK (\"h\" LIKE"
           " '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]T')) STRICT;\n"
           "CREATE TABLE d (id INTEGER PRIMARY KEY, s TEXT DEFAULT hello,"
           " ts TIMESTAMP DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),"
           " n INTEGER DEFAULT 5, u TEXT UNIQUE, nn TEXT NOT NULL);");
    std::unique_ptr<ZEKSQLiteDataSource> poDS(Open(osDB, false, true));
    ASSERT_TRUE(poDS);
    ASSERT_NE(poDS->GetLayerByName("s"), nullptr);
    ASSERT_NE(poDS->GetLayerByName("d"), nullptr);

    // table(column): one geometry column; the other is neither a field nor
    // a geometry.
    {
        ZEKSQLiteTableLayer oLayer(poDS.get());
        ASSERT_EQ(oLayer.Initialize("roads(geom)", true, false, false), 0);
        EXPECT_STREQ(oLayer.GetName(), "roads(geom)");
        ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();
        ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
        EXPECT_STREQ(poDefn->GetGeomFieldDefn(0)->GetNameRef(), "geom");
        EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), wkbLineString);
        EXPECT_LT(poDefn->GetFieldIndex("geom2"), 0);
        EXPECT_EQ(poDefn->GetFieldCount(), 1);
        EXPECT_FALSE(poDefn->GetFieldDefn(0)->IsNullable());
    }
    {
        ZEKSQLiteTableLayer oLayer(poDS.get());
        ErrorCatcher oErrors;
        EXPECT_NE(oLayer.Initialize("roads(nothere)", true, false, false), 0);
    }
    // A table whose name really is a(b).
    {
        ZEKSQLiteTableLayer oLayer(poDS.get());
        ASSERT_EQ(oLayer.Initialize("a(b)", true, false, false), 0);
        ASSERT_EQ(oLayer.GetLayerDefn()->GetFieldCount(), 1);
        EXPECT_STREQ(oLayer.GetLayerDefn()->GetFieldDefn(0)->GetNameRef(), "x");
    }

    // STRICT: the CHECK clauses this driver writes decide the types.
    ZEKFeatureDefn *poStrict = poDS->GetLayerByName("s")->GetLayerDefn();
    EXPECT_EQ(poStrict->GetFieldDefn(poStrict->GetFieldIndex("f"))->GetType(),
              ZFTInteger);
    EXPECT_EQ(poStrict->GetFieldDefn(poStrict->GetFieldIndex("g"))->GetType(),
              ZFTInteger64);
    EXPECT_EQ(poStrict->GetFieldDefn(poStrict->GetFieldIndex("h"))->GetType(),
              ZFTDate);

    ZEKFeatureDefn *poD = poDS->GetLayerByName("d")->GetLayerDefn();
    auto Field = [&](const char *pszName)
    { return poD->GetFieldDefn(poD->GetFieldIndex(pszName)); };
    ASSERT_NE(Field("s")->GetDefault(), nullptr);
    EXPECT_STREQ(Field("s")->GetDefault(), "'hello'");
    ASSERT_NE(Field("ts")->GetDefault(), nullptr);
    EXPECT_STREQ(Field("ts")->GetDefault(),
                 "(strftime('%Y-%m-%dT%H:%M:%fZ','now'))");
    EXPECT_STREQ(Field("n")->GetDefault(), "5");
    EXPECT_TRUE(Field("u")->IsUnique());
    EXPECT_FALSE(Field("s")->IsUnique());
    EXPECT_FALSE(Field("nn")->IsNullable());
    EXPECT_TRUE(Field("s")->IsNullable());

    // Read-only: no new field.
    ErrorCatcher oErrors;
    ZEKFieldDefn oField("extra", ZFTString);
    EXPECT_EQ(poDS->GetLayerByName("d")->CreateField(&oField),
              ZEKERR_FAILURE);
    EXPECT_TRUE(oErrors.Has(
        "CreateField : unsupported operation on a read-only datasource."));
}

TEST_F(SQLiteTableLayerTest, AddFieldsAndGeometryFields)
{
    const std::string osDB = m_oDir.Path("add.db");
    MakeDB(osDB,
           SQLITE_OGC_METADATA_TABLES
           "CREATE TABLE t (id INTEGER PRIMARY KEY, geom BLOB);\n"
           "INSERT INTO geometry_columns VALUES ('t', 'geom', 1, 2, NULL,"
           " 'WKB');\n"
           "INSERT INTO t VALUES (1, NULL);");
    {
        std::unique_ptr<ZEKSQLiteDataSource> poDS(Open(osDB, true));
        ASSERT_TRUE(poDS);
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oField("label", ZFTString);
        oField.SetWidth(12);
        oField.SetNullable(FALSE);
        ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
        ZEKFieldDefn oBool("flag", ZFTInteger);
        oBool.SetSubType(ZFSTBoolean);
        ASSERT_EQ(poLayer->CreateField(&oBool), ZEKERR_NONE);

        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(32631);
        ZEKGeomFieldDefn oGeom("", wkbPolygon);
        oGeom.SetSpatialRef(&oSRS);
        ASSERT_EQ(poLayer->CreateGeomField(&oGeom), ZEKERR_NONE);
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        ASSERT_EQ(poDefn->GetGeomFieldCount(), 2);
        EXPECT_STREQ(poDefn->GetGeomFieldDefn(1)->GetNameRef(), "GEOMETRY2");

        ZEKGeomFieldDefn oNone("x", wkbNone);
        ErrorCatcher oErrors;
        EXPECT_EQ(poLayer->CreateGeomField(&oNone), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Cannot create geometry field of type wkbNone"));

        // The new columns are read back at once.
        poLayer->ResetReading();
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        ASSERT_TRUE(poFeature);
        EXPECT_STREQ(poFeature->GetFieldAsString("label"), "");
    }
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(
        osDB, false,
        "print([(r[1], r[2], r[3]) for r in con.execute('PRAGMA "
        "table_info(t)')])\n"
        "print(list(con.execute('SELECT f_geometry_column, geometry_format, "
        "geometry_type, coord_dimension, srid FROM geometry_columns ORDER BY "
        "1')))\n"
        "print(con.execute('SELECT auth_name, auth_srid FROM spatial_ref_sys "
        "WHERE srid = 32631').fetchone())\n"
        "print(con.execute('PRAGMA integrity_check').fetchone()[0])",
        osOut))
        << osOut;
    EXPECT_EQ(osOut,
              "[('id', 'INTEGER', 0), ('geom', 'BLOB', 0), ('label', "
              "'VARCHAR(12)', 1), ('flag', 'INTEGER_BOOLEAN', 0), "
              "('GEOMETRY2', 'BLOB', 0)]\n"
              "[('GEOMETRY2', 'WKB', 3, 2, 32631), ('geom', 'WKB', 1, 2, "
              "None)]\n"
              "('EPSG', '32631')\n"
              "ok\n");
}

// A deferred table is created on first use with its fields and geometry
// column registered in the database's metadata layout.
TEST_F(SQLiteTableLayerTest, DeferredCreation)
{
    VOXADriver *poDriver =
        VOXADriver::FromHandle(VOXAGetDriverByName("SQLite"));
    ASSERT_NE(poDriver, nullptr);
    for (const bool bSpatiaLite : {false, true})
    {
        if (bSpatiaLite && !HaveSpatiaLiteOracle())
            continue;
        const std::string osDB =
            m_oDir.Path(bSpatiaLite ? "deferred.sqlite" : "deferred.db");
        const char *const apszOptions[] = {
            bSpatiaLite ? "SPATIALITE=YES" : "SPATIALITE=NO", nullptr};
        {
            std::unique_ptr<VOXADataset> poVDS(poDriver->Create(
                osDB.c_str(), 0, 0, 0, VDT_Unknown, apszOptions));
            ASSERT_TRUE(poVDS);
            auto *poDS = static_cast<ZEKSQLiteDataSource *>(poVDS.get());
            ZEKSpatialReference oSRS;
            oSRS.importFromEPSG(4326);
            const int nSRID = poDS->LookupOrInsertSRSId(&oSRS);
            auto poLayer = std::make_unique<ZEKSQLiteTableLayer>(poDS);
            ASSERT_EQ(poLayer->Initialize("new layer", true, false, true), 0);
            poLayer->SetCreationParameters(
                "ogc_fid", wkbLineString, bSpatiaLite ? "SpatiaLite" : "WKB",
                "geom", &oSRS, nSRID);
            ZEKFieldDefn oName("it's", ZFTString);
            ASSERT_EQ(poLayer->CreateField(&oName), ZEKERR_NONE);
            ZEKFieldDefn oDate("day", ZFTDate);
            ASSERT_EQ(poLayer->CreateField(&oDate), ZEKERR_NONE);
            ASSERT_EQ(poLayer->RunDeferredCreation(), ZEKERR_NONE);
            std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
            EXPECT_FALSE(poFeature);
        }
        std::string osOut;
        ASSERT_TRUE(RunSQLitePython(
            osDB, bSpatiaLite,
            std::string(
                "print([(r[1], r[2]) for r in con.execute(\"PRAGMA "
                "table_info('new layer')\")])\n"
                "print(con.execute('PRAGMA integrity_check').fetchone()[0])\n") +
                (bSpatiaLite
                     ? "print(con.execute('SELECT CheckSpatialMetadata()')"
                       ".fetchone()[0])\n"
                       "print(con.execute('SELECT geometry_type, srid FROM "
                       "geometry_columns').fetchone())\n"
                       "con.execute(\"INSERT INTO 'new layer' (geom) VALUES "
                       "(GeomFromText('LINESTRING(1 2,3 4)', 4326))\")\n"
                       "print(con.execute(\"SELECT AsText(geom) FROM 'new "
                       "layer'\").fetchone()[0])\n"
                     : "print(con.execute('SELECT geometry_type, srid, "
                       "geometry_format FROM geometry_columns').fetchone())\n"),
            osOut))
            << osOut;
        if (bSpatiaLite)
            EXPECT_EQ(osOut, "[('ogc_fid', 'INTEGER'), (\"it's\", 'VARCHAR'), "
                             "('day', 'DATE'), ('geom', 'LINESTRING')]\n"
                             "ok\n3\n(2, 4326)\nLINESTRING(1 2, 3 4)\n");
        else
            EXPECT_EQ(osOut, "[('ogc_fid', 'INTEGER'), ('geom', 'BLOB'), "
                             "(\"it's\", 'VARCHAR'), ('day', 'DATE')]\n"
                             "ok\n(2, 4326, 'WKB')\n");
    }
}

}  // namespace
