/*
 * zeksimplecurve.cpp: the simple curve: vertices in flat X/Y, Z and M arrays,
 * their edits and dimension changes, the WKB and WKT bodies, and iteration
 * by index. What depends on straight segments lives with the line string.
 */
#include "zek_geometry.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{

/* Largest vertex count a simple curve accepts: keeps every array size of the
 * curve well inside 32-bit indexes. */
constexpr int ZEK_MAX_POINT_COUNT = 0x7FFFFFF;

/* The hint about partial reprojection is given once per process. */
std::atomic<bool> gbPartialReprojectionHintGiven{false};

}  // namespace

/* ======================================================================== */
/*      Construction                                                        */
/* ======================================================================== */

ZEKSimpleCurve::ZEKSimpleCurve(const ZEKSimpleCurve &other) : ZEKCurve(other)
{
    if (other.nPointCount > 0)
        setPoints(other.nPointCount, other.paoPoints, other.padfZ,
                  other.padfM);
    flags = other.flags;
}

ZEKSimpleCurve &ZEKSimpleCurve::operator=(const ZEKSimpleCurve &other)
{
    if (this != &other)
    {
        ZEKCurve::operator=(other);
        setPoints(other.nPointCount, other.paoPoints, other.padfZ,
                  other.padfM);
        flags = other.flags;
    }
    return *this;
}

ZEKSimpleCurve::~ZEKSimpleCurve()
{
    VUQFree(paoPoints);
    VUQFree(padfZ);
    VUQFree(padfM);
}

/* ======================================================================== */
/*      Dimensions                                                          */
/* ======================================================================== */

void ZEKSimpleCurve::Make3D()
{
    if (padfZ == nullptr)
    {
        padfZ = static_cast<double *>(
            VUQCalloc(sizeof(double), static_cast<size_t>(
                                          std::max(nPointCount, 1))));
        if (padfZ == nullptr)
        {
            flags &= ~ZEK_G_3D;
            QOXError(QE_Failure, QOXE_Generic,
                     "ZEKSimpleCurve::Make3D() failed");
            return;
        }
    }
    flags |= ZEK_G_3D;
}

void ZEKSimpleCurve::Make2D()
{
    VUQFree(padfZ);
    padfZ = nullptr;
    flags &= ~ZEK_G_3D;
}

void ZEKSimpleCurve::AddM()
{
    if (padfM == nullptr)
    {
        padfM = static_cast<double *>(
            VUQCalloc(sizeof(double), static_cast<size_t>(
                                          std::max(nPointCount, 1))));
        if (padfM == nullptr)
        {
            flags &= ~ZEK_G_MEASURED;
            QOXError(QE_Failure, QOXE_Generic,
                     "ZEKSimpleCurve::AddM() failed");
            return;
        }
    }
    flags |= ZEK_G_MEASURED;
}

void ZEKSimpleCurve::RemoveM()
{
    VUQFree(padfM);
    padfM = nullptr;
    flags &= ~ZEK_G_MEASURED;
}

void ZEKSimpleCurve::set3D(int bIs3D)
{
    if (bIs3D)
        Make3D();
    else
        Make2D();
}

void ZEKSimpleCurve::setMeasured(int bIsMeasured)
{
    if (bIsMeasured)
        AddM();
    else
        RemoveM();
}

void ZEKSimpleCurve::setCoordinateDimension(int nNewDimension)
{
    if (nNewDimension == 2)
        Make2D();
    else if (nNewDimension == 3)
        Make3D();
    setMeasured(FALSE);
}

void ZEKSimpleCurve::flattenTo2D()
{
    Make2D();
    setMeasured(FALSE);
}

/* ======================================================================== */
/*      Vertex access                                                       */
/* ======================================================================== */

int ZEKSimpleCurve::IsEmpty() const
{
    return nPointCount == 0;
}

void ZEKSimpleCurve::empty()
{
    setNumPoints(0, FALSE);
}

double ZEKSimpleCurve::getZ(int iVertex) const
{
    if (padfZ != nullptr && iVertex >= 0 && iVertex < nPointCount &&
        (flags & ZEK_G_3D))
        return padfZ[iVertex];
    return 0.0;
}

double ZEKSimpleCurve::getM(int iVertex) const
{
    if (padfM != nullptr && iVertex >= 0 && iVertex < nPointCount &&
        (flags & ZEK_G_MEASURED))
        return padfM[iVertex];
    return 0.0;
}

void ZEKSimpleCurve::getPoint(int i, ZEKPoint *poPoint) const
{
    /* Out of range there is no vertex to give: an empty point. */
    if (i < 0 || i >= nPointCount)
    {
        poPoint->empty();
        return;
    }
    poPoint->setX(paoPoints[i].x);
    poPoint->setY(paoPoints[i].y);
    if ((flags & ZEK_G_3D) && padfZ != nullptr)
        poPoint->setZ(padfZ[i]);
    if ((flags & ZEK_G_MEASURED) && padfM != nullptr)
        poPoint->setM(padfM[i]);
}

void ZEKSimpleCurve::StartPoint(ZEKPoint *poPoint) const
{
    getPoint(0, poPoint);
}

void ZEKSimpleCurve::EndPoint(ZEKPoint *poPoint) const
{
    getPoint(nPointCount - 1, poPoint);
}

void ZEKSimpleCurve::getPoints(ZEKRawPoint *paoPointsOut,
                               double *padfZOut) const
{
    if (paoPointsOut != nullptr && nPointCount != 0)
        memcpy(paoPointsOut, paoPoints,
               sizeof(ZEKRawPoint) * static_cast<size_t>(nPointCount));
    if (padfZOut != nullptr && nPointCount != 0)
    {
        if (padfZ != nullptr)
            memcpy(padfZOut, padfZ,
                   sizeof(double) * static_cast<size_t>(nPointCount));
        else
            memset(padfZOut, 0,
                   sizeof(double) * static_cast<size_t>(nPointCount));
    }
}

