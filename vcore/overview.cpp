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

#include "qox_progress.h"
#include "qox_worker_thread_pool.h"
#include "voxa_flat_p.h"

#include <algorithm>
#include <cfloat>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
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

/* Buffers of one regeneration (a whole chain of levels when it cascades)
 * that the jobs are done with, kept for the next chunks and output blocks:
 * a fresh buffer per job costs its page faults (and the zeroing of fresh
 * pages) again, which on a memory-bound kernel outweighs what a second
 * thread computes. A buffer serves any later request that fits in it, so
 * the pool never holds more than the peak of buffers in flight. */
class OvrBufferPool
{
    std::mutex m_oMutex{};
    std::vector<std::pair<void *, size_t>> m_aoFree{};
    // Capacity of every buffer handed out and not yet given back.
    std::map<void *, size_t> m_oOutstanding{};

  public:
    OvrBufferPool() = default;
    ~OvrBufferPool()
    {
        for (const auto &oFree : m_aoFree)
            VUQFree(oFree.first);
    }
    OvrBufferPool(const OvrBufferPool &) = delete;
    OvrBufferPool &operator=(const OvrBufferPool &) = delete;

    void *Alloc(size_t nSize1, size_t nSize2, size_t nSize3)
    {
        if (nSize1 != 0 && nSize2 != 0 && nSize3 != 0 &&
            nSize1 <= std::numeric_limits<size_t>::max() / nSize2 &&
            nSize1 * nSize2 <= std::numeric_limits<size_t>::max() / nSize3)
        {
            const size_t nBytes = nSize1 * nSize2 * nSize3;
            std::lock_guard<std::mutex> oGuard(m_oMutex);
            size_t iBest = m_aoFree.size();
            for (size_t i = 0; i < m_aoFree.size(); ++i)
            {
                if (m_aoFree[i].second >= nBytes &&
                    (iBest == m_aoFree.size() ||
                     m_aoFree[i].second < m_aoFree[iBest].second))
                    iBest = i;
            }
            if (iBest < m_aoFree.size())
            {
                const auto oBuf = m_aoFree[iBest];
                m_aoFree[iBest] = m_aoFree.back();
                m_aoFree.pop_back();
                m_oOutstanding[oBuf.first] = oBuf.second;
                return oBuf.first;
            }
        }
        // Overflow is reported by the allocator itself.
        void *p = VUQMalloc3Verbose(nSize1, nSize2, nSize3, __FILE__, __LINE__);
        if (p != nullptr)
        {
            std::lock_guard<std::mutex> oGuard(m_oMutex);
            m_oOutstanding[p] = nSize1 * nSize2 * nSize3;
        }
        return p;
    }

    /* Takes back a buffer of Alloc(); one that did not come from here is
     * freed. */
    void Give(void *p)
    {
        if (p == nullptr)
            return;
        {
            std::lock_guard<std::mutex> oGuard(m_oMutex);
            auto oIter = m_oOutstanding.find(p);
            if (oIter != m_oOutstanding.end())
            {
                m_aoFree.emplace_back(p, oIter->second);
                m_oOutstanding.erase(oIter);
                return;
            }
        }
        VUQFree(p);
    }
};

/* Where the kernels running on this thread take their output blocks from;
 * set by the job around its kernel. */
thread_local OvrBufferPool *tl_poOvrDstPool = nullptr;

