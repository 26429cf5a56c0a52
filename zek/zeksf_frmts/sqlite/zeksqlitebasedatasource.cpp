/*
 * zeksqlitebasedatasource.cpp: the connection of every SQLite-family
 * dataset: opening (through SQLite's own files or the virtual file layer),
 * the checks an existing database passes before it is trusted, settings
 * from configuration options, SpatiaLite set-up, soft transactions and
 * closing.
 */
#include "zeksqlitebase.h"
#include "zeksqlitevirtualzek.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <spatialite.h>

#include <cstring>

IZEKSQLiteGetSpatialWhere::~IZEKSQLiteGetSpatialWhere() = default;

ZEKSQLiteBaseDataSource::ZEKSQLiteBaseDataSource() = default;

ZEKSQLiteBaseDataSource::~ZEKSQLiteBaseDataSource()
{
    CloseDB();
    FinishSpatialite();

    if (m_bCallUndeclareFileNotToOpen && m_pszFilename)
        VOXAUnregisterNonOpenableFile(m_pszFilename);

    if (!m_osFinalFilename.empty() && m_pszFilename)
    {
        if (!bSuppressOnClose)
        {
            QOXDebug("SQLITE", "Copying temporary file %s onto %s",
                     m_pszFilename, m_osFinalFilename.c_str());
            if (QOXCopyFile(m_osFinalFilename.c_str(), m_pszFilename) != 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Copy temporary file %s onto %s failed",
                         m_pszFilename, m_osFinalFilename.c_str());
            }
        }
        QOXDebug("SQLITE", "Deleting temporary file %s", m_pszFilename);
        if (VUQUnlink(m_pszFilename) != 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Deleting temporary file %s failed", m_pszFilename);
        }
    }
    QOXFree(m_pszFilename);
}

/* ------------------------------------------------------------------------ */
/*      Opening                                                             */
/* ------------------------------------------------------------------------ */

void ZEKSQLiteBaseDataSource::NoteOpenedFileCallback(void *pUserData,
                                                     const char *pszFilename,
                                                     VUQLFILE *fp)
{
    static_cast<ZEKSQLiteBaseDataSource *>(pUserData)->NoteOpenedFile(
        pszFilename, fp);
}

void ZEKSQLiteBaseDataSource::NoteOpenedFile(const char *pszFilename,
                                             VUQLFILE *fp)
{
    if (m_pszFilename && strcmp(pszFilename, m_pszFilename) == 0)
        fpMainFile = fp;
}

namespace
{
void SQLiteDisablePersistentWAL(sqlite3 *hDB)
{
    int nPersistentWAL = -1;
    sqlite3_file_control(hDB, "main", SQLITE_FCNTL_PERSIST_WAL,
                         &nPersistentWAL);
    if (nPersistentWAL == 1)
    {
        nPersistentWAL = 0;
        if (sqlite3_file_control(hDB, "main", SQLITE_FCNTL_PERSIST_WAL,
                                 &nPersistentWAL) == SQLITE_OK)
            QOXDebug("SQLITE", "Disabling persistent WAL succeeded");
        else
            QOXDebug("SQLITE", "Could not disable persistent WAL");
    }
}
}  // namespace