void ZEKSimpleCurve::getPoints(void *pabyX, int nXStride, void *pabyY,
                               int nYStride, void *pabyZ, int nZStride,
                               void *pabyM, int nMStride) const
{
    if ((pabyX != nullptr && nXStride == 0) ||
        (pabyY != nullptr && nYStride == 0) ||
        (pabyZ != nullptr && nZStride == 0) ||
        (pabyM != nullptr && nMStride == 0))
        return;

    auto at = [](void *pBase, int nStride, int i)
    {
        return static_cast<char *>(pBase) +
               static_cast<ptrdiff_t>(i) * nStride;
    };
    auto copyValues = [this, &at](void *pabyDst, int nStride,
                                  const double *padfSrc)
    {
        if (nStride == static_cast<int>(sizeof(double)))
        {
            if (nPointCount == 0)
                return;
            if (padfSrc != nullptr)
                memcpy(pabyDst, padfSrc,
                       sizeof(double) * static_cast<size_t>(nPointCount));
            else
                memset(pabyDst, 0,
                       sizeof(double) * static_cast<size_t>(nPointCount));
            return;
        }
        for (int i = 0; i < nPointCount; i++)
        {
            const double dfVal = padfSrc != nullptr ? padfSrc[i] : 0.0;
            memcpy(at(pabyDst, nStride, i), &dfVal, sizeof(double));
        }
    };

    if (nXStride == 2 * static_cast<int>(sizeof(double)) &&
        nYStride == 2 * static_cast<int>(sizeof(double)) &&
        pabyX != nullptr &&
        static_cast<char *>(pabyY) ==
            static_cast<char *>(pabyX) + sizeof(double) &&
        (pabyZ == nullptr || nZStride == static_cast<int>(sizeof(double))))
    {
        getPoints(static_cast<ZEKRawPoint *>(pabyX),
                  static_cast<double *>(pabyZ));
    }
    else
    {
        for (int i = 0; i < nPointCount; i++)
        {
            if (pabyX != nullptr)
                memcpy(at(pabyX, nXStride, i), &paoPoints[i].x,
                       sizeof(double));
            if (pabyY != nullptr)
                memcpy(at(pabyY, nYStride, i), &paoPoints[i].y,
                       sizeof(double));
        }
        if (pabyZ != nullptr)
            copyValues(pabyZ, nZStride, padfZ);
    }
    if (pabyM != nullptr)
        copyValues(pabyM, nMStride, padfM);
}

ZEKPointIterator *ZEKSimpleCurve::getPointIterator() const
{
    return new ZEKSimpleCurvePointIterator(this);
}

ZEKSimpleCurvePointIterator::~ZEKSimpleCurvePointIterator() = default;

bool ZEKSimpleCurvePointIterator::readNextPoint(ZEKPoint *p)
{
    if (iCurPoint >= poSC->getNumPoints())
        return false;
    poSC->getPoint(iCurPoint, p);
    iCurPoint++;
    return true;
}

/* ======================================================================== */
/*      Vertex edits                                                        */
/* ======================================================================== */

void ZEKSimpleCurve::setNumPoints(int nNewPointCount, int bZeroizeNewContent)
{
    if (nNewPointCount == 0)
    {
        VUQFree(paoPoints);
        paoPoints = nullptr;
        VUQFree(padfZ);
        padfZ = nullptr;
        VUQFree(padfM);
        padfM = nullptr;
        nPointCount = 0;
        return;
    }

    if (nNewPointCount > nPointCount)
    {
        if (nNewPointCount > ZEK_MAX_POINT_COUNT)
        {
            QOXError(QE_Failure, QOXE_BadArgument, "Too big point count.");
            return;
        }
        const size_t nNew = static_cast<size_t>(nNewPointCount);
        const size_t nOld = static_cast<size_t>(nPointCount);

        ZEKRawPoint *paoNewPoints = static_cast<ZEKRawPoint *>(
            VUQ_REALLOC_VERBOSE(paoPoints, sizeof(ZEKRawPoint) * nNew));
        if (paoNewPoints == nullptr)
            return;
        paoPoints = paoNewPoints;
        if (bZeroizeNewContent)
            memset(paoPoints + nOld, 0, sizeof(ZEKRawPoint) * (nNew - nOld));

        if (flags & ZEK_G_3D)
        {
            double *padfNewZ = static_cast<double *>(
                VUQ_REALLOC_VERBOSE(padfZ, sizeof(double) * nNew));
            if (padfNewZ == nullptr)
                return;
            padfZ = padfNewZ;
            if (bZeroizeNewContent)
                memset(padfZ + nOld, 0, sizeof(double) * (nNew - nOld));
        }

        if (flags & ZEK_G_MEASURED)
        {
            double *padfNewM = static_cast<double *>(
                VUQ_REALLOC_VERBOSE(padfM, sizeof(double) * nNew));
            if (padfNewM == nullptr)
                return;
            padfM = padfNewM;
            if (bZeroizeNewContent)
                memset(padfM + nOld, 0, sizeof(double) * (nNew - nOld));
        }
    }

    nPointCount = nNewPointCount;
}

void ZEKSimpleCurve::setPoint(int iPoint, ZEKPoint *poPoint)
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        setPoint(iPoint, poPoint->getX(), poPoint->getY(), poPoint->getZ(),
                 poPoint->getM());
    else if (flags & ZEK_G_3D)
        setPoint(iPoint, poPoint->getX(), poPoint->getY(), poPoint->getZ());
    else if (flags & ZEK_G_MEASURED)
        setPointM(iPoint, poPoint->getX(), poPoint->getY(), poPoint->getM());
    else
        setPoint(iPoint, poPoint->getX(), poPoint->getY());
}

