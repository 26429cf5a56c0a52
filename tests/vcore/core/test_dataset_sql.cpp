// The dataset's SQL entry: routing by dialect and first words, the schema
// statements run in place (ALTER TABLE, CREATE INDEX, DROP INDEX, DROP
// TABLE), the binding of SELECT statements to the dataset's layers and
// the flat interface.
#include "zek/sql/test_select_exec_support.h"

#include "voxa.h"
#include "zek_attrind.h"

#include <set>
#include <string>
#include <vector>

namespace
{

/* An index that is never searched: its presence is what counts. */
class EmptyIndex final : public ZEKAttrIndex
{
  public:
    VIntBig FindFirst(const ZEKField *) override
    {
        return -1;
    }
    VIntBig *FindAll(const ZEKField *, VIntBig *, int *, int *) override
    {
        return nullptr;
    }
    using ZEKAttrIndex::FindAll;
    ZEKErrorCode AddKey(const ZEKField *, VIntBig) override
    {
        return ZEKERR_NONE;
    }
    ZEKErrorCode RemoveKey(const ZEKField *, VIntBig) override
    {
        return ZEKERR_NONE;
    }
    ZEKErrorCode RemoveAllKeys() override
    {
        return ZEKERR_NONE;
    }
};

/* An attribute index set that records what it is asked. */
class RecordingIndexSet final : public ZEKLayerAttrIndex
{
    EmptyIndex m_oIndex{};

  public:
    std::set<int> oIndexed{};
    std::vector<std::string> aosCalls{};
    ZEKErrorCode eCreateResult = ZEKERR_NONE;

    ZEKErrorCode Attach(const char *, ZEKLayer *) override
    {
        return ZEKERR_NONE;
    }
    ZEKErrorCode CreateFieldIndex(int iField) override
    {
        aosCalls.push_back("create " + std::to_string(iField));
        if (eCreateResult == ZEKERR_NONE)
            oIndexed.insert(iField);
        return eCreateResult;
    }
    ZEKErrorCode DropFieldIndex(int iField) override
    {
        aosCalls.push_back("drop " + std::to_string(iField));
        oIndexed.erase(iField);
        return ZEKERR_NONE;
    }
    ZEKErrorCode IndexLayerFeatures(int iField) override
    {
        aosCalls.push_back("fill " + std::to_string(iField));
        return ZEKERR_NONE;
    }
    ZEKErrorCode AddFeatureToIndex(ZEKFeature *, int) override
    {
        return ZEKERR_NONE;
    }
    ZEKErrorCode RemoveFeatureFromIndex(ZEKFeature *) override
    {
        return ZEKERR_NONE;
    }
    ZEKAttrIndex *GetIndexOfField(int iField) override
    {
        return oIndexed.count(iField) ? &m_oIndex : nullptr;
    }
};

class DatasetSQLTest : public ::testing::Test
{
  protected:
    SqlTestDataset oDS{};
    SqlTestLayer *poRoads = nullptr;

    void SetUp() override
    {
        poRoads = oDS.AddLayer("roads", wkbLineString);
        const struct
        {
            const char *pszName;
            ZEKFieldType eType;
            int nWidth;
        } asFields[] = {
            {"name", ZFTString, 20},
            {"lanes", ZFTInteger, 5},
            {"code", ZFTInteger, 0},
        };
        for (const auto &sField : asFields)
        {
            ZEKFieldDefn oField(sField.pszName, sField.eType);
            oField.SetWidth(sField.nWidth);
            poRoads->CreateField(&oField);
        }
        oDS.AddLayer("towns");
    }

