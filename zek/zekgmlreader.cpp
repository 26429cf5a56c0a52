/*
 * zekgmlreader.cpp: GML text or trees into geometries: the entry points, the
 * recursive element dispatch, the coordinate readers and the simple element
 * kinds (points, line strings, rings, boxes, envelopes, polygons, triangles).
 */
#include "zek_api.h"
#include "zek_geometry.h"
#include "zek_gml_p.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

constexpr int kMaxRecursionLevel = 32;

const QOXXMLNode *FindAttribute(const QOXXMLNode *psNode, const char *pszName)
{
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps != nullptr;
         ps = ps->psNextSibling)
    {
        if (ps->eNodeType == QXT_Attribute && strcmp(ps->pszValue, pszName) == 0)
            return ps;
    }
    return nullptr;
}

const char *AttributeValue(const QOXXMLNode *psNode, const char *pszName)
{
    const QOXXMLNode *psAttr = FindAttribute(psNode, pszName);
    if (psAttr == nullptr || psAttr->psFirstChild == nullptr)
        return nullptr;
    return psAttr->psFirstChild->pszValue;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* Empties a point or a curve. */
void EmptyTarget(ZEKGeometry *poGeom)
{
    poGeom->empty();
}

bool IsCurveTarget(const ZEKGeometry *poGeom)
{
    const auto eFType = ZEK_GT_Flatten(poGeom->getGeometryType());
    return eFType == wkbLineString || eFType == wkbCircularString;
}

/* One walk over a GML 2 coordinates text; counts tuples or stores them. */
bool WalkCoordinates(const char *pszText, char chDecimal, char chCS,
                     char chTS, bool bCSGiven, ZEKGeometry *poGeom,
                     bool bStore, int &nTuples)
{
    auto ReadNumber = [chDecimal](const char *p)
    {
        return chDecimal == '.' ? ZEKQuickParseDouble(p)
                                : QOXAtofDelim(p, chDecimal);
    };
    ZEKSimpleCurve *poCurve =
        IsCurveTarget(poGeom) ? static_cast<ZEKSimpleCurve *>(poGeom) : nullptr;
    nTuples = 0;
    const char *p = pszText;
    while (IsSpace(*p))
        p++;
    while (*p != '\0')
    {
        const double x = ReadNumber(p);
        while (*p != '\0' && *p != chCS && !IsSpace(*p))
            p++;
        if (*p == '\0')
        {
            QOXError(QE_Failure, QOXE_Generic, "Corrupt <coordinates> value.");
            return false;
        }
        if (!bCSGiven && chCS == ',' && IsSpace(*p))
        {
            // Tuples written "x y,x y": spaces inside, commas between.
            chCS = ' ';
            chTS = ',';
        }
        p++;
        const double y = ReadNumber(p);
        while (*p != '\0' && *p != chCS && *p != chTS && !IsSpace(*p))
            p++;
        double z = 0;
        int nDim = 2;
        if (*p != '\0' && *p == chCS)
        {
            p++;
            z = ReadNumber(p);
            nDim = 3;
            while (*p != '\0' && *p != chCS && *p != chTS && !IsSpace(*p))
                p++;
        }
        if (*p != '\0' && *p == chTS)
            p++;
        while (IsSpace(*p))
            p++;
        if (bStore)
        {
            if (poCurve != nullptr)
            {
                if (nTuples < poCurve->getNumPoints())
                {
                    if (nDim == 3)
                        poCurve->setPoint(nTuples, x, y, z);
                    else
                        poCurve->setPoint(nTuples, x, y);
                }
            }
            else if (!ZEKGMLAddCoordinate(poGeom, x, y, z, nDim))
                return false;
        }
        nTuples++;
    }
    return true;
}

bool ParseGML2Coordinates(const QOXXMLNode *psCoordinates, ZEKGeometry *poGeom)
{
    char chDecimal = '.';
    char chCS = ',';
    char chTS = ' ';
    const char *pszDecimal = AttributeValue(psCoordinates, "decimal");
    const char *pszCS = AttributeValue(psCoordinates, "cs");
    const char *pszTS = AttributeValue(psCoordinates, "ts");
    const struct
    {
        const char *pszValue;
        char *pch;
        const char *pszMessage;
    } asSeparators[] = {
        {pszDecimal, &chDecimal, "Wrong value for decimal attribute"},
        {pszCS, &chCS, "Wrong value for cs attribute"},
        {pszTS, &chTS, "Wrong value for ts attribute"},
    };
    for (const auto &sSep : asSeparators)
    {
        if (sSep.pszValue == nullptr)
            continue;
        if (strlen(sSep.pszValue) != 1 ||
            isdigit(static_cast<unsigned char>(sSep.pszValue[0])))
        {
            QOXError(QE_Failure, QOXE_Generic, "%s", sSep.pszMessage);
            return false;
        }
        *sSep.pch = sSep.pszValue[0];
    }

    const char *pszText = ZEKGMLElementText(psCoordinates);
    if (pszText == nullptr)
    {
        EmptyTarget(poGeom);
        return true;
    }
    int nTuples = 0;
    if (IsCurveTarget(poGeom))
    {
        if (!WalkCoordinates(pszText, chDecimal, chCS, chTS, pszCS != nullptr,
                             poGeom, false, nTuples))
            return false;
        static_cast<ZEKSimpleCurve *>(poGeom)->setNumPoints(nTuples);
    }
    if (!WalkCoordinates(pszText, chDecimal, chCS, chTS, pszCS != nullptr,
                         poGeom, true, nTuples))
        return false;
    return nTuples > 0;
}

}  // namespace

