// Where an opened document's classes come from: a .gfs beside it, an XSD
// given, beside it or named by the registry, a WFS DescribeFeatureType
// location, or a scan (saved as a .gfs for the next open); and the combined
// class of WFS join results.
#include "gml_test_helpers.h"

#include "common/test_files.h"
#include "qox_http.h"

#include <utime.h>

namespace
{
using namespace gmltest;

const char *const kDoc =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<app:FeatureCollection xmlns:app=\"http://example.com/app\" " GMLNS
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<gml:featureMember><app:Road fid=\"r1\"><app:name>Main</app:name>"
    "<app:lanes>2</app:lanes><app:width>7.5</app:width>"
    "<app:geom><gml:LineString><gml:coordinates>0,0 1,1</gml:coordinates>"
    "</gml:LineString></app:geom></app:Road></gml:featureMember>\n"
    "<gml:featureMember><app:Town fid=\"t1\"><app:label>X</app:label>"
    "<app:geom><gml:Point><gml:coordinates>5,5</gml:coordinates></gml:Point>"
    "</app:geom></app:Town></gml:featureMember>\n"
    "</app:FeatureCollection>\n";

/* The schema a feature server would publish for kDoc. */
const char *const kXSD =
    "<?xml version=\"1.0\"?>\n"
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:gml=\"http://www.opengis.net/gml\" "
    "xmlns:app=\"http://example.com/app\" "
    "targetNamespace=\"http://example.com/app\" "
    "elementFormDefault=\"qualified\">\n"
    "<xs:import namespace=\"http://www.opengis.net/gml\" "
    "schemaLocation=\"http://schemas.opengis.net/gml/2.1.2/feature.xsd\"/>\n"
    "<xs:element name=\"Road\" type=\"app:RoadType\" "
    "substitutionGroup=\"gml:_Feature\"/>\n"
    "<xs:complexType name=\"RoadType\"><xs:complexContent><xs:extension "
    "base=\"gml:AbstractFeatureType\"><xs:sequence>\n"
    "<xs:element name=\"name\" type=\"xs:string\" minOccurs=\"0\"/>\n"
    "<xs:element name=\"lanes\" type=\"xs:int\" minOccurs=\"0\"/>\n"
    "<xs:element name=\"width\" type=\"xs:double\" minOccurs=\"0\"/>\n"
    "<xs:element name=\"geom\" type=\"gml:LineStringPropertyType\" "
    "minOccurs=\"0\"/>\n"
    "</xs:sequence></xs:extension></xs:complexContent></xs:complexType>\n"
    "<xs:element name=\"Town\" type=\"app:TownType\" "
    "substitutionGroup=\"gml:_Feature\"/>\n"
    "<xs:complexType name=\"TownType\"><xs:complexContent><xs:extension "
    "base=\"gml:AbstractFeatureType\"><xs:sequence>\n"
    "<xs:element name=\"label\" type=\"xs:string\" minOccurs=\"0\"/>\n"
    "<xs:element name=\"geom\" type=\"gml:PointPropertyType\" "
    "minOccurs=\"0\"/>\n"
    "</xs:sequence></xs:extension></xs:complexContent></xs:complexType>\n"
    "</xs:schema>\n";

/* Layer name, then each field "name:type" and geometry field
 * "name:geomtype", in order. */
std::vector<std::string> Describe(VOXADataset *poDS)
{
    std::vector<std::string> aos;
    for (int i = 0; i < poDS->GetLayerCount(); i++)
    {
        ZEKLayer *poLayer = poDS->GetLayer(i);
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        std::string os = poDefn->GetName();
        for (int j = 0; j < poDefn->GetFieldCount(); j++)
            os += std::string(" ") + poDefn->GetFieldDefn(j)->GetNameRef() +
                  ":" +
                  ZEKFieldDefn::GetFieldTypeName(
                      poDefn->GetFieldDefn(j)->GetType());
        for (int j = 0; j < poDefn->GetGeomFieldCount(); j++)
            os += std::string(" ") + poDefn->GetGeomFieldDefn(j)->GetNameRef() +
                  ":" +
                  ZEKGeometryTypeToName(poDefn->GetGeomFieldDefn(j)->GetType());
        aos.push_back(os);
    }
    return aos;
}

bool Exists(const std::string &osPath)
{
    VUQStatRecord sStat;
    return VUQStatL(osPath.c_str(), &sStat) == 0;
}

void SetMTime(const std::string &osPath, time_t nTime)
{
    struct utimbuf sTimes;
    sTimes.actime = nTime;
    sTimes.modtime = nTime;
    utime(osPath.c_str(), &sTimes);
}
}  // namespace

