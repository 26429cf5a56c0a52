// The "GeoRSS" writer: RSS and Atom documents in the three location
// dialects, standard and extension fields, as feedparser reads them.
#include "../xmlwriter_test_util.h"

#include "qox_string.h"

using namespace xmlwritertest;
using voxatest::ReportCatcher;

namespace
{

void Register()
{
    RegisterZEKGeoRSS();
}

ZEKSpatialReference *WGS84()
{
    static ZEKSpatialReference *poSRS = [] {
        auto *po = new ZEKSpatialReference();
        po->SetWellKnownGeogCS("WGS84");
        po->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        return po;
    }();
    return poSRS;
}

}  // namespace

TEST(GeoRSSWriter, RSSSimpleDialect)
{
    Register();
    const std::string osDoc =
        DocumentText("GeoRSS", "simple.xml", nullptr, [](VOXADataset *poDS) {
            ZEKLayer *poLayer =
                poDS->CreateLayer("l", WGS84(), wkbUnknown, nullptr);
            ASSERT_NE(poLayer, nullptr);
            for (const char *pszName :
                 {"title", "comments", "category", "category_domain",
                  "enclosure_url", "enclosure_length", "enclosure_type"})
                AddField(poLayer, pszName, ZFTString);
            {
                ReportCatcher oCatcher(voxatest::DebugReports::Drop);
                ZEKFieldDefn oOther("population", ZFTInteger);
                EXPECT_EQ(poLayer->CreateField(&oOther), ZEKERR_FAILURE);
                EXPECT_TRUE(oCatcher.Has(
                    "Field of name 'population' is not supported in RSS "
                    "schema. Use USE_EXTENSIONS creation option to allow use "
                    "of extensions."));
                ZEKFieldDefn oDate("pubDate", ZFTString);
                EXPECT_EQ(poLayer->CreateField(&oDate), ZEKERR_FAILURE);
                EXPECT_TRUE(oCatcher.Has("Wrong field type for pubDate"));
            }

            auto poPoint = NewFeature(poLayer, "POINT (2 49)");
            poPoint->SetField("title", "a & b");
            poPoint->SetField("comments", "c");
            poPoint->SetField("category", "cat");
            poPoint->SetField("category_domain", "dom");
            poPoint->SetField("enclosure_url", "http://x/y.mp3");
            poPoint->SetField("enclosure_length", "12");
            poPoint->SetField("enclosure_type", "audio/mpeg");
            ASSERT_EQ(poLayer->CreateFeature(poPoint.get()), ZEKERR_NONE);

            auto poLine = NewFeature(poLayer, "LINESTRING (1 2,3 4)");
            ASSERT_EQ(poLayer->CreateFeature(poLine.get()), ZEKERR_NONE);
            auto poMulti = NewFeature(poLayer, "MULTIPOINT ((1 2))");
            ASSERT_EQ(poLayer->CreateFeature(poMulti.get()), ZEKERR_NONE);
        });
    EXPECT_EQ(osDoc, "<?xml version=\"1.0\"?>\n"
                     "<rss version=\"2.0\" "
                     "xmlns:georss=\"http://www.georss.org/georss\">\n"
                     "  <channel>\n"
                     "    <title>title</title>\n"
                     "    <description>channel_description</description>\n"
                     "    <link>channel_link</link>\n"
                     "    <item>\n"
                     "      <title>a &amp; b</title>\n"
                     "      <comments>c</comments>\n"
                     "      <category domain=\"dom\">cat</category>\n"
                     "      <enclosure url=\"http://x/y.mp3\" length=\"12\" "
                     "type=\"audio/mpeg\"/>\n"
                     "      <georss:point>49 2</georss:point>\n"
                     "    </item>\n"
                     "    <item>\n"
                     "      <title>Feature 2</title>\n"
                     "      <georss:line>\n"
                     "2 1 4 3 </georss:line>\n"
                     "    </item>\n"
                     "    <item>\n"
                     "      <title>Feature 3</title>\n"
                     "    </item>\n"
                     "  </channel>\n"
                     "</rss>\n");
}

TEST(GeoRSSWriter, AtomWithExtensionsReadByFeedparser)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("feedparser");
    Register();
    voxatest::ScratchDir oDir("voxa_georss");
    const std::string osPath = oDir / "atom.xml";
    {
        const char *const apszOptions[] = {"FORMAT=ATOM", "USE_EXTENSIONS=YES",
                                           "GEOM_DIALECT=W3C_GEO", nullptr};
        DatasetPtr poDS = CreateDocument("GeoRSS", osPath, apszOptions);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer =
            poDS->CreateLayer("l", nullptr, wkbUnknown, nullptr);
        for (const char *pszName :
             {"title", "author_name", "author_email", "author2_name", "content",
              "content_type", "my_field", "population"})
            AddField(poLayer, pszName, ZFTString);
        AddField(poLayer, "updated", ZFTDateTime);
        auto poFeature = NewFeature(poLayer, "POINT (2.5 49.25)");
        poFeature->SetField("title", "T");
        poFeature->SetField("author_name", "Ann");
        poFeature->SetField("author_email", "ann@example.org");
        poFeature->SetField("author2_name", "Bob");
        poFeature->SetField("content", "<b>x</b>");
        poFeature->SetField("content_type", "html");
        poFeature->SetField("my_field", "m");
        poFeature->SetField("population", "1000");
        poFeature->SetField("updated", 2024, 3, 5, 10, 20, 30.0f, 100);
        ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
    }
    const std::string osDoc = voxatest::ReadWholeFile(osPath);
    EXPECT_NE(osDoc.find("      <author>\n        <name>Ann</name>\n"
                         "        <email>ann@example.org</email>\n"
                         "      </author>\n      <author>\n"
                         "        <name>Bob</name>\n      </author>\n"),
              std::string::npos)
        << osDoc;
    EXPECT_NE(osDoc.find("<my:field>m</my:field>"), std::string::npos);
    EXPECT_NE(osDoc.find("<zek:population>1000</zek:population>"),
              std::string::npos);
    EXPECT_NE(osDoc.find("<content type=\"html\">&lt;b&gt;x&lt;/b&gt;      "
                         "</content>"),
              std::string::npos)
        << osDoc;

    const std::string osScript = R"PY(
