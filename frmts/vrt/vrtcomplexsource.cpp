/*
 * vrtcomplexsource.cpp: sources that change values on the way (nodata and
 * mask skipping, palette expansion, linear or exponential scaling, lookup
 * tables), that average the source pixels under each destination pixel,
 * and that call a read callback supplied in code.
 */
#include "vrtdataset.h"

#include "voxa_colortable.h"
#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Complex source                                                      */
/* ------------------------------------------------------------------------ */

VRTComplexSource::VRTComplexSource(const VRTComplexSource *poSrcSource,
                                   double dfXDstRatio, double dfYDstRatio)
    : VRTSimpleSource(poSrcSource, dfXDstRatio, dfYDstRatio),
      m_eScalingType(poSrcSource->m_eScalingType),
      m_dfScaleOff(poSrcSource->m_dfScaleOff),
      m_dfScaleRatio(poSrcSource->m_dfScaleRatio),
      m_bSrcMinMaxDefined(poSrcSource->m_bSrcMinMaxDefined),
      m_dfSrcMin(poSrcSource->m_dfSrcMin), m_dfSrcMax(poSrcSource->m_dfSrcMax),
      m_dfDstMin(poSrcSource->m_dfDstMin), m_dfDstMax(poSrcSource->m_dfDstMax),
      m_dfExponent(poSrcSource->m_dfExponent),
      m_nColorTableComponent(poSrcSource->m_nColorTableComponent),
      m_adfLUTInputs(poSrcSource->m_adfLUTInputs),
      m_adfLUTOutputs(poSrcSource->m_adfLUTOutputs)
{
}

void VRTComplexSource::SetLinearScaling(double dfOffset, double dfScale)
{
    m_eScalingType = VRT_SCALING_LINEAR;
    m_dfScaleOff = dfOffset;
    m_dfScaleRatio = dfScale;
}

void VRTComplexSource::SetPowerScaling(double dfExponentIn, double dfSrcMinIn,
                                       double dfSrcMaxIn, double dfDstMinIn,
                                       double dfDstMaxIn)
{
    m_eScalingType = VRT_SCALING_EXPONENTIAL;
    m_dfExponent = dfExponentIn;
    m_dfSrcMin = dfSrcMinIn;
    m_dfSrcMax = dfSrcMaxIn;
    m_dfDstMin = dfDstMinIn;
    m_dfDstMax = dfDstMaxIn;
    m_bSrcMinMaxDefined = true;
}

bool VRTComplexSource::AreValuesUnchanged() const
{
    return m_dfScaleOff == 0.0 && m_dfScaleRatio == 1.0 &&
           m_adfLUTInputs.empty() && m_nColorTableComponent == 0 &&
           m_eScalingType != VRT_SCALING_EXPONENTIAL;
}

double VRTComplexSource::LookupValue(double dfInput) const
{
    const auto oIter = std::lower_bound(m_adfLUTInputs.begin(),
                                        m_adfLUTInputs.end(), dfInput);
    if (oIter == m_adfLUTInputs.begin())
        return m_adfLUTOutputs[0];
    if (oIter == m_adfLUTInputs.end())
        return m_adfLUTOutputs.back();
    const size_t i = oIter - m_adfLUTInputs.begin();
    if (*oIter == dfInput)
        return m_adfLUTOutputs[i];
    return (m_adfLUTOutputs[i] - m_adfLUTOutputs[i - 1]) /
               (m_adfLUTInputs[i] - m_adfLUTInputs[i - 1]) *
               (dfInput - m_adfLUTInputs[i - 1]) +
           m_adfLUTOutputs[i - 1];
}

