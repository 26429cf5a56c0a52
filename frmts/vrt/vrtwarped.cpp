/*
 * vrtwarped.cpp: the warped virtual dataset, whose blocks are warped from
 * one source dataset the first time any band asks for them; its bands, its
 * document form ("VRTWarpedDataset"), its implicit overviews (mirroring the
 * source's levels) and built ones, and the flat functions that create one
 * from warp options.
 */
#include "vrtdataset.h"

#include "voxa_alg_priv.h"
#include "voxa_flat_p.h"
#include "voxa_proxy.h"
#include "voxawarper.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <climits>
#include <cstring>

/* ------------------------------------------------------------------------ */
/*      Coordinate rescaler and overview transformer                        */
/* ------------------------------------------------------------------------ */

namespace
{

/** Scales x and y; used to bring a cutline in source pixel coordinates to
 * an overview level of the source. */
class VOXAWarpCoordRescaler final : public ZEKCoordinateTransformation
{
    const double m_dfRatioX;
    const double m_dfRatioY;

  public:
    VOXAWarpCoordRescaler(double dfRatioX, double dfRatioY)
        : m_dfRatioX(dfRatioX), m_dfRatioY(dfRatioY)
    {
    }

    const ZEKSpatialReference *GetSourceCS() const override
    {
        return nullptr;
    }
    const ZEKSpatialReference *GetTargetCS() const override
    {
        return nullptr;
    }

    using ZEKCoordinateTransformation::Transform;
    int Transform(int nCount, double *x, double *y, double * /* z */,
                  double * /* t */, int *pabSuccess) override
    {
        for (int i = 0; i < nCount; ++i)
        {
            x[i] *= m_dfRatioX;
            y[i] *= m_dfRatioY;
            if (pabSuccess != nullptr)
                pabSuccess[i] = TRUE;
        }
        return TRUE;
    }

