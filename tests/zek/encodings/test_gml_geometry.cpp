// GML geometry writing (GML 2, 3, 3.2) and reading, checked on literal
// documents, on round trips and with xmllint for well-formedness.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "zek_api.h"
#include "zek_geometry.h"
#include "zek_gml_p.h"
#include "zek_spatialref.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{

struct Errors
{
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors{};
    Errors()
    {
        QOXInstallErrorHandlerAccumulator(aoErrors);
    }
    ~Errors()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    Errors(const Errors &) = delete;
    Errors &operator=(const Errors &) = delete;
    std::string all() const
    {
        std::string s;
        for (const auto &e : aoErrors)
            s += e.msg + "|";
        return s;
    }
};

std::unique_ptr<ZEKGeometry> FromWkt(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom),
              ZEKERR_NONE)
        << pszWkt;
    return std::unique_ptr<ZEKGeometry>(poGeom);
}

std::string ToGML(const ZEKGeometry *poGeom, std::vector<const char *> aosOpts)
{
    aosOpts.push_back(nullptr);
    char *psz = poGeom->exportToGML(aosOpts.data());
    if (psz == nullptr)
        return "<null>";
    std::string s(psz);
    VUQFree(psz);
    return s;
}

std::string ReadToWkt(const std::string &osGML)
{
    std::unique_ptr<ZEKGeometry> poGeom(
        ZEKGeometryFactory::createFromGML(osGML.c_str()));
    if (!poGeom)
        return "<null>";
    ZEKWktOptions oOpts;
    oOpts.variant = wkbVariantIso;
    return poGeom->exportToWkt(oOpts);
}

}  // namespace

TEST(GMLWriter, ElementForms)
{
    const struct
    {
        const char *pszWkt;
        std::vector<const char *> aosOpts;
        const char *pszExpected;
    } asCases[] = {
        {"POINT (1 2)", {}, "<gml:Point><gml:coordinates>1,2</gml:coordinates></gml:Point>"},
        {"POINT Z (1 2 3)", {}, "<gml:Point><gml:coordinates>1,2,3</gml:coordinates></gml:Point>"},
        {"LINESTRING (1 2,3 4)", {}, "<gml:LineString><gml:coordinates>1,2 3,4</gml:coordinates></gml:LineString>"},
        {"POLYGON ((0 0,1 0,1 1,0 0),(0.1 0.1,0.2 0.1,0.2 0.2,0.1 0.1))", {},
         "<gml:Polygon><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>0,0 1,0 1,1 0,0</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs>"
         "<gml:innerBoundaryIs><gml:LinearRing><gml:coordinates>0.1,0.1 0.2,0.1 0.2,0.2 0.1,0.1</gml:coordinates></gml:LinearRing></gml:innerBoundaryIs></gml:Polygon>"},
        {"MULTIPOINT ((1 2),(3 4))", {"NAMESPACE_DECL=YES"},
         "<gml:MultiPoint xmlns:gml=\"http://www.opengis.net/gml\"><gml:pointMember><gml:Point><gml:coordinates>1,2</gml:coordinates></gml:Point></gml:pointMember>"
         "<gml:pointMember><gml:Point><gml:coordinates>3,4</gml:coordinates></gml:Point></gml:pointMember></gml:MultiPoint>"},
        // Only the exact values select GML 3.
        {"POINT (1 2)", {"FORMAT=GML3X"}, "<gml:Point><gml:coordinates>1,2</gml:coordinates></gml:Point>"},
        {"POINT (1 2)", {"FORMAT=gml3"}, "<gml:Point><gml:pos>1 2</gml:pos></gml:Point>"},
        {"POINT Z (1 2 3)", {"FORMAT=GML3", "SRSDIMENSION_LOC=GEOMETRY"},
         "<gml:Point srsDimension=\"3\"><gml:pos>1 2 3</gml:pos></gml:Point>"},
        {"LINESTRING Z (1 2 3,4 5 6)", {"FORMAT=GML3"},
         "<gml:LineString><gml:posList srsDimension=\"3\">1 2 3 4 5 6</gml:posList></gml:LineString>"},
        {"LINESTRING (1 2,3 4)", {"FORMAT=GML3", "GML3_LINESTRING_ELEMENT=curve"},
         "<gml:Curve><gml:segments><gml:LineStringSegment><gml:posList>1 2 3 4</gml:posList></gml:LineStringSegment></gml:segments></gml:Curve>"},
        {"MULTILINESTRING Z ((1 2 3,4 5 6))", {"FORMAT=GML3", "SRSDIMENSION_LOC=GEOMETRY"},
         "<gml:MultiCurve srsDimension=\"3\"><gml:curveMember><gml:LineString><gml:posList>1 2 3 4 5 6</gml:posList></gml:LineString></gml:curveMember></gml:MultiCurve>"},
        {"MULTILINESTRING Z ((1 2 3,4 5 6))", {"FORMAT=GML3", "SRSDIMENSION_LOC=GEOMETRY,POSLIST"},
         "<gml:MultiCurve srsDimension=\"3\"><gml:curveMember><gml:LineString><gml:posList srsDimension=\"3\">1 2 3 4 5 6</gml:posList></gml:LineString></gml:curveMember></gml:MultiCurve>"},
        {"GEOMETRYCOLLECTION (POINT (1 2),POINT (3 4))", {"FORMAT=GML32", "GMLID=g"},
         "<gml:MultiGeometry gml:id=\"g\"><gml:geometryMember><gml:Point gml:id=\"g.0\"><gml:pos>1 2</gml:pos></gml:Point></gml:geometryMember>"
         "<gml:geometryMember><gml:Point gml:id=\"g.1\"><gml:pos>3 4</gml:pos></gml:Point></gml:geometryMember></gml:MultiGeometry>"},
        {"CIRCULARSTRING (0 0,1 1,0 0)", {"FORMAT=GML3"},
         "<gml:Curve><gml:segments><gml:Circle><gml:posList>0 0 0 1 1 1</gml:posList></gml:Circle></gml:segments></gml:Curve>"},
        {"CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0)", {"FORMAT=GML3"},
         "<gml:Curve><gml:segments><gml:ArcString><gml:posList>0 0 1 1 2 0 1 -1 0 0</gml:posList></gml:ArcString></gml:segments></gml:Curve>"},
        {"COMPOUNDCURVE ((0 0,1 1),CIRCULARSTRING (1 1,2 2,3 1))", {"FORMAT=GML3"},
         "<gml:CompositeCurve><gml:curveMember><gml:LineString><gml:posList>0 0 1 1</gml:posList></gml:LineString></gml:curveMember>"
         "<gml:curveMember><gml:Curve><gml:segments><gml:ArcString><gml:posList>1 1 2 2 3 1</gml:posList></gml:ArcString></gml:segments></gml:Curve></gml:curveMember></gml:CompositeCurve>"},
        {"TRIANGLE ((0 0,1 0,0 1,0 0))", {"FORMAT=GML3", "GMLID=t"},
         "<gml:Triangle><gml:exterior><gml:LinearRing><gml:posList>0 0 1 0 0 1 0 0</gml:posList></gml:LinearRing></gml:exterior></gml:Triangle>"},
        {"POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)))", {"FORMAT=GML3", "GMLID=p"},
         "<gml:PolyhedralSurface gml:id=\"p\"><gml:polygonPatches><gml:PolygonPatch><gml:exterior><gml:LinearRing><gml:posList>0 0 1 0 0 1 0 0</gml:posList></gml:LinearRing></gml:exterior></gml:PolygonPatch></gml:polygonPatches></gml:PolyhedralSurface>"},
        {"POINT M (1 2 3)", {"FORMAT=GML3"}, "<null>"},
        {"CURVEPOLYGON ((0 0,1 0,0 1,0 0))", {}, "<null>"},
    };
    for (const auto &c : asCases)
    {
        auto poGeom = FromWkt(c.pszWkt);
        ASSERT_TRUE(poGeom);
        Errors oErrors;
        EXPECT_EQ(ToGML(poGeom.get(), c.aosOpts), c.pszExpected) << c.pszWkt;
    }
}

