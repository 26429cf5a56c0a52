/*
 * contour.cpp: contour lines and polygons of a raster band written as
 * features, and a contour stream over rows supplied by the caller. The
 * tracing itself is the marching-squares engine of marching_squares_p.h.
 */
#include "marching_squares_p.h"
#include "voxa_alg.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "zek_api.h"
#include "zek_feature_api.h"

#include <cfloat>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace marching_squares;

namespace
{

inline void ApplyGT(const double *gt, double x, double y, double *pX,
                    double *pY)
{
    *pX = (x * gt[1] + gt[0]) + y * gt[2];
    *pY = (x * gt[4] + gt[3]) + y * gt[5];
}

/* Line mode: every line goes to a callback. */
class CallbackLineSink final : public LineSink
{
    VOXAContourLineCallback m_pfnWriter;
    void *m_pUserData;
    std::vector<double> m_adfX{}, m_adfY{};

  public:
    CallbackLineSink(VOXAContourLineCallback pfnWriter, void *pUserData)
        : m_pfnWriter(pfnWriter), m_pUserData(pUserData)
    {
    }

    void addLine(double dfLevel, LineString &oPoints, bool) override
    {
        m_adfX.clear();
        m_adfY.clear();
        for (const auto &oPt : oPoints)
        {
            m_adfX.push_back(oPt.x);
            m_adfY.push_back(oPt.y);
        }
        if (m_pfnWriter(dfLevel, static_cast<int>(m_adfX.size()),
                        m_adfX.data(), m_adfY.data(), m_pUserData) != QE_None)
            QOXError(QE_Failure, QOXE_Generic, "cannot write linestring");
    }
};

QOXErr ZEKContourPolygonWriter(double dfLevelMin, double dfLevelMax,
                            const ZEKGeometryH hMultiPolygon,
                            ZEKContourLayerInfo *poInfo)
{
    ZEKFeatureDefnH hDefn = ZEK_L_GetLayerDefn(poInfo->hLayer);
    ZEKFeatureH hFeat = ZEK_F_Create(hDefn);
    if (poInfo->nIDField != -1)
        ZEK_F_SetFieldInteger(hFeat, poInfo->nIDField, poInfo->nNextID++);
    if (poInfo->nElevFieldMin != -1)
        ZEK_F_SetFieldDouble(hFeat, poInfo->nElevFieldMin, dfLevelMin);
    if (poInfo->nElevFieldMax != -1)
        ZEK_F_SetFieldDouble(hFeat, poInfo->nElevFieldMax, dfLevelMax);

    const bool bHasZ = ZEK_GT_HasZ(ZEK_FD_GetGeomType(hDefn)) != 0;
    ZEKGeometryH hGeom = ZEK_G_CreateGeometry(
        bHasZ ? wkbMultiPolygon25D : wkbMultiPolygon);
    const double *gt = poInfo->adfGeoTransform;
    for (int iPart = 0; iPart < ZEK_G_GetGeometryCount(hMultiPolygon);
         ++iPart)
    {
        ZEKGeometryH hNewPoly = ZEK_G_CreateGeometry(wkbPolygon);
        const ZEKGeometryH hPolygon =
            ZEK_G_GetGeometryRef(hMultiPolygon, iPart);
        for (int iRing = 0; iRing < ZEK_G_GetGeometryCount(hPolygon); ++iRing)
        {
            const ZEKGeometryH hRing = ZEK_G_GetGeometryRef(hPolygon, iRing);
            ZEKGeometryH hNewRing = ZEK_G_CreateGeometry(wkbLinearRing);
            for (int iPt = 0; iPt < ZEK_G_GetPointCount(hRing); ++iPt)
            {
                double dfX, dfY;
                ApplyGT(gt, ZEK_G_GetX(hRing, iPt), ZEK_G_GetY(hRing, iPt),
                        &dfX, &dfY);
                if (bHasZ)
                    ZEK_G_SetPoint(hNewRing, iPt, dfX, dfY, dfLevelMax);
                else
                    ZEK_G_SetPoint_2D(hNewRing, iPt, dfX, dfY);
            }
            ZEK_G_AddGeometryDirectly(hNewPoly, hNewRing);
        }
        ZEK_G_AddGeometryDirectly(hGeom, hNewPoly);
    }
    ZEK_F_SetGeometryDirectly(hFeat, hGeom);
    const ZEKErrorCode eErr = ZEK_L_CreateFeature(poInfo->hLayer, hFeat);
    ZEK_F_Destroy(hFeat);
    return eErr == ZEKERR_NONE ? QE_None : QE_Failure;
}

/* Polygon mode: the nested rings of each level become one feature whose
 * levels are the previous level and this one. */
class LayerPolygonSink final : public PolygonSink
{
    ZEKGeometryH m_hGeom = nullptr;  // multi polygon, pixel/line
    ZEKGeometryH m_hPart = nullptr;  // polygon
    ZEKContourLayerInfo *m_poInfo;
    double m_dfCurrentLevel;
    double m_dfPreviousLevel = 0;

