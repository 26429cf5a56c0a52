// File geodatabase layer: the schema from the XML definition and from the
// table (types, widths, defaults, domains, spatial references), lazy table
// opening, reading what the writer wrote, random access, positioning,
// extent and capabilities.
#include "zazoruzozer_test_helpers.h"

#include "qox_error.h"
#include "qox_vuq.h"

using gdbtest::DatasetPtr;
using gdbtest::FeaturePtr;
using ReportCatcher = fgdbtest::Catcher;
using voxatest::DebugReports;

namespace
{

class ZazoRuzoZERLayerTest : public ::testing::Test
{
  protected:
    static voxatest::ScratchDir *s_poDir;
    static std::map<std::string, std::string> s_oExp;
    static bool s_bOK;

    static void SetUpTestSuite()
    {
        if (!voxatest::PythonHasModules("shapely"))
            return;
        s_poDir = new voxatest::ScratchDir("zrz_layer");
        s_bOK = gdbtest::WriteSample(s_poDir->Dir(), s_oExp);
    }
    static void TearDownTestSuite()
    {
        delete s_poDir;
        s_poDir = nullptr;
    }
    void SetUp() override
    {
        if (s_poDir == nullptr)
            GTEST_SKIP() << "python3 with shapely is missing";
        ASSERT_TRUE(s_bOK);
    }
    static std::string Path(const std::string &osName)
    {
        return *s_poDir / osName;
    }
};

voxatest::ScratchDir *ZazoRuzoZERLayerTest::s_poDir = nullptr;
std::map<std::string, std::string> ZazoRuzoZERLayerTest::s_oExp;
bool ZazoRuzoZERLayerTest::s_bOK = false;

std::string AuthorityCode(const ZEKSpatialReference *poSRS)
{
    if (poSRS == nullptr)
        return "(none)";
    const char *pszCode = poSRS->GetAuthorityCode(nullptr);
    return pszCode ? pszCode : "(no code)";
}

}  // namespace

TEST_F(ZazoRuzoZERLayerTest, SchemaFromDefinitionWithoutTable)
{
    // A copy of the geodatabase whose point table then disappears: what
    // the definition gives is still answered, the rest is empty.
    voxatest::ScratchDir oDir("zrz_lazy");
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import shutil\nshutil.copytree('" + Path("v10.gdb") + "', '" +
            oDir.Dir() + "/c.gdb')\n",
        osOut))
        << osOut;
    DatasetPtr poDS = gdbtest::Open(oDir / "c.gdb");
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(VUQUnlink((oDir / "c.gdb/a00000004.gdbtable").c_str()), 0);
    ZEKLayer *poLayer = poDS->GetLayerByName("pts");
    ASSERT_NE(poLayer, nullptr);
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(poLayer->GetGeomType(), wkbPoint);
    EXPECT_STREQ(poLayer->GetGeometryColumn(), "SHAPE");
    EXPECT_EQ(AuthorityCode(poLayer->GetSpatialRef()), "4326");
    EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldCount(), 0);
    EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 0);
    EXPECT_FALSE(poLayer->TestCapability("RandomRead"));
    EXPECT_STREQ(poLayer->GetFIDColumn(), "");
    EXPECT_EQ(poLayer->SetAttributeFilter("ival = 1"), ZEKERR_FAILURE);
}

