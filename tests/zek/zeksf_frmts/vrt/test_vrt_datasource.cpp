// The description document: identification, size limit, geometry type
// names, union and warped layer errors, in-memory dummy sources and
// descriptions that open themselves.
#include "vrt_test_helpers.h"

#include <cmath>

using namespace vrttest;

namespace
{

void WriteText(const std::string &osPath, const std::string &osText)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL(osText.data(), 1, osText.size(), fp);
    VUQFCloseL(fp);
}

const char *const DUMMY_LAYER =
    "<ZEKVRTLayer name=\"d\"><SrcDataSource>@DUMMY@</SrcDataSource>"
    "<SrcLayer>@dummy@</SrcLayer></ZEKVRTLayer>";

}  // namespace

TEST(VRTNames, GeometryTypeNames)
{
    const struct
    {
        const char *pszText;
        ZEKwkbGeometryType eType;
        bool bError;
    } asParse[] = {
        {"wkbPoint25D", wkbPoint25D, false},
        {"WKBPOINTZ", wkbPoint25D, false},
        {"wkbPointM", wkbPointM, false},
        {"wkbPointZM", wkbPointZM, false},
        {"wkbCurvePolygon", wkbCurvePolygon, false},
        {"wkbCurve", wkbCurve, false},
        {"wkbNone", wkbNone, false},
        {"wkbMultiPolygon25D", wkbMultiPolygon25D, false},
        {"Point", wkbUnknown, true},
    };
    for (const auto &s : asParse)
    {
        bool bError = !s.bError;
        EXPECT_EQ(ZEKVRTParseGeometryType(s.pszText, &bError), s.eType)
            << s.pszText;
        EXPECT_EQ(bError, s.bError) << s.pszText;
    }
    const struct
    {
        ZEKwkbGeometryType eType;
        const char *pszName;
    } asNames[] = {
        {wkbPoint25D, "wkbPoint25D"},
        {wkbPointZM, "wkbPointZM"},
        {wkbPointM, "wkbPointM"},
        {ZEK_GT_SetZ(wkbCurvePolygon), "wkbCurvePolygonZ"},
        {wkbNone, "wkbNone"},
        {wkbPolygon, "wkbPolygon"},
    };
    for (const auto &s : asNames)
        EXPECT_EQ(ZEKVRTGeometryTypeName(s.eType), s.pszName);
}

TEST(VRTDocument, IdentificationAndRoot)
{
    // Inline, with blanks before and in lower case.
    for (const char *pszXML :
         {"  \n<ZEKVRTDataSource></ZEKVRTDataSource>",
          "<zekvrtdatasource></zekvrtdatasource>"})
    {
        auto poDS = OpenVRT(pszXML);
        ASSERT_NE(poDS, nullptr) << pszXML;
        EXPECT_EQ(poDS->GetLayerCount(), 0);
        EXPECT_TRUE(poDS->TestCapability("CurveGeometries"));
    }
    // A file whose content merely mentions the root, without one.
    Catcher oCatcher;
    const std::string osPath = "/vuqmem/vrtdoc/notroot.vrt";
    WriteText(osPath, "<Other><!-- <ZEKVRTDataSource --></Other>");
    EXPECT_EQ(OpenVRT(osPath), nullptr);
    EXPECT_TRUE(oCatcher.Has("Did not find the <ZEKVRTDataSource> node",
                             QE_Failure));
    VUQUnlink(osPath.c_str());
}

TEST(VRTDocument, SizeLimit)
{
    const std::string osHead = "<ZEKVRTDataSource>";
    const std::string osTail = "</ZEKVRTDataSource>";
    const size_t nLimit = 10 * 1024 * 1024;
    const std::string osPath = "/vuqmem/vrtdoc/big.vrt";
    for (size_t nSize : {nLimit, nLimit + 1})
    {
        std::string osText = osHead + "<!--";
        osText.append(nSize - osHead.size() - osTail.size() - 7, ' ');
        osText += "-->" + osTail;
        ASSERT_EQ(osText.size(), nSize);
        WriteText(osPath, osText);
        Catcher oCatcher;
        auto poDS = OpenVRT(osPath);
        EXPECT_EQ(poDS != nullptr, nSize == nLimit);
        EXPECT_EQ(oCatcher.Has("Suscipicously long VRT file", QE_Failure),
                  nSize != nLimit);
        if (nSize != nLimit)
        {
            QOXConfigOptionSetter oForce("ZEK_VRT_FORCE_LOADING", "YES", false);
            EXPECT_NE(OpenVRT(osPath), nullptr);
        }
    }
    VUQUnlink(osPath.c_str());
}

