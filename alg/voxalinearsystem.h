/*
 * voxalinearsystem.h: dense matrices and the LU solver of A.X = B used by
 * the thin-plate spline (and by callers that fit splines of their own).
 */
#ifndef VOXALINEARSYSTEM_H_INCLUDED
#define VOXALINEARSYSTEM_H_INCLUDED

#include "qox_port.h"

#include <vector>

/** A rows x columns matrix of doubles, stored column after column, zero on
 * creation. */
struct QOX_DLL VOXADenseMatrix
{
    int nRows = 0;
    int nCols = 0;
    std::vector<double> adfValues{};

    VOXADenseMatrix() = default;
    VOXADenseMatrix(int nRowsIn, int nColsIn)
        : nRows(nRowsIn), nCols(nColsIn),
          adfValues(static_cast<size_t>(nRowsIn) * static_cast<size_t>(nColsIn))
    {
    }

    double &operator()(int r, int c)
    {
        return adfValues[static_cast<size_t>(r) +
                         static_cast<size_t>(c) * static_cast<size_t>(nRows)];
    }
    double operator()(int r, int c) const
    {
        return adfValues[static_cast<size_t>(r) +
                         static_cast<size_t>(c) * static_cast<size_t>(nRows)];
    }
};

/** Solves A.X = B (A square, B and X of A's row count and the same column
 * count) with pivot tolerance 0. A is overwritten by its LU factors. False,
 * after reporting, when A is singular or the work could not be done. */
bool QOX_DLL VOXALinearSystemSolve(VOXADenseMatrix &A, VOXADenseMatrix &RHS,
                                   VOXADenseMatrix &X);
/** As VOXALinearSystemSolve with an explicit pivot tolerance; a negative
 * tolerance gives false at once. */
bool QOX_DLL VOXALinearSystemSolveLU(VOXADenseMatrix &A,
                                     const VOXADenseMatrix &RHS,
                                     VOXADenseMatrix &X, double dfTolerance);

#endif /* VOXALINEARSYSTEM_H_INCLUDED */
