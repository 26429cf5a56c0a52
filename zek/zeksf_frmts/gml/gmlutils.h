/*
 * gmlutils.h: srsName forms of GML and their axis order, the per-layer
 * srsName cache, geometry assembly from a feature's geometry trees, and
 * the srsName attribute text of the writer.
 */
#ifndef GMLUTILS_H_INCLUDED
#define GMLUTILS_H_INCLUDED

#include "qox_minixml.h"
#include "qox_port.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"

#include <map>
#include <string>

/** Swap mode of coordinates read from GML. */
typedef enum
{
    GML_SWAP_AUTO = 0,
    GML_SWAP_YES = 1,
    GML_SWAP_NO = 2
} GMLSwapCoordinatesEnum;

/** True when the srsName has latitude-first (or northing-first) order. */
bool QOX_DLL GML_IsLatLongOrderSrs(const char *pszSRSName);
/** True when the srsName may stand as a layer SRS. */
bool QOX_DLL GML_IsUsableSrsName(const char *pszSRSName);

/** srsName of a lone geometry node, normalised; null for none or for
 * several nodes. The text lives in the node or in osWork. */
const char QOX_DLL *GML_GetGeometrySrsName(const QOXXMLNode *const *papsNodes,
                                           std::string &osWork,
                                           bool bConsiderEPSGAsURN);

class QOX_DLL GMLSrsCache
{
  public:
    struct Entry
    {
        bool bIsLatLongOrder = false;
        /** Owned by the cache; null when the text could not be parsed. */
        ZEKSpatialReference *poSRS = nullptr;
    };

  private:
    std::map<std::string, Entry> m_oMap{};
    std::string m_osLastSRSName{};
    const Entry *m_poLastEntry = nullptr;

  public:
    GMLSrsCache() = default;
    ~GMLSrsCache();
    GMLSrsCache(const GMLSrsCache &) = delete;
    GMLSrsCache &operator=(const GMLSrsCache &) = delete;

    /** The entry of the text, created on first use; owned by the cache. */
    const Entry &Lookup(const char *pszSRSName);
};

/** New empty cache; free it with GML_FreeSrsCache. */
GMLSrsCache QOX_DLL *GML_NewSrsCache();
/** Releases every cached reference and frees the cache; null is ignored. */
void QOX_DLL GML_FreeSrsCache(GMLSrsCache *poCache);

/** One geometry from the null-terminated node list, with its SRS and axis
 * order; the caller owns it. Null when no node gives a geometry. */
ZEKGeometry QOX_DLL *GML_GeometryFromNodeList(
    const QOXXMLNode *const *papsNodes, bool bTryToMakeMultipolygons,
    bool bInvertAxisOrderIfLatLong, const char *pszDefaultSRSName,
    bool bConsiderEPSGAsURN, int eSwapCoordinates,
    int nSecondaryGeometryOption, GMLSrsCache *poSrsCache,
    bool bFaceHoleNegative);

/** srsName attribute text (with its leading blank) of a reference, empty
 * when none applies; *pbCoordSwap tells whether the data are in the other
 * order than the CRS axes. The caller frees the text with VUQFree. */
char QOX_DLL *GML_FormatSrsNameAttribute(const ZEKSpatialReference *poSRS,
                                         int eSRSNameFormat,
                                         bool *pbCoordSwap);

#endif /* GMLUTILS_H_INCLUDED */
