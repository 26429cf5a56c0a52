/*
 * qox_odbc.h: sessions and statements over the platform's ODBC 3 driver
 * manager, and registration of ODBC drivers through the installer library
 * (loaded the first time it is needed).
 *
 * Failures are kept as the session's last-error text; operations return
 * FALSE and leave reporting to their caller, except Fetch, ConnectToMsAccess
 * and CloseSession, which report themselves.
 */
#ifndef QOX_ODBC_H_INCLUDED
#define QOX_ODBC_H_INCLUDED

#include "qox_port.h"
#include "qox_string.h"

#ifdef __cplusplus

#include <sql.h>
#include <sqlext.h>

#include <string>

/* The installer's header is not included here: it defines BOOL as a macro,
 * which would leak into every file that includes this one. */
#ifndef ODBC_INSTALL_COMPLETE
#define ODBC_INSTALL_COMPLETE 2
#endif

/** Registers and removes ODBC drivers. */
class QOX_DLL QOXODBCDriverInstaller
{
    char m_szPathOut[256];
    char m_szError[SQL_MAX_MESSAGE_LENGTH];
    DWORD m_nErrorCode;
    DWORD m_nUsageCount;

    static bool FindMdbToolsDriverLib(QOXString &osDriverFile);
    static bool LibraryExists(const QOXString &osPath);

  public:
    QOXODBCDriverInstaller();

    /** Installs a driver described by pszDriver (the name, then
     * "keyword=value" entries, each ended by a NUL byte, the whole ended by
     * a second NUL byte). When the system location refuses it, tries again
     * in the user's home directory. pszPathIn is not used. TRUE on success,
     * else FALSE with the installer's first error kept. */
    int InstallDriver(const char *pszDriver, const char *pszPathIn,
                      WORD fRequest = ODBC_INSTALL_COMPLETE);

    /** Nothing to install on this platform. */
    static void InstallMdbToolsDriver();

    /** Removes a driver (and its data sources with fRemoveDSN). TRUE on
     * success, else FALSE with the installer's first error kept. */
    int RemoveDriver(const char *pszDriverName, int fRemoveDSN = FALSE);

    /** Usage count left by the last install or removal. */
    int GetUsageCount() const
    {
        return static_cast<int>(m_nUsageCount);
    }
    /** Where the installer put the driver; owned by the object. */
    const char *GetPathOut() const
    {
        return m_szPathOut;
    }
    /** The installer's message of the last failure; owned by the object. */
    const char *GetLastError() const
    {
        return m_szError;
    }
    DWORD GetLastErrorCode() const
    {
        return m_nErrorCode;
    }
};

/** One ODBC connection with its environment and transaction state. */
class QOX_DLL QOXODBCSession
{
    std::string m_osLastError{};
    HENV m_hEnv = nullptr;
    HDBC m_hDBC = nullptr;
    int m_bInTransaction = FALSE;
    int m_bAutoCommit = TRUE;

  public:
    QOXODBCSession();
    ~QOXODBCSession();

    QOXODBCSession(const QOXODBCSession &) = delete;
    QOXODBCSession &operator=(const QOXODBCSession &) = delete;

    /** Connects with a connection string when pszDSN holds "=", else with
     * a data-source name, user and password (null: empty). Closes any open
     * connection first. TRUE on success; else FALSE with the diagnostics in
     * GetLastError(). */
    int EstablishSession(const char *pszDSN, const char *pszUserid,
                         const char *pszPassword);
    /** Connects to an Access database: through pszConnectionTemplate (one
     * "%s" for the file) when given, else through the usual Access driver
     * names. Reports and returns false when nothing connects. */
    bool ConnectToMsAccess(const char *pszName,
                           const char *pszConnectionTemplate);
    /** The diagnostics of the last failed call, empty after a successful
     * one; owned by the session, valid until its next ODBC call. */
    const char *GetLastError();

    /** Disconnects and frees the handles, warning when a transaction is
     * still open. Always TRUE. */
    int CloseSession();

    /** Turns auto-commit off; FALSE when the attribute cannot be read or
     * set. */
    int BeginTransaction();
    /** Commits an open transaction; FALSE only when the commit fails. */
    int CommitTransaction();
    /** Rolls an open transaction back and tells whether that worked; TRUE
     * when none was open. */
    int RollbackTransaction();
    /** Puts the connection back into auto-commit mode. */
    int ClearTransaction();
    int IsInTransaction()
    {
        return m_bInTransaction;
    }

    /** Collects the diagnostics of a failed call (any code but 0 and 1) for
     * hStmt into the last error, rolling back an open transaction on an
     * error (-1). TRUE when nRetCode is a failure. */
    int Failed(int nRetCode, HSTMT hStmt = nullptr);

    HDBC GetConnection()
    {
        return m_hDBC;
    }
    HENV GetEnvironment()
    {
        return m_hEnv;
    }
};

/** One statement on a session: SQL text built piece by piece, execution or
 * catalog queries, and rows fetched as text. Destroy it before its
 * session. */
class QOX_DLL QOXODBCStatement
{
  public:
    /** Flags of the constructor. */
    enum Flag
    {
        /** Read float, real and double columns as numbers, for
         * GetColDataAsDouble, instead of as text. */
        FetchFloatsAsDouble = 0x1,
        /** Same value, under the name some callers use. */
        FloatColumnsAsDouble = FetchFloatsAsDouble
    };

  private:
    int m_nFlags = 0;
    QOXODBCSession *m_poSession = nullptr;
    HSTMT m_hStmt = nullptr;

