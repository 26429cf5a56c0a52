// Reading MBTiles files made by Python's sqlite3 and Pillow: every tile
// mode (grey, grey-alpha, RGB, RGBA, palette), PNG and JPEG tiles, missing
// tiles, a "tiles" view over deduplicated tables, bounds that shift the
// raster against the tile grid; pixels compared with the numpy assembly of
// the Pillow-decoded tiles, georeferencing with pyproj, and damaged input.
#include "mbtiles_test_util.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "voxa_frmts.h"
#include "voxa_colortable.h"
#include "voxa_priv.h"
#include "zek_spatialref.h"

#include <cmath>
#include <memory>

namespace
{

using mbtilestest::MakeMBTiles;
using mbtilestest::MBTilesSpec;
using mbtilestest::Mosaic;

constexpr double MAX_GM = 20037508.342789244;

struct DSCloser
{
    void operator()(VOXADataset *po) const
    {
        if (po)
            VOXAClose(VOXADataset::ToHandle(po));
    }
};
using DSPtr = std::unique_ptr<VOXADataset, DSCloser>;

DSPtr OpenMBTiles(const std::string &osPath,
                  const std::vector<const char *> &apszOptions = {},
                  int nFlags = VOXA_OF_RASTER)
{
    std::vector<const char *> aosOpts(apszOptions);
    aosOpts.push_back(nullptr);
    const char *const apszDrivers[] = {"MBTiles", nullptr};
    return DSPtr(VOXADataset::FromHandle(
        VOXAOpenEx(osPath.c_str(), nFlags, apszDrivers, aosOpts.data(),
                   nullptr)));
}

class MBTilesReadTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VOXAAllRegister();
    }
};

/* Compares every band of a level with the mosaic of its zoom; returns the
 * largest difference. */
int CompareLevel(const std::vector<VOXARasterBand *> &apoBands,
                 const Mosaic &m, int nTileSize)
{
    VOXADataset *poDS = apoBands[0]->GetDataset();
    double adfGT[6];
    EXPECT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    const long nPX0 = std::lround((adfGT[0] + MAX_GM) / adfGT[1]);
    const long nPY0 = std::lround((MAX_GM - adfGT[3]) / adfGT[1]);
    const int nW = apoBands[0]->GetXSize();
    const int nH = apoBands[0]->GetYSize();
    const long nMW = static_cast<long>(m.nCols) * nTileSize;
    const long nMH = static_cast<long>(m.nRows) * nTileSize;
    std::vector<uint8_t> abyBuf(static_cast<size_t>(nW) * nH);
    int nMaxDiff = 0;
    for (size_t iBand = 0; iBand < apoBands.size(); ++iBand)
    {
        EXPECT_EQ(apoBands[iBand]->RasterIO(VF_Read, 0, 0, nW, nH,
                                            abyBuf.data(), nW, nH, VDT_Byte,
                                            0, 0, nullptr),
                  QE_None);
        for (int y = 0; y < nH; ++y)
        {
            for (int x = 0; x < nW; ++x)
            {
                const long X = nPX0 + x - static_cast<long>(m.nCol0) * nTileSize;
                const long Y = nPY0 + y - static_cast<long>(m.nRow0) * nTileSize;
                int nExpected = 0;
                if (X >= 0 && Y >= 0 && X < nMW && Y < nMH)
                    nExpected = m.abyPlanes[iBand * nMW * nMH + Y * nMW + X];
                const int nDiff =
                    std::abs(nExpected - abyBuf[static_cast<size_t>(y) * nW + x]);
                if (nDiff > nMaxDiff)
                    nMaxDiff = nDiff;
            }
        }
    }
    return nMaxDiff;
}

struct ReadCase
{
    const char *pszName;
    const char *pszMode;
    const char *pszFormat;
    bool bView;
    const char *pszMissing;
    const char *pszBounds;
    int nMaxDiff;
    int nTileSize;
};

