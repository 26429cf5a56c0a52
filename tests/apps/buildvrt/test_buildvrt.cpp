// Build virtual raster: option parsing, input checks, output grid for each
// resolution strategy, mosaic and stack assembly, nodata, alpha and the
// written document. Tiles are GeoTIFF files made here; numpy (through
// tifffile, which reads them independently) assembles the expected mosaic.

#include "voxa_utils.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_priv.h"
#include "zek_api.h"
#include "zek_feature_api.h"
#include "zek_spatialref.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"
#include "../../common/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using voxatest::ReportCatcher;
using voxatest::DebugReports;

struct TileSpec
{
    std::string osPath;
    int nX = 10;
    int nY = 10;
    int nBands = 1;
    double adfGT[6] = {0, 1, 0, 0, 0, -1};
    int nEPSG = 32631;
    VOXADataType eType = VDT_Byte;
    bool bHasNoData = false;
    double dfNoData = 0;
    std::function<double(int, int, int)> fnValue = [](int b, int x, int y)
    { return (b * 50 + x * 3 + y * 7) % 250 + 1; };
};

void MakeTile(const TileSpec &s)
{
    VOXADriverH hDrv = VOXAGetDriverByName("GTiff");
    ASSERT_NE(hDrv, nullptr);
    VOXADatasetH hDS = VOXACreate(hDrv, s.osPath.c_str(), s.nX, s.nY,
                                  s.nBands, s.eType, nullptr);
    ASSERT_NE(hDS, nullptr);
    double adfGT[6];
    memcpy(adfGT, s.adfGT, sizeof(adfGT));
    VOXASetGeoTransform(hDS, adfGT);
    if (s.nEPSG > 0)
    {
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(s.nEPSG);
        VOXASetSpatialRef(hDS, ZEKSpatialReference::ToHandle(&oSRS));
    }
    for (int b = 1; b <= s.nBands; ++b)
    {
        std::vector<double> adf(static_cast<size_t>(s.nX) * s.nY);
        for (int y = 0; y < s.nY; ++y)
            for (int x = 0; x < s.nX; ++x)
                adf[static_cast<size_t>(y) * s.nX + x] = s.fnValue(b, x, y);
        VOXARasterBandH hBand = VOXAGetRasterBand(hDS, b);
        ASSERT_EQ(VOXARasterIO(hBand, VF_Write, 0, 0, s.nX, s.nY, adf.data(),
                               s.nX, s.nY, VDT_Float64, 0, 0),
                  QE_None);
        if (s.bHasNoData)
            VOXASetRasterNoDataValue(hBand, s.dfNoData);
    }
    VOXAClose(hDS);
}

std::vector<double> ReadBand(VOXADatasetH hDS, int nBand)
{
    const int nX = VOXAGetRasterXSize(hDS);
    const int nY = VOXAGetRasterYSize(hDS);
    std::vector<double> adf(static_cast<size_t>(nX) * nY);
    EXPECT_EQ(VOXARasterIO(VOXAGetRasterBand(hDS, nBand), VF_Read, 0, 0, nX,
                           nY, adf.data(), nX, nY, VDT_Float64, 0, 0),
              QE_None);
    return adf;
}

VOXABuildVRTOptions *Options(const std::vector<const char *> &apszArgs,
                             VOXABuildVRTFrontEndOptions *psFE = nullptr)
{
    QOXStringList aosArgs;
    for (const char *psz : apszArgs)
        aosArgs.AddString(psz);
    return VOXABuildVRTOptionsNew(aosArgs.List(), psFE);
}

VOXADatasetH Build(const std::vector<std::string> &aosNames,
                   const std::vector<const char *> &apszArgs,
                   const char *pszDest = "", int *pbUsageError = nullptr)
{
    VOXABuildVRTOptions *psOptions = Options(apszArgs);
    EXPECT_NE(psOptions, nullptr);
    std::vector<const char *> apszNames;
    for (const auto &os : aosNames)
        apszNames.push_back(os.c_str());
    VOXADatasetH hDS =
        VOXABuildVRT(pszDest, static_cast<int>(apszNames.size()), nullptr,
                     apszNames.data(), psOptions, pbUsageError);
    VOXABuildVRTOptionsFree(psOptions);
    return hDS;
}

class BuildVRTTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_buildvrt"};
    void SetUp() override
    {
        VOXAAllRegister();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }
    // Tiles of 10 x 10 pixels of 10 m in a 2 x 2 grid from (1000, 2000).
    std::vector<std::string> MakeGrid(int nBands = 1)
    {
        std::vector<std::string> aos;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
            {
                TileSpec s;
                s.osPath = m_oDir.Path(QOXSPrintf("tile_%d_%d.tif", j, i));
                s.nBands = nBands;
                double gt[6] = {1000.0 + i * 100, 10, 0, 2000.0 - j * 100, 0,
                                -10};
                memcpy(s.adfGT, gt, sizeof(gt));
                const int k = j * 2 + i;
                s.fnValue = [k](int b, int x, int y)
                { return (k * 37 + b * 11 + x * 5 + y * 3) % 200 + 1; };
                MakeTile(s);
                aos.push_back(s.osPath);
            }
        return aos;
    }
};

