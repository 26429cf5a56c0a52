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

/* GML. Texts returned belong to the caller, who frees them with VUQFree;
 * trees are freed with QOXDestroyXMLNode. */
char QOX_DLL *ZEK_G_ExportToGML(ZEKGeometryH hGeom);
char QOX_DLL *ZEK_G_ExportToGMLEx(ZEKGeometryH hGeom, QSLConstList papszOptions);
struct QOXXMLNode QOX_DLL *ZEK_G_ExportToGMLTree(ZEKGeometryH hGeom);
struct QOXXMLNode QOX_DLL *ZEK_G_ExportEnvelopeToGMLTree(ZEKGeometryH hGeom);
ZEKGeometryH QOX_DLL ZEK_G_CreateFromGML(const char *pszGML);
ZEKGeometryH QOX_DLL ZEK_G_CreateFromGMLTree(const struct QOXXMLNode *psTree);

/** KML text of a geometry, with the altitude-mode element in the geometries
 * that carry one when pszAltitudeMode is given; an empty text for a null
 * geometry, null for a type KML cannot hold. Freed with VUQFree. */
char QOX_DLL *ZEK_G_ExportToKML(ZEKGeometryH hGeom, const char *pszAltitudeMode);

/* GeoJSON. Texts returned belong to the caller, who frees them with VUQFree.
 * ZEK_G_ExportToJsonEx reads the options COORDINATE_PRECISION and
 * SIGNIFICANT_FIGURES. */
char QOX_DLL *ZEK_G_ExportToJson(ZEKGeometryH hGeom);
char QOX_DLL *ZEK_G_ExportToJsonEx(ZEKGeometryH hGeom, QSLConstList papszOptions);
/** New geometry from GeoJSON geometry text, owned by the caller; null on
 * failure. */
ZEKGeometryH QOX_DLL ZEK_G_CreateGeometryFromJson(const char *pszJson);
/** New geometry from ESRI JSON geometry text ("x"/"y", "paths", "rings" or
 * "points"), owned by the caller, without spatial reference; null on
 * failure. */
ZEKGeometryH QOX_DLL ZEK_G_CreateGeometryFromEsriJson(const char *pszJson);

/** Position reached on the sphere from (latitude, longitude) over a distance in
 * metres along a heading in degrees clockwise from north; 0 when the start lies
 * at a pole (the start is then returned). */
int QOX_DLL ZEK_GreatCircle_ExtendPosition(double dfLatA_deg, double dfLonA_deg,
                                           double dfDistance,
                                           double dfHeadingInA,
                                           double *pdfLatB_deg,
                                           double *pdfLonB_deg);

/** New polygon (owned by the caller) chained from the line string edges of a
 * geometry collection or multi line string, which stays the caller's; the
 * ring with the largest bounding box comes first. End points match within
 * dfTolerance (0: exact). *peErr (may be null) gets 6 when a ring stayed
 * open. Null for a null or unsuitable input. bBestEffort has no effect. */
ZEKGeometryH QOX_DLL ZEKBuildPolygonFromEdges(ZEKGeometryH hLinesAsCollection,
                                              int bBestEffort, int bAutoClose,
                                              double dfTolerance,
                                              ZEKErrorCode *peErr);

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

/** The general options of the vector utilities ("--config", "--optfile",
 * "--formats", ...): VOXAGeneralCmdLineProcessor with the listings limited
 * to vector drivers (VOXA_OF_VECTOR) whatever nOptions says. Returns the new
 * count and replaces *ppapszArgv by a new vector that the caller frees with
 * QSLDestroy; 0 when an option ended the utility, -1 on error (the vector
 * pointer then unchanged). */
int QOX_DLL ZEKGeneralCmdLineProcessor(int nArgc, char ***ppapszArgv,
                                       int nOptions);

/* ---- flat layer interface ---- */

/* The handles of the feature model, declared once whichever of this header
 * and zek_feature_api.h comes first (C99 allows no second typedef). */
#ifndef ZEK_FEATURE_HANDLES_DEFINED
#define ZEK_FEATURE_HANDLES_DEFINED
typedef struct ZEKFeatureHS *ZEKFeatureH;
typedef struct ZEKFeatureDefnHS *ZEKFeatureDefnH;
typedef struct ZEKFieldDefnHS *ZEKFieldDefnH;
typedef struct ZEKGeomFieldDefnHS *ZEKGeomFieldDefnH;
typedef struct ZEKStyleTableHS *ZEKStyleTableH;
#endif

