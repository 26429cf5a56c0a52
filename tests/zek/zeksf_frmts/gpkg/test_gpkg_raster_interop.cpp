// GeoPackage tile pyramids exchanged with the JavaScript library
// @ngageoint/geopackage driven by Node.js: a Web Mercator pyramid it writes
// opens with its levels, georeferencing and the pixels Pillow decodes; the
// rasters the driver writes (custom grid and named scheme) read back in it
// with their tile matrix set, tile matrices and tile images.
#include "gpkg_raster_helpers.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

using gpkgtest::DatasetHolder;
using gpkgtest::ErrorCatcher;
using gpkgtest::OpenGPKGRaster;
using gpkgtest::ParseNumbers;
using gpkgtest::RasterPython;
using gpkgtest::ReadBand;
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
    static const bool bHave = []
    {
        if (system("node --version > /dev/null 2>&1") != 0)
            return false;
        const std::string osPkg =
            NodeModulesDir() + "/@ngageoint/geopackage/package.json";
        VUQStatBufL sStat;
        return VUQStatL(osPkg.c_str(), &sStat) == 0;
    }();
    return bHave;
}

bool RunNode(const std::string &osBody, const std::string &osDir,
             std::string &osOut)
{
    const std::string osPath = osDir + "/script.js";
    {
        std::ofstream oOut(osPath);
        oOut << R"JS(
delete globalThis.fetch;  // sql.js must load its wasm file from disk
const gpkg = require('@ngageoint/geopackage');
const nodePath = require('path');
const fs = require('fs');
const crypto = require('crypto');
const sqlDir = nodePath.dirname(require.resolve('rtree-sql.js/dist/sql-wasm.js'));
gpkg.setSqljsWasmLocateFile(f => nodePath.join(sqlDir, f));
(async () => {
)JS" << osBody
             << R"JS(
})().catch(e => { console.error(e); process.exit(1); });
)JS";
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

class GPKGRasterInteropTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VOXAAllRegister();
    }
};

