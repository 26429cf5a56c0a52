/*
 * voxabuildvrt_lib.cpp: the build-virtual-raster utility as a library call.
 *
 * Inputs sharing band layout and coordinate system are placed side by side
 * on one grid (mosaic mode), or each contributes one band to a stack
 * (separate mode). No pixel is copied: the result is a virtual raster whose
 * sources read the inputs, through the proxy pool unless they are already
 * in memory.
 */

#include "voxa_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_colortable.h"
#include "voxa_priv.h"
#include "voxa_proxy.h"
#include "vrt/vrtdataset.h"
#include "zek_api.h"
#include "zek_feature_api.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

/************************************************************************/
/*                         VOXABuildVRTOptions                          */
/************************************************************************/

struct VOXABuildVRTOptions
{
    int bStrict = FALSE;
    std::string osResolution{};
    int bSeparate = FALSE;
    int bAllowProjectionDifference = FALSE;
    double we_res = 0;
    double ns_res = 0;
    int bTargetAlignedPixels = FALSE;
    double xmin = 0;
    double ymin = 0;
    double xmax = 0;
    double ymax = 0;
    int bAddAlpha = FALSE;
    int bHideNoData = FALSE;
    int nSubdataset = -1;
    std::string osSrcNoData{};
    bool bHasSrcNoData = false;
    std::string osVRTNoData{};
    bool bHasVRTNoData = false;
    std::string osOutputSRS{};
    std::vector<int> anSelectedBandList{};
    std::string osResampling{};
    QOXStringList aosOpenOptions{};
    int bUseSrcMaskBand = TRUE;
    VOXAProgressCallback pfnProgress = VOXADummyProgress;
    void *pProgressData = nullptr;
};

namespace
{

enum ResolutionStrategy
{
    LOWEST_RESOLUTION = 0,
    HIGHEST_RESOLUTION = 1,
    AVERAGE_RESOLUTION = 2,
    USER_RESOLUTION = 3
};

/* Cleared after the first colour-table mismatch warning of the process,
 * which alone carries the long advice. */
std::atomic<bool> g_bFirstColorTableWarning{true};

struct MosaicSourceInfo
{
    bool bAccepted = false;
    int nRasterXSize = 0;
    int nRasterYSize = 0;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    int nBlockXSize = 0;
    int nBlockYSize = 0;
    VOXADataType firstBandType = VDT_Unknown;
    std::vector<bool> abHasNoData{};
    std::vector<double> adfNoDataValues{};
    std::vector<bool> abHasOffset{};
    std::vector<double> adfOffset{};
    std::vector<bool> abHasScale{};
    std::vector<double> adfScale{};
    std::vector<bool> abHasMaskBand{};
    bool bHasDatasetMask = false;
    int nMaskBlockXSize = 0;
    int nMaskBlockYSize = 0;
    std::vector<int> anOverviewFactors{};
};

struct MosaicBandInfo
{
    VOXAColorInterp colorInterpretation = VCI_Undefined;
    VOXADataType dataType = VDT_Unknown;
    std::unique_ptr<VOXAColorTable> colorTable{};
    bool bHasNoData = false;
    double noDataValue = 0;
    bool bHasOffset = false;
    double dfOffset = 0;
    bool bHasScale = false;
    double dfScale = 1;
};

/* Name of a coordinate system for messages: the PROJCS or GEOGCS name. */
std::string ProjectionNameForMessage(const std::string &osWKT, bool bPresent)
{
    if (!bPresent)
        return "(null)";
    ZEKSpatialReference oSRS;
    if (oSRS.SetFromUserInput(osWKT.c_str()) != ZEKERR_NONE)
        return "(null)";
    const char *pszName = nullptr;
    if (oSRS.IsProjected())
        pszName = oSRS.GetAttrValue("PROJCS");
    else if (oSRS.IsGeographic())
        pszName = oSRS.GetAttrValue("GEOGCS");
    return pszName ? pszName : "(null)";
}

bool ParseNoDataList(const std::string &osText, const char *pszMessage,
                     bool &bAllowed, std::vector<double> &adfValues)
{
    if (EQUAL(osText.c_str(), "none"))
    {
        bAllowed = false;
        return true;
    }
    const QOXStringList aosTokens(QSLTokenizeString(osText.c_str()), TRUE);
    for (int i = 0; i < aosTokens.size(); ++i)
    {
        const char *pszTok = aosTokens[i];
        if (QOXGetValueType(pszTok) == QOX_VT_STRING &&
            !EQUAL(pszTok, "nan") && !EQUAL(pszTok, "-inf") &&
            !EQUAL(pszTok, "inf"))
        {
            QOXError(QE_Failure, QOXE_BadArgument, "%s", pszMessage);
            return false;
        }
        adfValues.push_back(QOXAtofM(pszTok));
    }
    return true;
}

/************************************************************************/
/*                            MosaicBuilder                             */
/************************************************************************/

class MosaicBuilder
{
  public:
    MosaicBuilder(const VOXABuildVRTOptions &oOptions, const char *pszDest,
                  int nSrcCount, VOXADatasetH *pahSrcDS,
                  const char *const *papszSrcNames,
                  ResolutionStrategy eStrategy);

    VOXADataset *Run(VOXAProgressCallback pfnProgress, void *pProgressData);

  private:
    const VOXABuildVRTOptions &m_oOptions;
    std::string m_osDest;
    std::vector<std::string> m_aosInputNames{};
    VOXADatasetH *m_pahSrcDS = nullptr;
    int m_nSrcDSCount = 0;
    int m_nTotalBands = 0;
    bool m_bExplicitBandList = false;
    std::vector<int> m_anSelectedBandList{};
    int m_nMaxSelectedBandNo = 0;
    ResolutionStrategy m_eStrategy;
    double m_we_res = 0;
    double m_ns_res = 0;
    double m_minX = 0;
    double m_minY = 0;
    double m_maxX = 0;
    double m_maxY = 0;
    std::string m_osProjectionRef{};
    bool m_bHasProjectionRef = false;
    std::vector<MosaicBandInfo> m_asBandProperties{};
    bool m_bFirst = true;
    bool m_bHasGeoTransform = false;
    int m_nRasterXSize = 0;
    int m_nRasterYSize = 0;
    std::vector<MosaicSourceInfo> m_asDatasetProperties{};
    bool m_bUserExtent = false;
    bool m_bAllowSrcNoData = true;
    std::vector<double> m_adfSrcNoData{};
    bool m_bAllowVRTNoData = true;
    std::vector<double> m_adfVRTNoData{};
    bool m_bHasRun = false;
    bool m_bHasDatasetMask = false;

