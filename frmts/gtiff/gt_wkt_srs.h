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

#endif /* GT_WKT_SRS_H_INCLUDED */
