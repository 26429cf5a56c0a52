// Feature classes from XML application schemas, and the schema registry.
#include "gml_test_helpers.h"

#include "../../../../zek/zeksf_frmts/gml/gmlregistry.h"
#include "../../../../zek/zeksf_frmts/gml/parsexsd.h"

#include "common/test_files.h"
#include "qox_http.h"

namespace
{
using namespace gmltest;

#define XSD_HEAD                                                               \
    "<?xml version=\"1.0\"?>\n"                                                \
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "                \
    "xmlns:gml=\"http://www.opengis.net/gml\" "                                \
    "xmlns:app=\"http://example.com/app\" "                                    \
    "targetNamespace=\"http://example.com/app\">\n"
#define XSD_TAIL "</xs:schema>\n"

/* A complex type extending the abstract feature type with the elements. */
std::string ComplexType(const std::string &osName, const std::string &osSeq)
{
    return "<xs:complexType name=\"" + osName +
           "\"><xs:complexContent><xs:extension "
           "base=\"gml:AbstractFeatureType\"><xs:sequence>" +
           osSeq +
           "</xs:sequence></xs:extension></xs:complexContent>"
           "</xs:complexType>\n";
}

std::string FeatureElement(const std::string &osName, const std::string &osType)
{
    return "<xs:element name=\"" + osName + "\" type=\"" + osType +
           "\" substitutionGroup=\"gml:_Feature\"/>\n";
}

struct Classes
{
    std::vector<GMLFeatureClass *> apo;
    bool bResult = false;
    bool bFull = false;
    ~Classes()
    {
        for (auto *po : apo)
            delete po;
    }
    GMLFeatureClass *Find(const char *pszName) const
    {
        for (auto *po : apo)
            if (strcmp(po->GetName(), pszName) == 0)
                return po;
        return nullptr;
    }
};

void Parse(const std::string &osPath, Classes &oOut)
{
    oOut.bResult = GMLParseXSD(osPath.c_str(), oOut.apo, oOut.bFull);
}

void ParseText(const std::string &osText, Classes &oOut)
{
    const std::string osPath = MemPath("s.xsd");
    WriteFile(osPath, osText);
    Parse(osPath, oOut);
}
}  // namespace

TEST(GMLXsd, FeatureTypesFromElementAndTypeNames)
{
    Classes o;
    ParseText(XSD_HEAD + FeatureElement("Road", "app:RoadType") +
                  ComplexType("RoadType", "<xs:element name=\"name\" "
                                          "type=\"xs:string\"/>") +
                  FeatureElement("RegisterUnitParcelInfo", "app:ParcelInfoType") +
                  ComplexType("ParcelInfoType", "") +
                  FeatureElement("Lake", "app:LakeFeatureType") +
                  ComplexType("LakeFeatureType", "") +
                  FeatureElement("XyZzPlaceholder", "app:XyZzPlaceholderType") +
                  FeatureElement("Other", "app:SomethingElse") +
                  "<xs:element name=\"NotAFeature\" type=\"app:NotAFeatureType\" "
                  "substitutionGroup=\"gml:_Geometry\"/>\n" XSD_TAIL,
              o);
    EXPECT_TRUE(o.bResult);
    EXPECT_TRUE(o.bFull);
    ASSERT_EQ(o.apo.size(), 3u);
    EXPECT_STREQ(o.apo[0]->GetName(), "Road");
    EXPECT_TRUE(o.apo[0]->IsSchemaLocked());
    EXPECT_EQ(o.apo[0]->GetPropertyCount(), 1);
    EXPECT_STREQ(o.apo[1]->GetName(), "RegisterUnitParcelInfo");
    EXPECT_STREQ(o.apo[2]->GetName(), "Lake");

    // A type without its complex type clears the flag; the rest stays.
    Classes o2;
    ParseText(XSD_HEAD + FeatureElement("Road", "app:RoadType") +
                  FeatureElement("Rail", "app:RailType") +
                  ComplexType("RailType", "") + XSD_TAIL,
              o2);
    EXPECT_TRUE(o2.bResult);
    EXPECT_FALSE(o2.bFull);
    ASSERT_EQ(o2.apo.size(), 1u);
    EXPECT_STREQ(o2.apo[0]->GetName(), "Rail");
}

