/*
 * zekpgeogeometry.h: ESRI shape buffers (one shapefile record without its
 * record header, as also stored by geodatabases and blob columns).
 */
#ifndef ZEKPGEOGEOMETRY_H_INCLUDED
#define ZEKPGEOGEOMETRY_H_INCLUDED

#include "zek_geometry.h"

/** Decodes a shape buffer. *ppoGeom is set to null first, then to a new
 * geometry owned by the caller (it stays null for a null shape). Returns 0 on
 * success, 6 on failure. */
ZEKErrorCode QOX_DLL ZEKCreateFromShapeBin(unsigned char *pabyShape,
                                           ZEKGeometry **ppoGeom, int nBytes);

/** Encodes a point, line string, polygon or their multi forms. *ppabyShape
 * receives a new buffer the caller frees with VUQFree, *pnBytes its length.
 * Returns 0, 4 for a type it does not encode, 6 for memory or an unusable
 * ring (the buffer may then already be handed out). */
ZEKErrorCode QOX_DLL ZEKWriteToShapeBin(const ZEKGeometry *poGeom,
                                        unsigned char **ppabyShape,
                                        int *pnBytes);

/** Geometry of multipatch parts over shared X, Y, Z arrays (part starts may
 * be null: every part then spans all vertices). A new triangulated surface,
 * collection or single geometry owned by the caller. */
ZEKGeometry QOX_DLL *ZEKCreateFromMultiPatch(int nParts, const int *panPartStart,
                                            const int *panPartType,
                                            int nPoints, const double *padfX,
                                            const double *padfY,
                                            const double *padfZ);

/** Splits a surface geometry into multipatch parts (fans and strips where
 * triangles join; triangle runs of part type 6 only when allowed). The four
 * arrays are allocated for the caller, who frees them with VUQFree (null when
 * there are no parts). Returns 0, or 4 when the geometry has no parts form
 * (the outputs are then untouched). */
ZEKErrorCode QOX_DLL ZEKGeometryToMultiPatchParts(
    const ZEKGeometry *poGeom, bool bAllowTriangles, int *pnParts,
    int **ppanPartStart, int **ppanPartType, int *pnPoints,
    ZEKRawPoint **ppasPoints, double **ppadfZ);

/** Encodes a surface geometry as a multipatch record (type 32); the caller
 * frees *ppabyShape with VUQFree. */
ZEKErrorCode QOX_DLL ZEKWriteMultiPatchToShapeBin(const ZEKGeometry *poGeom,
                                                  unsigned char **ppabyShape,
                                                  int *pnBytes);

/** One curve segment of a general shape, spanning two consecutive
 * vertices. */
struct ZEKShapeCurveSegment
{
    int nStartPointIdx = 0;
    /** 0 arc through a point, 1 arc about a centre, 2 cubic Bezier, 3
     * elliptic arc. */
    int eType = 0;
    double dfX = 0;  // point on the arc, centre, or first control point
    double dfY = 0;
    bool bCounterClockwise = false;      // kind 1
    double dfControl2X = 0;              // kind 2
    double dfControl2Y = 0;
    double dfRotationDeg = 0;            // kind 3
    double dfSemiMajor = 0;
    double dfMinorMajorRatio = 0;
    bool bIsMinor = false;
    bool bIsComplete = false;
};

/** Curve of one part (vertices nFirst to nFirst + nCount - 1) with the
 * segments that fall inside it, starting the scan at iSegment;
 * *piNextSegment receives where the next part resumes. Null when a piece is
 * refused; otherwise a new compound curve or line string owned by the
 * caller. */
ZEKCurve *ZEKShapeBinBuildPartCurve(int nFirst, int nCount,
                                    const ZEKShapeCurveSegment *pasSegments,
                                    int nSegments, int iSegment,
                                    const double *padfX, const double *padfY,
                                    const double *padfZ, const double *padfM,
                                    int *piNextSegment);

#endif
