/*
 * zekgeopackagespatialindex.cpp: the R-tree spatial index of a GeoPackage
 * feature table ("gpkg_rtree_index"): creation from the rows in one scan,
 * removal (with the drop of the R-tree table optionally postponed until the
 * running SQL statement has finished), the six maintaining triggers, the
 * postponed creation at sync, and bulk mode, in which a long run of inserts
 * inside one transaction drops the triggers and collects the R-tree rows in
 * memory instead.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>

namespace
{

constexpr const char *kRTreeExtensionURL =
    "http://www.geopackage.org/spec120/#extension_rtree";
constexpr size_t kRTreeBatchSize = 500000;
constexpr size_t kMaxPendingRTreeEntries = 1000000;

bool InsertRTreeEntries(sqlite3 *hDB, sqlite3_stmt *hInsert,
                        const std::vector<GPKGRTreeEntry> &aoEntries)
{
    for (const auto &sEntry : aoEntries)
    {
        sqlite3_reset(hInsert);
        sqlite3_bind_int64(hInsert, 1, sEntry.nId);
        sqlite3_bind_double(hInsert, 2, sEntry.fMinX);
        sqlite3_bind_double(hInsert, 3, sEntry.fMaxX);
        sqlite3_bind_double(hInsert, 4, sEntry.fMinY);
        sqlite3_bind_double(hInsert, 5, sEntry.fMaxY);
        const int rc = sqlite3_step(hInsert);
        if (rc != SQLITE_OK && rc != SQLITE_DONE)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "failed to execute insertion in RTree : %s",
                     sqlite3_errmsg(hDB));
            return false;
        }
    }
    return true;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Creation                                                            */
/* ------------------------------------------------------------------------ */

