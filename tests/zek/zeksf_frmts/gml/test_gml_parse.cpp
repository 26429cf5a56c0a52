// The reader, its element handler and the SAX binding: which elements are
// features, properties and geometries, special vocabularies, class lists,
// and the errors of malformed, hostile and truncated input.
#include "gml_test_helpers.h"

using namespace gmltest;

namespace
{
struct ReaderCloser
{
    void operator()(GMLReader *p) const
    {
        delete p;
    }
};
using ReaderPtr = std::unique_ptr<GMLReader, ReaderCloser>;

ReaderPtr MakeReader(const std::string &osText)
{
    const std::string osPath = MemPath("r.gml");
    WriteFile(osPath, osText);
    ReaderPtr poReader(
        static_cast<GMLReader *>(NewGMLReader(true, true, false, 0, false)));
    poReader->SetSourceFile(osPath.c_str());
    return poReader;
}

struct ReadFeature
{
    std::string osClass;
    std::string osFID;
    std::vector<std::pair<std::string, std::string>> aoValues;
    std::vector<std::string> aosGeometries;
};

/* Every feature the reader hands out, with its values named after the
 * class's properties and its geometry trees as text. */
std::vector<ReadFeature> ReadAll(GMLReader *poReader)
{
    std::vector<ReadFeature> aoRet;
    while (GMLFeature *poFeature = poReader->NextFeature())
    {
        ReadFeature oOut;
        oOut.osClass = poFeature->GetClass()->GetName();
        oOut.osFID = poFeature->GetFID() ? poFeature->GetFID() : "";
        for (int i = 0; i < poFeature->GetPropertyCount(); i++)
        {
            const GMLProperty *psProp = poFeature->GetProperty(i);
            for (int j = 0; j < psProp->nSubProperties; j++)
                oOut.aoValues.emplace_back(
                    poFeature->GetClass()->GetProperty(i)->GetName(),
                    psProp->papszSubProperties[j]);
        }
        for (int i = 0; i < poFeature->GetGeometryCount(); i++)
        {
            const QOXXMLNode *psGeom = poFeature->GetGeometryRef(i);
            if (psGeom == nullptr)
            {
                oOut.aosGeometries.push_back("(null)");
                continue;
            }
            QOXXMLNode sCopy = *psGeom;
            sCopy.psNextSibling = nullptr;
            char *pszXML = QOXSerializeXMLTree(&sCopy);
            std::string osXML(pszXML);
            VUQFree(pszXML);
            osXML.erase(std::remove(osXML.begin(), osXML.end(), '\n'),
                        osXML.end());
            osXML.erase(std::remove(osXML.begin(), osXML.end(), ' '),
                        osXML.end());
            oOut.aosGeometries.push_back(osXML);
        }
        delete poFeature;
        aoRet.push_back(oOut);
    }
    return aoRet;
}

std::string Value(const ReadFeature &oFeature, const std::string &osName)
{
    for (const auto &oValue : oFeature.aoValues)
        if (oValue.first == osName)
            return oValue.second;
    return "(unset)";
}

std::string Wrap(const std::string &osBody)
{
    return "<Root " GMLNS ">" + osBody + "</Root>";
}
}  // namespace

TEST(GMLParse, WhichElementsAreFeatures)
{
    struct Case
    {
        const char *pszBody;
        std::vector<std::string> aosClasses;
    } const asCases[] = {
        {"<featureMember><A/></featureMember>", {"A"}},
        {"<gml:member><B/></gml:member>", {"B"}},
        {"<featureMembers><A/><B/></featureMembers>", {"A", "B"}},
        {"<MEMBER><C/></MEMBER>", {"C"}},
        {"<dane><D/></dane>", {"D"}},
        {"<SearchResults><BriefRecord/><Other/></SearchResults>",
         {"BriefRecord"}},
        {"<DetermineRouteResponse><RouteInstructionsList><RouteInstruction/>"
         "<RouteInstruction/></RouteInstructionsList><RouteSummary/>"
         "</DetermineRouteResponse>",
         {"RouteInstruction", "RouteInstruction", "RouteSummary"}},
        {"<GeocodeResponseList><GeocodedAddress/><X/></GeocodeResponseList>",
         {"GeocodedAddress"}},
        {"<roads_layer><road_feature/><road/></roads_layer>",
         {"road_feature"}},
        {"<container><A/></container>", {}},
        {"<gml:boundedBy><member><A/></member></gml:boundedBy>", {}},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszBody);
        ReaderPtr poReader = MakeReader(Wrap(sCase.pszBody));
        std::vector<std::string> aosClasses;
        for (const auto &oFeature : ReadAll(poReader.get()))
            aosClasses.push_back(oFeature.osClass);
        EXPECT_EQ(aosClasses, sCase.aosClasses);
    }
}