TEST(GMLDiscovery, ScanWritesGfsThatReloadsToTheSameClasses)
{
    voxatest::ScratchDir oDir("gmldisc");
    const std::string osPath = oDir / "doc.gml";
    WriteFile(osPath, kDoc);
    std::vector<std::string> aosScanned;
    {
        DatasetPtr poDS = OpenGML(osPath);
        ASSERT_NE(poDS, nullptr);
        aosScanned = Describe(poDS.get());
    }
    ASSERT_TRUE(Exists(oDir / "doc.gfs"));
    const std::string osGfs = voxatest::ReadWholeFile(oDir / "doc.gfs");
    EXPECT_NE(osGfs.find("<GMLFeatureClassList"), std::string::npos);

    ConfigOption oDebug("QOX_DEBUG", "ON");
    ErrorCatcher oCatcher(true);
    DatasetPtr poDS = OpenGML(osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(Describe(poDS.get()), aosScanned);
    EXPECT_EQ(voxatest::ReadWholeFile(oDir / "doc.gfs"), osGfs);
    ZEKLayer *poRoad = poDS->GetLayerByName("Road");
    ASSERT_NE(poRoad, nullptr);
    FeaturePtr poFeature = Next(poRoad);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString("name"), "Main");
}

TEST(GMLDiscovery, GfsWinsOverXsdAndStaleGfsIsIgnored)
{
    voxatest::ScratchDir oDir("gmldisc");
    const std::string osPath = oDir / "doc.gml";
    WriteFile(osPath, kDoc);
    WriteFile(oDir / "doc.xsd", kXSD);
    // A class list naming one class only, so that its use shows.
    const std::string osGfs =
        "<GMLFeatureClassList><GMLFeatureClass><Name>Road</Name>"
        "<ElementPath>Road</ElementPath><GeometryType>2</GeometryType>"
        "<PropertyDefn><Name>name</Name><ElementPath>name</ElementPath>"
        "<Type>String</Type></PropertyDefn></GMLFeatureClass>"
        "</GMLFeatureClassList>";
    WriteFile(oDir / "doc.gfs", osGfs);
    SetMTime(osPath, 1000000);
    SetMTime(oDir / "doc.gfs", 2000000);
    {
        ConfigOption oDebug("QOX_DEBUG", "ON");
        ErrorCatcher oCatcher(true);
        DatasetPtr poDS = OpenGML(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 1);
        EXPECT_TRUE(oCatcher.Has("Using " + (oDir / "doc.gfs") +
                                 " file, ignoring " + (oDir / "doc.xsd")));
    }

    // Older than the document: ignored, the XSD is used; AUTO does not
    // overwrite the existing .gfs.
    SetMTime(oDir / "doc.gfs", 500000);
    {
        ConfigOption oDebug("QOX_DEBUG", "ON");
        ErrorCatcher oCatcher(true);
        DatasetPtr poDS = OpenGML(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 2);
        EXPECT_TRUE(oCatcher.Has("appears\nbe older than the associated GML"));
        EXPECT_TRUE(oCatcher.Has("Using " + (oDir / "doc.xsd")));
    }
    EXPECT_EQ(voxatest::ReadWholeFile(oDir / "doc.gfs"), osGfs);

    // Without the XSD a scan runs, and the stale .gfs is still kept.
    VUQRename((oDir / "doc.xsd").c_str(), (oDir / "keep.xsd").c_str());
    {
        ConfigOption oDebug("QOX_DEBUG", "ON");
        ErrorCatcher oCatcher(true);
        DatasetPtr poDS = OpenGML(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 2);
        EXPECT_TRUE(oCatcher.Has("Not saving " + (oDir / "doc.gfs") +
                                 " file: already exists."));
    }
    EXPECT_EQ(voxatest::ReadWholeFile(oDir / "doc.gfs"), osGfs);
    VUQRename((oDir / "keep.xsd").c_str(), (oDir / "doc.xsd").c_str());

    // WRITE_GFS=YES writes even with a schema from the XSD.
    VUQUnlink((oDir / "doc.gfs").c_str());
    {
        DatasetPtr poDS = OpenGML(osPath, {"WRITE_GFS=YES"});
        ASSERT_NE(poDS, nullptr);
    }
    EXPECT_TRUE(Exists(oDir / "doc.gfs"));
    VUQUnlink((oDir / "doc.gfs").c_str());
    VUQUnlink((oDir / "doc.xsd").c_str());
    {
        DatasetPtr poDS = OpenGML(osPath, {"WRITE_GFS=NO"});
        ASSERT_NE(poDS, nullptr);
    }
    EXPECT_FALSE(Exists(oDir / "doc.gfs"));
}

