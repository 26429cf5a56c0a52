/*
 * voxa_copywholeraster.cpp: copying every pixel of a dataset or a band
 * into another of the same size, in swaths sized from the block cache and
 * aligned on the block grids, so that compressed destinations write each
 * block once and tiled sources decode each tile once.
 */
#include "voxa_copywholeraster_p.h"
#include "voxa_flat_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <vector>

void VOXACopyWholeRasterGetSwathSize(VOXARasterBand *poSrcPrototypeBand,
                                     VOXARasterBand *poDstPrototypeBand,
                                     int nBandCount, int bDstIsCompressed,
                                     int bInterleave, int *pnSwathCols,
                                     int *pnSwathLines)
{
    int nSrcBlockXSize = 0;
    int nSrcBlockYSize = 0;
    int nDstBlockXSize = 0;
    int nDstBlockYSize = 0;
    poSrcPrototypeBand->GetBlockSize(&nSrcBlockXSize, &nSrcBlockYSize);
    poDstPrototypeBand->GetBlockSize(&nDstBlockXSize, &nDstBlockYSize);
    nSrcBlockXSize = std::max(1, nSrcBlockXSize);
    nSrcBlockYSize = std::max(1, nSrcBlockYSize);
    nDstBlockXSize = std::max(1, nDstBlockXSize);
    nDstBlockYSize = std::max(1, nDstBlockYSize);
    const int nMaxBlockXSize = std::max(nSrcBlockXSize, nDstBlockXSize);
    const int nMaxBlockYSize = std::max(nSrcBlockYSize, nDstBlockYSize);

    const int nXSize = poSrcPrototypeBand->GetXSize();
    const int nYSize = poSrcPrototypeBand->GetYSize();
    int64_t nPixelSize =
        VOXAGetDataTypeSizeBytes(poDstPrototypeBand->GetRasterDataType());
    if (bInterleave)
        nPixelSize *= nBandCount;
    nPixelSize = std::max<int64_t>(1, nPixelSize);

    int nSwathCols = nXSize;
    int nSwathLines = nDstBlockYSize;

    // JPEG2000 sources decode whole tiles: swaths follow the source tiles
    // when the destination does not need its own alignment.
    const char *pszSrcCompression =
        poSrcPrototypeBand->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
    if (pszSrcCompression == nullptr &&
        poSrcPrototypeBand->GetDataset() != nullptr)
        pszSrcCompression = poSrcPrototypeBand->GetDataset()->GetMetadataItem(
            "COMPRESSION", "IMAGE_STRUCTURE");
    const bool bJPEG2000Rule =
        pszSrcCompression != nullptr && EQUAL(pszSrcCompression, "JPEG2000") &&
        (!bDstIsCompressed || ((nSrcBlockXSize % nDstBlockXSize) == 0 &&
                               (nSrcBlockYSize % nDstBlockYSize) == 0));

    int nTargetSwathSize;
    const char *pszSwathSize = QOXGetConfigOption("VOXA_SWATH_SIZE", nullptr);
    if (pszSwathSize != nullptr)
    {
        nTargetSwathSize = static_cast<int>(std::min<int64_t>(
            INT_MAX, std::max<int64_t>(0, QOXAtoVIntBig(pszSwathSize))));
    }
    else
    {
        nTargetSwathSize = static_cast<int>(
            std::min<int64_t>(INT_MAX, VOXAGetCacheMax64() / 4));
        int64_t nIdealSwathBufSize =
            static_cast<int64_t>(nSwathCols) * nSwathLines * nPixelSize;
        if (nIdealSwathBufSize < nTargetSwathSize &&
            nIdealSwathBufSize < 10000000)
            nIdealSwathBufSize = 10000000;
        if (bJPEG2000Rule)
            nIdealSwathBufSize = std::max<int64_t>(
                nIdealSwathBufSize,
                static_cast<int64_t>(nXSize) * nSrcBlockYSize * nPixelSize);
        if (nIdealSwathBufSize < nTargetSwathSize)
            nTargetSwathSize = static_cast<int>(
                std::min<int64_t>(nIdealSwathBufSize, INT_MAX));
    }
    if (nTargetSwathSize < 1000000)
        nTargetSwathSize = 1000000;

    if (bDstIsCompressed && bInterleave &&
        nTargetSwathSize > VOXAGetCacheMax64())
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "When translating into a compressed interleave format, the "
                 "block cache size (%" PRId64 ") should be at least the size "
                 "of the swath (%d) (VOXA_SWATH_SIZE config. option)",
                 VOXAGetCacheMax64(), nTargetSwathSize);
    }

    // Both sides tiled compatibly: whole tiles of both.
    if (nDstBlockXSize != nXSize && nSrcBlockXSize != nXSize &&
        (nMaxBlockXSize % nSrcBlockXSize) == 0 &&
        (nMaxBlockXSize % nDstBlockXSize) == 0 &&
        (nMaxBlockYSize % nSrcBlockYSize) == 0 &&
        (nMaxBlockYSize % nDstBlockYSize) == 0 &&
        static_cast<int64_t>(nMaxBlockXSize) * nMaxBlockYSize * nPixelSize <=
            nTargetSwathSize)
    {
        int64_t nCols = nTargetSwathSize / (nMaxBlockYSize * nPixelSize);
        nCols = nCols / nMaxBlockXSize * nMaxBlockXSize;
        if (nCols == 0)
            nCols = nMaxBlockXSize;
        nSwathCols = static_cast<int>(std::min<int64_t>(nCols, nXSize));
        nSwathLines = nMaxBlockYSize;
        if (static_cast<int64_t>(nSwathCols) * nSwathLines * nPixelSize >
            nTargetSwathSize)
        {
            nSwathCols = nXSize;
            nSwathLines = nDstBlockYSize;
        }
    }

    const int64_t nMemoryPerCol = static_cast<int64_t>(nSwathCols) * nPixelSize;
    const int64_t nSwathBufferSize = nMemoryPerCol * nSwathLines;
    if (nSwathBufferSize > nTargetSwathSize)
    {
        nSwathLines = static_cast<int>(
            std::max<int64_t>(1, nTargetSwathSize / nMemoryPerCol));
        QOXDebug("VOXA",
                 "VOXACopyWholeRasterGetSwathSize(): adjusting to %d line "
                 "swath since requirement (%" PRId64 " bytes) exceed target "
                 "swath size (%d bytes) (VOXA_SWATH_SIZE config. option)",
                 nSwathLines, nDstBlockYSize * nMemoryPerCol, nTargetSwathSize);
    }
    else if (nSwathLines == 1 ||
             nMemoryPerCol * nSwathLines < nTargetSwathSize / 10)
    {
        nSwathLines = static_cast<int>(std::min<int64_t>(
            nYSize, std::max<int64_t>(1, nTargetSwathSize / nMemoryPerCol)));
        if (nSwathLines > nMaxBlockYSize &&
            (nSwathLines % nMaxBlockYSize) != 0 &&
            (nMaxBlockYSize % nSrcBlockYSize) == 0 &&
            (nMaxBlockYSize % nDstBlockYSize) == 0)
            nSwathLines = nSwathLines / nMaxBlockYSize * nMaxBlockYSize;
    }

    // Rounds nCols down to a multiple of nBlockCols (nBlockCols when that
    // is 0), at most the width.
    const auto PartialWidth = [nXSize](int64_t nCols, int nBlockCols)
    {
        nCols = nCols / nBlockCols * nBlockCols;
        if (nCols == 0)
            nCols = nBlockCols;
        return static_cast<int>(std::min<int64_t>(nCols, nXSize));
    };

    if (bJPEG2000Rule)
    {
        if (nSwathLines < nSrcBlockYSize)
        {
            nSwathLines = nSrcBlockYSize;
            nSwathCols = PartialWidth(
                nTargetSwathSize / (nSrcBlockXSize * nPixelSize), nSrcBlockXSize);
            QOXDebug("VOXA", "VOXACopyWholeRasterGetSwathSize(): because of "
                             "compression and too high block, use partial "
                             "width at one time");
        }
        else if ((nSwathLines % nSrcBlockYSize) != 0)
        {
            nSwathLines = nSwathLines / nSrcBlockYSize * nSrcBlockYSize;
            QOXDebug("VOXA",
                     "VOXACopyWholeRasterGetSwathSize(): because of "
                     "compression, round nSwathLines to block height : %d",
                     nSwathLines);
        }
    }
    else if (bDstIsCompressed)
    {
        if (nSwathLines < nDstBlockYSize)
        {
            nSwathLines = nDstBlockYSize;
            nSwathCols = PartialWidth(
                nTargetSwathSize / (nDstBlockYSize * nPixelSize), nDstBlockXSize);
            QOXDebug("VOXA", "VOXACopyWholeRasterGetSwathSize(): because of "
                             "compression and too high block, use partial "
                             "width at one time");
        }
        else if ((nSwathLines % nDstBlockYSize) != 0)
        {
            nSwathLines = nSwathLines / nDstBlockYSize * nDstBlockYSize;
            QOXDebug("VOXA",
                     "VOXACopyWholeRasterGetSwathSize(): because of "
                     "compression, round nSwathLines to block height : %d",
                     nSwathLines);
        }
    }

    *pnSwathCols = nSwathCols;
    *pnSwathLines = nSwathLines;
}

