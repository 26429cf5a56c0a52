/*
 * voxageoloc_backmap.cpp: the backmap of a geolocation transformer: a
 * regular grid over the arrays' georeferenced extent whose nodes hold the
 * image position that maps to them, built by sampling the arrays densely,
 * placing nodes exactly where a sample's cell contains them and spreading
 * weighted samples elsewhere.
 */
#include "voxageoloc_p.h"

#include "voxageoloc_carray_accessor_p.h"
#include "voxageoloc_dataset_accessor_p.h"
#include "voxa_alg.h"

#include "qox_error.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

template <class Accessors>
void VOXAGeoLoc<Accessors>::UpdateBackMap(VOXAGeoLocTransformInfo *psTransform,
                                          int nBMX, int nBMY, double dfGeoX,
                                          double dfGeoY, double tempwt)
{
    Accessors *pAcc = Acc(psTransform);
    const float fUpdatedWeight =
        pAcc->BackMapWeightGet(nBMX, nBMY) + static_cast<float>(tempwt);
    if (!(fUpdatedWeight > 0))
        return;
    const double c = psTransform->bOriginIsTopLeftCorner ? 0.0 : 0.5;
    const float fX = static_cast<float>(
        tempwt * ((dfGeoX + c) * psTransform->dfPIXEL_STEP +
                  psTransform->dfPIXEL_OFFSET));
    const float fY = static_cast<float>(
        tempwt * ((dfGeoY + c) * psTransform->dfLINE_STEP +
                  psTransform->dfLINE_OFFSET));
    const float fUpdatedBMX = pAcc->BackMapXGet(nBMX, nBMY) + fX;
    const float fUpdatedBMY = pAcc->BackMapYGet(nBMX, nBMY) + fY;

    // Do not average image positions that lie far apart in the arrays: a
    // node near a fold or a gap would land between unrelated swaths.
    const int nW = psTransform->nGeoLocXSize;
    const int nH = psTransform->nGeoLocYSize;
    const double dfX = fUpdatedBMX / fUpdatedWeight;
    const double dfY = fUpdatedBMY / fUpdatedWeight;
    const double dfGeoLocPixel =
        (dfX - psTransform->dfPIXEL_OFFSET) / psTransform->dfPIXEL_STEP - c;
    const double dfGeoLocLine =
        (dfY - psTransform->dfLINE_OFFSET) / psTransform->dfLINE_STEP - c;
    int nX = static_cast<int>(std::max(0.0, std::min(dfGeoLocPixel, 1e9)));
    nX = std::min(nX, nW - 1);
    int nY = static_cast<int>(std::max(0.0, std::min(dfGeoLocLine, 1e9)));
    nY = std::min(nY, nH - 1);
    const double dfGLX = pAcc->GeoLocXGet(nX, nY);
    if (psTransform->bHasNoData && dfGLX == psTransform->dfNoDataX)
        return;
    const double dfGLY = pAcc->GeoLocYGet(nX, nY);
    const unsigned nPi =
        static_cast<unsigned>(static_cast<int64_t>(std::fmax(
            std::fmin(dfGeoX, 4e9), -4e9)));
    const unsigned nQi =
        static_cast<unsigned>(static_cast<int64_t>(std::fmax(
            std::fmin(dfGeoY, 4e9), -4e9)));
    if (nPi < static_cast<unsigned>(nW - 1) &&
        nQi < static_cast<unsigned>(nH - 1))
    {
        const double dfRefX = pAcc->GeoLocXGet(static_cast<int>(nPi),
                                               static_cast<int>(nQi));
        const double dfRefY = pAcc->GeoLocYGet(static_cast<int>(nPi),
                                               static_cast<int>(nQi));
        const double *G = psTransform->adfBackMapGeoTransform;
        if (!(std::fabs(dfGLX - dfRefX) <= 2 * G[1] &&
              std::fabs(dfGLY - dfRefY) <= 2 * std::fabs(G[5])))
            return;
    }
    pAcc->BackMapXSet(nBMX, nBMY, fUpdatedBMX);
    pAcc->BackMapYSet(nBMX, nBMY, fUpdatedBMY);
    pAcc->BackMapWeightSet(nBMX, nBMY, fUpdatedWeight);
}