void *OvrAllocBlock(int nDstXOff, int nDstXOff2, int nDstYOff, int nDstYOff2,
                    VOXADataType eType)
{
    if (nDstXOff2 <= nDstXOff || nDstYOff2 <= nDstYOff)
        return nullptr;
    const size_t nXSize = static_cast<size_t>(nDstXOff2 - nDstXOff);
    const size_t nYSize = static_cast<size_t>(nDstYOff2 - nDstYOff);
    const size_t nTypeSize =
        static_cast<size_t>(VOXAGetDataTypeSizeBytes(eType));
    if (tl_poOvrDstPool != nullptr)
        return tl_poOvrDstPool->Alloc(nXSize, nYSize, nTypeSize);
    return VUQ_MALLOC3_VERBOSE(nXSize, nYSize, nTypeSize);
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

/* ------------------------------------------------------------------------ */
/*      Complex kernel                                                      */
/* ------------------------------------------------------------------------ */

namespace
{

/* The source range of destination index i along one axis of the complex
 * kernel; the last destination index always reaches the source edge. */
void OvrC32Range(int i, double dfRatio, int nSrcSize, int nDstSize,
                 int *pnSrc0, int *pnSrc1)
{
    int nSrc0 = static_cast<int>(i * dfRatio + 0.5);
    int nSrc1 = static_cast<int>((i + 1) * dfRatio + 0.5);
    if (nSrc1 == nSrc0)
        nSrc1 = nSrc0 + 1;
    if (nSrc1 > nSrcSize || i == nDstSize - 1)
    {
        nSrc1 = nSrcSize;
        if (nSrc0 == nSrcSize && nSrcSize >= 1)
            nSrc0 = nSrcSize - 1;
    }
    *pnSrc0 = nSrc0;
    *pnSrc1 = nSrc1;
}

enum class OvrC32Method
{
    NEAREST,
    AVERAGE,
    MAGPHASE,
    RMS
};

}  // namespace

QOXErr VOXAResampleChunkC32R(int nSrcWidth, int nSrcHeight,
                             const float *pafChunk, int nChunkYOff,
                             int nChunkYSize, int nDstYOff, int nDstYOff2,
                             VOXARasterBand *poOverview, void **ppDstBuffer,
                             VOXADataType *peDstBufferDataType,
                             const char *pszResampling)
{
    OvrC32Method eMethod;
    if (STARTS_WITH_CI(pszResampling, "NEAR"))
        eMethod = OvrC32Method::NEAREST;
    else if (EQUAL(pszResampling, "AVERAGE_MAGPHASE"))
        eMethod = OvrC32Method::MAGPHASE;
    else if (EQUAL(pszResampling, "RMS"))
        eMethod = OvrC32Method::RMS;
    else if (STARTS_WITH_CI(pszResampling, "AVER"))
        eMethod = OvrC32Method::AVERAGE;
    else
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported resampling method %s for VOXAResampleChunkC32R",
                 pszResampling);
        return QE_Failure;
    }

    const int nOXSize = poOverview->GetXSize();
    const int nOYSize = poOverview->GetYSize();
    const int nDstYCount = nDstYOff2 - nDstYOff;
    if (nOXSize <= 0 || nDstYCount <= 0)
        return QE_Failure;
    float *pafDst = static_cast<float *>(VUQMalloc3Verbose(
        static_cast<size_t>(2) * sizeof(float), nOXSize, nDstYCount, __FILE__,
        __LINE__));
    *ppDstBuffer = pafDst;
    *peDstBufferDataType = VDT_CFloat32;
    if (pafDst == nullptr)
        return QE_Failure;

    const double dfXRatio = static_cast<double>(nSrcWidth) / nOXSize;
    const double dfYRatio = static_cast<double>(nSrcHeight) / nOYSize;
    const int nChunkEnd = nChunkYOff + nChunkYSize;

    for (int iDstLine = nDstYOff; iDstLine < nDstYOff2; ++iDstLine)
    {
        int nSrcYOff = static_cast<int>(iDstLine * dfYRatio + 0.5);
        if (nSrcYOff < nChunkYOff)
            nSrcYOff = nChunkYOff;
        int nSrcYOff2 = static_cast<int>((iDstLine + 1) * dfYRatio + 0.5);
        if (nSrcYOff2 == nSrcYOff)
            nSrcYOff2 = nSrcYOff + 1;
        if (nSrcYOff2 > nSrcHeight || iDstLine == nOYSize - 1)
        {
            if (nSrcYOff == nSrcHeight && nSrcHeight - 1 >= nChunkYOff)
                nSrcYOff = nSrcHeight - 1;
            nSrcYOff2 = nSrcHeight;
        }
        if (nSrcYOff2 > nChunkEnd)
            nSrcYOff2 = nChunkEnd;

        float *pafDstLine =
            pafDst + static_cast<size_t>(iDstLine - nDstYOff) * 2 * nOXSize;
        for (int iDstPixel = 0; iDstPixel < nOXSize; ++iDstPixel)
        {
            int nSrcXOff, nSrcXOff2;
            OvrC32Range(iDstPixel, dfXRatio, nSrcWidth, nOXSize, &nSrcXOff,
                        &nSrcXOff2);
            float *pafOut = pafDstLine + 2 * static_cast<size_t>(iDstPixel);
            if (eMethod == OvrC32Method::NEAREST)
            {
                if (nSrcYOff >= nSrcYOff2 || nSrcXOff >= nSrcXOff2)
                {
                    pafOut[0] = pafOut[1] = 0;
                    continue;
                }
                const float *pafSrc =
                    pafChunk +
                    2 * (static_cast<size_t>(nSrcYOff - nChunkYOff) *
                             nSrcWidth +
                         nSrcXOff);
                pafOut[0] = pafSrc[0];
                pafOut[1] = pafSrc[1];
                continue;
            }
            double dfTotalR = 0, dfTotalI = 0, dfTotalM = 0;
            int nCount = 0;
            for (int iY = nSrcYOff; iY < nSrcYOff2; ++iY)
            {
                const float *pafSrcLine =
                    pafChunk +
                    2 * static_cast<size_t>(iY - nChunkYOff) * nSrcWidth;
                for (int iX = nSrcXOff; iX < nSrcXOff2; ++iX)
                {
                    const double dfR = pafSrcLine[2 * iX];
                    const double dfI = pafSrcLine[2 * iX + 1];
                    if (eMethod == OvrC32Method::RMS)
                    {
                        dfTotalR += dfR * dfR;
                        dfTotalI += dfI * dfI;
                    }
                    else
                    {
                        dfTotalR += dfR;
                        dfTotalI += dfI;
                        if (eMethod == OvrC32Method::MAGPHASE)
                            dfTotalM += std::hypot(dfR, dfI);
                    }
                    ++nCount;
                }
            }
            if (nCount == 0)
            {
                pafOut[0] = pafOut[1] = 0;
            }
            else if (eMethod == OvrC32Method::RMS)
            {
                pafOut[0] = static_cast<float>(std::sqrt(dfTotalR / nCount));
                pafOut[1] = static_cast<float>(std::sqrt(dfTotalI / nCount));
            }
            else if (eMethod == OvrC32Method::AVERAGE)
            {
                pafOut[0] = static_cast<float>(dfTotalR / nCount);
                pafOut[1] = static_cast<float>(dfTotalI / nCount);
            }
            else
            {
                const float fR = static_cast<float>(dfTotalR / nCount);
                const float fI = static_cast<float>(dfTotalI / nCount);
                const float fM = std::hypot(fR, fI);
                const double dfTarget = dfTotalM / nCount;
                const float fRatio =
                    fM != 0 ? static_cast<float>(dfTarget / fM) : 1.0f;
                pafOut[0] = fR * fRatio;
                pafOut[1] = fI * fRatio;
            }
        }
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Regeneration                                                        */
/* ------------------------------------------------------------------------ */

namespace
{

/* One buffer freed with VUQFree (or handed back to its pool) when the last
 * holder goes. */
struct PointerHolder
{
    void *ptr = nullptr;
    OvrBufferPool *poPool = nullptr;
    explicit PointerHolder(void *ptrIn, OvrBufferPool *poPoolIn = nullptr)
        : ptr(ptrIn), poPool(poPoolIn)
    {
    }
    ~PointerHolder()
    {
        if (poPool != nullptr)
            poPool->Give(ptr);
        else
            VUQFree(ptr);
    }
    PointerHolder(const PointerHolder &) = delete;
    PointerHolder &operator=(const PointerHolder &) = delete;
};

/* The buffers one regeneration shares between its chunks, and a cascaded
 * chain between its levels. Declared before the jobs, which hand their
 * buffers back to them. */
struct OvrBuffers
{
    OvrBufferPool oChunk{};
    OvrBufferPool oMask{};
    OvrBufferPool oDst{};
};

QOXErr OvrRegenerateOverviews(VOXARasterBandH hSrcBand, int nOverviewCount,
                              VOXARasterBandH *pahOvrBands,
                              const char *pszResampling,
                              VOXAProgressCallback pfnProgress,
                              void *pProgressData, OvrBuffers *poBuffers);

/* One kernel run: a chunk (or tile) of one band for one overview band. */
struct OverviewJob
{
    std::shared_ptr<PointerHolder> oSrcBufferHolder{};
    std::shared_ptr<PointerHolder> oSrcMaskBufferHolder{};
    std::unique_ptr<PointerHolder> oDstBufferHolder{};

    VOXAOverviewKernel pfnResampleFn = nullptr;
    double dfXRatioDstToSrc = 0;
    double dfYRatioDstToSrc = 0;
    VOXADataType eWrkDataType = VDT_Unknown;
    const void *pChunk = nullptr;
    const uint8_t *pabyChunkNodataMask = nullptr;
    int nChunkXOff = 0;
    int nChunkXSize = 0;
    int nChunkYOff = 0;
    int nChunkYSize = 0;
    int nSrcWidth = 0;
    int nSrcHeight = 0;
    int nDstXOff = 0;
    int nDstXOff2 = 0;
    int nDstYOff = 0;
    int nDstYOff2 = 0;
    VOXARasterBand *poDstBand = nullptr;
    const char *pszResampling = nullptr;
    int bHasNoData = FALSE;
    float fNoDataValue = 0;
    VOXAColorTable *poColorTable = nullptr;
    VOXADataType eSrcDataType = VDT_Unknown;
    bool bPropagateNoData = false;

    // Where the output block comes from and goes back to; none: the heap.
    OvrBufferPool *poDstPool = nullptr;

    QOXErr eErr = QE_Failure;
    void *pDstBuffer = nullptr;
    VOXADataType eDstBufferDataType = VDT_Unknown;

    bool bFinished = false;
    std::mutex mutex{};
    std::condition_variable cv{};

    void Run()
    {
        OvrBufferPool *const poPrevPool = tl_poOvrDstPool;
        tl_poOvrDstPool = poDstPool;
        if (eWrkDataType == VDT_CFloat32)
        {
            eErr = VOXAResampleChunkC32R(
                nSrcWidth, nSrcHeight, static_cast<const float *>(pChunk),
                nChunkYOff, nChunkYSize, nDstYOff, nDstYOff2, poDstBand,
                &pDstBuffer, &eDstBufferDataType, pszResampling);
        }
        else
        {
            eErr = pfnResampleFn(
                dfXRatioDstToSrc, dfYRatioDstToSrc, 0.0, 0.0, eWrkDataType,
                pChunk, pabyChunkNodataMask, nChunkXOff, nChunkXSize,
                nChunkYOff, nChunkYSize, nDstXOff, nDstXOff2, nDstYOff,
                nDstYOff2, poDstBand, &pDstBuffer, &eDstBufferDataType,
                pszResampling, bHasNoData, fNoDataValue, poColorTable,
                eSrcDataType, bPropagateNoData);
        }
        tl_poOvrDstPool = poPrevPool;
        oDstBufferHolder.reset(new PointerHolder(pDstBuffer, poDstPool));
        // Notified under the lock: once the waiter sees the flag it may
        // destroy the job, condition variable included.
        std::lock_guard<std::mutex> oGuard(mutex);
        bFinished = true;
        cv.notify_one();
    }

    static void RunFunc(void *pData)
    {
        static_cast<OverviewJob *>(pData)->Run();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> oGuard(mutex);
        cv.wait(oGuard, [this] { return bFinished; });
    }

    bool IsFinished()
    {
        std::lock_guard<std::mutex> oGuard(mutex);
        return bFinished;
    }

    QOXErr WriteOutput()
    {
        return poDstBand->RasterIO(VF_Write, nDstXOff, nDstYOff,
                                   nDstXOff2 - nDstXOff, nDstYOff2 - nDstYOff,
                                   pDstBuffer, nDstXOff2 - nDstXOff,
                                   nDstYOff2 - nDstYOff, eDstBufferDataType, 0,
                                   0, nullptr);
    }
};

int OvrThreadCount()
{
    const char *pszThreads = QOXGetConfigOption("VOXA_NUM_THREADS", "1");
    int nThreads = EQUAL(pszThreads, "ALL_CPUS") ? QOXGetNumCPUs()
                                                 : atoi(pszThreads);
    if (nThreads > 128)
        nThreads = 128;
    return nThreads;
}

/* Jobs in flight, oldest first, written in submission order on the
 * calling thread. */
class OvrJobList
{
  public:
    std::list<std::unique_ptr<OverviewJob>> apoJobs{};

    QOXErr HarvestFinished(QOXErr eErr)
    {
        while (eErr == QE_None && !apoJobs.empty() &&
               apoJobs.front()->IsFinished())
            eErr = WriteFront();
        return eErr;
    }
    QOXErr WaitBelow(size_t nMax, QOXErr eErr)
    {
        while (eErr == QE_None && apoJobs.size() >= nMax && !apoJobs.empty())
        {
            apoJobs.front()->Wait();
            eErr = WriteFront();
        }
        return eErr;
    }
    QOXErr WaitAll(QOXErr eErr)
    {
        while (!apoJobs.empty())
        {
            apoJobs.front()->Wait();
            if (eErr == QE_None)
                eErr = WriteFront();
            else
                apoJobs.pop_front();
        }
        return eErr;
    }

    /* Queues the job on the pool (running it here rather than losing it when
     * the pool refuses it), or without a pool runs and writes it at once. */
    QOXErr Dispatch(std::unique_ptr<OverviewJob> poJob, QOXJobQueue *poQueue)
    {
        if (poQueue != nullptr)
        {
            OverviewJob *poRaw = poJob.get();
            apoJobs.push_back(std::move(poJob));
            if (!poQueue->SubmitJob(OverviewJob::RunFunc, poRaw))
                poRaw->Run();
            return QE_None;
        }
        poJob->Run();
        QOXErr eErr = poJob->eErr;
        if (eErr == QE_None)
            eErr = poJob->WriteOutput();
        return eErr;
    }

  private:
    QOXErr WriteFront()
    {
        auto &poJob = apoJobs.front();
        QOXErr eErr = poJob->eErr;
        if (eErr == QE_None)
            eErr = poJob->WriteOutput();
        apoJobs.pop_front();
        return eErr;
    }
};

bool OvrIsConvolutionOrAverage(const char *pszResampling)
{
    return STARTS_WITH_CI(pszResampling, "AVER") ||
           STARTS_WITH_CI(pszResampling, "GAUSS") ||
           EQUAL(pszResampling, "RMS") || EQUAL(pszResampling, "CUBIC") ||
           EQUAL(pszResampling, "CUBICSPLINE") ||
           EQUAL(pszResampling, "LANCZOS") || EQUAL(pszResampling, "BILINEAR");
}

template <class T>
void OvrBitToGrey(T *pData, size_t nCount, bool bMinIsWhite)
{
    for (size_t i = 0; i < nCount; ++i)
    {
        if (bMinIsWhite)
            pData[i] = pData[i] == 1 ? T(0) : pData[i] == 0 ? T(255) : pData[i];
        else if (pData[i] == 1)
            pData[i] = T(255);
    }
}

QOXErr VOXARegenerateOverviewChain(VOXARasterBand *poSrcBand,
                                   int nOverviewCount,
                                   VOXARasterBandH *pahOvrBands,
                                   const char *pszResampling,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData)
{
    // Largest first, so that each level comes from the one before.
    for (int i = 0; i < nOverviewCount - 1; ++i)
    {
        for (int j = 0; j < nOverviewCount - 1 - i; ++j)
        {
            VOXARasterBand *poA = VOXARasterBand::FromHandle(pahOvrBands[j]);
            VOXARasterBand *poB =
                VOXARasterBand::FromHandle(pahOvrBands[j + 1]);
            if (static_cast<float>(poA->GetXSize()) *
                    static_cast<float>(poA->GetYSize()) <
                static_cast<float>(poB->GetXSize()) *
                    static_cast<float>(poB->GetYSize()))
                std::swap(pahOvrBands[j], pahOvrBands[j + 1]);
        }
    }

    double dfTotal = 0;
    for (int i = 0; i < nOverviewCount; ++i)
    {
        VOXARasterBand *poOvr = VOXARasterBand::FromHandle(pahOvrBands[i]);
        dfTotal += static_cast<double>(poOvr->GetXSize()) * poOvr->GetYSize();
    }

    std::string osResampling = pszResampling;
    OvrBuffers oBuffers;
    double dfDone = 0;
    for (int i = 0; i < nOverviewCount; ++i)
    {
        VOXARasterBand *poOvr = VOXARasterBand::FromHandle(pahOvrBands[i]);
        VOXARasterBandH hSrc = i == 0 ? VOXARasterBand::ToHandle(poSrcBand)
                                      : pahOvrBands[i - 1];
        const double dfPixels =
            static_cast<double>(poOvr->GetXSize()) * poOvr->GetYSize();
        void *pScaled = VOXACreateScaledProgress(
            dfDone / dfTotal, (dfDone + dfPixels) / dfTotal, pfnProgress,
            pProgressData);
        const QOXErr eErr =
            OvrRegenerateOverviews(hSrc, 1, &pahOvrBands[i],
                                   osResampling.c_str(), VOXAScaledProgress,
                                   pScaled, &oBuffers);
        VOXADestroyScaledProgress(pScaled);
        if (eErr != QE_None)
            return eErr;
        dfDone += dfPixels;
        // Only the first level turns bits into grey levels.
        if (STARTS_WITH_CI(osResampling.c_str(), "AVERAGE_BIT2G"))
            osResampling = "AVERAGE";
    }
    return QE_None;
}


/* Source rows (or columns) behind destination rows [nDstOff, nDstOff +
 * nDstCount) of a level nDstTotal long, and the window read for them: widened
 * by the kernel radius on both sides and clipped to the source. The last
 * destination block always reaches the end of the source. */
struct OvChunkSpan
{
    int nCount;        // source lines behind the destination block
    int nOffQueried;   // first line read
    int nSizeQueried;  // lines read
};

OvChunkSpan OvSourceSpan(int nDstOff, int nDstCount, int nDstTotal,
                         double dfRatioDstToSrc, int nSrcTotal, int nRadius)
{
    const int nDstOff2 = nDstOff + nDstCount;
    const int nChunkOff = static_cast<int>(nDstOff * dfRatioDstToSrc);
    int nChunkOff2 = static_cast<int>(std::ceil(nDstOff2 * dfRatioDstToSrc));
    if (nChunkOff2 > nSrcTotal || nDstOff2 == nDstTotal)
        nChunkOff2 = nSrcTotal;
    OvChunkSpan oSpan;
    oSpan.nCount = nChunkOff2 - nChunkOff;
    oSpan.nOffQueried = nChunkOff - nRadius;
    oSpan.nSizeQueried = oSpan.nCount + 2 * nRadius;
    if (oSpan.nOffQueried < 0)
    {
        oSpan.nSizeQueried += oSpan.nOffQueried;
        oSpan.nOffQueried = 0;
    }
    if (oSpan.nSizeQueried + oSpan.nOffQueried > nSrcTotal)
        oSpan.nSizeQueried = nSrcTotal - oSpan.nOffQueried;
    return oSpan;
}

QOXErr OvrRegenerateOverviews(VOXARasterBandH hSrcBand, int nOverviewCount,
                              VOXARasterBandH *pahOvrBands,
                              const char *pszResampling,
                              VOXAProgressCallback pfnProgress,
                              void *pProgressData, OvrBuffers *poBuffers)
{
    OvrBuffers oOwnBuffers;
    if (poBuffers == nullptr)
        poBuffers = &oOwnBuffers;
    VOXARasterBand *poSrcBand = VOXARasterBand::FromHandle(hSrcBand);
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (pszResampling == nullptr || EQUAL(pszResampling, "NONE"))
        return QE_None;

    int nKernelRadius = 0;
    VOXAOverviewKernel pfnResampleFn =
        VOXAGetResampleFunction(pszResampling, &nKernelRadius);
    if (pfnResampleFn == nullptr)
        return QE_Failure;

    // Palette.
    VOXAColorTable *poColorTable = nullptr;
    if ((STARTS_WITH_CI(pszResampling, "AVER") ||
         STARTS_WITH_CI(pszResampling, "MODE") ||
         STARTS_WITH_CI(pszResampling, "GAUSS") ||
         EQUAL(pszResampling, "RMS")) &&
        poSrcBand->GetColorInterpretation() == VCI_PaletteIndex)
    {
        poColorTable = poSrcBand->GetColorTable();
        if (poColorTable != nullptr)
        {
            if (poColorTable->GetPaletteInterpretation() != VPI_RGB)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Computing overviews on palette index raster bands "
                         "with a palette whose color interpretation is not "
                         "RGB will probably lead to unexpected results.");
                poColorTable = nullptr;
            }
            else if (poColorTable->IsIdentity())
            {
                poColorTable = nullptr;
            }
        }
        else
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Computing overviews on palette index raster bands "
                     "without a palette will probably lead to unexpected "
                     "results.");
        }
    }
    else if ((EQUAL(pszResampling, "CUBIC") ||
              EQUAL(pszResampling, "CUBICSPLINE") ||
              EQUAL(pszResampling, "LANCZOS") ||
              EQUAL(pszResampling, "BILINEAR")) &&
             poSrcBand->GetColorInterpretation() == VCI_PaletteIndex)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Computing %s overviews on palette index raster bands "
                 "will probably lead to unexpected results.",
                 pszResampling);
    }

    // Mask.
    bool bUseNoDataMask = false;
    bool bCanUseCascaded = true;
    VOXARasterBand *poMaskBand = nullptr;
    if (!STARTS_WITH_CI(pszResampling, "NEAR"))
    {
        if (poSrcBand->IsMaskBand())
        {
            poMaskBand = poSrcBand;
            bUseNoDataMask = true;
        }
        else
        {
            poMaskBand = poSrcBand->GetMaskBand();
            const int nMaskFlags = poSrcBand->GetMaskFlags();
            bCanUseCascaded =
                nMaskFlags == VMF_NODATA || nMaskFlags == VMF_ALL_VALID;
            bUseNoDataMask = (nMaskFlags & VMF_ALL_VALID) == 0;
        }
    }

    if (nOverviewCount > 1 && bCanUseCascaded &&
        OvrIsConvolutionOrAverage(pszResampling))
        return VOXARegenerateOverviewChain(poSrcBand, nOverviewCount,
                                           pahOvrBands, pszResampling,
                                           pfnProgress, pProgressData);

    int nFRXBlockSize = 0, nFRYBlockSize = 0;
    poSrcBand->GetBlockSize(&nFRXBlockSize, &nFRYBlockSize);
    const VOXADataType eSrcDataType = poSrcBand->GetRasterDataType();
    const bool bIsComplex = VOXADataTypeIsComplex(eSrcDataType) != 0;
    const VOXADataType eWrkDataType =
        bIsComplex ? VDT_CFloat32
                   : VOXAOverviewWorkingDataType(pszResampling, eSrcDataType);
    const int nWrkDataTypeSize = VOXAGetDataTypeSizeBytes(eWrkDataType);
    const int nWidth = poSrcBand->GetXSize();
    const int nHeight = poSrcBand->GetYSize();

    int nMaxOvrFactor = 1;
    for (int iOverview = 0; iOverview < nOverviewCount; ++iOverview)
    {
        VOXARasterBand *poOvr =
            VOXARasterBand::FromHandle(pahOvrBands[iOverview]);
        const int nOvrFactor = std::max(
            static_cast<int>(0.5 + static_cast<double>(nWidth) /
                                       poOvr->GetXSize()),
            static_cast<int>(0.5 + static_cast<double>(nHeight) /
                                       poOvr->GetYSize()));
        nMaxOvrFactor = std::max(nMaxOvrFactor, nOvrFactor);
    }

    int nFullResYChunk = nFRYBlockSize;
    const char *pszChunkYSize = QOXGetConfigOption("VOXA_OVR_CHUNKYSIZE", nullptr);
    if (pszChunkYSize != nullptr)
        nFullResYChunk = atoi(pszChunkYSize);
    nFullResYChunk = std::max(nFullResYChunk, 2 * nMaxOvrFactor);
    const int nMaxOvrFactorRadius = nKernelRadius * nMaxOvrFactor;
    int nFullResYChunkQueried = nFullResYChunk + 2 * nMaxOvrFactorRadius;

    const int64_t nChunkMaxSize = std::strtoll(
        QOXGetConfigOption("VOXA_OVR_CHUNK_MAX_SIZE", "10485760"), nullptr, 10);

    if (static_cast<int64_t>(nWrkDataTypeSize) * nFullResYChunkQueried *
            nWidth >
        nChunkMaxSize)
    {
        if (poColorTable == nullptr && nFRXBlockSize < nWidth && !bIsComplex &&
            (!STARTS_WITH_CI(pszResampling, "AVER") ||
             EQUAL(pszResampling, "AVERAGE")))
        {
            std::vector<VOXARasterBand *> apoOvrBands;
            for (int i = 0; i < nOverviewCount; ++i)
                apoOvrBands.push_back(
                    VOXARasterBand::FromHandle(pahOvrBands[i]));
            VOXARasterBand *const *papoOvrBands = apoOvrBands.data();
            return VOXARegenerateOverviewsMultiBand(
                1, &poSrcBand, nOverviewCount, &papoOvrBands, pszResampling,
                pfnProgress, pProgressData);
        }
        if (nOverviewCount > 1 && STARTS_WITH_CI(pszResampling, "NEAR"))
            return VOXARegenerateOverviewChain(poSrcBand, nOverviewCount,
                                               pahOvrBands, pszResampling,
                                               pfnProgress, pProgressData);
    }
    else if (pszChunkYSize == nullptr)
    {
        // Grow the chunk while it stays under half the budget.
        do
        {
            nFullResYChunk = std::max(2 * nFullResYChunk, 2 * nMaxOvrFactor);
            nFullResYChunkQueried = nFullResYChunk + 2 * nMaxOvrFactorRadius;
        } while (static_cast<int64_t>(nWrkDataTypeSize) *
                     nFullResYChunkQueried * nWidth * 2 <
                 nChunkMaxSize);
    }

    int bHasNoData = FALSE;
    const float fNoDataValue =
        static_cast<float>(poSrcBand->GetNoDataValue(&bHasNoData));
    const bool bPropagateNoData =
        QOXTestBool(QOXGetConfigOption("VOXA_OVR_PROPAGATE_NODATA", "NO"));

    int nThreads = OvrThreadCount();
    QOXWorkerThreadPool *poThreadPool =
        nThreads > 1 ? VOXAGetGlobalThreadPool(nThreads) : nullptr;
    std::unique_ptr<QOXJobQueue> poJobQueue =
        poThreadPool != nullptr ? poThreadPool->CreateJobQueue() : nullptr;
    if (poJobQueue == nullptr)
        nThreads = 1;

    OvrBufferPool &oChunkPool = poBuffers->oChunk;
    OvrBufferPool &oMaskPool = poBuffers->oMask;
    OvrJobList oJobs;
    QOXErr eErr = QE_None;
    void *pChunk = nullptr;
    uint8_t *pabyChunkNoDataMask = nullptr;
    const bool bBit2Grey = EQUAL(pszResampling, "AVERAGE_BIT2GRAYSCALE");
    const bool bBit2GreyMinIsWhite =
        EQUAL(pszResampling, "AVERAGE_BIT2GRAYSCALE_MINISWHITE");

    for (int nChunkYOff = 0; nChunkYOff < nHeight && eErr == QE_None;
         nChunkYOff += nFullResYChunk)
    {
        if (!pfnProgress(nChunkYOff / static_cast<double>(nHeight), nullptr,
                         pProgressData))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            eErr = QE_Failure;
            break;
        }
        if (nFullResYChunk + nChunkYOff > nHeight)
            nFullResYChunk = nHeight - nChunkYOff;

        int nChunkYOffQueried = nChunkYOff - nMaxOvrFactorRadius;
        int nChunkYSizeQueried = nFullResYChunk + 2 * nMaxOvrFactorRadius;
        if (nChunkYOffQueried < 0)
        {
            nChunkYSizeQueried += nChunkYOffQueried;
            nChunkYOffQueried = 0;
        }
        if (nChunkYOffQueried + nChunkYSizeQueried > nHeight)
            nChunkYSizeQueried = nHeight - nChunkYOffQueried;

        eErr = oJobs.HarvestFinished(eErr);
        eErr = oJobs.WaitBelow(static_cast<size_t>(nThreads), eErr);
        if (eErr != QE_None)
            break;

        if (pChunk == nullptr)
        {
            pChunk = oChunkPool.Alloc(static_cast<size_t>(nWrkDataTypeSize),
                                      static_cast<size_t>(nFullResYChunkQueried),
                                      static_cast<size_t>(nWidth));
            if (bUseNoDataMask)
                pabyChunkNoDataMask = static_cast<uint8_t *>(oMaskPool.Alloc(
                    1, static_cast<size_t>(nFullResYChunkQueried),
                    static_cast<size_t>(nWidth)));
            if (pChunk == nullptr ||
                (bUseNoDataMask && pabyChunkNoDataMask == nullptr))
            {
                oChunkPool.Give(pChunk);
                oMaskPool.Give(pabyChunkNoDataMask);
                // The jobs still running use their own buffers and must end
                // before their records go.
                oJobs.WaitAll(QE_Failure);
                return QE_Failure;
            }
        }

        eErr = poSrcBand->RasterIO(VF_Read, 0, nChunkYOffQueried, nWidth,
                                   nChunkYSizeQueried, pChunk, nWidth,
                                   nChunkYSizeQueried, eWrkDataType, 0, 0,
                                   nullptr);
        if (eErr == QE_None && bUseNoDataMask)
            eErr = poMaskBand->RasterIO(VF_Read, 0, nChunkYOffQueried, nWidth,
                                        nChunkYSizeQueried,
                                        pabyChunkNoDataMask, nWidth,
                                        nChunkYSizeQueried, VDT_Byte, 0, 0,
                                        nullptr);
        if (eErr != QE_None)
            break;

        if (bBit2Grey || bBit2GreyMinIsWhite)
        {
            const size_t nCount =
                static_cast<size_t>(nChunkYSizeQueried) * nWidth;
            if (eWrkDataType == VDT_Byte)
                OvrBitToGrey(static_cast<uint8_t *>(pChunk), nCount,
                             bBit2GreyMinIsWhite);
            else if (eWrkDataType == VDT_UInt16)
                OvrBitToGrey(static_cast<uint16_t *>(pChunk), nCount,
                             bBit2GreyMinIsWhite);
            else if (eWrkDataType == VDT_Float32)
                OvrBitToGrey(static_cast<float *>(pChunk), nCount,
                             bBit2GreyMinIsWhite);
        }

        std::shared_ptr<PointerHolder> oSrcBufferHolder;
        std::shared_ptr<PointerHolder> oSrcMaskBufferHolder;
        if (poJobQueue != nullptr)
        {
            oSrcBufferHolder =
                std::make_shared<PointerHolder>(pChunk, &oChunkPool);
            oSrcMaskBufferHolder = std::make_shared<PointerHolder>(
                pabyChunkNoDataMask, &oMaskPool);
        }

        for (int iOverview = 0; iOverview < nOverviewCount && eErr == QE_None;
             ++iOverview)
        {
            VOXARasterBand *poDstBand =
                VOXARasterBand::FromHandle(pahOvrBands[iOverview]);
            const int nDstWidth = poDstBand->GetXSize();
            const int nDstHeight = poDstBand->GetYSize();
            const double dfXRatioDstToSrc =
                static_cast<double>(nWidth) / nDstWidth;
            const double dfYRatioDstToSrc =
                static_cast<double>(nHeight) / nDstHeight;
            const int nDstYOff =
                static_cast<int>(0.5 + nChunkYOff / dfYRatioDstToSrc);
            if (nDstYOff == nDstHeight)
                continue;
            int nDstYOff2 =
                nChunkYOff + nFullResYChunk == nHeight
                    ? nDstHeight
                    : static_cast<int>(0.5 + (nChunkYOff + nFullResYChunk) /
                                                 dfYRatioDstToSrc);

            auto poJob = std::make_unique<OverviewJob>();
            poJob->pfnResampleFn = pfnResampleFn;
            poJob->dfXRatioDstToSrc = dfXRatioDstToSrc;
            poJob->dfYRatioDstToSrc = dfYRatioDstToSrc;
            poJob->eWrkDataType = eWrkDataType;
            poJob->pChunk = pChunk;
            poJob->pabyChunkNodataMask = pabyChunkNoDataMask;
            poJob->nChunkXOff = 0;
            poJob->nChunkXSize = nWidth;
            poJob->nChunkYOff = nChunkYOffQueried;
            poJob->nChunkYSize = nChunkYSizeQueried;
            poJob->nSrcWidth = nWidth;
            poJob->nSrcHeight = nHeight;
            poJob->nDstXOff = 0;
            poJob->nDstXOff2 = nDstWidth;
            poJob->nDstYOff = nDstYOff;
            poJob->nDstYOff2 = nDstYOff2;
            poJob->poDstBand = poDstBand;
            poJob->pszResampling = pszResampling;
            poJob->bHasNoData = bHasNoData;
            poJob->fNoDataValue = fNoDataValue;
            poJob->poColorTable = poColorTable;
            poJob->eSrcDataType = eSrcDataType;
            poJob->bPropagateNoData = bPropagateNoData;
            poJob->poDstPool = &poBuffers->oDst;

            if (poJobQueue != nullptr)
            {
                poJob->oSrcBufferHolder = oSrcBufferHolder;
                poJob->oSrcMaskBufferHolder = oSrcMaskBufferHolder;
            }
            eErr = oJobs.Dispatch(std::move(poJob), poJobQueue.get());
        }

        if (poJobQueue != nullptr)
        {
            // The jobs of this chunk own the buffers now.
            pChunk = nullptr;
            pabyChunkNoDataMask = nullptr;
        }
    }

    oChunkPool.Give(pChunk);
    oMaskPool.Give(pabyChunkNoDataMask);
    eErr = oJobs.WaitAll(eErr);

    if (eErr == QE_None && EQUAL(pszResampling, "AVERAGE_MP"))
        VOXAOverviewMagnitudeCorrection(hSrcBand, nOverviewCount, pahOvrBands,
                                        VOXADummyProgress, nullptr);

    for (int iOverview = 0; eErr == QE_None && iOverview < nOverviewCount;
         ++iOverview)
        eErr = VOXARasterBand::FromHandle(pahOvrBands[iOverview])
                   ->FlushCache(false);

    if (eErr == QE_None)
        pfnProgress(1.0, nullptr, pProgressData);
    poJobQueue.reset();
    return eErr;
}

}  // namespace