namespace
{

/* Whether any of the bands holds data in the window (every band counts as
 * holding data when it cannot tell). */
bool SwathHasData(VOXADataset *poDS, int nBandCount, const int *panBands,
                  int nXOff, int nYOff, int nXSize, int nYSize)
{
    for (int i = 0; i < nBandCount; ++i)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(panBands[i]);
        if (poBand == nullptr)
            continue;
        const int nStatus = poBand->GetDataCoverageStatus(
            nXOff, nYOff, nXSize, nYSize, VOXA_DATA_COVERAGE_STATUS_DATA,
            nullptr);
        if (nStatus & VOXA_DATA_COVERAGE_STATUS_DATA)
            return true;
    }
    return false;
}

/* The swaths of one pass over the raster (all bands at once, or one). */
QOXErr CopySwaths(VOXADataset *poSrcDS, VOXADataset *poDstDS, int nBandCount,
                  int *panBands, VOXADataType eDT, void *pSwathBuf,
                  int nSwathCols, int nSwathLines, bool bSkipHoles,
                  int64_t &nBlocksDone, int64_t nTotalBlocks,
                  VOXAProgressCallback pfnProgress, void *pProgressData)
{
    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();
    QOXErr eErr = QE_None;
    for (int iY = 0; iY < nYSize && eErr == QE_None; iY += nSwathLines)
    {
        const int nThisLines = std::min(nSwathLines, nYSize - iY);
        for (int iX = 0; iX < nXSize && eErr == QE_None; iX += nSwathCols)
        {
            const int nThisCols = std::min(nSwathCols, nXSize - iX);
            if (!bSkipHoles || SwathHasData(poSrcDS, nBandCount, panBands, iX,
                                            iY, nThisCols, nThisLines))
            {
                VOXARasterIOExtraArg sExtraArg;
                INIT_RASTERIO_EXTRA_ARG(sExtraArg);
                sExtraArg.pProgressArg = VOXACreateScaledProgress(
                    static_cast<double>(nBlocksDone) / nTotalBlocks,
                    (nBlocksDone + 0.5) / nTotalBlocks, pfnProgress,
                    pProgressData);
                sExtraArg.pfnProgressFunc =
                    sExtraArg.pProgressArg != nullptr ? VOXAScaledProgress
                                                      : nullptr;
                eErr = poSrcDS->RasterIO(VF_Read, iX, iY, nThisCols, nThisLines,
                                         pSwathBuf, nThisCols, nThisLines, eDT,
                                         nBandCount, panBands, 0, 0, 0,
                                         &sExtraArg);
                VOXADestroyScaledProgress(sExtraArg.pProgressArg);
                if (eErr == QE_None)
                    eErr = poDstDS->RasterIO(VF_Write, iX, iY, nThisCols,
                                             nThisLines, pSwathBuf, nThisCols,
                                             nThisLines, eDT, nBandCount,
                                             panBands, 0, 0, 0, nullptr);
            }
            ++nBlocksDone;
            if (eErr == QE_None &&
                !pfnProgress(static_cast<double>(nBlocksDone) / nTotalBlocks,
                             nullptr, pProgressData))
            {
                eErr = QE_Failure;
                QOXError(QE_Failure, QOXE_Interrupted,
                         "User terminated CreateCopy()");
            }
        }
    }
    return eErr;
}

