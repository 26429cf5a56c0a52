// Attribute and spatial filters, feature counts and extents of GeoPackage
// layers against what SQLite (the R-tree tables for spatial filters) and
// shapely say about the same file, with and without R-tree and
// gpkg_zek_contents.
#include "gpkg_test_helpers.h"

#include <cmath>
#include <map>
#include <memory>
#include <sstream>

namespace
{

using gpkgtest::DatasetHolder;
using gpkgtest::ErrorCatcher;
using gpkgtest::MakeWithPython;
using gpkgtest::OpenGPKG;
using gpkgtest::TempDir;

/* Points on a grid, a few lines and polygons, a NULL and an empty
 * geometry, and an attribute "v". */
const char *const kRows = R"PY(
import random
random.seed(7)
rows = []
for i in range(400):
    x = random.uniform(-50, 50); y = random.uniform(-20, 30)
    rows.append((blob('POINT (%r %r)' % (x, y)), i % 7, 'n%d' % i))
for i in range(20):
    x = random.uniform(-50, 40); y = random.uniform(-20, 20)
    rows.append((blob('LINESTRING (%r %r, %r %r)' % (x, y, x + 5, y + 3)), i % 7, 'l%d' % i))
    rows.append((blob('POLYGON ((%r %r, %r %r, %r %r, %r %r))' % (x, y, x + 2, y, x + 2, y + 2, x, y)), i % 7, 'p%d' % i))
rows.append((None, 1, 'null'))
rows.append((blob('POINT EMPTY'), 2, 'empty'))
)PY";

/* The rectangles, attribute filters and the combinations tried. */
struct FilterCase
{
    double adfRect[4]; /* minx, miny, maxx, maxy; NaN: no spatial filter */
    const char *pszWhere;
};
const FilterCase aoCases[] = {
    {{-10, -10, 10, 10}, nullptr},
    {{0, 0, 0.5, 0.5}, nullptr},
    {{-100, -100, 100, 100}, nullptr},
    {{40, 25, 60, 40}, nullptr},
    {{1000, 1000, 1001, 1001}, nullptr},
    {{NAN, 0, 0, 0}, "v = 3"},
    {{NAN, 0, 0, 0}, "v IN (1, 2) AND name LIKE 'n1%'"},
    {{NAN, 0, 0, 0}, "name = 'null'"},
    {{-20, -5, 20, 5}, "v = 3"},
};

struct Expected
{
    long long nRTreeCount = -1;
    long long nBBoxCount = -1;
    std::vector<long long> anFIDs{};
};

/* What SQLite and shapely say for each case: the R-tree count, the count
 * of non-empty geometries whose box meets the widened rectangle, and the
 * FIDs that pass the attribute condition and intersect the rectangle. */
std::map<int, Expected> Oracle(const std::string &osPath, const char *pszTable,
                               bool bHasRTree)
{
    std::string osBody = "from shapely.geometry import box\n";
    osBody += "cases = [\n";
    for (const auto &oCase : aoCases)
    {
        osBody += "  (";
        if (std::isnan(oCase.adfRect[0]))
            osBody += "None";
        else
            osBody += QOXSPrintf("(%.17g, %.17g, %.17g, %.17g)",
                                 oCase.adfRect[0], oCase.adfRect[1],
                                 oCase.adfRect[2], oCase.adfRect[3]);
        osBody += ", ";
        osBody += oCase.pszWhere
                      ? std::string("r\"\"\"") + oCase.pszWhere + "\"\"\""
                      : std::string("None");
        osBody += "),\n";
    }
    osBody += "]\n";
    osBody += "t = '" + std::string(pszTable) + "'\n";
    osBody += bHasRTree ? "rt = True\n" : "rt = False\n";
    osBody += R"PY(
for i, (r, w) in enumerate(cases):
    sql = 'SELECT fid, geom FROM "%s"' % t + (' WHERE ' + w if w else '')
    fids = []
    bbox = 0
    for fid, b in con.execute(sql).fetchall():
        g = parse(b) if b is not None else None
        if r is None:
            fids.append(fid)
            continue
        if g is None or g.is_empty:
            continue
        x0, y0, x1, y1 = g.bounds
        if x1 >= r[0] - 1e-11 and x0 <= r[2] + 1e-11 and y1 >= r[1] - 1e-11 and y0 <= r[3] + 1e-11:
            bbox += 1
            if g.intersects(box(*r)):
                fids.append(fid)
    rc = -1
    if rt and r is not None:
        rc = con.execute('SELECT COUNT(*) FROM "rtree_%s_geom" WHERE maxx >= ? AND minx <= ? AND maxy >= ? AND miny <= ?'
                         % t, (r[0] - 1e-11, r[2] + 1e-11, r[1] - 1e-11, r[3] + 1e-11)).fetchone()[0]
    print(i, rc, bbox, ' '.join(str(f) for f in sorted(fids)))
)PY";
    const std::string osOut = MakeWithPython(osPath, osBody);
    std::map<int, Expected> oMap;
    std::istringstream oIn(osOut);
    std::string osLine;
    while (std::getline(oIn, osLine))
    {
        std::istringstream oLine(osLine);
        int i = 0;
        Expected oExp;
        oLine >> i >> oExp.nRTreeCount >> oExp.nBBoxCount;
        long long nFID;
        while (oLine >> nFID)
            oExp.anFIDs.push_back(nFID);
        oMap[i] = oExp;
    }
    return oMap;
}

