/*
 * zekgeos.cpp: the bridge to GEOS. Every operation makes its own context;
 * geometries cross as little-endian WKB of the old-OGC dialect, without
 * curves and without M, and results come back through the factory with the
 * spatial reference and the arcs of their operands.
 */
#include "zek_geometry.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <memory>
#include <vector>

#include <geos_c.h>

namespace
{

void ZEKGEOSWarningHandler(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    QOXErrorV(QE_Warning, QOXE_Generic, fmt, args);
    va_end(args);
}

void ZEKGEOSErrorHandler(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    QOXErrorV(QE_Failure, QOXE_Generic, fmt, args);
    va_end(args);
}

void ZEKReportNoSFCGAL()
{
    QOXError(QE_Failure, QOXE_Unsupported, "SFCGAL support not enabled.");
}

/* Arcs of the operands are recognised again in the linear result, so that
 * an overlay of curve geometries keeps its arcs where it can. */
ZEKGeometry *ZEKGeometryRebuildCurves(const ZEKGeometry *poGeom,
                                      const ZEKGeometry *poOtherGeom,
                                      ZEKGeometry *poResult)
{
    if (poResult != nullptr &&
        ZEK_GT_Flatten(poResult->getGeometryType()) != wkbPoint &&
        (poGeom->hasCurveGeometry(TRUE) ||
         (poOtherGeom != nullptr && poOtherGeom->hasCurveGeometry(TRUE))))
    {
        ZEKGeometry *poCurveGeom = poResult->getCurveGeometry(nullptr);
        delete poResult;
        return poCurveGeom;
    }
    return poResult;
}

/* Converts and destroys a GEOS result. A unary result (poOtherGeom null)
 * takes the reference of poSelf; a binary one only when both operands carry
 * the same reference. */
ZEKGeometry *ZEKBuildGeometryFromGEOS(GEOSContextHandle_t hGEOSCtxt,
                                      GEOSGeometry *hGeosProduct,
                                      const ZEKGeometry *poSelf,
                                      const ZEKGeometry *poOtherGeom)
{
    if (hGeosProduct == nullptr)
        return nullptr;
    ZEKGeometry *poResult =
        ZEKGeometryFactory::createFromGEOS(hGEOSCtxt, hGeosProduct);
    GEOSGeom_destroy_r(hGEOSCtxt, hGeosProduct);
    if (poResult == nullptr)
        return nullptr;

    ZEKSpatialReference *poSRS = poSelf->getSpatialReference();
    if (poSRS != nullptr &&
        (poOtherGeom == nullptr ||
         (poOtherGeom->getSpatialReference() != nullptr &&
          poOtherGeom->getSpatialReference()->IsSame(poSRS))))
    {
        poResult->assignSpatialReference(poSRS);
    }
    return ZEKGeometryRebuildCurves(poSelf, poOtherGeom, poResult);
}

/* Context, exported operand and result conversion around a GEOS operation
 * of one geometry. */
template <class Op>
ZEKGeometry *ZEKGEOSUnaryOp(const ZEKGeometry *poSelf, Op op)
{
    GEOSContextHandle_t hGEOSCtxt = ZEKGeometry::createGEOSContext();
    ZEKGeometry *poResult = nullptr;
    GEOSGeometry *hThis = poSelf->exportToGEOS(hGEOSCtxt);
    if (hThis != nullptr)
    {
        GEOSGeometry *hProduct = op(hGEOSCtxt, hThis);
        GEOSGeom_destroy_r(hGEOSCtxt, hThis);
        poResult =
            ZEKBuildGeometryFromGEOS(hGEOSCtxt, hProduct, poSelf, nullptr);
    }
    ZEKGeometry::freeGEOSContext(hGEOSCtxt);
    return poResult;
}

ZEKGeometry *ZEKGEOSBinaryOp(
    const ZEKGeometry *poSelf, const ZEKGeometry *poOther,
    GEOSGeometry *(*pfnOp)(GEOSContextHandle_t, const GEOSGeometry *,
                           const GEOSGeometry *))
{
    GEOSContextHandle_t hGEOSCtxt = ZEKGeometry::createGEOSContext();
    ZEKGeometry *poResult = nullptr;
    GEOSGeometry *hThis = poSelf->exportToGEOS(hGEOSCtxt);
    GEOSGeometry *hOther = poOther->exportToGEOS(hGEOSCtxt);
    if (hThis != nullptr && hOther != nullptr)
    {
        GEOSGeometry *hProduct = pfnOp(hGEOSCtxt, hThis, hOther);
        poResult =
            ZEKBuildGeometryFromGEOS(hGEOSCtxt, hProduct, poSelf, poOther);
    }
    if (hThis != nullptr)
        GEOSGeom_destroy_r(hGEOSCtxt, hThis);
    if (hOther != nullptr)
        GEOSGeom_destroy_r(hGEOSCtxt, hOther);
    ZEKGeometry::freeGEOSContext(hGEOSCtxt);
    return poResult;
}

int ZEKGEOSBinaryPredicate(
    const ZEKGeometry *poSelf, const ZEKGeometry *poOther,
    char (*pfnPredicate)(GEOSContextHandle_t, const GEOSGeometry *,
                         const GEOSGeometry *))
{
    GEOSContextHandle_t hGEOSCtxt = ZEKGeometry::createGEOSContext();
    int bResult = FALSE;
    GEOSGeometry *hThis = poSelf->exportToGEOS(hGEOSCtxt);
    GEOSGeometry *hOther = poOther->exportToGEOS(hGEOSCtxt);
    if (hThis != nullptr && hOther != nullptr)
        bResult = pfnPredicate(hGEOSCtxt, hThis, hOther) == 1;
    if (hThis != nullptr)
        GEOSGeom_destroy_r(hGEOSCtxt, hThis);
    if (hOther != nullptr)
        GEOSGeom_destroy_r(hGEOSCtxt, hOther);
    ZEKGeometry::freeGEOSContext(hGEOSCtxt);
    return bResult;
}

/* Unary GEOS predicate in a context with the given handlers. */
int ZEKGEOSUnaryPredicate(const ZEKGeometry *poSelf,
                          GEOSContextHandle_t hGEOSCtxt,
                          char (*pfnPredicate)(GEOSContextHandle_t,
                                               const GEOSGeometry *))
{
    int bResult = FALSE;
    GEOSGeometry *hThis = poSelf->exportToGEOS(hGEOSCtxt);
    if (hThis != nullptr)
    {
        bResult = pfnPredicate(hGEOSCtxt, hThis) == 1;
        GEOSGeom_destroy_r(hGEOSCtxt, hThis);
    }
    ZEKGeometry::freeGEOSContext(hGEOSCtxt);
    return bResult;
}

}  // namespace

