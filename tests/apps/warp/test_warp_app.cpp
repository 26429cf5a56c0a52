// The warp utility: option parsing, run-time checks, output geometry against
// pyproj, nearest-neighbour pixels against a pyproj/numpy mapping of every
// target pixel centre, agreement with the warp engine's own reprojection,
// nodata and alpha set-up, mosaics, updates, cutlines and VRT output.

#include "voxawarp_lib_p.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_priv.h"
#include "voxawarper.h"
#include "vrt/vrtdataset.h"
#include "zek_api.h"
#include "zek_feature_api.h"
#include "zek_spatialref.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"
#include "../../common/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using voxatest::DebugReports;
using voxatest::ReportCatcher;

VOXAWarpAppOptions *Options(const std::vector<const char *> &apszArgs,
                            VOXAWarpAppFrontEndOptions *psFE = nullptr)
{
    QOXStringList aosArgs;
    for (const char *psz : apszArgs)
        aosArgs.AddString(psz);
    return VOXAWarpAppOptionsNew(aosArgs.List(), psFE);
}

struct SrcSpec
{
    std::string osPath;
    int nX = 200;
    int nY = 100;
    int nBands = 1;
    double adfGT[6] = {0, 0.1, 0, 50, 0, -0.1};
    int nEPSG = 4326;
    VOXADataType eType = VDT_Byte;
    std::function<double(int, int, int)> fnValue = [](int b, int x, int y)
    { return (b * 31 + x * 7 + y * 13) % 251 + 1; };
};

VOXADatasetH MakeSource(const SrcSpec &s, const char *pszDriver = "GTiff")
{
    VOXADriverH hDrv = VOXAGetDriverByName(pszDriver);
    VOXADatasetH hDS = VOXACreate(hDrv, s.osPath.c_str(), s.nX, s.nY,
                                  s.nBands, s.eType, nullptr);
    if (hDS == nullptr)
        return nullptr;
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
        VOXARasterIO(VOXAGetRasterBand(hDS, b), VF_Write, 0, 0, s.nX, s.nY,
                     adf.data(), s.nX, s.nY, VDT_Float64, 0, 0);
    }
    return hDS;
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

VOXADatasetH Warp(const char *pszDest, VOXADatasetH hDstDS,
                  std::vector<VOXADatasetH> ahSrc,
                  const std::vector<const char *> &apszArgs,
                  int *pbUsageError = nullptr)
{
    VOXAWarpAppOptions *psOptions = Options(apszArgs);
    EXPECT_NE(psOptions, nullptr);
    if (psOptions == nullptr)
        return nullptr;
    VOXADatasetH hRet =
        VOXAWarp(pszDest, hDstDS, static_cast<int>(ahSrc.size()), ahSrc.data(),
                 psOptions, pbUsageError);
    VOXAWarpAppOptionsFree(psOptions);
    return hRet;
}

std::vector<double> ParseNumbers(const std::string &osText)
{
    std::istringstream iss(osText);
    std::vector<double> adf;
    double v;
    while (iss >> v)
        adf.push_back(v);
    return adf;
}

class WarpAppTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_warpapp"};
    void SetUp() override
    {
        VOXAAllRegister();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }
};

/************************************************************************/
/*                            Option parsing                            */
/************************************************************************/

TEST_F(WarpAppTest, BadOptionVectorsReportTheirMessage)
{
    struct Case
    {
        std::vector<const char *> apszArgs;
        const char *pszMessage;
    } asCases[] = {
        {{"-r", "bicubic_spline"}, "Unknown resampling method: bicubic_spline."},
        {{"-ot", "Int17"}, "Unknown output pixel type: Int17."},
        {{"-wt", "Float16x"}, "Unknown working pixel type: Float16x."},
        {{"-tr", "0", "5"}, "Wrong value for -tr parameters."},
        {{"-refine_gcps", "-1"},
         "The tolerance for -refine_gcps may not be negative."},
        {{"-ovr", "1.5"}, "Invalid value '1.5' for -ov option"},
        {{"-srcalpha", "-nosrcalpha"},
         "-srcalpha and -nosrcalpha cannot be used together"},
        {{"-t_srs", "nowhere"},
         "Translating source or target SRS failed:\nnowhere"},
        {{"-bogus"}, "Unknown option name '-bogus'"},
        {{"-co"}, "Unknown option name '-co'"},
        {{"-tr", "1"}, "Unknown option name '-tr'"},
    };
    for (const auto &c : asCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(Options(c.apszArgs), nullptr) << c.pszMessage;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszMessage;
    }
}

