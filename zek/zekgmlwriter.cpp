/*
 * zekgmlwriter.cpp: geometries as GML 2, GML 3 and GML 3.2 text, and the GML
 * 2 box of an envelope as an XML tree.
 */
#include "zek_api.h"
#include "zek_geometry.h"
#include "zek_gml_p.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

constexpr const char *kGMLNamespace = "http://www.opengis.net/gml";
constexpr const char *kGML32Namespace = "http://www.opengis.net/gml/3.2";
constexpr const char *kOGCURLPrefix = "http://www.opengis.net/def/crs/";

/* Small margin kept above every append so that the terminating zero always
 * fits. */
constexpr size_t kAppendMargin = 10;

bool Reserve(ZEKGMLBufferState &sBuf, size_t nExtra)
{
    const size_t nNeeded = sBuf.nLength + nExtra + kAppendMargin;
    if (nNeeded < sBuf.nMaxLength)
        return true;
    size_t nNew = sBuf.nMaxLength * 2;
    if (nNew < nNeeded)
        nNew = nNeeded;
    char *pszNew = static_cast<char *>(VUQRealloc(sBuf.pszText, nNew));
    if (pszNew == nullptr)
        return false;
    sBuf.pszText = pszNew;
    sBuf.nMaxLength = nNew;
    return true;
}

bool InitBuffer(ZEKGMLBufferState &sBuf)
{
    sBuf.pszText = static_cast<char *>(VUQMalloc(1));
    if (sBuf.pszText == nullptr)
        return false;
    sBuf.pszText[0] = '\0';
    sBuf.nLength = 0;
    sBuf.nMaxLength = 1;
    return true;
}

/* Appends formatted text cut to the room left in a fixed attribute buffer. */
void AppendAttr(char *pszAttr, size_t nAttrSize, const char *pszFmt,
                const char *pszA, const char *pszB = nullptr)
{
    const size_t nLen = strlen(pszAttr);
    if (nLen + 1 >= nAttrSize)
        return;
    QOXsnprintf(pszAttr + nLen, nAttrSize - nLen, pszFmt, pszA, pszB);
}

/* Authority name and code of the projected or geographic node, when both
 * exist and are short enough to be an identifier. */
bool GetSRSAuthority(const ZEKSpatialReference *poSRS, const char *&pszAuth,
                     const char *&pszCode)
{
    if (poSRS == nullptr)
        return false;
    const char *pszTarget = poSRS->IsProjected() ? "PROJCS" : "GEOGCS";
    pszAuth = poSRS->GetAuthorityName(pszTarget);
    pszCode = poSRS->GetAuthorityCode(pszTarget);
    return pszAuth != nullptr && pszCode != nullptr && strlen(pszAuth) < 10 &&
           strlen(pszCode) < 10;
}

void MakeTuple(char *pszOut, size_t nOut, double x, double y, double z,
               int nDim)
{
    ZEKMakeWktCoordinate(pszOut, nOut, x, y, z, nDim);
}

}  // namespace

bool ZEKGMLAppendText(ZEKGMLBufferState &sBuf, const char *pszText)
{
    const size_t nLen = strlen(pszText);
    if (!Reserve(sBuf, nLen))
        return false;
    memcpy(sBuf.pszText + sBuf.nLength, pszText, nLen + 1);
    sBuf.nLength += nLen;
    return true;
}

void ZEKGML2AppendCoordinates(ZEKGMLBufferState &sBuf,
                              const ZEKSimpleCurve *poCurve)
{
    const bool b3D = ZEK_GT_HasZ(poCurve->getGeometryType()) != 0;
    ZEKGMLAppendText(sBuf, "<gml:coordinates>");
    char szTuple[256];
    for (int i = 0; i < poCurve->getNumPoints(); i++)
    {
        MakeTuple(szTuple, sizeof(szTuple), poCurve->getX(i), poCurve->getY(i),
                  poCurve->getZ(i), b3D ? 3 : 2);
        for (char *p = szTuple; *p; ++p)
            if (*p == ' ')
                *p = ',';
        if (i > 0)
            ZEKGMLAppendText(sBuf, " ");
        ZEKGMLAppendText(sBuf, szTuple);
    }
    ZEKGMLAppendText(sBuf, "</gml:coordinates>");
}

