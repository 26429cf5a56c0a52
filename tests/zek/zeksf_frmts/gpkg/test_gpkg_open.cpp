// GeoPackage driver registration, identification from the SQLite header,
// and dataset opening: "GPKG:" names, in-memory and zipped files, the
// required tables, table listing with its limit, duplicates and
// LIST_ALL_TABLES, extension warnings and trigger repairs.
#include "gpkg_test_helpers.h"

#include "qox_vuq.h"

#include <cstring>

namespace
{

using gpkgtest::DatasetHolder;
using gpkgtest::ErrorCatcher;
using gpkgtest::MakeWithPython;
using gpkgtest::OpenGPKG;
using gpkgtest::TempDir;

class GPKGOpenTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gpkgtest::RegisterDrivers();
    }
};

/* A 100-byte SQLite header with the given application id and version. */
std::vector<uint8_t> Header(uint32_t nAppId, uint32_t nUserVersion)
{
    std::vector<uint8_t> ab(100, 0);
    memcpy(ab.data(), "SQLite format 3", 16);
    for (int i = 0; i < 4; ++i)
    {
        ab[static_cast<size_t>(68 + i)] =
            static_cast<uint8_t>(nAppId >> (24 - 8 * i));
        ab[static_cast<size_t>(60 + i)] =
            static_cast<uint8_t>(nUserVersion >> (24 - 8 * i));
    }
    return ab;
}

/* Writes the header bytes as a file of the virtual file layer. */
void WriteMem(const std::string &osName, const std::vector<uint8_t> &ab)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL(ab.data(), 1, ab.size(), fp);
    VUQFCloseL(fp);
}

}  // namespace

TEST_F(GPKGOpenTest, DriverMetadata)
{
    VOXADriverH hDrv = VOXAGetDriverByName("GPKG");
    ASSERT_NE(hDrv, nullptr);
    auto poDrv = VOXADriver::FromHandle(hDrv);
    EXPECT_STREQ(poDrv->GetMetadataItem("DMD_LONGNAME"), "GeoPackage");
    EXPECT_STREQ(poDrv->GetMetadataItem("DCAP_VECTOR"), "YES");
    EXPECT_STREQ(poDrv->GetMetadataItem("DCAP_VIRTUALIO"), "YES");
    EXPECT_STREQ(poDrv->GetMetadataItem("DMD_EXTENSION"), "gpkg");
    const char *pszOpen = poDrv->GetMetadataItem("DMD_OPENOPTIONLIST");
    ASSERT_NE(pszOpen, nullptr);
    EXPECT_NE(strstr(pszOpen, "name='LIST_ALL_TABLES'"), nullptr);
    QOXXMLNode *psTree = QOXParseXMLString(pszOpen);
    EXPECT_NE(psTree, nullptr);
    QOXDestroyXMLNode(psTree);

    // The creation option list is assembled once, on demand, and stays the
    // same text.
    const std::string osFirst =
        poDrv->GetMetadataItem("DMD_CREATIONOPTIONLIST");
    EXPECT_NE(osFirst.find("GoogleCRS84Quad"), std::string::npos);
    EXPECT_NE(osFirst.find("ADD_GPKG_ZEK_CONTENTS"), std::string::npos);
    EXPECT_EQ(osFirst, poDrv->GetMetadataItem("DMD_CREATIONOPTIONLIST"));
    psTree = QOXParseXMLString(osFirst.c_str());
    EXPECT_NE(psTree, nullptr);
    QOXDestroyXMLNode(psTree);
}

