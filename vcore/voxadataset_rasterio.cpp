/*
 * voxadataset_rasterio.cpp: raster I/O over several bands of a dataset, the
 * checks it shares with read advice, the dataset-level cache flush, and the
 * read/write mutex that serialises a dataset opened for update between the
 * caller's threads and the block cache.
 */

#include "voxa_core_p.h"
#include "voxa_priv.h"

#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_progress.h"
#include "voxa_flat_p.h"

#include <climits>
#include <mutex>

namespace
{
/* Guards the one-time decision about a dataset's read/write mutex and its
 * creation; the hot paths only read the published state. */
std::mutex g_oRWMutexCreation;

constexpr double RW_MUTEX_WAIT = 1000.0;

int LoadState(const int *pnState)
{
    return __atomic_load_n(pnState, __ATOMIC_ACQUIRE);
}

void StoreState(int *pnState, int nState)
{
    __atomic_store_n(pnState, nState, __ATOMIC_RELEASE);
}

bool IsGenericResampling(VOXARIOResampleAlg eResampling)
{
    return eResampling == VRIO_Bilinear || eResampling == VRIO_Cubic ||
           eResampling == VRIO_CubicSpline || eResampling == VRIO_Lanczos;
}
}  // namespace

/* ------------------------------------------------------------------------ */
/*      Checked entry                                                       */
/* ------------------------------------------------------------------------ */

QOXErr VOXADataset::ValidateRasterIOOrAdviseReadParameters(
    const char *pszCallingFunc, int *pbStopProcessingOnCENone, int nXOff,
    int nYOff, int nXSize, int nYSize, int nBufXSize, int nBufYSize,
    int nBandCount, int *panBandMap)
{
    if (nXSize < 1 || nYSize < 1 || nBufXSize < 1 || nBufYSize < 1)
    {
        QOXDebug("VOXA",
                 "%s skipped for odd window or buffer size.\n"
                 "  Window = (%d,%d)x%dx%d\n"
                 "  Buffer = %dx%d",
                 pszCallingFunc, nXOff, nYOff, nXSize, nYSize, nBufXSize,
                 nBufYSize);
        *pbStopProcessingOnCENone = TRUE;
        return QE_None;
    }

    QOXErr eErr = QE_None;
    *pbStopProcessingOnCENone = FALSE;

    if (nXOff < 0 || nXOff > INT_MAX - nXSize ||
        nXOff + nXSize > nRasterXSize || nYOff < 0 ||
        nYOff > INT_MAX - nYSize || nYOff + nYSize > nRasterYSize)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Access window out of range in %s.  Requested "
                    "(%d,%d) of size %dx%d on raster of %dx%d.",
                    pszCallingFunc, nXOff, nYOff, nXSize, nYSize,
                    nRasterXSize, nRasterYSize);
        eErr = QE_Failure;
    }

    if (panBandMap == nullptr && nBandCount > GetRasterCount())
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "%s: nBandCount cannot be greater than %d",
                    pszCallingFunc, GetRasterCount());
        eErr = QE_Failure;
    }

    for (int i = 0; i < nBandCount && eErr == QE_None; ++i)
    {
        const int iBand = panBandMap != nullptr ? panBandMap[i] : i + 1;
        if (iBand < 1 || iBand > GetRasterCount())
        {
            ReportError(QE_Failure, QOXE_BadArgument,
                        "%s: panBandMap[%d] = %d, this band does not exist on "
                        "dataset.",
                        pszCallingFunc, i, iBand);
            eErr = QE_Failure;
        }
        else if (papoBands[iBand - 1] == nullptr)
        {
            ReportError(QE_Failure, QOXE_BadArgument,
                        "%s: panBandMap[%d]=%d, this band should exist but "
                        "is NULL!",
                        pszCallingFunc, i, iBand);
            eErr = QE_Failure;
        }
    }
    return eErr;
}

