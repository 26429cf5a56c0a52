// The "COG" driver: reprojection settings and tiling schemes, overview
// levels, option mapping, and the files of the copy pipeline checked by our
// reader and by tifffile.
#include "gtiff_test_util.h"

#include "gtiff/cogdriver.h"

#include "common/report_catcher.h"

#include "voxa_colortable.h"
#include "voxa_mem.h"
#include "zek_spatialref.h"

#include "qox_string.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace gtifftest;

namespace
{

VOXADriver *COGDrv()
{
    VOXARegister_GTiff();
    VOXARegister_COG();
    return GetVOXADriverManager()->GetDriverByName("COG");
}

/* A MEM dataset of nBands bands of eType filled with a pattern. */
DatasetPtr MakeSource(int nX, int nY, int nBands, VOXADataType eType = VDT_Byte)
{
    DatasetPtr poDS(
        MEMDataset::Create("", nX, nY, nBands, eType, nullptr));
    if (poDS == nullptr)
        return poDS;
    std::vector<double> adf(static_cast<size_t>(nX) * nY);
    for (int b = 1; b <= nBands; ++b)
    {
        for (int y = 0; y < nY; ++y)
            for (int x = 0; x < nX; ++x)
                adf[static_cast<size_t>(y) * nX + x] =
                    (x * 3 + y * 7 + b * 40) % 251;
        poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, nX, nY, adf.data(),
                                         nX, nY, VDT_Float64, 0, 0, nullptr);
    }
    return poDS;
}

void SetGeoref(VOXADataset *poDS, const char *pszSRS, const double *padfGT)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.SetFromUserInput(pszSRS), ZEKERR_NONE);
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    poDS->SetSpatialRef(&oSRS);
    poDS->SetGeoTransform(const_cast<double *>(padfGT));
}

/* Collects the reports of a scope, debug messages included. */
struct Reports : voxatest::ReportCatcher
{
    Reports() : ReportCatcher(voxatest::DebugReports::Keep)
    {
    }
};

/* What tifffile says of the layout: "OK <pages>" or the first fault. */
std::string TifffileCOGCheck(const std::string &osFile)
{
    std::string osOut;
    voxatest::RunPythonScript(
        "import struct, tifffile\n"
        "f = open('" + osFile + "', 'rb').read()\n"
        "t = tifffile.TiffFile('" + osFile + "')\n"
        "pages = list(t.pages)\n"
        "ifds = [p.offset for p in pages]\n"
        "data = [o for p in pages for o, c in zip(p.dataoffsets, p.databytecounts) if c]\n"
        "assert max(ifds) < min(data), 'IFD after data'\n"
        "assert f[8:8+30].startswith(b'VOXA_STRUCTURAL_METADATA_SIZE='), 'no header'\n"
        "assert all(p.is_tiled for p in pages), 'not tiled'\n"
        "levels = {}\n"
        "for p in pages:\n"
        "    offs = [o for o, c in zip(p.dataoffsets, p.databytecounts) if c]\n"
        "    assert offs == sorted(offs), 'tiles out of order'\n"
        "    for o, c in zip(p.dataoffsets, p.databytecounts):\n"
        "        if not c: continue\n"
        "        assert struct.unpack('<I', f[o-4:o])[0] == c, 'bad leader'\n"
        "        assert f[o+c-4:o+c] == f[o+c:o+c+4], 'bad trailer'\n"
        "    levels.setdefault((p.imagewidth, p.imagelength), []).append(p)\n"
        "starts = []\n"
        "for size in sorted(levels, reverse=True):\n"
        "    ps = levels[size]\n"
        "    starts.append(min(o for p in ps for o, c in zip(p.dataoffsets, p.databytecounts) if c))\n"
        "    if len(ps) == 2:\n"
        "        img, msk = ps\n"
        "        for (o, c), (mo, mc) in zip(zip(img.dataoffsets, img.databytecounts), zip(msk.dataoffsets, msk.databytecounts)):\n"
        "            if c and mc: assert mo == o + c + 8, 'mask not interleaved'\n"
        "assert starts == sorted(starts, reverse=True), 'levels not smallest first'\n"
        "print('OK', ' '.join('%dx%d' % s for s in sorted(levels, reverse=True)))\n",
        osOut);
    return osOut;
}

}  // namespace

TEST(GTiffCOG, HasAndStripWarpOptions)
{
    struct Case
    {
        std::vector<const char *> apszOptions;
        bool bHas;
    };
    const Case asCases[] = {
        {{}, false},
        {{"TILING_SCHEME=custom"}, false},
        {{"TILING_SCHEME=CUSTOM", "EXTENT=0,0,1,1"}, false},
        {{"TARGET_SRS=EPSG:4326"}, true},
        {{"TILING_SCHEME=GoogleMapsCompatible"}, true},
    };
    for (const auto &c : asCases)
    {
        QOXStringList aos;
        for (const char *psz : c.apszOptions)
            aos.AddString(psz);
        EXPECT_EQ(COGHasWarpOptions(aos.List()), c.bHas);
    }

    char **papsz = nullptr;
    for (const char *psz :
         {"TARGET_SRS=EPSG:3857", "TILING_SCHEME=X", "EXTENT=1,2,3,4", "RES=1",
          "ALIGNED_LEVELS=2", "ZOOM_LEVEL_STRATEGY=LOWER", "ZOOM_LEVEL=3",
          "COMPRESS=LZW"})
        papsz = QSLAddString(papsz, psz);
    COGStripWarpOptions(papsz);
    ASSERT_EQ(QSLCount(papsz), 2);
    EXPECT_STREQ(papsz[0], "ZOOM_LEVEL=3");
    EXPECT_STREQ(papsz[1], "COMPRESS=LZW");
    QSLDestroy(papsz);
}

