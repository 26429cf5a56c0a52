// Contour lines and polygons: the marching-squares engine, its level
// generators, the feature writers and the entry points.
#include "common/dataset_ptr.h"
#include "marching_squares_p.h"
#include "voxa_alg.h"
#include "voxa_mem.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"
#include "../../common/test_vector_layer.h"

#include "qox_string.h"
#include "zek_feature.h"
#include "zek_geometry.h"

#include <cmath>
#include <locale>
#include <memory>
#include <random>
#include <sstream>

using namespace marching_squares;

namespace
{

struct Line
{
    double dfLevel;
    std::vector<double> adfX, adfY;
};

QOXErr Collect(double dfLevel, int nPoints, double *padfX, double *padfY,
               void *pData)
{
    static_cast<std::vector<Line> *>(pData)->push_back(
        Line{dfLevel, std::vector<double>(padfX, padfX + nPoints),
             std::vector<double>(padfY, padfY + nPoints)});
    return QE_None;
}

/* Runs a whole grid through a contour stream. */
std::vector<Line> StreamLines(const std::vector<double> &adfGrid, int nW,
                              int nH, double dfInterval, double dfBase,
                              bool bNoData = false, double dfNoData = 0)
{
    std::vector<Line> aLines;
    VOXAContourGeneratorH hCG =
        VOXA_CG_Create(nW, nH, bNoData, dfNoData, dfInterval, dfBase,
                       Collect, &aLines);
    for (int y = 0; y < nH; ++y)
        EXPECT_EQ(VOXA_CG_FeedLine(hCG, const_cast<double *>(
                                            adfGrid.data() + y * nW)),
                  QE_None);
    VOXA_CG_Destroy(hCG);
    return aLines;
}

std::string Num(double v)
{
    std::ostringstream o;
    o.imbue(std::locale::classic());
    o.precision(17);
    o << v;
    return o.str();
}

using DatasetHolder = voxatest::DatasetPtr;

DatasetHolder Band(const std::vector<double> &adf, int nW, int nH,
                   const double *padfGT = nullptr,
                   VOXADataType eType = VDT_Float64)
{
    DatasetHolder poDS(MEMDataset::Create("", nW, nH, 1, eType, nullptr));
    EXPECT_EQ(VOXARasterIO(VOXAGetRasterBand(VOXADataset::ToHandle(poDS.get()),
                                             1),
                           VF_Write, 0, 0, nW, nH,
                           const_cast<double *>(adf.data()), nW, nH,
                           VDT_Float64, 0, 0),
              QE_None);
    if (padfGT)
        poDS->SetGeoTransform(const_cast<double *>(padfGT));
    // The statistics that the polygon writer takes its outer levels from.
    const auto oMinMax = std::minmax_element(adf.begin(), adf.end());
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    poBand->SetMetadataItem("STATISTICS_MINIMUM",
                            Num(*oMinMax.first).c_str());
    poBand->SetMetadataItem("STATISTICS_MAXIMUM",
                            Num(*oMinMax.second).c_str());
    return poDS;
}

VOXARasterBandH BandH(const DatasetHolder &po)
{
    return VOXAGetRasterBand(VOXADataset::ToHandle(po.get()), 1);
}

/* A layer with fields id (0), elev (1), emin (2), emax (3). */
std::unique_ptr<TestVectorLayer> ContourLayer(ZEKwkbGeometryType eType)
{
    std::unique_ptr<TestVectorLayer> po(new TestVectorLayer("c", eType));
    for (const auto &p : {std::make_pair("id", ZFTInteger),
                          std::make_pair("elev", ZFTReal),
                          std::make_pair("emin", ZFTReal),
                          std::make_pair("emax", ZFTReal)})
    {
        ZEKFieldDefn oField(p.first, p.second);
        po->CreateField(&oField, TRUE);
    }
    return po;
}

QOXErr Generate(const DatasetHolder &poDS, TestVectorLayer &oLayer,
                std::vector<const char *> apszOptions,
                VOXAProgressCallback pfnProgress = nullptr)
{
    apszOptions.push_back(nullptr);
    return VOXAContourGenerateEx(BandH(poDS), ZEKLayer::ToHandle(&oLayer),
                                 const_cast<char **>(apszOptions.data()),
                                 pfnProgress, nullptr);
}

std::vector<double> SmoothGrid(int nW, int nH, unsigned nSeed)
{
    std::mt19937 oRng(nSeed);
    std::uniform_real_distribution<double> oU(0, 1);
    double adfBumps[6][4];
    for (auto &b : adfBumps)
    {
        b[0] = oU(oRng) * nW;
        b[1] = oU(oRng) * nH;
        b[2] = 2 + oU(oRng) * 6;
        b[3] = (oU(oRng) - 0.4) * 20;
    }
    std::vector<double> adf(static_cast<size_t>(nW) * nH);
    for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x)
        {
            double v = 0.05 * x + 0.03 * y;
            for (const auto &b : adfBumps)
                v += b[3] * std::exp(-((x - b[0]) * (x - b[0]) +
                                       (y - b[1]) * (y - b[1])) /
                                     (b[2] * b[2]));
            adf[static_cast<size_t>(y) * nW + x] = v;
        }
    return adf;
}