QOXErr VRTComplexSource::XMLInit(const QOXXMLNode *psSrc,
                                 const char *pszVRTPath,
                                 VRTSharedSourceMap &oMap)
{
    const QOXErr eErr = VRTSimpleSource::XMLInit(psSrc, pszVRTPath, oMap);
    if (eErr != QE_None)
        return eErr;

    QOXXMLNode *psNode = const_cast<QOXXMLNode *>(psSrc);
    if (QOXGetXMLValue(psNode, "ScaleOffset", nullptr) != nullptr ||
        QOXGetXMLValue(psNode, "ScaleRatio", nullptr) != nullptr)
    {
        m_eScalingType = VRT_SCALING_LINEAR;
        m_dfScaleOff = QOXAtof(QOXGetXMLValue(psNode, "ScaleOffset", "0"));
        m_dfScaleRatio = QOXAtof(QOXGetXMLValue(psNode, "ScaleRatio", "1"));
    }
    else if (QOXGetXMLValue(psNode, "Exponent", nullptr) != nullptr &&
             QOXGetXMLValue(psNode, "DstMin", nullptr) != nullptr &&
             QOXGetXMLValue(psNode, "DstMax", nullptr) != nullptr)
    {
        m_eScalingType = VRT_SCALING_EXPONENTIAL;
        m_dfExponent = QOXAtof(QOXGetXMLValue(psNode, "Exponent", "1.0"));
        if (QOXGetXMLValue(psNode, "SrcMin", nullptr) != nullptr &&
            QOXGetXMLValue(psNode, "SrcMax", nullptr) != nullptr)
        {
            m_dfSrcMin = QOXAtof(QOXGetXMLValue(psNode, "SrcMin", "0.0"));
            m_dfSrcMax = QOXAtof(QOXGetXMLValue(psNode, "SrcMax", "0.0"));
            m_bSrcMinMaxDefined = true;
        }
        m_dfDstMin = QOXAtof(QOXGetXMLValue(psNode, "DstMin", "0.0"));
        m_dfDstMax = QOXAtof(QOXGetXMLValue(psNode, "DstMax", "0.0"));
    }

    if (const char *pszNODATA = QOXGetXMLValue(psNode, "NODATA", nullptr))
    {
        m_bNoDataSet = TRUE;
        m_dfNoDataValue = QOXAtofM(pszNODATA);
    }

    if (const char *pszUseMaskBand =
            QOXGetXMLValue(psNode, "UseMaskBand", nullptr))
        m_bUseMaskBand = QOXTestBool(pszUseMaskBand);

    if (const char *pszLUT = QOXGetXMLValue(psNode, "LUT", nullptr))
    {
        m_adfLUTInputs.clear();
        m_adfLUTOutputs.clear();
        char **papszValues =
            QSLTokenizeString2(pszLUT, ",:", QSLT_KEEP_EMPTY_TOKENS);
        const int nLUTItemCount = QSLCount(papszValues) / 2;
        for (int i = 0; i < nLUTItemCount; ++i)
        {
            const double dfIn = QOXAtof(papszValues[i * 2]);
            if (i > 0 && dfIn < m_adfLUTInputs.back())
            {
                QSLDestroy(papszValues);
                m_adfLUTInputs.clear();
                m_adfLUTOutputs.clear();
                return QE_Failure;
            }
            m_adfLUTInputs.push_back(dfIn);
            m_adfLUTOutputs.push_back(QOXAtof(papszValues[i * 2 + 1]));
        }
        QSLDestroy(papszValues);
    }

    if (const char *pszColorTableComponent =
            QOXGetXMLValue(psNode, "ColorTableComponent", nullptr))
        m_nColorTableComponent = atoi(pszColorTableComponent);

    return QE_None;
}

