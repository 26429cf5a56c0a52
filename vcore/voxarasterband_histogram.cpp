/*
 * voxarasterband_histogram.cpp: the default band histograms (any range
 * and bucket count, and the default 256-bucket one) and the flat functions
 * over them, with 32-bit and 64-bit counts.
 */
#include "voxa_priv.h"
#include "voxa_flat_p.h"
#include "voxa_stats_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{

/* Where the kept values go: [min, max) split into nBuckets equal buckets,
 * values outside counted in the end buckets or not at all. */
struct BucketPlacer
{
    double dfMin;
    double dfScale;
    int nBuckets;
    bool bIncludeOutOfRange;
    uint64_t *panHistogram;

    void Place(double dfValue) const
    {
        const double dfIndex = std::floor((dfValue - dfMin) * dfScale);
        bool bBelow;
        if (dfIndex >= 0)
        {
            if (dfIndex < nBuckets)
            {
                panHistogram[static_cast<int>(dfIndex)]++;
                return;
            }
            bBelow = false;
        }
        else if (dfIndex < 0)
        {
            bBelow = true;
        }
        else
        {
            // A NaN index: an infinite value against a zero scale.
            bBelow = dfValue < dfMin;
        }
        if (bIncludeOutOfRange)
            panHistogram[bBelow ? 0 : nBuckets - 1]++;
    }
};

/* Counts the valid part of one block, or of a decimated buffer. */
void CountSamples(VOXADataType eDT, const VOXAStatsNoDataRule &oRule,
                  const void *pData, int nXValid, int nYValid, int nLineStride,
                  const BucketPlacer &oPlacer)
{
    VOXAStatsDispatchType(
        eDT, oRule.bSignedByte,
        [&](auto oTag)
        {
            using T = typename decltype(oTag)::Type;
            constexpr int STRIDE = decltype(oTag)::Stride;
            const T *pSamples = static_cast<const T *>(pData);
            const auto Run = [&](auto oKeep)
            {
                for (int iY = 0; iY < nYValid; ++iY)
                {
                    const T *pRow =
                        pSamples + static_cast<size_t>(iY) * nLineStride * STRIDE;
                    for (int iX = 0; iX < nXValid; ++iX)
                    {
                        if constexpr (STRIDE == 2)
                        {
                            // Complex samples count by their magnitude.
                            const double dfRe = static_cast<double>(pRow[2 * iX]);
                            const double dfIm =
                                static_cast<double>(pRow[2 * iX + 1]);
                            if (std::isnan(dfRe) || std::isnan(dfIm))
                                continue;
                            const double dfMag =
                                std::sqrt(dfRe * dfRe + dfIm * dfIm);
                            if (!oKeep(dfMag))
                                continue;
                            oPlacer.Place(dfMag);
                        }
                        else
                        {
                            const T x = pRow[iX];
                            if (!oKeep(x))
                                continue;
                            oPlacer.Place(static_cast<double>(x));
                        }
                    }
                }
            };
            // Magnitudes are compared as doubles.
            using K = typename std::conditional<STRIDE == 2, double, T>::type;
            if (VOXAStatsHasNoData<T, STRIDE>(oRule))
                Run(VOXAStatsKeeper<K, STRIDE, true>(oRule));
            else
                Run(VOXAStatsKeeper<K, STRIDE, false>(oRule));
        });
}

}  // namespace

