// Reading shapefiles written by independent tools (pyshp and shapelib's
// shpcreate/shpadd/dbfcreate/dbfadd): geometries of every shape type,
// attributes of every DBF field type, deleted records and filters.
#include "shape_test_helpers.h"

#include "zek_spatialref.h"

using namespace shapetest;

namespace
{

struct GeomCase
{
    const char *pszName;
    const char *pszPyshp;  // writer calls after "w = shapefile.Writer(...)"
    const char *pszShapeType;
    ZEKwkbGeometryType eLayerType;
    const char *pszExpectedWKT;
};

// pyshp writes rings as given: outer rings clockwise, holes
// counter-clockwise.
const GeomCase asGeomCases[] = {
    {"point", "w.point(1.5, 2.5)", "POINT", wkbPoint, "POINT (1.5 2.5)"},
    {"pointz", "w.pointz(1, 2, 3, 4)", "POINTZ", wkbPointZM,
     "POINT ZM (1 2 3 4)"},
    {"pointm", "w.pointm(1, 2, 7)", "POINTM", wkbPointM, "POINT M (1 2 7)"},
    {"multipoint", "w.multipoint([[1, 2], [3, 4]])", "MULTIPOINT",
     wkbMultiPoint, "MULTIPOINT ((1 2),(3 4))"},
    {"multipointz", "w.multipointz([[1, 2, 3, 9], [4, 5, 6, 8]])",
     "MULTIPOINTZ", wkbMultiPointZM, "MULTIPOINT ZM ((1 2 3 9),(4 5 6 8))"},
    {"line", "w.line([[[0, 0], [1, 1], [2, 0]]])", "POLYLINE",
     wkbLineString, "LINESTRING (0 0,1 1,2 0)"},
    {"multiline", "w.line([[[0, 0], [1, 1]], [[5, 5], [6, 6]]])",
     "POLYLINE", wkbLineString,
     "MULTILINESTRING ((0 0,1 1),(5 5,6 6))"},
    {"linez", "w.linez([[[0, 0, 1, 5], [1, 1, 2, 6]]])", "POLYLINEZ",
     wkbLineStringZM, "LINESTRING ZM (0 0 1 5,1 1 2 6)"},
    {"linem", "w.linem([[[0, 0, 5], [1, 1, 6]]])", "POLYLINEM",
     wkbLineStringM, "LINESTRING M (0 0 5,1 1 6)"},
    {"polygon",
     "w.poly([[[0, 0], [0, 10], [10, 10], [10, 0], [0, 0]], "
     "[[2, 2], [4, 2], [4, 4], [2, 4], [2, 2]]])",
     "POLYGON", wkbPolygon,
     "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))"},
    {"twopolygons",
     "w.poly([[[0, 0], [0, 1], [1, 1], [1, 0], [0, 0]], "
     "[[5, 5], [5, 6], [6, 6], [6, 5], [5, 5]]])",
     "POLYGON", wkbPolygon,
     "MULTIPOLYGON (((0 0,0 1,1 1,1 0,0 0)),((5 5,5 6,6 6,6 5,5 5)))"},
    {"polygonz",
     "w.polyz([[[0, 0, 1, 2], [0, 1, 1, 2], [1, 1, 1, 2], [0, 0, 1, 2]]])",
     "POLYGONZ", wkbPolygonZM, "POLYGON ZM ((0 0 1 2,0 1 1 2,1 1 1 2,0 0 1 2))"},
    {"polygonm", "w.polym([[[0, 0, 3], [0, 1, 3], [1, 1, 3], [0, 0, 3]]])",
     "POLYGONM", wkbPolygonM, "POLYGON M ((0 0 3,0 1 3,1 1 3,0 0 3))"},
};

class ShapeReadGeometry : public ::testing::TestWithParam<GeomCase>
{
};

TEST_P(ShapeReadGeometry, PyshpRecordsReadTheSame)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    const GeomCase &sCase = GetParam();
    TempDir oDir;
    RunPyshp(oDir.Path(),
             std::string("w = shapefile.Writer('") + sCase.pszName +
                 "', shapeType=shapefile." + sCase.pszShapeType +
                 ")\nw.field('ID', 'N', size=5)\n" + sCase.pszPyshp +
                 "\nw.record(7)\nw.null()\nw.record(8)\nw.close()\n");

