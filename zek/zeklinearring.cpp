/*
 * zeklinearring.cpp: the linear ring: headerless WKB bodies in the owning
 * polygon's layout, orientation and point location.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

ZEKLinearRing::ZEKLinearRing(const ZEKLinearRing &other) = default;

ZEKLinearRing::ZEKLinearRing(const ZEKLinearRing *poSrcRing)
{
    if (poSrcRing == nullptr)
    {
        QOXDebug("ZEK", "ZEKLinearRing::ZEKLinearRing(ZEKLinearRing*poSrcRing)"
                        " - passed in ring is NULL!");
        return;
    }

    setNumPoints(poSrcRing->getNumPoints(), FALSE);
    if (nPointCount < poSrcRing->getNumPoints())
        return;
    const size_t n = static_cast<size_t>(nPointCount);
    if (n != 0)
        memcpy(paoPoints, poSrcRing->paoPoints, sizeof(ZEKRawPoint) * n);
    if (poSrcRing->padfZ != nullptr)
    {
        Make3D();
        if (padfZ != nullptr && n != 0)
            memcpy(padfZ, poSrcRing->padfZ, sizeof(double) * n);
    }
}

ZEKLinearRing::~ZEKLinearRing() = default;

ZEKLinearRing &ZEKLinearRing::operator=(const ZEKLinearRing &other)
{
    if (this != &other)
        ZEKLineString::operator=(other);
    return *this;
}

ZEKGeometry *ZEKLinearRing::clone() const
{
    return new (std::nothrow) ZEKLinearRing(*this);
}

const char *ZEKLinearRing::getGeometryName() const
{
    return "LINEARRING";
}

size_t ZEKLinearRing::WkbSize() const
{
    return 0;
}

ZEKErrorCode ZEKLinearRing::importFromWkb(const unsigned char * /*pabyData*/,
                                          size_t /*nSize*/,
                                          ZEKwkbVariant /*eWkbVariant*/,
                                          size_t & /*nBytesConsumedOut*/)
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode ZEKLinearRing::exportToWkb(ZEKwkbByteOrder /*eByteOrder*/,
                                        unsigned char * /*pabyData*/,
                                        ZEKwkbVariant /*eWkbVariant*/) const
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}

/* ------------------------------------------------------------------------ */
/*      Ring body                                                           */
/* ------------------------------------------------------------------------ */

namespace
{
size_t ZEKRingTupleSize(int _flags)
{
    const bool bHasZ = (_flags & ZEKGeometry::ZEK_G_3D) != 0;
    const bool bHasM = (_flags & ZEKGeometry::ZEK_G_MEASURED) != 0;
    if (bHasZ && bHasM)
        return 32;
    if (bHasZ || bHasM)
        return 24;
    return 16;
}
}  // namespace

size_t ZEKLinearRing::_WkbSize(int _flags) const
{
    return 4 + static_cast<size_t>(nPointCount) * ZEKRingTupleSize(_flags);
}