/************************************************************************/
/*                            Option parsing                            */
/************************************************************************/

TEST_F(BuildVRTTest, BadOptionsReportTheirMessage)
{
    struct Case
    {
        std::vector<const char *> apszArgs;
        const char *pszMessage;
    } asCases[] = {
        {{"-resolution", "finest"}, "Illegal resolution value (finest)."},
        {{"-b", "0"}, "Illegal band number (0)."},
        {{"-b", "-2"}, "Illegal band number (-2)."},
        {{"-frobnicate"}, "Unknown option name '-frobnicate'"},
        {{"-a_srs", "not_a_crs"}, "Translating SRS failed:\nnot_a_crs"},
        // An option without its value falls through to the unknown rule.
        {{"-srcnodata"}, "Unknown option name '-srcnodata'"},
        {{"-te", "1", "2", "3"}, "Unknown option name '-te'"},
        {{"-STRICT"}, "Unknown option name '-STRICT'"},
    };
    for (const auto &c : asCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(Options(c.apszArgs), nullptr) << c.pszMessage;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszMessage;
    }
}

TEST_F(BuildVRTTest, RunTimeOptionConflictsAreUsageErrors)
{
    const auto aosTiles = MakeGrid();
    struct Case
    {
        std::vector<const char *> apszArgs;
        const char *pszMessage;
    } asCases[] = {
        {{"-tr", "5", "5", "-resolution", "highest"},
         "-tr option is not compatible with -resolution highest"},
        {{"-tap"}, "-tap option cannot be used without using -tr"},
        {{"-addalpha", "-separate"},
         "-addalpha option is not compatible with -separate."},
        {{"-resolution", "user"},
         "-tr option must be used with -resolution user."},
    };
    for (const auto &c : asCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        int bUsageError = FALSE;
        EXPECT_EQ(Build(aosTiles, c.apszArgs, "", &bUsageError), nullptr);
        EXPECT_TRUE(bUsageError) << c.pszMessage;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszMessage;
    }
    ReportCatcher oCatcher(DebugReports::Drop);
    int bUsageError = FALSE;
    EXPECT_EQ(VOXABuildVRT("", 0, nullptr, nullptr, nullptr, &bUsageError),
              nullptr);
    EXPECT_TRUE(bUsageError);
    EXPECT_TRUE(oCatcher.Has("No input dataset specified."));

    struct Case2
    {
        std::vector<const char *> apszArgs;
        const char *pszMessage;
    } asRunCases[] = {
        {{"-te", "10", "0", "5", "10"}, "Invalid user extent"},
        {{"-tr", "-5", "5"}, "Invalid user resolution"},
        {{"-srcnodata", "zero"}, "Invalid -srcnodata value"},
        {{"-vrtnodata", "1 x"}, "Invalid -vrtnodata value"},
        {{"-tr", "1000", "1000"},
         "Computed VRT dimension is invalid. You've probably specified "
         "inappropriate resolution."},
    };
    for (const auto &c : asRunCases)
    {
        ReportCatcher oRun(DebugReports::Drop);
        EXPECT_EQ(Build(aosTiles, c.apszArgs), nullptr) << c.pszMessage;
        EXPECT_TRUE(oRun.Has(c.pszMessage)) << c.pszMessage;
    }
}

