// Polygon organisation: outer rings and holes found among loose rings, by
// each method, with the collection fallbacks and warnings; and ten thousand
// nested rings checked against a brute-force reference.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "qox_conv.h"
#include "zek_p.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

/* Organises the polygons read from the texts; the texts of the result and
 * the validity flag. */
struct OrganizeResult
{
    std::string osWkt;
    int bValid = -1;
    std::vector<std::string> aosMessages;
};

OrganizeResult Organize(const std::vector<const char *> &apszWkt,
                        QSLConstList papszOptions = nullptr)
{
    std::vector<ZEKGeometry *> apoGeoms;
    for (const char *pszWkt : apszWkt)
        apoGeoms.push_back(GeomFromWkt(pszWkt).release());
    OrganizeResult sResult;
    ErrorCollector oErrors;
    std::unique_ptr<ZEKGeometry> poResult(ZEKGeometryFactory::organizePolygons(
        apoGeoms.data(), static_cast<int>(apoGeoms.size()), &sResult.bValid,
        papszOptions));
    for (const auto &sErr : oErrors.aoErrors)
        sResult.aosMessages.push_back(sErr.msg);
    sResult.osWkt = poResult ? ToWkt(*poResult) : "null";
    return sResult;
}

constexpr const char *CCW_SQUARE = "POLYGON ((0 0,10 0,10 10,0 10,0 0))";
constexpr const char *CW_SQUARE = "POLYGON ((0 0,0 10,10 10,10 0,0 0))";
constexpr const char *CCW_INNER = "POLYGON ((2 2,4 2,4 4,2 4,2 2))";
constexpr const char *CW_INNER = "POLYGON ((2 2,2 4,4 4,4 2,2 2))";

TEST(ZEKOrganizePolygons, CountsZeroAndOne)
{
    int bValid = -1;
    std::unique_ptr<ZEKGeometry> poResult(
        ZEKGeometryFactory::organizePolygons(nullptr, 0, &bValid, nullptr));
    EXPECT_EQ(ToWkt(*poResult), "POLYGON EMPTY");
    EXPECT_EQ(bValid, 1);

    ZEKGeometry *apoGeoms[1] = {GeomFromWkt("LINESTRING (0 0,1 1)").release()};
    ZEKGeometry *poLine = apoGeoms[0];
    poResult.reset(ZEKGeometryFactory::organizePolygons(apoGeoms, 1, &bValid,
                                                        nullptr));
    EXPECT_EQ(poResult.get(), poLine);
    EXPECT_EQ(apoGeoms[0], nullptr);
    EXPECT_EQ(bValid, 1);
}

TEST(ZEKOrganizePolygons, DefaultMethod)
{
    const struct
    {
        std::vector<const char *> apszIn;
        const char *pszOut;
    } asCases[] = {
        /* A hole, whatever the orientations. */
        {{CCW_SQUARE, CCW_INNER},
         "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 4,2 2))"},
        {{CW_INNER, CW_SQUARE},
         "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,2 4,4 4,4 2,2 2))"},
        /* Apart: both, in input order. */
        {{CCW_INNER, "POLYGON ((20 20,30 20,30 30,20 30,20 20))"},
         "MULTIPOLYGON (((2 2,4 2,4 4,2 4,2 2)),((20 20,30 20,30 30,20 30,20 20)))"},
        /* An island in a hole is a polygon of its own. */
        {{"POLYGON ((30 30,35 30,35 35,30 35,30 30))",
          "POLYGON ((0 0,100 0,100 100,0 100,0 0))",
          "POLYGON ((20 20,40 20,40 40,20 40,20 20))"},
         "MULTIPOLYGON (((30 30,35 30,35 35,30 35,30 30)),"
         "((0 0,100 0,100 100,0 100,0 0),(20 20,40 20,40 40,20 40,20 20)))"},
        /* Holes stay in input order. */
        {{"POLYGON ((6 6,8 6,8 8,6 8,6 6))", CCW_SQUARE, CCW_INNER},
         "POLYGON ((0 0,10 0,10 10,0 10,0 0),(6 6,8 6,8 8,6 8,6 6),"
         "(2 2,4 2,4 4,2 4,2 2))"},
        /* First point on the outer boundary, second inside: the walk finds
         * it inside. */
        {{CCW_SQUARE, "POLYGON ((0 5,4 4,4 6,0 5))"},
         "POLYGON ((0 0,10 0,10 10,0 10,0 0),(0 5,4 4,4 6,0 5))"},
        /* Every point on the boundary, then every midpoint: not inside. */
        {{CCW_SQUARE, "POLYGON ((10 0,10 10,0 10,0 0,10 0))"},
         "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0)),((10 0,10 10,0 10,0 0,10 0)))"},
        /* A triangle sharing two sides, its third across the square. */
        {{CCW_SQUARE, "POLYGON ((0 0,10 0,0 10,0 0))"},
         "POLYGON ((0 0,10 0,10 10,0 10,0 0),(0 0,10 0,0 10,0 0))"},
    };
    for (const auto &sCase : asCases)
    {
        const OrganizeResult sResult = Organize(sCase.apszIn);
        EXPECT_EQ(sResult.osWkt, sCase.pszOut);
        EXPECT_EQ(sResult.bValid, 1) << sCase.pszOut;
        EXPECT_TRUE(sResult.aosMessages.empty()) << sCase.pszOut;
    }
}

