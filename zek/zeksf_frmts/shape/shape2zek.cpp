/*
 * shape2zek.cpp: conversion between shapelib records (SHPObject, DBF
 * records) and features and geometries.
 */
#include "zekshape.h"
#include "zekpgeogeometry.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <cinttypes>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace
{
/* Value written for a vertex without M in a measured file. */
constexpr double kNoDataM = -std::numeric_limits<double>::max();

bool IsPointType(int nSHPType)
{
    return nSHPType == SHPT_POINT || nSHPType == SHPT_POINTZ ||
           nSHPType == SHPT_POINTM;
}

/* End of part iPart (exclusive). */
int PartEnd(const SHPObject *psShape, int iPart)
{
    if (psShape->panPartStart == nullptr || iPart + 1 >= psShape->nParts)
        return psShape->nVertices;
    return psShape->panPartStart[iPart + 1];
}

int PartStart(const SHPObject *psShape, int iPart)
{
    if (psShape->panPartStart == nullptr)
        return 0;
    return psShape->panPartStart[iPart];
}

/* Sets the vertices [nStart, nEnd) of the record on the curve. */
void FillCurve(ZEKSimpleCurve *poCurve, const SHPObject *psShape, int nStart,
               int nEnd, bool bHasZ, bool bHasM)
{
    int nCount = nEnd - nStart;
    if (nCount < 0 || nStart < 0 || nEnd > psShape->nVertices)
        nCount = 0;
    if (nCount == 0)
        return;
    const double *padfZ = bHasZ ? psShape->padfZ + nStart : nullptr;
    const double *padfM = bHasM && psShape->padfM != nullptr
                              ? psShape->padfM + nStart
                              : nullptr;
    if (padfM != nullptr && padfZ != nullptr)
        poCurve->setPoints(nCount, psShape->padfX + nStart,
                           psShape->padfY + nStart, padfZ, padfM);
    else if (padfM != nullptr)
        poCurve->setPointsM(nCount, psShape->padfX + nStart,
                            psShape->padfY + nStart, padfM);
    else
        poCurve->setPoints(nCount, psShape->padfX + nStart,
                           psShape->padfY + nStart, padfZ);
}

bool HasM(const SHPObject *psShape)
{
    return psShape->bMeasureIsUsed && psShape->padfM != nullptr;
}

bool AllowNonFiniteCached()
{
    static std::once_flag oOnce;
    static bool bAllow = false;
    std::call_once(oOnce,
                   []
                   {
                       bAllow = QOXTestBool(QOXGetConfigOption(
                           "ZEK_SHAPE_ALLOW_NON_FINITE_COORDINATES", "NO"));
                   });
    return bAllow;
}

std::atomic<int> gnBigReal53Warnings{0};

/* shapelib's own double writer prints through the C locale; this one
 * formats the value the same way (field width and decimals) with the
 * locale-independent printer. A text longer than the field is stored cut
 * to the width and reported as a failure, as shapelib does. */
bool WriteDBFDouble(DBFHandle hDBF, int iShape, int iField, double dfValue)
{
    const int nWidth = hDBF->panFieldSize[iField];
    const int nDecimals = hDBF->panFieldDecimals[iField];
    char szFormat[32];
    QOXsnprintf(szFormat, sizeof(szFormat), "%%%d.%df", nWidth, nDecimals);
    char szValue[512];
    QOXsnprintf(szValue, sizeof(szValue), szFormat, dfValue);
    bool bOK = true;
    if (static_cast<int>(strlen(szValue)) > nWidth)
    {
        szValue[nWidth] = '\0';
        bOK = false;
    }
    return DBFWriteAttributeDirectly(hDBF, iShape, iField, szValue) && bOK;
}

ZEKErrorCode WriteNullShape(SHPHandle hSHP, int iShape)
{
    SHPObject *psShape =
        SHPCreateObject(SHPT_NULL, -1, 0, nullptr, nullptr, 0, nullptr,
                        nullptr, nullptr, nullptr);
    const int nReturned = SHPWriteObject(hSHP, iShape, psShape);
    SHPDestroyObject(psShape);
    return nReturned == -1 ? ZEKERR_FAILURE : ZEKERR_NONE;
}

/* Gathers vertices of a simple curve into the arrays. */
void GatherCurve(const ZEKSimpleCurve *poCurve, std::vector<double> &adfX,
                 std::vector<double> &adfY, std::vector<double> &adfZ,
                 std::vector<double> &adfM, bool bWantM, bool bMeasured)
{
    const int nPoints = poCurve->getNumPoints();
    for (int i = 0; i < nPoints; i++)
    {
        adfX.push_back(poCurve->getX(i));
        adfY.push_back(poCurve->getY(i));
        adfZ.push_back(poCurve->getZ(i));
        if (bWantM)
            adfM.push_back(bMeasured ? poCurve->getM(i) : kNoDataM);
    }
}

ZEKErrorCode WriteVertices(SHPHandle hSHP, int iShape, int nParts,
                           const int *panPartStart, std::vector<double> &adfX,
                           std::vector<double> &adfY,
                           std::vector<double> &adfZ,
                           std::vector<double> &adfM, bool bRewind)
{
    if (!CheckFiniteCoordinates(adfX.data(), adfX.size()) ||
        !CheckFiniteCoordinates(adfY.data(), adfY.size()) ||
        !CheckFiniteCoordinates(adfZ.data(), adfZ.size()) ||
        !CheckFiniteCoordinates(adfM.data(), adfM.size()))
        return ZEKERR_FAILURE;
    SHPObject *psShape = SHPCreateObject(
        hSHP->nShapeType, -1, nParts, panPartStart, nullptr,
        static_cast<int>(adfX.size()), adfX.data(), adfY.data(), adfZ.data(),
        adfM.empty() ? nullptr : adfM.data());
    if (bRewind)
        SHPRewindObject(hSHP, psShape);
    const int nReturned = SHPWriteObject(hSHP, iShape, psShape);
    SHPDestroyObject(psShape);
    return nReturned == -1 ? ZEKERR_FAILURE : ZEKERR_NONE;
}

/* Appends the rings of a polygon; false when it has no usable exterior. */
bool CollectPolygonRings(const ZEKPolygon *poPoly,
                         std::vector<const ZEKLinearRing *> &apoRings,
                         const char *pszEmptyMessage)
{
    const ZEKLinearRing *poExt = poPoly->getExteriorRing();
    if (poExt == nullptr || poExt->IsEmpty())
    {
        QOXDebug("ZEK", "%s", pszEmptyMessage);
        return false;
    }
    apoRings.push_back(poExt);
    for (int i = 0; i < poPoly->getNumInteriorRings(); i++)
    {
        const ZEKLinearRing *poRing = poPoly->getInteriorRing(i);
        if (poRing == nullptr || poRing->IsEmpty())
        {
            QOXDebug("ZEK",
                     "Ignore LINEARRING EMPTY inside POLYGON in shapefile "
                     "writer.");
            continue;
        }
        apoRings.push_back(poRing);
    }
    return true;
}

/* A shapefile record has no triangle-run part, so triangles go out as fans,
 * strips or 4-vertex outer rings. */
ZEKErrorCode WriteMultiPatch(SHPHandle hSHP, int iShape,
                             const ZEKGeometry *poGeom, bool bRewind)
{
    int nParts = 0;
    int nPoints = 0;
    int *panPartStartRaw = nullptr;
    int *panPartTypeRaw = nullptr;
    ZEKRawPoint *pasPointsRaw = nullptr;
    double *padfZRaw = nullptr;
    if (ZEKGeometryToMultiPatchParts(poGeom, false, &nParts, &panPartStartRaw,
                                     &panPartTypeRaw, &nPoints, &pasPointsRaw,
                                     &padfZRaw) != ZEKERR_NONE)
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
    std::unique_ptr<int, decltype(&VUQFree)> panPartStart(panPartStartRaw,
                                                          VUQFree);
    std::unique_ptr<int, decltype(&VUQFree)> panPartType(panPartTypeRaw,
                                                         VUQFree);
    std::unique_ptr<ZEKRawPoint, decltype(&VUQFree)> pasPoints(pasPointsRaw,
                                                               VUQFree);
    std::unique_ptr<double, decltype(&VUQFree)> padfZ(padfZRaw, VUQFree);

    std::vector<double> adfX(static_cast<size_t>(nPoints));
    std::vector<double> adfY(static_cast<size_t>(nPoints));
    for (int i = 0; i < nPoints; i++)
    {
        adfX[i] = pasPoints.get()[i].x;
        adfY[i] = pasPoints.get()[i].y;
    }
    if (!CheckFiniteCoordinates(adfX.data(), adfX.size()) ||
        !CheckFiniteCoordinates(adfY.data(), adfY.size()) ||
        !CheckFiniteCoordinates(padfZ.get(), static_cast<size_t>(nPoints)))
        return ZEKERR_FAILURE;
    SHPObject *psShape = SHPCreateObject(
        SHPT_MULTIPATCH, -1, nParts, panPartStart.get(), panPartType.get(),
        nPoints, adfX.data(), adfY.data(), padfZ.get(), nullptr);
    if (bRewind)
        SHPRewindObject(hSHP, psShape);
    const int nReturned = SHPWriteObject(hSHP, iShape, psShape);
    SHPDestroyObject(psShape);
    return nReturned == -1 ? ZEKERR_FAILURE : ZEKERR_NONE;
}

ZEKErrorCode SHPWriteZEKObjectInternal(SHPHandle hSHP, int iShape,
                                       const ZEKGeometry *poGeom, bool bRewind,
                                       ZEKwkbGeometryType eLayerGeomType)
{
    const bool bLayerHasM = ZEK_GT_HasM(eLayerGeomType) != 0;
    const int nType = hSHP->nShapeType;

    if (poGeom == nullptr || poGeom->IsEmpty())
        return WriteNullShape(hSHP, iShape);

    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(poGeom->getGeometryType());
    const bool bMeasured = poGeom->IsMeasured() != 0;

    if (IsPointType(nType))
    {
        if (eFlat != wkbPoint)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Attempt to write non-point (%s) geometry to point "
                     "shapefile.",
                     poGeom->getGeometryName());
            return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
        }
        const ZEKPoint *poPoint = poGeom->toPoint();
        double dfX = poPoint->getX();
        double dfY = poPoint->getY();
        double dfZ = poPoint->getZ();
        double dfM = 0.0;
        double *pdfM = nullptr;
        if (bLayerHasM && (nType == SHPT_POINTZ || nType == SHPT_POINTM))
        {
            dfM = bMeasured ? poPoint->getM() : kNoDataM;
            pdfM = &dfM;
        }
        if ((!std::isfinite(dfX) || !std::isfinite(dfY) ||
             !std::isfinite(dfZ) || !std::isfinite(dfM)) &&
            !QOXTestBool(QOXGetConfigOption(
                "ZEK_SHAPE_ALLOW_NON_FINITE_COORDINATES", "NO")))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Coordinates with non-finite values are not allowed");
            return ZEKERR_FAILURE;
        }
        SHPObject *psShape = SHPCreateObject(nType, -1, 0, nullptr, nullptr,
                                             1, &dfX, &dfY, &dfZ, pdfM);
        const int nReturned = SHPWriteObject(hSHP, iShape, psShape);
        SHPDestroyObject(psShape);
        return nReturned == -1 ? ZEKERR_FAILURE : ZEKERR_NONE;
    }

    std::vector<double> adfX, adfY, adfZ, adfM;

    if (nType == SHPT_MULTIPOINT || nType == SHPT_MULTIPOINTZ ||
        nType == SHPT_MULTIPOINTM)
    {
        if (eFlat != wkbMultiPoint)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Attempt to write non-multipoint (%s) geometry to "
                     "multipoint shapefile.",
                     poGeom->getGeometryName());
            return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
        }
        const ZEKMultiPoint *poMP = poGeom->toMultiPoint();
        const bool bWantM = bLayerHasM && nType != SHPT_MULTIPOINT;
        for (int i = 0; i < poMP->getNumGeometries(); i++)
        {
            const ZEKPoint *poPoint = poMP->getGeometryRef(i);
            if (poPoint->IsEmpty())
            {
                QOXDebug("ZEK", "Ignored POINT EMPTY inside MULTIPOINT in "
                                "shapefile writer.");
                continue;
            }
            adfX.push_back(poPoint->getX());
            adfY.push_back(poPoint->getY());
            adfZ.push_back(poPoint->getZ());
            if (bWantM)
                adfM.push_back(bMeasured ? poPoint->getM() : kNoDataM);
        }
        return WriteVertices(hSHP, iShape, 0, nullptr, adfX, adfY, adfZ, adfM,
                             false);
    }

    if (nType == SHPT_ARC || nType == SHPT_ARCZ || nType == SHPT_ARCM)
    {
        const bool bWantM = bLayerHasM && nType != SHPT_ARC;
        if (eFlat == wkbLineString)
        {
            GatherCurve(poGeom->toLineString(), adfX, adfY, adfZ, adfM, bWantM,
                        bMeasured);
            return WriteVertices(hSHP, iShape, 0, nullptr, adfX, adfY, adfZ,
                                 adfM, false);
        }
        std::unique_ptr<ZEKGeometry> poForced(
            ZEKGeometryFactory::forceToMultiLineString(poGeom->clone()));
        if (poForced == nullptr ||
            ZEK_GT_Flatten(poForced->getGeometryType()) != wkbMultiLineString)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Attempt to write non-linestring (%s) geometry to ARC "
                     "type shapefile.",
                     poGeom->getGeometryName());
            return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
        }
        const ZEKMultiLineString *poMLS = poForced->toMultiLineString();
        size_t nTotal = 0;
        for (int i = 0; i < poMLS->getNumGeometries(); i++)
            nTotal += poMLS->getGeometryRef(i)->getNumPoints();
        if (nTotal > static_cast<size_t>(std::numeric_limits<int>::max()))
        {
            QOXError(QE_Failure, QOXE_Generic, "Too big geometry");
            return ZEKERR_FAILURE;
        }
        std::vector<int> anPartStart;
        for (int i = 0; i < poMLS->getNumGeometries(); i++)
        {
            const ZEKLineString *poLS = poMLS->getGeometryRef(i);
            if (poLS->IsEmpty())
            {
                QOXDebug("ZEK", "Ignore LINESTRING EMPTY inside "
                                "MULTILINESTRING in shapefile writer.");
                continue;
            }
            anPartStart.push_back(static_cast<int>(adfX.size()));
            GatherCurve(poLS, adfX, adfY, adfZ, adfM, bWantM, bMeasured);
        }
        return WriteVertices(hSHP, iShape,
                             static_cast<int>(anPartStart.size()),
                             anPartStart.data(), adfX, adfY, adfZ, adfM,
                             false);
    }

    if (nType == SHPT_POLYGON || nType == SHPT_POLYGONZ ||
        nType == SHPT_POLYGONM)
    {
        const bool bWantM = bLayerHasM && nType != SHPT_POLYGON;
        std::vector<const ZEKLinearRing *> apoRings;
        std::unique_ptr<ZEKGeometry> poForced;
        const ZEKGeometry *poWork = poGeom;
        ZEKwkbGeometryType eWorkFlat = eFlat;
        if (eFlat == wkbPolyhedralSurface || eFlat == wkbTIN)
        {
            poForced.reset(ZEKGeometryFactory::forceTo(poGeom->clone(),
                                                       wkbMultiPolygon));
            if (poForced == nullptr)
                return ZEKERR_FAILURE;
            poWork = poForced.get();
            eWorkFlat = ZEK_GT_Flatten(poWork->getGeometryType());
        }
        if (eWorkFlat == wkbPolygon || eWorkFlat == wkbTriangle)
        {
            CollectPolygonRings(poWork->toPolygon(), apoRings,
                                "Ignore POLYGON EMPTY in shapefile writer.");
        }
        else if (eWorkFlat == wkbMultiPolygon ||
                 eWorkFlat == wkbGeometryCollection)
        {
            const ZEKGeometryCollection *poGC = poWork->toGeometryCollection();
            for (int i = 0; i < poGC->getNumGeometries(); i++)
            {
                const ZEKGeometry *poMember = poGC->getGeometryRef(i);
                const auto eMemberFlat =
                    ZEK_GT_Flatten(poMember->getGeometryType());
                if (eMemberFlat != wkbPolygon && eMemberFlat != wkbTriangle)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Attempt to write non-polygon (%s) geometry to "
                             "POLYGON type shapefile.",
                             poMember->getGeometryName());
                    return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
                }
                CollectPolygonRings(poMember->toPolygon(), apoRings,
                                    "Ignore POLYGON EMPTY inside MULTIPOLYGON "
                                    "in shapefile writer.");
            }
        }
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Attempt to write non-polygon (%s) geometry to POLYGON "
                     "type shapefile.",
                     poGeom->getGeometryName());
            return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
        }
        if (apoRings.empty())
            return WriteNullShape(hSHP, iShape);
        std::vector<int> anPartStart;
        for (const ZEKLinearRing *poRing : apoRings)
        {
            anPartStart.push_back(static_cast<int>(adfX.size()));
            GatherCurve(poRing, adfX, adfY, adfZ, adfM, bWantM, bMeasured);
        }
        return WriteVertices(hSHP, iShape,
                             static_cast<int>(anPartStart.size()),
                             anPartStart.data(), adfX, adfY, adfZ, adfM,
                             bRewind);
    }

    if (nType == SHPT_MULTIPATCH)
        return WriteMultiPatch(hSHP, iShape, poGeom, bRewind);

    return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
}
}  // namespace

