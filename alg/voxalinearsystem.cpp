/*
 * voxalinearsystem.cpp: LU decomposition with partial row pivoting for
 * dense systems with several right-hand sides.
 */
#include "voxalinearsystem.h"

#include "qox_error.h"

#include <cmath>
#include <exception>
#include <numeric>
#include <utility>

bool VOXALinearSystemSolveLU(VOXADenseMatrix &A, const VOXADenseMatrix &RHS,
                             VOXADenseMatrix &X, double dfTolerance)
{
    if (dfTolerance < 0.0)
        return false;
    const int m = A.nRows;
    std::vector<int> anPerm(static_cast<size_t>(m));
    std::iota(anPerm.begin(), anPerm.end(), 0);

    for (int s = 0; s + 1 < m; ++s)
    {
        int iPivot = s;
        double dfMax = std::fabs(A(s, s));
        for (int i = s + 1; i < m; ++i)
        {
            const double dfVal = std::fabs(A(i, s));
            if (dfVal > dfMax)
            {
                dfMax = dfVal;
                iPivot = i;
            }
        }
        // A NaN pivot compares false: treat it as not invertible too.
        if (!(dfMax > dfTolerance))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "VOXALinearSystemSolve: matrix not invertible");
            return false;
        }
        if (iPivot != s)
        {
            std::swap(anPerm[static_cast<size_t>(s)],
                      anPerm[static_cast<size_t>(iPivot)]);
            for (int c = 0; c < m; ++c)
                std::swap(A(s, c), A(iPivot, c));
        }
        const double dfPivot = A(s, s);
        for (int i = s + 1; i < m; ++i)
            A(i, s) /= dfPivot;
        for (int j = s + 1; j < m; ++j)
        {
            const double dfAsj = A(s, j);
            for (int i = s + 1; i < m; ++i)
                A(i, j) -= A(i, s) * dfAsj;
        }
    }

    for (int c = 0; c < RHS.nCols; ++c)
    {
        for (int r = 0; r < m; ++r)
        {
            double dfSum = RHS(anPerm[static_cast<size_t>(r)], c);
            for (int k = 0; k < r; ++k)
                dfSum -= A(r, k) * X(k, c);
            X(r, c) = dfSum;
        }
        for (int r = m - 1; r >= 0; --r)
        {
            double dfSum = X(r, c);
            for (int k = r + 1; k < m; ++k)
                dfSum -= A(r, k) * X(k, c);
            X(r, c) = dfSum / A(r, r);
        }
    }
    return true;
}

bool VOXALinearSystemSolve(VOXADenseMatrix &A, VOXADenseMatrix &RHS,
                           VOXADenseMatrix &X)
{
    try
    {
        return VOXALinearSystemSolveLU(A, RHS, X, 0.0);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "VOXALinearSystemSolve: %s",
                 e.what());
        return false;
    }
}
