/*
 * cogdriver.cpp: the "COG" driver, which writes cloud-optimised GeoTIFF
 * files by staging: an optional reprojection onto a target grid, overviews
 * of the mask and of the imagery generated into temporary files, and a
 * final GeoTIFF copy with COPY_SRC_OVERVIEWS that arranges the file.
 */
#include "cogdriver.h"
#include "gt_overview.h"
#include "gtiff_p.h"

#include "voxa_alg.h"
#include "voxawarper.h"
#include "voxa_mem.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

/* Set when the driver is built; decides the default compression. */
bool gbCOGHasLZW = false;

constexpr double COG_WEB_MERCATOR_MAX_LAT = 85.0511287798066;

struct COGDatasetCloser
{
    void operator()(VOXADataset *poDS) const
    {
        if (poDS != nullptr)
            VOXAClose(VOXADataset::ToHandle(poDS));
    }
};
using COGDatasetPtr = std::unique_ptr<VOXADataset, COGDatasetCloser>;

/* A stand-in for the source limited to the rows between two latitudes: it
 * only needs to carry the georeferencing and the size that the suggested
 * output is computed from, so it has no bands. */
COGDatasetPtr COGClampedGeorefCopy(VOXADataset *poSrcDS, const double *padfGT,
                                   double dfTop, double dfBottom)
{
    const double dfYOff = (dfTop - padfGT[3]) / padfGT[5];
    const int nYOff = static_cast<int>(std::floor(dfYOff + 0.5));
    const int nYSize = static_cast<int>(
        std::floor((dfBottom - dfTop) / padfGT[5] + 0.5));
    if (nYSize <= 0)
        return nullptr;
    COGDatasetPtr poDS(MEMDataset::Create("", poSrcDS->GetRasterXSize(),
                                          nYSize, 0, VDT_Byte, nullptr));
    if (poDS == nullptr)
        return nullptr;
    double adfGT[6] = {padfGT[0], padfGT[1], padfGT[2],
                       padfGT[3] + nYOff * padfGT[5], padfGT[4], padfGT[5]};
    poDS->SetGeoTransform(adfGT);
    poDS->SetSpatialRef(poSrcDS->GetSpatialRef());
    return poDS;
}

bool COGTilingSchemeUsable(const voxa::TileMatrixSet &oTM)
{
    return oTM.haveAllLevelsSameTopLeft() && oTM.haveAllLevelsSameTileSize() &&
           !oTM.hasVariableMatrixWidth();
}

/* Authority name and code as "NAME:CODE", or empty. */
std::string COGAuthorityText(const ZEKSpatialReference *poSRS)
{
    if (poSRS == nullptr)
        return std::string();
    const char *pszName = poSRS->GetAuthorityName(nullptr);
    const char *pszCode = poSRS->GetAuthorityCode(nullptr);
    if (pszName == nullptr || pszCode == nullptr)
        return std::string();
    return std::string(pszName) + ":" + pszCode;
}

/* Snaps the tile grid of the chosen level so that the first nAligned levels
 * of the scheme share tile boundaries with the file's. */
bool COGAlignTileGrid(const voxa::TileMatrixSet &oTM, int nZoomLevel,
                      int nAlignedLevels, int &nTLTileX, int &nTLTileY,
                      int &nBRTileX, int &nBRTileY)
{
    const auto &aoLevels = oTM.tileMatrixList();
    int nAccDivisor = 1;
    for (int i = 0; i < nAlignedLevels - 1; ++i)
    {
        const int nCurLevel = nZoomLevel - i;
        const double dfResRatio = aoLevels[nCurLevel - 1].mResX /
                                  aoLevels[nCurLevel].mResX;
        const double dfScaledInvResRatio = 60 / dfResRatio;
        int nDivisor = 0;
        if (dfScaledInvResRatio >= 1 && dfScaledInvResRatio <= 60)
        {
            const int nRounded =
                static_cast<int>(std::round(dfScaledInvResRatio));
            if (std::fabs(dfScaledInvResRatio - nRounded) < 1e-10)
            {
                for (int d = nRounded; d >= 2; --d)
                {
                    if ((60 % d) == 0 && (nRounded % d) == 0)
                    {
                        nDivisor = d;
                        break;
                    }
                }
            }
        }
        if (nDivisor == 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unsupported ratio of resolution for ALIGNED_LEVELS "
                     "between zoom level %d and %d = %g",
                     nCurLevel - 1, nCurLevel, dfResRatio);
            return false;
        }
        nAccDivisor *= 60 / nDivisor;
    }
    if (nAccDivisor > 1)
    {
        const int D = nAccDivisor;
        nTLTileX = (nTLTileX / D) * D;
        nTLTileY = (nTLTileY / D) * D;
        nBRTileX = nBRTileX + D - 1 - ((nBRTileX + D - 1) % D);
        nBRTileY = nBRTileY + D - 1 - ((nBRTileY + D - 1) % D);
    }
    return true;
}

/* The settings of the tiling-scheme branch: zoom level, resolution and the
 * extent snapped to the scheme's tiles. */
