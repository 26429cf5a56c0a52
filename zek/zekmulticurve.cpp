/*
 * zekmulticurve.cpp: the multi curve: curves of any kind, written in the ISO
 * dialect, and its cast to a multi line string.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <new>

ZEKMultiCurve::ZEKMultiCurve(const ZEKMultiCurve &other) = default;

ZEKMultiCurve::~ZEKMultiCurve() = default;

ZEKMultiCurve &ZEKMultiCurve::operator=(const ZEKMultiCurve &other)
{
    if (this != &other)
        ZEKGeometryCollection::operator=(other);
    return *this;
}

ZEKGeometry *ZEKMultiCurve::clone() const
{
    return new (std::nothrow) ZEKMultiCurve(*this);
}

ZEKwkbGeometryType ZEKMultiCurve::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbMultiCurveZM;
    if (flags & ZEK_G_MEASURED)
        return wkbMultiCurveM;
    if (flags & ZEK_G_3D)
        return wkbMultiCurveZ;
    return wkbMultiCurve;
}

const char *ZEKMultiCurve::getGeometryName() const
{
    return "MULTICURVE";
}

int ZEKMultiCurve::getDimension() const
{
    return 1;
}

int ZEKMultiCurve::hasCurveGeometry(int bLookForNonLinear) const
{
    if (!bLookForNonLinear)
        return TRUE;
    return ZEKGeometryCollection::hasCurveGeometry(TRUE);
}

int ZEKMultiCurve::isCompatibleSubType(ZEKwkbGeometryType eGeomType) const
{
    return ZEK_GT_IsCurve(eGeomType);
}

ZEKErrorCode ZEKMultiCurve::addCurveDirectlyFromWkt(ZEKGeometry *poSelf,
                                                    ZEKCurve *poCurve)
{
    return poSelf->toGeometryCollection()->addGeometryDirectly(poCurve);
}

ZEKErrorCode ZEKMultiCurve::importFromWkt(const char **ppszInput)
{
    return importCurveCollectionFromWkt(ppszInput, TRUE, TRUE, TRUE, TRUE,
                                        addCurveDirectlyFromWkt);
}

std::string ZEKMultiCurve::exportToWkt(const ZEKWktOptions &opts,
                                       ZEKErrorCode *err) const
{
    ZEKWktOptions optsModified(opts);
    optsModified.variant = wkbVariantIso;
    return exportToWktInternal(optsModified, err, "LINESTRING");
}

ZEKMultiLineString *ZEKMultiCurve::CastToMultiLineString(ZEKMultiCurve *poMC)
{
    for (int i = 0; i < poMC->nGeomCount; ++i)
    {
        ZEKCurve *poCurve = poMC->papoGeoms[i]->toCurve();
        poMC->papoGeoms[i] = ZEKCurve::CastToLineString(poCurve);
        if (poMC->papoGeoms[i] == nullptr)
        {
            /* The failed member was consumed: drop its slot before the
             * multi curve goes. */
            poMC->removeGeometry(i, FALSE);
            delete poMC;
            return nullptr;
        }
    }
    ZEKMultiLineString *poMLS = new ZEKMultiLineString();
    TransferMembersAndDestroy(poMC, poMLS);
    return poMLS;
}
