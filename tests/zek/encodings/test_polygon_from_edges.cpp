// Polygon assembly from loose boundary edges: chaining order, tolerance,
// auto-closing, exterior choice and the refusals of unsuitable input.
#include <gtest/gtest.h>

#include "common/python_oracle.h"
#include "zek_api.h"
#include "zek_geometry.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

ZEKGeometryH FromWkt(const char *pszWkt)
{
    char *pszIn = const_cast<char *>(pszWkt);
    ZEKGeometryH hGeom = nullptr;
    EXPECT_EQ(ZEK_G_CreateFromWkt(&pszIn, nullptr, &hGeom), ZEKERR_NONE) << pszWkt;
    return hGeom;
}

std::string ToWkt(ZEKGeometryH hGeom)
{
    char *pszWkt = nullptr;
    ZEK_G_ExportToIsoWkt(hGeom, &pszWkt);
    std::string osWkt = pszWkt ? pszWkt : "";
    VUQFree(pszWkt);
    return osWkt;
}

struct DebugCatcher
{
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    DebugCatcher()
    {
        QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
        QOXInstallErrorHandlerAccumulator(aoErrors);
    }
    ~DebugCatcher()
    {
        QOXUninstallErrorHandlerAccumulator();
        QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
    }
    std::vector<std::string> Debugs() const
    {
        std::vector<std::string> aos;
        for (const auto &e : aoErrors)
            if (e.type == QE_Debug)
                aos.push_back(e.msg);
        return aos;
    }
};

}  // namespace