bool ZEKSQLiteBaseDataSource::OpenOrCreateDB(int flagsIn,
                                             bool bRegisterZEK2SQLiteExtensions)
{
    // The VirtualZEK module and the library's SQL functions register
    // themselves on every connection opened from now on.
    if (bRegisterZEK2SQLiteExtensions)
        ZEKSQLiteInstallAutoExtension();

    const bool bUseZEKVFS =
        QOXTestBool(QOXGetConfigOption("SQLITE_USE_ZEK_VFS", "NO"));

    if (m_osFilenameForSQLiteOpen.empty() &&
        (flagsIn & SQLITE_OPEN_READWRITE) == 0 && !bUseZEKVFS &&
        !STARTS_WITH(m_pszFilename, "/vuq") &&
        !STARTS_WITH(m_pszFilename, "file:") &&
        QOXTestBool(QSLFetchNameValueDef(papszOpenOptions, "NOLOCK", "NO")))
    {
        QOXString osName(m_pszFilename);
        osName.replaceAll("?", "%3f");
        osName.replaceAll("#", "%23");
        osName.replaceAll("\\", "/");
        osName.replaceAll("//", "/");
        if (osName.size() > 3 && osName[1] == ':' && osName[2] == '/')
            osName = "/" + osName;
        m_osFilenameForSQLiteOpen = "file:" + osName + "?nolock=1";
    }
    if (m_osFilenameForSQLiteOpen.empty())
        m_osFilenameForSQLiteOpen = m_pszFilename;

    int flags = flagsIn | SQLITE_OPEN_NOMUTEX;
    if (STARTS_WITH(m_osFilenameForSQLiteOpen.c_str(), "file:") &&
        QOXTestBool(QOXGetConfigOption("SQLITE_USE_URI", "YES")))
    {
        flags |= SQLITE_OPEN_URI;
    }

    const char *pszSqlitePragma =
        QOXGetConfigOption("ZEK_SQLITE_PRAGMA", nullptr);
    QOXString osJournalMode = QOXGetConfigOption("ZEK_SQLITE_JOURNAL", "");
    bool bPageSizeFound = false;

    for (int iTry = 0; iTry < 2; ++iTry)
    {
        const char *pszVFSName = nullptr;
        if (bUseZEKVFS || STARTS_WITH(m_pszFilename, "/vuq"))
        {
            pMyVFS = ZEKSQLiteCreateVFS(NoteOpenedFileCallback, this);
            sqlite3_vfs_register(pMyVFS, 0);
            pszVFSName = pMyVFS->zName;
        }
        const int rc = sqlite3_open_v2(m_osFilenameForSQLiteOpen.c_str(),
                                       &hDB, flags, pszVFSName);
        if (rc != SQLITE_OK)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "sqlite3_open(%s) failed: %s", m_pszFilename,
                     sqlite3_errmsg(hDB));
            return false;
        }

        int nEnabled = -1;
        sqlite3_db_config(hDB, SQLITE_DBCONFIG_DEFENSIVE, -1, &nEnabled);
        if (nEnabled == 1)
        {
            if (sqlite3_db_config(hDB, SQLITE_DBCONFIG_DEFENSIVE, 0,
                                  nullptr) == SQLITE_OK)
                QOXDebug("SQLITE", "Disabling defensive mode succeeded");
            else
                QOXDebug("SQLITE", "Could not disable defensive mode");
        }

        SQLiteDisablePersistentWAL(hDB);

        if (pszSqlitePragma != nullptr)
        {
            char **papszTokens =
                QSLTokenizeString2(pszSqlitePragma, ",", QSLT_HONOUR_QUOTES);
            for (int i = 0; papszTokens && papszTokens[i]; ++i)
            {
                if (STARTS_WITH_CI(papszTokens[i], "PAGE_SIZE"))
                    bPageSizeFound = true;
                if (STARTS_WITH_CI(papszTokens[i], "JOURNAL_MODE"))
                {
                    const char *pszEqual = strchr(papszTokens[i], '=');
                    if (pszEqual)
                    {
                        osJournalMode = pszEqual + 1;
                        osJournalMode.Trim();
                        continue;
                    }
                }
                const char *pszSQL =
                    QOXSPrintf("PRAGMA %s", papszTokens[i]);
                (void)sqlite3_exec(hDB, pszSQL, nullptr, nullptr, nullptr);
            }
            QSLDestroy(papszTokens);
        }

        sqlite3_busy_timeout(
            hDB, atoi(QOXGetConfigOption("SQLITE_BUSY_TIMEOUT", "5000")));

        if (iTry == 0 && m_osFilenameForSQLiteOpen != m_pszFilename &&
            m_osFilenameForSQLiteOpen.find("?nolock=1") != std::string::npos)
        {
            char **papszResult = nullptr;
            int nRowCount = 0;
            int nColCount = 0;
            const int rc2 = sqlite3_get_table(hDB, "PRAGMA journal_mode",
                                              &papszResult, &nRowCount,
                                              &nColCount, nullptr);
            const bool bWAL =
                rc2 != SQLITE_OK ||
                (nRowCount == 1 && nColCount == 1 && papszResult[1] &&
                 EQUAL(papszResult[1], "wal"));
            sqlite3_free_table(papszResult);
            if (bWAL)
            {
                // A database in WAL mode cannot be read without locks.
                flags &= ~SQLITE_OPEN_URI;
                sqlite3_close(hDB);
                hDB = nullptr;
                if (pMyVFS)
                {
                    sqlite3_vfs_unregister(pMyVFS);
                    QOXFree(pMyVFS->pAppData);
                    QOXFree(pMyVFS);
                    pMyVFS = nullptr;
                }
                QOXDebug("SQLite",
                         "Cannot open %s in nolock mode because it is "
                         "presumably in -wal mode",
                         m_pszFilename);
                m_osFilenameForSQLiteOpen = m_pszFilename;
                continue;
            }
        }
        break;
    }

    if ((flagsIn & SQLITE_OPEN_CREATE) == 0)
    {
        if (QOXTestBool(QOXGetConfigOption("ZEK_VFK_DB_READ", "NO")) &&
            SQLGetInteger(hDB,
                          "SELECT 1 FROM sqlite_master WHERE type = 'table' "
                          "AND name = 'vfk_tables'",
                          nullptr) != 0)
        {
            return false;
        }

        char **papszResult = nullptr;
        char *pszErrMsg = nullptr;
        int nRowCount = 0;
        int nColCount = 0;
        const int rc = sqlite3_get_table(
            hDB,
            "SELECT 1 FROM sqlite_master WHERE "
            "(type = 'trigger' OR type = 'view') AND ("
            "sql LIKE '%%zek_geocode%%' OR "
            "sql LIKE '%%zek_datasource_load_layers%%' OR "
            "sql LIKE '%%zek_GetConfigOption%%' OR "
            "sql LIKE '%%zek_SetConfigOption%%' ) "
            "LIMIT 1",
            &papszResult, &nRowCount, &nColCount, &pszErrMsg);
        if (rc != SQLITE_OK)
        {
            bool bIsWAL = false;
            VUQLFILE *fp = VUQFOpenL(m_pszFilename, "rb");
            if (fp != nullptr)
            {
                unsigned char byVal = 0;
                VUQFSeekL(fp, 18, SEEK_SET);
                if (VUQFReadL(&byVal, 1, 1, fp) == 1)
                    bIsWAL = byVal == 2;
                VUQFCloseL(fp);
            }
            if (bIsWAL)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "%s: this file is a WAL-enabled database. It cannot "
                         "be opened because it is presumably read-only or in "
                         "a read-only directory.",
                         pszErrMsg ? pszErrMsg : "");
            }
            else
            {
                QOXError(QE_Failure, QOXE_Generic, "%s",
                         pszErrMsg ? pszErrMsg : "");
            }
            sqlite3_free(pszErrMsg);
            sqlite3_free_table(papszResult);
            return false;
        }
        sqlite3_free_table(papszResult);

        if (nRowCount > 0 &&
            !QOXTestBool(QOXGetConfigOption(
                "ALLOW_ZEK_SQL_FUNCTIONS_FROM_TRIGGER_AND_VIEW", "NO")))
        {
            QOXError(QE_Failure, QOXE_CannotOpen, "%s",
                     "A trigger and/or view calls a ZEK extension SQL "
                     "function that could be used to steal data, or use "
                     "network bandwidth, without your consent.\n"
                     "The database will not be opened unless the "
                     "ALLOW_ZEK_SQL_FUNCTIONS_FROM_TRIGGER_AND_VIEW "
                     "configuration option to YES.");
            return false;
        }
    }

    if (m_osFilenameForSQLiteOpen != m_pszFilename &&
        m_osFilenameForSQLiteOpen.find("?nolock=1") != std::string::npos)
    {
        m_bNoLock = true;
        QOXDebug("SQLite", "%s open in nolock mode", m_pszFilename);
    }

    if ((flagsIn & SQLITE_OPEN_CREATE) != 0 && !bPageSizeFound)
    {
        // A larger page than SQLite's historical default suits spatial data.
        (void)sqlite3_exec(hDB, "PRAGMA page_size = 4096",
                                        nullptr, nullptr, nullptr);
    }

    if (!osJournalMode.empty())
    {
        const char *pszSQL =
            QOXSPrintf("PRAGMA journal_mode = %s", osJournalMode.c_str());
        (void)sqlite3_exec(hDB, pszSQL, nullptr, nullptr, nullptr);
    }

    const char *pszCache = QOXGetConfigOption("ZEK_SQLITE_CACHE", nullptr);
    if (pszCache != nullptr)
    {
        const int nPageSize = SQLGetInteger(hDB, "PRAGMA page_size", nullptr);
        if (nPageSize > 0)
        {
            const int nPages = static_cast<int>(
                static_cast<int64_t>(atoi(pszCache)) * 1048576 / nPageSize);
            if (nPages > 0)
            {
                SQLRunCommand(hDB,
                              QOXSPrintf("PRAGMA cache_size = %d", nPages));
            }
        }
    }

    const char *pszSync =
        QOXGetConfigOption("ZEK_SQLITE_SYNCHRONOUS", nullptr);
    if (pszSync != nullptr)
    {
        const char *pszSQL = nullptr;
        if (EQUAL(pszSync, "OFF") || EQUAL(pszSync, "0") ||
            EQUAL(pszSync, "FALSE"))
            pszSQL = "PRAGMA synchronous = OFF";
        else if (EQUAL(pszSync, "NORMAL") || EQUAL(pszSync, "1"))
            pszSQL = "PRAGMA synchronous = NORMAL";
        else if (EQUAL(pszSync, "ON") || EQUAL(pszSync, "FULL") ||
                 EQUAL(pszSync, "2") || EQUAL(pszSync, "TRUE"))
            pszSQL = "PRAGMA synchronous = FULL";
        else
            QOXError(QE_Warning, QOXE_Generic,
                     "Unrecognized value for ZEK_SQLITE_SYNCHRONOUS : %s",
                     pszSync);
        if (pszSQL)
            SQLRunCommand(hDB, pszSQL);
    }

    LoadConfiguredExtensions();
    return true;
}

