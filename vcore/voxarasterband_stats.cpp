/*
 * voxarasterband_stats.cpp: the default band statistics (minimum, maximum,
 * mean, standard deviation, share of valid pixels), exact or approximate,
 * stored as metadata items of the default domain; and the flat functions
 * over them.
 */
#include "voxa_priv.h"
#include "voxa_flat_p.h"
#include "voxa_stats_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

/* ------------------------------------------------------------------------ */
/*      Rules shared with the histograms                                    */
/* ------------------------------------------------------------------------ */

bool VOXAStatsIsSignedByte(VOXARasterBand *poBand)
{
    if (poBand->GetRasterDataType() != VDT_Byte)
        return false;
    const char *pszPixelType =
        poBand->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
    return pszPixelType != nullptr && EQUAL(pszPixelType, "SIGNEDBYTE");
}

void VOXAStatsNoDataRule::Init(VOXARasterBand *poBand, bool bUseNoData)
{
    bSignedByte = VOXAStatsIsSignedByte(poBand);
    bGotNoData = false;
    bGotFloatNoData = false;
    if (!bUseNoData)
        return;
    int bHasNoData = FALSE;
    const double dfValue = poBand->GetNoDataValue(&bHasNoData);
    if (!bHasNoData || std::isnan(dfValue))
        return;
    if (poBand->GetRasterDataType() == VDT_Float32)
    {
        // A value outside the float range can match no Float32 sample.
        const double dfSnapped = VOXASnapToFloatMax(dfValue);
        const double dfFloatMax = std::numeric_limits<float>::max();
        if (std::isinf(dfSnapped) ||
            (dfSnapped >= -dfFloatMax && dfSnapped <= dfFloatMax))
        {
            bGotFloatNoData = true;
            fNoData = static_cast<float>(dfSnapped);
        }
        return;
    }
    bGotNoData = true;
    dfNoData = dfValue;
}

int VOXAStatsSampleRate(int nBlocksPerRow, int nBlocksPerColumn,
                        bool bApproxOK)
{
    if (!bApproxOK)
        return 1;
    const double dfBlocks =
        static_cast<double>(nBlocksPerRow) * static_cast<double>(nBlocksPerColumn);
    int nRate = std::max(1, static_cast<int>(std::sqrt(dfBlocks)));
    if (nRate == nBlocksPerRow && nBlocksPerRow > 1)
        ++nRate;
    return nRate;
}

QOXErr VOXAStatsDecimatedRead(VOXARasterBand *poBand,
                              std::vector<uint8_t> &abyBuffer, int &nXReduced,
                              int &nYReduced)
{
    const int nXSize = poBand->GetXSize();
    const int nYSize = poBand->GetYSize();
    const double dfReduction = std::sqrt(static_cast<double>(nXSize) *
                                         static_cast<double>(nYSize) / 2500.0);
    nXReduced = nXSize;
    nYReduced = nYSize;
    if (dfReduction > 1.0)
    {
        nXReduced = std::max(1, static_cast<int>(nXSize / dfReduction));
        nYReduced = std::max(1, static_cast<int>(nYSize / dfReduction));
    }
    const VOXADataType eDT = poBand->GetRasterDataType();
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDT);
    abyBuffer.resize(static_cast<size_t>(nXReduced) * nYReduced * nDTSize);

    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    sExtraArg.eResampling = VRIO_NearestNeighbour;
    // The band's own IRasterIO runs without RasterIO's defaults, so the
    // packed spacings are spelled out.
    return poBand->IRasterIO(VF_Read, 0, 0, nXSize, nYSize, abyBuffer.data(),
                             nXReduced, nYReduced, eDT, nDTSize,
                             static_cast<int64_t>(nDTSize) * nXReduced,
                             &sExtraArg);
}

