/*
 * voxarasterband_rasterio.cpp: the default window transfer of a band
 * through its cached blocks, and the choice of an overview for reduced
 * reads.
 *
 * A driver that only implements IReadBlock/IWriteBlock gets full window
 * I/O from here: unscaled windows move whole runs of a block at a time,
 * reduced reads are served by an overview when one fits, resampled reads
 * go to RasterIOResampled, and the rest is nearest-neighbour sampling with
 * the current block kept across pixels. At most one block is locked at any
 * time and it is released on every exit.
 */

#include "voxa_priv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

/* Keeps the one block a transfer works on, and drops its lock when the
 * transfer moves to another block or leaves. */
class BandIOCurrentBlock
{
  public:
    BandIOCurrentBlock() = default;
    ~BandIOCurrentBlock()
    {
        Release();
    }
    BandIOCurrentBlock(const BandIOCurrentBlock &) = delete;
    BandIOCurrentBlock &operator=(const BandIOCurrentBlock &) = delete;

    void Release()
    {
        if (m_poBlock != nullptr)
            m_poBlock->DropLock();
        m_poBlock = nullptr;
        m_pabyData = nullptr;
    }
    void Set(VOXARasterBlock *poBlock)
    {
        Release();
        m_poBlock = poBlock;
        m_pabyData = poBlock != nullptr
                         ? static_cast<uint8_t *>(poBlock->GetDataRef())
                         : nullptr;
    }
    VOXARasterBlock *Get() const
    {
        return m_poBlock;
    }
    uint8_t *Data() const
    {
        return m_pabyData;
    }

  private:
    VOXARasterBlock *m_poBlock = nullptr;
    uint8_t *m_pabyData = nullptr;
};

bool BandIOCallProgress(const VOXARasterIOExtraArg *psExtraArg,
                        double dfComplete)
{
    return psExtraArg->pfnProgressFunc == nullptr ||
           psExtraArg->pfnProgressFunc(dfComplete, "",
                                       psExtraArg->pProgressArg) != 0;
}

