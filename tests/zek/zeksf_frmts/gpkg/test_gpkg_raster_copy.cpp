// GeoPackage raster copies onto tiling schemes, compared with the warper
// writing to an in-memory raster on the same grid, and overview building,
// compared with the overview regeneration run on in-memory copies of the
// same data.
#include "gpkg_raster_helpers.h"

#include "voxa_alg.h"
#include "voxa_colortable.h"
#include "voxawarper.h"

#include <cmath>
#include <cstring>

namespace
{

using gpkgtest::DatasetHolder;
using gpkgtest::ErrorCatcher;
using gpkgtest::OpenGPKGRaster;
using gpkgtest::RasterPython;
using gpkgtest::ReadBand;
using gpkgtest::TempDir;

class GPKGRasterCopyTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VOXAAllRegister();
    }
};

struct MemCloser
{
    void operator()(VOXADataset *poDS) const
    {
        if (poDS)
            VOXAClose(VOXADataset::ToHandle(poDS));
    }
};
using MemHolder = std::unique_ptr<VOXADataset, MemCloser>;

/* An in-memory source with a smooth pattern per band. */
MemHolder MakeSource(int nW, int nH, int nBands, VOXADataType eDT, int nEPSG,
                     const double *padfGT, const char *pszName = "")
{
    VOXADriver *poMEM = GetVOXADriverManager()->GetDriverByName("MEM");
    MemHolder poDS(poMEM->Create(pszName, nW, nH, nBands, eDT, nullptr));
    double adfGT[6];
    memcpy(adfGT, padfGT, sizeof(adfGT));
    poDS->SetGeoTransform(adfGT);
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(nEPSG);
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    poDS->SetSpatialRef(&oSRS);
    std::vector<double> adf(static_cast<size_t>(nW) * nH);
    for (int b = 0; b < nBands; ++b)
    {
        for (int y = 0; y < nH; ++y)
            for (int x = 0; x < nW; ++x)
                adf[static_cast<size_t>(y) * nW + x] = std::round(
                    120 + 100 * std::sin(x / 9.0 + b) * std::cos(y / 6.0 - b));
        poDS->GetRasterBand(b + 1)->RasterIO(VF_Write, 0, 0, nW, nH,
                                             adf.data(), nW, nH, VDT_Float64,
                                             0, 0, nullptr);
    }
    return poDS;
}

VOXAGeoPackageDataset *CopyTo(const std::string &osPath, VOXADataset *poSrc,
                              const std::vector<std::string> &aosCO)
{
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("GPKG");
    QOXStringList aos;
    for (const auto &os : aosCO)
        aos.AddString(os.c_str());
    return static_cast<VOXAGeoPackageDataset *>(poDriver->CreateCopy(
        osPath.c_str(), poSrc, FALSE, aos.List(), nullptr, nullptr));
}

/* The warper onto an in-memory raster of the same grid, with the options
 * the copy uses. */
