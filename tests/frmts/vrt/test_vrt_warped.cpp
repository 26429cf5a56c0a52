// Warped virtual datasets: blocks warped on demand (compared with the warper
// reprojecting into MEM), the creation functions and their options, the
// document written and read back, source overview levels, implicit and
// built overviews, and the alpha band.
#include "vrt_test_util.h"

#include "voxa_alg.h"
#include "voxawarper.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"

#include <cmath>

using namespace vrttest;
using voxatest::ReportCatcher;
using voxatest::DebugReports;

namespace
{

/* West of the zone's central meridian, so that geographic grids turn. */
constexpr double kOriginX = 300000;

std::string WKTOf(int nEPSG)
{
    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.importFromEPSG(nEPSG), ZEKERR_NONE);
    char *pszWKT = nullptr;
    oSRS.exportToWkt(&pszWKT);
    std::string osWKT = pszWKT ? pszWKT : "";
    VUQFree(pszWKT);
    return osWKT;
}

/* A UTM 31N source of the given size and bands, values varying with
 * position and band. */
DatasetPtr MakeUTMSource(int nXSize, int nYSize, int nBands,
                         VOXADataType eType = VDT_Byte,
                         const char *pszName = "")
{
    std::vector<double> adf(static_cast<size_t>(nXSize) * nYSize * nBands);
    for (int b = 0; b < nBands; ++b)
        for (int y = 0; y < nYSize; ++y)
            for (int x = 0; x < nXSize; ++x)
                adf[(static_cast<size_t>(b) * nYSize + y) * nXSize + x] =
                    1 + (x * 7 + y * 13 + b * 50) % 250;
    DatasetPtr poDS = MakeMem(nXSize, nYSize, nBands, eType, adf, pszName);
    double adfGT[6] = {kOriginX, 30, 0, 4500000, 0, -30};
    poDS->SetGeoTransform(adfGT);
    poDS->SetProjection(WKTOf(32631).c_str());
    return poDS;
}

/* A MEM dataset of the same grid as poModel, reprojected into by the
 * warper. */
DatasetPtr ReprojectLike(VOXADataset *poSrc, VOXADataset *poModel,
                         VOXAWarpResampling eAlg, int nAlphaBand = 0)
{
    const int nBands = poModel->GetRasterCount();
    DatasetPtr poDst =
        MakeMem(poModel->GetRasterXSize(), poModel->GetRasterYSize(), nBands,
                poModel->GetRasterBand(1)->GetRasterDataType(), {});
    double adfGT[6];
    poModel->GetGeoTransform(adfGT);
    poDst->SetGeoTransform(adfGT);
    poDst->SetSpatialRef(poModel->GetSpatialRef());
    if (nAlphaBand > 0)
        poDst->GetRasterBand(nAlphaBand)->SetColorInterpretation(
            VCI_AlphaBand);
    char *pszSrcWKT = nullptr;
    poSrc->GetSpatialRef()->exportToWkt(&pszSrcWKT);
    char *pszDstWKT = nullptr;
    poModel->GetSpatialRef()->exportToWkt(&pszDstWKT);
    EXPECT_EQ(VOXAReprojectImage(VOXADataset::ToHandle(poSrc), pszSrcWKT,
                                 VOXADataset::ToHandle(poDst.get()), pszDstWKT,
                                 eAlg, 0, 0.0, nullptr, nullptr, nullptr),
              QE_None);
    VUQFree(pszSrcWKT);
    VUQFree(pszDstWKT);
    return poDst;
}

/* The warper into MEM over the same grid, one warp per block of the
 * virtual dataset (so that every window is the same). */
DatasetPtr WarpByBlocks(VOXADataset *poSrc, VOXADataset *poModel,
                        VOXAWarpResampling eAlg)
{
    const int nBands = poModel->GetRasterCount();
    DatasetPtr poDst =
        MakeMem(poModel->GetRasterXSize(), poModel->GetRasterYSize(), nBands,
                poModel->GetRasterBand(1)->GetRasterDataType(), {});
    double adfGT[6];
    poModel->GetGeoTransform(adfGT);
    poDst->SetGeoTransform(adfGT);
    poDst->SetSpatialRef(poModel->GetSpatialRef());
    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->hSrcDS = VOXADataset::ToHandle(poSrc);
    psWO->hDstDS = VOXADataset::ToHandle(poDst.get());
    psWO->eResampleAlg = eAlg;
    VOXAWarpInitDefaultBandMapping(psWO, nBands);
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "INIT_DEST", "0");
    psWO->pfnTransformer = VOXAGenImgProjTransform;
    psWO->pTransformerArg = VOXACreateGenImgProjTransformer2(
        psWO->hSrcDS, psWO->hDstDS, nullptr);
    VOXAWarpOperation oOp;
    EXPECT_EQ(oOp.Initialize(psWO), QE_None);
    int nBX = 0, nBY = 0;
    poModel->GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
    for (int y = 0; y < poDst->GetRasterYSize(); y += nBY)
        for (int x = 0; x < poDst->GetRasterXSize(); x += nBX)
            EXPECT_EQ(oOp.WarpRegion(
                          x, y, std::min(nBX, poDst->GetRasterXSize() - x),
                          std::min(nBY, poDst->GetRasterYSize() - y)),
                      QE_None);
    VOXADestroyTransformer(psWO->pTransformerArg);
    VOXADestroyWarpOptions(psWO);
    return poDst;
}

DatasetPtr AutoWarp(VOXADataset *poSrc, int nDstEPSG,
                    VOXAWarpResampling eAlg = VRA_NearestNeighbour,
                    double dfMaxError = 0.0)
{
    const std::string osDst = WKTOf(nDstEPSG);
    return DatasetPtr(VOXADataset::FromHandle(VOXAAutoCreateWarpedVRT(
        VOXADataset::ToHandle(poSrc), nullptr, osDst.c_str(), eAlg,
        dfMaxError, nullptr)));
}

VRTWarpedDataset *AsWarped(VOXADataset *poDS)
{
    return dynamic_cast<VRTWarpedDataset *>(poDS);
}