TEST(GTiffCOG, PredictorAndResamplingDefaults)
{
    DatasetPtr poFloat = MakeSource(4, 4, 1, VDT_Float32);
    DatasetPtr poInt = MakeSource(4, 4, 1, VDT_Int16);
    struct Case
    {
        const char *pszValue;
        const char *pszFloat;
        const char *pszInt;
    };
    const Case asCases[] = {
        {"YES", "3", "2"},          {"on", "3", "2"},
        {"TRUE", "3", "2"},         {"STANDARD", "2", "2"},
        {"2", "2", "2"},            {"FLOATING_POINT", "3", "3"},
        {"3", "3", "3"},            {"FALSE", nullptr, nullptr},
        {"NO", nullptr, nullptr},   {"bogus", nullptr, nullptr},
    };
    for (const auto &c : asCases)
    {
        const char *psz = COGPredictorValue(poFloat.get(), c.pszValue);
        EXPECT_STREQ(psz, c.pszFloat) << c.pszValue;
        psz = COGPredictorValue(poInt.get(), c.pszValue);
        EXPECT_STREQ(psz, c.pszInt) << c.pszValue;
    }

    EXPECT_STREQ(COGDefaultResampling(poInt.get()), "CUBIC");
    VOXAColorTable oCT;
    poInt->GetRasterBand(1)->SetColorTable(&oCT);
    EXPECT_STREQ(COGDefaultResampling(poInt.get()), "NEAREST");
}

TEST(GTiffCOG, OverviewSizes)
{
    using Sizes = std::vector<std::pair<int, int>>;
    EXPECT_EQ(COGOverviewSizes(3000, 2000, 512, nullptr, 0),
              (Sizes{{1500, 1000}, {750, 500}, {375, 250}}));
    EXPECT_EQ(COGOverviewSizes(1000, 1000, 512, nullptr, 0),
              (Sizes{{500, 500}}));
    EXPECT_EQ(COGOverviewSizes(512, 512, 512, nullptr, 0), Sizes{});
    EXPECT_EQ(COGOverviewSizes(513, 1, 512, nullptr, 0), (Sizes{{256, 1}}));

    // With a scheme the ratios of its levels are used (2 for the quad
    // tree), rounding instead of truncating.
    auto poTM = voxa::TileMatrixSet::parse("GoogleMapsCompatible");
    ASSERT_NE(poTM, nullptr);
    EXPECT_EQ(COGOverviewSizes(1025, 600, 256, poTM.get(), 5),
              (Sizes{{513, 300}, {257, 150}, {129, 75}}));
}