TEST_F(GPKGOpenTest, IdentifyTable)
{
    struct Case
    {
        const char *pszName;
        std::vector<uint8_t> abyHeader;
        bool bClaimed;
    };
    std::vector<uint8_t> abyShort = Header(0x47504B47, 10300);
    abyShort.resize(99);
    std::vector<uint8_t> abyNotSQLite = Header(0x47504B47, 10300);
    abyNotSQLite[0] = 's';
    const Case aoCases[] = {
        {"/vuqmem/gpkgid/a.gpkg", Header(0x47504B47, 10200), true},
        {"/vuqmem/gpkgid/b.gpkg", Header(0x47504B47, 10300), true},
        {"/vuqmem/gpkgid/c.gpkg", Header(0x47504B47, 10398), true},
        {"/vuqmem/gpkgid/d.sqlite", Header(0x47504B47, 10300), true},
        {"/vuqmem/gpkgid/e.sqlite", Header(0x47503130, 0), true},
        {"/vuqmem/gpkgid/f.sqlite", Header(0x47503131, 0), true},
        {"/vuqmem/gpkgid/g.sqlite", Header(0x47504B47, 10299), false},
        {"/vuqmem/gpkgid/h.gpkg", Header(0x47504B47, 10299), true},
        {"/vuqmem/gpkgid/i.gpkg", Header(0x47504B47, 10400), true},
        {"/vuqmem/gpkgid/j.gpkg", Header(0, 0), true},
        {"/vuqmem/gpkgid/k.GPKX", Header(0, 0), true},
        {"/vuqmem/gpkgid/l.db", Header(0, 0), false},
        {"/vuqmem/gpkgid/m.gpkg", abyShort, false},
        {"/vuqmem/gpkgid/n.gpkg", abyNotSQLite, false},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        WriteMem(oCase.pszName, oCase.abyHeader);
        ErrorCatcher oErrors;
        VOXAOpenInfo oOpenInfo(oCase.pszName, VOXA_OF_VECTOR);
        auto poDrv = VOXADriver::FromHandle(VOXAGetDriverByName("GPKG"));
        EXPECT_EQ(poDrv->IdentifyFunc(&oOpenInfo) != 0, oCase.bClaimed);
        EXPECT_TRUE(oErrors.m_aosMsg.empty());
    }
    // No file is inspected for the subdataset syntax.
    VOXAOpenInfo oOpenInfo("GPKG:/nonexistent.gpkg:t", VOXA_OF_VECTOR);
    EXPECT_TRUE(VOXADriver::FromHandle(VOXAGetDriverByName("GPKG"))
                    ->IdentifyFunc(&oOpenInfo));
    VUQRmdirRecursive("/vuqmem/gpkgid");
}

TEST_F(GPKGOpenTest, IdentificationWarningsOnOpen)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    struct Case
    {
        const char *pszFile;
        uint32_t nAppId;
        uint32_t nUserVersion;
        const char *pszWarning; /* null: no warning */
    };
    const Case aoCases[] = {
        {"ok.gpkg", 0x47504B47, 10300, nullptr},
        {"old.gpkg", 0x47503131, 0, nullptr},
        {"conf.sqlite", 0x47504B47, 10200,
         "has GPKG application_id, but non conformant file extension"},
        {"plain.gpkg", 0, 0, "GPKG: bad application_id=0x00000000 on"},
        {"v10299.gpkg", 0x47504B47, 10299,
         "GPKG: unrecognized user_version=0x0000283B (10299) on"},
        {"v10400.gpkg", 0x47504B47, 10400,
         "This version of GeoPackage user_version=0x000028A0 (10400, "
         "v1.4.0) on"},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszFile);
        const std::string osPath = oDir.Path(oCase.pszFile);
        MakeWithPython(osPath, QOXSPrintf("core(con, app_id=%u, "
                                          "user_version=%u)\n"
                                          "features(con, 'pts', 'POINT', "
                                          "[blob('POINT (1 2)')])",
                                          oCase.nAppId, oCase.nUserVersion));
        {
            ErrorCatcher oErrors;
            DatasetHolder poDS(OpenGPKG(osPath));
            ASSERT_NE(poDS, nullptr);
            EXPECT_EQ(poDS->GetLayerCount(), 1);
            if (oCase.pszWarning)
            {
                EXPECT_EQ(oErrors.Count(oCase.pszWarning), 1)
                    << (oErrors.m_aosMsg.empty() ? "" : oErrors.m_aosMsg[0]);
            }
            else
                EXPECT_TRUE(oErrors.m_aosMsg.empty());
            EXPECT_EQ(poDS->GetApplicationId(), oCase.nAppId);
        }
        if (oCase.pszWarning)
        {
            // Turned off, the identification messages become debug ones.
            QOXConfigOptionSetter oSet("GPKG_WARN_UNRECOGNIZED_APPLICATION_ID",
                                       "NO", false);
            ErrorCatcher oErrors;
            DatasetHolder poDS(OpenGPKG(osPath));
            ASSERT_NE(poDS, nullptr);
            if (strstr(oCase.pszWarning, "non conformant") == nullptr)
            {
                EXPECT_TRUE(oErrors.m_aosMsg.empty());
            }
        }
    }
}