TEST_F(ZazoRuzoZERLayerTest, PointLayerSchemaAndRows)
{
    ReportCatcher oCatcher(DebugReports::Apart);
    DatasetPtr poDS = gdbtest::Open(Path("v10.gdb"));
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayerByName("pts");
    ASSERT_NE(poLayer, nullptr);
    // The feature dataset's reference wins over the table's own.
    EXPECT_EQ(AuthorityCode(poLayer->GetSpatialRef()), "4326");
    EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                  oCatcher.m_aosDebug,
                  "Table pts declare a CRS 'WGS 84 / Pseudo-Mercator' in its "
                  "XML definition, but its feature dataset declares 'WGS 84'. "
                  "Using the later"),
              1);

    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 6);
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    EXPECT_FALSE(poDefn->GetGeomFieldDefn(0)->IsNullable());
    EXPECT_STREQ(poLayer->GetFIDColumn(), "OBJECTID");
    struct Expect
    {
        const char *pszName;
        ZEKFieldType eType;
        int nWidth;
        const char *pszDomain;
    };
    const Expect asFields[] = {{"ival", ZFTInteger, 0, "CodedDom"},
                               {"name", ZFTString, 8, ""},
                               {"rval", ZFTReal, 0, ""},
                               {"dt", ZFTDateTime, 0, ""},
                               {"nul", ZFTInteger, 0, ""},
                               {"b", ZFTInteger, 0, ""}};
    for (int i = 0; i < 6; i++)
    {
        const ZEKFieldDefn *poField = poDefn->GetFieldDefn(i);
        EXPECT_STREQ(poField->GetNameRef(), asFields[i].pszName);
        EXPECT_EQ(poField->GetType(), asFields[i].eType) << i;
        EXPECT_EQ(poField->GetWidth(), asFields[i].nWidth) << i;
        EXPECT_EQ(poField->GetDomainName(), asFields[i].pszDomain) << i;
    }

    std::vector<VIntBig> anFIDs;
    while (FeaturePtr poFeature{poLayer->GetNextFeature()})
    {
        const VIntBig nFID = poFeature->GetFID();
        const int r = static_cast<int>(nFID - 1);
        anFIDs.push_back(nFID);
        EXPECT_TRUE(fgdbtest::SameGeometry(
            poFeature->GetGeometryRef(),
            QOXSPrintf("POINT (%d %d)", r % 6, (r / 6) % 5)));
        EXPECT_EQ(AuthorityCode(
                      poFeature->GetGeometryRef()->getSpatialReference()),
                  "4326");
        EXPECT_EQ(poFeature->GetFieldAsInteger(0), (r * 7) % 10);
        EXPECT_EQ(poFeature->GetFieldAsDouble(2), r * 0.5);
        const ZEKField *psDate = poFeature->GetRawFieldRef(3);
        EXPECT_EQ(psDate->Date.TZFlag, 100);
        EXPECT_EQ(poFeature->IsFieldNull(4), r % 4 == 0);
    }
    std::vector<VIntBig> anWant;
    for (int i = 1; i <= 30; i++)
        if (i != 13)
            anWant.push_back(i);
    EXPECT_EQ(anFIDs, anWant);
    EXPECT_EQ(poLayer->GetFeatureCount(), 29);

    // Random access.
    EXPECT_EQ(FeaturePtr(poLayer->GetFeature(0)), nullptr);
    EXPECT_EQ(FeaturePtr(poLayer->GetFeature(13)), nullptr);
    EXPECT_EQ(FeaturePtr(poLayer->GetFeature(31)), nullptr);
    FeaturePtr poTen(poLayer->GetFeature(10));
    ASSERT_NE(poTen, nullptr);
    EXPECT_EQ(poTen->GetFID(), 10);
    EXPECT_STREQ(poTen->GetFieldAsString(1), "n4");

    // A hole in the rows: positioning goes through the base, which reads.
    EXPECT_FALSE(poLayer->TestCapability("FastSetNextByIndex"));
    poLayer->ResetReading();
    EXPECT_EQ(poLayer->SetNextByIndex(12), ZEKERR_NONE);
    FeaturePtr poNext(poLayer->GetNextFeature());
    ASSERT_NE(poNext, nullptr);
    EXPECT_EQ(poNext->GetFID(), 14);

    ZEKEnvelope sEnv;
    ASSERT_EQ(poLayer->GetExtent(&sEnv), ZEKERR_NONE);
    EXPECT_EQ(sEnv.MinX, 0);
    EXPECT_EQ(sEnv.MaxX, 5);
    EXPECT_EQ(sEnv.MinY, 0);
    EXPECT_EQ(sEnv.MaxY, 4);

    struct Cap
    {
        const char *pszName;
        int bExpected;
    };
    for (const Cap &sCap :
         {Cap{"fastfeaturecount", TRUE}, Cap{"RandomRead", TRUE},
          Cap{"FastGetExtent", TRUE}, Cap{"IgnoreFields", TRUE},
          Cap{"StringsAsUTF8", TRUE}, Cap{"SequentialWrite", FALSE}})
        EXPECT_EQ(poLayer->TestCapability(sCap.pszName), sCap.bExpected)
            << sCap.pszName;
}

