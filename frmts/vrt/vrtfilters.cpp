/*
 * vrtfilters.cpp: filtered sources. A filtered source reads a window
 * enlarged by a margin, repeats the edge pixels where the margin leaves the
 * source band, filters the enlarged window and hands back its interior. The
 * one filter is a convolution with a square kernel, or with a separable
 * kernel applied as a vertical and a horizontal pass ("KernelFilteredSource"
 * in documents).
 */
#include "vrtdataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Filtered source                                                     */
/* ------------------------------------------------------------------------ */

VRTFilteredSource::~VRTFilteredSource() = default;

void VRTFilteredSource::SetOperatingTypes(int nTypeCount,
                                          const VOXADataType *paeTypes)
{
    if (nTypeCount < 1 || paeTypes == nullptr)
        return;
    if (nTypeCount > 20)
        nTypeCount = 20;
    memcpy(m_aeSupportedTypes, paeTypes, sizeof(VOXADataType) * nTypeCount);
    m_nSupportedTypesCount = nTypeCount;
}

bool VRTFilteredSource::IsOperatingType(VOXADataType eType) const
{
    for (int i = 0; i < m_nSupportedTypesCount; ++i)
    {
        if (m_aeSupportedTypes[i] == eType)
            return true;
    }
    return false;
}

