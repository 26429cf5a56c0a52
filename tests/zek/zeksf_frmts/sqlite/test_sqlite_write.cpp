// Writing through table layers (insert, update, delete, every field type,
// FIDs, defaults, several geometry columns, SpatiaLite 4 triggers), the
// filters pushed into the read statement, and the data source's layer
// management and intercepted statements, each checked by python's sqlite3
// (with SpatiaLite where the database is a SpatiaLite one).
#include "sqlite_test_helpers.h"

#include "voxa_priv.h"

#include <memory>

using namespace sqlitetest;

namespace
{

class SQLiteWriteTest : public ::testing::Test
{
  protected:
    TempDir m_oDir{};
    static void SetUpTestSuite()
    {
        RegisterZEKSQLite();
    }

    static ZEKSQLiteDataSource *Create(const std::string &osName,
                                       bool bSpatiaLite)
    {
        VOXADriver *poDriver =
            VOXADriver::FromHandle(VOXAGetDriverByName("SQLite"));
        if (poDriver == nullptr)
            return nullptr;
        const char *const apszOptions[] = {
            bSpatiaLite ? "SPATIALITE=YES" : "SPATIALITE=NO", nullptr};
        return static_cast<ZEKSQLiteDataSource *>(poDriver->Create(
            osName.c_str(), 0, 0, 0, VDT_Unknown, apszOptions));
    }

    static ZEKSQLiteDataSource *Open(const std::string &osName, bool bUpdate,
                                     bool bListAllTables = false)
    {
        return OpenSQLiteDataSource(osName, bUpdate, bListAllTables);
    }

    static std::string Py(const std::string &osDB, bool bSpatiaLite,
                          const std::string &osBody)
    {
        std::string osOut;
        EXPECT_TRUE(RunSQLitePython(osDB, bSpatiaLite, osBody, osOut)) << osOut;
        return osOut;
    }

    static std::unique_ptr<ZEKGeometry> Geom(const char *pszWKT)
    {
        ZEKGeometry *poGeom = nullptr;
        ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom);
        return std::unique_ptr<ZEKGeometry>(poGeom);
    }
};

// Every field type written, read back by the layer and by sqlite3 as the
// texts and numbers the column types promise; FIDs given or assigned.
TEST_F(SQLiteWriteTest, EveryFieldTypeRoundTrip)
{
    const std::string osDB = m_oDir.Path("types.db");
    {
        std::unique_ptr<ZEKSQLiteDataSource> poDS(Create(osDB, false));
        ASSERT_TRUE(poDS);
        ZEKLayer *poLayer = poDS->CreateLayer("t", nullptr, wkbPoint);
        ASSERT_NE(poLayer, nullptr);
        const std::pair<const char *, ZEKFieldType> aoFields[] = {
            {"i", ZFTInteger},    {"i64", ZFTInteger64},
            {"r", ZFTReal},       {"s", ZFTString},
            {"il", ZFTIntegerList}, {"rl", ZFTRealList},
            {"sl", ZFTStringList}, {"b", ZFTBinary},
            {"d", ZFTDate},       {"tm", ZFTTime},
            {"dt", ZFTDateTime}};
        for (const auto &oField : aoFields)
        {
            ZEKFieldDefn oDefn(oField.first, oField.second);
            ASSERT_EQ(poLayer->CreateField(&oDefn), ZEKERR_NONE);
        }

        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField("i", -7);
        oFeature.SetField("i64", static_cast<VIntBig>(1) << 40);
        oFeature.SetField("r", 1.5);
        oFeature.SetField("s", "it's");
        const int anList[] = {1, 2};
        oFeature.SetField(oFeature.GetFieldIndex("il"), 2, anList);
        const double adfList[] = {0.5};
        oFeature.SetField(oFeature.GetFieldIndex("rl"), 1, adfList);
        const char *const apszList[] = {"a", "b\"c", nullptr};
        oFeature.SetField("sl", apszList);
        const unsigned char abyData[] = {0, 1, 255};
        oFeature.SetField(oFeature.GetFieldIndex("b"), 3, abyData);
        oFeature.SetField("d", 2024, 2, 29);
        oFeature.SetField(oFeature.GetFieldIndex("tm"), 0, 0, 0, 12, 30,
                          15.25f, 0);
        oFeature.SetField(oFeature.GetFieldIndex("dt"), 2024, 2, 29, 23, 59,
                          1.0f, 100);
        oFeature.SetGeometry(Geom("POINT (1 2)").get());
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
        EXPECT_EQ(oFeature.GetFID(), 1);

        // Unset fields of a table without defaults become NULL; the FID
        // given is kept.
        ZEKFeature oSecond(poLayer->GetLayerDefn());
        oSecond.SetField("tm", 0, 0, 0, 12, 30, 15.0f, 0);
        oSecond.SetFID(10);
        ASSERT_EQ(poLayer->CreateFeature(&oSecond), ZEKERR_NONE);
        EXPECT_EQ(oSecond.GetFID(), 10);
        ZEKFeature oThird(poLayer->GetLayerDefn());
        ASSERT_EQ(poLayer->CreateFeature(&oThird), ZEKERR_NONE);
        EXPECT_EQ(oThird.GetFID(), 11);

        std::unique_ptr<ZEKFeature> poRead(poLayer->GetFeature(1));
        ASSERT_TRUE(poRead);
        EXPECT_EQ(poRead->GetFieldAsInteger64("i64"),
                  static_cast<VIntBig>(1) << 40);
        EXPECT_STREQ(poRead->GetFieldAsString("s"), "it's");
        int nCount = 0;
        const int *panRead =
            poRead->GetFieldAsIntegerList(poRead->GetFieldIndex("il"), &nCount);
        ASSERT_EQ(nCount, 2);
        EXPECT_EQ(panRead[1], 2);
        char **papszRead = poRead->GetFieldAsStringList(poRead->GetFieldIndex("sl"));
        ASSERT_EQ(QSLCount(papszRead), 2);
        EXPECT_STREQ(papszRead[1], "b\"c");
        int nBytes = 0;
        const unsigned char *pabyRead =
            poRead->GetFieldAsBinary(poRead->GetFieldIndex("b"), &nBytes);
        ASSERT_EQ(nBytes, 3);
        EXPECT_EQ(pabyRead[2], 255);
        ASSERT_NE(poRead->GetGeometryRef(), nullptr);
        EXPECT_EQ(poRead->GetGeometryRef()->exportToWkt(), "POINT (1 2)");
        EXPECT_FALSE(poLayer->GetFeature(2));
    }
    EXPECT_EQ(Py(osDB, false,
                 "for r in con.execute('SELECT ogc_fid, i, typeof(i), i64, r, "
                 "s, il, rl, sl, hex(b), d, tm, dt, hex(GEOMETRY) FROM t "
                 "ORDER BY ogc_fid'):\n    print(r)\n"),
              "(1, -7, 'integer', 1099511627776, 1.5, \"it's\", '[1,2]', "
              "'[0.5]', '[\"a\",\"b\\\\\"c\"]', '0001FF', '2024-02-29', "
              "'12:30:15.250', '2024-02-29T23:59:01Z', "
              "'0101000000000000000000F03F0000000000000040')\n"
              "(10, None, 'null', None, None, None, None, None, None, "
              "'', None, '12:30:15', None, '')\n"
              "(11, None, 'null', None, None, None, None, None, None, "
              "'', None, None, None, '')\n");
}

