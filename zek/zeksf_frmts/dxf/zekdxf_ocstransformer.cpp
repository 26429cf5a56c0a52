/*
 * zekdxf_ocstransformer.cpp: object coordinate systems of DXF entities,
 * by the arbitrary axis rule of the DXF reference.
 */
#include "zek_dxf.h"

#include <cmath>

void NormalizeVector3(double adfV[3])
{
    const double dfLen =
        sqrt(adfV[0] * adfV[0] + adfV[1] * adfV[1] + adfV[2] * adfV[2]);
    if (dfLen == 0.0)
        return;
    adfV[0] /= dfLen;
    adfV[1] /= dfLen;
    adfV[2] /= dfLen;
}

namespace
{
void DXFCrossProduct(const double *a, const double *b, double *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
}  // namespace

ZEKDXFOCSTransformer::ZEKDXFOCSTransformer(double adfNIn[3], bool bInverse)
{
    NormalizeVector3(adfNIn);
    adfN[0] = adfNIn[0];
    adfN[1] = adfNIn[1];
    adfN[2] = adfNIn[2];

    constexpr double dfSmall = 1.0 / 64.0;
    if (fabs(adfN[0]) < dfSmall && fabs(adfN[1]) < dfSmall)
    {
        adfAX[0] = adfN[2];
        adfAX[1] = 0.0;
        adfAX[2] = -adfN[0];
    }
    else
    {
        adfAX[0] = -adfN[1];
        adfAX[1] = adfN[0];
        adfAX[2] = 0.0;
    }
    NormalizeVector3(adfAX);
    DXFCrossProduct(adfN, adfAX, adfAY);
    NormalizeVector3(adfAY);

    if (!bInverse)
        return;

    dfDeterminant = adfAX[0] * adfAY[1] * adfN[2] -
                    adfAX[0] * adfN[1] * adfAY[2] +
                    adfAY[0] * adfN[1] * adfAX[2] -
                    adfAX[1] * adfAY[0] * adfN[2] +
                    adfAX[1] * adfN[0] * adfAY[2] -
                    adfAY[1] * adfN[0] * adfAX[2];
    if (dfDeterminant == 0.0)
        return;
    double adfRow[3];
    DXFCrossProduct(adfAY, adfN, adfRow);
    for (int i = 0; i < 3; i++)
        aadfInverse[1][i + 1] = adfRow[i] / dfDeterminant;
    DXFCrossProduct(adfN, adfAX, adfRow);
    for (int i = 0; i < 3; i++)
        aadfInverse[2][i + 1] = adfRow[i] / dfDeterminant;
    DXFCrossProduct(adfAX, adfAY, adfRow);
    for (int i = 0; i < 3; i++)
        aadfInverse[3][i + 1] = adfRow[i] / dfDeterminant;
}

int ZEKDXFOCSTransformer::Transform(int nCount, double *x, double *y,
                                    double *z, double * /* t */,
                                    int *pabSuccess)
{
    for (int i = 0; i < nCount; i++)
    {
        const double dfX = x[i];
        const double dfY = y[i];
        const double dfZ = z[i];
        x[i] = dfX * adfAX[0] + dfY * adfAY[0] + dfZ * adfN[0];
        y[i] = dfX * adfAX[1] + dfY * adfAY[1] + dfZ * adfN[1];
        z[i] = dfX * adfAX[2] + dfY * adfAY[2] + dfZ * adfN[2];
        if (pabSuccess)
            pabSuccess[i] = TRUE;
    }
    return TRUE;
}

int ZEKDXFOCSTransformer::TransformToOCS(int nCount, double *x, double *y,
                                         double *z)
{
    if (dfDeterminant == 0.0)
        return FALSE;
    for (int i = 0; i < nCount; i++)
    {
        const double dfX = x[i];
        const double dfY = y[i];
        const double dfZ = z[i];
        x[i] = aadfInverse[1][1] * dfX + aadfInverse[1][2] * dfY +
               aadfInverse[1][3] * dfZ;
        y[i] = aadfInverse[2][1] * dfX + aadfInverse[2][2] * dfY +
               aadfInverse[2][3] * dfZ;
        z[i] = aadfInverse[3][1] * dfX + aadfInverse[3][2] * dfY +
               aadfInverse[3][3] * dfZ;
    }
    return TRUE;
}

void ZEKDXFOCSTransformer::ApplyToAffineMatrix(DXFAffineMatrix *poMatrix) const
{
    if (poMatrix == nullptr)
        return;
    auto Apply = [this](double *adfTriple)
    {
        const double dfX = adfTriple[0];
        const double dfY = adfTriple[1];
        const double dfZ = adfTriple[2];
        adfTriple[0] = dfX * adfAX[0] + dfY * adfAY[0] + dfZ * adfN[0];
        adfTriple[1] = dfX * adfAX[1] + dfY * adfAY[1] + dfZ * adfN[1];
        adfTriple[2] = dfX * adfAX[2] + dfY * adfAY[2] + dfZ * adfN[2];
    };
    for (int iCol = 0; iCol < 3; iCol++)
        Apply(poMatrix->adfMatrix[iCol]);
    Apply(poMatrix->adfTranslation);
}