    std::string CheckSource(MosaicSourceInfo &oInfo, VOXADataset *poDS);
    VOXADataset *GetSourceDataset(size_t i, VOXADataset *poOwnedDS,
                                  bool &bMadeProxy) const;
    bool ComputeWindows(const MosaicSourceInfo &oInfo, double &dfSrcXOff,
                        double &dfSrcYOff, double &dfSrcXSize,
                        double &dfSrcYSize, double &dfDstXOff,
                        double &dfDstYOff, double &dfDstXSize,
                        double &dfDstYSize) const;
    void AssembleMosaic(VRTDataset *poVRTDS);
    void AssembleStack(VRTDataset *poVRTDS);
};

MosaicBuilder::MosaicBuilder(const VOXABuildVRTOptions &oOptions,
                             const char *pszDest, int nSrcCount,
                             VOXADatasetH *pahSrcDS,
                             const char *const *papszSrcNames,
                             ResolutionStrategy eStrategy)
    : m_oOptions(oOptions), m_osDest(pszDest ? pszDest : ""),
      m_eStrategy(eStrategy)
{
    if (papszSrcNames != nullptr)
    {
        for (int i = 0; i < nSrcCount; ++i)
            m_aosInputNames.push_back(papszSrcNames[i] ? papszSrcNames[i]
                                                       : "");
    }
    else if (pahSrcDS != nullptr)
    {
        m_pahSrcDS = pahSrcDS;
        m_nSrcDSCount = nSrcCount;
        for (int i = 0; i < nSrcCount; ++i)
        {
            const char *pszDesc =
                pahSrcDS[i] ? VOXAGetDescription(pahSrcDS[i]) : "";
            m_aosInputNames.push_back(pszDesc ? pszDesc : "");
        }
    }
    m_anSelectedBandList = oOptions.anSelectedBandList;
    m_bExplicitBandList = !m_anSelectedBandList.empty();
    for (int nBand : m_anSelectedBandList)
        m_nMaxSelectedBandNo = std::max(m_nMaxSelectedBandNo, nBand);
    if (eStrategy == USER_RESOLUTION)
    {
        m_we_res = oOptions.we_res;
        m_ns_res = oOptions.ns_res;
    }
    m_minX = oOptions.xmin;
    m_minY = oOptions.ymin;
    m_maxX = oOptions.xmax;
    m_maxY = oOptions.ymax;
}

/************************************************************************/
/*                             CheckSource()                            */
/************************************************************************/

std::string MosaicBuilder::CheckSource(MosaicSourceInfo &oInfo,
                                       VOXADataset *poDS)
{
    const bool bSeparate = m_oOptions.bSeparate != 0;

    // A container of subdatasets is replaced by its members.
    char **papszSubDatasets = poDS->GetMetadata("SUBDATASETS");
    if (QSLCount(papszSubDatasets) > 0 && poDS->GetRasterCount() == 0)
    {
        if (m_oOptions.nSubdataset < 0)
        {
            int k = 1;
            for (char **papszIter = papszSubDatasets; *papszIter; ++papszIter)
            {
                const std::string osKey = QOXSPrintf("SUBDATASET_%d_NAME", k);
                if (STARTS_WITH_CI(*papszIter, osKey.c_str()))
                {
                    m_aosInputNames.push_back(*papszIter + osKey.size() + 1);
                    m_asDatasetProperties.emplace_back();
                    ++k;
                }
            }
        }
        else
        {
            const std::string osKey =
                QOXSPrintf("SUBDATASET_%d_NAME", m_oOptions.nSubdataset);
            const char *pszName =
                QSLFetchNameValue(papszSubDatasets, osKey.c_str());
            if (pszName != nullptr)
            {
                m_aosInputNames.push_back(pszName);
                m_asDatasetProperties.emplace_back();
            }
        }
        return "SILENTLY_IGNORE";
    }

    const char *pszProj = poDS->GetProjectionRef();
    const bool bHasProj = pszProj != nullptr && pszProj[0] != '\0';
    const std::string osProj = bHasProj ? pszProj : "";
    double *padfGT = oInfo.adfGeoTransform;
    const bool bGotGeoTransform = poDS->GetGeoTransform(padfGT) == QE_None;

    if (bSeparate)
    {
        if (m_bFirst)
        {
            m_bHasGeoTransform = bGotGeoTransform;
            if (!m_bHasGeoTransform)
            {
                if (m_bUserExtent)
                    QOXError(QE_Warning, QOXE_Unsupported,
                             "User extent ignored by voxabuildvrt -separate "
                             "with ungeoreferenced images.");
                if (m_eStrategy == USER_RESOLUTION)
                    QOXError(QE_Warning, QOXE_Unsupported,
                             "User resolution ignored by voxabuildvrt "
                             "-separate with ungeoreferenced images.");
            }
        }
        else if (m_bHasGeoTransform != bGotGeoTransform)
        {
            return "voxabuildvrt -separate cannot stack ungeoreferenced and "
                   "georeferenced images.";
        }
        else if (!m_bHasGeoTransform &&
                 (m_nRasterXSize != poDS->GetRasterXSize() ||
                  m_nRasterYSize != poDS->GetRasterYSize()))
        {
            return "voxabuildvrt -separate cannot stack ungeoreferenced "
                   "images that have not the same dimensions.";
        }
    }
    else
    {
        if (!bGotGeoTransform)
            return "voxabuildvrt does not support ungeoreferenced image.";
        m_bHasGeoTransform = true;
    }

    if (bGotGeoTransform)
    {
        if (padfGT[2] != 0 || padfGT[4] != 0)
            return "voxabuildvrt does not support rotated geo transforms.";
        if (padfGT[5] >= 0)
            return "voxabuildvrt does not support positive NS resolution.";
    }

    oInfo.nRasterXSize = poDS->GetRasterXSize();
    oInfo.nRasterYSize = poDS->GetRasterYSize();
    if (bSeparate && m_bFirst && !bGotGeoTransform)
    {
        m_nRasterXSize = oInfo.nRasterXSize;
        m_nRasterYSize = oInfo.nRasterYSize;
    }

    const double ds_minX = padfGT[0];
    const double ds_maxY = padfGT[3];
    const double ds_maxX = padfGT[0] + oInfo.nRasterXSize * padfGT[1];
    const double ds_minY = padfGT[3] + oInfo.nRasterYSize * padfGT[5];

    int nBands = poDS->GetRasterCount();
    if (nBands == 0)
        return "Dataset has no bands";
    if (bSeparate && nBands != 1)
    {
        if (m_oOptions.bStrict)
            return QOXSPrintf("%s has %d bands. Only one expected.",
                              poDS->GetDescription(), nBands);
        QOXError(QE_Warning, QOXE_Generic,
                 "%s has %d bands. Only the first one will be taken into "
                 "account in the -separate case",
                 poDS->GetDescription(), nBands);
        nBands = 1;
    }

    VOXARasterBand *poFirstBand = poDS->GetRasterBand(1);
    poFirstBand->GetBlockSize(&oInfo.nBlockXSize, &oInfo.nBlockYSize);
    oInfo.firstBandType = poFirstBand->GetRasterDataType();
    oInfo.abHasNoData.assign(nBands, false);
    oInfo.adfNoDataValues.assign(nBands, 0.0);
    oInfo.abHasOffset.assign(nBands, false);
    oInfo.adfOffset.assign(nBands, 0.0);
    oInfo.abHasScale.assign(nBands, false);
    oInfo.adfScale.assign(nBands, 1.0);
    oInfo.abHasMaskBand.assign(nBands, false);
    if (poFirstBand->GetMaskFlags() == VMF_PER_DATASET)
    {
        oInfo.bHasDatasetMask = true;
        m_bHasDatasetMask = true;
    }
    poFirstBand->GetMaskBand()->GetBlockSize(&oInfo.nMaskBlockXSize,
                                             &oInfo.nMaskBlockYSize);

    // Only the run of factors 2, 4, 8... is kept.
    oInfo.anOverviewFactors.clear();
    {
        int nExpectedFactor = 2;
        const int nOvrCount = poFirstBand->GetOverviewCount();
        for (int i = 0; i < nOvrCount; ++i)
        {
            VOXARasterBand *poOvr = poFirstBand->GetOverview(i);
            if (poOvr == nullptr)
                continue;
            if (poOvr->GetXSize() < 128 && poOvr->GetYSize() < 128)
                break;
            const int nFactor = VOXAComputeOvFactor(
                poOvr->GetXSize(), poFirstBand->GetXSize(), poOvr->GetYSize(),
                poFirstBand->GetYSize());
            if (nFactor != nExpectedFactor)
                break;
            oInfo.anOverviewFactors.push_back(nFactor);
            nExpectedFactor *= 2;
        }
    }

    for (int j = 0; j < nBands; ++j)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(j + 1);
        if (!bSeparate && !m_adfSrcNoData.empty() && m_bAllowSrcNoData)
        {
            oInfo.abHasNoData[j] = true;
            oInfo.adfNoDataValues[j] =
                m_adfSrcNoData[std::min<size_t>(j, m_adfSrcNoData.size() - 1)];
        }
        else
        {
            int bHasNoData = FALSE;
            oInfo.adfNoDataValues[j] = poBand->GetNoDataValue(&bHasNoData);
            oInfo.abHasNoData[j] = bHasNoData != FALSE;
        }
        int bHas = FALSE;
        oInfo.adfOffset[j] = poBand->GetOffset(&bHas);
        oInfo.abHasOffset[j] = bHas && oInfo.adfOffset[j] != 0.0;
        bHas = FALSE;
        oInfo.adfScale[j] = poBand->GetScale(&bHas);
        oInfo.abHasScale[j] = bHas && oInfo.adfScale[j] != 1.0;
        const int nMaskFlags = poBand->GetMaskFlags();
        oInfo.abHasMaskBand[j] =
            (nMaskFlags != VMF_ALL_VALID && nMaskFlags != VMF_NODATA) ||
            poBand->GetColorInterpretation() == VCI_AlphaBand;
    }

