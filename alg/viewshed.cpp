/*
 * viewshed.cpp: visibility of a terrain from an observer. Lines are scanned
 * outwards from the observer's line, pixels outwards from its column, and
 * each pixel's horizon height comes from the pixels just nearer to the
 * observer instead of a traced sight line.
 */
#include "voxa_alg.h"

#include "qox_error.h"
#include "qox_progress.h"
#include "zek_srs_api.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

struct ViewshedParams
{
    double dfZObserver = 0;
    double dfTargetHeight = 0;
    double dfMaxDistance2 = 0;
    double dfCurvCoeff = 0;
    double dfSphereDiameter = std::numeric_limits<double>::infinity();
    double adfGT[6] = {0, 1, 0, 0, 0, 1};
    int nMode = 1;
    int nOutputType = 1;
    uint8_t nVisible = 255;
    uint8_t nInvisible = 0;
    uint8_t nOutOfRange = 0;
    double dfOutOfRange = 0;
};

uint8_t ByteValue(double dfValue, uint8_t nDefault)
{
    return (dfValue >= 0 && dfValue <= 255) ? static_cast<uint8_t>(dfValue)
                                            : nDefault;
}

/* Range test and curvature correction of a pixel dx columns and dy lines
 * from the observer; true when in range. */
bool AdjustHeight(const ViewshedParams &p, int dx, int dy, double &h)
{
    if (p.dfMaxDistance2 == 0 && p.dfCurvCoeff == 0)
        return true;
    const double gx = p.adfGT[1] * dx + p.adfGT[2] * dy;
    const double gy = p.adfGT[4] * dx + p.adfGT[5] * dy;
    const double r2 = gx * gx + gy * gy;
    if (p.dfCurvCoeff != 0 && std::isfinite(p.dfSphereDiameter))
        h -= p.dfCurvCoeff * r2 / p.dfSphereDiameter;
    return !(p.dfMaxDistance2 > 0 && r2 > p.dfMaxDistance2);
}

double CalcHeightLine(int i, double Za, double Zo)
{
    if (i == 1)
        return Za;
    return Za + (Za - Zo) / (i - 1);
}

double CalcHeightDiagonal(int i, int j, double Za, double Zb, double Zo)
{
    return ((Za - Zo) * i + (Zb - Zo) * j) / (i + j - 1) + Zo;
}

double CalcHeightEdge(int i, int j, double Za, double Zb, double Zo)
{
    if (i == j)
        return CalcHeightLine(i, Za, Zo);
    return ((Za - Zo) * i + (Zb - Zo) * (j - i)) / (j - 1) + Zo;
}

/* One line's output: the bytes and, for the height outputs, the heights. */
struct ResultLine
{
    std::vector<uint8_t> abyVis;
    std::vector<double> adfHeight;

    void Set(const ViewshedParams &p, int x, double Z, double &h, double g)
    {
        if (p.nOutputType != 1)
            adfHeight[x] = std::max(0.0, Z - h + g);
        abyVis[x] = Z > h + p.dfTargetHeight ? p.nInvisible : p.nVisible;
        if (Z > h)
            h = Z;
    }
    void OutOfRange(const ViewshedParams &p, int x)
    {
        abyVis[x] = p.nOutOfRange;
        if (p.nOutputType != 1)
            adfHeight[x] = p.dfOutOfRange;
    }
};

/* A line other than the observer's; prev holds the line one step nearer
 * to the observer, cur the DEM values of this one. */
void ProcessLine(const ViewshedParams &p, int nX, int cx, int dy,
                 const double *prev, double *cur, ResultLine &R)
{
    const double Zo = p.dfZObserver;
    auto Ground = [&p](double v) { return p.nOutputType == 2 ? v : 0.0; };
    {
        const double g = Ground(cur[cx]);
        if (AdjustHeight(p, 0, dy, cur[cx]))
            R.Set(p, cx, CalcHeightLine(dy, prev[cx], Zo), cur[cx], g);
        else
            R.OutOfRange(p, cx);
    }
    for (int iDir = -1; iDir <= 1; iDir += 2)
    {
        for (int x = cx + iDir; x >= 0 && x < nX; x += iDir)
        {
            const int dx = (x - cx) * iDir;
            const double g = Ground(cur[x]);
            if (!AdjustHeight(p, dx, dy, cur[x]))
            {
                for (; x >= 0 && x < nX; x += iDir)
                    R.OutOfRange(p, x);
                break;
            }
            const int xn = x - iDir;  // one step nearer in this line
            double Zd = 0, Ze = 0;
            if (p.nMode != 2)
                Zd = CalcHeightDiagonal(dx, dy, cur[xn], prev[x], Zo);
            if (p.nMode != 1)
                Ze = dx >= dy ? CalcHeightEdge(dy, dx, prev[xn], cur[xn], Zo)
                              : CalcHeightEdge(dx, dy, prev[xn], prev[x], Zo);
            const double Z = p.nMode == 2   ? Ze
                             : p.nMode == 3 ? std::max(Zd, Ze)
                             : p.nMode == 4 ? std::min(Zd, Ze)
                                            : Zd;
            R.Set(p, x, Z, cur[x], g);
        }
    }
}

}  // namespace