TEST(GMLParse, FixedClassListMatchesElementPaths)
{
    ReaderPtr poReader =
        MakeReader(Wrap("<a><b><v>1</v></b></a><c><b><v>2</v></b></c>"));
    auto poClass = new GMLFeatureClass("B");
    poClass->SetElementName("a|b");
    poClass->AddProperty(new GMLPropertyDefn("v", "v"));
    poClass->SetSchemaLocked(true);
    poReader->AppendClass(poClass);
    poReader->FixClassList(true);
    const auto aoFeatures = ReadAll(poReader.get());
    ASSERT_EQ(aoFeatures.size(), 1u);
    EXPECT_EQ(Value(aoFeatures[0], "v"), "1");
}

TEST(GMLParse, PropertyNamesFromPaths)
{
    ConfigOption oAttrs("GML_ATTRIBUTES_TO_ZEK_FIELDS", "YES");
    std::string osBody =
        "<featureMember><F gml:id=\"f1\"><x><name>a</name></x><y><name>b"
        "</name></y><code codeSpace=\"cs\">7</code><ref xlink:href=\"#r1\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\">t</ref>";
    /* Twelve paths whose names collide on "n". */
    for (int i = 0; i < 12; i++)
        osBody += "<p" + std::to_string(i) + "><n>" + std::to_string(i) +
                  "</n></p" + std::to_string(i) + ">";
    osBody += "<n>top</n></F></featureMember>";
    ReaderPtr poReader = MakeReader(Wrap(osBody));
    poReader->m_bReportAllAttributes = true;
    ErrorCatcher oErrors;
    const auto aoFeatures = ReadAll(poReader.get());
    ASSERT_EQ(aoFeatures.size(), 1u);
    const ReadFeature &oF = aoFeatures[0];
    EXPECT_EQ(oF.osFID, "f1");
    EXPECT_EQ(Value(oF, "name"), "a");
    EXPECT_EQ(Value(oF, "y|name"), "b");
    EXPECT_EQ(Value(oF, "code"), "7");
    EXPECT_EQ(Value(oF, "code_codeSpace"), "cs");
    EXPECT_EQ(Value(oF, "ref"), "t");
    EXPECT_EQ(Value(oF, "ref_href"), "#r1");
    EXPECT_EQ(Value(oF, "n"), "0");
    EXPECT_EQ(Value(oF, "p1|n"), "1") << "the path stands when n is taken";
    EXPECT_EQ(Value(oF, "p11|n"), "11");
    /* The bare path "n" finds its name taken and gets an underscore. */
    EXPECT_EQ(Value(oF, "n_"), "top");
}

TEST(GMLParse, TwelfthCollidingNameIsDropped)
{
    std::string osBody = "<featureMember><F>";
    /* a, a|v ... the bare path "v" then finds v, v_, ..., v__________
     * taken by paths ending in v. */
    for (int i = 0; i <= 10; i++)
    {
        osBody += "<v" + std::string(static_cast<size_t>(i), '_') + ">" +
                  std::to_string(i) + "</v" +
                  std::string(static_cast<size_t>(i), '_') + ">";
    }
    osBody += "<v>last</v></F></featureMember>";
    ReaderPtr poReader = MakeReader(Wrap(osBody));
    const auto aoFeatures = ReadAll(poReader.get());
    ASSERT_EQ(aoFeatures.size(), 1u);
    /* The repeated "v" is the same path: it appends a value to "v". */
    EXPECT_EQ(poReader->ClassAt(0)->GetPropertyCount(), 11);
    EXPECT_EQ(aoFeatures[0].aoValues.size(), 12u);

    std::string osBody2 = "<featureMember><F>";
    for (int i = 0; i <= 10; i++)
        osBody2 += "<g" + std::to_string(i) + "><v" +
                   std::string(static_cast<size_t>(i), '_') + ">x</v" +
                   std::string(static_cast<size_t>(i), '_') + "></g" +
                   std::to_string(i) + ">";
    osBody2 += "<v>dropped</v></F></featureMember>";
    ReaderPtr poReader2 = MakeReader(Wrap(osBody2));
    ConfigOption oDebug("QOX_DEBUG", "ON");
    ErrorCatcher oErrors(true);
    const auto aoFeatures2 = ReadAll(poReader2.get());
    ASSERT_EQ(aoFeatures2.size(), 1u);
    EXPECT_EQ(Value(aoFeatures2[0], "v"), "x");
    EXPECT_TRUE(oErrors.Has("Too many conflicting property names"));
    for (const auto &oValue : aoFeatures2[0].aoValues)
        EXPECT_NE(oValue.second, "dropped");
}

