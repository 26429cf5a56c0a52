// The GeoJSON data source and driver: writing a new file through the write
// layer, reading files and inline texts into layers, updating files in
// place or by rewriting them.
#include "geojson_test_helpers.h"

#include <cmath>

using namespace geojsontest;

namespace
{

VOXADriver *Driver()
{
    RegisterZEKGeoJSON();
    return VOXADriver::FromHandle(VOXAGetDriverByName("GeoJSON"));
}

DatasetPtr Create(const std::string &osPath)
{
    return DatasetPtr(Driver()->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown,
                                       nullptr));
}

std::unique_ptr<ZEKGeometry> FromWkt(const char *pszWKT)
{
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom);
    return std::unique_ptr<ZEKGeometry>(poGeom);
}

void AddPoint(ZEKLayer *poLayer, const char *pszWKT, VIntBig nFID = -1)
{
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetGeometryDirectly(FromWkt(pszWKT).release());
    oFeature.SetFID(nFID);
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
}

}  // namespace

TEST(GeoJSONDataSource, WriteLayerDocumentLayout)
{
    VOXADriver *poDriver = Driver();
    ASSERT_NE(poDriver, nullptr);
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_EXTENSIONS"), "json geojson");

    // Two features, no bbox, no name.
    {
        const std::string osPath = MemPath("out.geojson");
        {
            auto poDS = Create(osPath);
            ASSERT_NE(poDS, nullptr);
            EXPECT_TRUE(poDS->TestCapability("CreateLayer"));
            ZEKLayer *poLayer =
                poDS->CreateLayer("ZEKGeoJSON", nullptr, wkbPoint, nullptr);
            ASSERT_NE(poLayer, nullptr);
            EXPECT_FALSE(poDS->TestCapability("CreateLayer"));
            {
                ErrorCatcher oErrors;
                EXPECT_EQ(poDS->CreateLayer("second"), nullptr);
                EXPECT_TRUE(oErrors.Has("doesn't support creating more than "
                                        "one layer",
                                        QE_Failure));
            }
            ZEKFieldDefn oField("a", ZFTInteger);
            EXPECT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
            EXPECT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
            EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldCount(), 1);
            ZEKEnvelope sEnv;
            EXPECT_EQ(poLayer->GetExtent(&sEnv), ZEKERR_FAILURE);
            AddPoint(poLayer, "POINT (1 2)");
            AddPoint(poLayer, "POINT (3 4)");
            EXPECT_EQ(poLayer->GetExtent(&sEnv), ZEKERR_NONE);
            EXPECT_EQ(sEnv.MinX, 1);
            EXPECT_EQ(sEnv.MaxY, 4);
            EXPECT_EQ(poLayer->GetExtent(1, &sEnv), ZEKERR_FAILURE);
            EXPECT_TRUE(poLayer->TestCapability("sequentialwrite"));
            EXPECT_FALSE(poLayer->TestCapability("RandomRead"));
        }
        EXPECT_EQ(ReadFile(osPath),
                  "{\n\"type\": \"FeatureCollection\",\n\"features\": [\n"
                  R"({ "type": "Feature", "properties": { }, "geometry": { "type": "Point", "coordinates": [ 1.0, 2.0 ] } })"
                  ",\n"
                  R"({ "type": "Feature", "properties": { }, "geometry": { "type": "Point", "coordinates": [ 3.0, 4.0 ] } })"
                  "\n]\n}\n");
        // An existing file is never overwritten.
        ErrorCatcher oErrors;
        ZEKGeoJSONDataSource oDS;
        EXPECT_FALSE(oDS.CreateOutput(osPath.c_str(), nullptr));
        EXPECT_TRUE(oErrors.Has(
            "The GeoJSON driver does not overwrite existing files.",
            QE_Failure));
        VUQUnlink(osPath.c_str());
    }

    // A bbox option without features: the reserved line stays blank.
    {
        const std::string osPath = MemPath("empty.geojson");
        {
            auto poDS = Create(osPath);
            const char *const apszOpts[] = {"WRITE_BBOX=YES", nullptr};
            ASSERT_NE(poDS->CreateLayer("lyr", nullptr, wkbPoint, apszOpts),
                      nullptr);
        }
        EXPECT_EQ(ReadFile(osPath),
                  "{\n\"type\": \"FeatureCollection\",\n\"name\": \"lyr\",\n" +
                      std::string(131, ' ') + "\n\"features\": [\n\n]\n}\n");
        VUQUnlink(osPath.c_str());
    }
}

