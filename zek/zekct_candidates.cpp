/*
 * zekct_candidates.cpp: the choice of the PROJ operation made by the
 * transformation itself, in the BEST_ACCURACY and FIRST_MATCHING modes.
 *
 * At creation every operation PROJ knows between the two CRSs becomes a
 * candidate with its area of use turned into a box in source coordinates.
 * Each batch of points then takes one candidate, chosen from the batch's
 * average point, tried on that point, retried with other candidates when
 * the trial fails, and finally any operation that needs no grid.
 */
#include "zekct_p.h"

#include <proj_experimental.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

std::atomic<bool> gbZEKCTEtmercWarned{false};

/* Retries of a batch with other candidates before the grid-free
 * fallback. */
constexpr int ZEKCT_MAX_SELECTION_ATTEMPTS = 3;

/* Points sampled on each edge of an area of use. */
constexpr int ZEKCT_EDGE_SAMPLES = 21;

bool ZEKCTIsWorld(double west, double south, double east, double north)
{
    return west == -180 && south == -90 && east == 180 && north == 90;
}

/* Free what CollectCandidates made, whichever path it leaves by. */
struct ZEKCTListHolder
{
    PJ_OBJ_LIST *list = nullptr;
    ~ZEKCTListHolder()
    {
        proj_list_destroy(list);
    }
};

struct ZEKCTFactoryContextHolder
{
    PJ_OPERATION_FACTORY_CONTEXT *opctx = nullptr;
    ~ZEKCTFactoryContextHolder()
    {
        if (opctx)
            proj_operation_factory_context_destroy(opctx);
    }
};

}  // namespace

PJ *ZEKInstantiateOperation(PJ_CONTEXT *ctx, const PJ *op,
                            std::string *posProjString)
{
    bool bUseApproxTMerc = false;
    const char *pszUseETMERC = QOXGetConfigOption("ZSR_USE_ETMERC", nullptr);
    if (pszUseETMERC && pszUseETMERC[0])
    {
        if (!gbZEKCTEtmercWarned.exchange(true))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "ZSR_USE_ETMERC is a legacy configuration option, which "
                     "now has only effect when set to NO (YES is the "
                     "default). Use ZSR_USE_APPROX_TMERC=YES instead");
        }
        bUseApproxTMerc = !QOXTestBool(pszUseETMERC);
    }
    else
    {
        const char *pszUseApproxTMERC =
            QOXGetConfigOption("ZSR_USE_APPROX_TMERC", nullptr);
        if (pszUseApproxTMERC && pszUseApproxTMERC[0])
            bUseApproxTMerc = QOXTestBool(pszUseApproxTMERC);
    }
    const char *const apszOptionsApprox[] = {"USE_APPROX_TMERC=YES", nullptr};
    const char *pszProjString = proj_as_proj_string(
        ctx, op, PJ_PROJ_5, bUseApproxTMerc ? apszOptionsApprox : nullptr);
    if (pszProjString == nullptr)
        return nullptr;
    if (posProjString)
        *posProjString = pszProjString;
    // An empty string is the identity.
    return proj_create(ctx, pszProjString[0] == '\0' ? "proj=affine"
                                                     : pszProjString);
}

