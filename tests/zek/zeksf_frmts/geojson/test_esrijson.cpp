// ESRI JSON feature sets, written here from the published format of the
// ESRI REST query answers, and single ESRI JSON geometries.
#include "jsonfamily_test_helpers.h"

#include "zek_api.h"

using namespace geojsontest;

namespace
{

const char *const POINT_SET = R"({
  "displayFieldName": "name",
  "fieldAliases": {"OBJECTID": "OBJECTID", "val": "Value", "name": "Name"},
  "geometryType": "esriGeometryPoint",
  "spatialReference": {"wkid": 102100, "latestWkid": 3857},
  "fields": [
    {"name": "OBJECTID", "type": "esriFieldTypeOID", "alias": "OBJECTID"},
    {"name": "val", "type": "esriFieldTypeDouble", "alias": "Value"},
    {"name": "name", "type": "esriFieldTypeString", "alias": "Name",
     "length": 25}
  ],
  "features": [
    {"attributes": {"OBJECTID": 11, "val": 1.5, "name": "first"},
     "geometry": {"x": 100.5, "y": 200.25}},
    {"attributes": {"OBJECTID": 12, "val": null, "name": "second",
                    "unknown": 3},
     "geometry": {"x": -1, "y": -2, "z": 7}}
  ]
})";

}  // namespace

TEST(ESRIJSON, PointSetWithObjectIdsAndSpatialReference)
{
    const std::string osPath = MemPath("roads.json");
    WriteFile(osPath, POINT_SET);
    auto poDS = OpenWith(osPath, nullptr);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "ESRIJSON");
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_STREQ(poLayer->GetName(), "roads");
    EXPECT_EQ(poLayer->GetGeomType(), wkbPoint);
    EXPECT_STREQ(poLayer->GetFIDColumn(), "OBJECTID");
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 3);
    EXPECT_EQ(poDefn->GetFieldDefn(0)->GetType(), ZFTInteger);
    EXPECT_EQ(poDefn->GetFieldDefn(1)->GetType(), ZFTReal);
    EXPECT_EQ(poDefn->GetFieldDefn(2)->GetType(), ZFTString);
    EXPECT_EQ(poDefn->GetFieldDefn(2)->GetWidth(), 25);
    // "latestWkid" wins over "wkid".
    ASSERT_NE(poLayer->GetSpatialRef(), nullptr);
    EXPECT_STREQ(poLayer->GetSpatialRef()->GetAuthorityCode(nullptr), "3857");

    std::vector<std::string> aosGot;
    for (auto &&poFeature : poLayer)
        aosGot.push_back(std::to_string(poFeature->GetFID()) + "|" +
                         poFeature->GetFieldAsString(1) + "|" +
                         poFeature->GetFieldAsString(2) + "|" +
                         WKT(poFeature.get()));
    const std::vector<std::string> aosExpected = {
        "11|1.5|first|POINT (100.5 200.25)", "12||second|POINT Z (-1 -2 7)"};
    EXPECT_EQ(aosGot, aosExpected);

    // Read only.
    ErrorCatcher oCatcher;
    EXPECT_EQ(OpenWith(osPath, "ESRIJSON", true), nullptr);
    EXPECT_TRUE(oCatcher.Has("Update of ESRIJSON not supported", QE_Failure));
}

TEST(ESRIJSON, SchemaVariants)
{
    struct SchemaCase
    {
        const char *pszLabel;
        const char *pszDoc;
        int nLayers;
        ZEKwkbGeometryType eGeomType;
        std::vector<std::string> aosFields;
        const char *pszError;
    };
    const std::vector<SchemaCase> asCases = {
        {"aliases only",
         R"({"geometryType": "esriGeometryPolyline", "fieldAliases": {"b": "B",
            "a": "A"}, "features": [{"attributes": {"a": 5, "b": "x"},
            "geometry": {"paths": [[[0, 0], [1, 1]]]}}]})",
         1, wkbLineString, {"b", "a"}, nullptr},
        {"entry without type",
         R"({"geometryType": "esriGeometryPoint", "fields": [{"name": "a"}],
            "features": []})",
         0, wkbUnknown, {}, "Layer schema generation failed."},
        {"no fields at all",
         R"({"geometryType": "esriGeometryPoint", "features": []})", 0,
         wkbUnknown, {}, "Missing 'fields' member."},
        {"no features",
         R"({"geometryType": "esriGeometryPoint", "fields": []})", 0,
         wkbUnknown, {}, "Missing 'features' member."},
        {"no geometry type nor reference",
         R"({"fields": [{"name": "a", "type": "esriFieldTypeInteger"}],
            "features": [{"attributes": {"a": 1},
                          "geometry": {"x": 1, "y": 2}}]})",
         1, wkbNone, {"a"}, nullptr},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        ErrorCatcher oCatcher;
        auto poDS = OpenWith(std::string("ESRIJSON:") + sCase.pszDoc,
                             "ESRIJSON");
        if (sCase.pszError)
        {
            EXPECT_TRUE(oCatcher.Has(sCase.pszError, QE_Failure));
        }
        if (sCase.nLayers == 0)
        {
            EXPECT_EQ(poDS, nullptr);
            continue;
        }
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetLayerCount(), sCase.nLayers);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_STREQ(poLayer->GetName(), "ESRIJSON");
        EXPECT_EQ(poLayer->GetGeomType(), sCase.eGeomType);
        std::vector<std::string> aosFields;
        for (int i = 0; i < poLayer->GetLayerDefn()->GetFieldCount(); ++i)
        {
            aosFields.push_back(
                poLayer->GetLayerDefn()->GetFieldDefn(i)->GetNameRef());
            EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldDefn(i)->GetType(),
                      sCase.eGeomType == wkbNone ? ZFTInteger : ZFTString);
        }
        EXPECT_EQ(aosFields, sCase.aosFields);
        FeaturePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        if (sCase.eGeomType == wkbNone)
        {
            EXPECT_EQ(poFeature->GetGeometryRef(), nullptr);
        }
    }
}