TEST(GMLParse, GeometrySlots)
{
    const std::string osTwoPoints =
        "<featureMember><F><geom><gml:Point><gml:pos>1 2</gml:pos>"
        "</gml:Point></geom><geom2><gml:Point><gml:pos>3 4</gml:pos>"
        "</gml:Point></geom2></F></featureMember>";
    {
        ReaderPtr poReader = MakeReader(Wrap(osTwoPoints));
        const auto aoFeatures = ReadAll(poReader.get());
        ASSERT_EQ(aoFeatures.size(), 1u);
        ASSERT_EQ(aoFeatures[0].aosGeometries.size(), 1u);
        EXPECT_NE(aoFeatures[0].aosGeometries[0].find("34"),
                  std::string::npos)
            << "the second replaces the first";
        EXPECT_FALSE(poReader->m_bSingleGeometryPathValid);
    }
    {
        ConfigOption oAll("GML_FETCH_ALL_GEOMETRIES", "YES");
        ReaderPtr poReader = MakeReader(Wrap(osTwoPoints));
        const auto aoFeatures = ReadAll(poReader.get());
        ASSERT_EQ(aoFeatures.size(), 1u);
        EXPECT_EQ(aoFeatures[0].aosGeometries.size(), 2u);
    }
    {
        ReaderPtr poReader = MakeReader(Wrap(
            "<featureMember><F><geometry><gml:Point><gml:pos>1 2</gml:pos>"
            "</gml:Point></geometry><other><gml:Point><gml:pos>3 4</gml:pos>"
            "</gml:Point></other></F></featureMember>"));
        const auto aoFeatures = ReadAll(poReader.get());
        ASSERT_EQ(aoFeatures.size(), 1u);
        ASSERT_EQ(aoFeatures[0].aosGeometries.size(), 1u);
        EXPECT_NE(aoFeatures[0].aosGeometries[0].find("12"),
                  std::string::npos)
            << aoFeatures[0].aosGeometries[0];
        EXPECT_EQ(poReader->ClassAt(0)->GetGeometryPropertyCount(), 1);
    }
    {
        ReaderPtr poReader = MakeReader(Wrap(
            "<featureMember><F><geom><gml:Point><gml:pos>1 2</gml:pos>"
            "</gml:Point></geom></F></featureMember>"));
        ReadAll(poReader.get());
        EXPECT_TRUE(poReader->m_bSingleGeometryPathValid);
        EXPECT_EQ(poReader->m_osSingleGeomPath, "geom");
    }
}

TEST(GMLParse, PosListDimensionWhenMissing)
{
    const std::string osDoc = Wrap(
        "<featureMember><F><g><gml:LineString><gml:posList>0 0 1 1 2 2"
        "</gml:posList></gml:LineString></g></F></featureMember>");
    struct Case
    {
        const char *pszOption;
        const char *pszExpected;
    } const asCases[] = {{"3", "srsDimension=\"3\""},
                         {"4", "srsDimension=\"2\""},
                         {"0", nullptr}};
    for (const auto &sCase : asCases)
    {
        ConfigOption oDim("GML_SRS_DIMENSION_IF_MISSING", sCase.pszOption);
        ReaderPtr poReader = MakeReader(osDoc);
        const auto aoFeatures = ReadAll(poReader.get());
        ASSERT_EQ(aoFeatures.size(), 1u);
        const std::string &osGeom = aoFeatures[0].aosGeometries[0];
        if (sCase.pszExpected)
            EXPECT_NE(osGeom.find(sCase.pszExpected), std::string::npos)
                << osGeom;
        else
            EXPECT_EQ(osGeom.find("srsDimension"), std::string::npos)
                << osGeom;
    }
}