TEST(ZEKOrganizePolygons, UnexpectedInputsGiveCollections)
{
    const char *pszWarning =
        "organizePolygons() received an unexpected geometry.  Either a polygon "
        "with interior rings, or a polygon with less than 4 points, or a "
        "non-Polygon geometry.  Return arguments as a collection.";

    OrganizeResult sResult =
        Organize({CCW_SQUARE,
                  "POLYGON ((20 20,30 20,30 30,20 30,20 20),"
                  "(22 22,24 22,24 24,22 24,22 22))",
                  CCW_INNER, "POLYGON EMPTY"});
    EXPECT_EQ(sResult.osWkt,
              "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0)),"
              "((20 20,30 20,30 30,20 30,20 20),(22 22,24 22,24 24,22 24,22 22)),"
              "((2 2,4 2,4 4,2 4,2 2)))");
    EXPECT_EQ(sResult.bValid, 0);
    ASSERT_EQ(sResult.aosMessages.size(), 1U);
    EXPECT_EQ(sResult.aosMessages[0], pszWarning);

    sResult = Organize({CCW_SQUARE, "LINESTRING (0 0,1 1)"});
    EXPECT_EQ(sResult.osWkt,
              "GEOMETRYCOLLECTION (POLYGON ((0 0,10 0,10 10,0 10,0 0)),"
              "LINESTRING (0 0,1 1))");
    EXPECT_EQ(sResult.bValid, 0);
    EXPECT_EQ(sResult.aosMessages.size(), 1U);

    /* A polygon with holes cannot be a hole: the single outer ring
     * shortcut is not taken for such a set, nothing is lost. */
    const char *const apszOnlyCCW[] = {"METHOD=ONLY_CCW", nullptr};
    sResult = Organize({CW_SQUARE,
                        "POLYGON ((2 2,8 2,8 8,2 8,2 2),(3 3,3 4,4 4,4 3,3 3))"},
                       apszOnlyCCW);
    EXPECT_EQ(sResult.osWkt,
              "MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0)),"
              "((2 2,8 2,8 8,2 8,2 2),(3 3,3 4,4 4,4 3,3 3)))");
    EXPECT_EQ(sResult.bValid, 0);

    const char *const apszSkip[] = {"METHOD=SKIP", nullptr};
    sResult = Organize({CCW_SQUARE, CCW_INNER}, apszSkip);
    EXPECT_EQ(sResult.osWkt,
              "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0)),((2 2,4 2,4 4,2 4,2 2)))");
    EXPECT_EQ(sResult.bValid, 0);
    EXPECT_TRUE(sResult.aosMessages.empty());

    /* Curve polygons make a multi surface. */
    sResult = Organize({"CURVEPOLYGON (CIRCULARSTRING (0 0,5 5,10 0,5 -5,0 0))",
                        "POLYGON ((20 20,30 20,30 30,20 30,20 20))"});
    EXPECT_EQ(sResult.osWkt,
              "MULTISURFACE (CURVEPOLYGON (CIRCULARSTRING (0 0,5 5,10 0,5 -5,0 0)),"
              "((20 20,30 20,30 30,20 30,20 20)))");
    EXPECT_EQ(sResult.bValid, 1);
}