int StopAtOnce(double, const char *, void *)
{
    return FALSE;
}

}  // namespace

TEST(ContourLevels, Ranges)
{
    const IntervalLevels oInterval(0.5, 2);
    struct Case
    {
        double a, b;
        int nBegin, nEnd;
    };
    const Case aIntervalCases[] = {
        {0, 3, 0, 2},          // levels 0.5 and 2.5
        {3, 0, 0, 2},          // either order
        {2.5, 4, 2, 2},        // a level at the low end is not crossed
        {1, 2.5, 1, 2},        // one at the high end is
        {1, 2.4999999, 1, 2},  // within 1e-6 counts as above
        {1.7, 1.7, 1, 1},      // a flat interval holds nothing
        {-3.6, -1.4, -2, -0},
    };
    for (const auto &c : aIntervalCases)
    {
        const LevelRange r = oInterval.range(c.a, c.b);
        EXPECT_EQ(r.begin, c.nBegin) << c.a << " " << c.b;
        EXPECT_EQ(r.end, c.nEnd) << c.a << " " << c.b;
    }
    EXPECT_EQ(oInterval.level(-2), -3.5);

    const ExponentialLevels oExp(10);
    EXPECT_EQ(oExp.level(0), 0);
    EXPECT_EQ(oExp.level(1), 1);
    EXPECT_EQ(oExp.level(3), 100);
    const Case aExpCases[] = {
        {0.2, 0.9, 1, 0},  // below 1: empty
        {0.5, 50, 1, 3},   // 1 and 10
        {10, 1000, 3, 5},  // 100 and 1000; 10 itself is not crossed
        {-5, 0.5, 1, 0},   // level 0 never begins a range
    };
    for (const auto &c : aExpCases)
    {
        const LevelRange r = oExp.range(c.a, c.b);
        EXPECT_EQ(r.begin, c.nBegin) << c.a << " " << c.b;
        EXPECT_EQ(r.end, c.nEnd) << c.a << " " << c.b;
    }

    const double adfFixed[] = {1, 5, 10};
    const FixedLevels oFixed(adfFixed, 3, 99);
    EXPECT_EQ(oFixed.level(3), 99);
    const Case aFixedCases[] = {
        {0, 20, 0, 3}, {5, 20, 2, 3}, {2, 5, 1, 2}, {11, 20, 3, 3},
        {0, 0.5, 0, 0}};
    for (const auto &c : aFixedCases)
    {
        const LevelRange r = oFixed.range(c.a, c.b);
        EXPECT_EQ(r.begin, c.nBegin) << c.a << " " << c.b;
        EXPECT_EQ(r.end, c.nEnd) << c.a << " " << c.b;
    }

    // The level limit: 100000 levels pass, one more does not; an interval
    // of 0 or a base of 1 cannot index anything.
    const IntervalLevels oUnit(0, 1);
    EXPECT_NO_THROW(oUnit.range(0.5, 100000.5));
    EXPECT_THROW(oUnit.range(0.5, 100001.5), TooManyLevelsException);
    EXPECT_THROW(IntervalLevels(0, 0).range(1, 2), TooManyLevelsException);
    EXPECT_THROW(ExponentialLevels(1).range(1, 2), TooManyLevelsException);
    EXPECT_NO_THROW(ExponentialLevels(1).range(0.1, 0.2));
    EXPECT_STREQ(TooManyLevelsException().what(),
                 "Input values and/or interval settings would lead to too "
                 "many levels");
}

