// GeoPackage table schema changes: adding, altering, deleting and
// reordering fields, adding the geometry field, renaming the table; each
// checked with PRAGMA table_info, the bookkeeping tables, the triggers and
// the R-tree from Python's sqlite3, and with the data read back.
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

class GPKGSchemaTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gpkgtest::RegisterDrivers();
    }

    /* A layer "t" (point, EPSG:4326) with fields a (integer, indexed), b
     * (string), c (real) and three rows. */
    void MakeLayer(const std::string &osPath)
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(4326);
        ZEKLayer *poLayer = poDS->CreateLayer("t", &oSRS, wkbPoint, nullptr);
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oA("a", ZFTInteger);
        ASSERT_EQ(poLayer->CreateField(&oA), ZEKERR_NONE);
        ZEKFieldDefn oB("b", ZFTString);
        ASSERT_EQ(poLayer->CreateField(&oB), ZEKERR_NONE);
        ZEKFieldDefn oC("c", ZFTReal);
        ASSERT_EQ(poLayer->CreateField(&oC), ZEKERR_NONE);
        for (int i = 1; i <= 3; ++i)
        {
            const std::string osWKT = "POINT (" + std::to_string(i) + " 1)";
            auto poFeature = MakeFeature(poLayer, osWKT.c_str());
            poFeature->SetField("a", i);
            poFeature->SetField("b", ("s" + std::to_string(i)).c_str());
            poFeature->SetField("c", i * 0.5);
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        }
        ASSERT_EQ(poLayer->SyncToDisk(), ZEKERR_NONE);
        SQLRunCommand(poDS->GetDB(), "CREATE INDEX idx_a ON t(a)");
    }
};

const char *kTableInfo =
    "def info(t):\n"
    "    return [(r[1], r[2], r[3], r[4]) for r in con.execute('PRAGMA "
    "table_info(\"%s\")' % t)]\n";

}  // namespace

TEST_F(GPKGSchemaTest, CreateFieldOnAnExistingTable)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("add.gpkg");
    MakeLayer(osPath);
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oStr("w10", ZFTString);
        oStr.SetWidth(10);
        ASSERT_EQ(poLayer->CreateField(&oStr), ZEKERR_NONE);
        ZEKFieldDefn oReal("p3", ZFTReal);
        oReal.SetPrecision(3);
        ASSERT_EQ(poLayer->CreateField(&oReal), ZEKERR_NONE);
        EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldDefn(4)->GetPrecision(), 0);
        ZEKFieldDefn oDT("dt", ZFTDateTime);
        oDT.SetDefault("'2024/01/02 03:04:05'");
        ASSERT_EQ(poLayer->CreateField(&oDT), ZEKERR_NONE);
        ZEKFieldDefn oDTms("dtms", ZFTDateTime);
        oDTms.SetDefault("'2024/01/02 03:04:05.250'");
        ASSERT_EQ(poLayer->CreateField(&oDTms), ZEKERR_NONE);
        ZEKFieldDefn oNN("nn", ZFTString);
        oNN.SetNullable(FALSE);
        ASSERT_EQ(poLayer->CreateField(&oNN), ZEKERR_NONE);
        ZEKFieldDefn oJSON("js", ZFTString);
        oJSON.SetSubType(ZFSTJSON);
        ASSERT_EQ(poLayer->CreateField(&oJSON), ZEKERR_NONE);
        ErrorCatcher oErrors;
        ZEKFieldDefn oFID("fid", ZFTString);
        EXPECT_EQ(poLayer->CreateField(&oFID), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Wrong field type for fid"));
    }
    {
        const char *const apszNoPrecision[] = {"PRECISION=NO", nullptr};
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ZEKLayer *poLayer =
            poDS->CreateLayer("np", nullptr, wkbNone, apszNoPrecision);
        ZEKFieldDefn oStr("w10", ZFTString);
        oStr.SetWidth(10);
        ASSERT_EQ(poLayer->CreateField(&oStr), ZEKERR_NONE);
        auto poFeature = MakeFeature(poLayer, nullptr);
        ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
    }
    const std::string osOut = CheckWithPython(
        "con = sqlite3.connect(r'''" + osPath + "''')\n" + kTableInfo +
        "print(info('t')[5:])\n"
        "print(info('np'))\n"
        "print(con.execute('SELECT dt, dtms, nn FROM t WHERE fid = "
        "1').fetchone())\n"
        "print(con.execute('SELECT table_name, column_name, mime_type FROM "
        "gpkg_data_columns').fetchall())\n");
    EXPECT_EQ(osOut,
              "[('w10', 'TEXT(10)', 0, None), ('p3', 'REAL', 0, None), ('dt', "
              "'DATETIME', 0, \"'2024-01-02T03:04:05Z'\"), ('dtms', "
              "'DATETIME', 0, \"'2024-01-02T03:04:05.250Z'\"), ('nn', 'TEXT', "
              "1, \"''\"), ('js', 'TEXT', 0, None)]\n"
              "[('fid', 'INTEGER', 1, None), ('w10', 'TEXT', 0, None)]\n"
              "('2024-01-02T03:04:05Z', '2024-01-02T03:04:05.250Z', '')\n"
              "[('t', 'js', 'application/json')]\n");
}

