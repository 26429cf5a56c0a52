/*
 * voxa_memdataset.cpp: the in-memory raster driver ("MEM").
 *
 * Window requests whose buffer size equals the window size never touch the
 * block cache: each line is one word copy straight between pixel memory
 * and the caller's buffer. Blocks are single lines, so what does go through
 * the cache (resampled reads, scaled writes) is one memory copy per line.
 */

#include "voxa_mem.h"
#include "voxa_mem_md.h"

#include "voxa_flat_p.h"

#include "qox_progress.h"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{

/* A strided run of values between memory and a buffer. The word copy
 * takes int strides; wider ones go a value at a time. */
void MEMCopyRun(const uint8_t *pabySrc, VOXADataType eSrcType,
                int64_t nSrcStride, uint8_t *pabyDst, VOXADataType eDstType,
                int64_t nDstStride, int nCount)
{
    constexpr int64_t nIntMin = std::numeric_limits<int>::min();
    constexpr int64_t nIntMax = std::numeric_limits<int>::max();
    if (nSrcStride >= nIntMin && nSrcStride <= nIntMax &&
        nDstStride >= nIntMin && nDstStride <= nIntMax)
    {
        VOXACopyWords64(pabySrc, eSrcType, static_cast<int>(nSrcStride),
                        pabyDst, eDstType, static_cast<int>(nDstStride),
                        nCount);
        return;
    }
    for (int i = 0; i < nCount; ++i)
        VOXACopyWords64(pabySrc + i * nSrcStride, eSrcType, 0,
                        pabyDst + i * nDstStride, eDstType, 0, 1);
}

/* A window of whole lines between memory and a buffer that lay its values
 * out alike, with nothing between them: one copy. Anything between values
 * or lines (other bands, padding) belongs to someone else and is left
 * alone, so such layouts go through the line copies. */
bool MEMCopyDenseWindow(VOXARWFlag eRWFlag, uint8_t *pabyMem,
                        VOXADataType eMemType, int64_t nPixelBytes,
                        int64_t nMemPixelOffset, int64_t nMemLineOffset,
                        int nXOff, int nYOff, int nXSize, int nYSize,
                        uint8_t *pabyBuf, VOXADataType eBufType,
                        int64_t nPixelSpace, int64_t nLineSpace)
{
    if (eMemType != eBufType || nPixelBytes <= 0 ||
        nMemPixelOffset != nPixelBytes || nPixelSpace != nPixelBytes ||
        nLineSpace != nMemLineOffset ||
        nMemLineOffset != nPixelBytes * nXSize)
        return false;
    uint8_t *pabyMemStart = pabyMem + static_cast<int64_t>(nYOff) *
                                          nMemLineOffset +
                            static_cast<int64_t>(nXOff) * nPixelBytes;
    const size_t nBytes = static_cast<size_t>(nMemLineOffset) * nYSize;
    if (eRWFlag == VF_Read)
        memcpy(pabyBuf, pabyMemStart, nBytes);
    else
        memcpy(pabyMemStart, pabyBuf, nBytes);
    return true;
}

void MEMFreeGCPs(int nCount, VOXA_GCP *pasGCPs)
{
    if (pasGCPs == nullptr)
        return;
    for (int i = 0; i < nCount; ++i)
    {
        VUQFree(pasGCPs[i].pszId);
        VUQFree(pasGCPs[i].pszInfo);
    }
    VUQFree(pasGCPs);
}

VOXA_GCP *MEMDuplicateGCPs(int nCount, const VOXA_GCP *pasGCPs)
{
    if (nCount <= 0 || pasGCPs == nullptr)
        return nullptr;
    auto pasCopy =
        static_cast<VOXA_GCP *>(QOXCalloc(nCount, sizeof(VOXA_GCP)));
    for (int i = 0; i < nCount; ++i)
    {
        pasCopy[i] = pasGCPs[i];
        pasCopy[i].pszId = QOXStrdup(pasGCPs[i].pszId);
        pasCopy[i].pszInfo = QOXStrdup(pasGCPs[i].pszInfo);
    }
    return pasCopy;
}

}  // namespace

/* ======================================================================== */
/*      MEMRasterBand                                                       */
/* ======================================================================== */

MEMRasterBand::MEMRasterBand(VOXADataset *poDSIn, int nBandIn,
                             uint8_t *pabyDataIn, VOXADataType eTypeIn,
                             int64_t nPixelOffsetIn, int64_t nLineOffsetIn,
                             int bAssumeOwnership, const char *pszPixelType)
    : pabyData(pabyDataIn), nPixelOffset(nPixelOffsetIn),
      nLineOffset(nLineOffsetIn), bOwnData(bAssumeOwnership)
{
    poDS = poDSIn;
    nBand = nBandIn;
    eAccess = poDSIn->GetAccess();
    eDataType = eTypeIn;
    nRasterXSize = poDSIn->GetRasterXSize();
    nRasterYSize = poDSIn->GetRasterYSize();
    nBlockXSize = nRasterXSize;
    nBlockYSize = 1;
    if (nPixelOffset == 0)
        nPixelOffset = VOXAGetDataTypeSizeBytes(eTypeIn);
    if (nLineOffset == 0)
        nLineOffset = nPixelOffset * static_cast<int64_t>(nRasterXSize);
    PamInitializeNoParent();
    if (pszPixelType != nullptr && EQUAL(pszPixelType, "SIGNEDBYTE"))
        SetMetadataItem("PIXELTYPE", "SIGNEDBYTE", "IMAGE_STRUCTURE");
}

