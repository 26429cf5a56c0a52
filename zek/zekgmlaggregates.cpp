/*
 * zekgmlaggregates.cpp: GML multi-geometries, collections and surfaces.
 */
#include "zek_geometry.h"
#include "zek_gml_p.h"

#include "qox_error.h"
#include "qox_port.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{

using GeomPtr = std::unique_ptr<ZEKGeometry>;

ZEKGeometry *Convert(const QOXXMLNode *psNode, const ZEKGMLReadContext &ctx,
                     int nSRSDimension)
{
    return ZEKGMLNodeToGeometry(psNode, ctx.nSecondaryGeometryOption,
                                ctx.nLevel + 1, nSRSDimension, ctx.pszSRSName,
                                false, true, false);
}

ZEKGeometry *Convert(const QOXXMLNode *psNode, const ZEKGMLReadContext &ctx)
{
    return Convert(psNode, ctx, ctx.nSRSDimension);
}

bool IsElement(const QOXXMLNode *ps, const char *pszLocalName)
{
    return ps->eNodeType == QXT_Element &&
           EQUAL(ZEKGMLLocalName(ps->pszValue), pszLocalName);
}

const char *NameOf(const ZEKGeometry *poGeom)
{
    return poGeom != nullptr ? poGeom->getGeometryName() : "NULL";
}

void Fail(const char *pszFmt, const char *pszA, const char *pszB = nullptr)
{
    QOXError(QE_Failure, QOXE_Generic, pszFmt, pszA, pszB);
}

ZEKGeometry *ReadMultiPoint(const QOXXMLNode *psNode,
                            const ZEKGMLReadContext &ctx)
{
    auto poMP = std::make_unique<ZEKMultiPoint>();
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps; ps = ps->psNextSibling)
    {
        if (IsElement(ps, "pointMember"))
        {
            const QOXXMLNode *psMember = ZEKGMLFirstElementChild(ps);
            if (psMember == nullptr)
                continue;
            GeomPtr poGeom(Convert(psMember, ctx));
            if (!poGeom ||
                ZEK_GT_Flatten(poGeom->getGeometryType()) != wkbPoint)
            {
                Fail("MultiPoint: Got %.500s geometry as pointMember instead "
                     "of POINT",
                     NameOf(poGeom.get()));
                return nullptr;
            }
            poMP->addGeometryDirectly(poGeom.release());
        }
        else if (IsElement(ps, "pointMembers"))
        {
            for (const QOXXMLNode *psPt = ps->psFirstChild; psPt;
                 psPt = psPt->psNextSibling)
            {
                if (!IsElement(psPt, "Point"))
                    continue;
                GeomPtr poGeom(Convert(psPt, ctx));
                if (!poGeom)
                {
                    Fail("Invalid %s", ZEKGMLLocalName(psPt->pszValue));
                    return nullptr;
                }
                if (ZEK_GT_Flatten(poGeom->getGeometryType()) != wkbPoint)
                {
                    Fail("Got %.500s geometry as pointMember instead of "
                         "POINT.",
                         poGeom->getGeometryName());
                    return nullptr;
                }
                poMP->addGeometryDirectly(poGeom.release());
            }
        }
    }
    return poMP.release();
}

ZEKGeometry *ReadMultiLineString(const QOXXMLNode *psNode,
                                 const ZEKGMLReadContext &ctx)
{
    auto poMLS = std::make_unique<ZEKMultiLineString>();
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps; ps = ps->psNextSibling)
    {
        if (!IsElement(ps, "lineStringMember"))
            continue;
        const QOXXMLNode *psMember = ZEKGMLFirstElementChild(ps);
        GeomPtr poGeom(psMember ? Convert(psMember, ctx) : nullptr);
        if (!poGeom ||
            ZEK_GT_Flatten(poGeom->getGeometryType()) != wkbLineString)
        {
            Fail("MultiLineString: Got %.500s geometry as Member instead of "
                 "LINESTRING.",
                 NameOf(poGeom.get()));
            return nullptr;
        }
        poMLS->addGeometryDirectly(poGeom.release());
    }
    return poMLS.release();
}

