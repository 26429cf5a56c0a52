// GeoPackage rasters written by the driver: registration of the table on
// custom grids and on the named tiling schemes (checked with Python's
// sqlite3 and, for Web Mercator, pyproj), the gridded coverage tables, the
// written pixels as Pillow and tifffile decode the stored tiles, the early
// store of whole written blocks and the coverage nodata.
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

class GPKGRasterCreateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VOXAAllRegister();
    }
};

VOXAGeoPackageDataset *CreateRaster(const std::string &osPath, int nXSize,
                                    int nYSize, int nBands, VOXADataType eDT,
                                    const std::vector<std::string> &aosCO = {})
{
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("GPKG");
    QOXStringList aos;
    for (const auto &os : aosCO)
        aos.AddString(os.c_str());
    return static_cast<VOXAGeoPackageDataset *>(poDriver->Create(
        osPath.c_str(), nXSize, nYSize, nBands, eDT, aos.List()));
}

/* Python prints of the bookkeeping rows of a table, one line each. */
std::string Rows(const std::string &osPath, const std::string &osSQL)
{
    return RasterPython(osPath, "for row in con.execute(\"" + osSQL +
                                    "\"):\n    print('|'.join(str(v) for v "
                                    "in row))\n");
}

TEST_F(GPKGRasterCreateTest, CustomGridRegistration)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    struct Case
    {
        const char *pszName;
        int nXSize, nYSize;
        std::vector<std::string> aosCO;
        int nZoom;
        const char *pszMatrixRows;  // zoom|mw|mh|tw|th|px|py per level
    };
    const Case asCases[] = {
        {"1000 x 1000",
         1000,
         1000,
         {},
         2,
         "0|1|1|256|256|8.0|4.0\n1|2|2|256|256|4.0|2.0\n"
         "2|4|4|256|256|2.0|1.0\n"},
        {"smaller than a tile", 200, 100, {}, 0, "0|1|1|256|256|2.0|1.0\n"},
        {"rectangular tiles",
         1000,
         600,
         {"BLOCKXSIZE=512", "BLOCKYSIZE=256"},
         2,
         "0|1|1|512|256|8.0|4.0\n1|2|2|512|256|4.0|2.0\n"
         "2|4|4|512|256|2.0|1.0\n"},
    };
    TempDir oDir;
    int i = 0;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath =
            oDir.Path("custom" + std::to_string(i++) + ".gpkg");
        {
            ErrorCatcher oErrors;
            DatasetHolder poDS(CreateRaster(osPath, sCase.nXSize,
                                            sCase.nYSize, 3, VDT_Byte,
                                            sCase.aosCO));
            ASSERT_NE(poDS, nullptr);
            double adfGT[6] = {1000, 2, 0, 5000, 0, -1};
            ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
            ZEKSpatialReference oSRS;
            oSRS.importFromEPSG(32631);
            ASSERT_EQ(poDS->SetSpatialRef(&oSRS), QE_None);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), sCase.nZoom);
            EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_Failure);
            EXPECT_TRUE(oErrors.Has("Cannot modify geotransform once set"));
        }
        EXPECT_EQ(Rows(osPath, "SELECT zoom_level, matrix_width, "
                               "matrix_height, tile_width, tile_height, "
                               "pixel_x_size, pixel_y_size FROM "
                               "gpkg_tile_matrix ORDER BY zoom_level"),
                  sCase.pszMatrixRows);
        const double dfMaxX = 1000 + 2.0 * sCase.nXSize;
        const double dfMinY = 5000 - 1.0 * sCase.nYSize;
        EXPECT_EQ(Rows(osPath, "SELECT c.table_name, c.data_type, c.min_x, "
                               "c.min_y, c.max_x, c.max_y, c.srs_id, "
                               "t.srs_id, t.min_x, t.max_y FROM gpkg_contents "
                               "c JOIN gpkg_tile_matrix_set t USING "
                               "(table_name)"),
                  QOXSPrintf("custom%d|tiles|1000.0|%.1f|%.1f|5000.0|32631|"
                             "32631|1000.0|5000.0\n",
                             i - 1, dfMinY, dfMaxX));
    }
}

