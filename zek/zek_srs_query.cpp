/*
 * zek_srs_query.cpp: questions about a spatial reference: node access, its
 * kind, units, prime meridian, ellipsoid, TOWGS84, projection parameters,
 * axes, identifiers, UTM zone and area of use.
 *
 * Most answers come from PROJ; the WKT1 vocabulary (PROJCS, PARAMETER,
 * AXIS, AUTHORITY...) is answered from the node tree.
 */
#include "zek_spatialref_p.h"

#include <proj_experimental.h>

#include <cmath>
#include <string>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

bool ZSRIsGeographicType(PJ_TYPE eType)
{
    return eType == PJ_TYPE_GEOGRAPHIC_2D_CRS ||
           eType == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

bool ZSRIsSubCrsOfType(PJ_CONTEXT *ctx, const PJ *compound, int iIndex,
                       bool (*pfnTest)(PJ_TYPE))
{
    PJ *sub = ZSRGetSubCrs(ctx, compound, iIndex);
    if (sub == nullptr)
        return false;
    const bool bRet = pfnTest(proj_get_type(sub));
    proj_destroy(sub);
    return bRet;
}

ZEKAxisOrientation ZSRDirectionToOrientation(const char *pszDir, bool *pbKnown)
{
    *pbKnown = true;
    if (EQUAL(pszDir, "NORTH"))
        return ZAO_North;
    if (EQUAL(pszDir, "EAST"))
        return ZAO_East;
    if (EQUAL(pszDir, "SOUTH"))
        return ZAO_South;
    if (EQUAL(pszDir, "WEST"))
        return ZAO_West;
    if (EQUAL(pszDir, "UP"))
        return ZAO_Up;
    if (EQUAL(pszDir, "DOWN"))
        return ZAO_Down;
    if (EQUAL(pszDir, "OTHER"))
        return ZAO_Other;
    *pbKnown = false;
    return ZAO_Other;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Node access                                                         */
/* ------------------------------------------------------------------------ */

ZEK_SRSNode *ZEKSpatialReference::GetAttrNode(const char *pszNodePath)
{
    ZEK_SRSNode *poNode = GetRoot();
    if (poNode == nullptr)
        return nullptr;

    if (strchr(pszNodePath, '|') == nullptr)
        return poNode->GetNode(pszNodePath);

    char **papszPathTokens =
        QSLTokenizeStringComplex(pszNodePath, "|", TRUE, FALSE);
    if (QSLCount(papszPathTokens) < 1)
    {
        QSLDestroy(papszPathTokens);
        return nullptr;
    }
    for (int i = 0; poNode != nullptr && papszPathTokens[i] != nullptr; i++)
        poNode = poNode->GetNode(papszPathTokens[i]);
    QSLDestroy(papszPathTokens);
    return poNode;
}

const ZEK_SRSNode *ZEKSpatialReference::GetAttrNode(const char *pszNodePath) const
{
    return const_cast<ZEKSpatialReference *>(this)->GetAttrNode(pszNodePath);
}

const char *ZEKSpatialReference::GetAttrValue(const char *pszNodeName,
                                              int iAttr) const
{
    const ZEK_SRSNode *poNode = GetAttrNode(pszNodeName);
    if (poNode == nullptr && d->m_bNodesWKT2 && EQUAL(pszNodeName, "PROJECTION"))
        poNode = GetAttrNode("METHOD");
    if (poNode == nullptr || iAttr < 0 || iAttr >= poNode->GetChildCount())
        return nullptr;
    return poNode->GetChild(iAttr)->GetValue();
}

const char *ZEKSpatialReference::GetExtension(const char *pszTargetKey,
                                              const char *pszName,
                                              const char *pszDefault) const
{
    const ZEK_SRSNode *poNode =
        pszTargetKey == nullptr ? GetRoot() : GetAttrNode(pszTargetKey);
    if (poNode == nullptr)
        return nullptr;

    // The last EXTENSION of that name wins.
    for (int i = poNode->GetChildCount() - 1; i >= 0; i--)
    {
        const ZEK_SRSNode *poChild = poNode->GetChild(i);
        if (EQUAL(poChild->GetValue(), "EXTENSION") &&
            poChild->GetChildCount() >= 2 &&
            EQUAL(poChild->GetChild(0)->GetValue(), pszName))
        {
            return poChild->GetChild(1)->GetValue();
        }
    }
    return pszDefault;
}

const char *ZEKSpatialReference::GetName() const
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return nullptr;
    return proj_get_name(d->m_pj_crs);
}

/* ------------------------------------------------------------------------ */
/*      Kind tests                                                          */
/* ------------------------------------------------------------------------ */

bool ZEKSpatialReference::IsGeographic() const
{
    d->SyncCrsFromNodes();
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    if (ZSRIsGeographicType(d->m_pjType))
        return true;
    if (d->m_pjType == PJ_TYPE_COMPOUND_CRS)
        return ZSRIsSubCrsOfType(ZSRGetThreadProjContext(), d->m_pj_crs, 0,
                                 ZSRIsGeographicType);
    return false;
}

bool ZEKSpatialReference::IsProjected() const
{
    d->SyncCrsFromNodes();
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    if (d->m_pjType == PJ_TYPE_PROJECTED_CRS)
        return true;
    if (d->m_pjType == PJ_TYPE_COMPOUND_CRS)
        return ZSRIsSubCrsOfType(ZSRGetThreadProjContext(), d->m_pj_crs, 0,
                                 [](PJ_TYPE eType)
                                 { return eType == PJ_TYPE_PROJECTED_CRS; });
    return false;
}

bool ZEKSpatialReference::IsVertical() const
{
    d->SyncCrsFromNodes();
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    if (d->m_pjType == PJ_TYPE_VERTICAL_CRS)
        return true;
    if (d->m_pjType == PJ_TYPE_COMPOUND_CRS)
        return ZSRIsSubCrsOfType(ZSRGetThreadProjContext(), d->m_pj_crs, 1,
                                 [](PJ_TYPE eType)
                                 { return eType == PJ_TYPE_VERTICAL_CRS; });
    return false;
}

bool ZEKSpatialReference::IsCompound() const
{
    d->SyncCrsFromNodes();
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    return d->m_pjType == PJ_TYPE_COMPOUND_CRS;
}

bool ZEKSpatialReference::IsGeocentric() const
{
    d->SyncCrsFromNodes();
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    return d->m_pjType == PJ_TYPE_GEOCENTRIC_CRS;
}

bool ZEKSpatialReference::IsLocal() const
{
    d->SyncCrsFromNodes();
    return d->m_pjType == PJ_TYPE_ENGINEERING_CRS;
}

bool ZEKSpatialReference::IsDerivedGeographic() const
{
    d->SyncCrsFromNodes();
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    return ZSRIsGeographicType(d->m_pjType) && d->m_pj_crs &&
           proj_is_derived_crs(ZSRGetThreadProjContext(), d->m_pj_crs);
}

bool ZEKSpatialReference::IsDynamic() const
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return false;
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();

    PJ *horiz = d->m_pjType == PJ_TYPE_COMPOUND_CRS
                    ? ZSRGetSubCrs(ctx, d->m_pj_crs, 0)
                    : ZSRSourceIfBound(ctx, proj_clone(ctx, d->m_pj_crs));
    if (horiz == nullptr)
        return false;

    const auto IsDynamicFrame = [](const PJ *pjDatum)
    {
        const PJ_TYPE eType = proj_get_type(pjDatum);
        return eType == PJ_TYPE_DYNAMIC_GEODETIC_REFERENCE_FRAME ||
               eType == PJ_TYPE_DYNAMIC_VERTICAL_REFERENCE_FRAME;
    };

    bool bRet = false;
    ZSRQuietErrorScope oQuiet;
    PJ *datum = proj_crs_get_datum(ctx, horiz);
    if (datum)
    {
        bRet = IsDynamicFrame(datum);
        if (!bRet)
        {
            // WGS 84 written without its realisations is taken as dynamic.
            const char *pszAuth = proj_get_id_auth_name(datum, 0);
            const char *pszCode = proj_get_id_code(datum, 0);
            bRet = pszAuth && pszCode && EQUAL(pszAuth, "EPSG") &&
                   EQUAL(pszCode, "6326");
        }
        proj_destroy(datum);
    }
    else
    {
        PJ *ensemble = proj_crs_get_datum_ensemble(ctx, horiz);
        if (ensemble)
        {
            PJ *member = proj_datum_ensemble_get_member(ctx, ensemble, 0);
            if (member)
            {
                bRet = IsDynamicFrame(member);
                proj_destroy(member);
            }
            proj_destroy(ensemble);
        }
    }
    proj_destroy(horiz);
    return bRet;
}

