// The "KML" writer: the document's exact layout, its structure as fastkml
// reads it, geometries as SpatiaLite's GeomFromKml reads them after pyproj's
// reprojection, the layer lifecycle and the geometry encoder's rules.
#include "../xmlwriter_test_util.h"

#include "zek_api.h"

#include "qox_string.h"

#include <cmath>
#include <sstream>

using namespace xmlwritertest;
using voxatest::ReportCatcher;

namespace
{

void Register()
{
    RegisterZEKKML();
}

std::string ToKML(const char *pszWKT, const char *pszAltitudeMode = nullptr)
{
    std::unique_ptr<ZEKGeometry> poGeom(FromWkt(pszWKT));
    char *pszKML =
        ZEK_G_ExportToKML(ZEKGeometry::ToHandle(poGeom.get()), pszAltitudeMode);
    std::string osRet = pszKML ? pszKML : "(null)";
    VUQFree(pszKML);
    return osRet;
}

}  // namespace

TEST(KMLWriter, DocumentLayout)
{
    Register();
    const char *const apszOptions[] = {"DOCUMENT_ID=doc1", nullptr};
    const std::string osDoc =
        DocumentText("KML", "layout.kml", apszOptions, [](VOXADataset *poDS) {
            ZEKLayer *poLayer =
                poDS->CreateLayer("roads", nullptr, wkbUnknown, nullptr);
            ASSERT_NE(poLayer, nullptr);
            AddField(poLayer, "pop", ZFTInteger);
            AddField(poLayer, "ratio", ZFTReal);
            AddField(poLayer, "note", ZFTString);

            auto poLine = NewFeature(poLayer, "LINESTRING (1 2,3 4)",
                                     "PEN(c:#FF000080,w:2px)");
            poLine->SetField("Name", "  Main & Co");
            poLine->SetField("pop", 5);
            poLine->SetField("note", "a<b");
            ASSERT_EQ(poLayer->CreateFeature(poLine.get()), ZEKERR_NONE);
            EXPECT_EQ(poLine->GetFID(), 0);
            EXPECT_FALSE(poLayer->TestCapability("CreateField"));

            auto poPoint = NewFeature(poLayer, "POINT (10 20)");
            poPoint->SetField("Description", "desc");
            poPoint->SetField("ratio", 1.5);
            ASSERT_EQ(poLayer->CreateFeature(poPoint.get()), ZEKERR_NONE);
        });
    EXPECT_EQ(osDoc,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
              "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
              "<Document id=\"doc1\">\n"
              "<Schema name=\"roads\" id=\"roads\">\n"
              "\t<SimpleField name=\"pop\" type=\"int\"></SimpleField>\n"
              "\t<SimpleField name=\"ratio\" type=\"float\"></SimpleField>\n"
              "\t<SimpleField name=\"note\" type=\"string\"></SimpleField>\n"
              "</Schema>\n"
              "<Folder><name>roads</name>\n"
              "  <Placemark>\n"
              "\t<name>Main &amp; Co</name>\n"
              "\t<Style><LineStyle><color>800000FF</color><width>2</width>"
              "</LineStyle><PolyStyle><fill>0</fill></PolyStyle></Style>\n"
              "\t<ExtendedData><SchemaData schemaUrl=\"#roads\">\n"
              "\t\t<SimpleData name=\"pop\">5</SimpleData>\n"
              "\t\t<SimpleData name=\"note\">a&lt;b</SimpleData>\n"
              "\t</SchemaData></ExtendedData>\n"
              "      <LineString><coordinates>1,2 3,4</coordinates>"
              "</LineString>\n"
              "  </Placemark>\n"
              "  <Placemark>\n"
              "\t<description>desc</description>\n"
              "\t<ExtendedData><SchemaData schemaUrl=\"#roads\">\n"
              "\t\t<SimpleData name=\"ratio\">1.5</SimpleData>\n"
              "\t</SchemaData></ExtendedData>\n"
              "      <Point><coordinates>10,20</coordinates></Point>\n"
              "  </Placemark>\n"
              "</Folder>\n"
              "</Document></kml>\n");
}