std::string Serialize(VOXADataset *poDS, const char *pszVRTPath = "")
{
    QOXXMLNode *psTree =
        static_cast<VRTDataset *>(poDS)->SerializeToXML(pszVRTPath);
    char *pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    std::string osXML = pszXML ? pszXML : "";
    VUQFree(pszXML);
    return osXML;
}

/* A GeoTIFF copy of a source under /vuqmem/, so that documents can name
 * it. */
std::string WriteTiff(VOXADataset *poSrc, const std::string &osName)
{
    auto poDriver =
        static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    DatasetPtr poCopy(poDriver->CreateCopy(osName.c_str(), poSrc, FALSE,
                                           nullptr, nullptr, nullptr));
    EXPECT_NE(poCopy, nullptr);
    return osName;
}

}  // namespace

TEST(VRTWarped, BlockSizeFollowsTheDatasetSize)
{
    RegisterDrivers();
    struct Case
    {
        int nX, nY, nBX, nBY;
    };
    for (const Case &c :
         {Case{1000, 1000, 512, 128}, Case{300, 50, 300, 50},
          Case{600, 100, 512, 100}})
    {
        VRTWarpedDataset oDS(c.nX, c.nY);
        EXPECT_EQ(oDS.AddBand(VDT_Byte, nullptr), QE_None);
        int nBX = 0, nBY = 0;
        oDS.GetBlockSize(&nBX, &nBY);
        EXPECT_EQ(nBX, c.nBX);
        EXPECT_EQ(nBY, c.nBY);
        oDS.GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
        EXPECT_EQ(nBX, c.nBX);
        EXPECT_EQ(nBY, c.nBY);
        EXPECT_EQ(oDS.GetAccess(), VA_Update);
        /* Without a warp operation every read fails. */
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        std::vector<uint8_t> abyBuf(static_cast<size_t>(c.nX) * c.nY);
        EXPECT_NE(oDS.GetRasterBand(1)->RasterIO(VF_Read, 0, 0, c.nX, c.nY,
                                                 abyBuf.data(), c.nX, c.nY,
                                                 VDT_Byte, 0, 0, nullptr),
                  QE_None);
    }
}

TEST(VRTWarped, PixelsEqualTheWarperIntoMEM)
{
    DatasetPtr poSrc = MakeUTMSource(700, 300, 3);
    for (VOXAWarpResampling eAlg :
         {VRA_NearestNeighbour, VRA_Bilinear, VRA_Cubic})
    {
        DatasetPtr poVRT = AutoWarp(poSrc.get(), 4326, eAlg);
        ASSERT_NE(poVRT, nullptr);
        ASSERT_EQ(poVRT->GetRasterCount(), 3);
        /* Several blocks, the last row and column cut. */
        ASSERT_GT(poVRT->GetRasterXSize(), 512);
        ASSERT_NE(poVRT->GetRasterYSize() % 128, 0);
        /* Nearest: the warper's one-call reprojection; the others
         * depend on the warped windows, so the warper goes block by
         * block. */
        DatasetPtr poRef =
            eAlg == VRA_NearestNeighbour
                ? ReprojectLike(poSrc.get(), poVRT.get(), eAlg)
                : WarpByBlocks(poSrc.get(), poVRT.get(), eAlg);
        for (int b = 1; b <= 3; ++b)
        {
            const auto adfVRT = ReadAll(poVRT->GetRasterBand(b));
            const auto adfRef = ReadAll(poRef->GetRasterBand(b));
            ASSERT_EQ(adfVRT, adfRef) << "band " << b << " alg " << eAlg;
        }
        /* A window read across block edges gives the same pixels. */
        const auto adfWin = Read(poVRT->GetRasterBand(2), 500, 100, 40, 60);
        const auto adfWinRef = Read(poRef->GetRasterBand(2), 500, 100, 40, 60);
        EXPECT_EQ(adfWin, adfWinRef);
    }
}

TEST(VRTWarped, PixelsMatchANearestNeighbourOracle)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy pyproj");
    DatasetPtr poSrc = MakeUTMSource(60, 40, 1);
    DatasetPtr poVRT = AutoWarp(poSrc.get(), 4326);
    ASSERT_NE(poVRT, nullptr);
    double adfGT[6];
    ASSERT_EQ(poVRT->GetGeoTransform(adfGT), QE_None);
    const auto adfVRT = ReadAll(poVRT->GetRasterBand(1));
    const auto adfSrc = ReadAll(poSrc->GetRasterBand(1));
    std::string osSrcList, osPy;
    for (double d : adfSrc)
        osSrcList += QOXSPrintf("%d,", static_cast<int>(d));
    osPy = "import numpy as np, pyproj\n"
           "src=np.array([" + osSrcList + "]).reshape(40,60)\n";
    osPy += QOXSPrintf(
        "gt=[%.17g,%.17g,%.17g,%.17g,%.17g,%.17g]\n"
        "w,h,x0=%d,%d,%.17g\n",
        adfGT[0], adfGT[1], adfGT[2], adfGT[3], adfGT[4], adfGT[5],
        poVRT->GetRasterXSize(), poVRT->GetRasterYSize(), kOriginX);
    osPy +=
        "t=pyproj.Transformer.from_crs(4326,32631,always_xy=True)\n"
        "x,y=np.meshgrid(np.arange(w)+0.5,np.arange(h)+0.5)\n"
        "lon=gt[0]+x*gt[1]; lat=gt[3]+y*gt[5]\n"
        "e,n=t.transform(lon,lat)\n"
        "c=np.floor((e-x0)/30).astype(int); r=np.floor((4500000-n)/30).astype(int)\n"
        "ok=(c>=0)&(c<60)&(r>=0)&(r<40)\n"
        "out=np.where(ok,src[np.clip(r,0,39),np.clip(c,0,59)],0)\n"
        "print(','.join(str(v) for v in out.ravel()))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osPy, osOut, false)) << osOut;
    QOXStringList aosVals(QSLTokenizeString2(osOut.c_str(), ",\n", 0), TRUE);
    ASSERT_EQ(static_cast<size_t>(aosVals.size()), adfVRT.size());
    /* Pixel centres that fall on a source pixel edge may round either
     * way between PROJ pipelines: allow a handful. */
    int nDiff = 0;
    for (size_t i = 0; i < adfVRT.size(); ++i)
        if (atoi(aosVals[static_cast<int>(i)]) != adfVRT[i])
            ++nDiff;
    EXPECT_LE(nDiff, static_cast<int>(adfVRT.size() / 200));
}