/************************************************************************/
/*                          XML routines                                */
/************************************************************************/

const char *ZEKGMLLocalName(const char *pszName)
{
    const char *pszColon = strchr(pszName, ':');
    return pszColon != nullptr ? pszColon + 1 : pszName;
}

const QOXXMLNode *ZEKGMLFindChild(const QOXXMLNode *psNode,
                                  const char *pszLocalName)
{
    if (psNode == nullptr)
        return nullptr;
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps != nullptr;
         ps = ps->psNextSibling)
    {
        if (ps->eNodeType == QXT_Element &&
            EQUAL(ZEKGMLLocalName(ps->pszValue), pszLocalName))
            return ps;
    }
    return nullptr;
}

const QOXXMLNode *ZEKGMLFirstElementChild(const QOXXMLNode *psNode)
{
    if (psNode == nullptr)
        return nullptr;
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps != nullptr;
         ps = ps->psNextSibling)
    {
        if (ps->eNodeType == QXT_Element)
            return ps;
    }
    return nullptr;
}

const char *ZEKGMLElementText(const QOXXMLNode *psNode)
{
    if (psNode == nullptr)
        return nullptr;
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps != nullptr;
         ps = ps->psNextSibling)
    {
        if (ps->eNodeType == QXT_Text)
            return ps->pszValue;
    }
    return nullptr;
}

bool ZEKGMLGetOrientation(const QOXXMLNode *psNode)
{
    if (psNode == nullptr)
        return true;
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps != nullptr;
         ps = ps->psNextSibling)
    {
        if (ps->eNodeType == QXT_Attribute && EQUAL(ps->pszValue, "orientation"))
            return ps->psFirstChild != nullptr &&
                   strcmp(ps->psFirstChild->pszValue, "+") == 0;
    }
    return true;
}

/************************************************************************/
/*                          Coordinates                                 */
/************************************************************************/