TEST(GTiffCOG, TempFilenameDeletesStaleFile)
{
    const std::string osName = "/vuqmem/cog_tmpname.tif";
    VUQLFILE *fp = VUQFOpenL((osName + ".ovr.tmp").c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFCloseL(fp);
    EXPECT_EQ(COGTempFilename(osName.c_str(), "ovr.tmp"), osName + ".ovr.tmp");
    VUQStatBufL sStat;
    EXPECT_NE(VUQStatL((osName + ".ovr.tmp").c_str(), &sStat), 0);
}

TEST(GTiffCOG, WarpSettingsRefusals)
{
    DatasetPtr poSrc = MakeSource(100, 100, 1);
    const double adfGT[6] = {-1000000, 20000, 0, 1000000, 0, -20000};
    SetGeoref(poSrc.get(), "EPSG:3857", adfGT);

    struct Case
    {
        std::vector<const char *> apszOptions;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {{"TARGET_SRS=EPSG:4326", "RES=1"}, "Invalid value for EXTENT"},
        {{"TARGET_SRS=EPSG:4326", "EXTENT=1,2,3"}, "Invalid value for EXTENT"},
        {{"TILING_SCHEME=GoogleMapsCompatible", "ZOOM_LEVEL=25"},
         "Invalid zoom level: should be in [0,24]"},
        {{"TILING_SCHEME=GoogleMapsCompatible", "ZOOM_LEVEL=-1"},
         "Invalid zoom level: should be in [0,24]"},
        {{"TILING_SCHEME=GoogleMapsCompatible", "ALIGNED_LEVELS=3",
          "ZOOM_LEVEL=3"},
         nullptr},
    };
    for (const auto &c : asCases)
    {
        QOXStringList aos;
        for (const char *psz : c.apszOptions)
            aos.AddString(psz);
        COGWarpSettings s;
        Reports oReports;
        const bool bOK = COGComputeWarpSettings(poSrc.get(), aos.List(), s);
        if (c.pszMessage != nullptr)
        {
            EXPECT_FALSE(bOK) << c.pszMessage;
            EXPECT_TRUE(oReports.Has(c.pszMessage)) << c.pszMessage;
        }
        else
        {
            EXPECT_TRUE(bOK);
        }
    }

    // No reprojection asked for at all.
    COGWarpSettings s;
    const char *const apszCustom[] = {"TILING_SCHEME=custom", nullptr};
    EXPECT_FALSE(COGComputeWarpSettings(poSrc.get(), apszCustom, s));
}

TEST(GTiffCOG, TilingSchemeWithDifferentTileSizesIsRefused)
{
    DatasetPtr poSrc = MakeSource(10, 10, 1);
    const double adfGT[6] = {0, 1, 0, 10, 0, -1};
    SetGeoref(poSrc.get(), "EPSG:3857", adfGT);
    const std::string osTMS =
        "{\"type\":\"TileMatrixSetType\",\"identifier\":\"odd\","
        "\"supportedCRS\":\"http://www.opengis.net/def/crs/EPSG/0/3857\","
        "\"tileMatrix\":["
        "{\"identifier\":\"0\",\"scaleDenominator\":559082264.0287178,"
        "\"topLeftCorner\":[-20037508.3427892,20037508.3427892],"
        "\"tileWidth\":256,\"tileHeight\":256,\"matrixWidth\":1,"
        "\"matrixHeight\":1},"
        "{\"identifier\":\"1\",\"scaleDenominator\":279541132.0143589,"
        "\"topLeftCorner\":[-20037508.3427892,20037508.3427892],"
        "\"tileWidth\":512,\"tileHeight\":512,\"matrixWidth\":1,"
        "\"matrixHeight\":1}]}";
    auto poTM = voxa::TileMatrixSet::parse(osTMS.c_str());
    if (poTM == nullptr)
        GTEST_SKIP() << "inline tile matrix set definitions not parsed";
    QOXStringList aos;
    aos.SetNameValue("TILING_SCHEME", osTMS.c_str());
    aos.SetNameValue("TARGET_SRS", "EPSG:4326");
    Reports oReports;
    COGWarpSettings s;
    EXPECT_FALSE(COGComputeWarpSettings(poSrc.get(), aos.List(), s));
    EXPECT_TRUE(oReports.Has("Unsupported tiling scheme: not all zoom levels "
                             "have same tile size"));
    EXPECT_FALSE(oReports.Has("Ignoring TARGET_SRS option"));
}

TEST(GTiffCOG, WebMercatorClampsGeographicSource)
{
    DatasetPtr poSrc = MakeSource(360, 180, 1);
    const double adfGT[6] = {-180, 1, 0, 90, 0, -1};
    SetGeoref(poSrc.get(), "EPSG:4326", adfGT);
    const char *const apsz[] = {"TARGET_SRS=EPSG:3857", nullptr};
    COGWarpSettings s;
    ASSERT_TRUE(COGComputeWarpSettings(poSrc.get(), apsz, s));
    EXPECT_EQ(s.osTargetSRS, "EPSG:3857");
    EXPECT_TRUE(std::isfinite(s.dfMinY) && std::isfinite(s.dfMaxY));
    EXPECT_NEAR(s.dfMaxY, 20037508.34, 20037508.34 * 0.02);
    EXPECT_NEAR(s.dfMinY, -20037508.34, 20037508.34 * 0.02);
    EXPECT_GT(s.nXSize, 0);
    EXPECT_GT(s.nYSize, 0);
    EXPECT_EQ(s.osResampling, "CUBIC");
}

TEST(GTiffCOG, ZoomLevelStrategiesAndBlockSize)
{
    auto poTM = voxa::TileMatrixSet::parse("GoogleMapsCompatible");
    ASSERT_NE(poTM, nullptr);
    const double dfRes10 = poTM->tileMatrixList()[10].mResX;
    const double dfOrigin = poTM->tileMatrixList()[0].mTopLeftX;

    struct Case
    {
        double dfSrcRes;
        const char *pszStrategy;
        const char *pszBlockSize;
        int nExpectedZoom;
    };
    const Case asCases[] = {
        // Exactly on level 10.
        {dfRes10, nullptr, nullptr, 10},
        // Between 10 and 11, nearer to 11 by ratio.
        {dfRes10 * 0.6, nullptr, nullptr, 11},
        // Between 10 and 11, nearer to 10 by ratio.
        {dfRes10 * 0.8, nullptr, nullptr, 10},
        {dfRes10 * 0.6, "LOWER", nullptr, 10},
        {dfRes10 * 0.8, "UPPER", nullptr, 11},
        // 512-pixel tiles halve every level's resolution: level 9 now has
        // the pixel size of level 10.
        {dfRes10, nullptr, "512", 9},
    };
    for (const auto &c : asCases)
    {
        DatasetPtr poSrc = MakeSource(64, 64, 1);
        const double adfGT[6] = {dfOrigin + 1000 * dfRes10, c.dfSrcRes, 0,
                                 -dfOrigin - 1000 * dfRes10, 0, -c.dfSrcRes};
        SetGeoref(poSrc.get(), "EPSG:3857", adfGT);
        QOXStringList aos;
        aos.SetNameValue("TILING_SCHEME", "GoogleMapsCompatible");
        if (c.pszStrategy)
            aos.SetNameValue("ZOOM_LEVEL_STRATEGY", c.pszStrategy);
        if (c.pszBlockSize)
            aos.SetNameValue("BLOCKSIZE", c.pszBlockSize);
        COGWarpSettings s;
        ASSERT_TRUE(COGComputeWarpSettings(poSrc.get(), aos.List(), s));
        EXPECT_EQ(s.nZoomLevel, c.nExpectedZoom)
            << c.dfSrcRes / dfRes10 << " " << (c.pszStrategy ? c.pszStrategy : "");
        EXPECT_EQ(s.osTargetSRS, "EPSG:3857");
        const int nBlock = c.pszBlockSize ? atoi(c.pszBlockSize) : 256;
        const double dfTileExtent = s.dfRes * nBlock;
        EXPECT_DOUBLE_EQ(s.dfRes, poTM->tileMatrixList()[s.nZoomLevel].mResX *
                                      256 / nBlock);
        // The extent lies on the tile grid of the level.
        const double dfCol = (s.dfMinX - dfOrigin) / dfTileExtent;
        const double dfRow = (-dfOrigin - s.dfMaxY) / dfTileExtent;
        EXPECT_NEAR(dfCol, std::round(dfCol), 1e-6);
        EXPECT_NEAR(dfRow, std::round(dfRow), 1e-6);
        EXPECT_EQ(s.nXSize % nBlock, 0);
        EXPECT_EQ(s.nYSize % nBlock, 0);
    }
}

TEST(GTiffCOG, AlignedLevelsSnapToMultiples)
{
    auto poTM = voxa::TileMatrixSet::parse("GoogleMapsCompatible");
    ASSERT_NE(poTM, nullptr);
    const double dfRes = poTM->tileMatrixList()[12].mResX;
    const double dfOrigin = poTM->tileMatrixList()[0].mTopLeftX;
    DatasetPtr poSrc = MakeSource(300, 300, 1);
    // Starts in tile column 1001 and row 1001 of level 12.
    const double adfGT[6] = {dfOrigin + 1001 * 256 * dfRes, dfRes, 0,
                             -dfOrigin - 1001 * 256 * dfRes, 0, -dfRes};
    SetGeoref(poSrc.get(), "EPSG:3857", adfGT);
    QOXStringList aos;
    aos.SetNameValue("TILING_SCHEME", "GoogleMapsCompatible");
    aos.SetNameValue("ALIGNED_LEVELS", "3");
    COGWarpSettings s;
    ASSERT_TRUE(COGComputeWarpSettings(poSrc.get(), aos.List(), s));
    EXPECT_EQ(s.nZoomLevel, 12);
    EXPECT_EQ(s.nAlignedLevels, 3);
    const double dfTile = 256 * dfRes;
    const double dfCol = (s.dfMinX - dfOrigin) / dfTile;
    const double dfRow = (-dfOrigin - s.dfMaxY) / dfTile;
    EXPECT_NEAR(dfCol, 1000, 1e-6);
    EXPECT_NEAR(dfRow, 1000, 1e-6);
    EXPECT_EQ(s.nXSize, 4 * 256);
    EXPECT_EQ(s.nYSize, 4 * 256);
}

TEST(GTiffCOG, ZeroBandSourceIsRefused)
{
    DatasetPtr poSrc(MEMDataset::Create("", 10, 10, 0, VDT_Byte, nullptr));
    ASSERT_NE(poSrc, nullptr);
    Reports oReports;
    VOXADataset *poOut = COGDrv()->CreateCopy("/vuqmem/cog_0band.tif",
                                              poSrc.get(), false, nullptr,
                                              nullptr, nullptr);
    EXPECT_EQ(poOut, nullptr);
    EXPECT_TRUE(
        oReports.Has("COG driver does not support 0-band source raster"));
}

TEST(GTiffCOG, RegistrationAndOptionList)
{
    VOXADriver *poDrv = COGDrv();
    ASSERT_NE(poDrv, nullptr);
    EXPECT_STREQ(poDrv->GetMetadataItem(VOXA_DMD_LONGNAME),
                 "Cloud optimized GeoTIFF generator");
    EXPECT_EQ(poDrv->OpenFunc, nullptr);
    EXPECT_EQ(poDrv->CreateFunc, nullptr);
    EXPECT_EQ(poDrv->GetMetadataItem("DMD_EXTENSION"), nullptr);
    const char *pszList = poDrv->GetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST);
    ASSERT_NE(pszList, nullptr);
    const std::string osList(pszList);
    for (const char *pszName :
         {"COMPRESS", "OVERVIEW_COMPRESS", "BLOCKSIZE", "TILING_SCHEME",
          "ZOOM_LEVEL_STRATEGY", "TARGET_SRS", "ADD_ALPHA", "SPARSE_OK",
          "<Value>GoogleMapsCompatible</Value>", "<Value>LZW</Value>"})
        EXPECT_NE(osList.find(pszName), std::string::npos) << pszName;
    EXPECT_EQ(osList.find("CCITT"), std::string::npos);
    EXPECT_EQ(osList.find("PACKBITS"), std::string::npos);
    // The registration is idempotent.
    VOXARegister_COG();
    EXPECT_EQ(COGDrv(), poDrv);
}