TEST_F(GPKGSchemaTest, AlterFieldDefnMethods)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("alter.gpkg");
    MakeLayer(osPath);
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        ASSERT_NE(poLayer, nullptr);
        // Rename only: SQLite's column rename, index kept as it is.
        ZEKFieldDefn oRename("a2", ZFTInteger);
        ASSERT_EQ(poLayer->AlterFieldDefn(0, &oRename, 1), ZEKERR_NONE);
        // Rename and type change outside a transaction: schema rewrite,
        // single-column indexes come back on the new name.
        ZEKFieldDefn oRetype("a3", ZFTReal);
        ASSERT_EQ(poLayer->AlterFieldDefn(0, &oRetype, 1 | 2), ZEKERR_NONE);
        {
            ErrorCatcher oErrors;
            ZEKFieldDefn oClash("A3", ZFTString);
            EXPECT_EQ(poLayer->AlterFieldDefn(1, &oClash, 1), ZEKERR_FAILURE);
            EXPECT_TRUE(
                oErrors.Has("Field name A3 is already used for another field"));
            EXPECT_EQ(poLayer->AlterFieldDefn(7, &oClash, 1), ZEKERR_FAILURE);
            EXPECT_TRUE(oErrors.Has("Invalid field index"));
        }
        // NOT NULL: rebuild with the rows copied.
        ZEKFieldDefn oNotNull("b", ZFTString);
        oNotNull.SetNullable(FALSE);
        ASSERT_EQ(poLayer->AlterFieldDefn(1, &oNotNull, 8), ZEKERR_NONE);
        // Fails with rollback when a row holds NULL.
        auto poNull = MakeFeature(poLayer, "POINT (9 9)");
        poNull->SetField("a3", 9);
        poNull->SetField("b", "n");
        ASSERT_EQ(poLayer->CreateFeature(poNull.get()), ZEKERR_NONE);
        ZEKFieldDefn oNotNullC("c", ZFTReal);
        oNotNullC.SetNullable(FALSE);
        {
            ErrorCatcher oErrors;
            EXPECT_NE(poLayer->AlterFieldDefn(2, &oNotNullC, 8), ZEKERR_NONE);
        }
        EXPECT_TRUE(poLayer->GetLayerDefn()->GetFieldDefn(2)->IsNullable());
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetFeature(2));
        ASSERT_NE(poFeature, nullptr);
        EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble("a3"), 2.0);
        EXPECT_STREQ(poFeature->GetFieldAsString("b"), "s2");
    }
    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath + "''')\n" + kTableInfo +
        "print(info('t'))\n"
        "print(sorted(r for r in con.execute(\"SELECT name, sql FROM "
        "sqlite_master WHERE type = 'index' AND tbl_name = 't' AND sql IS "
        "NOT NULL\")))\n"
        "print(con.execute(\"SELECT count(*) FROM sqlite_master WHERE type = "
        "'trigger' AND tbl_name = 't'\").fetchone()[0])\n"
        "print(con.execute('SELECT fid, a3, b, c FROM t ORDER BY "
        "fid').fetchall())\n"
        "print(rtree_problems(con, 't'))\n"
        "print(con.execute('PRAGMA integrity_check').fetchone()[0])\n");
    EXPECT_EQ(osOut,
              "[('fid', 'INTEGER', 1, None), ('geom', 'POINT', 0, None), "
              "('a3', 'REAL', 0, None), ('b', 'TEXT', 1, None), ('c', 'REAL', "
              "0, None)]\n"
              "[('idx_a', 'CREATE INDEX idx_a ON t(\"a3\")')]\n8\n"
              "[(1, 1.0, 's1', 0.5), (2, 2.0, 's2', 1.0), (3, 3.0, 's3', "
              "1.5), (4, 9.0, 'n', None)]\n[]\nok\n");
}

