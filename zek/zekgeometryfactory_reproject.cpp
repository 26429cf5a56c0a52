/*
 * zekgeometryfactory_reproject.cpp: reprojection of a copy of a geometry to
 * geographic WGS 84 without the two classic breakages of point-by-point
 * transformation: geometries around a pole of a polar projection, and
 * geometries across the antimeridian of a projection continuous there. The
 * geometry is cut before it is transformed; afterwards it may be wrapped
 * into -180..180, split at the antimeridian where it crosses it. Also the
 * flat geometry transformer over the same operation.
 */
#include "zek_geometry.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace
{

struct ZEKCTDestroyer
{
    void operator()(ZEKCoordinateTransformation *poCT) const
    {
        ZEKCoordinateTransformation::DestroyCT(poCT);
    }
};
typedef std::unique_ptr<ZEKCoordinateTransformation, ZEKCTDestroyer>
    ZEKCTUniquePtr;

/* The warning about wrapping in a projected CRS is given once per
 * process. */
std::atomic<bool> gbWrapNonGeographicWarningGiven{false};

/* Silences both transformations for the probes, restoring the forward
 * transformation's setting at the end; the reverse one stays silent. */
class ZEKSilencedTransformations
{
    ZEKCoordinateTransformation *m_poCT;
    const bool m_bBackupEmitErrors;

  public:
    ZEKSilencedTransformations(ZEKCoordinateTransformation *poCT,
                               ZEKCoordinateTransformation *poRevCT)
        : m_poCT(poCT), m_bBackupEmitErrors(poCT->GetEmitErrors())
    {
        poRevCT->SetEmitErrors(false);
        poCT->SetEmitErrors(false);
    }
    ~ZEKSilencedTransformations()
    {
        m_poCT->SetEmitErrors(m_bBackupEmitErrors);
    }
    ZEKSilencedTransformations(const ZEKSilencedTransformations &) = delete;
    ZEKSilencedTransformations &
    operator=(const ZEKSilencedTransformations &) = delete;
};

/* Calls fn on every line string of the geometry: line strings, the rings of
 * polygons, and the members of multi line strings, multi polygons and
 * collections. */
template <class F> void ZEKForEachLineString(ZEKGeometry *poGeom, F &&fn)
{
    switch (ZEK_GT_Flatten(poGeom->getGeometryType()))
    {
        case wkbLineString:
            fn(poGeom->toLineString());
            break;
        case wkbPolygon:
            for (ZEKLinearRing *poRing : *poGeom->toPolygon())
            {
                if (poRing != nullptr)
                    fn(poRing);
            }
            break;
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
            for (ZEKGeometry *poMember : *poGeom->toGeometryCollection())
                ZEKForEachLineString(poMember, fn);
            break;
        default:
            break;
    }
}

/* ------------------------------------------------------------------------ */
/*      Tests on the source projection                                      */
/* ------------------------------------------------------------------------ */

/* Whether the source projection is polar, with exactly one pole inside it:
 * the pole has a finite image and points around that image reach it from
 * longitudes far apart. */
bool ZEKIsPolarToWGS84(ZEKCoordinateTransformation *poCT,
                       ZEKCoordinateTransformation *poRevCT,
                       bool &bIsNorthPolarOut)
{
    ZEKSilencedTransformations oSilence(poCT, poRevCT);

    auto isPoleCase = [poCT, poRevCT](double dfPoleLat)
    {
        double x = 0.0;
        double y = dfPoleLat;
        if (!poRevCT->Transform(1, &x, &y) || !(std::fabs(x) < 1e10) ||
            !(std::fabs(y) < 1e10))
            return false;
        double adfX[] = {x, x - 1e5, x + 1e5};
        double adfY[] = {y, y - 1e5, y + 1e5};
        return poCT->Transform(3, adfX, adfY) &&
               std::fabs(adfY[0] - dfPoleLat) < 1e-10 &&
               std::fabs(adfX[2] - adfX[1]) > 170 &&
               std::fabs(adfY[2] - adfY[1]) < 1e-10;
    };
    const bool bIsNorthPolar = isPoleCase(90.0);
    const bool bIsSouthPolar = isPoleCase(-90.0);
    bIsNorthPolarOut = bIsNorthPolar && !bIsSouthPolar;
    return bIsNorthPolar != bIsSouthPolar;
}

/* Whether the source projection runs continuously across the antimeridian
 * near the geometry: the two sides of the antimeridian at the geometry's
 * latitude land next to each other and come back where they started. */
bool ZEKIsAntimeridianProjToWGS84(ZEKCoordinateTransformation *poCT,
                                  ZEKCoordinateTransformation *poRevCT,
                                  const ZEKGeometry *poGeom)
{
    ZEKSilencedTransformations oSilence(poCT, poRevCT);

    ZEKEnvelope sEnvelope;
    poGeom->getEnvelope(&sEnvelope);
    ZEKPoint oMean(sEnvelope.MinX, (sEnvelope.MinY + sEnvelope.MaxY) / 2);
    if (oMean.transform(poCT) != ZEKERR_NONE)
        return false;
    const double dfMeanLat = oMean.getY();

    double x1 = 179.99999999;
    double y1 = dfMeanLat;
    double x2 = -179.99999999;
    double y2 = dfMeanLat;
    if (!poRevCT->Transform(1, &x1, &y1) || !poRevCT->Transform(1, &x2, &y2) ||
        !((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) <= 1.0))
        return false;

    double x1Back = x1;
    double y1Back = y1;
    double x2Back = x2;
    double y2Back = y2;
    return poCT->Transform(1, &x1Back, &y1Back) &&
           poCT->Transform(1, &x2Back, &y2Back) &&
           std::fabs(x1Back - 179.99999999) <= 2e-8 &&
           std::fabs(y1Back - dfMeanLat) <= 2e-8 &&
           std::fabs(x2Back - -179.99999999) <= 2e-8 &&
           std::fabs(y2Back - dfMeanLat) <= 2e-8;
}

/* ------------------------------------------------------------------------ */
/*      Cuts before transforming                                            */
/* ------------------------------------------------------------------------ */

/* Latitudes where the segments of the geometry cross the antimeridian,
 * refined by bisection in source coordinates. */
void ZEKCollectPointsOnAntimeridian(ZEKGeometry *poGeom,
                                    ZEKCoordinateTransformation *poCT,
                                    std::vector<ZEKRawPoint> &aoPoints)
{
    ZEKForEachLineString(
        poGeom,
        [poCT, &aoPoints](ZEKLineString *poLS)
        {
            const int nNumPoints = poLS->getNumPoints();
            for (int i = 0; i + 1 < nNumPoints; i++)
            {
                const double dfX = poLS->getX(i);
                const double dfY = poLS->getY(i);
                const double dfX2 = poLS->getX(i + 1);
                const double dfY2 = poLS->getY(i + 1);
                double dfXTrans = dfX;
                double dfYTrans = dfY;
                double dfX2Trans = dfX2;
                double dfY2Trans = dfY2;
                poCT->Transform(1, &dfXTrans, &dfYTrans);
                poCT->Transform(1, &dfX2Trans, &dfY2Trans);

                /* The longitude turns back on a crossing. */
                if (!((dfX2 - dfX) * (dfX2Trans - dfXTrans) < 0 ||
                      (dfX == dfX2 && dfX2Trans * dfXTrans < 0 &&
                       std::fabs(std::fabs(dfXTrans) - 180) < 10 &&
                       std::fabs(std::fabs(dfX2Trans) - 180) < 10)))
                    continue;

                double dfXStart = dfX;
                double dfYStart = dfY;
                double dfXEnd = dfX2;
                double dfYEnd = dfY2;
                double dfXStartTrans = dfXTrans;
                double dfXEndTrans = dfX2Trans;
                constexpr double EPS = 1e-8;
                int iIter = 0;
                for (; iIter < 50 &&
                       (std::fabs(std::fabs(dfXStartTrans) - 180) > EPS ||
                        std::fabs(std::fabs(dfXEndTrans) - 180) > EPS);
                     ++iIter)
                {
                    const double dfXMid = (dfXStart + dfXEnd) / 2;
                    const double dfYMid = (dfYStart + dfYEnd) / 2;
                    double dfXMidTrans = dfXMid;
                    double dfYMidTrans = dfYMid;
                    poCT->Transform(1, &dfXMidTrans, &dfYMidTrans);
                    if ((dfXMid - dfXStart) * (dfXMidTrans - dfXStartTrans) < 0 ||
                        (dfXMid == dfXStart && dfXMidTrans * dfXStartTrans < 0))
                    {
                        dfXEnd = dfXMid;
                        dfYEnd = dfYMid;
                        dfXEndTrans = dfXMidTrans;
                    }
                    else
                    {
                        dfXStart = dfXMid;
                        dfYStart = dfYMid;
                        dfXStartTrans = dfXMidTrans;
                    }
                }
                if (iIter < 50)
                {
                    ZEKRawPoint oPoint;
                    oPoint.x = (dfXStart + dfXEnd) / 2;
                    oPoint.y = (dfYStart + dfYEnd) / 2;
                    poCT->Transform(1, &oPoint.x, &oPoint.y);
                    oPoint.x = 180.0;
                    aoPoints.push_back(oPoint);
                }
            }
        });
}

/* Removes a very thin band along the antimeridian from the geometry, so
 * that no transformed segment spans it. */
std::unique_ptr<ZEKGeometry>
ZEKCutBeforeAntimeridian(ZEKCoordinateTransformation *poCT,
                         ZEKCoordinateTransformation *poRevCT,
                         std::unique_ptr<ZEKGeometry> poDstGeom,
                         bool &bNeedPostCorrection)
{
    ZEKEnvelope sEnvelope;
    poDstGeom->getEnvelope(&sEnvelope);
    ZEKPoint oMean(sEnvelope.MinX, (sEnvelope.MinY + sEnvelope.MaxY) / 2);
    (void)oMean.transform(poCT);
    oMean.setX(180.0);
    (void)oMean.transform(poRevCT);
    if (!(oMean.getX() >= sEnvelope.MinX && oMean.getY() >= sEnvelope.MinY &&
          oMean.getX() <= sEnvelope.MaxX && oMean.getY() <= sEnvelope.MaxY))
        return poDstGeom;

    std::vector<ZEKRawPoint> aoPoints;
    ZEKCollectPointsOnAntimeridian(poDstGeom.get(), poCT, aoPoints);
    if (aoPoints.empty())
        return poDstGeom;
    std::sort(aoPoints.begin(), aoPoints.end(),
              [](const ZEKRawPoint &a, const ZEKRawPoint &b)
              { return a.y < b.y; });

    constexpr double EPS = 1e-9;
    ZEKLinearRing *poRing = new ZEKLinearRing();
    auto addReversed = [poRevCT, poRing](double x, double y)
    {
        poRevCT->Transform(1, &x, &y);
        poRing->addPoint(x, y);
    };
    addReversed(180.0 - EPS, aoPoints.front().y - EPS);
    for (const ZEKRawPoint &oPoint : aoPoints)
        addReversed(180.0 - EPS, oPoint.y);
    addReversed(180.0 - EPS, aoPoints.back().y + EPS);
    addReversed(180.0 + EPS, aoPoints.back().y + EPS);
    for (size_t i = aoPoints.size(); i > 0;)
    {
        --i;
        addReversed(180.0 + EPS, aoPoints[i].y);
    }
    addReversed(180.0 + EPS, aoPoints.front().y - EPS);
    poRing->closeRings();

    ZEKPolygon oPolyToCut;
    if (oPolyToCut.addRingDirectly(poRing) != ZEKERR_NONE)
    {
        delete poRing;
        return poDstGeom;
    }

    std::unique_ptr<ZEKGeometry> poCut(poDstGeom->Difference(&oPolyToCut));
    if (poCut)
    {
        poDstGeom = std::move(poCut);
        bNeedPostCorrection = true;
    }
    return poDstGeom;
}

/* Removes every vertex equal to the point (in X and Y). */
void ZEKRemovePoint(ZEKGeometry *poGeom, const ZEKPoint &oPoint)
{
    ZEKForEachLineString(
        poGeom,
        [&oPoint](ZEKLineString *poLS)
        {
            const bool bIs3D = poLS->Is3D() != 0;
            int j = 0;
            for (int i = 0; i < poLS->getNumPoints(); i++)
            {
                if (poLS->getX(i) == oPoint.getX() &&
                    poLS->getY(i) == oPoint.getY())
                    continue;
                if (i > j)
                {
                    if (bIs3D)
                        poLS->setPoint(j, poLS->getX(i), poLS->getY(i),
                                       poLS->getZ(i));
                    else
                        poLS->setPoint(j, poLS->getX(i), poLS->getY(i));
                }
                j++;
            }
            poLS->setNumPoints(j);
        });
}

/* Replaces each pole vertex of a polygon ring by two vertices very close to
 * it, one towards each neighbour, so that the transformed ring passes just
 * beside the pole. */
void ZEKAlterPole(ZEKGeometry *poGeom, const ZEKPoint &oPole)
{
    const ZEKwkbGeometryType eType = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eType == wkbMultiPolygon || eType == wkbGeometryCollection)
    {
        for (ZEKGeometry *poMember : *poGeom->toGeometryCollection())
            ZEKAlterPole(poMember, oPole);
        return;
    }
    if (eType != wkbPolygon)
        return;

    for (ZEKLinearRing *poRing : *poGeom->toPolygon())
    {
        if (poRing == nullptr)
            continue;
        const int nNumPoints = poRing->getNumPoints();
        if (nNumPoints < 4)
            continue;
        const bool bIs3D = poRing->Is3D() != 0;
        std::vector<ZEKRawPoint> aoPoints;
        std::vector<double> adfZ;
        bool bMustClose = false;

        auto towards = [poRing, &oPole, &aoPoints, &adfZ](int iOther, double dfZ)
        {
            const double dfDX = poRing->getX(iOther) - oPole.getX();
            const double dfDY = poRing->getY(iOther) - oPole.getY();
            const double dfNorm = std::sqrt(dfDX * dfDX + dfDY * dfDY);
            ZEKRawPoint oPoint;
            oPoint.x = oPole.getX();
            oPoint.y = oPole.getY();
            if (dfNorm > 0)
            {
                oPoint.x += dfDX / dfNorm * 1.0e-7;
                oPoint.y += dfDY / dfNorm * 1.0e-7;
            }
            aoPoints.push_back(oPoint);
            adfZ.push_back(dfZ);
        };

        for (int i = 0; i < nNumPoints; i++)
        {
            const double dfX = poRing->getX(i);
            const double dfY = poRing->getY(i);
            const double dfZ = poRing->getZ(i);
            if (dfX == oPole.getX() && dfY == oPole.getY())
            {
                if (i == 0)
                    bMustClose = true;
                if (i == nNumPoints - 1)
                    continue;
                towards(i > 0 ? i - 1 : nNumPoints - 2, dfZ);
                towards(i + 1, dfZ);
            }
            else
            {
                ZEKRawPoint oPoint;
                oPoint.x = dfX;
                oPoint.y = dfY;
                aoPoints.push_back(oPoint);
                adfZ.push_back(dfZ);
            }
        }
        if (bMustClose && !aoPoints.empty())
        {
            aoPoints.push_back(aoPoints.front());
            adfZ.push_back(adfZ.front());
        }
        poRing->setPoints(static_cast<int>(aoPoints.size()), aoPoints.data(),
                          bIs3D ? adfZ.data() : nullptr);
    }
}