TEST(KMLWriter, LayersFoldersAndSchemas)
{
    Register();
    // One layer without features: its folder, empty, and no schema.
    EXPECT_EQ(DocumentText("KML", "empty.kml", nullptr,
                           [](VOXADataset *poDS) {
                               ZEKLayer *poLayer = poDS->CreateLayer(
                                   "a", nullptr, wkbPoint, nullptr);
                               AddField(poLayer, "v", ZFTInteger);
                           }),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
              "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
              "<Document id=\"root_doc\">\n"
              "<Folder><name>a</name>\n</Folder>\n"
              "</Document></kml>\n");

    // Two layers: the first closes when the second comes, the schemas of
    // later layers follow the last folder, and features can no longer go
    // to the first.
    const std::string osDoc =
        DocumentText("KML", "two.kml", nullptr, [](VOXADataset *poDS) {
            ZEKLayer *poFirst =
                poDS->CreateLayer("first", nullptr, wkbPoint, nullptr);
            AddField(poFirst, "a", ZFTInteger);
            auto poFeature = NewFeature(poFirst, "POINT (1 2)");
            ASSERT_EQ(poFirst->CreateFeature(poFeature.get()), ZEKERR_NONE);

            ReportCatcher oCatcher(voxatest::DebugReports::Drop);
            ZEKLayer *poSecond =
                poDS->CreateLayer("my layer", nullptr, wkbPoint, nullptr);
            ASSERT_NE(poSecond, nullptr);
            EXPECT_TRUE(oCatcher.Has(
                "Layer name 'my layer' adjusted to 'my_layer' for XML "
                "validity."));
            AddField(poSecond, "b", ZFTString);
            auto poOther = NewFeature(poSecond, "POINT (3 4)");
            poOther->SetField("b", "x");
            ASSERT_EQ(poSecond->CreateFeature(poOther.get()), ZEKERR_NONE);

            auto poLate = NewFeature(poFirst, "POINT (5 6)");
            EXPECT_EQ(poFirst->CreateFeature(poLate.get()), ZEKERR_FAILURE);
            EXPECT_TRUE(oCatcher.Has("Interleaved feature adding to different "
                                     "layers is not supported"));
        });
    const size_t nFirstSchema = osDoc.find("<Schema name=\"first\"");
    const size_t nFirstFolder = osDoc.find("<Folder><name>first</name>");
    const size_t nSecondFolder = osDoc.find("<Folder><name>my_layer</name>");
    const size_t nSecondSchema = osDoc.find("<Schema name=\"my_layer\"");
    ASSERT_NE(nFirstSchema, std::string::npos) << osDoc;
    ASSERT_NE(nSecondSchema, std::string::npos) << osDoc;
    EXPECT_LT(nFirstSchema, nFirstFolder);
    EXPECT_LT(nFirstFolder, nSecondFolder);
    EXPECT_LT(nSecondFolder, nSecondSchema);
    EXPECT_EQ(osDoc.find("5,6"), std::string::npos);
    EXPECT_NE(osDoc.find("</Folder>\n<Schema name=\"my_layer\""),
              std::string::npos)
        << osDoc;
}

TEST(KMLWriter, ReadByFastkmlAndSpatiaLiteAfterReprojection)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("fastkml lxml pyproj sqlite3");
    Register();
    voxatest::ScratchDir oDir("voxa_kml");
    const std::string osPath = oDir / "merc.kml";
    {
        DatasetPtr poDS = CreateDocument("KML", osPath);
        ASSERT_NE(poDS, nullptr);
        ZEKSpatialReference oMerc;
        oMerc.importFromEPSG(3857);
        ZEKLayer *poLayer =
            poDS->CreateLayer("places", &oMerc, wkbUnknown, nullptr);
        const char *const apszWKT[] = {
            "POINT (1000000 2000000)",
            "LINESTRING (0 0,500000 600000,-700000 800000)",
            "POLYGON ((0 0,1000000 0,1000000 1000000,0 0),(100000 50000,"
            "900000 50000,900000 800000,100000 50000))",
            "MULTIPOINT ((10 20),(-3000000 -4000000))"};
        int i = 0;
        for (const char *pszWKT : apszWKT)
        {
            auto poFeature = NewFeature(poLayer, pszWKT);
            poFeature->SetField("Name", QOXSPrintf("f%d", i++));
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        }
    }

    const std::string osScript = R"PY(
