// Two-table views and seamless tables over native tables made by the
// driver: the join of a view read and written, the walk of a seamless
// table over its base tables with 64-bit ids, and the refusals of both.
#include "mitab_test_helpers.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "zek_geometry.h"

#include <memory>

using namespace mitabtest;

namespace
{

void WriteText(const std::string &osPath, const std::string &osText)
{
    WriteBytes(osPath, std::vector<unsigned char>(osText.begin(), osText.end()));
}

/* A native table of points with a Char "name" and an Integer "code"
 * (indexed when asked). */
void MakePointTable(const std::string &osPath,
                    const std::vector<std::pair<std::string, int>> &aoRows,
                    double dX0, bool bIndexCode = false,
                    const char *pszExtraName = nullptr)
{
    TABFile oTab;
    ASSERT_EQ(oTab.Open(osPath.c_str(), TABWrite), 0);
    ASSERT_EQ(oTab.AddFieldNative("name", TABFChar, 20), 0);
    ASSERT_EQ(oTab.AddFieldNative("code", TABFInteger, 0, 0, bIndexCode), 0);
    if (pszExtraName)
    {
        ASSERT_EQ(oTab.AddFieldNative(pszExtraName, TABFChar, 10), 0);
    }
    int i = 0;
    for (const auto &oRow : aoRows)
    {
        TABPoint oPoint(oTab.GetLayerDefn());
        oPoint.SetGeometry(std::make_unique<ZEKPoint>(dX0 + i, dX0 + i).get());
        oPoint.SetField(0, oRow.first.c_str());
        oPoint.SetField(1, oRow.second);
        ASSERT_EQ(oTab.CreateFeature(&oPoint), ZEKERR_NONE)
            << QOXGetLastErrorMsg();
        i++;
    }
    ASSERT_EQ(oTab.Close(), 0);
}

/* A related table "codes": an indexed Integer "code" and a Char "label". */
void MakeCodesTable(const std::string &osPath)
{
    TABFile oTab;
    ASSERT_EQ(oTab.Open(osPath.c_str(), TABWrite), 0);
    ASSERT_EQ(oTab.AddFieldNative("code", TABFInteger, 0, 0, true), 0);
    ASSERT_EQ(oTab.AddFieldNative("label", TABFChar, 20), 0);
    const std::pair<int, const char *> aoRows[] = {{2, "two"}, {1, "one"}};
    for (const auto &oRow : aoRows)
    {
        TABFeature oRecord(oTab.GetLayerDefn());
        oRecord.SetField(0, oRow.first);
        oRecord.SetField(1, oRow.second);
        ASSERT_EQ(oTab.CreateFeature(&oRecord), ZEKERR_NONE)
            << QOXGetLastErrorMsg();
    }
    ASSERT_EQ(oTab.Close(), 0);
}

std::string ViewText(const std::string &osOpenLines, const std::string &osSelect,
                     const std::string &osWhere)
{
    return "!table\n!version 100\n!charset Neutral\n\n" + osOpenLines +
           "\ncreate view joined As\n" + osSelect + "\nFrom codes, roads\n" +
           osWhere + "\n";
}

const char *const kTwoTables =
    "Open Table \"roads\" Hide\nOpen Table \"codes.TAB\" Hide\n";

}  // namespace

/************************************************************************/
/*                                Views                                 */
/************************************************************************/

class MitabView : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"mitab_view"};

    void SetUp() override
    {
        ASSERT_FALSE(m_oDir.Dir().empty());
        MakePointTable(m_oDir / "roads.tab",
                       {{"a", 1}, {"b", 2}, {"c", 9}, {"d", 1}}, 0);
        MakeCodesTable(m_oDir / "codes.tab");
    }
};