TEST(GeoJSONDataSource, WriteOptionsBBoxIdsAndCRS)
{
    const std::string osPath = MemPath("rfc.geojson");
    {
        auto poDS = Create(osPath);
        const char *const apszOpts[] = {"WRITE_BBOX=YES", "RFC7946=YES",
                                        "ID_GENERATE=YES", "DESCRIPTION=d",
                                        nullptr};
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(4326);
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        ZEKLayer *poLayer = poDS->CreateLayer("lyr", &oSRS, wkbPoint, apszOpts);
        ASSERT_NE(poLayer, nullptr);
        AddPoint(poLayer, "POINT (1.5 2)");
        AddPoint(poLayer, "POINT (3 4.25)");
        // Outside the geographic bounds: refused, nothing written.
        ErrorCatcher oErrors;
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetGeometryDirectly(FromWkt("POINT (1 95)").release());
        EXPECT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Geometry extent outside of "
                                "[-180.0,180.0]x[-90.0,90.0] bounds",
                                QE_Failure));
    }
    const std::string osText = ReadFile(osPath);
    EXPECT_NE(osText.find("\"bbox\": [ 1.5000000, 2.0000000, 3.0000000, "
                          "4.2500000 ],"),
              std::string::npos)
        << osText;
    EXPECT_NE(osText.find("\"description\": \"d\",\n"), std::string::npos);
    EXPECT_EQ(osText.find("\"crs\""), std::string::npos);
    EXPECT_NE(osText.find("\"id\": 0,"), std::string::npos);
    EXPECT_NE(osText.find("\"id\": 1,"), std::string::npos);
    json_object *poObj = nullptr;
    ASSERT_TRUE(ZEKJSonParse(osText.c_str(), &poObj));
    JsonHolder oHolder(poObj);
    EXPECT_EQ(json_object_array_length(
                  QOX_json_object_object_get(poObj, "features")),
              2U);
    VUQUnlink(osPath.c_str());

    // Outside RFC 7946 a projected reference is written as a "crs" name;
    // WGS 84 as the CRS84 URN.
    for (int nEPSG : {32631, 4326})
    {
        const std::string osOut = MemPath("crs.geojson");
        {
            auto poDS = Create(osOut);
            ZEKSpatialReference oSRS;
            oSRS.importFromEPSG(nEPSG);
            ASSERT_NE(poDS->CreateLayer("lyr", &oSRS, wkbPoint, nullptr),
                      nullptr);
        }
        const std::string osCRS = ReadFile(osOut);
        EXPECT_NE(osCRS.find(nEPSG == 4326 ? "urn:ogc:def:crs:OGC:1.3:CRS84"
                                           : "urn:ogc:def:crs:EPSG::32631"),
                  std::string::npos)
            << osCRS;
        VUQUnlink(osOut.c_str());
    }
}