MEMRasterBand::MEMRasterBand(uint8_t *pabyDataIn, VOXADataType eTypeIn,
                             int nXSizeIn, int nYSizeIn)
    : pabyData(pabyDataIn), bOwnData(TRUE)
{
    eAccess = VA_Update;
    eDataType = eTypeIn;
    nRasterXSize = nXSizeIn;
    nRasterYSize = nYSizeIn;
    nBlockXSize = nXSizeIn;
    nBlockYSize = 1;
    nPixelOffset = VOXAGetDataTypeSizeBytes(eTypeIn);
    nLineOffset = nPixelOffset * static_cast<int64_t>(nXSizeIn);
    PamInitializeNoParent();
}

MEMRasterBand::~MEMRasterBand()
{
    if (bOwnData)
        VUQFree(pabyData);
}

QOXErr MEMRasterBand::IReadBlock(int /* nBlockXOff */, int nBlockYOff,
                                 void *pImage)
{
    const int nWordSize = VOXAGetDataTypeSizeBytes(eDataType);
    const uint8_t *pabyLine = pabyData + nLineOffset * nBlockYOff;
    uint8_t *pabyOut = static_cast<uint8_t *>(pImage);
    if (nPixelOffset == nWordSize)
    {
        memcpy(pabyOut, pabyLine,
               static_cast<size_t>(nWordSize) * nBlockXSize);
    }
    else
    {
        for (int i = 0; i < nBlockXSize; ++i)
            memcpy(pabyOut + static_cast<size_t>(i) * nWordSize,
                   pabyLine + i * nPixelOffset, nWordSize);
    }
    return QE_None;
}

QOXErr MEMRasterBand::IWriteBlock(int /* nBlockXOff */, int nBlockYOff,
                                  void *pImage)
{
    const int nWordSize = VOXAGetDataTypeSizeBytes(eDataType);
    uint8_t *pabyLine = pabyData + nLineOffset * nBlockYOff;
    const uint8_t *pabyIn = static_cast<const uint8_t *>(pImage);
    if (nPixelOffset == nWordSize)
    {
        memcpy(pabyLine, pabyIn, static_cast<size_t>(nWordSize) * nBlockXSize);
    }
    else
    {
        for (int i = 0; i < nBlockXSize; ++i)
            memcpy(pabyLine + i * nPixelOffset,
                   pabyIn + static_cast<size_t>(i) * nWordSize, nWordSize);
    }
    return QE_None;
}

QOXErr MEMRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                int nXSize, int nYSize, void *pData,
                                int nBufXSize, int nBufYSize,
                                VOXADataType eBufType, int64_t nPixelSpace,
                                int64_t nLineSpace,
                                VOXARasterIOExtraArg *psExtraArg)
{
    if (nXSize != nBufXSize || nYSize != nBufYSize)
        return VOXARasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                         pData, nBufXSize, nBufYSize, eBufType,
                                         nPixelSpace, nLineSpace, psExtraArg);

    /* Cached blocks (of an earlier resampled write) must reach memory
     * first, or be overwritten by it. */
    VOXARasterBand::FlushCache(false);

    uint8_t *pabyBuf = static_cast<uint8_t *>(pData);
    if (MEMCopyDenseWindow(eRWFlag, pabyData, eDataType,
                           VOXAGetDataTypeSizeBytes(eDataType), nPixelOffset,
                           nLineOffset, nXOff, nYOff, nXSize, nYSize, pabyBuf,
                           eBufType, nPixelSpace, nLineSpace))
        return QE_None;
    for (int iLine = 0; iLine < nYSize; ++iLine)
    {
        uint8_t *pabyMem = pabyData +
                           (static_cast<int64_t>(nYOff) + iLine) * nLineOffset +
                           static_cast<int64_t>(nXOff) * nPixelOffset;
        uint8_t *pabyBufLine = pabyBuf + iLine * nLineSpace;
        if (eRWFlag == VF_Read)
            MEMCopyRun(pabyMem, eDataType, nPixelOffset, pabyBufLine, eBufType,
                       nPixelSpace, nXSize);
        else
            MEMCopyRun(pabyBufLine, eBufType, nPixelSpace, pabyMem, eDataType,
                       nPixelOffset, nXSize);
    }
    return QE_None;
}

bool MEMRasterBand::AllowsConcurrentWindowCopies()
{
    return !HasBlockCache();
}

int MEMRasterBand::GetOverviewCount()
{
    MEMDataset *poMemDS = dynamic_cast<MEMDataset *>(poDS);
    return poMemDS != nullptr ? poMemDS->m_nOverviewDSCount : 0;
}

VOXARasterBand *MEMRasterBand::GetOverview(int i)
{
    MEMDataset *poMemDS = dynamic_cast<MEMDataset *>(poDS);
    if (poMemDS == nullptr || i < 0 || i >= poMemDS->m_nOverviewDSCount)
        return nullptr;
    return poMemDS->m_papoOverviewDS[i]->GetRasterBand(nBand);
}