TEST(VRTDocument, DummySourceAndDeclarationErrors)
{
    {
        auto poDS = OpenVRT(std::string("<ZEKVRTDataSource>") + DUMMY_LAYER +
                            "<Unknown/></ZEKVRTDataSource>");
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetLayerCount(), 1);
        EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(), 0);
        EXPECT_EQ(poDS->GetLayer(0)->GetNextFeature(), nullptr);
    }
    const struct
    {
        const char *pszLayer;
        const char *pszMessage;
    } asCases[] = {
        {"<ZEKVRTLayer><SrcDataSource>@dummy@</SrcDataSource></ZEKVRTLayer>",
         "Missing name attribute on ZEKVRTLayer"},
        {"<ZEKVRTLayer name=\"x\"><GeometryType>wkbBlob</GeometryType>"
         "</ZEKVRTLayer>",
         "GeometryType wkbBlob not recognised."},
        {"<ZEKVRTLayer name=\"x\"><LayerSRS>not a reference</LayerSRS>"
         "</ZEKVRTLayer>",
         "Failed to import LayerSRS `not a reference'."},
        {"<ZEKVRTUnionLayer><ZEKVRTLayer name=\"x\"/></ZEKVRTUnionLayer>",
         "Missing name attribute on ZEKVRTUnionLayer"},
        {"<ZEKVRTUnionLayer name=\"u\"/>", "Cannot find source layers"},
        {"<ZEKVRTWarpedLayer><TargetSRS>WGS84</TargetSRS></ZEKVRTWarpedLayer>",
         "Cannot instantiate source layer"},
    };
    for (const auto &s : asCases)
    {
        SCOPED_TRACE(s.pszMessage);
        Catcher oCatcher;
        auto poDS = OpenVRT(std::string("<ZEKVRTDataSource>") + s.pszLayer +
                            "</ZEKVRTDataSource>");
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 0);
        EXPECT_TRUE(oCatcher.Has(s.pszMessage, QE_Failure));
    }
}

TEST(VRTDocument, UnionLayerFieldsAndStrategies)
{
    Catcher oCatcher;
    auto poDS = OpenVRT(
        std::string("<ZEKVRTDataSource><ZEKVRTUnionLayer name=\"u\">"
                    "<FieldStrategy>Intersection</FieldStrategy>"
                    "<Field name=\"a\" type=\"Integer\"/>"
                    "<Field name=\"b\" type=\"Nope\"/>"
                    "<Field name=\"c\"/>") +
        DUMMY_LAYER +
        "</ZEKVRTUnionLayer>"
        "<ZEKVRTUnionLayer name=\"nogeom\"><GeometryType>wkbNone"
        "</GeometryType>" +
        DUMMY_LAYER +
        "</ZEKVRTUnionLayer>"
        "<ZEKVRTUnionLayer name=\"odd\"><FieldStrategy>Whatever"
        "</FieldStrategy>" +
        DUMMY_LAYER + "</ZEKVRTUnionLayer></ZEKVRTDataSource>");
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 3);
    EXPECT_TRUE(oCatcher.Has("Unable to identify Field type 'Nope'.",
                             QE_Failure));
    EXPECT_TRUE(oCatcher.Has("Ignoring FieldStrategy value", QE_Warning));
    EXPECT_TRUE(oCatcher.Has("Unhandled value for FieldStrategy `Whatever'.",
                             QE_Warning));
    // The first field is kept; what followed the bad one is not read.
    ZEKFeatureDefn *poDefn = poDS->GetLayer(0)->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 1);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "a");
    EXPECT_EQ(poDefn->GetFieldDefn(0)->GetType(), ZFTInteger);
    EXPECT_EQ(poDS->GetLayer(1)->GetLayerDefn()->GetGeomFieldCount(), 0);
}

