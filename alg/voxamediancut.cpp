/*
 * voxamediancut.cpp: a palette of at most 256 colours for an RGB image by
 * median cut over a histogram of reduced-precision colours.
 */
#include "voxa_alg.h"
#include "voxa_alg_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

constexpr int HASH_SLOTS = 98317;
constexpr int HASH_STEP = 257;

struct VOXAColorCountPair
{
    int32_t nColorCode;
    uint32_t nCount;
};

struct VOXAColorCountHash
{
    VOXAColorCountPair asPairs[3];
};
static_assert(sizeof(VOXAColorCountHash) == 24, "24-byte slot");

VOXAColorCountPair *VOXAColorCountHashFindOrInsert(VOXAColorCountHash *pasHash,
                                                   int32_t nCode, bool bInsert)
{
    int iSlot = nCode % HASH_SLOTS;
    while (true)
    {
        for (VOXAColorCountPair &sPair : pasHash[iSlot].asPairs)
        {
            if (sPair.nColorCode == nCode)
                return &sPair;
            if (sPair.nColorCode < 0)
            {
                if (!bInsert)
                    return nullptr;
                sPair.nColorCode = nCode;
                sPair.nCount = 0;
                return &sPair;
            }
        }
        iSlot = (iSlot + HASH_STEP) % HASH_SLOTS;
    }
}

struct VOXAMedianCutBox
{
    VOXAMedianCutBox *psNext;
    VOXAMedianCutBox *psPrev;
    int rmin, rmax, gmin, gmax, bmin, bmax;
    uint64_t nTotal;
};

template <class T> struct VOXAMedianCutState
{
    int nBits = 5;
    int nLevels = 32;
    T *panHistogram = nullptr;               // full table, or
    VOXAColorCountHash *pasHash = nullptr;   // the hash
    const uint8_t *pabyR = nullptr, *pabyG = nullptr, *pabyB = nullptr;
    uint64_t nPixels = 0;  // 0: the image arrays are not used

    uint64_t Count(int r, int g, int b) const
    {
        if (pasHash != nullptr)
        {
            const VOXAColorCountPair *ps = VOXAColorCountHashFindOrInsert(
                pasHash, r + 256 * g + 65536 * b, false);
            return ps ? ps->nCount : 0;
        }
        return panHistogram[(static_cast<size_t>(r) * nLevels + g) * nLevels +
                            b];
    }
};

uint64_t VOXABoxVolume(const VOXAMedianCutBox *ps)
{
    return static_cast<uint64_t>(ps->rmax - ps->rmin + 1) *
           static_cast<uint64_t>(ps->gmax - ps->gmin + 1) *
           static_cast<uint64_t>(ps->bmax - ps->bmin + 1);
}

bool VOXABoxCanSplit(const VOXAMedianCutBox *ps)
{
    return ps->rmin < ps->rmax || ps->gmin < ps->gmax || ps->bmin < ps->bmax;
}

VOXAMedianCutBox *VOXAMedianCutLargestBox(VOXAMedianCutBox *psUsed)
{
    VOXAMedianCutBox *psBest = nullptr;
    for (VOXAMedianCutBox *ps = psUsed; ps != nullptr; ps = ps->psNext)
    {
        if (VOXABoxCanSplit(ps) &&
            (psBest == nullptr || ps->nTotal > psBest->nTotal))
            psBest = ps;
    }
    return psBest;
}

template <class T>
void VOXAMedianCutShrinkBoxFromPixels(const VOXAMedianCutState<T> &s,
                                      VOXAMedianCutBox *ps)
{
    int rmin = 255, rmax = 0, gmin = 255, gmax = 0, bmin = 255, bmax = 0;
    for (uint64_t i = 0; i < s.nPixels; ++i)
    {
        const int r = s.pabyR[i], g = s.pabyG[i], b = s.pabyB[i];
        if (r >= ps->rmin && r <= ps->rmax && g >= ps->gmin &&
            g <= ps->gmax && b >= ps->bmin && b <= ps->bmax)
        {
            rmin = std::min(rmin, r);
            rmax = std::max(rmax, r);
            gmin = std::min(gmin, g);
            gmax = std::max(gmax, g);
            bmin = std::min(bmin, b);
            bmax = std::max(bmax, b);
        }
    }
    ps->rmin = rmin;
    ps->rmax = rmax;
    ps->gmin = gmin;
    ps->gmax = gmax;
    ps->bmin = bmin;
    ps->bmax = bmax;
}