void ZEKSimpleCurve::setPoint(int iPoint, double xIn, double yIn)
{
    if (iPoint < 0)
        return;
    if (iPoint >= nPointCount)
    {
        setNumPoints(iPoint + 1);
        if (nPointCount < iPoint + 1 || paoPoints == nullptr)
            return;
    }
    paoPoints[iPoint].x = xIn;
    paoPoints[iPoint].y = yIn;
}

void ZEKSimpleCurve::setPoint(int iPoint, double xIn, double yIn, double zIn)
{
    if (iPoint < 0)
        return;
    if (!(flags & ZEK_G_3D))
        Make3D();
    if (iPoint >= nPointCount)
    {
        setNumPoints(iPoint + 1);
        if (nPointCount < iPoint + 1 || paoPoints == nullptr)
            return;
    }
    paoPoints[iPoint].x = xIn;
    paoPoints[iPoint].y = yIn;
    if (padfZ != nullptr)
        padfZ[iPoint] = zIn;
}

void ZEKSimpleCurve::setPoint(int iPoint, double xIn, double yIn, double zIn,
                              double mIn)
{
    if (iPoint < 0)
        return;
    if (!(flags & ZEK_G_3D))
        Make3D();
    if (!(flags & ZEK_G_MEASURED))
        AddM();
    if (iPoint >= nPointCount)
    {
        setNumPoints(iPoint + 1);
        if (nPointCount < iPoint + 1 || paoPoints == nullptr)
            return;
    }
    paoPoints[iPoint].x = xIn;
    paoPoints[iPoint].y = yIn;
    if (padfZ != nullptr)
        padfZ[iPoint] = zIn;
    if (padfM != nullptr)
        padfM[iPoint] = mIn;
}

void ZEKSimpleCurve::setPointM(int iPoint, double xIn, double yIn, double mIn)
{
    if (iPoint < 0)
        return;
    if (!(flags & ZEK_G_MEASURED))
        AddM();
    if (iPoint >= nPointCount)
    {
        setNumPoints(iPoint + 1);
        if (nPointCount < iPoint + 1 || paoPoints == nullptr)
            return;
    }
    paoPoints[iPoint].x = xIn;
    paoPoints[iPoint].y = yIn;
    if (padfM != nullptr)
        padfM[iPoint] = mIn;
}

void ZEKSimpleCurve::setZ(int iPoint, double zIn)
{
    if (iPoint < 0)
        return;
    if (getCoordinateDimension() == 2)
        Make3D();
    if (iPoint >= nPointCount)
    {
        setNumPoints(iPoint + 1);
        if (nPointCount < iPoint + 1)
            return;
    }
    if (padfZ != nullptr)
        padfZ[iPoint] = zIn;
}

void ZEKSimpleCurve::setM(int iPoint, double mIn)
{
    if (iPoint < 0)
        return;
    if (!(flags & ZEK_G_MEASURED))
        AddM();
    if (iPoint >= nPointCount)
    {
        setNumPoints(iPoint + 1);
        if (nPointCount < iPoint + 1)
            return;
    }
    if (padfM != nullptr)
        padfM[iPoint] = mIn;
}

void ZEKSimpleCurve::addPoint(const ZEKPoint *poPoint)
{
    if (poPoint->Is3D() && poPoint->IsMeasured())
        setPoint(nPointCount, poPoint->getX(), poPoint->getY(),
                 poPoint->getZ(), poPoint->getM());
    else if (poPoint->Is3D())
        setPoint(nPointCount, poPoint->getX(), poPoint->getY(),
                 poPoint->getZ());
    else if (poPoint->IsMeasured())
        setPointM(nPointCount, poPoint->getX(), poPoint->getY(),
                  poPoint->getM());
    else
        setPoint(nPointCount, poPoint->getX(), poPoint->getY());
}

void ZEKSimpleCurve::addPoint(double x, double y)
{
    setPoint(nPointCount, x, y);
}

void ZEKSimpleCurve::addPoint(double x, double y, double z)
{
    setPoint(nPointCount, x, y, z);
}

void ZEKSimpleCurve::addPoint(double x, double y, double z, double m)
{
    setPoint(nPointCount, x, y, z, m);
}

void ZEKSimpleCurve::addPointM(double x, double y, double m)
{
    setPointM(nPointCount, x, y, m);
}

void ZEKSimpleCurve::setPoints(int nPointsIn, const ZEKRawPoint *paoPointsIn,
                               const double *padfZIn, const double *padfMIn)
{
    setNumPoints(nPointsIn, FALSE);
    if (nPointCount < nPointsIn)
        return;
    const size_t n = static_cast<size_t>(nPointsIn);

    if (n != 0)
        memcpy(paoPoints, paoPointsIn, sizeof(ZEKRawPoint) * n);

    if (padfZIn == nullptr && (flags & ZEK_G_3D))
    {
        Make2D();
    }
    else if (padfZIn != nullptr)
    {
        Make3D();
        if (padfZ != nullptr && n != 0)
            memcpy(padfZ, padfZIn, sizeof(double) * n);
    }

    if (padfMIn == nullptr && (flags & ZEK_G_MEASURED))
    {
        RemoveM();
    }
    else if (padfMIn != nullptr)
    {
        AddM();
        if (padfM != nullptr && n != 0)
            memcpy(padfM, padfMIn, sizeof(double) * n);
    }
}

void ZEKSimpleCurve::setPoints(int nPointsIn, const ZEKRawPoint *paoPointsIn,
                               const double *padfZIn)
{
    const int nOldCount = nPointCount;
    setNumPoints(nPointsIn, FALSE);
    if (nPointCount < nPointsIn)
        return;
    const size_t n = static_cast<size_t>(nPointsIn);

    if (n != 0)
        memcpy(paoPoints, paoPointsIn, sizeof(ZEKRawPoint) * n);

    if (padfZIn == nullptr && (flags & ZEK_G_3D))
    {
        Make2D();
    }
    else if (padfZIn != nullptr)
    {
        Make3D();
        if (padfZ != nullptr && n != 0)
            memcpy(padfZ, padfZIn, sizeof(double) * n);
    }

    /* M values are kept; new vertices get 0 rather than stale memory. */
    if (padfM != nullptr && nPointsIn > nOldCount)
        memset(padfM + nOldCount, 0,
               sizeof(double) * static_cast<size_t>(nPointsIn - nOldCount));
}

