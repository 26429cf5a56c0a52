/*
 * voxawarp_lib_create.cpp: the warp utility's output creation (extent,
 * resolution and size of a new destination from all sources, the road
 * through an intermediate dataset for drivers that can only copy) and its
 * cutlines (loading, cropping the extent, conversion to source pixels).
 */

#include "voxawarp_lib_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "gtiff/cogdriver.h"
#include "voxa_alg.h"
#include "voxa_colortable.h"
#include "zek_api.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

bool HasTargetExtent(const VOXAWarpAppOptions *psOptions)
{
    return psOptions->dfMinX != 0 || psOptions->dfMinY != 0 ||
           psOptions->dfMaxX != 0 || psOptions->dfMaxY != 0;
}

std::string NormalizeSlashes(const char *pszName)
{
    std::string osName(pszName);
    std::replace(osName.begin(), osName.end(), '\\', '/');
    return osName;
}

/* Lowers dfRes with the source pixel size seen over a 10 x 10 grid of the
 * target extent (the extent was given without any resolution). */
void LowerResolutionEstimate(void *hTransformArg, VOXADatasetH hSrcDS,
                             const VOXAWarpAppOptions *psOptions,
                             double &dfRes)
{
    const double dfMinX = psOptions->dfMinX;
    const double dfMinY = psOptions->dfMinY;
    const double dfMaxX = psOptions->dfMaxX;
    const double dfMaxY = psOptions->dfMaxY;
    const double dfDelta =
        std::min(std::abs(dfMaxY - dfMinY), dfMaxX - dfMinX) / 1000;
    constexpr int N = 10;
    std::vector<double> adfX, adfY, adfZ;
    for (int i = 0; i < N; ++i)
    {
        for (int j = 0; j < N; ++j)
        {
            const double x = dfMinX + (dfMaxX - dfMinX) * j / (N - 1);
            const double y = dfMinY + (dfMaxY - dfMinY) * i / (N - 1);
            adfX.push_back(x);
            adfY.push_back(y);
            adfX.push_back(j == N - 1 ? x - dfDelta : x + dfDelta);
            adfY.push_back(y);
            adfX.push_back(x);
            adfY.push_back(i == N - 1 ? y - dfDelta : y + dfDelta);
        }
    }
    adfZ.assign(adfX.size(), 0.0);
    std::vector<int> abSuccess(adfX.size(), 0);
    VOXAGenImgProjTransform(hTransformArg, TRUE,
                            static_cast<int>(adfX.size()), adfX.data(),
                            adfY.data(), adfZ.data(), abSuccess.data());
    const int nW = VOXAGetRasterXSize(hSrcDS);
    const int nH = VOXAGetRasterYSize(hSrcDS);
    std::vector<double> adfRes;
    for (size_t k = 0; k < adfX.size(); k += 3)
    {
        if (!abSuccess[k] || !abSuccess[k + 1] || !abSuccess[k + 2])
            continue;
        if (!(adfX[k] >= 0 && adfX[k] <= nW && adfY[k] >= 0 &&
              adfY[k] <= nH))
            continue;
        const double dfDX =
            std::hypot(adfX[k + 1] - adfX[k], adfY[k + 1] - adfY[k]);
        const double dfDY =
            std::hypot(adfX[k + 2] - adfX[k], adfY[k + 2] - adfY[k]);
        const double rx = std::abs(dfDelta) / dfDX;
        const double ry = std::abs(dfDelta) / dfDY;
        if (std::isfinite(rx) && std::isfinite(ry))
            adfRes.push_back((rx + ry) / 2);
    }
    if (adfRes.empty())
        return;
    std::sort(adfRes.begin(), adfRes.end());
    const double dfMedian = adfRes[adfRes.size() / 2];
    for (double dfVal : adfRes)
    {
        if (dfVal > dfMedian / 10)
        {
            dfRes = std::min(dfRes, dfVal);
            break;
        }
    }
}

/* Whether every sampled point of the suggested extent comes back from the
 * source close to where it started. */
bool CheckBackTransformation(void *hTransformArg, double dfMinX,
                             double dfMinY, double dfMaxX, double dfMaxY,
                             int nW, int nH)
{
    if (dfMinX == -180)
        dfMinX += 1e-6;
    if (dfMaxX == 180)
        dfMaxX -= 1e-6;
    if (dfMinY == -90)
        dfMinY += 1e-6;
    if (dfMaxY == 90)
        dfMaxY -= 1e-6;
    constexpr int N = 20;
    for (int i = 0; i <= N; ++i)
    {
        for (int j = 0; j <= N; ++j)
        {
            const double x =
                (1 - static_cast<double>(i) / N) * dfMinX +
                static_cast<double>(i) / N * dfMaxX;
            const double y =
                (1 - static_cast<double>(j) / N) * dfMinY +
                static_cast<double>(j) / N * dfMaxY;
            double dx = x, dy = y, dz = 0;
            int bOK = FALSE;
            VOXAGenImgProjTransform(hTransformArg, TRUE, 1, &dx, &dy, &dz,
                                    &bOK);
            bOK = FALSE;
            if (!VOXAGenImgProjTransform(hTransformArg, FALSE, 1, &dx, &dy,
                                         &dz, &bOK) ||
                !bOK)
                return false;
            if (std::abs(dx - x) > (dfMaxX - dfMinX) / nW ||
                std::abs(dy - y) > (dfMaxY - dfMinY) / nH)
                return false;
        }
    }
    return true;
}

bool ApplyCOGWarpSettings(QOXStringList &aosCreateOptions, int nSrcCount,
                          VOXADatasetH *pahSrcDS,
                          VOXAWarpAppOptions *psOptions)
{
    auto psClone = std::make_unique<VOXAWarpAppOptions>(*psOptions);
    psClone->bQuiet = true;
    const std::string osTmp =
        QOXSPrintf("/vuqmem/voxawarp/%p.tif", psClone.get());
    QOXStringList aosProbeCO;
    aosProbeCO.AddString("SPARSE_OK=YES");
    aosProbeCO.AddString("TILED=YES");
    aosProbeCO.AddString("BLOCKXSIZE=4096");
    aosProbeCO.AddString("BLOCKYSIZE=4096");
    VOXADatasetH hProbe = CreateWarpedOutput(
        nSrcCount, pahSrcDS, osTmp.c_str(), "GTiff",
        psClone->aosTransformerOptions.List(), aosProbeCO.List(),
        psClone->eOutputType, nullptr, false, psClone.get());
    psClone.reset();
    if (hProbe == nullptr)
        return false;

    if (!HasTargetExtent(psOptions) && psOptions->dfXRes == 0 &&
        psOptions->dfYRes == 0 && psOptions->nForcePixels == 0 &&
        psOptions->nForceLines == 0)
    {
        std::string osResampling, osTargetSRS;
        int nXSize = 0, nYSize = 0;
        double dfMinX = 0, dfMinY = 0, dfMaxX = 0, dfMaxY = 0;
        if (COGGetWarpSettings(VOXADataset::FromHandle(hProbe),
                               aosCreateOptions.List(), osResampling,
                               osTargetSRS, nXSize, nYSize, dfMinX, dfMinY,
                               dfMaxX, dfMaxY))
        {
            ParseWarpResampling(osResampling.c_str(),
                                psOptions->eResampleAlg);
            psOptions->aosTransformerOptions.SetNameValue(
                "DST_SRS", osTargetSRS.c_str());
            psOptions->dfMinX = dfMinX;
            psOptions->dfMinY = dfMinY;
            psOptions->dfMaxX = dfMaxX;
            psOptions->dfMaxY = dfMaxY;
            psOptions->nForcePixels = nXSize;
            psOptions->nForceLines = nYSize;
            char **papszCO = aosCreateOptions.StealList();
            COGStripWarpOptions(papszCO);
            aosCreateOptions.Assign(papszCO, TRUE);
        }
    }
    VOXAClose(hProbe);
    VUQUnlink(osTmp.c_str());
    return true;
}

}  // namespace