QOXXMLNode *VRTComplexSource::SerializeToXML(const char *pszVRTPath)
{
    QOXXMLNode *psSrc = SerializeToXMLAs(pszVRTPath, "ComplexSource");

    if (m_bUseMaskBand)
        QOXCreateXMLElementAndValue(psSrc, "UseMaskBand", "true");

    if (m_bNoDataSet)
    {
        VOXARasterBand *poBand = GetRasterBand();
        if (poBand != nullptr)
            QOXCreateXMLElementAndValue(
                psSrc, "NODATA",
                VRTFormatNoDataValue(GetAdjustedNoDataValue(),
                                     poBand->GetRasterDataType())
                    .c_str());
    }

    if (m_eScalingType == VRT_SCALING_LINEAR)
    {
        QOXCreateXMLElementAndValue(psSrc, "ScaleOffset",
                                    QOXSPrintf("%g", m_dfScaleOff));
        QOXCreateXMLElementAndValue(psSrc, "ScaleRatio",
                                    QOXSPrintf("%g", m_dfScaleRatio));
    }
    else if (m_eScalingType == VRT_SCALING_EXPONENTIAL)
    {
        QOXCreateXMLElementAndValue(psSrc, "Exponent",
                                    QOXSPrintf("%g", m_dfExponent));
        QOXCreateXMLElementAndValue(psSrc, "SrcMin",
                                    QOXSPrintf("%g", m_dfSrcMin));
        QOXCreateXMLElementAndValue(psSrc, "SrcMax",
                                    QOXSPrintf("%g", m_dfSrcMax));
        QOXCreateXMLElementAndValue(psSrc, "DstMin",
                                    QOXSPrintf("%g", m_dfDstMin));
        QOXCreateXMLElementAndValue(psSrc, "DstMax",
                                    QOXSPrintf("%g", m_dfDstMax));
    }

    if (!m_adfLUTInputs.empty())
    {
        /* An input that prints like a neighbour gets full precision, so
         * that the table stays ascending when read back. */
        QOXString osLUT;
        const size_t nCount = m_adfLUTInputs.size();
        for (size_t i = 0; i < nCount; ++i)
        {
            const std::string osThis =
                QOXSPrintf("%g", m_adfLUTInputs[i]);
            bool bClash = false;
            if (i > 0 && QOXSPrintf("%g", m_adfLUTInputs[i - 1]) == osThis)
                bClash = true;
            if (i + 1 < nCount &&
                QOXSPrintf("%g", m_adfLUTInputs[i + 1]) == osThis)
                bClash = true;
            if (i > 0)
                osLUT += ",";
            osLUT += bClash ? std::string(QOXSPrintf("%.18g",
                                                     m_adfLUTInputs[i]))
                            : osThis;
            osLUT += ":";
            osLUT += QOXSPrintf("%g", m_adfLUTOutputs[i]);
        }
        QOXCreateXMLElementAndValue(psSrc, "LUT", osLUT.c_str());
    }

    if (m_nColorTableComponent)
        QOXCreateXMLElementAndValue(
            psSrc, "ColorTableComponent",
            QOXSPrintf("%d", m_nColorTableComponent));

    return psSrc;
}

QOXErr VRTComplexSource::RasterIO(VOXADataType /* eBandDataType */,
                                  int nXOff, int nYOff, int nXSize,
                                  int nYSize, void *pData, int nBufXSize,
                                  int nBufYSize, VOXADataType eBufType,
                                  int64_t nPixelSpace, int64_t nLineSpace,
                                  VOXARasterIOExtraArg *psExtraArgIn)
{
    SourceWindows sWin;
    bool bError = false;
    if (!GetSourceWindows(nXOff, nYOff, nXSize, nYSize, nBufXSize, nBufYSize,
                          psExtraArgIn, sWin, bError))
        return bError ? QE_Failure : QE_None;

    VOXARasterIOExtraArg sExtraArg;
    InitSourceExtraArg(sExtraArg, psExtraArgIn, sWin);

    VOXARasterBand *poSourceBand = GetRasterBand();
    if (poSourceBand == nullptr)
        return QE_Failure;

    uint8_t *pabyOut = sWin.OutPointer(pData, nPixelSpace, nLineSpace);

    const bool bIsComplex = VOXADataTypeIsComplex(eBufType) != 0;
    if (eBufType == VDT_UInt32 || eBufType == VDT_Int32 ||
        eBufType == VDT_Float64 || eBufType == VDT_CInt32 ||
        eBufType == VDT_CFloat64)
        return RasterIOInternal<double>(
            poSourceBand, sWin.nReqXOff, sWin.nReqYOff, sWin.nReqXSize,
            sWin.nReqYSize, pabyOut, sWin.nOutXSize, sWin.nOutYSize, eBufType,
            nPixelSpace, nLineSpace, &sExtraArg,
            bIsComplex ? VDT_CFloat64 : VDT_Float64);
    return RasterIOInternal<float>(poSourceBand, sWin.nReqXOff, sWin.nReqYOff,
                                   sWin.nReqXSize, sWin.nReqYSize, pabyOut,
                                   sWin.nOutXSize, sWin.nOutYSize, eBufType,
                                   nPixelSpace, nLineSpace, &sExtraArg,
                                   bIsComplex ? VDT_CFloat32 : VDT_Float32);
}

