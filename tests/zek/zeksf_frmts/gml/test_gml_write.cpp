// Writing GML documents and their application schema: the document parses
// as XML, every line ends with CR LF, its geometries read back through
// SpatiaLite's GeomFromGML, the schema declares each layer and field with
// its type, and the driver reads its own output through that schema.
#include "gml_test_helpers.h"

#include "common/python_oracle.h"
#include "common/test_files.h"

#include "zek_spatialref.h"

#include <cstdio>

namespace
{
using namespace gmltest;

struct WrittenLayer
{
    std::string osName;
    std::vector<std::string> aosWkt;  // per feature, per geometry field
};

/* A data source created through the driver; closed by Close(). */
DatasetPtr CreateGML(const std::string &osPath,
                     const std::vector<std::string> &aosOptions)
{
    RegisterZEKGML();
    VOXADriver *poDriver =
        static_cast<VOXADriver *>(VOXAGetDriverByName("GML"));
    std::vector<const char *> apszOptions;
    for (const auto &os : aosOptions)
        apszOptions.push_back(os.c_str());
    apszOptions.push_back(nullptr);
    return DatasetPtr(poDriver->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown,
                                       apszOptions.data()));
}

ZEKGeometry *FromWkt(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom);
    return poGeom;
}

/* Two layers: points with every field type and a second (line) geometry
 * field, and multipolygons without attributes. */
void WriteSample(VOXADataset *poDS, const ZEKSpatialReference *poSRS)
{
    ZEKLayer *poLayer = poDS->CreateLayer("pts", poSRS, wkbPoint, nullptr);
    ASSERT_NE(poLayer, nullptr);
    struct FieldSpec
    {
        const char *pszName;
        ZEKFieldType eType;
        ZEKFieldSubType eSubType;
        int nWidth;
        int nPrecision;
    };
    const FieldSpec asFields[] = {
        {"i", ZFTInteger, ZFSTNone, 0, 0},
        {"i64", ZFTInteger64, ZFSTNone, 0, 0},
        {"r", ZFTReal, ZFSTNone, 10, 3},
        {"s", ZFTString, ZFSTNone, 20, 0},
        {"d", ZFTDate, ZFSTNone, 0, 0},
        {"dt", ZFTDateTime, ZFSTNone, 0, 0},
        {"t", ZFTTime, ZFSTNone, 0, 0},
        {"il", ZFTIntegerList, ZFSTNone, 0, 0},
        {"i64l", ZFTInteger64List, ZFSTNone, 0, 0},
        {"rl", ZFTRealList, ZFSTNone, 0, 0},
        {"sl", ZFTStringList, ZFSTNone, 0, 0},
        {"b", ZFTInteger, ZFSTBoolean, 0, 0},
        {"sh", ZFTInteger, ZFSTInt16, 0, 0},
        {"f", ZFTReal, ZFSTFloat32, 0, 0},
    };
    for (const auto &sField : asFields)
    {
        ZEKFieldDefn oField(sField.pszName, sField.eType);
        oField.SetSubType(sField.eSubType);
        oField.SetWidth(sField.nWidth);
        oField.SetPrecision(sField.nPrecision);
        ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    }
    ZEKGeomFieldDefn oLine("line", wkbLineString);
    ZEKSpatialReference *poClone = poSRS ? poSRS->Clone() : nullptr;
    oLine.SetSpatialRef(poClone);
    if (poClone)
        poClone->Release();
    ASSERT_EQ(poLayer->CreateGeomField(&oLine), ZEKERR_NONE);

    for (int iFeature = 0; iFeature < 2; iFeature++)
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField("i", 7 + iFeature);
        oFeature.SetField("i64", static_cast<VIntBig>(1234567890123LL));
        oFeature.SetField("r", 3.25);
        oFeature.SetField("s", "a<b & \"c\"");
        oFeature.SetField("d", 2021, 3, 4);
        oFeature.SetField("dt", 2021, 3, 4, 5, 6, 7.0f, 100);
        oFeature.SetField("t", 0, 0, 0, 10, 11, 12.0f);
        const int anInts[] = {1, -2};
        oFeature.SetField("il", 2, anInts);
        const int64_t anInt64[] = {5000000000LL};
        oFeature.SetField("i64l", 1, reinterpret_cast<const VIntBig *>(anInt64));
        const double adfReals[] = {1.5, 2};
        oFeature.SetField("rl", 2, adfReals);
        const char *const apszStrings[] = {"x", "y z", nullptr};
        oFeature.SetField("sl", const_cast<char **>(apszStrings));
        oFeature.SetField("b", iFeature == 0 ? 1 : 0);
        oFeature.SetField("sh", -5);
        oFeature.SetField("f", 1.25);
        oFeature.SetGeomFieldDirectly(
            0, FromWkt(iFeature == 0 ? "POINT (500000 4500000)"
                                     : "POINT (500010.5 4500020.25)"));
        oFeature.SetGeomFieldDirectly(
            1, FromWkt("LINESTRING (500000 4500000,500100 4500100)"));
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    }

    ZEKLayer *poPolys =
        poDS->CreateLayer("polys", poSRS, wkbMultiPolygon, nullptr);
    ASSERT_NE(poPolys, nullptr);
    ZEKFeature oFeature(poPolys->GetLayerDefn());
    oFeature.SetGeometryDirectly(
        FromWkt("MULTIPOLYGON (((500000 4500000,500100 4500000,500100 "
                "4500100,500000 4500000)),((500200 4500200,500300 "
                "4500200,500300 4500300,500200 4500200)))"));
    ASSERT_EQ(poPolys->CreateFeature(&oFeature), ZEKERR_NONE);
}