TEST_F(GPKGRasterCreateTest, GeotransformAndProjectionErrors)
{
    struct Case
    {
        const char *pszName;
        const char *pszScheme;
        double adfGT[6];
        int nEPSG;  // 0: SetSpatialRef not called
        bool bGTOK;
        const char *pszMessage;
        int nZoom;
    };
    const Case asCases[] = {
        {"crs84 zoom 3", "GoogleCRS84Quad", {-180, 1.40625 / 8, 0, 90, 0,
                                             -1.40625 / 8},
         0, true, nullptr, 3},
        {"crs84 odd pixel", "GoogleCRS84Quad", {-180, 0.3, 0, 90, 0, -0.3},
         0, false,
         "Could not find an appropriate zoom level of GoogleCRS84Quad tiling "
         "scheme that matches raster pixel size",
         -1},
        {"mercator wrong crs", "PseudoTMS_GlobalMercator",
         {-20037508.34, 78271.516 / 4, 0, 20037508.34, 0, -78271.516 / 4},
         4326, true, "Projection should be EPSG:3857 for "
                     "PseudoTMS_GlobalMercator tiling scheme",
         2},
        {"south-up", "CUSTOM", {0, 1, 0, 0, 0, 1}, 0, false,
         "Only north-up non rotated geotransform supported", -1},
        {"rotated", "CUSTOM", {0, 1, 0.1, 0, 0, -1}, 0, false,
         "Only north-up non rotated geotransform supported", -1},
    };
    TempDir oDir;
    int i = 0;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath =
            oDir.Path("err" + std::to_string(i++) + ".gpkg");
        ErrorCatcher oErrors;
        DatasetHolder poDS(
            CreateRaster(osPath, 256, 256, 1, VDT_Byte,
                         {std::string("TILING_SCHEME=") + sCase.pszScheme}));
        ASSERT_NE(poDS, nullptr);
        double adfGT[6];
        memcpy(adfGT, sCase.adfGT, sizeof(adfGT));
        EXPECT_EQ(poDS->SetGeoTransform(adfGT) == QE_None, sCase.bGTOK);
        if (sCase.nEPSG)
        {
            ZEKSpatialReference oSRS;
            oSRS.importFromEPSG(sCase.nEPSG);
            EXPECT_EQ(poDS->SetSpatialRef(&oSRS), QE_Failure);
        }
        if (sCase.pszMessage)
        {
            EXPECT_TRUE(oErrors.Has(sCase.pszMessage));
        }
        if (sCase.nZoom >= 0)
        {
            EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(),
                      sCase.nZoom);
        }
    }

    // Bands and types refused before any file exists; tile sizes.
    struct CreateCase
    {
        const char *pszName;
        int nBands;
        VOXADataType eDT;
        std::vector<std::string> aosCO;
        const char *pszMessage;
    };
    const CreateCase asCreate[] = {
        {"5 bytes", 5, VDT_Byte, {},
         "Only 1 (Grey/ColorTable), 2 (Grey+Alpha), 3 (RGB) or 4 (RGBA) band "
         "dataset supported for Byte datatype"},
        {"2 int16", 2, VDT_Int16, {},
         "Only single band dataset supported for non Byte datatype"},
        {"float64", 1, VDT_Float64, {},
         "Only Byte, Int16, UInt16 or Float32 supported"},
        {"block 4097", 1, VDT_Byte, {"BLOCKSIZE=4097"},
         "Invalid block dimensions: 4097x4097"},
        {"block 7", 1, VDT_Byte, {"BLOCKSIZE=7"},
         "Invalid block dimensions: 7x7"},
        {"scheme tile size", 1, VDT_Byte,
         {"TILING_SCHEME=GoogleCRS84Quad", "BLOCKSIZE=512"},
         "Tile dimension should be 256x256 for GoogleCRS84Quad tiling "
         "scheme"},
    };
    for (const auto &sCase : asCreate)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath =
            oDir.Path("bad" + std::to_string(i++) + ".gpkg");
        ErrorCatcher oErrors;
        DatasetHolder poDS(
            CreateRaster(osPath, 10, 10, sCase.nBands, sCase.eDT, sCase.aosCO));
        EXPECT_EQ(poDS, nullptr);
        EXPECT_TRUE(oErrors.Has(sCase.pszMessage));
    }
    {
        DatasetHolder poDS(CreateRaster(oDir.Path("big.gpkg"), 10, 10, 1,
                                        VDT_Byte, {"BLOCKSIZE=4096"}));
        EXPECT_NE(poDS, nullptr);
        double adfGT[6] = {0, 1, 0, 0, 0, -1};
        EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
    }
}