TEST_F(MBTilesReadTest, PixelsMatchPillowMosaic)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    static const ReadCase asCases[] = {
        {"rgba_png", "RGBA", "png", false, "", "", 0, 256},
        {"rgb_png", "RGB", "png", false, "", "", 0, 256},
        {"grey_png", "L", "png", false, "", "", 0, 256},
        {"greyalpha_png", "LA", "png", false, "", "", 0, 256},
        {"palette_png", "P", "png", false, "", "", 0, 256},
        {"palette_transparent_png", "PT", "png", false, "", "", 0, 256},
        {"rgb_jpeg", "RGB", "jpg", false, "", "", 1, 256},
        {"grey_jpeg", "L", "jpg", false, "", "", 1, 256},
        {"missing_tiles", "RGBA", "png", false, "2,1;4,3;3,2", "", 0, 256},
        {"view_dedup", "RGB", "png", true, "", "", 0, 256},
        {"shifted_bounds", "RGBA", "png", false, "",
         "-84.0,10.0,-36.0,61.0", 0, 256},
        {"tile_size_64", "RGB", "png", false, "", "", 0, 64},
        {"tile_size_64_shifted", "LA", "png", false, "",
         "-84.0,10.0,-36.0,61.0", 0, 64},
    };
    voxatest::ScratchDir oDir("mbtiles_read");
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        MBTilesSpec s;
        s.osMode = sCase.pszMode;
        s.osFormat = sCase.pszFormat;
        s.bView = sCase.bView;
        s.osMissing = sCase.pszMissing;
        s.osBounds = sCase.pszBounds;
        const int nTS = sCase.nTileSize ? sCase.nTileSize : 256;
        s.nTileSize = nTS;
        const std::string osPath =
            oDir.Path(std::string(sCase.pszName) + ".mbtiles");
        std::map<int, Mosaic> oMosaics;
        ASSERT_TRUE(MakeMBTiles(s, osPath, oMosaics));

        DSPtr poDS = OpenMBTiles(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "MBTiles");
        ASSERT_EQ(poDS->GetRasterCount(), 4);
        EXPECT_STREQ(poDS->GetMetadataItem("ZOOM_LEVEL"), "3");
        if (s.osBounds.empty())
        {
            EXPECT_EQ(poDS->GetRasterXSize(), 3 * nTS);
            EXPECT_EQ(poDS->GetRasterYSize(), 3 * nTS);
        }
        std::vector<VOXARasterBand *> apoBands;
        for (int i = 1; i <= 4; ++i)
            apoBands.push_back(poDS->GetRasterBand(i));
        int nBlockX = 0, nBlockY = 0;
        apoBands[0]->GetBlockSize(&nBlockX, &nBlockY);
        EXPECT_EQ(nBlockX, nTS);
        EXPECT_LE(CompareLevel(apoBands, oMosaics[3], nTS), sCase.nMaxDiff);

        /* The overview is zoom level 2. */
        ASSERT_EQ(apoBands[0]->GetOverviewCount(), 1);
        std::vector<VOXARasterBand *> apoOvr;
        for (auto *poBand : apoBands)
            apoOvr.push_back(poBand->GetOverview(0));
        ASSERT_NE(apoOvr[0], nullptr);
        EXPECT_EQ(apoOvr[0]->GetXSize(), (poDS->GetRasterXSize() + 1) / 2);
        EXPECT_LE(CompareLevel(apoOvr, oMosaics[2], nTS), sCase.nMaxDiff);
        EXPECT_EQ(apoBands[0]->GetOverview(1), nullptr);
        EXPECT_EQ(apoBands[0]->GetOverview(-1), nullptr);
    }
}

