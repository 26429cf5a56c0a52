/*
 * zek_geocoding.h: geocoding (place description to candidate locations)
 * and reverse geocoding through a web service, with a cache data source of
 * raw answers keyed by request URL. Requests go through QOXHTTPFetch, so in
 * this build they are answered by in-memory pseudo-URLs and installed fetch
 * callbacks only.
 */
#ifndef ZEK_GEOCODING_H_INCLUDED
#define ZEK_GEOCODING_H_INCLUDED

#include "qox_port.h"
#include "zek_api.h"

QOX_C_START

typedef struct _ZEKGeocodingSessionHS *ZEKGeocodingSessionH;

/** New session from a name=value option list (may be null); null after a
 * report. End it with ZEKGeocodeDestroySession. */
ZEKGeocodingSessionH QOX_DLL ZEKGeocodeCreateSession(char **papszOptions);
/** Null is ignored. */
void QOX_DLL ZEKGeocodeDestroySession(ZEKGeocodingSessionH hSession);
/** Candidates for the query as a new layer that the caller frees with
 * ZEKGeocodeFreeResult, or null. papszStructuredQuery must be null. */
ZEKLayerH QOX_DLL ZEKGeocode(ZEKGeocodingSessionH hSession,
                             const char *pszQuery, char **papszStructuredQuery,
                             char **papszOptions);
/** Address of a position as a new layer (ZEKGeocodeFreeResult), or null. */
ZEKLayerH QOX_DLL ZEKGeocodeReverse(ZEKGeocodingSessionH hSession, double dfLon,
                                    double dfLat, char **papszOptions);
/** Null is ignored. */
void QOX_DLL ZEKGeocodeFreeResult(ZEKLayerH hLayer);

QOX_C_END

#endif /* ZEK_GEOCODING_H_INCLUDED */
