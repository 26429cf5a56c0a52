/*
 * voxagrid_lib.cpp: the grid utility as a library call.
 *
 * Scattered points of vector layers (their Z or an attribute) are
 * interpolated onto a new raster, one band per layer, through the gridding
 * contexts of alg/, block by block.
 */

#include "voxa_utils.h"

#include "commonutils_p.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_grid.h"
#include "voxa_priv.h"
#include "zek_api.h"
#include "zek_core.h"
#include "zek_feature_api.h"
#include "zek_srs_api.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct VOXAGridOptions
{
    std::string osFormat{};
    bool bQuiet = true;
    VOXAProgressCallback pfnProgress = VOXADummyProgress;
    void *pProgressData = nullptr;
    std::vector<std::string> aosLayers{};
    std::string osBurnAttribute{};
    double dfIncreaseBurnValue = 0;
    double dfMultiplyBurnValue = 1;
    std::string osWHERE{};
    std::string osSQL{};
    VOXADataType eOutputType = VDT_Float64;
    char **papszCreateOptions = nullptr;
    int nXSize = 0;
    int nYSize = 0;
    double dfXRes = 0;
    double dfYRes = 0;
    double dfXMin = 0, dfXMax = 0, dfYMin = 0, dfYMax = 0;
    bool bIsXExtentSet = false;
    bool bIsYExtentSet = false;
    VOXAGridMethodKind eAlgorithm = VGA_InverseDistanceToAPower;
    void *pOptions = nullptr;
    std::string osOutputSRS{};
    ZEKGeometryH hSpatialFilter = nullptr;
    bool bClipSrc = false;
    ZEKGeometryH hClipSrc = nullptr;
    std::string osClipSrcDS{}, osClipSrcSQL{}, osClipSrcLayer{},
        osClipSrcWhere{};
    bool bNoDataSet = false;
    double dfNoDataValue = 0;

    ~VOXAGridOptions()
    {
        QSLDestroy(papszCreateOptions);
        VUQFree(pOptions);
        if (hSpatialFilter)
            ZEK_G_DestroyGeometry(hSpatialFilter);
        if (hClipSrc)
            ZEK_G_DestroyGeometry(hClipSrc);
    }
};

namespace
{

ZEKGeometryH MakeRect(double x0, double y0, double x1, double y1)
{
    ZEKGeometryH hRing = ZEK_G_CreateGeometry(wkbLinearRing);
    ZEK_G_AddPoint_2D(hRing, x0, y0);
    ZEK_G_AddPoint_2D(hRing, x0, y1);
    ZEK_G_AddPoint_2D(hRing, x1, y1);
    ZEK_G_AddPoint_2D(hRing, x1, y0);
    ZEK_G_AddPoint_2D(hRing, x0, y0);
    ZEKGeometryH hPoly = ZEK_G_CreateGeometry(wkbPolygon);
    ZEK_G_AddGeometryDirectly(hPoly, hRing);
    return hPoly;
}

bool LooksNumeric(const char *p)
{
    if (*p == '-' || *p == '+')
        ++p;
    if (*p == '.')
        ++p;
    return isdigit(static_cast<unsigned char>(*p)) != 0;
}

ZEKGeometryH LoadClipGeometry(const std::string &osDS,
                              const std::string &osSQL,
                              const std::string &osLayer,
                              const std::string &osWhere)
{
    VOXADatasetH hDS = VOXAOpenEx(osDS.c_str(), VOXA_OF_VECTOR, nullptr,
                                  nullptr, nullptr);
    if (hDS == nullptr)
        return nullptr;
    ZEKLayerH hLayer = nullptr;
    bool bSQL = false;
    if (!osSQL.empty())
    {
        hLayer = VOXADatasetExecuteSQL(hDS, osSQL.c_str(), nullptr, nullptr);
        bSQL = true;
    }
    else if (!osLayer.empty())
        hLayer = VOXADatasetGetLayerByName(hDS, osLayer.c_str());
    else
        hLayer = VOXADatasetGetLayer(hDS, 0);
    if (hLayer == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to identify source layer from datasource.");
        VOXAClose(hDS);
        return nullptr;
    }
    if (!osWhere.empty())
        ZEK_L_SetAttributeFilter(hLayer, osWhere.c_str());
    ZEKGeometryH hMulti = nullptr;
    bool bOK = true;
    ZEKFeatureH hFeat;
    ZEK_L_ResetReading(hLayer);
    while (bOK && (hFeat = ZEK_L_GetNextFeature(hLayer)) != nullptr)
    {
        ZEKGeometryH hGeom = ZEK_F_GetGeometryRef(hFeat);
        if (hGeom)
        {
            if (hMulti == nullptr)
                hMulti = ZEK_G_CreateGeometry(wkbMultiPolygon);
            const auto eType = ZEK_GT_Flatten(ZEK_G_GetGeometryType(hGeom));
            if (eType == wkbPolygon)
                ZEK_G_AddGeometry(hMulti, hGeom);
            else if (eType == wkbMultiPolygon)
            {
                for (int i = 0; i < ZEK_G_GetGeometryCount(hGeom); ++i)
                    ZEK_G_AddGeometry(hMulti, ZEK_G_GetGeometryRef(hGeom, i));
            }
            else
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Geometry not of polygon type.");
                bOK = false;
            }
        }
        ZEK_F_Destroy(hFeat);
    }
    if (bSQL)
        VOXADatasetReleaseResultSet(hDS, hLayer);
    VOXAClose(hDS);
    if (!bOK && hMulti)
    {
        ZEK_G_DestroyGeometry(hMulti);
        hMulti = nullptr;
    }
    return hMulti;
}

}  // namespace