TEST(ZEKOrganizePolygons, OrientationMethods)
{
    const char *const apszOnlyCCW[] = {"METHOD=ONLY_CCW", nullptr};
    /* One clockwise ring takes every other ring, even one outside it. */
    OrganizeResult sResult =
        Organize({CCW_INNER, CW_SQUARE, "POLYGON ((50 50,51 50,51 51,50 51,50 50))"},
                 apszOnlyCCW);
    EXPECT_EQ(sResult.osWkt,
              "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2),"
              "(50 50,51 50,51 51,50 51,50 50))");
    EXPECT_EQ(sResult.bValid, 1);

    const char *const apszJustAfter[] = {"METHOD=CCW_INNER_JUST_AFTER_CW_OUTER",
                                         nullptr};
    /* Two outer rings each followed by its holes; the second hole lies
     * outside its outer ring's envelope. */
    sResult = Organize({CW_SQUARE, CCW_INNER,
                        "POLYGON ((20 20,20 30,30 30,30 20,20 20))",
                        "POLYGON ((40 40,41 40,41 41,40 41,40 40))"},
                       apszJustAfter);
    EXPECT_EQ(sResult.osWkt,
              "MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2)),"
              "((20 20,20 30,30 30,30 20,20 20),(40 40,41 40,41 41,40 41,40 40)))");
    EXPECT_EQ(sResult.bValid, 1);
    ASSERT_EQ(sResult.aosMessages.size(), 1U);
    EXPECT_EQ(sResult.aosMessages[0],
              "Part 3 does not respect CCW_INNER_JUST_AFTER_CW_OUTER rule");

    /* A counter-clockwise first ring sends it to ONLY_CCW. */
    sResult = Organize({CCW_INNER, CW_SQUARE,
                        "POLYGON ((20 20,20 30,30 30,30 20,20 20))"},
                       apszJustAfter);
    EXPECT_EQ(sResult.osWkt,
              "MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2)),"
              "((20 20,20 30,30 30,30 20,20 20)))");
    EXPECT_EQ(sResult.bValid, 1);
}

TEST(ZEKOrganizePolygons, OptionsWarningsAndExactMode)
{
    const char *const apszBad[] = {"METHOD=FASTEST", nullptr};
    OrganizeResult sResult = Organize({CCW_SQUARE, CCW_INNER}, apszBad);
    ASSERT_EQ(sResult.aosMessages.size(), 1U);
    EXPECT_EQ(sResult.aosMessages[0],
              "Unrecognized value for METHOD option : FASTEST");
    EXPECT_EQ(sResult.bValid, 1);

    /* The configuration option wins over the option list. */
    const char *const apszDefault[] = {"METHOD=DEFAULT", nullptr};
    QOXSetConfigOption("ZEK_ORGANIZE_POLYGONS", "SKIP");
    sResult = Organize({CCW_SQUARE, CCW_INNER}, apszDefault);
    QOXSetConfigOption("ZEK_ORGANIZE_POLYGONS", nullptr);
    EXPECT_EQ(sResult.bValid, 0);

    /* Exact mode: partly overlapping rings are no valid topology, and the
     * rings come back largest first. */
    QOXSetConfigOption("ZEK_DEBUG_ORGANIZE_POLYGONS", "YES");
    sResult = Organize({"POLYGON ((5 5,12 5,12 12,5 12,5 5))", CCW_SQUARE});
    EXPECT_EQ(sResult.osWkt,
              "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0)),"
              "((5 5,12 5,12 12,5 12,5 5)))");
    EXPECT_EQ(sResult.bValid, 0);
    /* ... and finds holes with GEOS. */
    sResult = Organize({CCW_INNER, CCW_SQUARE});
    EXPECT_EQ(sResult.osWkt,
              "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 4,2 2))");
    EXPECT_EQ(sResult.bValid, 1);
    QOXSetConfigOption("ZEK_DEBUG_ORGANIZE_POLYGONS", nullptr);
}

