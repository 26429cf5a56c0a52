// Tile matrix sets: the built-in sets against the published tile arithmetic
// (pyproj as the oracle for the Web Mercator corners), JSON definitions from
// text, files and installed names, and the failures.
#include "metadata_test_support.h"

#include "../../common/python_oracle.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_tilematrixset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using voxa::TileMatrixSet;
using voxatest::ErrorCollector;
using voxatest::WriteMemFile;

/* Bounds of tile (col, row) of a level, as the standard defines them. */
void TileBounds(const TileMatrixSet::TileMatrix &tm, int nCol, int nRow,
                double &dfMinX, double &dfMinY, double &dfMaxX, double &dfMaxY)
{
    dfMinX = tm.mTopLeftX + static_cast<double>(nCol) * tm.mTileWidth * tm.mResX;
    dfMaxX = dfMinX + tm.mTileWidth * tm.mResX;
    dfMaxY = tm.mTopLeftY - static_cast<double>(nRow) * tm.mTileHeight * tm.mResY;
    dfMinY = dfMaxY - tm.mTileHeight * tm.mResY;
}

TEST(TileMatrixSet, GoogleMapsCompatible)
{
    auto poTMS = TileMatrixSet::parse("googlemapscompatible");
    ASSERT_NE(poTMS, nullptr);
    EXPECT_EQ(poTMS->identifier(), "GoogleMapsCompatible");
    EXPECT_EQ(poTMS->title(), "GoogleMapsCompatible");
    EXPECT_EQ(poTMS->abstract(), "");
    EXPECT_NE(poTMS->crs().find("/def/crs/EPSG/0/3857"), std::string::npos);
    EXPECT_EQ(poTMS->bbox().mCrs, poTMS->crs());
    EXPECT_NE(poTMS->wellKnownScaleSet().find(
                  "/def/wkss/OGC/1.0/GoogleMapsCompatible"),
              std::string::npos);
    const auto &levels = poTMS->tileMatrixList();
    ASSERT_EQ(levels.size(), 25u);
    EXPECT_EQ(levels[0].mId, "0");
    EXPECT_EQ(levels[24].mId, "24");
    EXPECT_NEAR(levels[0].mScaleDenominator, 559082264.0287178, 1e-6);
    EXPECT_DOUBLE_EQ(levels[0].mResX, 156543.03392804097);
    EXPECT_EQ(levels[24].mMatrixWidth, 16777216);
    EXPECT_EQ(levels[24].mMatrixHeight, 16777216);
    EXPECT_TRUE(poTMS->haveAllLevelsSameTopLeft());
    EXPECT_TRUE(poTMS->haveAllLevelsSameTileSize());
    EXPECT_TRUE(poTMS->hasOnlyPowerOfTwoVaryingScales());
    EXPECT_FALSE(poTMS->hasVariableMatrixWidth());

    /* The matrix covers the square extent exactly at every level. */
    for (const auto &tm : levels)
    {
        double dfMinX, dfMinY, dfMaxX, dfMaxY;
        TileBounds(tm, tm.mMatrixWidth - 1, tm.mMatrixHeight - 1, dfMinX,
                   dfMinY, dfMaxX, dfMaxY);
        EXPECT_NEAR(dfMaxX, poTMS->bbox().mUpperCornerX, 1e-6) << tm.mId;
        EXPECT_NEAR(dfMinY, poTMS->bbox().mLowerCornerY, 1e-6) << tm.mId;
    }
}