void ZEKGML3AppendPosList(ZEKGMLBufferState &sBuf,
                          const ZEKSimpleCurve *poCurve, bool bSwap,
                          bool bDimOnPosList)
{
    const bool b3D = ZEK_GT_HasZ(poCurve->getGeometryType()) != 0;
    ZEKGMLAppendText(sBuf, b3D && bDimOnPosList
                               ? "<gml:posList srsDimension=\"3\">"
                               : "<gml:posList>");
    char szTuple[256];
    for (int i = 0; i < poCurve->getNumPoints(); i++)
    {
        const double x = poCurve->getX(i);
        const double y = poCurve->getY(i);
        MakeTuple(szTuple, sizeof(szTuple), bSwap ? y : x, bSwap ? x : y,
                  poCurve->getZ(i), b3D ? 3 : 2);
        if (i > 0)
            ZEKGMLAppendText(sBuf, " ");
        ZEKGMLAppendText(sBuf, szTuple);
    }
    ZEKGMLAppendText(sBuf, "</gml:posList>");
}

/************************************************************************/
/*                                GML 2                                 */
/************************************************************************/

namespace
{

bool GML2WriteMulti(const ZEKGeometryCollection *poGC, ZEKGMLBufferState &sBuf,
                    const char *pszAttr, const char *pszOpenPattern,
                    const char *pszMember)
{
    // pszOpenPattern is "Kind%s>".
    char szOpen[512];
    QOXsnprintf(szOpen, sizeof(szOpen), pszOpenPattern, pszAttr);
    ZEKGMLAppendText(sBuf, "<gml:");
    ZEKGMLAppendText(sBuf, szOpen);
    for (int i = 0; i < poGC->getNumGeometries(); i++)
    {
        ZEKGMLAppendText(sBuf, "<gml:");
        ZEKGMLAppendText(sBuf, pszMember);
        if (!ZEKGML2WriteGeometry(poGC->getGeometryRef(i), sBuf, true,
                                  nullptr))
            return false;
        ZEKGMLAppendText(sBuf, "</gml:");
        ZEKGMLAppendText(sBuf, pszMember);
    }
    ZEKGMLAppendText(sBuf, "</gml:");
    const char *pszEnd = strchr(pszOpenPattern, '%');
    std::string osName(pszOpenPattern, pszEnd - pszOpenPattern);
    ZEKGMLAppendText(sBuf, osName.c_str());
    ZEKGMLAppendText(sBuf, ">");
    return true;
}

}  // namespace