void ZEKSQLiteBaseDataSource::LoadConfiguredExtensions()
{
    const char *pszExtensions =
        QOXGetConfigOption("ZEK_SQLITE_LOAD_EXTENSIONS", nullptr);
    if (pszExtensions == nullptr)
        return;

    int nEnableLoadExtension = -1;
    if (sqlite3_db_config(hDB, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1,
                          &nEnableLoadExtension) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot get initial value for "
                 "SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION");
        return;
    }
    if (nEnableLoadExtension != 1)
    {
        int nNewValue = -1;
        if (sqlite3_db_config(hDB, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1,
                              &nNewValue) != SQLITE_OK ||
            nNewValue != 1)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION failed");
            return;
        }
    }

    bool bSQLLoadEnabled = false;
    char **papszTokens = QSLTokenizeString2(pszExtensions, ",", 0);
    for (int i = 0; papszTokens && papszTokens[i]; ++i)
    {
        if (EQUAL(papszTokens[i], "ENABLE_SQL_LOAD_EXTENSION"))
        {
            if (sqlite3_enable_load_extension(hDB, 1) == SQLITE_OK)
                bSQLLoadEnabled = true;
            else
                QOXError(QE_Failure, QOXE_Generic,
                         "sqlite3_enable_load_extension() failed");
        }
        else
        {
            char *pszErrMsg = nullptr;
            if (sqlite3_load_extension(hDB, papszTokens[i], nullptr,
                                       &pszErrMsg) != SQLITE_OK)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Cannot load extension %s: %s", papszTokens[i],
                         pszErrMsg ? pszErrMsg : "unknown reason");
            }
            sqlite3_free(pszErrMsg);
        }
    }
    QSLDestroy(papszTokens);

    if (!bSQLLoadEnabled && nEnableLoadExtension != 1)
    {
        sqlite3_db_config(hDB, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION,
                          nEnableLoadExtension, nullptr);
    }
}

