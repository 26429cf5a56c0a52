// TopoJSON topologies written here from the published format: layers from
// objects, arcs joined and reversed, quantized and delta-encoded positions.
#include "jsonfamily_test_helpers.h"

using namespace geojsontest;

namespace
{

struct Row
{
    std::string osLayer;
    std::string osId;
    std::string osWKT;
    bool operator==(const Row &o) const
    {
        return osLayer == o.osLayer && osId == o.osId && osWKT == o.osWKT;
    }
};

std::ostream &operator<<(std::ostream &os, const Row &r)
{
    return os << r.osLayer << "|" << r.osId << "|" << r.osWKT;
}

std::vector<Row> ReadAll(VOXADataset *poDS)
{
    std::vector<Row> aoRows;
    for (int i = 0; i < poDS->GetLayerCount(); ++i)
    {
        ZEKLayer *poLayer = poDS->GetLayer(i);
        for (auto &&poFeature : poLayer)
            aoRows.push_back({poLayer->GetName(),
                              poFeature->GetFieldAsString("id"),
                              WKT(poFeature.get())});
    }
    return aoRows;
}

DatasetPtr OpenTopo(const std::string &osDoc)
{
    const std::string osPath = MemPath("topo.topojson");
    WriteFile(osPath, osDoc);
    return OpenWith(osPath, nullptr);
}

}  // namespace

TEST(TopoJSON, SimpleObjectsAndCollectionsGiveLayers)
{
    auto poDS = OpenTopo(R"({"type": "Topology",
      "arcs": [[[0, 0], [0, 10], [10, 10]], [[10, 10], [10, 0], [0, 0]],
               [[20, 20], [25, 20]]],
      "objects": {
        "a": {"type": "Polygon", "arcs": [[0, 1]],
              "properties": {"name": "A", "pop": 5}},
        "counties": {"type": "GeometryCollection", "geometries": [
          {"type": "LineString", "id": "c1", "arcs": [2]},
          {"type": "LineString", "id": 7, "arcs": [-3]},
          {"type": "Point", "coordinates": [4, 5], "properties": {"k": 1.5}}
        ]},
        "b": {"type": "MultiPoint", "coordinates": [[1, 2], "bad", [3, 4]],
              "properties": {"pop": 6, "area": 2.5}}
      }})");
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "TopoJSON");
    // Collections come first, then "TopoJSON" with the other objects.
    ASSERT_EQ(poDS->GetLayerCount(), 2);
    EXPECT_STREQ(poDS->GetLayer(0)->GetName(), "counties");
    EXPECT_STREQ(poDS->GetLayer(1)->GetName(), "TopoJSON");
    const std::vector<Row> aoExpected = {
        {"counties", "c1", "LINESTRING (20 20,25 20)"},
        {"counties", "7", "LINESTRING (25 20,20 20)"},
        {"counties", "", "POINT (4 5)"},
        {"TopoJSON", "a", "POLYGON ((0 0,0 10,10 10,10 0,0 0))"},
        {"TopoJSON", "b", "MULTIPOINT ((1 2),(3 4))"},
    };
    EXPECT_EQ(ReadAll(poDS.get()), aoExpected);

    // Field order follows every object's property order.
    auto FieldNames = [](ZEKLayer *poLayer)
    {
        std::vector<std::string> aos;
        for (int i = 0; i < poLayer->GetLayerDefn()->GetFieldCount(); ++i)
            aos.push_back(poLayer->GetLayerDefn()->GetFieldDefn(i)->GetNameRef());
        return aos;
    };
    EXPECT_EQ(FieldNames(poDS->GetLayer(1)),
              (std::vector<std::string>{"id", "name", "pop", "area"}));
    EXPECT_EQ(FieldNames(poDS->GetLayer(0)),
              (std::vector<std::string>{"id", "k"}));
    ZEKFeatureDefn *poDefn = poDS->GetLayer(1)->GetLayerDefn();
    EXPECT_EQ(poDefn->GetFieldDefn(poDefn->GetFieldIndex("pop"))->GetType(),
              ZFTInteger);
    EXPECT_EQ(poDefn->GetFieldDefn(poDefn->GetFieldIndex("area"))->GetType(),
              ZFTReal);
    FeaturePtr poFeature(poDS->GetLayer(1)->GetFeature(1));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger("pop"), 6);
    EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble("area"), 2.5);
}

