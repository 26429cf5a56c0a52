/*
 * zeksqlitedatasourcesql.cpp: what an open SQLite data source offers: SQL
 * in SQLite's own dialect with a few statements intercepted, creation and
 * deletion of layers, lookup of unlisted tables, metadata tables, and the
 * data-source side of transactions.
 */
#include "zek_sqlite.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cctype>
#include <cstring>

/* ------------------------------------------------------------------------ */
/*      ZEKSQLiteSingleFeatureLayer                                         */
/* ------------------------------------------------------------------------ */

ZEKSQLiteSingleFeatureLayer::ZEKSQLiteSingleFeatureLayer(
    const char *pszLayerName, int nValIn)
    : m_nVal(nValIn), m_poFeatureDefn(new ZEKFeatureDefn("SELECT"))
{
    SetDescription(m_poFeatureDefn->GetName());
    m_poFeatureDefn->Reference();
    ZEKFieldDefn oField(pszLayerName, ZFTInteger);
    m_poFeatureDefn->AddFieldDefn(&oField);
}

ZEKSQLiteSingleFeatureLayer::ZEKSQLiteSingleFeatureLayer(
    const char *pszLayerName, const char *pszValIn)
    : m_pszVal(QOXStrdup(pszValIn)),
      m_poFeatureDefn(new ZEKFeatureDefn("SELECT"))
{
    m_poFeatureDefn->Reference();
    ZEKFieldDefn oField(pszLayerName, ZFTString);
    m_poFeatureDefn->AddFieldDefn(&oField);
}

ZEKSQLiteSingleFeatureLayer::~ZEKSQLiteSingleFeatureLayer()
{
    if (m_poFeatureDefn != nullptr)
        m_poFeatureDefn->Release();
    QOXFree(m_pszVal);
}

ZEKFeature *ZEKSQLiteSingleFeatureLayer::GetNextFeature()
{
    if (m_iNextShapeId != 0)
        return nullptr;
    auto poFeature = new ZEKFeature(m_poFeatureDefn);
    if (m_pszVal != nullptr)
        poFeature->SetField(0, m_pszVal);
    else
        poFeature->SetField(0, m_nVal);
    poFeature->SetFID(m_iNextShapeId++);
    return poFeature;
}

/* ------------------------------------------------------------------------ */
/*      Layer lookup                                                        */
/* ------------------------------------------------------------------------ */

ZEKLayer *ZEKSQLiteDataSource::GetLayerByName(const char *pszName)
{
    if (pszName == nullptr)
        return nullptr;
    if (ZEKLayer *poLayer = FindVisibleLayer(pszName))
        return poLayer;
    for (auto &poLayer : m_apoHiddenLayers)
    {
        if (EQUAL(poLayer->GetName(), pszName))
            return poLayer.get();
    }

    sqlite3 *hDB = GetDB();
    auto QueryKind = [hDB](const char *pszTable, bool &bFound, bool &bIsTable)
    {
        char *pszSQL = sqlite3_mprintf(
            "SELECT type FROM sqlite_master WHERE type IN ('table', 'view') "
            "AND lower(name) = lower('%q')",
            pszTable);
        auto oResult = SQLQuery(hDB, pszSQL);
        sqlite3_free(pszSQL);
        bFound = oResult && oResult->RowCount() > 0;
        if (oResult && oResult->RowCount() == 1 &&
            oResult->GetValue(0, 0) != nullptr)
            bIsTable = strcmp(oResult->GetValue(0, 0), "table") == 0;
    };
    bool bIsTable = true;
    bool bFound = false;
    QueryKind(pszName, bFound, bIsTable);
    const size_t nLen = strlen(pszName);
    const char *pszParen = strchr(pszName, '(');
    if (!bFound && pszParen != nullptr && nLen > 0 && pszName[nLen - 1] == ')')
    {
        const std::string osTable(pszName,
                                  static_cast<size_t>(pszParen - pszName));
        QueryKind(osTable.c_str(), bFound, bIsTable);
    }

    if (!OpenTableLayer(pszName, bIsTable, false))
        return nullptr;

    QOXErrorReset();
    ZEKSQLiteLayer *poLayer = m_apoLayers.back().get();
    QOXPushErrorHandler(QOXQuietErrorHandler);
    poLayer->GetLayerDefn();
    QOXPopErrorHandler();
    if (QOXGetLastErrorType() != QE_None)
    {
        QOXErrorReset();
        m_apoLayers.pop_back();
        return nullptr;
    }
    return poLayer;
}

