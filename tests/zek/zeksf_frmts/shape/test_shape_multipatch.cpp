// MULTIPATCH shapefiles: records written by pyshp with every part type read
// as surfaces, and surfaces written by the driver read back by pyshp (part
// starts, part types, points and Z) and by the driver itself.
#include "shape_test_helpers.h"

#include <limits>

using namespace shapetest;

namespace
{

struct ReadCase
{
    const char *pszName;
    const char *pszParts;      // pyshp: list of parts, each a list of X,Y,Z
    const char *pszPartTypes;  // pyshp: list of part type constants
    const char *pszExpectedWKT;
};

const ReadCase asReadCases[] = {
    // Every three consecutive vertices form a triangle.
    {"strip", "[[[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 1]]]",
     "[shapefile.TRIANGLE_STRIP]",
     "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((1 0 0,0 1 0,1 1 1,1 0 0)))"},
    // The first vertex with every later pair.
    {"fan", "[[[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 2]]]",
     "[shapefile.TRIANGLE_FAN]",
     "TIN Z (((0 0 0,1 0 0,1 1 0,0 0 0)),((0 0 0,1 1 0,0 1 2,0 0 0)))"},
    // The outer ring is left open: it is closed on reading.
    {"outer_inner",
     "[[[0, 0, 1], [0, 10, 1], [10, 10, 1], [10, 0, 1]], "
     "[[2, 2, 1], [4, 2, 1], [4, 4, 1], [2, 2, 1]]]",
     "[shapefile.OUTER_RING, shapefile.INNER_RING]",
     "MULTIPOLYGON Z (((0 0 1,0 10 1,10 10 1,10 0 1,0 0 1),"
     "(2 2 1,4 2 1,4 4 1,2 2 1)))"},
    {"first_ring",
     "[[[0, 0, 0], [0, 4, 0], [4, 4, 0], [0, 0, 0]], "
     "[[1, 1, 0], [2, 1, 0], [2, 2, 0], [1, 1, 0]], "
     "[[9, 9, 3], [9, 10, 3], [10, 10, 3], [9, 9, 3]]]",
     "[shapefile.FIRST_RING, shapefile.RING, shapefile.FIRST_RING]",
     "MULTIPOLYGON Z (((0 0 0,0 4 0,4 4 0,0 0 0),(1 1 0,2 1 0,2 2 0,1 1 0)),"
     "((9 9 3,9 10 3,10 10 3,9 9 3)))"},
    // Triangle parts come first in the collection, polygons after them.
    {"all_types",
     "[[[0, 0, 0], [1, 0, 0], [0, 1, 0]], "
     "[[5, 5, 5], [6, 5, 5], [6, 6, 5]], "
     "[[0, 0, 1], [0, 8, 1], [8, 8, 1], [0, 0, 1]], "
     "[[1, 1, 1], [2, 1, 1], [2, 2, 1], [1, 1, 1]], "
     "[[20, 20, 2], [20, 21, 2], [21, 21, 2], [20, 20, 2]], "
     "[[20.2, 20.5, 2], [20.5, 20.5, 2], [20.5, 20.8, 2], [20.2, 20.5, 2]]]",
     "[shapefile.TRIANGLE_STRIP, shapefile.TRIANGLE_FAN, "
     "shapefile.OUTER_RING, shapefile.INNER_RING, shapefile.FIRST_RING, "
     "shapefile.RING]",
     "GEOMETRYCOLLECTION Z (TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0))),"
     "TIN Z (((5 5 5,6 5 5,6 6 5,5 5 5))),"
     "MULTIPOLYGON Z (((0 0 1,0 8 1,8 8 1,0 0 1),(1 1 1,2 1 1,2 2 1,1 1 1)),"
     "((20 20 2,20 21 2,21 21 2,20 20 2),"
     "(20.2 20.5 2,20.5 20.5 2,20.5 20.8 2,20.2 20.5 2))))"},
    {"ring_strip_ring",
     "[[[0, 0, 0], [0, 1, 0], [1, 1, 0], [0, 0, 0]], "
     "[[5, 5, 5], [6, 5, 5], [6, 6, 5]], "
     "[[9, 9, 9], [9, 10, 9], [10, 10, 9], [9, 9, 9]]]",
     "[shapefile.OUTER_RING, shapefile.TRIANGLE_STRIP, shapefile.OUTER_RING]",
     "GEOMETRYCOLLECTION Z (TIN Z (((5 5 5,6 5 5,6 6 5,5 5 5))),"
     "MULTIPOLYGON Z (((0 0 0,0 1 0,1 1 0,0 0 0)),"
     "((9 9 9,9 10 9,10 10 9,9 9 9))))"},
    // An inner ring with no polygon before it starts one.
    {"inner_alone", "[[[0, 0, 0], [0, 1, 0], [1, 1, 0], [0, 0, 0]]]",
     "[shapefile.INNER_RING]", "MULTIPOLYGON Z (((0 0 0,0 1 0,1 1 0,0 0 0)))"},
    // Closed 4-vertex outer rings: a mesh when they share edges (a repeated
    // triangle counts once), polygons when they do not.
    {"triangles_joined",
     "[[[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 0]], "
     "[[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 0]], "
     "[[1, 0, 0], [1, 1, 0], [0, 1, 0], [1, 0, 0]]]",
     "[shapefile.OUTER_RING] * 3",
     "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((1 0 0,1 1 0,0 1 0,1 0 0)))"},
    {"triangles_apart",
     "[[[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 0]], "
     "[[5, 5, 0], [6, 5, 0], [5, 6, 0], [5, 5, 0]]]",
     "[shapefile.OUTER_RING] * 2",
     "MULTIPOLYGON Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((5 5 0,6 5 0,5 6 0,5 5 "
     "0)))"},
};

class ShapeReadMultiPatch : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ShapeReadMultiPatch, PyshpPartsReadAsSurfaces)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    const ReadCase &sCase = GetParam();
    TempDir oDir;
    RunPyshp(oDir.Path(),
             std::string("w = shapefile.Writer('mp', "
                         "shapeType=shapefile.MULTIPATCH)\n"
                         "w.field('ID', 'N', size=5)\n"
                         "w.multipatch(") +
                 sCase.pszParts + ", partTypes=" + sCase.pszPartTypes +
                 ")\nw.record(7)\nw.null()\nw.record(8)\nw.close()\n");

    ZEKShapeDataSource *poDS = OpenShape(oDir / "mp.shp");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_NE(poLayer, nullptr);
    EXPECT_EQ(poLayer->GetGeomType(), wkbUnknown);
    ZEKFeature *poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 7);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()), sCase.pszExpectedWKT);
    delete poFeature;
    poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetGeometryRef(), nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 8);
    delete poFeature;
    CloseDS(poDS);
}

