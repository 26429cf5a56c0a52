/*
 * voxa_rpc.cpp: the RPC transformer: the rational polynomial camera model
 * maps longitude/latitude/height to pixel/line; the other direction is
 * found by iteration from a linearisation of the model at a reference point.
 */
#include "voxa_rpc_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_priv.h"
#include "zek_api.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace
{

constexpr const char *RPC_CLASS_NAME = "VOXARPCTransformer";
constexpr double DEFAULT_PIX_ERR_THRESHOLD = 0.1;

/* Process-wide counter of normalisation diagnostics; it only decides how
 * many debug messages appear. */
std::atomic<int> g_nCountNormalizationWarnings{0};

void RPCComputeTerms(double dfLong, double dfLat, double dfHeight,
                     double *padfTerms)
{
    padfTerms[0] = 1.0;
    padfTerms[1] = dfLong;
    padfTerms[2] = dfLat;
    padfTerms[3] = dfHeight;
    padfTerms[4] = dfLong * dfLat;
    padfTerms[5] = dfLong * dfHeight;
    padfTerms[6] = dfLat * dfHeight;
    padfTerms[7] = dfLong * dfLong;
    padfTerms[8] = dfLat * dfLat;
    padfTerms[9] = dfHeight * dfHeight;
    padfTerms[10] = dfLong * dfLat * dfHeight;
    padfTerms[11] = dfLong * dfLong * dfLong;
    padfTerms[12] = dfLong * dfLat * dfLat;
    padfTerms[13] = dfLong * dfHeight * dfHeight;
    padfTerms[14] = dfLong * dfLong * dfLat;
    padfTerms[15] = dfLat * dfLat * dfLat;
    padfTerms[16] = dfLat * dfHeight * dfHeight;
    padfTerms[17] = dfLong * dfLong * dfHeight;
    padfTerms[18] = dfLat * dfLat * dfHeight;
    padfTerms[19] = dfHeight * dfHeight * dfHeight;
}

/* Four sums of 20 products, each as an even-term and an odd-term partial
 * sum. */
void RPCEvaluate4(const double *padfTerms, const double *padfCoefs,
                  double &dfSum1, double &dfSum2, double &dfSum3,
                  double &dfSum4)
{
    double adfEven[4] = {0.0, 0.0, 0.0, 0.0};
    double adfOdd[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 20; i += 2)
    {
        for (int k = 0; k < 4; ++k)
        {
            adfEven[k] += padfTerms[i] * padfCoefs[k * 20 + i];
            adfOdd[k] += padfTerms[i + 1] * padfCoefs[k * 20 + i + 1];
        }
    }
    dfSum1 = adfEven[0] + adfOdd[0];
    dfSum2 = adfEven[1] + adfOdd[1];
    dfSum3 = adfEven[2] + adfOdd[2];
    dfSum4 = adfEven[3] + adfOdd[3];
}

const char *DEMInterpolationName(DEMResampleAlg eAlg)
{
    switch (eAlg)
    {
        case DRI_NEAR:
            return "near";
        case DRI_CUBIC:
            return "cubic";
        default:
            break;
    }
    return "bilinear";
}

VOXARPCCoefficients WidenRPC(const VOXARPCCoefficientsV1 *psRPCV1)
{
    VOXARPCCoefficients sRPC;
    memcpy(&sRPC, psRPCV1, sizeof(VOXARPCCoefficientsV1));
    sRPC.dfERR_BIAS = std::numeric_limits<double>::quiet_NaN();
    sRPC.dfERR_RAND = std::numeric_limits<double>::quiet_NaN();
    return sRPC;
}

}  // namespace

void VOXARPCTransformPoint(const VOXARPCTransformInfo *psTransform,
                           double dfLong, double dfLat, double dfHeight,
                           double *pdfPixel, double *pdfLine)
{
    const VOXARPCCoefficients &sRPC = psTransform->sRPC;
    double dfResultX = dfLong - sRPC.dfLONG_OFF;
    // Longitudes given on the other side of the antimeridian.
    if (dfResultX < -270.0)
        dfResultX += 360.0;
    else if (dfResultX > 270.0)
        dfResultX -= 360.0;
    dfResultX /= sRPC.dfLONG_SCALE;
    const double dfResultY = (dfLat - sRPC.dfLAT_OFF) / sRPC.dfLAT_SCALE;
    const double dfResultZ =
        (dfHeight - sRPC.dfHEIGHT_OFF) / sRPC.dfHEIGHT_SCALE;

    if (g_nCountNormalizationWarnings < 20)
    {
        bool bWarned = false;
        if (std::fabs(dfResultX) > 1.5)
        {
            bWarned = true;
            QOXDebug("RPC",
                     "Normalized %s for (lon,lat,height)=(%f,%f,%f) is %f, "
                     "i.e. with an absolute value of > 1, which may cause "
                     "numeric stability problems",
                     "longitude", dfLong, dfLat, dfHeight, dfResultX);
        }
        if (std::fabs(dfResultY) > 1.5)
        {
            bWarned = true;
            QOXDebug("RPC",
                     "Normalized %s for (lon,lat,height)=(%f,%f,%f) is %f, "
                     "ie with an absolute value of > 1, which may cause "
                     "numeric stability problems",
                     "latitude", dfLong, dfLat, dfHeight, dfResultY);
        }
        if (std::fabs(dfResultZ) > 1.5)
        {
            bWarned = true;
            QOXDebug("RPC",
                     "Normalized %s for (lon,lat,height)=(%f,%f,%f) is %f, "
                     "i.e. with an absolute value of > 1, which may cause "
                     "numeric stability problems",
                     "height", dfLong, dfLat, dfHeight, dfResultZ);
        }
        if (bWarned)
        {
            if (++g_nCountNormalizationWarnings == 20)
                QOXDebug("RPC", "No more such debug warnings will be emitted");
        }
    }

    double adfTerms[20];
    RPCComputeTerms(dfResultX, dfResultY, dfResultZ, adfTerms);
    double dfLineNum = 0.0;
    double dfLineDen = 0.0;
    double dfSampNum = 0.0;
    double dfSampDen = 0.0;
    RPCEvaluate4(adfTerms, psTransform->padfCoeffs, dfLineNum, dfLineDen,
                 dfSampNum, dfSampDen);
    *pdfPixel = dfSampNum / dfSampDen * sRPC.dfSAMP_SCALE + sRPC.dfSAMP_OFF +
                0.5;
    *pdfLine = dfLineNum / dfLineDen * sRPC.dfLINE_SCALE + sRPC.dfLINE_OFF +
               0.5;
}

