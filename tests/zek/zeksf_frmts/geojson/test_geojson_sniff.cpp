// What a dataset name and the first bytes behind it designate for the JSON
// drivers, and the field type a property value asks for.
#include "geojson_test_helpers.h"

using namespace geojsontest;

namespace
{

GeoJSONSourceKind Sniff(GeoJSONSourceKind (*pfn)(VOXAOpenInfo *),
                        const std::string &osName)
{
    VOXAOpenInfo oOpenInfo(osName.c_str(), VOXA_OF_READONLY | VOXA_OF_VECTOR);
    return pfn(&oOpenInfo);
}

const char *const FEATURE =
    R"({"type":"Feature","properties":{},"geometry":null})";

}  // namespace

TEST(GeoJSONSniff, TextTests)
{
    struct Case
    {
        const char *pszText;
        bool bGeoJSON;
        bool bSeq;
        bool bESRI;
        bool bTopo;
    };
    const std::string osTwoLines = std::string(FEATURE) + "\n" + FEATURE;
    const std::string osTwoSpaced = std::string(FEATURE) + " " + FEATURE;
    const std::string osRS = std::string("\x1E") + FEATURE;
    const Case asCases[] = {
        {R"({"type":"FeatureCollection","features":[]})", true, false, false,
         false},
        {"\xEF\xBB\xBF  \n{\"type\":\"Point\",\"coordinates\":[1,2]}", true,
         false, false, false},
        {R"(loadGeoJSON({"type":"FeatureCollection","features":[]}))", true,
         false, false, false},
        {R"(jsonp({"type":"FeatureCollection","features":[]});)", true, false,
         false, false},
        {R"({"type":"Topology","objects":{"type":"FeatureCollection"}})",
         false, false, false, true},
        {R"({ "features" : [ { "geometry" : { "rings" : [ ] } } ] })", false,
         false, true, false},
        {R"({"features":[{"geometry":{"coordinates":[1,2]}}]})", true, false,
         false, false},
        {R"({"geometryType":"esriGeometryPoint","features":[]})", false,
         false, true, false},
        {R"({"a":1,"features":[{"geometry":{"x":1}}],"fieldAliases":{}})",
         false, false, true, false},
        {R"({"coordinates":[1,2],"type":"Point"})", true, false, false,
         false},
        {R"({"properties":{"a":1}})", false, false, false, false},
        {osTwoLines.c_str(), false, true, false, false},
        {osTwoSpaced.c_str(), true, false, false, false},
        {osRS.c_str(), false, true, false, false},
        {"[1,2]", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        EXPECT_EQ(GeoJSONTextMatches(sCase.pszText), sCase.bGeoJSON);
        EXPECT_EQ(GeoJSONSeqTextMatches(sCase.pszText), sCase.bSeq);
        EXPECT_EQ(ESRIJSONTextMatches(sCase.pszText), sCase.bESRI);
        EXPECT_EQ(TopoJSONTextMatches(sCase.pszText), sCase.bTopo);
    }
}

TEST(GeoJSONSniff, Helpers)
{
    EXPECT_EQ(CompactJSONPrefix("\xEF\xBB\xBF{ \"a b\" : [ 1 , \"x\\\" y\" ] }",
                                100),
              R"({"a b":[1,"x\" y"]})");
    EXPECT_EQ(CompactJSONPrefix("{ \"abc\" : 1 }", 4), "{\"ab");
    EXPECT_TRUE(SniffTypeMember(R"({"a":{"type" : "Feature"}})", "Feature"));
    EXPECT_FALSE(SniffTypeMember(R"({"type" "Feature"})", "Feature"));
    EXPECT_TRUE(
        SniffTypeMember(R"({"type":"X","b":{"type":"Point"}})", "Point"));
    EXPECT_FALSE(SniffTypeMember(R"({"type":"feature"})", "Feature"));
    EXPECT_FALSE(SniffJSONObjectStart(nullptr));
    EXPECT_TRUE(SniffJSONObjectStart(" \t{"));
    EXPECT_TRUE(LooksLikeESRIJSONURL("http://x/query?f=json"));
    EXPECT_FALSE(LooksLikeESRIJSONURL("http://x/collections/c/items?f=json"));
}