TEST(PolygonFromEdges, Table)
{
    const struct
    {
        const char *pszName;
        const char *pszEdges;
        double dfTolerance;
        int bAutoClose;
        const char *pszExpected;
        ZEKErrorCode eErr;
        int nOpenRings;
    } asCases[] = {
        {"square shuffled, two reversed",
         "GEOMETRYCOLLECTION(LINESTRING(10 10,10 0),LINESTRING(0 10,0 0),"
         "LINESTRING(0 0,10 0),LINESTRING(0 10,10 10))",
         0, FALSE, "POLYGON ((10 10,10 0,0 0,0 10,10 10))", ZEKERR_NONE, 0},
        {"square as multi line string, auto-close leaves a closed ring alone",
         "MULTILINESTRING((0 0,10 0),(0 10,10 10),(10 0,10 10),(0 0,0 10))", 0,
         TRUE, "POLYGON ((0 0,10 0,10 10,0 10,0 0))", ZEKERR_NONE, 0},
        // The junctions keep the coordinates of the earlier edge; the ring
        // counts as closed although its ends differ by the gap.
        {"gaps within the tolerance",
         "GEOMETRYCOLLECTION(LINESTRING(0 0,10 0),LINESTRING(10.001 0,10 10),"
         "LINESTRING(10 10.001,0 10),LINESTRING(0 10,0 0.001))",
         0.01, FALSE, "POLYGON ((0 0,10 0,10 10,0 10,0.0 0.001))", ZEKERR_NONE, 0},
        {"gaps within the tolerance, auto-closed",
         "GEOMETRYCOLLECTION(LINESTRING(0 0,10 0),LINESTRING(10.001 0,10 10),"
         "LINESTRING(10 10.001,0 10),LINESTRING(0 10,0 0.001))",
         0.01, TRUE, "POLYGON Z ((0 0 0,10 0 0,10 10 0,0 10 0,0 0 0))",
         ZEKERR_NONE, 0},
        {"gaps beyond an exact tolerance",
         "GEOMETRYCOLLECTION(LINESTRING(0 0,10 0),LINESTRING(10.001 0,10 10),"
         "LINESTRING(10 10.001,0 10),LINESTRING(0 10,0 0.001))",
         0, FALSE,
         "POLYGON ((10.0 10.001,0 10,0.0 0.001),(0 0,10 0),(10.001 0.0,10 10))",
         ZEKERR_FAILURE, 3},
        {"gaps beyond an exact tolerance, auto-closed",
         "GEOMETRYCOLLECTION(LINESTRING(0 0,10 0),LINESTRING(10.001 0,10 10),"
         "LINESTRING(10 10.001,0 10),LINESTRING(0 10,0 0.001))",
         0, TRUE,
         "POLYGON Z ((10.0 10.001 0,0 10 0,0.0 0.001 0,10.0 10.001 0),"
         "(0 0 0,10 0 0,0 0 0),(10.001 0.0 0,10 10 0,10.001 0.0 0))",
         ZEKERR_FAILURE, 3},
        {"gap beyond a non-zero tolerance",
         "GEOMETRYCOLLECTION(LINESTRING(0 0,10 0),LINESTRING(10 0,10 10),"
         "LINESTRING(10 10,0 10),LINESTRING(0 10,0 0.5))",
         0.1, FALSE, "POLYGON ((0 0,10 0,10 10,0 10,0.0 0.5))", ZEKERR_FAILURE, 1},
        // The nearer end point wins over an earlier edge; a closed ring stops
        // taking edges, so the far one is left as a ring of its own.
        {"nearest end point within the tolerance",
         "GEOMETRYCOLLECTION(LINESTRING(0 0,10 0),LINESTRING(10.5 0,10.5 10),"
         "LINESTRING(10.1 0,10 10),LINESTRING(10 10,0 10),LINESTRING(0 10,0 0))",
         1, FALSE, "POLYGON ((0 0,10 0,10 10,0 10,0 0),(10.5 0.0,10.5 10.0))",
         ZEKERR_FAILURE, 1},
        {"both ends match exactly: taken reversed",
         "GEOMETRYCOLLECTION(LINESTRING(0 0,5 0),LINESTRING(5 0,5 5,6 5,5 0))",
         0, FALSE, "POLYGON ((0 0,5 0,6 5,5 5,5 0))", ZEKERR_FAILURE, 1},
        // No topology: a spur on a corner is chained like any other edge.
        {"dangling spur at a corner",
         "GEOMETRYCOLLECTION(LINESTRING(0 0,10 0),LINESTRING(10 0,15 -5),"
         "LINESTRING(10 0,10 10),LINESTRING(10 10,0 10),LINESTRING(0 10,0 0))",
         0, FALSE, "POLYGON ((10 0,10 10,0 10,0 0),(0 0,10 0,15 -5))",
         ZEKERR_FAILURE, 2},
        {"dangling edge apart from a closed ring",
         "GEOMETRYCOLLECTION(LINESTRING(20 20,25 30),LINESTRING(0 0,0 10,10 10),"
         "LINESTRING(10 10,10 0,0 0))",
         0, FALSE, "POLYGON ((0 0,0 10,10 10,10 0,0 0),(20 20,25 30))",
         ZEKERR_FAILURE, 1},
        {"equal boxes: the first ring wins",
         "GEOMETRYCOLLECTION(LINESTRING(0 0,1 1),LINESTRING(1 0,0 1))", 0, FALSE,
         "POLYGON ((0 0,1 1),(1 0,0 1))", ZEKERR_FAILURE, 2},
        {"Z is not compared and is kept",
         "GEOMETRYCOLLECTION Z(LINESTRING Z(0 0 1,4 0 2),LINESTRING Z(4 0 9,4 4 3),"
         "LINESTRING Z(0 0 5,4 4 4))",
         0, FALSE, "POLYGON Z ((0 0 1,4 0 2,4 4 3,0 0 5))", ZEKERR_NONE, 0},
        {"back-and-forth line has no area",
         "GEOMETRYCOLLECTION(LINESTRING(0 0,10 0),LINESTRING(10 0,0 0))", 0, FALSE,
         "POLYGON EMPTY", ZEKERR_NONE, 0},
        {"no edges", "GEOMETRYCOLLECTION EMPTY", 0, FALSE, "POLYGON EMPTY",
         ZEKERR_NONE, 0},
        {"empty multi line string", "MULTILINESTRING EMPTY", 0.5, TRUE,
         "POLYGON EMPTY", ZEKERR_NONE, 0},
        {"edges without length", "GEOMETRYCOLLECTION(LINESTRING EMPTY)", 0, FALSE,
         "POLYGON EMPTY", ZEKERR_NONE, 0},
    };

    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszName);
        ZEKGeometryH hLines = FromWkt(c.pszEdges);
        ASSERT_NE(hLines, nullptr);
        const std::string osBefore = ToWkt(hLines);
        ZEKErrorCode eErr = -1;
        ZEKGeometryH hPoly = nullptr;
        std::vector<std::string> aosDebug;
        {
            DebugCatcher oCatcher;
            hPoly = ZEKBuildPolygonFromEdges(hLines, TRUE, c.bAutoClose,
                                             c.dfTolerance, &eErr);
            aosDebug = oCatcher.Debugs();
        }
        ASSERT_NE(hPoly, nullptr);
        EXPECT_EQ(ToWkt(hPoly), c.pszExpected);
        EXPECT_EQ(eErr, c.eErr);
        EXPECT_EQ(static_cast<int>(aosDebug.size()), c.nOpenRings);
        // The input is only read.
        EXPECT_EQ(ToWkt(hLines), osBefore);
        // The error output is optional.
        // Open rings draw the polygon's own warning.
        QOXPushErrorHandler(QOXQuietErrorHandler);
        ZEKGeometryH hPoly2 =
            ZEKBuildPolygonFromEdges(hLines, FALSE, c.bAutoClose, c.dfTolerance, nullptr);
        QOXPopErrorHandler();
        EXPECT_EQ(ToWkt(hPoly2), c.pszExpected);
        ZEK_G_DestroyGeometry(hPoly2);
        ZEK_G_DestroyGeometry(hPoly);
        ZEK_G_DestroyGeometry(hLines);
    }
}