/************************************************************************/
/*                        GetSourceSRSDefinition()                      */
/************************************************************************/

std::string GetSourceSRSDefinition(VOXADatasetH hSrcDS, QSLConstList papszTO)
{
    if (const char *pszSRS = QSLFetchNameValue(papszTO, "SRC_SRS"))
        return pszSRS;
    if (hSrcDS == nullptr)
        return "";
    const char *pszMethod = QSLFetchNameValue(papszTO, "METHOD");
    ZEKSpatialReferenceH hSRS = VOXAGetSpatialRef(hSrcDS);
    if (hSRS != nullptr &&
        (pszMethod == nullptr || EQUAL(pszMethod, "GEOTRANSFORM")))
    {
        QOXErrorStateKeeper oKeeper;
        QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
        const ZEKSpatialReference *poSRS =
            ZEKSpatialReference::FromHandle(hSRS);
        char *pszWKT = nullptr;
        if (poSRS->exportToWkt(&pszWKT) != ZEKERR_NONE)
        {
            VUQFree(pszWKT);
            pszWKT = nullptr;
            const char *const apszOptions[] = {"FORMAT=WKT2", nullptr};
            if (poSRS->exportToWkt(&pszWKT, apszOptions) != ZEKERR_NONE)
            {
                VUQFree(pszWKT);
                pszWKT = nullptr;
            }
        }
        std::string osRet = pszWKT ? pszWKT : "";
        VUQFree(pszWKT);
        return osRet;
    }
    const char *pszGCPProj = VOXAGetGCPProjection(hSrcDS);
    if (pszGCPProj && pszGCPProj[0] && VOXAGetGCPCount(hSrcDS) > 1 &&
        (pszMethod == nullptr || STARTS_WITH_CI(pszMethod, "GCP_")))
        return pszGCPProj;
    if (VOXAGetMetadata(hSrcDS, "RPC") != nullptr &&
        (pszMethod == nullptr || EQUAL(pszMethod, "RPC")))
        return "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
               "6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
               "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
               "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
               "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
               "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],"
               "AUTHORITY[\"EPSG\",\"4326\"]]";
    if (VOXAGetMetadata(hSrcDS, "GEOLOCATION") != nullptr &&
        (pszMethod == nullptr || EQUAL(pszMethod, "GEOLOC_ARRAY")))
    {
        const char *pszGeolocSRS =
            VOXAGetMetadataItem(hSrcDS, "SRS", "GEOLOCATION");
        if (pszGeolocSRS)
            return pszGeolocSRS;
    }
    return "";
}

/************************************************************************/
/*                          CreateWarpedOutput()                        */
/************************************************************************/