import sqlite3, sys
from fastkml import kml
from lxml import etree
from pyproj import Transformer
from shapely import wkb as swkb, wkt as swkt

data = open(')PY" + osPath + R"PY(', 'rb').read()
k = kml.KML()
k.from_string(data)
doc = list(k.features())[0]
folders = list(doc.features())
print('folders', [f.name for f in folders])
print('names', [p.name for p in folders[0].features()])

src = [
    'POINT (1000000 2000000)',
    'LINESTRING (0 0,500000 600000,-700000 800000)',
    'POLYGON ((0 0,1000000 0,1000000 1000000,0 0),(100000 50000,900000 50000,900000 800000,100000 50000))',
    'MULTIPOINT ((10 20),(-3000000 -4000000))']
tr = Transformer.from_crs(3857, 4326, always_xy=True)
from shapely.ops import transform
db = sqlite3.connect(':memory:')
db.enable_load_extension(True)
db.load_extension('mod_spatialite')
ns = {'k': 'http://www.opengis.net/kml/2.2'}
tree = etree.fromstring(data)
worst = 0
for pm, s in zip(tree.iter('{http://www.opengis.net/kml/2.2}Placemark'), src):
    geom = [c for c in pm if etree.QName(c).localname in ('Point', 'LineString', 'Polygon', 'MultiGeometry')][0]
    text = etree.tostring(geom).decode().replace(' xmlns="http://www.opengis.net/kml/2.2"', '')
    got = swkb.loads(bytes(db.execute('select AsBinary(GeomFromKml(?))', (text,)).fetchone()[0]))
    want = transform(lambda x, y: tr.transform(x, y), swkt.loads(s))
    if got.geom_type.replace('Multi', '') != want.geom_type.replace('Multi', ''):
        print('type', got.geom_type, want.geom_type)
    worst = max(worst, got.hausdorff_distance(want))
print('worst', 'ok' if worst < 1e-7 else worst)
)PY";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    EXPECT_NE(osOut.find("folders ['places']"), std::string::npos) << osOut;
    EXPECT_NE(osOut.find("names ['f0', 'f1', 'f2', 'f3']"), std::string::npos)
        << osOut;
    EXPECT_NE(osOut.find("worst ok"), std::string::npos) << osOut;
    EXPECT_EQ(osOut.find("type"), std::string::npos) << osOut;
}

