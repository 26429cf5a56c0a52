/*
 * zek_api.h: the flat interface of the vector half over opaque handles.
 *
 * Each function checks its handle arguments first and never lets a C++
 * exception escape.
 */
#ifndef ZEK_API_H_INCLUDED
#define ZEK_API_H_INCLUDED

#include "qox_string.h"
#include "zek_core.h"
#include "zek_srs_api.h"

#include <stdio.h>

/** Opaque handle of a geometry (a ZEKGeometry in C++). */
typedef struct ZEKGeometryHS *ZEKGeometryH;
/** Opaque handle of a layer (a ZEKLayer in C++). */
typedef struct ZEKLayerHS *ZEKLayerH;
/** Opaque handle of a legacy data source (a ZEKDataSource, a VOXADataset). */
typedef struct ZEKDataSourceHS *ZEKDataSourceH;
/** Opaque handle of a legacy vector driver (a ZEKSFDriver, a VOXADriver). */
typedef struct ZEKSFDriverHS *ZEKSFDriverH;

QOX_C_START

/* Byte-order compatibility switch for databases that want the WKB byte order
 * written as the ASCII digit '0' or '1'. Process-wide, without a lock: set it
 * before concurrent use. */
ZEKErrorCode QOX_DLL ZEKSetGenerate_DB2_V72_BYTE_ORDER(
    int bGenerate_DB2_V72_BYTE_ORDER);
int QOX_DLL ZEKGetGenerate_DB2_V72_BYTE_ORDER(void);

/* Creation and decoding; every geometry returned belongs to the caller, who
 * releases it with ZEK_G_DestroyGeometry. */
ZEKGeometryH QOX_DLL ZEK_G_CreateGeometry(ZEKwkbGeometryType eGeometryType);
void QOX_DLL ZEK_G_DestroyGeometry(ZEKGeometryH hGeom);
/** nBytes of -1 means an open length. */
ZEKErrorCode QOX_DLL ZEK_G_CreateFromWkb(const void *pabyData,
                                         ZEKSpatialReferenceH hSRS,
                                         ZEKGeometryH *phGeometry, int nBytes);
ZEKErrorCode QOX_DLL ZEK_G_CreateFromWkbEx(const void *pabyData,
                                           ZEKSpatialReferenceH hSRS,
                                           ZEKGeometryH *phGeometry,
                                           size_t nBytes);
/** *ppszData moves past the geometry on success. */
ZEKErrorCode QOX_DLL ZEK_G_CreateFromWkt(char **ppszData,
                                         ZEKSpatialReferenceH hSRS,
                                         ZEKGeometryH *phGeometry);
ZEKErrorCode QOX_DLL ZEK_G_CreateFromKgf(const void *pabyData,
                                         ZEKSpatialReferenceH hSRS,
                                         ZEKGeometryH *phGeometry, int nBytes,
                                         int *pnBytesConsumed);
/** Line string along an elliptical arc; angles in degrees. */
ZEKGeometryH QOX_DLL ZEK_G_ApproximateArcAngles(
    double dfCenterX, double dfCenterY, double dfZ, double dfPrimaryRadius,
    double dfSecondaryAxis, double dfRotation, double dfStartAngle,
    double dfEndAngle, double dfMaxAngleStepSizeDegrees);

/* ------------------------------------------------------------------------ */
/*      Accessors and operations of any geometry                            */
/* ------------------------------------------------------------------------ */

/* On a null handle every function below reports "Pointer '%s' is NULL in
 * '%s'." and returns its neutral value (0, 0.0, null, or the value named).
 * New geometries returned belong to the caller (ZEK_G_DestroyGeometry); texts
 * returned through char** are freed with VUQFree. */

void QOX_DLL ZEK_G_AssignSpatialReference(ZEKGeometryH hGeom,
                                          ZEKSpatialReferenceH hSRS);