TEST(GeoJSONDataSource, RFC7946ReprojectsAndSplitsAtTheAntimeridian)
{
    const std::string osPath = MemPath("reproj.geojson");
    {
        auto poDS = Create(osPath);
        const char *const apszOpts[] = {"RFC7946=YES", "WRITE_BBOX=YES",
                                        nullptr};
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(3857);
        ZEKLayer *poLayer =
            poDS->CreateLayer("lyr", &oSRS, wkbLineString, apszOpts);
        ASSERT_NE(poLayer, nullptr);
        // 500000 m east is about 4.49 degrees.
        AddPoint(poLayer, "LINESTRING (500000 0,600000 100000)");
        // From 179 degrees east to 179 degrees west, across the antimeridian.
        AddPoint(poLayer, "LINESTRING (19926188.85 0,-19926188.85 0)");
    }
    json_object *poObj = nullptr;
    ASSERT_TRUE(ZEKJSonParse(ReadFile(osPath).c_str(), &poObj));
    JsonHolder oHolder(poObj);
    json_object *poFeatures = QOX_json_object_object_get(poObj, "features");
    ASSERT_EQ(json_object_array_length(poFeatures), 2U);
    json_object *poFirst = json_ex_get_object_by_path(
        json_object_array_get_idx(poFeatures, 0), "geometry.coordinates");
    EXPECT_NEAR(json_object_get_double(json_object_array_get_idx(
                    json_object_array_get_idx(poFirst, 0), 0)),
                4.4915764, 1e-6);
    json_object *poSecond =
        json_ex_get_object_by_path(json_object_array_get_idx(poFeatures, 1),
                                   "geometry");
    EXPECT_STREQ(json_object_get_string(
                     QOX_json_object_object_get(poSecond, "type")),
                 "MultiLineString");
    VUQUnlink(osPath.c_str());
}

TEST(GeoJSONDataSource, ReadsTextsFilesAndLayers)
{
    // jsonp wrapper around an inline collection, with a trailing semicolon.
    {
        auto poDS = OpenVector(
            R"(jsonp({"type":"FeatureCollection","features":[{"type":"Feature",)"
            R"("properties":{"a":1},"geometry":{"type":"Point","coordinates":[1,2]}}]});)");
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_STREQ(poLayer->GetName(), "ZEKGeoJSON");
        EXPECT_EQ(poLayer->GetFeatureCount(), 1);
        EXPECT_FALSE(poDS->TestCapability("CreateLayer"));
    }
    // A bare point: one layer named after the file, WGS 84 latitude first
    // for the definition and traditional order for the data.
    {
        const std::string osPath = MemPath("pt.json");
        WriteFile(osPath, "\xEF\xBB\xBF{\"type\":\"Point\",\"coordinates\":[1,2]}");
        auto poDS = OpenVector(osPath);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_STREQ(poLayer->GetName(), "pt");
        EXPECT_EQ(poLayer->GetGeomType(), wkbPoint);
        const ZEKSpatialReference *poSRS = poLayer->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "4326");
        EXPECT_TRUE(poSRS->EPSGTreatsAsLatLong());
        EXPECT_EQ(poSRS->GetDataAxisToSRSAxisMapping(), std::vector<int>({2, 1}));
        FeaturePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetGeometryRef()->toPoint()->getX(), 1);
        poDS.reset();
        WriteFile(osPath, R"({"type":"Point","coordinates":[1,2,3]})");
        poDS = OpenVector(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetLayer(0)->GetSpatialRef()->GetAuthorityCode(
                         nullptr),
                     "4979");
        poDS.reset();
        VUQUnlink(osPath.c_str());
    }
    // Members that are collections or features become layers named by
    // their keys.
    {
        const std::string osPath = MemPath("multi.json");
        WriteFile(osPath,
                  R"({"one":{"type":"FeatureCollection","features":[]},)"
                  R"("two":{"type":"Feature","properties":{},"geometry":null},)"
                  R"("n":3})");
        const std::string osName = "GeoJSON:" + osPath;
        auto poDS = OpenVector(osName);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetLayerCount(), 2);
        EXPECT_STREQ(poDS->GetLayer(0)->GetName(), "one");
        EXPECT_STREQ(poDS->GetLayer(1)->GetName(), "two");
        poDS.reset();
        VUQUnlink(osPath.c_str());
    }
    // A named collection with a description.
    {
        auto poDS = OpenVector(
            R"({"type":"FeatureCollection","name":"roads","description":"d",)"
            R"("features":[]})");
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetLayer(0)->GetName(), "roads");
        EXPECT_STREQ(poDS->GetLayer(0)->GetMetadataItem("DESCRIPTION"), "d");
    }
    // Text that does not parse: no dataset, the parse error with its offset.
    {
        const std::string osPath = MemPath("bad.json");
        WriteFile(osPath, R"({"type":"Feature","properties":{,}})");
        ErrorCatcher oErrors;
        EXPECT_EQ(OpenVector(osPath), nullptr);
        EXPECT_TRUE(oErrors.Has("(at offset ", QE_Failure));
        // A streamed collection reports the streaming parser's position.
        WriteFile(osPath, R"({"type":"FeatureCollection","features":[{]})");
        EXPECT_EQ(OpenVector(osPath), nullptr);
        EXPECT_TRUE(oErrors.Has("At line 1, character ", QE_Failure));
        VUQUnlink(osPath.c_str());
    }
}

