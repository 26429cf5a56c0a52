// GeoPackage table layers: schema loading, sequential and random reads,
// views, date checks, SpatiaLite blobs in GeoPackage columns and layer
// metadata.
#include "gpkg_test_helpers.h"

#include <algorithm>
#include <memory>

namespace
{

using gpkgtest::DatasetHolder;
using gpkgtest::ErrorCatcher;
using gpkgtest::MakeWithPython;
using gpkgtest::OpenGPKG;
using gpkgtest::TempDir;

class GPKGReadTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gpkgtest::RegisterDrivers();
    }
};

}  // namespace

TEST_F(GPKGReadTest, SchemaOfATable)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("schema.gpkg");
    MakeWithPython(
        osPath,
        "core(con)\n"
        "features(con, 'pts', 'POINT', [(blob('POINT (1 2)'), 'abc', 3, 1, "
        "1.5, '2024-01-05', '2024-01-05T10:20:30.000Z', b'\\x01\\x02', 7)],\n"
        "         cols=\"name TEXT(10) NOT NULL DEFAULT 'abc', s SMALLINT "
        "UNIQUE, b BOOLEAN, f FLOAT, d DATE, dt DATETIME DEFAULT "
        "'2020-01-02T03:04:05.678Z', bin BLOB, big INTEGER DEFAULT 5, "
        "dt2 DATETIME DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')), "
        "txt TEXT DEFAULT abc, dt3 DATETIME DEFAULT '2020-01-02T03:04:05Z'\",\n"
        "         colnames=('name', 's', 'b', 'f', 'd', 'dt', 'bin', 'big'))\n");

    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    DatasetHolder poDS(OpenGPKG(osPath));
    ASSERT_NE(poDS, nullptr);
    auto poLayer = poDS->GetLayerByName("pts");
    ASSERT_NE(poLayer, nullptr);
    // Known from the listing, without loading the schema.
    EXPECT_EQ(poLayer->GetGeomType(), wkbPoint);
    EXPECT_STREQ(poLayer->GetGeometryColumn(), "geom");

    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    EXPECT_STREQ(poLayer->GetFIDColumn(), "fid");
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    EXPECT_NE(poDefn->GetGeomFieldDefn(0)->GetSpatialRef(), nullptr);

    struct FieldCase
    {
        const char *pszName;
        ZEKFieldType eType;
        ZEKFieldSubType eSubType;
        int nWidth;
        bool bNullable;
        bool bUnique;
        const char *pszDefault;
    };
    const FieldCase aoFields[] = {
        {"name", ZFTString, ZFSTNone, 10, false, false, "'abc'"},
        {"s", ZFTInteger, ZFSTInt16, 0, true, true, nullptr},
        {"b", ZFTInteger, ZFSTBoolean, 0, true, false, nullptr},
        {"f", ZFTReal, ZFSTFloat32, 0, true, false, nullptr},
        {"d", ZFTDate, ZFSTNone, 0, true, false, nullptr},
        {"dt", ZFTDateTime, ZFSTNone, 0, true, false,
         "'2020/01/02 03:04:05.678'"},
        {"bin", ZFTBinary, ZFSTNone, 0, true, false, nullptr},
        {"big", ZFTInteger64, ZFSTNone, 0, true, false, "5"},
        {"dt2", ZFTDateTime, ZFSTNone, 0, true, false, "CURRENT_TIMESTAMP"},
        {"txt", ZFTString, ZFSTNone, 0, true, false, "'abc'"},
        {"dt3", ZFTDateTime, ZFSTNone, 0, true, false,
         "'2020/01/02 03:04:05'"},
    };
    ASSERT_EQ(poDefn->GetFieldCount(), static_cast<int>(std::size(aoFields)));
    for (int i = 0; i < poDefn->GetFieldCount(); ++i)
    {
        const auto &oCase = aoFields[i];
        SCOPED_TRACE(oCase.pszName);
        const ZEKFieldDefn *poField = poDefn->GetFieldDefn(i);
        EXPECT_STREQ(poField->GetNameRef(), oCase.pszName);
        EXPECT_EQ(poField->GetType(), oCase.eType);
        EXPECT_EQ(poField->GetSubType(), oCase.eSubType);
        EXPECT_EQ(poField->GetWidth(), oCase.nWidth);
        EXPECT_EQ(poField->IsNullable() != 0, oCase.bNullable);
        EXPECT_EQ(poField->IsUnique() != 0, oCase.bUnique);
        if (oCase.pszDefault)
            EXPECT_STREQ(poField->GetDefault(), oCase.pszDefault);
        else
            EXPECT_EQ(poField->GetDefault(), nullptr);
    }

    ErrorCatcher oErrors;
    std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_TRUE(oErrors.HasDebug(
        "ResetStatement(SELECT m.\"fid\", m.\"geom\", m.\"name\", m.\"s\""));
    EXPECT_EQ(poFeature->GetFID(), 1);
    EXPECT_EQ(poFeature->GetGeometryRef()->exportToWkt(), "POINT (1 2)");
    EXPECT_STREQ(poFeature->GetFieldAsString("name"), "abc");
    EXPECT_EQ(poFeature->GetFieldAsInteger("s"), 3);
    EXPECT_EQ(poFeature->GetFieldAsDouble("f"), 1.5);
    EXPECT_STREQ(poFeature->GetFieldAsString("d"), "2024/01/05");
    EXPECT_STREQ(poFeature->GetFieldAsString("dt"), "2024/01/05 10:20:30+00");
    int nBytes = 0;
    const uint8_t *pabyBin = poFeature->GetFieldAsBinary(
        poDefn->GetFieldIndex("bin"), &nBytes);
    ASSERT_EQ(nBytes, 2);
    EXPECT_EQ(pabyBin[1], 2);
    EXPECT_EQ(poFeature->GetFieldAsInteger64("big"), 7);
    // SQLite filled dt3 with its default, which lacks the milliseconds.
    ASSERT_EQ(oErrors.m_aosMsg.size(), 1U);
    EXPECT_EQ(oErrors.m_aosMsg[0],
              "Non-conformant content for record 1 in column dt3, "
              "2020-01-02T03:04:05Z, successfully parsed");
    poFeature.reset(poLayer->GetNextFeature());
    EXPECT_EQ(poFeature, nullptr);

    // Random reads ignore filters, and a missing FID is silent.
    poLayer->SetAttributeFilter("name = 'zzz'");
    poFeature.reset(poLayer->GetFeature(1));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString("name"), "abc");
    poFeature.reset(poLayer->GetFeature(99));
    EXPECT_EQ(poFeature, nullptr);
    EXPECT_EQ(oErrors.m_aosMsg.size(), 1U);
    EXPECT_TRUE(poLayer->TestCapability("RandomRead"));
    EXPECT_FALSE(poLayer->TestCapability("RandomWrite"));
    EXPECT_TRUE(poLayer->TestCapability("CurveGeometries"));
}

