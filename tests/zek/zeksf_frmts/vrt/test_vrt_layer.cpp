// Virtual vector descriptions over a shapefile written by pyshp: declared
// values, field renaming and typing, geometry encodings, regions, filters
// pushed to the source, writing through, and the document rules.
#include "vrt_test_helpers.h"

#include "qox_string.h"

using namespace vrttest;

namespace
{

/* A scratch directory holding cities.shp, made once per test. */
class VRTCities : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"vrt_cities"};

    void SetUp() override
    {
        VRT_SKIP_WITHOUT_PYSHP();
        ASSERT_FALSE(m_oDir.Dir().empty());
        std::string osOut;
        ASSERT_TRUE(WriteCities(m_oDir.Dir(), osOut)) << osOut;
    }

    std::string Shp() const
    {
        return m_oDir / "cities.shp";
    }

    /* A description of one layer over the cities, inline. */
    std::string Layer(const std::string &osBody,
                      const std::string &osName = "cities") const
    {
        return "<ZEKVRTDataSource><ZEKVRTLayer name=\"" + osName +
               "\"><SrcDataSource>" + Shp() +
               "</SrcDataSource><SrcLayer>cities</SrcLayer>" + osBody +
               "</ZEKVRTLayer></ZEKVRTDataSource>";
    }
};

}  // namespace

TEST_F(VRTCities, PlainLayerExposesSourceAndSharesItsSchema)
{
    Catcher oCatcher;
    auto poDS = OpenVRT(Layer(""));
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "ZEK_VRT");
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_STREQ(poLayer->GetName(), "cities");
    EXPECT_EQ(poLayer->GetGeomType(), wkbPoint);
    EXPECT_EQ(poLayer->GetFeatureCount(), 5);
    EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldCount(), 7);
    EXPECT_TRUE(oCatcher.HasDebug("Source feature definition is identical"));
    ASSERT_NE(poLayer->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poLayer->GetSpatialRef()->IsGeographic());
    EXPECT_EQ(Column(poLayer, "name"),
              (std::vector<std::string>{"Paris", "Lyon", "Nice", "Brest",
                                        "Quito"}));
    // Attribute and spatial filters go to the source.
    ASSERT_EQ(poLayer->SetAttributeFilter("pop > 400"), ZEKERR_NONE);
    EXPECT_EQ(Column(poLayer, "name"),
              (std::vector<std::string>{"Paris", "Lyon", "Quito"}));
    poLayer->SetSpatialFilterRect(0, 40, 10, 50);
    EXPECT_EQ(Column(poLayer, "name"),
              (std::vector<std::string>{"Paris", "Lyon"}));
    ZEKEnvelope sEnv;
    poLayer->SetSpatialFilter(nullptr);
    poLayer->SetAttributeFilter(nullptr);
    ASSERT_EQ(poLayer->GetExtent(&sEnv), ZEKERR_NONE);
    EXPECT_DOUBLE_EQ(sEnv.MinX, -78.5);
    EXPECT_DOUBLE_EQ(sEnv.MaxY, 48.85);

    char **papszFiles = poDS->GetFileList();
    ASSERT_NE(papszFiles, nullptr);
    EXPECT_GE(QSLCount(papszFiles), 3);
    EXPECT_GE(QSLFindString(papszFiles, Shp().c_str()), 0);
    QSLDestroy(papszFiles);
}