VOXAGridOptions *VOXAGridOptionsNew(char **papszArgv,
                                    VOXAGridFrontEndOptions *psFrontEnd)
{
    auto *psO = new VOXAGridOptions;
    auto Fail = [psO]()
    {
        delete psO;
        return static_cast<VOXAGridOptions *>(nullptr);
    };
    ParseAlgorithmAndOptions("invdist", &psO->eAlgorithm, &psO->pOptions);
    const int nArgc = QSLCount(papszArgv);
    int nPositional = 0;
    for (int i = 0; i < nArgc; ++i)
    {
        const char *a = papszArgv[i];
        const int nLeft = nArgc - i - 1;
        if ((EQUAL(a, "-of") || EQUAL(a, "-f")) && nLeft >= 1)
            psO->osFormat = papszArgv[++i];
        else if (EQUAL(a, "-q") || EQUAL(a, "-quiet"))
        {
            if (psFrontEnd)
                psFrontEnd->bQuiet = TRUE;
        }
        else if (EQUAL(a, "-ot") && nLeft >= 1)
        {
            ++i;
            VOXADataType eFound = VDT_Unknown;
            for (int t = 1; t <= 13 && eFound == VDT_Unknown; ++t)
            {
                const char *pszName =
                    VOXAGetDataTypeName(static_cast<VOXADataType>(t));
                if (pszName && EQUAL(pszName, papszArgv[i]))
                    eFound = static_cast<VOXADataType>(t);
            }
            if (eFound == VDT_Unknown)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Unknown output pixel type: %s.", papszArgv[i]);
                return Fail();
            }
            psO->eOutputType = eFound;
        }
        else if (EQUAL(a, "-txe") && nLeft >= 2)
        {
            psO->dfXMin = QOXAtof(papszArgv[++i]);
            psO->dfXMax = QOXAtof(papszArgv[++i]);
            psO->bIsXExtentSet = true;
        }
        else if (EQUAL(a, "-tye") && nLeft >= 2)
        {
            psO->dfYMin = QOXAtof(papszArgv[++i]);
            psO->dfYMax = QOXAtof(papszArgv[++i]);
            psO->bIsYExtentSet = true;
        }
        else if (EQUAL(a, "-outsize") && nLeft >= 2)
        {
            psO->nXSize = atoi(papszArgv[++i]);
            psO->nYSize = atoi(papszArgv[++i]);
        }
        else if (EQUAL(a, "-tr") && nLeft >= 2)
        {
            psO->dfXRes = QOXAtofM(papszArgv[++i]);
            psO->dfYRes = QOXAtofM(papszArgv[++i]);
            if (psO->dfXRes <= 0 || psO->dfYRes <= 0)
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Wrong value for -tr parameters.");
                return Fail();
            }
        }
        else if (EQUAL(a, "-co") && nLeft >= 1)
            psO->papszCreateOptions =
                QSLAddString(psO->papszCreateOptions, papszArgv[++i]);
        else if (EQUAL(a, "-zfield") && nLeft >= 1)
            psO->osBurnAttribute = papszArgv[++i];
        else if (EQUAL(a, "-z_increase") && nLeft >= 1)
            psO->dfIncreaseBurnValue = QOXAtof(papszArgv[++i]);
        else if (EQUAL(a, "-z_multiply") && nLeft >= 1)
            psO->dfMultiplyBurnValue = QOXAtof(papszArgv[++i]);
        else if (EQUAL(a, "-where") && nLeft >= 1)
            psO->osWHERE = papszArgv[++i];
        else if (EQUAL(a, "-l") && nLeft >= 1)
            psO->aosLayers.push_back(papszArgv[++i]);
        else if (EQUAL(a, "-sql") && nLeft >= 1)
            psO->osSQL = papszArgv[++i];
        else if (EQUAL(a, "-spat") && nLeft >= 4)
        {
            if (psO->hSpatialFilter)
                ZEK_G_DestroyGeometry(psO->hSpatialFilter);
            psO->hSpatialFilter = MakeRect(
                QOXAtof(papszArgv[i + 1]), QOXAtof(papszArgv[i + 2]),
                QOXAtof(papszArgv[i + 3]), QOXAtof(papszArgv[i + 4]));
            i += 4;
        }
        else if (EQUAL(a, "-clipsrc"))
        {
            if (nLeft < 1)
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "%s option requires 1 or 4 arguments", a);
                return Fail();
            }
            psO->bClipSrc = true;
            const char *v = papszArgv[i + 1];
            VUQStatRecord sStat;
            if (LooksNumeric(v) && nLeft >= 4)
            {
                if (psO->hClipSrc)
                    ZEK_G_DestroyGeometry(psO->hClipSrc);
                psO->hClipSrc = MakeRect(
                    QOXAtof(papszArgv[i + 1]), QOXAtof(papszArgv[i + 2]),
                    QOXAtof(papszArgv[i + 3]), QOXAtof(papszArgv[i + 4]));
                i += 4;
            }
            else if ((STARTS_WITH_CI(v, "POLYGON") ||
                      STARTS_WITH_CI(v, "MULTIPOLYGON")) &&
                     VUQStatL(v, &sStat) != 0)
            {
                if (psO->hClipSrc)
                    ZEK_G_DestroyGeometry(psO->hClipSrc);
                psO->hClipSrc = nullptr;
                char *pszWKT = const_cast<char *>(v);
                ZEK_G_CreateFromWkt(&pszWKT, nullptr, &psO->hClipSrc);
                if (psO->hClipSrc == nullptr)
                {
                    QOXError(QE_Failure, QOXE_BadArgument,
                             "Invalid geometry. Must be a valid POLYGON or "
                             "MULTIPOLYGON WKT");
                    return Fail();
                }
                ++i;
            }
            else
            {
                if (!EQUAL(v, "spat_extent"))
                    psO->osClipSrcDS = v;
                ++i;
            }
        }
        else if (EQUAL(a, "-clipsrcsql") && nLeft >= 1)
            psO->osClipSrcSQL = papszArgv[++i];
        else if (EQUAL(a, "-clipsrclayer") && nLeft >= 1)
            psO->osClipSrcLayer = papszArgv[++i];
        else if (EQUAL(a, "-clipsrcwhere") && nLeft >= 1)
            psO->osClipSrcWhere = papszArgv[++i];
        else if (EQUAL(a, "-a_srs") && nLeft >= 1)
        {
            ZEKSpatialReferenceH hSRS = ZSRNewSpatialReference(nullptr);
            if (ZSRSetFromUserInput(hSRS, papszArgv[i + 1]) != ZEKERR_NONE)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Failed to process SRS definition: %s",
                         papszArgv[i + 1]);
                ZSRRelease(hSRS);
                return Fail();
            }
            char *pszWKT = nullptr;
            ZSRExportToWkt(hSRS, &pszWKT);
            psO->osOutputSRS = pszWKT ? pszWKT : "";
            VUQFree(pszWKT);
            ZSRRelease(hSRS);
            ++i;
        }
        else if (EQUAL(a, "-a") && nLeft >= 1)
        {
            const char *pszAlg = papszArgv[++i];
            VUQFree(psO->pOptions);
            psO->pOptions = nullptr;
            if (ParseAlgorithmAndOptions(pszAlg, &psO->eAlgorithm,
                                         &psO->pOptions) != QE_None)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Failed to process algorithm name and parameters");
                return Fail();
            }
            char **papszParams = QSLTokenizeString2(pszAlg, ":", FALSE);
            const char *pszND = QSLFetchNameValue(papszParams, "nodata");
            if (pszND)
            {
                psO->bNoDataSet = true;
                psO->dfNoDataValue = QOXAtofM(pszND);
            }
            QSLDestroy(papszParams);
        }
        else if (a[0] == '-')
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unknown option name '%s'", a);
            return Fail();
        }
        else if (nPositional < 2)
        {
            if (psFrontEnd)
            {
                char **pp = nPositional == 0 ? &psFrontEnd->pszSource
                                             : &psFrontEnd->pszDest;
                VUQFree(*pp);
                *pp = VUQStrdup(a);
            }
            ++nPositional;
        }
        else
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Too many command options '%s'", a);
            return Fail();
        }
    }
    if (psO->bClipSrc)
    {
        if (!psO->osClipSrcDS.empty())
        {
            if (psO->hClipSrc)
                ZEK_G_DestroyGeometry(psO->hClipSrc);
            psO->hClipSrc =
                LoadClipGeometry(psO->osClipSrcDS, psO->osClipSrcSQL,
                                 psO->osClipSrcLayer, psO->osClipSrcWhere);
            if (psO->hClipSrc == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Cannot load source clip geometry.");
                return Fail();
            }
        }
        else if (psO->hClipSrc == nullptr && psO->hSpatialFilter == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "-clipsrc must be used with -spat option or \na "
                     "bounding box, WKT string or datasource must be "
                     "specified.");
            return Fail();
        }
    }
    if (psO->hSpatialFilter && psO->hClipSrc)
    {
        ZEKGeometryH hInter =
            ZEK_G_Intersection(psO->hSpatialFilter, psO->hClipSrc);
        if (hInter)
        {
            ZEK_G_DestroyGeometry(psO->hSpatialFilter);
            psO->hSpatialFilter = hInter;
        }
        ZEK_G_DestroyGeometry(psO->hClipSrc);
        psO->hClipSrc = nullptr;
    }
    else if (psO->hClipSrc)
    {
        psO->hSpatialFilter = psO->hClipSrc;
        psO->hClipSrc = nullptr;
    }
    if (psFrontEnd && !psO->osFormat.empty())
    {
        VUQFree(psFrontEnd->pszFormat);
        psFrontEnd->pszFormat = VUQStrdup(psO->osFormat.c_str());
    }
    return psO;
}