// Update and delete by FID, missing FIDs answering 9, unset fields left
// alone by an update; the FID-as-field rules; defaults of unset fields and
// DEFAULT VALUES on a table with nothing to bind.
TEST_F(SQLiteWriteTest, UpdateDeleteFIDAndDefaults)
{
    const std::string osDB = m_oDir.Path("upd.db");
    {
        std::unique_ptr<ZEKSQLiteDataSource> poDS(Create(osDB, false));
        ASSERT_TRUE(poDS);
        ZEKLayer *poLayer = poDS->CreateLayer("t", nullptr, wkbNone);
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oName("name", ZFTString);
        ASSERT_EQ(poLayer->CreateField(&oName), ZEKERR_NONE);
        ZEKFieldDefn oPop("pop", ZFTInteger);
        oPop.SetDefault("42");
        ASSERT_EQ(poLayer->CreateField(&oPop), ZEKERR_NONE);

        for (const char *pszName : {"a", "b", "c"})
        {
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            oFeature.SetField("name", pszName);
            ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
        }
        ZEKFeature oUpdate(poLayer->GetLayerDefn());
        oUpdate.SetFID(2);
        oUpdate.SetField("pop", 7);  // name unset: kept
        EXPECT_EQ(poLayer->SetFeature(&oUpdate), ZEKERR_NONE);
        oUpdate.SetFID(99);
        EXPECT_EQ(poLayer->SetFeature(&oUpdate), ZEKERR_NON_EXISTING_FEATURE);
        EXPECT_EQ(poLayer->DeleteFeature(3), ZEKERR_NONE);
        EXPECT_EQ(poLayer->DeleteFeature(3), ZEKERR_NON_EXISTING_FEATURE);
        {
            ErrorCatcher oErrors;
            ZEKFeature oNoFID(poLayer->GetLayerDefn());
            oNoFID.SetField("pop", 1);
            EXPECT_EQ(poLayer->SetFeature(&oNoFID), ZEKERR_FAILURE);
            EXPECT_TRUE(oErrors.Has("SetFeature() with unset FID fails."));
        }

        // FID-as-field: a field named like the FID column.
        ZEKLayer *poFIDLayer = poDS->CreateLayer("f", nullptr, wkbNone);
        ASSERT_NE(poFIDLayer, nullptr);
        ZEKFieldDefn oFID("ogc_fid", ZFTInteger64);
        ASSERT_EQ(poFIDLayer->CreateField(&oFID), ZEKERR_NONE);
        {
            ErrorCatcher oErrors;
            ZEKFeature oBad(poFIDLayer->GetLayerDefn());
            oBad.SetFID(5);
            oBad.SetField("ogc_fid", 6);
            EXPECT_EQ(poFIDLayer->CreateFeature(&oBad), ZEKERR_FAILURE);
            EXPECT_TRUE(oErrors.Has(
                "Inconsistent values of FID and field of same name"));
        }
        ZEKFeature oSeven(poFIDLayer->GetLayerDefn());
        oSeven.SetField("ogc_fid", 7);
        ASSERT_EQ(poFIDLayer->CreateFeature(&oSeven), ZEKERR_NONE);
        EXPECT_EQ(oSeven.GetFID(), 7);
        poFIDLayer->ResetReading();
        std::unique_ptr<ZEKFeature> poRead(poFIDLayer->GetNextFeature());
        ASSERT_TRUE(poRead);
        EXPECT_EQ(poRead->GetFID(), 7);
        EXPECT_EQ(poRead->GetFieldAsInteger64("ogc_fid"), 7);

        // Neither fields nor geometry: DEFAULT VALUES.
        ZEKLayer *poEmpty = poDS->CreateLayer("e", nullptr, wkbNone);
        ASSERT_NE(poEmpty, nullptr);
        ZEKFeature oEmpty(poEmpty->GetLayerDefn());
        EXPECT_EQ(poEmpty->CreateFeature(&oEmpty), ZEKERR_NONE);
        EXPECT_EQ(oEmpty.GetFID(), 1);
    }
    EXPECT_EQ(Py(osDB, false,
                 "print(con.execute('SELECT ogc_fid, name, pop FROM t ORDER "
                 "BY 1').fetchall())\n"
                 "print(con.execute('SELECT * FROM f').fetchall())\n"
                 "print(con.execute('SELECT * FROM e').fetchall())\n"),
              "[(1, 'a', 42), (2, 'b', 7)]\n[(7,)]\n[(1,)]\n");

    // Read-only data sources refuse every write with the operation named.
    std::unique_ptr<ZEKSQLiteDataSource> poDS(Open(osDB, false));
    ASSERT_TRUE(poDS);
    ZEKLayer *poLayer = poDS->GetLayerByName("t");
    ASSERT_NE(poLayer, nullptr);
    ErrorCatcher oErrors;
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    EXPECT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_FAILURE);
    oFeature.SetFID(1);
    oFeature.SetField("pop", 1);
    EXPECT_EQ(poLayer->SetFeature(&oFeature), ZEKERR_FAILURE);
    EXPECT_EQ(poLayer->DeleteFeature(1), ZEKERR_FAILURE);
    EXPECT_TRUE(oErrors.Has(
        "CreateFeature : unsupported operation on a read-only datasource."));
    EXPECT_TRUE(oErrors.Has(
        "SetFeature : unsupported operation on a read-only datasource."));
    EXPECT_TRUE(oErrors.Has(
        "DeleteFeature : unsupported operation on a read-only datasource."));
}

