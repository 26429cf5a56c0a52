// GeoPackage rasters made in Python (sqlite3, Pillow, tifffile) and opened
// through the driver: zoom level choice and overview levels, extent and
// shifts against the tile matrix set, the gridded coverage description
// (data type, nodata, unit, cell encoding) and the pixels that the decoded
// tiles assemble to.
#include "gpkg_raster_helpers.h"

#include <cmath>
#include <cstring>

namespace
{

using gpkgtest::DatasetHolder;
using gpkgtest::ErrorCatcher;
using gpkgtest::OpenGPKGRaster;
using gpkgtest::ParseNumbers;
using gpkgtest::RasterPython;
using gpkgtest::ReadBand;
using gpkgtest::TempDir;

class GPKGRasterOpenTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VOXAAllRegister();
    }
};

/* Levels 0 to 18 declared, tiles at 10 to 14 only. Pixel size 2^(18-z),
 * 32 x 32 tiles; the contents cover 16 x 16 tiles of level 14 (512 px). */
std::string MakeSparsePyramid(TempDir &oDir, bool bContents)
{
    const std::string osPath = oDir.Path(bContents ? "sparse.gpkg"
                                                   : "sparse_nob.gpkg");
    RasterPython(osPath, std::string(R"PY(
rcore(con)
E = 32 * 2 ** 18
levels = [(z, 2 ** z, 2 ** z, 32, 32, float(2 ** (18 - z)), float(2 ** (18 - z)))
          for z in range(19)]
contents = (0, E - 512 * 16, 512 * 16, E) if )PY") +
                                 (bContents ? "True" : "False") + R"PY( else None
pyramid(con, 't', (0, 0, E, E), levels, contents)
tile = png(np.full((32, 32, 3), 77, np.uint8))
for z in range(10, 15):
    put(con, 't', z, 0, 0, tile)
)PY");
    return osPath;
}

TEST_F(GPKGRasterOpenTest, ZoomLevelsAndOverviews)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    TempDir oDir;
    const std::string osPath = MakeSparsePyramid(oDir, true);
    const std::string osNoBounds = MakeSparsePyramid(oDir, false);

    struct Case
    {
        const char *pszName;
        const std::string *posPath;
        bool bUpdate;
        const char *pszZoom;
        int nZoom;         // -2: open fails
        int nOverviews;
        int nXSize;
    };
    const Case asCases[] = {
        // Read-only: levels holding tiles, 14 down to 10 (10 is 32 pixels
        // wide, not less than a tile, so it is kept).
        {"read-only", &osPath, false, nullptr, 14, 4, 512},
        // Update: every declared level below the deepest holding tiles.
        {"update", &osPath, true, nullptr, 14, 14, 512},
        {"zoom 12", &osPath, false, "12", 12, 2, 128},
        // No level selected: the deepest declared level without overviews.
        {"zoom -1", &osPath, false, "-1", 18, 0, 8192},
        {"zoom -1 without bounds", &osNoBounds, false, "-1", -2, 0, 0},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        ErrorCatcher oErrors;
        std::vector<std::string> aosOO;
        if (sCase.pszZoom)
            aosOO.push_back(std::string("ZOOM_LEVEL=") + sCase.pszZoom);
        DatasetHolder poDS(
            OpenGPKGRaster(*sCase.posPath, sCase.bUpdate, aosOO));
        if (sCase.nZoom == -2)
        {
            EXPECT_EQ(poDS, nullptr);
            EXPECT_TRUE(oErrors.Has(
                "ZOOM_LEVEL is probably not valid w.r.t tile table content"));
            continue;
        }
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterCount(), 4);
        EXPECT_STREQ(poDS->GetMetadataItem("ZOOM_LEVEL"),
                     std::to_string(sCase.nZoom).c_str());
        EXPECT_EQ(poDS->GetRasterXSize(), sCase.nXSize);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        ASSERT_EQ(poBand->GetOverviewCount(), sCase.nOverviews);
        EXPECT_EQ(poBand->GetOverview(-1), nullptr);
        EXPECT_EQ(poBand->GetOverview(sCase.nOverviews), nullptr);
        for (int i = 0; i < sCase.nOverviews; ++i)
        {
            VOXARasterBand *poOvr = poBand->GetOverview(i);
            ASSERT_NE(poOvr, nullptr);
            EXPECT_EQ(poOvr->GetXSize(), std::max(1, sCase.nXSize >> (i + 1)));
            EXPECT_STREQ(
                poOvr->GetDataset()->GetMetadataItem("ZOOM_LEVEL"),
                std::to_string(sCase.nZoom - 1 - i).c_str());
        }
    }
}