namespace
{

/* The Byte output rule: rounded, then clamped to [0, 255]. */
template <class T> uint8_t VRTClampToByte(T fVal)
{
    if (!(fVal > 0))
        return 0;
    if (fVal >= 255)
        return 255;
    return static_cast<uint8_t>(fVal);
}

template <class T> bool VRTNoDataEquals(T fVal, T fNoData)
{
    return fVal == fNoData ||
           2 * static_cast<T>(1.1920928955078125e-07) *
                   std::fabs(fVal + fNoData) >
               std::fabs(fVal - fNoData);
}

}  // namespace

template <class WorkingDT>
QOXErr VRTComplexSource::RasterIOInternal(
    VOXARasterBand *poSourceBand, int nReqXOff, int nReqYOff, int nReqXSize,
    int nReqYSize, void *pData, int nOutXSize, int nOutYSize,
    VOXADataType eBufType, int64_t nPixelSpace, int64_t nLineSpace,
    VOXARasterIOExtraArg *psExtraArg, VOXADataType eWrkDataType)
{
    const bool bIsComplex = VOXADataTypeIsComplex(eBufType) != 0;
    const int nWordSize = VOXAGetDataTypeSizeBytes(eWrkDataType);

    int bNoDataSet = m_bNoDataSet;
    double dfNoDataValue = GetAdjustedNoDataValue();
    if (!bNoDataSet && m_bUseMaskBand &&
        poSourceBand->GetMaskFlags() == VMF_NODATA)
    {
        dfNoDataValue = poSourceBand->GetNoDataValue(&bNoDataSet);
    }

    const bool bNoDataSetIsNan = bNoDataSet && std::isnan(dfNoDataValue);
    const bool bNoDataSetAndNotNan =
        bNoDataSet && !std::isnan(dfNoDataValue) &&
        (sizeof(WorkingDT) == sizeof(double) || std::isinf(dfNoDataValue) ||
         (dfNoDataValue >= -3.4028234663852886e38 &&
          dfNoDataValue <= 3.4028234663852886e38));
    const WorkingDT fWorkingDataTypeNoData =
        static_cast<WorkingDT>(dfNoDataValue);

    const bool bConstant = m_eScalingType == VRT_SCALING_LINEAR &&
                           !bNoDataSet && !m_bUseMaskBand &&
                           m_dfScaleRatio == 0;

    // The source's read fills every value: the buffer is not cleared first.
    std::unique_ptr<WorkingDT[]> afWrkBuffer;
    std::vector<uint8_t> abyMask;
    const VOXAColorTable *poColorTable = nullptr;

    if (!bConstant)
    {
        afWrkBuffer.reset(new (std::nothrow) WorkingDT[
            static_cast<size_t>(nOutXSize) * nOutYSize * (bIsComplex ? 2 : 1)]);
        if (afWrkBuffer == nullptr)
        {
            QOXError(QE_Failure, QOXE_NoMemory,
                     "Out of memory when allocating working buffer");
            return QE_Failure;
        }

        const VOXARIOResampleAlg eResamplingBack = psExtraArg->eResampling;
        if (!m_osResampling.empty())
            psExtraArg->eResampling =
                VOXAParseIOResampling(m_osResampling.c_str());
        const QOXErr eErr = poSourceBand->RasterIO(
            VF_Read, nReqXOff, nReqYOff, nReqXSize, nReqYSize,
            afWrkBuffer.get(), nOutXSize, nOutYSize, eWrkDataType, nWordSize,
            static_cast<int64_t>(nWordSize) * nOutXSize, psExtraArg);
        psExtraArg->eResampling = eResamplingBack;
        if (eErr != QE_None)
            return eErr;

        if (!bNoDataSet && m_bUseMaskBand &&
            !(poSourceBand->GetMaskFlags() == VMF_ALL_VALID &&
              poSourceBand->GetColorInterpretation() != VCI_AlphaBand &&
              !m_bGetMaskBand))
        {
            try
            {
                abyMask.resize(static_cast<size_t>(nOutXSize) * nOutYSize);
            }
            catch (const std::exception &)
            {
                QOXError(QE_Failure, QOXE_NoMemory,
                         "Out of memory when allocating mask buffer");
                return QE_Failure;
            }
            VOXARasterBand *poMaskBand =
                (poSourceBand->GetColorInterpretation() == VCI_AlphaBand ||
                 m_bGetMaskBand)
                    ? poSourceBand
                    : poSourceBand->GetMaskBand();
            if (poMaskBand->RasterIO(VF_Read, nReqXOff, nReqYOff, nReqXSize,
                                     nReqYSize, abyMask.data(), nOutXSize,
                                     nOutYSize, VDT_Byte, 1, nOutXSize,
                                     psExtraArg) != QE_None)
                return QE_Failure;
        }

        if (m_nColorTableComponent != 0)
        {
            poColorTable = poSourceBand->GetColorTable();
            if (poColorTable == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Source band has no color table.");
                return QE_Failure;
            }
        }
    }

    static std::atomic<bool> bHasWarnedNoEntry{false};

    size_t idxBuffer = 0;
    for (int iY = 0; iY < nOutYSize; ++iY)
    {
        uint8_t *pDstLine = static_cast<uint8_t *>(pData) +
                            static_cast<int64_t>(iY) * nLineSpace;
        for (int iX = 0; iX < nOutXSize; ++iX, ++idxBuffer)
        {
            uint8_t *pDst = pDstLine + iX * nPixelSpace;

            if (bConstant)
            {
                WorkingDT afResult[2] = {static_cast<WorkingDT>(m_dfScaleOff),
                                         0};
                if (!m_adfLUTInputs.empty())
                    afResult[0] =
                        static_cast<WorkingDT>(LookupValue(afResult[0]));
                if (m_nMaxValue != 0 && afResult[0] > m_nMaxValue)
                    afResult[0] = static_cast<WorkingDT>(m_nMaxValue);
                if (eBufType == VDT_Byte)
                    *pDst = VRTClampToByte(
                        static_cast<double>(afResult[0]) + 0.5);
                else
                    VOXACopyWords(afResult, eWrkDataType, 0, pDst, eBufType,
                                  0, 1);
                continue;
            }

            if (bIsComplex)
            {
                WorkingDT afResult[2] = {afWrkBuffer[idxBuffer * 2],
                                         afWrkBuffer[idxBuffer * 2 + 1]};
                if (m_eScalingType == VRT_SCALING_LINEAR)
                {
                    afResult[0] = static_cast<WorkingDT>(
                        afResult[0] * m_dfScaleRatio + m_dfScaleOff);
                    afResult[1] = static_cast<WorkingDT>(
                        afResult[1] * m_dfScaleRatio + m_dfScaleOff);
                }
                VOXACopyWords(afResult, eWrkDataType, 0, pDst, eBufType, 0, 1);
                continue;
            }

            WorkingDT fResult = afWrkBuffer[idxBuffer];
            if (bNoDataSetIsNan && std::isnan(fResult))
                continue;
            if (bNoDataSetAndNotNan &&
                VRTNoDataEquals(fResult, fWorkingDataTypeNoData))
                continue;
            if (!abyMask.empty() && abyMask[idxBuffer] == 0)
                continue;

            if (poColorTable != nullptr)
            {
                const VOXAColorEntry *poEntry =
                    poColorTable->GetColorEntry(static_cast<int>(fResult));
                if (poEntry == nullptr)
                {
                    if (!bHasWarnedNoEntry.exchange(true))
                    {
                        QOXError(QE_Failure, QOXE_Generic, "No entry %d.",
                                 static_cast<int>(fResult));
                    }
                    continue;
                }
                if (m_nColorTableComponent == 1)
                    fResult = poEntry->component1;
                else if (m_nColorTableComponent == 2)
                    fResult = poEntry->component2;
                else if (m_nColorTableComponent == 3)
                    fResult = poEntry->component3;
                else if (m_nColorTableComponent == 4)
                    fResult = poEntry->component4;
            }

            if (m_eScalingType == VRT_SCALING_LINEAR)
            {
                fResult = static_cast<WorkingDT>(fResult * m_dfScaleRatio +
                                                 m_dfScaleOff);
            }
            else if (m_eScalingType == VRT_SCALING_EXPONENTIAL)
            {
                if (!m_bSrcMinMaxDefined)
                {
                    int bSuccessMin = FALSE;
                    int bSuccessMax = FALSE;
                    double adfMinMax[2] = {
                        poSourceBand->GetMinimum(&bSuccessMin),
                        poSourceBand->GetMaximum(&bSuccessMax)};
                    if ((!bSuccessMin || !bSuccessMax) &&
                        poSourceBand->ComputeRasterMinMax(TRUE, adfMinMax) !=
                            QE_None)
                    {
                        QOXError(QE_Failure, QOXE_Generic,
                                 "Cannot determine source min/max value");
                        return QE_Failure;
                    }
                    m_dfSrcMin = adfMinMax[0];
                    m_dfSrcMax = adfMinMax[1];
                    m_bSrcMinMaxDefined = true;
                }
                double dfPowVal = (static_cast<double>(fResult) - m_dfSrcMin) /
                                  (m_dfSrcMax - m_dfSrcMin);
                if (dfPowVal < 0.0)
                    dfPowVal = 0.0;
                else if (dfPowVal > 1.0)
                    dfPowVal = 1.0;
                fResult = static_cast<WorkingDT>(
                    (m_dfDstMax - m_dfDstMin) * std::pow(dfPowVal, m_dfExponent) +
                    m_dfDstMin);
            }

            if (!m_adfLUTInputs.empty())
                fResult = static_cast<WorkingDT>(LookupValue(fResult));

            if (m_nMaxValue != 0 && fResult > m_nMaxValue)
                fResult = static_cast<WorkingDT>(m_nMaxValue);

            if (eBufType == VDT_Byte)
                *pDst = VRTClampToByte(fResult + static_cast<WorkingDT>(0.5));
            else
                VOXACopyWords(&fResult, eWrkDataType, 0, pDst, eBufType, 0, 1);
        }
    }
    return QE_None;
}

