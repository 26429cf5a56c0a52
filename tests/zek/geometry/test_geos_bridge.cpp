// The GEOS bridge: agreement with shapely (the same GEOS) on a corpus of
// random and edge-case geometries for validity, predicates, overlays,
// buffers, simplification, centroids, points on surface, polygonization,
// Delaunay triangulation, make-valid and prepared geometries; then the
// bridge's own rules (spatial references, curves, SFCGAL refusals) and
// concurrent use from many threads.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <iomanip>
#include <locale>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::string Repr(double dfVal)
{
    std::ostringstream oOut;
    oOut.imbue(std::locale::classic());
    oOut << std::setprecision(17) << dfVal;
    return oOut.str();
}

std::string HexWkb(const ZEKGeometry &oGeom)
{
    std::vector<unsigned char> aby(oGeom.WkbSize());
    oGeom.exportToWkb(wkbNDR, aby.data(), wkbVariantIso);
    return ToHex(aby.data(), aby.size());
}

std::unique_ptr<ZEKGeometry> FromHexWkb(const std::string &osHex)
{
    const std::vector<unsigned char> aby = FromHex(osHex);
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkb(aby.data(), nullptr, &poGeom, aby.size());
    return std::unique_ptr<ZEKGeometry>(poGeom);
}

/* Normal form of a geometry as ISO WKB hex, for exact comparison. */
std::string NormalHex(const ZEKGeometry &oGeom)
{
    if (ZEK_GT_Flatten(oGeom.getGeometryType()) == wkbPoint && oGeom.IsEmpty())
        return "POINT EMPTY";
    std::unique_ptr<ZEKGeometry> poNormal(oGeom.Normalize());
    if (!poNormal)
        return "NORMALIZE FAILED";
    if (ZEK_GT_Flatten(poNormal->getGeometryType()) == wkbPoint &&
        poNormal->IsEmpty())
        return "POINT EMPTY";
    return HexWkb(*poNormal);
}

class QuietErrors
{
  public:
    QuietErrors()
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
    }
    ~QuietErrors()
    {
        QOXPopErrorHandler();
    }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;
};

/* One operation of the corpus: its name for shapely, and how we compute
 * it (a text for scalar answers, a geometry otherwise). */
struct Operation
{
    const char *pszName;
    bool bBinary;
    std::function<std::string(const ZEKGeometry *, const ZEKGeometry *)> fn;
};

std::string GeomAnswer(ZEKGeometry *poResult)
{
    std::unique_ptr<ZEKGeometry> poOwner(poResult);
    if (!poOwner)
        return "ERR";
    return "G:" + NormalHex(*poOwner);
}

std::string BoolAnswer(int b)
{
    return b ? "1" : "0";
}

class ZEKGEOSAgreement : public ::testing::Test
{
  protected:
    std::mt19937 m_oRng{1234567};

    double Uniform(double a, double b)
    {
        return std::uniform_real_distribution<double>(a, b)(m_oRng);
    }
    int UniformInt(int a, int b)
    {
        return std::uniform_int_distribution<int>(a, b)(m_oRng);
    }
    /* Coordinates on a 1/8 grid meet exactly, so that touching and shared
     * edges happen. */
    double Coord(double a, double b)
    {
        return std::round(Uniform(a, b) * 8) / 8;
    }

    std::string RandomRingText(double cx, double cy, double rmax)
    {
        const int n = UniformInt(4, 10);
        std::string os = "(";
        std::string osFirst;
        for (int i = 0; i < n; ++i)
        {
            const double a = 2 * M_PI * (i + Uniform(0, 0.6)) / n;
            const double r = Uniform(rmax / 3, rmax);
            const std::string osPt = Repr(std::round((cx + r * cos(a)) * 8) / 8) +
                                     " " +
                                     Repr(std::round((cy + r * sin(a)) * 8) / 8);
            if (i == 0)
                osFirst = osPt;
            os += osPt + ",";
        }
        return os + osFirst + ")";
    }