bool ZEKGMLAddCoordinate(ZEKGeometry *poGeom, double dfX, double dfY,
                         double dfZ, int nDimension)
{
    const auto eFType = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eFType == wkbPoint)
    {
        ZEKPoint *poPoint = poGeom->toPoint();
        if (!poPoint->IsEmpty())
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "More than one coordinate for <Point> element.");
            return false;
        }
        poPoint->setX(dfX);
        poPoint->setY(dfY);
        if (nDimension == 3)
            poPoint->setZ(dfZ);
        return true;
    }
    if (eFType == wkbLineString || eFType == wkbCircularString)
    {
        ZEKSimpleCurve *poCurve = static_cast<ZEKSimpleCurve *>(poGeom);
        if (nDimension == 3)
            poCurve->addPoint(dfX, dfY, dfZ);
        else
            poCurve->addPoint(dfX, dfY);
        return true;
    }
    return false;
}

bool ZEKGMLParseCoordinates(const QOXXMLNode *psGeomNode, ZEKGeometry *poGeom,
                            int nSRSDimension)
{
    const QOXXMLNode *psCoordinates = ZEKGMLFindChild(psGeomNode, "coordinates");
    if (psCoordinates != nullptr)
        return ParseGML2Coordinates(psCoordinates, poGeom);

    bool bAdded = false;
    for (const QOXXMLNode *ps = psGeomNode->psFirstChild; ps != nullptr;
         ps = ps->psNextSibling)
    {
        if (ps->eNodeType != QXT_Element)
            continue;
        const char *pszName = ZEKGMLLocalName(ps->pszValue);
        if (EQUAL(pszName, "pointProperty"))
        {
            for (const QOXXMLNode *psPt = ps->psFirstChild; psPt != nullptr;
                 psPt = psPt->psNextSibling)
            {
                if (psPt->eNodeType != QXT_Element)
                    continue;
                const char *pszPtName = ZEKGMLLocalName(psPt->pszValue);
                if (!EQUAL(pszPtName, "Point") &&
                    !EQUAL(pszPtName, "ElevatedPoint"))
                    continue;
                ZEKPoint oPoint;
                if (ZEKGMLParseCoordinates(psPt, &oPoint, nSRSDimension))
                {
                    if (!ZEKGMLAddCoordinate(poGeom, oPoint.getX(),
                                             oPoint.getY(), oPoint.getZ(),
                                             oPoint.getCoordinateDimension()))
                        return false;
                    bAdded = true;
                }
            }
            if (ps->psFirstChild != nullptr &&
                ps->psFirstChild->psNextSibling == nullptr &&
                ps->psFirstChild->eNodeType == QXT_Attribute &&
                strcmp(ps->psFirstChild->pszValue, "xlink:href") == 0)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Cannot resolve xlink:href='%s'. "
                         "Try setting GML_SKIP_RESOLVE_ELEMS=NONE",
                         ps->psFirstChild->psFirstChild != nullptr
                             ? ps->psFirstChild->psFirstChild->pszValue
                             : "");
            }
        }
        else if (EQUAL(pszName, "pos"))
        {
            const char *pszPos = ZEKGMLElementText(ps);
            if (pszPos == nullptr)
            {
                EmptyTarget(poGeom);
                return true;
            }
            char **papszTokens =
                QSLTokenizeString2(pszPos, " \t\r\n,", 0);
            const int nTokens = QSLCount(papszTokens);
            if (nTokens < 2)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Did not get 2+ values in <gml:pos>%s</gml:pos> "
                         "tuple.",
                         pszPos);
                QSLDestroy(papszTokens);
                return false;
            }
            const bool bOK = ZEKGMLAddCoordinate(
                poGeom, ZEKQuickParseDouble(papszTokens[0]),
                ZEKQuickParseDouble(papszTokens[1]),
                nTokens > 2 ? ZEKQuickParseDouble(papszTokens[2]) : 0.0,
                nTokens > 2 ? 3 : 2);
            QSLDestroy(papszTokens);
            if (!bOK)
                return false;
            bAdded = true;
        }
    }
    if (bAdded)
        return true;

    const QOXXMLNode *psPosList = ZEKGMLFindChild(psGeomNode, "posList");
    if (psPosList != nullptr)
    {
        int nDim = 2;
        const char *pszDim = AttributeValue(psPosList, "srsDimension");
        if (pszDim == nullptr)
            pszDim = AttributeValue(psGeomNode, "srsDimension");
        if (pszDim != nullptr)
            nDim = atoi(pszDim);
        else if (nSRSDimension != 0)
            nDim = nSRSDimension;
        if (nDim != 2 && nDim != 3)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "srsDimension = %d not supported", nDim);
            return false;
        }
        const char *pszList = ZEKGMLElementText(psPosList);
        if (pszList == nullptr)
        {
            EmptyTarget(poGeom);
            return true;
        }
        char **papszTokens = QSLTokenizeString2(pszList, " \t\r\n,", 0);
        const int nTokens = QSLCount(papszTokens);
        bool bOK = nTokens > 0 && nTokens % nDim == 0;
        for (int i = 0; bOK && i + nDim <= nTokens; i += nDim)
        {
            bOK = ZEKGMLAddCoordinate(
                poGeom, ZEKQuickParseDouble(papszTokens[i]),
                ZEKQuickParseDouble(papszTokens[i + 1]),
                nDim == 3 ? ZEKQuickParseDouble(papszTokens[i + 2]) : 0.0,
                nDim);
            if (!bOK)
            {
                QSLDestroy(papszTokens);
                return false;
            }
        }
        QSLDestroy(papszTokens);
        if (!bOK)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Did not get at least %d values or invalid number of set "
                     "of coordinates <gml:posList>%s</gml:posList>",
                     nDim, pszList);
            return false;
        }
        return true;
    }

    int nCoords = 0;
    for (const QOXXMLNode *ps = psGeomNode->psFirstChild; ps != nullptr;
         ps = ps->psNextSibling)
    {
        if (ps->eNodeType != QXT_Element ||
            !EQUAL(ZEKGMLLocalName(ps->pszValue), "coord"))
            continue;
        const QOXXMLNode *psX = ZEKGMLFindChild(ps, "X");
        const QOXXMLNode *psY = ZEKGMLFindChild(ps, "Y");
        const QOXXMLNode *psZ = ZEKGMLFindChild(ps, "Z");
        if (psX == nullptr || psY == nullptr ||
            ZEKGMLElementText(psX) == nullptr ||
            ZEKGMLElementText(psY) == nullptr ||
            (psZ != nullptr && ZEKGMLElementText(psZ) == nullptr))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Corrupt <coord> element, missing <X> or <Y> element?");
            return false;
        }
        const double x = QOXAtof(ZEKGMLElementText(psX));
        const double y = QOXAtof(ZEKGMLElementText(psY));
        const double z = psZ != nullptr ? QOXAtof(ZEKGMLElementText(psZ)) : 0;
        if (!ZEKGMLAddCoordinate(poGeom, x, y, z, psZ != nullptr ? 3 : 2))
            return false;
        nCoords++;
    }
    return nCoords > 0;
}