double VRTComplexSource::GetMinimum(int nXSize, int nYSize, int *pbSuccess)
{
    if (AreValuesUnchanged())
        return VRTSimpleSource::GetMinimum(nXSize, nYSize, pbSuccess);
    *pbSuccess = FALSE;
    return 0;
}

double VRTComplexSource::GetMaximum(int nXSize, int nYSize, int *pbSuccess)
{
    if (AreValuesUnchanged())
        return VRTSimpleSource::GetMaximum(nXSize, nYSize, pbSuccess);
    *pbSuccess = FALSE;
    return 0;
}

QOXErr VRTComplexSource::ComputeRasterMinMax(int nXSize, int nYSize,
                                             int bApproxOK, double *adfMinMax)
{
    if (AreValuesUnchanged())
        return VRTSimpleSource::ComputeRasterMinMax(nXSize, nYSize, bApproxOK,
                                                    adfMinMax);
    return QE_Failure;
}

QOXErr VRTComplexSource::ComputeStatistics(int nXSize, int nYSize,
                                           int bApproxOK, double *pdfMin,
                                           double *pdfMax, double *pdfMean,
                                           double *pdfStdDev,
                                           VOXAProgressCallback pfnProgress,
                                           void *pProgressData)
{
    if (AreValuesUnchanged())
        return VRTSimpleSource::ComputeStatistics(
            nXSize, nYSize, bApproxOK, pdfMin, pdfMax, pdfMean, pdfStdDev,
            pfnProgress, pProgressData);
    return QE_Failure;
}