/* Each function reports "Pointer '%s' is NULL in '%s'." for the first null
 * handle among those it tests and returns its neutral value: null, 0,
 * nothing, -1 (ZEK_L_FindFieldIndex), the empty string (ZEK_L_GetName), or 8
 * (invalid handle) for the functions returning a ZEKErrorCode. */

/** Owned by the layer. */
ZEKFeatureDefnH QOX_DLL ZEK_L_GetLayerDefn(ZEKLayerH hLayer);
/** Owned by the layer; never null. */
const char QOX_DLL *ZEK_L_GetName(ZEKLayerH hLayer);
/** Curve types are reported as their linear counterparts while the
 * process-wide curve flag is off. */
ZEKwkbGeometryType QOX_DLL ZEK_L_GetGeomType(ZEKLayerH hLayer);

/** Owned by the layer. */
ZEKGeometryH QOX_DLL ZEK_L_GetSpatialFilter(ZEKLayerH hLayer);
/** The layer keeps a copy of the geometry; null removes the filter. */
void QOX_DLL ZEK_L_SetSpatialFilter(ZEKLayerH hLayer, ZEKGeometryH hGeom);
void QOX_DLL ZEK_L_SetSpatialFilterEx(ZEKLayerH hLayer, int iGeomField,
                                      ZEKGeometryH hGeom);
void QOX_DLL ZEK_L_SetSpatialFilterRect(ZEKLayerH hLayer, double dfMinX,
                                        double dfMinY, double dfMaxX,
                                        double dfMaxY);
void QOX_DLL ZEK_L_SetSpatialFilterRectEx(ZEKLayerH hLayer, int iGeomField,
                                          double dfMinX, double dfMinY,
                                          double dfMaxX, double dfMaxY);
/** Null or empty text removes the filter. */
ZEKErrorCode QOX_DLL ZEK_L_SetAttributeFilter(ZEKLayerH hLayer,
                                              const char *pszQuery);

void QOX_DLL ZEK_L_ResetReading(ZEKLayerH hLayer);
/** The caller frees the feature with ZEK_F_Destroy; null at the end. */
ZEKFeatureH QOX_DLL ZEK_L_GetNextFeature(ZEKLayerH hLayer);
ZEKErrorCode QOX_DLL ZEK_L_SetNextByIndex(ZEKLayerH hLayer, VIntBig nIndex);
/** The caller frees the feature with ZEK_F_Destroy; null when absent. */
ZEKFeatureH QOX_DLL ZEK_L_GetFeature(ZEKLayerH hLayer, VIntBig nFeatureId);
/** The feature stays with the caller. */
ZEKErrorCode QOX_DLL ZEK_L_SetFeature(ZEKLayerH hLayer, ZEKFeatureH hFeat);
/** The feature stays with the caller, which may get a new FID in it. */
ZEKErrorCode QOX_DLL ZEK_L_CreateFeature(ZEKLayerH hLayer, ZEKFeatureH hFeat);
ZEKErrorCode QOX_DLL ZEK_L_DeleteFeature(ZEKLayerH hLayer, VIntBig nFID);

/** Owned by the layer; no new reference is taken. */
ZEKSpatialReferenceH QOX_DLL ZEK_L_GetSpatialRef(ZEKLayerH hLayer);
int QOX_DLL ZEK_L_TestCapability(ZEKLayerH hLayer, const char *pszCap);
/** -1 when unknown without bForce. */
VIntBig QOX_DLL ZEK_L_GetFeatureCount(ZEKLayerH hLayer, int bForce);
ZEKErrorCode QOX_DLL ZEK_L_GetExtent(ZEKLayerH hLayer, ZEKEnvelope *psExtent,
                                     int bForce);
ZEKErrorCode QOX_DLL ZEK_L_GetExtentEx(ZEKLayerH hLayer, int iGeomField,
                                       ZEKEnvelope *psExtent, int bForce);

/* Schema changes; the definitions passed in stay with the caller. */
ZEKErrorCode QOX_DLL ZEK_L_CreateField(ZEKLayerH hLayer, ZEKFieldDefnH hField,
                                       int bApproxOK);
