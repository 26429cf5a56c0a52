/*
 * zekcircularstring.cpp: the circular string: arcs of three control points
 * sharing their ends. The vertices live in the simple curve's arrays; what
 * depends on the arcs (length, area, envelope, densification, stroking) is
 * here, with the circle geometry coming from the factory.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace
{

/* Largest vertex count a simple curve accepts (see setNumPoints). */
constexpr int ZEK_MAX_POINT_COUNT = 0x7FFFFFF;

bool ZEKCircularStringValidCount(int nPointCount)
{
    return nPointCount == 0 || (nPointCount >= 3 && (nPointCount % 2) == 1);
}

void ZEKReportBadCircularStringCount(int nPointCount)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "Bad number of points in circular string : %d", nPointCount);
}

ZEKLineString *ZEKCircularStringCasterToLineString(ZEKCurve *poCurve)
{
    ZEKGeometry::CastToError(poCurve);
    return nullptr;
}

ZEKLinearRing *ZEKCircularStringCasterToLinearRing(ZEKCurve *poCurve)
{
    ZEKGeometry::CastToError(poCurve);
    return nullptr;
}

}  // namespace

/* ======================================================================== */
/*      Construction and type                                               */
/* ======================================================================== */

ZEKCircularString::ZEKCircularString(const ZEKCircularString &other) = default;

ZEKCircularString::~ZEKCircularString() = default;

ZEKCircularString &ZEKCircularString::operator=(const ZEKCircularString &other)
{
    if (this != &other)
        ZEKSimpleCurve::operator=(other);
    return *this;
}

ZEKGeometry *ZEKCircularString::clone() const
{
    return new (std::nothrow) ZEKCircularString(*this);
}

ZEKwkbGeometryType ZEKCircularString::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbCircularStringZM;
    if (flags & ZEK_G_MEASURED)
        return wkbCircularStringM;
    if (flags & ZEK_G_3D)
        return wkbCircularStringZ;
    return wkbCircularString;
}

const char *ZEKCircularString::getGeometryName() const
{
    return "CIRCULARSTRING";
}

int ZEKCircularString::hasCurveGeometry(int /* bLookForNonLinear */) const
{
    return TRUE;
}

int ZEKCircularString::IsValid() const
{
    if (!IsValidFast())
        return FALSE;
    return ZEKGeometry::IsValid();
}

int ZEKCircularString::IsValidFast() const
{
    if (!ZEKCircularStringValidCount(nPointCount))
    {
        ZEKReportBadCircularStringCount(nPointCount);
        return FALSE;
    }
    return TRUE;
}

ZEKCurveCasterToLineString ZEKCircularString::GetCasterToLineString() const
{
    return ZEKCircularStringCasterToLineString;
}

ZEKCurveCasterToLinearRing ZEKCircularString::GetCasterToLinearRing() const
{
    return ZEKCircularStringCasterToLinearRing;
}

/* ======================================================================== */
/*      Encodings                                                           */
/* ======================================================================== */

ZEKErrorCode ZEKCircularString::importFromWkb(const unsigned char *pabyData,
                                              size_t nSize,
                                              ZEKwkbVariant eWkbVariant,
                                              size_t &nBytesConsumedOut)
{
    const ZEKErrorCode eErr = ZEKSimpleCurve::importFromWkb(
        pabyData, nSize, eWkbVariant, nBytesConsumedOut);
    if (eErr == ZEKERR_NONE && !ZEKCircularStringValidCount(nPointCount))
    {
        ZEKReportBadCircularStringCount(nPointCount);
        empty();
        nBytesConsumedOut = 0;
        return ZEKERR_CORRUPT_DATA;
    }
    return eErr;
}

ZEKErrorCode ZEKCircularString::exportToWkb(ZEKwkbByteOrder eByteOrder,
                                            unsigned char *pabyData,
                                            ZEKwkbVariant eWkbVariant) const
{
    if (!IsValidFast())
        return ZEKERR_FAILURE;
    /* Old OGC has no code for arcs. */
    if (eWkbVariant == wkbVariantOldOgc)
        eWkbVariant = wkbVariantIso;
    return ZEKSimpleCurve::exportToWkb(eByteOrder, pabyData, eWkbVariant);
}