TEST_F(VRTCities, DeclaredValuesAnswerWithoutOpeningTheSource)
{
    const std::string osXML =
        "<ZEKVRTDataSource><ZEKVRTLayer name=\"ghost\">"
        "<SrcDataSource>/vuqmem/does/not/exist.shp</SrcDataSource>"
        "<GeometryType>wkbPoint25D</GeometryType><LayerSRS>EPSG:4326</LayerSRS>"
        "<FeatureCount>10</FeatureCount><ExtentXMin>1</ExtentXMin>"
        "<ExtentYMin>2</ExtentYMin><ExtentXMax>3</ExtentXMax>"
        "<ExtentYMax>4</ExtentYMax></ZEKVRTLayer></ZEKVRTDataSource>";
    Catcher oCatcher;
    auto poDS = OpenVRT("   " + osXML);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_STREQ(poLayer->GetName(), "ghost");
    EXPECT_EQ(poLayer->GetGeomType(), wkbPoint25D);
    EXPECT_EQ(poLayer->GetFeatureCount(), 10);
    EXPECT_TRUE(poLayer->TestCapability("FastFeatureCount"));
    EXPECT_TRUE(poLayer->TestCapability("FastGetExtent"));
    EXPECT_TRUE(oCatcher.m_aosMsg.empty()) << oCatcher.m_aosMsg[0];
    // The first real use fails and leaves the layer unusable.
    EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
    EXPECT_TRUE(oCatcher.Has("exist.shp", QE_Failure));
    EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldCount(), 0);
    EXPECT_EQ(poLayer->GetLayerDefn()->GetGeomFieldCount(), 0);
    ZEKEnvelope sEnv;
    EXPECT_NE(poLayer->GetExtent(&sEnv), ZEKERR_NONE);

    // Over a real source, the declared extent and count are what is told.
    auto poReal = OpenVRT(Layer("<FeatureCount>10</FeatureCount>"
                                "<ExtentXMin>1</ExtentXMin>"
                                "<ExtentYMin>2</ExtentYMin>"
                                "<ExtentXMax>3</ExtentXMax>"
                                "<ExtentYMax>4</ExtentYMax>"));
    ASSERT_NE(poReal, nullptr);
    ZEKLayer *poRealLayer = poReal->GetLayer(0);
    ASSERT_EQ(poRealLayer->GetExtent(&sEnv), ZEKERR_NONE);
    EXPECT_EQ(sEnv.MinX, 1);
    EXPECT_EQ(sEnv.MinY, 2);
    EXPECT_EQ(sEnv.MaxX, 3);
    EXPECT_EQ(sEnv.MaxY, 4);
    EXPECT_EQ(poRealLayer->GetFeatureCount(), 10);
    // Once a filter is set, the count comes from the source.
    poRealLayer->SetSpatialFilterRect(0, 40, 10, 50);
    EXPECT_EQ(poRealLayer->GetFeatureCount(), 3);
}

TEST_F(VRTCities, FieldsAreRenamedTypedAndFilteredLocally)
{
    auto poDS = OpenVRT(Layer(
        "<FID>id</FID><Style>name</Style>"
        "<Field name=\"city\" src=\"name\"/>"
        "<Field name=\"pop\" type=\"Real\" width=\"12\" precision=\"2\"/>"
        "<Field name=\"sy\" type=\"Real\"/>"));
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 3);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "city");
    EXPECT_EQ(poDefn->GetFieldDefn(1)->GetType(), ZFTReal);
    EXPECT_EQ(poDefn->GetFieldDefn(1)->GetWidth(), 12);
    EXPECT_STREQ(poLayer->GetFIDColumn(), "id");

    FeaturePtr poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 1);
    EXPECT_STREQ(poFeature->GetFieldAsString("city"), "Paris");
    EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble("pop"), 2100);
    EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble("sy"), 48.85);
    EXPECT_STREQ(poFeature->GetStyleString(), "Paris");
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "POINT (2.35 48.85)");

    // The renamed field is only known here: the filter runs locally.
    ASSERT_EQ(poLayer->SetAttributeFilter("city = 'Nice'"), ZEKERR_NONE);
    EXPECT_EQ(Column(poLayer, "city"), (std::vector<std::string>{"Nice"}));
    EXPECT_FALSE(poLayer->TestCapability("FastFeatureCount"));
    EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    poLayer->SetAttributeFilter(nullptr);

    // A fetch by identifier goes through the FID field.
    poFeature.reset(poLayer->GetFeature(4));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString("city"), "Brest");
    EXPECT_EQ(Column(poLayer, "city").size(), 5U);

    // Writing through a layer with an FID field is refused.
    Catcher oCatcher;
    ZEKFeature oNew(poDefn);
    EXPECT_NE(poLayer->CreateFeature(&oNew), ZEKERR_NONE);
    EXPECT_TRUE(oCatcher.Has("unsupported operation on a read-only datasource",
                             QE_Failure));
}

