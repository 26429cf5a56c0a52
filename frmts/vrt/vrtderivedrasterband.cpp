/*
 * vrtderivedrasterband.cpp: the derived band of a virtual dataset, whose
 * pixels a pixel function computes from its sources read into buffers of
 * its own, and the process-wide registry of compiled pixel functions.
 */
#include "vrtdataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Registry                                                            */
/* ------------------------------------------------------------------------ */

namespace
{

/* Filled at driver registration and by applications before reads start;
 * reads only look names up, so it takes no lock. Lives until the process
 * ends. */
std::map<std::string, VRTPixelFunctionEntry> &VRTPixelFunctionRegistry()
{
    static auto *poRegistry = new std::map<std::string, VRTPixelFunctionEntry>();
    return *poRegistry;
}

}  // namespace

QOXErr VRTPixelFunctionEntry::Call(void **papoSources, int nSources,
                                   void *pData, int nBufXSize, int nBufYSize,
                                   VOXADataType eSrcType,
                                   VOXADataType eBufType, int nPixelSpace,
                                   int nLineSpace,
                                   QSLConstList papszArgs) const
{
    if (pfnFuncNoArgs != nullptr)
        return pfnFuncNoArgs(papoSources, nSources, pData, nBufXSize,
                             nBufYSize, eSrcType, eBufType, nPixelSpace,
                             nLineSpace);
    return pfnFunc(papoSources, nSources, pData, nBufXSize, nBufYSize,
                   eSrcType, eBufType, nPixelSpace, nLineSpace, papszArgs);
}