bool VOXARPCIsInFootprint(const VOXARPCTransformInfo *psInfo, double dfX,
                          double dfY)
{
    if (psInfo->poRPCFootprintPreparedGeom == nullptr)
        return true;
    ZEKPoint oPoint(dfX, dfY);
    return ZEKPreparedGeometryContains(psInfo->poRPCFootprintPreparedGeom,
                                       &oPoint) != 0;
}

char **RPCInfoV2ToMD(const VOXARPCCoefficients *psRPCInfo)
{
    char **papszMD = nullptr;
    if (!std::isnan(psRPCInfo->dfERR_BIAS))
        papszMD = QSLSetNameValue(papszMD, "ERR_BIAS",
                                  QOXSPrintf("%.15g", psRPCInfo->dfERR_BIAS));
    if (!std::isnan(psRPCInfo->dfERR_RAND))
        papszMD = QSLSetNameValue(papszMD, "ERR_RAND",
                                  QOXSPrintf("%.15g", psRPCInfo->dfERR_RAND));
    const struct
    {
        const char *pszKey;
        double dfVal;
    } asScalars[] = {
        {"LINE_OFF", psRPCInfo->dfLINE_OFF},
        {"SAMP_OFF", psRPCInfo->dfSAMP_OFF},
        {"LAT_OFF", psRPCInfo->dfLAT_OFF},
        {"LONG_OFF", psRPCInfo->dfLONG_OFF},
        {"HEIGHT_OFF", psRPCInfo->dfHEIGHT_OFF},
        {"LINE_SCALE", psRPCInfo->dfLINE_SCALE},
        {"SAMP_SCALE", psRPCInfo->dfSAMP_SCALE},
        {"LAT_SCALE", psRPCInfo->dfLAT_SCALE},
        {"LONG_SCALE", psRPCInfo->dfLONG_SCALE},
        {"HEIGHT_SCALE", psRPCInfo->dfHEIGHT_SCALE},
        {"MIN_LONG", psRPCInfo->dfMIN_LONG},
        {"MIN_LAT", psRPCInfo->dfMIN_LAT},
        {"MAX_LONG", psRPCInfo->dfMAX_LONG},
        {"MAX_LAT", psRPCInfo->dfMAX_LAT},
    };
    for (const auto &sItem : asScalars)
        papszMD = QSLSetNameValue(papszMD, sItem.pszKey,
                                  QOXSPrintf("%.15g", sItem.dfVal));
    const struct
    {
        const char *pszKey;
        const double *padf;
    } asCoefs[] = {
        {"LINE_NUM_COEFF", psRPCInfo->adfLINE_NUM_COEFF},
        {"LINE_DEN_COEFF", psRPCInfo->adfLINE_DEN_COEFF},
        {"SAMP_NUM_COEFF", psRPCInfo->adfSAMP_NUM_COEFF},
        {"SAMP_DEN_COEFF", psRPCInfo->adfSAMP_DEN_COEFF},
    };
    for (const auto &sItem : asCoefs)
    {
        std::string osVal;
        for (int i = 0; i < 20; ++i)
        {
            if (i > 0)
                osVal += ' ';
            osVal += QOXSPrintf("%.15g", sItem.padf[i]);
        }
        papszMD = QSLSetNameValue(papszMD, sItem.pszKey, osVal.c_str());
    }
    return papszMD;
}

char **RPCInfoToMD(const VOXARPCCoefficientsV1 *psRPCInfo)
{
    const VOXARPCCoefficients sRPC = WidenRPC(psRPCInfo);
    return RPCInfoV2ToMD(&sRPC);
}