const char *const kOracleScript = R"PY(
import sys, subprocess, xml.etree.ElementTree as ET
from shapely import wkt as shwkt
path, fmt = sys.argv[1], sys.argv[2]
expected = eval(sys.argv[3])
data = open(path, 'rb').read()
xsd = open(path[:-4] + '.xsd', 'rb').read()
for name, blob in (('gml', data), ('xsd', xsd)):
    pieces = blob.split(b'\n')
    assert pieces[-1] == b'', name + ': no final line end'
    for p in pieces[:-1]:
        assert p.endswith(b'\r'), name + ': line without CR: %r' % p[:60]
GML = 'http://www.opengis.net/gml/3.2' if fmt == 'GML3.2' else 'http://www.opengis.net/gml'
ET.register_namespace('gml', GML)
root = ET.fromstring(data)
APP = 'http://voxa.org/'
# geometries, in document order, through SpatiaLite
geoms = []
for member in root.iter():
    if not member.tag.endswith('featureMember'):
        continue
    feat = member[0]
    for child in feat:
        if len(child) and child[0].tag.startswith('{%s}' % GML) and \
                not child.tag.endswith('boundedBy'):
            geoms.append(ET.tostring(child[0]).decode())
sql = "select load_extension('mod_spatialite');\n"
for g in geoms:
    sql += "select AsText(GeomFromGML('%s'));\n" % g.replace("'", "''")
out = subprocess.run(['sqlite3'], input=sql, capture_output=True, text=True).stdout
got = [l for l in out.split('\n') if l.strip()]
assert len(got) == len(expected), (got, expected)
for g, e in zip(got, expected):
    assert shwkt.loads(g).equals(shwkt.loads(e)), (g, e)
# the schema: layers and field types
XS = '{http://www.w3.org/2001/XMLSchema}'
schema = ET.fromstring(xsd)
def elem(layer, name):
    ct = schema.find(XS + "complexType[@name='%s_Type']" % layer)
    assert ct is not None, layer
    for e in ct.iter(XS + 'element'):
        if e.get('name') == name:
            return e
    raise AssertionError('no element %s in %s' % (name, layer))
def base(layer, name):
    r = elem(layer, name).find('.//' + XS + 'restriction')
    return r.get('base')
for layer in ('pts', 'polys'):
    e = schema.find(XS + "element[@name='%s']" % layer)
    assert e is not None and e.get('type') == 'zek:%s_Type' % layer, layer
checks = {'i': 'xs:integer', 'i64': 'xs:long', 'r': 'xs:decimal', 's': 'xs:string',
          'il': 'xs:integer', 'i64l': 'xs:long', 'rl': 'xs:decimal', 'sl': 'xs:string',
          'b': 'xs:boolean', 'sh': 'xs:short', 'f': 'xs:float'}