QOXErr VOXARasterBand::GetHistogram(double dfMin, double dfMax, int nBuckets,
                                    uint64_t *panHistogram,
                                    int bIncludeOutOfRange, int bApproxOK,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    if (nBuckets < 1 || panHistogram == nullptr)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Invalid histogram: %d buckets%s", nBuckets,
                    panHistogram == nullptr ? ", no count array" : "");
        return QE_Failure;
    }
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    if (bApproxOK && GetOverviewCount() > 0 && !HasArbitraryOverviews())
    {
        VOXARasterBand *poBand = GetRasterSampleOverview(0);
        if (poBand != nullptr && poBand != this)
            return poBand->GetHistogram(dfMin, dfMax, nBuckets, panHistogram,
                                        bIncludeOutOfRange, bApproxOK,
                                        pfnProgress, pProgressData);
    }

    if (!pfnProgress(0.0, "Compute Histogram", pProgressData))
    {
        ReportError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    }

    const double dfScale = dfMax > dfMin ? nBuckets / (dfMax - dfMin) : 0.0;
    memset(panHistogram, 0, sizeof(uint64_t) * static_cast<size_t>(nBuckets));

    const bool bUseNoData =
        !QOXTestBool(QOXGetConfigOption("VOXA_NODATA_IN_HISTOGRAM", "NO"));
    VOXAStatsNoDataRule oRule;
    oRule.Init(this, bUseNoData);
    const BucketPlacer oPlacer{dfMin, dfScale, nBuckets,
                               bIncludeOutOfRange != 0, panHistogram};
    const bool b64BitInteger = eDataType == VDT_UInt64 || eDataType == VDT_Int64;

    if (bApproxOK && HasArbitraryOverviews())
    {
        // Not histogrammed, as on the block path.
        if (b64BitInteger)
            return QE_Failure;
        std::vector<uint8_t> abyBuffer;
        int nXReduced = 0;
        int nYReduced = 0;
        const QOXErr eErr =
            VOXAStatsDecimatedRead(this, abyBuffer, nXReduced, nYReduced);
        if (eErr != QE_None)
            return eErr;
        CountSamples(eDataType, oRule, abyBuffer.data(), nXReduced, nYReduced,
                     nXReduced, oPlacer);
    }
    else
    {
        if (!InitBlockInfo())
            return QE_Failure;
        const int nSampleRate =
            VOXAStatsSampleRate(nBlocksPerRow, nBlocksPerColumn, bApproxOK != 0);
        const int64_t nBlocks =
            static_cast<int64_t>(nBlocksPerRow) * nBlocksPerColumn;

        // Bytes whose bucket is the byte itself: the 256-bucket histogram
        // over whole blocks is one increment per pixel.
        const bool bByteFastPath = eDataType == VDT_Byte &&
                                   !oRule.bSignedByte && dfScale == 1.0 &&
                                   dfMin >= -0.5 && dfMin <= 0.5 &&
                                   nBuckets == 256;
        bool abSkipByte[256] = {};
        if (bByteFastPath && oRule.bGotNoData)
        {
            for (int i = 0; i < 256; ++i)
                abSkipByte[i] = VOXAStatsNearlyEqual(static_cast<double>(i),
                                                     oRule.dfNoData);
        }

        for (int64_t iSample = 0; iSample < nBlocks; iSample += nSampleRate)
        {
            if (!pfnProgress(static_cast<double>(iSample) /
                                 static_cast<double>(nBlocks),
                             "Compute Histogram", pProgressData))
                return QE_Failure;
            const int iXBlock = static_cast<int>(iSample % nBlocksPerRow);
            const int iYBlock = static_cast<int>(iSample / nBlocksPerRow);
            VOXARasterBlock *poBlock = GetLockedBlockRef(iXBlock, iYBlock, FALSE);
            if (poBlock == nullptr)
                return QE_Failure;
            if (b64BitInteger)
            {
                poBlock->DropLock();
                return QE_Failure;
            }
            int nXValid = 0;
            int nYValid = 0;
            GetActualBlockSize(iXBlock, iYBlock, &nXValid, &nYValid);
            const void *pData = poBlock->GetDataRef();
            if (bByteFastPath && nXValid == nBlockXSize &&
                nYValid == nBlockYSize)
            {
                const uint8_t *pabyData = static_cast<const uint8_t *>(pData);
                const size_t nPixels =
                    static_cast<size_t>(nBlockXSize) * nBlockYSize;
                if (oRule.bGotNoData)
                {
                    for (size_t i = 0; i < nPixels; ++i)
                    {
                        if (!abSkipByte[pabyData[i]])
                            panHistogram[pabyData[i]]++;
                    }
                }
                else
                {
                    for (size_t i = 0; i < nPixels; ++i)
                        panHistogram[pabyData[i]]++;
                }
            }
            else
            {
                CountSamples(eDataType, oRule, pData, nXValid, nYValid,
                             nBlockXSize, oPlacer);
            }
            poBlock->DropLock();
        }
    }

    pfnProgress(1.0, "Compute Histogram", pProgressData);
    return QE_None;
}