/************************************************************************/
/*                        Simple element kinds                          */
/************************************************************************/

namespace
{

using GeomPtr = std::unique_ptr<ZEKGeometry>;

bool IsCurve(const ZEKGeometry *poGeom)
{
    return ZEK_GT_IsCurve(poGeom->getGeometryType()) != 0;
}

bool IsNamedRing(const ZEKGeometry *poGeom)
{
    return EQUAL(poGeom->getGeometryName(), "LINEARRING");
}

/* A plain line string becomes a ring; other curves pass unchanged. Null on a
 * failed cast (which consumes the curve). */
ZEKCurve *ToRingIfLineString(ZEKCurve *poCurve)
{
    if (ZEK_GT_Flatten(poCurve->getGeometryType()) == wkbLineString &&
        !IsNamedRing(poCurve))
        return ZEKCurve::CastToLinearRing(poCurve);
    return poCurve;
}

ZEKGeometry *ConvertChild(const QOXXMLNode *psNode, const ZEKGMLReadContext &ctx)
{
    return ZEKGMLNodeToGeometry(psNode, ctx.nSecondaryGeometryOption,
                                ctx.nLevel + 1, ctx.nSRSDimension,
                                ctx.pszSRSName, false, true, false);
}

const QOXXMLNode *ExteriorContainer(const QOXXMLNode *psNode)
{
    const QOXXMLNode *psExt = ZEKGMLFindChild(psNode, "outerBoundaryIs");
    if (psExt == nullptr)
        psExt = ZEKGMLFindChild(psNode, "exterior");
    return psExt;
}

/* Reads the exterior ring; null with a message when it fails. */
ZEKCurve *ReadExteriorCurve(const QOXXMLNode *psFirst, const char *pszName,
                            const ZEKGMLReadContext &ctx)
{
    ZEKGeometry *poGeom = ConvertChild(psFirst, ctx);
    if (poGeom == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid exterior ring");
        return nullptr;
    }
    if (!IsCurve(poGeom))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "%s: Got %.500s geometry as outerBoundaryIs.", pszName,
                 poGeom->getGeometryName());
        delete poGeom;
        return nullptr;
    }
    return ToRingIfLineString(poGeom->toCurve());
}

