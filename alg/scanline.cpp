/*
 * scanline.cpp: scan conversion of polygons, lines and points, given in the
 * pixel/line coordinates of a target window, into calls of a burn callback.
 *
 * The routines know nothing about pixel types; they allocate nothing that
 * outlives a call and report nothing.
 */
#include "voxarasterize_p.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace
{

/* Pixel indices are 32-bit: values beyond that range (and NaN) are pinned
 * to its ends instead of invoking undefined conversions. */
inline int ToIndex(double dfV)
{
    if (!(dfV > static_cast<double>(INT_MIN)))
        return INT_MIN;
    if (!(dfV < static_cast<double>(INT_MAX)))
        return INT_MAX;
    return static_cast<int>(dfV);
}

inline int FloorIndex(double dfV)
{
    return ToIndex(std::floor(dfV));
}

/* Rounds halves upwards. */
inline int RoundIndex(double dfV)
{
    return ToIndex(std::floor(dfV + 0.5));
}

/* The line routines pass vertex variants on only when the burn context
 * asks for them. */
inline bool LineWantsVariant(const double *padfVariant, void *pCBData)
{
    return padfVariant != nullptr && pCBData != nullptr &&
           static_cast<const VOXABurnContext *>(pCBData)->eBurnValueSource !=
               VBV_UserBurnValue;
}

}  // namespace

void VOXAScanFillPolygon(int nRasterXSize, int nRasterYSize, int nPartCount,
                         const int *panPartSize, const double *padfX,
                         const double *padfY, const double *padfVariant,
                         VOXARunBurnFunc pfnRunFunc, void *pCBData)
{
    if (nPartCount <= 0)
        return;

    size_t nTotal = 0;
    for (int i = 0; i < nPartCount; ++i)
        nTotal += static_cast<size_t>(std::max(0, panPartSize[i]));
    if (nTotal == 0)
        return;

    double dfMinY = padfY[0];
    double dfMaxY = padfY[0];
    for (size_t i = 1; i < nTotal; ++i)
    {
        dfMinY = std::min(dfMinY, padfY[i]);
        dfMaxY = std::max(dfMaxY, padfY[i]);
    }
    const int nMinY = dfMinY < 0 ? 0 : ToIndex(dfMinY);
    const int nMaxY =
        dfMaxY >= nRasterYSize ? nRasterYSize - 1 : ToIndex(dfMaxY);
    const double dfVariant = padfVariant != nullptr ? padfVariant[0] : 0.0;

    std::vector<int> anCrossings;
    anCrossings.reserve(nTotal);

    for (int nY = nMinY; nY <= nMaxY; ++nY)
    {
        const double dfY = nY + 0.5;
        anCrossings.clear();

        size_t nPartStart = 0;
        for (int iPart = 0; iPart < nPartCount; ++iPart)
        {
            const size_t nSize =
                static_cast<size_t>(std::max(0, panPartSize[iPart]));
            for (size_t k = 0; k < nSize; ++k)
            {
                const size_t iEnd = nPartStart + k;
                const size_t iStart =
                    k == 0 ? nPartStart + nSize - 1 : iEnd - 1;
                double dfY1 = padfY[iStart];
                double dfY2 = padfY[iEnd];
                if ((dfY1 < dfY && dfY2 < dfY) || (dfY1 > dfY && dfY2 > dfY))
                    continue;

                double dfX1, dfX2;
                if (dfY1 < dfY2)
                {
                    dfX1 = padfX[iStart];
                    dfX2 = padfX[iEnd];
                }
                else if (dfY1 > dfY2)
                {
                    std::swap(dfY1, dfY2);
                    dfX1 = padfX[iEnd];
                    dfX2 = padfX[iStart];
                }
                else
                {
                    /* A horizontal edge on the centre line: only one that
                     * runs right to left burns, by itself. */
                    if (padfX[iStart] > padfX[iEnd])
                    {
                        const int nXStart = RoundIndex(padfX[iEnd]);
                        const int nXEnd = RoundIndex(padfX[iStart]);
                        if (nXStart <= nRasterXSize - 1 && nXEnd > 0)
                            pfnRunFunc(pCBData, nY, nXStart, nXEnd - 1,
                                       dfVariant);
                    }
                    continue;
                }

                if (dfY < dfY2 && dfY >= dfY1)
                {
                    const double dfX =
                        (dfX2 - dfX1) * (dfY - dfY1) / (dfY2 - dfY1) + dfX1;
                    anCrossings.push_back(RoundIndex(dfX));
                }
            }
            nPartStart += nSize;
        }

        std::sort(anCrossings.begin(), anCrossings.end());
        for (size_t i = 0; i + 1 < anCrossings.size(); i += 2)
        {
            if (anCrossings[i] <= nRasterXSize - 1 && anCrossings[i + 1] > 0)
                pfnRunFunc(pCBData, nY, anCrossings[i],
                           anCrossings[i + 1] - 1, dfVariant);
        }
    }
}