TEST(GMLWriter, MessagesAndNull)
{
    char *pszEmpty = ZEK_G_ExportToGML(nullptr);
    EXPECT_STREQ(pszEmpty, "");
    VUQFree(pszEmpty);
    auto poGeom = FromWkt("CURVEPOLYGON ((0 0,1 0,0 1,0 0))");
    {
        Errors oErrors;
        EXPECT_EQ(ToGML(poGeom.get(), {}), "<null>");
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  std::string("Unsupported geometry type ") +
                      ZEKGeometryTypeToName(wkbCurvePolygon));
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_Unsupported);
    }
    auto poPoint = FromWkt("POINT (1 2)");
    {
        Errors oErrors;
        ToGML(poPoint.get(), {"FORMAT=GML32"});
        EXPECT_EQ(oErrors.all(), "FORMAT=GML32 specified but not GMLID set|");
    }
    {
        Errors oErrors;
        ToGML(poPoint.get(), {"FORMAT=GML3", "SRSNAME_FORMAT=bad", "GML3_LONGSRS=NO"});
        EXPECT_EQ(oErrors.all(),
                  "Both GML3_LONGSRS and SRSNAME_FORMAT specified. Ignoring "
                  "GML3_LONGSRS|Invalid value for SRSNAME_FORMAT. Using "
                  "SRSNAME_OGC_URN|");
    }
}

TEST(GMLWriter, SRSNameAndAxisSwap)
{
    ZEKSpatialReference *poSRS = new ZEKSpatialReference();
    ASSERT_EQ(poSRS->importFromEPSG(4326), ZEKERR_NONE);
    // Longitude-first data in a latitude-first CRS: mapping 2,1.
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    auto poGeom = FromWkt("POINT (2 49)");
    poGeom->assignSpatialReference(poSRS);
    poSRS->Release();
    EXPECT_EQ(ToGML(poGeom.get(), {}),
              "<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>2,49</gml:coordinates></gml:Point>");
    EXPECT_EQ(ToGML(poGeom.get(), {"FORMAT=GML3"}),
              "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>49 2</gml:pos></gml:Point>");
    EXPECT_EQ(ToGML(poGeom.get(), {"FORMAT=GML3", "SRSNAME_FORMAT=SHORT"}),
              "<gml:Point srsName=\"EPSG:4326\"><gml:pos>2 49</gml:pos></gml:Point>");
    EXPECT_EQ(ToGML(poGeom.get(), {"FORMAT=GML3", "SRSNAME_FORMAT=OGC_URL", "COORD_SWAP=NO"}),
              "<gml:Point srsName=\"http://www.opengis.net/def/crs/EPSG/0/4326\"><gml:pos>2 49</gml:pos></gml:Point>");
    EXPECT_EQ(ToGML(poGeom.get(), {"FORMAT=GML3", "SRSNAME_FORMAT=SHORT", "COORD_SWAP=YES"}),
              "<gml:Point srsName=\"EPSG:4326\"><gml:pos>49 2</gml:pos></gml:Point>");
    // Rings never carry srsName nor gml:id, even at the top; the swap
    // still follows the ring's reference.
    auto poRing = FromWkt("POLYGON ((0 0,1 0,0 1,0 0))");
    ZEKLinearRing *poLR = poRing->toPolygon()->getExteriorRing();
    poLR->assignSpatialReference(poGeom->getSpatialReference());
    EXPECT_EQ(ToGML(poLR, {"FORMAT=GML3", "GMLID=r"}),
              "<gml:LinearRing><gml:posList>0 0 0 1 1 0 0 0</gml:posList></gml:LinearRing>");
}