VOXADatasetH CreateWarpedOutput(int nSrcCount, VOXADatasetH *pahSrcDS,
                                const char *pszFilename, const char *pszFormat,
                                char **papszTO, QSLConstList papszCreateOptions,
                                VOXADataType eDT, void **phTransformArg,
                                bool bSetColorInterpretation,
                                VOXAWarpAppOptions *psOptions)
{
    const bool bVRT = EQUAL(pszFormat, "VRT");
    const bool bHasTE = HasTargetExtent(psOptions);
    const bool bNeedsSuggestedWarpOutput =
        !(bHasTE &&
          ((psOptions->nForcePixels != 0 && psOptions->nForceLines != 0) ||
           (psOptions->dfXRes != 0 && psOptions->dfYRes != 0)));
    const bool bKnownTargetExtentButNotResolution =
        bHasTE && psOptions->nForcePixels == 0 &&
        psOptions->nForceLines == 0 && psOptions->dfXRes == 0 &&
        psOptions->dfYRes == 0;
    if (phTransformArg)
        *phTransformArg = nullptr;

    VOXADriverH hDriver = VOXAGetDriverByName(pszFormat);
    if (hDriver == nullptr ||
        (VOXAGetMetadataItem(hDriver, VOXA_DCAP_CREATE, nullptr) == nullptr &&
         VOXAGetMetadataItem(hDriver, VOXA_DCAP_CREATECOPY, nullptr) ==
             nullptr))
    {
        printf("Output driver `%s' not recognised or does not support\n",
               pszFormat);
        printf("direct output file creation or CreateCopy. The following "
               "format drivers are eligible for warp output:\n");
        for (int i = 0; i < VOXAGetDriverCount(); ++i)
        {
            VOXADriverH hDrv = VOXAGetDriver(i);
            if (VOXAGetMetadataItem(hDrv, VOXA_DCAP_RASTER, nullptr) &&
                (VOXAGetMetadataItem(hDrv, VOXA_DCAP_CREATE, nullptr) ||
                 VOXAGetMetadataItem(hDrv, VOXA_DCAP_CREATECOPY, nullptr)))
                printf("  %s: %s\n", VOXAGetDriverShortName(hDrv),
                       VOXAGetDriverLongName(hDrv));
        }
        printf("\n");
        return nullptr;
    }

    QOXStringList aosCreateOptions(papszCreateOptions);
    if (bVRT)
        aosCreateOptions.SetNameValue("SUBCLASS", "VRTWarpedDataset");
    QOXStringList aosTO(const_cast<QSLConstList>(papszTO));
    std::string osThisTargetSRS;
    if (const char *pszDst = aosTO.FetchNameValue("DST_SRS"))
        osThisTargetSRS = pszDst;

    std::set<std::string> oSetExistingDestFiles;
    {
        QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
        const char *const apszDrivers[] = {pszFormat, nullptr};
        VOXADatasetH hExisting = VOXAOpenEx(pszFilename, VOXA_OF_RASTER,
                                            apszDrivers, nullptr, nullptr);
        if (hExisting)
        {
            char **papszFiles = VOXAGetFileList(hExisting);
            for (char **p = papszFiles; p && *p; ++p)
                oSetExistingDestFiles.insert(NormalizeSlashes(*p));
            QSLDestroy(papszFiles);
            VOXAClose(hExisting);
        }
    }
    std::set<std::string> oSetExistingDestFilesFoundInSource;

    double dfWrkMinX = 0, dfWrkMinY = 0, dfWrkMaxX = 0, dfWrkMaxY = 0;
    double dfWrkResX = 0, dfWrkResY = 0;
    double dfResFromSourceAndTargetExtent =
        std::numeric_limits<double>::infinity();
    int nDstBandCount = 0;
    std::vector<VOXAColorInterp> apeColorInterpretations;
    std::unique_ptr<VOXAColorTable> poCT;
    VOXARasterAttributeTableH hRAT = nullptr;

    for (int iSrc = 0; iSrc < nSrcCount; ++iSrc)
    {
        VOXADatasetH hSrcDS = pahSrcDS[iSrc];
        if (VOXAGetRasterCount(hSrcDS) == 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Input file %s has no raster bands.",
                     VOXAGetDescription(hSrcDS));
            if (phTransformArg && *phTransformArg)
            {
                VOXADestroyGenImgProjTransformer(*phTransformArg);
                *phTransformArg = nullptr;
            }
            return nullptr;
        }

        if (!oSetExistingDestFiles.empty())
        {
            QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
            VOXADriverH hSrcDrv = VOXAGetDatasetDriver(hSrcDS);
            const char *const apszDrivers[] = {
                hSrcDrv ? VOXAGetDescription(hSrcDrv) : nullptr, nullptr};
            VOXADatasetH hReopen = VOXAOpenEx(
                VOXAGetDescription(hSrcDS), VOXA_OF_RASTER,
                hSrcDrv ? apszDrivers : nullptr, nullptr, nullptr);
            if (hReopen)
            {
                char **papszFiles = VOXAGetFileList(hReopen);
                for (char **p = papszFiles; p && *p; ++p)
                {
                    const std::string osName = NormalizeSlashes(*p);
                    if (oSetExistingDestFiles.count(osName))
                        oSetExistingDestFilesFoundInSource.insert(osName);
                }
                QSLDestroy(papszFiles);
                VOXAClose(hReopen);
            }
        }

        if (eDT == VDT_Unknown)
            eDT = VOXAGetRasterDataType(VOXAGetRasterBand(hSrcDS, 1));

        if (iSrc == 0)
        {
            VOXARasterBandH hBand1 = VOXAGetRasterBand(hSrcDS, 1);
            VOXARasterAttributeTableH hSrcRAT = VOXAGetDefaultRAT(hBand1);
            if (hSrcRAT != nullptr)
            {
                if (psOptions->eResampleAlg == VRA_NearestNeighbour ||
                    psOptions->eResampleAlg == VRA_Mode ||
                    VOXARATGetTableType(hSrcRAT) != VRATT_Thematic)
                {
                    hRAT = hSrcRAT;
                    if (!psOptions->bQuiet)
                        printf("Copying raster attribute table from %s to "
                               "new file.\n",
                               VOXAGetDescription(hSrcDS));
                }
                else if (!psOptions->bQuiet)
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "Warning: Input file %s has a thematic RAT, "
                             "which will likely lead to bad results when "
                             "using a resampling method other than nearest "
                             "neighbour or mode so we are discarding it.\n",
                             VOXAGetDescription(hSrcDS));
                }
            }
            nDstBandCount = VOXAGetRasterCount(hSrcDS);
            VOXAColorTableH hCT = VOXAGetRasterColorTable(hBand1);
            if (hCT != nullptr)
            {
                poCT.reset(VOXAColorTable::FromHandle(hCT)->Clone());
                if (!psOptions->bQuiet)
                    printf("Copying color table from %s to new file.\n",
                           VOXAGetDescription(hSrcDS));
            }
            for (int b = 1; b <= nDstBandCount; ++b)
                apeColorInterpretations.push_back(
                    VOXAGetRasterColorInterpretation(
                        VOXAGetRasterBand(hSrcDS, b)));
            if (osThisTargetSRS.empty())
            {
                osThisTargetSRS = GetSourceSRSDefinition(hSrcDS, aosTO);
                if (!osThisTargetSRS.empty())
                    aosTO.SetNameValue("DST_SRS", osThisTargetSRS.c_str());
            }
        }

        void *hTransformArg =
            VOXACreateGenImgProjTransformer2(hSrcDS, nullptr, aosTO.List());
        if (hTransformArg == nullptr)
            return nullptr;

        if (bKnownTargetExtentButNotResolution)
            LowerResolutionEstimate(hTransformArg, hSrcDS, psOptions,
                                    dfResFromSourceAndTargetExtent);

        if (bNeedsSuggestedWarpOutput)
        {
            double adfThisGT[6] = {0};
            int nThisPixels = 0, nThisLines = 0;
            double adfExtent[4] = {0};
            if (VOXASuggestedWarpOutput2(hSrcDS, VOXAGenImgProjTransform,
                                         hTransformArg, adfThisGT,
                                         &nThisPixels, &nThisLines,
                                         adfExtent, 0) != QE_None)
            {
                VOXADestroyGenImgProjTransformer(hTransformArg);
                return nullptr;
            }
            if (QOXGetConfigOption("CHECK_WITH_INVERT_PROJ", nullptr) ==
                    nullptr &&
                !CheckBackTransformation(hTransformArg, adfExtent[0],
                                         adfExtent[1], adfExtent[2],
                                         adfExtent[3], nThisPixels,
                                         nThisLines))
            {
                QOXSetThreadLocalConfigOption("CHECK_WITH_INVERT_PROJ",
                                              "TRUE");
                QOXDebug("WARP",
                         "Recompute out extent with "
                         "CHECK_WITH_INVERT_PROJ=TRUE");
                const QOXErr eErr = VOXASuggestedWarpOutput2(
                    hSrcDS, VOXAGenImgProjTransform, hTransformArg, adfThisGT,
                    &nThisPixels, &nThisLines, adfExtent, 0);
                QOXSetThreadLocalConfigOption("CHECK_WITH_INVERT_PROJ",
                                              nullptr);
                if (eErr != QE_None)
                {
                    VOXADestroyGenImgProjTransformer(hTransformArg);
                    return nullptr;
                }
            }
            if (dfWrkMaxX == 0.0 && dfWrkMinX == 0.0)
            {
                dfWrkMinX = adfExtent[0];
                dfWrkMaxX = adfExtent[2];
                dfWrkMaxY = adfExtent[3];
                dfWrkMinY = adfExtent[1];
                dfWrkResX = adfThisGT[1];
                dfWrkResY = std::abs(adfThisGT[5]);
            }
            else
            {
                dfWrkMinX = std::min(dfWrkMinX, adfExtent[0]);
                dfWrkMaxX = std::max(dfWrkMaxX, adfExtent[2]);
                dfWrkMaxY = std::max(dfWrkMaxY, adfExtent[3]);
                dfWrkMinY = std::min(dfWrkMinY, adfExtent[1]);
                dfWrkResX = std::min(dfWrkResX, adfThisGT[1]);
                dfWrkResY = std::min(dfWrkResY, std::abs(adfThisGT[5]));
            }
        }

        if (nSrcCount == 1 && phTransformArg)
            *phTransformArg = hTransformArg;
        else
            VOXADestroyGenImgProjTransformer(hTransformArg);
    }

    // Files that a source also uses are kept.
    if (!oSetExistingDestFilesFoundInSource.empty())
    {
        for (const std::string &osFile : oSetExistingDestFiles)
        {
            if (!oSetExistingDestFilesFoundInSource.count(osFile))
                VUQUnlink(osFile.c_str());
        }
    }

    auto DestroyHandedOut = [phTransformArg]()
    {
        if (phTransformArg && *phTransformArg)
        {
            VOXADestroyGenImgProjTransformer(*phTransformArg);
            *phTransformArg = nullptr;
        }
    };

    if (std::isfinite(dfResFromSourceAndTargetExtent))
    {
        dfWrkResX = dfResFromSourceAndTargetExtent;
        dfWrkResY = dfResFromSourceAndTargetExtent;
    }

    if (nDstBandCount == 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "No usable source images.");
        DestroyHandedOut();
        return nullptr;
    }

    double adfDstGT[6] = {0};
    int nPixels = 0, nLines = 0;
    if (bNeedsSuggestedWarpOutput && dfWrkResX != 0 && dfWrkResY != 0)
    {
        adfDstGT[0] = dfWrkMinX;
        adfDstGT[1] = dfWrkResX;
        adfDstGT[3] = dfWrkMaxY;
        adfDstGT[5] = -dfWrkResY;
        nPixels = static_cast<int>((dfWrkMaxX - dfWrkMinX) / dfWrkResX + 0.5);
        nLines = static_cast<int>((dfWrkMaxY - dfWrkMinY) / dfWrkResY + 0.5);
    }

    double &E_minx = psOptions->dfMinX;
    double &E_miny = psOptions->dfMinY;
    double &E_maxx = psOptions->dfMaxX;
    double &E_maxy = psOptions->dfMaxY;
    double &X = psOptions->dfXRes;
    double &Y = psOptions->dfYRes;
    const int W = psOptions->nForcePixels;
    const int H = psOptions->nForceLines;
    auto SetExtentFromWork = [&]()
    {
        if (!HasTargetExtent(psOptions))
        {
            E_minx = dfWrkMinX;
            E_maxx = dfWrkMaxX;
            E_miny = dfWrkMinY;
            E_maxy = dfWrkMaxY;
        }
    };

    if (HasConsistentTargetGeometry(psOptions))
    {
        adfDstGT[0] = E_minx;
        adfDstGT[1] = X;
        adfDstGT[2] = 0;
        adfDstGT[3] = E_maxy;
        adfDstGT[4] = 0;
        adfDstGT[5] = -Y;
        nPixels = W;
        nLines = H;
    }
    else if (X != 0 && Y != 0)
    {
        if (!HasTargetExtent(psOptions))
        {
            E_minx = adfDstGT[0];
            E_maxx = adfDstGT[0] + adfDstGT[1] * nPixels;
            E_maxy = adfDstGT[3];
            E_miny = adfDstGT[3] + adfDstGT[5] * nLines;
        }
        if (psOptions->bTargetAlignedPixels ||
            (psOptions->bCropToCutline &&
             psOptions->aosWarpOptions.FetchBool("CUTLINE_ALL_TOUCHED",
                                                 false)))
        {
            E_minx = std::floor(E_minx / X) * X;
            E_maxx = std::ceil(E_maxx / X) * X;
            E_miny = std::floor(E_miny / Y) * Y;
            E_maxy = std::ceil(E_maxy / Y) * Y;
        }
        nPixels = static_cast<int>((E_maxx - E_minx + X / 2) / X);
        nLines = static_cast<int>((std::abs(E_maxy - E_miny) + Y / 2) / Y);
        adfDstGT[0] = E_minx;
        adfDstGT[1] = X;
        adfDstGT[2] = 0;
        adfDstGT[3] = E_maxy;
        adfDstGT[4] = 0;
        adfDstGT[5] = E_miny < E_maxy ? -Y : Y;
    }
    else if (W != 0 && H != 0)
    {
        SetExtentFromWork();
        X = (E_maxx - E_minx) / W;
        Y = (E_maxy - E_miny) / H;
        adfDstGT[0] = E_minx;
        adfDstGT[1] = X;
        adfDstGT[2] = 0;
        adfDstGT[3] = E_maxy;
        adfDstGT[4] = 0;
        adfDstGT[5] = -Y;
        nPixels = W;
        nLines = H;
    }
    else if (W != 0 && H == 0)
    {
        SetExtentFromWork();
        X = (E_maxx - E_minx) / W;
        Y = X;
        nLines = static_cast<int>((std::abs(E_maxy - E_miny) + X / 2) / X);
        adfDstGT[0] = E_minx;
        adfDstGT[1] = X;
        adfDstGT[2] = 0;
        adfDstGT[3] = E_maxy;
        adfDstGT[4] = 0;
        adfDstGT[5] = E_miny < E_maxy ? -X : X;
        nPixels = W;
    }
    else if (W == 0 && H != 0)
    {
        SetExtentFromWork();
        Y = (E_maxy - E_miny) / H;
        X = std::abs(Y);
        nPixels = static_cast<int>((E_maxx - E_minx + X / 2) / X);
        adfDstGT[0] = E_minx;
        adfDstGT[1] = X;
        adfDstGT[2] = 0;
        adfDstGT[3] = E_maxy;
        adfDstGT[4] = 0;
        adfDstGT[5] = -Y;
        nLines = H;
    }
    else if (HasTargetExtent(psOptions))
    {
        if (dfWrkResX == 0 || dfWrkResY == 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot compute the resolution of the output.");
            DestroyHandedOut();
            return nullptr;
        }
        nPixels = static_cast<int>((E_maxx - E_minx + dfWrkResX / 2) /
                                   dfWrkResX);
        nLines = static_cast<int>(
            (std::abs(E_maxy - E_miny) + dfWrkResY / 2) / dfWrkResY);
        if (nPixels == 0 || nLines == 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Computed output size is empty.");
            DestroyHandedOut();
            return nullptr;
        }
        X = (E_maxx - E_minx) / nPixels;
        Y = (E_maxy - E_miny) / nLines;
        adfDstGT[0] = E_minx;
        adfDstGT[1] = X;
        adfDstGT[2] = 0;
        adfDstGT[3] = E_maxy;
        adfDstGT[4] = 0;
        adfDstGT[5] = -Y;
    }

    int nBandCount = nDstBandCount;
    if (psOptions->bEnableSrcAlpha)
        nBandCount--;
    if (psOptions->bEnableDstAlpha)
        nBandCount++;

    if (EQUAL(pszFormat, "GTiff"))
    {
        if (apeColorInterpretations.size() >= 3 &&
            apeColorInterpretations[0] == VCI_RedBand &&
            apeColorInterpretations[1] == VCI_GreenBand &&
            apeColorInterpretations[2] == VCI_BlueBand &&
            aosCreateOptions.FetchNameValue("PHOTOMETRIC") == nullptr)
            aosCreateOptions.SetNameValue("PHOTOMETRIC", "RGB");
        bSetColorInterpretation = true;
    }

    if (!psOptions->bQuiet)
        printf("Creating output file that is %dP x %dL.\n", nPixels, nLines);

    VOXADatasetH hDstDS =
        VOXACreate(hDriver, pszFilename, nPixels, nLines, nBandCount, eDT,
                   aosCreateOptions.List());
    if (hDstDS == nullptr)
    {
        DestroyHandedOut();
        return nullptr;
    }

    const char *pszDstMethod = aosTO.FetchNameValue("DST_METHOD");
    if (pszDstMethod && EQUAL(pszDstMethod, "NO_GEOTRANSFORM"))
    {
        adfDstGT[3] += nLines * adfDstGT[5];
        adfDstGT[5] = std::abs(adfDstGT[5]);
    }
    else
    {
        if (!osThisTargetSRS.empty())
        {
            ZEKSpatialReference oSRS;
            oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            if (oSRS.SetFromUserInput(osThisTargetSRS.c_str()) ==
                ZEKERR_NONE)
            {
                if (oSRS.IsDynamic())
                {
                    double dfEpoch = QOXAtof(aosTO.FetchNameValueDef(
                        "DST_COORDINATE_EPOCH",
                        aosTO.FetchNameValueDef("COORDINATE_EPOCH", "0")));
                    const char *pszMethod = aosTO.FetchNameValue("METHOD");
                    if (dfEpoch == 0 && nSrcCount > 0 &&
                        (pszMethod == nullptr ||
                         EQUAL(pszMethod, "GEOTRANSFORM")))
                    {
                        if (auto hSrcSRS = VOXAGetSpatialRef(pahSrcDS[0]))
                            dfEpoch = ZEKSpatialReference::FromHandle(hSrcSRS)
                                          ->GetCoordinateEpoch();
                    }
                    if (dfEpoch > 0)
                        oSRS.SetCoordinateEpoch(dfEpoch);
                }
                if (VOXASetSpatialRef(hDstDS,
                                      ZEKSpatialReference::ToHandle(&oSRS)) !=
                    QE_None)
                {
                    VOXAClose(hDstDS);
                    DestroyHandedOut();
                    return nullptr;
                }
            }
        }
        if (VOXASetGeoTransform(hDstDS, adfDstGT) != QE_None)
        {
            VOXAClose(hDstDS);
            DestroyHandedOut();
            return nullptr;
        }
    }

    if (phTransformArg && *phTransformArg)
        VOXASetGenImgProjTransformerDstGeoTransform(*phTransformArg,
                                                    adfDstGT);

    if (bVRT || bSetColorInterpretation)
    {
        int nBandsToCopy = static_cast<int>(apeColorInterpretations.size());
        if (psOptions->bEnableSrcAlpha)
            nBandsToCopy--;
        for (int b = 0; b < nBandsToCopy && b < nBandCount; ++b)
            VOXASetRasterColorInterpretation(VOXAGetRasterBand(hDstDS, b + 1),
                                             apeColorInterpretations[b]);
    }
    if (psOptions->bEnableDstAlpha)
        VOXASetRasterColorInterpretation(
            VOXAGetRasterBand(hDstDS, nBandCount), VCI_AlphaBand);

    if (hRAT != nullptr)
        VOXASetDefaultRAT(VOXAGetRasterBand(hDstDS, 1), hRAT);
    if (poCT)
        VOXASetRasterColorTable(VOXAGetRasterBand(hDstDS, 1),
                                VOXAColorTable::ToHandle(poCT.get()));

    if (nSrcCount == 1)
    {
        const int nSrcBands = VOXAGetRasterCount(pahSrcDS[0]);
        const int nMax = std::min(
            nSrcBands, nBandCount - (psOptions->bEnableDstAlpha ? 1 : 0));
        for (int b = 1; b <= nMax; ++b)
        {
            VOXARasterBandH hSrcBand = VOXAGetRasterBand(pahSrcDS[0], b);
            VOXARasterBandH hDstBand = VOXAGetRasterBand(hDstDS, b);
            int bHas = FALSE;
            const double dfScale = VOXAGetRasterScale(hSrcBand, &bHas);
            if (bHas)
                VOXASetRasterScale(hDstBand, dfScale);
            bHas = FALSE;
            const double dfOffset = VOXAGetRasterOffset(hSrcBand, &bHas);
            if (bHas)
                VOXASetRasterOffset(hDstBand, dfOffset);
        }
    }
    return hDstDS;
}