ZEKErrorCode ZEKCircularString::importFromWkt(const char **ppszInput)
{
    const char *pszInput = *ppszInput;
    const ZEKErrorCode eErr = ZEKSimpleCurve::importFromWkt(&pszInput);
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (!ZEKCircularStringValidCount(nPointCount))
    {
        ZEKReportBadCircularStringCount(nPointCount);
        empty();
        return ZEKERR_CORRUPT_DATA;
    }
    *ppszInput = pszInput;
    return ZEKERR_NONE;
}

std::string ZEKCircularString::exportToWkt(const ZEKWktOptions &opts,
                                           ZEKErrorCode *err) const
{
    if (!IsValidFast())
    {
        if (err)
            *err = ZEKERR_FAILURE;
        return std::string();
    }
    ZEKWktOptions optsIso(opts);
    optsIso.variant = wkbVariantIso;
    return ZEKSimpleCurve::exportToWkt(optsIso, err);
}

/* ======================================================================== */
/*      Envelope                                                            */
/* ======================================================================== */

void ZEKCircularString::getEnvelope(ZEKEnvelope *psEnvelope) const
{
    ZEKSimpleCurve::getEnvelope(psEnvelope);
    ExtendEnvelopeWithCircular(psEnvelope);
}

void ZEKCircularString::getEnvelope(ZEKEnvelope3D *psEnvelope) const
{
    ZEKSimpleCurve::getEnvelope(psEnvelope);
    ExtendEnvelopeWithCircular(psEnvelope);
}

void ZEKCircularString::ExtendEnvelopeWithCircular(ZEKEnvelope *psEnvelope) const
{
    if (!IsValidFast() || nPointCount == 0)
        return;

    /* An arc that crosses one of the four axis directions from its centre
     * reaches the circle's extreme there, beyond its control points. */
    for (int i = 0; i + 2 < nPointCount; i += 2)
    {
        double R = 0;
        double cx = 0;
        double cy = 0;
        double alpha0 = 0;
        double alpha1 = 0;
        double alpha2 = 0;
        if (!ZEKGeometryFactory::GetCurveParameters(
                paoPoints[i].x, paoPoints[i].y, paoPoints[i + 1].x,
                paoPoints[i + 1].y, paoPoints[i + 2].x, paoPoints[i + 2].y, R,
                cx, cy, alpha0, alpha1, alpha2))
            continue;
        if (std::isnan(alpha0) || std::isnan(alpha2))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "GetCurveParameters returned NaN");
            continue;
        }
        int nQuadrantStart = static_cast<int>(floor(alpha0 / (M_PI / 2)));
        int nQuadrantEnd = static_cast<int>(floor(alpha2 / (M_PI / 2)));
        if (nQuadrantStart > nQuadrantEnd)
            std::swap(nQuadrantStart, nQuadrantEnd);
        for (int j = nQuadrantStart + 1; j <= nQuadrantEnd; ++j)
        {
            switch (((j % 4) + 4) % 4)
            {
                case 0:
                    psEnvelope->MaxX = std::max(psEnvelope->MaxX, cx + R);
                    break;
                case 1:
                    psEnvelope->MaxY = std::max(psEnvelope->MaxY, cy + R);
                    break;
                case 2:
                    psEnvelope->MinX = std::min(psEnvelope->MinX, cx - R);
                    break;
                default:
                    psEnvelope->MinY = std::min(psEnvelope->MinY, cy - R);
                    break;
            }
        }
    }
}

/* ======================================================================== */
/*      Measures                                                            */
/* ======================================================================== */

double ZEKCircularString::get_Length() const
{
    double dfLength = 0.0;
    for (int i = 0; i + 2 < nPointCount; i += 2)
    {
        const double x0 = paoPoints[i].x;
        const double y0 = paoPoints[i].y;
        const double x2 = paoPoints[i + 2].x;
        const double y2 = paoPoints[i + 2].y;
        double R = 0;
        double cx = 0;
        double cy = 0;
        double alpha0 = 0;
        double alpha1 = 0;
        double alpha2 = 0;
        if (ZEKGeometryFactory::GetCurveParameters(
                x0, y0, paoPoints[i + 1].x, paoPoints[i + 1].y, x2, y2, R, cx,
                cy, alpha0, alpha1, alpha2))
        {
            dfLength += fabs(alpha2 - alpha0) * R;
        }
        else
        {
            dfLength += sqrt((x2 - x0) * (x2 - x0) + (y2 - y0) * (y2 - y0));
        }
    }
    return dfLength;
}