TEST(PolygonFromEdges, DebugMessageNamesTheRingAndItsEnds)
{
    ZEKGeometryH hLines = FromWkt("GEOMETRYCOLLECTION(LINESTRING(0 0,10 0),"
                                  "LINESTRING(10.001 0,10 10),"
                                  "LINESTRING(10 10.001,0 10),LINESTRING(0 10,0 0.001))");
    DebugCatcher oCatcher;
    ZEKErrorCode eErr = ZEKERR_NONE;
    ZEKGeometryH hPoly = ZEKBuildPolygonFromEdges(hLines, TRUE, FALSE, 0, &eErr);
    const auto aosDebug = oCatcher.Debugs();
    ASSERT_EQ(aosDebug.size(), 3U);
    EXPECT_NE(aosDebug[0].find("Failed to close ring 0.\nEnd Points are: "
                               "(0.00000000,0.0000000) and (10.0000000,0.0000000)"),
              std::string::npos)
        << aosDebug[0];
    EXPECT_NE(aosDebug[2].find("Failed to close ring 2.\nEnd Points are: "
                               "(10.00000000,10.0010000) and (0.0000000,0.0010000)"),
              std::string::npos)
        << aosDebug[2];
    EXPECT_EQ(eErr, ZEKERR_FAILURE);
    ZEK_G_DestroyGeometry(hPoly);
    ZEK_G_DestroyGeometry(hLines);
}

// When unclosed rings are configured as unacceptable, the polygon refuses the
// open ones: they are dropped, the closed ones stay and the error still tells.
TEST(PolygonFromEdges, RefusedOpenRingsAreDropped)
{
    ZEKGeometryH hLines = FromWkt("GEOMETRYCOLLECTION(LINESTRING(20 20,25 30),"
                                  "LINESTRING(0 0,0 10,10 10),LINESTRING(10 10,10 0,0 0),"
                                  "LINESTRING(40 40,50 50))");
    QOXSetThreadLocalConfigOption("ZEK_GEOMETRY_ACCEPT_UNCLOSED_RING", "NO");
    QOXPushErrorHandler(QOXQuietErrorHandler);
    ZEKErrorCode eErr = ZEKERR_NONE;
    ZEKGeometryH hPoly = ZEKBuildPolygonFromEdges(hLines, TRUE, FALSE, 0, &eErr);
    QOXPopErrorHandler();
    QOXSetThreadLocalConfigOption("ZEK_GEOMETRY_ACCEPT_UNCLOSED_RING", nullptr);
    ASSERT_NE(hPoly, nullptr);
    EXPECT_EQ(ToWkt(hPoly), "POLYGON ((0 0,0 10,10 10,10 0,0 0))");
    EXPECT_EQ(eErr, ZEKERR_FAILURE);
    ZEK_G_DestroyGeometry(hPoly);
    ZEK_G_DestroyGeometry(hLines);
}

