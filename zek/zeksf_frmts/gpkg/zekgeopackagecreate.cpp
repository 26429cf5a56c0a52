/*
 * zekgeopackagecreate.cpp: making a new GeoPackage (the required and the
 * maintained bookkeeping tables, the header stamps), the driver's create
 * callback, and the dataset operations that add and remove tables: vector
 * layer creation and deletion, raster table deletion, the optional tables
 * created on demand, flushing, the transaction hooks of the layers and the
 * reopening of the connection after a schema rewrite.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstdarg>
#include <cstring>

std::string GPKGSQLPrintf(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    char *pszSQL = sqlite3_vmprintf(pszFormat, args);
    va_end(args);
    std::string osRet(pszSQL ? pszSQL : "");
    sqlite3_free(pszSQL);
    return osRet;
}

namespace
{

constexpr const char *kWKT4326 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
    "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AXIS[\"Latitude\",NORTH],"
    "AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4326\"]]";

constexpr const char *kWKT2_4326 =
    "GEODCRS[\"WGS 84\", DATUM[\"World Geodetic System 1984\", "
    "ELLIPSOID[\"WGS 84\",6378137, 298.257223563, LENGTHUNIT[\"metre\", "
    "1.0]]], PRIMEM[\"Greenwich\", 0.0, ANGLEUNIT[\"degree\","
    "0.0174532925199433]], CS[ellipsoidal, 2], AXIS[\"latitude\", north, "
    "ORDER[1]], AXIS[\"longitude\", east, ORDER[2]], ANGLEUNIT[\"degree\", "
    "0.0174532925199433], ID[\"EPSG\", 4326]]";

constexpr const char *kCreateGeometryColumns =
    "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL,column_name "
    "TEXT NOT NULL,geometry_type_name TEXT NOT NULL,srs_id INTEGER NOT "
    "NULL,z TINYINT NOT NULL,m TINYINT NOT NULL,CONSTRAINT pk_geom_cols "
    "PRIMARY KEY (table_name, column_name),CONSTRAINT uk_gc_table_name "
    "UNIQUE (table_name),CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) "
    "REFERENCES gpkg_contents(table_name),CONSTRAINT fk_gc_srs FOREIGN KEY "
    "(srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id))";

constexpr const char *kCreateExtensions =
    "CREATE TABLE gpkg_extensions (table_name TEXT,column_name "
    "TEXT,extension_name TEXT NOT NULL,definition TEXT NOT NULL,scope TEXT "
    "NOT NULL,CONSTRAINT ge_tce UNIQUE (table_name, column_name, "
    "extension_name))";

constexpr const char *kCreateTileMatrixTables =
    "CREATE TABLE gpkg_tile_matrix_set (table_name TEXT NOT NULL PRIMARY "
    "KEY,srs_id INTEGER NOT NULL,min_x DOUBLE NOT NULL,min_y DOUBLE NOT "
    "NULL,max_x DOUBLE NOT NULL,max_y DOUBLE NOT NULL,CONSTRAINT "
    "fk_gtms_table_name FOREIGN KEY (table_name) REFERENCES "
    "gpkg_contents(table_name),CONSTRAINT fk_gtms_srs FOREIGN KEY (srs_id) "
    "REFERENCES gpkg_spatial_ref_sys (srs_id));CREATE TABLE gpkg_tile_matrix "
    "(table_name TEXT NOT NULL,zoom_level INTEGER NOT NULL,matrix_width "
    "INTEGER NOT NULL,matrix_height INTEGER NOT NULL,tile_width INTEGER NOT "
    "NULL,tile_height INTEGER NOT NULL,pixel_x_size DOUBLE NOT "
    "NULL,pixel_y_size DOUBLE NOT NULL,CONSTRAINT pk_ttm PRIMARY KEY "
    "(table_name, zoom_level),CONSTRAINT fk_tmm_table_name FOREIGN KEY "
    "(table_name) REFERENCES gpkg_contents(table_name))";

/* The ten checking triggers of gpkg_tile_matrix, joined by one blank. */
std::string TileMatrixTriggers()
{
    struct Trigger
    {
        const char *pszName;
        const char *pszFires;
        const char *pszWhen;
        const char *pszText;
    };
    static const Trigger asTriggers[] = {
        {"gpkg_tile_matrix_zoom_level_insert", "BEFORE INSERT",
         "NEW.zoom_level < 0", "zoom_level cannot be less than 0"},
        {"gpkg_tile_matrix_zoom_level_update", "BEFORE UPDATE of zoom_level",
         "NEW.zoom_level < 0", "zoom_level cannot be less than 0"},
        {"gpkg_tile_matrix_matrix_width_insert", "BEFORE INSERT",
         "NEW.matrix_width < 1", "matrix_width cannot be less than 1"},
        {"gpkg_tile_matrix_matrix_width_update",
         "BEFORE UPDATE OF matrix_width", "NEW.matrix_width < 1",
         "matrix_width cannot be less than 1"},
        {"gpkg_tile_matrix_matrix_height_insert", "BEFORE INSERT",
         "NEW.matrix_height < 1", "matrix_height cannot be less than 1"},
        {"gpkg_tile_matrix_matrix_height_update",
         "BEFORE UPDATE OF matrix_height", "NEW.matrix_height < 1",
         "matrix_height cannot be less than 1"},
        {"gpkg_tile_matrix_pixel_x_size_insert", "BEFORE INSERT",
         "NOT (NEW.pixel_x_size > 0)", "pixel_x_size must be greater than 0"},
        {"gpkg_tile_matrix_pixel_x_size_update",
         "BEFORE UPDATE OF pixel_x_size", "NOT (NEW.pixel_x_size > 0)",
         "pixel_x_size must be greater than 0"},
        {"gpkg_tile_matrix_pixel_y_size_insert", "BEFORE INSERT",
         "NOT (NEW.pixel_y_size > 0)", "pixel_y_size must be greater than 0"},
        {"gpkg_tile_matrix_pixel_y_size_update",
         "BEFORE UPDATE OF pixel_y_size", "NOT (NEW.pixel_y_size > 0)",
         "pixel_y_size must be greater than 0"},
    };
    std::string osSQL;
    for (const auto &sTrigger : asTriggers)
    {
        if (!osSQL.empty())
            osSQL += ' ';
        const bool bInsert = strstr(sTrigger.pszFires, "INSERT") != nullptr;
        osSQL += QOXSPrintf(
            "CREATE TRIGGER '%s' %s ON 'gpkg_tile_matrix' FOR EACH ROW BEGIN "
            "SELECT RAISE(ABORT, '%s on table ''gpkg_tile_matrix'' violates "
            "constraint: %s') WHERE (%s); END;",
            sTrigger.pszName, sTrigger.pszFires, bInsert ? "insert" : "update",
            sTrigger.pszText, sTrigger.pszWhen);
    }
    return osSQL;
}

