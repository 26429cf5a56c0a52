// Agreement with shapely (GEOS) on random valid polygons, multi polygons,
// multi line strings and collections: areas and lengths, and WKB/WKT
// interchange both ways. Skipped when the system's Python has no shapely.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "zek_p.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

class ZEKShapelySurfaces : public ::testing::Test
{
  protected:
    std::mt19937 m_oRng{20240612};

    double Uniform(double a, double b)
    {
        return std::uniform_real_distribution<double>(a, b)(m_oRng);
    }
    int UniformInt(int a, int b)
    {
        return std::uniform_int_distribution<int>(a, b)(m_oRng);
    }

    /* A star-shaped ring around a centre: simple for sorted angles, its
     * radii between rMin and rMax, in either orientation. */
    ZEKLinearRing *StarRing(double cx, double cy, double rMin, double rMax,
                            bool b3D)
    {
        /* Spread angles keep every edge at least 0.67 rMin from the
         * centre. */
        const int n = UniformInt(6, 12);
        const double dfBase = Uniform(0, 2 * M_PI);
        std::vector<double> adfAngles;
        for (int i = 0; i < n; ++i)
            adfAngles.push_back(dfBase + (i + Uniform(-0.3, 0.3)) * 2 * M_PI / n);
        if (UniformInt(0, 1))
            std::reverse(adfAngles.begin(), adfAngles.end());
        ZEKLinearRing *poRing = new ZEKLinearRing();
        for (const double a : adfAngles)
        {
            const double r = Uniform(rMin, rMax);
            if (b3D)
                poRing->addPoint(cx + r * cos(a), cy + r * sin(a),
                                 Uniform(-10, 10));
            else
                poRing->addPoint(cx + r * cos(a), cy + r * sin(a));
        }
        poRing->closeRings();
        return poRing;
    }

    /* A polygon with up to two holes inside its inner radius. */
    ZEKPolygon *RandomPolygon(double cx, double cy, double R, bool b3D)
    {
        ZEKPolygon *poPoly = new ZEKPolygon();
        poPoly->addRingDirectly(StarRing(cx, cy, R * 0.6, R, b3D));
        const int nHoles = UniformInt(0, 2);
        for (int i = 0; i < nHoles; ++i)
        {
            /* Holes in separate halves of the inner disc. */
            const double hx = cx + (i == 0 ? -0.2 : 0.2) * R;
            poPoly->addRingDirectly(StarRing(hx, cy, 0.05 * R, 0.12 * R, b3D));
        }
        return poPoly;
    }

    ZEKLineString *RandomLine(double cx, double cy, bool b3D)
    {
        ZEKLineString *poLine = new ZEKLineString();
        const int n = UniformInt(2, 8);
        for (int i = 0; i < n; ++i)
        {
            if (b3D)
                poLine->addPoint(cx + Uniform(-50, 50), cy + Uniform(-50, 50),
                                 Uniform(-5, 5));
            else
                poLine->addPoint(cx + Uniform(-50, 50), cy + Uniform(-50, 50));
        }
        return poLine;
    }

    /* One random geometry of the kind; members far apart stay disjoint. */
    ZEKGeometry *RandomGeometry(int nKind, bool b3D)
    {
        switch (nKind)
        {
            case 0:
                return RandomPolygon(Uniform(-1000, 1000), Uniform(-1000, 1000),
                                     Uniform(1, 300), b3D);
            case 1:
            {
                ZEKMultiPolygon *poMP = new ZEKMultiPolygon();
                const int n = UniformInt(1, 4);
                for (int i = 0; i < n; ++i)
                    poMP->addGeometryDirectly(
                        RandomPolygon(i * 1000.0, Uniform(-500, 500),
                                      Uniform(1, 400), b3D));
                return poMP;
            }
            case 2:
            {
                ZEKMultiLineString *poMLS = new ZEKMultiLineString();
                const int n = UniformInt(1, 4);
                for (int i = 0; i < n; ++i)
                    poMLS->addGeometryDirectly(
                        RandomLine(Uniform(-500, 500), Uniform(-500, 500), b3D));
                return poMLS;
            }
            default:
            {
                ZEKGeometryCollection *poGC = new ZEKGeometryCollection();
                poGC->addGeometryDirectly(RandomPolygon(0, 0, 100, b3D));
                poGC->addGeometryDirectly(RandomLine(1000, 0, b3D));
                poGC->addGeometryDirectly(
                    b3D ? new ZEKPoint(5000, 1, 2) : new ZEKPoint(5000, 1));
                ZEKGeometryCollection *poInner = new ZEKGeometryCollection();
                poInner->addGeometryDirectly(RandomGeometry(1, b3D));
                poInner->addGeometryDirectly(RandomGeometry(2, b3D));
                poGC->addGeometryDirectly(poInner);
                return poGC;
            }
        }
    }
};