template <class Accessors>
bool VOXAGeoLoc<Accessors>::GenerateBackMap(
    VOXAGeoLocTransformInfo *psTransform)
{
    QOXDebug("GEOLOC", "Starting backmap generation");
    Accessors *pAcc = Acc(psTransform);
    const int nXSize = psTransform->nGeoLocXSize;
    const int nYSize = psTransform->nGeoLocYSize;
    const double dfMinX = psTransform->dfMinX;
    const double dfMaxX = psTransform->dfMaxX;
    const double dfMinY = psTransform->dfMinY;
    const double dfMaxY = psTransform->dfMaxY;
    const double dfOversample = psTransform->dfOversampleFactor;

    const double dfTargetPixels =
        static_cast<double>(nXSize) * nYSize * dfOversample;
    const double dfPixelSizeSquare =
        std::sqrt((dfMaxX - dfMinX) * (dfMaxY - dfMinY) / dfTargetPixels);
    if (!(dfPixelSizeSquare != 0.0) || std::isnan(dfPixelSizeSquare))
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid pixel size for backmap");
        return false;
    }

    const double dfMinX_ext = dfMinX - dfPixelSizeSquare / 2;
    const double dfMaxX_ext = dfMaxX + dfPixelSizeSquare / 2;
    const double dfMaxY_ext = dfMaxY + dfPixelSizeSquare / 2;
    const double dfMinY_ext = dfMinY - dfPixelSizeSquare / 2;
    const double dfBMXSize = std::ceil((dfMaxX_ext - dfMinX_ext) / dfPixelSizeSquare);
    const double dfBMYSize = std::ceil((dfMaxY_ext - dfMinY_ext) / dfPixelSizeSquare);
    if (!(dfBMXSize > 0 && dfBMXSize + 2 < INT_MAX && dfBMYSize > 0 &&
          dfBMYSize + 2 < INT_MAX &&
          dfBMYSize + 1 <= static_cast<double>(
                               std::numeric_limits<size_t>::max()) /
                               (dfBMXSize + 1)))
    {
        QOXError(QE_Failure, QOXE_Generic, "Int overflow : %f x %f",
                 dfBMXSize, dfBMYSize);
        return false;
    }
    const int nBMXSize = static_cast<int>(dfBMXSize);
    const int nBMYSize = static_cast<int>(dfBMYSize);
    const double dfPixelXSize = (dfMaxX_ext - dfMinX_ext) / nBMXSize;
    const double dfPixelYSize = (dfMaxY_ext - dfMinY_ext) / nBMYSize;

    psTransform->nBackMapWidth = nBMXSize + 1;
    psTransform->nBackMapHeight = nBMYSize + 1;
    psTransform->adfBackMapGeoTransform[0] = dfMinX_ext;
    psTransform->adfBackMapGeoTransform[1] = dfPixelXSize;
    psTransform->adfBackMapGeoTransform[2] = 0.0;
    psTransform->adfBackMapGeoTransform[3] = dfMaxY_ext;
    psTransform->adfBackMapGeoTransform[4] = 0.0;
    psTransform->adfBackMapGeoTransform[5] = -dfPixelYSize;

    if (!pAcc->AllocateBackMap())
        return false;

    const int nBMW = psTransform->nBackMapWidth;
    const int nBMH = psTransform->nBackMapHeight;
    const double c = psTransform->bOriginIsTopLeftCorner ? 0.0 : 0.5;
    const bool bGeog = psTransform->bGeographicSRSWithMinus180Plus180LongRange;
    const double dfStep = 1.0 / dfOversample;
    const double dfXEnd = nXSize + 2 * dfStep;
    const double dfYEnd = nYSize + 2 * dfStep;

    for (double dfY = -dfStep; dfY <= dfYEnd; dfY += dfStep)
    {
        for (double dfX = -dfStep; dfX <= dfXEnd; dfX += dfStep)
        {
            double dfGeoLocX = 0.0;
            double dfGeoLocY = 0.0;
            if (!PixelLineToXY(psTransform, dfX, dfY, dfGeoLocX, dfGeoLocY))
                continue;
            const double dfBMX = (dfGeoLocX - dfMinX_ext) / dfPixelXSize;
            const double dfBMY = (dfMaxY_ext - dfGeoLocY) / dfPixelYSize;
            if (!(std::fabs(dfBMX) < 1e9 && std::fabs(dfBMY) < 1e9))
                continue;
            const int iBMX = static_cast<int>(std::floor(dfBMX));
            const int iBMY = static_cast<int>(std::floor(dfBMY));

            bool bDone = false;
            if (iBMX >= 0 && iBMY >= 0 && iBMX < nBMW && iBMY < nBMH)
            {
                const double dfNodeY = dfMaxY_ext - iBMY * dfPixelYSize;
                double adfNodeX[2] = {dfMinX_ext + iBMX * dfPixelXSize, 0.0};
                int nNodeVariants = 1;
                if (bGeog && std::fabs(adfNodeX[0]) >= 180)
                {
                    adfNodeX[1] = adfNodeX[0] >= 180 ? adfNodeX[0] - 360
                                                     : adfNodeX[0] + 360;
                    nNodeVariants = 2;
                }
                for (int iVar = 0; !bDone && iVar < nNodeVariants; ++iVar)
                {
                    const double dfNodeX = adfNodeX[iVar];
                    const int nPBase = static_cast<int>(std::floor(dfX));
                    const int nQBase = static_cast<int>(std::floor(dfY));
                    for (int iX = nPBase - 1; !bDone && iX <= nPBase; ++iX)
                    {
                        for (int iY = nQBase - 1; !bDone && iY <= nQBase; ++iY)
                        {
                            double x0, y0, x1, y1, x2, y2, x3, y3;
                            if (!PixelLineToXY(psTransform, iX, iY, x0, y0) ||
                                !PixelLineToXY(psTransform, iX + 1, iY, x2,
                                               y2) ||
                                !PixelLineToXY(psTransform, iX, iY + 1, x1,
                                               y1) ||
                                !PixelLineToXY(psTransform, iX + 1, iY + 1, x3,
                                               y3))
                                break;
                            int nIters = 1;
                            if (bGeog && std::fabs(x0) > 170 &&
                                std::fabs(x1) > 170 && std::fabs(x2) > 170 &&
                                std::fabs(x3) > 170 &&
                                (std::fabs(x1 - x0) > 180 ||
                                 std::fabs(x2 - x0) > 180 ||
                                 std::fabs(x3 - x0) > 180))
                            {
                                nIters = 2;
                                if (x0 > 0)
                                    x0 -= 360;
                                if (x1 > 0)
                                    x1 -= 360;
                                if (x2 > 0)
                                    x2 -= 360;
                                if (x3 > 0)
                                    x3 -= 360;
                            }
                            bool bMatched = false;
                            for (int iIter = 0; iIter < nIters; ++iIter)
                            {
                                if (iIter == 1)
                                {
                                    x0 += 360;
                                    x1 += 360;
                                    x2 += 360;
                                    x3 += 360;
                                }
                                if (VOXAGeoLocPointInCell(dfNodeX, dfNodeY, x0,
                                                          y0, x2, y2, x3, y3,
                                                          x1, y1))
                                {
                                    double dfI = iX;
                                    double dfJ = iY;
                                    VOXAInverseBilinearInterpolation(
                                        dfNodeX, dfNodeY, x0, y0, x1, y1, x2,
                                        y2, x3, y3, dfI, dfJ);
                                    pAcc->BackMapXSet(
                                        iBMX, iBMY,
                                        static_cast<float>(
                                            (dfI + c) *
                                                psTransform->dfPIXEL_STEP +
                                            psTransform->dfPIXEL_OFFSET));
                                    pAcc->BackMapYSet(
                                        iBMX, iBMY,
                                        static_cast<float>(
                                            (dfJ + c) *
                                                psTransform->dfLINE_STEP +
                                            psTransform->dfLINE_OFFSET));
                                    pAcc->BackMapWeightSet(iBMX, iBMY, 1.0f);
                                    bMatched = true;
                                }
                            }
                            if (bMatched)
                                bDone = true;
                        }
                    }
                }
            }
            if (bDone)
                continue;

            if (iBMX < -1 || iBMY < -1 || iBMX > nBMXSize || iBMY > nBMYSize)
                continue;
            const double fracBMX = dfBMX - iBMX;
            const double fracBMY = dfBMY - iBMY;
            auto Spread = [&](int nBX, int nBY, double dfW)
            {
                if (nBX >= 0 && nBY >= 0 && nBX < nBMW && nBY < nBMH &&
                    pAcc->BackMapWeightGet(nBX, nBY) != 1.0f)
                    UpdateBackMap(psTransform, nBX, nBY, dfX, dfY, dfW);
            };
            Spread(iBMX, iBMY, (1 - fracBMX) * (1 - fracBMY));
            Spread(iBMX + 1, iBMY, fracBMX * (1 - fracBMY));
            Spread(iBMX + 1, iBMY + 1, fracBMX * fracBMY);
            Spread(iBMX, iBMY + 1, (1 - fracBMX) * fracBMY);
        }
    }

    for (int iBMY = 0; iBMY < nBMH; ++iBMY)
    {
        for (int iBMX = 0; iBMX < nBMW; ++iBMX)
        {
            const float fWeight = pAcc->BackMapWeightGet(iBMX, iBMY);
            if (fWeight > 0)
            {
                pAcc->BackMapXSet(iBMX, iBMY,
                                  pAcc->BackMapXGet(iBMX, iBMY) / fWeight);
                pAcc->BackMapYSet(iBMX, iBMY,
                                  pAcc->BackMapYGet(iBMX, iBMY) / fWeight);
            }
            else
            {
                pAcc->BackMapXSet(iBMX, iBMY, INVALID_BMXY);
                pAcc->BackMapYSet(iBMX, iBMY, INVALID_BMXY);
            }
        }
    }
    pAcc->FreeWghtsBackMap();

    // Fill the holes left between sample positions from the nodes around
    // them.
    VOXADataset *poBackmapDS = pAcc->GetBackmapDataset();
    pAcc->FlushBackmapCaches();
    if (poBackmapDS != nullptr)
    {
        for (int iBand = 1; iBand <= 2; iBand++)
            VOXAFillNodata(VOXARasterBand::ToHandle(
                               poBackmapDS->GetRasterBand(iBand)),
                           nullptr, 3, 0, 1, nullptr, nullptr, nullptr);
        pAcc->ReleaseBackmapDataset(poBackmapDS);
    }

    // Close short gaps along rows between nodes that map to nearby image
    // positions.
    for (int iBMY = 0; iBMY < nBMH; ++iBMY)
    {
        int iLastValid = -1;
        for (int iBMX = 0; iBMX < nBMW; ++iBMX)
        {
            const float fBMX = pAcc->BackMapXGet(iBMX, iBMY);
            if (fBMX == INVALID_BMXY)
                continue;
            const float fBMY = pAcc->BackMapYGet(iBMX, iBMY);
            if (iLastValid >= 0 && iLastValid + 1 < iBMX)
            {
                const float fLastX = pAcc->BackMapXGet(iLastValid, iBMY);
                const float fLastY = pAcc->BackMapYGet(iLastValid, iBMY);
                if (std::fabs(fBMX - fLastX) <= 2 &&
                    std::fabs(fBMY - fLastY) <= 2)
                {
                    for (int iM = iLastValid + 1; iM < iBMX; ++iM)
                    {
                        const float fA = static_cast<float>(iM - iLastValid) /
                                         static_cast<float>(iBMX - iLastValid);
                        pAcc->BackMapXSet(iM, iBMY,
                                          (1 - fA) * fLastX + fA * fBMX);
                        pAcc->BackMapYSet(iM, iBMY,
                                          (1 - fA) * fLastY + fA * fBMY);
                    }
                }
            }
            iLastValid = iBMX;
        }
    }
    QOXDebug("GEOLOC", "Ending backmap generation");
    return true;
}

template void VOXAGeoLoc<VOXAGeoLocCArrayAccessors>::UpdateBackMap(
    VOXAGeoLocTransformInfo *, int, int, double, double, double);
template void VOXAGeoLoc<VOXAGeoLocDatasetAccessors>::UpdateBackMap(
    VOXAGeoLocTransformInfo *, int, int, double, double, double);
template bool VOXAGeoLoc<VOXAGeoLocCArrayAccessors>::GenerateBackMap(
    VOXAGeoLocTransformInfo *);
template bool VOXAGeoLoc<VOXAGeoLocDatasetAccessors>::GenerateBackMap(
    VOXAGeoLocTransformInfo *);
