// GeoJSON geometry objects and "crs" members read into geometries and
// spatial references; the JSON helpers (parsing, exact and path lookups).
#include "geojson_test_helpers.h"

#include "zek_api.h"

using namespace geojsontest;

namespace
{

std::unique_ptr<ZEKGeometry> Read(const char *pszJSON)
{
    JsonHolder oObj(pszJSON);
    return std::unique_ptr<ZEKGeometry>(ZEKGeoJSONReadGeometry(oObj.p));
}

std::string Wkt(const ZEKGeometry *poGeom)
{
    char *pszWKT = nullptr;
    poGeom->exportToWkt(&pszWKT, wkbVariantIso);
    std::string osRet = pszWKT ? pszWKT : "";
    VUQFree(pszWKT);
    return osRet;
}

}  // namespace

TEST(GeoJSONGeometry, ReadsEveryKindLeniently)
{
    struct Case
    {
        const char *pszJSON;
        const char *pszWKT; /* null: no geometry expected */
        const char *pszMessage;
        QOXErr eClass;
    };
    const Case asCases[] = {
        {R"({"type":"point","coordinates":[1,2]})", "POINT (1 2)", nullptr,
         QE_None},
        {R"({"TYPE":"Point","Coordinates":[1,2,3,4]})", "POINT Z (1 2 3)",
         nullptr, QE_None},
        {R"({"type":"Point","coordinates":[1]})", nullptr,
         "Invalid coord dimension. At least 2 dimensions must be present.",
         QE_Debug},
        {R"({"type":"Point","coordinates":[1,"a"]})", nullptr,
         "Invalid 'y' coordinate. Type is not double or integer for '\"a\"'.",
         QE_Failure},
        {R"({"type":"Point","coordinates":[null,2]})", nullptr,
         "Point: got null object for x.", QE_Debug},
        {R"({"type":"Point"})", nullptr,
         "Invalid Point object. Missing 'coordinates' member.", QE_Failure},
        {R"({"type":"Point","coordinates":null})", nullptr,
         "Invalid Point object. Missing 'coordinates' member.", QE_Failure},
        {R"({"type":1,"coordinates":[1,2]})", nullptr,
         "Unsupported geometry type detected. Feature gets NULL geometry "
         "assigned.",
         QE_Debug},
        {R"({"type":"Feature","geometry":null})", nullptr,
         "Unsupported geometry type detected.", QE_Debug},
        {R"({"type":"LineString","coordinates":[]})", "LINESTRING EMPTY",
         nullptr, QE_None},
        {R"({"type":"LineString","coordinates":[[0,0],[1,1,5]]})",
         "LINESTRING Z (0 0 0,1 1 5)", nullptr, QE_None},
        {R"({"type":"LineString","coordinates":[[0,0],null]})", nullptr,
         "LineString: got null object.", QE_Debug},
        {R"({"type":"LineString","coordinates":[[0,0],[1]]})", nullptr,
         "LineString: raw point parsing failure.", QE_Debug},
        {R"({"type":"LineString","coordinates":5})", nullptr, nullptr,
         QE_None},
        {R"({"type":"LineString"})", nullptr,
         "Invalid LineString object. Missing 'coordinates' member.",
         QE_Failure},
        {R"({"type":"Polygon","coordinates":[]})", nullptr, nullptr, QE_None},
        {R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]})",
         "POLYGON ((0 0,1 0,1 1,0 0))", nullptr, QE_None},
        {R"({"type":"Polygon","coordinates":[[[0,0],null,[0,0]]]})", nullptr,
         "LinearRing: got null object.", QE_Debug},
        {R"({"type":"Polygon","coordinates":[[[0,0],[4,0],[4,4],[0,0]],)"
         R"([[1,1],[1]],[[2,2],[3,2],[2,3],[2,2]]]})",
         "POLYGON ((0 0,4 0,4 4,0 0),(2 2,3 2,2 3,2 2))",
         "LinearRing: raw point parsing failure.", QE_Debug},
        {R"({"type":"Polygon"})", nullptr,
         "Invalid Polygon object. Missing 'coordinates' member.", QE_Failure},
        {R"({"type":"MultiPoint","coordinates":[[1,2],[3]]})", nullptr,
         "LineString: raw point parsing failure.", QE_Debug},
        {R"({"type":"MultiPoint"})", nullptr,
         "Invalid MultiPoint object. Missing 'coordinates' member.",
         QE_Failure},
        {R"({"type":"MultiLineString","coordinates":[[[0,0],[1]],[[2,2],[3,3]]]})",
         "MULTILINESTRING ((2 2,3 3))", nullptr, QE_None},
        {R"({"type":"MultiLineString"})", nullptr,
         "Invalid MultiLineString object. Missing 'coordinates' member.",
         QE_Failure},
        {R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[0,0]]],[]]})",
         "MULTIPOLYGON (((0 0,1 0,0 0)))", nullptr, QE_None},
        {R"({"type":"MultiPolygon"})", nullptr,
         "Invalid MultiPolygon object. Missing 'coordinates' member.",
         QE_Failure},
        {R"({"type":"GeometryCollection","geometries":[null,)"
         R"({"type":"Point","coordinates":[1,2]},{"type":"Bogus"}]})",
         "GEOMETRYCOLLECTION (POINT (1 2))", "Skipping null sub-geometry",
         QE_Debug},
        {R"({"type":"GeometryCollection"})", nullptr,
         "Invalid GeometryCollection object. Missing 'geometries' member.",
         QE_Failure},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszJSON);
        ErrorCatcher oErrors;
        auto poGeom = Read(sCase.pszJSON);
        if (sCase.pszWKT)
        {
            ASSERT_NE(poGeom, nullptr);
            EXPECT_EQ(Wkt(poGeom.get()), sCase.pszWKT);
        }
        else
        {
            EXPECT_EQ(poGeom, nullptr);
        }
        if (sCase.pszMessage)
            EXPECT_TRUE(oErrors.Has(sCase.pszMessage, sCase.eClass));
        else
            EXPECT_FALSE(oErrors.HasAny(QE_Failure));
    }
}