void *VOXACreateRPCTransformer(const VOXARPCCoefficientsV1 *psRPCInfo,
                               int bReversed, double dfPixErrThreshold,
                               QSLConstList papszOptions)
{
    VALIDATE_POINTER1(psRPCInfo, "VOXACreateRPCTransformer", nullptr);
    const VOXARPCCoefficients sRPC = WidenRPC(psRPCInfo);
    return VOXACreateRPCTransformerV2(&sRPC, bReversed, dfPixErrThreshold,
                                      papszOptions);
}

void *VOXACreateRPCTransformerV2(const VOXARPCCoefficients *psRPCInfo,
                                 int bReversed, double dfPixErrThreshold,
                                 QSLConstList papszOptions)
{
    VALIDATE_POINTER1(psRPCInfo, "VOXACreateRPCTransformerV2", nullptr);
    auto *psTransform = static_cast<VOXARPCTransformInfo *>(
        QOXCalloc(sizeof(VOXARPCTransformInfo), 1));
    memcpy(&psTransform->sRPC, psRPCInfo, sizeof(VOXARPCCoefficients));
    psTransform->bReversed = bReversed;
    const char *pszPixErrThreshold =
        QSLFetchNameValue(papszOptions, "RPC_PIXEL_ERROR_THRESHOLD");
    if (pszPixErrThreshold != nullptr)
        psTransform->dfPixErrThreshold = QOXAtof(pszPixErrThreshold);
    else if (dfPixErrThreshold > 0)
        psTransform->dfPixErrThreshold = dfPixErrThreshold;
    else
        psTransform->dfPixErrThreshold = DEFAULT_PIX_ERR_THRESHOLD;
    psTransform->dfHeightOffset = 0.0;
    psTransform->dfHeightScale = 1.0;
    psTransform->nBufferX = -1;
    psTransform->nBufferY = -1;
    psTransform->nBufferWidth = -1;
    psTransform->nBufferHeight = -1;
    psTransform->nLastQueriedX = -1;
    psTransform->nLastQueriedY = -1;
    VOXAInitTransformerHeader(&psTransform->sTI, RPC_CLASS_NAME,
                              VOXARPCTransform, VOXADestroyRPCTransformer,
                              VOXASerializeRPCTransformer,
                              VOXACreateSimilarRPCTransformer);

    // 16-byte aligned table of the four coefficient arrays.
    {
        const uintptr_t nAddr =
            reinterpret_cast<uintptr_t>(psTransform->adfDoubles);
        psTransform->padfCoeffs =
            (nAddr % 16) != 0 ? psTransform->adfDoubles + 1
                              : psTransform->adfDoubles;
        memcpy(psTransform->padfCoeffs, psRPCInfo->adfLINE_NUM_COEFF,
               20 * sizeof(double));
        memcpy(psTransform->padfCoeffs + 20, psRPCInfo->adfLINE_DEN_COEFF,
               20 * sizeof(double));
        memcpy(psTransform->padfCoeffs + 40, psRPCInfo->adfSAMP_NUM_COEFF,
               20 * sizeof(double));
        memcpy(psTransform->padfCoeffs + 60, psRPCInfo->adfSAMP_DEN_COEFF,
               20 * sizeof(double));
    }

    psTransform->dfHeightOffset =
        QOXAtof(QSLFetchNameValueDef(papszOptions, "RPC_HEIGHT", "0"));
    psTransform->dfHeightScale =
        QOXAtof(QSLFetchNameValueDef(papszOptions, "RPC_HEIGHT_SCALE", "1"));

    if (const char *pszDEMPath = QSLFetchNameValue(papszOptions, "RPC_DEM"))
        psTransform->pszDEMPath = QOXStrdup(pszDEMPath);

    const char *pszDEMInterpolation =
        QSLFetchNameValueDef(papszOptions, "RPC_DEMINTERPOLATION", "bilinear");
    if (EQUAL(pszDEMInterpolation, "near"))
        psTransform->eResampleAlg = DRI_NEAR;
    else if (EQUAL(pszDEMInterpolation, "bilinear"))
        psTransform->eResampleAlg = DRI_BILINEAR;
    else if (EQUAL(pszDEMInterpolation, "cubic"))
        psTransform->eResampleAlg = DRI_CUBIC;
    else
    {
        QOXDebug("RPC", "Unknown interpolation %s. Defaulting to bilinear",
                 pszDEMInterpolation);
        psTransform->eResampleAlg = DRI_BILINEAR;
    }

    if (const char *pszDEMMissingValue =
            QSLFetchNameValue(papszOptions, "RPC_DEM_MISSING_VALUE"))
    {
        psTransform->bHasDEMMissingValue = TRUE;
        psTransform->dfDEMMissingValue = QOXAtof(pszDEMMissingValue);
    }
    if (const char *pszDEMSRS = QSLFetchNameValue(papszOptions, "RPC_DEM_SRS"))
        psTransform->pszDEMSRS = QOXStrdup(pszDEMSRS);
    psTransform->bApplyDEMVDatumShift =
        QOXFetchBool(papszOptions, "RPC_DEM_APPLY_VDATUM_SHIFT", true);
    psTransform->nMaxIterations =
        atoi(QSLFetchNameValueDef(papszOptions, "RPC_MAX_ITERATIONS", "0"));

    psTransform->bRPCInverseVerbose =
        QOXTestBool(QOXGetConfigOption("RPC_INVERSE_VERBOSE", "NO"));
    if (const char *pszRPCInverseLog =
            QOXGetConfigOption("RPC_INVERSE_LOG", nullptr))
        psTransform->pszRPCInverseLog = QOXStrdup(pszRPCInverseLog);

    if (const char *pszFootprint =
            QSLFetchNameValue(papszOptions, "RPC_FOOTPRINT"))
    {
        psTransform->pszRPCFootprint = QOXStrdup(pszFootprint);
        ZEKGeometry *poGeom = nullptr;
        if (pszFootprint[0] == '{')
            poGeom = ZEKGeometry::FromHandle(
                ZEK_G_CreateGeometryFromJson(pszFootprint));
        else
            ZEKGeometryFactory::createFromWkt(pszFootprint, nullptr, &poGeom);
        if (poGeom != nullptr)
        {
            psTransform->poRPCFootprintGeom = poGeom;
            if (ZEKHasPreparedGeometrySupport())
                psTransform->poRPCFootprintPreparedGeom =
                    ZEKCreatePreparedGeometry(poGeom);
            else
                QOXError(QE_Warning, QOXE_Generic,
                         "GEOS not available. RPC_FOOTPRINT will be ignored");
        }
    }

    if (psTransform->pszDEMPath != nullptr && !VOXARPCOpenDEM(psTransform))
    {
        VOXADestroyRPCTransformer(psTransform);
        return nullptr;
    }

    // Reference point: the centre of the validity bounds when it falls
    // within a plausible image, else the model's own offsets.
    const VOXARPCCoefficients &sRPC = psTransform->sRPC;
    double dfRefPixel = -1.0;
    double dfRefLine = -1.0;
    double dfRefLong = 0.0;
    double dfRefLat = 0.0;
    auto ModelToPixel = [psTransform, bReversed](double dfLong, double dfLat,
                                                 double &dfPixel,
                                                 double &dfLine)
    {
        double dfX = dfLong;
        double dfY = dfLat;
        double dfZ = 0.0;
        int bSuccess = FALSE;
        if (VOXARPCTransform(psTransform, bReversed ? FALSE : TRUE, 1, &dfX,
                             &dfY, &dfZ, &bSuccess) &&
            bSuccess)
        {
            dfPixel = dfX;
            dfLine = dfY;
        }
        else
        {
            VOXARPCTransformPoint(psTransform, dfLong, dfLat, 0.0, &dfPixel,
                                  &dfLine);
        }
    };
    if (sRPC.dfMIN_LONG != -180 || sRPC.dfMAX_LONG != 180)
    {
        dfRefLong = (sRPC.dfMIN_LONG + sRPC.dfMAX_LONG) * 0.5;
        dfRefLat = (sRPC.dfMIN_LAT + sRPC.dfMAX_LAT) * 0.5;
        ModelToPixel(dfRefLong, dfRefLat, dfRefPixel, dfRefLine);
    }
    if (!(dfRefPixel >= 0.0 && dfRefLine >= 0.0 && dfRefPixel <= 100000.0 &&
          dfRefLine <= 100000.0))
    {
        dfRefLong = sRPC.dfLONG_OFF;
        dfRefLat = sRPC.dfLAT_OFF;
        ModelToPixel(dfRefLong, dfRefLat, dfRefPixel, dfRefLine);
    }

    psTransform->dfRefZ = 0.0;
    double dfRefZ = 0.0;
    if (VOXARPCGetHeightAtLongLat(psTransform, dfRefLong, dfRefLat, &dfRefZ))
        psTransform->dfRefZ = dfRefZ;

    // Linearise the model at the reference point.
    const double dfLLDelta = 0.0001;
    double dfPixelDeltaLong = 0.0;
    double dfLineDeltaLong = 0.0;
    double dfPixelDeltaLat = 0.0;
    double dfLineDeltaLat = 0.0;
    VOXARPCTransformPoint(psTransform, dfRefLong + dfLLDelta, dfRefLat,
                          psTransform->dfRefZ, &dfPixelDeltaLong,
                          &dfLineDeltaLong);
    VOXARPCTransformPoint(psTransform, dfRefLong, dfRefLat + dfLLDelta,
                          psTransform->dfRefZ, &dfPixelDeltaLat,
                          &dfLineDeltaLat);
    double adfGTFromLL[6];
    adfGTFromLL[1] = (dfPixelDeltaLong - dfRefPixel) / dfLLDelta;
    adfGTFromLL[2] = (dfPixelDeltaLat - dfRefPixel) / dfLLDelta;
    adfGTFromLL[0] =
        dfRefPixel - adfGTFromLL[1] * dfRefLong - adfGTFromLL[2] * dfRefLat;
    adfGTFromLL[4] = (dfLineDeltaLong - dfRefLine) / dfLLDelta;
    adfGTFromLL[5] = (dfLineDeltaLat - dfRefLine) / dfLLDelta;
    adfGTFromLL[3] =
        dfRefLine - adfGTFromLL[4] * dfRefLong - adfGTFromLL[5] * dfRefLat;

    if (!VOXAInvGeoTransform(adfGTFromLL,
                             psTransform->adfPLToLatLongGeoTransform))
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot invert geotransform");
        VOXADestroyRPCTransformer(psTransform);
        return nullptr;
    }
    return psTransform;
}