TEST(TileMatrixSet, WebMercatorTileBoundsAgreeWithTheStandardFormulas)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    /* The built-in set and the shipped WebMercatorQuad definition. */
    auto poGoogle = TileMatrixSet::parse("GoogleMapsCompatible");
    ASSERT_NE(poGoogle, nullptr);
    QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    auto poWMQ = TileMatrixSet::parse("WebMercatorQuad");
    QOXPopFinderLocation();
    ASSERT_NE(poWMQ, nullptr);
    EXPECT_EQ(poWMQ->identifier(), "WebMercatorQuad");
    ASSERT_EQ(poWMQ->tileMatrixList().size(), 25u);
    EXPECT_TRUE(poWMQ->hasOnlyPowerOfTwoVaryingScales());
    EXPECT_TRUE(poWMQ->haveAllLevelsSameTopLeft());

    /* Tiles (z, x, y): the usual slippy-map numbering, row 0 at the top. */
    struct Tile
    {
        int z, x, y;
    };
    const std::vector<Tile> aoTiles = {
        {0, 0, 0}, {1, 1, 0}, {3, 4, 2}, {10, 511, 340}, {18, 131072, 87381}};

    /* The oracle: tile corners in degrees by the spherical-Mercator
     * formulas, projected to EPSG:3857 by pyproj. */
    std::string osScript =
        "import math\n"
        "from pyproj import Transformer\n"
        "t = Transformer.from_crs('EPSG:4326', 'EPSG:3857', always_xy=True)\n"
        "def lon(x, z): return x / 2.0**z * 360.0 - 180.0\n"
        "def lat(y, z):\n"
        "    n = math.pi - 2.0 * math.pi * y / 2.0**z\n"
        "    return math.degrees(math.atan(math.sinh(n)))\n"
        "for z, x, y in [";
    for (const auto &t : aoTiles)
        osScript += QOXString().Printf("(%d, %d, %d),", t.z, t.x, t.y);
    osScript += "]:\n"
                "    x0, y0 = t.transform(lon(x, z), lat(y + 1, z))\n"
                "    x1, y1 = t.transform(lon(x + 1, z), lat(y, z))\n"
                "    print('%.6f %.6f %.6f %.6f' % (x0, y0, x1, y1))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;

    std::istringstream oIn(osOut);
    oIn.imbue(std::locale::classic());
    for (const auto &t : aoTiles)
    {
        SCOPED_TRACE(QOXString().Printf("%d/%d/%d", t.z, t.x, t.y));
        double adfWant[4] = {};
        ASSERT_TRUE(oIn >> adfWant[0] >> adfWant[1] >> adfWant[2] >>
                    adfWant[3]);
        for (const TileMatrixSet *poTMS : {poGoogle.get(), poWMQ.get()})
        {
            SCOPED_TRACE(poTMS->identifier());
            double dfMinX, dfMinY, dfMaxX, dfMaxY;
            TileBounds(poTMS->tileMatrixList()[t.z], t.x, t.y, dfMinX, dfMinY,
                       dfMaxX, dfMaxY);
            EXPECT_NEAR(dfMinX, adfWant[0], 1e-3);
            EXPECT_NEAR(dfMinY, adfWant[1], 1e-3);
            EXPECT_NEAR(dfMaxX, adfWant[2], 1e-3);
            EXPECT_NEAR(dfMaxY, adfWant[3], 1e-3);
        }
    }
}

TEST(TileMatrixSet, InspireCRS84Quad)
{
    auto poTMS = TileMatrixSet::parse("InspireCRS84Quad");
    ASSERT_NE(poTMS, nullptr);
    const auto &levels = poTMS->tileMatrixList();
    ASSERT_EQ(levels.size(), 18u);
    EXPECT_NEAR(levels[0].mScaleDenominator, 279541132.0143589, 1e-6);
    EXPECT_EQ(levels[0].mMatrixWidth, 2);
    EXPECT_EQ(levels[0].mMatrixHeight, 1);
    EXPECT_DOUBLE_EQ(levels[17].mResX, 0.703125 / 131072);
    EXPECT_EQ(levels[0].mTopLeftX, -180);
    EXPECT_EQ(levels[0].mTopLeftY, 90);
    EXPECT_TRUE(poTMS->hasOnlyPowerOfTwoVaryingScales());
}

/* A set in the 2019 form, with two levels given by the caller. */
std::string Definition(const std::string &osCRS, const std::string &osLevels,
                       const char *pszType = "\"type\": \"TileMatrixSetType\",")
{
    return std::string("{") + pszType +
           "\"identifier\": \"Mine\", \"title\": \"My set\","
           "\"abstract\": \"about\","
           "\"boundingBox\": {\"type\": \"BoundingBoxType\", \"crs\": \"" +
           osCRS +
           "\", \"lowerCorner\": [-180, -90], \"upperCorner\": [180, 90]},"
           "\"supportedCRS\": \"" +
           osCRS +
           "\", \"wellKnownScaleSet\": \"urn:mine\","
           "\"tileMatrix\": [" +
           osLevels + "]}";
}

