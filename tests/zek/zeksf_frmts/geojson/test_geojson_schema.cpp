// The schema scan: field typing and widening across features, field order,
// the feature-level id as FID or attribute, nested-attribute flattening,
// GeoCouch lists and the layer geometry type.
#include "geojson_test_helpers.h"

using namespace geojsontest;

namespace
{

/* A FeatureCollection of features whose "properties" are the given JSON
 * texts (or whole features when a text starts with "F:"). */
std::string Collection(const std::vector<std::string> &aosProps)
{
    std::string osRet = R"({"type":"FeatureCollection","features":[)";
    for (size_t i = 0; i < aosProps.size(); ++i)
    {
        if (i)
            osRet += ",";
        if (aosProps[i].compare(0, 2, "F:") == 0)
            osRet += aosProps[i].substr(2);
        else
            osRet += R"({"type":"Feature","geometry":null,"properties":)" +
                     aosProps[i] + "}";
    }
    return osRet + "]}";
}

struct FieldSig
{
    std::string osName;
    ZEKFieldType eType;
    ZEKFieldSubType eSubType;
    bool operator==(const FieldSig &o) const
    {
        return osName == o.osName && eType == o.eType && eSubType == o.eSubType;
    }
};

std::ostream &operator<<(std::ostream &os, const FieldSig &s)
{
    return os << s.osName << ":" << ZEKFieldDefn::GetFieldTypeName(s.eType)
              << "/" << ZEKFieldDefn::GetFieldSubTypeName(s.eSubType);
}

std::vector<FieldSig> Fields(ZEKLayer *poLayer)
{
    std::vector<FieldSig> aoRet;
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    for (int i = 0; i < poDefn->GetFieldCount(); ++i)
    {
        const ZEKFieldDefn *poField = poDefn->GetFieldDefn(i);
        aoRet.push_back(
            {poField->GetNameRef(), poField->GetType(), poField->GetSubType()});
    }
    return aoRet;
}

}  // namespace

TEST(GeoJSONSchema, TypingAndWidening)
{
    const FieldSig JSONString{"a", ZFTString, ZFSTJSON};
    struct Case
    {
        std::vector<std::string> aosValues; /* successive values of "a" */
        FieldSig sExpected;
        bool bDateAsString;
    };
    const Case asCases[] = {
        {{"1", "2.5"}, {"a", ZFTReal, ZFSTNone}, false},
        {{"1", "2.5", "\"x\""}, JSONString, false},
        {{"null", "7"}, {"a", ZFTInteger, ZFSTNone}, false},
        {{"null", "null"}, {"a", ZFTString, ZFSTNone}, false},
        {{"true", "5"}, {"a", ZFTInteger, ZFSTNone}, false},
        {{"true", "false"}, {"a", ZFTInteger, ZFSTBoolean}, false},
        {{"[1,2]", "[]"}, {"a", ZFTIntegerList, ZFSTNone}, false},
        {{"[1,2]", "[]", "\"s\""}, JSONString, false},
        {{"1", "3000000000"}, {"a", ZFTInteger64, ZFSTNone}, false},
        {{"3000000000", "1.5"}, {"a", ZFTReal, ZFSTNone}, false},
        {{"3000000000", "[1]"}, {"a", ZFTInteger64List, ZFSTNone}, false},
        {{"1.5", "[1]"}, {"a", ZFTRealList, ZFSTNone}, false},
        {{"[1]", "2.5"}, {"a", ZFTRealList, ZFSTNone}, false},
        {{"[1]", "[\"x\"]"}, {"a", ZFTStringList, ZFSTNone}, false},
        {{"\"x\"", "[\"y\"]"}, {"a", ZFTStringList, ZFSTNone}, false},
        {{"[\"y\"]", "[1,\"x\"]"}, JSONString, false},
        {{"[\"y\"]", "\"x\""}, {"a", ZFTStringList, ZFSTNone}, false},
        {{"\"2020-01-02\"", "\"2020-01-02 10:00:00\""},
         {"a", ZFTDateTime, ZFSTNone},
         false},
        {{"\"2020-01-02 10:00:00\"", "\"2020-01-02\""},
         {"a", ZFTDateTime, ZFSTNone},
         false},
        {{"\"2020-01-02\"", "\"10:00:00\""}, JSONString, false},
        {{"\"2020-01-02\"", "\"word\""}, {"a", ZFTString, ZFSTNone}, false},
        {{"\"2020-01-02\"", "3"}, JSONString, false},
        {{"\"2020-01-02\"", "\"2020-01-02 10:00:00\""},
         {"a", ZFTString, ZFSTNone},
         true},
        {{"{\"x\":1}", "2"}, JSONString, false},
    };
    for (const auto &sCase : asCases)
    {
        std::vector<std::string> aosProps;
        std::string osTrace;
        for (const auto &osVal : sCase.aosValues)
        {
            aosProps.push_back("{\"a\":" + osVal + "}");
            osTrace += osVal + " ";
        }
        SCOPED_TRACE(osTrace);
        const char *const apszOO[] = {
            sCase.bDateAsString ? "DATE_AS_STRING=YES" : "DATE_AS_STRING=NO",
            nullptr};
        auto poDS = OpenVector(Collection(aosProps), false, apszOO);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        ASSERT_EQ(Fields(poLayer), std::vector<FieldSig>({sCase.sExpected}));
        const ZEKFieldDefn *poField = poLayer->GetLayerDefn()->GetFieldDefn(0);
        EXPECT_EQ(poField->GetWidth(),
                  sCase.sExpected.eSubType == ZFSTBoolean ? 1 : 0);
    }
}

