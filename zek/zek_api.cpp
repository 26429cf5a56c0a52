/*
 * zek_api.cpp: the flat geometry interface. Each function checks its handle
 * arguments, forwards to the geometry classes, and keeps C++ exceptions on
 * this side; the vertex and part accessors dispatch on the geometry kind.
 */
#include "zek_geometry.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <climits>
#include <cstring>
#include <exception>
#include <new>

namespace
{

/* Runs fn, turning an escaping exception into a failure report and the
 * neutral result. */
template <class R, class F> R ZEKFlatCall(R rFailure, F &&fn)
{
    try
    {
        return fn();
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return rFailure;
    }
}

template <class F> void ZEKFlatCallVoid(F &&fn)
{
    try
    {
        fn();
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
}

ZEKGeometry *ZEKGeom(ZEKGeometryH hGeom)
{
    return ZEKGeometry::FromHandle(hGeom);
}

ZEKwkbGeometryType ZEKFlatType(ZEKGeometryH hGeom)
{
    return ZEK_GT_Flatten(ZEKGeom(hGeom)->getGeometryType());
}

/* Vertex accessors serve line strings (rings included) and circular
 * strings; compound curves have no vertex array of their own. */
bool ZEKIsSimpleCurveKind(ZEKwkbGeometryType eFlat)
{
    return eFlat == wkbLineString || eFlat == wkbCircularString;
}

void ZEKReportIncompatible()
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "Incompatible geometry for operation");
}

void ZEKReportOnlyIndexZero()
{
    QOXError(QE_Failure, QOXE_Unsupported, "Only i == 0 is supported");
}

void ZEKReportOutOfBounds()
{
    QOXError(QE_Failure, QOXE_Unsupported, "Index out of bounds");
}

}  // namespace

/* ======================================================================== */
/*      Accessors and simple forwarders                                     */
/* ======================================================================== */

void ZEK_G_AssignSpatialReference(ZEKGeometryH hGeom, ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_AssignSpatialReference");
    ZEKGeom(hGeom)->assignSpatialReference(
        ZEKSpatialReference::FromHandle(hSRS));
}

ZEKSpatialReferenceH ZEK_G_GetSpatialReference(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetSpatialReference", nullptr);
    return ZEKSpatialReference::ToHandle(ZEKGeom(hGeom)->getSpatialReference());
}

ZEKGeometryH ZEK_G_Clone(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_Clone", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(
        nullptr, [hGeom] { return ZEKGeometry::ToHandle(ZEKGeom(hGeom)->clone()); });
}

void ZEK_G_Empty(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_Empty");
    ZEKGeom(hGeom)->empty();
}

void ZEK_G_CloseRings(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_CloseRings");
    ZEKFlatCallVoid([hGeom] { ZEKGeom(hGeom)->closeRings(); });
}

void ZEK_G_FlattenTo2D(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_FlattenTo2D");
    ZEKGeom(hGeom)->flattenTo2D();
}

void ZEK_G_Set3D(ZEKGeometryH hGeom, int bIs3D)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_Set3D");
    ZEKGeom(hGeom)->set3D(bIs3D);
}

void ZEK_G_SetMeasured(ZEKGeometryH hGeom, int bIsMeasured)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_SetMeasured");
    ZEKGeom(hGeom)->setMeasured(bIsMeasured);
}

void ZEK_G_SetCoordinateDimension(ZEKGeometryH hGeom, int nNewDimension)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_SetCoordinateDimension");
    ZEKGeom(hGeom)->setCoordinateDimension(nNewDimension);
}

void ZEK_G_SwapXY(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_SwapXY");
    ZEKGeom(hGeom)->swapXY();
}

void ZEK_G_Segmentize(ZEKGeometryH hGeom, double dfMaxLength)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_Segmentize");
    if (!(dfMaxLength > 0))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "dfMaxLength must be strictly positive");
        return;
    }
    ZEKFlatCallVoid([hGeom, dfMaxLength]
                    { ZEKGeom(hGeom)->segmentize(dfMaxLength); });
}

int ZEK_G_GetDimension(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetDimension", 0);
    return ZEKGeom(hGeom)->getDimension();
}

int ZEK_G_GetCoordinateDimension(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetCoordinateDimension", 0);
    return ZEKGeom(hGeom)->getCoordinateDimension();
}

int ZEK_G_CoordinateDimension(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_CoordinateDimension", 0);
    return ZEKGeom(hGeom)->CoordinateDimension();
}

int ZEK_G_Is3D(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_Is3D", 0);
    return ZEKGeom(hGeom)->Is3D();
}

int ZEK_G_IsMeasured(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_IsMeasured", 0);
    return ZEKGeom(hGeom)->IsMeasured();
}

int ZEK_G_IsEmpty(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_IsEmpty", TRUE);
    return ZEKGeom(hGeom)->IsEmpty();
}

int ZEK_G_IsValid(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_IsValid", FALSE);
    return ZEKFlatCall(FALSE, [hGeom] { return ZEKGeom(hGeom)->IsValid(); });
}

int ZEK_G_IsSimple(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_IsSimple", TRUE);
    return ZEKFlatCall(FALSE, [hGeom] { return ZEKGeom(hGeom)->IsSimple(); });
}

int ZEK_G_IsRing(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_IsRing", FALSE);
    return ZEKFlatCall(FALSE, [hGeom] { return ZEKGeom(hGeom)->IsRing(); });
}

ZEKwkbGeometryType ZEK_G_GetGeometryType(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetGeometryType", wkbUnknown);
    return ZEKGeom(hGeom)->getGeometryType();
}

const char *ZEK_G_GetGeometryName(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetGeometryName", "");
    return ZEKGeom(hGeom)->getGeometryName();
}

void ZEK_G_GetEnvelope(ZEKGeometryH hGeom, ZEKEnvelope *psEnvelope)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_GetEnvelope");
    ZEKGeom(hGeom)->getEnvelope(psEnvelope);
}

void ZEK_G_GetEnvelope3D(ZEKGeometryH hGeom, ZEKEnvelope3D *psEnvelope)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_GetEnvelope3D");
    ZEKGeom(hGeom)->getEnvelope(psEnvelope);
}