TEST_F(GPKGRasterOpenTest, PixelsGeoreferencingAndShifts)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("rgb.gpkg");
    const std::string osRaw = oDir.Path("rgb.raw");
    // One level of 4 x 3 tiles of 32 x 32 in EPSG:4326 units of 0.5; tiles
    // in several PNG modes (grey, grey+alpha, RGB, RGBA, palette); one tile
    // missing. The contents start 5 pixels right of and 3 below the origin.
    RasterPython(osPath, R"PY(
rcore(con)
rng = np.random.RandomState(3)
pyramid(con, 'rgb', (-10, -48, 54, 0), [(0, 4, 3, 32, 32, 0.5, 0.5)],
        (-7.5, -46.0, 50.0, -1.5), identifier='ident', description='desc')
modes = ['L', 'LA', 'RGB', 'RGBA', 'P', 'RGB']
for r in range(3):
    for c in range(4):
        if (c, r) == (2, 1):
            continue
        m = modes[(r * 4 + c) % len(modes)]
        n = {'L': 1, 'LA': 2, 'RGB': 3, 'RGBA': 4, 'P': 1}[m]
        a = rng.randint(0, 256, (32, 32, n)).astype(np.uint8)
        if m in ('LA', 'RGBA'):
            a[..., -1] = np.where(a[..., -1] > 128, 255, 0)
        if m == 'P':
            im = Image.fromarray(a[..., 0], 'L').convert('P')
            im.putpalette([(i * 7) % 256 for i in range(768)])
            b = io.BytesIO(); im.save(b, 'PNG'); put(con, 'rgb', 0, c, r, b.getvalue())
        else:
            put(con, 'rgb', 0, c, r, png(a[..., 0] if n == 1 else a, m))
con.commit()
np.ascontiguousarray(mosaic(con, 'rgb', 0).transpose(2, 0, 1)).tofile(r''')PY" +
                             osRaw + "''')\n");
    const std::string osMosaic = voxatest::ReadWholeFile(osRaw);
    ASSERT_EQ(osMosaic.size(), static_cast<size_t>(4 * 96 * 128));
    auto Mosaic = [&osMosaic](int b, int y, int x) -> int
    {
        if (x < 0 || y < 0 || x >= 128 || y >= 96)
            return 0;
        return static_cast<uint8_t>(osMosaic[(b * 96 + y) * 128 + x]);
    };

    struct Case
    {
        const char *pszName;
        std::vector<std::string> aosOO;
        double dfMinX, dfMaxY;
        int nXSize, nYSize;
        int nX0, nY0;  // mosaic pixel of raster pixel (0, 0)
    };
    const Case asCases[] = {
        {"contents", {}, -7.5, -1.5, 115, 89, 5, 3},
        // 100 pixels left of the origin: tile column shift -4, pixel
        // column shift 28; the columns left of the matrix are empty.
        {"left of origin",
         {"MINX=-60", "MINY=-46", "MAXX=50", "MAXY=-1.5"},
         -60,
         -1.5,
         220,
         89,
         -100,
         3},
        {"tile extent", {"USE_TILE_EXTENT=YES"}, -10, 0, 128, 96, 0, 0},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        ErrorCatcher oErrors;
        DatasetHolder poDS(OpenGPKGRaster(osPath, false, sCase.aosOO));
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterCount(), 4);
        EXPECT_EQ(poDS->GetRasterXSize(), sCase.nXSize);
        EXPECT_EQ(poDS->GetRasterYSize(), sCase.nYSize);
        double adfGT[6];
        ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
        EXPECT_DOUBLE_EQ(adfGT[0], sCase.dfMinX);
        EXPECT_DOUBLE_EQ(adfGT[1], 0.5);
        EXPECT_DOUBLE_EQ(adfGT[3], sCase.dfMaxY);
        EXPECT_DOUBLE_EQ(adfGT[5], -0.5);
        ASSERT_NE(poDS->GetSpatialRef(), nullptr);
        EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr),
                     "4326");
        EXPECT_STREQ(poDS->GetMetadataItem("IDENTIFIER"), "ident");
        EXPECT_STREQ(poDS->GetMetadataItem("DESCRIPTION"), "desc");
        EXPECT_STREQ(poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
                     "PIXEL");
        const VOXAColorInterp aeInterp[] = {VCI_RedBand, VCI_GreenBand,
                                            VCI_BlueBand, VCI_AlphaBand};
        int nDiff = 0;
        for (int b = 0; b < 4; ++b)
        {
            EXPECT_EQ(poDS->GetRasterBand(b + 1)->GetColorInterpretation(),
                      aeInterp[b]);
            const auto adf = ReadBand(poDS->GetRasterBand(b + 1));
            for (int y = 0; y < sCase.nYSize; ++y)
                for (int x = 0; x < sCase.nXSize; ++x)
                    if (adf[static_cast<size_t>(y) * sCase.nXSize + x] !=
                        Mosaic(b, y + sCase.nY0, x + sCase.nX0))
                        ++nDiff;
        }
        EXPECT_EQ(nDiff, 0);
        EXPECT_TRUE(oErrors.m_aosMsg.empty())
            << (oErrors.m_aosMsg.empty() ? "" : oErrors.m_aosMsg[0]);
    }

    // Bounds that make no box: the tile matrix set is used.
    {
        ErrorCatcher oErrors;
        DatasetHolder poDS(OpenGPKGRaster(
            osPath, false, {"MINX=10", "MINY=0", "MAXX=5", "MAXY=1"}));
        ASSERT_NE(poDS, nullptr);
        EXPECT_TRUE(oErrors.Has("Illegal min_x/min_y/max_x/max_y values for "
                                "rgb in open options and/or gpkg_contents. "
                                "Using bounds of gpkg_tile_matrix_set "
                                "instead"));
        EXPECT_EQ(poDS->GetRasterXSize(), 128);
        EXPECT_EQ(poDS->GetRasterYSize(), 96);
    }
    // BAND_COUNT and the grey interpretation.
    {
        DatasetHolder poDS(OpenGPKGRaster(osPath, false, {"BAND_COUNT=2"}));
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterCount(), 2);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(),
                  VCI_GrayIndex);
        EXPECT_EQ(poDS->GetRasterBand(2)->GetColorInterpretation(),
                  VCI_AlphaBand);
    }
    // TILE_FORMAT is only for writing.
    {
        ErrorCatcher oErrors;
        DatasetHolder poDS(OpenGPKGRaster(osPath, false, {"TILE_FORMAT=PNG"}));
        ASSERT_NE(poDS, nullptr);
        EXPECT_TRUE(
            oErrors.Has("TILE_FORMAT open option ignored in read-only mode"));
    }
}

