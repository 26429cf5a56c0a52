// Agreement with shapely (GEOS) on random cases: WKB and WKT interchange in
// 2D and 3D, ring orientation, point in ring, length, projection, sub-lines
// and densification. Skipped when the system's Python has no shapely.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "zek_p.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

/* Text of a double that reads back exactly, in the C locale. */
std::string Repr(double dfVal)
{
    std::ostringstream oOut;
    oOut.imbue(std::locale::classic());
    oOut << std::setprecision(17) << dfVal;
    return oOut.str();
}

std::string PyCoords(const ZEKSimpleCurve &oCurve)
{
    std::string os = "[";
    for (int i = 0; i < oCurve.getNumPoints(); ++i)
    {
        os += "(" + Repr(oCurve.getX(i)) + "," + Repr(oCurve.getY(i));
        if (oCurve.Is3D())
            os += "," + Repr(oCurve.getZ(i));
        os += "),";
    }
    return os + "]";
}

std::vector<double> ParseNumbers(const std::string &osLine)
{
    std::vector<double> adf;
    std::istringstream oIn(osLine);
    oIn.imbue(std::locale::classic());
    std::string osTok;
    while (oIn >> osTok)
        adf.push_back(ParseCDouble(osTok));
    return adf;
}

class ZEKShapelyAgreement : public ::testing::Test
{
  protected:
    std::mt19937 m_oRng{20240611};

    double Uniform(double a, double b)
    {
        return std::uniform_real_distribution<double>(a, b)(m_oRng);
    }
    int UniformInt(int a, int b)
    {
        return std::uniform_int_distribution<int>(a, b)(m_oRng);
    }

    ZEKLineString RandomLine(int nMin, int nMax, bool b3D)
    {
        ZEKLineString oLine;
        const int n = UniformInt(nMin, nMax);
        for (int i = 0; i < n; ++i)
        {
            if (b3D)
                oLine.addPoint(Uniform(-1000, 1000), Uniform(-1000, 1000),
                               Uniform(-50, 50));
            else
                oLine.addPoint(Uniform(-1000, 1000), Uniform(-1000, 1000));
        }
        return oLine;
    }

    /* A simple ring: star-shaped around a centre (increasing angles, every
     * gap below half a turn), in either direction. */
    ZEKLinearRing RandomRing()
    {
        const int n = UniformInt(4, 25);
        std::vector<double> adfAngles;
        for (int i = 0; i < n; ++i)
            adfAngles.push_back(2 * M_PI * (i + Uniform(0, 0.5)) / n);
        const double cx = Uniform(-100, 100);
        const double cy = Uniform(-100, 100);
        ZEKLinearRing oRing;
        for (double a : adfAngles)
        {
            const double r = Uniform(1, 50);
            oRing.addPoint(cx + r * cos(a), cy + r * sin(a));
        }
        oRing.closeRings();
        if (UniformInt(0, 1))
            oRing.reverseWindingOrder();
        return oRing;
    }

    bool Run(const std::string &osScript, std::vector<std::string> &aosLines)
    {
        std::string osOut;
        if (!RunPythonWithShapely(osScript, osOut))
            return false;
        aosLines = SplitLines(osOut);
        return true;
    }
};

