/*
 * voxageoloc.cpp: the geolocation-array transformer: image pixel/line to
 * X/Y by interpolation in the arrays, and back through a backmap (refined
 * to the exact array cell) or a quad tree of array cells.
 */
#include "voxageoloc_p.h"

#include "voxageoloc_carray_accessor_p.h"
#include "voxageoloc_dataset_accessor_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "voxa_priv.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{

constexpr const char *GEOLOC_CLASS_NAME = "VOXAGeoLocTransformer";

inline double ConventionOffset(const VOXAGeoLocTransformInfo *psTransform)
{
    return psTransform->bOriginIsTopLeftCorner ? 0.0 : 0.5;
}

/* Brings a longitude next to a reference one across the antimeridian. */
inline double ShiftGeoX(const VOXAGeoLocTransformInfo *psTransform,
                        double dfX00, double dfX)
{
    if (!psTransform->bGeographicSRSWithMinus180Plus180LongRange)
        return dfX;
    if (dfX00 < -170 && dfX > 170)
        return dfX - 360;
    if (dfX00 > 170 && dfX < -170)
        return dfX + 360;
    return dfX;
}

inline double UnshiftGeoX(const VOXAGeoLocTransformInfo *psTransform,
                          double dfX)
{
    if (!psTransform->bGeographicSRSWithMinus180Plus180LongRange)
        return dfX;
    if (dfX > 180)
        return dfX - 360;
    if (dfX < -180)
        return dfX + 360;
    return dfX;
}

}  // namespace

bool VOXAGeoLocPointInCell(double x, double y, double x00, double y00,
                           double x10, double y10, double x11, double y11,
                           double x01, double y01)
{
    ZEKLinearRing oRing;
    oRing.setNumPoints(5, false);
    oRing.setPoint(0, x00, y00);
    oRing.setPoint(1, x10, y10);
    oRing.setPoint(2, x11, y11);
    oRing.setPoint(3, x01, y01);
    oRing.setPoint(4, x00, y00);
    ZEKPoint oPoint(x, y);
    return oRing.isPointInRing(&oPoint) ||
           oRing.isPointOnRingBoundary(&oPoint);
}

void VOXAInverseBilinearInterpolation(double x, double y, double x0,
                                      double y0, double x1, double y1,
                                      double x2, double y2, double x3,
                                      double y3, double &i, double &j)
{
    const double A = (x0 - x) * (y0 - y2) - (y0 - y) * (x0 - x2);
    const double B = (((x0 - x) * (y1 - y3) - (y0 - y) * (x1 - x3)) +
                      ((x1 - x) * (y0 - y2) - (y1 - y) * (x0 - x2))) /
                     2;
    const double C = (x1 - x) * (y1 - y3) - (y1 - y) * (x1 - x3);
    const double denom = A - 2 * B + C;
    double s = 0.0;
    if (std::fabs(denom) < 1e-12)
    {
        s = A / (A - C);
    }
    else
    {
        const double sqrtTerm = std::sqrt(B * B - A * C);
        s = ((A - B) + sqrtTerm) / denom;
        if (s < 0 || s > 1)
            s = ((A - B) - sqrtTerm) / denom;
    }
    const double t_denom_x = (1 - s) * (x0 - x2) + s * (x1 - x3);
    i += ((1 - s) * (x0 - x) + s * (x1 - x)) / t_denom_x;
    j += s;
}

/* ======================================================================== */
/*      Algorithms over one accessor family                                 */
/* ======================================================================== */