/* Cuts the geometry around the pole of a polar projection so that its
 * transformed form closes along the antimeridian instead of spanning it. */
std::unique_ptr<ZEKGeometry>
ZEKCutBeforePolar(ZEKCoordinateTransformation *poRevCT, bool bIsNorthPolar,
                  std::unique_ptr<ZEKGeometry> poDstGeom,
                  bool &bNeedPostCorrection)
{
    const double dfSign = bIsNorthPolar ? 1.0 : -1.0;
    constexpr double EPS = 1e-9;

    double dfXPole = 0;
    double dfYPole = dfSign * 90.0;
    poRevCT->Transform(1, &dfXPole, &dfYPole);
    double dfX180 = 180;
    double dfY180 = dfSign * (90.0 - EPS);
    poRevCT->Transform(1, &dfX180, &dfY180);

    const ZEKPoint oPole(dfXPole, dfYPole);
    const ZEKPoint oNearPoleAntimeridian(dfX180, dfY180);
    const bool bContainsPole = poDstGeom->Contains(&oPole) != 0;
    const bool bContainsNearPoleAntimeridian =
        poDstGeom->Contains(&oNearPoleAntimeridian) != 0;
    const bool bRegularTouchesPole = !bContainsPole &&
                                     !bContainsNearPoleAntimeridian &&
                                     poDstGeom->Touches(&oPole) != 0;

    /* Nearly a hemisphere, without the antimeridian, and with the pole only
     * when the geometry does not hold it. */
    ZEKLinearRing *poRing = new ZEKLinearRing();
    poRing->addPoint(180.0 - EPS, 0);
    poRing->addPoint(180.0 - EPS, dfSign * (90.0 - EPS));
    if (!bContainsPole)
        poRing->addPoint(180.0, dfSign * 90);
    poRing->addPoint(-180.0 + EPS, dfSign * (90.0 - EPS));
    poRing->addPoint(-180.0 + EPS, 0);
    poRing->addPoint(180.0 - EPS, 0);
    ZEKPolygon oCutter;
    if (oCutter.addRingDirectly(poRing) != ZEKERR_NONE)
    {
        delete poRing;
        return poDstGeom;
    }

    if (oCutter.transform(poRevCT) != ZEKERR_NONE)
        return poDstGeom;
    const ZEKLinearRing *poCutterRing = oCutter.getExteriorRing();
    const int nCutterPoints = poCutterRing->getNumPoints();
    /* Both sides of the antimeridian must meet in the projection. */
    if (nCutterPoints < 2 ||
        !(std::fabs(poCutterRing->getX(0) -
                    poCutterRing->getX(nCutterPoints - 2)) < 1))
        return poDstGeom;
    if (!bContainsPole && !bContainsNearPoleAntimeridian &&
        !bRegularTouchesPole)
        return poDstGeom;

    if (bContainsPole || bContainsNearPoleAntimeridian)
    {
        std::unique_ptr<ZEKGeometry> poCut(poDstGeom->Difference(&oCutter));
        if (poCut)
        {
            if (bContainsNearPoleAntimeridian)
                ZEKRemovePoint(poCut.get(), oPole);
            poDstGeom = std::move(poCut);
        }
    }
    else
    {
        ZEKAlterPole(poDstGeom.get(), oPole);
    }
    bNeedPostCorrection = true;
    return poDstGeom;
}