TEST(ContourLines, AgreeWithMatplotlib)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("matplotlib numpy scipy");
    const int nW = 37, nH = 29;
    const auto adfGrid = SmoothGrid(nW, nH, 11);
    const double dfInterval = 0.9, dfBase = 0.13;
    const auto aLines = StreamLines(adfGrid, nW, nH, dfInterval, dfBase);
    ASSERT_FALSE(aLines.empty());

    std::string osScript =
        "import numpy as np\n"
        "import matplotlib\n"
        "matplotlib.use('Agg')\n"
        "import matplotlib.pyplot as plt\n"
        "from scipy.spatial import cKDTree\n";
    osScript += "z = np.array([";
    for (double v : adfGrid)
        osScript += Num(v) + ",";
    osScript += "]).reshape(" + std::to_string(nH) + "," +
                std::to_string(nW) + ")\n";
    osScript += "ours = {}\n";
    for (const auto &l : aLines)
    {
        osScript += "ours.setdefault(" + Num(l.dfLevel) + ", []).extend([";
        for (size_t i = 0; i < l.adfX.size(); ++i)
            osScript += "(" + Num(l.adfX[i]) + "," + Num(l.adfY[i]) + "),";
        osScript += "])\n";
    }
    osScript +=
        "levels = sorted(ours)\n"
        "x = np.arange(z.shape[1]) + 0.5\n"
        "y = np.arange(z.shape[0]) + 0.5\n"
        "lo, hi = z.min(), z.max()\n"
        "all_levels = [l for l in np.arange(-100, 100) * " +
        Num(dfInterval) + " + " + Num(dfBase) +
        " if lo < l < hi]\n"
        "cs = plt.contour(x, y, z, levels=all_levels)\n"
        "worst = 0.0\n"
        "print(len(all_levels), len(levels))\n"
        "for lev, segs in zip(all_levels, cs.allsegs):\n"
        "    theirs = np.concatenate([s for s in segs if len(s)])\n"
        "    mine = np.array(ours[min(ours, key=lambda k: abs(k - lev))])\n"
        "    # ours go on to the raster's edge, theirs stop at the outer\n"
        "    # pixel centres\n"
        "    keep = (mine[:, 0] >= 0.5) & (mine[:, 0] <= z.shape[1] - 0.5) & "
        "(mine[:, 1] >= 0.5) & (mine[:, 1] <= z.shape[0] - 0.5)\n"
        "    mine = mine[keep]\n"
        "    d1 = cKDTree(theirs).query(mine)[0].max()\n"
        "    d2 = cKDTree(mine).query(theirs)[0].max()\n"
        "    worst = max(worst, d1, d2)\n"
        "print(worst)\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::istringstream oIn(osOut);
    oIn.imbue(std::locale::classic());
    int nTheirLevels = 0, nOurLevels = 0;
    double dfWorst = 1e9;
    oIn >> nTheirLevels >> nOurLevels >> dfWorst;
    EXPECT_EQ(nTheirLevels, nOurLevels) << osOut;
    EXPECT_LT(dfWorst, 1e-6) << osOut;
}