TEST_F(ZEKShapelyAgreement, WkbAndWktInterchange)
{
    std::vector<std::unique_ptr<ZEKGeometry>> apoGeoms;
    for (int i = 0; i < 40; ++i)
    {
        const bool b3D = (i % 2) == 1;
        if (i % 4 < 2)
        {
            if (b3D)
                apoGeoms.push_back(std::make_unique<ZEKPoint>(
                    Uniform(-1e6, 1e6), Uniform(-1e6, 1e6), Uniform(-1, 1)));
            else
                apoGeoms.push_back(std::make_unique<ZEKPoint>(
                    Uniform(-1, 1), Uniform(-1e-3, 1e-3)));
        }
        else
        {
            apoGeoms.push_back(
                std::make_unique<ZEKLineString>(RandomLine(2, 30, b3D)));
        }
    }
    apoGeoms.push_back(std::make_unique<ZEKLineString>());

    std::string osScript = "from shapely import wkb, wkt\ncases = [\n";
    for (const auto &poGeom : apoGeoms)
    {
        std::vector<unsigned char> abyNDR(poGeom->WkbSize());
        std::vector<unsigned char> abyXDR(poGeom->WkbSize());
        poGeom->exportToWkb(wkbNDR, abyNDR.data());
        poGeom->exportToWkb(wkbXDR, abyXDR.data());
        osScript += "('" + ToHex(abyNDR.data(), abyNDR.size()) + "','" +
                    ToHex(abyXDR.data(), abyXDR.size()) + "','" +
                    poGeom->exportToWkt() + "'),\n";
    }
    osScript += R"(]
def flat(g):
    out = []
    for c in g.coords:
        out.extend(c)
    return ' '.join(repr(v) for v in out)
for ndr, xdr, text in cases:
    g1 = wkb.loads(ndr, hex=True)
    g2 = wkb.loads(xdr, hex=True)
    g3 = wkt.loads(text)
    print(g1.wkb_hex)
    print(g2.wkb_hex)
    print(flat(g3))
    print(g1.wkt)
)";
    std::vector<std::string> aosLines;
    if (!Run(osScript, aosLines))
        GTEST_SKIP() << "python3 with shapely is not available";
    ASSERT_EQ(aosLines.size(), 4 * apoGeoms.size());

    for (size_t i = 0; i < apoGeoms.size(); ++i)
    {
        const ZEKGeometry &oGeom = *apoGeoms[i];
        std::vector<unsigned char> abyNDR(oGeom.WkbSize());
        oGeom.exportToWkb(wkbNDR, abyNDR.data());
        const std::string osOurHex = ToHex(abyNDR.data(), abyNDR.size());
        const std::string osWkt = oGeom.exportToWkt();

        /* GEOS writes the same bytes, for both of our byte orders. */
        EXPECT_EQ(aosLines[4 * i], osOurHex) << osWkt;
        EXPECT_EQ(aosLines[4 * i + 1], osOurHex) << osWkt;

        /* Our WKT, read by GEOS, gives our coordinates to 15 digits. */
        const std::vector<double> adfFromWkt = ParseNumbers(aosLines[4 * i + 2]);
        std::vector<double> adfOurs;
        if (ZEK_GT_Flatten(oGeom.getGeometryType()) == wkbPoint)
        {
            const ZEKPoint *poPoint = oGeom.toPoint();
            adfOurs = {poPoint->getX(), poPoint->getY()};
            if (poPoint->Is3D())
                adfOurs.push_back(poPoint->getZ());
        }
        else
        {
            const ZEKSimpleCurve *poCurve = oGeom.toSimpleCurve();
            for (int j = 0; j < poCurve->getNumPoints(); ++j)
            {
                adfOurs.push_back(poCurve->getX(j));
                adfOurs.push_back(poCurve->getY(j));
                if (poCurve->Is3D())
                    adfOurs.push_back(poCurve->getZ(j));
            }
        }
        ASSERT_EQ(adfFromWkt.size(), adfOurs.size()) << osWkt;
        for (size_t j = 0; j < adfOurs.size(); ++j)
            EXPECT_NEAR(adfFromWkt[j], adfOurs[j],
                        1e-14 * std::max(1.0, std::fabs(adfOurs[j])))
                << osWkt;

        /* GEOS's WKT ("Z" tags, ", " separators), read by us. */
        std::unique_ptr<ZEKGeometry> poBack(
            ZEK_GT_Flatten(oGeom.getGeometryType()) == wkbPoint
                ? static_cast<ZEKGeometry *>(new ZEKPoint())
                : new ZEKLineString());
        const char *psz = aosLines[4 * i + 3].c_str();
        ASSERT_EQ(poBack->importFromWkt(&psz), ZEKERR_NONE)
            << aosLines[4 * i + 3];
        EXPECT_EQ(poBack->getGeometryType(), oGeom.getGeometryType());
        ZEKEnvelope3D sA, sB;
        oGeom.getEnvelope(&sA);
        poBack->getEnvelope(&sB);
        EXPECT_NEAR(sA.MinX, sB.MinX, 1e-9 * std::max(1.0, std::fabs(sA.MinX)));
        EXPECT_NEAR(sA.MaxY, sB.MaxY, 1e-9 * std::max(1.0, std::fabs(sA.MaxY)));
        EXPECT_NEAR(sA.MaxZ, sB.MaxZ, 1e-9 * std::max(1.0, std::fabs(sA.MaxZ)));

        /* And GEOS's WKB, read by us, is our geometry exactly. */
        const std::vector<unsigned char> abyGeos = FromHex(aosLines[4 * i]);
        std::unique_ptr<ZEKGeometry> poFromGeos(
            ZEK_GT_Flatten(oGeom.getGeometryType()) == wkbPoint
                ? static_cast<ZEKGeometry *>(new ZEKPoint())
                : new ZEKLineString());
        ASSERT_EQ(poFromGeos->importFromWkb(abyGeos.data(), abyGeos.size()),
                  ZEKERR_NONE);
        EXPECT_TRUE(poFromGeos->Equals(&oGeom)) << osWkt;
    }
}