TEST(GTiffCOG, CopyWithGeneratedOverviews)
{
    TempDir oDir;
    const std::string osFile = oDir.Path("out.tif");
    DatasetPtr poSrc = MakeSource(1000, 700, 3);
    const double adfGT[6] = {500000, 10, 0, 4000000, 0, -10};
    SetGeoref(poSrc.get(), "EPSG:32631", adfGT);

    DatasetPtr poOut(COGDrv()->CreateCopy(osFile.c_str(), poSrc.get(), false,
                                          nullptr, nullptr, nullptr));
    ASSERT_NE(poOut, nullptr);
    poOut.reset();

    // No temporary file is left.
    EXPECT_NE(access((osFile + ".ovr.tmp").c_str(), F_OK), 0);
    EXPECT_NE(access((osFile + ".msk.ovr.tmp").c_str(), F_OK), 0);

    DatasetPtr poDS = OpenDS(osFile);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE"), "COG");
    EXPECT_STREQ(poDS->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"),
                 "LZW");
    int nBX = 0, nBY = 0;
    poDS->GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
    EXPECT_EQ(nBX, 512);
    EXPECT_EQ(nBY, 512);
    ASSERT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 1);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverview(0)->GetXSize(), 500);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverview(0)->GetYSize(), 350);
    EXPECT_EQ(ReadAllBands(poDS.get()), ReadAllBands(poSrc.get()));
    double adfOutGT[6];
    ASSERT_EQ(poDS->GetGeoTransform(adfOutGT), QE_None);
    EXPECT_EQ(adfOutGT[0], 500000);

    // Our own layout check: the block leaders and trailers met while
    // prefetching all hold.
    {
        QOXConfigOptionSetter oFast("GTIFF_HAS_OPTIMIZED_READ_MULTI_RANGE",
                                    "YES", false);
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Apart);
        DatasetPtr poFast = OpenDS(osFile);
        ASSERT_NE(poFast, nullptr);
        EXPECT_EQ(ReadAllBands(poFast.get()), ReadAllBands(poSrc.get()));
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(oReports.m_aosDebug,
                                                   "Inconsistent"),
                  0);
    }

    VOXA_SKIP_WITHOUT_PY_MODULES("tifffile numpy");
    EXPECT_EQ(TifffileCOGCheck(osFile), "OK 1000x700 500x350\n");
}