/* ======================================================================== */
/*      Contexts and export                                                 */
/* ======================================================================== */

GEOSContextHandle_t ZEKGeometry::createGEOSContext()
{
    return initGEOS_r(ZEKGEOSWarningHandler, ZEKGEOSErrorHandler);
}

void ZEKGeometry::freeGEOSContext(GEOSContextHandle_t hGEOSCtxt)
{
    if (hGEOSCtxt != nullptr)
        finishGEOS_r(hGEOSCtxt);
}

GEOSGeometry *ZEKGeometry::exportToGEOS(GEOSContextHandle_t hGEOSCtxt) const
{
    if (hGEOSCtxt == nullptr)
        return nullptr;

    const ZEKwkbGeometryType eType = ZEK_GT_Flatten(getGeometryType());
    if (eType == wkbPoint && IsEmpty())
        return GEOSGeomFromWKT_r(hGEOSCtxt, "POINT EMPTY");

    /* GEOS knows neither arcs nor measures. */
    std::unique_ptr<ZEKGeometry> poWorkCopy;
    const ZEKGeometry *poWork = this;
    if (hasCurveGeometry(FALSE))
    {
        poWorkCopy.reset(getLinearGeometry(0, nullptr));
        if (poWorkCopy && poWorkCopy->IsMeasured())
            poWorkCopy->setMeasured(FALSE);
        poWork = poWorkCopy.get();
    }
    else if (IsMeasured())
    {
        poWorkCopy.reset(clone());
        if (poWorkCopy)
            poWorkCopy->setMeasured(FALSE);
        poWork = poWorkCopy.get();
    }
    if (poWork == nullptr)
        return nullptr;

    const ZEKwkbGeometryType eWorkType =
        ZEK_GT_Flatten(poWork->getGeometryType());
    if (eWorkType == wkbTriangle)
    {
        /* GEOS knows no triangles: a polygon copy goes instead. */
        poWorkCopy.reset(new ZEKPolygon(*poWork->toPolygon()));
        poWork = poWorkCopy.get();
    }
    else if (eWorkType == wkbPolyhedralSurface || eWorkType == wkbTIN)
    {
        /* Nor surfaces of patches: their patches go as a collection. */
        ZEKGeometry *poClone = poWork->clone();
        poWorkCopy.reset(ZEKGeometryFactory::forceTo(
            poClone, wkbGeometryCollection, nullptr));
        poWork = poWorkCopy.get();
    }
    else if (eWorkType == wkbGeometryCollection)
    {
        bool bAllPolygonal = true;
        for (const ZEKGeometry *poMember : *poWork->toGeometryCollection())
        {
            const ZEKwkbGeometryType eSubType =
                ZEK_GT_Flatten(poMember->getGeometryType());
            if (eSubType != wkbPolygon && eSubType != wkbMultiPolygon &&
                eSubType != wkbPolyhedralSurface && eSubType != wkbTIN)
            {
                bAllPolygonal = false;
                break;
            }
        }
        if (bAllPolygonal)
        {
            ZEKGeometry *poClone = poWork->clone();
            poClone = ZEKGeometryFactory::forceTo(poClone, wkbMultiPolygon,
                                                  nullptr);
            poWorkCopy.reset(ZEKGeometryFactory::forceTo(
                poClone, wkbGeometryCollection, nullptr));
            poWork = poWorkCopy.get();
        }
    }
    if (poWork == nullptr)
        return nullptr;

    const size_t nDataSize = poWork->WkbSize();
    unsigned char *pabyData =
        static_cast<unsigned char *>(VUQ_MALLOC_VERBOSE(nDataSize));
    if (pabyData == nullptr)
        return nullptr;
    GEOSGeometry *hGeom = nullptr;
    if (poWork->exportToWkb(wkbNDR, pabyData, wkbVariantOldOgc) == ZEKERR_NONE)
        hGeom = GEOSGeomFromWKB_buf_r(hGEOSCtxt, pabyData, nDataSize);
    VUQFree(pabyData);
    return hGeom;
}

