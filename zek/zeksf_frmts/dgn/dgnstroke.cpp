/*
 * dgnstroke.cpp: ellipses, arcs and curves of DGN files turned into point
 * sequences.
 */
#include "dgnlibp.h"

#include "qox_error.h"

#include <cmath>
#include <vector>

int DGNStrokeArc(DGNFile /* hDGN */, DGNArcRecord *psArc, int nPoints,
                 DGNCoord *pasPoints)
{
    VALIDATE_POINTER1(psArc, "DGNStrokeArc", FALSE);
    if (nPoints < 2)
        return FALSE;
    VALIDATE_POINTER1(pasPoints, "DGNStrokeArc", FALSE);
    if (psArc->primary_axis == 0.0 || psArc->secondary_axis == 0.0)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Zero primary or secondary axis in DGNStrokeArc().");
        return FALSE;
    }

    const double dfAngleStep = psArc->sweep_angle / (nPoints - 1);
    const double dfRotation = psArc->rotation * M_PI / 180.0;
    const double dfCosR = std::cos(dfRotation);
    const double dfSinR = std::sin(dfRotation);
    for (int i = 0; i < nPoints; i++)
    {
        const double dfAngle =
            (psArc->start_angle + dfAngleStep * i) * M_PI / 180.0;
        const double dfEX = psArc->primary_axis * std::cos(dfAngle);
        const double dfEY = psArc->secondary_axis * std::sin(dfAngle);
        pasPoints[i].x = dfEX * dfCosR - dfEY * dfSinR + psArc->origin.x;
        pasPoints[i].y = dfEX * dfSinR + dfEY * dfCosR + psArc->origin.y;
        pasPoints[i].z = psArc->origin.z;
    }
    return TRUE;
}

int DGNStrokeCurve(DGNFile /* hDGN */, DGNPointsRecord *psCurve, int nPoints,
                   DGNCoord *pasPoints)
{
    VALIDATE_POINTER1(psCurve, "DGNStrokeCurve", FALSE);
    const int nDGNPoints = psCurve->vertex_count;
    if (nDGNPoints < 6 || nPoints < nDGNPoints - 4)
        return FALSE;
    VALIDATE_POINTER1(pasPoints, "DGNStrokeCurve", FALSE);
    const DGNCoord *pasDGNPoints = psCurve->vertices;

    std::vector<double> adfMx(nDGNPoints, 0.0);
    std::vector<double> adfMy(nDGNPoints, 0.0);
    std::vector<double> adfD(nDGNPoints, 0.0);
    std::vector<double> adfTx(nDGNPoints, 0.0);
    std::vector<double> adfTy(nDGNPoints, 0.0);

    double dfTotalD = 0.0;
    for (int k = 0; k < nDGNPoints - 1; k++)
    {
        const double dfDX = pasDGNPoints[k + 1].x - pasDGNPoints[k].x;
        const double dfDY = pasDGNPoints[k + 1].y - pasDGNPoints[k].y;
        adfD[k] = std::sqrt(dfDX * dfDX + dfDY * dfDY);
        if (adfD[k] == 0.0)
        {
            adfD[k] = 0.0001;
            adfMx[k] = 0.0;
            adfMy[k] = 0.0;
        }
        else
        {
            adfMx[k] = dfDX / adfD[k];
            adfMy[k] = dfDY / adfD[k];
        }
        if (k > 1 && k < nDGNPoints - 3)
            dfTotalD += adfD[k];
    }

    for (int k = 2; k < nDGNPoints - 2; k++)
    {
        auto Slope = [k](const std::vector<double> &adfM)
        {
            const double dfA = std::fabs(adfM[k + 1] - adfM[k]);
            const double dfB = std::fabs(adfM[k - 1] - adfM[k - 2]);
            if (dfA == 0.0 && dfB == 0.0)
                return (adfM[k] + adfM[k - 1]) / 2.0;
            return (adfM[k - 1] * dfA + adfM[k] * dfB) / (dfA + dfB);
        };
        adfTx[k] = Slope(adfMx);
        adfTy[k] = Slope(adfMy);
    }

    const double dfStepSize = dfTotalD / (nPoints - (nDGNPoints - 4) - 1);

    int iOutPoint = 0;
    double dfD = dfStepSize;
    for (int k = 2; k < nDGNPoints - 3; k++)
    {
        const double dfDelta = adfD[k];
        const double dfDX = pasDGNPoints[k + 1].x - pasDGNPoints[k].x;
        const double dfDY = pasDGNPoints[k + 1].y - pasDGNPoints[k].y;
        const double dfCx = adfTx[k];
        const double dfBx =
            (3.0 * dfDX / dfDelta - 2.0 * adfTx[k] - adfTx[k + 1]) / dfDelta;
        const double dfAx = (adfTx[k] + adfTx[k + 1] - 2 * dfDX / dfDelta) /
                            (dfDelta * dfDelta);
        const double dfCy = adfTy[k];
        const double dfBy =
            (3.0 * dfDY / dfDelta - 2.0 * adfTy[k] - adfTy[k + 1]) / dfDelta;
        const double dfAy = (adfTy[k] + adfTy[k + 1] - 2 * dfDY / dfDelta) /
                            (dfDelta * dfDelta);

        pasPoints[iOutPoint].x = pasDGNPoints[k].x;
        pasPoints[iOutPoint].y = pasDGNPoints[k].y;
        pasPoints[iOutPoint].z = 0.0;
        iOutPoint++;

        while (dfD < adfD[k] && iOutPoint < nPoints - (nDGNPoints - k - 1))
        {
            pasPoints[iOutPoint].x = dfAx * dfD * dfD * dfD +
                                     dfBx * dfD * dfD + dfCx * dfD +
                                     pasDGNPoints[k].x;
            pasPoints[iOutPoint].y = dfAy * dfD * dfD * dfD +
                                     dfBy * dfD * dfD + dfCy * dfD +
                                     pasDGNPoints[k].y;
            pasPoints[iOutPoint].z = 0.0;
            iOutPoint++;
            dfD += dfStepSize;
        }
        dfD -= adfD[k];
    }

    while (iOutPoint < nPoints)
    {
        pasPoints[iOutPoint].x = pasDGNPoints[nDGNPoints - 3].x;
        pasPoints[iOutPoint].y = pasDGNPoints[nDGNPoints - 3].y;
        pasPoints[iOutPoint].z = 0.0;
        iOutPoint++;
    }
    return TRUE;
}