TEST_F(GPKGSchemaTest, DeleteAndReorderFields)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("del.gpkg");
    MakeLayer(osPath);
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oJSON("js", ZFTString);
        oJSON.SetSubType(ZFSTJSON);
        ASSERT_EQ(poLayer->CreateField(&oJSON), ZEKERR_NONE);
        ASSERT_EQ(poLayer->DeleteField(3), ZEKERR_NONE);
        {
            ErrorCatcher oErrors;
            int anBad[] = {0, 0, 1};
            EXPECT_NE(poLayer->ReorderFields(anBad), ZEKERR_NONE);
        }
        int anMap[] = {2, 0, 1};
        ASSERT_EQ(poLayer->ReorderFields(anMap), ZEKERR_NONE);
        EXPECT_STREQ(poLayer->GetLayerDefn()->GetFieldDefn(0)->GetNameRef(),
                     "c");
        ASSERT_EQ(poLayer->DeleteField(2), ZEKERR_NONE);
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetFeature(3));
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFieldCount(), 2);
        EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble(0), 1.5);
        EXPECT_EQ(poFeature->GetFieldAsInteger(1), 3);
    }
    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath + "''')\n" + kTableInfo +
        "print([r[0] for r in info('t')])\n"
        "print(con.execute('SELECT * FROM gpkg_data_columns').fetchall())\n"
        "print(con.execute(\"SELECT count(*) FROM sqlite_master WHERE type = "
        "'trigger' AND tbl_name = 't'\").fetchone()[0])\n"
        "print(con.execute('SELECT c, a FROM t ORDER BY fid').fetchall())\n"
        "print(rtree_problems(con, 't'))\n");
    EXPECT_EQ(osOut, "['fid', 'geom', 'c', 'a']\n[]\n8\n"
                     "[(0.5, 1), (1.0, 2), (1.5, 3)]\n[]\n");
}

TEST_F(GPKGSchemaTest, GeometryFieldAddedLater)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("geomfield.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->CreateLayer("t", nullptr, wkbNone, nullptr);
        ASSERT_NE(poLayer, nullptr);
        auto poFeature = MakeFeature(poLayer, nullptr);
        ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(3857);
        ZEKGeomFieldDefn oGeom("", wkbPoint25D);
        oGeom.SetSpatialRef(&oSRS);
        ASSERT_EQ(poLayer->CreateGeomField(&oGeom), ZEKERR_NONE);
        ErrorCatcher oErrors;
        EXPECT_EQ(poLayer->CreateGeomField(&oGeom), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Cannot create more than on geometry field"));

        // Before the table exists, fields only extend the definition.
        ZEKLayer *poNew = poDS->CreateLayer("n", nullptr, wkbNone, nullptr);
        ZEKFieldDefn oF("f", ZFTInteger);
        ASSERT_EQ(poNew->CreateField(&oF), ZEKERR_NONE);
        ZEKGeomFieldDefn oGeomN("g", wkbLineString);
        ASSERT_EQ(poNew->CreateGeomField(&oGeomN), ZEKERR_NONE);
    }
    const std::string osOut = CheckWithPython(
        "con = sqlite3.connect(r'''" + osPath + "''')\n" + kTableInfo +
        "print(info('t'))\n"
        "print(info('n'))\n"
        "print(con.execute('SELECT table_name, data_type, srs_id FROM "
        "gpkg_contents ORDER BY 1').fetchall())\n"
        "print(con.execute('SELECT * FROM gpkg_geometry_columns ORDER BY "
        "1').fetchall())\n");
    EXPECT_EQ(osOut,
              "[('fid', 'INTEGER', 1, None), ('geom', 'POINT', 0, None)]\n"
              "[('fid', 'INTEGER', 1, None), ('g', 'LINESTRING', 0, None), "
              "('f', 'MEDIUMINT', 0, None)]\n"
              "[('n', 'features', 0), ('t', 'features', 0)]\n"
              "[('n', 'g', 'LINESTRING', 0, 0, 0), ('t', 'geom', 'POINT', "
              "3857, 0, 0)]\n");
}