PJ *ZEKProjCT::AddCandidate(PJ *op, double west_lon, double south_lat,
                            double east_lon, double north_lat, PJ *pjGeogToSrc)
{
    double minx = DBL_MAX;
    double miny = DBL_MAX;
    double maxx = -DBL_MAX;
    double maxy = -DBL_MAX;

    if (ZEKCTIsWorld(west_lon, south_lat, east_lon, north_lat))
    {
        minx = -DBL_MAX;
        miny = -DBL_MAX;
        maxx = DBL_MAX;
        maxy = DBL_MAX;
    }
    else
    {
        constexpr int N_POINTS = 4 * ZEKCT_EDGE_SAMPLES;
        double adfX[N_POINTS];
        double adfY[N_POINTS];
        constexpr double dfSteps = ZEKCT_EDGE_SAMPLES - 1;
        for (int j = 0; j < ZEKCT_EDGE_SAMPLES; j++)
        {
            const double dfLon = west_lon + j * (east_lon - west_lon) / dfSteps;
            const double dfLat = south_lat + j * (north_lat - south_lat) / dfSteps;
            adfX[j] = dfLon;
            adfY[j] = south_lat;
            adfX[ZEKCT_EDGE_SAMPLES + j] = dfLon;
            adfY[ZEKCT_EDGE_SAMPLES + j] = north_lat;
            adfX[2 * ZEKCT_EDGE_SAMPLES + j] = west_lon;
            adfY[2 * ZEKCT_EDGE_SAMPLES + j] = dfLat;
            adfX[3 * ZEKCT_EDGE_SAMPLES + j] = east_lon;
            adfY[3 * ZEKCT_EDGE_SAMPLES + j] = dfLat;
        }
        proj_trans_generic(pjGeogToSrc, PJ_FWD, adfX, sizeof(double), N_POINTS,
                           adfY, sizeof(double), N_POINTS, nullptr, 0, 0,
                           nullptr, 0, 0);
        for (int j = 0; j < N_POINTS; j++)
        {
            if (std::isinf(adfX[j]) || std::isinf(adfY[j]))
                continue;
            minx = std::min(minx, adfX[j]);
            miny = std::min(miny, adfY[j]);
            maxx = std::max(maxx, adfX[j]);
            maxy = std::max(maxy, adfY[j]);
        }
        if (minx > maxx)
            return op;
    }

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    const double dfAccuracy = proj_coordoperation_get_accuracy(ctx, op);
    std::string osProjString;
    PJ *pj = ZEKInstantiateOperation(ctx, op, &osProjString);
    const char *pszName = proj_get_name(op);
    const std::string osName(pszName ? pszName : "");
    proj_destroy(op);
    if (pj)
        m_oTransformations.emplace_back(minx, miny, maxx, maxy, pj, osName,
                                        osProjString, dfAccuracy);
    return nullptr;
}

