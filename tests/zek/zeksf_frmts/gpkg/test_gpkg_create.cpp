// GeoPackage creation and layer management: the core tables, header stamps
// and triggers of a new file checked with Python's sqlite3, layer creation
// checks (names, identifiers, OVERWRITE, aspatial variants) and layer
// deletion with every bookkeeping row.
#include "gpkg_write_helpers.h"

#include <memory>

namespace
{

using gpkgtest::CheckWithPython;
using gpkgtest::CreateGPKG;
using gpkgtest::DatasetHolder;
using gpkgtest::ErrorCatcher;
using gpkgtest::MakeFeature;
using gpkgtest::OpenGPKG;
using gpkgtest::TempDir;

class GPKGCreateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gpkgtest::RegisterDrivers();
    }
};

}  // namespace

TEST_F(GPKGCreateTest, NewFileHoldsTheCoreTables)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    struct Case
    {
        const char *pszVersion;
        const char *pszZekContents;
        const char *pszTriggers;
        const char *pszExpected;
    };
    const Case asCases[] = {
        {nullptr, nullptr, nullptr,
         "app=0x47504b47 uv=10200 zek=1 gc=1 tms=1 tm=1 trig=10 srs=[-1, 0, "
         "4326] ok"},
        {"1.1", nullptr, nullptr,
         "app=0x47503131 uv=0 zek=1 gc=1 tms=1 tm=1 trig=10 srs=[-1, 0, 4326] "
         "ok"},
        {"1.3", "NO", "NO",
         "app=0x47504b47 uv=10300 zek=0 gc=1 tms=1 tm=1 trig=0 srs=[-1, 0, "
         "4326] ok"},
    };
    for (const auto &sCase : asCases)
    {
        TempDir oDir;
        const std::string osPath = oDir.Path("core.gpkg");
        QOXStringList aosOptions;
        if (sCase.pszVersion)
            aosOptions.SetNameValue("VERSION", sCase.pszVersion);
        if (sCase.pszZekContents)
            aosOptions.SetNameValue("ADD_GPKG_ZEK_CONTENTS",
                                    sCase.pszZekContents);
        QOXConfigOptionSetter oTriggers("CREATE_TRIGGERS", sCase.pszTriggers,
                                        false);
        {
            DatasetHolder poDS(CreateGPKG(osPath, aosOptions.List()));
            ASSERT_NE(poDS, nullptr);
        }
        const std::string osOut = CheckWithPython(
            "con = sqlite3.connect(r'''" + osPath +
            "''')\n"
            "def has(n):\n"
            "    return con.execute(\"SELECT count(*) FROM sqlite_master "
            "WHERE name = ?\", (n,)).fetchone()[0]\n"
            "app = con.execute('PRAGMA application_id').fetchone()[0]\n"
            "uv = con.execute('PRAGMA user_version').fetchone()[0]\n"
            "trig = con.execute(\"SELECT count(*) FROM sqlite_master WHERE "
            "type='trigger' AND tbl_name='gpkg_tile_matrix'\").fetchone()[0]\n"
            "srs = [r[0] for r in con.execute('SELECT srs_id FROM "
            "gpkg_spatial_ref_sys ORDER BY srs_id')]\n"
            "ic = con.execute('PRAGMA integrity_check').fetchone()[0]\n"
            "print('app=0x%08x uv=%d zek=%d gc=%d tms=%d tm=%d trig=%d srs=%s "
            "%s' % (app, uv, has('gpkg_zek_contents'), "
            "has('gpkg_geometry_columns'), has('gpkg_tile_matrix_set'), "
            "has('gpkg_tile_matrix'), trig, srs, ic))\n");
        EXPECT_EQ(osOut, std::string(sCase.pszExpected) + "\n")
            << (sCase.pszVersion ? sCase.pszVersion : "default");
    }
}