void ZEK_G_DumpReadable(ZEKGeometryH hGeom, FILE *fp, const char *pszPrefix)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_DumpReadable");
    ZEKFlatCallVoid([hGeom, fp, pszPrefix]
                    { ZEKGeom(hGeom)->dumpReadable(fp, pszPrefix, nullptr); });
}

/* ======================================================================== */
/*      Encodings                                                           */
/* ======================================================================== */

int ZEK_G_WkbSize(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_WkbSize", 0);
    const size_t nSize = ZEKGeom(hGeom)->WkbSize();
    if (nSize > static_cast<size_t>(INT_MAX))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "ZEK_G_WkbSize() would return a value beyond int range. Use "
                 "ZEK_G_WkbSizeEx() instead");
        return 0;
    }
    return static_cast<int>(nSize);
}

size_t ZEK_G_WkbSizeEx(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_WkbSizeEx", 0);
    return ZEKGeom(hGeom)->WkbSize();
}

ZEKErrorCode ZEK_G_ImportFromWkb(ZEKGeometryH hGeom, const void *pabyData,
                                 int nSize)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_ImportFromWkb", ZEKERR_FAILURE);
    return ZEKFlatCall<ZEKErrorCode>(
        ZEKERR_NOT_ENOUGH_MEMORY,
        [hGeom, pabyData, nSize]
        {
            size_t nBytesConsumed = 0;
            /* A negative size, sign-extended, is an open length. */
            return ZEKGeom(hGeom)->importFromWkb(
                static_cast<const unsigned char *>(pabyData),
                static_cast<size_t>(static_cast<int64_t>(nSize)),
                wkbVariantOldOgc, nBytesConsumed);
        });
}

ZEKErrorCode ZEK_G_ExportToWkb(ZEKGeometryH hGeom, ZEKwkbByteOrder eOrder,
                               unsigned char *pabyDstBuffer)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_ExportToWkb", ZEKERR_FAILURE);
    return ZEKGeom(hGeom)->exportToWkb(eOrder, pabyDstBuffer, wkbVariantOldOgc);
}

ZEKErrorCode ZEK_G_ExportToIsoWkb(ZEKGeometryH hGeom, ZEKwkbByteOrder eOrder,
                                  unsigned char *pabyDstBuffer)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_ExportToIsoWkb", ZEKERR_FAILURE);
    return ZEKGeom(hGeom)->exportToWkb(eOrder, pabyDstBuffer, wkbVariantIso);
}

ZEKErrorCode ZEK_G_ImportFromWkt(ZEKGeometryH hGeom, char **ppszSrcText)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_ImportFromWkt", ZEKERR_FAILURE);
    return ZEKFlatCall<ZEKErrorCode>(
        ZEKERR_NOT_ENOUGH_MEMORY, [hGeom, ppszSrcText]
        { return ZEKGeom(hGeom)->importFromWkt(ppszSrcText); });
}

ZEKErrorCode ZEK_G_ExportToWkt(ZEKGeometryH hGeom, char **ppszSrcText)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_ExportToWkt", ZEKERR_FAILURE);
    return ZEKFlatCall<ZEKErrorCode>(
        ZEKERR_NOT_ENOUGH_MEMORY, [hGeom, ppszSrcText]
        { return ZEKGeom(hGeom)->exportToWkt(ppszSrcText, wkbVariantOldOgc); });
}

ZEKErrorCode ZEK_G_ExportToIsoWkt(ZEKGeometryH hGeom, char **ppszSrcText)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_ExportToIsoWkt", ZEKERR_FAILURE);
    return ZEKFlatCall<ZEKErrorCode>(
        ZEKERR_NOT_ENOUGH_MEMORY, [hGeom, ppszSrcText]
        { return ZEKGeom(hGeom)->exportToWkt(ppszSrcText, wkbVariantIso); });
}

/* ======================================================================== */
/*      Reprojection and curves                                             */
/* ======================================================================== */

ZEKErrorCode ZEK_G_Transform(ZEKGeometryH hGeom,
                             ZEKCoordinateTransformationH hTransform)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_Transform", ZEKERR_FAILURE);
    /* A missing transformation would be dereferenced. */
    VALIDATE_POINTER1(hTransform, "ZEK_G_Transform", ZEKERR_FAILURE);
    return ZEKFlatCall<ZEKErrorCode>(
        ZEKERR_NOT_ENOUGH_MEMORY,
        [hGeom, hTransform]
        {
            return ZEKGeom(hGeom)->transform(
                ZEKCoordinateTransformation::FromHandle(hTransform));
        });
}

ZEKErrorCode ZEK_G_TransformTo(ZEKGeometryH hGeom, ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_TransformTo", ZEKERR_FAILURE);
    return ZEKFlatCall<ZEKErrorCode>(
        ZEKERR_NOT_ENOUGH_MEMORY,
        [hGeom, hSRS]
        {
            return ZEKGeom(hGeom)->transformTo(
                ZEKSpatialReference::FromHandle(hSRS));
        });
}

int ZEK_G_HasCurveGeometry(ZEKGeometryH hGeom, int bLookForNonLinear)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_HasCurveGeometry", FALSE);
    return ZEKGeom(hGeom)->hasCurveGeometry(bLookForNonLinear);
}

ZEKGeometryH ZEK_G_GetCurveGeometry(ZEKGeometryH hGeom,
                                    QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetCurveGeometry", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(
        nullptr,
        [hGeom, papszOptions] {
            return ZEKGeometry::ToHandle(
                ZEKGeom(hGeom)->getCurveGeometry(papszOptions));
        });
}

ZEKGeometryH ZEK_G_GetLinearGeometry(ZEKGeometryH hGeom,
                                     double dfMaxAngleStepSizeDegrees,
                                     QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetLinearGeometry", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(
        nullptr,
        [hGeom, dfMaxAngleStepSizeDegrees, papszOptions]
        {
            return ZEKGeometry::ToHandle(ZEKGeom(hGeom)->getLinearGeometry(
                dfMaxAngleStepSizeDegrees, papszOptions));
        });
}