    /* Runs a statement that has no result. */
    void Run(const char *pszSQL)
    {
        EXPECT_EQ(oDS.ExecuteSQL(pszSQL, nullptr, nullptr), nullptr);
    }
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      ALTER TABLE                                                         */
/* ------------------------------------------------------------------------ */

TEST_F(DatasetSQLTest, AddColumn)
{
    struct Case
    {
        const char *pszSQL;
        const char *pszField;
        ZEKFieldType eType;
        int nWidth;
        int nPrecision;
        const char *pszWarning;
    };
    const Case asCases[] = {
        {"alter table roads add column width numeric(10, 2)", "width", ZFTReal,
         10, 2, nullptr},
        {"ALTER TABLE roads ADD c BIGINT", "c", ZFTString, 0, 0,
         "Unsupported column type 'BIGINT'. Defaulting to VARCHAR"},
        {"ALTER TABLE roads ADD COLUMN \"my col\" VARCHAR(30)", "my col",
         ZFTString, 30, 0, nullptr},
        {"ALTER TABLE ROADS ADD t timestamp", "t", ZFTDateTime, 0, 0, nullptr},
        {"ALTER TABLE roads ADD l integer[]", "l", ZFTIntegerList, 0, 0,
         nullptr},
        {"ALTER TABLE roads ADD d DOUBLE(-4)", "d", ZFTReal, 0, 0, nullptr},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszSQL);
        SqlReports oReports;
        Run(sCase.pszSQL);
        ZEKFeatureDefn *poDefn = poRoads->GetLayerDefn();
        const int iField = poDefn->GetFieldIndex(sCase.pszField);
        ASSERT_GE(iField, 0) << oReports.all();
        const ZEKFieldDefn *poField = poDefn->GetFieldDefn(iField);
        EXPECT_STREQ(poField->GetNameRef(), sCase.pszField);
        EXPECT_EQ(poField->GetType(), sCase.eType);
        EXPECT_EQ(poField->GetWidth(), sCase.nWidth);
        EXPECT_EQ(poField->GetPrecision(), sCase.nPrecision);
        if (sCase.pszWarning)
        {
            ASSERT_EQ(oReports.size(), 1u);
            EXPECT_EQ(oReports[0].type, QE_Warning);
            EXPECT_EQ(oReports[0].no, QOXE_Unsupported);
            EXPECT_EQ(oReports[0].msg, sCase.pszWarning);
        }
        else
        {
            EXPECT_EQ(oReports.size(), 0u) << oReports.all();
        }
    }
}

TEST_F(DatasetSQLTest, RenameDropAndAlterColumns)
{
    Run("ALTER TABLE roads RENAME name TO label");
    Run("ALTER TABLE roads RENAME COLUMN label TO title");
    ASSERT_EQ(poRoads->aoAlterCalls.size(), 2u);
    EXPECT_EQ(poRoads->aoAlterCalls[0].osName, "label");
    EXPECT_EQ(poRoads->aoAlterCalls[0].nFlags, 1);
    EXPECT_EQ(poRoads->aoAlterCalls[0].eType, ZFTString);
    EXPECT_EQ(poRoads->aoAlterCalls[0].nWidth, 20);
    EXPECT_EQ(poRoads->GetLayerDefn()->GetFieldIndex("title"), 0);

    /* Integer of width 5 to INTEGER: only the width changes. */
    poRoads->aoAlterCalls.clear();
    Run("ALTER TABLE roads ALTER lanes TYPE INTEGER");
    ASSERT_EQ(poRoads->aoAlterCalls.size(), 1u);
    EXPECT_EQ(poRoads->aoAlterCalls[0].nFlags, 4);
    EXPECT_EQ(poRoads->aoAlterCalls[0].nWidth, 0);
    EXPECT_EQ(poRoads->aoAlterCalls[0].eType, ZFTInteger);

    /* Nothing to change: the layer is not called. */
    poRoads->aoAlterCalls.clear();
    Run("ALTER TABLE roads ALTER code TYPE integer");
    EXPECT_TRUE(poRoads->aoAlterCalls.empty());

    Run("ALTER TABLE roads ALTER COLUMN code TYPE numeric(12,3)");
    ASSERT_EQ(poRoads->aoAlterCalls.size(), 1u);
    EXPECT_EQ(poRoads->aoAlterCalls[0].nFlags, 2 | 4);
    EXPECT_EQ(poRoads->aoAlterCalls[0].eType, ZFTReal);
    EXPECT_EQ(poRoads->aoAlterCalls[0].nWidth, 12);
    EXPECT_EQ(poRoads->aoAlterCalls[0].nPrecision, 3);

    Run("ALTER TABLE roads DROP COLUMN code");
    Run("ALTER TABLE roads DROP lanes");
    EXPECT_EQ(poRoads->GetLayerDefn()->GetFieldCount(), 1);

    Run("ALTER TABLE roads RENAME TO streets");
    EXPECT_STREQ(poRoads->GetName(), "streets");
    EXPECT_EQ(oDS.GetLayerByName("roads"), nullptr);
}

TEST_F(DatasetSQLTest, AlterTableFailures)
{
    struct Case
    {
        const char *pszSQL;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"ALTER TABLE nosuch ADD x INTEGER",
         "ALTER TABLE nosuch ADD x INTEGER failed, no such layer as "
         "`nosuch'."},
        {"ALTER TABLE roads DROP nosuch",
         "ALTER TABLE roads DROP nosuch failed, no such field as `nosuch'."},
        {"ALTER TABLE roads RENAME nosuch TO x",
         "ALTER TABLE roads RENAME nosuch TO x failed, no such field as "
         "`nosuch'."},
        {"ALTER TABLE roads ALTER nosuch TYPE real",
         "ALTER TABLE roads ALTER nosuch TYPE real failed, no such field as "
         "`nosuch'."},
        {"ALTER TABLE roads ADD x",
         "Syntax error in ALTER TABLE ADD COLUMN command.\nWas 'ALTER TABLE "
         "roads ADD x'\nShould be of form 'ALTER TABLE <layername> ADD "
         "[COLUMN] <columnname> <columntype>'"},
        {"ALTER TABLE roads DROP COLUMN a b",
         "Syntax error in ALTER TABLE DROP COLUMN command.\nWas 'ALTER TABLE "
         "roads DROP COLUMN a b'\nShould be of form 'ALTER TABLE "
         "<layername> DROP [COLUMN] <columnname>'"},
        {"ALTER TABLE roads RENAME a b c",
         "Syntax error in ALTER TABLE RENAME COLUMN command.\nWas 'ALTER "
         "TABLE roads RENAME a b c'\nShould be of form 'ALTER TABLE "
         "<layername> RENAME [COLUMN] <columnname> TO <newname>'"},
        {"ALTER TABLE roads ALTER a real",
         "Syntax error in ALTER TABLE ALTER COLUMN command.\nWas 'ALTER "
         "TABLE roads ALTER a real'\nShould be of form 'ALTER TABLE "
         "<layername> ALTER [COLUMN] <columnname> TYPE <columntype>'"},
        {"ALTER TABLE roads", "Unsupported ALTER TABLE command : ALTER TABLE "
                              "roads"},
        {"ALTER TABLE roads SHRINK a",
         "Unsupported ALTER TABLE command : ALTER TABLE roads SHRINK a"},
        {"ALTER TABLE nosuch RENAME TO x", "Invalid layer name"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszSQL);
        SqlReports oReports;
        Run(sCase.pszSQL);
        ASSERT_EQ(oReports.size(), 1u) << oReports.all();
        EXPECT_EQ(oReports[0].type, QE_Failure);
        EXPECT_EQ(oReports[0].no, QOXE_Generic);
        EXPECT_EQ(oReports[0].msg, sCase.pszMessage);
    }
    EXPECT_EQ(poRoads->GetLayerDefn()->GetFieldCount(), 3);
    EXPECT_TRUE(poRoads->aoAlterCalls.empty());
}