bool IsForbiddenNameChar(char ch)
{
    return ch == ' ' || strchr("`~!@#$%^&*()+-={}|[]\\:\";'<>?,./", ch) !=
                            nullptr;
}

bool HasForbiddenNameChar(const char *pszName)
{
    for (; *pszName; ++pszName)
    {
        if (IsForbiddenNameChar(*pszName))
            return true;
    }
    return false;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Driver create callback                                              */
/* ------------------------------------------------------------------------ */

VOXADataset *GPKGDriverCreate(const char *pszFilename, int nXSize, int nYSize,
                              int nBands, VOXADataType eDT,
                              QSLConstList papszOptions)
{
    const std::string osExt = QOXGetExtension(pszFilename);
    if (!EQUAL(osExt.c_str(), "GPKG") && !EQUAL(osExt.c_str(), "GPKX"))
        QOXError(QE_Warning, QOXE_Generic,
                 "The filename extension should be 'gpkg' instead of '%s' to "
                 "conform to the GPKG specification.",
                 osExt.c_str());
    auto poDS = std::make_unique<VOXAGeoPackageDataset>();
    if (!poDS->Create(pszFilename, nXSize, nYSize, nBands, eDT, papszOptions))
        return nullptr;
    return poDS.release();
}

/* ------------------------------------------------------------------------ */
/*      Create                                                              */
/* ------------------------------------------------------------------------ */

bool VOXAGeoPackageDataset::Create(const char *pszFilename, int nXSize,
                                   int nYSize, int nBandsIn,
                                   VOXADataType eDT,
                                   QSLConstList papszOptions)
{
    if (nBandsIn != 0)
    {
        if (eDT != VDT_Byte && eDT != VDT_UInt16 && eDT != VDT_Int16 &&
            eDT != VDT_Float32)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Only Byte, Int16, UInt16 or Float32 supported");
            return false;
        }
        if (eDT != VDT_Byte && nBandsIn > 1)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Only single band dataset supported for non Byte "
                     "datatype");
            return false;
        }
        if (eDT == VDT_Byte && nBandsIn > 4)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Only 1 (Grey/ColorTable), 2 (Grey+Alpha), 3 (RGB) or "
                     "4 (RGBA) band dataset supported for Byte datatype");
            return false;
        }
    }

    const char *pszTempOpt =
        QOXGetConfigOption("QOX_VUQL_USE_TEMP_FILE_FOR_RANDOM_WRITE", "NO");
    const bool bUseTempFile =
        QOXTestBool(pszTempOpt) &&
        (VUQHasOptimizedReadMultiRange(pszFilename) != FALSE ||
         EQUAL(pszTempOpt, "FORCED"));

    VUQStatBufL sStat;
    const bool bFileExists = VUQStatL(pszFilename, &sStat) == 0;
    if (bFileExists &&
        !(nBandsIn > 0 && !bUseTempFile &&
          QOXFetchBool(papszOptions, "APPEND_SUBDATASET", false)))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "A file system object called '%s' already exists.",
                 pszFilename);
        return false;
    }
    if (bFileExists)
        m_pszFilename = QOXStrdup(pszFilename);
    else if (bUseTempFile)
    {
        m_osFinalFilename = pszFilename;
        m_pszFilename =
            QOXStrdup(QOXGenerateTempFilename(QOXGetFilename(pszFilename)));
        QOXDebug("GPKG", "Creating temporary file %s", m_pszFilename);
    }
    else
        m_pszFilename = QOXStrdup(pszFilename);
    SetDescription(pszFilename);

    m_bNew = true;
    eAccess = VA_Update;
    m_bDateTimeWithTZ = EQUAL(
        QSLFetchNameValueDef(papszOptions, "DATETIME_FORMAT", "WITH_TZ"),
        "WITH_TZ");
    m_bPNGSupports2Bands =
        QOXTestBool(QOXGetConfigOption("GPKG_PNG_SUPPORTS_2BANDS", "TRUE"));
    m_bPNGSupportsCT =
        QOXTestBool(QOXGetConfigOption("GPKG_PNG_SUPPORTS_CT", "TRUE"));

    if (!OpenOrCreateDB(bFileExists
                            ? SQLITE_OPEN_READWRITE
                            : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        false))
        return false;
    GPKGRegisterEnvelopeSQLFunctions(hDB);

    const bool bSynchronousSet =
        QOXGetConfigOption("ZEK_SQLITE_SYNCHRONOUS", nullptr) != nullptr;
    if (!bFileExists && !bSynchronousSet)
        SQLRunCommand(hDB, "PRAGMA synchronous = OFF");
    SQLRunCommand(hDB, "PRAGMA encoding = \"UTF-8\"");

    if (bFileExists)
    {
        uint8_t abyHeader[100] = {};
        VUQLFILE *fp = VUQFOpenL(m_pszFilename, "rb");
        if (fp != nullptr)
        {
            VUQFReadL(abyHeader, 1, sizeof(abyHeader), fp);
            VUQFCloseL(fp);
        }
        uint32_t nVal = 0;
        memcpy(&nVal, abyHeader + 68, 4);
        m_nApplicationId = QOX_MSBWORD32(nVal);
        memcpy(&nVal, abyHeader + 60, 4);
        m_nUserVersion = QOX_MSBWORD32(nVal);
        if (m_nApplicationId == 0x47503130)
            QOXDebug("GPKG", "GeoPackage v1.0");
        else if (m_nApplicationId == 0x47503131)
            QOXDebug("GPKG", "GeoPackage v1.1");
        else if (m_nApplicationId == 0x47504B47 && m_nUserVersion >= 10200)
            QOXDebug("GPKG", "GeoPackage v%d.%d.%d",
                     static_cast<int>(m_nUserVersion / 10000),
                     static_cast<int>((m_nUserVersion % 10000) / 100),
                     static_cast<int>(m_nUserVersion % 100));
        DetectSrsTableColumns();
        m_bHasGPKGZEKContents =
            SQLGetInteger(hDB,
                          "SELECT 1 FROM sqlite_master WHERE name = "
                          "'gpkg_zek_contents' AND type = 'table'",
                          nullptr) == 1;
    }

    const char *pszVersion = QSLFetchNameValue(papszOptions, "VERSION");
    if (pszVersion != nullptr && !EQUAL(pszVersion, "AUTO"))
    {
        if (EQUAL(pszVersion, "1.0"))
        {
            m_nApplicationId = 0x47503130;
            m_nUserVersion = 0;
        }
        else if (EQUAL(pszVersion, "1.1"))
        {
            m_nApplicationId = 0x47503131;
            m_nUserVersion = 0;
        }
        else if (EQUAL(pszVersion, "1.2"))
        {
            m_nApplicationId = 0x47504B47;
            m_nUserVersion = 10200;
        }
        else if (EQUAL(pszVersion, "1.3"))
        {
            m_nApplicationId = 0x47504B47;
            m_nUserVersion = 10300;
        }
    }

    SoftStartTransaction();

    if (bFileExists)
    {
        if (!HasTableOrView("gpkg_tile_matrix_set"))
        {
            std::string osSQL = kCreateTileMatrixTables;
            if (QOXTestBool(QOXGetConfigOption("CREATE_TRIGGERS", "YES")))
            {
                osSQL += ";";
                osSQL += TileMatrixTriggers();
            }
            if (SQLRunCommand(hDB, osSQL.c_str()) != ZEKERR_NONE)
                return false;
        }
        if (!CreateRasterTable(nXSize, nYSize, nBandsIn, eDT, papszOptions))
            return false;
        if (eDT == VDT_Byte)
            RemoveEmptyTable();
        SoftCommitTransaction();
        WriteApplicationAndUserVersion();
        return true;
    }

    const bool bAddDefinition12_063 = QOXTestBool(
        QOXGetConfigOption("GPKG_ADD_DEFINITION_12_063", "NO"));
    std::string osSQL =
        "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL,srs_id "
        "INTEGER NOT NULL PRIMARY KEY,organization TEXT NOT "
        "NULL,organization_coordsys_id INTEGER NOT NULL,definition  TEXT NOT "
        "NULL,description TEXT";
    if (bAddDefinition12_063)
    {
        m_bHasDefinition12_063 = true;
        osSQL += ", definition_12_063 TEXT NOT NULL";
    }
    osSQL += ")";
    const char *pszExtraCol = bAddDefinition12_063 ? ", definition_12_063" : "";
    struct SrsRow
    {
        const char *pszName;
        int nId;
        const char *pszOrg;
        const char *pszDefinition;
        const char *pszDescription;
        const char *pszWKT2;
    };
    const SrsRow asRows[] = {
        {"WGS 84 geodetic", 4326, "EPSG", kWKT4326,
         "longitude/latitude coordinates in decimal degrees on the WGS 84 "
         "spheroid",
         kWKT2_4326},
        {"Undefined Cartesian SRS", -1, "NONE", "undefined",
         "undefined Cartesian coordinate reference system", "undefined"},
        {"Undefined geographic SRS", 0, "NONE", "undefined",
         "undefined geographic coordinate reference system", "undefined"},
    };
    for (const auto &sRow : asRows)
    {
        osSQL += GPKGSQLPrintf(
            ";INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, "
            "organization, organization_coordsys_id, definition, "
            "description%s) VALUES ('%q', %d, '%q', %d, '%q', '%q'",
            pszExtraCol, sRow.pszName, sRow.nId, sRow.pszOrg, sRow.nId,
            sRow.pszDefinition, sRow.pszDescription);
        if (bAddDefinition12_063)
            osSQL += GPKGSQLPrintf(", '%q'", sRow.pszWKT2);
        osSQL += ")";
    }
    osSQL += ";CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY "
             "KEY,data_type TEXT NOT NULL,identifier TEXT UNIQUE,description "
             "TEXT DEFAULT '',last_change DATETIME NOT NULL DEFAULT "
             "(strftime('%Y-%m-%dT%H:%M:%fZ','now')),min_x DOUBLE, min_y "
             "DOUBLE,max_x DOUBLE, max_y DOUBLE,srs_id INTEGER,CONSTRAINT "
             "fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES "
             "gpkg_spatial_ref_sys(srs_id))";
    if (QOXFetchBool(papszOptions, "ADD_GPKG_ZEK_CONTENTS", true))
    {
        m_bHasGPKGZEKContents = true;
        osSQL += ";CREATE TABLE gpkg_zek_contents(table_name TEXT NOT NULL "
                 "PRIMARY KEY,feature_count INTEGER DEFAULT NULL)";
    }
    if (QOXTestBool(QOXGetConfigOption("CREATE_GEOMETRY_COLUMNS", "YES")))
    {
        m_bHasGPKGGeometryColumns = true;
        osSQL += ";";
        osSQL += kCreateGeometryColumns;
    }
    if (QOXTestBool(QOXGetConfigOption("CREATE_RASTER_TABLES", "YES")))
    {
        osSQL += ";";
        osSQL += kCreateTileMatrixTables;
        if (QOXTestBool(QOXGetConfigOption("CREATE_TRIGGERS", "YES")))
        {
            osSQL += ";";
            osSQL += TileMatrixTriggers();
        }
    }
    if (SQLRunCommand(hDB, osSQL.c_str()) != ZEKERR_NONE)
        return false;

    if (QOXTestBool(QOXGetConfigOption("CREATE_METADATA_TABLES", "NO")))
    {
        QOXError(QE_Warning, QOXE_Unsupported,
                 "CREATE_METADATA_TABLES is not supported by this build");
    }
    if (m_bHasDefinition12_063)
    {
        if (CreateExtensionsTableIfNeeded() != ZEKERR_NONE ||
            SQLRunCommand(
                hDB, "INSERT INTO gpkg_extensions (table_name, column_name, "
                     "extension_name, definition, scope) VALUES "
                     "('gpkg_spatial_ref_sys', 'definition_12_063', "
                     "'gpkg_crs_wkt', "
                     "'http://www.geopackage.org/spec120/#extension_crs_wkt', "
                     "'read-write')") != ZEKERR_NONE)
            return false;
    }

    if (nBandsIn > 0 &&
        !CreateRasterTable(nXSize, nYSize, nBandsIn, eDT, papszOptions))
        return false;

    SoftCommitTransaction();
    WriteApplicationAndUserVersion();
    if (!bSynchronousSet)
        SQLRunCommand(hDB, "PRAGMA synchronous = OFF");
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Optional tables                                                     */
/* ------------------------------------------------------------------------ */