/* ======================================================================== */
/*      Predicates                                                          */
/* ======================================================================== */

int ZEK_G_Intersects(ZEKGeometryH hGeom, ZEKGeometryH hOtherGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_Intersects", FALSE);
    VALIDATE_POINTER1(hOtherGeom, "ZEK_G_Intersects", FALSE);
    return ZEKFlatCall(FALSE, [hGeom, hOtherGeom]
                       { return ZEKGeom(hGeom)->Intersects(ZEKGeom(hOtherGeom)); });
}

int ZEK_G_Intersect(ZEKGeometryH hGeom, ZEKGeometryH hOtherGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_Intersect", FALSE);
    VALIDATE_POINTER1(hOtherGeom, "ZEK_G_Intersect", FALSE);
    return ZEKFlatCall(FALSE, [hGeom, hOtherGeom]
                       { return ZEKGeom(hGeom)->Intersects(ZEKGeom(hOtherGeom)); });
}

int ZEK_G_Equals(ZEKGeometryH hGeom, ZEKGeometryH hOther)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_Equals", FALSE);
    if (hOther == nullptr)
    {
        QOXError(QE_Failure, QOXE_NullObject, "hOther was NULL in ZEK_G_Equals");
        return FALSE;
    }
    return ZEKGeom(hGeom)->Equals(ZEKGeom(hOther));
}

int ZEK_G_Equal(ZEKGeometryH hGeom, ZEKGeometryH hOther)
{
    if (hGeom == nullptr)
    {
        QOXError(QE_Failure, QOXE_NullObject, "hGeom was NULL in ZEK_G_Equal");
        return FALSE;
    }
    if (hOther == nullptr)
    {
        QOXError(QE_Failure, QOXE_NullObject, "hOther was NULL in ZEK_G_Equal");
        return FALSE;
    }
    return ZEKGeom(hGeom)->Equals(ZEKGeom(hOther));
}

namespace
{

/* The predicates and overlays below need the other operand too: a null one
 * is reported like the handle rather than dereferenced. */
template <class F>
int ZEKFlatPredicate(ZEKGeometryH hThis, ZEKGeometryH hOther,
                     const char *pszFunc, F &&fn)
{
    VALIDATE_POINTER1(hThis, pszFunc, FALSE);
    VALIDATE_POINTER1(hOther, pszFunc, FALSE);
    return ZEKFlatCall(FALSE, [hThis, hOther, &fn]
                       { return fn(ZEKGeom(hThis), ZEKGeom(hOther)); });
}

template <class F>
ZEKGeometryH ZEKFlatOverlay(ZEKGeometryH hThis, ZEKGeometryH hOther,
                            const char *pszFunc, F &&fn)
{
    VALIDATE_POINTER1(hThis, pszFunc, nullptr);
    VALIDATE_POINTER1(hOther, pszFunc, nullptr);
    return ZEKFlatCall<ZEKGeometryH>(
        nullptr, [hThis, hOther, &fn]
        { return ZEKGeometry::ToHandle(fn(ZEKGeom(hThis), ZEKGeom(hOther))); });
}

}  // namespace

int ZEK_G_Disjoint(ZEKGeometryH hThis, ZEKGeometryH hOther)
{
    return ZEKFlatPredicate(hThis, hOther, "ZEK_G_Disjoint",
                            [](const ZEKGeometry *a, const ZEKGeometry *b)
                            { return a->Disjoint(b); });
}

int ZEK_G_Touches(ZEKGeometryH hThis, ZEKGeometryH hOther)
{
    return ZEKFlatPredicate(hThis, hOther, "ZEK_G_Touches",
                            [](const ZEKGeometry *a, const ZEKGeometry *b)
                            { return a->Touches(b); });
}

int ZEK_G_Crosses(ZEKGeometryH hThis, ZEKGeometryH hOther)
{
    return ZEKFlatPredicate(hThis, hOther, "ZEK_G_Crosses",
                            [](const ZEKGeometry *a, const ZEKGeometry *b)
                            { return a->Crosses(b); });
}

int ZEK_G_Within(ZEKGeometryH hThis, ZEKGeometryH hOther)
{
    return ZEKFlatPredicate(hThis, hOther, "ZEK_G_Within",
                            [](const ZEKGeometry *a, const ZEKGeometry *b)
                            { return a->Within(b); });
}

int ZEK_G_Contains(ZEKGeometryH hThis, ZEKGeometryH hOther)
{
    return ZEKFlatPredicate(hThis, hOther, "ZEK_G_Contains",
                            [](const ZEKGeometry *a, const ZEKGeometry *b)
                            { return a->Contains(b); });
}

int ZEK_G_Overlaps(ZEKGeometryH hThis, ZEKGeometryH hOther)
{
    return ZEKFlatPredicate(hThis, hOther, "ZEK_G_Overlaps",
                            [](const ZEKGeometry *a, const ZEKGeometry *b)
                            { return a->Overlaps(b); });
}

/* ======================================================================== */
/*      Operations                                                          */
/* ======================================================================== */

