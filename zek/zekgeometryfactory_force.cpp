/*
 * zekgeometryfactory_force.cpp: type forcing. Writers hold one kind of
 * geometry and need another; these conversions do it where the data allow
 * and otherwise hand the geometry back, consuming their input either way.
 * Also the removal of lower-dimension members and the flat functions.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <new>

namespace
{

ZEKwkbGeometryType ZEKFlatTypeOf(const ZEKGeometry *poGeom)
{
    return ZEK_GT_Flatten(poGeom->getGeometryType());
}

/* Replaces a geometry by its linear form, destroying the original. */
ZEKGeometry *ZEKLinearised(ZEKGeometry *poGeom)
{
    ZEKGeometry *poLinear = poGeom->getLinearGeometry(0, nullptr);
    delete poGeom;
    return poLinear;
}

/* Adds a ring, destroying it when the polygon refuses it. */
void ZEKAddRingOrDrop(ZEKCurvePolygon *poPoly, ZEKCurve *poRing)
{
    if (poRing != nullptr && poPoly->addRingDirectly(poRing) != ZEKERR_NONE)
        delete poRing;
}

/* Adds a member, destroying it when the collection refuses it. */
void ZEKAddMemberOrDrop(ZEKGeometryCollection *poColl, ZEKGeometry *poMember)
{
    if (poMember != nullptr &&
        poColl->addGeometryDirectly(poMember) != ZEKERR_NONE)
        delete poMember;
}

/* A polygon of triangle shape: one exterior ring of 4 points, no hole. */
bool ZEKIsTriangleShaped(const ZEKPolygon *poPoly)
{
    const ZEKLinearRing *poRing = poPoly->getExteriorRing();
    return poRing != nullptr && poRing->getNumPoints() == 4 &&
           poPoly->getNumInteriorRings() == 0;
}

/* A TIN of triangles built from polygons of triangle shape, or null when
 * one of them has another shape. */
template <class Container>
ZEKTriangulatedSurface *ZEKTINFromPolygons(const Container &oPolygons,
                                           ZEKSpatialReference *poSRS)
{
    for (const ZEKPolygon *poPoly : oPolygons)
    {
        if (!ZEKIsTriangleShaped(poPoly))
            return nullptr;
    }
    ZEKTriangulatedSurface *poTIN = new ZEKTriangulatedSurface();
    poTIN->assignSpatialReference(poSRS);
    for (const ZEKPolygon *poPoly : oPolygons)
    {
        ZEKErrorCode eErr = ZEKERR_FAILURE;
        ZEKTriangle *poTriangle = new ZEKTriangle(*poPoly, eErr);
        if (poTIN->addGeometryDirectly(poTriangle) != ZEKERR_NONE)
            delete poTriangle;
    }
    return poTIN;
}

}  // namespace

/* ======================================================================== */
/*      forceToPolygon                                                      */
/* ======================================================================== */

ZEKGeometry *ZEKGeometryFactory::forceToPolygon(ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return nullptr;

    const ZEKwkbGeometryType eGeomType = ZEKFlatTypeOf(poGeom);

    if (eGeomType == wkbCurvePolygon)
    {
        ZEKCurvePolygon *poCurvePoly = poGeom->toCurvePolygon();
        if (!poGeom->hasCurveGeometry(TRUE))
            return ZEKSurface::CastToPolygon(poCurvePoly);
        ZEKPolygon *poPoly = poCurvePoly->CurvePolyToPoly(0, nullptr);
        delete poGeom;
        return poPoly;
    }

    /* A triangle becomes a plain polygon. */
    if (ZEK_GT_IsSubClassOf(eGeomType, wkbPolygon))
        return ZEKSurface::CastToPolygon(poGeom->toSurface());

    if (ZEK_GT_IsCurve(eGeomType))
    {
        ZEKCurve *poCurve = poGeom->toCurve();
        if (poCurve->getNumPoints() >= 3 && poCurve->get_IsClosed())
        {
            ZEKPolygon *poPolygon = new ZEKPolygon();
            poPolygon->assignSpatialReference(poGeom->getSpatialReference());
            if (!poGeom->hasCurveGeometry(TRUE))
            {
                ZEKAddRingOrDrop(poPolygon, ZEKCurve::CastToLinearRing(poCurve));
            }
            else
            {
                ZEKLineString *poLS = poCurve->CurveToLine(0, nullptr);
                ZEKAddRingOrDrop(poPolygon, ZEKCurve::CastToLinearRing(poLS));
                delete poGeom;
            }
            return poPolygon;
        }
    }

    if (ZEK_GT_IsSubClassOf(eGeomType, wkbPolyhedralSurface))
    {
        ZEKPolyhedralSurface *poPS = poGeom->toPolyhedralSurface();
        if (poPS->getNumGeometries() == 1)
        {
            ZEKGeometry *poPatch = poPS->getGeometryRef(0)->clone();
            delete poGeom;
            return ZEKSurface::CastToPolygon(poPatch->toSurface());
        }
        return poGeom;
    }

    if (eGeomType != wkbGeometryCollection && eGeomType != wkbMultiPolygon &&
        eGeomType != wkbMultiSurface)
        return poGeom;

    if (poGeom->hasCurveGeometry(FALSE))
        poGeom = ZEKLinearised(poGeom);
    if (poGeom == nullptr)
        return nullptr;

    /* Every ring of every polygon member goes into one polygon: the first
     * exterior ring leads, the others follow as holes. */
    ZEKGeometryCollection *poGC = poGeom->toGeometryCollection();
    ZEKPolygon *poPolygon = new ZEKPolygon();
    poPolygon->assignSpatialReference(poGeom->getSpatialReference());
    for (ZEKGeometry *poMember : *poGC)
    {
        if (ZEKFlatTypeOf(poMember) != wkbPolygon)
            continue;
        ZEKPolygon *poOldPoly = poMember->toPolygon();
        if (poOldPoly->getExteriorRing() == nullptr)
            continue;
        ZEKAddRingOrDrop(poPolygon, poOldPoly->stealExteriorRing());
        const int nInteriorRings = poOldPoly->getNumInteriorRings();
        for (int iRing = 0; iRing < nInteriorRings; iRing++)
            ZEKAddRingOrDrop(poPolygon, poOldPoly->stealInteriorRing(iRing));
    }
    delete poGC;
    return poPolygon;
}

