/*
 * zeklinestring.cpp: the line string, and the simple-curve operations that
 * read the vertices as straight segments: length, area, point at a distance,
 * projection, sub-lines and densification.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include <geos_c.h>

namespace
{

/* Upper bound of the vertices that densifying may produce. */
constexpr int ZEK_MAX_SEGMENTIZE_POINTS = 2 << 26;

int ZEKDoubleToIntClamp(double dfValue)
{
    if (std::isnan(dfValue))
        return 0;
    if (dfValue >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (dfValue <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(dfValue);
}

}  // namespace

/* ======================================================================== */
/*      Measures along the line                                             */
/* ======================================================================== */

double ZEKSimpleCurve::get_Length() const
{
    double dfLength = 0.0;
    for (int i = 0; i < nPointCount - 1; i++)
    {
        const double dfDeltaX = paoPoints[i + 1].x - paoPoints[i].x;
        const double dfDeltaY = paoPoints[i + 1].y - paoPoints[i].y;
        dfLength += sqrt(dfDeltaX * dfDeltaX + dfDeltaY * dfDeltaY);
    }
    return dfLength;
}

double ZEKSimpleCurve::get_LinearArea() const
{
    if (nPointCount < 2)
        return 0.0;
    /* A linear ring (WKB size 0) is closed by construction. */
    if (WkbSize() != 0 &&
        (paoPoints[0].x != paoPoints[nPointCount - 1].x ||
         paoPoints[0].y != paoPoints[nPointCount - 1].y))
        return 0.0;

    const int n = nPointCount;
    double dfAreaSum =
        paoPoints[0].x * (paoPoints[1].y - paoPoints[n - 1].y);
    for (int i = 1; i < n - 1; i++)
        dfAreaSum += paoPoints[i].x * (paoPoints[i + 1].y - paoPoints[i - 1].y);
    dfAreaSum += paoPoints[n - 1].x * (paoPoints[0].y - paoPoints[n - 2].y);
    return 0.5 * fabs(dfAreaSum);
}

void ZEKSimpleCurve::Value(double dfDistance, ZEKPoint *poPoint) const
{
    if (dfDistance < 0)
    {
        StartPoint(poPoint);
        return;
    }

    double dfLength = 0.0;
    for (int i = 0; i < nPointCount - 1; i++)
    {
        const double dfDeltaX = paoPoints[i + 1].x - paoPoints[i].x;
        const double dfDeltaY = paoPoints[i + 1].y - paoPoints[i].y;
        const double dfSegLength =
            sqrt(dfDeltaX * dfDeltaX + dfDeltaY * dfDeltaY);
        if (dfSegLength > 0)
        {
            if (dfLength <= dfDistance && dfLength + dfSegLength >= dfDistance)
            {
                const double dfRatio = (dfDistance - dfLength) / dfSegLength;
                poPoint->setX(paoPoints[i].x * (1 - dfRatio) +
                              paoPoints[i + 1].x * dfRatio);
                poPoint->setY(paoPoints[i].y * (1 - dfRatio) +
                              paoPoints[i + 1].y * dfRatio);
                if (getCoordinateDimension() == 3 && padfZ != nullptr)
                    poPoint->setZ(padfZ[i] * (1 - dfRatio) +
                                  padfZ[i + 1] * dfRatio);
                return;
            }
            dfLength += dfSegLength;
        }
    }
    EndPoint(poPoint);
}

double ZEKSimpleCurve::Project(const ZEKPoint *poPoint) const
{
    double dfResult = -1;
    GEOSContextHandle_t hGEOSCtxt = createGEOSContext();
    GEOSGeom hThisGeosGeom = exportToGEOS(hGEOSCtxt);
    GEOSGeom hPointGeosGeom =
        poPoint != nullptr ? poPoint->exportToGEOS(hGEOSCtxt) : nullptr;
    if (hThisGeosGeom != nullptr && hPointGeosGeom != nullptr)
        dfResult = GEOSProject_r(hGEOSCtxt, hThisGeosGeom, hPointGeosGeom);
    if (hThisGeosGeom != nullptr)
        GEOSGeom_destroy_r(hGEOSCtxt, hThisGeosGeom);
    if (hPointGeosGeom != nullptr)
        GEOSGeom_destroy_r(hGEOSCtxt, hPointGeosGeom);
    freeGEOSContext(hGEOSCtxt);
    return dfResult;
}

ZEKLineString *ZEKSimpleCurve::getSubLine(double dfDistanceFrom,
                                          double dfDistanceTo,
                                          int bAsRatio) const
{
    auto poNewLineString = std::make_unique<ZEKLineString>();
    poNewLineString->assignSpatialReference(getSpatialReference());
    poNewLineString->setCoordinateDimension(getCoordinateDimension());

    const double dfLen = get_Length();
    if (bAsRatio)
    {
        dfDistanceFrom *= dfLen;
        dfDistanceTo *= dfLen;
    }
    if (dfDistanceFrom < 0)
        dfDistanceFrom = 0;
    if (dfDistanceTo > dfLen)
        dfDistanceTo = dfLen;

    /* Also refuses NaN distances, which fail every comparison. */
    if (!(dfDistanceFrom <= dfDistanceTo) || !(dfDistanceFrom < dfLen))
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Input distances are invalid.");
        return nullptr;
    }

    const bool b3D = getCoordinateDimension() == 3 && padfZ != nullptr;
    auto addVertex = [this, b3D, &poNewLineString](int i)
    {
        if (b3D)
            poNewLineString->addPoint(paoPoints[i].x, paoPoints[i].y, padfZ[i]);
        else
            poNewLineString->addPoint(paoPoints[i].x, paoPoints[i].y);
    };
    auto addInterpolated = [this, b3D, &poNewLineString](int i, double dfRatio)
    {
        const double dfX =
            paoPoints[i].x * (1 - dfRatio) + paoPoints[i + 1].x * dfRatio;
        const double dfY =
            paoPoints[i].y * (1 - dfRatio) + paoPoints[i + 1].y * dfRatio;
        if (b3D)
            poNewLineString->addPoint(dfX, dfY,
                                      padfZ[i] * (1 - dfRatio) +
                                          padfZ[i + 1] * dfRatio);
        else
            poNewLineString->addPoint(dfX, dfY);
    };
    auto finish = [&poNewLineString]() -> ZEKLineString *
    {
        if (poNewLineString->getNumPoints() < 2)
            return nullptr;
        return poNewLineString.release();
    };

    double dfLength = 0;
    int i = 0;
    /* With a start at 0 the first vertex is already the sub-line's first
     * point: the walk below must not append it a second time. */
    bool bFirstVertexAdded = false;
    if (dfDistanceFrom == 0)
    {
        addVertex(0);
        bFirstVertexAdded = true;
    }
    else
    {
        for (i = 0; i < nPointCount - 1; i++)
        {
            const double dfDeltaX = paoPoints[i + 1].x - paoPoints[i].x;
            const double dfDeltaY = paoPoints[i + 1].y - paoPoints[i].y;
            const double dfSegLength =
                sqrt(dfDeltaX * dfDeltaX + dfDeltaY * dfDeltaY);
            if (dfSegLength > 0)
            {
                if (dfLength <= dfDistanceFrom &&
                    dfLength + dfSegLength >= dfDistanceFrom)
                {
                    addInterpolated(i,
                                    (dfDistanceFrom - dfLength) / dfSegLength);
                    if (dfLength <= dfDistanceTo &&
                        dfLength + dfSegLength >= dfDistanceTo)
                    {
                        addInterpolated(
                            i, (dfDistanceTo - dfLength) / dfSegLength);
                        return finish();
                    }
                    i++;
                    dfLength += dfSegLength;
                    break;
                }
                dfLength += dfSegLength;
            }
        }
    }

    for (; i < nPointCount - 1; i++)
    {
        if (!bFirstVertexAdded)
            addVertex(i);
        bFirstVertexAdded = false;

        const double dfDeltaX = paoPoints[i + 1].x - paoPoints[i].x;
        const double dfDeltaY = paoPoints[i + 1].y - paoPoints[i].y;
        const double dfSegLength =
            sqrt(dfDeltaX * dfDeltaX + dfDeltaY * dfDeltaY);
        if (dfSegLength > 0)
        {
            if (dfLength <= dfDistanceTo &&
                dfLength + dfSegLength >= dfDistanceTo)
            {
                addInterpolated(i, (dfDistanceTo - dfLength) / dfSegLength);
                return finish();
            }
            dfLength += dfSegLength;
        }
    }

    addVertex(nPointCount - 1);
    return finish();
}