TEST(GeoJSONDataSource, FeatureTranslation)
{
    ErrorCatcher oErrors;
    auto poDS = OpenVector(
        R"({"type":"FeatureCollection","features":[)"
        R"({"type":"Feature","id":5,"properties":{"a":1},"geometry":null},)"
        R"({"type":"Feature","id":5,"properties":{"a":2},)"
        R"("geometry":null,"Geometry":{"type":"Point","coordinates":[1,2]}},)"
        R"({"type":"Feature","id":6,"properties":{"a":3,"zz":null}},)"
        R"({"type":"Feature","id":7,"properties":{"a":4},)"
        R"("geometry":{"type":"Point","coordinates":[1,2]}}]})");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    std::vector<VIntBig> anFIDs;
    std::vector<bool> abGeom;
    for (auto &&poFeature : poLayer)
    {
        anFIDs.push_back(poFeature->GetFID());
        abGeom.push_back(poFeature->GetGeometryRef() != nullptr);
    }
    // The second id 5 goes to the first free FID counted from the feature
    // count at that moment (1); reading goes in FID order.
    EXPECT_EQ(anFIDs, std::vector<VIntBig>({1, 5, 6, 7}));
    EXPECT_EQ(oErrors.Count("Several features with id = 5 have been found.",
                            QE_Warning),
              1);
    // The first geometry member is null: no geometry despite the later one.
    EXPECT_EQ(abGeom, std::vector<bool>({false, false, false, true}));
    EXPECT_FALSE(oErrors.Has("Cannot find field a", QE_Debug));
}

TEST(GeoJSONDataSource, PropertyValuesByFieldType)
{
    ZEKMemLayer oLayer("t", nullptr, wkbNone);
    const struct
    {
        const char *pszName;
        ZEKFieldType eType;
    } asFields[] = {{"il", ZFTIntegerList}, {"sl", ZFTStringList},
                    {"rl", ZFTRealList},    {"i", ZFTInteger},
                    {"s", ZFTString}};
    for (const auto &sField : asFields)
    {
        ZEKFieldDefn oField(sField.pszName, sField.eType);
        oLayer.CreateField(&oField);
    }
    struct Case
    {
        const char *pszField;
        const char *pszValue;
        const char *pszExpected; /* null: unset */
    };
    const Case asCases[] = {
        {"il", "[1,2]", "(2:1,2)"},   {"il", "12.5", nullptr},
        {"il", "true", "(1:1)"},      {"il", "\"x\"", nullptr},
        {"sl", "[\"c\",null,\"d\"]", "(1:c)"},
        {"sl", "3", "(1:3)"},         {"rl", "[1,2.5]", "(2:1,2.5)"},
        {"rl", "false", "(1:0)"},     {"i", "\"12\"", "12"},
        {"s", "{\"k\":1}", "{ \"k\": 1 }"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszField) + "=" + sCase.pszValue);
        ZEKFeature oFeature(oLayer.GetLayerDefn());
        JsonHolder oVal(sCase.pszValue);
        const int iField = oFeature.GetFieldIndex(sCase.pszField);
        ZEKGeoJSONReaderSetField(&oLayer, &oFeature, iField, sCase.pszField,
                                 oVal.p, false, 0);
        if (sCase.pszExpected == nullptr)
            EXPECT_FALSE(oFeature.IsFieldSet(iField));
        else
            EXPECT_STREQ(oFeature.GetFieldAsString(iField), sCase.pszExpected);
    }
}