bool AddCurveMember(ZEKMultiCurve *poMC, const QOXXMLNode *psMember,
                    const ZEKGMLReadContext &ctx, bool &bAllLineStrings)
{
    GeomPtr poGeom(Convert(psMember, ctx));
    if (!poGeom || !ZEK_GT_IsCurve(poGeom->getGeometryType()))
    {
        Fail("MultiCurve: Got %.500s geometry as Member instead of a curve.",
             NameOf(poGeom.get()));
        return false;
    }
    if (ZEK_GT_Flatten(poGeom->getGeometryType()) != wkbLineString)
        bAllLineStrings = false;
    if (poMC->addGeometryDirectly(poGeom.get()) == ZEKERR_NONE)
        poGeom.release();
    return true;
}

ZEKGeometry *ReadMultiCurve(const QOXXMLNode *psNode,
                            const ZEKGMLReadContext &ctx)
{
    auto poMC = std::make_unique<ZEKMultiCurve>();
    bool bAllLineStrings = true;
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps; ps = ps->psNextSibling)
    {
        if (IsElement(ps, "curveMember"))
        {
            const QOXXMLNode *psMember = ZEKGMLFirstElementChild(ps);
            if (psMember != nullptr &&
                !AddCurveMember(poMC.get(), psMember, ctx, bAllLineStrings))
                return nullptr;
        }
        else if (IsElement(ps, "curveMembers"))
        {
            for (const QOXXMLNode *psMember = ps->psFirstChild; psMember;
                 psMember = psMember->psNextSibling)
            {
                if (psMember->eNodeType == QXT_Element &&
                    !AddCurveMember(poMC.get(), psMember, ctx, bAllLineStrings))
                    return nullptr;
            }
        }
    }
    if (bAllLineStrings)
        return ZEKMultiCurve::CastToMultiLineString(poMC.release());
    return poMC.release();
}

}  // namespace

bool ZEKGMLAppendSurfaceMember(ZEKGeometryCollection *poAggregate,
                               ZEKGeometry *&poMember,
                               const char *pszMemberElement,
                               bool &bAllPolygons)
{
    if (poMember == nullptr)
    {
        Fail("Invalid %s", pszMemberElement);
        return false;
    }
    const auto eFType = ZEK_GT_Flatten(poMember->getGeometryType());
    if (eFType == wkbMultiPolygon || eFType == wkbMultiSurface)
    {
        const ZEKGeometryCollection *poGC = poMember->toGeometryCollection();
        for (int i = 0; i < poGC->getNumGeometries(); i++)
        {
            const ZEKGeometry *poPart = poGC->getGeometryRef(i);
            if (ZEK_GT_Flatten(poPart->getGeometryType()) != wkbPolygon)
                bAllPolygons = false;
            if (poAggregate->addGeometry(poPart) != ZEKERR_NONE)
                return false;
        }
        delete poMember;
        poMember = nullptr;
        return true;
    }
    if (eFType == wkbCurvePolygon)
        bAllPolygons = false;
    if (eFType == wkbPolygon || eFType == wkbCurvePolygon)
    {
        if (poAggregate->addGeometryDirectly(poMember) != ZEKERR_NONE)
            return false;
        poMember = nullptr;
        return true;
    }
    Fail("Got %.500s geometry as %s.", poMember->getGeometryName(),
         pszMemberElement);
    return false;
}