for name, b in checks.items():
    assert base('pts', name) == b, (name, base('pts', name))
for name in ('il', 'i64l', 'rl', 'sl'):
    assert elem('pts', name).get('maxOccurs') == 'unbounded', name
assert elem('pts', 'i').get('maxOccurs') == '1'
r = elem('pts', 'r').find('.//' + XS + 'restriction')
assert r.find(XS + 'totalDigits').get('value') == '10'
assert r.find(XS + 'fractionDigits').get('value') == '3'
assert elem('pts', 's').find('.//' + XS + 'maxLength').get('value') == '20'
for name, t in (('d', 'xs:date'), ('dt', 'xs:dateTime'), ('t', 'xs:time')):
    assert elem('pts', name).get('type') == t, name
gtypes = {'GML2': ('PointPropertyType', 'LineStringPropertyType', 'MultiPolygonPropertyType'),
          'GML3': ('PointPropertyType', 'CurvePropertyType', 'MultiSurfacePropertyType'),
          'GML3.2': ('PointPropertyType', 'CurvePropertyType', 'MultiSurfacePropertyType')}[fmt]
assert elem('pts', 'geometryProperty').get('type') == 'gml:' + gtypes[0]
assert elem('pts', 'line').get('type') == 'gml:' + gtypes[1]
assert elem('polys', 'geometryProperty').get('type') == 'gml:' + gtypes[2]
print('OK')
)PY";

struct FormatCase
{
    const char *pszFormat;
    const char *pszSrsNameFormat;  // null: default
    const char *pszExpectedSrsName;
};

}  // namespace