void ZEKSQLiteBaseDataSource::CloseDB()
{
    if (hDB != nullptr)
    {
        sqlite3_close(hDB);
        hDB = nullptr;

        // A read-only connection cannot remove the -wal and -shm files it
        // leaves behind; a short read-write reopen lets SQLite clean them.
        if (eAccess == VA_ReadOnly && m_pszFilename &&
            !STARTS_WITH(m_pszFilename, "/vuqcurl/") &&
            !STARTS_WITH(m_pszFilename, "/vuqtar/") &&
            !STARTS_WITH(m_pszFilename, "/vuqzip/"))
        {
            VUQStatBufL sStat;
            if (VUQStatL(QOXSPrintf("%s-wal", m_pszFilename), &sStat) == 0)
            {
                if (sqlite3_open(m_pszFilename, &hDB) == SQLITE_OK)
                {
                    SQLiteDisablePersistentWAL(hDB);
                    char **papszResult = nullptr;
                    int nRowCount = 0;
                    int nColCount = 0;
                    sqlite3_get_table(hDB,
                                      "SELECT name FROM sqlite_master "
                                      "WHERE 0",
                                      &papszResult, &nRowCount, &nColCount,
                                      nullptr);
                    sqlite3_free_table(papszResult);
                }
                sqlite3_close(hDB);
                hDB = nullptr;
            }
        }
    }
    fpMainFile = nullptr;

    if (pMyVFS)
    {
        sqlite3_vfs_unregister(pMyVFS);
        QOXFree(pMyVFS->pAppData);
        QOXFree(pMyVFS);
        pMyVFS = nullptr;
    }
}

