/*
 * voxatransformer_georef.cpp: the sub-transformers that stand for a side of
 * the general image transformer when its raster has no usable geotransform:
 * GCP polynomials, thin-plate splines, RPC models and geolocation arrays,
 * in that order of preference.
 */
#include "voxa_alg_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cstdlib>

namespace
{

/* WGS 84 as the RPC model's ground reference. */
constexpr const char *RPC_WGS84_WKT =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
    "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AXIS[\"Latitude\",NORTH],"
    "AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4326\"]]";

bool MethodIs(const char *pszMethod, const char *pszName)
{
    return pszMethod == nullptr || EQUAL(pszMethod, pszName);
}

void TakeSRS(const ZEKSpatialReference *poSRS, ZEKSpatialReference &oSRS)
{
    if (poSRS != nullptr)
    {
        oSRS = *poSRS;
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }
}

}  // namespace

VOXASideTransformerResult VOXACreateSideSubTransformer(
    VOXADatasetH hDS, const char *pszMethod, QSLConstList papszOptions,
    bool bSRSGiven, ZEKSpatialReference &oSRS, void **ppArg,
    VOXATransformerFunc *ppfn)
{
    *ppArg = nullptr;
    *ppfn = nullptr;
    const bool bGCPsOK =
        QOXTestBool(QSLFetchNameValueDef(papszOptions, "GCPS_OK", "TRUE"));
    const int nOrder =
        atoi(QSLFetchNameValueDef(papszOptions, "MAX_GCP_ORDER", "0"));
    const int nGCPCount = VOXAGetGCPCount(hDS);

    if (bGCPsOK && MethodIs(pszMethod, "GCP_POLYNOMIAL") && nGCPCount > 0 &&
        nOrder >= 0)
    {
        if (const char *pszTol =
                QSLFetchNameValue(papszOptions, "REFINE_TOLERANCE"))
        {
            *ppArg = VOXACreateGCPRefineTransformer(
                nGCPCount, VOXAGetGCPs(hDS), nOrder, FALSE, QOXAtof(pszTol),
                atoi(QSLFetchNameValueDef(papszOptions, "REFINE_MINIMUM_GCPS",
                                          "-1")));
        }
        else
        {
            *ppArg = VOXACreateGCPTransformer(nGCPCount, VOXAGetGCPs(hDS),
                                              nOrder, FALSE);
        }
        if (*ppArg == nullptr)
            return VSTR_FAILED;
        *ppfn = VOXAGCPTransform;
        if (!bSRSGiven)
            TakeSRS(ZEKSpatialReference::FromHandle(VOXAGetGCPSpatialRef(hDS)),
                    oSRS);
        return VSTR_MADE;
    }

    if (bGCPsOK && nGCPCount > 0 && nOrder <= 0 &&
        MethodIs(pszMethod, "GCP_TPS"))
    {
        *ppArg = VOXACreateTPSTransformerEx(nGCPCount, VOXAGetGCPs(hDS), FALSE,
                                            papszOptions);
        if (*ppArg == nullptr)
            return VSTR_FAILED;
        *ppfn = VOXATPSTransform;
        if (!bSRSGiven)
            TakeSRS(ZEKSpatialReference::FromHandle(VOXAGetGCPSpatialRef(hDS)),
                    oSRS);
        return VSTR_MADE;
    }

    if (MethodIs(pszMethod, "RPC"))
    {
        char **papszMD = VOXAGetMetadata(hDS, "RPC");
        VOXARPCCoefficients sRPC;
        if (papszMD != nullptr && VOXAExtractRPCInfoV2(papszMD, &sRPC))
        {
            *ppArg = VOXACreateRPCTransformerV2(&sRPC, FALSE, 0, papszOptions);
            if (*ppArg == nullptr)
                return VSTR_FAILED;
            *ppfn = VOXARPCTransform;
            if (!bSRSGiven)
            {
                oSRS.Clear();
                oSRS.importFromWkt(RPC_WGS84_WKT);
                oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            }
            return VSTR_MADE;
        }
    }

    if (MethodIs(pszMethod, "GEOLOC_ARRAY"))
    {
        char **papszMD = VOXAGetMetadata(hDS, "GEOLOCATION");
        if (papszMD != nullptr)
        {
            *ppArg = VOXACreateGeoLocTransformerEx(hDS, papszMD, FALSE,
                                                   nullptr, papszOptions);
            if (*ppArg == nullptr)
                return VSTR_FAILED;
            *ppfn = VOXAGeoLocTransform;
            if (!bSRSGiven)
            {
                if (const char *pszSRS = QSLFetchNameValue(papszMD, "SRS"))
                {
                    oSRS.Clear();
                    oSRS.SetFromUserInput(pszSRS);
                    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                }
            }
            return VSTR_MADE;
        }
    }
    return VSTR_NOT_APPLICABLE;
}