TEST(GMLParse, SpecialVocabularies)
{
    {
        ReaderPtr poReader = MakeReader(
            "<AIXMBasicMessage " GMLNS "><member><Navaid><ElevatedPoint>"
            "<gml:pos>1 2</gml:pos><elevation uom=\"M\">12</elevation>"
            "</ElevatedPoint></Navaid></member><member><Navaid>"
            "<ElevatedPoint><elevation>3</elevation></ElevatedPoint>"
            "</Navaid></member></AIXMBasicMessage>");
        const auto aoFeatures = ReadAll(poReader.get());
        ASSERT_EQ(aoFeatures.size(), 2u);
        EXPECT_EQ(Value(aoFeatures[0], "elevation"), "12");
        EXPECT_EQ(Value(aoFeatures[0], "elevation_uom"), "M");
        ASSERT_EQ(aoFeatures[0].aosGeometries.size(), 1u);
        EXPECT_EQ(aoFeatures[0].aosGeometries[0].rfind("<gml:Point>", 0), 0u)
            << aoFeatures[0].aosGeometries[0];
        EXPECT_EQ(Value(aoFeatures[1], "elevation"), "3");
        EXPECT_TRUE(aoFeatures[1].aosGeometries.empty() ||
                    aoFeatures[1].aosGeometries[0] == "(null)");
    }
    {
        ReaderPtr poReader = MakeReader(
            "<Maastotiedot srsName=\"EPSG:3067\" gid=\"x\"><tieviivat>"
            "<Tieviiva gid=\"7\"><sijainti><Murtoviiva><gml:posList "
            GMLNS ">1 2 3 4</gml:posList></Murtoviiva></sijainti>"
            "</Tieviiva></tieviivat><a><b><C/></b></a></Maastotiedot>");
        /* Features are the children of the document element's
         * children, whatever their names. */
        const auto aoFeatures = ReadAll(poReader.get());
        ASSERT_EQ(aoFeatures.size(), 2u);
        EXPECT_EQ(aoFeatures[1].osClass, "b");
        EXPECT_EQ(aoFeatures[0].osClass, "Tieviiva");
        EXPECT_EQ(Value(aoFeatures[0], "gid"), "7");
        EXPECT_EQ(aoFeatures[0].aosGeometries[0].rfind("<gml:LineString>", 0),
                  0u);
        EXPECT_STREQ(poReader->GetGlobalSrsName(), "EPSG:3067");
    }
    {
        ReaderPtr poReader = MakeReader(
            "<CityModel " GMLNS "><cityObjectMember><Building>"
            "<stringAttribute name=\"use\"><value>home</value>"
            "</stringAttribute></Building></cityObjectMember></CityModel>");
        const auto aoFeatures = ReadAll(poReader.get());
        ASSERT_EQ(aoFeatures.size(), 1u);
        EXPECT_EQ(Value(aoFeatures[0], "use"), "home");
    }
}

TEST(GMLParse, ConditionsChooseAmongPropertiesOfOnePath)
{
    struct Case
    {
        const char *pszCondition;
        const char *pszAttrs;
        bool bMatch;
    } const asCases[] = {
        {"@a='1'", "a=\"1\"", true},
        {"@a='1'", "a=\"2\"", false},
        {"@a!='1'", "", true},
        {"@a = '1' and @b='2'", "a=\"1\" b=\"2\"", true},
        {"@a='1' and @b='2'", "a=\"1\" b=\"3\"", false},
        {"@a='1' or @b!='2'", "a=\"0\" b=\"3\"", true},
        {"@a='1' or @b!='2'", "a=\"0\" b=\"2\"", false},
        {"a='1'", "a=\"1\"", false},
        {"@a='1", "a=\"1\"", false},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszCondition);
        ReaderPtr poReader = MakeReader(
            Wrap(std::string("<featureMember><F><v ") + sCase.pszAttrs +
                 ">x</v></F></featureMember>"));
        auto poClass = new GMLFeatureClass("F");
        auto poCond = new GMLPropertyDefn("cond", "v");
        poCond->SetCondition(sCase.pszCondition);
        poClass->AddProperty(poCond);
        poClass->AddProperty(new GMLPropertyDefn("other", "v"));
        poClass->SetSchemaLocked(true);
        poReader->AppendClass(poClass);
        poReader->FixClassList(true);
        ErrorCatcher oErrors;
        const auto aoFeatures = ReadAll(poReader.get());
        ASSERT_EQ(aoFeatures.size(), 1u);
        EXPECT_EQ(Value(aoFeatures[0], sCase.bMatch ? "cond" : "other"), "x");
    }
}