TEST(ZEKOrganizePolygons, ManyPartsWarningOncePerProcess)
{
    auto makeRings = []
    {
        std::vector<ZEKGeometry *> apoGeoms;
        for (int i = 0; i < 101; ++i)
        {
            const double x = 10.0 * i;
            ZEKPolygon *poPoly = new ZEKPolygon();
            ZEKLinearRing *poRing = new ZEKLinearRing();
            poRing->addPoint(x, 0);
            poRing->addPoint(x + 1, 0);
            poRing->addPoint(x + 1, 1);
            poRing->addPoint(x, 0);
            poPoly->addRingDirectly(poRing);
            apoGeoms.push_back(poPoly);
        }
        return apoGeoms;
    };
    auto countWarnings = [&makeRings](QSLConstList papszOptions)
    {
        std::vector<ZEKGeometry *> apoGeoms = makeRings();
        ErrorCollector oErrors;
        int bValid = 0;
        delete ZEKGeometryFactory::organizePolygons(
            apoGeoms.data(), static_cast<int>(apoGeoms.size()), &bValid,
            papszOptions);
        EXPECT_EQ(bValid, 1);
        int nCount = 0;
        for (const auto &sErr : oErrors.aoErrors)
            if (sErr.msg.find("more than 100 parts") != std::string::npos)
                nCount++;
        return nCount;
    };
    const char *const apszDefault[] = {"METHOD=DEFAULT", nullptr};
    EXPECT_EQ(countWarnings(apszDefault), 0);
    EXPECT_EQ(countWarnings(nullptr), 1);
    EXPECT_EQ(countWarnings(nullptr), 0);
}

/* ------------------------------------------------------------------------ */
/*      Ten thousand rings against a brute-force reference                  */
/* ------------------------------------------------------------------------ */

struct LooseRing
{
    std::vector<std::pair<double, double>> aoPoints;
    double dfArea = 0;
    ZEKEnvelope sEnv{};
};

/* Each cell of a grid holds an outer square with a hole, sometimes an
 * island in the hole, sometimes a second hole whose first vertex lies on
 * the outer boundary, sometimes nothing but the square. Orientations and
 * the input order are random. */
std::vector<LooseRing> MakeLooseRings(int nTarget, std::mt19937 &oRng)
{
    std::vector<LooseRing> aoRings;
    auto addRing = [&aoRings, &oRng](std::vector<std::pair<double, double>> aoPts)
    {
        if (std::uniform_int_distribution<int>(0, 1)(oRng))
            std::reverse(aoPts.begin(), aoPts.end());
        aoPts.push_back(aoPts.front());
        LooseRing sRing;
        sRing.aoPoints = aoPts;
        for (const auto &oPt : aoPts)
            sRing.sEnv.Merge(oPt.first, oPt.second);
        aoRings.push_back(sRing);
    };
    auto square = [](double x0, double y0, double s)
    {
        return std::vector<std::pair<double, double>>{
            {x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}};
    };
    const int nSide = 1 + static_cast<int>(std::sqrt(nTarget / 3.0));
    for (int iCell = 0; static_cast<int>(aoRings.size()) < nTarget; ++iCell)
    {
        const double x = 20.0 * (iCell % nSide);
        const double y = 20.0 * (iCell / nSide);
        const int nKind = iCell % 4;
        addRing(square(x, y, 10));
        if (nKind == 3)
            continue;
        addRing(square(x + 1, y + 1, 5));
        if (nKind == 1)
            addRing(square(x + 2, y + 2, 2));
        if (nKind == 2)
            addRing({{x, y + 8}, {x + 8, y + 7}, {x + 8, y + 9}});
    }
    std::shuffle(aoRings.begin(), aoRings.end(), oRng);
    return aoRings;
}