// SpatiaLite 4: the per-row triggers of an unindexed column are dropped on
// the first insert and replaced by an in-memory type check, then restored
// when the layer goes; a second geometry column is written too; attribute
// and spatial filters give the rows SpatiaLite's own SQL gives.
TEST_F(SQLiteWriteTest, SpatiaLiteTriggersFiltersAndGeometryColumns)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::string osDB = m_oDir.Path("sl.sqlite");
    {
        std::unique_ptr<ZEKSQLiteDataSource> poDS(Create(osDB, true));
        ASSERT_TRUE(poDS);
        const char *const apszLCO[] = {"SPATIAL_INDEX=NO", nullptr};
        ZEKLayer *poLayer =
            poDS->CreateLayer("pts", nullptr, wkbPoint, apszLCO);
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oPop("pop", ZFTInteger);
        ASSERT_EQ(poLayer->CreateField(&oPop), ZEKERR_NONE);
        ZEKGeomFieldDefn oSecond("outline", wkbPolygon);
        ASSERT_EQ(poLayer->CreateGeomField(&oSecond), ZEKERR_NONE);
        for (int i = 0; i < 10; i++)
        {
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            oFeature.SetField("pop", i * 500);
            oFeature.SetGeomField(
                0, Geom(QOXSPrintf("POINT (%d %d)", i, i)).get());
            if (i == 0)
                oFeature.SetGeomField(
                    1, Geom("POLYGON ((0 0,0 1,1 1,0 0))").get());
            QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
            ErrorCatcher oErrors;
            ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
            if (i == 0)
            {
                EXPECT_TRUE(oErrors.HasDebug("Dropping trigger ggi_pts_GEOMETRY"));
                EXPECT_TRUE(oErrors.HasDebug("Dropping trigger tmi_pts_GEOMETRY"));
            }
        }
        {
            ErrorCatcher oErrors;
            ZEKFeature oWrong(poLayer->GetLayerDefn());
            oWrong.SetGeomField(0, Geom("POLYGON ((0 0,0 1,1 1,0 0))").get());
            EXPECT_EQ(poLayer->CreateFeature(&oWrong), ZEKERR_FAILURE);
            EXPECT_TRUE(oErrors.Has("Cannot insert feature with geometry of "
                                    "type POLYGON in column GEOMETRY. Type "
                                    "POINT expected"));
        }

        // Filters: the attribute text is SQLite's; the spatial one narrows
        // with MBRIntersects and is then applied exactly.
        EXPECT_EQ(poLayer->SetAttributeFilter("pop > 1000"), ZEKERR_NONE);
        poLayer->SetSpatialFilterRect(1.5, 1.5, 7.5, 7.5);
        std::string osIds;
        for (auto &&poFeature : poLayer)
            osIds += std::to_string(poFeature->GetFID()) + " ";
        EXPECT_EQ(osIds, "4 5 6 7 8 ");
        {
            ErrorCatcher oErrors;
            poLayer->SetSpatialFilter(5, nullptr);
            EXPECT_TRUE(oErrors.Has("Invalid geometry field index : 5"));
            EXPECT_EQ(poLayer->SetAttributeFilter("no_such_col > 1"),
                      ZEKERR_NONE);
            poLayer->ResetReading();
            EXPECT_FALSE(std::unique_ptr<ZEKFeature>(poLayer->GetNextFeature()));
            EXPECT_TRUE(oErrors.Has("In ResetStatement(): sqlite3_prepare_v2("));
        }
        poLayer->SetAttributeFilter(nullptr);
        poLayer->SetSpatialFilter(nullptr);
        std::unique_ptr<ZEKFeature> poFirst(poLayer->GetFeature(1));
        ASSERT_TRUE(poFirst);
        ASSERT_NE(poFirst->GetGeomFieldRef(1), nullptr);
        EXPECT_EQ(poFirst->GetGeomFieldRef(1)->exportToWkt(),
                  "POLYGON ((0 0,0 1,1 1,0 0))");
    }
    EXPECT_EQ(
        Py(osDB, true,
           "print([r[0] for r in con.execute(\"SELECT ogc_fid FROM pts WHERE "
           "MBRIntersects(GEOMETRY, BuildMBR(1.5, 1.5, 7.5, 7.5)) AND pop > "
           "1000 ORDER BY 1\")])\n"
           "print(con.execute(\"SELECT AsText(outline) FROM pts WHERE "
           "ogc_fid = 1\").fetchone()[0])\n"
           "print(sorted(r[0] for r in con.execute(\"SELECT name FROM "
           "sqlite_master WHERE type = 'trigger' AND (name LIKE 'ggi_%' OR "
           "name LIKE 'tmi_%')\")))\n"
           "try:\n"
           "    con.execute(\"INSERT INTO pts (GEOMETRY) VALUES "
           "(GeomFromText('LINESTRING(0 0,1 1)', 0))\")\n"
           "    print('inserted')\n"
           "except Exception as e:\n"
           "    print('refused')\n"),
        "[4, 5, 6, 7, 8]\nPOLYGON((0 0, 0 1, 1 1, 0 0))\n"
        "['ggi_pts_GEOMETRY', 'ggi_pts_outline', 'tmi_pts_GEOMETRY', "
        "'tmi_pts_outline']\nrefused\n");
}