/* ======================================================================== */
/*      forceToMultiPolygon                                                 */
/* ======================================================================== */

ZEKGeometry *ZEKGeometryFactory::forceToMultiPolygon(ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return nullptr;

    const ZEKwkbGeometryType eGeomType = ZEKFlatTypeOf(poGeom);

    if (eGeomType == wkbMultiPolygon)
        return poGeom;

    if (eGeomType == wkbMultiSurface && !poGeom->hasCurveGeometry(TRUE))
        return ZEKMultiSurface::CastToMultiPolygon(poGeom->toMultiSurface());

    if (eGeomType == wkbGeometryCollection || eGeomType == wkbMultiSurface)
    {
        if (poGeom->hasCurveGeometry(FALSE))
            poGeom = ZEKLinearised(poGeom);
        if (poGeom == nullptr)
            return nullptr;
        ZEKGeometryCollection *poGC = poGeom->toGeometryCollection();

        bool bAllPolygons = true;
        for (const ZEKGeometry *poMember : *poGC)
        {
            const ZEKwkbGeometryType eSubType = ZEKFlatTypeOf(poMember);
            if (eSubType != wkbPolygon)
                bAllPolygons = false;
            if (eSubType != wkbPolygon && eSubType != wkbMultiPolygon &&
                eSubType != wkbPolyhedralSurface && eSubType != wkbTIN)
                return poGeom;
        }

        ZEKMultiPolygon *poMP = new ZEKMultiPolygon();
        poMP->assignSpatialReference(poGeom->getSpatialReference());
        while (poGC->getNumGeometries() > 0)
        {
            ZEKGeometry *poMember = poGC->getGeometryRef(0);
            poGC->removeGeometry(0, FALSE);
            if (bAllPolygons)
            {
                ZEKAddMemberOrDrop(poMP, poMember);
                continue;
            }
            ZEKGeometry *poMemberMP = forceToMultiPolygon(poMember);
            if (poMemberMP == nullptr)
                continue;
            if (ZEKFlatTypeOf(poMemberMP) == wkbMultiPolygon)
            {
                ZEKGeometryCollection *poSubColl =
                    poMemberMP->toGeometryCollection();
                while (poSubColl->getNumGeometries() > 0)
                {
                    ZEKGeometry *poPoly = poSubColl->getGeometryRef(0);
                    poSubColl->removeGeometry(0, FALSE);
                    ZEKAddMemberOrDrop(poMP, poPoly);
                }
            }
            delete poMemberMP;
        }
        delete poGC;
        return poMP;
    }

    if (eGeomType == wkbCurvePolygon)
    {
        ZEKMultiPolygon *poMP = new ZEKMultiPolygon();
        poMP->assignSpatialReference(poGeom->getSpatialReference());
        ZEKAddMemberOrDrop(poMP,
                           poGeom->toCurvePolygon()->CurvePolyToPoly(0, nullptr));
        delete poGeom;
        return poMP;
    }

    if (ZEK_GT_IsSubClassOf(eGeomType, wkbPolyhedralSurface))
        return ZEKPolyhedralSurface::CastToMultiPolygon(
            poGeom->toPolyhedralSurface());

    if (eGeomType == wkbTriangle)
        return forceToMultiPolygon(forceToPolygon(poGeom));

    if (eGeomType == wkbPolygon)
    {
        ZEKMultiPolygon *poMP = new ZEKMultiPolygon();
        poMP->assignSpatialReference(poGeom->getSpatialReference());
        ZEKAddMemberOrDrop(poMP, poGeom);
        return poMP;
    }

    return poGeom;
}

/* ======================================================================== */
/*      forceToLineString                                                   */
/* ======================================================================== */