TEST(TopoJSON, ArcDecoding)
{
    struct ArcCase
    {
        const char *pszLabel;
        const char *pszTransform;  // "" for none
        const char *pszArcs;
        const char *pszObject;
        const char *pszWKT;
    };
    const std::vector<ArcCase> asCases = {
        {"delta decoding with scale and translate",
         R"("transform": {"scale": [0.5, 0.5], "translate": [10, 20]},)",
         "[[[0, 0], [2, 0], [0, 2]]]", R"({"type": "LineString", "arcs": [0]})",
         "LINESTRING (10 20,11 20,11 21)"},
        {"points are scaled but not delta-decoded",
         R"("transform": {"scale": [2, 3], "translate": [1, 1]},)", "[]",
         R"({"type": "MultiPoint", "coordinates": [[1, 1], [1, 1]]})",
         "MULTIPOINT ((3 4),(3 4))"},
        {"no transform: absolute positions", "", "[[[0, 0], [2, 0], [0, 2]]]",
         R"({"type": "LineString", "arcs": [0]})", "LINESTRING (0 0,2 0,0 2)"},
        {"transform of the wrong shape keeps the defaults",
         R"("transform": {"scale": [2], "translate": "x"},)",
         "[[[0, 0], [2, 0]]]", R"({"type": "LineString", "arcs": [0]})",
         "LINESTRING (0 0,2 0)"},
        {"joined arcs share their vertex", "",
         "[[[0, 0], [1, 0]], [[1, 0], [1, 1]]]",
         R"({"type": "LineString", "arcs": [0, 1]})",
         "LINESTRING (0 0,1 0,1 1)"},
        {"reversed arc drops its shared last position", "",
         "[[[0, 0], [1, 0]], [[1, 1], [1, 0]]]",
         R"({"type": "LineString", "arcs": [0, -2]})",
         "LINESTRING (0 0,1 0,1 1)"},
        {"out of range and non-integer indices are ignored", "",
         "[[[0, 0], [1, 0]]]",
         R"({"type": "LineString", "arcs": [5, 0, "x", -9, 1.5]})",
         "LINESTRING (0 0,1 0)"},
        {"malformed positions are skipped", "",
         "[[[0, 0], [1], [2, 2, 2], \"x\", [3, 3]]]",
         R"({"type": "LineString", "arcs": [0]})", "LINESTRING (0 0,3 3)"},
        {"ring of 3 distinct positions is closed and kept", "",
         "[[[0, 0], [1, 0], [1, 1]]]", R"({"type": "Polygon", "arcs": [[0]]})",
         "POLYGON ((0 0,1 0,1 1,0 0))"},
        {"ring of 2 distinct positions is dropped", "",
         "[[[0, 0], [1, 0]]]", R"({"type": "Polygon", "arcs": [[0]]})",
         "POLYGON EMPTY"},
        {"empty polygons leave a multipolygon", "",
         "[[[0, 0], [1, 0], [1, 1]], [[5, 5], [6, 6]]]",
         R"({"type": "MultiPolygon", "arcs": [[[1]], [[0]], 3]})",
         "MULTIPOLYGON (((0 0,1 0,1 1,0 0)))"},
        {"multilinestring of two arc lists", "",
         "[[[0, 0], [1, 0]], [[5, 5], [6, 6]]]",
         R"({"type": "MultiLineString", "arcs": [[0], [-2]]})",
         "MULTILINESTRING ((0 0,1 0),(6 6,5 5))"},
        {"point that is not two numbers is empty", "", "[]",
         R"({"type": "Point", "coordinates": [1, 2, 3]})", "POINT EMPTY"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        ErrorCatcher oCatcher;
        auto poDS = OpenTopo(std::string("{\"type\": \"Topology\", ") +
                             sCase.pszTransform + "\"arcs\": " + sCase.pszArcs +
                             ", \"objects\": {\"o\": " + sCase.pszObject + "}}");
        ASSERT_NE(poDS, nullptr);
        const auto aoRows = ReadAll(poDS.get());
        ASSERT_EQ(aoRows.size(), 1U);
        EXPECT_EQ(aoRows[0].osWKT, sCase.pszWKT);
        if (strcmp(sCase.pszWKT, "POLYGON EMPTY") == 0)
        {
            EXPECT_TRUE(oCatcher.Has("Discarding polygon ring made of 3 points",
                                     QE_Debug));
        }
    }
}

TEST(TopoJSON, ObjectsAsArrayAndUnusableDocuments)
{
    {
        auto poDS = OpenWith(
            R"(TopoJSON:{"type": "Topology", "arcs": [],
               "objects": [{"type": "Point", "coordinates": [1, 2], "id": 3},
                           {"type": "Nothing"}, 5]})",
            "TopoJSON");
        ASSERT_NE(poDS, nullptr);
        const std::vector<Row> aoExpected = {{"TopoJSON", "3", "POINT (1 2)"}};
        EXPECT_EQ(ReadAll(poDS.get()), aoExpected);
    }
    for (const char *pszDoc :
         {R"({"type": "Topology", "objects": {}})",
          R"({"type": "Topology", "arcs": {}, "objects": {}})",
          R"({"type": "Topology", "arcs": []})",
          R"({"type": "Topology", "arcs": [], "objects": []})"})
    {
        SCOPED_TRACE(pszDoc);
        ErrorCatcher oCatcher;
        EXPECT_EQ(OpenWith(std::string("TopoJSON:") + pszDoc, "TopoJSON"),
                  nullptr);
    }
    {
        // Objects without their arcs or coordinates give no feature; a
        // non-array member of a MultiLineString gives an empty line.
        auto poDS = OpenWith(
            R"(TopoJSON:{"type": "Topology", "arcs": [[[0, 0], [1, 0]]],
               "objects": {"a": {"type": "Polygon"},
                           "b": {"type": "MultiLineString", "arcs": [[0], 4]}}})",
            "TopoJSON");
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        ASSERT_EQ(poLayer->GetFeatureCount(), 1);
        FeaturePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_STREQ(poFeature->GetFieldAsString("id"), "b");
        const auto *poMLS = poFeature->GetGeometryRef()->toMultiLineString();
        ASSERT_EQ(poMLS->getNumGeometries(), 2);
        EXPECT_EQ(poMLS->getGeometryRef(0)->getNumPoints(), 2);
        EXPECT_TRUE(poMLS->getGeometryRef(1)->IsEmpty());
    }
}

