/*
 * zekct_transform.cpp: transformation of point arrays in place by the
 * PROJ-backed transformation.
 *
 * Coordinates arrive in the source reference's data axis order and leave
 * in the target's; in between they are in each CRS's own order, which is
 * what PROJ works in. Geographic longitudes may be wrapped around a centre
 * on either side. A point that cannot be transformed becomes (infinity,
 * infinity) and gets PROJ's error number; the batch goes on.
 */
#include "zekct_p.h"

#include <atomic>
#include <cmath>
#include <utility>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

/* Reported once per process. */
std::atomic<bool> gbZEKCTNaNReported{false};

/* Failures beyond this many are not reported any more. */
constexpr int ZEKCT_MAX_REPORTED_ERRORS = 20;

constexpr int ZEKCT_ERR_INVALID_COORD = PROJ_ERR_COORD_TRANSFM_INVALID_COORD;
constexpr int ZEKCT_ERR_OUTSIDE_DOMAIN =
    PROJ_ERR_COORD_TRANSFM_OUTSIDE_PROJECTION_DOMAIN;
constexpr int ZEKCT_ERR_NO_OPERATION = PROJ_ERR_COORD_TRANSFM_NO_OPERATION;

/* Puts data axes in CRS axis order, or CRS axes in data order: a mapping
 * entry names, for each data axis, the CRS axis (1-based, negative when
 * the direction is reversed). */
void ZEKCTApplyAxisMapping(const std::vector<int> &mapping, int nCount, double *x,
                           double *y, double *z)
{
    if (mapping.size() < 2)
        return;
    const int m0 = mapping[0];
    const int m1 = mapping[1];
    const bool bNegateZ = z != nullptr && mapping.size() >= 3 && mapping[2] == -3;
    if (m0 == 1 && m1 == 2 && !bNegateZ)
        return;
    for (int i = 0; i < nCount; i++)
    {
        const double dfX = x[i];
        const double dfY = y[i];
        x[i] = m0 == 1 ? dfX : m0 == -1 ? -dfX : m0 == 2 ? dfY : -dfY;
        y[i] = m1 == 2 ? dfY : m1 == -2 ? -dfY : m1 == 1 ? dfX : -dfX;
        if (bNegateZ)
            z[i] = -z[i];
    }
}

/* Brings longitudes into the 360-degree window centred on the wrap
 * longitude; failed points stay as they are. */
void ZEKCTWrapLongitudes(int nCount, double *x, double *y, double *lon,
                         double dfWrapLong)
{
    for (int i = 0; i < nCount; i++)
    {
        if (x[i] == HUGE_VAL || y[i] == HUGE_VAL)
            continue;
        if (lon[i] < dfWrapLong - 180.0)
            lon[i] += 360.0;
        else if (lon[i] > dfWrapLong + 180.0)
            lon[i] -= 360.0;
    }
}

void ZEKCTSwapXY(int nCount, double *x, double *y)
{
    for (int i = 0; i < nCount; i++)
        std::swap(x[i], y[i]);
}

}  // namespace

int ZEKProjCT::Transform(int nCount, double *x, double *y, double *z, double *t,
                         int *pabSuccess)
{
    const int bRet = TransformWithErrorCodes(nCount, x, y, z, t, pabSuccess);
    if (pabSuccess)
    {
        for (int i = 0; i < nCount; i++)
            pabSuccess[i] = pabSuccess[i] == 0 ? 1 : 0;
    }
    return bRet ? 1 : 0;
}

void ZEKProjCT::ReportPointError(int nErrorCode)
{
    m_nErrorCount++;
    if (m_nErrorCount < ZEKCT_MAX_REPORTED_ERRORS)
    {
        const char *pszMsg =
            proj_context_errno_string(ZSRGetThreadProjContext(), nErrorCode);
        if (m_bEmitErrors)
        {
            if (pszMsg)
                QOXError(QE_Failure, QOXE_Generic, "%s", pszMsg);
            else
                QOXError(QE_Failure, QOXE_Generic, "Reprojection failed, err = %d",
                         nErrorCode);
        }
        else
        {
            if (pszMsg)
                QOXDebug("ZEKCT", "%s", pszMsg);
            else
                QOXDebug("ZEKCT", "Reprojection failed, err = %d", nErrorCode);
        }
    }
    else if (m_nErrorCount == ZEKCT_MAX_REPORTED_ERRORS)
    {
        if (m_bEmitErrors)
            QOXError(QE_Failure, QOXE_Generic,
                     "Reprojection failed, err = %d, further errors will be "
                     "suppressed on the transform object.",
                     nErrorCode);
        else
            QOXDebug("ZEKCT",
                     "Reprojection failed, err = %d, further errors will be "
                     "suppressed on the transform object.",
                     nErrorCode);
    }
}