bool ZEKGML2WriteGeometry(const ZEKGeometry *poGeom, ZEKGMLBufferState &sBuf,
                          bool bIsSubGeometry, const char *pszNamespaceURI)
{
    char szAttr[128] = {};
    if (pszNamespaceURI != nullptr)
        AppendAttr(szAttr, sizeof(szAttr), " xmlns:gml=\"%s\"",
                   pszNamespaceURI);
    const char *pszAuth = nullptr;
    const char *pszCode = nullptr;
    if (!bIsSubGeometry &&
        GetSRSAuthority(poGeom->getSpatialReference(), pszAuth, pszCode))
        AppendAttr(szAttr, sizeof(szAttr), " srsName=\"%s:%s\"", pszAuth,
                   pszCode);

    const ZEKwkbGeometryType eType = poGeom->getGeometryType();
    const ZEKwkbGeometryType eFType = ZEK_GT_Flatten(eType);
    char szTuple[256];
    std::string osText;

    if (eType == wkbPoint || eType == wkbPoint25D)
    {
        const ZEKPoint *poPoint = poGeom->toPoint();
        MakeTuple(szTuple, sizeof(szTuple), poPoint->getX(), poPoint->getY(),
                  poPoint->getZ(), eType == wkbPoint25D ? 3 : 2);
        for (char *p = szTuple; *p; ++p)
            if (*p == ' ')
                *p = ',';
        osText = "<gml:Point";
        osText += szAttr;
        osText += "><gml:coordinates>";
        osText += szTuple;
        osText += "</gml:coordinates></gml:Point>";
        return ZEKGMLAppendText(sBuf, osText.c_str());
    }
    if (eFType == wkbLineString)
    {
        const bool bRing = EQUAL(poGeom->getGeometryName(), "LINEARRING");
        const char *pszName = bRing ? "LinearRing" : "LineString";
        osText = std::string("<gml:") + pszName + szAttr + ">";
        ZEKGMLAppendText(sBuf, osText.c_str());
        ZEKGML2AppendCoordinates(sBuf, poGeom->toLineString());
        osText = std::string("</gml:") + pszName + ">";
        return ZEKGMLAppendText(sBuf, osText.c_str());
    }
    if (eFType == wkbPolygon)
    {
        const ZEKPolygon *poPoly = poGeom->toPolygon();
        osText = std::string("<gml:Polygon") + szAttr + ">";
        ZEKGMLAppendText(sBuf, osText.c_str());
        if (poPoly->getExteriorRing() != nullptr)
        {
            ZEKGMLAppendText(sBuf, "<gml:outerBoundaryIs>");
            ZEKGML2WriteGeometry(poPoly->getExteriorRing(), sBuf, true,
                                 nullptr);
            ZEKGMLAppendText(sBuf, "</gml:outerBoundaryIs>");
        }
        for (int i = 0; i < poPoly->getNumInteriorRings(); i++)
        {
            ZEKGMLAppendText(sBuf, "<gml:innerBoundaryIs>");
            ZEKGML2WriteGeometry(poPoly->getInteriorRing(i), sBuf, true,
                                 nullptr);
            ZEKGMLAppendText(sBuf, "</gml:innerBoundaryIs>");
        }
        return ZEKGMLAppendText(sBuf, "</gml:Polygon>");
    }
    if (eFType == wkbMultiPoint)
        return GML2WriteMulti(poGeom->toGeometryCollection(), sBuf, szAttr,
                              "MultiPoint%s>", "pointMember>");
    if (eFType == wkbMultiLineString)
        return GML2WriteMulti(poGeom->toGeometryCollection(), sBuf, szAttr,
                              "MultiLineString%s>", "lineStringMember>");
    if (eFType == wkbMultiPolygon)
        return GML2WriteMulti(poGeom->toGeometryCollection(), sBuf, szAttr,
                              "MultiPolygon%s>", "polygonMember>");
    if (eFType == wkbGeometryCollection)
        return GML2WriteMulti(poGeom->toGeometryCollection(), sBuf, szAttr,
                              "MultiGeometry%s>", "geometryMember>");

    QOXError(QE_Failure, QOXE_Unsupported, "Unsupported geometry type %s",
             ZEKGeometryTypeToName(eType));
    return false;
}

/************************************************************************/
/*                                GML 3                                 */
/************************************************************************/

namespace
{

struct GML3Context
{
    const ZEKSpatialReference *poSRSOverride;
    ZEKSRSNameFormat eSRSNameFormat;
    bool bSwap;
    bool bLineStringAsCurve;
};

bool GML3Write(const ZEKGeometry *poGeom, ZEKGMLBufferState &sBuf,
               const GML3Context &ctx, bool bIsSubGeometry,
               const char *pszGMLId, int nSRSDimFlags, bool bForceRing,
               const char *pszNamespaceURI, const char *pszElementName)
{
    return ZEKGML3WriteGeometry(
        poGeom, sBuf, ctx.poSRSOverride, bIsSubGeometry, ctx.eSRSNameFormat,
        ctx.bSwap, ctx.bLineStringAsCurve, pszGMLId, nSRSDimFlags, bForceRing,
        pszNamespaceURI, pszElementName);
}

}  // namespace