    std::vector<std::string> Corpus()
    {
        std::vector<std::string> aos = {
            "POINT EMPTY",
            "POLYGON EMPTY",
            "LINESTRING EMPTY",
            "GEOMETRYCOLLECTION EMPTY",
            "POLYGON ((0 0,10 0,10 10,0 10,0 0))",
            "POLYGON ((10 0,20 0,20 10,10 10,10 0))",
            "POLYGON ((10 10,20 10,20 20,10 20,10 10))",
            "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 8,8 8,8 2,2 2))",
            "POLYGON ((3 3,7 3,7 7,3 7,3 3))",
            "POLYGON ((5 5,15 5,15 15,5 15,5 5))",
            "POLYGON ((0 0,10 10,10 0,0 10,0 0))",
            "POLYGON ((0 0,10 0,10 10,0 10,0 0),(5 5,15 5,15 15,5 15,5 5))",
            "POLYGON ((100 100,101 100,101 101,100 101,100 100))",
            "MULTIPOLYGON (((0 0,4 0,4 4,0 4,0 0)),((6 6,9 6,9 9,6 9,6 6)))",
            "MULTIPOLYGON (((0 0,6 0,6 6,0 6,0 0)),((4 4,9 4,9 9,4 9,4 4)))",
            "LINESTRING (0 0,10 10)",
            "LINESTRING (0 10,10 0)",
            "LINESTRING (0 0,10 0,10 10,0 10,0 0)",
            "LINESTRING (0 0,10 10,10 0,0 10)",
            "LINESTRING (-5 5,15 5)",
            "LINESTRING (0 0,0 0)",
            "MULTILINESTRING ((0 0,10 0),(10 0,10 10),(10 10,0 10),(0 10,0 0),"
            "(0 0,10 10))",
            "MULTILINESTRING ((0 0,5 0),(5 0,5 5),(5 5,0 0),(20 20,30 30))",
            "POINT (5 5)",
            "POINT (10 5)",
            "POINT (50 50)",
            "MULTIPOINT ((0 0),(10 0),(10 10),(0 10),(5 5),(3 7))",
            "MULTIPOINT ((0 0),(1 1),(2 2))",
            "GEOMETRYCOLLECTION (POINT (1 1),LINESTRING (2 2,8 8),"
            "POLYGON ((0 0,4 0,4 4,0 4,0 0)))",
        };
        for (int i = 0; i < 14; ++i)
            aos.push_back("POLYGON (" +
                          RandomRingText(Coord(0, 20), Coord(0, 20), 8) + ")");
        for (int i = 0; i < 8; ++i)
        {
            std::string os = "LINESTRING (";
            const int n = UniformInt(2, 6);
            for (int j = 0; j < n; ++j)
                os += (j ? "," : "") + Repr(Coord(0, 20)) + " " +
                      Repr(Coord(0, 20));
            aos.push_back(os + ")");
        }
        for (int i = 0; i < 4; ++i)
        {
            std::string os = "MULTIPOINT (";
            const int n = UniformInt(3, 12);
            for (int j = 0; j < n; ++j)
                os += std::string(j ? "," : "") + "(" + Repr(Coord(0, 20)) +
                      " " + Repr(Coord(0, 20)) + ")";
            aos.push_back(os + ")");
        }
        for (int i = 0; i < 3; ++i)
            aos.push_back("POINT (" + Repr(Coord(0, 20)) + " " +
                          Repr(Coord(0, 20)) + ")");
        return aos;
    }
};