/* ------------------------------------------------------------------------ */
/*      Indexes and DROP TABLE                                              */
/* ------------------------------------------------------------------------ */

TEST_F(DatasetSQLTest, CreateAndDropIndexes)
{
    auto *poIndexes = new RecordingIndexSet();
    poRoads->SetIndexSet(poIndexes);

    Run("CREATE INDEX ON roads USING lanes");
    Run("create index on ROADS using \"name\"");
    EXPECT_EQ(poIndexes->aosCalls,
              (std::vector<std::string>{"create 1", "fill 1", "create 0",
                                        "fill 0"}));

    poIndexes->aosCalls.clear();
    Run("DROP INDEX ON roads USING name");
    EXPECT_EQ(poIndexes->aosCalls, std::vector<std::string>{"drop 0"});
    Run("DROP INDEX ON roads");
    EXPECT_EQ(poIndexes->aosCalls,
              (std::vector<std::string>{"drop 0", "drop 1"}));
    EXPECT_TRUE(poIndexes->oIndexed.empty());

    /* A creation that fails silently is reported; one with its own
     * message is not reported again. */
    poIndexes->eCreateResult = ZEKERR_FAILURE;
    {
        SqlReports oReports;
        Run("CREATE INDEX ON roads USING code");
        ASSERT_EQ(oReports.size(), 1u);
        EXPECT_EQ(oReports[0].msg,
                  "Cannot 'CREATE INDEX ON roads USING code'");
    }
}