    ZEKCoordinateTransformation *Clone() const override
    {
        return new VOXAWarpCoordRescaler(m_dfRatioX, m_dfRatioY);
    }
    ZEKCoordinateTransformation *GetInverse() const override
    {
        return nullptr;
    }
};

/** Argument block of the transformer of built overviews: the transformer
 * of an existing dataset with its destination pixels scaled. */
struct VWOTInfo
{
    VOXATransformerHeader sTI;
    VOXATransformerFunc pfnBaseTransformer;
    void *pBaseTransformerArg;
    bool bOwnSubtransformer;
    double dfXOverviewFactor;
    double dfYOverviewFactor;
};

int VRTWarpedOverviewTransform(void *pTransformArg, int bDstToSrc,
                               int nPointCount, double *padfX, double *padfY,
                               double *padfZ, int *panSuccess)
{
    auto psInfo = static_cast<VWOTInfo *>(pTransformArg);
    if (bDstToSrc)
    {
        for (int i = 0; i < nPointCount; ++i)
        {
            padfX[i] *= psInfo->dfXOverviewFactor;
            padfY[i] *= psInfo->dfYOverviewFactor;
        }
    }
    const int bSuccess = psInfo->pfnBaseTransformer(
        psInfo->pBaseTransformerArg, bDstToSrc, nPointCount, padfX, padfY,
        padfZ, panSuccess);
    if (!bDstToSrc)
    {
        for (int i = 0; i < nPointCount; ++i)
        {
            padfX[i] /= psInfo->dfXOverviewFactor;
            padfY[i] /= psInfo->dfYOverviewFactor;
        }
    }
    return bSuccess;
}

void VRTDestroyWarpedOverviewTransformer(void *pTransformArg)
{
    auto psInfo = static_cast<VWOTInfo *>(pTransformArg);
    if (psInfo->bOwnSubtransformer)
        VOXADestroyTransformer(psInfo->pBaseTransformerArg);
    QOXFree(psInfo);
}

void *VRTCreateWarpedOverviewTransformer(VOXATransformerFunc pfnBaseTransformer,
                                         void *pBaseTransformerArg,
                                         double dfXOverviewFactor,
                                         double dfYOverviewFactor)
{
    if (pfnBaseTransformer == nullptr)
        return nullptr;
    auto psInfo = static_cast<VWOTInfo *>(QOXCalloc(1, sizeof(VWOTInfo)));
    VOXAInitTransformerHeader(&psInfo->sTI, "VRTWarpedOverviewTransformer",
                              VRTWarpedOverviewTransform,
                              VRTDestroyWarpedOverviewTransformer, nullptr,
                              nullptr);
    psInfo->pfnBaseTransformer = pfnBaseTransformer;
    psInfo->pBaseTransformerArg = pBaseTransformerArg;
    psInfo->bOwnSubtransformer = false;
    psInfo->dfXOverviewFactor = dfXOverviewFactor;
    psInfo->dfYOverviewFactor = dfYOverviewFactor;
    return psInfo;
}

/* The destination alpha band of a block being warped: the dst alpha masker
 * writes it through the band's raster I/O, which lands here instead of in
 * the block cache (the block may be the very one being read). */
struct AlphaCapture
{
    const VOXADataset *poDS = nullptr;
    int nXOff = 0;
    int nYOff = 0;
    int nXSize = 0;
    int nYSize = 0;
    void *pData = nullptr;
    VOXADataType eType = VDT_Byte;
    int nStride = 0; /* in pixels */
};

thread_local AlphaCapture *tl_psAlphaCapture = nullptr;

/* Rescales an overview geotransform: pixel sizes by the size ratios without
 * rotation, every linear term by the overview ratio with one. */
void RescaleGeoTransform(double *padfGT, int nXSize, int nYSize,
                         int nOvrXSize, int nOvrYSize, double dfRatio)
{
    if (padfGT[2] == 0.0 && padfGT[4] == 0.0)
    {
        padfGT[1] *= static_cast<double>(nXSize) / nOvrXSize;
        padfGT[5] *= static_cast<double>(nYSize) / nOvrYSize;
    }
    else
    {
        padfGT[1] *= dfRatio;
        padfGT[2] *= dfRatio;
        padfGT[4] *= dfRatio;
        padfGT[5] *= dfRatio;
    }
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Dataset                                                             */
/* ------------------------------------------------------------------------ */

VRTWarpedDataset::VRTWarpedDataset(int nXSize, int nYSize)
    : VRTDataset(nXSize, nYSize), m_nBlockXSize(std::min(nXSize, 512)),
      m_nBlockYSize(std::min(nYSize, 128))
{
    eAccess = VA_Update;
    DisableReadWriteMutex();
}

VRTWarpedDataset::~VRTWarpedDataset()
{
    VRTWarpedDataset::FlushCache(true);
    VRTWarpedDataset::CloseDependentDatasets();
}

void VRTWarpedDataset::GetBlockSize(int *pnBlockXSize, int *pnBlockYSize) const
{
    *pnBlockXSize = m_nBlockXSize;
    *pnBlockYSize = m_nBlockYSize;
}

void VRTWarpedDataset::FlushCache(bool /* bAtClosing */)
{
    WriteBackIfNeeded();
}

int VRTWarpedDataset::CloseDependentDatasets()
{
    bool bHasDroppedRef = VRTDataset::CloseDependentDatasets() != 0;

    for (int i = 0; i < m_nOverviewCount; ++i)
    {
        if (VOXAReleaseDataset(VOXADataset::ToHandle(m_papoOverviews[i])))
            bHasDroppedRef = true;
    }
    QOXFree(m_papoOverviews);
    m_papoOverviews = nullptr;
    m_nOverviewCount = 0;

    if (m_poWarper != nullptr)
    {
        const VOXAWarpOptions *psWO = m_poWarper->GetOptions();
        if (psWO != nullptr)
        {
            if (psWO->hSrcDS != nullptr)
            {
                if (VOXAReleaseDataset(psWO->hSrcDS))
                    bHasDroppedRef = true;
            }
            if (psWO->pTransformerArg != nullptr)
                VOXADestroyTransformer(psWO->pTransformerArg);
        }
        delete m_poWarper;
        m_poWarper = nullptr;
    }

    for (int i = 0; i < nBands; ++i)
    {
        delete papoBands[i];
        papoBands[i] = nullptr;
    }
    nBands = 0;
    return bHasDroppedRef;
}

QOXErr VRTWarpedDataset::Initialize(const VOXAWarpOptions *psWO)
{
    if (m_poWarper != nullptr)
    {
        /* The reference taken on the previous source is given back: the
         * new options take their own below. */
        const VOXAWarpOptions *psOld = m_poWarper->GetOptions();
        if (psOld != nullptr && psOld->hSrcDS != nullptr)
            VOXAReleaseDataset(psOld->hSrcDS);
        delete m_poWarper;
    }
    m_poWarper = new VOXAWarpOperation();

    VOXAWarpOptions *psWO_Dup = VOXACloneWarpOptions(psWO);
    if (QSLFetchNameValue(psWO_Dup->papszWarpOptions, "INIT_DEST") == nullptr)
        psWO_Dup->papszWarpOptions =
            QSLSetNameValue(psWO_Dup->papszWarpOptions, "INIT_DEST", "0");
    if (QSLFetchNameValue(psWO_Dup->papszWarpOptions,
                          "ERROR_OUT_IF_EMPTY_SOURCE_WINDOW") == nullptr)
        psWO_Dup->papszWarpOptions =
            QSLSetNameValue(psWO_Dup->papszWarpOptions,
                            "ERROR_OUT_IF_EMPTY_SOURCE_WINDOW", "FALSE");

    const QOXErr eErr = m_poWarper->Initialize(psWO_Dup);
    if (eErr == QE_None && psWO->hSrcDS != nullptr)
        VOXAReferenceDataset(psWO->hSrcDS);
    VOXADestroyWarpOptions(psWO_Dup);

    /* An operation that did not initialise has no options to warp with. */
    if (eErr != QE_None)
    {
        delete m_poWarper;
        m_poWarper = nullptr;
    }

    if (nBands > 1)
        SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");
    return eErr;
}

QOXErr VRTWarpedDataset::AddBand(VOXADataType eType,
                                 QSLConstList /* papszOptions */)
{
    SetBand(GetRasterCount() + 1,
            new VRTWarpedRasterBand(this, GetRasterCount() + 1, eType));
    return QE_None;
}

QOXErr VRTWarpedDataset::SetMetadataItem(const char *pszName,
                                         const char *pszValue,
                                         const char *pszDomain)
{
    if ((pszDomain == nullptr || pszDomain[0] == '\0') && pszName != nullptr &&
        EQUAL(pszName, "SrcOvrLevel"))
    {
        const int nOldLevel = m_nSrcOvrLevel;
        if (pszValue == nullptr || EQUAL(pszValue, "AUTO"))
            m_nSrcOvrLevel = -2;
        else if (STARTS_WITH_CI(pszValue, "AUTO-"))
            m_nSrcOvrLevel = -2 - atoi(pszValue + 5);
        else if (EQUAL(pszValue, "NONE"))
            m_nSrcOvrLevel = -1;
        else if (QOXGetValueType(pszValue) == QOX_VT_INTEGER)
            m_nSrcOvrLevel = atoi(pszValue);
        if (m_nSrcOvrLevel != nOldLevel)
            SetNeedsFlush();
        return QE_None;
    }
    return VRTDataset::SetMetadataItem(pszName, pszValue, pszDomain);
}

char **VRTWarpedDataset::GetFileList()
{
    char **papszFileList = VOXADataset::GetFileList();
    if (m_poWarper != nullptr)
    {
        const VOXAWarpOptions *psWO = m_poWarper->GetOptions();
        if (psWO != nullptr && psWO->hSrcDS != nullptr)
        {
            const char *pszFilename =
                VOXADataset::FromHandle(psWO->hSrcDS)->GetDescription();
            VUQStatBufL sStat;
            if (pszFilename != nullptr && VUQStatL(pszFilename, &sStat) == 0)
                papszFileList = QSLAddString(papszFileList, pszFilename);
        }
    }
    return papszFileList;
}

/* ------------------------------------------------------------------------ */
/*      Warping one block                                                   */
/* ------------------------------------------------------------------------ */

QOXErr VRTWarpedDataset::ProcessBlock(int nBlockXOff, int nBlockYOff)
{
    return ProcessBlockInto(nBlockXOff, nBlockYOff, 0, nullptr);
}

/* Warps one block position into the blocks of every band. The band whose
 * own block read asked for it (nCallerBand, 0 for none) is filled through
 * pCallerImage: its cached block is the one being loaded and cannot be
 * locked again from here. */
QOXErr VRTWarpedDataset::ProcessBlockInto(int nBlockXOff, int nBlockYOff,
                                          int nCallerBand, void *pCallerImage)
{
    if (m_poWarper == nullptr)
        return QE_Failure;
    const VOXAWarpOptions *psWO = m_poWarper->GetOptions();
    if (psWO == nullptr)
        return QE_Failure;

    const int nReqXOff = nBlockXOff * m_nBlockXSize;
    const int nReqYOff = nBlockYOff * m_nBlockYSize;
    const int nReqXSize = nReqXOff + m_nBlockXSize > nRasterXSize
                              ? nRasterXSize - nReqXOff
                              : m_nBlockXSize;
    const int nReqYSize = nReqYOff + m_nBlockYSize > nRasterYSize
                              ? nRasterYSize - nReqYOff
                              : m_nBlockYSize;
    if (nReqXSize <= 0 || nReqYSize <= 0)
        return QE_Failure;

    uint8_t *pabyDstBuffer = static_cast<uint8_t *>(
        m_poWarper->CreateDestinationBuffer(nReqXSize, nReqYSize));
    if (pabyDstBuffer == nullptr)
        return QE_Failure;

    /* Where the destination alpha band's block goes while warping. */
    VOXARasterBlock *poAlphaBlock = nullptr;
    AlphaCapture sCapture;
    AlphaCapture *psPrevCapture = tl_psAlphaCapture;
    const int nAlphaBand = psWO->nDstAlphaBand;
    if (nAlphaBand > 0 && nAlphaBand <= nBands)
    {
        VOXARasterBand *poAlpha = papoBands[nAlphaBand - 1];
        void *pAlphaData = nullptr;
        if (nAlphaBand == nCallerBand)
            pAlphaData = pCallerImage;
        else
        {
            poAlphaBlock =
                poAlpha->GetLockedBlockRef(nBlockXOff, nBlockYOff, TRUE);
            if (poAlphaBlock != nullptr)
            {
                pAlphaData = poAlphaBlock->GetDataRef();
                memset(pAlphaData, 0,
                       static_cast<size_t>(m_nBlockXSize) * m_nBlockYSize *
                           VOXAGetDataTypeSizeBytes(
                               poAlpha->GetRasterDataType()));
            }
        }
        if (pAlphaData != nullptr)
        {
            sCapture.poDS = this;
            sCapture.nXOff = nReqXOff;
            sCapture.nYOff = nReqYOff;
            sCapture.nXSize = nReqXSize;
            sCapture.nYSize = nReqYSize;
            sCapture.pData = pAlphaData;
            sCapture.eType = poAlpha->GetRasterDataType();
            sCapture.nStride = m_nBlockXSize;
            tl_psAlphaCapture = &sCapture;
        }
    }

    const QOXErr eErr = m_poWarper->WarpRegionToBuffer(
        nReqXOff, nReqYOff, nReqXSize, nReqYSize, pabyDstBuffer,
        psWO->eWorkingDataType, 0, 0, 0, 0, 0.0, 1.0);
    tl_psAlphaCapture = psPrevCapture;
    if (poAlphaBlock != nullptr)
        poAlphaBlock->DropLock();

    if (eErr != QE_None)
    {
        VOXAWarpOperation::DestroyDestinationBuffer(pabyDstBuffer);
        return eErr;
    }

    const int nWordSize = VOXAGetDataTypeSizeBytes(psWO->eWorkingDataType);
    const size_t nPlaneSize =
        static_cast<size_t>(nReqXSize) * nReqYSize * nWordSize;
    for (int i = 0; i < psWO->nBandCount; ++i)
    {
        const int nDstBand = psWO->panDstBands[i];
        if (nDstBand < 1 || nDstBand > nBands)
            continue;
        VOXARasterBand *poBand = papoBands[nDstBand - 1];
        VOXARasterBlock *poBlock = nullptr;
        void *pDstData = nullptr;
        if (nDstBand == nCallerBand)
            pDstData = pCallerImage;
        else
        {
            poBlock = poBand->GetLockedBlockRef(nBlockXOff, nBlockYOff, TRUE);
            if (poBlock == nullptr)
                continue;
            pDstData = poBlock->GetDataRef();
            /* The part of an edge block outside the dataset is not
             * warped: it is left zeroed rather than undefined. */
            if (pDstData != nullptr &&
                (nReqXSize < m_nBlockXSize || nReqYSize < m_nBlockYSize))
                memset(pDstData, 0,
                       static_cast<size_t>(m_nBlockXSize) * m_nBlockYSize *
                           VOXAGetDataTypeSizeBytes(
                               poBand->GetRasterDataType()));
        }
        if (pDstData != nullptr)
        {
            const VOXADataType eBandType = poBand->GetRasterDataType();
            const int nDstWordSize = VOXAGetDataTypeSizeBytes(eBandType);
            const uint8_t *pabySrcPlane = pabyDstBuffer + i * nPlaneSize;
            if (nReqXSize == m_nBlockXSize && nReqYSize == m_nBlockYSize)
            {
                VOXACopyWords64(pabySrcPlane, psWO->eWorkingDataType,
                                nWordSize, pDstData, eBandType, nDstWordSize,
                                static_cast<int64_t>(m_nBlockXSize) *
                                    m_nBlockYSize);
            }
            else
            {
                for (int iY = 0; iY < nReqYSize; ++iY)
                {
                    VOXACopyWords(
                        pabySrcPlane +
                            static_cast<size_t>(iY) * nReqXSize * nWordSize,
                        psWO->eWorkingDataType, nWordSize,
                        static_cast<uint8_t *>(pDstData) +
                            static_cast<size_t>(iY) * m_nBlockXSize *
                                nDstWordSize,
                        eBandType, nDstWordSize, nReqXSize);
                }
            }
        }
        if (poBlock != nullptr)
            poBlock->DropLock();
    }

    VOXAWarpOperation::DestroyDestinationBuffer(pabyDstBuffer);
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Writing the document                                                */
/* ------------------------------------------------------------------------ */

QOXXMLNode *VRTWarpedDataset::SerializeToXML(const char *pszVRTPathIn)
{
    QOXXMLNode *psTree = VRTDataset::SerializeToXML(pszVRTPathIn);
    if (psTree == nullptr)
        return nullptr;

    QOXAddXMLAttributeAndValue(psTree, "subClass", "VRTWarpedDataset");
    QOXCreateXMLElementAndValue(psTree, "BlockXSize",
                                QOXSPrintf("%d", m_nBlockXSize));
    QOXCreateXMLElementAndValue(psTree, "BlockYSize",
                                QOXSPrintf("%d", m_nBlockYSize));

    if (m_nOverviewCount > 0)
    {
        int nSrcDSOvrCount = 0;
        if (m_poWarper != nullptr && m_poWarper->GetOptions() != nullptr &&
            m_poWarper->GetOptions()->hSrcDS != nullptr &&
            VOXAGetRasterCount(m_poWarper->GetOptions()->hSrcDS) > 0)
        {
            nSrcDSOvrCount = VOXAGetOverviewCount(
                VOXAGetRasterBand(m_poWarper->GetOptions()->hSrcDS, 1));
        }
        if (m_nOverviewCount != nSrcDSOvrCount)
        {
            QOXString osOverviewList;
            for (int i = 0; i < m_nOverviewCount; ++i)
            {
                const int nOvFactor = static_cast<int>(
                    0.5 + GetRasterXSize() /
                              static_cast<double>(
                                  m_papoOverviews[i]->GetRasterXSize()));
                osOverviewList += QOXSPrintf("%d ", nOvFactor);
            }
            QOXCreateXMLElementAndValue(psTree, "OverviewList",
                                        osOverviewList.c_str());
        }
    }

    if (m_nSrcOvrLevel != -2)
    {
        QOXString osLevel;
        if (m_nSrcOvrLevel < -2)
            osLevel = QOXSPrintf("AUTO%d", m_nSrcOvrLevel + 2);
        else if (m_nSrcOvrLevel == -1)
            osLevel = "NONE";
        else
            osLevel = QOXSPrintf("%d", m_nSrcOvrLevel);
        QOXCreateXMLElementAndValue(psTree, "SrcOvrLevel", osLevel.c_str());
    }

    if (m_poWarper == nullptr || m_poWarper->GetOptions() == nullptr)
        return psTree;

    /* With an empty description no "DestinationDataset" is written for
     * this dataset. */
    const QOXString osDesc = GetDescription();
    SetDescription("");
    QOXXMLNode *psWOTree = VOXASerializeWarpOptions(m_poWarper->GetOptions());
    SetDescription(osDesc.c_str());
    if (psWOTree == nullptr)
        return psTree;
    QOXAddXMLChild(psTree, psWOTree);

    QOXXMLNode *psSDS = QOXGetXMLNode(psWOTree, "SourceDataset");
    if (psSDS != nullptr)
    {
        int bRelativeToVRT = FALSE;
        const char *pszSrc = QOXGetXMLValue(psSDS, nullptr, "");
        VUQStatBufL sStat;
        if (VUQStatExL(pszSrc, &sStat, VUQ_STAT_EXISTS_FLAG) == 0)
        {
            std::string osSrc = pszSrc;
            std::string osVRTPath = pszVRTPathIn != nullptr ? pszVRTPathIn : "";
            if (QOXIsFilenameRelative(osSrc.c_str()) &&
                !QOXIsFilenameRelative(osVRTPath.c_str()))
            {
                if (char *pszCurDir = QOXGetCurrentDir())
                {
                    osSrc = QOXFormFilename(pszCurDir, osSrc.c_str(), nullptr);
                    VUQFree(pszCurDir);
                }
            }
            else if (!QOXIsFilenameRelative(osSrc.c_str()) &&
                     QOXIsFilenameRelative(osVRTPath.c_str()))
            {
                if (char *pszCurDir = QOXGetCurrentDir())
                {
                    osVRTPath =
                        QOXFormFilename(pszCurDir, osVRTPath.c_str(), nullptr);
                    VUQFree(pszCurDir);
                }
            }
            const std::string osRelative = QOXExtractRelativePath(
                osVRTPath.c_str(), osSrc.c_str(), &bRelativeToVRT);
            for (QOXXMLNode *psChild = psSDS->psFirstChild; psChild != nullptr;
                 psChild = psChild->psNextSibling)
            {
                if (psChild->eNodeType == QXT_Text)
                {
                    QOXFree(psChild->pszValue);
                    psChild->pszValue = QOXStrdup(osRelative.c_str());
                    break;
                }
            }
        }
        QOXAddXMLAttributeAndValue(psSDS, "relativeToVRT",
                                   bRelativeToVRT ? "1" : "0");
    }
    return psTree;
}

/* ------------------------------------------------------------------------ */
/*      Reading the document                                                */
/* ------------------------------------------------------------------------ */

QOXErr VRTWarpedDataset::XMLInit(const QOXXMLNode *psTree,
                                 const char *pszVRTPathIn)
{
    QOXXMLNode *psRoot = const_cast<QOXXMLNode *>(psTree);
    const char *pszVRTPath =
        pszVRTPathIn != nullptr && pszVRTPathIn[0] != '\0' ? pszVRTPathIn
                                                           : nullptr;

    m_nBlockXSize = atoi(QOXGetXMLValue(psRoot, "BlockXSize", "512"));
    m_nBlockYSize = atoi(QOXGetXMLValue(psRoot, "BlockYSize", "128"));
    /* A block must hold at least one pixel, and one block of a band must
     * stay addressable. */
    if (m_nBlockXSize < 1 || m_nBlockYSize < 1 ||
        m_nBlockXSize > INT_MAX / m_nBlockYSize / 16)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid block size");
        return QE_Failure;
    }

    QOXErr eErr = VRTDataset::XMLInit(psTree, pszVRTPathIn);
    if (eErr != QE_None)
        return eErr;

    for (int i = 0; i < nBands; ++i)
    {
        int nBlockXSize = 0;
        int nBlockYSize = 0;
        papoBands[i]->GetBlockSize(&nBlockXSize, &nBlockYSize);
        if (nBlockXSize != m_nBlockXSize || nBlockYSize != m_nBlockYSize)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Block size specified on band %d not consistent with "
                     "dataset block size",
                     i + 1);
            return QE_Failure;
        }
    }