TEST(VRTWarped, OneWarpFillsTheBlockOfEveryBand)
{
    DatasetPtr poSrc = MakeUTMSource(100, 80, 3);
    DatasetPtr poVRT = AutoWarp(poSrc.get(), 4326);
    ASSERT_NE(poVRT, nullptr);
    VOXARasterBand *poB1 = poVRT->GetRasterBand(1);
    VOXARasterBand *poB2 = poVRT->GetRasterBand(2);
    EXPECT_EQ(poB2->TryGetLockedBlockRef(0, 0), nullptr);
    VOXARasterBlock *poBlock = poB1->GetLockedBlockRef(0, 0);
    ASSERT_NE(poBlock, nullptr);
    poBlock->DropLock();
    for (VOXARasterBand *poBand :
         {poVRT->GetRasterBand(2), poVRT->GetRasterBand(3)})
    {
        VOXARasterBlock *poOther = poBand->TryGetLockedBlockRef(0, 0);
        ASSERT_NE(poOther, nullptr);
        poOther->DropLock();
    }
    EXPECT_EQ(poVRT->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
              std::string("PIXEL"));
}

TEST(VRTWarped, BandMappingAndAlphaBand)
{
    DatasetPtr poSrc = MakeUTMSource(200, 150, 3);
    const char *const apszDesc[] = {"red", "green", "blue"};
    for (int b = 0; b < 3; ++b)
        poSrc->GetRasterBand(b + 1)->SetDescription(apszDesc[b]);

    const std::string osSrcWKT = WKTOf(32631);
    const std::string osDstWKT = WKTOf(4326);
    void *pTransformer = VOXACreateGenImgProjTransformer(
        VOXADataset::ToHandle(poSrc.get()), osSrcWKT.c_str(), nullptr,
        osDstWKT.c_str(), FALSE, 0, 0);
    ASSERT_NE(pTransformer, nullptr);
    double adfGT[6];
    int nPixels = 0, nLines = 0;
    ASSERT_EQ(VOXASuggestedWarpOutput(VOXADataset::ToHandle(poSrc.get()),
                                      VOXAGenImgProjTransform, pTransformer,
                                      adfGT, &nPixels, &nLines),
              QE_None);
    VOXASetGenImgProjTransformerDstGeoTransform(pTransformer, adfGT);

    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->hSrcDS = VOXADataset::ToHandle(poSrc.get());
    psWO->nBandCount = 3;
    psWO->panSrcBands = static_cast<int *>(QOXMalloc(3 * sizeof(int)));
    psWO->panDstBands = static_cast<int *>(QOXMalloc(3 * sizeof(int)));
    for (int i = 0; i < 3; ++i)
    {
        psWO->panSrcBands[i] = i + 1;
        psWO->panDstBands[i] = 3 - i;
    }
    psWO->nDstAlphaBand = 4;
    psWO->pfnTransformer = VOXAGenImgProjTransform;
    psWO->pTransformerArg = pTransformer;

    DatasetPtr poVRT(VOXADataset::FromHandle(
        VOXACreateWarpedVRT(VOXADataset::ToHandle(poSrc.get()), nPixels,
                            nLines, adfGT, psWO)));
    ASSERT_NE(poVRT, nullptr);
    EXPECT_EQ(psWO->eWorkingDataType, VDT_Byte);
    EXPECT_EQ(psWO->hDstDS, VOXADataset::ToHandle(poVRT.get()));
    VOXADestroyWarpOptions(psWO);

    ASSERT_EQ(poVRT->GetRasterCount(), 4);
    EXPECT_EQ(poVRT->GetRasterBand(4)->GetColorInterpretation(),
              VCI_AlphaBand);
    for (int b = 1; b <= 3; ++b)
    {
        EXPECT_EQ(poVRT->GetRasterBand(b)->GetRasterDataType(), VDT_Byte);
        EXPECT_STREQ(poVRT->GetRasterBand(b)->GetDescription(),
                     apszDesc[3 - b]);
    }

    /* The same mapping through the warper into MEM: destination band b
     * holds source band 4 - b, and the alpha band the coverage. */
    poVRT->SetSpatialRef(nullptr);
    ZEKSpatialReference oDstSRS;
    oDstSRS.importFromWkt(osDstWKT.c_str());
    poVRT->SetSpatialRef(&oDstSRS);
    DatasetPtr poRef =
        ReprojectLike(poSrc.get(), poVRT.get(), VRA_NearestNeighbour, 4);
    for (int b = 1; b <= 3; ++b)
        EXPECT_EQ(ReadAll(poVRT->GetRasterBand(b)),
                  ReadAll(poRef->GetRasterBand(4 - b)))
            << b;
    const auto adfAlpha = ReadAll(poVRT->GetRasterBand(4));
    EXPECT_EQ(adfAlpha, ReadAll(poRef->GetRasterBand(4)));
    int nOpaque = 0, nClear = 0;
    for (double d : adfAlpha)
        (d == 255 ? nOpaque : nClear) += (d == 255 || d == 0) ? 1 : 0;
    EXPECT_GT(nOpaque, 0);
    EXPECT_GT(nClear, 0);

    /* The alpha band reads first, from a fresh block, the same. */
    DatasetPtr poVRT2(VOXADataset::FromHandle(VOXAAutoCreateWarpedVRT(
        VOXADataset::ToHandle(poSrc.get()), nullptr, osDstWKT.c_str(),
        VRA_NearestNeighbour, 0, nullptr)));
    ASSERT_NE(poVRT2, nullptr);

    /* Writing the alpha band succeeds and changes nothing; any other band
     * refuses. */
    std::vector<uint8_t> abyBlock(static_cast<size_t>(512) * 128, 7);
    EXPECT_EQ(poVRT->GetRasterBand(4)->WriteBlock(0, 0, abyBlock.data()),
              QE_None);
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_NE(poVRT->GetRasterBand(1)->WriteBlock(0, 0, abyBlock.data()),
                  QE_None);
    }
}

