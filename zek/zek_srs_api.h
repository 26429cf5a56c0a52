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
/** Inverse flattening from the two axes; 0 for a sphere (axes within
 * 0.1 m). */
double QOX_DLL ZSRCalcInvFlattening(double dfSemiMajor, double dfSemiMinor);

/** Destroys the idle coordinate transformations kept for reuse. */
void QOX_DLL ZSRClearTransformationPool(void);

/** Frees the calling thread's support tables and PROJ context, the shared
 * WGS 84 reference and the idle transformations. Only while no other
 * thread uses spatial references. */
void QOX_DLL ZSRCleanup(void);

/** Name (freed with VUQFree), semi-major axis and inverse flattening of an
 * EPSG ellipsoid; 0, or 7 when the database does not have the code. Null
 * outputs are skipped. */
ZEKErrorCode QOX_DLL ZSRGetEllipsoidInfo(int nCode, char **ppszName,
                                         double *pdfSemiMajor,
                                         double *pdfInvFlattening);

/** "OTHER", "NORTH", "SOUTH", "EAST", "WEST", "UP", "DOWN", else
 * "UNKNOWN". */
const char QOX_DLL *ZSRAxisEnumToName(ZEKAxisOrientation eOrientation);

/* ------------------------------------------------------------------------ */
/*      CRS list of the PROJ database                                       */
/* ------------------------------------------------------------------------ */

/** Kind of a CRS of the database list. */
typedef enum
{
    ZSR_CRS_KIND_GEOGRAPHIC_2D = 0,
    ZSR_CRS_KIND_GEOGRAPHIC_3D = 1,
    ZSR_CRS_KIND_GEOCENTRIC = 2,
    ZSR_CRS_KIND_PROJECTED = 3,
    ZSR_CRS_KIND_VERTICAL = 4,
    ZSR_CRS_KIND_COMPOUND = 5,
    ZSR_CRS_KIND_OTHER = 6
} ZSRCRSKind;

/** One CRS of the database list; the texts belong to the list. */
typedef struct
{
    char *pszAuthName;
    char *pszCode;
    char *pszName;
    ZSRCRSKind eKind;
    int bDeprecated;
    /** Whether the four bounds are meaningful. */
    int bBboxValid;
    double dfWestLongitudeDeg;
    double dfSouthLatitudeDeg;
    double dfEastLongitudeDeg;
    double dfNorthLatitudeDeg;
    /** May be null. */
    char *pszAreaName;
    /** Method of a projected CRS; may be null. */
    char *pszProjectionMethod;
} ZSRCRSListEntry;

/** Selection parameters of the list (not used: PROJ's defaults apply). */
typedef struct ZSRCRSListParameters ZSRCRSListParameters;

/** The CRSs of an authority (null: every authority), as a null-terminated
 * array freed with ZSRDestroyCRSInfoList; null when PROJ has none. */
ZSRCRSListEntry QOX_DLL **
ZSRGetCRSInfoListFromDatabase(const char *pszAuthName,
                              const ZSRCRSListParameters *psParams,
                              int *pnOutResultCount);
void QOX_DLL ZSRDestroyCRSInfoList(ZSRCRSListEntry **papoList);

/* ------------------------------------------------------------------------ */
/*      Spatial references by handle                                        */
/*                                                                          */
/* A null handle is reported ("Pointer '%s' is NULL in '%s'.") and gives a  */
/* neutral result: 6 for error codes, null for pointers, 0 otherwise.       */
/* Texts returned through char ** outputs of exports are freed with         */
/* VUQFree; other texts belong to the reference.                            */
/* ------------------------------------------------------------------------ */

/** A new reference, read from the WKT when one is given; null when the WKT
 * cannot be read. */
ZEKSpatialReferenceH QOX_DLL ZSRNewSpatialReference(const char *pszWKT);
/** Deletes the reference whatever its count. */
void QOX_DLL ZSRDestroySpatialReference(ZEKSpatialReferenceH hSRS);
ZEKSpatialReferenceH QOX_DLL ZSRClone(ZEKSpatialReferenceH hSRS);
ZEKSpatialReferenceH QOX_DLL ZSRCloneGeogCS(ZEKSpatialReferenceH hSource);
int QOX_DLL ZSRReference(ZEKSpatialReferenceH hSRS);
/** Never deletes. */
int QOX_DLL ZSRDereference(ZEKSpatialReferenceH hSRS);
/** Deletes the reference when no reference is left. */
void QOX_DLL ZSRRelease(ZEKSpatialReferenceH hSRS);
/** Releases each reference of a null-terminated array, then the array. */
void QOX_DLL ZSRFreeSRSArray(ZEKSpatialReferenceH *pahSRS);

