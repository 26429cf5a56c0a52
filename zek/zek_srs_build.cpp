/*
 * zek_srs_build.cpp: spatial references built from parts: the well-known
 * geographic CRSs and compound CRSs.
 */
#include "zek_spatialref_p.h"

#include <proj_experimental.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qox_error.h"
#include "qox_string.h"

namespace
{

struct ZSRWellKnownGeogCRS
{
    const char *pszCRSName;
    const char *pszDatum;
    const char *pszEllipsoid;
    const char *pszSemiMajor;
    const char *pszInvFlattening;
    const char *pszEllipsoidCode;
    const char *pszDatumCode;
    bool bLatitudeFirst;
    const char *pszCRSCode;  // only for the latitude-first forms
};

const ZSRWellKnownGeogCRS gasWGS84 = {"WGS 84", "WGS_1984", "WGS 84", "6378137",
                                     "298.257223563", "7030", "6326", true, "4326"};
const ZSRWellKnownGeogCRS gasCRS84 = {"WGS 84", "WGS_1984", "WGS 84", "6378137",
                                     "298.257223563", "7030", "6326", false, nullptr};
const ZSRWellKnownGeogCRS gasWGS72 = {"WGS 72", "WGS_1972", "WGS 72", "6378135",
                                     "298.26", "7043", "6322", true, "4322"};
const ZSRWellKnownGeogCRS gasNAD27 = {"NAD27", "North_American_Datum_1927",
                                     "Clarke 1866", "6378206.4",
                                     "294.9786982138982", "7008", "6267", true,
                                     "4267"};
const ZSRWellKnownGeogCRS gasCRS27 = {"NAD27", "North_American_Datum_1927",
                                     "Clarke 1866", "6378206.4",
                                     "294.9786982138982", "7008", "6267", false,
                                     nullptr};
const ZSRWellKnownGeogCRS gasNAD83 = {"NAD83", "North_American_Datum_1983",
                                     "GRS 1980", "6378137", "298.257222101",
                                     "7019", "6269", true, "4269"};
const ZSRWellKnownGeogCRS gasCRS83 = {"NAD83", "North_American_Datum_1983",
                                     "GRS 1980", "6378137", "298.257222101",
                                     "7019", "6269", false, nullptr};

const ZSRWellKnownGeogCRS *ZSRFindWellKnownGeogCRS(const char *pszName)
{
    if (EQUAL(pszName, "WGS84"))
        return &gasWGS84;
    if (EQUAL(pszName, "CRS84") || EQUAL(pszName, "CRS:84"))
        return &gasCRS84;
    if (EQUAL(pszName, "WGS72"))
        return &gasWGS72;
    if (EQUAL(pszName, "NAD27"))
        return &gasNAD27;
    if (EQUAL(pszName, "CRS27") || EQUAL(pszName, "CRS:27"))
        return &gasCRS27;
    if (EQUAL(pszName, "NAD83"))
        return &gasNAD83;
    if (EQUAL(pszName, "CRS83") || EQUAL(pszName, "CRS:83"))
        return &gasCRS83;
    return nullptr;
}

std::string ZSRWellKnownGeogCRSWkt(const ZSRWellKnownGeogCRS &sDef)
{
    std::string osWKT = std::string("GEOGCS[\"") + sDef.pszCRSName +
                        "\",DATUM[\"" + sDef.pszDatum + "\",SPHEROID[\"" +
                        sDef.pszEllipsoid + "\"," + sDef.pszSemiMajor + "," +
                        sDef.pszInvFlattening + ",AUTHORITY[\"EPSG\",\"" +
                        sDef.pszEllipsoidCode + "\"]],AUTHORITY[\"EPSG\",\"" +
                        sDef.pszDatumCode +
                        "\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
                        "UNIT[\"degree\",0.0174532925199433,"
                        "AUTHORITY[\"EPSG\",\"9122\"]],";
    if (sDef.bLatitudeFirst)
        osWKT += "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST]";
    else
        osWKT += "AXIS[\"Longitude\",EAST],AXIS[\"Latitude\",NORTH]";
    if (sDef.pszCRSCode)
        osWKT += std::string(",AUTHORITY[\"EPSG\",\"") + sDef.pszCRSCode + "\"]";
    osWKT += "]";
    return osWKT;
}

}  // namespace

ZEKErrorCode ZEKSpatialReference::SetWellKnownGeogCS(const char *pszName)
{
    if (pszName == nullptr)
        return ZEKERR_FAILURE;

    if (STARTS_WITH_CI(pszName, "EPSG:") || STARTS_WITH_CI(pszName, "EPSGA:"))
    {
        ZEKSpatialReference oSRS2;
        const ZEKErrorCode eErr =
            oSRS2.importFromEPSGA(atoi(strchr(pszName, ':') + 1));
        if (eErr != ZEKERR_NONE)
            return eErr;
        if (!oSRS2.IsGeographic())
            return ZEKERR_FAILURE;
        return CopyGeogCSFrom(&oSRS2);
    }

    const ZSRWellKnownGeogCRS *psDef = ZSRFindWellKnownGeogCRS(pszName);
    if (psDef == nullptr)
        return ZEKERR_FAILURE;

    ZEKSpatialReference oSRS2;
    const ZEKErrorCode eErr =
        oSRS2.importFromWkt(ZSRWellKnownGeogCRSWkt(*psDef).c_str());
    if (eErr != ZEKERR_NONE)
        return eErr;
    return CopyGeogCSFrom(&oSRS2);
}

ZEKErrorCode ZEKSpatialReference::SetCompoundCS(const char *pszName,
                                                const ZEKSpatialReference *poHorizSRS,
                                                const ZEKSpatialReference *poVertSRS)
{
    if (poVertSRS == nullptr || !poVertSRS->IsVertical())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "SetCompoundCS() fails, vertical component is not VERT_CS.");
        return ZEKERR_FAILURE;
    }
    if (poHorizSRS == nullptr ||
        (!poHorizSRS->IsProjected() && !poHorizSRS->IsGeographic()))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "SetCompoundCS() fails, horizontal component is not PROJCS or "
                 "GEOGCS.");
        return ZEKERR_FAILURE;
    }

    Clear();
    poHorizSRS->d->SyncCrsFromNodes();
    poVertSRS->d->SyncCrsFromNodes();
    d->SetCrsObject(proj_create_compound_crs(ZSRGetThreadProjContext(), pszName,
                                             poHorizSRS->d->m_pj_crs,
                                             poVertSRS->d->m_pj_crs));
    return ZEKERR_NONE;
}