void ZEKSimpleCurve::setPoints(int nPointsIn, const double *padfX,
                               const double *padfY, const double *padfZIn,
                               const double *padfMIn)
{
    if (padfZIn == nullptr)
        Make2D();
    else
        Make3D();
    if (padfMIn == nullptr)
        RemoveM();
    else
        AddM();

    setNumPoints(nPointsIn, FALSE);
    if (nPointCount < nPointsIn)
        return;

    for (int i = 0; i < nPointsIn; ++i)
    {
        paoPoints[i].x = padfX[i];
        paoPoints[i].y = padfY[i];
    }
    const size_t n = static_cast<size_t>(nPointsIn);
    if (padfZIn != nullptr && padfZ != nullptr && n != 0)
        memcpy(padfZ, padfZIn, sizeof(double) * n);
    if (padfMIn != nullptr && padfM != nullptr && n != 0)
        memcpy(padfM, padfMIn, sizeof(double) * n);
}

void ZEKSimpleCurve::setPoints(int nPointsIn, const double *padfX,
                               const double *padfY, const double *padfZIn)
{
    if (padfZIn == nullptr)
        Make2D();
    else
        Make3D();

    const int nOldCount = nPointCount;
    setNumPoints(nPointsIn, FALSE);
    if (nPointCount < nPointsIn)
        return;

    for (int i = 0; i < nPointsIn; ++i)
    {
        paoPoints[i].x = padfX[i];
        paoPoints[i].y = padfY[i];
    }
    const size_t n = static_cast<size_t>(nPointsIn);
    if (padfZIn != nullptr && padfZ != nullptr && n != 0)
        memcpy(padfZ, padfZIn, sizeof(double) * n);

    if (padfM != nullptr && nPointsIn > nOldCount)
        memset(padfM + nOldCount, 0,
               sizeof(double) * static_cast<size_t>(nPointsIn - nOldCount));
}

void ZEKSimpleCurve::setPointsM(int nPointsIn, const ZEKRawPoint *paoPointsIn,
                                const double *padfMIn)
{
    const int nOldCount = nPointCount;
    setNumPoints(nPointsIn, FALSE);
    if (nPointCount < nPointsIn)
        return;
    const size_t n = static_cast<size_t>(nPointsIn);

    if (n != 0)
        memcpy(paoPoints, paoPointsIn, sizeof(ZEKRawPoint) * n);

    if (padfMIn == nullptr && (flags & ZEK_G_MEASURED))
    {
        RemoveM();
    }
    else if (padfMIn != nullptr)
    {
        AddM();
        if (padfM != nullptr && n != 0)
            memcpy(padfM, padfMIn, sizeof(double) * n);
    }

    /* Z values are kept; new vertices get 0 rather than stale memory. */
    if (padfZ != nullptr && nPointsIn > nOldCount)
        memset(padfZ + nOldCount, 0,
               sizeof(double) * static_cast<size_t>(nPointsIn - nOldCount));
}

void ZEKSimpleCurve::setPointsM(int nPointsIn, const double *padfX,
                                const double *padfY, const double *padfMIn)
{
    if (padfMIn == nullptr)
        RemoveM();
    else
        AddM();

    const int nOldCount = nPointCount;
    setNumPoints(nPointsIn, FALSE);
    if (nPointCount < nPointsIn)
        return;

    for (int i = 0; i < nPointsIn; ++i)
    {
        paoPoints[i].x = padfX[i];
        paoPoints[i].y = padfY[i];
    }
    const size_t n = static_cast<size_t>(nPointsIn);
    if (padfMIn != nullptr && padfM != nullptr && n != 0)
        memcpy(padfM, padfMIn, sizeof(double) * n);

    if (padfZ != nullptr && nPointsIn > nOldCount)
        memset(padfZ + nOldCount, 0,
               sizeof(double) * static_cast<size_t>(nPointsIn - nOldCount));
}

bool ZEKSimpleCurve::removePoint(int nIndex)
{
    if (nIndex < 0 || nIndex >= nPointCount)
        return false;
    const size_t nTail = static_cast<size_t>(nPointCount - 1 - nIndex);
    if (nTail != 0)
    {
        memmove(paoPoints + nIndex, paoPoints + nIndex + 1,
                sizeof(ZEKRawPoint) * nTail);
        if (padfZ != nullptr)
            memmove(padfZ + nIndex, padfZ + nIndex + 1, sizeof(double) * nTail);
        if (padfM != nullptr)
            memmove(padfM + nIndex, padfM + nIndex + 1, sizeof(double) * nTail);
    }
    nPointCount--;
    return true;
}

void ZEKSimpleCurve::reversePoints()
{
    for (int i = 0; i < nPointCount / 2; i++)
    {
        const int j = nPointCount - i - 1;
        std::swap(paoPoints[i], paoPoints[j]);
        if (padfZ != nullptr)
            std::swap(padfZ[i], padfZ[j]);
        if (padfM != nullptr)
            std::swap(padfM[i], padfM[j]);
    }
}