/* The tile matrix set and matrices of each named scheme against its
 * published definition: Web Mercator's half width from pyproj. */
TEST_F(GPKGRasterCreateTest, NamedSchemesMatchTheirDefinitions)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    if (!voxatest::PythonHasModules("pyproj"))
        GTEST_SKIP() << "pyproj is missing";
    std::string osHalf;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import pyproj\n"
        "t = pyproj.Transformer.from_crs(4326, 3857, always_xy=True)\n"
        "print(repr(t.transform(180, 0)[0]))\n",
        osHalf));
    const double dfHalf = QOXAtof(osHalf.c_str());
    ASSERT_NEAR(dfHalf, 20037508.342789244, 1e-6);

    struct Case
    {
        const char *pszScheme;
        int nEPSG;
        double dfMinX, dfMaxY, dfMaxX, dfMinY;
        int nTilesX0, nTilesY0;
        double dfRes0;
        double dfTolerance;
    };
    const Case asCases[] = {
        // The built-in table rounds the Mercator bounds to centimetres.
        {"PseudoTMS_GlobalMercator", 3857, -20037508.34, 20037508.34,
         -20037508.34 + 2 * 256 * 78271.516, 20037508.34 - 2 * 256 * 78271.516,
         2, 2, 78271.516, 0},
        {"GoogleMapsCompatible", 3857, -dfHalf, dfHalf, dfHalf, -dfHalf, 1, 1,
         2 * dfHalf / 256, 1e-6},
        {"GoogleCRS84Quad", 4326, -180, 180, 180, -180, 1, 1, 360.0 / 256, 0},
        {"InspireCRS84Quad", 4326, -180, 90, 180, -90, 2, 1, 0.703125, 0},
    };
    TempDir oDir;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszScheme);
        const std::string osPath =
            oDir.Path(std::string(sCase.pszScheme) + ".gpkg");
        {
            DatasetHolder poDS(CreateRaster(
                osPath, 300, 200, 4, VDT_Byte,
                {std::string("TILING_SCHEME=") + sCase.pszScheme}));
            ASSERT_NE(poDS, nullptr);
            const double dfRes = sCase.dfRes0 / 4;
            double adfGT[6] = {sCase.dfMinX + 256 * dfRes * 3, dfRes, 0,
                               sCase.dfMaxY - 256 * dfRes * 2, 0, -dfRes};
            ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
            ASSERT_NE(poDS->GetSpatialRef(), nullptr);
            EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr),
                         std::to_string(sCase.nEPSG).c_str());
        }
        const auto adf = ParseNumbers(RasterPython(
            osPath,
            "print(*con.execute('SELECT srs_id, min_x, min_y, max_x, max_y "
            "FROM gpkg_tile_matrix_set').fetchone())\n"
            "for row in con.execute('SELECT zoom_level, matrix_width, "
            "matrix_height, pixel_x_size, pixel_y_size FROM gpkg_tile_matrix "
            "ORDER BY zoom_level'):\n    print(*row)\n"));
        ASSERT_EQ(adf.size(), static_cast<size_t>(5 + 3 * 5));
        EXPECT_EQ(adf[0], sCase.nEPSG);
        const double dfTol = sCase.dfTolerance;
        EXPECT_NEAR(adf[1], sCase.dfMinX, dfTol);
        EXPECT_NEAR(adf[2], sCase.dfMinY, dfTol + 1e-6);
        EXPECT_NEAR(adf[3], sCase.dfMaxX, dfTol + 1e-6);
        EXPECT_NEAR(adf[4], sCase.dfMaxY, dfTol);
        for (int z = 0; z <= 2; ++z)
        {
            const double *pdf = &adf[5 + 5 * z];
            EXPECT_EQ(pdf[0], z);
            EXPECT_EQ(pdf[1], sCase.nTilesX0 << z);
            EXPECT_EQ(pdf[2], sCase.nTilesY0 << z);
            EXPECT_NEAR(pdf[3], sCase.dfRes0 / (1 << z), 1e-9);
            EXPECT_NEAR(pdf[4], sCase.dfRes0 / (1 << z), 1e-9);
        }
    }
}

