// GeoPackages written by other producers: the JavaScript library
// @ngageoint/geopackage (over sql.js, with its R-tree) driven by Node.js,
// and SpatiaLite's GeoPackage functions driven from Python. Layers, schemas,
// CRSs, geometries, filters and counts are compared with what shapely,
// pyproj and SQLite say about the same files.
#include "gpkg_test_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{

using gpkgtest::DatasetHolder;
using gpkgtest::ErrorCatcher;
using gpkgtest::MakeWithPython;
using gpkgtest::OpenGPKG;
using gpkgtest::TempDir;

/* Where the tests keep their copy of the JavaScript package. */
std::string NodeModulesDir()
{
    const char *pszDir = getenv("VOXA_TEST_NODE_MODULES");
    if (pszDir)
        return pszDir;
    return "/tmp/voxa_npm_geopackage/node_modules";
}

/* Whether node and @ngageoint/geopackage are usable, installing the package
 * with npm once when node is there and the package is not. */
bool HaveNodeGeoPackage()
{
    static const bool bHave = []
    {
        if (system("node --version > /dev/null 2>&1") != 0)
            return false;
        const std::string osPkg =
            NodeModulesDir() + "/@ngageoint/geopackage/package.json";
        VUQStatBufL sStat;
        if (VUQStatL(osPkg.c_str(), &sStat) == 0)
            return true;
        if (getenv("VOXA_TEST_NODE_MODULES") != nullptr)
            return false;
        const int nRet = system(
            "timeout 300 npm install --omit=optional --no-audit --no-fund "
            "--prefix /tmp/voxa_npm_geopackage @ngageoint/geopackage "
            "> /dev/null 2>&1");
        return nRet == 0 && VUQStatL(osPkg.c_str(), &sStat) == 0;
    }();
    return bHave;
}

/* Runs a Node.js script with the package on its path. */
bool RunNode(const std::string &osScript, const std::string &osDir,
             std::string &osOut)
{
    const std::string osPath = osDir + "/script.js";
    {
        std::ofstream oOut(osPath);
        oOut << osScript;
    }
    const std::string osCmd = "NODE_PATH='" + NodeModulesDir() +
                              "' timeout 300 node '" + osPath + "' 2>&1";
    FILE *fp = popen(osCmd.c_str(), "r");
    if (fp == nullptr)
        return false;
    char szBuf[4096];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osOut.append(szBuf, nRead);
    return pclose(fp) == 0;
}

/* What the reference tools say about a table: per feature "fid|wkt|attrs"
 * with shapely's WKT of the WKB after the blob header. */
std::vector<std::string> ReferenceRows(const std::string &osPath,
                                       const std::string &osTable,
                                       const std::string &osFid,
                                       const std::string &osGeom,
                                       const std::string &osAttrs)
{
    const std::string osOut = MakeWithPython(
        osPath,
        "for row in con.execute('SELECT \"" + osFid + "\", \"" + osGeom +
            "\", " + osAttrs + " FROM \"" + osTable + "\" ORDER BY 1'):\n"
            "    g = parse(row[1])\n"
            "    print('%d|%s|%s' % (row[0], g.wkt if g is not None and not "
            "g.is_empty else 'EMPTY', '|'.join(str(v) for v in row[2:])))\n");
    std::vector<std::string> aosRows;
    std::istringstream oIn(osOut);
    std::string osLine;
    while (std::getline(oIn, osLine))
        aosRows.push_back(osLine);
    return aosRows;
}

/* Checks each feature of the layer against the reference rows: FID,
 * geometry (equal to shapely's parse of our WKT) and attributes. */
void CompareLayer(ZEKLayer *poLayer, const std::vector<std::string> &aosRef,
                  const std::vector<std::string> &aosAttrs)
{
    ASSERT_EQ(poLayer->GetFeatureCount(TRUE),
              static_cast<VIntBig>(aosRef.size()));
    size_t i = 0;
    poLayer->ResetReading();
    for (auto &&poFeature : poLayer)
    {
        ASSERT_LT(i, aosRef.size());
        const QOXStringList aosTok(
            QSLTokenizeString2(aosRef[i].c_str(), "|", QSLT_KEEP_EMPTY_TOKENS),
            TRUE);
        SCOPED_TRACE(aosRef[i]);
        ASSERT_EQ(aosTok.size(), static_cast<int>(2 + aosAttrs.size()));
        EXPECT_EQ(poFeature->GetFID(), atoll(aosTok[0]));
        const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
        ASSERT_NE(poGeom, nullptr);
        if (EQUAL(aosTok[1], "EMPTY"))
            EXPECT_TRUE(poGeom->IsEmpty());
        else
        {
            ZEKGeometry *poRef = nullptr;
            ASSERT_EQ(ZEKGeometryFactory::createFromWkt(aosTok[1], nullptr,
                                                        &poRef),
                      ZEKERR_NONE);
            std::unique_ptr<ZEKGeometry> poHolder(poRef);
            EXPECT_TRUE(poGeom->Equals(poRef)) << poGeom->exportToWkt();
        }
        for (size_t j = 0; j < aosAttrs.size(); ++j)
            EXPECT_STREQ(poFeature->GetFieldAsString(aosAttrs[j].c_str()),
                         aosTok[static_cast<int>(2 + j)]);
        ++i;
    }
    EXPECT_EQ(i, aosRef.size());
}

class GPKGInteropTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gpkgtest::RegisterDrivers();
    }
};

}  // namespace

TEST_F(GPKGInteropTest, NodeGeoPackage)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    if (!HaveNodeGeoPackage())
        GTEST_SKIP() << "node or @ngageoint/geopackage is missing";
    TempDir oDir;
    const std::string osPath = oDir.Path("node.gpkg");
    const std::string osScript = R"JS(
delete globalThis.fetch;  // sql.js must load its wasm file from disk
const gpkg = require('@ngageoint/geopackage');
const nodePath = require('path');
const sqlDir = nodePath.dirname(require.resolve('rtree-sql.js/dist/sql-wasm.js'));
gpkg.setSqljsWasmLocateFile(f => nodePath.join(sqlDir, f));
(async () => {
  const gp = await gpkg.GeoPackageAPI.create();
  gp.createFeatureTableFromProperties('pts', [{name: 'name', dataType: 'TEXT'},
                                             {name: 'v', dataType: 'INTEGER'}]);
  const feats = [];
  for (let i = 0; i < 50; i++)
    feats.push({type: 'Feature', properties: {name: 'p' + i, v: i},
                geometry: {type: 'Point', coordinates: [i * 1.5 - 20, 10 - i * 0.75]}});
  feats.push({type: 'Feature', properties: {name: 'line', v: 100},
              geometry: {type: 'LineString', coordinates: [[0, 0], [3, 4], [5, -1]]}});
  feats.push({type: 'Feature', properties: {name: 'poly', v: 101},
              geometry: {type: 'Polygon', coordinates: [[[0, 0], [2, 0], [2, 2], [0, 0]],
                                                        [[0.5, 0.2], [1.5, 0.2], [1.5, 1], [0.5, 0.2]]]}});
  feats.push({type: 'Feature', properties: {name: 'mpoly', v: 102},
              geometry: {type: 'MultiPolygon', coordinates: [[[[10, 10], [11, 10], [11, 11], [10, 10]]]]}});
  await gp.addGeoJSONFeaturesToGeoPackage(feats, 'pts', true);
  await gp.indexFeatureTable('pts');
  require('fs').writeFileSync(process.argv[2] || ')JS" +
                                 osPath + R"JS(', Buffer.from(await gp.export()));
  gp.close();
})().catch(e => { console.error(e); process.exit(1); });
)JS";
    std::string osOut;
    ASSERT_TRUE(RunNode(osScript, oDir.Dir(), osOut)) << osOut;

    ErrorCatcher oErrors;
    DatasetHolder poDS(OpenGPKG(osPath));
    ASSERT_NE(poDS, nullptr);
    auto poLayer = poDS->GetLayerByName("pts");
    ASSERT_NE(poLayer, nullptr);
    EXPECT_STREQ(poLayer->GetFIDColumn(), "id");
    EXPECT_STREQ(poLayer->GetGeometryColumn(), "geometry");
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 2);
    EXPECT_EQ(poDefn->GetFieldDefn(0)->GetType(), ZFTString);
    EXPECT_EQ(poDefn->GetFieldDefn(1)->GetType(), ZFTInteger64);
    const ZEKSpatialReference *poSRS = poLayer->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "4326");
    EXPECT_TRUE(poLayer->TestCapability("FastSpatialFilter"));

    CompareLayer(poLayer,
                 ReferenceRows(osPath, "pts", "id", "geometry", "name, v"),
                 {"name", "v"});

    // Spatial filter and counts through the R-tree the package built.
    poLayer->SetSpatialFilterRect(-5, -5, 5, 5);
    const std::string osCount = MakeWithPython(
        osPath, "print(con.execute('SELECT COUNT(*) FROM rtree_pts_geometry "
                "WHERE maxx >= -5.00000000001 AND minx <= 5.00000000001 AND "
                "maxy >= -5.00000000001 AND miny <= 5.00000000001')"
                ".fetchone()[0])");
    EXPECT_EQ(poLayer->GetFeatureCount(TRUE), atoi(osCount.c_str()));
    poLayer->SetSpatialFilter(nullptr);
    EXPECT_TRUE(oErrors.m_aosMsg.empty())
        << (oErrors.m_aosMsg.empty() ? "" : oErrors.m_aosMsg[0]);
}

