/*
 * zekgmltopology.cpp: GML topology (directed edges, topological curves and
 * surfaces) read into plain geometries.
 */
#include "zek_geometry.h"
#include "zek_gml_p.h"

#include "qox_error.h"
#include "qox_port.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{

using GeomPtr = std::unique_ptr<ZEKGeometry>;

void Fail(const char *pszFmt, const char *pszA = nullptr,
          const char *pszB = nullptr)
{
    QOXError(QE_Failure, QOXE_Generic, pszFmt, pszA, pszB);
}

bool IsElement(const QOXXMLNode *ps, const char *pszLocalName)
{
    return ps->eNodeType == QXT_Element &&
           EQUAL(ZEKGMLLocalName(ps->pszValue), pszLocalName);
}

ZEKGeometry *ConvertIgnore(const QOXXMLNode *psNode, const ZEKGMLReadContext &ctx,
                           bool bOrientation)
{
    return ZEKGMLNodeToGeometry(psNode, ctx.nSecondaryGeometryOption,
                                ctx.nLevel + 1, ctx.nSRSDimension,
                                ctx.pszSRSName, true, bOrientation, false);
}

bool SecondaryInEffect(const ZEKGMLReadContext &ctx, bool bIgnore)
{
    return ctx.nSecondaryGeometryOption == 1 && !bIgnore;
}

/* The point of a directedNode: Node / (connection)pointProperty / Point. */
ZEKPoint *NodePoint(const QOXXMLNode *psDirectedNode, const ZEKGMLReadContext &ctx)
{
    const QOXXMLNode *psNode = ZEKGMLFindChild(psDirectedNode, "Node");
    const QOXXMLNode *psProp = ZEKGMLFindChild(psNode, "pointProperty");
    if (psProp == nullptr)
        psProp = ZEKGMLFindChild(psNode, "connectionPointProperty");
    const QOXXMLNode *psPoint = ZEKGMLFindChild(psProp, "Point");
    if (psPoint == nullptr)
        psPoint = ZEKGMLFindChild(psProp, "ConnectionPoint");
    if (psPoint == nullptr)
        return nullptr;
    GeomPtr poGeom(ConvertIgnore(psPoint, ctx, true));
    if (!poGeom || ZEK_GT_Flatten(poGeom->getGeometryType()) != wkbPoint)
        return nullptr;
    return poGeom.release()->toPoint();
}

ZEKGeometry *ReadDirectedEdge(const QOXXMLNode *psNode,
                              const ZEKGMLReadContext &ctx, bool bSecondary,
                              bool bOrientation)
{
    const QOXXMLNode *psEdge = ZEKGMLFindChild(psNode, "Edge");
    if (psEdge == nullptr)
    {
        Fail("Failed to get Edge element in directedEdge");
        return nullptr;
    }
    const bool bEdgeOrientation = ZEKGMLGetOrientation(psNode);
    if (bSecondary)
    {
        const QOXXMLNode *psDN1 = ZEKGMLFindChild(psEdge, "directedNode");
        std::unique_ptr<ZEKPoint> poP1(psDN1 ? NodePoint(psDN1, ctx) : nullptr);
        if (poP1)
        {
            const bool bNodeOrientation = ZEKGMLGetOrientation(psDN1);
            const bool bSame = bNodeOrientation == bEdgeOrientation;
            const QOXXMLNode *psDN2 = psDN1->psNextSibling;
            while (psDN2 != nullptr && !(psDN2->eNodeType == QXT_Element &&
                                         EQUAL(psDN2->pszValue, "directedNode")))
                psDN2 = psDN2->psNextSibling;
            if (psDN2 != nullptr &&
                ZEKGMLGetOrientation(psDN2) != bNodeOrientation)
            {
                std::unique_ptr<ZEKPoint> poP2(NodePoint(psDN2, ctx));
                if (poP2)
                {
                    auto poMP = new ZEKMultiPoint();
                    if (bOrientation == bSame)
                    {
                        poMP->addGeometryDirectly(poP1.release());
                        poMP->addGeometryDirectly(poP2.release());
                    }
                    else
                    {
                        poMP->addGeometryDirectly(poP2.release());
                        poMP->addGeometryDirectly(poP1.release());
                    }
                    return poMP;
                }
            }
        }
    }
    const QOXXMLNode *psCurveProp = ZEKGMLFindChild(psEdge, "curveProperty");
    if (psCurveProp == nullptr)
    {
        Fail("directedEdge: Failed to get curveProperty in Edge");
        return nullptr;
    }
    const QOXXMLNode *psCurve = ZEKGMLFindChild(psCurveProp, "LineString");
    if (psCurve == nullptr)
        psCurve = ZEKGMLFindChild(psCurveProp, "Curve");
    if (psCurve == nullptr)
    {
        Fail("directedEdge: Failed to get LineString or Curve tag in "
             "curveProperty");
        return nullptr;
    }
    GeomPtr poGeom(ConvertIgnore(psCurve, ctx, true));
    if (!poGeom || ZEK_GT_Flatten(poGeom->getGeometryType()) != wkbLineString)
    {
        Fail("Got %.500s geometry as Member instead of LINESTRING.",
             poGeom ? poGeom->getGeometryName() : "NULL");
        return nullptr;
    }
    ZEKLineString *poLS = poGeom->toLineString();
    if (bSecondary)
    {
        auto poStart = new ZEKPoint();
        auto poEnd = new ZEKPoint();
        poLS->StartPoint(poStart);
        poLS->EndPoint(poEnd);
        auto poMP = new ZEKMultiPoint();
        if (bOrientation == bEdgeOrientation)
        {
            poMP->addGeometryDirectly(poStart);
            poMP->addGeometryDirectly(poEnd);
        }
        else
        {
            poMP->addGeometryDirectly(poEnd);
            poMP->addGeometryDirectly(poStart);
        }
        return poMP;
    }
    if (bOrientation != bEdgeOrientation)
    {
        const int n = poLS->getNumPoints();
        for (int i = 0; i < n - 1 - i; i++)
        {
            ZEKPoint oA, oB;
            poLS->getPoint(i, &oA);
            poLS->getPoint(n - 1 - i, &oB);
            poLS->setPoint(i, &oB);
            poLS->setPoint(n - 1 - i, &oA);
        }
    }
    return poGeom.release();
}