/* Puts coordinates that rounding left just beside +/-180 and +/-90 onto
 * them. */
void ZEKSnapCoordsCloseToLatLongBounds(ZEKGeometry *poGeom)
{
    ZEKForEachLineString(
        poGeom,
        [](ZEKLineString *poLS)
        {
            constexpr double EPS = 1e-8;
            for (int i = 0; i < poLS->getNumPoints(); i++)
            {
                double x = poLS->getX(i);
                double y = poLS->getY(i);
                if (std::fabs(x - 180) < EPS)
                    x = 180;
                else if (std::fabs(x + 180) < EPS)
                    x = -180;
                if (std::fabs(y - 90) < EPS)
                    y = 90;
                else if (std::fabs(y + 90) < EPS)
                    y = -90;
                poLS->setPoint(i, x, y);
            }
        });
}

/* ------------------------------------------------------------------------ */
/*      Wrapping after transforming                                         */
/* ------------------------------------------------------------------------ */

void ZEKWrapPointDateLine(ZEKPoint *poPoint)
{
    const double dfX = poPoint->getX();
    if (dfX > 180)
        poPoint->setX(std::fmod(dfX + 180, 360) - 180);
    else if (dfX < -180)
        poPoint->setX(-(std::fmod(180 - dfX, 360) - 180));
}