template <class Accessors>
void VOXAGeoLoc<Accessors>::LoadFinish(VOXAGeoLocTransformInfo *psTransform)
{
    Accessors *pAcc = Acc(psTransform);
    const int nW = psTransform->nGeoLocXSize;
    const int nH = psTransform->nGeoLocYSize;
    psTransform->dfMinX = std::numeric_limits<double>::max();
    psTransform->dfMinY = std::numeric_limits<double>::max();
    psTransform->dfMaxX = -std::numeric_limits<double>::max();
    psTransform->dfMaxY = -std::numeric_limits<double>::max();
    for (int j = 0; j < nH; ++j)
    {
        for (int i = 0; i < nW; ++i)
        {
            const double dfX = pAcc->GeoLocXGet(i, j);
            if (psTransform->bHasNoData && dfX == psTransform->dfNoDataX)
                continue;
            const double dfY = pAcc->GeoLocYGet(i, j);
            if (dfX < psTransform->dfMinX)
            {
                psTransform->dfMinX = dfX;
                psTransform->dfYAtMinX = dfY;
            }
            if (dfX > psTransform->dfMaxX)
            {
                psTransform->dfMaxX = dfX;
                psTransform->dfYAtMaxX = dfY;
            }
            if (dfY < psTransform->dfMinY)
            {
                psTransform->dfMinY = dfY;
                psTransform->dfXAtMinY = dfX;
            }
            if (dfY > psTransform->dfMaxY)
            {
                psTransform->dfMaxY = dfY;
                psTransform->dfXAtMaxY = dfX;
            }
        }
    }

    psTransform->bGeographicSRSWithMinus180Plus180LongRange = false;
    const char *pszSRS =
        QSLFetchNameValue(psTransform->papszGeolocationInfo, "SRS");
    if (pszSRS != nullptr && psTransform->dfMinX >= -180.0 &&
        psTransform->dfMaxX <= 180.0 && !psTransform->bSwapXY)
    {
        ZEKSpatialReference oSRS;
        psTransform->bGeographicSRSWithMinus180Plus180LongRange =
            oSRS.importFromWkt(pszSRS) == ZEKERR_NONE && oSRS.IsGeographic();
    }

    auto Extend = [psTransform](double dfPixel, double dfLine)
    {
        double dfX = 0.0;
        double dfY = 0.0;
        if (!PixelLineToXY(psTransform, dfPixel, dfLine, dfX, dfY))
            return;
        if (psTransform->bGeographicSRSWithMinus180Plus180LongRange)
            dfX = std::max(std::min(dfX, 180.0), -180.0);
        if (dfX < psTransform->dfMinX)
        {
            psTransform->dfMinX = dfX;
            psTransform->dfYAtMinX = dfY;
        }
        if (dfX > psTransform->dfMaxX)
        {
            psTransform->dfMaxX = dfX;
            psTransform->dfYAtMaxX = dfY;
        }
        if (dfY < psTransform->dfMinY)
        {
            psTransform->dfMinY = dfY;
            psTransform->dfXAtMinY = dfX;
        }
        if (dfY > psTransform->dfMaxY)
        {
            psTransform->dfMaxY = dfY;
            psTransform->dfXAtMaxY = dfX;
        }
    };
    if (psTransform->bOriginIsTopLeftCorner)
    {
        for (int i = 0; i <= nW; ++i)
            Extend(i, nH);
        for (int j = 0; j <= nH; ++j)
            Extend(nW, j);
    }
    else
    {
        for (int i = 0; i <= nW; ++i)
        {
            Extend(i, -0.5);
            Extend(i, nH - 0.5);
        }
        for (int j = 0; j <= nH; ++j)
        {
            Extend(-0.5, j);
            Extend(nW - 0.5, j);
        }
    }
}

template <class Accessors>
bool VOXAGeoLoc<Accessors>::PixelLineToXY(
    const VOXAGeoLocTransformInfo *psTransform, double dfGeoLocPixel,
    double dfGeoLocLine, double &dfX, double &dfY)
{
    Accessors *pAcc = Acc(psTransform);
    const int nW = psTransform->nGeoLocXSize;
    const int nH = psTransform->nGeoLocYSize;
    int iX = static_cast<int>(
        std::min(std::max(0.0, dfGeoLocPixel), static_cast<double>(nW - 1)));
    int iY = static_cast<int>(
        std::min(std::max(0.0, dfGeoLocLine), static_cast<double>(nH - 1)));
    const bool bHasNoData = psTransform->bHasNoData != 0;
    const double dfNoData = psTransform->dfNoDataX;

    for (int iAttempt = 0; iAttempt < 2; ++iAttempt)
    {
        const double dfGLX_0_0 = pAcc->GeoLocXGet(iX, iY);
        const double dfGLY_0_0 = pAcc->GeoLocYGet(iX, iY);
        if (bHasNoData && dfGLX_0_0 == dfNoData)
            return false;
        const double dfFX = dfGeoLocPixel - iX;
        const double dfFY = dfGeoLocLine - iY;

        if (iX + 1 < nW && iY + 1 < nH)
        {
            double dfGLX_1_0 = pAcc->GeoLocXGet(iX + 1, iY);
            const double dfGLY_1_0 = pAcc->GeoLocYGet(iX + 1, iY);
            double dfGLX_0_1 = pAcc->GeoLocXGet(iX, iY + 1);
            const double dfGLY_0_1 = pAcc->GeoLocYGet(iX, iY + 1);
            double dfGLX_1_1 = pAcc->GeoLocXGet(iX + 1, iY + 1);
            const double dfGLY_1_1 = pAcc->GeoLocYGet(iX + 1, iY + 1);
            if (!bHasNoData ||
                (dfGLX_1_0 != dfNoData && dfGLX_0_1 != dfNoData &&
                 dfGLX_1_1 != dfNoData))
            {
                dfGLX_1_0 = ShiftGeoX(psTransform, dfGLX_0_0, dfGLX_1_0);
                dfGLX_0_1 = ShiftGeoX(psTransform, dfGLX_0_0, dfGLX_0_1);
                dfGLX_1_1 = ShiftGeoX(psTransform, dfGLX_0_0, dfGLX_1_1);
                dfX = (dfGLX_0_0 + (dfGLX_1_0 - dfGLX_0_0) * dfFX) *
                          (1 - dfFY) +
                      (dfGLX_0_1 + (dfGLX_1_1 - dfGLX_0_1) * dfFX) * dfFY;
                dfX = UnshiftGeoX(psTransform, dfX);
                dfY = (dfGLY_0_0 + (dfGLY_1_0 - dfGLY_0_0) * dfFX) *
                          (1 - dfFY) +
                      (dfGLY_0_1 + (dfGLY_1_1 - dfGLY_0_1) * dfFX) * dfFY;
                return true;
            }
        }

        if (iAttempt == 0)
        {
            if (iX + 1 == nW && iX >= 1 && iY + 1 < nH)
            {
                iX--;
                continue;
            }
            if (iY + 1 == nH && iY >= 1 && iX + 1 < nW)
            {
                iY--;
                continue;
            }
            if (iX + 1 == nW && iY + 1 == nH && iX >= 1 && iY >= 1)
            {
                iX--;
                iY--;
                continue;
            }
        }

        if (iX + 1 < nW &&
            (!bHasNoData || pAcc->GeoLocXGet(iX + 1, iY) != dfNoData))
        {
            const double dfGLX_1_0 = ShiftGeoX(psTransform, dfGLX_0_0,
                                               pAcc->GeoLocXGet(iX + 1, iY));
            const double dfGLY_1_0 = pAcc->GeoLocYGet(iX + 1, iY);
            dfX = UnshiftGeoX(psTransform,
                              dfGLX_0_0 + (dfGLX_1_0 - dfGLX_0_0) * dfFX);
            dfY = dfGLY_0_0 + (dfGLY_1_0 - dfGLY_0_0) * dfFX;
        }
        else if (iY + 1 < nH &&
                 (!bHasNoData || pAcc->GeoLocXGet(iX, iY + 1) != dfNoData))
        {
            const double dfGLX_0_1 = ShiftGeoX(psTransform, dfGLX_0_0,
                                               pAcc->GeoLocXGet(iX, iY + 1));
            const double dfGLY_0_1 = pAcc->GeoLocYGet(iX, iY + 1);
            dfX = UnshiftGeoX(psTransform,
                              dfGLX_0_0 + (dfGLX_0_1 - dfGLX_0_0) * dfFY);
            dfY = dfGLY_0_0 + (dfGLY_0_1 - dfGLY_0_0) * dfFY;
        }
        else
        {
            dfX = dfGLX_0_0;
            dfY = dfGLY_0_0;
        }
        return true;
    }
    return false;
}