TEST_F(GPKGRasterInteropTest, PyramidWrittenByNodeOpens)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    if (!HaveNodeGeoPackage())
        GTEST_SKIP() << "node or @ngageoint/geopackage is missing";
    TempDir oDir;
    const std::string osTiles = oDir.Path("tiles");
    VUQMkdir(osTiles.c_str(), 0755);
    // Tiles made by Pillow: levels 1 and 2 of the north-west quarter.
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import numpy as np\nfrom PIL import Image\n"
        "y, x = np.mgrid[0:256, 0:256]\n"
        "for (z, c, r) in [(1, 0, 0), (2, 0, 0), (2, 1, 0), (2, 0, 1), "
        "(2, 1, 1)]:\n"
        "    a = np.dstack([(x + 50 * c) % 256, (y * 3 + 70 * r) % 256, "
        "(x + y + 30 * z) % 256]).astype(np.uint8)\n"
        "    Image.fromarray(a, 'RGB').save(r'''" +
            osTiles + "/%d_%d_%d.png''' % (z, c, r))\n",
        osOut))
        << osOut;
    const std::string osPath = oDir.Path("node.gpkg");
    osOut.clear();
    ASSERT_TRUE(RunNode(R"JS(
  const gp = await gpkg.GeoPackageAPI.create();
  const H = 20037508.342789244;
  const world = new gpkg.BoundingBox(-H, H, -H, H);
  const nw = new gpkg.BoundingBox(-H, 0, 0, H);
  gp.createStandardWebMercatorTileTable('nodetiles', nw, 3857, world, 3857, 1, 2);
  // addTile() of this version leaves the id unset, which its sql.js
  // binding refuses: the row is filled through the DAO with a null id.
  const dao = gp.getTileDao('nodetiles');
  for (const [z, c, r] of [[1, 0, 0], [2, 0, 0], [2, 1, 0], [2, 0, 1], [2, 1, 1]]) {
    const row = dao.newRow();
    row.values.id = null;
    row.zoomLevel = z;
    row.tileColumn = c;
    row.tileRow = r;
    row.tileData = fs.readFileSync(')JS" + osTiles +
                            R"JS(/' + z + '_' + c + '_' + r + '.png');
    dao.create(row);
  }
  fs.writeFileSync(')JS" + osPath +
                            R"JS(', Buffer.from(await gp.export()));
  gp.close();
)JS",
                        oDir.Dir(), osOut))
        << osOut;

    const auto adfRef = ParseNumbers(RasterPython(
        osPath, "m = mosaic(con, 'nodetiles', 2)[:512, :512, :3]\n"
                "print(' '.join(str(int(v)) for v in m.transpose(2, 0, "
                "1).ravel()))\n"));
    ASSERT_EQ(adfRef.size(), static_cast<size_t>(3 * 512 * 512));

    ErrorCatcher oErrors;
    DatasetHolder poDS(OpenGPKGRaster(osPath, false, {"BAND_COUNT=3"}));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 512);
    EXPECT_EQ(poDS->GetRasterYSize(), 512);
    double adfGT[6];
    ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    const double dfHalf = 20037508.342789244;
    EXPECT_NEAR(adfGT[0], -dfHalf, 1e-6);
    EXPECT_NEAR(adfGT[3], dfHalf, 1e-6);
    EXPECT_NEAR(adfGT[1], 2 * dfHalf / 1024, 1e-9);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr), "3857");
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    ASSERT_EQ(poBand->GetOverviewCount(), 1);
    EXPECT_EQ(poBand->GetOverview(0)->GetXSize(), 256);
    int nBad = 0;
    for (int b = 0; b < 3; ++b)
    {
        const auto adf = ReadBand(poDS->GetRasterBand(b + 1));
        for (size_t k = 0; k < adf.size(); ++k)
            if (adf[k] != adfRef[b * adf.size() + k])
                ++nBad;
    }
    EXPECT_EQ(nBad, 0);
}