void VOXAScanPoints(int nRasterXSize, int nRasterYSize, int nPartCount,
                    const int * /* panPartSize */, const double *padfX,
                    const double *padfY, const double *padfVariant,
                    VOXAPixelBurnFunc pfnPixelFunc, void *pCBData)
{
    for (int i = 0; i < nPartCount; ++i)
    {
        const int nX = FloorIndex(padfX[i]);
        const int nY = FloorIndex(padfY[i]);
        const double dfVariant = padfVariant != nullptr ? padfVariant[i] : 0;
        if (nX >= 0 && nX < nRasterXSize && nY >= 0 && nY < nRasterYSize)
            pfnPixelFunc(pCBData, nY, nX, dfVariant);
    }
}

void VOXAScanLine(int nRasterXSize, int nRasterYSize, int nPartCount,
                  const int *panPartSize, const double *padfX,
                  const double *padfY, const double *padfVariant,
                  VOXAPixelBurnFunc pfnPixelFunc, void *pCBData)
{
    if (nPartCount <= 0)
        return;
    const bool bVariant = LineWantsVariant(padfVariant, pCBData);

    size_t n = 0;
    for (int iPart = 0; iPart < nPartCount; n += std::max(0, panPartSize[iPart]),
             ++iPart)
    {
        const int nSize = panPartSize[iPart];
        for (int j = 1; j < nSize; ++j)
        {
            const size_t iStart = n + j - 1;
            const size_t iEnd = n + j;
            /* Stepping runs in 64 bits so that far-away ends cannot
             * overflow the error terms. */
            int64_t nX = FloorIndex(padfX[iStart]);
            int64_t nY = FloorIndex(padfY[iStart]);
            const int64_t nX1 = FloorIndex(padfX[iEnd]);
            const int64_t nY1 = FloorIndex(padfY[iEnd]);
            const double dfVStart = bVariant ? padfVariant[iStart] : 0.0;
            const double dfVEnd = bVariant ? padfVariant[iEnd] : 0.0;
            const int64_t nDX = nX1 > nX ? nX1 - nX : nX - nX1;
            const int64_t nDY = nY1 > nY ? nY1 - nY : nY - nY1;
            const int nXStep = nX > nX1 ? -1 : 1;
            const int nYStep = nY > nY1 ? -1 : 1;
            const bool bLast = j == nSize - 1;
            double dfV = dfVStart;

            if (nDX >= nDY)
            {
                const int64_t nStraight = 2 * nDY;
                const int64_t nDiag = 2 * nDY - 2 * nDX;
                int64_t nError = 2 * nDY - nDX;
                const double dfVStep =
                    nDX == 0 ? 0.0 : (dfVEnd - dfVStart) / nDX;
                int64_t nSteps = bLast ? nDX + 1 : nDX;
                for (; nSteps > 0; --nSteps)
                {
                    if (nX >= 0 && nX < nRasterXSize && nY >= 0 &&
                        nY < nRasterYSize)
                        pfnPixelFunc(pCBData, static_cast<int>(nY),
                                     static_cast<int>(nX), dfV);
                    dfV += dfVStep;
                    nX += nXStep;
                    if (nError > 0)
                    {
                        nY += nYStep;
                        nError += nDiag;
                    }
                    else
                        nError += nStraight;
                }
            }
            else
            {
                const int64_t nStraight = 2 * nDX;
                const int64_t nDiag = 2 * nDX - 2 * nDY;
                int64_t nError = 2 * nDX - nDY;
                const double dfVStep =
                    nDY == 0 ? 0.0 : (dfVEnd - dfVStart) / nDY;
                int64_t nSteps = bLast ? nDY + 1 : nDY;
                for (; nSteps > 0; --nSteps)
                {
                    if (nX >= 0 && nX < nRasterXSize && nY >= 0 &&
                        nY < nRasterYSize)
                        pfnPixelFunc(pCBData, static_cast<int>(nY),
                                     static_cast<int>(nX), dfV);
                    dfV += dfVStep;
                    nY += nYStep;
                    if (nError > 0)
                    {
                        nX += nXStep;
                        nError += nDiag;
                    }
                    else
                        nError += nStraight;
                }
            }
        }
    }
}

