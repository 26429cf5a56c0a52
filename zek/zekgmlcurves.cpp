/*
 * zekgmlcurves.cpp: GML arcs, curves, composite curves and rings. Arcs given
 * by a centre and a radius in metres around a geographic centre are
 * approximated along great circles, and the joints of such approximations
 * with their neighbours are snapped together.
 */
#include "zek_api.h"
#include "zek_geometry.h"
#include "zek_gml_p.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_port.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{

constexpr double kDegToRad = 0.017453292519943295;
using GeomPtr = std::unique_ptr<ZEKGeometry>;

ZEKGeometry *Convert(const QOXXMLNode *psNode, const ZEKGMLReadContext &ctx)
{
    return ZEKGMLNodeToGeometry(psNode, ctx.nSecondaryGeometryOption,
                                ctx.nLevel + 1, ctx.nSRSDimension,
                                ctx.pszSRSName, false, true, false);
}

void Fail(const char *pszFmt, const char *pszArg = nullptr)
{
    QOXError(QE_Failure, QOXE_Generic, pszFmt, pszArg);
}

const char *AttributeValue(const QOXXMLNode *psNode, const char *pszName)
{
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps; ps = ps->psNextSibling)
        if (ps->eNodeType == QXT_Attribute && strcmp(ps->pszValue, pszName) == 0)
            return ps->psFirstChild ? ps->psFirstChild->pszValue : nullptr;
    return nullptr;
}

/* Value of an element's first child (text or otherwise), as in the number
 * children of arcs. */
const char *FirstChildValue(const QOXXMLNode *psNode)
{
    return psNode != nullptr && psNode->psFirstChild != nullptr
               ? psNode->psFirstChild->pszValue
               : nullptr;
}

const char *ElementValue(const QOXXMLNode *psNode, const char *pszDefault)
{
    const char *psz = ZEKGMLElementText(psNode);
    return psz != nullptr ? psz : pszDefault;
}

bool IsLineString(const ZEKGeometry *poGeom)
{
    return ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbLineString;
}


/* Axis order and degree test of the inherited CRS. */
void TestCRS(const char *pszSRSName, bool bAllowProjected, bool &bLatFirst,
             bool &bDegree)
{
    bLatFirst = false;
    bDegree = false;
    if (pszSRSName == nullptr)
        return;
    ZEKSpatialReference oSRS;
    if (oSRS.SetFromUserInput(pszSRSName) != ZEKERR_NONE)
        return;
    if (oSRS.IsGeographic())
    {
        bLatFirst = oSRS.EPSGTreatsAsLatLong();
        bDegree = fabs(oSRS.GetAngularUnits() - 0.0174532925199433) < 1e-8;
    }
    else if (bAllowProjected && oSRS.IsProjected())
    {
        bLatFirst = oSRS.EPSGTreatsAsNorthingEasting();
    }
}

double ArcStep()
{
    return QOXAtof(QOXGetConfigOption("ZEK_ARC_STEPSIZE", "4"));
}

/* Distance in metres between two points of a curve read in the given axis
 * order. */
double PointDistance(double x0, double y0, double x1, double y1, bool bLatFirst)
{
    if (bLatFirst)
        return ZEK_GreatCircle_Distance(x0, y0, x1, y1);
    return ZEK_GreatCircle_Distance(y0, x0, y1, x1);
}

ZEKGeometry *ReadArcOrArcString(const QOXXMLNode *psNode, const char *pszName,
                                const ZEKGMLReadContext &ctx)
{
    auto poCS = std::make_unique<ZEKCircularString>();
    if (!ZEKGMLParseCoordinates(psNode, poCS.get(), ctx.nSRSDimension))
        return nullptr;
    const int n = poCS->getNumPoints();
    if (n < 3 || (n % 2) != 1)
    {
        Fail(EQUAL(pszName, "Arc") ? "Bad number of points in Arc"
                                   : "Bad number of points in ArcString");
        return nullptr;
    }
    return poCS.release();
}

