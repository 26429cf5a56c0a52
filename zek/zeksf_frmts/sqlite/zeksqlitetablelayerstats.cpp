/*
 * zeksqlitetablelayerstats.cpp: what lets a table layer avoid scanning its
 * table: SpatiaLite R-trees (the spatial condition, a one-time probe),
 * counts and extents from SQL or from the R-tree, the cached count and
 * extents with their loading from and saving to SpatiaLite's statistics
 * tables, the 64-bit FID metadata item and the capabilities.
 */
#include "zek_sqlite.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_time.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace
{
/* "YYYY-MM-DD?HH:MM:SS[.fff...]" (any separator between date and time) as
 * SpatiaLite writes its timestamps. Only the shape is checked: the texts
 * are compared as texts. */
bool IsSpatiaLiteTimestamp(const char *pszText)
{
    int nYear = 0;
    int nMonth = 0;
    int nDay = 0;
    int nHour = 0;
    int nMinute = 0;
    char chSep = 0;
    int nConsumed = 0;
    if (sscanf(pszText, "%04d-%02d-%02d%c%02d:%02d:%n", &nYear, &nMonth, &nDay,
               &chSep, &nHour, &nMinute, &nConsumed) != 6 ||
        nConsumed == 0)
        return false;
    const char ch = pszText[nConsumed];
    return (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+';
}

bool ValuePresent(const SQLQueryResult &oResult, int iCol)
{
    return oResult.GetValue(iCol, 0) != nullptr;
}
}  // namespace

/* ------------------------------------------------------------------------ */
/*      Spatial conditions and R-trees                                      */
/* ------------------------------------------------------------------------ */

QOXString ZEKSQLiteTableLayer::GetSpatialWhere(int iGeomCol,
                                               ZEKGeometry *poFilterGeom)
{
    if (!m_poDS->IsSpatialiteDB() || poFilterGeom == nullptr)
        return QOXString();
    GetLayerDefn();
    if (iGeomCol < 0 || iGeomCol >= m_poFeatureDefn->GetGeomFieldCount())
        return QOXString();
    ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
        m_poFeatureDefn->myGetGeomFieldDefn(iGeomCol);
    if (ProbeSpatialIndexTable(iGeomCol))
    {
        return BuildRTreeWhere(
            poFilterGeom, "ROWID", m_pszEscapedTableName,
            SQLEscapeLiteral(poGeomFieldDefn->GetNameRef()).c_str());
    }
    if (m_poDS->HasSpatiaLiteConnection() &&
        !poGeomFieldDefn->m_bHasSpatialIndex)
    {
        return BuildMBRIntersectsWhere(
            poFilterGeom, SQLEscapeName(poGeomFieldDefn->GetNameRef()).c_str());
    }
    return QOXString();
}

bool ZEKSQLiteTableLayer::HasFastSpatialFilter(int iGeomCol)
{
    // Fast means served by the R-tree, whose condition starts with ROWID.
    ZEKPolygon oPoly;
    const char *pszWKT = "POLYGON((0 0,0 1,1 1,1 0,0 0))";
    oPoly.importFromWkt(&pszWKT);
    return STARTS_WITH(GetSpatialWhere(iGeomCol, &oPoly).c_str(), "ROWID");
}

bool ZEKSQLiteTableLayer::ProbeSpatialIndexTable(int iGeomCol)
{
    GetLayerDefn();
    if (iGeomCol < 0 || iGeomCol >= m_poFeatureDefn->GetGeomFieldCount() ||
        !HasUsableSpatialIndex(iGeomCol))
        return false;
    ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
        m_poFeatureDefn->myGetGeomFieldDefn(iGeomCol);
    if (poGeomFieldDefn->m_bHasCheckedSpatialIndexTable)
        return poGeomFieldDefn->m_bHasSpatialIndex;
    poGeomFieldDefn->m_bHasCheckedSpatialIndexTable = true;

    const QOXString osEscapedCol =
        SQLEscapeLiteral(poGeomFieldDefn->GetNameRef());
    const QOXString osSQL(QOXSPrintf(
        "SELECT pkid FROM 'idx_%s_%s' WHERE xmax > 0 AND xmin < 0 AND ymax > "
        "0 AND ymin < 0",
        m_pszEscapedTableName, osEscapedCol.c_str()));
    char **papszResult = nullptr;
    int nRowCount = 0;
    int nColCount = 0;
    char *pszErrMsg = nullptr;
    const int rc = sqlite3_get_table(m_poDS->GetDB(), osSQL.c_str(),
                                     &papszResult, &nRowCount, &nColCount,
                                     &pszErrMsg);
    sqlite3_free_table(papszResult);
    if (rc != SQLITE_OK)
    {
        QOXDebug("SQLITE",
                 "Count not find or use idx_%s_%s layer (%s). Disabling "
                 "spatial index",
                 m_pszEscapedTableName, poGeomFieldDefn->GetNameRef(),
                 pszErrMsg ? pszErrMsg : "");
        poGeomFieldDefn->m_bHasSpatialIndex = false;
    }
    sqlite3_free(pszErrMsg);
    return poGeomFieldDefn->m_bHasSpatialIndex;
}

/* ------------------------------------------------------------------------ */
/*      Extent and count                                                    */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSQLiteTableLayer::GetExtent(int iGeomField,
                                            ZEKEnvelope *psExtent, int bForce)
{
    GetLayerDefn();
    if (m_bLayerDefnError)
        return ZEKERR_FAILURE;
    if (iGeomField < 0 || iGeomField >= m_poFeatureDefn->GetGeomFieldCount() ||
        m_poFeatureDefn->GetGeomFieldDefn(iGeomField)->GetType() == wkbNone)
    {
        if (iGeomField != 0)
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid geometry field index : %d", iGeomField);
        return ZEKERR_FAILURE;
    }

    ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
        m_poFeatureDefn->myGetGeomFieldDefn(iGeomField);
    if (poGeomFieldDefn->m_bCachedExtentIsValid)
    {
        *psExtent = poGeomFieldDefn->m_oCachedExtent;
        return ZEKERR_NONE;
    }

    const bool bNoFilter = m_poSpatialFilter == nullptr && m_osQuery.empty();
    if (ProbeSpatialIndexTable(iGeomField) &&
        !QOXTestBool(QOXGetConfigOption("ZEK_SQLITE_EXACT_EXTENT", "NO")))
    {
        // The R-tree's own bounds: those of the whole table, whatever the
        // filters.
        const QOXString osSQL(QOXSPrintf(
            "SELECT MIN(xmin), MIN(ymin), MAX(xmax), MAX(ymax) FROM "
            "'idx_%s_%s'",
            m_pszEscapedTableName,
            SQLEscapeLiteral(poGeomFieldDefn->GetNameRef()).c_str()));
        QOXDebug("SQLITE", "Running %s", osSQL.c_str());
        char **papszResult = nullptr;
        int nRowCount = 0;
        int nColCount = 0;
        if (sqlite3_get_table(m_poDS->GetDB(), osSQL.c_str(), &papszResult,
                              &nRowCount, &nColCount, nullptr) != SQLITE_OK)
        {
            sqlite3_free_table(papszResult);
            return GetExtentInternal(iGeomField, psExtent, bForce);
        }
        if (nRowCount == 1 && nColCount == 4 && papszResult[4] != nullptr &&
            papszResult[5] != nullptr && papszResult[6] != nullptr &&
            papszResult[7] != nullptr)
        {
            psExtent->MinX = QOXAtof(papszResult[4]);
            psExtent->MinY = QOXAtof(papszResult[5]);
            psExtent->MaxX = QOXAtof(papszResult[6]);
            psExtent->MaxY = QOXAtof(papszResult[7]);
            sqlite3_free_table(papszResult);
            if (bNoFilter)
            {
                poGeomFieldDefn->m_oCachedExtent = *psExtent;
                poGeomFieldDefn->m_bCachedExtentIsValid = true;
                if (m_poDS->GetUpdate())
                    m_bStatisticsNeedsToBeFlushed = true;
            }
            return ZEKERR_NONE;
        }
        sqlite3_free_table(papszResult);
    }

    const ZEKErrorCode eErr = GetExtentInternal(iGeomField, psExtent, bForce);
    if (eErr == ZEKERR_NONE && bNoFilter)
    {
        poGeomFieldDefn->m_oCachedExtent = *psExtent;
        poGeomFieldDefn->m_bCachedExtentIsValid = true;
        m_bStatisticsNeedsToBeFlushed = true;
    }
    return eErr;
}

VIntBig ZEKSQLiteTableLayer::GetFeatureCount(int bForce)
{
    GetLayerDefn();
    if (m_bLayerDefnError)
        return 0;
    if (!TestCapability("FastFeatureCount"))
        return ZEKLayer::GetFeatureCount(bForce);

    const bool bNoFilter = m_poSpatialFilter == nullptr && m_osQuery.empty();
    if (m_nFeatureCount >= 0 && bNoFilter)
        return m_nFeatureCount;

    QOXString osSQL;
    if (m_poSpatialFilter != nullptr && m_osQuery.empty() &&
        ProbeSpatialIndexTable(m_iFilterGeomField))
    {
        // Entries of the R-tree whose rectangle meets the filter's.
        const ZEKEnvelope &sEnv = m_sFilterExtent;
        osSQL = QOXSPrintf(
            "SELECT count(*) FROM 'idx_%s_%s' WHERE xmax >= %.12f AND xmin "
            "<= %.12f AND ymax >= %.12f AND ymin <= %.12f",
            m_pszEscapedTableName,
            SQLEscapeLiteral(m_poFeatureDefn
                                 ->GetGeomFieldDefn(m_iFilterGeomField)
                                 ->GetNameRef())
                .c_str(),
            sEnv.MinX - 1e-11, sEnv.MaxX + 1e-11, sEnv.MinY - 1e-11,
            sEnv.MaxY + 1e-11);
    }
    else
    {
        osSQL = QOXSPrintf("SELECT count(*) FROM '%s' %s",
                           m_pszEscapedTableName, m_osWHERE.c_str());
    }
    QOXDebug("SQLITE", "Running %s", osSQL.c_str());

    ZEKErrorCode eErr = ZEKERR_NONE;
    const VIntBig nResult =
        SQLGetInteger64(m_poDS->GetDB(), osSQL.c_str(), &eErr);
    if (eErr != ZEKERR_NONE)
        return -1;
    if (bNoFilter)
    {
        m_nFeatureCount = nResult;
        if (m_poDS->GetUpdate())
            m_bStatisticsNeedsToBeFlushed = true;
    }
    return nResult;
}

/* ------------------------------------------------------------------------ */
/*      Stored statistics                                                   */
/* ------------------------------------------------------------------------ */

bool ZEKSQLiteTableLayer::StatisticsNeedFlushing() const
{
    return m_bStatisticsNeedsToBeFlushed && m_poDS->IsSpatialiteDB() &&
           m_poDS->HasSpatiaLiteConnection();
}

void ZEKSQLiteTableLayer::LoadLayerStatistics()
{
    if (!m_poDS->IsSpatialiteDB() || !m_poDS->HasSpatiaLiteConnection())
        return;
    if (m_poDS->HasSpatialite4Layout())
    {
        LoadGeometryColumnsStatistics();
        return;
    }
    if (m_poFeatureDefn->GetGeomFieldCount() != 1)
        return;
    const VIntBig nFileTimestamp = m_poDS->GetFileTimestamp();
    if (nFileTimestamp == 0)
        return;

    sqlite3 *hDB = m_poDS->GetDB();
    ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
        m_poFeatureDefn->myGetGeomFieldDefn(0);
    const QOXString osEscapedCol =
        SQLEscapeLiteral(poGeomFieldDefn->GetNameRef());

    // The statistics are as fresh as the file only when written when it
    // was last changed.
    auto oHistory = SQLQuery(
        hDB,
        QOXSPrintf("SELECT MAX(timestamp) FROM spatialite_history WHERE "
                   "((table_name = '%s' AND geometry_column = '%s') OR "
                   "(table_name = 'ALL-TABLES' AND geometry_column = "
                   "'ALL-GEOMETRY-COLUMNS')) AND event = "
                   "'UpdateLayerStatistics'",
                   m_pszEscapedTableName, osEscapedCol.c_str()));
    if (!oHistory || oHistory->RowCount() != 1 || oHistory->ColCount() != 1 ||
        oHistory->GetValue(0, 0) == nullptr)
        return;
    struct tm sTime;
    memset(&sTime, 0, sizeof(sTime));
    if (sscanf(oHistory->GetValue(0, 0), "%04d-%02d-%02d %02d:%02d:%02d",
               &sTime.tm_year, &sTime.tm_mon, &sTime.tm_mday, &sTime.tm_hour,
               &sTime.tm_min, &sTime.tm_sec) != 6)
        return;
    sTime.tm_year -= 1900;
    sTime.tm_mon -= 1;
    const VIntBig nTimestamp = QOXYMDHMSToUnixTime(&sTime);
    if (nFileTimestamp != nTimestamp && nFileTimestamp != nTimestamp + 1)
        return;

    auto oStats = SQLQuery(
        hDB, QOXSPrintf("SELECT row_count, extent_min_x, extent_min_y, "
                        "extent_max_x, extent_max_y FROM layer_statistics "
                        "WHERE table_name = '%s' AND geometry_column = '%s'",
                        m_pszEscapedTableName, osEscapedCol.c_str()));
    if (!oStats || oStats->RowCount() != 1 || oStats->ColCount() != 5)
        return;
    QOXDebug("SQLITE",
             "File timestamp matches layer statistics timestamp. Loading "
             "statistics for %s",
             m_pszTableName);
    if (ValuePresent(*oStats, 0))
    {
        m_nFeatureCount = QOXAtoVIntBig(oStats->GetValue(0, 0));
        QOXDebug("SQLITE", "Layer %s feature count : %lld", m_pszTableName,
                 static_cast<long long>(m_nFeatureCount));
    }
    if (ValuePresent(*oStats, 1) && ValuePresent(*oStats, 2) &&
        ValuePresent(*oStats, 3) && ValuePresent(*oStats, 4))
    {
        poGeomFieldDefn->m_oCachedExtent.MinX =
            QOXAtof(oStats->GetValue(1, 0));
        poGeomFieldDefn->m_oCachedExtent.MinY =
            QOXAtof(oStats->GetValue(2, 0));
        poGeomFieldDefn->m_oCachedExtent.MaxX =
            QOXAtof(oStats->GetValue(3, 0));
        poGeomFieldDefn->m_oCachedExtent.MaxY =
            QOXAtof(oStats->GetValue(4, 0));
        poGeomFieldDefn->m_bCachedExtentIsValid = true;
        QOXDebug("SQLITE", "Layer %s extent : %s,%s,%s,%s", m_pszTableName,
                 oStats->GetValue(1, 0), oStats->GetValue(2, 0),
                 oStats->GetValue(3, 0), oStats->GetValue(4, 0));
    }
}

void ZEKSQLiteTableLayer::LoadGeometryColumnsStatistics()
{
    sqlite3 *hDB = m_poDS->GetDB();
    for (int iField = 0; iField < m_poFeatureDefn->GetGeomFieldCount();
         iField++)
    {
        ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
            m_poFeatureDefn->myGetGeomFieldDefn(iField);
        const QOXString osEscapedCol =
            SQLEscapeLiteral(poGeomFieldDefn->GetNameRef());

        auto oTime = SQLQuery(
            hDB, QOXSPrintf("SELECT MAX(last_insert, last_update, "
                            "last_delete) FROM geometry_columns_time WHERE "
                            "(f_table_name = lower('%s') AND "
                            "f_geometry_column = lower('%s'))",
                            m_pszEscapedTableName, osEscapedCol.c_str()));
        if (!oTime || oTime->RowCount() != 1 || oTime->ColCount() != 1 ||
            oTime->GetValue(0, 0) == nullptr ||
            !IsSpatiaLiteTimestamp(oTime->GetValue(0, 0)))
            return;
        const std::string osLastEvt(oTime->GetValue(0, 0));

        auto oStats = SQLQuery(
            hDB,
            QOXSPrintf("SELECT last_verified, row_count, extent_min_x, "
                       "extent_min_y, extent_max_x, extent_max_y FROM "
                       "geometry_columns_statistics WHERE (f_table_name = "
                       "lower('%s') AND f_geometry_column = lower('%s'))",
                       m_pszEscapedTableName, osEscapedCol.c_str()));
        if (!oStats || oStats->RowCount() != 1 || oStats->ColCount() != 6 ||
            oStats->GetValue(0, 0) == nullptr)
            continue;
        const char *pszLastVerified = oStats->GetValue(0, 0);
        if (!IsSpatiaLiteTimestamp(pszLastVerified) ||
            strcmp(pszLastVerified, osLastEvt.c_str()) <= 0)
        {
            QOXDebug("SQLite", "Statistics in %s is not up-to-date",
                     m_pszTableName);
            continue;
        }

        QOXDebug("SQLITE", "Loading statistics for %s,%s", m_pszTableName,
                 poGeomFieldDefn->GetNameRef());
        if (ValuePresent(*oStats, 1))
        {
            const VIntBig nRowCount = QOXAtoVIntBig(oStats->GetValue(1, 0));
            // Some tools write 0 without counting: recount rather than
            // trust it.
            if (nRowCount == 0)
                continue;
            m_nFeatureCount = nRowCount;
            QOXDebug("SQLITE", "Layer %s feature count : %lld",
                     m_pszTableName, static_cast<long long>(m_nFeatureCount));
        }
        if (ValuePresent(*oStats, 2) && ValuePresent(*oStats, 3) &&
            ValuePresent(*oStats, 4) && ValuePresent(*oStats, 5))
        {
            poGeomFieldDefn->m_oCachedExtent.MinX =
                QOXAtof(oStats->GetValue(2, 0));
            poGeomFieldDefn->m_oCachedExtent.MinY =
                QOXAtof(oStats->GetValue(3, 0));
            poGeomFieldDefn->m_oCachedExtent.MaxX =
                QOXAtof(oStats->GetValue(4, 0));
            poGeomFieldDefn->m_oCachedExtent.MaxY =
                QOXAtof(oStats->GetValue(5, 0));
            poGeomFieldDefn->m_bCachedExtentIsValid = true;
            QOXDebug("SQLITE", "Layer %s extent : %s,%s,%s,%s",
                     m_pszTableName, oStats->GetValue(2, 0),
                     oStats->GetValue(3, 0), oStats->GetValue(4, 0),
                     oStats->GetValue(5, 0));
        }
    }
}

int ZEKSQLiteTableLayer::WriteLayerStatistics()
{
    if (!m_bStatisticsNeedsToBeFlushed || !m_poDS->IsSpatialiteDB() ||
        !m_poDS->HasSpatiaLiteConnection() || !m_poDS->GetUpdate())
        return -1;
    if (m_poFeatureDefn == nullptr ||
        m_poFeatureDefn->GetGeomFieldCount() != 1)
        return -1;

    sqlite3 *hDB = m_poDS->GetDB();
    ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
        m_poFeatureDefn->myGetGeomFieldDefn(0);
    if (!poGeomFieldDefn->m_aosDisabledTriggers.empty())
    {
        // The one update the dropped tmi_ trigger would have made on
        // every insert.
        char *pszSQL = sqlite3_mprintf(
            "UPDATE geometry_columns_time SET last_insert = "
            "strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now') WHERE "
            "Lower(f_table_name) = Lower('%q') AND Lower(f_geometry_column) "
            "= Lower('%q')",
            m_pszTableName, poGeomFieldDefn->GetNameRef());
        char *pszErrMsg = nullptr;
        if (sqlite3_exec(hDB, pszSQL, nullptr, nullptr, &pszErrMsg) !=
            SQLITE_OK)
        {
            QOXDebug("SQLITE", "%s: error %s", pszSQL,
                     pszErrMsg ? pszErrMsg : "unknown");
        }
        sqlite3_free(pszErrMsg);
        sqlite3_free(pszSQL);
    }

    const bool b4Layout = m_poDS->HasSpatialite4Layout();
    const char *pszStatTableName =
        b4Layout ? "geometry_columns_statistics" : "layer_statistics";
    if (SQLGetInteger(hDB,
                      QOXSPrintf("SELECT 1 FROM sqlite_master WHERE type IN "
                                 "('view', 'table') AND name = '%s'",
                                 pszStatTableName),
                      nullptr) == 0)
        return 1;

    QOXString osTableName(m_pszTableName);
    QOXString osGeomCol(poGeomFieldDefn->GetNameRef());
    if (b4Layout)
    {
        osTableName.tolower();
        osGeomCol.tolower();
    }
    const char *pszTableKey = b4Layout ? "f_table_name" : "table_name";
    const char *pszGeomKey = b4Layout ? "f_geometry_column" : "geometry_column";
    const QOXString osEscTable = SQLEscapeLiteral(osTableName.c_str());
    const QOXString osEscGeom = SQLEscapeLiteral(osGeomCol.c_str());

    bool bOK = false;
    if (m_nFeatureCount < 0)
    {
        // Stale stored values would be trusted by a later open.
        bOK = SQLRunCommand(hDB, QOXSPrintf("DELETE FROM %s WHERE %s = '%s' "
                                            "AND %s = '%s'",
                                            pszStatTableName, pszTableKey,
                                            osEscTable.c_str(), pszGeomKey,
                                            osEscGeom.c_str())) == ZEKERR_NONE;
    }
    else
    {
        const bool bExtent = poGeomFieldDefn->m_bCachedExtentIsValid;
        const QOXString osSQL(QOXSPrintf(
            "INSERT OR REPLACE INTO %s (%s%s, %s, row_count, extent_min_x, "
            "extent_min_y, extent_max_x, extent_max_y%s) VALUES (%s'%s', "
            "'%s', %lld, %s%s)",
            pszStatTableName, b4Layout ? "" : "raster_layer, ", pszTableKey,
            pszGeomKey, b4Layout ? ", last_verified" : "",
            b4Layout ? "" : "0 ,", osEscTable.c_str(), osEscGeom.c_str(),
            static_cast<long long>(m_nFeatureCount),
            bExtent ? "?, ?, ?, ?" : "NULL, NULL, NULL, NULL",
            b4Layout ? ", strftime('%Y-%m-%dT%H:%M:%fZ','now')" : ""));
        if (!bExtent)
        {
            bOK = SQLRunCommand(hDB, osSQL.c_str()) == ZEKERR_NONE;
        }
        else
        {
            sqlite3_stmt *hStmt = nullptr;
            int rc = sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hStmt,
                                        nullptr);
            if (rc == SQLITE_OK)
            {
                const ZEKEnvelope &sEnv = poGeomFieldDefn->m_oCachedExtent;
                sqlite3_bind_double(hStmt, 1, sEnv.MinX);
                sqlite3_bind_double(hStmt, 2, sEnv.MinY);
                sqlite3_bind_double(hStmt, 3, sEnv.MaxX);
                sqlite3_bind_double(hStmt, 4, sEnv.MaxY);
                rc = sqlite3_step(hStmt);
            }
            if (rc == SQLITE_DONE)
                bOK = true;
            else
                QOXError(QE_Failure, QOXE_Generic,
                         "In Initialize(): sqlite3_step(%s):\n  %s",
                         osSQL.c_str(), sqlite3_errmsg(hDB));
            sqlite3_finalize(hStmt);
        }
    }
    return bOK ? 1 : 0;
}

