/*
 * zek_srs_projections.cpp: projection builders. One call per method builds
 * the conversion with PROJ's factory and puts it under the reference's
 * geographic CRS; methods without such a call go through the node tree
 * (SetProjection, SetProjParm). Angles are in degrees and lengths in
 * metres: the factories get no unit names.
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

PJ_CONTEXT *Ctx()
{
    return ZSRGetThreadProjContext();
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Projected CRS and node-tree forms                                   */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::SetProjCS(const char *pszName)
{
    d->SyncCrsFromNodes();
    // A CRS bound to WGS 84 keeps its binding (and its datum) when it
    // becomes projected.
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    PJ_CONTEXT *ctx = Ctx();

    PJ *pjNew;
    if (d->m_pjType == PJ_TYPE_PROJECTED_CRS)
    {
        pjNew = proj_alter_name(ctx, d->m_pj_crs, pszName);
    }
    else
    {
        ZSRUniquePJ conv(proj_create_conversion(ctx, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, 0,
                                                nullptr));
        ZSRUniquePJ cs(proj_create_cartesian_2D_cs(
            ctx, PJ_CART2D_EASTING_NORTHING, nullptr, 0.0));
        pjNew = proj_create_projected_crs(ctx, pszName, d->GeodeticBaseForBuild(),
                                          conv.get(), cs.get());
    }
    if (pjNew == nullptr)
        return ZEKERR_FAILURE;
    d->SetCrsObject(pjNew, true);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::SetProjection(const char *pszProjection)
{
    // A geographic root becomes the base of the new PROJCS, with whatever
    // edits it carries.
    ZEK_SRSNode *poGeogCS = nullptr;
    ZEK_SRSNode *poRoot = GetRoot();
    if (poRoot != nullptr && EQUAL(poRoot->GetValue(), "GEOGCS"))
    {
        poGeogCS = poRoot;
        d->m_poRoot = nullptr;
    }

    if (GetAttrNode("PROJCS") == nullptr)
        SetNode("PROJCS", "unnamed");

    const ZEKErrorCode eErr = SetNode("PROJCS|PROJECTION", pszProjection);
    if (eErr != ZEKERR_NONE)
    {
        delete poGeogCS;
        return eErr;
    }

    if (poGeogCS != nullptr)
    {
        // The new PROJCS may already carry a copy of the base made from
        // the CRS; the detached node replaces it.
        poRoot = d->m_poRoot;
        const int iOldGeogCS = poRoot->FindChild("GEOGCS");
        if (iOldGeogCS != -1)
            poRoot->DestroyChild(iOldGeogCS);
        poGeogCS->RegisterListener(d->m_poListener);
        poRoot->InsertChild(poGeogCS, 1);
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::SetProjParm(const char *pszParmName,
                                              double dfValue)
{
    ZEK_SRSNode *poPROJCS = GetAttrNode("PROJCS");
    if (poPROJCS == nullptr)
        return ZEKERR_FAILURE;

    const std::string osValue = ZSRNodeNumberText(dfValue);
    for (int iChild = 0; iChild < poPROJCS->GetChildCount(); iChild++)
    {
        ZEK_SRSNode *poParam = poPROJCS->GetChild(iChild);
        if (EQUAL(poParam->GetValue(), "PARAMETER") &&
            poParam->GetChildCount() == 2 &&
            EQUAL(poParam->GetChild(0)->GetValue(), pszParmName))
        {
            poParam->GetChild(1)->SetValue(osValue.c_str());
            return ZEKERR_NONE;
        }
    }

    auto *poParam = new ZEK_SRSNode("PARAMETER");
    poPROJCS->AddChild(poParam);
    poParam->AddChild(new ZEK_SRSNode(pszParmName));
    poParam->AddChild(new ZEK_SRSNode(osValue.c_str()));
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::SetNormProjParm(const char *pszName,
                                                  double dfValue)
{
    GetNormInfo();
    if (d->m_dfToDegrees != 0.0 &&
        (d->m_dfToDegrees != 1.0 || d->m_dfFromGreenwich != 0.0) &&
        IsAngularParameter(pszName))
    {
        dfValue /= d->m_dfToDegrees;
    }
    else if (d->m_dfToMeter != 1.0 && d->m_dfToMeter != 0.0 &&
             IsLinearParameter(pszName))
    {
        dfValue /= d->m_dfToMeter;
    }
    return SetProjParm(pszName, dfValue);
}

ZEKErrorCode ZEKSpatialReference::SetTMVariant(const char *pszVariantName,
                                               double dfCenterLat,
                                               double dfCenterLong,
                                               double dfScale,
                                               double dfFalseEasting,
                                               double dfFalseNorthing)
{
    SetProjection(pszVariantName);
    SetNormProjParm("latitude_of_origin", dfCenterLat);
    SetNormProjParm("central_meridian", dfCenterLong);
    SetNormProjParm("scale_factor", dfScale);
    SetNormProjParm("false_easting", dfFalseEasting);
    SetNormProjParm("false_northing", dfFalseNorthing);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Per-method builders                                                 */
/* ------------------------------------------------------------------------ */

/* The factories take unit names and factors last; none means degree and
 * metre. */
#define ZSR_UNITS nullptr, 0.0, nullptr, 0.0

ZEKErrorCode ZEKSpatialReference::SetACEA(double dfStdP1, double dfStdP2,
                                          double dfCenterLat, double dfCenterLong,
                                          double dfFalseEasting,
                                          double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_albers_equal_area(
        Ctx(), dfCenterLat, dfCenterLong, dfStdP1, dfStdP2, dfFalseEasting,
        dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetAE(double dfCenterLat, double dfCenterLong,
                                        double dfFalseEasting,
                                        double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_azimuthal_equidistant(
        Ctx(), dfCenterLat, dfCenterLong, dfFalseEasting, dfFalseNorthing,
        ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetBonne(double dfStdP1, double dfCentralMeridian,
                                           double dfFalseEasting,
                                           double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_bonne(
        Ctx(), dfStdP1, dfCentralMeridian, dfFalseEasting, dfFalseNorthing,
        ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetCEA(double dfStdP1, double dfCentralMeridian,
                                         double dfFalseEasting,
                                         double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_lambert_cylindrical_equal_area(
        Ctx(), dfStdP1, dfCentralMeridian, dfFalseEasting, dfFalseNorthing,
        ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetCS(double dfCenterLat, double dfCenterLong,
                                        double dfFalseEasting,
                                        double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_cassini_soldner(
        Ctx(), dfCenterLat, dfCenterLong, dfFalseEasting, dfFalseNorthing,
        ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetEC(double dfStdP1, double dfStdP2,
                                        double dfCenterLat, double dfCenterLong,
                                        double dfFalseEasting,
                                        double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_equidistant_conic(
        Ctx(), dfCenterLat, dfCenterLong, dfStdP1, dfStdP2, dfFalseEasting,
        dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetEckert(int nVariation,
                                            double dfCentralMeridian,
                                            double dfFalseEasting,
                                            double dfFalseNorthing)
{
    using Factory = PJ *(*)(PJ_CONTEXT *, double, double, double, const char *,
                            double, const char *, double);
    static const Factory apfnFactories[6] = {
        proj_create_conversion_eckert_i,   proj_create_conversion_eckert_ii,
        proj_create_conversion_eckert_iii, proj_create_conversion_eckert_iv,
        proj_create_conversion_eckert_v,   proj_create_conversion_eckert_vi};
    if (nVariation < 1 || nVariation > 6)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unsupported Eckert variation (%d).",
                 nVariation);
        return ZEKERR_UNSUPPORTED_SRS;
    }
    return d->ReplaceConversion(apfnFactories[nVariation - 1](
        Ctx(), dfCentralMeridian, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetEckertIV(double dfCentralMeridian,
                                              double dfFalseEasting,
                                              double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_eckert_iv(
        Ctx(), dfCentralMeridian, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetEckertVI(double dfCentralMeridian,
                                              double dfFalseEasting,
                                              double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_eckert_vi(
        Ctx(), dfCentralMeridian, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetEquirectangular(double dfCenterLat,
                                                     double dfCenterLong,
                                                     double dfFalseEasting,
                                                     double dfFalseNorthing)
{
    if (dfCenterLat != 0.0)
    {
        // PROJ's method has no latitude of origin: the WKT1 form keeps it.
        SetProjection("Equirectangular");
        SetNormProjParm("latitude_of_origin", dfCenterLat);
        SetNormProjParm("central_meridian", dfCenterLong);
        SetNormProjParm("false_easting", dfFalseEasting);
        SetNormProjParm("false_northing", dfFalseNorthing);
        return ZEKERR_NONE;
    }
    return d->ReplaceConversion(proj_create_conversion_equidistant_cylindrical(
        Ctx(), 0.0, dfCenterLong, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetEquirectangular2(double dfCenterLat,
                                                      double dfCenterLong,
                                                      double dfStdParallel1,
                                                      double dfFalseEasting,
                                                      double dfFalseNorthing)
{
    if (dfCenterLat != 0.0)
    {
        SetProjection("Equirectangular");
        SetNormProjParm("latitude_of_origin", dfCenterLat);
        SetNormProjParm("central_meridian", dfCenterLong);
        SetNormProjParm("standard_parallel_1", dfStdParallel1);
        SetNormProjParm("false_easting", dfFalseEasting);
        SetNormProjParm("false_northing", dfFalseNorthing);
        return ZEKERR_NONE;
    }
    return d->ReplaceConversion(proj_create_conversion_equidistant_cylindrical(
        Ctx(), dfStdParallel1, dfCenterLong, dfFalseEasting, dfFalseNorthing,
        ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetGEOS(double dfCentralMeridian,
                                          double dfSatelliteHeight,
                                          double dfFalseEasting,
                                          double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_geostationary_satellite_sweep_y(
        Ctx(), dfCentralMeridian, dfSatelliteHeight, dfFalseEasting,
        dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetGH(double dfCentralMeridian,
                                        double dfFalseEasting,
                                        double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_goode_homolosine(
        Ctx(), dfCentralMeridian, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetGS(double dfCentralMeridian,
                                        double dfFalseEasting,
                                        double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_gall(
        Ctx(), dfCentralMeridian, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetGaussSchreiberTMercator(
    double dfCenterLat, double dfCenterLong, double dfScale,
    double dfFalseEasting, double dfFalseNorthing)
{
    return d->ReplaceConversion(
        proj_create_conversion_gauss_schreiber_transverse_mercator(
            Ctx(), dfCenterLat, dfCenterLong, dfScale, dfFalseEasting,
            dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetGnomonic(double dfCenterLat,
                                              double dfCenterLong,
                                              double dfFalseEasting,
                                              double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_gnomonic(
        Ctx(), dfCenterLat, dfCenterLong, dfFalseEasting, dfFalseNorthing,
        ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetHOM(double dfCenterLat, double dfCenterLong,
                                         double dfAzimuth, double dfRectToSkew,
                                         double dfScale, double dfFalseEasting,
                                         double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_hotine_oblique_mercator_variant_a(
        Ctx(), dfCenterLat, dfCenterLong, dfAzimuth, dfRectToSkew, dfScale,
        dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetHOMAC(double dfCenterLat,
                                           double dfCenterLong,
                                           double dfAzimuth, double dfRectToSkew,
                                           double dfScale, double dfFalseEasting,
                                           double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_hotine_oblique_mercator_variant_b(
        Ctx(), dfCenterLat, dfCenterLong, dfAzimuth, dfRectToSkew, dfScale,
        dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetHOM2PNO(double dfCenterLat, double dfLat1,
                                             double dfLong1, double dfLat2,
                                             double dfLong2, double dfScale,
                                             double dfFalseEasting,
                                             double dfFalseNorthing)
{
    return d->ReplaceConversion(
        proj_create_conversion_hotine_oblique_mercator_two_point_natural_origin(
            Ctx(), dfCenterLat, dfLat1, dfLong1, dfLat2, dfLong2, dfScale,
            dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetIGH()
{
    return d->ReplaceConversion(proj_create_conversion_interrupted_goode_homolosine(
        Ctx(), 0.0, 0.0, 0.0, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetIWMPolyconic(double dfLat1, double dfLat2,
                                                  double dfCenterLong,
                                                  double dfFalseEasting,
                                                  double dfFalseNorthing)
{
    return d->ReplaceConversion(
        proj_create_conversion_international_map_world_polyconic(
            Ctx(), dfCenterLong, dfLat1, dfLat2, dfFalseEasting, dfFalseNorthing,
            ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetKrovak(double dfCenterLat,
                                            double dfCenterLong,
                                            double dfAzimuth,
                                            double dfPseudoStdParallelLat,
                                            double dfScale,
                                            double dfFalseEasting,
                                            double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_krovak_north_oriented(
        Ctx(), dfCenterLat, dfCenterLong, dfAzimuth, dfPseudoStdParallelLat,
        dfScale, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetLCC(double dfStdP1, double dfStdP2,
                                         double dfCenterLat, double dfCenterLong,
                                         double dfFalseEasting,
                                         double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_lambert_conic_conformal_2sp(
        Ctx(), dfCenterLat, dfCenterLong, dfStdP1, dfStdP2, dfFalseEasting,
        dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetLCC1SP(double dfCenterLat,
                                            double dfCenterLong, double dfScale,
                                            double dfFalseEasting,
                                            double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_lambert_conic_conformal_1sp(
        Ctx(), dfCenterLat, dfCenterLong, dfScale, dfFalseEasting,
        dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetLCCB(double dfStdP1, double dfStdP2,
                                          double dfCenterLat, double dfCenterLong,
                                          double dfFalseEasting,
                                          double dfFalseNorthing)
{
    return d->ReplaceConversion(
        proj_create_conversion_lambert_conic_conformal_2sp_belgium(
            Ctx(), dfCenterLat, dfCenterLong, dfStdP1, dfStdP2, dfFalseEasting,
            dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetLOM(double dfCenterLat, double dfCenterLong,
                                         double dfAzimuth, double dfScale,
                                         double dfFalseEasting,
                                         double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_laborde_oblique_mercator(
        Ctx(), dfCenterLat, dfCenterLong, dfAzimuth, dfScale, dfFalseEasting,
        dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetMC(double /* dfCenterLat */,
                                        double dfCenterLong,
                                        double dfFalseEasting,
                                        double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_miller_cylindrical(
        Ctx(), dfCenterLong, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetMercator(double dfCenterLat,
                                              double dfCenterLong,
                                              double dfScale,
                                              double dfFalseEasting,
                                              double dfFalseNorthing)
{
    // A Mercator true at a latitude other than the equator is the two
    // standard parallel form.
    if (dfCenterLat != 0.0 && dfScale == 1.0)
        return SetMercator2SP(dfCenterLat, 0.0, dfCenterLong, dfFalseEasting,
                              dfFalseNorthing);
    return d->ReplaceConversion(proj_create_conversion_mercator_variant_a(
        Ctx(), dfCenterLat, dfCenterLong, dfScale, dfFalseEasting,
        dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetMercator2SP(double dfStdP1,
                                                 double dfCenterLat,
                                                 double dfCenterLong,
                                                 double dfFalseEasting,
                                                 double dfFalseNorthing)
{
    if (dfCenterLat != 0.0)
    {
        // PROJ's variant B has no latitude of origin: the WKT1 form keeps
        // it.
        SetProjection("Mercator_2SP");
        SetNormProjParm("standard_parallel_1", dfStdP1);
        SetNormProjParm("latitude_of_origin", dfCenterLat);
        SetNormProjParm("central_meridian", dfCenterLong);
        SetNormProjParm("false_easting", dfFalseEasting);
        SetNormProjParm("false_northing", dfFalseNorthing);
        return ZEKERR_NONE;
    }
    return d->ReplaceConversion(proj_create_conversion_mercator_variant_b(
        Ctx(), dfStdP1, dfCenterLong, dfFalseEasting, dfFalseNorthing,
        ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetMollweide(double dfCentralMeridian,
                                               double dfFalseEasting,
                                               double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_mollweide(
        Ctx(), dfCentralMeridian, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetNZMG(double dfCenterLat, double dfCenterLong,
                                          double dfFalseEasting,
                                          double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_new_zealand_mapping_grid(
        Ctx(), dfCenterLat, dfCenterLong, dfFalseEasting, dfFalseNorthing,
        ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetOS(double dfOriginLat, double dfCMeridian,
                                        double dfScale, double dfFalseEasting,
                                        double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_oblique_stereographic(
        Ctx(), dfOriginLat, dfCMeridian, dfScale, dfFalseEasting,
        dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetOrthographic(double dfCenterLat,
                                                  double dfCenterLong,
                                                  double dfFalseEasting,
                                                  double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_orthographic(
        Ctx(), dfCenterLat, dfCenterLong, dfFalseEasting, dfFalseNorthing,
        ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetPolyconic(double dfCenterLat,
                                               double dfCenterLong,
                                               double dfFalseEasting,
                                               double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_american_polyconic(
        Ctx(), dfCenterLat, dfCenterLong, dfFalseEasting, dfFalseNorthing,
        ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetQSC(double dfCenterLat, double dfCenterLong)
{
    return d->ReplaceConversion(
        proj_create_conversion_quadrilateralized_spherical_cube(
            Ctx(), dfCenterLat, dfCenterLong, 0.0, 0.0, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetRobinson(double dfCenterLong,
                                              double dfFalseEasting,
                                              double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_robinson(
        Ctx(), dfCenterLong, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetSCH(double dfPegLat, double dfPegLong,
                                         double dfPegHeading, double dfPegHgt)
{
    return d->ReplaceConversion(proj_create_conversion_spherical_cross_track_height(
        Ctx(), dfPegLat, dfPegLong, dfPegHeading, dfPegHgt, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetSOC(double dfLatitudeOfOrigin,
                                         double dfCentralMeridian,
                                         double dfFalseEasting,
                                         double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_hotine_oblique_mercator_variant_b(
        Ctx(), dfLatitudeOfOrigin, dfCentralMeridian, 90.0, 90.0, 1.0,
        dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetSinusoidal(double dfCenterLong,
                                                double dfFalseEasting,
                                                double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_sinusoidal(
        Ctx(), dfCenterLong, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetStereographic(double dfCenterLat,
                                                   double dfCenterLong,
                                                   double dfScale,
                                                   double dfFalseEasting,
                                                   double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_stereographic(
        Ctx(), dfCenterLat, dfCenterLong, dfScale, dfFalseEasting,
        dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetTM(double dfCenterLat, double dfCenterLong,
                                        double dfScale, double dfFalseEasting,
                                        double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_transverse_mercator(
        Ctx(), dfCenterLat, dfCenterLong, dfScale, dfFalseEasting,
        dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetTMG(double dfCenterLat, double dfCenterLong,
                                         double dfFalseEasting,
                                         double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_tunisia_mapping_grid(
        Ctx(), dfCenterLat, dfCenterLong, dfFalseEasting, dfFalseNorthing,
        ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetTPED(double dfLat1, double dfLong1,
                                          double dfLat2, double dfLong2,
                                          double dfFalseEasting,
                                          double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_two_point_equidistant(
        Ctx(), dfLat1, dfLong1, dfLat2, dfLong2, dfFalseEasting,
        dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetUTM(int nZone, int bNorth)
{
    if (nZone < 0 || nZone > 60)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid zone: %d", nZone);
        return ZEKERR_FAILURE;
    }
    return d->ReplaceConversion(
        proj_create_conversion_utm(Ctx(), nZone, bNorth ? 1 : 0));
}

ZEKErrorCode ZEKSpatialReference::SetVDG(double dfCenterLong,
                                         double dfFalseEasting,
                                         double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_van_der_grinten(
        Ctx(), dfCenterLong, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetVerticalPerspective(
    double dfTopoOriginLat, double dfTopoOriginLon, double dfTopoOriginHeight,
    double dfViewPointHeight, double dfFalseEasting, double dfFalseNorthing)
{
    return d->ReplaceConversion(proj_create_conversion_vertical_perspective(
        Ctx(), dfTopoOriginLat, dfTopoOriginLon, dfTopoOriginHeight,
        dfViewPointHeight, dfFalseEasting, dfFalseNorthing, ZSR_UNITS));
}

ZEKErrorCode ZEKSpatialReference::SetWagner(int nVariation, double dfCenterLat,
                                            double dfFalseEasting,
                                            double dfFalseNorthing)
{
    PJ_CONTEXT *ctx = Ctx();
    PJ *conv = nullptr;
    // The Wagner methods are centred on Greenwich; only Wagner III has a
    // latitude (of true scale).
    switch (nVariation)
    {
        case 1:
            conv = proj_create_conversion_wagner_i(ctx, 0.0, dfFalseEasting,
                                                   dfFalseNorthing, ZSR_UNITS);
            break;
        case 2:
            conv = proj_create_conversion_wagner_ii(ctx, 0.0, dfFalseEasting,
                                                    dfFalseNorthing, ZSR_UNITS);
            break;
        case 3:
            conv = proj_create_conversion_wagner_iii(ctx, dfCenterLat, 0.0,
                                                     dfFalseEasting,
                                                     dfFalseNorthing, ZSR_UNITS);
            break;
        case 4:
            conv = proj_create_conversion_wagner_iv(ctx, 0.0, dfFalseEasting,
                                                    dfFalseNorthing, ZSR_UNITS);
            break;
        case 5:
            conv = proj_create_conversion_wagner_v(ctx, 0.0, dfFalseEasting,
                                                   dfFalseNorthing, ZSR_UNITS);
            break;
        case 6:
            conv = proj_create_conversion_wagner_vi(ctx, 0.0, dfFalseEasting,
                                                    dfFalseNorthing, ZSR_UNITS);
            break;
        case 7:
            conv = proj_create_conversion_wagner_vii(ctx, 0.0, dfFalseEasting,
                                                     dfFalseNorthing, ZSR_UNITS);
            break;
        default:
            QOXError(QE_Failure, QOXE_Generic,
                     "Unsupported Wagner variation (%d).", nVariation);
            return ZEKERR_UNSUPPORTED_SRS;
    }
    return d->ReplaceConversion(conv);
}

/* ------------------------------------------------------------------------ */
/*      Builders with a coordinate system of their own                      */
/* ------------------------------------------------------------------------ */

namespace
{

/* A projected CRS of the conversion (taken over) with a Cartesian system of
 * that type in the reference's current linear unit. */
ZEKErrorCode ZSRReplaceConversionWithOwnCS(ZEKSpatialReference &oSRS,
                                           ZEKSpatialReference::Private &oPriv,
                                           PJ *conv,
                                           PJ_CARTESIAN_CS_2D_TYPE eCSType)
{
    ZSRUniquePJ convHolder(conv);
    const char *pszUnitName = nullptr;
    const double dfToMeter = oSRS.GetTargetLinearUnits(nullptr, &pszUnitName);
    std::string osUnitName(pszUnitName ? pszUnitName : "");
    // A CRS without a linear unit (geographic, empty) gives metres.
    if (EQUAL(osUnitName.c_str(), "unknown") && dfToMeter == 1.0)
        osUnitName.clear();

    oPriv.SyncCrsFromNodes();
    if (conv == nullptr)
        return ZEKERR_FAILURE;
    ZSRBoundCrsUnwrapper oUnwrap(&oPriv);
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    ZSRUniquePJ cs(proj_create_cartesian_2D_cs(
        ctx, eCSType, osUnitName.empty() ? nullptr : osUnitName.c_str(),
        dfToMeter));
    if (!cs)
        return ZEKERR_FAILURE;
    PJ *pjProjected = proj_create_projected_crs(
        ctx, oPriv.ProjectedCrsName(), oPriv.GeodeticBaseForBuild(), conv,
        cs.get());
    if (pjProjected == nullptr)
        return ZEKERR_FAILURE;
    oPriv.SetCrsObject(pjProjected, true);
    return ZEKERR_NONE;
}

}  // namespace

ZEKErrorCode ZEKSpatialReference::SetLAEA(double dfCenterLat, double dfCenterLong,
                                          double dfFalseEasting,
                                          double dfFalseNorthing)
{
    PJ_CARTESIAN_CS_2D_TYPE eCSType = PJ_CART2D_EASTING_NORTHING;
    if (std::fabs(dfCenterLat - 90.0) < 1e-10 && dfCenterLong == 0.0)
        eCSType = PJ_CART2D_NORTH_POLE_EASTING_SOUTH_NORTHING_SOUTH;
    else if (std::fabs(dfCenterLat + 90.0) < 1e-10 && dfCenterLong == 0.0)
        eCSType = PJ_CART2D_SOUTH_POLE_EASTING_NORTH_NORTHING_NORTH;
    return ZSRReplaceConversionWithOwnCS(
        *this, *d,
        proj_create_conversion_lambert_azimuthal_equal_area(
            Ctx(), dfCenterLat, dfCenterLong, dfFalseEasting, dfFalseNorthing,
            ZSR_UNITS),
        eCSType);
}

ZEKErrorCode ZEKSpatialReference::SetPS(double dfCenterLat, double dfCenterLong,
                                        double dfScale, double dfFalseEasting,
                                        double dfFalseNorthing)
{
    PJ *conv;
    // Scale 1 away from the pole is the standard parallel form.
    if (dfScale == 1.0 && std::fabs(std::fabs(dfCenterLat) - 90.0) > 1e-8)
        conv = proj_create_conversion_polar_stereographic_variant_b(
            Ctx(), dfCenterLat, dfCenterLong, dfFalseEasting, dfFalseNorthing,
            ZSR_UNITS);
    else
        conv = proj_create_conversion_polar_stereographic_variant_a(
            Ctx(), dfCenterLat, dfCenterLong, dfScale, dfFalseEasting,
            dfFalseNorthing, ZSR_UNITS);
    return ZSRReplaceConversionWithOwnCS(
        *this, *d, conv,
        dfCenterLat > 0.0 ? PJ_CART2D_NORTH_POLE_EASTING_SOUTH_NORTHING_SOUTH
                          : PJ_CART2D_SOUTH_POLE_EASTING_NORTH_NORTHING_NORTH);
}

ZEKErrorCode ZEKSpatialReference::SetTMSO(double dfCenterLat, double dfCenterLong,
                                          double dfScale, double dfFalseEasting,
                                          double dfFalseNorthing)
{
    return ZSRReplaceConversionWithOwnCS(
        *this, *d,
        proj_create_conversion_transverse_mercator_south_oriented(
            Ctx(), dfCenterLat, dfCenterLong, dfScale, dfFalseEasting,
            dfFalseNorthing, ZSR_UNITS),
        PJ_CART2D_WESTING_SOUTHING);
}

#undef ZSR_UNITS

/* ------------------------------------------------------------------------ */
/*      Conversion to another method                                        */
/* ------------------------------------------------------------------------ */

ZEKSpatialReference *
ZEKSpatialReference::convertToOtherProjection(const char *pszTargetProjection,
                                              const char *const * /* papszOptions */) const
{
    if (pszTargetProjection == nullptr)
        return nullptr;
    int nMethodCode;
    if (EQUAL(pszTargetProjection, "Mercator_1SP"))
        nMethodCode = 9804;
    else if (EQUAL(pszTargetProjection, "Mercator_2SP"))
        nMethodCode = 9805;
    else if (EQUAL(pszTargetProjection, "Lambert_Conformal_Conic_1SP"))
        nMethodCode = 9801;
    else if (EQUAL(pszTargetProjection, "Lambert_Conformal_Conic_2SP"))
        nMethodCode = 9802;
    else
        return nullptr;

    d->SyncCrsFromNodes();
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    if (d->m_pj_crs == nullptr || d->m_pjType != PJ_TYPE_PROJECTED_CRS)
        return nullptr;

    PJ_CONTEXT *ctx = Ctx();
    ZSRUniquePJ conv(proj_crs_get_coordoperation(ctx, d->m_pj_crs));
    if (!conv)
        return nullptr;
    ZSRUniquePJ newConv(
        proj_convert_conversion_to_other_method(ctx, conv.get(), nMethodCode, nullptr));
    if (!newConv)
        return nullptr;
    ZSRUniquePJ geodCRS(proj_crs_get_geodetic_crs(ctx, d->m_pj_crs));
    ZSRUniquePJ cs(proj_crs_get_coordinate_system(ctx, d->m_pj_crs));
    if (!geodCRS || !cs)
        return nullptr;
    PJ *pjNew = proj_create_projected_crs(ctx, proj_get_name(d->m_pj_crs),
                                          geodCRS.get(), newConv.get(), cs.get());
    if (pjNew == nullptr)
        return nullptr;

    auto *poNewSRS = new ZEKSpatialReference();
    if (d->m_pj_bound_crs_target && d->m_pj_bound_crs_co)
    {
        PJ *pjBound = proj_crs_create_bound_crs(ctx, pjNew, d->m_pj_bound_crs_target,
                                                d->m_pj_bound_crs_co);
        if (pjBound)
        {
            proj_destroy(pjNew);
            pjNew = pjBound;
        }
    }
    poNewSRS->d->SetCrsObject(pjNew, true);
    return poNewSRS;
}