    static ZEKGeometryH MakeRing(const LineString &oRing)
    {
        ZEKGeometryH hRing = ZEK_G_CreateGeometry(wkbLinearRing);
        int i = 0;
        for (const auto &oPt : oRing)
            ZEK_G_SetPoint_2D(hRing, i++, oPt.x, oPt.y);
        return hRing;
    }

    void flushPart()
    {
        if (m_hPart != nullptr)
        {
            ZEK_G_AddGeometryDirectly(m_hGeom, m_hPart);
            m_hPart = nullptr;
        }
    }

  public:
    LayerPolygonSink(ZEKContourLayerInfo *poInfo, double dfMinLevel)
        : m_poInfo(poInfo), m_dfCurrentLevel(dfMinLevel)
    {
    }
    LayerPolygonSink(const LayerPolygonSink &) = delete;
    LayerPolygonSink &operator=(const LayerPolygonSink &) = delete;

    ~LayerPolygonSink() override
    {
        if (m_hPart != nullptr)
            ZEK_G_DestroyGeometry(m_hPart);
        if (m_hGeom != nullptr)
            ZEK_G_DestroyGeometry(m_hGeom);
    }

    void startPolygon(double dfLevel) override
    {
        m_dfPreviousLevel = m_dfCurrentLevel;
        if (m_hPart != nullptr)
            ZEK_G_DestroyGeometry(m_hPart);
        m_hPart = nullptr;
        if (m_hGeom != nullptr)
            ZEK_G_DestroyGeometry(m_hGeom);
        m_hGeom = ZEK_G_CreateGeometry(wkbMultiPolygon);
        m_dfCurrentLevel = dfLevel;
    }

    void addPart(const LineString &oRing) override
    {
        flushPart();
        m_hPart = ZEK_G_CreateGeometry(wkbPolygon);
        ZEK_G_AddGeometryDirectly(m_hPart, MakeRing(oRing));
    }

    void addInteriorRing(const LineString &oRing) override
    {
        if (m_hPart != nullptr)
            ZEK_G_AddGeometryDirectly(m_hPart, MakeRing(oRing));
    }