void VOXAStatsSetValidPercent(VOXARasterBand *poBand, uint64_t nSampleCount,
                              uint64_t nValidCount)
{
    if (nValidCount == 0)
    {
        poBand->SetMetadataItem("STATISTICS_VALID_PERCENT", "0");
        return;
    }
    if (nValidCount == nSampleCount)
    {
        poBand->SetMetadataItem("STATISTICS_VALID_PERCENT", "100");
        return;
    }
    char szValue[128];
    QOXsnprintf(szValue, sizeof(szValue), "%.4g",
                100.0 * static_cast<double>(nValidCount) /
                    static_cast<double>(nSampleCount));
    // Not every pixel is valid: the text must not claim they all are.
    if (EQUAL(szValue, "100"))
        poBand->SetMetadataItem("STATISTICS_VALID_PERCENT", "99.999");
    else
        poBand->SetMetadataItem("STATISTICS_VALID_PERCENT", szValue);
}

namespace
{

/* ------------------------------------------------------------------------ */
/*      Generic accumulation                                                */
/* ------------------------------------------------------------------------ */

/* Count, mean and sum of squared deviations of the values kept so far.
 * Runs of values are reduced on their own (two passes over data that is
 * in cache) and merged: the same result as a value-by-value running
 * update, with one division per run instead of one per value. */
struct StatsAccumulator
{
    uint64_t nCount = 0;
    double dfMean = 0.0;
    double dfM2 = 0.0;
    double dfMin = std::numeric_limits<double>::max();
    double dfMax = -std::numeric_limits<double>::max();

    void Merge(uint64_t nCountB, double dfMeanB, double dfM2B)
    {
        if (nCountB == 0)
            return;
        if (nCount == 0)
        {
            nCount = nCountB;
            dfMean = dfMeanB;
            dfM2 = dfM2B;
            return;
        }
        const double dfNA = static_cast<double>(nCount);
        const double dfNB = static_cast<double>(nCountB);
        const double dfN = dfNA + dfNB;
        const double dfDelta = dfMeanB - dfMean;
        dfMean += dfDelta * (dfNB / dfN);
        dfM2 += dfM2B + dfDelta * dfDelta * (dfNA * dfNB / dfN);
        nCount += nCountB;
    }
};

constexpr int LANES = 4;

template <class T, int STRIDE, bool HAS_NODATA>
void AccumulateRun(const T *p, int nValues,
                   const VOXAStatsKeeper<T, STRIDE, HAS_NODATA> &oKeep,
                   StatsAccumulator &oAcc)
{
    // Independent lanes keep the additions apart, so that they can run in
    // parallel; the lanes are combined at the end of the run.
    uint64_t anCount[LANES] = {};
    double adfSum[LANES] = {};
    double adfMin[LANES];
    double adfMax[LANES];
    for (int k = 0; k < LANES; ++k)
    {
        adfMin[k] = oAcc.dfMin;
        adfMax[k] = oAcc.dfMax;
    }
    int i = 0;
    for (; i + LANES <= nValues; i += LANES)
    {
        for (int k = 0; k < LANES; ++k)
        {
            const T x = p[static_cast<size_t>(i + k) * STRIDE];
            const bool bKeep = oKeep(x);
            const double v = bKeep ? static_cast<double>(x) : 0.0;
            anCount[k] += bKeep;
            adfSum[k] += v;
            adfMin[k] = (bKeep && v < adfMin[k]) ? v : adfMin[k];
            adfMax[k] = (bKeep && v > adfMax[k]) ? v : adfMax[k];
        }
    }
    for (; i < nValues; ++i)
    {
        const T x = p[static_cast<size_t>(i) * STRIDE];
        if (!oKeep(x))
            continue;
        const double v = static_cast<double>(x);
        ++anCount[0];
        adfSum[0] += v;
        adfMin[0] = std::min(adfMin[0], v);
        adfMax[0] = std::max(adfMax[0], v);
    }
    uint64_t nCount = 0;
    double dfSum = 0;
    for (int k = 0; k < LANES; ++k)
    {
        nCount += anCount[k];
        dfSum += adfSum[k];
        oAcc.dfMin = std::min(oAcc.dfMin, adfMin[k]);
        oAcc.dfMax = std::max(oAcc.dfMax, adfMax[k]);
    }
    if (nCount == 0)
        return;

    const double dfRunMean = dfSum / static_cast<double>(nCount);
    double adfDev[LANES] = {};
    double adfDev2[LANES] = {};
    i = 0;
    for (; i + LANES <= nValues; i += LANES)
    {
        for (int k = 0; k < LANES; ++k)
        {
            const T x = p[static_cast<size_t>(i + k) * STRIDE];
            const double d =
                oKeep(x) ? static_cast<double>(x) - dfRunMean : 0.0;
            adfDev[k] += d;
            adfDev2[k] += d * d;
        }
    }
    for (; i < nValues; ++i)
    {
        const T x = p[static_cast<size_t>(i) * STRIDE];
        if (!oKeep(x))
            continue;
        const double d = static_cast<double>(x) - dfRunMean;
        adfDev[0] += d;
        adfDev2[0] += d * d;
    }
    double dfDev = 0;
    double dfDev2 = 0;
    for (int k = 0; k < LANES; ++k)
    {
        dfDev += adfDev[k];
        dfDev2 += adfDev2[k];
    }
    // The rounding of the run's mean leaves a small residue in the
    // deviations; taking it out gives the corrected two-pass sum.
    const double dfM2 = dfDev2 - dfDev * dfDev / static_cast<double>(nCount);
    oAcc.Merge(nCount, dfRunMean, std::max(0.0, dfM2));
}

/* Accumulates the valid part of one block (rows of nXValid values at
 * nLineStride samples from each other). */
void AccumulateBlock(VOXADataType eDT, const VOXAStatsNoDataRule &oRule,
                     const void *pData, int nXValid, int nYValid,
                     int nLineStride, StatsAccumulator &oAcc)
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
                    AccumulateRun(pSamples + static_cast<size_t>(iY) *
                                                 nLineStride * STRIDE,
                                  nXValid, oKeep, oAcc);
            };
            if (VOXAStatsHasNoData<T, STRIDE>(oRule))
                Run(VOXAStatsKeeper<T, STRIDE, true>(oRule));
            else
                Run(VOXAStatsKeeper<T, STRIDE, false>(oRule));
        });
}