TEST_F(GPKGReadTest, KeysAndGeometryColumns)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("keys.gpkg");
    MakeWithPython(
        osPath,
        "core(con)\n"
        "features(con, 'gz', 'GEOMETRY', [blob('POINT Z (1 2 3)', env=0)], "
        "z=2, m=2)\n"
        "features(con, 'pz', 'POINT', [blob('POINT Z (1 2 3)', env=0)], z=2)\n"
        "features(con, 'bad', 'POINT', [blob('LINESTRING (0 0, 1 1)')], "
        "decl='LINESTRING')\n"
        "for t, ddl in (('norowid', 'CREATE TABLE norowid (geom POINT, v "
        "TEXT)'),\n"
        "               ('twopk', 'CREATE TABLE twopk (a INTEGER, b INTEGER, "
        "geom POINT, PRIMARY KEY (a, b))'),\n"
        "               ('smallpk', 'CREATE TABLE smallpk (k SMALLINT PRIMARY "
        "KEY, geom POINT)'),\n"
        "               ('textpk', 'CREATE TABLE textpk (k TEXT PRIMARY KEY, "
        "geom POINT)')):\n"
        "    con.execute(ddl)\n"
        "    con.execute(\"INSERT INTO gpkg_contents (table_name, data_type, "
        "min_x, min_y, max_x, max_y) VALUES (?, 'features', 5, 5, 1, 1)\", "
        "(t,))\n"
        "    con.execute(\"INSERT INTO gpkg_geometry_columns VALUES (?, "
        "'geom', 'POINT', 4326, 0, 0)\", (t,))\n"
        "con.execute('INSERT INTO norowid VALUES (?, ?)', (blob('POINT (5 "
        "6)'), 'x'))\n"
        "con.execute('INSERT INTO norowid VALUES (NULL, ?)', ('y',))\n"
        "con.execute('INSERT INTO smallpk VALUES (12, ?)', (blob('POINT (5 "
        "6)'),))\n");

    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCatcher oErrors;
    DatasetHolder poDS(OpenGPKG(osPath));
    ASSERT_NE(poDS, nullptr);

    EXPECT_EQ(poDS->GetLayerByName("gz")->GetGeomType(), wkbUnknown);
    EXPECT_EQ(poDS->GetLayerByName("pz")->GetGeomType(), wkbPoint25D);
    std::unique_ptr<ZEKFeature> poFeature(
        poDS->GetLayerByName("pz")->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_TRUE(poFeature->GetGeometryRef()->Is3D());
    EXPECT_EQ(poFeature->GetGeometryRef()->toPoint()->getZ(), 3);

    auto poBad = poDS->GetLayerByName("bad");
    poBad->GetLayerDefn();
    EXPECT_TRUE(oErrors.Has("geometry column type in 'bad.geom' is not "
                            "consistent with type in gpkg_geometry_columns"));
    EXPECT_EQ(poBad->GetGeomType(), wkbPoint);

    auto poNoRowid = poDS->GetLayerByName("norowid");
    EXPECT_STREQ(poNoRowid->GetFIDColumn(), "");
    EXPECT_TRUE(oErrors.HasDebug("no integer primary key defined for table "
                                 "'norowid'"));
    poFeature.reset(poNoRowid->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 1);
    poFeature.reset(poNoRowid->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetGeometryRef(), nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString("v"), "y");
    ZEKEnvelope oEnv;
    // min_x > max_x in gpkg_contents: no cached extent.
    EXPECT_FALSE(poNoRowid->TestCapability("FastGetExtent"));
    EXPECT_EQ(poNoRowid->GetExtent(&oEnv, FALSE), ZEKERR_FAILURE);

    auto poTwoPK = poDS->GetLayerByName("twopk");
    EXPECT_STREQ(poTwoPK->GetFIDColumn(), "");
    EXPECT_EQ(poTwoPK->GetLayerDefn()->GetFieldCount(), 2);
    EXPECT_TRUE(oErrors.HasDebug("For table twopk, multiple columns make the "
                                 "primary key. Ignoring them"));

    auto poSmallPK = poDS->GetLayerByName("smallpk");
    EXPECT_STREQ(poSmallPK->GetFIDColumn(), "k");
    poFeature.reset(poSmallPK->GetFeature(12));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 12);

    auto poTextPK = poDS->GetLayerByName("textpk");
    EXPECT_STREQ(poTextPK->GetFIDColumn(), "");
    EXPECT_EQ(poTextPK->GetLayerDefn()->GetFieldIndex("k"), 0);
}