TEST(GMLWriter, EnvelopeTree)
{
    auto poEmpty = FromWkt("GEOMETRYCOLLECTION EMPTY");
    EXPECT_EQ(ZEK_G_ExportEnvelopeToGMLTree(ZEKGeometry::ToHandle(poEmpty.get())),
              nullptr);
    auto poPoint = FromWkt("POINT (1.5 -2)");
    QOXXMLNode *psBox =
        ZEK_G_ExportEnvelopeToGMLTree(ZEKGeometry::ToHandle(poPoint.get()));
    ASSERT_NE(psBox, nullptr);
    char *pszXML = QOXSerializeXMLTree(psBox);
    std::string osXML(pszXML);
    VUQFree(pszXML);
    QOXDestroyXMLNode(psBox);
    const std::string osCoord = "<gml:coord>\n    <gml:X>1.5</gml:X>\n    <gml:Y>-2</gml:Y>\n  </gml:coord>\n";
    EXPECT_EQ(osXML, "<gml:Box>\n  " + osCoord + "  " + osCoord + "</gml:Box>\n");

    auto poLine = FromWkt("LINESTRING (0 0,1 1)");
    QOXXMLNode *psTree = ZEK_G_ExportToGMLTree(ZEKGeometry::ToHandle(poLine.get()));
    ASSERT_NE(psTree, nullptr);
    EXPECT_STREQ(psTree->pszValue, "gml:LineString");
    QOXDestroyXMLNode(psTree);
}

TEST(GMLReader, Documents)
{
    const struct
    {
        const char *pszGML;
        const char *pszWkt;
        const char *pszMessage;  // first message, or null for none
    } asCases[] = {
        {"<?xml version=\"1.0\"?><!-- c --><gml:Point><gml:pos>1 2</gml:pos></gml:Point>", "POINT (1 2)", nullptr},
        {"<Point><pos>1 2 3</pos></Point>", "POINT Z (1 2 3)", nullptr},
        {"<Point><pos>1</pos></Point>", "<null>", "Did not get 2+ values in <gml:pos>1</gml:pos> tuple."},
        {"<Point><pos>1 2</pos><pos>3 4</pos></Point>", "<null>", "More than one coordinate for <Point> element."},
        {"<LineString><coordinates>1,2 3,4</coordinates></LineString>", "LINESTRING (1 2,3 4)", nullptr},
        {"<LineString><coordinates>1 2,3 4</coordinates></LineString>", "LINESTRING (1 2,3 4)", nullptr},
        {"<LineString><coordinates>1,2,5 3,4,6</coordinates></LineString>", "LINESTRING Z (1 2 5,3 4 6)", nullptr},
        {"<LineString><coordinates decimal=\",\" cs=\";\" ts=\"|\">1,5;2|3;4,5</coordinates></LineString>", "LINESTRING (1.5 2.0,3.0 4.5)", nullptr},
        {"<LineString><coordinates cs=\"1\">1,2</coordinates></LineString>", "<null>", "Wrong value for cs attribute"},
        {"<LineString><coordinates>1</coordinates></LineString>", "<null>", "Corrupt <coordinates> value."},
        {"<LineString><posList srsDimension=\"4\">1 2 3 4</posList></LineString>", "<null>", "srsDimension = 4 not supported"},
        {"<LineString><posList>1 2 3</posList></LineString>", "<null>",
         "Did not get at least 2 values or invalid number of set of coordinates <gml:posList>1 2 3</gml:posList>"},
        {"<LineString srsDimension=\"3\"><posList>1 2 3 4 5 6</posList></LineString>", "LINESTRING Z (1 2 3,4 5 6)", nullptr},
        {"<LineString><pointProperty><Point><pos>1 2</pos></Point></pointProperty><pos>3 4</pos></LineString>", "LINESTRING (1 2,3 4)", nullptr},
        {"<LineString><pointProperty xlink:href=\"#p1\"/><pos>3 4</pos></LineString>", "LINESTRING (3 4)",
         "Cannot resolve xlink:href='#p1'. Try setting GML_SKIP_RESOLVE_ELEMS=NONE"},
        {"<Box><coord><X>0</X><Y>1</Y></coord><coord><X>2</X><Y>3</Y></coord></Box>", "POLYGON Z ((0 1 0,2 1 0,2 3 0,0 3 0,0 1 0))", nullptr},
        {"<Box><coord><X>0</X></coord></Box>", "<null>", "Corrupt <coord> element, missing <X> or <Y> element?"},
        {"<Envelope><lowerCorner>0 1 5</lowerCorner><upperCorner>2 3 6</upperCorner></Envelope>", "POLYGON ((0 1,2 1,2 3,0 3,0 1))", nullptr},
        {"<Envelope><lowerCorner>0</lowerCorner><upperCorner>2 3</upperCorner></Envelope>", "<null>", nullptr},
        {"<Polygon/>", "POLYGON EMPTY", nullptr},
        {"<Polygon><exterior><LinearRing><posList>0 0 1 0 0 1 0 0</posList></LinearRing></exterior>"
         "<interior><LineString><posList>0.1 0.1 0.2 0.1 0.1 0.2 0.1 0.1</posList></LineString></interior></Polygon>",
         "POLYGON ((0 0,1 0,0 1,0 0),(0.1 0.1,0.2 0.1,0.1 0.2,0.1 0.1))", nullptr},
        {"<Polygon><exterior><Point><pos>0 0</pos></Point></exterior></Polygon>", "<null>", "Polygon: Got POINT geometry as outerBoundaryIs."},
        {"<Polygon><exterior><Foo/></exterior></Polygon>", "<null>", "Unrecognized geometry type <Foo>."},
        {"<Triangle/>", "TRIANGLE EMPTY", "Empty Triangle"},
        {"<Triangle><exterior><LinearRing><posList>0 0 1 0 0 1 0 0</posList></LinearRing></exterior></Triangle>", "TRIANGLE ((0 0,1 0,0 1,0 0))", nullptr},
        {"<SimplePolygon><posList>0 0 1 0 0 1</posList></SimplePolygon>", "POLYGON ((0 0,1 0,0 1,0 0))", nullptr},
        {"<SimpleTriangle><posList>0 0 1 0 0 1</posList></SimpleTriangle>", "TRIANGLE ((0 0,1 0,0 1,0 0))", nullptr},
        {"<SimpleMultiPoint><posList>0 0 1 0</posList></SimpleMultiPoint>", "MULTIPOINT ((0 0),(1 0))", nullptr},
        {"", "<null>", "GML Geometry is empty in ZEK_G_CreateFromGML()."},
    };
    for (const auto &c : asCases)
    {
        Errors oErrors;
        EXPECT_EQ(ReadToWkt(c.pszGML), c.pszWkt) << c.pszGML;
        if (c.pszMessage)
        {
            ASSERT_FALSE(oErrors.aoErrors.empty()) << c.pszGML;
            EXPECT_EQ(oErrors.aoErrors[0].msg, c.pszMessage) << c.pszGML;
        }
        else
            EXPECT_EQ(oErrors.all(), "") << c.pszGML;
    }
}