QOXErr VRTFilteredSource::RasterIO(VOXADataType eBandDataType, int nXOff,
                                   int nYOff, int nXSize, int nYSize,
                                   void *pData, int nBufXSize, int nBufYSize,
                                   VOXADataType eBufType, int64_t nPixelSpace,
                                   int64_t nLineSpace,
                                   VOXARasterIOExtraArg *psExtraArgIn)
{
    /* Resampled reads are not filtered. */
    if (nBufXSize != nXSize || nBufYSize != nYSize)
        return VRTComplexSource::RasterIO(eBandDataType, nXOff, nYOff, nXSize,
                                          nYSize, pData, nBufXSize, nBufYSize,
                                          eBufType, nPixelSpace, nLineSpace,
                                          psExtraArgIn);

    SourceWindows sWin;
    bool bError = false;
    if (!GetSourceWindows(nXOff, nYOff, nXSize, nYSize, nBufXSize, nBufYSize,
                          psExtraArgIn, sWin, bError))
        return bError ? QE_Failure : QE_None;

    VOXARasterBand *poSrcBand = GetRasterBand();
    if (poSrcBand == nullptr)
        return QE_Failure;

    /* The type the filter works in. */
    VOXADataType eOperDataType = VDT_Unknown;
    if (IsOperatingType(eBufType))
        eOperDataType = eBufType;
    const VOXADataType eSrcDataType = poSrcBand->GetRasterDataType();
    if (eOperDataType == VDT_Unknown && eSrcDataType != VDT_Unknown &&
        IsOperatingType(eSrcDataType))
        eOperDataType = eSrcDataType;
    if (eOperDataType == VDT_Unknown)
    {
        for (int i = 0; i < m_nSupportedTypesCount; ++i)
        {
            if (VOXADataTypeUnion(m_aeSupportedTypes[i], eBufType) ==
                m_aeSupportedTypes[i])
                eOperDataType = m_aeSupportedTypes[i];
        }
    }
    if (eOperDataType == VDT_Unknown)
    {
        eOperDataType = m_aeSupportedTypes[0];
        for (int i = 1; i < m_nSupportedTypesCount; ++i)
        {
            if (VOXAGetDataTypeSize(m_aeSupportedTypes[i]) >
                VOXAGetDataTypeSize(eOperDataType))
                eOperDataType = m_aeSupportedTypes[i];
        }
    }
    const int nPixelOffset = VOXAGetDataTypeSizeBytes(eOperDataType);

    const int nMargin = m_nExtraEdgePixels;
    if (static_cast<int64_t>(sWin.nOutXSize) +
                2 * static_cast<int64_t>(nMargin) >
            INT_MAX ||
        static_cast<int64_t>(sWin.nOutYSize) +
                2 * static_cast<int64_t>(nMargin) >
            INT_MAX)
        return QE_Failure;
    const int nExtraXSize = sWin.nOutXSize + 2 * nMargin;
    const int nExtraYSize = sWin.nOutYSize + 2 * nMargin;

    uint8_t *pabyWorkData = static_cast<uint8_t *>(
        VUQ_MALLOC3_VERBOSE(nExtraXSize, nExtraYSize, nPixelOffset));
    if (pabyWorkData == nullptr)
        return QE_Failure;
    uint8_t *pabyOutData = static_cast<uint8_t *>(
        VUQ_MALLOC3_VERBOSE(nExtraXSize, nExtraYSize, nPixelOffset));
    if (pabyOutData == nullptr)
    {
        VUQFree(pabyWorkData);
        return QE_Failure;
    }
    const size_t nBufBytes = static_cast<size_t>(nExtraXSize) * nExtraYSize *
                             static_cast<size_t>(nPixelOffset);
    memset(pabyWorkData, 0, nBufBytes);
    /* The filter leaves the positions near the edges unwritten; they are
     * never copied out, but are read by a separable second pass. */
    memset(pabyOutData, 0, nBufBytes);

    /* The enlarged window at the source band's own resolution, clipped to
     * the band. */
    int nFileXOff = sWin.nReqXOff - nMargin;
    int nFileYOff = sWin.nReqYOff - nMargin;
    int nFileXSize = nExtraXSize;
    int nFileYSize = nExtraYSize;
    int nTopFill = 0, nLeftFill = 0, nRightFill = 0, nBottomFill = 0;
    if (nFileXOff < 0)
    {
        nLeftFill = -nFileXOff;
        nFileXOff = 0;
        nFileXSize -= nLeftFill;
    }
    if (nFileYOff < 0)
    {
        nTopFill = -nFileYOff;
        nFileYOff = 0;
        nFileYSize -= nTopFill;
    }
    if (static_cast<int64_t>(nFileXOff) + nFileXSize > poSrcBand->GetXSize())
    {
        nRightFill = static_cast<int>(static_cast<int64_t>(nFileXOff) +
                                      nFileXSize - poSrcBand->GetXSize());
        nFileXSize -= nRightFill;
    }
    if (static_cast<int64_t>(nFileYOff) + nFileYSize > poSrcBand->GetYSize())
    {
        nBottomFill = static_cast<int>(static_cast<int64_t>(nFileYOff) +
                                       nFileYSize - poSrcBand->GetYSize());
        nFileYSize -= nBottomFill;
    }
    if (nFileXSize <= 0 || nFileYSize <= 0)
    {
        VUQFree(pabyWorkData);
        VUQFree(pabyOutData);
        return QE_None;
    }

    /* Read one source pixel to one sample through the complex source's
     * transformation: the windows are pointed at the clipped window for
     * the call and restored after it. */
    const double adfSavedWindows[8] = {m_dfSrcXOff, m_dfSrcYOff, m_dfSrcXSize,
                                       m_dfSrcYSize, m_dfDstXOff, m_dfDstYOff,
                                       m_dfDstXSize, m_dfDstYSize};
    m_dfSrcXOff = nFileXOff;
    m_dfSrcYOff = nFileYOff;
    m_dfSrcXSize = nFileXSize;
    m_dfSrcYSize = nFileYSize;
    m_dfDstXOff = 0;
    m_dfDstYOff = 0;
    m_dfDstXSize = nFileXSize;
    m_dfDstYSize = nFileYSize;
    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    sExtraArg.eResampling = VRIO_NearestNeighbour;
    const QOXString osSavedResampling = m_osResampling;
    m_osResampling.clear();
    const QOXErr eErr = VRTComplexSource::RasterIO(
        eBandDataType, 0, 0, nFileXSize, nFileYSize,
        pabyWorkData + (static_cast<size_t>(nTopFill) * nExtraXSize +
                        nLeftFill) *
                           nPixelOffset,
        nFileXSize, nFileYSize, eOperDataType, nPixelOffset,
        static_cast<int64_t>(nPixelOffset) * nExtraXSize, &sExtraArg);
    m_osResampling = osSavedResampling;
    m_dfSrcXOff = adfSavedWindows[0];
    m_dfSrcYOff = adfSavedWindows[1];
    m_dfSrcXSize = adfSavedWindows[2];
    m_dfSrcYSize = adfSavedWindows[3];
    m_dfDstXOff = adfSavedWindows[4];
    m_dfDstYOff = adfSavedWindows[5];
    m_dfDstXSize = adfSavedWindows[6];
    m_dfDstYSize = adfSavedWindows[7];
    if (eErr != QE_None)
    {
        VUQFree(pabyWorkData);
        VUQFree(pabyOutData);
        return eErr;
    }

    /* Repeat the edge pixels into the margin: columns first, then whole
     * rows, so that corners repeat the corner pixel. */
    const size_t nLineBytes = static_cast<size_t>(nExtraXSize) * nPixelOffset;
    if (nLeftFill != 0 || nRightFill != 0)
    {
        for (int i = nTopFill; i < nExtraYSize - nBottomFill; ++i)
        {
            uint8_t *pabyLine = pabyWorkData + i * nLineBytes;
            for (int j = 0; j < nLeftFill; ++j)
                memcpy(pabyLine + static_cast<size_t>(j) * nPixelOffset,
                       pabyLine + static_cast<size_t>(nLeftFill) * nPixelOffset,
                       nPixelOffset);
            for (int j = nExtraXSize - nRightFill; j < nExtraXSize; ++j)
                memcpy(pabyLine + static_cast<size_t>(j) * nPixelOffset,
                       pabyLine + static_cast<size_t>(nExtraXSize -
                                                      nRightFill - 1) *
                                      nPixelOffset,
                       nPixelOffset);
        }
    }
    for (int i = 0; i < nTopFill; ++i)
        memcpy(pabyWorkData + i * nLineBytes,
               pabyWorkData + nTopFill * nLineBytes, nLineBytes);
    for (int i = nExtraYSize - nBottomFill; i < nExtraYSize; ++i)
        memcpy(pabyWorkData + i * nLineBytes,
               pabyWorkData + (nExtraYSize - nBottomFill - 1) * nLineBytes,
               nLineBytes);

    const QOXErr eFilterErr = FilterData(nExtraXSize, nExtraYSize,
                                         eOperDataType, pabyWorkData,
                                         pabyOutData);
    VUQFree(pabyWorkData);
    if (eFilterErr != QE_None)
    {
        VUQFree(pabyOutData);
        return eFilterErr;
    }

    /* The interior goes to the caller's buffer. */
    uint8_t *pabyDst = static_cast<uint8_t *>(pData);
    for (int i = 0; i < sWin.nOutYSize; ++i)
    {
        VOXACopyWords(
            pabyOutData +
                (static_cast<size_t>(nMargin + i) * nExtraXSize + nMargin) *
                    nPixelOffset,
            eOperDataType, nPixelOffset,
            pabyDst + (sWin.nOutYOff + i) * nLineSpace +
                sWin.nOutXOff * nPixelSpace,
            eBufType, static_cast<int>(nPixelSpace), sWin.nOutXSize);
    }
    VUQFree(pabyOutData);
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Kernel-filtered source                                              */
/* ------------------------------------------------------------------------ */

VRTKernelFilteredSource::VRTKernelFilteredSource()
{
    const VOXADataType eFloat32 = VDT_Float32;
    SetOperatingTypes(1, &eFloat32);
}

VRTKernelFilteredSource::~VRTKernelFilteredSource()
{
    QOXFree(m_padfKernelCoefs);
}

QOXErr VRTKernelFilteredSource::SetKernel(int nNewKernelSize, bool bSeparable,
                                          const double *padfNewCoefs)
{
    if (nNewKernelSize < 1 || (nNewKernelSize % 2) != 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Illegal filtering kernel size %d, must be odd positive "
                 "number.",
                 nNewKernelSize);
        return QE_Failure;
    }
    const size_t nCoefs =
        bSeparable ? static_cast<size_t>(nNewKernelSize)
                   : static_cast<size_t>(nNewKernelSize) * nNewKernelSize;
    double *padfCopy =
        static_cast<double *>(VUQ_MALLOC2_VERBOSE(sizeof(double), nCoefs));
    if (padfCopy == nullptr)
        return QE_Failure;
    memcpy(padfCopy, padfNewCoefs, sizeof(double) * nCoefs);
    QOXFree(m_padfKernelCoefs);
    m_padfKernelCoefs = padfCopy;
    m_nKernelSize = nNewKernelSize;
    m_bSeparable = bSeparable;
    SetEdgeMargin((nNewKernelSize - 1) / 2);
    return QE_None;
}

