/*
 * zekgeopackagedatasource.cpp: the GeoPackage dataset: opening a file (or a
 * "GPKG:file:table" name), listing its vector tables and raster tables, the
 * lazily built maps of gpkg_contents, sqlite_master and gpkg_extensions, the
 * repair of known faulty triggers, and closing.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>
#include <set>

VOXAGeoPackageDataset::VOXAGeoPackageDataset() = default;

VOXAGeoPackageDataset::~VOXAGeoPackageDataset()
{
    // Nothing of a GeoPackage goes to an ".aux.xml" side file.
    nPamFlags = 0;

    if (eAccess == VA_Update && m_poParentDS == nullptr &&
        !m_osRasterTable.empty() && !m_bGeoTransformValid)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Raster table %s not correctly initialized due to missing "
                 "call to SetGeoTransform()",
                 m_osRasterTable.c_str());
    }

    VOXAGeoPackageDataset::FlushCache(true);

    // No band flush may run on a half-destroyed dataset.
    for (int i = 0; i < nBands; ++i)
        delete papoBands[i];
    nBands = 0;
    VUQFree(papoBands);
    papoBands = nullptr;

    // The overview levels may still use the connection.
    m_apoOverviewDS.clear();
    if (m_poParentDS != nullptr)
        hDB = nullptr;

    // Layers own statements on the connection, which the base closes.
    m_apoLayers.clear();

    for (auto &oPair : m_oMapSrsIdToSrs)
    {
        if (oPair.second)
            oPair.second->Release();
    }
    m_oMapSrsIdToSrs.clear();
}

/* ------------------------------------------------------------------------ */
/*      Small services                                                      */
/* ------------------------------------------------------------------------ */

int VOXAGeoPackageDataset::TableLimit()
{
    return atoi(QOXGetConfigOption("ZEK_TABLE_LIMIT", "10000"));
}

std::string VOXAGeoPackageDataset::CurrentTimestampSQL()
{
    const char *pszCurrentDate = QOXGetConfigOption("ZEK_CURRENT_DATE", nullptr);
    if (pszCurrentDate)
        return std::string("'") + SQLEscapeLiteral(pszCurrentDate) + "'";
    return "strftime('%Y-%m-%dT%H:%M:%fZ','now')";
}

ZEKErrorCode VOXAGeoPackageDataset::UpdateContentsLastChange(
    const char *pszTableName)
{
    return SQLRunCommand(
        hDB, QOXSPrintf("UPDATE gpkg_contents SET last_change = %s WHERE "
                        "lower(table_name) = lower('%s')",
                        CurrentTimestampSQL().c_str(),
                        SQLEscapeLiteral(pszTableName).c_str()));
}

void VOXAGeoPackageDataset::RemoveEmptyTable()
{
    // Errors do not matter here: the placeholder may well be absent.
    QOXPushErrorHandler(QOXQuietErrorHandler);
    SQLRunCommand(hDB, "DROP TABLE IF EXISTS zek_empty_table");
    SQLRunCommand(hDB, "DELETE FROM gpkg_contents WHERE table_name = "
                       "'zek_empty_table'");
    if (m_bHasGPKGZEKContents)
        SQLRunCommand(hDB, "DELETE FROM gpkg_zek_contents WHERE table_name = "
                           "'zek_empty_table'");
    SQLRunCommand(hDB, "DELETE FROM gpkg_geometry_columns WHERE table_name = "
                       "'zek_empty_table'");
    QOXPopErrorHandler();
    QOXErrorReset();
}

ZEKErrorCode VOXAGeoPackageDataset::WriteApplicationAndUserVersion()
{
    return SQLRunCommand(hDB,
                         QOXSPrintf("PRAGMA application_id = %u;"
                                    "PRAGMA user_version = %u",
                                    m_nApplicationId, m_nUserVersion));
}

bool VOXAGeoPackageDataset::FirstWarning(GPKGWarnOnce eKind)
{
    bool &bWarned = m_oMapWarnedOnce[static_cast<int>(eKind)];
    if (bWarned)
        return false;
    bWarned = true;
    return true;
}

bool VOXAGeoPackageDataset::HasTableOrView(const char *pszName)
{
    return SQLGetInteger(hDB,
                         QOXSPrintf("SELECT 1 FROM sqlite_master WHERE name = "
                                    "'%s' AND type IN ('table', 'view')",
                                    pszName),
                         nullptr) == 1;
}