QOXErr MEMRasterBand::CreateMaskBand(int nFlagsIn)
{
    InvalidateMaskBand();

    MEMDataset *poMemDS = dynamic_cast<MEMDataset *>(poDS);
    if ((nFlagsIn & VMF_PER_DATASET) != 0 && nBand != 1 && poMemDS != nullptr)
    {
        VOXARasterBand *poFirst = poMemDS->GetRasterBand(1);
        return poFirst != nullptr ? poFirst->CreateMaskBand(nFlagsIn)
                                  : QE_Failure;
    }

    uint8_t *pabyMaskData = static_cast<uint8_t *>(
        VUQCallocVerbose(static_cast<size_t>(nRasterXSize),
                         static_cast<size_t>(nRasterYSize), __FILE__,
                         __LINE__));
    if (pabyMaskData == nullptr)
        return QE_Failure;

    nMaskFlags = nFlagsIn;
    bOwnMask = true;
    auto poMemMask =
        new MEMRasterBand(pabyMaskData, VDT_Byte, nRasterXSize, nRasterYSize);
    poMemMask->m_bIsMask = true;
    poMask = poMemMask;

    if ((nFlagsIn & VMF_PER_DATASET) != 0 && nBand == 1 && poMemDS != nullptr)
    {
        for (int i = 2; i <= poMemDS->GetRasterCount(); ++i)
        {
            MEMRasterBand *poOther =
                dynamic_cast<MEMRasterBand *>(poMemDS->GetRasterBand(i));
            if (poOther == nullptr)
                continue;
            poOther->InvalidateMaskBand();
            poOther->nMaskFlags = nFlagsIn;
            poOther->bOwnMask = false;
            poOther->poMask = poMask;
        }
    }
    return QE_None;
}

bool MEMRasterBand::IsMaskBand() const
{
    return m_bIsMask || VOXARasterBand::IsMaskBand();
}

/* ======================================================================== */
/*      MEMDataset                                                          */
/* ======================================================================== */

MEMDataset::MEMDataset()
{
    DisableReadWriteMutex();
}

MEMDataset::~MEMDataset()
{
    /* Dirty cached blocks are dropped rather than written: the memory may
     * already belong to someone else by now. */
    const bool bSuppressOnCloseBackup = bSuppressOnClose;
    bSuppressOnClose = true;
    FlushCache(true);
    bSuppressOnClose = bSuppressOnCloseBackup;

    MEMFreeGCPs(m_nGCPCount, m_pasGCPs);
    m_pasGCPs = nullptr;
    m_nGCPCount = 0;

    for (int i = 0; i < m_nOverviewDSCount; ++i)
        delete m_papoOverviewDS[i];
    VUQFree(m_papoOverviewDS);
    m_papoOverviewDS = nullptr;
    m_nOverviewDSCount = 0;

    m_poRootGroup.reset();
}

const ZEKSpatialReference *MEMDataset::GetSpatialRef() const
{
    return m_oSRS.IsEmpty() ? nullptr : &m_oSRS;
}

QOXErr MEMDataset::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    m_oSRS.Clear();
    if (poSRS != nullptr)
        m_oSRS = *poSRS;
    return QE_None;
}

QOXErr MEMDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, m_adfGeoTransform, sizeof(m_adfGeoTransform));
    return m_bGeoTransformSet ? QE_None : QE_Failure;
}

QOXErr MEMDataset::SetGeoTransform(double *padfTransform)
{
    memcpy(m_adfGeoTransform, padfTransform, sizeof(m_adfGeoTransform));
    m_bGeoTransformSet = true;
    return QE_None;
}

void *MEMDataset::GetInternalHandle(const char *pszRequest)
{
    if (pszRequest == nullptr || !EQUALN(pszRequest, "MEMORY", 6))
        return nullptr;
    const int nBandNumber = QOXScanLong(pszRequest + 6, 10);
    if (nBandNumber == 0)
        return nullptr;
    MEMRasterBand *poBand =
        dynamic_cast<MEMRasterBand *>(GetRasterBand(nBandNumber));
    return poBand != nullptr ? poBand->GetData() : nullptr;
}

int MEMDataset::GetGCPCount()
{
    return m_nGCPCount;
}

const VOXA_GCP *MEMDataset::GetGCPs()
{
    return m_pasGCPs;
}

const char *MEMDataset::_GetGCPProjection()
{
    return m_osGCPProjection.c_str();
}

const ZEKSpatialReference *MEMDataset::GetGCPSpatialRef() const
{
    return GetGCPSpatialRefFromOldGetGCPProjection();
}

QOXErr MEMDataset::_SetGCPs(int nNewCount, const VOXA_GCP *pasNewGCPList,
                            const char *pszGCPProjection)
{
    MEMFreeGCPs(m_nGCPCount, m_pasGCPs);
    m_osGCPProjection = pszGCPProjection != nullptr ? pszGCPProjection : "";
    m_nGCPCount = nNewCount > 0 && pasNewGCPList != nullptr ? nNewCount : 0;
    m_pasGCPs = MEMDuplicateGCPs(m_nGCPCount, pasNewGCPList);
    return QE_None;
}

QOXErr MEMDataset::SetGCPs(int nNewCount, const VOXA_GCP *pasNewGCPList,
                           const ZEKSpatialReference *poGCP_SRS)
{
    return OldSetGCPsFromNew(nNewCount, pasNewGCPList, poGCP_SRS);
}

QOXErr MEMDataset::CreateMaskBand(int nFlagsIn)
{
    VOXARasterBand *poFirstBand = GetRasterBand(1);
    if (poFirstBand == nullptr)
        return QE_Failure;
    return poFirstBand->CreateMaskBand(nFlagsIn | VMF_PER_DATASET);
}

