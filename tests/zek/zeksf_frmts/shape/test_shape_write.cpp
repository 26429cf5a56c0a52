// Shapefiles written by the driver, read back by pyshp and by shapelib's
// shpdump/dbfdump: every shape type with Z and M, every field type, field
// naming rules, widening and truncation, and feature rewriting/deletion.
#include "shape_test_helpers.h"

#include "zek_spatialref.h"

#include <limits>

using namespace shapetest;

namespace
{

/* pyshp's view of every shape and record of a layer, one line each. */
const char *const pszDumpScript = R"(
import sys
r = shapefile.Reader(sys_argv_name)
def fmt(v):
    return 'None' if v is None else '%g' % v
for s, rec in zip(r.shapes(), r.records()):
    pts = ' '.join('%g,%g' % (p[0], p[1]) for p in s.points)
    z = ' '.join(fmt(v) for v in getattr(s, 'z', []))
    m = ' '.join(fmt(v) for v in getattr(s, 'm', []))
    parts = ','.join(str(p) for p in getattr(s, 'parts', []))
    print('%d|%s|%s|%s|%s|%s' % (s.shapeType, parts, pts, z, m, list(rec)))
)";

std::string PyshpDump(const TempDir &oDir, const std::string &osName)
{
    return RunPyshp(oDir.Path(), "sys_argv_name = '" + osName + "'\n" +
                                     pszDumpScript);
}

struct WriteCase
{
    const char *pszName;
    ZEKwkbGeometryType eLayerType;
    const char *pszWKT;
    const char *pszExpected;  // pyshp line, without the record
};

const WriteCase asWriteCases[] = {
    {"point", wkbPoint, "POINT (1 2)", "1||1,2|||"},
    {"pointz", wkbPoint25D, "POINT Z (1 2 3)", "11||1,2|3|None|"},
    {"pointzm", wkbPointZM, "POINT ZM (1 2 3 4)", "11||1,2|3|4|"},
    {"pointm", wkbPointM, "POINT M (1 2 5)", "21||1,2||5|"},
    {"multipoint", wkbMultiPoint, "MULTIPOINT ((1 2),(3 4))",
     "8||1,2 3,4|||"},
    {"multipointzm", wkbMultiPointZM, "MULTIPOINT ZM ((1 2 3 4),(5 6 7 8))",
     "18||1,2 5,6|3 7|4 8|"},
    {"multipointm", wkbMultiPointM, "MULTIPOINT M ((1 2 3))", "28||1,2||3|"},
    {"line", wkbLineString, "LINESTRING (0 0,1 1)", "3|0|0,0 1,1|||"},
    {"multiline", wkbMultiLineString,
     "MULTILINESTRING ((0 0,1 1),EMPTY,(2 2,3 3))",
     "3|0,2|0,0 1,1 2,2 3,3|||"},
    {"linezm", wkbLineStringZM, "LINESTRING ZM (0 0 1 2,1 1 3 4)",
     "13|0|0,0 1,1|1 3|2 4|"},
    {"linem_from_2d", wkbLineStringM, "LINESTRING (0 0,1 1)",
     "23|0|0,0 1,1||None None|"},
    // Written counter-clockwise, stored clockwise (rewound).
    {"polygon", wkbPolygon,
     "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))",
     "5|0,5|0,0 0,10 10,10 10,0 0,0 2,2 4,2 4,4 2,4 2,2|||"},
    {"multipolygon", wkbMultiPolygon,
     "MULTIPOLYGON (((0 0,0 1,1 1,0 0)),((5 5,5 6,6 6,5 5)))",
     "5|0,4|0,0 0,1 1,1 0,0 5,5 5,6 6,6 5,5|||"},
    {"polygonzm", wkbPolygonZM, "POLYGON ZM ((0 0 1 9,0 1 1 9,1 1 1 9,0 0 1 9))",
     "15|0|0,0 0,1 1,1 0,0|1 1 1 1|9 9 9 9|"},
    // A layer without a type takes the type of its first feature.
    {"auto_polygon25d", wkbUnknown,
     "MULTIPOLYGON Z (((0 0 5,0 1 5,1 1 5,0 0 5)))",
     "15|0|0,0 0,1 1,1 0,0|5 5 5 5|None None None None|"},
    {"auto_multipointzm", wkbUnknown, "MULTIPOINT ZM ((1 2 3 4))",
     "18||1,2|3|4|"},
    {"empty_polygon", wkbPolygon, "POLYGON EMPTY", "0|||||"},
};