TEST_F(GPKGSchemaTest, RenameTableWithItsIndex)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("rename.gpkg");
    MakeLayer(osPath);
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poOther = poDS->CreateLayer("other", nullptr, wkbNone,
                                              nullptr);
        ASSERT_NE(poOther, nullptr);
        ASSERT_EQ(poOther->SyncToDisk(), ZEKERR_NONE);
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        ASSERT_NE(poLayer, nullptr);
        {
            ErrorCatcher oErrors;
            EXPECT_EQ(poLayer->Rename("OTHER"), ZEKERR_FAILURE);
            EXPECT_TRUE(oErrors.Has("Table OTHER already exists"));
        }
        ASSERT_EQ(poLayer->Rename("renamed"), ZEKERR_NONE);
        EXPECT_STREQ(poLayer->GetName(), "renamed");
        auto poFeature = MakeFeature(poLayer, "POINT (7 7)");
        ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        poLayer->SetSpatialFilterRect(6, 6, 8, 8);
        EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    }
    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath +
        "''')\n"
        "print(sorted(r[0] for r in con.execute(\"SELECT name FROM "
        "sqlite_master WHERE name LIKE 'rtree%' OR tbl_name = 'renamed'\")))\n"
        "print(con.execute(\"SELECT table_name, identifier FROM gpkg_contents "
        "WHERE table_name <> 'other'\").fetchall())\n"
        "print(con.execute('SELECT table_name FROM gpkg_geometry_columns')"
        ".fetchall())\n"
        "print(con.execute(\"SELECT table_name, feature_count FROM "
        "gpkg_zek_contents WHERE table_name <> 'other'\").fetchall())\n"
        "print(con.execute(\"SELECT table_name FROM gpkg_extensions WHERE "
        "extension_name = 'gpkg_rtree_index'\").fetchall())\n"
        "print(rtree_problems(con, 'renamed'))\n");
    EXPECT_EQ(osOut,
              "['idx_a', 'renamed', 'rtree_renamed_geom', "
              "'rtree_renamed_geom_delete', 'rtree_renamed_geom_insert', "
              "'rtree_renamed_geom_node', 'rtree_renamed_geom_parent', "
              "'rtree_renamed_geom_rowid', "
              "'rtree_renamed_geom_update1', 'rtree_renamed_geom_update2', "
              "'rtree_renamed_geom_update3', 'rtree_renamed_geom_update4', "
              "'trigger_delete_feature_count_renamed', "
              "'trigger_insert_feature_count_renamed']\n"
              "[('renamed', 'renamed')]\n[('renamed',)]\n[('renamed', 4)]\n"
              "[('renamed',)]\n[]\n");
}

TEST_F(GPKGSchemaTest, ReadOnlyAndIdentifierMetadata)
{
    TempDir oDir;
    const std::string osPath = oDir.Path("ro.gpkg");
    MakeLayer(osPath);
    {
        DatasetHolder poDS(OpenGPKG(osPath, false));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        ErrorCatcher oErrors;
        ZEKFieldDefn oF("x", ZFTInteger);
        EXPECT_EQ(poLayer->CreateField(&oF), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has(
            "CreateField : unsupported operation on a read-only datasource."));
        auto poFeature = MakeFeature(poLayer, "POINT (1 1)");
        EXPECT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_FAILURE);
        EXPECT_EQ(poLayer->Rename("z"), ZEKERR_FAILURE);
        EXPECT_EQ(poDS->CreateLayer("new", nullptr, wkbPoint, nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has("opened read-only"));
    }
    DatasetHolder poDS(OpenGPKG(osPath, true));
    const char *const apszId[] = {"IDENTIFIER=myid", nullptr};
    ZEKLayer *poLayer = poDS->CreateLayer("idl", nullptr, wkbPoint, apszId);
    ASSERT_NE(poLayer, nullptr);
    EXPECT_EQ(poLayer->SetMetadataItem("IDENTIFIER", "other"), QE_None);
    EXPECT_STREQ(poLayer->GetMetadataItem("IDENTIFIER"), "myid");
}
