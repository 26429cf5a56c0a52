// The "DGN" vector driver: files of the Python writer read as features with
// style strings, complex shapes as valid polygons (shapely), link formats,
// and files created through the driver re-read by the Python reader.
#include "dgn_test_helpers.h"

#include "../../../common/dataset_ptr.h"

#include "qox_conv.h"
#include "voxa_frmts.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <climits>
#include <cmath>
#include <map>
#include <sstream>

using namespace dgntest;
using voxatest::DatasetPtr;

namespace
{

VOXADriver *Driver()
{
    RegisterZEKDGN();
    return VOXADriver::FromHandle(VOXAGetDriverByName("DGN"));
}

DatasetPtr OpenDGN(const std::string &osPath, bool bUpdate = false)
{
    Driver();
    const char *const apszDrivers[] = {"DGN", nullptr};
    return DatasetPtr(VOXADataset::FromHandle(VOXAOpenEx(
        osPath.c_str(),
        VOXA_OF_VECTOR | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszDrivers, nullptr, nullptr)));
}

/* Makes the seed files of the source tree findable while it lives. */
struct SeedFinder
{
    SeedFinder()
    {
        QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    }
    ~SeedFinder()
    {
        QOXPopFinderLocation();
    }
    SeedFinder(const SeedFinder &) = delete;
    SeedFinder &operator=(const SeedFinder &) = delete;
};

std::string Wkt(const ZEKGeometry *poGeom)
{
    return poGeom ? poGeom->exportToWkt() : std::string("(none)");
}

std::unique_ptr<ZEKGeometry> FromWkt(const char *pszWKT)
{
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom);
    return std::unique_ptr<ZEKGeometry>(poGeom);
}

std::vector<std::string> Tokens(const std::string &osLine)
{
    std::vector<std::string> aos;
    std::istringstream oIn(osLine);
    std::string os;
    while (oIn >> os)
        aos.push_back(os);
    return aos;
}

}  // namespace

TEST(DGNDriver, RegistrationMetadata)
{
    VOXADriver *poDriver = Driver();
    ASSERT_NE(poDriver, nullptr);
    EXPECT_STREQ(poDriver->GetMetadataItem(VOXA_DCAP_VECTOR), "YES");
    EXPECT_STREQ(poDriver->GetMetadataItem(VOXA_DMD_LONGNAME),
                 "Microstation DGN");
    EXPECT_STREQ(poDriver->GetMetadataItem(VOXA_DMD_EXTENSION), "dgn");
    EXPECT_STREQ(poDriver->GetMetadataItem("DCAP_FEATURE_STYLES"), "YES");
    EXPECT_STREQ(poDriver->GetMetadataItem(VOXA_DS_LAYER_CREATIONOPTIONLIST),
                 "<LayerCreationOptionList/>");
    const char *pszList =
        poDriver->GetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST);
    ASSERT_NE(pszList, nullptr);
    for (const char *pszName :
         {"3D", "SEED", "COPY_WHOLE_SEED_FILE", "COPY_SEED_FILE_COLOR_TABLE",
          "MASTER_UNIT_NAME", "SUB_UNIT_NAME", "SUB_UNITS_PER_MASTER_UNIT",
          "UOR_PER_SUB_UNIT", "ORIGIN"})
        EXPECT_NE(strstr(pszList, (std::string("name='") + pszName + "'").c_str()),
                  nullptr)
            << pszName;
    // Registering twice keeps one driver.
    RegisterZEKDGN();
    EXPECT_EQ(VOXADriver::FromHandle(VOXAGetDriverByName("DGN")), poDriver);
}