int64_t SwathCount(int nXSize, int nYSize, int nSwathCols, int nSwathLines)
{
    return (static_cast<int64_t>(nXSize) + nSwathCols - 1) / nSwathCols *
           ((static_cast<int64_t>(nYSize) + nSwathLines - 1) / nSwathLines);
}

bool IsPixelOrLineInterleaved(VOXADataset *poDS)
{
    const char *pszInterleave =
        poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE");
    return pszInterleave != nullptr &&
           (EQUAL(pszInterleave, "PIXEL") || EQUAL(pszInterleave, "LINE"));
}

QOXErr DatasetCopyWholeRaster(VOXADataset *poSrcDS, VOXADataset *poDstDS,
                              QSLConstList papszOptions,
                              VOXAProgressCallback pfnProgress,
                              void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    const int nXSize = poDstDS->GetRasterXSize();
    const int nYSize = poDstDS->GetRasterYSize();
    const int nBandCount = poDstDS->GetRasterCount();
    if (poSrcDS->GetRasterXSize() != nXSize ||
        poSrcDS->GetRasterYSize() != nYSize ||
        poSrcDS->GetRasterCount() != nBandCount)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Input and output dataset sizes or band counts do not\n"
                 "match in VOXADatasetCopyWholeRaster()");
        return QE_Failure;
    }

    if (!pfnProgress(0.0, nullptr, pProgressData))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated CreateCopy()");
        return QE_Failure;
    }
    if (nBandCount == 0)
        return QE_None;

    VOXARasterBand *poSrcPrototypeBand = poSrcDS->GetRasterBand(1);
    VOXARasterBand *poDstPrototypeBand = poDstDS->GetRasterBand(1);
    if (poSrcPrototypeBand == nullptr || poDstPrototypeBand == nullptr)
        return QE_Failure;
    const VOXADataType eDT = poDstPrototypeBand->GetRasterDataType();

    bool bInterleave =
        IsPixelOrLineInterleaved(poSrcDS) || IsPixelOrLineInterleaved(poDstDS);
    const char *pszInterleave = QSLFetchNameValue(papszOptions, "INTERLEAVE");
    if (pszInterleave != nullptr)
    {
        if (EQUAL(pszInterleave, "PIXEL"))
            bInterleave = true;
        else if (EQUAL(pszInterleave, "BAND"))
            bInterleave = false;
        else
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Unsupported value for option INTERLEAVE");
    }
    const bool bDstCompressed = QOXFetchBool(papszOptions, "COMPRESSED", false);
    const bool bSkipHoles = QOXFetchBool(papszOptions, "SKIP_HOLES", false);

    int nSwathCols = 0;
    int nSwathLines = 0;
    VOXACopyWholeRasterGetSwathSize(poSrcPrototypeBand, poDstPrototypeBand,
                                    nBandCount, bDstCompressed, bInterleave,
                                    &nSwathCols, &nSwathLines);

    const int nPixelSize = VOXAGetDataTypeSizeBytes(eDT) *
                           (bInterleave ? nBandCount : 1);
    void *pSwathBuf = VUQ_MALLOC3_VERBOSE(static_cast<size_t>(nSwathCols),
                                          static_cast<size_t>(nSwathLines),
                                          static_cast<size_t>(nPixelSize));
    if (pSwathBuf == nullptr)
        return QE_Failure;

    QOXDebug("VOXA",
             "VOXADatasetCopyWholeRaster(): %d*%d swaths, bInterleave=%d",
             nSwathCols, nSwathLines, bInterleave ? 1 : 0);

    poSrcDS->AdviseRead(0, 0, nXSize, nYSize, nXSize, nYSize, eDT, nBandCount,
                        nullptr, nullptr);

    const int64_t nSwaths = SwathCount(nXSize, nYSize, nSwathCols, nSwathLines);
    int64_t nBlocksDone = 0;
    QOXErr eErr = QE_None;
    if (bInterleave)
    {
        std::vector<int> anBands(static_cast<size_t>(nBandCount));
        for (int i = 0; i < nBandCount; ++i)
            anBands[static_cast<size_t>(i)] = i + 1;
        eErr = CopySwaths(poSrcDS, poDstDS, nBandCount, anBands.data(), eDT,
                          pSwathBuf, nSwathCols, nSwathLines, bSkipHoles,
                          nBlocksDone, nSwaths, pfnProgress, pProgressData);
    }
    else
    {
        const int64_t nTotal = nSwaths * nBandCount;
        for (int iBand = 1; iBand <= nBandCount && eErr == QE_None; ++iBand)
        {
            int nBand = iBand;
            eErr = CopySwaths(poSrcDS, poDstDS, 1, &nBand, eDT, pSwathBuf,
                              nSwathCols, nSwathLines, bSkipHoles, nBlocksDone,
                              nTotal, pfnProgress, pProgressData);
        }
    }

    VUQFree(pSwathBuf);
    return eErr;
}