TEST_F(GPKGCreateTest, TileMatrixTriggersRejectBadRows)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("trig.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
    }
    const std::string osOut = CheckWithPython(
        "con = sqlite3.connect(r'''" + osPath +
        "''')\n"
        "con.execute(\"INSERT INTO gpkg_contents (table_name, data_type) "
        "VALUES ('t', 'tiles')\")\n"
        "for row in [(-1, 1, 1, 1, 1), (0, 0, 1, 1, 1), (0, 1, 1, 0, 1), "
        "(0, 1, 1, 1, 1)]:\n"
        "    try:\n"
        "        con.execute('INSERT INTO gpkg_tile_matrix VALUES (\\'t\\', ?, "
        "?, ?, 256, 256, ?, ?)', row)\n"
        "        print('inserted')\n"
        "    except sqlite3.Error as e:\n"
        "        print(e)\n");
    EXPECT_EQ(osOut,
              "insert on table 'gpkg_tile_matrix' violates constraint: "
              "zoom_level cannot be less than 0\n"
              "insert on table 'gpkg_tile_matrix' violates constraint: "
              "matrix_width cannot be less than 1\n"
              "insert on table 'gpkg_tile_matrix' violates constraint: "
              "pixel_x_size must be greater than 0\n"
              "inserted\n");
}

TEST_F(GPKGCreateTest, RefusedCreations)
{
    TempDir oDir;
    // A file that no driver claims is not replaced by the creation.
    const std::string osPath = oDir.Path("exists.gpkg");
    {
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        VUQFWriteL("not a database", 1, 14, fp);
        VUQFCloseL(fp);
    }
    const std::string osBefore = voxatest::ReadWholeFile(osPath);
    {
        ErrorCatcher oErrors;
        DatasetHolder poDS(CreateGPKG(osPath));
        EXPECT_EQ(poDS, nullptr);
        EXPECT_TRUE(oErrors.Has("already exists"));
    }
    EXPECT_EQ(voxatest::ReadWholeFile(osPath), osBefore);

    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("GPKG");
    struct Case
    {
        int nBands;
        VOXADataType eDT;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {5, VDT_Byte, "Only 1 (Grey/ColorTable)"},
        {2, VDT_Int16, "Only single band dataset supported"},
        {1, VDT_Float64, "Only Byte, Int16, UInt16 or Float32 supported"},
    };
    for (const auto &sCase : asCases)
    {
        ErrorCatcher oErrors;
        const std::string osRaster = oDir.Path("raster.gpkg");
        DatasetHolder poDS(static_cast<VOXAGeoPackageDataset *>(
            poDriver->Create(osRaster.c_str(), 10, 10, sCase.nBands, sCase.eDT,
                             nullptr)));
        EXPECT_EQ(poDS, nullptr);
        EXPECT_TRUE(oErrors.Has(sCase.pszMessage)) << sCase.pszMessage;
        VUQStatBufL sStat;
        EXPECT_NE(VUQStatL(osRaster.c_str(), &sStat), 0);
    }
}

TEST_F(GPKGCreateTest, DefinitionColumnAndExtension)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("wkt2.gpkg");
    {
        QOXConfigOptionSetter oOpt("GPKG_ADD_DEFINITION_12_063", "YES", false);
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
    }
    const std::string osOut = CheckWithPython(
        "con = sqlite3.connect(r'''" + osPath +
        "''')\n"
        "for r in con.execute('SELECT srs_id, substr(definition_12_063, 1, 7) "
        "FROM gpkg_spatial_ref_sys ORDER BY srs_id'):\n"
        "    print(r)\n"
        "print(con.execute('SELECT table_name, column_name, extension_name, "
        "scope FROM gpkg_extensions').fetchall())\n");
    EXPECT_EQ(osOut, "(-1, 'undefin')\n(0, 'undefin')\n(4326, 'GEODCRS')\n"
                     "[('gpkg_spatial_ref_sys', 'definition_12_063', "
                     "'gpkg_crs_wkt', 'read-write')]\n");
}