    if (nBands > 1)
        SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");

    const QOXXMLNode *psOptionsTree = QOXGetXMLNode(psRoot, "VOXAWarpOptions");
    if (psOptionsTree == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Count not find required VOXAWarpOptions in XML.");
        return QE_Failure;
    }

    /* The deserialiser may change its tree: it gets a copy of this one
     * element only. */
    QOXXMLNode sHolder = *psOptionsTree;
    sHolder.psNextSibling = nullptr;
    QOXXMLNode *psOptions = QOXCloneXMLTree(&sHolder);

    if (atoi(QOXGetXMLValue(psOptions, "SourceDataset.relativeToVRT", "0")) !=
        0)
    {
        const char *pszSrc = QOXGetXMLValue(psOptions, "SourceDataset", "");
        const std::string osAbs =
            QOXProjectRelativeFilename(pszVRTPath, pszSrc);
        QOXSetXMLValue(psOptions, "SourceDataset", osAbs.c_str());
    }

    VOXAWarpOptions *psWO = VOXADeserializeWarpOptions(psOptions);
    QOXDestroyXMLNode(psOptions);
    if (psWO == nullptr)
        return QE_Failure;

    if (QSLFetchNameValue(psWO->papszWarpOptions, "INIT_DEST") == nullptr)
        psWO->papszWarpOptions =
            QSLSetNameValue(psWO->papszWarpOptions, "INIT_DEST", "0");
    if (QSLFetchNameValue(psWO->papszWarpOptions,
                          "ERROR_OUT_IF_EMPTY_SOURCE_WINDOW") == nullptr)
        psWO->papszWarpOptions =
            QSLSetNameValue(psWO->papszWarpOptions,
                            "ERROR_OUT_IF_EMPTY_SOURCE_WINDOW", "FALSE");