TEST_F(BuildVRTTest, FrontEndRecordAndInputFileList)
{
    const auto aosTiles = MakeGrid();
    const std::string osList = m_oDir.Path("list.txt");
    {
        VUQLFILE *fp = VUQFOpenL(osList.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        for (const auto &os : aosTiles)
            VUQFPrintfL(fp, "%s\n", os.c_str());
        VUQFCloseL(fp);
    }
    VOXABuildVRTFrontEndOptions sFE{};
    VOXABuildVRTOptions *psOptions =
        Options({"-q", "-overwrite", "out.vrt", "-input_file_list",
                 osList.c_str(), "extra.tif"},
                &sFE);
    ASSERT_NE(psOptions, nullptr);
    EXPECT_STREQ(sFE.pszDstFilename, "out.vrt");
    EXPECT_EQ(sFE.nSrcFiles, 5);
    EXPECT_STREQ(sFE.papszSrcFiles[0], aosTiles[0].c_str());
    EXPECT_STREQ(sFE.papszSrcFiles[4], "extra.tif");
    EXPECT_TRUE(sFE.bQuiet);
    EXPECT_TRUE(sFE.bOverwrite);
    VOXABuildVRTOptionsFree(psOptions);
    QSLDestroy(sFE.papszSrcFiles);
    VUQFree(sFE.pszDstFilename);

    // Without a front-end record these only report.
    ReportCatcher oCatcher(DebugReports::Drop);
    psOptions = Options({"-input_file_list", osList.c_str(), "-o", "x.vrt"});
    EXPECT_NE(psOptions, nullptr);
    EXPECT_TRUE(
        oCatcher.Has("-input_file_list not supported in non binary mode"));
    EXPECT_TRUE(oCatcher.Has("-o not supported in non binary mode"));
    VOXABuildVRTOptionsFree(psOptions);
}

TEST_F(BuildVRTTest, TileIndexShapefileListsItsRasters)
{
    VOXADriverH hShp = VOXAGetDriverByName("ESRI Shapefile");
    if (hShp == nullptr)
        GTEST_SKIP() << "no shapefile driver";
    const auto aosTiles = MakeGrid();
    auto MakeIndex = [&](const char *pszName, const char *pszField,
                         int nFeatures)
    {
        const std::string osPath = m_oDir.Path(pszName);
        VOXADatasetH hDS =
            VOXACreate(hShp, osPath.c_str(), 0, 0, 0, VDT_Unknown, nullptr);
        EXPECT_NE(hDS, nullptr);
        ZEKLayerH hLayer = VOXADatasetCreateLayer(hDS, "idx", nullptr,
                                                  wkbPolygon, nullptr);
        ZEKFieldDefnH hField = ZEK_Fld_Create(pszField, ZFTString);
        ZEK_L_CreateField(hLayer, hField, TRUE);
        ZEK_Fld_Destroy(hField);
        for (int i = 0; i < nFeatures; ++i)
        {
            ZEKFeatureH hFeat = ZEK_F_Create(ZEK_L_GetLayerDefn(hLayer));
            ZEK_F_SetFieldString(hFeat, 0, aosTiles[i].c_str());
            ZEK_L_CreateFeature(hLayer, hFeat);
            ZEK_F_Destroy(hFeat);
        }
        VOXAClose(hDS);
        return osPath;
    };
    const std::string osIndex = MakeIndex("index.shp", "location", 3);
    VOXABuildVRTFrontEndOptions sFE{};
    VOXABuildVRTOptions *psOptions =
        Options({"out.vrt", osIndex.c_str(), aosTiles[3].c_str()}, &sFE);
    ASSERT_NE(psOptions, nullptr);
    ASSERT_EQ(sFE.nSrcFiles, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(sFE.papszSrcFiles[i], aosTiles[i].c_str());
    VOXABuildVRTOptionsFree(psOptions);
    QSLDestroy(sFE.papszSrcFiles);
    VUQFree(sFE.pszDstFilename);

    const std::string osOther = MakeIndex("other.shp", "path", 1);
    VOXABuildVRTFrontEndOptions sFE2{};
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(Options({"out.vrt", osOther.c_str()}, &sFE2), nullptr);
    EXPECT_TRUE(oCatcher.Has("Unable to find field `location' in DBF file `" +
                             osOther + "'."));
    QSLDestroy(sFE2.papszSrcFiles);
    VUQFree(sFE2.pszDstFilename);

    const std::string osEmpty = MakeIndex("empty.shp", "location", 0);
    VOXABuildVRTFrontEndOptions sFE3{};
    psOptions = Options({"out.vrt", osEmpty.c_str()}, &sFE3);
    ASSERT_NE(psOptions, nullptr);
    EXPECT_EQ(sFE3.nSrcFiles, 0);
    EXPECT_TRUE(oCatcher.Has("Tile index " + osEmpty +
                             " is empty. Skipping it.\n"));
    VOXABuildVRTOptionsFree(psOptions);
    VUQFree(sFE3.pszDstFilename);
}

/************************************************************************/
/*                        Mosaic against numpy                          */
/************************************************************************/

TEST_F(BuildVRTTest, MosaicEqualsNumpyConcatenation)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy tifffile");
    const auto aosTiles = MakeGrid(2);
    struct Case
    {
        std::vector<const char *> apszArgs;
        int nX, nY;
        double adfGT[6];
        // numpy slice of the 20 x 20 mosaic (rows, columns) and the
        // block repetition factor for finer output grids.
        const char *pszPy;
    } asCases[] = {
        {{}, 20, 20, {1000, 10, 0, 2000, 0, -10}, "m"},
        {{"-resolution", "highest"}, 20, 20, {1000, 10, 0, 2000, 0, -10}, "m"},
        {{"-tr", "5", "5"},
         40,
         40,
         {1000, 5, 0, 2000, 0, -5},
         "np.repeat(np.repeat(m, 2, axis=0), 2, axis=1)"},
        {{"-te", "1050", "1850", "1150", "1950"},
         10,
         10,
         {1050, 10, 0, 1950, 0, -10},
         "m[5:15, 5:15]"},
        {{"-b", "2"}, 20, 20, {1000, 10, 0, 2000, 0, -10}, "m"},
    };
    for (const auto &c : asCases)
    {
        VOXADatasetH hDS = Build(aosTiles, c.apszArgs);
        ASSERT_NE(hDS, nullptr);
        EXPECT_EQ(VOXAGetRasterXSize(hDS), c.nX);
        EXPECT_EQ(VOXAGetRasterYSize(hDS), c.nY);
        double adfGT[6];
        VOXAGetGeoTransform(hDS, adfGT);
        for (int i = 0; i < 6; ++i)
            EXPECT_DOUBLE_EQ(adfGT[i], c.adfGT[i]) << i;
        const bool bBand2 =
            c.apszArgs.size() == 2 && strcmp(c.apszArgs[0], "-b") == 0;
        const int nBands = VOXAGetRasterCount(hDS);
        EXPECT_EQ(nBands, bBand2 ? 1 : 2);

        for (int b = 1; b <= nBands; ++b)
        {
            const int nSrcBand = bBand2 ? 2 : b;
            std::ostringstream oss;
            oss << "import numpy as np, tifffile\n"
                << "t = [tifffile.imread('" << aosTiles[0] << "'), "
                << "tifffile.imread('" << aosTiles[1] << "'), "
                << "tifffile.imread('" << aosTiles[2] << "'), "
                << "tifffile.imread('" << aosTiles[3] << "')]\n"
                << "t = [a if a.ndim == 2 else a[..., " << nSrcBand - 1
                << "] for a in t]\n"
                << "m = np.concatenate([np.concatenate([t[0], t[1]], axis=1),"
                << " np.concatenate([t[2], t[3]], axis=1)], axis=0)\n"
                << "r = " << c.pszPy << "\n"
                << "print(' '.join(str(int(v)) for v in r.ravel()))\n";
            std::string osOut;
            ASSERT_TRUE(voxatest::RunPythonScript(oss.str(), osOut))
                << osOut;
            std::istringstream iss(osOut);
            std::vector<double> adfExpected;
            double v;
            while (iss >> v)
                adfExpected.push_back(v);
            EXPECT_EQ(ReadBand(hDS, b), adfExpected) << "band " << b;
        }
        VOXAClose(hDS);
    }
}

/************************************************************************/
/*                        Resolution strategies                         */
/************************************************************************/

TEST_F(BuildVRTTest, ResolutionStrategiesAndTargetAlignment)
{
    // Two adjacent tiles, pixel sizes 10 and 20, each 100 m wide.
    TileSpec a;
    a.osPath = m_oDir.Path("a.tif");
    double gtA[6] = {103, 10, 0, 1000, 0, -10};
    memcpy(a.adfGT, gtA, sizeof(gtA));
    MakeTile(a);
    TileSpec b;
    b.osPath = m_oDir.Path("b.tif");
    b.nX = 5;
    b.nY = 5;
    double gtB[6] = {203, 20, 0, 1000, 0, -20};
    memcpy(b.adfGT, gtB, sizeof(gtB));
    MakeTile(b);
    const std::vector<std::string> aos = {a.osPath, b.osPath};

    struct Case
    {
        std::vector<const char *> apszArgs;
        double dfMinX, dfResX, dfResY;
        int nX, nY;
    } asCases[] = {
        {{}, 103, 15, -15, 13, 7},
        {{"-resolution", "average"}, 103, 15, -15, 13, 7},
        {{"-resolution", "highest"}, 103, 10, -10, 20, 10},
        {{"-resolution", "lowest"}, 103, 20, -20, 10, 5},
        {{"-tr", "10", "10"}, 103, 10, -10, 20, 10},
        {{"-resolution", "user", "-tr", "25", "25"}, 103, 25, -25, 8, 4},
        // Minimum x 103 snaps down to 100, maximum x 303 up to 310.
        {{"-tr", "10", "10", "-tap"}, 100, 10, -10, 21, 10},
    };
    for (const auto &c : asCases)
    {
        VOXADatasetH hDS = Build(aos, c.apszArgs);
        ASSERT_NE(hDS, nullptr);
        double adfGT[6];
        VOXAGetGeoTransform(hDS, adfGT);
        EXPECT_DOUBLE_EQ(adfGT[0], c.dfMinX);
        EXPECT_DOUBLE_EQ(adfGT[1], c.dfResX);
        EXPECT_DOUBLE_EQ(adfGT[5], c.dfResY);
        EXPECT_EQ(VOXAGetRasterXSize(hDS), c.nX);
        EXPECT_EQ(VOXAGetRasterYSize(hDS), c.nY);
        VOXAClose(hDS);
    }
}

/************************************************************************/
/*                           Input checks                               */
/************************************************************************/

TEST_F(BuildVRTTest, HeterogeneousInputsAreSkippedWithTheirWarning)
{
    const auto aosTiles = MakeGrid(1);
    struct Case
    {
        const char *pszName;
        std::function<void(TileSpec &)> fnTweak;
        const char *pszMessage;
    } asCases[] = {
        {"bands.tif", [](TileSpec &s) { s.nBands = 2; },
         "voxabuildvrt does not support heterogeneous band numbers: "
         "expected 1, got 2."},
        {"type.tif", [](TileSpec &s) { s.eType = VDT_Int16; },
         "voxabuildvrt does not support heterogeneous band data type: "
         "expected Byte, got Int16."},
        {"crs.tif", [](TileSpec &s) { s.nEPSG = 4326; },
         "voxabuildvrt does not support heterogeneous projection: expected "
         "WGS 84 / UTM zone 31N, got WGS 84."},
        {"rotated.tif", [](TileSpec &s) { s.adfGT[2] = 0.5; },
         "voxabuildvrt does not support rotated geo transforms."},
    };
    for (const auto &c : asCases)
    {
        TileSpec s;
        s.osPath = m_oDir.Path(c.pszName);
        double gt[6] = {1200, 10, 0, 2000, 0, -10};
        memcpy(s.adfGT, gt, sizeof(gt));
        c.fnTweak(s);
        MakeTile(s);
        {
            ReportCatcher oCatcher(DebugReports::Drop);
            VOXADatasetH hDS = Build({aosTiles[0], s.osPath}, {});
            ASSERT_NE(hDS, nullptr) << c.pszName;
            // The rejected input leaves the grid to the first one.
            EXPECT_EQ(VOXAGetRasterXSize(hDS), 10) << c.pszName;
            EXPECT_TRUE(oCatcher.Has(std::string(c.pszMessage) +
                                     " Skipping " + s.osPath))
                << c.pszName;
            VOXAClose(hDS);
        }
        {
            ReportCatcher oCatcher(DebugReports::Drop);
            EXPECT_EQ(Build({aosTiles[0], s.osPath}, {"-strict"}), nullptr);
            ASSERT_FALSE(oCatcher.m_aeClass.empty());
            EXPECT_EQ(oCatcher.m_aeClass.back(), QE_Failure);
            EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszName;
        }
    }

    // A band list needing band 3 rejects a two-band input.
    TileSpec s3;
    s3.osPath = m_oDir.Path("three.tif");
    s3.nBands = 3;
    MakeTile(s3);
    TileSpec s2;
    s2.osPath = m_oDir.Path("two.tif");
    s2.nBands = 2;
    MakeTile(s2);
    ReportCatcher oCatcher(DebugReports::Drop);
    VOXADatasetH hDS = Build({s3.osPath, s2.osPath}, {"-b", "3"});
    ASSERT_NE(hDS, nullptr);
    EXPECT_TRUE(oCatcher.Has("voxabuildvrt does not support heterogeneous "
                             "band numbers: expected at least 3, got 2."));
    VOXAClose(hDS);

    // Missing inputs.
    ReportCatcher oMissing(DebugReports::Drop);
    hDS = Build({aosTiles[0], m_oDir.Path("nothere.tif")}, {});
    ASSERT_NE(hDS, nullptr);
    EXPECT_TRUE(oMissing.Has("Can't open " + m_oDir.Path("nothere.tif") +
                             ". Skipping it"));
    VOXAClose(hDS);
}

TEST_F(BuildVRTTest, ColorTableDifferences)
{
    auto MakePaletted = [this](const char *pszName, int nEntries, int nShift)
    {
        TileSpec s;
        s.osPath = m_oDir.Path(pszName);
        MakeTile(s);
        VOXADatasetH hDS = VOXAOpen(s.osPath.c_str(), VA_Update);
        VOXAColorTableH hCT = VOXACreateColorTable(VPI_RGB);
        for (int i = 0; i < nEntries; ++i)
        {
            VOXAColorEntry sEntry = {static_cast<short>(i),
                                     static_cast<short>((i + nShift) % 256),
                                     0, 255};
            VOXASetColorEntry(hCT, i, &sEntry);
        }
        VOXARasterBandH hBand = VOXAGetRasterBand(hDS, 1);
        VOXASetRasterColorTable(hBand, hCT);
        VOXASetRasterColorInterpretation(hBand, VCI_PaletteIndex);
        VOXADestroyColorTable(hCT);
        VOXAClose(hDS);
        return s.osPath;
    };
    const std::string a = MakePaletted("pa.tif", 256, 0);
    const std::string b = MakePaletted("pb.tif", 256, 1);
    const std::string c = MakePaletted("pc.tif", 256, 2);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        VOXADatasetH hDS = Build({a, b, c}, {});
        ASSERT_NE(hDS, nullptr);
        EXPECT_EQ(oCatcher.Count("has different values than the first raster "
                                 "for some entries in the color table."),
                  2);
        EXPECT_NE(VOXAGetRasterColorTable(VOXAGetRasterBand(hDS, 1)),
                  nullptr);
        VOXAClose(hDS);
    }
}