    ZEKShapeDataSource *poDS =
        OpenShape(oDir / (std::string(sCase.pszName) + ".shp"));
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_STREQ(poLayer->GetName(), sCase.pszName);
    EXPECT_EQ(poLayer->GetGeomType(), sCase.eLayerType)
        << ZEKGeometryTypeToName(poLayer->GetGeomType());
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);

    ZEKFeature *poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 0);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 7);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()), sCase.pszExpectedWKT);
    delete poFeature;

    poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetGeometryRef(), nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 8);
    delete poFeature;
    EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
    CloseDS(poDS);
}

INSTANTIATE_TEST_SUITE_P(
    AllShapeTypes, ShapeReadGeometry, ::testing::ValuesIn(asGeomCases),
    [](const ::testing::TestParamInfo<GeomCase> &info)
    { return std::string(info.param.pszName); });

TEST(ShapeRead, PyshpAttributesOfEveryFieldType)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    TempDir oDir;
    RunPyshp(oDir.Path(), R"(
import datetime
w = shapefile.Writer('attrs', shapeType=shapefile.POINT)
w.field('NAME', 'C', size=20)
w.field('SMALL', 'N', size=9)
w.field('BIG', 'N', size=12)
w.field('REAL', 'N', size=12, decimal=3)
w.field('WHEN', 'D')
w.field('FLAG', 'L')
w.field('FLT', 'F', size=19)
w.point(0, 0)
w.record('café', 42, 3000000000, -1.25, datetime.date(2024, 2, 29), True, 5)
w.point(1, 1)
w.record(None, None, None, None, None, None, None)
w.close()
with open('attrs.cpg', 'w') as f:
    f.write('UTF-8')
)");
    ZEKShapeDataSource *poDS = OpenShape(oDir / "attrs.dbf");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 7);
    const ZEKFieldType aeTypes[] = {ZFTString, ZFTInteger, ZFTInteger64,
                                    ZFTReal,   ZFTDate,    ZFTString,
                                    ZFTReal};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(poDefn->GetFieldDefn(i)->GetType(), aeTypes[i]) << i;
    EXPECT_EQ(poDefn->GetFieldDefn(0)->GetWidth(), 20);
    EXPECT_EQ(poDefn->GetFieldDefn(3)->GetPrecision(), 3);
    EXPECT_EQ(poDefn->GetFieldDefn(4)->GetWidth(), 10);
    EXPECT_STREQ(poLayer->GetMetadataItem("SOURCE_ENCODING", "SHAPEFILE"),
                 "UTF-8");

    ZEKFeature *poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "café");
    EXPECT_EQ(poFeature->GetFieldAsInteger(1), 42);
    EXPECT_EQ(poFeature->GetFieldAsInteger64(2), 3000000000LL);
    EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble(3), -1.25);
    int nYear = 0, nMonth = 0, nDay = 0;
    poFeature->GetFieldAsDateTime(4, &nYear, &nMonth, &nDay, nullptr,
                                  nullptr, static_cast<float *>(nullptr),
                                  nullptr);
    EXPECT_EQ(nYear * 10000 + nMonth * 100 + nDay, 20240229);
    EXPECT_STREQ(poFeature->GetFieldAsString(5), "T");
    EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble(6), 5.0);
    delete poFeature;

    poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    for (int i = 0; i < 7; i++)
        EXPECT_FALSE(poFeature->IsFieldSetAndNotNull(i)) << i;
    delete poFeature;
    CloseDS(poDS);
}

TEST(ShapeRead, ShapelibToolsFiles)
{
    if (!HaveTool("shpcreate") || !HaveTool("dbfcreate"))
        GTEST_SKIP() << "shapelib tools missing";
    TempDir oDir;
    const std::string osBase = oDir / "tools";
    bool bOK = false;
    RunCommand("cd '" + oDir.Path() +
                   "' && shpcreate tools arc && "
                   "shpadd tools 0 0 10 10 + 20 20 30 30 && "
                   "shpadd tools 1 1 2 2 && "
                   "dbfcreate tools -s NAME 12 -n VAL 10 2 && "
                   "dbfadd tools first 1.5 && dbfadd tools second -7",
               &bOK);
    ASSERT_TRUE(bOK);
    ZEKShapeDataSource *poDS = OpenShape(osBase + ".shp");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_EQ(poLayer->GetGeomType(), wkbLineString);
    ZEKFeature *poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()),
              "MULTILINESTRING ((0 0,10 10),(20 20,30 30))");
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "first");
    EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble(1), 1.5);
    delete poFeature;
    poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "LINESTRING (1 1,2 2)");
    EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble(1), -7.0);
    delete poFeature;

    ZEKEnvelope sEnv;
    ASSERT_EQ(poLayer->GetExtent(&sEnv, TRUE), ZEKERR_NONE);
    EXPECT_EQ(sEnv.MinX, 0);
    EXPECT_EQ(sEnv.MaxY, 30);
    CloseDS(poDS);
}

