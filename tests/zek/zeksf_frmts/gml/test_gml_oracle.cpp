// GML 2, 3.1 and 3.2 collections around geometries written by SpatiaLite's
// AsGML, with every srsName form: the geometries read must be the ones
// SpatiaLite's GeomFromGML reads, in the axis order pyproj gives the
// authority's CRS when the form follows it, as shapely compares them.
#include "gml_test_helpers.h"

#include "common/python_oracle.h"

#include <sstream>

using namespace gmltest;

namespace
{
const char *const apszWkt[] = {
    "POINT (10 20)",
    "LINESTRING (1 2,3 4,5 7)",
    "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))",
    "MULTIPOINT ((1 2),(3 4))",
    "MULTILINESTRING ((1 2,3 4),(5 6,7 8,9 9))",
    ("MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5.2 5.1,5.5 "
     "5.1,5.5 5.4,5.2 5.1)))"),
};

const int anCodes[] = {4326, 3857, 2193, 27700};

/* srsName forms: the text before the code. */
const char *const apszForms[] = {
    "EPSG:", "urn:ogc:def:crs:EPSG::", "http://www.opengis.net/def/crs/EPSG/0/",
    "http://www.opengis.net/gml/srs/epsg.xml#"};

struct Version
{
    const char *pszName;
    int nAsGML;
    std::string osHead;
    std::string osMemberOpen;
    std::string osMemberClose;
    std::string osTail;
};

std::vector<Version> Versions()
{
    return {
        {"GML2", 2,
         "<ogr:FeatureCollection xmlns:ogr=\"http://example.com/ogr\" " GMLNS
         ">",
         "<gml:featureMember>", "</gml:featureMember>",
         "</ogr:FeatureCollection>"},
        {"GML3.1", 3,
         "<ogr:FeatureCollection xmlns:ogr=\"http://example.com/ogr\" " GMLNS
         "><gml:featureMembers>",
         "", "", "</gml:featureMembers></ogr:FeatureCollection>"},
        {"GML3.2", 3,
         "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs/2.0\""
         " xmlns:ogr=\"http://example.com/ogr\" " GML32NS
         " numberReturned=\"6\">",
         "<wfs:member>", "</wfs:member>", "</wfs:FeatureCollection>"},
    };
}

std::vector<std::string> SplitLines(const std::string &osText)
{
    std::vector<std::string> aosLines;
    std::istringstream oStream(osText);
    std::string osLine;
    while (std::getline(oStream, osLine))
        if (!osLine.empty())
            aosLines.push_back(osLine);
    return aosLines;
}

const char *const kOraclePrelude =
    "import sqlite3\n"
    "c = sqlite3.connect(':memory:')\n"
    "c.enable_load_extension(True)\n"
    "c.load_extension('mod_spatialite')\n"
    "c.execute('SELECT InitSpatialMetaData(1)')\n";
}  // namespace