/** Not owned by the caller; no new reference is taken. */
ZEKSpatialReferenceH QOX_DLL ZEK_G_GetSpatialReference(ZEKGeometryH hGeom);
ZEKGeometryH QOX_DLL ZEK_G_Clone(ZEKGeometryH hGeom);
void QOX_DLL ZEK_G_Empty(ZEKGeometryH hGeom);
void QOX_DLL ZEK_G_CloseRings(ZEKGeometryH hGeom);
void QOX_DLL ZEK_G_FlattenTo2D(ZEKGeometryH hGeom);
void QOX_DLL ZEK_G_Set3D(ZEKGeometryH hGeom, int bIs3D);
void QOX_DLL ZEK_G_SetMeasured(ZEKGeometryH hGeom, int bIsMeasured);
void QOX_DLL ZEK_G_SetCoordinateDimension(ZEKGeometryH hGeom, int nNewDimension);
void QOX_DLL ZEK_G_SwapXY(ZEKGeometryH hGeom);
/** A length of 0 or less is refused with a failure report. */
void QOX_DLL ZEK_G_Segmentize(ZEKGeometryH hGeom, double dfMaxLength);
int QOX_DLL ZEK_G_GetDimension(ZEKGeometryH hGeom);
int QOX_DLL ZEK_G_GetCoordinateDimension(ZEKGeometryH hGeom);
/** 2, 3 or 4, counting Z and M. */
int QOX_DLL ZEK_G_CoordinateDimension(ZEKGeometryH hGeom);
int QOX_DLL ZEK_G_Is3D(ZEKGeometryH hGeom);
int QOX_DLL ZEK_G_IsMeasured(ZEKGeometryH hGeom);
/** 1 for a null handle. */
int QOX_DLL ZEK_G_IsEmpty(ZEKGeometryH hGeom);
int QOX_DLL ZEK_G_IsValid(ZEKGeometryH hGeom);
/** 1 for a null handle. */
int QOX_DLL ZEK_G_IsSimple(ZEKGeometryH hGeom);
int QOX_DLL ZEK_G_IsRing(ZEKGeometryH hGeom);
ZEKwkbGeometryType QOX_DLL ZEK_G_GetGeometryType(ZEKGeometryH hGeom);
/** Static text; the empty text for a null handle. */
const char QOX_DLL *ZEK_G_GetGeometryName(ZEKGeometryH hGeom);
void QOX_DLL ZEK_G_GetEnvelope(ZEKGeometryH hGeom, ZEKEnvelope *psEnvelope);
void QOX_DLL ZEK_G_GetEnvelope3D(ZEKGeometryH hGeom,
                                 ZEKEnvelope3D *psEnvelope);
void QOX_DLL ZEK_G_DumpReadable(ZEKGeometryH hGeom, FILE *fp,
                                const char *pszPrefix);

/* Encodings. */
/** 0 (after a failure report) when the size exceeds the int range. */
int QOX_DLL ZEK_G_WkbSize(ZEKGeometryH hGeom);
size_t QOX_DLL ZEK_G_WkbSizeEx(ZEKGeometryH hGeom);
ZEKErrorCode QOX_DLL ZEK_G_ImportFromWkb(ZEKGeometryH hGeom,
                                         const void *pabyData, int nSize);
ZEKErrorCode QOX_DLL ZEK_G_ExportToWkb(ZEKGeometryH hGeom,
                                       ZEKwkbByteOrder eOrder,
                                       unsigned char *pabyDstBuffer);
ZEKErrorCode QOX_DLL ZEK_G_ExportToIsoWkb(ZEKGeometryH hGeom,
                                          ZEKwkbByteOrder eOrder,
                                          unsigned char *pabyDstBuffer);
ZEKErrorCode QOX_DLL ZEK_G_ImportFromWkt(ZEKGeometryH hGeom, char **ppszSrcText);
ZEKErrorCode QOX_DLL ZEK_G_ExportToWkt(ZEKGeometryH hGeom, char **ppszSrcText);
ZEKErrorCode QOX_DLL ZEK_G_ExportToIsoWkt(ZEKGeometryH hGeom,
                                          char **ppszSrcText);

/* Reprojection and curves. */
ZEKErrorCode QOX_DLL ZEK_G_Transform(ZEKGeometryH hGeom,
                                     ZEKCoordinateTransformationH hTransform);
ZEKErrorCode QOX_DLL ZEK_G_TransformTo(ZEKGeometryH hGeom,
                                       ZEKSpatialReferenceH hSRS);