TEST_F(ZEKGEOSAgreement, CorpusAgreesWithShapely)
{
    QuietErrors oQuiet;

    std::vector<std::unique_ptr<ZEKGeometry>> apoGeoms;
    for (const std::string &osWkt : Corpus())
        apoGeoms.push_back(GeomFromWkt(osWkt.c_str()));

    const std::vector<Operation> aoOps = {
        {"is_valid", false,
         [](const ZEKGeometry *a, const ZEKGeometry *)
         { return BoolAnswer(a->IsValid()); }},
        {"is_simple", false,
         [](const ZEKGeometry *a, const ZEKGeometry *)
         { return BoolAnswer(a->IsSimple()); }},
        {"boundary", false, [](const ZEKGeometry *a, const ZEKGeometry *)
         { return GeomAnswer(a->Boundary()); }},
        {"convex_hull", false, [](const ZEKGeometry *a, const ZEKGeometry *)
         { return GeomAnswer(a->ConvexHull()); }},
        {"buffer", false, [](const ZEKGeometry *a, const ZEKGeometry *)
         { return GeomAnswer(a->Buffer(1.5, 5)); }},
        {"simplify", false, [](const ZEKGeometry *a, const ZEKGeometry *)
         { return GeomAnswer(a->Simplify(1.0)); }},
        {"simplify_pt", false, [](const ZEKGeometry *a, const ZEKGeometry *)
         { return GeomAnswer(a->SimplifyPreserveTopology(1.0)); }},
        {"centroid", false,
         [](const ZEKGeometry *a, const ZEKGeometry *)
         {
             ZEKPoint oPoint(-1, -1);
             if (a->Centroid(&oPoint) != ZEKERR_NONE)
                 return std::string("ERR");
             return GeomAnswer(oPoint.clone());
         }},
        {"point_on_surface", false,
         [](const ZEKGeometry *a, const ZEKGeometry *)
         {
             return GeomAnswer(ZEKGeometry::FromHandle(ZEK_G_PointOnSurface(
                 ZEKGeometry::ToHandle(const_cast<ZEKGeometry *>(a)))));
         }},
        {"make_valid", false, [](const ZEKGeometry *a, const ZEKGeometry *)
         { return GeomAnswer(a->MakeValid()); }},
        {"delaunay", false, [](const ZEKGeometry *a, const ZEKGeometry *)
         { return GeomAnswer(a->DelaunayTriangulation(0.0, FALSE)); }},
        {"delaunay_edges", false, [](const ZEKGeometry *a, const ZEKGeometry *)
         { return GeomAnswer(a->DelaunayTriangulation(0.0, TRUE)); }},
        {"polygonize", false,
         [](const ZEKGeometry *a, const ZEKGeometry *)
         {
             const ZEKwkbGeometryType eType =
                 ZEK_GT_Flatten(a->getGeometryType());
             if (eType != wkbMultiLineString)
                 return std::string("SKIP");
             return GeomAnswer(a->Polygonize());
         }},
        {"union_cascaded", false,
         [](const ZEKGeometry *a, const ZEKGeometry *)
         {
             if (ZEK_GT_Flatten(a->getGeometryType()) != wkbMultiPolygon)
                 return std::string("SKIP");
             return GeomAnswer(a->UnionCascaded());
         }},
        {"intersects", true, [](const ZEKGeometry *a, const ZEKGeometry *b)
         { return BoolAnswer(a->Intersects(b)); }},
        {"disjoint", true, [](const ZEKGeometry *a, const ZEKGeometry *b)
         { return BoolAnswer(a->Disjoint(b)); }},
        {"touches", true, [](const ZEKGeometry *a, const ZEKGeometry *b)
         { return BoolAnswer(a->Touches(b)); }},
        {"within", true, [](const ZEKGeometry *a, const ZEKGeometry *b)
         { return BoolAnswer(a->Within(b)); }},
        {"contains", true, [](const ZEKGeometry *a, const ZEKGeometry *b)
         { return BoolAnswer(a->Contains(b)); }},
        {"overlaps", true, [](const ZEKGeometry *a, const ZEKGeometry *b)
         { return BoolAnswer(a->Overlaps(b)); }},
        {"crosses", true, [](const ZEKGeometry *a, const ZEKGeometry *b)
         { return BoolAnswer(a->Crosses(b)); }},
        {"distance", true,
         [](const ZEKGeometry *a, const ZEKGeometry *b)
         {
             const double d = a->Distance(b);
             return d < 0 ? std::string("ERR") : Repr(d);
         }},
        {"intersection", true, [](const ZEKGeometry *a, const ZEKGeometry *b)
         { return GeomAnswer(a->Intersection(b)); }},
        {"union", true, [](const ZEKGeometry *a, const ZEKGeometry *b)
         { return GeomAnswer(a->Union(b)); }},
        {"difference", true, [](const ZEKGeometry *a, const ZEKGeometry *b)
         { return GeomAnswer(a->Difference(b)); }},
        {"sym_difference", true, [](const ZEKGeometry *a, const ZEKGeometry *b)
         { return GeomAnswer(a->SymDifference(b)); }},
        {"prepared_intersects", true,
         [](const ZEKGeometry *a, const ZEKGeometry *b)
         {
             ZEKPreparedGeometryUniquePtr poPrepared(ZEKCreatePreparedGeometry(a));
             if (!poPrepared)
                 return std::string("ERR");
             return BoolAnswer(ZEKPreparedGeometryIntersects(poPrepared.get(), b));
         }},
        {"prepared_contains", true,
         [](const ZEKGeometry *a, const ZEKGeometry *b)
         {
             ZEKPreparedGeometryUniquePtr poPrepared(ZEKCreatePreparedGeometry(a));
             if (!poPrepared)
                 return std::string("ERR");
             return BoolAnswer(ZEKPreparedGeometryContains(poPrepared.get(), b));
         }},
    };

    /* Operands by index; pairs: every unary case, and a sample of pairs
     * that always includes each geometry with its neighbours. */
    struct Case
    {
        size_t iOp;
        size_t iA;
        size_t iB;
    };
    std::vector<Case> aoCases;
    for (size_t iOp = 0; iOp < aoOps.size(); ++iOp)
    {
        for (size_t iA = 0; iA < apoGeoms.size(); ++iA)
        {
            if (!aoOps[iOp].bBinary)
            {
                aoCases.push_back({iOp, iA, 0});
                continue;
            }
            for (size_t k = 0; k < 4; ++k)
            {
                const size_t iB =
                    k == 0 ? iA
                           : (iA + k * 7 + (iOp % 3)) % apoGeoms.size();
                aoCases.push_back({iOp, iA, iB});
            }
        }
    }

    std::string osScript = R"(
from shapely import wkb
from shapely.geometry import GeometryCollection, MultiLineString, Point
from shapely.geometry.base import geom_factory
from shapely.geos import lgeos
from shapely.ops import polygonize, triangulate
from shapely.prepared import prep
from shapely.validation import make_valid

def geom(h):
    return wkb.loads(h, hex=True)

def out(g):
    if g.geom_type == 'Point' and g.is_empty:
        return 'G:POINT EMPTY'
    return 'G:' + g.wkb_hex

def b(v):
    return '1' if v else '0'

def run(op, a, c):
    if op == 'is_valid': return b(a.is_valid)
    if op == 'is_simple': return b(a.is_simple)
    if op == 'boundary': return out(a.boundary)
    if op == 'convex_hull': return out(a.convex_hull)
    if op == 'buffer': return out(a.buffer(1.5, 5))
    if op == 'simplify': return out(a.simplify(1.0, preserve_topology=False))
    if op == 'simplify_pt': return out(a.simplify(1.0, preserve_topology=True))
    if op == 'centroid':
        p = a.centroid
        if p.is_empty: return 'G:POINT EMPTY'
        return out(Point(p.x, p.y))
    if op == 'point_on_surface': return out(a.representative_point())
    if op == 'make_valid': return out(make_valid(a))
    if op == 'delaunay': return out(GeometryCollection(triangulate(a, 0.0, False)))
    if op == 'delaunay_edges':
        edges = triangulate(a, 0.0, True)
        return out(MultiLineString(edges)) if edges else 'G:010500000000000000'

    if op == 'polygonize':
        if a.geom_type != 'MultiLineString': return 'SKIP'
        return out(GeometryCollection(list(polygonize(a))))
    if op == 'union_cascaded':
        if a.geom_type != 'MultiPolygon': return 'SKIP'
        return out(geom_factory(lgeos.GEOSUnionCascaded(a._geom)))
    if op == 'intersects': return b(a.intersects(c))
    if op == 'disjoint': return b(a.disjoint(c))
    if op == 'touches': return b(a.touches(c))
    if op == 'within': return b(a.within(c))
    if op == 'contains': return b(a.contains(c))
    if op == 'overlaps': return b(a.overlaps(c))
    if op == 'crosses': return b(a.crosses(c))
    if op == 'distance': return repr(a.distance(c))
    if op == 'intersection': return out(a.intersection(c))
    if op == 'union': return out(a.union(c))
    if op == 'difference': return out(a.difference(c))
    if op == 'sym_difference': return out(a.symmetric_difference(c))
    if op == 'prepared_intersects': return b(prep(a).intersects(c))
    if op == 'prepared_contains': return b(prep(a).contains(c))
    return 'UNKNOWN'

geoms = [
)";
    for (const auto &poGeom : apoGeoms)
        osScript += "  geom('" + HexWkb(*poGeom) + "'),\n";
    osScript += "]\ncases = [\n";
    for (const Case &sCase : aoCases)
        osScript += "  ('" + std::string(aoOps[sCase.iOp].pszName) + "'," +
                    std::to_string(sCase.iA) + "," + std::to_string(sCase.iB) +
                    "),\n";
    osScript += R"(]
for op, i, j in cases:
    try:
        print('R:' + run(op, geoms[i], geoms[j]))
    except Exception:
        print('R:ERR')
)";

    std::vector<std::string> aosLines;
    std::string osOut;
    if (!RunPythonWithShapely(osScript, osOut))
        GTEST_SKIP() << "python3 with shapely is not available: " << osOut;
    /* Python's own warnings share the output: answers carry a tag. */
    for (const std::string &osLine : SplitLines(osOut))
    {
        if (osLine.compare(0, 2, "R:") == 0)
            aosLines.push_back(osLine.substr(2));
    }
    ASSERT_EQ(aosLines.size(), aoCases.size()) << osOut.substr(0, 2000);

    std::map<std::string, int> oCountByOp;
    for (size_t k = 0; k < aoCases.size(); ++k)
    {
        const Case &sCase = aoCases[k];
        const Operation &oOp = aoOps[sCase.iOp];
        const ZEKGeometry *poA = apoGeoms[sCase.iA].get();
        const ZEKGeometry *poB = apoGeoms[sCase.iB].get();
        const std::string osOurs = oOp.fn(poA, poB);
        std::string osTheirs = aosLines[k];
        if (osTheirs.compare(0, 2, "G:") == 0 && osTheirs != "G:POINT EMPTY")
        {
            std::unique_ptr<ZEKGeometry> poTheirs = FromHexWkb(osTheirs.substr(2));
            ASSERT_TRUE(poTheirs) << osTheirs;
            osTheirs = "G:" + NormalHex(*poTheirs);
        }
        if (osOurs == "SKIP")
        {
            EXPECT_EQ(osTheirs, "SKIP");
            continue;
        }
        oCountByOp[oOp.pszName]++;
        /* A predicate that GEOS cannot answer (invalid input) is false. */
        if (osTheirs == "ERR" && (osOurs == "0" || osOurs == "1"))
            osTheirs = "0";
        if (std::string(oOp.pszName) == "distance" && osOurs != "ERR" &&
            osTheirs != "ERR")
        {
            EXPECT_NEAR(ParseCDouble(osOurs), ParseCDouble(osTheirs), 1e-12)
                << oOp.pszName << " " << ToWkt(*poA) << " / " << ToWkt(*poB);
            continue;
        }
        EXPECT_EQ(osOurs, osTheirs)
            << oOp.pszName << " of " << ToWkt(*poA)
            << (oOp.bBinary ? " and " + ToWkt(*poB) : std::string());
    }
    /* Every operation met real cases. */
    for (const Operation &oOp : aoOps)
        EXPECT_GT(oCountByOp[oOp.pszName], 0) << oOp.pszName;
}

