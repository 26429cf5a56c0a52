// The warp utility's output roads: drivers that can only copy (through a
// warped virtual dataset, a virtual mosaic or a temporary GeoTIFF), the
// target extent given in another SRS, outputs without georeferencing, and
// the warp options the run derives (unified nodata, skipped chunks).

#include "voxawarp_lib_p.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_priv.h"
#include "zek_spatialref.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"
#include "../../common/test_files.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

using voxatest::DebugReports;
using voxatest::ReportCatcher;

VOXADatasetH MakeMem(int nX, int nY, int nBands, const double *padfGT,
                     int nEPSG, int nBase)
{
    VOXADatasetH hDS = VOXACreate(VOXAGetDriverByName("MEM"), "", nX, nY,
                                  nBands, VDT_Byte, nullptr);
    double adfGT[6];
    memcpy(adfGT, padfGT, sizeof(adfGT));
    VOXASetGeoTransform(hDS, adfGT);
    if (nEPSG > 0)
    {
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(nEPSG);
        VOXASetSpatialRef(hDS, ZEKSpatialReference::ToHandle(&oSRS));
    }
    for (int b = 1; b <= nBands; ++b)
    {
        std::vector<uint8_t> ab(static_cast<size_t>(nX) * nY);
        for (size_t i = 0; i < ab.size(); ++i)
            ab[i] = static_cast<uint8_t>((nBase + b * 17 + i) % 200 + 1);
        VOXARasterIO(VOXAGetRasterBand(hDS, b), VF_Write, 0, 0, nX, nY,
                     ab.data(), nX, nY, VDT_Byte, 0, 0);
    }
    return hDS;
}

// A source backed by a file, as the copy road reopens sources by name.
VOXADatasetH SaveAsGTiff(VOXADatasetH hMem, const std::string &osPath)
{
    VOXADatasetH hDS =
        VOXACreateCopy(VOXAGetDriverByName("GTiff"), osPath.c_str(), hMem,
                       FALSE, nullptr, nullptr, nullptr);
    VOXAClose(hMem);
    // Readers that reopen the file by name see what is on disk.
    VOXAFlushCache(hDS);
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

VOXADatasetH Warp(const char *pszDest, std::vector<VOXADatasetH> ahSrc,
                  const std::vector<const char *> &apszArgs)
{
    QOXStringList aosArgs;
    for (const char *psz : apszArgs)
        aosArgs.AddString(psz);
    VOXAWarpAppOptions *psOptions =
        VOXAWarpAppOptionsNew(aosArgs.List(), nullptr);
    EXPECT_NE(psOptions, nullptr);
    if (psOptions == nullptr)
        return nullptr;
    VOXADatasetH hRet = VOXAWarp(pszDest, nullptr,
                                 static_cast<int>(ahSrc.size()), ahSrc.data(),
                                 psOptions, nullptr);
    VOXAWarpAppOptionsFree(psOptions);
    return hRet;
}

class WarpOutputTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_warpout"};
    void SetUp() override
    {
        VOXAAllRegister();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }
};