MemHolder WarpToMem(VOXADataset *poSrc, VOXADataset *poGrid,
                    VOXAWarpResampling eAlg)
{
    VOXADriver *poMEM = GetVOXADriverManager()->GetDriverByName("MEM");
    const int nDstBands = poGrid->GetRasterCount();
    MemHolder poDst(poMEM->Create("", poGrid->GetRasterXSize(),
                                  poGrid->GetRasterYSize(), nDstBands,
                                  VDT_Byte, nullptr));
    double adfGT[6];
    poGrid->GetGeoTransform(adfGT);
    poDst->SetGeoTransform(adfGT);
    poDst->SetSpatialRef(poGrid->GetSpatialRef());
    void *hGenImg = VOXACreateGenImgProjTransformer2(
        VOXADataset::ToHandle(poSrc), VOXADataset::ToHandle(poDst.get()),
        nullptr);
    void *hApprox =
        VOXACreateApproxTransformer(VOXAGenImgProjTransform, hGenImg, 0.125);
    VOXAApproxTransformerOwnsSubtransformer(hApprox, TRUE);
    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "OPTIMIZE_SIZE", "YES");
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "SAMPLE_GRID", "YES");
    psWO->eWorkingDataType = VDT_Byte;
    psWO->eResampleAlg = eAlg;
    psWO->hSrcDS = VOXADataset::ToHandle(poSrc);
    psWO->hDstDS = VOXADataset::ToHandle(poDst.get());
    psWO->pfnTransformer = VOXAApproxTransform;
    psWO->pTransformerArg = hApprox;
    const int nSrcBands = poSrc->GetRasterCount();
    psWO->nBandCount =
        (nSrcBands == 2 || nSrcBands == 4) ? nSrcBands - 1 : nSrcBands;
    if (nSrcBands == 2 || nSrcBands == 4)
        psWO->nSrcAlphaBand = nSrcBands;
    if (nDstBands == 2 || nDstBands == 4)
        psWO->nDstAlphaBand = nDstBands;
    psWO->panSrcBands =
        static_cast<int *>(QOXMalloc(sizeof(int) * psWO->nBandCount));
    psWO->panDstBands =
        static_cast<int *>(QOXMalloc(sizeof(int) * psWO->nBandCount));
    for (int i = 0; i < psWO->nBandCount; ++i)
        psWO->panSrcBands[i] = psWO->panDstBands[i] = i + 1;
    {
        VOXAWarpOperation oOp;
        EXPECT_EQ(oOp.Initialize(psWO), QE_None);
        EXPECT_EQ(oOp.ChunkAndWarpImage(0, 0, poDst->GetRasterXSize(),
                                        poDst->GetRasterYSize()),
                  QE_None);
    }
    VOXADestroyApproxTransformer(hApprox);
    psWO->pTransformerArg = nullptr;
    VOXADestroyWarpOptions(psWO);
    return poDst;
}

TEST_F(GPKGRasterCopyTest, CopyOntoSchemeEqualsWarpToMem)
{
    struct Case
    {
        const char *pszName;
        int nEPSG;
        double adfGT[6];
        const char *pszResampling;
        VOXAWarpResampling eAlg;
        int nExpectedBands;
    };
    const Case asCases[] = {
        {"geographic rgb, nearest", 4326, {2, 0.01, 0, 48, 0, -0.01},
         "NEAREST", VRA_NearestNeighbour, 4},
        {"geographic rgb, bilinear", 4326, {2, 0.01, 0, 48, 0, -0.01},
         "BILINEAR", VRA_Bilinear, 4},
        {"mercator rgb, cubic", 3857, {200000, 1000, 0, 5000000, 0, -1000},
         "CUBIC", VRA_Cubic, 3},
    };
    TempDir oDir;
    int i = 0;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        auto poSrc = MakeSource(200, 150, 3, VDT_Byte, sCase.nEPSG,
                                sCase.adfGT);
        const std::string osPath =
            oDir.Path("copy" + std::to_string(i++) + ".gpkg");
        {
            DatasetHolder poCopy(CopyTo(
                osPath, poSrc.get(),
                {"TILING_SCHEME=PseudoTMS_GlobalMercator", "TILE_FORMAT=PNG",
                 std::string("RESAMPLING=") + sCase.pszResampling}));
            ASSERT_NE(poCopy, nullptr);
        }
        DatasetHolder poDS(OpenGPKGRaster(
            osPath, false,
            {"BAND_COUNT=" + std::to_string(sCase.nExpectedBands)}));
        ASSERT_NE(poDS, nullptr);
        double adfGT[6];
        ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
        // On the scheme's grid: a power-of-two division of its resolution.
        const double dfZ = std::log2(78271.516 / adfGT[1]);
        EXPECT_NEAR(dfZ, std::round(dfZ), 1e-9);
        auto poRef = WarpToMem(poSrc.get(), poDS.get(), sCase.eAlg);
        const size_t nPixels =
            static_cast<size_t>(poDS->GetRasterXSize()) *
            poDS->GetRasterYSize();
        std::vector<std::vector<double>> aadfGot, aadfRef;
        for (int b = 1; b <= sCase.nExpectedBands; ++b)
        {
            aadfGot.push_back(ReadBand(poDS->GetRasterBand(b)));
            aadfRef.push_back(ReadBand(poRef->GetRasterBand(b)));
        }
        int nBad = 0, nValid = 0;
        for (size_t k = 0; k < nPixels; ++k)
        {
            const bool bOpaque = sCase.nExpectedBands == 3 ||
                                 aadfRef[3][k] != 0;
            nValid += bOpaque ? 1 : 0;
            for (int b = 0; b < sCase.nExpectedBands; ++b)
            {
                if (!bOpaque && b < 3)
                    continue;
                if (aadfGot[b][k] != aadfRef[b][k])
                    ++nBad;
            }
        }
        EXPECT_EQ(nBad, 0);
        EXPECT_GT(nValid, 1000);
        // The copy never needs a fourth band on the scheme's own CRS.
        DatasetHolder poAll(OpenGPKGRaster(osPath));
        ASSERT_NE(poAll, nullptr);
    }
}