TEST(DGNDriver, FeaturesOfEveryElementKind)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_drv_read");
    const std::string osPath = MakeFixture(oDir, "all.dgn", Fixture2DScript());
    ASSERT_FALSE(osPath.empty());
    DatasetPtr poDS = OpenDGN(osPath);
    ASSERT_TRUE(poDS);
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_STREQ(poLayer->GetName(), "elements");
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 10);
    const char *const apszFields[] = {"Type",  "Level",     "GraphicGroup",
                                      "ColorIndex", "Weight", "Style",
                                      "EntityNum", "MSLink", "Text", "ULink"};
    for (int i = 0; i < 10; i++)
        EXPECT_STREQ(poDefn->GetFieldDefn(i)->GetNameRef(), apszFields[i]);
    EXPECT_EQ(poDefn->GetFieldDefn(9)->GetSubType(), ZFSTJSON);
    EXPECT_EQ(poDefn->GetFieldDefn(6)->GetType(), ZFTInteger);

    EXPECT_TRUE(poLayer->TestCapability("FastFeatureCount"));
    EXPECT_TRUE(poLayer->TestCapability("RandomRead"));
    EXPECT_FALSE(poLayer->TestCapability("SequentialWrite"));
    EXPECT_EQ(poLayer->GetFeatureCount(), 11);

    ZEKEnvelope sEnv;
    ASSERT_EQ(poLayer->GetExtent(&sEnv, TRUE), ZEKERR_NONE);
    EXPECT_NEAR(sEnv.MinX, 0.0, 1e-6);
    EXPECT_NEAR(sEnv.MaxX, 60.0, 1e-6);

    // The colour table element of the file is in force from the start:
    // entry i is (i, 255 - i, 7 i mod 256).
    const struct
    {
        int nFID;
        int nType;
        const char *pszGeomStart;
        int nPoints;  // for line strings
        const char *pszStyle;
    } asExpected[] = {
        {1, 3, "LINESTRING (1 2,3 4)", 2,
         "PEN(id:\"zek-pen-0\",c:#03fc15,w:2px)"},
        {2, 4, "LINESTRING (0 0,10 0,10 5)", 3,
         "PEN(p:\"10px 5px 4px 5px\",c:#00ff00)"},
        {3, 6, "POLYGON ((0 0,4 0,4 4,0 4,0 0))", 0,
         "BRUSH(fc:#04fb1c,id:\"zek-brush-0\");PEN(id:\"zek-pen-0\",c:#01fe07)"},
        {4, 11, "LINESTRING (2 0,", 35, "PEN(id:\"zek-pen-0\",c:#00ff00)"},
        {5, 15, "LINESTRING (", 73, "PEN(id:\"zek-pen-0\",c:#00ff00)"},
        {6, 16, "LINESTRING (", 19, "PEN(id:\"zek-pen-0\",c:#00ff00)"},
        {7, 16, "LINESTRING (", 73, "PEN(id:\"zek-pen-0\",c:#00ff00)"},
        {8, 17, "POINT (5 6)", 0,
         "LABEL(t:\"Hello\",c:#02fd0e,s:12g,f:ENGINEERING,a:45)"},
        {9, 17, "POINT (7 8)", 0,
         "LABEL(t:\"ABC\",c:#00ff00,s:1.000g,f:ENGINEERING)"},
        {10, 12, "MULTILINESTRING ((0 0,1 0),(1 0,1 1))", 0,
         "PEN(id:\"zek-pen-0\",c:#00ff00)"},
        {13, 14, "POLYGON ((", 0, "PEN(id:\"zek-pen-0\",c:#00ff00)"},
    };
    size_t iExpected = 0;
    std::string osShapeWkt;
    for (auto &&poFeature : poLayer)
    {
        ASSERT_LT(iExpected, std::size(asExpected));
        const auto &s = asExpected[iExpected++];
        SCOPED_TRACE(s.nFID);
        EXPECT_EQ(poFeature->GetFID(), s.nFID);
        EXPECT_EQ(poFeature->GetFieldAsInteger("Type"), s.nType);
        const std::string osWkt = Wkt(poFeature->GetGeometryRef());
        EXPECT_EQ(osWkt.compare(0, strlen(s.pszGeomStart), s.pszGeomStart), 0)
            << osWkt;
        if (s.nPoints > 0)
        {
            EXPECT_EQ(poFeature->GetGeometryRef()->toLineString()->getNumPoints(),
                      s.nPoints);
        }
        EXPECT_STREQ(poFeature->GetStyleString(), s.pszStyle);
        // Features of a 2D file are 2D.
        EXPECT_FALSE(poFeature->GetGeometryRef()->Is3D());
        if (s.nFID == 13)
            osShapeWkt = osWkt;
        if (s.nFID == 1)
        {
            EXPECT_EQ(poFeature->GetFieldAsInteger("Level"), 5);
            EXPECT_EQ(poFeature->GetFieldAsInteger("ColorIndex"), 3);
            EXPECT_EQ(poFeature->GetFieldAsInteger("Weight"), 2);
            EXPECT_EQ(poFeature->GetFieldAsInteger("EntityNum"), 3);
            EXPECT_EQ(poFeature->GetFieldAsInteger("MSLink"), 10);
            EXPECT_STREQ(poFeature->GetFieldAsString("ULink"),
                         "{ \"0\": [ { \"size\": 8, \"raw\": [ \"0x0000\", "
                         "\"0x0003\", \"0x000a\", \"0x0100\" ], \"type\": "
                         "\"unknown\" } ] }");
        }
        if (s.nFID == 8)
        {
            EXPECT_STREQ(poFeature->GetFieldAsString("Text"), "Hello");
        }
        if (s.nFID == 5)
        {
            // The ellipse's first point: origin + rotated primary axis.
            auto *poLS = poFeature->GetGeometryRef()->toLineString();
            EXPECT_NEAR(poLS->getX(0), 10 + 5 * std::cos(M_PI / 6), 1e-6);
            EXPECT_NEAR(poLS->getY(0), 10 + 5 * std::sin(M_PI / 6), 1e-6);
        }
    }
    EXPECT_EQ(iExpected, std::size(asExpected));

    // The complex shape assembles into a polygon that shapely finds valid.
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "from shapely import wkt\ng = wkt.loads('" + osShapeWkt +
            "')\nprint(g.is_valid, g.area)\n",
        osOut))
        << osOut;
    EXPECT_EQ(osOut, "True 100.0\n");
}