/* ------------------------------------------------------------------------ */
/*      The bridge's own rules                                              */
/* ------------------------------------------------------------------------ */

TEST(ZEKGEOSBridge, IntersectsShortcutsAndNullOther)
{
    auto poA = GeomFromWkt("POLYGON ((0 0,10 0,10 10,0 10,0 0))");
    auto poEdge = GeomFromWkt("POLYGON ((10 0,20 0,20 10,10 10,10 0))");
    auto poFar = GeomFromWkt("POLYGON ((100 100,110 100,110 110,100 110,100 100))");
    EXPECT_TRUE(poA->Intersects(poEdge.get()));
    EXPECT_FALSE(poA->Intersects(poFar.get()));
    EXPECT_TRUE(poA->Intersects(nullptr));
    EXPECT_TRUE(poA->Intersect(poEdge.get()));
}

TEST(ZEKGEOSBridge, SpatialReferenceOfResults)
{
    ZEKSpatialReference *poWGS84 = new ZEKSpatialReference();
    poWGS84->SetWellKnownGeogCS("WGS84");
    ZEKSpatialReference *poWGS84Bis = new ZEKSpatialReference();
    poWGS84Bis->SetWellKnownGeogCS("WGS84");
    ZEKSpatialReference *poNAD27 = new ZEKSpatialReference();
    poNAD27->SetWellKnownGeogCS("NAD27");

    auto poPoint = GeomFromWkt("POINT (1 2)");
    poPoint->assignSpatialReference(poWGS84);
    std::unique_ptr<ZEKGeometry> poBuffer(poPoint->Buffer(1.0, 3));
    ASSERT_TRUE(poBuffer);
    EXPECT_EQ(poBuffer->getSpatialReference(), poWGS84);
    /* The quadrant segment count reaches GEOS: 4 quadrants of 3 segments
     * and the closing vertex. */
    EXPECT_EQ(poBuffer->toPolygon()->getExteriorRing()->getNumPoints(), 13);

    auto poA = GeomFromWkt("POLYGON ((0 0,2 0,2 2,0 2,0 0))");
    auto poB = GeomFromWkt("POLYGON ((1 1,3 1,3 3,1 3,1 1))");
    poA->assignSpatialReference(poWGS84);
    std::unique_ptr<ZEKGeometry> poUnion(poA->Union(poB.get()));
    ASSERT_TRUE(poUnion);
    EXPECT_EQ(poUnion->getSpatialReference(), nullptr);

    poB->assignSpatialReference(poNAD27);
    poUnion.reset(poA->Union(poB.get()));
    ASSERT_TRUE(poUnion);
    EXPECT_EQ(poUnion->getSpatialReference(), nullptr);

    poB->assignSpatialReference(poWGS84Bis);
    poUnion.reset(poA->Union(poB.get()));
    ASSERT_TRUE(poUnion);
    EXPECT_EQ(poUnion->getSpatialReference(), poWGS84);

    /* Centroid and point on surface leave the output's reference alone. */
    ZEKPoint oOut(0, 0);
    oOut.assignSpatialReference(poNAD27);
    EXPECT_EQ(poA->Centroid(&oOut), ZEKERR_NONE);
    EXPECT_EQ(oOut.getSpatialReference(), poNAD27);
    EXPECT_DOUBLE_EQ(oOut.getX(), 1.0);
    EXPECT_DOUBLE_EQ(oOut.getY(), 1.0);

    ZEKGeometryH hPOS = ZEK_G_PointOnSurface(ZEKGeometry::ToHandle(poA.get()));
    ASSERT_NE(hPOS, nullptr);
    EXPECT_EQ(ZEKGeometry::FromHandle(hPOS)->getSpatialReference(), poWGS84);
    ZEK_G_DestroyGeometry(hPOS);

    poWGS84->Release();
    poWGS84Bis->Release();
    poNAD27->Release();
}