ZEKErrorCode ZEKLinearRing::_exportToWkb(ZEKwkbByteOrder eByteOrder, int _flags,
                                         unsigned char *pabyData) const
{
    ZEKWkbWriteUInt32(pabyData, static_cast<uint32_t>(nPointCount), eByteOrder);

    unsigned char *pabyPoints = pabyData + 4;
    const size_t n = static_cast<size_t>(nPointCount);
    const bool bHasZ = (_flags & ZEK_G_3D) != 0;
    const bool bHasM = (_flags & ZEK_G_MEASURED) != 0;
    const size_t nTupleSize = ZEKRingTupleSize(_flags);

    if (!bHasZ && !bHasM)
    {
        if (n != 0)
            memcpy(pabyPoints, paoPoints, 16 * n);
    }
    else
    {
        for (size_t i = 0; i < n; i++)
        {
            unsigned char *pabyTuple = pabyPoints + i * nTupleSize;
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
    }
    if (ZEKWkbNeedSwap(eByteOrder))
        ZEKWkbSwapDoubles(pabyPoints, n * (nTupleSize / 8));
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKLinearRing::_importFromWkb(ZEKwkbByteOrder eByteOrder,
                                           int _flags,
                                           const unsigned char *pabyData,
                                           size_t nSize,
                                           size_t &nBytesConsumedOut)
{
    nBytesConsumedOut = 0;
    if (nSize < 4)
        return ZEKERR_NOT_ENOUGH_DATA;

    const int32_t nNewNumPoints =
        static_cast<int32_t>(ZEKWkbReadUInt32(pabyData, eByteOrder));
    const size_t nTupleSize = ZEKRingTupleSize(_flags);
    if (nNewNumPoints < 0 ||
        static_cast<size_t>(nNewNumPoints) >
            std::numeric_limits<size_t>::max() / nTupleSize)
        return ZEKERR_CORRUPT_DATA;
    const size_t nBytes = nTupleSize * static_cast<size_t>(nNewNumPoints);

    if (nSize != static_cast<size_t>(-1) && nSize - 4 < nBytes)
    {
        QOXError(QE_Failure, QOXE_Generic, "Length of input WKB is too small");
        return ZEKERR_NOT_ENOUGH_DATA;
    }

    setNumPoints(nNewNumPoints, FALSE);
    /* A ring read short would leave the polygon reading its next ring from
     * the middle of this one. */
    if (nPointCount < nNewNumPoints)
        return ZEKERR_FAILURE;

    const bool bHasZ = (_flags & ZEK_G_3D) != 0;
    const bool bHasM = (_flags & ZEK_G_MEASURED) != 0;
    if (bHasZ)
        Make3D();
    else
        Make2D();
    if (bHasM)
        AddM();
    else
        RemoveM();

    nBytesConsumedOut = 4 + nBytes;

    const unsigned char *pabyPoints = pabyData + 4;
    const size_t n = static_cast<size_t>(nNewNumPoints);
    if (!bHasZ && !bHasM)
    {
        if (n != 0)
            memcpy(paoPoints, pabyPoints, 16 * n);
    }
    else
    {
        for (size_t i = 0; i < n; i++)
        {
            const unsigned char *pabyTuple = pabyPoints + i * nTupleSize;
            memcpy(&paoPoints[i], pabyTuple, 16);
            size_t nOffset = 16;
            if (bHasZ)
            {
                if (padfZ != nullptr)
                    memcpy(padfZ + i, pabyTuple + nOffset, 8);
                nOffset += 8;
            }
            if (bHasM && padfM != nullptr)
                memcpy(padfM + i, pabyTuple + nOffset, 8);
        }
    }
    if (ZEKWkbNeedSwap(eByteOrder))
    {
        ZEKWkbSwapDoubles(paoPoints, 2 * n);
        if (bHasZ && padfZ != nullptr)
            ZEKWkbSwapDoubles(padfZ, n);
        if (bHasM && padfM != nullptr)
            ZEKWkbSwapDoubles(padfM, n);
    }
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Orientation and point location                                      */
/* ------------------------------------------------------------------------ */

int ZEKLinearRing::isClockwise() const
{
    if (nPointCount < 2)
        return TRUE;

    /* The lowest (then rightmost) vertex is a convex corner: the turn there
     * gives the orientation. */
    bool bUseFallback = false;
    int v = 0;
    for (int i = 1; i < nPointCount - 1; i++)
    {
        if (paoPoints[i].y < paoPoints[v].y ||
            (paoPoints[i].y == paoPoints[v].y &&
             paoPoints[i].x > paoPoints[v].x))
        {
            v = i;
            bUseFallback = false;
        }
        else if (paoPoints[i].y == paoPoints[v].y &&
                 paoPoints[i].x == paoPoints[v].x)
        {
            /* A pinched ring: the corner is not unique. */
            bUseFallback = true;
        }
    }

    auto nearlyEqual = [this](int a, int b)
    {
        constexpr double EPSILON = 1.0E-5;
        return std::fabs(paoPoints[a].x - paoPoints[b].x) < EPSILON &&
               std::fabs(paoPoints[a].y - paoPoints[b].y) < EPSILON;
    };

    int iPrev = v - 1;
    if (iPrev < 0)
        iPrev = nPointCount - 2;
    if (nearlyEqual(iPrev, v))
        bUseFallback = true;

    int iNext = v + 1;
    if (iNext >= nPointCount - 1)
        iNext = 0;
    if (nearlyEqual(iNext, v))
        bUseFallback = true;

    if (!bUseFallback)
    {
        const double dx0 = paoPoints[iPrev].x - paoPoints[v].x;
        const double dy0 = paoPoints[iPrev].y - paoPoints[v].y;
        const double dx1 = paoPoints[iNext].x - paoPoints[v].x;
        const double dy1 = paoPoints[iNext].y - paoPoints[v].y;
        const double dfCrossProduct = dx1 * dy0 - dx0 * dy1;
        if (dfCrossProduct > 0)
            return FALSE;
        if (dfCrossProduct < 0)
            return TRUE;
    }

    /* Degenerate corner: the sign of the shoelace sum decides. */
    const int n = nPointCount;
    double dfSum = paoPoints[0].x * (paoPoints[1].y - paoPoints[n - 1].y);
    for (int i = 1; i < n - 1; i++)
        dfSum += paoPoints[i].x * (paoPoints[i + 1].y - paoPoints[i - 1].y);
    dfSum += paoPoints[n - 1].x * (paoPoints[0].y - paoPoints[n - 2].y);
    return dfSum < 0;
}

void ZEKLinearRing::reverseWindingOrder()
{
    reversePoints();
}

void ZEKLinearRing::closeRings()
{
    if (nPointCount < 2)
        return;
    if (getX(0) != getX(nPointCount - 1) || getY(0) != getY(nPointCount - 1) ||
        getZ(0) != getZ(nPointCount - 1))
    {
        ZEKPoint oFirstPoint;
        getPoint(0, &oFirstPoint);
        setPoint(nPointCount, &oFirstPoint);
    }
}

ZEKErrorCode ZEKLinearRing::transform(ZEKCoordinateTransformation *poCT)
{
    const bool bIsClosed = nPointCount > 2 && get_IsClosed();
    const ZEKErrorCode eErr = ZEKLineString::transform(poCT);
    if (eErr == ZEKERR_NONE && bIsClosed && !get_IsClosed())
    {
        QOXDebug("ZEK", "Linearring is not closed after coordinate "
                        "transformation. Forcing last point to be identical to "
                        "first one");
        /* Dropped end vertices or rounding must not open the ring. */
        ZEKPoint oStartPoint;
        StartPoint(&oStartPoint);
        setPoint(nPointCount - 1, &oStartPoint);
    }
    return eErr;
}

int ZEKLinearRing::isPointInRing(const ZEKPoint *poPoint,
                                 int bTestEnvelope) const
{
    if (poPoint == nullptr)
    {
        QOXDebug("ZEK", "ZEKLinearRing::isPointInRing(const ZEKPoint* poPoint)"
                        " - passed point is NULL!");
        return FALSE;
    }
    if (poPoint->IsEmpty())
        return FALSE;
    if (nPointCount < 4)
        return FALSE;

    const double dfTestX = poPoint->getX();
    const double dfTestY = poPoint->getY();

    if (bTestEnvelope)
    {
        ZEKEnvelope extent;
        getEnvelope(&extent);
        if (!(dfTestX >= extent.MinX && dfTestX <= extent.MaxX &&
              dfTestY >= extent.MinY && dfTestY <= extent.MaxY))
            return FALSE;
    }

    /* Crossings of a ray towards +X. */
    int iNumCrossings = 0;
    for (int iPoint = 1; iPoint < nPointCount; iPoint++)
    {
        const int iPointPrev = iPoint - 1;
        const double x1 = paoPoints[iPoint].x - dfTestX;
        const double y1 = paoPoints[iPoint].y - dfTestY;
        const double x2 = paoPoints[iPointPrev].x - dfTestX;
        const double y2 = paoPoints[iPointPrev].y - dfTestY;
        if ((y1 > 0 && y2 <= 0) || (y2 > 0 && y1 <= 0))
        {
            const double dfIntersection = (x1 * y2 - x2 * y1) / (y2 - y1);
            if (dfIntersection > 0.0)
                iNumCrossings++;
        }
    }
    return (iNumCrossings % 2) == 1;
}

int ZEKLinearRing::isPointOnRingBoundary(const ZEKPoint *poPoint,
                                         int bTestEnvelope) const
{
    if (poPoint == nullptr)
    {
        QOXDebug("ZEK",
                 "ZEKLinearRing::isPointOnRingBoundary(const ZEKPoint* "
                 "poPoint) - passed point is NULL!");
        return FALSE;
    }
    if (nPointCount < 4)
        return FALSE;

    const double dfTestX = poPoint->getX();
    const double dfTestY = poPoint->getY();

    if (bTestEnvelope)
    {
        ZEKEnvelope extent;
        getEnvelope(&extent);
        if (!(dfTestX >= extent.MinX && dfTestX <= extent.MaxX &&
              dfTestY >= extent.MinY && dfTestY <= extent.MaxY))
            return FALSE;
    }

    for (int iPoint = 1; iPoint < nPointCount; iPoint++)
    {
        const int iPointPrev = iPoint - 1;
        const double dx1 = dfTestX - paoPoints[iPoint].x;
        const double dy1 = dfTestY - paoPoints[iPoint].y;
        const double dx2 = dfTestX - paoPoints[iPointPrev].x;
        const double dy2 = dfTestY - paoPoints[iPointPrev].y;
        const double dfEdgeX = paoPoints[iPoint].x - paoPoints[iPointPrev].x;
        const double dfEdgeY = paoPoints[iPoint].y - paoPoints[iPointPrev].y;
        if (dx1 * dy2 - dy1 * dx2 == 0 && (dfEdgeX != 0 || dfEdgeY != 0))
        {
            const double dfDot = dx2 * dfEdgeX + dy2 * dfEdgeY;
            const double dfSquaredLength = dfEdgeX * dfEdgeX + dfEdgeY * dfEdgeY;
            if (dfDot >= 0 && dfDot <= dfSquaredLength)
                return TRUE;
        }
    }
    return FALSE;
}

/* ------------------------------------------------------------------------ */
/*      Casts                                                               */
/* ------------------------------------------------------------------------ */

ZEKLineString *ZEKLinearRing::CastToLineString(ZEKLinearRing *poLR)
{
    return TransferMembersAndDestroy(poLR, new ZEKLineString());
}

ZEKLineString *ZEKLinearRing::CasterToLineString(ZEKCurve *poCurve)
{
    return ZEKLinearRing::CastToLineString(poCurve->toLinearRing());
}

ZEKCurveCasterToLineString ZEKLinearRing::GetCasterToLineString() const
{
    return ZEKLinearRing::CasterToLineString;
}

namespace
{
ZEKLinearRing *ZEKCasterLinearRingToLinearRing(ZEKCurve *poCurve)
{
    return poCurve->toLinearRing();
}
}  // namespace

ZEKCurveCasterToLinearRing ZEKLinearRing::GetCasterToLinearRing() const
{
    return ZEKCasterLinearRingToLinearRing;
}