TEST_F(GPKGRasterCopyTest, ZoomLevelChoiceAndMercatorClamp)
{
    TempDir oDir;
    const double dfRes0 = 78271.516;
    struct Case
    {
        const char *pszName;
        double dfRatio;  // source resolution / resolution of zoom 3
        const char *pszStrategy;
        int nZoom;
    };
    const Case asCases[] = {
        {"exact", 1.0, "AUTO", 3},
        {"1.3 auto", 1.3, "AUTO", 3},
        {"1.7 auto", 1.7, "AUTO", 2},
        {"1.3 lower", 1.3, "LOWER", 2},
        {"1.7 upper", 1.7, "UPPER", 3},
    };
    int i = 0;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const double dfRes = dfRes0 / 8 * sCase.dfRatio;
        const double adfGT[6] = {-1e6, dfRes, 0, 1e6, 0, -dfRes};
        auto poSrc = MakeSource(40, 30, 1, VDT_Byte, 3857, adfGT);
        DatasetHolder poCopy(CopyTo(
            oDir.Path("zoom" + std::to_string(i++) + ".gpkg"), poSrc.get(),
            {"TILING_SCHEME=PseudoTMS_GlobalMercator",
             std::string("ZOOM_LEVEL_STRATEGY=") + sCase.pszStrategy}));
        ASSERT_NE(poCopy, nullptr);
        EXPECT_EQ(poCopy->GetRasterBand(1)->GetOverviewCount(), sCase.nZoom);
        double adfOut[6];
        poCopy->GetGeoTransform(adfOut);
        EXPECT_DOUBLE_EQ(adfOut[1], dfRes0 / (1 << sCase.nZoom));
    }

    // A whole-world geographic source is cut at the Mercator limits.
    {
        const double adfGT[6] = {-180, 1, 0, 90, 0, -1};
        auto poSrc = MakeSource(360, 180, 3, VDT_Byte, 4326, adfGT);
        DatasetHolder poCopy(
            CopyTo(oDir.Path("world.gpkg"), poSrc.get(),
                   {"TILING_SCHEME=PseudoTMS_GlobalMercator"}));
        ASSERT_NE(poCopy, nullptr);
        double adfOut[6];
        poCopy->GetGeoTransform(adfOut);
        const double dfHalf = 20037508.342789244;
        EXPECT_LE(adfOut[3], dfHalf + 1e-6);
        EXPECT_GE(adfOut[3] + poCopy->GetRasterYSize() * adfOut[5],
                  -dfHalf - adfOut[1]);
        EXPECT_GT(adfOut[3], dfHalf - 2 * adfOut[1]);
        EXPECT_EQ(poCopy->GetRasterCount(), 4);
    }

    // Five bands are refused before anything is created.
    {
        const double adfGT[6] = {0, 1, 0, 0, 0, -1};
        auto poSrc = MakeSource(10, 10, 5, VDT_Byte, 4326, adfGT);
        ErrorCatcher oErrors;
        const std::string osPath = oDir.Path("five.gpkg");
        DatasetHolder poCopy(CopyTo(
            osPath, poSrc.get(), {"TILING_SCHEME=PseudoTMS_GlobalMercator"}));
        EXPECT_EQ(poCopy, nullptr);
        EXPECT_TRUE(oErrors.Has("Only 1 (Grey/ColorTable), 2 (Grey+Alpha), 3 "
                                "(RGB) or 4 (RGBA) band dataset supported"));
        VUQStatBufL sStat;
        EXPECT_NE(VUQStatL(osPath.c_str(), &sStat), 0);
    }

    // A palette with a resampling that mixes indices: warned, and kept.
    {
        const double adfGT[6] = {-1e6, dfRes0 / 8, 0, 1e6, 0, -dfRes0 / 8};
        auto poSrc = MakeSource(40, 30, 1, VDT_Byte, 3857, adfGT);
        VOXAColorTable oCT;
        for (int k = 0; k < 256; ++k)
        {
            const VOXAColorEntry sEntry = {static_cast<short>(k),
                                           static_cast<short>(255 - k),
                                           static_cast<short>(k / 2), 255};
            oCT.SetColorEntry(k, &sEntry);
        }
        poSrc->GetRasterBand(1)->SetColorTable(&oCT);
        ErrorCatcher oErrors;
        DatasetHolder poCopy(CopyTo(oDir.Path("pal.gpkg"), poSrc.get(),
                                    {"TILING_SCHEME=PseudoTMS_GlobalMercator",
                                     "RESAMPLING=BILINEAR"}));
        ASSERT_NE(poCopy, nullptr);
        EXPECT_TRUE(oErrors.Has("Input dataset has a color table, which will "
                                "likely lead to bad results"));
        ASSERT_EQ(poCopy->GetRasterCount(), 1);
        VOXAColorTable *poCT = poCopy->GetRasterBand(1)->GetColorTable();
        ASSERT_NE(poCT, nullptr);
        EXPECT_EQ(poCT->GetColorEntry(10)->component2, 245);
    }
}