class GPKGFilterTest : public ::testing::TestWithParam<int>
{
  protected:
    void SetUp() override
    {
        gpkgtest::RegisterDrivers();
    }
};

}  // namespace

/* Parameter: bit 0 R-tree, bit 1 gpkg_zek_contents. */
TEST_P(GPKGFilterTest, FiltersCountsExtents)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    const bool bRTree = (GetParam() & 1) != 0;
    const bool bZekContents = (GetParam() & 2) != 0;
    TempDir oDir;
    const std::string osPath = oDir.Path("f.gpkg");
    MakeWithPython(osPath,
                   std::string("core(con)\n") + kRows +
                       QOXSPrintf("features(con, 't', 'GEOMETRY', rows, "
                                  "cols='v INTEGER, name TEXT', "
                                  "colnames=('v', 'name'), rtree=%s, "
                                  "zek_count=%s)\n",
                                  bRTree ? "True" : "False",
                                  bZekContents ? "len(rows)" : "None"));
    const auto oExpected = Oracle(osPath, "t", bRTree);
    ASSERT_EQ(oExpected.size(), std::size(aoCases));

    DatasetHolder poDS(OpenGPKG(osPath));
    ASSERT_NE(poDS, nullptr);
    auto poLayer = static_cast<ZEKGeoPackageTableLayer *>(poDS->GetLayer(0));
    ASSERT_NE(poLayer, nullptr);
    EXPECT_EQ(poLayer->TestCapability("FastSpatialFilter") != 0, bRTree);
    EXPECT_EQ(poLayer->TestCapability("FastFeatureCount") != 0, bZekContents);
    EXPECT_EQ(poLayer->GetFeatureCount(TRUE), 442);
    EXPECT_TRUE(poLayer->TestCapability("FastFeatureCount"));

    ErrorCatcher oErrors;
    for (size_t i = 0; i < std::size(aoCases); ++i)
    {
        const auto &oCase = aoCases[i];
        const auto &oExp = oExpected.at(static_cast<int>(i));
        SCOPED_TRACE(i);
        const bool bSpatial = !std::isnan(oCase.adfRect[0]);
        if (bSpatial)
            poLayer->SetSpatialFilterRect(oCase.adfRect[0], oCase.adfRect[1],
                                          oCase.adfRect[2], oCase.adfRect[3]);
        else
            poLayer->SetSpatialFilter(nullptr);
        poLayer->SetAttributeFilter(oCase.pszWhere);

        std::vector<long long> anFIDs;
        for (auto &&poFeature : poLayer)
            anFIDs.push_back(poFeature->GetFID());
        std::sort(anFIDs.begin(), anFIDs.end());
        EXPECT_EQ(anFIDs, oExp.anFIDs);

        const VIntBig nCount = poLayer->GetFeatureCount(TRUE);
        if (!bSpatial)
            EXPECT_EQ(nCount, static_cast<VIntBig>(oExp.anFIDs.size()));
        else if (oCase.pszWhere == nullptr && bRTree)
            EXPECT_EQ(nCount, oExp.nRTreeCount);
        else
            EXPECT_EQ(nCount, oExp.nBBoxCount);
    }
    EXPECT_TRUE(oErrors.m_aosMsg.empty());

    // A non-rectangular filter counts by reading.
    ZEKGeometry *poTriangle = nullptr;
    ZEKGeometryFactory::createFromWkt("POLYGON ((-10 -10,10 -10,0 10,-10 -10))",
                                      nullptr, &poTriangle);
    poLayer->SetAttributeFilter(nullptr);
    poLayer->SetSpatialFilter(poTriangle);
    VIntBig nRead = 0;
    for (auto &&poFeature : poLayer)
    {
        (void)poFeature;
        ++nRead;
    }
    EXPECT_EQ(poLayer->GetFeatureCount(FALSE), nRead);
    delete poTriangle;

    // An infinite rectangle adds no condition.
    poLayer->SetSpatialFilterRect(-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL);
    EXPECT_EQ(poLayer->GetFeatureCount(TRUE), 442);
    poLayer->SetSpatialFilter(nullptr);
}