TEST(GTiffCOG, CopyWithMaskPassesBothLayoutChecks)
{
    ASSERT_NE(COGDrv(), nullptr);
    TempDir oDir;
    const std::string osSrcFile = oDir.Path("masked_src.tif");
    {
        DatasetPtr poMem = MakeSource(700, 600, 1);
        DatasetPtr poTmp(GetVOXADriverManager()
                             ->GetDriverByName("GTiff")
                             ->CreateCopy(osSrcFile.c_str(), poMem.get(),
                                          false, nullptr, nullptr, nullptr));
        ASSERT_NE(poTmp, nullptr);
        QOXConfigOptionSetter oInternal("VOXA_TIFF_INTERNAL_MASK", "YES",
                                        false);
        ASSERT_EQ(poTmp->CreateMaskBand(VMF_PER_DATASET), QE_None);
        std::string osMask(700 * 600, '\xff');
        for (size_t i = 0; i < osMask.size(); i += 7)
            osMask[i] = 0;
        ASSERT_EQ(poTmp->GetRasterBand(1)->GetMaskBand()->RasterIO(
                      VF_Write, 0, 0, 700, 600, &osMask[0], 700, 600,
                      VDT_Byte, 0, 0, nullptr),
                  QE_None);
    }
    DatasetPtr poSrc = OpenDS(osSrcFile);
    ASSERT_NE(poSrc, nullptr);
    ASSERT_EQ(poSrc->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
    const std::string osFile = oDir.Path("masked_cog.tif");
    {
        const char *const apszOpts[] = {"BLOCKSIZE=256", nullptr};
        DatasetPtr poOut(COGDrv()->CreateCopy(osFile.c_str(), poSrc.get(),
                                              false, apszOpts, nullptr,
                                              nullptr));
        ASSERT_NE(poOut, nullptr);
    }
    EXPECT_NE(access((osFile + ".msk.ovr.tmp").c_str(), F_OK), 0);
    auto ReadMaskAndImage = [](VOXADataset *poDS)
    {
        VOXARasterBand *poMask = poDS->GetRasterBand(1)->GetMaskBand();
        std::string os(700 * 600, '\0');
        poMask->RasterIO(VF_Read, 0, 0, 700, 600, &os[0], 700, 600, VDT_Byte,
                         0, 0, nullptr);
        return os + ReadAllBands(poDS);
    };
    const std::string osExpected = ReadMaskAndImage(poSrc.get());
    {
        QOXConfigOptionSetter oFast("GTIFF_HAS_OPTIMIZED_READ_MULTI_RANGE",
                                    "YES", false);
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Apart);
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE"),
                     "COG");
        EXPECT_EQ(poDS->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
        ASSERT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 2);
        EXPECT_EQ(poDS->GetRasterBand(1)
                      ->GetMaskBand()
                      ->GetOverviewCount(),
                  2);
        EXPECT_EQ(ReadMaskAndImage(poDS.get()), osExpected);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(oReports.m_aosDebug,
                                                   "Inconsistent"),
                  0);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(oReports.m_aosDebug,
                                                   "not properly interleaved"),
                  0);
    }
    // Reading imagery decodes its interleaved mask block from the bytes
    // fetched with it: the mask block is cached before anyone asks.
    {
        QOXConfigOptionSetter oFast("GTIFF_HAS_OPTIMIZED_READ_MULTI_RANGE",
                                    "YES", false);
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poMask = poDS->GetRasterBand(1)->GetMaskBand();
        EXPECT_EQ(poMask->TryGetLockedBlockRef(1, 1), nullptr);
        std::string osBuf(256 * 256, '\0');
        ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(
                      VF_Read, 256, 256, 256, 256, &osBuf[0], 256, 256,
                      VDT_Byte, 0, 0, nullptr),
                  QE_None);
        VOXARasterBlock *poBlock = poMask->TryGetLockedBlockRef(1, 1);
        EXPECT_NE(poBlock, nullptr);
        if (poBlock != nullptr)
            poBlock->DropLock();
        EXPECT_EQ(poMask->TryGetLockedBlockRef(0, 0), nullptr);
        std::string osMask(256 * 256, '\0');
        ASSERT_EQ(poMask->RasterIO(VF_Read, 256, 256, 256, 256, &osMask[0],
                                   256, 256, VDT_Byte, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(osMask, osExpected.substr(0, 0) + [&]
                  {
                      std::string os;
                      for (int y = 256; y < 512; ++y)
                          os += osExpected.substr(
                              static_cast<size_t>(y) * 700 + 256, 256);
                      return os;
                  }());
    }
    VOXA_SKIP_WITHOUT_PY_MODULES("tifffile numpy");
    EXPECT_EQ(TifffileCOGCheck(osFile).substr(0, 3), "OK ")
        << TifffileCOGCheck(osFile);
}

TEST(GTiffCOG, OverviewsOptionAndSmallSources)
{
    TempDir oDir;
    // A source that fits one tile gets no overview.
    {
        DatasetPtr poSrc = MakeSource(512, 512, 1);
        const std::string osFile = oDir.Path("small.tif");
        DatasetPtr poOut(COGDrv()->CreateCopy(osFile.c_str(), poSrc.get(),
                                              false, nullptr, nullptr,
                                              nullptr));
        ASSERT_NE(poOut, nullptr);
        EXPECT_EQ(poOut->GetRasterBand(1)->GetOverviewCount(), 0);
    }
    // A GeoTIFF source with its own overviews: NONE drops them,
    // FORCE_USE_EXISTING copies them.
    const std::string osSrcFile = oDir.Path("src.tif");
    {
        DatasetPtr poMem = MakeSource(600, 600, 1);
        DatasetPtr poTmp(GetVOXADriverManager()
                             ->GetDriverByName("GTiff")
                             ->CreateCopy(osSrcFile.c_str(), poMem.get(),
                                          false, nullptr, nullptr, nullptr));
        ASSERT_NE(poTmp, nullptr);
        const int anLevels[] = {3};
        ASSERT_EQ(poTmp->BuildOverviews("NEAREST", 1, anLevels, 0, nullptr,
                                        nullptr, nullptr),
                  QE_None);
    }
    DatasetPtr poSrc = OpenDS(osSrcFile);
    ASSERT_NE(poSrc, nullptr);
    struct Case
    {
        const char *pszOverviews;
        int nCount;
        int nFirstWidth;
    };
    const Case asCases[] = {
        {"NONE", 0, 0},
        {"FORCE_USE_EXISTING", 1, 200},
        {"AUTO", 1, 200},
        {"IGNORE_EXISTING", 2, 300},
    };
    for (const auto &c : asCases)
    {
        const std::string osFile =
            oDir.Path(std::string("ovr_") + c.pszOverviews + ".tif");
        QOXStringList aos;
        aos.SetNameValue("OVERVIEWS", c.pszOverviews);
        aos.SetNameValue("BLOCKSIZE", "256");
        DatasetPtr poOut(COGDrv()->CreateCopy(osFile.c_str(), poSrc.get(),
                                              false, aos.List(), nullptr,
                                              nullptr));
        ASSERT_NE(poOut, nullptr) << c.pszOverviews;
        poOut.reset();
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), c.nCount)
            << c.pszOverviews;
        if (c.nCount > 0)
        {
            EXPECT_EQ(poDS->GetRasterBand(1)->GetOverview(0)->GetXSize(),
                      c.nFirstWidth)
                << c.pszOverviews;
        }
    }
}