/* Moves each bound of an axis with extent inward to the first (last) level
 * whose slab over the two other ranges holds a pixel. */
template <class T>
void VOXAMedianCutShrinkBox(const VOXAMedianCutState<T> &s,
                            VOXAMedianCutBox *ps)
{
    // Slab test along axis a at level v, other axes from the current box.
    auto SlabHasPixels = [&](int nAxis, int v)
    {
        const int r0 = nAxis == 0 ? v : ps->rmin, r1 = nAxis == 0 ? v : ps->rmax;
        const int g0 = nAxis == 1 ? v : ps->gmin, g1 = nAxis == 1 ? v : ps->gmax;
        const int b0 = nAxis == 2 ? v : ps->bmin, b1 = nAxis == 2 ? v : ps->bmax;
        for (int r = r0; r <= r1; ++r)
            for (int g = g0; g <= g1; ++g)
                for (int b = b0; b <= b1; ++b)
                    if (s.Count(r, g, b) != 0)
                        return true;
        return false;
    };
    int *apnMin[3] = {&ps->rmin, &ps->gmin, &ps->bmin};
    int *apnMax[3] = {&ps->rmax, &ps->gmax, &ps->bmax};
    for (int nAxis = 0; nAxis < 3; ++nAxis)
    {
        int &nMin = *apnMin[nAxis];
        int &nMax = *apnMax[nAxis];
        if (nMax > nMin)
        {
            for (int v = nMin; v <= nMax; ++v)
            {
                if (SlabHasPixels(nAxis, v))
                {
                    nMin = v;
                    break;
                }
            }
        }
        if (nMax > nMin)
        {
            for (int v = nMax; v >= nMin; --v)
            {
                if (SlabHasPixels(nAxis, v))
                {
                    nMax = v;
                    break;
                }
            }
        }
    }
}

template <class T>
void VOXAMedianCutShrink(const VOXAMedianCutState<T> &s, VOXAMedianCutBox *ps)
{
    if (s.nPixels != 0 && VOXABoxVolume(ps) > s.nPixels)
        VOXAMedianCutShrinkBoxFromPixels(s, ps);
    else
        VOXAMedianCutShrinkBox(s, ps);
}

template <class T>
void VOXAMedianCutSplitBox(const VOXAMedianCutState<T> &s,
                           VOXAMedianCutBox *psBox,
                           VOXAMedianCutBox *&psFree, VOXAMedianCutBox *&psUsed)
{
    const int dr = psBox->rmax - psBox->rmin;
    const int dg = psBox->gmax - psBox->gmin;
    const int db = psBox->bmax - psBox->bmin;
    const int nAxis = (dr >= dg && dr >= db) ? 0 : (dg >= db ? 1 : 2);
    int *pnMin = nAxis == 0 ? &psBox->rmin : nAxis == 1 ? &psBox->gmin
                                                         : &psBox->bmin;
    int *pnMax = nAxis == 0 ? &psBox->rmax : nAxis == 1 ? &psBox->gmax
                                                         : &psBox->bmax;
    const int nFirst = *pnMin;
    const int nLast = *pnMax;

    uint64_t anProj[256] = {};
    if (s.nPixels != 0 && VOXABoxVolume(psBox) > s.nPixels)
    {
        for (uint64_t i = 0; i < s.nPixels; ++i)
        {
            const int r = s.pabyR[i], g = s.pabyG[i], b = s.pabyB[i];
            if (r >= psBox->rmin && r <= psBox->rmax && g >= psBox->gmin &&
                g <= psBox->gmax && b >= psBox->bmin && b <= psBox->bmax)
                anProj[nAxis == 0 ? r : nAxis == 1 ? g : b]++;
        }
    }
    else
    {
        for (int r = psBox->rmin; r <= psBox->rmax; ++r)
            for (int g = psBox->gmin; g <= psBox->gmax; ++g)
                for (int b = psBox->bmin; b <= psBox->bmax; ++b)
                    anProj[nAxis == 0 ? r : nAxis == 1 ? g : b] +=
                        s.Count(r, g, b);
    }

    const uint64_t nHalf = psBox->nTotal / 2;
    uint64_t nSum = 0;
    int i = nFirst;
    for (; i <= nLast; ++i)
    {
        nSum += anProj[i];
        if (nSum >= nHalf)
            break;
    }
    if (i == nFirst)
        i = nFirst + 1;
    i = std::min(i, nLast);  // a split always leaves both halves non-empty

    VOXAMedianCutBox *psNew = psFree;
    psFree = psNew->psNext;
    if (psFree)
        psFree->psPrev = nullptr;
    psNew->psPrev = nullptr;
    psNew->psNext = psUsed;
    if (psUsed)
        psUsed->psPrev = psNew;
    psUsed = psNew;

    psNew->rmin = psBox->rmin;
    psNew->rmax = psBox->rmax;
    psNew->gmin = psBox->gmin;
    psNew->gmax = psBox->gmax;
    psNew->bmin = psBox->bmin;
    psNew->bmax = psBox->bmax;
    int *pnNewMax = nAxis == 0 ? &psNew->rmax : nAxis == 1 ? &psNew->gmax
                                                            : &psNew->bmax;
    *pnNewMax = i - 1;
    *pnMin = i;
    uint64_t nLow = 0, nHigh = 0;
    for (int k = nFirst; k < i; ++k)
        nLow += anProj[k];
    for (int k = i; k <= nLast; ++k)
        nHigh += anProj[k];
    psNew->nTotal = nLow;
    psBox->nTotal = nHigh;

    VOXAMedianCutShrink(s, psNew);
    VOXAMedianCutShrink(s, psBox);
}