TEST_F(ZazoRuzoZERLayerTest, TableDefaultsWidthsAndTypes)
{
    ReportCatcher oCatcher(DebugReports::Apart);
    DatasetPtr poDS = gdbtest::Open(Path("v10.gdb"));
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayerByName("tbl");
    ASSERT_NE(poLayer, nullptr);
    EXPECT_EQ(poLayer->GetGeomType(), wkbNone);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 8);
    EXPECT_EQ(poDefn->GetGeomFieldCount(), 0);
    struct Expect
    {
        const char *pszName;
        ZEKFieldType eType;
        ZEKFieldSubType eSubType;
        int nWidth;
        const char *pszDefault;  // null: none
    };
    const Expect asFields[] = {
        {"s", ZFTString, ZFSTNone, 50, "'it''s'"},
        {"big", ZFTString, ZFSTNone, 0, nullptr},
        {"i", ZFTInteger, ZFSTNone, 0, "7"},
        {"r", ZFTReal, ZFSTNone, 0, nullptr},
        {"d", ZFTDateTime, ZFSTNone, 0, "'2009/07/06 18:00:00'"},
        {"Xml", ZFTString, ZFSTNone, 0, nullptr},
        {"bin", ZFTBinary, ZFSTNone, 0, nullptr},
        {"sm", ZFTInteger, ZFSTInt16, 0, nullptr},
    };
    for (int i = 0; i < 8; i++)
    {
        SCOPED_TRACE(asFields[i].pszName);
        const ZEKFieldDefn *poField = poDefn->GetFieldDefn(i);
        EXPECT_STREQ(poField->GetNameRef(), asFields[i].pszName);
        EXPECT_EQ(poField->GetType(), asFields[i].eType);
        EXPECT_EQ(poField->GetSubType(), asFields[i].eSubType);
        EXPECT_EQ(poField->GetWidth(), asFields[i].nWidth);
        if (asFields[i].pszDefault)
        {
            EXPECT_STREQ(poField->GetDefault(), asFields[i].pszDefault);
        }
        else
        {
            EXPECT_EQ(poField->GetDefault(), nullptr);
        }
    }
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetAlternativeNameRef(), "Ess");
    EXPECT_EQ(poDefn->GetFieldDefn(0)->GetDomainName(), "CodedDom");
    EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                  oCatcher.m_aosDebug,
                  "For field i, XML definition mentions 7 as default value "
                  "whereas .gdbtable header mentions 5. Using 7"),
              1);

    EXPECT_TRUE(poLayer->TestCapability("FastSetNextByIndex"));
    EXPECT_EQ(poLayer->SetNextByIndex(2), ZEKERR_NONE);
    FeaturePtr poThird(poLayer->GetNextFeature());
    ASSERT_NE(poThird, nullptr);
    EXPECT_EQ(poThird->GetFID(), 3);
    EXPECT_STREQ(poThird->GetFieldAsString(0), "c");
    EXPECT_STREQ(poThird->GetFieldAsString(5), "<y/>");
    EXPECT_EQ(poThird->GetFieldAsInteger(7), -4);
    int nBytes = 0;
    const auto *pabyBin = poThird->GetFieldAsBinary(6, &nBytes);
    ASSERT_EQ(nBytes, 1);
    EXPECT_EQ(pabyBin[0], 2);
    const ZEKField *psDate = poThird->GetRawFieldRef(4);
    EXPECT_EQ(psDate->Date.TZFlag, 0);
    EXPECT_EQ(psDate->Date.Day, 8);
    EXPECT_EQ(poLayer->SetNextByIndex(3), ZEKERR_FAILURE);
    EXPECT_EQ(poLayer->SetNextByIndex(-1), ZEKERR_FAILURE);

    FeaturePtr poNulls(poLayer->GetFeature(2));
    ASSERT_NE(poNulls, nullptr);
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(poNulls->IsFieldNull(i)) << i;

    ZEKEnvelope sEnv;
    EXPECT_EQ(poLayer->GetExtent(&sEnv), ZEKERR_FAILURE);
}