bool VOXAGeoPackageDataset::HasExtensionsTable()
{
    return HasTableOrView("gpkg_extensions");
}

bool VOXAGeoPackageDataset::HasDataColumnsTable()
{
    return HasTableOrView("gpkg_data_columns");
}

bool VOXAGeoPackageDataset::HasMetadataTables()
{
    return SQLGetInteger(hDB,
                         "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                         "('gpkg_metadata', 'gpkg_metadata_reference') AND "
                         "type IN ('table', 'view')",
                         nullptr) == 2;
}

int VOXAGeoPackageDataset::GetLayerCount()
{
    return static_cast<int>(m_apoLayers.size());
}

ZEKLayer *VOXAGeoPackageDataset::GetLayer(int iLayer)
{
    if (iLayer < 0 || iLayer >= GetLayerCount())
        return nullptr;
    return m_apoLayers[static_cast<size_t>(iLayer)].get();
}

int VOXAGeoPackageDataset::FindLayerIndex(const char *pszLayerName)
{
    for (int i = 0; i < GetLayerCount(); ++i)
    {
        if (EQUAL(pszLayerName, m_apoLayers[static_cast<size_t>(i)]->GetName()))
            return i;
    }
    return -1;
}

int VOXAGeoPackageDataset::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "CreateLayer") || EQUAL(pszCap, "DeleteLayer") ||
        EQUAL(pszCap, "RenameLayer") || EQUAL(pszCap, "RandomLayerWrite ") ||
        EQUAL(pszCap, "AddFieldDomain"))
        return GetUpdate();
    if (EQUAL(pszCap, "CurveGeometries") || EQUAL(pszCap, "MeasuredGeometries"))
        return TRUE;
    return ZEKSQLiteBaseDataSource::TestCapability(pszCap);
}

char **VOXAGeoPackageDataset::GetMetadata(const char *pszDomain)
{
    if (pszDomain != nullptr && EQUAL(pszDomain, "SUBDATASETS"))
        return m_aosSubDatasets.List();
    return ZEKSQLiteBaseDataSource::GetMetadata(pszDomain);
}

char **VOXAGeoPackageDataset::GetMetadataDomainList()
{
    char **papszDomains = ZEKSQLiteBaseDataSource::GetMetadataDomainList();
    if (!m_aosSubDatasets.empty() &&
        QSLFindString(papszDomains, "SUBDATASETS") < 0)
        papszDomains = QSLAddString(papszDomains, "SUBDATASETS");
    return papszDomains;
}

std::pair<ZEKLayer *, IZEKSQLiteGetSpatialWhere *>
VOXAGeoPackageDataset::GetLayerAndSpatialWhereByName(const char *pszName)
{
    ZEKLayer *poLayer = GetLayerByName(pszName);
    if (poLayer == nullptr)
        return {nullptr, nullptr};
    return {poLayer, static_cast<ZEKGeoPackageTableLayer *>(poLayer)};
}

/* ------------------------------------------------------------------------ */
/*      Lazy maps                                                           */
/* ------------------------------------------------------------------------ */

const std::map<std::string, VOXAGeoPackageDataset::ContentsRow> &
VOXAGeoPackageDataset::GetContentsRows()
{
    if (m_bMapTableToContentsBuilt)
        return m_oMapTableToContents;
    m_bMapTableToContentsBuilt = true;

    std::string osSQL("SELECT table_name, data_type, identifier, description, "
                      "min_x, min_y, max_x, max_y FROM gpkg_contents");
    const int nTableLimit = TableLimit();
    if (nTableLimit > 0)
        osSQL += " LIMIT " + std::to_string(nTableLimit + 1);
    auto oResult = SQLQuery(hDB, osSQL.c_str());
    if (!oResult)
        return m_oMapTableToContents;
    for (int i = 0; i < oResult->RowCount(); ++i)
    {
        const char *pszTableName = oResult->GetValue(0, i);
        if (pszTableName == nullptr)
            continue;
        auto Get = [&oResult, i](int iCol)
        {
            const char *pszVal = oResult->GetValue(iCol, i);
            return std::string(pszVal ? pszVal : "");
        };
        ContentsRow oRow;
        oRow.osDataType = Get(1);
        oRow.osIdentifier = Get(2);
        oRow.osDescription = Get(3);
        oRow.osMinX = Get(4);
        oRow.osMinY = Get(5);
        oRow.osMaxX = Get(6);
        oRow.osMaxY = Get(7);
        m_oMapTableToContents[QOXString(pszTableName).toupper()] =
            std::move(oRow);
    }
    return m_oMapTableToContents;
}