    if (m_bFirst)
    {
        m_bHasProjectionRef = bHasProj;
        m_osProjectionRef = osProj;
        if (!m_bUserExtent)
        {
            m_minX = ds_minX;
            m_minY = ds_minY;
            m_maxX = ds_maxX;
            m_maxY = ds_maxY;
        }
        m_nTotalBands = nBands;
        if (!m_bExplicitBandList)
        {
            m_anSelectedBandList.clear();
            for (int j = 0; j < nBands; ++j)
                m_anSelectedBandList.push_back(j + 1);
        }
        m_nMaxSelectedBandNo = 0;
        for (int nBand : m_anSelectedBandList)
            m_nMaxSelectedBandNo = std::max(m_nMaxSelectedBandNo, nBand);

        if (!bSeparate)
        {
            m_asBandProperties.clear();
            m_asBandProperties.resize(m_anSelectedBandList.size());
            for (size_t j = 0; j < m_anSelectedBandList.size(); ++j)
            {
                const int nSelBand = m_anSelectedBandList[j];
                if (nSelBand <= 0 || nSelBand > m_nTotalBands)
                    return QOXSPrintf("Invalid band number: %d", nSelBand);
                VOXARasterBand *poBand = poDS->GetRasterBand(nSelBand);
                MosaicBandInfo &oBand = m_asBandProperties[j];
                oBand.colorInterpretation = poBand->GetColorInterpretation();
                oBand.dataType = poBand->GetRasterDataType();
                if (oBand.colorInterpretation == VCI_PaletteIndex &&
                    poBand->GetColorTable() != nullptr)
                    oBand.colorTable.reset(poBand->GetColorTable()->Clone());
                if (!m_adfVRTNoData.empty())
                {
                    oBand.bHasNoData = true;
                    oBand.noDataValue = m_adfVRTNoData[std::min(
                        j, m_adfVRTNoData.size() - 1)];
                }
                else
                {
                    int bHasNoData = FALSE;
                    oBand.noDataValue = poBand->GetNoDataValue(&bHasNoData);
                    oBand.bHasNoData = bHasNoData != FALSE;
                }
                int bHas = FALSE;
                oBand.dfOffset = poBand->GetOffset(&bHas);
                oBand.bHasOffset = bHas && oBand.dfOffset != 0.0;
                bHas = FALSE;
                oBand.dfScale = poBand->GetScale(&bHas);
                oBand.bHasScale = bHas && oBand.dfScale != 1.0;
            }
        }
    }
    else
    {
        bool bSameProj = false;
        if (!m_bHasProjectionRef && !bHasProj)
            bSameProj = true;
        else if (m_bHasProjectionRef && bHasProj)
        {
            if (EQUAL(m_osProjectionRef.c_str(), osProj.c_str()))
                bSameProj = true;
            else
            {
                ZEKSpatialReference oSRS1;
                ZEKSpatialReference oSRS2;
                if (oSRS1.SetFromUserInput(m_osProjectionRef.c_str()) ==
                        ZEKERR_NONE &&
                    oSRS2.SetFromUserInput(osProj.c_str()) == ZEKERR_NONE &&
                    oSRS1.IsSame(&oSRS2))
                    bSameProj = true;
            }
        }
        if (!bSameProj && !m_oOptions.bAllowProjectionDifference)
        {
            return QOXSPrintf(
                "voxabuildvrt does not support heterogeneous projection: "
                "expected %s, got %s.",
                ProjectionNameForMessage(m_osProjectionRef,
                                         m_bHasProjectionRef)
                    .c_str(),
                ProjectionNameForMessage(osProj, bHasProj).c_str());
        }

        if (!bSeparate)
        {
            if (!m_bExplicitBandList && nBands != m_nTotalBands)
                return QOXSPrintf("voxabuildvrt does not support "
                                  "heterogeneous band numbers: expected %d, "
                                  "got %d.",
                                  m_nTotalBands, nBands);
            if (m_bExplicitBandList && nBands < m_nMaxSelectedBandNo)
                return QOXSPrintf("voxabuildvrt does not support "
                                  "heterogeneous band numbers: expected at "
                                  "least %d, got %d.",
                                  m_nMaxSelectedBandNo, nBands);

            for (size_t j = 0; j < m_anSelectedBandList.size(); ++j)
            {
                const int nSelBand = m_anSelectedBandList[j];
                VOXARasterBand *poBand = poDS->GetRasterBand(nSelBand);
                const MosaicBandInfo &oRef = m_asBandProperties[j];
                if (oRef.colorInterpretation !=
                    poBand->GetColorInterpretation())
                    return QOXSPrintf(
                        "voxabuildvrt does not support heterogeneous band "
                        "color interpretation: expected %s, got %s.",
                        VOXAGetColorInterpretationName(
                            oRef.colorInterpretation),
                        VOXAGetColorInterpretationName(
                            poBand->GetColorInterpretation()));
                if (oRef.dataType != poBand->GetRasterDataType())
                    return QOXSPrintf(
                        "voxabuildvrt does not support heterogeneous band "
                        "data type: expected %s, got %s.",
                        VOXAGetDataTypeName(oRef.dataType),
                        VOXAGetDataTypeName(poBand->GetRasterDataType()));
                if (oRef.colorTable)
                {
                    const VOXAColorTable *poCT = poBand->GetColorTable();
                    const int nRefCount =
                        oRef.colorTable->GetColorEntryCount();
                    if (poCT == nullptr ||
                        poCT->GetColorEntryCount() != nRefCount)
                        return "voxabuildvrt does not support rasters with "
                               "different color tables (different number of "
                               "color table entries)";
                    for (int e = 0; e < nRefCount; ++e)
                    {
                        const VOXAColorEntry *psA =
                            oRef.colorTable->GetColorEntry(e);
                        const VOXAColorEntry *psB = poCT->GetColorEntry(e);
                        if (psA->component1 != psB->component1 ||
                            psA->component2 != psB->component2 ||
                            psA->component3 != psB->component3 ||
                            psA->component4 != psB->component4)
                        {
                            bool bExpected = true;
                            if (g_bFirstColorTableWarning
                                    .compare_exchange_strong(bExpected,
                                                             false))
                                QOXError(
                                    QE_Warning, QOXE_Unsupported,
                                    "%s has different values than the first "
                                    "raster for some entries in the color "
                                    "table.\nThe end result might produce "
                                    "weird colors.\nYou're advised to "
                                    "pre-process your rasters with other "
                                    "tools, such as colorexpand.py or "
                                    "voxa_translate -expand RGB\nto operate "
                                    "voxabuildvrt on RGB rasters instead",
                                    poDS->GetDescription());
                            else
                                QOXError(QE_Warning, QOXE_Unsupported,
                                         "%s has different values than the "
                                         "first raster for some entries in "
                                         "the color table.",
                                         poDS->GetDescription());
                            break;
                        }
                    }
                }
                const int s = nSelBand - 1;
                if (oRef.bHasOffset != oInfo.abHasOffset[s] ||
                    (oRef.bHasOffset && oRef.dfOffset != oInfo.adfOffset[s]))
                    return QOXSPrintf(
                        "voxabuildvrt does not support heterogeneous band "
                        "offset: expected (%d,%f), got (%d,%f).",
                        static_cast<int>(oRef.bHasOffset), oRef.dfOffset,
                        static_cast<int>(oInfo.abHasOffset[s]),
                        oInfo.adfOffset[s]);
                if (oRef.bHasScale != oInfo.abHasScale[s] ||
                    (oRef.bHasScale && oRef.dfScale != oInfo.adfScale[s]))
                    return QOXSPrintf(
                        "voxabuildvrt does not support heterogeneous band "
                        "scale: expected (%d,%f), got (%d,%f).",
                        static_cast<int>(oRef.bHasScale), oRef.dfScale,
                        static_cast<int>(oInfo.abHasScale[s]),
                        oInfo.adfScale[s]);
            }
        }
        if (!m_bUserExtent)
        {
            m_minX = std::min(m_minX, ds_minX);
            m_minY = std::min(m_minY, ds_minY);
            m_maxX = std::max(m_maxX, ds_maxX);
            m_maxY = std::max(m_maxY, ds_maxY);
        }
    }