TEST(GMLWrite, DocumentSchemaAndGeometriesPerFormat)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    const FormatCase asCases[] = {
        {"GML2", nullptr, "srsName=\"EPSG:32631\""},
        {"GML3", nullptr, "srsName=\"urn:ogc:def:crs:EPSG::32631\""},
        {"GML3.2", "SHORT", "srsName=\"EPSG:32631\""},
        {"GML3.2", "OGC_URL",
         "srsName=\"http://www.opengis.net/def/crs/EPSG/0/32631\""},
    };
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(32631);
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszFormat) + " " +
                     (sCase.pszSrsNameFormat ? sCase.pszSrsNameFormat : ""));
        voxatest::ScratchDir oDir("gmlwrite");
        const std::string osPath = oDir / "out.gml";
        std::vector<std::string> aosOptions = {std::string("FORMAT=") +
                                               sCase.pszFormat};
        if (sCase.pszSrsNameFormat)
            aosOptions.push_back(std::string("SRSNAME_FORMAT=") +
                                 sCase.pszSrsNameFormat);
        {
            DatasetPtr poDS = CreateGML(osPath, aosOptions);
            ASSERT_NE(poDS, nullptr);
            WriteSample(poDS.get(), &oSRS);
        }
        const std::string osDoc = voxatest::ReadWholeFile(osPath);
        EXPECT_NE(osDoc.find(sCase.pszExpectedSrsName), std::string::npos);

        const std::string osExpected =
            "['POINT (500000 4500000)', 'LINESTRING (500000 4500000,500100 "
            "4500100)', 'POINT (500010.5 4500020.25)', 'LINESTRING (500000 "
            "4500000,500100 4500100)', 'MULTIPOLYGON (((500000 "
            "4500000,500100 4500000,500100 4500100,500000 4500000)),((500200 "
            "4500200,500300 4500200,500300 4500300,500200 4500200)))']";
        std::string osOut;
        const std::string osScript = std::string("import sys\nsys.argv = ['x', '") +
                                     osPath + "', '" + sCase.pszFormat +
                                     "', \"" + osExpected + "\"]\n" +
                                     kOracleScript;
        EXPECT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
        EXPECT_NE(osOut.find("OK"), std::string::npos) << osOut;

        // Read back through the schema: no scan, so no .gfs is written.
        ConfigOption oDebug("QOX_DEBUG", "ON");
        ErrorCatcher oCatcher(true);
        DatasetPtr poRead = OpenGML(osPath);
        ASSERT_NE(poRead, nullptr);
        EXPECT_GE(oCatcher.Count("Using " + oDir.Path("out.xsd")), 1);
        VUQStatRecord sStat;
        EXPECT_NE(VUQStatL((oDir / "out.gfs").c_str(), &sStat), 0);
        ASSERT_EQ(poRead->GetLayerCount(), 2);
        ZEKLayer *poLayer = poRead->GetLayerByName("pts");
        ASSERT_NE(poLayer, nullptr);
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        EXPECT_EQ(poDefn->GetGeomFieldCount(), 2);
        struct
        {
            const char *pszName;
            ZEKFieldType eType;
            ZEKFieldSubType eSubType;
        } const asTypes[] = {
            {"i", ZFTInteger, ZFSTNone},
            {"i64", ZFTInteger64, ZFSTNone},
            {"r", ZFTReal, ZFSTNone},
            {"s", ZFTString, ZFSTNone},
            {"d", ZFTDate, ZFSTNone},
            {"dt", ZFTDateTime, ZFSTNone},
            {"t", ZFTTime, ZFSTNone},
            {"il", ZFTIntegerList, ZFSTNone},
            {"i64l", ZFTInteger64List, ZFSTNone},
            {"rl", ZFTRealList, ZFSTNone},
            {"sl", ZFTStringList, ZFSTNone},
            {"b", ZFTInteger, ZFSTBoolean},
            {"sh", ZFTInteger, ZFSTInt16},
            {"f", ZFTReal, ZFSTFloat32},
        };
        for (const auto &sType : asTypes)
        {
            const int iField = poDefn->GetFieldIndex(sType.pszName);
            ASSERT_GE(iField, 0) << sType.pszName;
            EXPECT_EQ(poDefn->GetFieldDefn(iField)->GetType(), sType.eType)
                << sType.pszName;
            EXPECT_EQ(poDefn->GetFieldDefn(iField)->GetSubType(),
                      sType.eSubType)
                << sType.pszName;
        }
        FeaturePtr poFeature = Next(poLayer);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFieldAsInteger("i"), 7);
        EXPECT_EQ(poFeature->GetFieldAsInteger64("i64"), 1234567890123LL);
        EXPECT_STREQ(poFeature->GetFieldAsString("s"), "a<b & \"c\"");
        EXPECT_STREQ(poFeature->GetFieldAsString("d"), "2021/03/04");
        EXPECT_STREQ(poFeature->GetFieldAsString("t"), "10:11:12");
        EXPECT_STREQ(poFeature->GetFieldAsString("rl"), "(2:1.5,2)");
        EXPECT_STREQ(poFeature->GetFieldAsString("sl"), "(2:x,y z)");
        EXPECT_EQ(poFeature->GetFieldAsInteger("b"), 1);
        EXPECT_EQ(WktOf(poFeature->GetGeomFieldRef(0)), "POINT (500000 4500000)");
        EXPECT_EQ(WktOf(poFeature->GetGeomFieldRef(1)),
                  "LINESTRING (500000 4500000,500100 4500100)");
    }
}

namespace
{
/* Writes one layer "roads" (EPSG:32631 unless told otherwise) with a
 * string field and two points, and returns the document (and the schema
 * beside it in *posXSD). */
std::string WriteRoads(const std::string &osPath,
                       const std::vector<std::string> &aosOptions,
                       std::string *posXSD = nullptr,
                       const char *pszLayerName = "roads",
                       bool bUniqueField = false)
{
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(32631);
    {
        DatasetPtr poDS = CreateGML(osPath, aosOptions);
        if (poDS == nullptr)
            return std::string();
        ZEKLayer *poLayer =
            poDS->CreateLayer(pszLayerName, &oSRS, wkbPoint, nullptr);
        ZEKFieldDefn oField("name", ZFTString);
        oField.SetUnique(bUniqueField);
        poLayer->CreateField(&oField);
        for (int i = 0; i < 2; i++)
        {
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            oFeature.SetField("name", i == 0 ? "first" : "second");
            oFeature.SetGeometryDirectly(
                FromWkt(i == 0 ? "POINT (1 2)" : "POINT (3 4)"));
            poLayer->CreateFeature(&oFeature);
        }
    }
    if (posXSD != nullptr)
    {
        VUQLFILE *fp =
            VUQFOpenL(QOXResetExtension(osPath.c_str(), "xsd"), "rb");
        posXSD->clear();
        if (fp != nullptr)
        {
            char achBuf[4096];
            size_t nRead;
            while ((nRead = VUQFReadL(achBuf, 1, sizeof(achBuf), fp)) > 0)
                posXSD->append(achBuf, nRead);
            VUQFCloseL(fp);
        }
    }
    return voxatest::ReadWholeFile(osPath);
}

bool Contains(const std::string &osText, const std::string &osNeedle)
{
    return osText.find(osNeedle) != std::string::npos;
}
}  // namespace