/************************************************************************/
/*                      Nodata, alpha and stacks                        */
/************************************************************************/

TEST_F(BuildVRTTest, SourceNodataIsHonouredAndCopied)
{
    // Two overlapping three-band tiles: the second one's zeros let the
    // first one show through.
    TileSpec a;
    a.osPath = m_oDir.Path("na.tif");
    a.nBands = 3;
    a.fnValue = [](int, int, int) { return 10; };
    MakeTile(a);
    TileSpec b;
    b.osPath = m_oDir.Path("nb.tif");
    b.nBands = 3;
    b.fnValue = [](int, int x, int) { return x < 5 ? 0 : 20; };
    MakeTile(b);

    VOXADatasetH hDS = Build({a.osPath, b.osPath}, {"-srcnodata", "0 255"});
    ASSERT_NE(hDS, nullptr);
    const double adfExpectedND[] = {0, 255, 255};
    for (int i = 1; i <= 3; ++i)
    {
        int bHas = FALSE;
        const double dfND =
            VOXAGetRasterNoDataValue(VOXAGetRasterBand(hDS, i), &bHas);
        EXPECT_TRUE(bHas);
        EXPECT_EQ(dfND, adfExpectedND[i - 1]);
    }
    const auto adf = ReadBand(hDS, 1);
    EXPECT_EQ(adf[0], 10);
    EXPECT_EQ(adf[9], 20);
    // Band 2's nodata is 255: the zeros of the second tile are drawn.
    EXPECT_EQ(ReadBand(hDS, 2)[0], 0);
    VOXAClose(hDS);

    // -vrtnodata none keeps the source masking but writes no nodata.
    hDS = Build({a.osPath, b.osPath},
                {"-srcnodata", "0", "-vrtnodata", "none", "-hidenodata"});
    ASSERT_NE(hDS, nullptr);
    int bHas = TRUE;
    VOXAGetRasterNoDataValue(VOXAGetRasterBand(hDS, 1), &bHas);
    EXPECT_FALSE(bHas);
    EXPECT_EQ(ReadBand(hDS, 3)[0], 10);
    VOXAClose(hDS);
}