ZEKGeometry *ReadPolygon(const QOXXMLNode *psNode, const char *pszName,
                         const ZEKGMLReadContext &ctx)
{
    const QOXXMLNode *psExt = ExteriorContainer(psNode);
    const QOXXMLNode *psFirst = ZEKGMLFirstElementChild(psExt);
    if (psFirst == nullptr)
        return new ZEKPolygon();
    ZEKCurve *poRing = ReadExteriorCurve(psFirst, pszName, ctx);
    if (poRing == nullptr)
        return nullptr;
    ZEKCurvePolygon *poCP = IsNamedRing(poRing)
                                ? new ZEKPolygon()
                                : new ZEKCurvePolygon();
    if (poCP->addRingDirectly(poRing) != ZEKERR_NONE)
    {
        delete poRing;
        delete poCP;
        return nullptr;
    }

    for (const QOXXMLNode *ps = psNode->psFirstChild; ps != nullptr;
         ps = ps->psNextSibling)
    {
        if (ps->eNodeType != QXT_Element)
            continue;
        const char *pszChild = ZEKGMLLocalName(ps->pszValue);
        if (!EQUAL(pszChild, "innerBoundaryIs") && !EQUAL(pszChild, "interior"))
            continue;
        const QOXXMLNode *psRingNode = ZEKGMLFirstElementChild(ps);
        ZEKGeometry *poGeom =
            psRingNode != nullptr ? ConvertChild(psRingNode, ctx) : nullptr;
        if (poGeom == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid interior ring");
            delete poCP;
            return nullptr;
        }
        if (!IsCurve(poGeom))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "%s: Got %.500s geometry as innerBoundaryIs.", pszName,
                     poGeom->getGeometryName());
            delete poGeom;
            delete poCP;
            return nullptr;
        }
        ZEKCurve *poInner = poGeom->toCurve();
        const bool bPlain =
            ZEK_GT_Flatten(poCP->getGeometryType()) == wkbPolygon;
        if (bPlain && !IsNamedRing(poInner))
        {
            if (ZEK_GT_Flatten(poInner->getGeometryType()) == wkbLineString)
            {
                poInner = ZEKCurve::CastToLinearRing(poInner);
                if (poInner == nullptr)
                {
                    delete poCP;
                    return nullptr;
                }
            }
            else
            {
                poCP = ZEKSurface::CastToCurvePolygon(poCP);
                if (poCP == nullptr)
                {
                    delete poInner;
                    return nullptr;
                }
            }
        }
        else if (!bPlain && IsNamedRing(poInner))
        {
            poInner = ZEKCurve::CastToLineString(poInner);
        }
        if (poInner == nullptr || poCP->addRingDirectly(poInner) != ZEKERR_NONE)
        {
            delete poInner;
            delete poCP;
            return nullptr;
        }
    }
    return poCP;
}