std::string Level(const char *pszId, const char *pszScale,
                  const char *pszTopLeft = "[-180, 90]",
                  const char *pszExtra = "")
{
    std::string os = std::string("{\"identifier\": \"") + pszId + "\"";
    if (pszScale)
        os += std::string(", \"scaleDenominator\": ") + pszScale;
    os += std::string(", \"topLeftCorner\": ") + pszTopLeft +
          ", \"tileWidth\": 256, \"tileHeight\": 256,"
          " \"matrixWidth\": 2, \"matrixHeight\": 1" +
          pszExtra + "}";
    return os;
}

TEST(TileMatrixSet, JSONDefinitions)
{
    const std::string osCRS84 = "http://www.opengis.net/def/crs/OGC/1.3/CRS84";
    const std::string osTwoLevels =
        Level("0", "279541132.0143589") + "," +
        Level("1", "139770566.00717945", "[-180, 90]",
              ", \"variableMatrixWidth\": [{\"coalesce\": 2,"
              " \"minTileRow\": 0, \"maxTileRow\": 0}]");
    auto poTMS = TileMatrixSet::parse(Definition(osCRS84, osTwoLevels).c_str());
    ASSERT_NE(poTMS, nullptr);
    EXPECT_EQ(poTMS->identifier(), "Mine");
    EXPECT_EQ(poTMS->title(), "My set");
    EXPECT_EQ(poTMS->abstract(), "about");
    EXPECT_EQ(poTMS->wellKnownScaleSet(), "urn:mine");
    EXPECT_EQ(poTMS->bbox().mLowerCornerX, -180);
    EXPECT_EQ(poTMS->bbox().mUpperCornerY, 90);
    ASSERT_EQ(poTMS->tileMatrixList().size(), 2u);
    /* Geographic CRS on WGS 84: degrees from the semi-major axis. */
    EXPECT_NEAR(poTMS->tileMatrixList()[0].mResX, 0.703125, 1e-12);
    EXPECT_TRUE(poTMS->hasVariableMatrixWidth());
    const auto &vmw = poTMS->tileMatrixList()[1].mVariableMatrixWidthList;
    ASSERT_EQ(vmw.size(), 1u);
    EXPECT_EQ(vmw[0].mCoalesce, 2);
    EXPECT_TRUE(poTMS->hasOnlyPowerOfTwoVaryingScales());

    /* Without "type" but with identifier, boundingBox and tileMatrices. */
    std::string osNoType = Definition(osCRS84, osTwoLevels, "");
    osNoType.replace(osNoType.find("\"tileMatrix\""), 12, "\"tileMatrices\"");
    EXPECT_NE(TileMatrixSet::parse(osNoType.c_str()), nullptr);

    /* Another "type" is fine when a tileMatrix member exists. */
    EXPECT_NE(TileMatrixSet::parse(
                  Definition(osCRS84, osTwoLevels, "\"type\": \"Other\",")
                      .c_str()),
              nullptr);

    /* A three-element corner stays unset. */
    auto poOdd = TileMatrixSet::parse(
        Definition(osCRS84, Level("0", "1000", "[1, 2, 3]")).c_str());
    ASSERT_NE(poOdd, nullptr);
    EXPECT_TRUE(std::isnan(poOdd->tileMatrixList()[0].mTopLeftX));
    EXPECT_FALSE(poOdd->haveAllLevelsSameTopLeft());

    /* A projected CRS in metres: resolution = scale * 0.28 mm. */
    auto poUTM = TileMatrixSet::parse(
        Definition("EPSG:32631", Level("0", "1000000") + "," +
                                     Level("1", "333333.3333333333"))
            .c_str());
    ASSERT_NE(poUTM, nullptr);
    EXPECT_NEAR(poUTM->tileMatrixList()[0].mResX, 280, 1e-9);
    EXPECT_FALSE(poUTM->hasOnlyPowerOfTwoVaryingScales());
}

