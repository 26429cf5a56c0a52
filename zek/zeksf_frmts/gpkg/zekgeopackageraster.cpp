/*
 * zekgeopackageraster.cpp: the raster side of the GeoPackage dataset: a
 * tile pyramid table or a gridded coverage opened as bands (coverage
 * description, zoom levels, extent, shifts against the tile matrix set,
 * overview datasets), the host operations of the tiled raster base, the
 * early store of whole written blocks, and the GeoPackage band.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>
#include <cstring>
#include <limits>

/* ------------------------------------------------------------------------ */
/*      Opening a tile table                                                */
/* ------------------------------------------------------------------------ */

bool VOXAGeoPackageDataset::OpenTileTable(
    const char *pszTableName, const char *pszIdentifier,
    const char *pszDescription, int nSRSId, double dfMinX, double dfMinY,
    double dfMaxX, double dfMaxY, const char *pszContentsMinX,
    const char *pszContentsMinY, const char *pszContentsMaxX,
    const char *pszContentsMaxY, bool bIsTiles,
    QSLConstList papszOpenOptionsIn)
{
    // Comparisons written so that NaN bounds are refused as well.
    if (!(dfMinX < dfMaxX) || !(dfMinY < dfMaxY))
        return false;

    std::string osDataNull = QOXGetConfigOption("GPKG_NODATA", "");
    std::string osUom;
    std::string osFieldName;
    std::string osGridCellEncoding;
    if (!bIsTiles)
    {
        auto oResult = SQLQuery(
            hDB,
            GPKGSQLPrintf(
                "SELECT datatype, scale, offset, data_null, precision FROM "
                "gpkg_2d_gridded_coverage_ancillary WHERE "
                "tile_matrix_set_name = '%q' AND datatype IN ('integer', "
                "'float')AND (scale > 0 OR scale IS NULL)",
                pszTableName)
                .c_str());
        if (!oResult || oResult->RowCount() == 0)
            return false;
        const char *pszDataType = oResult->GetValue(0, 0);
        const char *pszScale = oResult->GetValue(1, 0);
        const char *pszOffset = oResult->GetValue(2, 0);
        const char *pszDataNull = oResult->GetValue(3, 0);
        const char *pszPrecision = oResult->GetValue(4, 0);
        if (pszDataNull)
            osDataNull = pszDataNull;
        AssignDataType(VDT_Float32);
        if (pszDataType && EQUAL(pszDataType, "float"))
        {
            m_eTF = TIFF_FLOAT32;
        }
        else
        {
            m_eTF = PNG16;
            const double dfScale = pszScale ? QOXAtof(pszScale) : 1.0;
            const double dfOffset = pszOffset ? QOXAtof(pszOffset) : 0.0;
            const bool bNull65535 =
                !osDataNull.empty() && QOXAtof(osDataNull.c_str()) == 65535.0;
            if (dfScale == 1.0)
            {
                if (dfOffset == 0.0)
                    AssignDataType(VDT_UInt16);
                else if (dfOffset == -32768.0)
                    AssignDataType(VDT_Int16);
                else if (dfOffset == -32767.0 && bNull65535)
                    AssignDataType(VDT_Int16);
            }
            if (m_eDT == VDT_UInt16 || m_eDT == VDT_Int16)
            {
                // Tiles with their own scaling cannot be served as
                // integers.
                std::string osSQL;
                if (dfScale == 1.0 && dfOffset == -32768.0 && bNull65535)
                    osSQL = GPKGSQLPrintf(
                        "SELECT 1 FROM gpkg_2d_gridded_tile_ancillary WHERE "
                        "tpudt_name = '%q' AND NOT ((offset = 0.0 or offset "
                        "= 1.0) AND scale = 1.0) LIMIT 1",
                        pszTableName);
                else
                    osSQL = GPKGSQLPrintf(
                        "SELECT 1 FROM gpkg_2d_gridded_tile_ancillary WHERE "
                        "tpudt_name = '%q' AND NOT (offset = 0.0 AND scale = "
                        "1.0) LIMIT 1",
                        pszTableName);
                sqlite3_stmt *hStmt = nullptr;
                if (sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hStmt,
                                       nullptr) != SQLITE_OK)
                {
                    QOXError(QE_Failure, QOXE_Generic, "Error when running %s",
                             osSQL.c_str());
                }
                else if (sqlite3_step(hStmt) == SQLITE_ROW)
                {
                    AssignDataType(VDT_Float32);
                }
                sqlite3_finalize(hStmt);
            }
            AssignCoverageScaling(dfOffset, dfScale);
        }
        if (pszPrecision)
            m_dfPrecision = QOXAtof(pszPrecision);

        QOXPushErrorHandler(QOXQuietErrorHandler);
        auto oResult2 = SQLQuery(
            hDB, GPKGSQLPrintf("SELECT uom, field_name, grid_cell_encoding "
                               "FROM gpkg_2d_gridded_coverage_ancillary WHERE "
                               "tile_matrix_set_name = '%q'",
                               pszTableName)
                     .c_str());
        QOXPopErrorHandler();
        if (oResult2 && oResult2->RowCount() == 1)
        {
            if (oResult2->GetValue(0, 0))
                osUom = oResult2->GetValue(0, 0);
            if (oResult2->GetValue(1, 0))
                osFieldName = oResult2->GetValue(1, 0);
            if (oResult2->GetValue(2, 0))
                osGridCellEncoding = oResult2->GetValue(2, 0);
        }
    }

    m_bRecordInsertedInGPKGContent = true;
    m_nSRID = nSRSId;
    {
        ZEKSpatialReference *poSRS = GetSpatialRefFromSrsId(nSRSId, true);
        if (poSRS)
        {
            m_oSRS = *poSRS;
            poSRS->Release();
        }
    }

    const bool bUpdate = GetUpdate();
    const char *pszZoomLevel =
        QSLFetchNameValue(papszOpenOptionsIn, "ZOOM_LEVEL");
    const std::string osQuotedTable =
        "'" + std::string(SQLEscapeLiteral(pszTableName)) + "'";
    const std::string osQuotedName =
        "\"" + std::string(SQLEscapeName(pszTableName)) + "\"";
    const std::string osBaseSQL = QOXSPrintf(
        "SELECT zoom_level, pixel_x_size, pixel_y_size, tile_width, "
        "tile_height, matrix_width, matrix_height FROM gpkg_tile_matrix tm "
        "WHERE table_name = %s AND zoom_level >= 0 AND zoom_level <= 65536 "
        "AND pixel_x_size > 0 AND pixel_y_size > 0 AND tile_width >= 1 AND "
        "tile_width <= 65536 AND tile_height >= 1 AND tile_height <= 65536 "
        "AND matrix_width >= 1 AND matrix_height >= 1",
        osQuotedTable.c_str());
    std::string osSQL(osBaseSQL);
    if (pszZoomLevel)
    {
        const int nZoom = atoi(pszZoomLevel);
        if (bUpdate)
            osSQL += QOXSPrintf(" AND zoom_level <= %d", nZoom);
        else
            osSQL += QOXSPrintf(
                " AND (zoom_level = %d OR (zoom_level < %d AND EXISTS(SELECT "
                "1 FROM %s WHERE zoom_level = tm.zoom_level LIMIT 1)))",
                nZoom, nZoom, osQuotedName.c_str());
    }
    else if (bUpdate)
    {
        osSQL += QOXSPrintf(
            " AND zoom_level <= (SELECT MAX(zoom_level) FROM %s)",
            osQuotedName.c_str());
    }
    else
    {
        osSQL += QOXSPrintf(" AND EXISTS(SELECT 1 FROM %s WHERE zoom_level = "
                            "tm.zoom_level LIMIT 1)",
                            osQuotedName.c_str());
    }
    osSQL += " ORDER BY zoom_level DESC";
    osSQL += " LIMIT 100";

    auto oResult = SQLQuery(hDB, osSQL.c_str());
    if (!oResult)
        return false;
    if (oResult->RowCount() == 0 && pszContentsMinX && pszContentsMinY &&
        pszContentsMaxX && pszContentsMaxY)
    {
        osSQL = osBaseSQL + " ORDER BY zoom_level DESC";
        if (!bUpdate)
            osSQL += " LIMIT 1";
        oResult = SQLQuery(hDB, osSQL.c_str());
        if (!oResult)
            return false;
    }
    if (oResult->RowCount() == 0)
    {
        if (pszZoomLevel)
            QOXError(QE_Failure, QOXE_Generic,
                     "ZOOM_LEVEL is probably not valid w.r.t tile table "
                     "content");
        return false;
    }

    std::string osContentsMinX(pszContentsMinX ? pszContentsMinX : "");
    std::string osContentsMinY(pszContentsMinY ? pszContentsMinY : "");
    std::string osContentsMaxX(pszContentsMaxX ? pszContentsMaxX : "");
    std::string osContentsMaxY(pszContentsMaxY ? pszContentsMaxY : "");
    bool bHasContentsMinX = pszContentsMinX != nullptr;
    bool bHasContentsMinY = pszContentsMinY != nullptr;
    bool bHasContentsMaxX = pszContentsMaxX != nullptr;
    bool bHasContentsMaxY = pszContentsMaxY != nullptr;
    if (QOXTestBool(
            QSLFetchNameValueDef(papszOpenOptionsIn, "USE_TILE_EXTENT", "NO")))
    {
        auto oExtent = SQLQuery(
            hDB, GPKGSQLPrintf("SELECT MIN(tile_column), MIN(tile_row), "
                               "MAX(tile_column), MAX(tile_row) FROM \"%w\" "
                               "WHERE zoom_level = %d",
                               pszTableName, oResult->GetValueAsInteger(0, 0))
                     .c_str());
        if (!oExtent || oExtent->RowCount() == 0 ||
            oExtent->GetValue(0, 0) == nullptr)
            return false;
        const double dfPixelXSize = QOXAtof(oResult->GetValue(1, 0));
        const double dfPixelYSize = QOXAtof(oResult->GetValue(2, 0));
        const int nTileWidth = oResult->GetValueAsInteger(3, 0);
        const int nTileHeight = oResult->GetValueAsInteger(4, 0);
        const double dfMinCol = QOXAtof(oExtent->GetValue(0, 0));
        const double dfMinRow = QOXAtof(oExtent->GetValue(1, 0));
        const double dfMaxCol = QOXAtof(oExtent->GetValue(2, 0));
        const double dfMaxRow = QOXAtof(oExtent->GetValue(3, 0));
        osContentsMinX = QOXSPrintf(
            "%.18g", nTileWidth * dfPixelXSize * dfMinCol + dfMinX);
        osContentsMaxY = QOXSPrintf(
            "%.18g", dfMaxY - nTileHeight * dfPixelYSize * dfMinRow);
        osContentsMaxX = QOXSPrintf(
            "%.18g", nTileWidth * dfPixelXSize * (dfMaxCol + 1) + dfMinX);
        osContentsMinY = QOXSPrintf(
            "%.18g", dfMaxY - nTileHeight * dfPixelYSize * (dfMaxRow + 1));
        bHasContentsMinX = bHasContentsMinY = bHasContentsMaxX =
            bHasContentsMaxY = true;
    }
    const char *pszCMinX = bHasContentsMinX ? osContentsMinX.c_str() : nullptr;
    const char *pszCMinY = bHasContentsMinY ? osContentsMinY.c_str() : nullptr;
    const char *pszCMaxX = bHasContentsMaxX ? osContentsMaxX.c_str() : nullptr;
    const char *pszCMaxY = bHasContentsMaxY ? osContentsMaxY.c_str() : nullptr;

    if (!SetupRasterLevelFromMatrix(nullptr, pszTableName, dfMinX, dfMinY,
                                    dfMaxX, dfMaxY, pszCMinX, pszCMinY,
                                    pszCMaxX, pszCMaxY, papszOpenOptionsIn,
                                    *oResult, 0))
        return false;

    auto poBand1 =
        static_cast<VOXAGPKGMBTilesLikeRasterBand *>(GetRasterBand(1));
    if (!osDataNull.empty())
    {
        const double dfNoData = QOXAtof(osDataNull.c_str());
        if (m_eTF == PNG16)
        {
            if (!(dfNoData >= 0 && dfNoData <= 65535 &&
                  std::floor(dfNoData) == dfNoData))
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "data_null = %.18g is invalid for integer data_type",
                         dfNoData);
            }
            else
            {
                m_usGPKGNull = static_cast<uint16_t>(dfNoData);
                if (m_eDT == VDT_Int16 && m_usGPKGNull >= 32768)
                    poBand1->RecordNoDataValue(-32768.0);
                else if (m_eDT == VDT_Float32)
                    poBand1->RecordNoDataValue(
                        static_cast<double>(std::numeric_limits<float>::max()));
                else
                    poBand1->RecordNoDataValue(dfNoData);
            }
        }
        else
        {
            poBand1->RecordNoDataValue(
                static_cast<double>(static_cast<float>(dfNoData)));
        }
    }
    if (!osUom.empty())
        poBand1->SetUnit(osUom.c_str());
    if (!osFieldName.empty())
        poBand1->VOXARasterBand::SetDescription(osFieldName.c_str());
    if (!osGridCellEncoding.empty())
    {
        if (osGridCellEncoding == "grid-value-is-center")
            VOXAPamDataset::SetMetadataItem("AREA_OR_POINT", "Point", "");
        else if (osGridCellEncoding == "grid-value-is-area")
            VOXAPamDataset::SetMetadataItem("AREA_OR_POINT", "Area", "");
        else
        {
            VOXAPamDataset::SetMetadataItem("AREA_OR_POINT", "Point", "");
            poBand1->VOXAPamRasterBand::SetMetadataItem(
                "GRID_CELL_ENCODING", osGridCellEncoding.c_str(), "");
        }
    }

    WarnUnknownExtensions(true, pszTableName);

    const char *pszTF = QSLFetchNameValue(papszOpenOptionsIn, "TILE_FORMAT");
    if (pszTF)
    {
        if (!bUpdate)
            QOXError(QE_Warning, QOXE_Generic,
                     "TILE_FORMAT open option ignored in read-only mode");
        else if (m_eTF == PNG16 || m_eTF == TIFF_FLOAT32)
            QOXError(QE_Warning, QOXE_Generic,
                     "TILE_FORMAT open option ignored on gridded coverages");
        else
        {
            const TileFormat eTF = GPKGMBTilesGetTileFormat(pszTF);
            if (eTF == WEBP && m_eTF != eTF && !RegisterWebPExtension())
                return false;
            m_eTF = eTF;
        }
    }

    const char *pszZLevel = QSLFetchNameValue(papszOpenOptionsIn, "ZLEVEL");
    if (pszZLevel)
        m_nZLevel = atoi(pszZLevel);
    const char *pszQuality = QSLFetchNameValue(papszOpenOptionsIn, "QUALITY");
    if (pszQuality)
        m_nQuality = atoi(pszQuality);
    const char *pszDither = QSLFetchNameValue(papszOpenOptionsIn, "DITHER");
    if (pszDither)
        m_bDither = QOXTestBool(pszDither);
    m_osWHERE = QSLFetchNameValueDef(papszOpenOptionsIn, "WHERE", "");

    if (pszIdentifier && pszIdentifier[0])
    {
        m_osIdentifier = pszIdentifier;
        VOXAPamDataset::SetMetadataItem("IDENTIFIER", pszIdentifier, "");
    }
    if (pszDescription && pszDescription[0])
    {
        m_osDescription = pszDescription;
        VOXAPamDataset::SetMetadataItem("DESCRIPTION", pszDescription, "");
    }

    for (int i = 1; i < oResult->RowCount(); ++i)
    {
        auto poOvrDS = std::make_unique<VOXAGeoPackageDataset>();
        poOvrDS->ShareLockWithParentDataset(this);
        if (!poOvrDS->SetupRasterLevelFromMatrix(
                this, pszTableName, dfMinX, dfMinY, dfMaxX, dfMaxY, pszCMinX,
                pszCMinY, pszCMaxX, pszCMaxY, papszOpenOptionsIn, *oResult, i))
            break;
        int nTileWidth = 0, nTileHeight = 0;
        poOvrDS->GetRasterBand(1)->GetBlockSize(&nTileWidth, &nTileHeight);
        const bool bStop = !bUpdate &&
                           poOvrDS->GetRasterXSize() < nTileWidth &&
                           poOvrDS->GetRasterYSize() < nTileHeight;
        m_apoOverviewDS.push_back(std::move(poOvrDS));
        if (bStop)
            break;
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Level set-up                                                        */
/* ------------------------------------------------------------------------ */

bool VOXAGeoPackageDataset::SetupRasterLevelFromMatrix(
    VOXAGeoPackageDataset *poParentDS, const char *pszTableName,
    double dfTMSMinX, double dfTMSMinY, double dfTMSMaxX, double dfTMSMaxY,
    const char *pszContentsMinX, const char *pszContentsMinY,
    const char *pszContentsMaxX, const char *pszContentsMaxY,
    QSLConstList papszOpenOptionsIn, const SQLQueryResult &oResult,
    int nIdxInResult)
{
    m_osRasterTable = pszTableName;
    m_dfTMSMinX = dfTMSMinX;
    m_dfTMSMaxY = dfTMSMaxY;

    auto GetText = [&oResult, nIdxInResult](int iCol)
    {
        const char *pszVal = oResult.GetValue(iCol, nIdxInResult);
        return pszVal ? pszVal : "";
    };
    auto GetClampedInt64 = [&GetText](int iCol)
    {
        const long long nVal = std::strtoll(GetText(iCol), nullptr, 10);
        return static_cast<int>(std::min<long long>(
            std::max<long long>(nVal, std::numeric_limits<int>::min()),
            2147483647LL));
    };
    const long long nZoomLevel = std::strtoll(GetText(0), nullptr, 10);
    const double dfPixelXSize = QOXAtof(GetText(1));
    const double dfPixelYSize = QOXAtof(GetText(2));
    const long long nTileWidth = std::strtoll(GetText(3), nullptr, 10);
    const long long nTileHeight = std::strtoll(GetText(4), nullptr, 10);
    const int nTileMatrixWidth = GetClampedInt64(5);
    const int nTileMatrixHeight = GetClampedInt64(6);
    if (nZoomLevel < 0 || nZoomLevel > 65536 || !(dfPixelXSize > 0) ||
        !(dfPixelYSize > 0) || nTileWidth < 1 || nTileWidth > 65536 ||
        nTileHeight < 1 || nTileHeight > 65536 || nTileMatrixWidth <= 0 ||
        nTileMatrixHeight <= 0)
        return false;

    const char *pszMinX = QSLFetchNameValueDef(papszOpenOptionsIn, "MINX",
                                               pszContentsMinX);
    const char *pszMinY = QSLFetchNameValueDef(papszOpenOptionsIn, "MINY",
                                               pszContentsMinY);
    const char *pszMaxX = QSLFetchNameValueDef(papszOpenOptionsIn, "MAXX",
                                               pszContentsMaxX);
    const char *pszMaxY = QSLFetchNameValueDef(papszOpenOptionsIn, "MAXY",
                                               pszContentsMaxY);
    double dfMinX = dfTMSMinX;
    double dfMinY = dfTMSMinY;
    double dfMaxX = dfTMSMaxX;
    double dfMaxY = dfTMSMaxY;
    if (pszMinX && pszMinY && pszMaxX && pszMaxY)
    {
        const double dfX0 = QOXAtof(pszMinX);
        const double dfY0 = QOXAtof(pszMinY);
        const double dfX1 = QOXAtof(pszMaxX);
        const double dfY1 = QOXAtof(pszMaxY);
        if (dfX0 < dfX1 && dfY0 < dfY1)
        {
            dfMinX = dfX0;
            dfMinY = dfY0;
            dfMaxX = dfX1;
            dfMaxY = dfY1;
        }
        else
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Illegal min_x/min_y/max_x/max_y values for %s in open "
                     "options and/or gpkg_contents. Using bounds of "
                     "gpkg_tile_matrix_set instead",
                     pszTableName);
        }
    }
    if (!(dfMinX < dfMaxX) || !(dfMinY < dfMaxY))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Illegal min_x/min_y/max_x/max_y values for %s", pszTableName);
        return false;
    }

    const VOXADataType eDT = poParentDS ? poParentDS->m_eDT : m_eDT;
    int nBandCount = 1;
    if (eDT == VDT_Byte)
    {
        nBandCount = atoi(
            QSLFetchNameValueDef(papszOpenOptionsIn, "BAND_COUNT", "4"));
        if (nBandCount < 1 || nBandCount > 4)
            nBandCount = 4;
    }

    return SetupRasterLevel(poParentDS, pszTableName,
                            static_cast<int>(nZoomLevel), nBandCount,
                            dfTMSMinX, dfTMSMaxY, dfPixelXSize, dfPixelYSize,
                            static_cast<int>(nTileWidth),
                            static_cast<int>(nTileHeight), nTileMatrixWidth,
                            nTileMatrixHeight, dfMinX, dfMinY, dfMaxX, dfMaxY);
}

