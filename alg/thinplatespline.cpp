/*
 * thinplatespline.cpp: the spline solver. Small point sets degrade to exact
 * lower-dimensional interpolation; otherwise the (n + 3)-square system of
 * the radial basis r^2 ln r^2 plus an affine part is solved densely.
 */
#include "thinplatespline.h"

#include "voxalinearsystem.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace
{

inline double TPSBase(double r2)
{
    return r2 == 0.0 ? 0.0 : r2 * std::log(r2);
}

}  // namespace

VOXAThinPlateSpline::VOXAThinPlateSpline(int nof_vars)
    : _nof_vars(nof_vars < 1                    ? 1
                : nof_vars > VIZGEOREF_MAX_VARS ? VIZGEOREF_MAX_VARS
                                                : nof_vars)
{
    GrowPoints();
}

VOXAThinPlateSpline::~VOXAThinPlateSpline()
{
    QOXFree(x);
    QOXFree(y);
    QOXFree(u);
    QOXFree(unused);
    QOXFree(index);
    for (int v = 0; v < _nof_vars; ++v)
    {
        QOXFree(rhs[v]);
        QOXFree(coef[v]);
    }
}

bool VOXAThinPlateSpline::GrowPoints()
{
    const int new_max = _max_nof_points * 2 + 2 + 3;
    const size_t nLen = static_cast<size_t>(new_max);
    double *new_x =
        static_cast<double *>(VUQ_REALLOC_VERBOSE(x, sizeof(double) * nLen));
    if (!new_x)
        return false;
    x = new_x;
    double *new_y =
        static_cast<double *>(VUQ_REALLOC_VERBOSE(y, sizeof(double) * nLen));
    if (!new_y)
        return false;
    y = new_y;
    double *new_u =
        static_cast<double *>(VUQ_REALLOC_VERBOSE(u, sizeof(double) * nLen));
    if (!new_u)
        return false;
    u = new_u;
    int *new_unused =
        static_cast<int *>(VUQ_REALLOC_VERBOSE(unused, sizeof(int) * nLen));
    if (!new_unused)
        return false;
    unused = new_unused;
    int *new_index =
        static_cast<int *>(VUQ_REALLOC_VERBOSE(index, sizeof(int) * nLen));
    if (!new_index)
        return false;
    index = new_index;
    for (int i = 0; i < _nof_vars; ++i)
    {
        double *new_rhs = static_cast<double *>(
            VUQ_REALLOC_VERBOSE(rhs[i], sizeof(double) * nLen));
        if (!new_rhs)
            return false;
        rhs[i] = new_rhs;
        double *new_coef = static_cast<double *>(
            VUQ_REALLOC_VERBOSE(coef[i], sizeof(double) * nLen));
        if (!new_coef)
            return false;
        coef[i] = new_coef;
        if (_max_nof_points == 0)
        {
            for (int k = 0; k < 3; ++k)
            {
                rhs[i][k] = 0.0;
                coef[i][k] = 0.0;
            }
        }
    }
    _max_nof_points = new_max - 3;
    return true;
}

bool VOXAThinPlateSpline::AddPoint(double Px, double Py, const double *Pvars)
{
    type = VIZ_GEOREF_SPLINE_POINT_WAS_ADDED;
    if (_nof_points == _max_nof_points)
    {
        if (!GrowPoints())
            return false;
    }
    const int i = _nof_points;
    x[i] = Px;
    y[i] = Py;
    for (int j = 0; j < _nof_vars; ++j)
        rhs[j][i + 3] = Pvars[j];
    ++_nof_points;
    return true;
}