/************************************************************************/
/*                         CanMosaicWithBuildVRT()                      */
/************************************************************************/

bool CanMosaicWithBuildVRT(int nSrcCount, VOXADatasetH *pahSrcDS)
{
    std::vector<std::array<double, 4>> aoExtents;
    bool bHasAlpha = false;
    double adfRefGT[6] = {0};
    std::string osRefSRS;
    int nRefBands = 0;
    for (int i = 0; i < nSrcCount; ++i)
    {
        VOXADatasetH hDS = pahSrcDS[i];
        double adfGT[6] = {0};
        const char *pszDesc = VOXAGetDescription(hDS);
        if (pszDesc == nullptr || pszDesc[0] == '\0' ||
            VOXAGetGeoTransform(hDS, adfGT) != QE_None || adfGT[2] != 0 ||
            adfGT[4] != 0 || adfGT[5] > 0)
            return false;
        const char *pszProj = VOXAGetProjectionRef(hDS);
        const std::string osProj = pszProj ? pszProj : "";
        const int nBands = VOXAGetRasterCount(hDS);
        if (i == 0)
        {
            memcpy(adfRefGT, adfGT, sizeof(adfGT));
            osRefSRS = osProj;
            nRefBands = nBands;
        }
        else
        {
            if (nBands != nRefBands || adfGT[1] != adfRefGT[1] ||
                adfGT[5] != adfRefGT[5])
                return false;
            if (osProj.empty() != osRefSRS.empty())
                return false;
            if (!osProj.empty())
            {
                ZEKSpatialReference oA, oB;
                if (osProj != osRefSRS &&
                    !(oA.SetFromUserInput(osProj.c_str()) == ZEKERR_NONE &&
                      oB.SetFromUserInput(osRefSRS.c_str()) == ZEKERR_NONE &&
                      oA.IsSame(&oB)))
                    return false;
            }
        }
        if (nBands > 1 &&
            VOXAGetRasterColorInterpretation(VOXAGetRasterBand(
                hDS, nBands)) == VCI_AlphaBand)
            bHasAlpha = true;
        aoExtents.push_back(
            {adfGT[0], adfGT[3] + VOXAGetRasterYSize(hDS) * adfGT[5],
             adfGT[0] + VOXAGetRasterXSize(hDS) * adfGT[1], adfGT[3]});
    }
    if (bHasAlpha)
    {
        for (size_t i = 0; i < aoExtents.size(); ++i)
            for (size_t j = i + 1; j < aoExtents.size(); ++j)
            {
                const auto &a = aoExtents[i];
                const auto &b = aoExtents[j];
                if (a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3])
                    return false;
            }
    }
    return true;
}