QOXErr VOXADataset::RasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int nBandCount,
                             int *panBandMap, int64_t nPixelSpace,
                             int64_t nLineSpace, int64_t nBandSpace,
                             VOXARasterIOExtraArg *psExtraArg)
{
    VOXARasterIOExtraArg sExtraArg;
    if (psExtraArg == nullptr)
    {
        INIT_RASTERIO_EXTRA_ARG(sExtraArg);
        sExtraArg.dfWinXOff = nXOff;
        sExtraArg.dfWinYOff = nYOff;
        sExtraArg.dfWinXSize = nXSize;
        sExtraArg.dfWinYSize = nYSize;
        psExtraArg = &sExtraArg;
    }
    else if (psExtraArg->nVersion != RASTERIO_EXTRA_ARG_CURRENT_VERSION)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Unhandled version of VOXARasterIOExtraArg");
        return QE_Failure;
    }

    VOXAApplyDefaultIOResampling(psExtraArg, nXSize, nYSize, nBufXSize,
                                 nBufYSize);

    if (pData == nullptr)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "The buffer into which the data should be read is null");
        return QE_Failure;
    }

    if (eRWFlag != VF_Read && eRWFlag != VF_Write)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "eRWFlag = %d, only VF_Read (0) and VF_Write (1) are "
                    "legal.",
                    static_cast<int>(eRWFlag));
        return QE_Failure;
    }
    if (eRWFlag == VF_Write && eAccess != VA_Update)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Write operation not permitted on dataset opened in "
                    "read-only mode");
        return QE_Failure;
    }

    int bStopProcessing = FALSE;
    QOXErr eErr = ValidateRasterIOOrAdviseReadParameters(
        "RasterIO()", &bStopProcessing, nXOff, nYOff, nXSize, nYSize,
        nBufXSize, nBufYSize, nBandCount, panBandMap);
    if (eErr != QE_None || bStopProcessing)
        return eErr;

    if (nPixelSpace == 0)
        nPixelSpace = VOXAGetDataTypeSizeBytes(eBufType);
    // Default spacings that would wrap around could only address memory
    // outside any buffer.
    if ((nLineSpace == 0 &&
         __builtin_mul_overflow(nPixelSpace, nBufXSize, &nLineSpace)) ||
        (nBandSpace == 0 && nBandCount > 1 &&
         __builtin_mul_overflow(nLineSpace, nBufYSize, &nBandSpace)))
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Integer overflow in buffer spacing of RasterIO()");
        return QE_Failure;
    }
    if (VOXABufferExtentOverflows(nPixelSpace, nLineSpace, nBandSpace,
                                  nBufXSize, nBufYSize, nBandCount,
                                  VOXAGetDataTypeSizeBytes(eBufType)))
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Integer overflow in buffer spacing of RasterIO()");
        return QE_Failure;
    }

    int anBandMap[] = {1, 2, 3, 4};
    std::vector<int> anAllBands;
    if (panBandMap == nullptr)
    {
        if (nBandCount > 4)
        {
            try
            {
                anAllBands.resize(static_cast<size_t>(nBandCount));
            }
            catch (const std::exception &)
            {
                ReportError(QE_Failure, QOXE_NoMemory,
                            "Out of memory while allocating band map array");
                return QE_Failure;
            }
            for (int i = 0; i < nBandCount; ++i)
                anAllBands[i] = i + 1;
            panBandMap = anAllBands.data();
        }
        else
        {
            panBandMap = anBandMap;
        }
    }

    const int bCallLeave = EnterReadWrite(eRWFlag);
    if (bForceCachedIO)
        eErr = BlockBasedRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                  nBufXSize, nBufYSize, eBufType, nBandCount,
                                  panBandMap, nPixelSpace, nLineSpace,
                                  nBandSpace, psExtraArg);
    else
        eErr = IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                         nBufXSize, nBufYSize, eBufType, nBandCount,
                         panBandMap, nPixelSpace, nLineSpace, nBandSpace,
                         psExtraArg);
    if (bCallLeave)
        LeaveReadWrite();
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Default multi-band transfer                                         */
/* ------------------------------------------------------------------------ */

