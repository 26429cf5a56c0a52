/*
 * zekpoint.cpp: the point geometry.
 */
#include "zek_geometry.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cmath>
#include <limits>
#include <new>
#include <utility>

ZEKPoint::ZEKPoint() = default;

ZEKPoint::ZEKPoint(double xIn, double yIn) : x(xIn), y(yIn)
{
    if (!std::isnan(x) && !std::isnan(y))
        flags |= ZEK_G_NOT_EMPTY_POINT;
}

ZEKPoint::ZEKPoint(double xIn, double yIn, double zIn) : x(xIn), y(yIn), z(zIn)
{
    flags |= ZEK_G_3D;
    if (!std::isnan(x) && !std::isnan(y))
        flags |= ZEK_G_NOT_EMPTY_POINT;
}

ZEKPoint::ZEKPoint(double xIn, double yIn, double zIn, double mIn)
    : x(xIn), y(yIn), z(zIn), m(mIn)
{
    flags |= ZEK_G_3D | ZEK_G_MEASURED;
    if (!std::isnan(x) && !std::isnan(y))
        flags |= ZEK_G_NOT_EMPTY_POINT;
}

ZEKPoint::ZEKPoint(const ZEKPoint &other) = default;

ZEKPoint::~ZEKPoint() = default;

ZEKPoint &ZEKPoint::operator=(const ZEKPoint &other)
{
    if (this != &other)
    {
        ZEKGeometry::operator=(other);
        x = other.x;
        y = other.y;
        z = other.z;
        m = other.m;
    }
    return *this;
}

ZEKPoint *ZEKPoint::createXYM(double xIn, double yIn, double mIn)
{
    ZEKPoint *poPoint = new ZEKPoint(xIn, yIn, 0.0, mIn);
    poPoint->flags &= ~ZEK_G_3D;
    return poPoint;
}

int ZEKPoint::getDimension() const
{
    return 0;
}

int ZEKPoint::IsEmpty() const
{
    return (flags & ZEK_G_NOT_EMPTY_POINT) == 0;
}

void ZEKPoint::empty()
{
    x = 0.0;
    y = 0.0;
    z = 0.0;
    m = 0.0;
    flags &= ~ZEK_G_NOT_EMPTY_POINT;
}

ZEKGeometry *ZEKPoint::clone() const
{
    return new (std::nothrow) ZEKPoint(*this);
}

void ZEKPoint::getEnvelope(ZEKEnvelope *psEnvelope) const
{
    psEnvelope->MinX = x;
    psEnvelope->MaxX = x;
    psEnvelope->MinY = y;
    psEnvelope->MaxY = y;
}

void ZEKPoint::getEnvelope(ZEKEnvelope3D *psEnvelope) const
{
    psEnvelope->MinX = x;
    psEnvelope->MaxX = x;
    psEnvelope->MinY = y;
    psEnvelope->MaxY = y;
    psEnvelope->MinZ = z;
    psEnvelope->MaxZ = z;
}

void ZEKPoint::setX(double xIn)
{
    x = xIn;
    if (std::isnan(x) || std::isnan(y))
        flags &= ~ZEK_G_NOT_EMPTY_POINT;
    else
        flags |= ZEK_G_NOT_EMPTY_POINT;
}

void ZEKPoint::setY(double yIn)
{
    y = yIn;
    if (std::isnan(x) || std::isnan(y))
        flags &= ~ZEK_G_NOT_EMPTY_POINT;
    else
        flags |= ZEK_G_NOT_EMPTY_POINT;
}

size_t ZEKPoint::WkbSize() const
{
    size_t nSize = 21;
    if (flags & ZEK_G_3D)
        nSize += 8;
    if (flags & ZEK_G_MEASURED)
        nSize += 8;
    return nSize;
}

