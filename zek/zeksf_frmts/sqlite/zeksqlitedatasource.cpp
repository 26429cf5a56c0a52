/*
 * zeksqlitedatasource.cpp: opening and creating SQLite databases as vector
 * datasets: detection of the library's own metadata, of SpatiaLite's two
 * layouts and of plain databases, and the listing of tables, views and
 * virtual tables as layers.
 */
#include "zek_sqlite.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cstring>
#include <unordered_set>

ZEKSQLiteDataSource::ZEKSQLiteDataSource() = default;

ZEKSQLiteDataSource::~ZEKSQLiteDataSource()
{
    if (!m_apoLayers.empty() || !m_apoHiddenLayers.empty())
    {
        for (auto &poLayer : m_apoLayers)
            poLayer->ResetReading();
        for (auto &poLayer : m_apoHiddenLayers)
            poLayer->ResetReading();
        if (hDB)
            SoftStartTransaction();
        for (auto &poLayer : m_apoLayers)
        {
            if (poLayer->IsTableLayer())
            {
                auto poTableLayer =
                    static_cast<ZEKSQLiteTableLayer *>(poLayer.get());
                poTableLayer->RunDeferredCreation();
                poTableLayer->CreatePendingSpatialIndex();
            }
        }
        if (hDB)
            SoftCommitTransaction();
    }
    RecordStatisticsUpdate();
    m_apoLayers.clear();
    m_apoHiddenLayers.clear();
    for (auto &oEntry : m_aoSRSCache)
    {
        if (oEntry.second)
            oEntry.second->Release();
    }
    m_aoSRSCache.clear();
    CloseDB();
}

const std::set<QOXString> &
ZEKSQLiteDataSource::GetGeometryColumnsForTable(const char *pszTable)
{
    return m_aoMapTableToSetOfGeomCols[pszTable];
}

ZEKLayer *ZEKSQLiteDataSource::GetLayer(int iLayer)
{
    if (iLayer < 0 || iLayer >= GetLayerCount())
        return nullptr;
    return m_apoLayers[static_cast<size_t>(iLayer)].get();
}

ZEKLayer *ZEKSQLiteDataSource::FindVisibleLayer(const char *pszName)
{
    if (pszName == nullptr)
        return nullptr;
    for (auto &poLayer : m_apoLayers)
    {
        if (strcmp(poLayer->GetName(), pszName) == 0)
            return poLayer.get();
    }
    for (auto &poLayer : m_apoLayers)
    {
        if (EQUAL(poLayer->GetName(), pszName))
            return poLayer.get();
    }
    return nullptr;
}

std::pair<ZEKLayer *, IZEKSQLiteGetSpatialWhere *>
ZEKSQLiteDataSource::GetLayerAndSpatialWhereByName(const char *pszName)
{
    auto poLayer = static_cast<ZEKSQLiteLayer *>(GetLayerByName(pszName));
    if (poLayer == nullptr)
        return {nullptr, nullptr};
    return {poLayer, poLayer};
}


/* ------------------------------------------------------------------------ */
/*      Layers                                                              */
/* ------------------------------------------------------------------------ */

bool ZEKSQLiteDataSource::OpenTableLayer(const char *pszTableName,
                                         bool bIsTable, bool bIsVirtualShape)
{
    auto poLayer = std::make_unique<ZEKSQLiteTableLayer>(this);
    if (poLayer->Initialize(pszTableName, bIsTable, bIsVirtualShape, false) !=
        ZEKERR_NONE)
        return false;
    m_apoLayers.push_back(std::move(poLayer));
    return true;
}