TEST_F(WarpAppTest, ParsedValues)
{
    struct Case
    {
        std::vector<const char *> apszArgs;
        std::function<void(const VOXAWarpAppOptions *)> fnCheck;
    } asCases[] = {
        {{"-r", "nearest"},
         [](const VOXAWarpAppOptions *p)
         { EXPECT_EQ(p->eResampleAlg, VRA_NearestNeighbour); }},
        {{"-rb", "-r", "NEARxyz"},
         [](const VOXAWarpAppOptions *p)
         { EXPECT_EQ(p->eResampleAlg, VRA_NearestNeighbour); }},
        {{"-r", "Bilinear"},
         [](const VOXAWarpAppOptions *p)
         { EXPECT_EQ(p->eResampleAlg, VRA_Bilinear); }},
        {{"-rrms"}, [](const VOXAWarpAppOptions *p)
         { EXPECT_EQ(p->eResampleAlg, VRA_RMS); }},
        {{"-tr", "10", "-20"},
         [](const VOXAWarpAppOptions *p)
         {
             EXPECT_EQ(p->dfXRes, 10);
             EXPECT_EQ(p->dfYRes, 20);
             EXPECT_TRUE(p->bCreateOutput);
         }},
        {{"-ovr", "AUTO-2"},
         [](const VOXAWarpAppOptions *p) { EXPECT_EQ(p->nOvLevel, -4); }},
        {{"-ovr", "none"},
         [](const VOXAWarpAppOptions *p) { EXPECT_EQ(p->nOvLevel, -1); }},
        {{"-ovr", "3"},
         [](const VOXAWarpAppOptions *p) { EXPECT_EQ(p->nOvLevel, 3); }},
        {{"-et", "0"},
         [](const VOXAWarpAppOptions *p)
         {
             EXPECT_EQ(p->dfErrorThreshold, 0);
             EXPECT_STREQ(p->aosWarpOptions.FetchNameValue("ERROR_THRESHOLD"),
                          "0");
         }},
        {{"-et", "0.5"},
         [](const VOXAWarpAppOptions *p)
         {
             EXPECT_EQ(p->dfErrorThreshold, 0.5);
             EXPECT_STREQ(p->aosWarpOptions.FetchNameValue("ERROR_THRESHOLD"),
                          "0.5");
         }},
        {{"-wm", "500"},
         [](const VOXAWarpAppOptions *p)
         { EXPECT_EQ(p->dfWarpMemoryLimit, 500.0 * 1024 * 1024); }},
        {{"-wm", "20000"},
         [](const VOXAWarpAppOptions *p)
         { EXPECT_EQ(p->dfWarpMemoryLimit, 20000.0); }},
        {{"-ot", "uint16", "-wt", "float32"},
         [](const VOXAWarpAppOptions *p)
         {
             EXPECT_EQ(p->eOutputType, VDT_UInt16);
             EXPECT_EQ(p->eWorkingType, VDT_Float32);
         }},
        {{"-cblend", "3", "-cblend", "5", "-wo", "A=1"},
         [](const VOXAWarpAppOptions *p)
         {
             EXPECT_STREQ(
                 p->aosWarpOptions.FetchNameValue("CUTLINE_BLEND_DIST"), "5");
             EXPECT_STREQ(p->aosWarpOptions.FetchNameValue("A"), "1");
         }},
        {{"-s_srs", "EPSG:4326", "-t_srs", "EPSG:3857", "-ct", "X",
          "-to", "FOO=BAR"},
         [](const VOXAWarpAppOptions *p)
         {
             EXPECT_STREQ(p->aosTransformerOptions.FetchNameValue("SRC_SRS"),
                          "EPSG:4326");
             EXPECT_STREQ(p->aosTransformerOptions.FetchNameValue("DST_SRS"),
                          "EPSG:3857");
             EXPECT_STREQ(p->aosTransformerOptions.FetchNameValue(
                              "COORDINATE_OPERATION"),
                          "X");
             EXPECT_STREQ(p->aosTransformerOptions.FetchNameValue("FOO"),
                          "BAR");
         }},
        {{"-nomd", "-cvmd", "?"},
         [](const VOXAWarpAppOptions *p)
         {
             EXPECT_FALSE(p->bCopyMetadata);
             EXPECT_FALSE(p->bCopyBandInfo);
             EXPECT_EQ(p->osMDConflictValue, "?");
         }},
    };
    for (const auto &c : asCases)
    {
        VOXAWarpAppOptions *p = Options(c.apszArgs);
        ASSERT_NE(p, nullptr);
        c.fnCheck(p);
        VOXAWarpAppOptionsFree(p);
    }

    // Several transformer methods: warnings, the last one wins.
    ReportCatcher oCatcher(DebugReports::Drop);
    VOXAWarpAppOptions *p = Options({"-order", "2", "-tps", "-rpc"});
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->aosTransformerOptions.FetchNameValue("METHOD"), "RPC");
    EXPECT_TRUE(oCatcher.Has("Warning: only one METHOD can be used. Method "
                             "GCP_TPS is already defined."));
    EXPECT_EQ(oCatcher.Count("-order 2 option was specified, so it is likely "
                             "that GCP_POLYNOMIAL was implied."),
              2);
    VOXAWarpAppOptionsFree(p);
}

TEST_F(WarpAppTest, RefineGcpsAndFrontEndRecord)
{
    VOXAWarpAppFrontEndOptions sFE{};
    VOXAWarpAppOptions *p =
        Options({"-refine_gcps", "0.5", "12", "a.tif", "-q", "-overwrite",
                 "-oo", "X=1", "-doo", "Y=2", "-co", "TILED=YES", "b.tif",
                 "-if", "NoSuchDriver", "out.tif"},
                &sFE);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->aosTransformerOptions.FetchNameValue("REFINE_MINIMUM_GCPS"),
                 "12");
    ASSERT_EQ(QSLCount(sFE.papszSrcFiles), 2);
    EXPECT_STREQ(sFE.papszSrcFiles[0], "a.tif");
    EXPECT_STREQ(sFE.papszSrcFiles[1], "b.tif");
    EXPECT_STREQ(sFE.pszDstFilename, "out.tif");
    EXPECT_TRUE(sFE.bQuiet);
    EXPECT_TRUE(sFE.bOverwrite);
    EXPECT_TRUE(sFE.bCreateOutput);
    EXPECT_STREQ(sFE.papszOpenOptions[0], "X=1");
    EXPECT_STREQ(sFE.papszDestOpenOptions[0], "Y=2");
    EXPECT_STREQ(sFE.papszCreateOptions[0], "TILED=YES");
    EXPECT_STREQ(sFE.papszAllowInputDrivers[0], "NoSuchDriver");
    VOXAWarpAppOptionsFree(p);
    QSLDestroy(sFE.papszSrcFiles);
    QSLDestroy(sFE.papszOpenOptions);
    QSLDestroy(sFE.papszDestOpenOptions);
    QSLDestroy(sFE.papszCreateOptions);
    QSLDestroy(sFE.papszAllowInputDrivers);
    VUQFree(sFE.pszDstFilename);

    VOXAWarpAppFrontEndOptions sFE2{};
    p = Options({"-refine_gcps", "0.5", "file.tif"}, &sFE2);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->aosTransformerOptions.FetchNameValue("REFINE_MINIMUM_GCPS"),
                 "-1");
    EXPECT_EQ(QSLCount(sFE2.papszSrcFiles), 1);
    EXPECT_EQ(sFE2.pszDstFilename, nullptr);
    VOXAWarpAppOptionsFree(p);
    QSLDestroy(sFE2.papszSrcFiles);
}

/************************************************************************/
/*                           Run-time checks                            */
/************************************************************************/

TEST_F(WarpAppTest, RunTimeChecks)
{
    SrcSpec s;
    s.osPath = m_oDir.Path("src.tif");
    VOXADatasetH hSrc = MakeSource(s);
    ASSERT_NE(hSrc, nullptr);
    const std::string osOut = m_oDir.Path("out.tif");

    struct Case
    {
        std::vector<const char *> apszArgs;
        const char *pszMessage;
        bool bUsage;
    } asCases[] = {
        {{"-tr", "1", "1", "-ts", "100", "50"},
         "-tr and -ts options cannot be used at the same time.", true},
        {{"-tap"}, "-tap option cannot be used without using -tr.", true},
        {{"-te_srs", "EPSG:4326", "-te", "0", "0", "1", "1", "-s_srs",
          "EPSG:4326", "-to", "SRC_METHOD=NO_GEOTRANSFORM"},
         nullptr, false},
    };
    for (const auto &c : asCases)
    {
        if (c.pszMessage == nullptr)
            continue;
        ReportCatcher oCatcher(DebugReports::Drop);
        int bUsage = FALSE;
        EXPECT_EQ(Warp(osOut.c_str(), nullptr, {hSrc}, c.apszArgs, &bUsage),
                  nullptr);
        EXPECT_EQ(bUsage != FALSE, c.bUsage) << c.pszMessage;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszMessage;
    }

    // Consistent -tr, -ts and -te pass.
    VOXADatasetH hOut =
        Warp(osOut.c_str(), nullptr, {hSrc},
             {"-tr", "0.1", "0.1", "-ts", "100", "50", "-te", "0", "40", "10",
              "45"});
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(VOXAGetRasterXSize(hOut), 100);
    EXPECT_EQ(VOXAGetRasterYSize(hOut), 50);

    // Creation options on an existing destination.
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        VOXADatasetH hRet = Warp(nullptr, hOut, {hSrc}, {"-co", "TILED=YES"});
        EXPECT_EQ(hRet, hOut);
        EXPECT_TRUE(oCatcher.Has(
            "All options related to creation ignored in update mode"));
    }
    // VRT output over an existing dataset.
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(Warp(nullptr, hOut, {hSrc}, {"-of", "VRT"}), nullptr);
        EXPECT_TRUE(
            oCatcher.Has("VRT output not compatible with existing dataset."));
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        int bUsage = FALSE;
        EXPECT_EQ(VOXAWarp(nullptr, nullptr, 1, &hSrc, nullptr, &bUsage),
                  nullptr);
    }
    VOXAClose(hOut);
    VOXAClose(hSrc);
}