VOXADatasetH VOXAViewshedGenerate(
    VOXARasterBandH hBand, const char *pszDriverName,
    const char *pszTargetRasterName, QSLConstList papszCreationOptions,
    double dfObserverX, double dfObserverY, double dfObserverHeight,
    double dfTargetHeight, double dfVisibleVal, double dfInvisibleVal,
    double dfOutOfRangeVal, double dfNoDataVal, double dfCurvCoeff,
    VOXAViewshedMode eMode, double dfMaxDistance,
    VOXAProgressCallback pfnProgress, void *pProgressArg,
    VOXAViewshedOutputType heightMode)
{
    VALIDATE_POINTER1(hBand, "VOXAViewshedGenerate", nullptr);
    VALIDATE_POINTER1(pszTargetRasterName, "VOXAViewshedGenerate", nullptr);
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (!pfnProgress(0.0, "", pProgressArg))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return nullptr;
    }

    ViewshedParams p;
    p.nVisible = ByteValue(dfVisibleVal, 255);
    p.nInvisible = ByteValue(dfInvisibleVal, 0);
    p.nOutOfRange = ByteValue(dfOutOfRangeVal, 0);
    p.dfOutOfRange = dfOutOfRangeVal;
    const uint8_t nNoDataByte = ByteValue(dfNoDataVal, 0);
    p.nOutputType = (heightMode == 2 || heightMode == 3) ? heightMode : 1;
    p.nMode = (eMode >= 1 && eMode <= 4) ? eMode : 1;
    p.dfTargetHeight = dfTargetHeight;
    p.dfCurvCoeff = dfCurvCoeff;

    VOXADatasetH hSrcDS = VOXAGetBandDataset(hBand);
    if (hSrcDS != nullptr)
        VOXAGetGeoTransform(hSrcDS, p.adfGT);
    double adfInvGT[6];
    if (!VOXAInvGeoTransform(p.adfGT, adfInvGT))
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot invert geotransform");
        return nullptr;
    }

    const int nXSize = VOXAGetRasterBandXSize(hBand);
    const int nYSize = VOXAGetRasterBandYSize(hBand);
    double dfX = 0, dfY = 0;
    VOXAApplyGeoTransform(adfInvGT, dfObserverX, dfObserverY, &dfX, &dfY);
    // Truncation toward zero: a position just left of column 0 is column 0.
    if (!(dfX > -1 && dfX < nXSize && dfY > -1 && dfY < nYSize))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "The observer location falls outside of the DEM area");
        return nullptr;
    }
    int cx = static_cast<int>(dfX);
    const int cy = static_cast<int>(dfY);

    int nLeft = 0, nRightEnd = nXSize, nTop = 0, nBottomEnd = nYSize;
    if (dfMaxDistance > 0)
    {
        const double I1 = adfInvGT[1], I5 = adfInvGT[5];
        auto Clamp = [](double v, double lo, double hi)
        { return static_cast<int>(std::min(std::max(v, lo), hi)); };
        nLeft = Clamp(floor(cx - I1 * dfMaxDistance), 0, nXSize);
        nRightEnd = Clamp(ceil(cx + I1 * dfMaxDistance) + 1, -1, nXSize);
        nTop = Clamp(floor(cy + I5 * dfMaxDistance), 0, nYSize);
        nBottomEnd = Clamp(ceil(cy - I5 * dfMaxDistance) + 1, -1, nYSize);
    }
    const int nW = nRightEnd - nLeft;
    const int nH = nBottomEnd - nTop;
    // A pixel size of unusual sign can turn the window inside out; that is
    // as empty as a zero-sized one.
    if (nW <= 0 || nH <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid target raster size");
        return nullptr;
    }
    cx -= nLeft;

    std::vector<double> adfObserver, adfA, adfB;
    ResultLine R;
    try
    {
        adfObserver.resize(nW);
        adfA.resize(nW);
        adfB.resize(nW);
        R.abyVis.resize(nW);
        if (p.nOutputType != 1)
            R.adfHeight.resize(nW);
    }
    catch (const std::exception &)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot allocate vectors for viewshed");
        return nullptr;
    }

    VOXADriverH hDriver =
        VOXAGetDriverByName(pszDriverName ? pszDriverName : "GTiff");
    if (hDriver == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot get driver");
        return nullptr;
    }
    VOXADatasetH hDstDS =
        VOXACreate(hDriver, pszTargetRasterName, nW, nH, 1,
                   p.nOutputType == 1 ? VDT_Byte : VDT_Float64,
                   papszCreationOptions);
    if (hDstDS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot create dataset for %s",
                 pszTargetRasterName);
        return nullptr;
    }
    auto Fail = [hDstDS]() -> VOXADatasetH
    {
        VOXAClose(hDstDS);
        return nullptr;
    };

    if (hSrcDS != nullptr)
        VOXASetSpatialRef(hDstDS, VOXAGetSpatialRef(hSrcDS));
    double adfDstGT[6];
    std::copy(p.adfGT, p.adfGT + 6, adfDstGT);
    adfDstGT[0] = p.adfGT[0] + p.adfGT[1] * nLeft + p.adfGT[2] * nTop;
    adfDstGT[3] = p.adfGT[3] + p.adfGT[4] * nLeft + p.adfGT[5] * nTop;
    VOXASetGeoTransform(hDstDS, adfDstGT);

    VOXARasterBandH hTargetBand = VOXAGetRasterBand(hDstDS, 1);
    if (hTargetBand == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot get band for %s",
                 pszTargetRasterName);
        return Fail();
    }
    if (dfNoDataVal >= 0)
        VOXASetRasterNoDataValue(hTargetBand, p.nOutputType == 1
                                                  ? nNoDataByte
                                                  : dfNoDataVal);

    if (VOXARasterIO(hBand, VF_Read, nLeft, cy, nW, 1, adfObserver.data(), nW,
                     1, VDT_Float64, 0, 0) != QE_None)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "RasterIO error when reading DEM at position(%d, %d), "
                 "size(%d, %d)",
                 nLeft, cy, nW, 1);
        return Fail();
    }
    p.dfZObserver = dfObserverHeight + adfObserver[cx];
    p.dfMaxDistance2 = dfMaxDistance * dfMaxDistance;
    ZEKSpatialReferenceH hSRS = VOXAGetSpatialRef(hDstDS);
    if (hSRS != nullptr)
    {
        ZEKErrorCode eSRSErr = ZEKERR_NONE;
        const double dfSemiMajor = ZSRGetSemiMajor(hSRS, &eSRSErr);
        if (eSRSErr != ZEKERR_NONE)
            QOXDebug("VOXAViewshedGenerate",
                     "Unable to fetch SemiMajor axis from spatial reference");
        else
            p.dfSphereDiameter = 2 * dfSemiMajor;
    }

    auto Write = [&](int nLine) -> bool
    {
        const QOXErr eErr =
            p.nOutputType == 1
                ? VOXARasterIO(hTargetBand, VF_Write, 0, nLine, nW, 1,
                               R.abyVis.data(), nW, 1, VDT_Byte, 0, 0)
                : VOXARasterIO(hTargetBand, VF_Write, 0, nLine, nW, 1,
                               R.adfHeight.data(), nW, 1, VDT_Float64, 0, 0);
        if (eErr != QE_None)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "RasterIO error when writing target raster at position "
                     "(%d,%d), size (%d,%d)",
                     0, nLine, nW, 1);
            return false;
        }
        return true;
    };

    // The observer's own line.
    {
        double *h = adfObserver.data();
        const double Zo = p.dfZObserver;
        auto Ground = [&p](double v) { return p.nOutputType == 2 ? v : 0.0; };
        R.abyVis[cx] = p.nVisible;
        if (p.nOutputType != 1)
            R.adfHeight[cx] = Ground(h[cx]);
        for (int x : {cx - 1, cx + 1})
        {
            if (x < 0 || x >= nW)
                continue;
            const double g = Ground(h[x]);
            AdjustHeight(p, 1, 0, h[x]);
            R.abyVis[x] = p.nVisible;
            if (p.nOutputType != 1)
                R.adfHeight[x] = g;
        }
        for (int iDir = -1; iDir <= 1; iDir += 2)
        {
            for (int x = cx + 2 * iDir; x >= 0 && x < nW; x += iDir)
            {
                const int dx = (x - cx) * iDir;
                const double g = Ground(h[x]);
                if (!AdjustHeight(p, dx, 0, h[x]))
                {
                    for (; x >= 0 && x < nW; x += iDir)
                        R.OutOfRange(p, x);
                    break;
                }
                R.Set(p, x, CalcHeightLine(dx, h[x - iDir], Zo), h[x], g);
            }
        }
        if (!Write(cy - nTop))
            return Fail();
    }

    // Upwards, then downwards, each starting from the observer's line.
    for (int iDir = -1; iDir <= 1; iDir += 2)
    {
        const double *prev = adfObserver.data();
        double *cur = adfA.data();
        double *other = adfB.data();
        for (int y = cy + iDir; y >= nTop && y < nBottomEnd; y += iDir)
        {
            if (VOXARasterIO(hBand, VF_Read, nLeft, y, nW, 1, cur, nW, 1,
                             VDT_Float64, 0, 0) != QE_None)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "RasterIO error when reading DEM at position "
                         "(%d,%d), size (%d,%d)",
                         nLeft, y, nW, 1);
                return Fail();
            }
            ProcessLine(p, nW, cx, (y - cy) * iDir, prev, cur, R);
            if (!Write(y - nTop))
                return Fail();
            prev = cur;
            std::swap(cur, other);
            const double dfDone = iDir < 0 ? (cy - y) / static_cast<double>(nH)
                                           : (y - nTop) / static_cast<double>(nH);
            if (!pfnProgress(dfDone, "", pProgressArg))
            {
                QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                return Fail();
            }
        }
    }

    if (!pfnProgress(1.0, "", pProgressArg))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return Fail();
    }
    return hDstDS;
}