TEST(GMLOracle, SpatiaLiteDocumentsInEverySrsNameForm)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("sqlite3 shapely pyproj");
    {
        std::string osOut;
        if (!voxatest::RunPythonScript(kOraclePrelude, osOut))
            GTEST_SKIP() << "mod_spatialite is not available: " << osOut;
    }

    /* AsGML of every geometry in both GML versions, in EPSG:4326. */
    std::string osScript = kOraclePrelude;
    osScript += "wkts = [";
    for (const char *pszWkt : apszWkt)
        osScript += std::string("'") + pszWkt + "',";
    osScript += "]\n"
                "for v in (2, 3):\n"
                "    for w in wkts:\n"
                "        print(c.execute('SELECT AsGML(?, "
                "GeomFromText(?, 4326))', (v, w)).fetchone()[0])\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut, false)) << osOut;
    const std::vector<std::string> aosGML = SplitLines(osOut);
    const size_t nGeoms = sizeof(apszWkt) / sizeof(apszWkt[0]);
    ASSERT_EQ(aosGML.size(), 2 * nGeoms) << osOut;

    /* Each document: one version, one srsName form and code; features
     * with typed properties and identifiers around each geometry. */
    std::string osCheck = kOraclePrelude;
    osCheck += "from shapely import wkt\nfrom pyproj import CRS\n"
               "bad = 0\ncases = [\n";
    for (const Version &oVersion : Versions())
    {
        for (const char *pszForm : apszForms)
        {
            for (int nCode : anCodes)
            {
                const std::string osSRSName =
                    std::string(pszForm) + std::to_string(nCode);
                std::string osDoc = oVersion.osHead;
                std::vector<std::string> aosFragments;
                for (size_t i = 0; i < nGeoms; i++)
                {
                    std::string osGML =
                        aosGML[(oVersion.nAsGML == 2 ? 0 : nGeoms) + i];
                    const std::string osFrom = "srsName=\"EPSG:4326\"";
                    const size_t nPos = osGML.find(osFrom);
                    EXPECT_NE(nPos, std::string::npos) << osGML;
                    osGML.replace(nPos, osFrom.size(),
                                  "srsName=\"" + osSRSName + "\"");
                    aosFragments.push_back(osGML);
                    osDoc += oVersion.osMemberOpen +
                             "<ogr:shapes gml:id=\"shapes." +
                             std::to_string(i + 1) + "\"><ogr:geom>" + osGML +
                             "</ogr:geom><ogr:n>" + std::to_string(i) +
                             "</ogr:n><ogr:r>" + std::to_string(i) +
                             ".5</ogr:r><ogr:s>name " + std::to_string(i) +
                             "</ogr:s></ogr:shapes>" +
                             oVersion.osMemberClose;
                }
                osDoc += oVersion.osTail;

                SCOPED_TRACE(std::string(oVersion.pszName) + " " + osSRSName);
                DatasetPtr poDS = OpenGMLText(osDoc);
                ASSERT_NE(poDS, nullptr);
                ASSERT_EQ(poDS->GetLayerCount(), 1);
                ZEKLayer *poLayer = poDS->GetLayer(0);
                EXPECT_STREQ(poLayer->GetName(), "shapes");
                ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
                ASSERT_EQ(poDefn->GetFieldCount(), 4);
                EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "gml_id");
                EXPECT_EQ(poDefn->GetFieldDefn(1)->GetType(), ZFTInteger);
                EXPECT_EQ(poDefn->GetFieldDefn(2)->GetType(), ZFTReal);
                EXPECT_EQ(poDefn->GetFieldDefn(3)->GetType(), ZFTString);
                ASSERT_NE(poLayer->GetSpatialRef(), nullptr);
                EXPECT_STREQ(poLayer->GetSpatialRef()->GetAuthorityCode(
                                 nullptr),
                             std::to_string(nCode).c_str());
                for (size_t i = 0; i < nGeoms; i++)
                {
                    FeaturePtr poFeature = Next(poLayer);
                    ASSERT_NE(poFeature, nullptr);
                    EXPECT_EQ(poFeature->GetFID(), static_cast<int64_t>(i + 1));
                    EXPECT_EQ(poFeature->GetFieldAsInteger(1),
                              static_cast<int>(i));
                    EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble(2), i + 0.5);
                    EXPECT_EQ(poFeature->GetFieldAsString(3),
                              "name " + std::to_string(i));
                    osCheck += "  ('" + std::string(pszForm) + "', " +
                               std::to_string(nCode) + ", '" +
                               aosGML[(oVersion.nAsGML == 2 ? 0 : nGeoms) + i] +
                               "', '" + WktOf(poFeature->GetGeometryRef()) +
                               "', '" + oVersion.pszName + "'),\n";
                }
                EXPECT_EQ(Next(poLayer), nullptr);
            }
        }
    }
    /* The forms that follow the authority's axis order are the URN and the
     * URL; a northing-first CRS then has its axes swapped on reading. */
    osCheck +=
        "]\n"
        "for form, code, gml, ours, version in cases:\n"
        "    ref = c.execute('SELECT AsText(GeomFromGML(?))', "
        "(gml,)).fetchone()[0]\n"
        "    g = wkt.loads(ref)\n"
        "    ax = CRS.from_epsg(code).axis_info[0].direction.lower()\n"
        "    if form.startswith(('urn:', 'http://www.opengis.net/def')) and "
        "ax in ('north', 'south'):\n"
        "        from shapely.ops import transform\n"
        "        g = transform(lambda x, y: (y, x), g)\n"
        "    o = wkt.loads(ours)\n"
        "    if not (o.geom_type == g.geom_type and o.equals(g)):\n"
        "        bad += 1\n"
        "        print('MISMATCH', version, form, code, ours, g.wkt)\n"
        "print('checked', len(cases), 'bad', bad)\n";
    ASSERT_TRUE(voxatest::RunPythonScript(osCheck, osOut)) << osOut;
    EXPECT_NE(osOut.find("checked 288 bad 0"), std::string::npos) << osOut;
}

