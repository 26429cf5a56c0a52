// Python's json module and shapely as independent oracles: documents made
// from shapely mappings read with the same geometries and properties, and
// written documents parse back to equal geometries, following RFC 7946 when
// asked.
#include "geojson_test_helpers.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

using namespace geojsontest;

namespace
{

class TmpDir
{
    std::string m_osPath{};

  public:
    TmpDir()
    {
        char szTemplate[] = "/tmp/voxa_geojson_XXXXXX";
        const char *pszDir = mkdtemp(szTemplate);
        m_osPath = pszDir ? pszDir : "/tmp";
    }
    ~TmpDir()
    {
        const std::string osCmd = "rm -rf '" + m_osPath + "'";
        if (system(osCmd.c_str()) != 0)
        {
        }
    }
    TmpDir(const TmpDir &) = delete;
    TmpDir &operator=(const TmpDir &) = delete;
    std::string operator/(const std::string &osName) const
    {
        return m_osPath + "/" + osName;
    }
};

/* Geometries in shapely's WKT, with a few of every kind. */
const char *const apszWKT[] = {
    "POINT (1.5 -2.25)",
    "POINT Z (1 2 3)",
    "LINESTRING (0 0, 1 1, 2 0.5)",
    "LINESTRING Z (0 0 1, 1 1 2)",
    "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0), (1 1, 2 1, 2 2, 1 1))",
    "MULTIPOINT (1 2, 3 4)",
    "MULTILINESTRING ((0 0, 1 1), (2 2, 3 3, 4 2))",
    "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((10 10, 12 10, 12 12, 10 10), "
    "(10.5 10.2, 11.5 10.2, 11.5 11, 10.5 10.2)))",
    "GEOMETRYCOLLECTION (POINT (1 2), LINESTRING (0 0, 3 3))",
};

}  // namespace

TEST(GeoJSONOracle, ReadsDocumentsOfPythonJsonAndShapely)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("json shapely");
    TmpDir oDir;
    const std::string osDoc = oDir / "in.geojson";
    const std::string osOurs = oDir / "ours.txt";

    std::string osScript = "import json\nfrom shapely import wkt\n"
                           "from shapely.geometry import mapping\n"
                           "wkts = [\n";
    for (const char *pszWKT : apszWKT)
        osScript += "  '" + std::string(pszWKT) + "',\n";
    osScript +=
        "]\n"
        "feats = []\n"
        "for i, w in enumerate(wkts):\n"
        "  feats.append({'type': 'Feature', 'id': i + 10,\n"
        "    'properties': {'name': 'f%d é/\"' % i, 'value': i * 0.1,\n"
        "                   'count': i, 'flag': i % 2 == 0,\n"
        "                   'tags': ['a', 'b%d' % i]},\n"
        "    'geometry': mapping(wkt.loads(w))})\n"
        "with open(r'''" + osDoc + "''', 'w', encoding='utf-8') as f:\n"
        "  json.dump({'type': 'FeatureCollection', 'features': feats}, f,\n"
        "            ensure_ascii=False)\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;

    // What we read, one feature per line: fid|name|value|count|flag|tags|wkt
    auto poDS = OpenVector(osDoc);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_EQ(poLayer->GetFeatureCount(), 9);
    const ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    EXPECT_EQ(poDefn->GetFieldDefn(poDefn->GetFieldIndex("value"))->GetType(),
              ZFTReal);
    EXPECT_EQ(poDefn->GetFieldDefn(poDefn->GetFieldIndex("flag"))->GetSubType(),
              ZFSTBoolean);
    EXPECT_EQ(poDefn->GetFieldDefn(poDefn->GetFieldIndex("tags"))->GetType(),
              ZFTStringList);
    std::string osLines;
    for (auto &&poFeature : poLayer)
    {
        char *pszWKT = nullptr;
        ASSERT_NE(poFeature->GetGeometryRef(), nullptr);
        poFeature->GetGeometryRef()->exportToWkt(&pszWKT, wkbVariantIso);
        char **papszTags = poFeature->GetFieldAsStringList("tags");
        osLines += std::to_string(poFeature->GetFID()) + "|" +
                   poFeature->GetFieldAsString("name") + "|" +
                   QOXString().FormatC(poFeature->GetFieldAsDouble("value"),
                                       "%.17g") +
                   "|" + std::to_string(poFeature->GetFieldAsInteger("count")) +
                   "|" + std::to_string(poFeature->GetFieldAsInteger("flag")) +
                   "|" + (papszTags && papszTags[0] ? papszTags[0] : "") + "," +
                   (papszTags && papszTags[0] && papszTags[1] ? papszTags[1]
                                                              : "") +
                   "|" + pszWKT + "\n";
        VUQFree(pszWKT);
    }
    {
        VUQLFILE *fp = VUQFOpenL(osOurs.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        VUQFWriteL(osLines.data(), 1, osLines.size(), fp);
        VUQFCloseL(fp);
    }

    const std::string osCheck =
        "import json\nfrom shapely import wkt\n"
        "from shapely.geometry import shape\n"
        "doc = json.load(open(r'''" + osDoc + "''', encoding='utf-8'))\n"
        "lines = open(r'''" + osOurs +
        "''', encoding='utf-8').read().splitlines()\n"
        "assert len(lines) == len(doc['features']), len(lines)\n"
        "for f, line in zip(doc['features'], lines):\n"
        "  fid, name, value, count, flag, tags, w = line.split('|')\n"
        "  p = f['properties']\n"
        "  assert int(fid) == f['id'], (fid, f['id'])\n"
        "  assert name == p['name'], (name, p['name'])\n"
        "  assert float(value) == p['value'], (value, p['value'])\n"
        "  assert int(count) == p['count']\n"
        "  assert bool(int(flag)) == p['flag']\n"
        "  assert tags.split(',') == p['tags'], tags\n"
        "  ref = shape(f['geometry'])\n"
        "  got = wkt.loads(w)\n"
        "  assert got.geom_type == ref.geom_type, (got.wkt, ref.wkt)\n"
        "  assert got.has_z == ref.has_z, (got.wkt, ref.wkt)\n"
        "  assert got.equals_exact(ref, 0), (got.wkt, ref.wkt)\n"
        "print('OK')\n";
    ASSERT_TRUE(voxatest::RunPythonScript(osCheck, osOut)) << osOut;
    EXPECT_EQ(osOut, "OK\n");
}