void ZEKSimpleCurve::segmentize(double dfMaxLength)
{
    if (!(dfMaxLength > 0))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "dfMaxLength must be strictly positive");
        return;
    }
    if (nPointCount < 2)
        return;

    /* So that a line and its reverse are densified alike. */
    if (paoPoints[0].x < paoPoints[nPointCount - 1].x ||
        (paoPoints[0].x == paoPoints[nPointCount - 1].x &&
         paoPoints[0].y < paoPoints[nPointCount - 1].y))
    {
        reversePoints();
        segmentize(dfMaxLength);
        reversePoints();
        return;
    }

    const double dfSquareMaxLength = dfMaxLength * dfMaxLength;

    int nNewPointCount = 0;
    for (int i = 0; i < nPointCount; i++)
    {
        nNewPointCount++;
        if (i == nPointCount - 1)
            break;
        const double dfX = paoPoints[i + 1].x - paoPoints[i].x;
        const double dfY = paoPoints[i + 1].y - paoPoints[i].y;
        const double dfSquareDist = dfX * dfX + dfY * dfY;
        if (dfSquareDist - dfSquareMaxLength > 1e-5 * dfSquareMaxLength)
        {
            const int nIntermediatePoints = ZEKDoubleToIntClamp(
                floor(sqrt(dfSquareDist / dfSquareMaxLength) - 0.01));
            if (nNewPointCount > ZEK_MAX_SEGMENTIZE_POINTS ||
                nIntermediatePoints > ZEK_MAX_SEGMENTIZE_POINTS)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Too many points in a segment: %d or %d",
                         nNewPointCount, nIntermediatePoints);
                return;
            }
            nNewPointCount += std::max(nIntermediatePoints, 0);
        }
    }

    if (nNewPointCount == nPointCount)
        return;

    const size_t nNew = static_cast<size_t>(nNewPointCount);
    ZEKRawPoint *paoNewPoints = static_cast<ZEKRawPoint *>(
        VUQ_MALLOC_VERBOSE(sizeof(ZEKRawPoint) * nNew));
    double *padfNewZ = nullptr;
    double *padfNewM = nullptr;
    if (paoNewPoints != nullptr && padfZ != nullptr)
        padfNewZ =
            static_cast<double *>(VUQ_MALLOC_VERBOSE(sizeof(double) * nNew));
    if (paoNewPoints != nullptr && padfM != nullptr)
        padfNewM =
            static_cast<double *>(VUQ_MALLOC_VERBOSE(sizeof(double) * nNew));
    if (paoNewPoints == nullptr || (padfZ != nullptr && padfNewZ == nullptr) ||
        (padfM != nullptr && padfNewM == nullptr))
    {
        VUQFree(paoNewPoints);
        VUQFree(padfNewZ);
        VUQFree(padfNewM);
        return;
    }

    int iOut = 0;
    for (int i = 0; i < nPointCount; i++)
    {
        paoNewPoints[iOut] = paoPoints[i];
        if (padfZ != nullptr)
            padfNewZ[iOut] = padfZ[i];
        if (padfM != nullptr)
            padfNewM[iOut] = padfM[i];
        iOut++;
        if (i == nPointCount - 1)
            break;

        const double dfX = paoPoints[i + 1].x - paoPoints[i].x;
        const double dfY = paoPoints[i + 1].y - paoPoints[i].y;
        const double dfSquareDist = dfX * dfX + dfY * dfY;
        if (dfSquareDist - dfSquareMaxLength > 1e-5 * dfSquareMaxLength)
        {
            const int nIntermediatePoints = std::max(
                0, ZEKDoubleToIntClamp(
                       floor(sqrt(dfSquareDist / dfSquareMaxLength) - 0.01)));
            for (int j = 1; j <= nIntermediatePoints; j++)
            {
                /* The new vertices carry the Z and M of the segment's
                 * start. */
                paoNewPoints[iOut].x =
                    paoPoints[i].x + j * dfX / (nIntermediatePoints + 1);
                paoNewPoints[iOut].y =
                    paoPoints[i].y + j * dfY / (nIntermediatePoints + 1);
                if (padfZ != nullptr)
                    padfNewZ[iOut] = padfZ[i];
                if (padfM != nullptr)
                    padfNewM[iOut] = padfM[i];
                iOut++;
            }
        }
    }

    VUQFree(paoPoints);
    paoPoints = paoNewPoints;
    VUQFree(padfZ);
    padfZ = padfNewZ;
    VUQFree(padfM);
    padfM = padfNewM;
    nPointCount = nNewPointCount;
}

