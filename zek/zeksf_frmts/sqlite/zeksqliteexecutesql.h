/*
 * zeksqliteexecutesql.h: the SQLite dialect over any dataset: the scanner
 * that finds the layers a statement names (and rewrites references to
 * layers of other data sources), the executor that exposes them as
 * VirtualZEK tables of a temporary database, and its result layer.
 *
 * Private to the SQLite driver's directory; not installed.
 */
#ifndef ZEKSQLITEEXECUTESQL_H_INCLUDED
#define ZEKSQLITEEXECUTESQL_H_INCLUDED

#include "zek_sqlite.h"

#include <set>
#include <string>

class VOXADataset;

/** One layer reference found in SQL text. References are ordered by the
 * text as written alone, byte by byte. */
struct ZEKSQLiteLayerReference
{
    /** From the first non-blank character to the end, quotes included. */
    std::string m_osSrcText{};
    /** "_ZEK_<n>" for a reference naming a data source, else empty. */
    std::string m_osSubstitutedName{};
    /** Without quotes; empty when the reference has none. */
    std::string m_osDataSource{};
    /** Without quotes. */
    std::string m_osLayerName{};

    bool operator<(const ZEKSQLiteLayerReference &oOther) const
    {
        return m_osSrcText < oOther.m_osSrcText;
    }
};

/** Scans the statement: fills the references and the names that follow
 * f_table_name in queries on SpatialIndex, and returns the statement with
 * references to other data sources replaced by generated table names.
 * Substituted names are numbered from *pnCounter, which is advanced. */
std::string ZEKSQLiteScanLayerReferences(
    const char *pszStatement, std::set<ZEKSQLiteLayerReference> &oSetLayers,
    std::set<std::string> &oSetSpatialIndex, int *pnCounter);

/** The layer references of the statement. */
std::set<ZEKSQLiteLayerReference>
ZEKSQLiteListReferencedLayers(const char *pszStatement);

/** Runs the statement in SQLite's dialect over the layers of poDS. A new
 * result layer, released through poDS's ReleaseResultSet, or null (after a
 * report, or for a statement that gives no result set). */
ZEKLayer *ZEKSQLiteExecuteSQL(VOXADataset *poDS, const char *pszStatement,
                              ZEKGeometry *poSpatialFilter,
                              const char *pszDialect);

/** The rows of a statement run by the dialect; owns the temporary data
 * source it reads and the in-memory file under it. */
class ZEKSQLiteExecuteSQLLayer final : public ZEKSQLiteSelectLayer
{
    char *m_pszTmpDBName = nullptr;

  public:
    /** Takes ownership of the name (QOXMalloc'ed) and of the data source. */
    ZEKSQLiteExecuteSQLLayer(char *pszTmpDBName, ZEKSQLiteDataSource *poDS,
                             const QOXString &osSQL, sqlite3_stmt *hStmt,
                             bool bUseStatement, bool bEmptyLayer);
    ~ZEKSQLiteExecuteSQLLayer() override;
};

#endif /* ZEKSQLITEEXECUTESQL_H_INCLUDED */