ZEKGeometryH ZEK_G_Boundary(ZEKGeometryH hTarget)
{
    VALIDATE_POINTER1(hTarget, "ZEK_G_Boundary", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(nullptr, [hTarget] {
        return ZEKGeometry::ToHandle(ZEKGeom(hTarget)->Boundary());
    });
}

ZEKGeometryH ZEK_G_GetBoundary(ZEKGeometryH hTarget)
{
    VALIDATE_POINTER1(hTarget, "ZEK_G_GetBoundary", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(nullptr, [hTarget] {
        return ZEKGeometry::ToHandle(ZEKGeom(hTarget)->Boundary());
    });
}

ZEKGeometryH ZEK_G_ConvexHull(ZEKGeometryH hTarget)
{
    VALIDATE_POINTER1(hTarget, "ZEK_G_ConvexHull", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(nullptr, [hTarget] {
        return ZEKGeometry::ToHandle(ZEKGeom(hTarget)->ConvexHull());
    });
}

ZEKGeometryH ZEK_G_Buffer(ZEKGeometryH hTarget, double dfDist, int nQuadSegs)
{
    VALIDATE_POINTER1(hTarget, "ZEK_G_Buffer", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(
        nullptr, [hTarget, dfDist, nQuadSegs] {
            return ZEKGeometry::ToHandle(
                ZEKGeom(hTarget)->Buffer(dfDist, nQuadSegs));
        });
}

ZEKGeometryH ZEK_G_OffsetCurve(ZEKGeometryH hTarget, double dfDist,
                               int nQuadSegs)
{
    VALIDATE_POINTER1(hTarget, "ZEK_G_OffsetCurve", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(
        nullptr, [hTarget, dfDist, nQuadSegs] {
            return ZEKGeometry::ToHandle(
                ZEKGeom(hTarget)->OffsetCurve(dfDist, nQuadSegs));
        });
}

ZEKGeometryH ZEK_G_Polygonize(ZEKGeometryH hTarget)
{
    VALIDATE_POINTER1(hTarget, "ZEK_G_Polygonize", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(nullptr, [hTarget] {
        return ZEKGeometry::ToHandle(ZEKGeom(hTarget)->Polygonize());
    });
}

ZEKGeometryH ZEK_G_Intersection(ZEKGeometryH hThis, ZEKGeometryH hOther)
{
    return ZEKFlatOverlay(hThis, hOther, "ZEK_G_Intersection",
                          [](const ZEKGeometry *a, const ZEKGeometry *b)
                          { return a->Intersection(b); });
}

ZEKGeometryH ZEK_G_Union(ZEKGeometryH hThis, ZEKGeometryH hOther)
{
    return ZEKFlatOverlay(hThis, hOther, "ZEK_G_Union",
                          [](const ZEKGeometry *a, const ZEKGeometry *b)
                          { return a->Union(b); });
}

ZEKGeometryH ZEK_G_UnionCascaded(ZEKGeometryH hThis)
{
    VALIDATE_POINTER1(hThis, "ZEK_G_UnionCascaded", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(nullptr, [hThis] {
        return ZEKGeometry::ToHandle(ZEKGeom(hThis)->UnionCascaded());
    });
}

ZEKGeometryH ZEK_G_Difference(ZEKGeometryH hThis, ZEKGeometryH hOther)
{
    return ZEKFlatOverlay(hThis, hOther, "ZEK_G_Difference",
                          [](const ZEKGeometry *a, const ZEKGeometry *b)
                          { return a->Difference(b); });
}

ZEKGeometryH ZEK_G_SymDifference(ZEKGeometryH hThis, ZEKGeometryH hOther)
{
    return ZEKFlatOverlay(hThis, hOther, "ZEK_G_SymDifference",
                          [](const ZEKGeometry *a, const ZEKGeometry *b)
                          { return a->SymDifference(b); });
}

ZEKGeometryH ZEK_G_SymmetricDifference(ZEKGeometryH hThis, ZEKGeometryH hOther)
{
    return ZEKFlatOverlay(hThis, hOther, "ZEK_G_SymmetricDifference",
                          [](const ZEKGeometry *a, const ZEKGeometry *b)
                          { return a->SymDifference(b); });
}

ZEKGeometryH ZEK_G_Simplify(ZEKGeometryH hThis, double dTolerance)
{
    VALIDATE_POINTER1(hThis, "ZEK_G_Simplify", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(nullptr, [hThis, dTolerance] {
        return ZEKGeometry::ToHandle(ZEKGeom(hThis)->Simplify(dTolerance));
    });
}

ZEKGeometryH ZEK_G_SimplifyPreserveTopology(ZEKGeometryH hThis,
                                            double dTolerance)
{
    VALIDATE_POINTER1(hThis, "ZEK_G_SimplifyPreserveTopology", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(nullptr, [hThis, dTolerance] {
        return ZEKGeometry::ToHandle(
            ZEKGeom(hThis)->SimplifyPreserveTopology(dTolerance));
    });
}

ZEKGeometryH ZEK_G_DelaunayTriangulation(ZEKGeometryH hThis,
                                         double dfTolerance, int bOnlyEdges)
{
    VALIDATE_POINTER1(hThis, "ZEK_G_DelaunayTriangulation", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(
        nullptr, [hThis, dfTolerance, bOnlyEdges] {
            return ZEKGeometry::ToHandle(
                ZEKGeom(hThis)->DelaunayTriangulation(dfTolerance, bOnlyEdges));
        });
}

ZEKGeometryH ZEK_G_Normalize(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_Normalize", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(nullptr, [hGeom] {
        return ZEKGeometry::ToHandle(ZEKGeom(hGeom)->Normalize());
    });
}

ZEKGeometryH ZEK_G_MakeValid(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_MakeValid", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(nullptr, [hGeom] {
        return ZEKGeometry::ToHandle(ZEKGeom(hGeom)->MakeValid(nullptr));
    });
}

ZEKGeometryH ZEK_G_MakeValidEx(ZEKGeometryH hGeom, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_MakeValidEx", nullptr);
    return ZEKFlatCall<ZEKGeometryH>(nullptr, [hGeom, papszOptions] {
        return ZEKGeometry::ToHandle(ZEKGeom(hGeom)->MakeValid(papszOptions));
    });
}

double ZEK_G_Distance(ZEKGeometryH hFirst, ZEKGeometryH hOther)
{
    VALIDATE_POINTER1(hFirst, "ZEK_G_Distance", 0.0);
    return ZEKFlatCall(-1.0, [hFirst, hOther]
                       { return ZEKGeom(hFirst)->Distance(ZEKGeom(hOther)); });
}

double ZEK_G_Distance3D(ZEKGeometryH hFirst, ZEKGeometryH hOther)
{
    VALIDATE_POINTER1(hFirst, "ZEK_G_Distance3D", 0.0);
    return ZEKGeom(hFirst)->Distance3D(ZEKGeom(hOther));
}

int ZEK_G_Centroid(ZEKGeometryH hGeom, ZEKGeometryH hCentroidPoint)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_Centroid", ZEKERR_FAILURE);
    if (hCentroidPoint == nullptr)
        return ZEKERR_FAILURE;
    if (ZEKFlatType(hCentroidPoint) != wkbPoint)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Passed wrong geometry type as centroid argument.");
        return ZEKERR_FAILURE;
    }
    return ZEKFlatCall<int>(
        ZEKERR_FAILURE, [hGeom, hCentroidPoint] {
            return ZEKGeom(hGeom)->Centroid(ZEKGeom(hCentroidPoint)->toPoint());
        });
}

/* ======================================================================== */
/*      Vertices                                                            */
/* ======================================================================== */

int ZEK_G_GetPointCount(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetPointCount", 0);
    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    if (eType == wkbPoint)
        return 1;
    if (ZEK_GT_IsCurve(eType))
        return ZEKGeom(hGeom)->toCurve()->getNumPoints();
    return 0;
}

namespace
{

/* One coordinate of vertex i of a point or simple curve; 0.0 after a
 * report otherwise. */
template <class FPoint, class FCurve>
double ZEKGetCoordinate(ZEKGeometryH hGeom, int i, FPoint fnPoint,
                        FCurve fnCurve)
{
    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    if (eType == wkbPoint)
    {
        if (i == 0)
            return fnPoint(ZEKGeom(hGeom)->toPoint());
        ZEKReportOnlyIndexZero();
        return 0.0;
    }
    if (ZEKIsSimpleCurveKind(eType))
    {
        const ZEKSimpleCurve *poSC = ZEKGeom(hGeom)->toSimpleCurve();
        if (i < 0 || i >= poSC->getNumPoints())
        {
            ZEKReportOutOfBounds();
            return 0.0;
        }
        return fnCurve(poSC, i);
    }
    ZEKReportIncompatible();
    return 0.0;
}

}  // namespace

double ZEK_G_GetX(ZEKGeometryH hGeom, int i)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetX", 0.0);
    return ZEKGetCoordinate(
        hGeom, i, [](const ZEKPoint *p) { return p->getX(); },
        [](const ZEKSimpleCurve *c, int k) { return c->getX(k); });
}

double ZEK_G_GetY(ZEKGeometryH hGeom, int i)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetY", 0.0);
    return ZEKGetCoordinate(
        hGeom, i, [](const ZEKPoint *p) { return p->getY(); },
        [](const ZEKSimpleCurve *c, int k) { return c->getY(k); });
}

double ZEK_G_GetZ(ZEKGeometryH hGeom, int i)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetZ", 0.0);
    return ZEKGetCoordinate(
        hGeom, i, [](const ZEKPoint *p) { return p->getZ(); },
        [](const ZEKSimpleCurve *c, int k) { return c->getZ(k); });
}

double ZEK_G_GetM(ZEKGeometryH hGeom, int i)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetM", 0.0);
    return ZEKGetCoordinate(
        hGeom, i, [](const ZEKPoint *p) { return p->getM(); },
        [](const ZEKSimpleCurve *c, int k) { return c->getM(k); });
}