QOXErr VOXARasterBand::GetDefaultHistogram(double *pdfMin, double *pdfMax,
                                           int *pnBuckets,
                                           uint64_t **ppanHistogram, int bForce,
                                           VOXAProgressCallback pfnProgress,
                                           void *pProgressData)
{
    *pnBuckets = 0;
    *ppanHistogram = nullptr;
    if (!bForce)
        return QE_Warning;

    if (eDataType == VDT_Byte && !VOXAStatsIsSignedByte(this))
    {
        *pdfMin = -0.5;
        *pdfMax = 255.5;
    }
    else
    {
        const QOXErr eErr =
            GetStatistics(TRUE, TRUE, pdfMin, pdfMax, nullptr, nullptr);
        // Half a bucket of 256 on each side, so that the extremes fall in
        // the middle of the end buckets.
        const double dfHalfBucket = (*pdfMax - *pdfMin) / 510;
        *pdfMin -= dfHalfBucket;
        *pdfMax += dfHalfBucket;
        if (eErr != QE_None)
            return eErr;
    }

    *ppanHistogram =
        static_cast<uint64_t *>(VUQCalloc(sizeof(uint64_t), 256));
    if (*ppanHistogram == nullptr)
    {
        ReportError(QE_Failure, QOXE_NoMemory,
                    "Out of memory in GetDefaultHistogram().");
        return QE_Failure;
    }
    *pnBuckets = 256;
    const QOXErr eErr = GetHistogram(*pdfMin, *pdfMax, 256, *ppanHistogram,
                                     TRUE, FALSE, pfnProgress, pProgressData);
    if (eErr != QE_None)
        *pnBuckets = 0;
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

namespace
{

/* Copies 64-bit counts into 32-bit ones, saturating with a warning. */
void NarrowHistogram(const uint64_t *panSrc, int *panDst, int nBuckets)
{
    for (int i = 0; i < nBuckets; ++i)
    {
        if (panSrc[i] > static_cast<uint64_t>(INT_MAX))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Count for bucket %d, which is %" PRIu64
                     " exceeds maximum 32 bit value",
                     i, panSrc[i]);
            panDst[i] = INT_MAX;
        }
        else
        {
            panDst[i] = static_cast<int>(panSrc[i]);
        }
    }
}

}  // namespace

QOXErr QOX_STDCALL VOXAGetRasterHistogram(VOXARasterBandH hBand, double dfMin,
                                          double dfMax, int nBuckets,
                                          int *panHistogram,
                                          int bIncludeOutOfRange, int bApproxOK,
                                          VOXAProgressCallback pfnProgress,
                                          void *pProgressData)
{
    VALIDATE_POINTER1(hBand, "VOXAGetRasterHistogram", QE_Failure);
    VALIDATE_POINTER1(panHistogram, "VOXAGetRasterHistogram", QE_Failure);
    return VOXAFlatCall(
        "VOXAGetRasterHistogram", QE_Failure,
        [&]()
        {
            VOXARasterBand *poBand = VOXARasterBand::FromHandle(hBand);
            if (nBuckets < 1)
                return poBand->GetHistogram(dfMin, dfMax, nBuckets, nullptr,
                                            bIncludeOutOfRange, bApproxOK,
                                            pfnProgress, pProgressData);
            uint64_t *panTemp = static_cast<uint64_t *>(
                VUQMalloc2(sizeof(uint64_t), static_cast<size_t>(nBuckets)));
            if (panTemp == nullptr)
            {
                poBand->ReportError(QE_Failure, QOXE_NoMemory,
                                    "Out of memory in VOXAGetRasterHistogram().");
                return QE_Failure;
            }
            const QOXErr eErr = poBand->GetHistogram(
                dfMin, dfMax, nBuckets, panTemp, bIncludeOutOfRange, bApproxOK,
                pfnProgress, pProgressData);
            if (eErr == QE_None)
                NarrowHistogram(panTemp, panHistogram, nBuckets);
            VUQFree(panTemp);
            return eErr;
        });
}

QOXErr QOX_STDCALL VOXAGetRasterHistogramEx(
    VOXARasterBandH hBand, double dfMin, double dfMax, int nBuckets,
    uint64_t *panHistogram, int bIncludeOutOfRange, int bApproxOK,
    VOXAProgressCallback pfnProgress, void *pProgressData)
{
    VALIDATE_POINTER1(hBand, "VOXAGetRasterHistogramEx", QE_Failure);
    VALIDATE_POINTER1(panHistogram, "VOXAGetRasterHistogramEx", QE_Failure);
    return VOXAFlatCall("VOXAGetRasterHistogramEx", QE_Failure,
                        [&]()
                        {
                            return VOXARasterBand::FromHandle(hBand)->GetHistogram(
                                dfMin, dfMax, nBuckets, panHistogram,
                                bIncludeOutOfRange, bApproxOK, pfnProgress,
                                pProgressData);
                        });
}