/* Pixels written through the driver against Pillow's and tifffile's
 * decoding of the stored tiles; and against a reopening. */
TEST_F(GPKGRasterCreateTest, WrittenPixelsDecodeElsewhere)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    struct Case
    {
        const char *pszName;
        int nBands;
        VOXADataType eDT;
        std::vector<std::string> aosCO;
        double dfTolerance;
    };
    const Case asCases[] = {
        {"rgb png", 3, VDT_Byte, {"TILE_FORMAT=PNG", "BLOCKSIZE=64"}, 0},
        {"grey alpha", 2, VDT_Byte, {"TILE_FORMAT=PNG", "BLOCKSIZE=64"}, 0},
        {"float32 tiff", 1, VDT_Float32, {"BLOCKSIZE=64"}, 0},
        {"uint16 png", 1, VDT_UInt16, {"BLOCKSIZE=64"}, 0},
        {"int16 png", 1, VDT_Int16, {"BLOCKSIZE=64"}, 0},
        {"float32 png", 1, VDT_Float32, {"BLOCKSIZE=64", "TILE_FORMAT=PNG", "PRECISION=0.25"},
         0.02},
    };
    const int nW = 150, nH = 100;
    TempDir oDir;
    int i = 0;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath =
            oDir.Path("pix" + std::to_string(i++) + ".gpkg");
        std::vector<double> adfImg(static_cast<size_t>(nW) * nH *
                                   sCase.nBands);
        for (int b = 0; b < sCase.nBands; ++b)
            for (int y = 0; y < nH; ++y)
                for (int x = 0; x < nW; ++x)
                {
                    double v = 128 + 100 * std::sin(x / 7.0 + b) *
                                         std::cos(y / 5.0 - b);
                    if (sCase.eDT == VDT_Int16)
                        v = std::round((v - 128) * 200);
                    else if (sCase.eDT == VDT_UInt16)
                        v = std::round(v * 200);
                    else if (sCase.eDT == VDT_Float32)
                        v = std::round(v * 4) / 4 - 50;
                    else
                        v = std::round(v);
                    if (sCase.nBands == 2 && b == 1)
                        v = 255;
                    adfImg[(static_cast<size_t>(b) * nH + y) * nW + x] = v;
                }
        {
            DatasetHolder poDS(CreateRaster(osPath, nW, nH, sCase.nBands,
                                            sCase.eDT, sCase.aosCO));
            ASSERT_NE(poDS, nullptr);
            double adfGT[6] = {500, 1, 0, 800, 0, -1};
            ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
            ASSERT_EQ(poDS->RasterIO(VF_Write, 0, 0, nW, nH, adfImg.data(),
                                     nW, nH, VDT_Float64, sCase.nBands,
                                     nullptr, 0, 0, 0, nullptr),
                      QE_None);
        }
        const bool bByte = sCase.eDT == VDT_Byte;
        const auto adfRef = ParseNumbers(RasterPython(
            osPath, std::string("m = mosaic(con, 'pix") + std::to_string(i - 1) +
                        "', 2, '" + (bByte ? "byte" : "float") +
                        "')\n"
                        "m = m[:100, :150]\n" +
                        (bByte ? "m = m.transpose(2, 0, 1)\n" : "") +
                        "print(' '.join(repr(float(v)) for v in m.ravel()))\n"));
        const size_t nPlane = static_cast<size_t>(nW) * nH;
        ASSERT_EQ(adfRef.size(), nPlane * (bByte ? 4 : 1));
        int nBad = 0;
        for (int b = 0; b < sCase.nBands; ++b)
        {
            // Grey and alpha: red plane and alpha plane of the tiles.
            const int bRef = (sCase.nBands == 2 && b == 1) ? 3 : b;
            for (size_t k = 0; k < nPlane; ++k)
                if (std::fabs(adfRef[bRef * nPlane + k] -
                              adfImg[b * nPlane + k]) > sCase.dfTolerance)
                    ++nBad;
        }
        EXPECT_EQ(nBad, 0);

        DatasetHolder poDS(OpenGPKGRaster(osPath));
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterCount(), bByte ? 4 : 1);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), sCase.eDT);
        nBad = 0;
        for (int b = 0; b < sCase.nBands; ++b)
        {
            const int bDS = (sCase.nBands == 2 && b == 1) ? 4 : b + 1;
            const auto adf = ReadBand(poDS->GetRasterBand(bDS));
            for (size_t k = 0; k < nPlane; ++k)
                if (std::fabs(adf[k] - adfImg[b * nPlane + k]) >
                    sCase.dfTolerance)
                    ++nBad;
        }
        EXPECT_EQ(nBad, 0);
    }
}