/* Minimum and maximum only. */
void MinMaxBlock(VOXADataType eDT, const VOXAStatsNoDataRule &oRule,
                 const void *pData, int nXValid, int nYValid, int nLineStride,
                 double &dfMin, double &dfMax)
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
                        const T x = pRow[static_cast<size_t>(iX) * STRIDE];
                        if (!oKeep(x))
                            continue;
                        const double v = static_cast<double>(x);
                        dfMin = std::min(dfMin, v);
                        dfMax = std::max(dfMax, v);
                    }
                }
            };
            if (VOXAStatsHasNoData<T, STRIDE>(oRule))
                Run(VOXAStatsKeeper<T, STRIDE, true>(oRule));
            else
                Run(VOXAStatsKeeper<T, STRIDE, false>(oRule));
        });
}

/* ------------------------------------------------------------------------ */
/*      Integer fast path (unsigned bytes and 16-bit values)                */
/* ------------------------------------------------------------------------ */

/* Exact integer totals. */
struct IntegerTotals
{
    uint32_t nMin;
    uint32_t nMax = 0;
    uint64_t nSum = 0;
    uint64_t nSumSquare = 0;
    uint64_t nSampleCount = 0;
    uint64_t nValidCount = 0;

    explicit IntegerTotals(uint32_t nTypeMax) : nMin(nTypeMax)
    {
    }
};

/* Partial sums stay in 32 bits over runs short enough not to overflow:
 * 65536 squares of bytes, or 65536 sums of 16-bit values. */
constexpr int INTEGER_RUN = 65536;