namespace
{

ZEKGeometry *ReadMultiSurface(const QOXXMLNode *psNode, const char *pszName,
                              const ZEKGMLReadContext &ctx)
{
    std::unique_ptr<ZEKGeometryCollection> poAgg;
    if (EQUAL(pszName, "MultiPolygon"))
        poAgg = std::make_unique<ZEKMultiPolygon>();
    else
        poAgg = std::make_unique<ZEKMultiSurface>();
    bool bAllPolygons = true;
    bool bRebuild = false;

    auto Append = [&](const QOXXMLNode *psMember, const char *pszMemberName)
    {
        ZEKGeometry *poGeom = Convert(psMember, ctx);
        if (!ZEKGMLAppendSurfaceMember(poAgg.get(), poGeom, pszMemberName,
                                       bAllPolygons))
        {
            delete poGeom;
            return false;
        }
        return true;
    };

    for (const QOXXMLNode *ps = psNode->psFirstChild; ps; ps = ps->psNextSibling)
    {
        if (IsElement(ps, "polygonMember") || IsElement(ps, "surfaceMember"))
        {
            const QOXXMLNode *psMember = ZEKGMLFirstElementChild(ps);
            if (psMember == nullptr)
                continue;
            const QOXXMLNode *psPatch =
                ZEKGMLFirstElementChild(ZEKGMLFirstElementChild(psMember));
            const QOXXMLNode *psPatchFirst = ZEKGMLFirstElementChild(psPatch);
            if (psPatch != nullptr && IsElement(psPatch, "PolygonPatch") &&
                psPatchFirst != nullptr && IsElement(psPatchFirst, "interior"))
            {
                // A patch of bare interior rings: each ring becomes a polygon
                // and their nesting is worked out at the end.
                for (const QOXXMLNode *psInt = psPatch->psFirstChild; psInt;
                     psInt = psInt->psNextSibling)
                {
                    if (!IsElement(psInt, "interior"))
                        continue;
                    const QOXXMLNode *psRing = ZEKGMLFirstElementChild(psInt);
                    GeomPtr poRing(psRing ? Convert(psRing, ctx) : nullptr);
                    if (!poRing)
                    {
                        Fail("Invalid interior ring", nullptr);
                        return nullptr;
                    }
                    if (!EQUAL(poRing->getGeometryName(), "LINEARRING"))
                    {
                        Fail("%s: Got %.500s geometry as innerBoundaryIs "
                             "instead of LINEARRING.",
                             pszName, poRing->getGeometryName());
                        return nullptr;
                    }
                    auto poPoly = new ZEKPolygon();
                    poPoly->addRingDirectly(poRing.release()->toCurve());
                    if (poAgg->addGeometryDirectly(poPoly) != ZEKERR_NONE)
                    {
                        delete poPoly;
                        return nullptr;
                    }
                    bRebuild = true;
                }
                continue;
            }
            if (!Append(psMember, ZEKGMLLocalName(ps->pszValue)))
                return nullptr;
        }
        else if (IsElement(ps, "surfaceMembers"))
        {
            for (const QOXXMLNode *psMember = ps->psFirstChild; psMember;
                 psMember = psMember->psNextSibling)
            {
                if (IsElement(psMember, "Surface") ||
                    IsElement(psMember, "Polygon") ||
                    IsElement(psMember, "PolygonPatch") ||
                    IsElement(psMember, "CompositeSurface"))
                {
                    if (!Append(psMember, ZEKGMLLocalName(psMember->pszValue)))
                        return nullptr;
                }
            }
        }
    }

    ZEKGeometryCollection *poResult = poAgg.release();
    if (bAllPolygons &&
        ZEK_GT_Flatten(poResult->getGeometryType()) == wkbMultiSurface)
        poResult = ZEKMultiSurface::CastToMultiPolygon(
            static_cast<ZEKMultiSurface *>(poResult));
    if (bRebuild && bAllPolygons && poResult != nullptr)
    {
        std::vector<ZEKGeometry *> apoPolys;
        for (int i = 0; i < poResult->getNumGeometries(); i++)
            apoPolys.push_back(poResult->getGeometryRef(i));
        while (poResult->getNumGeometries() > 0)
            poResult->removeGeometry(0, FALSE);
        delete poResult;
        int bValid = FALSE;
        return ZEKGeometryFactory::organizePolygons(
            apoPolys.data(), static_cast<int>(apoPolys.size()), &bValid,
            nullptr);
    }
    return poResult;
}

ZEKGeometry *ReadGeometryCollection(const QOXXMLNode *psNode,
                                    const ZEKGMLReadContext &ctx)
{
    auto poGC = std::make_unique<ZEKGeometryCollection>();
    auto Add = [&](const QOXXMLNode *psMember)
    {
        ZEKGeometry *poGeom = Convert(psMember, ctx);
        if (poGeom == nullptr)
        {
            Fail("GeometryCollection: Failed to get geometry in "
                 "geometryMember",
                 nullptr);
            return false;
        }
        poGC->addGeometryDirectly(poGeom);
        return true;
    };
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps; ps = ps->psNextSibling)
    {
        if (IsElement(ps, "geometryMember"))
        {
            const QOXXMLNode *psMember = ZEKGMLFirstElementChild(ps);
            if (psMember != nullptr && !Add(psMember))
                return nullptr;
        }
        else if (IsElement(ps, "geometryMembers"))
        {
            for (const QOXXMLNode *psMember = ps->psFirstChild; psMember;
                 psMember = psMember->psNextSibling)
                if (psMember->eNodeType == QXT_Element && !Add(psMember))
                    return nullptr;
        }
    }
    return poGC.release();
}