QOXErr QOX_STDCALL VOXAAddDerivedBandPixelFunc(const char *pszName,
                                               VOXADerivedPixelFunc pfnFunc)
{
    if (pszName == nullptr || pszName[0] == '\0' || pfnFunc == nullptr)
        return QE_None;
    try
    {
        VRTPixelFunctionEntry oEntry;
        oEntry.pfnFuncNoArgs = pfnFunc;
        VRTPixelFunctionRegistry()[pszName] = std::move(oEntry);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    return QE_None;
}

QOXErr QOX_STDCALL VOXAAddDerivedBandPixelFuncWithArgs(
    const char *pszName, VOXADerivedPixelFuncWithArgs pfnFunc,
    const char *pszMetadata)
{
    if (pszName == nullptr || pszName[0] == '\0' || pfnFunc == nullptr)
        return QE_None;
    try
    {
        VRTPixelFunctionEntry oEntry;
        oEntry.pfnFunc = pfnFunc;
        oEntry.osMetadata = pszMetadata != nullptr ? pszMetadata : "";
        VRTPixelFunctionRegistry()[pszName] = std::move(oEntry);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    return QE_None;
}

QOXErr VRTDerivedRasterBand::AddPixelFunction(
    const char *pszFuncName, VOXADerivedPixelFunc pfnPixelFunc)
{
    return VOXAAddDerivedBandPixelFunc(pszFuncName, pfnPixelFunc);
}

QOXErr VRTDerivedRasterBand::AddPixelFunction(
    const char *pszFuncName, VOXADerivedPixelFuncWithArgs pfnPixelFunc,
    const char *pszMetadata)
{
    return VOXAAddDerivedBandPixelFuncWithArgs(pszFuncName, pfnPixelFunc,
                                               pszMetadata);
}

const VRTPixelFunctionEntry *
VRTDerivedRasterBand::GetPixelFunction(const char *pszFuncName)
{
    if (pszFuncName == nullptr || pszFuncName[0] == '\0')
        return nullptr;
    const auto &oRegistry = VRTPixelFunctionRegistry();
    const auto oIter = oRegistry.find(pszFuncName);
    if (oIter == oRegistry.end())
        return nullptr;
    return &oIter->second;
}

void VRTDerivedRasterBand::Cleanup()
{
}

/* ------------------------------------------------------------------------ */
/*      Private state                                                       */
/* ------------------------------------------------------------------------ */

class VRTDerivedRasterBandPrivateData
{
  public:
    VRTDerivedRasterBandPrivateData() = default;
    virtual ~VRTDerivedRasterBandPrivateData() = default;

    VRTDerivedRasterBandPrivateData(const VRTDerivedRasterBandPrivateData &) =
        delete;
    VRTDerivedRasterBandPrivateData &
    operator=(const VRTDerivedRasterBandPrivateData &) = delete;

    QOXString m_osCode{};
    QOXString m_osLanguage{"C"};
    int m_nBufferRadius = 0;
    /* The interpreter objects of Python functions; never set while this
     * build embeds no interpreter. */
    void *m_poArrayFactory = nullptr;
    void *m_poUserFunction = nullptr;
    bool m_bPythonInitializationDone = false;
    bool m_bPythonInitializationSuccess = false;
    bool m_bExclusiveLock = false;
    bool m_bFirstTime = true;
    std::vector<std::pair<QOXString, QOXString>> m_oFunctionArgs{};
};

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

VRTDerivedRasterBand::VRTDerivedRasterBand(VOXADataset *poDSIn, int nBandIn)
    : VRTSourcedRasterBand(poDSIn, nBandIn),
      m_poPrivate(new VRTDerivedRasterBandPrivateData())
{
}

VRTDerivedRasterBand::VRTDerivedRasterBand(VOXADataset *poDSIn, int nBandIn,
                                           VOXADataType eType, int nXSize,
                                           int nYSize)
    : VRTSourcedRasterBand(poDSIn, nBandIn, eType, nXSize, nYSize),
      m_poPrivate(new VRTDerivedRasterBandPrivateData())
{
}

VRTDerivedRasterBand::~VRTDerivedRasterBand()
{
    QOXFree(pszFuncName);
    delete m_poPrivate;
}

void VRTDerivedRasterBand::SetPixelFunctionName(const char *pszFuncNameIn)
{
    QOXFree(pszFuncName);
    pszFuncName = pszFuncNameIn != nullptr ? QOXStrdup(pszFuncNameIn)
                                           : nullptr;
}

void VRTDerivedRasterBand::SetPixelFunctionLanguage(const char *pszLanguage)
{
    m_poPrivate->m_osLanguage = pszLanguage != nullptr ? pszLanguage : "";
}

void VRTDerivedRasterBand::SetSourceTransferType(VOXADataType eDataTypeIn)
{
    eSourceTransferType = eDataTypeIn;
}

/* ------------------------------------------------------------------------ */
/*      Arguments that the function's metadata asks for                     */
/* ------------------------------------------------------------------------ */

QOXErr VRTDerivedRasterBand::GetPixelFunctionArguments(
    const std::string &osMetadata,
    std::vector<std::pair<QOXString, QOXString>> &oAdditionalArgs)
{
    QOXXMLNode *psTree = QOXParseXMLString(osMetadata.c_str());
    if (psTree == nullptr)
    {
        /* A metadata text that does not parse asks for nothing. */
        QOXErrorReset();
        return QE_None;
    }
    QOXErr eErr = QE_None;
    if (psTree->eNodeType == QXT_Element &&
        strcmp(psTree->pszValue, "PixelFunctionArgumentsList") == 0)
    {
        for (const QOXXMLNode *psIter = psTree->psFirstChild;
             psIter != nullptr && eErr == QE_None;
             psIter = psIter->psNextSibling)
        {
            if (psIter->eNodeType != QXT_Element ||
                strcmp(psIter->pszValue, "Argument") != 0)
                continue;
            QOXXMLNode *psArg = const_cast<QOXXMLNode *>(psIter);
            const char *pszName = QOXGetXMLValue(psArg, "name", "");
            const char *pszType = QOXGetXMLValue(psArg, "type", "");
            const char *pszValue = QOXGetXMLValue(psArg, "value", "");
            if (strcmp(pszType, "constant") == 0)
            {
                if (pszName[0] != '\0' && pszValue[0] != '\0')
                    oAdditionalArgs.emplace_back(pszName, pszValue);
            }
            else if (strcmp(pszType, "builtin") == 0)
            {
                int bSuccess = FALSE;
                double dfVal = 0;
                if (strcmp(pszValue, "NoData") == 0)
                    dfVal = GetNoDataValue(&bSuccess);
                else if (strcmp(pszValue, "scale") == 0)
                    dfVal = GetScale(&bSuccess);
                else if (strcmp(pszValue, "offset") == 0)
                    dfVal = GetOffset(&bSuccess);
                else
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "PixelFunction builtin %s not supported",
                             pszValue);
                    eErr = QE_Failure;
                    break;
                }
                if (!bSuccess)
                {
                    QOXError(QE_Failure, QOXE_Generic, "Raster has no %s",
                             pszValue);
                    eErr = QE_Failure;
                    break;
                }
                const QOXString osVal = QOXSPrintf("%.18g", dfVal);
                oAdditionalArgs.emplace_back(pszValue, osVal);
                QOXDebug("VRT", "Added builtin pixel function argument %s = %s",
                         pszValue, osVal.c_str());
            }
        }
    }
    QOXDestroyXMLNode(psTree);
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

namespace
{

/* Copies pixel nSrc of every line of a W x H buffer of nPixSize-byte
 * pixels over pixels [nFirst, nFirst + nCount). */
void VRTReplicateColumn(uint8_t *pabyBuf, int nW, int nH, int nPixSize,
                        int nSrc, int nFirst, int nCount)
{
    for (int iY = 0; iY < nH; ++iY)
    {
        uint8_t *pabyLine =
            pabyBuf + static_cast<size_t>(iY) * nW * nPixSize;
        for (int iX = nFirst; iX < nFirst + nCount; ++iX)
            memcpy(pabyLine + static_cast<size_t>(iX) * nPixSize,
                   pabyLine + static_cast<size_t>(nSrc) * nPixSize, nPixSize);
    }
}

}  // namespace

QOXErr VRTDerivedRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff,
                                       int nYOff, int nXSize, int nYSize,
                                       void *pData, int nBufXSize,
                                       int nBufYSize, VOXADataType eBufType,
                                       int64_t nPixelSpace,
                                       int64_t nLineSpace,
                                       VOXARasterIOExtraArg *psExtraArg)
{
    if (eRWFlag == VF_Write)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Writing through VRTSourcedRasterBand is not supported.");
        return QE_Failure;
    }

    /* A document whose derived band reads, through its sources, the same
     * document again would recurse without end. */
    VOXARecursionDepthGuard oGuard("VRTDerivedRasterBand::IRasterIO");
    VOXARecursionDepthGuard oGuard2(
        oGuard, poDS != nullptr ? poDS->GetDescription() : "");
    if (oGuard.GetCallDepth() >= 32 || oGuard2.GetCallDepth() > 2)
    {
        QOXError(QE_Failure, QOXE_Generic, "Recursion detected");
        return QE_Failure;
    }

    /* Pixel functions take int spacings: a buffer whose spacings do not
     * fit would be written at truncated offsets. */
    if (nPixelSpace > INT_MAX || nPixelSpace < INT_MIN ||
        nLineSpace > INT_MAX || nLineSpace < INT_MIN)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VRTDerivedRasterBand::IRasterIO: buffer spacings beyond "
                 "the range of pixel functions");
        return QE_Failure;
    }

    const int nBufTypeSize = VOXAGetDataTypeSizeBytes(eBufType);
    VOXADataType eSrcType = eSourceTransferType;
    if (eSrcType == VDT_Unknown || eSrcType >= VDT_TypeCount)
        eSrcType = eBufType;
    const int nSrcTypeSize = VOXAGetDataTypeSizeBytes(eSrcType);

    /* A hidden nodata value is only hidden from callers: it still fills
     * the buffers. */
    const bool bHasNoData = HasNoDataValueSet();
    const double dfNoData =
        m_bNoDataValueSet ? m_dfNoDataValue : GetNoDataValue(nullptr);

    if (!SkipBufferInitialization())
    {
        if (nPixelSpace == nBufTypeSize && (!bHasNoData || dfNoData == 0.0))
        {
            for (int iLine = 0; iLine < nBufYSize; ++iLine)
                memset(static_cast<uint8_t *>(pData) + iLine * nLineSpace, 0,
                       static_cast<size_t>(nBufXSize) * nBufTypeSize);
        }
        else if (bHasNoData)
        {
            for (int iLine = 0; iLine < nBufYSize; ++iLine)
                VOXACopyWords(&dfNoData, VDT_Float64, 0,
                              static_cast<uint8_t *>(pData) +
                                  iLine * nLineSpace,
                              eBufType, static_cast<int>(nPixelSpace),
                              nBufXSize);
        }
    }

    if ((nBufXSize < nXSize || nBufYSize < nYSize) && GetOverviewCount() > 0)
    {
        if (OverviewRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                             nBufXSize, nBufYSize, eBufType, nPixelSpace,
                             nLineSpace, psExtraArg) == QE_None)
            return QE_None;
    }

    const bool bIsC = EQUAL(m_poPrivate->m_osLanguage.c_str(), "C");
    const bool bIsPython = EQUAL(m_poPrivate->m_osLanguage.c_str(), "Python");
    const VRTPixelFunctionEntry *poEntry = nullptr;
    std::vector<std::pair<QOXString, QOXString>> oAdditionalArgs;
    if (bIsC)
    {
        poEntry = GetPixelFunction(pszFuncName);
        if (poEntry == nullptr)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "VRTDerivedRasterBand::IRasterIO:"
                     "Derived band pixel function '%s' not registered.",
                     pszFuncName != nullptr ? pszFuncName : "(null)");
            return QE_Failure;
        }
        if (!poEntry->osMetadata.empty() &&
            GetPixelFunctionArguments(poEntry->osMetadata, oAdditionalArgs) !=
                QE_None)
            return QE_Failure;
    }

    const int nRadius = m_poPrivate->m_nBufferRadius;
    if (nRadius > (INT_MAX - nBufXSize) / 2 ||
        nRadius > (INT_MAX - nBufYSize) / 2)
        return QE_Failure;
    const int nExtBufXSize = nBufXSize + 2 * nRadius;
    const int nExtBufYSize = nBufYSize + 2 * nRadius;

    std::vector<void *> apBuffers(static_cast<size_t>(nSources), nullptr);
    const auto FreeBuffers = [&apBuffers]()
    {
        for (void *pBuffer : apBuffers)
            VUQFree(pBuffer);
    };
    const bool bFillNoData = bHasNoData && dfNoData != 0.0;
    for (int iSource = 0; iSource < nSources; ++iSource)
    {
        apBuffers[iSource] = VUQ_MALLOC3_VERBOSE(
            nSrcTypeSize, nExtBufXSize, nExtBufYSize);
        if (apBuffers[iSource] == nullptr)
        {
            FreeBuffers();
            return QE_Failure;
        }
        const size_t nPixels =
            static_cast<size_t>(nExtBufXSize) * nExtBufYSize;
        if (bFillNoData)
        {
            /* Line by line keeps the pixel count within an int. */
            for (int iLine = 0; iLine < nExtBufYSize; ++iLine)
                VOXACopyWords(&dfNoData, VDT_Float64, 0,
                              static_cast<uint8_t *>(apBuffers[iSource]) +
                                  static_cast<size_t>(iLine) * nExtBufXSize *
                                      nSrcTypeSize,
                              eSrcType, nSrcTypeSize, nExtBufXSize);
        }
        else
        {
            memset(apBuffers[iSource], 0, nPixels * nSrcTypeSize);
        }
    }

    VOXARasterIOExtraArg sExtraArg;
    VOXACopyRasterIOExtraArg(&sExtraArg, psExtraArg);

    int nXShiftInBuffer = 0;
    int nYShiftInBuffer = 0;
    int nExtBufXSizeReq = nExtBufXSize;
    int nExtBufYSizeReq = nExtBufYSize;
    int nReqXOff = nXOff;
    int nReqYOff = nYOff;
    int nReqXSize = nXSize;
    int nReqYSize = nYSize;
    if (nRadius > 0)
    {
        const double dfXRatio = static_cast<double>(nXSize) / nBufXSize;
        const double dfYRatio = static_cast<double>(nYSize) / nBufYSize;
        if (!sExtraArg.bFloatWindowValid)
        {
            sExtraArg.dfWinXOff = nXOff;
            sExtraArg.dfWinYOff = nYOff;
            sExtraArg.dfWinXSize = nXSize;
            sExtraArg.dfWinYSize = nYSize;
        }
        sExtraArg.dfWinXOff -= dfXRatio * nRadius;
        sExtraArg.dfWinYOff -= dfYRatio * nRadius;
        sExtraArg.dfWinXSize += 2 * dfXRatio * nRadius;
        sExtraArg.dfWinYSize += 2 * dfYRatio * nRadius;
        if (sExtraArg.dfWinXOff < 0)
        {
            nXShiftInBuffer = -static_cast<int>(sExtraArg.dfWinXOff / dfXRatio);
            nExtBufXSizeReq -= nXShiftInBuffer;
            sExtraArg.dfWinXSize += sExtraArg.dfWinXOff;
            sExtraArg.dfWinXOff = 0;
        }
        if (sExtraArg.dfWinYOff < 0)
        {
            nYShiftInBuffer = -static_cast<int>(sExtraArg.dfWinYOff / dfYRatio);
            nExtBufYSizeReq -= nYShiftInBuffer;
            sExtraArg.dfWinYSize += sExtraArg.dfWinYOff;
            sExtraArg.dfWinYOff = 0;
        }
        if (sExtraArg.dfWinXOff + sExtraArg.dfWinXSize > nRasterXSize)
        {
            nExtBufXSizeReq -= static_cast<int>(
                (sExtraArg.dfWinXOff + sExtraArg.dfWinXSize - nRasterXSize) /
                dfXRatio);
            sExtraArg.dfWinXSize = nRasterXSize - sExtraArg.dfWinXOff;
        }
        if (sExtraArg.dfWinYOff + sExtraArg.dfWinYSize > nRasterYSize)
        {
            nExtBufYSizeReq -= static_cast<int>(
                (sExtraArg.dfWinYOff + sExtraArg.dfWinYSize - nRasterYSize) /
                dfYRatio);
            sExtraArg.dfWinYSize = nRasterYSize - sExtraArg.dfWinYOff;
        }
        nReqXOff = static_cast<int>(sExtraArg.dfWinXOff);
        nReqYOff = static_cast<int>(sExtraArg.dfWinYOff);
        nReqXSize = std::min(static_cast<int>(sExtraArg.dfWinXSize + 0.5),
                             nRasterXSize - nReqXOff);
        nReqYSize = std::min(static_cast<int>(sExtraArg.dfWinYSize + 0.5),
                             nRasterYSize - nReqYOff);
    }

    QOXErr eErr = QE_None;
    for (int iSource = 0; iSource < nSources && eErr == QE_None; ++iSource)
    {
        uint8_t *pabyBuffer = static_cast<uint8_t *>(apBuffers[iSource]);
        eErr = papoSources[iSource]->RasterIO(
            eSrcType, nReqXOff, nReqYOff, nReqXSize, nReqYSize,
            pabyBuffer +
                (static_cast<size_t>(nYShiftInBuffer) * nExtBufXSize +
                 nXShiftInBuffer) *
                    nSrcTypeSize,
            nExtBufXSizeReq, nExtBufYSizeReq, eSrcType, nSrcTypeSize,
            static_cast<int64_t>(nSrcTypeSize) * nExtBufXSize, &sExtraArg);

        /* The margin that the read did not reach repeats its edges. */
        const size_t nLineBytes =
            static_cast<size_t>(nExtBufXSize) * nSrcTypeSize;
        if (nExtBufYSizeReq > 0 && nExtBufXSizeReq > 0)
        {
            for (int iY = 0; iY < nYShiftInBuffer; ++iY)
                memcpy(pabyBuffer + iY * nLineBytes,
                       pabyBuffer + nYShiftInBuffer * nLineBytes, nLineBytes);
            for (int iY = nYShiftInBuffer + nExtBufYSizeReq;
                 iY < nExtBufYSize; ++iY)
                memcpy(pabyBuffer + iY * nLineBytes,
                       pabyBuffer +
                           (nYShiftInBuffer + nExtBufYSizeReq - 1) *
                               nLineBytes,
                       nLineBytes);
            if (nXShiftInBuffer > 0)
                VRTReplicateColumn(pabyBuffer, nExtBufXSize, nExtBufYSize,
                                   nSrcTypeSize, nXShiftInBuffer, 0,
                                   nXShiftInBuffer);
            if (nXShiftInBuffer + nExtBufXSizeReq < nExtBufXSize)
                VRTReplicateColumn(
                    pabyBuffer, nExtBufXSize, nExtBufYSize, nSrcTypeSize,
                    nXShiftInBuffer + nExtBufXSizeReq - 1,
                    nXShiftInBuffer + nExtBufXSizeReq,
                    nExtBufXSize - (nXShiftInBuffer + nExtBufXSizeReq));
        }
    }
    if (eErr != QE_None)
    {
        FreeBuffers();
        return eErr;
    }

    if (bIsPython)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Python pixel functions are not supported: this build "
                 "embeds no Python interpreter");
        eErr = QE_Failure;
    }
    else if (poEntry != nullptr)
    {
        char **papszArgs = nullptr;
        for (const auto &oArg : oAdditionalArgs)
            papszArgs = QSLSetNameValue(papszArgs, oArg.first.c_str(),
                                        oArg.second.c_str());
        for (const auto &oArg : m_poPrivate->m_oFunctionArgs)
            papszArgs = QSLSetNameValue(papszArgs, oArg.first.c_str(),
                                        oArg.second.c_str());
        eErr = poEntry->Call(apBuffers.empty() ? nullptr : apBuffers.data(),
                             nSources, pData, nBufXSize, nBufYSize, eSrcType,
                             eBufType, static_cast<int>(nPixelSpace),
                             static_cast<int>(nLineSpace), papszArgs);
        QSLDestroy(papszArgs);
    }

    FreeBuffers();
    return eErr;
}