void ZEK_G_GetPointZM(ZEKGeometryH hGeom, int i, double *pdfX, double *pdfY,
                      double *pdfZ, double *pdfM)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_GetPointZM");
    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    if (eType == wkbPoint)
    {
        if (i != 0)
        {
            ZEKReportOnlyIndexZero();
            return;
        }
        const ZEKPoint *poPoint = ZEKGeom(hGeom)->toPoint();
        *pdfX = poPoint->getX();
        *pdfY = poPoint->getY();
        if (pdfZ != nullptr)
            *pdfZ = poPoint->getZ();
        if (pdfM != nullptr)
            *pdfM = poPoint->getM();
        return;
    }
    if (ZEKIsSimpleCurveKind(eType))
    {
        const ZEKSimpleCurve *poSC = ZEKGeom(hGeom)->toSimpleCurve();
        if (i < 0 || i >= poSC->getNumPoints())
        {
            ZEKReportOutOfBounds();
            *pdfX = 0.0;
            *pdfY = 0.0;
            if (pdfZ != nullptr)
                *pdfZ = 0.0;
            if (pdfM != nullptr)
                *pdfM = 0.0;
            return;
        }
        *pdfX = poSC->getX(i);
        *pdfY = poSC->getY(i);
        if (pdfZ != nullptr)
            *pdfZ = poSC->getZ(i);
        if (pdfM != nullptr)
            *pdfM = poSC->getM(i);
        return;
    }
    ZEKReportIncompatible();
}

void ZEK_G_GetPoint(ZEKGeometryH hGeom, int i, double *pdfX, double *pdfY,
                    double *pdfZ)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_GetPoint");
    ZEK_G_GetPointZM(hGeom, i, pdfX, pdfY, pdfZ, nullptr);
}

namespace
{

/* Shared body of the vertex setters: fnPoint for a point at index 0, fnCurve
 * for a simple curve at a non-negative index. */
template <class FPoint, class FCurve>
void ZEKSetVertex(ZEKGeometryH hGeom, int i, FPoint fnPoint, FCurve fnCurve)
{
    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    if (eType == wkbPoint)
    {
        if (i == 0)
            fnPoint(ZEKGeom(hGeom)->toPoint());
        else
            ZEKReportOnlyIndexZero();
        return;
    }
    if (ZEKIsSimpleCurveKind(eType))
    {
        if (i < 0)
        {
            ZEKReportOutOfBounds();
            return;
        }
        ZEKFlatCallVoid([hGeom, i, &fnCurve]
                        { fnCurve(ZEKGeom(hGeom)->toSimpleCurve(), i); });
        return;
    }
    ZEKReportIncompatible();
}

/* Shared body of the vertex appenders. */
template <class FPoint, class FCurve>
void ZEKAddVertex(ZEKGeometryH hGeom, FPoint fnPoint, FCurve fnCurve)
{
    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    if (eType == wkbPoint)
    {
        fnPoint(ZEKGeom(hGeom)->toPoint());
        return;
    }
    if (ZEKIsSimpleCurveKind(eType))
    {
        ZEKFlatCallVoid([hGeom, &fnCurve]
                        { fnCurve(ZEKGeom(hGeom)->toSimpleCurve()); });
        return;
    }
    ZEKReportIncompatible();
}

}  // namespace