TEST_F(WarpOutputTest, CopyOnlyDriverRoads)
{
    VOXADriverH hPNG = VOXAGetDriverByName("PNG");
    if (hPNG == nullptr ||
        VOXAGetMetadataItem(hPNG, VOXA_DCAP_CREATE, nullptr) != nullptr ||
        VOXAGetMetadataItem(hPNG, VOXA_DCAP_CREATECOPY, nullptr) == nullptr)
        GTEST_SKIP() << "no copy-only PNG driver";

    const double gtA[6] = {0, 1, 0, 10, 0, -1};
    const double gtB[6] = {10, 1, 0, 10, 0, -1};
    const double gtC[6] = {9, 1, 0, 10, 0, -1};
    VOXADatasetH hA =
        SaveAsGTiff(MakeMem(10, 10, 1, gtA, 32631, 0), m_oDir.Path("a.tif"));
    VOXADatasetH hB =
        SaveAsGTiff(MakeMem(10, 10, 1, gtB, 32631, 50), m_oDir.Path("b.tif"));
    ASSERT_TRUE(hA && hB);

    // One source: a warped virtual dataset copied to PNG.
    {
        const std::string osOut = m_oDir.Path("one.png");
        VOXADatasetH hOut = Warp(osOut.c_str(), {hA}, {});
        ASSERT_NE(hOut, nullptr);
        EXPECT_EQ(ReadBand(hOut, 1), ReadBand(hA, 1));
        VOXAClose(hOut);
    }

    // Two adjacent sources in one grid: a virtual mosaic, no temporary file.
    // With alpha bands, touching edge to edge is still a mosaic; overlapping
    // by one pixel goes through a temporary GeoTIFF.
    struct Case
    {
        const char *pszOut;
        bool bAlpha;
        const double *padfSecondGT;
        bool bExpectTemp;
        int nWidth;
    } asCases[] = {{"two.png", false, gtB, false, 20},
                   {"touch.png", true, gtB, false, 20},
                   {"alpha.png", true, gtC, true, 19}};
    for (const auto &c : asCases)
    {
        std::vector<VOXADatasetH> ahSrc = {hA, hB};
        if (c.bAlpha)
        {
            VOXADatasetH hA2 = MakeMem(10, 10, 2, gtA, 32631, 0);
            VOXADatasetH hC2 = MakeMem(10, 10, 2, c.padfSecondGT, 32631, 50);
            for (VOXADatasetH h : {hA2, hC2})
                VOXAFillRaster(VOXAGetRasterBand(h, 2), 255, 0);
            VOXASetRasterColorInterpretation(VOXAGetRasterBand(hA2, 2),
                                             VCI_AlphaBand);
            VOXASetRasterColorInterpretation(VOXAGetRasterBand(hC2, 2),
                                             VCI_AlphaBand);
            ahSrc = {SaveAsGTiff(hA2, m_oDir.Path(std::string("a2_") +
                                                  c.pszOut + ".tif")),
                     SaveAsGTiff(hC2, m_oDir.Path(std::string("c2_") +
                                                  c.pszOut + ".tif"))};
        }
        const std::string osOut = m_oDir.Path(c.pszOut);
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ReportCatcher oCatcher(DebugReports::Apart);
        VOXADatasetH hOut = Warp(osOut.c_str(), ahSrc, {});
        ASSERT_NE(hOut, nullptr) << c.pszOut;
        SCOPED_TRACE(c.pszOut);
        EXPECT_EQ(VOXAGetRasterXSize(hOut), c.nWidth);
        EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug, ".tmp.tif") > 0,
                  c.bExpectTemp)
            << c.pszOut;
        VUQStatBufL sStat;
        EXPECT_NE(VUQStatL((osOut + ".tmp.tif").c_str(), &sStat), 0);
        const auto adf = ReadBand(hOut, 1);
        const auto adfA = ReadBand(ahSrc[0], 1);
        const auto adfB = ReadBand(ahSrc[1], 1);
        const int nW = VOXAGetRasterXSize(hOut);
        EXPECT_EQ(adf[0], adfA[0]);
        EXPECT_EQ(adf[nW - 1], adfB[9]);
        VOXAClose(hOut);
        if (c.bAlpha)
            for (auto h : ahSrc)
                VOXAClose(h);
    }
    VOXAClose(hA);
    VOXAClose(hB);
}