namespace
{

/* One output position of the kernel: the nodata pixel stays nodata, the
 * others are the weighted sum over the taps that are not nodata, divided by
 * their weights when normalised. */
struct VRTKernelTapRule
{
    bool bHasNoData;
    float fNoData;
    bool bNormalized;

    float Apply(const float *pafIn, size_t nCentre, const size_t *panOffsets,
                const double *padfWeights, int nTaps) const
    {
        if (bHasNoData && pafIn[nCentre] == fNoData)
            return fNoData;
        double dfSum = 0;
        double dfTotal = 0;
        for (int i = 0; i < nTaps; ++i)
        {
            const float fVal = pafIn[panOffsets[i]];
            if (bHasNoData && fVal == fNoData)
                continue;
            dfSum += padfWeights[i] * fVal;
            dfTotal += padfWeights[i];
        }
        if (bNormalized)
            return dfTotal == 0 ? 0.0f : static_cast<float>(dfSum / dfTotal);
        return static_cast<float>(dfSum);
    }
};

}  // namespace

QOXErr VRTKernelFilteredSource::FilterData(int nXSize, int nYSize,
                                           VOXADataType eType,
                                           uint8_t *pabySrcData,
                                           uint8_t *pabyDstData)
{
    if (eType != VDT_Float32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unsupported data type (%s) in "
                 "VRTKernelFilteredSource::FilterData()",
                 VOXAGetDataTypeName(eType));
        return QE_Failure;
    }

    VOXARasterBand *poSrcBand = GetRasterBand();
    if (poSrcBand == nullptr)
        return QE_Failure;
    int bHasNoData = FALSE;
    const double dfNoData = poSrcBand->GetNoDataValue(&bHasNoData);

    float *pafIn = reinterpret_cast<float *>(pabySrcData);
    float *pafOut = reinterpret_cast<float *>(pabyDstData);
    const size_t nW = static_cast<size_t>(nXSize);

    /* Without a kernel the source reads through unfiltered. */
    if (m_nKernelSize == 0 || m_padfKernelCoefs == nullptr)
    {
        memcpy(pafOut, pafIn, sizeof(float) * nW * nYSize);
        return QE_None;
    }

    VRTKernelTapRule oRule;
    oRule.bHasNoData = bHasNoData != 0;
    oRule.fNoData = static_cast<float>(dfNoData);
    oRule.bNormalized = m_bNormalized;

    const int nE = (m_nKernelSize - 1) / 2;
    if (!m_bSeparable)
    {
        const int nTaps = m_nKernelSize * m_nKernelSize;
        std::vector<size_t> anOffsets(nTaps);
        for (int iY = nE; iY < nYSize - nE; ++iY)
        {
            for (int iX = nE; iX < nXSize - nE; ++iX)
            {
                int iTap = 0;
                for (int dY = -nE; dY <= nE; ++dY)
                    for (int dX = -nE; dX <= nE; ++dX)
                        anOffsets[iTap++] = (iY + dY) * nW + (iX + dX);
                const size_t nCentre = iY * nW + iX;
                pafOut[nCentre] =
                    oRule.Apply(pafIn, nCentre, anOffsets.data(),
                                m_padfKernelCoefs, nTaps);
            }
        }
        return QE_None;
    }

    std::vector<size_t> anOffsets(m_nKernelSize);
    /* Vertical pass. */
    for (int iY = nE; iY < nYSize - nE; ++iY)
    {
        for (int iX = 0; iX < nXSize; ++iX)
        {
            for (int d = -nE; d <= nE; ++d)
                anOffsets[d + nE] = (iY + d) * nW + iX;
            const size_t nCentre = iY * nW + iX;
            pafOut[nCentre] = oRule.Apply(pafIn, nCentre, anOffsets.data(),
                                          m_padfKernelCoefs, m_nKernelSize);
        }
    }
    /* Horizontal pass over the result of the vertical one. */
    for (int iY = 0; iY < nYSize; ++iY)
    {
        memcpy(pafIn + iY * nW, pafOut + iY * nW, sizeof(float) * nW);
        for (int iX = nE; iX < nXSize - nE; ++iX)
        {
            for (int d = -nE; d <= nE; ++d)
                anOffsets[d + nE] = iY * nW + (iX + d);
            const size_t nCentre = iY * nW + iX;
            pafOut[nCentre] = oRule.Apply(pafIn, nCentre, anOffsets.data(),
                                          m_padfKernelCoefs, m_nKernelSize);
        }
    }
    return QE_None;
}

