// GeoPackage feature writing and the spatial index: every geometry type with
// Z and M and every field type written, decoded back by an independent blob
// reader and by SpatiaLite; extents, counts, geometry-type extensions; the
// R-tree built at once, deferred and in bulk compared with the boxes of the
// blobs; the triggers followed through rows changed from Python; FID
// columns, defaults, rewrites and deletions; and a writer killed in the
// middle of a batch.
#include "gpkg_write_helpers.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using gpkgtest::CheckWithPython;
using gpkgtest::CreateGPKG;
using gpkgtest::DatasetHolder;
using gpkgtest::ErrorCatcher;
using gpkgtest::MakeFeature;
using gpkgtest::OpenGPKG;
using gpkgtest::TempDir;

class GPKGWriteTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gpkgtest::RegisterDrivers();
    }
};

struct GeomCase
{
    ZEKwkbGeometryType eType;
    const char *pszWKT;
};

const GeomCase kGeomCases[] = {
    {wkbPoint, "POINT (1 2)"},
    {wkbPoint25D, "POINT Z (1 2 3)"},
    {wkbPointM, "POINT M (1 2 4)"},
    {wkbPointZM, "POINT ZM (1 2 3 4)"},
    {wkbLineString, "LINESTRING (0 0,1 1,2 0)"},
    {wkbLineString25D, "LINESTRING Z (0 0 1,1 1 2)"},
    {wkbPolygon, "POLYGON ((0 0,0 1,1 1,0 0))"},
    {wkbPolygonZM, "POLYGON ZM ((0 0 1 2,0 1 1 2,1 1 1 2,0 0 1 2))"},
    {wkbMultiPoint, "MULTIPOINT ((0 0),(1 1))"},
    {wkbMultiLineString, "MULTILINESTRING ((0 0,1 1),(2 2,3 3))"},
    {wkbMultiPolygon25D,
     "MULTIPOLYGON Z (((0 0 5,0 1 5,1 1 5,0 0 5)))"},
    {wkbGeometryCollection, "GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 "
                            "0,1 1))"},
};

}  // namespace

TEST_F(GPKGWriteTest, EveryGeometryTypeRoundTrips)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("geoms.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(32631);
        int i = 0;
        for (const auto &sCase : kGeomCases)
        {
            const std::string osName = "l" + std::to_string(i++);
            ZEKLayer *poLayer = poDS->CreateLayer(
                osName.c_str(), i % 2 ? &oSRS : nullptr, sCase.eType, nullptr);
            ASSERT_NE(poLayer, nullptr) << sCase.pszWKT;
            auto poFeature = MakeFeature(poLayer, sCase.pszWKT);
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
            EXPECT_EQ(poFeature->GetFID(), 1);
            auto poEmpty = MakeFeature(poLayer, nullptr);
            ASSERT_EQ(poLayer->CreateFeature(poEmpty.get()), ZEKERR_NONE);
        }
    }

    // Back through the library.
    {
        DatasetHolder poDS(OpenGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        int i = 0;
        for (const auto &sCase : kGeomCases)
        {
            const std::string osName = "l" + std::to_string(i++);
            ZEKLayer *poLayer = poDS->GetLayerByName(osName.c_str());
            ASSERT_NE(poLayer, nullptr);
            EXPECT_EQ(poLayer->GetGeomType(), sCase.eType) << sCase.pszWKT;
            EXPECT_EQ(poLayer->GetFeatureCount(), 2);
            std::unique_ptr<ZEKFeature> poFeature(poLayer->GetFeature(1));
            ASSERT_NE(poFeature, nullptr);
            ASSERT_NE(poFeature->GetGeometryRef(), nullptr);
            char *pszWKT = nullptr;
            poFeature->GetGeometryRef()->exportToWkt(&pszWKT, wkbVariantIso);
            EXPECT_STREQ(pszWKT, sCase.pszWKT);
            VUQFree(pszWKT);
        }
    }

    // Independently: header, WKB, bookkeeping and R-tree.
    std::string osExpected;
    int i = 0;
    for (const auto &sCase : kGeomCases)
    {
        osExpected += "l" + std::to_string(i) + " " +
                      std::string(i % 2 == 0 ? "32631" : "0") + " " +
                      sCase.pszWKT + "\n";
        ++i;
    }
    osExpected += "ok\n";
    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath +
        "''')\n"
        "bad = []\n"
        "for i in range(" +
        std::to_string(std::size(kGeomCases)) +
        "):\n"
        "    t = 'l%d' % i\n"
        "    b, = con.execute('SELECT geom FROM %s WHERE fid = 1' % "
        "t).fetchone()\n"
        "    srs, env, empty, g = gpb(b)\n"
        "    print(t, srs, gpb_wkt(b))\n"
        "    w = gpb_wkt(b).split(' (')[0]\n"
        "    x0, y0, x1, y1 = g.bounds\n"
        "    if env and env[:4] != [x0, x1, y0, y1]: bad.append((t, 'env', "
        "env))\n"
        "    if not env and not w.startswith('POINT'): bad.append((t, "
        "'noenv'))\n"
        "    c = con.execute('SELECT min_x, min_y, max_x, max_y, srs_id FROM "
        "gpkg_contents WHERE table_name = ?', (t,)).fetchone()\n"
        "    if c != (x0, y0, x1, y1, srs): bad.append((t, 'contents', c))\n"
        "    gc = con.execute('SELECT srs_id, z, m FROM gpkg_geometry_columns "
        "WHERE table_name = ?', (t,)).fetchone()\n"
        "    if gc != (srs, int(w.endswith(' Z') or w.endswith(' ZM')), "
        "int(w.endswith(' M') or w.endswith(' ZM'))): bad.append((t, 'gc', "
        "gc))\n"
        "    n, = con.execute('SELECT feature_count FROM gpkg_zek_contents "
        "WHERE table_name = ?', (t,)).fetchone()\n"
        "    if n != 2: bad.append((t, 'count', n))\n"
        "    p = rtree_problems(con, t)\n"
        "    if p: bad.append((t, 'rtree', p))\n"
        "    trig = con.execute(\"SELECT count(*) FROM sqlite_master WHERE "
        "type = 'trigger' AND tbl_name = ?\", (t,)).fetchone()[0]\n"
        "    if trig != 8: bad.append((t, 'triggers', trig))\n"
        "print(bad or con.execute('PRAGMA integrity_check').fetchone()[0])\n");
    EXPECT_EQ(osOut, osExpected);
}