ZEKGeometry *ReadTopoCurve(const QOXXMLNode *psNode, const ZEKGMLReadContext &ctx,
                           bool bSecondary)
{
    std::unique_ptr<ZEKGeometryCollection> poResult;
    if (bSecondary)
        poResult = std::make_unique<ZEKMultiPoint>();
    else
        poResult = std::make_unique<ZEKMultiLineString>();
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps; ps = ps->psNextSibling)
    {
        if (!IsElement(ps, "directedEdge"))
            continue;
        GeomPtr poEdge(ZEKGMLNodeToGeometry(ps, ctx.nSecondaryGeometryOption,
                                            ctx.nLevel + 1, ctx.nSRSDimension,
                                            ctx.pszSRSName, false, true, false));
        if (!poEdge)
        {
            Fail("Failed to get geometry in directedEdge");
            return nullptr;
        }
        const auto eFType = ZEK_GT_Flatten(poEdge->getGeometryType());
        if (bSecondary && eFType == wkbMultiPoint)
        {
            const ZEKMultiPoint *poMP = poEdge->toMultiPoint();
            if (poMP->getNumGeometries() < 2)
                continue;
            const int nHave = poResult->getNumGeometries();
            if (nHave == 0 || !poResult->getGeometryRef(nHave - 1)->Equals(
                                  poMP->getGeometryRef(0)))
                poResult->addGeometry(poMP->getGeometryRef(0));
            poResult->addGeometry(poMP->getGeometryRef(1));
        }
        else if (!bSecondary && eFType == wkbLineString)
            poResult->addGeometryDirectly(poEdge.release());
        else
        {
            Fail("Got %.500s geometry as Member instead of %s.",
                 poEdge->getGeometryName(), bSecondary ? "MULTIPOINT" : "LINESTRING");
            return nullptr;
        }
    }
    return poResult.release();
}

const QOXXMLNode *FaceOf(const QOXXMLNode *psDirectedFace)
{
    for (const QOXXMLNode *ps = psDirectedFace->psFirstChild; ps;
         ps = ps->psNextSibling)
        if (IsElement(ps, "Face"))
            return ps;
    return nullptr;
}

bool NearlyEqual(const ZEKLineString *poA, int iA, const ZEKLineString *poB,
                 int iB)
{
    return fabs(poA->getX(iA) - poB->getX(iB)) <= 1e-14 &&
           fabs(poA->getY(iA) - poB->getY(iB)) <= 1e-14 &&
           fabs(poA->getZ(iA) - poB->getZ(iB)) <= 1e-14;
}

ZEKGeometry *ReadTopoSurfaceFaceHoles(const QOXXMLNode *psNode,
                                      const ZEKGMLReadContext &ctx)
{
    auto poPoly = std::make_unique<ZEKPolygon>();
    for (const QOXXMLNode *psDF = psNode->psFirstChild; psDF;
         psDF = psDF->psNextSibling)
    {
        if (!IsElement(psDF, "directedFace"))
            continue;
        const bool bFaceOrientation = ZEKGMLGetOrientation(psDF);
        const QOXXMLNode *psFace = FaceOf(psDF);
        if (psFace == nullptr)
            continue;
        auto poRing = std::make_unique<ZEKLinearRing>();
        for (const QOXXMLNode *ps = psFace->psFirstChild; ps; ps = ps->psNextSibling)
        {
            if (!IsElement(ps, "directedEdge"))
                continue;
            GeomPtr poGeom(ConvertIgnore(ps, ctx, bFaceOrientation));
            if (!poGeom || ZEK_GT_Flatten(poGeom->getGeometryType()) != wkbLineString)
            {
                Fail("Failed to get geometry in directedEdge");
                return nullptr;
            }
            ZEKLineString *poEdge = poGeom->toLineString();
            if (!bFaceOrientation)
            {
                if (poRing->getNumPoints() >= 2)
                {
                    const int iFrom =
                        poEdge->getNumPoints() > 0 &&
                                NearlyEqual(poEdge, poEdge->getNumPoints() - 1,
                                            poRing.get(), 0)
                            ? 1
                            : 0;
                    poEdge->addSubLineString(poRing.get(), iFrom);
                }
                poRing->empty();
            }
            if (poEdge->getNumPoints() >= 2)
            {
                const int iFrom =
                    poRing->getNumPoints() > 0 &&
                            NearlyEqual(poRing.get(), poRing->getNumPoints() - 1,
                                        poEdge, 0)
                        ? 1
                        : 0;
                poRing->addSubLineString(poEdge, iFrom);
            }
        }
        if (poPoly->addRingDirectly(poRing.get()) == ZEKERR_NONE)
            poRing.release();
    }
    return poPoly.release();
}

}  // namespace

