/*
 * zek_srs_api.h: the types of the flat spatial-reference interface and the
 * process-wide PROJ settings.
 *
 * Usable from C. The flat functions work on handles that are the addresses
 * of ZEKSpatialReference objects.
 */
#ifndef ZEK_SRS_API_H_INCLUDED
#define ZEK_SRS_API_H_INCLUDED

#include "qox_port.h"
#include "zek_core.h"

/** Opaque handle of a spatial reference (a ZEKSpatialReference in C++). */
typedef struct ZEKSpatialReferenceHS *ZEKSpatialReferenceH;
/** Opaque handle of a coordinate transformation. */
typedef struct ZEKCoordinateTransformationHS *ZEKCoordinateTransformationH;

/** How the axes of coordinate data map to the axes of a CRS. */
typedef enum
{
    /** Longitude or easting first, whatever the CRS says. */
    ZAMS_TRADITIONAL_GIS_ORDER = 0,
    /** The CRS's own axis order. */
    ZAMS_AUTHORITY_COMPLIANT = 1,
    /** An explicit mapping set by the caller. */
    ZAMS_CUSTOM = 2
} ZSRAxisMappingStrategy;

/** Direction of a CRS axis. */
typedef enum
{
    ZAO_Other = 0,
    ZAO_North = 1,
    ZAO_South = 2,
    ZAO_East = 3,
    ZAO_West = 4,
    ZAO_Up = 5,
    ZAO_Down = 6
} ZEKAxisOrientation;

QOX_C_START

/* PROJ settings. They are process-wide: a change made in one thread reaches
 * every thread's PROJ context at that thread's next PROJ call. */

/** Major, minor and patch number of the PROJ library; null pointers are
 * skipped. */
void QOX_DLL ZSRGetPROJVersion(int *pnMajor, int *pnMinor, int *pnPatch);
/** Replaces the directories where PROJ looks for its data files. A null
 * list counts as empty (PROJ's own search path then applies). */
void QOX_DLL ZSRSetPROJSearchPaths(const char *const *papszPaths);
/** The directories set by ZSRSetPROJSearchPaths, or PROJ's own search path
 * when none was set. The caller frees the list with QSLDestroy. */
char QOX_DLL **ZSRGetPROJSearchPaths(void);
/** Replaces the list of auxiliary databases opened beside proj.db. */
void QOX_DLL ZSRSetPROJAuxDbPaths(const char *const *papszAux);
/** The list set by ZSRSetPROJAuxDbPaths, or null when none was set. The
 * caller frees the list with QSLDestroy. */
char QOX_DLL **ZSRGetPROJAuxDbPaths(void);
/** Switches PROJ's network access (grids from a CDN) on or off. */
void QOX_DLL ZSRSetPROJEnableNetwork(int enabled);
/** Whether PROJ's network access is on. */
int QOX_DLL ZSRGetPROJEnableNetwork(void);

/** Semi-minor axis from the semi-major axis and the inverse flattening; a
 * sphere (inverse flattening 0) gives the semi-major axis. */
double QOX_DLL ZSRCalcSemiMinorFromInvFlattening(double dfSemiMajor,
                                                 double dfInvFlattening);

/** Destroys the idle coordinate transformations kept for reuse. */
void QOX_DLL ZSRClearTransformationPool(void);

QOX_C_END

#endif /* ZEK_SRS_API_H_INCLUDED */