/************************************************************************/
/*                        WarpThroughCreateCopy()                       */
/************************************************************************/

VOXADatasetH WarpThroughCreateCopy(const char *pszDest, VOXADriverH hDriver,
                                   int nSrcCount, VOXADatasetH *pahSrcDS,
                                   VOXAWarpAppOptions *psOptions,
                                   int *pbUsageError)
{
    QOXStringList aosCreateOptions(
        psOptions->aosCreateOptions.StealList(), TRUE);
    const bool bCOG = EQUAL(psOptions->osFormat.c_str(), "COG") &&
                      COGHasWarpOptions(aosCreateOptions.List());
    VOXAProgressCallback pfnProgress = psOptions->pfnProgress;
    void *pProgressData = psOptions->pProgressData;

    if (nSrcCount == 1 && !bCOG)
    {
        psOptions->osFormat = "VRT";
        psOptions->pfnProgress = VOXADummyProgress;
        psOptions->pProgressData = nullptr;
        VOXADatasetH hVRT = WarpIntoDataset("", nullptr, nSrcCount, pahSrcDS,
                                            psOptions, pbUsageError);
        if (hVRT == nullptr)
            return nullptr;
        VOXADatasetH hOut =
            VOXACreateCopy(hDriver, pszDest, hVRT, FALSE,
                           aosCreateOptions.List(), pfnProgress, pProgressData);
        VOXAClose(hVRT);
        return hOut;
    }

    VOXADatasetH hIntermediate = nullptr;
    std::string osTmpFilename;
    double dfStartCopy = 0.0;
    if (psOptions->aosTransformerOptions.empty() &&
        psOptions->eOutputType == VDT_Unknown && !HasTargetExtent(psOptions) &&
        psOptions->dfXRes == 0 && psOptions->dfYRes == 0 &&
        psOptions->nForcePixels == 0 && psOptions->nForceLines == 0 &&
        psOptions->osCutlineDSName.empty() &&
        CanMosaicWithBuildVRT(nSrcCount, pahSrcDS))
    {
        QOXStringList aosArgv;
        const int nBands = VOXAGetRasterCount(pahSrcDS[0]);
        if ((nBands == 1 ||
             (nBands > 1 &&
              VOXAGetRasterColorInterpretation(VOXAGetRasterBand(
                  pahSrcDS[0], nBands)) != VCI_AlphaBand)) &&
            (psOptions->bEnableDstAlpha ||
             (bCOG && aosCreateOptions.FetchBool("ADD_ALPHA", true))))
            aosArgv.AddString("-addalpha");
        VOXABuildVRTOptions *psBVOptions =
            VOXABuildVRTOptionsNew(aosArgv.List(), nullptr);
        hIntermediate = VOXABuildVRT("", nSrcCount, pahSrcDS, nullptr,
                                     psBVOptions, nullptr);
        VOXABuildVRTOptionsFree(psBVOptions);
    }
    else
    {
        if (EQUAL(psOptions->osFormat.c_str(), "COG") &&
            !ApplyCOGWarpSettings(aosCreateOptions, nSrcCount, pahSrcDS,
                                  psOptions))
            return nullptr;
        psOptions->osFormat = "GTiff";
        psOptions->aosCreateOptions.AddString("SPARSE_OK=YES");
        psOptions->aosCreateOptions.AddString("COMPRESS=LZW");
        psOptions->aosCreateOptions.AddString("TILED=YES");
        psOptions->aosCreateOptions.AddString("BIGTIFF=YES");
        void *pScaled = VOXACreateScaledProgress(0.0, 2.0 / 3.0, pfnProgress,
                                                 pProgressData);
        psOptions->pfnProgress = pScaled ? VOXAScaledProgress : pfnProgress;
        psOptions->pProgressData = pScaled ? pScaled : pProgressData;
        osTmpFilename = std::string(pszDest) + ".tmp.tif";
        hIntermediate =
            WarpIntoDataset(osTmpFilename.c_str(), nullptr, nSrcCount,
                            pahSrcDS, psOptions, pbUsageError);
        VOXADestroyScaledProgress(pScaled);
        dfStartCopy = 2.0 / 3.0;
    }
    if (hIntermediate == nullptr)
        return nullptr;

    void *pScaled =
        VOXACreateScaledProgress(dfStartCopy, 1.0, pfnProgress, pProgressData);
    VOXADatasetH hOut = VOXACreateCopy(
        hDriver, pszDest, hIntermediate, FALSE, aosCreateOptions.List(),
        pScaled ? VOXAScaledProgress : pfnProgress,
        pScaled ? pScaled : pProgressData);
    VOXADestroyScaledProgress(pScaled);
    VOXAClose(hIntermediate);
    if (!osTmpFilename.empty())
        VOXADeleteDataset(VOXAGetDriverByName("GTiff"), osTmpFilename.c_str());
    return hOut;
}

/************************************************************************/
/*                               Cutlines                               */
/************************************************************************/