TEST_F(BuildVRTTest, AddAlphaMarksCoveredPixels)
{
    TileSpec a;
    a.osPath = m_oDir.Path("aa.tif");
    MakeTile(a);
    TileSpec b;
    b.osPath = m_oDir.Path("ab.tif");
    double gt[6] = {20, 1, 0, -20, 0, -1};
    memcpy(b.adfGT, gt, sizeof(gt));
    MakeTile(b);
    VOXADatasetH hDS = Build({a.osPath, b.osPath}, {"-addalpha"});
    ASSERT_NE(hDS, nullptr);
    ASSERT_EQ(VOXAGetRasterCount(hDS), 2);
    EXPECT_EQ(VOXAGetRasterColorInterpretation(VOXAGetRasterBand(hDS, 2)),
              VCI_AlphaBand);
    ASSERT_EQ(VOXAGetRasterXSize(hDS), 30);
    const auto adf = ReadBand(hDS, 2);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
        {
            const bool bCovered = (x < 10 && y < 10) || (x >= 20 && y >= 20);
            ASSERT_EQ(adf[y * 30 + x], bCovered ? 255 : 0) << x << "," << y;
        }
    VOXAClose(hDS);
}

TEST_F(BuildVRTTest, DatasetMasksBecomeAMaskOfTheMosaic)
{
    std::vector<std::string> aos;
    for (int i = 0; i < 2; ++i)
    {
        TileSpec s;
        s.osPath = m_oDir.Path(QOXSPrintf("m%d.tif", i));
        s.nX = 8;
        s.nY = 8;
        s.nBands = 2;
        double gt[6] = {8.0 * i, 1, 0, 8, 0, -1};
        memcpy(s.adfGT, gt, sizeof(gt));
        MakeTile(s);
        VOXADatasetH hDS = VOXAOpen(s.osPath.c_str(), VA_Update);
        ASSERT_EQ(VOXACreateDatasetMaskBand(hDS, VMF_PER_DATASET), QE_None);
        VOXARasterBandH hMask = VOXAGetMaskBand(VOXAGetRasterBand(hDS, 1));
        std::vector<uint8_t> ab(64, 0);
        for (int k = 0; k < 64; ++k)
            ab[k] = (k % 8) < 4 ? 255 : 0;
        VOXARasterIO(hMask, VF_Write, 0, 0, 8, 8, ab.data(), 8, 8, VDT_Byte,
                     0, 0);
        VOXAClose(hDS);
        aos.push_back(s.osPath);
    }
    VOXADatasetH hDS = Build(aos, {});
    ASSERT_NE(hDS, nullptr);
    VOXARasterBandH hBand = VOXAGetRasterBand(hDS, 1);
    EXPECT_EQ(VOXAGetMaskFlags(hBand), VMF_PER_DATASET);
    std::vector<uint8_t> ab(16 * 8);
    ASSERT_EQ(VOXARasterIO(VOXAGetMaskBand(hBand), VF_Read, 0, 0, 16, 8,
                           ab.data(), 16, 8, VDT_Byte, 0, 0),
              QE_None);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(ab[x], (x % 8) < 4 ? 255 : 0) << x;
    VOXAClose(hDS);
}