TEST_F(GPKGCreateTest, LayerNameChecks)
{
    TempDir oDir;
    const std::string osPath = oDir.Path("names.gpkg");
    DatasetHolder poDS(CreateGPKG(osPath));
    ASSERT_NE(poDS, nullptr);
    struct Case
    {
        const char *pszName;
        const char *pszFID;
        const char *pszMessage; /* null: accepted */
    };
    const Case asCases[] = {
        {"a b", nullptr, "may not contain special characters"},
        {"a-b", nullptr, "may not contain special characters"},
        {"a.b", nullptr, "may not contain special characters"},
        {"gpkgfoo", nullptr, "reserved geopackage prefix"},
        {"GPKGfoo", nullptr, nullptr},
        {"ok", "f@d", "The primary key (f@d) name"},
        {"ok2", "my_fid", nullptr},
    };
    for (const auto &sCase : asCases)
    {
        ErrorCatcher oErrors;
        QOXStringList aosOptions;
        if (sCase.pszFID)
            aosOptions.SetNameValue("FID", sCase.pszFID);
        ZEKLayer *poLayer = poDS->CreateLayer(sCase.pszName, nullptr, wkbPoint,
                                              aosOptions.List());
        if (sCase.pszMessage)
        {
            EXPECT_EQ(poLayer, nullptr) << sCase.pszName;
            EXPECT_TRUE(oErrors.Has(sCase.pszMessage)) << sCase.pszName;
        }
        else
            EXPECT_NE(poLayer, nullptr) << sCase.pszName;
    }
    QOXConfigOptionSetter oOff("GPKG_NAME_CHECK", "NO", false);
    EXPECT_NE(poDS->CreateLayer("x y", nullptr, wkbPoint, nullptr), nullptr);
    EXPECT_NE(poDS->CreateLayer("gpkgbar", nullptr, wkbPoint, nullptr),
              nullptr);
}

TEST_F(GPKGCreateTest, IdentifiersAndOverwrite)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("ids.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        const char *const apszId[] = {"IDENTIFIER=shared", nullptr};
        ZEKLayer *poA = poDS->CreateLayer("a", nullptr, wkbPoint, apszId);
        ASSERT_NE(poA, nullptr);
        {
            ErrorCatcher oErrors;
            EXPECT_EQ(poDS->CreateLayer("b", nullptr, wkbPoint, apszId),
                      nullptr);
            EXPECT_TRUE(
                oErrors.Has("Identifier shared is already used by table a"));
        }
        {
            ErrorCatcher oErrors;
            EXPECT_EQ(poDS->CreateLayer("a", nullptr, wkbPoint, nullptr),
                      nullptr);
            EXPECT_TRUE(oErrors.Has("already exists, CreateLayer failed"));
        }
        auto poFeature = MakeFeature(poA, "POINT (1 2)");
        ASSERT_EQ(poA->CreateFeature(poFeature.get()), ZEKERR_NONE);
        // Overwriting may reuse the identifier of the layer it replaces.
        const char *const apszOverwrite[] = {"OVERWRITE=YES",
                                             "IDENTIFIER=shared", nullptr};
        ZEKLayer *poA2 =
            poDS->CreateLayer("a", nullptr, wkbLineString, apszOverwrite);
        ASSERT_NE(poA2, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 1);
        const char *const apszAspatial[] = {"ASPATIAL_VARIANT=NOT_REGISTERED",
                                            nullptr};
        ZEKLayer *poNR =
            poDS->CreateLayer("notreg", nullptr, wkbNone, apszAspatial);
        ASSERT_NE(poNR, nullptr);
        ZEKLayer *poAttr = poDS->CreateLayer("attr", nullptr, wkbNone, nullptr);
        ASSERT_NE(poAttr, nullptr);
        ErrorCatcher oErrors;
        const char *const apszBad[] = {"ASPATIAL_VARIANT=ZEK_ASPATIAL",
                                       nullptr};
        EXPECT_EQ(poDS->CreateLayer("bad", nullptr, wkbNone, apszBad), nullptr);
        EXPECT_TRUE(oErrors.Has("no longer supported"));
    }
    // The identifier is also found through gpkg_contents after reopening.
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        ErrorCatcher oErrors;
        const char *const apszId[] = {"IDENTIFIER=shared", nullptr};
        EXPECT_EQ(poDS->CreateLayer("c", nullptr, wkbPoint, apszId), nullptr);
        EXPECT_TRUE(oErrors.Has("is already used by table a"));
    }
    const std::string osOut = CheckWithPython(
        "con = sqlite3.connect(r'''" + osPath +
        "''')\n"
        "print(con.execute('SELECT table_name, data_type, identifier FROM "
        "gpkg_contents ORDER BY table_name').fetchall())\n"
        "print(con.execute('SELECT table_name, geometry_type_name FROM "
        "gpkg_geometry_columns').fetchall())\n"
        "print(con.execute(\"SELECT count(*) FROM sqlite_master WHERE name IN "
        "('notreg', 'rtree_a_geom')\").fetchone()[0])\n"
        "print(con.execute('SELECT count(*) FROM a').fetchone()[0])\n"
        "print(con.execute('SELECT table_name FROM gpkg_zek_contents ORDER BY "
        "1').fetchall())\n");
    EXPECT_EQ(osOut, "[('a', 'features', 'shared'), ('attr', 'attributes', "
                     "'attr')]\n"
                     "[('a', 'LINESTRING')]\n"
                     "2\n0\n[('a',), ('attr',)]\n");
}