const std::map<std::string, std::string> &
VOXAGeoPackageDataset::GetSchemaObjectTypes()
{
    if (!m_oMapNameToType.empty())
        return m_oMapNameToType;

    std::string osSQL("SELECT name, type FROM sqlite_master WHERE type IN "
                      "('view', 'table') OR (name LIKE "
                      "'trigger_%_feature_count_%' AND type = 'trigger')");
    const int nTableLimit = TableLimit();
    if (nTableLimit > 0)
        osSQL += " LIMIT " + std::to_string(1 + 3 * nTableLimit);
    auto oResult = SQLQuery(hDB, osSQL.c_str());
    if (!oResult)
        return m_oMapNameToType;
    for (int i = 0; i < oResult->RowCount(); ++i)
    {
        const char *pszName = oResult->GetValue(0, i);
        const char *pszType = oResult->GetValue(1, i);
        if (pszName == nullptr || pszType == nullptr)
            continue;
        m_oMapNameToType[QOXString(pszName).toupper()] = pszType;
    }
    return m_oMapNameToType;
}

void VOXAGeoPackageDataset::ForgetTableName(const char *pszName)
{
    m_oMapNameToType.erase(QOXString(pszName).toupper());
}

const std::map<std::string, std::vector<VOXAGeoPackageDataset::ExtensionRow>> &
VOXAGeoPackageDataset::GetUnsupportedExtensions()
{
    if (m_bMapTableToExtensionsBuilt)
        return m_oMapTableToExtensions;
    m_bMapTableToExtensionsBuilt = true;
    if (!HasExtensionsTable())
        return m_oMapTableToExtensions;

    std::string osSQL(
        "SELECT table_name, extension_name, definition, scope FROM "
        "gpkg_extensions WHERE table_name IS NOT NULL AND extension_name IS "
        "NOT NULL AND definition IS NOT NULL AND scope IS NOT NULL AND "
        "extension_name NOT IN ('gpkg_geom_CIRCULARSTRING', "
        "'gpkg_geom_COMPOUNDCURVE', 'gpkg_geom_CURVEPOLYGON', "
        "'gpkg_geom_MULTICURVE', 'gpkg_geom_MULTISURFACE', 'gpkg_geom_CURVE', "
        "'gpkg_geom_SURFACE', 'gpkg_geom_POLYHEDRALSURFACE', "
        "'gpkg_geom_TIN', 'gpkg_geom_TRIANGLE', 'gpkg_rtree_index', "
        "'gpkg_geometry_type_trigger', 'gpkg_srs_id_trigger', "
        "'gpkg_crs_wkt', 'gpkg_crs_wkt_1_1', 'gpkg_schema')");
    const int nTableLimit = TableLimit();
    if (nTableLimit > 0)
        osSQL += " LIMIT " + std::to_string(1 + 10 * nTableLimit);
    auto oResult = SQLQuery(hDB, osSQL.c_str());
    if (!oResult)
        return m_oMapTableToExtensions;
    for (int i = 0; i < oResult->RowCount(); ++i)
    {
        ExtensionRow oRow;
        oRow.osExtensionName = oResult->GetValue(1, i);
        oRow.osDefinition = oResult->GetValue(2, i);
        oRow.osScope = oResult->GetValue(3, i);
        m_oMapTableToExtensions[QOXString(oResult->GetValue(0, i)).toupper()]
            .push_back(std::move(oRow));
    }
    return m_oMapTableToExtensions;
}

/* ------------------------------------------------------------------------ */
/*      Open                                                                */
/* ------------------------------------------------------------------------ */

