// The "JML" writer: the document's exact layout, the bounding box written
// over its placeholder, date-times, style columns, and the document as lxml
// and SpatiaLite's GeomFromGML read it.
#include "../xmlwriter_test_util.h"

using namespace xmlwritertest;
using voxatest::ReportCatcher;

namespace
{

void Register()
{
    RegisterZEKJML();
}

const char kTemplateStart[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<JCSDataFile xmlns:gml=\"http://www.opengis.net/gml\" "
    "xmlns:xsi=\"http://www.w3.org/2000/10/XMLSchema-instance\" >\n"
    "<JCSGMLInputTemplate>\n"
    "<CollectionElement>featureCollection</CollectionElement>\n"
    "<FeatureElement>feature</FeatureElement>\n"
    "<GeometryElement>geometry</GeometryElement>\n"
    "<CRSElement>boundedBy</CRSElement>\n"
    "<ColumnDefinitions>\n";

}  // namespace

TEST(JMLWriter, DocumentLayoutAndBoundingBox)
{
    Register();
    const std::string osDoc =
        DocumentText("JML", "layout.jml", nullptr, [](VOXADataset *poDS) {
            ZEKLayer *poLayer =
                poDS->CreateLayer("l", nullptr, wkbUnknown, nullptr);
            ASSERT_NE(poLayer, nullptr);
            EXPECT_FALSE(poDS->TestCapability("CreateLayer"));
            AddField(poLayer, "name", ZFTString);
            AddField(poLayer, "when", ZFTDateTime);
            auto poFeature =
                NewFeature(poLayer, "LINESTRING (1 2,3 4)", "PEN(c:#FF0000)");
            poFeature->SetField("name", "a<b");
            poFeature->SetField("when", 2024, 3, 5, 10, 20, 30.0f, 104);
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
            EXPECT_EQ(poFeature->GetFID(), 0);
            auto poEmpty = NewFeature(poLayer, nullptr,
                                      "PEN(c:#FF0000);BRUSH(fc:#00FF0080)");
            poEmpty->SetField("when", 2024, 3, 5, 10, 20, 30.0f, 1);
            ASSERT_EQ(poLayer->CreateFeature(poEmpty.get()), ZEKERR_NONE);
            EXPECT_EQ(poEmpty->GetFID(), 1);

            ZEKFieldDefn oLate("late", ZFTString);
            EXPECT_EQ(poLayer->CreateField(&oLate), ZEKERR_FAILURE);
        });

    const std::string osBox =
        "1.0000000000,2.0000000000 3.0000000000,4.0000000000";
    const std::string osExpected =
        std::string(kTemplateStart) +
        "     <column>\n          <name>name</name>\n          "
        "<type>STRING</type>\n          <valueElement "
        "elementName=\"property\" attributeName=\"name\" "
        "attributeValue=\"name\"/>\n          <valueLocation "
        "position=\"body\"/>\n     </column>\n"
        "     <column>\n          <name>when</name>\n          "
        "<type>DATE</type>\n          <valueElement "
        "elementName=\"property\" attributeName=\"name\" "
        "attributeValue=\"when\"/>\n          <valueLocation "
        "position=\"body\"/>\n     </column>\n"
        "     <column>\n          <name>R_G_B</name>\n          "
        "<type>STRING</type>\n          <valueElement "
        "elementName=\"property\" attributeName=\"name\" "
        "attributeValue=\"R_G_B\"/>\n          <valueLocation "
        "position=\"body\"/>\n     </column>\n"
        "</ColumnDefinitions>\n</JCSGMLInputTemplate>\n<featureCollection>\n"
        "  <gml:boundedBy>\n    <gml:Box>\n      <gml:coordinates "
        "decimal=\".\" cs=\",\" ts=\" \">" +
        osBox + std::string(100 - osBox.size(), ' ') +
        "</gml:coordinates>\n    </gml:Box>\n  </gml:boundedBy>\n"
        "     <feature>\n          <geometry>\n"
        "                <gml:LineString><gml:coordinates>1,2 3,4"
        "</gml:coordinates></gml:LineString>\n"
        "          </geometry>\n"
        "          <property name=\"name\">a&lt;b</property>\n"
        "          <property name=\"when\">2024-03-05T10:20:30.000+0100"
        "</property>\n"
        "          <property name=\"R_G_B\">FF0000</property>\n"
        "     </feature>\n"
        "     <feature>\n          <geometry>\n"
        "                <gml:MultiGeometry></gml:MultiGeometry>\n"
        "          </geometry>\n"
        "          <property name=\"name\"></property>\n"
        "          <property name=\"when\">2024-03-05T10:20:30</property>\n"
        "          <property name=\"R_G_B\">FF000000FF00</property>\n"
        "     </feature>\n"
        "</featureCollection>\n</JCSDataFile>\n";
    EXPECT_EQ(osDoc, osExpected);
}

TEST(JMLWriter, EmptyLayersStylesAndClassicForm)
{
    Register();
    // No feature: the box of an empty extent and no style columns.
    const std::string osEmpty =
        DocumentText("JML", "empty.jml", nullptr, [](VOXADataset *poDS) {
            ASSERT_NE(poDS->CreateLayer("l", nullptr, wkbPoint, nullptr),
                      nullptr);
        });
    EXPECT_EQ(osEmpty,
              std::string(kTemplateStart) +
                  "</ColumnDefinitions>\n</JCSGMLInputTemplate>\n"
                  "<featureCollection>\n  <gml:boundedBy>\n    <gml:Box>\n"
                  "      <gml:coordinates decimal=\".\" cs=\",\" ts=\" \">"
                  "0.00,0.00 -1.00,-1.00</gml:coordinates>\n    </gml:Box>\n"
                  "  </gml:boundedBy>\n</featureCollection>\n</JCSDataFile>\n");

    // Features without geometry keep the empty box, padded with the rest of
    // the placeholder; a polygon's pen gives no colour, its brush does.
    const char *const apszLayerOptions[] = {"CREATE_ZEK_STYLE_FIELD=YES",
                                            "CLASSIC_GML=YES", nullptr};
    const std::string osClassic = DocumentText(
        "JML", "classic.jml", nullptr, [&apszLayerOptions](VOXADataset *poDS) {
            ZEKLayer *poLayer =
                poDS->CreateLayer("l", nullptr, wkbUnknown, apszLayerOptions);
            AddField(poLayer, "n", ZFTInteger);
            auto poFeature = NewFeature(poLayer, nullptr, "PEN(c:#FF0000)");
            poFeature->SetField("n", 7);
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
            auto poPolygon = NewFeature(poLayer, nullptr,
                                        "PEN(c:#FF0000);BRUSH(fc:#00FF00)");
            poPolygon->SetGeometryDirectly(FromWkt("POLYGON EMPTY"));
            ASSERT_EQ(poLayer->CreateFeature(poPolygon.get()), ZEKERR_NONE);
        });
    EXPECT_NE(osClassic.find("\">0.00,0.00 -1.00,-1.00" + std::string(79, ' ') +
                             "</gml:coordinates>"),
              std::string::npos)
        << osClassic;
    EXPECT_NE(osClassic.find("<valueElement elementName=\"n\"/>"),
              std::string::npos);
    EXPECT_NE(osClassic.find("   <featureMember>\n     <feature>\n"),
              std::string::npos);
    EXPECT_NE(osClassic.find("          <n>7</n>\n"
                             "          <ZEK_STYLE>PEN(c:#FF0000)</ZEK_STYLE>\n"
                             "          <R_G_B>FF0000</R_G_B>\n"),
              std::string::npos)
        << osClassic;
    EXPECT_NE(osClassic.find("<R_G_B>00FF00</R_G_B>"), std::string::npos)
        << osClassic;

    // Writing to the standard output never seeks back.
    const std::string osStdout =
        DocumentText("JML", "stdout.jml", nullptr, [](VOXADataset *poDS) {
            poDS->SetDescription("/vuqstdout/");
            ZEKLayer *poLayer =
                poDS->CreateLayer("l", nullptr, wkbUnknown, nullptr);
            auto poFeature = NewFeature(poLayer, "POINT (1 2)");
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        });
    EXPECT_NE(osStdout.find("ts=\" \">0.00,0.00 -1.00,-1.00</gml:coordinates>"),
              std::string::npos)
        << osStdout;
}

TEST(JMLWriter, FieldTypesAndRefusals)
{
    Register();
    DocumentText("JML", "types.jml", nullptr, [](VOXADataset *poDS) {
        const char *const apszNoRGB[] = {"CREATE_R_G_B_FIELD=NO", nullptr};
        ZEKLayer *poLayer =
            poDS->CreateLayer("l", nullptr, wkbUnknown, apszNoRGB);
        EXPECT_EQ(poDS->CreateLayer("m", nullptr, wkbUnknown, nullptr),
                  nullptr);
        ZEKFieldDefn oRGB("R_G_B", ZFTString);
        EXPECT_EQ(poLayer->CreateField(&oRGB), ZEKERR_FAILURE);

        ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        ZEKFieldDefn oList("l", ZFTStringList);
        EXPECT_EQ(poLayer->CreateField(&oList, TRUE), ZEKERR_NONE);
        EXPECT_TRUE(oCatcher.Has(
            "Field of type StringList unhandled natively. Converting to "
            "string"));
        ZEKFieldDefn oBinary("b", ZFTBinary);
        EXPECT_EQ(poLayer->CreateField(&oBinary, FALSE), ZEKERR_FAILURE);
        EXPECT_TRUE(oCatcher.Has("Field of type Binary unhandled natively."));
    });

    ExpectExistingFileRefused("JML");
}

TEST(JMLWriter, ReadByLxmlAndSpatiaLite)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("lxml sqlite3 shapely");
    Register();
    voxatest::ScratchDir oDir("voxa_jml");
    const std::string osPath = oDir / "read.jml";
    {
        DatasetPtr poDS = CreateDocument("JML", osPath);
        ASSERT_NE(poDS, nullptr);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(32631);
        ZEKLayer *poLayer = poDS->CreateLayer("l", &oSRS, wkbUnknown, nullptr);
        AddField(poLayer, "v", ZFTReal);
        for (const char *pszWKT :
             {"POINT (500000 4000000)", "LINESTRING (1 2,-3 40)",
              "POLYGON ((0 0,10 0,10 10,0 0),(1 0.5,9 0.5,9 8,1 0.5))"})
        {
            auto poFeature = NewFeature(poLayer, pszWKT);
            poFeature->SetField("v", 1.25);
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        }
    }
    const std::string osScript = R"PY(
import sqlite3
from lxml import etree
from shapely import wkb, wkt
t = etree.parse(')PY" + osPath + R"PY(')
G = '{http://www.opengis.net/gml}'
box = t.find('.//' + G + 'Box')
print('srs', box.get('srsName'))
print('box', box.find(G + 'coordinates').text.strip())
db = sqlite3.connect(':memory:')
db.enable_load_extension(True)
db.load_extension('mod_spatialite')
src = ['POINT (500000 4000000)', 'LINESTRING (1 2,-3 40)',
       'POLYGON ((0 0,10 0,10 10,0 0),(1 0.5,9 0.5,9 8,1 0.5))']
ok = True
for f, s in zip(t.iter('feature'), src):
    g = f.find('geometry')[0]
    text = etree.tostring(g).decode()
    got = wkb.loads(bytes(db.execute('select AsBinary(GeomFromGML(?))', (text,)).fetchone()[0]))
    ok = ok and got.equals(wkt.loads(s))
    ok = ok and f.find('property').text == '1.25'
print('geoms', ok)
)PY";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    EXPECT_NE(osOut.find("srs http://www.opengis.net/gml/srs/epsg.xml#32631"),
              std::string::npos)
        << osOut;
    EXPECT_NE(osOut.find("box -3.0000000000,0.0000000000 "
                         "500000.0000000000,4000000.0000000000"),
              std::string::npos)
        << osOut;
    EXPECT_NE(osOut.find("geoms True"), std::string::npos) << osOut;
}