/************************************************************************/
/*                       CheckFiniteCoordinates()                       */
/************************************************************************/

bool CheckFiniteCoordinates(const double *padf, size_t nSize)
{
    if (AllowNonFiniteCached())
        return true;
    for (size_t i = 0; i < nSize; i++)
    {
        if (!std::isfinite(padf[i]))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Coordinates with non-finite values are not allowed");
            return false;
        }
    }
    return true;
}

/************************************************************************/
/*                        ShapePartToLinearRing()                       */
/************************************************************************/

ZEKLinearRing *ShapePartToLinearRing(SHPObject *psShape, int iPart, bool bHasZ,
                                     bool bHasM)
{
    auto poRing = new ZEKLinearRing();
    if (psShape->nParts > 0 && (iPart < 0 || iPart >= psShape->nParts))
        return poRing;
    const int nStart = psShape->nParts > 0 ? PartStart(psShape, iPart) : 0;
    const int nEnd = psShape->nParts > 0 ? PartEnd(psShape, iPart)
                                         : psShape->nVertices;
    FillCurve(poRing, psShape, nStart, nEnd, bHasZ, bHasM);
    return poRing;
}

/************************************************************************/
/*                          SHPReadZEKObject()                          */
/************************************************************************/

ZEKGeometry *SHPReadZEKObject(SHPHandle hSHP, int iShape, SHPObject *psShape)
{
    if (psShape == nullptr)
        psShape = SHPReadObject(hSHP, iShape);
    if (psShape == nullptr)
        return nullptr;

    ZEKGeometry *poGeom = nullptr;
    const int nType = psShape->nSHPType;
    const bool bMeasured = HasM(psShape);

    switch (nType)
    {
        case SHPT_POINT:
            if (psShape->nVertices > 0)
                poGeom = new ZEKPoint(psShape->padfX[0], psShape->padfY[0]);
            break;
        case SHPT_POINTZ:
            if (psShape->nVertices > 0)
            {
                if (bMeasured)
                    poGeom = new ZEKPoint(psShape->padfX[0], psShape->padfY[0],
                                          psShape->padfZ[0],
                                          psShape->padfM[0]);
                else
                    poGeom = new ZEKPoint(psShape->padfX[0], psShape->padfY[0],
                                          psShape->padfZ[0]);
            }
            break;
        case SHPT_POINTM:
            if (psShape->nVertices > 0)
            {
                const double dfM =
                    psShape->padfM != nullptr ? psShape->padfM[0] : 0.0;
                poGeom = ZEKPoint::createXYM(psShape->padfX[0],
                                             psShape->padfY[0], dfM);
            }
            break;
        case SHPT_MULTIPOINT:
        case SHPT_MULTIPOINTZ:
        case SHPT_MULTIPOINTM:
        {
            if (psShape->nVertices == 0)
                break;
            auto poMP = new ZEKMultiPoint();
            const bool bHasMArray = psShape->padfM != nullptr && bMeasured;
            for (int i = 0; i < psShape->nVertices; i++)
            {
                ZEKPoint *poPoint;
                if (nType == SHPT_MULTIPOINTZ)
                {
                    if (bHasMArray)
                        poPoint = new ZEKPoint(
                            psShape->padfX[i], psShape->padfY[i],
                            psShape->padfZ[i], psShape->padfM[i]);
                    else
                        poPoint = new ZEKPoint(psShape->padfX[i],
                                               psShape->padfY[i],
                                               psShape->padfZ[i]);
                }
                else if (nType == SHPT_MULTIPOINTM && bHasMArray)
                    poPoint = ZEKPoint::createXYM(
                        psShape->padfX[i], psShape->padfY[i],
                        psShape->padfM[i]);
                else
                    poPoint =
                        new ZEKPoint(psShape->padfX[i], psShape->padfY[i]);
                poMP->addGeometryDirectly(poPoint);
            }
            poGeom = poMP;
            break;
        }
        case SHPT_ARC:
        case SHPT_ARCZ:
        case SHPT_ARCM:
        {
            if (psShape->nParts == 0)
                break;
            const bool bZ = nType == SHPT_ARCZ;
            const bool bM = nType != SHPT_ARC && bMeasured;
            if (psShape->nParts == 1)
            {
                auto poLS = new ZEKLineString();
                FillCurve(poLS, psShape, 0, psShape->nVertices, bZ, bM);
                if (bZ)
                    poLS->set3D(TRUE);
                if (bM)
                    poLS->setMeasured(TRUE);
                poGeom = poLS;
            }
            else
            {
                auto poMLS = new ZEKMultiLineString();
                for (int iPart = 0; iPart < psShape->nParts; iPart++)
                {
                    auto poLS = new ZEKLineString();
                    FillCurve(poLS, psShape, PartStart(psShape, iPart),
                              PartEnd(psShape, iPart), bZ, bM);
                    if (bZ)
                        poLS->set3D(TRUE);
                    if (bM)
                        poLS->setMeasured(TRUE);
                    poMLS->addGeometryDirectly(poLS);
                }
                poGeom = poMLS;
            }
            break;
        }
        case SHPT_POLYGON:
        case SHPT_POLYGONZ:
        case SHPT_POLYGONM:
        {
            if (psShape->nParts == 0)
                break;
            const bool bZ = nType == SHPT_POLYGONZ;
            const bool bM = nType != SHPT_POLYGON && bMeasured;
            auto MakeRing = [&](int iPart)
            {
                ZEKLinearRing *poRing =
                    ShapePartToLinearRing(psShape, iPart, bZ, bM);
                if (bZ)
                    poRing->set3D(TRUE);
                if (bM)
                    poRing->setMeasured(TRUE);
                return poRing;
            };
            if (psShape->nParts == 1)
            {
                auto poPoly = new ZEKPolygon();
                poPoly->addRingDirectly(MakeRing(0));
                poGeom = poPoly;
            }
            else
            {
                std::vector<ZEKGeometry *> apoPolys;
                for (int iPart = 0; iPart < psShape->nParts; iPart++)
                {
                    auto poPoly = new ZEKPolygon();
                    poPoly->addRingDirectly(MakeRing(iPart));
                    apoPolys.push_back(poPoly);
                }
                int bValid = TRUE;
                const char *const apszOptions[] = {"METHOD=ONLY_CCW",
                                                   nullptr};
                poGeom = ZEKGeometryFactory::organizePolygons(
                    apoPolys.data(), static_cast<int>(apoPolys.size()),
                    &bValid, apszOptions);
                if (!bValid)
                    QOXError(QE_Warning, QOXE_Generic,
                             "Geometry of polygon of fid %d cannot be "
                             "translated to Simple Geometry. All polygons "
                             "will be contained in a multipolygon.",
                             iShape);
            }
            break;
        }
        case SHPT_MULTIPATCH:
            /* shapelib has already refused records whose part starts do
             * not rise strictly or reach past the vertices. */
            poGeom = ZEKCreateFromMultiPatch(
                psShape->nParts, psShape->panPartStart, psShape->panPartType,
                psShape->nVertices, psShape->padfX, psShape->padfY,
                psShape->padfZ);
            break;
        default:
            if (nType != SHPT_NULL)
                QOXDebug("ZEK", "Unsupported shape type in SHPReadZEKObject()");
            break;
    }

    SHPDestroyObject(psShape);
    return poGeom;
}