TEST_F(ZEKShapelyAgreement, RingOrientationAndPointInRing)
{
    std::vector<ZEKLinearRing> aoRings;
    std::vector<std::vector<ZEKPoint>> aaoPoints;
    std::string osScript =
        "from shapely.geometry import LinearRing, Polygon, Point\ncases = [\n";
    for (int i = 0; i < 200; ++i)
    {
        aoRings.push_back(RandomRing());
        ZEKEnvelope sEnv;
        aoRings.back().getEnvelope(&sEnv);
        std::vector<ZEKPoint> aoPoints;
        std::string osPoints = "[";
        for (int j = 0; j < 10; ++j)
        {
            aoPoints.emplace_back(Uniform(sEnv.MinX - 5, sEnv.MaxX + 5),
                                  Uniform(sEnv.MinY - 5, sEnv.MaxY + 5));
            osPoints += "(" + Repr(aoPoints.back().getX()) + "," +
                        Repr(aoPoints.back().getY()) + "),";
        }
        aaoPoints.push_back(aoPoints);
        osScript += "(" + PyCoords(aoRings.back()) + "," + osPoints + "]),\n";
    }
    osScript += R"(]
for ring, points in cases:
    poly = Polygon(ring)
    inside = ''.join('1' if poly.contains(Point(p)) else '0' for p in points)
    print('1' if LinearRing(ring).is_ccw else '0', inside)
)";
    std::vector<std::string> aosLines;
    if (!Run(osScript, aosLines))
        GTEST_SKIP() << "python3 with shapely is not available";
    ASSERT_EQ(aosLines.size(), aoRings.size());

    for (size_t i = 0; i < aoRings.size(); ++i)
    {
        const std::string osWkt = aoRings[i].exportToWkt();
        EXPECT_EQ(aoRings[i].isClockwise() ? '0' : '1', aosLines[i][0])
            << osWkt;
        for (size_t j = 0; j < aaoPoints[i].size(); ++j)
        {
            EXPECT_EQ(aoRings[i].isPointInRing(&aaoPoints[i][j]) ? '1' : '0',
                      aosLines[i][2 + j])
                << osWkt << " point " << j;
        }
    }
}

TEST_F(ZEKShapelyAgreement, LengthProjectSubLine)
{
    struct Case
    {
        ZEKLineString oLine;
        ZEKPoint oPoint;
        double dfFrom;
        double dfTo;
    };
    std::vector<Case> aoCases;
    std::string osScript =
        "from shapely.geometry import LineString, Point\n"
        "from shapely.ops import substring\ncases = [\n";
    for (int i = 0; i < 200; ++i)
    {
        Case c;
        c.oLine = RandomLine(2, 15, false);
        c.oPoint = ZEKPoint(Uniform(-1200, 1200), Uniform(-1200, 1200));
        const double dfLen = c.oLine.get_Length();
        c.dfFrom = Uniform(0, 0.9) * dfLen;
        c.dfTo = c.dfFrom + Uniform(0.01, 1.0) * (dfLen - c.dfFrom);
        osScript += "(" + PyCoords(c.oLine) + ",(" + Repr(c.oPoint.getX()) +
                    "," + Repr(c.oPoint.getY()) + ")," + Repr(c.dfFrom) + "," +
                    Repr(c.dfTo) + "),\n";
        aoCases.push_back(std::move(c));
    }
    osScript += R"(]
for coords, pt, d0, d1 in cases:
    line = LineString(coords)
    sub = substring(line, d0, d1)
    flat = []
    for c in sub.coords:
        flat.extend(c)
    print(repr(line.length), repr(line.project(Point(pt))))
    print(' '.join(repr(v) for v in flat))
)";
    std::vector<std::string> aosLines;
    if (!Run(osScript, aosLines))
        GTEST_SKIP() << "python3 with shapely is not available";
    ASSERT_EQ(aosLines.size(), 2 * aoCases.size());

    /* Projection needs the library built with GEOS. */
    GEOSContextHandle_t hGEOSCtxt = ZEKGeometry::createGEOSContext();
    const bool bHaveGEOS = hGEOSCtxt != nullptr;
    ZEKGeometry::freeGEOSContext(hGEOSCtxt);

    for (size_t i = 0; i < aoCases.size(); ++i)
    {
        const Case &c = aoCases[i];
        const std::string osWkt = c.oLine.exportToWkt();
        const std::vector<double> adfMeasures = ParseNumbers(aosLines[2 * i]);
        ASSERT_EQ(adfMeasures.size(), 2u);
        const double dfLen = c.oLine.get_Length();
        EXPECT_NEAR(dfLen, adfMeasures[0], 1e-12 * dfLen) << osWkt;
        if (bHaveGEOS)
        {
            EXPECT_NEAR(c.oLine.Project(&c.oPoint), adfMeasures[1],
                        1e-9 * dfLen)
                << osWkt;
        }
        else
        {
            EXPECT_EQ(c.oLine.Project(&c.oPoint), -1);
        }

        std::unique_ptr<ZEKLineString> poSub(
            c.oLine.getSubLine(c.dfFrom, c.dfTo, FALSE));
        ASSERT_NE(poSub, nullptr) << osWkt;
        const std::vector<double> adfExpected =
            ParseNumbers(aosLines[2 * i + 1]);
        ASSERT_EQ(adfExpected.size(), 2u * poSub->getNumPoints())
            << osWkt << " from " << c.dfFrom << " to " << c.dfTo;
        for (int j = 0; j < poSub->getNumPoints(); ++j)
        {
            EXPECT_NEAR(poSub->getX(j), adfExpected[2 * j], 1e-9 * dfLen);
            EXPECT_NEAR(poSub->getY(j), adfExpected[2 * j + 1], 1e-9 * dfLen);
        }
    }
}

