/*
 * zekgeopackagerastercopy.cpp: the GeoPackage driver's copy function. A
 * custom grid goes through the generic block copy; a named tiling scheme
 * reprojects and resamples the source onto the scheme's grid at a zoom
 * level chosen from the source resolution, through the warper.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_alg.h"
#include "voxa_utils.h"
#include "voxawarper.h"
#include "vrt/vrtdataset.h"

#include <cmath>

namespace
{

constexpr double kMaxLatitudeMercator = 85.0511287798066;
constexpr double kHalfWidthMercator = 20037508.342789244;

VOXAWarpResampling ResamplingFromName(const char *pszName)
{
    struct Entry
    {
        const char *pszName;
        VOXAWarpResampling eAlg;
    };
    static const Entry asEntries[] = {
        {"NEAREST", VRA_NearestNeighbour}, {"BILINEAR", VRA_Bilinear},
        {"CUBIC", VRA_Cubic},              {"CUBICSPLINE", VRA_CubicSpline},
        {"LANCZOS", VRA_Lanczos},          {"MODE", VRA_Mode},
        {"AVERAGE", VRA_Average},          {"RMS", VRA_RMS},
    };
    if (pszName)
    {
        for (const auto &sEntry : asEntries)
        {
            if (EQUAL(pszName, sEntry.pszName))
                return sEntry.eAlg;
        }
    }
    return VRA_Bilinear;
}

}  // namespace

VOXADataset *VOXAGeoPackageDataset::CreateCopy(
    const char *pszFilename, VOXADataset *poSrcDS, int bStrict,
    QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    QOXStringList aosOptions;
    aosOptions.Assign(QSLDuplicate(papszOptions), TRUE);

    if (QOXFetchBool(papszOptions, "APPEND_SUBDATASET", false) &&
        QSLFetchNameValue(papszOptions, "RASTER_TABLE") == nullptr)
    {
        VOXADataset *poNamingDS = poSrcDS;
        if (poSrcDS->GetDescription()[0] == '\0' &&
            poSrcDS->GetDriver() != nullptr &&
            EQUAL(poSrcDS->GetDriver()->GetDescription(), "VRT"))
        {
            VOXADataset *poSingle =
                static_cast<VRTDataset *>(poSrcDS)->GetSingleSimpleSource();
            if (poSingle)
                poNamingDS = poSingle;
        }
        aosOptions.SetNameValue("RASTER_TABLE",
                                QOXGetBasename(poNamingDS->GetDescription()));
    }

    const int nSrcBands = poSrcDS->GetRasterCount();
    if (nSrcBands < 1 || nSrcBands > 4)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Only 1 (Grey/ColorTable), 2 (Grey+Alpha), 3 (RGB) or 4 "
                 "(RGBA) band dataset supported");
        return nullptr;
    }

    const char *pszUnitType = poSrcDS->GetRasterBand(1)->GetUnitType();
    if (QSLFetchNameValue(papszOptions, "UOM") == nullptr && pszUnitType &&
        pszUnitType[0] != '\0')
        aosOptions.SetNameValue("UOM", pszUnitType);

    const char *pszTilingScheme =
        QSLFetchNameValueDef(papszOptions, "TILING_SCHEME", "CUSTOM");
    if (EQUAL(pszTilingScheme, "CUSTOM"))
    {
        VOXADriver *poThisDriver =
            VOXADriver::FromHandle(VOXAGetDriverByName("GPKG"));
        if (poThisDriver == nullptr)
            return nullptr;
        return poThisDriver->DefaultCreateCopy(pszFilename, poSrcDS, bStrict,
                                               aosOptions.List(), pfnProgress,
                                               pProgressData);
    }

    auto poTS = FindTilingScheme(pszTilingScheme);
    if (poTS == nullptr)
        return nullptr;
    const int nEPSGCode = poTS->nEPSGCode;

    ZEKSpatialReference oSRS;
    if (oSRS.importFromEPSG(nEPSGCode) != ZEKERR_NONE)
        return nullptr;
    char *pszWKT = nullptr;
    oSRS.exportToWkt(&pszWKT);
    const std::string osWKT(pszWKT ? pszWKT : "");
    VUQFree(pszWKT);
    QOXStringList aosTransformerOptions;
    aosTransformerOptions.SetNameValue("DST_SRS", osWKT.c_str());

    void *hTransformArg = nullptr;
    VOXADatasetH hTmpDS = nullptr;
    bool bEPSG3857Adjust = false;
    double adfSrcGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    if (nEPSGCode == 3857 &&
        poSrcDS->GetGeoTransform(adfSrcGeoTransform) == QE_None &&
        adfSrcGeoTransform[2] == 0 && adfSrcGeoTransform[4] == 0 &&
        adfSrcGeoTransform[5] < 0)
    {
        const ZEKSpatialReference *poSrcSRS = poSrcDS->GetSpatialRef();
        if (poSrcSRS && poSrcSRS->IsGeographic())
        {
            double dfMaxLat = adfSrcGeoTransform[3];
            double dfMinLat = adfSrcGeoTransform[3] +
                              poSrcDS->GetRasterYSize() * adfSrcGeoTransform[5];
            bool bModified = false;
            if (dfMaxLat > kMaxLatitudeMercator)
            {
                dfMaxLat = kMaxLatitudeMercator;
                bModified = true;
            }
            if (dfMinLat < -kMaxLatitudeMercator)
            {
                dfMinLat = -kMaxLatitudeMercator;
                bModified = true;
            }
            if (bModified)
            {
                QOXStringList aosArgs;
                aosArgs.AddString("-of");
                aosArgs.AddString("VRT");
                aosArgs.AddString("-projwin");
                aosArgs.AddString(
                    QOXSPrintf("%.18g", adfSrcGeoTransform[0]));
                aosArgs.AddString(QOXSPrintf("%.18g", dfMaxLat));
                aosArgs.AddString(QOXSPrintf(
                    "%.18g", adfSrcGeoTransform[0] +
                                 poSrcDS->GetRasterXSize() *
                                     adfSrcGeoTransform[1]));
                aosArgs.AddString(QOXSPrintf("%.18g", dfMinLat));
                VOXATranslateOptions *psOptions =
                    VOXATranslateOptionsNew(aosArgs.List(), nullptr);
                if (psOptions)
                {
                    hTmpDS = VOXATranslate("", VOXADataset::ToHandle(poSrcDS),
                                           psOptions, nullptr);
                    VOXATranslateOptionsFree(psOptions);
                }
                if (hTmpDS)
                {
                    bEPSG3857Adjust = true;
                    hTransformArg = VOXACreateGenImgProjTransformer2(
                        hTmpDS, nullptr, aosTransformerOptions.List());
                }
            }
        }
    }
    if (hTransformArg == nullptr)
    {
        hTransformArg = VOXACreateGenImgProjTransformer2(
            VOXADataset::ToHandle(poSrcDS), nullptr,
            aosTransformerOptions.List());
    }
    if (hTransformArg == nullptr)
    {
        if (hTmpDS)
            VOXAClose(hTmpDS);
        return nullptr;
    }

    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    double adfExtent[4] = {0, 0, 0, 0};
    int nXSize = 0, nYSize = 0;
    const QOXErr eSuggest = VOXASuggestedWarpOutput2(
        hTmpDS ? hTmpDS : VOXADataset::ToHandle(poSrcDS),
        VOXAGenImgProjTransform, hTransformArg, adfGeoTransform, &nXSize,
        &nYSize, adfExtent, 0);
    VOXADestroyGenImgProjTransformer(hTransformArg);
    hTransformArg = nullptr;
    if (hTmpDS)
        VOXAClose(hTmpDS);
    hTmpDS = nullptr;
    if (eSuggest != QE_None)
        return nullptr;

    if (bEPSG3857Adjust)
    {
        const double dfTop = adfGeoTransform[3];
        const double dfBottom = adfGeoTransform[3] + nYSize * adfGeoTransform[5];
        const double dfNewTop = std::min(dfTop, kHalfWidthMercator);
        const double dfNewBottom = std::max(dfBottom, -kHalfWidthMercator);
        if (dfNewTop != dfTop || dfNewBottom != dfBottom)
        {
            adfGeoTransform[3] = dfNewTop;
            nYSize = static_cast<int>(
                (dfNewTop - dfNewBottom) / -adfGeoTransform[5] + 0.5);
            adfExtent[1] = dfNewTop + nYSize * adfGeoTransform[5];
            adfExtent[3] = dfNewTop;
        }
    }

    const double dfComputedRes = adfGeoTransform[1];
    const double dfRes0 = poTS->dfPixelXSizeZoomLevel0;
    int nZoomLevel = 0;
    double dfPrevRes = 0.0;
    double dfRes = 0.0;
    for (; nZoomLevel < 25; ++nZoomLevel)
    {
        dfRes = dfRes0 / (1 << nZoomLevel);
        if (dfComputedRes > dfRes ||
            std::fabs(dfComputedRes - dfRes) / dfRes <= 1e-8)
            break;
        dfPrevRes = dfRes;
    }
    if (nZoomLevel == 25)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Could not find an appropriate zoom level");
        return nullptr;
    }
    if (nZoomLevel > 0 && std::fabs(dfComputedRes - dfRes) / dfRes > 1e-8)
    {
        const char *pszStrategy = QSLFetchNameValueDef(
            papszOptions, "ZOOM_LEVEL_STRATEGY", "AUTO");
        if (EQUAL(pszStrategy, "LOWER"))
            --nZoomLevel;
        else if (EQUAL(pszStrategy, "UPPER"))
        {
            /* keep */
        }
        else if (dfComputedRes / dfRes > dfPrevRes / dfComputedRes)
            --nZoomLevel;
    }
    dfRes = dfRes0 / (1 << nZoomLevel);

    const double dfMinX = adfExtent[0];
    const double dfMinY = adfExtent[1];
    const double dfMaxX = adfExtent[2];
    const double dfMaxY = adfExtent[3];
    const double dfXSize = (dfMaxX - dfMinX) / dfRes + 0.5;
    const double dfYSize = (dfMaxY - dfMinY) / dfRes + 0.5;
    // A fine zoom level over a large extent gives sizes no int can hold.
    if (!(dfXSize >= 1 && dfXSize <= 2147483647.0 && dfYSize >= 1 &&
          dfYSize <= 2147483647.0))
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Too big raster: %f x %f",
                 dfXSize, dfYSize);
        return nullptr;
    }
    nXSize = static_cast<int>(dfXSize);
    nYSize = static_cast<int>(dfYSize);
    adfGeoTransform[1] = dfRes;
    adfGeoTransform[5] = -dfRes;

    const VOXADataType eDT = poSrcDS->GetRasterBand(1)->GetRasterDataType();
    int nTargetBands = nSrcBands;
    if (eDT == VDT_Byte &&
        ((nSrcBands == 1 &&
          poSrcDS->GetRasterBand(1)->GetColorTable() == nullptr) ||
         nSrcBands == 3))
    {
        // An alpha band keeps the area outside the reprojected source
        // transparent, unless the source is already on the scheme's CRS.
        ZEKSpatialReference oSrcSRS;
        const ZEKSpatialReference *poSrcSRS = poSrcDS->GetSpatialRef();
        if (poSrcSRS)
        {
            char *pszSrcWKT = nullptr;
            poSrcSRS->exportToWkt(&pszSrcWKT);
            if (pszSrcWKT)
                oSrcSRS.importFromWkt(pszSrcWKT);
            VUQFree(pszSrcWKT);
        }
        oSrcSRS.AutoIdentifyEPSG();
        const char *pszCode = oSrcSRS.GetAuthorityCode(nullptr);
        if (pszCode == nullptr || atoi(pszCode) != nEPSGCode)
            ++nTargetBands;
    }

    const VOXAWarpResampling eResampleAlg =
        ResamplingFromName(QSLFetchNameValue(papszOptions, "RESAMPLING"));
    VOXAColorTable *poSrcCT = poSrcDS->GetRasterBand(1)->GetColorTable();
    if (nSrcBands == 1 && poSrcCT != nullptr &&
        eResampleAlg != VRA_NearestNeighbour && eResampleAlg != VRA_Mode)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Input dataset has a color table, which will likely lead to "
                 "bad results when using a resampling method other than "
                 "nearest neighbour or mode. Converting the dataset to 24/32 "
                 "bit (e.g. with voxa_translate -expand rgb/rgba) is advised.");
    }

    auto poDS = std::make_unique<VOXAGeoPackageDataset>();
    if (!poDS->Create(pszFilename, nXSize, nYSize, nTargetBands, eDT,
                      aosOptions.List()))
        return nullptr;
    poDS->SetGeoTransform(adfGeoTransform);
    poDS->SetProjection(osWKT.c_str());

    if (nTargetBands == 1 && nSrcBands == 1 && poSrcCT != nullptr)
        poDS->GetRasterBand(1)->SetColorTable(poSrcCT);
    int bHasNoData = FALSE;
    const double dfNoData =
        poSrcDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
    if (bHasNoData && eDT != VDT_Byte)
        poDS->GetRasterBand(1)->SetNoDataValue(dfNoData);

    hTransformArg = VOXACreateGenImgProjTransformer2(
        VOXADataset::ToHandle(poSrcDS), VOXADataset::ToHandle(poDS.get()),
        aosTransformerOptions.List());
    if (hTransformArg == nullptr)
        return nullptr;
    poDS->SetMetadata(poSrcDS->GetMetadata(""), "");

    void *hApprox =
        VOXACreateApproxTransformer(VOXAGenImgProjTransform, hTransformArg,
                                    0.125);
    if (hApprox == nullptr)
    {
        VOXADestroyGenImgProjTransformer(hTransformArg);
        return nullptr;
    }
    VOXAApproxTransformerOwnsSubtransformer(hApprox, TRUE);

    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "OPTIMIZE_SIZE", "YES");
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "SAMPLE_GRID", "YES");
    if (bHasNoData)
    {
        if (dfNoData == 0.0)
            psWO->papszWarpOptions =
                QSLSetNameValue(psWO->papszWarpOptions, "INIT_DEST", "0");
    }
    psWO->eWorkingDataType = eDT;
    psWO->eResampleAlg = eResampleAlg;
    psWO->hSrcDS = VOXADataset::ToHandle(poSrcDS);
    psWO->hDstDS = VOXADataset::ToHandle(poDS.get());
    psWO->pfnTransformer = VOXAApproxTransform;
    psWO->pTransformerArg = hApprox;
    psWO->pfnProgress = pfnProgress;
    psWO->pProgressArg = pProgressData;

    if (nSrcBands == 2 || nSrcBands == 4)
    {
        psWO->nSrcAlphaBand = nSrcBands;
        psWO->nBandCount = nSrcBands - 1;
    }
    else
    {
        psWO->nBandCount = nSrcBands;
    }
    if (nTargetBands == 2 || nTargetBands == 4)
        psWO->nDstAlphaBand = nTargetBands;
    psWO->panSrcBands =
        static_cast<int *>(QOXMalloc(sizeof(int) * psWO->nBandCount));
    psWO->panDstBands =
        static_cast<int *>(QOXMalloc(sizeof(int) * psWO->nBandCount));
    for (int i = 0; i < psWO->nBandCount; ++i)
        psWO->panSrcBands[i] = psWO->panDstBands[i] = i + 1;
    if (bHasNoData)
    {
        // The warper reads one value per warped band: band 1's nodata
        // serves them all.
        psWO->padfSrcNoDataReal = static_cast<double *>(
            QOXMalloc(sizeof(double) * psWO->nBandCount));
        psWO->padfDstNoDataReal = static_cast<double *>(
            QOXMalloc(sizeof(double) * psWO->nBandCount));
        for (int i = 0; i < psWO->nBandCount; ++i)
            psWO->padfSrcNoDataReal[i] = psWO->padfDstNoDataReal[i] =
                dfNoData;
    }

    QOXErr eErr;
    {
        VOXAWarpOperation oWO;
        eErr = oWO.Initialize(psWO);
        if (eErr == QE_None)
            eErr = oWO.ChunkAndWarpImage(0, 0, nXSize, nYSize);
    }
    VOXADestroyApproxTransformer(hApprox);
    psWO->pTransformerArg = nullptr;
    VOXADestroyWarpOptions(psWO);
    if (eErr != QE_None)
        return nullptr;
    return poDS.release();
}