/* Coverage description to data type, nodata and band properties. */
TEST_F(GPKGRasterOpenTest, CoverageDescription)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    struct Case
    {
        const char *pszName;
        const char *pszCoverage;  // Python arguments of coverage()
        const char *pszTileAnc;   // tile_anc() arguments after the id
        VOXADataType eDT;
        bool bHasNoData;
        double dfNoData;
        const char *pszWarning;
        const char *pszAreaOrPoint;
        const char *pszGCE;
    };
    const Case asCases[] = {
        {"uint16", "'integer', 1.0, 0.0", nullptr, VDT_UInt16, false, 0,
         nullptr, "Point", nullptr},
        {"int16", "'integer', 1.0, -32768.0", nullptr, VDT_Int16, false, 0,
         nullptr, "Point", nullptr},
        {"scaled", "'integer', 0.1, 0.0", nullptr, VDT_Float32, false, 0,
         nullptr, "Point", nullptr},
        {"tile scaling", "'integer', 1.0, 0.0", "2.0, 0.0", VDT_Float32,
         false, 0, nullptr, "Point", nullptr},
        {"tile offset 1 with null 65535", "'integer', 1.0, -32768.0, 65535",
         "1.0, 1.0", VDT_Int16, true, -32768, nullptr, "Point", nullptr},
        {"null 65535.5", "'integer', 1.0, -32768.0, 65535.5", nullptr,
         VDT_Int16, false, 0,
         "data_null = 65535.5 is invalid for integer data_type", "Point",
         nullptr},
        {"uint16 null", "'integer', 1.0, 0.0, 9999", nullptr, VDT_UInt16,
         true, 9999, nullptr, "Point", nullptr},
        {"float", "'float', 1.0, 0.0, -9999.123", nullptr, VDT_Float32, true,
         static_cast<double>(-9999.123f), nullptr, "Point", nullptr},
        {"area", "'float', gce='grid-value-is-area'", nullptr, VDT_Float32,
         false, 0, nullptr, "Area", nullptr},
        {"corner", "'float', gce='grid-value-is-corner'", nullptr,
         VDT_Float32, false, 0, nullptr, "Point", "grid-value-is-corner"},
    };
    TempDir oDir;
    int i = 0;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath =
            oDir.Path("cov" + std::to_string(i++) + ".gpkg");
        const bool bFloat = strstr(sCase.pszCoverage, "'float'") != nullptr;
        RasterPython(
            osPath,
            std::string("rcore(con)\n"
                        "pyramid(con, 'dem', (0, 0, 64, 64), [(0, 1, 1, 64, "
                        "64, 1.0, 1.0)], (0, 0, 64, 64), "
                        "data_type='2d-gridded-coverage')\n"
                        "coverage(con, 'dem', ") +
                sCase.pszCoverage + ", uom='m', field_name='Elev')\n" +
                (bFloat ? "tid = put(con, 'dem', 0, 0, 0, "
                          "tif32(np.ones((64, 64))))\n"
                        : "tid = put(con, 'dem', 0, 0, 0, "
                          "png(np.ones((64, 64), np.uint16), 'I;16'))\n") +
                (sCase.pszTileAnc ? std::string("tile_anc(con, 'dem', tid, ") +
                                        sCase.pszTileAnc + ")\n"
                                  : std::string()));
        ErrorCatcher oErrors;
        DatasetHolder poDS(OpenGPKGRaster(osPath));
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterCount(), 1);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        EXPECT_EQ(poBand->GetRasterDataType(), sCase.eDT);
        EXPECT_EQ(poBand->GetColorInterpretation(), VCI_Undefined);
        int bHasNoData = FALSE;
        const double dfNoData = poBand->GetNoDataValue(&bHasNoData);
        EXPECT_EQ(bHasNoData != FALSE, sCase.bHasNoData);
        if (sCase.bHasNoData)
        {
            EXPECT_EQ(dfNoData, sCase.dfNoData);
        }
        if (sCase.pszWarning)
        {
            EXPECT_TRUE(oErrors.Has(sCase.pszWarning));
        }
        else
        {
            EXPECT_TRUE(oErrors.m_aosMsg.empty())
                << (oErrors.m_aosMsg.empty() ? "" : oErrors.m_aosMsg[0]);
        }
        EXPECT_STREQ(poBand->GetUnitType(), "m");
        EXPECT_STREQ(poBand->GetDescription(), "Elev");
        EXPECT_STREQ(poDS->GetMetadataItem("AREA_OR_POINT"),
                     sCase.pszAreaOrPoint);
        if (sCase.pszGCE)
        {
            EXPECT_STREQ(poBand->GetMetadataItem("GRID_CELL_ENCODING"),
                         sCase.pszGCE);
        }
    }
}