TEST(DGNDriver, RandomReadFiltersAndCounts)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_drv_random");
    const std::string osPath = MakeFixture(oDir, "all.dgn", Fixture2DScript());
    ASSERT_FALSE(osPath.empty());
    DatasetPtr poDS = OpenDGN(osPath);
    ASSERT_TRUE(poDS);
    ZEKLayer *poLayer = poDS->GetLayer(0);

    std::unique_ptr<ZEKFeature> poCell(poLayer->GetFeature(16));
    ASSERT_TRUE(poCell);
    // Random reads return features without geometry too.
    EXPECT_EQ(poCell->GetGeometryRef(), nullptr);
    EXPECT_EQ(poCell->GetFieldAsInteger("Type"), 2);
    std::unique_ptr<ZEKFeature> poMember(poLayer->GetFeature(11));
    ASSERT_TRUE(poMember);
    EXPECT_EQ(Wkt(poMember->GetGeometryRef()), "LINESTRING (0 0,1 0)");
    EXPECT_FALSE(poLayer->GetFeature(20));
    EXPECT_FALSE(poLayer->GetFeature(-1));
    EXPECT_FALSE(poLayer->GetFeature(static_cast<VIntBig>(INT_MAX) + 1));

    poLayer->SetSpatialFilterRect(45, 45, 65, 65);
    EXPECT_FALSE(poLayer->TestCapability("FastFeatureCount"));
    std::vector<VIntBig> anFIDs;
    for (auto &&poFeature : poLayer)
        anFIDs.push_back(poFeature->GetFID());
    EXPECT_EQ(anFIDs, std::vector<VIntBig>{13});
    EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    poLayer->SetSpatialFilter(nullptr);
    poLayer->SetAttributeFilter("Type = 16");
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    poLayer->SetAttributeFilter(nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 11);
}