template <class T, bool HAS_NODATA>
void AccumulateIntegerRow(const T *p, int nValues, uint32_t nNoData,
                          IntegerTotals &oTotals)
{
    oTotals.nSampleCount += static_cast<uint64_t>(nValues);
    uint32_t nMin = oTotals.nMin;
    uint32_t nMax = oTotals.nMax;
    for (int i0 = 0; i0 < nValues; i0 += INTEGER_RUN)
    {
        const int i1 = std::min(nValues, i0 + INTEGER_RUN);
        uint32_t nSum = 0;
        uint64_t nSumSquare = 0;
        uint32_t nValid = 0;
        if constexpr (std::is_same<T, uint8_t>::value)
        {
            uint32_t nSumSquare32 = 0;
            for (int i = i0; i < i1; ++i)
            {
                const uint32_t v = p[i];
                if (HAS_NODATA && v == nNoData)
                    continue;
                ++nValid;
                nSum += v;
                nSumSquare32 += v * v;
                nMin = std::min(nMin, v);
                nMax = std::max(nMax, v);
            }
            nSumSquare = nSumSquare32;
        }
        else
        {
            for (int i = i0; i < i1; ++i)
            {
                const uint32_t v = p[i];
                if (HAS_NODATA && v == nNoData)
                    continue;
                ++nValid;
                nSum += v;
                nSumSquare += static_cast<uint64_t>(v) * v;
                nMin = std::min(nMin, v);
                nMax = std::max(nMax, v);
            }
        }
        oTotals.nSum += nSum;
        oTotals.nSumSquare += nSumSquare;
        oTotals.nValidCount += nValid;
    }
    oTotals.nMin = nMin;
    oTotals.nMax = nMax;
}

template <class T>
void AccumulateIntegerBlock(const void *pData, int nXValid, int nYValid,
                            int nLineStride, bool bHasNoData, uint32_t nNoData,
                            IntegerTotals &oTotals)
{
    const T *pSamples = static_cast<const T *>(pData);
    for (int iY = 0; iY < nYValid; ++iY)
    {
        const T *pRow = pSamples + static_cast<size_t>(iY) * nLineStride;
        if (bHasNoData)
            AccumulateIntegerRow<T, true>(pRow, nXValid, nNoData, oTotals);
        else
            AccumulateIntegerRow<T, false>(pRow, nXValid, nNoData, oTotals);
    }
}