QOXErr VRTComplexSource::GetHistogram(int nXSize, int nYSize, double dfMin,
                                      double dfMax, int nBuckets,
                                      uint64_t *panHistogram,
                                      int bIncludeOutOfRange, int bApproxOK,
                                      VOXAProgressCallback pfnProgress,
                                      void *pProgressData)
{
    if (AreValuesUnchanged())
        return VRTSimpleSource::GetHistogram(
            nXSize, nYSize, dfMin, dfMax, nBuckets, panHistogram,
            bIncludeOutOfRange, bApproxOK, pfnProgress, pProgressData);
    return QE_Failure;
}

/* ------------------------------------------------------------------------ */
/*      Averaged source                                                     */
/* ------------------------------------------------------------------------ */

QOXXMLNode *VRTAveragedSource::SerializeToXML(const char *pszVRTPath)
{
    return SerializeToXMLAs(pszVRTPath, "AveragedSource");
}

QOXErr VRTAveragedSource::RasterIO(VOXADataType /* eBandDataType */,
                                   int nXOff, int nYOff, int nXSize,
                                   int nYSize, void *pData, int nBufXSize,
                                   int nBufYSize, VOXADataType eBufType,
                                   int64_t nPixelSpace, int64_t nLineSpace,
                                   VOXARasterIOExtraArg *psExtraArgIn)
{
    SourceWindows sWin;
    bool bError = false;
    if (!GetSourceWindows(nXOff, nYOff, nXSize, nYSize, nBufXSize, nBufYSize,
                          psExtraArgIn, sWin, bError))
        return bError ? QE_Failure : QE_None;

    VOXARasterBand *poBand = GetRasterBand();
    if (poBand == nullptr)
        return QE_Failure;

    const double dfNoDataValue = GetAdjustedNoDataValue();

    std::unique_ptr<float[]> afSrc(
        new (std::nothrow) float[static_cast<size_t>(sWin.nReqXSize) *
                                 sWin.nReqYSize]);
    if (afSrc == nullptr)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Out of memory when allocating averaging buffer");
        return QE_Failure;
    }

    VOXARasterIOExtraArg sExtraArg;
    InitSourceExtraArg(sExtraArg, psExtraArgIn, sWin);

    const QOXErr eErr =
        poBand->RasterIO(VF_Read, sWin.nReqXOff, sWin.nReqYOff, sWin.nReqXSize,
                         sWin.nReqYSize, afSrc.get(), sWin.nReqXSize,
                         sWin.nReqYSize, VDT_Float32, 0, 0, &sExtraArg);
    if (eErr != QE_None)
        return eErr;

    const bool bCheckNoData =
        m_bNoDataSet && !std::isnan(dfNoDataValue) &&
        !(std::isfinite(dfNoDataValue) &&
          (dfNoDataValue < -3.4028234663852886e38 ||
           dfNoDataValue > 3.4028234663852886e38));
    const float fNoData = static_cast<float>(dfNoDataValue);

    for (int iBufLine = sWin.nOutYOff;
         iBufLine < sWin.nOutYOff + sWin.nOutYSize; ++iBufLine)
    {
        const double dfYDst =
            (iBufLine / static_cast<double>(nBufYSize)) * nYSize + nYOff;
        for (int iBufPixel = sWin.nOutXOff;
             iBufPixel < sWin.nOutXOff + sWin.nOutXSize; ++iBufPixel)
        {
            const double dfXDst =
                (iBufPixel / static_cast<double>(nBufXSize)) * nXSize + nXOff;

            double dfXSrcStart, dfYSrcStart, dfXSrcEnd, dfYSrcEnd;
            DstToSrc(dfXDst, dfYDst, dfXSrcStart, dfYSrcStart);
            DstToSrc(dfXDst + 1.0, dfYDst + 1.0, dfXSrcEnd, dfYSrcEnd);

            int iXSrcStart, iYSrcStart, iXSrcEnd, iYSrcEnd;
            if (dfXSrcEnd >= dfXSrcStart + 1)
            {
                iXSrcStart = static_cast<int>(std::floor(dfXSrcStart + 0.5));
                iXSrcEnd = static_cast<int>(std::floor(dfXSrcEnd + 0.5));
            }
            else
            {
                iXSrcStart = static_cast<int>(std::floor(dfXSrcStart));
                iXSrcEnd = iXSrcStart + 1;
            }
            if (dfYSrcEnd >= dfYSrcStart + 1)
            {
                iYSrcStart = static_cast<int>(std::floor(dfYSrcStart + 0.5));
                iYSrcEnd = static_cast<int>(std::floor(dfYSrcEnd + 0.5));
            }
            else
            {
                iYSrcStart = static_cast<int>(std::floor(dfYSrcStart));
                iYSrcEnd = iYSrcStart + 1;
            }
            iXSrcStart -= sWin.nReqXOff;
            iYSrcStart -= sWin.nReqYOff;
            iXSrcEnd -= sWin.nReqXOff;
            iYSrcEnd -= sWin.nReqYOff;

            double dfSum = 0.0;
            int nPixelCount = 0;
            for (int iY = iYSrcStart; iY < iYSrcEnd; ++iY)
            {
                if (iY < 0 || iY >= sWin.nReqYSize)
                    continue;
                for (int iX = iXSrcStart; iX < iXSrcEnd; ++iX)
                {
                    if (iX < 0 || iX >= sWin.nReqXSize)
                        continue;
                    const float fSampledValue =
                        afSrc[iX + static_cast<size_t>(iY) * sWin.nReqXSize];
                    if (std::isnan(fSampledValue))
                        continue;
                    if (bCheckNoData && VRTNoDataEquals(fSampledValue, fNoData))
                        continue;
                    nPixelCount++;
                    dfSum += fSampledValue;
                }
            }
            if (nPixelCount == 0)
                continue;

            const float fOutputValue =
                static_cast<float>(dfSum / nPixelCount);
            uint8_t *pDst = static_cast<uint8_t *>(pData) +
                            nPixelSpace * iBufPixel +
                            static_cast<int64_t>(nLineSpace) * iBufLine;
            if (eBufType == VDT_Byte)
                *pDst = VRTClampToByte(static_cast<double>(fOutputValue) + 0.5);
            else
                VOXACopyWords(&fOutputValue, VDT_Float32, 4, pDst, eBufType,
                              8, 1);
        }
    }
    return QE_None;
}

