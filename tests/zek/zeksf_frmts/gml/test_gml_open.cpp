// The "GML" driver: registration, identification and refusal of other XML
// dialects, the open sequence and its options, lone geometries, WFS
// responses and the schema validation statement.
#include "gml_test_helpers.h"

#include "voxa_priv.h"

using namespace gmltest;

namespace
{
const std::string kOnePoint = Collection2(
    Member("<ogr:p gml:id=\"p.1\"><ogr:g><gml:Point srsName=\"EPSG:4326\">"
           "<gml:coordinates>2,49</gml:coordinates></gml:Point></ogr:g>"
           "<ogr:v>1</ogr:v></ogr:p>"));

int Identify(const std::string &osPath)
{
    RegisterZEKGML();
    VOXADriver *poDriver =
        VOXADriver::FromHandle(VOXAGetDriverByName("GML"));
    VOXAOpenInfo oOpenInfo(osPath.c_str(), VOXA_OF_READONLY);
    return poDriver->IdentifyFunc(&oOpenInfo);
}
}  // namespace

TEST(GMLOpen, RegistrationOnceWithItsMetadata)
{
    RegisterZEKGML();
    VOXADriverH hDriver = VOXAGetDriverByName("GML");
    ASSERT_NE(hDriver, nullptr);
    RegisterZEKGML();
    EXPECT_EQ(VOXAGetDriverByName("GML"), hDriver);
    VOXADriver *poDriver = VOXADriver::FromHandle(hDriver);
    const std::pair<const char *, const char *> aoItems[] = {
        {"DCAP_VECTOR", "YES"},
        {"DMD_LONGNAME", "Geography Markup Language (GML)"},
        {"DMD_EXTENSION", "gml"},
        {"DMD_EXTENSIONS", "gml xml"},
        {"DMD_HELPTOPIC", "drivers/vector/gml.html"},
        {"DS_LAYER_CREATIONOPTIONLIST", "<LayerCreationOptionList/>"},
        {"DMD_CREATIONFIELDDATASUBTYPES", "Boolean Int16 Float32"},
        {"DCAP_MULTIPLE_VECTOR_LAYERS", "YES"},
        {"DCAP_VIRTUALIO", "YES"},
    };
    for (const auto &oItem : aoItems)
        EXPECT_STREQ(poDriver->GetMetadataItem(oItem.first, ""),
                     oItem.second)
            << oItem.first;
    QOXXMLTreeCloser oOptions(QOXParseXMLString(
        poDriver->GetMetadataItem("DMD_OPENOPTIONLIST", "")));
    ASSERT_NE(oOptions, nullptr);
    int nOptions = 0;
    for (const QOXXMLNode *psIter = oOptions.get()->psFirstChild; psIter;
         psIter = psIter->psNextSibling)
        nOptions += psIter->eNodeType == QXT_Element;
    EXPECT_EQ(nOptions, 14);
    QOXXMLTreeCloser oCreation(QOXParseXMLString(
        poDriver->GetMetadataItem("DMD_CREATIONOPTIONLIST", "")));
    EXPECT_NE(oCreation, nullptr);
}

