/*
 * voxageolocquadtree.cpp: the quad-tree inverse of a geolocation
 * transformer: every array cell indexed by its bounding box, and a point
 * mapped back by testing the cells whose boxes contain it.
 */
#include "voxageoloc_p.h"

#include "voxageoloc_carray_accessor_p.h"
#include "voxageoloc_dataset_accessor_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace
{

constexpr uint64_t BIT_IDX_RANGE_180 = static_cast<uint64_t>(1) << 63;

inline bool IsCrossingAntimeridian(double x0, double x1, double x2, double x3)
{
    return std::fabs(x0) > 170 && std::fabs(x1) > 170 &&
           std::fabs(x2) > 170 && std::fabs(x3) > 170 &&
           (std::fabs(x1 - x0) > 180 || std::fabs(x2 - x0) > 180 ||
            std::fabs(x3 - x0) > 180);
}

inline double ShiftAround(double a, double b)
{
    if (a < -170 && b > 170)
        return b - 360;
    if (a > 170 && b < -170)
        return b + 360;
    return b;
}

}  // namespace

template <class Accessors>
void VOXAGeoLoc<Accessors>::QuadTreeGetBounds(const void *hFeature,
                                              void *pUserData,
                                              QOXQuadTreeRect *pBounds)
{
    const auto *psTransform =
        static_cast<const VOXAGeoLocTransformInfo *>(pUserData);
    const uint64_t nValue = static_cast<uint64_t>(
        reinterpret_cast<uintptr_t>(hFeature));
    const uint64_t nIdx = nValue & ~BIT_IDX_RANGE_180;
    const int k = psTransform->bOriginIsTopLeftCorner ? 0 : 1;
    const uint64_t nCellsPerRow =
        static_cast<uint64_t>(psTransform->nGeoLocXSize) + k;
    const int nX = static_cast<int>(nIdx % nCellsPerRow) - k;
    const int nY = static_cast<int>(nIdx / nCellsPerRow) - k;

    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    ExtractSquare(psTransform, nX, nY, x0, y0, x2, y2, x1, y1, x3, y3);
    if (psTransform->bGeographicSRSWithMinus180Plus180LongRange &&
        IsCrossingAntimeridian(x0, x1, x2, x3))
    {
        const double a = (nValue & BIT_IDX_RANGE_180) ? 180.0 : -180.0;
        x0 = ShiftAround(a, x0);
        x1 = ShiftAround(a, x1);
        x2 = ShiftAround(a, x2);
        x3 = ShiftAround(a, x3);
    }
    pBounds->minx = std::min(std::min(x0, x1), std::min(x2, x3));
    pBounds->miny = std::min(std::min(y0, y1), std::min(y2, y3));
    pBounds->maxx = std::max(std::max(x0, x1), std::max(x2, x3));
    pBounds->maxy = std::max(std::max(y0, y1), std::max(y2, y3));
}

template <class Accessors>
bool VOXAGeoLoc<Accessors>::BuildQuadTree(VOXAGeoLocTransformInfo *psTransform)
{
    const int k = psTransform->bOriginIsTopLeftCorner ? 0 : 1;
    const int nW = psTransform->nGeoLocXSize;
    const int nH = psTransform->nGeoLocYSize;
    if (nW > INT_MAX - k || nH > INT_MAX - k ||
        static_cast<uint64_t>(INT64_MAX) / static_cast<uint64_t>(nH + k) <
            static_cast<uint64_t>(nW + k))
    {
        QOXError(QE_Failure, QOXE_Generic, "Too big geolocation array");
        return false;
    }
    QOXDebug("GEOLOC", "Start quadtree construction");
    QOXQuadTreeRect sGlobalBounds;
    sGlobalBounds.minx = psTransform->dfMinX;
    sGlobalBounds.miny = psTransform->dfMinY;
    sGlobalBounds.maxx = psTransform->dfMaxX;
    sGlobalBounds.maxy = psTransform->dfMaxY;
    psTransform->hQuadTree =
        QOXQuadTreeCreateEx(&sGlobalBounds, QuadTreeGetBounds, psTransform);
    QOXQuadTreeForceUseOfSubNodes(psTransform->hQuadTree);

    const bool bGeog = psTransform->bGeographicSRSWithMinus180Plus180LongRange;
    const uint64_t nCellsPerRow = static_cast<uint64_t>(nW) + k;
    const uint64_t nCells = nCellsPerRow * (static_cast<uint64_t>(nH) + k);
    for (uint64_t n = 0; n < nCells; ++n)
    {
        const int nX = static_cast<int>(n % nCellsPerRow) - k;
        const int nY = static_cast<int>(n / nCellsPerRow) - k;
        double x0, y0, x1, y1, x2, y2, x3, y3;
        if (!ExtractSquare(psTransform, nX, nY, x0, y0, x1, y1, x2, y2, x3,
                           y3))
            continue;
        if (bGeog)
        {
            const bool bSomeOver170 =
                std::fabs(x0) > 170 || std::fabs(x1) > 170 ||
                std::fabs(x2) > 170 || std::fabs(x3) > 170;
            const bool bJump = std::fabs(x1 - x0) > 180 ||
                               std::fabs(x2 - x0) > 180 ||
                               std::fabs(x3 - x0) > 180;
            const bool bAllOver170 =
                std::fabs(x0) > 170 && std::fabs(x1) > 170 &&
                std::fabs(x2) > 170 && std::fabs(x3) > 170;
            if (bSomeOver170 && bJump && !bAllOver170)
                continue;
        }
        QOXQuadTreeInsert(psTransform->hQuadTree,
                          reinterpret_cast<void *>(static_cast<uintptr_t>(n)));
        if (bGeog && IsCrossingAntimeridian(x0, x1, x2, x3))
            QOXQuadTreeInsert(psTransform->hQuadTree,
                              reinterpret_cast<void *>(static_cast<uintptr_t>(
                                  n | BIT_IDX_RANGE_180)));
    }
    QOXDebug("GEOLOC", "End of quadtree construction");
    return true;
}