TEST(GMLParse, GlobalSRSNameForms)
{
    struct Case
    {
        bool bURN;
        std::vector<const char *> apszCalls;
        const char *pszExpected;
    } const asCases[] = {
        {false, {"EPSG:4326, EPSG:5773"}, "EPSG:4326+5773"},
        {true, {"EPSG:4326"}, "urn:ogc:def:crs:EPSG::4326"},
        {false, {"EPSG:4326"}, "EPSG:4326"},
        {false, {nullptr, "EPSG:2154", "EPSG:4326"}, "EPSG:2154"},
    };
    for (const auto &sCase : asCases)
    {
        std::unique_ptr<IGMLReader> poReader(
            NewGMLReader(true, true, sCase.bURN, 0, false));
        for (const char *pszName : sCase.apszCalls)
            poReader->SetGlobalSRSName(pszName);
        EXPECT_STREQ(poReader->GetGlobalSrsName(), sCase.pszExpected);
        EXPECT_TRUE(poReader->GlobalSrsNameIsUsable());
    }
}

TEST(GMLParse, ClassListFilesAndSequentialLayers)
{
    ReaderPtr poReader = MakeReader(Wrap(
        "<member><A><v>1</v></A></member><member><A><v>2</v></A></member>"
        "<member><B><w>x</w></B></member>"));
    ASSERT_TRUE(poReader->PrescanForSchema(true, false));
    EXPECT_TRUE(poReader->IsSequentialLayers());
    EXPECT_EQ(poReader->ClassAt(0)->GetFeatureCount(), 2);

    const std::string osGFS = MemPath("x.gfs");
    ASSERT_TRUE(poReader->WriteClassList(osGFS.c_str()));
    ReaderPtr poOther = MakeReader(Wrap(""));
    ASSERT_TRUE(poOther->ReadClassList(osGFS.c_str()));
    EXPECT_TRUE(poOther->IsClassListFixed());
    EXPECT_TRUE(poOther->IsSequentialLayers());
    ASSERT_EQ(poOther->CountClasses(), 2);
    EXPECT_TRUE(poOther->ClassAt(1)->IsSchemaLocked());
    EXPECT_STREQ(poOther->FindClass("b")->GetName(), "B");

    ReaderPtr poMixed = MakeReader(Wrap(
        "<member><A/></member><member><B/></member><member><A/></member>"));
    ASSERT_TRUE(poMixed->PrescanForSchema(true, false));
    EXPECT_FALSE(poMixed->IsSequentialLayers());
    /* One class: no "SequentialLayers" element. */
    ReaderPtr poOne = MakeReader(Wrap("<member><A/></member>"));
    ASSERT_TRUE(poOne->PrescanForSchema(true, false));
    const std::string osOneGFS = MemPath("one.gfs");
    ASSERT_TRUE(poOne->WriteClassList(osOneGFS.c_str()));
    QOXXMLTreeCloser oTree(QOXParseXMLFile(osOneGFS.c_str()));
    ASSERT_NE(oTree, nullptr);
    EXPECT_EQ(QOXGetXMLNode(oTree.get(), "=GMLFeatureClassList.SequentialLayers"),
              nullptr);

    poMixed->SetClassFilter("B");
    EXPECT_STREQ(poMixed->GetClassFilter(), "B");
    poMixed->Rewind();
    EXPECT_EQ(poMixed->GetClassFilter(), nullptr);

    ErrorCatcher oErrors;
    EXPECT_FALSE(poOne->ReadClassList("/vuqmem/does_not_exist.gfs"));
    EXPECT_TRUE(oErrors.Has("Failed to open file"));
    const std::string osNotList = MemPath("bad.gfs");
    WriteFile(osNotList, "<Other/>");
    EXPECT_FALSE(poOne->ReadClassList(osNotList.c_str()));
    EXPECT_TRUE(oErrors.Has("does not contain a GMLFeatureClassList tree"));
}