ZEKErrorCode QOX_DLL ZEK_L_CreateGeomField(ZEKLayerH hLayer,
                                           ZEKGeomFieldDefnH hField,
                                           int bApproxOK);
ZEKErrorCode QOX_DLL ZEK_L_DeleteField(ZEKLayerH hLayer, int iField);
/** panMap[i] is the current index of the field that goes to position i. */
ZEKErrorCode QOX_DLL ZEK_L_ReorderFields(ZEKLayerH hLayer, int *panMap);
ZEKErrorCode QOX_DLL ZEK_L_ReorderField(ZEKLayerH hLayer, int iOldFieldPos,
                                        int iNewFieldPos);
/** nFlags: 1 name, 2 type, 4 width and precision. */
ZEKErrorCode QOX_DLL ZEK_L_AlterFieldDefn(ZEKLayerH hLayer, int iField,
                                          ZEKFieldDefnH hNewFieldDefn,
                                          int nFlags);
/** 6 (after the null-pointer report) for a null name. */
ZEKErrorCode QOX_DLL ZEK_L_Rename(ZEKLayerH hLayer, const char *pszNewName);

ZEKErrorCode QOX_DLL ZEK_L_StartTransaction(ZEKLayerH hLayer);
ZEKErrorCode QOX_DLL ZEK_L_CommitTransaction(ZEKLayerH hLayer);
ZEKErrorCode QOX_DLL ZEK_L_RollbackTransaction(ZEKLayerH hLayer);

/* Advisory reference count; nothing is destroyed at 0. */
int QOX_DLL ZEK_L_Reference(ZEKLayerH hLayer);
int QOX_DLL ZEK_L_Dereference(ZEKLayerH hLayer);
int QOX_DLL ZEK_L_GetRefCount(ZEKLayerH hLayer);

ZEKErrorCode QOX_DLL ZEK_L_SyncToDisk(ZEKLayerH hLayer);
VIntBig QOX_DLL ZEK_L_GetFeaturesRead(ZEKLayerH hLayer);
/** Owned by the layer. */
const char QOX_DLL *ZEK_L_GetFIDColumn(ZEKLayerH hLayer);
/** Owned by the layer. */
const char QOX_DLL *ZEK_L_GetGeometryColumn(ZEKLayerH hLayer);

/** Owned by the layer. */
ZEKStyleTableH QOX_DLL ZEK_L_GetStyleTable(ZEKLayerH hLayer);
/** Ownership of the table (null allowed: no table) passes to the layer. */
void QOX_DLL ZEK_L_SetStyleTableDirectly(ZEKLayerH hLayer,
                                         ZEKStyleTableH hStyleTable);
/** The layer keeps a copy; the table stays with the caller. */
void QOX_DLL ZEK_L_SetStyleTable(ZEKLayerH hLayer, ZEKStyleTableH hStyleTable);

/** Null-terminated list of field names; null clears every mark. */
ZEKErrorCode QOX_DLL ZEK_L_SetIgnoredFields(ZEKLayerH hLayer,
                                            const char **papszFields);
int QOX_DLL ZEK_L_FindFieldIndex(ZEKLayerH hLayer, const char *pszFieldName,
                                 int bExactMatch);

/* ---- end flat layer interface ---- */

QOX_C_END

/* ---- legacy vector drivers and data sources [dsvector] ---- */

/* The older vector interface: data sources are datasets and legacy drivers
 * are drivers; every function forwards to the dataset, driver and driver
 * manager. A null handle reports "Pointer '%s' is NULL in '%s'.\n" and
 * gives the neutral value of the function. */

struct ZEKStyleTableHS;

QOX_C_START

/** Same as VOXADestroyDriverManager. */
void QOX_DLL ZEKCleanupAll(void);
/** The driver manager takes ownership. */
void QOX_DLL ZEKRegisterDriver(ZEKSFDriverH hDriver);
/** Ownership passes back to the caller. */
void QOX_DLL ZEKDeregisterDriver(ZEKSFDriverH hDriver);
/** Drivers with vector capability only. */
int QOX_DLL ZEKGetDriverCount(void);
/** Owned by the driver manager; null past the end. */
ZEKSFDriverH QOX_DLL ZEKGetDriver(int iDriver);
/** The driver registered as "ZEK_<name>", else as "<name>", when it has
 * vector capability. Owned by the driver manager. */
