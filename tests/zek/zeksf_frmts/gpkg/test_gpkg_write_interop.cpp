// GeoPackages written by the driver read by another implementation: the
// JavaScript library @ngageoint/geopackage driven by Node.js (tables,
// geometries with Z, attributes, spatial reference rows, its own R-tree
// query).
#include "gpkg_write_helpers.h"

#include <cstdlib>
#include <fstream>
#include <memory>

namespace
{

using gpkgtest::CreateGPKG;
using gpkgtest::DatasetHolder;
using gpkgtest::MakeFeature;
using gpkgtest::TempDir;

std::string NodeModulesDir()
{
    const char *pszDir = getenv("VOXA_TEST_NODE_MODULES");
    if (pszDir)
        return pszDir;
    return "/tmp/voxa_npm_geopackage/node_modules";
}

bool HaveNodeGeoPackage()
{
    if (system("node --version > /dev/null 2>&1") != 0)
        return false;
    VUQStatBufL sStat;
    return VUQStatL((NodeModulesDir() + "/@ngageoint/geopackage/package.json")
                        .c_str(),
                    &sStat) == 0;
}

bool RunNode(const std::string &osScript, const std::string &osDir,
             std::string &osOut)
{
    const std::string osPath = osDir + "/read.js";
    {
        std::ofstream oOut(osPath);
        oOut << osScript;
    }
    const std::string osCmd = "NODE_PATH='" + NodeModulesDir() +
                              "' timeout 300 node '" + osPath + "' 2>/dev/null";
    FILE *fp = popen(osCmd.c_str(), "r");
    if (fp == nullptr)
        return false;
    char szBuf[4096];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osOut.append(szBuf, nRead);
    return pclose(fp) == 0;
}

class GPKGWriteInteropTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gpkgtest::RegisterDrivers();
    }
};

}  // namespace