TEST_F(GPKGRasterCreateTest, GriddedCoverageTables)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("cov.gpkg");
    {
        DatasetHolder poDS(CreateRaster(osPath, 20, 20, 1, VDT_Float32,
                                        {"RASTER_TABLE=first", "UOM="}));
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {0, 1, 0, 0, 0, -1};
        ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
    }
    {
        DatasetHolder poDS(CreateRaster(
            osPath, 20, 20, 1, VDT_Int16,
            {"RASTER_TABLE=second", "APPEND_SUBDATASET=YES", "UOM=metre",
             "PRECISION=0.5", "GRID_CELL_ENCODING=grid-value-is-corner",
             "FIELD_NAME=Depth", "QUANTITY_DEFINITION=Water depth"}));
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {0, 1, 0, 0, 0, -1};
        ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
    }
    EXPECT_EQ(
        Rows(osPath,
             "SELECT tile_matrix_set_name, datatype, scale, offset, "
             "precision, data_null, grid_cell_encoding, uom, field_name, "
             "quantity_definition FROM gpkg_2d_gridded_coverage_ancillary "
             "ORDER BY id"),
        "first|float|1.0|0.0|1.0|None|grid-value-is-center|None|Height|"
        "Height\n"
        "second|integer|1.0|-32768.0|0.5|None|grid-value-is-corner|metre|"
        "Depth|Water depth\n");
    EXPECT_EQ(Rows(osPath, "SELECT table_name, column_name, extension_name, "
                           "definition, scope FROM gpkg_extensions WHERE "
                           "extension_name = 'gpkg_2d_gridded_coverage' "
                           "ORDER BY rowid"),
              "gpkg_2d_gridded_coverage_ancillary|None|gpkg_2d_gridded_"
              "coverage|http://docs.opengeospatial.org/is/17-066r1/"
              "17-066r1.html|read-write\n"
              "gpkg_2d_gridded_tile_ancillary|None|gpkg_2d_gridded_coverage|"
              "http://docs.opengeospatial.org/is/17-066r1/17-066r1.html|"
              "read-write\n"
              "first|tile_data|gpkg_2d_gridded_coverage|http://"
              "docs.opengeospatial.org/is/17-066r1/17-066r1.html|read-write\n"
              "second|tile_data|gpkg_2d_gridded_coverage|http://"
              "docs.opengeospatial.org/is/17-066r1/17-066r1.html|read-write\n");
    EXPECT_EQ(Rows(osPath, "SELECT srs_name, organization, "
                           "organization_coordsys_id, definition FROM "
                           "gpkg_spatial_ref_sys WHERE srs_id = 4979"),
              "WGS 84 3D|EPSG|4979|undefined\n");
    // The 3D CRS's WKT2 text is a valid definition of EPSG:4979.
    if (voxatest::PythonHasModules("pyproj"))
    {
        EXPECT_EQ(RasterPython(osPath,
                               "import pyproj\n"
                               "w = con.execute('SELECT definition_12_063 "
                               "FROM gpkg_spatial_ref_sys WHERE srs_id = "
                               "4979').fetchone()[0]\n"
                               "print(pyproj.CRS(w).to_epsg())\n"),
                  "4979\n");
    }
    EXPECT_EQ(Rows(osPath, "SELECT table_name, data_type FROM gpkg_contents "
                           "ORDER BY table_name"),
              "first|2d-gridded-coverage\nsecond|2d-gridded-coverage\n");
}