/************************************************************************/
/*                        SHPReadZEKFeatureDefn()                       */
/************************************************************************/

ZEKFeatureDefn *SHPReadZEKFeatureDefn(const char *pszName, SHPHandle hSHP,
                                      DBFHandle hDBF,
                                      const char *pszSHPEncoding,
                                      int bAdjustType)
{
    auto poDefn = new ZEKFeatureDefn(pszName);
    poDefn->Reference();

    const int nFieldCount = hDBF != nullptr ? DBFGetFieldCount(hDBF) : 0;
    int nAdjustableFields = 0;
    for (int iField = 0; iField < nFieldCount; iField++)
    {
        char szFieldName[XBASE_FLDNAME_LEN_READ + 1] = {};
        int nWidth = 0;
        int nPrecision = 0;
        const DBFFieldType eDBFType =
            DBFGetFieldInfo(hDBF, iField, szFieldName, &nWidth, &nPrecision);

        ZEKFieldDefn oField("", ZFTInteger);
        if (pszSHPEncoding[0] != '\0')
        {
            char *pszUTF8 =
                QOXRecode(szFieldName, pszSHPEncoding, QOX_ENC_UTF8);
            oField.SetName(pszUTF8);
            QOXFree(pszUTF8);
        }
        else
            oField.SetName(szFieldName);
        oField.SetWidth(std::max(0, nWidth));

        if (eDBFType == FTDate)
        {
            oField.SetWidth(nWidth + 2 < 0 ? 0 : nWidth + 2);
            oField.SetType(ZFTDate);
            oField.SetPrecision(nPrecision);
        }
        else if (eDBFType == FTDouble)
        {
            if (nPrecision == 0)
                nAdjustableFields++;
            if (nPrecision == 0 && nWidth < 19)
            {
                oField.SetType(ZFTInteger64);
                oField.SetPrecision(0);
            }
            else
            {
                oField.SetType(ZFTReal);
                oField.SetPrecision(nPrecision);
            }
        }
        else if (eDBFType == FTInteger)
        {
            oField.SetType(ZFTInteger);
            oField.SetPrecision(nPrecision);
        }
        else
        {
            oField.SetType(ZFTString);
            oField.SetPrecision(nPrecision);
        }
        poDefn->AddFieldDefn(&oField);
    }

    if (bAdjustType && nAdjustableFields > 0)
    {
        std::vector<bool> abAdjust(nFieldCount, false);
        int nRemaining = 0;
        for (int iField = 0; iField < nFieldCount; iField++)
        {
            ZEKFieldDefn *poField = poDefn->GetFieldDefn(iField);
            if (poField->GetPrecision() == 0 &&
                (poField->GetType() == ZFTInteger64 ||
                 poField->GetType() == ZFTReal))
            {
                abAdjust[iField] = true;
                poField->SetType(ZFTInteger);
                nRemaining++;
            }
        }
        const int nRecords = DBFGetRecordCount(hDBF);
        for (int iRec = 0; iRec < nRecords && nRemaining > 0; iRec++)
        {
            for (int iField = 0; iField < nFieldCount; iField++)
            {
                if (!abAdjust[iField])
                    continue;
                const char *pszValue =
                    DBFReadStringAttribute(hDBF, iRec, iField);
                if (pszValue == nullptr || strlen(pszValue) < 10)
                    continue;
                int bOverflow = FALSE;
                const VIntBig nVal =
                    QOXAtoVIntBigEx(pszValue, FALSE, &bOverflow);
                ZEKFieldDefn *poField = poDefn->GetFieldDefn(iField);
                if (bOverflow)
                {
                    poField->SetType(ZFTReal);
                    abAdjust[iField] = false;
                    nRemaining--;
                }
                else if (nVal != static_cast<int>(nVal))
                {
                    poField->SetType(ZFTInteger64);
                    if (poField->GetWidth() <= 18)
                    {
                        abAdjust[iField] = false;
                        nRemaining--;
                    }
                }
            }
        }
    }

    if (hSHP == nullptr)
    {
        poDefn->SetGeomType(wkbNone);
        return poDefn;
    }
    switch (hSHP->nShapeType)
    {
        case SHPT_POINT:
            poDefn->SetGeomType(wkbPoint);
            break;
        case SHPT_ARC:
            poDefn->SetGeomType(wkbLineString);
            break;
        case SHPT_POLYGON:
            poDefn->SetGeomType(wkbPolygon);
            break;
        case SHPT_MULTIPOINT:
            poDefn->SetGeomType(wkbMultiPoint);
            break;
        case SHPT_POINTZ:
            poDefn->SetGeomType(wkbPointZM);
            break;
        case SHPT_ARCZ:
            poDefn->SetGeomType(wkbLineStringZM);
            break;
        case SHPT_POLYGONZ:
            poDefn->SetGeomType(wkbPolygonZM);
            break;
        case SHPT_MULTIPOINTZ:
            poDefn->SetGeomType(wkbMultiPointZM);
            break;
        case SHPT_POINTM:
            poDefn->SetGeomType(wkbPointM);
            break;
        case SHPT_ARCM:
            poDefn->SetGeomType(wkbLineStringM);
            break;
        case SHPT_POLYGONM:
            poDefn->SetGeomType(wkbPolygonM);
            break;
        case SHPT_MULTIPOINTM:
            poDefn->SetGeomType(wkbMultiPointM);
            break;
        default:
            /* MULTIPATCH and unknown codes. */
            poDefn->SetGeomType(wkbUnknown);
            break;
    }
    return poDefn;
}