ZEKGeometry *ReadCircle(const QOXXMLNode *psNode, const ZEKGMLReadContext &ctx)
{
    ZEKLineString oLS;
    if (!ZEKGMLParseCoordinates(psNode, &oLS, ctx.nSRSDimension))
        return nullptr;
    if (oLS.getNumPoints() != 3)
    {
        Fail("Bad number of points in Circle");
        return nullptr;
    }
    double R = 0, cx = 0, cy = 0, a0 = 0, a1 = 0, a2 = 0;
    if (!ZEKGeometryFactory::GetCurveParameters(
            oLS.getX(0), oLS.getY(0), oLS.getX(1), oLS.getY(1), oLS.getX(2),
            oLS.getY(2), R, cx, cy, a0, a1, a2))
        return nullptr;
    auto poCS = new ZEKCircularString();
    ZEKPoint p;
    for (int i = 0; i < 3; i++)
    {
        oLS.getPoint(i, &p);
        poCS->addPoint(&p);
    }
    const double a = a2 > a0 ? a0 + 2 * M_PI : a0 - 2 * M_PI;
    const double m = (a + a2) / 2;
    const double x = cx + R * cos(m);
    const double y = cy + R * sin(m);
    if (oLS.Is3D())
        poCS->addPoint(x, y, oLS.getZ(2));
    else
        poCS->addPoint(x, y);
    oLS.getPoint(0, &p);
    poCS->addPoint(&p);
    return poCS;
}

ZEKGeometry *ReadArcByBulge(const QOXXMLNode *psNode,
                            const ZEKGMLReadContext &ctx)
{
    const QOXXMLNode *psBulge = ZEKGMLFindChild(psNode, "bulge");
    if (FirstChildValue(psBulge) == nullptr)
    {
        Fail("Missing bulge element.");
        return nullptr;
    }
    const QOXXMLNode *psNormal = ZEKGMLFindChild(psNode, "normal");
    if (FirstChildValue(psNormal) == nullptr)
    {
        Fail("Missing normal element.");
        return nullptr;
    }
    const double dfBulge = QOXAtof(FirstChildValue(psBulge));
    const double dfNormal = QOXAtof(FirstChildValue(psNormal));
    ZEKLineString oLS;
    if (!ZEKGMLParseCoordinates(psNode, &oLS, ctx.nSRSDimension))
        return nullptr;
    if (oLS.getNumPoints() != 2)
    {
        Fail("Bad number of points in ArcByBulge");
        return nullptr;
    }
    const double x0 = oLS.getX(0), y0 = oLS.getY(0);
    const double x1 = oLS.getX(1), y1 = oLS.getY(1);
    double nx = -(y1 - y0), ny = x1 - x0;
    const double dfLen = sqrt(nx * nx + ny * ny);
    if (dfLen != 0)
    {
        nx /= dfLen;
        ny /= dfLen;
    }
    const double mx = (x0 + x1) / 2 + nx * dfBulge * dfNormal;
    const double my = (y0 + y1) / 2 + ny * dfBulge * dfNormal;
    auto poCS = new ZEKCircularString();
    ZEKPoint p;
    oLS.getPoint(0, &p);
    poCS->addPoint(&p);
    if (oLS.Is3D())
        poCS->addPoint(mx, my, oLS.getZ(0));
    else
        poCS->addPoint(mx, my);
    oLS.getPoint(1, &p);
    poCS->addPoint(&p);
    return poCS;
}

/* Point at a heading from the centre, in the curve's axis order. */
void AddGeodesicPoint(ZEKLineString *poLS, const ZEKPoint &oCenter,
                      double dfRadius, double dfHeading, bool bLatFirst)
{
    double dfLat = 0, dfLon = 0;
    if (bLatFirst)
    {
        ZEK_GreatCircle_ExtendPosition(oCenter.getX(), oCenter.getY(), dfRadius,
                                       dfHeading, &dfLat, &dfLon);
        if (oCenter.Is3D())
            poLS->addPoint(dfLat, dfLon, oCenter.getZ());
        else
            poLS->addPoint(dfLat, dfLon);
    }
    else
    {
        ZEK_GreatCircle_ExtendPosition(oCenter.getY(), oCenter.getX(), dfRadius,
                                       dfHeading, &dfLat, &dfLon);
        if (oCenter.Is3D())
            poLS->addPoint(dfLon, dfLat, oCenter.getZ());
        else
            poLS->addPoint(dfLon, dfLat);
    }
}