ZEKErrorCode VOXAGeoPackageDataset::CreateExtensionsTableIfNeeded()
{
    if (HasExtensionsTable())
        return ZEKERR_NONE;
    return SQLRunCommand(hDB, kCreateExtensions);
}

bool VOXAGeoPackageDataset::HasDataColumnConstraintsTable()
{
    return SQLGetInteger(hDB,
                         "SELECT 1 FROM sqlite_master WHERE name = "
                         "'gpkg_data_column_constraints'AND type IN "
                         "('table', 'view')",
                         nullptr) == 1;
}

bool VOXAGeoPackageDataset::HasGriddedCoverageAncillaryTable()
{
    auto oResult = SQLQuery(
        hDB, "SELECT * FROM sqlite_master WHERE type IN ('table', 'view') AND "
             "name = 'gpkg_2d_gridded_coverage_ancillary'");
    return oResult && oResult->RowCount() == 1;
}

bool VOXAGeoPackageDataset::HasAspatialExtension()
{
    if (!HasExtensionsTable())
        return false;
    auto oResult = SQLQuery(
        hDB, "SELECT * FROM gpkg_extensions WHERE (extension_name = "
             "'voxa_aspatial' AND table_name IS NULL AND column_name IS NULL)");
    return oResult && oResult->RowCount() == 1;
}