TEST(GMLOpen, IdentifyAndRefuseOtherDialects)
{
    const std::string osNS = "xmlns:gml=\"http://www.opengis.net/gml\"";
    struct Case
    {
        const char *pszName;
        std::string osText;
        int nExpected;
    } const asCases[] = {
        {"collection", kOnePoint, TRUE},
        {"BOM", "\xEF\xBB\xBF" + kOnePoint, TRUE},
        {"partial BOM", "\xEF\xBB<a " + osNS + "/>", FALSE},
        {"GML 3.2", "<a xmlns:gml=\"http://www.opengis.net/gml/3.2\"/>", TRUE},
        {"catalogue", "<csw:GetRecordsResponse xmlns:csw=\"urn:c\"/>", TRUE},
        {"no namespace", "<a/>", FALSE},
        {"not XML", "a " + osNS, FALSE},
        {"kml", "<kml><a " + osNS + "/></kml>", FALSE},
        {"schema", "<xs:schema " + osNS + "/>", FALSE},
        {"xsd schema", "<xsd:schema " + osNS + "/>", FALSE},
        {"schema no prefix", "<schema " + osNS + "/>", FALSE},
        {"georss", "<rss xmlns:georss=\"x\" " + osNS + "/>", FALSE},
        {"rss alone", "<rss " + osNS + "/>", TRUE},
        {"jml", "<JCSDataFile " + osNS + "/>", FALSE},
        {"wfs source", "<ZEKWFSDataSource><a " + osNS + "/>", FALSE},
        {"capabilities", "<wfs:WFS_Capabilities " + osNS + "/>", FALSE},
        {"wmts", "<Capabilities xmlns=\"http://www.opengis.net/wmts/1.0\" " +
                     osNS + "/>",
         FALSE},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath = MemPath("id.gml");
        WriteFile(osPath, sCase.osText);
        EXPECT_EQ(Identify(osPath), sCase.nExpected);
        ErrorCatcher oErrors;
        EXPECT_EQ(OpenGML(osPath) != nullptr, sCase.nExpected == TRUE);
        EXPECT_TRUE(oErrors.m_aosMsg.empty()) << oErrors.m_aosMsg[0];
    }
    EXPECT_EQ(Identify("/vuqmem/missing.gml"), FALSE);
    EXPECT_EQ(Identify("/vuqmem/missing.gml,xsd=/vuqmem/s.xsd"), -1);
}

TEST(GMLOpen, UpdateAccessIsRefused)
{
    const std::string osPath = MemPath("u.gml");
    WriteFile(osPath, kOnePoint);
    RegisterZEKGML();
    const char *const apszDrivers[] = {"GML", nullptr};
    ErrorCatcher oErrors;
    VOXADatasetH hDS = VOXAOpenEx(osPath.c_str(),
                                  VOXA_OF_VECTOR | VOXA_OF_UPDATE,
                                  apszDrivers, nullptr, nullptr);
    EXPECT_EQ(hDS, nullptr);
    if (hDS)
        VOXAClose(hDS);
}

TEST(GMLOpen, SchemaSuffixGzipAndDescription)
{
    const std::string osDoc =
        "<ogr:FeatureCollection xmlns:ogr=\"http://example.com/app\" " GMLNS
        "><gml:description>A &amp; B</gml:description>"
        "<gml:name codeSpace=\"x\">Roads</gml:name>"
        "<gml:boundedBy><gml:Envelope srsName=\"EPSG:4326\">"
        "<gml:lowerCorner>1 2</gml:lowerCorner>"
        "<gml:upperCorner>3 4</gml:upperCorner></gml:Envelope>"
        "</gml:boundedBy>" +
        Member("<ogr:t gml:id=\"t.1\"><ogr:v>1</ogr:v><ogr:g><gml:Point>"
               "<gml:pos>1.5 2.5</gml:pos></gml:Point></ogr:g></ogr:t>") +
        "</ogr:FeatureCollection>";
    const std::string osPath = MemPath("d.gml");
    WriteFile(osPath, osDoc);
    const std::string osName = osPath + ",xsd=/vuqmem/nowhere.xsd";
    DatasetPtr poDS = OpenGML(osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetDescription(), osName.c_str());
    EXPECT_STREQ(dynamic_cast<ZEKGMLDataSource *>(poDS.get())->GetName(),
                 osName.c_str());
    EXPECT_STREQ(poDS->GetMetadataItem("DESCRIPTION", ""), "A & B");
    EXPECT_STREQ(poDS->GetMetadataItem("NAME", ""), "Roads");
    /* Geometries without srsName take the collection's. */
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_NE(poLayer->GetSpatialRef(), nullptr);
    EXPECT_STREQ(poLayer->GetSpatialRef()->GetAuthorityCode(nullptr), "4326");

    const std::string osGz = MemPath("z.gml.gz");
    VUQLFILE *fp = VUQFOpenL(("/vuqgzip/" + osGz).c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL(osDoc.data(), 1, osDoc.size(), fp);
    VUQFCloseL(fp);
    EXPECT_EQ(Identify(osGz), -1);
    DatasetPtr poGz = OpenGML(osGz);
    ASSERT_NE(poGz, nullptr);
    ASSERT_EQ(poGz->GetLayerCount(), 1);
    FeaturePtr poFeature = Next(poGz->GetLayer(0));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger("v"), 1);
}