TEST_F(WarpOutputTest, CloudOptimisedTilingScheme)
{
    VOXADriverH hCOG = VOXAGetDriverByName("COG");
    if (hCOG == nullptr ||
        VOXAGetMetadataItem(hCOG, VOXA_DCAP_CREATE, nullptr) != nullptr)
        GTEST_SKIP() << "no copy-only COG driver";
    const double gt[6] = {2, 0.01, 0, 49, 0, -0.01};
    VOXADatasetH hSrc = SaveAsGTiff(MakeMem(100, 100, 1, gt, 4326, 0),
                                    m_oDir.Path("cog_src.tif"));
    ASSERT_NE(hSrc, nullptr);
    // A reprojection option rules the mosaic out: the grid comes from the
    // tiling scheme through a temporary GeoTIFF.
    const std::string osOut = m_oDir.Path("out_cog.tif");
    VOXADatasetH hOut =
        Warp(osOut.c_str(), {hSrc},
             {"-of", "COG", "-s_srs", "EPSG:4326", "-co",
              "TILING_SCHEME=GoogleMapsCompatible"});
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(VOXAGetRasterXSize(hOut) % 256, 0);
    EXPECT_EQ(VOXAGetRasterYSize(hOut) % 256, 0);
    ZEKSpatialReference o3857;
    o3857.importFromEPSG(3857);
    ZEKSpatialReferenceH hSRS = VOXAGetSpatialRef(hOut);
    ASSERT_NE(hSRS, nullptr);
    EXPECT_TRUE(ZEKSpatialReference::FromHandle(hSRS)->IsSame(&o3857));
    VOXAClose(hOut);
    VUQStatBufL sStat;
    EXPECT_NE(VUQStatL((osOut + ".tmp.tif").c_str(), &sStat), 0);
    VOXAClose(hSrc);
}

TEST_F(WarpOutputTest, TargetExtentInAnotherSRS)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    const double gt[6] = {400000, 100, 0, 5500000, 0, -100};
    VOXADatasetH hSrc = MakeMem(200, 200, 1, gt, 32631, 0);
    VOXADatasetH hOut = Warp("", {hSrc},
                             {"-of", "MEM", "-te_srs", "EPSG:4326", "-te",
                              "1.8", "49.5", "2.9", "49.6", "-tr", "50",
                              "50"});
    ASSERT_NE(hOut, nullptr);
    double ogt[6];
    VOXAGetGeoTransform(hOut, ogt);
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "from pyproj import Transformer\n"
        "t = Transformer.from_crs('EPSG:4326', 'EPSG:32631', always_xy=True)\n"
        "a = t.transform(1.8, 49.5)\n"
        "b = t.transform(2.9, 49.6)\n"
        "print('%.6f %.6f %.6f %.6f' % (a[0], a[1], b[0], b[1]))\n",
        osOut));
    std::istringstream iss(osOut);
    double x0, y0, x1, y1;
    iss >> x0 >> y0 >> x1 >> y1;
    EXPECT_NEAR(ogt[0], x0, 1e-3);
    EXPECT_NEAR(ogt[3], y1, 1e-3);
    EXPECT_EQ(VOXAGetRasterXSize(hOut),
              static_cast<int>((x1 - x0 + 25) / 50));
    VOXAClose(hOut);

    ReportCatcher oCatcher(DebugReports::Drop);
    hOut = Warp("", {hSrc}, {"-of", "MEM", "-te_srs", "EPSG:4326"});
    EXPECT_NE(hOut, nullptr);
    EXPECT_TRUE(oCatcher.Has("-te_srs ignored since -te is not specified."));
    VOXAClose(hOut);

    VOXADatasetH hNoSRS = MakeMem(10, 10, 1, gt, 0, 0);
    EXPECT_EQ(Warp("", {hNoSRS},
                   {"-of", "MEM", "-te_srs", "EPSG:4326", "-te", "1", "2",
                    "3", "4"}),
              nullptr);
    EXPECT_TRUE(oCatcher.Has("-te_srs ignored since none of -t_srs, -s_srs "
                             "is specified or the input dataset has no "
                             "projection."));
    VOXAClose(hNoSRS);
    VOXAClose(hSrc);
}

TEST_F(WarpOutputTest, NoGeotransformOutput)
{
    const double gt[6] = {0, 1, 0, 10, 0, -1};
    VOXADatasetH hSrc = MakeMem(10, 10, 1, gt, 32631, 0);
    VOXADatasetH hOut =
        Warp("", {hSrc}, {"-of", "MEM", "-to", "DST_METHOD=NO_GEOTRANSFORM"});
    ASSERT_NE(hOut, nullptr);
    double ogt[6];
    EXPECT_NE(VOXAGetGeoTransform(hOut, ogt), QE_None);
    EXPECT_EQ(VOXAGetSpatialRef(hOut), nullptr);
    VOXAClose(hOut);
    VOXAClose(hSrc);
}