/* ======================================================================== */
/*      ZEKLineString                                                       */
/* ======================================================================== */

ZEKLineString::ZEKLineString(const ZEKLineString &other) = default;

ZEKLineString::~ZEKLineString() = default;

ZEKLineString &ZEKLineString::operator=(const ZEKLineString &other)
{
    if (this != &other)
        ZEKSimpleCurve::operator=(other);
    return *this;
}

ZEKGeometry *ZEKLineString::clone() const
{
    return new (std::nothrow) ZEKLineString(*this);
}

ZEKwkbGeometryType ZEKLineString::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbLineStringZM;
    if (flags & ZEK_G_MEASURED)
        return wkbLineStringM;
    if (flags & ZEK_G_3D)
        return wkbLineString25D;
    return wkbLineString;
}

const char *ZEKLineString::getGeometryName() const
{
    return "LINESTRING";
}

ZEKLineString *ZEKLineString::CurveToLine(double /* dfMaxAngleStepSizeDegrees */,
                                          QSLConstList /* papszOptions */) const
{
    return static_cast<ZEKLineString *>(clone());
}

ZEKGeometry *ZEKLineString::getCurveGeometry(QSLConstList papszOptions) const
{
    return ZEKGeometryFactory::curveFromLineString(this, papszOptions);
}