TEST_F(GPKGCreateTest, DeleteLayerRemovesEveryRegistration)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("del.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        for (const char *pszName : {"keep", "drop"})
        {
            ZEKLayer *poLayer =
                poDS->CreateLayer(pszName, nullptr, wkbCircularString, nullptr);
            ASSERT_NE(poLayer, nullptr);
            auto poFeature =
                MakeFeature(poLayer, "CIRCULARSTRING (0 0,1 1,2 0)");
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        }
    }
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        const int iDrop = poDS->FindLayerIndex("drop");
        ASSERT_GE(iDrop, 0);
        EXPECT_EQ(poDS->DeleteLayer(iDrop), ZEKERR_NONE);
        EXPECT_EQ(poDS->GetLayerCount(), 1);
        EXPECT_FALSE(poDS->DeleteLayerOrRasterTable("nothing"));
        EXPECT_EQ(poDS->DeleteLayer(5), ZEKERR_FAILURE);
    }
    const std::string osOut = CheckWithPython(
        "con = sqlite3.connect(r'''" + osPath +
        "''')\n"
        "for t in ['gpkg_contents', 'gpkg_geometry_columns', "
        "'gpkg_extensions', 'gpkg_zek_contents']:\n"
        "    print(t, sorted(set(r[0] for r in con.execute('SELECT "
        "table_name FROM ' + t))))\n"
        "print(sorted(r[0] for r in con.execute(\"SELECT name FROM "
        "sqlite_master WHERE name LIKE '%drop%'\")))\n"
        "print(con.execute('PRAGMA integrity_check').fetchone()[0])\n");
    EXPECT_EQ(osOut, "gpkg_contents ['keep']\n"
                     "gpkg_geometry_columns ['keep']\n"
                     "gpkg_extensions ['keep']\n"
                     "gpkg_zek_contents ['keep']\n[]\nok\n");
}