    switch (m_eStrategy)
    {
        case AVERAGE_RESOLUTION:
            m_we_res += padfGT[1];
            m_ns_res += padfGT[5];
            break;
        case USER_RESOLUTION:
            break;
        case LOWEST_RESOLUTION:
        case HIGHEST_RESOLUTION:
            if (m_bFirst)
            {
                m_we_res = padfGT[1];
                m_ns_res = padfGT[5];
            }
            else if (m_eStrategy == LOWEST_RESOLUTION)
            {
                m_we_res = std::max(m_we_res, padfGT[1]);
                m_ns_res = std::min(m_ns_res, padfGT[5]);
            }
            else
            {
                m_we_res = std::min(m_we_res, padfGT[1]);
                m_ns_res = std::max(m_ns_res, padfGT[5]);
            }
            break;
    }
    return "";
}

/************************************************************************/
/*                                 Run()                                */
/************************************************************************/

VOXADataset *MosaicBuilder::Run(VOXAProgressCallback pfnProgress,
                                void *pProgressData)
{
    if (m_bHasRun)
        return nullptr;
    m_bHasRun = true;
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    m_bUserExtent =
        m_minX != 0 || m_minY != 0 || m_maxX != 0 || m_maxY != 0;
    if (m_bUserExtent && (m_minX >= m_maxX || m_minY >= m_maxY))
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Invalid user extent");
        return nullptr;
    }
    if (m_eStrategy == USER_RESOLUTION)
    {
        if (m_we_res <= 0 || m_ns_res <= 0)
        {
            QOXError(QE_Failure, QOXE_BadArgument, "Invalid user resolution");
            return nullptr;
        }
        m_ns_res = -m_ns_res;
    }
    else
    {
        m_we_res = 0;
        m_ns_res = 0;
    }

    m_asDatasetProperties.resize(m_aosInputNames.size());

    if (m_oOptions.bHasSrcNoData &&
        !ParseNoDataList(m_oOptions.osSrcNoData, "Invalid -srcnodata value",
                         m_bAllowSrcNoData, m_adfSrcNoData))
        return nullptr;
    if (m_oOptions.bHasVRTNoData &&
        !ParseNoDataList(m_oOptions.osVRTNoData, "Invalid -vrtnodata value",
                         m_bAllowVRTNoData, m_adfVRTNoData))
        return nullptr;

    if (m_aosInputNames.empty())
        return nullptr;

    int nCountValid = 0;
    for (size_t i = 0; i < m_aosInputNames.size(); ++i)
    {
        const std::string osName = m_aosInputNames[i];
        if (!pfnProgress(static_cast<double>(i + 1) /
                             static_cast<double>(m_aosInputNames.size()),
                         nullptr, pProgressData))
            return nullptr;

        VOXADataset *poDS = nullptr;
        bool bOwned = false;
        if (m_pahSrcDS != nullptr && i < static_cast<size_t>(m_nSrcDSCount))
        {
            poDS = VOXADataset::FromHandle(m_pahSrcDS[i]);
        }
        else
        {
            poDS = VOXADataset::Open(
                osName.c_str(), VOXA_OF_RASTER | VOXA_OF_READONLY, nullptr,
                m_oOptions.aosOpenOptions.List());
            bOwned = true;
        }

        if (poDS != nullptr)
        {
            // The reference may move while subdatasets are queued.
            MosaicSourceInfo oInfo = m_asDatasetProperties[i];
            const std::string osMsg = CheckSource(oInfo, poDS);
            if (osMsg.empty())
            {
                oInfo.bAccepted = true;
                m_bFirst = false;
                ++nCountValid;
            }
            m_asDatasetProperties[i] = std::move(oInfo);
            if (bOwned)
                poDS->ReleaseRef();
            if (!osMsg.empty() && osMsg != "SILENTLY_IGNORE")
            {
                if (m_oOptions.bStrict)
                {
                    QOXError(QE_Failure, QOXE_Generic, "%s",
                             osMsg.c_str());
                    return nullptr;
                }
                QOXError(QE_Warning, QOXE_Generic, "%s Skipping %s",
                         osMsg.c_str(), osName.c_str());
            }
        }
        else
        {
            if (m_oOptions.bStrict)
            {
                QOXError(QE_Failure, QOXE_Generic, "Can't open %s.",
                         osName.c_str());
                return nullptr;
            }
            QOXError(QE_Warning, QOXE_Generic, "Can't open %s. Skipping it",
                     osName.c_str());
        }
    }

    if (nCountValid == 0)
        return nullptr;

    if (m_bHasGeoTransform)
    {
        if (m_eStrategy == AVERAGE_RESOLUTION)
        {
            m_we_res /= nCountValid;
            m_ns_res /= nCountValid;
        }
        if (m_oOptions.bTargetAlignedPixels)
        {
            m_minX = std::floor(m_minX / m_we_res) * m_we_res;
            m_maxX = std::ceil(m_maxX / m_we_res) * m_we_res;
            m_minY = std::floor(m_minY / -m_ns_res) * -m_ns_res;
            m_maxY = std::ceil(m_maxY / -m_ns_res) * -m_ns_res;
        }
        const double dfW = 0.5 + (m_maxX - m_minX) / m_we_res;
        const double dfH = 0.5 + (m_maxY - m_minY) / -m_ns_res;
        if (!(dfW >= 0 && dfW < INT_MAX && dfH >= 0 && dfH < INT_MAX))
        {
            m_nRasterXSize = 0;
            m_nRasterYSize = 0;
        }
        else
        {
            m_nRasterXSize = static_cast<int>(dfW);
            m_nRasterYSize = static_cast<int>(dfH);
        }
    }

    if (m_nRasterXSize == 0 || m_nRasterYSize == 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Computed VRT dimension is invalid. You've probably "
                 "specified inappropriate resolution.");
        return nullptr;
    }

    VRTDataset *poVRTDS = static_cast<VRTDataset *>(
        VOXADataset::FromHandle(VRTCreate(m_nRasterXSize, m_nRasterYSize)));
    if (poVRTDS == nullptr)
        return nullptr;
    poVRTDS->SetDescription(m_osDest.c_str());

    if (!m_oOptions.osOutputSRS.empty())
        poVRTDS->SetProjection(m_oOptions.osOutputSRS.c_str());
    else if (m_bHasProjectionRef)
        poVRTDS->SetProjection(m_osProjectionRef.c_str());

    if (m_bHasGeoTransform)
    {
        double adfGT[6] = {m_minX, m_we_res, 0, m_maxY, 0, m_ns_res};
        poVRTDS->SetGeoTransform(adfGT);
    }

    if (m_oOptions.bSeparate)
        AssembleStack(poVRTDS);
    else
        AssembleMosaic(poVRTDS);
    return poVRTDS;
}