bool COGApplyTilingScheme(QSLConstList papszOptions, const char *pszExtent,
                          const char *pszRes,
                          const ZEKSpatialReference &oTargetSRS,
                          double dfComputedRes, COGWarpSettings &s)
{
    const voxa::TileMatrixSet &oTM = *s.poTM;
    const auto &aoLevels = oTM.tileMatrixList();
    if (pszExtent != nullptr && pszExtent[0] != '\0')
        QOXError(QE_Warning, QOXE_Generic, "Ignoring EXTENT option");
    if (pszRes != nullptr && pszRes[0] != '\0')
        QOXError(QE_Warning, QOXE_Generic, "Ignoring RES option");

    const bool bInvertAxis = oTargetSRS.EPSGTreatsAsLatLong() ||
                             oTargetSRS.EPSGTreatsAsNorthingEasting();
    const auto &oBbox = oTM.bbox();
    if (oBbox.mCrs == oTM.crs())
    {
        const double dfLowX =
            bInvertAxis ? oBbox.mLowerCornerY : oBbox.mLowerCornerX;
        const double dfLowY =
            bInvertAxis ? oBbox.mLowerCornerX : oBbox.mLowerCornerY;
        const double dfUpX =
            bInvertAxis ? oBbox.mUpperCornerY : oBbox.mUpperCornerX;
        const double dfUpY =
            bInvertAxis ? oBbox.mUpperCornerX : oBbox.mUpperCornerY;
        if (dfLowX > s.dfMaxX || dfUpX < s.dfMinX || dfLowY > s.dfMaxY ||
            dfUpY < s.dfMinY)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Raster extent completely outside of tile matrix set "
                     "bounding box");
            return false;
        }
    }

    const auto &oFirst = aoLevels[0];
    const int nBlockSize = atoi(QSLFetchNameValueDef(
        papszOptions, "BLOCKSIZE",
        QOXSPrintf("%d", oFirst.mTileWidth)));
    if (nBlockSize <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid value for BLOCKSIZE");
        return false;
    }
    auto LevelRes = [&](int i)
    { return aoLevels[i].mResX * oFirst.mTileWidth / nBlockSize; };

    const int nLevels = static_cast<int>(aoLevels.size());
    const char *pszZoomLevel = QSLFetchNameValue(papszOptions, "ZOOM_LEVEL");
    if (pszZoomLevel != nullptr)
    {
        s.nZoomLevel = atoi(pszZoomLevel);
        if (s.nZoomLevel < 0 || s.nZoomLevel >= nLevels)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid zoom level: should be in [0,%d]", nLevels - 1);
            return false;
        }
    }
    else
    {
        double dfPrevRes = 0.0;
        double dfRes = 0.0;
        constexpr double dfEps = 1e-8;
        int i = 0;
        for (; i < nLevels; ++i)
        {
            dfRes = LevelRes(i);
            if (dfComputedRes > dfRes ||
                std::fabs(dfComputedRes - dfRes) / dfRes <= dfEps)
                break;
            dfPrevRes = dfRes;
        }
        if (i == nLevels)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Could not find an appropriate zoom level");
            return false;
        }
        if (i > 0 && std::fabs(dfComputedRes - dfRes) / dfRes > dfEps)
        {
            const char *pszStrategy = QSLFetchNameValueDef(
                papszOptions, "ZOOM_LEVEL_STRATEGY", "AUTO");
            if (EQUAL(pszStrategy, "LOWER"))
                --i;
            else if (EQUAL(pszStrategy, "UPPER"))
            {
            }
            else if (dfPrevRes / dfComputedRes < dfComputedRes / dfRes)
                --i;
        }
        s.nZoomLevel = i;
    }
    QOXDebug("COG", "Using ZOOM_LEVEL %d", s.nZoomLevel);
    s.dfRes = LevelRes(s.nZoomLevel);

    const double dfOriX = bInvertAxis ? oFirst.mTopLeftY : oFirst.mTopLeftX;
    const double dfOriY = bInvertAxis ? oFirst.mTopLeftX : oFirst.mTopLeftY;
    const double dfTileExtent = s.dfRes * nBlockSize;
    constexpr double dfTileEps = 1e-10;
    double dfTLTileX =
        std::floor((s.dfMinX - dfOriX) / dfTileExtent + dfTileEps);
    double dfTLTileY =
        std::floor((dfOriY - s.dfMaxY) / dfTileExtent + dfTileEps);
    double dfBRTileX =
        std::ceil((s.dfMaxX - dfOriX) / dfTileExtent - dfTileEps);
    double dfBRTileY =
        std::ceil((dfOriY - s.dfMinY) / dfTileExtent - dfTileEps);
    /* Beyond the int range the extent is nonsense for any scheme; the
     * clamping below brings it back to the matrix. */
    auto ToInt = [](double dfV)
    {
        return static_cast<int>(
            std::max(-1e9, std::min(1e9, std::isnan(dfV) ? 0.0 : dfV)));
    };
    int nTLTileX = ToInt(dfTLTileX);
    int nTLTileY = ToInt(dfTLTileY);
    int nBRTileX = ToInt(dfBRTileX);
    int nBRTileY = ToInt(dfBRTileY);

    s.nAlignedLevels = std::min(
        std::min(10, atoi(QSLFetchNameValueDef(papszOptions, "ALIGNED_LEVELS",
                                               "0"))),
        s.nZoomLevel);
    if (!COGAlignTileGrid(oTM, s.nZoomLevel, s.nAlignedLevels, nTLTileX,
                          nTLTileY, nBRTileX, nBRTileY))
        return false;

    const auto &oLevel = aoLevels[s.nZoomLevel];
    if (nTLTileX < 0 || nTLTileY < 0 || nBRTileX > oLevel.mMatrixWidth ||
        nBRTileY > oLevel.mMatrixHeight)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Raster extent partially outside of tile matrix bounding "
                 "box. Clamping it to it");
    }
    nTLTileX = std::max(0, nTLTileX);
    nTLTileY = std::max(0, nTLTileY);
    nBRTileX = std::min(oLevel.mMatrixWidth, nBRTileX);
    nBRTileY = std::min(oLevel.mMatrixHeight, nBRTileY);

    s.dfMinX = dfOriX + nTLTileX * dfTileExtent;
    s.dfMaxY = dfOriY - nTLTileY * dfTileExtent;
    s.dfMaxX = dfOriX + nBRTileX * dfTileExtent;
    s.dfMinY = dfOriY - nBRTileY * dfTileExtent;
    return true;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*                        Reprojection settings                              */
/* ------------------------------------------------------------------------ */

bool COGHasWarpOptions(QSLConstList papszOptions)
{
    return QSLFetchNameValue(papszOptions, "TARGET_SRS") != nullptr ||
           !EQUAL(QSLFetchNameValueDef(papszOptions, "TILING_SCHEME",
                                       "CUSTOM"),
                  "CUSTOM");
}

void COGStripWarpOptions(char **&papszOptions)
{
    for (const char *pszKey : {"TARGET_SRS", "TILING_SCHEME", "EXTENT", "RES",
                               "ALIGNED_LEVELS", "ZOOM_LEVEL_STRATEGY"})
        papszOptions = QSLSetNameValue(papszOptions, pszKey, nullptr);
}

const char *COGDefaultResampling(VOXADataset *poSrcDS)
{
    return poSrcDS->GetRasterCount() > 0 &&
                   poSrcDS->GetRasterBand(1)->GetColorTable() != nullptr
               ? "NEAREST"
               : "CUBIC";
}

std::string COGTempFilename(const char *pszFilename, const char *pszSuffix)
{
    std::string osTmp = QOXSPrintf("%s.%s", pszFilename, pszSuffix);
    VUQUnlink(osTmp.c_str());
    return osTmp;
}