TEST_F(BuildVRTTest, SeparateStacksOneBandPerInput)
{
    std::vector<std::string> aos;
    for (int i = 0; i < 3; ++i)
    {
        TileSpec s;
        s.osPath = m_oDir.Path(QOXSPrintf("s%d.tif", i));
        s.nBands = i == 2 ? 2 : 1;
        s.fnValue = [i](int b, int x, int) { return i * 10 + b * 100 + x; };
        s.eType = VDT_Int16;
        MakeTile(s);
        aos.push_back(s.osPath);
    }
    ReportCatcher oCatcher(DebugReports::Drop);
    VOXADatasetH hDS = Build(aos, {"-separate", "-vrtnodata", "7 8"});
    ASSERT_NE(hDS, nullptr);
    EXPECT_TRUE(oCatcher.Has("has 2 bands. Only the first one will be taken "
                             "into account in the -separate case"));
    ASSERT_EQ(VOXAGetRasterCount(hDS), 3);
    const double adfND[] = {7, 8, 8};
    for (int b = 1; b <= 3; ++b)
    {
        EXPECT_EQ(VOXAGetRasterDataType(VOXAGetRasterBand(hDS, b)), VDT_Int16);
        EXPECT_EQ(VOXAGetRasterNoDataValue(VOXAGetRasterBand(hDS, b), nullptr),
                  adfND[b - 1]);
        const auto adf = ReadBand(hDS, b);
        EXPECT_EQ(adf[3], (b - 1) * 10 + 100 + 3) << b;
    }
    VOXAClose(hDS);

    ReportCatcher oStrict(DebugReports::Drop);
    EXPECT_EQ(Build(aos, {"-separate", "-strict"}), nullptr);
    EXPECT_TRUE(oStrict.Has("has 2 bands. Only one expected."));
}