ZEKSQLiteTableLayer *
ZEKSQLiteDataSource::GetHiddenTableLayer(const char *pszName)
{
    if (pszName == nullptr)
        return nullptr;
    if (ZEKLayer *poLayer = FindVisibleLayer(pszName))
    {
        auto poSQLiteLayer = static_cast<ZEKSQLiteLayer *>(poLayer);
        return poSQLiteLayer->IsTableLayer()
                   ? static_cast<ZEKSQLiteTableLayer *>(poSQLiteLayer)
                   : nullptr;
    }
    for (auto &poLayer : m_apoHiddenLayers)
    {
        if (EQUAL(poLayer->GetName(), pszName))
            return poLayer.get();
    }

    auto poLayer = std::make_unique<ZEKSQLiteTableLayer>(this);
    if (poLayer->Initialize(pszName, true, false, false) != ZEKERR_NONE)
        return nullptr;
    QOXErrorReset();
    QOXPushErrorHandler(QOXQuietErrorHandler);
    poLayer->GetLayerDefn();
    QOXPopErrorHandler();
    if (QOXGetLastErrorType() != QE_None)
    {
        QOXErrorReset();
        return nullptr;
    }
    m_apoHiddenLayers.push_back(std::move(poLayer));
    return m_apoHiddenLayers.back().get();
}

void ZEKSQLiteDataSource::FlushCache(bool bAtClosing)
{
    for (auto &poLayer : m_apoLayers)
    {
        if (poLayer->IsTableLayer())
        {
            auto poTableLayer = static_cast<ZEKSQLiteTableLayer *>(poLayer.get());
            poTableLayer->RunDeferredCreation();
            poTableLayer->CreatePendingSpatialIndex();
        }
    }
    ZEKSQLiteBaseDataSource::FlushCache(bAtClosing);
}

bool ZEKSQLiteDataSource::IsLayerPrivate(int iLayer) const
{
    if (iLayer < 0 || iLayer >= static_cast<int>(m_apoLayers.size()))
        return false;
    static const char *const apszPrivate[] = {
        "spatialindex",
        "geom_cols_ref_sys",
        "geometry_columns",
        "geometry_columns_auth",
        "views_geometry_column",
        "virts_geometry_column",
        "spatial_ref_sys",
        "spatial_ref_sys_all",
        "spatial_ref_sys_aux",
        "sqlite_sequence",
        "tableprefix_metadata",
        "tableprefix_rasters",
        "layer_params",
        "layer_statistics",
        "layer_sub_classes",
        "layer_table_layout",
        "pattern_bitmaps",
        "symbol_bitmaps",
        "project_defs",
        "raster_pyramids",
        "sqlite_stat1",
        "sqlite_stat2",
        "spatialite_history",
        "geometry_columns_field_infos",
        "geometry_columns_statistics",
        "geometry_columns_time",
        "sql_statements_log",
        "vector_layers",
        "vector_layers_auth",
        "vector_layers_field_infos",
        "vector_layers_statistics",
        "views_geometry_columns_auth",
        "views_geometry_columns_field_infos",
        "views_geometry_columns_statistics",
        "virts_geometry_columns_auth",
        "virts_geometry_columns_field_infos",
        "virts_geometry_columns_statistics",
        "virts_layer_statistics",
        "views_layer_statistics",
        "elementarygeometries"};
    QOXString osName(m_apoLayers[static_cast<size_t>(iLayer)]->GetName());
    osName.tolower();
    for (const char *pszPrivate : apszPrivate)
    {
        if (osName == pszPrivate)
            return true;
    }
    return false;
}