bool BandIOIsResamplingKernelOnPalette(VOXARIOResampleAlg eResampling)
{
    return eResampling == VRIO_Bilinear || eResampling == VRIO_Cubic ||
           eResampling == VRIO_CubicSpline || eResampling == VRIO_Lanczos;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VOXACopyRasterIOExtraArg                                            */
/* ------------------------------------------------------------------------ */

void VOXACopyRasterIOExtraArg(VOXARasterIOExtraArg *psDestArg,
                              const VOXARasterIOExtraArg *psSrcArg)
{
    INIT_RASTERIO_EXTRA_ARG(*psDestArg);
    if (psSrcArg == nullptr)
        return;
    psDestArg->eResampling = psSrcArg->eResampling;
    psDestArg->pfnProgressFunc = psSrcArg->pfnProgressFunc;
    psDestArg->pProgressArg = psSrcArg->pProgressArg;
    psDestArg->bFloatWindowValid = psSrcArg->bFloatWindowValid;
    if (psSrcArg->bFloatWindowValid)
    {
        psDestArg->dfWinXOff = psSrcArg->dfWinXOff;
        psDestArg->dfWinYOff = psSrcArg->dfWinYOff;
        psDestArg->dfWinXSize = psSrcArg->dfWinXSize;
        psDestArg->dfWinYSize = psSrcArg->dfWinYSize;
    }
}

/* ------------------------------------------------------------------------ */
/*      Overview choice                                                     */
/* ------------------------------------------------------------------------ */

int VOXABandGetBestOverviewLevel2(VOXARasterBand *poBand, int *pnXOff,
                                  int *pnYOff, int *pnXSize, int *pnYSize,
                                  int nBufXSize, int nBufYSize,
                                  VOXARasterIOExtraArg *psExtraArg)
{
    const double dfXReduction = static_cast<double>(*pnXSize) / nBufXSize;
    const double dfYReduction = static_cast<double>(*pnYSize) / nBufYSize;
    const double dfDesiredReduction =
        (dfXReduction < dfYReduction || nBufYSize == 1) ? dfXReduction
                                                        : dfYReduction;

    const int nOverviewCount = poBand->GetOverviewCount();
    if (nOverviewCount <= 0)
        return -1;

    VOXARasterBand *poBestOverview = nullptr;
    double dfBestReduction = 0;
    int nBestOverviewLevel = -1;
    for (int iOverview = 0; iOverview < nOverviewCount; ++iOverview)
    {
        VOXARasterBand *poOverview = poBand->GetOverview(iOverview);
        /* An empty overview would divide by zero below and can serve no
         * window. */
        if (poOverview == nullptr || poOverview->GetXSize() < 1 ||
            poOverview->GetYSize() < 1 ||
            poOverview->GetXSize() > poBand->GetXSize() ||
            poOverview->GetYSize() > poBand->GetYSize())
            continue;
        const double dfReduction = std::min(
            static_cast<double>(poBand->GetXSize()) / poOverview->GetXSize(),
            static_cast<double>(poBand->GetYSize()) / poOverview->GetYSize());
        if (dfReduction < dfDesiredReduction * 1.2 &&
            dfReduction > dfBestReduction)
        {
            const char *pszResampling =
                poOverview->GetMetadataItem("RESAMPLING", "");
            if (pszResampling == nullptr ||
                !STARTS_WITH_CI(pszResampling, "AVERAGE_BIT2"))
            {
                nBestOverviewLevel = iOverview;
                poBestOverview = poOverview;
                dfBestReduction = dfReduction;
            }
        }
    }
    if (nBestOverviewLevel < 0)
        return -1;

    const int nOvXSize = poBestOverview->GetXSize();
    const int nOvYSize = poBestOverview->GetYSize();
    const double dfXRatio = static_cast<double>(poBand->GetXSize()) / nOvXSize;
    const double dfYRatio = static_cast<double>(poBand->GetYSize()) / nOvYSize;

    const int nOXOff =
        std::min(nOvXSize - 1, static_cast<int>(*pnXOff / dfXRatio + 0.5));
    const int nOYOff =
        std::min(nOvYSize - 1, static_cast<int>(*pnYOff / dfYRatio + 0.5));
    int nOXSize = std::max(1, static_cast<int>(*pnXSize / dfXRatio + 0.5));
    int nOYSize = std::max(1, static_cast<int>(*pnYSize / dfYRatio + 0.5));
    if (nOXSize > nOvXSize - nOXOff)
        nOXSize = nOvXSize - nOXOff;
    if (nOYSize > nOvYSize - nOYOff)
        nOYSize = nOvYSize - nOYOff;

    *pnXOff = nOXOff;
    *pnYOff = nOYOff;
    *pnXSize = nOXSize;
    *pnYSize = nOYSize;
    if (psExtraArg != nullptr && psExtraArg->bFloatWindowValid)
    {
        psExtraArg->dfWinXOff /= dfXRatio;
        psExtraArg->dfWinXSize /= dfXRatio;
        psExtraArg->dfWinYOff /= dfYRatio;
        psExtraArg->dfWinYSize /= dfYRatio;
    }
    return nBestOverviewLevel;
}

int VOXABandGetBestOverviewLevel(VOXARasterBand *poBand, int *pnXOff,
                                 int *pnYOff, int *pnXSize, int *pnYSize,
                                 int nBufXSize, int nBufYSize)
{
    return VOXABandGetBestOverviewLevel2(poBand, pnXOff, pnYOff, pnXSize,
                                         pnYSize, nBufXSize, nBufYSize,
                                         nullptr);
}

QOXErr VOXARasterBand::OverviewRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int64_t nPixelSpace, int64_t nLineSpace, VOXARasterIOExtraArg *psExtraArg)
{
    VOXARasterIOExtraArg sExtraArg;
    VOXACopyRasterIOExtraArg(&sExtraArg, psExtraArg);
    const int nOverview = VOXABandGetBestOverviewLevel2(
        this, &nXOff, &nYOff, &nXSize, &nYSize, nBufXSize, nBufYSize,
        &sExtraArg);
    if (nOverview < 0)
        return QE_Failure;
    VOXARasterBand *poOverviewBand = GetOverview(nOverview);
    if (poOverviewBand == nullptr)
        return QE_Failure;
    return poOverviewBand->RasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                    pData, nBufXSize, nBufYSize, eBufType,
                                    nPixelSpace, nLineSpace, &sExtraArg);
}