class ShapeWriteGeometry : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(ShapeWriteGeometry, PyshpReadsWhatWasWritten)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    const WriteCase &sCase = GetParam();
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer =
        poDS->CreateLayer(sCase.pszName, nullptr, sCase.eLayerType, nullptr);
    ASSERT_NE(poLayer, nullptr);
    ZEKFieldDefn oField("ID", ZFTInteger);
    ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetField(0, 17);
    oFeature.SetGeometryDirectly(Geom(sCase.pszWKT));
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    EXPECT_EQ(oFeature.GetFID(), 0);
    CloseDS(poDS);

    const std::string osOut = PyshpDump(oDir, sCase.pszName);
    EXPECT_EQ(osOut, std::string(sCase.pszExpected) + "[17]\n");
}

INSTANTIATE_TEST_SUITE_P(
    AllShapeTypes, ShapeWriteGeometry, ::testing::ValuesIn(asWriteCases),
    [](const ::testing::TestParamInfo<WriteCase> &info)
    { return std::string(info.param.pszName); });

TEST(ShapeWrite, ShapelibToolsReadWhatWasWritten)
{
    if (!HaveTool("shpdump") || !HaveTool("dbfdump"))
        GTEST_SKIP() << "shapelib tools missing";
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir / "out.shp");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->CreateLayer("ignored", nullptr, wkbPolygon,
                                          nullptr);
    ASSERT_NE(poLayer, nullptr);
    ZEKFieldDefn oName("NAME", ZFTString);
    oName.SetWidth(10);
    ZEKFieldDefn oVal("VAL", ZFTReal);
    oVal.SetWidth(10);
    oVal.SetPrecision(2);
    ASSERT_EQ(poLayer->CreateField(&oName), ZEKERR_NONE);
    ASSERT_EQ(poLayer->CreateField(&oVal), ZEKERR_NONE);
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetField(0, "square");
    oFeature.SetField(1, 2.5);
    oFeature.SetGeometryDirectly(Geom("POLYGON ((0 0,0 2,2 2,2 0,0 0))"));
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    CloseDS(poDS);

    // The data source's own name, not the layer's.
    const std::string osShp = RunCommand("shpdump '" + (oDir / "out.shp") +
                                         "'");
    EXPECT_NE(osShp.find("Shapefile Type: Polygon"), std::string::npos)
        << osShp;
    EXPECT_NE(osShp.find("nVertices=5, nParts=1"), std::string::npos)
        << osShp;
    const std::string osDbf = RunCommand("dbfdump '" + (oDir / "out.dbf") +
                                         "'");
    EXPECT_NE(osDbf.find("square"), std::string::npos) << osDbf;
    EXPECT_NE(osDbf.find("2.50"), std::string::npos) << osDbf;
}