TEST(GeoJSONDataSource, IntegerPropertyNamedLikeFIDColumnSetsTheFID)
{
    auto poDS = OpenVector(
        R"({"type":"FeatureCollection","features":[)"
        R"({"type":"Feature","id":-3,"properties":{"ID":40},"geometry":null}]})");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_STREQ(poLayer->GetFIDColumn(), "id");
    FeaturePtr poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 40);
    EXPECT_EQ(poFeature->GetFieldAsInteger("id"), -3);
}

TEST(GeoJSONDataSource, NativeDataOfCollections)
{
    const char *const apszOO[] = {"NATIVE_DATA=YES", nullptr};
    auto poDS = OpenVector(
        R"({"type":"FeatureCollection","features":[{"type":"Feature","foo":1,)"
        R"("properties":{},"geometry":null}]})",
        false, apszOO);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_STREQ(poLayer->GetMetadataItem("NATIVE_DATA", "NATIVE_DATA"),
                 "{  }");
    EXPECT_STREQ(poLayer->GetMetadataItem("NATIVE_MEDIA_TYPE", "NATIVE_DATA"),
                 "application/vnd.geo+json");
    FeaturePtr poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    ASSERT_NE(poFeature->GetNativeData(), nullptr);
    EXPECT_NE(std::string(poFeature->GetNativeData()).find("\"foo\""),
              std::string::npos);
}

TEST(GeoJSONDataSource, UpdateRefusalsAndAppendInPlace)
{
    {
        ErrorCatcher oErrors;
        RegisterZEKGeoJSON();
        VOXAOpenInfo oOpenInfo(R"({"type":"Point","coordinates":[1,2]})",
                               VOXA_OF_UPDATE | VOXA_OF_VECTOR);
        ZEKGeoJSONDataSource oDS;
        EXPECT_FALSE(oDS.OpenSource(&oOpenInfo, GeoJSONSourceKind::Text,
                                    "GeoJSON"));
        EXPECT_TRUE(oErrors.Has("Update from inline definition not supported",
                                QE_Failure));
    }
    const std::string osPath = MemPath("upd.geojson");
    {
        ErrorCatcher oErrors;
        WriteFile(osPath, R"({"type":"FeatureCollection","features":[]})");
        VOXAOpenInfo oOpenInfo(osPath.c_str(), VOXA_OF_UPDATE | VOXA_OF_VECTOR);
        ZEKGeoJSONDataSource oDS;
        EXPECT_FALSE(oDS.OpenSource(&oOpenInfo, GeoJSONSourceKind::File,
                                    "ESRIJSON"));
        EXPECT_TRUE(oErrors.Has("Update of ESRIJSON not supported", QE_Failure));
    }

    // Appending to a streamed collection writes in place.
    WriteFile(osPath, "{\"type\":\"FeatureCollection\",\"features\":[\n"
                      "{\"type\":\"Feature\",\"properties\":{},\"geometry\":"
                      "{\"type\":\"Point\",\"coordinates\":[1,2]}}\n]}\n");
    {
        auto poDS = OpenVector(osPath, true);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        AddPoint(poLayer, "POINT (3 4)");
        AddPoint(poLayer, "POINT (5 6)");
        EXPECT_EQ(poLayer->GetFeatureCount(), 3);
    }
    std::string osText = ReadFile(osPath);
    EXPECT_NE(osText.find("[1,2]}},\n{ \"type\": \"Feature\""), std::string::npos)
        << osText;
    EXPECT_EQ(osText.substr(osText.size() - 6), "}\n]\n}\n") << osText;
    {
        auto poDS = OpenVector(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(), 3);
    }

    // Any other change rewrites the whole file.
    {
        auto poDS = OpenVector(osPath, true);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(poLayer->DeleteFeature(1), ZEKERR_NONE);
        ZEKFieldDefn oField("name", ZFTString);
        EXPECT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
        FeaturePtr poFeature(poLayer->GetFeature(0));
        ASSERT_NE(poFeature, nullptr);
        poFeature->SetField("name", "first");
        EXPECT_EQ(poLayer->SetFeature(poFeature.get()), ZEKERR_NONE);
    }
    {
        auto poDS = OpenVector(osPath);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(poLayer->GetFeatureCount(), 2);
        FeaturePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_STREQ(poFeature->GetFieldAsString("name"), "first");
    }
    VUQUnlink(osPath.c_str());
}