bool ZEKSQLiteDataSource::OpenVirtualTableLayer(const char *pszName,
                                                const char *pszSQL)
{
    int nSRID = m_nUndefinedSRID;
    const char *pszVirtualShape = strstr(pszSQL, "VirtualShape");
    if (pszVirtualShape != nullptr)
    {
        const char *pszParen = strchr(pszVirtualShape, '(');
        if (pszParen != nullptr)
        {
            char **papszTokens =
                QSLTokenizeString2(pszParen + 1, ",", QSLT_HONOUR_QUOTES);
            if (QSLCount(papszTokens) == 3)
                nSRID = atoi(papszTokens[2]);
            QSLDestroy(papszTokens);
        }
    }

    if (!OpenTableLayer(pszName, true, pszVirtualShape != nullptr))
        return false;

    ZEKSQLiteLayer *poLayer = m_apoLayers.back().get();
    ZEKSQLiteFeatureDefn *poDefn =
        static_cast<ZEKSQLiteFeatureDefn *>(poLayer->GetLayerDefn());
    if (poDefn->GetGeomFieldCount() == 1)
    {
        ZEKSQLiteGeomFieldDefn *poGeomFieldDefn = poDefn->myGetGeomFieldDefn(0);
        poGeomFieldDefn->m_eGeomFormat = OSGF_SpatiaLite;
        if (nSRID > 0)
        {
            poGeomFieldDefn->m_nSRSId = nSRID;
            poGeomFieldDefn->SetSpatialRef(LookupSRS(nSRID));
        }
    }

    ZEKFeature *poFeature = poLayer->GetNextFeature();
    if (poFeature)
    {
        const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(0);
        if (poGeom && poDefn->GetGeomFieldCount() > 0)
            poDefn->GetGeomFieldDefn(0)->SetType(poGeom->getGeometryType());
        delete poFeature;
    }
    poLayer->ResetReading();
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Open                                                                */
/* ------------------------------------------------------------------------ */

bool ZEKSQLiteDataSource::Open(VOXAOpenInfo *poOpenInfo)
{
    const char *pszNewName = poOpenInfo->pszFilename;
    eAccess = poOpenInfo->eAccess;
    nOpenFlags = poOpenInfo->nOpenFlags;
    SetDescription(pszNewName);

    if (m_pszFilename == nullptr)
    {
        if (STARTS_WITH_CI(pszNewName, "SQLITE:"))
            m_pszFilename = QOXStrdup(pszNewName + strlen("SQLITE:"));
        else
        {
            m_pszFilename = QOXStrdup(pszNewName);
            if (poOpenInfo->pabyHeader &&
                STARTS_WITH(reinterpret_cast<const char *>(
                                poOpenInfo->pabyHeader),
                            "SQLite format 3"))
            {
                m_bCallUndeclareFileNotToOpen = true;
                VOXARegisterNonOpenableFile(m_pszFilename,
                                            poOpenInfo->pabyHeader,
                                            poOpenInfo->nHeaderBytes);
            }
        }
    }
    SetPhysicalFilename(m_pszFilename);

    VUQStatBufL sStat;
    if (VUQStatL(m_pszFilename, &sStat) == 0)
        m_nFileTimestamp = static_cast<VIntBig>(sStat.st_mtime);

    if (poOpenInfo->papszOpenOptions)
    {
        QSLDestroy(papszOpenOptions);
        papszOpenOptions = QSLDuplicate(poOpenInfo->papszOpenOptions);
    }

    const bool bListVectorLayers =
        (poOpenInfo->nOpenFlags & VOXA_OF_VECTOR) != 0;
    const bool bListAllTables =
        bListVectorLayers &&
        QOXTestBool(QSLFetchNameValueDef(
            papszOpenOptions, "LIST_ALL_TABLES",
            QOXGetConfigOption("SQLITE_LIST_ALL_TABLES", "NO")));
    const bool bListVirtualZEK =
        bListVectorLayers &&
        QOXTestBool(QSLFetchNameValueDef(
            papszOpenOptions, "LIST_VIRTUAL_ZEK",
            QOXGetConfigOption("ZEK_SQLITE_LIST_VIRTUAL_ZEK", "NO")));

    if (hDB == nullptr)
    {
        if (poOpenInfo->fpL)
        {
            VUQFCloseL(poOpenInfo->fpL);
            poOpenInfo->fpL = nullptr;
        }
        if (!OpenOrCreateDB(poOpenInfo->eAccess == VA_Update
                                ? SQLITE_OPEN_READWRITE
                                : SQLITE_OPEN_READONLY,
                            true))
        {
            poOpenInfo->fpL = VUQFOpenL(
                poOpenInfo->pszFilename,
                poOpenInfo->eAccess == VA_Update ? "rb+" : "rb");
            return false;
        }
        InitSpatialite();
    }

    const char *pszPreludeStatements =
        QSLFetchNameValue(papszOpenOptions, "PRELUDE_STATEMENTS");
    if (pszPreludeStatements)
    {
        if (SQLRunCommand(hDB, pszPreludeStatements) != ZEKERR_NONE)
            return false;
    }

    std::unordered_set<std::string> oSetListed;
    auto ListName = [&](const char *pszName)
    {
        if (bListAllTables)
            oSetListed.insert(pszName);
    };

    auto AddGeomColumns = [&](const SQLQueryResult &oResult)
    {
        for (int i = 0; i < oResult.RowCount(); ++i)
        {
            const char *pszTable = oResult.GetValue(0, i);
            const char *pszGeomCol = oResult.GetValue(1, i);
            if (pszTable == nullptr || pszGeomCol == nullptr)
                continue;
            QOXString osLower(pszGeomCol);
            osLower.tolower();
            m_aoMapTableToSetOfGeomCols[pszTable].insert(osLower);
        }
    };

    auto OpenVirtualTables = [&](bool bSpatiaLiteDB,
                                 const std::set<std::string> &aoIgnored)
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        auto oResult =
            SQLQuery(hDB, "SELECT name, sql FROM sqlite_master WHERE sql LIKE "
                          "'CREATE VIRTUAL TABLE %' LIMIT 10000");
        QOXPopErrorHandler();
        if (!oResult)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to fetch list of tables: %s", sqlite3_errmsg(hDB));
            QOXErrorReset();
            return;
        }
        if (!bListVectorLayers)
            return;
        for (int i = 0; i < oResult->RowCount(); ++i)
        {
            const char *pszName = oResult->GetValue(0, i);
            const char *pszSQL = oResult->GetValue(1, i);
            if (pszName == nullptr || pszSQL == nullptr)
                continue;
            if (!bListAllTables && aoIgnored.count(pszName))
                continue;
            const bool bServe =
                (bSpatiaLiteDB && HasSpatiaLiteConnection() &&
                 (strstr(pszSQL, "VirtualShape") ||
                  strstr(pszSQL, "VirtualXL"))) ||
                (bListVirtualZEK && strstr(pszSQL, "VirtualZEK"));
            if (bServe)
            {
                OpenVirtualTableLayer(pszName, pszSQL);
                ListName(pszName);
            }
        }
    };

    bool bGoToAllTables = true;

    // The library's own metadata.
    QOXPushErrorHandler(QOXQuietErrorHandler);
    auto oZEKResult = SQLQuery(
        hDB, "SELECT f_table_name, f_geometry_column, geometry_type, "
             "coord_dimension, geometry_format, srid FROM geometry_columns "
             "LIMIT 10000");
    QOXPopErrorHandler();
    QOXErrorReset();
    if (oZEKResult)
    {
        QOXDebug("SQLITE", "ZEK style SQLite DB found !");
        m_bHaveGeometryColumns = true;
        if (bListVectorLayers)
        {
            AddGeomColumns(*oZEKResult);
            for (int i = 0; i < oZEKResult->RowCount(); ++i)
            {
                const char *pszTable = oZEKResult->GetValue(0, i);
                if (pszTable == nullptr)
                    continue;
                if (FindVisibleLayer(pszTable) == nullptr)
                    OpenTableLayer(pszTable, true, false);
                ListName(pszTable);
            }
        }
        if (bListVirtualZEK)
            OpenVirtualTables(false, std::set<std::string>());
        bGoToAllTables = bListAllTables;
    }
    else
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        auto oSLResult = SQLQuery(
            hDB, "SELECT sm.name, gc.f_geometry_column, gc.type, "
                 "gc.coord_dimension, gc.srid, gc.spatial_index_enabled FROM "
                 "geometry_columns gc JOIN sqlite_master sm ON "
                 "LOWER(gc.f_table_name)=LOWER(sm.name) LIMIT 10000");
        if (!oSLResult)
        {
            oSLResult = SQLQuery(
                hDB, "SELECT sm.name, gc.f_geometry_column, gc.geometry_type, "
                     "gc.coord_dimension, gc.srid, gc.spatial_index_enabled "
                     "FROM geometry_columns gc JOIN sqlite_master sm ON "
                     "LOWER(gc.f_table_name)=LOWER(sm.name) LIMIT 10000");
            if (oSLResult)
            {
                m_bSpatialite4Layout = true;
                m_nUndefinedSRID = 0;
            }
        }
        QOXPopErrorHandler();
        QOXErrorReset();

        if (oSLResult)
        {
            m_bHaveGeometryColumns = true;
            m_bIsSpatiaLiteDB = true;
            const char *pszLayout = m_bSpatialite4Layout ? " v4" : "";
            if (!HasSpatiaLiteConnection())
            {
                if (GetUpdate())
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "SpatiaLite%s DB found, but updating tables "
                             "disabled because no linking against spatialite "
                             "library !",
                             pszLayout);
                    return false;
                }
            }
            else
            {
                const int nVersion = SpatiaLiteVersionNumber();
                if (m_bSpatialite4Layout && GetUpdate() && nVersion > 0 &&
                    nVersion < 40)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "SpatiaLite v4 DB found, but updating tables "
                             "disabled because runtime spatialite library is "
                             "v%.1f !",
                             nVersion / 10.0);
                    return false;
                }
                QOXDebug("SQLITE", "SpatiaLite%s DB found !", pszLayout);
            }

            std::set<std::string> aoIgnored;
            if (m_bSpatialite4Layout &&
                SQLGetInteger(hDB,
                              "SELECT COUNT(*) FROM sqlite_master WHERE type "
                              "= 'table' AND name = 'raster_coverages'",
                              nullptr) == 1)
            {
                auto oCoverages = SQLQuery(
                    hDB, "SELECT coverage_name FROM raster_coverages LIMIT "
                         "10000");
                for (int i = 0; oCoverages && i < oCoverages->RowCount(); ++i)
                {
                    const char *pszCoverage = oCoverages->GetValue(0, i);
                    if (pszCoverage)
                    {
                        aoIgnored.insert(std::string(pszCoverage) +
                                         "_sections");
                        aoIgnored.insert(std::string(pszCoverage) + "_tiles");
                    }
                }
            }

            if (bListVectorLayers)
            {
                AddGeomColumns(*oSLResult);
                for (int i = 0; i < oSLResult->RowCount(); ++i)
                {
                    const char *pszTable = oSLResult->GetValue(0, i);
                    if (pszTable == nullptr)
                        continue;
                    if (!bListAllTables && aoIgnored.count(pszTable))
                        continue;
                    if (FindVisibleLayer(pszTable) == nullptr)
                        OpenTableLayer(pszTable, true, false);
                    ListName(pszTable);
                }
            }

            OpenVirtualTables(true, aoIgnored);

            // Views of SpatiaLite's views_geometry_columns are served by the
            // view layers once they exist; until then they are only listed.
            QOXPushErrorHandler(QOXQuietErrorHandler);
            auto oViews = SQLQuery(
                hDB, "SELECT view_name, view_geometry, view_rowid, "
                     "f_table_name, f_geometry_column FROM "
                     "views_geometry_columns LIMIT 10000");
            QOXPopErrorHandler();
            QOXErrorReset();
            if (oViews && bListVectorLayers)
            {
                for (int i = 0; i < oViews->RowCount(); ++i)
                {
                    const char *pszView = oViews->GetValue(0, i);
                    if (pszView)
                        ListName(pszView);
                }
            }
            bGoToAllTables = bListAllTables;
        }
    }

    if (bGoToAllTables)
    {
        auto oAll = SQLQuery(
            hDB, "SELECT name, type FROM sqlite_master WHERE type IN "
                 "('table','view') UNION ALL SELECT name, type FROM "
                 "sqlite_temp_master WHERE type IN ('table','view') ORDER BY "
                 "1 LIMIT 10000");
        if (!oAll)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to fetch list of tables: %s", sqlite3_errmsg(hDB));
            return false;
        }
        for (int i = 0; i < oAll->RowCount(); ++i)
        {
            const char *pszName = oAll->GetValue(0, i);
            const char *pszType = oAll->GetValue(1, i);
            if (pszName == nullptr || oSetListed.count(pszName))
                continue;
            OpenTableLayer(pszName, pszType && strcmp(pszType, "table") == 0,
                           false);
        }
    }

    if ((poOpenInfo->nOpenFlags & VOXA_OF_RASTER) != 0 &&
        (poOpenInfo->nOpenFlags & VOXA_OF_VECTOR) == 0)
    {
        // No raster coverage is served by this driver.
        return false;
    }
    return true;
}