TEST_F(GPKGWriteTest, CurvesAndExtensions)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("curves.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLine =
            poDS->CreateLayer("line", nullptr, wkbLineString, nullptr);
        ASSERT_NE(poLine, nullptr);
        ErrorCatcher oErrors;
        for (int i = 0; i < 2; ++i)
        {
            auto poFeature =
                MakeFeature(poLine, "CIRCULARSTRING (0 0,1 1,2 0)");
            ASSERT_EQ(poLine->CreateFeature(poFeature.get()), ZEKERR_NONE);
        }
        EXPECT_EQ(oErrors.Count("A geometry of type CIRCULARSTRING is "
                                "inserted into layer line"),
                  1);
        ZEKLayer *poAny = poDS->CreateLayer("any", nullptr, wkbUnknown, nullptr);
        ASSERT_NE(poAny, nullptr);
        auto poFeature = MakeFeature(
            poAny, "GEOMETRYCOLLECTION (COMPOUNDCURVE ((0 0,1 1)),POINT Z (1 "
                   "2 3))");
        ASSERT_EQ(poAny->CreateFeature(poFeature.get()), ZEKERR_NONE);
        ZEKLayer *poPoint =
            poDS->CreateLayer("pt", nullptr, wkbPoint, nullptr);
        auto poPointZ = MakeFeature(poPoint, "POINT Z (1 2 3)");
        ASSERT_EQ(poPoint->CreateFeature(poPointZ.get()), ZEKERR_NONE);
    }
    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath +
        "''')\n"
        "print(con.execute(\"SELECT table_name, extension_name, scope FROM "
        "gpkg_extensions WHERE extension_name LIKE 'gpkg_geom_%' ORDER BY "
        "1\").fetchall())\n"
        "print(con.execute('SELECT table_name, z, m FROM gpkg_geometry_columns "
        "ORDER BY 1').fetchall())\n");
    EXPECT_EQ(osOut, "[('any', 'gpkg_geom_COMPOUNDCURVE', 'read-write'), "
                     "('line', 'gpkg_geom_CIRCULARSTRING', 'read-write')]\n"
                     "[('any', 2, 0), ('line', 0, 0), ('pt', 0, 0)]\n");
}