int QOX_DLL ZEK_G_HasCurveGeometry(ZEKGeometryH hGeom, int bLookForNonLinear);
ZEKGeometryH QOX_DLL ZEK_G_GetCurveGeometry(ZEKGeometryH hGeom,
                                            QSLConstList papszOptions);
ZEKGeometryH QOX_DLL ZEK_G_GetLinearGeometry(ZEKGeometryH hGeom,
                                             double dfMaxAngleStepSizeDegrees,
                                             QSLConstList papszOptions);

/* Predicates (GEOS). */
int QOX_DLL ZEK_G_Intersects(ZEKGeometryH hGeom, ZEKGeometryH hOtherGeom);
int QOX_DLL ZEK_G_Intersect(ZEKGeometryH hGeom, ZEKGeometryH hOtherGeom);
int QOX_DLL ZEK_G_Equals(ZEKGeometryH hGeom, ZEKGeometryH hOther);
int QOX_DLL ZEK_G_Equal(ZEKGeometryH hGeom, ZEKGeometryH hOther);
int QOX_DLL ZEK_G_Disjoint(ZEKGeometryH hThis, ZEKGeometryH hOther);
int QOX_DLL ZEK_G_Touches(ZEKGeometryH hThis, ZEKGeometryH hOther);
int QOX_DLL ZEK_G_Crosses(ZEKGeometryH hThis, ZEKGeometryH hOther);
int QOX_DLL ZEK_G_Within(ZEKGeometryH hThis, ZEKGeometryH hOther);
int QOX_DLL ZEK_G_Contains(ZEKGeometryH hThis, ZEKGeometryH hOther);
int QOX_DLL ZEK_G_Overlaps(ZEKGeometryH hThis, ZEKGeometryH hOther);

/* Operations (GEOS). */
ZEKGeometryH QOX_DLL ZEK_G_Boundary(ZEKGeometryH hTarget);
ZEKGeometryH QOX_DLL ZEK_G_GetBoundary(ZEKGeometryH hTarget);
ZEKGeometryH QOX_DLL ZEK_G_ConvexHull(ZEKGeometryH hTarget);
ZEKGeometryH QOX_DLL ZEK_G_Buffer(ZEKGeometryH hTarget, double dfDist,
                                  int nQuadSegs);
/** The line at the distance (mitre joins), not a buffer polygon. */
ZEKGeometryH QOX_DLL ZEK_G_OffsetCurve(ZEKGeometryH hTarget, double dfDist,
                                       int nQuadSegs);
ZEKGeometryH QOX_DLL ZEK_G_Polygonize(ZEKGeometryH hTarget);
ZEKGeometryH QOX_DLL ZEK_G_Intersection(ZEKGeometryH hThis, ZEKGeometryH hOther);
ZEKGeometryH QOX_DLL ZEK_G_Union(ZEKGeometryH hThis, ZEKGeometryH hOther);
ZEKGeometryH QOX_DLL ZEK_G_UnionCascaded(ZEKGeometryH hThis);
ZEKGeometryH QOX_DLL ZEK_G_Difference(ZEKGeometryH hThis, ZEKGeometryH hOther);
ZEKGeometryH QOX_DLL ZEK_G_SymDifference(ZEKGeometryH hThis,
                                         ZEKGeometryH hOther);
ZEKGeometryH QOX_DLL ZEK_G_SymmetricDifference(ZEKGeometryH hThis,
                                               ZEKGeometryH hOther);
ZEKGeometryH QOX_DLL ZEK_G_Simplify(ZEKGeometryH hThis, double dTolerance);
ZEKGeometryH QOX_DLL ZEK_G_SimplifyPreserveTopology(ZEKGeometryH hThis,
                                                    double dTolerance);
ZEKGeometryH QOX_DLL ZEK_G_DelaunayTriangulation(ZEKGeometryH hThis,
                                                 double dfTolerance,
                                                 int bOnlyEdges);
ZEKGeometryH QOX_DLL ZEK_G_Normalize(ZEKGeometryH hGeom);
ZEKGeometryH QOX_DLL ZEK_G_MakeValid(ZEKGeometryH hGeom);
ZEKGeometryH QOX_DLL ZEK_G_MakeValidEx(ZEKGeometryH hGeom,
                                       QSLConstList papszOptions);