TEST(ContourLines, NoDataAndTheGridEdge)
{
    // Values rise by 1 per column; level 2 crosses at x = 2.25.
    const int nW = 5, nH = 5;
    std::vector<double> adf(nW * nH);
    for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x)
            adf[y * nW + x] = x + 0.25;
    {
        const auto aLines = StreamLines(adf, nW, nH, 10, 2);
        ASSERT_EQ(aLines.size(), 1U);
        const Line &l = aLines[0];
        EXPECT_EQ(l.dfLevel, 2);
        // from edge to edge of the raster, not just between pixel centres
        const auto nMinMax = std::minmax_element(l.adfY.begin(), l.adfY.end());
        EXPECT_EQ(*nMinMax.first, 0);
        EXPECT_EQ(*nMinMax.second, nH);
        for (double x : l.adfX)
            EXPECT_DOUBLE_EQ(x, 2.25);
    }
    // A no-data pixel on the contour's way cuts it in two, around the
    // pixel's own square.
    adf[2 * nW + 2] = -9999;
    const auto aLines = StreamLines(adf, nW, nH, 10, 2, true, -9999);
    ASSERT_EQ(aLines.size(), 2U);
    for (const auto &l : aLines)
        for (size_t i = 0; i < l.adfX.size(); ++i)
            EXPECT_FALSE(l.adfX[i] > 2 && l.adfX[i] < 3 && l.adfY[i] > 2 &&
                         l.adfY[i] < 3)
                << l.adfX[i] << " " << l.adfY[i];
}

TEST(ContourLines, ExactLevelValues)
{
    // A pixel at exactly the level counts as above it.
    const int n = 5;
    for (const double dfAround : {0.0, 10.0})
    {
        std::vector<double> adf(n * n, dfAround);
        adf[2 * n + 2] = 5;
        const auto aLines = StreamLines(adf, n, n, 5, 0);
        std::vector<Line> aAtFive;
        for (const auto &l : aLines)
            if (l.dfLevel == 5)
                aAtFive.push_back(l);
        if (dfAround == 10)
        {
            EXPECT_TRUE(aAtFive.empty());
            continue;
        }
        // enclosed by a (tiny) closed ring, first point repeated
        ASSERT_EQ(aAtFive.size(), 1U);
        const Line &l = aAtFive[0];
        ASSERT_GE(l.adfX.size(), 4U);
        EXPECT_EQ(l.adfX.front(), l.adfX.back());
        EXPECT_EQ(l.adfY.front(), l.adfY.back());
        for (size_t i = 0; i < l.adfX.size(); ++i)
        {
            EXPECT_NEAR(l.adfX[i], 2.5, 1e-5);
            EXPECT_NEAR(l.adfY[i], 2.5, 1e-5);
        }
    }
}

TEST(ContourLines, StreamFeeding)
{
    const int nW = 6, nH = 6;
    const auto adfGrid = SmoothGrid(nW, nH, 3);
    const auto aAll = StreamLines(adfGrid, nW, nH, 1, 0);
    ASSERT_FALSE(aAll.empty());

    // Extra rows are ignored.
    std::vector<Line> aLines;
    VOXAContourGeneratorH hCG =
        VOXA_CG_Create(nW, nH, FALSE, 0, 1, 0, Collect, &aLines);
    for (int y = 0; y < nH + 3; ++y)
        EXPECT_EQ(VOXA_CG_FeedLine(hCG, const_cast<double *>(
                                            adfGrid.data() + (y % nH) * nW)),
                  QE_None);
    VOXA_CG_Destroy(hCG);
    EXPECT_EQ(aLines.size(), aAll.size());

    // Fewer rows: what is open leaves only at the end.
    aLines.clear();
    hCG = VOXA_CG_Create(nW, 100, FALSE, 0, 100, 0.5, Collect, &aLines);
    const std::vector<double> adfRow(nW, 1.0);
    for (int y = 0; y < 3; ++y)
        VOXA_CG_FeedLine(hCG, const_cast<double *>(adfRow.data()));
    std::vector<double> adfLow(nW, 0.0);
    VOXA_CG_FeedLine(hCG, adfLow.data());
    EXPECT_TRUE(aLines.empty());
    VOXA_CG_Destroy(hCG);
    EXPECT_EQ(aLines.size(), 1U);

    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(VOXA_CG_FeedLine(nullptr, adfLow.data()), QE_Failure);
    EXPECT_TRUE(oCatcher.Has("Pointer 'hCG' is NULL in 'VOXA_CG_FeedLine'."));
    VOXA_CG_Destroy(nullptr);

    // An interval of 0: the first value fails the feed.
    aLines.clear();
    hCG = VOXA_CG_Create(nW, nH, FALSE, 0, 0, 0, Collect, &aLines);
    EXPECT_EQ(VOXA_CG_FeedLine(hCG, adfLow.data()), QE_Failure);
    EXPECT_TRUE(oCatcher.Has("would lead to too many levels"));
    VOXA_CG_Destroy(hCG);
}

