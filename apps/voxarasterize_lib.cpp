/*
 * voxarasterize_lib.cpp: the rasterize utility as a library call.
 *
 * Geometries of vector layers are burnt into an existing raster, or into a
 * new one sized from the layers' extent or explicit bounds. The pixel work
 * is the rasteriser's; this file gathers geometries and burn values,
 * reprojects them to the raster's system and builds the output.
 */

#include "voxa_utils.h"

#include "commonutils_p.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "voxa_alg.h"
#include "voxa_priv.h"
#include "zek_api.h"
#include "zek_core.h"
#include "zek_feature_api.h"
#include "zek_srs_api.h"

#include <cmath>
#include <cstring>
#include <climits>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct VOXARasterizeOptions
{
    std::string osFormat{};
    VOXAProgressCallback pfnProgress = VOXADummyProgress;
    void *pProgressData = nullptr;
    bool bCreateOutput = false;
    bool b3D = false;
    bool bInverse = false;
    std::vector<std::string> aosLayers{};
    std::string osSQL{};
    std::string osDialect{};
    std::string osBurnAttribute{};
    std::string osWHERE{};
    std::vector<int> anBandList{};
    std::vector<double> adfBurnValues{};
    char **papszRasterizeOptions = nullptr;
    char **papszTO = nullptr;
    double dfXRes = 0;
    double dfYRes = 0;
    char **papszCreationOptions = nullptr;
    VOXADataType eOutputType = VDT_Unknown;
    std::vector<double> adfInitVals{};
    int bNoDataSet = FALSE;
    double dfNoData = 0;
    double dfMinX = std::numeric_limits<double>::infinity();
    double dfMaxX = -std::numeric_limits<double>::infinity();
    double dfMinY = std::numeric_limits<double>::infinity();
    double dfMaxY = -std::numeric_limits<double>::infinity();
    bool bGotBounds = false;
    int nXSize = 0;
    int nYSize = 0;
    ZEKSpatialReferenceH hSRS = nullptr;
    bool bTargetAlignedPixels = false;

    ~VOXARasterizeOptions()
    {
        QSLDestroy(papszRasterizeOptions);
        QSLDestroy(papszTO);
        QSLDestroy(papszCreationOptions);
        if (hSRS)
            ZSRRelease(hSRS);
    }
};

namespace
{

// Values after an option word: one argument holding blanks is split into
// words; otherwise following arguments are taken while each reads wholly
// as a number. Returns the index of the last argument consumed.
int ReadNumberList(char **papszArgv, int nArgc, int i,
                   std::vector<double> &adf, bool bInt)
{
    if (strchr(papszArgv[i + 1], ' '))
    {
        char **papsz = QSLTokenizeString(papszArgv[i + 1]);
        for (char **p = papsz; p && *p; ++p)
            adf.push_back(bInt ? atoi(*p) : QOXAtof(*p));
        QSLDestroy(papsz);
        return i + 1;
    }
    while (i + 1 < nArgc)
    {
        char *pszEnd = nullptr;
        QOXStrtod(papszArgv[i + 1], &pszEnd);
        if (pszEnd == papszArgv[i + 1] || *pszEnd != '\0')
            break;
        adf.push_back(bInt ? atoi(papszArgv[i + 1])
                           : QOXAtof(papszArgv[i + 1]));
        ++i;
    }
    return i;
}

}  // namespace