TEST_F(ZazoRuzoZERLayerTest, SpatialReferencesAndGeometryTypes)
{
    ReportCatcher oCatcher(DebugReports::Apart);
    DatasetPtr poDS = gdbtest::Open(Path("v10.gdb"));
    ASSERT_NE(poDS, nullptr);

    // LatestWKID that does not import: the WKID, quietly.
    ZEKLayer *poLines = poDS->GetLayerByName("lines");
    ASSERT_NE(poLines, nullptr);
    EXPECT_EQ(AuthorityCode(poLines->GetSpatialRef()), "32631");
    EXPECT_EQ(voxatest::ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                               "Cannot import SRID 999999"),
              1);
    EXPECT_TRUE(oCatcher.m_aosMsg.size() == 2);  // the two open warnings
    EXPECT_EQ(poLines->GetGeomType(), wkbMultiLineString);
    FeaturePtr poLine(poLines->GetNextFeature());
    ASSERT_NE(poLine, nullptr);
    EXPECT_TRUE(fgdbtest::SameGeometry(poLine->GetGeometryRef(),
                                       "MULTILINESTRING ((0 0,10 10))"));

    // Without definition: type and reference from the table.
    ZEKLayer *poExtra = poDS->GetLayerByName("extra");
    ASSERT_NE(poExtra, nullptr);
    EXPECT_EQ(poExtra->GetGeomType(), wkbPoint);
    EXPECT_STREQ(poExtra->GetGeometryColumn(), "SHAPE");
    ASSERT_NE(poExtra->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poExtra->GetSpatialRef()->IsGeographic());

    ZEKLayer *poOrphan = poDS->GetLayerByName("orphan");
    ASSERT_NE(poOrphan, nullptr);
    EXPECT_EQ(poOrphan->GetGeomType(), wkbNone);
    EXPECT_EQ(poOrphan->GetFeatureCount(), 1);
}

TEST_F(ZazoRuzoZERLayerTest, MultipatchTypeFromFirstAndLastRows)
{
    voxatest::ScratchDir oDir("zrz_mpatch");
    std::string osOut;
    ASSERT_TRUE(fgdbtest::RunWriter(oDir.Dir(), R"PY(
g = geomfield(has_z=True)
gf = GF(g)
strip = [(0.0, 0.0), (0.0, 1.0), (1.0, 0.0), (1.0, 1.0)]
ring = [(0.0, 0.0), (0.0, 1.0), (1.0, 1.0), (0.0, 0.0)]
def patch(pts, t):
    return blob_parts(gf, 32, [pts], zs=[1.0] * len(pts), multipatch_types=[t])
write_table('same', [g], [[patch(strip, 0)], None, [patch(strip, 0)], None], geomtype=9, table_z=True)
write_table('diff', [g], [[patch(strip, 0)], [patch(ring, 2)]], geomtype=9, table_z=True)
write_table('one', [g], [[patch(strip, 0)]], geomtype=9, table_z=True)
)PY",
                                    osOut));
    ZEKwkbGeometryType eStripType = wkbUnknown;
    const char *pszDef =
        "<DEFeatureClassInfo><ShapeType>esriGeometryMultiPatch</ShapeType>"
        "<ShapeFieldName>SHAPE</ShapeFieldName><HasZ>true</HasZ>"
        "</DEFeatureClassInfo>";
    ZEKZazoRuzoZERLayer oOne((oDir / "one.gdbtable").c_str(), "one", pszDef,
                             "", wkbUnknown, "");
    const ZEKwkbGeometryType eDefault = oOne.GetGeomType();
    {
        FeaturePtr poFeature(oOne.GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        ASSERT_NE(poFeature->GetGeometryRef(), nullptr);
        eStripType = poFeature->GetGeometryRef()->getGeometryType();
    }
    ASSERT_NE(eStripType, eDefault);

    ZEKZazoRuzoZERLayer oSame((oDir / "same.gdbtable").c_str(), "same",
                              pszDef, "", wkbUnknown, "");
    EXPECT_EQ(oSame.GetGeomType(), ZEK_GT_SetZ(eStripType));
    ZEKZazoRuzoZERLayer oDiff((oDir / "diff.gdbtable").c_str(), "diff",
                              pszDef, "", wkbUnknown, "");
    EXPECT_EQ(oDiff.GetGeomType(), eDefault);
}