/* ------------------------------------------------------------------------ */
/*      Data source                                                         */
/* ------------------------------------------------------------------------ */

TEST_F(SQLiteWriteTest, LaunderSQLiteName)
{
    const std::pair<const char *, const char *> aoCases[] = {
        {"My-Layer#1", "my_layer_1"},
        {"It's A Name", "it_s a name"},
        {"", ""},
        {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"}};
    for (const auto &oCase : aoCases)
    {
        char *pszOut = ZEKSQLiteDataSource::LaunderSQLiteName(oCase.first);
        EXPECT_STREQ(pszOut, oCase.second) << oCase.first;
        QOXFree(pszOut);
    }
}

// Layer creation with its options and failures, overwriting, deletion by
// index, by name and through DELLAYER:.
TEST_F(SQLiteWriteTest, CreateAndDeleteLayers)
{
    const std::string osDB = m_oDir.Path("layers.db");
    {
        std::unique_ptr<ZEKSQLiteDataSource> poDS(Create(osDB, false));
        ASSERT_TRUE(poDS);
        EXPECT_TRUE(poDS->TestCapability("CreateLayer"));
        EXPECT_TRUE(poDS->TestCapability("CurveGeometries"));
        ZEKLayer *poLayer = poDS->CreateLayer("My-Layer#1", nullptr, wkbPoint);
        ASSERT_NE(poLayer, nullptr);
        EXPECT_STREQ(poLayer->GetName(), "my_layer_1");
        EXPECT_STREQ(poLayer->GetFIDColumn(), "ogc_fid");
        EXPECT_STREQ(poLayer->GetGeometryColumn(), "GEOMETRY");

        {
            ErrorCatcher oErrors;
            EXPECT_EQ(poDS->CreateLayer("MY_LAYER_1", nullptr, wkbPoint),
                      nullptr);
            EXPECT_TRUE(oErrors.Has("Layer my_layer_1 already exists, "
                                    "CreateLayer failed.\nUse the layer "
                                    "creation option OVERWRITE=YES to "
                                    "replace it."));
            const char *const apszBad[] = {"FORMAT=GML", nullptr};
            EXPECT_EQ(poDS->CreateLayer("x", nullptr, wkbPoint, apszBad),
                      nullptr);
            EXPECT_TRUE(oErrors.Has("FORMAT=GML not recognised or supported."));
            EXPECT_EQ(poDS->GetLayerCount(), 1);
        }

        const char *const apszWKT[] = {"FORMAT=WKT", "LAUNDER=NO",
                                       "FID=My FID", "SRID=4326", nullptr};
        {
            ErrorCatcher oErrors;
            ZEKLayer *poWKT =
                poDS->CreateLayer("Keep-Case", nullptr, wkbLineString, apszWKT);
            ASSERT_NE(poWKT, nullptr);
            EXPECT_TRUE(oErrors.Has("SRID 4326 will be used, but no matching "
                                    "SRS is defined in spatial_ref_sys"));
            ZEKFeature oFeature(poWKT->GetLayerDefn());
            oFeature.SetGeometry(Geom("LINESTRING (0 0,1 1)").get());
            ASSERT_EQ(poWKT->CreateFeature(&oFeature), ZEKERR_NONE);
        }

        const char *const apszCompress[] = {"COMPRESS_COLUMNS=txt", nullptr};
        ZEKLayer *poZ = poDS->CreateLayer("z", nullptr, wkbNone, apszCompress);
        ASSERT_NE(poZ, nullptr);
        ZEKFieldDefn oTxt("txt", ZFTString);
        ASSERT_EQ(poZ->CreateField(&oTxt), ZEKERR_NONE);
        ZEKFeature oZ(poZ->GetLayerDefn());
        oZ.SetField("txt", "squeezed squeezed squeezed");
        ASSERT_EQ(poZ->CreateFeature(&oZ), ZEKERR_NONE);
        std::unique_ptr<ZEKFeature> poZRead(poZ->GetFeature(1));
        ASSERT_TRUE(poZRead);
        EXPECT_STREQ(poZRead->GetFieldAsString("txt"),
                     "squeezed squeezed squeezed");

        const char *const apszOverwrite[] = {"OVERWRITE=YES", nullptr};
        ZEKLayer *poNew = poDS->CreateLayer("my_layer_1", nullptr, wkbNone,
                                            apszOverwrite);
        ASSERT_NE(poNew, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 3);
        EXPECT_EQ(poDS->GetLayer(2), poNew);

        ZEKLayer *poGone = poDS->CreateLayer("gone", nullptr, wkbPoint);
        ASSERT_NE(poGone, nullptr);
        ZEKLayer *poRoads = poDS->CreateLayer("roads", nullptr, wkbPoint);
        ASSERT_NE(poRoads, nullptr);
        ZEKFeature oRoad(poRoads->GetLayerDefn());
        ASSERT_EQ(poRoads->CreateFeature(&oRoad), ZEKERR_NONE);
        {
            ErrorCatcher oErrors;
            EXPECT_EQ(poDS->DeleteLayer(5), ZEKERR_FAILURE);
            EXPECT_TRUE(oErrors.Has("Layer 5 not in legal range of 0 to 4."));
            poDS->DeleteLayer("nothere");
            EXPECT_TRUE(oErrors.Has("Attempt to delete layer 'nothere', but "
                                    "this layer is not known to ZEK."));
        }
        ASSERT_STREQ(poDS->GetLayer(3)->GetName(), "gone");
        EXPECT_EQ(poDS->DeleteLayer(3), ZEKERR_NONE);
        EXPECT_EQ(poDS->ExecuteSQL("DELLAYER:   roads", nullptr, nullptr),
                  nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 3);
        EXPECT_EQ(poDS->GetLayerByName("roads"), nullptr);
    }
    EXPECT_EQ(Py(osDB, false,
                 "print(sorted(r[0] for r in con.execute(\"SELECT name FROM "
                 "sqlite_master WHERE type = 'table' AND name NOT IN "
                 "('geometry_columns', 'spatial_ref_sys')\")))\n"
                 "print(con.execute(\"SELECT f_table_name, f_geometry_column, "
                 "geometry_format, srid FROM geometry_columns ORDER BY 1"
                 "\").fetchall())\n"
                 "print([(r[1], r[2]) for r in con.execute(\"PRAGMA "
                 "table_info('Keep-Case')\")])\n"
                 "print(con.execute(\"SELECT * FROM 'Keep-Case'\").fetchall())\n"
                 "import zlib\n"
                 "print(zlib.decompress(con.execute('SELECT txt FROM z')"
                 ".fetchone()[0]))\n"),
              "['Keep-Case', 'my_layer_1', 'sqlite_sequence', 'z']\n"
              "[('Keep-Case', 'WKT_GEOMETRY', 'WKT', 4326)]\n"
              "[('My FID', 'INTEGER'), ('WKT_GEOMETRY', 'VARCHAR')]\n"
              "[(1, 'LINESTRING (0 0,1 1)')]\n"
              "b'squeezed squeezed squeezed'\n");

    std::unique_ptr<ZEKSQLiteDataSource> poDS(Open(osDB, false, true));
    ASSERT_TRUE(poDS);
    EXPECT_FALSE(poDS->TestCapability("CreateLayer"));
    ErrorCatcher oErrors;
    EXPECT_EQ(poDS->CreateLayer("z", nullptr, wkbPoint), nullptr);
    EXPECT_TRUE(oErrors.Has("opened read-only.\nNew layer z cannot be "
                            "created.\n"));
    bool bSawPrivate = false;
    for (int i = 0; i < poDS->GetLayerCount(); i++)
    {
        const bool bPrivate = poDS->IsLayerPrivate(i);
        const std::string osName = poDS->GetLayer(i)->GetName();
        EXPECT_EQ(bPrivate, osName == "geometry_columns" ||
                                osName == "spatial_ref_sys" ||
                                osName == "sqlite_sequence")
            << osName;
        bSawPrivate |= bPrivate;
    }
    EXPECT_TRUE(bSawPrivate);
    EXPECT_FALSE(poDS->IsLayerPrivate(-1));
    EXPECT_FALSE(poDS->IsLayerPrivate(poDS->GetLayerCount()));
}

// Statements run in SQLite's dialect: ordinary SELECTs become result
// layers, intercepted ones answer themselves, errors are reported once.
TEST_F(SQLiteWriteTest, ExecuteSQL)
{
    const std::string osDB = m_oDir.Path("sql.db");
    std::unique_ptr<ZEKSQLiteDataSource> poDS(Create(osDB, false));
    ASSERT_TRUE(poDS);
    ZEKLayer *poLayer = poDS->CreateLayer("t", nullptr, wkbNone);
    ASSERT_NE(poLayer, nullptr);
    ZEKFieldDefn oX("x", ZFTInteger);
    ASSERT_EQ(poLayer->CreateField(&oX), ZEKERR_NONE);
    for (const int nX : {3, 1, 2})
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField("x", nX);
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    }
    auto poTable = static_cast<ZEKSQLiteTableLayer *>(poLayer);
    EXPECT_EQ(poTable->GetCachedFeatureCount(), 3);

    auto ReadX = [](ZEKLayer *poResult)
    {
        std::string osOut;
        for (auto &&poFeature : poResult)
            osOut += std::string(poFeature->GetFieldAsString(0)) + " ";
        return osOut;
    };

    ZEKLayer *poResult =
        poDS->ExecuteSQL("SELECT x FROM t ORDER BY x", nullptr, nullptr);
    ASSERT_NE(poResult, nullptr);
    EXPECT_EQ(ReadX(poResult), "1 2 3 ");
    poResult->ResetReading();
    EXPECT_EQ(ReadX(poResult), "1 2 3 ");
    poDS->ReleaseResultSet(poResult);

    poResult = poDS->ExecuteSQL("SELECT * FROM t WHERE 0", nullptr, "SQLITE");
    ASSERT_NE(poResult, nullptr);
    EXPECT_EQ(ReadX(poResult), "");
    poDS->ReleaseResultSet(poResult);

    poResult = poDS->ExecuteSQL("SQLITE_HAS_COLUMN_METADATA()", nullptr,
                                nullptr);
    ASSERT_NE(poResult, nullptr);
    EXPECT_STREQ(poResult->GetLayerDefn()->GetFieldDefn(0)->GetNameRef(),
                 "SQLITE_HAS_COLUMN_METADATA");
    std::unique_ptr<ZEKFeature> poOne(poResult->GetNextFeature());
    ASSERT_TRUE(poOne);
    EXPECT_EQ(poOne->GetFieldAsInteger(0), 1);
    EXPECT_FALSE(std::unique_ptr<ZEKFeature>(poResult->GetNextFeature()));
    poResult->ResetReading();
    EXPECT_TRUE(std::unique_ptr<ZEKFeature>(poResult->GetNextFeature()));
    poDS->ReleaseResultSet(poResult);

    // A PRAGMA keeps cached counts; an UPDATE drops them.
    poDS->ReleaseResultSet(
        poDS->ExecuteSQL("PRAGMA user_version = 3", nullptr, nullptr));
    EXPECT_EQ(poTable->GetCachedFeatureCount(), 3);
    EXPECT_EQ(poDS->ExecuteSQL("UPDATE t SET x = x + 10", nullptr, nullptr),
              nullptr);
    EXPECT_EQ(poTable->GetCachedFeatureCount(), -1);

    // A rolled back insert leaves neither the row nor a cached count.
    poTable->InitFeatureCount();  // primed like a new layer's count
    ASSERT_EQ(poDS->StartTransaction(), ZEKERR_NONE);
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField("x", 100);
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    }
    EXPECT_EQ(poTable->GetCachedFeatureCount(), 1);
    ASSERT_EQ(poDS->RollbackTransaction(), ZEKERR_NONE);
    EXPECT_EQ(poTable->GetCachedFeatureCount(), -1);
    EXPECT_EQ(poLayer->GetFeatureCount(), 3);

    {
        ErrorCatcher oErrors;
        EXPECT_EQ(poDS->ExecuteSQL("SELEC x FROM t", nullptr, nullptr),
                  nullptr);
        ASSERT_EQ(oErrors.m_aosMsg.size(), 1U);
        EXPECT_EQ(oErrors.m_aosMsg[0].rfind(
                      "In ExecuteSQL(): sqlite3_prepare_v2(SELEC x FROM t):", 0),
                  0U);
        EXPECT_EQ(poDS->ExecuteSQL("INSERT INTO t (ogc_fid) VALUES (1)",
                                   nullptr, nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has("In ExecuteSQL(): sqlite3_step("));
    }

    // A table created by SQL is found by name although never listed.
    EXPECT_EQ(poDS->ExecuteSQL("CREATE TABLE later (a INTEGER)", nullptr,
                               nullptr),
              nullptr);
    const int nCount = poDS->GetLayerCount();
    ZEKLayer *poLater = poDS->GetLayerByName("later");
    ASSERT_NE(poLater, nullptr);
    EXPECT_EQ(poDS->GetLayerCount(), nCount + 1);
    EXPECT_EQ(poDS->GetLayerByName("nothere"), nullptr);
    EXPECT_EQ(poDS->GetLayerCount(), nCount + 1);
    EXPECT_EQ(poDS->GetLayer(-1), nullptr);
    EXPECT_EQ(poDS->GetLayer(poDS->GetLayerCount()), nullptr);

    // table(column) names one geometry column of an unlisted table.
    for (const char *pszSQL :
         {"CREATE TABLE two (g1 BLOB, g2 BLOB)",
          "INSERT INTO geometry_columns (f_table_name, f_geometry_column, "
          "geometry_format, geometry_type, coord_dimension) VALUES "
          "('two', 'g1', 'WKB', 1, 2), ('two', 'g2', 'WKB', 2, 2)",
          "INSERT INTO two VALUES (NULL, X'010200000002000000000000000000F03F"
          "000000000000F03F00000000000000400000000000000040')"})
        EXPECT_EQ(poDS->ExecuteSQL(pszSQL, nullptr, nullptr), nullptr);
    ZEKLayer *poTwo = poDS->GetLayerByName("two(g2)");
    ASSERT_NE(poTwo, nullptr);
    EXPECT_STREQ(poTwo->GetName(), "two(g2)");
    EXPECT_EQ(poDS->GetLayerCount(), nCount + 2);
    ASSERT_EQ(poTwo->GetLayerDefn()->GetGeomFieldCount(), 1);
    EXPECT_EQ(poTwo->GetGeomType(), wkbLineString);
    std::unique_ptr<ZEKFeature> poLine(poTwo->GetNextFeature());
    ASSERT_TRUE(poLine);
    ASSERT_NE(poLine->GetGeometryRef(), nullptr);
    EXPECT_EQ(poLine->GetGeometryRef()->exportToWkt(), "LINESTRING (1 1,2 2)");

    // Hidden layers serve lookups without ever being listed.
    EXPECT_EQ(poDS->ExecuteSQL("CREATE TABLE hidden (b TEXT)", nullptr,
                               nullptr),
              nullptr);
    ZEKSQLiteTableLayer *poHidden = poDS->GetHiddenTableLayer("hidden");
    ASSERT_NE(poHidden, nullptr);
    EXPECT_EQ(poDS->GetHiddenTableLayer("HIDDEN"), poHidden);
    EXPECT_EQ(poDS->GetLayerCount(), nCount + 2);
    EXPECT_EQ(poDS->GetLayerByName("hidden"), poHidden);
    EXPECT_EQ(poDS->GetHiddenTableLayer("nothere"), nullptr);
    const auto oPair = poDS->GetLayerAndSpatialWhereByName("t");
    EXPECT_EQ(oPair.first, poLayer);
    EXPECT_NE(oPair.second, nullptr);
}

// SpatiaLite functions with side effects answer with one integer row, and
// run once.
TEST_F(SQLiteWriteTest, SideEffectFunctions)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    const std::string osDB = m_oDir.Path("fn.sqlite");
    {
        std::unique_ptr<ZEKSQLiteDataSource> poDS(Create(osDB, true));
        ASSERT_TRUE(poDS);
        EXPECT_FALSE(poDS->TestCapability("CurveGeometries"));
        {
            ErrorCatcher oErrors;
            // Straight to the driver: the generic CreateLayer would already
            // have linearised the type.
            EXPECT_EQ(poDS->ICreateLayer("c", nullptr, wkbCircularString,
                                         nullptr),
                      nullptr);
            EXPECT_TRUE(
                oErrors.Has("Cannot create geometry field of type CIRCULARSTRING"));
            const char *const apszWKB[] = {"FORMAT=WKB", nullptr};
            EXPECT_EQ(poDS->CreateLayer("c", nullptr, wkbPoint, apszWKB),
                      nullptr);
            EXPECT_TRUE(oErrors.Has(
                "FORMAT=WKB not supported on a SpatiaLite enabled database."));
        }
        // Spatial indexes: deferred by default, built at once on request,
        // none when refused.
        const char *const apszImmediate[] = {"SPATIAL_INDEX=IMMEDIATE",
                                             nullptr};
        ZEKSQLiteTableLayer *poNow = nullptr;
        {
            // The option list declares a boolean: IMMEDIATE is warned about
            // by the generic validation, and honoured.
            ErrorCatcher oErrors;
            poNow = static_cast<ZEKSQLiteTableLayer *>(
                poDS->CreateLayer("now", nullptr, wkbPoint, apszImmediate));
        }
        ASSERT_NE(poNow, nullptr);
        EXPECT_TRUE(poNow->HasFastSpatialFilter(0));
        ASSERT_NE(poDS->CreateLayer("later", nullptr, wkbPoint), nullptr);

        const char *const apszNoIndex[] = {"SPATIAL_INDEX=NO", nullptr};
        ZEKLayer *poLayer =
            poDS->CreateLayer("t", nullptr, wkbPoint, apszNoIndex);
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oPop("pop", ZFTInteger);
        ASSERT_EQ(poLayer->CreateField(&oPop), ZEKERR_NONE);
        ASSERT_EQ(poLayer->StartTransaction(), ZEKERR_NONE);
        for (int i = 0; i < 100; i++)
        {
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            oFeature.SetField("pop", i * 37 % 2000);
            oFeature.SetGeometry(
                Geom(QOXSPrintf("POINT (%d %d)", i % 10, i / 10)).get());
            ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
        }
        ASSERT_EQ(poLayer->CommitTransaction(), ZEKERR_NONE);
        ZEKLayer *poResult = poDS->ExecuteSQL(
            "SELECT CreateSpatialIndex('t', 'GEOMETRY')", nullptr, nullptr);
        ASSERT_NE(poResult, nullptr);
        EXPECT_STREQ(poResult->GetLayerDefn()->GetFieldDefn(0)->GetNameRef(),
                     "CreateSpatialIndex");
        std::unique_ptr<ZEKFeature> poRow(poResult->GetNextFeature());
        ASSERT_TRUE(poRow);
        EXPECT_EQ(poRow->GetFieldAsInteger(0), 1);
        poDS->ReleaseResultSet(poResult);
    }
    {
        // A VirtualShape table created by SQL appears as a layer.
        RegisterZEKShape();
        const std::string osShp = m_oDir.Path("vs.shp");
        {
            VOXADriver *poShpDriver =
                VOXADriver::FromHandle(VOXAGetDriverByName("ESRI Shapefile"));
            ASSERT_NE(poShpDriver, nullptr);
            std::unique_ptr<VOXADataset> poShp(poShpDriver->Create(
                osShp.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
            ASSERT_TRUE(poShp);
            ZEKLayer *poShpLayer =
                poShp->CreateLayer("vs", nullptr, wkbPoint, nullptr);
            ASSERT_NE(poShpLayer, nullptr);
            ZEKFeature oFeature(poShpLayer->GetLayerDefn());
            oFeature.SetGeometry(Geom("POINT (3 4)").get());
            ASSERT_EQ(poShpLayer->CreateFeature(&oFeature), ZEKERR_NONE);
        }
        std::unique_ptr<ZEKSQLiteDataSource> poDS(Open(osDB, true));
        ASSERT_TRUE(poDS);
        const int nCount = poDS->GetLayerCount();
        const std::string osSQL =
            "CREATE VIRTUAL TABLE vs USING VirtualShape('" +
            m_oDir.Path("vs") + "', 'UTF-8', 4326)";
        EXPECT_EQ(poDS->ExecuteSQL(osSQL.c_str(), nullptr, nullptr), nullptr);
        ASSERT_EQ(poDS->GetLayerCount(), nCount + 1);
        ZEKLayer *poVS = poDS->GetLayer(nCount);
        EXPECT_STREQ(poVS->GetName(), "vs");
        std::unique_ptr<ZEKFeature> poFeature(poVS->GetNextFeature());
        ASSERT_TRUE(poFeature);
        ASSERT_NE(poFeature->GetGeometryRef(), nullptr);
        EXPECT_EQ(poFeature->GetGeometryRef()->exportToWkt(), "POINT (3 4)");
    }
    EXPECT_EQ(Py(osDB, true,
                 "print(con.execute(\"SELECT f_table_name, "
                 "spatial_index_enabled FROM geometry_columns ORDER BY 1"
                 "\").fetchall())\n"
                 "print(con.execute(\"SELECT count(*) FROM idx_t_GEOMETRY"
                 "\").fetchone()[0])\n"),
              "[('later', 1), ('now', 1), ('t', 1)]\n100\n");

    // Over the R-tree: the filters give the rows SpatiaLite gives.
    const std::string osExpected =
        Py(osDB, true,
           "print(' '.join(str(r[0]) for r in con.execute(\"SELECT ogc_fid "
           "FROM t WHERE ROWID IN (SELECT pkid FROM idx_t_GEOMETRY WHERE "
           "xmax >= 2.5 AND xmin <= 6.5 AND ymax >= 1.5 AND ymin <= 8) AND "
           "MBRIntersects(GEOMETRY, BuildMBR(2.5, 1.5, 6.5, 8)) AND pop > "
           "1000 ORDER BY 1\")))\n");
    std::unique_ptr<ZEKSQLiteDataSource> poDS(Open(osDB, false));
    ASSERT_TRUE(poDS);
    ZEKLayer *poLayer = poDS->GetLayerByName("t");
    ASSERT_NE(poLayer, nullptr);
    auto poTable = static_cast<ZEKSQLiteTableLayer *>(poLayer);
    EXPECT_TRUE(poTable->HasFastSpatialFilter(0));
    poLayer->SetAttributeFilter("pop > 1000");
    poLayer->SetSpatialFilterRect(2.5, 1.5, 6.5, 8);
    std::string osIds;
    for (auto &&poFeature : poLayer)
        osIds += (osIds.empty() ? "" : " ") +
                 std::to_string(poFeature->GetFID());
    EXPECT_EQ(osIds + "\n", osExpected);
    EXPECT_NE(osIds, "");
}

}  // namespace
