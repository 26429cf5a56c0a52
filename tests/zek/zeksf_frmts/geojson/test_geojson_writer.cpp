// Geometries and features written as GeoJSON: number formatting, RFC 7946
// winding and bounding boxes, identifiers, native data, and the text entry
// points.
#include "geojson_test_helpers.h"

#include "qox_json_double_priv.h"
#include "zek_api.h"

using namespace geojsontest;

namespace
{

std::unique_ptr<ZEKGeometry> FromWkt(const char *pszWKT)
{
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom);
    return std::unique_ptr<ZEKGeometry>(poGeom);
}

std::string GeomText(const char *pszWKT, const ZEKGeoJSONWriteOptions &oOpts)
{
    auto poGeom = FromWkt(pszWKT);
    json_object *poObj = ZEKGeoJSONWriteGeometry(poGeom.get(), oOpts);
    if (poObj == nullptr)
        return "(none)";
    JsonHolder oHolder(poObj);
    return oHolder.Text();
}

std::string FeatureText(const ZEKFeature &oFeature,
                        const ZEKGeoJSONWriteOptions &oOpts)
{
    JsonHolder oHolder(GeoJSONFeatureToJson(&oFeature, oOpts));
    return oHolder.Text();
}

}  // namespace

TEST(GeoJSONWriter, GeometriesAndNumbers)
{
    ZEKGeoJSONWriteOptions oDefault;
    ZEKGeoJSONWriteOptions oDecimals3;
    oDecimals3.nDecimals = 3;
    ZEKGeoJSONWriteOptions oFigures5;
    oFigures5.nSignificantFigures = 5;
    struct Case
    {
        const char *pszWKT;
        const ZEKGeoJSONWriteOptions *poOpts;
        const char *pszExpected;
    };
    const Case asCases[] = {
        {"POINT (2 3)", &oDefault,
         R"({"type":"Point","coordinates":[2.0,3.0]})"},
        {"POINT (1.23456 0.1)", &oDecimals3,
         R"({"type":"Point","coordinates":[1.235,0.1]})"},
        {"POINT (123.456789 1e60)", &oFigures5,
         R"({"type":"Point","coordinates":[123.46,1e+60]})"},
        {"POINT (0.1 1e60)", &oDefault,
         R"({"type":"Point","coordinates":[0.1,9.99999999999999949e+59]})"},
        {"POINT Z (1 2 3)", &oDefault,
         R"({"type":"Point","coordinates":[1.0,2.0,3.0]})"},
        {"POINT M (1 2 3)", &oDefault,
         R"({"type":"Point","coordinates":[1.0,2.0]})"},
        {"POINT EMPTY", &oDefault, "(none)"},
        {"LINESTRING EMPTY", &oDefault,
         R"({"type":"LineString","coordinates":[]})"},
        {"POLYGON EMPTY", &oDefault, R"({"type":"Polygon","coordinates":[]})"},
        {"MULTIPOINT ((1 2),(3 4))", &oDefault,
         R"({"type":"MultiPoint","coordinates":[[1.0,2.0],[3.0,4.0]]})"},
        {"MULTIPOINT ((1 2),EMPTY)", &oDefault, "(none)"},
        {"MULTILINESTRING ((0 0,1 1))", &oDefault,
         R"({"type":"MultiLineString","coordinates":[[[0.0,0.0],[1.0,1.0]]]})"},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)))", &oDefault,
         R"({"type":"MultiPolygon","coordinates":[[[[0.0,0.0],[1.0,0.0],[1.0,1.0],[0.0,0.0]]]]})"},
        {"GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1))", &oDefault,
         R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1.0,2.0]},{"type":"LineString","coordinates":[[0.0,0.0],[1.0,1.0]]}]})"},
        {"GEOMETRYCOLLECTION (POINT (1 2),POINT EMPTY)", &oDefault,
         R"({"type":"GeometryCollection","geometries":null})"},
        {"CIRCULARSTRING (0 0,1 1,2 0)", &oDefault, "(none)"},
        {"LINESTRING (0 0,nan 1)", &oDefault, "(none)"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszWKT);
        ErrorCatcher oErrors;
        EXPECT_EQ(GeomText(sCase.pszWKT, *sCase.poOpts), sCase.pszExpected);
    }
    ErrorCatcher oErrors;
    GeomText("CIRCULARSTRING (0 0,1 1,2 0)", oDefault);
    EXPECT_TRUE(oErrors.Has("ZEK geometry type unsupported as a GeoJSON "
                            "geometry detected. Feature gets NULL geometry "
                            "assigned.",
                            QE_Failure));
}