TEST(GMLOpen, LoneGeometryDocument)
{
    struct Case
    {
        const char *pszSRSName;
        const char *pszWkt;
    } const asCases[] = {
        {"urn:ogc:def:crs:EPSG::4326", "POLYGON ((2 49,3 49,3 50,2 49))"},
        {"EPSG:4326", "POLYGON ((49 2,49 3,50 3,49 2))"},
        {nullptr, "POLYGON ((49 2,49 3,50 3,49 2))"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszSRSName ? sCase.pszSRSName : "none");
        const std::string osDoc =
            std::string("<?xml version=\"1.0\"?>\n<gml:Polygon " GMLNS) +
            (sCase.pszSRSName
                 ? std::string(" srsName=\"") + sCase.pszSRSName + "\""
                 : std::string()) +
            "><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>49,2 "
            "49,3 50,3 49,2</gml:coordinates></gml:LinearRing>"
            "</gml:outerBoundaryIs></gml:Polygon>";
        DatasetPtr poDS = OpenGMLText(osDoc);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetLayerCount(), 1);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_STREQ(poLayer->GetName(), "geometry");
        EXPECT_EQ(poLayer->GetGeomType(), wkbPolygon);
        EXPECT_EQ(poLayer->GetSpatialRef() != nullptr,
                  sCase.pszSRSName != nullptr);
        FeaturePtr poFeature = Next(poLayer);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(WktOf(poFeature->GetGeometryRef()), sCase.pszWkt);
        EXPECT_EQ(Next(poLayer), nullptr);
        ErrorCatcher oErrors;
        ZEKFeature oNew(poLayer->GetLayerDefn());
        EXPECT_NE(poLayer->CreateFeature(&oNew), ZEKERR_NONE);
    }
}