/* Import and export. */
ZEKErrorCode QOX_DLL ZSRImportFromEPSG(ZEKSpatialReferenceH hSRS, int nCode);
ZEKErrorCode QOX_DLL ZSRImportFromEPSGA(ZEKSpatialReferenceH hSRS, int nCode);
ZEKErrorCode QOX_DLL ZSRImportFromProj4(ZEKSpatialReferenceH hSRS,
                                        const char *pszProj4);
ZEKErrorCode QOX_DLL ZSRImportFromWkt(ZEKSpatialReferenceH hSRS,
                                      char **ppszInput);
ZEKErrorCode QOX_DLL ZSRImportFromUrl(ZEKSpatialReferenceH hSRS,
                                      const char *pszURL);
ZEKErrorCode QOX_DLL ZSRImportFromDict(ZEKSpatialReferenceH hSRS,
                                       const char *pszDictFile,
                                       const char *pszCode);
ZEKErrorCode QOX_DLL ZSRSetFromUserInput(ZEKSpatialReferenceH hSRS,
                                         const char *pszDefinition);
ZEKErrorCode QOX_DLL ZSRExportToWkt(ZEKSpatialReferenceH hSRS,
                                    char **ppszReturn);
ZEKErrorCode QOX_DLL ZSRExportToWktEx(ZEKSpatialReferenceH hSRS,
                                      char **ppszReturn,
                                      const char *const *papszOptions);
ZEKErrorCode QOX_DLL ZSRExportToPrettyWkt(ZEKSpatialReferenceH hSRS,
                                          char **ppszReturn, int bSimplify);
ZEKErrorCode QOX_DLL ZSRExportToProj4(ZEKSpatialReferenceH hSRS,
                                      char **ppszReturn);
ZEKErrorCode QOX_DLL ZSRExportToPROJJSON(ZEKSpatialReferenceH hSRS,
                                         char **ppszReturn,
                                         const char *const *papszOptions);
ZEKErrorCode QOX_DLL ZSRMorphToESRI(ZEKSpatialReferenceH hSRS);
ZEKErrorCode QOX_DLL ZSRMorphFromESRI(ZEKSpatialReferenceH hSRS);
ZEKErrorCode QOX_DLL ZSRValidate(ZEKSpatialReferenceH hSRS);
/* ---- ESRI dialect ---- */
/** Lines of an ESRI ".prj" file (ESRI WKT or the older keyword list); the
 * list may be modified. */
ZEKErrorCode QOX_DLL ZSRImportFromESRI(ZEKSpatialReferenceH hSRS,
                                       char **papszPrj);
/* ---- end of ESRI dialect ---- */
/* ---- GML CRS dictionary dialect ---- */
/** The caller frees *ppszRawXML with VUQFree. */
ZEKErrorCode QOX_DLL ZSRExportToXML(ZEKSpatialReferenceH hSRS,
                                    char **ppszRawXML);
ZEKErrorCode QOX_DLL ZSRImportFromXML(ZEKSpatialReferenceH hSRS,
                                      const char *pszXML);
/* ---- end of GML CRS dictionary dialect ---- */
/* ---- PCI, USGS, Panorama, Ozi and ER Mapper dialects ---- */
ZEKErrorCode QOX_DLL ZSRImportFromPCI(ZEKSpatialReferenceH hSRS,
                                      const char *pszProj,
                                      const char *pszUnits,
                                      double *padfPrjParams);
/** The caller frees the three outputs with VUQFree. */
ZEKErrorCode QOX_DLL ZSRExportToPCI(ZEKSpatialReferenceH hSRS,
                                    char **ppszProj, char **ppszUnits,
                                    double **ppadfPrjParams);
/** Angles in packed degrees-minutes-seconds. */
ZEKErrorCode QOX_DLL ZSRImportFromUSGS(ZEKSpatialReferenceH hSRS,
                                       long iProjsys, long iZone,
                                       double *padfPrjParams, long iDatum);
