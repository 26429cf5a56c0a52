/*
 * zekmultilinestring.cpp: the multi line string: line strings only, and its
 * cast to a multi curve.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <new>

ZEKMultiLineString::ZEKMultiLineString(const ZEKMultiLineString &other) =
    default;

ZEKMultiLineString::~ZEKMultiLineString() = default;

ZEKMultiLineString &
ZEKMultiLineString::operator=(const ZEKMultiLineString &other)
{
    if (this != &other)
        ZEKMultiCurve::operator=(other);
    return *this;
}

ZEKGeometry *ZEKMultiLineString::clone() const
{
    return new (std::nothrow) ZEKMultiLineString(*this);
}

ZEKwkbGeometryType ZEKMultiLineString::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbMultiLineStringZM;
    if (flags & ZEK_G_MEASURED)
        return wkbMultiLineStringM;
    if (flags & ZEK_G_3D)
        return wkbMultiLineString25D;
    return wkbMultiLineString;
}

const char *ZEKMultiLineString::getGeometryName() const
{
    return "MULTILINESTRING";
}

int ZEKMultiLineString::hasCurveGeometry(int /* bLookForNonLinear */) const
{
    return FALSE;
}

int ZEKMultiLineString::isCompatibleSubType(ZEKwkbGeometryType eGeomType) const
{
    return ZEK_GT_Flatten(eGeomType) == wkbLineString;
}

ZEKErrorCode ZEKMultiLineString::importFromWkt(const char **ppszInput)
{
    return importCurveCollectionFromWkt(ppszInput, TRUE, FALSE, FALSE, FALSE,
                                        addCurveDirectlyFromWkt);
}

std::string ZEKMultiLineString::exportToWkt(const ZEKWktOptions &opts,
                                            ZEKErrorCode *err) const
{
    return exportToWktInternal(opts, err, "LINESTRING");
}

ZEKMultiCurve *ZEKMultiLineString::CastToMultiCurve(ZEKMultiLineString *poMLS)
{
    ZEKMultiCurve *poMC = new ZEKMultiCurve();
    TransferMembersAndDestroy(poMLS, poMC);
    return poMC;
}