QOXErr VRTKernelFilteredSource::XMLInit(const QOXXMLNode *psTree,
                                        const char *pszVRTPath,
                                        VRTSharedSourceMap &oMap)
{
    const QOXErr eErr = VRTComplexSource::XMLInit(psTree, pszVRTPath, oMap);
    if (eErr != QE_None)
        return eErr;

    QOXXMLNode *psNode = const_cast<QOXXMLNode *>(psTree);
    const int nNewKernelSize = atoi(QOXGetXMLValue(psNode, "Kernel.Size", "0"));
    if (nNewKernelSize == 0)
        return QE_None;

    const char *pszCoefs = QOXGetXMLValue(psNode, "Kernel.Coefs", "");
    char **papszCoefItems = QSLTokenizeString(pszCoefs);
    const int nCoefs = QSLCount(papszCoefItems);
    const bool bSquare = static_cast<int64_t>(nNewKernelSize) *
                             nNewKernelSize ==
                         nCoefs;
    const bool bSeparable = nCoefs == nNewKernelSize && nCoefs != 1;
    if (!bSquare && !bSeparable)
    {
        QSLDestroy(papszCoefItems);
        QOXError(QE_Failure, QOXE_Generic,
                 "Got wrong number of filter kernel coefficients (%s).  "
                 "Expected %d or %d, got %d.",
                 pszCoefs,
                 static_cast<int>(static_cast<int64_t>(nNewKernelSize) *
                                  nNewKernelSize),
                 nNewKernelSize, nCoefs);
        return QE_Failure;
    }

    std::vector<double> adfNewCoefs(nCoefs);
    for (int i = 0; i < nCoefs; ++i)
        adfNewCoefs[i] = QOXAtof(papszCoefItems[i]);
    QSLDestroy(papszCoefItems);

    const QOXErr eKernelErr =
        SetKernel(nNewKernelSize, bSeparable, adfNewCoefs.data());
    SetNormalized(atoi(QOXGetXMLValue(psNode, "Kernel.normalized", "0")) != 0);
    return eKernelErr;
}