void VOXADestroyRPCTransformer(void *pTransformArg)
{
    if (pTransformArg == nullptr)
        return;
    auto *psTransform = static_cast<VOXARPCTransformInfo *>(pTransformArg);
    QOXFree(psTransform->pszDEMPath);
    QOXFree(psTransform->pszDEMSRS);
    VOXARPCCloseDEM(psTransform);
    QOXFree(psTransform->pszRPCInverseLog);
    QOXFree(psTransform->pszRPCFootprint);
    delete psTransform->poRPCFootprintGeom;
    if (psTransform->poRPCFootprintPreparedGeom != nullptr)
        ZEKDestroyPreparedGeometry(psTransform->poRPCFootprintPreparedGeom);
    QOXFree(psTransform);
}

namespace
{

bool RPCInverseTransformPoint(VOXARPCTransformInfo *psTransform,
                              double dfPixel, double dfLine,
                              double dfUserHeight, double *pdfLong,
                              double *pdfLat)
{
    const bool bVerbose = psTransform->bRPCInverseVerbose;
    if (bVerbose)
        QOXDebug("RPC", "Computing inverse transform for (pixel,line)=(%f,%f)",
                 dfPixel, dfLine);

    VUQLFILE *fpLog = nullptr;
    if (psTransform->pszRPCInverseLog != nullptr)
    {
        VUQLFILE *fpCSVT = VUQFOpenL(
            QOXResetExtension(psTransform->pszRPCInverseLog, "csvt"), "wb");
        if (fpCSVT != nullptr)
        {
            VUQFPrintfL(fpCSVT, "Integer,Real,Real,Real,String,Real,Real\n");
            VUQFCloseL(fpCSVT);
        }
        fpLog = VUQFOpenL(psTransform->pszRPCInverseLog, "wb");
        if (fpLog != nullptr)
            VUQFPrintfL(fpLog, "iter,long,lat,height,WKT,error_pixel_x,"
                               "error_pixel_y\n");
    }
    struct LogCloser
    {
        VUQLFILE *&fp;
        ~LogCloser()
        {
            if (fp != nullptr)
                VUQFCloseL(fp);
        }
    } oCloser{fpLog};

    const double *G = psTransform->adfPLToLatLongGeoTransform;
    double dfResultX = G[0] + dfPixel * G[1] + dfLine * G[2];
    double dfResultY = G[3] + dfPixel * G[4] + dfLine * G[5];

    const bool bHasDEM = psTransform->poDS != nullptr;
    int nMaxIterations = psTransform->nMaxIterations;
    if (nMaxIterations <= 0)
        nMaxIterations = bHasDEM ? 20 : 10;

    double dfPixelDeltaX = 0.0;
    double dfPixelDeltaY = 0.0;
    double dfLastResultX = 0.0;
    double dfLastResultY = 0.0;
    double dfLastPixelDeltaX = 0.0;
    double dfLastPixelDeltaY = 0.0;
    bool bLastPixelDeltaValid = false;
    int nCountConsecutiveErrorBelow2 = 0;

    int iIter = 0;
    for (; iIter < nMaxIterations; ++iIter)
    {
        double dfHeight = 0.0;
        double dfDEMPixel = 0.0;
        double dfDEMLine = 0.0;
        if (!VOXARPCGetHeightAtLongLat(psTransform, dfResultX, dfResultY,
                                       &dfHeight, &dfDEMPixel, &dfDEMLine))
        {
            if (bHasDEM)
                QOXDebug("RPC", "DEM (pixel, line) = (%g, %g)", dfDEMPixel,
                         dfDEMLine);
            if (iIter > 0)
            {
                QOXDebug("RPC",
                         "Iteration %d for (pixel, line) = (%g, %g): "
                         "No elevation value at %.15g %.15g. Erroring out",
                         iIter, dfPixel, dfLine, dfResultX, dfResultY);
                return false;
            }
            bool bSnapped = false;
            if (bHasDEM)
            {
                const double dfW = VOXAGetRasterXSize(psTransform->poDS);
                const double dfH = VOXAGetRasterYSize(psTransform->poDS);
                if (dfDEMPixel >= dfW)
                    dfDEMPixel = dfW - 0.5;
                else if (dfDEMPixel < 0)
                    dfDEMPixel = 0.5;
                if (dfDEMLine >= dfH)
                    dfDEMLine = dfH - 0.5;
                else if (dfDEMLine < 0)
                    dfDEMLine = 0.5;
                if (VOXARPCGetDEMHeight(psTransform, dfDEMPixel, dfDEMLine,
                                        &dfHeight))
                {
                    bSnapped = true;
                    QOXDebug("RPC",
                             "Iteration %d for (pixel, line) = (%g, %g): "
                             "No elevation value at %.15g %.15g. "
                             "Using elevation %g at DEM (pixel, line) = "
                             "(%g, %g) (snapping to boundaries) instead",
                             iIter, dfPixel, dfLine, dfResultX, dfResultY,
                             dfHeight, dfDEMPixel, dfDEMLine);
                }
            }
            if (!bSnapped)
            {
                dfHeight = psTransform->dfRefZ;
                QOXDebug("RPC",
                         "Iteration %d for (pixel, line) = (%g, %g): "
                         "No elevation value at %.15g %.15g. "
                         "Using elevation %g of reference point instead",
                         iIter, dfPixel, dfLine, dfResultX, dfResultY,
                         dfHeight);
            }
        }

        double dfBackPixel = 0.0;
        double dfBackLine = 0.0;
        VOXARPCTransformPoint(psTransform, dfResultX, dfResultY,
                              dfHeight + dfUserHeight, &dfBackPixel,
                              &dfBackLine);
        dfPixelDeltaX = dfBackPixel - dfPixel;
        dfPixelDeltaY = dfBackLine - dfLine;

        if (bVerbose)
            QOXDebug("RPC",
                     "Iter %d: dfPixelDeltaX=%.02f, dfPixelDeltaY=%.02f, "
                     "long=%f, lat=%f, height=%f",
                     iIter, dfPixelDeltaX, dfPixelDeltaY, dfResultX,
                     dfResultY, dfUserHeight + dfHeight);
        if (fpLog != nullptr)
            VUQFPrintfL(fpLog,
                        "%d,%.12f,%.12f,%f,\"POINT(%.12f %.12f)\",%f,%f\n",
                        iIter, dfResultX, dfResultY, dfUserHeight + dfHeight,
                        dfResultX, dfResultY, dfPixelDeltaX, dfPixelDeltaY);

        const double dfError =
            std::max(std::fabs(dfPixelDeltaX), std::fabs(dfPixelDeltaY));
        if (dfError < psTransform->dfPixErrThreshold)
        {
            if (bVerbose)
                QOXDebug("RPC", "Converged!");
            break;
        }

        if (bHasDEM && bLastPixelDeltaValid &&
            dfPixelDeltaX * dfLastPixelDeltaX < 0 &&
            dfPixelDeltaY * dfLastPixelDeltaY < 0)
        {
            if (bVerbose)
                QOXDebug("RPC", "Oscillation detected. Taking mean of 2 "
                                "previous results as new guess");
            dfResultX = (std::fabs(dfLastPixelDeltaX) * dfResultX +
                         std::fabs(dfPixelDeltaX) * dfLastResultX) /
                        (std::fabs(dfLastPixelDeltaX) + std::fabs(dfPixelDeltaX));
            dfResultY = (std::fabs(dfLastPixelDeltaY) * dfResultY +
                         std::fabs(dfPixelDeltaY) * dfLastResultY) /
                        (std::fabs(dfLastPixelDeltaY) + std::fabs(dfPixelDeltaY));
            bLastPixelDeltaValid = false;
            nCountConsecutiveErrorBelow2 = 0;
            continue;
        }

        double dfBoostFactor = 1.0;
        if (bHasDEM && nCountConsecutiveErrorBelow2 >= 5 && dfError < 2)
        {
            if (bVerbose)
                QOXDebug("RPC", "Applying boost factor 10");
            dfBoostFactor = 10.0;
        }
        if (dfError < 2)
            ++nCountConsecutiveErrorBelow2;
        else
            nCountConsecutiveErrorBelow2 = 0;

        dfLastResultX = dfResultX;
        dfLastResultY = dfResultY;
        dfLastPixelDeltaX = dfPixelDeltaX;
        dfLastPixelDeltaY = dfPixelDeltaY;
        bLastPixelDeltaValid = true;

        dfResultX -= (dfPixelDeltaX * G[1] + dfPixelDeltaY * G[2]) *
                     dfBoostFactor;
        dfResultY -= (dfPixelDeltaX * G[4] + dfPixelDeltaY * G[5]) *
                     dfBoostFactor;
    }

    if (iIter == nMaxIterations)
    {
        QOXDebug("RPC", "Failed Iterations %d: Got: %.16g,%.16g  Offset=%g,%g",
                 iIter, dfResultX, dfResultY, dfPixelDeltaX, dfPixelDeltaY);
        return false;
    }
    *pdfLong = dfResultX;
    *pdfLat = dfResultY;
    return true;
}

}  // namespace