/** -1 on failure; 0.0 for a null handle. */
double QOX_DLL ZEK_G_Distance(ZEKGeometryH hFirst, ZEKGeometryH hOther);
double QOX_DLL ZEK_G_Distance3D(ZEKGeometryH hFirst, ZEKGeometryH hOther);
/** hCentroidPoint must be a point; 6 otherwise. */
int QOX_DLL ZEK_G_Centroid(ZEKGeometryH hGeom, ZEKGeometryH hCentroidPoint);
/** New point on the surface of the geometry, or null. */
ZEKGeometryH QOX_DLL ZEK_G_PointOnSurface(ZEKGeometryH hGeom);

/* ------------------------------------------------------------------------ */
/*      Vertices, parts and measures                                        */
/* ------------------------------------------------------------------------ */

/* Vertex accessors work on points (index 0 only) and on line strings and
 * circular strings; parts on curve polygons, compound curves, collections
 * and polyhedral surfaces. Other kinds report "Incompatible geometry for
 * operation". */

int QOX_DLL ZEK_G_GetPointCount(ZEKGeometryH hGeom);
double QOX_DLL ZEK_G_GetX(ZEKGeometryH hGeom, int i);
double QOX_DLL ZEK_G_GetY(ZEKGeometryH hGeom, int i);
double QOX_DLL ZEK_G_GetZ(ZEKGeometryH hGeom, int i);
double QOX_DLL ZEK_G_GetM(ZEKGeometryH hGeom, int i);
/** pdfX and pdfY must not be null; pdfZ may be. */
void QOX_DLL ZEK_G_GetPoint(ZEKGeometryH hGeom, int i, double *pdfX,
                            double *pdfY, double *pdfZ);
void QOX_DLL ZEK_G_GetPointZM(ZEKGeometryH hGeom, int i, double *pdfX,
                              double *pdfY, double *pdfZ, double *pdfM);
/** Grows a curve when i is at or past its count. */
void QOX_DLL ZEK_G_SetPoint(ZEKGeometryH hGeom, int i, double dfX, double dfY,
                            double dfZ);
void QOX_DLL ZEK_G_SetPointM(ZEKGeometryH hGeom, int i, double dfX,
                             double dfY, double dfM);
void QOX_DLL ZEK_G_SetPointZM(ZEKGeometryH hGeom, int i, double dfX,
                              double dfY, double dfZ, double dfM);
void QOX_DLL ZEK_G_SetPoint_2D(ZEKGeometryH hGeom, int i, double dfX,
                               double dfY);
void QOX_DLL ZEK_G_AddPoint(ZEKGeometryH hGeom, double dfX, double dfY,
                            double dfZ);
void QOX_DLL ZEK_G_AddPointM(ZEKGeometryH hGeom, double dfX, double dfY,
                             double dfM);
void QOX_DLL ZEK_G_AddPointZM(ZEKGeometryH hGeom, double dfX, double dfY,
                              double dfZ, double dfM);
void QOX_DLL ZEK_G_AddPoint_2D(ZEKGeometryH hGeom, double dfX, double dfY);
void QOX_DLL ZEK_G_SetPointCount(ZEKGeometryH hGeom, int nNewPointCount);
/** Strides in bytes; a null buffer is skipped. Returns the point count. */
int QOX_DLL ZEK_G_GetPoints(ZEKGeometryH hGeom, void *pabyX, int nXStride,
                            void *pabyY, int nYStride, void *pabyZ,
                            int nZStride);
int QOX_DLL ZEK_G_GetPointsZM(ZEKGeometryH hGeom, void *pabyX, int nXStride,
                              void *pabyY, int nYStride, void *pabyZ,
                              int nZStride, void *pabyM, int nMStride);
/** Strides in bytes; a stride of 0 repeats the first value. */
void QOX_DLL ZEK_G_SetPoints(ZEKGeometryH hGeom, int nPointsIn,
                             const void *pabyX, int nXStride,
                             const void *pabyY, int nYStride,
                             const void *pabyZ, int nZStride);
void QOX_DLL ZEK_G_SetPointsZM(ZEKGeometryH hGeom, int nPointsIn,
                               const void *pabyX, int nXStride,
                               const void *pabyY, int nYStride,
                               const void *pabyZ, int nZStride,
                               const void *pabyM, int nMStride);