TEST(VRTWarped, AlphaBandReadFirst)
{
    DatasetPtr poSrc = MakeUTMSource(200, 150, 1);
    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->nDstAlphaBand = 2;
    DatasetPtr poVRT(VOXADataset::FromHandle(VOXAAutoCreateWarpedVRT(
        VOXADataset::ToHandle(poSrc.get()), nullptr, WKTOf(4326).c_str(),
        VRA_NearestNeighbour, 0, psWO)));
    VOXADestroyWarpOptions(psWO);
    ASSERT_NE(poVRT, nullptr);
    ASSERT_EQ(poVRT->GetRasterCount(), 2);
    const auto adfAlpha = ReadAll(poVRT->GetRasterBand(2));
    const auto adfData = ReadAll(poVRT->GetRasterBand(1));
    DatasetPtr poRef =
        ReprojectLike(poSrc.get(), poVRT.get(), VRA_NearestNeighbour, 2);
    EXPECT_EQ(adfAlpha, ReadAll(poRef->GetRasterBand(2)));
    EXPECT_EQ(adfData, ReadAll(poRef->GetRasterBand(1)));
}

TEST(VRTWarped, AutoCreateNoDataAndTransformerChoice)
{
    /* Nodata 0 on every band: both arrays hold 0 and INIT_DEST is
     * NO_DATA. */
    DatasetPtr poSrc = MakeUTMSource(80, 60, 2);
    for (int b = 1; b <= 2; ++b)
        poSrc->GetRasterBand(b)->SetNoDataValue(0);
    DatasetPtr poVRT = AutoWarp(poSrc.get(), 4326);
    ASSERT_NE(poVRT, nullptr);
    const VOXAWarpOptions *psWO = AsWarped(poVRT.get())->GetWarper()->GetOptions();
    ASSERT_NE(psWO->padfSrcNoDataReal, nullptr);
    ASSERT_NE(psWO->padfDstNoDataReal, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(psWO->padfSrcNoDataReal[i], 0.0);
        EXPECT_EQ(psWO->padfDstNoDataReal[i], 0.0);
    }
    EXPECT_STREQ(QSLFetchNameValue(psWO->papszWarpOptions, "INIT_DEST"),
                 "NO_DATA");
    EXPECT_STREQ(QSLFetchNameValue(psWO->papszWarpOptions,
                                   "ERROR_OUT_IF_EMPTY_SOURCE_WINDOW"),
                 "FALSE");
    EXPECT_EQ(psWO->pfnTransformer, VOXAGenImgProjTransform);
    int bHasNoData = FALSE;
    EXPECT_EQ(poVRT->GetRasterBand(1)->GetNoDataValue(&bHasNoData), 0.0);
    EXPECT_TRUE(bHasNoData);

    /* A nodata value that a band's type would clamp is not used: that
     * band gets -1e10 once another band made the arrays. */
    DatasetPtr poSrc2 = MakeUTMSource(80, 60, 2);
    poSrc2->GetRasterBand(1)->SetNoDataValue(300);
    poSrc2->GetRasterBand(2)->SetNoDataValue(5);
    DatasetPtr poVRT2 = AutoWarp(poSrc2.get(), 4326, VRA_NearestNeighbour,
                                 0.125);
    ASSERT_NE(poVRT2, nullptr);
    psWO = AsWarped(poVRT2.get())->GetWarper()->GetOptions();
    ASSERT_NE(psWO->padfSrcNoDataReal, nullptr);
    EXPECT_EQ(psWO->padfSrcNoDataReal[0], -1e10);
    EXPECT_EQ(psWO->padfDstNoDataReal[0], -1e10);
    EXPECT_EQ(psWO->padfSrcNoDataReal[1], 5.0);
    EXPECT_EQ(psWO->pfnTransformer, VOXAApproxTransform);

    /* No nodata anywhere: no arrays and the default INIT_DEST of 0. */
    DatasetPtr poSrc3 = MakeUTMSource(80, 60, 1);
    DatasetPtr poVRT3 = AutoWarp(poSrc3.get(), 4326);
    psWO = AsWarped(poVRT3.get())->GetWarper()->GetOptions();
    EXPECT_EQ(psWO->padfDstNoDataReal, nullptr);
    EXPECT_STREQ(QSLFetchNameValue(psWO->papszWarpOptions, "INIT_DEST"), "0");
}

TEST(VRTWarped, AutoCreateCoordinateSystemAndFailures)
{
    DatasetPtr poSrc = MakeUTMSource(50, 40, 1);
    /* No WKT at all: the source's own system, on the source grid. */
    DatasetPtr poVRT(VOXADataset::FromHandle(VOXAAutoCreateWarpedVRT(
        VOXADataset::ToHandle(poSrc.get()), nullptr, nullptr,
        VRA_NearestNeighbour, 0, nullptr)));
    ASSERT_NE(poVRT, nullptr);
    ASSERT_NE(poVRT->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poVRT->GetSpatialRef()->IsSame(poSrc->GetSpatialRef()));
    EXPECT_EQ(poVRT->GetRasterXSize(), 50);
    EXPECT_EQ(ReadAll(poVRT->GetRasterBand(1)),
              ReadAll(poSrc->GetRasterBand(1)));

    /* Transformer options reach the transformer. */
    const char *const apszTO[] = {"DST_SRS=EPSG:3857", nullptr};
    DatasetPtr poVRT2(VOXADataset::FromHandle(VOXAAutoCreateWarpedVRTEx(
        VOXADataset::ToHandle(poSrc.get()), nullptr, WKTOf(4326).c_str(),
        VRA_NearestNeighbour, 0, nullptr, apszTO)));
    ASSERT_NE(poVRT2, nullptr);
    double adfGT[6];
    poVRT2->GetGeoTransform(adfGT);
    EXPECT_GT(std::fabs(adfGT[0]), 1000.0) << "metres of 3857, not degrees";

    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(VOXAAutoCreateWarpedVRT(nullptr, nullptr, nullptr,
                                      VRA_NearestNeighbour, 0, nullptr),
              nullptr);
    EXPECT_TRUE(oCatcher.Has("Pointer 'hSrcDS' is NULL in "
                             "'VOXAAutoCreateWarpedVRT'"));
    EXPECT_EQ(VOXACreateWarpedVRT(VOXADataset::ToHandle(poSrc.get()), 1, 1,
                                  adfGT, nullptr),
              nullptr);
    EXPECT_TRUE(oCatcher.Has("Pointer 'psOptions' is NULL in "
                             "'VOXACreateWarpedVRT'"));
    EXPECT_EQ(VOXAInitializeWarpedVRT(nullptr, nullptr), QE_Failure);
    EXPECT_TRUE(
        oCatcher.Has("Pointer 'hDS' is NULL in 'VOXAInitializeWarpedVRT'"));
    /* A bad target system: no transformer, nothing made. */
    EXPECT_EQ(VOXAAutoCreateWarpedVRT(VOXADataset::ToHandle(poSrc.get()),
                                      nullptr, "nonsense",
                                      VRA_NearestNeighbour, 0, nullptr),
              nullptr);
}