TEST(ShapeWrite, EveryFieldTypeReadsInPyshp)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    const char *const apszOptions[] = {"ENCODING=UTF-8", nullptr};
    ZEKLayer *poLayer =
        poDS->CreateLayer("fields", nullptr, wkbPoint, apszOptions);
    ASSERT_NE(poLayer, nullptr);
    ErrorCatcher oErrors;
    const struct
    {
        const char *pszName;
        ZEKFieldType eType;
        int nWidth;
        int nPrecision;
    } asFields[] = {{"I", ZFTInteger, 0, 0},     {"I64", ZFTInteger64, 9, 0},
                    {"R", ZFTReal, 12, 3},       {"S", ZFTString, 0, 0},
                    {"D", ZFTDate, 0, 0},        {"DT", ZFTDateTime, 0, 0},
                    {"WIDE", ZFTString, 300, 0}};
    for (const auto &sField : asFields)
    {
        ZEKFieldDefn oField(sField.pszName, sField.eType);
        oField.SetWidth(sField.nWidth);
        oField.SetPrecision(sField.nPrecision);
        ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    }
    EXPECT_TRUE(oErrors.Has("Field DT create as date field, though DateTime "
                            "requested."));
    EXPECT_TRUE(oErrors.Has("Field WIDE of width 300 truncated to 254."));
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    EXPECT_EQ(poDefn->GetFieldDefn(0)->GetWidth(), 9);
    EXPECT_EQ(poDefn->GetFieldDefn(1)->GetWidth(), 9);
    EXPECT_EQ(poDefn->GetFieldDefn(3)->GetWidth(), 80);
    EXPECT_EQ(poDefn->GetFieldDefn(5)->GetType(), ZFTDate);
    EXPECT_EQ(poDefn->GetFieldDefn(6)->GetWidth(), 254);

    ZEKFeature oFeature(poDefn);
    oFeature.SetField(0, -42);
    // 12 digits in a 64-bit field of width 9: the field widens.
    oFeature.SetField(1, static_cast<int64_t>(123456789012LL));
    oFeature.SetField(2, 3.25);
    oFeature.SetField(3, "Zürich");
    oFeature.SetField(4, 2024, 2, 29);
    oFeature.SetField(5, 1999, 12, 31, 10, 20, 30.0f);
    oFeature.SetGeometryDirectly(Geom("POINT (0 0)"));
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    EXPECT_EQ(poDefn->GetFieldDefn(1)->GetWidth(), 12);

    ZEKFeature oNulls(poDefn);
    oNulls.SetGeometryDirectly(Geom("POINT (1 1)"));
    ASSERT_EQ(poLayer->CreateFeature(&oNulls), ZEKERR_NONE);
    CloseDS(poDS);

    const std::string osOut = RunPyshp(oDir.Path(), R"(
r = shapefile.Reader('fields', encoding='utf-8')
print([f[0] + ':' + f[1] + ':' + str(f[2]) for f in r.fields[1:]])
for rec in r.records():
    print(list(rec))
)");
    EXPECT_EQ(osOut,
              "['I:N:9', 'I64:N:12', 'R:N:12', 'S:C:80', 'D:D:8', "
              "'DT:D:8', 'WIDE:C:254']\n"
              "[-42, 123456789012, 3.25, 'Zürich', "
              "datetime.date(2024, 2, 29), datetime.date(1999, 12, 31), '']\n"
              "[None, None, None, '', None, None, '']\n");
}