ZEKGeometry *ZEKGeometryFactory::forceToLineString(ZEKGeometry *poGeom,
                                                   bool bOnlyInOrder)
{
    if (poGeom == nullptr)
        return nullptr;

    const ZEKwkbGeometryType eGeomType = ZEKFlatTypeOf(poGeom);

    /* A linear ring reports the line string type too. */
    if (eGeomType == wkbLineString)
        return ZEKCurve::CastToLineString(poGeom->toCurve());

    if (eGeomType == wkbPolygon || eGeomType == wkbCurvePolygon)
    {
        ZEKCurvePolygon *poCP = poGeom->toCurvePolygon();
        if (poCP->getNumInteriorRings() != 0)
            return poGeom;
        ZEKCurve *poRing = poCP->stealExteriorRingCurve();
        if (poRing != nullptr)
            poRing->assignSpatialReference(poGeom->getSpatialReference());
        delete poGeom;
        return forceToLineString(poRing, true);
    }

    if (eGeomType == wkbCircularString || eGeomType == wkbCompoundCurve)
    {
        ZEKGeometry *poNew = poGeom->toCurve()->CurveToLine(0, nullptr);
        delete poGeom;
        return poNew;
    }

    if (eGeomType != wkbGeometryCollection && eGeomType != wkbMultiLineString &&
        eGeomType != wkbMultiCurve)
        return poGeom;

    if (poGeom->hasCurveGeometry(FALSE))
        poGeom = ZEKLinearised(poGeom);
    if (poGeom == nullptr)
        return nullptr;
    ZEKGeometryCollection *poGC = poGeom->toGeometryCollection();

    if (poGC->getNumGeometries() == 0)
    {
        ZEKLineString *poLS = new ZEKLineString();
        poLS->assignSpatialReference(poGeom->getSpatialReference());
        delete poGeom;
        return poLS;
    }

    /* Joins members whose ends meet, member by member. */
    auto isUsableLine = [poGC](int i)
    {
        const ZEKGeometry *poMember = poGC->getGeometryRef(i);
        return ZEKFlatTypeOf(poMember) == wkbLineString &&
               poMember->toLineString()->getNumPoints() >= 2;
    };
    int iGeom0 = 0;
    while (iGeom0 < poGC->getNumGeometries())
    {
        if (!isUsableLine(iGeom0))
        {
            iGeom0++;
            continue;
        }
        ZEKLineString *poLine0 = poGC->getGeometryRef(iGeom0)->toLineString();
        ZEKPoint oStart0;
        ZEKPoint oEnd0;
        poLine0->StartPoint(&oStart0);
        poLine0->EndPoint(&oEnd0);

        int iGeom1 = iGeom0 + 1;
        for (; iGeom1 < poGC->getNumGeometries(); iGeom1++)
        {
            if (!isUsableLine(iGeom1))
                continue;
            ZEKLineString *poLine1 =
                poGC->getGeometryRef(iGeom1)->toLineString();
            ZEKPoint oStart1;
            ZEKPoint oEnd1;
            poLine1->StartPoint(&oStart1);
            poLine1->EndPoint(&oEnd1);

            if (!bOnlyInOrder &&
                (oEnd0.Equals(&oEnd1) || oStart0.Equals(&oStart1)))
            {
                poLine1->reversePoints();
                poLine1->StartPoint(&oStart1);
                poLine1->EndPoint(&oEnd1);
            }

            if (oEnd0.Equals(&oStart1))
            {
                poLine0->addSubLineString(poLine1, 1, -1);
                poGC->removeGeometry(iGeom1);
                break;
            }
            if (oEnd1.Equals(&oStart0))
            {
                poLine1->addSubLineString(poLine0, 1, -1);
                poGC->removeGeometry(iGeom0);
                break;
            }
        }
        if (iGeom1 == poGC->getNumGeometries())
            iGeom0++;
    }

    if (poGC->getNumGeometries() == 1)
    {
        ZEKGeometry *poSingle = poGC->getGeometryRef(0);
        poGC->removeGeometry(0, FALSE);
        delete poGC;
        return poSingle;
    }
    return poGC;
}

/* ======================================================================== */
/*      forceToMultiLineString                                              */
/* ======================================================================== */

namespace
{

/* A multi line string of line string copies of the non-empty rings of the
 * polygon (exterior first). */
void ZEKAddRingsAsLines(ZEKMultiLineString *poMLS, const ZEKPolygon *poPoly)
{
    const int nRingCount = poPoly->getNumInteriorRings() + 1;
    for (int iRing = 0; iRing < nRingCount; iRing++)
    {
        const ZEKLinearRing *poRing;
        if (iRing == 0)
        {
            poRing = poPoly->getExteriorRing();
            if (poRing == nullptr)
                break;
        }
        else
        {
            poRing = poPoly->getInteriorRing(iRing - 1);
        }
        if (poRing == nullptr || poRing->getNumPoints() == 0)
            continue;
        ZEKLineString *poLS = new ZEKLineString();
        poLS->addSubLineString(poRing, 0, -1);
        ZEKAddMemberOrDrop(poMLS, poLS);
    }
}

}  // namespace