    eAccess = VA_Update;
    if (psWO->hDstDS != nullptr)
    {
        VOXAClose(psWO->hDstDS);
        psWO->hDstDS = nullptr;
    }
    psWO->hDstDS = VOXADataset::ToHandle(this);

    /* Vertical shift grids: an older way of adjusting heights. */
    for (const QOXXMLNode *psIter = psTree->psFirstChild;
         psWO->hSrcDS != nullptr && psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType != QXT_Element ||
            !EQUAL(psIter->pszValue, "VerticalShiftGrids"))
            continue;
        QOXError(QE_Warning, QOXE_Generic,
                 "The VerticalShiftGrids in a warped VRT is now deprecated, "
                 "and will no longer be handled in VOXA 4.0");
        QOXXMLNode *psGridNode = const_cast<QOXXMLNode *>(psIter);
        const char *pszVGrids = QOXGetXMLValue(psGridNode, "Grids", nullptr);
        if (pszVGrids == nullptr)
            continue;
        const int bInverse =
            QOXTestBool(QOXGetXMLValue(psGridNode, "Inverse", "FALSE"));
        const double dfToMeterSrc =
            QOXAtof(QOXGetXMLValue(psGridNode, "ToMeterSrc", "1.0"));
        const double dfToMeterDest =
            QOXAtof(QOXGetXMLValue(psGridNode, "ToMeterDest", "1.0"));
        char **papszOptions = nullptr;
        for (const QOXXMLNode *psOpt = psIter->psFirstChild; psOpt != nullptr;
             psOpt = psOpt->psNextSibling)
        {
            if (psOpt->eNodeType != QXT_Element ||
                !EQUAL(psOpt->pszValue, "Option"))
                continue;
            QOXXMLNode *psOptNode = const_cast<QOXXMLNode *>(psOpt);
            const char *pszName = QOXGetXMLValue(psOptNode, "name", nullptr);
            const char *pszValue = QOXGetXMLValue(psOptNode, nullptr, nullptr);
            if (pszName != nullptr && pszValue != nullptr)
                papszOptions = QSLSetNameValue(papszOptions, pszName, pszValue);
        }

