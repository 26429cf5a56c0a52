/*
 * zektriangle.cpp: the triangle: a polygon of one closed ring of four
 * points, checked on construction, ring addition and import.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <new>

ZEKTriangle::ZEKTriangle(const ZEKPoint &p, const ZEKPoint &q,
                         const ZEKPoint &r)
{
    ZEKLinearRing *poCurve = new ZEKLinearRing();
    poCurve->addPoint(&p);
    poCurve->addPoint(&q);
    poCurve->addPoint(&r);
    poCurve->addPoint(&p);
    if (oCC.addCurveDirectly(this, poCurve, TRUE) != ZEKERR_NONE)
        delete poCurve;
}

ZEKTriangle::ZEKTriangle(const ZEKPolygon &other, ZEKErrorCode &eErr)
{
    const ZEKLinearRing *poExterior = other.getExteriorRing();
    if (other.getNumInteriorRings() == 0 && poExterior != nullptr &&
        poExterior->get_IsClosed() && poExterior->getNumPoints() == 4)
    {
        eErr = addRing(poExterior);
        if (eErr != ZEKERR_NONE)
            QOXError(QE_Failure, QOXE_Unsupported, "Invalid Triangle");
    }
    assignSpatialReference(other.getSpatialReference());
}

ZEKTriangle::ZEKTriangle(const ZEKTriangle &other) = default;

ZEKTriangle::~ZEKTriangle() = default;

ZEKTriangle &ZEKTriangle::operator=(const ZEKTriangle &other)
{
    if (this != &other)
        ZEKPolygon::operator=(other);
    return *this;
}

ZEKGeometry *ZEKTriangle::clone() const
{
    return new (std::nothrow) ZEKTriangle(*this);
}

const char *ZEKTriangle::getGeometryName() const
{
    return "TRIANGLE";
}

ZEKwkbGeometryType ZEKTriangle::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbTriangleZM;
    if (flags & ZEK_G_MEASURED)
        return wkbTriangleM;
    if (flags & ZEK_G_3D)
        return wkbTriangleZ;
    return wkbTriangle;
}

bool ZEKTriangle::quickValidityCheck() const
{
    if (oCC.nCurveCount == 0)
        return true;
    return oCC.nCurveCount == 1 && oCC.papoCurves[0] != nullptr &&
           oCC.papoCurves[0]->getNumPoints() == 4 &&
           oCC.papoCurves[0]->get_IsClosed();
}

ZEKErrorCode ZEKTriangle::importFromWkb(const unsigned char *pabyData,
                                        size_t nSize, ZEKwkbVariant eWkbVariant,
                                        size_t &nBytesConsumedOut)
{
    const ZEKErrorCode eErr = ZEKPolygon::importFromWkb(
        pabyData, nSize, eWkbVariant, nBytesConsumedOut);
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (!quickValidityCheck())
    {
        QOXDebug("ZEK", "Triangle is not made of a closed rings of 3 points");
        empty();
        nBytesConsumedOut = 0;
        return ZEKERR_CORRUPT_DATA;
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKTriangle::importFromWKTListOnly(const char **ppszInput,
                                                int bHasZ, int bHasM,
                                                ZEKRawPoint *&paoPoints,
                                                int &nMaxPoints, double *&padfZ)
{
    const ZEKErrorCode eErr = ZEKPolygon::importFromWKTListOnly(
        ppszInput, bHasZ, bHasM, paoPoints, nMaxPoints, padfZ);
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (!quickValidityCheck())
    {
        QOXDebug("ZEK", "Triangle is not made of a closed rings of 3 points");
        empty();
        return ZEKERR_CORRUPT_DATA;
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKTriangle::addRingDirectly(ZEKCurve *poNewRing)
{
    if (oCC.nCurveCount > 0)
        return ZEKERR_FAILURE;
    return addRingDirectlyInternal(poNewRing, TRUE);
}

ZEKGeometry *ZEKTriangle::CastToPolygon(ZEKGeometry *poGeom)
{
    ZEKGeometry *poPolygon = new ZEKPolygon(*poGeom->toPolygon());
    delete poGeom;
    return poPolygon;
}

ZEKPolygon *ZEKTriangle::CasterToPolygon(ZEKSurface *poSurface)
{
    return ZEKTriangle::CastToPolygon(poSurface)->toPolygon();
}

ZEKSurfaceCasterToPolygon ZEKTriangle::GetCasterToPolygon() const
{
    return ZEKTriangle::CasterToPolygon;
}