bool ZEKGeometry::IsSFCGALCompatible() const
{
    const ZEKwkbGeometryType eType = ZEK_GT_Flatten(getGeometryType());
    if (eType == wkbTriangle || eType == wkbPolyhedralSurface ||
        eType == wkbTIN)
        return true;
    if (eType == wkbGeometryCollection || eType == wkbMultiSurface)
    {
        bool bHasSurfaceOfPatches = false;
        for (const ZEKGeometry *poMember : *toGeometryCollection())
        {
            const ZEKwkbGeometryType eSubType =
                ZEK_GT_Flatten(poMember->getGeometryType());
            if (eSubType == wkbTIN || eSubType == wkbPolyhedralSurface)
                bHasSurfaceOfPatches = true;
            else if (eSubType != wkbMultiPolygon)
                return false;
        }
        return bHasSurfaceOfPatches;
    }
    return false;
}

sfcgal_geometry_t *ZEKGeometry::ZEKexportToSFCGAL(const ZEKGeometry *)
{
    ZEKReportNoSFCGAL();
    return nullptr;
}

ZEKGeometry *ZEKGeometry::SFCGALexportToZEK(const sfcgal_geometry_t *)
{
    ZEKReportNoSFCGAL();
    return nullptr;
}

/* ======================================================================== */
/*      Validity                                                            */
/* ======================================================================== */