ZEKGeometry *ZEKGeometryFactory::forceToMultiLineString(ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return nullptr;

    ZEKwkbGeometryType eGeomType = ZEKFlatTypeOf(poGeom);

    if (eGeomType == wkbMultiLineString)
        return poGeom;

    if (eGeomType == wkbGeometryCollection)
    {
        if (poGeom->hasCurveGeometry(FALSE))
            poGeom = ZEKLinearised(poGeom);
        if (poGeom == nullptr)
            return nullptr;
        ZEKGeometryCollection *poGC = poGeom->toGeometryCollection();
        for (const ZEKGeometry *poMember : *poGC)
        {
            if (ZEKFlatTypeOf(poMember) != wkbLineString)
                return poGeom;
        }
        ZEKMultiLineString *poMLS = new ZEKMultiLineString();
        poMLS->assignSpatialReference(poGeom->getSpatialReference());
        while (poGC->getNumGeometries() > 0)
        {
            ZEKGeometry *poMember = poGC->getGeometryRef(0);
            poGC->removeGeometry(0, FALSE);
            ZEKAddMemberOrDrop(poMLS, poMember);
        }
        delete poGC;
        return poMLS;
    }

    if (eGeomType == wkbLineString)
    {
        ZEKMultiLineString *poMLS = new ZEKMultiLineString();
        poMLS->assignSpatialReference(poGeom->getSpatialReference());
        ZEKAddMemberOrDrop(poMLS, poGeom);
        return poMLS;
    }

    if (ZEK_GT_IsSubClassOf(eGeomType, wkbCurvePolygon))
    {
        ZEKPolygon *poPoly;
        if (ZEK_GT_IsSubClassOf(eGeomType, wkbPolygon))
        {
            poPoly = poGeom->toPolygon();
        }
        else
        {
            poPoly = poGeom->toCurvePolygon()->CurvePolyToPoly(0, nullptr);
            delete poGeom;
        }
        ZEKMultiLineString *poMLS = new ZEKMultiLineString();
        poMLS->assignSpatialReference(poPoly->getSpatialReference());
        ZEKAddRingsAsLines(poMLS, poPoly);
        delete poPoly;
        return poMLS;
    }

    if (ZEK_GT_IsSubClassOf(eGeomType, wkbPolyhedralSurface))
    {
        poGeom = forceToMultiPolygon(poGeom);
        eGeomType = wkbMultiPolygon;
    }

    if (eGeomType == wkbMultiPolygon || eGeomType == wkbMultiSurface)
    {
        if (eGeomType == wkbMultiSurface)
            poGeom = ZEKLinearised(poGeom);
        if (poGeom == nullptr)
            return nullptr;
        ZEKMultiLineString *poMLS = new ZEKMultiLineString();
        poMLS->assignSpatialReference(poGeom->getSpatialReference());
        for (const ZEKGeometry *poMember : *poGeom->toGeometryCollection())
        {
            if (ZEKFlatTypeOf(poMember) == wkbPolygon)
                ZEKAddRingsAsLines(poMLS, poMember->toPolygon());
        }
        delete poGeom;
        return poMLS;
    }

    if (eGeomType == wkbCircularString || eGeomType == wkbCompoundCurve)
    {
        ZEKMultiLineString *poMLS = new ZEKMultiLineString();
        poMLS->assignSpatialReference(poGeom->getSpatialReference());
        ZEKAddMemberOrDrop(poMLS, poGeom->toCurve()->CurveToLine(0, nullptr));
        delete poGeom;
        return poMLS;
    }

    if (eGeomType == wkbMultiCurve)
    {
        if (!poGeom->hasCurveGeometry(TRUE))
            return ZEKMultiCurve::CastToMultiLineString(poGeom->toMultiCurve());
        return ZEKLinearised(poGeom);
    }

    return poGeom;
}

/* ======================================================================== */
/*      forceToMultiPoint                                                   */
/* ======================================================================== */

ZEKGeometry *ZEKGeometryFactory::forceToMultiPoint(ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return nullptr;

    const ZEKwkbGeometryType eGeomType = ZEKFlatTypeOf(poGeom);

    if (eGeomType == wkbGeometryCollection)
    {
        ZEKGeometryCollection *poGC = poGeom->toGeometryCollection();
        for (const ZEKGeometry *poMember : *poGC)
        {
            if (ZEKFlatTypeOf(poMember) != wkbPoint)
                return poGeom;
        }
        ZEKMultiPoint *poMP = new ZEKMultiPoint();
        poMP->assignSpatialReference(poGeom->getSpatialReference());
        while (poGC->getNumGeometries() > 0)
        {
            ZEKGeometry *poMember = poGC->getGeometryRef(0);
            poGC->removeGeometry(0, FALSE);
            ZEKAddMemberOrDrop(poMP, poMember);
        }
        delete poGC;
        return poMP;
    }

    if (eGeomType != wkbPoint)
        return poGeom;

    ZEKMultiPoint *poMP = new ZEKMultiPoint();
    poMP->assignSpatialReference(poGeom->getSpatialReference());
    ZEKAddMemberOrDrop(poMP, poGeom);
    return poMP;
}