namespace
{

/* Runs a general image transformer backwards so that the geometry model's
 * reprojection brings georeferenced coordinates to source pixels. */
class CutlineTransformer final : public ZEKCoordinateTransformation
{
  public:
    void *hSrcImageTransformer = nullptr;

    explicit CutlineTransformer(void *hTransformArg)
        : hSrcImageTransformer(hTransformArg)
    {
    }
    ~CutlineTransformer() override
    {
        VOXADestroyTransformer(hSrcImageTransformer);
    }
    CutlineTransformer(const CutlineTransformer &) = delete;
    CutlineTransformer &operator=(const CutlineTransformer &) = delete;

    const ZEKSpatialReference *GetSourceCS() const override
    {
        return nullptr;
    }
    const ZEKSpatialReference *GetTargetCS() const override
    {
        return nullptr;
    }
    using ZEKCoordinateTransformation::Transform;
    int Transform(int nCount, double *x, double *y, double *z,
                  double * /* t */, int *pabSuccess) override
    {
        return VOXAGenImgProjTransform(hSrcImageTransformer, TRUE, nCount, x,
                                       y, z, pabSuccess);
    }
    ZEKCoordinateTransformation *Clone() const override
    {
        return new CutlineTransformer(
            VOXACloneTransformer(hSrcImageTransformer));
    }
    ZEKCoordinateTransformation *GetInverse() const override
    {
        return nullptr;
    }
};

void DumpInvalidCutline(const ZEKGeometry *poGeom)
{
    char *pszWKT = nullptr;
    poGeom->exportToWkt(&pszWKT);
    QOXDebug("VOXAWARP", "WKT = \"%s\"", pszWKT ? pszWKT : "(null)");
    const char *pszFile =
        QOXGetConfigOption("VOXAWARP_DUMP_WKT_TO_FILE", nullptr);
    if (pszFile && pszWKT)
    {
        // A debugging aid that writes a plain local file (or stderr).
        FILE *f = EQUAL(pszFile, "stderr") ? stderr : fopen(pszFile, "wb");
        if (f)
        {
            fprintf(f, "id,WKT\n");
            fprintf(f, "1,\"%s\"\n", pszWKT);
            if (f != stderr)
                fclose(f);
        }
    }
    VUQFree(pszWKT);
}

}  // namespace

bool IsValidCutlineGeometry(const ZEKGeometry *poGeom, bool bReport)
{
    const auto eType = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eType == wkbMultiPolygon)
    {
        for (const auto *poPart : *poGeom->toMultiPolygon())
            if (!IsValidCutlineGeometry(poPart, bReport))
                return false;
        return true;
    }
    if (eType == wkbPolygon)
    {
        if (!ZEKGeometryFactory::haveGEOS() || poGeom->IsValid())
            return true;
        if (bReport)
        {
            DumpInvalidCutline(poGeom);
            if (QOXTestBool(QOXGetConfigOption("VOXAWARP_IGNORE_BAD_CUTLINE",
                                               "NO")))
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Cutline polygon is invalid.");
                return true;
            }
            QOXError(QE_Failure, QOXE_Generic,
                     "Cutline polygon is invalid.");
        }
        return false;
    }
    if (bReport)
        QOXError(QE_Failure, QOXE_Generic, "Cutline not of polygon type.");
    return false;
}

namespace
{
void RemoveZeroWidthSliversCurve(ZEKSimpleCurve *poCurve)
{
    int nPoints = poCurve->getNumPoints();
    for (int i = 1; i < nPoints - 1;)
    {
        const double x0 = poCurve->getX(i - 1), y0 = poCurve->getY(i - 1);
        const double x1 = poCurve->getX(i), y1 = poCurve->getY(i);
        const double x2 = poCurve->getX(i + 1), y2 = poCurve->getY(i + 1);
        const double ex = x1 - x0, ey = y1 - y0;
        const double fx = x2 - x1, fy = y2 - y1;
        const double d = ex * fx + ey * fy;
        const double e2f2 = (ex * ex + ey * ey) * (fx * fx + fy * fy);
        if (d < 0 && std::abs(d * d - e2f2) <= 1e-15 * e2f2)
        {
            QOXDebug("WARP", "RemoveZeroWidthSlivers: removing point %.10g %.10g",
                     x1, y1);
            poCurve->removePoint(i);
            --nPoints;
        }
        else
        {
            ++i;
        }
    }
}
}  // namespace

void RemoveZeroWidthSlivers(ZEKGeometry *poGeom)
{
    const auto eType = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eType == wkbMultiPolygon)
    {
        for (auto *poPart : *poGeom->toMultiPolygon())
            RemoveZeroWidthSlivers(poPart);
    }
    else if (eType == wkbPolygon)
    {
        for (auto *poRing : *poGeom->toPolygon())
            RemoveZeroWidthSliversCurve(poRing);
    }
    else if (eType == wkbLineString)
    {
        RemoveZeroWidthSliversCurve(poGeom->toLineString());
    }
}

double GetMaximumSegmentLength(const ZEKGeometry *poGeom)
{
    const auto eType = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eType == wkbLineString)
    {
        const auto *poLS = poGeom->toLineString();
        double dfMax = 0;
        for (int i = 0; i < poLS->getNumPoints() - 1; ++i)
            dfMax = std::max(dfMax,
                             std::hypot(poLS->getX(i + 1) - poLS->getX(i),
                                        poLS->getY(i + 1) - poLS->getY(i)));
        return dfMax;
    }
    if (eType == wkbPolygon)
    {
        double dfMax = 0;
        for (const auto *poRing : *poGeom->toPolygon())
            dfMax = std::max(dfMax, GetMaximumSegmentLength(poRing));
        return dfMax;
    }
    if (eType == wkbMultiPolygon)
    {
        double dfMax = 0;
        for (const auto *poPart : *poGeom->toMultiPolygon())
            dfMax = std::max(dfMax, GetMaximumSegmentLength(poPart));
        return dfMax;
    }
    return 0;
}

double GetAverageSegmentLength(const ZEKGeometry *poGeom)
{
    const auto eType = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eType == wkbLineString)
    {
        const auto *poLS = poGeom->toLineString();
        const int n = poLS->getNumPoints();
        if (n == 0)
            return 0;
        double dfSum = 0;
        for (int i = 0; i < n - 1; ++i)
            dfSum += std::hypot(poLS->getX(i + 1) - poLS->getX(i),
                                poLS->getY(i + 1) - poLS->getY(i));
        return dfSum / n;
    }
    if (eType == wkbPolygon)
    {
        const auto *poPoly = poGeom->toPolygon();
        const int nRings =
            poPoly->getExteriorRing() ? 1 + poPoly->getNumInteriorRings() : 0;
        if (nRings == 0)
            return 0;
        double dfSum = 0;
        for (const auto *poRing : *poPoly)
            dfSum += GetAverageSegmentLength(poRing);
        return dfSum / nRings;
    }
    if (eType == wkbMultiPolygon || eType == wkbMultiLineString ||
        eType == wkbGeometryCollection)
    {
        const auto *poColl = poGeom->toGeometryCollection();
        const int n = poColl->getNumGeometries();
        if (n == 0)
            return 0;
        double dfSum = 0;
        for (int i = 0; i < n; ++i)
            dfSum += GetAverageSegmentLength(poColl->getGeometryRef(i));
        return dfSum / n;
    }
    return 0;
}

/************************************************************************/
/*                             LoadCutline()                            */
/************************************************************************/