VOXARasterizeOptions *
VOXARasterizeOptionsNew(char **papszArgv,
                        VOXARasterizeFrontEndOptions *psFrontEnd)
{
    auto *psO = new VOXARasterizeOptions;
    auto Fail = [psO]()
    {
        delete psO;
        return static_cast<VOXARasterizeOptions *>(nullptr);
    };
    const int nArgc = QSLCount(papszArgv);
    int nPositional = 0;
    for (int i = 0; i < nArgc; ++i)
    {
        const char *a = papszArgv[i];
        const int nLeft = nArgc - i - 1;
        if ((EQUAL(a, "-of") || EQUAL(a, "-f")) && nLeft >= 1)
        {
            psO->osFormat = papszArgv[++i];
            psO->bCreateOutput = true;
        }
        else if (EQUAL(a, "-q") || EQUAL(a, "-quiet"))
        {
            if (psFrontEnd)
                psFrontEnd->bQuiet = TRUE;
        }
        else if (EQUAL(a, "-a") && nLeft >= 1)
            psO->osBurnAttribute = papszArgv[++i];
        else if (EQUAL(a, "-b") && nLeft >= 1)
        {
            std::vector<double> adf;
            i = ReadNumberList(papszArgv, nArgc, i, adf, true);
            for (double d : adf)
                psO->anBandList.push_back(static_cast<int>(d));
        }
        else if (EQUAL(a, "-3d"))
        {
            psO->b3D = true;
            psO->papszRasterizeOptions = QSLSetNameValue(
                psO->papszRasterizeOptions, "BURN_VALUE_FROM", "Z");
        }
        else if (EQUAL(a, "-add"))
            psO->papszRasterizeOptions = QSLSetNameValue(
                psO->papszRasterizeOptions, "MERGE_ALG", "ADD");
        else if (EQUAL(a, "-chunkysize") && nLeft >= 1)
            psO->papszRasterizeOptions = QSLSetNameValue(
                psO->papszRasterizeOptions, "CHUNKYSIZE", papszArgv[++i]);
        else if (EQUAL(a, "-i"))
            psO->bInverse = true;
        else if (EQUAL(a, "-at"))
            psO->papszRasterizeOptions = QSLSetNameValue(
                psO->papszRasterizeOptions, "ALL_TOUCHED", "TRUE");
        else if (EQUAL(a, "-optim") && nLeft >= 1)
            psO->papszRasterizeOptions = QSLSetNameValue(
                psO->papszRasterizeOptions, "OPTIM", papszArgv[++i]);
        else if (EQUAL(a, "-burn") && nLeft >= 1)
            i = ReadNumberList(papszArgv, nArgc, i, psO->adfBurnValues, false);
        else if (EQUAL(a, "-where") && nLeft >= 1)
            psO->osWHERE = papszArgv[++i];
        else if (EQUAL(a, "-l") && nLeft >= 1)
            psO->aosLayers.push_back(papszArgv[++i]);
        else if (EQUAL(a, "-sql") && nLeft >= 1)
            psO->osSQL = papszArgv[++i];
        else if (EQUAL(a, "-dialect") && nLeft >= 1)
            psO->osDialect = papszArgv[++i];
        else if (EQUAL(a, "-init") && nLeft >= 1)
        {
            i = ReadNumberList(papszArgv, nArgc, i, psO->adfInitVals, false);
            psO->bCreateOutput = true;
        }
        else if (EQUAL(a, "-a_nodata") && nLeft >= 1)
        {
            psO->dfNoData = QOXAtof(papszArgv[++i]);
            psO->bNoDataSet = TRUE;
            psO->bCreateOutput = true;
        }
        else if (EQUAL(a, "-a_srs") && nLeft >= 1)
        {
            if (psO->hSRS)
                ZSRRelease(psO->hSRS);
            psO->hSRS = ZSRNewSpatialReference(nullptr);
            if (ZSRSetFromUserInput(psO->hSRS, papszArgv[i + 1]) !=
                ZEKERR_NONE)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Failed to process SRS definition: %s",
                         papszArgv[i + 1]);
                return Fail();
            }
            ++i;
            psO->bCreateOutput = true;
        }
        else if (EQUAL(a, "-te") && nLeft >= 4)
        {
            psO->dfMinX = QOXAtof(papszArgv[++i]);
            psO->dfMinY = QOXAtof(papszArgv[++i]);
            psO->dfMaxX = QOXAtof(papszArgv[++i]);
            psO->dfMaxY = QOXAtof(papszArgv[++i]);
            psO->bGotBounds = true;
            psO->bCreateOutput = true;
        }
        else if (EQUAL(a, "-a_ullr") && nLeft >= 4)
        {
            psO->dfMinX = QOXAtof(papszArgv[++i]);
            psO->dfMaxY = QOXAtof(papszArgv[++i]);
            psO->dfMaxX = QOXAtof(papszArgv[++i]);
            psO->dfMinY = QOXAtof(papszArgv[++i]);
            psO->bGotBounds = true;
            psO->bCreateOutput = true;
        }
        else if (EQUAL(a, "-co") && nLeft >= 1)
        {
            psO->papszCreationOptions =
                QSLAddString(psO->papszCreationOptions, papszArgv[++i]);
            psO->bCreateOutput = true;
        }
        else if (EQUAL(a, "-ot") && nLeft >= 1)
        {
            ++i;
            for (int t = 1; t <= 13; ++t)
            {
                const char *pszName =
                    VOXAGetDataTypeName(static_cast<VOXADataType>(t));
                if (pszName && EQUAL(pszName, papszArgv[i]))
                    psO->eOutputType = static_cast<VOXADataType>(t);
            }
            if (psO->eOutputType == VDT_Unknown)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unknown output pixel type: %s", papszArgv[i]);
                return Fail();
            }
            psO->bCreateOutput = true;
        }
        else if ((EQUAL(a, "-ts") || EQUAL(a, "-outsize")) && nLeft >= 2)
        {
            psO->nXSize = atoi(papszArgv[++i]);
            psO->nYSize = atoi(papszArgv[++i]);
            if (psO->nXSize <= 0 || psO->nYSize <= 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Wrong value for -ts parameter.");
                return Fail();
            }
            psO->bCreateOutput = true;
        }
        else if (EQUAL(a, "-tr") && nLeft >= 2)
        {
            psO->dfXRes = QOXAtof(papszArgv[++i]);
            psO->dfYRes = std::fabs(QOXAtof(papszArgv[++i]));
            if (psO->dfXRes == 0 || psO->dfYRes == 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Wrong value for -tr parameter.");
                return Fail();
            }
            psO->bCreateOutput = true;
        }
        else if (EQUAL(a, "-tap"))
        {
            psO->bTargetAlignedPixels = true;
            psO->bCreateOutput = true;
        }
        else if (EQUAL(a, "-to") && nLeft >= 1)
            psO->papszTO = QSLAddString(psO->papszTO, papszArgv[++i]);
        else if (a[0] == '-')
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unknown option name '%s'", a);
            return Fail();
        }
        else if (psFrontEnd && nPositional < 2)
        {
            char **pp = nPositional == 0 ? &psFrontEnd->pszSource
                                         : &psFrontEnd->pszDest;
            VUQFree(*pp);
            *pp = VUQStrdup(a);
            ++nPositional;
        }
        else
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Too many command options '%s'", a);
            return Fail();
        }
    }

    const int nCount = (psO->osBurnAttribute.empty() ? 0 : 1) +
                       (psO->adfBurnValues.empty() ? 0 : 1) +
                       (psO->b3D ? 1 : 0);
    if (nCount != 1)
    {
        if (nCount == 0 && psFrontEnd == nullptr)
            psO->adfBurnValues.push_back(255);
        else
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "One and only one of -3d, -burn or -a is required.");
            return Fail();
        }
    }
    if (psO->bCreateOutput)
    {
        if (psO->dfXRes == 0 && psO->dfYRes == 0 && psO->nXSize == 0 &&
            psO->nYSize == 0)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "'-tr xres yres' or '-ts xsize ysize' is required.");
            return Fail();
        }
        if (psO->bTargetAlignedPixels && psO->dfXRes == 0 &&
            psO->dfYRes == 0)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "-tap option cannot be used without using -tr.");
            return Fail();
        }
        if (!psO->anBandList.empty())
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "-b option cannot be used when creating a VOXA "
                     "dataset.");
            return Fail();
        }
        int nBandCount = std::max<int>(
            psO->adfBurnValues.empty()
                ? 1
                : static_cast<int>(psO->adfBurnValues.size()),
            static_cast<int>(psO->adfInitVals.size()));
        if (psO->adfInitVals.size() == 1)
            psO->adfInitVals.assign(nBandCount, psO->adfInitVals[0]);
        for (int b = 1; b <= nBandCount; ++b)
            psO->anBandList.push_back(b);
    }
    else if (psO->anBandList.empty())
        psO->anBandList.push_back(1);
    if (!psO->osDialect.empty() && !psO->osWHERE.empty() &&
        psO->osSQL.empty())
        QOXError(QE_Warning, QOXE_Unsupported,
                 "-dialect is ignored with -where. Use -sql instead");
    if (psFrontEnd)
    {
        psFrontEnd->bCreateOutput = psO->bCreateOutput;
        VUQFree(psFrontEnd->pszFormat);
        psFrontEnd->pszFormat =
            psO->osFormat.empty() ? nullptr : VUQStrdup(psO->osFormat.c_str());
    }
    return psO;
}