std::shared_ptr<VOXAGroup> MEMDataset::GetRootGroup() const
{
    return m_poRootGroup;
}

/* ------------------------------------------------------------------------ */
/*      Overviews                                                           */
/* ------------------------------------------------------------------------ */

namespace
{
/* The first overview of the band that serves factor nLevel. */
bool MEMOverviewServes(VOXARasterBand *poBand, VOXARasterBand *poOvrBand,
                       int nLevel)
{
    const int nOvFactor = VOXAComputeOvFactor(
        poOvrBand->GetXSize(), poBand->GetXSize(), poOvrBand->GetYSize(),
        poBand->GetYSize());
    return nOvFactor == nLevel ||
           nOvFactor == VOXAOvLevelAdjust2(nLevel, poBand->GetXSize(),
                                           poBand->GetYSize());
}
}  // namespace

QOXErr MEMDataset::IBuildOverviews(const char *pszResampling, int nOverviews,
                                   const int *panOverviewList, int nListBands,
                                   const int *panBandList,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData)
{
    if (nBands == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Dataset has zero bands.");
        return QE_Failure;
    }
    if (nListBands != nBands)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Generation of overviews in MEM only"
                 "supported when operating on all bands.");
        return QE_Failure;
    }
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    if (nOverviews == 0)
    {
        for (int i = 0; i < m_nOverviewDSCount; ++i)
            delete m_papoOverviewDS[i];
        VUQFree(m_papoOverviewDS);
        m_papoOverviewDS = nullptr;
        m_nOverviewDSCount = 0;
        return QE_None;
    }

    // A factor below 1 would divide by zero or grow the raster.
    for (int i = 0; i < nOverviews; ++i)
    {
        if (panOverviewList[i] < 1)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "Invalid overview factor: %d", panOverviewList[i]);
            return QE_Failure;
        }
    }

    // Levels of these methods come each from the full resolution, one by
    // one, so that each level is built alone.
    if (nOverviews > 1 &&
        (STARTS_WITH_CI(pszResampling, "AVER") ||
         STARTS_WITH_CI(pszResampling, "GAUSS") ||
         EQUAL(pszResampling, "CUBIC") || EQUAL(pszResampling, "CUBICSPLINE") ||
         EQUAL(pszResampling, "LANCZOS") || EQUAL(pszResampling, "BILINEAR")))
    {
        double dfTotalPixels = 0;
        for (int i = 0; i < nOverviews; ++i)
            dfTotalPixels += static_cast<double>(nRasterXSize) * nRasterYSize /
                             (panOverviewList[i] * panOverviewList[i]);
        double dfAccPixels = 0;
        for (int i = 0; i < nOverviews; ++i)
        {
            const double dfPixels = static_cast<double>(nRasterXSize) *
                                    nRasterYSize /
                                    (panOverviewList[i] * panOverviewList[i]);
            void *pScaledProgress = VOXACreateScaledProgress(
                dfAccPixels / dfTotalPixels,
                (dfAccPixels + dfPixels) / dfTotalPixels, pfnProgress,
                pProgressData);
            const QOXErr eErr = IBuildOverviews(
                pszResampling, 1, &panOverviewList[i], nListBands,
                panBandList, VOXAScaledProgress, pScaledProgress);
            VOXADestroyScaledProgress(pScaledProgress);
            dfAccPixels += dfPixels;
            if (eErr == QE_Failure)
                return eErr;
        }
        return QE_None;
    }

    // Overview datasets for the factors that have none yet.
    VOXARasterBand *poBand = GetRasterBand(1);
    for (int i = 0; i < nOverviews; ++i)
    {
        bool bExisting = false;
        for (int j = 0; j < poBand->GetOverviewCount(); ++j)
        {
            VOXARasterBand *poOverview = poBand->GetOverview(j);
            if (poOverview != nullptr &&
                MEMOverviewServes(poBand, poOverview, panOverviewList[i]))
            {
                bExisting = true;
                break;
            }
        }
        if (bExisting)
            continue;

        MEMDataset *poOvrDS = new MEMDataset();
        poOvrDS->eAccess = VA_Update;
        poOvrDS->nRasterXSize =
            (nRasterXSize + panOverviewList[i] - 1) / panOverviewList[i];
        poOvrDS->nRasterYSize =
            (nRasterYSize + panOverviewList[i] - 1) / panOverviewList[i];
        for (int iBand = 0; iBand < nBands; ++iBand)
        {
            const VOXADataType eDT =
                GetRasterBand(iBand + 1)->GetRasterDataType();
            if (poOvrDS->AddBand(eDT, nullptr) != QE_None)
            {
                delete poOvrDS;
                return QE_Failure;
            }
        }
        m_nOverviewDSCount++;
        m_papoOverviewDS = static_cast<MEMDataset **>(VUQRealloc(
            m_papoOverviewDS, sizeof(MEMDataset *) * m_nOverviewDSCount));
        m_papoOverviewDS[m_nOverviewDSCount - 1] = poOvrDS;
    }

    // Fill them.
    QOXErr eErr = QE_None;
    for (int iBand = 0; iBand < nListBands && eErr == QE_None; ++iBand)
    {
        poBand = GetRasterBand(panBandList[iBand]);
        int bHasNoData = FALSE;
        const double dfNoData = poBand->GetNoDataValue(&bHasNoData);

        std::vector<VOXARasterBand *> apoOverviewBands;
        for (int i = 0; i < nOverviews; ++i)
        {
            for (int j = 0; j < poBand->GetOverviewCount(); ++j)
            {
                VOXARasterBand *poOverview = poBand->GetOverview(j);
                if (poOverview == nullptr)
                    continue;
                if (bHasNoData)
                    poOverview->SetNoDataValue(dfNoData);
                if (MEMOverviewServes(poBand, poOverview, panOverviewList[i]))
                {
                    apoOverviewBands.push_back(poOverview);
                    break;
                }
            }
        }
        if (apoOverviewBands.empty())
            continue;

        const int nCount = static_cast<int>(apoOverviewBands.size());
        std::vector<VOXARasterBandH> ahOverviewBands;
        for (VOXARasterBand *poOvr : apoOverviewBands)
            ahOverviewBands.push_back(VOXARasterBand::ToHandle(poOvr));

        double dfStart = static_cast<double>(iBand) / nListBands;
        VOXARasterBand *poMaskBand = nullptr;
        MEMRasterBand *poMemBand = dynamic_cast<MEMRasterBand *>(poBand);
        if (poMemBand != nullptr &&
            ((poMemBand->bOwnMask && poMemBand->poMask != nullptr) ||
             ((poMemBand->nMaskFlags & VMF_PER_DATASET) != 0 && iBand == 0)))
            poMaskBand = poBand->GetMaskBand();
        if (poMaskBand != nullptr &&
            dynamic_cast<MEMRasterBand *>(poMaskBand) != nullptr)
        {
            std::vector<VOXARasterBandH> ahMaskBands;
            for (VOXARasterBand *poOvr : apoOverviewBands)
            {
                MEMRasterBand *poMemOvr = static_cast<MEMRasterBand *>(poOvr);
                if (!poMemOvr->bOwnMask &&
                    (poMemOvr->nMaskFlags & VMF_PER_DATASET) == 0)
                    poMemOvr->CreateMaskBand(poBand->GetMaskFlags());
                ahMaskBands.push_back(
                    VOXARasterBand::ToHandle(poOvr->GetMaskBand()));
            }
            // The mask is its own mask while it is averaged.
            MEMRasterBand *poMemMask = static_cast<MEMRasterBand *>(poMaskBand);
            poMemMask->InvalidateMaskBand();
            poMemMask->poMask = poMemMask;
            poMemMask->bOwnMask = false;
            poMemMask->nMaskFlags = 0;
            void *pScaledProgress = VOXACreateScaledProgress(
                dfStart, (iBand + 0.5) / nListBands, pfnProgress,
                pProgressData);
            eErr = VOXARegenerateOverviews(
                VOXARasterBand::ToHandle(poMaskBand), nCount,
                ahMaskBands.data(), pszResampling, VOXAScaledProgress,
                pScaledProgress);
            VOXADestroyScaledProgress(pScaledProgress);
            poMemMask->poMask = nullptr;
            poMemMask->InvalidateMaskBand();
            if (eErr != QE_None)
                break;
            dfStart = (iBand + 0.5) / nListBands;
        }

        void *pScaledProgress = VOXACreateScaledProgress(
            dfStart, static_cast<double>(iBand + 1) / nListBands, pfnProgress,
            pProgressData);
        eErr = VOXARegenerateOverviews(VOXARasterBand::ToHandle(poBand),
                                       nCount, ahOverviewBands.data(),
                                       pszResampling, VOXAScaledProgress,
                                       pScaledProgress);
        VOXADestroyScaledProgress(pScaledProgress);
    }
    return eErr;
}