TEST(DGNDriver, StylesFontsAndSizes)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_drv_styles");
    const std::string osPath = MakeFixture(oDir, "s.dgn", R"PY(
u = Units(dim=2, uor=1, sub=6)
els = [tcb(u)]
for style, weight, color in ((0, 0, 0), (1, 1, 1), (2, 5, 2), (3, 2, 3), (4, 0, 4),
                             (5, 0, 5), (6, 0, 6), (7, 31, 255)):
    els.append(line(u, (0, 0, 0), (1, 1, 0), style=style, weight=weight, color=color))
for font, height, rot in ((0, 0.05, 0), (6, 6.0, 10.4), (26, 0.5, 359.6),
                          (108, -7.5, 0), (9, 2.0, 0), (109, 1.0, 0)):
    els.append(text(u, (1, 1, 0), 'T', font=font, height=height, rotation=rot))
els.append(multipoint(u, 6, [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 0, 0)], color=3, attrs=fill(3)))
els.append(multipoint(u, 6, [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 0, 0)], color=3, attrs=fill(5)))
write(PATH, els)
)PY");
    ASSERT_FALSE(osPath.empty());
    DatasetPtr poDS = OpenDGN(osPath);
    ASSERT_TRUE(poDS);
    const char *const apszStyles[] = {
        "PEN(id:\"zek-pen-0\",c:#ffffff)",
        "PEN(id:\"zek-pen-5\",c:#0000ff)",
        "PEN(id:\"zek-pen-2\",c:#00ff00,w:5px)",
        "PEN(id:\"zek-pen-4\",c:#ff0000,w:2px)",
        "PEN(id:\"zek-pen-6\",c:#ffff00)",
        "PEN(id:\"zek-pen-3\",c:#ff00ff)",
        "PEN(id:\"zek-pen-7\",c:#ff7f00)",
        "PEN(p:\"10px 5px 4px 5px\",c:#1c0064,w:31px)",
        "LABEL(t:\"T\",c:#ffffff,s:0.050000000000g,f:STANDARD)",
        "LABEL(t:\"T\",c:#ffffff,s:6g,f:USTN_FANCY,a:10)",
        "LABEL(t:\"T\",c:#ffffff,s:0.500g,f:GREEK,a:360)",
        "LABEL(t:\"T\",c:#ffffff,s:-7g,f:INTL_ISO_ITALIC_EQUAL)",
        "LABEL(t:\"T\",c:#ffffff,s:2.000g,f:MstnFont9)",
        "LABEL(t:\"T\",c:#ffffff,s:1.000g,f:MstnFont109)",
        // Fill colour equal to the element's colour: the brush alone.
        "BRUSH(fc:#ff0000,id:\"zek-brush-0\")",
        "BRUSH(fc:#ff00ff,id:\"zek-brush-0\");PEN(id:\"zek-pen-0\",c:#ff0000)",
    };
    size_t i = 0;
    for (auto &&poFeature : poDS->GetLayer(0))
    {
        ASSERT_LT(i, std::size(apszStyles));
        EXPECT_STREQ(poFeature->GetStyleString(), apszStyles[i]) << i;
        i++;
    }
    EXPECT_EQ(i, std::size(apszStyles));
}