TEST_F(GPKGOpenTest, SubdatasetNamesMemAndZip)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("a.gpkg");
    MakeWithPython(osPath,
                   "core(con)\n"
                   "features(con, 'pts', 'POINT', [blob('POINT (1 2)'), "
                   "blob('POINT (3 4)')])\n"
                   "features(con, 'lines', 'LINESTRING', "
                   "[blob('LINESTRING (0 0, 1 1)')])\n");

    {
        DatasetHolder poDS(OpenGPKG("GPKG:" + osPath + ":pts"));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 2);
        EXPECT_STREQ(poDS->GetFilename(), osPath.c_str());
    }
    {
        ErrorCatcher oErrors;
        EXPECT_EQ(OpenGPKG("GPKG:" + osPath), nullptr);
    }

    // In memory, read-only and for update.
    const std::string osMem = "/vuqmem/gpkgopen/a.gpkg";
    ASSERT_EQ(QOXCopyFile(osMem.c_str(), osPath.c_str()), 0);
    for (const bool bUpdate : {false, true})
    {
        DatasetHolder poDS(OpenGPKG(osMem, bUpdate));
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetLayerCount(), 2);
        EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(TRUE), 2);
    }
    VUQRmdirRecursive("/vuqmem/gpkgopen");

    // Inside a ZIP archive (read-only).
    const std::string osZip = oDir.Path("a.zip");
    ASSERT_EQ(system(("cd " + oDir.Dir() + " && zip -q a.zip a.gpkg").c_str()),
              0);
    {
        ErrorCatcher oErrors;
        DatasetHolder poDS(OpenGPKG("/vuqzip/" + osZip + "/a.gpkg"));
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetLayerCount(), 2);
        auto poLayer = poDS->GetLayerByName("lines");
        ASSERT_NE(poLayer, nullptr);
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetGeometryRef()->exportToWkt(),
                  "LINESTRING (0 0,1 1)");
        EXPECT_TRUE(oErrors.m_aosMsg.empty());
    }
}

TEST_F(GPKGOpenTest, DamagedBookkeeping)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;

    // gpkg_spatial_ref_sys missing: fails, also in update mode.
    const std::string osNoSrs = oDir.Path("nosrs.gpkg");
    MakeWithPython(osNoSrs, "core(con, srs=False)");
    for (const bool bUpdate : {false, true})
    {
        ErrorCatcher oErrors;
        EXPECT_EQ(OpenGPKG(osNoSrs, bUpdate), nullptr);
        EXPECT_TRUE(oErrors.Has("At least one of the required GeoPackage "
                                "tables, gpkg_spatial_ref_sys or "
                                "gpkg_contents, is missing"));
    }

    // No gpkg_geometry_columns: no layers; read-only fails, update opens.
    const std::string osNoGeomCols = oDir.Path("nogc.gpkg");
    MakeWithPython(osNoGeomCols,
                   "core(con)\ncon.execute('DROP TABLE gpkg_geometry_columns')");
    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ErrorCatcher oErrors;
        EXPECT_EQ(OpenGPKG(osNoGeomCols), nullptr);
        EXPECT_TRUE(oErrors.HasDebug("This GeoPackage has no vector content"));
    }
    {
        DatasetHolder poDS(OpenGPKG(osNoGeomCols, true));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 0);
    }

    // A contents row whose table is missing lists a layer whose schema
    // cannot load; a table listed twice is listed once with a warning.
    const std::string osBroken = oDir.Path("broken.gpkg");
    MakeWithPython(
        osBroken,
        "core(con)\n"
        "features(con, 'pts', 'POINT', [blob('POINT (1 2)')])\n"
        "con.execute(\"INSERT INTO gpkg_contents (table_name, data_type) "
        "VALUES ('ghost', 'features')\")\n"
        "con.execute(\"INSERT INTO gpkg_geometry_columns VALUES ('ghost', "
        "'geom', 'POINT', 4326, 0, 0)\")\n"
        "con.execute(\"INSERT INTO gpkg_geometry_columns VALUES ('pts', "
        "'geom2', 'POINT', 4326, 0, 0)\")\n");
    {
        ErrorCatcher oErrors;
        DatasetHolder poDS(OpenGPKG(osBroken));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 2);
        EXPECT_EQ(oErrors.Count("Table pts appearing several times in "
                                "gpkg_contents and/or gpkg_geometry_columns"),
                  1);
        auto poGhost = poDS->GetLayerByName("ghost");
        ASSERT_NE(poGhost, nullptr);
        poGhost->GetLayerDefn();
        EXPECT_TRUE(oErrors.Has("Table or view 'ghost' does not exist"));
        std::unique_ptr<ZEKFeature> poFeature(poGhost->GetNextFeature());
        EXPECT_EQ(poFeature, nullptr);
    }
}