TEST_F(VRTCities, PassThroughForcedSendsFiltersUnchanged)
{
    // "pop" changes type, which would keep filters here; forced, they go to
    // the source as they are.
    auto poDS = OpenVRT(Layer("<Field name=\"name\"/><Field name=\"pop\" "
                              "type=\"String\"/>"
                              "<attrFilterPassThrough>true"
                              "</attrFilterPassThrough>"));
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_EQ(poLayer->SetAttributeFilter("pop < 500"), ZEKERR_NONE);
    EXPECT_EQ(Column(poLayer, "name"),
              (std::vector<std::string>{"Nice", "Brest"}));
}

TEST_F(VRTCities, PointFromColumnsAndSpatialFilters)
{
    auto poDS = OpenVRT(Layer(
        "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\" "
        "reportSrcColumn=\"false\"/><LayerSRS>WGS84</LayerSRS>"));
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_EQ(poLayer->GetGeomType(), wkbPoint);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    EXPECT_LT(poDefn->GetFieldIndex("x"), 0);
    EXPECT_LT(poDefn->GetFieldIndex("y"), 0);
    EXPECT_GE(poDefn->GetFieldIndex("name"), 0);
    FeaturePtr poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "POINT (2.35 48.85)");
    ASSERT_NE(poFeature->GetGeometryRef()->getSpatialReference(), nullptr);

    // Becomes a condition on the source's x and y columns.
    poLayer->SetSpatialFilterRect(0, 40, 10, 50);
    EXPECT_EQ(Column(poLayer, "name"),
              (std::vector<std::string>{"Paris", "Lyon", "Nice"}));

    // A text Y column cannot be compared: filtered here, with a warning.
    auto poDS2 = OpenVRT(Layer("<GeometryField encoding=\"PointFromColumns\" "
                               "x=\"x\" y=\"sy\"/>"));
    ASSERT_NE(poDS2, nullptr);
    ZEKLayer *poLayer2 = poDS2->GetLayer(0);
    poLayer2->SetSpatialFilterRect(0, 40, 10, 50);
    Catcher oCatcher;
    EXPECT_EQ(Column(poLayer2, "name"),
              (std::vector<std::string>{"Paris", "Lyon", "Nice"}));
    EXPECT_TRUE(oCatcher.Has("are not declared as numeric fields", QE_Warning));
}

TEST_F(VRTCities, WKTEncodingRegionsAndClipping)
{
    struct RegionCase
    {
        const char *pszLabel;
        std::string osBody;
        std::vector<std::string> aosNames;
        const char *pszFirstWKT;
        const char *pszWarning;
    };
    const std::vector<RegionCase> asCases = {
        {"wkt column, invalid text gives an empty geometry",
         "<GeometryField encoding=\"WKT\" field=\"wkt\"/>",
         {"Paris", "Lyon", "Nice", "Brest", "Quito"}, "POINT (2.35 48.85)",
         nullptr},
        {"region selects through the source",
         "<SrcRegion>POLYGON ((0 40,10 40,10 50,0 50,0 40))</SrcRegion>",
         {"Paris", "Lyon", "Nice"}, "POINT (2.35 48.85)", nullptr},
        {"region selects built geometries",
         "<GeometryField encoding=\"WKT\" field=\"wkt\"/>"
         "<SrcRegion>POLYGON ((-10 40,10 40,10 50,-10 50,-10 40))</SrcRegion>",
         // The invalid WKT gives no geometry, which is not tested.
         {"Paris", "Lyon", "Nice", "Brest"}, "POINT (2.35 48.85)", nullptr},
        {"multipolygon region is ignored",
         "<SrcRegion>MULTIPOLYGON (((0 40,10 40,10 50,0 50,0 40)))</SrcRegion>",
         {"Paris", "Lyon", "Nice", "Brest", "Quito"}, "POINT (2.35 48.85)",
         "Ignoring SrcRegion"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        Catcher oCatcher;
        auto poDS = OpenVRT(Layer(sCase.osBody));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(Column(poLayer, "name"), sCase.aosNames);
        poLayer->ResetReading();
        FeaturePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(WKT(poFeature->GetGeometryRef()), sCase.pszFirstWKT);
        if (sCase.pszWarning)
        {
            EXPECT_TRUE(oCatcher.Has(sCase.pszWarning, QE_Warning));
        }
    }
    {
        auto poDS = OpenVRT(Layer("<GeometryField encoding=\"WKT\" "
                                  "field=\"wkt\"/>"));
        ASSERT_NE(poDS, nullptr);
        FeaturePtr poFeature(poDS->GetLayer(0)->GetFeature(2));
        ASSERT_NE(poFeature, nullptr);
        EXPECT_STREQ(poFeature->GetFieldAsString("name"), "Nice");
        EXPECT_EQ(poFeature->GetGeometryRef(), nullptr);
    }
}

TEST_F(VRTCities, WritesThroughToTheSource)
{
    {
        auto poDS = OpenVRT(Layer("<Field name=\"town\" src=\"name\"/>"
                                  "<Field name=\"pop\" type=\"Integer\"/>"),
                            true);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_TRUE(poLayer->TestCapability("SequentialWrite"));
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField("town", "Metz");
        oFeature.SetField("pop", 120);
        oFeature.SetGeometryDirectly(new ZEKPoint(6.17, 49.12));
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
        EXPECT_EQ(oFeature.GetFID(), 5);
    }
    auto poDS = OpenVRT(Shp());
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_EQ(poLayer->GetFeatureCount(), 6);
    FeaturePtr poFeature(poLayer->GetFeature(5));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString("name"), "Metz");
    EXPECT_EQ(poFeature->GetFieldAsInteger("pop"), 120);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "POINT (6.17 49.12)");

    // Read only: a layer over an SQL result and a read-only open.
    for (bool bUpdate : {false, true})
    {
        auto poRO = OpenVRT(
            "<ZEKVRTDataSource><ZEKVRTLayer name=\"q\"><SrcDataSource>" + Shp() +
                "</SrcDataSource><SrcSQL>SELECT * FROM cities</SrcSQL>"
                "</ZEKVRTLayer></ZEKVRTDataSource>",
            bUpdate);
        ASSERT_NE(poRO, nullptr);
        ZEKLayer *poQ = poRO->GetLayer(0);
        EXPECT_EQ(poQ->GetFeatureCount(), 6);
        Catcher oCatcher;
        ZEKFeature oFeature(poQ->GetLayerDefn());
        EXPECT_NE(poQ->CreateFeature(&oFeature), ZEKERR_NONE);
        EXPECT_TRUE(oCatcher.Has(
            "CreateFeature : unsupported operation on a read-only datasource.",
            QE_Failure));
    }
}