TEST_F(MBTilesReadTest, GeoreferencingMatchesPyproj)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL pyproj");
    voxatest::ScratchDir oDir("mbtiles_georef");
    struct GeoCase
    {
        const char *pszBounds;
        bool bExpectWarning;
    } asCases[] = {{"-84.0,10.0,-36.0,61.0", false},
                   {"-10.5,-20.25,30.75,89.0", false},
                   {"-10,-20,30,90", true},
                   {"1,2,3", true},
                   {"abc", true}};
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszBounds);
        MBTilesSpec s;
        s.osBounds = sCase.pszBounds;
        s.bLowerZoom = false;
        s.nCol0 = s.nCol1 = 3;
        s.nRow0 = s.nRow1 = 3;
        const std::string osPath = oDir.Path("g.mbtiles");
        std::map<int, Mosaic> oMosaics;
        ASSERT_TRUE(MakeMBTiles(s, osPath, oMosaics));
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DSPtr poDS = OpenMBTiles(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(oCatcher.Has("Invalid value for 'bounds' metadata. Ignoring "
                               "it and fall back to present tile extent"),
                  sCase.bExpectWarning);
        double adfGT[6];
        ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);

        std::string osScript = "from pyproj import Transformer\n"
                               "t = Transformer.from_crs(4326, 3857, "
                               "always_xy=True)\n";
        if (sCase.bExpectWarning)
        {
            // Tile column 3, top row 3 of zoom 3: the extent of the tile.
            osScript += "n = 8\nfull = 40075016.68557849\nm = full / 2\n"
                        "print(repr(3 / n * full - m), repr(m - 3 / n * full))\n";
        }
        else
        {
            osScript += "b = [float(v) for v in '" +
                        std::string(sCase.pszBounds) +
                        "'.split(',')]\n"
                        "x0, y0 = t.transform(b[0], b[1])\n"
                        "x1, y1 = t.transform(b[2], b[3])\n"
                        "print(repr(x0), repr(min(y1, 20037508.342789244)))\n";
        }
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
        double dfX0 = 0, dfY1 = 0;
        ASSERT_EQ(sscanf(osOut.c_str(), "%lf %lf", &dfX0, &dfY1), 2);
        EXPECT_NEAR(adfGT[0], dfX0, 1e-6 * std::max(1.0, std::fabs(dfX0)));
        EXPECT_NEAR(adfGT[3], dfY1, 1e-6 * std::max(1.0, std::fabs(dfY1)));
        EXPECT_DOUBLE_EQ(adfGT[1], 40075016.68557849 / 256 / 8);
        EXPECT_DOUBLE_EQ(adfGT[5], -40075016.68557849 / 256 / 8);

        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "3857");
    }
}