TEST(GMLXsd, PropertyTypesWidthsListsAndNullability)
{
    Classes o;
    ParseText(
        XSD_HEAD + FeatureElement("F", "app:FType") +
            ComplexType(
                "FType",
                "<xs:element name=\"s\" type=\"xs:string\"/>"
                "<xs:element name=\"il\" type=\"xs:int\" minOccurs=\"0\" "
                "maxOccurs=\"unbounded\"/>"
                "<xs:element name=\"n\" type=\"xs:integer\" minOccurs=\"0\"/>"
                "<xs:element name=\"l\" type=\"xs:long\"/>"
                "<xs:element name=\"b\" type=\"xs:boolean\"/>"
                "<xs:element name=\"d\" type=\"xs:date\" maxOccurs=\"3\"/>"
                "<xs:element name=\"dt\" type=\"xs:dateTime\"/>"
                "<xs:element name=\"fl\" type=\"xs:float\"/>"
                "<xs:element name=\"sh\" type=\"xs:short\"/>"
                "<xs:element name=\"dec\"><xs:simpleType><xs:restriction "
                "base=\"xs:decimal\"><xs:totalDigits value=\"10\"/>"
                "<xs:fractionDigits value=\"3\"/></xs:restriction>"
                "</xs:simpleType></xs:element>"
                "<xs:element name=\"str\" type=\"app:Str40\"/>"
                "<xs:element name=\"tok\"><xs:simpleType><xs:restriction "
                "base=\"xs:token\"/></xs:simpleType></xs:element>"
                "<xs:element name=\"owner\" type=\"gml:FeaturePropertyType\"/>") +
            "<xs:simpleType name=\"Str40\"><xs:restriction base=\"xs:string\">"
            "<xs:maxLength value=\"40\"/></xs:restriction></xs:simpleType>" XSD_TAIL,
        o);
    ASSERT_EQ(o.apo.size(), 1u);
    EXPECT_TRUE(o.bFull);
    const GMLFeatureClass *poClass = o.apo[0];
    struct
    {
        const char *pszName;
        GMLPropertyType eType;
        int nWidth;
        int nPrecision;
        bool bNullable;
    } const asCases[] = {
        {"s", GMLPT_String, 0, 0, false},
        {"il", GMLPT_IntegerList, 0, 0, true},
        {"n", GMLPT_Integer, 0, 0, true},
        {"l", GMLPT_Integer64, 0, 0, false},
        {"b", GMLPT_Boolean, 0, 0, false},
        {"d", GMLPT_Date, 0, 0, false},
        {"dt", GMLPT_DateTime, 0, 0, false},
        {"fl", GMLPT_Float, 0, 0, false},
        {"sh", GMLPT_Short, 0, 0, false},
        {"dec", GMLPT_Real, 10, 3, false},
        {"str", GMLPT_String, 40, 0, false},
        {"tok", GMLPT_Untyped, 0, 0, false},
        {"owner_href", GMLPT_FeatureProperty, 0, 0, false},
    };
    ASSERT_EQ(poClass->GetPropertyCount(),
              static_cast<int>(sizeof(asCases) / sizeof(asCases[0])));
    for (const auto &sCase : asCases)
    {
        const GMLPropertyDefn *poProp = poClass->GetProperty(sCase.pszName);
        ASSERT_NE(poProp, nullptr) << sCase.pszName;
        EXPECT_EQ(poProp->GetType(), sCase.eType) << sCase.pszName;
        EXPECT_EQ(poProp->GetWidth(), sCase.nWidth) << sCase.pszName;
        EXPECT_EQ(poProp->GetPrecision(), sCase.nPrecision) << sCase.pszName;
        EXPECT_EQ(poProp->IsNullable(), sCase.bNullable) << sCase.pszName;
    }
    EXPECT_STREQ(poClass->GetProperty("owner_href")->GetSrcElement(), "owner");
    EXPECT_TRUE(poClass->HasFeatureProperties());
}