TEST(GTiffCOG, OptionMappingReachesTheFile)
{
    TempDir oDir;
    struct Case
    {
        VOXADataType eType;
        std::vector<const char *> apszOptions;
        const char *pszCompression;
        const char *pszPredictor;  // tiffinfo's text, or null
    };
    const Case asCases[] = {
        {VDT_Float32, {"COMPRESS=DEFLATE", "PREDICTOR=YES", "LEVEL=9"},
         "DEFLATE", "3"},
        {VDT_Int16, {"COMPRESS=DEFLATE", "PREDICTOR=YES"}, "DEFLATE", "2"},
        {VDT_Byte, {"COMPRESS=NONE"}, nullptr, nullptr},
    };
    int i = 0;
    for (const auto &c : asCases)
    {
        const std::string osFile = oDir.Path(QOXSPrintf("map%d.tif", i++));
        QOXStringList aos;
        for (const char *psz : c.apszOptions)
            aos.AddString(psz);
        DatasetPtr poSrc = MakeSource(300, 200, 1, c.eType);
        DatasetPtr poOut(COGDrv()->CreateCopy(osFile.c_str(), poSrc.get(),
                                              false, aos.List(), nullptr,
                                              nullptr));
        ASSERT_NE(poOut, nullptr);
        poOut.reset();
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"),
                     c.pszCompression);
        EXPECT_STREQ(poDS->GetMetadataItem("PREDICTOR", "IMAGE_STRUCTURE"),
                     c.pszPredictor);
        EXPECT_EQ(ReadAllBands(poDS.get()), ReadAllBands(poSrc.get()));
    }
}

TEST(GTiffCOG, SourceOnTheSchemeGridIsNotReprojected)
{
    auto poTM = voxa::TileMatrixSet::parse("GoogleMapsCompatible");
    ASSERT_NE(poTM, nullptr);
    const double dfRes = poTM->tileMatrixList()[8].mResX;
    const double dfOrigin = poTM->tileMatrixList()[0].mTopLeftX;
    DatasetPtr poSrc = MakeSource(512, 256, 1);
    const double adfGT[6] = {dfOrigin + 10 * 256 * dfRes, dfRes, 0,
                             -dfOrigin - 20 * 256 * dfRes, 0, -dfRes};
    SetGeoref(poSrc.get(), "EPSG:3857", adfGT);

    TempDir oDir;
    const std::string osFile = oDir.Path("grid.tif");
    QOXStringList aos;
    aos.SetNameValue("TILING_SCHEME", "GoogleMapsCompatible");
    std::string osDebug;
    DatasetPtr poOut;
    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        Reports oReports;
        poOut.reset(COGDrv()->CreateCopy(osFile.c_str(), poSrc.get(), false,
                                         aos.List(), nullptr, nullptr));
        EXPECT_TRUE(oReports.Has("Skipping reprojection step: source dataset "
                                 "matches reprojection specifications"));
        EXPECT_TRUE(oReports.Has("Using ZOOM_LEVEL 8"));
    }
    ASSERT_NE(poOut, nullptr);
    poOut.reset();
    DatasetPtr poDS = OpenDS(osFile);
    ASSERT_NE(poDS, nullptr);
    int nBX = 0, nBY = 0;
    poDS->GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
    EXPECT_EQ(nBX, 256);
    ASSERT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 1);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverview(0)->GetXSize(), 256);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverview(0)->GetYSize(), 128);
    EXPECT_STREQ(poDS->GetMetadataItem("NAME", "TILING_SCHEME"),
                 "GoogleMapsCompatible");
    EXPECT_STREQ(poDS->GetMetadataItem("ZOOM_LEVEL", "TILING_SCHEME"), "8");
    EXPECT_EQ(ReadAllBands(poDS.get()), ReadAllBands(poSrc.get()));
}