void ZEKSimpleCurve::addSubLineString(const ZEKLineString *poOtherLine,
                                      int nStartVertex, int nEndVertex)
{
    const int nOtherLineNumPoints = poOtherLine->getNumPoints();
    if (nOtherLineNumPoints == 0)
        return;

    if (nEndVertex == -1)
        nEndVertex = nOtherLineNumPoints - 1;
    if (nStartVertex < 0 || nEndVertex < 0 ||
        nStartVertex >= nOtherLineNumPoints ||
        nEndVertex >= nOtherLineNumPoints)
        return;

    const int nPointsToAdd = std::abs(nEndVertex - nStartVertex) + 1;
    const int nOldPoints = nPointCount;
    if (nPointsToAdd > INT_MAX - nOldPoints)
        return;
    setNumPoints(nOldPoints + nPointsToAdd, FALSE);
    if (nPointCount < nOldPoints + nPointsToAdd)
        return;
    const size_t nAdd = static_cast<size_t>(nPointsToAdd);

    if (nEndVertex >= nStartVertex)
    {
        memcpy(paoPoints + nOldPoints, poOtherLine->paoPoints + nStartVertex,
               sizeof(ZEKRawPoint) * nAdd);
        if (poOtherLine->padfZ != nullptr)
        {
            Make3D();
            if (padfZ != nullptr)
                memcpy(padfZ + nOldPoints, poOtherLine->padfZ + nStartVertex,
                       sizeof(double) * nAdd);
        }
        if (poOtherLine->padfM != nullptr)
        {
            AddM();
            if (padfM != nullptr)
                memcpy(padfM + nOldPoints, poOtherLine->padfM + nStartVertex,
                       sizeof(double) * nAdd);
        }
    }
    else
    {
        for (int i = 0; i < nPointsToAdd; i++)
            paoPoints[i + nOldPoints] = poOtherLine->paoPoints[nStartVertex - i];
        if (poOtherLine->padfZ != nullptr)
        {
            Make3D();
            if (padfZ != nullptr)
                for (int i = 0; i < nPointsToAdd; i++)
                    padfZ[i + nOldPoints] = poOtherLine->padfZ[nStartVertex - i];
        }
        if (poOtherLine->padfM != nullptr)
        {
            AddM();
            if (padfM != nullptr)
                for (int i = 0; i < nPointsToAdd; i++)
                    padfM[i + nOldPoints] = poOtherLine->padfM[nStartVertex - i];
        }
    }

    /* The other line has no Z (or M) for the new vertices: 0 rather than
     * stale memory. */
    if (poOtherLine->padfZ == nullptr && padfZ != nullptr)
        memset(padfZ + nOldPoints, 0, sizeof(double) * nAdd);
    if (poOtherLine->padfM == nullptr && padfM != nullptr)
        memset(padfM + nOldPoints, 0, sizeof(double) * nAdd);
}

void ZEKSimpleCurve::swapXY()
{
    for (int i = 0; i < nPointCount; i++)
        std::swap(paoPoints[i].x, paoPoints[i].y);
}

/* ======================================================================== */
/*      Reprojection                                                        */
/* ======================================================================== */

ZEKErrorCode ZEKSimpleCurve::transform(ZEKCoordinateTransformation *poCT)
{
    const size_t nCount = static_cast<size_t>(nPointCount);
    /* X, Y, Z planes, and the M values that follow the kept vertices. */
    double *padfWork = static_cast<double *>(
        VUQ_MALLOC_VERBOSE(sizeof(double) * std::max<size_t>(1, nCount * 4)));
    int *pabSuccess = static_cast<int *>(
        VUQ_CALLOC_VERBOSE(sizeof(int), std::max<size_t>(1, nCount)));
    if (padfWork == nullptr || pabSuccess == nullptr)
    {
        VUQFree(padfWork);
        VUQFree(pabSuccess);
        return ZEKERR_NOT_ENOUGH_MEMORY;
    }
    double *padfX = padfWork;
    double *padfY = padfWork + nCount;
    double *padfZWork = padfWork + 2 * nCount;
    double *padfMWork = padfWork + 3 * nCount;
    for (size_t i = 0; i < nCount; i++)
    {
        padfX[i] = paoPoints[i].x;
        padfY[i] = paoPoints[i].y;
        padfZWork[i] = padfZ != nullptr ? padfZ[i] : 0.0;
        padfMWork[i] = padfM != nullptr ? padfM[i] : 0.0;
    }

    /* The flags say which vertices moved; the return value adds nothing. */
    poCT->Transform(nPointCount, padfX, padfY, padfZWork, nullptr, pabSuccess);

    const char *pszEnablePartialReprojection = nullptr;
    bool bOptionRead = false;
    size_t nKept = 0;
    for (size_t i = 0; i < nCount; i++)
    {
        if (pabSuccess[i])
        {
            padfX[nKept] = padfX[i];
            padfY[nKept] = padfY[i];
            padfZWork[nKept] = padfZWork[i];
            padfMWork[nKept] = padfMWork[i];
            nKept++;
            continue;
        }

        if (!bOptionRead)
        {
            pszEnablePartialReprojection =
                QOXGetConfigOption("ZEK_ENABLE_PARTIAL_REPROJECTION", nullptr);
            bOptionRead = true;
        }
        if (pszEnablePartialReprojection == nullptr)
        {
            bool bHasOneValidPoint = nKept != 0;
            for (size_t k = i + 1; k < nCount && !bHasOneValidPoint; k++)
                bHasOneValidPoint = pabSuccess[k] != 0;
            if (bHasOneValidPoint && !gbPartialReprojectionHintGiven.exchange(true))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Full reprojection failed, but partial is possible "
                         "if you define ZEK_ENABLE_PARTIAL_REPROJECTION "
                         "configuration option to TRUE");
            }
            VUQFree(padfWork);
            VUQFree(pabSuccess);
            return ZEKERR_FAILURE;
        }
        if (!QOXTestBool(pszEnablePartialReprojection))
        {
            VUQFree(padfWork);
            VUQFree(pabSuccess);
            return ZEKERR_FAILURE;
        }
    }

    if (nKept == 0 && nCount != 0)
    {
        VUQFree(padfWork);
        VUQFree(pabSuccess);
        return ZEKERR_FAILURE;
    }

    setPoints(static_cast<int>(nKept), padfX, padfY,
              padfZ != nullptr ? padfZWork : nullptr,
              padfM != nullptr ? padfMWork : nullptr);
    VUQFree(padfWork);
    VUQFree(pabSuccess);

    assignSpatialReference(
        const_cast<ZEKSpatialReference *>(poCT->GetTargetCS()));
    return ZEKERR_NONE;
}