TEST_F(GPKGWriteTest, EveryFieldTypeRoundTrips)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("fields.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->CreateLayer("t", nullptr, wkbNone, nullptr);
        ASSERT_NE(poLayer, nullptr);
        struct FieldCase
        {
            const char *pszName;
            ZEKFieldType eType;
            ZEKFieldSubType eSubType;
            int nWidth;
        };
        const FieldCase asFields[] = {
            {"i", ZFTInteger, ZFSTNone, 0},
            {"b", ZFTInteger, ZFSTBoolean, 0},
            {"s16", ZFTInteger, ZFSTInt16, 0},
            {"i64", ZFTInteger64, ZFSTNone, 0},
            {"r", ZFTReal, ZFSTNone, 0},
            {"f32", ZFTReal, ZFSTFloat32, 0},
            {"str", ZFTString, ZFSTNone, 5},
            {"json", ZFTString, ZFSTJSON, 0},
            {"d", ZFTDate, ZFSTNone, 0},
            {"dt", ZFTDateTime, ZFSTNone, 0},
            {"bin", ZFTBinary, ZFSTNone, 0},
        };
        for (const auto &sField : asFields)
        {
            ZEKFieldDefn oField(sField.pszName, sField.eType);
            oField.SetSubType(sField.eSubType);
            oField.SetWidth(sField.nWidth);
            ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
        }
        auto poFeature = MakeFeature(poLayer, nullptr);
        poFeature->SetField("i", 123);
        poFeature->SetField("b", 1);
        poFeature->SetField("s16", -5);
        poFeature->SetField("i64", static_cast<int64_t>(1234567890123LL));
        poFeature->SetField("r", 1.25);
        poFeature->SetField("f32", 0.5);
        poFeature->SetField("str", "h\xC3\xA9llo");
        poFeature->SetField("json", "{\"a\": 1}");
        poFeature->SetField("d", "2024/01/05");
        poFeature->SetField("dt", "2024/01/05 10:20:30.5+02");
        const unsigned char abyBin[] = {0, 1, 2, 255};
        poFeature->SetField(poFeature->GetFieldIndex("bin"), 4, abyBin);
        ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        auto poNulls = MakeFeature(poLayer, nullptr);
        poNulls->SetFieldNull(0);
        ASSERT_EQ(poLayer->CreateFeature(poNulls.get()), ZEKERR_NONE);
    }
    {
        DatasetHolder poDS(OpenGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        ASSERT_NE(poLayer, nullptr);
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        EXPECT_EQ(poDefn->GetFieldDefn(1)->GetSubType(), ZFSTBoolean);
        EXPECT_EQ(poDefn->GetFieldDefn(2)->GetSubType(), ZFSTInt16);
        EXPECT_EQ(poDefn->GetFieldDefn(5)->GetSubType(), ZFSTFloat32);
        EXPECT_EQ(poDefn->GetFieldDefn(6)->GetWidth(), 5);
        EXPECT_EQ(poDefn->GetFieldDefn(7)->GetSubType(), ZFSTJSON);
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetFeature(1));
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFieldAsInteger64("i64"), 1234567890123LL);
        EXPECT_STREQ(poFeature->GetFieldAsString("str"), "h\xC3\xA9llo");
        EXPECT_STREQ(poFeature->GetFieldAsString("dt"),
                     "2024/01/05 10:20:30.500+02");
        int nBytes = 0;
        const unsigned char *pabyBin = poFeature->GetFieldAsBinary(10, &nBytes);
        ASSERT_EQ(nBytes, 4);
        EXPECT_EQ(pabyBin[3], 255);
    }
    const std::string osOut = CheckWithPython(
        "con = sqlite3.connect(r'''" + osPath +
        "''')\n"
        "print([(r[1], r[2]) for r in con.execute('PRAGMA "
        "table_info(t)')])\n"
        "print(con.execute('SELECT i, b, i64, r, str, json, d, dt, hex(bin) "
        "FROM t WHERE fid = 1').fetchone())\n"
        "print(con.execute('SELECT count(*) FROM t WHERE i IS NULL AND d IS "
        "NULL').fetchone()[0])\n"
        "print(con.execute('SELECT column_name, mime_type FROM "
        "gpkg_data_columns').fetchall())\n"
        "print(con.execute(\"SELECT data_type FROM gpkg_contents\").fetchall())"
        "\n");
    EXPECT_EQ(osOut,
              "[('fid', 'INTEGER'), ('i', 'MEDIUMINT'), ('b', 'BOOLEAN'), "
              "('s16', 'SMALLINT'), ('i64', 'INTEGER'), ('r', 'REAL'), "
              "('f32', 'FLOAT'), ('str', 'TEXT(5)'), ('json', 'TEXT'), ('d', "
              "'DATE'), ('dt', 'DATETIME'), ('bin', 'BLOB')]\n"
              "(123, 1, 1234567890123, 1.25, 'héllo', '{\"a\": 1}', "
              "'2024-01-05', '2024-01-05T10:20:30.500+02:00', '000102FF')\n"
              "1\n[('json', 'application/json')]\n[('attributes',)]\n");
}