/** The caller frees the 15 parameters with VUQFree. */
ZEKErrorCode QOX_DLL ZSRExportToUSGS(ZEKSpatialReferenceH hSRS,
                                     long *piProjSys, long *piZone,
                                     double **ppadfPrjParams, long *piDatum);
ZEKErrorCode QOX_DLL ZSRImportFromPanorama(ZEKSpatialReferenceH hSRS,
                                           long iProjSys, long iDatum,
                                           long iEllips,
                                           double *padfPrjParams);
/** padfPrjParams is the caller's array of 7 doubles. */
ZEKErrorCode QOX_DLL ZSRExportToPanorama(ZEKSpatialReferenceH hSRS,
                                         long *piProjSys, long *piDatum,
                                         long *piEllips, long *piZone,
                                         double *padfPrjParams);
ZEKErrorCode QOX_DLL ZSRImportFromOzi(ZEKSpatialReferenceH hSRS,
                                      const char *const *papszLines);
ZEKErrorCode QOX_DLL ZSRImportFromMICoordSys(ZEKSpatialReferenceH hSRS,
                                             const char *pszCoordSys);
/** The caller frees *ppszReturn with VUQFree. */
ZEKErrorCode QOX_DLL ZSRExportToMICoordSys(ZEKSpatialReferenceH hSRS,
                                           char **ppszReturn);
ZEKErrorCode QOX_DLL ZSRImportFromERM(ZEKSpatialReferenceH hSRS,
                                      const char *pszProj,
                                      const char *pszDatum,
                                      const char *pszUnits);
/** Each output is a caller buffer of 32 characters. */
ZEKErrorCode QOX_DLL ZSRExportToERM(ZEKSpatialReferenceH hSRS, char *pszProj,
                                    char *pszDatum, char *pszUnits);
/* ---- end of PCI, USGS, Panorama, Ozi and ER Mapper dialects ---- */

/* Queries. */
const char QOX_DLL *ZSRGetName(ZEKSpatialReferenceH hSRS);
const char QOX_DLL *ZSRGetAttrValue(ZEKSpatialReferenceH hSRS,
                                    const char *pszName, int iChild);
const char QOX_DLL *ZSRGetAuthorityName(ZEKSpatialReferenceH hSRS,
                                        const char *pszTargetKey);
const char QOX_DLL *ZSRGetAuthorityCode(ZEKSpatialReferenceH hSRS,
                                        const char *pszTargetKey);
const char QOX_DLL *ZSRGetAxis(ZEKSpatialReferenceH hSRS,
                               const char *pszTargetKey, int iAxis,
                               ZEKAxisOrientation *peOrientation);
int QOX_DLL ZSRGetAxesCount(ZEKSpatialReferenceH hSRS);
double QOX_DLL ZSRGetAngularUnits(ZEKSpatialReferenceH hSRS, char **ppszName);
double QOX_DLL ZSRGetLinearUnits(ZEKSpatialReferenceH hSRS, char **ppszName);
double QOX_DLL ZSRGetTargetLinearUnits(ZEKSpatialReferenceH hSRS,
                                       const char *pszTargetKey,
                                       char **ppszName);
double QOX_DLL ZSRGetPrimeMeridian(ZEKSpatialReferenceH hSRS, char **ppszName);
double QOX_DLL ZSRGetSemiMajor(ZEKSpatialReferenceH hSRS, ZEKErrorCode *peErr);
double QOX_DLL ZSRGetSemiMinor(ZEKSpatialReferenceH hSRS, ZEKErrorCode *peErr);
double QOX_DLL ZSRGetInvFlattening(ZEKSpatialReferenceH hSRS,
                                   ZEKErrorCode *peErr);
ZEKErrorCode QOX_DLL ZSRGetTOWGS84(ZEKSpatialReferenceH hSRS,
                                   double *padfCoeff, int nCoeffCount);
double QOX_DLL ZSRGetProjParm(ZEKSpatialReferenceH hSRS, const char *pszName,
                              double dfDefault, ZEKErrorCode *peErr);
double QOX_DLL ZSRGetNormProjParm(ZEKSpatialReferenceH hSRS,
                                  const char *pszName, double dfDefault,
                                  ZEKErrorCode *peErr);