template <class Accessors>
void VOXAGeoLoc<Accessors>::InverseTransformQuadtree(
    const VOXAGeoLocTransformInfo *psTransform, int nPointCount,
    double *padfX, double *padfY, int *panSuccess)
{
    const int k = psTransform->bOriginIsTopLeftCorner ? 0 : 1;
    const double c = psTransform->bOriginIsTopLeftCorner ? 0.0 : 0.5;
    const uint64_t nCellsPerRow =
        static_cast<uint64_t>(psTransform->nGeoLocXSize) + k;
    for (int i = 0; i < nPointCount; ++i)
    {
        if (padfX[i] == HUGE_VAL || padfY[i] == HUGE_VAL)
        {
            panSuccess[i] = FALSE;
            continue;
        }
        if (psTransform->bSwapXY)
            std::swap(padfX[i], padfY[i]);
        const double dfGeoX = padfX[i];
        const double dfGeoY = padfY[i];
        QOXQuadTreeRect sAoi;
        sAoi.minx = dfGeoX;
        sAoi.maxx = dfGeoX;
        sAoi.miny = dfGeoY;
        sAoi.maxy = dfGeoY;
        int nFeatureCount = 0;
        void **pahFeatures =
            QOXQuadTreeSearch(psTransform->hQuadTree, &sAoi, &nFeatureCount);
        bool bDone = false;
        for (int iF = 0; !bDone && iF < nFeatureCount; ++iF)
        {
            const uint64_t nValue = static_cast<uint64_t>(
                reinterpret_cast<uintptr_t>(pahFeatures[iF]));
            const uint64_t nIdx = nValue & ~BIT_IDX_RANGE_180;
            const int nX = static_cast<int>(nIdx % nCellsPerRow) - k;
            const int nY = static_cast<int>(nIdx / nCellsPerRow) - k;
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0,
                   y3 = 0;
            ExtractSquare(psTransform, nX, nY, x0, y0, x2, y2, x1, y1, x3,
                          y3);
            if (psTransform->bGeographicSRSWithMinus180Plus180LongRange &&
                IsCrossingAntimeridian(x0, x1, x2, x3))
            {
                const double a =
                    (nValue & BIT_IDX_RANGE_180) ? 180.0 : -180.0;
                x0 = ShiftAround(a, x0);
                x1 = ShiftAround(a, x1);
                x2 = ShiftAround(a, x2);
                x3 = ShiftAround(a, x3);
            }
            if (VOXAGeoLocPointInCell(dfGeoX, dfGeoY, x0, y0, x2, y2, x3, y3,
                                      x1, y1))
            {
                double dfI = nX;
                double dfJ = nY;
                VOXAInverseBilinearInterpolation(dfGeoX, dfGeoY, x0, y0, x1,
                                                 y1, x2, y2, x3, y3, dfI, dfJ);
                padfX[i] = (dfI + c) * psTransform->dfPIXEL_STEP +
                           psTransform->dfPIXEL_OFFSET;
                padfY[i] = (dfJ + c) * psTransform->dfLINE_STEP +
                           psTransform->dfLINE_OFFSET;
                panSuccess[i] = TRUE;
                bDone = true;
            }
        }
        VUQFree(pahFeatures);
        if (!bDone)
        {
            panSuccess[i] = FALSE;
            padfX[i] = HUGE_VAL;
            padfY[i] = HUGE_VAL;
        }
    }
}

template bool VOXAGeoLoc<VOXAGeoLocCArrayAccessors>::BuildQuadTree(
    VOXAGeoLocTransformInfo *);
template bool VOXAGeoLoc<VOXAGeoLocDatasetAccessors>::BuildQuadTree(
    VOXAGeoLocTransformInfo *);
template void VOXAGeoLoc<VOXAGeoLocCArrayAccessors>::QuadTreeGetBounds(
    const void *, void *, QOXQuadTreeRect *);
template void VOXAGeoLoc<VOXAGeoLocDatasetAccessors>::QuadTreeGetBounds(
    const void *, void *, QOXQuadTreeRect *);
template void VOXAGeoLoc<VOXAGeoLocCArrayAccessors>::InverseTransformQuadtree(
    const VOXAGeoLocTransformInfo *, int, double *, double *, int *);
template void VOXAGeoLoc<VOXAGeoLocDatasetAccessors>::InverseTransformQuadtree(
    const VOXAGeoLocTransformInfo *, int, double *, double *, int *);