TEST_F(VRTCities, WarpedLayerAgreesWithPyproj)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    const std::string osXML =
        "<ZEKVRTDataSource><ZEKVRTWarpedLayer>" +
        Layer("").substr(strlen("<ZEKVRTDataSource>"),
                         Layer("").size() - strlen("<ZEKVRTDataSource>") -
                             strlen("</ZEKVRTDataSource>")) +
        "<TargetSRS>EPSG:32631</TargetSRS></ZEKVRTWarpedLayer>"
        "</ZEKVRTDataSource>";
    auto poDS = OpenVRT(osXML);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    // Quito is out of the zone's reach.
    ASSERT_EQ(poLayer->SetAttributeFilter("x > -10"), ZEKERR_NONE);
    std::string osGot;
    for (auto &&poFeature : poLayer)
    {
        const ZEKPoint *poPoint = poFeature->GetGeometryRef()->toPoint();
        osGot += QOXString().Printf("%.3f %.3f\n", poPoint->getX(),
                                    poPoint->getY());
    }
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "from pyproj import Transformer\n"
        "t = Transformer.from_crs(4326, 32631, always_xy=True)\n"
        "for x, y in [(2.35, 48.85), (4.83, 45.76), (7.26, 43.70), "
        "(-4.49, 48.39)]:\n"
        "  print('%.3f %.3f' % t.transform(x, y))\n",
        osOut))
        << osOut;
    EXPECT_EQ(osGot, osOut);

    // The same reference on both sides: the source layer itself.
    auto poSame = OpenVRT("<ZEKVRTDataSource><ZEKVRTWarpedLayer>" +
                          Layer("").substr(strlen("<ZEKVRTDataSource>"),
                                           Layer("").size() -
                                               strlen("<ZEKVRTDataSource>") -
                                               strlen("</ZEKVRTDataSource>")) +
                          "<TargetSRS>WGS84</TargetSRS></ZEKVRTWarpedLayer>"
                          "</ZEKVRTDataSource>");
    ASSERT_NE(poSame, nullptr);
    EXPECT_NE(dynamic_cast<ZEKVRTLayer *>(poSame->GetLayer(0)), nullptr);
}