import feedparser
d = feedparser.parse(')PY" + osPath +
                                 R"PY(')
e = d.entries[0]
print('title', e.title)
print('authors', [a.get('name') for a in e.authors])
print('email', e.authors[0].get('email'))
print('updated', e.updated)
print('content', e.content[0].value.strip(), e.content[0].type)
print('geo', e.get('geo_lat'), e.get('geo_long'))
)PY";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    EXPECT_NE(osOut.find("title T"), std::string::npos) << osOut;
    EXPECT_NE(osOut.find("authors ['Ann', 'Bob']"), std::string::npos) << osOut;
    EXPECT_NE(osOut.find("email ann@example.org"), std::string::npos) << osOut;
    EXPECT_NE(osOut.find("updated 2024-03-05T10:20:30Z"), std::string::npos)
        << osOut;
    EXPECT_NE(osOut.find("content <b>x</b> text/html"), std::string::npos)
        << osOut;
    EXPECT_NE(osOut.find("geo 49.25 2.5"), std::string::npos) << osOut;
}

TEST(GeoRSSWriter, GMLDialectCoordinateOrder)
{
    Register();
    const char *const apszOptions[] = {"GEOM_DIALECT=GML", nullptr};
    // Without a reference: latitude first, no name.
    std::string osDoc =
        DocumentText("GeoRSS", "gml1.xml", apszOptions, [](VOXADataset *poDS) {
            ZEKLayer *poLayer =
                poDS->CreateLayer("l", nullptr, wkbUnknown, nullptr);
            auto poFeature = NewFeature(poLayer, "POINT (2 49)");
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
            auto poPolygon = NewFeature(
                poLayer, "POLYGON ((0 0,1 0,1 1,0 0),(0.2 0.1,0.8 0.1,0.8 "
                         "0.7,0.2 0.1))");
            ASSERT_EQ(poLayer->CreateFeature(poPolygon.get()), ZEKERR_NONE);
        });
    EXPECT_NE(osDoc.find("xmlns:georss=\"http://www.georss.org/georss\" "
                         "xmlns:gml=\"http://www.opengis.net/gml\">"),
              std::string::npos);
    EXPECT_NE(
        osDoc.find("      <georss:where><gml:Point><gml:pos>49 2</gml:pos>"
                   "</gml:Point></georss:where>\n"),
        std::string::npos)
        << osDoc;
    // The exterior ring only.
    EXPECT_NE(osDoc.find("<gml:Polygon><gml:exterior><gml:LinearRing>"
                         "<gml:posList>\n0 0 0 1 1 1 0 0 </gml:posList>"),
              std::string::npos)
        << osDoc;

    // A projected EPSG reference: its URN, easting first.
    osDoc =
        DocumentText("GeoRSS", "gml2.xml", apszOptions, [](VOXADataset *poDS) {
            ZEKSpatialReference oUTM;
            oUTM.importFromEPSG(32631);
            ZEKLayer *poLayer =
                poDS->CreateLayer("l", &oUTM, wkbUnknown, nullptr);
            auto poFeature = NewFeature(poLayer, "POINT Z (500000 4000000 7)");
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        });
    EXPECT_NE(osDoc.find("<gml:Point srsName=\"urn:ogc:def:crs:EPSG::32631\" "
                         "srsDimension=\"3\"><gml:pos>500000 4000000 7"
                         "</gml:pos>"),
              std::string::npos)
        << osDoc;
}

TEST(GeoRSSWriter, OptionsAndRefusals)
{
    Register();
    // No header or footer: the options after it are not read, so extension
    // fields stay refused.
    const char *const apszBare[] = {"WRITE_HEADER_AND_FOOTER=NO",
                                    "USE_EXTENSIONS=YES", nullptr};
    const std::string osDoc =
        DocumentText("GeoRSS", "bare.xml", apszBare, [](VOXADataset *poDS) {
            ZEKLayer *poLayer =
                poDS->CreateLayer("l", nullptr, wkbUnknown, nullptr);
            ReportCatcher oCatcher(voxatest::DebugReports::Drop);
            ZEKFieldDefn oField("my_field", ZFTString);
            EXPECT_EQ(poLayer->CreateField(&oField), ZEKERR_FAILURE);
            auto poFeature = NewFeature(poLayer, nullptr);
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
            EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
            EXPECT_TRUE(oCatcher.Has(
                "Cannot read features when writing a GeoRSS file"));
        });
    EXPECT_EQ(osDoc,
              "    <item>\n      <title>Feature 1</title>\n    </item>\n");

    // A non-GML dialect takes WGS84 only; a bad option value warns.
    const char *const apszBad[] = {"FORMAT=RDF", nullptr};
    DocumentText("GeoRSS", "bad.xml", apszBad, [](VOXADataset *poDS) {
        ZEKSpatialReference oUTM;
        oUTM.importFromEPSG(32631);
        ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(poDS->CreateLayer("l", &oUTM, wkbUnknown, nullptr), nullptr);
        EXPECT_TRUE(oCatcher.Has("For a non GML dialect, only "
                                 "WGS84 SRS is supported"));
    });

    ExpectExistingFileRefused("GeoRSS");
}
