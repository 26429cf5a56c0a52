// Geocoding: the parsers of the services' XML answers, session options, the
// URLs requested (seen by an installed fetch callback that serves canned
// answers; nothing goes to a network), the cache and the request spacing.
#include "zek_geocoding_p.h"

#include "common/report_catcher.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_http.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_frmts.h"
#include "zeksf_frmts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct LayerFree
{
    void operator()(ZEKLayer *poLayer) const
    {
        ZEKGeocodeFreeResult(reinterpret_cast<ZEKLayerH>(poLayer));
    }
};
using LayerPtr = std::unique_ptr<ZEKLayer, LayerFree>;

LayerPtr Parse(const char *pszXML, bool bRaw)
{
    return LayerPtr(ZEKGeocodeParseResponse(pszXML, bRaw));
}

std::string WKT(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return "(null)";
    char *pszWKT = nullptr;
    poGeom->exportToWkt(&pszWKT, wkbVariantIso);
    std::string os = pszWKT;
    VUQFree(pszWKT);
    return os;
}

std::vector<std::string> FieldNames(ZEKLayer *poLayer)
{
    std::vector<std::string> aos;
    for (int i = 0; i < poLayer->GetLayerDefn()->GetFieldCount(); ++i)
        aos.push_back(poLayer->GetLayerDefn()->GetFieldDefn(i)->GetNameRef());
    return aos;
}

class Catcher : public voxatest::ReportCatcher
{
  public:
    Catcher() : voxatest::ReportCatcher(voxatest::DebugReports::Drop)
    {
    }
    bool Has(const std::string &osNeedle) const
    {
        for (const auto &os : m_aosMsg)
            if (os.find(osNeedle) != std::string::npos)
                return true;
        return false;
    }
};

/* A fetch callback that records the URLs and headers and answers with a
 * fixed text. */
struct FakeService
{
    std::vector<std::string> aosURLs{};
    std::vector<std::string> aosHeaders{};
    std::vector<double> adfTimes{};
    std::string osAnswer{};

    static QOXHTTPResponse *Hook(const char *pszURL, QSLConstList papszOptions,
                                 VOXAProgressCallback, void *,
                                 QOXHTTPDataSink, void *, void *pUserData)
    {
        auto *poSelf = static_cast<FakeService *>(pUserData);
        poSelf->aosURLs.push_back(pszURL);
        const char *pszHeaders = QSLFetchNameValue(papszOptions, "HEADERS");
        poSelf->aosHeaders.push_back(pszHeaders ? pszHeaders : "");
        poSelf->adfTimes.push_back(
            std::chrono::duration<double>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count());
        auto psResult = static_cast<QOXHTTPResponse *>(
            QOXCalloc(1, sizeof(QOXHTTPResponse)));
        psResult->dataLength = static_cast<int>(poSelf->osAnswer.size());
        psResult->data =
            static_cast<unsigned char *>(QOXMalloc(poSelf->osAnswer.size() + 1));
        memcpy(psResult->data, poSelf->osAnswer.c_str(),
               poSelf->osAnswer.size() + 1);
        return psResult;
    }

    FakeService()
    {
        QOXHTTPPushFetchCallback(Hook, this);
    }
    ~FakeService()
    {
        QOXHTTPPopFetchCallback();
    }
};

const char *const NOMINATIM_SEARCH = R"XML(<?xml version="1.0"?>
<searchresults timestamp="x" querystring="Paris">
  <place place_id="1" place_rank="16" lat="48.85" lon="2.35"
         display_name="Paris, France"
         geotext="POLYGON ((2 48,3 48,3 49,2 49,2 48))">
    <city>Paris</city>
  </place>
  <place place_id="2" lat="33.66" lon="-95.55" type="city"/>
</searchresults>)XML";

}  // namespace