TEST_F(GPKGCreateTest, DeleteLayerFailsOnForeignKey)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("fk.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->CreateLayer("parent", nullptr, wkbNone,
                                              nullptr);
        ASSERT_NE(poLayer, nullptr);
        auto poFeature = MakeFeature(poLayer, nullptr);
        ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
    }
    CheckWithPython("con = sqlite3.connect(r'''" + osPath +
                    "''')\n"
                    "con.execute('CREATE TABLE child (id INTEGER PRIMARY KEY, "
                    "p INTEGER REFERENCES parent(fid))')\n"
                    "con.execute('INSERT INTO child VALUES (1, 1)')\n"
                    "con.commit()\n");
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        ErrorCatcher oErrors;
        const int iLayer = poDS->FindLayerIndex("parent");
        ASSERT_GE(iLayer, 0);
        EXPECT_NE(poDS->DeleteLayer(iLayer), ZEKERR_NONE);
        EXPECT_GE(poDS->FindLayerIndex("parent"), 0);
    }
    const std::string osOut = CheckWithPython(
        "con = sqlite3.connect(r'''" + osPath +
        "''')\n"
        "print(con.execute(\"SELECT count(*) FROM gpkg_contents WHERE "
        "table_name = 'parent'\").fetchone()[0], con.execute('SELECT count(*) "
        "FROM parent').fetchone()[0])\n");
    EXPECT_EQ(osOut, "1 1\n");
}

TEST_F(GPKGCreateTest, GeometryColumnsTableMadeOnDemand)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("nogc.gpkg");
    {
        QOXConfigOptionSetter oNoGC("CREATE_GEOMETRY_COLUMNS", "NO", false);
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
    }
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        QOXConfigOptionSetter oGC("ZEK_GPKG_GEOMCOLLECTION", "YES", false);
        ZEKLayer *poLayer = poDS->CreateLayer("gc", nullptr,
                                              wkbGeometryCollection, nullptr);
        ASSERT_NE(poLayer, nullptr);
        auto poFeature =
            MakeFeature(poLayer, "GEOMETRYCOLLECTION (POINT (1 2))");
        ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
    }
    const std::string osOut = CheckWithPython(
        "con = sqlite3.connect(r'''" + osPath +
        "''')\n"
        "print(con.execute('SELECT table_name, geometry_type_name FROM "
        "gpkg_geometry_columns').fetchall())\n"
        "print([r[2] for r in con.execute('PRAGMA table_info(gc)')])\n");
    EXPECT_EQ(osOut, "[('gc', 'GEOMCOLLECTION')]\n['INTEGER', "
                     "'GEOMCOLLECTION']\n");
}