int QOX_DLL ZSRGetUTMZone(ZEKSpatialReferenceH hSRS, int *pbNorth);
int QOX_DLL ZSRGetAreaOfUse(ZEKSpatialReferenceH hSRS,
                            double *pdfWestLongitudeDeg,
                            double *pdfSouthLatitudeDeg,
                            double *pdfEastLongitudeDeg,
                            double *pdfNorthLatitudeDeg,
                            const char **ppszAreaName);
double QOX_DLL ZSRGetCoordinateEpoch(ZEKSpatialReferenceH hSRS);
void QOX_DLL ZSRSetCoordinateEpoch(ZEKSpatialReferenceH hSRS,
                                   double dfCoordinateEpoch);
int QOX_DLL ZSRIsGeographic(ZEKSpatialReferenceH hSRS);
int QOX_DLL ZSRIsDerivedGeographic(ZEKSpatialReferenceH hSRS);
int QOX_DLL ZSRIsProjected(ZEKSpatialReferenceH hSRS);
int QOX_DLL ZSRIsGeocentric(ZEKSpatialReferenceH hSRS);
int QOX_DLL ZSRIsLocal(ZEKSpatialReferenceH hSRS);
int QOX_DLL ZSRIsVertical(ZEKSpatialReferenceH hSRS);
int QOX_DLL ZSRIsCompound(ZEKSpatialReferenceH hSRS);
int QOX_DLL ZSRIsDynamic(ZEKSpatialReferenceH hSRS);
int QOX_DLL ZSRIsSame(ZEKSpatialReferenceH hSRS1, ZEKSpatialReferenceH hSRS2);
int QOX_DLL ZSRIsSameEx(ZEKSpatialReferenceH hSRS1, ZEKSpatialReferenceH hSRS2,
                        const char *const *papszOptions);
int QOX_DLL ZSRIsSameGeogCS(ZEKSpatialReferenceH hSRS1,
                            ZEKSpatialReferenceH hSRS2);
int QOX_DLL ZSRIsSameVertCS(ZEKSpatialReferenceH hSRS1,
                            ZEKSpatialReferenceH hSRS2);
/** Truth value; 6 for a null handle. */
int QOX_DLL ZSREPSGTreatsAsLatLong(ZEKSpatialReferenceH hSRS);
/** Truth value; 6 for a null handle. */
int QOX_DLL ZSREPSGTreatsAsNorthingEasting(ZEKSpatialReferenceH hSRS);
/** Matching authority CRSs, best first (see ZEKSpatialReference::
 * FindMatches); free with ZSRFreeSRSArray and VUQFree. */
ZEKSpatialReferenceH QOX_DLL *ZSRFindMatches(ZEKSpatialReferenceH hSRS,
                                             char **papszOptions,
                                             int *pnEntries,
                                             int **ppanMatchConfidence);
ZEKErrorCode QOX_DLL ZSRAutoIdentifyEPSG(ZEKSpatialReferenceH hSRS);

/* Axis mapping. */
ZSRAxisMappingStrategy QOX_DLL
ZSRGetAxisMappingStrategy(ZEKSpatialReferenceH hSRS);
void QOX_DLL ZSRSetAxisMappingStrategy(ZEKSpatialReferenceH hSRS,
                                       ZSRAxisMappingStrategy eStrategy);
/** Owned by the reference, valid until its mapping changes. */
const int QOX_DLL *ZSRGetDataAxisToSRSAxisMapping(ZEKSpatialReferenceH hSRS,
                                                  int *pnCount);
ZEKErrorCode QOX_DLL ZSRSetDataAxisToSRSAxisMapping(ZEKSpatialReferenceH hSRS,
                                                    int nMappingSize,
                                                    const int *panMapping);

/* Geodetic part and whole-CRS builders. */
ZEKErrorCode QOX_DLL ZSRSetGeogCS(ZEKSpatialReferenceH hSRS,
                                  const char *pszGeogName,
                                  const char *pszDatumName,
                                  const char *pszEllipsoidName,
                                  double dfSemiMajor, double dfInvFlattening,
                                  const char *pszPMName, double dfPMOffset,
                                  const char *pszAngularUnits,
                                  double dfConvertToRadians);