QOXErr QOX_STDCALL VOXAGetDefaultHistogram(VOXARasterBandH hBand,
                                           double *pdfMin, double *pdfMax,
                                           int *pnBuckets, int **ppanHistogram,
                                           int bForce,
                                           VOXAProgressCallback pfnProgress,
                                           void *pProgressData)
{
    VALIDATE_POINTER1(hBand, "VOXAGetDefaultHistogram", QE_Failure);
    VALIDATE_POINTER1(pdfMin, "VOXAGetDefaultHistogram", QE_Failure);
    VALIDATE_POINTER1(pdfMax, "VOXAGetDefaultHistogram", QE_Failure);
    VALIDATE_POINTER1(pnBuckets, "VOXAGetDefaultHistogram", QE_Failure);
    VALIDATE_POINTER1(ppanHistogram, "VOXAGetDefaultHistogram", QE_Failure);
    return VOXAFlatCall(
        "VOXAGetDefaultHistogram", QE_Failure,
        [&]()
        {
            VOXARasterBand *poBand = VOXARasterBand::FromHandle(hBand);
            uint64_t *panTemp = nullptr;
            const QOXErr eErr = poBand->GetDefaultHistogram(
                pdfMin, pdfMax, pnBuckets, &panTemp, bForce, pfnProgress,
                pProgressData);
            if (eErr != QE_None)
            {
                VUQFree(panTemp);
                *ppanHistogram = nullptr;
                return eErr;
            }
            *ppanHistogram = static_cast<int *>(
                VUQMalloc2(sizeof(int), static_cast<size_t>(*pnBuckets)));
            if (*ppanHistogram == nullptr)
            {
                poBand->ReportError(QE_Failure, QOXE_NoMemory,
                                    "Out of memory in VOXAGetDefaultHistogram().");
                VUQFree(panTemp);
                return QE_Failure;
            }
            NarrowHistogram(panTemp, *ppanHistogram, *pnBuckets);
            VUQFree(panTemp);
            return QE_None;
        });
}

QOXErr QOX_STDCALL VOXAGetDefaultHistogramEx(
    VOXARasterBandH hBand, double *pdfMin, double *pdfMax, int *pnBuckets,
    uint64_t **ppanHistogram, int bForce, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    VALIDATE_POINTER1(hBand, "VOXAGetDefaultHistogramEx", QE_Failure);
    VALIDATE_POINTER1(pdfMin, "VOXAGetDefaultHistogramEx", QE_Failure);
    VALIDATE_POINTER1(pdfMax, "VOXAGetDefaultHistogramEx", QE_Failure);
    VALIDATE_POINTER1(pnBuckets, "VOXAGetDefaultHistogramEx", QE_Failure);
    VALIDATE_POINTER1(ppanHistogram, "VOXAGetDefaultHistogramEx", QE_Failure);
    return VOXAFlatCall("VOXAGetDefaultHistogramEx", QE_Failure,
                        [&]()
                        {
                            return VOXARasterBand::FromHandle(hBand)
                                ->GetDefaultHistogram(pdfMin, pdfMax, pnBuckets,
                                                      ppanHistogram, bForce,
                                                      pfnProgress,
                                                      pProgressData);
                        });
}

QOXErr QOX_STDCALL VOXASetDefaultHistogram(VOXARasterBandH hBand, double dfMin,
                                           double dfMax, int nBuckets,
                                           int *panHistogram)
{
    VALIDATE_POINTER1(hBand, "VOXASetDefaultHistogram", QE_Failure);
    // The counts are read below: a null array is refused rather than
    // dereferenced.
    VALIDATE_POINTER1(panHistogram, "VOXASetDefaultHistogram", QE_Failure);
    return VOXAFlatCall(
        "VOXASetDefaultHistogram", QE_Failure,
        [&]()
        {
            VOXARasterBand *poBand = VOXARasterBand::FromHandle(hBand);
            uint64_t *panTemp = static_cast<uint64_t *>(VUQMalloc2(
                sizeof(uint64_t), static_cast<size_t>(std::max(nBuckets, 0))));
            if (panTemp == nullptr && nBuckets > 0)
            {
                poBand->ReportError(QE_Failure, QOXE_NoMemory,
                                    "Out of memory in VOXASetDefaultHistogram().");
                return QE_Failure;
            }
            for (int i = 0; i < nBuckets; ++i)
                panTemp[i] =
                    static_cast<uint64_t>(static_cast<int64_t>(panHistogram[i]));
            const QOXErr eErr =
                poBand->SetDefaultHistogram(dfMin, dfMax, nBuckets, panTemp);
            VUQFree(panTemp);
            return eErr;
        });
}

QOXErr QOX_STDCALL VOXASetDefaultHistogramEx(VOXARasterBandH hBand,
                                             double dfMin, double dfMax,
                                             int nBuckets,
                                             uint64_t *panHistogram)
{
    VALIDATE_POINTER1(hBand, "VOXASetDefaultHistogramEx", QE_Failure);
    return VOXAFlatCall("VOXASetDefaultHistogramEx", QE_Failure,
                        [&]()
                        {
                            return VOXARasterBand::FromHandle(hBand)
                                ->SetDefaultHistogram(dfMin, dfMax, nBuckets,
                                                      panHistogram);
                        });
}