QOXErr VOXARegenerateOverviews(VOXARasterBandH hSrcBand, int nOverviewCount,
                               VOXARasterBandH *pahOvrBands,
                               const char *pszResampling,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressData)
{
    VALIDATE_POINTER1(hSrcBand, "VOXARegenerateOverviews", QE_Failure);
    return OvrRegenerateOverviews(hSrcBand, nOverviewCount, pahOvrBands,
                                  pszResampling, pfnProgress, pProgressData,
                                  nullptr);
}

/* ------------------------------------------------------------------------ */
/*      Multi-band regeneration                                             */
/* ------------------------------------------------------------------------ */

QOXErr VOXARegenerateOverviewsMultiBand(
    int nBands, VOXARasterBand *const *papoSrcBands, int nOverviews,
    VOXARasterBand *const *const *papapoOverviewBands,
    const char *pszResampling, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (EQUAL(pszResampling, "NONE") || nBands == 0 || nOverviews == 0)
        return QE_None;

    if (!STARTS_WITH_CI(pszResampling, "NEAR") &&
        !EQUAL(pszResampling, "RMS") && !EQUAL(pszResampling, "AVERAGE") &&
        !EQUAL(pszResampling, "GAUSS") && !EQUAL(pszResampling, "CUBIC") &&
        !EQUAL(pszResampling, "CUBICSPLINE") &&
        !EQUAL(pszResampling, "LANCZOS") && !EQUAL(pszResampling, "BILINEAR"))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "VOXARegenerateOverviewsMultiBand: pszResampling='%s' "
                 "not supported",
                 pszResampling);
        return QE_Failure;
    }

    int nKernelRadius = 0;
    VOXAOverviewKernel pfnResampleFn =
        VOXAGetResampleFunction(pszResampling, &nKernelRadius);
    if (pfnResampleFn == nullptr)
        return QE_Failure;

    const int nSrcWidth = papoSrcBands[0]->GetXSize();
    const int nSrcHeight = papoSrcBands[0]->GetYSize();
    const VOXADataType eDataType = papoSrcBands[0]->GetRasterDataType();
    for (int iBand = 1; iBand < nBands; ++iBand)
    {
        if (papoSrcBands[iBand]->GetXSize() != nSrcWidth ||
            papoSrcBands[iBand]->GetYSize() != nSrcHeight)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "VOXARegenerateOverviewsMultiBand: all the source bands "
                     "must have the same dimensions");
            return QE_Failure;
        }
        if (papoSrcBands[iBand]->GetRasterDataType() != eDataType)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "VOXARegenerateOverviewsMultiBand: all the source bands "
                     "must have the same data type");
            return QE_Failure;
        }
    }
    for (int iOverview = 0; iOverview < nOverviews; ++iOverview)
    {
        const VOXARasterBand *poOvrFirst = papapoOverviewBands[0][iOverview];
        for (int iBand = 1; iBand < nBands; ++iBand)
        {
            const VOXARasterBand *poOvr = papapoOverviewBands[iBand][iOverview];
            if (poOvr->GetXSize() != poOvrFirst->GetXSize() ||
                poOvr->GetYSize() != poOvrFirst->GetYSize())
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "VOXARegenerateOverviewsMultiBand: all the overviews "
                         "bands of the same level must have the same "
                         "dimensions");
                return QE_Failure;
            }
            if (poOvr->GetRasterDataType() != eDataType)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "VOXARegenerateOverviewsMultiBand: all the overviews "
                         "bands must have the same data type as the source "
                         "bands");
                return QE_Failure;
            }
        }
    }

    double dfTotalPixelCount = 0;
    for (int iOverview = 0; iOverview < nOverviews; ++iOverview)
    {
        if (iOverview > 0 && papapoOverviewBands[0][iOverview - 1]->GetXSize() >
                                 papapoOverviewBands[0][iOverview]->GetXSize())
            dfTotalPixelCount +=
                static_cast<double>(
                    papapoOverviewBands[0][iOverview - 1]->GetXSize()) *
                papapoOverviewBands[0][iOverview - 1]->GetYSize();
        else
            dfTotalPixelCount += static_cast<double>(nSrcWidth) * nSrcHeight;
    }

    const VOXADataType eWrkDataType =
        VOXAOverviewWorkingDataType(pszResampling, eDataType);
    const int nWrkDataTypeSize = VOXAGetDataTypeSizeBytes(eWrkDataType);

    const bool bIsMask = papoSrcBands[0]->IsMaskBand();
    const bool bUseNoDataMask =
        !STARTS_WITH_CI(pszResampling, "NEAR") &&
        (bIsMask || (papoSrcBands[0]->GetMaskFlags() & VMF_ALL_VALID) == 0);

    std::vector<int> abHasNoData(nBands);
    std::vector<float> afNoDataValue(nBands);
    for (int iBand = 0; iBand < nBands; ++iBand)
        afNoDataValue[iBand] = static_cast<float>(
            papoSrcBands[iBand]->GetNoDataValue(&abHasNoData[iBand]));

    const bool bPropagateNoData =
        QOXTestBool(QOXGetConfigOption("VOXA_OVR_PROPAGATE_NODATA", "NO"));
    int nThreads = OvrThreadCount();
    QOXWorkerThreadPool *poThreadPool =
        nThreads > 1 ? VOXAGetGlobalThreadPool(nThreads) : nullptr;
    std::unique_ptr<QOXJobQueue> poJobQueue =
        poThreadPool != nullptr ? poThreadPool->CreateJobQueue() : nullptr;
    if (poJobQueue == nullptr)
        nThreads = 1;
    const int64_t nChunkMaxSize = std::strtoll(
        QOXGetConfigOption("VOXA_OVR_CHUNK_MAX_SIZE", "10485760"), nullptr, 10);

    // Declared before the jobs, which hand their output blocks back to it.
    OvrBufferPool oDstPool;
    OvrJobList oJobs;
    QOXErr eErr = QE_None;
    double dfCurPixelCount = 0;

    for (int iOverview = 0; iOverview < nOverviews && eErr == QE_None;
         ++iOverview)
    {
        int nDstBlockXSize = 0, nDstBlockYSize = 0;
        papapoOverviewBands[0][iOverview]->GetBlockSize(&nDstBlockXSize,
                                                        &nDstBlockYSize);
        const int nDstWidth = papapoOverviewBands[0][iOverview]->GetXSize();
        const int nDstHeight = papapoOverviewBands[0][iOverview]->GetYSize();

        const bool bUsePrevious =
            iOverview > 0 &&
            papapoOverviewBands[0][iOverview - 1]->GetXSize() > nDstWidth;
        const int nSrcLevelWidth =
            bUsePrevious ? papapoOverviewBands[0][iOverview - 1]->GetXSize()
                         : nSrcWidth;
        const int nSrcLevelHeight =
            bUsePrevious ? papapoOverviewBands[0][iOverview - 1]->GetYSize()
                         : nSrcHeight;
        auto GetSrc = [&](int iBand)
        {
            return bUsePrevious ? papapoOverviewBands[iBand][iOverview - 1]
                                : papoSrcBands[iBand];
        };

        const double dfXRatioDstToSrc =
            static_cast<double>(nSrcLevelWidth) / nDstWidth;
        const double dfYRatioDstToSrc =
            static_cast<double>(nSrcLevelHeight) / nDstHeight;
        int nOvrFactor = std::max(static_cast<int>(0.5 + dfXRatioDstToSrc),
                                  static_cast<int>(0.5 + dfYRatioDstToSrc));
        if (nOvrFactor == 0)
            nOvrFactor = 1;
        const int nKernelRadiusSrc = nKernelRadius * nOvrFactor;

        const int nFullResYChunkQueried =
            static_cast<int>(nDstBlockYSize * dfYRatioDstToSrc) + 2 +
            2 * nKernelRadiusSrc;
        while (nDstBlockXSize < nDstWidth)
        {
            const int nFullResXChunkQueried =
                static_cast<int>(2 * nDstBlockXSize * dfXRatioDstToSrc) + 2 +
                2 * nKernelRadiusSrc;
            if (static_cast<int64_t>(nWrkDataTypeSize) *
                    nFullResXChunkQueried * nFullResYChunkQueried * nBands >
                nChunkMaxSize)
                break;
            nDstBlockXSize *= 2;
        }
        nDstBlockXSize = std::min(nDstBlockXSize, nDstWidth);
        const int nFullResXChunkQueried =
            static_cast<int>(nDstBlockXSize * dfXRatioDstToSrc) + 2 +
            2 * nKernelRadiusSrc;

        std::vector<void *> apaChunk(nBands, nullptr);
        std::vector<uint8_t *> apabyChunkNoDataMask(nBands, nullptr);

        for (int nDstYOff = 0; nDstYOff < nDstHeight && eErr == QE_None;
             nDstYOff += nDstBlockYSize)
        {
            const int nDstYCount = std::min(nDstBlockYSize, nDstHeight - nDstYOff);
            const OvChunkSpan oYSpan =
                OvSourceSpan(nDstYOff, nDstYCount, nDstHeight, dfYRatioDstToSrc,
                             nSrcLevelHeight, nKernelRadiusSrc);
            const int nYCount = oYSpan.nCount;
            const int nChunkYOffQueried = oYSpan.nOffQueried;
            const int nChunkYSizeQueried = oYSpan.nSizeQueried;

            if (!pfnProgress(dfCurPixelCount / dfTotalPixelCount, nullptr,
                             pProgressData))
            {
                QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                eErr = QE_Failure;
                break;
            }

            for (int nDstXOff = 0; nDstXOff < nDstWidth && eErr == QE_None;
                 nDstXOff += nDstBlockXSize)
            {
                const int nDstXCount =
                    std::min(nDstBlockXSize, nDstWidth - nDstXOff);
                const OvChunkSpan oXSpan =
                    OvSourceSpan(nDstXOff, nDstXCount, nDstWidth,
                                 dfXRatioDstToSrc, nSrcLevelWidth,
                                 nKernelRadiusSrc);
                const int nChunkXOffQueried = oXSpan.nOffQueried;
                const int nChunkXSizeQueried = oXSpan.nSizeQueried;

                eErr = oJobs.HarvestFinished(eErr);
                eErr = oJobs.WaitBelow(static_cast<size_t>(nThreads), eErr);

                for (int iBand = 0; iBand < nBands && eErr == QE_None; ++iBand)
                {
                    if (apaChunk[iBand] == nullptr)
                    {
                        apaChunk[iBand] = VUQMalloc3Verbose(
                            nFullResXChunkQueried, nFullResYChunkQueried,
                            nWrkDataTypeSize, __FILE__, __LINE__);
                        if (apaChunk[iBand] == nullptr)
                            eErr = QE_Failure;
                    }
                    if (bUseNoDataMask && apabyChunkNoDataMask[iBand] == nullptr)
                    {
                        apabyChunkNoDataMask[iBand] =
                            static_cast<uint8_t *>(VUQMalloc2Verbose(
                                nFullResXChunkQueried, nFullResYChunkQueried,
                                __FILE__, __LINE__));
                        if (apabyChunkNoDataMask[iBand] == nullptr)
                            eErr = QE_Failure;
                    }
                }

                for (int iBand = 0; iBand < nBands && eErr == QE_None; ++iBand)
                {
                    VOXARasterBand *poSrc = GetSrc(iBand);
                    // A source window larger than the preallocated tile
                    // (possible with rounding at odd ratios) must not
                    // overrun the buffer.
                    if (nChunkXSizeQueried > nFullResXChunkQueried ||
                        nChunkYSizeQueried > nFullResYChunkQueried)
                    {
                        void *pNew = VUQRealloc(
                            apaChunk[iBand], static_cast<size_t>(nWrkDataTypeSize) *
                                                 nChunkXSizeQueried *
                                                 nChunkYSizeQueried);
                        if (pNew == nullptr)
                        {
                            eErr = QE_Failure;
                            break;
                        }
                        apaChunk[iBand] = pNew;
                        if (bUseNoDataMask)
                        {
                            void *pNewMask = VUQRealloc(
                                apabyChunkNoDataMask[iBand],
                                static_cast<size_t>(nChunkXSizeQueried) *
                                    nChunkYSizeQueried);
                            if (pNewMask == nullptr)
                            {
                                eErr = QE_Failure;
                                break;
                            }
                            apabyChunkNoDataMask[iBand] =
                                static_cast<uint8_t *>(pNewMask);
                        }
                    }
                    eErr = poSrc->RasterIO(
                        VF_Read, nChunkXOffQueried, nChunkYOffQueried,
                        nChunkXSizeQueried, nChunkYSizeQueried, apaChunk[iBand],
                        nChunkXSizeQueried, nChunkYSizeQueried, eWrkDataType,
                        0, 0, nullptr);
                    if (eErr == QE_None && bUseNoDataMask)
                    {
                        VOXARasterBand *poMaskBand =
                            bIsMask ? poSrc : poSrc->GetMaskBand();
                        eErr = poMaskBand->RasterIO(
                            VF_Read, nChunkXOffQueried, nChunkYOffQueried,
                            nChunkXSizeQueried, nChunkYSizeQueried,
                            apabyChunkNoDataMask[iBand], nChunkXSizeQueried,
                            nChunkYSizeQueried, VDT_Byte, 0, 0, nullptr);
                    }
                }

                for (int iBand = 0; iBand < nBands && eErr == QE_None; ++iBand)
                {
                    auto poJob = std::make_unique<OverviewJob>();
                    poJob->pfnResampleFn = pfnResampleFn;
                    poJob->dfXRatioDstToSrc = dfXRatioDstToSrc;
                    poJob->dfYRatioDstToSrc = dfYRatioDstToSrc;
                    poJob->eWrkDataType = eWrkDataType;
                    poJob->pChunk = apaChunk[iBand];
                    poJob->pabyChunkNodataMask = apabyChunkNoDataMask[iBand];
                    poJob->nChunkXOff = nChunkXOffQueried;
                    poJob->nChunkXSize = nChunkXSizeQueried;
                    poJob->nChunkYOff = nChunkYOffQueried;
                    poJob->nChunkYSize = nChunkYSizeQueried;
                    poJob->nDstXOff = nDstXOff;
                    poJob->nDstXOff2 = nDstXOff + nDstXCount;
                    poJob->nDstYOff = nDstYOff;
                    poJob->nDstYOff2 = nDstYOff + nDstYCount;
                    poJob->poDstBand = papapoOverviewBands[iBand][iOverview];
                    poJob->pszResampling = pszResampling;
                    poJob->bHasNoData = abHasNoData[iBand];
                    poJob->fNoDataValue = afNoDataValue[iBand];
                    poJob->eSrcDataType = eDataType;
                    poJob->bPropagateNoData = bPropagateNoData;
                    poJob->poDstPool = &oDstPool;
                    if (poJobQueue != nullptr)
                    {
                        poJob->oSrcBufferHolder =
                            std::make_shared<PointerHolder>(apaChunk[iBand]);
                        poJob->oSrcMaskBufferHolder =
                            std::make_shared<PointerHolder>(
                                apabyChunkNoDataMask[iBand]);
                        apaChunk[iBand] = nullptr;
                        apabyChunkNoDataMask[iBand] = nullptr;
                    }
                    eErr = oJobs.Dispatch(std::move(poJob), poJobQueue.get());
                }
            }
            dfCurPixelCount += static_cast<double>(nYCount) * nSrcLevelWidth;
        }

        eErr = oJobs.WaitAll(eErr);
        for (int iBand = 0; iBand < nBands; ++iBand)
        {
            VUQFree(apaChunk[iBand]);
            papapoOverviewBands[iBand][iOverview]->FlushCache(false);
            VUQFree(apabyChunkNoDataMask[iBand]);
        }
    }

    if (eErr == QE_None)
        pfnProgress(1.0, nullptr, pProgressData);
    poJobQueue.reset();
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Statistics and magnitude correction                                 */
/* ------------------------------------------------------------------------ */