void VOXARasterizeOptionsFree(VOXARasterizeOptions *psOptions)
{
    delete psOptions;
}

void VOXARasterizeOptionsSetProgress(VOXARasterizeOptions *psOptions,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData)
{
    if (psOptions == nullptr)
        return;
    psOptions->pfnProgress = pfnProgress ? pfnProgress : VOXADummyProgress;
    psOptions->pProgressData = pProgressData;
}

namespace
{

bool IsInt64Field(ZEKLayerH hLayer, const std::string &osField)
{
    if (osField.empty())
        return false;
    ZEKFeatureDefnH hDefn = ZEK_L_GetLayerDefn(hLayer);
    const int iField = ZEK_FD_GetFieldIndex(hDefn, osField.c_str());
    return iField >= 0 &&
           ZEK_Fld_GetType(ZEK_FD_GetFieldDefn(hDefn, iField)) ==
               ZFTInteger64;
}

VOXADatasetH CreateOutput(VOXADriverH hDriver, const char *pszDest,
                          const std::vector<ZEKLayerH> &ahLayers,
                          const VOXARasterizeOptions *psO, int nBandCount,
                          VOXADataType eType)
{
    double dfMinX = psO->dfMinX, dfMaxX = psO->dfMaxX;
    double dfMinY = psO->dfMinY, dfMaxY = psO->dfMaxY;
    ZEKSpatialReferenceH hSRS = psO->hSRS;
    if (!psO->bGotBounds)
    {
        for (ZEKLayerH hLayer : ahLayers)
        {
            ZEKEnvelope sEnv;
            if (ZEK_L_GetExtent(hLayer, &sEnv, TRUE) != ZEKERR_NONE)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Cannot get layer extent");
                return nullptr;
            }
            if (psO->dfXRes != 0 && psO->dfYRes != 0 &&
                !psO->bTargetAlignedPixels)
            {
                sEnv.MinX -= psO->dfXRes / 2;
                sEnv.MaxX += psO->dfXRes / 2;
                sEnv.MinY -= psO->dfYRes / 2;
                sEnv.MaxY += psO->dfYRes / 2;
            }
            dfMinX = std::min(dfMinX, sEnv.MinX);
            dfMaxX = std::max(dfMaxX, sEnv.MaxX);
            dfMinY = std::min(dfMinY, sEnv.MinY);
            dfMaxY = std::max(dfMaxY, sEnv.MaxY);
        }
    }
    if (hSRS == nullptr && !ahLayers.empty())
        hSRS = ZEK_L_GetSpatialRef(ahLayers[0]);
    double dfXRes = psO->dfXRes, dfYRes = psO->dfYRes;
    if (dfXRes != 0 && dfYRes != 0)
    {
        if (psO->bTargetAlignedPixels)
        {
            dfMinX = std::floor(dfMinX / dfXRes) * dfXRes;
            dfMaxX = std::ceil(dfMaxX / dfXRes) * dfXRes;
            dfMinY = std::floor(dfMinY / dfYRes) * dfYRes;
            dfMaxY = std::ceil(dfMaxY / dfYRes) * dfYRes;
        }
    }
    else
    {
        if (psO->nXSize == 0 || psO->nYSize == 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Size and resolutions are missing");
            return nullptr;
        }
        dfXRes = (dfMaxX - dfMinX) / psO->nXSize;
        dfYRes = (dfMaxY - dfMinY) / psO->nYSize;
    }
    double adfGT[6] = {dfMinX, dfXRes, 0, dfMaxY, 0, -dfYRes};
    int nXSize = psO->nXSize, nYSize = psO->nYSize;
    if (nXSize == 0 || nYSize == 0)
    {
        const double dfX = (dfMaxX - dfMinX) / dfXRes + 0.5;
        const double dfY = (dfMaxY - dfMinY) / dfYRes + 0.5;
        // A degenerate or huge extent would otherwise overflow the int.
        nXSize = dfX >= 0 && dfX < INT_MAX ? static_cast<int>(dfX) : 0;
        nYSize = dfY >= 0 && dfY < INT_MAX ? static_cast<int>(dfY) : 0;
    }
    VOXADatasetH hDS = VOXACreate(hDriver, pszDest, nXSize, nYSize,
                                  nBandCount, eType,
                                  psO->papszCreationOptions);
    if (hDS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot create %s", pszDest);
        return nullptr;
    }
    VOXASetGeoTransform(hDS, adfGT);
    if (hSRS)
    {
        char *pszWKT = nullptr;
        ZSRExportToWkt(hSRS, &pszWKT);
        if (pszWKT)
            VOXASetProjection(hDS, pszWKT);
        VUQFree(pszWKT);
    }
    for (int b = 1; b <= nBandCount; ++b)
    {
        VOXARasterBandH hBand = VOXAGetRasterBand(hDS, b);
        if (psO->bNoDataSet)
            VOXASetRasterNoDataValue(hBand, psO->dfNoData);
        if (b <= static_cast<int>(psO->adfInitVals.size()))
            VOXAFillRaster(hBand, psO->adfInitVals[b - 1], 0);
    }
    return hDS;
}

