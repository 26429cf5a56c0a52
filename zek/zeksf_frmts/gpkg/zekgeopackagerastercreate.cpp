/*
 * zekgeopackagerastercreate.cpp: new raster tables of a GeoPackage: the
 * tile table and bands made by Create(), the tiling schemes, registration
 * of the table once its geotransform is known (gpkg_contents,
 * gpkg_tile_matrix_set, gpkg_tile_matrix, the overview levels), the
 * spatial reference, the gridded coverage description and the extension
 * rows a raster table may need.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_tilematrixset.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr const char *kGriddedCoverageDefinition =
    "http://docs.opengeospatial.org/is/17-066r1/17-066r1.html";

constexpr const char *kWebPDefinition =
    "http://www.geopackage.org/spec120/#extension_tiles_webp";

constexpr const char *kZoomOtherDefinition =
    "http://www.geopackage.org/spec120/#extension_zoom_other_intervals";

constexpr const char *kWKT2_4979 =
    "GEODCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",  "
    "ELLIPSOID[\"WGS 84\",6378137,298.257223563,LENGTHUNIT[\"metre\",1.0]]],"
    "CS[ellipsoidal,3],  AXIS[\"latitude\",north,ORDER[1],"
    "ANGLEUNIT[\"degree\",0.01745329252]],  AXIS[\"longitude\",east,"
    "ORDER[2],ANGLEUNIT[\"degree\",0.01745329252]],  AXIS[\"ellipsoidal "
    "height\",up,ORDER[3],LENGTHUNIT[\"metre\",1.0]],ID[\"EPSG\",4979]]";

/* The OGC definition URL of CRS84 (version 1.3). */
constexpr const char *kCRS84URL =
    "http://www.opengis.net/def/crs/OGC/1.3/CRS84";

const TilingScheme asBuiltinTilingSchemes[] = {
    {"GoogleCRS84Quad", 4326, -180.0, 180.0, 1, 1, 256, 256, 360.0 / 256,
     360.0 / 256},
    {"PseudoTMS_GlobalMercator", 3857, -20037508.34, 20037508.34, 2, 2, 256,
     256, 78271.516, 78271.516},
};

/* Georeferencing can only be set on an updatable dataset with bands. */
bool CanSetGeoreferencing(int nBands, VOXAAccess eAccess,
                          const char *pszMethod)
{
    if (nBands == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s() not supported on a dataset with 0 band", pszMethod);
        return false;
    }
    if (eAccess != VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s() not supported on read-only dataset", pszMethod);
        return false;
    }
    return true;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Tiling schemes                                                      */
/* ------------------------------------------------------------------------ */

std::unique_ptr<TilingScheme> FindTilingScheme(const char *pszName)
{
    if (EQUAL(pszName, "CUSTOM"))
        return nullptr;
    for (const auto &sScheme : asBuiltinTilingSchemes)
    {
        if (EQUAL(pszName, sScheme.osName.c_str()))
            return std::make_unique<TilingScheme>(sScheme);
    }

    std::string osName(pszName);
    if (EQUAL(pszName, "PseudoTMS_GlobalGeodetic"))
        osName = "InspireCRS84Quad";
    auto poTM = voxa::TileMatrixSet::parse(osName.c_str());
    if (poTM == nullptr)
        return nullptr;
    if (!poTM->haveAllLevelsSameTopLeft())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported tiling scheme: not all zoom levels have same "
                 "top left corner");
        return nullptr;
    }
    if (!poTM->haveAllLevelsSameTileSize())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported tiling scheme: not all zoom levels have same "
                 "tile size");
        return nullptr;
    }
    if (!poTM->hasOnlyPowerOfTwoVaryingScales())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported tiling scheme: resolution of consecutive zoom "
                 "levels is not always 2");
        return nullptr;
    }
    if (poTM->hasVariableMatrixWidth())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported tiling scheme: some levels have variable "
                 "matrix width");
        return nullptr;
    }
    if (poTM->tileMatrixList().empty())
        return nullptr;

    ZEKSpatialReference oSRS;
    if (oSRS.SetFromUserInput(poTM->crs().c_str()) != ZEKERR_NONE)
        return nullptr;
    int nEPSGCode = 0;
    if (poTM->crs() == kCRS84URL)
    {
        nEPSGCode = 4326;
    }
    else
    {
        const char *pszAuthName = oSRS.GetAuthorityName(nullptr);
        const char *pszAuthCode = oSRS.GetAuthorityCode(nullptr);
        if (pszAuthName == nullptr || !EQUAL(pszAuthName, "EPSG") ||
            pszAuthCode == nullptr)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unsupported tiling scheme: only EPSG CRS supported");
            return nullptr;
        }
        nEPSGCode = atoi(pszAuthCode);
    }

    const auto &oTM0 = poTM->tileMatrixList()[0];
    auto poScheme = std::make_unique<TilingScheme>();
    poScheme->osName = osName;
    poScheme->nEPSGCode = nEPSGCode;
    poScheme->dfMinX = oTM0.mTopLeftX;
    poScheme->dfMaxY = oTM0.mTopLeftY;
    poScheme->nTileXCountZoomLevel0 = oTM0.mMatrixWidth;
    poScheme->nTileYCountZoomLevel0 = oTM0.mMatrixHeight;
    poScheme->nTileWidth = oTM0.mTileWidth;
    poScheme->nTileHeight = oTM0.mTileHeight;
    poScheme->dfPixelXSizeZoomLevel0 = oTM0.mResX;
    poScheme->dfPixelYSizeZoomLevel0 = oTM0.mResY;

    // Corners and resolutions of the set follow its CRS's axis order.
    if (oSRS.EPSGTreatsAsLatLong() || oSRS.EPSGTreatsAsNorthingEasting())
    {
        std::swap(poScheme->dfMinX, poScheme->dfMaxY);
        std::swap(poScheme->dfPixelXSizeZoomLevel0,
                  poScheme->dfPixelYSizeZoomLevel0);
    }
    return poScheme;
}

