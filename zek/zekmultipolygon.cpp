/*
 * zekmultipolygon.cpp: the multi polygon: polygons only, its cast to a multi
 * surface, and the typed adders with which the polyhedral surfaces store
 * their patches.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <climits>
#include <new>

ZEKMultiPolygon::ZEKMultiPolygon(const ZEKMultiPolygon &other) = default;

ZEKMultiPolygon::~ZEKMultiPolygon() = default;

ZEKMultiPolygon &ZEKMultiPolygon::operator=(const ZEKMultiPolygon &other)
{
    if (this != &other)
        ZEKMultiSurface::operator=(other);
    return *this;
}

ZEKGeometry *ZEKMultiPolygon::clone() const
{
    return new (std::nothrow) ZEKMultiPolygon(*this);
}

ZEKwkbGeometryType ZEKMultiPolygon::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbMultiPolygonZM;
    if (flags & ZEK_G_MEASURED)
        return wkbMultiPolygonM;
    if (flags & ZEK_G_3D)
        return wkbMultiPolygon25D;
    return wkbMultiPolygon;
}

const char *ZEKMultiPolygon::getGeometryName() const
{
    return "MULTIPOLYGON";
}

int ZEKMultiPolygon::hasCurveGeometry(int /* bLookForNonLinear */) const
{
    return FALSE;
}

int ZEKMultiPolygon::isCompatibleSubType(ZEKwkbGeometryType eGeomType) const
{
    return ZEK_GT_Flatten(eGeomType) == wkbPolygon;
}

std::string ZEKMultiPolygon::exportToWkt(const ZEKWktOptions &opts,
                                         ZEKErrorCode *err) const
{
    return exportToWktInternal(opts, err, "POLYGON");
}

ZEKMultiSurface *ZEKMultiPolygon::CastToMultiSurface(ZEKMultiPolygon *poMP)
{
    ZEKMultiSurface *poMS = new ZEKMultiSurface();
    TransferMembersAndDestroy(poMP, poMS);
    return poMS;
}

ZEKErrorCode ZEKMultiPolygon::_addGeometryWithExpectedSubGeometryType(
    const ZEKGeometry *poNewGeom, ZEKwkbGeometryType eSubGeometryType)
{
    ZEKGeometry *poClone = poNewGeom->clone();
    if (poClone == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr =
        _addGeometryDirectlyWithExpectedSubGeometryType(poClone,
                                                        eSubGeometryType);
    if (eErr != ZEKERR_NONE)
        delete poClone;
    return eErr;
}

ZEKErrorCode ZEKMultiPolygon::_addGeometryDirectlyWithExpectedSubGeometryType(
    ZEKGeometry *poNewGeom, ZEKwkbGeometryType eSubGeometryType)
{
    if (ZEK_GT_Flatten(poNewGeom->getGeometryType()) != eSubGeometryType)
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;

    HomogenizeDimensionalityWith(poNewGeom);

    if (nGeomCount == INT_MAX)
        return ZEKERR_FAILURE;
    ZEKGeometry **papoNewGeoms = static_cast<ZEKGeometry **>(VUQ_REALLOC_VERBOSE(
        papoGeoms,
        sizeof(ZEKGeometry *) * (static_cast<size_t>(nGeomCount) + 1)));
    if (papoNewGeoms == nullptr)
        return ZEKERR_FAILURE;
    papoGeoms = papoNewGeoms;
    papoGeoms[nGeomCount] = poNewGeom;
    nGeomCount++;
    return ZEKERR_NONE;
}
