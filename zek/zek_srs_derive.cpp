/*
 * zek_srs_derive.cpp: CRSs derived from a spatial reference through PROJ:
 * its geographic part, the geodetic part of another reference put into
 * this one, the change between 2D and 3D, and the binding to WGS 84 by a
 * transformation guessed from the PROJ database.
 */
#include "zek_spatialref_p.h"

#include <proj_experimental.h>

#include <memory>

#include "qox_error.h"

namespace
{

/* The datum of a CRS, or its datum ensemble when it has no datum; null when
 * it has neither. */
PJ *ZSRGetDatumOrEnsemble(PJ_CONTEXT *ctx, const PJ *crs)
{
    ZSRQuietErrorScope oQuiet;
    PJ *datum = proj_crs_get_datum(ctx, crs);
    if (datum == nullptr)
        datum = proj_crs_get_datum_ensemble(ctx, crs);
    return datum;
}

}  // namespace

ZEKSpatialReference *ZEKSpatialReference::CloneGeogCS() const
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr || d->m_pjType == PJ_TYPE_ENGINEERING_CRS)
        return nullptr;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    PJ *geodCRS = proj_crs_get_geodetic_crs(ctx, d->m_pj_crs);
    if (geodCRS == nullptr)
        return nullptr;

    if (d->m_pjType == PJ_TYPE_BOUND_CRS)
    {
        // Keep the way to WGS 84 that the CRS carries.
        ZSRUniquePJ target(proj_get_target_crs(ctx, d->m_pj_crs));
        ZSRUniquePJ co(proj_crs_get_coordoperation(ctx, d->m_pj_crs));
        PJ *bound = target && co ? proj_crs_create_bound_crs(ctx, geodCRS,
                                                             target.get(), co.get())
                                 : nullptr;
        proj_destroy(geodCRS);
        geodCRS = bound;
        if (geodCRS == nullptr)
            return nullptr;
    }

    if (proj_get_type(geodCRS) == PJ_TYPE_GEOCENTRIC_CRS)
    {
        ZSRUniquePJ datum(ZSRGetDatumOrEnsemble(ctx, geodCRS));
        if (datum)
        {
            ZSRUniquePJ cs(proj_create_ellipsoidal_2D_cs(
                ctx, PJ_ELLPS2D_LATITUDE_LONGITUDE, nullptr, 0.0));
            PJ *geogCRS = proj_create_geographic_crs_from_datum(
                ctx, "unnamed", datum.get(), cs.get());
            if (geogCRS)
            {
                proj_destroy(geodCRS);
                geodCRS = geogCRS;
            }
        }
    }

    auto *poNew = new ZEKSpatialReference();
    poNew->d->SetCrsObject(geodCRS);
    if (d->m_axisMappingStrategy == ZAMS_TRADITIONAL_GIS_ORDER)
        poNew->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    return poNew;
}

ZEKErrorCode ZEKSpatialReference::CopyGeogCSFrom(const ZEKSpatialReference *poSrcSRS)
{
    d->m_bNormInfoSet = FALSE;
    d->m_osAngularUnits.clear();
    d->m_dfAngularUnitToRadian = 0.0;
    d->m_osPrimeMeridianName.clear();
    d->m_dfFromGreenwich = 0.0;

    d->SyncCrsFromNodes();
    if (poSrcSRS == nullptr)
        return ZEKERR_FAILURE;
    poSrcSRS->d->SyncCrsFromNodes();
    if (poSrcSRS->d->m_pj_crs == nullptr)
        return ZEKERR_FAILURE;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    ZSRUniquePJ geodCRS(proj_crs_get_geodetic_crs(ctx, poSrcSRS->d->m_pj_crs));
    if (!geodCRS)
        return ZEKERR_FAILURE;

    PJ *pjNew = nullptr;
    if (d->m_pjType == PJ_TYPE_GEOCENTRIC_CRS)
    {
        ZSRUniquePJ datum(ZSRGetDatumOrEnsemble(ctx, geodCRS.get()));
        if (!datum)
            return ZEKERR_FAILURE;
        const char *pszUnitName = nullptr;
        const double dfToMeter = GetLinearUnits(&pszUnitName);
        const std::string osUnitName(pszUnitName ? pszUnitName : "");
        pjNew = proj_create_geocentric_crs_from_datum(
            ctx, proj_get_name(d->m_pj_crs), datum.get(),
            pszUnitName ? osUnitName.c_str() : nullptr, dfToMeter);
    }
    else if (d->m_pjType == PJ_TYPE_PROJECTED_CRS)
    {
        pjNew = proj_crs_alter_geodetic_crs(ctx, d->m_pj_crs, geodCRS.get());
    }
    else
    {
        pjNew = proj_clone(ctx, geodCRS.get());
    }
    d->SetCrsObject(pjNew);

    if (poSrcSRS->d->m_pjType == PJ_TYPE_BOUND_CRS && d->m_pj_crs)
    {
        ZSRUniquePJ target(proj_get_target_crs(ctx, poSrcSRS->d->m_pj_crs));
        ZSRUniquePJ co(proj_crs_get_coordoperation(ctx, poSrcSRS->d->m_pj_crs));
        if (target && co)
            d->SetCrsObject(proj_crs_create_bound_crs(ctx, d->m_pj_crs,
                                                      target.get(), co.get()));
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::DemoteTo2D(const char *pszName)
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return ZEKERR_FAILURE;
    PJ *pj2D =
        proj_crs_demote_to_2D(ZSRGetThreadProjContext(), pszName, d->m_pj_crs);
    if (pj2D == nullptr)
        return ZEKERR_FAILURE;
    d->SetCrsObject(pj2D, true);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::PromoteTo3D(const char *pszName)
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return ZEKERR_FAILURE;
    PJ *pj3D =
        proj_crs_promote_to_3D(ZSRGetThreadProjContext(), pszName, d->m_pj_crs);
    if (pj3D == nullptr)
        return ZEKERR_FAILURE;
    d->SetCrsObject(pj3D, true);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::AddGuessedTOWGS84()
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return ZEKERR_FAILURE;
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    ZSRUniquePJ pjBound(
        ZSRAddTOWGS84Augmentation(ctx, d->m_pj_crs, false, true));
    if (!pjBound)
        return ZEKERR_FAILURE;

    // PROJ gives the CRS back unbound when the database has no single
    // transformation to WGS 84 for it: nothing was guessed.
    bool bBound = proj_get_type(pjBound.get()) == PJ_TYPE_BOUND_CRS;
    if (!bBound && proj_get_type(pjBound.get()) == PJ_TYPE_COMPOUND_CRS)
    {
        ZSRQuietErrorScope oQuiet;
        ZSRUniquePJ horiz(proj_crs_get_sub_crs(ctx, pjBound.get(), 0));
        bBound = horiz && proj_get_type(horiz.get()) == PJ_TYPE_BOUND_CRS;
    }
    if (!bBound)
        return ZEKERR_FAILURE;
    d->SetCrsObject(pjBound.release(), true);
    return ZEKERR_NONE;
}