TEST(ContourWriters, LineFeatures)
{
    const int nW = 8, nH = 6;
    const auto adfGrid = SmoothGrid(nW, nH, 5);
    const double adfGT[6] = {1000, 10, 0, 2000, 0, -5};
    auto poDS = Band(adfGrid, nW, nH, adfGT);
    auto poLayer = ContourLayer(wkbLineString25D);
    ASSERT_EQ(Generate(poDS, *poLayer,
                       {"LEVEL_INTERVAL=1", "ID_FIELD=0", "ELEV_FIELD=1",
                        "ELEV_FIELD_MIN=2", "ELEV_FIELD_MAX=3"}),
              QE_None);
    const auto aRef = StreamLines(adfGrid, nW, nH, 1, 0);
    const auto &aoStored = poLayer->Stored();
    ASSERT_EQ(aoStored.size(), aRef.size());
    for (size_t i = 0; i < aRef.size(); ++i)
    {
        const ZEKFeature *poFeat = aoStored[i].get();
        EXPECT_EQ(poFeat->GetFieldAsInteger(0), static_cast<int>(i));
        EXPECT_EQ(poFeat->GetFieldAsDouble(1), aRef[i].dfLevel);
        EXPECT_FALSE(poFeat->IsFieldSet(2));
        EXPECT_FALSE(poFeat->IsFieldSet(3));
        const ZEKLineString *poLine =
            poFeat->GetGeometryRef()->toLineString();
        ASSERT_EQ(poLine->getNumPoints(),
                  static_cast<int>(aRef[i].adfX.size()));
        EXPECT_TRUE(ZEK_GT_HasZ(poLine->getGeometryType()));
        for (int k = 0; k < poLine->getNumPoints(); ++k)
        {
            EXPECT_DOUBLE_EQ(poLine->getX(k), 1000 + 10 * aRef[i].adfX[k]);
            EXPECT_DOUBLE_EQ(poLine->getY(k), 2000 - 5 * aRef[i].adfY[k]);
            EXPECT_EQ(poLine->getZ(k), aRef[i].dfLevel);
        }
    }

    // Without a geotransform: pixel/line, centres on half-integers.
    auto poPlain = Band(adfGrid, nW, nH);
    auto poPlainLayer = ContourLayer(wkbLineString);
    ASSERT_EQ(Generate(poPlain, *poPlainLayer, {"LEVEL_INTERVAL=1"}),
              QE_None);
    ASSERT_EQ(poPlainLayer->Stored().size(), aRef.size());
    const ZEKLineString *poLine =
        poPlainLayer->Stored()[0]->GetGeometryRef()->toLineString();
    EXPECT_FALSE(ZEK_GT_HasZ(poLine->getGeometryType()));
    EXPECT_EQ(poLine->getX(0), aRef[0].adfX[0]);
}