TEST(GMLWrite, GML2DocumentAndSchemaForms)
{
    const std::string osPath = MemPath("gml2.gml");
    std::string osXSD;
    const std::string osDoc = WriteRoads(osPath, {"FORMAT=GML2"}, &osXSD);
    EXPECT_TRUE(Contains(osDoc, "<zek:FeatureCollection\r\n")) << osDoc;
    EXPECT_TRUE(Contains(osDoc, "     xsi:schemaLocation=\"http://voxa.org/ " +
                                    std::string(QOXResetExtension(
                                        QOXGetFilename(osPath.c_str()), "xsd")) +
                                    "\"\r\n"));
    EXPECT_TRUE(Contains(
        osDoc, "     xmlns:gml=\"http://www.opengis.net/gml\">\r\n"));
    EXPECT_TRUE(Contains(osDoc, "<zek:roads fid=\"roads.0\">\r\n"));
    EXPECT_TRUE(Contains(osDoc, "<zek:roads fid=\"roads.1\">\r\n"));
    EXPECT_TRUE(Contains(osDoc, "  <gml:boundedBy>\r\n    <gml:Box>\r\n      "
                                "<gml:coord><gml:X>1</gml:X><gml:Y>2</gml:Y>"
                                "</gml:coord>\r\n      <gml:coord><gml:X>3"
                                "</gml:X><gml:Y>4</gml:Y></gml:coord>\r\n"
                                "    </gml:Box>\r\n  </gml:boundedBy> "))
        << osDoc;
    // The rest of the placeholder stays as trailing blanks before the
    // first member.
    EXPECT_TRUE(Contains(osDoc, "</gml:boundedBy>    ")) << osDoc;
    EXPECT_TRUE(Contains(osDoc, "</zek:FeatureCollection>\r\n"));
    EXPECT_TRUE(Contains(
        osXSD, "<xs:schema targetNamespace=\"http://voxa.org/\" "
               "xmlns:zek=\"http://voxa.org/\" "
               "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:gml=\"http://www.opengis.net/gml\" "
               "elementFormDefault=\"qualified\" version=\"1.0\">\r\n"))
        << osXSD;
    EXPECT_TRUE(Contains(osXSD,
                         "schemaLocation=\"http://schemas.opengis.net/gml/"
                         "2.1.2/feature.xsd\"/>\r\n"));
    EXPECT_TRUE(Contains(osXSD, "substitutionGroup=\"gml:_FeatureCollection\"/>"));

    ConfigOption oOld("GML_USE_OLD_FID_FORMAT", "YES");
    const std::string osOld = WriteRoads(MemPath("old.gml"), {"FORMAT=GML2"});
    EXPECT_TRUE(Contains(osOld, "<zek:roads fid=\"F0\">"));
    EXPECT_TRUE(Contains(osOld, "<zek:roads fid=\"F1\">"));
}