/************************************************************************/
/*                          SHPReadZEKFeature()                         */
/************************************************************************/

ZEKFeature *SHPReadZEKFeature(SHPHandle hSHP, DBFHandle hDBF,
                              ZEKFeatureDefn *poDefn, int iShape,
                              SHPObject *psShape, const char *pszSHPEncoding)
{
    if (iShape < 0 || (hSHP != nullptr && iShape >= hSHP->nRecords) ||
        (hDBF != nullptr && iShape >= DBFGetRecordCount(hDBF)))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to read shape with feature id (%d) out of available "
                 "range.",
                 iShape);
        if (psShape != nullptr)
            SHPDestroyObject(psShape);
        return nullptr;
    }
    if (hDBF != nullptr && DBFIsRecordDeleted(hDBF, iShape))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to read shape with feature id (%d), but it is "
                 "marked deleted.",
                 iShape);
        if (psShape != nullptr)
            SHPDestroyObject(psShape);
        return nullptr;
    }

    auto poFeature = new ZEKFeature(poDefn);

    if (hSHP != nullptr)
    {
        if (poDefn->IsGeometryIgnored())
        {
            if (psShape != nullptr)
                SHPDestroyObject(psShape);
        }
        else
        {
            ZEKGeometry *poGeom = SHPReadZEKObject(hSHP, iShape, psShape);
            const ZEKwkbGeometryType eLayerType = poDefn->GetGeomType();
            if (poGeom != nullptr && eLayerType != wkbUnknown &&
                eLayerType != wkbNone)
            {
                const bool bLayerZ = ZEK_GT_HasZ(eLayerType) != 0;
                const bool bLayerM = ZEK_GT_HasM(eLayerType) != 0;
                if (bLayerZ != (poGeom->Is3D() != 0))
                    poGeom->set3D(bLayerZ);
                if (bLayerM != (poGeom->IsMeasured() != 0))
                    poGeom->setMeasured(bLayerM);
            }
            if (poGeom != nullptr)
                poFeature->SetGeometryDirectly(poGeom);
        }
    }
    else if (psShape != nullptr)
        SHPDestroyObject(psShape);

    if (hDBF != nullptr)
    {
        const int nFields = poDefn->GetFieldCount();
        for (int iField = 0; iField < nFields; iField++)
        {
            const ZEKFieldDefn *poField = poDefn->GetFieldDefn(iField);
            if (poField->IsIgnored())
                continue;
            switch (poField->GetType())
            {
                case ZFTInteger:
                case ZFTInteger64:
                case ZFTReal:
                    if (DBFIsAttributeNULL(hDBF, iShape, iField))
                        poFeature->SetFieldNull(iField);
                    else
                        poFeature->SetField(
                            iField,
                            DBFReadStringAttribute(hDBF, iShape, iField));
                    break;
                case ZFTString:
                {
                    const char *pszValue =
                        DBFReadStringAttribute(hDBF, iShape, iField);
                    if (pszValue == nullptr || pszValue[0] == '\0')
                        poFeature->SetFieldNull(iField);
                    else if (pszSHPEncoding[0] == '\0')
                        poFeature->SetField(iField, pszValue);
                    else
                    {
                        char *pszUTF8 = QOXRecode(pszValue, pszSHPEncoding,
                                                  QOX_ENC_UTF8);
                        poFeature->SetField(iField, pszUTF8);
                        QOXFree(pszUTF8);
                    }
                    break;
                }
                case ZFTDate:
                {
                    if (DBFIsAttributeNULL(hDBF, iShape, iField))
                    {
                        poFeature->SetFieldNull(iField);
                        break;
                    }
                    const char *pszDate =
                        DBFReadStringAttribute(hDBF, iShape, iField);
                    if (pszDate == nullptr || pszDate[0] == '\0')
                        break;
                    int nYear, nMonth, nDay;
                    if (strlen(pszDate) >= 10 && pszDate[2] == '/' &&
                        pszDate[5] == '/')
                    {
                        nMonth = atoi(pszDate + 0);
                        nDay = atoi(pszDate + 3);
                        nYear = atoi(pszDate + 6);
                    }
                    else
                    {
                        const int nFullDate = atoi(pszDate);
                        nYear = nFullDate / 10000;
                        nMonth = (nFullDate / 100) % 100;
                        nDay = nFullDate % 100;
                    }
                    poFeature->SetField(iField, nYear, nMonth, nDay, 0, 0,
                                        0.0f, 0);
                    break;
                }
                default:
                    break;
            }
        }
    }

    poFeature->SetFID(iShape);
    return poFeature;
}