TEST(GMLOpen, WFSResponses)
{
    const std::string osWFS =
        "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" "
        "xmlns:app=\"urn:app\" " GML32NS
        " numberMatched=\"unknown\" numberReturned=\"5\">"
        "<wfs:boundedBy><gml:Envelope>"
        "<gml:lowerCorner>49 2</gml:lowerCorner>"
        "<gml:upperCorner>50 3</gml:upperCorner></gml:Envelope>"
        "</wfs:boundedBy>"
        "<wfs:member><app:town gml:id=\"town.1\"><app:geom>"
        "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\">"
        "<gml:pos>49.5 2.5</gml:pos></gml:Point></app:geom>"
        "<app:name>A</app:name></app:town></wfs:member>"
        "</wfs:FeatureCollection>";
    DatasetPtr poDS = OpenGMLText(osWFS);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_STREQ(poLayer->GetLayerDefn()->GetFieldDefn(0)->GetNameRef(),
                 "gml_id");
    EXPECT_FALSE(poLayer->GetLayerDefn()->GetFieldDefn(0)->IsNullable());
    FeaturePtr poFeature = Next(poLayer);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WktOf(poFeature->GetGeometryRef()), "POINT (2.5 49.5)");
    const ZEKSpatialReference *poSRS = poLayer->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_EQ(poSRS->GetDataAxisToSRSAxisMapping(),
              (std::vector<int>{2, 1}));

    /* numberReturned stands for the count of a class the scan could not
     * count; here the scan counted one. */
    EXPECT_EQ(poLayer->GetFeatureCount(), 1);

    struct Case
    {
        const char *pszOption;
        const char *pszFirstField;
    } const asCases[] = {{"EXPOSE_GML_ID=NO", "name"},
                         {"EXPOSE_GML_ID=AUTO", "gml_id"}};
    for (const auto &sCase : asCases)
    {
        DatasetPtr poOpt = OpenGMLText(osWFS, {sCase.pszOption});
        ASSERT_NE(poOpt, nullptr);
        EXPECT_STREQ(poOpt->GetLayer(0)->GetLayerDefn()->GetFieldDefn(0)
                         ->GetNameRef(),
                     sCase.pszFirstField);
    }
    {
        ConfigOption oSwap("GML_SWAP_COORDINATES", "NO");
        DatasetPtr poNoSwap = OpenGMLText(osWFS);
        ASSERT_NE(poNoSwap, nullptr);
        poFeature = Next(poNoSwap->GetLayer(0));
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(WktOf(poFeature->GetGeometryRef()), "POINT (49.5 2.5)");
    }
    {
        DatasetPtr poAuthority =
            OpenGMLText(osWFS, {"INVERT_AXIS_ORDER_IF_LAT_LONG=NO"});
        ASSERT_NE(poAuthority, nullptr);
        poFeature = Next(poAuthority->GetLayer(0));
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(WktOf(poFeature->GetGeometryRef()), "POINT (49.5 2.5)");
        EXPECT_EQ(poAuthority->GetLayer(0)
                      ->GetSpatialRef()
                      ->GetDataAxisToSRSAxisMapping(),
                  (std::vector<int>{1, 2}));
    }
}

TEST(GMLOpen, TemplateClassesAndHeaderFeatureCount)
{
    /* A template names the class; the count comes from the header. */
    const std::string osGFS = MemPath("t.gfs");
    WriteFile(osGFS,
              "<GMLFeatureClassList><GMLFeatureClass><Name>town</Name>"
              "<ElementPath>town</ElementPath><GeometryType>100"
              "</GeometryType><PropertyDefn><Name>name</Name><ElementPath>"
              "name</ElementPath><Type>String</Type></PropertyDefn>"
              "</GMLFeatureClass></GMLFeatureClassList>");
    const std::string osWFS =
        "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs\" "
        "xmlns:app=\"urn:app\" " GMLNS " numberOfFeatures=\"7\">"
        "<gml:featureMember><app:town fid=\"town.1\"><app:name>A</app:name>"
        "</app:town></gml:featureMember></wfs:FeatureCollection>";
    DatasetPtr poDS = OpenGMLText(osWFS, {"GFS_TEMPLATE=" + osGFS});
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    /* The template pass counted one feature: header and count differ, the
     * counted value stays. */
    EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(), 1);
    FeaturePtr poFeature = Next(poDS->GetLayer(0));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString("name"), "A");
}