bool VOXAGeoPackageDataset::CreateDataColumnsTables()
{
    if (!HasDataColumnsTable() &&
        SQLRunCommand(hDB,
                      "CREATE TABLE gpkg_data_columns (table_name TEXT NOT "
                      "NULL,column_name TEXT NOT NULL,name TEXT UNIQUE,title "
                      "TEXT,description TEXT,mime_type TEXT,constraint_name "
                      "TEXT,CONSTRAINT pk_gdc PRIMARY KEY (table_name, "
                      "column_name),CONSTRAINT gdc_tn UNIQUE (table_name, "
                      "name));") != ZEKERR_NONE)
        return false;
    if (!HasDataColumnConstraintsTable() &&
        SQLRunCommand(
            hDB, "CREATE TABLE gpkg_data_column_constraints (constraint_name "
                 "TEXT NOT NULL,constraint_type TEXT NOT NULL,value TEXT,min "
                 "NUMERIC,min_is_inclusive BOOLEAN,max NUMERIC,"
                 "max_is_inclusive BOOLEAN,description TEXT,CONSTRAINT "
                 "gdcc_ntv UNIQUE (constraint_name, constraint_type, "
                 "value));") != ZEKERR_NONE)
        return false;
    if (CreateExtensionsTableIfNeeded() != ZEKERR_NONE)
        return false;
    for (const char *pszTable :
         {"gpkg_data_columns", "gpkg_data_column_constraints"})
    {
        if (SQLGetInteger(hDB,
                          QOXSPrintf("SELECT 1 FROM gpkg_extensions WHERE "
                                     "table_name = '%s'",
                                     pszTable),
                          nullptr) != 1 &&
            SQLRunCommand(
                hDB,
                QOXSPrintf("INSERT INTO gpkg_extensions (table_name, "
                           "column_name, extension_name, definition, scope) "
                           "VALUES ('%s', NULL, 'gpkg_schema', "
                           "'http://www.geopackage.org/spec121/"
                           "#extension_schema', 'read-write')",
                           pszTable)) != ZEKERR_NONE)
            return false;
    }
    return true;
}