/* ======================================================================== */
/*      forceTo                                                             */
/* ======================================================================== */

ZEKGeometry *ZEKGeometryFactory::forceTo(ZEKGeometry *poGeom,
                                         ZEKwkbGeometryType eTargetType,
                                         QSLConstList papszOptions)
{
    if (poGeom == nullptr)
        return nullptr;

    const ZEKwkbGeometryType eTargetTypeFlat = ZEK_GT_Flatten(eTargetType);
    const ZEKwkbGeometryType eType = poGeom->getGeometryType();
    const ZEKwkbGeometryType eTypeFlat = ZEK_GT_Flatten(eType);

    if (poGeom->IsEmpty())
    {
        ZEKGeometry *poRet = createGeometry(eTargetType);
        if (poRet != nullptr)
        {
            poRet->assignSpatialReference(poGeom->getSpatialReference());
            poRet->set3D(ZEK_GT_HasZ(eTargetType));
            poRet->setMeasured(ZEK_GT_HasM(eTargetType));
        }
        delete poGeom;
        return poRet;
    }

    if (eTargetTypeFlat == wkbUnknown)
        return poGeom;

    /* A target with Z or M for a geometry without either: convert to the
     * plain kind, then give it the dimensions. */
    if (eTargetType != eTargetTypeFlat && eType == eTypeFlat)
    {
        ZEKGeometry *poRet = forceTo(poGeom, eTargetTypeFlat, papszOptions);
        if (poRet != nullptr)
        {
            poRet->set3D(ZEK_GT_HasZ(eTargetType));
            poRet->setMeasured(ZEK_GT_HasM(eTargetType));
        }
        return poRet;
    }

    if (eTypeFlat == eTargetTypeFlat)
    {
        poGeom->set3D(ZEK_GT_HasZ(eTargetType));
        poGeom->setMeasured(ZEK_GT_HasM(eTargetType));
        return poGeom;
    }

    /* From here on, "eTargetType == kind" compares the code as passed. */

    if (ZEK_GT_IsSubClassOf(eTypeFlat, wkbPolyhedralSurface) &&
        (eTargetType == wkbMultiSurface || eTargetType == wkbGeometryCollection))
    {
        return forceTo(forceTo(poGeom, wkbMultiPolygon, papszOptions),
                       eTargetType, papszOptions);
    }

    if (ZEK_GT_IsSubClassOf(eTypeFlat, wkbGeometryCollection) &&
        eTargetType == wkbGeometryCollection)
    {
        return ZEKGeometryCollection::CastToGeometryCollection(
            poGeom->toGeometryCollection());
    }

    if (eTypeFlat == wkbTriangle && eTargetType == wkbPolyhedralSurface)
    {
        ZEKPolyhedralSurface *poPS = new ZEKPolyhedralSurface();
        poPS->assignSpatialReference(poGeom->getSpatialReference());
        ZEKPolygon *poPoly = ZEKSurface::CastToPolygon(poGeom->toSurface());
        if (poPoly != nullptr && poPS->addGeometryDirectly(poPoly) != ZEKERR_NONE)
            delete poPoly;
        return poPS;
    }
    if (eTypeFlat == wkbTriangle && eTargetType == wkbTIN)
    {
        ZEKTriangulatedSurface *poTS = new ZEKTriangulatedSurface();
        poTS->assignSpatialReference(poGeom->getSpatialReference());
        if (poTS->addGeometryDirectly(poGeom) != ZEKERR_NONE)
            delete poGeom;
        return poTS;
    }
    if (eTypeFlat == wkbPolygon && eTargetType == wkbPolyhedralSurface)
    {
        ZEKPolyhedralSurface *poPS = new ZEKPolyhedralSurface();
        poPS->assignSpatialReference(poGeom->getSpatialReference());
        if (poPS->addGeometryDirectly(poGeom) != ZEKERR_NONE)
            delete poGeom;
        return poPS;
    }
    if (eTypeFlat == wkbPolygon &&
        (eTargetType == wkbTIN || eTargetType == wkbTriangle))
    {
        ZEKPolygon *poPoly = poGeom->toPolygon();
        if (!ZEKIsTriangleShaped(poPoly))
            return poGeom;
        ZEKErrorCode eErr = ZEKERR_FAILURE;
        ZEKTriangle *poTriangle = new ZEKTriangle(*poPoly, eErr);
        delete poGeom;
        if (eTargetType == wkbTriangle)
            return poTriangle;
        ZEKTriangulatedSurface *poTS = new ZEKTriangulatedSurface();
        poTS->assignSpatialReference(poTriangle->getSpatialReference());
        if (poTS->addGeometryDirectly(poTriangle) != ZEKERR_NONE)
            delete poTriangle;
        return poTS;
    }
    if (eTypeFlat == wkbMultiPolygon && eTargetType == wkbPolyhedralSurface)
    {
        /* The new surface takes the reference, like every other conversion
         * here. */
        ZEKPolyhedralSurface *poPS = new ZEKPolyhedralSurface();
        poPS->assignSpatialReference(poGeom->getSpatialReference());
        for (const ZEKPolygon *poPoly : *poGeom->toMultiPolygon())
            (void)poPS->addGeometry(poPoly);
        delete poGeom;
        return poPS;
    }
    if (eTypeFlat == wkbMultiPolygon && eTargetType == wkbTIN)
    {
        ZEKTriangulatedSurface *poTS = ZEKTINFromPolygons(
            *poGeom->toMultiPolygon(), poGeom->getSpatialReference());
        if (poTS == nullptr)
            return poGeom;
        delete poGeom;
        return poTS;
    }
    if (eTypeFlat == wkbTIN && eTargetType == wkbPolyhedralSurface)
    {
        ZEKPolyhedralSurface *poPS =
            ZEKTriangulatedSurface::CastToPolyhedralSurface(
                poGeom->toTriangulatedSurface());
        ZEKGeometry *poRet = forceTo(poPS, wkbPolygon, papszOptions);
        if (poRet == poPS)
            return poRet;
        return forceTo(poRet, eTargetType, papszOptions);
    }
    if (eTypeFlat == wkbCurvePolygon && eTargetType == wkbPolyhedralSurface)
    {
        poGeom = forceTo(poGeom, wkbPolygon, papszOptions);
        return forceTo(poGeom, eTargetType, papszOptions);
    }
    if (eTypeFlat == wkbMultiSurface && eTargetType == wkbPolyhedralSurface)
    {
        poGeom = forceTo(poGeom, wkbMultiPolygon, papszOptions);
        return forceTo(poGeom, eTargetType, papszOptions);
    }
    if (eTypeFlat == wkbPolyhedralSurface && eTargetType == wkbTIN)
    {
        ZEKTriangulatedSurface *poTS = ZEKTINFromPolygons(
            *poGeom->toPolyhedralSurface(), poGeom->getSpatialReference());
        if (poTS == nullptr)
            return poGeom;
        delete poGeom;
        return poTS;
    }

    if (eTargetType == wkbTriangle || eTargetType == wkbPolyhedralSurface ||
        eTargetType == wkbTIN)
    {
        ZEKGeometry *poPoly = forceTo(poGeom, wkbPolygon, papszOptions);
        if (poPoly == poGeom)
            return poGeom;
        return forceTo(poPoly, eTargetType, papszOptions);
    }

    if (eTypeFlat == wkbTriangle && eTargetType == wkbGeometryCollection)
    {
        ZEKGeometryCollection *poGC = new ZEKGeometryCollection();
        poGC->assignSpatialReference(poGeom->getSpatialReference());
        ZEKAddMemberOrDrop(poGC, poGeom);
        return poGC;
    }

    if (!ZEK_GT_IsSubClassOf(eTypeFlat, wkbGeometryCollection) &&
        ZEK_GT_IsSubClassOf(ZEK_GT_GetCollection(eTypeFlat), eTargetType))
    {
        ZEKGeometry *poRet = createGeometry(eTargetType);
        if (poRet == nullptr)
        {
            delete poGeom;
            return nullptr;
        }
        poRet->assignSpatialReference(poGeom->getSpatialReference());
        if (eTypeFlat == wkbLineString)
            poGeom = ZEKCurve::CastToLineString(poGeom->toCurve());
        /* A triangle asked for as a TIN with Z or M lands here with a
         * surface of patches rather than a collection. */
        ZEKErrorCode eErr;
        if (ZEK_GT_IsSubClassOf(ZEKFlatTypeOf(poRet), wkbPolyhedralSurface))
            eErr = poRet->toPolyhedralSurface()->addGeometryDirectly(poGeom);
        else
            eErr = poRet->toGeometryCollection()->addGeometryDirectly(poGeom);
        if (eErr != ZEKERR_NONE)
        {
            delete poRet;
            return poGeom;
        }
        return poRet;
    }

    const bool bIsCurve = ZEK_GT_IsCurve(eTypeFlat) != 0;
    if (bIsCurve && eTargetType == wkbCompoundCurve)
        return ZEKCurve::CastToCompoundCurve(poGeom->toCurve());

    if (bIsCurve && eTargetType == wkbCurvePolygon)
    {
        ZEKCurve *poCurve = poGeom->toCurve();
        if (poCurve->getNumPoints() >= 3 && poCurve->get_IsClosed())
        {
            ZEKCurvePolygon *poCP = new ZEKCurvePolygon();
            if (poCP->addRingDirectly(poCurve) != ZEKERR_NONE)
            {
                delete poCP;
                return poGeom;
            }
            poCP->assignSpatialReference(poGeom->getSpatialReference());
            return poCP;
        }
        return poGeom;
    }

    bool bFinalDispatch = false;
    if (eTypeFlat == wkbLineString &&
        ZEK_GT_IsSubClassOf(eTargetType, wkbMultiSurface))
    {
        ZEKGeometry *poTmp = forceTo(poGeom, wkbPolygon, papszOptions);
        if (poTmp == nullptr)
            return nullptr;
        if (ZEKFlatTypeOf(poTmp) != wkbLineString)
            return forceTo(poTmp, eTargetType, papszOptions);
        poGeom = poTmp;
        bFinalDispatch = true;
    }
    else if (bIsCurve && eTargetType == wkbMultiSurface)
    {
        ZEKGeometry *poTmp = forceTo(poGeom, wkbCurvePolygon, papszOptions);
        if (poTmp == nullptr || ZEKFlatTypeOf(poTmp) == eTypeFlat)
            return poTmp;
        return forceTo(poTmp, eTargetType, papszOptions);
    }
    else if (bIsCurve && eTargetType == wkbMultiPolygon)
    {
        ZEKGeometry *poTmp = forceTo(poGeom, wkbPolygon, papszOptions);
        if (poTmp == nullptr)
            return nullptr;
        if (ZEKFlatTypeOf(poTmp) == eTypeFlat)
            return forceToMultiPolygon(poTmp);
        return forceTo(poTmp, eTargetType, papszOptions);
    }
    else if (eTypeFlat == wkbTriangle && eTargetType == wkbCurvePolygon)
    {
        return ZEKSurface::CastToCurvePolygon(
            ZEKSurface::CastToPolygon(poGeom->toSurface()));
    }
    else if (eTypeFlat == wkbPolygon && eTargetType == wkbCurvePolygon)
    {
        return ZEKSurface::CastToCurvePolygon(poGeom->toPolygon());
    }
    else if (ZEK_GT_IsSubClassOf(eTypeFlat, wkbCurvePolygon) &&
             eTargetType == wkbCompoundCurve)
    {
        ZEKCurvePolygon *poPoly = poGeom->toCurvePolygon();
        if (poPoly->getNumInteriorRings() != 0)
            return poGeom;
        ZEKCurve *poRing = poPoly->stealExteriorRingCurve();
        if (poRing != nullptr)
            poRing->assignSpatialReference(poGeom->getSpatialReference());
        delete poGeom;
        return forceTo(poRing, eTargetType, papszOptions);
    }
    else if (eTypeFlat == wkbMultiPolygon && eTargetType == wkbMultiSurface)
    {
        return ZEKMultiPolygon::CastToMultiSurface(poGeom->toMultiPolygon());
    }
    else if (eTypeFlat == wkbMultiLineString && eTargetType == wkbMultiCurve)
    {
        return ZEKMultiLineString::CastToMultiCurve(
            poGeom->toMultiLineString());
    }

    if (!bFinalDispatch &&
        ZEK_GT_IsSubClassOf(eTypeFlat, wkbGeometryCollection))
    {
        /* A lone member may convert where the collection cannot. */
        ZEKGeometryCollection *poGC = poGeom->toGeometryCollection();
        if (poGC->getNumGeometries() == 1)
        {
            ZEKGeometry *poMember = poGC->getGeometryRef(0);
            poMember->assignSpatialReference(poGeom->getSpatialReference());
            poGC->removeGeometry(0, FALSE);
            ZEKGeometry *poRet =
                forceTo(poMember->clone(), eTargetType, papszOptions);
            if (poRet != nullptr &&
                ZEK_GT_IsSubClassOf(ZEKFlatTypeOf(poRet), eTargetType))
            {
                delete poGC;
                delete poMember;
                return poRet;
            }
            delete poRet;
            if (poGC->addGeometryDirectly(poMember) != ZEKERR_NONE)
                delete poMember;
        }
    }
    else if (!bFinalDispatch &&
             ZEK_GT_IsSubClassOf(eTypeFlat, wkbCurvePolygon) &&
             (ZEK_GT_IsSubClassOf(eTargetType, wkbMultiSurface) ||
              ZEK_GT_IsSubClassOf(eTargetType, wkbMultiCurve)))
    {
        ZEKCurvePolygon *poCP = poGeom->toCurvePolygon();
        ZEKCurve *poRing = poCP->getExteriorRingCurve();
        if (poCP->getNumInteriorRings() == 0 && poRing != nullptr)
        {
            poRing->assignSpatialReference(poGeom->getSpatialReference());
            const ZEKwkbGeometryType eRingType = poRing->getGeometryType();
            ZEKGeometry *poRet =
                forceTo(poRing->clone(), eTargetType, papszOptions);
            if (poRet != nullptr && poRet->getGeometryType() != eRingType)
            {
                delete poGeom;
                return poRet;
            }
            delete poRet;
        }
    }

    if (eTargetType == wkbLineString)
        return forceToLineString(poGeom, true);
    if (eTargetType == wkbPolygon)
        return forceToPolygon(poGeom);
    if (eTargetType == wkbMultiPoint)
        return forceToMultiPoint(poGeom);
    if (eTargetType == wkbMultiLineString)
        return forceToMultiLineString(poGeom);
    if (eTargetType == wkbMultiPolygon)
        return forceToMultiPolygon(poGeom);
    return poGeom;
}

