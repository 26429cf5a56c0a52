/*
 * zekshapecurve.cpp: the curve of one part of a general shape from its
 * vertices and its arc, Bezier and elliptic segments.
 */
#include "zek_api.h"
#include "zekpgeogeometry.h"

#include "qox_conv.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

struct Vertex
{
    double x, y, z, m;
};

Vertex GetVertex(int i, const double *padfX, const double *padfY,
                 const double *padfZ, const double *padfM)
{
    return {padfX[i], padfY[i], padfZ ? padfZ[i] : 0, padfM ? padfM[i] : 0};
}

void AddVertex(ZEKSimpleCurve *poCurve, const Vertex &v, bool bZ, bool bM)
{
    if (bZ && bM)
        poCurve->addPoint(v.x, v.y, v.z, v.m);
    else if (bZ)
        poCurve->addPoint(v.x, v.y, v.z);
    else if (bM)
        poCurve->addPointM(v.x, v.y, v.m);
    else
        poCurve->addPoint(v.x, v.y);
}

void SetDims(ZEKCurve *poCurve, bool bZ, bool bM)
{
    if (bZ)
        poCurve->set3D(TRUE);
    if (bM)
        poCurve->setMeasured(TRUE);
}

double EllipseAngle(double x, double y, double cx, double cy, double rho,
                    double ra, double rb)
{
    if (ra == 0 || rb == 0)
        return 0;
    const double r = rho * M_PI / 180;
    double a = atan2(((x - cx) * sin(r) + (y - cy) * cos(r)) / rb,
                     ((x - cx) * cos(r) - (y - cy) * sin(r)) / ra) *
               180 / M_PI;
    if (a < -180)
        a += 360;
    return a;
}

}  // namespace