TEST(GMLDiscovery, XsdAndRegistryGiveTheClassesOfAScan)
{
    voxatest::ScratchDir oDir("gmldisc");
    VUQMkdir((oDir / "scan").c_str(), 0755);
    VUQMkdir((oDir / "xsd").c_str(), 0755);
    VUQMkdir((oDir / "reg").c_str(), 0755);
    VUQMkdir((oDir / "reg/schemas").c_str(), 0755);
    for (const char *pszSub : {"scan", "xsd", "reg"})
        WriteFile(oDir / (std::string(pszSub) + "/doc.gml"), kDoc);
    WriteFile(oDir / "xsd/doc.xsd", kXSD);
    WriteFile(oDir / "reg/schemas/app.xsd", kXSD);
    WriteFile(oDir / "reg/gml_registry.xml",
              "<gml_registry><namespace prefix=\"app\" "
              "uri=\"http://example.com/app\"><featureType "
              "elementName=\"Road\" schemaLocation=\"schemas/app.xsd\"/>"
              "</namespace></gml_registry>");

    DatasetPtr poScan = OpenGML(oDir / "scan/doc.gml", {"WRITE_GFS=NO"});
    ASSERT_NE(poScan, nullptr);
    const std::vector<std::string> aosScan = Describe(poScan.get());
    ASSERT_EQ(aosScan.size(), 2u);

    {
        DatasetPtr poXSD = OpenGML(oDir / "xsd/doc.gml");
        ASSERT_NE(poXSD, nullptr);
        EXPECT_EQ(Describe(poXSD.get()), aosScan);
        EXPECT_FALSE(Exists(oDir / "xsd/doc.gfs"));
    }
    {
        ConfigOption oDebug("QOX_DEBUG", "ON");
        ErrorCatcher oCatcher(true);
        DatasetPtr poReg = OpenGML(oDir / "reg/doc.gml",
                                   {"REGISTRY=" + (oDir / "reg/gml_registry.xml")});
        ASSERT_NE(poReg, nullptr);
        EXPECT_EQ(Describe(poReg.get()), aosScan);
        EXPECT_TRUE(oCatcher.Has("Found " + (oDir / "reg/schemas/app.xsd") +
                                 " for app:Road in registry"));
    }
    {
        // The configuration option names the registry too; a missing
        // schema makes the registry give nothing.
        WriteFile(oDir / "reg/gml_registry.xml",
                  "<gml_registry><namespace prefix=\"app\" "
                  "uri=\"http://example.com/app\"><featureType "
                  "elementName=\"Road\" schemaLocation=\"missing.xsd\"/>"
                  "</namespace></gml_registry>");
        ConfigOption oRegistry("GML_REGISTRY",
                               (oDir / "reg/gml_registry.xml").c_str());
        ConfigOption oDebug("QOX_DEBUG", "ON");
        ErrorCatcher oCatcher(true);
        DatasetPtr poReg = OpenGML(oDir / "reg/doc.gml", {"WRITE_GFS=NO"});
        ASSERT_NE(poReg, nullptr);
        EXPECT_TRUE(oCatcher.Has("Cannot open " + (oDir / "reg/missing.xsd")));
        EXPECT_EQ(Describe(poReg.get()), aosScan);
    }
}