/* Nodata of a coverage band: what reaches data_null and what the band
 * keeps. */
TEST_F(GPKGRasterCreateTest, CoverageNoData)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    struct Case
    {
        const char *pszName;
        VOXADataType eDT;
        std::vector<std::string> aosCO;
        double dfNoData;
        const char *pszStored;
    };
    const Case asCases[] = {
        {"uint16 -9999", VDT_UInt16, {}, -9999, "65535.0\n"},
        {"uint16 0", VDT_UInt16, {}, 0, "0.0\n"},
        {"float32 0.1 tiff", VDT_Float32, {}, 0.1, "0.10000000149011612\n"},
        {"float32 png", VDT_Float32, {"TILE_FORMAT=PNG"}, 12.5, "65535.0\n"},
    };
    TempDir oDir;
    int i = 0;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath =
            oDir.Path("nd" + std::to_string(i++) + ".gpkg");
        {
            DatasetHolder poDS(
                CreateRaster(osPath, 20, 20, 1, sCase.eDT, sCase.aosCO));
            ASSERT_NE(poDS, nullptr);
            EXPECT_EQ(poDS->GetRasterBand(1)->SetNoDataValue(sCase.dfNoData),
                      QE_None);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(),
                      sCase.dfNoData);
            double adfGT[6] = {0, 1, 0, 0, 0, -1};
            ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
        }
        EXPECT_EQ(Rows(osPath, "SELECT data_null FROM "
                               "gpkg_2d_gridded_coverage_ancillary"),
                  sCase.pszStored);
    }
}

/* Whole blocks of a write over all bands are stored as tiles at once; the
 * partly covered ones wait for the flush. */
TEST_F(GPKGRasterCreateTest, WholeWrittenBlocksAreStoredAtOnce)
{
    TempDir oDir;
    const std::string osPath = oDir.Path("early.gpkg");
    DatasetHolder poDS(CreateRaster(osPath, 1280, 1280, 4, VDT_Byte,
                                    {"TILE_FORMAT=PNG"}));
    ASSERT_NE(poDS, nullptr);
    double adfGT[6] = {0, 1, 0, 0, 0, -1};
    ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
    std::vector<uint8_t> aby(static_cast<size_t>(1000) * 1000 * 4, 200);
    ASSERT_EQ(poDS->RasterIO(VF_Write, 100, 100, 1000, 1000, aby.data(), 1000,
                             1000, VDT_Byte, 4, nullptr, 0, 0, 0, nullptr),
              QE_None);
    auto Tiles = [&poDS]()
    {
        std::string osTiles;
        sqlite3_stmt *hStmt = nullptr;
        sqlite3_prepare_v2(poDS->GetDB(),
                           "SELECT tile_column, tile_row FROM early WHERE "
                           "zoom_level = 3 ORDER BY tile_row, tile_column",
                           -1, &hStmt, nullptr);
        while (hStmt && sqlite3_step(hStmt) == SQLITE_ROW)
            osTiles += QOXSPrintf("%d,%d ", sqlite3_column_int(hStmt, 0),
                                  sqlite3_column_int(hStmt, 1));
        sqlite3_finalize(hStmt);
        return osTiles;
    };
    EXPECT_EQ(Tiles(), "1,1 2,1 3,1 1,2 2,2 3,2 1,3 2,3 3,3 ");
    poDS->FlushCache(false);
    EXPECT_EQ(Tiles().size(), std::string("0,0 ").size() * 25);
}

}  // namespace