TEST(GeocodingParsers, NominatimSearch)
{
    for (bool bRaw : {false, true})
    {
        auto poLayer = Parse(NOMINATIM_SEARCH, bRaw);
        ASSERT_NE(poLayer, nullptr);
        EXPECT_STREQ(poLayer->GetName(), "place");
        std::vector<std::string> aosExpected = {
            "place_id", "place_rank", "lat", "lon", "display_name", "city",
            "type"};
        if (bRaw)
            aosExpected.push_back("raw");
        EXPECT_EQ(FieldNames(poLayer.get()), aosExpected);
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        EXPECT_EQ(poDefn->GetFieldDefn(1)->GetType(), ZFTInteger);
        EXPECT_EQ(poDefn->GetFieldDefn(2)->GetType(), ZFTReal);
        ASSERT_EQ(poLayer->GetFeatureCount(), 2);
        poLayer->ResetReading();
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        // The polygon of "geotext" wins over lat and lon.
        EXPECT_EQ(WKT(poFeature->GetGeometryRef()),
                  "POLYGON ((2 48,3 48,3 49,2 49,2 48))");
        EXPECT_STREQ(poFeature->GetFieldAsString("city"), "Paris");
        if (bRaw)
        {
            const std::string osRaw = poFeature->GetFieldAsString("raw");
            EXPECT_NE(osRaw.find("<place"), std::string::npos);
            EXPECT_EQ(osRaw.find("place_id=\"2\""), std::string::npos);
        }
        poFeature.reset(poLayer->GetNextFeature());
        EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "POINT (-95.55 33.66)");
        EXPECT_FALSE(poFeature->IsFieldSet(poDefn->GetFieldIndex("city")));
        EXPECT_STREQ(poFeature->GetFieldAsString("type"), "city");
    }
    // No place at all: an empty layer, not the raw fallback.
    auto poEmpty = Parse("<searchresults/>", true);
    ASSERT_NE(poEmpty, nullptr);
    EXPECT_STREQ(poEmpty->GetName(), "place");
    EXPECT_EQ(poEmpty->GetFeatureCount(), 0);
}

TEST(GeocodingParsers, OtherServicesAndFallback)
{
    {
        auto poLayer = Parse(
            "<geonames><geoname><name>Lyon</name><lat>45.75</lat>"
            "<lng>4.85</lng></geoname></geonames>",
            false);
        ASSERT_NE(poLayer, nullptr);
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "POINT (4.85 45.75)");
    }
    {
        auto poLayer = Parse(
            "<ResultSet><Result><latitude>1.5</latitude><longitude>2.5"
            "</longitude><line1>A</line1><line3>C</line3></Result>"
            "<Result><line2>B</line2></Result></ResultSet>",
            false);
        ASSERT_NE(poLayer, nullptr);
        EXPECT_EQ(FieldNames(poLayer.get()),
                  (std::vector<std::string>{"latitude", "longitude", "line1",
                                            "line3", "line2",
                                            "display_name"}));
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        // line1 and line3 are fields, and so is line2 (from the second
        // result): unset there, it is skipped.
        EXPECT_STREQ(poFeature->GetFieldAsString("display_name"), "A, C");
        EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "POINT (2.5 1.5)");
        auto poNoResult = Parse("<ResultSet/>", true);
        ASSERT_NE(poNoResult, nullptr);
        EXPECT_EQ(FieldNames(poNoResult.get()),
                  (std::vector<std::string>{"display_name", "raw"}));
    }
    {
        auto poLayer = Parse(
            "<ResultSet><Result><line1>A</line1><line3>C</line3></Result>"
            "</ResultSet>",
            false);
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        // No field line2: the walk stops after line1.
        EXPECT_STREQ(poFeature->GetFieldAsString("display_name"), "A");
    }
    {
        auto poLayer = Parse(
            "<Response><ResourceSets><ResourceSet><Resources><Location>"
            "<Name>Berlin</Name><Point><Latitude>52.5</Latitude>"
            "<Longitude>13.4</Longitude></Point><BoundingBox><SouthLatitude>1"
            "</SouthLatitude></BoundingBox><Address><Locality>Berlin"
            "</Locality></Address></Location></Resources></ResourceSet>"
            "</ResourceSets></Response>",
            false);
        ASSERT_NE(poLayer, nullptr);
        EXPECT_EQ(FieldNames(poLayer.get()),
                  (std::vector<std::string>{"Name", "Latitude", "Longitude",
                                            "Locality"}));
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "POINT (13.4 52.5)");
        EXPECT_STREQ(poFeature->GetFieldAsString("Locality"), "Berlin");
    }
    {
        auto poLayer = Parse(
            "<reversegeocode><result lat=\"48.5\" lon=\"2.25\">1 Rue X, Paris"
            "</result><addressparts><road>Rue X</road><city>Paris</city>"
            "</addressparts></reversegeocode>",
            true);
        ASSERT_NE(poLayer, nullptr);
        EXPECT_STREQ(poLayer->GetName(), "result");
        EXPECT_EQ(FieldNames(poLayer.get()),
                  (std::vector<std::string>{"lat", "lon", "display_name",
                                            "road", "city", "raw"}));
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        EXPECT_STREQ(poFeature->GetFieldAsString("display_name"),
                     "1 Rue X, Paris");
        EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "POINT (2.25 48.5)");
        EXPECT_NE(std::string(poFeature->GetFieldAsString("raw"))
                      .find("<addressparts>"),
                  std::string::npos);
    }
    // Unusable answers: null, or the whole text as one raw feature.
    Catcher oCatcher;
    for (const char *pszText :
         {"not xml at all", "<Response><Other/></Response>", "<unknown/>"})
    {
        EXPECT_EQ(Parse(pszText, false), nullptr) << pszText;
        auto poRaw = Parse(pszText, true);
        ASSERT_NE(poRaw, nullptr);
        EXPECT_STREQ(poRaw->GetName(), "result");
        EXPECT_EQ(poRaw->GetGeomType(), wkbNone);
        std::unique_ptr<ZEKFeature> poFeature(poRaw->GetNextFeature());
        EXPECT_STREQ(poFeature->GetFieldAsString("raw"), pszText);
    }
}