/* ======================================================================== */
/*      Envelope and comparison                                             */
/* ======================================================================== */

void ZEKSimpleCurve::getEnvelope(ZEKEnvelope *psEnvelope) const
{
    if (IsEmpty())
    {
        psEnvelope->MinX = 0;
        psEnvelope->MaxX = 0;
        psEnvelope->MinY = 0;
        psEnvelope->MaxY = 0;
        return;
    }
    double dfMinX = paoPoints[0].x;
    double dfMaxX = dfMinX;
    double dfMinY = paoPoints[0].y;
    double dfMaxY = dfMinY;
    for (int i = 1; i < nPointCount; i++)
    {
        dfMinX = std::min(dfMinX, paoPoints[i].x);
        dfMaxX = std::max(dfMaxX, paoPoints[i].x);
        dfMinY = std::min(dfMinY, paoPoints[i].y);
        dfMaxY = std::max(dfMaxY, paoPoints[i].y);
    }
    psEnvelope->MinX = dfMinX;
    psEnvelope->MaxX = dfMaxX;
    psEnvelope->MinY = dfMinY;
    psEnvelope->MaxY = dfMaxY;
}

void ZEKSimpleCurve::getEnvelope(ZEKEnvelope3D *psEnvelope) const
{
    getEnvelope(static_cast<ZEKEnvelope *>(psEnvelope));
    if (IsEmpty() || padfZ == nullptr)
    {
        psEnvelope->MinZ = 0;
        psEnvelope->MaxZ = 0;
        return;
    }
    double dfMinZ = padfZ[0];
    double dfMaxZ = dfMinZ;
    for (int i = 1; i < nPointCount; i++)
    {
        dfMinZ = std::min(dfMinZ, padfZ[i]);
        dfMaxZ = std::max(dfMaxZ, padfZ[i]);
    }
    psEnvelope->MinZ = dfMinZ;
    psEnvelope->MaxZ = dfMaxZ;
}

int ZEKSimpleCurve::Equals(const ZEKGeometry *poOther) const
{
    if (poOther == this)
        return TRUE;
    if (poOther == nullptr || poOther->getGeometryType() != getGeometryType())
        return FALSE;
    if (IsEmpty() && poOther->IsEmpty())
        return TRUE;

    const ZEKSimpleCurve *poOLine = poOther->toSimpleCurve();
    if (getNumPoints() != poOLine->getNumPoints())
        return FALSE;
    for (int iPoint = 0; iPoint < getNumPoints(); iPoint++)
    {
        if (getX(iPoint) != poOLine->getX(iPoint) ||
            getY(iPoint) != poOLine->getY(iPoint) ||
            getZ(iPoint) != poOLine->getZ(iPoint))
            return FALSE;
    }
    return TRUE;
}

/* ======================================================================== */
/*      WKB                                                                 */
/* ======================================================================== */

size_t ZEKSimpleCurve::WkbSize() const
{
    return 9 + static_cast<size_t>(nPointCount) * CoordinateDimension() * 8;
}