TEST(KMLWriter, GeometryEncoder)
{
    struct Case
    {
        const char *pszWKT;
        const char *pszMode;
        const char *pszExpected;
    };
    const Case asCases[] = {
        {"POINT (1 2)", "absolute",
         "<Point><coordinates>1,2</coordinates></Point>"},
        {"POINT Z (1 2 3)", "absolute",
         "<Point><altitudeMode>absolute</altitudeMode><coordinates>1,2,3"
         "</coordinates></Point>"},
        {"LINESTRING (1 2,3 4)", "absolute",
         "<LineString><altitudeMode>absolute</altitudeMode><coordinates>1,2 "
         "3,4</coordinates></LineString>"},
        {"POLYGON ((0 0,1 0,1 1,0 0),(0.2 0.1,0.8 0.1,0.8 0.7,0.2 0.1))",
         nullptr,
         "<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0"
         "</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs>"
         "<LinearRing><coordinates>0.2,0.1 0.8,0.1 0.8,0.7 0.2,0.1"
         "</coordinates></LinearRing></innerBoundaryIs></Polygon>"},
        {"GEOMETRYCOLLECTION (POINT (1 2),MULTILINESTRING ((0 0,1 1)))",
         nullptr,
         "<MultiGeometry><Point><coordinates>1,2</coordinates></Point>"
         "<MultiGeometry><LineString><coordinates>0,0 1,1</coordinates>"
         "</LineString></MultiGeometry></MultiGeometry>"},
        {"LINESTRING Z (0 0 1,1 1 2)", nullptr,
         "<LineString><coordinates>0,0,1 1,1,2</coordinates></LineString>"},
        {"TIN (((0 0,0 1,1 0,0 0)))", nullptr, "(null)"},
        {"CIRCULARSTRING (0 0,1 1,2 0)", nullptr, "(null)"},
        {"MULTIPOINT M ((1 2 3))", nullptr, "(null)"},
        // Within 1e-8 of a bound: set to the bound, without a message.
        {"POINT (180.000000005 -90.000000005)", nullptr,
         "<Point><coordinates>180,-90</coordinates></Point>"},
    };
    for (const Case &sCase : asCases)
    {
        ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(ToKML(sCase.pszWKT, sCase.pszMode), sCase.pszExpected)
            << sCase.pszWKT;
        EXPECT_EQ(oCatcher.Count(""), 0) << sCase.pszWKT;
    }

    char *pszNull = ZEK_G_ExportToKML(nullptr, nullptr);
    EXPECT_STREQ(pszNull, "");
    VUQFree(pszNull);
    EXPECT_EQ(ToKML("LINESTRING (1 2,3 4)", std::string(98, 'a').c_str()),
              "<LineString><coordinates>1,2 3,4</coordinates></LineString>");
    std::unique_ptr<ZEKGeometry> poPoint(FromWkt("POINT Z (1 2 3)"));
    char *pszMember = poPoint->exportToKML();
    EXPECT_STREQ(pszMember, "<Point><coordinates>1,2,3</coordinates></Point>");
    VUQFree(pszMember);
}

TEST(KMLWriter, CoordinatesBroughtIntoRange)
{
    // The messages are issued once per process: count at most one each
    // however many points need them.
    ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(ToKML("POINT (190 10)"),
              "<Point><coordinates>-170,10</coordinates></Point>");
    EXPECT_EQ(ToKML("POINT (-190 10)"),
              "<Point><coordinates>170,10</coordinates></Point>");
    EXPECT_EQ(ToKML("POINT (550 10)"),
              "<Point><coordinates>-170,10</coordinates></Point>");
    EXPECT_EQ(ToKML("POINT (10000000 10)"),
              "<Point><coordinates>0,10</coordinates></Point>");
    EXPECT_EQ(ToKML("POINT (10 91)"),
              "<Point><coordinates>10,91</coordinates></Point>");
    EXPECT_EQ(ToKML("POINT (10 91)"),
              "<Point><coordinates>10,91</coordinates></Point>");
    EXPECT_LE(oCatcher.Count("has been modified to fit into range"), 1);
    EXPECT_LE(oCatcher.Count("is unreasonable"), 1);
    EXPECT_LE(oCatcher.Count("Latitude 91.000000 is invalid"), 1);
}

TEST(KMLWriter, LineStylesAndFailedGeometries)
{
    Register();
    const std::string osDoc =
        DocumentText("KML", "styles.kml", nullptr, [](VOXADataset *poDS) {
            ZEKLayer *poLayer =
                poDS->CreateLayer("s", nullptr, wkbUnknown, nullptr);
            for (const char *pszStyle :
                 {"PEN(c:#00FF00)", "BRUSH(fc:#00FF00);PEN(c:#0000FF,w:3px)",
                  "PEN(w:4px)", "BRUSH(fc:#123456)"})
            {
                auto poFeature =
                    NewFeature(poLayer, "LINESTRING (0 0,1 1)", pszStyle);
                ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
            }
            // Curves reach the writer as lines; a TIN has no KML form.
            ReportCatcher oCatcher(voxatest::DebugReports::Drop);
            auto poTIN =
                NewFeature(poLayer, "TIN (((0 0,0 1,1 0,0 0)))", nullptr);
            EXPECT_EQ(poLayer->CreateFeature(poTIN.get()), ZEKERR_NONE);
            EXPECT_TRUE(oCatcher.Has("Export of geometry to KML failed"));
        });
    std::istringstream oIn(osDoc);
    std::vector<std::string> aosStyles;
    std::string osLine;
    while (std::getline(oIn, osLine))
    {
        if (osLine.find("<Style>") != std::string::npos)
            aosStyles.push_back(osLine);
    }
    ASSERT_EQ(aosStyles.size(), 4u) << osDoc;
    EXPECT_NE(aosStyles[0].find("<color>FF00FF00</color><width>1</width>"),
              std::string::npos);
    EXPECT_NE(aosStyles[1].find("<color>FFFF0000</color><width>3</width>"),
              std::string::npos);
    EXPECT_NE(aosStyles[2].find("<LineStyle><color>ff0000ff</color>"
                                "</LineStyle>"),
              std::string::npos);
    EXPECT_NE(aosStyles[3].find("<LineStyle><color>ff0000ff</color>"
                                "</LineStyle>"),
              std::string::npos);
    // The TIN's placemark is there, without geometry.
    EXPECT_NE(osDoc.find("  <Placemark>\n  </Placemark>\n"), std::string::npos)
        << osDoc;
}