void ZEKAddOffsetToLon(ZEKGeometry *poGeom, double dfOffset)
{
    ZEKForEachLineString(poGeom,
                         [dfOffset](ZEKLineString *poLS)
                         {
                             for (int i = 0; i < poLS->getNumPoints(); i++)
                                 poLS->setPoint(i, poLS->getX(i) + dfOffset,
                                                poLS->getY(i));
                         });
}

/* Copies the polygons and line strings of the geometry into the
 * collection, members of collections one by one. */
void ZEKAddSimpleGeomToMulti(ZEKGeometryCollection *poMulti,
                             const ZEKGeometry *poGeom)
{
    switch (ZEK_GT_Flatten(poGeom->getGeometryType()))
    {
        case wkbPolygon:
        case wkbLineString:
            if (!poGeom->IsEmpty())
                (void)poMulti->addGeometry(poGeom);
            break;
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
            for (const ZEKGeometry *poMember : *poGeom->toGeometryCollection())
                ZEKAddSimpleGeomToMulti(poMulti, poMember);
            break;
        default:
            break;
    }
}

/* Cuts the geometry by the -180..180 box and by the box beside it, and
 * brings the outer piece back into range. False when an intersection
 * fails. */
bool ZEKCutByRectangles(ZEKGeometryCollection *poMulti,
                        const ZEKGeometry *poGeom, bool bAroundMinus180)
{
    const char *pszWKT1 =
        bAroundMinus180 ? "POLYGON((180 90,-180 90,-180 -90,180 -90,180 90))"
                        : "POLYGON((-180 90,180 90,180 -90,-180 -90,-180 90))";
    const char *pszWKT2 =
        bAroundMinus180
            ? "POLYGON((-180 90,-360 90,-360 -90,-180 -90,-180 90))"
            : "POLYGON((180 90,360 90,360 -90,180 -90,180 90))";
    ZEKGeometry *poRect1 = nullptr;
    ZEKGeometry *poRect2 = nullptr;
    ZEKGeometryFactory::createFromWkt(pszWKT1, nullptr, &poRect1);
    ZEKGeometryFactory::createFromWkt(pszWKT2, nullptr, &poRect2);
    std::unique_ptr<ZEKGeometry> poRect1Owner(poRect1);
    std::unique_ptr<ZEKGeometry> poRect2Owner(poRect2);
    if (poRect1 == nullptr || poRect2 == nullptr)
        return false;

    std::unique_ptr<ZEKGeometry> poPart1(poGeom->Intersection(poRect1));
    std::unique_ptr<ZEKGeometry> poPart2(poGeom->Intersection(poRect2));
    if (!poPart1 || !poPart2)
        return false;
    ZEKAddSimpleGeomToMulti(poMulti, poPart1.get());
    ZEKAddOffsetToLon(poPart2.get(), bAroundMinus180 ? 360.0 : -360.0);
    ZEKAddSimpleGeomToMulti(poMulti, poPart2.get());
    return true;
}