TEST(GMLWrite, GML32DefaultsAndCollectionVariants)
{
    std::string osXSD;
    const std::string osDoc = WriteRoads(MemPath("d.gml"), {}, &osXSD);
    EXPECT_TRUE(Contains(osDoc, "     gml:id=\"aFeatureCollection\"\r\n"));
    EXPECT_TRUE(Contains(
        osDoc, "     xmlns:gml=\"http://www.opengis.net/gml/3.2\">\r\n"));
    EXPECT_TRUE(Contains(osDoc, "<zek:roads gml:id=\"roads.0\">"));
    EXPECT_TRUE(Contains(osDoc, "gml:id=\"roads.geom.0\""));
    EXPECT_TRUE(Contains(
        osDoc, "<gml:boundedBy><gml:Envelope srsName=\"urn:ogc:def:crs:EPSG::"
               "32631\"><gml:lowerCorner>1 2</gml:lowerCorner><gml:upperCorner>"
               "3 4</gml:upperCorner></gml:Envelope></gml:boundedBy>"))
        << osDoc;
    EXPECT_TRUE(Contains(osXSD, "<xs:import namespace=\"http://www.opengis.net/"
                                "gml/3.2\" schemaLocation=\"http://schemas."
                                "opengis.net/gml/3.2.1/gml.xsd\"/>\r\n"));
    EXPECT_TRUE(Contains(osXSD, "<xs:import namespace=\"http://www.opengis.net/"
                                "gmlsf/2.0\" schemaLocation=\"http://schemas."
                                "opengis.net/gmlsfProfile/2.0/gmlsfLevels.xsd"
                                "\"/>\r\n"));
    EXPECT_TRUE(Contains(osXSD, "<gmlsf:ComplianceLevel>0</gmlsf:"
                                "ComplianceLevel>"));
    EXPECT_TRUE(Contains(osXSD, "<xs:element name=\"FeatureCollection\""));
    EXPECT_TRUE(Contains(
        osXSD, "<xs:element name=\"geometryProperty\" type=\"gml:"
               "PointPropertyType\" nillable=\"true\" minOccurs=\"0\" "
               "maxOccurs=\"1\"/><!-- srsName=\"urn:ogc:def:crs:EPSG::32631\" "
               "-->\r\n"))
        << osXSD;

    std::string osXSDFC;
    const std::string osFC = WriteRoads(
        MemPath("fc.gml"), {"GML_FEATURE_COLLECTION=YES"}, &osXSDFC);
    EXPECT_TRUE(Contains(osFC, "<gml:FeatureCollection\r\n"));
    EXPECT_TRUE(Contains(osFC, "<gml:featureMember>"));
    EXPECT_TRUE(Contains(osFC, "</gml:FeatureCollection>"));
    EXPECT_FALSE(Contains(osXSDFC, "FeatureCollection"));
    EXPECT_FALSE(Contains(osXSDFC, "gmlsf"));

    const std::string osStrip =
        WriteRoads(MemPath("strip.gml"), {"STRIP_PREFIX=YES"});
    EXPECT_TRUE(Contains(osStrip, "<FeatureCollection\r\n"));
    EXPECT_TRUE(Contains(osStrip, "     xmlns=\"http://voxa.org/\"\r\n"));
    EXPECT_TRUE(Contains(osStrip, "<featureMember>"));
    EXPECT_TRUE(Contains(osStrip, "<name>first</name>"));

    std::string osXSDUnique;
    WriteRoads(MemPath("u.gml"), {"FORMAT=GML3"}, &osXSDUnique, "roads", true);
    EXPECT_TRUE(Contains(
        osXSDUnique,
        "substitutionGroup=\"gml:_GML\">\r\n  <xs:unique "
        "name=\"uniqueConstraint_roads_name\">\r\n    <xs:selector "
        "xpath=\"zek:featureMember/zek:roads\"/>\r\n    <xs:field "
        "xpath=\"zek:name\"/>\r\n  </xs:unique>\r\n</xs:element>\r\n"))
        << osXSDUnique;
}