void ZEK_G_SetPoint(ZEKGeometryH hGeom, int i, double dfX, double dfY,
                    double dfZ)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_SetPoint");
    ZEKSetVertex(
        hGeom, i,
        [=](ZEKPoint *p)
        {
            p->setX(dfX);
            p->setY(dfY);
            p->setZ(dfZ);
        },
        [=](ZEKSimpleCurve *c, int k) { c->setPoint(k, dfX, dfY, dfZ); });
}

void ZEK_G_SetPointM(ZEKGeometryH hGeom, int i, double dfX, double dfY,
                     double dfM)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_SetPointM");
    ZEKSetVertex(
        hGeom, i,
        [=](ZEKPoint *p)
        {
            p->setX(dfX);
            p->setY(dfY);
            p->setM(dfM);
        },
        [=](ZEKSimpleCurve *c, int k) { c->setPointM(k, dfX, dfY, dfM); });
}

void ZEK_G_SetPointZM(ZEKGeometryH hGeom, int i, double dfX, double dfY,
                      double dfZ, double dfM)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_SetPointZM");
    ZEKSetVertex(
        hGeom, i,
        [=](ZEKPoint *p)
        {
            p->setX(dfX);
            p->setY(dfY);
            p->setZ(dfZ);
            p->setM(dfM);
        },
        [=](ZEKSimpleCurve *c, int k) { c->setPoint(k, dfX, dfY, dfZ, dfM); });
}

void ZEK_G_SetPoint_2D(ZEKGeometryH hGeom, int i, double dfX, double dfY)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_SetPoint_2D");
    ZEKSetVertex(
        hGeom, i,
        [=](ZEKPoint *p)
        {
            p->setX(dfX);
            p->setY(dfY);
        },
        [=](ZEKSimpleCurve *c, int k) { c->setPoint(k, dfX, dfY); });
}

void ZEK_G_AddPoint(ZEKGeometryH hGeom, double dfX, double dfY, double dfZ)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_AddPoint");
    ZEKAddVertex(
        hGeom,
        [=](ZEKPoint *p)
        {
            p->setX(dfX);
            p->setY(dfY);
            p->setZ(dfZ);
        },
        [=](ZEKSimpleCurve *c) { c->addPoint(dfX, dfY, dfZ); });
}

void ZEK_G_AddPointM(ZEKGeometryH hGeom, double dfX, double dfY, double dfM)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_AddPointM");
    ZEKAddVertex(
        hGeom,
        [=](ZEKPoint *p)
        {
            p->setX(dfX);
            p->setY(dfY);
            p->setM(dfM);
        },
        [=](ZEKSimpleCurve *c) { c->addPointM(dfX, dfY, dfM); });
}

void ZEK_G_AddPointZM(ZEKGeometryH hGeom, double dfX, double dfY, double dfZ,
                      double dfM)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_AddPointZM");
    ZEKAddVertex(
        hGeom,
        [=](ZEKPoint *p)
        {
            p->setX(dfX);
            p->setY(dfY);
            p->setZ(dfZ);
            p->setM(dfM);
        },
        [=](ZEKSimpleCurve *c) { c->addPoint(dfX, dfY, dfZ, dfM); });
}

void ZEK_G_AddPoint_2D(ZEKGeometryH hGeom, double dfX, double dfY)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_AddPoint_2D");
    ZEKAddVertex(
        hGeom,
        [=](ZEKPoint *p)
        {
            p->setX(dfX);
            p->setY(dfY);
        },
        [=](ZEKSimpleCurve *c) { c->addPoint(dfX, dfY); });
}

void ZEK_G_SetPointCount(ZEKGeometryH hGeom, int nNewPointCount)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_SetPointCount");
    if (!ZEKIsSimpleCurveKind(ZEKFlatType(hGeom)))
    {
        ZEKReportIncompatible();
        return;
    }
    ZEKFlatCallVoid(
        [hGeom, nNewPointCount]
        { ZEKGeom(hGeom)->toSimpleCurve()->setNumPoints(nNewPointCount, TRUE); });
}

int ZEK_G_GetPointsZM(ZEKGeometryH hGeom, void *pabyX, int nXStride,
                      void *pabyY, int nYStride, void *pabyZ, int nZStride,
                      void *pabyM, int nMStride)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetPointsZM", 0);
    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    if (eType == wkbPoint)
    {
        const ZEKPoint *poPoint = ZEKGeom(hGeom)->toPoint();
        const double adfValues[4] = {poPoint->getX(), poPoint->getY(),
                                     poPoint->getZ(), poPoint->getM()};
        void *apOut[4] = {pabyX, pabyY, pabyZ, pabyM};
        for (int k = 0; k < 4; k++)
        {
            if (apOut[k] != nullptr)
                memcpy(apOut[k], &adfValues[k], sizeof(double));
        }
        return 1;
    }
    if (ZEKIsSimpleCurveKind(eType))
    {
        const ZEKSimpleCurve *poSC = ZEKGeom(hGeom)->toSimpleCurve();
        poSC->getPoints(pabyX, nXStride, pabyY, nYStride, pabyZ, nZStride,
                        pabyM, nMStride);
        return poSC->getNumPoints();
    }
    ZEKReportIncompatible();
    return 0;
}

int ZEK_G_GetPoints(ZEKGeometryH hGeom, void *pabyX, int nXStride, void *pabyY,
                    int nYStride, void *pabyZ, int nZStride)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetPoints", 0);
    return ZEK_G_GetPointsZM(hGeom, pabyX, nXStride, pabyY, nYStride, pabyZ,
                             nZStride, nullptr, 0);
}