TEST(DGNDriver, LinkFormats)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_drv_links");
    const std::string osPath = MakeFixture(oDir, "l.dgn", R"PY(
u = Units()
ipcc = user_link(6549, bytes([0x11, 0x22, 0x33, 0x44]))
ora = user_link(24721, bytes([1, 2]))
els = [tcb(u), line(u, (0, 0, 0), (1, 1, 0), attrs=dmrs(3, 10) + dmrs(4, 11) + ipcc + ora)]
write(PATH, els)
)PY");
    ASSERT_FALSE(osPath.empty());
    const struct
    {
        const char *pszFormat;
        const char *pszEntity;
        const char *pszMSLink;
    } asCases[] = {{"FIRST", "3", "10"},
                   {"STRING", "3,4", "10,11"},
                   {"list", "(2:3,4)", "(2:10,11)"},
                   {"BOGUS", "3", "10"}};
    for (const auto &s : asCases)
    {
        SCOPED_TRACE(s.pszFormat);
        QOXConfigOptionSetter oSetter("DGN_LINK_FORMAT", s.pszFormat, false);
        Catcher oCatcher;
        DatasetPtr poDS = OpenDGN(osPath);
        ASSERT_TRUE(poDS);
        EXPECT_EQ(oCatcher.Holds("DGN_LINK_FORMAT=BOGUS, but only FIRST, LIST "
                                 "or STRING supported."),
                  std::string(s.pszFormat) == "BOGUS");
        std::unique_ptr<ZEKFeature> poFeature(
            poDS->GetLayer(0)->GetNextFeature());
        ASSERT_TRUE(poFeature);
        EXPECT_STREQ(poFeature->GetFieldAsString("EntityNum"), s.pszEntity);
        EXPECT_STREQ(poFeature->GetFieldAsString("MSLink"), s.pszMSLink);
        const std::string osULink = poFeature->GetFieldAsString("ULink");
        EXPECT_NE(osULink.find("\"6549\": [ { \"size\": 8, \"domain\": "
                               "\"0x22\", \"subdomain\": \"0x11\", \"family\": "
                               "\"0x44\", \"object\": \"0x33\", \"key\": "
                               "\"22114433\", \"type\": \"IPCC\\/Portugal\" } ]"),
                  std::string::npos)
            << osULink;
        EXPECT_NE(osULink.find("\"24721\": [ { \"size\": 6, \"raw\": [ "
                               "\"0x1002\", \"0x6091\", \"0x0201\" ], "
                               "\"type\": \"Oracle\" } ]"),
                  std::string::npos)
            << osULink;
    }
}

TEST(DGNDriver, IdentifyNeedsFullHeader)
{
    voxatest::ScratchDir oDir("dgn_drv_short");
    const std::string osPath = oDir.Path("short.dgn");
    std::vector<unsigned char> aby(100, 0);
    aby[0] = 0x08;
    aby[1] = 0x09;
    aby[2] = 0xFE;
    aby[3] = 0x02;
    WriteBytes(osPath, aby);
    DatasetPtr poDS = OpenDGN(osPath);
    EXPECT_FALSE(poDS);
}