bool VOXARPCInverseTransformPoint(VOXARPCTransformInfo *psTransform,
                                  double dfPixel, double dfLine,
                                  double dfUserHeight, double *pdfLong,
                                  double *pdfLat)
{
    return RPCInverseTransformPoint(psTransform, dfPixel, dfLine, dfUserHeight,
                                    pdfLong, pdfLat);
}

int VOXARPCTransform(void *pTransformArg, int bDstToSrc, int nPointCount,
                     double *padfX, double *padfY, double *padfZ,
                     int *panSuccess)
{
    VALIDATE_POINTER1(pTransformArg, "VOXARPCTransform", 0);
    auto *psTransform = static_cast<VOXARPCTransformInfo *>(pTransformArg);
    if (psTransform->bReversed)
        bDstToSrc = !bDstToSrc;

    if (bDstToSrc)
    {
        const int nRet = VOXARPCTryWholeLineWithDEM(
            psTransform, nPointCount, padfX, padfY, padfZ, panSuccess);
        if (nRet >= 0)
            return nRet;
        for (int i = 0; i < nPointCount; ++i)
        {
            double dfHeight = 0.0;
            if (padfX[i] == HUGE_VAL || padfY[i] == HUGE_VAL ||
                !VOXARPCIsInFootprint(psTransform, padfX[i], padfY[i]) ||
                !VOXARPCGetHeightAtLongLat(psTransform, padfX[i], padfY[i],
                                           &dfHeight))
            {
                panSuccess[i] = FALSE;
                padfX[i] = HUGE_VAL;
                padfY[i] = HUGE_VAL;
                continue;
            }
            VOXARPCTransformPoint(psTransform, padfX[i], padfY[i],
                                  dfHeight + (padfZ ? padfZ[i] : 0.0),
                                  padfX + i, padfY + i);
            panSuccess[i] = TRUE;
        }
        return TRUE;
    }

    if (padfZ == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Z array should be provided for reverse RPC computation");
        return FALSE;
    }
    for (int i = 0; i < nPointCount; ++i)
    {
        double dfResultX = 0.0;
        double dfResultY = 0.0;
        if (padfX[i] == HUGE_VAL || padfY[i] == HUGE_VAL ||
            !RPCInverseTransformPoint(psTransform, padfX[i], padfY[i],
                                      padfZ[i], &dfResultX, &dfResultY) ||
            !VOXARPCIsInFootprint(psTransform, dfResultX, dfResultY))
        {
            panSuccess[i] = FALSE;
            padfX[i] = HUGE_VAL;
            padfY[i] = HUGE_VAL;
            continue;
        }
        padfX[i] = dfResultX;
        padfY[i] = dfResultY;
        panSuccess[i] = TRUE;
    }
    return TRUE;
}