TEST(ShapeWrite, FieldNamesAreLaunderedAndMadeUnique)
{
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->CreateLayer("names", nullptr, wkbNone, nullptr);
    ASSERT_NE(poLayer, nullptr);
    ErrorCatcher oErrors;
    {
        ZEKFieldDefn oField("LongFieldName0", ZFTInteger);
        EXPECT_EQ(poLayer->CreateField(&oField, FALSE), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Failed to add field named 'LongFieldName0'"));
    }
    std::vector<std::string> aosNames;
    for (int i = 1; i <= 12; i++)
    {
        ZEKFieldDefn oField(QOXSPrintf("LongFieldName%d", i), ZFTInteger);
        ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    }
    ZEKFieldDefn oColon("a:b", ZFTString);
    ASSERT_EQ(poLayer->CreateField(&oColon), ZEKERR_NONE);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    for (int i = 0; i < poDefn->GetFieldCount(); i++)
        aosNames.push_back(poDefn->GetFieldDefn(i)->GetNameRef());
    const std::vector<std::string> aosExpected = {
        "LongFieldN", "LongFiel_1", "LongFiel_2", "LongFiel_3", "LongFiel_4",
        "LongFiel_5", "LongFiel_6", "LongFiel_7", "LongFiel_8", "LongFiel_9",
        "LongFiel10", "LongFiel11", "a_b"};
    EXPECT_EQ(aosNames, aosExpected);
    EXPECT_TRUE(oErrors.Has("Normalized/laundered field name: "
                            "'LongFieldName2' to 'LongFiel_1'"));
    EXPECT_TRUE(oErrors.Has("Normalized/laundered field name: 'a:b' to "
                            "'a_b'"));
    CloseDS(poDS);

    // A table-only layer: no shape files.
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL((oDir / "names.dbf").c_str(), &sStat), 0);
    EXPECT_NE(VUQStatL((oDir / "names.shp").c_str(), &sStat), 0);
}

TEST(ShapeWrite, LongTextsAreCutWithoutSplittingCharacters)
{
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    const char *const apszOptions[] = {"ENCODING=UTF-8", nullptr};
    ZEKLayer *poLayer =
        poDS->CreateLayer("texts", nullptr, wkbNone, apszOptions);
    ASSERT_NE(poLayer, nullptr);
    ZEKFieldDefn oField("T", ZFTString);
    oField.SetWidth(80);
    ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    // A two-byte character at bytes 253 and 254.
    const std::string osText = std::string(253, 'a') + "\xC3\xA9" +
                               std::string(45, 'b');
    ErrorCatcher oErrors;
    for (int i = 0; i < 2; i++)
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField(0, osText.c_str());
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    }
    EXPECT_EQ(oErrors.Count("has been truncated to 254 characters"), 1);
    EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldDefn(0)->GetWidth(), 253);
    ZEKFeature *poFeature = poLayer->GetFeature(1);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(std::string(poFeature->GetFieldAsString(0)),
              std::string(253, 'a'));
    delete poFeature;
    CloseDS(poDS);
}

TEST(ShapeWrite, WrongGeometryKindsAndNonFiniteCoordinates)
{
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    const struct
    {
        ZEKwkbGeometryType eLayerType;
        const char *pszWKT;
        ZEKErrorCode eExpected;
        const char *pszMessage;
    } asCases[] = {
        {wkbPoint, "LINESTRING (0 0,1 1)", ZEKERR_UNSUPPORTED_GEOMETRY_TYPE,
         "Attempt to write non-point (LINESTRING) geometry to point "
         "shapefile."},
        {wkbMultiPoint, "POINT (0 0)", ZEKERR_UNSUPPORTED_GEOMETRY_TYPE,
         "Attempt to write non-multipoint (POINT) geometry to multipoint "
         "shapefile."},
        {wkbPolygon,
         "GEOMETRYCOLLECTION (POLYGON ((0 0,0 1,1 1,0 0)),LINESTRING (0 "
         "0,1 1))",
         ZEKERR_UNSUPPORTED_GEOMETRY_TYPE,
         "Attempt to write non-polygon (LINESTRING) geometry to POLYGON type "
         "shapefile."},
        {wkbLineString, "LINESTRING (0 0,1 1)", ZEKERR_FAILURE,
         "Coordinates with non-finite values are not allowed"},
        {wkbPoint, "POINT (0 1)", ZEKERR_FAILURE,
         "Coordinates with non-finite values are not allowed"},
    };
    int i = 0;
    for (const auto &sCase : asCases)
    {
        ZEKLayer *poLayer = poDS->CreateLayer(QOXSPrintf("l%d", i++), nullptr,
                                              sCase.eLayerType, nullptr);
        ASSERT_NE(poLayer, nullptr);
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        ZEKGeometry *poGeom = Geom(sCase.pszWKT);
        ASSERT_NE(poGeom, nullptr) << sCase.pszWKT;
        // The last two cases get a non-finite X (WKT cannot say it; a
        // point with a NaN X counts as empty, so it gets an infinity).
        if (sCase.eExpected == ZEKERR_FAILURE)
        {
            const double dfNaN = std::numeric_limits<double>::quiet_NaN();
            if (poGeom->getGeometryType() == wkbPoint)
                poGeom->toPoint()->setX(
                    std::numeric_limits<double>::infinity());
            else
                poGeom->toLineString()->setPoint(1, dfNaN, 1.0);
        }
        oFeature.SetGeometryDirectly(poGeom);
        ErrorCatcher oErrors;
        EXPECT_EQ(poLayer->CreateFeature(&oFeature), sCase.eExpected)
            << sCase.pszWKT;
        EXPECT_TRUE(oErrors.Has(sCase.pszMessage)) << sCase.pszWKT;
    }
    CloseDS(poDS);
}