/************************************************************************/
/*                            ComputeWindows()                          */
/************************************************************************/

bool MosaicBuilder::ComputeWindows(const MosaicSourceInfo &oInfo,
                                   double &dfSrcXOff, double &dfSrcYOff,
                                   double &dfSrcXSize, double &dfSrcYSize,
                                   double &dfDstXOff, double &dfDstYOff,
                                   double &dfDstXSize,
                                   double &dfDstYSize) const
{
    const double *gt = oInfo.adfGeoTransform;
    if (gt[0] + oInfo.nRasterXSize * gt[1] < m_minX)
        return false;
    if (gt[0] > m_maxX)
        return false;
    if (gt[3] + oInfo.nRasterYSize * gt[5] > m_maxY)
        return false;
    if (gt[3] < m_minY)
        return false;

    if (m_minX > gt[0])
    {
        dfSrcXOff = (m_minX - gt[0]) / gt[1];
        dfDstXOff = 0.0;
    }
    else
    {
        dfSrcXOff = 0.0;
        dfDstXOff = (gt[0] - m_minX) / m_we_res;
    }
    if (m_maxY < gt[3])
    {
        dfSrcYOff = (gt[3] - m_maxY) / -gt[5];
        dfDstYOff = 0.0;
    }
    else
    {
        dfSrcYOff = 0.0;
        dfDstYOff = (m_maxY - gt[3]) / -m_ns_res;
    }

    dfSrcXSize = oInfo.nRasterXSize;
    dfSrcYSize = oInfo.nRasterYSize;
    if (dfSrcXOff > 0)
        dfSrcXSize -= dfSrcXOff;
    if (dfSrcYOff > 0)
        dfSrcYSize -= dfSrcYOff;

    const double dfSrcToDstXSize = gt[1] / m_we_res;
    dfDstXSize = dfSrcXSize * dfSrcToDstXSize;
    const double dfSrcToDstYSize = gt[5] / m_ns_res;
    dfDstYSize = dfSrcYSize * dfSrcToDstYSize;

    if (dfDstXOff + dfDstXSize > m_nRasterXSize)
    {
        dfDstXSize = m_nRasterXSize - dfDstXOff;
        dfSrcXSize = dfDstXSize / dfSrcToDstXSize;
    }
    if (dfDstYOff + dfDstYSize > m_nRasterYSize)
    {
        dfDstYSize = m_nRasterYSize - dfDstYOff;
        dfSrcYSize = dfDstYSize / dfSrcToDstYSize;
    }
    return true;
}

/************************************************************************/
/*                          GetSourceDataset()                          */
/************************************************************************/

// The caller's dataset when it may be read directly, else a new pooled
// proxy (bMadeProxy set) that the caller dereferences after adding sources.
VOXADataset *MosaicBuilder::GetSourceDataset(size_t i, VOXADataset *,
                                             bool &bMadeProxy) const
{
    bMadeProxy = false;
    const std::string &osName = m_aosInputNames[i];
    if (m_pahSrcDS != nullptr &&
        static_cast<size_t>(m_nSrcDSCount) == m_aosInputNames.size())
    {
        VOXADataset *poSrcDS = VOXADataset::FromHandle(m_pahSrcDS[i]);
        if (poSrcDS->GetDriver() != nullptr &&
            (osName.empty() ||
             EQUAL(poSrcDS->GetDriver()->GetDescription(), "MEM")))
            return poSrcDS;
    }
    const MosaicSourceInfo &oInfo = m_asDatasetProperties[i];
    auto poProxy = new VOXAProxyPoolDataset(
        osName.c_str(), oInfo.nRasterXSize, oInfo.nRasterYSize, VA_ReadOnly,
        TRUE, m_bHasProjectionRef ? m_osProjectionRef.c_str() : nullptr,
        const_cast<double *>(oInfo.adfGeoTransform));
    poProxy->SetOpenOptions(m_oOptions.aosOpenOptions.List());
    bMadeProxy = true;
    return poProxy;
}

/************************************************************************/
/*                           AssembleMosaic()                           */
/************************************************************************/