bool ZEKGeoPackageTableLayer::CreateSpatialIndex(const char *pszTableName)
{
    CompleteFeatureDefn();
    if (!m_poDS->GetUpdate())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 "CreateSpatialIndex");
        return false;
    }
    if (!m_bIsTable)
    {
        QOXError(QE_Failure, QOXE_Generic, "Layer %s is not a table",
                 m_pszTableName);
        return false;
    }
    if (m_bDropRTreeTable)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot run CreateSpatialIndex() after non-completed "
                 "deferred DropSpatialIndex()");
        return false;
    }
    if (m_bDeferredCreation && RunDeferredCreation() != ZEKERR_NONE)
        return false;
    m_bDeferredSpatialIndexCreation = false;

    if (m_pszFidColumn == nullptr)
        return false;
    if (HasSpatialIndex())
    {
        QOXError(QE_Failure, QOXE_Generic, "Spatial index already existing");
        return false;
    }
    if (m_poFeatureDefn->GetGeomFieldCount() == 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "No geometry column");
        return false;
    }
    if (m_poDS->CreateExtensionsTableIfNeeded() != ZEKERR_NONE)
        return false;

    const char *pszT = pszTableName ? pszTableName : m_pszTableName;
    const char *pszG = m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef();
    const char *pszF = GetFIDColumn();
    const std::string osRTree = std::string("rtree_") + pszT + "_" + pszG;
    sqlite3 *hDB = m_poDS->GetDB();

    m_poDS->SoftStartTransaction();
    if (SQLRunCommand(hDB, GPKGSQLPrintf("CREATE VIRTUAL TABLE \"%w\" USING "
                                         "rtree(id, minx, maxx, miny, maxy)",
                                         osRTree.c_str())
                               .c_str()) != ZEKERR_NONE)
    {
        m_poDS->SoftRollbackTransaction();
        return false;
    }

    const std::string osSelect = GPKGSQLPrintf(
        "SELECT \"%w\", ST_MinX(\"%w\"), ST_MaxX(\"%w\"), ST_MinY(\"%w\"), "
        "ST_MaxY(\"%w\") FROM \"%w\" WHERE \"%w\" NOT NULL AND NOT "
        "ST_IsEmpty(\"%w\")",
        pszF, pszG, pszG, pszG, pszG, pszT, pszG, pszG);
    sqlite3_stmt *hSelect = nullptr;
    if (sqlite3_prepare_v2(hDB, osSelect.c_str(), -1, &hSelect, nullptr) !=
        SQLITE_OK)
    {
        sqlite3_finalize(hSelect);
        QOXError(QE_Failure, QOXE_Generic, "failed to prepare SQL: %s",
                 osSelect.c_str());
        m_poDS->SoftRollbackTransaction();
        return false;
    }
    const std::string osInsert = GPKGSQLPrintf(
        "INSERT INTO \"%w\" VALUES (?,?,?,?,?)", osRTree.c_str());
    sqlite3_stmt *hInsert = nullptr;
    if (sqlite3_prepare_v2(hDB, osInsert.c_str(), -1, &hInsert, nullptr) !=
        SQLITE_OK)
    {
        sqlite3_finalize(hInsert);
        QOXError(QE_Failure, QOXE_Generic, "failed to prepare SQL: %s",
                 osInsert.c_str());
        sqlite3_finalize(hSelect);
        m_poDS->SoftRollbackTransaction();
        return false;
    }

    std::vector<GPKGRTreeEntry> aoBatch;
    if (m_nTotalFeatureCount > 0)
        aoBatch.reserve(static_cast<size_t>(std::min<VIntBig>(
            m_nTotalFeatureCount, static_cast<VIntBig>(kRTreeBatchSize))));
    uint64_t nRowsInserted = 0;
    bool bOK = true;
    while (true)
    {
        const int rc = sqlite3_step(hSelect);
        const bool bEnd = rc == SQLITE_DONE;
        if (rc == SQLITE_ROW)
        {
            GPKGRTreeEntry sEntry;
            sEntry.nId = sqlite3_column_int64(hSelect, 0);
            sEntry.fMinX = GPKGRoundDownToFloat(sqlite3_column_double(hSelect, 1));
            sEntry.fMaxX = GPKGRoundUpToFloat(sqlite3_column_double(hSelect, 2));
            sEntry.fMinY = GPKGRoundDownToFloat(sqlite3_column_double(hSelect, 3));
            sEntry.fMaxY = GPKGRoundUpToFloat(sqlite3_column_double(hSelect, 4));
            aoBatch.push_back(sEntry);
        }
        else if (!bEnd)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "failed to iterate over features while inserting in "
                     "RTree: %s",
                     sqlite3_errmsg(hDB));
            bOK = false;
            break;
        }
        if (aoBatch.size() == kRTreeBatchSize || bEnd)
        {
            if (!InsertRTreeEntries(hDB, hInsert, aoBatch))
            {
                bOK = false;
                break;
            }
            nRowsInserted += aoBatch.size();
            QOXDebug("GPKG", "%llu rows inserted into %s",
                     static_cast<unsigned long long>(nRowsInserted),
                     osRTree.c_str());
            aoBatch.clear();
        }
        if (bEnd)
            break;
    }
    sqlite3_finalize(hSelect);
    sqlite3_finalize(hInsert);
    if (!bOK)
    {
        m_poDS->SoftRollbackTransaction();
        return false;
    }

    const std::string osSQL =
        GPKGSQLPrintf("INSERT INTO gpkg_extensions (table_name,column_name,"
                      "extension_name,definition,scope) VALUES ('%q', '%q', "
                      "'gpkg_rtree_index', '%q', 'write-only')",
                      pszT, pszG, kRTreeExtensionURL) +
        ";" + BuildRTreeTriggersSQL(pszTableName);
    if (SQLRunCommand(hDB, osSQL.c_str()) != ZEKERR_NONE)
    {
        m_poDS->SoftRollbackTransaction();
        return false;
    }
    if (m_poDS->SoftCommitTransaction() != ZEKERR_NONE)
        return false;

    m_nHasSpatialIndex = 1;
    m_osRTreeName = osRTree;
    m_osFIDForRTree = pszF;
    return true;
}

void ZEKGeoPackageTableLayer::RunDeferredSpatialIndexCreation()
{
    if (m_bDeferredSpatialIndexCreation)
        CreateSpatialIndex(nullptr);
}

/* ------------------------------------------------------------------------ */
/*      Triggers                                                            */
/* ------------------------------------------------------------------------ */