bool COGComputeWarpSettings(VOXADataset *poSrcDS, QSLConstList papszOptions,
                            COGWarpSettings &s)
{
    s = COGWarpSettings();
    s.osTargetSRS = QSLFetchNameValueDef(papszOptions, "TARGET_SRS", "");
    const char *pszTilingScheme =
        QSLFetchNameValueDef(papszOptions, "TILING_SCHEME", "CUSTOM");
    if (s.osTargetSRS.empty() && EQUAL(pszTilingScheme, "CUSTOM"))
        return false;

    const char *pszExtent = QSLFetchNameValue(papszOptions, "EXTENT");
    const char *pszRes = QSLFetchNameValue(papszOptions, "RES");

    if (!EQUAL(pszTilingScheme, "CUSTOM"))
    {
        s.poTM = voxa::TileMatrixSet::parse(pszTilingScheme);
        if (s.poTM == nullptr)
            return false;
        if (!s.poTM->haveAllLevelsSameTopLeft())
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unsupported tiling scheme: not all zoom levels have "
                     "same top left corner");
            return false;
        }
        if (!s.poTM->haveAllLevelsSameTileSize())
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unsupported tiling scheme: not all zoom levels have "
                     "same tile size");
            return false;
        }
        if (s.poTM->hasVariableMatrixWidth())
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unsupported tiling scheme: some levels have variable "
                     "matrix width");
            return false;
        }
        if (s.poTM->tileMatrixList().empty())
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unsupported tiling scheme: no zoom level");
            return false;
        }
        if (!s.osTargetSRS.empty())
            QOXError(QE_Warning, QOXE_Generic, "Ignoring TARGET_SRS option");
        s.osTargetSRS = s.poTM->crs();

        ZEKSpatialReference oSRS;
        if (oSRS.SetFromUserInput(
                s.osTargetSRS.c_str(),
                ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) ==
            ZEKERR_NONE)
        {
            const std::string osAuth = COGAuthorityText(&oSRS);
            if (!osAuth.empty())
                s.osTargetSRS = osAuth;
        }
    }

    ZEKSpatialReference oTargetSRS;
    oTargetSRS.SetFromUserInput(
        s.osTargetSRS.c_str(),
        ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get());
    const char *pszAuthCode = oTargetSRS.GetAuthorityCode(nullptr);
    const int nEPSGCode = pszAuthCode != nullptr ? atoi(pszAuthCode) : 0;

    QOXStringList aosTransformerOptions;
    aosTransformerOptions.SetNameValue("DST_SRS", s.osTargetSRS.c_str());

    /* Web mercator cannot represent the poles: limit a geographic source to
     * the latitudes it covers before suggesting the output. */
    COGDatasetPtr poClampedDS;
    double adfSrcGT[6] = {0, 1, 0, 0, 0, 1};
    const ZEKSpatialReference *poSrcSRS = poSrcDS->GetSpatialRef();
    if (nEPSGCode == 3857 && poSrcDS->GetGeoTransform(adfSrcGT) == QE_None &&
        adfSrcGT[2] == 0 && adfSrcGT[4] == 0 && adfSrcGT[5] < 0 &&
        poSrcSRS != nullptr && poSrcSRS->IsGeographic())
    {
        double dfTop = adfSrcGT[3];
        double dfBottom =
            adfSrcGT[3] + poSrcDS->GetRasterYSize() * adfSrcGT[5];
        bool bClamped = false;
        if (dfTop > COG_WEB_MERCATOR_MAX_LAT)
        {
            dfTop = COG_WEB_MERCATOR_MAX_LAT;
            bClamped = true;
        }
        if (dfBottom < -COG_WEB_MERCATOR_MAX_LAT)
        {
            dfBottom = -COG_WEB_MERCATOR_MAX_LAT;
            bClamped = true;
        }
        if (bClamped)
            poClampedDS =
                COGClampedGeorefCopy(poSrcDS, adfSrcGT, dfTop, dfBottom);
    }
    VOXADataset *poTransformDS =
        poClampedDS != nullptr ? poClampedDS.get() : poSrcDS;
    void *hTransformArg = VOXACreateGenImgProjTransformer2(
        VOXADataset::ToHandle(poTransformDS), nullptr,
        aosTransformerOptions.List());
    if (hTransformArg == nullptr)
        return false;

    double adfGT[6] = {0, 1, 0, 0, 0, 1};
    double adfExtent[4] = {0, 0, 0, 0};
    int nXSize = 0;
    int nYSize = 0;
    const QOXErr eErr = VOXASuggestedWarpOutput2(
        VOXADataset::ToHandle(poTransformDS), VOXAGenImgProjTransform,
        hTransformArg, adfGT, &nXSize, &nYSize, adfExtent, 0);
    VOXADestroyGenImgProjTransformer(hTransformArg);
    poClampedDS.reset();
    if (eErr != QE_None)
        return false;

    s.dfMinX = adfExtent[0];
    s.dfMinY = adfExtent[1];
    s.dfMaxX = adfExtent[2];
    s.dfMaxY = adfExtent[3];
    s.dfRes = adfGT[1];

    if (s.poTM != nullptr)
    {
        if (!COGApplyTilingScheme(papszOptions, pszExtent, pszRes, oTargetSRS,
                                  adfGT[1], s))
            return false;
    }
    else if (pszExtent != nullptr || pszRes != nullptr)
    {
        const QOXStringList aosTokens(
            QSLTokenizeString2(pszExtent ? pszExtent : "", ",", 0), TRUE);
        if (aosTokens.size() != 4)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid value for EXTENT");
            return false;
        }
        s.dfMinX = QOXAtof(aosTokens[0]);
        s.dfMinY = QOXAtof(aosTokens[1]);
        s.dfMaxX = QOXAtof(aosTokens[2]);
        s.dfMaxY = QOXAtof(aosTokens[3]);
        if (pszRes != nullptr)
            s.dfRes = QOXAtof(pszRes);
    }
    if (!(s.dfRes > 0))
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid value for RES");
        return false;
    }

    const double dfXSize = std::round((s.dfMaxX - s.dfMinX) / s.dfRes);
    const double dfYSize = std::round((s.dfMaxY - s.dfMinY) / s.dfRes);
    if (!(dfXSize >= 1 && dfXSize <= INT_MAX && dfYSize >= 1 &&
          dfYSize <= INT_MAX))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid target raster size: %g x %g", dfXSize, dfYSize);
        return false;
    }
    s.nXSize = static_cast<int>(dfXSize);
    s.nYSize = static_cast<int>(dfYSize);

    s.osResampling = QSLFetchNameValueDef(
        papszOptions, "WARP_RESAMPLING",
        QSLFetchNameValueDef(papszOptions, "RESAMPLING",
                             COGDefaultResampling(poSrcDS)));
    return true;
}

bool COGGetWarpSettings(VOXADataset *poSrcDS, QSLConstList papszOptions,
                        std::string &osResampling, std::string &osTargetSRS,
                        int &nXSize, int &nYSize, double &dfMinX,
                        double &dfMinY, double &dfMaxX, double &dfMaxY)
{
    COGWarpSettings s;
    if (!COGComputeWarpSettings(poSrcDS, papszOptions, s))
        return false;
    osResampling = s.osResampling;
    osTargetSRS = s.osTargetSRS;
    nXSize = s.nXSize;
    nYSize = s.nYSize;
    dfMinX = s.dfMinX;
    dfMinY = s.dfMinY;
    dfMaxX = s.dfMaxX;
    dfMaxY = s.dfMaxY;
    return true;
}

bool COGHasZSTDCodec()
{
    bool bFound = false;
    TIFFCodec *pasCodecs = TIFFGetConfiguredCODECs();
    for (TIFFCodec *c = pasCodecs; c != nullptr && c->name != nullptr; ++c)
    {
        if (c->scheme == 50000 && TIFFIsCODECConfigured(c->scheme))
        {
            bFound = true;
            break;
        }
    }
    _TIFFfree(pasCodecs);
    return bFound;
}

const char *COGPredictorValue(VOXADataset *poSrcDS, const char *pszValue)
{
    if (pszValue == nullptr)
        return nullptr;
    if (EQUAL(pszValue, "YES") || EQUAL(pszValue, "ON") ||
        EQUAL(pszValue, "TRUE"))
    {
        return poSrcDS->GetRasterCount() > 0 &&
                       VOXADataTypeIsFloating(poSrcDS->GetRasterBand(1)
                                                  ->GetRasterDataType())
                   ? "3"
                   : "2";
    }
    if (EQUAL(pszValue, "STANDARD") || EQUAL(pszValue, "2"))
        return "2";
    if (EQUAL(pszValue, "FLOATING_POINT") || EQUAL(pszValue, "3"))
        return "3";
    return nullptr;
}

std::vector<std::pair<int, int>>
COGOverviewSizes(int nXSize, int nYSize, int nThreshold,
                 const voxa::TileMatrixSet *poTM, int nZoomLevel)
{
    std::vector<std::pair<int, int>> asSizes;
    if (nThreshold <= 0)
        return asSizes;
    int nCurLevel = nZoomLevel;
    while (nXSize > nThreshold || nYSize > nThreshold)
    {
        if (poTM != nullptr)
        {
            const auto &aoLevels = poTM->tileMatrixList();
            double dfRatio = 2.0;
            if (nCurLevel >= 1 &&
                nCurLevel < static_cast<int>(aoLevels.size()))
                dfRatio = aoLevels[nCurLevel - 1].mResX /
                          aoLevels[nCurLevel].mResX;
            /* A ratio of 1 or less would never end. */
            if (!(dfRatio > 1.0))
                dfRatio = 2.0;
            nXSize = static_cast<int>(nXSize / dfRatio + 0.5);
            nYSize = static_cast<int>(nYSize / dfRatio + 0.5);
            --nCurLevel;
        }
        else
        {
            nXSize /= 2;
            nYSize /= 2;
        }
        nXSize = std::max(1, nXSize);
        nYSize = std::max(1, nYSize);
        asSizes.emplace_back(nXSize, nYSize);
    }
    return asSizes;
}

/* ------------------------------------------------------------------------ */
/*                              The copy                                     */
/* ------------------------------------------------------------------------ */