int ZEKSQLiteDataSource::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "CreateLayer") || EQUAL(pszCap, "DeleteLayer") ||
        EQUAL(pszCap, "CreateGeomFieldAfterCreateLayer") ||
        EQUAL(pszCap, "RandomLayerWrite "))
        return GetUpdate();
    if (EQUAL(pszCap, "CurveGeometries"))
        return !m_bIsSpatiaLiteDB;
    if (EQUAL(pszCap, "MeasuredGeometries"))
        return TRUE;
    return ZEKSQLiteBaseDataSource::TestCapability(pszCap);
}

/* ------------------------------------------------------------------------ */
/*      Transactions                                                        */
/* ------------------------------------------------------------------------ */

void ZEKSQLiteDataSource::RunAllDeferredCreations()
{
    for (auto &poLayer : m_apoLayers)
    {
        if (poLayer->IsTableLayer())
            static_cast<ZEKSQLiteTableLayer *>(poLayer.get())
                ->RunDeferredCreation();
    }
}

ZEKErrorCode ZEKSQLiteDataSource::CommitTransaction()
{
    if (nSoftTransactionLevel == 1)
        RunAllDeferredCreations();
    return ZEKSQLiteBaseDataSource::CommitTransaction();
}

ZEKErrorCode ZEKSQLiteDataSource::RollbackTransaction()
{
    if (nSoftTransactionLevel == 1)
    {
        RunAllDeferredCreations();
        for (auto &poLayer : m_apoLayers)
        {
            poLayer->InvalidateCachedCountAndExtent();
            poLayer->ResetReading();
        }
    }
    return ZEKSQLiteBaseDataSource::RollbackTransaction();
}

void ZEKSQLiteDataSource::RecordStatisticsUpdate()
{
    if (!m_bIsSpatiaLiteDB || !HasSpatiaLiteConnection() || !GetUpdate() ||
        m_bLastSQLCommandIsUpdateLayerStatistics)
        return;

    int nSavedAllLayersCacheData = -1;
    for (auto &poLayer : m_apoLayers)
    {
        if (!poLayer->IsTableLayer())
            continue;
        const int nRet =
            static_cast<ZEKSQLiteTableLayer *>(poLayer.get())
                ->WriteLayerStatistics();
        if (nRet >= 0)
        {
            if (nSavedAllLayersCacheData < 0)
                nSavedAllLayersCacheData = nRet;
            else
                nSavedAllLayersCacheData = nSavedAllLayersCacheData && nRet;
        }
    }
    if (hDB == nullptr || nSavedAllLayersCacheData != 1)
        return;

    // The history row is what tells a later open that the statistics are
    // as fresh as the file (older layout).
    const char *pszNow = m_bSpatialite4Layout
                             ? "strftime('%Y-%m-%dT%H:%M:%fZ','now')"
                             : "DateTime('now')";
    auto oResult = SQLQuery(hDB, "SELECT event_id, table_name, "
                                 "geometry_column, event FROM "
                                 "spatialite_history ORDER BY event_id DESC "
                                 "LIMIT 1");
    int nReplaceEventId = -1;
    if (oResult && oResult->RowCount() == 1)
    {
        const char *pszEventId = oResult->GetValue(0, 0);
        const char *pszTableName = oResult->GetValue(1, 0);
        const char *pszGeomCol = oResult->GetValue(2, 0);
        const char *pszEvent = oResult->GetValue(3, 0);
        if (pszEventId != nullptr && pszTableName != nullptr &&
            pszGeomCol != nullptr && pszEvent != nullptr &&
            strcmp(pszTableName, "ALL-TABLES") == 0 &&
            strcmp(pszGeomCol, "ALL-GEOMETRY-COLUMNS") == 0 &&
            strcmp(pszEvent, "UpdateLayerStatistics") == 0)
        {
            nReplaceEventId = atoi(pszEventId);
        }
    }
    if (nReplaceEventId >= 0)
    {
        SQLRunCommand(hDB, QOXSPrintf("UPDATE spatialite_history SET "
                                      "timestamp = %s WHERE event_id = %d",
                                      pszNow, nReplaceEventId));
    }
    else
    {
        SQLRunCommand(
            hDB, QOXSPrintf("INSERT INTO spatialite_history (table_name, "
                            "geometry_column, event, timestamp, ver_sqlite, "
                            "ver_splite) VALUES ('ALL-TABLES', "
                            "'ALL-GEOMETRY-COLUMNS', 'UpdateLayerStatistics', "
                            "%s, sqlite_version(), spatialite_version())",
                            pszNow));
    }
}