TEST(PolygonFromEdges, RefusesUnsuitableInput)
{
    ZEKErrorCode eErr = -1;
    EXPECT_EQ(ZEKBuildPolygonFromEdges(nullptr, TRUE, TRUE, 0, &eErr), nullptr);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    EXPECT_EQ(ZEKBuildPolygonFromEdges(nullptr, TRUE, TRUE, 0, nullptr), nullptr);

    const struct
    {
        const char *pszWkt;
        const char *pszMessage;
    } asCases[] = {
        {"GEOMETRYCOLLECTION(LINESTRING(0 0,1 1),POINT(1 1))",
         "The geometry collection contains non-line string geometries"},
        {"POLYGON((0 0,1 0,1 1,0 0))",
         "The passed geometry is not an ZEKGeometryCollection (or "
         "ZEKMultiLineString) containing line string geometries"},
        {"LINESTRING(0 0,1 1)",
         "The passed geometry is not an ZEKGeometryCollection (or "
         "ZEKMultiLineString) containing line string geometries"},
    };
    for (const auto &c : asCases)
    {
        ZEKGeometryH hGeom = FromWkt(c.pszWkt);
        ASSERT_NE(hGeom, nullptr);
        QOXErrorReset();
        eErr = ZEKERR_NONE;
        QOXPushErrorHandler(QOXQuietErrorHandler);
        EXPECT_EQ(ZEKBuildPolygonFromEdges(hGeom, TRUE, FALSE, 0, &eErr), nullptr)
            << c.pszWkt;
        QOXPopErrorHandler();
        EXPECT_EQ(eErr, ZEKERR_FAILURE) << c.pszWkt;
        EXPECT_EQ(QOXGetLastErrorType(), QE_Failure) << c.pszWkt;
        EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported) << c.pszWkt;
        EXPECT_STREQ(QOXGetLastErrorMsg(), c.pszMessage) << c.pszWkt;
        ZEK_G_DestroyGeometry(hGeom);
    }
}

// Eight edges of two nested squares in random order and direction always give
// the large square as exterior and the small one as hole; shapely confirms the
// area of every result.
TEST(PolygonFromEdges, NestedSquaresInAnyOrder)
{
    struct Edge
    {
        double x0, y0, x1, y1;
    };
    const Edge asEdges[] = {{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10},
                            {0, 10, 0, 0}, {2, 2, 2, 5},    {2, 5, 6, 5},
                            {6, 5, 6, 2},  {6, 2, 2, 2}};
    std::mt19937 oRng(52);
    std::vector<std::string> aosResults;
    for (int iTry = 0; iTry < 24; iTry++)
    {
        std::vector<Edge> aoEdges(std::begin(asEdges), std::end(asEdges));
        std::shuffle(aoEdges.begin(), aoEdges.end(), oRng);
        auto poColl = new ZEKGeometryCollection();
        for (auto &e : aoEdges)
        {
            auto poLine = new ZEKLineString();
            if (oRng() % 2)
                std::swap(e.x0, e.x1), std::swap(e.y0, e.y1);
            poLine->addPoint(e.x0, e.y0);
            poLine->addPoint(e.x1, e.y1);
            poColl->addGeometryDirectly(poLine);
        }
        ZEKErrorCode eErr = -1;
        ZEKGeometryH hPoly = ZEKBuildPolygonFromEdges(
            ZEKGeometry::ToHandle(poColl), TRUE, FALSE, 0, &eErr);
        ASSERT_NE(hPoly, nullptr);
        EXPECT_EQ(eErr, ZEKERR_NONE);
        const ZEKPolygon *poPoly = ZEKGeometry::FromHandle(hPoly)->toPolygon();
        ASSERT_EQ(poPoly->getNumInteriorRings(), 1);
        ZEKEnvelope sExt, sInt;
        poPoly->getExteriorRing()->getEnvelope(&sExt);
        poPoly->getInteriorRing(0)->getEnvelope(&sInt);
        EXPECT_EQ(sExt.MinX, 0);
        EXPECT_EQ(sExt.MaxY, 10);
        EXPECT_EQ(sInt.MinX, 2);
        EXPECT_EQ(sInt.MaxY, 5);
        EXPECT_EQ(poPoly->getExteriorRing()->getNumPoints(), 5);
        EXPECT_EQ(poPoly->getInteriorRing(0)->getNumPoints(), 5);
        EXPECT_TRUE(poPoly->getExteriorRing()->get_IsClosed());
        EXPECT_TRUE(poPoly->getInteriorRing(0)->get_IsClosed());
        aosResults.push_back(ToWkt(hPoly));
        ZEK_G_DestroyGeometry(hPoly);
        delete poColl;
    }

    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    std::string osScript = "from shapely import wkt\n";
    for (const auto &osWkt : aosResults)
        osScript += "g = wkt.loads('" + osWkt + "')\nprint(g.is_valid, repr(g.area))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::istringstream oIn(osOut);
    oIn.imbue(std::locale::classic());
    for (const auto &osWkt : aosResults)
    {
        std::string osValid;
        double dfArea = 0;
        oIn >> osValid >> dfArea;
        EXPECT_EQ(osValid, "True") << osWkt;
        EXPECT_EQ(dfArea, 100.0 - 12.0) << osWkt;
    }
}