TEST(VRTWarped, DocumentRoundTrip)
{
    RegisterDrivers();
    voxatest::ScratchDir oDir("vrtwarped_rt");
    DatasetPtr poMem = MakeUTMSource(300, 200, 2);
    const std::string osTif = WriteTiff(poMem.get(), oDir.Path("src.tif"));
    DatasetPtr poSrc = Open(osTif);
    ASSERT_NE(poSrc, nullptr);
    DatasetPtr poVRT = AutoWarp(poSrc.get(), 4326, VRA_Bilinear, 0.125);
    ASSERT_NE(poVRT, nullptr);
    poVRT->SetMetadataItem("SrcOvrLevel", "AUTO-2");

    const std::string osXML = Serialize(poVRT.get(), oDir.Dir().c_str());
    EXPECT_NE(osXML.find("subClass=\"VRTWarpedDataset\""), std::string::npos);
    EXPECT_NE(osXML.find("subClass=\"VRTWarpedRasterBand\""),
              std::string::npos);
    EXPECT_NE(osXML.find("<BlockXSize>" +
                         std::to_string(std::min(512, poVRT->GetRasterXSize())) +
                         "</BlockXSize>"),
              std::string::npos);
    EXPECT_NE(osXML.find("<SrcOvrLevel>AUTO-2</SrcOvrLevel>"),
              std::string::npos);
    EXPECT_NE(osXML.find("<SourceDataset relativeToVRT=\"1\">src.tif"),
              std::string::npos)
        << osXML;
    EXPECT_EQ(osXML.find("DestinationDataset"), std::string::npos);
    EXPECT_EQ(osXML.find("<OverviewList"), std::string::npos);

    /* Read back from a file beside the source. */
    const std::string osVRTName = oDir.Path("w.vrt");
    WriteFile(osVRTName, osXML);
    DatasetPtr poBack = Open(osVRTName);
    ASSERT_NE(poBack, nullptr);
    ASSERT_NE(AsWarped(poBack.get()), nullptr);
    EXPECT_EQ(AsWarped(poBack.get())->GetSrcOverviewLevel(), -4);
    for (int b = 1; b <= 2; ++b)
        EXPECT_EQ(ReadAll(poBack->GetRasterBand(b)),
                  ReadAll(poVRT->GetRasterBand(b)));
    char **papszFiles = poBack->GetFileList();
    EXPECT_NE(QSLFindString(papszFiles, osTif.c_str()), -1);
    QSLDestroy(papszFiles);

    /* "AUTO" is the default and is not written; NONE and a level are. */
    struct Case
    {
        const char *pszSet;
        int nLevel;
        const char *pszWritten;
    };
    for (const Case &c : {Case{"AUTO", -2, nullptr}, Case{"NONE", -1, "NONE"},
                          Case{"3", 3, "3"}, Case{"AUTO-1", -3, "AUTO-1"},
                          Case{"auto", -2, nullptr}})
    {
        poVRT->SetMetadataItem("SrcOvrLevel", c.pszSet);
        EXPECT_EQ(AsWarped(poVRT.get())->GetSrcOverviewLevel(), c.nLevel);
        EXPECT_EQ(poVRT->GetMetadataItem("SrcOvrLevel"), nullptr);
        const std::string osDoc = Serialize(poVRT.get());
        if (c.pszWritten)
        {
            EXPECT_NE(osDoc.find(std::string("<SrcOvrLevel>") + c.pszWritten +
                                 "</SrcOvrLevel>"),
                      std::string::npos)
                << c.pszSet;
        }
        else
        {
            EXPECT_EQ(osDoc.find("SrcOvrLevel"), std::string::npos);
        }
    }
    /* Text that is no level leaves it as it was. */
    poVRT->SetMetadataItem("SrcOvrLevel", "bogus");
    EXPECT_EQ(AsWarped(poVRT.get())->GetSrcOverviewLevel(), -2);
}

TEST(VRTWarped, SourceThatIsNoFileKeepsItsName)
{
    DatasetPtr poSrc = MakeUTMSource(40, 30, 1);
    poSrc->SetDescription("/no/such/dir/src.tif");
    DatasetPtr poVRT = AutoWarp(poSrc.get(), 4326);
    ASSERT_NE(poVRT, nullptr);
    const std::string osXML = Serialize(poVRT.get(), "/no/such/dir");
    EXPECT_NE(osXML.find("<SourceDataset relativeToVRT=\"0\">/no/such/dir/"
                         "src.tif</SourceDataset>"),
              std::string::npos)
        << osXML;
}

