/*
 * voxadataset_blockio.cpp: multi-band window transfers that walk the
 * request block by block, serving every requested band of a block before
 * the next one, and the dataset-level choice of an overview level.
 *
 * For pixel-interleaved files every band's block usually comes from the
 * same stored tile; taking all bands of a block together lets the driver
 * decode each tile once while the block cache keeps the other bands.
 */

#include "voxa_priv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

bool BlockIOCallProgress(const VOXARasterIOExtraArg *psExtraArg,
                         double dfComplete)
{
    return psExtraArg->pfnProgressFunc == nullptr ||
           psExtraArg->pfnProgressFunc(dfComplete, "",
                                       psExtraArg->pProgressArg) != 0;
}

/* One locked block per requested band, all dropped on every exit. */
class BlockIOBlocks
{
  public:
    explicit BlockIOBlocks(int nBandCount)
        : m_apoBlocks(nBandCount, nullptr), m_apabyData(nBandCount, nullptr)
    {
    }
    ~BlockIOBlocks()
    {
        for (VOXARasterBlock *poBlock : m_apoBlocks)
            if (poBlock != nullptr)
                poBlock->DropLock();
    }
    BlockIOBlocks(const BlockIOBlocks &) = delete;
    BlockIOBlocks &operator=(const BlockIOBlocks &) = delete;

    /* Takes the new block first, then drops the band's previous one. */
    void Replace(int iBand, VOXARasterBlock *poBlock)
    {
        if (m_apoBlocks[iBand] != nullptr)
            m_apoBlocks[iBand]->DropLock();
        m_apoBlocks[iBand] = poBlock;
        m_apabyData[iBand] = static_cast<uint8_t *>(poBlock->GetDataRef());
    }
    uint8_t *Data(int iBand) const
    {
        return m_apabyData[iBand];
    }

