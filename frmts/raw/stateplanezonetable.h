/*
 * stateplanezonetable.h: the US State Plane zones under their two
 * numberings, the USGS one that the spatial-reference setters take and the
 * ESRI one that some headers carry.
 */
#ifndef VOXA_RAW_STATEPLANEZONETABLE_H_INCLUDED
#define VOXA_RAW_STATEPLANEZONETABLE_H_INCLUDED

/** The USGS zone of the first row whose ESRI zone is nZone; nZone itself
 * when there is none. */
int StatePlaneZoneFromEsri(int nZone);

/** nZone when it is a USGS zone; otherwise the USGS zone of the first row
 * whose ESRI zone it is; otherwise nZone itself. */
int StatePlaneZoneFromUsgsOrEsri(int nZone);

#endif /* VOXA_RAW_STATEPLANEZONETABLE_H_INCLUDED */
