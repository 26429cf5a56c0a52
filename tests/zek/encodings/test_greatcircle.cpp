// Great-circle distance, heading and extended positions, against pyproj's
// geodesic on the same sphere.
#include <gtest/gtest.h>

#include "common/python_oracle.h"
#include "zek_api.h"
#include "zek_gml_p.h"

#include "qox_conv.h"

#include <cmath>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double kRadius = 6366707.019493707;
}

TEST(GreatCircle, EdgeCases)
{
    EXPECT_NEAR(ZEK_GreatCircle_Distance(0, 0, 0, 1), kRadius * M_PI / 180, 1e-6);
    double dfLat = 0, dfLon = 0;
    EXPECT_EQ(ZEK_GreatCircle_ExtendPosition(10, 20, 0, 45, &dfLat, &dfLon), 1);
    EXPECT_EQ(dfLat, 10);
    EXPECT_EQ(dfLon, 20);
    EXPECT_EQ(ZEK_GreatCircle_ExtendPosition(90, 0, 1000, 45, &dfLat, &dfLon), 0);
    EXPECT_EQ(dfLat, 90);
    EXPECT_EQ(dfLon, 0);
    const double dfDegree = kRadius * M_PI / 180;
    // On the equator due east: not wrapped.
    ZEK_GreatCircle_ExtendPosition(0, 179.5, dfDegree, 90, &dfLat, &dfLon);
    EXPECT_NEAR(dfLon, 180.5, 1e-9);
    // Off the equator: wrapped into (-180, 180].
    ZEK_GreatCircle_ExtendPosition(1, 179.5, dfDegree, 90, &dfLat, &dfLon);
    EXPECT_LT(dfLon, -179.0);
    // Due north past the pole: no folding.
    ZEK_GreatCircle_ExtendPosition(89.5, 0, dfDegree, 0, &dfLat, &dfLon);
    EXPECT_NEAR(dfLat, 90.5, 1e-9);

    const struct
    {
        double a, o, b, p, h;
    } asHeadings[] = {{0, 0, 0, 10, 90},  {0, 0, 0, -10, 270}, {10, 5, 20, 5, 0},
                      {10, 5, 0, 5, 180}, {12, 34, 90, 7, 0},  {90, 0, 10, 10, 180}};
    for (const auto &h : asHeadings)
        EXPECT_NEAR(ZEK_GreatCircle_InitialHeading(h.a, h.o, h.b, h.p), h.h, 1e-9)
            << h.a << " " << h.o << " " << h.b << " " << h.p;
}

TEST(GreatCircle, AgreesWithPyproj)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    const struct
    {
        double lat, lon, dist, heading;
    } asCases[] = {{45, 5, 1000, 30},     {-33.9, 151.2, 500000, 250},
                   {60, -150, 2e6, 135},  {10, 20, 12345.6, 300},
                   {-70, 0, 800000, 10},  {0.5, 179.9, 300000, 80}};
    std::ostringstream oScript;
    oScript.precision(17);
    oScript << "from pyproj import Geod\n"
            << "g = Geod(a=" << kRadius << ", b=" << kRadius << ")\n";
    for (const auto &c : asCases)
        oScript << "lon, lat, back = g.fwd(" << c.lon << ", " << c.lat << ", "
                << c.heading << ", " << c.dist << ")\n"
                << "print(repr(lat), repr(lon))\n";
    // Distances and headings between the starts of consecutive cases.
    for (size_t i = 0; i + 1 < std::size(asCases); i++)
        oScript << "az, baz, d = g.inv(" << asCases[i].lon << ", " << asCases[i].lat
                << ", " << asCases[i + 1].lon << ", " << asCases[i + 1].lat
                << ")\nprint(repr(az % 360), repr(d))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(oScript.str(), osOut)) << osOut;
    std::istringstream oIn(osOut);
    oIn.imbue(std::locale::classic());
    for (const auto &c : asCases)
    {
        double dfLatExp = 0, dfLonExp = 0, dfLat = 0, dfLon = 0;
        oIn >> dfLatExp >> dfLonExp;
        ZEK_GreatCircle_ExtendPosition(c.lat, c.lon, c.dist, c.heading, &dfLat, &dfLon);
        EXPECT_NEAR(dfLat, dfLatExp, 1e-7) << c.lat << " " << c.lon;
        EXPECT_NEAR(dfLon, dfLonExp, 1e-7) << c.lat << " " << c.lon;
    }
    for (size_t i = 0; i + 1 < std::size(asCases); i++)
    {
        double dfAz = 0, dfDist = 0;
        oIn >> dfAz >> dfDist;
        const auto &a = asCases[i];
        const auto &b = asCases[i + 1];
        EXPECT_NEAR(ZEK_GreatCircle_Distance(a.lat, a.lon, b.lat, b.lon), dfDist,
                    dfDist * 1e-9 + 1e-3);
        EXPECT_NEAR(ZEK_GreatCircle_InitialHeading(a.lat, a.lon, b.lat, b.lon), dfAz, 1e-6);
    }
}