/* ======================================================================== */
/*      removeLowerDimensionSubGeoms                                        */
/* ======================================================================== */

ZEKGeometry *
ZEKGeometryFactory::removeLowerDimensionSubGeoms(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return nullptr;
    if (ZEKFlatTypeOf(poGeom) != wkbGeometryCollection ||
        poGeom->toGeometryCollection()->getNumGeometries() == 0)
        return poGeom->clone();

    const ZEKGeometryCollection *poGC = poGeom->toGeometryCollection();
    int nMaxDim = 0;
    bool bHasCurve = false;
    for (const ZEKGeometry *poMember : *poGC)
    {
        nMaxDim = std::max(nMaxDim, poMember->getDimension());
        if (poMember->hasCurveGeometry(FALSE))
            bHasCurve = true;
    }

    int nCountAtMaxDim = 0;
    const ZEKGeometry *poGeomAtMaxDim = nullptr;
    for (const ZEKGeometry *poMember : *poGC)
    {
        if (poMember->getDimension() == nMaxDim)
        {
            nCountAtMaxDim++;
            poGeomAtMaxDim = poMember;
        }
    }
    if (nCountAtMaxDim == 1 && poGeomAtMaxDim != nullptr)
        return poGeomAtMaxDim->clone();

    ZEKGeometryCollection *poRet;
    if (nMaxDim == 0)
        poRet = new ZEKMultiPoint();
    else if (nMaxDim == 1)
        poRet = bHasCurve ? static_cast<ZEKGeometryCollection *>(
                                new ZEKMultiCurve())
                          : new ZEKMultiLineString();
    else
        poRet = bHasCurve ? static_cast<ZEKGeometryCollection *>(
                                new ZEKMultiSurface())
                          : new ZEKMultiPolygon();

    for (const ZEKGeometry *poMember : *poGC)
    {
        if (poMember->getDimension() != nMaxDim)
            continue;
        if (ZEK_GT_IsSubClassOf(ZEKFlatTypeOf(poMember), wkbGeometryCollection))
        {
            for (const ZEKGeometry *poSubMember :
                 *poMember->toGeometryCollection())
            {
                if (poSubMember->getDimension() == nMaxDim)
                    ZEKAddMemberOrDrop(poRet, poSubMember->clone());
            }
        }
        else
        {
            ZEKAddMemberOrDrop(poRet, poMember->clone());
        }
    }
    return poRet;
}