TEST_F(GPKGWriteTest, StringWidthAndDateTimeRules)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("rules.gpkg");
    {
        const char *const apszOptions[] = {"DATETIME_FORMAT=UTC", nullptr};
        DatasetHolder poDS(CreateGPKG(osPath, apszOptions));
        ASSERT_NE(poDS, nullptr);
        for (const char *pszTruncate : {"NO", "YES"})
        {
            const std::string osName = std::string("t") + pszTruncate;
            const std::string osOpt =
                std::string("TRUNCATE_FIELDS=") + pszTruncate;
            const char *const apszLCO[] = {osOpt.c_str(), nullptr};
            ZEKLayer *poLayer =
                poDS->CreateLayer(osName.c_str(), nullptr, wkbNone, apszLCO);
            ASSERT_NE(poLayer, nullptr);
            ZEKFieldDefn oStr("s", ZFTString);
            oStr.SetWidth(3);
            ASSERT_EQ(poLayer->CreateField(&oStr), ZEKERR_NONE);
            ZEKFieldDefn oDT("dt", ZFTDateTime);
            ASSERT_EQ(poLayer->CreateField(&oDT), ZEKERR_NONE);
            const char *apszDT[] = {"2024/01/05 10:00:00+02",
                                    "2024/01/05 10:00:00-05",
                                    "2024/01/05 10:00:00"};
            for (const char *pszDT : apszDT)
            {
                ErrorCatcher oErrors;
                auto poFeature = MakeFeature(poLayer, nullptr);
                poFeature->SetField("s", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xy");
                poFeature->SetField("dt", pszDT);
                ASSERT_EQ(poLayer->CreateFeature(poFeature.get()),
                          ZEKERR_NONE);
                EXPECT_TRUE(oErrors.Has("has 6 characters, whereas maximum "
                                        "allowed is 3"));
            }
        }
    }
    const std::string osOut = CheckWithPython(
        "con = sqlite3.connect(r'''" + osPath +
        "''')\n"
        "for t in ['tNO', 'tYES']:\n"
        "    print([tuple(r) for r in con.execute('SELECT s, dt FROM ' + t + "
        "' ORDER BY fid')])\n");
    EXPECT_EQ(osOut, "[('ééééxy', '2024-01-05T08:00:00.000Z'), ('ééééxy', "
                     "'2024-01-05T15:00:00.000Z'), ('ééééxy', "
                     "'2024-01-05T10:00:00.000Z')]\n"
                     "[('ééé', '2024-01-05T08:00:00.000Z'), ('ééé', "
                     "'2024-01-05T15:00:00.000Z'), ('ééé', "
                     "'2024-01-05T10:00:00.000Z')]\n");
}