ZEKErrorCode QOX_DLL ZSRSetWellKnownGeogCS(ZEKSpatialReferenceH hSRS,
                                           const char *pszName);
ZEKErrorCode QOX_DLL ZSRCopyGeogCSFrom(ZEKSpatialReferenceH hSRS,
                                       ZEKSpatialReferenceH hSrcSRS);
ZEKErrorCode QOX_DLL ZSRSetTOWGS84(ZEKSpatialReferenceH hSRS, double dfDX,
                                   double dfDY, double dfDZ, double dfEX,
                                   double dfEY, double dfEZ, double dfPPM);
ZEKErrorCode QOX_DLL ZSRAddGuessedTOWGS84(ZEKSpatialReferenceH hSRS);
ZEKErrorCode QOX_DLL ZSRSetVertCS(ZEKSpatialReferenceH hSRS,
                                  const char *pszVertCSName,
                                  const char *pszVertDatumName,
                                  int nVertDatumType);
ZEKErrorCode QOX_DLL ZSRSetCompoundCS(ZEKSpatialReferenceH hSRS,
                                      const char *pszName,
                                      ZEKSpatialReferenceH hHorizSRS,
                                      ZEKSpatialReferenceH hVertSRS);
ZEKErrorCode QOX_DLL ZSRSetLocalCS(ZEKSpatialReferenceH hSRS,
                                   const char *pszName);
ZEKErrorCode QOX_DLL ZSRSetGeocCS(ZEKSpatialReferenceH hSRS,
                                  const char *pszName);
ZEKErrorCode QOX_DLL ZSRDemoteTo2D(ZEKSpatialReferenceH hSRS,
                                   const char *pszName);
ZEKErrorCode QOX_DLL ZSRPromoteTo3D(ZEKSpatialReferenceH hSRS,
                                    const char *pszName);
ZEKErrorCode QOX_DLL ZSRSetStatePlane(ZEKSpatialReferenceH hSRS, int nZone,
                                      int bNAD83);
ZEKErrorCode QOX_DLL ZSRSetStatePlaneWithUnits(ZEKSpatialReferenceH hSRS,
                                               int nZone, int bNAD83,
                                               const char *pszOverrideUnitName,
                                               double dfOverrideUnit);

/* Setters. */
ZEKErrorCode QOX_DLL ZSRSetAttrValue(ZEKSpatialReferenceH hSRS,
                                     const char *pszNodePath,
                                     const char *pszNewNodeValue);
ZEKErrorCode QOX_DLL ZSRSetAuthority(ZEKSpatialReferenceH hSRS,
                                     const char *pszTargetKey,
                                     const char *pszAuthority, int nCode);
ZEKErrorCode QOX_DLL ZSRSetAxes(ZEKSpatialReferenceH hSRS,
                                const char *pszTargetKey,
                                const char *pszXAxisName,
                                ZEKAxisOrientation eXAxisOrientation,
                                const char *pszYAxisName,
                                ZEKAxisOrientation eYAxisOrientation);
ZEKErrorCode QOX_DLL ZSRSetAngularUnits(ZEKSpatialReferenceH hSRS,
                                        const char *pszUnits,
                                        double dfInRadians);
ZEKErrorCode QOX_DLL ZSRSetLinearUnits(ZEKSpatialReferenceH hSRS,
                                       const char *pszUnits,
                                       double dfInMeters);
ZEKErrorCode QOX_DLL ZSRSetTargetLinearUnits(ZEKSpatialReferenceH hSRS,
                                             const char *pszTargetKey,
                                             const char *pszUnits,
                                             double dfInMeters);
ZEKErrorCode QOX_DLL ZSRSetLinearUnitsAndUpdateParameters(
    ZEKSpatialReferenceH hSRS, const char *pszUnits, double dfInMeters);

/* Projections (angles in degrees, lengths in metres). */
ZEKErrorCode QOX_DLL ZSRSetProjCS(ZEKSpatialReferenceH hSRS,
                                  const char *pszName);
ZEKErrorCode QOX_DLL ZSRSetProjection(ZEKSpatialReferenceH hSRS,
                                      const char *pszProjection);
ZEKErrorCode QOX_DLL ZSRSetProjParm(ZEKSpatialReferenceH hSRS,
                                    const char *pszParmName, double dfValue);