/************************************************************************/
/*                          SHPWriteZEKObject()                         */
/************************************************************************/

ZEKErrorCode SHPWriteZEKObject(SHPHandle hSHP, int iShape,
                               const ZEKGeometry *poGeom, bool bRewind,
                               ZEKwkbGeometryType eLayerGeomType)
{
    try
    {
        return SHPWriteZEKObjectInternal(hSHP, iShape, poGeom, bRewind,
                                         eLayerGeomType);
    }
    catch (const std::bad_alloc &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return ZEKERR_FAILURE;
    }
}

/************************************************************************/
/*                             GrowDBFField()                           */
/************************************************************************/

ZEKErrorCode GrowDBFField(DBFHandle hDBF, int iField, ZEKFieldDefn *poFieldDefn,
                          int nNewSize)
{
    char szFieldName[XBASE_FLDNAME_LEN_READ + 1] = {};
    int nOriWidth = 0;
    int nPrecision = 0;
    DBFGetFieldInfo(hDBF, iField, szFieldName, &nOriWidth, &nPrecision);
    const char chNativeType = DBFGetNativeFieldType(hDBF, iField);

    QOXDebug("SHAPE", "Extending field %d (%s) from %d to %d characters",
             iField, poFieldDefn->GetNameRef(), nOriWidth, nNewSize);

    if (!DBFAlterFieldDefn(hDBF, iField, szFieldName, chNativeType, nNewSize,
                           nPrecision))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Extending field %d (%s) from %d to %d characters failed",
                 iField, poFieldDefn->GetNameRef(), nOriWidth, nNewSize);
        return ZEKERR_FAILURE;
    }
    poFieldDefn->SetWidth(nNewSize);
    return ZEKERR_NONE;
}