double VRTAveragedSource::GetMinimum(int, int, int *pbSuccess)
{
    *pbSuccess = FALSE;
    return 0;
}

double VRTAveragedSource::GetMaximum(int, int, int *pbSuccess)
{
    *pbSuccess = FALSE;
    return 0;
}

QOXErr VRTAveragedSource::ComputeRasterMinMax(int, int, int, double *)
{
    return QE_Failure;
}

QOXErr VRTAveragedSource::ComputeStatistics(int, int, int, double *, double *,
                                            double *, double *,
                                            VOXAProgressCallback, void *)
{
    return QE_Failure;
}

QOXErr VRTAveragedSource::GetHistogram(int, int, double, double, int,
                                       uint64_t *, int, int,
                                       VOXAProgressCallback, void *)
{
    return QE_Failure;
}

/* ------------------------------------------------------------------------ */
/*      Callback source                                                     */
/* ------------------------------------------------------------------------ */

QOXErr VRTFuncSource::XMLInit(const QOXXMLNode *, const char *,
                              VRTSharedSourceMap &)
{
    return QE_Failure;
}

QOXXMLNode *VRTFuncSource::SerializeToXML(const char *)
{
    return nullptr;
}

QOXErr VRTFuncSource::RasterIO(VOXADataType /* eBandDataType */, int nXOff,
                               int nYOff, int nXSize, int nYSize, void *pData,
                               int nBufXSize, int nBufYSize,
                               VOXADataType eBufType, int64_t nPixelSpace,
                               int64_t nLineSpace,
                               VOXARasterIOExtraArg * /* psExtraArg */)
{
    const int nTypeBits = VOXAGetDataTypeSizeBytes(eBufType) * 8;
    if (nPixelSpace * 8 == nTypeBits && nLineSpace == nPixelSpace * nXSize &&
        nBufXSize == nXSize && nBufYSize == nYSize && eBufType == eType)
    {
        return pfnReadFunc(pCBData, nXOff, nYOff, nXSize, nYSize, pData);
    }

    QOXError(QE_Failure, QOXE_Generic,
             "VRTFuncSource::RasterIO() - Irregular request.");
    QOXDebug("VRT", "Irregular request: %d,%d  %d,%d, %d,%d %d,%d %d,%d",
             static_cast<int>(nPixelSpace) * 8, nTypeBits,
             static_cast<int>(nLineSpace), static_cast<int>(nPixelSpace) * nXSize,
             nBufXSize, nXSize, nBufYSize, nYSize, static_cast<int>(eBufType),
             static_cast<int>(eType));
    return QE_Failure;
}

double VRTFuncSource::GetMinimum(int, int, int *pbSuccess)
{
    *pbSuccess = FALSE;
    return 0;
}

double VRTFuncSource::GetMaximum(int, int, int *pbSuccess)
{
    *pbSuccess = FALSE;
    return 0;
}

QOXErr VRTFuncSource::ComputeRasterMinMax(int, int, int, double *)
{
    return QE_Failure;
}

QOXErr VRTFuncSource::ComputeStatistics(int, int, int, double *, double *,
                                        double *, double *,
                                        VOXAProgressCallback, void *)
{
    return QE_Failure;
}

QOXErr VRTFuncSource::GetHistogram(int, int, double, double, int, uint64_t *,
                                   int, int, VOXAProgressCallback, void *)
{
    return QE_Failure;
}