void InvertGeometries(VOXADatasetH hDS, std::vector<ZEKGeometryH> &ahGeoms)
{
    ZEKGeometryH hInv = ZEK_G_CreateGeometry(wkbMultiPolygon);
    double gt[6] = {0, 1, 0, 0, 0, 1};
    VOXAGetGeoTransform(hDS, gt);
    const int nX = VOXAGetRasterXSize(hDS);
    const int nY = VOXAGetRasterYSize(hDS);
    ZEKGeometryH hUniverse = ZEK_G_CreateGeometry(wkbLinearRing);
    const double aPix[5][2] = {
        {-2, -2}, {nX + 2.0, -2}, {nX + 2.0, nY + 2.0}, {-2, nY + 2.0},
        {-2, -2}};
    for (const auto &p : aPix)
        ZEK_G_AddPoint_2D(hUniverse, gt[0] + p[0] * gt[1] + p[1] * gt[2],
                          gt[3] + p[0] * gt[4] + p[1] * gt[5]);
    ZEKGeometryH hUPoly = ZEK_G_CreateGeometry(wkbPolygon);
    ZEK_G_AddGeometryDirectly(hUPoly, hUniverse);
    bool bWarned = false;
    std::vector<ZEKGeometryH> ahExtraPolys;
    auto AddPolygon = [&](ZEKGeometryH hPoly)
    {
        const int nRings = ZEK_G_GetGeometryCount(hPoly);
        for (int r = 0; r < nRings; ++r)
        {
            ZEKGeometryH hRing = ZEK_G_GetGeometryRef(hPoly, r);
            if (r == 0)
                ZEK_G_AddGeometry(hUPoly, hRing);
            else
            {
                ZEKGeometryH hP = ZEK_G_CreateGeometry(wkbPolygon);
                ZEK_G_AddGeometry(hP, hRing);
                ahExtraPolys.push_back(hP);
            }
        }
    };
    for (ZEKGeometryH hGeom : ahGeoms)
    {
        const auto eType = ZEK_GT_Flatten(ZEK_G_GetGeometryType(hGeom));
        if (eType == wkbPolygon)
            AddPolygon(hGeom);
        else if (eType == wkbMultiPolygon)
        {
            for (int k = 0; k < ZEK_G_GetGeometryCount(hGeom); ++k)
                AddPolygon(ZEK_G_GetGeometryRef(hGeom, k));
        }
        else if (!bWarned)
        {
            bWarned = true;
            QOXError(QE_Warning, QOXE_Generic,
                     "Ignoring non-polygon geometries in -i mode");
        }
        ZEK_G_DestroyGeometry(hGeom);
    }
    ZEK_G_AddGeometryDirectly(hInv, hUPoly);
    for (ZEKGeometryH hP : ahExtraPolys)
        ZEK_G_AddGeometryDirectly(hInv, hP);
    ahGeoms.assign(1, hInv);
}