const char *VOXAGeoPackageDataset::GetGeometryTypeName(ZEKwkbGeometryType eType)
{
    const char *pszName = ZEKToOGCGeomType(eType);
    if (EQUAL(pszName, "GEOMETRYCOLLECTION") &&
        QOXTestBool(QOXGetConfigOption("ZEK_GPKG_GEOMCOLLECTION", "NO")))
        return "GEOMCOLLECTION";
    return pszName;
}

bool VOXAGeoPackageDataset::ReopenDatabase()
{
    FinishSpatialite();
    CloseDB();
    if (!OpenOrCreateDB(SQLITE_OPEN_READWRITE, false))
        return false;
    GPKGRegisterEnvelopeSQLFunctions(hDB);
    return true;
}

void VOXAGeoPackageDataset::ResetReadingAllLayers()
{
    for (auto &poLayer : m_apoLayers)
        poLayer->ResetReading();
}

/* ------------------------------------------------------------------------ */
/*      Layer creation                                                      */
/* ------------------------------------------------------------------------ */

ZEKLayer *VOXAGeoPackageDataset::ICreateLayer(
    const char *pszLayerName, const ZEKSpatialReference *poSpatialRef,
    ZEKwkbGeometryType eGType, QSLConstList papszOptions)
{
    if (!GetUpdate())
    {
        QOXError(QE_Failure, QOXE_ReadOnly,
                 "Data source %s opened read-only.\nNew layer %s cannot be "
                 "created.\n",
                 m_pszFilename, pszLayerName);
        return nullptr;
    }

    if (!m_bHasGPKGGeometryColumns)
    {
        if (SQLRunCommand(hDB, kCreateGeometryColumns) != ZEKERR_NONE)
            return nullptr;
        m_bHasGPKGGeometryColumns = true;
    }

    const char *pszIdentifier = QSLFetchNameValue(papszOptions, "IDENTIFIER");
    if (pszIdentifier && pszIdentifier[0] == '\0')
        pszIdentifier = nullptr;
    if (pszIdentifier != nullptr)
    {
        for (auto &poLayer : m_apoLayers)
        {
            const char *pszOtherIdentifier =
                poLayer->GetMetadataItem("IDENTIFIER");
            if (pszOtherIdentifier == nullptr)
                pszOtherIdentifier = poLayer->GetName();
            if (EQUAL(pszOtherIdentifier, pszIdentifier) &&
                !EQUAL(poLayer->GetName(), pszLayerName))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Identifier %s is already used by table %s",
                         pszIdentifier, poLayer->GetName());
                return nullptr;
            }
        }
        auto oResult = SQLQuery(
            hDB, GPKGSQLPrintf("SELECT table_name FROM gpkg_contents WHERE "
                               "identifier = '%q' LIMIT 2",
                               pszIdentifier)
                     .c_str());
        if (oResult && oResult->RowCount() > 0 &&
            oResult->GetValue(0, 0) != nullptr &&
            !EQUAL(oResult->GetValue(0, 0), pszLayerName))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Identifier %s is already used by table %s",
                     pszIdentifier, oResult->GetValue(0, 0));
            return nullptr;
        }
    }

    const char *pszGeomColumnName =
        QSLFetchNameValue(papszOptions, "GEOMETRY_NAME");
    if (pszGeomColumnName == nullptr)
        pszGeomColumnName = QSLFetchNameValue(papszOptions, "GEOMETRY_COLUMN");
    if (pszGeomColumnName == nullptr)
        pszGeomColumnName = "geom";
    const bool bGeomNullable =
        QOXFetchBool(papszOptions, "GEOMETRY_NULLABLE", true);
    const char *pszFIDColumnName = QSLFetchNameValue(papszOptions, "FID");
    if (pszFIDColumnName == nullptr)
        pszFIDColumnName = "fid";

    if (QOXTestBool(QOXGetConfigOption("GPKG_NAME_CHECK", "YES")))
    {
        if (HasForbiddenNameChar(pszFIDColumnName))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "The primary key (%s) name may not contain special "
                     "characters or spaces",
                     pszFIDColumnName);
            return nullptr;
        }
        if (STARTS_WITH(pszLayerName, "gpkg"))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "The layer name may not begin with 'gpkg' as it is a "
                     "reserved geopackage prefix");
            return nullptr;
        }
        if (HasForbiddenNameChar(pszLayerName))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "The layer name may not contain special characters or "
                     "spaces");
            return nullptr;
        }
    }

    for (int iLayer = 0; iLayer < GetLayerCount(); ++iLayer)
    {
        if (!EQUAL(pszLayerName, m_apoLayers[iLayer]->GetName()))
            continue;
        const char *pszOverwrite = QSLFetchNameValue(papszOptions, "OVERWRITE");
        if (pszOverwrite != nullptr && QOXTestBool(pszOverwrite))
        {
            DeleteLayer(iLayer);
            break;
        }
        QOXError(QE_Failure, QOXE_Generic,
                 "Layer %s already exists, CreateLayer failed.\nUse the layer "
                 "creation option OVERWRITE=YES to replace it.",
                 pszLayerName);
        return nullptr;
    }

    // The variant is checked before the layer exists: a refused layer must
    // not reach the file through its deferred creation.
    bool bNotRegistered = false;
    if (eGType == wkbNone)
    {
        const char *pszVariant = QSLFetchNameValueDef(
            papszOptions, "ASPATIAL_VARIANT", "GPKG_ATTRIBUTES");
        if (EQUAL(pszVariant, "NOT_REGISTERED"))
            bNotRegistered = true;
        else if (EQUAL(pszVariant, "ZEK_ASPATIAL"))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "ASPATIAL_VARIANT=ZEK_ASPATIAL is no longer supported");
            return nullptr;
        }
        else if (!EQUAL(pszVariant, "GPKG_ATTRIBUTES"))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unsupported value for ASPATIAL_VARIANT: %s", pszVariant);
            return nullptr;
        }
    }

    auto poLayer = std::make_unique<ZEKGeoPackageTableLayer>(this, pszLayerName);
    ZEKSpatialReference *poSRS = nullptr;
    if (poSpatialRef)
    {
        poSRS = poSpatialRef->Clone();
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }
    poLayer->ConfigureForCreation(
        eGType, pszGeomColumnName, bGeomNullable, poSRS, pszFIDColumnName,
        pszIdentifier, QSLFetchNameValue(papszOptions, "DESCRIPTION"));
    if (poSRS)
        poSRS->Release();

    if (eGType != wkbNone &&
        QOXFetchBool(papszOptions, "SPATIAL_INDEX", true))
        poLayer->SetDeferredSpatialIndexCreation(true);
    poLayer->SetPrecisionFlag(QOXFetchBool(papszOptions, "PRECISION", true));
    poLayer->SetTruncateFieldsFlag(
        QOXFetchBool(papszOptions, "TRUNCATE_FIELDS", false));
    if (bNotRegistered)
        poLayer->SetNotRegistered(true);

    RemoveEmptyTable();
    m_apoLayers.push_back(std::move(poLayer));
    return m_apoLayers.back().get();
}