/* ------------------------------------------------------------------------ */
/*      Parameter-name tests                                                */
/* ------------------------------------------------------------------------ */

bool ZEKSpatialReference::IsAngularParameter(const char *pszParameterName)
{
    return STARTS_WITH_CI(pszParameterName, "long") ||
           STARTS_WITH_CI(pszParameterName, "lati") ||
           EQUAL(pszParameterName, "central_meridian") ||
           STARTS_WITH_CI(pszParameterName, "standard_parallel") ||
           EQUAL(pszParameterName, "azimuth") ||
           EQUAL(pszParameterName, "rectified_grid_angle");
}

bool ZEKSpatialReference::IsLongitudeParameter(const char *pszParameterName)
{
    return STARTS_WITH_CI(pszParameterName, "long") ||
           EQUAL(pszParameterName, "central_meridian");
}

bool ZEKSpatialReference::IsLinearParameter(const char *pszParameterName)
{
    return STARTS_WITH_CI(pszParameterName, "false_") ||
           EQUAL(pszParameterName, "satellite_height");
}

/* ------------------------------------------------------------------------ */
/*      Units, prime meridian, ellipsoid                                    */
/* ------------------------------------------------------------------------ */

double ZEKSpatialReference::GetAngularUnits(const char **ppszName) const
{
    d->SyncCrsFromNodes();
    if (!d->m_osAngularUnits.empty())
    {
        if (ppszName)
            *ppszName = d->m_osAngularUnits.c_str();
        return d->m_dfAngularUnitToRadian;
    }

    const PJ_TYPE eType = d->m_pjType;
    if (d->m_pj_crs && eType != PJ_TYPE_ENGINEERING_CRS &&
        eType != PJ_TYPE_VERTICAL_CRS && eType != PJ_TYPE_TEMPORAL_CRS)
    {
        PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
        PJ *geodCRS;
        {
            ZSRQuietErrorScope oQuiet;
            geodCRS = proj_crs_get_geodetic_crs(ctx, d->m_pj_crs);
        }
        PJ *cs = ZSRGetCoordinateSystem(ctx, geodCRS);
        if (cs && proj_cs_get_type(ctx, cs) == PJ_CS_TYPE_ELLIPSOIDAL)
        {
            double dfConvFactor = 0.0;
            const char *pszUnitName = nullptr;
            if (proj_cs_get_axis_info(ctx, cs, 0, nullptr, nullptr, nullptr,
                                      &dfConvFactor, &pszUnitName, nullptr,
                                      nullptr) &&
                pszUnitName)
            {
                d->m_osAngularUnits = pszUnitName;
                d->m_dfAngularUnitToRadian = dfConvFactor;
            }
        }
        proj_destroy(cs);
        proj_destroy(geodCRS);
    }

    if (d->m_osAngularUnits.empty())
    {
        d->m_osAngularUnits = "degree";
        d->m_dfAngularUnitToRadian = ZSRDegreeToRadianFactor();
    }
    if (ppszName)
        *ppszName = d->m_osAngularUnits.c_str();
    return d->m_dfAngularUnitToRadian;
}