TEST_F(MBTilesReadTest, OpeningRules)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    voxatest::ScratchDir oDir("mbtiles_open");
    MBTilesSpec s;
    s.osMode = "RGB";
    s.osExtraMetadata = "('html', '<p>x</p>'), ('fn', 'function(x){}'), "
                        "('json', '{}'), ('attribution', 'me')";
    const std::string osPath = oDir.Path("o.mbtiles");
    std::map<int, Mosaic> oMosaics;
    ASSERT_TRUE(MakeMBTiles(s, osPath, oMosaics));

    {
        DSPtr poDS = OpenMBTiles(osPath, {"BAND_COUNT=3"});
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterCount(), 3);
        EXPECT_EQ(poDS->GetRasterBand(3)->GetColorInterpretation(),
                  VCI_BlueBand);
        EXPECT_STREQ(poDS->GetMetadataItem("attribution"), "me");
        EXPECT_STREQ(poDS->GetMetadataItem("format"), "png");
        EXPECT_EQ(poDS->GetMetadataItem("html"), nullptr);
        EXPECT_EQ(poDS->GetMetadataItem("fn"), nullptr);
        EXPECT_EQ(poDS->GetMetadataItem("json"), nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
                     "PIXEL");
    }
    for (const char *pszCount : {"AUTO", "7", "0"})
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        const std::string osOpt = std::string("BAND_COUNT=") + pszCount;
        DSPtr poDS = OpenMBTiles(osPath, {osOpt.c_str()});
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterCount(), 4) << pszCount;
    }
    {
        DSPtr poDS = OpenMBTiles(osPath, {"BAND_COUNT=2"});
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(),
                  VCI_GrayIndex);
        EXPECT_EQ(poDS->GetRasterBand(2)->GetColorInterpretation(),
                  VCI_AlphaBand);
    }
    {
        // The zoom level below the top one as full resolution.
        DSPtr poDS = OpenMBTiles(osPath, {"ZOOM_LEVEL=2"});
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("ZOOM_LEVEL"), "2");
    }
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(OpenMBTiles(osPath, {"ZOOM_LEVEL=23"}), nullptr);
        EXPECT_TRUE(oCatcher.Has("zoom_level > 22 not supported"));
        EXPECT_EQ(OpenMBTiles(osPath, {"ZOOM_LEVEL=1"}), nullptr);
        EXPECT_TRUE(oCatcher.Has("Inconsistent values : min(zoom_level) = 2, "
                                 "max(zoom_level) = 1"));
    }
    // Raster tiles opened for vector access only give nothing.
    EXPECT_EQ(OpenMBTiles(osPath, {}, VOXA_OF_VECTOR), nullptr);

    // Without minzoom/maxzoom rows the levels are probed in the table.
    MBTilesSpec s2 = s;
    s2.bMinMaxZoom = false;
    s2.osExtraMetadata.clear();
    const std::string osPath2 = oDir.Path("probe.mbtiles");
    ASSERT_TRUE(MakeMBTiles(s2, osPath2, oMosaics));
    {
        DSPtr poDS = OpenMBTiles(osPath2);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("ZOOM_LEVEL"), "3");
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 1);
    }
    // Not named .mbtiles: not identified.
    const std::string osOther = oDir.Path("other.db");
    ASSERT_EQ(QOXCopyFile(osOther.c_str(), osPath.c_str()), 0);
    EXPECT_EQ(OpenMBTiles(osOther), nullptr);
}

TEST_F(MBTilesReadTest, DamagedTilesReadAsEmptyBlocks)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    voxatest::ScratchDir oDir("mbtiles_bad");
    MBTilesSpec s;
    s.osMode = "RGBA";
    s.bLowerZoom = false;
    const std::string osPath = oDir.Path("bad.mbtiles");
    std::map<int, Mosaic> oMosaics;
    ASSERT_TRUE(MakeMBTiles(s, osPath, oMosaics));
    // Damage three tiles: not an image, truncated, wrong size.
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import sqlite3, io\nfrom PIL import Image\n"
        "db = sqlite3.connect('" +
            osPath +
            "')\n"
            "def tms(r): return 7 - r\n"
            "db.execute('UPDATE tiles SET tile_data = ? WHERE tile_column = 2 "
            "AND tile_row = ?', (b'not an image at all', tms(1)))\n"
            "d = db.execute('SELECT tile_data FROM tiles WHERE tile_column = 3 "
            "AND tile_row = ?', (tms(1),)).fetchone()[0]\n"
            "db.execute('UPDATE tiles SET tile_data = ? WHERE tile_column = 3 "
            "AND tile_row = ?', (d[:len(d) // 2], tms(1)))\n"
            "b = io.BytesIO(); Image.new('RGBA', (255, 256), (9, 9, 9, "
            "9)).save(b, 'PNG')\n"
            "db.execute('UPDATE tiles SET tile_data = ? WHERE tile_column = 4 "
            "AND tile_row = ?', (b.getvalue(), tms(1)))\n"
            "db.commit()\n",
        osOut))
        << osOut;

    DSPtr poDS = OpenMBTiles(osPath);
    ASSERT_NE(poDS, nullptr);
    std::vector<uint8_t> abyBlock(256 * 256);
    const struct
    {
        int nBlockX;
        const char *pszMessage;
    } asCases[] = {{0, "Cannot parse tile data"},
                   {1, ""},
                   {2, "Inconsistent tiles characteristics"}};
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.nBlockX);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        abyBlock.assign(abyBlock.size(), 77);
        const QOXErr eErr = poDS->GetRasterBand(1)->RasterIO(
            VF_Read, sCase.nBlockX * 256, 0, 256, 256, abyBlock.data(), 256,
            256, VDT_Byte, 0, 0, nullptr);
        if (sCase.pszMessage[0])
        {
            EXPECT_EQ(eErr, QE_None);
            EXPECT_TRUE(oCatcher.Has(sCase.pszMessage));
        }
        EXPECT_FALSE(oCatcher.m_aosMsg.empty());
        if (eErr == QE_None)
        {
            for (uint8_t by : abyBlock)
                ASSERT_EQ(by, 0);
        }
    }
    // The tiles of the next row are intact.
    Mosaic &m = oMosaics[3];
    std::vector<VOXARasterBand *> apoBands;
    for (int i = 1; i <= 4; ++i)
        apoBands.push_back(poDS->GetRasterBand(i));
    std::vector<uint8_t> abyRow(256 * 256);
    ASSERT_EQ(apoBands[0]->RasterIO(VF_Read, 0, 256, 256, 256, abyRow.data(),
                                    256, 256, VDT_Byte, 0, 0, nullptr),
              QE_None);
    const long nMW = 3 * 256;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(abyRow[y * 256 + x], m.abyPlanes[(256 + y) * nMW + x]);
}