namespace
{

struct COGScaledProgress
{
    void *pData = nullptr;
    COGScaledProgress(double dfMin, double dfMax,
                      VOXAProgressCallback pfnProgress, void *pProgressData)
        : pData(VOXACreateScaledProgress(dfMin, dfMax, pfnProgress,
                                         pProgressData))
    {
    }
    ~COGScaledProgress()
    {
        VOXADestroyScaledProgress(pData);
    }
    COGScaledProgress(const COGScaledProgress &) = delete;
    COGScaledProgress &operator=(const COGScaledProgress &) = delete;
};

/* The first three bands of an RGBA dataset, with the alpha band as their
 * per-dataset mask: what JPEG compression can store. */
class COGRGBMaskBand final : public VOXARasterBand
{
  public:
    COGRGBMaskBand(VOXADataset *poDSIn, int nBandIn,
                   VOXARasterBand *poSrcBandIn, VOXARasterBand *poAlphaIn)
        : poSrcBand(poSrcBandIn), poAlpha(poAlphaIn)
    {
        poDS = poDSIn;
        nBand = nBandIn;
        eDataType = poSrcBand->GetRasterDataType();
        nRasterXSize = poSrcBand->GetXSize();
        nRasterYSize = poSrcBand->GetYSize();
        poSrcBand->GetBlockSize(&nBlockXSize, &nBlockYSize);
    }

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override
    {
        const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
        const int nXOff = nBlockXOff * nBlockXSize;
        const int nYOff = nBlockYOff * nBlockYSize;
        const int nXSize = std::min(nBlockXSize, nRasterXSize - nXOff);
        const int nYSize = std::min(nBlockYSize, nRasterYSize - nYOff);
        if (nXSize < nBlockXSize || nYSize < nBlockYSize)
            memset(pImage, 0,
                   static_cast<size_t>(nBlockXSize) * nBlockYSize * nDTSize);
        return poSrcBand->RasterIO(
            VF_Read, nXOff, nYOff, nXSize, nYSize, pImage, nXSize, nYSize,
            eDataType, nDTSize, static_cast<int64_t>(nDTSize) * nBlockXSize,
            nullptr);
    }

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override
    {
        if (eRWFlag != VF_Read)
            return QE_Failure;
        return poSrcBand->RasterIO(VF_Read, nXOff, nYOff, nXSize, nYSize,
                                   pData, nBufXSize, nBufYSize, eBufType,
                                   nPixelSpace, nLineSpace, psExtraArg);
    }

    VOXAColorInterp GetColorInterpretation() override
    {
        return poSrcBand->GetColorInterpretation();
    }
    int GetMaskFlags() override
    {
        return VMF_PER_DATASET;
    }
    VOXARasterBand *GetMaskBand() override
    {
        return poAlpha;
    }

  private:
    VOXARasterBand *poSrcBand;
    VOXARasterBand *poAlpha;
};

class COGRGBMaskDataset final : public VOXADataset
{
  public:
    explicit COGRGBMaskDataset(VOXADataset *poSrcIn) : poSrc(poSrcIn)
    {
        nRasterXSize = poSrc->GetRasterXSize();
        nRasterYSize = poSrc->GetRasterYSize();
        for (int i = 1; i <= 3; ++i)
            SetBand(i, new COGRGBMaskBand(this, i, poSrc->GetRasterBand(i),
                                          poSrc->GetRasterBand(4)));
        SetMetadata(poSrc->GetMetadata());
    }
    QOXErr GetGeoTransform(double *padfGT) override
    {
        return poSrc->GetGeoTransform(padfGT);
    }
    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return poSrc->GetSpatialRef();
    }

  private:
    VOXADataset *poSrc;
};

class COGBuilder
{
  public:
    COGBuilder() = default;
    ~COGBuilder();
    COGBuilder(const COGBuilder &) = delete;
    COGBuilder &operator=(const COGBuilder &) = delete;

    VOXADataset *Build(const char *pszFilename, VOXADataset *poSrcDS,
                       QSLConstList papszOptions,
                       VOXAProgressCallback pfnProgress, void *pProgressData);

  private:
    VOXADataset *Reproject(const char *pszFilename, VOXADataset *poSrcDS,
                           QSLConstList papszOptions,
                           const COGWarpSettings &s,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData, double &dfCurPixels,
                           double &dfTotalPixelsToProcess);

    VOXADataset *poReprojectedDS = nullptr;
    VOXADataset *poRGBMaskDS = nullptr;
    std::string osTmpOverviewFilename{};
    std::string osTmpMaskOverviewFilename{};
};

COGBuilder::~COGBuilder()
{
    if (poRGBMaskDS != nullptr)
        VOXAClose(VOXADataset::ToHandle(poRGBMaskDS));
    if (poReprojectedDS != nullptr)
    {
        const std::string osName = poReprojectedDS->GetDescription();
        VOXAClose(VOXADataset::ToHandle(poReprojectedDS));
        VUQUnlink(osName.c_str());
    }
    if (!osTmpOverviewFilename.empty())
        VUQUnlink(osTmpOverviewFilename.c_str());
    if (!osTmpMaskOverviewFilename.empty())
        VUQUnlink(osTmpMaskOverviewFilename.c_str());
}

/* The warper's resampling method of a name, false for an unknown one. */
static bool COGWarpResampling(const char *pszName, VOXAWarpResampling &eAlg)
{
    static const struct
    {
        const char *pszName;
        VOXAWarpResampling eAlg;
    } asMethods[] = {
        {"NEAR", VRA_NearestNeighbour}, {"NEAREST", VRA_NearestNeighbour},
        {"BILINEAR", VRA_Bilinear},     {"CUBIC", VRA_Cubic},
        {"CUBICSPLINE", VRA_CubicSpline}, {"LANCZOS", VRA_Lanczos},
        {"AVERAGE", VRA_Average},       {"RMS", VRA_RMS},
        {"MODE", VRA_Mode},             {"MAX", VRA_Max},
        {"MIN", VRA_Min},               {"MED", VRA_Med},
        {"Q1", VRA_Q1},                 {"Q3", VRA_Q3},
        {"SUM", VRA_Sum},
    };
    for (const auto &sMethod : asMethods)
    {
        if (EQUAL(pszName, sMethod.pszName))
        {
            eAlg = sMethod.eAlg;
            return true;
        }
    }
    return false;
}

/* Reprojects the source onto the target grid into a tiled, sparse,
 * compressed temporary GeoTIFF beside the output: the settings the warp
 * utility would get as "-of GTiff -co TILED=YES -co SPARSE_OK=YES
 * [-co BIGTIFF=..] -co COMPRESS=ZSTD|LZW -t_srs -te -ts [-tr] [-dstalpha]
 * -r -wo SAMPLE_GRID=YES [-wo NUM_THREADS=..]", applied to the warper
 * directly. */