TEST_F(GPKGOpenTest, TableLimitAndListAllTables)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("many.gpkg");
    MakeWithPython(
        osPath,
        "core(con)\n"
        "for n in ('a', 'b', 'c'):\n"
        "    features(con, n, 'POINT', [blob('POINT (1 2)')])\n"
        "con.execute('CREATE TABLE plain (id INTEGER PRIMARY KEY, v TEXT)')\n"
        "con.execute(\"INSERT INTO plain VALUES (1, 'x')\")\n"
        "con.execute('CREATE TABLE gpkg_private (id INTEGER PRIMARY KEY)')\n");
    {
        QOXConfigOptionSetter oLimit("ZEK_TABLE_LIMIT", "2", false);
        ErrorCatcher oErrors;
        DatasetHolder poDS(OpenGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 2);
        EXPECT_TRUE(oErrors.Has("File has more than 2 vector tables. Limiting "
                                "to first 2"));
    }
    {
        QOXConfigOptionSetter oLimit("ZEK_TABLE_LIMIT", "0", false);
        DatasetHolder poDS(OpenGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        // No attributes table declared: unregistered tables are listed too.
        EXPECT_EQ(poDS->GetLayerCount(), 4);
        auto poPlain = poDS->GetLayerByName("plain");
        ASSERT_NE(poPlain, nullptr);
        EXPECT_EQ(poPlain->GetGeomType(), wkbNone);
        EXPECT_EQ(poPlain->GetFeatureCount(TRUE), 1);
        EXPECT_STREQ(poPlain->GetFIDColumn(), "id");
        EXPECT_EQ(poDS->GetLayerByName("gpkg_private"), nullptr);
    }
    {
        const char *const apszOptions[] = {"LIST_ALL_TABLES=NO", nullptr};
        DatasetHolder poDS(OpenGPKG(osPath, false, apszOptions));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 3);
    }
}

TEST_F(GPKGOpenTest, ExtensionWarningsAndTriggerRepair)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("ext.gpkg");
    MakeWithPython(
        osPath,
        "core(con)\n"
        "features(con, 'pts', 'POINT', [blob('POINT (1 2)')])\n"
        "con.execute(\"INSERT INTO gpkg_extensions VALUES (NULL, NULL, "
        "'x_dataset_ext', 'http://x', 'read-write')\")\n"
        "con.execute(\"INSERT INTO gpkg_extensions VALUES ('pts', NULL, "
        "'x_layer_ext', 'http://y', 'read-write')\")\n"
        "con.execute(\"INSERT INTO gpkg_extensions VALUES ('pts', NULL, "
        "'x_layer_wo', 'http://z', 'write-only')\")\n"
        "con.execute('CREATE TRIGGER \"rtree_pts_geom_update3\" AFTER UPDATE "
        "OF geom ON \"pts\" BEGIN SELECT 1; END')\n");
    {
        ErrorCatcher oErrors;
        DatasetHolder poDS(OpenGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(oErrors.Count("Database relies on the 'x_dataset_ext' "
                                "(http://x) extension that should be "
                                "implemented in order to read it safely"),
                  1);
        poDS->GetLayer(0)->GetLayerDefn();
        EXPECT_EQ(oErrors.Count("Layer pts relies on the 'x_layer_ext' "
                                "(http://y) extension"),
                  1);
        EXPECT_FALSE(oErrors.Has("x_layer_wo"));
    }
    auto TriggerSQL = [&osPath]()
    {
        return MakeWithPython(osPath,
                              "print(con.execute(\"SELECT sql FROM "
                              "sqlite_master WHERE name = "
                              "'rtree_pts_geom_update3'\").fetchone()[0])");
    };
    EXPECT_NE(TriggerSQL().find("AFTER UPDATE OF geom"), std::string::npos);
    {
        DatasetHolder poDS(OpenGPKG(osPath));
    }
    EXPECT_NE(TriggerSQL().find("AFTER UPDATE OF geom"), std::string::npos);
    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ErrorCatcher oErrors;
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        EXPECT_TRUE(oErrors.HasDebug("Fixing incorrect trigger(s) related to "
                                     "RTree"));
        EXPECT_EQ(oErrors.Count("Layer pts relies on the 'x_layer_wo'"), 0);
    }
    const std::string osFixed = TriggerSQL();
    EXPECT_EQ(osFixed.find("AFTER UPDATE OF"), std::string::npos) << osFixed;
    EXPECT_NE(osFixed.find("AFTER UPDATE ON \"pts\""), std::string::npos)
        << osFixed;
    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ErrorCatcher oErrors;
        DatasetHolder poDS(OpenGPKG(osPath, true));
        EXPECT_FALSE(oErrors.HasDebug("Fixing incorrect trigger"));
    }
}