void MosaicBuilder::AssembleMosaic(VRTDataset *poVRTDS)
{
    for (size_t j = 0; j < m_anSelectedBandList.size(); ++j)
    {
        const MosaicBandInfo &oBand = m_asBandProperties[j];
        poVRTDS->AddBand(oBand.dataType, nullptr);
        VOXARasterBand *poBand =
            poVRTDS->GetRasterBand(static_cast<int>(j) + 1);
        poBand->SetColorInterpretation(oBand.colorInterpretation);
        if (oBand.colorInterpretation == VCI_PaletteIndex && oBand.colorTable)
            poBand->SetColorTable(oBand.colorTable.get());
        if (m_bAllowVRTNoData && oBand.bHasNoData)
            poBand->SetNoDataValue(oBand.noDataValue);
        if (m_oOptions.bHideNoData)
            poBand->SetMetadataItem("HideNoDataValue", "1", "");
        if (oBand.bHasOffset)
            poBand->SetOffset(oBand.dfOffset);
        if (oBand.bHasScale)
            poBand->SetScale(oBand.dfScale);
    }

    VRTSourcedRasterBand *poMaskVRTBand = nullptr;
    VRTSourcedRasterBand *poAlphaBand = nullptr;
    if (m_oOptions.bAddAlpha)
    {
        poVRTDS->AddBand(VDT_Byte, nullptr);
        poAlphaBand = static_cast<VRTSourcedRasterBand *>(
            poVRTDS->GetRasterBand(
                static_cast<int>(m_anSelectedBandList.size()) + 1));
        poAlphaBand->SetColorInterpretation(VCI_AlphaBand);
    }
    else if (m_bHasDatasetMask)
    {
        poVRTDS->CreateMaskBand(VMF_PER_DATASET);
        poMaskVRTBand = static_cast<VRTSourcedRasterBand *>(
            poVRTDS->GetDatasetMaskBand());
    }

    bool bCanCollectOverviewFactors = true;
    std::set<int> oSetOverviewFactors;
    std::vector<size_t> anUsed;

    for (size_t i = 0; i < m_aosInputNames.size(); ++i)
    {
        const MosaicSourceInfo &oInfo = m_asDatasetProperties[i];
        if (!oInfo.bAccepted)
            continue;

        double dfSrcXOff, dfSrcYOff, dfSrcXSize, dfSrcYSize, dfDstXOff,
            dfDstYOff, dfDstXSize, dfDstYSize;
        if (!ComputeWindows(oInfo, dfSrcXOff, dfSrcYOff, dfSrcXSize,
                            dfSrcYSize, dfDstXOff, dfDstYOff, dfDstXSize,
                            dfDstYSize))
            continue;
        anUsed.push_back(i);

        if (bCanCollectOverviewFactors)
        {
            if (std::abs(oInfo.adfGeoTransform[1] - m_we_res) >
                    1e-8 * std::abs(m_we_res) ||
                std::abs(oInfo.adfGeoTransform[5] - m_ns_res) >
                    1e-8 * std::abs(m_ns_res))
            {
                bCanCollectOverviewFactors = false;
                oSetOverviewFactors.clear();
            }
            else
            {
                oSetOverviewFactors.insert(oInfo.anOverviewFactors.begin(),
                                           oInfo.anOverviewFactors.end());
            }
        }

        bool bMadeProxy = false;
        VOXADataset *poSrcDS = GetSourceDataset(i, nullptr, bMadeProxy);
        if (bMadeProxy)
        {
            auto poProxy = static_cast<VOXAProxyPoolDataset *>(poSrcDS);
            for (int b = 1; b <= m_nMaxSelectedBandNo; ++b)
            {
                // A band that no position selects is described with the
                // type of band 1; the selected ones with their output's.
                VOXADataType eType = m_asBandProperties.empty()
                                         ? oInfo.firstBandType
                                         : m_asBandProperties[0].dataType;
                for (size_t j = 0; j < m_anSelectedBandList.size(); ++j)
                {
                    if (m_anSelectedBandList[j] == b)
                    {
                        eType = m_asBandProperties[j].dataType;
                        break;
                    }
                }
                poProxy->AddSrcBandDescription(eType, oInfo.nBlockXSize,
                                               oInfo.nBlockYSize);
            }
            if (poMaskVRTBand != nullptr)
            {
                static_cast<VOXAProxyPoolRasterBand *>(
                    poProxy->GetRasterBand(1))
                    ->AddSrcMaskBandDescription(VDT_Byte,
                                                oInfo.nMaskBlockXSize,
                                                oInfo.nMaskBlockYSize);
            }
        }

        for (size_t j = 0; j < m_anSelectedBandList.size(); ++j)
        {
            const int s = m_anSelectedBandList[j];
            auto poVRTBand = static_cast<VRTSourcedRasterBand *>(
                poVRTDS->GetRasterBand(static_cast<int>(j) + 1));
            VRTSimpleSource *poSource = nullptr;
            if (m_bAllowSrcNoData && oInfo.abHasNoData[s - 1])
            {
                auto poComplex = new VRTComplexSource();
                poComplex->SetNoDataValue(oInfo.adfNoDataValues[s - 1]);
                poSource = poComplex;
            }
            else if (m_oOptions.bUseSrcMaskBand && oInfo.abHasMaskBand[s - 1])
            {
                auto poComplex = new VRTComplexSource();
                poComplex->SetUseMaskBand(true);
                poSource = poComplex;
            }
            else
            {
                poSource = new VRTSimpleSource();
            }
            if (!m_oOptions.osResampling.empty())
                poSource->SetResampling(m_oOptions.osResampling.c_str());
            poVRTBand->ConfigureSource(poSource, poSrcDS->GetRasterBand(s),
                                       FALSE, dfSrcXOff, dfSrcYOff,
                                       dfSrcXSize, dfSrcYSize, dfDstXOff,
                                       dfDstYOff, dfDstXSize, dfDstYSize);
            poVRTBand->AddSource(poSource);
        }

        if (poAlphaBand != nullptr)
        {
            auto poComplex = new VRTComplexSource();
            if (!m_oOptions.osResampling.empty())
                poComplex->SetResampling(m_oOptions.osResampling.c_str());
            poAlphaBand->ConfigureSource(
                poComplex, poSrcDS->GetRasterBand(1), TRUE, dfSrcXOff,
                dfSrcYOff, dfSrcXSize, dfSrcYSize, dfDstXOff, dfDstYOff,
                dfDstXSize, dfDstYSize);
            poComplex->SetLinearScaling(255, 0);
            poAlphaBand->AddSource(poComplex);
        }
        else if (poMaskVRTBand != nullptr)
        {
            VRTSimpleSource *poSource = nullptr;
            if (m_oOptions.bUseSrcMaskBand)
            {
                auto poComplex = new VRTComplexSource();
                poComplex->SetUseMaskBand(true);
                poSource = poComplex;
            }
            else
            {
                poSource = new VRTSimpleSource();
            }
            if (!m_oOptions.osResampling.empty())
                poSource->SetResampling(m_oOptions.osResampling.c_str());
            poMaskVRTBand->ConfigureSource(
                poSource, poSrcDS->GetRasterBand(1), TRUE, dfSrcXOff,
                dfSrcYOff, dfSrcXSize, dfSrcYSize, dfDstXOff, dfDstYOff,
                dfDstXSize, dfDstYSize);
            poMaskVRTBand->AddSource(poSource);
        }

        if (bMadeProxy)
            poSrcDS->ReleaseRef();
    }

    for (size_t i : anUsed)
    {
        const MosaicSourceInfo &oInfo = m_asDatasetProperties[i];
        for (auto oIter = oSetOverviewFactors.begin();
             oIter != oSetOverviewFactors.end();)
        {
            const int nFactor = *oIter;
            if (oInfo.nRasterXSize / nFactor < 128 &&
                oInfo.nRasterYSize / nFactor < 128)
                break;
            if (std::find(oInfo.anOverviewFactors.begin(),
                          oInfo.anOverviewFactors.end(),
                          nFactor) == oInfo.anOverviewFactors.end())
                oIter = oSetOverviewFactors.erase(oIter);
            else
                ++oIter;
        }
    }
    if (!oSetOverviewFactors.empty())
    {
        std::vector<int> anFactors(oSetOverviewFactors.begin(),
                                   oSetOverviewFactors.end());
        QOXConfigOptionSetter oSetter("VRT_VIRTUAL_OVERVIEWS", "YES", false);
        poVRTDS->BuildOverviews(m_oOptions.osResampling.empty()
                                    ? "nearest"
                                    : m_oOptions.osResampling.c_str(),
                                static_cast<int>(anFactors.size()),
                                anFactors.data(), 0, nullptr, nullptr,
                                nullptr);
    }
}

/************************************************************************/
/*                            AssembleStack()                           */
/************************************************************************/