TEST_F(MitabView, ReadsTheJoin)
{
    const std::string osView = m_oDir / "joined.tab";
    WriteText(osView, ViewText(kTwoTables, "Select name, code, label",
                               "Where codes.code = roads.code"));
    EXPECT_EQ(IMapInfoFile::ClassifyTABFile(osView.c_str()), 2);
    std::unique_ptr<IMapInfoFile> poLayer(
        IMapInfoFile::OpenByContent(osView.c_str(), false, false));
    ASSERT_NE(poLayer, nullptr);
    EXPECT_EQ(poLayer->GetFileClass(), 2);
    EXPECT_STREQ(poLayer->GetTableName(), "joined");
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 3);
    EXPECT_STREQ(poDefn->GetFieldDefn(2)->GetNameRef(), "label");
    EXPECT_EQ(poLayer->GetNativeFieldType(1), TABFInteger);
    EXPECT_FALSE(poLayer->IsFieldUnique(1));
    EXPECT_TRUE(poLayer->IsFieldUnique(2));
    EXPECT_EQ(poLayer->GetFeatureCount(), 4);
    EXPECT_TRUE(poLayer->TestCapability("FastFeatureCount"));

    const char *const apszLabels[] = {"one", "two", nullptr, "one"};
    for (int i = 0; i < 4; i++)
    {
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr) << i;
        EXPECT_EQ(poFeature->GetFID(), i + 1);
        ASSERT_NE(poFeature->GetGeometryRef(), nullptr);
        EXPECT_EQ(poFeature->GetGeometryRef()->toPoint()->getX(), i);
        if (apszLabels[i])
        {
            EXPECT_STREQ(poFeature->GetFieldAsString(2), apszLabels[i]) << i;
        }
        else
        {
            EXPECT_FALSE(poFeature->IsFieldSet(2));  // no related record
        }
    }
    EXPECT_EQ(poLayer->GetNextFeature(), nullptr);

    // The spatial filter applies to the main table's geometries.
    poLayer->SetSpatialFilterRect(0.5, 0.5, 2.5, 2.5);
    poLayer->ResetReading();
    std::vector<VIntBig> anIds;
    while (std::unique_ptr<ZEKFeature> poFeature{poLayer->GetNextFeature()})
        anIds.push_back(poFeature->GetFID());
    EXPECT_EQ(anIds, (std::vector<VIntBig>{2, 3}));
    EXPECT_FALSE(poLayer->TestCapability("FastFeatureCount"));
}

TEST_F(MitabView, SelectStarAndDottedWhere)
{
    MakePointTable(m_oDir / "roads.tab", {{"a", 2}}, 0, false, "label");
    const std::string osView = m_oDir / "joined.tab";
    WriteText(osView, ViewText(kTwoTables, "Select *",
                               "Where codes.code=roads.code"));
    std::unique_ptr<IMapInfoFile> poLayer(
        IMapInfoFile::OpenByContent(osView.c_str(), false, false));
    ASSERT_NE(poLayer, nullptr);
    // Every main field, then the related ones not already named.
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 3);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "name");
    EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "code");
    EXPECT_STREQ(poDefn->GetFieldDefn(2)->GetNameRef(), "label");
    // "label" comes from the main table (empty there), not from the
    // related record ("two").
    std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(2), "");
    EXPECT_FALSE(poLayer->IsFieldUnique(2));
}

TEST_F(MitabView, DateTimeJoinFindsNoRelatedRecord)
{
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((m_oDir / "roads.tab").c_str(), TABWrite), 0);
        ASSERT_EQ(oTab.AddFieldNative("name", TABFChar, 10), 0);
        ASSERT_EQ(oTab.AddFieldNative("code", TABFDateTime), 0);
        TABPoint oPoint(oTab.GetLayerDefn());
        oPoint.SetGeometry(std::make_unique<ZEKPoint>(1, 1).get());
        oPoint.SetField(0, "a");
        oPoint.SetField(1, 2024, 1, 2, 3, 4, 5.0f);
        ASSERT_EQ(oTab.CreateFeature(&oPoint), ZEKERR_NONE);
        ASSERT_EQ(oTab.Close(), 0);
    }
    const std::string osView = m_oDir / "joined.tab";
    WriteText(osView, ViewText(kTwoTables, "Select name, label",
                               "Where codes.code = roads.code"));
    std::unique_ptr<IMapInfoFile> poLayer(
        IMapInfoFile::OpenByContent(osView.c_str(), false, false));
    ASSERT_NE(poLayer, nullptr);
    Catcher oCatcher;
    std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "a");
    EXPECT_FALSE(poFeature->IsFieldSet(1));
    EXPECT_TRUE(
        oCatcher.Has("TABRelation on field of type DateTime not supported yet."));
}