template <class Accessors>
bool VOXAGeoLoc<Accessors>::PixelLineToXY(
    const VOXAGeoLocTransformInfo *psTransform, int nGeoLocPixel,
    int nGeoLocLine, double &dfX, double &dfY)
{
    if (nGeoLocPixel >= 0 && nGeoLocPixel < psTransform->nGeoLocXSize &&
        nGeoLocLine >= 0 && nGeoLocLine < psTransform->nGeoLocYSize)
    {
        Accessors *pAcc = Acc(psTransform);
        const double dfLocalX = pAcc->GeoLocXGet(nGeoLocPixel, nGeoLocLine);
        if (psTransform->bHasNoData && dfLocalX == psTransform->dfNoDataX)
            return false;
        dfX = dfLocalX;
        dfY = pAcc->GeoLocYGet(nGeoLocPixel, nGeoLocLine);
        return true;
    }
    return PixelLineToXY(psTransform, static_cast<double>(nGeoLocPixel),
                         static_cast<double>(nGeoLocLine), dfX, dfY);
}

template <class Accessors>
bool VOXAGeoLoc<Accessors>::ExtractSquare(
    const VOXAGeoLocTransformInfo *psTransform, int nX, int nY,
    double &dfX_0_0, double &dfY_0_0, double &dfX_1_0, double &dfY_1_0,
    double &dfX_0_1, double &dfY_0_1, double &dfX_1_1, double &dfY_1_1)
{
    return PixelLineToXY(psTransform, nX, nY, dfX_0_0, dfY_0_0) &&
           PixelLineToXY(psTransform, nX + 1, nY, dfX_1_0, dfY_1_0) &&
           PixelLineToXY(psTransform, nX, nY + 1, dfX_0_1, dfY_0_1) &&
           PixelLineToXY(psTransform, nX + 1, nY + 1, dfX_1_1, dfY_1_1);
}