TEST(VRTDocument, SelfOpeningIsDetected)
{
    const std::string osPath = "/vuqmem/vrtdoc/self.vrt";
    for (const char *pszShared : {"1", "0"})
    {
        SCOPED_TRACE(pszShared);
        WriteText(osPath, std::string("<ZEKVRTDataSource><ZEKVRTLayer "
                                      "name=\"self\"><SrcDataSource shared=\"") +
                              pszShared + "\">" + osPath +
                              "</SrcDataSource></ZEKVRTLayer>"
                              "</ZEKVRTDataSource>");
        Catcher oCatcher;
        auto poDS = OpenVRT(osPath);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
        EXPECT_STREQ(poLayer->GetFIDColumn(), "");
        if (pszShared[0] == '1')
        {
            EXPECT_TRUE(oCatcher.Has("Cyclic VRT opening detected!",
                                     QE_Failure));
        }
        else
        {
            EXPECT_TRUE(oCatcher.Has("[32 times] a VRT!", QE_Failure));
        }
    }
    VUQUnlink(osPath.c_str());
}

TEST(VRTDocument, MemoryLayerSourceRenamedFilteredAndWarped)
{
    RegisterDrivers();
    VOXADriver *poMem = GetVOXADriverManager()->GetDriverByName("Memory");
    ASSERT_NE(poMem, nullptr);
    DatasetPtr poSrc(
        poMem->Create("vrt_memsrc", 0, 0, 0, VDT_Unknown, nullptr));
    ASSERT_NE(poSrc, nullptr);
    ZEKSpatialReference oWGS84;
    oWGS84.SetWellKnownGeogCS("WGS84");
    oWGS84.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKLayer *poLayer = poSrc->CreateLayer("pts", &oWGS84, wkbPoint, nullptr);
    ASSERT_NE(poLayer, nullptr);
    ZEKFieldDefn oCode("code", ZFTInteger);
    ZEKFieldDefn oLabel("label", ZFTString);
    ASSERT_EQ(poLayer->CreateField(&oCode), ZEKERR_NONE);
    ASSERT_EQ(poLayer->CreateField(&oLabel), ZEKERR_NONE);
    const struct
    {
        int nCode;
        const char *pszLabel;
        double dfX, dfY;
    } asRows[] = {{10, "a", 1, 1}, {20, "b", 2, 45}, {30, "c", 3, 60}};
    for (const auto &s : asRows)
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField(0, s.nCode);
        oFeature.SetField(1, s.pszLabel);
        oFeature.SetGeometryDirectly(new ZEKPoint(s.dfX, s.dfY));
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    }
    poSrc->MarkAsShared();

    const std::string osPlain =
        "<ZEKVRTLayer name=\"renamed\"><SrcDataSource shared=\"1\">vrt_memsrc"
        "</SrcDataSource><SrcLayer>pts</SrcLayer><FID>code</FID>"
        "<Field name=\"name\" src=\"label\"/></ZEKVRTLayer>";
    auto poDS = OpenVRT(
        "<ZEKVRTDataSource>" + osPlain +
        "<ZEKVRTWarpedLayer>" + osPlain +
        "<TargetSRS>EPSG:3857</TargetSRS></ZEKVRTWarpedLayer>"
        "</ZEKVRTDataSource>");
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 2);
    ZEKLayer *poRenamed = poDS->GetLayer(0);
    ASSERT_EQ(poRenamed->SetAttributeFilter("name <> 'b'"), ZEKERR_NONE);
    std::vector<std::string> aosGot;
    for (auto &&poFeature : poRenamed)
        aosGot.push_back(std::to_string(poFeature->GetFID()) + "|" +
                         poFeature->GetFieldAsString("name"));
    EXPECT_EQ(aosGot, (std::vector<std::string>{"10|a", "30|c"}));

    // Web Mercator of (2, 45): x = R * lon, y = R * ln(tan(pi/4 + lat/2)).
    ZEKLayer *poWarped = poDS->GetLayer(1);
    FeaturePtr poFeature(poWarped->GetFeature(20));
    ASSERT_NE(poFeature, nullptr);
    const ZEKPoint *poPoint = poFeature->GetGeometryRef()->toPoint();
    const double dfR = 6378137.0;
    const double dfPi = 3.14159265358979323846;
    EXPECT_NEAR(poPoint->getX(), dfR * 2 * dfPi / 180, 1e-6);
    EXPECT_NEAR(poPoint->getY(),
                dfR * std::log(std::tan(dfPi / 4 + 45 * dfPi / 360)), 1e-6);
    // A filter in the target reference selects through the reverse
    // transformation.
    poWarped->SetSpatialFilterRect(0, 0, 400000, 6000000);
    EXPECT_EQ(Column(poWarped, "name"), (std::vector<std::string>{"a", "b"}));
}