TEST(GMLReader, RecursionLimitAndSecondaryGeometry)
{
    // Each Polygon/exterior pair adds one conversion level.
    std::string osGML;
    for (int i = 0; i < 33; i++)
        osGML += "<Polygon><exterior>";
    for (int i = 0; i < 33; i++)
        osGML += "</exterior></Polygon>";
    {
        Errors oErrors;
        EXPECT_EQ(ReadToWkt(osGML), "<null>");
        ASSERT_FALSE(oErrors.aoErrors.empty());
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  "Too many recursion levels (32) while parsing GML geometry.");
    }
    QOXSetConfigOption("GML_GET_SECONDARY_GEOM", "YES");
    EXPECT_EQ(ReadToWkt("<LineString><posList>0 0 1 1</posList></LineString>"), "<null>");
    QOXSetConfigOption("GML_GET_SECONDARY_GEOM", nullptr);
    EXPECT_EQ(ReadToWkt("<LineString><posList>0 0 1 1</posList></LineString>"),
              "LINESTRING (0 0,1 1)");
    // At most 500 characters of the local name are named.
    const std::string osLong(600, 'a');
    Errors oErrors;
    EXPECT_EQ(ReadToWkt("<" + osLong + "/>"), "<null>");
    ASSERT_FALSE(oErrors.aoErrors.empty());
    EXPECT_EQ(oErrors.aoErrors[0].msg,
              "Unrecognized geometry type <" + osLong.substr(0, 500) + ">.");
}

TEST(GMLReader, RoundTrips)
{
    const char *const apszWkt[] = {
        "POINT (1.25 -2.5)", "POINT Z (1 2 3)", "LINESTRING (1 2,3 4,5 6)",
        "LINESTRING Z (1 2 3,3 4 5)",
        "POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))",
        "POLYGON Z ((0 0 1,10 0 1,10 10 1,0 0 1))",
        "MULTIPOINT ((1 2),(3 4))",
        "MULTILINESTRING ((1 2,3 4),(5 6,7 8))",
        "MULTIPOLYGON (((0 0,1 0,0 1,0 0)),((5 5,6 5,5 6,5 5)))",
        "GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1))",
    };
    for (const char *pszFormat : {"FORMAT=GML2", "FORMAT=GML3", "FORMAT=GML32"})
    {
        for (const char *pszWkt : apszWkt)
        {
            auto poGeom = FromWkt(pszWkt);
            Errors oErrors;
            const std::string osGML =
                ToGML(poGeom.get(), {pszFormat, "GMLID=id1"});
            EXPECT_EQ(ReadToWkt(osGML), pszWkt) << pszFormat << " " << osGML;
        }
    }
}