TEST(DGNDriver, WriteFeaturesAndReadBack)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_drv_write");
    const std::string osPath = oDir.Path("w.dgn");
    {
        // Without the data files there is no seed.
        DatasetPtr poNoSeed(Driver()->Create(oDir.Path("n.dgn").c_str(), 0, 0,
                                             0, VDT_Unknown, nullptr));
        ASSERT_TRUE(poNoSeed);
        Catcher oCatcher;
        EXPECT_EQ(poNoSeed->CreateLayer("out", nullptr, wkbUnknown, nullptr),
                  nullptr);
        EXPECT_TRUE(oCatcher.Holds(
            "No seed file provided, and unable to find seed_2d.dgn."));
    }
    SeedFinder oSeeds;
    {
        DatasetPtr poDS(Driver()->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown,
                                         nullptr));
        ASSERT_TRUE(poDS);
        EXPECT_TRUE(poDS->TestCapability("CreateLayer"));
        ZEKLayer *poLayer =
            poDS->CreateLayer("out", nullptr, wkbUnknown, nullptr);
        ASSERT_NE(poLayer, nullptr);
        EXPECT_TRUE(poLayer->TestCapability("SequentialWrite"));
        {
            Catcher oCatcher;
            EXPECT_EQ(poDS->CreateLayer("second", nullptr, wkbUnknown, nullptr),
                      nullptr);
            EXPECT_TRUE(oCatcher.Holds("DGN driver only supports one layer "
                                       "with all the elements in it."));
        }

        auto Add = [&](const char *pszWKT, const char *pszStyle = nullptr,
                       const char *pszText = nullptr)
        {
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            if (pszWKT)
                oFeature.SetGeometryDirectly(FromWkt(pszWKT).release());
            if (pszStyle)
                oFeature.SetStyleString(pszStyle);
            if (pszText)
                oFeature.SetField("Text", pszText);
            oFeature.SetField("Level", 70);
            oFeature.SetField("ColorIndex", 4);
            oFeature.SetField("Weight", 3);
            oFeature.SetField("Style", 2);
            oFeature.SetField("MSLink", 77);
            const ZEKErrorCode eErr = poLayer->CreateFeature(&oFeature);
            return std::make_pair(eErr, oFeature.GetFID());
        };
        // Point without text: a line with both vertices at the point.
        EXPECT_EQ(Add("POINT (1 2)"), std::make_pair(ZEKERR_NONE, VIntBig(3)));
        // Label: font ENGINEERING, size 5 in ground units.
        EXPECT_EQ(Add("POINT (3 4)", "LABEL(f:ENGINEERING,s:5g,t:\"Hi\")").first,
                  ZEKERR_NONE);
        EXPECT_EQ(Add("POINT (5 6)", nullptr, "Txt").first, ZEKERR_NONE);
        // 39 points: a complex chain over 38 and 2 points.
        std::string osLong = "LINESTRING (";
        for (int i = 0; i < 39; i++)
            osLong += (i ? "," : "") + std::to_string(i) + " " +
                      std::to_string(i % 3);
        osLong += ")";
        auto oLong = Add(osLong.c_str());
        EXPECT_EQ(oLong.first, ZEKERR_NONE);
        EXPECT_EQ(oLong.second, 6);
        // A polygon with one hole: a cell, a shape and a hole shape.
        EXPECT_EQ(Add("POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 2))")
                      .first,
                  ZEKERR_NONE);
        EXPECT_EQ(Add("MULTIPOINT ((7 7),(8 8))").first, ZEKERR_NONE);

        Catcher oCatcher;
        EXPECT_EQ(Add(nullptr).first, ZEKERR_FAILURE);
        EXPECT_TRUE(oCatcher.Holds("Features with empty, geometry collection "
                                   "geometries not\nsupported in DGN format."));
        EXPECT_EQ(Add("TIN (((0 0 0,0 1 0,1 0 0,0 0 0)))").first, ZEKERR_FAILURE);
        EXPECT_TRUE(oCatcher.Holds("Unsupported geometry type"));
        EXPECT_EQ(Add("LINESTRING EMPTY").first, ZEKERR_FAILURE);
        EXPECT_TRUE(
            oCatcher.Holds("Need at least one element to form a complex group."));
    }

    const auto aosLines = DescribeWithPython(osPath);
    // Seed: TCB and two elements; then 1 + 1 + 1 + 3 + 3 + 2 elements.
    ASSERT_EQ(aosLines.size(), 3u + 11u + 1u);
    const char *const apszTypes[] = {"3", "17", "17", "12", "4", "4",
                                     "2", "6",  "6",  "3",  "3"};
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(Tokens(aosLines[3 + i])[1], apszTypes[i]) << i;
    // Core values of the group's first element, clamped; the MSLink linkage.
    const auto aosPoint = Tokens(aosLines[3]);
    EXPECT_EQ(aosPoint[2], "63");
    EXPECT_EQ(aosPoint[6], aosPoint[8]);
    EXPECT_EQ(aosPoint[7], aosPoint[9]);
    const std::string osAttr = aosPoint[aosPoint.size() - 1];
    EXPECT_EQ(osAttr, "0710625e810f00004d00000000000000");
    // Label text: font 3, both multipliers from size 5.
    const auto aosLabel = Tokens(aosLines[4]);
    EXPECT_EQ(aosLabel[6], "3");
    EXPECT_EQ(aosLabel[7], "2");
    EXPECT_EQ(aosLabel[8], aosLabel[9]);
    EXPECT_EQ(aosLabel[11], "Hi");
    const auto aosText = Tokens(aosLines[5]);
    EXPECT_EQ(aosText[6], "1");
    EXPECT_EQ(aosText[11], "Txt");
    // Chain: 38 then 2 points.
    EXPECT_EQ(Tokens(aosLines[6])[7], "2");
    EXPECT_EQ(Tokens(aosLines[7])[6], "38");
    EXPECT_EQ(Tokens(aosLines[8])[6], "2");
    EXPECT_EQ(Tokens(aosLines[7])[3], "1");
    // Cell: the hole carries the HOLE property, the cell the fill linkage.
    const auto aosCell = Tokens(aosLines[9]);
    EXPECT_NE(aosCell.back().find("0710410002080100060000"), std::string::npos);
    const auto aosHole = Tokens(aosLines[11]);
    bool bHole = false;
    for (size_t k = 0; k + 1 < aosHole.size(); k++)
        if (aosHole[k] == "props")
            bHole = (std::stoi(aosHole[k + 1]) & 0x8000) != 0;
    EXPECT_TRUE(bHole);

    // And the driver reads its own file back.
    DatasetPtr poDS = OpenDGN(osPath);
    ASSERT_TRUE(poDS);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    std::map<VIntBig, std::string> oWkts;
    for (auto &&poFeature : poLayer)
        oWkts[poFeature->GetFID()] = Wkt(poFeature->GetGeometryRef());
    EXPECT_EQ(oWkts[3], "LINESTRING (1 2,1 2)");
    EXPECT_EQ(oWkts[4], "POINT (3 4)");
    ASSERT_EQ(oWkts[6].compare(0, 22, "MULTILINESTRING ((0 0,"), 0) << oWkts[6];
    EXPECT_EQ(oWkts[10], "POLYGON ((0 0,10 0,10 10,0 10,0 0))");
    EXPECT_EQ(oWkts[11], "POLYGON ((2 2,4 2,4 4,2 2))");
    EXPECT_EQ(oWkts[12], "LINESTRING (7 7,7 7)");
    EXPECT_EQ(oWkts[13], "LINESTRING (8 8,8 8)");

    // Read-only: no writing.
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetGeometryDirectly(FromWkt("POINT (1 1)").release());
    Catcher oCatcher;
    EXPECT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_FAILURE);
    EXPECT_TRUE(oCatcher.Holds("Attempt to create feature on read-only DGN file."));
}