TEST_F(GPKGWriteTest, FIDsDefaultsRewritesAndDeletes)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("fid.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->CreateLayer("t", nullptr, wkbPoint, nullptr);
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oA("a", ZFTInteger);
        ASSERT_EQ(poLayer->CreateField(&oA), ZEKERR_NONE);
        ZEKFieldDefn oDT("stamp", ZFTDateTime);
        oDT.SetDefault("CURRENT_TIMESTAMP");
        ASSERT_EQ(poLayer->CreateField(&oDT), ZEKERR_NONE);
        ZEKFieldDefn oB("b", ZFTString);
        ASSERT_EQ(poLayer->CreateField(&oB), ZEKERR_NONE);

        auto poF42 = MakeFeature(poLayer, "POINT (1 1)");
        poF42->SetFID(42);
        poF42->SetField("a", 1);
        poF42->SetField("stamp", "2020/01/01 00:00:00");
        ASSERT_EQ(poLayer->CreateFeature(poF42.get()), ZEKERR_NONE);
        EXPECT_EQ(poF42->GetFID(), 42);
        auto poNext = MakeFeature(poLayer, "POINT (2 2)");
        poNext->SetField("a", 2);
        ASSERT_EQ(poLayer->CreateFeature(poNext.get()), ZEKERR_NONE);
        EXPECT_EQ(poNext->GetFID(), 43);

        // A rewrite touches only the set fields.
        auto poUpd = MakeFeature(poLayer, "POINT (5 5)");
        poUpd->SetFID(42);
        poUpd->SetField("b", "x");
        EXPECT_EQ(poLayer->SetFeature(poUpd.get()), ZEKERR_NONE);
        poUpd->SetFID(1000);
        EXPECT_EQ(poLayer->SetFeature(poUpd.get()),
                  ZEKERR_NON_EXISTING_FEATURE);
        EXPECT_EQ(poLayer->DeleteFeature(1000), ZEKERR_NON_EXISTING_FEATURE);
        EXPECT_EQ(poLayer->GetFeatureCount(), 2);
        EXPECT_EQ(poLayer->DeleteFeature(43), ZEKERR_NONE);
        EXPECT_EQ(poLayer->GetFeatureCount(), 1);
        ErrorCatcher oErrors;
        auto poNoFID = MakeFeature(poLayer, nullptr);
        EXPECT_EQ(poLayer->SetFeature(poNoFID.get()), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("FID required"));

        // No geometry, no fields: DEFAULT VALUES.
        ZEKLayer *poBare = poDS->CreateLayer("bare", nullptr, wkbNone, nullptr);
        auto poEmpty = MakeFeature(poBare, nullptr);
        ASSERT_EQ(poBare->CreateFeature(poEmpty.get()), ZEKERR_NONE);
        EXPECT_EQ(poEmpty->GetFID(), 1);
        auto poEmpty2 = MakeFeature(poBare, nullptr);
        EXPECT_EQ(poBare->SetFeature(poEmpty2.get()), ZEKERR_FAILURE);

        // A field named like the FID column mirrors it.
        const char *const apszFID[] = {"FID=id", nullptr};
        ZEKLayer *poMirror =
            poDS->CreateLayer("mirror", nullptr, wkbNone, apszFID);
        ZEKFieldDefn oId("id", ZFTReal);
        oId.SetWidth(20);
        ASSERT_EQ(poMirror->CreateField(&oId), ZEKERR_NONE);
        ZEKFieldDefn oV("v", ZFTString);
        ASSERT_EQ(poMirror->CreateField(&oV), ZEKERR_NONE);
        auto poM = MakeFeature(poMirror, nullptr);
        poM->SetField("id", 3.0);
        ASSERT_EQ(poMirror->CreateFeature(poM.get()), ZEKERR_NONE);
        EXPECT_EQ(poM->GetFID(), 3);
        auto poBad = MakeFeature(poMirror, nullptr);
        poBad->SetField("id", 3.5);
        EXPECT_EQ(poMirror->CreateFeature(poBad.get()), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Value of FID 3.5 cannot be parsed"));
        poBad->SetFID(3);
        poBad->SetField("v", "upd");
        EXPECT_EQ(poMirror->SetFeature(poBad.get()), ZEKERR_NONE);
        poBad->SetFID(4);
        EXPECT_EQ(poMirror->SetFeature(poBad.get()), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Inconsistent values of FID"));
    }
    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath +
        "''')\n"
        "r = con.execute('SELECT fid, a, stamp, b, geom FROM t').fetchall()\n"
        "print([(x[0], x[1], x[2], x[3], gpb(x[4])[3].wkt) for x in r])\n"
        "print(con.execute('SELECT * FROM bare').fetchall())\n"
        "print(con.execute('SELECT * FROM mirror').fetchall())\n"
        "print(con.execute(\"SELECT table_name, feature_count FROM "
        "gpkg_zek_contents ORDER BY 1\").fetchall())\n"
        "print(con.execute('SELECT min_x, max_x FROM gpkg_contents WHERE "
        "table_name = \\'t\\'').fetchone())\n"
        "print(rtree_problems(con, 't'))\n");
    EXPECT_EQ(osOut, "[(42, 1, '2020-01-01T00:00:00.000', 'x', 'POINT (5 "
                     "5)')]\n"
                     "[(1,)]\n[(3, 'upd')]\n"
                     "[('bare', 1), ('mirror', 1), ('t', 1)]\n"
                     "(1.0, 5.0)\n[]\n");
}