INSTANTIATE_TEST_SUITE_P(
    PartTypes, ShapeReadMultiPatch, ::testing::ValuesIn(asReadCases),
    [](const ::testing::TestParamInfo<ReadCase> &info)
    { return std::string(info.param.pszName); });

// The multipatch decoder trusts its part starts to rise strictly and stay
// below the vertex count: shapelib refuses other records, which then read
// as features without geometry.
TEST(ShapeReadMultiPatch, PartStartsThatDoNotAdvanceAreRefused)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    TempDir oDir;
    RunPyshp(oDir.Path(), R"(
import struct
# An empty part: two equal part starts.
w = shapefile.Writer('same', shapeType=shapefile.MULTIPATCH)
w.field('ID', 'N', size=5)
w.multipatch([[], [[0, 0, 0], [1, 0, 0], [0, 1, 0]]],
             partTypes=[shapefile.TRIANGLE_STRIP, shapefile.TRIANGLE_FAN])
w.record(7)
w.close()
# Two one-vertex rings whose vertex count is then set to 0: the second
# part starts past the vertices.
w = shapefile.Writer('past', shapeType=shapefile.MULTIPATCH)
w.field('ID', 'N', size=5)
w.multipatch([[[0, 0, 0]], [[1, 1, 1]]],
             partTypes=[shapefile.OUTER_RING, shapefile.OUTER_RING])
w.record(7)
w.close()
with open('past.shp', 'r+b') as f:
    f.seek(100 + 8 + 40)
    f.write(struct.pack('<i', 0))
)");
    for (const char *pszName : {"same.shp", "past.shp"})
    {
        ErrorCatcher oErrors;
        ZEKShapeDataSource *poDS = OpenShape(oDir / pszName);
        ASSERT_NE(poDS, nullptr) << pszName;
        ZEKFeature *poFeature = poDS->GetLayer(0)->GetNextFeature();
        ASSERT_NE(poFeature, nullptr) << pszName;
        EXPECT_EQ(poFeature->GetGeometryRef(), nullptr) << pszName;
        EXPECT_EQ(poFeature->GetFieldAsInteger(0), 7) << pszName;
        EXPECT_TRUE(oErrors.Has("panPartStart")) << pszName;
        delete poFeature;
        CloseDS(poDS);
    }
}