QOXErr VOXADataset::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                              int nXSize, int nYSize, void *pData,
                              int nBufXSize, int nBufYSize,
                              VOXADataType eBufType, int nBandCount,
                              int *panBandMap, int64_t nPixelSpace,
                              int64_t nLineSpace, int64_t nBandSpace,
                              VOXARasterIOExtraArg *psExtraArg)
{
    const bool bHasSubpixelShift =
        psExtraArg->bFloatWindowValid &&
        psExtraArg->eResampling != VRIO_NearestNeighbour &&
        (nXOff != psExtraArg->dfWinXOff || nYOff != psExtraArg->dfWinYOff);

    if (!bHasSubpixelShift && nXSize == nBufXSize && nYSize == nBufYSize &&
        nBandCount > 1)
    {
        const char *pszInterleave =
            GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE");
        if (pszInterleave != nullptr && EQUAL(pszInterleave, "PIXEL"))
            return BlockBasedRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                      pData, nBufXSize, nBufYSize, eBufType,
                                      nBandCount, panBandMap, nPixelSpace,
                                      nLineSpace, nBandSpace, psExtraArg);
    }

    if (eRWFlag != VF_Read || !IsGenericResampling(psExtraArg->eResampling) ||
        (nXSize == nBufXSize && nYSize == nBufYSize) || nBandCount <= 1)
    {
        return BandBasedRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                 nBufXSize, nBufYSize, eBufType, nBandCount,
                                 panBandMap, nPixelSpace, nLineSpace,
                                 nBandSpace, psExtraArg);
    }

    if (nBufXSize < nXSize && nBufYSize < nYSize && AreOverviewsEnabled())
    {
        int bTried = FALSE;
        const QOXErr eErr = TryOverviewRasterIO(
            eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nBandCount, panBandMap, nPixelSpace,
            nLineSpace, nBandSpace, psExtraArg, &bTried);
        if (bTried)
            return eErr;
    }

    // The leading bands that can be resampled together.
    VOXADataType eFirstBandDT = VDT_Unknown;
    int nFirstMaskFlags = 0;
    VOXARasterBand *poFirstMaskBand = nullptr;
    int nOKBands = 0;
    for (int i = 0; i < nBandCount; ++i)
    {
        VOXARasterBand *poBand = GetRasterBand(panBandMap[i]);
        if (poBand == nullptr)
            break;
        if ((nBufXSize < nXSize || nBufYSize < nYSize) &&
            poBand->GetOverviewCount() > 0)
            break;
        if (poBand->GetColorTable() != nullptr)
            break;
        const VOXADataType eDT = poBand->GetRasterDataType();
        if (VOXADataTypeIsComplex(eDT))
            break;
        const int nMaskFlags = poBand->GetMaskFlags();
        if (nMaskFlags == VMF_NODATA)
            break;
        if (i == 0)
        {
            eFirstBandDT = eDT;
            nFirstMaskFlags = nMaskFlags;
            poFirstMaskBand = poBand->GetMaskBand();
        }
        else
        {
            if (eDT != eFirstBandDT)
                break;
            if (!(nFirstMaskFlags == VMF_ALL_VALID &&
                  nMaskFlags == VMF_ALL_VALID) &&
                poBand->GetMaskBand() != poFirstMaskBand)
                break;
        }
        ++nOKBands;
    }

    VOXAProgressCallback pfnProgressGlobal = psExtraArg->pfnProgressFunc;
    void *pProgressDataGlobal = psExtraArg->pProgressArg;

    QOXErr eErr = QE_None;
    if (nOKBands > 0)
    {
        if (nOKBands < nBandCount)
        {
            psExtraArg->pfnProgressFunc = VOXAScaledProgress;
            psExtraArg->pProgressArg = VOXACreateScaledProgress(
                0.0, static_cast<double>(nOKBands) / nBandCount,
                pfnProgressGlobal, pProgressDataGlobal);
            if (psExtraArg->pProgressArg == nullptr)
                psExtraArg->pfnProgressFunc = nullptr;
        }
        eErr = RasterIOResampled(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                 nBufXSize, nBufYSize, eBufType, nOKBands,
                                 panBandMap, nPixelSpace, nLineSpace,
                                 nBandSpace, psExtraArg);
        if (nOKBands < nBandCount)
            VOXADestroyScaledProgress(psExtraArg->pProgressArg);
    }
    if (eErr == QE_None && nOKBands < nBandCount)
    {
        if (nOKBands > 0)
        {
            psExtraArg->pfnProgressFunc = VOXAScaledProgress;
            psExtraArg->pProgressArg = VOXACreateScaledProgress(
                static_cast<double>(nOKBands) / nBandCount, 1.0,
                pfnProgressGlobal, pProgressDataGlobal);
            if (psExtraArg->pProgressArg == nullptr)
                psExtraArg->pfnProgressFunc = nullptr;
        }
        eErr = BandBasedRasterIO(
            eRWFlag, nXOff, nYOff, nXSize, nYSize,
            static_cast<uint8_t *>(pData) + nBandSpace * nOKBands, nBufXSize,
            nBufYSize, eBufType, nBandCount - nOKBands, panBandMap + nOKBands,
            nPixelSpace, nLineSpace, nBandSpace, psExtraArg);
        if (nOKBands > 0)
            VOXADestroyScaledProgress(psExtraArg->pProgressArg);
    }

    psExtraArg->pfnProgressFunc = pfnProgressGlobal;
    psExtraArg->pProgressArg = pProgressDataGlobal;
    return eErr;
}

