/*
 * zek_srs_build.cpp: spatial references built from parts: geographic CRSs
 * from datum values or well-known names, the binding to WGS 84 by seven
 * parameters, vertical, compound, local, geocentric and rotated-pole CRSs,
 * and the removal of the vertical part.
 *
 * Every builder works on the PROJ CRS through PROJ's factories; the node
 * tree is rebuilt from the result when next asked for. A builder whose
 * PROJ factory fails leaves the reference as it was and returns a failure,
 * so that a rejected definition never passes for a built one.
 */
#include "zek_spatialref_p.h"

#include <proj_experimental.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qox_conv.h"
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

    poHorizSRS->d->SyncCrsFromNodes();
    poVertSRS->d->SyncCrsFromNodes();
    PJ *pjCompound = proj_create_compound_crs(ZSRGetThreadProjContext(), pszName,
                                              poHorizSRS->d->m_pj_crs,
                                              poVertSRS->d->m_pj_crs);
    if (pjCompound == nullptr)
        return ZEKERR_FAILURE;
    Clear();
    d->SetCrsObject(pjCompound);
    return ZEKERR_NONE;
}

namespace
{

bool ZSRIsGeographicType(PJ_TYPE eType)
{
    return eType == PJ_TYPE_GEOGRAPHIC_2D_CRS ||
           eType == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

/* Type of the CRS, that of its source for a bound CRS. */
PJ_TYPE ZSRTypeLookingThroughBound(PJ_CONTEXT *ctx, const PJ *crs)
{
    if (crs == nullptr)
        return PJ_TYPE_UNKNOWN;
    const PJ_TYPE eType = proj_get_type(crs);
    if (eType != PJ_TYPE_BOUND_CRS)
        return eType;
    ZSRUniquePJ source(proj_get_source_crs(ctx, crs));
    return source ? proj_get_type(source.get()) : PJ_TYPE_UNKNOWN;
}

/* The datum of a CRS, else its datum ensemble; null when it has neither. */
PJ *ZSRDatumOrEnsemble(PJ_CONTEXT *ctx, const PJ *crs)
{
    ZSRQuietErrorScope oQuiet;
    PJ *datum = proj_crs_get_datum(ctx, crs);
    if (datum == nullptr)
        datum = proj_crs_get_datum_ensemble(ctx, crs);
    return datum;
}

/* The seven parameters of a Position Vector transformation, in the order
 * of the EPSG method. */
struct ZSRTOWGS84Param
{
    const char *pszName;
    const char *pszCode;
    const char *pszUnit;
    double dfUnitFactor;
    PJ_UNIT_TYPE eUnitType;
};

constexpr double ZSR_ARC_SECOND_IN_RADIANS = 4.84813681109536e-06;

const ZSRTOWGS84Param gasTOWGS84Params[7] = {
    {"X-axis translation", "8605", "metre", 1.0, PJ_UT_LINEAR},
    {"Y-axis translation", "8606", "metre", 1.0, PJ_UT_LINEAR},
    {"Z-axis translation", "8607", "metre", 1.0, PJ_UT_LINEAR},
    {"X-axis rotation", "8608", "arc-second", ZSR_ARC_SECOND_IN_RADIANS,
     PJ_UT_ANGULAR},
    {"Y-axis rotation", "8609", "arc-second", ZSR_ARC_SECOND_IN_RADIANS,
     PJ_UT_ANGULAR},
    {"Z-axis rotation", "8610", "arc-second", ZSR_ARC_SECOND_IN_RADIANS,
     PJ_UT_ANGULAR},
    {"Scale difference", "8611", "parts per million", 1e-6, PJ_UT_SCALE},
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Geographic CRS                                                      */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::SetGeogCS(
    const char *pszGeogName, const char *pszDatumName,
    const char *pszEllipsoidName, double dfSemiMajor, double dfInvFlattening,
    const char *pszPMName, double dfPMOffset, const char *pszAngularUnits,
    double dfConvertToRadians)
{
    // The cached answers of the unit and prime meridian queries describe
    // the CRS about to be replaced.
    d->m_bNormInfoSet = FALSE;
    d->m_osAngularUnits.clear();
    d->m_dfAngularUnitToRadian = 0.0;
    d->m_osPrimeMeridianName.clear();
    d->m_dfFromGreenwich = 0.0;

    d->SyncCrsFromNodes();
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();

    if (ZSRTypeLookingThroughBound(ctx, d->m_pj_crs) == PJ_TYPE_GEOCENTRIC_CRS)
    {
        ZEKSpatialReference oGeogCRS;
        oGeogCRS.SetGeogCS(pszGeogName, pszDatumName, pszEllipsoidName,
                           dfSemiMajor, dfInvFlattening, pszPMName, dfPMOffset,
                           pszAngularUnits, dfConvertToRadians);
        return CopyGeogCSFrom(&oGeogCRS);
    }

    ZSRUniquePJ cs(proj_create_ellipsoidal_2D_cs(
        ctx, PJ_ELLPS2D_LATITUDE_LONGITUDE, pszAngularUnits, dfConvertToRadians));
    PJ *pjGeogCRS = proj_create_geographic_crs(
        ctx, pszGeogName, pszDatumName, pszEllipsoidName, dfSemiMajor,
        dfInvFlattening, pszPMName, dfPMOffset, nullptr, 0.0, cs.get());
    if (pjGeogCRS == nullptr)
        return ZEKERR_FAILURE;

    if (d->m_pj_crs == nullptr || ZSRIsGeographicType(d->m_pjType))
    {
        d->SetCrsObject(pjGeogCRS);
    }
    else if (d->m_pjType == PJ_TYPE_PROJECTED_CRS)
    {
        PJ *pjNew = proj_crs_alter_geodetic_crs(ctx, d->m_pj_crs, pjGeogCRS);
        proj_destroy(pjGeogCRS);
        if (pjNew == nullptr)
            return ZEKERR_FAILURE;
        d->SetCrsObject(pjNew);
    }
    else
    {
        // A bound, compound, vertical or engineering CRS has no place for
        // the geographic CRS.
        proj_destroy(pjGeogCRS);
    }
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      TOWGS84                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::SetTOWGS84(double dfDX, double dfDY,
                                             double dfDZ, double dfEX,
                                             double dfEY, double dfEZ,
                                             double dfPPM)
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return ZEKERR_FAILURE;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    if (d->m_pjType == PJ_TYPE_BOUND_CRS)
    {
        // The new parameters replace the old binding.
        PJ *pjSource = proj_get_source_crs(ctx, d->m_pj_crs);
        if (pjSource == nullptr)
            return ZEKERR_FAILURE;
        d->SetCrsObject(pjSource);
    }

    ZSRUniquePJ geodCRS;
    {
        ZSRQuietErrorScope oQuiet;
        geodCRS.reset(proj_crs_get_geodetic_crs(ctx, d->m_pj_crs));
    }
    if (!geodCRS)
        return ZEKERR_FAILURE;

    const PJ_TYPE eGeodType = proj_get_type(geodCRS.get());
    const char *pszTargetCode = "4978";
    const char *pszMethodCode = "1033";
    const char *pszMethodName =
        "Position Vector transformation (geocentric domain)";
    if (eGeodType == PJ_TYPE_GEOGRAPHIC_2D_CRS)
    {
        pszTargetCode = "4326";
        pszMethodCode = "9606";
        pszMethodName = "Position Vector transformation (geog2D domain)";
    }
    else if (eGeodType == PJ_TYPE_GEOGRAPHIC_3D_CRS)
    {
        pszTargetCode = "4979";
        pszMethodCode = "1037";
        pszMethodName = "Position Vector transformation (geog3D domain)";
    }

    ZSRUniquePJ target(proj_create_from_database(
        ctx, "EPSG", pszTargetCode, PJ_CATEGORY_CRS, false, nullptr));
    if (!target)
        return ZEKERR_FAILURE;

    const double adfValues[7] = {dfDX, dfDY, dfDZ, dfEX, dfEY, dfEZ, dfPPM};
    PJ_PARAM_DESCRIPTION asParams[7];
    for (int i = 0; i < 7; i++)
    {
        asParams[i].name = gasTOWGS84Params[i].pszName;
        asParams[i].auth_name = "EPSG";
        asParams[i].code = gasTOWGS84Params[i].pszCode;
        asParams[i].value = adfValues[i];
        asParams[i].unit_name = gasTOWGS84Params[i].pszUnit;
        asParams[i].unit_conv_factor = gasTOWGS84Params[i].dfUnitFactor;
        asParams[i].unit_type = gasTOWGS84Params[i].eUnitType;
    }

    ZSRUniquePJ transformation(proj_create_transformation(
        ctx, "Transformation to WGS84", nullptr, nullptr, geodCRS.get(),
        target.get(), nullptr, pszMethodName, "EPSG", pszMethodCode, 7,
        asParams, -1.0));
    if (!transformation)
        return ZEKERR_FAILURE;

    PJ *pjBound = proj_crs_create_bound_crs(ctx, d->m_pj_crs, target.get(),
                                            transformation.get());
    if (pjBound == nullptr)
        return ZEKERR_FAILURE;
    d->SetCrsObject(pjBound);
    return ZEKERR_NONE;
}

bool ZEKSpatialReference::StripTOWGS84IfKnownDatum()
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr || d->m_pjType != PJ_TYPE_BOUND_CRS)
        return false;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    ZSRUniquePJ source(proj_get_source_crs(ctx, d->m_pj_crs));
    if (!source || proj_get_type(source.get()) == PJ_TYPE_COMPOUND_CRS)
        return false;

    if (proj_get_id_code(source.get(), 0) == nullptr)
    {
        ZSRUniquePJ datum(ZSRDatumOrEnsemble(ctx, source.get()));
        if (!datum)
            return false;
        if (proj_get_id_code(datum.get(), 0) == nullptr)
        {
            // A datum known to the database by its exact name needs no
            // parameters of its own.
            const char *pszDatumName = proj_get_name(datum.get());
            if (pszDatumName == nullptr || EQUAL(pszDatumName, "unknown"))
                return false;
            const PJ_TYPE eType = PJ_TYPE_GEODETIC_REFERENCE_FRAME;
            PJ_OBJ_LIST *list;
            {
                ZSRQuietErrorScope oQuiet;
                list = proj_create_from_name(ctx, nullptr, pszDatumName, &eType,
                                             1, false, 1, nullptr);
            }
            const bool bKnown = list != nullptr && proj_list_get_count(list) == 1;
            proj_list_destroy(list);
            if (!bKnown)
                return false;
        }
    }

    d->SetCrsObject(source.release());
    return true;
}

bool ZEKSpatialReference::StripTOWGS84IfKnownDatumAndAllowed()
{
    if (QOXTestBool(QOXGetConfigOption("ZSR_STRIP_TOWGS84", "YES")) &&
        StripTOWGS84IfKnownDatum())
    {
        QOXDebug("ZSR", "TOWGS84 information has been removed. It can be kept "
                        "by setting the ZSR_STRIP_TOWGS84 configuration option "
                        "to NO");
        return true;
    }
    return false;
}

/* ------------------------------------------------------------------------ */
/*      Vertical, local and geocentric CRSs                                 */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::SetVertCS(const char *pszVertCSName,
                                            const char *pszVertDatumName,
                                            int /* nVertDatumType */)
{
    d->SyncCrsFromNodes();
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    PJ *pjResult =
        proj_create_vertical_crs(ctx, pszVertCSName, pszVertDatumName, nullptr, 0.0);
    if (pjResult && (IsProjected() || IsGeographic()))
    {
        PJ *pjCompound =
            proj_create_compound_crs(ctx, nullptr, d->m_pj_crs, pjResult);
        proj_destroy(pjResult);
        pjResult = pjCompound;
    }
    if (pjResult == nullptr)
        return ZEKERR_FAILURE;
    d->SetCrsObject(pjResult);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::SetLocalCS(const char *pszName)
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs != nullptr && d->m_pjType != PJ_TYPE_ENGINEERING_CRS)
    {
        QOXDebug("ZEK",
                 "ZEKSpatialReference::SetLocalCS(%s) failed.  It appears an "
                 "incompatible object already exists.",
                 pszName ? pszName : "(null)");
        return ZEKERR_FAILURE;
    }
    PJ *pjLocal = proj_create_engineering_crs(ZSRGetThreadProjContext(), pszName);
    if (pjLocal == nullptr)
        return ZEKERR_FAILURE;
    d->SetCrsObject(pjLocal);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::SetGeocCS(const char *pszName)
{
    d->SyncCrsFromNodes();
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();

    PJ *pjNew = nullptr;
    if (d->m_pj_crs == nullptr)
    {
        pjNew = proj_create_geocentric_crs(
            ctx, pszName, "World Geodetic System 1984", "WGS 84", 6378137.0,
            298.257223563, "Greenwich", 0.0, "degree", ZSRDegreeToRadianFactor(),
            "Metre", 1.0);
    }
    else if (d->m_pjType == PJ_TYPE_GEOCENTRIC_CRS)
    {
        pjNew = proj_alter_name(ctx, d->m_pj_crs, pszName);
    }
    else if (ZSRIsGeographicType(d->m_pjType))
    {
        ZSRUniquePJ datum(ZSRDatumOrEnsemble(ctx, d->m_pj_crs));
        if (!datum)
            return ZEKERR_FAILURE;
        // The geocentric CRS on a geographic CRS's datum takes that CRS's
        // name.
        pjNew = proj_create_geocentric_crs_from_datum(
            ctx, proj_get_name(d->m_pj_crs), datum.get(), nullptr, 0.0);
    }
    else
    {
        QOXDebug("ZEK",
                 "ZEKSpatialReference::SetGeocCS(%s) failed.  It appears an "
                 "incompatible object already exists.",
                 pszName ? pszName : "(null)");
        return ZEKERR_FAILURE;
    }

    if (pjNew == nullptr)
        return ZEKERR_FAILURE;
    d->SetCrsObject(pjNew);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Rotated pole                                                        */
/* ------------------------------------------------------------------------ */

namespace
{

/* The derived geographic CRS of the conversion (taken over) over the
 * object's geographic 2D CRS, or null. */
PJ *ZSRDeriveGeographic(PJ_CONTEXT *ctx, const PJ *baseCRS, const char *pszName,
                        PJ *conv)
{
    ZSRUniquePJ convHolder(conv);
    if (conv == nullptr)
        return nullptr;
    ZSRUniquePJ cs(proj_crs_get_coordinate_system(ctx, baseCRS));
    if (!cs)
        return nullptr;
    return proj_create_derived_geographic_crs(ctx, pszName, baseCRS, conv,
                                              cs.get());
}

}  // namespace

ZEKErrorCode ZEKSpatialReference::SetDerivedGeogCRSWithPoleRotationGRIBConvention(
    const char *pszCRSName, double dfSouthPoleLat, double dfSouthPoleLon,
    double dfAxisRotation)
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr || d->m_pjType != PJ_TYPE_GEOGRAPHIC_2D_CRS)
        return ZEKERR_FAILURE;
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    PJ *pjDerived = ZSRDeriveGeographic(
        ctx, d->m_pj_crs, pszCRSName,
        proj_create_conversion_pole_rotation_grib_convention(
            ctx, dfSouthPoleLat, dfSouthPoleLon, dfAxisRotation, nullptr, 0.0));
    if (pjDerived == nullptr)
        return ZEKERR_FAILURE;
    d->SetCrsObject(pjDerived);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::SetDerivedGeogCRSWithPoleRotationNetCDFCFConvention(
    const char *pszCRSName, double dfGridNorthPoleLat, double dfGridNorthPoleLon,
    double dfNorthPoleGridLon)
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr || d->m_pjType != PJ_TYPE_GEOGRAPHIC_2D_CRS)
        return ZEKERR_FAILURE;
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    PJ *pjDerived = ZSRDeriveGeographic(
        ctx, d->m_pj_crs, pszCRSName,
        proj_create_conversion_pole_rotation_netcdf_cf_convention(
            ctx, dfGridNorthPoleLat, dfGridNorthPoleLon, dfNorthPoleGridLon,
            nullptr, 0.0));
    if (pjDerived == nullptr)
        return ZEKERR_FAILURE;
    d->SetCrsObject(pjDerived);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Dimension changes                                                   */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::StripVertical()
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return ZEKERR_NONE;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    ZSRUniquePJ compound;
    ZSRUniquePJ boundTarget;
    ZSRUniquePJ boundOperation;
    if (d->m_pjType == PJ_TYPE_BOUND_CRS)
    {
        compound.reset(proj_get_source_crs(ctx, d->m_pj_crs));
        boundTarget.reset(proj_get_target_crs(ctx, d->m_pj_crs));
        boundOperation.reset(proj_crs_get_coordoperation(ctx, d->m_pj_crs));
    }
    else
    {
        compound.reset(proj_clone(ctx, d->m_pj_crs));
    }
    if (!compound || proj_get_type(compound.get()) != PJ_TYPE_COMPOUND_CRS)
        return ZEKERR_NONE;

    PJ *pjHoriz;
    {
        ZSRQuietErrorScope oQuiet;
        pjHoriz = proj_crs_get_sub_crs(ctx, compound.get(), 0);
    }
    if (pjHoriz == nullptr)
        return ZEKERR_FAILURE;

    // A binding of the compound to a geodetic CRS applies to its horizontal
    // part as well; any other binding is given up with the vertical part.
    if (boundTarget && boundOperation)
    {
        const PJ_TYPE eTargetType = proj_get_type(boundTarget.get());
        if (eTargetType == PJ_TYPE_GEOCENTRIC_CRS ||
            ZSRIsGeographicType(eTargetType))
        {
            PJ *pjBound = proj_crs_create_bound_crs(
                ctx, pjHoriz, boundTarget.get(), boundOperation.get());
            proj_destroy(pjHoriz);
            pjHoriz = pjBound;
            if (pjHoriz == nullptr)
                return ZEKERR_FAILURE;
        }
    }

    d->SetCrsObject(pjHoriz);
    return ZEKERR_NONE;
}