TEST(GMLXsd, GeometryProperties)
{
    Classes o;
    ParseText(
        XSD_HEAD + FeatureElement("A", "app:AType") +
            ComplexType("AType",
                        "<xs:element name=\"g\" type=\"gml:SurfacePropertyType\" "
                        "minOccurs=\"0\"/><!-- restricted to Polygon -->"
                        "<!-- srsName=\"EPSG:4326\" -->"
                        "<xs:element name=\"c\" type=\"gml:CurvePropertyType\"/>"
                        "<xs:element name=\"m\" type=\"gml:MultiGeometryPropertyType\"/>"
                        "<xs:element name=\"v\" type=\"G:Polygon_MultiPolygonPropertyType\"/>") +
            FeatureElement("B", "app:BType") +
            ComplexType("BType",
                        "<xs:element ref=\"gml:pointProperty\"/>"
                        "<xs:element ref=\"gml:multiPointProperty\"/>"
                        "<xs:element ref=\"gml:curveProperty\"/>") +
            FeatureElement("C", "app:CType") +
            ComplexType("CType",
                        "<xs:choice><xs:element ref=\"gml:polygonProperty\"/>"
                        "<xs:element ref=\"gml:multiPolygonProperty\"/></xs:choice>"
                        "<xs:element name=\"any\"><xs:complexType><xs:sequence>"
                        "<xs:element ref=\"gml:_Geometry\"/></xs:sequence>"
                        "</xs:complexType></xs:element>") +
            FeatureElement("D", "app:DType") +
            ComplexType("DType", "<xs:element name=\"x\" type=\"gml:Bogus\"/>") +
            FeatureElement("E", "app:EType") +
            ComplexType("EType", "<xs:group ref=\"app:G\"/>") + XSD_TAIL,
        o);
    EXPECT_TRUE(o.bResult);
    EXPECT_FALSE(o.bFull);  // D and E fail
    ASSERT_EQ(o.apo.size(), 3u);

    const GMLFeatureClass *poA = o.Find("A");
    ASSERT_NE(poA, nullptr);
    ASSERT_EQ(poA->GetGeometryPropertyCount(), 4);
    EXPECT_EQ(poA->GetGeometryProperty(0)->GetType(), wkbPolygon);
    EXPECT_EQ(poA->GetGeometryProperty(0)->GetSRSName(), "EPSG:4326");
    EXPECT_TRUE(poA->GetGeometryProperty(0)->IsNullable());
    EXPECT_EQ(poA->GetGeometryProperty(1)->GetType(), wkbCompoundCurve);
    EXPECT_EQ(poA->GetGeometryProperty(1)->GetAttributeIndex(), 1);
    EXPECT_EQ(poA->GetGeometryProperty(2)->GetType(), wkbGeometryCollection);
    EXPECT_EQ(poA->GetGeometryProperty(3)->GetType(), wkbMultiPolygon);

    ConfigOption oDebug("QOX_DEBUG", "ON");
    const GMLFeatureClass *poB = o.Find("B");
    ASSERT_NE(poB, nullptr);
    ASSERT_EQ(poB->GetGeometryPropertyCount(), 1);
    EXPECT_EQ(poB->GetGeometryProperty(0)->GetType(), wkbMultiPoint);
    EXPECT_STREQ(poB->GetGeometryProperty(0)->GetName(), "");

    const GMLFeatureClass *poC = o.Find("C");
    ASSERT_NE(poC, nullptr);
    ASSERT_EQ(poC->GetGeometryPropertyCount(), 2);
    EXPECT_EQ(poC->GetGeometryProperty(0)->GetType(), wkbMultiPolygon);
    EXPECT_STREQ(poC->GetGeometryProperty(1)->GetName(), "any");
    EXPECT_EQ(poC->GetGeometryProperty(1)->GetType(), wkbUnknown);
}

