/*
 * zek_srs_epsg.cpp: EPSG codes recognised from well-known definitions
 * (geographic CRSs, UTM zones on four datums, the WGS 84 polar
 * stereographic CRSs), US State Plane zones from the support table
 * "stateplane.csv", and ellipsoid parameters from the EPSG database.
 */
#include "zek_spatialref_p.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

/* EPSG code of the UTM CRS of that zone on that geographic CRS, or 0. */
int ZSRUTMCode(int nGeogCS, int nZone, bool bNorth)
{
    switch (nGeogCS)
    {
        case 4326:
            return (bNorth ? 32600 : 32700) + nZone;
        case 4267:
            return bNorth && nZone >= 3 && nZone <= 22 ? 26700 + nZone : 0;
        case 4269:
            return bNorth && nZone >= 3 && nZone <= 23 ? 26900 + nZone : 0;
        case 4322:
            return (bNorth ? 32200 : 32300) + nZone;
        default:
            return 0;
    }
}

bool ZSRNear(double dfValue, double dfExpected)
{
    return std::fabs(dfValue - dfExpected) < 1e-15;
}

std::atomic<bool> gbZSRStatePlaneWarningGiven{false};

}  // namespace

ZEKErrorCode ZEKSpatialReference::AutoIdentifyEPSG()
{
    if ((IsProjected() || IsGeographic()) && GetAuthorityCode("GEOGCS") == nullptr)
    {
        const int nGCS = GetEPSGGeogCS();
        if (nGCS != -1)
            SetAuthority("GEOGCS", "EPSG", nGCS);
    }

    if (IsProjected() && GetAuthorityCode("PROJCS") == nullptr)
    {
        int bNorth = FALSE;
        const int nZone = GetUTMZone(&bNorth);
        const char *pszAuthName = GetAuthorityName("PROJCS|GEOGCS");
        const char *pszAuthCode = GetAuthorityCode("PROJCS|GEOGCS");
        const bool bEPSGBase = pszAuthName != nullptr && pszAuthCode != nullptr &&
                               EQUAL(pszAuthName, "EPSG");
        const int nGCS = bEPSGBase ? atoi(pszAuthCode) : 0;

        if (nZone != 0)
        {
            const int nCode = bEPSGBase ? ZSRUTMCode(nGCS, nZone, bNorth != FALSE) : 0;
            if (nCode != 0)
                SetAuthority("PROJCS", "EPSG", nCode);
        }
        else
        {
            const char *pszProjection = GetAttrValue("PROJECTION");
            if (pszProjection != nullptr &&
                EQUAL(pszProjection, "Polar_Stereographic") && nGCS == 4326)
            {
                const double dfLatOrigin =
                    GetNormProjParm("latitude_of_origin", 0.0);
                if (ZSRNear(std::fabs(dfLatOrigin), 71.0) &&
                    ZSRNear(GetNormProjParm("central_meridian", 0.0), 0.0) &&
                    ZSRNear(GetProjParm("scale_factor", 1.0), 1.0) &&
                    ZSRNear(GetNormProjParm("false_easting", 0.0), 0.0) &&
                    ZSRNear(GetNormProjParm("false_northing", 0.0), 0.0) &&
                    ZSRNear(GetLinearUnits(), 1.0))
                {
                    SetAuthority("PROJCS", "EPSG", dfLatOrigin > 0 ? 3995 : 3031);
                }
            }
        }
    }

    if (IsProjected() && GetAuthorityCode("PROJCS") != nullptr)
        return ZEKERR_NONE;
    if (IsGeographic() && GetAuthorityCode("GEOGCS") != nullptr)
        return ZEKERR_NONE;
    return ZEKERR_UNSUPPORTED_SRS;
}

ZEKErrorCode ZEKSpatialReference::SetStatePlane(int nZone, int bNAD83,
                                                const char *pszOverrideUnitName,
                                                double dfOverrideUnit)
{
    // The NAD27 key is the zone plus 10000.
    if (!bNAD83 && nZone > 2147473647)
        return ZEKERR_FAILURE;

    char szID[32];
    snprintf(szID, sizeof(szID), "%d", bNAD83 ? nZone : nZone + 10000);
    const int nPCSCode = atoi(CSVGetField(CSVFilename("stateplane.csv"), "ID",
                                          szID, CSVCompareInteger,
                                          "EPSG_PCS_CODE"));
    if (nPCSCode < 1)
    {
        if (!gbZSRStatePlaneWarningGiven.exchange(true))
        {
            QOXError(QE_Warning, QOXE_CannotOpen,
                     "Unable to find state plane zone in stateplane.csv, "
                     "likely because the VOXA data files cannot be found.  "
                     "Using incomplete definition of state plane zone.");
        }

        Clear();
        char szName[128];
        if (bNAD83)
        {
            snprintf(szName, sizeof(szName), "State Plane Zone %d / NAD83", nZone);
            SetLocalCS(szName);
            SetLinearUnits("Meter", 1.0);
        }
        else
        {
            snprintf(szName, sizeof(szName), "State Plane Zone %d / NAD27", nZone);
            SetLocalCS(szName);
            SetLinearUnits("Foot_US", QOXAtof("0.3048006096012192"));
        }
        return ZEKERR_FAILURE;
    }

    const ZEKErrorCode eErr = importFromEPSG(nPCSCode);
    if (eErr != ZEKERR_NONE)
        return eErr;

    if (pszOverrideUnitName == nullptr || dfOverrideUnit == 0.0 ||
        std::fabs(dfOverrideUnit - GetLinearUnits()) < 1e-10)
        return ZEKERR_NONE;

    // The zone keeps its false origin on the ground; its numbers change to
    // the new unit, and the EPSG code no longer describes it.
    const double dfFalseEasting = GetNormProjParm("false_easting", 0.0);
    const double dfFalseNorthing = GetNormProjParm("false_northing", 0.0);
    SetLinearUnits(pszOverrideUnitName, dfOverrideUnit);
    SetNormProjParm("false_easting", dfFalseEasting);
    SetNormProjParm("false_northing", dfFalseNorthing);

    ZEK_SRSNode *poPROJCS = GetAttrNode("PROJCS");
    if (poPROJCS != nullptr)
    {
        const int iAuthority = poPROJCS->FindChild("AUTHORITY");
        if (iAuthority != -1)
            poPROJCS->DestroyChild(iAuthority);
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZSRGetEllipsoidInfo(int nCode, char **ppszName,
                                 double *pdfSemiMajor, double *pdfInvFlattening)
{
    char szCode[32];
    snprintf(szCode, sizeof(szCode), "%d", nCode);
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    PJ *ellipsoid;
    {
        // A code that is not an ellipsoid is an expected answer.
        ZSRQuietErrorScope oQuiet;
        ellipsoid = proj_create_from_database(ctx, "EPSG", szCode,
                                              PJ_CATEGORY_ELLIPSOID, false, nullptr);
    }
    if (ellipsoid == nullptr)
        return ZEKERR_UNSUPPORTED_SRS;

    if (ppszName)
        *ppszName = QOXStrdup(proj_get_name(ellipsoid));
    proj_ellipsoid_get_parameters(ctx, ellipsoid, pdfSemiMajor, nullptr, nullptr,
                                  pdfInvFlattening);
    proj_destroy(ellipsoid);
    return ZEKERR_NONE;
}