int VOXAThinPlateSpline::Solve()
{
    if (_nof_points < 1)
    {
        type = VIZ_GEOREF_SPLINE_ZERO_POINTS;
        return 0;
    }
    if (_nof_points == 1)
    {
        type = VIZ_GEOREF_SPLINE_ONE_POINT;
        return 1;
    }
    if (_nof_points == 2)
    {
        x_dir = x[1] - x[0];
        y_dir = y[1] - y[0];
        const double fact = x_dir * x_dir + y_dir * y_dir;
        if (fact == 0.0)
            return 0;
        x_dir /= fact;
        y_dir /= fact;
        type = VIZ_GEOREF_SPLINE_TWO_POINTS;
        return 2;
    }

    double xmax = x[0];
    double xmin = x[0];
    double ymax = y[0];
    double ymin = y[0];
    double sumx = 0.0;
    double sumy = 0.0;
    double sumx2 = 0.0;
    double sumy2 = 0.0;
    double sumxy = 0.0;
    for (int p = 0; p < _nof_points; ++p)
    {
        const double xx = x[p];
        const double yy = y[p];
        xmax = std::max(xmax, xx);
        xmin = std::min(xmin, xx);
        ymax = std::max(ymax, yy);
        ymin = std::min(ymin, yy);
        sumx += xx;
        sumx2 += xx * xx;
        sumy += yy;
        sumy2 += yy * yy;
        sumxy += xx * yy;
    }
    const double delx = xmax - xmin;
    const double dely = ymax - ymin;
    const double n = _nof_points;
    const double SSxx = sumx2 - sumx * sumx / n;
    const double SSyy = sumy2 - sumy * sumy / n;
    const double SSxy = sumxy - sumx * sumy / n;

    if (SSxx * SSyy == 0.0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Degenerate system. Computation aborted.");
        return 0;
    }
    if (delx < dely * 0.001 || dely < delx * 0.001 ||
        std::fabs(SSxy * SSxy / (SSxx * SSyy)) > 0.99)
    {
        type = VIZ_GEOREF_SPLINE_ONE_DIMENSIONAL;
        const double a = n * sumx2 - sumx * sumx;
        const double b = n * sumy2 - sumy * sumy;
        const double dfNorm = std::sqrt(a * a + b * b);
        x_dir = a / dfNorm;
        y_dir = b / dfNorm;
        for (int p = 0; p < _nof_points; ++p)
        {
            u[p] = (x[p] - x[0]) * x_dir + (y[p] - y[0]) * y_dir;
            unused[p] = 1;
        }
        for (int p = 0; p < _nof_points; ++p)
        {
            int min_index = -1;
            double min_u = 0.0;
            for (int p1 = 0; p1 < _nof_points; ++p1)
            {
                if (unused[p1] && (min_index < 0 || u[p1] < min_u))
                {
                    min_index = p1;
                    min_u = u[p1];
                }
            }
            index[p] = min_index;
            unused[min_index] = 0;
        }
        return 3;
    }

    type = VIZ_GEOREF_SPLINE_FULL;
    _nof_eqs = _nof_points + 3;
    if (_nof_eqs > INT_MAX / _nof_eqs)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too many coefficients. Computation aborted.");
        return 0;
    }

    x_mean = sumx / n;
    y_mean = sumy / n;
    for (int p = 0; p < _nof_points; ++p)
    {
        x[p] -= x_mean;
        y[p] -= y_mean;
    }

    try
    {
        VOXADenseMatrix A(_nof_eqs, _nof_eqs);
        for (int c = 0; c < _nof_points; ++c)
        {
            A(0, c + 3) = 1.0;
            A(1, c + 3) = x[c];
            A(2, c + 3) = y[c];
            A(c + 3, 0) = 1.0;
            A(c + 3, 1) = x[c];
            A(c + 3, 2) = y[c];
        }
        for (int r = 0; r < _nof_points; ++r)
        {
            for (int c = r; c < _nof_points; ++c)
            {
                const double dx = x[c] - x[r];
                const double dy = y[c] - y[r];
                const double dfBase = TPSBase(dx * dx + dy * dy);
                A(r + 3, c + 3) = dfBase;
                A(c + 3, r + 3) = dfBase;
            }
        }
        VOXADenseMatrix RHS(_nof_eqs, _nof_vars);
        for (int iRHS = 0; iRHS < _nof_vars; ++iRHS)
            for (int iRow = 0; iRow < _nof_eqs; ++iRow)
                RHS(iRow, iRHS) = rhs[iRHS][iRow];
        VOXADenseMatrix Coef(_nof_eqs, _nof_vars);
        if (!VOXALinearSystemSolve(A, RHS, Coef))
            return 0;
        for (int iRHS = 0; iRHS < _nof_vars; ++iRHS)
            for (int iRow = 0; iRow < _nof_eqs; ++iRow)
                coef[iRHS][iRow] = Coef(iRow, iRHS);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "VOXALinearSystemSolve: out of memory");
        return 0;
    }
    return 4;
}