/* sqrt(n * sumsq - sum^2) / n, the difference taken exactly. */
double IntegerStdDev(const IntegerTotals &oTotals)
{
    if (oTotals.nValidCount == 0)
        return 0.0;
    using uint128 = unsigned __int128;
    const uint128 nA =
        static_cast<uint128>(oTotals.nValidCount) * oTotals.nSumSquare;
    const uint128 nB = static_cast<uint128>(oTotals.nSum) * oTotals.nSum;
    const uint128 nDiff = nA > nB ? nA - nB : 0;
    const double dfDiff =
        static_cast<double>(static_cast<uint64_t>(nDiff >> 64)) *
            18446744073709551616.0 +
        static_cast<double>(static_cast<uint64_t>(nDiff));
    return std::sqrt(dfDiff) / static_cast<double>(oTotals.nValidCount);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VOXARasterBand operations                                           */
/* ------------------------------------------------------------------------ */

QOXErr VOXARasterBand::GetStatistics(int bApproxOK, int bForce, double *pdfMin,
                                     double *pdfMax, double *pdfMean,
                                     double *pdfStdDev)
{
    const struct
    {
        double *pdfOut;
        const char *pszItem;
    } asOutputs[] = {{pdfMin, "STATISTICS_MINIMUM"},
                     {pdfMax, "STATISTICS_MAXIMUM"},
                     {pdfMean, "STATISTICS_MEAN"},
                     {pdfStdDev, "STATISTICS_STDDEV"}};

    bool bAllStored = true;
    for (const auto &s : asOutputs)
    {
        if (s.pdfOut != nullptr && GetMetadataItem(s.pszItem) == nullptr)
            bAllStored = false;
    }
    bool bTryMinMax = true;
    if (bAllStored)
    {
        if (bApproxOK || GetMetadataItem("STATISTICS_APPROXIMATE") == nullptr)
        {
            for (const auto &s : asOutputs)
            {
                if (s.pdfOut != nullptr)
                    *s.pdfOut = QOXAtofM(GetMetadataItem(s.pszItem));
            }
            return QE_None;
        }
        // Approximate statistics do not answer an exact request.
        bTryMinMax = false;
    }

    if (bTryMinMax && bApproxOK && pdfMean == nullptr && pdfStdDev == nullptr)
    {
        int bSuccessMin = FALSE;
        int bSuccessMax = FALSE;
        const double dfMin = GetMinimum(&bSuccessMin);
        const double dfMax = GetMaximum(&bSuccessMax);
        if (bSuccessMin && bSuccessMax)
        {
            if (pdfMin != nullptr)
                *pdfMin = dfMin;
            if (pdfMax != nullptr)
                *pdfMax = dfMax;
            return QE_None;
        }
    }

    if (!bForce)
        return QE_Warning;
    return ComputeStatistics(bApproxOK, pdfMin, pdfMax, pdfMean, pdfStdDev,
                             VOXADummyProgress, nullptr);
}

QOXErr VOXARasterBand::ComputeStatistics(int bApproxOK, double *pdfMin,
                                         double *pdfMax, double *pdfMean,
                                         double *pdfStdDev,
                                         VOXAProgressCallback pfnProgress,
                                         void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    if (bApproxOK && GetOverviewCount() > 0 && !HasArbitraryOverviews())
    {
        VOXARasterBand *poBand = GetRasterSampleOverview(2500);
        if (poBand != nullptr && poBand != this)
        {
            const QOXErr eErr =
                poBand->ComputeStatistics(FALSE, pdfMin, pdfMax, pdfMean,
                                          pdfStdDev, pfnProgress, pProgressData);
            if (eErr == QE_None)
            {
                if (pdfMin != nullptr && pdfMax != nullptr &&
                    pdfMean != nullptr && pdfStdDev != nullptr)
                {
                    SetMetadataItem("STATISTICS_APPROXIMATE", "YES");
                    SetStatistics(*pdfMin, *pdfMax, *pdfMean, *pdfStdDev);
                }
                const char *pszPercent =
                    poBand->GetMetadataItem("STATISTICS_VALID_PERCENT");
                if (pszPercent != nullptr)
                {
                    const std::string osPercent(pszPercent);
                    SetMetadataItem("STATISTICS_VALID_PERCENT",
                                    osPercent.c_str());
                }
            }
            return eErr;
        }
    }

    if (!pfnProgress(0.0, "Compute Statistics", pProgressData))
    {
        ReportError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    }

    VOXAStatsNoDataRule oRule;
    oRule.Init(this, true);

    uint64_t nSampleCount = 0;
    uint64_t nValidCount = 0;
    double dfMin = 0.0;
    double dfMax = 0.0;
    double dfMean = 0.0;
    double dfStdDev = 0.0;

    if (bApproxOK && HasArbitraryOverviews())
    {
        std::vector<uint8_t> abyBuffer;
        int nXReduced = 0;
        int nYReduced = 0;
        const QOXErr eErr =
            VOXAStatsDecimatedRead(this, abyBuffer, nXReduced, nYReduced);
        if (eErr != QE_None)
            return eErr;
        StatsAccumulator oAcc;
        AccumulateBlock(eDataType, oRule, abyBuffer.data(), nXReduced,
                        nYReduced, nXReduced, oAcc);
        nSampleCount = static_cast<uint64_t>(nXReduced) * nYReduced;
        nValidCount = oAcc.nCount;
        if (nValidCount > 0)
        {
            dfMin = oAcc.dfMin;
            dfMax = oAcc.dfMax;
            dfMean = oAcc.dfMean;
            dfStdDev = std::sqrt(oAcc.dfM2 / static_cast<double>(oAcc.nCount));
        }
        if (!pfnProgress(1.0, "Compute Statistics", pProgressData))
        {
            ReportError(QE_Failure, QOXE_Interrupted, "User terminated");
            return QE_Failure;
        }
    }
    else
    {
        if (!InitBlockInfo())
            return QE_Failure;

        const int nSampleRate =
            VOXAStatsSampleRate(nBlocksPerRow, nBlocksPerColumn, bApproxOK != 0);
        if (nSampleRate == 1)
            bApproxOK = FALSE;
        const int64_t nBlocks =
            static_cast<int64_t>(nBlocksPerRow) * nBlocksPerColumn;

        const bool bUInt16 = eDataType == VDT_UInt16;
        const bool bByte = eDataType == VDT_Byte && !oRule.bSignedByte;
        // The fast path's totals are exact only while the sampled pixel
        // count times the largest square fits in 64 bits.
        const uint64_t nMaxSamples =
            bByte ? UINT64_C(283686952306183) : UINT64_C(4295098371);
        const bool bIntegerPath =
            (bByte || bUInt16) &&
            static_cast<uint64_t>(nBlocks) / static_cast<uint64_t>(nSampleRate) <
                nMaxSamples / (static_cast<uint64_t>(nBlockXSize) *
                               static_cast<uint64_t>(nBlockYSize));

        if (bIntegerPath)
        {
            const uint32_t nTypeMax = bByte ? 255U : 65535U;
            bool bIntNoData = false;
            uint32_t nIntNoData = 0;
            int bHasNoData = FALSE;
            const double dfNoData = GetNoDataValue(&bHasNoData);
            if (bHasNoData && dfNoData >= 0 &&
                dfNoData <= static_cast<double>(nTypeMax))
            {
                const int nRounded =
                    static_cast<int>(std::floor(dfNoData + 1e-10));
                if (std::fabs(dfNoData - nRounded) < 1e-10)
                {
                    bIntNoData = true;
                    nIntNoData = static_cast<uint32_t>(nRounded);
                }
            }

            IntegerTotals oTotals(nTypeMax);
            for (int64_t iSample = 0; iSample < nBlocks; iSample += nSampleRate)
            {
                const int iXBlock = static_cast<int>(iSample % nBlocksPerRow);
                const int iYBlock = static_cast<int>(iSample / nBlocksPerRow);
                VOXARasterBlock *poBlock =
                    GetLockedBlockRef(iXBlock, iYBlock, FALSE);
                if (poBlock == nullptr)
                    return QE_Failure;
                int nXValid = 0;
                int nYValid = 0;
                GetActualBlockSize(iXBlock, iYBlock, &nXValid, &nYValid);
                if (bByte)
                    AccumulateIntegerBlock<uint8_t>(
                        poBlock->GetDataRef(), nXValid, nYValid, nBlockXSize,
                        bIntNoData, nIntNoData, oTotals);
                else
                    AccumulateIntegerBlock<uint16_t>(
                        poBlock->GetDataRef(), nXValid, nYValid, nBlockXSize,
                        bIntNoData, nIntNoData, oTotals);
                poBlock->DropLock();
                if (!pfnProgress(static_cast<double>(iSample) /
                                     static_cast<double>(nBlocks),
                                 "Compute Statistics", pProgressData))
                {
                    ReportError(QE_Failure, QOXE_Interrupted, "User terminated");
                    return QE_Failure;
                }
            }
            if (!pfnProgress(1.0, "Compute Statistics", pProgressData))
            {
                ReportError(QE_Failure, QOXE_Interrupted, "User terminated");
                return QE_Failure;
            }
            nSampleCount = oTotals.nSampleCount;
            nValidCount = oTotals.nValidCount;
            if (nValidCount > 0)
            {
                dfMin = oTotals.nMin;
                dfMax = oTotals.nMax;
                dfMean = static_cast<double>(oTotals.nSum) /
                         static_cast<double>(nValidCount);
                dfStdDev = IntegerStdDev(oTotals);
            }
        }
        else
        {
            StatsAccumulator oAcc;
            for (int64_t iSample = 0; iSample < nBlocks; iSample += nSampleRate)
            {
                const int iXBlock = static_cast<int>(iSample % nBlocksPerRow);
                const int iYBlock = static_cast<int>(iSample / nBlocksPerRow);
                VOXARasterBlock *poBlock =
                    GetLockedBlockRef(iXBlock, iYBlock, FALSE);
                if (poBlock == nullptr)
                    return QE_Failure;
                int nXValid = 0;
                int nYValid = 0;
                GetActualBlockSize(iXBlock, iYBlock, &nXValid, &nYValid);
                AccumulateBlock(eDataType, oRule, poBlock->GetDataRef(),
                                nXValid, nYValid, nBlockXSize, oAcc);
                nSampleCount += static_cast<uint64_t>(nXValid) * nYValid;
                poBlock->DropLock();
                if (!pfnProgress(static_cast<double>(iSample) /
                                     static_cast<double>(nBlocks),
                                 "Compute Statistics", pProgressData))
                {
                    ReportError(QE_Failure, QOXE_Interrupted, "User terminated");
                    return QE_Failure;
                }
            }
            if (!pfnProgress(1.0, "Compute Statistics", pProgressData))
            {
                ReportError(QE_Failure, QOXE_Interrupted, "User terminated");
                return QE_Failure;
            }
            nValidCount = oAcc.nCount;
            if (nValidCount > 0)
            {
                dfMin = oAcc.dfMin;
                dfMax = oAcc.dfMax;
                dfMean = oAcc.dfMean;
                dfStdDev =
                    std::sqrt(oAcc.dfM2 / static_cast<double>(oAcc.nCount));
            }
        }
    }

    if (nValidCount > 0)
    {
        if (bApproxOK)
            SetMetadataItem("STATISTICS_APPROXIMATE", "YES");
        else if (GetMetadataItem("STATISTICS_APPROXIMATE") != nullptr)
            SetMetadataItem("STATISTICS_APPROXIMATE", nullptr);
        SetStatistics(dfMin, dfMax, dfMean, dfStdDev);
    }
    VOXAStatsSetValidPercent(this, nSampleCount, nValidCount);

    if (pdfMin != nullptr)
        *pdfMin = dfMin;
    if (pdfMax != nullptr)
        *pdfMax = dfMax;
    if (pdfMean != nullptr)
        *pdfMean = dfMean;
    if (pdfStdDev != nullptr)
        *pdfStdDev = dfStdDev;

    if (nValidCount == 0)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Failed to compute statistics, no valid pixels found in "
                    "sampling.");
        return QE_Failure;
    }
    return QE_None;
}