    void endPolygon() override
    {
        if (m_hGeom == nullptr)
            return;
        flushPart();
        ZEKContourPolygonWriter(m_dfPreviousLevel, m_dfCurrentLevel, m_hGeom,
                             m_poInfo);
        ZEK_G_DestroyGeometry(m_hGeom);
        m_hGeom = nullptr;
    }
};

/* Reads the band row by row into the scanner; false when stopped. */
template <class Levels>
bool RunBand(VOXARasterBandH hBand, ContourScanner<Levels> &oScanner,
             VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    const int nXSize = VOXAGetRasterBandXSize(hBand);
    const int nYSize = VOXAGetRasterBandYSize(hBand);
    std::vector<double> adfRow(static_cast<size_t>(nXSize));
    for (int iY = 0; iY < nYSize; ++iY)
    {
        if (!pfnProgress(static_cast<double>(iY) / nYSize, "Processing line",
                         pProgressArg))
            return false;
        if (VOXARasterIO(hBand, VF_Read, 0, iY, nXSize, 1, adfRow.data(),
                         nXSize, 1, VDT_Float64, 0, 0) != QE_None)
        {
            QOXDebug("CONTOUR", "failed fetch %d %d", iY, nXSize);
            return false;
        }
        oScanner.feedLine(adfRow.data());
    }
    pfnProgress(1.0, "", pProgressArg);
    return true;
}

template <class Levels>
bool RunWithLevels(VOXARasterBandH hBand, const Levels &oLevels,
                   bool bPolygonize, ZEKContourLayerInfo *poInfo,
                   bool bNoDataSet, double dfNoData,
                   VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    const int nXSize = VOXAGetRasterBandXSize(hBand);
    const int nYSize = VOXAGetRasterBandYSize(hBand);
    if (bPolygonize)
    {
        int bSuccess = FALSE;
        LayerPolygonSink oPolySink(poInfo,
                                   VOXAGetRasterMinimum(hBand, &bSuccess));
        RingNester oNester(oPolySink);
        LineAssembler<Levels> oAssembler(true, oNester, oLevels);
        ContourScanner<Levels> oScanner(nXSize, nYSize, bNoDataSet, dfNoData,
                                        oAssembler, oLevels, true);
        return RunBand(hBand, oScanner, pfnProgress, pProgressArg);
    }
    CallbackLineSink oSink(ZEKContourWriter, poInfo);
    LineAssembler<Levels> oAssembler(false, oSink, oLevels);
    ContourScanner<Levels> oScanner(nXSize, nYSize, bNoDataSet, dfNoData,
                                    oAssembler, oLevels, false);
    return RunBand(hBand, oScanner, pfnProgress, pProgressArg);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Feature writer of lines                                             */
/* ------------------------------------------------------------------------ */

QOXErr ZEKContourWriter(double dfLevel, int nPoints, double *padfX,
                        double *padfY, void *pInfo)
{
    ZEKContourLayerInfo *poInfo = static_cast<ZEKContourLayerInfo *>(pInfo);
    ZEKFeatureDefnH hDefn = ZEK_L_GetLayerDefn(poInfo->hLayer);
    ZEKFeatureH hFeat = ZEK_F_Create(hDefn);
    if (poInfo->nIDField != -1)
        ZEK_F_SetFieldInteger(hFeat, poInfo->nIDField, poInfo->nNextID++);
    if (poInfo->nElevField != -1)
        ZEK_F_SetFieldDouble(hFeat, poInfo->nElevField, dfLevel);

    const bool bHasZ = ZEK_GT_HasZ(ZEK_FD_GetGeomType(hDefn)) != 0;
    ZEKGeometryH hGeom =
        ZEK_G_CreateGeometry(bHasZ ? wkbLineString25D : wkbLineString);
    const double *gt = poInfo->adfGeoTransform;
    for (int i = nPoints - 1; i >= 0; --i)
    {
        double dfX, dfY;
        ApplyGT(gt, padfX[i], padfY[i], &dfX, &dfY);
        if (bHasZ)
            ZEK_G_SetPoint(hGeom, i, dfX, dfY, dfLevel);
        else
            ZEK_G_SetPoint_2D(hGeom, i, dfX, dfY);
    }
    ZEK_F_SetGeometryDirectly(hFeat, hGeom);
    const ZEKErrorCode eErr = ZEK_L_CreateFeature(poInfo->hLayer, hFeat);
    ZEK_F_Destroy(hFeat);
    return eErr == ZEKERR_NONE ? QE_None : QE_Failure;
}

/* ------------------------------------------------------------------------ */
/*      Band entry points                                                   */
/* ------------------------------------------------------------------------ */

QOXErr VOXAContourGenerateEx(VOXARasterBandH hBand, ZEKLayerH hLayer,
                             QSLConstList papszOptions,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressArg)
{
    VALIDATE_POINTER1(hBand, "VOXAContourGenerateEx", QE_Failure);
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    const char *pszOpt = QSLFetchNameValue(papszOptions, "LEVEL_INTERVAL");
    const double dfInterval = pszOpt != nullptr ? QOXAtof(pszOpt) : 0.0;
    pszOpt = QSLFetchNameValue(papszOptions, "LEVEL_BASE");
    const double dfBase = pszOpt != nullptr ? QOXAtof(pszOpt) : 0.0;
    pszOpt = QSLFetchNameValue(papszOptions, "LEVEL_EXP_BASE");
    const double dfExpBase = pszOpt != nullptr ? QOXAtof(pszOpt) : 0.0;

    std::vector<double> adfFixedLevels;
    pszOpt = QSLFetchNameValue(papszOptions, "FIXED_LEVELS");
    if (pszOpt != nullptr)
    {
        char **papszTokens =
            QSLTokenizeStringComplex(pszOpt, ",", FALSE, FALSE);
        for (int i = 0; papszTokens != nullptr && papszTokens[i] != nullptr;
             ++i)
            adfFixedLevels.push_back(QOXAtof(papszTokens[i]));
        QSLDestroy(papszTokens);
    }

    bool bNoDataSet = false;
    double dfNoData = 0.0;
    pszOpt = QSLFetchNameValue(papszOptions, "NODATA");
    if (pszOpt != nullptr)
    {
        bNoDataSet = true;
        dfNoData = QOXAtof(pszOpt);
        if (VOXAGetRasterDataType(hBand) == VDT_Float32)
        {
            int bClamped = FALSE, bRounded = FALSE;
            dfNoData = VOXAAdjustValueToDataType(VDT_Float32, dfNoData,
                                                 &bClamped, &bRounded);
        }
    }

    const auto FieldIndex = [papszOptions](const char *pszKey)
    {
        const char *pszValue = QSLFetchNameValue(papszOptions, pszKey);
        return pszValue != nullptr ? atoi(pszValue) : -1;
    };

    ZEKContourLayerInfo sInfo;
    sInfo.hLayer = hLayer;
    sInfo.nIDField = FieldIndex("ID_FIELD");
    sInfo.nElevField = FieldIndex("ELEV_FIELD");
    sInfo.nElevFieldMin = FieldIndex("ELEV_FIELD_MIN");
    sInfo.nElevFieldMax = FieldIndex("ELEV_FIELD_MAX");
    const bool bPolygonize = QOXFetchBool(papszOptions, "POLYGONIZE", false);
    sInfo.nNextID = 0;
    double adfGT[6] = {0, 1, 0, 0, 0, 1};
    VOXADatasetH hDS = VOXAGetBandDataset(hBand);
    if (hDS != nullptr)
        VOXAGetGeoTransform(hDS, adfGT);
    memcpy(sInfo.adfGeoTransform, adfGT, sizeof(adfGT));

    bool bOK = false;
    try
    {
        if (!adfFixedLevels.empty())
        {
            int bSuccess = FALSE;
            const double dfUpper =
                bPolygonize ? VOXAGetRasterMaximum(hBand, &bSuccess)
                            : std::numeric_limits<double>::max();
            FixedLevels oLevels(adfFixedLevels.data(),
                                static_cast<int>(adfFixedLevels.size()),
                                dfUpper);
            bOK = RunWithLevels(hBand, oLevels, bPolygonize, &sInfo,
                                bNoDataSet, dfNoData, pfnProgress,
                                pProgressArg);
        }
        else if (dfExpBase > 0.0)
        {
            ExponentialLevels oLevels(dfExpBase);
            bOK = RunWithLevels(hBand, oLevels, bPolygonize, &sInfo,
                                bNoDataSet, dfNoData, pfnProgress,
                                pProgressArg);
        }
        else
        {
            IntervalLevels oLevels(dfBase, dfInterval);
            bOK = RunWithLevels(hBand, oLevels, bPolygonize, &sInfo,
                                bNoDataSet, dfNoData, pfnProgress,
                                pProgressArg);
        }
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return QE_Failure;
    }
    return bOK ? QE_None : QE_Failure;
}

QOXErr VOXAContourGenerate(VOXARasterBandH hBand, double dfContourInterval,
                           double dfContourBase, int nFixedLevelCount,
                           double *padfFixedLevels, int bUseNoData,
                           double dfNoDataValue, ZEKLayerH hLayer,
                           int iIDField, int iElevField,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressArg)
{
    char **papszOptions = nullptr;
    char szBuf[33];
    if (nFixedLevelCount > 0)
    {
        std::string osLevels("FIXED_LEVELS=");
        for (int i = 0; i < nFixedLevelCount; ++i)
        {
            QOXsnprintf(szBuf, sizeof(szBuf),
                        i + 1 < nFixedLevelCount ? "%f," : "%f",
                        padfFixedLevels[i]);
            osLevels += szBuf;
        }
        papszOptions = QSLAddString(papszOptions, osLevels.c_str());
    }
    else if (dfContourInterval != 0.0 || std::isnan(dfContourInterval))
    {
        QOXsnprintf(szBuf, sizeof(szBuf), "%f", dfContourInterval);
        papszOptions = QSLSetNameValue(papszOptions, "LEVEL_INTERVAL", szBuf);
    }
    if (dfContourBase != 0.0)
    {
        QOXsnprintf(szBuf, sizeof(szBuf), "%f", dfContourBase);
        papszOptions = QSLSetNameValue(papszOptions, "LEVEL_BASE", szBuf);
    }
    if (bUseNoData)
    {
        QOXsnprintf(szBuf, sizeof(szBuf), "%.19g", dfNoDataValue);
        papszOptions = QSLSetNameValue(papszOptions, "NODATA", szBuf);
    }
    if (iIDField != -1)
    {
        QOXsnprintf(szBuf, sizeof(szBuf), "%d", iIDField);
        papszOptions = QSLSetNameValue(papszOptions, "ID_FIELD", szBuf);
    }
    if (iElevField != -1)
    {
        QOXsnprintf(szBuf, sizeof(szBuf), "%d", iElevField);
        papszOptions = QSLSetNameValue(papszOptions, "ELEV_FIELD", szBuf);
    }
    const QOXErr eErr = VOXAContourGenerateEx(hBand, hLayer, papszOptions,
                                              pfnProgress, pProgressArg);
    QSLDestroy(papszOptions);
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Contour stream                                                      */
/* ------------------------------------------------------------------------ */

struct VOXAContourStream
{
    IntervalLevels oLevels;
    CallbackLineSink oSink;
    LineAssembler<IntervalLevels> oAssembler;
    ContourScanner<IntervalLevels> oScanner;

    VOXAContourStream(int nWidth, int nHeight, bool bNoDataSet,
                      double dfNoData, double dfInterval, double dfBase,
                      VOXAContourLineCallback pfnWriter, void *pUserData)
        : oLevels(dfBase, dfInterval), oSink(pfnWriter, pUserData),
          oAssembler(false, oSink, oLevels),
          oScanner(nWidth, nHeight, bNoDataSet, dfNoData, oAssembler, oLevels,
                   false)
    {
    }
};

VOXAContourGeneratorH VOXA_CG_Create(int nWidth, int nHeight, int bNoDataSet,
                                     double dfNoDataValue,
                                     double dfContourInterval,
                                     double dfContourBase,
                                     VOXAContourLineCallback pfnWriter,
                                     void *pUserData)
{
    try
    {
        return new VOXAContourStream(nWidth, nHeight, bNoDataSet != 0,
                                     dfNoDataValue, dfContourInterval,
                                     dfContourBase, pfnWriter, pUserData);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return nullptr;
    }
}

QOXErr VOXA_CG_FeedLine(VOXAContourGeneratorH hCG, double *padfScanline)
{
    VALIDATE_POINTER1(hCG, "VOXA_CG_FeedLine", QE_Failure);
    try
    {
        static_cast<VOXAContourStream *>(hCG)->oScanner.feedLine(
            padfScanline);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return QE_Failure;
    }
    return QE_None;
}

void VOXA_CG_Destroy(VOXAContourGeneratorH hCG)
{
    delete static_cast<VOXAContourStream *>(hCG);
}