TEST(GMLWrite, SrsNameOptionsAndNames)
{
    struct
    {
        std::vector<std::string> aosOptions;
        const char *pszSrsName;
        const char *pszWarning;
    } const asCases[] = {
        {{"FORMAT=GML3"}, "srsName=\"urn:ogc:def:crs:EPSG::32631\"", nullptr},
        {{"FORMAT=GML3", "GML3_LONGSRS=NO"}, "srsName=\"EPSG:32631\"", nullptr},
        {{"FORMAT=GML3", "SRSNAME_FORMAT=BOGUS"},
         "srsName=\"urn:ogc:def:crs:EPSG::32631\"",
         "Invalid value for SRSNAME_FORMAT. Using SRSNAME_OGC_URN"},
        {{"FORMAT=GML3", "SRSNAME_FORMAT=SHORT", "GML3_LONGSRS=YES"},
         "srsName=\"EPSG:32631\"",
         "Both GML3_LONGSRS and SRSNAME_FORMAT specified. Ignoring "
         "GML3_LONGSRS"},
    };
    for (const auto &sCase : asCases)
    {
        ErrorCatcher oCatcher;
        const std::string osDoc = WriteRoads(MemPath("s.gml"), sCase.aosOptions);
        EXPECT_TRUE(Contains(osDoc, sCase.pszSrsName)) << osDoc;
        if (sCase.pszWarning)
        {
            EXPECT_TRUE(oCatcher.Has(sCase.pszWarning));
        }
    }

    ErrorCatcher oCatcher;
    const std::string osDoc =
        WriteRoads(MemPath("n.gml"), {}, nullptr, "my roads");
    EXPECT_TRUE(oCatcher.Has(
        "Layer name 'my roads' adjusted to 'my_roads' for XML validity."));
    EXPECT_TRUE(Contains(osDoc, "<zek:my_roads gml:id=\"my_roads.0\">"));
}

TEST(GMLWrite, DifferentLayerSRSGiveNullBoundedBy)
{
    const std::string osPath = MemPath("two.gml");
    {
        DatasetPtr poDS = CreateGML(osPath, {"FORMAT=GML3"});
        ZEKSpatialReference oA, oB;
        oA.importFromEPSG(32631);
        oB.importFromEPSG(32632);
        for (const auto *poSRS : {&oA, &oB})
        {
            ZEKLayer *poLayer = poDS->CreateLayer(
                poSRS == &oA ? "a" : "b", poSRS, wkbPoint, nullptr);
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            oFeature.SetGeometryDirectly(FromWkt("POINT (1 2)"));
            poLayer->CreateFeature(&oFeature);
        }
    }
    const std::string osDoc = voxatest::ReadWholeFile(osPath);
    EXPECT_TRUE(Contains(osDoc, "  <gml:boundedBy><gml:Null /></gml:boundedBy>"))
        << osDoc;
}

TEST(GMLWrite, InternalSchemaMovesInFrontOfMembers)
{
    const std::string osPath = MemPath("internal.gml");
    const std::string osDoc = WriteRoads(osPath, {"XSISCHEMA=INTERNAL"});
    const size_t nDecl = osDoc.find("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n");
    const size_t nSchema = osDoc.find("<xs:schema ");
    const size_t nRoot = osDoc.find("<zek:FeatureCollection");
    const size_t nEnvelope = osDoc.find("<gml:boundedBy><gml:Envelope srsName");
    const size_t nMember = osDoc.find("<zek:featureMember>");
    ASSERT_EQ(nDecl, 0u);
    EXPECT_LT(nSchema, nRoot);
    EXPECT_LT(nRoot, nEnvelope) << osDoc;
    EXPECT_LT(nEnvelope, nMember);
    EXPECT_FALSE(Contains(osDoc, "xsi:schemaLocation"));
    VUQStatRecord sStat;
    EXPECT_NE(VUQStatL(QOXResetExtension(osPath.c_str(), "xsd"), &sStat), 0);
}

TEST(GMLWrite, ZipArchiveGetsDocumentAndSchemaEntries)
{
    const std::string osZip = MemPath("out.zip");
    {
        // Reading the archive's name back as one file is refused: two
        // entries.
        ErrorCatcher oCatcher;
        WriteRoads("/vuqzip/" + osZip, {});
    }
    char **papszList = VUQReadDir(("/vuqzip/" + osZip).c_str());
    const QOXStringList aosList(papszList, TRUE);
    EXPECT_GE(aosList.FindString("out.gml"), 0);
    EXPECT_GE(aosList.FindString("out.xsd"), 0);
    const std::string osInside =
        voxatest::ReadWholeFile("/vuqzip/" + osZip + "/out.gml");
    // Non-seekable: the bounded-by is written null at once.
    EXPECT_TRUE(Contains(osInside, "<gml:boundedBy><gml:Null /></gml:boundedBy>"));
    EXPECT_TRUE(Contains(osInside, "<zek:roads gml:id=\"roads.1\">"));
}