/* ------------------------------------------------------------------------ */
/*      SpatiaLite                                                          */
/* ------------------------------------------------------------------------ */

bool ZEKSQLiteBaseDataSource::InitSpatialite()
{
    if (hSpatialiteCtxt == nullptr && hDB != nullptr &&
        QOXTestBool(QOXGetConfigOption("SPATIALITE_LOAD", "TRUE")))
    {
        hSpatialiteCtxt = spatialite_alloc_connection();
        if (hSpatialiteCtxt != nullptr)
        {
            spatialite_init_ex(
                hDB, hSpatialiteCtxt,
                QOXTestBool(
                    QOXGetConfigOption("SPATIALITE_INIT_VERBOSE", "FALSE")));
        }
    }
    return hSpatialiteCtxt != nullptr;
}

void ZEKSQLiteBaseDataSource::FinishSpatialite()
{
    if (hSpatialiteCtxt != nullptr)
    {
        spatialite_cleanup_ex(hSpatialiteCtxt);
        hSpatialiteCtxt = nullptr;
    }
}

int ZEKSQLiteBaseDataSource::SpatiaLiteVersionNumber() const
{
    if (hSpatialiteCtxt == nullptr)
        return 0;
    return static_cast<int>((QOXAtof(spatialite_version()) + 0.001) * 10.0);
}