TEST(ContourWriters, PolygonFeaturesTileTheRaster)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    const int nW = 15, nH = 4;
    std::vector<double> adf(nW * nH);
    for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x)
            adf[y * nW + x] = 3 + x;  // 3 .. 17
    auto poDS = Band(adf, nW, nH);
    auto poLayer = ContourLayer(wkbMultiPolygon25D);
    ASSERT_EQ(Generate(poDS, *poLayer,
                       {"LEVEL_INTERVAL=5", "POLYGONIZE=YES", "ID_FIELD=0",
                        "ELEV_FIELD=1", "ELEV_FIELD_MIN=2",
                        "ELEV_FIELD_MAX=3"}),
              QE_None);
    const auto &aoStored = poLayer->Stored();
    ASSERT_EQ(aoStored.size(), 4U);
    const double adfBounds[4][2] = {{3, 5}, {5, 10}, {10, 15}, {15, 20}};
    std::string osScript = "from shapely import wkt\nfrom shapely.ops import "
                           "unary_union\ngeoms = [\n";
    for (size_t i = 0; i < 4; ++i)
    {
        const ZEKFeature *poFeat = aoStored[i].get();
        EXPECT_EQ(poFeat->GetFieldAsInteger(0), static_cast<int>(i));
        EXPECT_FALSE(poFeat->IsFieldSet(1));
        EXPECT_EQ(poFeat->GetFieldAsDouble(2), adfBounds[i][0]);
        EXPECT_EQ(poFeat->GetFieldAsDouble(3), adfBounds[i][1]);
        const ZEKGeometry *poGeom = poFeat->GetGeometryRef();
        // Z holds the upper level
        const ZEKPolygon *poPoly =
            poGeom->toGeometryCollection()->getGeometryRef(0)->toPolygon();
        EXPECT_EQ(poPoly->getExteriorRing()->getZ(0), adfBounds[i][1]);
        osScript += "wkt.loads('" + poGeom->exportToWkt() + "'),\n";
    }
    osScript += "]\n"
                "print(all(g.is_valid for g in geoms))\n"
                "print(round(sum(g.area for g in geoms), 9))\n"
                "print(round(unary_union(geoms).area, 9))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    EXPECT_EQ(osOut, "True\n60.0\n60.0\n");
}

TEST(ContourWriters, RandomPolygonsAreValidAndDisjoint)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    const int nW = 31, nH = 23;
    auto adfGrid = SmoothGrid(nW, nH, 17);
    adfGrid[5 * nW + 7] = -9999;  // one no-data pixel inside
    auto poDS = Band(adfGrid, nW, nH);
    auto poLayer = ContourLayer(wkbMultiPolygon);
    ASSERT_EQ(Generate(poDS, *poLayer,
                       {"LEVEL_INTERVAL=1.5", "LEVEL_BASE=0.2",
                        "POLYGONIZE=YES", "NODATA=-9999"}),
              QE_None);
    std::string osScript = "from shapely import wkt\nfrom shapely.ops import "
                           "unary_union\ngeoms = [\n";
    for (const auto &poFeat : poLayer->Stored())
        osScript += "wkt.loads('" + poFeat->GetGeometryRef()->exportToWkt() +
                    "'),\n";
    osScript += "]\n"
                "print(all(g.is_valid for g in geoms))\n"
                "print(round(sum(g.area for g in geoms), 6))\n"
                "print(round(unary_union(geoms).area, 6))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    const std::string osArea = std::to_string(nW * nH - 1) + ".0\n";
    EXPECT_EQ(osOut, "True\n" + osArea + osArea);
}