TEST(TopoJSON, QuantizedArcsAgreeWithPythonReference)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("json shapely");
    // An independent decoder of quantized, delta-encoded arcs (the
    // published TopoJSON rules) gives the reference geometries.
    const std::string osScript = R"PY(
import json, random
from shapely.geometry import LineString, Polygon, MultiPolygon
random.seed(7)
scale = [0.001, 0.002]; translate = [-5.5, 40.25]
def rand_arc(n):
  pts = [[random.randint(0, 9999), random.randint(0, 9999)]]
  for _ in range(n - 1):
    pts.append([random.randint(-300, 300), random.randint(-300, 300)])
  return pts
arcs = [rand_arc(5), rand_arc(4), rand_arc(6), rand_arc(3)]
def decode(i):
  rev = i < 0
  a = arcs[~i if rev else i]
  x = y = 0; out = []
  for dx, dy in a:
    x += dx; y += dy
    out.append((x * scale[0] + translate[0], y * scale[1] + translate[1]))
  return out[::-1] if rev else out
def join(idx):
  pts = []
  for i in idx:
    seg = decode(i)
    pts.extend(seg[1:] if pts else seg)
  return pts
# make arcs 1 start where arc 0 ends so that [0, 1] is a true join
x = y = 0
for dx, dy in arcs[0]: x += dx; y += dy
x1 = y1 = 0
arcs[1][0] = [x, y]
objs = {'l1': {'type': 'LineString', 'arcs': [0, 1]},
        'l2': {'type': 'LineString', 'arcs': [-3]},
        'l3': {'type': 'LineString', 'arcs': [2, 3]}}
refs = {'l1': LineString(join([0, 1])), 'l2': LineString(join([-3])),
        'l3': LineString(join([2, 3]))}
topo = {'type': 'Topology', 'transform': {'scale': scale, 'translate': translate},
        'arcs': arcs, 'objects': objs}
print(json.dumps(topo))
print('|'.join(k + '=' + refs[k].wkt for k in objs))
)PY";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    const size_t nLF = osOut.find('\n');
    std::string osRefs = osOut.substr(nLF + 1);
    while (!osRefs.empty() && osRefs.back() == '\n')
        osRefs.pop_back();
    auto poDS = OpenTopo(osOut.substr(0, nLF));
    ASSERT_NE(poDS, nullptr);
    std::string osGot;
    for (const Row &oRow : ReadAll(poDS.get()))
        osGot += (osGot.empty() ? "" : "|") + oRow.osId + "=" + oRow.osWKT;
    const std::string osCheck =
        "from shapely import wkt\n"
        "def parse(s):\n"
        "  return dict((kv.split('=')[0], wkt.loads(kv.split('=')[1])) for kv "
        "in s.split('|'))\n"
        "got = parse(r'''" + osGot + "''')\n"
        "ref = parse(r'''" + osRefs + "''')\n"
        "assert sorted(got) == sorted(ref), (sorted(got), sorted(ref))\n"
        "for k in ref:\n"
        "  assert len(got[k].coords) == len(ref[k].coords), (k, got[k].wkt, ref[k].wkt)\n"
        "  assert got[k].equals_exact(ref[k], 1e-9), (k, got[k].wkt, ref[k].wkt)\n"
        "print('OK')\n";
    ASSERT_TRUE(voxatest::RunPythonScript(osCheck, osOut)) << osOut;
    EXPECT_EQ(osOut, "OK\n");
}