TEST(GeoJSONSchema, FeatureIdentifiers)
{
    struct Case
    {
        std::vector<std::string> aosFeatures;
        std::vector<FieldSig> aoFields;
        std::string osFIDColumn;
        /* The feature-level id sets the FID only when every id is a
         * non-negative integer; an "id" field does not. */
        std::vector<VIntBig> anFIDs;
        bool bFID64;
    };
    const auto F = [](const std::string &osId, const std::string &osProps)
    {
        return "F:{\"type\":\"Feature\",\"id\":" + osId +
               ",\"geometry\":null,\"properties\":" + osProps + "}";
    };
    const Case asCases[] = {
        {{F("1", "{\"b\":1}"), F("2", "{\"b\":1}"), F("3", "{\"b\":1}")},
         {{"b", ZFTInteger, ZFSTNone}},
         "",
         {1, 2, 3},
         false},
        {{F("\"x\"", "{\"b\":1}"), F("\"y\"", "{\"b\":2}")},
         {{"id", ZFTString, ZFSTNone}, {"b", ZFTInteger, ZFSTNone}},
         "",
         {0, 1},
         false},
        {{F("-1", "{}"), F("5", "{}")},
         {{"id", ZFTInteger, ZFSTNone}},
         "id",
         {0, 1},
         false},
        {{F("5", "{}"), F("-1", "{}")},
         {{"id", ZFTInteger, ZFSTNone}},
         "id",
         {0, 1},
         false},
        {{F("-1", "{}"), F("5000000000", "{}")},
         {{"id", ZFTInteger64, ZFSTNone}},
         "id",
         {0, 1},
         true},
        {{F("\"s\"", "{\"id\":\"own\",\"b\":1}")},
         {{"id", ZFTString, ZFSTNone}, {"b", ZFTInteger, ZFSTNone}},
         "",
         {0},
         false},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.aosFeatures[0]);
        ErrorCatcher oErrors;
        auto poDS = OpenVector(Collection(sCase.aosFeatures));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(Fields(poLayer), sCase.aoFields);
        EXPECT_STREQ(poLayer->GetFIDColumn(), sCase.osFIDColumn.c_str());
        std::vector<VIntBig> anFIDs;
        for (auto &&poFeature : poLayer)
            anFIDs.push_back(poFeature->GetFID());
        EXPECT_EQ(anFIDs, sCase.anFIDs);
        EXPECT_EQ(poLayer->GetMetadataItem("ZLMD_FID64") != nullptr,
                  sCase.bFID64);
    }
}

TEST(GeoJSONSchema, FieldOrderFlatteningAndOwnMembers)
{
    // Orders merge across features; a conflicting order keeps the first.
    {
        auto poDS = OpenVector(Collection({R"({"b":1,"c":1})", R"({"a":1,"b":1})"}));
        ASSERT_NE(poDS, nullptr);
        const auto aoFields = Fields(poDS->GetLayer(0));
        ASSERT_EQ(aoFields.size(), 3U);
        EXPECT_EQ(aoFields[0].osName, "a");
        EXPECT_EQ(aoFields[1].osName, "b");
        EXPECT_EQ(aoFields[2].osName, "c");
    }
    {
        auto poDS = OpenVector(Collection({R"({"a":1,"b":1})", R"({"b":1,"a":1})"}));
        ASSERT_NE(poDS, nullptr);
        const auto aoFields = Fields(poDS->GetLayer(0));
        ASSERT_EQ(aoFields.size(), 2U);
        EXPECT_EQ(aoFields[0].osName, "a");
        EXPECT_EQ(aoFields[1].osName, "b");
    }
    // Flattening nested objects, with the values set in the flat fields.
    {
        const char *const apszOO[] = {"FLATTEN_NESTED_ATTRIBUTES=YES",
                                      "NESTED_ATTRIBUTE_SEPARATOR=_", nullptr};
        auto poDS = OpenVector(
            Collection({R"({"p":{"q":1.5,"r":{"s":"t"}},"e":{}})"}), false,
            apszOO);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(Fields(poLayer),
                  std::vector<FieldSig>({{"p_q", ZFTReal, ZFSTNone},
                                         {"p_r_s", ZFTString, ZFSTNone}}));
        FeaturePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble("p_q"), 1.5);
        EXPECT_STREQ(poFeature->GetFieldAsString("p_r_s"), "t");
    }
    // Without "properties" the feature's own members become fields; a null
    // "properties" gives none.
    {
        auto poDS = OpenVector(Collection(
            {R"(F:{"type":"Feature","geometry":null,"name":"n","bbox":[0,0,1,1]})"}));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(Fields(poLayer),
                  std::vector<FieldSig>({{"name", ZFTString, ZFSTNone}}));
        FeaturePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_STREQ(poFeature->GetFieldAsString("name"), "n");
    }
    {
        auto poDS = OpenVector(Collection(
            {R"(F:{"type":"Feature","geometry":null,"properties":null,"name":"n"})"}));
        ASSERT_NE(poDS, nullptr);
        EXPECT_TRUE(Fields(poDS->GetLayer(0)).empty());
    }
}

