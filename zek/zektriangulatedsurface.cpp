/*
 * zektriangulatedsurface.cpp: the triangulated surface (TIN): a polyhedral
 * surface of triangle patches, with its conversions to a multi polygon and
 * to a polyhedral surface.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cstring>
#include <new>

ZEKTriangulatedSurface::ZEKTriangulatedSurface(
    const ZEKTriangulatedSurface &other)
    : ZEKPolyhedralSurface()
{
    *this = other;
}

ZEKTriangulatedSurface::~ZEKTriangulatedSurface() = default;

ZEKTriangulatedSurface &
ZEKTriangulatedSurface::operator=(const ZEKTriangulatedSurface &other)
{
    if (this == &other)
        return *this;

    ZEKSurface::operator=(other);
    empty();
    set3D(other.Is3D());
    setMeasured(other.IsMeasured());
    assignSpatialReference(other.getSpatialReference());
    for (const ZEKTriangle *poPatch : other)
    {
        if (!EQUAL(poPatch->getGeometryName(), "POLYGON"))
        {
            (void)ZEKPolyhedralSurface::addGeometry(poPatch);
            continue;
        }
        /* A polygon patch stays only when it has the shape of a triangle. */
        ZEKErrorCode eErr = ZEKERR_FAILURE;
        ZEKTriangle *poTriangle = new ZEKTriangle(*poPatch, eErr);
        if (eErr != ZEKERR_NONE || addGeometryDirectly(poTriangle) != ZEKERR_NONE)
            delete poTriangle;
    }
    return *this;
}

ZEKGeometry *ZEKTriangulatedSurface::clone() const
{
    return new (std::nothrow) ZEKTriangulatedSurface(*this);
}

ZEKwkbGeometryType ZEKTriangulatedSurface::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbTINZM;
    if (flags & ZEK_G_MEASURED)
        return wkbTINM;
    if (flags & ZEK_G_3D)
        return wkbTINZ;
    return wkbTIN;
}

const char *ZEKTriangulatedSurface::getGeometryName() const
{
    return "TIN";
}

int ZEKTriangulatedSurface::isCompatibleSubType(
    ZEKwkbGeometryType eSubType) const
{
    return ZEK_GT_Flatten(eSubType) == wkbTriangle;
}

const char *ZEKTriangulatedSurface::getSubGeometryName() const
{
    return "TRIANGLE";
}

ZEKwkbGeometryType ZEKTriangulatedSurface::getSubGeometryType() const
{
    return wkbTriangle;
}

ZEKErrorCode ZEKTriangulatedSurface::addGeometry(const ZEKGeometry *poNewGeom)
{
    if (!EQUAL(poNewGeom->getGeometryName(), "POLYGON"))
        return ZEKPolyhedralSurface::addGeometry(poNewGeom);

    ZEKErrorCode eErr = ZEKERR_FAILURE;
    ZEKTriangle *poTriangle = new ZEKTriangle(*poNewGeom->toPolygon(), eErr);
    if (eErr != ZEKERR_NONE)
    {
        delete poTriangle;
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
    }
    eErr = addGeometryDirectly(poTriangle);
    if (eErr != ZEKERR_NONE)
        delete poTriangle;
    return eErr;
}

ZEKMultiPolygon *
ZEKTriangulatedSurface::CasterToMultiPolygon(ZEKPolyhedralSurface *poPS)
{
    ZEKMultiPolygon *poMP = new ZEKMultiPolygon();
    poMP->assignSpatialReference(poPS->getSpatialReference());
    while (poPS->oMP.getNumGeometries() > 0)
    {
        ZEKGeometry *poTriangle = poPS->oMP.getGeometryRef(0);
        poPS->oMP.removeGeometry(0, FALSE);
        ZEKPolygon *poPolygon = ZEKSurface::CastToPolygon(poTriangle->toSurface());
        if (poPolygon != nullptr && poMP->addGeometryDirectly(poPolygon) !=
                                        ZEKERR_NONE)
            delete poPolygon;
    }
    delete poPS;
    return poMP;
}

ZEKPolyhedralSurfaceCastToMultiPolygon
ZEKTriangulatedSurface::GetCasterToMultiPolygon() const
{
    return ZEKTriangulatedSurface::CasterToMultiPolygon;
}

ZEKPolyhedralSurface *
ZEKTriangulatedSurface::CastToPolyhedralSurface(ZEKTriangulatedSurface *poTS)
{
    ZEKPolyhedralSurface *poPS = new ZEKPolyhedralSurface();
    poPS->assignSpatialReference(poTS->getSpatialReference());
    while (poTS->oMP.getNumGeometries() > 0)
    {
        ZEKGeometry *poTriangle = poTS->oMP.getGeometryRef(0);
        poTS->oMP.removeGeometry(0, FALSE);
        ZEKPolygon *poPolygon = ZEKSurface::CastToPolygon(poTriangle->toSurface());
        if (poPolygon != nullptr &&
            poPS->oMP.addGeometryDirectly(poPolygon) != ZEKERR_NONE)
            delete poPolygon;
    }
    /* The surface describes its patches: a TIN Z becomes a polyhedral
     * surface Z. */
    poPS->set3D(poPS->oMP.Is3D());
    poPS->setMeasured(poPS->oMP.IsMeasured());
    delete poTS;
    return poPS;
}
