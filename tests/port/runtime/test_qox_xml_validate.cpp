// XML Schema validation: documents as text, virtual and local files; schema
// includes (loops, relative paths, namespaces), imports made absolute and
// moved ahead, the local copy of the OGC repository, the W3C schemas, WFS
// feature collections, and the message handling.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_xml_validate.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr const char *kXS = "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";

class QOXValidateXMLTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string osTemplate =
            (std::filesystem::temp_directory_path() / "xmlvalid_XXXXXX")
                .string();
        ASSERT_NE(mkdtemp(&osTemplate[0]), nullptr);
        m_osDir = osTemplate;
        // An empty local copy of the OGC repository unless a test fills it.
        ASSERT_EQ(VUQMkdir(Path("ogc").c_str(), 0755), 0);
        QOXSetConfigOption("VOXA_OPENGIS_SCHEMAS", Path("ogc").c_str());
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }

    void TearDown() override
    {
        QOXUninstallErrorHandlerAccumulator();
        QOXSetConfigOption("VOXA_OPENGIS_SCHEMAS", nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_osDir, ec);
    }

    std::string Path(const std::string &osName) const
    {
        return m_osDir + "/" + osName;
    }

    // Writes the text through the file layer (local or "/vuqmem/" paths),
    // creating local directories on the way; returns the path.
    static std::string Write(const std::string &osPath,
                             const std::string &osText)
    {
        if (osPath.compare(0, 5, "/vuq") != 0)
            VUQMkdirRecursive(QOXGetPath(osPath.c_str()), 0755);
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        EXPECT_NE(fp, nullptr) << osPath;
        if (fp)
        {
            VUQFWriteL(osText.data(), 1, osText.size(), fp);
            VUQFCloseL(fp);
        }
        return osPath;
    }

    static std::string Schema(const std::string &osAttributes,
                              const std::string &osBody)
    {
        return std::string("<?xml version=\"1.0\"?>\n<xs:schema ") + kXS +
               " " + osAttributes + ">\n" + osBody + "</xs:schema>\n";
    }

    bool AnyErrorContains(const std::string &osText) const
    {
        for (const auto &oError : m_aoErrors)
        {
            if (oError.msg.find(osText) != std::string::npos)
                return true;
        }
        return false;
    }

    std::string AllErrors() const
    {
        std::string osAll;
        for (const auto &oError : m_aoErrors)
            osAll += oError.msg + "\n";
        return osAll;
    }

    std::string m_osDir;
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors;
};

const char *const kCitySchemaBody =
    "  <xs:element name=\"city\">\n"
    "    <xs:complexType>\n"
    "      <xs:sequence>\n"
    "        <xs:element name=\"name\" type=\"xs:string\"/>\n"
    "        <xs:element name=\"population\" type=\"xs:int\"/>\n"
    "      </xs:sequence>\n"
    "    </xs:complexType>\n"
    "  </xs:element>\n";

const char *const kValidCity =
    "<city>\n  <name>Oslo</name>\n  <population>700000</population>\n"
    "</city>\n";
const char *const kInvalidCity =
    "<city>\n  <name>Oslo</name>\n  <population>many</population>\n"
    "</city>\n";

TEST_F(QOXValidateXMLTest, DocumentsAsTextVirtualAndLocalFiles)
{
    const std::string osXSD = Write(Path("city.xsd"), Schema("", kCitySchemaBody));
    const std::string osLocalValid = Write(Path("valid.xml"), kValidCity);
    const std::string osLocalInvalid = Write(Path("invalid.xml"), kInvalidCity);
    Write("/vuqmem/xmlvalid/valid.xml", kValidCity);
    Write("/vuqmem/xmlvalid/invalid.xml", kInvalidCity);

    struct Case
    {
        std::string osDocument;
        bool bValid;
        std::string osMessageStart;  // of the first report when invalid
    };
    const Case asCases[] = {
        {kValidCity, true, ""},
        {kInvalidCity, false, "libXML: 3: Element 'population'"},
        {"/vuqmem/xmlvalid/valid.xml", true, ""},
        {"/vuqmem/xmlvalid/invalid.xml", false,
         "libXML: /vuqmem/xmlvalid/invalid.xml:3: Element 'population'"},
        {osLocalValid, true, ""},
        {osLocalInvalid, false,
         "libXML: " + osLocalInvalid + ":3: Element 'population'"},
        // Not well-formed: reported through the same channel.
        {"<city><name>x</nam></city>", false, "libXML: 1: "},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osDocument);
        m_aoErrors.clear();
        EXPECT_EQ(QOXValidateXML(sCase.osDocument.c_str(), osXSD.c_str(),
                                 nullptr),
                  sCase.bValid ? TRUE : FALSE);
        if (sCase.bValid)
        {
            EXPECT_TRUE(m_aoErrors.empty()) << AllErrors();
        }
        else
        {
            ASSERT_FALSE(m_aoErrors.empty());
            EXPECT_EQ(m_aoErrors[0].type, QE_Failure);
            EXPECT_EQ(m_aoErrors[0].no, QOXE_Generic);
            EXPECT_EQ(m_aoErrors[0].msg.compare(0, sCase.osMessageStart.size(),
                                                sCase.osMessageStart),
                      0)
                << m_aoErrors[0].msg;
            EXPECT_NE(m_aoErrors[0].msg.back(), '\n');
        }
    }
    VUQUnlink("/vuqmem/xmlvalid/valid.xml");
    VUQUnlink("/vuqmem/xmlvalid/invalid.xml");
}