ZEKGeometry *ZEKGMLFaceToPolygon(const ZEKGeometry *poPolygonized)
{
    if (poPolygonized == nullptr)
        return nullptr;
    const auto eFType = ZEK_GT_Flatten(poPolygonized->getGeometryType());
    if (eFType != wkbGeometryCollection && eFType != wkbMultiPolygon)
        return nullptr;
    const ZEKGeometryCollection *poGC = poPolygonized->toGeometryCollection();
    const int n = poGC->getNumGeometries();
    int h0 = 0, h1 = 0;
    const ZEKPolygon *poHoled = nullptr;
    for (int i = 0; i < n; i++)
    {
        const ZEKGeometry *poMember = poGC->getGeometryRef(i);
        if (ZEK_GT_Flatten(poMember->getGeometryType()) != wkbPolygon)
            return nullptr;
        if (poMember->toPolygon()->getNumInteriorRings() == 0)
            h0++;
        else
        {
            h1++;
            poHoled = poMember->toPolygon();
        }
    }
    if (n == 1 && h1 == 0)
        return poGC->getGeometryRef(0)->clone();
    if (h1 == 1 && n == h0 + 1)
        return poHoled->clone();
    return nullptr;
}

ZEKGeometry *ZEKGMLReadTopologyElement(const QOXXMLNode *psNode,
                                       const char *pszName,
                                       const ZEKGMLReadContext &ctx,
                                       bool bOrientation, bool bFaceHoleNegative,
                                       bool bIgnoreSecondary)
{
    const bool bSecondary = SecondaryInEffect(ctx, bIgnoreSecondary);
    if (EQUAL(pszName, "directedEdge"))
        return ReadDirectedEdge(psNode, ctx, bSecondary, bOrientation);
    if (EQUAL(pszName, "TopoCurve"))
        return ReadTopoCurve(psNode, ctx, bSecondary);
    if (bFaceHoleNegative)
        return ReadTopoSurfaceFaceHoles(psNode, ctx);

    GeomPtr poResult(new ZEKMultiPolygon());
    for (const QOXXMLNode *psDF = psNode->psFirstChild; psDF;
         psDF = psDF->psNextSibling)
    {
        if (!IsElement(psDF, "directedFace"))
            continue;
        const QOXXMLNode *psFace = FaceOf(psDF);
        if (psFace == nullptr)
            continue;
        ZEKMultiLineString oEdges;
        for (const QOXXMLNode *ps = psFace->psFirstChild; ps; ps = ps->psNextSibling)
        {
            if (!IsElement(ps, "directedEdge"))
                continue;
            GeomPtr poGeom(ConvertIgnore(ps, ctx, true));
            if (!poGeom || ZEK_GT_Flatten(poGeom->getGeometryType()) != wkbLineString)
            {
                Fail("Failed to get geometry in directedEdge");
                return nullptr;
            }
            oEdges.addGeometryDirectly(poGeom.release());
        }
        GeomPtr poPolygonized(oEdges.Polygonize());
        if (!poPolygonized)
        {
            Fail("Failed to assemble Edges in Face");
            return nullptr;
        }
        GeomPtr poFacePoly(ZEKGMLFaceToPolygon(poPolygonized.get()));
        if (!poFacePoly)
        {
            Fail("Failed to build Polygon for Face");
            return nullptr;
        }
        if (poResult->IsEmpty())
        {
            poResult->toMultiPolygon()->addGeometryDirectly(poFacePoly.release());
            continue;
        }
        GeomPtr poUnion(poResult->Union(poFacePoly.get()));
        if (!poUnion)
        {
            Fail("Failed Union for TopoSurface");
            return nullptr;
        }
        const auto eFType = ZEK_GT_Flatten(poUnion->getGeometryType());
        if (eFType == wkbPolygon)
        {
            auto poMP = new ZEKMultiPolygon();
            poMP->addGeometryDirectly(poUnion.release());
            poResult.reset(poMP);
        }
        else if (eFType == wkbMultiPolygon)
            poResult = std::move(poUnion);
        else
        {
            Fail("Unexpected geometry type resulting from Union for "
                 "TopoSurface");
            return nullptr;
        }
    }
    return poResult.release();
}