template <class Accessors>
int VOXAGeoLoc<Accessors>::Transform(void *pTransformArg, int bDstToSrc,
                                     int nPointCount, double *padfX,
                                     double *padfY, double * /* padfZ */,
                                     int *panSuccess)
{
    auto *psTransform = static_cast<VOXAGeoLocTransformInfo *>(pTransformArg);
    if (psTransform->bReversed)
        bDstToSrc = !bDstToSrc;
    const double c = ConventionOffset(psTransform);

    if (!bDstToSrc)
    {
        for (int i = 0; i < nPointCount; ++i)
        {
            if (padfX[i] == HUGE_VAL || padfY[i] == HUGE_VAL)
            {
                panSuccess[i] = FALSE;
                continue;
            }
            const double dfGeoLocPixel =
                (padfX[i] - psTransform->dfPIXEL_OFFSET) /
                    psTransform->dfPIXEL_STEP -
                c;
            const double dfGeoLocLine =
                (padfY[i] - psTransform->dfLINE_OFFSET) /
                    psTransform->dfLINE_STEP -
                c;
            double dfX = 0.0;
            double dfY = 0.0;
            if (!PixelLineToXY(psTransform, dfGeoLocPixel, dfGeoLocLine, dfX,
                               dfY))
            {
                panSuccess[i] = FALSE;
                padfX[i] = HUGE_VAL;
                padfY[i] = HUGE_VAL;
                continue;
            }
            if (psTransform->bSwapXY)
            {
                padfX[i] = dfY;
                padfY[i] = dfX;
            }
            else
            {
                padfX[i] = dfX;
                padfY[i] = dfY;
            }
            panSuccess[i] = TRUE;
        }
        return TRUE;
    }

    if (psTransform->hQuadTree != nullptr)
    {
        InverseTransformQuadtree(psTransform, nPointCount, padfX, padfY,
                                 panSuccess);
        return TRUE;
    }

    Accessors *pAcc = Acc(psTransform);
    const bool bMaxAccuracy = QOXTestBool(
        QOXGetConfigOption("VOXA_GEOLOC_USE_MAX_ACCURACY", "YES"));
    const double *G = psTransform->adfBackMapGeoTransform;
    const int nBMW = psTransform->nBackMapWidth;
    const int nBMH = psTransform->nBackMapHeight;
    const int nW = psTransform->nGeoLocXSize;
    const int nH = psTransform->nGeoLocYSize;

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

        auto FailPoint = [&]()
        {
            panSuccess[i] = FALSE;
            padfX[i] = HUGE_VAL;
            padfY[i] = HUGE_VAL;
        };

        const double dfBMX = (dfGeoX - G[0]) / G[1];
        const double dfBMY = (dfGeoY - G[3]) / G[5];
        if (!(dfBMX >= 0 && dfBMY >= 0 && dfBMX + 1 < nBMW &&
              dfBMY + 1 < nBMH))
        {
            FailPoint();
            continue;
        }
        const int iBMX = static_cast<int>(dfBMX);
        const int iBMY = static_cast<int>(dfBMY);
        const float fBMX_0_0 = pAcc->BackMapXGet(iBMX, iBMY);
        const float fBMY_0_0 = pAcc->BackMapYGet(iBMX, iBMY);
        if (fBMX_0_0 == INVALID_BMXY)
        {
            FailPoint();
            continue;
        }

        double dfX = fBMX_0_0;
        double dfY = fBMY_0_0;
        const double dfFY = dfBMY - iBMY;
        const float fBMX_1_0 = pAcc->BackMapXGet(iBMX + 1, iBMY);
        const float fBMX_0_1 = pAcc->BackMapXGet(iBMX, iBMY + 1);
        if (fBMX_1_0 != INVALID_BMXY)
        {
            const double dfFX = dfBMX - iBMX;
            const float fBMY_1_0 = pAcc->BackMapYGet(iBMX + 1, iBMY);
            const double dfX1 = fBMX_0_0 + (fBMX_1_0 - fBMX_0_0) * dfFX;
            const double dfY1 = fBMY_0_0 + (fBMY_1_0 - fBMY_0_0) * dfFX;
            dfX = dfX1;
            dfY = dfY1;
            const float fBMX_1_1 = pAcc->BackMapXGet(iBMX + 1, iBMY + 1);
            if (fBMX_0_1 != INVALID_BMXY && fBMX_1_1 != INVALID_BMXY)
            {
                const float fBMY_0_1 = pAcc->BackMapYGet(iBMX, iBMY + 1);
                const float fBMY_1_1 = pAcc->BackMapYGet(iBMX + 1, iBMY + 1);
                const double dfX2 = fBMX_0_1 + (fBMX_1_1 - fBMX_0_1) * dfFX;
                const double dfY2 = fBMY_0_1 + (fBMY_1_1 - fBMY_0_1) * dfFX;
                dfX = dfX1 + (dfX2 - dfX1) * dfFY;
                dfY = dfY1 + (dfY2 - dfY1) * dfFY;
            }
        }
        else if (fBMX_0_1 != INVALID_BMXY)
        {
            const float fBMY_0_1 = pAcc->BackMapYGet(iBMX, iBMY + 1);
            dfX = fBMX_0_0 + (fBMX_0_1 - fBMX_0_0) * dfFY;
            dfY = fBMY_0_0 + (fBMY_0_1 - fBMY_0_0) * dfFY;
        }

        if (!bMaxAccuracy)
        {
            padfX[i] = dfX;
            padfY[i] = dfY;
            panSuccess[i] = TRUE;
            continue;
        }

        // Refine to the array cell that really holds the point, searching
        // rings around the cell that the backmap predicts.
        const bool bGeog = psTransform->bGeographicSRSWithMinus180Plus180LongRange;
        const int nSearchRadius = (bGeog && std::fabs(dfGeoY) >= 85) ? 5 : 3;
        const double dfGLPixel =
            (dfX - psTransform->dfPIXEL_OFFSET) / psTransform->dfPIXEL_STEP -
            c;
        const double dfGLLine =
            (dfY - psTransform->dfLINE_OFFSET) / psTransform->dfLINE_STEP - c;
        if (!(std::fabs(dfGLPixel) < 1e9 && std::fabs(dfGLLine) < 1e9))
        {
            FailPoint();
            continue;
        }
        const int nX0 = static_cast<int>(std::floor(dfGLPixel));
        const int nY0 = static_cast<int>(std::floor(dfGLLine));
        bool bDone = false;
        for (int r = 0; !bDone && r <= nSearchRadius; ++r)
        {
            const int nCells = r == 0 ? 1 : 8 * r;
            for (int k = 0; !bDone && k < nCells; ++k)
            {
                int dx = 0;
                int dy = 0;
                if (r > 0)
                {
                    if (k < 2 * r)
                    {
                        dx = -r + k;
                        dy = r;
                    }
                    else if (k < 4 * r)
                    {
                        dx = r;
                        dy = 3 * r - k;
                    }
                    else if (k < 6 * r)
                    {
                        dx = 5 * r - k;
                        dy = -r;
                    }
                    else
                    {
                        dx = -r;
                        dy = k - 7 * r;
                    }
                }
                const int iX = nX0 + dx;
                const int iY = nY0 + dy;
                if (iX >= nW || iY >= nH || (iX < -1 && iY < -1))
                    continue;
                double x0, y0, x1, y1, x2, y2, x3, y3;
                if (!PixelLineToXY(psTransform, iX, iY, x0, y0) ||
                    !PixelLineToXY(psTransform, iX + 1, iY, x2, y2) ||
                    !PixelLineToXY(psTransform, iX, iY + 1, x1, y1) ||
                    !PixelLineToXY(psTransform, iX + 1, iY + 1, x3, y3))
                    continue;
                int nIters = 1;
                if (bGeog && std::fabs(x0) > 170 && std::fabs(x1) > 170 &&
                    std::fabs(x2) > 170 && std::fabs(x3) > 170 &&
                    (std::fabs(x1 - x0) > 180 || std::fabs(x2 - x0) > 180 ||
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
                for (int iIter = 0; iIter < nIters; ++iIter)
                {
                    if (iIter == 1)
                    {
                        x0 += 360;
                        x1 += 360;
                        x2 += 360;
                        x3 += 360;
                    }
                    if (VOXAGeoLocPointInCell(dfGeoX, dfGeoY, x0, y0, x2, y2,
                                              x3, y3, x1, y1))
                    {
                        double dfI = iX;
                        double dfJ = iY;
                        VOXAInverseBilinearInterpolation(dfGeoX, dfGeoY, x0,
                                                         y0, x1, y1, x2, y2,
                                                         x3, y3, dfI, dfJ);
                        padfX[i] = (dfI + c) * psTransform->dfPIXEL_STEP +
                                   psTransform->dfPIXEL_OFFSET;
                        padfY[i] = (dfJ + c) * psTransform->dfLINE_STEP +
                                   psTransform->dfLINE_OFFSET;
                        panSuccess[i] = TRUE;
                        bDone = true;
                        break;
                    }
                }
            }
        }
        if (!bDone)
            FailPoint();
    }
    return TRUE;
}

template struct VOXAGeoLoc<VOXAGeoLocCArrayAccessors>;
template struct VOXAGeoLoc<VOXAGeoLocDatasetAccessors>;

/* ======================================================================== */
/*      The kind                                                            */
/* ======================================================================== */

namespace
{

void DestroyAccessors(VOXAGeoLocTransformInfo *psTransform)
{
    if (psTransform->pAccessors == nullptr)
        return;
    if (psTransform->bUseArray)
        delete static_cast<VOXAGeoLocCArrayAccessors *>(
            psTransform->pAccessors);
    else
        delete static_cast<VOXAGeoLocDatasetAccessors *>(
            psTransform->pAccessors);
    psTransform->pAccessors = nullptr;
}

VOXADatasetH OpenGeoLocDataset(VOXAGeoLocTransformInfo *psTransform,
                               VOXADatasetH hBaseDS, const char *pszSourceDS,
                               const char *pszItem, const char *pszRelItem)
{
    const char *pszDSName =
        QSLFetchNameValue(psTransform->papszGeolocationInfo, pszItem);
    if (pszDSName != nullptr)
    {
        QOXConfigOptionSetter oSetter("QOX_ALLOW_VUQSTDIN", "NO", true);
        std::string osName = pszDSName;
        const bool bRelative = QOXTestBool(QSLFetchNameValueDef(
            psTransform->papszGeolocationInfo, pszRelItem, "NO"));
        const char *pszBase =
            pszSourceDS != nullptr
                ? pszSourceDS
                : (hBaseDS != nullptr ? VOXAGetDescription(hBaseDS) : nullptr);
        if (bRelative && pszBase != nullptr)
            osName =
                QOXProjectRelativeFilename(QOXGetDirname(pszBase), pszDSName);
        return VOXAOpenShared(osName.c_str(), VA_ReadOnly);
    }
    if (hBaseDS == nullptr)
        return nullptr;
    VOXAReferenceDataset(hBaseDS);
    psTransform->papszGeolocationInfo =
        QSLSetNameValue(psTransform->papszGeolocationInfo, pszItem,
                        VOXAGetDescription(hBaseDS));
    return hBaseDS;
}

void ReleaseGeoLocDataset(VOXADatasetH hDS)
{
    if (hDS != nullptr && VOXADereferenceDataset(hDS) <= 0)
        VOXAClose(hDS);
}

}  // namespace

void *VOXACreateGeoLocTransformerEx(VOXADatasetH hBaseDS,
                                    QSLConstList papszGeolocationInfo,
                                    int bReversed, const char *pszSourceDataset,
                                    QSLConstList papszTransformOptions)
{
    if (QSLFetchNameValue(papszGeolocationInfo, "PIXEL_OFFSET") == nullptr ||
        QSLFetchNameValue(papszGeolocationInfo, "LINE_OFFSET") == nullptr ||
        QSLFetchNameValue(papszGeolocationInfo, "PIXEL_STEP") == nullptr ||
        QSLFetchNameValue(papszGeolocationInfo, "LINE_STEP") == nullptr ||
        QSLFetchNameValue(papszGeolocationInfo, "X_BAND") == nullptr ||
        QSLFetchNameValue(papszGeolocationInfo, "Y_BAND") == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Missing some geolocation fields in "
                 "VOXACreateGeoLocTransformer()");
        return nullptr;
    }

    auto *psTransform = static_cast<VOXAGeoLocTransformInfo *>(
        QOXCalloc(sizeof(VOXAGeoLocTransformInfo), 1));
    psTransform->bReversed = bReversed != 0;

    const char *pszFactor = QSLFetchNameValue(
        papszTransformOptions, "GEOLOC_BACKMAP_OVERSAMPLE_FACTOR");
    if (pszFactor == nullptr)
        pszFactor = QOXGetConfigOption("VOXA_GEOLOC_BACKMAP_OVERSAMPLE_FACTOR",
                                       "1.3");
    double dfFactor = QOXAtof(pszFactor);
    if (!(dfFactor < 2.0))
        dfFactor = 2.0;
    else if (dfFactor <= 0.1)
        dfFactor = 0.1;
    psTransform->dfOversampleFactor = dfFactor;

    VOXAInitTransformerHeader(&psTransform->sTI, GEOLOC_CLASS_NAME,
                              VOXAGeoLocTransform, VOXADestroyGeoLocTransformer,
                              VOXASerializeGeoLocTransformer,
                              VOXACreateSimilarGeoLocTransformer);
    psTransform->papszGeolocationInfo = QSLDuplicate(papszGeolocationInfo);

    psTransform->dfPIXEL_OFFSET =
        QOXAtof(QSLFetchNameValue(papszGeolocationInfo, "PIXEL_OFFSET"));
    psTransform->dfLINE_OFFSET =
        QOXAtof(QSLFetchNameValue(papszGeolocationInfo, "LINE_OFFSET"));
    psTransform->dfPIXEL_STEP =
        QOXAtof(QSLFetchNameValue(papszGeolocationInfo, "PIXEL_STEP"));
    psTransform->dfLINE_STEP =
        QOXAtof(QSLFetchNameValue(papszGeolocationInfo, "LINE_STEP"));
    psTransform->bOriginIsTopLeftCorner = EQUAL(
        QSLFetchNameValueDef(papszGeolocationInfo, "GEOREFERENCING_CONVENTION",
                             "TOP_LEFT_CORNER"),
        "TOP_LEFT_CORNER");

    auto Fail = [psTransform]() -> void *
    {
        VOXADestroyGeoLocTransformer(psTransform);
        return nullptr;
    };

    psTransform->hDS_X =
        OpenGeoLocDataset(psTransform, hBaseDS, pszSourceDataset, "X_DATASET",
                          "X_DATASET_RELATIVE_TO_SOURCE");
    psTransform->hDS_Y =
        OpenGeoLocDataset(psTransform, hBaseDS, pszSourceDataset, "Y_DATASET",
                          "Y_DATASET_RELATIVE_TO_SOURCE");
    if (psTransform->hDS_X == nullptr || psTransform->hDS_Y == nullptr)
        return Fail();

    const int nXBand = std::max(
        1, atoi(QSLFetchNameValue(psTransform->papszGeolocationInfo, "X_BAND")));
    const int nYBand = std::max(
        1, atoi(QSLFetchNameValue(psTransform->papszGeolocationInfo, "Y_BAND")));
    if (nXBand > VOXAGetRasterCount(psTransform->hDS_X) ||
        nYBand > VOXAGetRasterCount(psTransform->hDS_Y))
    {
        // Asking the dataset for a band it lacks reports the reason.
        VOXAGetRasterBand(psTransform->hDS_X, nXBand);
        VOXAGetRasterBand(psTransform->hDS_Y, nYBand);
        return Fail();
    }
    psTransform->hBand_X = VOXAGetRasterBand(psTransform->hDS_X, nXBand);
    psTransform->hBand_Y = VOXAGetRasterBand(psTransform->hDS_Y, nYBand);
    if (psTransform->hBand_X == nullptr || psTransform->hBand_Y == nullptr)
        return Fail();
    psTransform->dfNoDataX = VOXAGetRasterNoDataValue(
        psTransform->hBand_X, &psTransform->bHasNoData);
    psTransform->bSwapXY = QOXTestBool(QSLFetchNameValueDef(
        psTransform->papszGeolocationInfo, "SWAP_XY", "NO"));

    const int nXW = VOXAGetRasterBandXSize(psTransform->hBand_X);
    const int nXH = VOXAGetRasterBandYSize(psTransform->hBand_X);
    const int nYW = VOXAGetRasterBandXSize(psTransform->hBand_Y);
    const int nYH = VOXAGetRasterBandYSize(psTransform->hBand_Y);
    if ((nXH != 1 && nYH == 1) || (nXH == 1 && nYH != 1))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "X_BAND and Y_BAND should have both nYSize == 1");
        return Fail();
    }
    if (nXH != 1 && (nXW != nYW || nXH != nYH))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "X_BAND and Y_BAND do not have the same dimensions");
        return Fail();
    }
    if (nXW <= 0 || nXH <= 0 || nYW <= 0 || nYH <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid X_BAND / Y_BAND size");
        return Fail();
    }
    const bool bIsRegularGrid = nXH == 1 && nYH == 1;
    psTransform->nGeoLocXSize = nXW;
    psTransform->nGeoLocYSize = bIsRegularGrid ? nYW : nXH;

    const bool bUseQuadtree = EQUAL(
        QOXGetConfigOption("VOXA_GEOLOC_INVERSE_METHOD", "BACKMAP"),
        "QUADTREE");
    const char *pszUseTempDatasets =
        QSLFetchNameValue(papszTransformOptions, "GEOLOC_USE_TEMP_DATASETS");
    if (pszUseTempDatasets == nullptr)
        pszUseTempDatasets =
            QOXGetConfigOption("VOXA_GEOLOC_USE_TEMP_DATASETS", nullptr);
    if (pszUseTempDatasets != nullptr)
        psTransform->bUseArray = !QOXTestBool(pszUseTempDatasets);
    else
        psTransform->bUseArray = psTransform->nGeoLocXSize <
                                 16 * 1000 * 1000 / psTransform->nGeoLocYSize;

    bool bOK = false;
    if (psTransform->bUseArray)
    {
        auto *pAcc = new VOXAGeoLocCArrayAccessors(psTransform);
        psTransform->pAccessors = pAcc;
        bOK = pAcc->Load(bIsRegularGrid) &&
              (bUseQuadtree
                   ? VOXAGeoLoc<VOXAGeoLocCArrayAccessors>::BuildQuadTree(
                         psTransform)
                   : VOXAGeoLoc<VOXAGeoLocCArrayAccessors>::GenerateBackMap(
                         psTransform));
    }
    else
    {
        auto *pAcc = new VOXAGeoLocDatasetAccessors(psTransform);
        psTransform->pAccessors = pAcc;
        bOK = pAcc->Load(bIsRegularGrid) &&
              (bUseQuadtree
                   ? VOXAGeoLoc<VOXAGeoLocDatasetAccessors>::BuildQuadTree(
                         psTransform)
                   : VOXAGeoLoc<VOXAGeoLocDatasetAccessors>::GenerateBackMap(
                         psTransform));
    }
    if (!bOK)
        return Fail();
    return psTransform;
}

