// srsName forms and axis order, the srsName cache, geometry assembly from
// geometry trees and the srsName attribute text.
#include "gml_test_helpers.h"

using namespace gmltest;

namespace
{
struct NodeList
{
    std::vector<QOXXMLNode *> apsNodes{};
    std::vector<const QOXXMLNode *> apsList{};

    explicit NodeList(const std::vector<std::string> &aosXML)
    {
        for (const auto &osXML : aosXML)
        {
            apsNodes.push_back(QOXParseXMLString(osXML.c_str()));
            apsList.push_back(apsNodes.back());
        }
        apsList.push_back(nullptr);
    }
    ~NodeList()
    {
        for (auto *psNode : apsNodes)
            QOXDestroyXMLNode(psNode);
    }
    const QOXXMLNode *const *Get() const
    {
        return apsList.data();
    }
};

std::string Point(const char *pszSRSName, const char *pszPos)
{
    return std::string("<gml:Point ") + GMLNS +
           (pszSRSName ? std::string(" srsName=\"") + pszSRSName + "\"" : "") +
           "><gml:pos>" + pszPos + "</gml:pos></gml:Point>";
}

std::string Square(int nX)
{
    const std::string osX0 = std::to_string(nX);
    const std::string osX1 = std::to_string(nX + 1);
    return std::string("<gml:Polygon ") + GMLNS +
           "><gml:exterior><gml:LinearRing><gml:posList>" + osX0 + " 0 " +
           osX1 + " 0 " + osX1 + " 1 " + osX0 + " 0</gml:posList>"
           "</gml:LinearRing></gml:exterior></gml:Polygon>";
}
}  // namespace

TEST(GMLSrs, LatitudeFirstAndUsableNames)
{
    struct Case
    {
        const char *pszName;
        bool bLatLong;
        bool bUsable;
    } const asCases[] = {
        {"EPSG:4326", false, true},
        {"epsg:4326", false, true},
        {"urn:ogc:def:crs:EPSG::4326", true, true},
        {"urn:ogc:def:crs:EPSG:6.6:4326", true, true},
        {"http://www.opengis.net/def/crs/EPSG/0/4326", true, true},
        {"http://opengis.net/def/crs/EPSG/0/4326", true, true},
        {"urn:ogc:def:crs:EPSG::3857", false, true},
        {"urn:ogc:def:crs:EPSG::2193", true, true},
        {"urn:ogc:def:crs:EPSG::27700", false, true},
        {"FGUUID:JGD2011.BL", true, true},
        {"http://example.com/crs/4326", false, false},
        {"HTTP://WWW.OPENGIS.NET/DEF/CRS/EPSG/0/3857", false, true},
        {"not a crs", false, true},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        ErrorCatcher oErrors;
        EXPECT_EQ(GML_IsLatLongOrderSrs(sCase.pszName), sCase.bLatLong);
        EXPECT_EQ(GML_IsUsableSrsName(sCase.pszName), sCase.bUsable);
    }
    EXPECT_FALSE(GML_IsLatLongOrderSrs(nullptr));
}

TEST(GMLSrs, LoneGeometrySrsName)
{
    std::string osWork;
    {
        NodeList oNodes({Point("EPSG:4326", "1 2")});
        EXPECT_STREQ(GML_GetGeometrySrsName(oNodes.Get(), osWork, true),
                     "urn:ogc:def:crs:EPSG::4326");
        EXPECT_STREQ(GML_GetGeometrySrsName(oNodes.Get(), osWork, false),
                     "EPSG:4326");
    }
    {
        NodeList oNodes(
            {Point("http://www.opengis.net/gml/srs/epsg.xml#27700", "1 2")});
        EXPECT_STREQ(GML_GetGeometrySrsName(oNodes.Get(), osWork, false),
                     "EPSG:27700");
    }
    {
        NodeList oNodes({Point("EPSG:4326", "1 2"), Point("EPSG:4326", "1 2")});
        EXPECT_EQ(GML_GetGeometrySrsName(oNodes.Get(), osWork, false),
                  nullptr);
    }
}