TEST(ZEKGEOSBridge, CurvesComeBackAsCurves)
{
    auto poCurvePoly = GeomFromWkt(
        "CURVEPOLYGON (CIRCULARSTRING (0 0,4 0,4 4,0 4,0 0))");
    auto poSquare = GeomFromWkt("POLYGON ((2 -10,10 -10,10 10,2 10,2 -10))");
    std::unique_ptr<ZEKGeometry> poInter(poCurvePoly->Intersection(poSquare.get()));
    ASSERT_TRUE(poInter);
    EXPECT_TRUE(poInter->hasCurveGeometry(TRUE)) << ToWkt(*poInter);

    auto poSquare2 = GeomFromWkt("POLYGON ((0 0,4 0,4 4,0 4,0 0))");
    poInter.reset(poSquare2->Intersection(poSquare.get()));
    ASSERT_TRUE(poInter);
    EXPECT_EQ(ZEK_GT_Flatten(poInter->getGeometryType()), wkbPolygon);

    /* A valid curve polygon is repaired into itself, arcs included. */
    std::unique_ptr<ZEKGeometry> poValid(poCurvePoly->MakeValid());
    ASSERT_TRUE(poValid);
    EXPECT_EQ(ZEK_GT_Flatten(poValid->getGeometryType()), wkbCurvePolygon);
    EXPECT_TRUE(poValid->Equals(poCurvePoly.get()));

    /* A point against a curve polygon is answered by the circle. */
    ZEKPoint oInside(2, 2);
    ZEKPoint oOutside(4.5, 4.5);
    EXPECT_TRUE(poCurvePoly->Contains(&oInside));
    EXPECT_FALSE(poCurvePoly->Contains(&oOutside));
    EXPECT_TRUE(oInside.Within(poCurvePoly.get()));
    EXPECT_TRUE(oInside.Intersects(poCurvePoly.get()));
    EXPECT_FALSE(oOutside.Intersects(poCurvePoly.get()));

    /* Circular strings check their vertex count before GEOS. */
    ZEKCircularString oBad;
    oBad.addPoint(0, 0);
    oBad.addPoint(1, 1);
    const ZEKCircularString *poBad = &oBad;
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(poBad->IsValid());
    }
    auto poArc = GeomFromWkt("CIRCULARSTRING (0 0,1 1,2 0)");
    EXPECT_TRUE(poArc->IsValid());
}