  private:
    std::vector<VOXARasterBlock *> m_apoBlocks;
    std::vector<uint8_t *> m_apabyData;
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      BlockBasedRasterIO                                                  */
/* ------------------------------------------------------------------------ */

QOXErr VOXADataset::BlockBasedRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int64_t nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArg)
{
    VOXARasterIOExtraArg sDefaultExtraArg;
    if (psExtraArg == nullptr)
    {
        INIT_RASTERIO_EXTRA_ARG(sDefaultExtraArg);
        psExtraArg = &sDefaultExtraArg;
    }

    auto Fallback = [&]()
    {
        return BandBasedRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                 nBufXSize, nBufYSize, eBufType, nBandCount,
                                 panBandMap, nPixelSpace, nLineSpace,
                                 nBandSpace, psExtraArg);
    };

    const bool bUseIntegerRequestCoords =
        !psExtraArg->bFloatWindowValid ||
        (nXOff == psExtraArg->dfWinXOff && nYOff == psExtraArg->dfWinYOff &&
         nXSize == psExtraArg->dfWinXSize && nYSize == psExtraArg->dfWinYSize);
    const bool bUnscaled = nBufXSize == nXSize && nBufYSize == nYSize &&
                           bUseIntegerRequestCoords;

    VOXARasterBand *poFirstBand = GetRasterBand(panBandMap[0]);
    if (poFirstBand == nullptr)
        return QE_Failure;
    int nBlockXSize = 0, nBlockYSize = 0;
    poFirstBand->GetBlockSize(&nBlockXSize, &nBlockYSize);
    if (nBlockXSize <= 0 || nBlockYSize <= 0)
        return Fallback();
    const VOXADataType eDataType = poFirstBand->GetRasterDataType();

    for (int iBand = 1; iBand < nBandCount; ++iBand)
    {
        VOXARasterBand *poBand = GetRasterBand(panBandMap[iBand]);
        if (poBand == nullptr)
            return QE_Failure;
        int nThisBlockXSize = 0, nThisBlockYSize = 0;
        poBand->GetBlockSize(&nThisBlockXSize, &nThisBlockYSize);
        if (nThisBlockXSize != nBlockXSize || nThisBlockYSize != nBlockYSize)
        {
            QOXDebug("VOXA", "VOXADataset::BlockBasedRasterIO() ... "
                             "mismatched block sizes, use std method.");
            return Fallback();
        }
        if (poBand->GetRasterDataType() != eDataType && !bUnscaled)
        {
            QOXDebug("VOXA", "VOXADataset::BlockBasedRasterIO() ... "
                             "mismatched band data types, use std method.");
            return Fallback();
        }
    }

    /* ------------------------------------------------------------------ */
    /*  Unscaled: chunks along the first band's block grid, every band of   */
    /*  a chunk through the base class's block-based transfer.              */
    /* ------------------------------------------------------------------ */
    if (bUnscaled)
    {
        const int64_t nWinRight = static_cast<int64_t>(nXOff) + nXSize;
        const int64_t nWinBottom = static_cast<int64_t>(nYOff) + nYSize;
        for (int64_t iY = nYOff; iY < nWinBottom;)
        {
            const int64_t nChunkYEnd =
                std::min((iY / nBlockYSize + 1) * nBlockYSize, nWinBottom);
            const int nChunkYSize = static_cast<int>(nChunkYEnd - iY);
            for (int64_t iX = nXOff; iX < nWinRight;)
            {
                const int64_t nChunkXEnd =
                    std::min((iX / nBlockXSize + 1) * nBlockXSize, nWinRight);
                const int nChunkXSize = static_cast<int>(nChunkXEnd - iX);
                for (int iBand = 0; iBand < nBandCount; ++iBand)
                {
                    VOXARasterBand *poBand = GetRasterBand(panBandMap[iBand]);
                    uint8_t *pabyBuf = static_cast<uint8_t *>(pData) +
                                       (iX - nXOff) * nPixelSpace +
                                       (iY - nYOff) * nLineSpace +
                                       iBand * nBandSpace;
                    VOXARasterIOExtraArg sExtraArg;
                    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
                    const QOXErr eErr = poBand->VOXARasterBand::IRasterIO(
                        eRWFlag, static_cast<int>(iX), static_cast<int>(iY),
                        nChunkXSize, nChunkYSize, pabyBuf, nChunkXSize,
                        nChunkYSize, eBufType, nPixelSpace, nLineSpace,
                        &sExtraArg);
                    if (eErr != QE_None)
                        return eErr;
                }
                iX = nChunkXEnd;
            }
            iY = nChunkYEnd;
            if (!BlockIOCallProgress(
                    psExtraArg,
                    static_cast<double>(std::min<int64_t>(iY - nYOff, nBufYSize)) /
                        nBufYSize))
                return QE_Failure;
        }
        return QE_None;
    }

    if (eRWFlag == VF_Write && (nBufXSize < nXSize || nBufYSize < nYSize))
        return Fallback();
    if (psExtraArg->eResampling != VRIO_NearestNeighbour &&
        (nBufXSize != nXSize || nBufYSize != nYSize))
        return Fallback();

    /* ------------------------------------------------------------------ */
    /*  General walk: nearest neighbour over every band at once, from an    */
    /*  overview level when one fits.                                       */
    /* ------------------------------------------------------------------ */
    VOXARasterIOExtraArg sExtraArg;
    VOXACopyRasterIOExtraArg(&sExtraArg, psExtraArg);
    int nXOffMod = nXOff, nYOffMod = nYOff;
    int nXSizeMod = nXSize, nYSizeMod = nYSize;
    const int nOverviewLevel = GetBestOverviewLevel(
        &nXOffMod, &nYOffMod, &nXSizeMod, &nYSizeMod, nBufXSize, nBufYSize,
        nBandCount, panBandMap, &sExtraArg);
    if (nOverviewLevel >= 0)
    {
        VOXARasterBand *poOverview = poFirstBand->GetOverview(nOverviewLevel);
        if (poOverview == nullptr)
            return QE_Failure;
        poOverview->GetBlockSize(&nBlockXSize, &nBlockYSize);
        if (nBlockXSize <= 0 || nBlockYSize <= 0)
            return QE_Failure;
    }

    double dfXOff = nXOffMod, dfYOff = nYOffMod;
    double dfXSize = nXSizeMod, dfYSize = nYSizeMod;
    if (sExtraArg.bFloatWindowValid)
    {
        dfXOff = sExtraArg.dfWinXOff;
        dfYOff = sExtraArg.dfWinYOff;
        dfXSize = sExtraArg.dfWinXSize;
        dfYSize = sExtraArg.dfWinYSize;
    }
    const double dfSrcXInc = dfXSize / nBufXSize;
    const double dfSrcYInc = dfYSize / nBufYSize;
    constexpr double EPS = 1e-10;

    /* The bands (or their overviews at the chosen level) that the walk
     * reads and writes. */
    std::vector<VOXARasterBand *> apoBands(nBandCount);
    for (int iBand = 0; iBand < nBandCount; ++iBand)
    {
        VOXARasterBand *poBand = GetRasterBand(panBandMap[iBand]);
        if (nOverviewLevel >= 0)
            poBand = poBand->GetOverview(nOverviewLevel);
        if (poBand == nullptr)
            return QE_Failure;
        apoBands[iBand] = poBand;
    }

    const int nBandDataSize = VOXAGetDataTypeSizeBytes(eDataType);
    const int64_t nWinRight = static_cast<int64_t>(nXOffMod) + nXSizeMod;
    const int64_t nWinBottom = static_cast<int64_t>(nYOffMod) + nYSizeMod;
    BlockIOBlocks oBlocks(nBandCount);
    int nLBlockX = -1, nLBlockY = -1;
    for (int iBufYOff = 0; iBufYOff < nBufYSize; ++iBufYOff)
    {
        const int iSrcY = static_cast<int>(
            std::clamp((iBufYOff + 0.5) * dfSrcYInc + dfYOff + EPS, 0.0,
                       static_cast<double>(nRasterYSize - 1)));
        for (int iBufXOff = 0; iBufXOff < nBufXSize; ++iBufXOff)
        {
            const int iSrcX = static_cast<int>(
                std::clamp((iBufXOff + 0.5) * dfSrcXInc + dfXOff + EPS, 0.0,
                           static_cast<double>(nRasterXSize - 1)));
            const int nBlockX = iSrcX / nBlockXSize;
            const int nBlockY = iSrcY / nBlockYSize;
            if (nBlockX != nLBlockX || nBlockY != nLBlockY)
            {
                nLBlockX = nBlockX;
                nLBlockY = nBlockY;
                const int64_t nBlockLeft =
                    static_cast<int64_t>(nBlockX) * nBlockXSize;
                const int64_t nBlockTop =
                    static_cast<int64_t>(nBlockY) * nBlockYSize;
                const bool bJustInitialize =
                    eRWFlag == VF_Write && nYOffMod <= nBlockTop &&
                    nWinBottom - nBlockYSize >= nBlockTop &&
                    nXOffMod <= nBlockLeft &&
                    nWinRight - nBlockXSize >= nBlockLeft;
                for (int iBand = 0; iBand < nBandCount; ++iBand)
                {
                    VOXARasterBlock *poBlock = apoBands[iBand]->GetLockedBlockRef(
                        nBlockX, nBlockY, bJustInitialize);
                    if (poBlock == nullptr)
                        return QE_Failure;
                    if (eRWFlag == VF_Write)
                        poBlock->MarkDirty();
                    oBlocks.Replace(iBand, poBlock);
                }
            }

            const int64_t nBlockOffset =
                ((static_cast<int64_t>(iSrcY) - static_cast<int64_t>(nBlockY) *
                                                    nBlockYSize) *
                     nBlockXSize +
                 (iSrcX - static_cast<int64_t>(nBlockX) * nBlockXSize)) *
                nBandDataSize;
            uint8_t *pabyBufPixel = static_cast<uint8_t *>(pData) +
                                    iBufXOff * nPixelSpace +
                                    iBufYOff * nLineSpace;
            for (int iBand = 0; iBand < nBandCount; ++iBand)
            {
                uint8_t *pabyBlockPixel = oBlocks.Data(iBand) + nBlockOffset;
                uint8_t *pabyBandPixel = pabyBufPixel + iBand * nBandSpace;
                if (eRWFlag == VF_Read)
                {
                    if (eBufType == eDataType)
                        memcpy(pabyBandPixel, pabyBlockPixel, nBandDataSize);
                    else
                        VOXACopyWords64(pabyBlockPixel, eDataType, 0,
                                        pabyBandPixel, eBufType, 0, 1);
                }
                else
                {
                    if (eBufType == eDataType)
                        memcpy(pabyBlockPixel, pabyBandPixel, nBandDataSize);
                    else
                        VOXACopyWords64(pabyBandPixel, eBufType, 0,
                                        pabyBlockPixel, eDataType, 0, 1);
                }
            }
        }
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      GetBestOverviewLevel                                                */
/* ------------------------------------------------------------------------ */

int VOXADataset::GetBestOverviewLevel(int *pnXOff, int *pnYOff, int *pnXSize,
                                      int *pnYSize, int nBufXSize,
                                      int nBufYSize, int nBandCount,
                                      int *panBandMap,
                                      VOXARasterIOExtraArg *psExtraArg)
{
    if (nBandCount <= 0)
        return -1;

    VOXARasterBand *poFirstBand = nullptr;
    int nOverviewCount = 0;
    for (int iBand = 0; iBand < nBandCount; ++iBand)
    {
        VOXARasterBand *poBand = GetRasterBand(panBandMap[iBand]);
        if (poBand == nullptr)
            return -1;
        if (iBand == 0)
        {
            poFirstBand = poBand;
            nOverviewCount = poBand->GetOverviewCount();
            continue;
        }
        if (poBand->GetOverviewCount() != nOverviewCount)
        {
            QOXDebug("VOXA", "VOXADataset::GetBestOverviewLevel() ... "
                             "mismatched overview count, use std method.");
            return -1;
        }
        for (int iOverview = 0; iOverview < nOverviewCount; ++iOverview)
        {
            VOXARasterBand *poFirstOvr = poFirstBand->GetOverview(iOverview);
            VOXARasterBand *poOvr = poBand->GetOverview(iOverview);
            if (poFirstOvr == nullptr || poOvr == nullptr)
                continue;
            if (poFirstOvr->GetXSize() != poOvr->GetXSize() ||
                poFirstOvr->GetYSize() != poOvr->GetYSize())
            {
                QOXDebug("VOXA", "VOXADataset::GetBestOverviewLevel() ... "
                                 "mismatched overview sizes, use std method.");
                return -1;
            }
            int nFirstBlockX = 0, nFirstBlockY = 0, nBlockX = 0, nBlockY = 0;
            poFirstOvr->GetBlockSize(&nFirstBlockX, &nFirstBlockY);
            poOvr->GetBlockSize(&nBlockX, &nBlockY);
            if (nFirstBlockX != nBlockX || nFirstBlockY != nBlockY)
            {
                QOXDebug("VOXA", "VOXADataset::GetBestOverviewLevel() ... "
                                 "mismatched block sizes, use std method.");
                return -1;
            }
        }
    }

    return VOXABandGetBestOverviewLevel2(poFirstBand, pnXOff, pnYOff, pnXSize,
                                         pnYSize, nBufXSize, nBufYSize,
                                         psExtraArg);
}

/* ------------------------------------------------------------------------ */
/*      TryOverviewRasterIO                                                 */
/* ------------------------------------------------------------------------ */

QOXErr VOXADataset::TryOverviewRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int64_t nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArg, int *pbTried)
{
    *pbTried = FALSE;
    if (GetRasterCount() < 1)
        return QE_None;
    VOXARasterBand *poFirstBand = GetRasterBand(1);

    VOXARasterIOExtraArg sExtraArg;
    VOXACopyRasterIOExtraArg(&sExtraArg, psExtraArg);
    int nXOffMod = nXOff, nYOffMod = nYOff;
    int nXSizeMod = nXSize, nYSizeMod = nYSize;
    const int nOverview = VOXABandGetBestOverviewLevel2(
        poFirstBand, &nXOffMod, &nYOffMod, &nXSizeMod, &nYSizeMod, nBufXSize,
        nBufYSize, &sExtraArg);
    if (nOverview < 0)
        return QE_None;
    VOXARasterBand *poOverviewBand = poFirstBand->GetOverview(nOverview);
    VOXADataset *poOverviewDS =
        poOverviewBand != nullptr ? poOverviewBand->GetDataset() : nullptr;
    if (poOverviewDS == nullptr)
        return QE_None;

    *pbTried = TRUE;
    return poOverviewDS->RasterIO(eRWFlag, nXOffMod, nYOffMod, nXSizeMod,
                                  nYSizeMod, pData, nBufXSize, nBufYSize,
                                  eBufType, nBandCount, panBandMap, nPixelSpace,
                                  nLineSpace, nBandSpace, &sExtraArg);
}