/************************************************************************/
/*                    Output geometry against pyproj                    */
/************************************************************************/

TEST_F(WarpAppTest, OutputGeometryMatchesPyprojEdges)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy pyproj");
    struct Case
    {
        int nSrcEPSG;
        double adfGT[6];
        int nX, nY;
        const char *pszDst;
    } asCases[] = {
        {4326, {0, 0.1, 0, 50, 0, -0.1}, 200, 100, "EPSG:3857"},
        {4326, {2, 0.01, 0, 49, 0, -0.01}, 300, 200, "EPSG:32631"},
        {32631, {400000, 100, 0, 5500000, 0, -100}, 200, 150, "EPSG:4326"},
        {4326, {-30, 0.5, 0, 80, 0, -0.5}, 120, 40, "EPSG:3413"},
        {3857, {0, 1000, 0, 6000000, 0, -1000}, 100, 100, "EPSG:4326"},
    };
    for (const auto &c : asCases)
    {
        SrcSpec s;
        s.osPath = m_oDir.Path("geom_src.tif");
        s.nEPSG = c.nSrcEPSG;
        s.nX = c.nX;
        s.nY = c.nY;
        memcpy(s.adfGT, c.adfGT, sizeof(s.adfGT));
        VOXADatasetH hSrc = MakeSource(s);
        ASSERT_NE(hSrc, nullptr);
        VOXADatasetH hOut =
            Warp(m_oDir.Path("geom_out.tif").c_str(), nullptr, {hSrc},
                 {"-t_srs", c.pszDst});
        ASSERT_NE(hOut, nullptr) << c.pszDst;
        double gt[6];
        VOXAGetGeoTransform(hOut, gt);
        const int nX = VOXAGetRasterXSize(hOut);
        const int nY = VOXAGetRasterYSize(hOut);

        std::ostringstream oss;
        oss.precision(17);
        oss << "from pyproj import Transformer\n"
            << "t = Transformer.from_crs('EPSG:" << c.nSrcEPSG << "', '"
            << c.pszDst << "', always_xy=True)\n"
            << "b = t.transform_bounds(" << c.adfGT[0] << ", "
            << c.adfGT[3] + c.nY * c.adfGT[5] << ", "
            << c.adfGT[0] + c.nX * c.adfGT[1] << ", " << c.adfGT[3]
            << ", densify_pts=21)\n"
            << "print(*b)\n";
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(oss.str(), osOut)) << osOut;
        const auto adf = ParseNumbers(osOut);
        ASSERT_EQ(adf.size(), 4u);
        const double dfMinX = gt[0], dfMaxX = gt[0] + nX * gt[1];
        const double dfMaxY = gt[3], dfMinY = gt[3] + nY * gt[5];
        // The square pixels cover the densified edges, to a pixel.
        EXPECT_DOUBLE_EQ(gt[1], -gt[5]) << c.pszDst;
        EXPECT_NEAR(dfMinX, adf[0], gt[1] * 1.01) << c.pszDst;
        EXPECT_NEAR(dfMinY, adf[1], gt[1] * 1.01) << c.pszDst;
        EXPECT_NEAR(dfMaxX, adf[2], gt[1] * 1.01) << c.pszDst;
        EXPECT_NEAR(dfMaxY, adf[3], gt[1] * 1.01) << c.pszDst;
        VOXAClose(hOut);
        VOXAClose(hSrc);
    }
}

TEST_F(WarpAppTest, TargetGeometryOptions)
{
    SrcSpec s;
    s.osPath = m_oDir.Path("tg_src.tif");
    s.nEPSG = 32631;
    s.nX = 100;
    s.nY = 100;
    double gt[6] = {1001, 9.98, 0, 5000, 0, -10};
    memcpy(s.adfGT, gt, sizeof(gt));
    VOXADatasetH hSrc = MakeSource(s);
    ASSERT_NE(hSrc, nullptr);
    struct Case
    {
        std::vector<const char *> apszArgs;
        double adfGT[6];
        int nX, nY;
    } asCases[] = {
        // Extent 1001..1999 snapped to 990..2010 with 30 m pixels.
        {{"-tr", "30", "30", "-tap"}, {990, 30, 0, 5010, 0, -30}, 34, 34},
        {{"-te", "0", "0", "100", "50", "-ts", "200", "0"},
         {0, 0.5, 0, 50, 0, -0.5},
         200,
         100},
        {{"-te", "0", "0", "100", "50", "-ts", "0", "25"},
         {0, 2, 0, 50, 0, -2},
         50,
         25},
        {{"-te", "1000", "4000", "2000", "5000", "-ts", "10", "20"},
         {1000, 100, 0, 5000, 0, -50},
         10,
         20},
        {{"-te", "1000", "4000", "2000", "5000", "-tr", "100", "100"},
         {1000, 100, 0, 5000, 0, -100},
         10,
         10},
    };
    for (const auto &c : asCases)
    {
        VOXADatasetH hOut =
            Warp(m_oDir.Path("tg_out.tif").c_str(), nullptr, {hSrc},
                 c.apszArgs);
        ASSERT_NE(hOut, nullptr);
        double adfGT[6];
        VOXAGetGeoTransform(hOut, adfGT);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(adfGT[i], c.adfGT[i], 1e-9) << c.apszArgs[0] << i;
        EXPECT_EQ(VOXAGetRasterXSize(hOut), c.nX);
        EXPECT_EQ(VOXAGetRasterYSize(hOut), c.nY);
        VOXAClose(hOut);
    }
    // An extent alone takes its resolution from the source.
    VOXADatasetH hOut = Warp(m_oDir.Path("tg_out.tif").c_str(), nullptr,
                             {hSrc}, {"-te", "1100", "4400", "1600", "4900"});
    ASSERT_NE(hOut, nullptr);
    double adfGT[6];
    VOXAGetGeoTransform(hOut, adfGT);
    EXPECT_EQ(adfGT[0], 1100);
    EXPECT_EQ(adfGT[3], 4900);
    EXPECT_NEAR(adfGT[1], 9.98, 0.05);
    VOXAClose(hOut);
    VOXAClose(hSrc);
}

/************************************************************************/
/*                  Pixels against references                           */
/************************************************************************/