/* ------------------------------------------------------------------------ */
/*      Metadata and capabilities                                           */
/* ------------------------------------------------------------------------ */

void ZEKSQLiteTableLayer::DetectFID64()
{
    if (m_bHasTriedDetectingFID64 || m_pszFIDColumn == nullptr)
        return;
    m_bHasTriedDetectingFID64 = true;

    sqlite3 *hDB = m_poDS->GetDB();
    char *pszSQL = sqlite3_mprintf(
        "SELECT seq FROM sqlite_sequence WHERE name = '%q'", m_pszTableName);
    ZEKErrorCode eErr = ZEKERR_NONE;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    VIntBig nMaxId = SQLGetInteger64(hDB, pszSQL, &eErr);
    QOXPopErrorHandler();
    sqlite3_free(pszSQL);
    if (eErr != ZEKERR_NONE)
    {
        QOXErrorReset();
        pszSQL = sqlite3_mprintf("SELECT MAX(\"%w\") FROM \"%w\"",
                                 m_pszFIDColumn, m_pszTableName);
        nMaxId = SQLGetInteger64(hDB, pszSQL, nullptr);
        sqlite3_free(pszSQL);
    }
    if (nMaxId > INT_MAX)
        ZEKLayer::SetMetadataItem("ZLMD_FID64", "YES");
}