void *VOXACreateGeoLocTransformer(VOXADatasetH hBaseDS,
                                  QSLConstList papszGeolocationInfo,
                                  int bReversed)
{
    return VOXACreateGeoLocTransformerEx(hBaseDS, papszGeolocationInfo,
                                         bReversed, nullptr, nullptr);
}

void VOXADestroyGeoLocTransformer(void *pTransformAlg)
{
    if (pTransformAlg == nullptr)
        return;
    auto *psTransform = static_cast<VOXAGeoLocTransformInfo *>(pTransformAlg);
    QSLDestroy(psTransform->papszGeolocationInfo);
    DestroyAccessors(psTransform);
    ReleaseGeoLocDataset(psTransform->hDS_X);
    ReleaseGeoLocDataset(psTransform->hDS_Y);
    if (psTransform->hQuadTree != nullptr)
        QOXQuadTreeDestroy(psTransform->hQuadTree);
    QOXFree(psTransform);
}

int VOXAGeoLocTransform(void *pTransformArg, int bDstToSrc, int nPointCount,
                        double *padfX, double *padfY, double *padfZ,
                        int *panSuccess)
{
    VALIDATE_POINTER1(pTransformArg, "VOXAGeoLocTransform", 0);
    const auto *psTransform =
        static_cast<const VOXAGeoLocTransformInfo *>(pTransformArg);
    if (psTransform->bUseArray)
        return VOXAGeoLoc<VOXAGeoLocCArrayAccessors>::Transform(
            pTransformArg, bDstToSrc, nPointCount, padfX, padfY, padfZ,
            panSuccess);
    return VOXAGeoLoc<VOXAGeoLocDatasetAccessors>::Transform(
        pTransformArg, bDstToSrc, nPointCount, padfX, padfY, padfZ,
        panSuccess);
}