TEST_F(ZEKShapelySurfaces, AreaLengthAndInterchange)
{
    /* Each case travels as old-OGC WKB in hexadecimal; shapely answers with
     * the area, the length of the linear parts (a collection counts only its
     * curves), and its own WKT and WKB of the geometry. */
    std::vector<std::unique_ptr<ZEKGeometry>> apoGeoms;
    std::string osScript =
        "import shapely.wkb, shapely.wkt\n"
        "def linear_length(g):\n"
        "    if g.geom_type in ('LineString', 'LinearRing', "
        "'MultiLineString'):\n"
        "        return g.length\n"
        "    if g.geom_type == 'GeometryCollection':\n"
        "        return sum(linear_length(m) for m in g.geoms)\n"
        "    return 0.0\n"
        "cases = [\n";
    for (int i = 0; i < 200; ++i)
    {
        std::unique_ptr<ZEKGeometry> poGeom(
            RandomGeometry(i % 4, (i / 4) % 2 == 1));
        const std::vector<unsigned char> abyWkb =
            ToWkb(*poGeom, wkbVariantOldOgc);
        osScript += "'" + ToHex(abyWkb.data(), abyWkb.size()) + "',\n";
        apoGeoms.push_back(std::move(poGeom));
    }
    osScript += "]\n"
                "for h in cases:\n"
                "    g = shapely.wkb.loads(bytes.fromhex(h))\n"
                "    print(repr(g.area), repr(linear_length(g)), "
                "int(g.is_valid))\n"
                "    print(shapely.wkt.dumps(g, trim=True))\n"
                "    print(shapely.wkb.dumps(g, hex=True))\n";

    std::string osOut;
    if (!RunPythonWithShapely(osScript, osOut))
        GTEST_SKIP() << "python3 with shapely not available: " << osOut;

    const std::vector<std::string> aosLines = SplitLines(osOut);
    ASSERT_EQ(aosLines.size(), 3 * apoGeoms.size()) << osOut;
    for (size_t i = 0; i < apoGeoms.size(); ++i)
    {
        const ZEKGeometry *poGeom = apoGeoms[i].get();
        std::istringstream oIn(aosLines[3 * i]);
        oIn.imbue(std::locale::classic());
        double dfArea = 0;
        double dfLength = 0;
        int bValid = 0;
        oIn >> dfArea >> dfLength >> bValid;
        EXPECT_TRUE(bValid) << "case " << i << " is not a valid test case";

        const ZEKwkbGeometryType eFlat =
            ZEK_GT_Flatten(poGeom->getGeometryType());
        double dfOurArea = 0;
        double dfOurLength = 0;
        if (eFlat == wkbPolygon)
            dfOurArea = poGeom->toPolygon()->get_Area();
        else
        {
            dfOurArea = poGeom->toGeometryCollection()->get_Area();
            dfOurLength = poGeom->toGeometryCollection()->get_Length();
        }
        EXPECT_NEAR(dfOurArea, dfArea, 1e-9 * std::max(1.0, dfArea))
            << "case " << i;
        EXPECT_NEAR(dfOurLength, dfLength, 1e-9 * std::max(1.0, dfLength))
            << "case " << i;

        /* Shapely's WKB reads back to the same geometry; its WKT (16
         * significant digits at most) to the same shape. */
        std::unique_ptr<ZEKGeometry> poFromShapelyWkt =
            GeomFromWkt(aosLines[3 * i + 1].c_str());
        ASSERT_NE(poFromShapelyWkt, nullptr) << aosLines[3 * i + 1];
        EXPECT_EQ(poFromShapelyWkt->getGeometryType(),
                  poGeom->getGeometryType());
        EXPECT_EQ(poFromShapelyWkt->WkbSize(), poGeom->WkbSize());
        ZEKEnvelope3D sEnv1;
        ZEKEnvelope3D sEnv2;
        poGeom->getEnvelope(&sEnv1);
        poFromShapelyWkt->getEnvelope(&sEnv2);
        EXPECT_NEAR(sEnv1.MinX, sEnv2.MinX, 1e-9 * (1 + fabs(sEnv1.MinX)));
        EXPECT_NEAR(sEnv1.MaxZ, sEnv2.MaxZ, 1e-9 * (1 + fabs(sEnv1.MaxZ)));

        const std::vector<unsigned char> abyShapely =
            FromHex(aosLines[3 * i + 2]);
        ZEKGeometry *poFromShapelyWkb = nullptr;
        ASSERT_EQ(ZEKGeometryFactory::createFromWkb(abyShapely.data(), nullptr,
                                                    &poFromShapelyWkb,
                                                    abyShapely.size()),
                  ZEKERR_NONE);
        EXPECT_TRUE(poFromShapelyWkb->Equals(poGeom)) << "case " << i;
        delete poFromShapelyWkb;
    }
}

}  // namespace