void ZEKSpatialReference::UpdateCoordinateSystemFromGeogCRS()
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr || d->m_pjType != PJ_TYPE_PROJECTED_CRS)
        return;
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    if (ZSRGetCsAxisCount(ctx, d->m_pj_crs) == 3)
        return;

    ZSRUniquePJ geodCRS(proj_crs_get_geodetic_crs(ctx, d->m_pj_crs));
    if (!geodCRS)
        return;
    ZSRUniquePJ geodCS(ZSRGetCoordinateSystem(ctx, geodCRS.get()));
    ZSRUniquePJ projCS(ZSRGetCoordinateSystem(ctx, d->m_pj_crs));
    if (!geodCS || !projCS || proj_cs_get_axis_count(ctx, geodCS.get()) != 3 ||
        proj_cs_get_axis_count(ctx, projCS.get()) != 2)
        return;

    // Names and units are copied: PROJ's texts belong to the objects.
    struct AxisText
    {
        std::string osName, osAbbrev, osDirection, osUnitName;
        double dfFactor = 1.0;
    };
    AxisText asAxes[3];
    const auto ReadAxis = [ctx](const PJ *cs, int iAxis, AxisText &oAxis)
    {
        const char *pszName = nullptr;
        const char *pszAbbrev = nullptr;
        const char *pszDirection = nullptr;
        const char *pszUnitName = nullptr;
        proj_cs_get_axis_info(ctx, cs, iAxis, &pszName, &pszAbbrev,
                              &pszDirection, &oAxis.dfFactor, &pszUnitName,
                              nullptr, nullptr);
        oAxis.osName = pszName ? pszName : "";
        oAxis.osAbbrev = pszAbbrev ? pszAbbrev : "";
        oAxis.osDirection = pszDirection ? pszDirection : "";
        oAxis.osUnitName = pszUnitName ? pszUnitName : "";
    };
    ReadAxis(projCS.get(), 0, asAxes[0]);
    ReadAxis(projCS.get(), 1, asAxes[1]);
    ReadAxis(geodCS.get(), 2, asAxes[2]);

    PJ_AXIS_DESCRIPTION asDesc[3];
    for (int i = 0; i < 3; i++)
    {
        asDesc[i].name = const_cast<char *>(asAxes[i].osName.c_str());
        asDesc[i].abbreviation = const_cast<char *>(asAxes[i].osAbbrev.c_str());
        asDesc[i].direction = const_cast<char *>(asAxes[i].osDirection.c_str());
        asDesc[i].unit_name = const_cast<char *>(asAxes[i].osUnitName.c_str());
        asDesc[i].unit_conv_factor = asAxes[i].dfFactor;
        asDesc[i].unit_type = PJ_UT_LINEAR;
    }
    ZSRUniquePJ cs3D(proj_create_cs(ctx, PJ_CS_TYPE_CARTESIAN, 3, asDesc));
    ZSRUniquePJ conv(proj_crs_get_coordoperation(ctx, d->m_pj_crs));
    if (!cs3D || !conv)
        return;
    PJ *pjNew = proj_create_projected_crs(ctx, proj_get_name(d->m_pj_crs),
                                          geodCRS.get(), conv.get(), cs3D.get());
    if (pjNew)
        d->SetCrsObject(pjNew);
}