TEST(GeoJSONDataSource, EditedSingleFeatureIsWrittenBackAlone)
{
    const std::string osPath = MemPath("single.geojson");
    WriteFile(osPath, R"({"type":"Feature","properties":{"a":1},)"
                      R"("geometry":{"type":"Point","coordinates":[1,2]}})");
    {
        auto poDS = OpenVector(osPath, true);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        FeaturePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        poFeature->SetField("a", 2);
        EXPECT_EQ(poLayer->SetFeature(poFeature.get()), ZEKERR_NONE);
    }
    const std::string osText = ReadFile(osPath);
    EXPECT_EQ(osText.find("FeatureCollection"), std::string::npos) << osText;
    json_object *poObj = nullptr;
    ASSERT_TRUE(ZEKJSonParse(osText.c_str(), &poObj));
    JsonHolder oHolder(poObj);
    EXPECT_EQ(json_object_get_int(json_ex_get_object_by_path(poObj, "properties.a")),
              2);
    VUQUnlink(osPath.c_str());
}

TEST(GeoJSONDataSource, FetchedContentCache)
{
    StoreFetchedContent("http://a", QOXStrdup("first"));
    EXPECT_EQ(TakeFetchedContent("http://b"), nullptr);
    StoreFetchedContent("http://a", QOXStrdup("second"));
    char *pszText = TakeFetchedContent("HTTP://A");
    ASSERT_NE(pszText, nullptr);
    EXPECT_STREQ(pszText, "second");
    VUQFree(pszText);
    EXPECT_EQ(TakeFetchedContent("http://a"), nullptr);
    StoreFetchedContent("x", QOXStrdup("y"));
    ReleaseFetchedContent();
    EXPECT_EQ(TakeFetchedContent("x"), nullptr);
}

TEST(GeoJSONDataSource, TruncatedDocumentsFailCleanly)
{
    const std::string osDoc =
        "\xEF\xBB\xBF{\"type\":\"FeatureCollection\",\"name\":\"n\",\"features\":"
        "[{\"type\":\"Feature\",\"id\":1,\"properties\":{\"a\":[1,2],\"b\":"
        "\"x\\\"y\"},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":"
        "[[[0,0],[1,0],[1,1],[0,0]]]}},{\"type\":\"Feature\",\"properties\":"
        "null,\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}}]}";
    const std::string osPath = MemPath("trunc.geojson");
    ErrorCatcher oErrors;
    for (size_t nLen = 0; nLen < osDoc.size(); nLen += 7)
    {
        SCOPED_TRACE(nLen);
        const std::string osCut = osDoc.substr(0, nLen);
        WriteFile(osPath, osCut);
        // Every cut either fails to open or opens with at most the features
        // completed before the cut; nothing crashes.
        for (const std::string &osName : {osPath, "GeoJSON:" + osCut})
        {
            auto poDS = OpenVector(osName);
            if (poDS == nullptr)
                continue;
            for (int i = 0; i < poDS->GetLayerCount(); ++i)
            {
                ZEKLayer *poLayer = poDS->GetLayer(i);
                EXPECT_LE(poLayer->GetFeatureCount(), 2);
                delete poLayer->GetFeature(0);
            }
        }
    }
    // The whole document reads.
    WriteFile(osPath, osDoc);
    auto poDS = OpenVector(osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(), 2);
    poDS.reset();
    VUQUnlink(osPath.c_str());
}