TEST_P(GPKGFilterTest, Extents)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    const bool bRTree = (GetParam() & 1) != 0;
    TempDir oDir;
    const std::string osPath = oDir.Path("e.gpkg");
    MakeWithPython(osPath,
                   std::string("core(con)\n") + kRows +
                       QOXSPrintf("features(con, 't', 'GEOMETRY', rows, "
                                  "cols='v INTEGER, name TEXT', "
                                  "colnames=('v', 'name'), rtree=%s, "
                                  "extent=False)\n"
                                  "features(con, 'e', 'POINT', "
                                  "[blob('POINT EMPTY'), None], rtree=%s, "
                                  "extent=False)\n"
                                  "xs = [parse(r[0]).bounds for r in rows if "
                                  "r[0] is not None and not "
                                  "parse(r[0]).is_empty]\n"
                                  "print('%%.17g %%.17g %%.17g %%.17g' %% "
                                  "(min(b[0] for b in xs), min(b[1] for b in "
                                  "xs), max(b[2] for b in xs), max(b[3] for "
                                  "b in xs)))\n",
                                  bRTree ? "True" : "False",
                                  bRTree ? "True" : "False"));
    std::string osOut = MakeWithPython(
        osPath, "xs = [parse(b).bounds for (b,) in con.execute('SELECT geom "
                "FROM t') if b is not None and not parse(b).is_empty]\n"
                "print('%.17g %.17g %.17g %.17g' % (min(b[0] for b in xs), "
                "min(b[1] for b in xs), max(b[2] for b in xs), max(b[3] for b "
                "in xs)))\n");
    double adfExp[4] = {0, 0, 0, 0};
    {
        std::istringstream oIn(osOut);
        oIn.imbue(std::locale::classic());
        oIn >> adfExp[0] >> adfExp[1] >> adfExp[2] >> adfExp[3];
    }

    for (const char *pszUseRTree : {"TRUE", "FALSE"})
    {
        SCOPED_TRACE(pszUseRTree);
        QOXConfigOptionSetter oSet("ZEK_GPKG_USE_RTREE_FOR_GET_EXTENT",
                                   pszUseRTree, false);
        DatasetHolder poDS(OpenGPKG(osPath));
        ASSERT_NE(poDS, nullptr);
        auto poLayer = poDS->GetLayerByName("t");
        ZEKEnvelope oEnv;
        EXPECT_EQ(poLayer->GetExtent(&oEnv, FALSE), ZEKERR_FAILURE);
        ASSERT_EQ(poLayer->GetExtent(&oEnv, TRUE), ZEKERR_NONE);
        const double dfTol =
            (bRTree && EQUAL(pszUseRTree, "TRUE")) ? 1e-4 : 0.0;
        EXPECT_NEAR(oEnv.MinX, adfExp[0], dfTol);
        EXPECT_NEAR(oEnv.MinY, adfExp[1], dfTol);
        EXPECT_NEAR(oEnv.MaxX, adfExp[2], dfTol);
        EXPECT_NEAR(oEnv.MaxY, adfExp[3], dfTol);
        EXPECT_TRUE(poLayer->TestCapability("FastGetExtent"));

        // Only empty or null geometries: no extent.
        auto poEmpty = poDS->GetLayerByName("e");
        EXPECT_EQ(poEmpty->GetExtent(&oEnv, TRUE), ZEKERR_FAILURE);
    }
    // In update mode the computed extent is written back to gpkg_contents.
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ZEKEnvelope oEnv;
        ASSERT_EQ(poDS->GetLayerByName("t")->GetExtent(&oEnv, TRUE),
                  ZEKERR_NONE);
    }
    osOut = MakeWithPython(osPath, "print(con.execute(\"SELECT min_x IS NOT "
                                   "NULL FROM gpkg_contents WHERE "
                                   "table_name = 't'\").fetchone()[0])");
    EXPECT_EQ(osOut, "1\n");
}

INSTANTIATE_TEST_SUITE_P(RTreeAndContents, GPKGFilterTest,
                         ::testing::Values(0, 1, 2, 3));

TEST(GPKGFilter, CountFromNullZekContentsIsStoredBack)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    gpkgtest::RegisterDrivers();
    TempDir oDir;
    const std::string osPath = oDir.Path("c.gpkg");
    MakeWithPython(osPath, "core(con)\nfeatures(con, 't', 'POINT', "
                           "[blob('POINT (1 1)'), blob('POINT (2 2)')], "
                           "zek_count='NULL')\n");
    {
        DatasetHolder poDS(OpenGPKG(osPath, true));
        ASSERT_NE(poDS, nullptr);
        EXPECT_FALSE(poDS->GetLayer(0)->TestCapability("FastFeatureCount"));
        EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(TRUE), 2);
    }
    EXPECT_EQ(MakeWithPython(osPath, "print(con.execute('SELECT feature_count "
                                     "FROM gpkg_zek_contents').fetchone()[0])"),
              "2\n");

    // A bad attribute filter shows up when reading.
    DatasetHolder poDS(OpenGPKG(osPath));
    ErrorCatcher oErrors;
    auto poLayer = poDS->GetLayer(0);
    poLayer->SetAttributeFilter("no_such_column = 1");
    std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
    EXPECT_EQ(poFeature, nullptr);
    EXPECT_TRUE(oErrors.Has("failed to prepare SQL: SELECT"));
    EXPECT_EQ(poLayer->GetFeatureCount(TRUE), -1);
}