std::string ZEKGeoPackageTableLayer::BuildRTreeTriggersSQL(
    const char *pszTableName)
{
    CompleteFeatureDefn();
    const char *pszT = pszTableName ? pszTableName : m_pszTableName;
    const char *pszG = m_poFeatureDefn->GetGeomFieldCount() > 0
                           ? m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef()
                           : "";
    const char *pszF = m_pszFidColumn ? m_pszFidColumn : "";
    const std::string osR = std::string("rtree_") + pszT + "_" + pszG;
    const char *pszR = osR.c_str();

    std::string osSQL = GPKGSQLPrintf(
        "CREATE TRIGGER \"%w_insert\" AFTER INSERT ON \"%w\" WHEN "
        "(new.\"%w\" NOT NULL AND NOT ST_IsEmpty(NEW.\"%w\")) BEGIN INSERT OR "
        "REPLACE INTO \"%w\" VALUES (NEW.\"%w\",ST_MinX(NEW.\"%w\"), "
        "ST_MaxX(NEW.\"%w\"),ST_MinY(NEW.\"%w\"), ST_MaxY(NEW.\"%w\")); END",
        pszR, pszT, pszG, pszG, pszR, pszF, pszG, pszG, pszG, pszG);
    osSQL += ";";
    osSQL += GPKGSQLPrintf(
        "CREATE TRIGGER \"%w_update1\" AFTER UPDATE OF \"%w\" ON \"%w\" WHEN "
        "OLD.\"%w\" = NEW.\"%w\" AND (NEW.\"%w\" NOTNULL AND NOT "
        "ST_IsEmpty(NEW.\"%w\")) BEGIN INSERT OR REPLACE INTO \"%w\" VALUES "
        "(NEW.\"%w\",ST_MinX(NEW.\"%w\"), ST_MaxX(NEW.\"%w\"),"
        "ST_MinY(NEW.\"%w\"), ST_MaxY(NEW.\"%w\")); END",
        pszR, pszG, pszT, pszF, pszF, pszG, pszG, pszR, pszF, pszG, pszG, pszG,
        pszG);
    osSQL += ";";
    osSQL += GPKGSQLPrintf(
        "CREATE TRIGGER \"%w_update2\" AFTER UPDATE OF \"%w\" ON \"%w\" WHEN "
        "OLD.\"%w\" = NEW.\"%w\" AND (NEW.\"%w\" ISNULL OR "
        "ST_IsEmpty(NEW.\"%w\")) BEGIN DELETE FROM \"%w\" WHERE id = "
        "OLD.\"%w\"; END",
        pszR, pszG, pszT, pszF, pszF, pszG, pszG, pszR, pszF);
    osSQL += ";";
    osSQL += GPKGSQLPrintf(
        "CREATE TRIGGER \"%w_update3\" AFTER UPDATE ON \"%w\" WHEN "
        "OLD.\"%w\" != NEW.\"%w\" AND (NEW.\"%w\" NOTNULL AND NOT "
        "ST_IsEmpty(NEW.\"%w\")) BEGIN DELETE FROM \"%w\" WHERE id = "
        "OLD.\"%w\"; INSERT OR REPLACE INTO \"%w\" VALUES (NEW.\"%w\","
        "ST_MinX(NEW.\"%w\"), ST_MaxX(NEW.\"%w\"),ST_MinY(NEW.\"%w\"), "
        "ST_MaxY(NEW.\"%w\")); END",
        pszR, pszT, pszF, pszF, pszG, pszG, pszR, pszF, pszR, pszF, pszG, pszG,
        pszG, pszG);
    osSQL += ";";
    osSQL += GPKGSQLPrintf(
        "CREATE TRIGGER \"%w_update4\" AFTER UPDATE ON \"%w\" WHEN "
        "OLD.\"%w\" != NEW.\"%w\" AND (NEW.\"%w\" ISNULL OR "
        "ST_IsEmpty(NEW.\"%w\")) BEGIN DELETE FROM \"%w\" WHERE id IN "
        "(OLD.\"%w\", NEW.\"%w\"); END",
        pszR, pszT, pszF, pszF, pszG, pszG, pszR, pszF, pszF);
    osSQL += ";";
    osSQL += GPKGSQLPrintf(
        "CREATE TRIGGER \"%w_delete\" AFTER DELETE ON \"%w\" WHEN "
        "old.\"%w\" NOT NULL BEGIN DELETE FROM \"%w\" WHERE id = OLD.\"%w\"; "
        "END",
        pszR, pszT, pszG, pszR, pszF);
    return osSQL;
}