bool VOXAGeoPackageDataset::SetupRasterLevel(
    VOXAGeoPackageDataset *poParentDS, const char *pszTableName,
    int nZoomLevel, int nBandCount, double dfTMSMinX, double dfTMSMaxY,
    double dfPixelXSize, double dfPixelYSize, int nTileWidth, int nTileHeight,
    int nTileMatrixWidth, int nTileMatrixHeight, double dfGDALMinX,
    double dfGDALMinY, double dfGDALMaxX, double dfGDALMaxY)
{
    m_osRasterTable = pszTableName;
    m_dfTMSMinX = dfTMSMinX;
    m_dfTMSMaxY = dfTMSMaxY;
    m_nZoomLevel = nZoomLevel;
    m_nTileMatrixWidth = nTileMatrixWidth;
    m_nTileMatrixHeight = nTileMatrixHeight;

    m_adfGeoTransform[0] = dfGDALMinX;
    m_adfGeoTransform[1] = dfPixelXSize;
    m_adfGeoTransform[2] = 0.0;
    m_adfGeoTransform[3] = dfGDALMaxY;
    m_adfGeoTransform[4] = 0.0;
    m_adfGeoTransform[5] = -dfPixelYSize;
    m_bGeoTransformValid = true;

    const double dfRasterXSize =
        (dfGDALMaxX - dfGDALMinX) / dfPixelXSize + 0.5;
    const double dfRasterYSize =
        (dfGDALMaxY - dfGDALMinY) / dfPixelYSize + 0.5;
    if (!(dfRasterXSize <= 2147483647.0) || !(dfRasterYSize <= 2147483647.0))
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Too big raster: %f x %f",
                 dfRasterXSize, dfRasterYSize);
        return false;
    }
    nRasterXSize = std::max(1, static_cast<int>(dfRasterXSize));
    nRasterYSize = std::max(1, static_cast<int>(dfRasterYSize));

    if (poParentDS)
    {
        m_poParentDS = poParentDS;
        m_poParentGPKG = poParentDS;
        eAccess = poParentDS->eAccess;
        hDB = poParentDS->hDB;
        m_eTF = poParentDS->m_eTF;
        m_eDT = poParentDS->m_eDT;
        m_nDTSize = poParentDS->m_nDTSize;
        m_dfScale = poParentDS->m_dfScale;
        m_dfOffset = poParentDS->m_dfOffset;
        m_dfPrecision = poParentDS->m_dfPrecision;
        m_usGPKGNull = poParentDS->m_usGPKGNull;
        m_nQuality = poParentDS->m_nQuality;
        m_nZLevel = poParentDS->m_nZLevel;
        m_bDither = poParentDS->m_bDither;
        m_osWHERE = poParentDS->m_osWHERE;
        m_bPNGSupports2Bands = poParentDS->m_bPNGSupports2Bands;
        m_bPNGSupportsCT = poParentDS->m_bPNGSupportsCT;
        SetDescription(QOXSPrintf("%s - zoom_level=%d",
                                  poParentDS->GetDescription(), m_nZoomLevel));
    }

    for (int i = 1; i <= nBandCount; ++i)
    {
        auto poNewBand =
            new VOXAGeoPackageRasterBand(this, nTileWidth, nTileHeight);
        if (poParentDS)
        {
            int bHasNoData = FALSE;
            const double dfNoData =
                poParentDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
            if (bHasNoData)
                poNewBand->RecordNoDataValue(dfNoData);
        }
        SetBand(i, poNewBand);
    }

    if (!ComputeTileAndPixelShifts())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Overflow occurred in ComputeTileAndPixelShifts()");
        return false;
    }

    VOXAPamDataset::SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");
    VOXAPamDataset::SetMetadataItem("ZOOM_LEVEL",
                                    QOXSPrintf("%d", m_nZoomLevel), "");

    return AllocateTileCache();
}