TEST(GeoJSONSchema, GeoCouchSpatialList)
{
    const std::string osDoc = Collection(
        {R"({"_id":"i","_rev":"r","type":"Feature","properties":{"x":1,"y":"z"}})"});
    {
        auto poDS = OpenVector(osDoc);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(Fields(poLayer),
                  std::vector<FieldSig>({{"_id", ZFTString, ZFSTNone},
                                         {"_rev", ZFTString, ZFSTNone},
                                         {"x", ZFTInteger, ZFSTNone},
                                         {"y", ZFTString, ZFSTNone}}));
        FeaturePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_STREQ(poFeature->GetFieldAsString("_id"), "i");
        EXPECT_STREQ(poFeature->GetFieldAsString("_rev"), "r");
        EXPECT_EQ(poFeature->GetFieldAsInteger("x"), 1);
    }
    QOXConfigOptionSetter oNoFlatten("GEOJSON_FLATTEN_GEOCOUCH", "NO", false);
    auto poDS = OpenVector(osDoc);
    ASSERT_NE(poDS, nullptr);
    const auto aoFields = Fields(poDS->GetLayer(0));
    ASSERT_EQ(aoFields.size(), 4U);
    EXPECT_EQ(aoFields[2].osName, "type");
    EXPECT_EQ(aoFields[3], (FieldSig{"properties", ZFTString, ZFSTJSON}));
}

TEST(GeoJSONSchema, LayerGeometryType)
{
    const auto P = [](const char *pszGeom)
    {
        return std::string("F:{\"type\":\"Feature\",\"properties\":{},"
                           "\"geometry\":") +
               pszGeom + "}";
    };
    const char *pszPoint = R"({"type":"Point","coordinates":[1,2]})";
    const char *pszPointZ = R"({"type":"Point","coordinates":[1,2,3]})";
    const char *pszLine = R"({"type":"LineString","coordinates":[[1,2],[3,4]]})";
    struct Case
    {
        std::vector<std::string> aosFeatures;
        ZEKwkbGeometryType eType;
        bool bMixedMessage;
    };
    const Case asCases[] = {
        {{P(pszPoint), P(pszPointZ)}, wkbPoint25D, false},
        {{P(pszPointZ), P(pszPoint)}, wkbPoint25D, false},
        {{P(pszPoint), P(pszLine)}, wkbUnknown, true},
        {{P(pszLine), P("null")}, wkbLineString, false},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.aosFeatures[1]);
        ErrorCatcher oErrors;
        auto poDS = OpenVector(Collection(sCase.aosFeatures));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayer(0)->GetGeomType(), sCase.eType);
        EXPECT_EQ(oErrors.Has("Detected layer of mixed-geometry type features.",
                              QE_Debug),
                  sCase.bMixedMessage);
    }
}

TEST(GeoJSONSchema, InvalidCollectionsAndSkippedAttributes)
{
    {
        ErrorCatcher oErrors;
        auto poDS = OpenVector(R"({"type":"FeatureCollection","features":{}})");
        EXPECT_EQ(poDS, nullptr);
        EXPECT_TRUE(oErrors.Has(
            "Invalid FeatureCollection object. Missing 'features' member.",
            QE_Failure));
        EXPECT_TRUE(oErrors.Has("Layer schema generation failed.", QE_Failure));
    }
    {
        // A feature that is not an object fails its scan; the layer fails.
        ErrorCatcher oErrors;
        auto poDS = OpenVector(R"({"type":"FeatureCollection","features":[1]})");
        EXPECT_EQ(poDS, nullptr);
        EXPECT_TRUE(oErrors.Has("Create feature schema failure.", QE_Debug));
    }
    {
        // With attributes skipped any features array passes, and an element
        // that is not an object gives an empty feature.
        QOXConfigOptionSetter oSkip("ATTRIBUTES_SKIP", "YES", false);
        auto poDS = OpenVector(
            R"({"type":"FeatureCollection","features":[null,)"
            R"({"type":"Feature","properties":{"a":1},"geometry":null}]})");
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldCount(), 0);
        EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    }
}