/* Coverage pixels: 16-bit PNG tiles with their own scale and offset on a
 * scaled coverage, 32-bit float TIFF tiles, and the statistics published
 * from the tile records. */
TEST_F(GPKGRasterOpenTest, CoveragePixels)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    TempDir oDir;
    struct Case
    {
        const char *pszName;
        const char *pszMaker;
        double dfNullRef;  // mosaic value of the tiles' null, NaN for none
    };
    const Case asCases[] = {
        {"png16", R"PY(
coverage(con, 'dem', 'integer', 0.5, 100.0, data_null=65535, precision=0.5)
for r in range(2):
    for c in range(3):
        a = rng.randint(0, 60000, (32, 32)).astype(np.uint16)
        if (c, r) == (1, 1):
            a[:4, :4] = 65535
        tid = put(con, 'dem', 0, c, r, png(a, 'I;16'))
        tile_anc(con, 'dem', tid, 1.0 + c * 0.25, r * 10.0 - 5, float(a.min()), float(a.max()))
)PY",
         (65535 * 1.25 + 5) * 0.5 + 100},
        {"float tiff", R"PY(
coverage(con, 'dem', 'float', data_null=-9999)
for r in range(2):
    for c in range(3):
        a = rng.uniform(-500, 3000, (32, 32))
        tid = put(con, 'dem', 0, c, r, tif32(a))
        tile_anc(con, 'dem', tid, 1.0, 0.0, float(a.astype(np.float32).min()),
                 float(a.astype(np.float32).max()))
)PY",
         std::nan("")},
    };
    int i = 0;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath =
            oDir.Path("covpix" + std::to_string(i++) + ".gpkg");
        const std::string osOut = RasterPython(
            osPath, std::string("rcore(con)\nrng = np.random.RandomState(5)\n"
                                "pyramid(con, 'dem', (0, 0, 96, 64), [(0, 3, "
                                "2, 32, 32, 1.0, 1.0)], (0, 0, 96, 64), "
                                "data_type='2d-gridded-coverage')\n") +
                        sCase.pszMaker +
                        "con.commit()\n"
                        "m = mosaic(con, 'dem', 0, 'float')\n"
                        "print(' '.join(repr(float(v)) for v in "
                        "m.ravel()))\n"
                        "print(con.execute('SELECT MIN(min), MAX(max) FROM "
                        "gpkg_2d_gridded_tile_ancillary').fetchone()[0])\n");
        auto adfRef = ParseNumbers(osOut);
        ASSERT_EQ(adfRef.size(), static_cast<size_t>(96 * 64 + 1));
        const double dfRefMin = adfRef.back();
        adfRef.pop_back();
        DatasetHolder poDS(OpenGPKGRaster(osPath));
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        ASSERT_EQ(poBand->GetRasterDataType(), VDT_Float32);
        int bHasNoData = FALSE;
        const double dfNoData = poBand->GetNoDataValue(&bHasNoData);
        ASSERT_TRUE(bHasNoData);
        const auto adf = ReadBand(poBand);
        int nBad = 0, nNoData = 0;
        for (size_t k = 0; k < adf.size(); ++k)
        {
            // The 16-bit null value of the tiles reads as the nodata value.
            if (adfRef[k] == sCase.dfNullRef)
            {
                ++nNoData;
                if (adf[k] != dfNoData)
                    ++nBad;
                continue;
            }
            if (std::fabs(adf[k] - static_cast<float>(adfRef[k])) >
                1e-6 * std::fabs(adfRef[k]) + 1e-3)
                ++nBad;
        }
        EXPECT_EQ(nBad, 0);
        if (!std::isnan(sCase.dfNullRef))
        {
            EXPECT_EQ(nNoData, 16);
        }

        // Statistics of the level from the per-tile records (the raster is
        // a whole number of tiles, so no nodata value is needed).
        const char *pszMin = poBand->GetMetadataItem("STATISTICS_MINIMUM");
        ASSERT_NE(pszMin, nullptr);
        EXPECT_DOUBLE_EQ(QOXAtof(pszMin),
                         QOXAtof(QOXSPrintf("%.14g", dfRefMin)));
        EXPECT_NE(poBand->GetMetadataItem("STATISTICS_MAXIMUM"), nullptr);
    }
}

}  // namespace