TEST(ShapeRead, DeletedRecordsAndRandomAccess)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    TempDir oDir;
    RunPyshp(oDir.Path(), R"(
w = shapefile.Writer('del', shapeType=shapefile.POINT)
w.field('ID', 'N', size=5)
for i in range(3):
    w.point(i, i)
    w.record(i)
w.close()
# Mark record 1 deleted: header length at bytes 8-9, record length 10-11.
import struct
with open('del.dbf', 'r+b') as f:
    hdr = f.read(12)
    hl, rl = struct.unpack('<HH', hdr[8:12])
    f.seek(hl + rl)
    f.write(b'*')
)");
    ZEKShapeDataSource *poDS = OpenShape(oDir / "del.shp");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_EQ(poLayer->GetFeatureCount(), 3);
    std::vector<VIntBig> anFIDs;
    for (auto &&poFeature : poLayer)
        anFIDs.push_back(poFeature->GetFID());
    EXPECT_EQ(anFIDs, (std::vector<VIntBig>{0, 2}));

    {
        ErrorCatcher oErrors;
        EXPECT_EQ(poLayer->GetFeature(1), nullptr);
        EXPECT_TRUE(oErrors.Has("but it is marked deleted"));
        EXPECT_EQ(poLayer->GetFeature(7), nullptr);
        EXPECT_TRUE(oErrors.Has("out of available range"));
        const size_t nBefore = oErrors.m_aosMsg.size();
        EXPECT_EQ(poLayer->GetFeature(2147483648LL), nullptr);
        EXPECT_EQ(oErrors.m_aosMsg.size(), nBefore);
    }
    EXPECT_EQ(poLayer->SetNextByIndex(-1), ZEKERR_FAILURE);
    EXPECT_EQ(poLayer->SetNextByIndex(5), ZEKERR_NONE);
    EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
    EXPECT_EQ(poLayer->SetNextByIndex(2), ZEKERR_NONE);
    ZEKFeature *poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 2);
    delete poFeature;
    CloseDS(poDS);
}

TEST(ShapeRead, FiltersAndCounts)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    TempDir oDir;
    RunPyshp(oDir.Path(), R"(
w = shapefile.Writer('grid', shapeType=shapefile.POLYGON)
w.field('ID', 'N', size=5)
for i in range(10):
    x = i * 10
    w.poly([[[x, 0], [x, 5], [x + 5, 5], [x + 5, 0], [x, 0]]])
    w.record(i)
w.null()
w.record(99)
w.close()
)");
    ZEKShapeDataSource *poDS = OpenShape(oDir / "grid.shp");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_EQ(poLayer->GetFeatureCount(), 11);

    // Covering the whole extent: the record count, without reading.
    poLayer->SetSpatialFilterRect(-1, -1, 1000, 1000);
    EXPECT_EQ(poLayer->GetFeatureCount(), 11);
    // Disjoint from the extent: nothing.
    poLayer->SetSpatialFilterRect(500, 500, 600, 600);
    EXPECT_EQ(poLayer->GetFeatureCount(), 0);
    EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
    // Two boxes touched; the null shape counts as matching.
    poLayer->SetSpatialFilterRect(12, 1, 21, 2);
    EXPECT_EQ(poLayer->GetFeatureCount(), 3);
    std::vector<int> anIDs;
    poLayer->ResetReading();
    for (auto &&poFeature : poLayer)
        anIDs.push_back(poFeature->GetFieldAsInteger(0));
    EXPECT_EQ(anIDs, (std::vector<int>{1, 2}));

    poLayer->SetSpatialFilter(nullptr);
    ASSERT_EQ(poLayer->SetAttributeFilter("ID >= 8"), ZEKERR_NONE);
    EXPECT_EQ(poLayer->GetFeatureCount(), 3);
    poLayer->SetSpatialFilterRect(72, 1, 98, 2);
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    EXPECT_FALSE(poLayer->TestCapability("FastSpatialFilter"));

    // A quadtree index answers the same.
    poLayer->SetAttributeFilter(nullptr);
    poLayer->SetSpatialFilter(nullptr);
    CloseDS(poDS);
    poDS = OpenShape(oDir / "grid.shp", true);
    ASSERT_NE(poDS, nullptr);
    CloseDS(poDS->ExecuteSQL("CREATE SPATIAL INDEX ON grid", nullptr,
                             nullptr) == nullptr
                ? nullptr
                : poDS);
    poLayer = poDS->GetLayer(0);
    EXPECT_TRUE(poLayer->TestCapability("FastSpatialFilter"));
    poLayer->SetSpatialFilterRect(12, 1, 21, 2);
    anIDs.clear();
    for (auto &&poFeature : poLayer)
        anIDs.push_back(poFeature->GetFieldAsInteger(0));
    EXPECT_EQ(anIDs, (std::vector<int>{1, 2}));
    CloseDS(poDS);
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL((oDir / "grid.qix").c_str(), &sStat), 0);
}