TEST_F(GPKGWriteInteropTest, NodeGeoPackageReadsWhatIsWritten)
{
    if (!HaveNodeGeoPackage())
        GTEST_SKIP() << "node or @ngageoint/geopackage is missing";
    TempDir oDir;
    const std::string osPath = oDir.Path("out.gpkg");
    {
        DatasetHolder poDS(CreateGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(4326);
        ZEKLayer *poLayer = poDS->CreateLayer("feat", &oSRS, wkbUnknown,
                                              nullptr);
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oName("name", ZFTString);
        ASSERT_EQ(poLayer->CreateField(&oName), ZEKERR_NONE);
        ZEKFieldDefn oV("v", ZFTInteger64);
        ASSERT_EQ(poLayer->CreateField(&oV), ZEKERR_NONE);
        ZEKFieldDefn oR("r", ZFTReal);
        ASSERT_EQ(poLayer->CreateField(&oR), ZEKERR_NONE);
        const char *apszWKT[] = {
            "POINT (2 49)", "POINT Z (3 48 100)",
            "LINESTRING (0 0,3 4,5 -1)",
            "POLYGON ((0 0,2 0,2 2,0 0),(0.5 0.2,1.5 0.2,1.5 1,0.5 0.2))",
            "MULTIPOINT ((1 1),(2 2))"};
        int i = 0;
        for (const char *pszWKT : apszWKT)
        {
            auto poFeature = MakeFeature(poLayer, pszWKT);
            poFeature->SetField("name", ("f" + std::to_string(i)).c_str());
            poFeature->SetField("v", static_cast<int64_t>(i) * 1000000000LL);
            poFeature->SetField("r", i + 0.5);
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
            ++i;
        }
        ZEKSpatialReference oCustom;
        oCustom.importFromProj4("+proj=tmerc +lat_0=10 +lon_0=7 +k=0.9996 "
                                "+x_0=500000 +y_0=0 +ellps=GRS80 +units=m "
                                "+no_defs");
        ZEKLayer *poCustom =
            poDS->CreateLayer("custom", &oCustom, wkbPoint, nullptr);
        ASSERT_NE(poCustom, nullptr);
        auto poFeature = MakeFeature(poCustom, "POINT (500000 1000000)");
        ASSERT_EQ(poCustom->CreateFeature(poFeature.get()), ZEKERR_NONE);
        ZEKLayer *poAttr = poDS->CreateLayer("attr", nullptr, wkbNone, nullptr);
        ZEKFieldDefn oA("a", ZFTString);
        ASSERT_EQ(poAttr->CreateField(&oA), ZEKERR_NONE);
        auto poRow = MakeFeature(poAttr, nullptr);
        poRow->SetField("a", "x");
        ASSERT_EQ(poAttr->CreateFeature(poRow.get()), ZEKERR_NONE);
    }
    const std::string osScript = R"JS(
delete globalThis.fetch;
const gpkg = require('@ngageoint/geopackage');
const nodePath = require('path');
const sqlDir = nodePath.dirname(require.resolve('rtree-sql.js/dist/sql-wasm.js'));
gpkg.setSqljsWasmLocateFile(f => nodePath.join(sqlDir, f));
(async () => {
  const gp = await gpkg.GeoPackageAPI.open(')JS" +
                                 osPath + R"JS(');
  console.log(JSON.stringify(gp.getFeatureTables().sort()));
  console.log(JSON.stringify(gp.getAttributesTables ? gp.getAttributesTables() : []));
  const dao = gp.getFeatureDao('feat');
  console.log('feat', dao.srs.srs_id, dao.isIndexed());
  for (const f of gp.iterateGeoJSONFeatures('feat'))
    console.log(JSON.stringify([f.id, f.geometry, f.properties]));
  // A CRS of its own: read the rows without reprojection.
  const cdao = gp.getFeatureDao('custom');
  console.log('custom', cdao.srs.srs_id, cdao.srs.organization,
              cdao.srs.definition.substring(0, 7), cdao.isIndexed());
  for (const r of cdao.queryForEach()) {
    const row = cdao.getRow(r);
    console.log(row.id, row.geometry.srsId, row.geometry.geometry.x,
                row.geometry.geometry.y);
  }
  const hits = gp.queryForGeoJSONFeaturesInTable('feat',
      new gpkg.BoundingBox(1.5, 2.5, 48.5, 49.5));
  console.log('bbox', hits.map(f => f.properties.name).sort().join(','));
  gp.close();
})().catch(e => { console.error(e); process.exit(1); });
)JS";
    std::string osOut;
    ASSERT_TRUE(RunNode(osScript, oDir.Dir(), osOut)) << osOut;
    EXPECT_EQ(
        osOut,
        "[\"custom\",\"feat\"]\n"
        "[\"attr\"]\n"
        "feat 4326 true\n"
        "[1,{\"type\":\"Point\",\"coordinates\":[2,49]},{\"fid\":1,"
        "\"name\":\"f0\","
        "\"v\":0,\"r\":0.5}]\n"
        "[2,{\"type\":\"Point\",\"coordinates\":[3,48,100]},{\"fid\":2,\"name\":\"f1\","
        "\"v\":1000000000,\"r\":1.5}]\n"
        "[3,{\"type\":\"LineString\",\"coordinates\":[[0,0],[3,4],[5,-1]]},"
        "{\"fid\":3,\"name\":\"f2\",\"v\":2000000000,\"r\":2.5}]\n"
        "[4,{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[2,0],[2,2],[0,0]],"
        "[[0.5,0.2],[1.5,0.2],[1.5,1],[0.5,0.2]]]},{\"fid\":4,\"name\":\"f3\",\"v\":"
        "3000000000,\"r\":3.5}]\n"
        "[5,{\"type\":\"MultiPoint\",\"coordinates\":[[1,1],[2,2]]},{\"fid\":5,"
        "\"name\":\"f4\",\"v\":4000000000,\"r\":4.5}]\n"
        "custom 100000 NONE PROJCS[ true\n"
        "1 100000 500000 1000000\n"
        "bbox f0\n");
}