int VRTDerivedRasterBand::IGetDataCoverageStatus(int /* nXOff */,
                                                 int /* nYOff */,
                                                 int /* nXSize */,
                                                 int /* nYSize */,
                                                 int /* nMaskFlagStop */,
                                                 double *pdfDataPct)
{
    if (pdfDataPct != nullptr)
        *pdfDataPct = -1.0;
    return VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED |
           VOXA_DATA_COVERAGE_STATUS_DATA;
}

/* The statistics are those of the computed pixels, never of the sources. */

double VRTDerivedRasterBand::GetMinimum(int *pbSuccess)
{
    return VOXARasterBand::GetMinimum(pbSuccess);
}

double VRTDerivedRasterBand::GetMaximum(int *pbSuccess)
{
    return VOXARasterBand::GetMaximum(pbSuccess);
}

QOXErr VRTDerivedRasterBand::ComputeRasterMinMax(int bApproxOK,
                                                 double *adfMinMax)
{
    return VOXARasterBand::ComputeRasterMinMax(bApproxOK, adfMinMax);
}

QOXErr VRTDerivedRasterBand::ComputeStatistics(
    int bApproxOK, double *pdfMin, double *pdfMax, double *pdfMean,
    double *pdfStdDev, VOXAProgressCallback pfnProgress, void *pProgressData)
{
    return VOXARasterBand::ComputeStatistics(bApproxOK, pdfMin, pdfMax,
                                             pdfMean, pdfStdDev, pfnProgress,
                                             pProgressData);
}