ZEKSFDriverH QOX_DLL ZEKGetDriverByName(const char *pszName);
/** Not available any more: report and give 0 and null. */
int QOX_DLL ZEKGetOpenDSCount(void);
ZEKDataSourceH QOX_DLL ZEKGetOpenDS(int iDS);

/** A vector dataset, the caller frees it with ZEKReleaseDataSource;
 * *pahDriverList (when given) receives its driver. */
ZEKDataSourceH QOX_DLL ZEKOpen(const char *pszName, int bUpdate,
                               ZEKSFDriverH *pahDriverList);
ZEKDataSourceH QOX_DLL ZEKOpenShared(const char *pszName, int bUpdate,
                                     ZEKSFDriverH *pahDriverList);
ZEKErrorCode QOX_DLL ZEKReleaseDataSource(ZEKDataSourceH hDS);

void QOX_DLL ZEK_DS_Destroy(ZEKDataSourceH hDS);
/** Owned by the data source. */
const char QOX_DLL *ZEK_DS_GetName(ZEKDataSourceH hDS);
int QOX_DLL ZEK_DS_GetLayerCount(ZEKDataSourceH hDS);
/** Owned by the data source. */
ZEKLayerH QOX_DLL ZEK_DS_GetLayer(ZEKDataSourceH hDS, int iLayer);
/** Owned by the data source. */
ZEKLayerH QOX_DLL ZEK_DS_GetLayerByName(ZEKDataSourceH hDS,
                                        const char *pszName);
ZEKErrorCode QOX_DLL ZEK_DS_DeleteLayer(ZEKDataSourceH hDS, int iLayer);
/** Owned by the data source. */
ZEKLayerH QOX_DLL ZEK_DS_CreateLayer(ZEKDataSourceH hDS, const char *pszName,
                                     ZEKSpatialReferenceH hSpatialRef,
                                     ZEKwkbGeometryType eType,
                                     char **papszOptions);
/** Owned by the data source. */
ZEKLayerH QOX_DLL ZEK_DS_CopyLayer(ZEKDataSourceH hDS, ZEKLayerH hSrcLayer,
                                   const char *pszNewName,
                                   char **papszOptions);
int QOX_DLL ZEK_DS_TestCapability(ZEKDataSourceH hDS,
                                  const char *pszCapability);
/** The caller frees the result with ZEK_DS_ReleaseResultSet. */
ZEKLayerH QOX_DLL ZEK_DS_ExecuteSQL(ZEKDataSourceH hDS,
                                    const char *pszStatement,
                                    ZEKGeometryH hSpatialFilter,
                                    const char *pszDialect);
void QOX_DLL ZEK_DS_ReleaseResultSet(ZEKDataSourceH hDS, ZEKLayerH hLayer);
/** Owned by the driver manager. */
ZEKSFDriverH QOX_DLL ZEK_DS_GetDriver(ZEKDataSourceH hDS);
/** Flushes; 6 when an error is pending afterwards. */
ZEKErrorCode QOX_DLL ZEK_DS_SyncToDisk(ZEKDataSourceH hDS);
/** Owned by the data source. */
struct ZEKStyleTableHS QOX_DLL *ZEK_DS_GetStyleTable(ZEKDataSourceH hDS);
/** Ownership of the table passes to the data source. */
void QOX_DLL ZEK_DS_SetStyleTableDirectly(ZEKDataSourceH hDS,
                                          struct ZEKStyleTableHS *hStyleTable);
/** The data source keeps a copy. */
void QOX_DLL ZEK_DS_SetStyleTable(ZEKDataSourceH hDS,
                                  struct ZEKStyleTableHS *hStyleTable);
int QOX_DLL ZEK_DS_Reference(ZEKDataSourceH hDataSource);
int QOX_DLL ZEK_DS_Dereference(ZEKDataSourceH hDataSource);
int QOX_DLL ZEK_DS_GetRefCount(ZEKDataSourceH hDataSource);
int QOX_DLL ZEK_DS_GetSummaryRefCount(ZEKDataSourceH hDataSource);