namespace
{
QOXHTTPResponse *ServeXSD(const char *pszURL, QSLConstList,
                          VOXAProgressCallback, void *, QOXHTTPDataSink,
                          void *, void *)
{
    if (strcmp(pszURL, "http://example.com/app.xsd") != 0)
        return nullptr;
    auto psResult =
        static_cast<QOXHTTPResponse *>(QOXCalloc(1, sizeof(QOXHTTPResponse)));
    psResult->data = reinterpret_cast<unsigned char *>(VUQStrdup(kXSD));
    psResult->dataLength = static_cast<int>(strlen(kXSD));
    return psResult;
}
}  // namespace

TEST(GMLDiscovery, RemoteSchemaPathCountsAsFound)
{
    ASSERT_TRUE(QOXHTTPPushFetchCallback(ServeXSD, nullptr));
    const std::string osPath = MemPath("remote.gml");
    WriteFile(osPath, kDoc);
    DatasetPtr poDS =
        OpenGML(osPath + ",xsd=http://example.com/app.xsd", {"WRITE_GFS=NO"});
    QOXHTTPPopFetchCallback();
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 2);
    // The schema's type, not the one a scan would find.
    ZEKFeatureDefn *poDefn = poDS->GetLayerByName("Road")->GetLayerDefn();
    EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), wkbLineString);
}

TEST(GMLDiscovery, BrokenGfsIsReportedAndScanned)
{
    const std::string osPath = MemPath("broken.gml");
    WriteFile(osPath, kDoc);
    WriteFile(QOXResetExtension(osPath.c_str(), "gfs"),
              "<GMLFeatureClassList><GMLFeatureClass><ElementPath>x"
              "</ElementPath></GMLFeatureClass></GMLFeatureClassList>");
    ErrorCatcher oCatcher;
    DatasetPtr poDS = OpenGML(osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(oCatcher.Has("GMLFeatureClass has no <Name> element."));
    EXPECT_EQ(poDS->GetLayerCount(), 2);
}

TEST(GMLDiscovery, HalfReadGfsDoesNotMixWithTheXsd)
{
    const std::string osPath = MemPath("half.gml");
    WriteFile(osPath, kDoc);
    WriteFile(QOXResetExtension(osPath.c_str(), "xsd"), kXSD);
    // A first class that reads, then a broken one.
    WriteFile(QOXResetExtension(osPath.c_str(), "gfs"),
              "<GMLFeatureClassList><GMLFeatureClass><Name>Road</Name>"
              "<PropertyDefn><Name>name</Name><ElementPath>name</ElementPath>"
              "<Type>String</Type></PropertyDefn></GMLFeatureClass>"
              "<GMLFeatureClass><ElementPath>x</ElementPath></GMLFeatureClass>"
              "</GMLFeatureClassList>");
    ErrorCatcher oCatcher;
    DatasetPtr poDS = OpenGML(osPath);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 2);
    ZEKFeatureDefn *poDefn = poDS->GetLayerByName("Road")->GetLayerDefn();
    EXPECT_GE(poDefn->GetFieldIndex("lanes"), 0);
    EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), wkbLineString);
}

namespace
{
const char *const kWFSHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs\" "
    "xmlns:app=\"http://example.com/app\" " GMLNS
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://example.com/app "
    "http://example.com/wfs?SERVICE=WFS&amp;VERSION=1.1.0&amp;"
    "REQUEST=DescribeFeatureType&amp;TYPENAME=app:Road\">\n";
}

TEST(GMLDiscovery, WFSTypeNamesRestrictTheSchema)
{
    const std::string osPath = MemPath("wfs.gml");
    WriteFile(osPath, std::string(kWFSHead) +
                          "<gml:featureMember><app:Road gml:id=\"r1\">"
                          "<app:name>Main</app:name></app:Road>"
                          "</gml:featureMember>\n</wfs:FeatureCollection>\n");
    WriteFile(QOXResetExtension(osPath.c_str(), "xsd"), kXSD);
    DatasetPtr poDS = OpenGML(osPath);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    EXPECT_STREQ(poDS->GetLayer(0)->GetName(), "Road");
}