QOXErr VOXADataset::BandBasedRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                      int nXSize, int nYSize, void *pData,
                                      int nBufXSize, int nBufYSize,
                                      VOXADataType eBufType, int nBandCount,
                                      int *panBandMap, int64_t nPixelSpace,
                                      int64_t nLineSpace, int64_t nBandSpace,
                                      VOXARasterIOExtraArg *psExtraArg)
{
    VOXAProgressCallback pfnProgressGlobal = psExtraArg->pfnProgressFunc;
    void *pProgressDataGlobal = psExtraArg->pProgressArg;

    QOXErr eErr = QE_None;
    for (int iBandIndex = 0; iBandIndex < nBandCount && eErr == QE_None;
         ++iBandIndex)
    {
        VOXARasterBand *poBand = GetRasterBand(panBandMap[iBandIndex]);
        if (poBand == nullptr)
        {
            eErr = QE_Failure;
            break;
        }

        uint8_t *pabyBandData =
            static_cast<uint8_t *>(pData) + iBandIndex * nBandSpace;

        if (nBandCount > 1)
        {
            psExtraArg->pfnProgressFunc = VOXAScaledProgress;
            psExtraArg->pProgressArg = VOXACreateScaledProgress(
                1.0 * iBandIndex / nBandCount,
                1.0 * (iBandIndex + 1) / nBandCount, pfnProgressGlobal,
                pProgressDataGlobal);
            if (psExtraArg->pProgressArg == nullptr)
                psExtraArg->pfnProgressFunc = nullptr;
        }

        eErr = poBand->IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                 pabyBandData, nBufXSize, nBufYSize, eBufType,
                                 nPixelSpace, nLineSpace, psExtraArg);

        if (nBandCount > 1)
            VOXADestroyScaledProgress(psExtraArg->pProgressArg);
    }

    psExtraArg->pfnProgressFunc = pfnProgressGlobal;
    psExtraArg->pProgressArg = pProgressDataGlobal;
    return eErr;
}