void VOXAGridOptionsFree(VOXAGridOptions *psOptions)
{
    delete psOptions;
}

void VOXAGridOptionsSetProgress(VOXAGridOptions *psOptions,
                                VOXAProgressCallback pfnProgress,
                                void *pProgressData)
{
    if (psOptions == nullptr)
        return;
    psOptions->pfnProgress = pfnProgress;
    psOptions->pProgressData = pProgressData;
    if (pfnProgress == VOXATermProgress)
        psOptions->bQuiet = false;
}

namespace
{

void CollectGridPoints(ZEKGeometryH hGeom, ZEKGeometryH hFilter, int iField,
                       double dfFieldVal, double dfInc, double dfMul,
                       std::vector<double> &adfX, std::vector<double> &adfY,
                       std::vector<double> &adfZ)
{
    if (hGeom == nullptr)
        return;
    const auto eType = ZEK_GT_Flatten(ZEK_G_GetGeometryType(hGeom));
    auto Add = [&](double x, double y, double z)
    {
        adfX.push_back(x);
        adfY.push_back(y);
        adfZ.push_back(((iField < 0 ? z : dfFieldVal) + dfInc) * dfMul);
    };
    switch (eType)
    {
        case wkbPoint:
            if (hFilter == nullptr || ZEK_G_Within(hGeom, hFilter))
                Add(ZEK_G_GetX(hGeom, 0), ZEK_G_GetY(hGeom, 0),
                    ZEK_G_GetZ(hGeom, 0));
            break;
        case wkbLineString:
        case wkbLinearRing:
            for (int i = 0; i < ZEK_G_GetPointCount(hGeom); ++i)
            {
                const double x = ZEK_G_GetX(hGeom, i);
                const double y = ZEK_G_GetY(hGeom, i);
                if (hFilter)
                {
                    ZEKGeometryH hPt = ZEK_G_CreateGeometry(wkbPoint);
                    ZEK_G_AddPoint_2D(hPt, x, y);
                    const bool bIn = ZEK_G_Within(hPt, hFilter) != 0;
                    ZEK_G_DestroyGeometry(hPt);
                    if (!bIn)
                        continue;
                }
                Add(x, y, ZEK_G_GetZ(hGeom, i));
            }
            break;
        case wkbPolygon:
        case wkbMultiPoint:
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
            for (int i = 0; i < ZEK_G_GetGeometryCount(hGeom); ++i)
                CollectGridPoints(ZEK_G_GetGeometryRef(hGeom, i), hFilter,
                                  iField, dfFieldVal, dfInc, dfMul, adfX,
                                  adfY, adfZ);
            break;
        default:
            break;
    }
}

void PrintGridAlgorithm(VOXAGridMethodKind eAlg, const void *pOpt)
{
    const char *pszName = nullptr;
    std::string os;
    switch (eAlg)
    {
        case VGA_InverseDistanceToAPower:
        {
            const auto *p = static_cast<const VOXAGridInvDistParams *>(pOpt);
            pszName = "invdist";
            os = QOXSPrintf("power=%f:smoothing=%f:radius1=%f:radius2=%f:"
                            "angle=%f:max_points=%lu:min_points=%lu:"
                            "nodata=%f",
                            p->dfPower, p->dfSmoothing, p->dfRadius1,
                            p->dfRadius2, p->dfAngle,
                            static_cast<unsigned long>(p->nMaxPoints),
                            static_cast<unsigned long>(p->nMinPoints),
                            p->dfNoDataValue);
            break;
        }
        case VGA_InverseDistanceToAPowerNearestNeighbor:
        {
            const auto *p = static_cast<
                const VOXAGridInvDistNearestParams *>(
                pOpt);
            pszName = "invdistnn";
            os = QOXSPrintf("power=%f:smoothing=%f:radius=%f:max_points=%lu:"
                            "min_points=%lu:nodata=%f",
                            p->dfPower, p->dfSmoothing, p->dfRadius,
                            static_cast<unsigned long>(p->nMaxPoints),
                            static_cast<unsigned long>(p->nMinPoints),
                            p->dfNoDataValue);
            break;
        }
        case VGA_MovingAverage:
        case VGA_MetricMinimum:
        case VGA_MetricMaximum:
        case VGA_MetricRange:
        case VGA_MetricCount:
        case VGA_MetricAverageDistance:
        case VGA_MetricAverageDistancePts:
        {
            static const char *const apszNames[] = {
                nullptr,   nullptr,   "average", nullptr,
                "minimum", "maximum", "range",   "count",
                "average_distance", "average_distance_pts"};
            pszName = apszNames[eAlg];
            // The moving average and the metrics share one layout.
            const auto *p = static_cast<const VOXAGridMetricParams *>(pOpt);
            os = QOXSPrintf("radius1=%f:radius2=%f:angle=%f:min_points=%lu:"
                            "nodata=%f",
                            p->dfRadius1, p->dfRadius2, p->dfAngle,
                            static_cast<unsigned long>(p->nMinPoints),
                            p->dfNoDataValue);
            break;
        }
        case VGA_NearestNeighbor:
        {
            const auto *p = static_cast<const VOXAGridNearestParams *>(pOpt);
            pszName = "nearest";
            os = QOXSPrintf("radius1=%f:radius2=%f:angle=%f:nodata=%f",
                            p->dfRadius1, p->dfRadius2, p->dfAngle,
                            p->dfNoDataValue);
            break;
        }
        case VGA_Linear:
        {
            const auto *p = static_cast<const VOXAGridLinearParams *>(pOpt);
            pszName = "linear";
            os = QOXSPrintf("radius=%f:nodata=%f", p->dfRadius,
                            p->dfNoDataValue);
            break;
        }
    }
    if (pszName == nullptr)
    {
        printf("Algorithm is unknown.\n");
        return;
    }
    printf("Algorithm name: \"%s\".\n", pszName);
    printf("Options are \"%s\"\n", os.c_str());
}

QOXErr GridProcessLayer(ZEKLayerH hLayer, VOXADatasetH hDS, int nXSize,
                        int nYSize, int nBand, VOXAGridOptions *psO)
{
    int iField = -1;
    if (!psO->osBurnAttribute.empty())
    {
        iField = ZEK_FD_GetFieldIndex(ZEK_L_GetLayerDefn(hLayer),
                                      psO->osBurnAttribute.c_str());
        if (iField < 0)
        {
            printf("Failed to find field %s on layer %s, skipping.\n",
                   psO->osBurnAttribute.c_str(), ZEK_L_GetName(hLayer));
            return QE_None;
        }
    }
    std::vector<double> adfX, adfY, adfZ;
    ZEK_L_ResetReading(hLayer);
    ZEKFeatureH hFeat;
    while ((hFeat = ZEK_L_GetNextFeature(hLayer)) != nullptr)
    {
        CollectGridPoints(ZEK_F_GetGeometryRef(hFeat), psO->hSpatialFilter,
                          iField,
                          iField >= 0 ? ZEK_F_GetFieldAsDouble(hFeat, iField)
                                      : 0.0,
                          psO->dfIncreaseBurnValue, psO->dfMultiplyBurnValue,
                          adfX, adfY, adfZ);
        ZEK_F_Destroy(hFeat);
    }
    if (adfX.empty())
    {
        printf("No point geometry found on layer %s, skipping.\n",
               ZEK_L_GetName(hLayer));
        return QE_None;
    }
    if (!psO->bIsXExtentSet || !psO->bIsYExtentSet)
    {
        ZEKEnvelope sEnv;
        if (ZEK_L_GetExtent(hLayer, &sEnv, TRUE) == ZEKERR_NONE)
        {
            if (!psO->bIsXExtentSet)
            {
                psO->dfXMin = sEnv.MinX;
                psO->dfXMax = sEnv.MaxX;
                psO->bIsXExtentSet = true;
            }
            if (!psO->bIsYExtentSet)
            {
                psO->dfYMin = sEnv.MinY;
                psO->dfYMax = sEnv.MaxY;
                psO->bIsYExtentSet = true;
            }
        }
    }
    const double dx = (psO->dfXMax - psO->dfXMin) / nXSize;
    const double dy = (psO->dfYMax - psO->dfYMin) / nYSize;
    if (!psO->bQuiet)
    {
        printf("Grid data type is \"%s\"\n",
               VOXAGetDataTypeName(psO->eOutputType));
        printf("Grid size = (%lu %lu).\n", static_cast<unsigned long>(nXSize),
               static_cast<unsigned long>(nYSize));
        printf("Corner coordinates = (%f %f)-(%f %f).\n",
               psO->dfXMin - dx / 2, psO->dfYMax + dy / 2,
               psO->dfXMax + dx / 2, psO->dfYMin - dy / 2);
        printf("Grid cell size = (%f %f).\n", dx, dy);
        printf("Source point count = %lu.\n",
               static_cast<unsigned long>(adfX.size()));
        PrintGridAlgorithm(psO->eAlgorithm, psO->pOptions);
        printf("\n");
    }
    VOXARasterBandH hBand = VOXAGetRasterBand(hDS, nBand);
    int nBX = 0, nBY = 0;
    VOXAGetBlockSize(hBand, &nBX, &nBY);
    const int nDTSize = VOXAGetDataTypeSizeBytes(psO->eOutputType);
    if (nBX == 0 || nBY == 0 || nDTSize == 0)
        return QE_Failure;
    if (nBX < nXSize && nBY < nYSize)
    {
        const int m = 16777216 / (nDTSize * nBY);
        if (m > nBX)
            nBX = std::min(nXSize, nBX * (m / nBX));
    }
    else if (nBX == nXSize && nBY < nYSize)
    {
        const int o = 16777216 / (nDTSize * nXSize);
        if (o > nBY)
            nBY = std::min(nYSize, nBY * (o / nBY));
    }
    QOXDebug("VOXA_GRID", "Work buffer: %d * %d", nBX, nBY);
    void *pData = VUQMalloc3(nBX, nBY, nDTSize);
    if (pData == nullptr)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Cannot allocate work buffer");
        return QE_Failure;
    }
    VOXAGridContext *psCtx = VOXAGridContextCreate(
        psO->eAlgorithm, psO->pOptions, static_cast<uint32_t>(adfX.size()),
        adfX.data(), adfY.data(), adfZ.data(), TRUE);
    if (psCtx == nullptr)
    {
        VUQFree(pData);
        return QE_Failure;
    }
    const int nBlocks = ((nYSize + nBY - 1) / nBY) * ((nXSize + nBX - 1) / nBX);
    int k = 0;
    QOXErr eErr = QE_None;
    for (int y0 = 0; y0 < nYSize && eErr == QE_None; y0 += nBY)
        for (int x0 = 0; x0 < nXSize && eErr == QE_None; x0 += nBX, ++k)
        {
            void *pScaled = VOXACreateScaledProgress(
                1.0 * k / nBlocks, 1.0 * (k + 1) / nBlocks, psO->pfnProgress,
                psO->pProgressData);
            const int nW = std::min(nBX, nXSize - x0);
            const int nH = std::min(nBY, nYSize - y0);
            eErr = VOXAGridContextProcess(
                psCtx, psO->dfXMin + dx * x0, psO->dfXMin + dx * (x0 + nW),
                psO->dfYMin + dy * y0, psO->dfYMin + dy * (y0 + nH),
                static_cast<uint32_t>(nW), static_cast<uint32_t>(nH),
                psO->eOutputType, pData,
                pScaled ? VOXAScaledProgress : nullptr, pScaled);
            if (eErr == QE_None)
                eErr = VOXARasterIO(hBand, VF_Write, x0, y0, nW, nH, pData,
                                    nW, nH, psO->eOutputType, 0, 0);
            VOXADestroyScaledProgress(pScaled);
        }
    VOXAGridContextFree(psCtx);
    VUQFree(pData);
    return eErr;
}

}  // namespace