namespace
{
const char *const kJoinDoc =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" "
    "xmlns:app=\"http://example.com/app\" " GML32NS ">\n"
    "<wfs:member><wfs:Tuple>"
    "<wfs:member><app:A gml:id=\"a1\"><app:x>1</app:x></app:A></wfs:member>"
    "<wfs:member><app:B gml:id=\"b1\"><app:y>two</app:y></app:B></wfs:member>"
    "</wfs:Tuple></wfs:member>\n"
    "</wfs:FeatureCollection>\n";

const char *const kJoinXSD =
    "<?xml version=\"1.0\"?>\n"
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:gml=\"http://www.opengis.net/gml/3.2\" "
    "xmlns:app=\"http://example.com/app\">\n"
    "<xs:element name=\"A\" type=\"app:AType\" "
    "substitutionGroup=\"gml:AbstractFeature\"/>\n"
    "<xs:complexType name=\"AType\"><xs:complexContent><xs:extension "
    "base=\"gml:AbstractFeatureType\"><xs:sequence>"
    "<xs:element name=\"x\" type=\"xs:int\"/>"
    "</xs:sequence></xs:extension></xs:complexContent></xs:complexType>\n"
    "<xs:element name=\"B\" type=\"app:BType\" "
    "substitutionGroup=\"gml:AbstractFeature\"/>\n"
    "<xs:complexType name=\"BType\"><xs:complexContent><xs:extension "
    "base=\"gml:AbstractFeatureType\"><xs:sequence>"
    "<xs:element name=\"y\" type=\"xs:string\"/>"
    "</xs:sequence></xs:extension></xs:complexContent></xs:complexType>\n"
    "</xs:schema>\n";
}  // namespace

TEST(GMLDiscovery, WFSJoinClassFromSchema)
{
    const std::string osPath = MemPath("join.gml");
    WriteFile(osPath, kJoinDoc);
    WriteFile(QOXResetExtension(osPath.c_str(), "xsd"), kJoinXSD);
    DatasetPtr poDS = OpenGML(osPath);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    const std::vector<std::string> aosExpected = {
        "join_A_B A.gml_id:String A.x:Integer B.gml_id:String B.y:String"};
    EXPECT_EQ(Describe(poDS.get()), aosExpected);
    auto poReader = static_cast<ZEKGMLDataSource *>(poDS.get())->GetReader();
    EXPECT_STREQ(poReader->ClassAt(0)->GetElementName(), "Tuple");
    EXPECT_STREQ(poReader->ClassAt(0)->GetProperty(0)->GetSrcElement(),
                 "member|A@id");
    EXPECT_STREQ(poReader->ClassAt(0)->GetProperty(1)->GetSrcElement(),
                 "member|A|x");
    FeaturePtr poFeature = Next(poDS->GetLayer(0));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString("A.gml_id"), "a1");
    EXPECT_EQ(poFeature->GetFieldAsInteger("A.x"), 1);
    EXPECT_STREQ(poFeature->GetFieldAsString("B.y"), "two");
}

TEST(GMLDiscovery, WFSJoinClassFromScan)
{
    const std::string osPath = MemPath("joinscan.gml");
    WriteFile(osPath, kJoinDoc);
    DatasetPtr poDS = OpenGML(osPath, {"WRITE_GFS=NO"});
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    const std::vector<std::string> aos = Describe(poDS.get());
    EXPECT_EQ(aos[0].substr(0, 9), "join_A_B ") << aos[0];
    // Grouped by prefix: A's properties before B's.
    const size_t nA = aos[0].find(" A.");
    const size_t nB = aos[0].find(" B.");
    EXPECT_NE(nA, std::string::npos) << aos[0];
    EXPECT_LT(nA, nB) << aos[0];
}

TEST(GMLDiscovery, PartlyUnderstoodSchemaIsNotUsedForAJoin)
{
    const std::string osPath = MemPath("joinpart.gml");
    WriteFile(osPath, kJoinDoc);
    std::string osXSD = kJoinXSD;
    osXSD.insert(osXSD.find("</xs:schema>"),
                 "<xs:element name=\"C\" type=\"app:CType\" "
                 "substitutionGroup=\"gml:AbstractFeature\"/>\n");
    WriteFile(QOXResetExtension(osPath.c_str(), "xsd"), osXSD);
    ConfigOption oDebug("QOX_DEBUG", "ON");
    ErrorCatcher oCatcher(true);
    DatasetPtr poDS = OpenGML(osPath, {"WRITE_GFS=NO"});
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(oCatcher.Has("Schema found, but only partially understood. "
                             "Cannot be used in a WFS join context"));
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    EXPECT_EQ(std::string(poDS->GetLayer(0)->GetName()).substr(0, 8),
              "join_A_B");
}