void ZEK_G_SetPointsZM(ZEKGeometryH hGeom, int nPointsIn, const void *pabyX,
                       int nXStride, const void *pabyY, int nYStride,
                       const void *pabyZ, int nZStride, const void *pabyM,
                       int nMStride)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_SetPointsZM");
    if (pabyX == nullptr || pabyY == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "pabyX == NULL || pabyY == NULL");
        return;
    }

    auto valueAt = [](const void *pabyBase, int nStride, int i)
    {
        double dfVal;
        memcpy(&dfVal,
               static_cast<const unsigned char *>(pabyBase) +
                   static_cast<ptrdiff_t>(i) * nStride,
               sizeof(double));
        return dfVal;
    };

    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    if (eType == wkbPoint)
    {
        ZEKPoint *poPoint = ZEKGeom(hGeom)->toPoint();
        poPoint->setX(valueAt(pabyX, 0, 0));
        poPoint->setY(valueAt(pabyY, 0, 0));
        if (pabyZ != nullptr)
            poPoint->setZ(valueAt(pabyZ, 0, 0));
        if (pabyM != nullptr)
            poPoint->setM(valueAt(pabyM, 0, 0));
        return;
    }
    if (!ZEKIsSimpleCurveKind(eType))
    {
        ZEKReportIncompatible();
        return;
    }

    ZEKSimpleCurve *poSC = ZEKGeom(hGeom)->toSimpleCurve();
    ZEKFlatCallVoid(
        [&]
        {
            const bool bPackedZ = (nZStride == 8 && pabyZ != nullptr) ||
                                  (nZStride == 0 && pabyZ == nullptr);
            const bool bPackedM = (nMStride == 8 && pabyM != nullptr) ||
                                  (nMStride == 0 && pabyM == nullptr);
            if (nXStride == 8 && nYStride == 8 && bPackedZ && bPackedM)
            {
                const double *padfX = static_cast<const double *>(pabyX);
                const double *padfY = static_cast<const double *>(pabyY);
                const double *padfZ = static_cast<const double *>(pabyZ);
                const double *padfM = static_cast<const double *>(pabyM);
                if (padfM != nullptr && padfZ == nullptr)
                    poSC->setPointsM(nPointsIn, padfX, padfY, padfM);
                else
                    poSC->setPoints(nPointsIn, padfX, padfY, padfZ, padfM);
                return;
            }

            poSC->setNumPoints(nPointsIn, TRUE);
            for (int i = 0; i < nPointsIn && i < poSC->getNumPoints(); i++)
            {
                const double dfX = valueAt(pabyX, nXStride, i);
                const double dfY = valueAt(pabyY, nYStride, i);
                if (pabyZ != nullptr && pabyM != nullptr)
                    poSC->setPoint(i, dfX, dfY, valueAt(pabyZ, nZStride, i),
                                   valueAt(pabyM, nMStride, i));
                else if (pabyZ != nullptr)
                    poSC->setPoint(i, dfX, dfY, valueAt(pabyZ, nZStride, i));
                else if (pabyM != nullptr)
                    poSC->setPointM(i, dfX, dfY, valueAt(pabyM, nMStride, i));
                else
                    poSC->setPoint(i, dfX, dfY);
            }
        });
}

void ZEK_G_SetPoints(ZEKGeometryH hGeom, int nPointsIn, const void *pabyX,
                     int nXStride, const void *pabyY, int nYStride,
                     const void *pabyZ, int nZStride)
{
    VALIDATE_POINTER0(hGeom, "ZEK_G_SetPoints");
    ZEK_G_SetPointsZM(hGeom, nPointsIn, pabyX, nXStride, pabyY, nYStride, pabyZ,
                      nZStride, nullptr, 0);
}

ZEKGeometryH ZEK_G_Value(ZEKGeometryH hGeom, double dfDistance)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_Value", nullptr);
    if (!ZEK_GT_IsCurve(ZEKFlatType(hGeom)))
        return nullptr;
    return ZEKFlatCall<ZEKGeometryH>(
        nullptr,
        [hGeom, dfDistance]
        {
            ZEKPoint *poPoint = new ZEKPoint();
            ZEKGeom(hGeom)->toCurve()->Value(dfDistance, poPoint);
            return ZEKGeometry::ToHandle(poPoint);
        });
}

/* ======================================================================== */
/*      Parts                                                               */
/* ======================================================================== */

int ZEK_G_GetGeometryCount(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetGeometryCount", 0);
    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    ZEKGeometry *poGeom = ZEKGeom(hGeom);
    if (ZEK_GT_IsSubClassOf(eType, wkbCurvePolygon))
    {
        const ZEKCurvePolygon *poCP = poGeom->toCurvePolygon();
        if (poCP->getExteriorRingCurve() == nullptr)
            return 0;
        return poCP->getNumInteriorRings() + 1;
    }
    if (eType == wkbCompoundCurve)
        return poGeom->toCompoundCurve()->getNumCurves();
    if (ZEK_GT_IsSubClassOf(eType, wkbGeometryCollection))
        return poGeom->toGeometryCollection()->getNumGeometries();
    if (ZEK_GT_IsSubClassOf(eType, wkbPolyhedralSurface))
        return poGeom->toPolyhedralSurface()->getNumGeometries();
    return 0;
}

ZEKGeometryH ZEK_G_GetGeometryRef(ZEKGeometryH hGeom, int iSubGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetGeometryRef", nullptr);
    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    ZEKGeometry *poGeom = ZEKGeom(hGeom);
    ZEKGeometry *poSub = nullptr;
    if (ZEK_GT_IsSubClassOf(eType, wkbCurvePolygon))
    {
        ZEKCurvePolygon *poCP = poGeom->toCurvePolygon();
        poSub = iSubGeom == 0 ? poCP->getExteriorRingCurve()
                              : poCP->getInteriorRingCurve(iSubGeom - 1);
    }
    else if (eType == wkbCompoundCurve)
    {
        poSub = poGeom->toCompoundCurve()->getCurve(iSubGeom);
    }
    else if (ZEK_GT_IsSubClassOf(eType, wkbGeometryCollection))
    {
        poSub = poGeom->toGeometryCollection()->getGeometryRef(iSubGeom);
    }
    else if (ZEK_GT_IsSubClassOf(eType, wkbPolyhedralSurface))
    {
        ZEKPolyhedralSurface *poPS = poGeom->toPolyhedralSurface();
        if (iSubGeom >= 0 && iSubGeom < poPS->getNumGeometries())
            poSub = poPS->getGeometryRef(iSubGeom);
    }
    else
    {
        ZEKReportIncompatible();
    }
    return ZEKGeometry::ToHandle(poSub);
}

