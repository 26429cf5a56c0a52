// ODBC sessions and statements against the real driver manager with the
// SQLite ODBC driver (skipped where that driver is not installed); the
// sqlite3 command-line tool checks what reached the database file.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_odbc.h"
#include "qox_odbc_priv.h"
#include "qox_string.h"

#include "test_qox_string_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using qox_string_test::Reports;

// The SQLite ODBC driver, where the distribution puts it.
std::string FindSQLiteODBCDriver()
{
    const char *const apszCandidates[] = {
        "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
        "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
        "/usr/lib64/libsqlite3odbc.so",
        "/usr/lib/odbc/libsqlite3odbc.so",
        "/usr/local/lib/libsqlite3odbc.so"};
    for (const char *pszPath : apszCandidates)
    {
        if (access(pszPath, R_OK) == 0)
            return pszPath;
    }
    return std::string();
}

bool HaveSQLite3CLI()
{
    return system("sqlite3 -version > /dev/null 2>&1") == 0;
}

// Runs one statement with the sqlite3 tool and returns its output.
std::string SQLite3(const std::string &osDB, const std::string &osSQL)
{
    const std::string osCommand =
        "sqlite3 '" + osDB + "' \"" + osSQL + "\" 2>&1";
    FILE *fp = popen(osCommand.c_str(), "r");
    if (fp == nullptr)
        return "(popen failed)";
    std::string osOut;
    char szBuf[256];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osOut.append(szBuf, nRead);
    pclose(fp);
    return osOut;
}