TEST_F(DatasetSQLTest, IndexStatementFailures)
{
    poRoads->SetIndexSet(new RecordingIndexSet());
    struct Case
    {
        const char *pszSQL;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"CREATE INDEX ON roads USING nosuch",
         "`CREATE INDEX ON roads USING nosuch' failed, field not found."},
        {"CREATE INDEX ON nosuch USING name",
         "CREATE INDEX ON failed, no such layer as `nosuch'."},
        {"CREATE INDEX ON towns USING name",
         "CREATE INDEX ON not supported by this driver."},
        {"CREATE INDEX roads ON name",
         "Syntax error in CREATE INDEX command.\nWas 'CREATE INDEX roads ON "
         "name'\nShould be of form 'CREATE INDEX ON <table> USING <field>'"},
        {"DROP INDEX ON roads USING nosuch",
         "`DROP INDEX ON roads USING nosuch' failed, field not found."},
        {"DROP INDEX ON nosuch",
         "DROP INDEX ON failed, no such layer as `nosuch'."},
        {"DROP INDEX ON towns", "Indexes not supported by this driver."},
        {"DROP INDEX roads",
         "Syntax error in DROP INDEX command.\nWas 'DROP INDEX roads'\nShould "
         "be of form 'DROP INDEX ON <table> [USING <field>]'"},
        {"DROP TABLE nosuch", "DROP TABLE failed, no such layer as `nosuch'."},
        {"DROP TABLE a b",
         "Syntax error in DROP TABLE command.\nWas 'DROP TABLE a b'\nShould "
         "be of form 'DROP TABLE <table>'"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszSQL);
        SqlReports oReports;
        Run(sCase.pszSQL);
        ASSERT_EQ(oReports.size(), 1u) << oReports.all();
        EXPECT_EQ(oReports[0].type, QE_Failure);
        EXPECT_EQ(oReports[0].msg, sCase.pszMessage);
    }
    EXPECT_EQ(oDS.GetLayerCount(), 2);
}

TEST_F(DatasetSQLTest, DropTableIgnoresCase)
{
    Run("DROP TABLE TOWNS");
    EXPECT_EQ(oDS.aosDeleted, std::vector<std::string>{"towns"});
    EXPECT_EQ(oDS.GetLayerCount(), 1);
}

/* ------------------------------------------------------------------------ */
/*      SELECT binding, dialects and UNION ALL                              */
/* ------------------------------------------------------------------------ */

