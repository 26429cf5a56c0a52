// File geodatabase SQL: the special statements, aggregates of indexed
// fields and selections ordered by an indexed field, compared with sqlite3
// over the same rows; the statements that fall back to the generic SQL.
#include "zazoruzozer_test_helpers.h"

#include "qox_error.h"

using gdbtest::DatasetPtr;
using gdbtest::FeaturePtr;
using gdbtest::ReadFIDs;
using gdbtest::SpecialAnswer;
using ReportCatcher = fgdbtest::Catcher;
using voxatest::DebugReports;

namespace
{

struct ResultSet
{
    VOXADataset *m_poDS;
    ZEKLayer *m_poLayer;
    ResultSet(VOXADataset *poDS, const std::string &osSQL)
        : m_poDS(poDS),
          m_poLayer(poDS->ExecuteSQL(osSQL.c_str(), nullptr, nullptr))
    {
    }
    ~ResultSet()
    {
        if (m_poLayer)
            m_poDS->ReleaseResultSet(m_poLayer);
    }
    ResultSet(const ResultSet &) = delete;
    ResultSet &operator=(const ResultSet &) = delete;
};

std::string Optimized(VOXADataset *poDS)
{
    return SpecialAnswer(poDS, "GetLastSQLUsedOptimizedImplementation");
}

class ZazoRuzoZERSQL : public ::testing::Test
{
  protected:
    std::unique_ptr<voxatest::ScratchDir> m_poDir;
    std::map<std::string, std::string> m_oExp;
    DatasetPtr m_poDS;

    void SetUp() override
    {
        if (!voxatest::PythonHasModules("shapely"))
            GTEST_SKIP() << "python3 with shapely is missing";
        m_poDir.reset(new voxatest::ScratchDir("zrz_sql"));
        ASSERT_TRUE(gdbtest::WriteSample(m_poDir->Dir(), m_oExp));
        m_poDS = gdbtest::Open(*m_poDir / "v10.gdb");
        ASSERT_NE(m_poDS, nullptr);
    }
};

}  // namespace

TEST_F(ZazoRuzoZERSQL, SpecialStatements)
{
    VOXADataset *poDS = m_poDS.get();
    const std::string osDef = SpecialAnswer(poDS, "GetLayerDefinition pts");
    EXPECT_NE(osDef.find("DEFeatureClassInfo"), std::string::npos);
    EXPECT_EQ(SpecialAnswer(poDS, "getlayermetadata pts"),
              "<metadata>pts doc</metadata>");
    EXPECT_EQ(SpecialAnswer(poDS, "GetLayerMetadata tbl"), "");
    EXPECT_EQ(SpecialAnswer(poDS, "GetLayerDefinition nosuch"), "(null)");
    // Private tables are found by name.
    EXPECT_EQ(SpecialAnswer(poDS, "GetLayerDefinition GDB_Items"), "");
    EXPECT_EQ(SpecialAnswer(poDS, "GetLayerSpatialIndexState pts"), "0");
    EXPECT_EQ(Optimized(poDS), "0");

    ResultSet oRes(poDS, "GetLayerMetadata pts");
    ASSERT_NE(oRes.m_poLayer, nullptr);
    EXPECT_STREQ(oRes.m_poLayer->GetName(), "LayerMetadata");
    EXPECT_STREQ(oRes.m_poLayer->GetLayerDefn()->GetFieldDefn(0)->GetNameRef(),
                 "FIELD_1");
    FeaturePtr poFirst(oRes.m_poLayer->GetNextFeature());
    ASSERT_NE(poFirst, nullptr);
    EXPECT_EQ(poFirst->GetFID(), 0);
    EXPECT_EQ(FeaturePtr(oRes.m_poLayer->GetNextFeature()), nullptr);
    oRes.m_poLayer->ResetReading();
    EXPECT_NE(FeaturePtr(oRes.m_poLayer->GetNextFeature()), nullptr);
    EXPECT_FALSE(oRes.m_poLayer->TestCapability("RandomRead"));
}