TEST_F(ZEKShapelyAgreement, Densify)
{
    std::vector<ZEKLineString> aoLines;
    std::vector<double> adfMax;
    std::string osScript = R"(import ctypes
from shapely.geos import lgeos
from shapely.geometry import LineString
from shapely.geometry.base import geom_factory
densify = lgeos._lgeos.GEOSDensify_r
densify.restype = ctypes.c_void_p
densify.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_double]
cases = [
)";
    while (aoLines.size() < 150)
    {
        ZEKLineString oLine = RandomLine(2, 10, false);
        const double dfMax = Uniform(20, 400);
        /* GEOS splits a segment into ceil(length / max) parts; this library
         * lets a segment be up to 1% longer than the maximum. Keep the cases
         * where both rules give the same count. */
        bool bAmbiguous = false;
        for (int i = 0; i + 1 < oLine.getNumPoints(); ++i)
        {
            const double r = std::hypot(oLine.getX(i + 1) - oLine.getX(i),
                                        oLine.getY(i + 1) - oLine.getY(i)) /
                             dfMax;
            const double dfFrac = r - std::floor(r);
            if (dfFrac < 0.02 || dfFrac > 0.99)
                bAmbiguous = true;
        }
        if (bAmbiguous)
            continue;
        osScript += "(" + PyCoords(oLine) + "," + Repr(dfMax) + "),\n";
        aoLines.push_back(oLine);
        adfMax.push_back(dfMax);
    }
    osScript += R"(]
for coords, tol in cases:
    line = LineString(coords)
    res = geom_factory(densify(lgeos.geos_handle, line._geom, tol))
    flat = []
    for c in res.coords:
        flat.extend(c)
    print(' '.join(repr(v) for v in flat))
)";
    std::vector<std::string> aosLines;
    if (!Run(osScript, aosLines))
        GTEST_SKIP() << "python3 with shapely (GEOS 3.10 or later) is not "
                        "available";
    ASSERT_EQ(aosLines.size(), aoLines.size());

    for (size_t i = 0; i < aoLines.size(); ++i)
    {
        ZEKLineString oLine = aoLines[i];
        const std::string osWkt = oLine.exportToWkt();
        oLine.segmentize(adfMax[i]);
        const std::vector<double> adfExpected = ParseNumbers(aosLines[i]);
        ASSERT_EQ(adfExpected.size(), 2u * oLine.getNumPoints())
            << osWkt << " max " << adfMax[i];
        for (int j = 0; j < oLine.getNumPoints(); ++j)
        {
            EXPECT_NEAR(oLine.getX(j), adfExpected[2 * j], 1e-9);
            EXPECT_NEAR(oLine.getY(j), adfExpected[2 * j + 1], 1e-9);
        }
    }
}

}  // namespace