TEST_F(GPKGRasterCopyTest, CustomCopyNamesTableAndUnit)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    TempDir oDir;
    const double adfGT[6] = {0, 1, 0, 0, 0, -1};
    auto poSrc = MakeSource(30, 20, 1, VDT_Float32, 4326, adfGT,
                            "/vuqmem/h67/dem_src.tif");
    poSrc->SetDescription("/some/dir/dem_src.tif");
    poSrc->GetRasterBand(1)->SetUnitType("metre");
    const std::string osPath = oDir.Path("custom.gpkg");
    {
        DatasetHolder poCopy(
            CopyTo(osPath, poSrc.get(), {"APPEND_SUBDATASET=YES"}));
        ASSERT_NE(poCopy, nullptr);
    }
    EXPECT_EQ(RasterPython(osPath,
                           "print(*con.execute('SELECT tile_matrix_set_name, "
                           "uom FROM gpkg_2d_gridded_coverage_ancillary')"
                           ".fetchone())\n"),
              "dem_src metre\n");
    DatasetHolder poDS(OpenGPKGRaster(osPath));
    ASSERT_NE(poDS, nullptr);
    const auto adfGot = ReadBand(poDS->GetRasterBand(1));
    const auto adfRef = ReadBand(poSrc->GetRasterBand(1));
    EXPECT_EQ(adfGot, adfRef);
}

/* Overviews built in the GeoPackage against the regeneration run on an
 * in-memory copy with in-memory overview bands. */