bool VOXAGeoPackageDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    SetDescription(poOpenInfo->pszFilename);

    std::string osFilename(poOpenInfo->pszFilename);
    std::string osSubdatasetTableName;
    uint8_t abyHeaderLetMeHerePlease[100];
    const uint8_t *pabyHeader = poOpenInfo->pabyHeader;
    if (STARTS_WITH_CI(poOpenInfo->pszFilename, "GPKG:"))
    {
        const QOXStringList aosTokens(
            QSLTokenizeString2(poOpenInfo->pszFilename, ":", 0), TRUE);
        const int nCount = aosTokens.size();
        if (nCount < 3)
            return false;
        if (nCount == 3)
            osFilename = aosTokens[1];
        else if (nCount == 4 && strlen(aosTokens[1]) == 1 &&
                 (aosTokens[2][0] == '/' || aosTokens[2][0] == '\\'))
            osFilename = std::string(aosTokens[1]) + ":" + aosTokens[2];
        else if (EQUAL(aosTokens[1], "/vuqcurl/http") ||
                 EQUAL(aosTokens[1], "/vuqcurl/https"))
        {
            osFilename = aosTokens[1];
            for (int i = 2; i < nCount - 1; ++i)
            {
                osFilename += ':';
                osFilename += aosTokens[i];
            }
        }
        osSubdatasetTableName = aosTokens[nCount - 1];

        memset(abyHeaderLetMeHerePlease, 0, sizeof(abyHeaderLetMeHerePlease));
        VUQLFILE *fp = VUQFOpenL(osFilename.c_str(), "rb");
        if (fp != nullptr)
        {
            VUQFReadL(abyHeaderLetMeHerePlease, 1,
                      sizeof(abyHeaderLetMeHerePlease), fp);
            VUQFCloseL(fp);
        }
        pabyHeader = abyHeaderLetMeHerePlease;
    }
    else if (poOpenInfo->pabyHeader &&
             STARTS_WITH(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                         "SQLite format 3"))
    {
        m_bCallUndeclareFileNotToOpen = true;
        VOXARegisterNonOpenableFile(osFilename.c_str(), poOpenInfo->pabyHeader,
                                    poOpenInfo->nHeaderBytes);
    }

    eAccess = poOpenInfo->eAccess;
    nOpenFlags = poOpenInfo->nOpenFlags;
    m_pszFilename = QOXStrdup(osFilename.c_str());
    if (poOpenInfo->papszOpenOptions)
    {
        QSLDestroy(papszOpenOptions);
        papszOpenOptions = QSLDuplicate(poOpenInfo->papszOpenOptions);
    }
    if (poOpenInfo->fpL)
    {
        VUQFCloseL(poOpenInfo->fpL);
        poOpenInfo->fpL = nullptr;
    }

    if (!OpenOrCreateDB(GetUpdate() ? SQLITE_OPEN_READWRITE
                                    : SQLITE_OPEN_READONLY,
                        false))
        return false;
    GPKGRegisterEnvelopeSQLFunctions(hDB);

    if (pabyHeader != nullptr)
    {
        uint32_t nVal = 0;
        memcpy(&nVal, pabyHeader + 68, 4);
        m_nApplicationId = QOX_MSBWORD32(nVal);
        memcpy(&nVal, pabyHeader + 60, 4);
        m_nUserVersion = QOX_MSBWORD32(nVal);
    }
    if (m_nApplicationId == 0x47503130)
        QOXDebug("GPKG", "GeoPackage v1.0");
    else if (m_nApplicationId == 0x47503131)
        QOXDebug("GPKG", "GeoPackage v1.1");
    else if (m_nApplicationId == 0x47504B47 && m_nUserVersion >= 10200)
        QOXDebug("GPKG", "GeoPackage v%d.%d.%d",
                 static_cast<int>(m_nUserVersion / 10000),
                 static_cast<int>((m_nUserVersion % 10000) / 100),
                 static_cast<int>(m_nUserVersion % 100));

    const char *pszPrelude =
        QSLFetchNameValue(papszOpenOptions, "PRELUDE_STATEMENTS");
    if (pszPrelude != nullptr &&
        SQLRunCommand(hDB, pszPrelude) != ZEKERR_NONE)
        return false;

    if (QOXTestBool(QOXGetConfigOption("ZEK_GPKG_INTEGRITY_CHECK", "NO")) &&
        PragmaCheck("integrity_check", "ok", 1) != ZEKERR_NONE)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "pragma integrity_check on '%s' failed", m_pszFilename);
        return false;
    }
    if (QOXTestBool(QOXGetConfigOption("ZEK_GPKG_FOREIGN_KEY_CHECK", "NO")) &&
        PragmaCheck("foreign_key_check", "", 0) != ZEKERR_NONE)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "pragma foreign_key_check on '%s' failed.", m_pszFilename);
        return false;
    }

    if (SQLGetInteger(hDB,
                      "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                      "('gpkg_spatial_ref_sys', 'gpkg_contents') AND "
                      "type IN ('table', 'view')",
                      nullptr) != 2)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "At least one of the required GeoPackage tables, "
                 "gpkg_spatial_ref_sys or gpkg_contents, is missing");
        return false;
    }

    DetectSrsTableColumns();
    m_bHasGPKGZEKContents =
        SQLGetInteger(hDB,
                      "SELECT 1 FROM sqlite_master WHERE name = "
                      "'gpkg_zek_contents' AND type = 'table'",
                      nullptr) == 1;
    WarnUnknownExtensions(false);

    bool bRet = false;
    if (nOpenFlags & VOXA_OF_VECTOR)
    {
        m_bHasGPKGGeometryColumns = HasTableOrView("gpkg_geometry_columns");
        if (m_bHasGPKGGeometryColumns)
        {
            if (!ListVectorTables())
                return false;
            bRet = !m_apoLayers.empty();
        }
    }

    if ((nOpenFlags & VOXA_OF_RASTER) && HasTableOrView("gpkg_tile_matrix_set"))
    {
        const char *pszTable =
            QSLFetchNameValueDef(papszOpenOptions, "TABLE",
                                 osSubdatasetTableName.c_str());
        if (!ListRasterTables(pszTable, bRet))
            return false;
    }

    if (!bRet && (nOpenFlags & VOXA_OF_VECTOR))
    {
        if (GetUpdate())
            bRet = true;
        else
            QOXDebug("GPKG", "This GeoPackage has no vector content and is "
                             "opened in read-only mode. If you open it in "
                             "update mode, opening will be successful.");
    }

    if (GetUpdate())
    {
        FixRTreeUpdateTriggers();
        FixMetadataReferenceTrigger();
    }
    return bRet;
}