TEST(GeoJSONWriter, NumberConstructors)
{
    struct Case
    {
        json_object *poObj;
        const char *pszExpected;
    };
    const Case asCases[] = {
        {json_object_new_double_with_precision(2, 3), "2.0"},
        {json_object_new_double_with_precision(1.23456, 3), "1.235"},
        {json_object_new_double_with_precision(-0.5, -1), "-0.5"},
        {json_object_new_double_with_significant_figures(0.30000000000000004,
                                                         -1),
         "0.3"},
        {json_object_new_double_with_significant_figures(5, -1), "5.0"},
        {NewFloat32Number(0.1f, 8), "0.1"},
        {NewFloat32Number(std::numeric_limits<float>::quiet_NaN(), 8), "NaN"},
    };
    for (const auto &sCase : asCases)
    {
        JsonHolder oHolder(sCase.poObj);
        EXPECT_EQ(oHolder.Text(), sCase.pszExpected);
    }
}

TEST(GeoJSONWriter, RFC7946WindingAndAntimeridianBBox)
{
    ZEKGeoJSONWriteOptions oRFC;
    oRFC.ApplyRFC7946();
    EXPECT_EQ(oRFC.nDecimals, 7);
    // Clockwise exterior and counterclockwise hole are both reversed.
    EXPECT_EQ(
        GeomText("POLYGON ((0 0,0 4,4 4,4 0,0 0),(1 1,2 1,2 2,1 1))", oRFC),
        R"({"type":"Polygon","coordinates":[[[0.0,0.0],[4.0,0.0],[4.0,4.0],[0.0,4.0],[0.0,0.0]],[[1.0,1.0],[2.0,2.0],[2.0,1.0],[1.0,1.0]]]})");
    ZEKGeoJSONWriteOptions oDefault;
    EXPECT_EQ(GeomText("POLYGON ((0 0,0 1,1 1,0 0))", oDefault),
              R"({"type":"Polygon","coordinates":[[[0.0,0.0],[0.0,1.0],[1.0,1.0],[0.0,0.0]]]})");

    auto poGeom = FromWkt("MULTIPOLYGON (((170 0,180 0,180 1,170 0)),"
                          "((-180 0,-170 0,-170 1,-180 0)))");
    ZEKEnvelope3D sEnv = GeoJSONBBoxEnvelope(poGeom.get(), oRFC);
    EXPECT_EQ(sEnv.MinX, 170);
    EXPECT_EQ(sEnv.MaxX, -170);
    sEnv = GeoJSONBBoxEnvelope(poGeom.get(), oDefault);
    EXPECT_EQ(sEnv.MinX, -180);
    EXPECT_EQ(sEnv.MaxX, 180);

    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn("t");
    poDefn->Reference();
    {
        ZEKFeature oFeature(poDefn);
        oFeature.SetGeometryDirectly(poGeom.release());
        oRFC.bWriteBBox = true;
        JsonHolder oObj(GeoJSONFeatureToJson(&oFeature, oRFC));
        json_object *poBBox = QOX_json_object_object_get(oObj.p, "bbox");
        ASSERT_NE(poBBox, nullptr);
        ASSERT_EQ(json_object_array_length(poBBox), 4U);
        EXPECT_EQ(json_object_get_double(json_object_array_get_idx(poBBox, 0)),
                  170);
        EXPECT_EQ(json_object_get_double(json_object_array_get_idx(poBBox, 2)),
                  -170);
    }
    poDefn->Release();
}