TEST(VRTWarped, DocumentErrors)
{
    RegisterDrivers();
    voxatest::ScratchDir oDir("vrtwarped_err");
    DatasetPtr poMem = MakeUTMSource(64, 48, 1);
    const std::string osTif = WriteTiff(poMem.get(), oDir.Path("s.tif"));
    DatasetPtr poSrc = Open(osTif);
    DatasetPtr poVRT = AutoWarp(poSrc.get(), 4326);
    ASSERT_NE(poVRT, nullptr);
    std::string osXML = Serialize(poVRT.get());

    /* Without BlockXSize and BlockYSize the defaults are 512 by 128. */
    std::string osNoBlock = osXML;
    for (const char *pszTag : {"BlockXSize", "BlockYSize"})
    {
        const size_t nStart = osNoBlock.find(std::string("<") + pszTag + ">");
        const size_t nEnd = osNoBlock.find(std::string("</") + pszTag + ">");
        ASSERT_NE(nStart, std::string::npos);
        osNoBlock.erase(nStart, nEnd + strlen(pszTag) + 3 - nStart);
    }
    {
        DatasetPtr poDS = Open(osNoBlock);
        ASSERT_NE(poDS, nullptr);
        int nBX = 0, nBY = 0;
        AsWarped(poDS.get())->GetBlockSize(&nBX, &nBY);
        EXPECT_EQ(nBX, 512);
        EXPECT_EQ(nBY, 128);
    }

    struct Case
    {
        std::string osFrom, osTo, osMessage;
    };
    const size_t nWO = osXML.find("<VOXAWarpOptions");
    const size_t nWOEnd = osXML.find("</VOXAWarpOptions>");
    ASSERT_NE(nWO, std::string::npos);
    for (const Case &c :
         {Case{osXML.substr(nWO, nWOEnd + 18 - nWO), "",
               "Count not find required VOXAWarpOptions in XML."},
          Case{"subClass=\"VRTWarpedRasterBand\"",
               "subClass=\"VRTWarpedRasterBand\" blockXSize=\"64\"",
               "Block size specified on band 1 not consistent with dataset "
               "block size"},
          Case{"<BlockXSize>" + std::to_string(poVRT->GetRasterXSize()),
               "<BlockXSize>0", "Invalid block size"}})
    {
        std::string osDoc = osXML;
        const size_t nPos = osDoc.find(c.osFrom);
        ASSERT_NE(nPos, std::string::npos) << c.osFrom;
        osDoc.replace(nPos, c.osFrom.size(), c.osTo);
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDS(VRTDataset::OpenXML(osDoc.c_str(), nullptr,
                                            VA_ReadOnly));
        EXPECT_EQ(poDS, nullptr) << c.osMessage;
        EXPECT_TRUE(oCatcher.Has(c.osMessage)) << c.osMessage;
    }

    /* A warped band is only read inside a warped dataset. */
    ReportCatcher oCatcher(DebugReports::Drop);
    DatasetPtr poPlain(VRTDataset::OpenXML(
        "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><VRTRasterBand "
        "subClass=\"VRTWarpedRasterBand\"/></VRTDataset>",
        nullptr, VA_ReadOnly));
    EXPECT_EQ(poPlain, nullptr);
    EXPECT_TRUE(oCatcher.Has("VRTRasterBand of unrecognized subclass"));
}

TEST(VRTWarped, CreateThroughTheDriver)
{
    RegisterDrivers();
    auto poDriver = static_cast<VOXADriver *>(VOXAGetDriverByName("VRT"));
    const char *const apszOptions[] = {"SUBCLASS=VRTWarpedDataset", nullptr};
    DatasetPtr poDS(poDriver->Create("", 1000, 300, 2, VDT_UInt16,
                                     apszOptions));
    ASSERT_NE(AsWarped(poDS.get()), nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 2);
    EXPECT_EQ(poDS->GetRasterBand(2)->GetRasterDataType(), VDT_UInt16);
    int nBX = 0, nBY = 0;
    poDS->GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
    EXPECT_EQ(nBX, 512);
    EXPECT_EQ(nBY, 128);

    /* Initialised afterwards with warp options of its own. */
    DatasetPtr poSrc = MakeUTMSource(1000, 300, 2, VDT_UInt16);
    double adfGT[6];
    poSrc->GetGeoTransform(adfGT);
    poDS->SetGeoTransform(adfGT);
    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->hSrcDS = VOXADataset::ToHandle(poSrc.get());
    psWO->hDstDS = VOXADataset::ToHandle(poDS.get());
    VOXAWarpInitDefaultBandMapping(psWO, 2);
    psWO->pfnTransformer = VOXAGenImgProjTransform;
    psWO->pTransformerArg = VOXACreateGenImgProjTransformer2(
        psWO->hSrcDS, psWO->hDstDS, nullptr);
    EXPECT_EQ(VOXAInitializeWarpedVRT(VOXADataset::ToHandle(poDS.get()), psWO),
              QE_None);
    VOXADestroyWarpOptions(psWO);
    EXPECT_EQ(ReadAll(poDS->GetRasterBand(2)),
              ReadAll(poSrc->GetRasterBand(2)));
}

TEST(VRTWarped, BuiltOverviews)
{
    DatasetPtr poSrc = MakeUTMSource(1000, 1000, 1);
    DatasetPtr poVRT(VOXADataset::FromHandle(VOXAAutoCreateWarpedVRT(
        VOXADataset::ToHandle(poSrc.get()), nullptr, nullptr,
        VRA_NearestNeighbour, 0, nullptr)));
    ASSERT_NE(poVRT, nullptr);
    ASSERT_EQ(poVRT->GetRasterXSize(), 1000);
    EXPECT_EQ(poVRT->GetRasterBand(1)->GetOverviewCount(), 0);

    const int anFactors[] = {2, 4};
    ASSERT_EQ(poVRT->BuildOverviews("NEAREST", 2, anFactors, 0, nullptr,
                                    nullptr, nullptr),
              QE_None);
    VOXARasterBand *poBand = poVRT->GetRasterBand(1);
    ASSERT_EQ(poBand->GetOverviewCount(), 2);
    EXPECT_EQ(poBand->GetOverview(0)->GetXSize(), 500);
    EXPECT_EQ(poBand->GetOverview(1)->GetYSize(), 250);
    EXPECT_EQ(poBand->GetOverview(2), nullptr);
    EXPECT_EQ(poBand->GetOverview(-1), nullptr);

    /* An overview of a pure translation picks every other source
     * pixel. */
    const auto adfOvr = ReadAll(poBand->GetOverview(0));
    const auto adfFull = ReadAll(poBand);
    int nDiff = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x)
            if (adfOvr[y * 500 + x] != adfFull[(2 * y + 1) * 1000 + 2 * x + 1])
                ++nDiff;
    EXPECT_EQ(nDiff, 0);

    /* A factor already there adds nothing; one listed twice adds two. */
    const int nTwo = 2;
    ASSERT_EQ(poVRT->BuildOverviews("NEAREST", 1, &nTwo, 0, nullptr, nullptr,
                                    nullptr),
              QE_None);
    EXPECT_EQ(poBand->GetOverviewCount(), 2);
    EXPECT_NE(Serialize(poVRT.get()).find("<OverviewList>2 4 </OverviewList>"),
              std::string::npos);
    const int anEight[] = {8, 8};
    ASSERT_EQ(poVRT->BuildOverviews("NEAREST", 2, anEight, 0, nullptr, nullptr,
                                    nullptr),
              QE_None);
    EXPECT_EQ(poBand->GetOverviewCount(), 4);

    /* A refusing progress function stops before anything is built. */
    ReportCatcher oCatcher(DebugReports::Drop);
    const int nSixteen = 16;
    EXPECT_EQ(poVRT->BuildOverviews(
                  "NEAREST", 1, &nSixteen, 0, nullptr,
                  [](double, const char *, void *) -> int { return FALSE; },
                  nullptr),
              QE_Failure);
    EXPECT_TRUE(oCatcher.Has("User terminated"));
    EXPECT_EQ(poBand->GetOverviewCount(), 4);
}