TEST(GMLXsd, IncludesUniqueConstraintsAndErrors)
{
    // main.xsd includes sub/a.xsd twice; a.xsd includes b.xsd, a name
    // relative to the main schema's directory.
    const std::string osDir = MemPath("inc");
    VUQMkdir(osDir.c_str(), 0755);
    VUQMkdir((osDir + "/sub").c_str(), 0755);
    WriteFile(osDir + "/main.xsd",
              XSD_HEAD "<xs:include schemaLocation=\"sub/a.xsd\"/>"
                       "<xs:include schemaLocation=\"sub/a.xsd\"/>"
                       "<xs:element name=\"FeatureCollection\" "
                       "type=\"app:FeatureCollectionType\" "
                       "substitutionGroup=\"gml:_FeatureCollection\">"
                       "<xs:unique name=\"u\"><xs:selector "
                       "xpath=\"app:featureMember/app:A\"/><xs:field "
                       "xpath=\"app:code\"/></xs:unique>"
                       "<xs:unique name=\"v\"><xs:selector xpath=\"B\"/>"
                       "<xs:field xpath=\"app:x\"/></xs:unique>"
                       "</xs:element>" XSD_TAIL);
    WriteFile(osDir + "/sub/a.xsd",
              XSD_HEAD "<xs:include schemaLocation=\"b.xsd\"/>" +
                  FeatureElement("A", "app:AType") +
                  ComplexType("AType",
                              "<xs:element name=\"code\" type=\"xs:string\"/>") +
                  XSD_TAIL);
    WriteFile(osDir + "/b.xsd", XSD_HEAD + FeatureElement("B", "app:BType") +
                                    ComplexType("BType", "") + XSD_TAIL);
    const std::string osOutput = MemPath("resolved.xsd");
    ConfigOption oOut("GML_SCHEMA_OUTPUT_NAME", osOutput.c_str());
    Classes o;
    Parse(osDir + "/main.xsd", o);
    EXPECT_TRUE(o.bFull);
    ASSERT_EQ(o.apo.size(), 2u);
    EXPECT_STREQ(o.apo[0]->GetName(), "B");
    EXPECT_STREQ(o.apo[1]->GetName(), "A");
    EXPECT_TRUE(o.Find("A")->GetProperty("code")->IsUnique());
    // The second include of the same location is not loaded again and
    // stays in place.
    const std::string osResolved = voxatest::ReadWholeFile(osOutput);
    EXPECT_EQ(voxatest::ReportCatcher::CountIn({osResolved}, "<include"), 1)
        << osResolved;
    EXPECT_EQ(osResolved.find("b.xsd"), std::string::npos);

    // Unreadable or foreign documents.
    ErrorCatcher oCatcher;
    for (const std::string &osText :
         {std::string("not xml"), std::string("<root/>"),
          std::string(XSD_HEAD XSD_TAIL)})
    {
        Classes oBad;
        ParseText(osText, oBad);
        EXPECT_FALSE(oBad.bResult) << osText;
        EXPECT_TRUE(oBad.apo.empty());
    }
    Classes oMissing;
    Parse("/vuqmem/does/not/exist.xsd", oMissing);
    EXPECT_FALSE(oMissing.bResult);
    EXPECT_FALSE(oMissing.bFull);
}

namespace
{
QOXHTTPResponse *SchemaHook(const char *pszURL, QSLConstList, VOXAProgressCallback,
                            void *, QOXHTTPDataSink, void *, void *pUserData)
{
    if (strcmp(pszURL, "http://example.com/remote.xsd") != 0)
        return nullptr;
    const std::string *posText = static_cast<const std::string *>(pUserData);
    auto psResult =
        static_cast<QOXHTTPResponse *>(QOXCalloc(1, sizeof(QOXHTTPResponse)));
    psResult->data = static_cast<unsigned char *>(VUQMalloc(posText->size() + 1));
    memcpy(psResult->data, posText->c_str(), posText->size() + 1);
    psResult->dataLength = static_cast<int>(posText->size());
    return psResult;
}
}  // namespace

TEST(GMLXsd, RemoteSchemaThroughFetchHook)
{
    const std::string osText = XSD_HEAD + FeatureElement("R", "app:RType") +
                               ComplexType("RType", "") + XSD_TAIL;
    ASSERT_TRUE(QOXHTTPPushFetchCallback(SchemaHook,
                                         const_cast<std::string *>(&osText)));
    Classes o;
    Parse("http://example.com/remote.xsd", o);
    QOXHTTPPopFetchCallback();
    ASSERT_EQ(o.apo.size(), 1u);
    EXPECT_STREQ(o.apo[0]->GetName(), "R");
}