int ZEKGeometry::IsValid() const
{
    if (IsSFCGALCompatible() &&
        ZEK_GT_Flatten(getGeometryType()) != wkbTriangle)
    {
        ZEKReportNoSFCGAL();
        return FALSE;
    }
    /* The reasons of invalidity are worth seeing, but they are not
     * failures of the call. */
    return ZEKGEOSUnaryPredicate(
        this, initGEOS_r(ZEKGEOSWarningHandler, ZEKGEOSWarningHandler),
        GEOSisValid_r);
}

int ZEKGeometry::IsSimple() const
{
    return ZEKGEOSUnaryPredicate(this, createGEOSContext(), GEOSisSimple_r);
}

int ZEKGeometry::IsRing() const
{
    return ZEKGEOSUnaryPredicate(this, createGEOSContext(), GEOSisRing_r);
}

ZEKGeometry *ZEKGeometry::MakeValid(QSLConstList papszOptions) const
{
    if (IsSFCGALCompatible())
    {
        if (IsValid())
            return clone();
    }
    else if (ZEK_GT_Flatten(getGeometryType()) == wkbCurvePolygon)
    {
        /* A valid curve polygon keeps its arcs. */
        if (ZEKGEOSUnaryPredicate(this, initGEOS_r(nullptr, nullptr),
                                  GEOSisValid_r))
            return clone();
    }

    const bool bStructure = EQUAL(
        QSLFetchNameValueDef(papszOptions, "METHOD", "LINEWORK"), "STRUCTURE");
    const bool bKeepCollapsed =
        QOXTestBool(QSLFetchNameValueDef(papszOptions, "KEEP_COLLAPSED", "NO"));

    return ZEKGEOSUnaryOp(
        this,
        [bStructure, bKeepCollapsed](GEOSContextHandle_t hGEOSCtxt,
                                     const GEOSGeometry *hGeom) -> GEOSGeometry *
        {
            if (!bStructure)
                return GEOSMakeValid_r(hGEOSCtxt, hGeom);
            GEOSMakeValidParams *psParams =
                GEOSMakeValidParams_create_r(hGEOSCtxt);
            if (psParams == nullptr)
                return nullptr;
            GEOSMakeValidParams_setMethod_r(hGEOSCtxt, psParams,
                                            GEOS_MAKE_VALID_STRUCTURE);
            GEOSMakeValidParams_setKeepCollapsed_r(hGEOSCtxt, psParams,
                                                   bKeepCollapsed ? 1 : 0);
            GEOSGeometry *hResult =
                GEOSMakeValidWithParams_r(hGEOSCtxt, hGeom, psParams);
            GEOSMakeValidParams_destroy_r(hGEOSCtxt, psParams);
            return hResult;
        });
}

ZEKGeometry *ZEKGeometry::Normalize() const
{
    GEOSContextHandle_t hGEOSCtxt = createGEOSContext();
    ZEKGeometry *poResult = nullptr;
    GEOSGeometry *hThis = exportToGEOS(hGEOSCtxt);
    if (hThis != nullptr)
    {
        if (GEOSNormalize_r(hGEOSCtxt, hThis) == 0)
            poResult = ZEKBuildGeometryFromGEOS(hGEOSCtxt, hThis, this,
                                                nullptr);
        else
            GEOSGeom_destroy_r(hGEOSCtxt, hThis);
    }
    freeGEOSContext(hGEOSCtxt);
    return poResult;
}

/* ======================================================================== */
/*      Predicates                                                          */
/* ======================================================================== */

int ZEKGeometry::Intersects(const ZEKGeometry *poOther) const
{
    if (poOther == nullptr)
        return TRUE;

    ZEKEnvelope oEnv1;
    getEnvelope(&oEnv1);
    ZEKEnvelope oEnv2;
    poOther->getEnvelope(&oEnv2);
    if (oEnv2.MinX > oEnv1.MaxX || oEnv2.MinY > oEnv1.MaxY ||
        oEnv1.MinX > oEnv2.MaxX || oEnv1.MinY > oEnv2.MaxY)
        return FALSE;

    return ZEKGEOSBinaryPredicate(this, poOther, GEOSIntersects_r);
}