TEST_F(GPKGReadTest, DatesWarnOncePerDataset)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("dates.gpkg");
    MakeWithPython(
        osPath,
        "core(con)\n"
        "rows = [(None, '2024-01-05', '2024-01-05T10:20:30.000Z'),\n"
        "        (None, '2024/01/05', '2024-01-05T10:20:30Z'),\n"
        "        (None, '2024/01/06', '2024-01-05T10:20:31Z'),\n"
        "        (None, 'garbage', 'garbage'),\n"
        "        (None, 12, 13),\n"
        "        (None, '2024-01-05T10:00:00', None)]\n"
        "features(con, 't1', 'POINT', rows, cols='d DATE, dt DATETIME', "
        "colnames=('d', 'dt'))\n"
        "features(con, 't2', 'POINT', rows, cols='d DATE, dt DATETIME', "
        "colnames=('d', 'dt'))\n");
    DatasetHolder poDS(OpenGPKG(osPath));
    ASSERT_NE(poDS, nullptr);
    ErrorCatcher oErrors;
    auto Count = [&oErrors](const std::string &osMsg)
    {
        return std::count(oErrors.m_aosMsg.begin(), oErrors.m_aosMsg.end(),
                          osMsg);
    };
    for (const char *pszLayer : {"t1", "t2"})
    {
        auto poLayer = poDS->GetLayerByName(pszLayer);
        std::vector<std::string> aosD;
        for (auto &&poFeature : poLayer)
            aosD.push_back(poFeature->IsFieldSetAndNotNull(0)
                               ? poFeature->GetFieldAsString(0)
                               : "(unset)");
        ASSERT_EQ(aosD.size(), 6U);
        EXPECT_EQ(aosD[0], "2024/01/05");
        EXPECT_EQ(aosD[1], "2024/01/05");
        EXPECT_EQ(aosD[3], "(unset)");
        EXPECT_EQ(aosD[4], "(unset)");
        EXPECT_EQ(aosD[5], "2024/01/05");
    }
    EXPECT_EQ(oErrors.Count("Non-conformant content for record 2 in column "
                            "d, 2024/01/05, successfully parsed"),
              1);
    EXPECT_EQ(oErrors.Count("Non-conformant content for record 2 in column "
                            "dt, 2024-01-05T10:20:30Z, successfully parsed"),
              1);
    EXPECT_EQ(oErrors.Count("Invalid content for record 4 in column d: "
                            "garbage"),
              1);
    EXPECT_EQ(Count("Invalid content for record 4 in column dt: garbage"), 1);
    EXPECT_EQ(Count("Unexpected data type for record 5 in column d"), 1);
    EXPECT_EQ(Count("Unexpected data type for record 5 in column dt"), 1);
    EXPECT_EQ(oErrors.CountWarnings(), 6);
}

