/*
 * voxasievefilter.cpp: removes regions smaller than a threshold by giving
 * them the value of their largest neighbouring region. Three line-by-line
 * passes: sizes, largest neighbours, writing; only line buffers and
 * per-region tables are kept.
 */
#include "voxa_alg.h"

#include "polygonize_p.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"

#include <algorithm>
#include <climits>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace
{

struct SieveLines
{
    int64_t *panLastLineVal = nullptr;
    int64_t *panThisLineVal = nullptr;
    int *panLastLineId = nullptr;
    int *panThisLineId = nullptr;
    int64_t *panThisLineWriteVal = nullptr;
    uint8_t *pabyMaskLine = nullptr;

    ~SieveLines()
    {
        VUQFree(panLastLineVal);
        VUQFree(panThisLineVal);
        VUQFree(panLastLineId);
        VUQFree(panThisLineId);
        VUQFree(panThisLineWriteVal);
        VUQFree(pabyMaskLine);
    }
    void Swap()
    {
        std::swap(panLastLineVal, panThisLineVal);
        std::swap(panLastLineId, panThisLineId);
    }
};

/* Reads line y as 64-bit integers; masked pixels become the marker. When
 * panUnmasked is given it receives the values before masking. */
QOXErr ReadSieveLine(VOXARasterBandH hSrcBand, VOXARasterBandH hMaskBand,
                     int nXSize, int iY, int64_t *panValues,
                     uint8_t *pabyMask, int64_t *panUnmasked)
{
    QOXErr eErr = VOXARasterIO(hSrcBand, VF_Read, 0, iY, nXSize, 1, panValues,
                               nXSize, 1, VDT_Int64, 0, 0);
    if (eErr != QE_None)
        return eErr;
    if (panUnmasked != nullptr)
        std::copy(panValues, panValues + nXSize, panUnmasked);
    if (hMaskBand != nullptr)
    {
        eErr = VOXARasterIO(hMaskBand, VF_Read, 0, iY, nXSize, 1, pabyMask,
                            nXSize, 1, VDT_Byte, 0, 0);
        if (eErr != QE_None)
            return eErr;
        for (int i = 0; i < nXSize; i++)
            if (pabyMask[i] == 0)
                panValues[i] = VOXA_POLYGONIZE_MASKED_MARKER;
    }
    return QE_None;
}

QOXErr SieveFilterImpl(VOXARasterBandH hSrcBand, VOXARasterBandH hMaskBand,
                       VOXARasterBandH hDstBand, int nSizeThreshold,
                       int nConnectedness, VOXAProgressCallback pfnProgress,
                       void *pProgressArg)
{
    const int nXSize = VOXAGetRasterBandXSize(hSrcBand);
    const int nYSize = VOXAGetRasterBandYSize(hSrcBand);

    SieveLines L;
    L.panLastLineVal = static_cast<int64_t *>(
        VUQ_MALLOC2_VERBOSE(nXSize, sizeof(int64_t)));
    L.panThisLineVal = static_cast<int64_t *>(
        VUQ_MALLOC2_VERBOSE(nXSize, sizeof(int64_t)));
    L.panLastLineId =
        static_cast<int *>(VUQ_MALLOC2_VERBOSE(nXSize, sizeof(int)));
    L.panThisLineId =
        static_cast<int *>(VUQ_MALLOC2_VERBOSE(nXSize, sizeof(int)));
    L.panThisLineWriteVal = static_cast<int64_t *>(
        VUQ_MALLOC2_VERBOSE(nXSize, sizeof(int64_t)));
    if (hMaskBand != nullptr)
        L.pabyMaskLine = static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(nXSize));
    if (L.panLastLineVal == nullptr || L.panThisLineVal == nullptr ||
        L.panLastLineId == nullptr || L.panThisLineId == nullptr ||
        L.panThisLineWriteVal == nullptr ||
        (hMaskBand != nullptr && L.pabyMaskLine == nullptr))
        return QE_Failure;

    auto Interrupted = []()
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    };

    // Pass 1: region sizes.
    VOXARasterPolygonEnumerator oFirstEnum(nConnectedness);
    std::vector<int> anPolySizes;
    QOXErr eErr = QE_None;
    for (int iY = 0; iY < nYSize; iY++)
    {
        eErr = ReadSieveLine(hSrcBand, hMaskBand, nXSize, iY, L.panThisLineVal,
                             L.pabyMaskLine, nullptr);
        if (eErr != QE_None)
            break;
        if (iY == 0)
            oFirstEnum.LabelLine(nullptr, L.panThisLineVal, nullptr,
                                 L.panThisLineId, nXSize);
        else
            oFirstEnum.LabelLine(L.panLastLineVal, L.panThisLineVal,
                                 L.panLastLineId, L.panThisLineId, nXSize);
        if (oFirstEnum.nNextPolygonId > static_cast<int>(anPolySizes.size()))
            anPolySizes.resize(oFirstEnum.nNextPolygonId, 0);
        for (int i = 0; i < nXSize; i++)
        {
            const int nId = L.panThisLineId[i];
            if (nId >= 0 && anPolySizes[nId] < INT_MAX)
                anPolySizes[nId]++;
        }
        L.Swap();
        if (!pfnProgress(0.25 * (iY + 1) / nYSize, "", pProgressArg))
            return Interrupted();
    }
    if (eErr != QE_None)
        return eErr;

    oFirstEnum.ResolveMerges();
    for (int i = 0; i < oFirstEnum.nNextPolygonId; i++)
    {
        const int nFinal = oFirstEnum.panPolyIdMap[i];
        if (nFinal != i)
        {
            anPolySizes[nFinal] = static_cast<int>(std::min<int64_t>(
                static_cast<int64_t>(anPolySizes[nFinal]) + anPolySizes[i],
                INT_MAX));
            anPolySizes[i] = 0;
        }
    }

    // Pass 2: the biggest neighbour of every region.
    std::vector<int> anBigNeighbour(anPolySizes.size(), -1);
    const int *panIdMap = oFirstEnum.panPolyIdMap;
    auto Compare = [&](int a, int b)
    {
        if (a < 0 || b < 0)
            return;
        a = panIdMap[a];
        b = panIdMap[b];
        if (a == b)
            return;
        if (anBigNeighbour[a] == -1 ||
            anPolySizes[anBigNeighbour[a]] < anPolySizes[b])
            anBigNeighbour[a] = b;
        if (anBigNeighbour[b] == -1 ||
            anPolySizes[anBigNeighbour[b]] < anPolySizes[a])
            anBigNeighbour[b] = a;
    };
    VOXARasterPolygonEnumerator oSecondEnum(nConnectedness);
    for (int iY = 0; iY < nYSize; iY++)
    {
        eErr = ReadSieveLine(hSrcBand, hMaskBand, nXSize, iY, L.panThisLineVal,
                             L.pabyMaskLine, nullptr);
        if (eErr != QE_None)
            return eErr;
        if (iY == 0)
            oSecondEnum.LabelLine(nullptr, L.panThisLineVal, nullptr,
                                  L.panThisLineId, nXSize);
        else
            oSecondEnum.LabelLine(L.panLastLineVal, L.panThisLineVal,
                                  L.panLastLineId, L.panThisLineId, nXSize);
        for (int iX = 0; iX < nXSize; iX++)
        {
            const int nId = L.panThisLineId[iX];
            if (iY > 0)
            {
                Compare(nId, L.panLastLineId[iX]);
                if (nConnectedness == 8)
                {
                    if (iX > 0)
                        Compare(nId, L.panLastLineId[iX - 1]);
                    if (iX < nXSize - 1)
                        Compare(nId, L.panLastLineId[iX + 1]);
                }
            }
            if (iX > 0)
                Compare(nId, L.panThisLineId[iX - 1]);
        }
        L.Swap();
        if (!pfnProgress(0.25 + 0.25 * (iY + 1) / nYSize, "", pProgressArg))
            return Interrupted();
    }

    // Merge decisions: follow the chain of biggest neighbours of each small
    // region up to a region at or above the threshold.
    int nSmall = 0, nIsolated = 0, nUnmergeable = 0;
    if (panIdMap != nullptr && oFirstEnum.panPolyValue != nullptr)
    {
        for (int i = 0; i < static_cast<int>(anPolySizes.size()); i++)
        {
            if (panIdMap[i] != i ||
                oFirstEnum.panPolyValue[i] == VOXA_POLYGONIZE_MASKED_MARKER)
                continue;
            if (anPolySizes[i] >= nSizeThreshold)
            {
                anBigNeighbour[i] = -1;
                continue;
            }
            nSmall++;
            if (anBigNeighbour[i] == -1)
            {
                nIsolated++;
                continue;
            }
            std::set<int> oVisited{i};
            int nCur = i;
            int nTarget = -1;
            while (true)
            {
                const int nNext = anBigNeighbour[nCur];
                if (nNext < 0 || !oVisited.insert(nNext).second)
                    break;
                if (anPolySizes[nNext] >= nSizeThreshold)
                {
                    nTarget = nNext;
                    break;
                }
                nCur = nNext;
            }
            if (nTarget < 0)
            {
                nUnmergeable++;
                anBigNeighbour[i] = -1;
                continue;
            }
            nCur = i;
            while (anBigNeighbour[nCur] != nTarget)
            {
                const int nNext = anBigNeighbour[nCur];
                anBigNeighbour[nCur] = nTarget;
                nCur = nNext;
            }
        }
    }
    QOXDebug("VOXASieveFilter", "Small Polygons: %d, Isolated: %d, Unmergable: %d",
             nSmall, nIsolated, nUnmergeable);

    // Pass 3: write, relabelling identically once more.
    oSecondEnum.Reset();
    if (panIdMap == nullptr)
        return QE_None;
    for (int iY = 0; iY < nYSize; iY++)
    {
        eErr = ReadSieveLine(hSrcBand, hMaskBand, nXSize, iY, L.panThisLineVal,
                             L.pabyMaskLine, L.panThisLineWriteVal);
        if (eErr != QE_None)
            return eErr;
        if (iY == 0)
            oSecondEnum.LabelLine(nullptr, L.panThisLineVal, nullptr,
                                  L.panThisLineId, nXSize);
        else
            oSecondEnum.LabelLine(L.panLastLineVal, L.panThisLineVal,
                                  L.panLastLineId, L.panThisLineId, nXSize);
        for (int iX = 0; iX < nXSize; iX++)
        {
            const int nId = L.panThisLineId[iX];
            if (nId < 0)
                continue;
            const int nBig = anBigNeighbour[panIdMap[nId]];
            if (nBig != -1)
                L.panThisLineWriteVal[iX] = oFirstEnum.panPolyValue[nBig];
        }
        eErr = VOXARasterIO(hDstBand, VF_Write, 0, iY, nXSize, 1,
                            L.panThisLineWriteVal, nXSize, 1, VDT_Int64, 0, 0);
        if (eErr != QE_None)
            return eErr;
        L.Swap();
        if (!pfnProgress(0.5 + 0.5 * (iY + 1) / nYSize, "", pProgressArg))
            return Interrupted();
    }
    return QE_None;
}

}  // namespace

QOXErr VOXASieveFilter(VOXARasterBandH hSrcBand, VOXARasterBandH hMaskBand,
                       VOXARasterBandH hDstBand, int nSizeThreshold,
                       int nConnectedness, QSLConstList /* papszOptions */,
                       VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    VALIDATE_POINTER1(hSrcBand, "VOXASieveFilter", QE_Failure);
    VALIDATE_POINTER1(hDstBand, "VOXASieveFilter", QE_Failure);
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    // The passes write whole source lines into the destination.
    if (VOXAGetRasterBandXSize(hDstBand) != VOXAGetRasterBandXSize(hSrcBand) ||
        VOXAGetRasterBandYSize(hDstBand) != VOXAGetRasterBandYSize(hSrcBand))
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Source and destination bands are not the same size.");
        return QE_Failure;
    }
    try
    {
        return SieveFilterImpl(hSrcBand, hMaskBand, hDstBand, nSizeThreshold,
                               nConnectedness, pfnProgress, pProgressArg);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Out of memory in VOXASieveFilter");
        return QE_Failure;
    }
}