TEST(GeoJSONGeometry, NullMembersBecomeEmptyMembers)
{
    auto poGeom = Read(
        R"({"type":"Polygon","coordinates":[null,[[0,0],[1,0],[0,0]]]})");
    ASSERT_NE(poGeom, nullptr);
    auto poPolygon = poGeom->toPolygon();
    ASSERT_NE(poPolygon->getExteriorRing(), nullptr);
    EXPECT_TRUE(poPolygon->getExteriorRing()->IsEmpty());
    ASSERT_EQ(poPolygon->getNumInteriorRings(), 1);
    EXPECT_EQ(poPolygon->getInteriorRing(0)->getNumPoints(), 3);

    struct Case
    {
        const char *pszJSON;
        int nMembers;
        int iEmpty;
    };
    const Case asCases[] = {
        {R"({"type":"MultiPoint","coordinates":[[1,2],null]})", 2, 1},
        {R"({"type":"MultiLineString","coordinates":[null,[[0,0],[1,1]]]})", 2,
         0},
        {R"({"type":"MultiPolygon","coordinates":[null]})", 1, 0},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszJSON);
        poGeom = Read(sCase.pszJSON);
        ASSERT_NE(poGeom, nullptr);
        auto poColl = poGeom->toGeometryCollection();
        ASSERT_EQ(poColl->getNumGeometries(), sCase.nMembers);
        for (int i = 0; i < sCase.nMembers; ++i)
            EXPECT_EQ(poColl->getGeometryRef(i)->IsEmpty() != 0,
                      i == sCase.iEmpty);
    }
}