struct VOXAFreeGuard
{
    std::vector<void *> apToFree{};
    ~VOXAFreeGuard()
    {
        for (void *p : apToFree)
            VUQFree(p);
    }
};

template <class T>
QOXErr VOXAComputeMedianCutPCTT(VOXARasterBandH hRed, VOXARasterBandH hGreen,
                                VOXARasterBandH hBlue, const uint8_t *pabyRed,
                                const uint8_t *pabyGreen,
                                const uint8_t *pabyBlue, int nColors,
                                int nBits, void *pWorkBuffer,
                                VOXAColorTableH hColorTable,
                                VOXAProgressCallback pfnProgress,
                                void *pProgressArg)
{
    const int nXSize = VOXAGetRasterBandXSize(hRed);
    const int nYSize = VOXAGetRasterBandYSize(hRed);
    if (nYSize == 0)
        return QE_Failure;
    if (sizeof(T) == sizeof(uint32_t) &&
        static_cast<uint32_t>(nXSize) >
            std::numeric_limits<uint32_t>::max() / static_cast<uint32_t>(nYSize))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "VOXAComputeMedianCutPCTInternal() not called with large "
                 "enough type");
    }

    VOXAMedianCutState<T> s;
    s.nBits = nBits;
    s.nLevels = 1 << nBits;
    const uint64_t nImagePixels =
        static_cast<uint64_t>(nXSize) * static_cast<uint64_t>(nYSize);
    if (nBits == 8 && pabyRed && pabyGreen && pabyBlue &&
        nImagePixels <= std::numeric_limits<T>::max())
    {
        s.nPixels = nImagePixels;
        s.pabyR = pabyRed;
        s.pabyG = pabyGreen;
        s.pabyB = pabyBlue;
    }

    VOXAFreeGuard oGuard;
    const size_t nCells = static_cast<size_t>(s.nLevels) * s.nLevels *
                          static_cast<size_t>(s.nLevels);
    if (pWorkBuffer != nullptr)
    {
        if (nBits == 8 && nImagePixels <= 65536)
        {
            s.pasHash = static_cast<VOXAColorCountHash *>(pWorkBuffer);
            memset(pWorkBuffer, 0xFF,
                   sizeof(VOXAColorCountHash) * HASH_SLOTS);
        }
        else
        {
            s.panHistogram = static_cast<T *>(pWorkBuffer);
            memset(pWorkBuffer, 0, sizeof(T) * nCells);
        }
    }
    else
    {
        s.panHistogram = static_cast<T *>(
            VUQCallocVerbose(nCells, sizeof(T), __FILE__, __LINE__));
        if (s.panHistogram == nullptr)
            return QE_Failure;
        oGuard.apToFree.push_back(s.panHistogram);
    }

    auto *pasBoxes = static_cast<VOXAMedianCutBox *>(VUQCallocVerbose(
        static_cast<size_t>(nColors), sizeof(VOXAMedianCutBox), __FILE__,
        __LINE__));
    if (pasBoxes == nullptr)
        return QE_Failure;
    oGuard.apToFree.push_back(pasBoxes);
    VOXAMedianCutBox *psUsed = &pasBoxes[0];
    VOXAMedianCutBox *psFree = nColors > 1 ? &pasBoxes[1] : nullptr;
    for (int i = 1; i < nColors; ++i)
    {
        pasBoxes[i].psPrev = i > 1 ? &pasBoxes[i - 1] : nullptr;
        pasBoxes[i].psNext = i + 1 < nColors ? &pasBoxes[i + 1] : nullptr;
    }
    VOXAMedianCutBox *ps0 = &pasBoxes[0];
    ps0->rmin = ps0->gmin = ps0->bmin = 999;
    ps0->rmax = ps0->gmax = ps0->bmax = -1;
    ps0->nTotal = nImagePixels;

    uint8_t *pabyLine[3];
    for (int k = 0; k < 3; ++k)
    {
        pabyLine[k] = static_cast<uint8_t *>(
            VUQMallocVerbose(static_cast<size_t>(nXSize), __FILE__, __LINE__));
        if (pabyLine[k] == nullptr)
            return QE_Failure;
        oGuard.apToFree.push_back(pabyLine[k]);
    }

    const int nShift = 8 - nBits;
    std::vector<int> anExact;  // colour codes first seen, 8 bits only
    uint64_t nDistinct = 0;
    VOXARasterBandH ahBands[3] = {hRed, hGreen, hBlue};
    for (int iLine = 0; iLine < nYSize; ++iLine)
    {
        if (!pfnProgress(iLine / static_cast<double>(nYSize),
                         "Generating Histogram", pProgressArg))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User Terminated");
            return QE_Failure;
        }
        for (int k = 0; k < 3; ++k)
        {
            const QOXErr eErr =
                VOXARasterIO(ahBands[k], VF_Read, 0, iLine, nXSize, 1,
                             pabyLine[k], nXSize, 1, VDT_Byte, 0, 0);
            if (eErr != QE_None)
                return eErr;
        }
        for (int i = 0; i < nXSize; ++i)
        {
            const int r = pabyLine[0][i] >> nShift;
            const int g = pabyLine[1][i] >> nShift;
            const int b = pabyLine[2][i] >> nShift;
            ps0->rmin = std::min(ps0->rmin, r);
            ps0->rmax = std::max(ps0->rmax, r);
            ps0->gmin = std::min(ps0->gmin, g);
            ps0->gmax = std::max(ps0->gmax, g);
            ps0->bmin = std::min(ps0->bmin, b);
            ps0->bmax = std::max(ps0->bmax, b);
            bool bFirstSeen;
            if (s.pasHash != nullptr)
            {
                VOXAColorCountPair *psPair = VOXAColorCountHashFindOrInsert(
                    s.pasHash, r + 256 * g + 65536 * b, true);
                bFirstSeen = psPair->nCount == 0;
                psPair->nCount++;
            }
            else
            {
                T &nCount = s.panHistogram[(static_cast<size_t>(r) * s.nLevels +
                                            g) *
                                               s.nLevels +
                                           b];
                bFirstSeen = nCount == 0;
                nCount++;
            }
            if (bFirstSeen)
            {
                if (nBits == 8 && nDistinct < static_cast<uint64_t>(nColors))
                    anExact.push_back(r + 256 * g + 65536 * b);
                nDistinct++;
            }
        }
    }
    if (!pfnProgress(1.0, "Generating Histogram", pProgressArg))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User Terminated");
        return QE_Failure;
    }

    if (nBits == 8 && nDistinct <= static_cast<uint64_t>(nColors))
    {
        for (size_t i = 0; i < anExact.size(); ++i)
        {
            const VOXAColorEntry sEntry = {
                static_cast<short>(anExact[i] & 0xFF),
                static_cast<short>((anExact[i] >> 8) & 0xFF),
                static_cast<short>((anExact[i] >> 16) & 0xFF), 255};
            VOXASetColorEntry(hColorTable, static_cast<int>(i), &sEntry);
        }
        return QE_None;
    }

    while (psFree != nullptr)
    {
        VOXAMedianCutBox *psBox = VOXAMedianCutLargestBox(psUsed);
        if (psBox == nullptr)
            break;
        VOXAMedianCutSplitBox(s, psBox, psFree, psUsed);
    }

    int iEntry = 0;
    for (VOXAMedianCutBox *ps = psUsed; ps != nullptr; ps = ps->psNext)
    {
        const VOXAColorEntry sEntry = {
            static_cast<short>((((ps->rmin + ps->rmax) << nShift) / 2) & 0xFF),
            static_cast<short>((((ps->gmin + ps->gmax) << nShift) / 2) & 0xFF),
            static_cast<short>((((ps->bmin + ps->bmax) << nShift) / 2) & 0xFF),
            255};
        VOXASetColorEntry(hColorTable, iEntry++, &sEntry);
    }
    return QE_None;
}

}  // namespace