TEST_F(MitabView, Refusals)
{
    MakePointTable(m_oDir / "third.tab", {{"x", 1}}, 0);
    struct Case
    {
        const char *pszName;
        std::string osText;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"three tables",
         ViewText(std::string(kTwoTables) + "Open Table \"third\"\n",
                  "Select name", "Where codes.code = roads.code"),
         "defines a view on 3 tables. This is not currently supported."},
        {"function in where",
         ViewText(kTwoTables, "Select name",
                  "Where codes.code = Int(roads.code)"),
         "WHERE clause in"},
        {"no where", ViewText(kTwoTables, "Select name", ""),
         "WHERE clause not found or missing in header."},
        {"no select", ViewText(kTwoTables, "", "Where codes.code = roads.code"),
         "header contains no table field definition."},
        {"missing table",
         ViewText("Open Table \"roads\"\nOpen Table \"nowhere\"\n",
                  "Select name", "Where codes.code = roads.code"),
         nullptr},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osView = m_oDir / "bad.tab";
        WriteText(osView, sCase.osText);
        {
            Catcher oCatcher;
            TABView oView;
            EXPECT_EQ(oView.Open(osView.c_str(), TABRead), -1);
            if (sCase.pszMessage)
            {
                EXPECT_TRUE(oCatcher.Has(sCase.pszMessage))
                    << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg[0]);
            }
            else
            {
                EXPECT_FALSE(oCatcher.m_aosMsg.empty());
            }
        }
        Catcher oSilent;
        TABView oProbe;
        EXPECT_EQ(oProbe.Open(osView.c_str(), TABRead, true), -1);
        EXPECT_TRUE(oSilent.m_aosMsg.empty());
    }

    Catcher oCatcher;
    TABView oView;
    EXPECT_EQ(oView.Open((m_oDir / "roads.tab").c_str(), TABRead), -1);
    EXPECT_TRUE(oCatcher.Has("contains no table view definition."));
    EXPECT_EQ(oView.GetFeatureRef(1), nullptr);
    EXPECT_TRUE(oCatcher.Has("GetFeatureRef() failed: file is not opened!"));
}