TEST(GeoJSONGeometry, UnclosedRingFollowsTheRingCheck)
{
    {
        ErrorCatcher oErrors;
        auto poGeom =
            Read(R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]})");
        ASSERT_NE(poGeom, nullptr);
        EXPECT_EQ(Wkt(poGeom.get()), "POLYGON ((0 0,1 0,1 1))");
    }
    QOXConfigOptionSetter oRefuse("ZEK_GEOMETRY_ACCEPT_UNCLOSED_RING", "NO",
                                  false);
    ErrorCatcher oErrors;
    auto poGeom =
        Read(R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]})");
    ASSERT_NE(poGeom, nullptr);
    EXPECT_TRUE(poGeom->IsEmpty());
}

TEST(GeoJSONGeometry, SpatialReferenceOfObjectParentAndDefault)
{
    // No "crs": WGS 84 through the one-argument form; a null "crs": none.
    {
        auto poGeom = Read(R"({"type":"Point","coordinates":[1,2]})");
        ASSERT_NE(poGeom, nullptr);
        EXPECT_EQ(poGeom->getSpatialReference(),
                  ZEKSpatialReference::GetWGS84SRS());
        poGeom = Read(R"({"type":"Point","coordinates":[1,2],"crs":null})");
        ASSERT_NE(poGeom, nullptr);
        EXPECT_EQ(poGeom->getSpatialReference(), nullptr);
    }
    // A member with its own "crs" keeps it; the others take the
    // collection's.
    auto poGeom = Read(
        R"({"type":"GeometryCollection","crs":{"type":"EPSG","properties":{"code":32631}},)"
        R"("geometries":[{"type":"Point","coordinates":[1,2]},)"
        R"({"type":"Point","coordinates":[3,4],"crs":{"type":"name","properties":{"name":"EPSG:4258"}}}]})");
    ASSERT_NE(poGeom, nullptr);
    auto poColl = poGeom->toGeometryCollection();
    ASSERT_EQ(poColl->getNumGeometries(), 2);
    ASSERT_NE(poColl->getSpatialReference(), nullptr);
    EXPECT_STREQ(poColl->getSpatialReference()->GetAuthorityCode(nullptr),
                 "32631");
    EXPECT_EQ(poColl->getGeometryRef(0)->getSpatialReference(),
              poColl->getSpatialReference());
    ASSERT_NE(poColl->getGeometryRef(1)->getSpatialReference(), nullptr);
    EXPECT_STREQ(poColl->getGeometryRef(1)
                     ->getSpatialReference()
                     ->GetAuthorityCode(nullptr),
                 "4258");
}

TEST(GeoJSONGeometry, CRSMemberForms)
{
    struct Case
    {
        const char *pszCRS;
        const char *pszCode; /* null: no reference */
    };
    const Case asCases[] = {
        {R"({"type":"name","properties":{"name":"urn:ogc:def:crs:OGC:1.3:CRS84"}})",
         "4326"},
        {R"({"type":"NAME","properties":{"name":"EPSG:32632"}})", "32632"},
        {R"({"type":"EPSG","properties":{"code":4326}})", "4326"},
        {R"({"type":"ogc","properties":{"urn":"urn:ogc:def:crs:EPSG::2154"}})",
         "2154"},
        {R"({"type":"name"})", nullptr},
        {R"({"type":"name","properties":null})", nullptr},
        {R"({"type":"name","properties":{"name":null}})", nullptr},
        {R"({"type":"other","properties":{"name":"EPSG:4326"}})", nullptr},
        {R"({"properties":{"name":"EPSG:4326"}})", nullptr},
        {R"({"type":"name","properties":{"name":"not a crs"}})", nullptr},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszCRS);
        ErrorCatcher oErrors;
        const std::string osObj =
            std::string(R"({"type":"Point","crs":)") + sCase.pszCRS + "}";
        JsonHolder oObj(osObj.c_str());
        ZEKSpatialReference *poSRS = ZEKGeoJSONReadCRS(oObj.p);
        if (sCase.pszCode == nullptr)
        {
            EXPECT_EQ(poSRS, nullptr);
            continue;
        }
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), sCase.pszCode);
        EXPECT_EQ(poSRS->GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);
        // Axis nodes are stripped from geographic systems.
        if (poSRS->GetAttrNode("GEOGCS") && poSRS->IsGeographic())
        {
            EXPECT_EQ(poSRS->GetAttrNode("GEOGCS")->FindChild("AXIS"), -1);
        }
        poSRS->Release();
    }
}