TEST(ShapeRead, IrregularRingsMakeAMultiPolygonWithAWarning)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    TempDir oDir;
    RunPyshp(oDir.Path(), R"(
w = shapefile.Writer('rings', shapeType=shapefile.POLYGON)
w.field('ID', 'N', size=5)
w.poly([[[0, 0], [0, 1], [1, 1], [1, 0], [0, 0]],
        [[5, 5], [5, 6], [6, 6], [6, 5], [5, 5]],
        [[2, 2], [3, 3], [2, 2]]])
w.record(1)
w.close()
)");
    ZEKShapeDataSource *poDS = OpenShape(oDir / "rings.shp");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ErrorCatcher oErrors;
    ZEKFeature *poFeature = poLayer->GetNextFeature();
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()),
              "MULTIPOLYGON (((0 0,0 1,1 1,1 0,0 0)),((5 5,5 6,6 6,6 5,5 5)),"
              "((2 2,3 3,2 2)))");
    EXPECT_TRUE(oErrors.Has("Geometry of polygon of fid 0 cannot be "
                            "translated to Simple Geometry."));
    delete poFeature;
    CloseDS(poDS);
}

TEST(ShapeRead, MeasuresOnlyWhenTheFirstShapeHasThem)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapefile");
    TempDir oDir;
    // pyshp writes None measures as the no-data value (below -1e38).
    RunPyshp(oDir.Path(), R"(
w = shapefile.Writer('zpoly', shapeType=shapefile.POLYGONZ)
w.field('ID', 'N', size=5)
w.polyz([[[0, 0, 1, None], [0, 1, 1, None], [1, 1, 1, None], [0, 0, 1, None]]])
w.record(1)
w.polyz([[[0, 0, 1, 5], [0, 1, 1, 5], [1, 1, 1, 5], [0, 0, 1, 5]]])
w.record(2)
w.close()
)");
    const struct
    {
        const char *pszOption;
        ZEKwkbGeometryType eType;
    } asCases[] = {{nullptr, wkbPolygon25D},
                   {"ADJUST_GEOM_TYPE=NO", wkbPolygonZM},
                   {"ADJUST_GEOM_TYPE=ALL_SHAPES", wkbPolygonZM}};
    for (const auto &sCase : asCases)
    {
        const char *const apszOptions[] = {sCase.pszOption, nullptr};
        ZEKShapeDataSource *poDS = OpenShape(oDir / "zpoly.shp", false,
                                             apszOptions);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayer(0)->GetGeomType(), sCase.eType)
            << (sCase.pszOption ? sCase.pszOption : "default");
        CloseDS(poDS);
    }
}

TEST(ShapeRead, ProjectionFileWithByteOrderMark)
{
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir / "p.shp");
    ASSERT_NE(poDS, nullptr);
    ASSERT_NE(poDS->CreateLayer("p", nullptr, wkbPoint, nullptr), nullptr);
    CloseDS(poDS);
    {
        FILE *fp = fopen((oDir / "p.prj").c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fputs("\xEF\xBB\xBF"
              "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID["
              "\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\","
              "0.0],UNIT[\"Degree\",0.0174532925199433]]",
              fp);
        fclose(fp);
    }
    poDS = OpenShape(oDir / "p.shp");
    ASSERT_NE(poDS, nullptr);
    const ZEKSpatialReference *poSRS = poDS->GetLayer(0)->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_TRUE(poSRS->IsGeographic());
    const char *pszCode = poSRS->GetAuthorityCode(nullptr);
    EXPECT_STREQ(pszCode ? pszCode : "", "4326");
    char **papszFiles = poDS->GetFileList();
    EXPECT_EQ(QSLCount(papszFiles), 4);
    EXPECT_GE(QSLFindString(papszFiles, (oDir / "p.prj").c_str()), 0);
    QSLDestroy(papszFiles);
    CloseDS(poDS);
}

}  // namespace