TEST(KMLWriter, DriverAndOptions)
{
    Register();
    VOXADriver *poDriver = VOXADriver::FromHandle(VOXAGetDriverByName("KML"));
    ASSERT_NE(poDriver, nullptr);
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_CREATIONFIELDDATATYPES"),
                 "Integer Real String");

    // Recognised, never opened.
    const char *pszKML = "/vuqmem/kmltest/in.kml";
    VUQLFILE *fp = VUQFOpenL(pszKML, "wb");
    const std::string osContent =
        "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\">"
        "<Document/></kml>";
    VUQFWriteL(osContent.data(), 1, osContent.size(), fp);
    VUQFCloseL(fp);
    const char *const apszDrivers[] = {"KML", nullptr};
    EXPECT_EQ(
        VOXAIdentifyDriverEx(pszKML, VOXA_OF_VECTOR, apszDrivers, nullptr),
        VOXADriver::ToHandle(poDriver));
    EXPECT_EQ(VOXAOpenEx(pszKML, VOXA_OF_VECTOR, apszDrivers, nullptr, nullptr),
              nullptr);
    VUQUnlink(pszKML);

    // A bad altitude mode warns and is ignored; name and description fields
    // chosen by option.
    ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    const char *const apszOptions[] = {"AltitudeMode=flying", "NameField=id",
                                       "DescriptionField=text", nullptr};
    const std::string osDoc =
        DocumentText("KML", "options.kml", apszOptions, [](VOXADataset *poDS) {
            ZEKLayer *poLayer =
                poDS->CreateLayer("o", nullptr, wkbPoint, nullptr);
            AddField(poLayer, "id", ZFTString);
            AddField(poLayer, "text", ZFTString);
            auto poFeature = NewFeature(poLayer, "POINT Z (1 2 3)");
            poFeature->SetField("id", "one");
            poFeature->SetField("text", "first");
            poFeature->SetField("Name", "kept");
            ASSERT_EQ(poLayer->CreateFeature(poFeature.get()), ZEKERR_NONE);
        });
    EXPECT_TRUE(oCatcher.Has("Invalid AltitudeMode specified, ignoring"));
    EXPECT_NE(osDoc.find("\t<name>one</name>\n\t<description>first"
                         "</description>\n"),
              std::string::npos)
        << osDoc;
    EXPECT_NE(osDoc.find("<SimpleField name=\"Name\" type=\"string\">"),
              std::string::npos)
        << osDoc;
    EXPECT_NE(osDoc.find("<SimpleData name=\"Name\">kept</SimpleData>"),
              std::string::npos);
    EXPECT_EQ(osDoc.find("altitudeMode"), std::string::npos);

    // An output that cannot be made.
    ReportCatcher oFail(voxatest::DebugReports::Drop);
    EXPECT_EQ(CreateDocument("KML", "/nonexistent_dir/x.kml"), nullptr);
    EXPECT_TRUE(oFail.Has("Failed to create KML file /nonexistent_dir/x.kml"));
}