// Every tiling scheme the driver offers, and a plain reprojection: the warp
// runs, the tiles fall on the scheme's grid, and the file passes both our
// layout checks on read and tifffile's.
TEST(GTiffCOG, EveryOfferedTilingSchemeGivesACloudOptimisedLayout)
{
    VOXADriver *poDrv = COGDrv();
    ASSERT_NE(poDrv, nullptr);
    const std::string osList =
        poDrv->GetMetadataItem("DMD_CREATIONOPTIONLIST");
    const size_t nStart = osList.find("<Option name='TILING_SCHEME'");
    ASSERT_NE(nStart, std::string::npos);
    const size_t nEnd = osList.find("</Option>", nStart);
    std::vector<std::string> aosSchemes;
    for (size_t nPos = osList.find("<Value>", nStart);
         nPos != std::string::npos && nPos < nEnd;
         nPos = osList.find("<Value>", nPos + 1))
    {
        const size_t nValEnd = osList.find("</Value>", nPos);
        aosSchemes.push_back(osList.substr(nPos + 7, nValEnd - nPos - 7));
    }
    ASSERT_GE(aosSchemes.size(), 3u);
    EXPECT_EQ(aosSchemes[0], "CUSTOM");

    // Half a degree of southern Germany, 0.002 degree pixels.
    DatasetPtr poSrc = MakeSource(250, 250, 3);
    const double adfGT[6] = {10.0, 0.002, 0, 48.5, 0, -0.002};
    SetGeoref(poSrc.get(), "EPSG:4326", adfGT);

    TempDir oDir;
    for (const std::string &osScheme : aosSchemes)
    {
        SCOPED_TRACE(osScheme);
        const std::string osFile = oDir.Path(osScheme + ".tif");
        QOXStringList aos;
        aos.SetNameValue("BLOCKSIZE", "128");
        if (osScheme == "CUSTOM")
            aos.SetNameValue("TARGET_SRS", "EPSG:3857");
        else
            aos.SetNameValue("TILING_SCHEME", osScheme.c_str());
        {
            DatasetPtr poOut(COGDrv()->CreateCopy(osFile.c_str(), poSrc.get(),
                                                  false, aos.List(), nullptr,
                                                  nullptr));
            ASSERT_NE(poOut, nullptr);
        }
        EXPECT_NE(access((osFile + ".warped.tif.tmp").c_str(), F_OK), 0);
        EXPECT_NE(access((osFile + ".ovr.tmp").c_str(), F_OK), 0);

        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE"),
                     "COG");
        // The warp added an alpha band to the three of the source.
        EXPECT_EQ(poDS->GetRasterCount(), 4);
        int nBX = 0, nBY = 0;
        poDS->GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
        EXPECT_EQ(nBX, 128);
        EXPECT_EQ(nBY, 128);
        double adfOut[6];
        ASSERT_EQ(poDS->GetGeoTransform(adfOut), QE_None);
        if (osScheme != "CUSTOM")
        {
            auto poTM = voxa::TileMatrixSet::parse(osScheme.c_str());
            ASSERT_NE(poTM, nullptr);
            const auto &oTM0 = poTM->tileMatrixList()[0];
            const int nZoom = atoi(
                poDS->GetMetadataItem("ZOOM_LEVEL", "TILING_SCHEME"));
            ASSERT_GT(nZoom, 0);
            // 128-pixel tiles: the scheme's resolution scaled by the ratio
            // of its tile width to ours.
            const double dfRes = poTM->tileMatrixList()[nZoom].mResX *
                                 oTM0.mTileWidth / 128;
            EXPECT_NEAR(adfOut[1], dfRes, dfRes * 1e-9);
            ZEKSpatialReference oSRS;
            ASSERT_EQ(oSRS.SetFromUserInput(poTM->crs().c_str()),
                      ZEKERR_NONE);
            const bool bInv = oSRS.EPSGTreatsAsLatLong() ||
                              oSRS.EPSGTreatsAsNorthingEasting();
            const double dfOriginX = bInv ? oTM0.mTopLeftY : oTM0.mTopLeftX;
            const double dfOriginY = bInv ? oTM0.mTopLeftX : oTM0.mTopLeftY;
            const double dfCols = (adfOut[0] - dfOriginX) / (dfRes * 128);
            const double dfRows = (dfOriginY - adfOut[3]) / (dfRes * 128);
            EXPECT_NEAR(dfCols, std::round(dfCols), 1e-6);
            EXPECT_NEAR(dfRows, std::round(dfRows), 1e-6);
            EXPECT_EQ(poDS->GetRasterXSize() % 128, 0);
            EXPECT_EQ(poDS->GetRasterYSize() % 128, 0);
        }
        else
        {
            EXPECT_GT(adfOut[0], 1.1e6);
            EXPECT_LT(adfOut[0], 1.12e6);
        }
        const std::string osPlain = ReadAllBands(poDS.get());
        // Some of the source landed in the file.
        EXPECT_NE(osPlain.find_first_not_of('\0'), std::string::npos);
        {
            QOXConfigOptionSetter oFast("GTIFF_HAS_OPTIMIZED_READ_MULTI_RANGE",
                                        "YES", false);
            QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
            voxatest::ReportCatcher oReports(voxatest::DebugReports::Apart);
            DatasetPtr poFast = OpenDS(osFile);
            ASSERT_NE(poFast, nullptr);
            EXPECT_EQ(ReadAllBands(poFast.get()), osPlain);
            EXPECT_EQ(voxatest::ReportCatcher::CountIn(oReports.m_aosDebug,
                                                       "Inconsistent"),
                      0);
            EXPECT_EQ(voxatest::ReportCatcher::CountIn(oReports.m_aosDebug,
                                                       "is not located after"),
                      0);
        }
        if (voxatest::PythonHasModules("tifffile numpy"))
        {
            const std::string osCheck = TifffileCOGCheck(osFile);
            EXPECT_EQ(osCheck.substr(0, 3), "OK ") << osCheck;
        }
    }
}