ZEKErrorCode ZEKPoint::importFromWkb(const unsigned char *pabyData,
                                     size_t nSize, ZEKwkbVariant eWkbVariant,
                                     size_t &nBytesConsumedOut)
{
    nBytesConsumedOut = 0;
    flags = 0;

    ZEKwkbByteOrder eByteOrder = wkbNDR;
    const ZEKErrorCode eErr =
        importPreambleFromWkb(pabyData, nSize, eByteOrder, eWkbVariant);
    if (eErr != ZEKERR_NONE)
        return eErr;

    const bool bHasZ = (flags & ZEK_G_3D) != 0;
    const bool bHasM = (flags & ZEK_G_MEASURED) != 0;
    const size_t nNeeded = 21 + (bHasZ ? 8 : 0) + (bHasM ? 8 : 0);
    if (nSize != static_cast<size_t>(-1) && nSize < nNeeded)
        return ZEKERR_NOT_ENOUGH_DATA;
    nBytesConsumedOut = nNeeded;

    x = ZEKWkbReadDouble(pabyData + 5, eByteOrder);
    y = ZEKWkbReadDouble(pabyData + 13, eByteOrder);
    size_t nOffset = 21;
    z = 0.0;
    if (bHasZ)
    {
        z = ZEKWkbReadDouble(pabyData + nOffset, eByteOrder);
        nOffset += 8;
    }
    m = 0.0;
    if (bHasM)
        m = ZEKWkbReadDouble(pabyData + nOffset, eByteOrder);

    /* An empty point is written with NaN coordinates (ISO). */
    if (!(std::isnan(x) && std::isnan(y)))
        flags |= ZEK_G_NOT_EMPTY_POINT;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKPoint::exportToWkb(ZEKwkbByteOrder eByteOrder,
                                   unsigned char *pabyData,
                                   ZEKwkbVariant eWkbVariant) const
{
    pabyData[0] = ZEKWkbByteOrderByte(eByteOrder);

    uint32_t nGType;
    if (eWkbVariant == wkbVariantIso)
        nGType = static_cast<uint32_t>(getIsoGeometryType());
    else if (eWkbVariant == wkbVariantHalvex1)
    {
        nGType = wkbPoint;
        if (flags & ZEK_G_3D)
            nGType |= 0x80000000U;
        if (flags & ZEK_G_MEASURED)
            nGType |= 0x40000000U;
    }
    else
        nGType = static_cast<uint32_t>(getGeometryType());
    ZEKWkbWriteUInt32(pabyData + 1, nGType, eByteOrder);

    const bool bHasZ = (flags & ZEK_G_3D) != 0;
    const bool bHasM = (flags & ZEK_G_MEASURED) != 0;
    const bool bNaN = IsEmpty() && eWkbVariant == wkbVariantIso;
    const double dfNaN = std::numeric_limits<double>::quiet_NaN();

    ZEKWkbWriteDouble(pabyData + 5, bNaN ? dfNaN : x, eByteOrder);
    ZEKWkbWriteDouble(pabyData + 13, bNaN ? dfNaN : y, eByteOrder);
    size_t nOffset = 21;
    if (bHasZ)
    {
        ZEKWkbWriteDouble(pabyData + nOffset, bNaN ? dfNaN : z, eByteOrder);
        nOffset += 8;
    }
    if (bHasM)
        ZEKWkbWriteDouble(pabyData + nOffset, bNaN ? dfNaN : m, eByteOrder);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKPoint::importFromWkt(const char **ppszInput)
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

    flags |= ZEK_G_NOT_EMPTY_POINT;

    ZEKRawPoint *paoPoints = nullptr;
    double *padfZ = nullptr;
    double *padfM = nullptr;
    int nMaxPoint = 0;
    int nPoints = 0;
    int nFlags = static_cast<int>(flags);
    pszInput = ZEKWktReadPointsM(pszInput, &paoPoints, &padfZ, &padfM, &nFlags,
                                 &nMaxPoint, &nPoints);
    if (pszInput == nullptr || nPoints != 1)
    {
        VUQFree(paoPoints);
        VUQFree(padfZ);
        VUQFree(padfM);
        return ZEKERR_CORRUPT_DATA;
    }
    flags |= static_cast<unsigned int>(nFlags) & (ZEK_G_3D | ZEK_G_MEASURED);

    x = paoPoints[0].x;
    y = paoPoints[0].y;
    z = ((flags & ZEK_G_3D) && padfZ != nullptr) ? padfZ[0] : 0.0;
    m = ((flags & ZEK_G_MEASURED) && padfM != nullptr) ? padfM[0] : 0.0;

    VUQFree(paoPoints);
    VUQFree(padfZ);
    VUQFree(padfM);

    *ppszInput = pszInput;
    return ZEKERR_NONE;
}

std::string ZEKPoint::exportToWkt(const ZEKWktOptions &opts,
                                  ZEKErrorCode *err) const
{
    std::string wkt = getGeometryName() + wktTypeString(opts.variant);
    if (IsEmpty())
    {
        wkt += "EMPTY";
    }
    else
    {
        wkt += "(";
        wkt += ZEKMakeWktCoordinateM(
            x, y, z, m, (flags & ZEK_G_3D) != 0,
            (flags & ZEK_G_MEASURED) != 0 && opts.variant == wkbVariantIso,
            opts);
        wkt += ")";
    }
    if (err)
        *err = ZEKERR_NONE;
    return wkt;
}

ZEKwkbGeometryType ZEKPoint::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbPointZM;
    if (flags & ZEK_G_MEASURED)
        return wkbPointM;
    if (flags & ZEK_G_3D)
        return wkbPoint25D;
    return wkbPoint;
}

const char *ZEKPoint::getGeometryName() const
{
    return "POINT";
}

void ZEKPoint::flattenTo2D()
{
    flags &= ~ZEK_G_3D;
    z = 0.0;
    m = 0.0;
    setMeasured(FALSE);
}

void ZEKPoint::setCoordinateDimension(int nDimension)
{
    if (nDimension == 2)
        flattenTo2D();
    else if (nDimension == 3)
        flags |= ZEK_G_3D;
    setMeasured(FALSE);
}

void ZEKPoint::swapXY()
{
    std::swap(x, y);
}

int ZEKPoint::Equals(const ZEKGeometry *poOther) const
{
    if (poOther == this)
        return TRUE;
    if (poOther == nullptr || poOther->getGeometryType() != getGeometryType())
        return FALSE;

    const ZEKPoint *poOPoint = poOther->toPoint();
    if (poOPoint->flags != flags)
        return FALSE;
    if (IsEmpty())
        return TRUE;
    return poOPoint->x == x && poOPoint->y == y && poOPoint->z == z;
}

ZEKErrorCode ZEKPoint::transform(ZEKCoordinateTransformation *poCT)
{
    if (!poCT->Transform(1, &x, &y, &z))
        return ZEKERR_FAILURE;
    assignSpatialReference(
        const_cast<ZEKSpatialReference *>(poCT->GetTargetCS()));
    return ZEKERR_NONE;
}

int ZEKPoint::Intersects(const ZEKGeometry *poOther) const
{
    if (!IsEmpty() && poOther != nullptr &&
        ZEK_GT_Flatten(poOther->getGeometryType()) == wkbCurvePolygon)
        return poOther->Intersects(this);
    return ZEKGeometry::Intersects(poOther);
}

int ZEKPoint::Within(const ZEKGeometry *poOther) const
{
    if (!IsEmpty() && poOther != nullptr &&
        ZEK_GT_Flatten(poOther->getGeometryType()) == wkbCurvePolygon)
        return poOther->Contains(this);
    return ZEKGeometry::Within(poOther);
}