TEST_F(GPKGInteropTest, SpatiaLiteGeoPackageFunctions)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    if (!voxatest::PythonHasModules("pyproj"))
        GTEST_SKIP() << "pyproj is missing";
    TempDir oDir;
    const std::string osPath = oDir.Path("sl.gpkg");
    std::string osOut;
    const std::string osScript =
        "import sqlite3\ncon = sqlite3.connect(r'''" + osPath + "''')\n" +
        R"PY(
con.enable_load_extension(True)
try:
    con.load_extension('mod_spatialite')
except Exception:
    print('NO_SPATIALITE')
    raise SystemExit(0)
con.execute("SELECT gpkgCreateBaseTables()")
con.execute("SELECT gpkgInsertEpsgSRID(32631)")
con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)")
con.execute("INSERT INTO gpkg_contents (table_name, data_type, srs_id) VALUES ('t', 'features', 32631)")
con.execute("SELECT gpkgAddGeometryColumn('t', 'geom', 'GEOMETRY', 1, 0, 32631)")
con.execute("SELECT gpkgAddGeometryTriggers('t', 'geom')")
con.execute("SELECT gpkgAddSpatialIndex('t', 'geom')")
wkts = ['LINESTRINGZ(500000 0 1, 500100 100 2)', 'POINTZ(500010 20 3)',
        'POLYGONZ((500000 0 0, 500050 0 0, 500050 50 0, 500000 0 0))',
        'MULTIPOINTZ(500001 1 1, 500002 2 2)']
for i, w in enumerate(wkts):
    con.execute("INSERT INTO t (name, geom) VALUES (?, AsGPB(GeomFromText(?, 32631)))", ('n%d' % i, w))
con.commit()
print('OK')
)PY";
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    if (osOut.find("NO_SPATIALITE") != std::string::npos)
        GTEST_SKIP() << "python3 cannot load mod_spatialite";

    ErrorCatcher oErrors;
    DatasetHolder poDS(OpenGPKG(osPath));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetApplicationId(), 0x47503130U);
    auto poLayer = poDS->GetLayerByName("t");
    ASSERT_NE(poLayer, nullptr);
    // GEOMETRY with z = 1: a geometry of any type with Z.
    EXPECT_EQ(poLayer->GetGeomType(), ZEK_GT_SetZ(wkbUnknown));
    EXPECT_STREQ(poLayer->GetFIDColumn(), "id");

    // The CRS equals EPSG:32631 for pyproj.
    const ZEKSpatialReference *poSRS = poLayer->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    char *pszWKT = nullptr;
    const char *const apszOptions[] = {"FORMAT=WKT2_2019", nullptr};
    poSRS->exportToWkt(&pszWKT, apszOptions);
    std::string osPy = "import pyproj\nprint(pyproj.CRS.from_wkt(r'''" +
                       std::string(pszWKT) +
                       "''').equals(pyproj.CRS.from_epsg(32631)))\n";
    VUQFree(pszWKT);
    ASSERT_TRUE(voxatest::RunPythonScript(osPy, osOut));
    EXPECT_EQ(osOut, "True\n");

    CompareLayer(poLayer, ReferenceRows(osPath, "t", "id", "geom", "name"),
                 {"name"});
    EXPECT_TRUE(poLayer->TestCapability("FastSpatialFilter"));
    poLayer->SetSpatialFilterRect(500005, 5, 500030, 30);
    std::vector<VIntBig> anFIDs;
    for (auto &&poFeature : poLayer)
        anFIDs.push_back(poFeature->GetFID());
    EXPECT_EQ(anFIDs, (std::vector<VIntBig>{1, 2, 3}));
    poLayer->SetSpatialFilter(nullptr);
    EXPECT_TRUE(oErrors.m_aosMsg.empty())
        << (oErrors.m_aosMsg.empty() ? "" : oErrors.m_aosMsg[0]);
}