void AddPlanarPoint(ZEKCircularString *poCS, const ZEKPoint &oCenter,
                    double x, double y)
{
    if (oCenter.Is3D())
        poCS->addPoint(x, y, oCenter.getZ());
    else
        poCS->addPoint(x, y);
}

ZEKGeometry *ReadByCenterPoint(const QOXXMLNode *psNode, bool bCircle,
                               const ZEKGMLReadContext &ctx)
{
    const QOXXMLNode *psRadius = ZEKGMLFindChild(psNode, "radius");
    if (psRadius == nullptr)
    {
        Fail("Missing radius element.");
        return nullptr;
    }
    const double dfRadius = QOXAtof(ElementValue(psRadius, "0"));
    const char *pszUnit = AttributeValue(psRadius, "uom");
    double dfStart = 0, dfEnd = 0;
    if (!bCircle)
    {
        const QOXXMLNode *psStart = ZEKGMLFindChild(psNode, "startAngle");
        if (psStart == nullptr)
        {
            Fail("Missing startAngle element.");
            return nullptr;
        }
        const QOXXMLNode *psEnd = ZEKGMLFindChild(psNode, "endAngle");
        if (psEnd == nullptr)
        {
            Fail("Missing endAngle element.");
            return nullptr;
        }
        dfStart = QOXAtof(ElementValue(psStart, "0"));
        dfEnd = QOXAtof(ElementValue(psEnd, "0"));
    }
    ZEKPoint oCenter;
    if (!ZEKGMLParseCoordinates(psNode, &oCenter, ctx.nSRSDimension))
        return nullptr;

    bool bLatFirst = false, bDegree = false;
    TestCRS(ctx.pszSRSName, true, bLatFirst, bDegree);
    const double dfRadiusMetres =
        bDegree && pszUnit != nullptr ? ZEKGMLRadiusToMetres(dfRadius, pszUnit)
                                      : -1;
    const double dfStep = ArcStep();
    if (dfRadiusMetres > 0 && dfStep > 0)
    {
        auto poLS = std::make_unique<ZEKLineString>();
        if (bCircle)
        {
            for (double a = 0; a < 360; a += dfStep)
                AddGeodesicPoint(poLS.get(), oCenter, dfRadiusMetres, a,
                                 bLatFirst);
            ZEKPoint oFirst;
            poLS->getPoint(0, &oFirst);
            poLS->addPoint(&oFirst);
            return poLS.release();
        }
        // GML angles run counter-clockwise from the first axis, headings
        // clockwise from north.
        const double dfSign = dfStart < dfEnd ? 1 : -1;
        auto Heading = [bLatFirst](double a) { return bLatFirst ? a : 90 - a; };
        for (double a = dfStart; (a - dfEnd) * dfSign < 0; a += dfSign * dfStep)
            AddGeodesicPoint(poLS.get(), oCenter, dfRadiusMetres, Heading(a),
                             bLatFirst);
        AddGeodesicPoint(poLS.get(), oCenter, dfRadiusMetres, Heading(dfEnd),
                         bLatFirst);
        return poLS.release();
    }

    const double cx = bLatFirst ? oCenter.getY() : oCenter.getX();
    const double cy = bLatFirst ? oCenter.getX() : oCenter.getY();
    auto poCS = std::make_unique<ZEKCircularString>();
    if (bCircle)
    {
        AddPlanarPoint(poCS.get(), oCenter, cx - dfRadius, cy);
        AddPlanarPoint(poCS.get(), oCenter, cx + dfRadius, cy);
        AddPlanarPoint(poCS.get(), oCenter, cx - dfRadius, cy);
    }
    else
    {
        for (double a : {dfStart, (dfStart + dfEnd) / 2, dfEnd})
            AddPlanarPoint(poCS.get(), oCenter,
                           cx + dfRadius * cos(a * kDegToRad),
                           cy + dfRadius * sin(a * kDegToRad));
    }
    if (bLatFirst)
        poCS->swapXY();
    return poCS.release();
}