/* ======================================================================== */
/*      Flat functions                                                      */
/* ======================================================================== */

namespace
{

template <class F> ZEKGeometryH ZEKForceFlat(ZEKGeometryH hGeom, F fn)
{
    try
    {
        return ZEKGeometry::ToHandle(fn(ZEKGeometry::FromHandle(hGeom)));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

}  // namespace

ZEKGeometryH ZEK_G_ForceTo(ZEKGeometryH hGeom, ZEKwkbGeometryType eTargetType,
                           QSLConstList papszOptions)
{
    return ZEKForceFlat(hGeom,
                        [eTargetType, papszOptions](ZEKGeometry *poGeom) {
                            return ZEKGeometryFactory::forceTo(
                                poGeom, eTargetType, papszOptions);
                        });
}

ZEKGeometryH ZEK_G_ForceToPolygon(ZEKGeometryH hGeom)
{
    return ZEKForceFlat(hGeom, [](ZEKGeometry *poGeom)
                        { return ZEKGeometryFactory::forceToPolygon(poGeom); });
}

ZEKGeometryH ZEK_G_ForceToMultiPolygon(ZEKGeometryH hGeom)
{
    return ZEKForceFlat(hGeom, [](ZEKGeometry *poGeom) {
        return ZEKGeometryFactory::forceToMultiPolygon(poGeom);
    });
}

ZEKGeometryH ZEK_G_ForceToLineString(ZEKGeometryH hGeom)
{
    return ZEKForceFlat(hGeom, [](ZEKGeometry *poGeom) {
        return ZEKGeometryFactory::forceToLineString(poGeom, true);
    });
}

ZEKGeometryH ZEK_G_ForceToMultiLineString(ZEKGeometryH hGeom)
{
    return ZEKForceFlat(hGeom, [](ZEKGeometry *poGeom) {
        return ZEKGeometryFactory::forceToMultiLineString(poGeom);
    });
}

ZEKGeometryH ZEK_G_ForceToMultiPoint(ZEKGeometryH hGeom)
{
    return ZEKForceFlat(hGeom, [](ZEKGeometry *poGeom) {
        return ZEKGeometryFactory::forceToMultiPoint(poGeom);
    });
}

ZEKGeometryH ZEK_G_RemoveLowerDimensionSubGeoms(ZEKGeometryH hGeom)
{
    return ZEKForceFlat(hGeom, [](ZEKGeometry *poGeom) {
        return ZEKGeometryFactory::removeLowerDimensionSubGeoms(poGeom);
    });
}
