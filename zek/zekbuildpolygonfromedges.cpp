/*
 * zekbuildpolygonfromedges.cpp: chains loose boundary edges end to end into
 * rings and returns them as one polygon, for the formats that store areas as
 * separate boundary pieces.
 */
#include "zek_api.h"
#include "zek_geometry.h"

#include "qox_error.h"

#include <cmath>
#include <list>
#include <memory>
#include <vector>

namespace
{

/* Whether vertex iA of poA and vertex iB of poB match under the limit
 * *pdfDistance (0: exact X/Y equality). On a match *pdfDistance receives the
 * distance, so that a search keeps narrowing onto the nearest end point.
 * Square roots are only taken once both axis differences passed. */
bool PointsMatch(const ZEKSimpleCurve *poA, int iA, const ZEKSimpleCurve *poB,
                 int iB, double *pdfDistance)
{
    if (*pdfDistance == 0)
    {
        return poA->getX(iA) == poB->getX(iB) &&
               poA->getY(iA) == poB->getY(iB);
    }
    const double dfDX = std::fabs(poA->getX(iA) - poB->getX(iB));
    if (dfDX > *pdfDistance)
        return false;
    const double dfDY = std::fabs(poA->getY(iA) - poB->getY(iB));
    if (dfDY > *pdfDistance)
        return false;
    const double dfDist = std::sqrt(dfDX * dfDX + dfDY * dfDY);
    if (dfDist < *pdfDistance)
    {
        *pdfDistance = dfDist;
        return true;
    }
    return false;
}

bool EndsMatch(const ZEKSimpleCurve *poA, int iA, const ZEKSimpleCurve *poB,
               int iB, double dfTolerance)
{
    return PointsMatch(poA, iA, poB, iB, &dfTolerance);
}

/* Appends poLine (reversed on request) to the ring; when its first copied
 * vertex is the ring's current end, that vertex is skipped so the ring keeps
 * its own coordinates for the junction. */
void AddEdgeToRing(ZEKLinearRing *poRing, const ZEKLineString *poLine,
                   bool bReverse, double dfTolerance)
{
    const int nVertToAdd = poLine->getNumPoints();
    int iStart = bReverse ? nVertToAdd - 1 : 0;
    const int iEnd = bReverse ? 0 : nVertToAdd - 1;
    const int iStep = bReverse ? -1 : 1;

    const int nRingPoints = poRing->getNumPoints();
    if (nRingPoints > 0 &&
        EndsMatch(poRing, nRingPoints - 1, poLine, iStart, dfTolerance))
        iStart += iStep;

    poRing->addSubLineString(poLine, iStart, iEnd);
}

}  // namespace