ZEKGeometry *ReadCurve(const QOXXMLNode *psNode, const ZEKGMLReadContext &ctx)
{
    const QOXXMLNode *psSegments = ZEKGMLFindChild(psNode, "segments");
    if (psSegments == nullptr)
    {
        Fail("GML3 Curve geometry lacks segments element.");
        return nullptr;
    }
    GeomPtr poGeom(Convert(psSegments, ctx));
    if (!poGeom || !ZEK_GT_IsCurve(poGeom->getGeometryType()))
    {
        Fail("Curve: Got %.500s geometry as Member instead of segments.",
             poGeom ? poGeom->getGeometryName() : "NULL");
        return nullptr;
    }
    return poGeom.release();
}

ZEKGeometry *ReadSegments(const QOXXMLNode *psNode,
                          const ZEKGMLReadContext &ctx)
{
    GeomPtr poHeld;
    std::unique_ptr<ZEKCompoundCurve> poCC;
    bool bAllLineStrings = true;
    bool bPreviousApprox = false;
    ZEKGMLGeodesicProbe sLast;
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps; ps = ps->psNextSibling)
    {
        if (ps->eNodeType != QXT_Element)
            continue;
        GeomPtr poGeom(Convert(ps, ctx));
        if (!poGeom || !ZEK_GT_IsCurve(poGeom->getGeometryType()))
        {
            Fail("segments: Got %.500s geometry as Member instead of curve.",
                 poGeom ? poGeom->getGeometryName() : "NULL");
            return nullptr;
        }
        bool bApprox = false;
        if (strcmp(ZEKGMLLocalName(ps->pszValue), "ArcByCenterPoint") == 0)
        {
            const ZEKGMLGeodesicProbe sProbe =
                ZEKGMLProbeGeodesicArc(ps, ctx.pszSRSName);
            bApprox = sProbe.bApprox;
            if (bApprox)
                sLast = sProbe;
        }
        if (!IsLineString(poGeom.get()))
            bAllLineStrings = false;
        if (!poHeld && !poCC)
        {
            poHeld = std::move(poGeom);
        }
        else
        {
            if (!poCC)
            {
                poCC = std::make_unique<ZEKCompoundCurve>();
                if (poCC->addCurveDirectly(poHeld->toCurve()) != ZEKERR_NONE)
                    return nullptr;
                poHeld.release();
            }
            ZEKGMLFixArcJunction(poGeom->toCurve(), poCC.get(), bApprox,
                                 bPreviousApprox, sLast.dfRadiusMetres,
                                 sLast.bLatFirst);
            if (poCC->addCurveDirectly(poGeom->toCurve()) != ZEKERR_NONE)
                return nullptr;
            poGeom.release();
        }
        bPreviousApprox = bApprox;
    }
    if (poHeld)
        return poHeld.release();
    if (!poCC)
        return nullptr;
    if (bAllLineStrings)
        return ZEKCurve::CastToLineString(poCC.release());
    return poCC.release();
}