TEST(GeoJSONSniff, SourcesOfNames)
{
    const std::string osFile = MemPath("a.json");
    WriteFile(osFile, R"({"type":"FeatureCollection","features":[]})");
    const std::string osSeq = MemPath("seq.json");
    WriteFile(osSeq, std::string(FEATURE) + "\n" + FEATURE + "\n");
    const std::string osSpaced = MemPath("spaced.json");
    WriteFile(osSpaced, std::string(FEATURE) + " " + FEATURE);
    const std::string osRS = MemPath("rs.json");
    WriteFile(osRS, std::string("\x1E") + FEATURE + "\n\x1E" + FEATURE);
    const std::string osTopo = MemPath("topo.json");
    WriteFile(osTopo, R"({"type":"Topology","objects":{}})");
    // A long "properties" member hides the type past the first 6000 bytes.
    const std::string osLong = MemPath("long.json");
    WriteFile(osLong, R"({"properties":{"a":")" + std::string(7000, 'x') +
                          R"("},"type":"Feature","geometry":null})");

    const auto File = GeoJSONSourceKind::File;
    const auto Text = GeoJSONSourceKind::Text;
    const auto Service = GeoJSONSourceKind::Service;
    const auto None = GeoJSONSourceKind::None;
    struct Case
    {
        std::string osName;
        GeoJSONSourceKind eGeoJSON;
        GeoJSONSourceKind eSeq;
        GeoJSONSourceKind eESRI;
        GeoJSONSourceKind eTopo;
    };
    const Case asCases[] = {
        {osFile, File, None, None, None},
        {"GeoJSON:" + osFile, File, None, None, None},
        {std::string("GeoJSON:") + R"({"type":"Point","coordinates":[1,2]})",
         Text, None, None, None},
        {R"({"type":"Point","coordinates":[1,2]})", Text, None, None, None},
        {osSeq, None, File, None, None},
        {osSpaced, File, None, None, None},
        {osRS, None, File, None, None},
        {osTopo, None, None, None, File},
        {osLong, File, None, None, None},
        {"http://example.com/query?f=json", None, None, Service, None},
        {"HTTP://example.com/query?f=json", None, None, None, None},
        {"https://example.com/collections/c/items?f=json", Service, Service,
         None, Service},
        {"http://example.com/ows?SERVICE=WFS&request=GetFeature", None,
         Service, None, Service},
        {"http://example.com/ows?service=WFS&outputformat=json", Service,
         Service, None, Service},
        {"GeoJSON:http://example.com/query?f=json", Service, None, None,
         None},
        {"ESRIJSON:http://example.com/x", None, None, Service, None},
        {MemPath("missing.json"), None, None, None, None},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osName);
        EXPECT_EQ(Sniff(GeoJSONSniffSource, sCase.osName), sCase.eGeoJSON);
        EXPECT_EQ(Sniff(GeoJSONSeqSniffSource, sCase.osName), sCase.eSeq);
        EXPECT_EQ(Sniff(ESRIJSONSniffSource, sCase.osName), sCase.eESRI);
        EXPECT_EQ(Sniff(TopoJSONSniffSource, sCase.osName), sCase.eTopo);
    }
    for (const auto &osPath : {osFile, osSeq, osSpaced, osRS, osTopo, osLong})
        VUQUnlink(osPath.c_str());
}

TEST(GeoJSONSniff, PropertyTyping)
{
    struct Case
    {
        const char *pszValue;
        bool bArrayAsString;
        ZEKFieldType eType;
        ZEKFieldSubType eSubType;
    };
    const Case asCases[] = {
        {"null", false, ZFTString, ZFSTNone},
        {"true", false, ZFTInteger, ZFSTBoolean},
        {"1.5", false, ZFTReal, ZFSTNone},
        {"7", false, ZFTInteger, ZFSTNone},
        {"3000000000", false, ZFTInteger64, ZFSTNone},
        {"\"2020-01-01\"", false, ZFTString, ZFSTNone},
        {"{\"a\":1}", false, ZFTString, ZFSTJSON},
        {"[]", false, ZFTString, ZFSTJSON},
        {"[1,2]", true, ZFTString, ZFSTJSON},
        {"[1,2]", false, ZFTIntegerList, ZFSTNone},
        {"[1,2.5]", false, ZFTRealList, ZFSTNone},
        {"[2.5,1]", false, ZFTRealList, ZFSTNone},
        {"[1,4294967296]", false, ZFTInteger64List, ZFSTNone},
        {"[4294967296,2.5]", false, ZFTRealList, ZFSTNone},
        {"[true,false]", false, ZFTIntegerList, ZFSTBoolean},
        {"[\"a\",\"b\"]", false, ZFTStringList, ZFSTNone},
        {"[\"a\",1]", false, ZFTString, ZFSTJSON},
        {"[1,\"a\"]", false, ZFTString, ZFSTJSON},
        {"[true,1]", false, ZFTString, ZFSTJSON},
        {"[1,true]", false, ZFTString, ZFSTJSON},
        {"[1,null]", false, ZFTString, ZFSTJSON},
        {"[[1]]", false, ZFTString, ZFSTJSON},
        {"[{}]", false, ZFTString, ZFSTJSON},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszValue);
        JsonHolder oVal(sCase.pszValue);
        ZEKFieldSubType eSubType = ZFSTJSON;
        EXPECT_EQ(GeoJSONPropertyToFieldType(oVal.p, eSubType,
                                             sCase.bArrayAsString),
                  sCase.eType);
        EXPECT_EQ(eSubType, sCase.eSubType);
    }
}

TEST(GeoJSONSniff, ClampedIntegersWarnOnce)
{
    ErrorCatcher oErrors;
    for (const char *pszVal : {"99999999999999999999", "-99999999999999999999"})
    {
        JsonHolder oVal(pszVal);
        ZEKFieldSubType eSubType;
        EXPECT_EQ(GeoJSONPropertyToFieldType(oVal.p, eSubType), ZFTInteger64);
    }
    EXPECT_LE(oErrors.Count("Will be clamped to INT64_MIN/INT64_MAX",
                            QE_Warning),
              1);
}

TEST(GeoJSONSniff, TextPropertyTyping)
{
    struct Case
    {
        const char *pszValue;
        ZEKFieldType eType;
    };
    const Case asCases[] = {
        {"\"2021-03-04\"", ZFTDate},
        {"\"2021/03/04 12:34:56\"", ZFTDateTime},
        {"\"2021-03-04T12:34:56Z\"", ZFTDateTime},
        {"\"12:34:56\"", ZFTTime},
        {"\"hello\"", ZFTString},
        {"null", ZFTString},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszValue);
        JsonHolder oVal(sCase.pszValue);
        ErrorCatcher oErrors;
        EXPECT_EQ(GeoJSONTextPropertyToFieldType(oVal.p), sCase.eType);
        EXPECT_FALSE(oErrors.HasAny(QE_Failure));
    }
}