TEST(GMLReader, Aggregates)
{
    const std::string osLS1 = "<LineString><posList>0 0 1 1</posList></LineString>";
    const std::string osLS2 = "<LineString><posList>2 2 3 3</posList></LineString>";
    const std::string osP1 = "<Polygon><exterior><LinearRing><posList>0 0 1 0 0 1 0 0</posList></LinearRing></exterior></Polygon>";
    const std::string osP2 = "<Polygon><exterior><LinearRing><posList>5 5 6 5 5 6 5 5</posList></LinearRing></exterior></Polygon>";
    const std::string osPatch1 = "<PolygonPatch><exterior><LinearRing><posList>0 0 1 0 0 1 0 0</posList></LinearRing></exterior></PolygonPatch>";
    const std::string osTri = "<Triangle><exterior><LinearRing><posList>0 0 1 0 0 1 0 0</posList></LinearRing></exterior></Triangle>";
    const struct
    {
        std::string osGML;
        const char *pszWkt;
        const char *pszMessage;
    } asCases[] = {
        {"<MultiCurve><curveMember>" + osLS1 + "</curveMember><curveMember>" + osLS2 + "</curveMember></MultiCurve>",
         "MULTILINESTRING ((0 0,1 1),(2 2,3 3))", nullptr},
        {"<MultiCurve/>", "MULTILINESTRING EMPTY", nullptr},
        {"<MultiCurve><curveMember><Point><pos>0 0</pos></Point></curveMember></MultiCurve>", "<null>",
         "MultiCurve: Got POINT geometry as Member instead of a curve."},
        {"<MultiSurface><surfaceMember>" + osP1 + "</surfaceMember><surfaceMember>" + osP2 + "</surfaceMember></MultiSurface>",
         "MULTIPOLYGON (((0 0,1 0,0 1,0 0)),((5 5,6 5,5 6,5 5)))", nullptr},
        {"<MultiSurface><surfaceMember><MultiSurface><surfaceMember>" + osP1 + "</surfaceMember><surfaceMember>" + osP2 +
             "</surfaceMember></MultiSurface></surfaceMember></MultiSurface>",
         "MULTIPOLYGON (((0 0,1 0,0 1,0 0)),((5 5,6 5,5 6,5 5)))", nullptr},
        {"<MultiSurface><surfaceMember><LineString><posList>0 0 1 1</posList></LineString></surfaceMember></MultiSurface>", "<null>",
         "Got LINESTRING geometry as surfaceMember."},
        {"<MultiPoint><pointMember/><pointMember><Point><pos>1 2</pos></Point></pointMember></MultiPoint>", "MULTIPOINT ((1 2))", nullptr},
        {"<MultiPoint><pointMembers><Point><pos>1 2</pos></Point><Point><pos>3 4</pos></Point></pointMembers></MultiPoint>",
         "MULTIPOINT ((1 2),(3 4))", nullptr},
        {"<MultiLineString><lineStringMember/></MultiLineString>", "<null>",
         "MultiLineString: Got NULL geometry as Member instead of LINESTRING."},
        {"<MultiGeometry><geometryMember><Foo/></geometryMember></MultiGeometry>", "<null>", "Unrecognized geometry type <Foo>."},
        {"<Surface><patches>" + osPatch1 + "</patches></Surface>", "POLYGON ((0 0,1 0,0 1,0 0))", nullptr},
        {"<Surface><patches>" + osPatch1 + osPatch1 + "</patches></Surface>",
         "MULTIPOLYGON (((0 0,1 0,0 1,0 0)),((0 0,1 0,0 1,0 0)))", nullptr},
        {"<Surface><patches>" + osPatch1 + osTri + "</patches></Surface>",
         "GEOMETRYCOLLECTION (TRIANGLE ((0 0,1 0,0 1,0 0)),POLYGON ((0 0,1 0,0 1,0 0)))", nullptr},
        {"<Tin><trianglePatches>" + osTri + osTri + "</trianglePatches></Tin>",
         "TIN (((0 0,1 0,0 1,0 0)),((0 0,1 0,0 1,0 0)))", nullptr},
        {"<Tin/>", "<null>", "Missing <trianglePatches> for Tin."},
        {"<PolyhedralSurface><polygonPatches>" + osPatch1 + "</polygonPatches></PolyhedralSurface>",
         "POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)))", nullptr},
        {"<PolyhedralSurface/>", "POLYHEDRALSURFACE EMPTY", nullptr},
        {"<OrientableSurface orientation=\"-\"><baseSurface>" + osP1 + "</baseSurface></OrientableSurface>",
         "POLYGON ((0 0,1 0,0 1,0 0))", nullptr},
        {"<Solid><exterior><CompositeSurface><surfaceMember><Polygon><exterior><LinearRing><posList>0 0 0 1 0 0 0 1 0 0 0 0</posList>"
         "</LinearRing></exterior></Polygon></surfaceMember></CompositeSurface></exterior></Solid>",
         "POLYHEDRALSURFACE Z (((0 0 0,1 0 0,0 1 0,0 0 0)))", nullptr},
        // Bare interior rings are sorted into shells and holes.
        {"<MultiSurface><surfaceMember><Surface><patches><PolygonPatch>"
         "<interior><LinearRing><posList>0 0 10 0 10 10 0 10 0 0</posList></LinearRing></interior>"
         "<interior><LinearRing><posList>1 1 2 1 2 2 1 2 1 1</posList></LinearRing></interior>"
         "</PolygonPatch></patches></Surface></surfaceMember></MultiSurface>",
         "POLYGON ((0 0,10 0,10 10,0 10,0 0),(1 1,2 1,2 2,1 2,1 1))", nullptr},
    };
    for (const auto &c : asCases)
    {
        Errors oErrors;
        EXPECT_EQ(ReadToWkt(c.osGML), c.pszWkt) << c.osGML;
        if (c.pszMessage)
        {
            ASSERT_FALSE(oErrors.aoErrors.empty()) << c.osGML;
            EXPECT_EQ(oErrors.aoErrors[0].msg, c.pszMessage) << c.osGML;
        }
        else
            EXPECT_EQ(oErrors.all(), "") << c.osGML;
    }
}