double ZEKSpatialReference::GetAngularUnits() const
{
    return GetAngularUnits(nullptr);
}

double ZEKSpatialReference::GetLinearUnits(const char **ppszName) const
{
    return GetTargetLinearUnits(nullptr, ppszName);
}

double ZEKSpatialReference::GetLinearUnits() const
{
    return GetLinearUnits(nullptr);
}

double ZEKSpatialReference::GetTargetLinearUnits(const char *pszTargetKey) const
{
    return GetTargetLinearUnits(pszTargetKey, nullptr);
}

double ZEKSpatialReference::GetTargetLinearUnits(const char *pszTargetKey,
                                                 const char **ppszName) const
{
    d->SyncCrsFromNodes();
    pszTargetKey = d->ResolveTargetKey(pszTargetKey);

    if (pszTargetKey != nullptr)
    {
        if (ppszName)
            *ppszName = "unknown";
        const ZEK_SRSNode *poNode = GetAttrNode(pszTargetKey);
        if (poNode == nullptr || poNode->IsLeafNode())
            return 1.0;
        for (int i = 0; i < poNode->GetChildCount(); i++)
        {
            const ZEK_SRSNode *poChild = poNode->GetChild(i);
            if (EQUAL(poChild->GetValue(), "UNIT") && poChild->GetChildCount() >= 2)
            {
                if (ppszName)
                    *ppszName = poChild->GetChild(0)->GetValue();
                return QOXAtof(poChild->GetChild(1)->GetValue());
            }
        }
        return 1.0;
    }

    if (!d->m_osLinearUnits.empty())
    {
        if (ppszName)
            *ppszName = d->m_osLinearUnits.c_str();
        return d->m_dfToMeter;
    }

    if (d->m_pj_crs)
    {
        PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
        PJ *cs = nullptr;
        {
            ZSRBoundCrsUnwrapper oUnwrap(d.get());
            if (d->m_pjType == PJ_TYPE_COMPOUND_CRS)
            {
                for (int iSub = 0; iSub < 2; iSub++)
                {
                    PJ *sub = ZSRGetSubCrs(ctx, d->m_pj_crs, iSub);
                    if (sub == nullptr)
                        continue;
                    const PJ_TYPE eSubType = proj_get_type(sub);
                    if (eSubType == PJ_TYPE_PROJECTED_CRS ||
                        eSubType == PJ_TYPE_ENGINEERING_CRS ||
                        eSubType == PJ_TYPE_VERTICAL_CRS)
                    {
                        cs = ZSRGetCoordinateSystem(ctx, sub);
                        proj_destroy(sub);
                        break;
                    }
                    proj_destroy(sub);
                }
            }
            else
            {
                cs = ZSRGetCoordinateSystem(ctx, d->m_pj_crs);
            }
        }

        if (cs)
        {
            int iAxis = -1;
            const PJ_COORDINATE_SYSTEM_TYPE eCSType = proj_cs_get_type(ctx, cs);
            if (eCSType == PJ_CS_TYPE_CARTESIAN || eCSType == PJ_CS_TYPE_VERTICAL)
                iAxis = 0;
            else if ((eCSType == PJ_CS_TYPE_ELLIPSOIDAL ||
                      eCSType == PJ_CS_TYPE_SPHERICAL) &&
                     proj_cs_get_axis_count(ctx, cs) == 3)
                iAxis = 2;

            double dfConvFactor = 0.0;
            const char *pszUnitName = nullptr;
            const bool bGotUnit =
                iAxis >= 0 &&
                proj_cs_get_axis_info(ctx, cs, iAxis, nullptr, nullptr, nullptr,
                                      &dfConvFactor, &pszUnitName, nullptr,
                                      nullptr) &&
                pszUnitName != nullptr;
            proj_destroy(cs);
            if (bGotUnit)
            {
                d->m_osLinearUnits = pszUnitName;
                d->m_dfToMeter = dfConvFactor;
                if (ppszName)
                    *ppszName = d->m_osLinearUnits.c_str();
                return dfConvFactor;
            }
        }
    }

    d->m_osLinearUnits = "unknown";
    d->m_dfToMeter = 1.0;
    if (ppszName)
        *ppszName = d->m_osLinearUnits.c_str();
    return 1.0;
}