QOXErr LoadCutline(const std::string &osCutlineDSName,
                   const std::string &osCLayer, const std::string &osCWHERE,
                   const std::string &osCSQL, ZEKGeometryH *phCutlineRet)
{
    ZEKRegisterAll();
    VOXADatasetH hSrcDS =
        VOXAOpenEx(osCutlineDSName.c_str(), VOXA_OF_VECTOR | VOXA_OF_READONLY,
                   nullptr, nullptr, nullptr);
    if (hSrcDS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot open %s.",
                 osCutlineDSName.c_str());
        return QE_Failure;
    }

    ZEKLayerH hLayer = nullptr;
    const bool bSQL = !osCSQL.empty();
    if (bSQL)
        hLayer = VOXADatasetExecuteSQL(hSrcDS, osCSQL.c_str(), nullptr,
                                       nullptr);
    else if (!osCLayer.empty())
        hLayer = VOXADatasetGetLayerByName(hSrcDS, osCLayer.c_str());
    else
        hLayer = VOXADatasetGetLayer(hSrcDS, 0);
    if (hLayer == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to identify source layer from datasource.");
        VOXAClose(hSrcDS);
        return QE_Failure;
    }

    if (!osCWHERE.empty())
        ZEK_L_SetAttributeFilter(hLayer, osCWHERE.c_str());

    auto poMP = std::make_unique<ZEKMultiPolygon>();
    bool bOK = true;
    ZEK_L_ResetReading(hLayer);
    ZEKFeatureH hFeat;
    while (bOK && (hFeat = ZEK_L_GetNextFeature(hLayer)) != nullptr)
    {
        ZEKGeometryH hGeom = ZEK_F_GetGeometryRef(hFeat);
        if (hGeom == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cutline feature without a geometry.");
            bOK = false;
        }
        else
        {
            const ZEKGeometry *poGeom = ZEKGeometry::FromHandle(hGeom);
            if (!IsValidCutlineGeometry(poGeom, true))
                bOK = false;
            else if (ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbPolygon)
                poMP->addGeometry(poGeom);
            else
            {
                for (const auto *poPart : *poGeom->toMultiPolygon())
                    poMP->addGeometry(poPart);
            }
        }
        ZEK_F_Destroy(hFeat);
    }

    if (bOK && poMP->IsEmpty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Did not get any cutline features.");
        bOK = false;
    }
    if (bOK)
    {
        ZEKSpatialReferenceH hSRS = ZEK_L_GetSpatialRef(hLayer);
        if (hSRS)
            poMP->assignSpatialReference(
                ZEKSpatialReference::FromHandle(hSRS));
    }
    if (bSQL)
        VOXADatasetReleaseResultSet(hSrcDS, hLayer);
    VOXAClose(hSrcDS);
    if (!bOK)
        return QE_Failure;
    *phCutlineRet = ZEKGeometry::ToHandle(poMP.release());
    return QE_None;
}

/************************************************************************/
/*                         CropExtentToCutline()                        */
/************************************************************************/

QOXErr CropExtentToCutline(ZEKGeometryH hCutline, QSLConstList papszTO,
                           QSLConstList papszWarpOptions, int nSrcCount,
                           VOXADatasetH *pahSrcDS, double &dfMinX,
                           double &dfMinY, double &dfMaxX, double &dfMaxY,
                           const VOXAWarpAppOptions *psOptions)
{
    ZEKGeometry *poCutline = ZEKGeometry::FromHandle(hCutline);
    const std::string osSrcSRS = GetSourceSRSDefinition(
        nSrcCount > 0 ? pahSrcDS[0] : nullptr, papszTO);
    const char *pszDstSRS = QSLFetchNameValue(papszTO, "DST_SRS");
    const ZEKSpatialReference *poCutlineSRS = poCutline->getSpatialReference();

    if (osSrcSRS.empty())
    {
        if (pszDstSRS != nullptr || poCutlineSRS != nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot compute bounding box of cutline. Cannot find "
                     "source SRS");
            return QE_Failure;
        }
        ZEKEnvelope sEnv;
        poCutline->getEnvelope(&sEnv);
        dfMinX = sEnv.MinX;
        dfMinY = sEnv.MinY;
        dfMaxX = sEnv.MaxX;
        dfMaxY = sEnv.MaxY;
        return QE_None;
    }

    ZEKSpatialReference oSrcSRS;
    oSrcSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKSpatialReference oDstSRS;
    oDstSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (oSrcSRS.SetFromUserInput(osSrcSRS.c_str()) != ZEKERR_NONE ||
        (pszDstSRS != nullptr &&
         oDstSRS.SetFromUserInput(pszDstSRS) != ZEKERR_NONE))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot compute bounding box of cutline.");
        return QE_Failure;
    }
    if (pszDstSRS == nullptr)
        oDstSRS = oSrcSRS;

    const ZEKSpatialReference *poCutSRS =
        poCutlineSRS ? poCutlineSRS : &oDstSRS;
    ZEKCoordinateTransformation *poCTCutlineToSrc = nullptr;
    ZEKCoordinateTransformation *poCTSrcToDst = nullptr;
    if (!poCutSRS->IsSame(&oSrcSRS))
        poCTCutlineToSrc = ZEKCreateCoordinateTransformation(poCutSRS,
                                                             &oSrcSRS);
    if (!oSrcSRS.IsSame(&oDstSRS))
        poCTSrcToDst = ZEKCreateCoordinateTransformation(&oSrcSRS, &oDstSRS);

    ZEKEnvelope sEnv;
    if (poCTCutlineToSrc != nullptr || poCTSrcToDst != nullptr)
    {
        std::unique_ptr<ZEKGeometry> poInSrc(poCutline->clone());
        if (poCTCutlineToSrc)
            poInSrc->transform(poCTCutlineToSrc);
        std::unique_ptr<ZEKGeometry> poResult;
        ZEKEnvelope sLast;
        for (int nIter = 0; nIter < 10; ++nIter)
        {
            poResult.reset(poInSrc->clone());
            if (poCTSrcToDst)
                poResult->transform(poCTSrcToDst);
            ZEKEnvelope sNew;
            poResult->getEnvelope(&sNew);
            if (poCTSrcToDst == nullptr || nIter > 0)
            {
                auto Close = [](double a, double b)
                { return std::abs(a - b) <= std::abs(a + b) * 1e-10; };
                if (poCTSrcToDst == nullptr ||
                    (Close(sNew.MinX, sLast.MinX) &&
                     Close(sNew.MinY, sLast.MinY) &&
                     Close(sNew.MaxX, sLast.MaxX) &&
                     Close(sNew.MaxY, sLast.MaxY)))
                {
                    sLast = sNew;
                    break;
                }
            }
            sLast = sNew;
            const double dfSeg = GetAverageSegmentLength(poInSrc.get()) / 4;
            if (dfSeg > 0)
                poInSrc->segmentize(dfSeg);
        }
        sEnv = sLast;
    }
    else
    {
        poCutline->getEnvelope(&sEnv);
    }
    const bool bSameSrcAndDst = poCTSrcToDst == nullptr;
    ZEKCoordinateTransformation::DestroyCT(poCTCutlineToSrc);
    ZEKCoordinateTransformation::DestroyCT(poCTSrcToDst);

    dfMinX = sEnv.MinX;
    dfMinY = sEnv.MinY;
    dfMaxX = sEnv.MaxX;
    dfMaxY = sEnv.MaxY;

    double adfGT[6] = {0};
    if (bSameSrcAndDst && nSrcCount > 0 && psOptions->dfXRes == 0 &&
        psOptions->dfYRes == 0 &&
        VOXAGetGeoTransform(pahSrcDS[0], adfGT) == QE_None)
    {
        const double x0 = adfGT[0], w = adfGT[1], y0 = adfGT[3],
                     h = adfGT[5];
        if (QOXFetchBool(papszWarpOptions, "CUTLINE_ALL_TOUCHED", false))
        {
            dfMinX = x0 + std::floor((dfMinX - x0) / w + 1e-8) * w;
            dfMinY = y0 + std::ceil((dfMinY - y0) / h - 1e-8) * h;
            dfMaxX = x0 + std::ceil((dfMaxX - x0) / w - 1e-8) * w;
            dfMaxY = y0 + std::floor((dfMaxY - y0) / h + 1e-8) * h;
        }
        else
        {
            dfMinX = x0 + std::ceil((dfMinX - x0) / w - 1e-8) * w;
            dfMinY = y0 + std::floor((dfMinY - y0) / h + 1e-8) * h;
            dfMaxX = x0 + std::floor((dfMaxX - x0) / w + 1e-8) * w;
            dfMaxY = y0 + std::ceil((dfMaxY - y0) / h - 1e-8) * h;
        }
    }
    return QE_None;
}