TEST(ZEKGEOSBridge, MakeValidMethods)
{
    /* A hole that sticks out of its shell: the line work keeps every area
     * covered an odd number of times, the structure subtracts the hole. */
    auto poGeom = GeomFromWkt(
        "POLYGON ((0 0,10 0,10 10,0 10,0 0),(5 5,15 5,15 15,5 15,5 5))");
    std::unique_ptr<ZEKGeometry> poLinework(poGeom->MakeValid());
    ASSERT_TRUE(poLinework);
    const char *const apszStructure[] = {"METHOD=structure", nullptr};
    std::unique_ptr<ZEKGeometry> poStructure(poGeom->MakeValid(apszStructure));
    ASSERT_TRUE(poStructure);
    EXPECT_DOUBLE_EQ(ZEK_G_Area(ZEKGeometry::ToHandle(poLinework.get())), 150.0);
    EXPECT_DOUBLE_EQ(ZEK_G_Area(ZEKGeometry::ToHandle(poStructure.get())), 75.0);
    const char *const apszOther[] = {"METHOD=whatever", nullptr};
    std::unique_ptr<ZEKGeometry> poOther(poGeom->MakeValid(apszOther));
    ASSERT_TRUE(poOther);
    EXPECT_TRUE(poOther->Equals(poLinework.get()));
}