TEST(ShapeWrite, RewriteDeleteAndRepack)
{
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer =
        poDS->CreateLayer("edit", nullptr, wkbLineString, nullptr);
    ASSERT_NE(poLayer, nullptr);
    ZEKFieldDefn oField("ID", ZFTInteger);
    ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    for (int i = 0; i < 3; i++)
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField(0, i);
        oFeature.SetGeometryDirectly(Geom("LINESTRING (0 0,1 1)"));
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    }
    // A longer geometry for the first record no longer fits in place.
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetFID(0);
        oFeature.SetField(0, 10);
        oFeature.SetGeometryDirectly(Geom("LINESTRING (0 0,1 1,2 2,3 3)"));
        ASSERT_EQ(poLayer->SetFeature(&oFeature), ZEKERR_NONE);
        oFeature.SetFID(7);
        EXPECT_EQ(poLayer->SetFeature(&oFeature),
                  ZEKERR_NON_EXISTING_FEATURE);
    }
    EXPECT_EQ(poLayer->DeleteFeature(1), ZEKERR_NONE);
    EXPECT_EQ(poLayer->DeleteFeature(1), ZEKERR_NON_EXISTING_FEATURE);
    EXPECT_EQ(poLayer->DeleteFeature(3), ZEKERR_NON_EXISTING_FEATURE);
    EXPECT_EQ(poLayer->SyncToDisk(), ZEKERR_NONE);  // repacks
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    ZEKFeature *poFeature = poLayer->GetFeature(1);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 2);
    delete poFeature;
    poFeature = poLayer->GetFeature(0);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()),
              "LINESTRING (0 0,1 1,2 2,3 3)");
    delete poFeature;
    CloseDS(poDS);

    // What is on disk agrees.
    poDS = OpenShape(oDir / "edit.shp");
    ASSERT_NE(poDS, nullptr);
    poLayer = poDS->GetLayer(0);
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    std::vector<int> anIDs;
    for (auto &&poFeat : poLayer)
        anIDs.push_back(poFeat->GetFieldAsInteger(0));
    EXPECT_EQ(anIDs, (std::vector<int>{10, 2}));
    {
        ErrorCatcher oErrors;
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        EXPECT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("CreateFeature : unsupported operation on a "
                                "read-only datasource."));
    }
    CloseDS(poDS);
}