TEST_F(MitabView, WritesTwoTablesAndReopensWithTheSameJoin)
{
    const std::string osView = m_oDir / "written.tab";
    {
        TABView oView;
        ASSERT_EQ(oView.Open(osView.c_str(), TABWrite), 0);
        // Unique fields go to the related table, the others to the main one.
        ASSERT_EQ(oView.AddFieldNative("kind", TABFChar, 10, 0, false, true), 0);
        ASSERT_EQ(oView.AddFieldNative("name", TABFChar, 10), 0);
        const char *const apszRows[][2] = {
            {"road", "a"}, {"road", "b"}, {"path", "c"}};
        int nExpectedId = 1;
        for (const auto &apszRow : apszRows)
        {
            TABPoint oPoint(oView.GetLayerDefn());
            oPoint.SetGeometry(std::make_unique<ZEKPoint>(nExpectedId, 0).get());
            oPoint.SetField(0, apszRow[0]);
            oPoint.SetField(1, apszRow[1]);
            ASSERT_EQ(oView.CreateFeature(&oPoint), ZEKERR_NONE)
                << QOXGetLastErrorMsg();
            EXPECT_EQ(oPoint.GetFID(), nExpectedId++);
        }
        EXPECT_EQ(oView.Close(), 0);
    }

    EXPECT_EQ(voxatest::ReadWholeFile(osView),
              "!Table\n!Version 100\nOpen Table \"written1\" Hide\n"
              "Open Table \"written2\" Hide\n\nCreate View written As\n"
              "Select kind,name\nFrom written2, written1\n"
              "Where written2.MI_Refnum=written1.MI_Refnum\n");
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL((m_oDir / "written1.map").c_str(), &sStat), 0);
    EXPECT_NE(VUQStatL((m_oDir / "written2.map").c_str(), &sStat), 0);
    EXPECT_NE(VUQStatL((m_oDir / "written2.id").c_str(), &sStat), 0);

    {
        // Equal values of the first view field share one related record.
        TABFile oRel;
        ASSERT_EQ(oRel.Open((m_oDir / "written2.tab").c_str(), TABRead), 0);
        EXPECT_EQ(oRel.GetFeatureCount(TRUE), 2);
        TABFile oMain;
        ASSERT_EQ(oMain.Open((m_oDir / "written1.tab").c_str(), TABRead), 0);
        const int iRef = oMain.GetLayerDefn()->GetFieldIndex("MI_Refnum");
        ASSERT_GE(iRef, 0);
        const int anRefs[] = {1, 1, 2};
        for (int i = 0; i < 3; i++)
        {
            TABFeature *poFeature = oMain.GetFeatureRef(i + 1);
            ASSERT_NE(poFeature, nullptr);
            EXPECT_EQ(poFeature->GetFieldAsInteger(iRef), anRefs[i]) << i;
        }
    }

    std::unique_ptr<IMapInfoFile> poLayer(
        IMapInfoFile::OpenByContent(osView.c_str(), false, false));
    ASSERT_NE(poLayer, nullptr);
    const char *const apszExpected[][2] = {{"road", "a"}, {"road", "b"}, {"path", "c"}};
    for (const auto &apszRow : apszExpected)
    {
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_STREQ(poFeature->GetFieldAsString(0), apszRow[0]);
        EXPECT_STREQ(poFeature->GetFieldAsString(1), apszRow[1]);
        EXPECT_NE(poFeature->GetGeometryRef(), nullptr);
    }
}

TEST_F(MitabView, JoinFieldNameAvoidsTheViewsOwnFields)
{
    const std::string osView = m_oDir / "refnum.tab";
    {
        TABView oView;
        ASSERT_EQ(oView.Open(osView.c_str(), TABWrite), 0);
        ASSERT_EQ(oView.AddFieldNative("MI_Refnum", TABFChar, 10), 0);
        TABPoint oPoint(oView.GetLayerDefn());
        oPoint.SetGeometry(std::make_unique<ZEKPoint>(1, 1).get());
        oPoint.SetField(0, "x");
        ASSERT_EQ(oView.CreateFeature(&oPoint), ZEKERR_NONE)
            << QOXGetLastErrorMsg();
    }
    EXPECT_NE(voxatest::ReadWholeFile(osView).find(
                  "Where refnum2.MI_Refnum_1=refnum1.MI_Refnum_1\n"),
              std::string::npos)
        << voxatest::ReadWholeFile(osView);
}

/************************************************************************/
/*                           Seamless tables                            */
/************************************************************************/