ZEKGeometry *ReadSurface(const QOXXMLNode *psNode, const ZEKGMLReadContext &ctx)
{
    const QOXXMLNode *psPatches = ZEKGMLFindChild(psNode, "patches");
    if (psPatches == nullptr)
        psPatches = ZEKGMLFindChild(psNode, "polygonPatches");
    if (psPatches == nullptr)
        psPatches = ZEKGMLFindChild(psNode, "trianglePatches");
    if (ZEKGMLFirstElementChild(psPatches) == nullptr)
        return new ZEKPolygon();

    GeomPtr poPolyPart;
    GeomPtr poTriPart;
    for (const QOXXMLNode *ps = psPatches->psFirstChild; ps;
         ps = ps->psNextSibling)
    {
        if (IsElement(ps, "PolygonPatch") || IsElement(ps, "Rectangle"))
        {
            GeomPtr poGeom(Convert(ps, ctx));
            if (!poGeom)
                return nullptr;
            const bool bPoly =
                ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbPolygon;
            if (!poPolyPart)
            {
                poPolyPart = std::move(poGeom);
                continue;
            }
            const auto eHeld = ZEK_GT_Flatten(poPolyPart->getGeometryType());
            if (eHeld != wkbMultiPolygon && eHeld != wkbMultiSurface)
            {
                std::unique_ptr<ZEKGeometryCollection> poAgg;
                if (eHeld == wkbPolygon && bPoly)
                    poAgg = std::make_unique<ZEKMultiPolygon>();
                else
                    poAgg = std::make_unique<ZEKMultiSurface>();
                poAgg->addGeometryDirectly(poPolyPart.release());
                poPolyPart = std::move(poAgg);
            }
            else if (!bPoly && eHeld == wkbMultiPolygon)
            {
                poPolyPart.reset(ZEKMultiPolygon::CastToMultiSurface(
                    static_cast<ZEKMultiPolygon *>(poPolyPart.release())));
            }
            if (poPolyPart->toGeometryCollection()->addGeometryDirectly(
                    poGeom.get()) == ZEKERR_NONE)
                poGeom.release();
        }
        else if (IsElement(ps, "Triangle"))
        {
            GeomPtr poGeom(Convert(ps, ctx));
            if (!poGeom)
                return nullptr;
            if (!poTriPart)
            {
                poTriPart = std::move(poGeom);
                continue;
            }
            if (ZEK_GT_Flatten(poTriPart->getGeometryType()) != wkbTIN)
            {
                auto poTIN = std::make_unique<ZEKTriangulatedSurface>();
                poTIN->addGeometryDirectly(poTriPart.release());
                poTriPart = std::move(poTIN);
            }
            if (static_cast<ZEKTriangulatedSurface *>(poTriPart.get())
                    ->addGeometryDirectly(poGeom.get()) == ZEKERR_NONE)
                poGeom.release();
        }
    }
    if (!poTriPart)
        return poPolyPart.release();
    if (!poPolyPart)
        return poTriPart.release();
    auto poGC = new ZEKGeometryCollection();
    poGC->addGeometryDirectly(poTriPart.release());
    poGC->addGeometryDirectly(poPolyPart.release());
    return poGC;
}