double ZEKCircularString::get_AreaOfCurveSegments() const
{
    double dfArea = 0;
    for (int i = 0; i + 2 < nPointCount; i += 2)
    {
        double R = 0;
        double cx = 0;
        double cy = 0;
        double alpha0 = 0;
        double alpha1 = 0;
        double alpha2 = 0;
        if (ZEKGeometryFactory::GetCurveParameters(
                paoPoints[i].x, paoPoints[i].y, paoPoints[i + 1].x,
                paoPoints[i + 1].y, paoPoints[i + 2].x, paoPoints[i + 2].y, R,
                cx, cy, alpha0, alpha1, alpha2))
        {
            /* Each half of the arc is a circular segment over its chord:
             * R^2/2 (theta - sin theta). */
            const double delta_alpha01 = alpha1 - alpha0;
            const double delta_alpha12 = alpha2 - alpha1;
            dfArea += 0.5 * R * R *
                      fabs(delta_alpha01 - sin(delta_alpha01) + delta_alpha12 -
                           sin(delta_alpha12));
        }
    }
    return dfArea;
}

int ZEKCircularString::IsFullCircle(double &cx, double &cy,
                                    double &square_R) const
{
    if (nPointCount == 3 && get_IsClosed())
    {
        const double x0 = paoPoints[0].x;
        const double y0 = paoPoints[0].y;
        const double x1 = paoPoints[1].x;
        const double y1 = paoPoints[1].y;
        cx = (x0 + x1) / 2;
        cy = (y0 + y1) / 2;
        square_R = (x1 - cx) * (x1 - cx) + (y1 - cy) * (y1 - cy);
        return TRUE;
    }
    /* Two arcs of the same circle turning the same way. */
    if (nPointCount == 5 && get_IsClosed())
    {
        double R_1 = 0;
        double cx_1 = 0;
        double cy_1 = 0;
        double alpha0_1 = 0;
        double alpha1_1 = 0;
        double alpha2_1 = 0;
        double R_2 = 0;
        double cx_2 = 0;
        double cy_2 = 0;
        double alpha0_2 = 0;
        double alpha1_2 = 0;
        double alpha2_2 = 0;
        if (ZEKGeometryFactory::GetCurveParameters(
                paoPoints[0].x, paoPoints[0].y, paoPoints[1].x,
                paoPoints[1].y, paoPoints[2].x, paoPoints[2].y, R_1, cx_1,
                cy_1, alpha0_1, alpha1_1, alpha2_1) &&
            ZEKGeometryFactory::GetCurveParameters(
                paoPoints[2].x, paoPoints[2].y, paoPoints[3].x,
                paoPoints[3].y, paoPoints[4].x, paoPoints[4].y, R_2, cx_2,
                cy_2, alpha0_2, alpha1_2, alpha2_2) &&
            fabs(R_1 - R_2) < 1e-10 && fabs(cx_1 - cx_2) < 1e-10 &&
            fabs(cy_1 - cy_2) < 1e-10 &&
            (alpha2_1 - alpha0_1) * (alpha2_2 - alpha0_2) > 0)
        {
            cx = cx_1;
            cy = cy_1;
            square_R = R_1 * R_1;
            return TRUE;
        }
    }
    return FALSE;
}

double ZEKCircularString::get_Area() const
{
    if (IsEmpty() || !get_IsClosed())
        return 0;

    double cx = 0;
    double cy = 0;
    double square_R = 0;
    if (IsFullCircle(cx, cy, square_R))
        return M_PI * square_R;

    /* A curve that never turns left: the polygon of the control points
     * plus the circular segments beyond its edges. */
    if (IsConvex())
        return get_LinearArea() + get_AreaOfCurveSegments();

    ZEKLineString *poLS = CurveToLine(0, nullptr);
    const double dfArea = poLS != nullptr ? poLS->get_Area() : 0.0;
    delete poLS;
    return dfArea;
}