int ZEKGeometry::Disjoint(const ZEKGeometry *poOther) const
{
    return ZEKGEOSBinaryPredicate(this, poOther, GEOSDisjoint_r);
}

int ZEKGeometry::Touches(const ZEKGeometry *poOther) const
{
    return ZEKGEOSBinaryPredicate(this, poOther, GEOSTouches_r);
}

int ZEKGeometry::Crosses(const ZEKGeometry *poOther) const
{
    if (IsSFCGALCompatible() || poOther->IsSFCGALCompatible())
    {
        ZEKReportNoSFCGAL();
        return FALSE;
    }
    return ZEKGEOSBinaryPredicate(this, poOther, GEOSCrosses_r);
}

int ZEKGeometry::Within(const ZEKGeometry *poOther) const
{
    return ZEKGEOSBinaryPredicate(this, poOther, GEOSWithin_r);
}

int ZEKGeometry::Contains(const ZEKGeometry *poOther) const
{
    return ZEKGEOSBinaryPredicate(this, poOther, GEOSContains_r);
}

int ZEKGeometry::Overlaps(const ZEKGeometry *poOther) const
{
    return ZEKGEOSBinaryPredicate(this, poOther, GEOSOverlaps_r);
}

/* ======================================================================== */
/*      Unary operations                                                    */
/* ======================================================================== */

ZEKGeometry *ZEKGeometry::Boundary() const
{
    return ZEKGEOSUnaryOp(this, GEOSBoundary_r);
}

ZEKGeometry *ZEKGeometry::ConvexHull() const
{
    if (IsSFCGALCompatible())
    {
        ZEKReportNoSFCGAL();
        return nullptr;
    }
    return ZEKGEOSUnaryOp(this, GEOSConvexHull_r);
}

ZEKGeometry *ZEKGeometry::Buffer(double dfDist, int nQuadSegs) const
{
    return ZEKGEOSUnaryOp(
        this, [dfDist, nQuadSegs](GEOSContextHandle_t hGEOSCtxt,
                                  const GEOSGeometry *hGeom)
        { return GEOSBuffer_r(hGEOSCtxt, hGeom, dfDist, nQuadSegs); });
}

ZEKGeometry *ZEKGeometry::OffsetCurve(double dfDist, int nQuadSegs) const
{
    return ZEKGEOSUnaryOp(
        this,
        [dfDist, nQuadSegs](GEOSContextHandle_t hGEOSCtxt,
                            const GEOSGeometry *hGeom)
        {
            return GEOSOffsetCurve_r(hGEOSCtxt, hGeom, dfDist, nQuadSegs,
                                     GEOSBUF_JOIN_MITRE, 5.0);
        });
}

ZEKGeometry *ZEKGeometry::Simplify(double dTolerance) const
{
    return ZEKGEOSUnaryOp(
        this, [dTolerance](GEOSContextHandle_t hGEOSCtxt,
                           const GEOSGeometry *hGeom)
        { return GEOSSimplify_r(hGEOSCtxt, hGeom, dTolerance); });
}

ZEKGeometry *ZEKGeometry::SimplifyPreserveTopology(double dTolerance) const
{
    return ZEKGEOSUnaryOp(
        this,
        [dTolerance](GEOSContextHandle_t hGEOSCtxt, const GEOSGeometry *hGeom)
        { return GEOSTopologyPreserveSimplify_r(hGEOSCtxt, hGeom, dTolerance); });
}

ZEKGeometry *ZEKGeometry::DelaunayTriangulation(double dfTolerance,
                                                int bOnlyEdges) const
{
    return ZEKGEOSUnaryOp(
        this,
        [dfTolerance, bOnlyEdges](GEOSContextHandle_t hGEOSCtxt,
                                  const GEOSGeometry *hGeom)
        {
            return GEOSDelaunayTriangulation_r(hGEOSCtxt, hGeom, dfTolerance,
                                               bOnlyEdges);
        });
}

ZEKGeometry *ZEKGeometry::UnionCascaded() const
{
    return ZEKGEOSUnaryOp(this, GEOSUnionCascaded_r);
}