/* ------------------------------------------------------------------------ */
/*      Layer creation and deletion                                         */
/* ------------------------------------------------------------------------ */

char *ZEKSQLiteDataSource::LaunderSQLiteName(const char *pszName)
{
    char *pszSafeName = QOXStrdup(pszName);
    for (int i = 0; pszSafeName[i] != '\0'; i++)
    {
        pszSafeName[i] = static_cast<char>(
            tolower(static_cast<unsigned char>(pszSafeName[i])));
        if (pszSafeName[i] == '\'' || pszSafeName[i] == '-' ||
            pszSafeName[i] == '#')
            pszSafeName[i] = '_';
    }
    return pszSafeName;
}

ZEKLayer *ZEKSQLiteDataSource::ICreateLayer(const char *pszLayerNameIn,
                                            const ZEKSpatialReference *poSRS,
                                            ZEKwkbGeometryType eType,
                                            QSLConstList papszOptions)
{
    if (!GetUpdate())
    {
        QOXError(QE_Failure, QOXE_ReadOnly,
                 "Data source %s opened read-only.\n"
                 "New layer %s cannot be created.\n",
                 m_pszFilename, pszLayerNameIn);
        return nullptr;
    }
    if (m_bIsSpatiaLiteDB && eType != wkbNone &&
        ZEK_GT_Flatten(eType) > wkbGeometryCollection)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cannot create geometry field of type %s",
                 ZEKToOGCGeomType(eType));
        return nullptr;
    }

    RunAllDeferredCreations();

    const bool bLaunder =
        QOXFetchBool(papszOptions, "LAUNDER", true);
    const char *pszFIDOpt = QSLFetchNameValueDef(papszOptions, "FID", "OGC_FID");
    QOXString osFIDColumnName;
    QOXString osLayerName;
    if (bLaunder)
    {
        char *pszTmp = LaunderSQLiteName(pszFIDOpt);
        osFIDColumnName = pszTmp;
        QOXFree(pszTmp);
        pszTmp = LaunderSQLiteName(pszLayerNameIn);
        osLayerName = pszTmp;
        QOXFree(pszTmp);
    }
    else
    {
        osFIDColumnName = pszFIDOpt;
        osLayerName = pszLayerNameIn;
    }

    const char *pszGeomFormat = QSLFetchNameValue(papszOptions, "FORMAT");
    if (pszGeomFormat == nullptr)
        pszGeomFormat = m_bIsSpatiaLiteDB ? "SpatiaLite" : "WKB";
    if (!EQUAL(pszGeomFormat, "WKT") && !EQUAL(pszGeomFormat, "WKB") &&
        !EQUAL(pszGeomFormat, "SpatiaLite"))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "FORMAT=%s not recognised or supported.", pszGeomFormat);
        return nullptr;
    }

    QOXString osGeometryName;
    const char *pszGeometryNameIn =
        QSLFetchNameValue(papszOptions, "GEOMETRY_NAME");
    if (pszGeometryNameIn == nullptr)
    {
        osGeometryName =
            EQUAL(pszGeomFormat, "WKT") ? "WKT_GEOMETRY" : "GEOMETRY";
    }
    else if (bLaunder)
    {
        char *pszTmp = LaunderSQLiteName(pszGeometryNameIn);
        osGeometryName = pszTmp;
        QOXFree(pszTmp);
    }
    else
    {
        osGeometryName = pszGeometryNameIn;
    }

    if (m_bIsSpatiaLiteDB && !EQUAL(pszGeomFormat, "SpatiaLite"))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "FORMAT=%s not supported on a SpatiaLite enabled database.",
                 pszGeomFormat);
        return nullptr;
    }
    if (m_bIsSpatiaLiteDB && !HasSpatiaLiteConnection())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Creating layers on a SpatiaLite enabled database, without "
                 "Spatialite extensions loaded, is not supported.");
        return nullptr;
    }

    for (size_t iLayer = 0; iLayer < m_apoLayers.size(); iLayer++)
    {
        ZEKSQLiteLayer *poLayer = m_apoLayers[iLayer].get();
        if (!EQUAL(osLayerName.c_str(), poLayer->GetLayerDefn()->GetName()))
            continue;
        const char *pszOverwrite =
            QSLFetchNameValue(papszOptions, "OVERWRITE");
        if (pszOverwrite != nullptr && !EQUAL(pszOverwrite, "NO"))
        {
            DeleteLayer(osLayerName.c_str());
            // The next layer has moved into this position.
            iLayer--;
        }
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Layer %s already exists, CreateLayer failed.\n"
                     "Use the layer creation option OVERWRITE=YES to "
                     "replace it.",
                     osLayerName.c_str());
            return nullptr;
        }
    }

    int nSRSId = m_nUndefinedSRID;
    const char *pszSRID = QSLFetchNameValue(papszOptions, "SRID");
    if (pszSRID != nullptr)
    {
        nSRSId = atoi(pszSRID);
        if (nSRSId > 0 && LookupSRS(nSRSId) == nullptr)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "SRID %d will be used, but no matching SRS is defined "
                     "in spatial_ref_sys",
                     nSRSId);
        }
    }
    else if (poSRS != nullptr)
    {
        nSRSId = LookupOrInsertSRSId(poSRS);
    }

    const char *pszSI = QSLFetchNameValue(papszOptions, "SPATIAL_INDEX");
    bool bImmediateSpatialIndexCreation = false;
    bool bDeferredSpatialIndexCreation = false;
    const bool bSpatiaLiteReady = m_bIsSpatiaLiteDB && HasSpatiaLiteConnection();
    if (!m_bHaveGeometryColumns)
    {
    }
    else if (eType != wkbNone)
    {
        if (pszSI != nullptr && QOXTestBool(pszSI) &&
            (m_bIsSpatiaLiteDB || EQUAL(pszGeomFormat, "SpatiaLite")) &&
            !HasSpatiaLiteConnection())
        {
            QOXError(QE_Warning, QOXE_CannotOpen,
                     "Cannot create a spatial index when Spatialite "
                     "extensions are not loaded.");
        }
        if (bSpatiaLiteReady)
        {
            if (pszSI != nullptr && EQUAL(pszSI, "IMMEDIATE"))
                bImmediateSpatialIndexCreation = true;
            else if (pszSI == nullptr || QOXTestBool(pszSI))
                bDeferredSpatialIndexCreation = true;
        }
    }
    else if (bSpatiaLiteReady && (pszSI == nullptr || QOXTestBool(pszSI)))
    {
        bDeferredSpatialIndexCreation = true;
    }
    auto poLayer = std::make_unique<ZEKSQLiteTableLayer>(this);
    poLayer->Initialize(osLayerName.c_str(), true, false, true);
    ZEKSpatialReference *poSRSClone = nullptr;
    if (poSRS != nullptr)
    {
        poSRSClone = poSRS->Clone();
        poSRSClone->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }
    poLayer->SetCreationParameters(osFIDColumnName.c_str(), eType,
                                   pszGeomFormat, osGeometryName.c_str(),
                                   poSRSClone, nSRSId);
    if (poSRSClone != nullptr)
        poSRSClone->Release();

    ZEKSQLiteTableLayer *poRet = poLayer.get();
    m_apoLayers.push_back(std::move(poLayer));
    poRet->InitFeatureCount();
    poRet->SetLaunderFlag(bLaunder);
    if (QOXFetchBool(papszOptions, "COMPRESS_GEOM", false))
        poRet->SetUseCompressGeom(true);
    if (bImmediateSpatialIndexCreation)
        poRet->CreateSpatialIndex(0);
    else if (bDeferredSpatialIndexCreation)
        poRet->SetDeferredSpatialIndexCreation(true);
    poRet->SetCompressedColumns(
        QSLFetchNameValue(papszOptions, "COMPRESS_COLUMNS"));
    poRet->SetStrictFlag(QOXFetchBool(papszOptions, "STRICT", false));
    return poRet;
}

