/*
 * thinplatespline.h: a thin-plate spline through scattered points with
 * several output values per point.
 */
#ifndef THINPLATESPLINE_H_INCLUDED
#define THINPLATESPLINE_H_INCLUDED

#include "qox_port.h"

typedef enum
{
    VIZ_GEOREF_SPLINE_ZERO_POINTS = 0,
    VIZ_GEOREF_SPLINE_ONE_POINT = 1,
    VIZ_GEOREF_SPLINE_TWO_POINTS = 2,
    VIZ_GEOREF_SPLINE_ONE_DIMENSIONAL = 3,
    VIZ_GEOREF_SPLINE_FULL = 4,
    VIZ_GEOREF_SPLINE_POINT_WAS_ADDED = 5,
    VIZ_GEOREF_SPLINE_POINT_WAS_DELETED = 6
} vizGeorefInterType;

constexpr int VIZGEOREF_MAX_VARS = 2;

class QOX_DLL VOXAThinPlateSpline
{
  public:
    explicit VOXAThinPlateSpline(int nof_vars = 1);
    ~VOXAThinPlateSpline();
    VOXAThinPlateSpline(const VOXAThinPlateSpline &) = delete;
    VOXAThinPlateSpline &operator=(const VOXAThinPlateSpline &) = delete;

    /** Adds a point with its values; false when the arrays cannot grow. */
    bool AddPoint(double Px, double Py, const double *Pvars);
    /** The interpolation type reached, 0 on failure. */
    int Solve();
    /** 1 with the values written, 0 when the spline is not solved. */
    int GetPoint(double Px, double Py, double *Pvars) const;
    bool GrowPoints();

    int GetType() const
    {
        return type;
    }
    int GetPointCount() const
    {
        return _nof_points;
    }

  private:
    int type = VIZ_GEOREF_SPLINE_ZERO_POINTS;
    int _nof_vars;
    int _nof_points = 0;
    int _max_nof_points = 0;
    int _nof_eqs = 0;
    double x_dir = 0.0;
    double y_dir = 0.0;
    double *x = nullptr;
    double *y = nullptr;
    double *rhs[VIZGEOREF_MAX_VARS] = {};
    double *coef[VIZGEOREF_MAX_VARS] = {};
    double *u = nullptr;
    int *unused = nullptr;
    int *index = nullptr;
    double x_mean = 0.0;
    double y_mean = 0.0;
};

#endif /* THINPLATESPLINE_H_INCLUDED */