// The structural requirements of GeoPackage 1.3 that concern vector files,
// stated as SQL on a file with a spatial and an attribute layer.
TEST_F(GPKGCreateTest, StructuralRequirementsAsSQL)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("req.gpkg");
    {
        const char *const apszOptions[] = {"VERSION=1.3", nullptr};
        DatasetHolder poDS(CreateGPKG(osPath, apszOptions));
        ASSERT_NE(poDS, nullptr);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(32632);
        ZEKLayer *poLayer = poDS->CreateLayer("roads", &oSRS,
                                              wkbLineString25D, nullptr);
        ASSERT_NE(poLayer, nullptr);
        for (const char *pszWKT : {"LINESTRING Z (500000 4000000 1,500010 "
                                   "4000020 2)",
                                   "LINESTRING Z (499990 3999990 0,500000 "
                                   "4000000 5)"})
        {
            auto poFeature = MakeFeature(poLayer, pszWKT);
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        }
        ZEKLayer *poAttr = poDS->CreateLayer("attrs", nullptr, wkbNone,
                                             nullptr);
        ASSERT_NE(poAttr, nullptr);
        auto poRow = MakeFeature(poAttr, nullptr);
        ASSERT_EQ(poAttr->CreateFeature(poRow.get()), ZEKERR_NONE);
    }
    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath +
        "''')\n"
        "checks = [\n"
        " ('PRAGMA application_id', 1196444487),\n"
        " ('PRAGMA user_version', 10300),\n"
        " ('PRAGMA integrity_check', 'ok'),\n"
        " ('SELECT count(*) FROM pragma_foreign_key_check()', 0),\n"
        " (\"SELECT group_concat(name || ':' || type || ':' || \\\"notnull\\\" || ':' || pk) FROM "
        "pragma_table_info('gpkg_spatial_ref_sys')\", "
        "'srs_name:TEXT:1:0,srs_id:INTEGER:1:1,organization:TEXT:1:0,"
        "organization_coordsys_id:INTEGER:1:0,definition:TEXT:1:0,"
        "description:TEXT:0:0'),\n"
        " (\"SELECT group_concat(name || ':' || type) FROM "
        "pragma_table_info('gpkg_contents')\", "
        "'table_name:TEXT,data_type:TEXT,identifier:TEXT,description:TEXT,"
        "last_change:DATETIME,min_x:DOUBLE,min_y:DOUBLE,max_x:DOUBLE,"
        "max_y:DOUBLE,srs_id:INTEGER'),\n"
        " (\"SELECT group_concat(name || ':' || type) FROM "
        "pragma_table_info('gpkg_geometry_columns')\", "
        "'table_name:TEXT,column_name:TEXT,geometry_type_name:TEXT,"
        "srs_id:INTEGER,z:TINYINT,m:TINYINT'),\n"
        " (\"SELECT count(*) FROM gpkg_spatial_ref_sys WHERE srs_id IN (-1, "
        "0, 4326)\", 3),\n"
        " (\"SELECT count(*) FROM gpkg_contents c JOIN gpkg_spatial_ref_sys "
        "s USING (srs_id)\", 2),\n"
        " (\"SELECT data_type FROM gpkg_contents WHERE table_name = "
        "'attrs'\", 'attributes'),\n"
        " (\"SELECT last_change GLOB "
        "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:"
        "[0-9][0-9].[0-9][0-9][0-9]Z' FROM gpkg_contents WHERE table_name = "
        "'roads'\", 1),\n"
        " (\"SELECT min_x || ',' || min_y || ',' || max_x || ',' || max_y "
        "FROM gpkg_contents WHERE table_name = 'roads'\", "
        "'499990.0,3999990.0,500010.0,4000020.0'),\n"
        " (\"SELECT geometry_type_name || srs_id || z || m FROM "
        "gpkg_geometry_columns WHERE table_name = 'roads'\", "
        "'LINESTRING3263210'),\n"
        " (\"SELECT organization || organization_coordsys_id FROM "
        "gpkg_spatial_ref_sys WHERE srs_id = 32632\", 'EPSG32632'),\n"
        " (\"SELECT type FROM pragma_table_info('roads') WHERE name = "
        "'geom'\", 'LINESTRING'),\n"
        " (\"SELECT pk FROM pragma_table_info('roads') WHERE name = 'fid' "
        "AND type = 'INTEGER'\", 1),\n"
        " (\"SELECT column_name || scope FROM gpkg_extensions WHERE "
        "table_name = 'roads' AND extension_name = 'gpkg_rtree_index'\", "
        "'geomwrite-only'),\n"
        " (\"SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
        "name IN ('rtree_roads_geom_insert', 'rtree_roads_geom_update1', "
        "'rtree_roads_geom_update2', 'rtree_roads_geom_update3', "
        "'rtree_roads_geom_update4', 'rtree_roads_geom_delete')\", 6),\n"
        " (\"SELECT sql LIKE '%USING rtree(id, minx, maxx, miny, maxy)%' "
        "FROM sqlite_master WHERE name = 'rtree_roads_geom'\", 1),\n"
        " (\"SELECT count(*) FROM gpkg_contents WHERE table_name NOT IN "
        "(SELECT name FROM sqlite_master)\", 0),\n"
        "]\n"
        "for q, want in checks:\n"
        "    got = con.execute(q).fetchone()[0]\n"
        "    if got != want:\n"
        "        print('FAIL', q, got)\n"
        "print(rtree_problems(con, 'roads'))\n");
    EXPECT_EQ(osOut, "[]\n");
}