ZEKGeometry *ReadTriangle(const QOXXMLNode *psNode, const char *pszName,
                          const ZEKGMLReadContext &ctx)
{
    const QOXXMLNode *psFirst = ZEKGMLFirstElementChild(ExteriorContainer(psNode));
    if (psFirst == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Empty Triangle");
        return new ZEKTriangle();
    }
    ZEKCurve *poRing = ReadExteriorCurve(psFirst, pszName, ctx);
    if (poRing == nullptr)
        return nullptr;
    if (!IsNamedRing(poRing))
    {
        delete poRing;
        return nullptr;
    }
    ZEKTriangle *poTri = new ZEKTriangle();
    if (poTri->addRingDirectly(poRing) != ZEKERR_NONE)
    {
        delete poRing;
        delete poTri;
        return nullptr;
    }
    return poTri;
}

template <class T>
ZEKGeometry *ReadSimpleCurve(const QOXXMLNode *psNode, int nSRSDimension)
{
    auto poGeom = std::make_unique<T>();
    if (!ZEKGMLParseCoordinates(psNode, poGeom.get(), nSRSDimension))
        return nullptr;
    return poGeom.release();
}

ZEKGeometry *ReadBox(const QOXXMLNode *psNode, int nSRSDimension)
{
    ZEKLineString oPoints;
    if (!ZEKGMLParseCoordinates(psNode, &oPoints, nSRSDimension) ||
        oPoints.getNumPoints() < 2)
        return nullptr;
    const double x0 = oPoints.getX(0), y0 = oPoints.getY(0),
                 z0 = oPoints.getZ(0);
    const double x1 = oPoints.getX(1), y1 = oPoints.getY(1),
                 z1 = oPoints.getZ(1);
    auto poRing = new ZEKLinearRing();
    poRing->setNumPoints(5);
    poRing->setPoint(0, x0, y0, z0);
    poRing->setPoint(1, x1, y0, z0);
    poRing->setPoint(2, x1, y1, z1);
    poRing->setPoint(3, x0, y1, z0);
    poRing->setPoint(4, x0, y0, z0);
    auto poPoly = new ZEKPolygon();
    poPoly->addRingDirectly(poRing);
    return poPoly;
}

ZEKGeometry *ReadEnvelope(const QOXXMLNode *psNode)
{
    const char *pszLower = ZEKGMLElementText(ZEKGMLFindChild(psNode, "lowerCorner"));
    const char *pszUpper = ZEKGMLElementText(ZEKGMLFindChild(psNode, "upperCorner"));
    if (pszLower == nullptr || pszUpper == nullptr)
        return nullptr;
    char **papszLower = QSLTokenizeString(pszLower);
    char **papszUpper = QSLTokenizeString(pszUpper);
    ZEKGeometry *poRet = nullptr;
    if (QSLCount(papszLower) >= 2 && QSLCount(papszUpper) >= 2)
    {
        const double x0 = QOXAtof(papszLower[0]);
        const double y0 = QOXAtof(papszLower[1]);
        const double x1 = QOXAtof(papszUpper[0]);
        const double y1 = QOXAtof(papszUpper[1]);
        auto poRing = new ZEKLinearRing();
        poRing->addPoint(x0, y0);
        poRing->addPoint(x1, y0);
        poRing->addPoint(x1, y1);
        poRing->addPoint(x0, y1);
        poRing->addPoint(x0, y0);
        auto poPoly = new ZEKPolygon();
        poPoly->addRingDirectly(poRing);
        poRet = poPoly;
    }
    QSLDestroy(papszLower);
    QSLDestroy(papszUpper);
    return poRet;
}