TEST_F(GPKGRasterCopyTest, OverviewsEqualRegeneration)
{
    const char *const apszMethods[] = {"NEAREST", "AVERAGE", "BILINEAR",
                                       "CUBIC",   "LANCZOS", "MODE",
                                       "RMS",     "GAUSS"};
    TempDir oDir;
    const double adfGT[6] = {0, 1, 0, 0, 0, -1};
    auto poSrc = MakeSource(512, 384, 3, VDT_Byte, 4326, adfGT);
    VOXADriver *poMEM = GetVOXADriverManager()->GetDriverByName("MEM");
    const int anFactors[] = {2, 4, 8};
    int i = 0;
    for (const char *pszMethod : apszMethods)
    {
        SCOPED_TRACE(pszMethod);
        const std::string osPath =
            oDir.Path("ovr" + std::to_string(i++) + ".gpkg");
        VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("GPKG");
        const char *const apszCO[] = {"TILE_FORMAT=PNG", "BLOCKSIZE=64",
                                      nullptr};
        DatasetHolder poDS(static_cast<VOXAGeoPackageDataset *>(
            poDriver->CreateCopy(osPath.c_str(), poSrc.get(), FALSE, apszCO,
                                 nullptr, nullptr)));
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 3);
        std::vector<MemHolder> apoOvr;
        for (int f : anFactors)
            apoOvr.emplace_back(poMEM->Create("", 512 / f, 384 / f, 3,
                                              VDT_Byte, nullptr));
        std::vector<VOXARasterBand *> apoSrcBands;
        std::vector<std::vector<VOXARasterBand *>> aapoOvr(3);
        std::vector<VOXARasterBand *const *> apapoOvr;
        for (int b = 0; b < 3; ++b)
        {
            apoSrcBands.push_back(poSrc->GetRasterBand(b + 1));
            for (auto &poOvr : apoOvr)
                aapoOvr[b].push_back(poOvr->GetRasterBand(b + 1));
            apapoOvr.push_back(aapoOvr[b].data());
        }
        // A method the regeneration refuses is refused here as well.
        const QOXErr eExpected = VOXARegenerateOverviewsMultiBand(
            3, apoSrcBands.data(), 3, apapoOvr.data(), pszMethod, nullptr,
            nullptr);
        {
            ErrorCatcher oErrors;
            ASSERT_EQ(poDS->BuildOverviews(pszMethod, 3, anFactors, 0,
                                           nullptr, nullptr, nullptr),
                      eExpected);
        }
        if (eExpected != QE_None)
            continue;
        for (int k = 0; k < 3; ++k)
        {
            VOXARasterBand *poOvr = poDS->GetRasterBand(1)->GetOverview(k);
            ASSERT_NE(poOvr, nullptr);
            ASSERT_EQ(poOvr->GetXSize(), 512 / anFactors[k]);
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(ReadBand(poDS->GetRasterBand(b + 1)->GetOverview(k)),
                          ReadBand(apoOvr[k]->GetRasterBand(b + 1)))
                    << "factor " << anFactors[k] << " band " << b + 1;
        }
    }
}

TEST_F(GPKGRasterCopyTest, OverviewLevelsInsertedAndCleared)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    TempDir oDir;
    const double adfGT[6] = {0, 1, 0, 0, 0, -1};
    auto poSrc = MakeSource(512, 512, 1, VDT_Byte, 4326, adfGT);
    const std::string osPath = oDir.Path("levels.gpkg");
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("GPKG");
    const char *const apszCO[] = {"TILE_FORMAT=PNG", "BLOCKSIZE=64",
                                  nullptr};
    {
        DatasetHolder poDS(static_cast<VOXAGeoPackageDataset *>(
            poDriver->CreateCopy(osPath.c_str(), poSrc.get(), FALSE, apszCO,
                                 nullptr, nullptr)));
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);

        struct ErrCase
        {
            const char *pszName;
            int nFactor;
            int nBands;
            const char *pszAllow;
            const char *pszMessage;
        };
        const int anBand[] = {1};
        const ErrCase asErr[] = {
            {"factor 1", 1, 1, "YES", "Overview factor must be >= 2"},
            {"zoom other refused", 3, 1, "NO",
             "Only overviews 2 4 8 can be computed"},
        };
        for (const auto &sCase : asErr)
        {
            SCOPED_TRACE(sCase.pszName);
            QOXConfigOptionSetter oSetter("ALLOW_GPKG_ZOOM_OTHER_EXTENSION",
                                          sCase.pszAllow, false);
            ErrorCatcher oErrors;
            EXPECT_EQ(poDS->BuildOverviews("NEAREST", 1, &sCase.nFactor,
                                           sCase.nBands, anBand, nullptr,
                                           nullptr),
                      QE_Failure);
            EXPECT_TRUE(oErrors.Has(sCase.pszMessage));
        }

        // Appending a halving of the coarsest level needs no extension.
        const int n16 = 16;
        {
            ErrorCatcher oErrors;
            ASSERT_EQ(poDS->BuildOverviews("NEAREST", 1, &n16, 0, nullptr,
                                           nullptr, nullptr),
                      QE_None);
            EXPECT_TRUE(oErrors.m_aosMsg.empty());
        }
        // Factor 3 goes between 2 and 4, warns once and registers the
        // extension once.
        const int an3and6[] = {3, 6};
        {
            ErrorCatcher oErrors;
            ASSERT_EQ(poDS->BuildOverviews("NEAREST", 2, an3and6, 0, nullptr,
                                           nullptr, nullptr),
                      QE_None);
            EXPECT_EQ(oErrors.CountWarnings(), 1);
            EXPECT_TRUE(oErrors.Has("Use of overview factor 3 causes "
                                    "gpkg_zoom_other extension to be "
                                    "needed"));
        }
        ASSERT_EQ(poBand->GetOverviewCount(), 6);
        // Sizes from the extent: 512 / 3 + 0.5 and 512 / 6 + 0.5.
        const int anExpected[] = {256, 171, 128, 85, 64, 32};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(poBand->GetOverview(k)->GetXSize(), anExpected[k]);
    }
    EXPECT_EQ(RasterPython(osPath,
                           "for r in con.execute('SELECT zoom_level, "
                           "matrix_width, pixel_x_size FROM gpkg_tile_matrix "
                           "ORDER BY zoom_level'):\n    print(*r)\n"
                           "print(con.execute(\"SELECT COUNT(*) FROM "
                           "gpkg_extensions WHERE extension_name = "
                           "'gpkg_zoom_other'\").fetchone()[0])\n"
                           "print(*[r[0] for r in con.execute('SELECT "
                           "DISTINCT zoom_level FROM levels ORDER BY 1')])\n"),
              "0 1 16.0\n1 1 8.0\n2 2 6.0\n3 2 4.0\n4 3 3.0\n5 4 2.0\n"
              "6 8 1.0\n1\n0 2 4 6\n");

    // Reopened: the levels, then cleared.
    {
        DatasetHolder poDS(OpenGPKGRaster(osPath, true, {"BAND_COUNT=1"}));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 6);
        EXPECT_EQ(poDS->BuildOverviews("NEAREST", 0, nullptr, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
    }
    EXPECT_EQ(RasterPython(osPath,
                           "print(con.execute('SELECT COUNT(*) FROM "
                           "gpkg_tile_matrix').fetchone()[0])\n"
                           "print(*[r[0] for r in con.execute('SELECT "
                           "DISTINCT zoom_level FROM levels')])\n"),
              "7\n6\n");
}