class TempDir
{
  public:
    TempDir()
    {
        std::string osTemplate =
            (std::filesystem::temp_directory_path() / "voxa_odbc_XXXXXX")
                .string();
        if (mkdtemp(&osTemplate[0]) != nullptr)
            m_osPath = osTemplate;
    }
    ~TempDir()
    {
        if (!m_osPath.empty())
        {
            std::error_code oError;
            std::filesystem::remove_all(m_osPath, oError);
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &Path() const
    {
        return m_osPath;
    }

  private:
    std::string m_osPath{};
};

/* ---------------------------------------------------------------------- */
/*      Without a driver                                                  */
/* ---------------------------------------------------------------------- */

TEST(QOXODBCStatement, BuildsCommandText)
{
    QOXODBCSession oSession;
    QOXODBCStatement oStmt(&oSession);
    EXPECT_EQ(oStmt.GetStatement(), nullptr);
    EXPECT_STREQ(oStmt.GetCommand(), "");

    // The suite runs under a comma-decimal locale: SQL still gets ".".
    oStmt.Append("SELECT ");
    oStmt.Append(2.5);
    oStmt.Append(", ");
    oStmt.Append(-42);
    oStmt.Append(" FROM t WHERE name = '");
    oStmt.AppendEscaped("O'Brien");
    oStmt.Append("' AND note = '");
    oStmt.AppendEscaped("''x'");
    oStmt.Append("'");
    EXPECT_STREQ(oStmt.GetCommand(),
                 "SELECT                      2.5, -42 FROM t WHERE name = "
                 "'O''Brien' AND note = '''''x'''");

    const std::string osBefore = oStmt.GetCommand();
    EXPECT_TRUE(oStmt.Appendf(" LIMIT %d OFFSET %.1f", 10, 0.5));
    EXPECT_EQ(std::string(oStmt.GetCommand()),
              osBefore + " LIMIT 10 OFFSET 0.5");

    // 7998 characters fit, 7999 and more do not.
    const std::string osFits(7998, 'a');
    const std::string osTooLong(7999, 'b');
    const std::string osWayTooLong(8000, 'c');
    oStmt.Clear();
    EXPECT_FALSE(oStmt.Appendf("%s", osTooLong.c_str()));
    EXPECT_FALSE(oStmt.Appendf("%s", osWayTooLong.c_str()));
    EXPECT_STREQ(oStmt.GetCommand(), "");
    EXPECT_TRUE(oStmt.Appendf("%s", osFits.c_str()));
    EXPECT_EQ(std::string(oStmt.GetCommand()), osFits);

    // Growing far past the first allocation keeps every piece.
    oStmt.Clear();
    std::string osExpected;
    for (int i = 0; i < 2000; ++i)
    {
        oStmt.Append(i);
        oStmt.Append(",");
        osExpected += std::to_string(i) + ",";
    }
    EXPECT_EQ(std::string(oStmt.GetCommand()), osExpected);

    // Without a statement handle nothing runs.
    EXPECT_FALSE(oStmt.ExecuteSQL("SELECT 1"));
    EXPECT_FALSE(oStmt.Fetch());
    EXPECT_FALSE(oStmt.GetColumns("t"));
    EXPECT_FALSE(oStmt.GetTables());
    EXPECT_FALSE(oStmt.GetPrimaryKeys("t"));
    EXPECT_EQ(oStmt.GetColCount(), 0);
    EXPECT_EQ(oStmt.GetColName(0), nullptr);
    EXPECT_STREQ(oStmt.GetColData(0, "dflt"), "dflt");
    EXPECT_TRUE(std::isnan(oStmt.GetColDataAsDouble(0)));
}

TEST(QOXODBCStatement, TypeNamesAndFetchTypes)
{
    const std::pair<int, const char *> aoNames[] = {
        {1, "CHAR"},      {2, "NUMERIC"},   {3, "DECIMAL"}, {4, "INTEGER"},
        {5, "SMALLINT"},  {6, "FLOAT"},     {7, "REAL"},    {8, "DOUBLE"},
        {9, "DATETIME"},  {12, "VARCHAR"},  {91, "DATE"},   {92, "TIME"},
        {93, "TIMESTAMP"}, {-5, "UNKNOWN:-5"}, {-9, "UNKNOWN:-9"},
        {0, "UNKNOWN:0"}};
    for (const auto &oCase : aoNames)
        EXPECT_EQ(QOXODBCStatement::GetTypeName(oCase.first),
                  std::string(oCase.second))
            << oCase.first;

    const std::pair<SQLSMALLINT, SQLSMALLINT> aoMappings[] = {
        {2, 2},     {3, 2},     {4, -16},   {5, -15},   {6, 8},
        {8, 8},     {7, 7},     {9, 9},     {91, 9},    {10, 10},
        {92, 10},   {11, 11},   {93, 11},   {-2, -2},   {-3, -2},
        {-4, -2},   {-151, -2}, {-11, -11}, {-8, -8},   {-9, -8},
        {-10, -8},  {-5, -25},  {1, 1},     {12, 1},    {-1, 1},
        {-7, 1},    {-6, 1},    {0, 1}};
    for (const auto &oCase : aoMappings)
        EXPECT_EQ(QOXODBCStatement::GetTypeMapping(oCase.first), oCase.second)
            << oCase.first;
}

TEST(QOXODBCStatement, WideTextPiecesBecomeUTF8)
{
    // Wide text as a driver of wide columns sends it: 16-bit units, with
    // a pair of surrogates for a character outside the basic plane.
    const uint16_t anUnits[] = {'h', 0xE9, 'l', 0x20AC, 0xD83D, 0xDE00, '!'};
    std::string osBytes(reinterpret_cast<const char *>(anUnits),
                        sizeof(anUnits));
    char *pszUTF8 = QOXODBCWideToUTF8(osBytes.data(), osBytes.size());
    ASSERT_NE(pszUTF8, nullptr);
    EXPECT_STREQ(pszUTF8, "h\xC3\xA9l\xE2\x82\xAC\xF0\x9F\x98\x80!");
    VUQFree(pszUTF8);

    // Piece lengths: a full buffer loses the terminator the driver wrote.
    std::vector<char> abyText(512, 'x');
    abyText[511] = '\0';
    EXPECT_EQ(QOXODBCChunkLength(abyText.data(), 512, 2000, SQL_C_CHAR), 511);
    EXPECT_EQ(QOXODBCChunkLength(abyText.data(), 512, SQL_NO_TOTAL,
                                 SQL_C_CHAR),
              511);
    EXPECT_EQ(QOXODBCChunkLength(abyText.data(), 512, 100, SQL_C_CHAR), 100);
    std::vector<char> abyWide(512, 'y');
    abyWide[510] = abyWide[511] = '\0';
    EXPECT_EQ(QOXODBCChunkLength(abyWide.data(), 512, 4000, SQL_C_WCHAR), 510);
    std::vector<char> abyBinary(512, '\0');
    EXPECT_EQ(QOXODBCChunkLength(abyBinary.data(), 512, 700, SQL_C_BINARY),
              512);
    EXPECT_EQ(QOXODBCChunkLength(abyBinary.data(), 512, 700, SQL_C_CHAR), 1);
}

TEST(QOXODBCSession, TransactionCallsWithoutConnection)
{
    QOXODBCSession oSession;
    EXPECT_EQ(oSession.GetConnection(), nullptr);
    EXPECT_EQ(oSession.GetEnvironment(), nullptr);
    EXPECT_FALSE(oSession.IsInTransaction());
    // Nothing open: nothing to roll back or commit.
    EXPECT_TRUE(oSession.RollbackTransaction());
    EXPECT_TRUE(oSession.CommitTransaction());
    EXPECT_TRUE(oSession.ClearTransaction());
    EXPECT_FALSE(oSession.BeginTransaction());
    EXPECT_FALSE(oSession.IsInTransaction());
    EXPECT_TRUE(oSession.CloseSession());

    EXPECT_FALSE(oSession.Failed(SQL_SUCCESS));
    EXPECT_FALSE(oSession.Failed(SQL_SUCCESS_WITH_INFO));
    EXPECT_TRUE(oSession.Failed(SQL_NO_DATA));
    EXPECT_TRUE(oSession.Failed(SQL_ERROR));
    EXPECT_STREQ(oSession.GetLastError(), "");
}

/* ---------------------------------------------------------------------- */
/*      Against the SQLite ODBC driver                                    */
/* ---------------------------------------------------------------------- */

class QOXODBCSQLite : public ::testing::Test
{
  protected:
    std::string m_osDriver{};
    TempDir m_oDir{};
    std::string m_osDB{};
    std::string m_osConnection{};
    QOXODBCSession m_oSession{};

    void SetUp() override
    {
        m_osDriver = FindSQLiteODBCDriver();
        if (m_osDriver.empty())
            GTEST_SKIP() << "SQLite ODBC driver not installed";
        if (!HaveSQLite3CLI())
            GTEST_SKIP() << "sqlite3 command-line tool not installed";
        ASSERT_FALSE(m_oDir.Path().empty());
        m_osDB = m_oDir.Path() + "/test.db";
        m_osConnection = "DRIVER=" + m_osDriver + ";Database=" + m_osDB;
        ASSERT_TRUE(m_oSession.EstablishSession(m_osConnection.c_str(),
                                                nullptr, nullptr))
            << m_oSession.GetLastError();
    }

    void Execute(const char *pszSQL)
    {
        QOXODBCStatement oStmt(&m_oSession);
        ASSERT_TRUE(oStmt.ExecuteSQL(pszSQL))
            << pszSQL << ": " << m_oSession.GetLastError();
    }
};

TEST_F(QOXODBCSQLite, ConnectionStringAndDataSourceNamePaths)
{
    {
        Reports oReports;
        QOXODBCSession oSession;
        const std::string osWithPassword =
            m_osConnection + ";PWD=hunter2-secret";
        EXPECT_TRUE(oSession.EstablishSession(osWithPassword.c_str(), nullptr,
                                              nullptr));
        EXPECT_NE(oSession.GetConnection(), nullptr);
        EXPECT_NE(oSession.GetEnvironment(), nullptr);
        EXPECT_TRUE(oSession.CloseSession());
        EXPECT_EQ(oSession.GetConnection(), nullptr);
        EXPECT_EQ(oReports.Count(QE_Debug, "SQLDriverConnect"), 1);
        EXPECT_EQ(oReports.Count(QE_Debug, "SQLDisconnect()"), 1);
        for (const auto &oReport : oReports.All())
            EXPECT_EQ(oReport.msg.find("hunter2"), std::string::npos)
                << oReport.msg;
    }
    {
        // No "=": a data-source name, with user and password. The driver
        // manager looks data sources up in (and creates) the user's file.
        const char *pszOldODBCINI = getenv("ODBCINI");
        const std::string osOldODBCINI(pszOldODBCINI ? pszOldODBCINI : "");
        setenv("ODBCINI", (m_oDir.Path() + "/odbc.ini").c_str(), 1);
        Reports oReports;
        QOXODBCSession oSession;
        EXPECT_FALSE(oSession.EstablishSession("voxa_no_such_dsn", "alice",
                                               "hunter2-secret"));
        if (pszOldODBCINI != nullptr)
            setenv("ODBCINI", osOldODBCINI.c_str(), 1);
        else
            unsetenv("ODBCINI");
        EXPECT_EQ(oSession.GetConnection(), nullptr);
        EXPECT_EQ(oReports.Count(QE_Debug, "SQLConnect(voxa_no_such_dsn)"), 1);
        EXPECT_EQ(oReports.Count(QE_Debug, "SQLConnect failed: "), 1);
        // The driver manager's diagnostics say why.
        EXPECT_NE(std::string(oSession.GetLastError()).find("[IM002]"),
                  std::string::npos)
            << oSession.GetLastError();
        for (const auto &oReport : oReports.All())
            EXPECT_EQ(oReport.msg.find("hunter2"), std::string::npos)
                << oReport.msg;
    }
    {
        // A template names the file through one "%s"; a stray conversion
        // in it is left alone.
        Reports oReports;
        QOXODBCSession oSession;
        const std::string osTemplate =
            "DRIVER=" + m_osDriver + ";Database=%s;Timeout=100%%";
        EXPECT_TRUE(oSession.ConnectToMsAccess(m_osDB.c_str(),
                                               osTemplate.c_str()));
        EXPECT_EQ(oReports.Count(QE_Debug, ("EstablishSession(" + m_osDB + ")")
                                               .c_str()),
                  1);
        QOXODBCStatement oStmt(&oSession);
        EXPECT_TRUE(oStmt.ExecuteSQL("SELECT 1"));

        QOXODBCSession oOther;
        const std::string osBad =
            "DRIVER=/nonexistent/libnothing.so;DBQ=%s;PWD=hunter2-secret %d";
        EXPECT_FALSE(oOther.ConnectToMsAccess("/data/file.mdb", osBad.c_str()));
        EXPECT_EQ(oReports.Count(QE_Failure, "Unable to initialize ODBC "
                                             "connection to DSN for "
                                             "/data/file.mdb,\n"),
                  1);
        for (const auto &oReport : oReports.All())
            EXPECT_EQ(oReport.msg.find("hunter2"), std::string::npos)
                << oReport.msg;
    }
    {
        // Without template: the four Access driver names, then a report.
        Reports oReports;
        QOXODBCSession oSession;
        EXPECT_FALSE(oSession.ConnectToMsAccess("/data/file.mdb", nullptr));
        EXPECT_EQ(oReports.Count(QE_Debug, "EstablishSession(/data/file.mdb)"),
                  4);
        EXPECT_EQ(oReports.Count(QE_Failure,
                                 "Unable to initialize ODBC connection to DSN "
                                 "for /data/file.mdb,\n"),
                  1);
    }
}

TEST_F(QOXODBCSQLite, FetchesEveryColumnType)
{
    Execute("CREATE TABLE every_type (i INTEGER, si SMALLINT, bi BIGINT, "
            "d DOUBLE, v VARCHAR(20), tx TEXT, bl BLOB, dt DATE, tm TIME, "
            "ts TIMESTAMP, n NUMERIC(10,2))");
    Execute("INSERT INTO every_type VALUES (-7, 12, 9007199254740993, 2.25, "
            "'caf\xC3\xA9', 'long text', X'00FF0041', '2024-02-29', "
            "'23:59:58', '2024-02-29 23:59:58', 12.5)");
    Execute("INSERT INTO every_type VALUES (NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, NULL, NULL)");

    QOXODBCStatement oStmt(&m_oSession);
    ASSERT_TRUE(oStmt.ExecuteSQL("SELECT * FROM every_type ORDER BY i DESC"));
    ASSERT_EQ(oStmt.GetColCount(), 11);

    struct Column
    {
        const char *pszName;
        short nType;
        const char *pszTypeName;
        const char *pszValue;
    };
    const Column asColumns[] = {
        {"i", SQL_INTEGER, "INTEGER", "-7"},
        {"si", SQL_SMALLINT, "SMALLINT", "12"},
        {"bi", SQL_BIGINT, "BIGINT", "9007199254740993"},
        {"d", SQL_DOUBLE, "DOUBLE", "2.25"},
        {"v", SQL_VARCHAR, "VARCHAR", "caf\xC3\xA9"},
        {"tx", SQL_LONGVARCHAR, "TEXT", "long text"},
        {"bl", SQL_BINARY, "BLOB", nullptr},
        {"dt", SQL_TYPE_DATE, "DATE", "2024-02-29"},
        {"tm", SQL_TYPE_TIME, "TIME", "23:59:58"},
        {"ts", SQL_TYPE_TIMESTAMP, "TIMESTAMP", "2024-02-29 23:59:58"},
        {"n", SQL_DOUBLE, "NUMERIC", "12.5"},
    };

    ASSERT_TRUE(oStmt.Fetch());
    for (int iCol = 0; iCol < 11; ++iCol)
    {
        const Column &sCol = asColumns[iCol];
        SCOPED_TRACE(sCol.pszName);
        EXPECT_STREQ(oStmt.GetColName(iCol), sCol.pszName);
        EXPECT_EQ(oStmt.GetColType(iCol), sCol.nType);
        EXPECT_STREQ(oStmt.GetColTypeName(iCol), sCol.pszTypeName);
        EXPECT_EQ(oStmt.GetColNullable(iCol), SQL_NULLABLE);
        if (sCol.pszValue != nullptr)
        {
            EXPECT_STREQ(oStmt.GetColData(iCol), sCol.pszValue);
            EXPECT_EQ(oStmt.GetColDataLength(iCol),
                      static_cast<int>(strlen(sCol.pszValue)));
        }
    }
    // Binary data keeps its NUL bytes and its length.
    ASSERT_EQ(oStmt.GetColDataLength(6), 4);
    EXPECT_EQ(memcmp(oStmt.GetColData(6), "\x00\xFF\x00\x41", 4), 0);
    EXPECT_EQ(oStmt.GetColSize(4), 20);

    // By name, ignoring case; unknown names and bad indexes.
    EXPECT_EQ(oStmt.GetColId("TX"), 5);
    EXPECT_EQ(oStmt.GetColId("nope"), -1);
    EXPECT_STREQ(oStmt.GetColData("Ts"), "2024-02-29 23:59:58");
    EXPECT_STREQ(oStmt.GetColData("nope", "dflt"), "dflt");
    for (int iBad : {-1, 11})
    {
        EXPECT_EQ(oStmt.GetColName(iBad), nullptr);
        EXPECT_EQ(oStmt.GetColTypeName(iBad), nullptr);
        EXPECT_EQ(oStmt.GetColColumnDef(iBad), nullptr);
        EXPECT_EQ(oStmt.GetColType(iBad), -1);
        EXPECT_EQ(oStmt.GetColSize(iBad), -1);
        EXPECT_EQ(oStmt.GetColPrecision(iBad), -1);
        EXPECT_EQ(oStmt.GetColNullable(iBad), -1);
        EXPECT_STREQ(oStmt.GetColData(iBad, "dflt"), "dflt");
        EXPECT_EQ(oStmt.GetColDataLength(iBad), 0);
    }

    // The row of NULLs.
    ASSERT_TRUE(oStmt.Fetch());
    for (int iCol = 0; iCol < 11; ++iCol)
    {
        EXPECT_EQ(oStmt.GetColData(iCol), nullptr) << iCol;
        EXPECT_STREQ(oStmt.GetColData(iCol, "NULL!"), "NULL!");
        EXPECT_EQ(oStmt.GetColDataLength(iCol), 0);
    }

    // Past the last row: FALSE without a report, plain or scrolled.
    Reports oReports;
    EXPECT_FALSE(oStmt.Fetch());
    EXPECT_FALSE(oStmt.Fetch(SQL_FETCH_NEXT, 1));
    EXPECT_EQ(oReports.Count(QE_Failure), 0);
    EXPECT_STREQ(m_oSession.GetLastError(), "");
}

TEST_F(QOXODBCSQLite, LongValuesArriveWholeThroughPieces)
{
    Execute("CREATE TABLE long_values (id INTEGER, tx TEXT, bl BLOB)");
    // Lengths around the 512-byte pieces the reader asks for.
    const int anLengths[] = {0, 1, 510, 511, 512, 513, 1023, 1024, 2000, 5000};
    for (int nLength : anLengths)
    {
        const std::string osSQL =
            QOXOPrintf("INSERT INTO long_values VALUES (%d, "
                       "substr(replace(hex(zeroblob(%d)), '00', 'ab'), 1, %d), "
                       "zeroblob(%d))",
                       nLength, nLength, nLength, nLength);
        Execute(osSQL.c_str());
    }
    // Multi-byte text across piece boundaries: 700 two-byte characters.
    std::string osAccents;
    for (int i = 0; i < 700; ++i)
        osAccents += "\xC3\xA9";
    Execute(("INSERT INTO long_values VALUES (-1, '" + osAccents +
             "', X'0102')")
                .c_str());

    QOXODBCStatement oStmt(&m_oSession);
    ASSERT_TRUE(oStmt.ExecuteSQL("SELECT id, tx, bl FROM long_values "
                                 "ORDER BY id"));
    ASSERT_TRUE(oStmt.Fetch());
    EXPECT_EQ(std::string(oStmt.GetColData(1)), osAccents);
    EXPECT_EQ(oStmt.GetColDataLength(1), 1400);
    for (int nLength : anLengths)
    {
        SCOPED_TRACE(nLength);
        ASSERT_TRUE(oStmt.Fetch());
        EXPECT_EQ(atoi(oStmt.GetColData(0)), nLength);
        ASSERT_EQ(oStmt.GetColDataLength(1), nLength);
        std::string osExpected;
        for (int i = 0; i < nLength; ++i)
            osExpected += (i % 2 == 0) ? 'a' : 'b';
        EXPECT_EQ(std::string(oStmt.GetColData(1, "(null)")), osExpected);
        ASSERT_EQ(oStmt.GetColDataLength(2), nLength);
        if (nLength > 0)
        {
            const std::string osBlob(oStmt.GetColData(2), nLength);
            EXPECT_EQ(osBlob, std::string(static_cast<size_t>(nLength), '\0'));
        }
        // Two NUL bytes end every value.
        if (oStmt.GetColData(1) != nullptr)
        {
            EXPECT_EQ(oStmt.GetColData(1)[nLength], '\0');
            EXPECT_EQ(oStmt.GetColData(1)[nLength + 1], '\0');
        }
    }
    EXPECT_FALSE(oStmt.Fetch());
}

TEST_F(QOXODBCSQLite, FloatsAsDoubles)
{
    Execute("CREATE TABLE measures (name TEXT, d DOUBLE, r REAL, f FLOAT)");
    // Values this driver passes on exactly (it prints six digits).
    Execute("INSERT INTO measures VALUES ('pi', 3.25, -0.125, 1e300)");
    Execute("INSERT INTO measures VALUES ('none', NULL, NULL, NULL)");

    QOXODBCStatement oStmt(&m_oSession,
                           QOXODBCStatement::FetchFloatsAsDouble);
    EXPECT_EQ(oStmt.Flags(), 1);
    ASSERT_TRUE(oStmt.ExecuteSQL("SELECT * FROM measures ORDER BY name DESC"));
    ASSERT_TRUE(oStmt.Fetch());
    EXPECT_EQ(oStmt.GetColDataAsDouble(1), 3.25);
    EXPECT_EQ(oStmt.GetColDataAsDouble("R"), -0.125);
    EXPECT_EQ(oStmt.GetColDataAsDouble("f"), 1e300);
    // Numbers are not text: the text getters give the default.
    EXPECT_STREQ(oStmt.GetColData(1, "dflt"), "dflt");
    EXPECT_EQ(oStmt.GetColDataLength(1), 0);
    // A text column has text and no number.
    EXPECT_STREQ(oStmt.GetColData(0), "pi");
    EXPECT_TRUE(std::isnan(oStmt.GetColDataAsDouble(0)));
    EXPECT_TRUE(std::isnan(oStmt.GetColDataAsDouble(4)));
    EXPECT_TRUE(std::isnan(oStmt.GetColDataAsDouble("nope")));

    ASSERT_TRUE(oStmt.Fetch());
    for (int iCol = 1; iCol < 4; ++iCol)
    {
        EXPECT_TRUE(std::isnan(oStmt.GetColDataAsDouble(iCol))) << iCol;
        EXPECT_STREQ(oStmt.GetColData(iCol, "dflt"), "dflt");
    }

    // Without the flag, numbers come as text and never as doubles.
    QOXODBCStatement oPlain(&m_oSession);
    ASSERT_TRUE(oPlain.ExecuteSQL("SELECT d FROM measures WHERE name = 'pi'"));
    ASSERT_TRUE(oPlain.Fetch());
    EXPECT_STREQ(oPlain.GetColData(0), "3.25");
    EXPECT_TRUE(std::isnan(oPlain.GetColDataAsDouble(0)));
}

TEST_F(QOXODBCSQLite, CatalogQueries)
{
    Execute("CREATE TABLE parcels (id INTEGER PRIMARY KEY, owner VARCHAR(40) "
            "NOT NULL DEFAULT 'unknown', area DOUBLE)");
    Execute("CREATE VIEW big_parcels AS SELECT * FROM parcels WHERE "
            "area > 1000");

    QOXODBCStatement oStmt(&m_oSession);
    ASSERT_TRUE(oStmt.GetTables());
    std::vector<std::pair<std::string, std::string>> aoTables;
    while (oStmt.Fetch())
        aoTables.emplace_back(oStmt.GetColData("TABLE_NAME", ""),
                              oStmt.GetColData("TABLE_TYPE", ""));
    std::sort(aoTables.begin(), aoTables.end());
    EXPECT_EQ(aoTables,
              (std::vector<std::pair<std::string, std::string>>{
                  {"big_parcels", "VIEW"}, {"parcels", "TABLE"}}));

    ASSERT_TRUE(oStmt.GetColumns("parcels"));
    ASSERT_EQ(oStmt.GetColCount(), 3);
    EXPECT_STREQ(oStmt.GetColName(0), "id");
    EXPECT_EQ(oStmt.GetColType(0), SQL_INTEGER);
    EXPECT_STREQ(oStmt.GetColName(1), "owner");
    EXPECT_EQ(oStmt.GetColType(1), SQL_VARCHAR);
    EXPECT_STREQ(oStmt.GetColTypeName(1), "VARCHAR(40)");
    EXPECT_EQ(oStmt.GetColSize(1), 40);
    EXPECT_EQ(oStmt.GetColNullable(1), 0);
    EXPECT_STREQ(oStmt.GetColColumnDef(1), "unknown");
    // This driver spells a missing default as NULL.
    EXPECT_STREQ(oStmt.GetColColumnDef(2), "NULL");
    EXPECT_EQ(oStmt.GetColNullable(2), 1);
    EXPECT_EQ(oStmt.GetColType(2), SQL_DOUBLE);

    ASSERT_TRUE(oStmt.GetPrimaryKeys("parcels"));
    ASSERT_TRUE(oStmt.Fetch());
    EXPECT_STREQ(oStmt.GetColData("COLUMN_NAME"), "id");
    EXPECT_STREQ(oStmt.GetColData("KEY_SEQ"), "1");
    EXPECT_FALSE(oStmt.Fetch());

    // The same statement goes back to plain SQL afterwards.
    ASSERT_TRUE(oStmt.ExecuteSQL("SELECT count(*) FROM parcels"));
    ASSERT_TRUE(oStmt.Fetch());
    EXPECT_STREQ(oStmt.GetColData(0), "0");
}

TEST_F(QOXODBCSQLite, CommitAndRollbackReachTheFileOrNot)
{
    Execute("CREATE TABLE ledger (id INTEGER, note TEXT)");

    // Committed work is in the file.
    ASSERT_TRUE(m_oSession.BeginTransaction());
    EXPECT_TRUE(m_oSession.IsInTransaction());
    Execute("INSERT INTO ledger VALUES (1, 'kept')");
    ASSERT_TRUE(m_oSession.CommitTransaction());
    EXPECT_FALSE(m_oSession.IsInTransaction());
    EXPECT_EQ(SQLite3(m_osDB, "SELECT id, note FROM ledger"), "1|kept\n");

    // Rolled-back work is not.
    ASSERT_TRUE(m_oSession.BeginTransaction());
    Execute("INSERT INTO ledger VALUES (2, 'dropped')");
    ASSERT_TRUE(m_oSession.RollbackTransaction());
    EXPECT_FALSE(m_oSession.IsInTransaction());
    EXPECT_EQ(SQLite3(m_osDB, "SELECT count(*) FROM ledger"), "1\n");
    EXPECT_TRUE(m_oSession.RollbackTransaction());

    // Back in auto-commit mode, each statement lands at once.
    Execute("INSERT INTO ledger VALUES (3, 'auto')");
    EXPECT_EQ(SQLite3(m_osDB, "SELECT count(*) FROM ledger"), "2\n");

    // An error inside a transaction rolls it back.
    ASSERT_TRUE(m_oSession.BeginTransaction());
    Execute("INSERT INTO ledger VALUES (4, 'lost')");
    {
        QOXODBCStatement oStmt(&m_oSession);
        EXPECT_FALSE(oStmt.ExecuteSQL("INSERT INTO no_such_table VALUES (1)"));
        EXPECT_NE(std::string(m_oSession.GetLastError()).find("no_such_table"),
                  std::string::npos)
            << m_oSession.GetLastError();
    }
    EXPECT_FALSE(m_oSession.IsInTransaction());
    EXPECT_EQ(SQLite3(m_osDB, "SELECT count(*) FROM ledger WHERE id = 4"),
              "0\n");

    // Rows affected, and an update that matches nothing is no failure.
    QOXODBCStatement oStmt(&m_oSession);
    ASSERT_TRUE(oStmt.ExecuteSQL("UPDATE ledger SET note = 'x' WHERE id < 4"));
    EXPECT_EQ(oStmt.GetRowCountAffected(), 2);
    EXPECT_EQ(oStmt.GetColCount(), 0);
    ASSERT_TRUE(oStmt.ExecuteSQL("UPDATE ledger SET note = 'y' WHERE id > 99"))
        << m_oSession.GetLastError();
    EXPECT_EQ(oStmt.GetRowCountAffected(), 0);
    EXPECT_EQ(SQLite3(m_osDB, "SELECT group_concat(note) FROM ledger"),
              "x,x\n");

    // A command built piece by piece runs as built, and again.
    oStmt.Clear();
    oStmt.Append("INSERT INTO ledger VALUES (");
    oStmt.Append(5);
    oStmt.Append(", '");
    oStmt.AppendEscaped("O'Brien");
    oStmt.Append("')");
    ASSERT_TRUE(oStmt.ExecuteSQL());
    ASSERT_TRUE(oStmt.ExecuteSQL());
    EXPECT_EQ(SQLite3(m_osDB, "SELECT note FROM ledger WHERE id = 5"),
              "O'Brien\nO'Brien\n");
}

TEST_F(QOXODBCSQLite, ClosingWithOpenTransactionWarnsAndKeepsNothing)
{
    Execute("CREATE TABLE pending (id INTEGER)");
    ASSERT_TRUE(m_oSession.BeginTransaction());
    Execute("INSERT INTO pending VALUES (1)");
    {
        Reports oReports;
        EXPECT_TRUE(m_oSession.CloseSession());
        EXPECT_EQ(oReports.Count(QE_Warning,
                                 "Closing session with active transactions."),
                  1);
    }
    EXPECT_EQ(m_oSession.GetConnection(), nullptr);
    EXPECT_EQ(SQLite3(m_osDB, "SELECT count(*) FROM pending"), "0\n");

    // The session connects again, in auto-commit mode.
    ASSERT_TRUE(m_oSession.EstablishSession(m_osConnection.c_str(), nullptr,
                                            nullptr));
    EXPECT_FALSE(m_oSession.IsInTransaction());
    Execute("INSERT INTO pending VALUES (2)");
    EXPECT_EQ(SQLite3(m_osDB, "SELECT id FROM pending"), "2\n");
}

TEST_F(QOXODBCSQLite, FailedStatementKeepsDiagnostics)
{
    QOXODBCStatement oStmt(&m_oSession);
    EXPECT_FALSE(oStmt.ExecuteSQL("SELEC 1"));
    const std::string osError = m_oSession.GetLastError();
    // "[state]message(native code)".
    EXPECT_EQ(osError.rfind('[', 0), 0u) << osError;
    EXPECT_NE(osError.find("syntax error"), std::string::npos) << osError;
    EXPECT_EQ(osError.back(), ')') << osError;

    // The next success clears it.
    EXPECT_TRUE(oStmt.ExecuteSQL("SELECT 1"));
    EXPECT_STREQ(m_oSession.GetLastError(), "");
}

TEST_F(QOXODBCSQLite, DumpResult)
{
    Execute("CREATE TABLE dumped (id INTEGER NOT NULL, name VARCHAR(10))");
    Execute("INSERT INTO dumped VALUES (1, 'one')");
    Execute("INSERT INTO dumped VALUES (2, NULL)");

    QOXODBCStatement oStmt(&m_oSession);
    ASSERT_TRUE(oStmt.ExecuteSQL("SELECT id, name FROM dumped ORDER BY id"));
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    oStmt.DumpResult(fp, TRUE);
    const long nSize = ftell(fp);
    rewind(fp);
    std::string osOut(static_cast<size_t>(nSize), '\0');
    ASSERT_EQ(fread(&osOut[0], 1, osOut.size(), fp), osOut.size());
    fclose(fp);
    EXPECT_EQ(osOut, "Column Definitions:\n"
                     "  0: id                        Size:   10 Type:INTEGER "
                     "NULLABLE\n"
                     "  1: name                      Size:   10 Type:VARCHAR "
                     "NULLABLE\n"
                     "\n"
                     "Record 0\n"
                     "  id: 1\n"
                     "  name: one\n"
                     "Record 1\n"
                     "  id: 2\n"
                     "  name: (null)\n");
}

/* ---------------------------------------------------------------------- */
/*      Driver installer                                                  */
/* ---------------------------------------------------------------------- */

std::string ReadTextFile(const std::string &osPath)
{
    std::ifstream oFile(osPath);
    std::stringstream oContent;
    oContent << oFile.rdbuf();
    return oContent.str();
}

// The driver manager remembers its system directory once it has looked it
// up, so each installer call runs in a fresh process of its own; the
// directories are handed to those processes through the environment.
TEST(QOXODBCDriverInstaller, InstallsIntoTheSystemDirectoryOrHome)
{
    const std::string osDriver = FindSQLiteODBCDriver();
    if (osDriver.empty())
        GTEST_SKIP() << "SQLite ODBC driver not installed";

    const char *const pszRootVar = "VOXA_TEST_ODBCINST_ROOT";
    std::unique_ptr<TempDir> poRoot;
    std::string osRoot;
    if (getenv(pszRootVar) != nullptr)
    {
        osRoot = getenv(pszRootVar);
    }
    else
    {
        poRoot = std::make_unique<TempDir>();
        osRoot = poRoot->Path();
        ASSERT_FALSE(osRoot.empty());
        ASSERT_EQ(mkdir((osRoot + "/sys").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((osRoot + "/home").c_str(), 0700), 0);
        setenv(pszRootVar, osRoot.c_str(), 1);
    }
    const std::string osSys = osRoot + "/sys";
    const std::string osHome = osRoot + "/home";
    const std::string osMissing = osRoot + "/missing";

    std::string osSpec("VoxaTestDriver");
    osSpec += '\0';
    osSpec += "Driver=" + osDriver;
    osSpec += '\0';
    osSpec += "Description=test";
    osSpec += '\0';
    osSpec += '\0';

    GTEST_FLAG_SET(death_test_style, "threadsafe");

    // The system directory takes it.
    EXPECT_EXIT(
        {
            setenv("ODBCSYSINI", osSys.c_str(), 1);
            QOXODBCDriverInstaller oInstaller;
            if (!oInstaller.InstallDriver(osSpec.c_str(), nullptr))
                exit(1);
            if (osSys != oInstaller.GetPathOut())
                exit(2);
            exit(oInstaller.GetUsageCount() == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_NE(ReadTextFile(osSys + "/odbcinst.ini")
                  .find("[VoxaTestDriver]\nDriver=" + osDriver),
              std::string::npos);

    EXPECT_EXIT(
        {
            setenv("ODBCSYSINI", osSys.c_str(), 1);
            QOXODBCDriverInstaller oInstaller;
            if (!oInstaller.RemoveDriver("VoxaTestDriver"))
                exit(1);
            exit(oInstaller.GetUsageCount() == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadTextFile(osSys + "/odbcinst.ini").find("VoxaTestDriver"),
              std::string::npos);

    // An unusable system directory: the driver goes to the home directory,
    // and ODBCSYSINI points there afterwards.
    EXPECT_EXIT(
        {
            setenv("ODBCSYSINI", osMissing.c_str(), 1);
            setenv("HOME", osHome.c_str(), 1);
            QOXODBCDriverInstaller oInstaller;
            if (!oInstaller.InstallDriver(osSpec.c_str(), nullptr))
                exit(1);
            if (osHome != oInstaller.GetPathOut())
                exit(2);
            const char *pszSysIni = getenv("ODBCSYSINI");
            exit(pszSysIni != nullptr && osHome == pszSysIni ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_NE(ReadTextFile(osHome + "/odbcinst.ini").find("[VoxaTestDriver]"),
              std::string::npos);

    // Nowhere to go: the installer's message is kept and ODBCSYSINI is as
    // it was.
    EXPECT_EXIT(
        {
            setenv("ODBCSYSINI", osMissing.c_str(), 1);
            setenv("HOME", (osMissing + "/home").c_str(), 1);
            QOXODBCDriverInstaller oInstaller;
            if (oInstaller.InstallDriver(osSpec.c_str(), nullptr))
                exit(1);
            if (oInstaller.GetLastError()[0] == '\0' ||
                oInstaller.GetLastErrorCode() == 0)
                exit(2);
            const char *pszSysIni = getenv("ODBCSYSINI");
            exit(pszSysIni != nullptr && osMissing == pszSysIni ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");

    // And with no ODBCSYSINI before, none after.
    EXPECT_EXIT(
        {
            unsetenv("ODBCSYSINI");
            setenv("HOME", (osMissing + "/home").c_str(), 1);
            QOXODBCDriverInstaller oInstaller;
            // The system-wide file may well be writable here: ask for a
            // driver the installer refuses instead.
            if (oInstaller.InstallDriver("\0\0", nullptr))
                exit(1);
            exit(getenv("ODBCSYSINI") == nullptr ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");

    if (poRoot != nullptr)
        unsetenv(pszRootVar);
}

TEST(QOXODBCDriverInstaller, StartsEmptyAndCopies)
{
    QOXODBCDriverInstaller oInstaller;
    EXPECT_STREQ(oInstaller.GetPathOut(), "");
    EXPECT_STREQ(oInstaller.GetLastError(), "");
    EXPECT_EQ(oInstaller.GetLastErrorCode(), 0u);
    EXPECT_EQ(oInstaller.GetUsageCount(), 0);
    QOXODBCDriverInstaller::InstallMdbToolsDriver();
    const QOXODBCDriverInstaller oCopy(oInstaller);
    EXPECT_STREQ(oCopy.GetPathOut(), "");
}

}  // namespace
