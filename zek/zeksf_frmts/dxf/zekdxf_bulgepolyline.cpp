/*
 * zekdxf_bulgepolyline.cpp: polylines whose vertices carry a bulge (the
 * tangent of a quarter of the arc's included angle), stroked into one line
 * string.
 */
#include "zek_dxf.h"

#include <cmath>

namespace
{
constexpr double DXF_PI = 3.141592653589793;
}

void DXFBulgePolyline::Close()
{
    if (aoVertices.size() < 2)
        return;
    const DXFBulgeVertex &oFirst = aoVertices.front();
    const DXFBulgeVertex &oLast = aoVertices.back();
    if (oFirst.x != oLast.x || oFirst.y != oLast.y)
    {
        const DXFBulgeVertex oCopy = oFirst;
        aoVertices.push_back(oCopy);
    }
    bClosed = true;
}

ZEKGeometry *DXFBulgePolyline::Tessellate()
{
    if (aoVertices.size() == 1)
    {
        const DXFBulgeVertex &oV = aoVertices.front();
        auto poPoint = new ZEKPoint(oV.x, oV.y, oV.z);
        if (oV.z == 0.0 || nDimension == 2)
            poPoint->flattenTo2D();
        return poPoint;
    }

    auto poLS = new ZEKLineString();
    bStarted = false;
    for (size_t i = 0; i + 1 < aoVertices.size(); i++)
    {
        const DXFBulgeVertex &oStart = aoVertices[i];
        const DXFBulgeVertex &oEnd = aoVertices[i + 1];
        const double dfDX = oEnd.x - oStart.x;
        const double dfDY = oEnd.y - oStart.y;
        const double dfLen = sqrt(dfDX * dfDX + dfDY * dfDY);

        if (dfLen == 0.0 || oStart.bulge == 0.0 || oStart.z != oEnd.z)
        {
            EmitLineSegment(oStart, oEnd, poLS);
        }
        else
        {
            const double dfSagitta = oStart.bulge * dfLen / 2.0;
            const double dfRadius =
                dfLen * dfLen / (8.0 * dfSagitta) + dfSagitta / 2.0;
            EmitArcSegment(oStart, oEnd, dfRadius, dfLen, oStart.bulge,
                           oStart.z, poLS);
        }
    }

    if (nDimension == 2)
        poLS->flattenTo2D();
    return poLS;
}

void DXFBulgePolyline::EmitLineSegment(const DXFBulgeVertex &oStart,
                                       const DXFBulgeVertex &oEnd,
                                       ZEKLineString *poLS)
{
    if (!bStarted)
    {
        poLS->addPoint(oStart.x, oStart.y, oStart.z);
        bStarted = true;
    }
    poLS->addPoint(oEnd.x, oEnd.y, oEnd.z);
}

void DXFBulgePolyline::EmitArcSegment(const DXFBulgeVertex &oStart,
                                      const DXFBulgeVertex &oEnd,
                                      double dfRadius, double dfLen,
                                      double dfBulge, double dfElevation,
                                      ZEKLineString *poLS)
{
    const bool bClockwise = dfBulge < 0.0;
    const double dfB = fabs(dfBulge);
    const double dfR = fabs(dfRadius);

    const double dfSagitta = fabs(dfB * dfLen / 2.0);
    const double dfApo = bClockwise ? dfSagitta - dfR : dfR - dfSagitta;

    const double dfVX = oStart.x - oEnd.x;
    const double dfVY = oStart.y - oEnd.y;
    const double dfMidX = oEnd.x + dfVX / 2.0;
    const double dfMidY = oEnd.y + dfVY / 2.0;
    const double dfVLen = sqrt(dfVX * dfVX + dfVY * dfVY);
    const double dfPX = dfVY / dfVLen;
    const double dfPY = -dfVX / dfVLen;
    const double dfCX = dfMidX + dfApo * dfPX;
    const double dfCY = dfMidY + dfApo * dfPY;

    const double dfLineDir = oEnd.y > oStart.y ? 1.0 : -1.0;
    const bool bFlip = bClockwise && dfLineDir == 1.0;

    double a = atan2(dfCY - oStart.y, dfCX - oStart.x) * 180.0 / DXF_PI;
    if (bFlip)
        a += 180.0;
    const double dfStartAngle = a > 0.0 ? -(a - 180.0) : -(a + 180.0);

    a = atan2(dfCY - oEnd.y, dfCX - oEnd.x) * 180.0 / DXF_PI;
    if (bFlip)
        a += 180.0;
    double dfEndAngle = a > 0.0 ? -(a - 180.0) : -(a + 180.0);

    if (!bClockwise && dfStartAngle < dfEndAngle)
        dfEndAngle = dfLineDir * a - 180.0;
    if (bClockwise && dfStartAngle > dfEndAngle)
        dfEndAngle += 360.0;

    const double dfRotation = bFlip ? 180.0 : 0.0;

    if (fabs(dfEndAngle - dfStartAngle) <= 361.0)
    {
        std::unique_ptr<ZEKGeometry> poArc(
            ZEKGeometryFactory::approximateArcAngles(
                dfCX, dfCY, dfElevation, dfR, dfR, dfRotation, dfStartAngle,
                dfEndAngle, 0.0, bUseMaxGap));
        if (poArc && ZEK_GT_Flatten(poArc->getGeometryType()) == wkbLineString)
            poLS->addSubLineString(poArc->toLineString());
    }
}