bool ZEKProjCT::CollectCandidates(const char *pszSrcSRS, const char *pszTargetSRS)
{
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    const auto &opts = *(m_options.d);

    ZSRUniquePJ src(proj_create(ctx, pszSrcSRS));
    if (!src)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot instantiate source_crs");
        return false;
    }
    ZSRUniquePJ dst(proj_create(ctx, pszTargetSRS));
    if (!dst)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot instantiate target_crs");
        return false;
    }

    ZEKCTFactoryContextHolder oFactory;
    oFactory.opctx = proj_create_operation_factory_context(ctx, nullptr);
    if (oFactory.opctx == nullptr)
        return false;
    PJ_OPERATION_FACTORY_CONTEXT *opctx = oFactory.opctx;
    proj_operation_factory_context_set_spatial_criterion(
        ctx, opctx, PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
    proj_operation_factory_context_set_grid_availability_use(
        ctx, opctx,
        proj_context_is_network_enabled(ctx)
            ? PROJ_GRID_AVAILABILITY_KNOWN_AVAILABLE
            : PROJ_GRID_AVAILABILITY_DISCARD_OPERATION_IF_MISSING_GRID);
    if (opts.bHasAreaOfInterest)
        proj_operation_factory_context_set_area_of_interest(
            ctx, opctx, opts.dfWestLongitudeDeg, opts.dfSouthLatitudeDeg,
            opts.dfEastLongitudeDeg, opts.dfNorthLatitudeDeg);
    if (opts.dfAccuracy >= 0)
        proj_operation_factory_context_set_desired_accuracy(ctx, opctx,
                                                            opts.dfAccuracy);
    if (!opts.bAllowBallpark)
        proj_operation_factory_context_set_allow_ballpark_transformations(
            ctx, opctx, FALSE);

    ZEKCTListHolder oOps;
    oOps.list = proj_create_operations(ctx, src.get(), dst.get(), opctx);
    if (oOps.list == nullptr)
        return false;
    const int nOpCount = proj_list_get_count(oOps.list);
    if (nOpCount == 0)
    {
        QOXDebug("ZEKCT", "No operation found matching criteria");
        return false;
    }

    if (nOpCount == 1 || opts.bHasAreaOfInterest ||
        proj_get_type(src.get()) == PJ_TYPE_GEOCENTRIC_CRS ||
        proj_get_type(dst.get()) == PJ_TYPE_GEOCENTRIC_CRS)
    {
        ZSRUniquePJ op(proj_list_get(ctx, oOps.list, 0));
        if (op)
            m_pj = ZEKInstantiateOperation(ctx, op.get(), nullptr);
        return m_pj != nullptr;
    }

    // A longitude/latitude CRS on the source's ellipsoid, from which the
    // areas of use (in degrees) are converted into source coordinates.
    ZSRUniquePJ geodSrc(proj_crs_get_geodetic_crs(ctx, src.get()));
    if (!geodSrc)
    {
        QOXDebug("ZEKCT", "Cannot find geodetic CRS matching source CRS");
        return false;
    }
    const PJ_TYPE eGeodType = proj_get_type(geodSrc.get());
    if (eGeodType == PJ_TYPE_GEOCENTRIC_CRS ||
        eGeodType == PJ_TYPE_GEOGRAPHIC_2D_CRS ||
        eGeodType == PJ_TYPE_GEOGRAPHIC_3D_CRS)
    {
        ZSRUniquePJ datum(proj_crs_get_datum(ctx, geodSrc.get()));
        if (!datum)
            datum.reset(proj_crs_get_datum_forced(ctx, geodSrc.get()));
        if (datum)
        {
            ZSRUniquePJ ellps(proj_get_ellipsoid(ctx, datum.get()));
            double dfSemiMajor = 0.0;
            double dfInvFlattening = 0.0;
            if (ellps)
                proj_ellipsoid_get_parameters(ctx, ellps.get(), &dfSemiMajor,
                                              nullptr, nullptr, &dfInvFlattening);
            ZSRUniquePJ cs(proj_create_ellipsoidal_2D_cs(
                ctx, PJ_ELLPS2D_LONGITUDE_LATITUDE, nullptr, 0.0));
            geodSrc.reset(proj_create_geographic_crs(
                ctx, "unnamed crs", "unnamed datum",
                ellps ? proj_get_name(ellps.get()) : nullptr, dfSemiMajor,
                dfInvFlattening, "Reference prime meridian", 0.0, nullptr, 0.0,
                cs.get()));
        }
    }
    if (!geodSrc || proj_get_type(geodSrc.get()) != PJ_TYPE_GEOGRAPHIC_2D_CRS)
    {
        QOXDebug("ZEKCT", "Cannot find geographic CRS matching source CRS");
        return false;
    }

    ZSRUniquePJ pjGeogToSrc;
    {
        ZEKCTListHolder oGeogToSrc;
        oGeogToSrc.list =
            proj_create_operations(ctx, geodSrc.get(), src.get(), opctx);
        if (oGeogToSrc.list == nullptr ||
            proj_list_get_count(oGeogToSrc.list) == 0)
        {
            QOXDebug("ZEKCT",
                     "Cannot compute transformation from geographic CRS to "
                     "source CRS");
            return false;
        }
        ZSRUniquePJ op(proj_list_get(ctx, oGeogToSrc.list, 0));
        if (op)
            pjGeogToSrc.reset(ZEKInstantiateOperation(ctx, op.get(), nullptr));
        if (!pjGeogToSrc)
            return false;
    }

    bool bHasWorldOperation = false;
    for (int i = 0; i < nOpCount; i++)
    {
        PJ *op = proj_list_get(ctx, oOps.list, i);
        if (op == nullptr)
            continue;
        double west_lon = 0.0;
        double south_lat = 0.0;
        double east_lon = 0.0;
        double north_lat = 0.0;
        if (!proj_get_area_of_use(ctx, op, &west_lon, &south_lat, &east_lon,
                                  &north_lat, nullptr))
        {
            proj_destroy(op);
            continue;
        }
        if (west_lon <= east_lon)
        {
            if (ZEKCTIsWorld(west_lon, south_lat, east_lon, north_lat))
                bHasWorldOperation = true;
            proj_destroy(AddCandidate(op, west_lon, south_lat, east_lon,
                                      north_lat, pjGeogToSrc.get()));
        }
        else
        {
            // Across the antimeridian: one box on each side.
            PJ *op_clone = proj_clone(ctx, op);
            proj_destroy(AddCandidate(op, west_lon, south_lat, 180, north_lat,
                                      pjGeogToSrc.get()));
            if (op_clone)
                proj_destroy(AddCandidate(op_clone, -180, south_lat, east_lon,
                                          north_lat, pjGeogToSrc.get()));
        }
    }

    if (!bHasWorldOperation)
    {
        proj_operation_factory_context_set_area_of_interest(ctx, opctx, -180, -90,
                                                            180, 90);
        proj_operation_factory_context_set_spatial_criterion(
            ctx, opctx, PROJ_SPATIAL_CRITERION_STRICT_CONTAINMENT);
        ZEKCTListHolder oWorldOps;
        oWorldOps.list = proj_create_operations(ctx, src.get(), dst.get(), opctx);
        const int nWorldCount = oWorldOps.list ? proj_list_get_count(oWorldOps.list) : 0;
        for (int i = 0; i < nWorldCount; i++)
        {
            PJ *op = proj_list_get(ctx, oWorldOps.list, i);
            if (op == nullptr)
                continue;
            double west_lon = 0.0;
            double south_lat = 0.0;
            double east_lon = 0.0;
            double north_lat = 0.0;
            if (proj_get_area_of_use(ctx, op, &west_lon, &south_lat, &east_lon,
                                     &north_lat, nullptr) &&
                ZEKCTIsWorld(west_lon, south_lat, east_lon, north_lat))
            {
                op = AddCandidate(op, west_lon, south_lat, east_lon, north_lat,
                                  pjGeogToSrc.get());
            }
            proj_destroy(op);
        }
    }

    return !m_oTransformations.empty();
}