TEST_F(GPKGOpenTest, RasterTablesAsSubdatasets)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("tiles.gpkg");
    MakeWithPython(
        osPath,
        "core(con)\n"
        "con.execute('CREATE TABLE gpkg_tile_matrix_set (table_name TEXT NOT "
        "NULL PRIMARY KEY, srs_id INTEGER NOT NULL, min_x DOUBLE NOT NULL, "
        "min_y DOUBLE NOT NULL, max_x DOUBLE NOT NULL, max_y DOUBLE NOT "
        "NULL)')\n"
        "for t in ('t1', 't2'):\n"
        "    con.execute('CREATE TABLE %s (id INTEGER PRIMARY KEY, zoom_level "
        "INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)' % "
        "t)\n"
        "    con.execute(\"INSERT INTO gpkg_contents (table_name, data_type, "
        "identifier, srs_id) VALUES (?, 'tiles', ?, 4326)\", (t, t + ' id'))\n"
        "    con.execute('INSERT INTO gpkg_tile_matrix_set VALUES (?, 4326, "
        "-180, -90, 180, 90)', (t,))\n");
    DatasetHolder poDS(OpenGPKG(osPath, false, nullptr, VOXA_OF_RASTER));
    ASSERT_NE(poDS, nullptr);
    char **papszSDS = poDS->GetMetadata("SUBDATASETS");
    EXPECT_STREQ(QSLFetchNameValue(papszSDS, "SUBDATASET_1_NAME"),
                 ("GPKG:" + osPath + ":t1").c_str());
    EXPECT_STREQ(QSLFetchNameValue(papszSDS, "SUBDATASET_2_DESC"), "t2 - t2 id");
    EXPECT_EQ(poDS->GetRasterCount(), 0);
}

TEST_F(GPKGOpenTest, BookkeepingHelpers)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("helpers.gpkg");
    MakeWithPython(
        osPath,
        "core(con, app_id=0x47503131, user_version=0)\n"
        "features(con, 'pts', 'POINT', [blob('POINT (1 2)')], zek_count=1)\n"
        "features(con, 'zek_empty_table', 'POINT', [], rtree=False, "
        "zek_count=0)\n");
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        // The placeholder table is never listed.
        EXPECT_EQ(poDS->GetLayerCount(), 1);
        QOXConfigOptionSetter oDate("ZEK_CURRENT_DATE", "2000-01-02T03:04:05.000Z",
                                    false);
        EXPECT_EQ(VOXAGeoPackageDataset::CurrentTimestampSQL(),
                  "'2000-01-02T03:04:05.000Z'");
        EXPECT_EQ(poDS->UpdateContentsLastChange("PTS"), ZEKERR_NONE);
        poDS->RemoveEmptyTable();
        EXPECT_EQ(poDS->WriteApplicationAndUserVersion(), ZEKERR_NONE);
    }
    const std::string osOut = MakeWithPython(
        osPath,
        "print(con.execute(\"SELECT last_change FROM gpkg_contents WHERE "
        "table_name = 'pts'\").fetchone()[0])\n"
        "print(con.execute(\"SELECT COUNT(*) FROM sqlite_master WHERE name = "
        "'zek_empty_table'\").fetchone()[0] + con.execute(\"SELECT COUNT(*) "
        "FROM gpkg_contents WHERE table_name = 'zek_empty_table'\")"
        ".fetchone()[0] + con.execute(\"SELECT COUNT(*) FROM "
        "gpkg_zek_contents WHERE table_name = 'zek_empty_table'\")"
        ".fetchone()[0])\n"
        "print(con.execute('PRAGMA application_id').fetchone()[0])\n");
    EXPECT_EQ(osOut, "2000-01-02T03:04:05.000Z\n0\n1196437809\n");
}