ZEKGeometry *ReadCompositeCurve(const QOXXMLNode *psNode,
                                const ZEKGMLReadContext &ctx)
{
    auto poCC = std::make_unique<ZEKCompoundCurve>();
    bool bAllLineStrings = true;
    auto Append = [&](const QOXXMLNode *psMember)
    {
        ZEKGeometry *poGeom = Convert(psMember, ctx);
        if (!ZEKGMLAppendCompositeMember(poCC.get(), poGeom, bAllLineStrings))
        {
            delete poGeom;
            return false;
        }
        return true;
    };
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps; ps = ps->psNextSibling)
    {
        if (ps->eNodeType != QXT_Element)
            continue;
        const char *pszName = ZEKGMLLocalName(ps->pszValue);
        if (EQUAL(pszName, "curveMember"))
        {
            const QOXXMLNode *psMember = ZEKGMLFirstElementChild(ps);
            if (psMember != nullptr && !Append(psMember))
                return nullptr;
        }
        else if (EQUAL(pszName, "curveMembers"))
        {
            for (const QOXXMLNode *psMember = ps->psFirstChild; psMember;
                 psMember = psMember->psNextSibling)
                if (psMember->eNodeType == QXT_Element && !Append(psMember))
                    return nullptr;
        }
    }
    if (bAllLineStrings)
        return ZEKCurve::CastToLineString(poCC.release());
    return poCC.release();
}

ZEKGeometry *ReadRing(const QOXXMLNode *psNode, const ZEKGMLReadContext &ctx)
{
    GeomPtr poHeld;
    std::unique_ptr<ZEKCompoundCurve> poCC;
    bool bAllLineStrings = true;
    bool bPreviousApprox = false;
    bool bFirstPending = true;
    ZEKGMLGeodesicProbe sFirst;
    ZEKGMLGeodesicProbe sLast;
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps; ps = ps->psNextSibling)
    {
        if (ps->eNodeType != QXT_Element ||
            !EQUAL(ZEKGMLLocalName(ps->pszValue), "curveMember"))
            continue;
        const QOXXMLNode *psMember = ZEKGMLFirstElementChild(ps);
        if (psMember == nullptr)
        {
            if (ps->psFirstChild != nullptr &&
                ps->psFirstChild->psNextSibling == nullptr &&
                ps->psFirstChild->eNodeType == QXT_Attribute &&
                strcmp(ps->psFirstChild->pszValue, "xlink:href") == 0)
                QOXError(QE_Warning, QOXE_Generic,
                         "Cannot resolve xlink:href='%s'. "
                         "Try setting GML_SKIP_RESOLVE_ELEMS=NONE",
                         FirstChildValue(ps->psFirstChild)
                             ? FirstChildValue(ps->psFirstChild)
                             : "");
            return nullptr;
        }
        GeomPtr poGeom(Convert(psMember, ctx));
        if (poGeom &&
            ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbMultiLineString)
            poGeom.reset(ZEKGeometryFactory::forceToLineString(poGeom.release(),
                                                               false));
        if (!poGeom || !ZEK_GT_IsCurve(poGeom->getGeometryType()))
            return nullptr;
        if (!IsLineString(poGeom.get()))
            bAllLineStrings = false;

        bool bApprox = false;
        if (strcmp(ZEKGMLLocalName(psMember->pszValue), "Curve") == 0)
        {
            const QOXXMLNode *psSegments = ZEKGMLFirstElementChild(psMember);
            const QOXXMLNode *psArc = ZEKGMLFirstElementChild(psSegments);
            if (psSegments != nullptr && psArc != nullptr &&
                strcmp(ZEKGMLLocalName(psSegments->pszValue), "segments") == 0 &&
                strcmp(ZEKGMLLocalName(psArc->pszValue), "ArcByCenterPoint") == 0)
            {
                const ZEKGMLGeodesicProbe sProbe =
                    ZEKGMLProbeGeodesicArc(psArc, ctx.pszSRSName);
                if (bFirstPending && sProbe.bApprox)
                    sFirst = sProbe;
                else
                {
                    bool bIsLast = true;
                    for (const QOXXMLNode *psNext = psArc->psNextSibling;
                         psNext; psNext = psNext->psNextSibling)
                        if (psNext->eNodeType == QXT_Element)
                            bIsLast = false;
                    bApprox = sProbe.bApprox && bIsLast;
                }
                if (sProbe.bApprox)
                    sLast = sProbe;
            }
        }
        bFirstPending = false;

        if (!poHeld && !poCC)
        {
            poHeld = std::move(poGeom);
        }
        else
        {
            if (!poCC)
            {
                poCC = std::make_unique<ZEKCompoundCurve>();
                ZEKGeometry *poFirst = poHeld.release();
                if (!ZEKGMLAppendCompositeMember(poCC.get(), poFirst,
                                                 bAllLineStrings))
                {
                    delete poFirst;
                    return nullptr;
                }
            }
            ZEKGMLFixArcJunction(poGeom->toCurve(), poCC.get(), bApprox,
                                 bPreviousApprox, sLast.dfRadiusMetres,
                                 sLast.bLatFirst);
            ZEKGeometry *poPart = poGeom.release();
            if (!ZEKGMLAppendCompositeMember(poCC.get(), poPart,
                                             bAllLineStrings))
            {
                delete poPart;
                return nullptr;
            }
        }
        bPreviousApprox = bApprox;
    }

    ZEKCurve *poRing = nullptr;
    if (poHeld)
    {
        ZEKCurve *poCurve = poHeld.release()->toCurve();
        if (poCurve->getNumPoints() >= 2 && sFirst.bApprox &&
            !poCurve->get_IsClosed() && IsLineString(poCurve))
        {
            ZEKLineString *poLS = poCurve->toLineString();
            const int n = poLS->getNumPoints();
            if (PointDistance(poLS->getX(0), poLS->getY(0), poLS->getX(n - 1),
                              poLS->getY(n - 1), sFirst.bLatFirst) <
                sFirst.dfRadiusMetres / 5)
            {
                QOXDebug("ZEK", "Moving approximate start of "
                                "ArcByCenterPoint to end of curve");
                ZEKPoint oEnd;
                poLS->getPoint(n - 1, &oEnd);
                poLS->setPoint(0, &oEnd);
            }
        }
        poRing = poCurve;
    }
    else if (poCC)
    {
        if (bAllLineStrings)
            return ZEKCurve::CastToLinearRing(poCC.release());
        poRing = poCC.release();
    }
    else
        return nullptr;

    if (poRing->getNumPoints() < 2 || !poRing->get_IsClosed())
    {
        Fail("Non-closed ring");
        delete poRing;
        return nullptr;
    }
    return poRing;
}

}  // namespace


