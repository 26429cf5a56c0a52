/*
 * zek_geocoding_p.h: the parsers of the geocoding services' XML answers,
 * for the geocoding client and its tests.
 */
#ifndef ZEK_GEOCODING_P_H_INCLUDED
#define ZEK_GEOCODING_P_H_INCLUDED

#include "zek_geocoding.h"

class ZEKLayer;

/** Result layer of a service answer (a new layer owned by the caller), or
 * null when the answer is unusable and bRawFeature is off. */
ZEKLayer *ZEKGeocodeParseResponse(const char *pszResponse, bool bRawFeature);

#endif /* ZEK_GEOCODING_P_H_INCLUDED */