int ZEKCircularString::ContainsPoint(const ZEKPoint *p) const
{
    double cx = 0;
    double cy = 0;
    double square_R = 0;
    if (IsFullCircle(cx, cy, square_R))
    {
        const double square_dist = (p->getX() - cx) * (p->getX() - cx) +
                                   (p->getY() - cy) * (p->getY() - cy);
        return square_dist < square_R;
    }
    return -1;
}

int ZEKCircularString::IntersectsPoint(const ZEKPoint *p) const
{
    double cx = 0;
    double cy = 0;
    double square_R = 0;
    if (IsFullCircle(cx, cy, square_R))
    {
        const double square_dist = (p->getX() - cx) * (p->getX() - cx) +
                                   (p->getY() - cy) * (p->getY() - cy);
        return square_dist <= square_R;
    }
    return -1;
}

void ZEKCircularString::Value(double dfDistance, ZEKPoint *poPoint) const
{
    if (dfDistance < 0)
    {
        StartPoint(poPoint);
        return;
    }

    double dfLength = 0;
    for (int i = 0; i + 2 < nPointCount; i += 2)
    {
        const double x0 = paoPoints[i].x;
        const double y0 = paoPoints[i].y;
        const double x2 = paoPoints[i + 2].x;
        const double y2 = paoPoints[i + 2].y;
        double R = 0;
        double cx = 0;
        double cy = 0;
        double alpha0 = 0;
        double alpha1 = 0;
        double alpha2 = 0;
        const bool bArc = ZEKGeometryFactory::GetCurveParameters(
                              x0, y0, paoPoints[i + 1].x, paoPoints[i + 1].y,
                              x2, y2, R, cx, cy, alpha0, alpha1,
                              alpha2) != 0;
        const double dfSegLength =
            bArc ? fabs(alpha2 - alpha0) * R
                 : sqrt((x2 - x0) * (x2 - x0) + (y2 - y0) * (y2 - y0));
        if (dfSegLength > 0)
        {
            if (dfLength <= dfDistance && dfLength + dfSegLength >= dfDistance)
            {
                const double dfRatio = (dfDistance - dfLength) / dfSegLength;
                if (bArc)
                {
                    const double alpha =
                        alpha0 * (1 - dfRatio) + alpha2 * dfRatio;
                    poPoint->setX(cx + R * cos(alpha));
                    poPoint->setY(cy + R * sin(alpha));
                }
                else
                {
                    poPoint->setX(x0 * (1 - dfRatio) + x2 * dfRatio);
                    poPoint->setY(y0 * (1 - dfRatio) + y2 * dfRatio);
                }
                if (getCoordinateDimension() == 3 && padfZ != nullptr)
                    poPoint->setZ(padfZ[i] * (1 - dfRatio) +
                                  padfZ[i + 2] * dfRatio);
                return;
            }
            dfLength += dfSegLength;
        }
    }
    EndPoint(poPoint);
}

/* ======================================================================== */
/*      Linear forms                                                        */
/* ======================================================================== */

ZEKLineString *
ZEKCircularString::CurveToLine(double dfMaxAngleStepSizeDegrees,
                               QSLConstList papszOptions) const
{
    ZEKLineString *poLine = new (std::nothrow) ZEKLineString();
    if (poLine == nullptr)
        return nullptr;
    poLine->assignSpatialReference(getSpatialReference());

    const bool bHasZ = getCoordinateDimension() == 3;
    for (int i = 0; i + 2 < nPointCount; i += 2)
    {
        ZEKLineString *poArc = ZEKGeometryFactory::curveToLineString(
            paoPoints[i].x, paoPoints[i].y, padfZ ? padfZ[i] : 0.0,
            paoPoints[i + 1].x, paoPoints[i + 1].y,
            padfZ ? padfZ[i + 1] : 0.0, paoPoints[i + 2].x,
            paoPoints[i + 2].y, padfZ ? padfZ[i + 2] : 0.0, bHasZ,
            dfMaxAngleStepSizeDegrees, papszOptions);
        /* The shared vertex of consecutive arcs is written once. */
        poLine->addSubLineString(poArc, i == 0 ? 0 : 1);
        delete poArc;
    }
    return poLine;
}

ZEKGeometry *
ZEKCircularString::getLinearGeometry(double dfMaxAngleStepSizeDegrees,
                                     QSLConstList papszOptions) const
{
    return CurveToLine(dfMaxAngleStepSizeDegrees, papszOptions);
}