TEST(ZEKOrganizePolygons, TenThousandRingsMatchBruteForce)
{
    std::mt19937 oRng(42);
    const std::vector<LooseRing> aoRings = MakeLooseRings(10000, oRng);
    const int n = static_cast<int>(aoRings.size());

    std::vector<ZEKLinearRing> aoLR(aoRings.size());
    std::map<std::pair<double, double>, int> oIdBySecondVertex;
    for (int i = 0; i < n; ++i)
    {
        for (const auto &oPt : aoRings[i].aoPoints)
            aoLR[i].addPoint(oPt.first, oPt.second);
        oIdBySecondVertex[aoRings[i].aoPoints[1]] = i;
    }

    /* Brute force: every ring against every other. The second vertex of a
     * ring touches no other ring, so it says on which side the ring is. */
    std::vector<int> anDepth(n, 0);
    std::vector<int> anParent(n, -1);
    std::vector<double> adfArea(n);
    for (int i = 0; i < n; ++i)
        adfArea[i] = aoLR[i].get_Area();
    for (int i = 0; i < n; ++i)
    {
        ZEKPoint oProbe(aoRings[i].aoPoints[1].first,
                        aoRings[i].aoPoints[1].second);
        for (int j = 0; j < n; ++j)
        {
            if (j == i || !(adfArea[j] > adfArea[i]) ||
                !aoRings[j].sEnv.Contains(aoRings[i].sEnv))
                continue;
            if (aoLR[j].isPointInRing(&oProbe, FALSE))
            {
                anDepth[i]++;
                if (anParent[i] < 0 || adfArea[j] < adfArea[anParent[i]])
                    anParent[i] = j;
            }
        }
    }

    /* Expected polygons: exteriors in input order, holes in input order. */
    std::vector<std::pair<int, std::vector<int>>> aoExpected;
    std::map<int, size_t> oPolyByExterior;
    for (int i = 0; i < n; ++i)
    {
        if (anDepth[i] % 2 == 0)
        {
            oPolyByExterior[i] = aoExpected.size();
            aoExpected.push_back({i, {}});
        }
    }
    for (int i = 0; i < n; ++i)
    {
        if (anDepth[i] % 2 == 1)
            aoExpected[oPolyByExterior.at(anParent[i])].second.push_back(i);
    }

    std::vector<ZEKGeometry *> apoGeoms;
    for (int i = 0; i < n; ++i)
    {
        ZEKPolygon *poPoly = new ZEKPolygon();
        poPoly->addRing(&aoLR[i]);
        apoGeoms.push_back(poPoly);
    }
    int bValid = 0;
    const char *const apszOptions[] = {"METHOD=DEFAULT", nullptr};
    std::unique_ptr<ZEKGeometry> poResult(ZEKGeometryFactory::organizePolygons(
        apoGeoms.data(), n, &bValid, apszOptions));
    ASSERT_TRUE(poResult);
    EXPECT_EQ(bValid, 1);
    ASSERT_EQ(poResult->getGeometryType(), wkbMultiPolygon);

    const ZEKMultiPolygon *poMP = poResult->toMultiPolygon();
    ASSERT_EQ(poMP->getNumGeometries(), static_cast<int>(aoExpected.size()));
    auto ringId = [&oIdBySecondVertex](const ZEKLinearRing *poRing)
    {
        auto oIter = oIdBySecondVertex.find({poRing->getX(1), poRing->getY(1)});
        return oIter == oIdBySecondVertex.end() ? -1 : oIter->second;
    };
    for (int k = 0; k < poMP->getNumGeometries(); ++k)
    {
        const ZEKPolygon *poPoly = poMP->getGeometryRef(k);
        ASSERT_EQ(ringId(poPoly->getExteriorRing()), aoExpected[k].first);
        ASSERT_EQ(poPoly->getNumInteriorRings(),
                  static_cast<int>(aoExpected[k].second.size()));
        for (int h = 0; h < poPoly->getNumInteriorRings(); ++h)
            ASSERT_EQ(ringId(poPoly->getInteriorRing(h)), aoExpected[k].second[h]);
    }
}

}  // namespace