TEST_F(MBTilesReadTest, DamagedMetadataRows)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    voxatest::ScratchDir oDir("mbtiles_meta");
    MBTilesSpec s;
    s.bLowerZoom = false;
    const std::string osBase = oDir.Path("base.mbtiles");
    std::map<int, Mosaic> oMosaics;
    ASSERT_TRUE(MakeMBTiles(s, osBase, oMosaics));
    const struct
    {
        const char *pszName;
        const char *pszSQL;
        bool bOpens;
        const char *pszReport;
        const char *pszDebug;
    } asCases[] = {
        {"text_zooms",
         "UPDATE metadata SET value = 'abc' WHERE name = 'minzoom';"
         "UPDATE metadata SET value = 'xyz' WHERE name = 'maxzoom'",
         false, "Cannot find min and max tile numbers", ""},
        {"zoom_too_large", "UPDATE metadata SET value = '99' WHERE name = "
                           "'maxzoom'",
         false, "zoom_level > 22 not supported", ""},
        {"zooms_inverted",
         "UPDATE metadata SET value = '1' WHERE name = 'maxzoom'", false,
         "Inconsistent values : min(zoom_level) = 3, max(zoom_level) = 1", ""},
        {"maxzoom_only", "DELETE FROM metadata WHERE name = 'minzoom'", true,
         "", ""},
        {"bounds_five_numbers",
         "INSERT INTO metadata VALUES ('bounds', '1,2,3,4,5')", true,
         "Invalid value for 'bounds' metadata", ""},
        {"bounds_inverted",
         "INSERT INTO metadata VALUES ('bounds', '30,10,20,40')", true,
         "Invalid value for 'bounds' metadata", ""},
        {"null_rows",
         "INSERT INTO metadata VALUES (NULL, 'x');"
         "INSERT INTO metadata VALUES ('', 'y');"
         "INSERT INTO metadata VALUES ('z', NULL)",
         true, "", ""},
        {"map_table_not_view",
         "CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, "
         "tile_row INTEGER, tile_id TEXT)",
         true, "", "Weird! 'tiles' is not a view, but 'map' exists"},
        {"vector_tiles", "UPDATE metadata SET value = 'pbf' WHERE name = "
                         "'format'",
         false, "", "This files contain vector tiles, but driver open in "
                    "raster-only mode"},
    };
    QOXSetConfigOption("QOX_DEBUG", "ON");
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string osPath = oDir.Path(std::string(c.pszName) + ".mbtiles");
        ASSERT_EQ(QOXCopyFile(osPath.c_str(), osBase.c_str()), 0);
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(
            "import sqlite3\ndb = sqlite3.connect('" + osPath +
                "')\ndb.executescript(\"" + c.pszSQL + "\")\ndb.commit()\n",
            osOut))
            << osOut;
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Apart);
        DSPtr poDS = OpenMBTiles(osPath);
        EXPECT_EQ(poDS != nullptr, c.bOpens);
        if (c.pszReport[0])
        {
            EXPECT_TRUE(oCatcher.Has(c.pszReport));
        }
        if (c.pszDebug[0])
        {
            EXPECT_GT(voxatest::ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                                       c.pszDebug),
                      0);
        }
        if (poDS)
        {
            std::vector<VOXARasterBand *> apoBands;
            for (int i = 1; i <= 4; ++i)
                apoBands.push_back(poDS->GetRasterBand(i));
            EXPECT_EQ(CompareLevel(apoBands, oMosaics[3], 256), 0);
            EXPECT_EQ(poDS->GetMetadataItem("z"), nullptr);
        }
    }
    QOXSetConfigOption("QOX_DEBUG", nullptr);
}