/* ------------------------------------------------------------------------ */
/*      Deletion                                                            */
/* ------------------------------------------------------------------------ */

ZEKErrorCode VOXAGeoPackageDataset::DeleteLayer(int iLayer)
{
    if (!GetUpdate() || iLayer < 0 || iLayer >= GetLayerCount())
        return ZEKERR_FAILURE;

    ZEKGeoPackageTableLayer *poLayer = m_apoLayers[iLayer].get();
    poLayer->ResetReading();
    poLayer->SyncToDisk();
    const std::string osLayerName = poLayer->GetName();
    QOXDebug("GPKG", "DeleteLayer(%s)", osLayerName.c_str());

    ZEKErrorCode eErr = SoftStartTransaction();
    if (eErr != ZEKERR_NONE)
    {
        SoftRollbackTransaction();
        return eErr;
    }
    if (poLayer->HasSpatialIndex())
        poLayer->DropSpatialIndex(false);

    const char *pszName = osLayerName.c_str();
    eErr = SQLRunCommand(
        hDB, GPKGSQLPrintf("DELETE FROM gpkg_geometry_columns WHERE "
                           "lower(table_name) = lower('%q')",
                           pszName)
                 .c_str());
    if (eErr == ZEKERR_NONE && HasDataColumnsTable())
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("DELETE FROM gpkg_data_columns WHERE "
                               "lower(table_name) = lower('%q')",
                               pszName)
                     .c_str());
    if (eErr == ZEKERR_NONE && m_bHasGPKGZEKContents)
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("DELETE FROM gpkg_zek_contents WHERE "
                               "lower(table_name) = lower('%q')",
                               pszName)
                     .c_str());
    if (eErr == ZEKERR_NONE)
        eErr = DeleteTableAndRegistrations(pszName);
    if (eErr != ZEKERR_NONE)
    {
        SoftRollbackTransaction();
        return eErr;
    }
    eErr = SoftCommitTransaction();
    if (eErr == ZEKERR_NONE)
    {
        m_apoLayers.erase(m_apoLayers.begin() + iLayer);
        ForgetTableName(pszName);
    }
    return eErr;
}