QOXXMLNode *VOXASerializeRPCTransformer(void *pTransformArg)
{
    VALIDATE_POINTER1(pTransformArg, "VOXASerializeRPCTransformer", nullptr);
    const auto *psInfo =
        static_cast<const VOXARPCTransformInfo *>(pTransformArg);
    QOXXMLNode *psTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "RPCTransformer");
    QOXCreateXMLElementAndValue(psTree, "Reversed",
                                QOXSPrintf("%d", psInfo->bReversed));
    QOXCreateXMLElementAndValue(psTree, "HeightOffset",
                                QOXSPrintf("%.15g", psInfo->dfHeightOffset));
    if (psInfo->dfHeightScale != 1.0)
        QOXCreateXMLElementAndValue(psTree, "HeightScale",
                                    QOXSPrintf("%.15g", psInfo->dfHeightScale));
    if (psInfo->pszDEMPath != nullptr)
    {
        QOXCreateXMLElementAndValue(psTree, "DEMPath", psInfo->pszDEMPath);
        QOXCreateXMLElementAndValue(
            psTree, "DEMInterpolation",
            DEMInterpolationName(psInfo->eResampleAlg));
        if (psInfo->bHasDEMMissingValue)
            QOXCreateXMLElementAndValue(
                psTree, "DEMMissingValue",
                QOXSPrintf("%.18g", psInfo->dfDEMMissingValue));
        QOXCreateXMLElementAndValue(psTree, "DEMApplyVDatumShift",
                                    psInfo->bApplyDEMVDatumShift ? "true"
                                                                 : "false");
        if (psInfo->pszDEMSRS != nullptr)
            QOXCreateXMLElementAndValue(psTree, "DEMSRS", psInfo->pszDEMSRS);
    }
    QOXCreateXMLElementAndValue(psTree, "PixErrThreshold",
                                QOXSPrintf("%.15g", psInfo->dfPixErrThreshold));

    char **papszMD = RPCInfoV2ToMD(&psInfo->sRPC);
    QOXXMLNode *psMD = QOXCreateXMLNode(psTree, QXT_Element, "Metadata");
    for (int i = 0; papszMD != nullptr && papszMD[i] != nullptr; ++i)
    {
        char *pszKey = nullptr;
        const char *pszRawValue = QOXParseNameValue(papszMD[i], &pszKey);
        QOXXMLNode *psMDI = QOXCreateXMLNode(psMD, QXT_Element, "MDI");
        QOXSetXMLValue(psMDI, "#key", pszKey);
        QOXCreateXMLNode(psMDI, QXT_Text, pszRawValue);
        QOXFree(pszKey);
    }
    QSLDestroy(papszMD);
    return psTree;
}