TEST_F(ZazoRuzoZERLayerTest, DeletedRowsListed)
{
    voxatest::ScratchDir oDir("zrz_deleted");
    std::string osOut;
    ASSERT_TRUE(fgdbtest::RunWriter(oDir.Dir(), R"PY(
rows = [('deleted', [i]) if i in (1, 3) else [i] for i in range(5)]
write_table('t', [fld('v', 1)], rows, tablx=False)
)PY",
                                    osOut));
    gdbtest::ScopedOption oAbsence("ZAZORUZOZER_IGNORE_GDBTABLX_ABSENCE",
                                   "YES");
    gdbtest::ScopedOption oDeleted("ZAZORUZOZER_REPORT_DELETED_FEATURES",
                                   "YES");
    ZEKZazoRuzoZERLayer oLayer((oDir / "t.gdbtable").c_str(), "t", "", "",
                               wkbUnknown, "");
    ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 2);
    EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "_deleted_");
    std::string osGot;
    while (FeaturePtr poFeature{oLayer.GetNextFeature()})
        osGot += QOXSPrintf("%d:%d ", poFeature->GetFieldAsInteger(0),
                            poFeature->GetFieldAsInteger(1));
    EXPECT_EQ(osGot, "0:0 1:1 2:0 3:1 4:0 ");
}

TEST_F(ZazoRuzoZERLayerTest, DefinitionVariants)
{
    // Layers built directly over the point table with various
    // definitions.
    const std::string osTable = Path("v10.gdb/a00000004.gdbtable");
    struct Case
    {
        const char *pszDefinition;
        ZEKwkbGeometryType eCatalogType;
        ZEKwkbGeometryType eExpected;
        const char *pszSRS;
    };
    const Case asCases[] = {
        // No ShapeType: geometry-less whatever the catalog said, until the
        // table is asked (the table's geometry field then counts).
        {"<DETableInfo><Name>x</Name></DETableInfo>", wkbPolygon, wkbNone,
         "(none)"},
        // WKT starting with "{" gives no reference.
        {"<DEFeatureClassInfo><ShapeType>esriGeometryPoint</ShapeType>"
         "<ShapeFieldName>S</ShapeFieldName><HasZ>true</HasZ>"
         "<SpatialReference><WKT>{B286C06B-0879-11D2-AACA-00C04FA33C20}"
         "</WKT></SpatialReference></DEFeatureClassInfo>",
         wkbUnknown, wkbPoint25D, "(none)"},
        {"not xml", wkbUnknown, wkbPoint, "(no code)"},
        {"<Other/>", wkbMultiPoint, wkbPoint, "(no code)"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszDefinition);
        ReportCatcher oCatcher(DebugReports::Drop);
        ZEKZazoRuzoZERLayer oLayer(osTable.c_str(), "x", sCase.pszDefinition,
                                   "", sCase.eCatalogType, "");
        if (sCase.eExpected == wkbNone)
        {
            EXPECT_EQ(oLayer.GetGeomType(), wkbNone);
            continue;
        }
        EXPECT_EQ(oLayer.GetGeomType(), sCase.eExpected);
        const std::string osCode = AuthorityCode(oLayer.GetSpatialRef());
        if (strcmp(sCase.pszSRS, "(none)") == 0)
        {
            EXPECT_EQ(osCode, "(none)");
        }
        else
        {
            EXPECT_NE(osCode, "(none)");
        }
        if (sCase.eCatalogType == wkbMultiPoint)
        {
            EXPECT_TRUE(oCatcher.Has("Inconsistency for layer geometry type"));
        }
        EXPECT_EQ(oLayer.GetLayerDefn()->GetFieldCount(), 6);
    }
}