/* pyshp's view of every shape of a layer: shape type, part starts, part
 * types, X,Y points and Z, one line each. */
const char *const pszDumpScript = R"(
r = shapefile.Reader('mp')
for s in r.shapes():
    parts = ','.join(str(p) for p in getattr(s, 'parts', []))
    types = ','.join(str(p) for p in getattr(s, 'partTypes', []))
    pts = ' '.join('%g,%g' % (p[0], p[1]) for p in s.points)
    z = ' '.join('%g' % v for v in getattr(s, 'z', []))
    print('%d|%s|%s|%s|%s' % (s.shapeType, parts, types, pts, z))
)";

struct WriteCase
{
    const char *pszName;
    ZEKwkbGeometryType eLayerType;
    bool bSHPTOption;  // layer created with SHPT=MULTIPATCH
    const char *pszWKT;
    const char *pszExpected;  // pyshp line
    const char *pszReread;    // the driver's reading of what it wrote
};

const WriteCase asWriteCases[] = {
    // Two triangles sharing their first vertex and an edge make one fan.
    {"tin_fan", wkbUnknown, true,
     "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((0 0 0,0 1 0,-1 0 0,0 0 0)))",
     "31|0|1|0,0 1,0 0,1 -1,0|0 0 0 0",
     "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((0 0 0,0 1 0,-1 0 0,0 0 0)))"},
    {"tin_strip", wkbUnknown, true,
     "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((1 0 0,0 1 0,1 1 1,1 0 0)))",
     "31|0|0|0,0 1,0 0,1 1,1|0 0 0 1",
     "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((1 0 0,0 1 0,1 1 1,1 0 0)))"},
    // A lone triangle is a fan of three vertices.
    {"triangle", wkbUnknown, true, "TRIANGLE Z ((0 0 5,1 0 5,0 1 5,0 0 5))",
     "31|0|1|0,0 1,0 0,1|5 5 5", "TIN Z (((0 0 5,1 0 5,0 1 5,0 0 5)))"},
    // Triangles that do not join stay closed outer rings (no triangle-run
    // part in a shapefile).
    {"apart", wkbUnknown, true,
     "MULTIPOLYGON Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((5 5 0,6 5 0,5 6 0,5 5 "
     "0)))",
     "31|0,4|2,2|0,0 1,0 0,1 0,0 5,5 6,5 5,6 5,5|0 0 0 0 0 0 0 0",
     "MULTIPOLYGON Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((5 5 0,6 5 0,5 6 0,5 5 "
     "0)))"},
    {"polygon_hole", wkbUnknown, true,
     "POLYGON Z ((0 0 1,0 10 1,10 10 1,10 0 1,0 0 1),(2 2 1,4 2 1,4 4 1,2 2 "
     "1))",
     "31|0,5|2,3|0,0 0,10 10,10 10,0 0,0 2,2 4,2 4,4 2,2|1 1 1 1 1 1 1 1 1",
     "MULTIPOLYGON Z (((0 0 1,0 10 1,10 10 1,10 0 1,0 0 1),(2 2 1,4 2 1,4 4 "
     "1,2 2 1)))"},
    // A layer of surfaces, or one without a type whose first feature is
    // a surface, is a MULTIPATCH file.
    {"surface_layer", wkbTIN, false,
     "POLYHEDRALSURFACE Z (((0 0 0,0 1 0,1 1 0,1 0 0,0 0 0)))",
     "31|0|2|0,0 0,1 1,1 1,0 0,0|0 0 0 0 0",
     "MULTIPOLYGON Z (((0 0 0,0 1 0,1 1 0,1 0 0,0 0 0)))"},
    {"auto_tin", wkbUnknown, false,
     "TIN Z (((0 0 2,1 0 2,0 1 2,0 0 2)),((0 0 2,0 1 2,-1 0 2,0 0 2)))",
     "31|0|1|0,0 1,0 0,1 -1,0|2 2 2 2",
     "TIN Z (((0 0 2,1 0 2,0 1 2,0 0 2)),((0 0 2,0 1 2,-1 0 2,0 0 2)))"},
    {"empty", wkbUnknown, true, "TIN EMPTY", "0||||", "(null)"},
};