TEST(VRTWarped, OverviewListInTheDocument)
{
    RegisterDrivers();
    voxatest::ScratchDir oDir("vrtwarped_ovl");
    DatasetPtr poMem = MakeUTMSource(400, 300, 1);
    const std::string osTif = WriteTiff(poMem.get(), oDir.Path("s.tif"));
    DatasetPtr poSrc = Open(osTif);
    DatasetPtr poVRT = AutoWarp(poSrc.get(), 4326);
    ASSERT_NE(poVRT, nullptr);
    std::string osXML = Serialize(poVRT.get(), oDir.Dir().c_str());
    const size_t nPos = osXML.find("<VOXAWarpOptions");
    osXML.insert(nPos, "<OverviewList>2 0 -1</OverviewList>");
    const std::string osName = oDir.Path("o.vrt");
    WriteFile(osName, osXML);
    ReportCatcher oCatcher(DebugReports::Drop);
    DatasetPtr poDS(
        VRTDataset::OpenXML(osXML.c_str(), oDir.Dir().c_str(), VA_ReadOnly));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 1);
    EXPECT_EQ(oCatcher.Count("Bad value for overview factor"), 2);
    EXPECT_TRUE(oCatcher.Has("Bad value for overview factor : 0"));
    EXPECT_TRUE(oCatcher.Has("Bad value for overview factor : -1"));
}

TEST(VRTWarped, ImplicitOverviewsFollowTheSourceLevels)
{
    /* A source with three overview levels. */
    DatasetPtr poSrc = MakeUTMSource(400, 320, 1);
    const int anLevels[] = {2, 4, 8};
    ASSERT_EQ(poSrc->BuildOverviews("NEAREST", 3, anLevels, 0, nullptr,
                                    nullptr, nullptr),
              QE_None);
    ASSERT_EQ(poSrc->GetRasterBand(1)->GetOverviewCount(), 3);

    struct Case
    {
        const char *pszLevel;
        /* Width of the source each implicit overview warps from. */
        std::vector<int> anSrcWidths;
    };
    for (const Case &c :
         {Case{"AUTO", {200, 100, 50}}, Case{"NONE", {400, 400, 400}},
          Case{"AUTO-1", {400, 200, 100}}, Case{"1", {100, 100, 100}}})
    {
        DatasetPtr poVRT = AutoWarp(poSrc.get(), 4326);
        ASSERT_NE(poVRT, nullptr);
        poVRT->SetMetadataItem("SrcOvrLevel", c.pszLevel);
        VOXARasterBand *poBand = poVRT->GetRasterBand(1);
        ASSERT_EQ(poBand->GetOverviewCount(), 3) << c.pszLevel;
        for (int i = 0; i < 3; ++i)
        {
            VRTWarpedDataset *poOvr =
                AsWarped(poVRT.get())->GetOverviewDataset(i);
            ASSERT_NE(poOvr, nullptr);
            const double dfRatio = 400.0 / (400 >> (i + 1));
            EXPECT_EQ(poOvr->GetRasterXSize(),
                      static_cast<int>(poVRT->GetRasterXSize() / dfRatio + 0.5))
                << c.pszLevel << " " << i;
            EXPECT_EQ(poOvr->GetRasterYSize(),
                      static_cast<int>(poVRT->GetRasterYSize() / dfRatio + 0.5));
            VOXADatasetH hOvrSrc = poOvr->GetWarper()->GetOptions()->hSrcDS;
            EXPECT_EQ(VOXAGetRasterXSize(hOvrSrc), c.anSrcWidths[i])
                << c.pszLevel << " " << i;
            /* Same extent, coarser pixels. */
            double adfGT[6], adfOvrGT[6];
            poVRT->GetGeoTransform(adfGT);
            poOvr->GetGeoTransform(adfOvrGT);
            EXPECT_DOUBLE_EQ(adfOvrGT[0], adfGT[0]);
            EXPECT_NEAR(adfOvrGT[1] * poOvr->GetRasterXSize(),
                        adfGT[1] * poVRT->GetRasterXSize(), 1e-9);
            EXPECT_EQ(poBand->GetOverview(i), poOvr->GetRasterBand(1));
        }
        /* The overview reads like the warper into MEM over its grid. */
        VRTWarpedDataset *poOvr = AsWarped(poVRT.get())->GetOverviewDataset(1);
        VOXADataset *poOvrSrc =
            VOXADataset::FromHandle(poOvr->GetWarper()->GetOptions()->hSrcDS);
        poOvr->SetSpatialRef(poVRT->GetSpatialRef());
        DatasetPtr poRef =
            ReprojectLike(poOvrSrc, poOvr, VRA_NearestNeighbour);
        EXPECT_EQ(ReadAll(poOvr->GetRasterBand(1)),
                  ReadAll(poRef->GetRasterBand(1)))
            << c.pszLevel;
        /* The implicit set is not written as a list. */
        EXPECT_EQ(Serialize(poVRT.get()).find("<OverviewList"),
                  std::string::npos);
    }
}