double ZEKGMLRadiusToMetres(double dfRadius, const char *pszUnit)
{
    if (EQUAL(pszUnit, "m"))
        return dfRadius;
    if (EQUAL(pszUnit, "km"))
        return dfRadius * 1000;
    if (EQUAL(pszUnit, "nm") || EQUAL(pszUnit, "[nmi_i]"))
        return dfRadius * 1852.0;
    if (EQUAL(pszUnit, "mi"))
        return dfRadius * 1609.344;
    if (EQUAL(pszUnit, "ft"))
        return dfRadius * 0.3048;
    QOXDebug("GML2ZEKGeometry", "Unhandled unit: %s", pszUnit);
    return -1;
}

ZEKGMLGeodesicProbe ZEKGMLProbeGeodesicArc(const QOXXMLNode *psArc,
                                           const char *pszSRSName)
{
    ZEKGMLGeodesicProbe sProbe;
    const QOXXMLNode *psRadius = ZEKGMLFindChild(psArc, "radius");
    if (psRadius == nullptr || pszSRSName == nullptr)
        return sProbe;
    const double dfRadius = QOXAtof(ElementValue(psRadius, "0"));
    const char *pszUnit = AttributeValue(psRadius, "uom");
    bool bDegree = false;
    TestCRS(pszSRSName, false, sProbe.bLatFirst, bDegree);
    if (bDegree && pszUnit != nullptr)
    {
        const double dfMetres = ZEKGMLRadiusToMetres(dfRadius, pszUnit);
        if (dfMetres > 0)
        {
            sProbe.bApprox = true;
            sProbe.dfRadiusMetres = dfMetres;
        }
    }
    return sProbe;
}