ZEKErrorCode ZEKSimpleCurve::importFromWkb(const unsigned char *pabyData,
                                           size_t nSize,
                                           ZEKwkbVariant eWkbVariant,
                                           size_t &nBytesConsumedOut)
{
    nBytesConsumedOut = 0;
    /* The dimension comes from the record alone, not from earlier content. */
    flags &= ~(ZEK_G_3D | ZEK_G_MEASURED);

    ZEKwkbByteOrder eByteOrder = wkbNDR;
    size_t nDataOffset = 0;
    int nNewNumPoints = 0;
    const ZEKErrorCode eErr = importPreambleOfCollectionFromWkb(
        pabyData, nSize, nDataOffset, eByteOrder, 16, nNewNumPoints,
        eWkbVariant);
    if (eErr != ZEKERR_NONE)
        return eErr;

    const size_t nDim = static_cast<size_t>(CoordinateDimension());
    const size_t nPointSize = 8 * nDim;
    if (nNewNumPoints < 0 ||
        static_cast<size_t>(nNewNumPoints) >
            std::numeric_limits<size_t>::max() / nPointSize)
        return ZEKERR_CORRUPT_DATA;
    const size_t nBufferMinSize =
        nPointSize * static_cast<size_t>(nNewNumPoints);
    if (nSize != static_cast<size_t>(-1) && nBufferMinSize > nSize)
    {
        QOXError(QE_Failure, QOXE_Generic, "Length of input WKB is too small");
        return ZEKERR_NOT_ENOUGH_DATA;
    }

    setNumPoints(nNewNumPoints, FALSE);
    if (nPointCount < nNewNumPoints)
        return ZEKERR_FAILURE;

    nBytesConsumedOut = 9 + nBufferMinSize;

    const unsigned char *pabyPoints = pabyData + nDataOffset;
    const bool bSwap = ZEKWkbNeedSwap(eByteOrder);
    const size_t n = static_cast<size_t>(nNewNumPoints);
    const bool bHasZ = (flags & ZEK_G_3D) != 0;
    const bool bHasM = (flags & ZEK_G_MEASURED) != 0;

    if (!bHasZ && !bHasM)
    {
        if (n != 0)
            memcpy(paoPoints, pabyPoints, 16 * n);
        if (bSwap)
            ZEKWkbSwapDoubles(paoPoints, 2 * n);
        return ZEKERR_NONE;
    }

    for (size_t i = 0; i < n; i++)
    {
        const unsigned char *pabyTuple = pabyPoints + i * nPointSize;
        memcpy(&paoPoints[i], pabyTuple, 16);
        size_t nOffset = 16;
        if (bHasZ)
        {
            memcpy(padfZ + i, pabyTuple + nOffset, 8);
            nOffset += 8;
        }
        if (bHasM)
            memcpy(padfM + i, pabyTuple + nOffset, 8);
    }
    if (bSwap)
    {
        ZEKWkbSwapDoubles(paoPoints, 2 * n);
        if (bHasZ)
            ZEKWkbSwapDoubles(padfZ, n);
        if (bHasM)
            ZEKWkbSwapDoubles(padfM, n);
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSimpleCurve::exportToWkb(ZEKwkbByteOrder eByteOrder,
                                         unsigned char *pabyData,
                                         ZEKwkbVariant eWkbVariant) const
{
    pabyData[0] = ZEKWkbByteOrderByte(eByteOrder);

    uint32_t nGType;
    if (eWkbVariant == wkbVariantIso)
        nGType = static_cast<uint32_t>(getIsoGeometryType());
    else if (eWkbVariant == wkbVariantHalvex1)
    {
        nGType = static_cast<uint32_t>(ZEK_GT_Flatten(getGeometryType()));
        if (flags & ZEK_G_3D)
            nGType |= 0x80000000U;
        if (flags & ZEK_G_MEASURED)
            nGType |= 0x40000000U;
    }
    else
        nGType = static_cast<uint32_t>(getGeometryType());
    ZEKWkbWriteUInt32(pabyData + 1, nGType, eByteOrder);
    ZEKWkbWriteUInt32(pabyData + 5, static_cast<uint32_t>(nPointCount),
                      eByteOrder);

    unsigned char *pabyPoints = pabyData + 9;
    const size_t n = static_cast<size_t>(nPointCount);
    const bool bHasZ = (flags & ZEK_G_3D) != 0;
    const bool bHasM = (flags & ZEK_G_MEASURED) != 0;
    const bool bSwap = ZEKWkbNeedSwap(eByteOrder);

    if (!bHasZ && !bHasM)
    {
        if (n != 0)
            memcpy(pabyPoints, paoPoints, 16 * n);
        if (bSwap)
            ZEKWkbSwapDoubles(pabyPoints, 2 * n);
        return ZEKERR_NONE;
    }

    const size_t nPointSize = 8 * static_cast<size_t>(CoordinateDimension());
    for (size_t i = 0; i < n; i++)
    {
        unsigned char *pabyTuple = pabyPoints + i * nPointSize;
        memcpy(pabyTuple, &paoPoints[i], 16);
        size_t nOffset = 16;
        if (bHasZ)
        {
            const double dfZ = padfZ != nullptr ? padfZ[i] : 0.0;
            memcpy(pabyTuple + nOffset, &dfZ, 8);
            nOffset += 8;
        }
        if (bHasM)
        {
            const double dfM = padfM != nullptr ? padfM[i] : 0.0;
            memcpy(pabyTuple + nOffset, &dfM, 8);
        }
    }
    if (bSwap)
        ZEKWkbSwapDoubles(pabyPoints, n * static_cast<size_t>(
                                              CoordinateDimension()));
    return ZEKERR_NONE;
}

/* ======================================================================== */
/*      WKT                                                                 */
/* ======================================================================== */

ZEKErrorCode ZEKSimpleCurve::importFromWkt(const char **ppszInput)
{
    const char *pszInput = *ppszInput;
    int bHasZ = FALSE;
    int bHasM = FALSE;
    bool bIsEmpty = false;
    const ZEKErrorCode eErr =
        importPreambleFromWkt(&pszInput, &bHasZ, &bHasM, &bIsEmpty);
    flags = 0;
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (bHasZ)
        flags |= ZEK_G_3D;
    if (bHasM)
        flags |= ZEK_G_MEASURED;
    if (bIsEmpty)
    {
        *ppszInput = pszInput;
        return ZEKERR_NONE;
    }

    /* The preamble emptied the curve: the reader fills the curve's own
     * arrays, which it grows as it needs. */
    int nMaxPoints = 0;
    int nFlagsLocal = static_cast<int>(flags);
    pszInput = ZEKWktReadPointsM(pszInput, &paoPoints, &padfZ, &padfM,
                                 &nFlagsLocal, &nMaxPoints, &nPointCount);
    if (pszInput == nullptr)
    {
        /* Arrays and flags may disagree after a partial read. */
        flags |= static_cast<unsigned int>(nFlagsLocal) &
                 (ZEK_G_3D | ZEK_G_MEASURED);
        empty();
        return ZEKERR_CORRUPT_DATA;
    }

    if ((nFlagsLocal & ZEK_G_3D) && !(flags & ZEK_G_3D))
        set3D(TRUE);
    if ((nFlagsLocal & ZEK_G_MEASURED) && !(flags & ZEK_G_MEASURED))
        setMeasured(TRUE);

    *ppszInput = pszInput;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSimpleCurve::importFromWKTListOnly(const char **ppszInput,
                                                   int bHasZ, int bHasM,
                                                   ZEKRawPoint *&paoPointsIn,
                                                   int &nMaxPointsIn,
                                                   double *&padfZIn)
{
    int nFlagsLocal = static_cast<int>(flags);
    if (nFlagsLocal == 0)
    {
        if (bHasZ)
            nFlagsLocal |= ZEK_G_3D;
        if (bHasM)
            nFlagsLocal |= ZEK_G_MEASURED;
    }

    double *padfMLocal = nullptr;
    int nPointsRead = 0;
    const char *pszInput =
        ZEKWktReadPointsM(*ppszInput, &paoPointsIn, &padfZIn, &padfMLocal,
                          &nFlagsLocal, &nMaxPointsIn, &nPointsRead);
    if (pszInput == nullptr)
    {
        VUQFree(padfMLocal);
        return ZEKERR_CORRUPT_DATA;
    }

    if ((nFlagsLocal & ZEK_G_3D) && !(flags & ZEK_G_3D))
    {
        flags |= ZEK_G_3D;
        bHasZ = TRUE;
    }
    if ((nFlagsLocal & ZEK_G_MEASURED) && !(flags & ZEK_G_MEASURED))
    {
        flags |= ZEK_G_MEASURED;
        bHasM = TRUE;
    }

    if (bHasM && padfMLocal != nullptr)
    {
        if (bHasZ)
            setPoints(nPointsRead, paoPointsIn, padfZIn, padfMLocal);
        else
            setPointsM(nPointsRead, paoPointsIn, padfMLocal);
    }
    else
    {
        setPoints(nPointsRead, paoPointsIn, padfZIn);
    }

    VUQFree(padfMLocal);
    *ppszInput = pszInput;
    return ZEKERR_NONE;
}

std::string ZEKSimpleCurve::exportToWkt(const ZEKWktOptions &opts,
                                        ZEKErrorCode *err) const
{
    try
    {
        std::string wkt = getGeometryName() + wktTypeString(opts.variant);
        if (IsEmpty())
        {
            wkt += "EMPTY";
        }
        else
        {
            const bool bHasZ = (flags & ZEK_G_3D) != 0;
            const bool bHasM = (flags & ZEK_G_MEASURED) != 0 &&
                               opts.variant == wkbVariantIso;
            wkt += '(';
            for (int i = 0; i < nPointCount; i++)
            {
                if (i > 0)
                    wkt += ',';
                wkt += ZEKMakeWktCoordinateM(
                    paoPoints[i].x, paoPoints[i].y,
                    padfZ != nullptr ? padfZ[i] : 0.0,
                    padfM != nullptr ? padfM[i] : 0.0, bHasZ, bHasM, opts);
            }
            wkt += ')';
        }
        if (err)
            *err = ZEKERR_NONE;
        return wkt;
    }
    catch (const std::bad_alloc &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        if (err)
            *err = ZEKERR_FAILURE;
        return std::string();
    }
}

/* ======================================================================== */
/*      Iterators by index                                                  */
/* ======================================================================== */

struct ZEKSimpleCurve::ConstIterator::Private
{
    mutable ZEKPoint m_oPoint{};
    const ZEKSimpleCurve *m_poSelf = nullptr;
    int m_nPos = 0;
};

ZEKSimpleCurve::ConstIterator::ConstIterator(const ZEKSimpleCurve *poSelf,
                                             int nPos)
    : m_poPrivate(new Private())
{
    m_poPrivate->m_poSelf = poSelf;
    m_poPrivate->m_nPos = nPos;
}

ZEKSimpleCurve::ConstIterator::ConstIterator(ConstIterator &&) noexcept =
    default;

ZEKSimpleCurve::ConstIterator::~ConstIterator() = default;

const ZEKPoint &ZEKSimpleCurve::ConstIterator::operator*() const
{
    m_poPrivate->m_poSelf->getPoint(m_poPrivate->m_nPos,
                                    &m_poPrivate->m_oPoint);
    return m_poPrivate->m_oPoint;
}

ZEKSimpleCurve::ConstIterator &ZEKSimpleCurve::ConstIterator::operator++()
{
    ++m_poPrivate->m_nPos;
    return *this;
}

bool ZEKSimpleCurve::ConstIterator::operator!=(const ConstIterator &it) const
{
    return m_poPrivate->m_nPos != it.m_poPrivate->m_nPos;
}

ZEKSimpleCurve::ConstIterator ZEKSimpleCurve::begin() const
{
    return ConstIterator(this, 0);
}

ZEKSimpleCurve::ConstIterator ZEKSimpleCurve::end() const
{
    return ConstIterator(this, nPointCount);
}

struct ZEKSimpleCurve::Iterator::Private
{
    bool m_bUpdateChecked = true;
    ZEKPoint m_oPoint{};
    ZEKSimpleCurve *m_poSelf = nullptr;
    int m_nPos = 0;
};

ZEKSimpleCurve::Iterator::Iterator(ZEKSimpleCurve *poSelf, int nPos)
    : m_poPrivate(new Private())
{
    m_poPrivate->m_poSelf = poSelf;
    m_poPrivate->m_nPos = nPos;
}

ZEKSimpleCurve::Iterator::Iterator(Iterator &&) noexcept = default;

ZEKSimpleCurve::Iterator::~Iterator()
{
    if (m_poPrivate)
        update();
}

void ZEKSimpleCurve::Iterator::update()
{
    if (!m_poPrivate->m_bUpdateChecked)
    {
        ZEKPoint oPointBefore;
        m_poPrivate->m_poSelf->getPoint(m_poPrivate->m_nPos, &oPointBefore);
        if (!oPointBefore.Equals(&m_poPrivate->m_oPoint))
            m_poPrivate->m_poSelf->setPoint(m_poPrivate->m_nPos,
                                            &m_poPrivate->m_oPoint);
        m_poPrivate->m_bUpdateChecked = true;
    }
}

ZEKPoint &ZEKSimpleCurve::Iterator::operator*()
{
    update();
    m_poPrivate->m_poSelf->getPoint(m_poPrivate->m_nPos,
                                    &m_poPrivate->m_oPoint);
    m_poPrivate->m_bUpdateChecked = false;
    return m_poPrivate->m_oPoint;
}

ZEKSimpleCurve::Iterator &ZEKSimpleCurve::Iterator::operator++()
{
    update();
    ++m_poPrivate->m_nPos;
    return *this;
}

bool ZEKSimpleCurve::Iterator::operator!=(const Iterator &it) const
{
    return m_poPrivate->m_nPos != it.m_poPrivate->m_nPos;
}

ZEKSimpleCurve::Iterator ZEKSimpleCurve::begin()
{
    return Iterator(this, 0);
}

ZEKSimpleCurve::Iterator ZEKSimpleCurve::end()
{
    return Iterator(this, nPointCount);
}