VOXADataset *COGBuilder::Reproject(const char *pszFilename,
                                   VOXADataset *poSrcDS,
                                   QSLConstList papszOptions,
                                   const COGWarpSettings &s,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData, double &dfCurPixels,
                                   double &dfTotalPixelsToProcess)
{
    VOXADriver *poGTiff =
        GetVOXADriverManager()->GetDriverByName("GTiff");
    if (poGTiff == nullptr || s.nXSize <= 0 || s.nYSize <= 0)
        return nullptr;
    VOXAWarpResampling eResampling = VRA_Cubic;
    if (!COGWarpResampling(s.osResampling.c_str(), eResampling))
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Unknown resampling method: %s",
                 s.osResampling.c_str());
        return nullptr;
    }

    QOXStringList aosCO;
    aosCO.SetNameValue("TILED", "YES");
    aosCO.SetNameValue("SPARSE_OK", "YES");
    const char *pszBigTIFF = QSLFetchNameValue(papszOptions, "BIGTIFF");
    if (pszBigTIFF)
        aosCO.SetNameValue("BIGTIFF", pszBigTIFF);
    aosCO.SetNameValue("COMPRESS", COGHasZSTDCodec() ? "ZSTD" : "LZW");

    const double dfResX = (s.dfMaxX - s.dfMinX) / s.nXSize;
    const double dfResY = (s.dfMaxY - s.dfMinY) / s.nYSize;
    if (!(std::fabs((s.dfMaxX - s.dfMinX) / s.dfRes - s.nXSize) <= 1e-8 &&
          std::fabs((s.dfMaxY - s.dfMinY) / s.dfRes - s.nYSize) <= 1e-8))
    {
        QOXDebug("COG", "Cannot pass -tr option to VOXAWarp() due to extent, "
                        "size and resolution not consistent enough");
    }

    const int nSrcBands = poSrcDS->GetRasterCount();
    VOXARasterBand *poSrcBand1 = poSrcDS->GetRasterBand(1);
    int bHasNoData = FALSE;
    const double dfNoData = poSrcBand1->GetNoDataValue(&bHasNoData);
    const bool bAddAlpha =
        !bHasNoData &&
        QOXTestBool(QSLFetchNameValueDef(papszOptions, "ADD_ALPHA", "YES"));
    const bool bHasMask = poSrcBand1->GetMaskFlags() == VMF_PER_DATASET;

    /* The progress of the whole copy, counted in pixels: the warp, the final
     * copy, and the overviews it will need. */
    const double dfPixels = static_cast<double>(s.nXSize) * s.nYSize;
    const double dfWarpPixels = dfPixels * (nSrcBands + (bHasMask ? 1 : 0));
    dfTotalPixelsToProcess = dfWarpPixels + dfWarpPixels * 4.0 / 3.0;
    const char *pszOverviews =
        QSLFetchNameValueDef(papszOptions, "OVERVIEWS", "AUTO");
    if (!EQUAL(pszOverviews, "FORCE_USE_EXISTING") &&
        !EQUAL(pszOverviews, "NONE"))
    {
        dfTotalPixelsToProcess += nSrcBands * dfPixels / 3;
        if (bHasMask)
            dfTotalPixelsToProcess += dfPixels / 3;
    }
    COGScaledProgress oProgress(dfCurPixels / dfTotalPixelsToProcess,
                                dfWarpPixels / dfTotalPixelsToProcess,
                                pfnProgress, pProgressData);
    dfCurPixels = dfWarpPixels;

    QOXDebug("COG", "Reprojecting source dataset: start");
    const std::string osTmpFile =
        COGTempFilename(pszFilename, "warped.tif.tmp");
    const int nDstBands = nSrcBands + (bAddAlpha ? 1 : 0);
    COGDatasetPtr poDstDS(poGTiff->Create(
        osTmpFile.c_str(), s.nXSize, s.nYSize, nDstBands,
        poSrcBand1->GetRasterDataType(), aosCO.List()));
    if (poDstDS == nullptr)
        return nullptr;
    double adfDstGT[6] = {s.dfMinX, dfResX, 0, s.dfMaxY, 0, -dfResY};
    poDstDS->SetGeoTransform(adfDstGT);
    {
        ZEKSpatialReference oSRS;
        if (oSRS.SetFromUserInput(
                s.osTargetSRS.c_str(),
                ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) ==
            ZEKERR_NONE)
        {
            oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            poDstDS->SetSpatialRef(&oSRS);
        }
    }
    for (int i = 1; i <= nSrcBands; ++i)
    {
        VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(i);
        VOXARasterBand *poDstBand = poDstDS->GetRasterBand(i);
        poDstBand->SetColorInterpretation(
            poSrcBand->GetColorInterpretation());
        if (poSrcBand->GetColorTable() != nullptr)
            poDstBand->SetColorTable(poSrcBand->GetColorTable());
        int bBandNoData = FALSE;
        const double dfBandNoData = poSrcBand->GetNoDataValue(&bBandNoData);
        if (bBandNoData)
            poDstBand->SetNoDataValue(dfBandNoData);
    }
    if (bAddAlpha)
        poDstDS->GetRasterBand(nDstBands)->SetColorInterpretation(
            VCI_AlphaBand);

    void *hGenImg = VOXACreateGenImgProjTransformer2(
        VOXADataset::ToHandle(poSrcDS), VOXADataset::ToHandle(poDstDS.get()),
        nullptr);
    if (hGenImg == nullptr)
        return nullptr;
    void *hApprox = VOXACreateApproxTransformer(VOXAGenImgProjTransform,
                                                hGenImg, 0.125);
    if (hApprox == nullptr)
    {
        VOXADestroyGenImgProjTransformer(hGenImg);
        return nullptr;
    }
    VOXAApproxTransformerOwnsSubtransformer(hApprox, TRUE);

    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->hSrcDS = VOXADataset::ToHandle(poSrcDS);
    psWO->hDstDS = VOXADataset::ToHandle(poDstDS.get());
    psWO->eResampleAlg = eResampling;
    psWO->nBandCount = nSrcBands;
    psWO->panSrcBands =
        static_cast<int *>(QOXMalloc(sizeof(int) * nSrcBands));
    psWO->panDstBands =
        static_cast<int *>(QOXMalloc(sizeof(int) * nSrcBands));
    for (int i = 0; i < nSrcBands; ++i)
        psWO->panSrcBands[i] = psWO->panDstBands[i] = i + 1;
    if (bAddAlpha)
        psWO->nDstAlphaBand = nDstBands;
    if (bHasNoData)
    {
        VOXAWarpInitSrcNoDataReal(psWO, dfNoData);
        VOXAWarpInitDstNoDataReal(psWO, dfNoData);
        psWO->papszWarpOptions =
            QSLSetNameValue(psWO->papszWarpOptions, "INIT_DEST", "NO_DATA");
    }
    else
    {
        psWO->papszWarpOptions =
            QSLSetNameValue(psWO->papszWarpOptions, "INIT_DEST", "0");
    }
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "SAMPLE_GRID", "YES");
    const char *pszThreads = QSLFetchNameValue(papszOptions, "NUM_THREADS");
    if (pszThreads)
        psWO->papszWarpOptions =
            QSLSetNameValue(psWO->papszWarpOptions, "NUM_THREADS", pszThreads);
    psWO->pfnTransformer = VOXAApproxTransform;
    psWO->pTransformerArg = hApprox;
    psWO->pfnProgress = VOXAScaledProgress;
    psWO->pProgressArg = oProgress.pData;

    QOXErr eErr = QE_Failure;
    VOXAWarpOperationH hOp = VOXACreateWarpOperation(psWO);
    if (hOp != nullptr)
    {
        eErr = VOXAChunkAndWarpImage(hOp, 0, 0, s.nXSize, s.nYSize);
        VOXADestroyWarpOperation(hOp);
    }
    VOXADestroyApproxTransformer(hApprox);
    psWO->pTransformerArg = nullptr;
    VOXADestroyWarpOptions(psWO);
    if (eErr == QE_None)
        poDstDS->FlushCache(false);
    QOXDebug("COG", "Reprojecting source dataset: end");
    if (eErr != QE_None)
    {
        // The caller's clean-up deletes the files it knows of; this one it
        // does not hold yet.
        poDstDS.reset();
        VUQUnlink(osTmpFile.c_str());
        return nullptr;
    }
    return poDstDS.release();
}