TEST_F(MBTilesReadTest, WindowsInsideOneTileReadAllBandsAtOnce)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    voxatest::ScratchDir oDir("mbtiles_window");
    MBTilesSpec s;
    s.osMode = "LA";
    s.bLowerZoom = false;
    const std::string osPath = oDir.Path("w.mbtiles");
    std::map<int, Mosaic> oMosaics;
    ASSERT_TRUE(MakeMBTiles(s, osPath, oMosaics));
    const Mosaic &m = oMosaics[3];
    const size_t nMW = 3 * 256, nMH = 3 * 256;
    DSPtr poDS = OpenMBTiles(osPath);
    ASSERT_NE(poDS, nullptr);
    // Whole tiles, a window inside a tile, pixel-interleaved with a band
    // subset, and a tile whose block of band 1 is already cached.
    const struct
    {
        int nX, nY, nW, nH;
        std::vector<int> anBands;
        bool bInterleaved;
        bool bCacheFirst;
    } asCases[] = {{256, 256, 256, 256, {1, 2, 3, 4}, false, false},
                   {300, 10, 100, 50, {1, 2, 3, 4}, false, false},
                   {512, 512, 256, 256, {4, 1}, true, false},
                   {0, 512, 256, 256, {1, 2, 3, 4}, false, true}};
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.nX);
        if (c.bCacheFirst)
        {
            std::vector<uint8_t> aby(256 * 256);
            ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(
                          VF_Read, c.nX, c.nY, 256, 256, aby.data(), 256, 256,
                          VDT_Byte, 0, 0, nullptr),
                      QE_None);
        }
        const int nBands = static_cast<int>(c.anBands.size());
        std::vector<uint8_t> aby(static_cast<size_t>(c.nW) * c.nH * nBands);
        std::vector<int> anMap(c.anBands);
        const int64_t nPixel = c.bInterleaved ? nBands : 1;
        const int64_t nLine = nPixel * c.nW;
        const int64_t nBand =
            c.bInterleaved ? 1 : static_cast<int64_t>(c.nW) * c.nH;
        ASSERT_EQ(poDS->RasterIO(VF_Read, c.nX, c.nY, c.nW, c.nH, aby.data(),
                                 c.nW, c.nH, VDT_Byte, nBands, anMap.data(),
                                 nPixel, nLine, nBand, nullptr),
                  QE_None);
        for (int b = 0; b < nBands; ++b)
            for (int y = 0; y < c.nH; ++y)
                for (int x = 0; x < c.nW; ++x)
                    ASSERT_EQ(aby[b * nBand + y * nLine + x * nPixel],
                              m.abyPlanes[(anMap[b] - 1) * nMW * nMH +
                                          (c.nY + y) * nMW + c.nX + x]);
    }
}