ZEKErrorCode ZEKSQLiteDataSource::DeleteLayer(int iLayer)
{
    if (iLayer < 0 || iLayer >= GetLayerCount())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Layer %d not in legal range of 0 to %d.", iLayer,
                 GetLayerCount() - 1);
        return ZEKERR_FAILURE;
    }

    const QOXString osLayerName = GetLayer(iLayer)->GetName();
    const QOXString osGeometryColumn = GetLayer(iLayer)->GetGeometryColumn();
    QOXDebug("ZEK_SQLITE", "DeleteLayer(%s)", osLayerName.c_str());

    m_apoLayers.erase(m_apoLayers.begin() + iLayer);

    const QOXString osEscapedLayerName = SQLEscapeLiteral(osLayerName.c_str());
    const QOXString osEscapedGeomCol =
        SQLEscapeLiteral(osGeometryColumn.c_str());
    if (SQLRunCommand(hDB, QOXSPrintf("DROP TABLE '%s'",
                                      osEscapedLayerName.c_str())) !=
        ZEKERR_NONE)
        return ZEKERR_FAILURE;

    if (m_bHaveGeometryColumns)
    {
        if (SQLRunCommand(
                hDB,
                QOXSPrintf(
                    "DELETE FROM geometry_columns WHERE f_table_name = '%s'",
                    osEscapedLayerName.c_str())) != ZEKERR_NONE)
            return ZEKERR_FAILURE;
        if (m_bIsSpatiaLiteDB)
        {
            // The R-tree tables may not exist: failures are expected.
            for (const char *pszSuffix : {"", "_node", "_parent", "_rowid"})
            {
                const QOXString osCommand(QOXSPrintf(
                    "DROP TABLE 'idx_%s_%s%s'", osEscapedLayerName.c_str(),
                    osEscapedGeomCol.c_str(), pszSuffix));
                sqlite3_exec(hDB, osCommand.c_str(), nullptr, nullptr,
                             nullptr);
            }
        }
    }
    return ZEKERR_NONE;
}