TEST_F(GPKGWriteTest, TriggersFollowChangesFromPython)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("trig.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->CreateLayer("t", nullptr, wkbPoint, nullptr);
        ASSERT_NE(poLayer, nullptr);
        for (int i = 0; i < 10; ++i)
        {
            const std::string osWKT =
                QOXSPrintf("POINT (%d %.17g)", i, i * 0.1);
            auto poFeature = MakeFeature(poLayer, osWKT.c_str());
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        }
    }
    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath +
        "''')\n"
        "def blob(wkt):\n"
        "    g = shapely.wkt.loads(wkt)\n"
        "    x0, y0, x1, y1 = g.bounds\n"
        "    return b'GP\\x00\\x03' + struct.pack('<i', 0) + struct.pack('<4d', "
        "x0, x1, y0, y1) + shapely.wkb.dumps(g)\n"
        "con.execute('INSERT INTO t (geom) VALUES (?)', (blob('POINT (100 "
        "200.3)'),))\n"
        "con.execute('INSERT INTO t (geom) VALUES (NULL)')\n"
        "con.execute('UPDATE t SET geom = ? WHERE fid = 2', (blob('POINT (-5 "
        "-6.1)'),))\n"
        "con.execute('UPDATE t SET geom = NULL WHERE fid = 3')\n"
        "con.execute('UPDATE t SET fid = 50 WHERE fid = 4')\n"
        "con.execute('DELETE FROM t WHERE fid = 5')\n"
        "con.commit()\n"
        "print(rtree_problems(con, 't'))\n"
        "print(con.execute('SELECT count(*) FROM rtree_t_geom').fetchone()[0])\n"
        "print(con.execute('SELECT feature_count FROM gpkg_zek_contents')"
        ".fetchone()[0], con.execute('SELECT count(*) FROM t').fetchone()[0])\n");
    EXPECT_EQ(osOut, "[]\n9\n11 11\n");
}

TEST_F(GPKGWriteTest, BulkModeInsideATransaction)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("bulk.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->CreateLayer("t", nullptr, wkbPoint, nullptr);
        ASSERT_NE(poLayer, nullptr);
        auto poFirst = MakeFeature(poLayer, "POINT (0 0)");
        ASSERT_EQ(poLayer->CreateFeature(poFirst.get()), ZEKERR_NONE);
        poLayer->SyncToDisk();
    }
    const std::string osTriggers =
        "print(sorted(r for r in con.execute(\"SELECT name, sql FROM "
        "sqlite_master WHERE type = 'trigger' AND name LIKE 'rtree%'\")))\n";
    const std::string osBefore =
        CheckWithPython("con = sqlite3.connect(r'''" + osPath + "''')\n" +
                        osTriggers);
    ASSERT_NE(osBefore, "[]\n");
    for (const bool bCommit : {false, true})
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        ASSERT_EQ(poDS->StartTransaction(), ZEKERR_NONE);
        for (int i = 1; i <= 150; ++i)
        {
            const std::string osWKT =
                QOXSPrintf("POINT (%d %.17g)", i, i * 1.0 / 3);
            auto poFeature = MakeFeature(poLayer, osWKT.c_str());
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
            if (i == 120)
            {
                // A rewrite in the middle ends bulk mode first.
                auto poUpd = MakeFeature(poLayer, "POINT (-1 -1)");
                poUpd->SetFID(110);
                ASSERT_EQ(poLayer->SetFeature(poUpd.get()), ZEKERR_NONE);
            }
        }
        if (bCommit)
            ASSERT_EQ(poDS->CommitTransaction(), ZEKERR_NONE);
        else
            ASSERT_EQ(poDS->RollbackTransaction(), ZEKERR_NONE);
    }
    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath + "''')\n" + osTriggers +
        "print(rtree_problems(con, 't'))\n"
        "print(con.execute('SELECT count(*), min(id), max(id) FROM "
        "rtree_t_geom').fetchone())\n"
        "print(con.execute('SELECT feature_count FROM gpkg_zek_contents')"
        ".fetchone()[0])\n");
    EXPECT_EQ(osOut, osBefore + "[]\n(151, 1, 151)\n151\n");
}