QOXErr VOXADataset::AdviseRead(int nXOff, int nYOff, int nXSize, int nYSize,
                               int nBufXSize, int nBufYSize, VOXADataType eDT,
                               int nBandCount, int *panBandMap,
                               QSLConstList papszOptions)
{
    int bStopProcessing = FALSE;
    QOXErr eErr = ValidateRasterIOOrAdviseReadParameters(
        "AdviseRead()", &bStopProcessing, nXOff, nYOff, nXSize, nYSize,
        nBufXSize, nBufYSize, nBandCount, panBandMap);
    if (eErr != QE_None || bStopProcessing)
        return eErr;

    for (int iBand = 0; iBand < nBandCount; ++iBand)
    {
        VOXARasterBand *poBand =
            GetRasterBand(panBandMap != nullptr ? panBandMap[iBand] : iBand + 1);
        if (poBand == nullptr)
            return QE_Failure;
        eErr = poBand->AdviseRead(nXOff, nYOff, nXSize, nYSize, nBufXSize,
                                  nBufYSize, eDT, papszOptions);
        if (eErr != QE_None)
            return eErr;
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Flushing                                                            */
/* ------------------------------------------------------------------------ */

void VOXADataset::FlushCache(bool bAtClosing)
{
    for (int i = 0; papoBands != nullptr && i < nBands; ++i)
    {
        if (papoBands[i] != nullptr)
            papoBands[i]->FlushCache(bAtClosing);
    }
    // Layers have nothing to synchronise until the vector side provides
    // them.
}

QOXErr VOXADataset::BlockBasedFlushCache(bool bAtClosing)
{
    VOXARasterBand *poBand1 =
        papoBands != nullptr && nBands > 0 ? papoBands[0] : nullptr;
    if (poBand1 == nullptr || (bSuppressOnClose && bAtClosing))
    {
        VOXADataset::FlushCache(bAtClosing);
        return QE_None;
    }

    int nBlockXSize = 0;
    int nBlockYSize = 0;
    poBand1->GetBlockSize(&nBlockXSize, &nBlockYSize);
    for (int iBand = 1; iBand < nBands; ++iBand)
    {
        int nThisBlockXSize = 0;
        int nThisBlockYSize = 0;
        VOXARasterBand *poBand = papoBands[iBand];
        if (poBand == nullptr)
            continue;
        poBand->GetBlockSize(&nThisBlockXSize, &nThisBlockYSize);
        if (nThisBlockXSize != nBlockXSize || nThisBlockYSize != nBlockYSize)
        {
            VOXADataset::FlushCache(bAtClosing);
            return QE_None;
        }
    }

    for (int iY = 0; iY < poBand1->nBlocksPerColumn; ++iY)
    {
        for (int iX = 0; iX < poBand1->nBlocksPerRow; ++iX)
        {
            for (int iBand = 0; iBand < nBands; ++iBand)
            {
                VOXARasterBand *poBand = papoBands[iBand];
                // A band that never cached a block has nothing to write.
                VOXAAbstractBandBlockCache *poCache =
                    poBand != nullptr ? poBand->poBandBlockCache.load()
                                      : nullptr;
                if (poCache == nullptr || !poCache->IsCacheReady())
                    continue;
                const QOXErr eErr = poBand->FlushBlock(iX, iY, TRUE);
                if (eErr != QE_None)
                    return eErr;
            }
        }
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Overviews switch                                                    */
/* ------------------------------------------------------------------------ */

bool VOXADataset::AreOverviewsEnabled() const
{
    return m_poPrivate == nullptr || m_poPrivate->m_bOverviewsEnabled;
}

void VOXADataset::SetEnableOverviews(bool bEnable)
{
    if (m_poPrivate != nullptr)
        m_poPrivate->m_bOverviewsEnabled = bEnable;
}

/* ------------------------------------------------------------------------ */
/*      Read/write mutex                                                    */
/* ------------------------------------------------------------------------ */

int VOXADataset::EnterReadWrite(VOXARWFlag eRWFlag)
{
    if (m_poPrivate == nullptr)
        return FALSE;
    if (m_poPrivate->poParentDataset != nullptr)
        return m_poPrivate->poParentDataset->EnterReadWrite(eRWFlag);
    if (eAccess != VA_Update)
        return FALSE;

    Private *psPriv = m_poPrivate;
    if (LoadState(&psPriv->eStateReadWriteMutex) ==
        Private::RW_MUTEX_STATE_UNKNOWN)
    {
        std::lock_guard<std::mutex> oGuard(g_oRWMutexCreation);
        if (psPriv->eStateReadWriteMutex == Private::RW_MUTEX_STATE_UNKNOWN)
        {
            const bool bAllowed = QOXTestBool(
                QOXGetConfigOption("VOXA_ENABLE_READ_WRITE_MUTEX", "YES"));
            if (bAllowed && psPriv->hMutex == nullptr)
            {
                psPriv->hMutex = QOXCreateMutex();
                if (psPriv->hMutex != nullptr)
                    QOXReleaseMutex(psPriv->hMutex);
            }
            StoreState(&psPriv->eStateReadWriteMutex,
                       bAllowed && psPriv->hMutex != nullptr
                           ? Private::RW_MUTEX_STATE_ALLOWED
                           : Private::RW_MUTEX_STATE_DISABLED);
        }
    }
    if (LoadState(&psPriv->eStateReadWriteMutex) !=
        Private::RW_MUTEX_STATE_ALLOWED)
        return FALSE;

    if (!QOXAcquireMutex(psPriv->hMutex, RW_MUTEX_WAIT))
        return FALSE;
    const int64_t nPID = QOXGetPID();
    const int nCountMutex = psPriv->oMapThreadToMutexTakenCount[nPID]++;
    if (nCountMutex == 0 && eRWFlag == VF_Read)
    {
        // First read entry of this thread: let evictions running in other
        // threads hand our blocks back first, without holding the mutex
        // they may need to write them.
        QOXReleaseMutex(psPriv->hMutex);
        for (int i = 0; papoBands != nullptr && i < nBands; ++i)
        {
            VOXARasterBand *poBand = papoBands[i];
            VOXAAbstractBandBlockCache *poCache =
                poBand != nullptr ? poBand->poBandBlockCache.load() : nullptr;
            if (poCache != nullptr)
                poCache->WaitForBlockUsers();
        }
        QOXAcquireMutex(psPriv->hMutex, RW_MUTEX_WAIT);
    }
    return TRUE;
}

void VOXADataset::LeaveReadWrite()
{
    if (m_poPrivate == nullptr)
        return;
    if (m_poPrivate->poParentDataset != nullptr)
    {
        m_poPrivate->poParentDataset->LeaveReadWrite();
        return;
    }
    if (m_poPrivate->hMutex == nullptr)
        return;
    m_poPrivate->oMapThreadToMutexTakenCount[QOXGetPID()]--;
    QOXReleaseMutex(m_poPrivate->hMutex);
}

void VOXADataset::InitRWLock()
{
    if (m_poPrivate == nullptr)
        return;
    if (m_poPrivate->poParentDataset != nullptr)
    {
        m_poPrivate->poParentDataset->InitRWLock();
        return;
    }
    if (LoadState(&m_poPrivate->eStateReadWriteMutex) ==
        Private::RW_MUTEX_STATE_UNKNOWN)
    {
        if (EnterReadWrite(VF_Write))
            LeaveReadWrite();
    }
}

void VOXADataset::DisableReadWriteMutex()
{
    if (m_poPrivate == nullptr)
        return;
    if (m_poPrivate->poParentDataset != nullptr)
    {
        m_poPrivate->poParentDataset->DisableReadWriteMutex();
        return;
    }
    StoreState(&m_poPrivate->eStateReadWriteMutex,
               Private::RW_MUTEX_STATE_DISABLED);
}

void VOXADataset::TemporarilyDropReadWriteLock()
{
    if (m_poPrivate == nullptr)
        return;
    if (m_poPrivate->poParentDataset != nullptr)
    {
        m_poPrivate->poParentDataset->TemporarilyDropReadWriteLock();
        return;
    }
    if (LoadState(&m_poPrivate->eStateReadWriteMutex) !=
            Private::RW_MUTEX_STATE_ALLOWED ||
        m_poPrivate->hMutex == nullptr)
        return;

    QOXMutex *hMutex = m_poPrivate->hMutex;
    QOXAcquireMutex(hMutex, RW_MUTEX_WAIT);
    const auto oIter = m_poPrivate->oMapThreadToMutexTakenCount.find(QOXGetPID());
    const int nCount =
        oIter != m_poPrivate->oMapThreadToMutexTakenCount.end() ? oIter->second
                                                                 : 0;
    for (int i = 0; i < nCount + 1; ++i)
        QOXReleaseMutex(hMutex);
}

void VOXADataset::ReacquireReadWriteLock()
{
    if (m_poPrivate == nullptr)
        return;
    if (m_poPrivate->poParentDataset != nullptr)
    {
        m_poPrivate->poParentDataset->ReacquireReadWriteLock();
        return;
    }
    if (LoadState(&m_poPrivate->eStateReadWriteMutex) !=
            Private::RW_MUTEX_STATE_ALLOWED ||
        m_poPrivate->hMutex == nullptr)
        return;

    QOXMutex *hMutex = m_poPrivate->hMutex;
    QOXAcquireMutex(hMutex, RW_MUTEX_WAIT);
    const auto oIter = m_poPrivate->oMapThreadToMutexTakenCount.find(QOXGetPID());
    const int nCount =
        oIter != m_poPrivate->oMapThreadToMutexTakenCount.end() ? oIter->second
                                                                 : 0;
    if (nCount == 0)
        QOXReleaseMutex(hMutex);
    for (int i = 0; i < nCount - 1; ++i)
        QOXAcquireMutex(hMutex, RW_MUTEX_WAIT);
}

int VOXADataset::AcquireMutex()
{
    if (m_poPrivate == nullptr)
        return FALSE;
    if (m_poPrivate->poParentDataset != nullptr)
        return m_poPrivate->poParentDataset->AcquireMutex();
    {
        std::lock_guard<std::mutex> oGuard(g_oRWMutexCreation);
        if (m_poPrivate->hMutex == nullptr)
        {
            m_poPrivate->hMutex = QOXCreateMutex();
            if (m_poPrivate->hMutex == nullptr)
                return FALSE;
            QOXReleaseMutex(m_poPrivate->hMutex);
        }
    }
    return QOXAcquireMutex(m_poPrivate->hMutex, RW_MUTEX_WAIT);
}

void VOXADataset::ReleaseMutex()
{
    if (m_poPrivate == nullptr)
        return;
    if (m_poPrivate->poParentDataset != nullptr)
    {
        m_poPrivate->poParentDataset->ReleaseMutex();
        return;
    }
    if (m_poPrivate->hMutex != nullptr)
        QOXReleaseMutex(m_poPrivate->hMutex);
}

void VOXADataset::ShareLockWithParentDataset(VOXADataset *poParentDataset)
{
    if (m_poPrivate != nullptr)
        m_poPrivate->poParentDataset = poParentDataset;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

QOXErr QOX_STDCALL VOXADatasetRasterIO(VOXADatasetH hDS, VOXARWFlag eRWFlag,
                                       int nXOff, int nYOff, int nXSize,
                                       int nYSize, void *pData, int nBufXSize,
                                       int nBufYSize, VOXADataType eBufType,
                                       int nBandCount, int *panBandMap,
                                       int nPixelSpace, int nLineSpace,
                                       int nBandSpace)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetRasterIO", QE_Failure);
    return VOXAFlatCall(
        "VOXADatasetRasterIO", QE_Failure,
        [&]()
        {
            return VOXADataset::FromHandle(hDS)->RasterIO(
                eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
                nBufYSize, eBufType, nBandCount, panBandMap, nPixelSpace,
                nLineSpace, nBandSpace, nullptr);
        });
}

QOXErr QOX_STDCALL VOXADatasetRasterIOEx(
    VOXADatasetH hDS, VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
    int nYSize, void *pData, int nBufXSize, int nBufYSize,
    VOXADataType eBufType, int nBandCount, int *panBandMap,
    int64_t nPixelSpace, int64_t nLineSpace, int64_t nBandSpace,
    VOXARasterIOExtraArg *psExtraArg)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetRasterIOEx", QE_Failure);
    return VOXAFlatCall(
        "VOXADatasetRasterIOEx", QE_Failure,
        [&]()
        {
            return VOXADataset::FromHandle(hDS)->RasterIO(
                eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
                nBufYSize, eBufType, nBandCount, panBandMap, nPixelSpace,
                nLineSpace, nBandSpace, psExtraArg);
        });
}

QOXErr QOX_STDCALL VOXADatasetAdviseRead(VOXADatasetH hDS, int nXOff,
                                         int nYOff, int nXSize, int nYSize,
                                         int nBufXSize, int nBufYSize,
                                         VOXADataType eDT, int nBandCount,
                                         int *panBandMap,
                                         QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetAdviseRead", QE_Failure);
    return VOXAFlatCall(
        "VOXADatasetAdviseRead", QE_Failure,
        [&]()
        {
            return VOXADataset::FromHandle(hDS)->AdviseRead(
                nXOff, nYOff, nXSize, nYSize, nBufXSize, nBufYSize, eDT,
                nBandCount, panBandMap, papszOptions);
        });
}

void QOX_STDCALL VOXAFlushCache(VOXADatasetH hDS)
{
    VALIDATE_POINTER0(hDS, "VOXAFlushCache");
    VOXAFlatCallVoid("VOXAFlushCache",
                     [&]() { VOXADataset::FromHandle(hDS)->FlushCache(false); });
}