bool VOXAGeoPackageDataset::ComputeTileAndPixelShifts()
{
    int nTileWidth = 0, nTileHeight = 0;
    GetRasterBand(1)->GetBlockSize(&nTileWidth, &nTileHeight);

    const double dfShiftX =
        (m_adfGeoTransform[0] - m_dfTMSMinX) / m_adfGeoTransform[1];
    if (!(dfShiftX >= -2147483648.0) || !(dfShiftX + 0.5 <= 2147483647.0))
        return false;
    const int64_t nShiftXPixels =
        static_cast<int64_t>(std::floor(dfShiftX + 0.5));
    m_nShiftXTiles = static_cast<int>(std::floor(
        static_cast<double>(nShiftXPixels) / nTileWidth));
    m_nShiftXPixelsMod = static_cast<int>(
        (nTileWidth + nShiftXPixels % nTileWidth) % nTileWidth);

    const double dfShiftY =
        (m_adfGeoTransform[3] - m_dfTMSMaxY) / m_adfGeoTransform[5];
    if (!(dfShiftY >= -2147483648.0) || !(dfShiftY + 0.5 <= 2147483647.0))
        return false;
    const int64_t nShiftYPixels =
        static_cast<int64_t>(std::floor(dfShiftY + 0.5));
    m_nShiftYTiles = static_cast<int>(std::floor(
        static_cast<double>(nShiftYPixels) / nTileHeight));
    m_nShiftYPixelsMod = static_cast<int>(
        (nTileHeight + nShiftYPixels % nTileHeight) % nTileHeight);
    return true;
}