QOXErr MEMDataset::AddBand(VOXADataType eType, QSLConstList papszOptions)
{
    const int nBandId = GetRasterCount() + 1;
    const int nWordSize = VOXAGetDataTypeSizeBytes(eType);

    const char *pszDataPointer = QSLFetchNameValue(papszOptions, "DATAPOINTER");
    if (pszDataPointer != nullptr)
    {
        uint8_t *pabyData = static_cast<uint8_t *>(QOXScanPointer(
            pszDataPointer, static_cast<int>(strlen(pszDataPointer))));
        const char *pszOption = QSLFetchNameValue(papszOptions, "PIXELOFFSET");
        const int64_t nPixelOffset =
            pszOption != nullptr ? QOXAtoVIntBig(pszOption) : nWordSize;
        pszOption = QSLFetchNameValue(papszOptions, "LINEOFFSET");
        const int64_t nLineOffset =
            pszOption != nullptr
                ? QOXAtoVIntBig(pszOption)
                : nPixelOffset * static_cast<int64_t>(GetRasterXSize());
        SetBand(nBandId, new MEMRasterBand(this, nBandId, pabyData, eType,
                                           nPixelOffset, nLineOffset, FALSE));
        return QE_None;
    }

    uint8_t *pabyData = static_cast<uint8_t *>(VUQCallocVerbose(
        static_cast<size_t>(nWordSize) * static_cast<size_t>(GetRasterXSize()),
        static_cast<size_t>(GetRasterYSize()), __FILE__, __LINE__));
    if (pabyData == nullptr)
        return QE_Failure;
    SetBand(nBandId, new MEMRasterBand(
                         this, nBandId, pabyData, eType, nWordSize,
                         static_cast<int64_t>(nWordSize) * GetRasterXSize(),
                         TRUE));
    return QE_None;
}