TEST(ContourWriters, LevelKinds)
{
    const int nW = 4, nH = 3;
    std::vector<double> adf(nW * nH);
    for (int i = 0; i < nW * nH; ++i)
        adf[i] = 0.25 + i * 0.5;  // 0.25 .. 5.75
    auto poDS = Band(adf, nW, nH);
    struct Case
    {
        std::vector<const char *> apszOptions;
        std::vector<std::pair<double, double>> aExpected;  // (min, max)
    };
    const Case aCases[] = {
        {{"FIXED_LEVELS=2,4", "POLYGONIZE=YES"},
         {{0.25, 2}, {2, 4}, {4, 5.75}}},
        {{"FIXED_LEVELS=", "LEVEL_INTERVAL=3", "POLYGONIZE=YES"},
         {{0.25, 3}, {3, 6}}},
        {{"LEVEL_EXP_BASE=2", "POLYGONIZE=YES"},
         {{0.25, 1}, {1, 2}, {2, 4}, {4, 8}}},
    };
    for (const auto &c : aCases)
    {
        auto poLayer = ContourLayer(wkbMultiPolygon);
        std::vector<const char *> apsz = c.apszOptions;
        apsz.push_back("ELEV_FIELD_MIN=2");
        apsz.push_back("ELEV_FIELD_MAX=3");
        ASSERT_EQ(Generate(poDS, *poLayer, apsz), QE_None);
        std::vector<std::pair<double, double>> aGot;
        for (const auto &poFeat : poLayer->Stored())
            aGot.emplace_back(poFeat->GetFieldAsDouble(2),
                              poFeat->GetFieldAsDouble(3));
        EXPECT_EQ(aGot, c.aExpected) << c.apszOptions[0];
    }

    // Exponential levels over values all below 1: no line at all, and one
    // polygon in the band of level 1.
    std::vector<double> adfLow(nW * nH, 0.5);
    adfLow[5] = 0.7;
    auto poLow = Band(adfLow, nW, nH);
    auto poLines = ContourLayer(wkbLineString);
    ASSERT_EQ(Generate(poLow, *poLines, {"LEVEL_EXP_BASE=3"}), QE_None);
    EXPECT_TRUE(poLines->Stored().empty());
    auto poPolys = ContourLayer(wkbMultiPolygon);
    ASSERT_EQ(Generate(poLow, *poPolys,
                       {"LEVEL_EXP_BASE=3", "POLYGONIZE=YES",
                        "ELEV_FIELD_MAX=3"}),
              QE_None);
    ASSERT_EQ(poPolys->Stored().size(), 1U);
    EXPECT_EQ(poPolys->Stored()[0]->GetFieldAsDouble(3), 1);
}

TEST(ContourWriters, Failures)
{
    const int nW = 4, nH = 3;
    std::vector<double> adf(nW * nH, 1.5);
    adf[3] = 7;
    auto poDS = Band(adf, nW, nH);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);

    EXPECT_EQ(VOXAContourGenerateEx(nullptr, nullptr, nullptr, nullptr,
                                    nullptr),
              QE_Failure);
    EXPECT_TRUE(
        oCatcher.Has("Pointer 'hBand' is NULL in 'VOXAContourGenerateEx'."));

    // No interval: too many levels at the first value.
    auto poLayer = ContourLayer(wkbLineString);
    EXPECT_EQ(Generate(poDS, *poLayer, {}), QE_Failure);
    EXPECT_TRUE(oCatcher.Has("Input values and/or interval settings would "
                             "lead to too many levels"));
    // The positional form rounds the interval to six decimals.
    oCatcher.m_aosMsg.clear();
    EXPECT_EQ(VOXAContourGenerate(BandH(poDS), 0.0000001, 0, 0, nullptr,
                                  FALSE, 0, ZEKLayer::ToHandle(poLayer.get()),
                                  -1, -1, nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(oCatcher.Has("would lead to too many levels"));
    // All no data: nothing to fail on.
    std::vector<double> adfNoData(nW * nH, -1);
    auto poEmpty = Band(adfNoData, nW, nH);
    EXPECT_EQ(Generate(poEmpty, *poLayer, {"NODATA=-1"}), QE_None);
    EXPECT_TRUE(poLayer->Stored().empty());

    // A progress that stops at once: failure, nothing written.
    EXPECT_EQ(Generate(poDS, *poLayer, {"LEVEL_INTERVAL=1"}, StopAtOnce),
              QE_Failure);
    EXPECT_TRUE(poLayer->Stored().empty());

    // The positional form with fixed levels and an ID field.
    double adfLevels[] = {2, 5};
    EXPECT_EQ(VOXAContourGenerate(BandH(poDS), 0, 0, 2, adfLevels, FALSE, 0,
                                  ZEKLayer::ToHandle(poLayer.get()), 0, 1,
                                  nullptr, nullptr),
              QE_None);
    ASSERT_EQ(poLayer->Stored().size(), 2U);
    EXPECT_EQ(poLayer->Stored()[0]->GetFieldAsDouble(1), 2);
    EXPECT_EQ(poLayer->Stored()[1]->GetFieldAsInteger(0), 1);
}