TEST(ESRIJSON, Geometries)
{
    struct GeomCase
    {
        const char *pszJSON;
        const char *pszWKT;  // null: no geometry
        const char *pszReport;
    };
    const std::vector<GeomCase> asCases = {
        {R"({"x": 1, "y": 2})", "POINT (1 2)", nullptr},
        {R"({"x": 1, "y": 2, "z": 3, "m": 4})", "POINT Z (1 2 3)", nullptr},
        {R"({"x": 1})", nullptr, "Missing 'y' member."},
        {R"({"x": "a", "y": 2})", nullptr,
         "Invalid 'x' coordinate. Type is not double or integer for '\"a\"'."},
        {R"({"paths": [[[0, 0], [1, 1]]]})", "LINESTRING (0 0,1 1)", nullptr},
        {R"({"paths": [[[0, 0], [1, 1]], [[2, 2], [3, 3, 3]]]})",
         "MULTILINESTRING Z ((0 0 0,1 1 0),(2 2 0,3 3 3))", nullptr},
        {R"({"paths": []})", "LINESTRING EMPTY", nullptr},
        {R"({"paths": 3})", nullptr, "Invalid 'paths' member."},
        {R"({"paths": [[[0, 0, 5], [1, 1, 6]]]})", "LINESTRING Z (0 0 5,1 1 6)",
         nullptr},
        {R"({"hasM": true, "paths": [[[0, 0, 5], [1, 1, 6]]]})",
         "LINESTRING M (0 0 5,1 1 6)", nullptr},
        {R"({"hasM": false, "paths": [[[0, 0, 5, 7], [1, 1, 6, 8]]]})",
         "LINESTRING ZM (0 0 5 7,1 1 6 8)", nullptr},
        {R"({"paths": [[[0, 0, 1, 2, 3]]]})", nullptr,
         "got an unexpected array object."},
        {R"({"paths": [3]})", nullptr, "LineString: got non-array object."},
        {R"({"rings": [[[0, 0], [0, 10], [10, 10], [10, 0], [0, 0]],
                       [[2, 2], [4, 2], [4, 4], [2, 4], [2, 2]]]})",
         "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))", nullptr},
        {R"({"rings": [[[0, 0], [0, 1], [1, 1], [0, 0]],
                       [[5, 5], [5, 6], [6, 6], [5, 5]]]})",
         "MULTIPOLYGON (((0 0,0 1,1 1,0 0)),((5 5,5 6,6 6,5 5)))", nullptr},
        {R"({"rings": []})", "POLYGON EMPTY", nullptr},
        {R"({"rings": [1]})", nullptr, "Polygon: got non-array object."},
        {R"({"points": [[1, 2], [3, 4]]})", "MULTIPOINT ((1 2),(3 4))",
         nullptr},
        {R"({"hasM": true, "points": [[1, 2, 9]]})", "MULTIPOINT M ((1 2 9))",
         nullptr},
        {R"({"points": []})", "MULTIPOINT EMPTY", nullptr},
        {R"({"points": {}})", nullptr, "Invalid 'points' member."},
        {R"({"other": 1})", nullptr, nullptr},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszJSON);
        ErrorCatcher oCatcher;
        ZEKGeometryH hGeom = ZEK_G_CreateGeometryFromEsriJson(sCase.pszJSON);
        if (sCase.pszWKT == nullptr)
        {
            EXPECT_EQ(hGeom, nullptr) << WKT(ZEKGeometry::FromHandle(hGeom));
        }
        else
        {
            EXPECT_EQ(WKT(ZEKGeometry::FromHandle(hGeom)), sCase.pszWKT);
        }
        if (sCase.pszReport)
        {
            EXPECT_TRUE(oCatcher.Has(sCase.pszReport, QE_Failure) ||
                        oCatcher.Has(sCase.pszReport, QE_Debug))
                << sCase.pszReport;
        }
        ZEK_G_DestroyGeometry(hGeom);
    }
    EXPECT_EQ(ZEK_G_CreateGeometryFromEsriJson(nullptr), nullptr);
    ErrorCatcher oCatcher;
    EXPECT_EQ(ZEK_G_CreateGeometryFromEsriJson("{\"x\": "), nullptr);
}