TEST_F(GPKGReadTest, ViewsBlobsAndMetadata)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("views.gpkg");
    MakeWithPython(
        osPath,
        "core(con)\n"
        "features(con, 'pts', 'POINT', [(blob('POINT (%d %d)' % (i, i)), "
        "'{\"a\": %d}' % i) for i in range(10)], cols='j TEXT', "
        "colnames=('j',))\n"
        "con.execute('CREATE VIEW v AS SELECT fid AS my_fid, geom, j FROM "
        "pts WHERE fid > 5')\n"
        "con.execute(\"INSERT INTO gpkg_contents (table_name, data_type) "
        "VALUES ('v', 'features')\")\n"
        "con.execute(\"INSERT INTO gpkg_geometry_columns VALUES ('v', "
        "'geom', 'POINT', 4326, 0, 0)\")\n"
        "con.execute('CREATE TABLE gpkg_data_columns (table_name TEXT NOT "
        "NULL, column_name TEXT NOT NULL, name TEXT, title TEXT, description "
        "TEXT, mime_type TEXT, constraint_name TEXT)')\n"
        "con.execute(\"INSERT INTO gpkg_data_columns (table_name, "
        "column_name, mime_type) VALUES ('pts', 'j', 'application/json')\")\n"
        "con.execute('CREATE TABLE big (fid INTEGER PRIMARY KEY, v INT)')\n"
        "con.execute('INSERT INTO big VALUES (3000000000, 1)')\n"
        "con.execute(\"INSERT INTO gpkg_contents (table_name, data_type) "
        "VALUES ('big', 'attributes')\")\n"
        "con.execute('CREATE TABLE seq (fid INTEGER PRIMARY KEY "
        "AUTOINCREMENT, v INT)')\n"
        "con.execute('INSERT INTO seq VALUES (3000000000, 1)')\n"
        "con.execute(\"UPDATE sqlite_sequence SET seq = 10 WHERE name = "
        "'seq'\")\n"
        "con.execute(\"INSERT INTO gpkg_contents (table_name, data_type, "
        "identifier, description) VALUES ('seq', 'attributes', 'seq id', "
        "'about seq')\")\n");

    bool bSpatiaLiteBlob = false;
    {
        // A SpatiaLite blob in a GeoPackage column, when SpatiaLite loads.
        std::string osOut;
        const std::string osScript =
            "import sqlite3\ncon = sqlite3.connect(r'''" + osPath +
            "''')\ncon.enable_load_extension(True)\n"
            "con.load_extension('mod_spatialite')\n"
            "con.execute(\"UPDATE pts SET geom = GeomFromText('POINT(42 "
            "43)', 4326) WHERE fid = 2\")\ncon.commit()\n";
        bSpatiaLiteBlob = voxatest::RunPythonScript(osScript, osOut);
    }

    DatasetHolder poDS(OpenGPKG(osPath));
    ASSERT_NE(poDS, nullptr);

    auto poPts = poDS->GetLayerByName("pts");
    EXPECT_EQ(poPts->GetLayerDefn()->GetFieldDefn(0)->GetSubType(), ZFSTJSON);
    std::unique_ptr<ZEKFeature> poFeature(poPts->GetFeature(2));
    ASSERT_NE(poFeature, nullptr);
    ASSERT_NE(poFeature->GetGeometryRef(), nullptr);
    const std::string osWKT = poFeature->GetGeometryRef()->exportToWkt();
    EXPECT_EQ(osWKT, bSpatiaLiteBlob ? "POINT (42 43)" : "POINT (1 1)");

    auto poView = poDS->GetLayerByName("v");
    ASSERT_NE(poView, nullptr);
    EXPECT_STREQ(poView->GetFIDColumn(), "my_fid");
    EXPECT_EQ(poView->GetLayerDefn()->GetFieldCount(), 1);
    EXPECT_EQ(poView->GetFeatureCount(TRUE), 5);
    EXPECT_TRUE(poView->TestCapability("FastSpatialFilter"));
    poView->SetSpatialFilterRect(6.5, 6.5, 8.5, 8.5);
    std::vector<VIntBig> anFIDs;
    for (auto &&poF : poView)
        anFIDs.push_back(poF->GetFID());
    EXPECT_EQ(anFIDs, (std::vector<VIntBig>{8, 9}));

    EXPECT_STREQ(poDS->GetLayerByName("big")->GetMetadataItem("ZLMD_FID64"),
                 "YES");
    auto poSeq = poDS->GetLayerByName("seq");
    EXPECT_EQ(poSeq->GetMetadataItem("ZLMD_FID64"), nullptr);
    EXPECT_STREQ(poSeq->GetMetadataItem("IDENTIFIER"), "seq id");
    EXPECT_STREQ(poSeq->GetMetadataItem("DESCRIPTION"), "about seq");
    EXPECT_EQ(poSeq->GetGeomType(), wkbNone);
}