/* ------------------------------------------------------------------------ */
/*      Extension rows                                                      */
/* ------------------------------------------------------------------------ */

bool VOXAGeoPackageDataset::RegisterWebPExtension()
{
    if (CreateExtensionsTableIfNeeded() != ZEKERR_NONE)
        return false;
    return SQLRunCommand(
               hDB, GPKGSQLPrintf(
                        "INSERT INTO gpkg_extensions (table_name, "
                        "column_name, extension_name, definition, scope) "
                        "VALUES ('%q', 'tile_data', 'gpkg_webp', '%q', "
                        "'read-write')",
                        m_osRasterTable.c_str(), kWebPDefinition)
                        .c_str()) == ZEKERR_NONE;
}

bool VOXAGeoPackageDataset::RegisterZoomOtherExtension()
{
    if (CreateExtensionsTableIfNeeded() != ZEKERR_NONE)
        return false;
    return SQLRunCommand(
               hDB, GPKGSQLPrintf(
                        "INSERT INTO gpkg_extensions (table_name, "
                        "column_name, extension_name, definition, scope) "
                        "VALUES ('%q', 'tile_data', 'gpkg_zoom_other', '%q', "
                        "'read-write')",
                        m_osRasterTable.c_str(), kZoomOtherDefinition)
                        .c_str()) == ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Gridded coverage description                                        */
/* ------------------------------------------------------------------------ */

bool VOXAGeoPackageDataset::RegisterGriddedCoverage(QSLConstList papszOptions)
{
    std::string osSQL;
    if (!HasGriddedCoverageAncillaryTable())
    {
        if (CreateExtensionsTableIfNeeded() != ZEKERR_NONE)
            return false;
        osSQL =
            "CREATE TABLE gpkg_2d_gridded_coverage_ancillary (id INTEGER "
            "PRIMARY KEY AUTOINCREMENT NOT NULL,tile_matrix_set_name TEXT NOT "
            "NULL UNIQUE,datatype TEXT NOT NULL DEFAULT 'integer',scale REAL "
            "NOT NULL DEFAULT 1.0,offset REAL NOT NULL DEFAULT "
            "0.0,precision REAL DEFAULT 1.0,data_null "
            "REAL,grid_cell_encoding TEXT DEFAULT "
            "'grid-value-is-center',uom TEXT,field_name TEXT DEFAULT "
            "'Height',quantity_definition TEXT DEFAULT 'Height',CONSTRAINT "
            "fk_g2dgtct_name FOREIGN KEY(tile_matrix_set_name) REFERENCES "
            "gpkg_tile_matrix_set ( table_name ) CHECK (datatype in "
            "('integer','float')));"
            "CREATE TABLE gpkg_2d_gridded_tile_ancillary (id INTEGER PRIMARY "
            "KEY AUTOINCREMENT NOT NULL,tpudt_name TEXT NOT NULL,tpudt_id "
            "INTEGER NOT NULL,scale REAL NOT NULL DEFAULT 1.0,offset REAL NOT "
            "NULL DEFAULT 0.0,min REAL DEFAULT NULL,max REAL DEFAULT NULL,mean "
            "REAL DEFAULT NULL,std_dev REAL DEFAULT NULL,CONSTRAINT "
            "fk_g2dgtat_name FOREIGN KEY (tpudt_name) REFERENCES "
            "gpkg_contents(table_name),UNIQUE (tpudt_name, tpudt_id));";
        for (const char *pszTable : {"gpkg_2d_gridded_coverage_ancillary",
                                     "gpkg_2d_gridded_tile_ancillary"})
        {
            osSQL += GPKGSQLPrintf(
                "INSERT INTO gpkg_extensions (table_name, column_name, "
                "extension_name, definition, scope) VALUES ('%q', NULL, "
                "'gpkg_2d_gridded_coverage', '%q', 'read-write');",
                pszTable, kGriddedCoverageDefinition);
        }
    }
    osSQL += GPKGSQLPrintf(
        "INSERT INTO gpkg_extensions (table_name, column_name, "
        "extension_name, definition, scope) VALUES ('%q', 'tile_data', "
        "'gpkg_2d_gridded_coverage', '%q', 'read-write')",
        m_osRasterTable.c_str(), kGriddedCoverageDefinition);
    osSQL += ";";

    const char *pszPrecision =
        QSLFetchNameValueDef(papszOptions, "PRECISION", "1");
    m_dfPrecision = QOXAtof(pszPrecision);
    const char *pszGridCellEncoding = QSLFetchNameValueDef(
        papszOptions, "GRID_CELL_ENCODING", "grid-value-is-center");
    m_bGridCellEncodingAsCO =
        QSLFetchNameValue(papszOptions, "GRID_CELL_ENCODING") != nullptr;
    const char *pszUom = QSLFetchNameValue(papszOptions, "UOM");
    if (pszUom && pszUom[0] == '\0')
        pszUom = nullptr;
    const char *pszFieldName =
        QSLFetchNameValueDef(papszOptions, "FIELD_NAME", "Height");
    const char *pszQuantityDefinition =
        QSLFetchNameValueDef(papszOptions, "QUANTITY_DEFINITION", "Height");

    // The numbers need all their digits: formatted apart from SQLite.
    osSQL += GPKGSQLPrintf(
        "INSERT INTO gpkg_2d_gridded_coverage_ancillary "
        "(tile_matrix_set_name, datatype, scale, offset, precision, "
        "grid_cell_encoding, uom, field_name, quantity_definition) VALUES "
        "(%Q, '%s', ",
        m_osRasterTable.c_str(), m_eTF == PNG16 ? "integer" : "float");
    osSQL += QOXSPrintf("%.18g, %.18g, %.18g, ", m_dfScale, m_dfOffset,
                        m_dfPrecision);
    osSQL += GPKGSQLPrintf("%Q, %Q, %Q, %Q)", pszGridCellEncoding, pszUom,
                           pszFieldName, pszQuantityDefinition);

    auto oResult = SQLQuery(
        hDB, "SELECT * FROM gpkg_spatial_ref_sys WHERE srs_id = 4979 LIMIT 2");
    if (oResult && oResult->RowCount() == 1)
        return SQLRunCommand(hDB, osSQL.c_str()) == ZEKERR_NONE;

    if (m_bHasDefinition12_063 || AddDefinition12_063Column())
    {
        osSQL += ";";
        osSQL += GPKGSQLPrintf(
            "INSERT INTO gpkg_spatial_ref_sys "
            "(srs_name,srs_id,organization,organization_coordsys_id,"
            "definition,definition_12_063) VALUES ('WGS 84 3D', 4979, "
            "'EPSG', 4979, 'undefined', '%q')",
            kWKT2_4979);
        return SQLRunCommand(hDB, osSQL.c_str()) == ZEKERR_NONE;
    }
    return false;
}

/* ------------------------------------------------------------------------ */
/*      Raster part of Create()                                             */
/* ------------------------------------------------------------------------ */

bool VOXAGeoPackageDataset::CreateRasterTable(int nXSize, int nYSize,
                                              int nBandsIn, VOXADataType eDT,
                                              QSLConstList papszOptions)
{
    const char *pszTableName = QSLFetchNameValueDef(
        papszOptions, "RASTER_TABLE", QOXGetBasename(m_pszFilename));
    m_osRasterTable = pszTableName ? pszTableName : "";
    if (m_osRasterTable.empty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "RASTER_TABLE must be set to a non empty value");
        return false;
    }
    const char *pszIdentifier =
        QSLFetchNameValue(papszOptions, "RASTER_IDENTIFIER");
    m_bIdentifierAsCO = pszIdentifier != nullptr;
    m_osIdentifier = pszIdentifier ? pszIdentifier : m_osRasterTable;
    const char *pszDescription =
        QSLFetchNameValue(papszOptions, "RASTER_DESCRIPTION");
    m_bDescriptionAsCO = pszDescription != nullptr;
    m_osDescription = pszDescription ? pszDescription : "";

    AssignDataType(eDT);
    if (eDT == VDT_Int16)
        AssignCoverageScaling(-32768.0, 1.0);

    const char *pszName = m_osRasterTable.c_str();
    std::string osSQL = GPKGSQLPrintf(
        "CREATE TABLE \"%w\" (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        "zoom_level INTEGER NOT NULL,tile_column INTEGER NOT NULL,tile_row "
        "INTEGER NOT NULL,tile_data BLOB NOT NULL,UNIQUE (zoom_level, "
        "tile_column, tile_row))",
        pszName);
    if (QOXTestBool(QOXGetConfigOption("CREATE_TRIGGERS", "YES")))
    {
        osSQL += ";";
        osSQL += GPKGSQLPrintf(
            "CREATE TRIGGER \"%w_zoom_insert\" BEFORE INSERT ON \"%w\" FOR "
            "EACH ROW BEGIN SELECT RAISE(ABORT, 'insert on table ''%q'' "
            "violates constraint: zoom_level not specified for table in "
            "gpkg_tile_matrix') WHERE NOT (NEW.zoom_level IN (SELECT "
            "zoom_level FROM gpkg_tile_matrix WHERE lower(table_name) = "
            "lower('%q'))) ; END; "
            "CREATE TRIGGER \"%w_zoom_update\" BEFORE UPDATE OF zoom_level ON "
            "\"%w\" FOR EACH ROW BEGIN SELECT RAISE(ABORT, 'update on table "
            "''%q'' violates constraint: zoom_level not specified for table "
            "in gpkg_tile_matrix') WHERE NOT (NEW.zoom_level IN (SELECT "
            "zoom_level FROM gpkg_tile_matrix WHERE lower(table_name) = "
            "lower('%q'))) ; END; ",
            pszName, pszName, pszName, pszName, pszName, pszName, pszName,
            pszName);
        for (const char *pszWhat : {"insert", "update"})
        {
            const bool bInsert = pszWhat[0] == 'i';
            for (const char *pszCol : {"tile_column", "tile_row"})
            {
                const bool bCol = strcmp(pszCol, "tile_column") == 0;
                const char *pszMatrix = bCol ? "matrix_width" : "matrix_height";
                osSQL += GPKGSQLPrintf(
                    "CREATE TRIGGER \"%w_%s_%s\" BEFORE %s ON \"%w\" FOR "
                    "EACH ROW BEGIN SELECT RAISE(ABORT, '%s on table ''%q'' "
                    "violates constraint: %s cannot be < 0') WHERE "
                    "(NEW.%s < 0) ; SELECT RAISE(ABORT, '%s on table ''%q'' "
                    "violates constraint: %s must by < %s specified for "
                    "table and zoom level in gpkg_tile_matrix') WHERE NOT "
                    "(NEW.%s < (SELECT %s FROM gpkg_tile_matrix WHERE "
                    "lower(table_name) = lower('%q') AND zoom_level = "
                    "NEW.zoom_level)); END; ",
                    pszName, pszCol, pszWhat,
                    bInsert ? "INSERT" : (bCol ? "UPDATE OF tile_column"
                                               : "UPDATE OF tile_row"),
                    pszName, pszWhat, pszName, pszCol, pszCol, pszWhat,
                    pszName, pszCol, pszMatrix, pszCol, pszMatrix, pszName);
            }
        }
    }
    if (SQLRunCommand(hDB, osSQL.c_str()) != ZEKERR_NONE)
        return false;

    const char *pszTF = QSLFetchNameValue(papszOptions, "TILE_FORMAT");
    if (eDT == VDT_UInt16 || eDT == VDT_Int16)
    {
        m_eTF = PNG16;
        if (pszTF && !EQUAL(pszTF, "AUTO") && !EQUAL(pszTF, "PNG"))
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Only AUTO or PNG supported as tile format for Int16 / "
                     "UInt16");
    }
    else if (eDT == VDT_Float32)
    {
        m_eTF = TIFF_FLOAT32;
        if (pszTF)
        {
            if (EQUAL(pszTF, "PNG"))
                m_eTF = PNG16;
            else if (!EQUAL(pszTF, "AUTO") && !EQUAL(pszTF, "TIFF"))
                QOXError(QE_Warning, QOXE_Unsupported,
                         "Only AUTO, PNG or TIFF supported as tile format for "
                         "Float32");
        }
    }
    else
    {
        m_eTF = pszTF ? GPKGMBTilesGetTileFormat(pszTF) : PNG_JPEG;
    }
    if (eDT != VDT_Byte && !RegisterGriddedCoverage(papszOptions))
        return false;

    nRasterXSize = nXSize;
    nRasterYSize = nYSize;
    const char *pszBlockSize =
        QSLFetchNameValueDef(papszOptions, "BLOCKSIZE", "256");
    const int nBlockXSize =
        atoi(QSLFetchNameValueDef(papszOptions, "BLOCKXSIZE", pszBlockSize));
    const int nBlockYSize =
        atoi(QSLFetchNameValueDef(papszOptions, "BLOCKYSIZE", pszBlockSize));
    if ((nBlockXSize < 8 || nBlockXSize > 4096 || nBlockYSize < 8 ||
         nBlockYSize > 4096) &&
        !QOXTestBool(QOXGetConfigOption("GPKG_ALLOW_CRAZY_SETTINGS", "NO")))
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid block dimensions: %dx%d",
                 nBlockXSize, nBlockYSize);
        return false;
    }
    for (int i = 1; i <= nBandsIn; ++i)
        SetBand(i, new VOXAGeoPackageRasterBand(this, nBlockXSize,
                                                nBlockYSize));
    VOXAPamDataset::SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");
    VOXAPamDataset::SetMetadataItem("IDENTIFIER", m_osIdentifier.c_str(), "");
    if (!m_osDescription.empty())
        VOXAPamDataset::SetMetadataItem("DESCRIPTION",
                                        m_osDescription.c_str(), "");
    const char *pszZLevel = QSLFetchNameValue(papszOptions, "ZLEVEL");
    if (pszZLevel)
        m_nZLevel = atoi(pszZLevel);
    const char *pszQuality = QSLFetchNameValue(papszOptions, "QUALITY");
    if (pszQuality)
        m_nQuality = atoi(pszQuality);
    const char *pszDither = QSLFetchNameValue(papszOptions, "DITHER");
    if (pszDither)
        m_bDither = QOXTestBool(pszDither);

    if (m_eTF == WEBP && !RegisterWebPExtension())
        return false;

    m_osTilingScheme =
        QSLFetchNameValueDef(papszOptions, "TILING_SCHEME", "CUSTOM");
    if (!EQUAL(m_osTilingScheme.c_str(), "CUSTOM"))
    {
        auto poTS = FindTilingScheme(m_osTilingScheme.c_str());
        if (poTS == nullptr)
            return false;
        if (nBlockXSize != poTS->nTileWidth ||
            nBlockYSize != poTS->nTileHeight)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Tile dimension should be %dx%d for %s tiling scheme",
                     poTS->nTileWidth, poTS->nTileHeight,
                     m_osTilingScheme.c_str());
            return false;
        }
        ZEKSpatialReference oSRS;
        if (oSRS.importFromEPSG(poTS->nEPSGCode) != ZEKERR_NONE)
            return false;
        char *pszWKT = nullptr;
        oSRS.exportToWkt(&pszWKT);
        SetProjection(pszWKT);
        VUQFree(pszWKT);
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Georeferencing and registration                                     */
/* ------------------------------------------------------------------------ */