double ZEKSpatialReference::GetPrimeMeridian(const char **ppszName) const
{
    d->SyncCrsFromNodes();
    if (!d->m_osPrimeMeridianName.empty())
    {
        if (ppszName)
            *ppszName = d->m_osPrimeMeridianName.c_str();
        return d->m_dfFromGreenwich;
    }

    if (d->m_pj_crs)
    {
        PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
        PJ *pm;
        {
            ZSRQuietErrorScope oQuiet;
            pm = proj_get_prime_meridian(ctx, d->m_pj_crs);
        }
        if (pm)
        {
            const char *pszName = proj_get_name(pm);
            double dfLongitude = 0.0;
            double dfConvFactor = 0.0;
            proj_prime_meridian_get_parameters(ctx, pm, &dfLongitude,
                                               &dfConvFactor, nullptr);
            d->m_osPrimeMeridianName = pszName ? pszName : "";
            d->m_dfFromGreenwich =
                dfLongitude * dfConvFactor / ZSRDegreeToRadianFactor();
            proj_destroy(pm);
            if (ppszName)
                *ppszName = d->m_osPrimeMeridianName.c_str();
            return d->m_dfFromGreenwich;
        }
    }

    d->m_osPrimeMeridianName = "Greenwich";
    d->m_dfFromGreenwich = 0.0;
    if (ppszName)
        *ppszName = d->m_osPrimeMeridianName.c_str();
    return 0.0;
}

double ZEKSpatialReference::GetPrimeMeridian() const
{
    return GetPrimeMeridian(nullptr);
}

namespace
{

/* Semi-major axis and inverse flattening of the CRS's ellipsoid; false when
 * it has none. */
bool ZSRGetEllipsoidParameters(const PJ *crs, double *pdfSemiMajor,
                               double *pdfInvFlattening)
{
    if (crs == nullptr)
        return false;
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    PJ *ellps;
    {
        ZSRQuietErrorScope oQuiet;
        ellps = proj_get_ellipsoid(ctx, crs);
    }
    if (ellps == nullptr)
        return false;
    const int bOK = proj_ellipsoid_get_parameters(ctx, ellps, pdfSemiMajor,
                                                  nullptr, nullptr,
                                                  pdfInvFlattening);
    proj_destroy(ellps);
    return bOK != 0;
}

}  // namespace

double ZEKSpatialReference::GetSemiMajor(ZEKErrorCode *peErr) const
{
    d->SyncCrsFromNodes();
    double dfSemiMajor = -1.0;
    if (ZSRGetEllipsoidParameters(d->m_pj_crs, &dfSemiMajor, nullptr) &&
        dfSemiMajor > 0.0)
    {
        if (peErr)
            *peErr = ZEKERR_NONE;
        return dfSemiMajor;
    }
    if (peErr)
        *peErr = ZEKERR_FAILURE;
    return 6378137.0;
}