    SQLSMALLINT m_nColCount = 0;
    char **m_papszColNames = nullptr;
    SQLSMALLINT *m_panColType = nullptr;
    char **m_papszColTypeNames = nullptr;
    SQLULEN *m_panColSize = nullptr;
    SQLSMALLINT *m_panColPrecision = nullptr;
    SQLSMALLINT *m_panColNullable = nullptr;
    char **m_papszColColumnDef = nullptr;

    char **m_papszColValues = nullptr;
    SQLLEN *m_panColValueLengths = nullptr;
    double *m_padColValuesAsDouble = nullptr;

    char *m_pszStatement = nullptr;
    size_t m_nStatementMax = 0;
    size_t m_nStatementLen = 0;

    int Failed(int nRetCode);
    int CollectResultsInfo();
    void FreeColumnDescriptions();
    void AppendBytes(const char *pszText, size_t nLen);

  public:
    /** Allocates a statement handle on the session's connection; when that
     * fails the handle stays null (the reason is in the session) and every
     * operation fails. */
    explicit QOXODBCStatement(QOXODBCSession *poSession, int nFlags = 0);
    ~QOXODBCStatement();

    QOXODBCStatement(const QOXODBCStatement &) = delete;
    QOXODBCStatement &operator=(const QOXODBCStatement &) = delete;

    HSTMT GetStatement()
    {
        return m_hStmt;
    }
    int Flags() const
    {
        return m_nFlags;
    }

    /* Building the command */

    /** Closes the cursor and drops the command, the column descriptions and
     * the current row. */
    void Clear();
    void Append(const char *pszText);
    /** "%d". */
    void Append(int nValue);
    /** "%24g", with "." as decimal point. */
    void Append(double dfValue);
    /** Appends the text inside a single-quoted SQL literal: every single
     * quote doubled. */
    void AppendEscaped(const char *pszText);
    /** Appends the formatted text ("." as decimal point) when it is shorter
     * than 7999 characters and returns TRUE; else appends nothing and
     * returns FALSE. */
    int Appendf(QOX_FORMAT_STRING(const char *pszFormat), ...)
        QOX_PRINT_FUNC_FORMAT(2, 3);
    /** The command built so far; owned by the statement. Never null. */
    const char *GetCommand()
    {
        return m_pszStatement != nullptr ? m_pszStatement : "";
    }

    /** Executes pszStatement (replacing the command) or, with null, the
     * command built so far, and describes its result columns. */
    int ExecuteSQL(const char *pszStatement = nullptr);

    /* Reading the result */

    int GetColCount();
    /** Owned by the statement; null for a bad index. */
    const char *GetColName(int iCol);
    /** ODBC SQL type code; -1 for a bad index. */
    short GetColType(int iCol);
    /** Type name as the data source spells it; null for a bad index. */
    const char *GetColTypeName(int iCol);
    /** Low 16 bits of the column size; -1 for a bad index. */
    short GetColSize(int iCol);
    short GetColPrecision(int iCol);
    /** 0 no nulls, 1 nullable, 2 unknown; -1 for a bad index. */
    short GetColNullable(int iCol);
    /** Default-value text (GetColumns only); null when none. */
    const char *GetColColumnDef(int iCol);

    /** First column whose name equals pszColName ignoring case, or -1. */
    int GetColId(const char *pszColName) const;

    /** Frees the current row's values. */
    void ClearColumnData();

    /** Fetches a row (forward by default, else with SQLFetchScroll) and
     * reads every column. FALSE at the end of the data (silently) or after
     * reporting a failure. */
    int Fetch(int nOrientation = SQL_FETCH_NEXT, int nOffset = 0);

    /** The current row's value (binary data and text; wide text as UTF-8),
     * owned by the statement until the next fetch; pszDefault for NULL or a
     * bad index. */
    const char *GetColData(int iCol, const char *pszDefault = nullptr);
    const char *GetColData(const char *pszColName,
                           const char *pszDefault = nullptr);
    /** Byte length of the current value; 0 for NULL or a bad index. */
    int GetColDataLength(int iCol);
    /** With FetchFloatsAsDouble, the value of a float, real or double
     * column; NaN otherwise, for NULL and for a bad index. */
    double GetColDataAsDouble(int iCol) const;
    double GetColDataAsDouble(const char *pszColName) const;

    int GetRowCountAffected();

    /* Catalog queries */

    /** Describes the columns of a table (at most 500) through the column
     * getters, defaults included. */
    int GetColumns(const char *pszTable, const char *pszCatalog = nullptr,
                   const char *pszSchema = nullptr);
    /** Primary-key rows of a table, read with Fetch. */
    int GetPrimaryKeys(const char *pszTable, const char *pszCatalog = nullptr,
                       const char *pszSchema = nullptr);
    /** Tables and views of a catalog and schema (null: any), read with
     * Fetch. */
    int GetTables(const char *pszCatalog = nullptr,
                  const char *pszSchema = nullptr);

    /** Writes the column definitions (with bShowSchema) and every remaining
     * row to fp. */
    void DumpResult(FILE *fp, int bShowSchema = FALSE);

    /** Name of an SQL type code, "UNKNOWN:%d" for others. */
    static QOXString GetTypeName(int nTypeCode);
    /** The C type used to fetch an SQL type. */
    static SQLSMALLINT GetTypeMapping(SQLSMALLINT nTypeCode);
};

#endif /* __cplusplus */

#endif /* QOX_ODBC_H_INCLUDED */