QOXXMLNode *VRTKernelFilteredSource::SerializeToXML(const char *pszVRTPath)
{
    QOXXMLNode *psSrc = VRTComplexSource::SerializeToXML(pszVRTPath);
    if (psSrc == nullptr)
        return nullptr;

    QOXFree(psSrc->pszValue);
    psSrc->pszValue = QOXStrdup("KernelFilteredSource");

    if (m_nKernelSize == 0)
        return psSrc;

    QOXXMLNode *psKernel = QOXCreateXMLNode(psSrc, QXT_Element, "Kernel");
    QOXAddXMLAttributeAndValue(psKernel, "normalized",
                               m_bNormalized ? "1" : "0");
    QOXCreateXMLElementAndValue(psKernel, "Size",
                                QOXSPrintf("%d", m_nKernelSize));

    const int nCoefCount =
        m_bSeparable ? m_nKernelSize : m_nKernelSize * m_nKernelSize;
    std::string osCoefs;
    for (int i = 0; i < nCoefCount; ++i)
    {
        osCoefs += QOXSPrintf("%.8g", m_padfKernelCoefs[i]);
        osCoefs += ' ';
    }
    QOXCreateXMLElementAndValue(psKernel, "Coefs", osCoefs.c_str());
    return psSrc;
}

VRTSource *VRTParseKernelFilteredSource(const QOXXMLNode *psChild,
                                        const char *pszVRTPath,
                                        VRTSharedSourceMap &oMap)
{
    if (psChild == nullptr || !EQUAL(psChild->pszValue, "KernelFilteredSource"))
        return nullptr;
    auto poFilteredSource = new VRTKernelFilteredSource();
    if (poFilteredSource->XMLInit(psChild, pszVRTPath, oMap) != QE_None)
    {
        delete poFilteredSource;
        return nullptr;
    }
    return poFilteredSource;
}