QOXErr MEMDataset::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int nBandCount,
                             int *panBandMap, int64_t nPixelSpace,
                             int64_t nLineSpace, int64_t nBandSpace,
                             VOXARasterIOExtraArg *psExtraArg)
{
    if (nXSize != nBufXSize || nYSize != nBufYSize)
        return VOXADataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                      pData, nBufXSize, nBufYSize, eBufType,
                                      nBandCount, panBandMap, nPixelSpace,
                                      nLineSpace, nBandSpace, psExtraArg);

    const int nBufTypeSize = VOXAGetDataTypeSizeBytes(eBufType);
    if (nBandCount == GetRasterCount() && nBandCount > 1 &&
        nBandSpace == nBufTypeSize && nPixelSpace == nBandSpace * nBandCount)
    {
        /* Both the buffer and the memory pixel-interleaved over every band:
         * one word copy per line for all bands together. */
        MEMRasterBand *poFirst =
            dynamic_cast<MEMRasterBand *>(papoBands[0]);
        bool bInterleaved = poFirst != nullptr;
        const int nWordSize =
            bInterleaved ? VOXAGetDataTypeSizeBytes(poFirst->GetRasterDataType())
                         : 0;
        for (int i = 0; bInterleaved && i < nBandCount; ++i)
        {
            MEMRasterBand *poBand =
                dynamic_cast<MEMRasterBand *>(papoBands[i]);
            bInterleaved =
                panBandMap[i] == i + 1 && poBand != nullptr &&
                poBand->GetRasterDataType() == poFirst->GetRasterDataType() &&
                poBand->nPixelOffset == poFirst->nPixelOffset &&
                poBand->nLineOffset == poFirst->nLineOffset &&
                poFirst->nPixelOffset ==
                    static_cast<int64_t>(nBandCount) * nWordSize &&
                poBand->pabyData ==
                    poFirst->pabyData + static_cast<size_t>(i) * nWordSize;
        }
        if (bInterleaved)
        {
            FlushCache(false);
            const VOXADataType eMemType = poFirst->GetRasterDataType();
            uint8_t *pabyBuf = static_cast<uint8_t *>(pData);
            if (MEMCopyDenseWindow(eRWFlag, poFirst->pabyData, eMemType,
                                   poFirst->nPixelOffset, poFirst->nPixelOffset,
                                   poFirst->nLineOffset, nXOff, nYOff, nXSize,
                                   nYSize, pabyBuf, eBufType, nPixelSpace,
                                   nLineSpace))
                return QE_None;
            const int nValues = nXSize * nBandCount;
            for (int iLine = 0; iLine < nYSize; ++iLine)
            {
                uint8_t *pabyMem =
                    poFirst->pabyData +
                    (static_cast<int64_t>(nYOff) + iLine) *
                        poFirst->nLineOffset +
                    static_cast<int64_t>(nXOff) * poFirst->nPixelOffset;
                uint8_t *pabyBufLine = pabyBuf + iLine * nLineSpace;
                if (eRWFlag == VF_Read)
                    VOXACopyWords64(pabyMem, eMemType, nWordSize, pabyBufLine,
                                    eBufType, nBufTypeSize, nValues);
                else
                    VOXACopyWords64(pabyBufLine, eBufType, nBufTypeSize,
                                    pabyMem, eMemType, nWordSize, nValues);
            }
            return QE_None;
        }
    }

    return BandBasedRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                             nBufXSize, nBufYSize, eBufType, nBandCount,
                             panBandMap, nPixelSpace, nLineSpace, nBandSpace,
                             psExtraArg);
}

/* ------------------------------------------------------------------------ */
/*      Create                                                              */
/* ------------------------------------------------------------------------ */

MEMDataset *MEMDataset::Create(const char * /* pszFilename */, int nXSize,
                               int nYSize, int nBandsIn, VOXADataType eType,
                               QSLConstList papszOptions)
{
    /* Negative sizes would multiply into a plausible byte count. */
    if (nXSize < 0 || nYSize < 0)
    {
        VOXACheckDatasetDimensions(nXSize, nYSize);
        return nullptr;
    }

    const char *pszInterleave = QSLFetchNameValue(papszOptions, "INTERLEAVE");
    const bool bPixelInterleaved =
        pszInterleave != nullptr && EQUAL(pszInterleave, "PIXEL");
    const int nWordSize = VOXAGetDataTypeSize(eType) / 8;

    if (nBandsIn >= 1 && nWordSize >= 1)
    {
        if (std::numeric_limits<int>::max() / nWordSize < nBandsIn ||
            std::numeric_limits<int64_t>::max() /
                    (static_cast<int64_t>(nBandsIn) * nWordSize) <
                static_cast<int64_t>(nXSize) * nYSize)
        {
            QOXError(QE_Failure, QOXE_NoMemory, "Multiplication overflow");
            return nullptr;
        }
    }

    const size_t nPlaneBytes =
        static_cast<size_t>(nXSize) * static_cast<size_t>(nYSize) * nWordSize;
    std::vector<uint8_t *> apabyData;
    if (nBandsIn > 0)
    {
        if (bPixelInterleaved)
        {
            uint8_t *pabyAll = static_cast<uint8_t *>(VUQCallocVerbose(
                nPlaneBytes, static_cast<size_t>(nBandsIn), __FILE__,
                __LINE__));
            if (pabyAll == nullptr)
                return nullptr;
            apabyData.push_back(pabyAll);
        }
        else
        {
            for (int i = 0; i < nBandsIn; ++i)
            {
                uint8_t *pabyPlane = static_cast<uint8_t *>(
                    VUQCallocVerbose(1, nPlaneBytes, __FILE__, __LINE__));
                if (pabyPlane == nullptr)
                {
                    for (uint8_t *p : apabyData)
                        VUQFree(p);
                    return nullptr;
                }
                apabyData.push_back(pabyPlane);
            }
        }
    }

    MEMDataset *poDS = new MEMDataset();
    poDS->RasterInitialize(nXSize, nYSize);
    poDS->eAccess = VA_Update;

    const char *pszPixelType = QSLFetchNameValue(papszOptions, "PIXELTYPE");
    if (pszPixelType != nullptr && EQUAL(pszPixelType, "SIGNEDBYTE"))
        poDS->SetMetadataItem("PIXELTYPE", "SIGNEDBYTE", "IMAGE_STRUCTURE");
    if (bPixelInterleaved)
        poDS->SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");

    for (int iBand = 0; iBand < nBandsIn; ++iBand)
    {
        MEMRasterBand *poBand;
        if (bPixelInterleaved)
        {
            const int64_t nPixelOffset =
                static_cast<int64_t>(nWordSize) * nBandsIn;
            poBand = new MEMRasterBand(
                poDS, iBand + 1,
                apabyData[0] + static_cast<size_t>(iBand) * nWordSize, eType,
                nPixelOffset, nPixelOffset * nXSize, iBand == 0);
        }
        else
        {
            poBand = new MEMRasterBand(
                poDS, iBand + 1, apabyData[iBand], eType, nWordSize,
                static_cast<int64_t>(nWordSize) * nXSize, TRUE);
        }
        poDS->SetBand(iBand + 1, poBand);
    }
    return poDS;
}