TEST(GeoJSONGeometry, TextEntryPointsAndParseErrors)
{
    ErrorCatcher oErrors;
    EXPECT_EQ(ZEK_G_CreateGeometryFromJson(nullptr), nullptr);
    EXPECT_EQ(ZEK_G_CreateGeometryFromJson("{\"type\": \"Point\", "), nullptr);
    EXPECT_TRUE(oErrors.Has("JSON parsing error: ", QE_Failure));
    EXPECT_TRUE(oErrors.Has("(at offset ", QE_Failure));

    ZEKGeometryH hGeom = ZEK_G_CreateGeometryFromJson(
        R"({"type":"LineString","coordinates":[[1,2],[3,4]]})");
    ASSERT_NE(hGeom, nullptr);
    EXPECT_EQ(Wkt(ZEKGeometry::FromHandle(hGeom)), "LINESTRING (1 2,3 4)");
    ZEK_G_DestroyGeometry(hGeom);

    // The factory form honours a length shorter than the text.
    const char *pszText = R"({"type":"Point","coordinates":[5,6]}garbage)";
    std::unique_ptr<ZEKGeometry> poGeom(ZEKGeometryFactory::createFromGeoJson(
        pszText, static_cast<int>(strlen(pszText) - 7)));
    ASSERT_NE(poGeom, nullptr);
    EXPECT_EQ(Wkt(poGeom.get()), "POINT (5 6)");
}

TEST(GeoJSONGeometry, JSONHelpers)
{
    json_object *poObj = nullptr;
    EXPECT_FALSE(ZEKJSonParse("{}", nullptr));
    {
        ErrorCatcher oErrors;
        EXPECT_FALSE(ZEKJSonParse("[1,", &poObj, false));
        EXPECT_EQ(poObj, nullptr);
        EXPECT_FALSE(oErrors.HasAny(QE_Failure));
        EXPECT_FALSE(ZEKJSonParse(nullptr, &poObj, true));
    }
    ASSERT_TRUE(ZEKJSonParse(R"({"a":{"b":{"c":3}},"n":1,"A":2})", &poObj));
    JsonHolder oHolder(poObj);
    EXPECT_EQ(json_object_get_int(QOX_json_object_object_get(poObj, "A")), 2);
    EXPECT_EQ(QOX_json_object_object_get(poObj, "x"), nullptr);
    EXPECT_EQ(json_object_get_int(json_ex_get_object_by_path(poObj, "a.b.c")),
              3);
    EXPECT_EQ(json_object_get_type(json_ex_get_object_by_path(poObj, "a.b")),
              json_type_object);
    EXPECT_EQ(json_ex_get_object_by_path(poObj, "n.b"), nullptr);
    EXPECT_EQ(json_ex_get_object_by_path(poObj, "a.x"), nullptr);
    EXPECT_EQ(json_ex_get_object_by_path(poObj, ""), nullptr);
    EXPECT_EQ(json_ex_get_object_by_path(poObj, nullptr), nullptr);
    // Structural lookups ignore case and take the first match.
    EXPECT_EQ(json_object_get_int(ZEKGeoJSONFindMemberValue(poObj, "a")),
              json_object_get_int(QOX_json_object_object_get(poObj, "a")));
    JsonHolder oTwo(R"({"Type":"Point","type":"LineString"})");
    EXPECT_EQ(ZEKGeoJSONGetType(oTwo.p), GeoJSONObjectType::Point);
    JsonHolder oNullType(R"({"type":null})");
    EXPECT_EQ(ZEKGeoJSONGetType(oNullType.p), GeoJSONObjectType::Unknown);
    EXPECT_EQ(ZEKGeoJSONGetType(nullptr), GeoJSONObjectType::Unknown);
}