QOXErr VOXARasterBand::ComputeRasterMinMax(int bApproxOK, double *adfMinMax)
{
    if (bApproxOK)
    {
        int bSuccessMin = FALSE;
        int bSuccessMax = FALSE;
        const double dfMin = GetMinimum(&bSuccessMin);
        const double dfMax = GetMaximum(&bSuccessMax);
        if (bSuccessMin && bSuccessMax)
        {
            adfMinMax[0] = dfMin;
            adfMinMax[1] = dfMax;
            return QE_None;
        }
        if (GetOverviewCount() > 0 && !HasArbitraryOverviews())
        {
            VOXARasterBand *poBand = GetRasterSampleOverview(2500);
            if (poBand != nullptr && poBand != this)
                return poBand->ComputeRasterMinMax(FALSE, adfMinMax);
        }
    }

    VOXAStatsNoDataRule oRule;
    oRule.Init(this, true);
    double dfMin = std::numeric_limits<double>::max();
    double dfMax = -std::numeric_limits<double>::max();

    if (bApproxOK && HasArbitraryOverviews())
    {
        std::vector<uint8_t> abyBuffer;
        int nXReduced = 0;
        int nYReduced = 0;
        const QOXErr eErr =
            VOXAStatsDecimatedRead(this, abyBuffer, nXReduced, nYReduced);
        if (eErr != QE_None)
            return eErr;
        MinMaxBlock(eDataType, oRule, abyBuffer.data(), nXReduced, nYReduced,
                    nXReduced, dfMin, dfMax);
    }
    else
    {
        if (!InitBlockInfo())
            return QE_Failure;
        const int nSampleRate =
            VOXAStatsSampleRate(nBlocksPerRow, nBlocksPerColumn, bApproxOK != 0);
        const int64_t nBlocks =
            static_cast<int64_t>(nBlocksPerRow) * nBlocksPerColumn;
        if (nBlocks < 1)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Failed to compute min/max, no valid pixels found in "
                        "sampling.");
            return QE_Failure;
        }
        for (int64_t iSample = 0; iSample < nBlocks; iSample += nSampleRate)
        {
            const int iXBlock = static_cast<int>(iSample % nBlocksPerRow);
            const int iYBlock = static_cast<int>(iSample / nBlocksPerRow);
            VOXARasterBlock *poBlock = GetLockedBlockRef(iXBlock, iYBlock, FALSE);
            if (poBlock == nullptr)
                return QE_Failure;
            int nXValid = 0;
            int nYValid = 0;
            GetActualBlockSize(iXBlock, iYBlock, &nXValid, &nYValid);
            MinMaxBlock(eDataType, oRule, poBlock->GetDataRef(), nXValid,
                        nYValid, nBlockXSize, dfMin, dfMax);
            poBlock->DropLock();
        }
    }

    if (dfMin > dfMax)
    {
        adfMinMax[0] = 0;
        adfMinMax[1] = 0;
        ReportError(QE_Failure, QOXE_Generic,
                    "Failed to compute min/max, no valid pixels found in "
                    "sampling.");
        return QE_Failure;
    }
    adfMinMax[0] = dfMin;
    adfMinMax[1] = dfMax;
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXAComputeRasterMinMax(VOXARasterBandH hBand, int bApproxOK,
                                         double adfMinMax[2])
{
    VALIDATE_POINTER0(hBand, "VOXAComputeRasterMinMax");
    VOXAFlatCallVoid("VOXAComputeRasterMinMax",
                     [&]()
                     {
                         VOXARasterBand::FromHandle(hBand)->ComputeRasterMinMax(
                             bApproxOK, adfMinMax);
                     });
}