TEST_F(QOXValidateXMLTest, FailuresBeforeValidation)
{
    const std::string osXSD = Write(Path("city.xsd"), Schema("", kCitySchemaBody));
    const std::string osNotSchema = Write(Path("not.xsd"), "<foo><bar/></foo>\n");
    const std::string osMissing = Path("missing.xml");
    const std::string osMissingXSD = Path("missing.xsd");

    struct Case
    {
        std::string osDocument;
        std::string osSchema;
        QOXErrorNum nNo;
        std::string osMessage;  // the last report
    };
    const Case asCases[] = {
        {osMissing, osXSD, QOXE_CannotOpen, "Cannot open " + osMissing},
        {kValidCity, osMissingXSD, QOXE_Generic, "Cannot open " + osMissingXSD},
        {kValidCity, osNotSchema, QOXE_Generic,
         "Cannot find schema node in " + osNotSchema},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osMessage);
        m_aoErrors.clear();
        EXPECT_FALSE(QOXValidateXML(sCase.osDocument.c_str(),
                                    sCase.osSchema.c_str(), nullptr));
        ASSERT_FALSE(m_aoErrors.empty());
        EXPECT_EQ(m_aoErrors.back().no, sCase.nNo);
        EXPECT_EQ(m_aoErrors.back().msg, sCase.osMessage);
    }

    m_aoErrors.clear();
    EXPECT_FALSE(QOXValidateXML(nullptr, osXSD.c_str(), nullptr));
    EXPECT_FALSE(QOXValidateXML(kValidCity, nullptr, nullptr));
    EXPECT_EQ(m_aoErrors.size(), 2U);
}

// main.xsd includes sub/types.xsd, which includes main.xsd again, itself,
// and sub/pop.xsd by a path through "..". types.xsd names its types with a
// prefix that only it declares.
class QOXValidateXMLIncludeTest : public QOXValidateXMLTest
{
  protected:
    void SetUp() override
    {
        QOXValidateXMLTest::SetUp();
        m_osMain = Write(
            Path("main.xsd"),
            Schema("targetNamespace=\"urn:city\" xmlns:c=\"urn:city\"",
                   "  <xs:include schemaLocation=\"sub/types.xsd\"/>\n"
                   "  <xs:element name=\"city\" type=\"c:cityType\"/>\n"));
        Write(Path("sub/types.xsd"),
              "<?xml version=\"1.0\"?>\n"
              "<!-- the types of a city -->\n"
              "<xs:schema " +
                  std::string(kXS) +
                  " targetNamespace=\"urn:city\" xmlns:tt=\"urn:city\">\n"
                  "  <xs:include schemaLocation=\"../main.xsd\"/>\n"
                  "  <xs:include schemaLocation=\"types.xsd\"/>\n"
                  "  <xs:include schemaLocation=\"more/../pop.xsd\"/>\n"
                  "  <xs:complexType name=\"cityType\">\n"
                  "    <xs:sequence>\n"
                  "      <xs:element name=\"name\" type=\"xs:string\"/>\n"
                  "      <xs:element name=\"population\" type=\"tt:popType\"/>\n"
                  "    </xs:sequence>\n"
                  "  </xs:complexType>\n"
                  "</xs:schema>\n");
        Write(Path("sub/pop.xsd"),
              Schema("targetNamespace=\"urn:city\"",
                     "  <xs:simpleType name=\"popType\">\n"
                     "    <xs:restriction base=\"xs:int\">\n"
                     "      <xs:minInclusive value=\"0\"/>\n"
                     "    </xs:restriction>\n"
                     "  </xs:simpleType>\n"));
    }