TEST(ZEKGEOSBridge, PolygonizeCentroidDistanceEdges)
{
    auto poMP = GeomFromWkt("MULTIPOINT ((0 0),(1 1))");
    EXPECT_EQ(poMP->Polygonize(), nullptr);
    auto poGC = GeomFromWkt(
        "GEOMETRYCOLLECTION (LINESTRING (0 0,1 0,1 1,0 0),POINT (5 5))");
    EXPECT_EQ(poGC->Polygonize(), nullptr);

    /* An empty centroid empties the output and succeeds. */
    auto poEmpty = GeomFromWkt("POLYGON EMPTY");
    ZEKPoint oOut(3, 4);
    EXPECT_EQ(poEmpty->Centroid(&oOut), ZEKERR_NONE);
    EXPECT_TRUE(oOut.IsEmpty());
    EXPECT_EQ(poEmpty->Centroid(nullptr), ZEKERR_FAILURE);

    auto poA = GeomFromWkt("POINT (0 0 1)");
    auto poB = GeomFromWkt("POINT (3 4 1)");
    EXPECT_DOUBLE_EQ(poA->Distance(poB.get()), 5.0);
    EXPECT_EQ(poA->Distance(nullptr), -1.0);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poA->Distance3D(poB.get()), -1.0);
        EXPECT_TRUE(oErrors.has("SFCGAL support not enabled."));
    }
    auto po2D = GeomFromWkt("POINT (3 4)");
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poA->Distance3D(po2D.get()), -1.0);
        EXPECT_EQ(poA->Distance3D(nullptr), -1.0);
        EXPECT_FALSE(oErrors.has("SFCGAL support not enabled."));
    }

    /* Point on surface needs a non-empty output point. */
    auto poSquare = GeomFromWkt("POLYGON ((0 0,2 0,2 2,0 2,0 0))");
    ZEKPoint oEmptyOut;
    EXPECT_EQ(poSquare->toSurface()->PointOnSurface(&oEmptyOut), ZEKERR_FAILURE);
    ZEKPoint oOut2(-1, -1);
    EXPECT_EQ(poSquare->toSurface()->PointOnSurface(&oOut2), ZEKERR_NONE);
    EXPECT_TRUE(poSquare->Contains(&oOut2));
}

TEST(ZEKGEOSBridge, SurfacesOfPatchesNeedSFCGAL)
{
    auto poTIN = GeomFromWkt("TIN (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))");
    auto poSquare = GeomFromWkt("POLYGON ((0 0,2 0,2 2,0 2,0 0))");
    ErrorCollector oErrors;
    EXPECT_FALSE(poTIN->Crosses(poSquare.get()));
    EXPECT_TRUE(oErrors.has("SFCGAL support not enabled."));
    EXPECT_EQ(poTIN->Intersection(poSquare.get()), nullptr);
    EXPECT_EQ(poSquare->Union(poTIN.get()), nullptr);
    EXPECT_EQ(poTIN->ConvexHull(), nullptr);
    EXPECT_FALSE(poTIN->IsValid());
    EXPECT_EQ(poTIN->Distance(poSquare.get()), -1.0);
    EXPECT_EQ(ZEKGeometry::ZEKexportToSFCGAL(poTIN.get()), nullptr);

    /* The predicates see the patches as a collection. */
    EXPECT_TRUE(poTIN->Intersects(poSquare.get()));
    EXPECT_TRUE(poSquare->Contains(poTIN.get()));

    /* A triangle goes to GEOS as a polygon for validity. */
    auto poTriangle = GeomFromWkt("TRIANGLE ((0 0,1 0,0 1,0 0))");
    EXPECT_TRUE(poTriangle->IsValid());
}