void ZEKCircularString::segmentize(double dfMaxLength)
{
    if (!IsValidFast() || nPointCount == 0)
        return;

    /* So that a curve and its reverse are densified alike. */
    if (paoPoints[0].x < paoPoints[nPointCount - 1].x ||
        (paoPoints[0].x == paoPoints[nPointCount - 1].x &&
         paoPoints[0].y < paoPoints[nPointCount - 1].y))
    {
        reversePoints();
        segmentize(dfMaxLength);
        reversePoints();
        return;
    }

    const bool bHasZ = padfZ != nullptr;
    const bool bHasM = padfM != nullptr;
    std::vector<ZEKRawPoint> aoRawPoint;
    std::vector<double> adfZ;
    std::vector<double> adfM;

    /* False when the list would outgrow what a curve can hold. */
    auto fits = [&aoRawPoint](double dfMore)
    {
        return static_cast<double>(aoRawPoint.size()) + dfMore <
               static_cast<double>(ZEK_MAX_POINT_COUNT);
    };
    auto push = [&](double x, double y, double z, double m)
    {
        aoRawPoint.push_back(ZEKRawPoint{x, y});
        if (bHasZ)
            adfZ.push_back(z);
        if (bHasM)
            adfM.push_back(m);
    };
    /* Odd counts keep every consecutive triple of the new list on one arc.
     * NaN, negative and huge counts (a length of 0 or below, or an extreme
     * ratio) are refused with the given message. */
    auto validCount = [&fits](double dfCount, int nWhich)
    {
        if (!(dfCount < static_cast<double>(INT_MAX)) || dfCount < 0)
        {
            if (nWhich == 1)
                QOXError(QE_Failure, QOXE_Generic,
                         "segmentize nIntermediatePoints invalid: %lf",
                         dfCount);
            else if (nWhich == 2)
                QOXError(QE_Failure, QOXE_Generic,
                         "segmentize nIntermediatePoints invalid 2: %lf",
                         dfCount);
            else
                QOXError(QE_Failure, QOXE_Generic,
                         "segmentize nIntermediatePoints invalid 3: %lf",
                         dfCount);
            return false;
        }
        if (!fits(dfCount))
        {
            QOXError(QE_Failure, QOXE_Generic, "Too many points: %.0f",
                     dfCount);
            return false;
        }
        return true;
    };

    try
    {
        for (int i = 0; i + 2 < nPointCount; i += 2)
        {
            const double x0 = paoPoints[i].x;
            const double y0 = paoPoints[i].y;
            const double x1 = paoPoints[i + 1].x;
            const double y1 = paoPoints[i + 1].y;
            const double x2 = paoPoints[i + 2].x;
            const double y2 = paoPoints[i + 2].y;
            const double z0 = bHasZ ? padfZ[i] : 0.0;
            const double z1 = bHasZ ? padfZ[i + 1] : 0.0;
            const double z2 = bHasZ ? padfZ[i + 2] : 0.0;
            const double m0 = bHasM ? padfM[i] : 0.0;
            const double m1 = bHasM ? padfM[i + 1] : 0.0;
            const double m2 = bHasM ? padfM[i + 2] : 0.0;

            push(x0, y0, z0, m0);

            double R = 0;
            double cx = 0;
            double cy = 0;
            double alpha0 = 0;
            double alpha1 = 0;
            double alpha2 = 0;
            if (ZEKGeometryFactory::GetCurveParameters(
                    x0, y0, x1, y1, x2, y2, R, cx, cy, alpha0, alpha1, alpha2))
            {
                const double dfLength1 = fabs(alpha1 - alpha0) * R;
                const double dfLength2 = fabs(alpha2 - alpha1) * R;
                if (dfLength1 > dfMaxLength || dfLength2 > dfMaxLength)
                {
                    /* Vertices on the circle at equal angle steps; Z and M
                     * follow the angle. */
                    auto fillArcHalf = [&](double a0, double a1, double zs,
                                           double ze, double ms, double me,
                                           double dfLength, int nWhich)
                    {
                        const double dfCount =
                            1 + 2 * floor(dfLength / dfMaxLength / 2);
                        if (!validCount(dfCount, nWhich))
                            return false;
                        const int nIntermediatePoints =
                            static_cast<int>(dfCount);
                        const double dfStep =
                            (a1 - a0) / (nIntermediatePoints + 1);
                        for (int j = 1; j <= nIntermediatePoints; ++j)
                        {
                            const double alpha = a0 + j * dfStep;
                            const double dfRatio = (alpha - a0) / (a1 - a0);
                            push(cx + R * cos(alpha), cy + R * sin(alpha),
                                 zs + (ze - zs) * dfRatio,
                                 ms + (me - ms) * dfRatio);
                        }
                        return true;
                    };
                    if (!fillArcHalf(alpha0, alpha1, z0, z1, m0, m1, dfLength1,
                                     1))
                        return;
                    push(x1, y1, z1, m1);
                    if (!fillArcHalf(alpha1, alpha2, z1, z2, m1, m2, dfLength2,
                                     2))
                        return;
                }
                else
                {
                    push(x1, y1, z1, m1);
                }
            }
            else
            {
                /* Collinear control points: two straight halves. */
                const double dfLength1 =
                    sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
                const double dfLength2 =
                    sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
                if (dfLength1 > dfMaxLength || dfLength2 > dfMaxLength)
                {
                    auto fillLineHalf =
                        [&](double xs, double ys, double zs, double ms,
                            double xe, double ye, double ze, double me,
                            double dfLength, int nWhich)
                    {
                        const double dfCount =
                            1 + 2 * ceil(dfLength / dfMaxLength / 2);
                        if (!validCount(dfCount, nWhich))
                            return false;
                        const int nIntermediatePoints =
                            static_cast<int>(dfCount);
                        for (int j = 1; j <= nIntermediatePoints; ++j)
                        {
                            const double dfRatio =
                                static_cast<double>(j) /
                                (nIntermediatePoints + 1);
                            push(xs + (xe - xs) * dfRatio,
                                 ys + (ye - ys) * dfRatio,
                                 zs + (ze - zs) * dfRatio,
                                 ms + (me - ms) * dfRatio);
                        }
                        return true;
                    };
                    if (!fillLineHalf(x0, y0, z0, m0, x1, y1, z1, m1, dfLength1,
                                      2))
                        return;
                    push(x1, y1, z1, m1);
                    if (!fillLineHalf(x1, y1, z1, m1, x2, y2, z2, m2, dfLength2,
                                      3))
                        return;
                }
                else
                {
                    push(x1, y1, z1, m1);
                }
            }
        }
        push(paoPoints[nPointCount - 1].x, paoPoints[nPointCount - 1].y,
             bHasZ ? padfZ[nPointCount - 1] : 0.0,
             bHasM ? padfM[nPointCount - 1] : 0.0);
    }
    catch (const std::bad_alloc &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return;
    }

    const int nNewPointCount = static_cast<int>(aoRawPoint.size());
    if (nNewPointCount <= nPointCount)
        return;

    /* Each array is grown before anything is copied, so that a failed
     * allocation leaves the curve as it was. */
    const size_t nNew = static_cast<size_t>(nNewPointCount);
    ZEKRawPoint *paoNewPoints = static_cast<ZEKRawPoint *>(
        VUQ_REALLOC_VERBOSE(paoPoints, sizeof(ZEKRawPoint) * nNew));
    if (paoNewPoints == nullptr)
        return;
    paoPoints = paoNewPoints;
    if (bHasZ)
    {
        double *padfNewZ = static_cast<double *>(
            VUQ_REALLOC_VERBOSE(padfZ, sizeof(double) * nNew));
        if (padfNewZ == nullptr)
            return;
        padfZ = padfNewZ;
    }
    if (bHasM)
    {
        double *padfNewM = static_cast<double *>(
            VUQ_REALLOC_VERBOSE(padfM, sizeof(double) * nNew));
        if (padfNewM == nullptr)
            return;
        padfM = padfNewM;
    }
    memcpy(paoPoints, aoRawPoint.data(), sizeof(ZEKRawPoint) * nNew);
    if (bHasZ)
        memcpy(padfZ, adfZ.data(), sizeof(double) * nNew);
    if (bHasM)
        memcpy(padfM, adfM.data(), sizeof(double) * nNew);
    nPointCount = nNewPointCount;
}