QOXErr VOXAGeoPackageDataset::SetGeoTransform(double *padfGeoTransform)
{
    if (!CanSetGeoreferencing(nBands, eAccess, "SetGeoTransform"))
        return QE_Failure;
    if (m_bGeoTransformValid)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cannot modify geotransform once set");
        return QE_Failure;
    }
    if (padfGeoTransform[2] != 0.0 || padfGeoTransform[4] != 0.0 ||
        padfGeoTransform[5] > 0.0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Only north-up non rotated geotransform supported");
        return QE_Failure;
    }

    auto poTS = FindTilingScheme(m_osTilingScheme.c_str());
    if (poTS)
    {
        const double dfPixelXSizeZoomLevel0 = poTS->dfPixelXSizeZoomLevel0;
        const double dfPixelYSizeZoomLevel0 = poTS->dfPixelYSizeZoomLevel0;
        for (m_nZoomLevel = 0; m_nZoomLevel < 25; ++m_nZoomLevel)
        {
            const double dfExpectedPixelXSize =
                dfPixelXSizeZoomLevel0 / (1 << m_nZoomLevel);
            const double dfExpectedPixelYSize =
                dfPixelYSizeZoomLevel0 / (1 << m_nZoomLevel);
            if (std::fabs(padfGeoTransform[1] - dfExpectedPixelXSize) <
                    1e-8 * dfExpectedPixelXSize &&
                std::fabs(std::fabs(padfGeoTransform[5]) -
                          dfExpectedPixelYSize) < 1e-8 * dfExpectedPixelYSize)
                break;
        }
        if (m_nZoomLevel == 25)
        {
            m_nZoomLevel = -1;
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Could not find an appropriate zoom level of %s tiling "
                     "scheme that matches raster pixel size",
                     m_osTilingScheme.c_str());
            return QE_Failure;
        }
    }

    memcpy(m_adfGeoTransform, padfGeoTransform, 6 * sizeof(double));
    m_bGeoTransformValid = true;
    return RegisterRasterTable();
}

