/*
 * zek_srs_erm.cpp: ER Mapper and ECW coordinate system names: a projection
 * name, a datum name and a units name, resolved through the dictionary file
 * "ecw_cs.wkt" (projection names map to PROJCS texts without a geographic
 * part, datum names to GEOGCS texts), "EPSG:<code>" forms and a few
 * built-in datum names.
 */
#include "zek_spatialref_p.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

constexpr const char *ZSR_ERM_DICT = "ecw_cs.wkt";
/* Every name buffer holds 32 characters, terminator included. */
constexpr size_t ZSR_ERM_NAME_SIZE = 32;

struct ZSRERMDatum
{
    int nGCS;
    const char *pszName;
};

/* Names of datums that the dictionary may not know, by EPSG geographic
 * CRS. */
constexpr ZSRERMDatum asZSRERMDatums[] = {
    {4201, "ADINDAN"}, {4202, "AGD66"},    {4203, "AGD84"},
    {4209, "ARC1950"}, {4210, "ARC1960"},  {4267, "NAD27"},
    {4269, "NAD83"},   {4275, "NTF"},      {4277, "OSGB36"},
    {4278, "OSGB78"},  {4283, "GDA94"},    {4284, "PULKOVO"},
    {4322, "WGS72DOD"}, {4326, "WGS84"},
};

void ZSRERMSetName(char *pszBuffer, const char *pszValue)
{
    snprintf(pszBuffer, ZSR_ERM_NAME_SIZE, "%s", pszValue);
}

}  // namespace

ZEKErrorCode ZEKSpatialReference::importFromERM(const char *pszProj,
                                                const char *pszDatum,
                                                const char *pszUnits)
{
    Clear();
    if (pszProj == nullptr)
        pszProj = "";
    if (pszDatum == nullptr)
        pszDatum = "";

    if (EQUAL(pszProj, "RAW"))
        return ZEKERR_NONE;

    if (STARTS_WITH_CI(pszProj, "EPSG:"))
        return importFromEPSG(atoi(pszProj + 5));
    if (STARTS_WITH_CI(pszDatum, "EPSG:"))
        return importFromEPSG(atoi(pszDatum + 5));

    const std::string osGeogCS = lookupInDict(ZSR_ERM_DICT, pszDatum, 0);
    if (osGeogCS.empty())
        return ZEKERR_UNSUPPORTED_SRS;

    if (EQUAL(pszProj, "GEODETIC"))
        return importFromWkt(osGeogCS.c_str());

    std::string osProjCS = lookupInDict(ZSR_ERM_DICT, pszProj, 0);
    if (osProjCS.empty() || osProjCS.back() != ']')
        return ZEKERR_UNSUPPORTED_SRS;

    if (STARTS_WITH(osProjCS.c_str(), "LOCAL_CS["))
        return importFromWkt(osProjCS.c_str());

    // The geographic part goes in before the projection, and the unit of
    // the units name replaces any unit of the dictionary text.
    osProjCS.pop_back();
    const size_t nUnitPos = osProjCS.find(",UNIT");
    if (nUnitPos != std::string::npos)
        osProjCS.resize(nUnitPos);
    const size_t nProjectionPos = osProjCS.find(",PROJECTION");
    if (nProjectionPos == std::string::npos)
        return ZEKERR_UNSUPPORTED_SRS;

    std::string osWKT = osProjCS.substr(0, nProjectionPos);
    osWKT += ',';
    osWKT += osGeogCS;
    osWKT += osProjCS.substr(nProjectionPos);
    if (pszUnits != nullptr && EQUAL(pszUnits, "FEET"))
        osWKT += ",UNIT[\"Foot_US\",0.3048006096012192]]";
    else
        osWKT += ",UNIT[\"Metre\",1.0]]";

    return importFromWkt(osWKT.c_str());
}