/* Splits a line at its jumps across the antimeridian into pieces that end
 * on +/-180. */
void ZEKSplitLineStringAtDateline(ZEKGeometryCollection *poMulti,
                                  const ZEKLineString *poLS,
                                  double dfDateLineOffset, double dfXOffset)
{
    const double dfLeftBorderX = 180 - dfDateLineOffset;
    const double dfRightBorderX = -180 + dfDateLineOffset;
    const double dfDiffSpace = 360 - dfDateLineOffset;

    const bool bIs3D = poLS->Is3D() != 0;
    ZEKLineString *poNewLS = new ZEKLineString();
    if (poMulti->addGeometryDirectly(poNewLS) != ZEKERR_NONE)
    {
        delete poNewLS;
        return;
    }
    auto addPoint = [bIs3D](ZEKLineString *poDst, double x, double y, double z)
    {
        if (bIs3D)
            poDst->addPoint(x, y, z);
        else
            poDst->addPoint(x, y);
    };
    auto startNewLine = [poMulti, &poNewLS]()
    {
        ZEKLineString *poLine = new ZEKLineString();
        if (poMulti->addGeometryDirectly(poLine) != ZEKERR_NONE)
        {
            delete poLine;
            return false;
        }
        poNewLS = poLine;
        return true;
    };

    const int nNumPoints = poLS->getNumPoints();
    for (int i = 0; i < nNumPoints; i++)
    {
        const double dfX = poLS->getX(i) + dfXOffset;
        if (i > 0 && std::fabs(dfX - (poLS->getX(i - 1) + dfXOffset)) >
                         dfDiffSpace)
        {
            double dfX1 = poLS->getX(i - 1) + dfXOffset;
            double dfY1 = poLS->getY(i - 1);
            double dfZ1 = poLS->getZ(i - 1);
            double dfX2 = dfX;
            double dfY2 = poLS->getY(i);
            double dfZ2 = poLS->getZ(i);
            const double dfXNext =
                i + 1 < nNumPoints ? poLS->getX(i + 1) + dfXOffset : 0.0;

            if (dfX1 > -180 && dfX1 < dfRightBorderX && dfX2 == 180 &&
                i + 1 < nNumPoints && dfXNext > -180 &&
                dfXNext < dfRightBorderX)
            {
                addPoint(poNewLS, -180, poLS->getY(i), poLS->getZ(i));
                i++;
                addPoint(poNewLS, dfXNext, poLS->getY(i), poLS->getZ(i));
                continue;
            }
            if (dfX1 > dfLeftBorderX && dfX1 < 180 && dfX2 == -180 &&
                i + 1 < nNumPoints && dfXNext > dfLeftBorderX && dfXNext < 180)
            {
                addPoint(poNewLS, 180, poLS->getY(i), poLS->getZ(i));
                i++;
                addPoint(poNewLS, dfXNext, poLS->getY(i), poLS->getZ(i));
                continue;
            }

            if (dfX1 < dfRightBorderX && dfX2 > dfLeftBorderX)
            {
                std::swap(dfX1, dfX2);
                std::swap(dfY1, dfY2);
                std::swap(dfZ1, dfZ2);
            }
            if (dfX1 > dfLeftBorderX && dfX2 < dfRightBorderX)
                dfX2 += 360;

            if (dfX1 <= 180 && dfX2 >= 180 && dfX1 < dfX2)
            {
                const double dfRatio = (180 - dfX1) / (dfX2 - dfX1);
                const double dfY = dfRatio * dfY2 + (1 - dfRatio) * dfY1;
                const double dfZ = dfRatio * dfZ2 + (1 - dfRatio) * dfZ1;
                const double dfNewX =
                    poLS->getX(i - 1) + dfXOffset > dfLeftBorderX ? 180 : -180;
                addPoint(poNewLS, dfNewX, dfY, dfZ);
                if (!startNewLine())
                    return;
                addPoint(poNewLS, dfNewX == 180 ? -180 : 180, dfY, dfZ);
            }
            else if (!startNewLine())
            {
                return;
            }
        }
        addPoint(poNewLS, dfX, poLS->getY(i), poLS->getZ(i));
    }
}