ZEKErrorCode
VOXAGeoPackageDataset::DeleteTableAndRegistrations(const char *pszTableName)
{
    ZEKErrorCode eErr = SQLRunCommand(
        hDB, GPKGSQLPrintf("DELETE FROM gpkg_contents WHERE lower(table_name) "
                           "= lower('%q')",
                           pszTableName)
                 .c_str());
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (HasExtensionsTable())
    {
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("DELETE FROM gpkg_extensions WHERE "
                               "lower(table_name) = lower('%q')",
                               pszTableName)
                     .c_str());
        if (eErr != ZEKERR_NONE)
            return eErr;
    }
    if (HasMetadataTables())
    {
        eErr = SQLRunCommand(
            hDB,
            GPKGSQLPrintf(
                "DELETE FROM gpkg_metadata WHERE id IN (SELECT DISTINCT "
                "md_file_id FROM gpkg_metadata_reference WHERE "
                "lower(table_name) = lower('%q') AND md_parent_id is NULL) "
                "AND id NOT IN (SELECT DISTINCT md_file_id FROM "
                "gpkg_metadata_reference WHERE md_file_id IN (SELECT DISTINCT "
                "md_file_id FROM gpkg_metadata_reference WHERE "
                "lower(table_name) = lower('%q') AND md_parent_id is NULL) "
                "AND lower(table_name) <> lower('%q'))",
                pszTableName, pszTableName, pszTableName)
                .c_str());
        if (eErr != ZEKERR_NONE)
            return eErr;
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("DELETE FROM gpkg_metadata_reference WHERE "
                               "lower(table_name) = lower('%q')",
                               pszTableName)
                     .c_str());
        if (eErr != ZEKERR_NONE)
            return eErr;
    }
    eErr = SQLRunCommand(
        hDB, GPKGSQLPrintf("DROP TABLE \"%w\"", pszTableName).c_str());
    if (eErr != ZEKERR_NONE)
        return eErr;
    return PragmaCheck("foreign_key_check", "", 0);
}