namespace
{
/* An index table whose records name base tables and cover their areas. */
void MakeSeamlessIndex(const std::string &osPath,
                       const std::vector<std::pair<std::string, ZEKEnvelope>> &aoTables,
                       bool bWithTableField = true)
{
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open(osPath.c_str(), TABWrite), 0);
        ASSERT_EQ(oTab.AddFieldNative(bWithTableField ? "Table" : "Other",
                                      TABFChar, 100),
                  0);
        ASSERT_EQ(oTab.AddFieldNative("Description", TABFChar, 100), 0);
        for (const auto &oTable : aoTables)
        {
            TABRegion oRegion(oTab.GetLayerDefn());
            const ZEKEnvelope &s = oTable.second;
            ZEKGeometry *poGeom = nullptr;
            const std::string osWkt = QOXSPrintf(
                "POLYGON ((%g %g,%g %g,%g %g,%g %g,%g %g))", s.MinX, s.MinY,
                s.MaxX, s.MinY, s.MaxX, s.MaxY, s.MinX, s.MaxY, s.MinX, s.MinY);
            ASSERT_EQ(ZEKGeometryFactory::createFromWkt(osWkt.c_str(), nullptr,
                                                        &poGeom),
                      ZEKERR_NONE);
            oRegion.SetGeometryDirectly(poGeom);
            oRegion.SetField(0, oTable.first.c_str());
            oRegion.SetField(1, "part");
            ASSERT_EQ(oTab.CreateFeature(&oRegion), ZEKERR_NONE);
        }
        ASSERT_EQ(oTab.Close(), 0);
    }
    // The marker line goes into the header written by the table.
    std::string osText = voxatest::ReadWholeFile(osPath);
    const size_t nPos = osText.find("Definition Table");
    ASSERT_NE(nPos, std::string::npos);
    osText.insert(nPos, "ReadOnly\nBegin_Metadata\n\"\\IsSeamless\" = \"TRUE\"\n"
                        "End_Metadata\n");
    WriteText(osPath, osText);
}

ZEKEnvelope Env(double dMinX, double dMinY, double dMaxX, double dMaxY)
{
    ZEKEnvelope s;
    s.MinX = dMinX;
    s.MinY = dMinY;
    s.MaxX = dMaxX;
    s.MaxY = dMaxY;
    return s;
}
}  // namespace

class MitabSeamless : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"mitab_seamless"};

    void SetUp() override
    {
        ASSERT_FALSE(m_oDir.Dir().empty());
        MakePointTable(m_oDir / "west.tab", {{"w1", 1}, {"w2", 2}, {"w3", 3}},
                       0);
        MakePointTable(m_oDir / "east.tab", {{"e1", 4}, {"e2", 5}}, 100);
    }
};

TEST_F(MitabSeamless, WalksEveryBaseTableWithCombinedIds)
{
    const std::string osIndex = m_oDir / "all.tab";
    MakeSeamlessIndex(osIndex, {{"west.tab", Env(0, 0, 10, 10)},
                                {"east.tab", Env(100, 100, 110, 110)}});
    EXPECT_EQ(IMapInfoFile::ClassifyTABFile(osIndex.c_str()), 3);
    std::unique_ptr<IMapInfoFile> poLayer(
        IMapInfoFile::OpenByContent(osIndex.c_str(), false, false));
    ASSERT_NE(poLayer, nullptr);
    EXPECT_EQ(poLayer->GetFileClass(), 3);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_NE(poDefn, nullptr);
    EXPECT_EQ(poDefn->GetFieldCount(), 2);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "name");

    const VIntBig k = VIntBig(1) << 32;
    const std::vector<VIntBig> anExpected = {k + 1, k + 2, k + 3, 2 * k + 1,
                                             2 * k + 2};
    const char *const apszNames[] = {"w1", "w2", "w3", "e1", "e2"};
    std::vector<VIntBig> anIds;
    for (VIntBig nId = poLayer->GetNextFeatureId(-1); nId != -1;
         nId = poLayer->GetNextFeatureId(nId))
        anIds.push_back(nId);
    EXPECT_EQ(anIds, anExpected);

    poLayer->ResetReading();
    for (size_t i = 0; i < anExpected.size(); i++)
    {
        std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr) << i;
        EXPECT_EQ(poFeature->GetFID(), anExpected[i]);
        EXPECT_STREQ(poFeature->GetFieldAsString(0), apszNames[i]);
        ASSERT_NE(poFeature->GetGeometryRef(), nullptr);
    }
    EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 5);

    // Asking for a feature of the second base table opens it directly.
    poLayer->ResetReading();
    std::unique_ptr<ZEKFeature> poFirst(poLayer->GetNextFeature());
    std::unique_ptr<ZEKFeature> poEast(poLayer->GetFeature(2 * k + 1));
    ASSERT_NE(poEast, nullptr);
    EXPECT_STREQ(poEast->GetFieldAsString(0), "e1");
    std::unique_ptr<ZEKFeature> poWest(poLayer->GetFeature(k + 3));
    ASSERT_NE(poWest, nullptr);
    EXPECT_STREQ(poWest->GetFieldAsString(0), "w3");
    EXPECT_EQ(poLayer->GetFeature(3 * k + 1), nullptr);

    // Writing is refused.
    TABFeature oFeature(poDefn);
    EXPECT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(poLayer->AddFieldNative("x", TABFChar, 5), -1);
    EXPECT_FALSE(poLayer->TestCapability("SequentialWrite"));
    EXPECT_TRUE(poLayer->TestCapability("RandomRead"));
}