        int bError = FALSE;
        VOXADatasetH hGridDataset =
            VOXAOpenVerticalShiftGrid(pszVGrids, &bError);
        if (hGridDataset != nullptr)
        {
            VOXADatasetH hTmpDS = VOXAApplyVerticalShiftGrid(
                psWO->hSrcDS, hGridDataset, bInverse, dfToMeterSrc,
                dfToMeterDest, papszOptions);
            VOXAReleaseDataset(hGridDataset);
            if (hTmpDS != nullptr)
            {
                QOXDebug("VOXAWARP",
                         "Adjusting source dataset with vertical datum "
                         "using %s",
                         pszVGrids);
                VOXAReleaseDataset(psWO->hSrcDS);
                psWO->hSrcDS = hTmpDS;
            }
            else
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Source dataset will no be vertically adjusted "
                         "regarding vertical datum %s",
                         pszVGrids);
            }
        }
        else if (bError)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Cannot open %s. Source dataset will no be vertically "
                     "adjusted regarding vertical datum",
                     pszVGrids);
        }
        QSLDestroy(papszOptions);
    }

    delete m_poWarper;
    m_poWarper = new VOXAWarpOperation();
    eErr = m_poWarper->Initialize(psWO);
    if (eErr != QE_None)
    {
        VOXADestroyTransformer(psWO->pTransformerArg);
        psWO->pTransformerArg = nullptr;
        if (psWO->hSrcDS != nullptr)
            VOXAClose(psWO->hSrcDS);
        psWO->hSrcDS = nullptr;
    }
    VOXADestroyWarpOptions(psWO);
    if (eErr != QE_None)
    {
        delete m_poWarper;
        m_poWarper = nullptr;
    }

    if (const char *pszSrcOvrLevel =
            QOXGetXMLValue(psRoot, "SrcOvrLevel", nullptr))
        SetMetadataItem("SrcOvrLevel", pszSrcOvrLevel, "");

    CreateImplicitOverviews();

    char **papszTokens =
        QSLTokenizeString(QOXGetXMLValue(psRoot, "OverviewList", ""));
    for (int i = 0; papszTokens != nullptr && papszTokens[i] != nullptr; ++i)
    {
        const int nOvFactor = atoi(papszTokens[i]);
        if (nOvFactor > 0)
            BuildOverviews("NEAREST", 1, &nOvFactor, 0, nullptr, nullptr,
                           nullptr);
        else
            QOXError(QE_Failure, QOXE_Generic,
                     "Bad value for overview factor : %s", papszTokens[i]);
    }
    QSLDestroy(papszTokens);

    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Overviews                                                           */
/* ------------------------------------------------------------------------ */

void VRTWarpedDataset::CreateImplicitOverviews()
{
    if (m_poWarper == nullptr || m_nOverviewCount != 0)
        return;
    const VOXAWarpOptions *psWO = m_poWarper->GetOptions();
    if (psWO == nullptr || psWO->hSrcDS == nullptr ||
        VOXAGetRasterCount(psWO->hSrcDS) == 0)
        return;
    VOXADataset *poSrcDS = VOXADataset::FromHandle(psWO->hSrcDS);
    const int nOvrCount = poSrcDS->GetRasterBand(1)->GetOverviewCount();
    for (int iOvr = 0; iOvr < nOvrCount; ++iOvr)
    {
        bool bDeleteSrcOvrDataset = false;
        VOXADataset *poSrcOvrDS = poSrcDS;
        if (m_nSrcOvrLevel < -2)
        {
            if (iOvr + m_nSrcOvrLevel + 2 >= 0)
            {
                bDeleteSrcOvrDataset = true;
                poSrcOvrDS = VOXAOpenOverviewLevelDataset(
                    poSrcDS, iOvr + m_nSrcOvrLevel + 2, false);
            }
        }
        else if (m_nSrcOvrLevel == -2)
        {
            bDeleteSrcOvrDataset = true;
            poSrcOvrDS = VOXAOpenOverviewLevelDataset(poSrcDS, iOvr, false);
        }
        else if (m_nSrcOvrLevel >= 0)
        {
            bDeleteSrcOvrDataset = true;
            poSrcOvrDS =
                VOXAOpenOverviewLevelDataset(poSrcDS, m_nSrcOvrLevel, true);
        }
        if (poSrcOvrDS == nullptr)
            break;
        if (!bDeleteSrcOvrDataset)
            poSrcOvrDS->Reference();

        const double dfSrcRatioX =
            static_cast<double>(poSrcDS->GetRasterXSize()) /
            poSrcOvrDS->GetRasterXSize();
        const double dfSrcRatioY =
            static_cast<double>(poSrcDS->GetRasterYSize()) /
            poSrcOvrDS->GetRasterYSize();
        VOXARasterBand *poSrcOvrBand =
            poSrcDS->GetRasterBand(1)->GetOverview(iOvr);
        if (poSrcOvrBand == nullptr || poSrcOvrBand->GetXSize() < 1)
        {
            poSrcOvrDS->ReleaseRef();
            break;
        }
        const double dfOvrRatio =
            static_cast<double>(poSrcDS->GetRasterXSize()) /
            poSrcOvrBand->GetXSize();
        const int nDstPixels =
            static_cast<int>(nRasterXSize / dfOvrRatio + 0.5);
        const int nDstLines = static_cast<int>(nRasterYSize / dfOvrRatio + 0.5);

        double adfDstGeoTransform[6];
        GetGeoTransform(adfDstGeoTransform);
        if (nDstPixels < 1 || nDstLines < 1)
        {
            poSrcOvrDS->ReleaseRef();
            break;
        }
        RescaleGeoTransform(adfDstGeoTransform, nRasterXSize, nRasterYSize,
                            nDstPixels, nDstLines, dfOvrRatio);

        void *pTransformerArg = VOXACreateSimilarTransformer(
            psWO->pTransformerArg, dfSrcRatioX, dfSrcRatioY);
        if (pTransformerArg == nullptr)
        {
            poSrcOvrDS->ReleaseRef();
            break;
        }

        VOXAWarpOptions *psWOOvr = VOXACloneWarpOptions(psWO);
        psWOOvr->hSrcDS = VOXADataset::ToHandle(poSrcOvrDS);
        psWOOvr->pfnTransformer = psWO->pfnTransformer;
        psWOOvr->pTransformerArg = pTransformerArg;
        if (psWOOvr->hCutline != nullptr)
        {
            VOXAWarpCoordRescaler oRescaler(1.0 / dfSrcRatioX,
                                            1.0 / dfSrcRatioY);
            ZEKGeometry::FromHandle(psWOOvr->hCutline)->transform(&oRescaler);
        }

        /* The transformer's own destination grid, rescaled once, is the
         * overview's. */
        VOXAGetTransformerDstGeoTransform(pTransformerArg, adfDstGeoTransform);
        RescaleGeoTransform(adfDstGeoTransform, nRasterXSize, nRasterYSize,
                            nDstPixels, nDstLines, dfOvrRatio);
        VOXASetTransformerDstGeoTransform(pTransformerArg, adfDstGeoTransform);

        VOXADatasetH hOvrDS = VOXACreateWarpedVRT(
            VOXADataset::ToHandle(poSrcOvrDS), nDstPixels, nDstLines,
            adfDstGeoTransform, psWOOvr);
        poSrcOvrDS->ReleaseRef();
        VOXADestroyWarpOptions(psWOOvr);

        if (hOvrDS == nullptr)
        {
            VOXADestroyTransformer(pTransformerArg);
            break;
        }

        ++m_nOverviewCount;
        m_papoOverviews = static_cast<VRTWarpedDataset **>(QOXRealloc(
            m_papoOverviews, sizeof(void *) * m_nOverviewCount));
        m_papoOverviews[m_nOverviewCount - 1] =
            static_cast<VRTWarpedDataset *>(VOXADataset::FromHandle(hOvrDS));
    }
}