bool VOXAGeoPackageDataset::DeleteLayerOrRasterTable(const char *pszTableName)
{
    const int iLayer = FindLayerIndex(pszTableName);
    if (iLayer >= 0)
    {
        DeleteLayer(iLayer);
        return true;
    }
    if (SQLGetInteger(hDB,
                      GPKGSQLPrintf("SELECT 1 FROM gpkg_contents WHERE "
                                    "lower(table_name) = lower('%q') AND "
                                    "data_type IN ('tiles', "
                                    "'2d-gridded-coverage')",
                                    pszTableName)
                          .c_str(),
                      nullptr) == 1)
    {
        DeleteRasterTable(pszTableName);
        return true;
    }
    return false;
}

ZEKErrorCode VOXAGeoPackageDataset::DeleteRasterTable(const char *pszTableName)
{
    ZEKErrorCode eErr = SoftStartTransaction();
    if (eErr == ZEKERR_NONE)
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("DELETE FROM gpkg_tile_matrix WHERE "
                               "lower(table_name) = lower('%q')",
                               pszTableName)
                     .c_str());
    if (eErr == ZEKERR_NONE)
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("DELETE FROM gpkg_tile_matrix_set WHERE "
                               "lower(table_name) = lower('%q')",
                               pszTableName)
                     .c_str());
    if (eErr == ZEKERR_NONE && HasGriddedCoverageAncillaryTable())
    {
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("DELETE FROM gpkg_2d_gridded_coverage_ancillary "
                               "WHERE lower(tile_matrix_set_name) = "
                               "lower('%q')",
                               pszTableName)
                     .c_str());
        if (eErr == ZEKERR_NONE)
            eErr = SQLRunCommand(
                hDB, GPKGSQLPrintf("DELETE FROM gpkg_2d_gridded_tile_ancillary "
                                   "WHERE lower(tpudt_name) = lower('%q')",
                                   pszTableName)
                         .c_str());
    }
    if (eErr == ZEKERR_NONE)
        eErr = DeleteTableAndRegistrations(pszTableName);
    if (eErr == ZEKERR_NONE)
        eErr = SoftCommitTransaction();
    else
        SoftRollbackTransaction();
    if (eErr == ZEKERR_NONE)
        ForgetTableName(pszTableName);
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Flush and transactions                                              */
/* ------------------------------------------------------------------------ */

void VOXAGeoPackageDataset::FlushCache(bool bAtClosing)
{
    FlushCachesWithStatus(bAtClosing);
}

QOXErr VOXAGeoPackageDataset::FlushCachesWithStatus(bool bAtClosing)
{
    if (m_bInFlush)
        return QE_None;
    m_bInFlush = true;
    VOXADataset::FlushCache(bAtClosing);
    for (auto &poLayer : m_apoLayers)
    {
        poLayer->RunDeferredCreation();
        poLayer->RunDeferredSpatialIndexCreation();
    }
    if (m_bHasModifiedTiles)
    {
        UpdateContentsLastChange(m_osRasterTable.c_str());
        m_bHasModifiedTiles = false;
    }
    const QOXErr eErr = FlushPendingTiles();
    m_bInFlush = false;
    return eErr;
}

ZEKErrorCode VOXAGeoPackageDataset::CommitTransaction()
{
    if (nSoftTransactionLevel == 1)
    {
        for (auto &poLayer : m_apoLayers)
            poLayer->RunCommitJobs();
    }
    return ZEKSQLiteBaseDataSource::CommitTransaction();
}

ZEKErrorCode VOXAGeoPackageDataset::RollbackTransaction()
{
    std::vector<bool> abAddTriggers;
    std::vector<bool> abTriggersDeletedInTransaction;
    if (nSoftTransactionLevel == 1)
    {
        for (auto &poLayer : m_apoLayers)
        {
            abAddTriggers.push_back(poLayer->GetAddFeatureCountTriggersFlag());
            abTriggersDeletedInTransaction.push_back(
                poLayer->GetFeatureCountTriggersDeletedInTransaction());
            poLayer->SetAddFeatureCountTriggersFlag(false);
            poLayer->RunRollbackJobs();
            poLayer->InvalidateFeatureCount();
        }
    }
    const ZEKErrorCode eErr = ZEKSQLiteBaseDataSource::RollbackTransaction();
    if (!abAddTriggers.empty())
    {
        for (size_t i = 0; i < m_apoLayers.size() && i < abAddTriggers.size();
             ++i)
        {
            if (abTriggersDeletedInTransaction[i])
                m_apoLayers[i]->SetFeatureCountTriggersEnabled(true);
            else
                m_apoLayers[i]->SetAddFeatureCountTriggersFlag(
                    abAddTriggers[i]);
            m_apoLayers[i]->AfterRollback();
        }
    }
    return eErr;
}