VOXADataset *COGBuilder::Build(const char *pszFilename, VOXADataset *poSrcDS,
                               QSLConstList papszOptions,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (poSrcDS->GetRasterCount() == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "COG driver does not support 0-band source raster");
        return nullptr;
    }

    QOXConfigOptionSetter oSetterReportDirtyBlockFlushing(
        "VOXA_REPORT_DIRTY_BLOCK_FLUSHING", "NO", true);

    VOXADataset *poCurDS = poSrcDS;
    COGWarpSettings sWarp;
    double dfCurPixels = 0;
    double dfTotalPixelsToProcess = 0;

    const char *pszOverviews =
        QSLFetchNameValueDef(papszOptions, "OVERVIEWS", "AUTO");
    const bool bOverviewsNone = EQUAL(pszOverviews, "NONE");
    const bool bForceUseExisting = EQUAL(pszOverviews, "FORCE_USE_EXISTING");
    const bool bIgnoreExisting = EQUAL(pszOverviews, "IGNORE_EXISTING");

    if (COGHasWarpOptions(papszOptions))
    {
        if (!COGComputeWarpSettings(poSrcDS, papszOptions, sWarp))
            return nullptr;

        const std::string osSrcAuth =
            COGAuthorityText(poSrcDS->GetSpatialRef());
        double adfSrcGT[6] = {0, 1, 0, 0, 0, 1};
        double adfSrcExtent[4] = {0, 0, 0, 0};
        if (poSrcDS->GetGeoTransform(adfSrcGT) == QE_None)
        {
            adfSrcExtent[0] = adfSrcGT[0];
            adfSrcExtent[1] =
                adfSrcGT[3] + poSrcDS->GetRasterYSize() * adfSrcGT[5];
            adfSrcExtent[2] =
                adfSrcGT[0] + poSrcDS->GetRasterXSize() * adfSrcGT[1];
            adfSrcExtent[3] = adfSrcGT[3];
        }
        const double adfDstExtent[4] = {sWarp.dfMinX, sWarp.dfMinY,
                                        sWarp.dfMaxX, sWarp.dfMaxY};
        bool bSame = sWarp.nXSize == poSrcDS->GetRasterXSize() &&
                     sWarp.nYSize == poSrcDS->GetRasterYSize() &&
                     sWarp.osTargetSRS == osSrcAuth;
        for (int i = 0; bSame && i < 4; ++i)
            bSame = std::fabs(adfDstExtent[i] - adfSrcExtent[i]) <
                    1e-10 * std::fabs(adfSrcExtent[i]);
        if (bSame)
        {
            QOXDebug("COG", "Skipping reprojection step: source dataset "
                            "matches reprojection specifications");
        }
        else
        {
            poReprojectedDS = Reproject(
                pszFilename, poSrcDS, papszOptions, sWarp, pfnProgress,
                pProgressData, dfCurPixels, dfTotalPixelsToProcess);
            if (poReprojectedDS == nullptr)
                return nullptr;
            poCurDS = poReprojectedDS;
        }
    }

    const std::string osCompress = QSLFetchNameValueDef(
        papszOptions, "COMPRESS", gbCOGHasLZW ? "LZW" : "NONE");

    if (EQUAL(osCompress.c_str(), "JPEG") && poCurDS->GetRasterCount() == 4 &&
        poCurDS->GetRasterBand(4)->GetColorInterpretation() ==
            VCI_AlphaBand)
    {
        poRGBMaskDS = new COGRGBMaskDataset(poCurDS);
        poCurDS = poRGBMaskDS;
    }

    const int nBands = poCurDS->GetRasterCount();
    const int nXSize = poCurDS->GetRasterXSize();
    const int nYSize = poCurDS->GetRasterYSize();

    std::string osBlockSize =
        QSLFetchNameValueDef(papszOptions, "BLOCKSIZE", "");
    if (osBlockSize.empty())
    {
        if (sWarp.poTM != nullptr)
            osBlockSize = QOXSPrintf(
                "%d", sWarp.poTM->tileMatrixList()[0].mTileWidth);
        else
            osBlockSize = "512";
    }
    const int nOvrThresholdSize = atoi(osBlockSize.c_str());

    VOXARasterBand *poBand1 = poCurDS->GetRasterBand(1);
    const bool bHasMask = poBand1->GetMaskFlags() == VMF_PER_DATASET;

    const bool bWantOverviews = !bForceUseExisting && !bOverviewsNone &&
                                (nXSize > nOvrThresholdSize ||
                                 nYSize > nOvrThresholdSize);
    const bool bGenerateMskOvr =
        bWantOverviews && bHasMask &&
        (bIgnoreExisting || poBand1->GetMaskBand()->GetOverviewCount() == 0);
    const bool bGenerateOvr =
        bWantOverviews &&
        (bIgnoreExisting || poBand1->GetOverviewCount() == 0);

    std::vector<std::pair<int, int>> asOverviewDims;
    if (sWarp.poTM != nullptr)
    {
        asOverviewDims = COGOverviewSizes(nXSize, nYSize, nOvrThresholdSize,
                                          sWarp.poTM.get(), sWarp.nZoomLevel);
    }
    else if (bGenerateOvr)
    {
        asOverviewDims = COGOverviewSizes(nXSize, nYSize, nOvrThresholdSize,
                                          nullptr, 0);
    }
    else if (bGenerateMskOvr)
    {
        for (int i = 0; i < poBand1->GetOverviewCount(); ++i)
        {
            VOXARasterBand *poOvr = poBand1->GetOverview(i);
            if (poOvr != nullptr)
                asOverviewDims.emplace_back(poOvr->GetXSize(),
                                            poOvr->GetYSize());
        }
    }

    const double dfPixels = static_cast<double>(nXSize) * nYSize;
    if (dfTotalPixelsToProcess == 0)
    {
        dfTotalPixelsToProcess =
            dfPixels * (nBands + (bHasMask ? 1 : 0)) * 4.0 / 3.0;
        if (bGenerateOvr)
            dfTotalPixelsToProcess += nBands * dfPixels / 3;
        if (bGenerateMskOvr)
            dfTotalPixelsToProcess += dfPixels / 3;
    }

    QOXStringList aosOverviewOptions;
    aosOverviewOptions.SetNameValue(
        "COMPRESS", QOXGetConfigOption("COG_TMP_COMPRESSION",
                                       COGHasZSTDCodec() ? "ZSTD" : "LZW"));
    if (const char *pszThreads =
            QSLFetchNameValue(papszOptions, "NUM_THREADS"))
        aosOverviewOptions.SetNameValue("NUM_THREADS", pszThreads);
    aosOverviewOptions.SetNameValue("BIGTIFF", "YES");
    aosOverviewOptions.SetNameValue("SPARSE_OK", "YES");

    if (bGenerateMskOvr && !asOverviewDims.empty())
    {
        QOXDebug("COG", "Generating overviews of the mask: start");
        osTmpMaskOverviewFilename = COGTempFilename(pszFilename, "msk.ovr.tmp");
        VOXARasterBand *poMaskBand = poBand1->GetMaskBand();
        const char *pszResampling = QSLFetchNameValueDef(
            papszOptions, "OVERVIEW_RESAMPLING",
            QSLFetchNameValueDef(papszOptions, "RESAMPLING",
                                 COGDefaultResampling(poSrcDS)));
        const double dfNext = dfCurPixels + dfPixels / 3;
        COGScaledProgress oProgress(dfCurPixels / dfTotalPixelsToProcess,
                                    dfNext / dfTotalPixelsToProcess,
                                    pfnProgress, pProgressData);
        dfCurPixels = dfNext;
        const QOXErr eErr = GTIFFBuildOverviewsWithOptions(
            osTmpMaskOverviewFilename.c_str(), 1, &poMaskBand,
            static_cast<int>(asOverviewDims.size()), nullptr,
            asOverviewDims.data(), pszResampling, aosOverviewOptions.List(),
            VOXAScaledProgress, oProgress.pData);
        QOXDebug("COG", "Generating overviews of the mask: end");
        if (eErr != QE_None)
            return nullptr;
    }

    if (bGenerateOvr && !asOverviewDims.empty())
    {
        QOXDebug("COG", "Generating overviews of the imagery: start");
        osTmpOverviewFilename = COGTempFilename(pszFilename, "ovr.tmp");
        std::vector<VOXARasterBand *> apoSrcBands;
        for (int i = 0; i < nBands; ++i)
            apoSrcBands.push_back(poCurDS->GetRasterBand(i + 1));
        const char *pszResampling = QSLFetchNameValueDef(
            papszOptions, "OVERVIEW_RESAMPLING",
            QSLFetchNameValueDef(papszOptions, "RESAMPLING",
                                 COGDefaultResampling(poSrcDS)));
        QOXStringList aosOptions(aosOverviewOptions);
        if (nBands > 1)
            aosOptions.SetNameValue("INTERLEAVE", "PIXEL");
        if (!osTmpMaskOverviewFilename.empty())
            aosOptions.SetNameValue("MASK_OVERVIEW_DATASET",
                                    osTmpMaskOverviewFilename.c_str());
        const double dfNext = dfCurPixels + nBands * dfPixels / 3;
        COGScaledProgress oProgress(dfCurPixels / dfTotalPixelsToProcess,
                                    dfNext / dfTotalPixelsToProcess,
                                    pfnProgress, pProgressData);
        dfCurPixels = dfNext;
        const QOXErr eErr = GTIFFBuildOverviewsWithOptions(
            osTmpOverviewFilename.c_str(), nBands, apoSrcBands.data(),
            static_cast<int>(asOverviewDims.size()), nullptr,
            asOverviewDims.data(), pszResampling, aosOptions.List(),
            VOXAScaledProgress, oProgress.pData);
        QOXDebug("COG", "Generating overviews of the imagery: end");
        if (eErr != QE_None)
            return nullptr;
    }

    QOXStringList aosOptions;
    aosOptions.SetNameValue("COPY_SRC_OVERVIEWS", "YES");
    aosOptions.SetNameValue("COMPRESS", osCompress.c_str());
    aosOptions.SetNameValue("TILED", "YES");
    aosOptions.SetNameValue("BLOCKXSIZE", osBlockSize.c_str());
    aosOptions.SetNameValue("BLOCKYSIZE", osBlockSize.c_str());
    if (const char *pszPredictor = COGPredictorValue(
            poSrcDS,
            QSLFetchNameValueDef(papszOptions, "PREDICTOR", "FALSE")))
        aosOptions.SetNameValue("PREDICTOR", pszPredictor);

    auto CopyOption = [&](const char *pszKey, const char *pszFrom)
    {
        if (const char *pszVal = QSLFetchNameValue(papszOptions, pszFrom))
            aosOptions.SetNameValue(pszKey, pszVal);
    };
    const char *pszQuality = QSLFetchNameValue(papszOptions, "QUALITY");
    if (EQUAL(osCompress.c_str(), "JPEG"))
    {
        CopyOption("JPEG_QUALITY", "QUALITY");
        if (nBands == 3)
            aosOptions.SetNameValue("PHOTOMETRIC", "YCBCR");
    }
    else if (EQUAL(osCompress.c_str(), "WEBP"))
    {
        if (pszQuality != nullptr && atoi(pszQuality) == 100)
            aosOptions.SetNameValue("WEBP_LOSSLESS", "YES");
        CopyOption("WEBP_LEVEL", "QUALITY");
    }
    else if (EQUAL(osCompress.c_str(), "DEFLATE") ||
             EQUAL(osCompress.c_str(), "LERC_DEFLATE"))
    {
        CopyOption("ZLEVEL", "LEVEL");
    }
    else if (EQUAL(osCompress.c_str(), "ZSTD") ||
             EQUAL(osCompress.c_str(), "LERC_ZSTD"))
    {
        CopyOption("ZSTD_LEVEL", "LEVEL");
    }
    else if (EQUAL(osCompress.c_str(), "LZMA"))
    {
        CopyOption("LZMA_PRESET", "LEVEL");
    }
    if (STARTS_WITH_CI(osCompress.c_str(), "LERC"))
        CopyOption("MAX_Z_ERROR", "MAX_Z_ERROR");
    if (STARTS_WITH_CI(osCompress.c_str(), "JXL"))
    {
        CopyOption("JXL_LOSSLESS", "JXL_LOSSLESS");
        CopyOption("JXL_EFFORT", "JXL_EFFORT");
        CopyOption("JXL_DISTANCE", "JXL_DISTANCE");
    }
    CopyOption("BIGTIFF", "BIGTIFF");
    CopyOption("NUM_THREADS", "NUM_THREADS");
    CopyOption("GEOTIFF_VERSION", "GEOTIFF_VERSION");
    CopyOption("SPARSE_OK", "SPARSE_OK");

    if (bOverviewsNone)
    {
        aosOptions.SetNameValue("@OVERVIEW_DATASET", "");
    }
    else
    {
        if (!osTmpOverviewFilename.empty())
            aosOptions.SetNameValue("@OVERVIEW_DATASET",
                                    osTmpOverviewFilename.c_str());
        if (!osTmpMaskOverviewFilename.empty())
            aosOptions.SetNameValue("@MASK_OVERVIEW_DATASET",
                                    osTmpMaskOverviewFilename.c_str());
    }

    const char *pszTilingScheme =
        QSLFetchNameValueDef(papszOptions, "TILING_SCHEME", "CUSTOM");
    if (strcmp(pszTilingScheme, "CUSTOM") != 0)
    {
        aosOptions.SetNameValue("@TILING_SCHEME_NAME", pszTilingScheme);
        aosOptions.SetNameValue("@TILING_SCHEME_ZOOM_LEVEL",
                                QOXSPrintf("%d", sWarp.nZoomLevel));
        if (sWarp.nAlignedLevels > 0)
            aosOptions.SetNameValue(
                "@TILING_SCHEME_ALIGNED_LEVELS",
                QOXSPrintf("%d", sWarp.nAlignedLevels));
    }

    const char *pszOverviewCompress = QSLFetchNameValueDef(
        papszOptions, "OVERVIEW_COMPRESS", osCompress.c_str());
    QOXConfigOptionSetter oSetterCompress("COMPRESS_OVERVIEW",
                                          pszOverviewCompress, true);
    const char *pszOverviewQuality =
        QSLFetchNameValue(papszOptions, "OVERVIEW_QUALITY");
    QOXConfigOptionSetter oSetterJPEGQuality("JPEG_QUALITY_OVERVIEW",
                                             pszOverviewQuality, true);
    QOXConfigOptionSetter oSetterWEBPLevel("WEBP_LEVEL_OVERVIEW",
                                           pszOverviewQuality, true);
    std::unique_ptr<QOXConfigOptionSetter> poPhotometricSetter;
    if (nBands == 3 && EQUAL(pszOverviewCompress, "JPEG"))
        poPhotometricSetter = std::make_unique<QOXConfigOptionSetter>(
            "PHOTOMETRIC_OVERVIEW", "YCBCR", true);
    const char *pszOverviewPredictor = COGPredictorValue(
        poSrcDS,
        QSLFetchNameValueDef(papszOptions, "OVERVIEW_PREDICTOR", "FALSE"));
    QOXConfigOptionSetter oSetterPredictor("PREDICTOR_OVERVIEW",
                                           pszOverviewPredictor, true);

    VOXADriver *poGTiffDrv =
        VOXADriver::FromHandle(VOXAGetDriverByName("GTiff"));
    if (poGTiffDrv == nullptr)
        return nullptr;
    QOXConfigOptionSetter oSetterInternalMask("VOXA_TIFF_INTERNAL_MASK", "YES",
                                              false);
    QOXDebug("COG", "Generating final product: start");
    COGScaledProgress oProgress(dfCurPixels / dfTotalPixelsToProcess, 1.0,
                                pfnProgress, pProgressData);
    VOXADataset *poRet = poGTiffDrv->CreateCopy(
        pszFilename, poCurDS, false, aosOptions.List(), VOXAScaledProgress,
        oProgress.pData);
    if (poRet != nullptr)
        poRet->FlushCache(false);
    QOXDebug("COG", "Generating final product: end");
    return poRet;
}