TEST(GeoJSONOracle, WrittenDocumentsParseBackToEqualGeometries)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("json shapely");
    TmpDir oDir;
    RegisterZEKGeoJSON();
    VOXADriver *poDriver =
        VOXADriver::FromHandle(VOXAGetDriverByName("GeoJSON"));
    ASSERT_NE(poDriver, nullptr);

    for (bool bRFC7946 : {false, true})
    {
        SCOPED_TRACE(bRFC7946);
        const std::string osPath =
            oDir / (bRFC7946 ? "rfc.geojson" : "plain.geojson");
        {
            DatasetPtr poDS(poDriver->Create(osPath.c_str(), 0, 0, 0,
                                             VDT_Unknown, nullptr));
            ASSERT_NE(poDS, nullptr);
            const char *const apszOpts[] = {
                bRFC7946 ? "RFC7946=YES" : "RFC7946=NO", "WRITE_BBOX=YES",
                nullptr};
            ZEKSpatialReference oSRS;
            oSRS.SetWellKnownGeogCS("WGS84");
            oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            ZEKLayer *poLayer =
                poDS->CreateLayer("out", &oSRS, wkbUnknown, apszOpts);
            ASSERT_NE(poLayer, nullptr);
            ZEKFieldDefn oName("name", ZFTString);
            poLayer->CreateField(&oName);
            ZEKFieldDefn oValue("value", ZFTReal);
            poLayer->CreateField(&oValue);
            int i = 0;
            for (const char *pszWKT : apszWKT)
            {
                ZEKFeature oFeature(poLayer->GetLayerDefn());
                ZEKGeometry *poGeom = nullptr;
                ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom);
                ASSERT_NE(poGeom, nullptr) << pszWKT;
                oFeature.SetGeometryDirectly(poGeom);
                oFeature.SetField("name", pszWKT);
                oFeature.SetField("value", 1.0 / (i + 3));
                ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
                ++i;
            }
            // Two parts on either side of the antimeridian.
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            ZEKGeometry *poGeom = nullptr;
            ZEKGeometryFactory::createFromWkt(
                "MULTIPOLYGON (((170 0,180 0,180 1,170 0)),"
                "((-180 0,-170 0,-170 1,-180 0)))",
                nullptr, &poGeom);
            oFeature.SetGeometryDirectly(poGeom);
            oFeature.SetField("name", "");
            ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
        }

        std::string osScript =
            "import json\nfrom shapely import wkt\n"
            "from shapely.geometry import shape, Polygon\n"
            "doc = json.load(open(r'''" + osPath + "'''))\n"
            "rfc = " + (bRFC7946 ? "True" : "False") + "\n"
            "feats = doc['features']\n"
            "assert len(feats) == 10\n"
            "def rings(g):\n"
            "  if g['type'] == 'Polygon': return [g['coordinates']]\n"
            "  if g['type'] == 'MultiPolygon': return g['coordinates']\n"
            "  return []\n"
            "def ccw(r):\n"
            "  return Polygon(r).exterior.is_ccw\n"
            "for i, f in enumerate(feats[:9]):\n"
            "  ref = wkt.loads(f['properties']['name'])\n"
            "  got = shape(f['geometry'])\n"
            "  assert got.geom_type == ref.geom_type, (got.wkt, ref.wkt)\n"
            "  # RFC 7946 may reverse rings: same shape, maybe another order\n"
            "  same = got.equals(ref) if rfc else got.equals_exact(ref, 0)\n"
            "  assert same, (got.wkt, ref.wkt)\n"
            "  assert abs(f['properties']['value'] - 1.0 / (i + 3)) < 1e-15\n"
            "  assert len(f['bbox']) == (6 if got.has_z else 4)\n"
            "  for poly in rings(f['geometry']):\n"
            "    if rfc:\n"
            "      assert ccw(poly[0]), poly[0]\n"
            "      for hole in poly[1:]: assert not ccw(hole), hole\n"
            "    for r in poly:\n"
            "      for c in r:\n"
            "        for v in c:\n"
            "          s = repr(v)\n"
            "          if rfc: assert len(s.split('.')[-1]) <= 7, s\n"
            "am = feats[9]\n"
            "if rfc:\n"
            "  assert am['bbox'][0] == 170 and am['bbox'][2] == -170, am['bbox']\n"
            "  assert 'crs' not in doc\n"
            "else:\n"
            "  assert am['bbox'][0] == -180 and am['bbox'][2] == 180, am['bbox']\n"
            "assert len(doc['bbox']) == 6\n"
            "print('OK')\n";
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
        EXPECT_EQ(osOut, "OK\n");
    }
}