/* ------------------------------------------------------------------------ */
/*      Open                                                                */
/* ------------------------------------------------------------------------ */

VOXADataset *MEMDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!STARTS_WITH_CI(poOpenInfo->pszFilename, "MEM:::") ||
        poOpenInfo->fpL != nullptr)
        return nullptr;

    /* The name hands over an address to read and write at: any dataset
     * name that reaches the open road (one written in a virtual raster
     * file, say) could otherwise point it anywhere. */
    if (!QOXTestBool(QOXGetConfigOption("VOXA_MEM_ENABLE_OPEN", "NO")))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Opening a MEM dataset with the MEM:::DATAPOINTER= syntax "
                 "is disabled, as it reads and writes memory at an address "
                 "given in the dataset name. Set the configuration option "
                 "VOXA_MEM_ENABLE_OPEN to YES to allow it.");
        return nullptr;
    }

    QOXStringList aosOptions(
        QSLTokenizeStringComplex(poOpenInfo->pszFilename + strlen("MEM:::"),
                                 ",", TRUE, FALSE),
        TRUE);

    const char *pszPixels = aosOptions.FetchNameValue("PIXELS");
    const char *pszLines = aosOptions.FetchNameValue("LINES");
    const char *pszDataPointer = aosOptions.FetchNameValue("DATAPOINTER");
    if (pszPixels == nullptr || pszLines == nullptr || pszDataPointer == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Missing required field (one of PIXELS, LINES or "
                 "DATAPOINTER).  Unable to access in-memory array.");
        return nullptr;
    }

    auto poDS = std::make_unique<MEMDataset>();
    poDS->RasterInitialize(atoi(pszPixels), atoi(pszLines));
    poDS->eAccess = poOpenInfo->eAccess;

    const char *pszBands = aosOptions.FetchNameValue("BANDS");
    const int nBandCount = pszBands != nullptr ? atoi(pszBands) : 1;
    if (!VOXACheckDatasetDimensions(poDS->GetRasterXSize(),
                                    poDS->GetRasterYSize()) ||
        !VOXACheckBandCount(nBandCount, TRUE))
        return nullptr;

    VOXADataType eType = VDT_Byte;
    const char *pszDataType = aosOptions.FetchNameValue("DATATYPE");
    if (pszDataType != nullptr)
    {
        const int nTypeNumber = atoi(pszDataType);
        if (nTypeNumber >= VDT_Byte && nTypeNumber < VDT_TypeCount)
        {
            eType = static_cast<VOXADataType>(nTypeNumber);
        }
        else
        {
            eType = VDT_Unknown;
            bool bFound = false;
            for (int i = 0; i < VDT_TypeCount; ++i)
            {
                const char *pszName =
                    VOXAGetDataTypeName(static_cast<VOXADataType>(i));
                if (pszName != nullptr && EQUAL(pszName, pszDataType))
                {
                    eType = static_cast<VOXADataType>(i);
                    bFound = true;
                    break;
                }
            }
            if (!bFound || eType == VDT_Unknown)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "DATATYPE=%s not recognised.", pszDataType);
                return nullptr;
            }
        }
    }

    const int nWordSize = VOXAGetDataTypeSizeBytes(eType);
    const char *pszOption = aosOptions.FetchNameValue("PIXELOFFSET");
    const int64_t nPixelOffset =
        pszOption != nullptr
            ? static_cast<int64_t>(QOXScanUIntBig(
                  pszOption, static_cast<int>(strlen(pszOption))))
            : nWordSize;
    pszOption = aosOptions.FetchNameValue("LINEOFFSET");
    const int64_t nLineOffset =
        pszOption != nullptr
            ? static_cast<int64_t>(QOXScanUIntBig(
                  pszOption, static_cast<int>(strlen(pszOption))))
            : nPixelOffset * poDS->GetRasterXSize();
    pszOption = aosOptions.FetchNameValue("BANDOFFSET");
    const int64_t nBandOffset =
        pszOption != nullptr
            ? static_cast<int64_t>(QOXScanUIntBig(
                  pszOption, static_cast<int>(strlen(pszOption))))
            : nLineOffset * poDS->GetRasterYSize();

    uint8_t *pabyData = static_cast<uint8_t *>(QOXScanPointer(
        pszDataPointer, static_cast<int>(strlen(pszDataPointer))));
    for (int iBand = 0; iBand < nBandCount; ++iBand)
    {
        poDS->SetBand(iBand + 1,
                      new MEMRasterBand(poDS.get(), iBand + 1, pabyData, eType,
                                        nPixelOffset, nLineOffset, FALSE));
        pabyData += nBandOffset;
    }

    const char *pszGeoTransform = aosOptions.FetchNameValue("GEOTRANSFORM");
    if (pszGeoTransform != nullptr)
    {
        QOXStringList aosValues(
            QSLTokenizeStringComplex(pszGeoTransform, "/", TRUE, FALSE), TRUE);
        if (aosValues.size() == 6)
        {
            double adfGT[6];
            for (int i = 0; i < 6; ++i)
                adfGT[i] = QOXScanDouble(aosValues[i],
                                         static_cast<int>(strlen(aosValues[i])));
            poDS->SetGeoTransform(adfGT);
        }
    }

    return poDS.release();
}