/* ------------------------------------------------------------------------ */
/*                               The driver                                  */
/* ------------------------------------------------------------------------ */

class VOXACOGDriver final : public VOXADriver
{
  public:
    VOXACOGDriver();
    ~VOXACOGDriver() override = default;

    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;

  private:
    void BuildCreationOptionList();

    bool bOptionListBuilt = false;
    bool bHasLZW = false;
    bool bHasDEFLATE = false;
    bool bHasLZMA = false;
    bool bHasZSTD = false;
    bool bHasJPEG = false;
    bool bHasWebP = false;
    bool bHasLERC = false;
    std::string osCompressValues{};
};

VOXACOGDriver::VOXACOGDriver()
{
    osCompressValues = GTiffGetCompressValues(bHasLZW, bHasDEFLATE, bHasLZMA,
                                              bHasZSTD, bHasJPEG, bHasWebP,
                                              bHasLERC, true);
    gbCOGHasLZW = bHasLZW;
}

const char *VOXACOGDriver::GetMetadataItem(const char *pszName,
                                           const char *pszDomain)
{
    if (pszName != nullptr && EQUAL(pszName, VOXA_DMD_CREATIONOPTIONLIST))
        BuildCreationOptionList();
    return VOXADriver::GetMetadataItem(pszName, pszDomain);
}