TEST(GeocodingSession, OptionChecks)
{
    const struct
    {
        std::vector<const char *> apszOptions;
        const char *pszMessage;  // null: a session is made
    } asCases[] = {
        {{"CACHE_FILE=cache.txt"},
         "Only .csv, .sqlite or PG: datasources are handled for now."},
        {{"CACHE_FILE=PG:dbname=x"}, nullptr},
        {{"SERVICE=GEONAMES"},
         "GEONAMES service requires USERNAME to be specified."},
        {{"SERVICE=BING"}, "BING service requires KEY to be specified."},
        {{"QUERY_TEMPLATE=http://x/?q=%s&n=%d"},
         "QUERY_TEMPLATE value has an invalid format"},
        {{"QUERY_TEMPLATE=http://x/?q=%s&p=100%%"}, nullptr},
        {{"QUERY_TEMPLATE=http://x/?q="},
         "QUERY_TEMPLATE value has an invalid format"},
        {{"REVERSE_QUERY_TEMPLATE=http://x/?lat={lat}"},
         "REVERSE_QUERY_TEMPLATE value has an invalid format"},
        {{"SERVICE=OTHER"}, nullptr},
    };
    for (const auto &sCase : asCases)
    {
        QOXStringList aosOptions;
        for (const char *psz : sCase.apszOptions)
            aosOptions.AddString(psz);
        Catcher oCatcher;
        ZEKGeocodingSessionH hSession =
            ZEKGeocodeCreateSession(aosOptions.List());
        EXPECT_EQ(hSession == nullptr, sCase.pszMessage != nullptr)
            << sCase.apszOptions[0];
        if (sCase.pszMessage)
        {
            EXPECT_TRUE(oCatcher.Has(sCase.pszMessage)) << sCase.pszMessage;
        }
        ZEKGeocodeDestroySession(hSession);
    }
    // A service without default templates has none to query with.
    ZEKGeocodingSessionH hSession =
        ZEKGeocodeCreateSession(const_cast<char **>(
            std::vector<const char *>{"SERVICE=OTHER", "READ_CACHE=NO",
                                      "WRITE_CACHE=NO", nullptr}
                .data()));
    ASSERT_NE(hSession, nullptr);
    Catcher oCatcher;
    EXPECT_EQ(ZEKGeocode(hSession, "x", nullptr, nullptr), nullptr);
    EXPECT_TRUE(oCatcher.Has("QUERY_TEMPLATE parameter not defined"));
    EXPECT_EQ(ZEKGeocodeReverse(hSession, 1, 2, nullptr), nullptr);
    EXPECT_TRUE(oCatcher.Has("REVERSE_QUERY_TEMPLATE parameter not defined"));
    EXPECT_EQ(ZEKGeocode(hSession, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(
        oCatcher.Has("Only one of pszQuery or papszStructuredQuery must be set."));
    char *apszStructured[] = {const_cast<char *>("city=Paris"), nullptr};
    EXPECT_EQ(ZEKGeocode(hSession, nullptr, apszStructured, nullptr), nullptr);
    EXPECT_TRUE(oCatcher.Has("papszStructuredQuery not yet supported."));
    EXPECT_EQ(ZEKGeocode(nullptr, "x", nullptr, nullptr), nullptr);
    EXPECT_TRUE(oCatcher.Has("Pointer 'hSession' is NULL in 'ZEKGeocode'."));
    ZEKGeocodeDestroySession(hSession);
}

TEST(GeocodingSession, RequestedURLsCacheAndSpacing)
{
    FakeService oService;
    oService.osAnswer = NOMINATIM_SEARCH;
    const std::string osCache = "/vuqmem/geocodetest/cache.sqlite";
    QOXStringList aosOptions;
    aosOptions.SetNameValue("CACHE_FILE", osCache.c_str());
    aosOptions.SetNameValue("EMAIL", "me@example.org");
    aosOptions.SetNameValue("LANGUAGE", "fr");
    aosOptions.SetNameValue("DELAY", "0.3");
    aosOptions.SetNameValue("APPLICATION", "voxatest");
    ZEKGeocodingSessionH hSession = ZEKGeocodeCreateSession(aosOptions.List());
    ASSERT_NE(hSession, nullptr);

    char *apszQueryOptions[] = {
        const_cast<char *>("EXTRA_QUERY_PARAMETERS=a=b"),
        const_cast<char *>("LIMIT=2"), nullptr};
    LayerPtr poLayer(reinterpret_cast<ZEKLayer *>(
        ZEKGeocode(hSession, "Paris France", nullptr, apszQueryOptions)));
    ASSERT_NE(poLayer, nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    ASSERT_EQ(oService.aosURLs.size(), 1U);
    const std::string osKey =
        "http://nominatim.openstreetmap.org/search?q=Paris%20France&format=xml"
        "&polygon_text=1&addressdetails=1&limit=2&accept-language=fr&a=b";
    EXPECT_EQ(oService.aosURLs[0], osKey + "&email=me%40example.org");
    EXPECT_EQ(oService.aosHeaders[0],
              "User-Agent: voxatest\r\nAccept-Language: fr");

    // The same query again comes from the cache: no request.
    poLayer.reset(reinterpret_cast<ZEKLayer *>(
        ZEKGeocode(hSession, "Paris France", nullptr, apszQueryOptions)));
    ASSERT_NE(poLayer, nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    EXPECT_EQ(oService.aosURLs.size(), 1U);

    // Reverse: a new request, spaced by the delay from the previous one.
    oService.osAnswer = "<reversegeocode><result lat=\"48\" lon=\"2.5\">here"
                        "</result><addressparts/></reversegeocode>";
    char *apszReverseOptions[] = {const_cast<char *>("ZOOM=12"), nullptr};
    poLayer.reset(reinterpret_cast<ZEKLayer *>(
        ZEKGeocodeReverse(hSession, 2.5, 48, apszReverseOptions)));
    ASSERT_NE(poLayer, nullptr);
    ASSERT_EQ(oService.aosURLs.size(), 2U);
    EXPECT_EQ(oService.aosURLs[1],
              "http://nominatim.openstreetmap.org/reverse?format=xml"
              "&lat=48.00000000&lon=2.50000000&zoom=12&accept-language=fr"
              "&email=me%40example.org");
    EXPECT_GE(oService.adfTimes[1] - oService.adfTimes[0], 0.29);
    std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString("display_name"), "here");

    // The cache holds the answers under the URLs without credentials.
    ZEKGeocodeDestroySession(hSession);
    VOXADatasetH hDS = VOXAOpenEx(osCache.c_str(), VOXA_OF_VECTOR, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(hDS, nullptr);
    {
        ZEKLayer *poCache =
            VOXADataset::FromHandle(hDS)->GetLayerByName("zek_geocode_cache");
        ASSERT_NE(poCache, nullptr);
        EXPECT_EQ(poCache->GetFeatureCount(), 2);
        std::unique_ptr<ZEKFeature> poRow(poCache->GetNextFeature());
        EXPECT_EQ(std::string(poRow->GetFieldAsString("url")), osKey);
        VOXAClose(hDS);
    }
    VUQRmdirRecursive("/vuqmem/geocodetest");
}

TEST(GeocodingSession, FailedFetchReportsTheURLWithoutCredentials)
{
    QOXStringList aosOptions;
    aosOptions.SetNameValue("SERVICE", "GEONAMES");
    aosOptions.SetNameValue("USERNAME", "secretuser");
    aosOptions.SetNameValue("READ_CACHE", "NO");
    aosOptions.SetNameValue("WRITE_CACHE", "NO");
    ZEKGeocodingSessionH hSession = ZEKGeocodeCreateSession(aosOptions.List());
    ASSERT_NE(hSession, nullptr);
    Catcher oCatcher;
    EXPECT_EQ(ZEKGeocode(hSession, "Lyon", nullptr, nullptr), nullptr);
    EXPECT_TRUE(oCatcher.Has(
        "Query 'http://api.geonames.org/search?q=Lyon&style=LONG' failed"));
    for (const auto &osMsg : oCatcher.m_aosMsg)
        EXPECT_EQ(osMsg.find("secretuser"), std::string::npos) << osMsg;
    ZEKGeocodeDestroySession(hSession);
}
