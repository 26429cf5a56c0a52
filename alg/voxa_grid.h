/*
 * voxa_grid.h: gridding of scattered points (method strings, option records,
 * per-node functions, grid contexts) and the Delaunay triangulation that the
 * "linear" method walks.
 */
#ifndef VOXA_GRID_H_INCLUDED
#define VOXA_GRID_H_INCLUDED

#include "qox_port.h"
#include "qox_progress.h"
#include "voxa.h"

#include <cstdint>

QOX_C_START

/* ------------------------------------------------------------------------ */
/*      Delaunay triangulation                                             */
/* ------------------------------------------------------------------------ */

typedef struct
{
    int anVertexIdx[3];   /* indices into the caller's point arrays */
    int anNeighborIdx[3]; /* facet across the edge opposite vertex k, or -1 */
} VOXATriangulationFacet;

typedef struct
{
    double dfMul1X;
    double dfMul1Y;
    double dfMul2X;
    double dfMul2Y;
    double dfCstX;
    double dfCstY;
} VOXATriangulationCoefficients;

typedef struct
{
    int nFacets;
    VOXATriangulationFacet *pasFacets;
    VOXATriangulationCoefficients *pasFacetCoefficients; /* null until computed */
} VOXATriangulation;

/** Always 1. */
int QOX_DLL VOXAHasTriangulation(void);
/** The Delaunay triangulation of the points, or null after reporting. The
 * caller frees it with VOXATriangulationFree. */
VOXATriangulation QOX_DLL *VOXATriangulationCreateDelaunay(int nPoints,
                                                          const double *padfX,
                                                          const double *padfY);
/** 1 on success (also when already computed), 0 when out of memory. The
 * arrays are those given at creation. */
int QOX_DLL VOXATriangulationComputeBarycentricCoefficients(
    VOXATriangulation *psDT, const double *padfX, const double *padfY);
/** 1, or 0 when the coefficients were not computed. nFacetIdx must be an
 * index that a find function returned. */
int QOX_DLL VOXATriangulationComputeBarycentricCoordinates(
    const VOXATriangulation *psDT, int nFacetIdx, double dfX, double dfY,
    double *pdfL1, double *pdfL2, double *pdfL3);
/** 1 with the facet holding the point; 0 outside (border facet or -1). */
int QOX_DLL VOXATriangulationFindFacetBruteForce(const VOXATriangulation *psDT,
                                                 double dfX, double dfY,
                                                 int *panOutputFacetIdx);
/** As the brute force, by a walk from nFacetIdx; 0 outside, with the border
 * facet the walk ended on. */
int QOX_DLL VOXATriangulationFindFacetDirected(const VOXATriangulation *psDT,
                                               int nFacetIdx, double dfX,
                                               double dfY,
                                               int *panOutputFacetIdx);
/** Null is ignored. */
void QOX_DLL VOXATriangulationFree(VOXATriangulation *psDT);

/* ------------------------------------------------------------------------ */
/*      Gridding methods and their option records                          */
/* ------------------------------------------------------------------------ */

typedef enum
{
    VGA_InverseDistanceToAPower = 1,
    VGA_MovingAverage = 2,
    VGA_NearestNeighbor = 3,
    VGA_MetricMinimum = 4,
    VGA_MetricMaximum = 5,
    VGA_MetricRange = 6,
    VGA_MetricCount = 7,
    VGA_MetricAverageDistance = 8,
    VGA_MetricAverageDistancePts = 9,
    VGA_Linear = 10,
    VGA_InverseDistanceToAPowerNearestNeighbor = 11
} VOXAGridMethodKind;

typedef struct
{
    double dfPower;
    double dfSmoothing;
    double dfRadius1;
    double dfRadius2;
    double dfAngle;
    uint32_t nMaxPoints;
    uint32_t nMinPoints;
    double dfNoDataValue;
} VOXAGridInvDistParams;

typedef struct
{
    double dfPower;
    double dfRadius;
    double dfSmoothing;
    uint32_t nMaxPoints;
    uint32_t nMinPoints;
    double dfNoDataValue;
} VOXAGridInvDistNearestParams;

typedef struct
{
    double dfRadius1;
    double dfRadius2;
    double dfAngle;
    uint32_t nMinPoints;
    double dfNoDataValue;
} VOXAGridAverageParams;

typedef struct
{
    double dfRadius1;
    double dfRadius2;
    double dfAngle;
    double dfNoDataValue;
} VOXAGridNearestParams;

typedef struct
{
    double dfRadius1;
    double dfRadius2;
    double dfAngle;
    uint32_t nMinPoints;
    double dfNoDataValue;
} VOXAGridMetricParams;

typedef struct
{
    double dfRadius;
    double dfNoDataValue;
} VOXAGridLinearParams;

/** Parses "method:key=value:...". On success *ppOptions receives a new
 * record of the method's type; the caller frees it with VUQFree. */
QOXErr QOX_DLL ParseAlgorithmAndOptions(const char *pszAlgorithm,
                                        VOXAGridMethodKind *peAlgorithm,
                                        void **ppOptions);

/* ------------------------------------------------------------------------ */
/*      Grid contexts                                                      */
/* ------------------------------------------------------------------------ */

typedef struct VOXAGridContext VOXAGridContext;

/** A context over the points, or null after reporting. With bCallerWillKeep
 * the caller's arrays are used in place and must stay alive and unchanged
 * until the context is freed with VOXAGridContextFree. */
VOXAGridContext QOX_DLL *VOXAGridContextCreate(VOXAGridMethodKind eAlgorithm,
                                               const void *poOptions,
                                               uint32_t nPoints,
                                               const double *padfX,
                                               const double *padfY,
                                               const double *padfZ,
                                               int bCallerWillKeepPointArrays);
/** Null is ignored. */
void QOX_DLL VOXAGridContextFree(VOXAGridContext *psContext);
/** Fills nXSize x nYSize values of eType at the pixel centres of the window
 * into pData, row after row. */
QOXErr QOX_DLL VOXAGridContextProcess(VOXAGridContext *psContext,
                                      double dfXMin, double dfXMax,
                                      double dfYMin, double dfYMax,
                                      uint32_t nXSize, uint32_t nYSize,
                                      VOXADataType eType, void *pData,
                                      VOXAProgressCallback pfnProgress,
                                      void *pProgressArg);
/** Create, process and free in one call, with the caller's arrays. */
QOXErr QOX_DLL VOXAGridCreate(VOXAGridMethodKind eAlgorithm,
                              const void *poOptions, uint32_t nPoints,
                              const double *padfX, const double *padfY,
                              const double *padfZ, double dfXMin,
                              double dfXMax, double dfYMin, double dfYMax,
                              uint32_t nXSize, uint32_t nYSize,
                              VOXADataType eType, void *pData,
                              VOXAProgressCallback pfnProgress,
                              void *pProgressArg);

QOX_C_END

#endif /* VOXA_GRID_H_INCLUDED */