class ShapeWriteMultiPatch : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(ShapeWriteMultiPatch, PyshpReadsPartsAndPoints)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    const WriteCase &sCase = GetParam();
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    const char *const apszOptions[] = {"SHPT=MULTIPATCH", nullptr};
    ZEKLayer *poLayer = poDS->CreateLayer(
        "mp", nullptr, sCase.eLayerType,
        sCase.bSHPTOption ? apszOptions : nullptr);
    ASSERT_NE(poLayer, nullptr);
    ZEKFieldDefn oField("ID", ZFTInteger);
    ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetField(0, 17);
    ZEKGeometry *poGeom = Geom(sCase.pszWKT);
    ASSERT_NE(poGeom, nullptr) << sCase.pszWKT;
    oFeature.SetGeometryDirectly(poGeom);
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    CloseDS(poDS);

    EXPECT_EQ(RunPyshp(oDir.Path(), pszDumpScript),
              std::string(sCase.pszExpected) + "\n");

    poDS = OpenShape(oDir / "mp.shp");
    ASSERT_NE(poDS, nullptr);
    ZEKFeature *poFeature = poDS->GetLayer(0)->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()), sCase.pszReread);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 17);
    delete poFeature;
    CloseDS(poDS);
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, ShapeWriteMultiPatch, ::testing::ValuesIn(asWriteCases),
    [](const ::testing::TestParamInfo<WriteCase> &info)
    { return std::string(info.param.pszName); });

TEST(ShapeWriteMultiPatch, RefusedGeometriesLeaveNoRecord)
{
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    const char *const apszOptions[] = {"SHPT=MULTIPATCH", nullptr};
    ZEKLayer *poLayer =
        poDS->CreateLayer("mp", nullptr, wkbUnknown, apszOptions);
    ASSERT_NE(poLayer, nullptr);

    // Geometries without a surface have no parts form.
    for (const char *pszWKT :
         {"POINT Z (1 2 3)", "LINESTRING Z (0 0 0,1 1 1)",
          "GEOMETRYCOLLECTION (POINT (1 2))"})
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetGeometryDirectly(Geom(pszWKT));
        EXPECT_EQ(poLayer->CreateFeature(&oFeature),
                  ZEKERR_UNSUPPORTED_GEOMETRY_TYPE)
            << pszWKT;
    }

    // A non-finite X, Y or Z is refused.
    const double dfNaN = std::numeric_limits<double>::quiet_NaN();
    for (int iCoord = 0; iCoord < 3; iCoord++)
    {
        ZEKGeometry *poGeom =
            Geom("POLYGON Z ((0 0 0,0 1 0,1 1 0,1 0 0,0 0 0))");
        ASSERT_NE(poGeom, nullptr);
        ZEKLinearRing *poRing = poGeom->toPolygon()->getExteriorRing();
        poRing->setPoint(2, iCoord == 0 ? dfNaN : 1.0,
                         iCoord == 1 ? dfNaN : 1.0,
                         iCoord == 2 ? dfNaN : 0.0);
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetGeometryDirectly(poGeom);
        ErrorCatcher oErrors;
        EXPECT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_FAILURE)
            << iCoord;
        EXPECT_TRUE(
            oErrors.Has("Coordinates with non-finite values are not allowed"))
            << iCoord;
    }
    EXPECT_EQ(poLayer->GetFeatureCount(), 0);
    CloseDS(poDS);
}

}  // namespace