TEST_F(WarpAppTest, NearestPixelsMatchPyprojMapping)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy pyproj tifffile");
    SrcSpec s;
    s.osPath = m_oDir.Path("nn_src.tif");
    VOXADatasetH hSrc = MakeSource(s);
    ASSERT_NE(hSrc, nullptr);
    VOXAClose(hSrc);
    hSrc = VOXAOpen(s.osPath.c_str(), VA_ReadOnly);
    struct Case
    {
        const char *pszDst;
        std::vector<const char *> apszExtra;
    } asCases[] = {
        {"EPSG:3857", {"-et", "0"}},
        {"EPSG:32632", {"-et", "0", "-tr", "2000", "2000"}},
    };
    for (const auto &c : asCases)
    {
        std::vector<const char *> apszArgs = {"-t_srs", c.pszDst};
        apszArgs.insert(apszArgs.end(), c.apszExtra.begin(),
                        c.apszExtra.end());
        const std::string osOut = m_oDir.Path("nn_out.tif");
        VOXADatasetH hOut = Warp(osOut.c_str(), nullptr, {hSrc}, apszArgs);
        ASSERT_NE(hOut, nullptr);
        double gt[6];
        VOXAGetGeoTransform(hOut, gt);
        const int nX = VOXAGetRasterXSize(hOut);
        const int nY = VOXAGetRasterYSize(hOut);
        const auto adfGot = ReadBand(hOut, 1);
        VOXAClose(hOut);

        std::ostringstream oss;
        oss.precision(17);
        oss << "import numpy as np, tifffile\n"
            << "from pyproj import Transformer\n"
            << "src = tifffile.imread('" << s.osPath << "')\n"
            << "t = Transformer.from_crs('" << c.pszDst
            << "', 'EPSG:4326', always_xy=True)\n"
            << "ii, jj = np.meshgrid(np.arange(" << nX << "), np.arange("
            << nY << "))\n"
            << "x = " << gt[0] << " + (ii + 0.5) * " << gt[1] << "\n"
            << "y = " << gt[3] << " + (jj + 0.5) * " << gt[5] << "\n"
            << "lon, lat = t.transform(x, y)\n"
            << "col = np.floor((lon - 0) / 0.1).astype(int)\n"
            << "row = np.floor((50 - lat) / 0.1).astype(int)\n"
            << "ok = (col >= 0) & (col < 200) & (row >= 0) & (row < 100)\n"
            << "out = np.zeros(x.shape, dtype=int)\n"
            << "out[ok] = src[row[ok], col[ok]]\n"
            << "print(' '.join(map(str, out.ravel())))\n";
        std::string osPy;
        ASSERT_TRUE(voxatest::RunPythonScript(oss.str(), osPy)) << osPy;
        const auto adfExpected = ParseNumbers(osPy);
        ASSERT_EQ(adfExpected.size(), adfGot.size());
        size_t nDiff = 0;
        for (size_t i = 0; i < adfGot.size(); ++i)
            if (adfGot[i] != adfExpected[i])
                ++nDiff;
        // Pixel centres exactly on a source pixel edge may round either
        // way; nothing else may differ.
        EXPECT_LE(nDiff, adfGot.size() / 1000) << c.pszDst;
    }
    VOXAClose(hSrc);
}