ZEKGeometry *ReadSimpleForm(const QOXXMLNode *psNode, const char *pszName,
                            int nSRSDimension)
{
    if (EQUAL(pszName, "SimpleMultiPoint"))
    {
        ZEKLineString oPoints;
        if (!ZEKGMLParseCoordinates(psNode, &oPoints, nSRSDimension))
            return nullptr;
        auto poMP = new ZEKMultiPoint();
        for (int i = 0; i < oPoints.getNumPoints(); i++)
        {
            ZEKPoint oPoint;
            oPoints.getPoint(i, &oPoint);
            poMP->addGeometry(&oPoint);
        }
        return poMP;
    }
    auto poRing = std::make_unique<ZEKLinearRing>();
    if (!ZEKGMLParseCoordinates(psNode, poRing.get(), nSRSDimension))
        return nullptr;
    poRing->closeRings();
    if (EQUAL(pszName, "SimpleTriangle"))
    {
        auto poTri = std::make_unique<ZEKTriangle>();
        if (poTri->addRingDirectly(poRing.get()) != ZEKERR_NONE)
            return nullptr;
        poRing.release();
        return poTri.release();
    }
    auto poPoly = new ZEKPolygon();
    poPoly->addRingDirectly(poRing.release());
    return poPoly;
}

bool NameIn(const char *pszName, std::initializer_list<const char *> names)
{
    for (const char *psz : names)
        if (EQUAL(pszName, psz))
            return true;
    return false;
}

}  // namespace

/************************************************************************/
/*                          The converter                               */
/************************************************************************/

ZEKGeometry *ZEKGMLNodeToGeometry(const QOXXMLNode *psNode,
                                  int nSecondaryGeometryOption, int nLevel,
                                  int nSRSDimension, const char *pszSRSName,
                                  bool bIgnoreSecondary, bool bOrientation,
                                  bool bFaceHoleNegative)
{
    if (nLevel == 0 && psNode != nullptr && strcmp(psNode->pszValue, "?xml") == 0)
        psNode = psNode->psNextSibling;
    while (psNode != nullptr && psNode->eNodeType == QXT_Comment)
        psNode = psNode->psNextSibling;
    if (psNode == nullptr)
        return nullptr;

    const char *pszDim = AttributeValue(psNode, "srsDimension");
    if (pszDim != nullptr)
        nSRSDimension = atoi(pszDim);
    if (pszSRSName == nullptr)
        pszSRSName = AttributeValue(psNode, "srsName");
    if (nSecondaryGeometryOption < 0)
        nSecondaryGeometryOption =
            QOXTestBool(QOXGetConfigOption("GML_GET_SECONDARY_GEOM", "NO")) ? 1
                                                                          : 0;
    if (nLevel == kMaxRecursionLevel)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too many recursion levels (%d) while parsing GML geometry.",
                 nLevel);
        return nullptr;
    }

    const char *pszName = ZEKGMLLocalName(psNode->pszValue);
    const bool bSecondary = nSecondaryGeometryOption == 1 && !bIgnoreSecondary;
    if (bSecondary && !EQUAL(pszName, "directedEdge") &&
        !EQUAL(pszName, "TopoCurve"))
        return nullptr;

    const ZEKGMLReadContext ctx{nSecondaryGeometryOption, nLevel,
                                nSRSDimension, pszSRSName};

    if (NameIn(pszName, {"Polygon", "PolygonPatch", "Rectangle"}))
        return ReadPolygon(psNode, pszName, ctx);
    if (EQUAL(pszName, "Triangle"))
        return ReadTriangle(psNode, pszName, ctx);
    if (EQUAL(pszName, "LinearRing"))
        return ReadSimpleCurve<ZEKLinearRing>(psNode, nSRSDimension);
    if (EQUAL(pszName, "Ring"))
        return ZEKGMLReadCurveElement(psNode, pszName, ctx);
    if (NameIn(pszName, {"LineString", "LineStringSegment", "GeodesicString"}))
        return ReadSimpleCurve<ZEKLineString>(psNode, nSRSDimension);
    if (NameIn(pszName, {"Arc", "ArcString", "Circle", "ArcByBulge",
                         "ArcByCenterPoint", "CircleByCenterPoint"}))
        return ZEKGMLReadCurveElement(psNode, pszName, ctx);
    if (NameIn(pszName, {"PointType", "Point", "ConnectionPoint"}))
        return ReadSimpleCurve<ZEKPoint>(psNode, nSRSDimension);
    if (NameIn(pszName, {"BoxType", "Box"}))
        return ReadBox(psNode, nSRSDimension);
    if (EQUAL(pszName, "Envelope"))
        return ReadEnvelope(psNode);
    if (NameIn(pszName, {"MultiPolygon", "MultiSurface", "CompositeSurface",
                         "MultiPoint", "MultiLineString", "MultiCurve"}))
        return ZEKGMLReadAggregateElement(psNode, pszName, ctx,
                                          bFaceHoleNegative);
    if (NameIn(pszName, {"CompositeCurve", "Curve", "segments"}))
        return ZEKGMLReadCurveElement(psNode, pszName, ctx);
    if (NameIn(pszName, {"MultiGeometry", "GeometryCollection"}))
        return ZEKGMLReadAggregateElement(psNode, pszName, ctx,
                                          bFaceHoleNegative);
    if (NameIn(pszName, {"directedEdge", "TopoCurve", "TopoSurface"}))
        return ZEKGMLReadTopologyElement(psNode, pszName, ctx, bOrientation,
                                         bFaceHoleNegative, bIgnoreSecondary);
    if (NameIn(pszName, {"Surface", "ElevatedSurface", "TriangulatedSurface",
                         "Tin", "PolyhedralSurface", "Solid",
                         "OrientableSurface"}))
        return ZEKGMLReadAggregateElement(psNode, pszName, ctx,
                                          bFaceHoleNegative);
    if (NameIn(pszName, {"SimplePolygon", "SimpleRectangle", "SimpleTriangle",
                         "SimpleMultiPoint"}))
        return ReadSimpleForm(psNode, pszName, nSRSDimension);

    QOXError(QE_Failure, QOXE_Generic, "Unrecognized geometry type <%.500s>.",
             pszName);
    return nullptr;
}