QOXErr QOX_STDCALL VOXAComputeRasterStatistics(
    VOXARasterBandH hBand, int bApproxOK, double *pdfMin, double *pdfMax,
    double *pdfMean, double *pdfStdDev, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    VALIDATE_POINTER1(hBand, "VOXAComputeRasterStatistics", QE_Failure);
    return VOXAFlatCall("VOXAComputeRasterStatistics", QE_Failure,
                        [&]()
                        {
                            return VOXARasterBand::FromHandle(hBand)
                                ->ComputeStatistics(bApproxOK, pdfMin, pdfMax,
                                                    pdfMean, pdfStdDev,
                                                    pfnProgress, pProgressData);
                        });
}

QOXErr QOX_STDCALL VOXAGetRasterStatistics(VOXARasterBandH hBand, int bApproxOK,
                                           int bForce, double *pdfMin,
                                           double *pdfMax, double *pdfMean,
                                           double *pdfStdDev)
{
    VALIDATE_POINTER1(hBand, "VOXAGetRasterStatistics", QE_Failure);
    return VOXAFlatCall("VOXAGetRasterStatistics", QE_Failure,
                        [&]()
                        {
                            return VOXARasterBand::FromHandle(hBand)
                                ->GetStatistics(bApproxOK, bForce, pdfMin,
                                                pdfMax, pdfMean, pdfStdDev);
                        });
}

QOXErr QOX_STDCALL VOXASetRasterStatistics(VOXARasterBandH hBand, double dfMin,
                                           double dfMax, double dfMean,
                                           double dfStdDev)
{
    VALIDATE_POINTER1(hBand, "VOXASetRasterStatistics", QE_Failure);
    return VOXAFlatCall("VOXASetRasterStatistics", QE_Failure,
                        [&]()
                        {
                            return VOXARasterBand::FromHandle(hBand)
                                ->SetStatistics(dfMin, dfMax, dfMean, dfStdDev);
                        });
}
