// SQL statement helpers: quoting, unquoting, tokenising, integer and table
// queries, storage classes and the discovery of UNIQUE columns.
#include "sqlite_test_helpers.h"

#include <set>

using namespace sqlitetest;

namespace
{

struct TextCase
{
    const char *pszIn;
    const char *pszExpected;
};

TEST(SQLiteUtility, EscapeAndUnescape)
{
    EXPECT_EQ(SQLEscapeLiteral("it's"), "it''s");
    EXPECT_EQ(SQLEscapeName("a\"b"), "a\"\"b");
    EXPECT_EQ(SQLEscapeLiteral(""), "");
    EXPECT_EQ(SQLEscapeName(""), "");

    const TextCase asCases[] = {
        {"'it''s'", "it's"},          // doubled quote undoubled
        {"\"a\"\"b\"", "a\"b"},       // the same with double quotes
        {"'abc'def", "abc"},          // text after the closing quote ignored
        {"'abc", "abc"},              // no closing quote: to the end
        {"abc", "abc"},               // unquoted: unchanged
        {"'a\"b'", "a\"b"},           // the other quote kind is ordinary
        {"\"\"", ""},
    };
    for (const auto &sCase : asCases)
        EXPECT_EQ(SQLUnescape(sCase.pszIn), sCase.pszExpected) << sCase.pszIn;
}

TEST(SQLiteUtility, Tokenize)
{
    struct Case
    {
        const char *pszSQL;
        std::vector<std::string> aosTokens;
    };
    const Case asCases[] = {
        {"CREATE TABLE t (a INTEGER, \"b c\" TEXT)",
         {"CREATE", "TABLE", "t", "(", "a", "INTEGER", ",", "\"b c\"", "TEXT",
          ")"}},
        {"SELECT 'x  y' FROM t", {"SELECT", "'x  y'", "FROM", "t"}},
        // Characters glued in front of a quote are dropped.
        {"ab'cd' e", {"'cd'", "e"}},
        {"a    b", {"a", "b"}},
        {"a\tb c", {"a\tb", "c"}},
        {"'it''s'", {"'it''s'"}},
        {"x-y,z", {"x-y", ",", "z"}},
    };
    for (const auto &sCase : asCases)
    {
        char **papszTokens = SQLTokenize(sCase.pszSQL);
        std::vector<std::string> aosGot;
        for (int i = 0; papszTokens && papszTokens[i]; ++i)
            aosGot.push_back(papszTokens[i]);
        QSLDestroy(papszTokens);
        EXPECT_EQ(aosGot, sCase.aosTokens) << sCase.pszSQL;
    }
    EXPECT_EQ(SQLTokenize(""), nullptr);
}

TEST(SQLiteUtility, StorageClass)
{
    EXPECT_EQ(ZEKFieldTypeToSQLiteStorageClass(ZFTInteger), SQLITE_INTEGER);
    EXPECT_EQ(ZEKFieldTypeToSQLiteStorageClass(ZFTReal), SQLITE_FLOAT);
    EXPECT_EQ(ZEKFieldTypeToSQLiteStorageClass(ZFTString), SQLITE_TEXT);
    EXPECT_EQ(ZEKFieldTypeToSQLiteStorageClass(ZFTDate), SQLITE_TEXT);
    EXPECT_EQ(ZEKFieldTypeToSQLiteStorageClass(ZFTDateTime), SQLITE_TEXT);
    EXPECT_EQ(ZEKFieldTypeToSQLiteStorageClass(ZFTBinary), SQLITE_BLOB);
    EXPECT_EQ(ZEKFieldTypeToSQLiteStorageClass(ZFTInteger64), 0);
    EXPECT_EQ(ZEKFieldTypeToSQLiteStorageClass(ZFTTime), 0);
    EXPECT_EQ(ZEKFieldTypeToSQLiteStorageClass(ZFTStringList), 0);
}

class SQLiteMemDB : public ::testing::Test
{
  protected:
    sqlite3 *hDB = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &hDB), SQLITE_OK);
    }
    void TearDown() override
    {
        sqlite3_close(hDB);
    }
};