TEST(GeoJSONWriter, FeaturesPropertiesAndIdentifiers)
{
    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn("t");
    poDefn->Reference();
    const struct
    {
        const char *pszName;
        ZEKFieldType eType;
        ZEKFieldSubType eSubType;
    } asFields[] = {
        {"i", ZFTInteger, ZFSTNone},        {"b", ZFTInteger, ZFSTBoolean},
        {"r", ZFTReal, ZFSTNone},           {"f", ZFTReal, ZFSTFloat32},
        {"s", ZFTString, ZFSTNone},         {"arr", ZFTString, ZFSTNone},
        {"badarr", ZFTString, ZFSTNone},    {"j", ZFTString, ZFSTJSON},
        {"il", ZFTIntegerList, ZFSTNone},   {"sl", ZFTStringList, ZFSTNone},
        {"d", ZFTDate, ZFSTNone},           {"dt", ZFTDateTime, ZFSTNone},
        {"n", ZFTString, ZFSTNone},         {"unset", ZFTString, ZFSTNone},
        {"nan", ZFTReal, ZFSTNone},
    };
    for (const auto &sField : asFields)
    {
        ZEKFieldDefn oField(sField.pszName, sField.eType);
        oField.SetSubType(sField.eSubType);
        poDefn->AddFieldDefn(&oField);
    }
    {
        ZEKFeature oFeature(poDefn);
        oFeature.SetFID(12);
        oFeature.SetField("i", 7);
        oFeature.SetField("b", 1);
        oFeature.SetField("r", 0.30000000000000004);
        oFeature.SetField("f", 0.1);
        oFeature.SetField("s", "a/b");
        oFeature.SetField("arr", "[1,2]");
        oFeature.SetField("badarr", "[1,2");
        oFeature.SetField("j", "{\"k\":true}");
        const int anList[] = {1, 2};
        oFeature.SetField(oFeature.GetFieldIndex("il"), 2, anList);
        const char *const apszList[] = {"x", "y", nullptr};
        oFeature.SetField("sl", apszList);
        oFeature.SetField("d", 2020, 1, 2);
        oFeature.SetField("dt", 2020, 1, 2, 3, 4, 5, 100);
        oFeature.SetFieldNull(oFeature.GetFieldIndex("n"));
        oFeature.SetField("nan", std::numeric_limits<double>::quiet_NaN());

        ZEKGeoJSONWriteOptions oOpts;
        ErrorCatcher oErrors;
        EXPECT_EQ(
            FeatureText(oFeature, oOpts),
            R"({"type":"Feature","id":12,"properties":{"i":7,"b":true,"r":0.3,)"
            R"("f":0.1,"s":"a\/b","arr":[1,2],"badarr":"[1,2","j":{"k":true},)"
            R"("il":[1,2],"sl":["x","y"],"d":"2020-01-02",)"
            R"("dt":"2020-01-02T03:04:05Z","n":null},"geometry":null})");
        EXPECT_LE(oErrors.Count("NaN of Infinity value found. Skipped",
                                QE_Warning),
                  1);

        oOpts.bAllowNonFinite = true;
        EXPECT_NE(FeatureText(oFeature, oOpts).find("\"nan\":NaN"),
                  std::string::npos);

        ZEKGeoJSONWriteOptions oStringId;
        const char *const apszIdOpts[] = {"ID_TYPE=String", nullptr};
        oStringId.ReadIDOptions(apszIdOpts);
        EXPECT_NE(FeatureText(oFeature, oStringId).find("\"id\":\"12\""),
                  std::string::npos);

        ZEKGeoJSONWriteOptions oIdField;
        const char *const apszIdField[] = {"ID_FIELD=s", nullptr};
        oIdField.ReadIDOptions(apszIdField);
        const std::string osText = FeatureText(oFeature, oIdField);
        EXPECT_NE(osText.find("\"id\":\"a\\/b\""), std::string::npos);
        EXPECT_EQ(osText.find("\"s\":"), std::string::npos);

        ZEKGeoJSONWriteOptions oIdFieldInt;
        const char *const apszIdFieldInt[] = {"ID_FIELD=i", "ID_TYPE=String",
                                              nullptr};
        oIdFieldInt.ReadIDOptions(apszIdFieldInt);
        EXPECT_NE(FeatureText(oFeature, oIdFieldInt).find("\"id\":\"7\""),
                  std::string::npos);
    }
    poDefn->Release();
}

TEST(GeoJSONWriter, NativeDataMembersAndPatchedPositions)
{
    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn("t");
    poDefn->Reference();
    ZEKFieldDefn oId("id", ZFTString);
    poDefn->AddFieldDefn(&oId);
    ZEKFieldDefn oA("a", ZFTInteger);
    poDefn->AddFieldDefn(&oA);
    {
        ZEKFeature oFeature(poDefn);
        oFeature.SetField("id", "abc");
        oFeature.SetField("a", 1);
        oFeature.SetGeometryDirectly(FromWkt("POINT Z (1 2 3)").release());
        oFeature.SetNativeMediaType("application/vnd.geo+json");
        oFeature.SetNativeData(
            R"({"type":"Feature","id":"abc","foreign":{"x":1},"properties":{},)"
            R"("geometry":{"type":"Point","coordinates":[1,2,3,4],"extra":true}})");
        ZEKGeoJSONWriteOptions oOpts;
        EXPECT_EQ(
            FeatureText(oFeature, oOpts),
            R"({"type":"Feature","id":"abc","foreign":{"x":1},"properties":{"a":1},)"
            R"("geometry":{"type":"Point","coordinates":[1.0,2.0,3.0,4],"extra":true}})");

        // Under RFC 7946 an id that is neither a string nor a number is
        // dropped and the feature's own FID is written instead.
        oFeature.SetNativeData(
            R"({"type":"Feature","id":[1],"coordinates":1,"properties":{}})");
        oFeature.SetFID(4);
        ZEKGeoJSONWriteOptions oRFC;
        oRFC.ApplyRFC7946();
        const std::string osText = FeatureText(oFeature, oRFC);
        EXPECT_NE(osText.find("\"id\":4"), std::string::npos);
        EXPECT_EQ(osText.find("coordinates\":1"), std::string::npos);
    }
    poDefn->Release();
}

TEST(GeoJSONWriter, TextEntryPoints)
{
    {
        ErrorCatcher oErrors;
        EXPECT_EQ(ZEK_G_ExportToJson(nullptr), nullptr);
        EXPECT_TRUE(
            oErrors.Has("Pointer 'hGeometry' is NULL in 'ZEK_G_ExportToJson'",
                        QE_Failure));
    }
    auto poGeom = FromWkt("POINT (1.23456 2)");
    char *pszText = ZEK_G_ExportToJson(ZEKGeometry::ToHandle(poGeom.get()));
    ASSERT_NE(pszText, nullptr);
    EXPECT_STREQ(pszText,
                 R"({ "type": "Point", "coordinates": [ 1.23456, 2.0 ] })");
    VUQFree(pszText);
    const char *const apszOpts[] = {"COORDINATE_PRECISION=2", nullptr};
    pszText = ZEK_G_ExportToJsonEx(ZEKGeometry::ToHandle(poGeom.get()),
                                   apszOpts);
    EXPECT_STREQ(pszText, R"({ "type": "Point", "coordinates": [ 1.23, 2.0 ] })");
    VUQFree(pszText);

    // A latitude-first reference with its own axis order: written longitude
    // first, and the caller's geometry is left as it was.
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(4326);
    oSRS.SetAxisMappingStrategy(ZAMS_AUTHORITY_COMPLIANT);
    auto poLatLon = FromWkt("POINT (49 2)");
    poLatLon->assignSpatialReference(&oSRS);
    pszText = poLatLon->exportToJson();
    EXPECT_STREQ(pszText, R"({ "type": "Point", "coordinates": [ 2.0, 49.0 ] })");
    VUQFree(pszText);
    EXPECT_EQ(poLatLon->toPoint()->getX(), 49);
    poLatLon->assignSpatialReference(nullptr);
}