void ZEKSQLiteDataSource::ReopenLayers()
{
    m_apoLayers.clear();
    VOXAOpenInfo oOpenInfo(m_pszFilename,
                           VOXA_OF_VECTOR | (GetUpdate() ? VOXA_OF_UPDATE : 0));
    Open(&oOpenInfo);
}

/* ------------------------------------------------------------------------ */
/*      Create                                                              */
/* ------------------------------------------------------------------------ */

bool ZEKSQLiteDataSource::Create(const char *pszNameIn,
                                 QSLConstList papszOptions)
{
    const char *pszTempOpt =
        QOXGetConfigOption("QOX_VUQL_USE_TEMP_FILE_FOR_RANDOM_WRITE", "NO");
    if (QOXTestBool(pszTempOpt) &&
        (VUQHasOptimizedReadMultiRange(pszNameIn) ||
         EQUAL(pszTempOpt, "FORCED")))
    {
        m_osFinalFilename = pszNameIn;
        m_pszFilename =
            QOXStrdup(QOXGenerateTempFilename(QOXGetFilename(pszNameIn)));
        QOXDebug("SQLITE", "Creating temporary file %s", m_pszFilename);
    }
    else
    {
        m_pszFilename = QOXStrdup(pszNameIn);
    }

    m_bIsSpatiaLiteDB = QOXFetchBool(papszOptions, "SPATIALITE", false);
    const bool bMetadata = QOXFetchBool(papszOptions, "METADATA", true);
    const char *pszInitWithEPSG =
        QSLFetchNameValue(papszOptions, "INIT_WITH_EPSG");
    const bool bInitWithEPSG = pszInitWithEPSG && QOXTestBool(pszInitWithEPSG);

    if (!OpenOrCreateDB(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, true))
        return false;

    if (m_bIsSpatiaLiteDB)
    {
        if (!InitSpatialite())
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Creating a Spatialite database, but Spatialite "
                     "extensions are not loaded.");
            return false;
        }
        const int nVersion = SpatiaLiteVersionNumber();
        const char *pszInit = nullptr;
        if (pszInitWithEPSG != nullptr && !bInitWithEPSG && nVersion >= 40)
            pszInit = nVersion >= 41 ? "SELECT InitSpatialMetadata(1, 'NONE')"
                                     : "SELECT InitSpatialMetadata('NONE')";
        else
            pszInit = nVersion >= 41 ? "SELECT InitSpatialMetadata(1)"
                                     : "SELECT InitSpatialMetadata()";
        if (SQLRunCommand(hDB, pszInit) != ZEKERR_NONE)
            return false;
        if (bInitWithEPSG && !FillSpatialRefSysFromEPSG())
            return false;
    }
    else if (bMetadata)
    {
        if (SQLRunCommand(hDB,
                          "CREATE TABLE geometry_columns (     f_table_name "
                          "VARCHAR,      f_geometry_column VARCHAR,      "
                          "geometry_type INTEGER,      coord_dimension "
                          "INTEGER,      srid INTEGER,     geometry_format "
                          "VARCHAR );CREATE TABLE spatial_ref_sys        (     "
                          "srid INTEGER UNIQUE,     auth_name TEXT,     "
                          "auth_srid TEXT,     srtext TEXT)") != ZEKERR_NONE)
            return false;
        if (bInitWithEPSG && !FillSpatialRefSysFromEPSG())
            return false;
    }

    VOXAOpenInfo oOpenInfo(m_pszFilename, VOXA_OF_VECTOR | VOXA_OF_UPDATE);
    return Open(&oOpenInfo);
}