TEST_F(MBTilesReadTest, PaletteRasterWithOneBand)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    voxatest::ScratchDir oDir("mbtiles_pal");
    MBTilesSpec s;
    s.osMode = "P";
    s.bLowerZoom = false;
    const std::string osPath = oDir.Path("p.mbtiles");
    std::map<int, Mosaic> oMosaics;
    ASSERT_TRUE(MakeMBTiles(s, osPath, oMosaics));
    DSPtr poDS = OpenMBTiles(osPath, {"BAND_COUNT=1"});
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    VOXAColorTable *poCT = poBand->GetColorTable();
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
    // Each index gives back the mosaic colour through the palette.
    std::vector<uint8_t> abyIdx(256 * 256);
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 256, 256, abyIdx.data(), 256, 256,
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    const Mosaic &m = oMosaics[3];
    const long nMW = 3 * 256, nMH = 3 * 256;
    for (int i = 0; i < 256 * 256; i += 97)
    {
        const int y = i / 256, x = i % 256;
        const VOXAColorEntry *psE = poCT->GetColorEntry(abyIdx[i]);
        ASSERT_NE(psE, nullptr);
        EXPECT_EQ(psE->component1, m.abyPlanes[0 * nMW * nMH + y * nMW + x]);
        EXPECT_EQ(psE->component2, m.abyPlanes[1 * nMW * nMH + y * nMW + x]);
        EXPECT_EQ(psE->component3, m.abyPlanes[2 * nMW * nMH + y * nMW + x]);
    }
    // Setting a palette on a dataset that was not just created fails.
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    VOXAColorTable oCT;
    EXPECT_EQ(poBand->SetColorTable(&oCT), QE_Failure);
    EXPECT_TRUE(oCatcher.Has(
        "SetColorTable() only supported on a newly created dataset"));
    EXPECT_EQ(poBand->SetColorInterpretation(VCI_RedBand), QE_Warning);
    EXPECT_EQ(poBand->SetColorInterpretation(VCI_PaletteIndex), QE_None);
}

TEST_F(MBTilesReadTest, InMemoryFileAndReadOnlyWrites)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    voxatest::ScratchDir oDir("mbtiles_mem");
    MBTilesSpec s;
    s.bLowerZoom = false;
    const std::string osPath = oDir.Path("m.mbtiles");
    std::map<int, Mosaic> oMosaics;
    ASSERT_TRUE(MakeMBTiles(s, osPath, oMosaics));
    const std::string osData = voxatest::ReadWholeFile(osPath);
    const std::string osMem = "/vuqmem/mbtiles_read_test.mbtiles";
    VUQLFILE *fp = VUQFOpenL(osMem.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL(osData.data(), 1, osData.size(), fp);
    VUQFCloseL(fp);
    {
        DSPtr poDS = OpenMBTiles(osMem);
        ASSERT_NE(poDS, nullptr);
        std::vector<VOXARasterBand *> apoBands;
        for (int i = 1; i <= 4; ++i)
            apoBands.push_back(poDS->GetRasterBand(i));
        EXPECT_EQ(CompareLevel(apoBands, oMosaics[3], 256), 0);

        // A read-only dataset refuses writes.
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        std::vector<uint8_t> abyBlock(256 * 256, 1);
        EXPECT_NE(apoBands[0]->RasterIO(VF_Write, 0, 0, 256, 256,
                                        abyBlock.data(), 256, 256, VDT_Byte,
                                        0, 0, nullptr),
                  QE_None);
        EXPECT_FALSE(oCatcher.m_aosMsg.empty());
    }
    VUQUnlink(osMem.c_str());
}

}  // namespace