QOXErr VRTWarpedDataset::IBuildOverviews(
    const char * /* pszResampling */, int nOverviews,
    const int *panOverviewList, int /* nListBands */,
    const int * /* panBandList */, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    if (m_poWarper == nullptr)
        return QE_Failure;
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (!pfnProgress(0.0, nullptr, pProgressData))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    }

    std::vector<int> anNewOverviews;
    const int nExisting = m_nOverviewCount;
    for (int i = 0; i < nOverviews; ++i)
    {
        bool bFound = false;
        for (int j = 0; j < nExisting; ++j)
        {
            VRTWarpedDataset *poOvr = m_papoOverviews[j];
            const int nOvFactor = VOXAComputeOvFactor(
                poOvr->GetRasterXSize(), GetRasterXSize(),
                poOvr->GetRasterYSize(), GetRasterYSize());
            if (nOvFactor == panOverviewList[i] ||
                nOvFactor == VOXAOvLevelAdjust2(panOverviewList[i],
                                                GetRasterXSize(),
                                                GetRasterYSize()))
                bFound = true;
        }
        if (!bFound && panOverviewList[i] > 0)
            anNewOverviews.push_back(panOverviewList[i]);
    }

    QOXErr eErr = QE_None;
    for (const int nOvFactor : anNewOverviews)
    {
        const int nOXSize = (GetRasterXSize() + nOvFactor - 1) / nOvFactor;
        const int nOYSize = (GetRasterYSize() + nOvFactor - 1) / nOvFactor;

        VRTWarpedDataset *poBaseDataset = this;
        for (int j = 0; j < m_nOverviewCount; ++j)
        {
            VRTWarpedDataset *poOvr = m_papoOverviews[j];
            if (poOvr->GetRasterXSize() > nOXSize &&
                poOvr->m_poWarper != nullptr &&
                poOvr->m_poWarper->GetOptions()->pfnTransformer !=
                    VRTWarpedOverviewTransform &&
                poOvr->GetRasterXSize() < poBaseDataset->GetRasterXSize())
                poBaseDataset = poOvr;
        }
        if (poBaseDataset->m_poWarper == nullptr)
        {
            eErr = QE_Failure;
            break;
        }

        auto poOverviewDS = new VRTWarpedDataset(nOXSize, nOYSize);
        for (int iBand = 0; iBand < GetRasterCount(); ++iBand)
        {
            VOXARasterBand *poOldBand = GetRasterBand(iBand + 1);
            auto poNewBand = new VRTWarpedRasterBand(
                poOverviewDS, iBand + 1, poOldBand->GetRasterDataType());
            poNewBand->CopyCommonInfoFrom(poOldBand);
            poOverviewDS->SetBand(iBand + 1, poNewBand);
        }

        /* The base's options lend their transformer, scaled, for the time
         * it takes the overview to copy them. */
        VOXAWarpOptions *psWO = const_cast<VOXAWarpOptions *>(
            poBaseDataset->m_poWarper->GetOptions());
        VOXATransformerFunc pfnTransformerBase = psWO->pfnTransformer;
        void *pTransformerBaseArg = psWO->pTransformerArg;
        psWO->pfnTransformer = VRTWarpedOverviewTransform;
        psWO->pTransformerArg = VRTCreateWarpedOverviewTransformer(
            pfnTransformerBase, pTransformerBaseArg,
            poBaseDataset->GetRasterXSize() / static_cast<double>(nOXSize),
            poBaseDataset->GetRasterYSize() / static_cast<double>(nOYSize));
        eErr = poOverviewDS->Initialize(psWO);
        void *pNewTransformerArg = psWO->pTransformerArg;
        psWO->pfnTransformer = pfnTransformerBase;
        psWO->pTransformerArg = pTransformerBaseArg;

        if (eErr != QE_None)
        {
            /* The overview never took the scaled transformer over. */
            VOXADestroyTransformer(pNewTransformerArg);
            delete poOverviewDS;
            break;
        }

        ++m_nOverviewCount;
        m_papoOverviews = static_cast<VRTWarpedDataset **>(QOXRealloc(
            m_papoOverviews, sizeof(void *) * m_nOverviewCount));
        m_papoOverviews[m_nOverviewCount - 1] = poOverviewDS;
    }

    pfnProgress(1.0, nullptr, pProgressData);
    SetNeedsFlush();
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Band                                                                */
/* ------------------------------------------------------------------------ */