double ZEKSpatialReference::GetInvFlattening(ZEKErrorCode *peErr) const
{
    d->SyncCrsFromNodes();
    double dfInvFlattening = -1.0;
    if (ZSRGetEllipsoidParameters(d->m_pj_crs, nullptr, &dfInvFlattening) &&
        dfInvFlattening >= 0.0)
    {
        if (peErr)
            *peErr = ZEKERR_NONE;
        return dfInvFlattening;
    }
    if (peErr)
        *peErr = ZEKERR_FAILURE;
    return 298.257223563;
}

double ZEKSpatialReference::GetSemiMinor(ZEKErrorCode *peErr) const
{
    const double dfSemiMajor = GetSemiMajor(peErr);
    const double dfInvFlattening = GetInvFlattening(peErr);
    return ZSRCalcSemiMinorFromInvFlattening(dfSemiMajor, dfInvFlattening);
}

double ZEKSpatialReference::GetSquaredEccentricity() const
{
    d->SyncCrsFromNodes();
    double dfInvFlattening = -1.0;
    if (!ZSRGetEllipsoidParameters(d->m_pj_crs, nullptr, &dfInvFlattening))
        return -1.0;
    if (!(dfInvFlattening >= 0.0))
        return -1.0;
    if (dfInvFlattening == 0.0)
        return 0.0;
    if (dfInvFlattening < 0.5)
        return -1.0;
    return 2.0 / dfInvFlattening - 1.0 / (dfInvFlattening * dfInvFlattening);
}

double ZEKSpatialReference::GetEccentricity() const
{
    const double dfSquared = GetSquaredEccentricity();
    if (dfSquared < 0.0)
        return -1.0;
    return sqrt(dfSquared);
}

ZEKErrorCode ZEKSpatialReference::GetTOWGS84(double *padfCoeff,
                                             int nCoeffCount) const
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr || d->m_pjType != PJ_TYPE_BOUND_CRS)
        return ZEKERR_FAILURE;

    for (int i = 0; i < nCoeffCount; i++)
        padfCoeff[i] = 0.0;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    PJ *transformation = proj_crs_get_coordoperation(ctx, d->m_pj_crs);
    if (transformation == nullptr)
        return ZEKERR_FAILURE;
    const int bOK = proj_coordoperation_get_towgs84_values(
        ctx, transformation, padfCoeff, nCoeffCount, false);
    proj_destroy(transformation);
    return bOK ? ZEKERR_NONE : ZEKERR_FAILURE;
}

double ZSRCalcSemiMinorFromInvFlattening(double dfSemiMajor,
                                         double dfInvFlattening)
{
    if (fabs(dfInvFlattening) < 1e-12)  // a sphere
        return dfSemiMajor;
    if (dfSemiMajor <= 0.0 || dfInvFlattening <= 1.0)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "ZSRCalcSemiMinorFromInvFlattening(): Wrong input values");
        return dfSemiMajor;
    }
    return dfSemiMajor * (1.0 - 1.0 / dfInvFlattening);
}

/* ------------------------------------------------------------------------ */
/*      Projection parameters                                               */
/* ------------------------------------------------------------------------ */

int ZEKSpatialReference::FindProjParm(const char *pszParameter,
                                      const ZEK_SRSNode *poPROJCS) const
{
    if (poPROJCS == nullptr)
        poPROJCS = GetAttrNode("PROJCS");
    if (poPROJCS == nullptr)
        return -1;

    for (int iChild = 0; iChild < poPROJCS->GetChildCount(); iChild++)
    {
        const ZEK_SRSNode *poParameter = poPROJCS->GetChild(iChild);
        if (EQUAL(poParameter->GetValue(), "PARAMETER") &&
            poParameter->GetChildCount() >= 2 &&
            EQUAL(poPROJCS->GetChild(iChild)->GetChild(0)->GetValue(),
                  pszParameter))
        {
            return iChild;
        }
    }

    // Methods name some parameters after their centre.
    if (EQUAL(pszParameter, "latitude_of_origin"))
        return FindProjParm("latitude_of_center", poPROJCS);
    if (EQUAL(pszParameter, "central_meridian"))
    {
        const int iChild = FindProjParm("longitude_of_center", poPROJCS);
        if (iChild != -1)
            return iChild;
        return FindProjParm("longitude_of_origin", poPROJCS);
    }
    return -1;
}

