/*
 * zek_api.h: the flat interface of the vector half over opaque handles.
 *
 * Each function checks its handle arguments first and never lets a C++
 * exception escape.
 */
#ifndef ZEK_API_H_INCLUDED
#define ZEK_API_H_INCLUDED

#include "zek_core.h"
#include "zek_srs_api.h"

/** Opaque handle of a geometry (a ZEKGeometry in C++). */
typedef struct ZEKGeometryHS *ZEKGeometryH;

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

QOX_C_END

#endif /* ZEK_API_H_INCLUDED */