TEST(ZEKGEOSBridge, PreparedGeometries)
{
    EXPECT_EQ(ZEKHasPreparedGeometrySupport(), 1);
    auto poSquare = GeomFromWkt("POLYGON ((0 0,10 0,10 10,0 10,0 0))");
    ZEKPreparedGeometryUniquePtr poPrepared(ZEKCreatePreparedGeometry(poSquare.get()));
    ASSERT_TRUE(poPrepared);
    ZEKPoint oIn(5, 5);
    ZEKPoint oEdge(10, 5);
    ZEKPoint oEmpty;
    EXPECT_TRUE(ZEKPreparedGeometryContains(poPrepared.get(), &oIn));
    EXPECT_FALSE(ZEKPreparedGeometryContains(poPrepared.get(), &oEdge));
    EXPECT_TRUE(ZEKPreparedGeometryIntersects(poPrepared.get(), &oEdge));
    EXPECT_FALSE(ZEKPreparedGeometryIntersects(poPrepared.get(), &oEmpty));
    EXPECT_FALSE(ZEKPreparedGeometryIntersects(poPrepared.get(), nullptr));
    EXPECT_FALSE(ZEKPreparedGeometryIntersects(nullptr, &oIn));
    ZEKDestroyPreparedGeometry(nullptr);

    int nMajor = -1;
    int nMinor = -1;
    int nPatch = -1;
    EXPECT_TRUE(ZEKGetGEOSVersion(&nMajor, &nMinor, &nPatch));
    EXPECT_GE(nMajor, 3);
    EXPECT_GE(nMinor, 0);
    EXPECT_GE(nPatch, 0);
    EXPECT_TRUE(ZEKGetGEOSVersion(nullptr, nullptr, nullptr));
}

TEST(ZEKGEOSBridge, OffsetCurveIsALine)
{
    auto poLine = GeomFromWkt("LINESTRING (0 0,10 0)");
    std::unique_ptr<ZEKGeometry> poOffset(poLine->OffsetCurve(1.0, 8));
    ASSERT_TRUE(poOffset);
    EXPECT_EQ(ZEK_GT_Flatten(poOffset->getGeometryType()), wkbLineString);
    EXPECT_EQ(ToWkt(*poOffset), "LINESTRING (0 1,10 1)");
}

/* ------------------------------------------------------------------------ */
/*      Threads                                                             */
/* ------------------------------------------------------------------------ */

TEST(ZEKGEOSBridge, ContextsPerCallAllowConcurrentUse)
{
    QuietErrors oQuiet;
    /* One geometry read by every thread, and each thread's own. */
    auto poShared = GeomFromWkt(
        "POLYGON ((0 0,100 0,100 100,0 100,0 0),(40 40,60 40,60 60,40 60,40 40))");
    ZEKPreparedGeometryUniquePtr poSharedPrepared;

    auto work = [&poShared](int iThread, std::string &osResult)
    {
        std::ostringstream oOut;
        oOut.imbue(std::locale::classic());
        ZEKPreparedGeometryUniquePtr poPrepared(
            ZEKCreatePreparedGeometry(poShared.get()));
        for (int i = 0; i < 40; ++i)
        {
            const double d = (iThread * 40 + i) % 97;
            ZEKPolygon oSquare;
            ZEKLinearRing *poRing = new ZEKLinearRing();
            poRing->addPoint(d, d);
            poRing->addPoint(d + 10, d);
            poRing->addPoint(d + 10, d + 10);
            poRing->addPoint(d, d + 10);
            poRing->addPoint(d, d);
            oSquare.addRingDirectly(poRing);

            std::unique_ptr<ZEKGeometry> poInter(poShared->Intersection(&oSquare));
            std::unique_ptr<ZEKGeometry> poBuffer(oSquare.Buffer(1.0, 4));
            ZEKPoint oCentroid(0, 0);
            oSquare.Centroid(&oCentroid);
            oOut << poShared->Intersects(&oSquare) << poShared->Contains(&oSquare)
                 << oSquare.IsValid()
                 << ZEKPreparedGeometryIntersects(poPrepared.get(), &oSquare)
                 << ZEKPreparedGeometryContains(poPrepared.get(), &oSquare) << " "
                 << (poInter ? ZEK_G_Area(ZEKGeometry::ToHandle(poInter.get())) : -1)
                 << " "
                 << (poBuffer ? ZEK_G_Area(ZEKGeometry::ToHandle(poBuffer.get())) : -1)
                 << " " << oCentroid.getX() << ";";
        }
        osResult = oOut.str();
    };

    constexpr int nThreads = 8;
    std::vector<std::string> aosExpected(nThreads);
    for (int i = 0; i < nThreads; ++i)
        work(i, aosExpected[i]);

    std::vector<std::string> aosResults(nThreads);
    std::vector<std::thread> aoThreads;
    for (int i = 0; i < nThreads; ++i)
        aoThreads.emplace_back(
            [&work, &aosResults, i]
            {
                QOXPushErrorHandler(QOXQuietErrorHandler);
                work(i, aosResults[i]);
                QOXPopErrorHandler();
            });
    for (std::thread &oThread : aoThreads)
        oThread.join();
    for (int i = 0; i < nThreads; ++i)
        EXPECT_EQ(aosResults[i], aosExpected[i]) << "thread " << i;
}

}  // namespace