/** Owned by the driver. */
const char QOX_DLL *ZEK_Dr_GetName(ZEKSFDriverH hDriver);
/** Opens through this driver only; the caller frees the result with
 * ZEKReleaseDataSource. */
ZEKDataSourceH QOX_DLL ZEK_Dr_Open(ZEKSFDriverH hDriver, const char *pszName,
                                   int bUpdate);
/** "CreateDataSource" and "DeleteDataSource". */
int QOX_DLL ZEK_Dr_TestCapability(ZEKSFDriverH hDriver, const char *pszCap);
/** The caller frees the result with ZEKReleaseDataSource. */
ZEKDataSourceH QOX_DLL ZEK_Dr_CreateDataSource(ZEKSFDriverH hDriver,
                                               const char *pszName,
                                               char **papszOptions);
ZEKErrorCode QOX_DLL ZEK_Dr_DeleteDataSource(ZEKSFDriverH hDriver,
                                             const char *pszName);
/** A new data source holding a copy of every layer of hSrcDS; the caller
 * frees it with ZEKReleaseDataSource. */
ZEKDataSourceH QOX_DLL ZEK_Dr_CopyDataSource(ZEKSFDriverH hDriver,
                                             ZEKDataSourceH hSrcDS,
                                             const char *pszNewName,
                                             char **papszOptions);

QOX_C_END

/* ---- end of legacy vector drivers and data sources [dsvector] ---- */

/* ---- layer algebra [extras] ---- */

#include "qox_progress.h"

QOX_C_START

/* Overlays of an input layer with a method layer, written into a result
 * layer that the caller created. The caller keeps all three layers; input
 * and method must be different layer objects. Options are name=value
 * strings ("SKIP_FAILURES", "PROMOTE_TO_MULTI", "INPUT_PREFIX",
 * "METHOD_PREFIX", "USE_PREPARED_GEOMETRIES", "PRETEST_CONTAINMENT",
 * "KEEP_LOWER_DIMENSION_GEOMETRIES"). Each returns a vector error code, 8
 * when a layer handle is null. */
ZEKErrorCode QOX_DLL ZEK_L_Intersection(ZEKLayerH pLayerInput,
                                        ZEKLayerH pLayerMethod,
                                        ZEKLayerH pLayerResult,
                                        char **papszOptions,
                                        VOXAProgressCallback pfnProgress,
                                        void *pProgressArg);
ZEKErrorCode QOX_DLL ZEK_L_Union(ZEKLayerH pLayerInput, ZEKLayerH pLayerMethod,
                                 ZEKLayerH pLayerResult, char **papszOptions,
                                 VOXAProgressCallback pfnProgress,
                                 void *pProgressArg);
ZEKErrorCode QOX_DLL ZEK_L_SymDifference(ZEKLayerH pLayerInput,
                                         ZEKLayerH pLayerMethod,
                                         ZEKLayerH pLayerResult,
                                         char **papszOptions,
                                         VOXAProgressCallback pfnProgress,
                                         void *pProgressArg);
ZEKErrorCode QOX_DLL ZEK_L_Identity(ZEKLayerH pLayerInput,
                                    ZEKLayerH pLayerMethod,
                                    ZEKLayerH pLayerResult,
                                    char **papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressArg);
ZEKErrorCode QOX_DLL ZEK_L_Update(ZEKLayerH pLayerInput,
                                  ZEKLayerH pLayerMethod,
                                  ZEKLayerH pLayerResult, char **papszOptions,
                                  VOXAProgressCallback pfnProgress,
                                  void *pProgressArg);
ZEKErrorCode QOX_DLL ZEK_L_Clip(ZEKLayerH pLayerInput, ZEKLayerH pLayerMethod,
                                ZEKLayerH pLayerResult, char **papszOptions,
                                VOXAProgressCallback pfnProgress,
                                void *pProgressArg);
ZEKErrorCode QOX_DLL ZEK_L_Erase(ZEKLayerH pLayerInput, ZEKLayerH pLayerMethod,
                                 ZEKLayerH pLayerResult, char **papszOptions,
                                 VOXAProgressCallback pfnProgress,
                                 void *pProgressArg);

QOX_C_END

/* ---- end of layer algebra [extras] ---- */

#endif /* ZEK_API_H_INCLUDED */