    static std::string City(const char *pszPopulation)
    {
        return std::string("<c:city xmlns:c=\"urn:city\"><name>Oslo</name>"
                           "<population>") +
               pszPopulation + "</population></c:city>";
    }

    std::string m_osMain;
};

TEST_F(QOXValidateXMLIncludeTest, IncludesAreFlattenedOnce)
{
    EXPECT_TRUE(QOXValidateXML(City("5").c_str(), m_osMain.c_str(), nullptr))
        << AllErrors();
    EXPECT_TRUE(m_aoErrors.empty()) << AllErrors();
    EXPECT_FALSE(
        QOXValidateXML(City("-5").c_str(), m_osMain.c_str(), nullptr));
    EXPECT_TRUE(AnyErrorContains("'-5'")) << AllErrors();
}

TEST_F(QOXValidateXMLIncludeTest, UnreadableIncludeFailsTheWholeSchema)
{
    VUQUnlink(Path("sub/pop.xsd").c_str());
    EXPECT_FALSE(QOXValidateXML(City("5").c_str(), m_osMain.c_str(), nullptr));
    EXPECT_TRUE(AnyErrorContains("Cannot open " + Path("sub/pop.xsd")))
        << AllErrors();
    // Nothing reached libxml2.
    EXPECT_FALSE(AnyErrorContains("libXML")) << AllErrors();
}