double ZEKSpatialReference::GetProjParmInternal(const char *pszName,
                                                double dfDefaultValue,
                                                ZEKErrorCode *peErr,
                                                bool *pbFound) const
{
    *pbFound = false;
    *peErr = ZEKERR_NONE;
    d->SyncCrsFromNodes();
    GetRoot();

    const ZEK_SRSNode *poPROJCS =
        GetAttrNode(d->m_bNodesWKT2 ? "CONVERSION" : "PROJCS");
    if (poPROJCS)
    {
        const int iChild = FindProjParm(pszName, poPROJCS);
        if (iChild >= 0)
        {
            *pbFound = true;
            return QOXAtof(poPROJCS->GetChild(iChild)->GetChild(1)->GetValue());
        }
    }

    // A projected CRS with ellipsoidal height: its 2D form holds the
    // parameters.
    if (IsProjected() && GetAxesCount() == 3)
    {
        std::unique_ptr<ZEKSpatialReference> poSRS2D(Clone());
        if (poSRS2D->DemoteTo2D(nullptr) == ZEKERR_NONE &&
            poSRS2D->GetAxesCount() == 2)
        {
            const double dfValue =
                poSRS2D->GetProjParmInternal(pszName, dfDefaultValue, peErr,
                                             pbFound);
            if (*pbFound)
                return dfValue;
        }
    }

    *peErr = ZEKERR_FAILURE;
    return dfDefaultValue;
}

double ZEKSpatialReference::GetProjParm(const char *pszName,
                                        double dfDefaultValue,
                                        ZEKErrorCode *peErr) const
{
    ZEKErrorCode eErr = ZEKERR_NONE;
    bool bFound = false;
    const double dfValue =
        GetProjParmInternal(pszName, dfDefaultValue, &eErr, &bFound);
    if (peErr)
        *peErr = eErr;
    return dfValue;
}

void ZEKSpatialReference::GetNormInfo() const
{
    if (d->m_bNormInfoSet)
        return;
    d->m_bNormInfoSet = TRUE;

    d->m_dfFromGreenwich = GetPrimeMeridian(nullptr);
    d->m_dfToMeter = GetLinearUnits(nullptr);
    d->m_dfToDegrees = GetAngularUnits(nullptr) / ZSRDegreeToRadianFactor();
    if (fabs(d->m_dfToDegrees - 1.0) < 0.000000001)
        d->m_dfToDegrees = 1.0;
}

double ZEKSpatialReference::GetNormProjParm(const char *pszName,
                                            double dfDefaultValue,
                                            ZEKErrorCode *peErr) const
{
    GetNormInfo();
    d->SyncCrsFromNodes();
    GetRoot();

    ZEKErrorCode eErr = ZEKERR_NONE;
    bool bFound = false;
    double dfRawResult = GetProjParmInternal(pszName, dfDefaultValue, &eErr, &bFound);
    if (peErr)
        *peErr = eErr;
    if (eErr != ZEKERR_NONE)
        return dfDefaultValue;

    // A cache refreshed by the 3D fallback above leaves these in place.
    if (d->m_dfToDegrees != 1.0 && IsAngularParameter(pszName))
        dfRawResult *= d->m_dfToDegrees;
    if (d->m_dfToMeter != 1.0 && IsLinearParameter(pszName))
        dfRawResult *= d->m_dfToMeter;
    return dfRawResult;
}

/* ------------------------------------------------------------------------ */
/*      Axes and identifiers                                                */
/* ------------------------------------------------------------------------ */

int ZEKSpatialReference::GetAxesCount() const
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return 0;
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    if (d->m_pjType != PJ_TYPE_COMPOUND_CRS)
        return ZSRGetCsAxisCount(ctx, d->m_pj_crs);

    int nAxisCount = 0;
    for (int i = 0;; i++)
    {
        PJ *sub = ZSRGetSubCrs(ctx, d->m_pj_crs, i);
        if (sub == nullptr)
            break;
        nAxisCount += ZSRGetCsAxisCount(ctx, sub);
        proj_destroy(sub);
    }
    return nAxisCount;
}