TEST_F(DatasetSQLTest, DialectRouting)
{
    const struct
    {
        const char *pszDialect;
        int bGeneric;
    } asDialects[] = {{"ZEKSQL", TRUE}, {"zeksql", TRUE}, {"SQLite", TRUE},
                      {"sqlite", TRUE}, {"SQLITE", TRUE}, {"PostgreSQL", FALSE},
                      {"", FALSE},      {nullptr, FALSE}};
    for (const auto &sCase : asDialects)
        EXPECT_EQ(VOXADataset::IsGenericSQLDialect(sCase.pszDialect),
                  sCase.bGeneric)
            << (sCase.pszDialect ? sCase.pszDialect : "(null)");

    /* The SQLite dialect runs over the layers of any dataset. */
    for (const char *pszDialect : {"sqlite", "SQLite"})
    {
        ZEKLayer *poResult =
            oDS.ExecuteSQL("SELECT name, lanes FROM roads", nullptr, pszDialect);
        ASSERT_NE(poResult, nullptr) << pszDialect;
        EXPECT_EQ(poResult->GetLayerDefn()->GetFieldCount(), 2);
        EXPECT_EQ(poResult->GetLayerDefn()->GetFieldIndex("lanes"), 1);
        oDS.ReleaseResultSet(poResult);
        /* Schema statements in that dialect go to the SQLite engine too:
         * they never delete the dataset's layers. */
        EXPECT_EQ(oDS.ExecuteSQL("DROP TABLE towns", nullptr, pszDialect),
                  nullptr);
        EXPECT_EQ(oDS.GetLayerCount(), 2);
    }

    for (const char *pszDialect :
         {"ZEKSQL", "", static_cast<const char *>(nullptr)})
    {
        SqlResult oResult(&oDS, "SELECT name FROM roads", pszDialect);
        EXPECT_TRUE(oResult);
    }
}

TEST_F(DatasetSQLTest, SelectBindingFailures)
{
    struct Case
    {
        const char *pszSQL;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"SELECT * FROM nosuch",
         "SELECT from table nosuch failed, no such table/featureclass."},
        {"SELECT r.name FROM roads r JOIN nosuch n ON r.code = n.code",
         "SELECT from table nosuch failed, no such table/featureclass."},
        {"SELECT nosuch FROM roads", "Unrecognized field name nosuch."},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszSQL);
        SqlReports oReports;
        EXPECT_EQ(oDS.ExecuteSQL(sCase.pszSQL, nullptr, nullptr), nullptr);
        EXPECT_TRUE(oReports.contains(sCase.pszMessage)) << oReports.all();
    }

    /* A syntax error fails in the parser. */
    SqlReports oReports;
    EXPECT_EQ(oDS.ExecuteSQL("SELEKT * FROM roads", nullptr, nullptr),
              nullptr);
    EXPECT_GE(oReports.size(), 1u);
}

TEST_F(DatasetSQLTest, JoinOnUnopenableSecondaryDatasource)
{
    SqlReports oReports;
    EXPECT_EQ(oDS.ExecuteSQL("SELECT * FROM roads r JOIN "
                             "'/vuqmem/sql_missing.dat'.other o ON r.code = "
                             "o.code",
                             nullptr, nullptr),
              nullptr);
    ASSERT_GE(oReports.size(), 1u);
    /* The open road may already have said why; otherwise the JOIN says
     * it. */
    if (oReports.size() == 1 &&
        oReports[0].msg.find("JOIN") != std::string::npos)
    {
        EXPECT_EQ(oReports[0].msg,
                  "Unable to open secondary datasource "
                  "`/vuqmem/sql_missing.dat' required by JOIN.");
    }
}

