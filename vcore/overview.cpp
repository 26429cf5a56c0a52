/*
 * overview.cpp: the resampling kernels shared by overview building and
 * resampled raster reads.
 *
 * A kernel turns one chunk of source samples, already read in a working
 * type, into a newly allocated block of destination pixels. Destination
 * pixel (x, y) covers the source from shift + x * ratio to shift + (x + 1)
 * * ratio on each axis; coordinates are absolute pixel positions, the chunk
 * starting at its own offsets.
 */

#include "voxa_priv.h"

#include "voxa_colortable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace
{

/* ------------------------------------------------------------------------ */
/*      Shared pieces                                                       */
/* ------------------------------------------------------------------------ */

/* The area window of destination index iDst along one axis: the source
 * indices [*pnStart, *pnEnd) it covers, clipped to the chunk. */
void OvrAreaWindow(double dfShift, double dfRatio, int iDst, int nChunkOff,
                   int nChunkSize, int *pnStart, int *pnEnd, double *pdfA,
                   double *pdfB)
{
    const double dfA = dfShift + iDst * dfRatio;
    const double dfB = dfShift + (iDst + 1) * dfRatio;
    int nStart = static_cast<int>(dfA + 1e-8);
    if (nStart < nChunkOff)
        nStart = nChunkOff;
    int nEnd = static_cast<int>(std::ceil(dfB - 1e-8));
    if (nEnd == nStart)
        nEnd = nStart + 1;
    if (nEnd > nChunkOff + nChunkSize)
        nEnd = nChunkOff + nChunkSize;
    *pnStart = nStart;
    *pnEnd = nEnd;
    if (pdfA != nullptr)
        *pdfA = dfA;
    if (pdfB != nullptr)
        *pdfB = dfB;
}

/* What the averaging and convolution kernels write instead of a computed
 * value equal to the nodata value, so that valid output never reads as
 * nodata. */
float VOXANodataSubstitute(VOXADataType eType, int bHasNoData,
                           float fNoDataValue)
{
    if (!bHasNoData)
        return 0.0f;
    switch (eType)
    {
        case VDT_Byte:
            return fNoDataValue == 255.0f ? 254.0f : fNoDataValue + 1;
        case VDT_UInt16:
            return fNoDataValue == 65535.0f ? 65534.0f : fNoDataValue + 1;
        case VDT_Int16:
            return fNoDataValue == 32767.0f ? 32766.0f : fNoDataValue + 1;
        case VDT_UInt32:
        case VDT_Int32:
        {
            const float fNext = fNoDataValue + 1;
            if (fNext != fNoDataValue)
                return fNext;
            /* Single precision exhausted: step a double copy until its
             * single form moves, downwards near the top of the range. */
            const double dfThreshold =
                eType == VDT_UInt32 ? 4294967167.0 : 2147483583.0;
            const double dfStep =
                static_cast<double>(fNoDataValue) + 1 >= dfThreshold ? -1.0
                                                                     : 1.0;
            double dfVal = fNoDataValue;
            while (static_cast<float>(dfVal) == fNoDataValue)
                dfVal += dfStep;
            return static_cast<float>(dfVal);
        }
        case VDT_Float32:
        case VDT_Float64:
            if (fNoDataValue == 0.0f)
                return FLT_MIN;
            return static_cast<float>(static_cast<double>(fNoDataValue) +
                                      1e-7 * fNoDataValue);
        default:
            return 0.0f;
    }
}

template <class T> T OvrNoDataSample(int bHasNoData, float fNoDataValue)
{
    if (!bHasNoData)
        return 0;
    if constexpr (std::is_integral_v<T>)
    {
        const double dfVal = std::trunc(static_cast<double>(fNoDataValue));
        if (!(dfVal >= static_cast<double>(std::numeric_limits<T>::min())))
            return std::numeric_limits<T>::min();
        if (dfVal > static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(dfVal);
    }
    else
    {
        return static_cast<T>(fNoDataValue);
    }
}

void *OvrAllocBlock(int nDstXOff, int nDstXOff2, int nDstYOff, int nDstYOff2,
                    VOXADataType eType)
{
    if (nDstXOff2 <= nDstXOff || nDstYOff2 <= nDstYOff)
        return nullptr;
    return VUQ_MALLOC3_VERBOSE(static_cast<size_t>(nDstXOff2 - nDstXOff),
                               static_cast<size_t>(nDstYOff2 - nDstYOff),
                               static_cast<size_t>(
                                   VOXAGetDataTypeSizeBytes(eType)));
}

/* The kernel's own copy of a palette: entries that cannot be read as RGB
 * stay zero, and the nodata entry is made transparent so that it never
 * counts and is never chosen. */
struct OvrPalette
{
    std::vector<VOXAColorEntry> aoEntries{};
    int nTransparentIndex = -1;

    /* A sample counts when it is a number naming an opaque entry. */
    bool Counts(double dfValue) const
    {
        return !std::isnan(dfValue) && dfValue >= 0 &&
               dfValue < static_cast<double>(aoEntries.size()) &&
               aoEntries[static_cast<size_t>(dfValue)].component4 != 0;
    }
    const VOXAColorEntry &Entry(double dfValue) const
    {
        return aoEntries[static_cast<size_t>(dfValue)];
    }

    /* Index of the opaque entry nearest to (r, g, b); 0 when none is. */
    int Nearest(int nR, int nG, int nB) const
    {
        int nBest = std::numeric_limits<int>::max();
        int iBest = 0;
        for (size_t i = 0; i < aoEntries.size(); ++i)
        {
            const VOXAColorEntry &e = aoEntries[i];
            if (e.component4 == 0)
                continue;
            const int nDist = (nR - e.component1) * (nR - e.component1) +
                              (nG - e.component2) * (nG - e.component2) +
                              (nB - e.component3) * (nB - e.component3);
            if (nDist < nBest)
            {
                nBest = nDist;
                iBest = static_cast<int>(i);
            }
        }
        return iBest;
    }
};

/* Prepares the palette; without nodata, a transparent entry becomes the
 * nodata value. dfNoDataInWrk is the nodata value converted to the
 * working type. */
void OvrPreparePalette(const VOXAColorTable *poColorTable, int *pbHasNoData,
                       float *pfNoDataValue, double dfNoDataInWrk,
                       OvrPalette *poPalette)
{
    const int nCount = poColorTable->GetColorEntryCount();
    poPalette->aoEntries.assign(static_cast<size_t>(std::max(nCount, 0)),
                                VOXAColorEntry{0, 0, 0, 0});
    for (int i = 0; i < nCount; ++i)
    {
        VOXAColorEntry sEntry;
        if (poColorTable->GetColorEntryAsRGB(i, &sEntry))
            poPalette->aoEntries[i] = sEntry;
        if (poPalette->nTransparentIndex < 0 &&
            poPalette->aoEntries[i].component4 == 0)
            poPalette->nTransparentIndex = i;
    }
    if (*pbHasNoData && *pfNoDataValue >= 0 && dfNoDataInWrk < nCount)
    {
        poPalette->aoEntries[static_cast<size_t>(dfNoDataInWrk)].component4 = 0;
    }
    else if (!*pbHasNoData && poPalette->nTransparentIndex >= 0)
    {
        *pfNoDataValue = static_cast<float>(poPalette->nTransparentIndex);
        *pbHasNoData = TRUE;
    }
}

/* ------------------------------------------------------------------------ */
/*      Nearest                                                             */
/* ------------------------------------------------------------------------ */

QOXErr VOXAResampleChunkNearest(
    double dfXRatio, double dfYRatio, double, double,
    VOXADataType eWrkDataType, const void *pChunk, const uint8_t *, int
    nChunkXOff, int nChunkXSize, int nChunkYOff, int, int nDstXOff,
    int nDstXOff2, int nDstYOff, int nDstYOff2, VOXARasterBand *,
    void **ppDstBuffer, VOXADataType *peDstBufferDataType, const char *, int,
    float, VOXAColorTable *, VOXADataType, bool)
{
    if (eWrkDataType != VDT_Byte && eWrkDataType != VDT_UInt16 &&
        eWrkDataType != VDT_Float32)
        return QE_Failure;
    *ppDstBuffer =
        OvrAllocBlock(nDstXOff, nDstXOff2, nDstYOff, nDstYOff2, eWrkDataType);
    if (*ppDstBuffer == nullptr)
        return QE_Failure;
    *peDstBufferDataType = eWrkDataType;

    const int nSize = VOXAGetDataTypeSizeBytes(eWrkDataType);
    const int nDstXWidth = nDstXOff2 - nDstXOff;
    std::vector<int> anSrcX(nDstXWidth);
    for (int i = 0; i < nDstXWidth; ++i)
    {
        int nSrcX = static_cast<int>((nDstXOff + i) * dfXRatio + 0.5);
        anSrcX[i] = std::max(nSrcX, nChunkXOff) - nChunkXOff;
    }
    const uint8_t *pabySrc = static_cast<const uint8_t *>(pChunk);
    uint8_t *pabyDst = static_cast<uint8_t *>(*ppDstBuffer);
    for (int iDstY = nDstYOff; iDstY < nDstYOff2; ++iDstY)
    {
        const int nSrcY =
            std::max(static_cast<int>(iDstY * dfYRatio + 0.5), nChunkYOff) -
            nChunkYOff;
        const uint8_t *pabySrcLine =
            pabySrc + static_cast<size_t>(nSrcY) * nChunkXSize * nSize;
        uint8_t *pabyDstLine =
            pabyDst + static_cast<size_t>(iDstY - nDstYOff) * nDstXWidth * nSize;
        for (int i = 0; i < nDstXWidth; ++i)
            memcpy(pabyDstLine + static_cast<size_t>(i) * nSize,
                   pabySrcLine + static_cast<size_t>(anSrcX[i]) * nSize, nSize);
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Average and root mean square                                        */
/* ------------------------------------------------------------------------ */

struct OvrMeanColumn
{
    int nStart;  // relative to the chunk
    int nEnd;
    double dfFirstWeight;
    double dfLastWeight;
    double dfFullRowWeight;
};

/* One window's weights along an axis. */
void OvrMeanWeights(int nStart, int nEnd, double dfA, double dfB,
                    double *pdfFirst, double *pdfLast, double *pdfTotal)
{
    *pdfFirst = (nEnd == nStart + 1) ? 1.0 : 1 - (dfA - nStart);
    *pdfLast = 1 - (nEnd - dfB);
    *pdfTotal = *pdfFirst;
    if (nEnd > nStart + 1)
        *pdfTotal += (nEnd - nStart - 2) + *pdfLast;
}

/* Integer result of a mean (or quadratic mean) total/weight. */
template <class T> T OvrMeanIntResult(double dfTotal, double dfWeight,
                                      bool bQuadratic)
{
    const double dfMean = dfTotal / dfWeight;
    if (!bQuadratic)
        return static_cast<T>(dfMean + 0.5);
    const T r = static_cast<T>(std::sqrt(dfMean));
    const double dfR = r;
    return (2 * dfMean > 2 * dfR * (dfR + 1) + 1) ? static_cast<T>(r + 1) : r;
}

template <class T>
void OvrMeanTwoByTwo(const T *pSrc0, const T *pSrc1, T *pDst, int nDstWidth,
                     const std::vector<OvrMeanColumn> &aoCols, bool bQuadratic)
{
    if constexpr (std::is_same_v<T, float>)
    {
        if (!bQuadratic)
        {
            for (int i = 0; i < nDstWidth; ++i)
            {
                const int c = aoCols[i].nStart;
                pDst[i] = (pSrc0[c] + pSrc0[c + 1] + pSrc1[c] + pSrc1[c + 1]) *
                          0.25f;
            }
            return;
        }
        /* Complete groups of four in single precision, scaled by the
         * largest magnitude against overflow; the rest in double. */
        const int nGroupEnd = (nDstWidth / 4) * 4;
        int i = 0;
        for (; i < nGroupEnd; ++i)
        {
            const int c = aoCols[i].nStart;
            const float af[4] = {std::fabs(pSrc0[c]), std::fabs(pSrc0[c + 1]),
                                 std::fabs(pSrc1[c]), std::fabs(pSrc1[c + 1])};
            const float h = std::max(std::max(af[0], af[1]),
                                     std::max(af[2], af[3]));
            if (h == 0.0f)
                pDst[i] = 0.0f;
            else if (std::isinf(h))
                pDst[i] = h;
            else
            {
                float fSum = 0.0f;
                for (float f : af)
                    fSum += (f / h) * (f / h);
                pDst[i] = h * std::sqrt(0.25f * fSum);
            }
        }
        for (; i < nDstWidth; ++i)
        {
            const int c = aoCols[i].nStart;
            const double d0 = pSrc0[c], d1 = pSrc0[c + 1];
            const double d2 = pSrc1[c], d3 = pSrc1[c + 1];
            pDst[i] = static_cast<float>(
                std::sqrt(0.25 * (d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3)));
        }
    }
    else
    {
        for (int i = 0; i < nDstWidth; ++i)
        {
            const int c = aoCols[i].nStart;
            const uint32_t p00 = pSrc0[c], p01 = pSrc0[c + 1];
            const uint32_t p10 = pSrc1[c], p11 = pSrc1[c + 1];
            if (!bQuadratic)
            {
                pDst[i] = static_cast<T>((p00 + p01 + p10 + p11 + 2) / 4);
            }
            else if constexpr (std::is_same_v<T, uint8_t>)
            {
                const uint32_t S = p00 * p00 + p01 * p01 + p10 * p10 + p11 * p11;
                const uint32_t s = (S + 1) / 4;
                const uint32_t r =
                    static_cast<uint32_t>(std::sqrt(static_cast<float>(s)));
                pDst[i] = static_cast<T>(r * (r + 1) < s ? r + 1 : r);
            }
            else
            {
                const double S = static_cast<double>(p00) * p00 +
                                 static_cast<double>(p01) * p01 +
                                 static_cast<double>(p10) * p10 +
                                 static_cast<double>(p11) * p11;
                const double m = S / 4;
                const uint32_t r = static_cast<uint32_t>(std::sqrt(m));
                const uint32_t nRef = static_cast<uint32_t>(m + 0.25);
                pDst[i] = static_cast<T>(r * (r + 1) < nRef ? r + 1 : r);
            }
        }
    }
}

template <class T>
QOXErr OvrResampleChunkMeanT(double dfXRatio, double dfYRatio, double dfXShift,
                             double dfYShift, const T *pChunk,
                             const uint8_t *pabyMask, int nChunkXOff,
                             int nChunkXSize, int nChunkYOff, int nChunkYSize,
                             int nDstXOff, int nDstXOff2, int nDstYOff,
                             int nDstYOff2, T *pDst, bool bQuadratic,
                             int bHasNoData, float fNoDataValue,
                             float fSubstitute, bool bPropagateNoData,
                             const OvrPalette *poPalette)
{
    const int nDstXWidth = nDstXOff2 - nDstXOff;
    const T tNoData = OvrNoDataSample<T>(bHasNoData, fNoDataValue);
    const T tSubstitute = OvrNoDataSample<T>(bHasNoData, fSubstitute);

    std::vector<OvrMeanColumn> aoCols(nDstXWidth);
    bool bSpacingTwo = true;
    for (int i = 0; i < nDstXWidth; ++i)
    {
        int nStart, nEnd;
        double dfA, dfB;
        OvrAreaWindow(dfXShift, dfXRatio, nDstXOff + i, nChunkXOff,
                      nChunkXSize, &nStart, &nEnd, &dfA, &dfB);
        OvrMeanColumn &o = aoCols[i];
        OvrMeanWeights(nStart, nEnd, dfA, dfB, &o.dfFirstWeight,
                       &o.dfLastWeight, &o.dfFullRowWeight);
        o.nStart = nStart - nChunkXOff;
        o.nEnd = nEnd - nChunkXOff;
        if (nEnd - nStart != 2 || (i > 0 && o.nStart != aoCols[i - 1].nEnd))
            bSpacingTwo = false;
    }

    for (int iDstY = nDstYOff; iDstY < nDstYOff2; ++iDstY)
    {
        int nY0, nY1;
        double dfA, dfB, dfFirstLine, dfLastLine, dfFullColumn;
        OvrAreaWindow(dfYShift, dfYRatio, iDstY, nChunkYOff, nChunkYSize, &nY0,
                      &nY1, &dfA, &dfB);
        OvrMeanWeights(nY0, nY1, dfA, dfB, &dfFirstLine, &dfLastLine,
                       &dfFullColumn);
        T *pDstLine = pDst + static_cast<size_t>(iDstY - nDstYOff) * nDstXWidth;
        const int nRow0 = nY0 - nChunkYOff;
        const int nRow1 = nY1 - nChunkYOff;

        if (poPalette != nullptr)
        {
            /* Averaged in colour space, unweighted, then mapped back to the
             * nearest entry. */
            for (int i = 0; i < nDstXWidth; ++i)
            {
                const OvrMeanColumn &o = aoCols[i];
                int64_t nCount = 0, nR = 0, nG = 0, nB = 0;
                for (int iRow = nRow0; iRow < nRow1; ++iRow)
                {
                    const T *pLine =
                        pChunk + static_cast<size_t>(iRow) * nChunkXSize;
                    for (int iCol = o.nStart; iCol < o.nEnd; ++iCol)
                    {
                        const double dfVal = pLine[iCol];
                        if (!poPalette->Counts(dfVal))
                            continue;
                        const VOXAColorEntry &e = poPalette->Entry(dfVal);
                        ++nCount;
                        if (bQuadratic)
                        {
                            nR += static_cast<int32_t>(e.component1) * e.component1;
                            nG += static_cast<int32_t>(e.component2) * e.component2;
                            nB += static_cast<int32_t>(e.component3) * e.component3;
                        }
                        else
                        {
                            nR += e.component1;
                            nG += e.component2;
                            nB += e.component3;
                        }
                    }
                }
                if (nCount == 0 ||
                    (bPropagateNoData &&
                     nCount < static_cast<int64_t>(o.nEnd - o.nStart) *
                                  (nRow1 - nRow0)))
                {
                    pDstLine[i] = tNoData;
                    continue;
                }
                int nMeanR, nMeanG, nMeanB;
                if (bQuadratic)
                {
                    nMeanR = static_cast<int>(
                        std::sqrt(static_cast<double>(nR / nCount)) + 0.5);
                    nMeanG = static_cast<int>(
                        std::sqrt(static_cast<double>(nG / nCount)) + 0.5);
                    nMeanB = static_cast<int>(
                        std::sqrt(static_cast<double>(nB / nCount)) + 0.5);
                }
                else
                {
                    nMeanR = static_cast<int>((nR + nCount / 2) / nCount);
                    nMeanG = static_cast<int>((nG + nCount / 2) / nCount);
                    nMeanB = static_cast<int>((nB + nCount / 2) / nCount);
                }
                pDstLine[i] =
                    static_cast<T>(poPalette->Nearest(nMeanR, nMeanG, nMeanB));
            }
            continue;
        }

        if (bSpacingTwo && nY1 == nY0 + 2 && pabyMask == nullptr)
        {
            OvrMeanTwoByTwo<T>(pChunk + static_cast<size_t>(nRow0) * nChunkXSize,
                               pChunk +
                                   static_cast<size_t>(nRow0 + 1) * nChunkXSize,
                               pDstLine, nDstXWidth, aoCols, bQuadratic);
            continue;
        }

        for (int i = 0; i < nDstXWidth; ++i)
        {
            const OvrMeanColumn &o = aoCols[i];
            double dfTotal = 0;
            double dfWeight = 0;
            int nCount = 0;
            for (int iRow = nRow0; iRow < nRow1; ++iRow)
            {
                const double dfLineWeight =
                    iRow == nRow0 ? dfFirstLine
                    : (iRow == nRow1 - 1) ? dfLastLine
                                          : 1.0;
                const T *pLine = pChunk + static_cast<size_t>(iRow) * nChunkXSize;
                const uint8_t *pabyMaskLine =
                    pabyMask != nullptr
                        ? pabyMask + static_cast<size_t>(iRow) * nChunkXSize
                        : nullptr;
                double dfLineTotal = 0;
                for (int iCol = o.nStart; iCol < o.nEnd; ++iCol)
                {
                    const double dfColWeight =
                        iCol == o.nStart ? o.dfFirstWeight
                        : (iCol == o.nEnd - 1) ? o.dfLastWeight
                                               : 1.0;
                    double dfVal = pLine[iCol];
                    if (bQuadratic)
                        dfVal *= dfVal;
                    if (pabyMaskLine == nullptr)
                    {
                        dfLineTotal += dfColWeight * dfVal;
                    }
                    else if (pabyMaskLine[iCol] != 0)
                    {
                        const double w = dfColWeight * dfLineWeight;
                        dfTotal += w * dfVal;
                        dfWeight += w;
                        ++nCount;
                    }
                }
                if (pabyMaskLine == nullptr)
                    dfTotal += dfLineTotal * dfLineWeight;
            }
            if (pabyMask == nullptr)
            {
                dfWeight = o.dfFullRowWeight * dfFullColumn;
            }
            else if (nCount == 0 ||
                     (bPropagateNoData &&
                      nCount < (o.nEnd - o.nStart) * (nRow1 - nRow0)))
            {
                pDstLine[i] = tNoData;
                continue;
            }

            T tResult;
            if constexpr (std::is_same_v<T, float>)
            {
                const double dfMean = dfTotal / dfWeight;
                tResult = static_cast<float>(bQuadratic ? std::sqrt(dfMean)
                                                        : dfMean);
            }
            else
            {
                tResult = OvrMeanIntResult<T>(dfTotal, dfWeight, bQuadratic);
            }
            if (bHasNoData && tResult == tNoData)
                tResult = tSubstitute;
            pDstLine[i] = tResult;
        }
    }
    return QE_None;
}

QOXErr VOXAResampleChunkMean(
    double dfXRatio, double dfYRatio, double dfXShift, double dfYShift,
    VOXADataType eWrkDataType, const void *pChunk,
    const uint8_t *pabyChunkNodataMask, int nChunkXOff, int nChunkXSize,
    int nChunkYOff, int nChunkYSize, int nDstXOff, int nDstXOff2,
    int nDstYOff, int nDstYOff2, VOXARasterBand *poOverview,
    void **ppDstBuffer, VOXADataType *peDstBufferDataType,
    const char *pszResampling, int bHasNoData, float fNoDataValue,
    VOXAColorTable *poColorTable, VOXADataType, bool bPropagateNoData)
{
    if (eWrkDataType != VDT_Byte && eWrkDataType != VDT_UInt16 &&
        eWrkDataType != VDT_Float32)
        return QE_Failure;
    const bool bQuadratic = EQUAL(pszResampling, "RMS");
    if (STARTS_WITH_CI(pszResampling, "AVERAGE_BIT2G"))
        poColorTable = nullptr;
    /* Before a transparent entry can switch nodata on: then it is 0. */
    const float fSubstitute = VOXANodataSubstitute(
        poOverview->GetRasterDataType(), bHasNoData, fNoDataValue);

    OvrPalette oPalette;
    if (poColorTable != nullptr)
    {
        double dfNoDataInWrk = fNoDataValue;
        if (eWrkDataType == VDT_Byte)
            dfNoDataInWrk = OvrNoDataSample<uint8_t>(TRUE, fNoDataValue);
        else if (eWrkDataType == VDT_UInt16)
            dfNoDataInWrk = OvrNoDataSample<uint16_t>(TRUE, fNoDataValue);
        OvrPreparePalette(poColorTable, &bHasNoData, &fNoDataValue,
                          dfNoDataInWrk, &oPalette);
    }
    const OvrPalette *poPalette =
        poColorTable != nullptr ? &oPalette : nullptr;

    *ppDstBuffer =
        OvrAllocBlock(nDstXOff, nDstXOff2, nDstYOff, nDstYOff2, eWrkDataType);
    if (*ppDstBuffer == nullptr)
        return QE_Failure;
    *peDstBufferDataType = eWrkDataType;

    switch (eWrkDataType)
    {
        case VDT_Byte:
            return OvrResampleChunkMeanT<uint8_t>(
                dfXRatio, dfYRatio, dfXShift, dfYShift,
                static_cast<const uint8_t *>(pChunk), pabyChunkNodataMask,
                nChunkXOff, nChunkXSize, nChunkYOff, nChunkYSize, nDstXOff,
                nDstXOff2, nDstYOff, nDstYOff2,
                static_cast<uint8_t *>(*ppDstBuffer), bQuadratic, bHasNoData,
                fNoDataValue, fSubstitute, bPropagateNoData, poPalette);
        case VDT_UInt16:
            return OvrResampleChunkMeanT<uint16_t>(
                dfXRatio, dfYRatio, dfXShift, dfYShift,
                static_cast<const uint16_t *>(pChunk), pabyChunkNodataMask,
                nChunkXOff, nChunkXSize, nChunkYOff, nChunkYSize, nDstXOff,
                nDstXOff2, nDstYOff, nDstYOff2,
                static_cast<uint16_t *>(*ppDstBuffer), bQuadratic, bHasNoData,
                fNoDataValue, fSubstitute, bPropagateNoData, poPalette);
        default:
            return OvrResampleChunkMeanT<float>(
                dfXRatio, dfYRatio, dfXShift, dfYShift,
                static_cast<const float *>(pChunk), pabyChunkNodataMask,
                nChunkXOff, nChunkXSize, nChunkYOff, nChunkYSize, nDstXOff,
                nDstXOff2, nDstYOff, nDstYOff2,
                static_cast<float *>(*ppDstBuffer), bQuadratic, bHasNoData,
                fNoDataValue, fSubstitute, bPropagateNoData, poPalette);
    }
}

/* ------------------------------------------------------------------------ */
/*      Convolution: bilinear, cubic, cubic spline, Lanczos                 */
/* ------------------------------------------------------------------------ */

/* The warp kernel's weight functions, by its resampling codes 1 to 4. */
double OvrBilinearWeight(double x)
{
    x = std::fabs(x);
    return x <= 1.0 ? 1.0 - x : 0.0;
}

double OvrCubicWeight(double x)
{
    const double a = std::fabs(x);
    const double x2 = x * x;
    if (a <= 1.0)
        return x2 * (1.5 * a - 2.5) + 1.0;
    if (a <= 2.0)
        return x2 * (2.5 - 0.5 * a) - 4.0 * a + 2.0;
    return 0.0;
}

double OvrBSplineWeight(double x)
{
    const double xp2 = x + 2.0;
    if (xp2 <= 0.0)
        return 0.0;
    const double xp1 = x + 1.0;
    const double xm1 = x - 1.0;
    double dfRet = xp2 * xp2 * xp2;
    if (xp1 > 0.0)
        dfRet -= 4.0 * xp1 * xp1 * xp1;
    if (x > 0.0)
        dfRet += 6.0 * x * x * x;
    if (xm1 > 0.0)
        dfRet -= 4.0 * xm1 * xm1 * xm1;
    return dfRet;
}

double OvrLanczosWeight(double x)
{
    if (x == 0.0)
        return 1.0;
    const double dfPIX = 3.141592653589793 * x;
    const double dfPIXoverR = dfPIX / 3;
    return std::sin(dfPIX) * std::sin(dfPIXoverR) / (dfPIX * dfPIXoverR);
}

struct OvrConvolveMethod
{
    double (*pfnWeight)(double);
    bool bNegativeWeights;
    int nRadius;
};

bool OvrConvolveMethodOf(const char *pszResampling, OvrConvolveMethod *psMethod)
{
    if (EQUAL(pszResampling, "BILINEAR"))
        *psMethod = {OvrBilinearWeight, false, 1};
    else if (EQUAL(pszResampling, "CUBIC"))
        *psMethod = {OvrCubicWeight, true, 2};
    else if (EQUAL(pszResampling, "CUBICSPLINE"))
        *psMethod = {OvrBSplineWeight, false, 2};
    else if (EQUAL(pszResampling, "LANCZOS"))
        *psMethod = {OvrLanczosWeight, true, 3};
    else
        return false;
    return true;
}

/* Longest run of consecutive valid taps. */
template <class Valid> int OvrLongestValidRun(int nTaps, Valid isValid)
{
    int nBest = 0, nRun = 0;
    for (int i = 0; i < nTaps; ++i)
    {
        nRun = isValid(i) ? nRun + 1 : 0;
        nBest = std::max(nBest, nRun);
    }
    return nBest;
}

void OvrConvolveRange(double dfCentre, double dfRadius, int nChunkOff,
                      int nChunkSize, int *pnStart, int *pnEnd)
{
    int nStart = static_cast<int>(std::floor(dfCentre - dfRadius + 0.5));
    if (nStart < nChunkOff)
        nStart = nChunkOff;
    int nEnd = static_cast<int>(dfCentre + dfRadius + 0.5);
    if (nEnd > nChunkOff + nChunkSize)
        nEnd = nChunkOff + nChunkSize;
    *pnStart = nStart;
    *pnEnd = nEnd;
}

template <class T>
QOXErr OvrResampleChunkConvolveT(
    double dfXRatio, double dfYRatio, double dfXShift, double dfYShift,
    const T *pChunk, const uint8_t *pabyMask, int nChunkXOff, int nChunkXSize,
    int nChunkYOff, int nChunkYSize, int nDstXOff, int nDstXOff2,
    int nDstYOff, int nDstYOff2, VOXADataType eOvrType, void *pDstBlock,
    const OvrConvolveMethod &oMethod, int bHasNoData, float fNoDataValue,
    float fSubstitute, bool bHasMaxValue, float fMaxValue)
{
    const int nDstXWidth = nDstXOff2 - nDstXOff;
    const double dfXScale = std::min(1.0, 1.0 / dfXRatio);
    const double dfYScale = std::min(1.0, 1.0 / dfYRatio);
    const double dfXRadius = oMethod.nRadius / dfXScale;
    const double dfYRadius = oMethod.nRadius / dfYScale;

    /* Horizontal pass: every chunk row into one value per destination
     * column. */
    std::vector<double> adfInter(static_cast<size_t>(nChunkYSize) * nDstXWidth);
    std::vector<uint8_t> abyInterValid;
    if (pabyMask != nullptr)
        abyInterValid.resize(adfInter.size());
    std::vector<double> adfWeights;
    for (int i = 0; i < nDstXWidth; ++i)
    {
        const double dfCentre = (nDstXOff + i + 0.5) * dfXRatio + dfXShift;
        int nT0, nT1;
        OvrConvolveRange(dfCentre, dfXRadius, nChunkXOff, nChunkXSize, &nT0,
                         &nT1);
        const int nTaps = std::max(0, nT1 - nT0);
        adfWeights.assign(nTaps, 0.0);
        double dfW = 0;
        for (int t = 0; t < nTaps; ++t)
        {
            adfWeights[t] =
                oMethod.pfnWeight(dfXScale * (nT0 + t - dfCentre + 0.5));
            dfW += adfWeights[t];
        }
        if (pabyMask == nullptr && dfW != 0)
        {
            const double dfInv = 1.0 / dfW;
            for (double &w : adfWeights)
                w *= dfInv;
        }
        const int nT0Rel = nT0 - nChunkXOff;
        for (int iRow = 0; iRow < nChunkYSize; ++iRow)
        {
            const T *pLine =
                pChunk + static_cast<size_t>(iRow) * nChunkXSize + nT0Rel;
            const size_t nOut = static_cast<size_t>(iRow) * nDstXWidth + i;
            if (pabyMask == nullptr)
            {
                double dfSum = 0;
                for (int t = 0; t < nTaps; ++t)
                    dfSum += adfWeights[t] * pLine[t];
                adfInter[nOut] = dfSum;
                continue;
            }
            const uint8_t *pabyMaskLine =
                pabyMask + static_cast<size_t>(iRow) * nChunkXSize + nT0Rel;
            if (oMethod.bNegativeWeights &&
                OvrLongestValidRun(nTaps, [pabyMaskLine](int t)
                                   { return pabyMaskLine[t] != 0; }) <
                    nTaps / 2)
            {
                adfInter[nOut] = 0;
                abyInterValid[nOut] = 0;
                continue;
            }
            double dfSum = 0, dfDen = 0;
            for (int t = 0; t < nTaps; ++t)
            {
                const double w = pabyMaskLine[t] * adfWeights[t];
                dfSum += pLine[t] * w;
                dfDen += w;
            }
            if (dfDen > 0)
            {
                adfInter[nOut] = dfSum / dfDen;
                abyInterValid[nOut] = 1;
            }
            else
            {
                adfInter[nOut] = 0;
                abyInterValid[nOut] = 0;
            }
        }
    }

    /* Bounds used when a nodata value is set. */
    float fLow = -FLT_MAX, fHigh = FLT_MAX;
    switch (eOvrType)
    {
        case VDT_Byte:
            fLow = 0;
            fHigh = 255;
            break;
        case VDT_UInt16:
            fLow = 0;
            fHigh = 65535;
            break;
        case VDT_Int16:
            fLow = -32768;
            fHigh = 32767;
            break;
        case VDT_UInt32:
            fLow = 0;
            fHigh = 4294967296.0f;
            break;
        case VDT_Int32:
            fLow = -2147483648.0f;
            fHigh = 2147483648.0f;
            break;
        default:
            break;
    }
    const bool bIntegerOvr = VOXADataTypeIsInteger(eOvrType) != 0;
    const double dfNoDataTrunc = std::trunc(static_cast<double>(fNoDataValue));
    const int64_t nNoDataInt64 =
        (dfNoDataTrunc >= -9223372036854775808.0 &&
         dfNoDataTrunc < 9223372036854775808.0)
            ? static_cast<int64_t>(dfNoDataTrunc)
            : std::numeric_limits<int64_t>::min();

    /* Vertical pass. */
    std::vector<float> afLine(nDstXWidth);
    const int nOvrSize = VOXAGetDataTypeSizeBytes(eOvrType);
    for (int iDstY = nDstYOff; iDstY < nDstYOff2; ++iDstY)
    {
        const double dfCentre = (iDstY + 0.5) * dfYRatio + dfYShift;
        int nT0, nT1;
        OvrConvolveRange(dfCentre, dfYRadius, nChunkYOff, nChunkYSize, &nT0,
                         &nT1);
        const int nTaps = std::max(0, nT1 - nT0);
        adfWeights.assign(nTaps, 0.0);
        double dfW = 0;
        for (int t = 0; t < nTaps; ++t)
        {
            adfWeights[t] =
                oMethod.pfnWeight(dfYScale * (nT0 + t - dfCentre + 0.5));
            dfW += adfWeights[t];
        }
        if (pabyMask == nullptr && dfW != 0)
        {
            const double dfInv = 1.0 / dfW;
            for (double &w : adfWeights)
                w *= dfInv;
        }
        const size_t nRow0 = static_cast<size_t>(nT0 - nChunkYOff);

        for (int i = 0; i < nDstXWidth; ++i)
        {
            auto inter = [&](int t)
            { return adfInter[(nRow0 + t) * nDstXWidth + i]; };
            bool bValid = true;
            double dfResult = 0;
            if (pabyMask == nullptr)
            {
                for (int t = 0; t < nTaps; ++t)
                    dfResult += adfWeights[t] * inter(t);
            }
            else
            {
                auto valid = [&](int t)
                { return abyInterValid[(nRow0 + t) * nDstXWidth + i] != 0; };
                if (oMethod.bNegativeWeights &&
                    OvrLongestValidRun(nTaps, valid) < nTaps / 2)
                {
                    bValid = false;
                }
                else
                {
                    double dfSum = 0, dfDen = 0;
                    for (int t = 0; t < nTaps; ++t)
                    {
                        const double w = valid(t) ? adfWeights[t] : 0.0;
                        dfSum += inter(t) * w;
                        dfDen += w;
                    }
                    if (dfDen > 0)
                        dfResult = dfSum / dfDen;
                    else
                        bValid = false;
                }
            }

            float fVal;
            if (!bValid)
            {
                fVal = fNoDataValue;
            }
            else
            {
                fVal = static_cast<float>(dfResult);
                if (bHasNoData)
                {
                    fVal = std::clamp(fVal, fLow, fHigh);
                    bool bEqualsNoData;
                    if (bIntegerOvr)
                    {
                        const double dfRounded =
                            std::round(static_cast<double>(fVal));
                        const int64_t nRounded =
                            dfRounded >= 9223372036854775808.0
                                ? std::numeric_limits<int64_t>::max()
                                : static_cast<int64_t>(dfRounded);
                        bEqualsNoData = nRounded == nNoDataInt64;
                    }
                    else
                    {
                        bEqualsNoData = fVal == fNoDataValue;
                    }
                    if (bEqualsNoData)
                        fVal = fSubstitute;
                }
            }
            if (bHasMaxValue && fVal > fMaxValue)
                fVal = fMaxValue;
            afLine[i] = fVal;
        }

        uint8_t *pabyDstLine =
            static_cast<uint8_t *>(pDstBlock) +
            static_cast<size_t>(iDstY - nDstYOff) * nDstXWidth * nOvrSize;
        VOXACopyWords(afLine.data(), VDT_Float32, 4, pabyDstLine, eOvrType,
                      nOvrSize, nDstXWidth);
    }
    return QE_None;
}

QOXErr VOXAResampleChunkConvolve(
    double dfXRatio, double dfYRatio, double dfXShift, double dfYShift,
    VOXADataType eWrkDataType, const void *pChunk,
    const uint8_t *pabyChunkNodataMask, int nChunkXOff, int nChunkXSize,
    int nChunkYOff, int nChunkYSize, int nDstXOff, int nDstXOff2,
    int nDstYOff, int nDstYOff2, VOXARasterBand *poOverview,
    void **ppDstBuffer, VOXADataType *peDstBufferDataType,
    const char *pszResampling, int bHasNoData, float fNoDataValue,
    VOXAColorTable *, VOXADataType, bool)
{
    OvrConvolveMethod oMethod;
    if (!OvrConvolveMethodOf(pszResampling, &oMethod))
        return QE_Failure;

    const VOXADataType eOvrType = poOverview->GetRasterDataType();
    bool bHasMaxValue = false;
    float fMaxValue = 0;
    const char *pszNBITS =
        poOverview->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
    if (!EQUAL(pszResampling, "BILINEAR") && pszNBITS != nullptr &&
        (eOvrType == VDT_Byte || eOvrType == VDT_UInt16 ||
         eOvrType == VDT_UInt32))
    {
        const int nBits = atoi(pszNBITS);
        if (nBits != VOXAGetDataTypeSizeBits(eOvrType) && nBits >= 1 &&
            nBits <= 31)
        {
            bHasMaxValue = true;
            fMaxValue = static_cast<float>((1U << nBits) - 1);
        }
    }

    *ppDstBuffer =
        OvrAllocBlock(nDstXOff, nDstXOff2, nDstYOff, nDstYOff2, eOvrType);
    if (*ppDstBuffer == nullptr)
        return QE_Failure;
    *peDstBufferDataType = eOvrType;

    if (!bHasNoData)
        fNoDataValue = 0.0f;
    const float fSubstitute =
        VOXANodataSubstitute(eOvrType, bHasNoData, fNoDataValue);

    switch (eWrkDataType)
    {
        case VDT_Byte:
            return OvrResampleChunkConvolveT(
                dfXRatio, dfYRatio, dfXShift, dfYShift,
                static_cast<const uint8_t *>(pChunk), pabyChunkNodataMask,
                nChunkXOff, nChunkXSize, nChunkYOff, nChunkYSize, nDstXOff,
                nDstXOff2, nDstYOff, nDstYOff2, eOvrType, *ppDstBuffer, oMethod,
                bHasNoData, fNoDataValue, fSubstitute, bHasMaxValue, fMaxValue);
        case VDT_UInt16:
            return OvrResampleChunkConvolveT(
                dfXRatio, dfYRatio, dfXShift, dfYShift,
                static_cast<const uint16_t *>(pChunk), pabyChunkNodataMask,
                nChunkXOff, nChunkXSize, nChunkYOff, nChunkYSize, nDstXOff,
                nDstXOff2, nDstYOff, nDstYOff2, eOvrType, *ppDstBuffer, oMethod,
                bHasNoData, fNoDataValue, fSubstitute, bHasMaxValue, fMaxValue);
        case VDT_Float32:
            return OvrResampleChunkConvolveT(
                dfXRatio, dfYRatio, dfXShift, dfYShift,
                static_cast<const float *>(pChunk), pabyChunkNodataMask,
                nChunkXOff, nChunkXSize, nChunkYOff, nChunkYSize, nDstXOff,
                nDstXOff2, nDstYOff, nDstYOff2, eOvrType, *ppDstBuffer, oMethod,
                bHasNoData, fNoDataValue, fSubstitute, bHasMaxValue, fMaxValue);
        default:
            return QE_Failure;
    }
}

/* ------------------------------------------------------------------------ */
/*      Gaussian                                                            */
/* ------------------------------------------------------------------------ */

/* Taps of destination index iDst along one axis for an n-tap matrix. */
void OvrGaussRange(int iDst, double dfRatio, int nChunkOff, int nChunkSize,
                   int n, int *pnStart, int *pnEnd, int *pnShift)
{
    int s0 = static_cast<int>(iDst * dfRatio + 0.5);
    int s1 = static_cast<int>((iDst + 1) * dfRatio + 0.5) + 1;
    if (s0 < nChunkOff)
    {
        s0 = nChunkOff;
        ++s1;
    }
    const int w = s1 - s0;
    int nStart = s0 + w / 2 - n / 2;
    int nEnd = nStart + n;
    if (nEnd > nChunkOff + nChunkSize)
        nEnd = nChunkOff + nChunkSize;
    int nShift = 0;
    if (nStart < nChunkOff)
    {
        nShift = nChunkOff - nStart;
        nStart = nChunkOff;
    }
    *pnStart = nStart;
    *pnEnd = nEnd;
    *pnShift = nShift;
}

QOXErr VOXAResampleChunkGaussian(
    double dfXRatio, double dfYRatio, double, double, VOXADataType,
    const void *pChunk, const uint8_t *pabyMask, int nChunkXOff,
    int nChunkXSize, int nChunkYOff, int nChunkYSize, int nDstXOff,
    int nDstXOff2, int nDstYOff, int nDstYOff2, VOXARasterBand *,
    void **ppDstBuffer, VOXADataType *peDstBufferDataType, const char *,
    int bHasNoData, float fNoDataValue, VOXAColorTable *poColorTable,
    VOXADataType, bool)
{
    static const int anRow3[] = {1, 2, 1};
    static const int anRow5[] = {1, 4, 6, 4, 1};
    static const int anRow7[] = {1, 6, 15, 20, 15, 6, 1};

    *ppDstBuffer =
        OvrAllocBlock(nDstXOff, nDstXOff2, nDstYOff, nDstYOff2, VDT_Float32);
    if (*ppDstBuffer == nullptr)
        return QE_Failure;
    *peDstBufferDataType = VDT_Float32;
    if (!bHasNoData)
        fNoDataValue = 0.0f;
    OvrPalette oPalette;
    if (poColorTable != nullptr)
        OvrPreparePalette(poColorTable, &bHasNoData, &fNoDataValue,
                          fNoDataValue, &oPalette);

    const int f = static_cast<int>(dfYRatio + 0.5);
    const int n = f <= 2 ? 3 : f <= 4 ? 5 : 7;
    const int *panRow = n == 3 ? anRow3 : n == 5 ? anRow5 : anRow7;

    const float *pafChunk = static_cast<const float *>(pChunk);
    float *pafDst = static_cast<float *>(*ppDstBuffer);
    const int nDstXWidth = nDstXOff2 - nDstXOff;
    for (int iDstY = nDstYOff; iDstY < nDstYOff2; ++iDstY)
    {
        int nY0, nY1, nYShift;
        OvrGaussRange(iDstY, dfYRatio, nChunkYOff, nChunkYSize, n, &nY0, &nY1,
                      &nYShift);
        for (int i = 0; i < nDstXWidth; ++i)
        {
            int nX0, nX1, nXShift;
            OvrGaussRange(nDstXOff + i, dfXRatio, nChunkXOff, nChunkXSize, n,
                          &nX0, &nX1, &nXShift);
            if (poColorTable != nullptr)
            {
                /* Weighted in colour space, the mask not consulted. */
                int64_t nR = 0, nG = 0, nB = 0, nW = 0;
                for (int sy = nY0; sy < nY1; ++sy)
                {
                    const int nRowWeight = panRow[sy - nY0 + nYShift];
                    const size_t nLine =
                        static_cast<size_t>(sy - nChunkYOff) * nChunkXSize;
                    for (int sx = nX0; sx < nX1; ++sx)
                    {
                        const double dfVal = pafChunk[nLine + (sx - nChunkXOff)];
                        if (!oPalette.Counts(dfVal))
                            continue;
                        const VOXAColorEntry &e = oPalette.Entry(dfVal);
                        const int64_t nWeight =
                            nRowWeight * panRow[sx - nX0 + nXShift];
                        nR += nWeight * e.component1;
                        nG += nWeight * e.component2;
                        nB += nWeight * e.component3;
                        nW += nWeight;
                    }
                }
                pafDst[static_cast<size_t>(iDstY - nDstYOff) * nDstXWidth + i] =
                    nW == 0 ? fNoDataValue
                            : static_cast<float>(oPalette.Nearest(
                                  static_cast<int>((nR + nW / 2) / nW),
                                  static_cast<int>((nG + nW / 2) / nW),
                                  static_cast<int>((nB + nW / 2) / nW)));
                continue;
            }
            double dfSum = 0;
            int64_t nWeightSum = 0;
            for (int sy = nY0; sy < nY1; ++sy)
            {
                const int nRowWeight = panRow[sy - nY0 + nYShift];
                const size_t nLine =
                    static_cast<size_t>(sy - nChunkYOff) * nChunkXSize;
                for (int sx = nX0; sx < nX1; ++sx)
                {
                    const size_t nIdx = nLine + (sx - nChunkXOff);
                    if (pabyMask != nullptr && pabyMask[nIdx] == 0)
                        continue;
                    const int nWeight = nRowWeight * panRow[sx - nX0 + nXShift];
                    dfSum += static_cast<double>(nWeight) * pafChunk[nIdx];
                    nWeightSum += nWeight;
                }
            }
            pafDst[static_cast<size_t>(iDstY - nDstYOff) * nDstXWidth + i] =
                nWeightSum == 0
                    ? fNoDataValue
                    : static_cast<float>(dfSum / static_cast<double>(nWeightSum));
        }
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Mode                                                                */
/* ------------------------------------------------------------------------ */

QOXErr VOXAResampleChunkMode(
    double dfXRatio, double dfYRatio, double dfXShift, double dfYShift,
    VOXADataType, const void *pChunk, const uint8_t *pabyMask, int nChunkXOff,
    int nChunkXSize, int nChunkYOff, int nChunkYSize, int nDstXOff,
    int nDstXOff2, int nDstYOff, int nDstYOff2, VOXARasterBand *,
    void **ppDstBuffer, VOXADataType *peDstBufferDataType, const char *,
    int bHasNoData, float fNoDataValue, VOXAColorTable *poColorTable,
    VOXADataType eSrcDataType, bool)
{
    *ppDstBuffer =
        OvrAllocBlock(nDstXOff, nDstXOff2, nDstYOff, nDstYOff2, VDT_Float32);
    if (*ppDstBuffer == nullptr)
        return QE_Failure;
    *peDstBufferDataType = VDT_Float32;
    if (!bHasNoData)
        fNoDataValue = 0.0f;

    const float *pafChunk = static_cast<const float *>(pChunk);
    float *pafDst = static_cast<float *>(*ppDstBuffer);
    const int nDstXWidth = nDstXOff2 - nDstXOff;
    const bool bBytePath =
        eSrcDataType == VDT_Byte &&
        (poColorTable == nullptr || poColorTable->GetColorEntryCount() <= 256);
    int anCounts[256];
    std::vector<float> afValues;
    std::vector<int> anValueCounts;

    for (int iDstY = nDstYOff; iDstY < nDstYOff2; ++iDstY)
    {
        int nY0, nY1;
        OvrAreaWindow(dfYShift, dfYRatio, iDstY, nChunkYOff, nChunkYSize, &nY0,
                      &nY1, nullptr, nullptr);
        for (int i = 0; i < nDstXWidth; ++i)
        {
            int nX0, nX1;
            OvrAreaWindow(dfXShift, dfXRatio, nDstXOff + i, nChunkXOff,
                          nChunkXSize, &nX0, &nX1, nullptr, nullptr);
            float fResult = fNoDataValue;
            if (bBytePath)
            {
                memset(anCounts, 0, sizeof(anCounts));
                int nBest = 0;
                for (int sy = nY0; sy < nY1; ++sy)
                {
                    const size_t nLine =
                        static_cast<size_t>(sy - nChunkYOff) * nChunkXSize;
                    for (int sx = nX0; sx < nX1; ++sx)
                    {
                        const float fVal = pafChunk[nLine + (sx - nChunkXOff)];
                        if (bHasNoData && fVal == fNoDataValue)
                            continue;
                        const int nIdx = static_cast<int>(fVal) & 0xFF;
                        if (++anCounts[nIdx] > nBest)
                        {
                            nBest = anCounts[nIdx];
                            fResult = static_cast<float>(nIdx);
                        }
                    }
                }
            }
            else
            {
                const int nCols = nX1 - nX0;
                const int nRows = nY1 - nY0;
                if (nCols < 1 || nRows < 1 ||
                    nRows > std::numeric_limits<int>::max() / nCols ||
                    static_cast<int64_t>(nRows) * nCols >
                        (static_cast<int64_t>(1) << 62) - 1)
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Too big downsampling factor");
                    return QE_Failure;
                }
                const size_t nMax = static_cast<size_t>(nRows) * nCols;
                if (afValues.size() < nMax)
                {
                    afValues.resize(nMax);
                    anValueCounts.resize(nMax);
                }
                size_t nListed = 0;
                size_t iLeader = 0;
                for (int sy = nY0; sy < nY1; ++sy)
                {
                    const size_t nLine =
                        static_cast<size_t>(sy - nChunkYOff) * nChunkXSize;
                    for (int sx = nX0; sx < nX1; ++sx)
                    {
                        const size_t nIdx = nLine + (sx - nChunkXOff);
                        if (pabyMask != nullptr && pabyMask[nIdx] == 0)
                            continue;
                        const float fVal = pafChunk[nIdx];
                        size_t j = 0;
                        while (j < nListed && !(afValues[j] == fVal))
                            ++j;
                        if (j == nListed)
                        {
                            afValues[nListed] = fVal;
                            anValueCounts[nListed] = 1;
                            ++nListed;
                        }
                        else
                        {
                            ++anValueCounts[j];
                        }
                        if (nListed == 1 ||
                            anValueCounts[j] > anValueCounts[iLeader])
                            iLeader = j;
                    }
                }
                if (nListed > 0)
                    fResult = afValues[iLeader];
            }
            pafDst[static_cast<size_t>(iDstY - nDstYOff) * nDstXWidth + i] =
                fResult;
        }
    }
    return QE_None;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Lookup                                                              */
/* ------------------------------------------------------------------------ */

VOXAOverviewKernel VOXAGetResampleFunction(const char *pszResampling,
                                           int *pnRadius)
{
    if (pnRadius != nullptr)
        *pnRadius = 0;
    if (STARTS_WITH_CI(pszResampling, "NEAR"))
        return VOXAResampleChunkNearest;
    if (STARTS_WITH_CI(pszResampling, "AVER") || EQUAL(pszResampling, "RMS"))
        return VOXAResampleChunkMean;
    if (STARTS_WITH_CI(pszResampling, "GAUSS"))
    {
        if (pnRadius != nullptr)
            *pnRadius = 1;
        return VOXAResampleChunkGaussian;
    }
    if (STARTS_WITH_CI(pszResampling, "MODE"))
        return VOXAResampleChunkMode;
    OvrConvolveMethod oMethod;
    if (OvrConvolveMethodOf(pszResampling, &oMethod))
    {
        if (pnRadius != nullptr)
            *pnRadius = oMethod.nRadius;
        return VOXAResampleChunkConvolve;
    }
    QOXError(QE_Failure, QOXE_Generic,
             "VOXAGetResampleFunction: Unsupported resampling method \"%s\".",
             pszResampling);
    return nullptr;
}

VOXADataType VOXAOverviewWorkingDataType(const char *pszResampling,
                                         VOXADataType eSrcType)
{
    if ((eSrcType == VDT_Byte || eSrcType == VDT_UInt16) &&
        (STARTS_WITH_CI(pszResampling, "NEAR") ||
         STARTS_WITH_CI(pszResampling, "AVER") ||
         EQUAL(pszResampling, "RMS") || EQUAL(pszResampling, "CUBIC") ||
         EQUAL(pszResampling, "CUBICSPLINE") ||
         EQUAL(pszResampling, "LANCZOS") || EQUAL(pszResampling, "BILINEAR")))
        return eSrcType;
    return VDT_Float32;
}