namespace
{

/* Adds a sub-geometry by the container's rules; bDirectly hands it over. */
ZEKErrorCode ZEKAddSubGeometry(ZEKGeometry *poGeom, ZEKGeometry *poSub,
                               bool bDirectly)
{
    const ZEKwkbGeometryType eType =
        ZEK_GT_Flatten(poGeom->getGeometryType());
    const bool bSubIsCurve =
        ZEK_GT_IsCurve(ZEK_GT_Flatten(poSub->getGeometryType())) != 0;
    if (ZEK_GT_IsSubClassOf(eType, wkbCurvePolygon))
    {
        if (!bSubIsCurve)
            return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
        ZEKCurvePolygon *poCP = poGeom->toCurvePolygon();
        return bDirectly ? poCP->addRingDirectly(poSub->toCurve())
                         : poCP->addRing(poSub->toCurve());
    }
    if (eType == wkbCompoundCurve)
    {
        if (!bSubIsCurve)
            return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
        ZEKCompoundCurve *poCC = poGeom->toCompoundCurve();
        return bDirectly ? poCC->addCurveDirectly(poSub->toCurve(), 1e-14)
                         : poCC->addCurve(poSub->toCurve(), 1e-14);
    }
    if (ZEK_GT_IsSubClassOf(eType, wkbGeometryCollection))
    {
        ZEKGeometryCollection *poGC = poGeom->toGeometryCollection();
        return bDirectly ? poGC->addGeometryDirectly(poSub)
                         : poGC->addGeometry(poSub);
    }
    if (ZEK_GT_IsSubClassOf(eType, wkbPolyhedralSurface))
    {
        ZEKPolyhedralSurface *poPS = poGeom->toPolyhedralSurface();
        return bDirectly ? poPS->addGeometryDirectly(poSub)
                         : poPS->addGeometry(poSub);
    }
    return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
}

}  // namespace

ZEKErrorCode ZEK_G_AddGeometry(ZEKGeometryH hGeom, ZEKGeometryH hNewSubGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_AddGeometry", ZEKERR_UNSUPPORTED_OPERATION);
    VALIDATE_POINTER1(hNewSubGeom, "ZEK_G_AddGeometry",
                      ZEKERR_UNSUPPORTED_OPERATION);
    return ZEKFlatCall<ZEKErrorCode>(
        ZEKERR_NOT_ENOUGH_MEMORY, [hGeom, hNewSubGeom] {
            return ZEKAddSubGeometry(ZEKGeom(hGeom), ZEKGeom(hNewSubGeom), false);
        });
}

ZEKErrorCode ZEK_G_AddGeometryDirectly(ZEKGeometryH hGeom,
                                       ZEKGeometryH hNewSubGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_AddGeometryDirectly",
                      ZEKERR_UNSUPPORTED_OPERATION);
    VALIDATE_POINTER1(hNewSubGeom, "ZEK_G_AddGeometryDirectly",
                      ZEKERR_UNSUPPORTED_OPERATION);
    const ZEKErrorCode eErr = ZEKFlatCall<ZEKErrorCode>(
        ZEKERR_NOT_ENOUGH_MEMORY, [hGeom, hNewSubGeom] {
            return ZEKAddSubGeometry(ZEKGeom(hGeom), ZEKGeom(hNewSubGeom), true);
        });
    /* The caller never gets the sub-geometry back. */
    if (eErr != ZEKERR_NONE)
        delete ZEKGeom(hNewSubGeom);
    return eErr;
}

ZEKErrorCode ZEK_G_RemoveGeometry(ZEKGeometryH hGeom, int iGeom, int bDelete)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_RemoveGeometry", ZEKERR_FAILURE);
    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    ZEKGeometry *poGeom = ZEKGeom(hGeom);
    if (ZEK_GT_IsSubClassOf(eType, wkbCurvePolygon))
        return poGeom->toCurvePolygon()->removeRing(iGeom, bDelete != 0);
    if (ZEK_GT_IsSubClassOf(eType, wkbGeometryCollection))
        return poGeom->toGeometryCollection()->removeGeometry(iGeom, bDelete);
    if (ZEK_GT_IsSubClassOf(eType, wkbPolyhedralSurface))
        return poGeom->toPolyhedralSurface()->removeGeometry(iGeom,
                                                             bDelete != 0);
    return ZEKERR_UNSUPPORTED_OPERATION;
}

/* ======================================================================== */
/*      Measures                                                            */
/* ======================================================================== */

double ZEK_G_Area(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_Area", 0.0);
    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    ZEKGeometry *poGeom = ZEKGeom(hGeom);
    if (ZEK_GT_IsSurface(eType))
        return poGeom->toSurface()->get_Area();
    if (ZEK_GT_IsCurve(eType))
        return poGeom->toCurve()->get_Area();
    if (ZEK_GT_IsSubClassOf(eType, wkbMultiSurface) ||
        eType == wkbGeometryCollection)
        return poGeom->toGeometryCollection()->get_Area();
    QOXError(QE_Warning, QOXE_Generic,
             "ZEK_G_Area() called against non-surface geometry type.");
    return 0.0;
}

double ZEK_G_GetArea(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_GetArea", 0.0);
    return ZEK_G_Area(hGeom);
}

double ZEK_G_Length(ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hGeom, "ZEK_G_Length", 0.0);
    const ZEKwkbGeometryType eType = ZEKFlatType(hGeom);
    ZEKGeometry *poGeom = ZEKGeom(hGeom);
    if (ZEK_GT_IsCurve(eType))
        return poGeom->toCurve()->get_Length();
    if (ZEK_GT_IsSubClassOf(eType, wkbMultiCurve) ||
        eType == wkbGeometryCollection)
        return poGeom->toGeometryCollection()->get_Length();
    QOXError(QE_Warning, QOXE_Generic,
             "ZEK_G_Length() called against a non-curve geometry type.");
    return 0.0;
}