ZEKGeometry *ZEKCreateGeometryFromGMLNode(const QOXXMLNode *psNode,
                                          int nSecondaryGeometryOption,
                                          int nLevel, int nSRSDimension,
                                          bool bIgnoreSecondary,
                                          bool bOrientation,
                                          bool bFaceHoleNegative)
{
    return ZEKGMLNodeToGeometry(psNode, nSecondaryGeometryOption, nLevel,
                                nSRSDimension, nullptr, bIgnoreSecondary,
                                bOrientation, bFaceHoleNegative);
}

/************************************************************************/
/*                           Entry points                               */
/************************************************************************/

ZEKGeometryH ZEK_G_CreateFromGMLTree(const QOXXMLNode *psTree)
{
    try
    {
        return ZEKGeometry::ToHandle(ZEKGMLNodeToGeometry(
            psTree, -1, 0, 0, nullptr, false, true, false));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

ZEKGeometryH ZEK_G_CreateFromGML(const char *pszGML)
{
    if (pszGML == nullptr || pszGML[0] == '\0')
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GML Geometry is empty in ZEK_G_CreateFromGML().");
        return nullptr;
    }
    QOXXMLNode *psTree = QOXParseXMLString(pszGML);
    if (psTree == nullptr)
        return nullptr;
    ZEKGeometry *poGeom = nullptr;
    try
    {
        poGeom = ZEKGMLNodeToGeometry(
            psTree, -1, 0, 0, nullptr, false, true,
            QOXTestBool(QOXGetConfigOption("GML_FACE_HOLE_NEGATIVE", "NO")));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    QOXDestroyXMLNode(psTree);
    return ZEKGeometry::ToHandle(poGeom);
}

ZEKGeometry *ZEKGeometryFactory::createFromGML(const char *pszGML)
{
    return ZEKGeometry::FromHandle(ZEK_G_CreateFromGML(pszGML));
}