TEST(GMLRegistry, ParseAndLookup)
{
    const std::string osDir = MemPath("reg");
    VUQMkdir(osDir.c_str(), 0755);
    const std::string osPath = osDir + "/gml_registry.xml";
    WriteFile(osPath,
              "<?xml version=\"1.0\"?>\n<gml_registry>"
              "<namespace prefix=\"ns\" uri=\"http://example.com/ns\" "
              "useGlobalSRSName=\"true\">"
              "<featureType elementName=\"Road\" "
              "schemaLocation=\"schemas/road.xsd\" "
              "gfsSchemaLocation=\"schemas/road.gfs\"/>"
              "<featureType elementName=\"NoLocation\"/>"
              "</namespace>"
              "<namespace uri=\"http://example.com/plain\" "
              "useGlobalSRSName=\"TRUE\">"
              "<featureType><elementName>layer</elementName>"
              "<elementValue>roads</elementValue>"
              "<gfsSchemaLocation>http://example.com/r.gfs"
              "</gfsSchemaLocation></featureType>"
              "</namespace>"
              "<namespace prefix=\"nouri\"/>"
              "</gml_registry>\n");
    GMLSchemaRegistry oRegistry(osPath);
    ASSERT_TRUE(oRegistry.Parse());
    const auto &aoNS = oRegistry.GetNamespaces();
    ASSERT_EQ(aoNS.size(), 2u);
    EXPECT_TRUE(aoNS[0].bUseGlobalSRSName);
    EXPECT_FALSE(aoNS[1].bUseGlobalSRSName);
    ASSERT_EQ(aoNS[0].aoFeatureTypes.size(), 1u);
    EXPECT_EQ(aoNS[0].aoFeatureTypes[0].osSchemaLocation,
              osDir + "/schemas/road.xsd");
    EXPECT_TRUE(aoNS[0].aoFeatureTypes[0].osGFSSchemaLocation.empty());
    EXPECT_EQ(aoNS[1].aoFeatureTypes[0].osGFSSchemaLocation,
              "http://example.com/r.gfs");

    struct
    {
        const char *pszText;
        const char *pszNamespace;
        const char *pszElement;
    } const asCases[] = {
        {"<a xmlns:ns=\"http://example.com/ns\"><ns:Road>", "http://example.com/ns",
         "Road"},
        {"<a xmlns:other=\"http://example.com/ns\"><ns:Road>", nullptr, nullptr},
        {"<a xmlns:ns=\"http://example.com/ns\"><ns:Rail>",
         "http://example.com/ns", nullptr},
        {"<a xmlns=\"http://example.com/plain\"><layer>roads</layer>",
         "http://example.com/plain", "layer"},
        {"<a xmlns=\"http://example.com/plain\"><layer>rails</layer>",
         "http://example.com/plain", nullptr},
    };
    for (const auto &sCase : asCases)
    {
        const GMLSchemaRegistryNamespace *poNS = nullptr;
        const GMLSchemaRegistryFeatureType *poFT = nullptr;
        oRegistry.Lookup(sCase.pszText, &poNS, &poFT);
        EXPECT_EQ(poNS ? poNS->osURI : std::string(),
                  std::string(sCase.pszNamespace ? sCase.pszNamespace : ""))
            << sCase.pszText;
        EXPECT_EQ(poFT ? poFT->osElementName : std::string(),
                  std::string(sCase.pszElement ? sCase.pszElement : ""))
            << sCase.pszText;
    }

    ErrorCatcher oCatcher;
    GMLSchemaRegistry oMissing("/vuqmem/none/gml_registry.xml");
    EXPECT_FALSE(oMissing.Parse());
    const std::string osOther = MemPath("other.xml");
    WriteFile(osOther, "<something/>");
    GMLSchemaRegistry oOther(osOther);
    EXPECT_FALSE(oOther.Parse());
}

TEST(GMLRegistry, DataFileIsFoundAndParses)
{
    // Nothing answers without the source tree's data directory.
    {
        GMLSchemaRegistry oNone("");
        EXPECT_FALSE(oNone.Parse());
    }
    QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    GMLSchemaRegistry oRegistry("");
    EXPECT_TRUE(oRegistry.Parse());
    QOXPopFinderLocation();
}