TEST_F(DatasetSQLTest, FidColumnAndSpecialFieldsAreSelectable)
{
    for (int i = 0; i < 3; i++)
    {
        ZEKFeature oFeature(poRoads->GetLayerDefn());
        oFeature.SetField(0, QOXOPrintf("r%d", i).c_str());
        oFeature.SetStyleString(i == 1 ? "PEN(c:#FF0000)" : nullptr);
        poRoads->CreateFeature(&oFeature);
    }
    SqlResult oResult(&oDS, "SELECT FID, ZEK_STYLE, name FROM roads WHERE "
                            "FID > 0 ORDER BY FID DESC");
    ASSERT_TRUE(oResult);
    ZEKFeatureDefn *poDefn = oResult->GetLayerDefn();
    EXPECT_EQ(poDefn->GetFieldDefn(0)->GetType(), ZFTInteger);
    EXPECT_EQ(poDefn->GetFieldDefn(1)->GetType(), ZFTString);
    ZEKFeatureUniquePtr poFirst(oResult->GetNextFeature());
    ASSERT_TRUE(poFirst);
    EXPECT_EQ(poFirst->GetFieldAsInteger(0), 2);
    EXPECT_STREQ(poFirst->GetFieldAsString(2), "r2");
    ZEKFeatureUniquePtr poSecond(oResult->GetNextFeature());
    ASSERT_TRUE(poSecond);
    EXPECT_STREQ(poSecond->GetFieldAsString(1), "PEN(c:#FF0000)");
    EXPECT_FALSE(ZEKFeatureUniquePtr(oResult->GetNextFeature()));

    /* 64-bit identifiers are announced by the layer. */
    poRoads->SetMetadataItem("ZLMD_FID64", "yes");
    SqlResult oFID64(&oDS, "SELECT FID FROM roads");
    ASSERT_TRUE(oFID64);
    EXPECT_EQ(oFID64->GetLayerDefn()->GetFieldDefn(0)->GetType(),
              ZFTInteger64);
}

TEST_F(DatasetSQLTest, UnionAllReadsEachSelectInTurn)
{
    for (const char *pszName : {"a", "b"})
    {
        ZEKFeature oFeature(poRoads->GetLayerDefn());
        oFeature.SetField(0, pszName);
        poRoads->CreateFeature(&oFeature);
    }
    SqlResult oResult(&oDS, "SELECT name FROM roads WHERE name = 'b' UNION "
                            "ALL SELECT name FROM roads");
    ASSERT_TRUE(oResult);
    EXPECT_STREQ(oResult->GetName(), "SELECT");
    std::vector<std::string> aosNames;
    while (true)
    {
        ZEKFeatureUniquePtr poFeature(oResult->GetNextFeature());
        if (!poFeature)
            break;
        aosNames.push_back(poFeature->GetFieldAsString("name"));
    }
    EXPECT_EQ(aosNames, (std::vector<std::string>{"b", "a", "b"}));

    SqlReports oReports;
    EXPECT_EQ(oDS.ExecuteSQL("SELECT name FROM roads UNION ALL SELECT x FROM "
                             "roads",
                             nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(oReports.contains("x")) << oReports.all();
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

TEST_F(DatasetSQLTest, FlatInterface)
{
    VOXADatasetH hDS = VOXADataset::ToHandle(&oDS);
    ZEKLayerH hLayer =
        VOXADatasetExecuteSQL(hDS, "SELECT name FROM roads", nullptr, nullptr);
    ASSERT_NE(hLayer, nullptr);
    EXPECT_STREQ(ZEKLayer::FromHandle(hLayer)->GetName(), "roads");
    VOXADatasetReleaseResultSet(hDS, hLayer);
    VOXADatasetReleaseResultSet(hDS, nullptr);

    {
        SqlReports oReports;
        EXPECT_EQ(VOXADatasetAbortSQL(hDS), ZEKERR_UNSUPPORTED_OPERATION);
        ASSERT_EQ(oReports.size(), 1u);
        EXPECT_EQ(oReports[0].no, QOXE_Unsupported);
        EXPECT_EQ(oReports[0].msg,
                  "AbortSQL is not supported for this driver.");
    }

    SqlReports oReports;
    EXPECT_EQ(VOXADatasetExecuteSQL(nullptr, "SELECT 1", nullptr, nullptr),
              nullptr);
    VOXADatasetReleaseResultSet(nullptr, nullptr);
    EXPECT_EQ(VOXADatasetAbortSQL(nullptr), ZEKERR_FAILURE);
    ASSERT_EQ(oReports.size(), 3u);
    EXPECT_EQ(oReports[0].msg,
              "Pointer 'hDS' is NULL in 'VOXADatasetExecuteSQL'.\n");
    EXPECT_EQ(oReports[2].msg,
              "Pointer 'hDS' is NULL in 'VOXADatasetAbortSQL'.\n");
}