QOXXMLNode *VOXASerializeGeoLocTransformer(void *pTransformArg)
{
    VALIDATE_POINTER1(pTransformArg, "VOXASerializeGeoLocTransformer",
                      nullptr);
    const auto *psInfo =
        static_cast<const VOXAGeoLocTransformInfo *>(pTransformArg);
    QOXXMLNode *psTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "GeoLocTransformer");
    QOXCreateXMLElementAndValue(psTree, "Reversed",
                                QOXSPrintf("%d", psInfo->bReversed ? 1 : 0));
    QOXXMLNode *psMD = QOXCreateXMLNode(psTree, QXT_Element, "Metadata");
    for (int i = 0; psInfo->papszGeolocationInfo != nullptr &&
                    psInfo->papszGeolocationInfo[i] != nullptr;
         ++i)
    {
        char *pszKey = nullptr;
        const char *pszRawValue =
            QOXParseNameValue(psInfo->papszGeolocationInfo[i], &pszKey);
        if (pszKey == nullptr || pszRawValue == nullptr)
        {
            QOXFree(pszKey);
            continue;
        }
        QOXXMLNode *psMDI = QOXCreateXMLNode(psMD, QXT_Element, "MDI");
        QOXSetXMLValue(psMDI, "#key", pszKey);
        QOXCreateXMLNode(psMDI, QXT_Text, pszRawValue);
        QOXFree(pszKey);
    }
    return psTree;
}

