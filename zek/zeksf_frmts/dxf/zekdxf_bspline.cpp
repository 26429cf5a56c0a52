/*
 * zekdxf_bspline.cpp: rational B-spline curves (Cox-de Boor recurrence)
 * for DXF splines. Every array is addressed from index 1, as the spline
 * readers lay them out: element 0 is never read or written.
 */
#include "zek_dxf.h"

#include <vector>

void BSplineBasis(int nOrder, double t, int nCtrl, const double *knot,
                  double *basis)
{
    const int nKnots = nCtrl + nOrder;

    for (int i = 1; i < nKnots; i++)
        basis[i] = (t >= knot[i] && t < knot[i + 1]) ? 1.0 : 0.0;

    for (int k = 2; k <= nOrder; k++)
    {
        for (int i = 1; i <= nKnots - k; i++)
        {
            double d = 0.0;
            if (basis[i] != 0.0 && knot[i + k - 1] - knot[i] != 0.0)
                d = (t - knot[i]) * basis[i] / (knot[i + k - 1] - knot[i]);
            double e = 0.0;
            if (basis[i + 1] != 0.0 && knot[i + k] - knot[i + 1] != 0.0)
                e = (knot[i + k] - t) * basis[i + 1] /
                    (knot[i + k] - knot[i + 1]);
            basis[i] = d + e;
        }
    }

    // The half-open intervals leave the last knot uncovered.
    if (t == knot[nKnots])
        basis[nCtrl] = 1.0;
}

void RationalBSplineBasis(int nOrder, double t, int nCtrl,
                          const double *knot, const double *weight,
                          double *rbasis)
{
    const int nKnots = nCtrl + nOrder;
    std::vector<double> adfTemp(static_cast<size_t>(nKnots) + 1, 0.0);
    BSplineBasis(nOrder, t, nCtrl, knot, adfTemp.data());

    double dfSum = 0.0;
    for (int i = 1; i <= nCtrl; i++)
        dfSum += adfTemp[i] * weight[i];

    for (int i = 1; i <= nCtrl; i++)
        rbasis[i] = dfSum != 0.0 ? adfTemp[i] * weight[i] / dfSum : 0.0;
}

void EvaluateRationalBSpline(int nCtrl, int nOrder, int nOutputPoints,
                             const double *ctrl, const double *weight,
                             bool bGenerateKnots, double *knot, double *out)
{
    const int nKnots = nCtrl + nOrder;

    if (bGenerateKnots)
    {
        knot[1] = 0.0;
        for (int i = 2; i <= nKnots; i++)
        {
            if (i > nOrder && i < nCtrl + 2)
                knot[i] = knot[i - 1] + 1.0;
            else
                knot[i] = knot[i - 1];
        }
    }

    std::vector<double> adfBasis(static_cast<size_t>(nCtrl) + 1, 0.0);
    const double dfRange = knot[nKnots] - knot[1];
    const double dfStep =
        nOutputPoints > 1 ? dfRange / (nOutputPoints - 1) : 0.0;
    double t = knot[1];

    int icount = 0;
    for (int i1 = 1; i1 <= nOutputPoints; i1++)
    {
        if (knot[nKnots] - t < 5e-6 * dfRange)
            t = knot[nKnots];

        RationalBSplineBasis(nOrder, t, nCtrl, knot, weight,
                             adfBasis.data());

        for (int j = 1; j <= 3; j++)
        {
            int jcount = j;
            double dfValue = 0.0;
            for (int i = 1; i <= nCtrl; i++)
            {
                dfValue += adfBasis[i] * ctrl[jcount];
                jcount += 3;
            }
            out[icount + j] = dfValue;
        }
        icount += 3;
        t += dfStep;
    }
}