TEST(TileMatrixSet, Failures)
{
    const std::string osCRS84 = "http://www.opengis.net/def/crs/OGC/1.3/CRS84";
    struct Case
    {
        const char *pszName;
        std::string osText;
        const char *pszError;
    };
    const std::vector<Case> aoCases = {
        {"equal scales",
         Definition(osCRS84, Level("0", "1000") + "," + Level("1", "1000")),
         "Invalid scale denominator or non-decreasing series of scale "
         "denominators"},
        {"zero scale", Definition(osCRS84, Level("0", "0")),
         "Invalid scale denominator or non-decreasing series of scale "
         "denominators"},
        {"missing scale", Definition(osCRS84, Level("0", nullptr)),
         "Invalid scale denominator or non-decreasing series of scale "
         "denominators"},
        {"no level", Definition(osCRS84, ""), "No tileMatrix defined"},
        {"bad CRS", Definition("nonsense crs", Level("0", "10")),
         "Cannot parse CRS nonsense crs"},
        {"wrong type",
         "{\"type\": \"Other\", \"title\": \"TileMatrixSetType\"}",
         "Expected type = TileMatrixSetType"},
        {"unknown name", "NoSuchTilingScheme",
         "Invalid tiling matrix set name"},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        ErrorCollector oErrors;
        EXPECT_EQ(TileMatrixSet::parse(oCase.osText.c_str()), nullptr);
        ASSERT_GE(oErrors.Count(QE_Failure), 1u);
        EXPECT_EQ(oErrors.aoMessages.back().osMsg, oCase.pszError);
    }

    /* An existing file that is not JSON: the loader's failure. */
    WriteMemFile("/vuqmem/tms/notjson.txt", "hello");
    ErrorCollector oErrors;
    EXPECT_EQ(TileMatrixSet::parse("/vuqmem/tms/notjson.txt"), nullptr);
    EXPECT_GE(oErrors.Count(QE_Failure), 1u);
    VUQUnlink("/vuqmem/tms/notjson.txt");

    /* No transport in this build. */
    ErrorCollector oQuiet;
    EXPECT_EQ(TileMatrixSet::parse("https://example.com/tms.json"), nullptr);
}

TEST(TileMatrixSet, FilesAndInstalledNames)
{
    const std::string osCRS84 = "http://www.opengis.net/def/crs/OGC/1.3/CRS84";
    const std::string osDef =
        Definition(osCRS84, Level("0", "279541132.0143589"));
    WriteMemFile("/vuqmem/tms/set.json", osDef);
    auto poFromFile = TileMatrixSet::parse("/vuqmem/tms/set.json");
    ASSERT_NE(poFromFile, nullptr);
    EXPECT_EQ(poFromFile->identifier(), "Mine");
    VUQUnlink("/vuqmem/tms/set.json");

    /* Without installed data files only the built-in names are listed. */
    const std::set<std::string> oBuiltIn{"GoogleMapsCompatible",
                                         "InspireCRS84Quad"};
    EXPECT_EQ(TileMatrixSet::listPredefinedTileMatrixSets(), oBuiltIn);

    /* Installed definitions are found by name and listed. */
    char szDir[] = "/tmp/voxa_tms_XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    const std::string osDir = szDir;
    const auto WriteLocal = [&](const std::string &osName,
                                const std::string &osText)
    { WriteMemFile(osDir + "/" + osName, osText); };
    WriteLocal("tms_NZTM2000.json", osDef);
    WriteLocal("tms_MySet.JSON", osDef);
    WriteLocal("tms_.json", osDef);
    WriteLocal("other.json", osDef);
    QOXPushFinderLocation(osDir.c_str());
    auto poNamed = TileMatrixSet::parse("NZTM2000");
    EXPECT_NE(poNamed, nullptr);
    const std::set<std::string> oAll{"GoogleMapsCompatible",
                                     "InspireCRS84Quad", "MySet", "NZTM2000"};
    EXPECT_EQ(TileMatrixSet::listPredefinedTileMatrixSets(), oAll);
    QOXPopFinderLocation();
    for (const char *pszName :
         {"tms_NZTM2000.json", "tms_MySet.JSON", "tms_.json", "other.json"})
        VUQUnlink((osDir + "/" + pszName).c_str());
    VUQRmdir(osDir.c_str());
}

}  // namespace