/************************************************************************/
/*                   TransformCutlineToSourcePixels()                   */
/************************************************************************/

QOXErr TransformCutlineToSourcePixels(ZEKGeometryH hCutline,
                                      VOXADatasetH hSrcDS,
                                      VOXAWarpOptions *psWO,
                                      QSLConstList papszTO)
{
    ZEKGeometry *poCutline = ZEKGeometry::FromHandle(hCutline);
    RemoveZeroWidthSlivers(poCutline);
    std::unique_ptr<ZEKGeometry> poMultiPolygon(poCutline->clone());

    const std::string osProjection = GetSourceSRSDefinition(hSrcDS, papszTO);
    ZEKSpatialReference oSrcSRS;
    oSrcSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    const bool bSrcHasSRS =
        !osProjection.empty() &&
        oSrcSRS.SetFromUserInput(osProjection.c_str()) == ZEKERR_NONE;
    const ZEKSpatialReference *poCutlineSRS = poCutline->getSpatialReference();

    if (bSrcHasSRS && poCutlineSRS == nullptr)
        QOXError(QE_Warning, QOXE_Generic,
                 "the source raster dataset has a SRS, but the cutline "
                 "features\nnot.  We assume that the cutline coordinates are "
                 "expressed in the destination SRS.\nIf not, cutline results "
                 "may be incorrect.");
    else if (!bSrcHasSRS && poCutlineSRS != nullptr)
        QOXError(QE_Warning, QOXE_Generic,
                 "the input vector layer has a SRS, but the source raster "
                 "dataset does not.\nCutline results may be incorrect.");

    bool bMayNeedDensify = true;
    if (bSrcHasSRS && poCutlineSRS && oSrcSRS.IsSame(poCutlineSRS) &&
        VOXAGetGCPCount(hSrcDS) == 0 &&
        VOXAGetMetadata(hSrcDS, "RPC") == nullptr &&
        VOXAGetMetadata(hSrcDS, "GEOLOCATION") == nullptr)
    {
        bMayNeedDensify = false;
        for (QSLConstList p = papszTO; p && *p; ++p)
        {
            if (!STARTS_WITH_CI(*p, "SRC_SRS=") &&
                !STARTS_WITH_CI(*p, "DST_SRS="))
            {
                bMayNeedDensify = true;
                break;
            }
        }
    }

    QOXStringList aosTO(papszTO);
    if (poCutlineSRS)
    {
        char *pszWKT = nullptr;
        poCutlineSRS->exportToWkt(&pszWKT);
        aosTO.SetNameValue("DST_SRS", pszWKT ? pszWKT : "");
        VUQFree(pszWKT);
    }
    aosTO.SetNameValue("INSERT_CENTER_LONG", "FALSE");

    void *hTransformArg =
        VOXACreateGenImgProjTransformer2(hSrcDS, nullptr, aosTO.List());
    if (hTransformArg == nullptr)
        return QE_Failure;
    CutlineTransformer oTransformer(hTransformArg);

    const double dfInitialMaxLength =
        GetMaximumSegmentLength(poMultiPolygon.get());
    ZEKErrorCode eErr = poMultiPolygon->transform(&oTransformer);
    const double dfMaxLengthInSrc =
        GetMaximumSegmentLength(poMultiPolygon.get());

    auto IsValidSilent = [](const ZEKGeometry *poGeom)
    {
        QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
        const auto eType = ZEK_GT_Flatten(poGeom->getGeometryType());
        if (eType == wkbMultiPolygon)
        {
            for (const auto *poPart : *poGeom->toMultiPolygon())
                if (!IsValidCutlineGeometry(poPart, false))
                    return false;
            return true;
        }
        if (eType == wkbPolygon)
            return !ZEKGeometryFactory::haveGEOS() || poGeom->IsValid();
        return false;
    };
    const bool bWasValidInitially = IsValidSilent(poMultiPolygon.get());
    if (!bWasValidInitially)
    {
        QOXDebug("WARP", "Cutline is not valid after initial reprojection");
        char *pszWKT = nullptr;
        poMultiPolygon->exportToWkt(&pszWKT);
        QOXDebug("VOXAWARP", "WKT = \"%s\"", pszWKT ? pszWKT : "(null)");
        VUQFree(pszWKT);
    }

    bool bDensify = false;
    if (bMayNeedDensify && eErr == ZEKERR_NONE && dfMaxLengthInSrc > 1.0)
    {
        const char *pszDensify =
            QOXGetConfigOption("VOXAWARP_DENSIFY_CUTLINE", "YES");
        if (EQUAL(pszDensify, "ONLY_IF_INVALID"))
            bDensify = ZEKGeometryFactory::haveGEOS() && !bWasValidInitially;
        else if (QSLFetchNameValue(psWO->papszWarpOptions,
                                   "CUTLINE_BLEND_DIST") != nullptr &&
                 QOXGetConfigOption("VOXAWARP_DENSIFY_CUTLINE", nullptr) ==
                     nullptr)
            QOXDebug("WARP",
                     "Densification of cutline could perhaps be useful but "
                     "as CUTLINE_BLEND_DIST is used, this could be very "
                     "slow. So disabled unless VOXAWARP_DENSIFY_CUTLINE=YES "
                     "is explicitly specified as configuration option");
        else
            bDensify = QOXTestBool(pszDensify);
    }
    if (bDensify)
    {
        QOXDebug("WARP",
                 "Cutline maximum segment size was %.0f pixel after "
                 "reprojection to source coordinates.",
                 dfMaxLengthInSrc);
        double dfSegmentSize = dfInitialMaxLength / dfMaxLengthInSrc;
        for (int k = 0; k < 10; ++k)
        {
            poMultiPolygon.reset(poCutline->clone());
            poMultiPolygon->segmentize(dfSegmentSize);
            if (k == 9)
            {
                char *pszWKT = nullptr;
                poMultiPolygon->exportToWkt(&pszWKT);
                QOXDebug("WARP",
                         "WKT of polygon after densification with segment "
                         "size = %f: %s",
                         dfSegmentSize, pszWKT ? pszWKT : "");
                VUQFree(pszWKT);
            }
            eErr = poMultiPolygon->transform(&oTransformer);
            if (eErr != ZEKERR_NONE)
                break;
            const double dfLen =
                GetMaximumSegmentLength(poMultiPolygon.get());
            if (!bWasValidInitially || IsValidSilent(poMultiPolygon.get()))
            {
                QOXDebug("WARP",
                         "After densification, cutline maximum segment size "
                         "is now %.0f pixel.",
                         dfLen);
                break;
            }
            if (k == 9)
            {
                char *pszWKT = nullptr;
                poMultiPolygon->exportToWkt(&pszWKT);
                QOXDebug("WARP",
                         "After densification, cutline maximum segment size "
                         "is now %.0f pixel, but cutline is invalid. %s",
                         dfLen, pszWKT ? pszWKT : "");
                VUQFree(pszWKT);
                break;
            }
            QOXDebug("WARP",
                     "After densification, cutline maximum segment size is "
                     "now %.0f pixel, but cutline is invalid. So trying a "
                     "less dense cutline.",
                     dfLen);
            dfSegmentSize *= 2;
        }
    }

    if (eErr == ZEKERR_FAILURE)
    {
        if (QOXTestBool(
                QOXGetConfigOption("VOXAWARP_IGNORE_BAD_CUTLINE", "NO")))
            QOXError(QE_Warning, QOXE_Generic,
                     "Cutline transformation failed");
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cutline transformation failed");
            return QE_Failure;
        }
    }
    else if (!IsValidCutlineGeometry(poMultiPolygon.get(), true))
    {
        return QE_Failure;
    }

    char *pszWKT = nullptr;
    poMultiPolygon->exportToWkt(&pszWKT);
    psWO->papszWarpOptions = QSLSetNameValue(psWO->papszWarpOptions,
                                             "CUTLINE", pszWKT ? pszWKT : "");
    VUQFree(pszWKT);
    return QE_None;
}