void ZEKGMLFixArcJunction(ZEKCurve *poNew, ZEKCompoundCurve *poCC,
                          bool bNewApprox, bool bPreviousApprox,
                          double dfRadiusMetres, bool bLatFirst)
{
    if (poCC->getNumCurves() == 0)
        return;
    ZEKCurve *poLast = poCC->getCurve(poCC->getNumCurves() - 1);
    const double dfThreshold = dfRadiusMetres / 5;
    if (bNewApprox)
    {
        if (poNew->getGeometryType() != wkbLineString ||
            poNew->getNumPoints() < 2 || poLast->getNumPoints() < 2)
            return;
        ZEKPoint oEnd, oStart;
        poCC->EndPoint(&oEnd);
        poNew->StartPoint(&oStart);
        if (PointDistance(oEnd.getX(), oEnd.getY(), oStart.getX(),
                          oStart.getY(), bLatFirst) < dfThreshold)
        {
            QOXDebug("ZEK", "Moving approximate start of ArcByCenterPoint to "
                            "end of previous curve");
            poNew->toLineString()->setPoint(0, &oEnd);
        }
    }
    else if (bPreviousApprox)
    {
        if (poLast->getGeometryType() != wkbLineString ||
            poLast->getNumPoints() < 2 || poNew->getNumPoints() < 2)
            return;
        ZEKPoint oEnd, oStart;
        poLast->EndPoint(&oEnd);
        poNew->StartPoint(&oStart);
        if (PointDistance(oStart.getX(), oStart.getY(), oEnd.getX(),
                          oEnd.getY(), bLatFirst) < dfThreshold)
        {
            QOXDebug("ZEK", "Moving approximate end of last ArcByCenterPoint "
                            "to start of the current curve");
            ZEKLineString *poLS = poLast->toLineString();
            poLS->setPoint(poLS->getNumPoints() - 1, &oStart);
        }
    }
}

bool ZEKGMLAppendCompositeMember(ZEKCompoundCurve *poCC, ZEKGeometry *poMember,
                                 bool &bAllLineStrings)
{
    if (poMember == nullptr || !ZEK_GT_IsCurve(poMember->getGeometryType()))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "CompositeCurve: Got %.500s geometry as Member instead of a "
                 "curve.",
                 poMember ? poMember->getGeometryName() : "NULL");
        return false;
    }
    if (ZEK_GT_Flatten(poMember->getGeometryType()) == wkbCompoundCurve)
    {
        ZEKCompoundCurve *poSub = poMember->toCompoundCurve();
        while (poSub->getNumCurves() > 0)
        {
            ZEKCurve *poCurve = poSub->stealCurve(0);
            if (!IsLineString(poCurve))
                bAllLineStrings = false;
            if (poCC->addCurveDirectly(poCurve) != ZEKERR_NONE)
            {
                delete poCurve;
                return false;
            }
        }
        delete poSub;
        return true;
    }
    if (!IsLineString(poMember))
        bAllLineStrings = false;
    return poCC->addCurveDirectly(poMember->toCurve()) == ZEKERR_NONE;
}

ZEKGeometry *ZEKGMLReadCurveElement(const QOXXMLNode *psNode,
                                    const char *pszName,
                                    const ZEKGMLReadContext &ctx)
{
    if (EQUAL(pszName, "Arc") || EQUAL(pszName, "ArcString"))
        return ReadArcOrArcString(psNode, pszName, ctx);
    if (EQUAL(pszName, "Circle"))
        return ReadCircle(psNode, ctx);
    if (EQUAL(pszName, "ArcByBulge"))
        return ReadArcByBulge(psNode, ctx);
    if (EQUAL(pszName, "ArcByCenterPoint"))
        return ReadByCenterPoint(psNode, false, ctx);
    if (EQUAL(pszName, "CircleByCenterPoint"))
        return ReadByCenterPoint(psNode, true, ctx);
    if (EQUAL(pszName, "Curve"))
        return ReadCurve(psNode, ctx);
    if (EQUAL(pszName, "segments"))
        return ReadSegments(psNode, ctx);
    if (EQUAL(pszName, "CompositeCurve"))
        return ReadCompositeCurve(psNode, ctx);
    return ReadRing(psNode, ctx);
}