/* Fills the collection with the parts of the geometry split at the
 * antimeridian; geometries that need no split go in unchanged. */
void ZEKCutGeometryOnDateLineAndAddToMulti(ZEKGeometryCollection *poMulti,
                                           const ZEKGeometry *poGeom,
                                           double dfDateLineOffset)
{
    const ZEKwkbGeometryType eGeomType =
        ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eGeomType == wkbMultiLineString || eGeomType == wkbMultiPolygon ||
        eGeomType == wkbMultiPoint || eGeomType == wkbGeometryCollection)
    {
        for (const ZEKGeometry *poMember : *poGeom->toGeometryCollection())
            ZEKCutGeometryOnDateLineAndAddToMulti(poMulti, poMember,
                                                  dfDateLineOffset);
        return;
    }
    if (eGeomType == wkbPoint)
    {
        // Only a collection holds points among lines and polygons: they
        // stay in it, wrapped as a lone point is.
        std::unique_ptr<ZEKGeometry> poPoint(poGeom->clone());
        ZEKWrapPointDateLine(poPoint->toPoint());
        (void)poMulti->addGeometry(poPoint.get());
        return;
    }
    if (eGeomType != wkbPolygon && eGeomType != wkbLineString)
        return;

    const double dfLeftBorderX = 180 - dfDateLineOffset;
    const double dfRightBorderX = -180 + dfDateLineOffset;
    const double dfDiffSpace = 360 - dfDateLineOffset;

    ZEKEnvelope sEnvelope;
    poGeom->getEnvelope(&sEnvelope);
    const bool bAroundMinus180 = sEnvelope.MinX < -180.0;
    const double dfXOffset = bAroundMinus180 ? 360.0 : 0.0;

    if (sEnvelope.MinX < -180 || sEnvelope.MaxX > 180)
    {
        if (!ZEKCutByRectangles(poMulti, poGeom, bAroundMinus180))
            ZEKAddSimpleGeomToMulti(poMulti, poGeom);
        return;
    }

    const ZEKLineString *poLS = eGeomType == wkbPolygon
                                    ? poGeom->toPolygon()->getExteriorRing()
                                    : poGeom->toLineString();
    if (poLS == nullptr || poLS->getNumPoints() < 2)
    {
        ZEKAddSimpleGeomToMulti(poMulti, poGeom);
        return;
    }

    bool bHasBigDiff = false;
    bool bOnlyAtPlusMinus180 =
        std::fabs(std::fabs(poLS->getX(0)) - 180) < 1e-10;
    double dfMaxSmallDiff = 0.0;
    double dfPrevX = poLS->getX(0) + dfXOffset;
    for (int i = 1; i < poLS->getNumPoints(); i++)
    {
        const double dfX = poLS->getX(i) + dfXOffset;
        const double dfDiff = std::fabs(dfX - dfPrevX);
        if (std::fabs(std::fabs(poLS->getX(i)) - 180) > 1e-10)
            bOnlyAtPlusMinus180 = false;
        if (dfDiff > dfDiffSpace &&
            ((dfX > dfLeftBorderX && dfPrevX < dfRightBorderX) ||
             (dfPrevX > dfLeftBorderX && dfX < dfRightBorderX)))
            bHasBigDiff = true;
        else if (dfDiff > dfMaxSmallDiff)
            dfMaxSmallDiff = dfDiff;
        dfPrevX = dfX;
    }

    if (!bHasBigDiff || bOnlyAtPlusMinus180 ||
        !(dfMaxSmallDiff < dfDateLineOffset))
    {
        ZEKAddSimpleGeomToMulti(poMulti, poGeom);
        return;
    }

    if (eGeomType == wkbLineString)
    {
        ZEKSplitLineStringAtDateline(poMulti, poGeom->toLineString(),
                                     dfDateLineOffset, dfXOffset);
        return;
    }

    /* A polygon: its rings are unwrapped eastwards across the antimeridian,
     * then cut. */
    std::unique_ptr<ZEKGeometry> poDup(poGeom->clone());
    for (ZEKLinearRing *poRing : *poDup->toPolygon())
    {
        if (poRing == nullptr)
            continue;
        bool bUnwrap = false;
        for (int k = 1; k < poRing->getNumPoints(); k++)
        {
            const double dfPrev = poRing->getX(k - 1);
            const double dfX = poRing->getX(k);
            if (!(std::fabs(dfX - dfPrev) > dfDiffSpace))
                continue;
            if ((dfPrev > dfLeftBorderX && dfX < dfRightBorderX) ||
                (dfX < 0 && bUnwrap))
            {
                poRing->setPoint(k, dfX + 360, poRing->getY(k));
                bUnwrap = true;
            }
            else if (dfPrev < dfRightBorderX && dfX > dfLeftBorderX)
            {
                for (int l = 0; l < k; l++)
                {
                    if (poRing->getX(l) < 0)
                        poRing->setPoint(l, poRing->getX(l) + 360,
                                         poRing->getY(l));
                }
                bUnwrap = false;
            }
            else
            {
                bUnwrap = false;
            }
        }
    }
    if (!ZEKCutByRectangles(poMulti, poDup.get(), false))
        ZEKAddSimpleGeomToMulti(poMulti, poGeom);
}

}  // namespace