ZEKGeometry *ZEKGeometry::Polygonize() const
{
    const ZEKwkbGeometryType eType = ZEK_GT_Flatten(getGeometryType());
    if (eType != wkbGeometryCollection && eType != wkbMultiLineString)
        return nullptr;

    const ZEKGeometryCollection *poColl = toGeometryCollection();
    GEOSContextHandle_t hGEOSCtxt = createGEOSContext();
    std::vector<GEOSGeometry *> ahMembers;
    bool bOK = true;
    try
    {
        ahMembers.reserve(static_cast<size_t>(poColl->getNumGeometries()));
        for (const ZEKGeometry *poMember : *poColl)
        {
            if (ZEK_GT_Flatten(poMember->getGeometryType()) != wkbLineString)
            {
                bOK = false;
                break;
            }
            GEOSGeometry *hMember = poMember->exportToGEOS(hGEOSCtxt);
            if (hMember == nullptr)
            {
                bOK = false;
                break;
            }
            ahMembers.push_back(hMember);
        }
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory in Polygonize()");
        bOK = false;
    }

    ZEKGeometry *poResult = nullptr;
    if (bOK)
    {
        GEOSGeometry *hProduct = GEOSPolygonize_r(
            hGEOSCtxt, ahMembers.data(),
            static_cast<unsigned int>(ahMembers.size()));
        poResult = ZEKBuildGeometryFromGEOS(hGEOSCtxt, hProduct, this, nullptr);
    }
    for (GEOSGeometry *hMember : ahMembers)
        GEOSGeom_destroy_r(hGEOSCtxt, hMember);
    freeGEOSContext(hGEOSCtxt);
    return poResult;
}

/* ======================================================================== */
/*      Overlays                                                            */
/* ======================================================================== */

ZEKGeometry *ZEKGeometry::Intersection(const ZEKGeometry *poOther) const
{
    if (IsSFCGALCompatible() || poOther->IsSFCGALCompatible())
    {
        ZEKReportNoSFCGAL();
        return nullptr;
    }
    return ZEKGEOSBinaryOp(this, poOther, GEOSIntersection_r);
}

ZEKGeometry *ZEKGeometry::Union(const ZEKGeometry *poOther) const
{
    if (IsSFCGALCompatible() || poOther->IsSFCGALCompatible())
    {
        ZEKReportNoSFCGAL();
        return nullptr;
    }
    return ZEKGEOSBinaryOp(this, poOther, GEOSUnion_r);
}

ZEKGeometry *ZEKGeometry::Difference(const ZEKGeometry *poOther) const
{
    if (IsSFCGALCompatible() || poOther->IsSFCGALCompatible())
    {
        ZEKReportNoSFCGAL();
        return nullptr;
    }
    return ZEKGEOSBinaryOp(this, poOther, GEOSDifference_r);
}

ZEKGeometry *ZEKGeometry::SymDifference(const ZEKGeometry *poOther) const
{
    if (IsSFCGALCompatible() || poOther->IsSFCGALCompatible())
    {
        ZEKReportNoSFCGAL();
        return nullptr;
    }
    return ZEKGEOSBinaryOp(this, poOther, GEOSSymDifference_r);
}

/* ======================================================================== */
/*      Measures                                                            */
/* ======================================================================== */