int VOXAThinPlateSpline::GetPoint(double Px, double Py, double *vars) const
{
    switch (type)
    {
        case VIZ_GEOREF_SPLINE_ZERO_POINTS:
            for (int v = 0; v < _nof_vars; ++v)
                vars[v] = 0.0;
            break;
        case VIZ_GEOREF_SPLINE_ONE_POINT:
            for (int v = 0; v < _nof_vars; ++v)
                vars[v] = rhs[v][3];
            break;
        case VIZ_GEOREF_SPLINE_TWO_POINTS:
        {
            const double a = (Px - x[0]) * x_dir + (Py - y[0]) * y_dir;
            for (int v = 0; v < _nof_vars; ++v)
                vars[v] = (1 - a) * rhs[v][3] + a * rhs[v][4];
            break;
        }
        case VIZ_GEOREF_SPLINE_ONE_DIMENSIONAL:
        {
            const double Pu = (Px - x[0]) * x_dir + (Py - y[0]) * y_dir;
            int leftP = 0;
            int rightP = 0;
            if (Pu <= u[index[0]])
            {
                leftP = index[0];
                rightP = index[1];
            }
            else if (Pu >= u[index[_nof_points - 1]])
            {
                leftP = index[_nof_points - 2];
                rightP = index[_nof_points - 1];
            }
            else
            {
                for (int r = 1; r < _nof_points; ++r)
                {
                    leftP = index[r - 1];
                    rightP = index[r];
                    if (Pu >= u[leftP] && Pu <= u[rightP])
                        break;
                }
            }
            const double fact = (Pu - u[leftP]) / (u[rightP] - u[leftP]);
            for (int v = 0; v < _nof_vars; ++v)
                vars[v] = (1.0 - fact) * rhs[v][leftP + 3] +
                          fact * rhs[v][rightP + 3];
            break;
        }
        case VIZ_GEOREF_SPLINE_FULL:
        {
            const double Pu = Px - x_mean;
            const double Pv = Py - y_mean;
            for (int v = 0; v < _nof_vars; ++v)
                vars[v] = coef[v][0] + coef[v][1] * Pu + coef[v][2] * Pv;
            for (int r = 0; r < _nof_points; ++r)
            {
                const double dx = x[r] - Pu;
                const double dy = y[r] - Pv;
                const double tmp = TPSBase(dx * dx + dy * dy);
                for (int v = 0; v < _nof_vars; ++v)
                    vars[v] += coef[v][r + 3] * tmp;
            }
            break;
        }
        case VIZ_GEOREF_SPLINE_POINT_WAS_ADDED:
            QOXError(QE_Failure, QOXE_Generic,
                     "A point was added after the last solve. NO "
                     "interpolation - return values are zero");
            for (int v = 0; v < _nof_vars; ++v)
                vars[v] = 0.0;
            return 0;
        case VIZ_GEOREF_SPLINE_POINT_WAS_DELETED:
            QOXError(QE_Failure, QOXE_Generic,
                     "A point was deleted after the last solve. NO "
                     "interpolation - return values are zero");
            for (int v = 0; v < _nof_vars; ++v)
                vars[v] = 0.0;
            return 0;
        default:
            return 0;
    }
    return 1;
}