QOXErr VOXAComputeMedianCutPCTInternal(
    VOXARasterBandH hRed, VOXARasterBandH hGreen, VOXARasterBandH hBlue,
    const uint8_t *pabyRed, const uint8_t *pabyGreen, const uint8_t *pabyBlue,
    int (*pfnIncludePixel)(int, int, void *), int nColors, int nBits,
    bool b64BitCounters, void *pWorkBuffer, VOXAColorTableH hColorTable,
    VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    VALIDATE_POINTER1(hRed, "VOXAComputeMedianCutPCT", QE_Failure);
    VALIDATE_POINTER1(hGreen, "VOXAComputeMedianCutPCT", QE_Failure);
    VALIDATE_POINTER1(hBlue, "VOXAComputeMedianCutPCT", QE_Failure);
    const int nXSize = VOXAGetRasterBandXSize(hRed);
    const int nYSize = VOXAGetRasterBandYSize(hRed);
    if (VOXAGetRasterBandXSize(hGreen) != nXSize ||
        VOXAGetRasterBandYSize(hGreen) != nYSize ||
        VOXAGetRasterBandXSize(hBlue) != nXSize ||
        VOXAGetRasterBandYSize(hBlue) != nYSize)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Green or blue band doesn't match size of red band.");
        return QE_Failure;
    }
    if (pfnIncludePixel != nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VOXAComputeMedianCutPCT() doesn't currently support "
                 "pfnIncludePixel function.");
        return QE_Failure;
    }
    if (nColors <= 1)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VOXAComputeMedianCutPCT(): nColors must be strictly greater "
                 "than 1.");
        return QE_Failure;
    }
    if (nColors > 256)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VOXAComputeMedianCutPCT(): nColors must be lesser than or "
                 "equal to 256.");
        return QE_Failure;
    }
    if (nBits < 1 || nBits > 8)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VOXAComputeMedianCutPCT(): %d bits per component are not "
                 "supported.",
                 nBits);
        return QE_Failure;
    }
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (b64BitCounters)
        return VOXAComputeMedianCutPCTT<uint64_t>(
            hRed, hGreen, hBlue, pabyRed, pabyGreen, pabyBlue, nColors, nBits,
            pWorkBuffer, hColorTable, pfnProgress, pProgressArg);
    return VOXAComputeMedianCutPCTT<uint32_t>(
        hRed, hGreen, hBlue, pabyRed, pabyGreen, pabyBlue, nColors, nBits,
        pWorkBuffer, hColorTable, pfnProgress, pProgressArg);
}

QOXErr QOX_STDCALL VOXAComputeMedianCutPCT(
    VOXARasterBandH hRed, VOXARasterBandH hGreen, VOXARasterBandH hBlue,
    int (*pfnIncludePixel)(int, int, void *), int nColors,
    VOXAColorTableH hColorTable, VOXAProgressCallback pfnProgress,
    void *pProgressArg)
{
    VALIDATE_POINTER1(hRed, "VOXAComputeMedianCutPCT", QE_Failure);
    const int nXSize = VOXAGetRasterBandXSize(hRed);
    const int nYSize = VOXAGetRasterBandYSize(hRed);
    if (nYSize == 0)
        return QE_Failure;
    const bool b64 = static_cast<uint32_t>(nXSize) >=
                     4294967295U / static_cast<uint32_t>(nYSize);
    return VOXAComputeMedianCutPCTInternal(
        hRed, hGreen, hBlue, nullptr, nullptr, nullptr, pfnIncludePixel,
        nColors, 5, b64, nullptr, hColorTable, pfnProgress, pProgressArg);
}