VRTWarpedRasterBand::VRTWarpedRasterBand(VOXADataset *poDSIn, int nBandIn,
                                         VOXADataType eType)
{
    Initialize(poDSIn->GetRasterXSize(), poDSIn->GetRasterYSize());
    poDS = poDSIn;
    nBand = nBandIn;
    eAccess = VA_Update;
    static_cast<VRTWarpedDataset *>(poDS)->GetBlockSize(&nBlockXSize,
                                                         &nBlockYSize);
    if (eType != VDT_Unknown)
        eDataType = eType;
}

VRTWarpedRasterBand::~VRTWarpedRasterBand()
{
    FlushCache(true);
}

QOXErr VRTWarpedRasterBand::IReadBlock(int nBlockXOff, int nBlockYOff,
                                       void *pImage)
{
    auto poWDS = static_cast<VRTWarpedDataset *>(poDS);
    /* The alpha band starts transparent; a band that no warp band feeds,
     * and the part of an edge block outside the dataset, stay zero. */
    memset(pImage, 0,
           static_cast<size_t>(nBlockXSize) * nBlockYSize *
               VOXAGetDataTypeSizeBytes(eDataType));
    return poWDS->ProcessBlockInto(nBlockXOff, nBlockYOff, nBand, pImage);
}

QOXErr VRTWarpedRasterBand::IWriteBlock(int nBlockXOff, int nBlockYOff,
                                        void *pImage)
{
    auto poWDS = static_cast<VRTWarpedDataset *>(poDS);
    /* The alpha band's values are the warp's; what is written is let
     * through and forgotten. */
    if (poWDS->m_poWarper != nullptr &&
        poWDS->m_poWarper->GetOptions() != nullptr &&
        nBand == poWDS->m_poWarper->GetOptions()->nDstAlphaBand)
        return QE_None;
    return VOXARasterBand::IWriteBlock(nBlockXOff, nBlockYOff, pImage);
}

QOXErr VRTWarpedRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff,
                                      int nYOff, int nXSize, int nYSize,
                                      void *pData, int nBufXSize,
                                      int nBufYSize, VOXADataType eBufType,
                                      int64_t nPixelSpace, int64_t nLineSpace,
                                      VOXARasterIOExtraArg *psExtraArg)
{
    /* The alpha values of the block being warped on this thread. */
    const AlphaCapture *psCapture = tl_psAlphaCapture;
    if (eRWFlag == VF_Write && psCapture != nullptr &&
        psCapture->poDS == poDS &&
        nXSize == nBufXSize && nYSize == nBufYSize &&
        nXOff >= psCapture->nXOff && nYOff >= psCapture->nYOff &&
        nXOff + nXSize <= psCapture->nXOff + psCapture->nXSize &&
        nYOff + nYSize <= psCapture->nYOff + psCapture->nYSize)
    {
        const int nDTSize = VOXAGetDataTypeSizeBytes(psCapture->eType);
        for (int iY = 0; iY < nYSize; ++iY)
        {
            VOXACopyWords(
                static_cast<const uint8_t *>(pData) + iY * nLineSpace, eBufType,
                static_cast<int>(nPixelSpace),
                static_cast<uint8_t *>(psCapture->pData) +
                    (static_cast<size_t>(nYOff - psCapture->nYOff + iY) *
                         psCapture->nStride +
                     (nXOff - psCapture->nXOff)) *
                        nDTSize,
                psCapture->eType, nDTSize, nXSize);
        }
        return QE_None;
    }
    return VRTRasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                    pData, nBufXSize, nBufYSize, eBufType,
                                    nPixelSpace, nLineSpace, psExtraArg);
}

QOXXMLNode *VRTWarpedRasterBand::SerializeToXML(const char *pszVRTPath)
{
    QOXXMLNode *psTree = VRTRasterBand::SerializeToXML(pszVRTPath);
    if (psTree != nullptr)
        QOXAddXMLAttributeAndValue(psTree, "subClass", "VRTWarpedRasterBand");
    return psTree;
}

int VRTWarpedRasterBand::GetOverviewCount()
{
    auto poWDS = static_cast<VRTWarpedDataset *>(poDS);
    poWDS->CreateImplicitOverviews();
    return poWDS->m_nOverviewCount;
}