const char *ZEKSpatialReference::GetAxis(const char *pszTargetKey, int iAxis,
                                         ZEKAxisOrientation *peOrientation,
                                         double *pdfConvUnit) const
{
    if (peOrientation)
        *peOrientation = ZAO_Other;
    if (pdfConvUnit)
        *pdfConvUnit = 0.0;

    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return nullptr;

    pszTargetKey = d->ResolveTargetKey(pszTargetKey);
    const ZEK_SRSNode *poNode = nullptr;
    if (pszTargetKey != nullptr)
    {
        poNode = GetAttrNode(pszTargetKey);
    }
    else if (iAxis >= 0 && iAxis <= 2)
    {
        PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
        ZSRBoundCrsUnwrapper oUnwrap(d.get());

        PJ *cs = nullptr;
        int iAxisInCs = iAxis;
        if (d->m_pjType == PJ_TYPE_COMPOUND_CRS)
        {
            PJ *sub0 = ZSRGetSubCrs(ctx, d->m_pj_crs, 0);
            cs = ZSRGetCoordinateSystem(ctx, sub0);
            proj_destroy(sub0);
            const int nSub0Count = cs ? proj_cs_get_axis_count(ctx, cs) : 0;
            if (iAxisInCs >= nSub0Count)
            {
                proj_destroy(cs);
                iAxisInCs -= nSub0Count;
                PJ *sub1 = ZSRGetSubCrs(ctx, d->m_pj_crs, 1);
                cs = ZSRGetCoordinateSystem(ctx, sub1);
                proj_destroy(sub1);
            }
        }
        else
        {
            cs = ZSRGetCoordinateSystem(ctx, d->m_pj_crs);
        }

        if (cs)
        {
            const char *pszName = nullptr;
            const char *pszOrientation = nullptr;
            double dfConvFactor = 0.0;
            int bOK;
            {
                ZSRQuietErrorScope oQuiet;
                bOK = proj_cs_get_axis_info(ctx, cs, iAxisInCs, &pszName,
                                            nullptr, &pszOrientation,
                                            &dfConvFactor, nullptr, nullptr,
                                            nullptr);
            }
            if (bOK)
            {
                if (pdfConvUnit)
                    *pdfConvUnit = dfConvFactor;
                if (pszName && pszOrientation)
                {
                    d->m_osAxisName[iAxis] = pszName;
                    if (peOrientation)
                    {
                        bool bKnown = false;
                        const ZEKAxisOrientation eOrientation =
                            ZSRDirectionToOrientation(pszOrientation, &bKnown);
                        // PROJ's OTHER-like directions ("geocentricX"...)
                        // stay at 0.
                        *peOrientation = bKnown ? eOrientation : ZAO_Other;
                    }
                    proj_destroy(cs);
                    return d->m_osAxisName[iAxis].c_str();
                }
            }
            proj_destroy(cs);
        }
        oUnwrap.Rewrap();
        poNode = GetRoot();
    }
    else
    {
        poNode = GetRoot();
    }

    if (poNode == nullptr)
        return nullptr;

    for (int iChild = 0; iChild < poNode->GetChildCount(); iChild++)
    {
        const ZEK_SRSNode *poChild = poNode->GetChild(iChild);
        if (!EQUAL(poChild->GetValue(), "AXIS"))
            continue;
        if (iAxis == 0)
        {
            if (poChild->GetChildCount() < 2)
                return nullptr;
            if (peOrientation)
            {
                const char *pszOrientation = poChild->GetChild(1)->GetValue();
                bool bKnown = false;
                const ZEKAxisOrientation eOrientation =
                    ZSRDirectionToOrientation(pszOrientation, &bKnown);
                if (bKnown)
                    *peOrientation = eOrientation;
                else
                    QOXDebug("ZSR", "Unrecognized orientation value '%s'.",
                             pszOrientation);
            }
            return poChild->GetChild(0)->GetValue();
        }
        iAxis--;
    }
    return nullptr;
}

const char *ZEKSpatialReference::GetAuthorityInternal(const char *pszTargetKey,
                                                      bool bCode) const
{
    d->SyncCrsFromNodes();
    const char *pszInputTargetKey = pszTargetKey;
    pszTargetKey = d->ResolveTargetKey(pszTargetKey);
    if (pszTargetKey == nullptr)
    {
        if (d->m_pj_crs == nullptr)
            return nullptr;
        ZSRBoundCrsUnwrapper oUnwrap(d.get());
        const char *pszRet = d->m_pj_crs == nullptr ? nullptr
                             : bCode ? proj_get_id_code(d->m_pj_crs, 0)
                                     : proj_get_id_auth_name(d->m_pj_crs, 0);
        // A 3D projected CRS read from a COMPD_CS may carry its identifier
        // only in the WKT1 view.
        if (pszRet == nullptr && d->m_pjType == PJ_TYPE_PROJECTED_CRS &&
            ZSRGetCsAxisCount(ZSRGetThreadProjContext(), d->m_pj_crs) == 3)
            pszTargetKey = pszInputTargetKey;
        // The source of a bound CRS is destroyed by the rewrap: its text
        // is kept by the object.
        if (pszRet != nullptr && d->IsUnwrapped())
        {
            std::string &osKept = d->m_osRootAuthority[bCode ? 1 : 0];
            osKept = pszRet;
            pszRet = osKept.c_str();
        }
        oUnwrap.Rewrap();
        if (pszRet != nullptr || pszTargetKey == nullptr)
            return pszRet;
    }

    const ZEK_SRSNode *poNode = GetAttrNode(pszTargetKey);
    if (poNode == nullptr)
        return nullptr;
    const int iAuthority = poNode->FindChild("AUTHORITY");
    if (iAuthority < 0)
        return nullptr;
    const ZEK_SRSNode *poAuthority = poNode->GetChild(iAuthority);
    if (poAuthority->GetChildCount() < 2)
        return nullptr;
    return poAuthority->GetChild(bCode ? 1 : 0)->GetValue();
}