void *VOXADeserializeGeoLocTransformer(QOXXMLNode *psTree)
{
    QOXXMLNode *psMetadata = QOXGetXMLNode(psTree, "Metadata");
    if (psMetadata == nullptr || psMetadata->eNodeType != QXT_Element ||
        !EQUAL(psMetadata->pszValue, "Metadata"))
        return nullptr;

    char **papszMD = nullptr;
    for (QOXXMLNode *psMDI = psMetadata->psFirstChild; psMDI != nullptr;
         psMDI = psMDI->psNextSibling)
    {
        if (!EQUAL(psMDI->pszValue, "MDI") ||
            psMDI->eNodeType != QXT_Element ||
            psMDI->psFirstChild == nullptr ||
            psMDI->psFirstChild->psNextSibling == nullptr ||
            psMDI->psFirstChild->eNodeType != QXT_Attribute ||
            psMDI->psFirstChild->psFirstChild == nullptr)
            continue;
        papszMD = QSLSetNameValue(papszMD,
                                  psMDI->psFirstChild->psFirstChild->pszValue,
                                  psMDI->psFirstChild->psNextSibling->pszValue);
    }
    const int bReversed = atoi(QOXGetXMLValue(psTree, "Reversed", "0"));
    const char *pszSourceDataset =
        QOXGetXMLValue(psTree, "SourceDataset", nullptr);
    void *pResult = VOXACreateGeoLocTransformerEx(
        nullptr, papszMD, bReversed, pszSourceDataset, nullptr);
    QSLDestroy(papszMD);
    return pResult;
}