TEST_F(WarpOutputTest, DerivedWarpOptions)
{
    const double gt[6] = {0, 1, 0, 10, 0, -1};
    VOXADatasetH hSrc = MakeMem(10, 10, 3, gt, 32631, 0);
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    struct Case
    {
        std::vector<const char *> apszArgs;
        std::vector<const char *> apszDebug;
        std::vector<const char *> apszNotDebug;
    } asCases[] = {
        {{"-of", "MEM", "-srcnodata", "1 2"},
         {"Set UNIFIED_SRC_NODATA=YES"},
         {"Defining SKIP_NOSOURCE=YES"}},
        {{"-of", "GTiff", "-dstnodata", "0"},
         {"Defining SKIP_NOSOURCE=YES", "dstnodata of band 2 set from "
                                        "previous band"},
         {}},
        {{"-of", "MEM", "-dstnodata", "5"},
         {"dstnodata of band 0 set to 5"},
         {"Defining SKIP_NOSOURCE=YES"}},
        {{"-of", "MEM"}, {"Defining SKIP_NOSOURCE=YES"}, {}},
    };
    int i = 0;
    for (const auto &c : asCases)
    {
        ReportCatcher oCatcher(DebugReports::Apart);
        const std::string osOut = m_oDir.Path(QOXSPrintf("d%d.tif", i++));
        VOXADatasetH hOut = Warp(osOut.c_str(), {hSrc}, c.apszArgs);
        ASSERT_NE(hOut, nullptr);
        for (const char *psz : c.apszDebug)
            EXPECT_GT(ReportCatcher::CountIn(oCatcher.m_aosDebug, psz), 0)
                << psz;
        for (const char *psz : c.apszNotDebug)
            EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug, psz), 0)
                << psz;
        VOXAClose(hOut);
    }

    // The second source of a new output is warped without INIT_DEST and
    // with SKIP_NOSOURCE.
    const double gt2[6] = {10, 1, 0, 10, 0, -1};
    VOXADatasetH hSrc2 = MakeMem(10, 10, 3, gt2, 32631, 0);
    ReportCatcher oCatcher(DebugReports::Apart);
    VOXADatasetH hOut = Warp("", {hSrc, hSrc2}, {"-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    EXPECT_GT(ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                     "Defining SKIP_NOSOURCE=YES"),
              0);
    EXPECT_EQ(ReadBand(hOut, 1)[0], ReadBand(hSrc, 1)[0]);
    EXPECT_EQ(ReadBand(hOut, 1)[19], ReadBand(hSrc2, 1)[9]);
    VOXAClose(hOut);
    VOXAClose(hSrc2);
    VOXAClose(hSrc);
}

TEST_F(WarpOutputTest, SourcesWithoutBandsAndTooFewDestinationBands)
{
    const double gt[6] = {0, 1, 0, 10, 0, -1};
    VOXADatasetH hEmpty = VOXACreate(VOXAGetDriverByName("MEM"), "", 10, 10,
                                     0, VDT_Byte, nullptr);
    VOXASetDescription(hEmpty, "empty");
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(Warp("", {hEmpty}, {"-of", "MEM"}), nullptr);
    EXPECT_TRUE(oCatcher.Has("Input file empty has no raster bands."));
    VOXAClose(hEmpty);

    VOXADatasetH hSrc = MakeMem(10, 10, 3, gt, 32631, 0);
    VOXADatasetH hDst = MakeMem(10, 10, 2, gt, 32631, 0);
    QOXStringList aosArgs;
    VOXAWarpAppOptions *psOptions = VOXAWarpAppOptionsNew(nullptr, nullptr);
    EXPECT_EQ(VOXAWarp(nullptr, hDst, 1, &hSrc, psOptions, nullptr), nullptr);
    EXPECT_TRUE(oCatcher.Has(
        "Destination dataset has 2 bands, but at least 3 are needed"));
    VOXAWarpAppOptionsFree(psOptions);
    VOXAClose(hDst);

    EXPECT_EQ(Warp(m_oDir.Path("x.tif").c_str(), {hSrc},
                   {"-of", "NoSuchFormat"}),
              nullptr);
    VOXAClose(hSrc);
}

}  // namespace
