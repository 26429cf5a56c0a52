/*
 * mitab_labelpoint.cpp: the label point of a region, a point inside it:
 * the centre of the envelope when that is inside, else the middle of the
 * widest inside span of five horizontal scan lines.
 */
#include "mitab.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/* Even-odd crossing test of one ring, closing vertex included. */
bool TABPointInRing(double x, double y, const ZEKLinearRing *poRing)
{
    bool bInside = false;
    const int n = poRing->getNumPoints();
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        const double xi = poRing->getX(i);
        const double yi = poRing->getY(i);
        const double xj = poRing->getX(j);
        const double yj = poRing->getY(j);
        if (((yi <= y && y < yj) || (yj <= y && y < yi)) &&
            x < xi + (xj - xi) * (y - yi) / (yj - yi))
        {
            bInside = !bInside;
        }
    }
    return bInside;
}

std::vector<const ZEKLinearRing *> TABPolygonRings(const ZEKPolygon *poPoly)
{
    std::vector<const ZEKLinearRing *> apoRings;
    if (poPoly->getExteriorRing() == nullptr)
        return apoRings;
    apoRings.push_back(poPoly->getExteriorRing());
    for (int i = 0; i < poPoly->getNumInteriorRings(); i++)
    {
        if (poPoly->getInteriorRing(i) != nullptr)
            apoRings.push_back(poPoly->getInteriorRing(i));
    }
    return apoRings;
}
}  // namespace

int TABPointInPolygon(double dX, double dY, const ZEKPolygon *poPoly)
{
    if (poPoly == nullptr)
        return 0;
    bool bInside = false;
    for (const ZEKLinearRing *poRing : TABPolygonRings(poPoly))
    {
        if (TABPointInRing(dX, dY, poRing))
            bInside = !bInside;
    }
    return bInside ? 1 : 0;
}

int TABPolygonLabelPoint(const ZEKPolygon *poPoly, double &dX, double &dY)
{
    if (poPoly == nullptr)
        return 6;

    ZEKEnvelope sEnv;
    poPoly->getEnvelope(&sEnv);
    dX = (sEnv.MinX + sEnv.MaxX) * 0.5;
    dY = (sEnv.MinY + sEnv.MaxY) * 0.5;
    if (TABPointInPolygon(dX, dY, poPoly))
        return 0;

    const std::vector<const ZEKLinearRing *> apoRings = TABPolygonRings(poPoly);
    size_t nVertices = 0;
    for (const ZEKLinearRing *poRing : apoRings)
        nVertices += poRing->getNumPoints();
    if (nVertices == 0)
        return 6;
    std::vector<double> adfCrossings;
    adfCrossings.reserve(nVertices);

    const double dSkip = (sEnv.MaxY - sEnv.MinY) / 5.0;
    double dMaxWidth = 0.0;
    double dPointX = dX;
    double dPointY = dY;
    for (int k = 1; k <= 5; k++)
    {
        double y = sEnv.MaxY - dSkip * k;

        // Seed both bounds from vertices on their sides of the scan line.
        double dLo = y + 1.0;
        double dHi = y - 1.0;
        for (const ZEKLinearRing *poRing : apoRings)
        {
            for (int i = 0; i < poRing->getNumPoints() && !(dLo < y && dHi >= y);
                 i++)
            {
                const double dVY = poRing->getY(i);
                if (dVY < y)
                    dLo = dVY;
                else
                    dHi = dVY;
            }
            if (dLo < y && dHi >= y)
                break;
        }
        for (const ZEKLinearRing *poRing : apoRings)
        {
            for (int i = 0; i < poRing->getNumPoints(); i++)
            {
                const double dVY = poRing->getY(i);
                if (dVY < y)
                {
                    if (y - dVY < y - dLo)
                        dLo = dVY;
                }
                else if (dVY - y < dHi - y)
                    dHi = dVY;
            }
        }
        if (dLo == dHi)
            return 6;
        // Halfway between the nearest vertices: the line touches none.
        y = (dLo + dHi) / 2.0;

        adfCrossings.clear();
        for (const ZEKLinearRing *poRing : apoRings)
        {
            const int n = poRing->getNumPoints();
            if (n == 0)
                continue;
            double x1 = poRing->getX(n - 1);
            double y1 = poRing->getY(n - 1);
            for (int i = 0; i < n; i++)
            {
                const double x2 = poRing->getX(i);
                const double y2 = poRing->getY(i);
                if ((y1 <= y && y <= y2) || (y2 <= y && y <= y1))
                {
                    if (y1 == y2)
                        continue;  // horizontal edge: p1 stays
                    adfCrossings.push_back(x1 + (y - y1) * (x2 - x1) /
                                                    (y2 - y1));
                }
                x1 = x2;
                y1 = y2;
            }
        }
        std::sort(adfCrossings.begin(), adfCrossings.end());

        for (size_t i = 0; i + 1 < adfCrossings.size(); i += 2)
        {
            const double dWidth = std::fabs(adfCrossings[i + 1] - adfCrossings[i]);
            if (dWidth > dMaxWidth)
            {
                dMaxWidth = dWidth;
                dPointX = (adfCrossings[i] + adfCrossings[i + 1]) / 2.0;
                dPointY = y;
            }
        }
    }

    if (dPointX >= sEnv.MinX && dPointX <= sEnv.MaxX && dPointY >= sEnv.MinY &&
        dPointY <= sEnv.MaxY)
    {
        dX = dPointX;
        dY = dPointY;
        return dMaxWidth > 0 ? 0 : 6;
    }
    dX = (sEnv.MinX + sEnv.MaxX) * 0.5;
    dY = (sEnv.MinY + sEnv.MaxY) * 0.5;
    return 6;
}