void *VOXACreateSimilarGeoLocTransformer(void *hTransformArg, double dfRatioX,
                                         double dfRatioY)
{
    VALIDATE_POINTER1(hTransformArg, "VOXACreateSimilarGeoLocTransformer",
                      nullptr);
    const auto *psInfo =
        static_cast<const VOXAGeoLocTransformInfo *>(hTransformArg);
    char **papszGeolocationInfo = QSLDuplicate(psInfo->papszGeolocationInfo);
    if (dfRatioX != 1.0 || dfRatioY != 1.0)
    {
        auto Scale = [&papszGeolocationInfo](const char *pszKey,
                                             const char *pszDef, double dfMul)
        {
            const double dfVal = QOXAtofM(
                QSLFetchNameValueDef(papszGeolocationInfo, pszKey, pszDef));
            papszGeolocationInfo = QSLSetNameValue(
                papszGeolocationInfo, pszKey, QOXSPrintf("%.18g", dfVal * dfMul));
        };
        // Image positions of the copy are those of this raster divided by
        // the ratios: offsets and steps alike.
        Scale("PIXEL_OFFSET", "0", 1.0 / dfRatioX);
        Scale("LINE_OFFSET", "0", 1.0 / dfRatioY);
        Scale("PIXEL_STEP", "1", 1.0 / dfRatioX);
        Scale("LINE_STEP", "1", 1.0 / dfRatioY);
    }
    auto *psNew = static_cast<VOXAGeoLocTransformInfo *>(
        VOXACreateGeoLocTransformer(nullptr, papszGeolocationInfo,
                                    psInfo->bReversed));
    if (psNew != nullptr)
        psNew->dfOversampleFactor = psInfo->dfOversampleFactor;
    QSLDestroy(papszGeolocationInfo);
    return psNew;
}