TEST_F(GPKGRasterInteropTest, RastersWrittenByDriverReadInNode)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    if (!HaveNodeGeoPackage())
        GTEST_SKIP() << "node or @ngageoint/geopackage is missing";
    TempDir oDir;
    struct Case
    {
        const char *pszName;
        std::vector<std::string> aosCO;
        double adfGT[6];
        int nEPSG;
    };
    const Case asCases[] = {
        {"custom", {"TILE_FORMAT=PNG", "BLOCKSIZE=128"},
         {440000, 30, 0, 4500000, 0, -30}, 32631},
        {"mercator",
         {"TILE_FORMAT=JPEG", "TILING_SCHEME=PseudoTMS_GlobalMercator"},
         {-20037508.34 + 256 * 78271.516 / 8 * 5, 78271.516 / 8, 0,
          20037508.34 - 256 * 78271.516 / 8 * 3, 0, -78271.516 / 8},
         3857},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath =
            oDir.Path(std::string(sCase.pszName) + ".gpkg");
        {
            VOXADriver *poDriver =
                GetVOXADriverManager()->GetDriverByName("GPKG");
            QOXStringList aosCO;
            for (const auto &os : sCase.aosCO)
                aosCO.AddString(os.c_str());
            DatasetHolder poDS(static_cast<VOXAGeoPackageDataset *>(
                poDriver->Create(osPath.c_str(), 300, 200, 3, VDT_Byte,
                                 aosCO.List())));
            ASSERT_NE(poDS, nullptr);
            double adfGT[6];
            memcpy(adfGT, sCase.adfGT, sizeof(adfGT));
            ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
            ZEKSpatialReference oSRS;
            oSRS.importFromEPSG(sCase.nEPSG);
            ASSERT_EQ(poDS->SetSpatialRef(&oSRS), QE_None);
            std::vector<uint8_t> aby(300 * 200 * 3);
            for (size_t k = 0; k < aby.size(); ++k)
                aby[k] = static_cast<uint8_t>((k * 7) % 251);
            ASSERT_EQ(poDS->RasterIO(VF_Write, 0, 0, 300, 200, aby.data(),
                                     300, 200, VDT_Byte, 3, nullptr, 0, 0, 0,
                                     nullptr),
                      QE_None);
        }
        // The same description from Python's sqlite3 and from the package.
        const std::string osTable = sCase.pszName;
        const std::string osRef = RasterPython(
            osPath,
            "import hashlib\n"
            "t = '" + osTable + "'\n"
            "s = con.execute('SELECT srs_id, min_x, min_y, max_x, max_y FROM "
            "gpkg_tile_matrix_set WHERE table_name = ?', (t,)).fetchone()\n"
            "print('tms', s[0], *['%.6f' % v for v in s[1:]])\n"
            "for r in con.execute('SELECT zoom_level, matrix_width, "
            "matrix_height, tile_width, tile_height, pixel_x_size, "
            "pixel_y_size FROM gpkg_tile_matrix tm WHERE table_name = ? AND "
            "EXISTS (SELECT 1 FROM \"%s\" WHERE zoom_level = tm.zoom_level) "
            "ORDER BY zoom_level' % t, (t,)):\n"
            "    print('tm', *r[:5], '%.6f' % r[5], '%.6f' % r[6])\n"
            "for r in con.execute('SELECT zoom_level, tile_column, tile_row, "
            "tile_data FROM \"%s\" ORDER BY zoom_level, tile_row, "
            "tile_column' % t):\n"
            "    print('tile', r[0], r[1], r[2], "
            "hashlib.md5(r[3]).hexdigest())\n");
        std::string osNode;
        ASSERT_TRUE(RunNode(
            "  const gp = await gpkg.GeoPackageAPI.open('" + osPath +
                "');\n"
                "  const t = '" + osTable +
                "';\n"
                "  if (!gp.getTileTables().includes(t)) throw new "
                "Error('missing table');\n"
                "  const dao = gp.getTileDao(t);\n"
                "  const s = dao.tileMatrixSet;\n"
                "  console.log('tms', s.srs_id, ...[s.min_x, s.min_y, "
                "s.max_x, s.max_y].map(v => v.toFixed(6)));\n"
                "  const tms = [...dao.tileMatrices].sort((a, b) => "
                "a.zoom_level - b.zoom_level);\n"
                "  for (const m of tms) console.log('tm', m.zoom_level, "
                "m.matrix_width, m.matrix_height, m.tile_width, "
                "m.tile_height, m.pixel_x_size.toFixed(6), "
                "m.pixel_y_size.toFixed(6));\n"
                "  for (const m of tms) {\n"
                "    const rows = [...dao.queryForTilesWithZoomLevel("
                "m.zoom_level)].sort((a, b) => a.row - b.row || "
                "a.tileColumn - b.tileColumn);\n"
                "    for (const r of rows) console.log('tile', r.zoomLevel, "
                "r.tileColumn, r.row, crypto.createHash('md5').update("
                "r.tileData).digest('hex'));\n"
                "  }\n"
                "  gp.close();\n",
            oDir.Dir(), osNode))
            << osNode;
        // The package's own start-up notes go to the same stream.
        std::string osNodeRows;
        std::istringstream oIn(osNode);
        std::string osLine;
        while (std::getline(oIn, osLine))
            if (STARTS_WITH(osLine.c_str(), "tms ") ||
                STARTS_WITH(osLine.c_str(), "tm ") ||
                STARTS_WITH(osLine.c_str(), "tile "))
                osNodeRows += osLine + "\n";
        EXPECT_EQ(osNodeRows, osRef);
        EXPECT_NE(osRef.find("tile "), std::string::npos);
    }
}

}  // namespace