ZEKErrorCode ZEKGeometry::Centroid(ZEKPoint *poPoint) const
{
    if (poPoint == nullptr)
        return ZEKERR_FAILURE;

    std::unique_ptr<ZEKGeometry> poCentroid(ZEKGEOSUnaryOp(
        this, GEOSGetCentroid_r));
    if (!poCentroid || ZEK_GT_Flatten(poCentroid->getGeometryType()) != wkbPoint)
        return ZEKERR_FAILURE;

    const ZEKPoint *poResult = poCentroid->toPoint();
    if (poResult->IsEmpty())
    {
        poPoint->empty();
    }
    else
    {
        poPoint->setX(poResult->getX());
        poPoint->setY(poResult->getY());
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeometry::PointOnSurfaceInternal(ZEKPoint *poPoint) const
{
    if (poPoint == nullptr || poPoint->IsEmpty())
        return ZEKERR_FAILURE;

    ZEKGeometryH hInsidePoint =
        ZEK_G_PointOnSurface(ToHandle(const_cast<ZEKGeometry *>(this)));
    if (hInsidePoint == nullptr)
        return ZEKERR_FAILURE;

    const ZEKPoint *poInside = FromHandle(hInsidePoint)->toPoint();
    if (poInside->IsEmpty())
    {
        poPoint->empty();
    }
    else
    {
        poPoint->setX(poInside->getX());
        poPoint->setY(poInside->getY());
    }
    delete FromHandle(hInsidePoint);
    return ZEKERR_NONE;
}

double ZEKGeometry::Distance(const ZEKGeometry *poOther) const
{
    if (poOther == nullptr)
    {
        QOXDebug("ZEK",
                 "ZEKGeometry::Distance called with NULL geometry pointer");
        return -1.0;
    }
    if (IsSFCGALCompatible() || poOther->IsSFCGALCompatible())
    {
        ZEKReportNoSFCGAL();
        return -1.0;
    }

    GEOSContextHandle_t hGEOSCtxt = createGEOSContext();
    double dfDistance = -1.0;
    GEOSGeometry *hThis = exportToGEOS(hGEOSCtxt);
    GEOSGeometry *hOther = poOther->exportToGEOS(hGEOSCtxt);
    if (hThis != nullptr && hOther != nullptr)
    {
        double dfResult = 0.0;
        if (GEOSDistance_r(hGEOSCtxt, hThis, hOther, &dfResult) > 0)
            dfDistance = dfResult;
    }
    if (hThis != nullptr)
        GEOSGeom_destroy_r(hGEOSCtxt, hThis);
    if (hOther != nullptr)
        GEOSGeom_destroy_r(hGEOSCtxt, hOther);
    freeGEOSContext(hGEOSCtxt);
    return dfDistance;
}

double ZEKGeometry::Distance3D(const ZEKGeometry *poOther) const
{
    if (poOther == nullptr)
    {
        QOXDebug("ZEK",
                 "ZEKGeometry::Distance3D called with NULL geometry pointer");
        return -1.0;
    }
    if (Is3D() && poOther->Is3D())
        ZEKReportNoSFCGAL();
    else
        QOXDebug("ZEK", "ZEKGeometry::Distance3D called with two dimensional "
                        "geometry(geometries)");
    return -1.0;
}

/* ======================================================================== */
/*      Flat point on surface and owners                                    */
/* ======================================================================== */

ZEKGeometryH ZEK_G_PointOnSurface(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_PointOnSurface", nullptr);
    try
    {
        const ZEKGeometry *poGeom = ZEKGeometry::FromHandle(hGeom);
        GEOSContextHandle_t hGEOSCtxt = ZEKGeometry::createGEOSContext();
        GEOSGeometry *hThis = poGeom->exportToGEOS(hGEOSCtxt);
        ZEKGeometry *poResult = nullptr;
        if (hThis != nullptr)
        {
            GEOSGeometry *hProduct = GEOSPointOnSurface_r(hGEOSCtxt, hThis);
            GEOSGeom_destroy_r(hGEOSCtxt, hThis);
            if (hProduct != nullptr)
            {
                poResult =
                    ZEKGeometryFactory::createFromGEOS(hGEOSCtxt, hProduct);
                GEOSGeom_destroy_r(hGEOSCtxt, hProduct);
            }
        }
        ZEKGeometry::freeGEOSContext(hGEOSCtxt);

        if (poResult == nullptr ||
            ZEK_GT_Flatten(poResult->getGeometryType()) != wkbPoint)
        {
            delete poResult;
            return nullptr;
        }
        poResult->assignSpatialReference(poGeom->getSpatialReference());
        return ZEKGeometry::ToHandle(poResult);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

void ZEKGeometryUniquePtrDeleter::operator()(ZEKGeometry *poGeom) const
{
    delete poGeom;
}