TEST_F(QOXValidateXMLIncludeTest, ConcurrentValidations)
{
    QOXUninstallErrorHandlerAccumulator();
    std::vector<std::thread> aoThreads;
    std::vector<int> anResults(4 * 5, -1);
    for (int t = 0; t < 4; ++t)
    {
        aoThreads.emplace_back(
            [&, t]()
            {
                for (int i = 0; i < 5; ++i)
                    anResults[t * 5 + i] = QOXValidateXML(
                        City("12").c_str(), m_osMain.c_str(), nullptr);
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    QOXInstallErrorHandlerAccumulator(m_aoErrors);
    for (int nResult : anResults)
        EXPECT_EQ(nResult, TRUE);
}

TEST_F(QOXValidateXMLTest, RelativeImportsInIncludedVirtualFiles)
{
    // The import of b.xsd lands after a declaration of main.xsd once b.xsd is
    // spliced in; its relative location is relative to b.xsd.
    const std::string osMain = Write(
        "/vuqmem/xmlvalid_imp/main.xsd",
        Schema("targetNamespace=\"urn:a\" xmlns:a=\"urn:a\"",
               "  <xs:element name=\"root\" type=\"a:rootType\"/>\n"
               "  <xs:include schemaLocation=\"sub/b.xsd\"/>\n"));
    Write("/vuqmem/xmlvalid_imp/sub/b.xsd",
          Schema("targetNamespace=\"urn:a\" xmlns:o=\"urn:other\"",
                 "  <xs:import namespace=\"urn:other\" "
                 "schemaLocation=\"other.xsd\"/>\n"
                 "  <xs:complexType name=\"rootType\">\n"
                 "    <xs:sequence><xs:element ref=\"o:code\"/></xs:sequence>\n"
                 "  </xs:complexType>\n"));
    Write("/vuqmem/xmlvalid_imp/sub/other.xsd",
          Schema("targetNamespace=\"urn:other\"",
                 "  <xs:element name=\"code\" type=\"xs:int\"/>\n"));

    const char *pszValid = "<a:root xmlns:a=\"urn:a\" xmlns:o=\"urn:other\">"
                           "<o:code>42</o:code></a:root>";
    const char *pszInvalid = "<a:root xmlns:a=\"urn:a\" xmlns:o=\"urn:other\">"
                             "<o:code>x</o:code></a:root>";
    EXPECT_TRUE(QOXValidateXML(pszValid, osMain.c_str(), nullptr))
        << AllErrors();
    EXPECT_TRUE(m_aoErrors.empty()) << AllErrors();
    EXPECT_FALSE(QOXValidateXML(pszInvalid, osMain.c_str(), nullptr));

    for (const char *pszName : {"main.xsd", "sub/b.xsd", "sub/other.xsd"})
        VUQUnlink((std::string("/vuqmem/xmlvalid_imp/") + pszName).c_str());
}

TEST_F(QOXValidateXMLTest, RepositorySchemasComeFromTheLocalCopy)
{
    Write(Path("ogc/gml/3.1.1/base/gml.xsd"),
          Schema("targetNamespace=\"http://www.opengis.net/gml\"",
                 "  <xs:element name=\"pos\" type=\"xs:string\"/>\n"));
    // The second import names the same namespace through another host's
    // copy of the GML schemas: it maps to the same local file, and libxml2's
    // remark about the namespace being imported already is not reported.
    const std::string osXSD = Write(
        Path("app.xsd"),
        Schema("targetNamespace=\"urn:app\" "
               "xmlns:gml=\"http://www.opengis.net/gml\"",
               "  <xs:import namespace=\"http://www.opengis.net/gml\" "
               "schemaLocation=\"http://schemas.opengis.net/gml/3.1.1/base/"
               "gml.xsd\"/>\n"
               "  <xs:import namespace=\"http://www.opengis.net/gml\" "
               "schemaLocation=\"http://mirror.example.org/ogc/gml/3.1.1/base/"
               "gml.xsd\"/>\n"
               "  <xs:element name=\"place\">\n"
               "    <xs:complexType><xs:sequence>\n"
               "      <xs:element ref=\"gml:pos\"/>\n"
               "    </xs:sequence></xs:complexType>\n"
               "  </xs:element>\n"));
    const char *pszDoc =
        "<app:place xmlns:app=\"urn:app\" "
        "xmlns:gml=\"http://www.opengis.net/gml\"><gml:pos>1 2</gml:pos>"
        "</app:place>";
    EXPECT_TRUE(QOXValidateXML(pszDoc, osXSD.c_str(), nullptr)) << AllErrors();
    EXPECT_TRUE(m_aoErrors.empty()) << AllErrors();

    // The option's value may end with a slash or not.
    QOXSetConfigOption("VOXA_OPENGIS_SCHEMAS", (Path("ogc") + "/").c_str());
    EXPECT_TRUE(QOXValidateXML(pszDoc, osXSD.c_str(), nullptr)) << AllErrors();
}

TEST_F(QOXValidateXMLTest, OtherRemoteSchemasAreNotFetched)
{
    const std::string osXSD = Write(
        Path("remote.xsd"),
        Schema("targetNamespace=\"urn:app\" xmlns:x=\"urn:x\"",
               "  <xs:import namespace=\"urn:x\" "
               "schemaLocation=\"http://127.0.0.1:9/x.xsd\"/>\n"
               "  <xs:element name=\"thing\">\n"
               "    <xs:complexType><xs:sequence>\n"
               "      <xs:element ref=\"x:part\"/>\n"
               "    </xs:sequence></xs:complexType>\n"
               "  </xs:element>\n"));
    EXPECT_FALSE(QOXValidateXML("<a:thing xmlns:a=\"urn:app\"/>",
                                osXSD.c_str(), nullptr));
    EXPECT_TRUE(AnyErrorContains("http://127.0.0.1:9/x.xsd")) << AllErrors();
}

TEST_F(QOXValidateXMLTest, W3CSchemasFromTheLocalCopyOrBuiltIn)
{
    const std::string osXSD = Write(
        Path("note.xsd"),
        Schema("xmlns:xlink=\"http://www.w3.org/1999/xlink\"",
               "  <xs:import namespace=\"http://www.w3.org/XML/1998/namespace\""
               " schemaLocation=\"http://www.w3.org/2001/xml.xsd\"/>\n"
               "  <xs:import namespace=\"http://www.w3.org/1999/xlink\""
               " schemaLocation=\"http://www.w3.org/1999/xlink.xsd\"/>\n"
               "  <xs:element name=\"note\">\n"
               "    <xs:complexType>\n"
               "      <xs:attribute ref=\"xml:lang\"/>\n"
               "      <xs:attribute ref=\"xml:space\"/>\n"
               "      <xs:attributeGroup ref=\"xlink:simpleAttrs\"/>\n"
               "    </xs:complexType>\n"
               "  </xs:element>\n"));
    const std::string osNS = "xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

    struct Case
    {
        std::string osDoc;
        bool bValidBuiltIn;
        bool bValidLocal;
    };
    const Case asCases[] = {
        {"<note xml:lang=\"en\" xml:space=\"preserve\"/>", true, true},
        {"<note xml:lang=\"\"/>", true, true},
        {"<note xml:space=\"bogus\"/>", false, false},
        {"<note " + osNS + " xlink:href=\"a.xml#b\" xlink:show=\"new\"/>", true,
         false},
        {"<note " + osNS + " xlink:href=\"7\"/>", true, true},
        // Not one of the simple-link attributes.
        {"<note " + osNS + " xlink:label=\"x\"/>", false, false},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osDoc);
        EXPECT_EQ(QOXValidateXML(sCase.osDoc.c_str(), osXSD.c_str(), nullptr),
                  sCase.bValidBuiltIn ? TRUE : FALSE)
            << AllErrors();
    }

    // A local copy of the XLink schema wins over the built-in one; here its
    // href takes integers only.
    Write(Path("ogc/xlink.xsd"),
          Schema("targetNamespace=\"http://www.w3.org/1999/xlink\" "
                 "xmlns:xlink=\"http://www.w3.org/1999/xlink\"",
                 "  <xs:attribute name=\"type\" type=\"xs:string\"/>\n"
                 "  <xs:attribute name=\"href\" type=\"xs:int\"/>\n"
                 "  <xs:attributeGroup name=\"simpleAttrs\">\n"
                 "    <xs:attribute ref=\"xlink:type\" fixed=\"simple\"/>\n"
                 "    <xs:attribute ref=\"xlink:href\"/>\n"
                 "  </xs:attributeGroup>\n"));
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osDoc);
        EXPECT_EQ(QOXValidateXML(sCase.osDoc.c_str(), osXSD.c_str(), nullptr),
                  sCase.bValidLocal ? TRUE : FALSE)
            << AllErrors();
    }
}