TEST_F(MitabSeamless, SpatialFilterSkipsBaseTables)
{
    // The first base table is named by a missing file: a filter that only
    // meets the second one never opens it.
    const std::string osIndex = m_oDir / "filtered.tab";
    MakeSeamlessIndex(osIndex, {{"missing.tab", Env(0, 0, 10, 10)},
                                {"east.tab", Env(100, 100, 110, 110)}});
    TABSeamless oLayer;
    // Without a first base table there is no schema: the open fails.
    EXPECT_EQ(oLayer.Open(osIndex.c_str(), TABRead, true), -1);

    const std::string osGood = m_oDir / "good.tab";
    MakeSeamlessIndex(osGood, {{"west.tab", Env(0, 0, 10, 10)},
                               {"missing.tab", Env(50, 50, 60, 60)},
                               {"east.tab", Env(100, 100, 110, 110)}});
    ASSERT_EQ(oLayer.Open(osGood.c_str(), TABRead), 0);
    oLayer.SetSpatialFilterRect(99, 99, 120, 120);
    oLayer.ResetReading();
    std::vector<std::string> aosNames;
    while (std::unique_ptr<ZEKFeature> poFeature{oLayer.GetNextFeature()})
        aosNames.push_back(poFeature->GetFieldAsString(0));
    EXPECT_EQ(aosNames, (std::vector<std::string>{"e1", "e2"}));

    // Without the filter the walk ends at the record of the missing table.
    Catcher oCatcher;
    oLayer.SetSpatialFilter(nullptr);
    oLayer.ResetReading();
    aosNames.clear();
    while (std::unique_ptr<ZEKFeature> poFeature{oLayer.GetNextFeature()})
        aosNames.push_back(poFeature->GetFieldAsString(0));
    EXPECT_EQ(aosNames, (std::vector<std::string>{"w1", "w2", "w3"}));
    EXPECT_TRUE(oCatcher.Has("missing.tab"));
}

TEST_F(MitabSeamless, Refusals)
{
    {
        const std::string osIndex = m_oDir / "notable.tab";
        MakeSeamlessIndex(osIndex, {{"west.tab", Env(0, 0, 10, 10)}}, false);
        Catcher oCatcher;
        TABSeamless oLayer;
        EXPECT_EQ(oLayer.Open(osIndex.c_str(), TABRead), -1);
        EXPECT_TRUE(oCatcher.Has("Open Failed: Field 'Table' not found in "
                                 "Seamless Dataset"));
    }
    {
        Catcher oCatcher;
        TABSeamless oLayer;
        EXPECT_EQ(oLayer.Open((m_oDir / "west.tab").c_str(), TABRead), -1);
        EXPECT_TRUE(oCatcher.Has("does not appear to be a Seamless TAB File."));
        Catcher oSilent;
        EXPECT_EQ(oLayer.Open((m_oDir / "west.tab").c_str(), TABRead, true), -1);
        EXPECT_TRUE(oSilent.m_aosMsg.empty());
        EXPECT_EQ(oLayer.Open((m_oDir / "west.tab").c_str(), TABWrite), -1);
        EXPECT_TRUE(oSilent.Has("access mode \"1\" not supported"));
        EXPECT_EQ(oLayer.GetSpatialRef(), nullptr);
        EXPECT_TRUE(oSilent.Has("GetSpatialRef() failed: file has not been "
                                "opened yet."));
    }
}