TEST(GMLOracle, CurvesAndSurfacesOfGML3)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    /* Curves with arcs and surfaces with patches: the linear parts and the
     * arc end points read as shapely sees the same coordinates. */
    const std::string osDoc = Collection2(
        Member("<ogr:c gml:id=\"c.1\"><ogr:g><gml:Curve><gml:segments>"
               "<gml:LineStringSegment><gml:posList>0 0 1 0</gml:posList>"
               "</gml:LineStringSegment><gml:Arc><gml:posList>1 0 2 1 3 0"
               "</gml:posList></gml:Arc></gml:segments></gml:Curve>"
               "</ogr:g></ogr:c>") +
        Member("<ogr:c gml:id=\"c.2\"><ogr:g><gml:Surface><gml:patches>"
               "<gml:PolygonPatch><gml:exterior><gml:LinearRing>"
               "<gml:posList>0 0 4 0 4 4 0 0</gml:posList></gml:LinearRing>"
               "</gml:exterior></gml:PolygonPatch></gml:patches>"
               "</gml:Surface></ogr:g></ogr:c>") +
        Member("<ogr:c gml:id=\"c.3\"><ogr:g><gml:MultiSurface>"
               "<gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing>"
               "<gml:posList>0 0 1 0 1 1 0 0</gml:posList></gml:LinearRing>"
               "</gml:exterior></gml:Polygon></gml:surfaceMember>"
               "</gml:MultiSurface></ogr:g></ogr:c>"));
    DatasetPtr poDS = OpenGMLText(osDoc);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_TRUE(ZEK_GT_IsNonLinear(poLayer->GetGeomType()) ||
                poLayer->GetGeomType() == wkbGeometryCollection ||
                poLayer->GetGeomType() == wkbUnknown)
        << poLayer->GetGeomType();
    std::vector<std::string> aosWkt;
    for (FeaturePtr poFeature = Next(poLayer); poFeature;
         poFeature = Next(poLayer))
    {
        ZEKGeometry *poGeom = poFeature->GetGeometryRef();
        ASSERT_NE(poGeom, nullptr);
        ZEKGeometry *poLinear = poGeom->getLinearGeometry();
        aosWkt.push_back(WktOf(poLinear));
        delete poLinear;
    }
    ASSERT_EQ(aosWkt.size(), 3u);
    std::string osScript =
        "from shapely import wkt\n"
        "a = wkt.loads('" + aosWkt[0] + "')\n"
        "print(a.coords[0], a.coords[-1], round(max(y for x, y in a.coords), "
        "2))\n"
        "print(wkt.loads('" + aosWkt[1] + "').area)\n"
        "print(wkt.loads('" + aosWkt[2] + "').area)\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    EXPECT_EQ(osOut, "(0.0, 0.0) (3.0, 0.0) 1.0\n8.0\n0.5\n");
}