TEST(GMLWrite, LayerRulesForFieldsAndFeatures)
{
    const std::string osPath = MemPath("rules.gml");
    DatasetPtr poDS = CreateGML(osPath, {"FORMAT=GML2"});
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(poDS->TestCapability("CreateLayer"));
    EXPECT_TRUE(poDS->TestCapability("RandomLayerWrite "));
    EXPECT_FALSE(poDS->TestCapability("CurveGeometries"));
    ZEKLayer *poLayer = poDS->CreateLayer("l", nullptr, wkbCurvePolygon, nullptr);
    ASSERT_NE(poLayer, nullptr);
    {
        ErrorCatcher oCatcher;
        ZEKFieldDefn oBad("a b", ZFTString);
        EXPECT_EQ(poLayer->CreateField(&oBad, FALSE), ZEKERR_FAILURE);
        EXPECT_TRUE(oCatcher.Has("Unable to create field with name 'a b'"));
        EXPECT_EQ(poLayer->CreateField(&oBad, TRUE), ZEKERR_NONE);
        EXPECT_TRUE(oCatcher.Has("Field name 'a b' adjusted to 'a_b'"));
    }
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetField("a_b", "v");
    oFeature.SetGeometryDirectly(FromWkt(
        "CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0))"));
    EXPECT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    ZEKFieldDefn oLate("late", ZFTString);
    EXPECT_EQ(poLayer->CreateField(&oLate), ZEKERR_FAILURE);
    poDS.reset();
    const std::string osDoc = voxatest::ReadWholeFile(osPath);
    // GML 2 has no curves: the polygon is linearised.
    EXPECT_TRUE(Contains(osDoc, "<gml:Polygon>")) << osDoc;
    EXPECT_FALSE(Contains(osDoc, "Arc"));
    EXPECT_TRUE(Contains(osDoc, "<zek:a_b>v</zek:a_b>"));
}

TEST(GMLWrite, NullFieldsParseWithoutSchemaLocation)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("xml.etree.ElementTree");
    // (An internal schema goes in front of the root element, as a second
    // root: such documents are not meant to be well-formed.)
    for (const char *pszSchema : {"OFF", "EXTERNAL"})
    {
        SCOPED_TRACE(pszSchema);
        voxatest::ScratchDir oDir("gmlnull");
        const std::string osPath = oDir / "null.gml";
        {
            DatasetPtr poDS = CreateGML(
                osPath, {std::string("XSISCHEMA=") + pszSchema, "FORMAT=GML3"});
            ASSERT_NE(poDS, nullptr);
            ZEKLayer *poLayer = poDS->CreateLayer("l", nullptr, wkbNone, nullptr);
            ZEKFieldDefn oField("v", ZFTString);
            poLayer->CreateField(&oField);
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            oFeature.SetFieldNull(0);
            ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
        }
        EXPECT_TRUE(Contains(voxatest::ReadWholeFile(osPath),
                             "<zek:v xsi:nil=\"true\"/>"));
        std::string osOut;
        EXPECT_TRUE(voxatest::RunPythonScript(
            "import xml.etree.ElementTree as ET\nET.parse('" + osPath +
                "')\nprint('OK')\n",
            osOut))
            << osOut;
    }
}

TEST(GMLWrite, SorvangSchemaForm)
{
    std::string osXSD;
    const std::string osDoc =
        WriteRoads(MemPath("sorvang.gml"), {"FORMAT=GML3Sorvang"}, &osXSD);
    EXPECT_TRUE(Contains(osDoc, "xmlns:gml=\"http://www.opengis.net/gml\">"));
    EXPECT_FALSE(Contains(osXSD, "gmlsf"));
    EXPECT_TRUE(Contains(osXSD, "schemaLocation=\"http://schemas.opengis.net/"
                                "gml/3.1.1/base/gml.xsd\"/>\r\n"));
    EXPECT_TRUE(Contains(osXSD, "substitutionGroup=\"gml:_FeatureCollection\"/>"));
    EXPECT_TRUE(Contains(osXSD, "    <xs:extension base=\"gml:"
                                "AbstractFeatureCollectionType\">\r\n      "
                                "<xs:sequence>\r\n        <xs:element "
                                "name=\"featureMember\" minOccurs=\"0\" "
                                "maxOccurs=\"unbounded\">\r\n"))
        << osXSD;
}