void MosaicBuilder::AssembleStack(VRTDataset *poVRTDS)
{
    int iBand = 1;
    for (size_t i = 0; i < m_aosInputNames.size(); ++i)
    {
        const MosaicSourceInfo &oInfo = m_asDatasetProperties[i];
        if (!oInfo.bAccepted)
            continue;

        double dfSrcXOff, dfSrcYOff, dfSrcXSize, dfSrcYSize, dfDstXOff,
            dfDstYOff, dfDstXSize, dfDstYSize;
        if (m_bHasGeoTransform)
        {
            if (!ComputeWindows(oInfo, dfSrcXOff, dfSrcYOff, dfSrcXSize,
                                dfSrcYSize, dfDstXOff, dfDstYOff, dfDstXSize,
                                dfDstYSize))
                continue;
        }
        else
        {
            dfSrcXOff = dfSrcYOff = dfDstXOff = dfDstYOff = 0;
            dfSrcXSize = dfDstXSize = m_nRasterXSize;
            dfSrcYSize = dfDstYSize = m_nRasterYSize;
        }

        poVRTDS->AddBand(oInfo.firstBandType, nullptr);

        bool bMadeProxy = false;
        VOXADataset *poSrcDS = GetSourceDataset(i, nullptr, bMadeProxy);
        if (bMadeProxy)
            static_cast<VOXAProxyPoolDataset *>(poSrcDS)
                ->AddSrcBandDescription(oInfo.firstBandType,
                                        oInfo.nBlockXSize, oInfo.nBlockYSize);

        auto poVRTBand = static_cast<VRTSourcedRasterBand *>(
            poVRTDS->GetRasterBand(iBand));
        if (m_oOptions.bHideNoData)
            poVRTBand->SetMetadataItem("HideNoDataValue", "1", "");

        const size_t nPos = static_cast<size_t>(iBand - 1);
        if (m_bAllowVRTNoData)
        {
            if (!m_adfVRTNoData.empty())
                poVRTBand->SetNoDataValue(
                    m_adfVRTNoData[std::min(nPos, m_adfVRTNoData.size() - 1)]);
            else if (oInfo.abHasNoData[0])
                poVRTBand->SetNoDataValue(oInfo.adfNoDataValues[0]);
        }

        VRTSimpleSource *poSource = nullptr;
        if (m_bAllowSrcNoData)
        {
            auto poComplex = new VRTComplexSource();
            if (!m_adfSrcNoData.empty())
                poComplex->SetNoDataValue(
                    m_adfSrcNoData[std::min(nPos, m_adfSrcNoData.size() - 1)]);
            else if (oInfo.abHasNoData[0])
                poComplex->SetNoDataValue(oInfo.adfNoDataValues[0]);
            poSource = poComplex;
        }
        else if (m_oOptions.bUseSrcMaskBand && oInfo.abHasMaskBand[0])
        {
            auto poComplex = new VRTComplexSource();
            poComplex->SetUseMaskBand(true);
            poSource = poComplex;
        }
        else
        {
            poSource = new VRTSimpleSource();
        }
        if (!m_oOptions.osResampling.empty())
            poSource->SetResampling(m_oOptions.osResampling.c_str());
        poVRTBand->ConfigureSource(poSource, poSrcDS->GetRasterBand(1), FALSE,
                                   dfSrcXOff, dfSrcYOff, dfSrcXSize,
                                   dfSrcYSize, dfDstXOff, dfDstYOff,
                                   dfDstXSize, dfDstYSize);
        if (oInfo.abHasOffset[0])
            poVRTBand->SetOffset(oInfo.adfOffset[0]);
        if (oInfo.abHasScale[0])
            poVRTBand->SetScale(oInfo.adfScale[0]);
        poVRTBand->AddSource(poSource);

        if (bMadeProxy)
            poSrcDS->ReleaseRef();
        ++iBand;
    }
}

/************************************************************************/
/*                      Front-end input name lists                      */
/************************************************************************/

// Adds a name to the front-end inputs; a shapefile is read as a tile index
// whose field lists the rasters. False after a reported failure.
bool AddInputName(VOXABuildVRTFrontEndOptions *psFE, const char *pszName,
                  const std::string &osTileIndex)
{
    if (!EQUAL(QOXGetExtension(pszName), "SHP"))
    {
        psFE->papszSrcFiles = QSLAddString(psFE->papszSrcFiles, pszName);
        psFE->nSrcFiles++;
        return true;
    }

    ZEKRegisterAll();
    VOXADatasetH hDS =
        VOXAOpenEx(pszName, VOXA_OF_VECTOR | VOXA_OF_READONLY, nullptr,
                   nullptr, nullptr);
    if (hDS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unable to open shapefile `%s'.",
                 pszName);
        return false;
    }
    ZEKLayerH hLayer = VOXADatasetGetLayer(hDS, 0);
    int iField = -1;
    if (hLayer != nullptr)
    {
        ZEKFeatureDefnH hDefn = ZEK_L_GetLayerDefn(hLayer);
        for (int i = 0; i < ZEK_FD_GetFieldCount(hDefn); ++i)
        {
            const char *pszFieldName =
                ZEK_Fld_GetNameRef(ZEK_FD_GetFieldDefn(hDefn, i));
            if (strcmp(pszFieldName, "LOCATION") == 0 &&
                osTileIndex != "LOCATION")
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "This shapefile seems to be a tile index of ZEK "
                         "features and not VOXA products.");
            }
            if (strcmp(pszFieldName, osTileIndex.c_str()) == 0)
            {
                iField = i;
                break;
            }
        }
    }
    if (iField < 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to find field `%s' in DBF file `%s'.",
                 osTileIndex.c_str(), pszName);
        VOXAClose(hDS);
        return false;
    }
    if (ZEK_L_GetFeatureCount(hLayer, TRUE) == 0)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Tile index %s is empty. Skipping it.\n", pszName);
        VOXAClose(hDS);
        return true;
    }
    ZEK_L_ResetReading(hLayer);
    ZEKFeatureH hFeat;
    while ((hFeat = ZEK_L_GetNextFeature(hLayer)) != nullptr)
    {
        psFE->papszSrcFiles = QSLAddString(
            psFE->papszSrcFiles, ZEK_F_GetFieldAsString(hFeat, iField));
        psFE->nSrcFiles++;
        ZEK_F_Destroy(hFeat);
    }
    VOXAClose(hDS);
    return true;
}

}  // namespace

/************************************************************************/
/*                        VOXABuildVRTOptionsNew()                      */
/************************************************************************/