ZEKGeometry *ReadTIN(const QOXXMLNode *psNode, const char *pszName,
                     const ZEKGMLReadContext &ctx)
{
    const QOXXMLNode *psPatches = ZEKGMLFindChild(psNode, "trianglePatches");
    if (psPatches == nullptr)
        psPatches = ZEKGMLFindChild(psNode, "patches");
    if (ZEKGMLFirstElementChild(psPatches) == nullptr)
    {
        Fail("Missing <trianglePatches> for %s.", pszName);
        return nullptr;
    }
    auto poTIN = std::make_unique<ZEKTriangulatedSurface>();
    for (const QOXXMLNode *ps = psPatches->psFirstChild; ps;
         ps = ps->psNextSibling)
    {
        if (!IsElement(ps, "Triangle"))
            continue;
        GeomPtr poGeom(Convert(ps, ctx));
        if (!poGeom)
            return nullptr;
        if (poTIN->addGeometryDirectly(poGeom.get()) == ZEKERR_NONE)
            poGeom.release();
    }
    return poTIN.release();
}

ZEKGeometry *ReadPolyhedralSurface(const QOXXMLNode *psNode,
                                   const char *pszName,
                                   const ZEKGMLReadContext &ctx)
{
    const QOXXMLNode *psPatches = ZEKGMLFindChild(psNode, "polygonPatches");
    if (psPatches == nullptr)
    {
        if (ZEKGMLFirstElementChild(psNode) != nullptr)
        {
            Fail("Missing <polygonPatches> for %s.", pszName);
            return nullptr;
        }
        return new ZEKPolyhedralSurface();
    }
    const QOXXMLNode *psFirst = ZEKGMLFirstElementChild(psPatches);
    if (psFirst == nullptr)
        return new ZEKPolyhedralSurface();
    if (!IsElement(psFirst, "PolygonPatch"))
    {
        Fail("Missing <PolygonPatch> for %s.", pszName);
        return nullptr;
    }
    auto poGC = std::make_unique<ZEKGeometryCollection>();
    for (const QOXXMLNode *psContainer = psPatches; psContainer;
         psContainer = psContainer->psNextSibling)
    {
        if (ZEKGMLFirstElementChild(psContainer) == nullptr)
            continue;
        auto poPS = std::make_unique<ZEKPolyhedralSurface>();
        for (const QOXXMLNode *ps = psContainer->psFirstChild; ps;
             ps = ps->psNextSibling)
        {
            if (!IsElement(ps, "PolygonPatch"))
                continue;
            GeomPtr poGeom(Convert(ps, ctx));
            const auto eFType = poGeom ? ZEK_GT_Flatten(poGeom->getGeometryType())
                                       : wkbUnknown;
            if (eFType != wkbPolygon && eFType != wkbCurvePolygon)
            {
                Fail("Wrong geometry type for %s.", pszName);
                return nullptr;
            }
            if (eFType == wkbCurvePolygon)
                poGeom.reset(ZEKGeometryFactory::forceToPolygon(poGeom.release()));
            if (poGeom && poPS->addGeometryDirectly(poGeom.get()) == ZEKERR_NONE)
                poGeom.release();
        }
        poGC->addGeometryDirectly(poPS.release());
    }
    if (poGC->getNumGeometries() == 0)
        return nullptr;
    if (poGC->getNumGeometries() == 1)
        return poGC->getGeometryRef(0)->clone();
    return poGC.release();
}