bool ZEKGML3WriteGeometry(const ZEKGeometry *poGeom, ZEKGMLBufferState &sBuf,
                          const ZEKSpatialReference *poSRSOverride,
                          bool bIsSubGeometry, ZEKSRSNameFormat eSRSNameFormat,
                          bool bSwap, bool bLineStringAsCurve,
                          const char *pszGMLId, int nSRSDimensionLocFlags,
                          bool bForceLineStringAsLinearRing,
                          const char *pszNamespaceURI,
                          const char *pszOverriddenElementName)
{
    const GML3Context ctx{poSRSOverride, eSRSNameFormat, bSwap,
                          bLineStringAsCurve};
    const ZEKwkbGeometryType eType = poGeom->getGeometryType();
    const ZEKwkbGeometryType eFType = ZEK_GT_Flatten(eType);
    const bool b3D = ZEK_GT_HasZ(eType) != 0;

    char szAttr[256] = {};
    if (pszNamespaceURI != nullptr)
        AppendAttr(szAttr, sizeof(szAttr), " xmlns:gml=\"%s\"",
                   pszNamespaceURI);
    const ZEKSpatialReference *poSRS =
        poSRSOverride != nullptr ? poSRSOverride : poGeom->getSpatialReference();
    const char *pszAuth = nullptr;
    const char *pszCode = nullptr;
    if (!bIsSubGeometry && GetSRSAuthority(poSRS, pszAuth, pszCode))
    {
        if (eSRSNameFormat == SRSNAME_SHORT)
            AppendAttr(szAttr, sizeof(szAttr), " srsName=\"%s:%s\"", pszAuth,
                       pszCode);
        else if (eSRSNameFormat == SRSNAME_OGC_URN)
            AppendAttr(szAttr, sizeof(szAttr),
                       " srsName=\"urn:ogc:def:crs:%s::%s\"", pszAuth, pszCode);
        else
        {
            const std::string osFmt =
                std::string(" srsName=\"") + kOGCURLPrefix + "%s/0/%s\"";
            AppendAttr(szAttr, sizeof(szAttr), osFmt.c_str(), pszAuth,
                       pszCode);
        }
    }
    if ((nSRSDimensionLocFlags & SRSDIM_LOC_GEOMETRY) != 0 && b3D)
    {
        AppendAttr(szAttr, sizeof(szAttr), "%s", " srsDimension=\"3\"");
        nSRSDimensionLocFlags &= ~SRSDIM_LOC_GEOMETRY;
    }
    if (pszGMLId != nullptr &&
        strlen(pszGMLId) + strlen(szAttr) + 10 < sizeof(szAttr))
        AppendAttr(szAttr, sizeof(szAttr), " gml:id=\"%s\"", pszGMLId);
    const bool bDimOnPosList =
        (nSRSDimensionLocFlags & SRSDIM_LOC_POSLIST) != 0;

    std::string osText;
    char szTuple[256];

    if (eType == wkbPoint || eType == wkbPoint25D)
    {
        const ZEKPoint *poPoint = poGeom->toPoint();
        const double x = poPoint->getX();
        const double y = poPoint->getY();
        MakeTuple(szTuple, sizeof(szTuple), bSwap ? y : x, bSwap ? x : y,
                  poPoint->getZ(), eType == wkbPoint25D ? 3 : 2);
        osText = std::string("<gml:Point") + szAttr + "><gml:pos>" + szTuple +
                 "</gml:pos></gml:Point>";
        return ZEKGMLAppendText(sBuf, osText.c_str());
    }
    if (eFType == wkbLineString)
    {
        const ZEKLineString *poLS = poGeom->toLineString();
        if (bForceLineStringAsLinearRing ||
            EQUAL(poGeom->getGeometryName(), "LINEARRING"))
        {
            ZEKGMLAppendText(sBuf, "<gml:LinearRing>");
            ZEKGML3AppendPosList(sBuf, poLS, bSwap, bDimOnPosList);
            return ZEKGMLAppendText(sBuf, "</gml:LinearRing>");
        }
        if (bLineStringAsCurve)
        {
            osText = std::string("<gml:Curve") + szAttr +
                     "><gml:segments><gml:LineStringSegment>";
            ZEKGMLAppendText(sBuf, osText.c_str());
            ZEKGML3AppendPosList(sBuf, poLS, bSwap, bDimOnPosList);
            return ZEKGMLAppendText(
                sBuf,
                "</gml:LineStringSegment></gml:segments></gml:Curve>");
        }
        osText = std::string("<gml:LineString") + szAttr + ">";
        ZEKGMLAppendText(sBuf, osText.c_str());
        ZEKGML3AppendPosList(sBuf, poLS, bSwap, bDimOnPosList);
        return ZEKGMLAppendText(sBuf, "</gml:LineString>");
    }
    if (eFType == wkbCircularString)
    {
        const ZEKCircularString *poCS = poGeom->toCircularString();
        const int nPoints = poCS->getNumPoints();
        const bool bCircle = nPoints == 3 && poCS->getX(0) == poCS->getX(2) &&
                             poCS->getY(0) == poCS->getY(2);
        osText = std::string("<gml:Curve") + szAttr + "><gml:segments>";
        ZEKGMLAppendText(sBuf, osText.c_str());
        if (bCircle)
        {
            // A closed three-point arc is a full circle whose first two
            // points are the ends of a diameter; GML wants three distinct
            // points on it.
            const double x0 = poCS->getX(0), y0 = poCS->getY(0);
            const double x1 = poCS->getX(1), y1 = poCS->getY(1);
            ZEKLineString oLS;
            if (b3D)
                oLS.set3D(TRUE);
            oLS.setNumPoints(3);
            oLS.setPoint(0, x0, y0, poCS->getZ(0));
            oLS.setPoint(1, (x0 + x1) / 2 - (y1 - y0) / 2,
                         (x1 - x0) / 2 + (y1 + y0) / 2, poCS->getZ(1));
            oLS.setPoint(2, x1, y1, poCS->getZ(1));
            if (!b3D)
                oLS.flattenTo2D();
            ZEKGMLAppendText(sBuf, "<gml:Circle>");
            ZEKGML3AppendPosList(sBuf, &oLS, bSwap, bDimOnPosList);
            ZEKGMLAppendText(sBuf, "</gml:Circle>");
        }
        else
        {
            ZEKGMLAppendText(sBuf, "<gml:ArcString>");
            ZEKGML3AppendPosList(sBuf, poCS, bSwap, bDimOnPosList);
            ZEKGMLAppendText(sBuf, "</gml:ArcString>");
        }
        return ZEKGMLAppendText(sBuf, "</gml:segments></gml:Curve>");
    }
    if (eFType == wkbCompoundCurve)
    {
        const ZEKCompoundCurve *poCC = poGeom->toCompoundCurve();
        osText = std::string("<gml:CompositeCurve") + szAttr + ">";
        ZEKGMLAppendText(sBuf, osText.c_str());
        for (int i = 0; i < poCC->getNumCurves(); i++)
        {
            ZEKGMLAppendText(sBuf, "<gml:curveMember>");
            GML3Write(poCC->getCurve(i), sBuf, ctx, true, nullptr,
                      nSRSDimensionLocFlags, false, nullptr, nullptr);
            ZEKGMLAppendText(sBuf, "</gml:curveMember>");
        }
        return ZEKGMLAppendText(sBuf, "</gml:CompositeCurve>");
    }
    if (eFType == wkbPolygon || eFType == wkbCurvePolygon)
    {
        const ZEKCurvePolygon *poCP = poGeom->toCurvePolygon();
        const char *pszName = pszOverriddenElementName != nullptr
                                  ? pszOverriddenElementName
                                  : "Polygon";
        osText = std::string("<gml:") + pszName + szAttr + ">";
        ZEKGMLAppendText(sBuf, osText.c_str());
        if (poCP->getExteriorRingCurve() != nullptr)
        {
            ZEKGMLAppendText(sBuf, "<gml:exterior>");
            GML3Write(poCP->getExteriorRingCurve(), sBuf, ctx, true, nullptr,
                      nSRSDimensionLocFlags, true, nullptr, nullptr);
            ZEKGMLAppendText(sBuf, "</gml:exterior>");
        }
        for (int i = 0; i < poCP->getNumInteriorRings(); i++)
        {
            ZEKGMLAppendText(sBuf, "<gml:interior>");
            GML3Write(poCP->getInteriorRingCurve(i), sBuf, ctx, true, nullptr,
                      nSRSDimensionLocFlags, true, nullptr, nullptr);
            ZEKGMLAppendText(sBuf, "</gml:interior>");
        }
        osText = std::string("</gml:") + pszName + ">";
        return ZEKGMLAppendText(sBuf, osText.c_str());
    }
    if (eFType == wkbMultiPoint || eFType == wkbMultiLineString ||
        eFType == wkbMultiCurve || eFType == wkbMultiPolygon ||
        eFType == wkbMultiSurface || eFType == wkbGeometryCollection)
    {
        const char *pszKind = "MultiGeometry";
        const char *pszMember = "geometryMember>";
        if (eFType == wkbMultiPoint)
        {
            pszKind = "MultiPoint";
            pszMember = "pointMember>";
        }
        else if (eFType == wkbMultiLineString || eFType == wkbMultiCurve)
        {
            pszKind = "MultiCurve";
            pszMember = "curveMember>";
        }
        else if (eFType == wkbMultiPolygon || eFType == wkbMultiSurface)
        {
            pszKind = "MultiSurface";
            pszMember = "surfaceMember>";
        }
        const ZEKGeometryCollection *poGC = poGeom->toGeometryCollection();
        osText = std::string("<gml:") + pszKind + szAttr + ">";
        ZEKGMLAppendText(sBuf, osText.c_str());
        for (int i = 0; i < poGC->getNumGeometries(); i++)
        {
            ZEKGMLAppendText(sBuf, "<gml:");
            ZEKGMLAppendText(sBuf, pszMember);
            std::string osId;
            if (pszGMLId != nullptr)
                osId = std::string(pszGMLId) + "." + std::to_string(i);
            if (!GML3Write(poGC->getGeometryRef(i), sBuf, ctx, true,
                           pszGMLId != nullptr ? osId.c_str() : nullptr,
                           nSRSDimensionLocFlags, false, nullptr, nullptr))
                return false;
            ZEKGMLAppendText(sBuf, "</gml:");
            ZEKGMLAppendText(sBuf, pszMember);
        }
        osText = std::string("</gml:") + pszKind + ">";
        return ZEKGMLAppendText(sBuf, osText.c_str());
    }
    if (eFType == wkbPolyhedralSurface)
    {
        const ZEKPolyhedralSurface *poPS = poGeom->toPolyhedralSurface();
        osText = std::string("<gml:PolyhedralSurface") + szAttr +
                 "><gml:polygonPatches>";
        ZEKGMLAppendText(sBuf, osText.c_str());
        for (int i = 0; i < poPS->getNumGeometries(); i++)
        {
            if (!GML3Write(poPS->getGeometryRef(i), sBuf, ctx, true, nullptr,
                           nSRSDimensionLocFlags, false, nullptr,
                           "PolygonPatch"))
                return false;
        }
        return ZEKGMLAppendText(
            sBuf, "</gml:polygonPatches></gml:PolyhedralSurface>");
    }
    if (eFType == wkbTIN)
    {
        const ZEKPolyhedralSurface *poPS = poGeom->toPolyhedralSurface();
        osText = std::string("<gml:TriangulatedSurface") + szAttr +
                 "><gml:patches>";
        ZEKGMLAppendText(sBuf, osText.c_str());
        for (int i = 0; i < poPS->getNumGeometries(); i++)
            GML3Write(poPS->getGeometryRef(i), sBuf, ctx, true, nullptr,
                      nSRSDimensionLocFlags, false, nullptr, nullptr);
        return ZEKGMLAppendText(sBuf,
                                "</gml:patches></gml:TriangulatedSurface>");
    }
    if (eFType == wkbTriangle)
    {
        const ZEKTriangle *poTri = poGeom->toTriangle();
        ZEKGMLAppendText(sBuf, "<gml:Triangle>");
        if (poTri->getExteriorRingCurve() != nullptr)
        {
            ZEKGMLAppendText(sBuf, "<gml:exterior>");
            GML3Write(poTri->getExteriorRingCurve(), sBuf, ctx, true, nullptr,
                      nSRSDimensionLocFlags, true, nullptr, nullptr);
            ZEKGMLAppendText(sBuf, "</gml:exterior>");
        }
        return ZEKGMLAppendText(sBuf, "</gml:Triangle>");
    }

    QOXError(QE_Failure, QOXE_Unsupported, "Unsupported geometry type %s",
             ZEKGeometryTypeToName(eType));
    return false;
}