/* Spherical Mercator on the WGS 84 semi-major axis to longitude/latitude in
 * degrees, without PROJ. A run of points with the northing of the first
 * point (a raster row) reuses its latitude. */
void ZEKProjCT::ApplyWebMercatorShortcut(int nCount, double *x, double *y,
                                         int *panErrorCodes)
{
    constexpr double REVERSE_SPHERE_RADIUS = 1.567855942887398e-07;  // 1/6378137
    constexpr double RAD_TO_DEG = 57.29577951308232;
    constexpr double PI = 3.14159265358979323846;

    if (m_eSourceFirstAxisOrient != ZAO_East)
        ZEKCTSwapXY(nCount, x, y);

    const double dfRefNorthing = y[0];
    bool bCanReuseFirstLatitude = false;
    const bool bCheckWithInvert = m_options.d->bCheckWithInvertProj;
    for (int i = 0; i < nCount; i++)
    {
        if (x[i] == HUGE_VAL)
            continue;

        x[i] = x[i] * REVERSE_SPHERE_RADIUS;
        bool bFailed = false;
        if (x[i] > PI)
        {
            if (x[i] < PI + 1e-14)
                x[i] = PI;
            else if (bCheckWithInvert)
                bFailed = true;
            else
            {
                do
                {
                    x[i] -= 2 * PI;
                } while (x[i] > PI);
            }
        }
        else if (x[i] < -PI)
        {
            if (x[i] > -PI - 1e-14)
                x[i] = -PI;
            else if (bCheckWithInvert)
                bFailed = true;
            else
            {
                do
                {
                    x[i] += 2 * PI;
                } while (x[i] < -PI);
            }
        }
        if (bFailed)
        {
            x[i] = HUGE_VAL;
            y[i] = HUGE_VAL;
            // Once a point failed, the first latitude is not reused again.
            bCanReuseFirstLatitude = false;
            continue;
        }
        x[i] *= RAD_TO_DEG;

        if (i > 0 && bCanReuseFirstLatitude && y[i] == dfRefNorthing)
            y[i] = y[0];
        else
            y[i] = (PI / 2 - 2 * atan(exp(-y[i] * REVERSE_SPHERE_RADIUS))) *
                   RAD_TO_DEG;
        if (i == 0)
            bCanReuseFirstLatitude = true;
    }

    if (panErrorCodes)
    {
        for (int i = 0; i < nCount; i++)
            panErrorCodes[i] = x[i] != HUGE_VAL ? 0 : ZEKCT_ERR_OUTSIDE_DOMAIN;
    }

    if (m_eTargetFirstAxisOrient != ZAO_East)
        ZEKCTSwapXY(nCount, x, y);
}