ZEKCurve *ZEKShapeBinBuildPartCurve(int nFirst, int nCount,
                                    const ZEKShapeCurveSegment *pasSegments,
                                    int nSegments, int iSegment,
                                    const double *padfX, const double *padfY,
                                    const double *padfZ, const double *padfM,
                                    int *piNextSegment)
{
    const bool bZ = padfZ != nullptr;
    const bool bM = padfM != nullptr;
    auto poCC = std::make_unique<ZEKCompoundCurve>();
    bool bHasCircular = false;
    int h = nFirst;
    const int nEnd = nFirst + nCount;
    *piNextSegment = nSegments;

    auto AppendLine = [&](int iFrom, int iTo)
    {
        auto poLS = new ZEKLineString();
        for (int i = iFrom; i <= iTo; i++)
            AddVertex(poLS, GetVertex(i, padfX, padfY, padfZ, padfM), bZ, bM);
        SetDims(poLS, bZ, bM);
        if (poCC->addCurveDirectly(poLS, 1e-14) != ZEKERR_NONE)
        {
            delete poLS;
            return false;
        }
        return true;
    };

    for (int iSeg = iSegment; iSeg < nSegments; iSeg++)
    {
        const ZEKShapeCurveSegment &sSeg = pasSegments[iSeg];
        const int l = sSeg.nStartPointIdx;
        if (l < nFirst)
            continue;
        if (l >= nEnd)
        {
            *piNextSegment = iSeg;
            break;
        }
        if (h < l)
            AppendLine(h, l);
        h = l + 1;
        if (l + 1 >= nEnd)
            continue;
        const Vertex S = GetVertex(l, padfX, padfY, padfZ, padfM);
        const Vertex E = GetVertex(l + 1, padfX, padfY, padfZ, padfM);
        std::unique_ptr<ZEKSimpleCurve> poPiece;
        bool bMustSucceed = false;
        if (sSeg.eType == 0)
        {
            const Vertex P{sSeg.dfX, sSeg.dfY, S.z, 0};
            if (S.x != E.x || S.y != E.y)
            {
                auto poCS = std::make_unique<ZEKCircularString>();
                AddVertex(poCS.get(), S, bZ, bM);
                AddVertex(poCS.get(), P, bZ, bM);
                AddVertex(poCS.get(), E, bZ, bM);
                poPiece = std::move(poCS);
                bMustSucceed = true;
            }
            else if (P.x != S.x || P.y != S.y)
            {
                const double cx = (S.x + P.x) / 2, cy = (S.y + P.y) / 2;
                const Vertex A{cx - (P.y - cy), cy + (S.x - cx), S.z, 0};
                const Vertex B{cx + (P.y - cy), cy - (S.x - cx), S.z, 0};
                auto poCS = std::make_unique<ZEKCircularString>();
                for (const Vertex &v : {S, A, P, B, E})
                    AddVertex(poCS.get(), v, bZ, bM);
                poPiece = std::move(poCS);
            }
        }
        else if (sSeg.eType == 1)
        {
            const double cx = sSeg.dfX, cy = sSeg.dfY;
            const double a0 = atan2(S.y - cy, S.x - cx);
            double a1 = atan2(E.y - cy, E.x - cx);
            const double r = sqrt((E.x - cx) * (E.x - cx) + (E.y - cy) * (E.y - cy));
            if (sSeg.bCounterClockwise)
            {
                if (a0 >= a1)
                    a1 += 2 * M_PI;
            }
            else if (a0 <= a1)
                a1 -= 2 * M_PI;
            const double mAngle = (a0 + a1) / 2;
            const Vertex Mid{cx + r * cos(mAngle), cy + r * sin(mAngle), S.z, 0};
            auto poCS = std::make_unique<ZEKCircularString>();
            for (const Vertex &v : {S, Mid, E})
                AddVertex(poCS.get(), v, bZ, bM);
            poPiece = std::move(poCS);
        }
        else if (sSeg.eType == 2)
        {
            const double p1x = sSeg.dfX, p1y = sSeg.dfY;
            const double p2x = sSeg.dfControl2X, p2y = sSeg.dfControl2Y;
            double t0 = atan2(p1y - S.y, p1x - S.x);
            double t1 = atan2(E.y - p2y, E.x - p2x);
            if (t1 > t0 + M_PI)
                t0 += 2 * M_PI;
            else if (t0 > t1 + M_PI)
                t1 += 2 * M_PI;
            const double d = (E.x - S.x) * (E.x - S.x) + (E.y - S.y) * (E.y - S.y);
            int k = 1;
            if (d >= 1e-9)
            {
                const double dfStep =
                    QOXAtof(QOXGetConfigOption("ZEK_ARC_STEPSIZE", "4")) * M_PI / 180;
                const double G = dfStep > 0 ? fabs(t1 - t0) / dfStep : 2;
                const double L = 5 *
                                 ((E.x - p2x) * (E.x - p2x) + (E.y - p2y) * (E.y - p2y) +
                                  (p1x - S.x) * (p1x - S.x) + (p1y - S.y) * (p1y - S.y)) /
                                 d;
                const double dfK = ceil(std::max(L, 1.0) * std::max(G, 2.0));
                k = dfK > 1000 || std::isnan(dfK) ? 1000 : static_cast<int>(dfK);
            }
            auto poLS = std::make_unique<ZEKLineString>();
            AddVertex(poLS.get(), S, bZ, bM);
            for (int j = 1; j < k; j++)
            {
                const double t = static_cast<double>(j) / k;
                const double u = 1 - t;
                const Vertex B{u * u * u * S.x + 3 * u * u * t * p1x + 3 * u * t * t * p2x +
                                   t * t * t * E.x,
                               u * u * u * S.y + 3 * u * u * t * p1y + 3 * u * t * t * p2y +
                                   t * t * t * E.y,
                               0, 0};
                AddVertex(poLS.get(), B, bZ, bM);
            }
            AddVertex(poLS.get(), E, bZ, bM);
            poPiece = std::move(poLS);
            bMustSucceed = true;
        }
        else
        {
            const double cx = sSeg.dfX, cy = sSeg.dfY;
            const double ra = sSeg.dfSemiMajor;
            const double rb = ra * sSeg.dfMinorMajorRatio;
            const double rho = -sSeg.dfRotationDeg;
            const double s = -EllipseAngle(S.x, S.y, cx, cy, rho, ra, rb);
            double e = -EllipseAngle(E.x, E.y, cx, cy, rho, ra, rb);
            if (sSeg.bIsComplete)
                e = s + 360;
            else if (sSeg.bIsMinor)
            {
                if (e > s + 180)
                    e -= 360;
                else if (e < s - 180)
                    e += 360;
            }
            else
            {
                if (e > s && e < s + 180)
                    e -= 360;
                else if (e > s - 180 && e < s)
                    e += 360;
            }
            std::unique_ptr<ZEKGeometry> poArc(ZEKGeometryFactory::approximateArcAngles(
                cx, cy, S.z, ra, rb, rho, s, e, 0.0, false));
            if (poArc && ZEK_GT_Flatten(poArc->getGeometryType()) == wkbLineString)
            {
                ZEKLineString *poLS = poArc.release()->toLineString();
                poPiece.reset(poLS);
                SetDims(poLS, bZ, bM);
                const int n = poLS->getNumPoints();
                if (n >= 2)
                {
                    for (const auto &[iPt, v] : {std::pair<int, Vertex>{0, S},
                                                 std::pair<int, Vertex>{n - 1, E}})
                    {
                        if (bZ && bM)
                            poLS->setPoint(iPt, v.x, v.y, v.z, v.m);
                        else if (bZ)
                            poLS->setPoint(iPt, v.x, v.y, v.z);
                        else if (bM)
                            poLS->setPointM(iPt, v.x, v.y, v.m);
                        else
                            poLS->setPoint(iPt, v.x, v.y);
                    }
                }
            }
        }
        if (!poPiece)
            continue;
        SetDims(poPiece.get(), bZ, bM);
        const bool bCircular =
            ZEK_GT_Flatten(poPiece->getGeometryType()) == wkbCircularString;
        if (poCC->addCurveDirectly(poPiece.get(), 1e-14) == ZEKERR_NONE)
        {
            poPiece.release();
            if (bCircular)
                bHasCircular = true;
        }
        else if (bMustSucceed)
            return nullptr;
    }
    if (h < nEnd - 1 && !AppendLine(h, nEnd - 1))
        return nullptr;
    if (!bHasCircular)
    {
        ZEKGeometryH hLS = ZEK_G_ForceTo(
            ZEKGeometry::ToHandle(poCC.release()), wkbLineString, nullptr);
        ZEKGeometry *poLS = ZEKGeometry::FromHandle(hLS);
        return poLS != nullptr ? poLS->toCurve() : nullptr;
    }
    return poCC.release();
}