bool VOXAGeoPackageDataset::AllocateTileCache()
{
    int nTileWidth = 0, nTileHeight = 0;
    GetRasterBand(1)->GetBlockSize(&nTileWidth, &nTileHeight);
    const int nTileBands = m_eDT == VDT_Byte ? 4 : 1;
    VUQFree(m_pabyCachedTiles);
    m_pabyCachedTiles = static_cast<uint8_t *>(VUQMalloc3Verbose(
        static_cast<size_t>(4) * nTileBands * m_nDTSize, nTileWidth,
        nTileHeight, __FILE__, __LINE__));
    if (m_pabyCachedTiles == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Too big tiles: %d x %d",
                 nTileWidth, nTileHeight);
        return false;
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Georeferencing                                                      */
/* ------------------------------------------------------------------------ */

QOXErr VOXAGeoPackageDataset::GetGeoTransform(double *padfGeoTransform)
{
    memcpy(padfGeoTransform, m_adfGeoTransform, sizeof(m_adfGeoTransform));
    return m_bGeoTransformValid ? QE_None : QE_Failure;
}

const ZEKSpatialReference *VOXAGeoPackageDataset::GetSpatialRef() const
{
    return m_oSRS.IsEmpty() ? nullptr : &m_oSRS;
}

/* ------------------------------------------------------------------------ */
/*      Host operations of the tiled raster base                            */
/* ------------------------------------------------------------------------ */

bool VOXAGeoPackageDataset::CanWriteTiles()
{
    if (eAccess != VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "IWriteBlock() not supported on dataset opened in read-only "
                 "mode");
        return false;
    }
    if (m_pabyCachedTiles == nullptr)
        return false;
    if (!m_bGeoTransformValid || m_nSRID == -2)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "IWriteBlock() not supported if georeferencing not set");
        return false;
    }
    return true;
}