QOXErr ProcessLayer(ZEKLayerH hLayer, VOXADatasetH hDS,
                    const VOXARasterizeOptions *psO,
                    VOXAProgressCallback pfnProgress, void *pProgressData)
{
    ZEKSpatialReferenceH hDstSRS = nullptr;
    ZEKCoordinateTransformationH hCT = nullptr;
    if (psO->hSRS == nullptr)
    {
        ZEKSpatialReferenceH hDSSRS = VOXAGetSpatialRef(hDS);
        if (hDSSRS)
            hDstSRS = ZSRClone(hDSSRS);
        else if (VOXAGetMetadata(hDS, "RPC"))
        {
            hDstSRS = ZSRNewSpatialReference(nullptr);
            ZSRImportFromEPSG(hDstSRS, 4326);
            ZSRSetAxisMappingStrategy(hDstSRS, ZAMS_TRADITIONAL_GIS_ORDER);
        }
        ZEKSpatialReferenceH hSrcSRS = ZEK_L_GetSpatialRef(hLayer);
        if (hDstSRS && hSrcSRS)
        {
            if (!ZSRIsSame(hSrcSRS, hDstSRS))
            {
                hCT = ZTCNewCoordinateTransformation(hSrcSRS, hDstSRS);
                if (hCT == nullptr)
                    QOXError(QE_Warning, QOXE_Generic,
                             "The output raster dataset and the input vector "
                             "layer do not have the same SRS.\nAnd "
                             "reprojection of input data did not work. "
                             "Results might be incorrect.");
            }
        }
        else if (hDstSRS)
            QOXError(QE_Warning, QOXE_Generic,
                     "The output raster dataset has a SRS, but the input "
                     "vector layer SRS is unknown.\nEnsure input vector has "
                     "the same SRS, otherwise results might be incorrect.");
        else if (hSrcSRS)
            QOXError(QE_Warning, QOXE_Generic,
                     "The input vector layer has a SRS, but the output "
                     "raster dataset SRS is unknown.\nEnsure output raster "
                     "dataset has the same SRS, otherwise results might be "
                     "incorrect.");
    }
    auto Cleanup = [&]()
    {
        if (hCT)
            ZTCDestroyCoordinateTransformation(hCT);
        if (hDstSRS)
            ZSRRelease(hDstSRS);
    };

    int iField = -1;
    bool bUseInt64 = false;
    if (!psO->osBurnAttribute.empty())
    {
        ZEKFeatureDefnH hDefn = ZEK_L_GetLayerDefn(hLayer);
        iField = ZEK_FD_GetFieldIndex(hDefn, psO->osBurnAttribute.c_str());
        if (iField < 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to find field %s on layer %s, skipping.",
                     psO->osBurnAttribute.c_str(), ZEK_L_GetName(hLayer));
            Cleanup();
            return QE_Failure;
        }
        bUseInt64 =
            ZEK_Fld_GetType(ZEK_FD_GetFieldDefn(hDefn, iField)) ==
                ZFTInteger64 &&
            VOXAGetRasterDataType(VOXAGetRasterBand(
                hDS, psO->anBandList[0])) == VDT_Int64;
    }

    const size_t nBands = psO->anBandList.size();
    std::vector<ZEKGeometryH> ahGeoms;
    std::vector<double> adfVals;
    std::vector<int64_t> anVals;
    auto PushValues = [&](ZEKFeatureH hFeat)
    {
        for (size_t b = 0; b < nBands; ++b)
        {
            if (!psO->adfBurnValues.empty())
            {
                const double v = psO->adfBurnValues[std::min(
                    b, psO->adfBurnValues.size() - 1)];
                adfVals.push_back(v);
                anVals.push_back(static_cast<int64_t>(v));
            }
            else if (iField >= 0 && hFeat)
            {
                adfVals.push_back(ZEK_F_GetFieldAsDouble(hFeat, iField));
                anVals.push_back(ZEK_F_GetFieldAsInteger64(hFeat, iField));
            }
            else
            {
                adfVals.push_back(0);
                anVals.push_back(0);
            }
        }
    };
    ZEK_L_ResetReading(hLayer);
    ZEKFeatureH hFeat;
    while ((hFeat = ZEK_L_GetNextFeature(hLayer)) != nullptr)
    {
        ZEKGeometryH hGeom = ZEK_F_StealGeometry(hFeat);
        if (hGeom == nullptr)
        {
            ZEK_F_Destroy(hFeat);
            continue;
        }
        if (hCT && ZEK_G_Transform(hGeom, hCT) != ZEKERR_NONE)
        {
            ZEK_G_DestroyGeometry(hGeom);
            ZEK_F_Destroy(hFeat);
            continue;
        }
        ahGeoms.push_back(hGeom);
        PushValues(hFeat);
        ZEK_F_Destroy(hFeat);
    }
    if (psO->bInverse)
    {
        if (ahGeoms.empty())
            PushValues(nullptr);
        InvertGeometries(hDS, ahGeoms);
    }

    void *pTransformArg = nullptr;
    VOXATransformerFunc pfnTransformer = nullptr;
    QOXErr eErr = QE_None;
    if (psO->papszTO)
    {
        char **papszTO = QSLDuplicate(psO->papszTO);
        double gt[6];
        if (VOXAGetGeoTransform(hDS, gt) != QE_None &&
            VOXAGetGCPCount(hDS) == 0 && VOXAGetMetadata(hDS, "RPC") == nullptr)
            papszTO = QSLSetNameValue(papszTO, "DST_METHOD", "NO_GEOTRANSFORM");
        pTransformArg =
            VOXACreateGenImgProjTransformer2(nullptr, hDS, papszTO);
        QSLDestroy(papszTO);
        if (pTransformArg == nullptr)
            eErr = QE_Failure;
        pfnTransformer = VOXAGenImgProjTransform;
    }
    if (eErr == QE_None)
    {
        if (bUseInt64)
            eErr = VOXARasterizeGeometriesInt64(
                hDS, static_cast<int>(nBands), psO->anBandList.data(),
                static_cast<int>(ahGeoms.size()), ahGeoms.data(),
                pfnTransformer, pTransformArg, anVals.data(),
                psO->papszRasterizeOptions, pfnProgress, pProgressData);
        else
            eErr = VOXARasterizeGeometries(
                hDS, static_cast<int>(nBands), psO->anBandList.data(),
                static_cast<int>(ahGeoms.size()), ahGeoms.data(),
                pfnTransformer, pTransformArg, adfVals.data(),
                psO->papszRasterizeOptions, pfnProgress, pProgressData);
    }
    if (pTransformArg)
        VOXADestroyTransformer(pTransformArg);
    for (ZEKGeometryH h : ahGeoms)
        ZEK_G_DestroyGeometry(h);
    Cleanup();
    return eErr;
}

}  // namespace