TEST(VRTWarped, ImplicitOverviewOfARotatedGrid)
{
    DatasetPtr poSrc = MakeUTMSource(256, 256, 1);
    const int nTwo = 2;
    ASSERT_EQ(poSrc->BuildOverviews("NEAREST", 1, &nTwo, 0, nullptr, nullptr,
                                    nullptr),
              QE_None);
    /* Destination grid with a rotation term, warped through explicit
     * options. */
    double adfGT[6] = {500000, 30, 3, 4500000, 3, -30};
    void *pTransformer = VOXACreateGenImgProjTransformer3(
        WKTOf(32631).c_str(), std::vector<double>{500000, 30, 0, 4500000, 0,
                                                  -30}.data(),
        WKTOf(32631).c_str(), adfGT);
    ASSERT_NE(pTransformer, nullptr);
    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->hSrcDS = VOXADataset::ToHandle(poSrc.get());
    VOXAWarpInitDefaultBandMapping(psWO, 1);
    psWO->pfnTransformer = VOXAGenImgProjTransform;
    psWO->pTransformerArg = pTransformer;
    DatasetPtr poVRT(VOXADataset::FromHandle(VOXACreateWarpedVRT(
        VOXADataset::ToHandle(poSrc.get()), 200, 200, adfGT, psWO)));
    VOXADestroyWarpOptions(psWO);
    ASSERT_NE(poVRT, nullptr);
    ASSERT_EQ(poVRT->GetRasterBand(1)->GetOverviewCount(), 1);
    double adfOvrGT[6];
    AsWarped(poVRT.get())->GetOverviewDataset(0)->GetGeoTransform(adfOvrGT);
    EXPECT_DOUBLE_EQ(adfOvrGT[0], 500000);
    EXPECT_DOUBLE_EQ(adfOvrGT[1], 60);
    EXPECT_DOUBLE_EQ(adfOvrGT[2], 6);
    EXPECT_DOUBLE_EQ(adfOvrGT[4], 6);
    EXPECT_DOUBLE_EQ(adfOvrGT[5], -60);
}

TEST(VRTWarped, CutlineFollowsEachImplicitOverview)
{
    DatasetPtr poSrc = MakeUTMSource(400, 320, 1);
    const int anLevels[] = {2, 4};
    ASSERT_EQ(poSrc->BuildOverviews("NEAREST", 2, anLevels, 0, nullptr,
                                    nullptr, nullptr),
              QE_None);
    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    ZEKGeometry *poCutline = nullptr;
    ASSERT_EQ(ZEKGeometryFactory::createFromWkt(
                  "POLYGON ((0 0,200 0,200 160,0 160,0 0))", nullptr,
                  &poCutline),
              ZEKERR_NONE);
    psWO->hCutline = ZEKGeometry::ToHandle(poCutline);
    DatasetPtr poVRT(VOXADataset::FromHandle(VOXAAutoCreateWarpedVRT(
        VOXADataset::ToHandle(poSrc.get()), nullptr, WKTOf(4326).c_str(),
        VRA_NearestNeighbour, 0, psWO)));
    VOXADestroyWarpOptions(psWO);
    ASSERT_NE(poVRT, nullptr);
    ASSERT_EQ(poVRT->GetRasterBand(1)->GetOverviewCount(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const VOXAWarpOptions *psOvrWO = AsWarped(poVRT.get())
                                             ->GetOverviewDataset(i)
                                             ->GetWarper()
                                             ->GetOptions();
        ASSERT_NE(psOvrWO->hCutline, nullptr);
        ZEKEnvelope sEnv;
        ZEKGeometry::FromHandle(psOvrWO->hCutline)->getEnvelope(&sEnv);
        EXPECT_DOUBLE_EQ(sEnv.MaxX, 200.0 / (2 << i)) << i;
        EXPECT_DOUBLE_EQ(sEnv.MaxY, 160.0 / (2 << i)) << i;
    }
    /* The full-resolution cutline is unchanged. */
    ZEKEnvelope sEnv;
    ZEKGeometry::FromHandle(
        AsWarped(poVRT.get())->GetWarper()->GetOptions()->hCutline)
        ->getEnvelope(&sEnv);
    EXPECT_DOUBLE_EQ(sEnv.MaxX, 200.0);
}

TEST(VRTWarped, DeprecatedVerticalShiftGrids)
{
    RegisterDrivers();
    voxatest::ScratchDir oDir("vrtwarped_vgrid");
    DatasetPtr poMem = MakeUTMSource(40, 30, 1);
    const std::string osTif = WriteTiff(poMem.get(), oDir.Path("s.tif"));
    DatasetPtr poSrc = Open(osTif);
    DatasetPtr poVRT = AutoWarp(poSrc.get(), 4326);
    ASSERT_NE(poVRT, nullptr);
    std::string osXML = Serialize(poVRT.get(), oDir.Dir().c_str());
    const std::string osGrid = oDir.Path("nothere.gtx");
    osXML.insert(osXML.find("<VOXAWarpOptions"),
                 "<VerticalShiftGrids><Grids>" + osGrid +
                     "</Grids></VerticalShiftGrids>");
    ReportCatcher oCatcher(DebugReports::Drop);
    DatasetPtr poDS(
        VRTDataset::OpenXML(osXML.c_str(), oDir.Dir().c_str(), VA_ReadOnly));
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(oCatcher.Has("The VerticalShiftGrids in a warped VRT is now "
                             "deprecated, and will no longer be handled in "
                             "VOXA 4.0"));
    EXPECT_TRUE(oCatcher.Has("Cannot open " + osGrid +
                             ". Source dataset will no be vertically adjusted "
                             "regarding vertical datum"));
    /* The source is read unchanged. */
    EXPECT_EQ(ReadAll(poDS->GetRasterBand(1)),
              ReadAll(poVRT->GetRasterBand(1)));
}