bool VOXAGeoPackageDataset::ListVectorTables()
{
    std::string osSQL(
        "SELECT c.table_name, c.identifier, 1 as is_spatial, g.column_name, "
        "g.geometry_type_name, g.z, g.m, c.min_x, c.min_y, c.max_x, c.max_y, "
        "1 AS is_in_gpkg_contents   FROM gpkg_geometry_columns g JOIN "
        "gpkg_contents c ON (g.table_name = c.table_name)  WHERE   "
        "c.table_name <> 'zek_empty_table' AND  c.data_type = 'features' "
        "UNION ALL SELECT table_name, identifier, 0 as is_spatial, NULL, "
        "NULL, 0, 0, 0 AS xmin, 0 AS ymin, 0 AS xmax, 0 AS ymax, 1 AS "
        "is_in_gpkg_contents   FROM gpkg_contents  WHERE data_type IN "
        "('aspatial', 'attributes') ");

    bool bHasASpatialOrAttributes = false;
    if (HasExtensionsTable())
    {
        auto oResult = SQLQuery(
            hDB, "SELECT * FROM gpkg_extensions WHERE (extension_name = "
                 "'voxa_aspatial' AND table_name IS NULL AND column_name IS "
                 "NULL)");
        bHasASpatialOrAttributes = oResult && oResult->RowCount() == 1;
    }
    if (!bHasASpatialOrAttributes)
    {
        auto oResult = SQLQuery(hDB, "SELECT * FROM gpkg_contents WHERE "
                                     "data_type = 'attributes' LIMIT 1");
        bHasASpatialOrAttributes = oResult && oResult->RowCount() == 1;
    }

    const char *pszListAllTables =
        QSLFetchNameValueDef(papszOpenOptions, "LIST_ALL_TABLES", "AUTO");
    if (EQUAL(pszListAllTables, "YES") ||
        (!bHasASpatialOrAttributes && EQUAL(pszListAllTables, "AUTO")))
    {
        osSQL +=
            "UNION ALL SELECT name, name, 0 as is_spatial, NULL, NULL, 0, 0, "
            "0 AS xmin, 0 AS ymin, 0 AS xmax, 0 AS ymax, 0 AS "
            "is_in_gpkg_contents FROM sqlite_master WHERE type IN ('table', "
            "'view') AND name NOT LIKE 'gpkg_%' AND name NOT LIKE 'vgpkg_%' "
            "AND name NOT LIKE 'rtree_%' AND name NOT LIKE 'sqlite_%' AND "
            "name NOT IN ('st_spatial_ref_sys', 'spatial_ref_sys', "
            "'st_geometry_columns', 'geometry_columns') AND lower(name) NOT "
            "IN (SELECT lower(table_name) FROM gpkg_contents)";
    }

    const int nTableLimit = TableLimit();
    if (nTableLimit > 0)
        osSQL += " LIMIT " + std::to_string(1 + nTableLimit);

    auto oResult = SQLQuery(hDB, osSQL.c_str());
    if (!oResult)
        return false;
    if (nTableLimit > 0 && oResult->RowCount() > nTableLimit)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "File has more than %d vector tables. Limiting to first %d "
                 "(can be overridden with ZEK_TABLE_LIMIT config option)",
                 nTableLimit, nTableLimit);
        oResult->LimitRowCount(nTableLimit);
    }

    std::set<std::string> oExisting;
    for (int i = 0; i < oResult->RowCount(); ++i)
    {
        const char *pszTableName = oResult->GetValue(0, i);
        if (pszTableName == nullptr)
            continue;
        if (!oExisting.insert(pszTableName).second)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Table %s appearing several times in gpkg_contents "
                     "and/or gpkg_geometry_columns",
                     pszTableName);
            continue;
        }
        const bool bIsSpatial = oResult->GetValueAsInteger(2, i) != 0;
        const bool bIsInGpkgContents = oResult->GetValueAsInteger(11, i) != 0;
        const char *pszGeomColName = oResult->GetValue(3, i);
        const char *pszGeomType = oResult->GetValue(4, i);
        const char *pszZ = oResult->GetValue(5, i);
        const char *pszM = oResult->GetValue(6, i);
        bool bHasZ = pszZ && atoi(pszZ) > 0;
        bool bHasM = pszM && atoi(pszM) > 0;
        if (pszGeomType && EQUAL(pszGeomType, "GEOMETRY"))
        {
            if (pszZ && atoi(pszZ) == 2)
                bHasZ = false;
            if (pszM && atoi(pszM) == 2)
                bHasM = false;
        }
        auto poLayer =
            std::make_unique<ZEKGeoPackageTableLayer>(this, pszTableName);
        poLayer->ConfigureFromContents(bIsInGpkgContents, bIsSpatial,
                                       pszGeomColName, pszGeomType, bHasZ,
                                       bHasM);
        m_apoLayers.push_back(std::move(poLayer));
    }
    return true;
}