std::string ZEKGeoPackageTableLayer::BuildDropRTreeTriggersSQL()
{
    const char *pszR = m_osRTreeName.c_str();
    return GPKGSQLPrintf("DROP TRIGGER \"%w_insert\";DROP TRIGGER "
                         "\"%w_update1\";DROP TRIGGER \"%w_update2\";DROP "
                         "TRIGGER \"%w_update3\";DROP TRIGGER "
                         "\"%w_update4\";DROP TRIGGER \"%w_delete\";",
                         pszR, pszR, pszR, pszR, pszR, pszR);
}

/* ------------------------------------------------------------------------ */
/*      Removal                                                             */
/* ------------------------------------------------------------------------ */

bool ZEKGeoPackageTableLayer::DropSpatialIndex(bool bDeferTableDrop)
{
    CompleteFeatureDefn();
    if (!m_poDS->GetUpdate())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 "DropSpatialIndex");
        return false;
    }
    if (!m_bIsTable)
    {
        QOXError(QE_Failure, QOXE_Generic, "Layer %s is not a table",
                 m_pszTableName);
        return false;
    }
    if (m_bDropRTreeTable)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot run DropSpatialIndex() after non-completed deferred "
                 "DropSpatialIndex()");
        return false;
    }
    if (!HasSpatialIndex())
    {
        QOXError(QE_Failure, QOXE_Generic, "Spatial index not existing");
        return false;
    }

    sqlite3 *hDB = m_poDS->GetDB();
    const char *pszG = m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef();
    SQLRunCommand(hDB, GPKGSQLPrintf("DELETE FROM gpkg_extensions WHERE "
                                     "lower(table_name)=lower('%q') AND "
                                     "lower(column_name)=lower('%q') AND "
                                     "extension_name='gpkg_rtree_index'",
                                     m_pszTableName, pszG)
                           .c_str());
    if (bDeferTableDrop)
        m_bDropRTreeTable = true;
    else
        SQLRunCommand(hDB, GPKGSQLPrintf("DROP TABLE \"%w\"",
                                         m_osRTreeName.c_str())
                               .c_str());
    m_poDS->ForgetTableName(m_osRTreeName.c_str());
    SQLRunCommand(hDB, BuildDropRTreeTriggersSQL().c_str());
    m_nHasSpatialIndex = 0;
    return true;
}

bool ZEKGeoPackageTableLayer::RunDeferredRTreeDrop()
{
    if (!m_bDropRTreeTable)
        return true;
    ResetReading();
    const bool bRet =
        SQLRunCommand(m_poDS->GetDB(),
                      GPKGSQLPrintf("DROP TABLE \"%w\"", m_osRTreeName.c_str())
                          .c_str()) == ZEKERR_NONE;
    m_bDropRTreeTable = false;
    return bRet;
}

/* ------------------------------------------------------------------------ */
/*      Bulk mode                                                           */
/* ------------------------------------------------------------------------ */

bool ZEKGeoPackageTableLayer::UpdateRTreeForInsert(const ZEKGeometry *poGeom,
                                                   int64_t nFID)
{
    if (m_bDeferredSpatialIndexCreation ||
        m_poDS->GetSoftTransactionLevel() <= 0)
        return true;
    m_nCountInsertInTransaction++;
    if (m_nDeferredRTreeThreshold < 0)
        m_nDeferredRTreeThreshold = atoi(QOXGetConfigOption(
            "ZEK_GPKG_DEFERRED_SPI_UPDATE_THRESHOLD", "100"));
    if (m_nDeferredRTreeThreshold > 0 &&
        m_nCountInsertInTransaction == m_nDeferredRTreeThreshold)
    {
        StartBulkRTreeUpdate();
        return true;
    }
    if (!m_aosRTreeTriggersSQL.empty())
    {
        if (m_aoRTreeEntries.size() == kMaxPendingRTreeEntries &&
            !FlushPendingRTreeEntries())
            return false;
        ZEKEnvelope sEnv;
        poGeom->getEnvelope(&sEnv);
        GPKGRTreeEntry sEntry;
        sEntry.nId = nFID;
        sEntry.fMinX = GPKGRoundDownToFloat(sEnv.MinX);
        sEntry.fMinY = GPKGRoundDownToFloat(sEnv.MinY);
        sEntry.fMaxX = GPKGRoundUpToFloat(sEnv.MaxX);
        sEntry.fMaxY = GPKGRoundUpToFloat(sEnv.MaxY);
        m_aoRTreeEntries.push_back(sEntry);
    }
    return true;
}