ZEKErrorCode QOX_DLL ZSRSetNormProjParm(ZEKSpatialReferenceH hSRS,
                                        const char *pszParmName,
                                        double dfValue);
ZEKErrorCode QOX_DLL ZSRSetTMVariant(ZEKSpatialReferenceH hSRS,
                                     const char *pszVariantName,
                                     double dfCenterLat, double dfCenterLong,
                                     double dfScale, double dfFalseEasting,
                                     double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetACEA(ZEKSpatialReferenceH hSRS, double dfStdP1,
                                double dfStdP2, double dfCenterLat,
                                double dfCenterLong, double dfFalseEasting,
                                double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetAE(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                              double dfCenterLong, double dfFalseEasting,
                              double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetBonne(ZEKSpatialReferenceH hSRS, double dfStdP1,
                                 double dfCentralMeridian,
                                 double dfFalseEasting,
                                 double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetCEA(ZEKSpatialReferenceH hSRS, double dfStdP1,
                               double dfCentralMeridian, double dfFalseEasting,
                               double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetCS(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                              double dfCenterLong, double dfFalseEasting,
                              double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetEC(ZEKSpatialReferenceH hSRS, double dfStdP1,
                              double dfStdP2, double dfCenterLat,
                              double dfCenterLong, double dfFalseEasting,
                              double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetEckert(ZEKSpatialReferenceH hSRS, int nVariation,
                                  double dfCentralMeridian,
                                  double dfFalseEasting,
                                  double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetEckertIV(ZEKSpatialReferenceH hSRS,
                                    double dfCentralMeridian,
                                    double dfFalseEasting,
                                    double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetEckertVI(ZEKSpatialReferenceH hSRS,
                                    double dfCentralMeridian,
                                    double dfFalseEasting,
                                    double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetEquirectangular(ZEKSpatialReferenceH hSRS,
                                           double dfCenterLat,
                                           double dfCenterLong,
                                           double dfFalseEasting,
                                           double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetEquirectangular2(ZEKSpatialReferenceH hSRS,
                                            double dfCenterLat,
                                            double dfCenterLong,
                                            double dfPseudoStdParallel1,
                                            double dfFalseEasting,
                                            double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetGEOS(ZEKSpatialReferenceH hSRS,
                                double dfCentralMeridian,
                                double dfSatelliteHeight,
                                double dfFalseEasting, double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetGH(ZEKSpatialReferenceH hSRS,
                              double dfCentralMeridian, double dfFalseEasting,
                              double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetGS(ZEKSpatialReferenceH hSRS,
                              double dfCentralMeridian, double dfFalseEasting,
                              double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetGaussSchreiberTMercator(ZEKSpatialReferenceH hSRS,
                                                   double dfCenterLat,
                                                   double dfCenterLong,
                                                   double dfScale,
                                                   double dfFalseEasting,
                                                   double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetGnomonic(ZEKSpatialReferenceH hSRS,
                                    double dfCenterLat, double dfCenterLong,
                                    double dfFalseEasting,
                                    double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetHOM(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                               double dfCenterLong, double dfAzimuth,
                               double dfRectToSkew, double dfScale,
                               double dfFalseEasting, double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetHOMAC(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                                 double dfCenterLong, double dfAzimuth,
                                 double dfRectToSkew, double dfScale,
                                 double dfFalseEasting,
                                 double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetHOM2PNO(ZEKSpatialReferenceH hSRS,
                                   double dfCenterLat, double dfLat1,
                                   double dfLong1, double dfLat2,
                                   double dfLong2, double dfScale,
                                   double dfFalseEasting,
                                   double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetIGH(ZEKSpatialReferenceH hSRS);
ZEKErrorCode QOX_DLL ZSRSetIWMPolyconic(ZEKSpatialReferenceH hSRS,
                                        double dfLat1, double dfLat2,
                                        double dfCenterLong,
                                        double dfFalseEasting,
                                        double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetKrovak(ZEKSpatialReferenceH hSRS,
                                  double dfCenterLat, double dfCenterLong,
                                  double dfAzimuth,
                                  double dfPseudoStdParallelLat,
                                  double dfScale, double dfFalseEasting,
                                  double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetLAEA(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                                double dfCenterLong, double dfFalseEasting,
                                double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetLCC(ZEKSpatialReferenceH hSRS, double dfStdP1,
                               double dfStdP2, double dfCenterLat,
                               double dfCenterLong, double dfFalseEasting,
                               double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetLCC1SP(ZEKSpatialReferenceH hSRS,
                                  double dfCenterLat, double dfCenterLong,
                                  double dfScale, double dfFalseEasting,
                                  double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetLCCB(ZEKSpatialReferenceH hSRS, double dfStdP1,
                                double dfStdP2, double dfCenterLat,
                                double dfCenterLong, double dfFalseEasting,
                                double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetMC(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                              double dfCenterLong, double dfFalseEasting,
                              double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetMercator(ZEKSpatialReferenceH hSRS,
                                    double dfCenterLat, double dfCenterLong,
                                    double dfScale, double dfFalseEasting,
                                    double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetMercator2SP(ZEKSpatialReferenceH hSRS,
                                       double dfStdP1, double dfCenterLat,
                                       double dfCenterLong,
                                       double dfFalseEasting,
                                       double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetMollweide(ZEKSpatialReferenceH hSRS,
                                     double dfCentralMeridian,
                                     double dfFalseEasting,
                                     double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetNZMG(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                                double dfCenterLong, double dfFalseEasting,
                                double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetOS(ZEKSpatialReferenceH hSRS, double dfOriginLat,
                              double dfCMeridian, double dfScale,
                              double dfFalseEasting, double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetOrthographic(ZEKSpatialReferenceH hSRS,
                                        double dfCenterLat,
                                        double dfCenterLong,
                                        double dfFalseEasting,
                                        double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetPS(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                              double dfCenterLong, double dfScale,
                              double dfFalseEasting, double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetPolyconic(ZEKSpatialReferenceH hSRS,
                                     double dfCenterLat, double dfCenterLong,
                                     double dfFalseEasting,
                                     double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetQSC(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                               double dfCenterLong);
ZEKErrorCode QOX_DLL ZSRSetRobinson(ZEKSpatialReferenceH hSRS,
                                    double dfCenterLong, double dfFalseEasting,
                                    double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetSCH(ZEKSpatialReferenceH hSRS, double dfPegLat,
                               double dfPegLong, double dfPegHeading,
                               double dfPegHgt);
ZEKErrorCode QOX_DLL ZSRSetSOC(ZEKSpatialReferenceH hSRS,
                               double dfLatitudeOfOrigin,
                               double dfCentralMeridian, double dfFalseEasting,
                               double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetSinusoidal(ZEKSpatialReferenceH hSRS,
                                      double dfCenterLong,
                                      double dfFalseEasting,
                                      double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetStereographic(ZEKSpatialReferenceH hSRS,
                                         double dfCenterLat,
                                         double dfCenterLong, double dfScale,
                                         double dfFalseEasting,
                                         double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetTM(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                              double dfCenterLong, double dfScale,
                              double dfFalseEasting, double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetTMG(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                               double dfCenterLong, double dfFalseEasting,
                               double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetTMSO(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                                double dfCenterLong, double dfScale,
                                double dfFalseEasting, double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetTPED(ZEKSpatialReferenceH hSRS, double dfLat1,
                                double dfLong1, double dfLat2, double dfLong2,
                                double dfFalseEasting, double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetUTM(ZEKSpatialReferenceH hSRS, int nZone,
                               int bNorth);
ZEKErrorCode QOX_DLL ZSRSetVDG(ZEKSpatialReferenceH hSRS, double dfCenterLong,
                               double dfFalseEasting, double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetVerticalPerspective(ZEKSpatialReferenceH hSRS,
                                               double dfTopoOriginLat,
                                               double dfTopoOriginLon,
                                               double dfTopoOriginHeight,
                                               double dfViewPointHeight,
                                               double dfFalseEasting,
                                               double dfFalseNorthing);
ZEKErrorCode QOX_DLL ZSRSetWagner(ZEKSpatialReferenceH hSRS, int nVariation,
                                  double dfCenterLat, double dfFalseEasting,
                                  double dfFalseNorthing);
/** New reference in the other method, or null; see
 * ZEKSpatialReference::convertToOtherProjection. */
ZEKSpatialReferenceH QOX_DLL
ZSRConvertToOtherProjection(ZEKSpatialReferenceH hSRS,
                            const char *pszTargetProjection,
                            const char *const *papszOptions);

/* ------------------------------------------------------------------------ */
/*      Coordinate transformations by handle                                */
/* ------------------------------------------------------------------------ */

/** Options handle: the C++ ZEKCoordinateTransformationOptions object. */
#ifdef __cplusplus
class ZEKCoordinateTransformationOptions;
typedef ZEKCoordinateTransformationOptions *ZEKCoordinateTransformationOptionsH;
#else
typedef struct ZEKCoordinateTransformationOptions
    *ZEKCoordinateTransformationOptionsH;
#endif

/** Null after reporting the reason. Ended with
 * ZTCDestroyCoordinateTransformation. */
ZEKCoordinateTransformationH QOX_DLL
ZTCNewCoordinateTransformation(ZEKSpatialReferenceH hSourceSRS,
                               ZEKSpatialReferenceH hTargetSRS);
/** The options (null: defaults) are copied; the caller keeps them. */
ZEKCoordinateTransformationH QOX_DLL ZTCNewCoordinateTransformationEx(
    ZEKSpatialReferenceH hSourceSRS, ZEKSpatialReferenceH hTargetSRS,
    ZEKCoordinateTransformationOptionsH hOptions);
ZEKCoordinateTransformationOptionsH QOX_DLL
ZTCNewCoordinateTransformationOptions(void);
void QOX_DLL
ZTCDestroyCoordinateTransformationOptions(ZEKCoordinateTransformationOptionsH hOptions);
int QOX_DLL ZTCCoordinateTransformationOptionsSetOperation(
    ZEKCoordinateTransformationOptionsH hOptions, const char *pszCO,
    int bReverseCO);
int QOX_DLL ZTCCoordinateTransformationOptionsSetAreaOfInterest(
    ZEKCoordinateTransformationOptionsH hOptions, double dfWestLongitudeDeg,
    double dfSouthLatitudeDeg, double dfEastLongitudeDeg,
    double dfNorthLatitudeDeg);
int QOX_DLL ZTCCoordinateTransformationOptionsSetDesiredAccuracy(
    ZEKCoordinateTransformationOptionsH hOptions, double dfAccuracy);
int QOX_DLL ZTCCoordinateTransformationOptionsSetBallparkAllowed(
    ZEKCoordinateTransformationOptionsH hOptions, int bAllowBallpark);
void QOX_DLL ZTCDestroyCoordinateTransformation(ZEKCoordinateTransformationH hTransform);
/** 1 only when every point was transformed; z may be null. */
int QOX_DLL ZTCTransform(ZEKCoordinateTransformationH hTransform, int nCount,
                         double *x, double *y, double *z);
int QOX_DLL ZTCTransformEx(ZEKCoordinateTransformationH hTransform, int nCount,
                           double *x, double *y, double *z, int *pabSuccess);
int QOX_DLL ZTCTransform4D(ZEKCoordinateTransformationH hTransform, int nCount,
                           double *x, double *y, double *z, double *t,
                           int *pabSuccess);
int QOX_DLL ZTCTransform4DWithErrorCodes(ZEKCoordinateTransformationH hTransform,
                                         int nCount, double *x, double *y,
                                         double *z, double *t,
                                         int *panErrorCodes);
/** Box in source data axis order to target data axis order, densify_pts
 * points added on each edge; 1 on success. */
int QOX_DLL ZTCTransformBounds(ZEKCoordinateTransformationH hTransform,
                               double xmin, double ymin, double xmax,
                               double ymax, double *out_xmin, double *out_ymin,
                               double *out_xmax, double *out_ymax,
                               int densify_pts);
ZEKCoordinateTransformationH QOX_DLL ZTCClone(ZEKCoordinateTransformationH hTransform);
/** Owned by the transformation. */
ZEKSpatialReferenceH QOX_DLL ZTCGetSourceCS(ZEKCoordinateTransformationH hTransform);
ZEKSpatialReferenceH QOX_DLL ZTCGetTargetCS(ZEKCoordinateTransformationH hTransform);
/** New transformation from target to source, or null. */
ZEKCoordinateTransformationH QOX_DLL ZTCGetInverse(ZEKCoordinateTransformationH hTransform);

QOX_C_END

#endif /* ZEK_SRS_API_H_INCLUDED */
