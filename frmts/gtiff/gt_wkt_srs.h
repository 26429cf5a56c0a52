/*
 * gt_wkt_srs.h: GeoKeys of a TIFF directory as a spatial reference.
 */
#ifndef GT_WKT_SRS_H_INCLUDED
#define GT_WKT_SRS_H_INCLUDED

#include "qox_port.h"
#include "zek_spatialref.h"

#include <geo_normalize.h>
#include <geotiff.h>

/** Never null; empty when the keys say nothing usable. Ownership passes to
 * the caller. psDefn is changed in place. */
ZEKSpatialReference *GTIFGetSpatialRefFromDefn(GTIF *hGTIF, GTIFDefn *psDefn);
/** WKT of the same; the caller frees it with VUQFree. Null on failure. */
char QOX_DLL *GTIFGetOGISDefn(GTIF *hGTIF, GTIFDefn *psDefn);

/** Sets the GeoKeys describing poSRS into the handle (not yet written).
 * eFlavour: 0 standard, 1 ESRI PE; eVersion: 0 automatic, 1 GeoTIFF 1.0,
 * 2 GeoTIFF 1.1. Always true. */
int GTIFSetFromSpatialRef(GTIF *hGTIF, const ZEKSpatialReference *poSRS,
                          int eFlavour, int eVersion);
/** The same for a WKT text, standard flavour, GeoTIFF 1.0; false when the
 * WKT does not import. */
int QOX_DLL GTIFSetFromOGISDefn(GTIF *hGTIF, const char *pszWKT);
/** EPSG datum code of a datum name, or KvUserDefined. */
int GTIFDatumCodeFromName(GTIF *hGTIF, const char *pszName);

#endif /* GT_WKT_SRS_H_INCLUDED */