QOXErr VOXAComputeBandStats(VOXARasterBandH hSrcBand, int nSampleStep,
                            double *pdfMean, double *pdfStdDev,
                            VOXAProgressCallback pfnProgress,
                            void *pProgressData)
{
    VALIDATE_POINTER1(hSrcBand, "VOXAComputeBandStats", QE_Failure);
    VOXARasterBand *poSrcBand = VOXARasterBand::FromHandle(hSrcBand);
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    const int nWidth = poSrcBand->GetXSize();
    const int nHeight = poSrcBand->GetYSize();
    if (nSampleStep >= nHeight || nSampleStep < 1)
        nSampleStep = 1;

    const bool bComplex =
        VOXADataTypeIsComplex(poSrcBand->GetRasterDataType()) != 0;
    const VOXADataType eWrkType = bComplex ? VDT_CFloat32 : VDT_Float32;
    if (nWidth == 0)
        return QE_Failure;
    float *pafData = static_cast<float *>(VUQMalloc2Verbose(
        nWidth, bComplex ? 2 * sizeof(float) : sizeof(float), __FILE__,
        __LINE__));
    if (pafData == nullptr)
        return QE_Failure;

    double dfSum = 0, dfSum2 = 0;
    int64_t nSamples = 0;
    for (int iLine = 0; iLine < nHeight; iLine += nSampleStep)
    {
        if (!pfnProgress(iLine / static_cast<double>(nHeight), nullptr,
                         pProgressData))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            VUQFree(pafData);
            return QE_Failure;
        }
        const QOXErr eErr =
            poSrcBand->RasterIO(VF_Read, 0, iLine, nWidth, 1, pafData, nWidth,
                                1, eWrkType, 0, 0, nullptr);
        if (eErr != QE_None)
        {
            VUQFree(pafData);
            return eErr;
        }
        for (int iPixel = 0; iPixel < nWidth; ++iPixel)
        {
            float fValue;
            if (bComplex)
                fValue = std::sqrt(pafData[2 * iPixel] * pafData[2 * iPixel] +
                                   pafData[2 * iPixel + 1] *
                                       pafData[2 * iPixel + 1]);
            else
                fValue = pafData[iPixel];
            dfSum += fValue;
            dfSum2 += static_cast<double>(fValue * fValue);
        }
        nSamples += nWidth;
    }
    VUQFree(pafData);

    if (!pfnProgress(1.0, nullptr, pProgressData))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    }
    const double dfMean = dfSum / nSamples;
    if (pdfMean != nullptr)
        *pdfMean = dfMean;
    if (pdfStdDev != nullptr)
        *pdfStdDev = std::sqrt(dfSum2 / nSamples - dfMean * dfMean);
    return QE_None;
}