QOXErr VRTDerivedRasterBand::GetHistogram(double dfMin, double dfMax,
                                          int nBuckets,
                                          uint64_t *panHistogram,
                                          int bIncludeOutOfRange,
                                          int bApproxOK,
                                          VOXAProgressCallback pfnProgress,
                                          void *pProgressData)
{
    return VRTRasterBand::GetHistogram(dfMin, dfMax, nBuckets, panHistogram,
                                       bIncludeOutOfRange, bApproxOK,
                                       pfnProgress, pProgressData);
}

/* ------------------------------------------------------------------------ */
/*      Document                                                            */
/* ------------------------------------------------------------------------ */

QOXErr VRTDerivedRasterBand::XMLInit(const QOXXMLNode *psTree,
                                     const char *pszVRTPath,
                                     VRTSharedSourceMap &oMap)
{
    const QOXErr eErr = VRTSourcedRasterBand::XMLInit(psTree, pszVRTPath, oMap);
    if (eErr != QE_None)
        return eErr;

    QOXXMLNode *psNode = const_cast<QOXXMLNode *>(psTree);

    const char *pszFuncNameIn =
        QOXGetXMLValue(psNode, "PixelFunctionType", nullptr);
    SetPixelFunctionName(pszFuncNameIn);
    if (pszFuncNameIn == nullptr || pszFuncNameIn[0] == '\0')
    {
        QOXError(QE_Failure, QOXE_Generic, "PixelFunctionType missing");
        return QE_Failure;
    }

    m_poPrivate->m_osLanguage =
        QOXGetXMLValue(psNode, "PixelFunctionLanguage", "C");
    if (!EQUAL(m_poPrivate->m_osLanguage.c_str(), "C") &&
        !EQUAL(m_poPrivate->m_osLanguage.c_str(), "Python"))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported PixelFunctionLanguage");
        return QE_Failure;
    }
    const bool bPython = EQUAL(m_poPrivate->m_osLanguage.c_str(), "Python");

    m_poPrivate->m_osCode = QOXGetXMLValue(psNode, "PixelFunctionCode", "");
    if (!m_poPrivate->m_osCode.empty() && !bPython)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PixelFunctionCode can only be used with Python");
        return QE_Failure;
    }

    m_poPrivate->m_nBufferRadius =
        atoi(QOXGetXMLValue(psNode, "BufferRadius", "0"));
    if (m_poPrivate->m_nBufferRadius < 0 ||
        m_poPrivate->m_nBufferRadius > 1024)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid value for BufferRadius");
        return QE_Failure;
    }
    if (m_poPrivate->m_nBufferRadius != 0 && !bPython)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "BufferRadius can only be used with Python");
        return QE_Failure;
    }

    if (const QOXXMLNode *psArgs =
            QOXGetXMLNode(psNode, "PixelFunctionArguments"))
    {
        for (const QOXXMLNode *psIter = psArgs->psFirstChild;
             psIter != nullptr; psIter = psIter->psNextSibling)
        {
            if (psIter->eNodeType != QXT_Attribute)
                continue;
            const char *pszValue =
                psIter->psFirstChild != nullptr &&
                        psIter->psFirstChild->pszValue != nullptr
                    ? psIter->psFirstChild->pszValue
                    : "";
            m_poPrivate->m_oFunctionArgs.emplace_back(psIter->pszValue,
                                                      pszValue);
        }
    }

    if (const char *pszTransferType =
            QOXGetXMLValue(psNode, "SourceTransferType", nullptr))
        SetSourceTransferType(VOXAGetDataTypeByName(pszTransferType));

    return QE_None;
}