TEST(ShapeWrite, ProjectionFileAndEncodingAreWritten)
{
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(32631), ZEKERR_NONE);
    const char *const apszOptions[] = {"ENCODING=CP1252", nullptr};
    ZEKLayer *poLayer =
        poDS->CreateLayer("utm", &oSRS, wkbPoint, apszOptions);
    ASSERT_NE(poLayer, nullptr);
    ZEKFieldDefn oField("NAME", ZFTString);
    ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetField(0, "Île");
    oFeature.SetGeometryDirectly(Geom("POINT (500000 0)"));
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    CloseDS(poDS);

    // shapelib stores the code page as given in the ".cpg" file.
    std::string osCPG = RunCommand("cat '" + (oDir / "utm.cpg") + "'");
    EXPECT_EQ(osCPG.substr(0, 6), "CP1252");
    std::string osPrj = RunCommand("cat '" + (oDir / "utm.prj") + "'");
    EXPECT_EQ(osPrj.find("PROJCS[\"WGS_1984_UTM_Zone_31N\""), 0U) << osPrj;

    poDS = OpenShape(oDir / "utm.shp");
    ASSERT_NE(poDS, nullptr);
    poLayer = poDS->GetLayer(0);
    EXPECT_STREQ(poLayer->GetMetadataItem("CPG_VALUE", "SHAPEFILE"),
                 "CP1252");
    EXPECT_STREQ(poLayer->GetMetadataItem("SOURCE_ENCODING", "SHAPEFILE"),
                 "CP1252");
    ZEKFeature *poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "Île");
    delete poFeature;
    const ZEKSpatialReference *poSRS = poLayer->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    const char *pszCode = poSRS->GetAuthorityCode(nullptr);
    EXPECT_STREQ(pszCode ? pszCode : "", "32631");
    CloseDS(poDS);

    // An empty ENCODING open option switches recoding off.
    const char *const apszOpen[] = {"ENCODING=", nullptr};
    poDS = OpenShape(oDir / "utm.shp", false, apszOpen);
    ASSERT_NE(poDS, nullptr);
    poFeature = poDS->GetLayer(0)->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "\xCE" "le");
    delete poFeature;
    CloseDS(poDS);
}

}  // namespace

namespace
{
TEST(ShapeWrite, FieldsAreAlteredDeletedAndReordered)
{
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    const char *const apszOptions[] = {"DBF_DATE_LAST_UPDATE=2021/02/30",
                                       nullptr};
    ZEKLayer *poLayer =
        poDS->CreateLayer("alter", nullptr, wkbNone, apszOptions);
    ASSERT_NE(poLayer, nullptr);
    for (const char *pszName : {"A", "B", "C"})
    {
        ZEKFieldDefn oField(pszName, ZFTInteger);
        ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    }
    ZEKFieldDefn oReal("R", ZFTReal);
    ASSERT_EQ(poLayer->CreateField(&oReal), ZEKERR_NONE);
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    for (int i = 0; i < 3; i++)
        oFeature.SetField(i, i + 1);
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);

    {
        ErrorCatcher oErrors;
        ZEKFieldDefn oToInt("R", ZFTInteger);
        EXPECT_EQ(poLayer->AlterFieldDefn(3, &oToInt, 2), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Can only convert to ZFTString"));
        EXPECT_EQ(poLayer->DeleteField(9), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Invalid field index"));
    }
    ZEKFieldDefn oTo64("A64", ZFTInteger64);
    EXPECT_EQ(poLayer->AlterFieldDefn(0, &oTo64, 1 | 2), ZEKERR_NONE);
    EXPECT_EQ(poLayer->DeleteField(1), ZEKERR_NONE);
    int anMap[] = {2, 0, 1};
    EXPECT_EQ(poLayer->ReorderFields(anMap), ZEKERR_NONE);
    CloseDS(poDS);

    poDS = OpenShape(oDir / "alter.dbf");
    ASSERT_NE(poDS, nullptr);
    poLayer = poDS->GetLayer(0);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 3);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "R");
    EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "A64");
    EXPECT_STREQ(poDefn->GetFieldDefn(2)->GetNameRef(), "C");
    EXPECT_STREQ(poLayer->GetMetadataItem("DBF_DATE_LAST_UPDATE"),
                 "2021-02-30");
    ZEKFeature *poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger(1), 1);
    EXPECT_EQ(poFeature->GetFieldAsInteger(2), 3);
    delete poFeature;
    CloseDS(poDS);
}
}  // namespace