QOXErr BandCopyWholeRaster(VOXARasterBand *poSrcBand, VOXARasterBand *poDstBand,
                           QSLConstList papszOptions,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    const int nXSize = poSrcBand->GetXSize();
    const int nYSize = poSrcBand->GetYSize();
    if (poDstBand->GetXSize() != nXSize || poDstBand->GetYSize() != nYSize)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Input and output band sizes do not\n"
                 "match in VOXARasterBandCopyWholeRaster()");
        return QE_Failure;
    }
    if (!pfnProgress(0.0, nullptr, pProgressData))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated CreateCopy()");
        return QE_Failure;
    }

    const VOXADataType eDT = poDstBand->GetRasterDataType();
    const bool bDstCompressed = QOXFetchBool(papszOptions, "COMPRESSED", false);
    const bool bSkipHoles = QOXFetchBool(papszOptions, "SKIP_HOLES", false);

    int nSwathCols = 0;
    int nSwathLines = 0;
    VOXACopyWholeRasterGetSwathSize(poSrcBand, poDstBand, 1, bDstCompressed,
                                    FALSE, &nSwathCols, &nSwathLines);
    void *pSwathBuf = VUQ_MALLOC3_VERBOSE(
        static_cast<size_t>(nSwathCols), static_cast<size_t>(nSwathLines),
        static_cast<size_t>(VOXAGetDataTypeSizeBytes(eDT)));
    if (pSwathBuf == nullptr)
        return QE_Failure;

    QOXDebug("VOXA", "VOXARasterBandCopyWholeRaster(): %d*%d swaths",
             nSwathCols, nSwathLines);

    poSrcBand->AdviseRead(0, 0, nXSize, nYSize, nXSize, nYSize, eDT, nullptr);

    QOXErr eErr = QE_None;
    for (int iY = 0; iY < nYSize && eErr == QE_None; iY += nSwathLines)
    {
        const int nThisLines = std::min(nSwathLines, nYSize - iY);
        for (int iX = 0; iX < nXSize && eErr == QE_None; iX += nSwathCols)
        {
            const int nThisCols = std::min(nSwathCols, nXSize - iX);
            const bool bCopy =
                !bSkipHoles ||
                (poSrcBand->GetDataCoverageStatus(
                     iX, iY, nThisCols, nThisLines,
                     VOXA_DATA_COVERAGE_STATUS_DATA, nullptr) &
                 VOXA_DATA_COVERAGE_STATUS_DATA) != 0;
            if (bCopy)
            {
                eErr = poSrcBand->RasterIO(VF_Read, iX, iY, nThisCols,
                                           nThisLines, pSwathBuf, nThisCols,
                                           nThisLines, eDT, 0, 0, nullptr);
                if (eErr == QE_None)
                    eErr = poDstBand->RasterIO(VF_Write, iX, iY, nThisCols,
                                               nThisLines, pSwathBuf, nThisCols,
                                               nThisLines, eDT, 0, 0, nullptr);
            }
            if (eErr == QE_None &&
                !pfnProgress(static_cast<float>(iY + nThisLines) /
                                 static_cast<float>(nYSize),
                             nullptr, pProgressData))
            {
                eErr = QE_Failure;
                QOXError(QE_Failure, QOXE_Interrupted,
                         "User terminated CreateCopy()");
            }
        }
    }

    VUQFree(pSwathBuf);
    return eErr;
}

}  // namespace