TEST_F(WarpAppTest, SameAsEngineReprojection)
{
    SrcSpec s;
    s.osPath = m_oDir.Path("eng_src.tif");
    VOXADatasetH hSrc = MakeSource(s);
    ASSERT_NE(hSrc, nullptr);
    for (const char *pszAlg : {"near", "bilinear", "cubic"})
    {
        const std::string osOut = m_oDir.Path("eng_out.tif");
        VOXADatasetH hOut =
            Warp(osOut.c_str(), nullptr, {hSrc},
                 {"-t_srs", "EPSG:3857", "-r", pszAlg, "-of", "MEM"});
        ASSERT_NE(hOut, nullptr);
        const auto adfApp = ReadBand(hOut, 1);

        // The engine's own entry point into an empty copy of the grid.
        VOXADatasetH hRef = VOXACreate(VOXAGetDriverByName("MEM"), "",
                                       VOXAGetRasterXSize(hOut),
                                       VOXAGetRasterYSize(hOut), 1, VDT_Byte,
                                       nullptr);
        double gt[6];
        VOXAGetGeoTransform(hOut, gt);
        VOXASetGeoTransform(hRef, gt);
        VOXASetSpatialRef(hRef, VOXAGetSpatialRef(hOut));
        VOXAWarpResampling eAlg = VRA_NearestNeighbour;
        ParseWarpResampling(pszAlg, eAlg);
        ASSERT_EQ(VOXAReprojectImage(hSrc, nullptr, hRef, nullptr, eAlg, 0,
                                     0.125, nullptr, nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(ReadBand(hRef, 1), adfApp) << pszAlg;
        VOXAClose(hRef);
        VOXAClose(hOut);
    }
    VOXAClose(hSrc);
}

/************************************************************************/
/*                      Nodata, alpha, mosaics                          */
/************************************************************************/

TEST_F(WarpAppTest, MosaicOfTwoSourcesWithNodata)
{
    // Two half-overlapping sources in the same grid; the second one's
    // zeros are nodata and must not erase the first one.
    SrcSpec a;
    a.osPath = m_oDir.Path("ma.tif");
    a.nX = 20;
    a.nY = 10;
    double gtA[6] = {0, 1, 0, 10, 0, -1};
    memcpy(a.adfGT, gtA, sizeof(gtA));
    a.fnValue = [](int, int, int) { return 10; };
    VOXADatasetH hA = MakeSource(a);
    SrcSpec b = a;
    b.osPath = m_oDir.Path("mb.tif");
    double gtB[6] = {10, 1, 0, 10, 0, -1};
    memcpy(b.adfGT, gtB, sizeof(gtB));
    b.fnValue = [](int, int x, int) { return x < 5 ? 0 : 20; };
    VOXADatasetH hB = MakeSource(b);
    ASSERT_TRUE(hA && hB);

    VOXADatasetH hOut =
        Warp(m_oDir.Path("mosaic.tif").c_str(), nullptr, {hA, hB},
             {"-srcnodata", "0", "-dstnodata", "255"});
    ASSERT_NE(hOut, nullptr);
    ASSERT_EQ(VOXAGetRasterXSize(hOut), 30);
    const auto adf = ReadBand(hOut, 1);
    EXPECT_EQ(adf[0], 10);
    EXPECT_EQ(adf[12], 10);  // covered by A, B's nodata on top
    EXPECT_EQ(adf[16], 20);
    EXPECT_EQ(adf[29], 20);
    int bHas = FALSE;
    EXPECT_EQ(VOXAGetRasterNoDataValue(VOXAGetRasterBand(hOut, 1), &bHas),
              255);
    EXPECT_TRUE(bHas);
    VOXAClose(hOut);

    // Update of an existing destination: only what the source covers is
    // written.
    VOXADatasetH hDst = VOXACreate(VOXAGetDriverByName("MEM"), "", 30, 10, 1,
                                   VDT_Byte, nullptr);
    double gt[6] = {0, 1, 0, 10, 0, -1};
    VOXASetGeoTransform(hDst, gt);
    VOXASetSpatialRef(hDst, VOXAGetSpatialRef(hA));
    std::vector<uint8_t> ab(300, 99);
    VOXARasterIO(VOXAGetRasterBand(hDst, 1), VF_Write, 0, 0, 30, 10,
                 ab.data(), 30, 10, VDT_Byte, 0, 0);
    EXPECT_EQ(Warp(nullptr, hDst, {hB}, {"-srcnodata", "0"}), hDst);
    const auto adfUpd = ReadBand(hDst, 1);
    EXPECT_EQ(adfUpd[0], 99);
    EXPECT_EQ(adfUpd[12], 99);
    EXPECT_EQ(adfUpd[20], 20);
    VOXAClose(hDst);
    VOXAClose(hA);
    VOXAClose(hB);
}

TEST_F(WarpAppTest, NodataSetup)
{
    SrcSpec s;
    s.osPath = m_oDir.Path("nd.tif");
    s.nX = 10;
    s.nY = 10;
    s.nBands = 3;
    double gt[6] = {0, 1, 0, 10, 0, -1};
    memcpy(s.adfGT, gt, sizeof(gt));
    VOXADatasetH hSrc = MakeSource(s);
    ASSERT_NE(hSrc, nullptr);

    // none then 5: band 1 gets no nodata, bands 2 and 3 get 5.
    VOXADatasetH hOut = Warp("", nullptr, {hSrc},
                             {"-of", "MEM", "-dstnodata", "none 5"});
    ASSERT_NE(hOut, nullptr);
    int bHas = TRUE;
    VOXAGetRasterNoDataValue(VOXAGetRasterBand(hOut, 1), &bHas);
    EXPECT_FALSE(bHas);
    for (int b = 2; b <= 3; ++b)
    {
        EXPECT_EQ(VOXAGetRasterNoDataValue(VOXAGetRasterBand(hOut, b), &bHas),
                  5);
        EXPECT_TRUE(bHas);
    }
    VOXAClose(hOut);

    struct Case
    {
        const char *pszND;
        const char *pszWarning;
        double dfValue;
    } asCases[] = {
        {"300",
         "for band 1, destination nodata value has been clamped to 255, the "
         "original value being out of range.",
         255},
        {"2.5",
         "for band 1, destination nodata value has been rounded to 3, Byte "
         "being an integer datatype.",
         3},
    };
    for (const auto &c : asCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        hOut = Warp("", nullptr, {hSrc}, {"-of", "MEM", "-dstnodata", c.pszND});
        ASSERT_NE(hOut, nullptr);
        EXPECT_TRUE(oCatcher.Has(c.pszWarning)) << c.pszND;
        EXPECT_EQ(VOXAGetRasterNoDataValue(VOXAGetRasterBand(hOut, 1), nullptr),
                  c.dfValue);
        VOXAClose(hOut);
    }

    // Internal nodata of bands 2 and 3 only: copied to the destination.
    VOXASetRasterNoDataValue(VOXAGetRasterBand(hSrc, 2), 0);
    VOXASetRasterNoDataValue(VOXAGetRasterBand(hSrc, 3), 0);
    hOut = Warp("", nullptr, {hSrc}, {"-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(VOXAGetRasterNoDataValue(VOXAGetRasterBand(hOut, 2), &bHas), 0);
    EXPECT_TRUE(bHas);
    EXPECT_EQ(VOXAGetRasterNoDataValue(VOXAGetRasterBand(hOut, 3), &bHas), 0);
    EXPECT_TRUE(bHas);
    VOXAClose(hOut);
    VOXAClose(hSrc);
}

TEST_F(WarpAppTest, AlphaBandsAndMetadata)
{
    SrcSpec s;
    s.osPath = m_oDir.Path("rgba.tif");
    s.nX = 10;
    s.nY = 10;
    s.nBands = 4;
    double gt[6] = {0, 1, 0, 10, 0, -1};
    memcpy(s.adfGT, gt, sizeof(gt));
    s.fnValue = [](int b, int x, int) { return b == 4 ? (x < 5 ? 0 : 255) : 50; };
    VOXADatasetH hSrc = MakeSource(s, "MEM");
    ASSERT_NE(hSrc, nullptr);
    VOXASetRasterColorInterpretation(VOXAGetRasterBand(hSrc, 4), VCI_AlphaBand);
    VOXASetMetadataItem(hSrc, "A", "1", nullptr);
    VOXASetMetadataItem(hSrc, "CACHE_PATH", "/x", nullptr);

    VOXADatasetH hOut = Warp("", nullptr, {hSrc}, {"-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    ASSERT_EQ(VOXAGetRasterCount(hOut), 4);
    EXPECT_EQ(VOXAGetRasterColorInterpretation(VOXAGetRasterBand(hOut, 4)),
              VCI_AlphaBand);
    const auto adfAlpha = ReadBand(hOut, 4);
    EXPECT_EQ(adfAlpha[0], 0);
    EXPECT_EQ(adfAlpha[9], 255);
    EXPECT_STREQ(VOXAGetMetadataItem(hOut, "A", nullptr), "1");
    EXPECT_EQ(VOXAGetMetadataItem(hOut, "CACHE_PATH", nullptr), nullptr);
    VOXAClose(hOut);

    // Conflicting metadata of two sources.
    SrcSpec s2 = s;
    s2.nBands = 1;
    VOXADatasetH hA = MakeSource(s2, "MEM");
    VOXADatasetH hB = MakeSource(s2, "MEM");
    VOXASetMetadataItem(hA, "A", "1", nullptr);
    VOXASetMetadataItem(hB, "A", "2", nullptr);
    VOXASetMetadataItem(hA, "SAME", "x", nullptr);
    VOXASetMetadataItem(hB, "SAME", "x", nullptr);
    VOXASetMetadataItem(VOXAGetRasterBand(hA, 1), "STATISTICS_MEAN", "1",
                        nullptr);
    VOXASetMetadataItem(VOXAGetRasterBand(hA, 1), "K", "1", nullptr);
    VOXASetMetadataItem(VOXAGetRasterBand(hB, 1), "K", "3", nullptr);
    hOut = Warp("", nullptr, {hA, hB}, {"-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    EXPECT_STREQ(VOXAGetMetadataItem(hOut, "A", nullptr), "*");
    EXPECT_STREQ(VOXAGetMetadataItem(hOut, "SAME", nullptr), "x");
    EXPECT_STREQ(VOXAGetMetadataItem(VOXAGetRasterBand(hOut, 1), "K", nullptr),
                 "*");
    EXPECT_EQ(VOXAGetMetadataItem(VOXAGetRasterBand(hOut, 1),
                                  "STATISTICS_MEAN", nullptr),
              nullptr);
    VOXAClose(hOut);
    VOXAClose(hA);
    VOXAClose(hB);
    VOXAClose(hSrc);
}

TEST_F(WarpAppTest, OverviewLevelChoice)
{
    SrcSpec s;
    s.osPath = m_oDir.Path("ovr.tif");
    s.nEPSG = 32631;
    s.nX = 400;
    s.nY = 400;
    double gt[6] = {0, 1, 0, 400, 0, -1};
    memcpy(s.adfGT, gt, sizeof(gt));
    s.fnValue = [](int, int, int) { return 1; };
    VOXADatasetH hSrc = MakeSource(s);
    ASSERT_NE(hSrc, nullptr);
    int anOvr[] = {2, 4};
    ASSERT_EQ(VOXABuildOverviews(hSrc, "NEAREST", 2, anOvr, 0, nullptr,
                                 nullptr, nullptr),
              QE_None);
    // Mark the overviews so that the level read shows in the output.
    for (int i = 0; i < 2; ++i)
    {
        VOXARasterBandH hOvr = VOXAGetOverview(VOXAGetRasterBand(hSrc, 1), i);
        const int n = VOXAGetRasterBandXSize(hOvr);
        std::vector<uint8_t> ab(static_cast<size_t>(n) * n,
                                static_cast<uint8_t>(10 + i));
        VOXARasterIO(hOvr, VF_Write, 0, 0, n, n, ab.data(), n, n, VDT_Byte, 0,
                     0);
    }
    struct Case
    {
        std::vector<const char *> apszArgs;
        double dfExpected;
        const char *pszWarning;
    } asCases[] = {
        // 400 -> 120 pixels: ratio 3.33 lies between 2 and 4: overview 0.
        {{"-ts", "120", "120"}, 10, nullptr},
        {{"-ts", "120", "120", "-ovr", "NONE"}, 1, nullptr},
        {{"-ts", "120", "120", "-ovr", "AUTO-1"}, 1, nullptr},
        {{"-ts", "120", "120", "-ovr", "1"}, 11, nullptr},
        {{"-ts", "120", "120", "-ovr", "5"},
         11,
         "cannot get overview level 5 for dataset"},
    };
    for (const auto &c : asCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        std::vector<const char *> apszArgs = c.apszArgs;
        apszArgs.push_back("-of");
        apszArgs.push_back("MEM");
        VOXAWarpAppOptions *psOptions = Options(apszArgs);
        ASSERT_NE(psOptions, nullptr);
        VOXAWarpAppOptionsSetQuiet(psOptions, FALSE);
        VOXADatasetH hOut = VOXAWarp("", nullptr, 1, &hSrc, psOptions, nullptr);
        VOXAWarpAppOptionsFree(psOptions);
        ASSERT_NE(hOut, nullptr)
            << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg.back());
        EXPECT_EQ(ReadBand(hOut, 1)[60 * 120 + 60], c.dfExpected)
            << c.apszArgs.back();
        if (c.pszWarning)
        {
            EXPECT_TRUE(oCatcher.Has(c.pszWarning));
        }
        VOXAClose(hOut);
    }

    // Known geometry (an existing destination): the ratio comes from a
    // grid of destination points.
    VOXADatasetH hDst = VOXACreate(VOXAGetDriverByName("MEM"), "", 120, 120,
                                   1, VDT_Byte, nullptr);
    double dgt[6] = {0, 400.0 / 120, 0, 400, 0, -400.0 / 120};
    VOXASetGeoTransform(hDst, dgt);
    VOXASetSpatialRef(hDst, VOXAGetSpatialRef(hSrc));
    ASSERT_EQ(Warp(nullptr, hDst, {hSrc}, {}), hDst);
    EXPECT_EQ(ReadBand(hDst, 1)[60 * 120 + 60], 10);
    VOXAClose(hDst);
    VOXAClose(hSrc);
}

/************************************************************************/
/*                              Cutlines                                */
/************************************************************************/

void WriteText(const std::string &osPath, const std::string &osText)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL(osText.data(), 1, osText.size(), fp);
    VUQFCloseL(fp);
}

TEST_F(WarpAppTest, CutlineKeepsPixelsWhoseCentresAreInside)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy shapely");
    SrcSpec s;
    s.osPath = m_oDir.Path("cut_src.tif");
    s.nX = 40;
    s.nY = 30;
    s.nEPSG = 32631;
    double gt[6] = {500000, 10, 0, 4000300, 0, -10};
    memcpy(s.adfGT, gt, sizeof(gt));
    s.fnValue = [](int, int, int) { return 7; };
    VOXADatasetH hSrc = MakeSource(s);
    ASSERT_NE(hSrc, nullptr);

    const char *pszPolygons =
        "[[[500033.3,4000270],[500310.3,4000250],[500220.3,4000060],"
        "[500120.3,4000140],[500033.3,4000270]]],"
        "[[[500320,4000280],[500390,4000280],[500390,4000200],"
        "[500320,4000200],[500320,4000280]]]";
    const std::string osCut = m_oDir.Path("cut.geojson");
    WriteText(osCut,
              std::string("{\"type\":\"FeatureCollection\",\"crs\":{\"type\":"
                          "\"name\",\"properties\":{\"name\":\"EPSG:32631\"}},"
                          "\"features\":[{\"type\":\"Feature\",\"properties\":"
                          "{\"id\":1},\"geometry\":{\"type\":\"MultiPolygon\","
                          "\"coordinates\":[") +
                  pszPolygons +
                  "]}},{\"type\":\"Feature\",\"properties\":{\"id\":2},"
                  "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":"
                  "[[[500000,4000000],[500010,4000000],[500010,4000010],"
                  "[500000,4000000]]]}}]}");

    for (int iCase = 0; iCase < 3; ++iCase)
    {
        const bool bCrop = iCase == 1;
        std::vector<const char *> apszArgs = {"-cutline", osCut.c_str(),
                                              "-dstnodata", "0", "-of", "MEM"};
        if (iCase < 2)
        {
            apszArgs.push_back("-cwhere");
            apszArgs.push_back("id = 1");
        }
        else
        {
            apszArgs.push_back("-csql");
            apszArgs.push_back("SELECT * FROM cut WHERE id = 1");
        }
        if (bCrop)
            apszArgs.push_back("-crop_to_cutline");
        VOXADatasetH hOut = Warp("", nullptr, {hSrc}, apszArgs);
        ASSERT_NE(hOut, nullptr);
        double ogt[6];
        VOXAGetGeoTransform(hOut, ogt);
        const int nX = VOXAGetRasterXSize(hOut);
        const int nY = VOXAGetRasterYSize(hOut);
        if (bCrop)
        {
            // The envelope shrunk to whole source pixels inside it.
            EXPECT_EQ(ogt[0], 500040);
            EXPECT_EQ(ogt[3], 4000280);
            EXPECT_EQ(nX, 35);
            EXPECT_EQ(nY, 22);
        }
        const auto adf = ReadBand(hOut, 1);
        std::ostringstream oss;
        oss.precision(17);
        oss << "from shapely.geometry import shape, Point\n"
            << "g = shape({'type': 'MultiPolygon', 'coordinates': ["
            << pszPolygons << "]})\n"
            << "out = []\n"
            << "for j in range(" << nY << "):\n"
            << "  for i in range(" << nX << "):\n"
            << "    x = " << ogt[0] << " + (i + 0.5) * " << ogt[1] << "\n"
            << "    y = " << ogt[3] << " + (j + 0.5) * " << ogt[5] << "\n"
            << "    out.append(7 if g.contains(Point(x, y)) else 0)\n"
            << "print(' '.join(map(str, out)))\n";
        std::string osPy;
        ASSERT_TRUE(voxatest::RunPythonScript(oss.str(), osPy)) << osPy;
        const auto adfExpected = ParseNumbers(osPy);
        ASSERT_EQ(adf.size(), adfExpected.size());
        for (size_t k = 0; k < adf.size(); ++k)
            EXPECT_EQ(adf[k], adfExpected[k])
                << "crop " << bCrop << " pixel " << k % nX << "," << k / nX;
        VOXAClose(hOut);
    }
    VOXAClose(hSrc);
}

TEST_F(WarpAppTest, ShapefileCutlineWithLayerName)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    VOXADriverH hShp = VOXAGetDriverByName("ESRI Shapefile");
    if (hShp == nullptr)
        GTEST_SKIP() << "no shapefile driver";
    SrcSpec s;
    s.osPath = m_oDir.Path("shp_src.tif");
    s.nX = 30;
    s.nY = 30;
    s.nEPSG = 32631;
    double gt[6] = {500000, 10, 0, 4000300, 0, -10};
    memcpy(s.adfGT, gt, sizeof(gt));
    s.fnValue = [](int, int, int) { return 5; };
    VOXADatasetH hSrc = MakeSource(s);
    ASSERT_NE(hSrc, nullptr);

    const char *pszWKT = "POLYGON ((500021.3 4000280,500260.7 4000240,"
                         "500150.1 4000041.7,500021.3 4000280),"
                         "(500100.2 4000220,500140.4 4000220,"
                         "500120.6 4000180,500100.2 4000220))";
    const std::string osShp = m_oDir.Path("cut.shp");
    {
        VOXADatasetH hDS =
            VOXACreate(hShp, osShp.c_str(), 0, 0, 0, VDT_Unknown, nullptr);
        ASSERT_NE(hDS, nullptr);
        ZEKLayerH hLayer = VOXADatasetCreateLayer(
            hDS, "cut", VOXAGetSpatialRef(hSrc), wkbPolygon, nullptr);
        ASSERT_NE(hLayer, nullptr);
        ZEKFeatureH hFeat = ZEK_F_Create(ZEK_L_GetLayerDefn(hLayer));
        char *pszText = const_cast<char *>(pszWKT);
        ZEKGeometryH hGeom = nullptr;
        ASSERT_EQ(ZEK_G_CreateFromWkt(&pszText, nullptr, &hGeom), 0);
        ZEK_F_SetGeometry(hFeat, hGeom);
        ZEK_G_DestroyGeometry(hGeom);
        ZEK_L_CreateFeature(hLayer, hFeat);
        ZEK_F_Destroy(hFeat);
        VOXAClose(hDS);
    }
    VOXADatasetH hOut =
        Warp("", nullptr, {hSrc},
             {"-cutline", osShp.c_str(), "-cl", "cut", "-dstnodata", "0",
              "-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    const auto adf = ReadBand(hOut, 1);
    VOXAClose(hOut);
    std::ostringstream oss;
    oss << "from shapely import wkt\n"
        << "from shapely.geometry import Point\n"
        << "g = wkt.loads('" << pszWKT << "')\n"
        << "print(' '.join('5' if g.contains(Point(500000 + (i + 0.5) * 10, "
           "4000300 - (j + 0.5) * 10)) else '0' for j in range(30) for i in "
           "range(30)))\n";
    std::string osPy;
    ASSERT_TRUE(voxatest::RunPythonScript(oss.str(), osPy)) << osPy;
    EXPECT_EQ(adf, ParseNumbers(osPy));
    VOXAClose(hSrc);
}

TEST_F(WarpAppTest, GeographicCutlineOverProjectedSourceIsDensified)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy pyproj");
    SrcSpec s;
    s.osPath = m_oDir.Path("dens_src.tif");
    s.nX = 400;
    s.nY = 400;
    s.nEPSG = 32631;
    double gt[6] = {420000, 100, 0, 5490000, 0, -100};
    memcpy(s.adfGT, gt, sizeof(gt));
    s.fnValue = [](int, int, int) { return 9; };
    VOXADatasetH hSrc = MakeSource(s);
    ASSERT_NE(hSrc, nullptr);
    const std::string osCut = m_oDir.Path("geo.geojson");
    WriteText(osCut,
              "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":"
              "\"Feature\",\"properties\":{},\"geometry\":{\"type\":"
              "\"Polygon\",\"coordinates\":[[[1.95,49.27],[2.37,49.27],"
              "[2.37,49.47],[1.95,49.47],[1.95,49.27]]]}}]}");
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ReportCatcher oCatcher(DebugReports::Apart);
    VOXADatasetH hOut = Warp("", nullptr, {hSrc},
                             {"-cutline", osCut.c_str(), "-dstnodata", "0",
                              "-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    EXPECT_GT(ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                     "Cutline maximum segment size was"),
              0);
    const auto adf = ReadBand(hOut, 1);
    VOXAClose(hOut);

    std::ostringstream oss;
    oss << "import numpy as np\n"
        << "from pyproj import Transformer\n"
        << "t = Transformer.from_crs('EPSG:32631', 'EPSG:4326', "
           "always_xy=True)\n"
        << "ii, jj = np.meshgrid(np.arange(400), np.arange(400))\n"
        << "lon, lat = t.transform(420000 + (ii + 0.5) * 100, "
           "5490000 - (jj + 0.5) * 100)\n"
        << "inside = (lon > 1.95) & (lon < 2.37) & (lat > 49.27) & "
           "(lat < 49.47)\n"
        << "print(' '.join(str(9 if v else 0) for v in inside.ravel()))\n";
    std::string osPy;
    ASSERT_TRUE(voxatest::RunPythonScript(oss.str(), osPy)) << osPy;
    const auto adfExpected = ParseNumbers(osPy);
    ASSERT_EQ(adfExpected.size(), adf.size());
    size_t nDiff = 0, nInside = 0;
    for (size_t i = 0; i < adf.size(); ++i)
    {
        nDiff += adf[i] != adfExpected[i];
        nInside += adfExpected[i] != 0;
    }
    EXPECT_GT(nInside, 10000u);
    // Only pixels whose centre lies within a hair of the curved edges may
    // differ once the edges follow the source grid pixel by pixel.
    EXPECT_LE(nDiff, 20u);
    VOXAClose(hSrc);
}

TEST_F(WarpAppTest, BadCutlinesReportTheirMessage)
{
    SrcSpec s;
    s.osPath = m_oDir.Path("bc_src.tif");
    VOXADatasetH hSrc = MakeSource(s);
    ASSERT_NE(hSrc, nullptr);
    auto FC = [](const std::string &osGeoms)
    {
        return "{\"type\":\"FeatureCollection\",\"features\":[" + osGeoms +
               "]}";
    };
    auto Feat = [](const std::string &osGeom)
    {
        return "{\"type\":\"Feature\",\"properties\":{\"k\":1},"
               "\"geometry\":" +
               osGeom + "}";
    };
    struct Case
    {
        const char *pszName;
        std::string osContent;
        std::vector<const char *> apszExtra;
        const char *pszMessage;
    } asCases[] = {
        {"line.geojson",
         FC(Feat("{\"type\":\"LineString\",\"coordinates\":[[0,40],[5,45]]}")),
         {},
         "Cutline not of polygon type."},
        {"nogeom.geojson", FC(Feat("null")), {}, "Cutline feature without a "
                                                 "geometry."},
        {"empty.geojson", FC(""), {}, "Did not get any cutline features."},
        {"bowtie.geojson",
         FC(Feat("{\"type\":\"Polygon\",\"coordinates\":[[[0,40],[5,45],"
                 "[5,40],[0,45],[0,40]]]}")),
         {},
         "Cutline polygon is invalid."},
        {"ok.geojson",
         FC(Feat("{\"type\":\"Polygon\",\"coordinates\":[[[0,40],[5,40],"
                 "[5,45],[0,40]]]}")),
         {"-cl", "nosuchlayer"},
         "Failed to identify source layer from datasource."},
    };
    for (const auto &c : asCases)
    {
        const std::string osPath = m_oDir.Path(c.pszName);
        WriteText(osPath, c.osContent);
        std::vector<const char *> apszArgs = {"-cutline", osPath.c_str(),
                                              "-of", "MEM"};
        apszArgs.insert(apszArgs.end(), c.apszExtra.begin(),
                        c.apszExtra.end());
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(Warp("", nullptr, {hSrc}, apszArgs), nullptr) << c.pszName;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszName;
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        const std::string osMissing = m_oDir.Path("missing.shp");
        EXPECT_EQ(Warp("", nullptr, {hSrc},
                       {"-cutline", osMissing.c_str(), "-of", "MEM"}),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("Cannot open " + osMissing + "."));
    }
    // An invalid polygon becomes a warning on request.
    {
        QOXConfigOptionSetter oSetter("VOXAWARP_IGNORE_BAD_CUTLINE", "YES",
                                      false);
        ReportCatcher oCatcher(DebugReports::Drop);
        VOXADatasetH hOut =
            Warp("", nullptr, {hSrc},
                 {"-cutline", m_oDir.Path("bowtie.geojson").c_str(), "-of",
                  "MEM"});
        EXPECT_NE(hOut, nullptr);
        EXPECT_TRUE(oCatcher.Has("Cutline polygon is invalid."));
        if (hOut)
            VOXAClose(hOut);
    }
    VOXAClose(hSrc);
}

TEST_F(WarpAppTest, CutlineGeometryHelpers)
{
    // A, B, C, B, D with C beyond B on the line A-B: C goes.
    const char *pszWKT =
        "POLYGON ((0 0,10 0,15 0,10 0,10 10,0 0))";
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkt(&pszWKT, nullptr, &poGeom);
    ASSERT_NE(poGeom, nullptr);
    RemoveZeroWidthSlivers(poGeom);
    char *pszOut = nullptr;
    poGeom->exportToWkt(&pszOut);
    EXPECT_STREQ(pszOut, "POLYGON ((0 0,10 0,10 0,10 10,0 0))");
    VUQFree(pszOut);
    EXPECT_DOUBLE_EQ(GetMaximumSegmentLength(poGeom), std::sqrt(200.0));
    // (10 + 0 + 10 + sqrt(200)) / 5 points.
    EXPECT_DOUBLE_EQ(GetAverageSegmentLength(poGeom),
                     (20 + std::sqrt(200.0)) / 5);
    ZEKGeometryFactory::destroyGeometry(poGeom);
}

/************************************************************************/
/*                             VRT output                               */
/************************************************************************/

TEST_F(WarpAppTest, VRTOutputWarpsTheFirstSourceOnly)
{
    SrcSpec s;
    s.osPath = m_oDir.Path("v1.tif");
    VOXADatasetH h1 = MakeSource(s);
    SrcSpec s2 = s;
    s2.osPath = m_oDir.Path("v2.tif");
    double gt[6] = {20, 0.1, 0, 50, 0, -0.1};
    memcpy(s2.adfGT, gt, sizeof(gt));
    VOXADatasetH h2 = MakeSource(s2);
    ASSERT_TRUE(h1 && h2);

    ReportCatcher oCatcher(DebugReports::Drop);
    VOXADatasetH hOut = Warp("", nullptr, {h1, h2},
                             {"-of", "VRT", "-t_srs", "EPSG:3857", "-ovr",
                              "NONE"});
    if (VOXAGetDriverByName("VRT") == nullptr)
        GTEST_SKIP() << "no VRT driver";
    ASSERT_NE(hOut, nullptr);
    EXPECT_TRUE(oCatcher.Has("voxawarp -of VRT just takes into account the "
                             "first source dataset."));
    auto poWarped =
        dynamic_cast<VRTWarpedDataset *>(VOXADataset::FromHandle(hOut));
    ASSERT_NE(poWarped, nullptr);
    EXPECT_EQ(poWarped->GetSrcOverviewLevel(), -1);
    // Same pixels as a direct warp of the first source onto that grid.
    double ogt[6];
    VOXAGetGeoTransform(hOut, ogt);
    const int nX = VOXAGetRasterXSize(hOut);
    const int nY = VOXAGetRasterYSize(hOut);
    // The grid covers both sources (the second one reaches 40 degrees
    // east, about 4452780 m).
    EXPECT_GT(ogt[0] + nX * ogt[1], 4.4e6);
    char szTE[4][64];
    QOXsnprintf(szTE[0], 64, "%.17g", ogt[0]);
    QOXsnprintf(szTE[1], 64, "%.17g", ogt[3] + nY * ogt[5]);
    QOXsnprintf(szTE[2], 64, "%.17g", ogt[0] + nX * ogt[1]);
    QOXsnprintf(szTE[3], 64, "%.17g", ogt[3]);
    const std::string osX = std::to_string(nX), osY = std::to_string(nY);
    VOXADatasetH hRef =
        Warp("", nullptr, {h1},
             {"-of", "MEM", "-t_srs", "EPSG:3857", "-te", szTE[0], szTE[1],
              szTE[2], szTE[3], "-ts", osX.c_str(), osY.c_str()});
    ASSERT_NE(hRef, nullptr);
    EXPECT_EQ(ReadBand(hOut, 1), ReadBand(hRef, 1));
    VOXAClose(hRef);
    VOXAClose(hOut);
    VOXAClose(h1);
    VOXAClose(h2);
}

}  // namespace