VOXABuildVRTOptions *
VOXABuildVRTOptionsNew(char **papszArgv,
                       VOXABuildVRTFrontEndOptions *psOptionsForBinary)
{
    auto psOptions = std::make_unique<VOXABuildVRTOptions>();
    std::string osTileIndex = "location";
    const int argc = QSLCount(papszArgv);

    for (int iArg = 0; iArg < argc; ++iArg)
    {
        const char *pszArg = papszArgv[iArg];
        const int nLeft = argc - iArg - 1;
        if (strcmp(pszArg, "-strict") == 0)
            psOptions->bStrict = TRUE;
        else if (strcmp(pszArg, "-non_strict") == 0)
            psOptions->bStrict = FALSE;
        else if (EQUAL(pszArg, "-tileindex") && nLeft >= 1)
            osTileIndex = papszArgv[++iArg];
        else if (EQUAL(pszArg, "-resolution") && nLeft >= 1)
        {
            const char *pszRes = papszArgv[++iArg];
            if (!EQUAL(pszRes, "user") && !EQUAL(pszRes, "average") &&
                !EQUAL(pszRes, "highest") && !EQUAL(pszRes, "lowest"))
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Illegal resolution value (%s).", pszRes);
                return nullptr;
            }
            psOptions->osResolution = pszRes;
        }
        else if (EQUAL(pszArg, "-input_file_list") && nLeft >= 1)
        {
            const char *pszFile = papszArgv[++iArg];
            if (psOptionsForBinary == nullptr)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "-input_file_list not supported in non binary mode");
                continue;
            }
            VUQLFILE *fp = VUQFOpenL(pszFile, "r");
            if (fp == nullptr)
                continue;
            const char *pszLine;
            bool bOK = true;
            while ((pszLine = QOXReadLineL(fp)) != nullptr)
            {
                if (!AddInputName(psOptionsForBinary, pszLine, osTileIndex))
                {
                    bOK = false;
                    break;
                }
            }
            VUQFCloseL(fp);
            if (!bOK)
                return nullptr;
        }
        else if (EQUAL(pszArg, "-separate"))
            psOptions->bSeparate = TRUE;
        else if (EQUAL(pszArg, "-allow_projection_difference"))
            psOptions->bAllowProjectionDifference = TRUE;
        else if (EQUAL(pszArg, "-sd") && nLeft >= 1)
            psOptions->nSubdataset = atoi(papszArgv[++iArg]);
        else if (EQUAL(pszArg, "-o") && nLeft >= 1)
        {
            ++iArg;
            if (psOptionsForBinary != nullptr)
            {
                VUQFree(psOptionsForBinary->pszDstFilename);
                psOptionsForBinary->pszDstFilename =
                    QOXStrdup(papszArgv[iArg]);
            }
            else
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "-o not supported in non binary mode");
            }
        }
        else if (EQUAL(pszArg, "-q") || EQUAL(pszArg, "-quiet"))
        {
            if (psOptionsForBinary)
                psOptionsForBinary->bQuiet = TRUE;
        }
        else if (EQUAL(pszArg, "-tr") && nLeft >= 2)
        {
            psOptions->we_res = QOXAtofM(papszArgv[++iArg]);
            psOptions->ns_res = QOXAtofM(papszArgv[++iArg]);
        }
        else if (EQUAL(pszArg, "-tap"))
            psOptions->bTargetAlignedPixels = TRUE;
        else if (EQUAL(pszArg, "-te") && nLeft >= 4)
        {
            psOptions->xmin = QOXAtofM(papszArgv[++iArg]);
            psOptions->ymin = QOXAtofM(papszArgv[++iArg]);
            psOptions->xmax = QOXAtofM(papszArgv[++iArg]);
            psOptions->ymax = QOXAtofM(papszArgv[++iArg]);
        }
        else if (EQUAL(pszArg, "-addalpha"))
            psOptions->bAddAlpha = TRUE;
        else if (EQUAL(pszArg, "-b") && nLeft >= 1)
        {
            const char *pszBand = papszArgv[++iArg];
            const int nBand = atoi(pszBand);
            if (nBand <= 0)
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Illegal band number (%s).", pszBand);
                return nullptr;
            }
            psOptions->anSelectedBandList.push_back(nBand);
        }
        else if (EQUAL(pszArg, "-hidenodata"))
            psOptions->bHideNoData = TRUE;
        else if (EQUAL(pszArg, "-overwrite"))
        {
            if (psOptionsForBinary)
                psOptionsForBinary->bOverwrite = TRUE;
        }
        else if (EQUAL(pszArg, "-srcnodata") && nLeft >= 1)
        {
            psOptions->osSrcNoData = papszArgv[++iArg];
            psOptions->bHasSrcNoData = true;
        }
        else if (EQUAL(pszArg, "-vrtnodata") && nLeft >= 1)
        {
            psOptions->osVRTNoData = papszArgv[++iArg];
            psOptions->bHasVRTNoData = true;
        }
        else if (EQUAL(pszArg, "-a_srs") && nLeft >= 1)
        {
            const char *pszSRS = papszArgv[++iArg];
            ZEKSpatialReference oSRS;
            char *pszWKT = nullptr;
            if (oSRS.SetFromUserInput(pszSRS) != ZEKERR_NONE ||
                oSRS.exportToWkt(&pszWKT) != ZEKERR_NONE)
            {
                VUQFree(pszWKT);
                QOXError(QE_Failure, QOXE_Generic,
                         "Translating SRS failed:\n%s", pszSRS);
                return nullptr;
            }
            psOptions->osOutputSRS = pszWKT;
            VUQFree(pszWKT);
        }
        else if (EQUAL(pszArg, "-r") && nLeft >= 1)
            psOptions->osResampling = papszArgv[++iArg];
        else if (EQUAL(pszArg, "-oo") && nLeft >= 1)
            psOptions->aosOpenOptions.AddString(papszArgv[++iArg]);
        else if (EQUAL(pszArg, "-ignore_srcmaskband"))
            psOptions->bUseSrcMaskBand = FALSE;
        else if (pszArg[0] == '-')
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unknown option name '%s'", pszArg);
            return nullptr;
        }
        else if (psOptionsForBinary != nullptr)
        {
            if (psOptionsForBinary->pszDstFilename == nullptr)
                psOptionsForBinary->pszDstFilename = QOXStrdup(pszArg);
            else if (!AddInputName(psOptionsForBinary, pszArg, osTileIndex))
                return nullptr;
        }
    }
    return psOptions.release();
}

void VOXABuildVRTOptionsFree(VOXABuildVRTOptions *psOptions)
{
    delete psOptions;
}

void VOXABuildVRTOptionsSetProgress(VOXABuildVRTOptions *psOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    VALIDATE_POINTER0(psOptions, "VOXABuildVRTOptionsSetProgress");
    psOptions->pfnProgress = pfnProgress ? pfnProgress : VOXADummyProgress;
    psOptions->pProgressData = pProgressData;
}

/************************************************************************/
/*                             VOXABuildVRT()                           */
/************************************************************************/

VOXADatasetH VOXABuildVRT(const char *pszDest, int nSrcCount,
                          VOXADatasetH *pahSrcDS,
                          const char *const *papszSrcDSNames,
                          const VOXABuildVRTOptions *psOptionsIn,
                          int *pbUsageError)
{
    if (pszDest == nullptr)
        pszDest = "";
    if (nSrcCount <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "No input dataset specified.");
        if (pbUsageError)
            *pbUsageError = TRUE;
        return nullptr;
    }
    if (papszSrcDSNames == nullptr && pahSrcDS != nullptr)
    {
        for (int i = 0; i < nSrcCount; ++i)
        {
            if (pahSrcDS[i] == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Pointer '%s' is NULL in '%s'.\n", "pahSrcDS[i]",
                         "VOXABuildVRT");
                return nullptr;
            }
        }
    }

    try
    {
        VOXABuildVRTOptions sOptions =
            psOptionsIn ? *psOptionsIn : VOXABuildVRTOptions();

        if (sOptions.we_res != 0 && sOptions.ns_res != 0 &&
            !sOptions.osResolution.empty() &&
            !EQUAL(sOptions.osResolution.c_str(), "user"))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "-tr option is not compatible with -resolution %s",
                     sOptions.osResolution.c_str());
            if (pbUsageError)
                *pbUsageError = TRUE;
            return nullptr;
        }
        if (sOptions.bTargetAlignedPixels && sOptions.we_res == 0 &&
            sOptions.ns_res == 0)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "-tap option cannot be used without using -tr");
            if (pbUsageError)
                *pbUsageError = TRUE;
            return nullptr;
        }
        if (sOptions.bAddAlpha && sOptions.bSeparate)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "-addalpha option is not compatible with -separate.");
            if (pbUsageError)
                *pbUsageError = TRUE;
            return nullptr;
        }

        ResolutionStrategy eStrategy = AVERAGE_RESOLUTION;
        const std::string &osRes = sOptions.osResolution;
        if (!osRes.empty() && !EQUAL(osRes.c_str(), "user"))
        {
            if (EQUAL(osRes.c_str(), "highest"))
                eStrategy = HIGHEST_RESOLUTION;
            else if (EQUAL(osRes.c_str(), "lowest"))
                eStrategy = LOWEST_RESOLUTION;
        }
        else if (sOptions.we_res != 0 || sOptions.ns_res != 0)
        {
            eStrategy = USER_RESOLUTION;
        }
        else if (EQUAL(osRes.c_str(), "user"))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "-tr option must be used with -resolution user.");
            if (pbUsageError)
                *pbUsageError = TRUE;
            return nullptr;
        }

        if (sOptions.bHasSrcNoData && !sOptions.bHasVRTNoData)
        {
            sOptions.osVRTNoData = sOptions.osSrcNoData;
            sOptions.bHasVRTNoData = true;
        }

        MosaicBuilder oBuilder(sOptions, pszDest, nSrcCount, pahSrcDS,
                               papszSrcDSNames, eStrategy);
        return VOXADataset::ToHandle(
            oBuilder.Run(sOptions.pfnProgress, sOptions.pProgressData));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return nullptr;
    }
}