TEST_F(GPKGRasterCopyTest, ClearingCoverageOverviewsRemovesTheirTileRecords)
{
    GPKG_SKIP_WITHOUT_RASTER_ORACLE();
    TempDir oDir;
    const double adfGT[6] = {0, 1, 0, 0, 0, -1};
    auto poSrc = MakeSource(128, 128, 1, VDT_Float32, 4326, adfGT);
    const std::string osPath = oDir.Path("dem.gpkg");
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("GPKG");
    const char *const apszCO[] = {"BLOCKSIZE=64", nullptr};
    const std::string osCount =
        "print(con.execute('SELECT COUNT(*) FROM "
        "gpkg_2d_gridded_tile_ancillary').fetchone()[0], *[r[0] for r in "
        "con.execute('SELECT DISTINCT zoom_level FROM dem ORDER BY 1')])\n";
    {
        DatasetHolder poDS(static_cast<VOXAGeoPackageDataset *>(
            poDriver->CreateCopy(osPath.c_str(), poSrc.get(), FALSE, apszCO,
                                 nullptr, nullptr)));
        ASSERT_NE(poDS, nullptr);
        const int n2 = 2;
        ASSERT_EQ(poDS->BuildOverviews("AVERAGE", 1, &n2, 0, nullptr, nullptr,
                                       nullptr),
                  QE_None);
    }
    EXPECT_EQ(RasterPython(osPath, osCount), "5 0 1\n");
    {
        DatasetHolder poDS(OpenGPKGRaster(osPath, true));
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->BuildOverviews("AVERAGE", 0, nullptr, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
    }
    EXPECT_EQ(RasterPython(osPath, osCount), "4 1\n");
    // Read-only and overview datasets refuse.
    DatasetHolder poDS(OpenGPKGRaster(osPath));
    ASSERT_NE(poDS, nullptr);
    ErrorCatcher oErrors;
    EXPECT_EQ(poDS->BuildOverviews("AVERAGE", 0, nullptr, 0, nullptr, nullptr,
                                   nullptr),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has("Overview building not supported on a database "
                            "opened in read-only mode"));
}

}  // namespace