ZEKErrorCode VOXAGeoPackageDataset::BeginTileTransaction()
{
    return m_poParentGPKG ? m_poParentGPKG->SoftStartTransaction()
                          : SoftStartTransaction();
}

ZEKErrorCode VOXAGeoPackageDataset::CommitTileTransaction()
{
    return m_poParentGPKG ? m_poParentGPKG->SoftCommitTransaction()
                          : SoftCommitTransaction();
}

/* ------------------------------------------------------------------------ */
/*      Raster I/O: whole written blocks are stored at once                 */
/* ------------------------------------------------------------------------ */

QOXErr VOXAGeoPackageDataset::IRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int64_t nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArg)
{
    QOXErr eErr = ZEKSQLiteBaseDataSource::IRasterIO(
        eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize, nBufYSize,
        eBufType, nBandCount, panBandMap, nPixelSpace, nLineSpace, nBandSpace,
        psExtraArg);
    if (eErr != QE_None || eRWFlag != VF_Write || nXSize != nBufXSize ||
        nYSize != nBufYSize || nBandCount != nBands ||
        m_nShiftXPixelsMod != 0 || m_nShiftYPixelsMod != 0)
        return eErr;

    VOXARasterBand *poBand1 = GetRasterBand(1);
    int nBlockXSize = 0, nBlockYSize = 0;
    poBand1->GetBlockSize(&nBlockXSize, &nBlockYSize);
    const int nBlockXStart = (nXOff + nBlockXSize - 1) / nBlockXSize;
    const int nBlockYStart = (nYOff + nBlockYSize - 1) / nBlockYSize;
    const int nBlockXEnd = (nXOff + nXSize) / nBlockXSize - 1;
    const int nBlockYEnd = (nYOff + nYSize) / nBlockYSize - 1;
    for (int nBlockY = nBlockYStart; nBlockY <= nBlockYEnd; ++nBlockY)
    {
        for (int nBlockX = nBlockXStart; nBlockX <= nBlockXEnd; ++nBlockX)
        {
            VOXARasterBlock *poBlock =
                poBand1->TryGetLockedBlockRef(nBlockX, nBlockY);
            if (poBlock == nullptr)
                continue;
            if (poBlock->GetDirty())
            {
                if (poBlock->Write() != QE_None)
                    eErr = QE_Failure;
            }
            poBlock->DropLock();
        }
    }
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      VOXAGeoPackageRasterBand                                            */
/* ------------------------------------------------------------------------ */

VOXAGeoPackageRasterBand::VOXAGeoPackageRasterBand(
    VOXAGeoPackageDataset *poDSIn, int nTileWidth, int nTileHeight)
    : VOXAGPKGMBTilesLikeRasterBand(poDSIn, nTileWidth, nTileHeight)
{
    poDS = poDSIn;
}

int VOXAGeoPackageRasterBand::GetOverviewCount()
{
    return static_cast<VOXAGeoPackageDataset *>(poDS)
        ->GetOverviewDatasetCount();
}

VOXARasterBand *VOXAGeoPackageRasterBand::GetOverview(int nIdx)
{
    auto poGDS = static_cast<VOXAGeoPackageDataset *>(poDS);
    if (nIdx < 0 || nIdx >= poGDS->GetOverviewDatasetCount())
        return nullptr;
    return poGDS->GetOverviewDataset(nIdx)->GetRasterBand(nBand);
}

QOXErr VOXAGeoPackageRasterBand::SetNoDataValue(double dfNoDataValue)
{
    if (eDataType == VDT_Byte)
        return QE_None;
    if (std::isnan(dfNoDataValue))
        QOXError(QE_Warning, QOXE_Unsupported,
                 "A NaN nodata value cannot be recorded in "
                 "gpkg_2d_gridded_coverage_ancillary table");
    RecordNoDataValue(dfNoDataValue);

    auto poGDS = static_cast<VOXAGeoPackageDataset *>(poDS);
    const std::string osSQL = GPKGSQLPrintf(
        "UPDATE gpkg_2d_gridded_coverage_ancillary SET data_null = ? WHERE "
        "tile_matrix_set_name = '%q'",
        poGDS->m_osRasterTable.c_str());
    sqlite3_stmt *hStmt = nullptr;
    if (sqlite3_prepare_v2(poGDS->GetTileDB(), osSQL.c_str(), -1, &hStmt,
                           nullptr) != SQLITE_OK)
    {
        sqlite3_finalize(hStmt);
        return QE_Failure;
    }
    if (poGDS->m_eTF == PNG16)
    {
        if (eDataType == VDT_UInt16 && poGDS->m_dfOffset == 0.0 &&
            poGDS->m_dfScale == 1.0 && dfNoDataValue >= 0 &&
            dfNoDataValue <= 65535 &&
            static_cast<double>(static_cast<int>(dfNoDataValue)) ==
                dfNoDataValue)
            poGDS->m_usGPKGNull = static_cast<uint16_t>(dfNoDataValue);
        else
            poGDS->m_usGPKGNull = 65535;
        sqlite3_bind_double(hStmt, 1, poGDS->m_usGPKGNull);
    }
    else
    {
        sqlite3_bind_double(hStmt, 1,
                            static_cast<double>(
                                static_cast<float>(dfNoDataValue)));
    }
    const int rc = sqlite3_step(hStmt);
    sqlite3_finalize(hStmt);
    return rc == SQLITE_DONE ? QE_None : QE_Failure;
}

char **VOXAGeoPackageRasterBand::GetMetadata(const char *pszDomain)
{
    auto poGDS = static_cast<VOXAGeoPackageDataset *>(poDS);
    if (poGDS->eAccess == VA_ReadOnly && eDataType != VDT_Byte &&
        (pszDomain == nullptr || pszDomain[0] == '\0') &&
        !m_bStatsMetadataSetInThisSession)
    {
        m_bStatsMetadataSetInThisSession = true;

        const int nColMin = poGDS->m_nShiftXTiles;
        const int nColMax =
            nColMin +
            (nRasterXSize + poGDS->m_nShiftXPixelsMod - 1) / nBlockXSize;
        const int nRowMin = poGDS->m_nShiftYTiles;
        const int nRowMax =
            nRowMin +
            (nRasterYSize + poGDS->m_nShiftYPixelsMod - 1) / nBlockYSize;

        bool bOK = true;
        if (poGDS->m_nShiftXPixelsMod != 0 || poGDS->m_nShiftYPixelsMod != 0 ||
            (nRasterXSize % nBlockXSize) != 0 ||
            (nRasterYSize % nBlockYSize) != 0)
        {
            // Border tiles reach out of the raster: their statistics are
            // only those of the raster when nothing lies outside it.
            bOK = false;
            if (m_bHasNoData)
            {
                auto oResult = SQLQuery(
                    poGDS->GetTileDB(),
                    GPKGSQLPrintf("SELECT MIN(tile_column), MAX(tile_column), "
                                  "MIN(tile_row), MAX(tile_row) FROM \"%w\" "
                                  "WHERE zoom_level = %d",
                                  poGDS->m_osRasterTable.c_str(),
                                  poGDS->m_nZoomLevel)
                        .c_str());
                if (oResult && oResult->RowCount() == 1 &&
                    oResult->GetValue(0, 0) && oResult->GetValue(1, 0) &&
                    oResult->GetValue(2, 0) && oResult->GetValue(3, 0))
                {
                    bOK = oResult->GetValueAsInteger(0, 0) >= nColMin &&
                          oResult->GetValueAsInteger(1, 0) <= nColMax &&
                          oResult->GetValueAsInteger(2, 0) >= nRowMin &&
                          oResult->GetValueAsInteger(3, 0) <= nRowMax;
                }
            }
        }
        if (bOK)
        {
            const std::string osSQL = GPKGSQLPrintf(
                "SELECT MIN(min), MAX(max) FROM gpkg_2d_gridded_tile_ancillary "
                "WHERE tpudt_id IN (SELECT id FROM \"%w\" WHERE zoom_level = "
                "%d AND tile_column >= %d AND tile_column <= %d AND tile_row "
                ">= %d AND tile_row <= %d)",
                poGDS->m_osRasterTable.c_str(), poGDS->m_nZoomLevel, nColMin,
                nColMax, nRowMin, nRowMax);
            QOXDebug("GPKG", "%s", osSQL.c_str());
            auto oResult = SQLQuery(poGDS->GetTileDB(), osSQL.c_str());
            if (oResult && oResult->RowCount() == 1)
            {
                if (oResult->GetValue(0, 0))
                    VOXAPamRasterBand::SetMetadataItem(
                        "STATISTICS_MINIMUM",
                        QOXSPrintf("%.14g",
                                   QOXAtof(oResult->GetValue(0, 0))),
                        "");
                if (oResult->GetValue(1, 0))
                    VOXAPamRasterBand::SetMetadataItem(
                        "STATISTICS_MAXIMUM",
                        QOXSPrintf("%.14g",
                                   QOXAtof(oResult->GetValue(1, 0))),
                        "");
            }
        }
    }
    return VOXAMajorObject::GetMetadata(pszDomain);
}

const char *VOXAGeoPackageRasterBand::GetMetadataItem(const char *pszName,
                                                      const char *pszDomain)
{
    if (eDataType != VDT_Byte &&
        (pszDomain == nullptr || pszDomain[0] == '\0') &&
        (EQUAL(pszName, "STATISTICS_MINIMUM") ||
         EQUAL(pszName, "STATISTICS_MAXIMUM")))
    {
        return QSLFetchNameValue(GetMetadata(""), pszName);
    }
    return VOXAMajorObject::GetMetadataItem(pszName, pszDomain);
}