bool ZEKGeoPackageTableLayer::StartBulkRTreeUpdate()
{
    if (m_poFeatureDefn->GetGeomFieldCount() == 0)
        return true;
    m_aosRTreeTriggersSQL.clear();
    m_aoRTreeEntries.clear();
    const std::string osRTree =
        std::string("rtree_") + m_pszTableName + "_" +
        m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef();
    m_osRTreeName = osRTree;
    const std::string osInsert = osRTree + "_insert";
    const std::string osUpdate1 = osRTree + "_update1";
    const std::string osUpdate2 = osRTree + "_update2";
    const std::string osUpdate3 = osRTree + "_update3";
    const std::string osUpdate4 = osRTree + "_update4";
    const std::string osDelete = osRTree + "_delete";
    auto oResult = SQLQuery(
        m_poDS->GetDB(),
        GPKGSQLPrintf("SELECT sql FROM sqlite_master WHERE type = 'trigger' "
                      "AND name IN ('%q', '%q', '%q', '%q', '%q', '%q')",
                      osInsert.c_str(), osUpdate1.c_str(), osUpdate2.c_str(),
                      osUpdate3.c_str(), osUpdate4.c_str(), osDelete.c_str())
            .c_str());
    for (int i = 0; oResult && i < oResult->RowCount(); ++i)
    {
        const char *pszSQL = oResult->GetValue(0, i);
        if (pszSQL)
            m_aosRTreeTriggersSQL.push_back(pszSQL);
    }
    if (m_aosRTreeTriggersSQL.size() == 6)
    {
        SQLRunCommand(m_poDS->GetDB(), BuildDropRTreeTriggersSQL().c_str());
        return true;
    }
    QOXDebug("GPKG", "Could not find expected 6 RTree triggers");
    m_aosRTreeTriggersSQL.clear();
    return false;
}

bool ZEKGeoPackageTableLayer::FlushPendingRTreeEntries()
{
    if (m_poFeatureDefn->GetGeomFieldCount() == 0)
    {
        m_aoRTreeEntries.clear();
        return true;
    }
    const std::string osRTree =
        std::string("rtree_") + m_pszTableName + "_" +
        m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef();
    sqlite3 *hDB = m_poDS->GetDB();
    const std::string osSQL = GPKGSQLPrintf(
        "INSERT INTO \"%w\" VALUES (?,?,?,?,?)", osRTree.c_str());
    sqlite3_stmt *hInsert = nullptr;
    if (sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hInsert, nullptr) !=
        SQLITE_OK)
    {
        sqlite3_finalize(hInsert);
        QOXError(QE_Failure, QOXE_Generic, "failed to prepare SQL: %s",
                 osSQL.c_str());
        m_aoRTreeEntries.clear();
        return false;
    }
    const bool bRet = InsertRTreeEntries(hDB, hInsert, m_aoRTreeEntries);
    sqlite3_finalize(hInsert);
    m_aoRTreeEntries.clear();
    return bRet;
}

bool ZEKGeoPackageTableLayer::FinishBulkRTreeUpdate()
{
    m_nCountInsertInTransaction = 0;
    if (m_aosRTreeTriggersSQL.empty())
        return true;
    bool bRet = FlushPendingRTreeEntries();
    for (const auto &osSQL : m_aosRTreeTriggersSQL)
    {
        if (SQLRunCommand(m_poDS->GetDB(), osSQL.c_str()) != ZEKERR_NONE)
            bRet = false;
    }
    m_aosRTreeTriggersSQL.clear();
    return bRet;
}