TEST_F(GPKGWriteTest, SpatialIndexAtOnceDeferredAndDropped)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("spi.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        const char *const apszNoIndex[] = {"SPATIAL_INDEX=NO", nullptr};
        auto poLayer = static_cast<ZEKGeoPackageTableLayer *>(
            poDS->CreateLayer("t", nullptr, wkbUnknown, apszNoIndex));
        ASSERT_NE(poLayer, nullptr);
        const char *apszWKT[] = {"POINT (0.1 0.2)", "", "POINT EMPTY",
                                 "LINESTRING (1e-8 3,16777217 -1)",
                                 "POLYGON ((-1.1 -1.1,-1.1 2.2,2.2 2.2,-1.1 "
                                 "-1.1))"};
        for (const char *pszWKT : apszWKT)
        {
            auto poFeature = MakeFeature(poLayer, pszWKT);
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        }
        EXPECT_FALSE(poLayer->HasSpatialIndex());
        ASSERT_TRUE(poLayer->CreateSpatialIndex());
        ErrorCatcher oErrors;
        EXPECT_FALSE(poLayer->CreateSpatialIndex());
        EXPECT_TRUE(oErrors.Has("Spatial index already existing"));

        // Deferred: created from the rows at the first spatial filter read.
        auto poDeferred = poDS->CreateLayer("d", nullptr, wkbPoint, nullptr);
        for (int i = 0; i < 5; ++i)
        {
            const std::string osWKT = "POINT (" + std::to_string(i) + " 0)";
            auto poFeature = MakeFeature(poDeferred, osWKT.c_str());
            ASSERT_EQ(poDeferred->CreateFeature(poFeature.get()), ZEKERR_NONE);
        }
        poDeferred->SetSpatialFilterRect(1.5, -1, 3.5, 1);
        int nCount = 0;
        for (auto &&poFeature : poDeferred)
        {
            (void)poFeature;
            ++nCount;
        }
        EXPECT_EQ(nCount, 2);
        EXPECT_TRUE(
            static_cast<ZEKGeoPackageTableLayer *>(poDeferred)->HasSpatialIndex());

        auto poDropped = static_cast<ZEKGeoPackageTableLayer *>(
            poDS->CreateLayer("x", nullptr, wkbPoint, nullptr));
        auto poFeature = MakeFeature(poDropped, "POINT (1 1)");
        ASSERT_EQ(poDropped->CreateFeature(poFeature.get()), ZEKERR_NONE);
        ASSERT_EQ(poDropped->SyncToDisk(), ZEKERR_NONE);
        ASSERT_TRUE(poDropped->DropSpatialIndex(true));
        EXPECT_FALSE(poDropped->CreateSpatialIndex());
        EXPECT_TRUE(oErrors.Has("after non-completed deferred"));
        EXPECT_TRUE(poDropped->RunDeferredRTreeDrop());
        EXPECT_FALSE(poDropped->DropSpatialIndex(false));
        EXPECT_TRUE(oErrors.Has("Spatial index not existing"));
    }
    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath +
        "''')\n"
        "print(rtree_problems(con, 't'), rtree_problems(con, 'd'))\n"
        "print(con.execute('SELECT id FROM rtree_t_geom ORDER BY id')"
        ".fetchall())\n"
        "x, = con.execute('SELECT maxx FROM rtree_t_geom WHERE id = 4')"
        ".fetchone()\n"
        "print(x > 16777217)\n"
        "print(con.execute(\"SELECT table_name, extension_name, scope FROM "
        "gpkg_extensions WHERE extension_name = 'gpkg_rtree_index' ORDER BY "
        "1\").fetchall())\n"
        "print(con.execute(\"SELECT count(*) FROM sqlite_master WHERE name "
        "LIKE 'rtree_x_geom%'\").fetchone()[0])\n");
    EXPECT_EQ(osOut, "[] []\n[(1,), (4,), (5,)]\nTrue\n"
                     "[('d', 'gpkg_rtree_index', 'write-only'), ('t', "
                     "'gpkg_rtree_index', 'write-only')]\n0\n");
}