TEST(GMLReader, CurvesAndArcs)
{
    const std::string osLS1 = "<LineString><posList>0 0 1 1</posList></LineString>";
    const std::string osLS2 = "<LineString><posList>1 1 2 0</posList></LineString>";
    const std::string osArc = "<ArcString><posList>1 1 2 2 3 1</posList></ArcString>";
    const struct
    {
        std::string osGML;
        const char *pszWkt;
        const char *pszMessage;
    } asCases[] = {
        {"<Arc><posList>0 0 1 1 2 0 3 0</posList></Arc>", "<null>", "Bad number of points in Arc"},
        {"<ArcString><posList>0 0 1 1 2 0 3 -1 4 0</posList></ArcString>", "CIRCULARSTRING (0 0,1 1,2 0,3 -1,4 0)", nullptr},
        {"<Circle><posList>0 0 1 1 2 0</posList></Circle>", "CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0)", nullptr},
        {"<Circle><posList>0 0 1 1 2 2</posList></Circle>", "<null>", nullptr},
        {"<Circle><posList>0 0 1 1</posList></Circle>", "<null>", "Bad number of points in Circle"},
        {"<ArcByBulge><posList>0 0 2 0</posList><bulge>1</bulge><normal>1</normal></ArcByBulge>", "CIRCULARSTRING (0 0,1 1,2 0)", nullptr},
        {"<ArcByBulge><posList>1 1 1 1</posList><bulge>1</bulge><normal>1</normal></ArcByBulge>", "CIRCULARSTRING (1 1,1 1,1 1)", nullptr},
        {"<ArcByBulge><posList>0 0 2 0</posList><normal>1</normal></ArcByBulge>", "<null>", "Missing bulge element."},
        {"<ArcByCenterPoint><pos>10 20</pos><radius>2</radius><startAngle>0</startAngle><endAngle>180</endAngle></ArcByCenterPoint>",
         "CIRCULARSTRING (12 20,10 22,8 20)", nullptr},
        {"<ArcByCenterPoint><pos>10 20</pos><startAngle>0</startAngle></ArcByCenterPoint>", "<null>", "Missing radius element."},
        {"<CircleByCenterPoint><pos>10 20</pos><radius>2</radius></CircleByCenterPoint>", "CIRCULARSTRING (8 20,12 20,8 20)", nullptr},
        {"<Curve><segments><LineStringSegment><posList>0 0 1 1</posList></LineStringSegment></segments></Curve>", "LINESTRING (0 0,1 1)", nullptr},
        {"<Curve><segments>" + osLS1 + osLS2 + "</segments></Curve>", "LINESTRING (0 0,1 1,2 0)", nullptr},
        {"<Curve><segments>" + osLS1 + osArc + "</segments></Curve>", "COMPOUNDCURVE ((0 0,1 1),CIRCULARSTRING (1 1,2 2,3 1))", nullptr},
        {"<Curve/>", "<null>", "GML3 Curve geometry lacks segments element."},
        {"<CompositeCurve><curveMember>" + osLS1 + "</curveMember><curveMember>" + osLS2 + "</curveMember></CompositeCurve>",
         "LINESTRING (0 0,1 1,2 0)", nullptr},
        {"<CompositeCurve/>", "LINESTRING EMPTY", nullptr},
        {"<CompositeCurve><curveMember><Point><pos>0 0</pos></Point></curveMember></CompositeCurve>", "<null>",
         "CompositeCurve: Got POINT geometry as Member instead of a curve."},
        {"<Ring><curveMember>" + osLS1 + "</curveMember></Ring>", "<null>", "Non-closed ring"},
        {"<Ring><curveMember>" + osLS1 + "</curveMember><curveMember><LineString><posList>1 1 0 0</posList></LineString></curveMember></Ring>",
         "LINEARRING (0 0,1 1,0 0)", nullptr},
        {"<Ring><curveMember xlink:href=\"#c1\"/></Ring>", "<null>", "Cannot resolve xlink:href='#c1'. Try setting GML_SKIP_RESOLVE_ELEMS=NONE"},
        {"<Polygon><exterior><Ring><curveMember><Curve><segments><ArcString><posList>0 0 1 1 2 0</posList></ArcString>"
         "<LineStringSegment><posList>2 0 0 0</posList></LineStringSegment></segments></Curve></curveMember></Ring></exterior></Polygon>",
         "CURVEPOLYGON (COMPOUNDCURVE (CIRCULARSTRING (0 0,1 1,2 0),(2 0,0 0)))", nullptr},
        {"<Polygon><exterior><LinearRing><posList>0 0 10 0 10 10 0 0</posList></LinearRing></exterior><interior><Curve><segments>"
         "<Circle><posList>5 3 6 4 7 3</posList></Circle></segments></Curve></interior></Polygon>",
         "CURVEPOLYGON ((0 0,10 0,10 10,0 0),CIRCULARSTRING (5 3,6 4,7 3,6 2,5 3))", nullptr},
    };
    for (const auto &c : asCases)
    {
        Errors oErrors;
        EXPECT_EQ(ReadToWkt(c.osGML), c.pszWkt) << c.osGML;
        if (c.pszMessage)
        {
            ASSERT_FALSE(oErrors.aoErrors.empty()) << c.osGML;
            EXPECT_EQ(oErrors.aoErrors[0].msg, c.pszMessage) << c.osGML;
        }
        else
            EXPECT_EQ(oErrors.all(), "") << c.osGML;
    }
}