void *VOXADeserializeRPCTransformer(QOXXMLNode *psTree)
{
    QOXXMLNode *psMetadata = QOXGetXMLNode(psTree, "Metadata");
    if (psMetadata == nullptr || psMetadata->eNodeType != QXT_Element ||
        !EQUAL(psMetadata->pszValue, "Metadata"))
        return nullptr;

    char **papszMD = nullptr;
    for (QOXXMLNode *psMDI = psMetadata->psFirstChild; psMDI != nullptr;
         psMDI = psMDI->psNextSibling)
    {
        if (!EQUAL(psMDI->pszValue, "MDI") ||
            psMDI->eNodeType != QXT_Element || psMDI->psFirstChild == nullptr ||
            psMDI->psFirstChild->psNextSibling == nullptr ||
            psMDI->psFirstChild->eNodeType != QXT_Attribute ||
            psMDI->psFirstChild->psFirstChild == nullptr)
            continue;
        papszMD = QSLSetNameValue(papszMD, psMDI->psFirstChild->psFirstChild->pszValue,
                                  psMDI->psFirstChild->psNextSibling->pszValue);
    }

    VOXARPCCoefficients sRPC;
    if (!VOXAExtractRPCInfoV2(papszMD, &sRPC))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to reconstitute RPC transformer.");
        QSLDestroy(papszMD);
        return nullptr;
    }
    QSLDestroy(papszMD);

    const int bReversed = atoi(QOXGetXMLValue(psTree, "Reversed", "0"));
    const double dfPixErrThreshold = QOXAtof(QOXGetXMLValue(
        psTree, "PixErrThreshold",
        QOXSPrintf("%f", DEFAULT_PIX_ERR_THRESHOLD)));

    char **papszOptions = nullptr;
    papszOptions = QSLSetNameValue(papszOptions, "RPC_HEIGHT",
                                   QOXGetXMLValue(psTree, "HeightOffset", "0"));
    papszOptions = QSLSetNameValue(papszOptions, "RPC_HEIGHT_SCALE",
                                   QOXGetXMLValue(psTree, "HeightScale", "1"));
    if (const char *pszDEMPath = QOXGetXMLValue(psTree, "DEMPath", nullptr))
        papszOptions = QSLSetNameValue(papszOptions, "RPC_DEM", pszDEMPath);
    papszOptions = QSLSetNameValue(
        papszOptions, "RPC_DEMINTERPOLATION",
        QOXGetXMLValue(psTree, "DEMInterpolation", "bilinear"));
    if (const char *pszDEMMissingValue =
            QOXGetXMLValue(psTree, "DEMMissingValue", nullptr))
        papszOptions = QSLSetNameValue(papszOptions, "RPC_DEM_MISSING_VALUE",
                                       pszDEMMissingValue);
    if (const char *pszApply =
            QOXGetXMLValue(psTree, "DEMApplyVDatumShift", nullptr))
        papszOptions = QSLSetNameValue(papszOptions,
                                       "RPC_DEM_APPLY_VDATUM_SHIFT", pszApply);
    if (const char *pszDEMSRS = QOXGetXMLValue(psTree, "DEMSRS", nullptr))
        papszOptions = QSLSetNameValue(papszOptions, "RPC_DEM_SRS", pszDEMSRS);

    void *pResult = VOXACreateRPCTransformerV2(&sRPC, bReversed,
                                               dfPixErrThreshold, papszOptions);
    QSLDestroy(papszOptions);
    return pResult;
}