QOXErr VOXAOverviewMagnitudeCorrection(VOXARasterBandH hBaseBand,
                                       int nOverviewCount,
                                       VOXARasterBandH *pahOverviews,
                                       VOXAProgressCallback pfnProgress,
                                       void *pProgressData)
{
    VALIDATE_POINTER1(hBaseBand, "VOXAOverviewMagnitudeCorrection", QE_Failure);
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    double dfOrigMean = 0, dfOrigStdDev = 0;
    QOXErr eErr = VOXAComputeBandStats(hBaseBand, 2, &dfOrigMean,
                                       &dfOrigStdDev, pfnProgress,
                                       pProgressData);
    if (eErr != QE_None)
        return eErr;

    for (int iOverview = 0; iOverview < nOverviewCount; ++iOverview)
    {
        VOXARasterBand *poOverview =
            VOXARasterBand::FromHandle(pahOverviews[iOverview]);
        double dfOverviewMean = 0, dfOverviewStdDev = 0;
        eErr = VOXAComputeBandStats(pahOverviews[iOverview], 1,
                                    &dfOverviewMean, &dfOverviewStdDev,
                                    pfnProgress, pProgressData);
        if (eErr != QE_None)
            return eErr;
        const double dfGain = dfOrigStdDev < 0.0001
                                  ? 1.0
                                  : dfOrigStdDev / dfOverviewStdDev;

        const int nWidth = poOverview->GetXSize();
        const int nHeight = poOverview->GetYSize();
        const bool bComplex =
            VOXADataTypeIsComplex(poOverview->GetRasterDataType()) != 0;
        const VOXADataType eWrkType = bComplex ? VDT_CFloat32 : VDT_Float32;
        float *pafData = static_cast<float *>(VUQMalloc2Verbose(
            nWidth, bComplex ? 2 * sizeof(float) : sizeof(float), __FILE__,
            __LINE__));
        if (pafData == nullptr)
            return QE_Failure;
        for (int iLine = 0; iLine < nHeight; ++iLine)
        {
            if (!pfnProgress(iLine / static_cast<double>(nHeight), nullptr,
                             pProgressData))
            {
                QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                VUQFree(pafData);
                return QE_Failure;
            }
            if (poOverview->RasterIO(VF_Read, 0, iLine, nWidth, 1, pafData,
                                     nWidth, 1, eWrkType, 0, 0,
                                     nullptr) != QE_None)
            {
                VUQFree(pafData);
                return QE_Failure;
            }
            for (int iPixel = 0; iPixel < nWidth; ++iPixel)
            {
                if (bComplex)
                {
                    pafData[2 * iPixel] *= static_cast<float>(dfGain);
                    pafData[2 * iPixel + 1] *= static_cast<float>(dfGain);
                }
                else
                {
                    pafData[iPixel] = static_cast<float>(
                        (pafData[iPixel] - dfOverviewMean) * dfGain +
                        dfOrigMean);
                }
            }
            if (poOverview->RasterIO(VF_Write, 0, iLine, nWidth, 1, pafData,
                                     nWidth, 1, eWrkType, 0, 0,
                                     nullptr) != QE_None)
            {
                VUQFree(pafData);
                return QE_Failure;
            }
        }
        VUQFree(pafData);
        if (!pfnProgress(1.0, nullptr, pProgressData))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            return QE_Failure;
        }
    }
    return QE_None;
}