TEST_F(GPKGWriteTest, SpatiaLiteReadsWhatIsWritten)
{
    if (system("printf '.load mod_spatialite\\n' | sqlite3 :memory: > "
               "/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sqlite3 with mod_spatialite is missing";
    TempDir oDir;
    const std::string osPath = oDir.Path("spl.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(4326);
        ZEKLayer *poLayer =
            poDS->CreateLayer("t", &oSRS, wkbUnknown, nullptr);
        ASSERT_NE(poLayer, nullptr);
        for (const char *pszWKT :
             {"POINT Z (1 2 3)", "LINESTRING M (0 0 1,1 1 2)",
              "POLYGON ((0 0,0 1,1 1,0 0))",
              "MULTIPOINT ZM ((1 2 3 4))"})
        {
            auto poFeature = MakeFeature(poLayer, pszWKT);
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        }
    }
    const std::string osCmd =
        "printf '.load mod_spatialite\\nSELECT AsText(GeomFromGPB(geom)), "
        "SRID(GeomFromGPB(geom)) FROM t ORDER BY fid;\\n' | sqlite3 " +
        osPath + " 2>&1";
    std::string osOut;
    FILE *fp = popen(osCmd.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char szBuf[4096];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osOut.append(szBuf, nRead);
    pclose(fp);
    EXPECT_EQ(osOut, "POINT Z(1 2 3)|4326\n"
                     "LINESTRING M(0 0 1, 1 1 2)|4326\n"
                     "POLYGON((0 0, 0 1, 1 1, 0 0))|4326\n"
                     "MULTIPOINT ZM(1 2 3 4)|4326\n");
}

TEST_F(GPKGWriteTest, KilledWriterLeavesTheCommittedFeatures)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("kill.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->CreateLayer("t", nullptr, wkbPoint, nullptr);
        ASSERT_NE(poLayer, nullptr);
        auto poFeature = MakeFeature(poLayer, "POINT (0 0)");
        ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
    }
    fflush(nullptr);
    const pid_t nPid = fork();
    ASSERT_GE(nPid, 0);
    if (nPid == 0)
    {
        QOXConfigOptionSetter oSync("ZEK_SQLITE_SYNCHRONOUS", "NORMAL", false);
        VOXAGeoPackageDataset *poDS = OpenGPKG(osPath, true);
        if (poDS == nullptr)
            _exit(2);
        ZEKLayer *poLayer = poDS->GetLayerByName("t");
        for (int nBatch = 0; nBatch < 3; ++nBatch)
        {
            poDS->StartTransaction();
            for (int i = 0; i < 500; ++i)
            {
                auto poFeature = MakeFeature(poLayer, "POINT (1 1)");
                poLayer->CreateFeature(poFeature.get());
            }
            if (nBatch == 2)
                raise(SIGKILL);
            poDS->CommitTransaction();
        }
        _exit(3);
    }
    int nStatus = 0;
    waitpid(nPid, &nStatus, 0);
    ASSERT_TRUE(WIFSIGNALED(nStatus));

    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath +
        "''')\n"
        "print(con.execute('PRAGMA integrity_check').fetchone()[0])\n"
        "print(con.execute('SELECT count(*) FROM t').fetchone()[0])\n"
        "print(rtree_problems(con, 't'))\n");
    EXPECT_EQ(osOut, "ok\n1001\n[]\n");
    DatasetHolder poDS(OpenGPKG(osPath, true));
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayerByName("t");
    ASSERT_NE(poLayer, nullptr);
    poLayer->SetSpatialFilterRect(0.5, 0.5, 1.5, 1.5);
    EXPECT_EQ(poLayer->GetFeatureCount(), 1000);
}

// A table created by the first insert of a transaction that is rolled back
// disappears with it; the layer creates it again on its next use.
TEST_F(GPKGWriteTest, RolledBackCreationIsRedone)
{
    GPKG_SKIP_WITHOUT_CHECKER();
    TempDir oDir;
    const std::string osPath = oDir.Path("rollback.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->CreateLayer("t", nullptr, wkbPoint, nullptr);
        ASSERT_NE(poLayer, nullptr);
        ASSERT_EQ(poDS->StartTransaction(), ZEKERR_NONE);
        auto poFirst = MakeFeature(poLayer, "POINT (1 1)");
        ASSERT_EQ(poLayer->CreateFeature(poFirst.get()), ZEKERR_NONE);
        ASSERT_EQ(poDS->RollbackTransaction(), ZEKERR_NONE);
        EXPECT_EQ(poLayer->GetFeatureCount(), 0);
        auto poSecond = MakeFeature(poLayer, "POINT (2 3)");
        ASSERT_EQ(poLayer->CreateFeature(poSecond.get()), ZEKERR_NONE);
    }
    const std::string osOut = CheckWithPython(
        "con = connect(r'''" + osPath +
        "''')\n"
        "print(con.execute('SELECT fid FROM t').fetchall())\n"
        "print(con.execute('SELECT min_x, min_y, max_x, max_y FROM "
        "gpkg_contents').fetchall())\n"
        "print(con.execute('SELECT feature_count FROM gpkg_zek_contents')"
        ".fetchall())\n"
        "print(rtree_problems(con, 't'))\n");
    EXPECT_EQ(osOut, "[(1,)]\n[(2.0, 3.0, 2.0, 3.0)]\n[(1,)]\n[]\n");
}