TEST(ESRIJSON, InvalidGeometryLeavesFeatureWithoutGeometry)
{
    ErrorCatcher oCatcher;
    auto poDS = OpenWith(
        R"(ESRIJSON:{"geometryType": "esriGeometryPolyline",
          "fields": [{"name": "id", "type": "esriFieldTypeInteger"}],
          "features": [
            {"attributes": {"id": 1}, "geometry": {"paths": [[[0, 0, 1, 2, 3]]]}},
            {"attributes": {"id": 2}, "geometry": null},
            {"attributes": {"id": 3}, "geometry": {"paths": [[[0, 0], [2, 2]]]}},
            "not a feature"]})",
        "ESRIJSON");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_EQ(poLayer->GetFeatureCount(), 3);
    std::vector<std::string> aosGot;
    for (auto &&poFeature : poLayer)
        aosGot.push_back(std::string(poFeature->GetFieldAsString("id")) + "|" +
                         WKT(poFeature.get()));
    const std::vector<std::string> aosExpected = {
        "1|(null)", "2|(null)", "3|LINESTRING (0 0,2 2)"};
    EXPECT_EQ(aosGot, aosExpected);
}

TEST(ESRIJSON, WktSpatialReferenceIsMatchedToTheRegistry)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(32631), ZEKERR_NONE);
    char *pszWKT = nullptr;
    oSRS.exportToWkt(&pszWKT);
    JsonHolder oDoc(json_object_new_object());
    json_object *poSR = json_object_new_object();
    json_object_object_add(poSR, "wkt", json_object_new_string(pszWKT));
    VUQFree(pszWKT);
    json_object_object_add(oDoc.p, "spatialReference", poSR);
    json_object_object_add(oDoc.p, "geometryType",
                           json_object_new_string("esriGeometryPoint"));
    json_object_object_add(oDoc.p, "fields", json_object_new_array());
    json_object_object_add(oDoc.p, "features", json_object_new_array());
    auto poDS = OpenWith("ESRIJSON:" + oDoc.Text(), "ESRIJSON");
    ASSERT_NE(poDS, nullptr);
    const ZEKSpatialReference *poLayerSRS = poDS->GetLayer(0)->GetSpatialRef();
    ASSERT_NE(poLayerSRS, nullptr);
    EXPECT_STREQ(poLayerSRS->GetAuthorityCode(nullptr), "32631");
}

TEST(ESRIJSON, AgreesWithShapelyOnPolygons)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("json shapely");
    // Rings with holes and separate outer rings, written as ESRI JSON by an
    // independent script; shapely says what polygons the rings make.
    const std::string osScript = R"PY(
import json
from shapely.geometry import Polygon, MultiPolygon
shapes = [
  Polygon([(0,0),(0,10),(10,10),(10,0)], [[(1,1),(3,1),(3,3),(1,3)], [(5,5),(8,5),(8,8),(5,8)]]),
  MultiPolygon([Polygon([(0,0),(0,1),(1,1),(1,0)]), Polygon([(20,20),(20,30),(30,30),(30,20)], [[(22,22),(24,22),(24,24),(22,24)]])]),
]
feats = []
for i, s in enumerate(shapes):
  rings = []
  for p in (s.geoms if hasattr(s, 'geoms') else [s]):
    rings.append([list(c) for c in p.exterior.coords])
    for h in p.interiors:
      rings.append([list(c) for c in h.coords])
  feats.append({'attributes': {'i': i}, 'geometry': {'rings': rings}})
print(json.dumps({'geometryType': 'esriGeometryPolygon',
                  'fields': [{'name': 'i', 'type': 'esriFieldTypeInteger'}],
                  'features': feats}))
print('|'.join(s.wkt for s in shapes))
)PY";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    const size_t nLF = osOut.find('\n');
    const std::string osDoc = osOut.substr(0, nLF);
    std::string osRefs = osOut.substr(nLF + 1);
    while (!osRefs.empty() && osRefs.back() == '\n')
        osRefs.pop_back();

    auto poDS = OpenWith("ESRIJSON:" + osDoc, "ESRIJSON");
    ASSERT_NE(poDS, nullptr);
    std::string osGot;
    for (auto &&poFeature : poDS->GetLayer(0))
        osGot += (osGot.empty() ? "" : "|") + WKT(poFeature.get());

    const std::string osCheck =
        "from shapely import wkt\n"
        "got = r'''" + osGot + "'''.split('|')\n"
        "ref = r'''" + osRefs + "'''.split('|')\n"
        "assert len(got) == len(ref), (got, ref)\n"
        "for g, r in zip(got, ref):\n"
        "  g = wkt.loads(g); r = wkt.loads(r)\n"
        "  assert g.geom_type == r.geom_type, (g.wkt, r.wkt)\n"
        "  assert g.equals(r), (g.wkt, r.wkt)\n"
        "print('OK')\n";
    ASSERT_TRUE(voxatest::RunPythonScript(osCheck, osOut)) << osOut;
    EXPECT_EQ(osOut, "OK\n");
}