// JPEG cannot store an alpha band: an RGBA source becomes three YCbCr JPEG
// bands whose internal mask is the alpha band, with overviews of both.
TEST(GTiffCOG, RGBAWithJPEGGivesYCbCrAndAnInternalMask)
{
    constexpr int nSize = 600;
    DatasetPtr poSrc = MakeSource(nSize, nSize, 4);
    for (int i = 1; i <= 4; ++i)
        poSrc->GetRasterBand(i)->SetColorInterpretation(
            static_cast<VOXAColorInterp>(VCI_RedBand + i - 1));
    std::string osAlpha(static_cast<size_t>(nSize) * nSize, '\xff');
    for (int y = 0; y < nSize; ++y)
        for (int x = 0; x < nSize / 3; ++x)
            osAlpha[static_cast<size_t>(y) * nSize + x] = 0;
    ASSERT_EQ(poSrc->GetRasterBand(4)->RasterIO(VF_Write, 0, 0, nSize, nSize,
                                                &osAlpha[0], nSize, nSize,
                                                VDT_Byte, 0, 0, nullptr),
              QE_None);

    TempDir oDir;
    const std::string osFile = oDir.Path("rgba_jpeg.tif");
    {
        const char *const apszOpts[] = {"COMPRESS=JPEG", "BLOCKSIZE=256",
                                        nullptr};
        DatasetPtr poOut(COGDrv()->CreateCopy(osFile.c_str(), poSrc.get(),
                                              false, apszOpts, nullptr,
                                              nullptr));
        ASSERT_NE(poOut, nullptr);
    }
    EXPECT_NE(access((osFile + ".msk.ovr.tmp").c_str(), F_OK), 0);
    EXPECT_NE(access((osFile + ".ovr.tmp").c_str(), F_OK), 0);
    DatasetPtr poDS = OpenDS(osFile);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 3);
    EXPECT_STREQ(poDS->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"),
                 "YCbCr JPEG");
    EXPECT_STREQ(poDS->GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE"), "COG");
    ASSERT_EQ(poDS->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
    std::string osMask(osAlpha.size(), '\0');
    ASSERT_EQ(poDS->GetRasterBand(1)->GetMaskBand()->RasterIO(
                  VF_Read, 0, 0, nSize, nSize, &osMask[0], nSize, nSize,
                  VDT_Byte, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(osMask, osAlpha);
    // 300 and 150 pixels wide.
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 2);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetMaskBand()->GetOverviewCount(), 2);
    // Lossy, but near the source where the mask says there is data.
    std::vector<uint8_t> abyOut(static_cast<size_t>(nSize) * nSize);
    std::vector<uint8_t> abySrc(abyOut.size());
    ASSERT_EQ(poDS->GetRasterBand(2)->RasterIO(VF_Read, 0, 0, nSize, nSize,
                                               abyOut.data(), nSize, nSize,
                                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    poSrc->GetRasterBand(2)->RasterIO(VF_Read, 0, 0, nSize, nSize,
                                      abySrc.data(), nSize, nSize, VDT_Byte, 0,
                                      0, nullptr);
    double dfSum = 0;
    for (size_t i = 0; i < abyOut.size(); ++i)
        dfSum += std::abs(int(abyOut[i]) - int(abySrc[i]));
    EXPECT_LT(dfSum / abyOut.size(), 8.0);
    if (voxatest::PythonHasModules("tifffile numpy"))
    {
        const std::string osCheck = TifffileCOGCheck(osFile);
        EXPECT_EQ(osCheck.substr(0, 3), "OK ") << osCheck;
    }
}

// The whole world in geographic coordinates onto web mercator: the rows
// beyond the projection's latitude limit are left out, and the alpha band
// is added only for a source without nodata unless ADD_ALPHA says no.
TEST(GTiffCOG, WorldReprojectedToWebMercator)
{
    struct Case
    {
        bool bNoData;
        const char *pszAddAlpha;
        int nBands;
    };
    const Case asCases[] = {
        {false, nullptr, 2},
        {false, "NO", 1},
        {true, nullptr, 1},
    };
    TempDir oDir;
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.nBands);
        DatasetPtr poSrc = MakeSource(360, 180, 1);
        const double adfGT[6] = {-180, 1, 0, 90, 0, -1};
        SetGeoref(poSrc.get(), "EPSG:4326", adfGT);
        if (c.bNoData)
            poSrc->GetRasterBand(1)->SetNoDataValue(255);
        QOXStringList aos;
        aos.SetNameValue("TARGET_SRS", "EPSG:3857");
        aos.SetNameValue("RESAMPLING", "NEAREST");
        if (c.pszAddAlpha)
            aos.SetNameValue("ADD_ALPHA", c.pszAddAlpha);
        const std::string osFile = oDir.Path("world.tif");
        std::vector<double> adfProgress;
        const auto pfnProgress = [](double dfComplete, const char *,
                                    void *pData) -> int
        {
            static_cast<std::vector<double> *>(pData)->push_back(dfComplete);
            return TRUE;
        };
        {
            DatasetPtr poOut(COGDrv()->CreateCopy(osFile.c_str(), poSrc.get(),
                                                  false, aos.List(),
                                                  pfnProgress, &adfProgress));
            ASSERT_NE(poOut, nullptr);
        }
        // The warp, the overviews and the final copy share one progress
        // that only goes forward and ends complete.
        ASSERT_FALSE(adfProgress.empty());
        EXPECT_TRUE(std::is_sorted(adfProgress.begin(), adfProgress.end()));
        EXPECT_DOUBLE_EQ(adfProgress.back(), 1.0);
        // The warp reports along the way, not only at the end.
        const auto oFirstStep =
            std::upper_bound(adfProgress.begin(), adfProgress.end(), 0.0);
        ASSERT_NE(oFirstStep, adfProgress.end());
        EXPECT_LT(*oFirstStep, 0.5);
        EXPECT_NE(access((osFile + ".warped.tif.tmp").c_str(), F_OK), 0);
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterCount(), c.nBands);
        double adfOut[6];
        ASSERT_EQ(poDS->GetGeoTransform(adfOut), QE_None);
        EXPECT_NEAR(adfOut[3], 20037508.34, 20037508.34 * 0.02);
        const double dfBottom = adfOut[3] + poDS->GetRasterYSize() * adfOut[5];
        EXPECT_NEAR(dfBottom, -20037508.34, 20037508.34 * 0.02);
        int bHasNoData = FALSE;
        poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
        EXPECT_EQ(bHasNoData != 0, c.bNoData);
        // The source pixel at 10.5 E, 0.5 N lands near the centre column
        // of the equator row, with the same value (nearest resampling).
        const int nX = static_cast<int>((1168854.65 - adfOut[0]) / adfOut[1]);
        const int nY = static_cast<int>((55660.0 - adfOut[3]) / adfOut[5]);
        double dfValue = 0;
        ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, nX, nY, 1, 1,
                                                   &dfValue, 1, 1, VDT_Float64,
                                                   0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(dfValue, (190 * 3 + 89 * 7 + 40) % 251);
    }
}