/************************************************************************/
/*                           Flat functions                             */
/************************************************************************/

char *ZEK_G_ExportToGML(ZEKGeometryH hGeom)
{
    return ZEK_G_ExportToGMLEx(hGeom, nullptr);
}

char *ZEK_G_ExportToGMLEx(ZEKGeometryH hGeom, QSLConstList papszOptions)
{
    if (hGeom == nullptr)
        return QOXStrdup("");
    try
    {
        const ZEKGeometry *poGeom = ZEKGeometry::FromHandle(hGeom);
        ZEKGMLBufferState sBuf;
        if (!InitBuffer(sBuf))
            return nullptr;

        const char *pszFormat = QSLFetchNameValue(papszOptions, "FORMAT");
        const bool bNamespaceDecl = QOXTestBool(
            QSLFetchNameValueDef(papszOptions, "NAMESPACE_DECL", "NO"));
        const bool bGML32 = pszFormat != nullptr && EQUAL(pszFormat, "GML32");
        const bool bGML3 =
            bGML32 || (pszFormat != nullptr && EQUAL(pszFormat, "GML3"));
        if (bGML3)
        {
            const char *pszLineStringElement =
                QSLFetchNameValue(papszOptions, "GML3_LINESTRING_ELEMENT");
            const bool bLineStringAsCurve = pszLineStringElement != nullptr &&
                                            EQUAL(pszLineStringElement, "curve");
            const char *pszLongSRS =
                QSLFetchNameValue(papszOptions, "GML3_LONGSRS");
            const char *pszSRSNameFormat =
                QSLFetchNameValue(papszOptions, "SRSNAME_FORMAT");
            ZEKSRSNameFormat eFormat = SRSNAME_OGC_URN;
            if (pszSRSNameFormat != nullptr)
            {
                if (pszLongSRS != nullptr)
                    QOXError(QE_Warning, QOXE_Unsupported,
                             "Both GML3_LONGSRS and SRSNAME_FORMAT specified. "
                             "Ignoring GML3_LONGSRS");
                if (EQUAL(pszSRSNameFormat, "SHORT"))
                    eFormat = SRSNAME_SHORT;
                else if (EQUAL(pszSRSNameFormat, "OGC_URN"))
                    eFormat = SRSNAME_OGC_URN;
                else if (EQUAL(pszSRSNameFormat, "OGC_URL"))
                    eFormat = SRSNAME_OGC_URL;
                else
                    QOXError(QE_Warning, QOXE_Unsupported,
                             "Invalid value for SRSNAME_FORMAT. "
                             "Using SRSNAME_OGC_URN");
            }
            else if (pszLongSRS != nullptr && !QOXTestBool(pszLongSRS))
                eFormat = SRSNAME_SHORT;

            const char *pszGMLId = QSLFetchNameValue(papszOptions, "GMLID");
            if (pszGMLId == nullptr && bGML32)
                QOXError(QE_Warning, QOXE_Generic,
                         "FORMAT=GML32 specified but not GMLID set");

            int nSRSDimFlags = 0;
            char **papszLoc = QSLTokenizeString2(
                QSLFetchNameValueDef(papszOptions, "SRSDIMENSION_LOC",
                                     "POSLIST"),
                ",", 0);
            for (int i = 0; papszLoc[i] != nullptr; i++)
            {
                if (EQUAL(papszLoc[i], "POSLIST"))
                    nSRSDimFlags |= SRSDIM_LOC_POSLIST;
                else if (EQUAL(papszLoc[i], "GEOMETRY"))
                    nSRSDimFlags |= SRSDIM_LOC_GEOMETRY;
                else
                    QOXDebug("ZEK", "Unrecognized location for srsDimension : %s",
                             papszLoc[i]);
            }
            QSLDestroy(papszLoc);

            const char *pszNamespaceURI = nullptr;
            if (bNamespaceDecl)
                pszNamespaceURI = bGML32 ? kGML32Namespace : kGMLNamespace;

            bool bSwap = false;
            const char *pszCoordSwap =
                QSLFetchNameValue(papszOptions, "COORD_SWAP");
            if (pszCoordSwap != nullptr)
                bSwap = QOXTestBool(pszCoordSwap);
            else if (poGeom->getSpatialReference() != nullptr &&
                     eFormat != SRSNAME_SHORT)
            {
                const auto &anMapping =
                    poGeom->getSpatialReference()->GetDataAxisToSRSAxisMapping();
                bSwap = anMapping.size() >= 2 && anMapping[0] == 2 &&
                        anMapping[1] == 1;
            }

            if (!ZEKGML3WriteGeometry(poGeom, sBuf, nullptr, false, eFormat,
                                      bSwap, bLineStringAsCurve, pszGMLId,
                                      nSRSDimFlags, false, pszNamespaceURI,
                                      nullptr))
            {
                VUQFree(sBuf.pszText);
                return nullptr;
            }
            return sBuf.pszText;
        }

        if (!ZEKGML2WriteGeometry(poGeom, sBuf, false,
                                  bNamespaceDecl ? kGMLNamespace : nullptr))
        {
            VUQFree(sBuf.pszText);
            return nullptr;
        }
        return sBuf.pszText;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

QOXXMLNode *ZEK_G_ExportToGMLTree(ZEKGeometryH hGeom)
{
    char *pszText = ZEK_G_ExportToGMLEx(hGeom, nullptr);
    if (pszText == nullptr)
        return nullptr;
    QOXXMLNode *psTree = QOXParseXMLString(pszText);
    VUQFree(pszText);
    return psTree;
}

namespace
{

bool AddGMLCoord(QOXXMLNode *psBox, double x, double y)
{
    char szCoord[256];
    ZEKMakeWktCoordinate(szCoord, sizeof(szCoord), x, y, 0, 2);
    for (char *p = szCoord; *p; ++p)
        if (*p == ' ')
            *p = ',';
    char *pszComma = strchr(szCoord, ',');
    if (pszComma == nullptr || strlen(pszComma) < 2)
    {
        QOXError(QE_Failure, QOXE_AssertFailed, "MakeGMLCoordinate failed.");
        return false;
    }
    *pszComma = '\0';
    QOXXMLNode *psCoord = QOXCreateXMLNode(psBox, QXT_Element, "gml:coord");
    QOXCreateXMLElementAndValue(psCoord, "gml:X", szCoord);
    QOXCreateXMLElementAndValue(psCoord, "gml:Y", pszComma + 1);
    return true;
}

}  // namespace

QOXXMLNode *ZEK_G_ExportEnvelopeToGMLTree(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_ExportEnvelopeToGMLTree", nullptr);
    ZEKEnvelope sEnvelope;
    const ZEKGeometry *poGeom = ZEKGeometry::FromHandle(hGeom);
    poGeom->getEnvelope(&sEnvelope);
    // Some classes report an all-zero envelope when empty.
    if (sEnvelope.MinX == std::numeric_limits<double>::infinity() ||
        poGeom->IsEmpty())
        return nullptr;
    QOXXMLNode *psBox = QOXCreateXMLNode(nullptr, QXT_Element, "gml:Box");
    if (!AddGMLCoord(psBox, sEnvelope.MinX, sEnvelope.MinY) ||
        !AddGMLCoord(psBox, sEnvelope.MaxX, sEnvelope.MaxY))
    {
        QOXDestroyXMLNode(psBox);
        return nullptr;
    }
    return psBox;
}

char *ZEKGeometry::exportToGML(const char *const *papszOptions) const
{
    return ZEK_G_ExportToGMLEx(
        ZEKGeometry::ToHandle(const_cast<ZEKGeometry *>(this)), papszOptions);
}