TEST(GMLReader, GeodesicArcs)
{
    // Latitude-first CRS: 1 km arcs from north (0) to east (90).
    const char *pszArc =
        "<ArcByCenterPoint srsName=\"urn:ogc:def:crs:EPSG::4326\"><pos>45 5</pos>"
        "<radius uom=\"km\">1</radius><startAngle>0</startAngle><endAngle>90</endAngle></ArcByCenterPoint>";
    std::unique_ptr<ZEKGeometry> poGeom(ZEKGeometryFactory::createFromGML(pszArc));
    ASSERT_TRUE(poGeom);
    ASSERT_EQ(poGeom->getGeometryType(), wkbLineString);
    const ZEKLineString *poLS = poGeom->toLineString();
    ASSERT_EQ(poLS->getNumPoints(), 24);
    EXPECT_GT(poLS->getX(0), 45.0);  // north: latitude grows
    EXPECT_NEAR(poLS->getY(0), 5.0, 1e-12);
    EXPECT_NEAR(poLS->getX(23), 45.0, 1e-6);  // east: longitude grows
    EXPECT_GT(poLS->getY(23), 5.0);
    EXPECT_NEAR(ZEK_GreatCircle_Distance(45, 5, poLS->getX(23), poLS->getY(23)), 1000, 1e-4);

    // Unknown unit: a plain three-point arc.
    const char *pszBadUnit =
        "<ArcByCenterPoint srsName=\"EPSG:4326\"><pos>45 5</pos>"
        "<radius uom=\"furlong\">1</radius><startAngle>0</startAngle><endAngle>90</endAngle></ArcByCenterPoint>";
    poGeom.reset(ZEKGeometryFactory::createFromGML(pszBadUnit));
    ASSERT_TRUE(poGeom);
    EXPECT_EQ(poGeom->getGeometryType(), wkbCircularString);
    EXPECT_EQ(poGeom->toCircularString()->getNumPoints(), 3);

    // Clockwise when the start angle is the larger.
    const char *pszClockwise =
        "<ArcByCenterPoint srsName=\"urn:ogc:def:crs:EPSG::4326\"><pos>45 5</pos>"
        "<radius uom=\"m\">500</radius><startAngle>90</startAngle><endAngle>0</endAngle></ArcByCenterPoint>";
    poGeom.reset(ZEKGeometryFactory::createFromGML(pszClockwise));
    ASSERT_TRUE(poGeom);
    EXPECT_EQ(poGeom->toLineString()->getNumPoints(), 24);
    EXPECT_GT(poGeom->toLineString()->getY(0), 5.0);

    const struct
    {
        const char *pszUnit;
        double dfExpected;
    } asUnits[] = {{"m", 2}, {"KM", 2000}, {"nm", 3704}, {"[nmi_i]", 3704},
                   {"mi", 3218.688}, {"ft", 0.6096}, {"yd", -1}};
    for (const auto &u : asUnits)
        EXPECT_DOUBLE_EQ(ZEKGMLRadiusToMetres(2, u.pszUnit), u.dfExpected) << u.pszUnit;
}

TEST(GMLReader, CurveRoundTrips)
{
    const char *const apszWkt[] = {
        "CIRCULARSTRING (0 0,1 1,2 0)",
        "COMPOUNDCURVE ((0 0,1 1),CIRCULARSTRING (1 1,2 2,3 1))",
        "CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0))",
        "MULTICURVE ((0 0,1 1),CIRCULARSTRING (1 1,2 2,3 1))",
        "MULTISURFACE (CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0)),((5 5,6 5,5 6,5 5)))",
        "POLYHEDRALSURFACE Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((0 0 0,0 1 0,0 0 1,0 0 0)))",
        "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)))",
        "TRIANGLE ((0 0,1 0,0 1,0 0))",
    };
    for (const char *pszFormat : {"FORMAT=GML3", "FORMAT=GML32"})
    {
        for (const char *pszWkt : apszWkt)
        {
            auto poGeom = FromWkt(pszWkt);
            Errors oErrors;
            const std::string osGML = ToGML(poGeom.get(), {pszFormat, "GMLID=x"});
            EXPECT_EQ(ReadToWkt(osGML), pszWkt) << pszFormat << " " << osGML;
        }
    }
}