TEST(GMLSrs, GeometryAssemblyAndAxisOrder)
{
    struct Case
    {
        const char *pszName;
        std::vector<std::string> aosNodes;
        bool bTryMulti;
        bool bInvert;
        const char *pszDefault;
        bool bURN;
        int nSwap;
        const char *pszWkt;
    } const asCases[] = {
        {"short code", {Point("EPSG:4326", "49 2")}, true, true, nullptr,
         false, 0, "POINT (49 2)"},
        {"short code as URN", {Point("EPSG:4326", "49 2")}, true, true,
         nullptr, true, 0, "POINT (2 49)"},
        {"URN", {Point("urn:ogc:def:crs:EPSG::4326", "49 2")}, true, true,
         nullptr, false, 0, "POINT (2 49)"},
        {"URN, authority order",
         {Point("urn:ogc:def:crs:EPSG::4326", "49 2")}, true, false, nullptr,
         false, 0, "POINT (49 2)"},
        {"URN, never swap", {Point("urn:ogc:def:crs:EPSG::4326", "49 2")},
         true, true, nullptr, false, 2, "POINT (49 2)"},
        {"projected, always swap", {Point("EPSG:3857", "1 2")}, true, true,
         nullptr, false, 1, "POINT (2 1)"},
        {"no srsName, always swap", {Point(nullptr, "1 2")}, true, true,
         nullptr, false, 1, "POINT (1 2)"},
        {"default srsName", {Point(nullptr, "49 2")}, true, true,
         "urn:ogc:def:crs:EPSG::4326", false, 0, "POINT (2 49)"},
        {"two polygons", {Square(0), Square(5)}, true, true, nullptr, false,
         0, "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 0,6 0,6 1,5 0)))"},
        {"two polygons and a point", {Square(0), Square(5), Point(nullptr, "9 9")},
         true, true, nullptr, false, 0,
         "GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)),POLYGON ((5 0,6 "
         "0,6 1,5 0)),POINT (9 9))"},
        {"two polygons, no multi", {Square(0), Square(5)}, false, true,
         nullptr, false, 0,
         "GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)),POLYGON ((5 0,6 "
         "0,6 1,5 0)))"},
        {"points", {Point(nullptr, "1 2"), Point(nullptr, "3 4")}, true, true,
         nullptr, false, 0, "GEOMETRYCOLLECTION (POINT (1 2),POINT (3 4))"},
    };
    GMLSrsCache *poCache = GML_NewSrsCache();
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        NodeList oNodes(sCase.aosNodes);
        ZEKGeometry *poGeom = GML_GeometryFromNodeList(
            oNodes.Get(), sCase.bTryMulti, sCase.bInvert, sCase.pszDefault,
            sCase.bURN, sCase.nSwap, 0, poCache, false);
        EXPECT_EQ(WktOf(poGeom), sCase.pszWkt);
        delete poGeom;
    }
    GML_FreeSrsCache(poCache);

    NodeList oEmpty(std::vector<std::string>{});
    EXPECT_EQ(GML_GeometryFromNodeList(oEmpty.Get(), true, true, nullptr,
                                       false, 0, 0, nullptr, false),
              nullptr);
}

TEST(GMLSrs, CacheParsesEachTextOnce)
{
    GMLSrsCache oCache;
    const GMLSrsCache::Entry &oA = oCache.Lookup("urn:ogc:def:crs:EPSG::4326");
    EXPECT_TRUE(oA.bIsLatLongOrder);
    ASSERT_NE(oA.poSRS, nullptr);
    EXPECT_EQ(oA.poSRS->GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);
    const GMLSrsCache::Entry &oB = oCache.Lookup("EPSG:3857");
    EXPECT_FALSE(oB.bIsLatLongOrder);
    EXPECT_EQ(&oCache.Lookup("urn:ogc:def:crs:EPSG::4326"), &oA);
    EXPECT_EQ(&oCache.Lookup("urn:ogc:def:crs:EPSG::4326"), &oA);
    ErrorCatcher oErrors;
    EXPECT_EQ(oCache.Lookup("nonsense").poSRS, nullptr);
}

TEST(GMLSrs, SrsNameAttributeText)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    struct Case
    {
        int nFormat;
        const char *pszText;
        bool bSwap;
    } const asCases[] = {
        {SRSNAME_SHORT, " srsName=\"EPSG:4326\"", false},
        {SRSNAME_OGC_URN, " srsName=\"urn:ogc:def:crs:EPSG::4326\"", true},
        {SRSNAME_OGC_URL,
         " srsName=\"http://www.opengis.net/def/crs/EPSG/0/4326\"", true},
        {7, "", false},
    };
    for (const auto &sCase : asCases)
    {
        bool bSwap = !sCase.bSwap;
        char *pszText =
            GML_FormatSrsNameAttribute(&oSRS, sCase.nFormat, &bSwap);
        EXPECT_STREQ(pszText, sCase.pszText);
        EXPECT_EQ(bSwap, sCase.bSwap);
        VUQFree(pszText);
    }
    bool bSwap = true;
    char *pszText = GML_FormatSrsNameAttribute(nullptr, SRSNAME_OGC_URN, &bSwap);
    EXPECT_STREQ(pszText, "");
    EXPECT_FALSE(bSwap);
    VUQFree(pszText);
}