ZEKGeometryH ZEKBuildPolygonFromEdges(ZEKGeometryH hLines, int /* bBestEffort */,
                                      int bAutoClose, double dfTolerance,
                                      ZEKErrorCode *peErr)
{
    if (hLines == nullptr)
    {
        if (peErr != nullptr)
            *peErr = ZEKERR_NONE;
        return nullptr;
    }

    const ZEKGeometry *poGeom = ZEKGeometry::FromHandle(hLines);
    const ZEKwkbGeometryType eType = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eType == wkbGeometryCollection)
    {
        for (const auto *poMember : *(poGeom->toGeometryCollection()))
        {
            if (ZEK_GT_Flatten(poMember->getGeometryType()) != wkbLineString)
            {
                if (peErr != nullptr)
                    *peErr = ZEKERR_FAILURE;
                QOXError(QE_Failure, QOXE_Unsupported,
                         "The geometry collection contains "
                         "non-line string geometries");
                return nullptr;
            }
        }
    }
    else if (eType != wkbMultiLineString)
    {
        if (peErr != nullptr)
            *peErr = ZEKERR_FAILURE;
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The passed geometry is not an ZEKGeometryCollection "
                 "(or ZEKMultiLineString) containing line string geometries");
        return nullptr;
    }

    bool bSuccess = true;
    const ZEKGeometryCollection *poLines = poGeom->toGeometryCollection();

    std::list<const ZEKLineString *> oListEdges;
    for (const auto *poMember : *poLines)
    {
        const ZEKLineString *poLine = poMember->toLineString();
        if (poLine->getNumPoints() >= 2)
            oListEdges.push_back(poLine);
    }

    std::vector<std::unique_ptr<ZEKLinearRing>> apoRings;
    while (!oListEdges.empty())
    {
        auto poRing = std::make_unique<ZEKLinearRing>();
        AddEdgeToRing(poRing.get(), oListEdges.front(), false, 0);
        oListEdges.pop_front();

        bool bWorkDone = true;
        while (bWorkDone && !oListEdges.empty())
        {
            const int iLast = poRing->getNumPoints() - 1;
            if (poRing->getX(0) == poRing->getX(iLast) &&
                poRing->getY(0) == poRing->getY(iLast))
                break;

            double dfBestDist = dfTolerance;
            bool bReverse = false;
            auto oBest = oListEdges.end();
            for (auto oIter = oListEdges.begin(); oIter != oListEdges.end();
                 ++oIter)
            {
                const ZEKLineString *poLine = *oIter;
                if (PointsMatch(poLine, 0, poRing.get(), iLast, &dfBestDist))
                {
                    bReverse = false;
                    oBest = oIter;
                }
                if (PointsMatch(poLine, poLine->getNumPoints() - 1,
                                poRing.get(), iLast, &dfBestDist))
                {
                    bReverse = true;
                    oBest = oIter;
                }
                if (oBest != oListEdges.end() && dfBestDist == 0)
                    break;
            }

            bWorkDone = oBest != oListEdges.end();
            if (bWorkDone)
            {
                AddEdgeToRing(poRing.get(), *oBest, bReverse, dfTolerance);
                oListEdges.erase(oBest);
            }
        }

        const int iLast = poRing->getNumPoints() - 1;
        const bool bCloses = EndsMatch(poRing.get(), 0, poRing.get(), iLast,
                                       dfTolerance);
        if (!bCloses)
        {
            QOXDebug("ZEK",
                     "Failed to close ring %d.\n"
                     "End Points are: (%.8f,%.7f) and (%.7f,%.7f)",
                     static_cast<int>(apoRings.size()), poRing->getX(0),
                     poRing->getY(0), poRing->getX(iLast),
                     poRing->getY(iLast));
            bSuccess = false;
        }

        if (bAutoClose)
        {
            const double dfX = poRing->getX(0);
            const double dfY = poRing->getY(0);
            const double dfZ = poRing->getZ(0);
            if (!bCloses)
                poRing->addPoint(dfX, dfY, dfZ);
            else if (poRing->getX(iLast) != dfX || poRing->getY(iLast) != dfY)
                poRing->setPoint(iLast, dfX, dfY, dfZ);
        }

        apoRings.push_back(std::move(poRing));
    }

    // The ring with the largest bounding box is taken for the exterior; a
    // box of zero area never qualifies.
    double dfMaxArea = 0;
    int iBest = -1;
    for (int i = 0; i < static_cast<int>(apoRings.size()); i++)
    {
        ZEKEnvelope sEnvelope;
        apoRings[i]->getEnvelope(&sEnvelope);
        const double dfArea = (sEnvelope.MaxY - sEnvelope.MinY) *
                              (sEnvelope.MaxX - sEnvelope.MinX);
        if (dfArea > dfMaxArea)
        {
            dfMaxArea = dfArea;
            iBest = i;
        }
    }

    // An open ring is refused by the polygon when unclosed rings are
    // configured as unacceptable; the ring is then dropped here rather than
    // leaked.
    auto poPolygon = new ZEKPolygon();
    const auto AddRing = [poPolygon](std::unique_ptr<ZEKLinearRing> &poRing)
    {
        if (poPolygon->addRingDirectly(poRing.get()) == ZEKERR_NONE)
            poRing.release();
        poRing.reset();
    };
    if (iBest >= 0)
    {
        AddRing(apoRings[iBest]);
        for (auto &poRing : apoRings)
        {
            if (poRing)
                AddRing(poRing);
        }
    }

    if (peErr != nullptr)
        *peErr = bSuccess ? ZEKERR_NONE : ZEKERR_FAILURE;
    return ZEKGeometry::ToHandle(poPolygon);
}