char **VOXACOGDriver::GetMetadata(const char *pszDomain)
{
    BuildCreationOptionList();
    return VOXADriver::GetMetadata(pszDomain);
}

void VOXACOGDriver::BuildCreationOptionList()
{
    if (bOptionListBuilt)
        return;
    bOptionListBuilt = true;

    std::string osOptions =
        "<CreationOptionList>"
        "   <Option name='COMPRESS' type='string-select' default='";
    osOptions += bHasLZW ? "LZW" : "NONE";
    osOptions += "'>";
    osOptions += osCompressValues;
    osOptions += "   </Option>"
                 "   <Option name='OVERVIEW_COMPRESS' type='string-select' "
                 "default='";
    osOptions += bHasLZW ? "LZW" : "NONE";
    osOptions += "'>";
    osOptions += osCompressValues;
    osOptions += "   </Option>";

    if (bHasLZW || bHasDEFLATE || bHasZSTD || bHasLZMA)
    {
        const char *const pszPredictorValues =
            "     <Value>YES</Value>"
            "     <Value>NO</Value>"
            "     <Value alias='2'>STANDARD</Value>"
            "     <Value alias='3'>FLOATING_POINT</Value>";
        osOptions += "   <Option name='LEVEL' type='int' "
                     "description='DEFLATE/ZSTD/LZMA compression level: 1 "
                     "(fastest)'/>";
        osOptions += "   <Option name='PREDICTOR' type='string-select' "
                     "default='FALSE'>";
        osOptions += pszPredictorValues;
        osOptions += "   </Option>"
                     "   <Option name='OVERVIEW_PREDICTOR' "
                     "type='string-select' default='FALSE'>";
        osOptions += pszPredictorValues;
        osOptions += "   </Option>";
    }
    if (bHasJPEG || bHasWebP)
    {
        osOptions += "   <Option name='QUALITY' type='int' "
                     "description='JPEG/WEBP quality 1-100' default='75'/>"
                     "   <Option name='OVERVIEW_QUALITY' type='int' "
                     "description='Overview JPEG/WEBP quality 1-100' "
                     "default='75'/>";
    }
    if (bHasLERC)
    {
        osOptions += "   <Option name='MAX_Z_ERROR' type='float' "
                     "description='Maximum error for LERC compression' "
                     "default='0'/>";
    }
    osOptions +=
        "   <Option name='NUM_THREADS' type='string' "
        "description='Number of worker threads for compression. "
        "Can be set to ALL_CPUS' default='1'/>"
        "   <Option name='BLOCKSIZE' type='int' "
        "description='Tile size in pixels' min='128' default='512'/>"
        "   <Option name='BIGTIFF' type='string-select' "
        "description='Force creation of BigTIFF file'>"
        "     <Value>YES</Value>"
        "     <Value>NO</Value>"
        "     <Value>IF_NEEDED</Value>"
        "     <Value>IF_SAFER</Value>"
        "   </Option>"
        "   <Option name='RESAMPLING' type='string' "
        "description='Resampling method for overviews or warping'/>"
        "   <Option name='OVERVIEW_RESAMPLING' type='string' "
        "description='Resampling method for overviews'/>"
        "   <Option name='WARP_RESAMPLING' type='string' "
        "description='Resampling method for warping'/>"
        "   <Option name='OVERVIEWS' type='string-select' description='"
        "Behavior regarding overviews'>"
        "     <Value>AUTO</Value>"
        "     <Value>IGNORE_EXISTING</Value>"
        "     <Value>FORCE_USE_EXISTING</Value>"
        "     <Value>NONE</Value>"
        "   </Option>"
        "  <Option name='TILING_SCHEME' type='string-select' description='"
        "Which tiling scheme to use pre-defined value or custom inline/outline "
        "JSON definition' default='CUSTOM'>"
        "    <Value>CUSTOM</Value>";
    for (const auto &osName :
         voxa::TileMatrixSet::listPredefinedTileMatrixSets())
    {
        QOXErrorStateKeeper oKeeper;
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        const auto poTM = voxa::TileMatrixSet::parse(osName.c_str());
        if (poTM != nullptr && COGTilingSchemeUsable(*poTM))
        {
            osOptions += "    <Value>";
            osOptions += osName;
            osOptions += "</Value>";
        }
    }
    osOptions +=
        "  </Option>"
        "   <Option name='ZOOM_LEVEL' type='int' description='Target zoom "
        "level. Only used for TILING_SCHEME != CUSTOM'/>"
        "   <Option name='ZOOM_LEVEL_STRATEGY' type='string-select' "
        "description='Strategy to determine zoom level. Only used for "
        "TILING_SCHEME != CUSTOM' default='AUTO'>"
        "     <Value>AUTO</Value>"
        "     <Value>LOWER</Value>"
        "     <Value>UPPER</Value>"
        "   </Option>"
        "   <Option name='TARGET_SRS' type='string' "
        "description='Target SRS as EPSG:XXXX, WKT or PROJ string for "
        "reprojection'/>"
        "  <Option name='RES' type='float' description='"
        "Target resolution for reprojection'/>"
        "  <Option name='EXTENT' type='string' description='"
        "Target extent as minx,miny,maxx,maxy for reprojection'/>"
        "  <Option name='ALIGNED_LEVELS' type='int' description='"
        "Number of resolution levels for which the tiles from GeoTIFF and the "
        "specified tiling scheme match'/>"
        "  <Option name='ADD_ALPHA' type='boolean' description='Can be set to "
        "NO to disable the addition of an alpha band in case of reprojection' "
        "default='YES'/>"
        "   <Option name='GEOTIFF_VERSION' type='string-select' "
        "default='AUTO' description='Which version of GeoTIFF must be used'>"
        "       <Value>AUTO</Value>"
        "       <Value>1.0</Value>"
        "       <Value>1.1</Value>"
        "   </Option>"
        "   <Option name='SPARSE_OK' type='boolean' description='Should empty "
        "blocks be omitted on disk?' default='FALSE'/>"
        "</CreationOptionList>";

    SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST, osOptions.c_str());
}

}  // namespace

VOXADataset *COGDriverCreateCopy(const char *pszFilename,
                                 VOXADataset *poSrcDS, int /* bStrict */,
                                 QSLConstList papszOptions,
                                 VOXAProgressCallback pfnProgress,
                                 void *pProgressData)
{
    COGBuilder oBuilder;
    return oBuilder.Build(pszFilename, poSrcDS, papszOptions, pfnProgress,
                          pProgressData);
}

void QOX_STDCALL VOXARegister_COG()
{
    if (VOXAGetDriverByName("COG") != nullptr)
        return;
    VOXADriver *poDriver = new VOXACOGDriver();
    poDriver->SetDescription("COG");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Cloud optimized GeoTIFF generator");
    poDriver->SetMetadataItem("DMD_HELPTOPIC", "drivers/raster/cog.html");
    poDriver->SetMetadataItem(
        "DMD_CREATIONDATATYPES",
        "Byte UInt16 Int16 UInt32 Int32 UInt64 Int64 Float32 "
        "Float64 CInt16 CInt32 CFloat32 CFloat64");
    poDriver->SetMetadataItem("DCAP_VIRTUALIO", "YES");
    poDriver->SetMetadataItem("DCAP_COORDINATE_EPOCH", "YES");
    poDriver->CreateCopyFunc = COGDriverCreateCopy;
    GetVOXADriverManager()->RegisterDriver(poDriver);
}