TEST_F(VRTCities, UnionLayerAndPool)
{
    const std::string osPart = "<SrcDataSource>" + Shp() +
                               "</SrcDataSource><SrcLayer>cities</SrcLayer>";
    const std::string osXML =
        "<ZEKVRTDataSource><ZEKVRTUnionLayer name=\"both\">"
        "<SourceLayerFieldName>src</SourceLayerFieldName>"
        "<ZEKVRTLayer name=\"a\">" + osPart +
        "<Field name=\"name\"/></ZEKVRTLayer>"
        "<ZEKVRTLayer name=\"b\">" + osPart +
        "<Field name=\"name\"/><Field name=\"pop\" type=\"Integer\"/>"
        "</ZEKVRTLayer></ZEKVRTUnionLayer>"
        "<ZEKVRTLayer name=\"c\">" + osPart + "</ZEKVRTLayer>"
        "</ZEKVRTDataSource>";
    for (const char *pszMax : {"100", "1", "-3"})
    {
        SCOPED_TRACE(pszMax);
        QOXConfigOptionSetter oMax("ZEK_VRT_MAX_OPENED", pszMax, false);
        auto poDS = OpenVRT(osXML);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetLayerCount(), 2);
        ZEKLayer *poUnion = poDS->GetLayer(0);
        EXPECT_STREQ(poUnion->GetName(), "both");
        EXPECT_EQ(poUnion->GetFeatureCount(), 10);
        ZEKFeatureDefn *poDefn = poUnion->GetLayerDefn();
        EXPECT_GE(poDefn->GetFieldIndex("pop"), 0);
        EXPECT_GE(poDefn->GetFieldIndex("src"), 0);
        std::vector<std::string> aosSrc = Column(poUnion, "src");
        ASSERT_EQ(aosSrc.size(), 10U);
        EXPECT_EQ(aosSrc.front(), "a");
        EXPECT_EQ(aosSrc.back(), "b");
        // Alternate between the layers so that a pool of one reopens them.
        EXPECT_EQ(poDS->GetLayer(1)->GetFeatureCount(), 5);
        EXPECT_EQ(Column(poUnion, "name").size(), 10U);
        EXPECT_EQ(Column(poDS->GetLayer(1), "name").size(), 5U);
        char **papszFiles = poDS->GetFileList();
        EXPECT_GE(QSLFindString(papszFiles, Shp().c_str()), 0);
        QSLDestroy(papszFiles);
    }
}

TEST_F(VRTCities, LayerElementFailures)
{
    struct FailCase
    {
        std::string osBody;
        const char *pszMessage;
    };
    const std::vector<FailCase> asCases = {
        {"<Field name=\"b\" type=\"String\" subtype=\"Boolean\"/>",
         "Invalid subtype 'Boolean' for type 'String'."},
        {"<Field name=\"b\" type=\"Strong\"/>",
         "Unable to identify Field type 'Strong'."},
        {"<Field name=\"b\" src=\"nothere\"/>",
         "Unable to find source field 'nothere'."},
        {"<Field name=\"b\" width=\"-1\"/>", "Invalid width for field b."},
        {"<FID>nothere</FID>", "Unable to identify FID field 'nothere'."},
        {"<Style>nothere</Style>", "Unable to identify Style field 'nothere'."},
        {"<GeometryField encoding=\"Bogus\"/>",
         "encoding=\"Bogus\" not recognised."},
        {"<GeometryField encoding=\"PointFromColumns\" x=\"x\"/>",
         "Unable to identify source X or Y field"},
        {"<GeometryField encoding=\"WKT\"/>",
         "Unable to identify source field 'missing' for geometry."},
        {"<SrcLayer>nolayer</SrcLayer>", "Failed to find layer 'nolayer'"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszMessage);
        Catcher oCatcher;
        // The layer name is the source layer name unless the body says.
        const std::string osXML =
            "<ZEKVRTDataSource><ZEKVRTLayer name=\"cities\">" + sCase.osBody +
            "<SrcDataSource>" + Shp() +
            "</SrcDataSource></ZEKVRTLayer></ZEKVRTDataSource>";
        auto poDS = OpenVRT(osXML);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
        EXPECT_TRUE(oCatcher.Has(sCase.pszMessage, QE_Failure))
            << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg[0]);
        EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldCount(), 0);
    }
}