/** New point at the distance along a curve; null for other kinds. */
ZEKGeometryH QOX_DLL ZEK_G_Value(ZEKGeometryH hGeom, double dfDistance);

int QOX_DLL ZEK_G_GetGeometryCount(ZEKGeometryH hGeom);
/** Owned by the container. */
ZEKGeometryH QOX_DLL ZEK_G_GetGeometryRef(ZEKGeometryH hGeom, int iSubGeom);
ZEKErrorCode QOX_DLL ZEK_G_AddGeometry(ZEKGeometryH hGeom,
                                       ZEKGeometryH hNewSubGeom);
/** Takes the sub-geometry over; it is destroyed whenever the result is not
 * 0. */
ZEKErrorCode QOX_DLL ZEK_G_AddGeometryDirectly(ZEKGeometryH hGeom,
                                               ZEKGeometryH hNewSubGeom);
ZEKErrorCode QOX_DLL ZEK_G_RemoveGeometry(ZEKGeometryH hGeom, int iGeom,
                                          int bDelete);

double QOX_DLL ZEK_G_Area(ZEKGeometryH hGeom);
double QOX_DLL ZEK_G_GetArea(ZEKGeometryH hGeom);
double QOX_DLL ZEK_G_Length(ZEKGeometryH hGeom);

/* ------------------------------------------------------------------------ */
/*      Type forcing                                                        */
/* ------------------------------------------------------------------------ */

/* Each consumes its geometry and returns it or its replacement. */
ZEKGeometryH QOX_DLL ZEK_G_ForceTo(ZEKGeometryH hGeom,
                                   ZEKwkbGeometryType eTargetType,
                                   QSLConstList papszOptions);
ZEKGeometryH QOX_DLL ZEK_G_ForceToPolygon(ZEKGeometryH hGeom);
ZEKGeometryH QOX_DLL ZEK_G_ForceToMultiPolygon(ZEKGeometryH hGeom);
ZEKGeometryH QOX_DLL ZEK_G_ForceToLineString(ZEKGeometryH hGeom);
ZEKGeometryH QOX_DLL ZEK_G_ForceToMultiLineString(ZEKGeometryH hGeom);
ZEKGeometryH QOX_DLL ZEK_G_ForceToMultiPoint(ZEKGeometryH hGeom);
/** New geometry; the input is left alone. */
ZEKGeometryH QOX_DLL ZEK_G_RemoveLowerDimensionSubGeoms(ZEKGeometryH hGeom);

/* ------------------------------------------------------------------------ */
/*      Geometry transformer                                                */
/* ------------------------------------------------------------------------ */

/** Reprojection with antimeridian handling, keeping a cache between
 * calls. Used by one thread at a time. */
typedef struct ZEKGeomTransformer *ZEKGeomTransformerH;

/** hCT may be null (wrapping only); both it and the options are copied.
 * Options: WRAPDATELINE=YES/NO, DATELINEOFFSET=degrees. */
ZEKGeomTransformerH QOX_DLL ZEK_GeomTransformer_Create(
    ZEKCoordinateTransformationH hCT, QSLConstList papszOptions);
/** New geometry, or null when the transformation fails. */
ZEKGeometryH QOX_DLL ZEK_GeomTransformer_Transform(
    ZEKGeomTransformerH hTransformer, ZEKGeometryH hGeom);
/** Null is accepted. */
void QOX_DLL ZEK_GeomTransformer_Destroy(ZEKGeomTransformerH hTransformer);

/* ------------------------------------------------------------------------ */
/*      Text helpers and allocation                                         */
/* ------------------------------------------------------------------------ */

/** New XML-escaped copy; text that is not UTF-8 is forced to ASCII first
 * unless ZEK_FORCE_ASCII is NO. The caller frees it with VUQFree. */
char QOX_DLL *ZEKGetXML_UTF8_EscapedString(const char *pszString);

/* For callers of the vector interface that must free what it returns. */
void QOX_DLL *ZEKMalloc(size_t nSize);
void QOX_DLL *ZEKCalloc(size_t nCount, size_t nSize);
void QOX_DLL *ZEKRealloc(void *pOld, size_t nNewSize);
void QOX_DLL ZEKFree(void *pMemory);

QOX_C_END

#endif /* ZEK_API_H_INCLUDED */