TEST(DGNDriver, CreationOptions)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_drv_opts");
    SeedFinder oSeeds;
    const struct
    {
        const char *pszOptions;  // dataset options, ';'-separated
        bool bGeographic;
        bool bOK;
        const char *pszTCB;  // sub, uor, master, sub names
        const char *pszError;
    } asCases[] = {
        {"", false, true, "100 1 m cm", nullptr},
        {"", true, true, "3600 1000 d s", nullptr},
        {"MASTER_UNIT_NAME=ft;SUB_UNIT_NAME=in;SUB_UNITS_PER_MASTER_UNIT=12;"
         "UOR_PER_SUB_UNIT=8",
         false, true, "12 8 ft in", nullptr},
        {"ORIGIN=1,2", false, true, "100 1 m cm", nullptr},
        {"ORIGIN=1,2,3,4", false, false, nullptr,
         "ORIGIN is not a valid 2d or 3d tuple.\nSeparate tuple values with "
         "comma."},
        {"3D=YES", false, true, "100 1 m cm", nullptr},
        {"SEED=/nonexistent/seed.dgn", false, false, nullptr,
         "for read access"},
    };
    int iCase = 0;
    for (const auto &s : asCases)
    {
        SCOPED_TRACE(s.pszOptions);
        const std::string osPath =
            oDir.Path("o" + std::to_string(iCase++) + ".dgn");
        char **papszOptions = QSLTokenizeString2(s.pszOptions, ";", 0);
        DatasetPtr poDS(Driver()->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown,
                                         papszOptions));
        QSLDestroy(papszOptions);
        ASSERT_TRUE(poDS);
        ZEKSpatialReference oSRS;
        oSRS.importFromWkt(
            "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
            "6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
            "0.0174532925199433]]");
        Catcher oCatcher;
        ZEKLayer *poLayer = poDS->CreateLayer(
            "x", s.bGeographic ? &oSRS : nullptr, wkbUnknown, nullptr);
        EXPECT_EQ(poLayer != nullptr, s.bOK);
        if (s.pszError)
        {
            EXPECT_TRUE(oCatcher.Holds(s.pszError));
        }
        poDS.reset();
        if (!s.bOK)
            continue;
        const auto aosLines = DescribeWithPython(osPath);
        ASSERT_FALSE(aosLines.empty());
        const auto aosTCB = Tokens(aosLines[0]);
        EXPECT_EQ(aosTCB[6] + " " + aosTCB[7] + " " + aosTCB[8] + " " +
                      aosTCB[9],
                  s.pszTCB);
        if (std::string(s.pszOptions) == "ORIGIN=1,2")
        {
            EXPECT_EQ(aosTCB[10], "100.0");
        }
        if (std::string(s.pszOptions) == "3D=YES")
        {
            // The 3D seed was used.
            std::vector<unsigned char> aby = ReadBytes(osPath);
            EXPECT_EQ(aby[0], 0xC8);
        }
    }
}