void VOXAScanLineAllTouched(int nRasterXSize, int nRasterYSize,
                            int nPartCount, const int *panPartSize,
                            const double *padfX, const double *padfY,
                            const double *padfVariant,
                            VOXAPixelBurnFunc pfnPixelFunc, void *pCBData,
                            int bAvoidBurningSamePoints)
{
    if (nPartCount <= 0)
        return;
    const bool bVariant = LineWantsVariant(padfVariant, pCBData);

    using Pixel = std::pair<int, int>;  // (row, column)
    std::set<Pixel> oPrevSet, oCurSet;

    /* bStrict: a pixel of the current segment's own set is skipped too. */
    const auto Visit = [&](int nY, int nX, double dfV, bool bStrict)
    {
        if (bAvoidBurningSamePoints)
        {
            const Pixel oPix(nY, nX);
            if (oPrevSet.count(oPix) || (bStrict && oCurSet.count(oPix)))
                return;
            oCurSet.insert(oPix);
        }
        pfnPixelFunc(pCBData, nY, nX, bVariant ? dfV : 0.0);
    };

    size_t n = 0;
    for (int iPart = 0; iPart < nPartCount; n += std::max(0, panPartSize[iPart]),
             ++iPart)
    {
        oPrevSet.clear();
        oCurSet.clear();
        const int nSize = panPartSize[iPart];
        for (int j = 1; j < nSize; ++j)
        {
            if (bAvoidBurningSamePoints)
            {
                oPrevSet = std::move(oCurSet);
                oCurSet.clear();
            }
            const size_t iStart = n + j - 1;
            const size_t iEnd = n + j;
            double dfX = padfX[iStart];
            double dfY = padfY[iStart];
            double dfXEnd = padfX[iEnd];
            double dfYEnd = padfY[iEnd];
            double dfVStart = bVariant ? padfVariant[iStart] : 0.0;
            double dfVEnd = bVariant ? padfVariant[iEnd] : 0.0;

            if ((dfY < 0 && dfYEnd < 0) ||
                (dfY > nRasterYSize && dfYEnd > nRasterYSize) ||
                (dfX < 0 && dfXEnd < 0) ||
                (dfX > nRasterXSize && dfXEnd > nRasterXSize))
                continue;

            if (dfXEnd < dfX)
            {
                std::swap(dfX, dfXEnd);
                std::swap(dfY, dfYEnd);
                std::swap(dfVStart, dfVEnd);
            }

            if (std::floor(dfX) == std::floor(dfXEnd) ||
                std::fabs(dfX - dfXEnd) < .01)
            {
                /* Near-vertical segment. */
                if (dfYEnd < dfY)
                {
                    std::swap(dfY, dfYEnd);
                    std::swap(dfVStart, dfVEnd);
                }
                const int iX = FloorIndex(dfXEnd);
                if (iX < 0 || iX >= nRasterXSize)
                    continue;
                const double dfDY = dfYEnd - dfY;
                const double dfVStep =
                    dfDY > 0 ? (dfVEnd - dfVStart) / dfDY : 0.0;
                const int iYStart = std::max(FloorIndex(dfY), 0);
                const int iYEnd =
                    std::min(FloorIndex(dfYEnd), nRasterYSize - 1);
                double dfV = dfVStart + dfVStep * (iYStart - dfY);
                for (int iY = iYStart; iY <= iYEnd; ++iY, dfV += dfVStep)
                    Visit(iY, iX, dfV, false);
                continue;
            }

            const double dfVStep = (dfVEnd - dfVStart) / (dfXEnd - dfX);

            if (std::floor(dfY) == std::floor(dfYEnd) ||
                std::fabs(dfY - dfYEnd) < .01)
            {
                /* Near-horizontal segment. */
                const int iY = FloorIndex(dfY);
                if (iY < 0 || iY >= nRasterYSize)
                    continue;
                const int iXStart = std::max(FloorIndex(dfX), 0);
                const int iXEnd =
                    std::min(FloorIndex(dfXEnd), nRasterXSize - 1);
                double dfV = dfVStart + dfVStep * (iXStart - dfX);
                for (int iX = iXStart; iX <= iXEnd; ++iX, dfV += dfVStep)
                    Visit(iY, iX, dfV, false);
                continue;
            }

            /* General case: step from one pixel edge to the next. */
            const double dfSlope = (dfYEnd - dfY) / (dfXEnd - dfX);
            double dfV = dfVStart;

            if (dfXEnd > nRasterXSize)
            {
                dfYEnd -= (dfXEnd - nRasterXSize) * dfSlope;
                dfXEnd = nRasterXSize;
            }
            if (dfX < 0)
            {
                dfY += (0 - dfX) * dfSlope;
                dfV += dfVStep * (0.0 - dfX);
                dfX = 0.0;
            }
            if (dfYEnd > dfY)
            {
                if (dfY < 0)
                {
                    const double dfXStep = (0 - dfY) / dfSlope;
                    dfX += dfXStep;
                    dfV += dfVStep * dfXStep;
                    dfY = 0;
                }
                if (dfYEnd >= nRasterYSize)
                    dfXEnd -= (dfYEnd - nRasterYSize) / dfSlope;
            }
            else
            {
                if (dfY >= nRasterYSize)
                {
                    const double dfXStep = (nRasterYSize - dfY) / dfSlope;
                    dfX += dfXStep;
                    dfV += dfVStep * dfXStep;
                    dfY = nRasterYSize;
                }
                if (dfYEnd < 0)
                    dfXEnd -= (dfYEnd - 0) / dfSlope;
            }

            while (dfX >= 0 && dfX < dfXEnd)
            {
                const int iX = FloorIndex(dfX);
                const int iY = FloorIndex(dfY);
                if (iY >= 0 && iY < nRasterYSize)
                    Visit(iY, iX, dfV, true);

                double dfStepX = std::floor(dfX + 1.0) - dfX;
                double dfStepY = dfStepX * dfSlope;
                if (FloorIndex(dfY + dfStepY) == iY)
                {
                    dfX += dfStepX;
                    dfY += dfStepY;
                    dfV += dfVStep * dfStepX;
                }
                else if (dfSlope < 0)
                {
                    dfStepY = iY - dfY;
                    if (dfStepY > -0.000000001)
                        dfStepY = -0.000000001;
                    dfStepX = dfStepY / dfSlope;
                    dfX += dfStepX;
                    dfY += dfStepY;
                    dfV += dfVStep * dfStepX;
                }
                else
                {
                    dfStepY = (iY + 1) - dfY;
                    if (dfStepY < 0.000000001)
                        dfStepY = 0.000000001;
                    dfStepX = dfStepY / dfSlope;
                    dfX += dfStepX;
                    dfY += dfStepY;
                    dfV += dfVStep * dfStepX;
                }
            }
        }
    }
}