int ZEKProjCT::TransformWithErrorCodes(int nCount, double *x, double *y,
                                       double *z, double *t, int *panErrorCodes)
{
    if (nCount <= 0)
        return TRUE;

    if (m_bNoTransform)
    {
        if (panErrorCodes)
        {
            for (int i = 0; i < nCount; i++)
                panErrorCodes[i] = 0;
        }
        return TRUE;
    }

    if (m_poSRSSource)
        ZEKCTApplyAxisMapping(m_poSRSSource->GetDataAxisToSRSAxisMapping(),
                              nCount, x, y, z);

    if (m_bSourceLatLong && m_bSourceWrap)
        ZEKCTWrapLongitudes(nCount, x, y,
                            m_eSourceFirstAxisOrient == ZAO_East ? x : y,
                            m_dfSourceWrapLong);

    if (m_bWebMercatorToWGS84LongLat)
    {
        ApplyWebMercatorShortcut(nCount, x, y, panErrorCodes);
    }
    else
    {
        double dfDefaultTime = HUGE_VAL;
        const bool bUseSourceEpoch = m_bSourceIsDynamicCRS &&
                                     m_dfSourceCoordinateEpoch > 0 &&
                                     !m_bTargetIsDynamicCRS;
        const bool bUseTargetEpoch = m_bTargetIsDynamicCRS &&
                                     m_dfTargetCoordinateEpoch > 0 &&
                                     !m_bSourceIsDynamicCRS;
        if ((bUseSourceEpoch || bUseTargetEpoch) &&
            QOXTestBool(
                QOXGetConfigOption("ZEK_CT_USE_SRS_COORDINATE_EPOCH", "YES")))
        {
            if (bUseSourceEpoch)
            {
                dfDefaultTime = m_dfSourceCoordinateEpoch;
                QOXDebug("ZEK_CT", "Using coordinate epoch %f from source CRS",
                         dfDefaultTime);
            }
            else
            {
                dfDefaultTime = m_dfTargetCoordinateEpoch;
                QOXDebug("ZEK_CT", "Using coordinate epoch %f from target CRS",
                         dfDefaultTime);
            }
        }

        PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
        PJ *pj = m_pj;
        if (pj)
            proj_assign_context(pj, ctx);
        else
            pj = SelectCandidate(nCount, x, y, z, t, dfDefaultTime);

        if (pj == nullptr)
        {
            if (m_bEmitErrors)
            {
                m_nErrorCount++;
                if (m_nErrorCount < ZEKCT_MAX_REPORTED_ERRORS)
                    QOXError(QE_Failure, QOXE_Generic,
                             "Cannot find transformation for provided coordinates");
                else if (m_nErrorCount == ZEKCT_MAX_REPORTED_ERRORS)
                    QOXError(QE_Failure, QOXE_Generic,
                             "Reprojection failed, further errors will be "
                             "suppressed on the transform object.");
            }
            for (int i = 0; i < nCount; i++)
            {
                x[i] = HUGE_VAL;
                y[i] = HUGE_VAL;
                if (panErrorCodes)
                    panErrorCodes[i] = ZEKCT_ERR_NO_OPERATION;
            }
            return FALSE;
        }

        const PJ_DIRECTION eDir = m_bReversePj ? PJ_INV : PJ_FWD;
        const PJ_DIRECTION eInvDir = m_bReversePj ? PJ_FWD : PJ_INV;
        const bool bCheckWithInvert = m_options.d->bCheckWithInvertProj;
        for (int i = 0; i < nCount; i++)
        {
            if (std::isinf(x[i]) || std::isnan(x[i]))
            {
                x[i] = HUGE_VAL;
                y[i] = HUGE_VAL;
                if (panErrorCodes)
                    panErrorCodes[i] = ZEKCT_ERR_INVALID_COORD;
                continue;
            }

            PJ_COORD coord;
            coord.xyzt.x = x[i];
            coord.xyzt.y = y[i];
            coord.xyzt.z = z ? z[i] : 0.0;
            coord.xyzt.t = t ? t[i] : dfDefaultTime;
            const PJ_COORD coordIn = coord;
            proj_errno_reset(pj);
            coord = proj_trans(pj, eDir, coord);
            x[i] = coord.xyzt.x;
            y[i] = coord.xyzt.y;
            if (z)
                z[i] = coord.xyzt.z;
            if (t)
                t[i] = coord.xyzt.t;

            int nErrorCode = 0;
            if (std::isnan(x[i]))
            {
                x[i] = HUGE_VAL;
                y[i] = HUGE_VAL;
                nErrorCode = ZEKCT_ERR_OUTSIDE_DOMAIN;
                if (!gbZEKCTNaNReported.exchange(true))
                    QOXDebug("ZEK_CT", "PROJ returned a NaN value. It should be fixed");
            }
            else if (x[i] == HUGE_VAL)
            {
                nErrorCode = proj_errno(pj);
                if (nErrorCode == 0)
                    nErrorCode = ZEKCT_ERR_OUTSIDE_DOMAIN;
            }
            else if (bCheckWithInvert)
            {
                const PJ_COORD coordBack = proj_trans(pj, eInvDir, coord);
                if (fabs(coordBack.xyzt.x - coordIn.xyzt.x) > m_dfThreshold ||
                    fabs(coordBack.xyzt.y - coordIn.xyzt.y) > m_dfThreshold)
                {
                    x[i] = HUGE_VAL;
                    y[i] = HUGE_VAL;
                    nErrorCode = ZEKCT_ERR_OUTSIDE_DOMAIN;
                }
            }

            if (panErrorCodes)
                panErrorCodes[i] = nErrorCode;
            if (nErrorCode != 0)
                ReportPointError(nErrorCode);
        }
    }

    if (m_bTargetLatLong && m_bTargetWrap)
        ZEKCTWrapLongitudes(nCount, x, y,
                            m_eTargetFirstAxisOrient == ZAO_East ? x : y,
                            m_dfTargetWrapLong);

    if (m_poSRSTarget)
        ZEKCTApplyAxisMapping(m_poSRSTarget->GetDataAxisToSRSAxisMapping(),
                              nCount, x, y, z);

    return TRUE;
}