VOXADatasetH VOXARasterize(const char *pszDest, VOXADatasetH hDstDS,
                           VOXADatasetH hSrcDataset,
                           const VOXARasterizeOptions *psOptionsIn,
                           int *pbUsageError)
{
    auto Usage = [pbUsageError](const char *pszMsg, int nNum)
    {
        QOXError(QE_Failure, nNum, "%s", pszMsg);
        if (pbUsageError)
            *pbUsageError = TRUE;
        return static_cast<VOXADatasetH>(nullptr);
    };
    if (pszDest == nullptr && hDstDS == nullptr)
        return Usage("pszDest == NULL && hDstDS == NULL", QOXE_Generic);
    if (hSrcDataset == nullptr)
        return Usage("hSrcDataset== NULL", QOXE_Generic);
    if (hDstDS && psOptionsIn && psOptionsIn->bCreateOutput)
        return Usage("hDstDS != NULL but options that imply creating a new "
                     "dataset have been set.",
                     QOXE_Generic);
    VOXARasterizeOptions *psDefault = nullptr;
    if (psOptionsIn == nullptr)
        psDefault = VOXARasterizeOptionsNew(nullptr, nullptr);
    std::unique_ptr<VOXARasterizeOptions> poFree(psDefault);
    const VOXARasterizeOptions *psO = psOptionsIn ? psOptionsIn : psDefault;
    if (pszDest == nullptr)
        pszDest = VOXAGetDescription(hDstDS);
    if (psO->osSQL.empty() && psO->aosLayers.empty() &&
        VOXADatasetGetLayerCount(hSrcDataset) != 1)
        return Usage("Neither -sql nor -l are specified, but the source "
                     "dataset has not one single layer.",
                     QOXE_Unsupported);

    VOXADriverH hDriver = nullptr;
    const bool bCreate = psO->bCreateOutput || hDstDS == nullptr;
    if (bCreate)
    {
        QOXString osFormat = psO->osFormat.empty()
                                 ? GetOutputDriverForRaster(pszDest)
                                 : QOXString(psO->osFormat);
        if (osFormat.empty())
            return nullptr;
        hDriver = VOXAGetDriverByName(osFormat.c_str());
        if (hDriver == nullptr ||
            !QOXTestBool(QSLFetchNameValueDef(VOXAGetMetadata(hDriver, nullptr),
                                              VOXA_DCAP_RASTER, "FALSE")) ||
            !QOXTestBool(QSLFetchNameValueDef(VOXAGetMetadata(hDriver, nullptr),
                                              VOXA_DCAP_CREATE, "FALSE")))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Output driver `%s' not recognised or does not support "
                     "direct output file creation.",
                     osFormat.c_str());
            return nullptr;
        }
    }
    const int nBandCount = static_cast<int>(psO->anBandList.size());
    VOXADatasetH hOutDS = hDstDS;
    bool bCreated = false;
    QOXErr eErr = QE_Failure;

    if (!psO->osSQL.empty())
    {
        ZEKLayerH hLayer = VOXADatasetExecuteSQL(
            hSrcDataset, psO->osSQL.c_str(), nullptr,
            psO->osDialect.empty() ? nullptr : psO->osDialect.c_str());
        if (hLayer)
        {
            if (bCreate && !bCreated)
            {
                VOXADataType eType = psO->eOutputType;
                if (eType == VDT_Unknown)
                    eType = IsInt64Field(hLayer, psO->osBurnAttribute)
                                ? VDT_Int64
                                : VDT_Float64;
                hOutDS = CreateOutput(hDriver, pszDest, {hLayer}, psO,
                                      nBandCount, eType);
                if (hOutDS == nullptr)
                {
                    VOXADatasetReleaseResultSet(hSrcDataset, hLayer);
                    return nullptr;
                }
                bCreated = true;
            }
            eErr = ProcessLayer(hLayer, hOutDS, psO, psO->pfnProgress,
                                psO->pProgressData);
            VOXADatasetReleaseResultSet(hSrcDataset, hLayer);
        }
    }

    // Layers burnt by name or (without SQL and names) the first one; an
    // empty name stands for index 0.
    std::vector<std::string> aosLayers = psO->aosLayers;
    const bool bFirstLayer = psO->osSQL.empty() && aosLayers.empty();
    if (bFirstLayer)
        aosLayers.push_back(std::string());
    auto GetLayer = [&](const std::string &osName)
    {
        return osName.empty() && bFirstLayer
                   ? VOXADatasetGetLayer(hSrcDataset, 0)
                   : VOXADatasetGetLayerByName(hSrcDataset, osName.c_str());
    };
    if (bCreate && !bCreated)
    {
        std::vector<ZEKLayerH> ahLayers;
        VOXADataType eType = psO->eOutputType;
        bool bInt64 = false;
        for (const auto &os : aosLayers)
        {
            ZEKLayerH h = GetLayer(os);
            if (h == nullptr)
                continue;
            ahLayers.push_back(h);
            if (IsInt64Field(h, psO->osBurnAttribute))
                bInt64 = true;
        }
        if (eType == VDT_Unknown)
            eType = bInt64 ? VDT_Int64 : VDT_Float64;
        hOutDS = CreateOutput(hDriver, pszDest, ahLayers, psO, nBandCount,
                              eType);
        if (hOutDS == nullptr)
            return nullptr;
        bCreated = true;
    }
    const int nLayers = static_cast<int>(aosLayers.size());
    for (int i = 0; i < nLayers; ++i)
    {
        ZEKLayerH hLayer = GetLayer(aosLayers[i]);
        if (hLayer == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to find layer \"%s\", skipping.",
                     aosLayers[i].empty() ? "0" : aosLayers[i].c_str());
            continue;
        }
        if (!psO->osWHERE.empty() &&
            ZEK_L_SetAttributeFilter(hLayer, psO->osWHERE.c_str()) !=
                ZEKERR_NONE)
            break;
        void *pScaled = VOXACreateScaledProgress(
            1.0 * i / nLayers, 1.0 * (i + 1) / nLayers, psO->pfnProgress,
            psO->pProgressData);
        eErr = ProcessLayer(hLayer, hOutDS, psO,
                            pScaled ? VOXAScaledProgress : nullptr, pScaled);
        VOXADestroyScaledProgress(pScaled);
        if (eErr != QE_None)
            break;
    }
    if (eErr != QE_None)
    {
        if (bCreated)
            VOXAClose(hOutDS);
        return nullptr;
    }
    return hOutDS;
}