QOXErr VOXAGeoPackageDataset::RegisterRasterTable()
{
    m_dfTMSMinX = m_adfGeoTransform[0];
    m_dfTMSMaxY = m_adfGeoTransform[3];
    int nTileWidth = 0, nTileHeight = 0;
    GetRasterBand(1)->GetBlockSize(&nTileWidth, &nTileHeight);

    if (m_nZoomLevel < 0)
    {
        m_nZoomLevel = 0;
        while ((nRasterXSize >> m_nZoomLevel) > nTileWidth ||
               (nRasterYSize >> m_nZoomLevel) > nTileHeight)
            ++m_nZoomLevel;
    }

    double dfPixelXSizeZoomLevel0 = m_adfGeoTransform[1] * (1 << m_nZoomLevel);
    double dfPixelYSizeZoomLevel0 =
        std::fabs(m_adfGeoTransform[5]) * (1 << m_nZoomLevel);
    int nTileXCountZoomLevel0 = std::max(
        1, static_cast<int>(std::ceil(static_cast<double>(nRasterXSize >>
                                                          m_nZoomLevel) /
                                      nTileWidth)));
    int nTileYCountZoomLevel0 = std::max(
        1, static_cast<int>(std::ceil(static_cast<double>(nRasterYSize >>
                                                          m_nZoomLevel) /
                                      nTileHeight)));
    auto poTS = FindTilingScheme(m_osTilingScheme.c_str());
    if (poTS)
    {
        m_dfTMSMinX = poTS->dfMinX;
        m_dfTMSMaxY = poTS->dfMaxY;
        dfPixelXSizeZoomLevel0 = poTS->dfPixelXSizeZoomLevel0;
        dfPixelYSizeZoomLevel0 = poTS->dfPixelYSizeZoomLevel0;
        nTileXCountZoomLevel0 = poTS->nTileXCountZoomLevel0;
        nTileYCountZoomLevel0 = poTS->nTileYCountZoomLevel0;
    }
    m_nTileMatrixWidth = nTileXCountZoomLevel0 * (1 << m_nZoomLevel);
    m_nTileMatrixHeight = nTileYCountZoomLevel0 * (1 << m_nZoomLevel);

    if (!ComputeTileAndPixelShifts())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Overflow occurred in ComputeTileAndPixelShifts()");
        return QE_Failure;
    }
    if (!AllocateTileCache())
        return QE_Failure;

    const double dfGDALMinX = m_adfGeoTransform[0];
    const double dfGDALMinY =
        m_adfGeoTransform[3] + nRasterYSize * m_adfGeoTransform[5];
    const double dfGDALMaxX =
        m_adfGeoTransform[0] + nRasterXSize * m_adfGeoTransform[1];
    const double dfGDALMaxY = m_adfGeoTransform[3];

    SoftStartTransaction();

    std::string osSQL = GPKGSQLPrintf(
        "INSERT INTO gpkg_contents "
        "(table_name,data_type,identifier,description,min_x,min_y,max_x,"
        "max_y,last_change,srs_id) VALUES ('%q','%q','%q','%q',",
        m_osRasterTable.c_str(),
        m_eDT == VDT_Byte ? "tiles" : "2d-gridded-coverage",
        m_osIdentifier.c_str(), m_osDescription.c_str());
    osSQL += QOXSPrintf("%.18g,%.18g,%.18g,%.18g,", dfGDALMinX, dfGDALMinY,
                        dfGDALMaxX, dfGDALMaxY);
    osSQL += CurrentTimestampSQL();
    osSQL += QOXSPrintf(",%d)", m_nSRID);
    if (SQLRunCommand(hDB, osSQL.c_str()) != ZEKERR_NONE)
    {
        SoftRollbackTransaction();
        return QE_Failure;
    }

    const double dfTMSMaxX = m_dfTMSMinX + nTileXCountZoomLevel0 *
                                               nTileWidth *
                                               dfPixelXSizeZoomLevel0;
    const double dfTMSMinY = m_dfTMSMaxY - nTileYCountZoomLevel0 *
                                               nTileHeight *
                                               dfPixelYSizeZoomLevel0;
    osSQL = GPKGSQLPrintf("INSERT INTO gpkg_tile_matrix_set "
                          "(table_name,srs_id,min_x,min_y,max_x,max_y) "
                          "VALUES ('%q',",
                          m_osRasterTable.c_str());
    osSQL += QOXSPrintf("%d,%.18g,%.18g,%.18g,%.18g)", m_nSRID, m_dfTMSMinX,
                        dfTMSMinY, dfTMSMaxX, m_dfTMSMaxY);
    if (SQLRunCommand(hDB, osSQL.c_str()) != ZEKERR_NONE)
    {
        SoftRollbackTransaction();
        return QE_Failure;
    }

    std::vector<std::unique_ptr<VOXAGeoPackageDataset>> apoOverviews(
        static_cast<size_t>(m_nZoomLevel));
    for (int i = 0; i <= m_nZoomLevel; ++i)
    {
        double dfPixelXSizeZoomLevel = 0.0;
        double dfPixelYSizeZoomLevel = 0.0;
        if (EQUAL(m_osTilingScheme.c_str(), "CUSTOM"))
        {
            dfPixelXSizeZoomLevel =
                m_adfGeoTransform[1] * (1 << (m_nZoomLevel - i));
            dfPixelYSizeZoomLevel =
                std::fabs(m_adfGeoTransform[5]) * (1 << (m_nZoomLevel - i));
        }
        else
        {
            dfPixelXSizeZoomLevel = dfPixelXSizeZoomLevel0 / (1 << i);
            dfPixelYSizeZoomLevel = dfPixelYSizeZoomLevel0 / (1 << i);
        }
        const int nTileMatrixWidth = nTileXCountZoomLevel0 * (1 << i);
        const int nTileMatrixHeight = nTileYCountZoomLevel0 * (1 << i);

        osSQL = GPKGSQLPrintf(
            "INSERT INTO gpkg_tile_matrix "
            "(table_name,zoom_level,matrix_width,matrix_height,tile_width,"
            "tile_height,pixel_x_size,pixel_y_size) VALUES "
            "('%q',%d,%d,%d,%d,%d,",
            m_osRasterTable.c_str(), i, nTileMatrixWidth, nTileMatrixHeight,
            nTileWidth, nTileHeight);
        osSQL += QOXSPrintf("%.18g,%.18g)", dfPixelXSizeZoomLevel,
                            dfPixelYSizeZoomLevel);
        if (SQLRunCommand(hDB, osSQL.c_str()) != ZEKERR_NONE)
        {
            SoftRollbackTransaction();
            return QE_Failure;
        }

        if (i < m_nZoomLevel)
        {
            auto poOvrDS = std::make_unique<VOXAGeoPackageDataset>();
            poOvrDS->ShareLockWithParentDataset(this);
            poOvrDS->SetupRasterLevel(
                this, m_osRasterTable.c_str(), i, nBands, m_dfTMSMinX,
                m_dfTMSMaxY, dfPixelXSizeZoomLevel, dfPixelYSizeZoomLevel,
                nTileWidth, nTileHeight, nTileMatrixWidth, nTileMatrixHeight,
                dfGDALMinX, dfGDALMinY, dfGDALMaxX, dfGDALMaxY);
            apoOverviews[static_cast<size_t>(m_nZoomLevel - 1 - i)] =
                std::move(poOvrDS);
        }
    }

    SoftCommitTransaction();
    m_apoOverviewDS = std::move(apoOverviews);
    m_bRecordInsertedInGPKGContent = true;
    return QE_None;
}

