/*
 * zeksqliteutility.h: small helpers every SQLite-based driver shares to talk
 * to an open connection (run a statement, fetch an integer or a table of
 * text cells, quote and unquote text, split SQL into tokens, find UNIQUE
 * columns), and the SQLite file system over the virtual file layer.
 *
 * Private to the SQLite family of drivers (the SQLite vector driver, the
 * GeoPackage driver and the tile stores); not installed.
 */
#ifndef ZEKSQLITEUTILITY_H_INCLUDED
#define ZEKSQLITEUTILITY_H_INCLUDED

#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_core.h"
#include "zek_feature.h"

#include <sqlite3.h>

#include <memory>
#include <set>
#include <string>

/* ------------------------------------------------------------------------ */
/*      SQLQueryResult                                                      */
/* ------------------------------------------------------------------------ */

/** The cell array of one sqlite3_get_table call: (row count + 1) x column
 * count texts in row order, the first row holding the column names, null
 * for SQL NULL. The object frees the array. */
class SQLQueryResult
{
    char **papszResult = nullptr;
    int nRowCount = 0;
    int nColCount = 0;

  public:
    SQLQueryResult(char **papszResultIn, int nRowCountIn, int nColCountIn);
    ~SQLQueryResult();
    SQLQueryResult(const SQLQueryResult &) = delete;
    SQLQueryResult &operator=(const SQLQueryResult &) = delete;

    int RowCount() const
    {
        return nRowCount;
    }
    int ColCount() const
    {
        return nColCount;
    }
    /** Only lowers the reported row count; the cells stay. */
    void LimitRowCount(int nLimit)
    {
        nRowCount = nLimit;
    }
    /** Owned by the result, valid until it is destroyed; null for NULL.
     * Indexes are not checked. */
    const char *GetValue(int iColNum, int iRowNum) const;
    /** atoi of the cell; 0 for NULL. */
    int GetValueAsInteger(int iColNum, int iRowNum) const;
};

/** 0 on success, 6 after reporting "sqlite3_exec(%s) failed: %s". */
ZEKErrorCode SQLRunCommand(sqlite3 *hDB, const char *pszStatement);
/** First column of the first row; 0 when there is no row or on failure
 * (*peErr, when given, receives 0 or 6). */
int SQLGetInteger(sqlite3 *hDB, const char *pszStatement,
                  ZEKErrorCode *peErr);
VIntBig SQLGetInteger64(sqlite3 *hDB, const char *pszStatement,
                        ZEKErrorCode *peErr);
/** Ownership passes to the caller; null after reporting the failure. */
std::unique_ptr<SQLQueryResult> SQLQuery(sqlite3 *hDB,
                                         const char *pszStatement);

/** The text with every single quote doubled (no surrounding quotes). */
QOXString SQLEscapeLiteral(const char *pszLiteral);
/** The text with every double quote doubled (no surrounding quotes). */
QOXString SQLEscapeName(const char *pszName);
/** The text with one level of SQL quoting removed. */
QOXString SQLUnescape(const char *pszVal);
/** Tokens of SQL text (quoted tokens keep their quotes); the caller frees
 * the list with QSLDestroy; null when there is no token. */
char **SQLTokenize(const char *pszStr);
/** 1 integer, 2 float, 3 text, 4 blob, 0 for everything else. */
int ZEKFieldTypeToSQLiteStorageClass(ZEKFieldType eFieldType);
/** Upper-cased names of the table's columns that carry a single-column
 * UNIQUE constraint (column definition or unique index). */
std::set<std::string> SQLListUniqueColumnsUpper(sqlite3 *hDB,
                                                const char *pszTableName);

/* ------------------------------------------------------------------------ */
/*      SQLite file system over the virtual file layer                      */
/* ------------------------------------------------------------------------ */

/** Told of every file the file system opens: (user data, file name, the
 * open handle, which stays owned by SQLite's file record). */
typedef void (*ZEKSQLiteVFSFileOpenedCallback)(void *pUserData,
                                               const char *pszFilename,
                                               VUQLFILE *fp);

/** New, unregistered SQLite file system whose files go through the
 * virtual file layer. The caller registers it with sqlite3_vfs_register(vfs,
 * 0), opens through its zName, and after the last close unregisters it and
 * frees first its pAppData and then the record with VUQFree. */
sqlite3_vfs *ZEKSQLiteCreateVFS(ZEKSQLiteVFSFileOpenedCallback pfn,
                                void *pfnUserData);

#endif /* ZEKSQLITEUTILITY_H_INCLUDED */