// Corrupted blobs: each feature comes back without geometry after one
// "Unable to read geometry" report; spatial filters through the envelope
// functions skip them.
TEST_F(GPKGReadTest, CorruptedBlobs)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("corrupt.gpkg");
    MakeWithPython(
        osPath,
        "core(con)\n"
        "good = blob('LINESTRING (0 0, 1 1)')\n"
        "rows = [good,\n"
        "        good[:5],                                  # truncated header\n"
        "        good[:3] + bytes([0x0B]) + good[4:],       # envelope 5\n"
        "        good[:40] + bytes([1, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F]),  "
        "# huge count\n"
        "        b'GP\\x01\\x01' + good[4:],                  # version 1\n"
        "        good[:40] + good[40:50]]                   # truncated WKB\n"
        "features(con, 't', 'LINESTRING', rows, rtree=False, extent=False)\n");
    DatasetHolder poDS(OpenGPKG(osPath));
    ASSERT_NE(poDS, nullptr);
    auto poLayer = poDS->GetLayer(0);
    ErrorCatcher oErrors;
    int nWithGeom = 0;
    int nFeatures = 0;
    for (auto &&poFeature : poLayer)
    {
        nWithGeom += poFeature->GetGeometryRef() != nullptr ? 1 : 0;
        ++nFeatures;
    }
    EXPECT_EQ(nFeatures, 6);
    EXPECT_EQ(nWithGeom, 1);
    EXPECT_EQ(oErrors.Count("Unable to read geometry"), 5);

    // The count goes by the envelopes of the headers, which two blobs with
    // a broken WKB still carry; reading drops those without geometry.
    poLayer->SetSpatialFilterRect(-1, -1, 2, 2);
    EXPECT_EQ(poLayer->GetFeatureCount(TRUE), 3);
    nFeatures = 0;
    for (auto &&poFeature : poLayer)
    {
        EXPECT_NE(poFeature->GetGeometryRef(), nullptr);
        ++nFeatures;
    }
    EXPECT_EQ(nFeatures, 1);
    ZEKEnvelope oEnv;
    poLayer->SetSpatialFilter(nullptr);
    ASSERT_EQ(poLayer->GetExtent(&oEnv, TRUE), ZEKERR_NONE);
    EXPECT_EQ(oEnv.MaxX, 1);
}