TEST_F(SQLiteMemDB, StatementsAndFailures)
{
    ErrorCatcher oErrors;
    EXPECT_EQ(SQLRunCommand(hDB, "CREATE TABLE t(a); INSERT INTO t VALUES "
                                 "(4294967298); INSERT INTO t VALUES (NULL)"),
              ZEKERR_NONE);
    EXPECT_EQ(SQLRunCommand(hDB, "NOT SQL"), ZEKERR_FAILURE);
    EXPECT_TRUE(oErrors.Has("sqlite3_exec(NOT SQL) failed: "));

    ZEKErrorCode eErr = ZEKERR_NONE;
    // Beyond 32 bits: the low 32 bits.
    EXPECT_EQ(SQLGetInteger(hDB, "SELECT a FROM t WHERE a IS NOT NULL", &eErr),
              2);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    EXPECT_EQ(SQLGetInteger64(hDB, "SELECT a FROM t WHERE a IS NOT NULL",
                              &eErr),
              4294967298LL);

    const size_t nBefore = oErrors.m_aosMsg.size();
    EXPECT_EQ(SQLGetInteger(hDB, "SELECT a FROM t WHERE 0", &eErr), 0);
    EXPECT_EQ(eErr, ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.m_aosMsg.size(), nBefore);  // no row is no error

    EXPECT_EQ(SQLGetInteger(hDB, "SELECT FROM", &eErr), 0);
    EXPECT_EQ(eErr, ZEKERR_FAILURE);
    EXPECT_TRUE(oErrors.Has("sqlite3_prepare_v2(SELECT FROM) failed: "));

    auto oResult = SQLQuery(hDB, "SELECT a, 'x' AS b FROM t ORDER BY a");
    ASSERT_TRUE(oResult);
    EXPECT_EQ(oResult->RowCount(), 2);
    EXPECT_EQ(oResult->ColCount(), 2);
    EXPECT_EQ(oResult->GetValue(0, 0), nullptr);
    EXPECT_EQ(oResult->GetValueAsInteger(0, 0), 0);
    EXPECT_STREQ(oResult->GetValue(1, 1), "x");
    oResult->LimitRowCount(1);
    EXPECT_EQ(oResult->RowCount(), 1);

    EXPECT_FALSE(SQLQuery(hDB, "SELECT * FROM missing"));
    EXPECT_TRUE(oErrors.Has("sqlite3_get_table(SELECT * FROM missing) failed"));
}

TEST_F(SQLiteMemDB, UniqueColumns)
{
    ASSERT_EQ(SQLRunCommand(
                  hDB,
                  "CREATE TABLE t(first_col INTEGER UNIQUE, \"Quoted\" TEXT "
                  "unique, plain TEXT, a INT, b INT, c INT, d INT, "
                  "UNIQUE(a, b));"
                  "CREATE UNIQUE INDEX idx_c ON t(c);"
                  "CREATE UNIQUE INDEX idx_ab ON t(a, d);"
                  "CREATE VIEW v AS SELECT * FROM t"),
              ZEKERR_NONE);
    const std::set<std::string> oExpected = {"FIRST_COL", "QUOTED", "C"};
    EXPECT_EQ(SQLListUniqueColumnsUpper(hDB, "t"), oExpected);
    EXPECT_EQ(SQLListUniqueColumnsUpper(hDB, "T"), oExpected);
    EXPECT_TRUE(SQLListUniqueColumnsUpper(hDB, "v").empty());

    ErrorCatcher oErrors;
    EXPECT_TRUE(SQLListUniqueColumnsUpper(hDB, "nothere").empty());
    EXPECT_TRUE(oErrors.Has("Cannot find table nothere"));
}

}  // namespace