/* ------------------------------------------------------------------------ */
/*      Flat band constructors and the driver                               */
/* ------------------------------------------------------------------------ */

VOXARasterBandH QOX_STDCALL MEMCreateRasterBandEx(VOXADatasetH hDS, int nBand,
                                                  uint8_t *pabyData,
                                                  VOXADataType eType,
                                                  int64_t nPixelOffset,
                                                  int64_t nLineOffset,
                                                  int bAssumeOwnership)
{
    VALIDATE_POINTER1(hDS, "MEMCreateRasterBandEx", nullptr);
    return VOXAFlatCall<VOXARasterBandH>(
        "MEMCreateRasterBandEx", nullptr,
        [&]() -> VOXARasterBandH
        {
            return VOXARasterBand::ToHandle(new (std::nothrow) MEMRasterBand(
                VOXADataset::FromHandle(hDS), nBand, pabyData, eType,
                nPixelOffset, nLineOffset, bAssumeOwnership));
        });
}

VOXARasterBandH QOX_STDCALL MEMCreateRasterBand(VOXADatasetH hDS, int nBand,
                                                uint8_t *pabyData,
                                                VOXADataType eType,
                                                int nPixelOffset,
                                                int nLineOffset,
                                                int bAssumeOwnership)
{
    VALIDATE_POINTER1(hDS, "MEMCreateRasterBand", nullptr);
    return MEMCreateRasterBandEx(hDS, nBand, pabyData, eType, nPixelOffset,
                                 nLineOffset, bAssumeOwnership);
}

namespace
{

int MEMDatasetIdentify(VOXAOpenInfo *poOpenInfo)
{
    return STARTS_WITH(poOpenInfo->pszFilename, "MEM:::") &&
                   poOpenInfo->fpL == nullptr
               ? TRUE
               : FALSE;
}

VOXADataset *MEMDatasetCreate(const char *pszFilename, int nXSize, int nYSize,
                              int nBands, VOXADataType eType,
                              QSLConstList papszOptions)
{
    return MEMDataset::Create(pszFilename, nXSize, nYSize, nBands, eType,
                              papszOptions);
}

QOXErr MEMDatasetDelete(const char * /* pszFilename */)
{
    /* Nothing of an in-memory dataset outlives it. */
    return QE_None;
}

}  // namespace

VOXADataset *MEMDataset::CreateMultiDimensional(
    const char *pszFilename, QSLConstList /* papszRootGroupOptions */,
    QSLConstList /* papszOptions */)
{
    auto poDS = new MEMDataset();
    poDS->SetDescription(pszFilename);
    poDS->m_poRootGroup = std::make_shared<MEMGroup>(std::string(), nullptr);
    return poDS;
}

void QOX_STDCALL VOXARegister_MEM()
{
    if (VOXAGetDriverByName("MEM") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("MEM");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DCAP_MULTIDIM_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "In Memory Raster");
    poDriver->SetMetadataItem(
        "DMD_CREATIONDATATYPES",
        "Byte Int16 UInt16 Int32 UInt32 Int64 UInt64 Float32 Float64 "
        "CInt16 CInt32 CFloat32 CFloat64");
    poDriver->SetMetadataItem("DCAP_COORDINATE_EPOCH", "YES");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "   <Option name='INTERLEAVE' type='string-select' default='BAND'>"
        "       <Value>BAND</Value>"
        "       <Value>PIXEL</Value>"
        "   </Option>"
        "</CreationOptionList>");

    poDriver->OpenFunc = MEMDataset::Open;
    poDriver->IdentifyFunc = MEMDatasetIdentify;
    poDriver->CreateFunc = MEMDatasetCreate;
    poDriver->CreateMultiDimensionalFunc = MEMDataset::CreateMultiDimensional;
    poDriver->DeleteFunc = MEMDatasetDelete;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