char **ZEKSQLiteTableLayer::GetMetadata(const char *pszDomain)
{
    GetLayerDefn();
    DetectFID64();
    return ZEKLayer::GetMetadata(pszDomain);
}

const char *ZEKSQLiteTableLayer::GetMetadataItem(const char *pszName,
                                                 const char *pszDomain)
{
    if (pszName != nullptr && EQUAL(pszName, "ZLMD_FID64") &&
        (pszDomain == nullptr || pszDomain[0] == '\0'))
    {
        GetLayerDefn();
        DetectFID64();
    }
    return ZEKLayer::GetMetadataItem(pszName, pszDomain);
}

int ZEKSQLiteTableLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "FastFeatureCount"))
    {
        if (m_poSpatialFilter == nullptr)
            return TRUE;
        GetLayerDefn();
        if (m_poFeatureDefn->GetGeomFieldCount() == 0)
            return FALSE;
        CreatePendingSpatialIndex();
        return m_poFeatureDefn->myGetGeomFieldDefn(0)->m_bHasSpatialIndex;
    }
    if (EQUAL(pszCap, "FastSpatialFilter"))
    {
        GetLayerDefn();
        if (m_poFeatureDefn->GetGeomFieldCount() == 0)
            return FALSE;
        CreatePendingSpatialIndex();
        return m_poFeatureDefn->myGetGeomFieldDefn(0)->m_bHasSpatialIndex;
    }
    if (EQUAL(pszCap, "FastGetExtent"))
    {
        GetLayerDefn();
        return m_poFeatureDefn->GetGeomFieldCount() > 0 &&
               m_poFeatureDefn->myGetGeomFieldDefn(0)->m_bCachedExtentIsValid;
    }
    if (EQUAL(pszCap, "RandomRead"))
    {
        GetLayerDefn();
        return m_pszFIDColumn != nullptr;
    }
    if (EQUAL(pszCap, "SequentialWrite") || EQUAL(pszCap, "RandomWrite"))
        return m_poDS->GetUpdate();
    if (EQUAL(pszCap, "DeleteFeature"))
    {
        GetLayerDefn();
        return m_poDS->GetUpdate() && m_pszFIDColumn != nullptr;
    }
    if (EQUAL(pszCap, "CreateField") || EQUAL(pszCap, "CreateGeomField") ||
        EQUAL(pszCap, "DeleteField") || EQUAL(pszCap, "AlterFieldDefn") ||
        EQUAL(pszCap, "ReorderFields"))
        return m_poDS->GetUpdate();
    if (EQUAL(pszCap, "CurveGeometries") || EQUAL(pszCap, "MeasuredGeometries"))
        return m_poDS->TestCapability(pszCap);
    return ZEKSQLiteLayer::TestCapability(pszCap);
}