const char *ZEKSpatialReference::GetAuthorityName(const char *pszTargetKey) const
{
    return GetAuthorityInternal(pszTargetKey, false);
}

const char *ZEKSpatialReference::GetAuthorityCode(const char *pszTargetKey) const
{
    return GetAuthorityInternal(pszTargetKey, true);
}

char *ZEKSpatialReference::GetOGCURN() const
{
    const char *pszAuthName = GetAuthorityName(nullptr);
    const char *pszAuthCode = GetAuthorityCode(nullptr);
    if (pszAuthName && pszAuthCode)
    {
        const std::string osURN =
            std::string("urn:ogc:def:crs:") + pszAuthName + "::" + pszAuthCode;
        return QOXStrdup(osURN.c_str());
    }
    if (d->m_pjType != PJ_TYPE_COMPOUND_CRS || d->m_pj_crs == nullptr)
        return nullptr;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    std::string osURN;
    PJ *horiz;
    PJ *vert;
    {
        ZSRQuietErrorScope oQuiet;
        horiz = proj_crs_get_sub_crs(ctx, d->m_pj_crs, 0);
        vert = proj_crs_get_sub_crs(ctx, d->m_pj_crs, 1);
    }
    if (horiz && vert)
    {
        const char *pszHorizAuthName = proj_get_id_auth_name(horiz, 0);
        const char *pszHorizAuthCode = proj_get_id_code(horiz, 0);
        const char *pszVertAuthName = proj_get_id_auth_name(vert, 0);
        const char *pszVertAuthCode = proj_get_id_code(vert, 0);
        if (pszHorizAuthName && pszHorizAuthCode && pszVertAuthName &&
            pszVertAuthCode)
        {
            osURN = std::string("urn:ogc:def:crs,crs:") + pszHorizAuthName +
                    "::" + pszHorizAuthCode + ",crs:" + pszVertAuthName +
                    "::" + pszVertAuthCode;
        }
    }
    proj_destroy(horiz);
    proj_destroy(vert);
    return osURN.empty() ? nullptr : QOXStrdup(osURN.c_str());
}

int ZEKSpatialReference::GetUTMZone(int *pbNorth) const
{
    if (IsProjected() && GetAxesCount() == 3)
    {
        std::unique_ptr<ZEKSpatialReference> poSRS2D(Clone());
        if (poSRS2D->DemoteTo2D(nullptr) != ZEKERR_NONE ||
            poSRS2D->GetAxesCount() == 3)
            return 0;
        return poSRS2D->GetUTMZone(pbNorth);
    }

    const char *pszProjection = GetAttrValue("PROJECTION");
    if (pszProjection == nullptr || !EQUAL(pszProjection, "Transverse_Mercator"))
        return 0;

    if (GetNormProjParm("latitude_of_origin", 0.0) != 0.0)
        return 0;

    ZEKErrorCode eErr = ZEKERR_NONE;
    bool bFound = false;
    const double dfScale = GetProjParmInternal("scale_factor", 1.0, &eErr, &bFound);
    if (!bFound || dfScale != 0.9996)
        return 0;

    if (fabs(GetNormProjParm("false_easting", 0.0) - 500000.0) > 0.001)
        return 0;

    const double dfFalseNorthing = GetNormProjParm("false_northing", 0.0);
    if (dfFalseNorthing != 0.0 && fabs(dfFalseNorthing - 10000000.0) > 0.001)
        return 0;
    if (pbNorth)
        *pbNorth = (dfFalseNorthing == 0.0);

    const double dfCentralMeridian = GetNormProjParm("central_meridian", 0.0);
    if (dfCentralMeridian < -177.00001 || dfCentralMeridian > 177.000001)
        return 0;

    const double dfZone = (dfCentralMeridian + 186.0) / 6.0;
    if (std::isnan(dfZone) ||
        fabs(dfZone - static_cast<int>(dfZone) - 0.5) > 0.00001)
        return 0;
    return static_cast<int>(dfZone);
}

bool ZEKSpatialReference::GetAreaOfUse(double *pdfWestLongitudeDeg,
                                       double *pdfSouthLatitudeDeg,
                                       double *pdfEastLongitudeDeg,
                                       double *pdfNorthLatitudeDeg,
                                       const char **ppszAreaName) const
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return false;
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    const char *pszAreaName = nullptr;
    const bool bSuccess =
        proj_get_area_of_use(ZSRGetThreadProjContext(), d->m_pj_crs,
                             pdfWestLongitudeDeg, pdfSouthLatitudeDeg,
                             pdfEastLongitudeDeg, pdfNorthLatitudeDeg,
                             &pszAreaName) != 0;
    d->m_osAreaName = pszAreaName ? pszAreaName : "";
    if (ppszAreaName)
        *ppszAreaName = d->m_osAreaName.c_str();
    return bSuccess;
}