bool bSolidInteriorWarned = false;

ZEKGeometry *ReadSolid(const QOXXMLNode *psNode, const ZEKGMLReadContext &ctx)
{
    if (ZEKGMLFindChild(psNode, "interior") != nullptr && !bSolidInteriorWarned)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "<interior> elements of <Solid> are ignored");
        bSolidInteriorWarned = true;
    }
    const int nSRSDimension = ctx.nSRSDimension == 0 ? 3 : ctx.nSRSDimension;
    const QOXXMLNode *psExt =
        ZEKGMLFirstElementChild(ZEKGMLFindChild(psNode, "exterior"));
    if (psExt == nullptr)
        return new ZEKPolyhedralSurface();
    if (EQUAL(ZEKGMLLocalName(psExt->pszValue), "CompositeSurface"))
    {
        auto poPS = std::make_unique<ZEKPolyhedralSurface>();
        for (const QOXXMLNode *ps = psExt->psFirstChild; ps;
             ps = ps->psNextSibling)
        {
            if (!IsElement(ps, "polygonMember") && !IsElement(ps, "surfaceMember"))
                continue;
            const QOXXMLNode *psMember = ZEKGMLFirstElementChild(ps);
            if (psMember == nullptr)
                continue;
            GeomPtr poGeom(Convert(psMember, ctx, nSRSDimension));
            if (poGeom &&
                ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbPolygon &&
                poPS->addGeometryDirectly(poGeom.get()) == ZEKERR_NONE)
                poGeom.release();
        }
        return poPS.release();
    }
    ZEKGeometry *poGeom = Convert(psExt, ctx, nSRSDimension);
    if (poGeom == nullptr)
        Fail("Invalid exterior element", nullptr);
    return poGeom;
}

}  // namespace

ZEKGeometry *ZEKGMLReadAggregateElement(const QOXXMLNode *psNode,
                                        const char *pszName,
                                        const ZEKGMLReadContext &ctx, bool)
{
    if (EQUAL(pszName, "MultiPoint"))
        return ReadMultiPoint(psNode, ctx);
    if (EQUAL(pszName, "MultiLineString"))
        return ReadMultiLineString(psNode, ctx);
    if (EQUAL(pszName, "MultiCurve"))
        return ReadMultiCurve(psNode, ctx);
    if (EQUAL(pszName, "MultiPolygon") || EQUAL(pszName, "MultiSurface") ||
        EQUAL(pszName, "CompositeSurface"))
        return ReadMultiSurface(psNode, pszName, ctx);
    if (EQUAL(pszName, "MultiGeometry") || EQUAL(pszName, "GeometryCollection"))
        return ReadGeometryCollection(psNode, ctx);
    if (EQUAL(pszName, "Surface") || EQUAL(pszName, "ElevatedSurface"))
        return ReadSurface(psNode, ctx);
    if (EQUAL(pszName, "TriangulatedSurface") || EQUAL(pszName, "Tin"))
        return ReadTIN(psNode, pszName, ctx);
    if (EQUAL(pszName, "PolyhedralSurface"))
        return ReadPolyhedralSurface(psNode, pszName, ctx);
    if (EQUAL(pszName, "Solid"))
        return ReadSolid(psNode, ctx);
    // OrientableSurface: the base surface stands in for it.
    const QOXXMLNode *psBase =
        ZEKGMLFirstElementChild(ZEKGMLFindChild(psNode, "baseSurface"));
    if (psBase == nullptr)
    {
        Fail("Missing <baseSurface> for OrientableSurface.", nullptr);
        return nullptr;
    }
    return Convert(psBase, ctx);
}

