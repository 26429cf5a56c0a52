/*
 * zekgreatcircle.cpp: distances, headings and extended positions on the
 * sphere whose minute of arc is one nautical mile.
 */
#include "zek_api.h"
#include "zek_gml_p.h"

#include "qox_error.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kRadius = 6366707.019493707;
constexpr double kMetreToRadian = 1.5706706731410453e-7;
}  // namespace

double ZEK_GreatCircle_Distance(double dfLatA_deg, double dfLonA_deg,
                                double dfLatB_deg, double dfLonB_deg)
{
    const double dfLatA = dfLatA_deg * kDegToRad;
    const double dfLatB = dfLatB_deg * kDegToRad;
    const double dfDiff = (dfLonB_deg - dfLonA_deg) * kDegToRad;
    double c = cos(dfLatB) * cos(dfLatA) * cos(dfDiff) +
               sin(dfLatB) * sin(dfLatA);
    c = std::clamp(c, -1.0, 1.0);
    return acos(c) * kRadius;
}

double ZEK_GreatCircle_InitialHeading(double dfLatA_deg, double dfLonA_deg,
                                      double dfLatB_deg, double dfLonB_deg)
{
    constexpr double kTol = 1e-10;
    if (fabs(dfLatA_deg - 90) < kTol || fabs(dfLatB_deg + 90) < kTol)
        return 180;
    if (fabs(dfLatA_deg + 90) < kTol || fabs(dfLatB_deg - 90) < kTol)
        return 0;
    const bool bSameMeridian = fabs(fmod(dfLonA_deg - dfLonB_deg, 360.0)) < kTol;
    if (bSameMeridian && fabs(dfLatA_deg - dfLatB_deg) < kTol)
        return 0;
    if (fabs(dfLatA_deg) < kTol && fabs(dfLatB_deg) < kTol)
        return dfLonB_deg > dfLonA_deg ? 90 : 270;
    if (bSameMeridian)
        return dfLatA_deg > dfLatB_deg ? 180 : 0;
    const double dfLambda = (dfLonA_deg - dfLonB_deg) * kDegToRad;
    const double dfLatA = dfLatA_deg * kDegToRad;
    const double dfLatB = dfLatB_deg * kDegToRad;
    const double c = cos(dfLambda) * sin(dfLatA) - tan(dfLatB) * cos(dfLatA);
    if (c == 0)
        return 0;
    const double t = atan(sin(dfLambda) / c) * kRadToDeg;
    if (c > 0)
        return t + 180;
    if (t < 0)
        return t + 360;
    return t;
}

int ZEK_GreatCircle_ExtendPosition(double dfLatA_deg, double dfLonA_deg,
                                   double dfDistance, double dfHeadingInA,
                                   double *pdfLatB_deg, double *pdfLonB_deg)
{
    const double dfHeading = dfHeadingInA * kDegToRad;
    const double dfDelta = dfDistance * kMetreToRadian;
    const double dfLatA = dfLatA_deg * kDegToRad;
    const double sinH = sin(dfHeading), cosH = cos(dfHeading);
    const double sinD = sin(dfDelta), cosD = cos(dfDelta);
    const double sinA = sin(dfLatA), cosA = cos(dfLatA);

    if (dfDistance == 0)
    {
        *pdfLatB_deg = dfLatA_deg;
        *pdfLonB_deg = dfLonA_deg;
        return 1;
    }
    if (fabs(dfLatA_deg) >= 90)
    {
        *pdfLatB_deg = dfLatA_deg;
        *pdfLonB_deg = dfLonA_deg;
        return 0;
    }
    const double dfDeltaDeg = dfDelta * kRadToDeg;
    if (fabs(sinH) < 1e-8)
    {
        *pdfLonB_deg = dfLonA_deg;
        *pdfLatB_deg = fabs(fmod(dfHeadingInA + 360, 360)) < 1e-8
                           ? dfLatA_deg + dfDeltaDeg
                           : dfLatA_deg - dfDeltaDeg;
        return 1;
    }
    if (fabs(sinA) < 1e-8 && fabs(cosH) < 1e-8)
    {
        *pdfLatB_deg = dfLatA_deg;
        *pdfLonB_deg = fabs(dfHeadingInA - 90) < 1e-8 ? dfLonA_deg + dfDeltaDeg
                                                      : dfLonA_deg - dfDeltaDeg;
        return 1;
    }
    const double s = cosA * sinD * cosH + sinA * cosD;
    const double dfColat = acos(std::clamp(s, -1.0, 1.0));
    *pdfLatB_deg = 90 - dfColat * kRadToDeg;
    const double dfDenom = sin(dfColat) * cosA;
    if (dfDenom == 0)
        QOXDebug("ZEK", "ZEK_GreatCircle_Distance: dfDenomin == 0.0");
    const double k = std::clamp((cosD - s * sinA) / dfDenom, -1.0, 1.0);
    const double dfDeltaLon = acos(k) * kRadToDeg;
    double dfLon = sinH < 0 ? dfLonA_deg - dfDeltaLon : dfLonA_deg + dfDeltaLon;
    if (dfLon > 180)
        dfLon -= 360;
    else if (dfLon <= -180)
        dfLon += 360;
    *pdfLonB_deg = dfLon;
    return 1;
}