/* ======================================================================== */
/*      Cache                                                               */
/* ======================================================================== */

struct ZEKGeometryFactory::TransformWithOptionsCache::Private
{
    ZEKCTUniquePtr poRevCT{};
    bool bIsPolar = false;
    bool bIsNorthPolar = false;
};

ZEKGeometryFactory::TransformWithOptionsCache::TransformWithOptionsCache()
    : d(new Private())
{
}

ZEKGeometryFactory::TransformWithOptionsCache::~TransformWithOptionsCache() =
    default;

/* ======================================================================== */
/*      transformWithOptions                                                */
/* ======================================================================== */

ZEKGeometry *ZEKGeometryFactory::transformWithOptions(
    const ZEKGeometry *poSrcGeom, ZEKCoordinateTransformation *poCT,
    QSLConstList papszOptions, const TransformWithOptionsCache &cache)
{
    std::unique_ptr<ZEKGeometry> poDstGeom(poSrcGeom->clone());
    if (!poDstGeom)
        return nullptr;

    if (poCT != nullptr)
    {
        bool bNeedPostCorrection = false;
        const ZEKSpatialReference *poSourceCRS = poCT->GetSourceCS();
        const ZEKSpatialReference *poTargetCRS = poCT->GetTargetCS();
        if (poSourceCRS != nullptr && poTargetCRS != nullptr &&
            poSourceCRS->IsProjected() && poTargetCRS->IsGeographic())
        {
            ZEKSpatialReference oSRSWGS84;
            oSRSWGS84.SetWellKnownGeogCS("WGS84");
            oSRSWGS84.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            if (poTargetCRS->IsSame(&oSRSWGS84))
            {
                TransformWithOptionsCache::Private *psCache = cache.d.get();
                if (psCache->poRevCT == nullptr ||
                    psCache->poRevCT->GetTargetCS() == nullptr ||
                    !psCache->poRevCT->GetTargetCS()->IsSame(poSourceCRS))
                {
                    psCache->poRevCT.reset(
                        ZEKCreateCoordinateTransformation(&oSRSWGS84,
                                                          poSourceCRS));
                    psCache->bIsNorthPolar = false;
                    psCache->bIsPolar = false;
                    if (psCache->poRevCT &&
                        ZEKIsPolarToWGS84(poCT, psCache->poRevCT.get(),
                                          psCache->bIsNorthPolar))
                        psCache->bIsPolar = true;
                }
                if (ZEKCoordinateTransformation *poRevCT =
                        psCache->poRevCT.get())
                {
                    if (psCache->bIsPolar)
                    {
                        poDstGeom = ZEKCutBeforePolar(
                            poRevCT, psCache->bIsNorthPolar,
                            std::move(poDstGeom), bNeedPostCorrection);
                    }
                    else if (ZEKIsAntimeridianProjToWGS84(poCT, poRevCT,
                                                          poDstGeom.get()))
                    {
                        poDstGeom = ZEKCutBeforeAntimeridian(
                            poCT, poRevCT, std::move(poDstGeom),
                            bNeedPostCorrection);
                    }
                }
            }
        }

        if (poDstGeom->transform(poCT) != ZEKERR_NONE)
            return nullptr;
        if (bNeedPostCorrection)
            ZEKSnapCoordsCloseToLatLongBounds(poDstGeom.get());
    }

    if (!QOXTestBool(
            QSLFetchNameValueDef(papszOptions, "WRAPDATELINE", "NO")))
        return poDstGeom.release();

    const ZEKSpatialReference *poDstSRS = poDstGeom->getSpatialReference();
    if (poDstSRS != nullptr && !poDstSRS->IsGeographic())
    {
        if (!gbWrapNonGeographicWarningGiven.exchange(true))
            QOXError(QE_Warning, QOXE_Generic,
                     "WRAPDATELINE is without effect when reprojecting to a "
                     "non-geographic CRS");
        return poDstGeom.release();
    }

    const ZEKwkbGeometryType eType = ZEK_GT_Flatten(poDstGeom->getGeometryType());
    if (eType == wkbPoint)
    {
        ZEKWrapPointDateLine(poDstGeom->toPoint());
        return poDstGeom.release();
    }
    if (eType == wkbMultiPoint)
    {
        for (ZEKPoint *poPoint : *poDstGeom->toMultiPoint())
            ZEKWrapPointDateLine(poPoint);
        return poDstGeom.release();
    }

    ZEKEnvelope sEnvelope;
    poDstGeom->getEnvelope(&sEnvelope);
    if (sEnvelope.MinX >= -360.0 && sEnvelope.MaxX <= -180.0)
    {
        ZEKAddOffsetToLon(poDstGeom.get(), 360.0);
        return poDstGeom.release();
    }
    if (sEnvelope.MinX >= 180.0 && sEnvelope.MaxX <= 360.0)
    {
        ZEKAddOffsetToLon(poDstGeom.get(), -360.0);
        return poDstGeom.release();
    }

    ZEKwkbGeometryType eNewType = wkbGeometryCollection;
    if (eType == wkbPolygon || eType == wkbMultiPolygon)
        eNewType = wkbMultiPolygon;
    else if (eType == wkbLineString || eType == wkbMultiLineString)
        eNewType = wkbMultiLineString;
    std::unique_ptr<ZEKGeometry> poMultiOwner(createGeometry(eNewType));
    if (!poMultiOwner)
        return poDstGeom.release();
    ZEKGeometryCollection *poMulti = poMultiOwner->toGeometryCollection();

    double dfDateLineOffset =
        QOXAtofM(QSLFetchNameValueDef(papszOptions, "DATELINEOFFSET", "10"));
    if (!(dfDateLineOffset > 0.0 && dfDateLineOffset < 360.0))
        dfDateLineOffset = 10.0;

    ZEKCutGeometryOnDateLineAndAddToMulti(poMulti, poDstGeom.get(),
                                          dfDateLineOffset);

    /* The pieces stay in the reference of the geometry they come from. */
    if (poMulti->getNumGeometries() > 1)
    {
        poMulti->assignSpatialReference(poDstGeom->getSpatialReference());
        return poMultiOwner.release();
    }
    if (poMulti->getNumGeometries() == 1)
    {
        ZEKGeometry *poSingle = poMulti->getGeometryRef(0)->clone();
        if (poSingle != nullptr)
        {
            poSingle->assignSpatialReference(poDstGeom->getSpatialReference());
            return poSingle;
        }
    }
    return poDstGeom.release();
}