PJ *ZEKProjCT::SelectCandidate(int nCount, const double *x, const double *y,
                               const double *z, const double *t,
                               double dfDefaultTime)
{
    double dfAvgX = 0.0;
    double dfAvgY = 0.0;
    int nValid = 0;
    for (int i = 0; i < nCount; i++)
    {
        if (x[i] != HUGE_VAL && y[i] != HUGE_VAL)
        {
            dfAvgX += x[i];
            dfAvgY += y[i];
            nValid++;
        }
    }
    if (nValid > 0)
    {
        dfAvgX /= nValid;
        dfAvgY /= nValid;
    }

    PJ_COORD coordTrial;
    coordTrial.xyzt.x = dfAvgX;
    coordTrial.xyzt.y = dfAvgY;
    coordTrial.xyzt.z = z ? z[0] : 0.0;
    coordTrial.xyzt.t = t ? t[0] : dfDefaultTime;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    const PJ_DIRECTION eDir = m_bReversePj ? PJ_INV : PJ_FWD;
    const int nCandidates = static_cast<int>(m_oTransformations.size());

    const auto MakeCurrent = [this](int iCandidate)
    {
        const Candidate &oCandidate = m_oTransformations[iCandidate];
        if (iCandidate != m_iCurTransformation)
        {
            QOXDebug("ZEKCT", "Selecting transformation %s (%s)",
                     oCandidate.osProjString.c_str(), oCandidate.osName.c_str());
            m_iCurTransformation = iCandidate;
        }
    };

    std::vector<int> aiExcluded;
    for (int iAttempt = 0; iAttempt < ZEKCT_MAX_SELECTION_ATTEMPTS; iAttempt++)
    {
        int iBest = -1;
        double dfBestAccuracy = 0.0;
        for (int i = 0; i < nCandidates; i++)
        {
            if (std::find(aiExcluded.begin(), aiExcluded.end(), i) !=
                aiExcluded.end())
                continue;
            const Candidate &oCandidate = m_oTransformations[i];
            if (!(dfAvgX >= oCandidate.minx && dfAvgX <= oCandidate.maxx &&
                  dfAvgY >= oCandidate.miny && dfAvgY <= oCandidate.maxy))
                continue;
            if (iBest < 0)
            {
                iBest = i;
                dfBestAccuracy = oCandidate.accuracy;
                if (m_eSelection == Selection::FIRST_MATCHING)
                    break;
            }
            else if (oCandidate.accuracy >= 0 &&
                     oCandidate.accuracy < dfBestAccuracy)
            {
                iBest = i;
                dfBestAccuracy = oCandidate.accuracy;
            }
        }
        if (iBest < 0)
            break;

        Candidate &oChosen = m_oTransformations[iBest];
        proj_assign_context(oChosen.pj, ctx);
        MakeCurrent(iBest);
        const PJ_COORD coordRes = proj_trans(oChosen.pj, eDir, coordTrial);
        if (coordRes.xyzt.x != HUGE_VAL)
            return oChosen.pj;

        QOXDebug("ZEKCT", "Did not result in valid result. Attempting a retry "
                          "with another operation.");
        aiExcluded.push_back(iBest);
    }

    // Last resort: an operation that needs no grid works everywhere.
    for (int i = 0; i < nCandidates; i++)
    {
        Candidate &oCandidate = m_oTransformations[i];
        proj_assign_context(oCandidate.pj, ctx);
        if (proj_coordoperation_get_grid_used_count(ctx, oCandidate.pj) == 0)
        {
            MakeCurrent(i);
            return oCandidate.pj;
        }
    }
    return nullptr;
}