TEST_F(BuildVRTTest, UngeoreferencedInputs)
{
    VOXADriverH hMem = VOXAGetDriverByName("MEM");
    VOXADatasetH ahDS[3];
    const int anSize[3] = {6, 6, 7};
    for (int i = 0; i < 3; ++i)
    {
        ahDS[i] =
            VOXACreate(hMem, "", anSize[i], anSize[i], 1, VDT_Byte, nullptr);
        VOXAFillRaster(VOXAGetRasterBand(ahDS[i], 1), i + 1, 0);
    }
    VOXABuildVRTOptions *psOptions = Options({"-separate", "-te", "0", "0",
                                              "1", "1"});
    ReportCatcher oCatcher(DebugReports::Drop);
    VOXADatasetH hDS =
        VOXABuildVRT("", 3, ahDS, nullptr, psOptions, nullptr);
    VOXABuildVRTOptionsFree(psOptions);
    ASSERT_NE(hDS, nullptr);
    EXPECT_TRUE(oCatcher.Has("User extent ignored by voxabuildvrt -separate "
                             "with ungeoreferenced images."));
    EXPECT_TRUE(oCatcher.Has("voxabuildvrt -separate cannot stack "
                             "ungeoreferenced images that have not the same "
                             "dimensions."));
    ASSERT_EQ(VOXAGetRasterCount(hDS), 2);
    EXPECT_EQ(VOXAGetRasterXSize(hDS), 6);
    EXPECT_EQ(ReadBand(hDS, 2)[35], 2);
    VOXAClose(hDS);

    ReportCatcher oMosaic(DebugReports::Drop);
    EXPECT_EQ(VOXABuildVRT("", 2, ahDS, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(oMosaic.Has("voxabuildvrt does not support ungeoreferenced "
                            "image."));
    for (auto h : ahDS)
        VOXAClose(h);
}

TEST_F(BuildVRTTest, OpenDatasetsInMemoryAreReadDirectly)
{
    VOXADriverH hMem = VOXAGetDriverByName("MEM");
    ASSERT_NE(hMem, nullptr);
    VOXADatasetH ahDS[2];
    for (int i = 0; i < 2; ++i)
    {
        ahDS[i] = VOXACreate(hMem, "", 4, 4, 1, VDT_Byte, nullptr);
        double gt[6] = {4.0 * i, 1, 0, 4, 0, -1};
        VOXASetGeoTransform(ahDS[i], gt);
        std::vector<uint8_t> ab(16, static_cast<uint8_t>(i + 1));
        VOXARasterIO(VOXAGetRasterBand(ahDS[i], 1), VF_Write, 0, 0, 4, 4,
                     ab.data(), 4, 4, VDT_Byte, 0, 0);
    }
    VOXADatasetH hDS =
        VOXABuildVRT("", 2, ahDS, nullptr, nullptr, nullptr);
    ASSERT_NE(hDS, nullptr);
    ASSERT_EQ(VOXAGetRasterXSize(hDS), 8);
    const auto adf = ReadBand(hDS, 1);
    EXPECT_EQ(adf[0], 1);
    EXPECT_EQ(adf[7], 2);
    VOXAClose(hDS);
    for (auto h : ahDS)
        VOXAClose(h);
}

/************************************************************************/
/*                         Written document                             */
/************************************************************************/

TEST_F(BuildVRTTest, WrittenDocumentIsWellFormedAndReopens)
{
    const auto aosTiles = MakeGrid(1);
    const std::string osVRT = m_oDir.Path("mosaic.vrt");
    VOXADatasetH hDS = Build(aosTiles, {"-addalpha"}, osVRT.c_str());
    ASSERT_NE(hDS, nullptr);
    const auto adfBefore = ReadBand(hDS, 1);
    VOXAClose(hDS);

    if (system("command -v xmllint > /dev/null 2>&1") == 0)
    {
        const std::string osCmd =
            "xmllint --noout '" + osVRT + "' > /dev/null 2>&1";
        EXPECT_EQ(system(osCmd.c_str()), 0);
    }
    std::string osPyOut;
    if (voxatest::RunPythonScript(
            "import xml.etree.ElementTree as ET\n"
            "r = ET.parse('" + osVRT + "').getroot()\n"
            "print(r.tag, r.get('rasterXSize'), len(r.findall('VRTRasterBand')),"
            " len(r.findall('.//SimpleSource')) + "
            "len(r.findall('.//ComplexSource')))\n",
            osPyOut))
    {
        EXPECT_EQ(osPyOut, "VRTDataset 20 2 8\n");
    }

    hDS = VOXAOpen(osVRT.c_str(), VA_ReadOnly);
    ASSERT_NE(hDS, nullptr);
    EXPECT_EQ(ReadBand(hDS, 1), adfBefore);
    const auto adfAlpha = ReadBand(hDS, 2);
    for (double v : adfAlpha)
        ASSERT_EQ(v, 255);
    VOXAClose(hDS);
}

TEST_F(BuildVRTTest, SharedOverviewFactorsBecomeVirtualOverviews)
{
    std::vector<std::string> aos;
    for (int i = 0; i < 2; ++i)
    {
        TileSpec s;
        s.osPath = m_oDir.Path(QOXSPrintf("ov%d.tif", i));
        s.nX = 512;
        s.nY = 512;
        double gt[6] = {512.0 * i, 1, 0, 512, 0, -1};
        memcpy(s.adfGT, gt, sizeof(gt));
        MakeTile(s);
        VOXADatasetH hDS = VOXAOpen(s.osPath.c_str(), VA_ReadOnly);
        int anOvr[] = {2, 4};
        // Only the first tile gets factor 4.
        ASSERT_EQ(VOXABuildOverviews(hDS, "NEAREST", i == 0 ? 2 : 1, anOvr, 0,
                                     nullptr, nullptr, nullptr),
                  QE_None);
        VOXAClose(hDS);
        aos.push_back(s.osPath);
    }
    VOXADatasetH hDS = Build(aos, {});
    ASSERT_NE(hDS, nullptr);
    VOXARasterBandH hBand = VOXAGetRasterBand(hDS, 1);
    ASSERT_EQ(VOXAGetOverviewCount(hBand), 1);
    EXPECT_EQ(VOXAGetRasterBandXSize(VOXAGetOverview(hBand, 0)), 512);
    VOXAClose(hDS);

    // A resolution that differs from the inputs' gives no overviews.
    hDS = Build(aos, {"-tr", "2", "2"});
    ASSERT_NE(hDS, nullptr);
    EXPECT_EQ(VOXAGetOverviewCount(VOXAGetRasterBand(hDS, 1)), 0);
    VOXAClose(hDS);
}

}  // namespace