/* ------------------------------------------------------------------------ */
/*      PragmaCheck                                                         */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSQLiteBaseDataSource::PragmaCheck(const char *pszPragma,
                                                  const char *pszExpected,
                                                  int nRowsExpected)
{
    char **papszResult = nullptr;
    int nRowCount = 0;
    int nColCount = 0;
    char *pszErrMsg = nullptr;
    const int rc =
        sqlite3_get_table(hDB, QOXSPrintf("PRAGMA %s", pszPragma),
                          &papszResult, &nRowCount, &nColCount, &pszErrMsg);
    if (rc != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unable to execute PRAGMA %s: %s",
                 pszPragma, pszErrMsg ? pszErrMsg : "(null)");
        sqlite3_free(pszErrMsg);
        return ZEKERR_FAILURE;
    }
    if (nRowCount != nRowsExpected)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "bad result for PRAGMA %s, got %d rows, expected %d",
                 pszPragma, nRowCount, nRowsExpected);
        sqlite3_free_table(papszResult);
        return ZEKERR_FAILURE;
    }
    if (nRowCount > 0 &&
        (papszResult[1] == nullptr || !EQUAL(papszResult[1], pszExpected)))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "invalid %s (expected '%s', got '%s')", pszPragma,
                 pszExpected, papszResult[1] ? papszResult[1] : "(null)");
        sqlite3_free_table(papszResult);
        return ZEKERR_FAILURE;
    }
    sqlite3_free_table(papszResult);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Transactions                                                        */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSQLiteBaseDataSource::SoftStartTransaction()
{
    nSoftTransactionLevel++;
    if (nSoftTransactionLevel == 1)
        return SQLRunCommand(hDB, "BEGIN");
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSQLiteBaseDataSource::SoftCommitTransaction()
{
    if (nSoftTransactionLevel <= 0)
        return ZEKERR_FAILURE;
    nSoftTransactionLevel--;
    if (nSoftTransactionLevel == 0)
        return SQLRunCommand(hDB, "COMMIT");
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSQLiteBaseDataSource::SoftRollbackTransaction()
{
    if (nSoftTransactionLevel <= 0)
        return ZEKERR_FAILURE;
    nSoftTransactionLevel--;
    if (nSoftTransactionLevel == 0)
        return SQLRunCommand(hDB, "ROLLBACK");
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSQLiteBaseDataSource::StartTransaction(int /* bForce */)
{
    if (bUserTransactionActive || nSoftTransactionLevel != 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Transaction already established");
        return ZEKERR_FAILURE;
    }
    nSoftTransactionLevel = 1;
    const ZEKErrorCode eErr = SQLRunCommand(hDB, "BEGIN");
    if (eErr == ZEKERR_NONE)
        bUserTransactionActive = TRUE;
    return eErr;
}

ZEKErrorCode ZEKSQLiteBaseDataSource::CommitTransaction()
{
    if (!bUserTransactionActive)
    {
        QOXError(QE_Failure, QOXE_Generic, "Transaction not established");
        return ZEKERR_FAILURE;
    }
    bUserTransactionActive = FALSE;
    return SoftCommitTransaction();
}

ZEKErrorCode ZEKSQLiteBaseDataSource::RollbackTransaction()
{
    if (!bUserTransactionActive)
    {
        QOXError(QE_Failure, QOXE_Generic, "Transaction not established");
        return ZEKERR_FAILURE;
    }
    bUserTransactionActive = FALSE;
    return SoftRollbackTransaction();
}

/* ------------------------------------------------------------------------ */
/*      Other virtual operations                                            */
/* ------------------------------------------------------------------------ */

void *ZEKSQLiteBaseDataSource::GetInternalHandle(const char *pszHandleName)
{
    if (pszHandleName && EQUAL(pszHandleName, "SQLITE_HANDLE"))
        return hDB;
    return nullptr;
}

int ZEKSQLiteBaseDataSource::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "Transactions"))
        return TRUE;
    return VOXAPamDataset::TestCapability(pszCap);
}

ZEKErrorCode ZEKSQLiteBaseDataSource::AbortSQL()
{
    sqlite3_interrupt(hDB);
    return ZEKERR_NONE;
}

const std::array<double, 4> *
ZEKSQLiteBaseDataSource::GetCachedSQLExtent(const std::string &osSQL)
{
    const auto oIter = m_oMapSQLEnvelope.find(osSQL);
    if (oIter != m_oMapSQLEnvelope.end())
        return &oIter->second;
    return nullptr;
}

void ZEKSQLiteBaseDataSource::CacheSQLExtent(
    const std::string &osSQL, const std::array<double, 4> &adfExtent)
{
    m_oMapSQLEnvelope[osSQL] = adfExtent;
}