/************************************************************************/
/*                          SHPWriteZEKFeature()                        */
/************************************************************************/

ZEKErrorCode SHPWriteZEKFeature(SHPHandle hSHP, DBFHandle hDBF,
                                ZEKFeatureDefn *poDefn, ZEKFeature *poFeature,
                                const char *pszSHPEncoding,
                                bool *pbTruncationWarningEmitted,
                                bool bRewind)
{
    if (hSHP != nullptr)
    {
        const VIntBig nFID = poFeature->GetFID();
        const ZEKErrorCode eErr = SHPWriteZEKObject(
            hSHP, nFID == kShapeNullFID ? -1 : static_cast<int>(nFID),
            poFeature->GetGeometryRef(), bRewind, poDefn->GetGeomType());
        if (eErr != ZEKERR_NONE)
            return eErr;
    }

    if (hDBF == nullptr)
    {
        if (hSHP != nullptr && poFeature->GetFID() == kShapeNullFID)
            poFeature->SetFID(hSHP->nRecords - 1);
        return ZEKERR_NONE;
    }

    if (poFeature->GetFID() == kShapeNullFID)
        poFeature->SetFID(DBFGetRecordCount(hDBF));
    const int iShape = static_cast<int>(poFeature->GetFID());

    if (DBFGetRecordCount(hDBF) == 0 && DBFGetFieldCount(hDBF) == 0)
    {
        QOXDebug("ZEK",
                 "Created dummy FID field for shapefile since schema is "
                 "empty.");
        DBFAddField(hDBF, "FID", FTInteger, 11, 0);
    }

    if (DBFGetFieldCount(hDBF) == 1 && poDefn->GetFieldCount() == 0)
        DBFWriteIntegerAttribute(hDBF, iShape, 0, iShape);

    for (int iField = 0; iField < poDefn->GetFieldCount(); iField++)
    {
        ZEKFieldDefn *poFieldDefn = poDefn->GetFieldDefn(iField);
        if (!poFeature->IsFieldSetAndNotNull(iField))
        {
            DBFWriteNULLAttribute(hDBF, iShape, iField);
            continue;
        }
        switch (poFieldDefn->GetType())
        {
            case ZFTInteger:
            case ZFTInteger64:
            {
                char szValue[32] = {};
                const int nFieldWidth =
                    std::min(poFieldDefn->GetWidth(), 31);
                QOXsnprintf(szValue, sizeof(szValue), "%*" PRId64,
                            nFieldWidth,
                            static_cast<int64_t>(
                                poFeature->GetFieldAsInteger64(iField)));
                const int nStrLen = static_cast<int>(strlen(szValue));
                if (nStrLen > poFieldDefn->GetWidth())
                {
                    if (GrowDBFField(hDBF, iField, poFieldDefn, nStrLen) !=
                        ZEKERR_NONE)
                        return ZEKERR_FAILURE;
                }
                DBFWriteAttributeDirectly(hDBF, iShape, iField, szValue);
                break;
            }
            case ZFTReal:
            {
                const double dfVal = poFeature->GetFieldAsDouble(iField);
                if (poFieldDefn->GetPrecision() == 0 &&
                    std::fabs(dfVal) > 9007199254740992.0)
                {
                    const int nCount = ++gnBigReal53Warnings;
                    if (nCount <= 11)
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Value %.18g of field %s with 0 decimal of "
                                 "feature %" PRId64
                                 " is bigger than 2^53. Precision loss "
                                 "likely occurred or going to happen.%s",
                                 dfVal, poFieldDefn->GetNameRef(),
                                 static_cast<int64_t>(poFeature->GetFID()),
                                 nCount == 11 ? " This warning will not be "
                                                "emitted anymore."
                                              : "");
                }
                if (!WriteDBFDouble(hDBF, iShape, iField, dfVal))
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "Value %.18g of field %s of feature %" PRId64
                             " not successfully written. Possibly due to too "
                             "larger number with respect to field width",
                             dfVal, poFieldDefn->GetNameRef(),
                             static_cast<int64_t>(poFeature->GetFID()));
                }
                break;
            }
            case ZFTString:
            {
                const char *pszStr = poFeature->GetFieldAsString(iField);
                char *pszEncoded = nullptr;
                if (pszSHPEncoding[0] != '\0')
                {
                    pszEncoded =
                        QOXRecode(pszStr, QOX_ENC_UTF8, pszSHPEncoding);
                    pszStr = pszEncoded;
                }
                int nStrLen = static_cast<int>(strlen(pszStr));
                if (nStrLen > 254)
                {
                    if (!*pbTruncationWarningEmitted)
                    {
                        *pbTruncationWarningEmitted = true;
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Value '%s' of field %s has been truncated "
                                 "to %d characters.  This warning will not "
                                 "be emitted any more for that layer.",
                                 poFeature->GetFieldAsString(iField),
                                 poFieldDefn->GetNameRef(), 254);
                    }
                    nStrLen = 254;
                    if (pszEncoded != nullptr &&
                        EQUAL(pszSHPEncoding, QOX_ENC_UTF8))
                    {
                        /* Never split a UTF-8 sequence. */
                        while (nStrLen > 0 &&
                               (static_cast<unsigned char>(pszStr[nStrLen]) &
                                0xc0) == 0x80)
                            nStrLen--;
                        pszEncoded[nStrLen] = '\0';
                    }
                }
                if (nStrLen > poFieldDefn->GetWidth())
                {
                    if (GrowDBFField(hDBF, iField, poFieldDefn, nStrLen) !=
                        ZEKERR_NONE)
                    {
                        QOXFree(pszEncoded);
                        return ZEKERR_FAILURE;
                    }
                }
                DBFWriteStringAttribute(hDBF, iShape, iField, pszStr);
                QOXFree(pszEncoded);
                break;
            }
            case ZFTDate:
            {
                int nYear = 0, nMonth = 0, nDay = 0;
                poFeature->GetFieldAsDateTime(iField, &nYear, &nMonth, &nDay,
                                              nullptr, nullptr,
                                              static_cast<float *>(nullptr),
                                              nullptr);
                if (nYear < 0 || nYear > 9999)
                {
                    QOXError(QE_Warning, QOXE_Unsupported,
                             "Year < 0 or > 9999 is not a valid date for "
                             "shapefile");
                }
                else
                    DBFWriteIntegerAttribute(hDBF, iShape, iField,
                                             nYear * 10000 + nMonth * 100 +
                                                 nDay);
                break;
            }
            default:
                break;
        }
    }
    return ZEKERR_NONE;
}