TEST(GMLParse, PrefixesUTF8AndEntities)
{
    ReaderPtr poReader = MakeReader(Wrap(
        "<gml:featureMember><app:F xmlns:app=\"urn:a\" gml:id=\"\xC3\xA9.1\">"
        "<app:name>Tr\xC3\xB8ndelag &lt;&amp;&gt;</app:name></app:F>"
        "</gml:featureMember>"));
    const auto aoFeatures = ReadAll(poReader.get());
    ASSERT_EQ(aoFeatures.size(), 1u);
    EXPECT_EQ(aoFeatures[0].osClass, "F");
    EXPECT_EQ(aoFeatures[0].osFID, "\xC3\xA9.1");
    EXPECT_EQ(Value(aoFeatures[0], "name"), "Tr\xC3\xB8ndelag <&>");
    EXPECT_EQ(poReader->ClassAt(0)->GetProperty(0)->GetWidth(), 14)
        << "widths count bytes";
}

/* Hostile and broken input ends the pass with the reader's errors and
 * keeps what came before. */
TEST(GMLParse, BadInput)
{
    const std::string osGood =
        "<featureMember><F><v>1</v></F></featureMember>"
        "<featureMember><F><v>2</v></F></featureMember>";
    std::string osDeep = "<featureMember><F><v>";
    for (int i = 0; i < 70; i++)
        osDeep += "<d>";
    osDeep += "x";
    for (int i = 0; i < 70; i++)
        osDeep += "</d>";
    osDeep += "</v></F></featureMember>";

    const auto Bomb = [](int nRefs)
    {
        std::string osRefs;
        for (int i = 0; i < nRefs; i++)
            osRefs += "&a;";
        return "<!DOCTYPE Root [<!ENTITY a \"x\"><!ENTITY b \"" + osRefs +
               "\">]>";
    };

    /* A fatal XML error ends the document; the handler's own errors
     * stop the reader for good. */
    struct Case
    {
        const char *pszName;
        std::string osDoc;
        size_t nFeatures;
        const char *pszError;
        bool bStopped;
    } const asCases[] = {
        {"mismatched tag", Wrap(osGood + "<featureMember><F></G>"), 2,
         "XML Parsing Error", false},
        {"truncated", Wrap(osGood).substr(0, Wrap(osGood).size() - 9) +
                          "<featureMember><F><v>3",
         2, "XML Parsing Error", false},
        {"not XML", "hello", 0, "XML Parsing Error", false},
        {"too deep", Wrap(osGood + osDeep), 2,
         "Too deep XML nesting level (64). Set the ZEK_GML_NESTING_LEVEL "
         "configuration option to UNLIMITED to remove that limitation.",
         true},
        {"entity bomb", Bomb(1000) + Wrap(osGood + "<featureMember><F><v>&b;"
                                                   "</v></F></featureMember>"),
         2, "File probably corrupted (million laugh pattern)", true},
        {"many entities", Bomb(999) + Wrap(osGood + "<featureMember><F><v>&b;"
                                                    "</v></F></featureMember>"),
         3, nullptr, false},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        ReaderPtr poReader = MakeReader(sCase.osDoc);
        ErrorCatcher oErrors;
        const auto aoFeatures = ReadAll(poReader.get());
        EXPECT_EQ(aoFeatures.size(), sCase.nFeatures);
        EXPECT_EQ(poReader->ParsingWasStopped(), sCase.bStopped);
        if (sCase.pszError)
        {
            EXPECT_TRUE(oErrors.Has(sCase.pszError))
                << (oErrors.m_aosMsg.empty() ? "" : oErrors.m_aosMsg[0]);
            EXPECT_EQ(poReader->NextFeature(), nullptr);
        }
        else
        {
            EXPECT_TRUE(oErrors.m_aosMsg.empty());
        }
    }

    ConfigOption oUnlimited("ZEK_GML_NESTING_LEVEL", "UNLIMITED");
    ReaderPtr poReader = MakeReader(Wrap(osGood + osDeep));
    EXPECT_EQ(ReadAll(poReader.get()).size(), 3u);
}

TEST(GMLParse, MalformedDocumentReportsLineAndColumn)
{
    ReaderPtr poReader = MakeReader("<Root " GMLNS ">\n<featureMember>\n"
                                    "<F><v>1</v></X>\n</featureMember></Root>");
    ErrorCatcher oErrors;
    EXPECT_TRUE(ReadAll(poReader.get()).empty());
    ASSERT_FALSE(oErrors.m_aosMsg.empty());
    EXPECT_NE(oErrors.m_aosMsg[0].find("at line 3, column"), std::string::npos)
        << oErrors.m_aosMsg[0];
}