ZEKErrorCode ZEKSpatialReference::exportToERM(char *pszProj, char *pszDatum,
                                              char *pszUnits)
{
    ZSRERMSetName(pszProj, "RAW");
    ZSRERMSetName(pszDatum, "RAW");
    ZSRERMSetName(pszUnits, "METERS");

    const bool bProjected = IsProjected();
    const bool bGeographic = IsGeographic();
    if (!bProjected && !bGeographic)
        return ZEKERR_UNSUPPORTED_SRS;

    /* -------------------------------------------------------------------- */
    /*      EPSG code of the CRS itself.                                    */
    /* -------------------------------------------------------------------- */
    int nEPSGCode = 0;
    const char *pszTarget = bProjected ? "PROJCS" : "GEOGCS";
    const char *pszAuthName = GetAuthorityName(pszTarget);
    const char *pszAuthCode = GetAuthorityCode(pszTarget);
    if (pszAuthName != nullptr && pszAuthCode != nullptr &&
        EQUAL(pszAuthName, "EPSG"))
        nEPSGCode = atoi(pszAuthCode);

    /* -------------------------------------------------------------------- */
    /*      Datum name.                                                     */
    /* -------------------------------------------------------------------- */
    const char *pszDatumValue = GetAttrValue("DATUM");
    if (pszDatumValue != nullptr &&
        !lookupInDict(ZSR_ERM_DICT, pszDatumValue, 0).empty())
        ZSRERMSetName(pszDatum, pszDatumValue);

    if (EQUAL(pszDatum, "RAW"))
    {
        const int nGCS = GetEPSGGeogCS();
        for (const auto &sDatum : asZSRERMDatums)
        {
            if (sDatum.nGCS == nGCS)
            {
                ZSRERMSetName(pszDatum, sDatum.pszName);
                break;
            }
        }
    }

    if (bGeographic)
    {
        if (EQUAL(pszDatum, "RAW"))
            return ZEKERR_UNSUPPORTED_SRS;
        ZSRERMSetName(pszProj, "GEODETIC");
        return ZEKERR_NONE;
    }

    /* -------------------------------------------------------------------- */
    /*      Projection name.                                                */
    /* -------------------------------------------------------------------- */
    int bNorth = FALSE;
    const int nZone = GetUTMZone(&bNorth);
    if (nZone > 0)
    {
        char szName[ZSR_ERM_NAME_SIZE];
        if (EQUAL(pszDatum, "GDA94") && !bNorth && nZone >= 48 && nZone <= 58)
            snprintf(szName, sizeof(szName), "MGA%02d", nZone);
        else
            snprintf(szName, sizeof(szName), bNorth ? "NUTM%02d" : "SUTM%02d",
                     nZone);
        ZSRERMSetName(pszProj, szName);
    }
    else
    {
        const char *pszPROJCS = GetAttrValue("PROJCS");
        if (pszPROJCS != nullptr &&
            STARTS_WITH(lookupInDict(ZSR_ERM_DICT, pszPROJCS, 0).c_str(),
                        "PROJCS"))
            ZSRERMSetName(pszProj, pszPROJCS);
    }

    if ((EQUAL(pszDatum, "RAW") || EQUAL(pszProj, "RAW")) && nEPSGCode != 0)
    {
        char szEPSG[ZSR_ERM_NAME_SIZE];
        snprintf(szEPSG, sizeof(szEPSG), "EPSG:%d", nEPSGCode);
        ZSRERMSetName(pszProj, szEPSG);
        ZSRERMSetName(pszDatum, szEPSG);
    }

    if (std::fabs(GetLinearUnits() - 0.3048) < 0.0001)
        ZSRERMSetName(pszUnits, "FEET");
    else
        ZSRERMSetName(pszUnits, "METERS");

    return EQUAL(pszProj, "RAW") ? ZEKERR_UNSUPPORTED_SRS : ZEKERR_NONE;
}

ZEKErrorCode ZSRImportFromERM(ZEKSpatialReferenceH hSRS, const char *pszProj,
                              const char *pszDatum, const char *pszUnits)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromERM", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->importFromERM(
            pszProj, pszDatum, pszUnits);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRImportFromERM: %s", e.what());
    }
    return ZEKERR_FAILURE;
}

ZEKErrorCode ZSRExportToERM(ZEKSpatialReferenceH hSRS, char *pszProj,
                            char *pszDatum, char *pszUnits)
{
    VALIDATE_POINTER1(hSRS, "ZSRExportToERM", ZEKERR_FAILURE);
    VALIDATE_POINTER1(pszProj, "ZSRExportToERM", ZEKERR_FAILURE);
    VALIDATE_POINTER1(pszDatum, "ZSRExportToERM", ZEKERR_FAILURE);
    VALIDATE_POINTER1(pszUnits, "ZSRExportToERM", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->exportToERM(
            pszProj, pszDatum, pszUnits);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRExportToERM: %s", e.what());
    }
    return ZEKERR_FAILURE;
}