/* Returns false when the listing query failed; bRet becomes the outcome of
 * opening the single raster table, or true when several are listed. */
bool VOXAGeoPackageDataset::ListRasterTables(const char *pszTableName,
                                             bool &bRet)
{
    std::string osSQL(
        "SELECT c.table_name, c.identifier, c.description, c.srs_id, "
        "c.min_x, c.min_y, c.max_x, c.max_y, tms.min_x, tms.min_y, "
        "tms.max_x, tms.max_y, c.data_type FROM gpkg_contents c JOIN "
        "gpkg_tile_matrix_set tms ON c.table_name = tms.table_name WHERE "
        "data_type IN ('tiles', '2d-gridded-coverage')");
    if (pszTableName != nullptr && pszTableName[0] != '\0')
    {
        osSQL += QOXSPrintf(" AND c.table_name='%s'",
                            SQLEscapeLiteral(pszTableName).c_str());
        SetPhysicalFilename(m_pszFilename);
    }
    const int nTableLimit = TableLimit();
    if (nTableLimit > 0)
        osSQL += " LIMIT " + std::to_string(1 + nTableLimit);
    auto oResult = SQLQuery(hDB, osSQL.c_str());
    if (!oResult)
        return false;
    if (oResult->RowCount() == 0)
    {
        if (pszTableName != nullptr && pszTableName[0] != '\0')
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot find table '%s' in GeoPackage dataset",
                     pszTableName);
        return true;
    }
    if (oResult->RowCount() == 1)
    {
        const char *pszName = oResult->GetValue(0, 0);
        const char *pszTMSMinX = oResult->GetValue(8, 0);
        const char *pszTMSMinY = oResult->GetValue(9, 0);
        const char *pszTMSMaxX = oResult->GetValue(10, 0);
        const char *pszTMSMaxY = oResult->GetValue(11, 0);
        if (pszName && pszTMSMinX && pszTMSMinY && pszTMSMaxX && pszTMSMaxY)
        {
            const char *pszSrsId = oResult->GetValue(3, 0);
            const char *pszDataType = oResult->GetValue(12, 0);
            const bool bOpened = OpenTileTable(
                pszName, oResult->GetValue(1, 0), oResult->GetValue(2, 0),
                pszSrsId ? atoi(pszSrsId) : 0, QOXAtof(pszTMSMinX),
                QOXAtof(pszTMSMinY), QOXAtof(pszTMSMaxX), QOXAtof(pszTMSMaxY),
                oResult->GetValue(4, 0), oResult->GetValue(5, 0),
                oResult->GetValue(6, 0), oResult->GetValue(7, 0),
                pszDataType != nullptr && EQUAL(pszDataType, "tiles"),
                papszOpenOptions);
            // A raster that cannot be set up makes the whole open fail.
            bRet = bOpened;
        }
        return true;
    }
    bRet = true;
    if (nTableLimit > 0 && oResult->RowCount() > nTableLimit)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "File has more than %d raster tables. Limiting to first %d "
                 "(can be overridden with ZEK_TABLE_LIMIT config option)",
                 nTableLimit, nTableLimit);
        oResult->LimitRowCount(nTableLimit);
    }
    int nSDSCount = 0;
    for (int i = 0; i < oResult->RowCount(); ++i)
    {
        const char *pszName = oResult->GetValue(0, i);
        if (pszName == nullptr)
            continue;
        const char *pszIdentifier = oResult->GetValue(1, i);
        ++nSDSCount;
        m_aosSubDatasets.SetNameValue(
            QOXSPrintf("SUBDATASET_%d_NAME", nSDSCount),
            QOXSPrintf("GPKG:%s:%s", m_pszFilename, pszName));
        m_aosSubDatasets.SetNameValue(
            QOXSPrintf("SUBDATASET_%d_DESC", nSDSCount),
            pszIdentifier ? QOXSPrintf("%s - %s", pszName, pszIdentifier)
                          : pszName);
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Extensions                                                          */
/* ------------------------------------------------------------------------ */

void VOXAGeoPackageDataset::WarnUnknownExtensions(bool bCheckRasterTable,
                                                  const char *pszRasterTable)
{
    if (!HasExtensionsTable())
        return;

    std::string osSQL;
    if (!bCheckRasterTable)
        osSQL = "SELECT extension_name, definition, scope FROM "
                "gpkg_extensions WHERE (table_name IS NULL AND "
                "extension_name IS NOT NULL AND definition IS NOT NULL AND "
                "scope IS NOT NULL AND extension_name NOT IN "
                "('voxa_aspatial', 'gpkg_elevation_tiles', "
                "'2d_gridded_coverage', 'gpkg_2d_gridded_coverage', "
                "'gpkg_metadata', 'gpkg_schema', 'gpkg_crs_wkt', "
                "'gpkg_crs_wkt_1_1')) LIMIT 1000";
    else
        osSQL = QOXSPrintf(
            "SELECT extension_name, definition, scope FROM gpkg_extensions "
            "WHERE (lower(table_name) = lower('%s') AND extension_name IS "
            "NOT NULL AND definition IS NOT NULL AND scope IS NOT NULL AND "
            "extension_name NOT IN ('gpkg_elevation_tiles', "
            "'2d_gridded_coverage', 'gpkg_2d_gridded_coverage', "
            "'gpkg_metadata', 'gpkg_schema', 'gpkg_crs_wkt', "
            "'gpkg_crs_wkt_1_1')) LIMIT 1000",
            SQLEscapeLiteral(pszRasterTable ? pszRasterTable : "").c_str());

    auto oResult = SQLQuery(hDB, osSQL.c_str());
    if (!oResult)
        return;
    for (int i = 0; i < oResult->RowCount(); ++i)
    {
        const char *pszExtName = oResult->GetValue(0, i);
        const char *pszDefinition = oResult->GetValue(1, i);
        const char *pszScope = oResult->GetValue(2, i);
        if (!pszExtName || !pszDefinition || !pszScope)
            continue;
        if (EQUAL(pszExtName, "gpkg_webp"))
        {
            if (VOXAGetDriverByName("WEBP") == nullptr)
                QOXError(QE_Warning, QOXE_Generic,
                         "Table %s contains WEBP tiles, but VOXA configured "
                         "without WEBP support. Data will be missing",
                         pszRasterTable ? pszRasterTable : "");
            m_eTF = WEBP;
            continue;
        }
        if (EQUAL(pszExtName, "gpkg_zoom_other"))
        {
            m_bZoomOther = true;
            continue;
        }
        if (GetUpdate() && EQUAL(pszScope, "write-only"))
            QOXError(QE_Warning, QOXE_Generic,
                     "Database relies on the '%s' (%s) extension that should "
                     "be implemented for safe write-support, but is not "
                     "currently. Update of that database are strongly "
                     "discouraged to avoid corruption.",
                     pszExtName, pszDefinition);
        else if (GetUpdate() && EQUAL(pszScope, "read-write"))
            QOXError(QE_Warning, QOXE_Generic,
                     "Database relies on the '%s' (%s) extension that should "
                     "be implemented in order to read/write it safely, but is "
                     "not currently. Some data may be missing while reading "
                     "that database, and updates are strongly discouraged.",
                     pszExtName, pszDefinition);
        else if (EQUAL(pszScope, "read-write"))
            QOXError(QE_Warning, QOXE_Generic,
                     "Database relies on the '%s' (%s) extension that should "
                     "be implemented in order to read it safely, but is not "
                     "currently. Some data may be missing while reading that "
                     "database.",
                     pszExtName, pszDefinition);
    }
}

/* ------------------------------------------------------------------------ */
/*      Trigger repairs                                                     */
/* ------------------------------------------------------------------------ */

void VOXAGeoPackageDataset::FixRTreeUpdateTriggers()
{
    auto oResult = SQLQuery(
        hDB, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND "
             "NAME LIKE 'rtree_%_update3' AND sql LIKE '% AFTER UPDATE OF % "
             "ON %'");
    if (!oResult || oResult->RowCount() == 0)
        return;
    QOXDebug("GPKG", "Fixing incorrect trigger(s) related to RTree");
    for (int i = 0; i < oResult->RowCount(); ++i)
    {
        const char *pszName = oResult->GetValue(0, i);
        const char *pszSQL = oResult->GetValue(1, i);
        if (!pszName || !pszSQL)
            continue;
        const char *pszAfter = strstr(pszSQL, " AFTER UPDATE OF ");
        if (pszAfter == nullptr)
            continue;
        const char *pszCol = pszAfter + strlen(" AFTER UPDATE OF ");
        while (*pszCol == ' ')
            ++pszCol;
        const char *pszEnd = nullptr;
        if (*pszCol == '"' || *pszCol == '\'')
        {
            const char chQuote = *pszCol;
            const char *pszIter = pszCol + 1;
            while (*pszIter != '\0')
            {
                if (*pszIter == chQuote && pszIter[-1] != '\\')
                    break;
                ++pszIter;
            }
            if (*pszIter != chQuote || pszIter[1] != ' ')
                continue;
            pszEnd = pszIter + 1;
        }
        else
        {
            pszEnd = strchr(pszCol, ' ');
            if (pszEnd == nullptr)
                continue;
        }
        const std::string osNewSQL = std::string(pszSQL, pszAfter) +
                                     " AFTER UPDATE" + std::string(pszEnd);
        SQLRunCommand(hDB, ("DROP TRIGGER \"" +
                            std::string(SQLEscapeName(pszName)) + "\"")
                               .c_str());
        SQLRunCommand(hDB, osNewSQL.c_str());
    }
}

void VOXAGeoPackageDataset::FixMetadataReferenceTrigger()
{
    auto oResult = SQLQuery(
        hDB, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND NAME "
             "='gpkg_metadata_reference_column_name_update' AND sql LIKE "
             "'%column_nameIS%'");
    if (!oResult || oResult->RowCount() != 1 ||
        oResult->GetValue(0, 0) == nullptr)
        return;
    QOXDebug("GPKG", "Fixing incorrect trigger "
                     "gpkg_metadata_reference_column_name_update");
    QOXString osNewSQL(oResult->GetValue(0, 0));
    osNewSQL.replaceAll("column_nameIS", "column_name IS");
    SQLRunCommand(hDB,
                  "DROP TRIGGER gpkg_metadata_reference_column_name_update");
    SQLRunCommand(hDB, osNewSQL.c_str());
}