QOXErr VOXARasterBand::TryOverviewRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int64_t nPixelSpace, int64_t nLineSpace, VOXARasterIOExtraArg *psExtraArg,
    int *pbTried)
{
    VOXARasterIOExtraArg sExtraArg;
    VOXACopyRasterIOExtraArg(&sExtraArg, psExtraArg);
    const int nOverview = VOXABandGetBestOverviewLevel2(
        this, &nXOff, &nYOff, &nXSize, &nYSize, nBufXSize, nBufYSize,
        &sExtraArg);
    VOXARasterBand *poOverviewBand =
        nOverview >= 0 ? GetOverview(nOverview) : nullptr;
    if (poOverviewBand == nullptr)
    {
        *pbTried = FALSE;
        return QE_None;
    }
    *pbTried = TRUE;
    return poOverviewBand->RasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                    pData, nBufXSize, nBufYSize, eBufType,
                                    nPixelSpace, nLineSpace, &sExtraArg);
}

/* ------------------------------------------------------------------------ */
/*      IRasterIO                                                           */
/* ------------------------------------------------------------------------ */

QOXErr VOXARasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                 int nXSize, int nYSize, void *pDataIn,
                                 int nBufXSize, int nBufYSize,
                                 VOXADataType eBufType, int64_t nPixelSpace,
                                 int64_t nLineSpace,
                                 VOXARasterIOExtraArg *psExtraArg)
{
    uint8_t *pabyData = static_cast<uint8_t *>(pDataIn);

    if (eRWFlag == VF_Write)
    {
        const QOXErr eFlushErr = eFlushBlockErr.exchange(QE_None);
        if (eFlushErr != QE_None)
        {
            QOXError(eFlushErr, QOXE_Generic,
                     "An error occurred while writing a dirty block from "
                     "VOXARasterBand::IRasterIO");
            return eFlushErr;
        }
    }
    if (nBlockXSize <= 0 || nBlockYSize <= 0)
    {
        ReportError(QE_Failure, QOXE_Generic, "Invalid block size");
        return QE_Failure;
    }

    const int nBandDataSize = VOXAGetDataTypeSizeBytes(eDataType);
    const int nBufDataSize = VOXAGetDataTypeSizeBytes(eBufType);
    const bool bUseIntegerRequestCoords =
        !psExtraArg->bFloatWindowValid ||
        (nXOff == psExtraArg->dfWinXOff && nYOff == psExtraArg->dfWinYOff &&
         nXSize == psExtraArg->dfWinXSize && nYSize == psExtraArg->dfWinYSize);

    /* Reports a failed block fetch once: GetLockedBlockRef has already
     * said why when the driver's read failed. */
    auto ReportFetchFailure = [this](int nBlockX, int nBlockY,
                                     unsigned int nErrorCounterBefore)
    {
        if (strstr(QOXGetLastErrorMsg(), "IReadBlock failed") != nullptr)
            return;
        std::string osSuffix;
        if (QOXGetErrorCounter() != nErrorCounterBefore)
        {
            osSuffix = ": ";
            osSuffix += QOXGetLastErrorMsg();
        }
        ReportError(QE_Failure, QOXE_Generic,
                    "GetBlockRef failed at X block offset %d, Y block offset "
                    "%d%s",
                    nBlockX, nBlockY, osSuffix.c_str());
    };

    BandIOCurrentBlock oBlock;

    /* ------------------------------------------------------------------ */
    /*  Whole-width blocks, packed buffer, unscaled: a line at a time, or   */
    /*  all the lines of a block at once when nothing converts them.        */
    /* ------------------------------------------------------------------ */
    if (nPixelSpace == nBufDataSize &&
        nLineSpace == nPixelSpace * nXSize && nBlockXSize == GetXSize() &&
        nBufXSize == nXSize && nBufYSize == nYSize && bUseIntegerRequestCoords)
    {
        int nLBlockY = -1;
        for (int iBufYOff = 0; iBufYOff < nBufYSize; ++iBufYOff)
        {
            const int iSrcY = iBufYOff + nYOff;
            if (nLBlockY < 0 || iSrcY / nBlockYSize != nLBlockY)
            {
                nLBlockY = iSrcY / nBlockYSize;
                const int64_t nBlockTop =
                    static_cast<int64_t>(nLBlockY) * nBlockYSize;
                bool bJustInitialize =
                    eRWFlag == VF_Write && nXOff == 0 &&
                    nXSize == nBlockXSize && nYOff <= nBlockTop &&
                    nYOff + static_cast<int64_t>(nYSize) - nBlockYSize >=
                        nBlockTop;
                bool bZeroFill = false;
                if (eRWFlag == VF_Write && !bJustInitialize && nXOff == 0 &&
                    nXSize == nBlockXSize && nYOff <= nBlockTop &&
                    nYOff + nYSize == GetYSize() &&
                    nBlockTop > static_cast<int64_t>(GetYSize()) - nBlockYSize)
                {
                    bJustInitialize = true;
                    bZeroFill = true;
                }
                oBlock.Release();
                const unsigned int nErrorCounter = QOXGetErrorCounter();
                oBlock.Set(GetLockedBlockRef(0, nLBlockY, bJustInitialize));
                if (oBlock.Get() == nullptr)
                {
                    ReportFetchFailure(0, nLBlockY, nErrorCounter);
                    return QE_Failure;
                }
                if (eRWFlag == VF_Write)
                    oBlock.Get()->MarkDirty();
                if (bZeroFill)
                    memset(oBlock.Data(), 0,
                           static_cast<size_t>(nBandDataSize) * nBlockXSize *
                               nBlockYSize);
            }

            const int64_t nSrcByteOffset =
                (static_cast<int64_t>(iSrcY - nLBlockY * nBlockYSize) *
                     nBlockXSize +
                 nXOff) *
                nBandDataSize;
            uint8_t *pabyBlockLine = oBlock.Data() + nSrcByteOffset;
            uint8_t *pabyBufLine = pabyData + iBufYOff * nLineSpace;
            if (eDataType == eBufType && nXSize == nBlockXSize &&
                psExtraArg->pfnProgressFunc == nullptr)
            {
                /* Whole lines, packed on both sides: the rest of the
                 * block that the window covers is one copy. */
                const int nRows = std::min(
                    nBlockYSize - (iSrcY - nLBlockY * nBlockYSize),
                    nBufYSize - iBufYOff);
                const size_t nBytes =
                    static_cast<size_t>(nLineSpace) * nRows;
                if (eRWFlag == VF_Read)
                    memcpy(pabyBufLine, pabyBlockLine, nBytes);
                else
                    memcpy(pabyBlockLine, pabyBufLine, nBytes);
                iBufYOff += nRows - 1;
                continue;
            }
            if (eDataType == eBufType)
            {
                if (eRWFlag == VF_Read)
                    memcpy(pabyBufLine, pabyBlockLine,
                           static_cast<size_t>(nLineSpace));
                else
                    memcpy(pabyBlockLine, pabyBufLine,
                           static_cast<size_t>(nLineSpace));
            }
            else if (eRWFlag == VF_Read)
            {
                VOXACopyWords64(pabyBlockLine, eDataType, nBandDataSize,
                                pabyBufLine, eBufType, nBufDataSize,
                                nBufXSize);
            }
            else
            {
                VOXACopyWords64(pabyBufLine, eBufType, nBufDataSize,
                                pabyBlockLine, eDataType, nBandDataSize,
                                nBufXSize);
            }

            if (!BandIOCallProgress(psExtraArg,
                                    static_cast<double>(iBufYOff + 1) /
                                        nBufYSize))
                return QE_Failure;
        }
        return QE_None;
    }

    /* ------------------------------------------------------------------ */
    /*  Reduced reads from an overview.                                     */
    /* ------------------------------------------------------------------ */
    if (eRWFlag == VF_Read && (nBufXSize < nXSize || nBufYSize < nYSize) &&
        GetOverviewCount() > 0)
    {
        VOXARasterIOExtraArg sExtraArg;
        VOXACopyRasterIOExtraArg(&sExtraArg, psExtraArg);
        int nXOffMod = nXOff, nYOffMod = nYOff;
        int nXSizeMod = nXSize, nYSizeMod = nYSize;
        const int nOverview = VOXABandGetBestOverviewLevel2(
            this, &nXOffMod, &nYOffMod, &nXSizeMod, &nYSizeMod, nBufXSize,
            nBufYSize, &sExtraArg);
        if (nOverview >= 0)
        {
            VOXARasterBand *poOverviewBand = GetOverview(nOverview);
            if (poOverviewBand == nullptr)
                return QE_Failure;
            return poOverviewBand->RasterIO(
                eRWFlag, nXOffMod, nYOffMod, nXSizeMod, nYSizeMod, pabyData,
                nBufXSize, nBufYSize, eBufType, nPixelSpace, nLineSpace,
                &sExtraArg);
        }
    }

    /* ------------------------------------------------------------------ */
    /*  Very reduced reads without an overview: zeros, when asked for.      */
    /* ------------------------------------------------------------------ */
    if (eRWFlag == VF_Read && nBufXSize < nXSize / 100 &&
        nBufYSize < nYSize / 100 && nPixelSpace == nBufDataSize &&
        nLineSpace == nPixelSpace * nBufXSize &&
        QOXTestBool(QOXGetConfigOption("VOXA_NO_COSTLY_OVERVIEW", "NO")))
    {
        memset(pabyData, 0, static_cast<size_t>(nLineSpace * nBufYSize));
        return QE_None;
    }

    /* ------------------------------------------------------------------ */
    /*  Unscaled window: a block row at a time, a block at a time.          */
    /* ------------------------------------------------------------------ */
    if (nXSize == nBufXSize && nYSize == nBufYSize && bUseIntegerRequestCoords)
    {
        const int64_t nWinRight = static_cast<int64_t>(nXOff) + nXSize;
        const int64_t nWinBottom = static_cast<int64_t>(nYOff) + nYSize;
        const bool bSameLayout =
            eDataType == eBufType && nPixelSpace == nBufDataSize;
        int iSrcY = nYOff;
        while (iSrcY < nWinBottom)
        {
            const int nBlockY = iSrcY / nBlockYSize;
            const int64_t nBlockTop = static_cast<int64_t>(nBlockY) * nBlockYSize;
            const int64_t nBlockBottom = nBlockTop + nBlockYSize;
            const int nRows =
                static_cast<int>(std::min(nBlockBottom, nWinBottom) - iSrcY);

            int iSrcX = nXOff;
            while (iSrcX < nWinRight)
            {
                const int nBlockX = iSrcX / nBlockXSize;
                const int64_t nBlockLeft =
                    static_cast<int64_t>(nBlockX) * nBlockXSize;
                const int64_t nBlockRight =
                    std::min<int64_t>(nBlockLeft + nBlockXSize,
                                      std::numeric_limits<int>::max());
                const int nCols =
                    static_cast<int>(std::min(nBlockRight, nWinRight) - iSrcX);

                bool bJustInitialize = false;
                bool bZeroFill = false;
                if (eRWFlag == VF_Write)
                {
                    const bool bFromTopLeft =
                        nXOff <= nBlockLeft && nYOff <= nBlockTop;
                    bJustInitialize = bFromTopLeft &&
                                      nWinBottom - nBlockYSize >= nBlockTop &&
                                      nWinRight >= nBlockRight;
                    if (!bJustInitialize && bFromTopLeft &&
                        (nWinRight >= nBlockRight ||
                         (nWinRight == GetXSize() && nBlockRight > GetXSize())) &&
                        (nWinBottom - nBlockYSize >= nBlockTop ||
                         (nWinBottom == GetYSize() &&
                          nBlockTop > static_cast<int64_t>(GetYSize()) -
                                          nBlockYSize)))
                    {
                        bJustInitialize = true;
                        bZeroFill = true;
                    }
                }

                const unsigned int nErrorCounter = QOXGetErrorCounter();
                oBlock.Set(GetLockedBlockRef(nBlockX, nBlockY, bJustInitialize));
                if (oBlock.Get() == nullptr)
                {
                    ReportFetchFailure(nBlockX, nBlockY, nErrorCounter);
                    return QE_Failure;
                }
                if (eRWFlag == VF_Write)
                    oBlock.Get()->MarkDirty();
                if (bZeroFill)
                    memset(oBlock.Data(), 0,
                           static_cast<size_t>(nBandDataSize) * nBlockXSize *
                               nBlockYSize);

                for (int iRow = 0; iRow < nRows; ++iRow)
                {
                    const int64_t nBlockOffset =
                        ((iSrcY + iRow - nBlockTop) * nBlockXSize +
                         (iSrcX - nBlockLeft)) *
                        nBandDataSize;
                    uint8_t *pabyBlock = oBlock.Data() + nBlockOffset;
                    uint8_t *pabyBuf =
                        pabyData +
                        static_cast<int64_t>(iSrcY + iRow - nYOff) * nLineSpace +
                        static_cast<int64_t>(iSrcX - nXOff) * nPixelSpace;
                    if (bSameLayout)
                    {
                        const size_t nBytes =
                            static_cast<size_t>(nCols) * nBandDataSize;
                        if (eRWFlag == VF_Read)
                            memcpy(pabyBuf, pabyBlock, nBytes);
                        else
                            memcpy(pabyBlock, pabyBuf, nBytes);
                    }
                    else if (nPixelSpace >= std::numeric_limits<int>::min() &&
                             nPixelSpace <= std::numeric_limits<int>::max())
                    {
                        if (eRWFlag == VF_Read)
                            VOXACopyWords64(pabyBlock, eDataType, nBandDataSize,
                                            pabyBuf, eBufType,
                                            static_cast<int>(nPixelSpace),
                                            nCols);
                        else
                            VOXACopyWords64(pabyBuf, eBufType,
                                            static_cast<int>(nPixelSpace),
                                            pabyBlock, eDataType,
                                            nBandDataSize, nCols);
                    }
                    else
                    {
                        /* A pixel spacing beyond the int range of the word
                         * copy: one value at a time. */
                        for (int i = 0; i < nCols; ++i)
                        {
                            if (eRWFlag == VF_Read)
                                VOXACopyWords64(pabyBlock + i * nBandDataSize,
                                                eDataType, 0,
                                                pabyBuf + i * nPixelSpace,
                                                eBufType, 0, 1);
                            else
                                VOXACopyWords64(pabyBuf + i * nPixelSpace,
                                                eBufType, 0,
                                                pabyBlock + i * nBandDataSize,
                                                eDataType, 0, 1);
                        }
                    }
                }
                oBlock.Release();
                iSrcX += nCols;
            }

            iSrcY += nRows;
            if (!BandIOCallProgress(
                    psExtraArg,
                    static_cast<double>(std::min(iSrcY - nYOff, nBufYSize)) /
                        nBufYSize))
                return QE_Failure;
        }
        return QE_None;
    }

    /* ------------------------------------------------------------------ */
    /*  Scaled or fractional window.                                        */
    /* ------------------------------------------------------------------ */
    double dfXOff = nXOff;
    double dfYOff = nYOff;
    double dfXSize = nXSize;
    double dfYSize = nYSize;
    if (psExtraArg->bFloatWindowValid)
    {
        dfXOff = psExtraArg->dfWinXOff;
        dfYOff = psExtraArg->dfWinYOff;
        dfXSize = psExtraArg->dfWinXSize;
        dfYSize = psExtraArg->dfWinYSize;
    }
    const double dfSrcXInc = dfXSize / nBufXSize;
    const double dfSrcYInc = dfYSize / nBufYSize;

    if (eRWFlag == VF_Read)
    {
        if (psExtraArg->eResampling != VRIO_NearestNeighbour)
        {
            bool bFallBack = false;
            if (BandIOIsResamplingKernelOnPalette(psExtraArg->eResampling) &&
                GetColorTable() != nullptr)
            {
                QOXError(QE_Warning, QOXE_Unsupported,
                         "Resampling method not supported on paletted band. "
                         "Falling back to nearest neighbour");
                bFallBack = true;
            }
            else if (psExtraArg->eResampling == VRIO_Gauss &&
                     VOXADataTypeIsComplex(eDataType))
            {
                QOXError(QE_Warning, QOXE_Unsupported,
                         "Resampling method not supported on complex data "
                         "type band. Falling back to nearest neighbour");
                bFallBack = true;
            }
            if (!bFallBack)
                return RasterIOResampled(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                         pabyData, nBufXSize, nBufYSize,
                                         eBufType, nPixelSpace, nLineSpace,
                                         psExtraArg);
        }

        constexpr double EPS = 1e-10;
        const int nMaxX = GetXSize() - 1;
        const int nMaxY = GetYSize() - 1;
        int nLBlockX = -1;
        int nLBlockY = -1;
        const bool bOneByteSame = eDataType == eBufType && nBandDataSize == 1;

        /* With a whole-number horizontal step the columns of a line are a
         * progression, and the run of them inside one block is copied by
         * one strided word copy. */
        const double dfIntStep = std::floor(dfSrcXInc);
        const bool bIntegerStep =
            bUseIntegerRequestCoords && dfSrcXInc == dfIntStep &&
            dfIntStep >= 1 && nBandDataSize > 0 &&
            dfIntStep < static_cast<double>(std::numeric_limits<int>::max() /
                                            nBandDataSize) &&
            nPixelSpace >= std::numeric_limits<int>::min() &&
            nPixelSpace <= std::numeric_limits<int>::max();
        const int nXStep = bIntegerStep ? static_cast<int>(dfIntStep) : 0;

        for (int iBufYOff = 0; iBufYOff < nBufYSize; ++iBufYOff)
        {
            const double dfSrcY = std::clamp(
                (iBufYOff + 0.5) * dfSrcYInc + dfYOff + EPS, 0.0,
                static_cast<double>(nMaxY));
            const int iSrcY = static_cast<int>(dfSrcY);
            uint8_t *pabyBufLine = pabyData + iBufYOff * nLineSpace;

            if (bIntegerStep)
            {
                const int nX0 =
                    static_cast<int>(nXOff + 0.5 * nXStep + EPS);
                int iBufXOff = 0;
                while (iBufXOff < nBufXSize)
                {
                    /* The window lies inside the raster, so these columns
                     * never reach the clamp of the general rule. */
                    const int iSrcX = nX0 + iBufXOff * nXStep;
                    const int nBlockX = iSrcX / nBlockXSize;
                    const int nBlockY = iSrcY / nBlockYSize;
                    if (nBlockX != nLBlockX || nBlockY != nLBlockY)
                    {
                        oBlock.Release();
                        nLBlockX = nBlockX;
                        nLBlockY = nBlockY;
                        oBlock.Set(GetLockedBlockRef(nBlockX, nBlockY, FALSE));
                        if (oBlock.Get() == nullptr)
                            return QE_Failure;
                    }
                    const int64_t nBlockRight =
                        static_cast<int64_t>(nBlockX + 1) * nBlockXSize;
                    /* Columns of this block from iSrcX on. */
                    const int nRun = static_cast<int>(std::min<int64_t>(
                        (nBlockRight - 1 - iSrcX) / nXStep + 1,
                        nBufXSize - iBufXOff));
                    const int64_t nSrcOffset =
                        ((static_cast<int64_t>(iSrcY) -
                          static_cast<int64_t>(nBlockY) * nBlockYSize) *
                             nBlockXSize +
                         (iSrcX - static_cast<int64_t>(nBlockX) * nBlockXSize)) *
                        nBandDataSize;
                    VOXACopyWords64(oBlock.Data() + nSrcOffset, eDataType,
                                    nXStep * nBandDataSize,
                                    pabyBufLine + iBufXOff * nPixelSpace,
                                    eBufType, static_cast<int>(nPixelSpace),
                                    nRun);
                    iBufXOff += nRun;
                }
            }
            else
            {
                double dfSrcX = dfXOff + 0.5 * dfSrcXInc + EPS;
                for (int iBufXOff = 0; iBufXOff < nBufXSize;
                     ++iBufXOff, dfSrcX += dfSrcXInc)
                {
                    const int iSrcX = static_cast<int>(
                        std::clamp(dfSrcX, 0.0, static_cast<double>(nMaxX)));
                    const int nBlockX = iSrcX / nBlockXSize;
                    const int nBlockY = iSrcY / nBlockYSize;
                    if (nBlockX != nLBlockX || nBlockY != nLBlockY)
                    {
                        oBlock.Release();
                        nLBlockX = nBlockX;
                        nLBlockY = nBlockY;
                        oBlock.Set(GetLockedBlockRef(nBlockX, nBlockY, FALSE));
                        if (oBlock.Get() == nullptr)
                            return QE_Failure;
                    }
                    const int64_t nSrcOffset =
                        ((static_cast<int64_t>(iSrcY) - nBlockY * static_cast<int64_t>(nBlockYSize)) *
                             nBlockXSize +
                         (iSrcX - static_cast<int64_t>(nBlockX) * nBlockXSize)) *
                        nBandDataSize;
                    uint8_t *pabyOut = pabyBufLine + iBufXOff * nPixelSpace;
                    if (bOneByteSame)
                        *pabyOut = oBlock.Data()[nSrcOffset];
                    else if (eDataType == eBufType)
                        memcpy(pabyOut, oBlock.Data() + nSrcOffset,
                               nBandDataSize);
                    else
                        VOXACopyWords64(oBlock.Data() + nSrcOffset, eDataType,
                                        0, pabyOut, eBufType, 0, 1);
                }
            }

            if (!BandIOCallProgress(psExtraArg,
                                    static_cast<double>(iBufYOff + 1) /
                                        nBufYSize))
                return QE_Failure;
        }
        return QE_None;
    }

    /* ------------------------------------------------------------------ */
    /*  Scaled write: every band pixel of the window takes the buffer       */
    /*  pixel it falls in.                                                  */
    /* ------------------------------------------------------------------ */
    const int64_t nWinRight = static_cast<int64_t>(nXOff) + nXSize;
    const int64_t nWinBottom = static_cast<int64_t>(nYOff) + nYSize;
    int nLBlockX = -1;
    int nLBlockY = -1;
    for (int iDstY = nYOff; iDstY < nWinBottom; ++iDstY)
    {
        /* Clamped so that a floating-point window narrower than the
         * integer one never reaches past the buffer. */
        const int iBufYOff = std::clamp(
            static_cast<int>((iDstY - nYOff) / dfSrcYInc), 0, nBufYSize - 1);
        for (int iDstX = nXOff; iDstX < nWinRight; ++iDstX)
        {
            const int iBufXOff = std::clamp(
                static_cast<int>((iDstX - nXOff) / dfSrcXInc), 0,
                nBufXSize - 1);
            const int nBlockX = iDstX / nBlockXSize;
            const int nBlockY = iDstY / nBlockYSize;
            if (nBlockX != nLBlockX || nBlockY != nLBlockY)
            {
                oBlock.Release();
                nLBlockX = nBlockX;
                nLBlockY = nBlockY;
                const int64_t nBlockLeft =
                    static_cast<int64_t>(nBlockX) * nBlockXSize;
                const int64_t nBlockTop =
                    static_cast<int64_t>(nBlockY) * nBlockYSize;
                const bool bJustInitialize =
                    nYOff <= nBlockTop && nWinBottom - nBlockYSize >= nBlockTop &&
                    nXOff <= nBlockLeft && nWinRight - nBlockXSize >= nBlockLeft;
                oBlock.Set(GetLockedBlockRef(nBlockX, nBlockY, bJustInitialize));
                if (oBlock.Get() == nullptr)
                    return QE_Failure;
                oBlock.Get()->MarkDirty();
            }
            const int64_t nDstOffset =
                ((iDstY - static_cast<int64_t>(nBlockY) * nBlockYSize) *
                     nBlockXSize +
                 (iDstX - static_cast<int64_t>(nBlockX) * nBlockXSize)) *
                nBandDataSize;
            const uint8_t *pabyIn =
                pabyData + iBufYOff * nLineSpace + iBufXOff * nPixelSpace;
            if (eDataType == eBufType)
                memcpy(oBlock.Data() + nDstOffset, pabyIn, nBandDataSize);
            else
                VOXACopyWords64(pabyIn, eBufType, 0, oBlock.Data() + nDstOffset,
                                eDataType, 0, 1);
        }
        if (!BandIOCallProgress(psExtraArg,
                                static_cast<double>(iDstY - nYOff + 1) / nYSize))
            return QE_Failure;
    }
    return QE_None;
}