TEST_F(QOXValidateXMLTest, WFSFeatureCollectionsGetAWrapperSchema)
{
    Write(Path("ogc/wfs/1.1.0/wfs.xsd"),
          Schema("targetNamespace=\"http://www.opengis.net/wfs\" "
                 "elementFormDefault=\"qualified\"",
                 "  <xs:element name=\"FeatureCollection\">\n"
                 "    <xs:complexType><xs:sequence>\n"
                 "      <xs:any namespace=\"##other\" processContents=\"strict\""
                 " minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
                 "    </xs:sequence></xs:complexType>\n"
                 "  </xs:element>\n"));
    Write(Path("ogc/gml/3.1.1/base/gml.xsd"),
          Schema("targetNamespace=\"http://www.opengis.net/gml\"",
                 "  <xs:element name=\"pos\" type=\"xs:string\"/>\n"));
    // The comment names GML 3.1.1 without its base schema: the wrapper then
    // imports that as well.
    const std::string osXSD = Write(
        Path("app with blank.xsd"),
        Schema("targetNamespace=\"urn:app\"",
               "  <!-- features for gml/3.1.1 -->\n"
               "  <xs:element name=\"Road\">\n"
               "    <xs:complexType><xs:sequence>\n"
               "      <xs:element name=\"lanes\" type=\"xs:int\"/>\n"
               "    </xs:sequence></xs:complexType>\n"
               "  </xs:element>\n"));

    const auto Collection = [](const char *pszOpen, const char *pszMembers)
    {
        return std::string(pszOpen) +
               " xmlns:app=\"urn:app\" xmlns:gml=\"http://www.opengis.net/gml\""
               " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
               " xsi:schemaLocation=\"http://www.opengis.net/wfs "
               "http://schemas.opengis.net/wfs/1.1.0/wfs.xsd\">" +
               pszMembers + "</wfs:FeatureCollection>";
    };
    const char *pszPrefixed =
        "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs\"";
    struct Case
    {
        std::string osDoc;
        bool bValid;
    };
    const Case asCases[] = {
        {Collection(pszPrefixed,
                    "<app:Road><lanes>2</lanes></app:Road>"
                    "<gml:pos>1 2</gml:pos>"),
         true},
        {Collection(pszPrefixed, "<app:Road><lanes>two</lanes></app:Road>"),
         false},
        {Collection(pszPrefixed, "<app:Unknown/>"), false},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osDoc);
        m_aoErrors.clear();
        EXPECT_EQ(QOXValidateXML(sCase.osDoc.c_str(), osXSD.c_str(), nullptr),
                  sCase.bValid ? TRUE : FALSE)
            << AllErrors();
        if (sCase.bValid)
        {
            EXPECT_TRUE(m_aoErrors.empty()) << AllErrors();
        }
    }

    // The wrapper schemas are gone.
    char **papszMem = VUQReadDir("/vuqmem/");
    for (int i = 0; papszMem != nullptr && papszMem[i] != nullptr; ++i)
    {
        EXPECT_EQ(strstr(papszMem[i], "QOXValidateXML_"), nullptr)
            << papszMem[i];
    }
    QSLDestroy(papszMem);
}

}  // namespace