void ZEKSQLiteDataSource::DeleteLayer(const char *pszLayerName)
{
    if (!GetUpdate())
    {
        QOXError(QE_Failure, QOXE_ReadOnly,
                 "Data source %s opened read-only.\n"
                 "Layer %s cannot be deleted.\n",
                 m_pszFilename, pszLayerName);
        return;
    }
    for (int iLayer = 0; iLayer < GetLayerCount(); iLayer++)
    {
        if (EQUAL(pszLayerName,
                  m_apoLayers[static_cast<size_t>(iLayer)]
                      ->GetLayerDefn()
                      ->GetName()))
        {
            DeleteLayer(iLayer);
            return;
        }
    }
    QOXError(QE_Failure, QOXE_Generic,
             "Attempt to delete layer '%s', but this layer is not known to "
             "ZEK.",
             pszLayerName);
}

/* ------------------------------------------------------------------------ */
/*      ExecuteSQL                                                          */
/* ------------------------------------------------------------------------ */

ZEKLayer *ZEKSQLiteDataSource::ExecuteSQL(const char *pszSQLCommand,
                                          ZEKGeometry *poSpatialFilter,
                                          const char *pszDialect)
{
    if (pszSQLCommand == nullptr)
        pszSQLCommand = "";
    for (auto &poLayer : m_apoLayers)
    {
        if (poLayer->IsTableLayer())
        {
            auto poTableLayer = static_cast<ZEKSQLiteTableLayer *>(poLayer.get());
            poTableLayer->RunDeferredCreation();
            poTableLayer->CreatePendingSpatialIndex();
        }
    }

    if (pszDialect != nullptr && EQUAL(pszDialect, "ZEKSQL"))
        return VOXADataset::ExecuteSQL(pszSQLCommand, poSpatialFilter,
                                       pszDialect);

    if (STARTS_WITH_CI(pszSQLCommand, "DELLAYER:"))
    {
        const char *pszLayerName = pszSQLCommand + strlen("DELLAYER:");
        while (*pszLayerName == ' ')
            pszLayerName++;
        DeleteLayer(pszLayerName);
        return nullptr;
    }

    if (strcmp(pszSQLCommand, "GetVUQLFILE()") == 0)
    {
        if (fpMainFile == nullptr)
            return nullptr;
        char szVal[64] = {};
        QOXPrintPointer(szVal, fpMainFile, sizeof(szVal) - 1);
        return new ZEKSQLiteSingleFeatureLayer("VUQLFILE", szVal);
    }

    if (strcmp(pszSQLCommand, "SQLITE_HAS_COLUMN_METADATA()") == 0)
        return new ZEKSQLiteSingleFeatureLayer("SQLITE_HAS_COLUMN_METADATA",
                                               TRUE);

    if (EQUAL(pszSQLCommand, "VACUUM"))
    {
        // VACUUM changes no row, but SpatiaLite's statistics written before
        // it would look older than the file: write them again at closing
        // when every table layer knows its own.
        bool bAllValid = true;
        bool bSeenTableLayer = false;
        for (auto &poLayer : m_apoLayers)
        {
            if (!poLayer->IsTableLayer())
                continue;
            auto poTableLayer = static_cast<ZEKSQLiteTableLayer *>(poLayer.get());
            if (!poTableLayer->StatisticsAreValid() ||
                poTableLayer->StatisticsNeedFlushing())
            {
                bAllValid = false;
                break;
            }
            bSeenTableLayer = true;
        }
        if (bAllValid && bSeenTableLayer)
        {
            for (auto &poLayer : m_apoLayers)
            {
                if (poLayer->IsTableLayer())
                    static_cast<ZEKSQLiteTableLayer *>(poLayer.get())
                        ->ForceStatisticsFlush();
            }
        }
    }
    else if (!STARTS_WITH_CI(pszSQLCommand, "SELECT ") &&
        !STARTS_WITH_CI(pszSQLCommand, "CREATE TABLE ") &&
        !STARTS_WITH_CI(pszSQLCommand, "PRAGMA ") &&
        !EQUAL(pszSQLCommand, "BEGIN") && !EQUAL(pszSQLCommand, "COMMIT"))
    {
        for (auto &poLayer : m_apoLayers)
            poLayer->InvalidateCachedCountAndExtent();
    }

    m_bLastSQLCommandIsUpdateLayerStatistics =
        EQUAL(pszSQLCommand, "SELECT UpdateLayerStatistics()");

    QOXString osSQLCommand(pszSQLCommand);
    bool bUseStatementForGetNextFeature = true;
    bool bEmptyLayer = false;
    if (osSQLCommand.ifind("SELECT ") == 0 &&
        QOXString(osSQLCommand.substr(1)).ifind("SELECT ") ==
            std::string::npos &&
        osSQLCommand.ifind(" UNION ") == std::string::npos &&
        osSQLCommand.ifind(" INTERSECT ") == std::string::npos &&
        osSQLCommand.ifind(" EXCEPT ") == std::string::npos)
    {
        const size_t nOrderByPos = osSQLCommand.ifind(" ORDER BY ");
        if (nOrderByPos != std::string::npos)
        {
            osSQLCommand.resize(nOrderByPos);
            bUseStatementForGetNextFeature = false;
        }
    }

    sqlite3_stmt *hSQLStmt = nullptr;
    int rc = sqlite3_prepare_v2(GetDB(), osSQLCommand.c_str(),
                                static_cast<int>(osSQLCommand.size()),
                                &hSQLStmt, nullptr);
    if (rc != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "In ExecuteSQL(): sqlite3_prepare_v2(%s):\n  %s",
                 osSQLCommand.c_str(), sqlite3_errmsg(GetDB()));
        sqlite3_finalize(hSQLStmt);
        return nullptr;
    }

    rc = sqlite3_step(hSQLStmt);
    if (rc != SQLITE_ROW)
    {
        if (rc != SQLITE_DONE)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "In ExecuteSQL(): sqlite3_step(%s):\n  %s",
                     osSQLCommand.c_str(), sqlite3_errmsg(GetDB()));
            sqlite3_finalize(hSQLStmt);
            return nullptr;
        }
        if (STARTS_WITH_CI(pszSQLCommand, "CREATE "))
        {
            char **papszTokens = QSLTokenizeString(pszSQLCommand);
            if (QSLCount(papszTokens) >= 4 &&
                EQUAL(papszTokens[1], "VIRTUAL") &&
                EQUAL(papszTokens[2], "TABLE"))
            {
                OpenVirtualTableLayer(papszTokens[3], pszSQLCommand);
            }
            QSLDestroy(papszTokens);
            sqlite3_finalize(hSQLStmt);
            return nullptr;
        }
        if (!STARTS_WITH_CI(pszSQLCommand, "SELECT "))
        {
            sqlite3_finalize(hSQLStmt);
            return nullptr;
        }
        bUseStatementForGetNextFeature = false;
        bEmptyLayer = true;
    }

    if (STARTS_WITH_CI(pszSQLCommand, "SELECT "))
    {
        static const char *const apszFuncsWithSideEffects[] = {
            "InitSpatialMetaData",  "AddGeometryColumn",
            "RecoverGeometryColumn", "DiscardGeometryColumn",
            "CreateSpatialIndex",   "CreateMbrCache",
            "DisableSpatialIndex",  "UpdateLayerStatistics",
            "zek_datasource_load_layers"};
        for (const char *pszFunc : apszFuncsWithSideEffects)
        {
            if (!STARTS_WITH_CI(pszSQLCommand + 7, pszFunc))
                continue;
            if (sqlite3_column_count(hSQLStmt) == 1 &&
                sqlite3_column_type(hSQLStmt, 0) == SQLITE_INTEGER)
            {
                const int ret = sqlite3_column_int(hSQLStmt, 0);
                sqlite3_finalize(hSQLStmt);
                return new ZEKSQLiteSingleFeatureLayer(pszFunc, ret);
            }
            break;
        }
    }

    auto poLayer = new ZEKSQLiteSelectLayer(
        this, QOXString(pszSQLCommand), hSQLStmt,
        bUseStatementForGetNextFeature, bEmptyLayer, true);
    if (poSpatialFilter != nullptr &&
        poLayer->GetLayerDefn()->GetGeomFieldCount() > 0)
        poLayer->SetSpatialFilter(0, poSpatialFilter);
    return poLayer;
}

void ZEKSQLiteDataSource::ReleaseResultSet(ZEKLayer *poLayer)
{
    delete poLayer;
}