VOXARasterBand *VRTWarpedRasterBand::GetOverview(int iOverview)
{
    if (iOverview < 0)
        return nullptr;
    auto poWDS = static_cast<VRTWarpedDataset *>(poDS);
    poWDS->CreateImplicitOverviews();
    if (iOverview >= poWDS->m_nOverviewCount)
        return nullptr;
    return poWDS->m_papoOverviews[iOverview]->GetRasterBand(nBand);
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

VOXADatasetH QOX_STDCALL VOXACreateWarpedVRT(VOXADatasetH hSrcDS, int nPixels,
                                             int nLines,
                                             double *padfGeoTransform,
                                             VOXAWarpOptions *psOptions)
{
    VALIDATE_POINTER1(hSrcDS, "VOXACreateWarpedVRT", nullptr);
    VALIDATE_POINTER1(psOptions, "VOXACreateWarpedVRT", nullptr);
    return VOXAFlatCall(
        "VOXACreateWarpedVRT", static_cast<VOXADatasetH>(nullptr),
        [&]() -> VOXADatasetH
        {
            auto poDS = new VRTWarpedDataset(nPixels, nLines);
            VOXAWarpResolveWorkingDataType(psOptions);
            psOptions->hDstDS = VOXADataset::ToHandle(poDS);
            poDS->SetGeoTransform(padfGeoTransform);

            /* A record without its band lists is refused by the warp
             * operation below, with a report. */
            const bool bHasBandLists = psOptions->panSrcBands != nullptr &&
                                       psOptions->panDstBands != nullptr;
            for (int i = 0; bHasBandLists && i < psOptions->nBandCount; ++i)
            {
                const int nDstBand = psOptions->panDstBands[i];
                while (poDS->GetRasterCount() < nDstBand)
                    poDS->AddBand(psOptions->eWorkingDataType, nullptr);
                auto poBand = static_cast<VRTWarpedRasterBand *>(
                    poDS->GetRasterBand(nDstBand));
                VOXARasterBand *poSrcBand = static_cast<VOXARasterBand *>(
                    VOXAGetRasterBand(hSrcDS, psOptions->panSrcBands[i]));
                if (poBand != nullptr && poSrcBand != nullptr)
                    poBand->CopyCommonInfoFrom(poSrcBand);
            }
            while (poDS->GetRasterCount() < psOptions->nDstAlphaBand)
                poDS->AddBand(psOptions->eWorkingDataType, nullptr);
            if (psOptions->nDstAlphaBand > 0)
                poDS->GetRasterBand(psOptions->nDstAlphaBand)
                    ->SetColorInterpretation(VCI_AlphaBand);

            const QOXErr eErr = poDS->Initialize(psOptions);
            if (eErr == QE_Failure)
            {
                psOptions->hDstDS = nullptr;
                delete poDS;
                return nullptr;
            }
            return VOXADataset::ToHandle(poDS);
        });
}

VOXADatasetH QOX_STDCALL VOXAAutoCreateWarpedVRT(
    VOXADatasetH hSrcDS, const char *pszSrcWKT, const char *pszDstWKT,
    VOXAWarpResampling eResampleAlg, double dfMaxError,
    const VOXAWarpOptions *psOptionsIn)
{
    return VOXAAutoCreateWarpedVRTEx(hSrcDS, pszSrcWKT, pszDstWKT,
                                     eResampleAlg, dfMaxError, psOptionsIn,
                                     nullptr);
}

VOXADatasetH QOX_STDCALL VOXAAutoCreateWarpedVRTEx(
    VOXADatasetH hSrcDS, const char *pszSrcWKT, const char *pszDstWKT,
    VOXAWarpResampling eResampleAlg, double dfMaxError,
    const VOXAWarpOptions *psOptionsIn, QSLConstList papszTransformerOptions)
{
    VALIDATE_POINTER1(hSrcDS, "VOXAAutoCreateWarpedVRT", nullptr);
    return VOXAFlatCall(
        "VOXAAutoCreateWarpedVRTEx", static_cast<VOXADatasetH>(nullptr),
        [&]() -> VOXADatasetH
        {
            VOXAWarpOptions *psWO = psOptionsIn != nullptr
                                        ? VOXACloneWarpOptions(psOptionsIn)
                                        : VOXACreateWarpOptions();
            psWO->eResampleAlg = eResampleAlg;
            psWO->hSrcDS = hSrcDS;
            VOXAWarpInitDefaultBandMapping(psWO, VOXAGetRasterCount(hSrcDS));

            if (psWO->padfSrcNoDataReal == nullptr &&
                psWO->padfDstNoDataReal == nullptr && psWO->nSrcAlphaBand == 0)
            {
                for (int i = 0; i < psWO->nBandCount; ++i)
                {
                    VOXARasterBandH hBand =
                        VOXAGetRasterBand(hSrcDS, psWO->panSrcBands[i]);
                    if (hBand == nullptr)
                        continue;
                    int bHasNoData = FALSE;
                    const double dfNoData =
                        VOXAGetRasterNoDataValue(hBand, &bHasNoData);
                    if (!bHasNoData)
                        continue;
                    int bClamped = FALSE;
                    int bRounded = FALSE;
                    VOXAAdjustValueToDataType(VOXAGetRasterDataType(hBand),
                                              dfNoData, &bClamped, &bRounded);
                    if (bClamped)
                        continue;
                    VOXAWarpInitNoDataReal(psWO, -1e10);
                    psWO->padfSrcNoDataReal[i] = dfNoData;
                    psWO->padfDstNoDataReal[i] = dfNoData;
                }
                if (psWO->padfDstNoDataReal != nullptr &&
                    QSLFetchNameValue(psWO->papszWarpOptions, "INIT_DEST") ==
                        nullptr)
                {
                    psWO->papszWarpOptions = QSLSetNameValue(
                        psWO->papszWarpOptions, "INIT_DEST", "NO_DATA");
                }
            }

            psWO->pfnTransformer = VOXAGenImgProjTransform;
            char **papszOptions = nullptr;
            if (pszSrcWKT != nullptr)
                papszOptions =
                    QSLSetNameValue(papszOptions, "SRC_SRS", pszSrcWKT);
            if (pszDstWKT != nullptr)
                papszOptions =
                    QSLSetNameValue(papszOptions, "DST_SRS", pszDstWKT);
            papszOptions = QSLMerge(papszOptions, papszTransformerOptions);
            psWO->pTransformerArg = VOXACreateGenImgProjTransformer2(
                psWO->hSrcDS, nullptr, papszOptions);
            QSLDestroy(papszOptions);
            if (psWO->pTransformerArg == nullptr)
            {
                VOXADestroyWarpOptions(psWO);
                return nullptr;
            }

            double adfDstGeoTransform[6] = {0, 1, 0, 0, 0, 1};
            int nDstPixels = 0;
            int nDstLines = 0;
            if (VOXASuggestedWarpOutput(hSrcDS, psWO->pfnTransformer,
                                        psWO->pTransformerArg,
                                        adfDstGeoTransform, &nDstPixels,
                                        &nDstLines) != QE_None)
            {
                VOXADestroyTransformer(psWO->pTransformerArg);
                VOXADestroyWarpOptions(psWO);
                return nullptr;
            }

            VOXASetGenImgProjTransformerDstGeoTransform(psWO->pTransformerArg,
                                                        adfDstGeoTransform);

            if (dfMaxError > 0.0)
            {
                psWO->pTransformerArg = VOXACreateApproxTransformer(
                    psWO->pfnTransformer, psWO->pTransformerArg, dfMaxError);
                psWO->pfnTransformer = VOXAApproxTransform;
                VOXAApproxTransformerOwnsSubtransformer(psWO->pTransformerArg,
                                                        TRUE);
            }

            VOXADatasetH hDstDS =
                VOXACreateWarpedVRT(hSrcDS, nDstPixels, nDstLines,
                                    adfDstGeoTransform, psWO);
            if (hDstDS == nullptr)
            {
                /* The transformer passes to the dataset only when one is
                 * made. */
                VOXADestroyTransformer(psWO->pTransformerArg);
            }
            VOXADestroyWarpOptions(psWO);

            if (hDstDS != nullptr)
            {
                VOXADataset *poDstDS = VOXADataset::FromHandle(hDstDS);
                VOXADataset *poSrcDS = VOXADataset::FromHandle(hSrcDS);
                if (pszDstWKT != nullptr)
                    poDstDS->SetProjection(pszDstWKT);
                else if (pszSrcWKT != nullptr)
                    poDstDS->SetProjection(pszSrcWKT);
                else if (poSrcDS->GetGCPCount() > 0)
                {
                    const ZEKSpatialReference *poSRS =
                        poSrcDS->GetGCPSpatialRef();
                    if (poSRS != nullptr)
                        poDstDS->SetSpatialRef(poSRS);
                }
                else
                {
                    const ZEKSpatialReference *poSRS = poSrcDS->GetSpatialRef();
                    if (poSRS != nullptr)
                        poDstDS->SetSpatialRef(poSRS);
                }
            }
            return hDstDS;
        });
}

QOXErr QOX_STDCALL VOXAInitializeWarpedVRT(VOXADatasetH hDS,
                                          VOXAWarpOptions *psWO)
{
    VALIDATE_POINTER1(hDS, "VOXAInitializeWarpedVRT", QE_Failure);
    return VOXAFlatCall(
        "VOXAInitializeWarpedVRT", QE_Failure,
        [&]() -> QOXErr
        {
            auto poDS =
                dynamic_cast<VRTWarpedDataset *>(VOXADataset::FromHandle(hDS));
            if (poDS == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "VOXAInitializeWarpedVRT(): not a warped dataset");
                return QE_Failure;
            }
            return poDS->Initialize(psWO);
        });
}