TEST_F(ZazoRuzoZERSQL, AggregatesOfIndexedFields)
{
    VOXADataset *poDS = m_poDS.get();
    {
        ReportCatcher oCatcher(DebugReports::Apart);
        ResultSet oRes(poDS, "SELECT MIN(ival), MAX(ival) FROM pts");
        ASSERT_NE(oRes.m_poLayer, nullptr);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                      oCatcher.m_aosDebug,
                      "Using optimized MIN/MAX/SUM/AVG/COUNT implementation"),
                  1);
        ZEKFeatureDefn *poDefn = oRes.m_poLayer->GetLayerDefn();
        ASSERT_EQ(poDefn->GetFieldCount(), 2);
        EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "MIN_ival");
        EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "MAX_ival");
        EXPECT_EQ(poDefn->GetFieldDefn(0)->GetType(), ZFTInteger);
        EXPECT_EQ(oRes.m_poLayer->GetFeatureCount(), 1);
        FeaturePtr poFeature(oRes.m_poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFieldAsInteger(0), atoi(m_oExp["min_ival"].c_str()));
        EXPECT_EQ(poFeature->GetFieldAsInteger(1), atoi(m_oExp["max_ival"].c_str()));
    }
    EXPECT_EQ(Optimized(poDS), "1");
    // A special statement leaves the flag alone.
    EXPECT_EQ(SpecialAnswer(poDS, "GetLayerDefinition pts").empty(), false);
    EXPECT_EQ(Optimized(poDS), "1");
    {
        ResultSet oRes(poDS, "SELECT SUM(rval), AVG(rval), COUNT(nul), "
                             "MAX(name), AVG(dt) FROM pts");
        ASSERT_NE(oRes.m_poLayer, nullptr);
        EXPECT_EQ(Optimized(poDS), "1");
        ZEKFeatureDefn *poDefn = oRes.m_poLayer->GetLayerDefn();
        ASSERT_EQ(poDefn->GetFieldCount(), 5);
        const char *const apszNames[] = {"SUM_rval", "AVG_rval", "COUNT_nul",
                                         "MAX_name", "AVG_dt"};
        const ZEKFieldType aeTypes[] = {ZFTReal, ZFTReal, ZFTInteger,
                                        ZFTString, ZFTDateTime};
        for (int i = 0; i < 5; i++)
        {
            EXPECT_STREQ(poDefn->GetFieldDefn(i)->GetNameRef(), apszNames[i]);
            EXPECT_EQ(poDefn->GetFieldDefn(i)->GetType(), aeTypes[i]);
        }
        FeaturePtr poFeature(oRes.m_poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_NEAR(poFeature->GetFieldAsDouble(0),
                    QOXAtof(m_oExp["sum_rval"].c_str()), 1e-9);
        EXPECT_NEAR(poFeature->GetFieldAsDouble(1),
                    QOXAtof(m_oExp["avg_rval"].c_str()), 1e-9);
        EXPECT_EQ(poFeature->GetFieldAsInteger(2),
                  atoi(m_oExp["count_nul"].c_str()));
        // Index keys of strings are padded with spaces to the key width.
        std::string osMaxName = poFeature->GetFieldAsString(3);
        osMaxName.erase(osMaxName.find_last_not_of(' ') + 1);
        EXPECT_EQ(osMaxName, m_oExp["max_name"]);
        ZEKField sExpected;
        ZazoRuzoZER::FileGDBDoubleDateToZEKDate(
            QOXAtof(m_oExp["avg_dt"].c_str()), &sExpected);
        const ZEKField *psGot = poFeature->GetRawFieldRef(4);
        EXPECT_EQ(psGot->Date.Year, sExpected.Date.Year);
        EXPECT_EQ(psGot->Date.Month, sExpected.Date.Month);
        EXPECT_EQ(psGot->Date.Day, sExpected.Date.Day);
        EXPECT_EQ(psGot->Date.Hour, sExpected.Date.Hour);
    }
    {
        // AVG over an empty index: a real field without value.
        ResultSet oRes(poDS, "SELECT AVG(v), COUNT(v) FROM empty");
        ASSERT_NE(oRes.m_poLayer, nullptr);
        EXPECT_EQ(Optimized(poDS), "1");
        FeaturePtr poFeature(oRes.m_poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(oRes.m_poLayer->GetLayerDefn()->GetFieldDefn(0)->GetType(),
                  ZFTReal);
        EXPECT_FALSE(poFeature->IsFieldSetAndNotNull(0));
        EXPECT_EQ(poFeature->GetFieldAsInteger(1), 0);
    }

    // What the indexes cannot answer goes to the generic SQL.
    struct Fallback
    {
        const char *pszSQL;
        int nFeatures;
    };
    const Fallback asFallbacks[] = {
        {"SELECT SUM(dt) FROM pts", 1},
        {"SELECT MIN(b) FROM pts", 1},
        {"SELECT MIN(ival) FROM pts WHERE b = 1", 1},
        {"SELECT COUNT(DISTINCT ival) FROM pts", 1},
        {"SELECT * FROM pts WHERE ival = 3", 3},
        {"SELECT DISTINCT ival FROM pts ORDER BY ival", 10},
        {"SELECT * FROM pts ORDER BY b", 29},
        {"SELECT * FROM pts ORDER BY nul", 29},
        {"SELECT * FROM pts WHERE ival <> 3 ORDER BY ival", 26},
        {"SELECT ival + 1 FROM pts ORDER BY ival", 29},
    };
    for (const auto &sCase : asFallbacks)
    {
        SCOPED_TRACE(sCase.pszSQL);
        ResultSet oRes(poDS, sCase.pszSQL);
        ASSERT_NE(oRes.m_poLayer, nullptr);
        EXPECT_EQ(Optimized(poDS), "0");
        EXPECT_EQ(ReadFIDs(oRes.m_poLayer).size(),
                  static_cast<size_t>(sCase.nFeatures));
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        ResultSet oRes(poDS, "SELECT FROM WHERE");
        EXPECT_EQ(oRes.m_poLayer, nullptr);
        EXPECT_FALSE(oCatcher.m_aosMsg.empty());
    }
    {
        gdbtest::ScopedOption oNoIndex("ZAZORUZOZER_USE_INDEX", "NO");
        ResultSet oRes(poDS, "SELECT MIN(ival) FROM pts");
        ASSERT_NE(oRes.m_poLayer, nullptr);
        EXPECT_EQ(Optimized(poDS), "0");
    }
}

TEST_F(ZazoRuzoZERSQL, SelectionsOrderedByIndex)
{
    VOXADataset *poDS = m_poDS.get();
    const auto anOrder = gdbtest::ParseFIDs(m_oExp.at("order_ival"));
    ASSERT_EQ(anOrder.size(), 29U);
    {
        ReportCatcher oCatcher(DebugReports::Apart);
        ResultSet oRes(poDS, "SELECT * FROM pts ORDER BY ival");
        ASSERT_NE(oRes.m_poLayer, nullptr);
        EXPECT_EQ(Optimized(poDS), "1");
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                      oCatcher.m_aosDebug, "Using ZEKZazoRuzoZERSimpleSQLLayer"),
                  1);
        ZEKLayer *poLayer = oRes.m_poLayer;
        EXPECT_EQ(poLayer->GetLayerDefn(),
                  poDS->GetLayerByName("pts")->GetLayerDefn());
        EXPECT_TRUE(poLayer->TestCapability("FastFeatureCount"));
        EXPECT_EQ(poLayer->GetFeatureCount(), 29);
        EXPECT_EQ(ReadFIDs(poLayer), anOrder);
        poLayer->ResetReading();
        EXPECT_EQ(ReadFIDs(poLayer), anOrder);
        EXPECT_STREQ(poLayer->GetFIDColumn(), "OBJECTID");
        ZEKEnvelope sEnv;
        EXPECT_EQ(poLayer->GetExtent(&sEnv), ZEKERR_NONE);
        EXPECT_EQ(sEnv.MaxX, 5);

        // Its own attribute filter applies on top.
        ASSERT_EQ(poLayer->SetAttributeFilter("b = 0"), ZEKERR_NONE);
        EXPECT_FALSE(poLayer->TestCapability("FastFeatureCount"));
        std::vector<VIntBig> anFiltered;
        for (VIntBig nFID : anOrder)
            if ((nFID - 1) % 3 == 0)
                anFiltered.push_back(nFID);
        poLayer->ResetReading();
        EXPECT_EQ(ReadFIDs(poLayer), anFiltered);
        EXPECT_EQ(poLayer->GetFeatureCount(),
                  static_cast<VIntBig>(anFiltered.size()));
    }
    {
        ResultSet oRes(poDS, "SELECT * FROM pts ORDER BY ival LIMIT 3 OFFSET 2");
        ASSERT_NE(oRes.m_poLayer, nullptr);
        EXPECT_EQ(Optimized(poDS), "1");
        EXPECT_EQ(oRes.m_poLayer->GetFeatureCount(), 3);
        EXPECT_EQ(ReadFIDs(oRes.m_poLayer),
                  std::vector<VIntBig>(anOrder.begin() + 2,
                                       anOrder.begin() + 5));
    }
    {
        ResultSet oRes(poDS, "SELECT * FROM pts ORDER BY ival OFFSET 40");
        ASSERT_NE(oRes.m_poLayer, nullptr);
        EXPECT_EQ(oRes.m_poLayer->GetFeatureCount(), 0);
        EXPECT_TRUE(ReadFIDs(oRes.m_poLayer).empty());
    }
    {
        ResultSet oRes(poDS,
                       "SELECT * FROM pts WHERE ival >= 5 ORDER BY ival");
        ASSERT_NE(oRes.m_poLayer, nullptr);
        EXPECT_EQ(Optimized(poDS), "1");
        EXPECT_EQ(ReadFIDs(oRes.m_poLayer),
                  gdbtest::ParseFIDs(m_oExp.at("order_ival_ge5")));
    }
    {
        // Chosen columns: a definition of its own, geometry kept.
        ResultSet oRes(poDS, "SELECT name, ival FROM pts ORDER BY ival DESC");
        ASSERT_NE(oRes.m_poLayer, nullptr);
        EXPECT_EQ(Optimized(poDS), "1");
        ZEKFeatureDefn *poDefn = oRes.m_poLayer->GetLayerDefn();
        ASSERT_EQ(poDefn->GetFieldCount(), 2);
        EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "name");
        EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "ival");
        ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
        EXPECT_STREQ(poDefn->GetGeomFieldDefn(0)->GetNameRef(), "SHAPE");
        std::vector<int> anValues;
        while (FeaturePtr poFeature{oRes.m_poLayer->GetNextFeature()})
        {
            anValues.push_back(poFeature->GetFieldAsInteger(1));
            EXPECT_EQ(poFeature->GetFieldAsInteger(1),
                      ((poFeature->GetFID() - 1) * 7) % 10);
            EXPECT_NE(poFeature->GetGeometryRef(), nullptr);
        }
        std::vector<int> anWant;
        for (VIntBig nFID : gdbtest::ParseFIDs(m_oExp.at("order_ival_desc")))
            anWant.push_back(static_cast<int>(((nFID - 1) * 7) % 10));
        EXPECT_EQ(anValues, anWant);
        FeaturePtr poByID(oRes.m_poLayer->GetFeature(4));
        ASSERT_NE(poByID, nullptr);
        EXPECT_EQ(poByID->GetFID(), 4);
        EXPECT_EQ(poByID->GetFieldAsInteger(1), 1);
    }
}