double ZEKLineString::get_Area() const
{
    return get_LinearArea();
}

double ZEKLineString::get_AreaOfCurveSegments() const
{
    return 0;
}

ZEKLineString *ZEKLineString::TransferMembersAndDestroy(ZEKLineString *poSrc,
                                                        ZEKLineString *poDst)
{
    if (poSrc->Is3D())
        poDst->flags |= ZEK_G_3D;
    if (poSrc->IsMeasured())
        poDst->flags |= ZEK_G_MEASURED;
    poDst->assignSpatialReference(poSrc->getSpatialReference());

    VUQFree(poDst->paoPoints);
    VUQFree(poDst->padfZ);
    VUQFree(poDst->padfM);
    poDst->nPointCount = poSrc->nPointCount;
    poDst->paoPoints = poSrc->paoPoints;
    poDst->padfZ = poSrc->padfZ;
    poDst->padfM = poSrc->padfM;

    poSrc->nPointCount = 0;
    poSrc->paoPoints = nullptr;
    poSrc->padfZ = nullptr;
    poSrc->padfM = nullptr;
    delete poSrc;
    return poDst;
}

ZEKLinearRing *ZEKLineString::CastToLinearRing(ZEKLineString *poLS)
{
    if (poLS->nPointCount < 2 || !poLS->get_IsClosed())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot convert non-closed linestring to linearring");
        delete poLS;
        return nullptr;
    }
    ZEKLinearRing *poLR = new ZEKLinearRing();
    TransferMembersAndDestroy(poLS, poLR);
    return poLR;
}

namespace
{
ZEKLineString *ZEKCasterLineStringToLineString(ZEKCurve *poCurve)
{
    return poCurve->toLineString();
}
}  // namespace

ZEKCurveCasterToLineString ZEKLineString::GetCasterToLineString() const
{
    return ZEKCasterLineStringToLineString;
}

ZEKLinearRing *ZEKLineString::CasterToLinearRing(ZEKCurve *poCurve)
{
    return ZEKLineString::CastToLinearRing(poCurve->toLineString());
}

ZEKCurveCasterToLinearRing ZEKLineString::GetCasterToLinearRing() const
{
    return ZEKLineString::CasterToLinearRing;
}