QOXErr QOX_STDCALL VOXADatasetCopyWholeRaster(VOXADatasetH hSrcDS,
                                              VOXADatasetH hDstDS,
                                              QSLConstList papszOptions,
                                              VOXAProgressCallback pfnProgress,
                                              void *pProgressData)
{
    VALIDATE_POINTER1(hSrcDS, "VOXADatasetCopyWholeRaster", QE_Failure);
    VALIDATE_POINTER1(hDstDS, "VOXADatasetCopyWholeRaster", QE_Failure);
    return VOXAFlatCall("VOXADatasetCopyWholeRaster", QE_Failure,
                        [&]()
                        {
                            return DatasetCopyWholeRaster(
                                VOXADataset::FromHandle(hSrcDS),
                                VOXADataset::FromHandle(hDstDS), papszOptions,
                                pfnProgress, pProgressData);
                        });
}

QOXErr QOX_STDCALL VOXARasterBandCopyWholeRaster(
    VOXARasterBandH hSrcBand, VOXARasterBandH hDstBand,
    QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    VALIDATE_POINTER1(hSrcBand, "VOXARasterBandCopyWholeRaster", QE_Failure);
    VALIDATE_POINTER1(hDstBand, "VOXARasterBandCopyWholeRaster", QE_Failure);
    return VOXAFlatCall("VOXARasterBandCopyWholeRaster", QE_Failure,
                        [&]()
                        {
                            return BandCopyWholeRaster(
                                VOXARasterBand::FromHandle(hSrcBand),
                                VOXARasterBand::FromHandle(hDstBand),
                                papszOptions, pfnProgress, pProgressData);
                        });
}