QOXErr VOXAGeoPackageDataset::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    if (!CanSetGeoreferencing(nBands, eAccess, "SetProjection"))
        return QE_Failure;

    int nSRID = -1;
    if (poSRS != nullptr && !poSRS->IsEmpty())
        nSRID = GetOrAddSrsId(poSRS);

    auto poTS = FindTilingScheme(m_osTilingScheme.c_str());
    if (poTS && nSRID != poTS->nEPSGCode)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Projection should be EPSG:%d for %s tiling scheme",
                 poTS->nEPSGCode, m_osTilingScheme.c_str());
        return QE_Failure;
    }

    m_nSRID = nSRID;
    m_oSRS.Clear();
    if (poSRS)
        m_oSRS = *poSRS;

    if (m_bRecordInsertedInGPKGContent)
    {
        if (SQLRunCommand(hDB,
                          GPKGSQLPrintf("UPDATE gpkg_contents SET srs_id = %d "
                                        "WHERE lower(table_name) = "
                                        "lower('%q')",
                                        m_nSRID, m_osRasterTable.c_str())
                              .c_str()) != ZEKERR_NONE)
            return QE_Failure;
        if (SQLRunCommand(hDB, GPKGSQLPrintf("UPDATE gpkg_tile_matrix_set SET "
                                             "srs_id = %d WHERE "
                                             "lower(table_name) = lower('%q')",
                                             m_nSRID, m_osRasterTable.c_str())
                                   .c_str()) != ZEKERR_NONE)
            return QE_Failure;
    }
    return QE_None;
}
