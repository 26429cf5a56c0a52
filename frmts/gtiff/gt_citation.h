/*
 * gt_citation.h: names and units carried by the free-text citation GeoKeys.
 */
#ifndef GT_CITATION_H_INCLUDED
#define GT_CITATION_H_INCLUDED

#include "zek_spatialref.h"

#include <geo_normalize.h>
#include <geotiff.h>

#include <map>
#include <string>

enum CitationNameType
{
    CitCsName = 0,
    CitPcsName = 1,
    CitProjectionName = 2,
    CitLUnitsName = 3,
    CitGcsName = 4,
    CitDatumName = 5,
    CitEllipsoidName = 6,
    CitPrimemName = 7,
    CitAUnitsName = 8,
    nCitationNameTypes = 9
};

/** Keyed text for an ERDAS IMAGINE citation; the caller frees it with
 * VUQFree. Null when the citation is not one. */
char *GTIFTranslateImagineCitation(const char *pszCitation,
                                   geokey_t keyID);
/** Nine slots, owned strings or nulls; the caller frees each and the array
 * with VUQFree. Null when nothing was found. */
char **GTIFParseCitationKeys(const char *pszCitation, geokey_t keyID);
/** Outputs are owned by the caller (VUQFree) or null. */
void GTIFGeogNamesFromCitation(char *szGCSName, int nGCSName, geokey_t keyID,
                               char **ppszGeogName, char **ppszDatumName,
                               char **ppszPMName, char **ppszSpheroidName,
                               char **ppszAngularUnits);
bool GTIFApplyCitationToSpatialRef(GTIF *hGTIF, char *szCTString,
                                   int nCTStringLen, geokey_t keyID,
                                   ZEKSpatialReference *poSRS,
                                   bool *pLinearUnitIsSet);
bool GTIFCheckCitationStatePlaneUTM(GTIF *hGTIF, GTIFDefn *psDefn,
                                    ZEKSpatialReference *poSRS,
                                    bool *pLinearUnitIsSet);
void GTIFCheckUTMCitation(GTIFDefn *psDefn, const char *pszCtString);
/* Datum, ellipsoid, prime meridian and angular unit names that no code
 * carries, appended to the geographic citation of the writer's map (and the
 * prime meridian also as its key). */
void GTIFAppendGeogPartsToCitation(GTIF *hGTIF,
                                   std::map<int, std::string> &oMapAsciiKeys,
                                   const ZEKSpatialReference *poSRS,
                                   const char *pszAngularUnits, int nDatum,
                                   int nEllipsoid);

#endif /* GT_CITATION_H_INCLUDED */