QOXXMLNode *VRTDerivedRasterBand::SerializeToXML(const char *pszVRTPath)
{
    QOXXMLNode *psTree = VRTSourcedRasterBand::SerializeToXML(pszVRTPath);
    if (psTree == nullptr)
        return nullptr;

    /* Goes after the attributes already present. */
    QOXAddXMLAttributeAndValue(psTree, "subClass", "VRTDerivedRasterBand");

    if (!EQUAL(m_poPrivate->m_osLanguage.c_str(), "C"))
        QOXCreateXMLElementAndValue(psTree, "PixelFunctionLanguage",
                                    m_poPrivate->m_osLanguage.c_str());

    if (pszFuncName != nullptr && pszFuncName[0] != '\0')
        QOXCreateXMLElementAndValue(psTree, "PixelFunctionType", pszFuncName);

    if (!m_poPrivate->m_oFunctionArgs.empty())
    {
        QOXXMLNode *psArgs =
            QOXCreateXMLNode(psTree, QXT_Element, "PixelFunctionArguments");
        for (const auto &oArg : m_poPrivate->m_oFunctionArgs)
            QOXAddXMLAttributeAndValue(psArgs, oArg.first.c_str(),
                                       oArg.second.c_str());
    }

    if (!m_poPrivate->m_osCode.empty())
    {
        QOXXMLNode *psCode =
            QOXCreateXMLNode(psTree, QXT_Element, "PixelFunctionCode");
        if (m_poPrivate->m_osCode.find("<![CDATA[") != std::string::npos)
        {
            QOXCreateXMLNode(psCode, QXT_Text,
                             m_poPrivate->m_osCode.c_str());
        }
        else
        {
            const std::string osLiteral =
                "<![CDATA[" + m_poPrivate->m_osCode + "]]>";
            QOXCreateXMLNode(psCode, QXT_Literal, osLiteral.c_str());
        }
    }

    if (m_poPrivate->m_nBufferRadius != 0)
        QOXCreateXMLElementAndValue(
            psTree, "BufferRadius",
            QOXSPrintf("%d", m_poPrivate->m_nBufferRadius));

    if (eSourceTransferType != VDT_Unknown)
        QOXCreateXMLElementAndValue(psTree, "SourceTransferType",
                                    VOXAGetDataTypeName(eSourceTransferType));

    return psTree;
}