/* ======================================================================== */
/*      Flat geometry transformer                                           */
/* ======================================================================== */

struct ZEKGeomTransformer
{
    ZEKCTUniquePtr poCT{};
    ZEKGeometryFactory::TransformWithOptionsCache cache{};
    QOXStringList aosOptions{};
};

ZEKGeomTransformerH ZEK_GeomTransformer_Create(ZEKCoordinateTransformationH hCT,
                                               QSLConstList papszOptions)
{
    try
    {
        std::unique_ptr<ZEKGeomTransformer> poTransformer(
            new ZEKGeomTransformer());
        if (hCT != nullptr)
        {
            poTransformer->poCT.reset(
                ZEKCoordinateTransformation::FromHandle(hCT)->Clone());
            if (!poTransformer->poCT)
                return nullptr;
        }
        poTransformer->aosOptions.Assign(QSLDuplicate(papszOptions), TRUE);
        return poTransformer.release();
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

ZEKGeometryH ZEK_GeomTransformer_Transform(ZEKGeomTransformerH hTransformer,
                                           ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hTransformer, "ZEK_GeomTransformer_Transform", nullptr);
    VALIDATE_POINTER1(hGeom, "ZEK_GeomTransformer_Transform", nullptr);
    try
    {
        return ZEKGeometry::ToHandle(ZEKGeometryFactory::transformWithOptions(
            ZEKGeometry::FromHandle(hGeom), hTransformer->poCT.get(),
            hTransformer->aosOptions.List(), hTransformer->cache));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

void ZEK_GeomTransformer_Destroy(ZEKGeomTransformerH hTransformer)
{
    delete hTransformer;
}