// The OGC GML schemas are not packaged by Debian, so the written documents
// are checked for well-formedness (namespaces included) only.
TEST(GMLWriter, WellFormedForXmllint)
{
    if (access("/usr/bin/xmllint", X_OK) != 0)
        GTEST_SKIP() << "xmllint missing";
    const char *const apszWkt[] = {
        "GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1),POLYGON ((0 0,1 0,0 1,0 0)))",
        "MULTISURFACE (CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0)),((5 5,6 5,5 6,5 5)))",
        "POLYHEDRALSURFACE Z (((0 0 0,1 0 0,0 1 0,0 0 0)))",
    };
    char szDir[] = "/tmp/voxa_gml_XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    const std::string osPath = std::string(szDir) + "/g.xml";
    int nChecked = 0;
    for (const char *pszFormat : {"FORMAT=GML2", "FORMAT=GML3", "FORMAT=GML32"})
    {
        for (const char *pszWkt : apszWkt)
        {
            auto poGeom = FromWkt(pszWkt);
            Errors oErrors;
            const std::string osGML =
                ToGML(poGeom.get(), {pszFormat, "NAMESPACE_DECL=YES", "GMLID=g1"});
            if (osGML == "<null>")
                continue;  // curves have no GML 2 form
            {
                std::ofstream oOut(osPath);
                oOut << osGML;
            }
            const std::string osCmd = "/usr/bin/xmllint --noout " + osPath + " 2>&1";
            EXPECT_EQ(system(osCmd.c_str()), 0) << osGML;
            nChecked++;
        }
    }
    EXPECT_EQ(nChecked, 7);
    unlink(osPath.c_str());
    rmdir(szDir);
}

namespace
{
std::string Edge(const char *pszCoords, const char *pszOrient = "+",
                 const std::string &osNodes = "")
{
    return std::string("<directedEdge orientation=\"") + pszOrient + "\"><Edge>" + osNodes +
           "<curveProperty><LineString><posList>" + pszCoords +
           "</posList></LineString></curveProperty></Edge></directedEdge>";
}
std::string Node(const char *pszOrient, const char *pszPos)
{
    return std::string("<directedNode orientation=\"") + pszOrient +
           "\"><Node><pointProperty><Point><pos>" + pszPos +
           "</pos></Point></pointProperty></Node></directedNode>";
}
std::string Face(const char *pszOrient, const std::string &osEdges)
{
    return std::string("<directedFace orientation=\"") + pszOrient + "\"><Face>" + osEdges +
           "</Face></directedFace>";
}
}  // namespace

TEST(GMLReader, Topology)
{
    EXPECT_EQ(ReadToWkt(Edge("0 0 1 1 2 0", "-")), "LINESTRING (2 0,1 1,0 0)");
    EXPECT_EQ(ReadToWkt("<TopoCurve>" + Edge("0 0 1 0") + Edge("2 0 1 0", "-") + "</TopoCurve>"),
              "MULTILINESTRING ((0 0,1 0),(1 0,2 0))");
    {
        Errors oErrors;
        EXPECT_EQ(ReadToWkt("<directedEdge/>"), "<null>");
        EXPECT_EQ(oErrors.aoErrors.at(0).msg, "Failed to get Edge element in directedEdge");
    }
    // Two adjacent squares merge into one rectangle.
    const std::string osSurface =
        "<TopoSurface>" +
        Face("+", Edge("0 0 1 0 1 1") + Edge("1 1 0 1 0 0")) +
        Face("+", Edge("1 0 2 0 2 1") + Edge("2 1 1 1") + Edge("1 1 1 0")) + "</TopoSurface>";
    std::unique_ptr<ZEKGeometry> poGeom(ZEKGeometryFactory::createFromGML(osSurface.c_str()));
    ASSERT_TRUE(poGeom);
    EXPECT_EQ(poGeom->getGeometryType(), wkbMultiPolygon);
    EXPECT_EQ(poGeom->toMultiPolygon()->getNumGeometries(), 1);
    EXPECT_DOUBLE_EQ(poGeom->toMultiPolygon()->get_Area(), 2.0);
    {
        // Edges that make two separate faces.
        Errors oErrors;
        EXPECT_EQ(ReadToWkt("<TopoSurface>" +
                            Face("+", Edge("0 0 1 0 1 1 0 0") + Edge("5 5 6 5 6 6 5 5")) +
                            "</TopoSurface>"),
                  "<null>");
        EXPECT_EQ(oErrors.aoErrors.at(0).msg, "Failed to build Polygon for Face");
    }
    // Face-hole-negative: a positive outer face and a negative inner one.
    QOXSetConfigOption("GML_FACE_HOLE_NEGATIVE", "YES");
    EXPECT_EQ(ReadToWkt("<TopoSurface>" + Face("+", Edge("0 0 10 0 10 10") + Edge("10 10 0 10 0 0")) +
                        Face("-", Edge("1 1 2 1 2 2") + Edge("2 2 1 2 1 1")) + "</TopoSurface>"),
              "POLYGON ((0 0,10 0,10 10,0 10,0 0),(1 1,1 2,2 2,2 1,1 1))");
    QOXSetConfigOption("GML_FACE_HOLE_NEGATIVE", nullptr);

    // Node points with secondary geometry.
    QOXSetConfigOption("GML_GET_SECONDARY_GEOM", "YES");
    EXPECT_EQ(ReadToWkt(Edge("0 0 5 5", "+", Node("-", "0 0") + Node("+", "5 5"))),
              "MULTIPOINT ((5 5),(0 0))");
    EXPECT_EQ(ReadToWkt(Edge("0 0 5 5", "+", Node("+", "0 0") + Node("+", "5 5"))),
              "MULTIPOINT ((0 0),(5 5))");
    EXPECT_EQ(ReadToWkt("<TopoCurve>" + Edge("0 0 1 0") + Edge("1 0 2 0") + Edge("2 0 3 0") +
                        "</TopoCurve>"),
              "MULTIPOINT ((0 0),(1 0),(2 0),(3 0))");
    QOXSetConfigOption("GML_GET_SECONDARY_GEOM", nullptr);
}