TEST(GMLOpen, ValidateSchemaStatement)
{
    const std::string osDir = MemPath("v");
    const std::string osXSD =
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
        "<xs:element name=\"Root\"><xs:complexType><xs:sequence>"
        "<xs:any processContents=\"skip\" minOccurs=\"0\" "
        "maxOccurs=\"unbounded\"/></xs:sequence><xs:anyAttribute "
        "processContents=\"skip\"/></xs:complexType></xs:element>"
        "</xs:schema>";
    const std::string osDoc =
        "<Root " GMLNS "><featureMember><F><v>1</v></F></featureMember></Root>";
    WriteFile(osDir + ".gml", osDoc);
    WriteFile(osDir + ".xsd", osXSD);

    DatasetPtr poDS = OpenGML(osDir + ".gml");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poResult =
        poDS->ExecuteSQL("select validateschema()", nullptr, nullptr);
    ASSERT_NE(poResult, nullptr);
    EXPECT_STREQ(poResult->GetLayerDefn()->GetName(), "SELECT");
    FeaturePtr poFeature = Next(poResult);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 0);
    EXPECT_EQ(poFeature->GetFieldAsInteger("Validates"), 1);
    EXPECT_EQ(Next(poResult), nullptr);
    poResult->ResetReading();
    EXPECT_NE(Next(poResult), nullptr);
    poDS->ReleaseResultSet(poResult);

    const std::string osOther = MemPath("noxsd.gml");
    WriteFile(osOther, osDoc);
    DatasetPtr poNoSchema = OpenGML(osOther);
    ASSERT_NE(poNoSchema, nullptr);
    poResult = poNoSchema->ExecuteSQL("SELECT ValidateSchema()", nullptr,
                                      nullptr);
    ASSERT_NE(poResult, nullptr);
    poFeature = Next(poResult);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 0);
    poNoSchema->ReleaseResultSet(poResult);

    /* Any other statement goes to the generic engine. */
    poResult = poDS->ExecuteSQL("SELECT v FROM F", nullptr, nullptr);
    ASSERT_NE(poResult, nullptr);
    poFeature = Next(poResult);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 1);
    poDS->ReleaseResultSet(poResult);
}

TEST(GMLOpen, AxisAndTypeOptions)
{
    const auto Doc = [](const char *pszExtraNS)
    {
        return std::string("<ogr:FeatureCollection "
                           "xmlns:ogr=\"http://example.com/app\" ") +
               pszExtraNS + " " GMLNS ">" +
               Member("<ogr:p gml:id=\"p.1\"><ogr:g><gml:Point "
                      "srsName=\"EPSG:4326\"><gml:pos>49 2</gml:pos>"
                      "</gml:Point></ogr:g><ogr:n>7</ogr:n></ogr:p>") +
               "</ogr:FeatureCollection>";
    };
    const char *pszFME = "xmlns:fme=\"http://www.safe.com/gml/fme\"";
    struct Case
    {
        const char *pszName;
        std::string osDoc;
        std::vector<std::string> aosOptions;
        const char *pszConfigKey;
        const char *pszConfigValue;
        const char *pszWkt;
        ZEKFieldType eType;
    } const asCases[] = {
        {"short code", Doc(""), {}, nullptr, nullptr, "POINT (49 2)",
         ZFTInteger},
        {"EPSG as URN", Doc(""), {"CONSIDER_EPSG_AS_URN=YES"}, nullptr,
         nullptr, "POINT (2 49)", ZFTInteger},
        {"FME hint", Doc(pszFME), {}, nullptr, nullptr, "POINT (2 49)",
         ZFTInteger},
        {"FME hint refused", Doc(pszFME), {"CONSIDER_EPSG_AS_URN=NO"},
         nullptr, nullptr, "POINT (49 2)", ZFTInteger},
        {"always swap", Doc(""), {"SWAP_COORDINATES=YES"}, nullptr, nullptr,
         "POINT (2 49)", ZFTInteger},
        {"swap by configuration", Doc(""), {}, "GML_SWAP_COORDINATES", "YES",
         "POINT (2 49)", ZFTInteger},
        {"strings only", Doc(""), {}, "GML_FIELDTYPES", "ALWAYS_STRING",
         "POINT (49 2)", ZFTString},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        std::unique_ptr<ConfigOption> poConfig;
        if (sCase.pszConfigKey)
            poConfig.reset(
                new ConfigOption(sCase.pszConfigKey, sCase.pszConfigValue));
        DatasetPtr poDS = OpenGMLText(sCase.osDoc, sCase.aosOptions);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        FeaturePtr poFeature = Next(poLayer);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(WktOf(poFeature->GetGeometryRef()), sCase.pszWkt);
        const int iN = poFeature->GetFieldIndex("n");
        ASSERT_GE(iN, 0);
        EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldDefn(iN)->GetType(),
                  sCase.eType);
        EXPECT_EQ(poFeature->GetFieldAsInteger(iN), 7);
    }
}