VOXADatasetH VOXAGrid(const char *pszDest, VOXADatasetH hSrcDataset,
                      const VOXAGridOptions *psOptionsIn, int *pbUsageError)
{
    auto Usage = [pbUsageError]()
    {
        if (pbUsageError)
            *pbUsageError = TRUE;
        return static_cast<VOXADatasetH>(nullptr);
    };
    if (!CheckSourceAndDestination(hSrcDataset, pszDest, pbUsageError))
        return nullptr;
    // The extent is filled from the first layer during the call: work on a
    // copy of what the caller's record holds.
    std::unique_ptr<VOXAGridOptions> poOwned(
        psOptionsIn ? new VOXAGridOptions
                    : VOXAGridOptionsNew(nullptr, nullptr));
    VOXAGridOptions *psO = poOwned.get();
    if (psOptionsIn)
    {
        psO->osFormat = psOptionsIn->osFormat;
        psO->bQuiet = psOptionsIn->bQuiet;
        psO->pfnProgress = psOptionsIn->pfnProgress
                               ? psOptionsIn->pfnProgress
                               : VOXADummyProgress;
        psO->pProgressData = psOptionsIn->pProgressData;
        psO->aosLayers = psOptionsIn->aosLayers;
        psO->osBurnAttribute = psOptionsIn->osBurnAttribute;
        psO->dfIncreaseBurnValue = psOptionsIn->dfIncreaseBurnValue;
        psO->dfMultiplyBurnValue = psOptionsIn->dfMultiplyBurnValue;
        psO->osWHERE = psOptionsIn->osWHERE;
        psO->osSQL = psOptionsIn->osSQL;
        psO->eOutputType = psOptionsIn->eOutputType;
        psO->papszCreateOptions = QSLDuplicate(psOptionsIn->papszCreateOptions);
        psO->nXSize = psOptionsIn->nXSize;
        psO->nYSize = psOptionsIn->nYSize;
        psO->dfXRes = psOptionsIn->dfXRes;
        psO->dfYRes = psOptionsIn->dfYRes;
        psO->dfXMin = psOptionsIn->dfXMin;
        psO->dfXMax = psOptionsIn->dfXMax;
        psO->dfYMin = psOptionsIn->dfYMin;
        psO->dfYMax = psOptionsIn->dfYMax;
        psO->bIsXExtentSet = psOptionsIn->bIsXExtentSet;
        psO->bIsYExtentSet = psOptionsIn->bIsYExtentSet;
        psO->eAlgorithm = psOptionsIn->eAlgorithm;
        psO->pOptions = psOptionsIn->pOptions;  // borrowed, see below
        psO->osOutputSRS = psOptionsIn->osOutputSRS;
        psO->hSpatialFilter = psOptionsIn->hSpatialFilter;  // borrowed
        psO->bNoDataSet = psOptionsIn->bNoDataSet;
        psO->dfNoDataValue = psOptionsIn->dfNoDataValue;
    }
    struct Unborrow
    {
        VOXAGridOptions *p;
        bool b;
        ~Unborrow()
        {
            if (b)
            {
                p->pOptions = nullptr;
                p->hSpatialFilter = nullptr;
            }
        }
    } oUnborrow{psO, psOptionsIn != nullptr};

    if (psO->osSQL.empty() && psO->aosLayers.empty() &&
        VOXADatasetGetLayerCount(hSrcDataset) != 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Neither -sql nor -l are specified, but the source dataset "
                 "has not one single layer.");
        return Usage();
    }
    if ((psO->nXSize != 0 || psO->nYSize != 0) &&
        (psO->dfXRes != 0 || psO->dfYRes != 0))
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "-outsize and -tr options cannot be used at the same time.");
        return nullptr;
    }
    QOXString osFormat = psO->osFormat.empty()
                             ? GetOutputDriverForRaster(pszDest)
                             : QOXString(psO->osFormat);
    if (osFormat.empty())
        return nullptr;
    VOXADriverH hDriver = VOXAGetDriverByName(osFormat.c_str());
    if (hDriver == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Output driver `%s' not recognised.", osFormat.c_str());
        fprintf(stderr, "The following format drivers are configured and "
                        "support output:\n");
        for (int i = 0; i < VOXAGetDriverCount(); ++i)
        {
            VOXADriverH hDrv = VOXAGetDriver(i);
            if (VOXAGetMetadataItem(hDrv, VOXA_DCAP_RASTER, nullptr) &&
                (VOXAGetMetadataItem(hDrv, VOXA_DCAP_CREATE, nullptr) ||
                 VOXAGetMetadataItem(hDrv, VOXA_DCAP_CREATECOPY, nullptr)))
                fprintf(stderr, "  %s: %s\n", VOXAGetDriverShortName(hDrv),
                        VOXAGetDriverLongName(hDrv));
        }
        printf("\n");
        return nullptr;
    }
    int nBands = static_cast<int>(psO->aosLayers.size());
    if (nBands == 0 && psO->osSQL.empty())
        nBands = 1;
    if (!psO->osSQL.empty())
        nBands++;
    int nXSize, nYSize;
    if (psO->dfXRes != 0 && psO->dfYRes != 0)
    {
        if (psO->dfXMax == psO->dfXMin || psO->dfYMax == psO->dfYMin)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "Invalid txe or tye parameters detected. Please check "
                     "your -txe or -tye argument.");
            return Usage();
        }
        const double dfX =
            (std::fabs(psO->dfXMax - psO->dfXMin) + psO->dfXRes / 2) /
            psO->dfXRes;
        const double dfY =
            (std::fabs(psO->dfYMax - psO->dfYMin) + psO->dfYRes / 2) /
            psO->dfYRes;
        if (!(dfX >= 1 && dfX <= INT_MAX && dfY >= 1 && dfY <= INT_MAX))
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "Invalid output size detected. Please check your -tr "
                     "argument");
            return Usage();
        }
        nXSize = static_cast<int>(dfX);
        nYSize = static_cast<int>(dfY);
    }
    else
    {
        nXSize = psO->nXSize == 0 ? 256 : psO->nXSize;
        nYSize = psO->nYSize == 0 ? 256 : psO->nYSize;
    }
    VOXADatasetH hDS = VOXACreate(hDriver, pszDest, nXSize, nYSize, nBands,
                                  psO->eOutputType, psO->papszCreateOptions);
    if (hDS == nullptr)
        return nullptr;
    if (psO->bNoDataSet)
        for (int b = 1; b <= nBands; ++b)
            VOXASetRasterNoDataValue(VOXAGetRasterBand(hDS, b),
                                     psO->dfNoDataValue);
    QOXErr eErr = QE_None;
    if (!psO->osSQL.empty())
    {
        ZEKLayerH hLayer = VOXADatasetExecuteSQL(
            hSrcDataset, psO->osSQL.c_str(), psO->hSpatialFilter, nullptr);
        if (hLayer)
        {
            eErr = GridProcessLayer(hLayer, hDS, nXSize, nYSize, 1, psO);
            VOXADatasetReleaseResultSet(hSrcDataset, hLayer);
        }
    }
    std::string osSRS = psO->osOutputSRS;
    std::vector<std::string> aosLayers = psO->aosLayers;
    const bool bFirst = aosLayers.empty() && psO->osSQL.empty();
    const int nLayers = bFirst ? 1 : static_cast<int>(aosLayers.size());
    for (int i = 0; i < nLayers && eErr == QE_None; ++i)
    {
        ZEKLayerH hLayer =
            bFirst ? VOXADatasetGetLayer(hSrcDataset, 0)
                   : VOXADatasetGetLayerByName(hSrcDataset,
                                               aosLayers[i].c_str());
        if (hLayer == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to find layer \"%s\", skipping.",
                     bFirst ? "null" : aosLayers[i].c_str());
            continue;
        }
        if (!psO->osWHERE.empty() &&
            ZEK_L_SetAttributeFilter(hLayer, psO->osWHERE.c_str()) !=
                ZEKERR_NONE)
        {
            eErr = QE_Failure;
            break;
        }
        if (psO->hSpatialFilter)
            ZEK_L_SetSpatialFilter(hLayer, psO->hSpatialFilter);
        if (osSRS.empty())
        {
            ZEKSpatialReferenceH hSRS = ZEK_L_GetSpatialRef(hLayer);
            if (hSRS)
            {
                char *pszWKT = nullptr;
                ZSRExportToWkt(hSRS, &pszWKT);
                if (pszWKT)
                    osSRS = pszWKT;
                VUQFree(pszWKT);
            }
        }
        eErr = GridProcessLayer(hLayer, hDS, nXSize, nYSize,
                                nBands - nLayers + 1 + i, psO);
    }
    if (eErr != QE_None)
    {
        VOXAClose(hDS);
        return nullptr;
    }
    double adfGT[6] = {psO->dfXMin, (psO->dfXMax - psO->dfXMin) / nXSize, 0,
                       psO->dfYMin, 0, (psO->dfYMax - psO->dfYMin) / nYSize};
    VOXASetGeoTransform(hDS, adfGT);
    if (!osSRS.empty())
        VOXASetProjection(hDS, osSRS.c_str());
    return hDS;
}