void *VOXACreateSimilarRPCTransformer(void *hTransformArg, double dfRatioX,
                                      double dfRatioY)
{
    VALIDATE_POINTER1(hTransformArg, "VOXACreateSimilarRPCTransformer",
                      nullptr);
    const auto *psInfo =
        static_cast<const VOXARPCTransformInfo *>(hTransformArg);
    VOXARPCCoefficients sRPC = psInfo->sRPC;
    if (dfRatioX != 1.0 || dfRatioY != 1.0)
    {
        sRPC.dfLINE_OFF /= dfRatioY;
        sRPC.dfLINE_SCALE /= dfRatioY;
        sRPC.dfSAMP_OFF /= dfRatioX;
        sRPC.dfSAMP_SCALE /= dfRatioX;
    }
    char **papszOptions = nullptr;
    papszOptions = QSLSetNameValue(papszOptions, "RPC_HEIGHT",
                                   QOXSPrintf("%.18g", psInfo->dfHeightOffset));
    papszOptions = QSLSetNameValue(papszOptions, "RPC_HEIGHT_SCALE",
                                   QOXSPrintf("%.18g", psInfo->dfHeightScale));
    if (psInfo->pszDEMPath != nullptr)
    {
        papszOptions =
            QSLSetNameValue(papszOptions, "RPC_DEM", psInfo->pszDEMPath);
        papszOptions = QSLSetNameValue(
            papszOptions, "RPC_DEMINTERPOLATION",
            DEMInterpolationName(psInfo->eResampleAlg));
        if (psInfo->bHasDEMMissingValue)
            papszOptions = QSLSetNameValue(
                papszOptions, "RPC_DEM_MISSING_VALUE",
                QOXSPrintf("%.18g", psInfo->dfDEMMissingValue));
        papszOptions = QSLSetNameValue(
            papszOptions, "RPC_DEM_APPLY_VDATUM_SHIFT",
            psInfo->bApplyDEMVDatumShift ? "TRUE" : "FALSE");
    }
    papszOptions = QSLSetNameValue(papszOptions, "RPC_MAX_ITERATIONS",
                                   QOXSPrintf("%d", psInfo->nMaxIterations));
    void *pNew = VOXACreateRPCTransformerV2(
        &sRPC, psInfo->bReversed, psInfo->dfPixErrThreshold, papszOptions);
    QSLDestroy(papszOptions);
    return pNew;
}