TEST(DGNDriver, ThreeDimensionalFeatures)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_drv_3d");
    const std::string osPath = MakeFixture(oDir, "d3.dgn", R"PY(
u = Units(dim=3, uor=1, sub=1000)
els = [tcb(u)]
els.append(multipoint(u, 4, [(0, 0, 1), (1, 0, 2), (1, 1, 3)]))
els.append(arc(u, 16, (5, 5, 5), 2.0, 1.0, start=0.0, raw_sweep=1000 * 360000))
els.append(arc(u, 16, (5, 5, 5), 2.0, 1.0, start=0.0, sweep=3.0))
els.append(text(u, (1, 1, 7), 'Z'))
write(PATH, els)
)PY");
    ASSERT_FALSE(osPath.empty());
    DatasetPtr poDS = OpenDGN(osPath);
    ASSERT_TRUE(poDS);
    std::vector<std::string> aosWkt;
    for (auto &&poFeature : poDS->GetLayer(0))
    {
        EXPECT_TRUE(poFeature->GetGeometryRef()->Is3D());
        aosWkt.push_back(Wkt(poFeature->GetGeometryRef()));
        if (poFeature->GetFID() == 2)
        {
            // A sweep of 1000 degrees: never more than 90 points.
            EXPECT_EQ(poFeature->GetGeometryRef()->toLineString()->getNumPoints(),
                      90);
        }
        if (poFeature->GetFID() == 3)
        {
            EXPECT_EQ(poFeature->GetGeometryRef()->toLineString()->getNumPoints(),
                      2);
        }
    }
    ASSERT_EQ(aosWkt.size(), 4u);
    EXPECT_EQ(aosWkt[0], "LINESTRING (0 0 1,1 0 2,1 1 3)");
    EXPECT_EQ(aosWkt[3], "POINT (1 1 7)");
}
