// Helpers of the GeoJSON sequence, ESRI JSON and TopoJSON tests: opening
// through one named driver and a geometry as WKT.
#ifndef JSONFAMILY_TEST_HELPERS_H_INCLUDED
#define JSONFAMILY_TEST_HELPERS_H_INCLUDED

#include "geojson_test_helpers.h"

namespace geojsontest
{

inline void RegisterJSONFamily()
{
    RegisterZEKGeoJSON();
    RegisterZEKGeoJSONSeq();
    RegisterZEKESRIJSON();
    RegisterZEKTopoJSON();
}

/* Opens through the named driver only (any of them when null). */
inline DatasetPtr OpenWith(const std::string &osName, const char *pszDriver,
                           bool bUpdate = false)
{
    RegisterJSONFamily();
    const char *const apszDrivers[] = {pszDriver, nullptr};
    return DatasetPtr(VOXADataset::Open(
        osName.c_str(), VOXA_OF_VECTOR | (bUpdate ? VOXA_OF_UPDATE : 0),
        pszDriver ? apszDrivers : nullptr, nullptr));
}

inline std::string WKT(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return "(null)";
    char *pszWKT = nullptr;
    poGeom->exportToWkt(&pszWKT, wkbVariantIso);
    std::string osWKT = pszWKT ? pszWKT : "";
    VUQFree(pszWKT);
    return osWKT;
}

inline std::string WKT(const ZEKFeature *poFeature)
{
    return WKT(poFeature->GetGeometryRef());
}

}  // namespace geojsontest

#endif /* JSONFAMILY_TEST_HELPERS_H_INCLUDED */
