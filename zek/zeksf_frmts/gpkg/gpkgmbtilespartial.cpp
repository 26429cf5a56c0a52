/*
 * gpkgmbtilespartial.cpp: the partial-tiles store of the tiled raster base.
 * A raster shifted against its tile grid writes every block into up to four
 * tiles; the parts are collected per tile and per band in a temporary
 * SQLite database beside the tile store, and a tile is encoded once, when
 * its last part arrives (or when the store is flushed or trimmed).
 */
#include "gpkgmbtilescommon.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zeksqliteutility.h"

#include <cstring>
#include <ctime>
#include <string>

namespace
{

/* The four quadrant bits of band nBand (from 1). */
inline int BandBits(int nBand)
{
    return 0xf << (4 * (nBand - 1));
}

}  // namespace

bool VOXAGPKGMBTilesLikePseudoDataset::OpenPartialTilesStore()
{
    VOXAGPKGMBTilesLikePseudoDataset *poOwner = Owner();
    if (poOwner->m_hTempDB != nullptr)
        return true;

    const std::string osFilename =
        QOXResetExtension(poOwner->GetTileStoreFilename(), "partial_tiles.db");
    QOXPushErrorHandler(QOXQuietErrorHandler);
    VUQUnlink(osFilename.c_str());
    QOXPopErrorHandler();

    sqlite3 *hDB = nullptr;
    int rc;
    if (STARTS_WITH(osFilename.c_str(), "/vuq"))
    {
        poOwner->m_pMyVFS = ZEKSQLiteCreateVFS(nullptr, nullptr);
        sqlite3_vfs_register(poOwner->m_pMyVFS, 0);
        rc = sqlite3_open_v2(osFilename.c_str(), &hDB,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                 SQLITE_OPEN_NOMUTEX,
                             poOwner->m_pMyVFS->zName);
    }
    else
    {
        rc = sqlite3_open(osFilename.c_str(), &hDB);
    }
    if (rc != SQLITE_OK || hDB == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot create temporary database %s",
                 osFilename.c_str());
        sqlite3_close(hDB);
        if (poOwner->m_pMyVFS)
        {
            sqlite3_vfs_unregister(poOwner->m_pMyVFS);
            VUQFree(poOwner->m_pMyVFS->pAppData);
            VUQFree(poOwner->m_pMyVFS);
            poOwner->m_pMyVFS = nullptr;
        }
        return false;
    }
    poOwner->m_hTempDB = hDB;
    poOwner->m_osTempDBFilename = osFilename;
    SQLRunCommand(hDB, "PRAGMA synchronous = OFF");
    SQLRunCommand(hDB, (std::string("PRAGMA journal_mode = ") +
                        QOXGetConfigOption("PARTIAL_TILES_JOURNAL_MODE", "OFF"))
                           .c_str());
    SQLRunCommand(hDB,
                  "CREATE TABLE partial_tiles(id INTEGER PRIMARY KEY "
                  "AUTOINCREMENT,zoom_level INTEGER NOT NULL,tile_column "
                  "INTEGER NOT NULL,tile_row INTEGER NOT NULL,tile_data_band_1 "
                  "BLOB,tile_data_band_2 BLOB,tile_data_band_3 "
                  "BLOB,tile_data_band_4 BLOB,partial_flag INTEGER NOT "
                  "NULL,age INTEGER NOT NULL,UNIQUE (zoom_level, tile_column, "
                  "tile_row))");
    SQLRunCommand(hDB, "CREATE INDEX partial_tiles_partial_flag_idx ON "
                       "partial_tiles(partial_flag)");
    SQLRunCommand(hDB,
                  "CREATE INDEX partial_tiles_age_idx ON partial_tiles(age)");
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Storing one part                                                    */
/* ------------------------------------------------------------------------ */

QOXErr VOXAGPKGMBTilesLikePseudoDataset::StorePartialTileQuadrant(
    int nRow, int nCol, int nBand, int nX0, int nY0, int nWidth, int nHeight)
{
    if (!OpenPartialTilesStore())
        return QE_Failure;
    VOXAGPKGMBTilesLikePseudoDataset *poOwner = Owner();
    sqlite3 *hTempDB = poOwner->m_hTempDB;

    int nW = 0, nH = 0;
    GetTileSize(nW, nH);
    const int nBands = GetTileBandCount();
    const size_t nPlaneBytes = static_cast<size_t>(nW) * nH * m_nDTSize;

    int nQuadrantFlag = 0;
    if (nX0 == 0 && nY0 == 0)
        nQuadrantFlag |= 1 << 0;
    if ((nX0 != 0 || nX0 + nWidth == nW) && nY0 == 0)
        nQuadrantFlag |= 1 << 1;
    if (nX0 == 0 && (nY0 != 0 || nY0 + nHeight == nH))
        nQuadrantFlag |= 1 << 2;
    if ((nX0 != 0 || nX0 + nWidth == nW) && (nY0 != 0 || nY0 + nHeight == nH))
        nQuadrantFlag |= 1 << 3;
    const int nNewFlags = nQuadrantFlag << (4 * (nBand - 1));
    const int nFullFlags = (1 << (4 * nBands)) - 1;

    for (int i = 1; i < 4; ++i)
    {
        m_asCachedTilesDesc[i].nRow = -1;
        m_asCachedTilesDesc[i].nCol = -1;
        m_asCachedTilesDesc[i].nIdxWithinTileData = -1;
    }

    uint8_t *pabySlot0Plane = Slot(0) + (nBand - 1) * nPlaneBytes;
    uint8_t *pabySlot1Plane = Slot(1) + (nBand - 1) * nPlaneBytes;

    char *pszSQL = sqlite3_mprintf(
        "SELECT id, partial_flag, tile_data_band_%d FROM partial_tiles WHERE "
        "zoom_level = %d AND tile_row = %d AND tile_column = %d",
        nBand, m_nZoomLevel, nRow, nCol);
    sqlite3_stmt *hStmt = nullptr;
    if (sqlite3_prepare_v2(hTempDB, pszSQL, -1, &hStmt, nullptr) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, "sqlite3_prepare_v2(%s) failed: %s",
                 pszSQL, sqlite3_errmsg(hTempDB));
        sqlite3_free(pszSQL);
        return QE_Failure;
    }
    sqlite3_free(pszSQL);
    int nId = 0;
    int nExistingFlags = 0;
    if (sqlite3_step(hStmt) == SQLITE_ROW)
    {
        nId = sqlite3_column_int(hStmt, 0);
        nExistingFlags = sqlite3_column_int(hStmt, 1);
        const void *pBlob = sqlite3_column_blob(hStmt, 2);
        if ((nExistingFlags & BandBits(nBand)) != 0 && pBlob != nullptr &&
            static_cast<size_t>(sqlite3_column_bytes(hStmt, 2)) ==
                nPlaneBytes)
            memcpy(pabySlot1Plane, pBlob, nPlaneBytes);
        else
            FillTilePlane(pabySlot1Plane);
    }
    else
    {
        FillTilePlane(pabySlot1Plane);
    }
    sqlite3_finalize(hStmt);

    for (int y = nY0; y < nY0 + nHeight; ++y)
    {
        const size_t nOff = (static_cast<size_t>(y) * nW + nX0) * m_nDTSize;
        memcpy(pabySlot1Plane + nOff, pabySlot0Plane + nOff,
               static_cast<size_t>(nWidth) * m_nDTSize);
    }

    if ((nNewFlags & nExistingFlags) != 0)
    {
        QOXDebug("GPKG", "Rewriting quadrant %d of band %d of tile (row=%d,col=%d)",
                 nQuadrantFlag, nBand, nRow, nCol);
    }
    const int nFlags = nNewFlags | nExistingFlags;

    QOXErr eErr = QE_Failure;
    if (nFlags == nFullFlags)
    {
        memcpy(pabySlot0Plane, pabySlot1Plane, nPlaneBytes);
        for (int iOther = 1; iOther <= nBands; ++iOther)
        {
            if (iOther == nBand)
                continue;
            char *pszOtherSQL = sqlite3_mprintf(
                "SELECT tile_data_band_%d FROM partial_tiles WHERE id = %d",
                iOther, nId);
            sqlite3_stmt *hOther = nullptr;
            if (sqlite3_prepare_v2(hTempDB, pszOtherSQL, -1, &hOther,
                                   nullptr) != SQLITE_OK)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "sqlite3_prepare_v2(%s) failed: %s", pszOtherSQL,
                         sqlite3_errmsg(hTempDB));
                sqlite3_free(pszOtherSQL);
                return QE_Failure;
            }
            sqlite3_free(pszOtherSQL);
            if (sqlite3_step(hOther) == SQLITE_ROW)
            {
                const void *pBlob = sqlite3_column_blob(hOther, 0);
                if (pBlob != nullptr &&
                    static_cast<size_t>(sqlite3_column_bytes(hOther, 0)) ==
                        nPlaneBytes)
                    memcpy(Slot(0) + (iOther - 1) * nPlaneBytes, pBlob,
                           nPlaneBytes);
            }
            sqlite3_finalize(hOther);
        }
        TileCacheEntry &sDesc0 = m_asCachedTilesDesc[0];
        sDesc0.nRow = nRow;
        sDesc0.nCol = nCol;
        sDesc0.nIdxWithinTileData = 0;
        for (bool &bDirty : sDesc0.abBandDirty)
            bDirty = true;
        char *pszFree = sqlite3_mprintf(
            "UPDATE partial_tiles SET zoom_level = %d, partial_flag = 0, age "
            "= -1 WHERE id = %d",
            -1 - m_nZoomLevel, nId);
        SQLRunCommand(hTempDB, pszFree);
        sqlite3_free(pszFree);
        eErr = WriteTile();
    }
    else
    {
        if (nId == 0)
        {
            char *pszFind = sqlite3_mprintf(
                "SELECT id FROM partial_tiles WHERE partial_flag = 0 AND "
                "zoom_level = %d AND tile_row = %d AND tile_column = %d",
                -1 - m_nZoomLevel, nRow, nCol);
            ZEKErrorCode eSQLErr = ZEKERR_NONE;
            nId = SQLGetInteger(hTempDB, pszFind, &eSQLErr);
            sqlite3_free(pszFind);
            if (nId == 0)
                nId = SQLGetInteger(
                    hTempDB,
                    "SELECT id FROM partial_tiles WHERE partial_flag = 0 "
                    "LIMIT 1",
                    &eSQLErr);
        }
        const long long nAge = static_cast<long long>(poOwner->m_nAge);
        char *pszWrite;
        if (nId != 0)
        {
            pszWrite = sqlite3_mprintf(
                "UPDATE partial_tiles SET zoom_level = %d, tile_row = %d, "
                "tile_column = %d, tile_data_band_%d = ?, partial_flag = %d, "
                "age = %lld WHERE id = %d",
                m_nZoomLevel, nRow, nCol, nBand, nFlags, nAge, nId);
        }
        else
        {
            pszWrite = sqlite3_mprintf(
                "INSERT INTO partial_tiles (zoom_level, tile_row, "
                "tile_column, tile_data_band_%d, partial_flag, age) VALUES "
                "(%d, %d, %d, ?, %d, %lld)",
                nBand, m_nZoomLevel, nRow, nCol, nFlags, nAge);
        }
        poOwner->m_nAge++;
        sqlite3_stmt *hWrite = nullptr;
        if (sqlite3_prepare_v2(hTempDB, pszWrite, -1, &hWrite, nullptr) !=
            SQLITE_OK)
        {
            QOXError(QE_Failure, QOXE_Generic, "failed to prepare SQL %s: %s",
                     pszWrite, sqlite3_errmsg(hTempDB));
            sqlite3_free(pszWrite);
            return QE_Failure;
        }
        sqlite3_free(pszWrite);
        sqlite3_bind_blob(hWrite, 1, pabySlot1Plane,
                          static_cast<int>(nPlaneBytes), SQLITE_TRANSIENT);
        if (sqlite3_step(hWrite) == SQLITE_DONE)
            eErr = QE_None;
        else
            QOXError(QE_Failure, QOXE_Generic,
                     "Failure when inserting partial tile (row=%d,col=%d) at "
                     "zoom_level=%d : %s",
                     nRow, nCol, m_nZoomLevel, sqlite3_errmsg(hTempDB));
        sqlite3_finalize(hWrite);
    }

    /* A failed trim leaves the tiles in the store for the final flush; the
     * part itself has been stored, so its result stands. */
    const QOXErr eTrimErr = TrimPartialTilesStore();
    return eErr != QE_None ? eErr : eTrimErr;
}

/* ------------------------------------------------------------------------ */
/*      Flushing                                                            */
/* ------------------------------------------------------------------------ */

bool VOXAGPKGMBTilesLikePseudoDataset::ReadStoredTileForFlush(int nRow,
                                                              int nCol,
                                                              uint8_t *pabyDest)
{
    char *pszSQL = sqlite3_mprintf(
        "SELECT tile_data%s FROM \"%w\" WHERE zoom_level = %d AND tile_row = "
        "%d AND tile_column = %d%s",
        m_eDT == VDT_Byte ? "" : ", id", m_osRasterTable.c_str(),
        m_nZoomLevel, ToTopOriginRow(nRow), nCol,
        !m_osWHERE.empty() ? QOXSPrintf(" AND (%s)", m_osWHERE.c_str()) : "");
    sqlite3_stmt *hStmt = nullptr;
    if (sqlite3_prepare_v2(GetTileDB(), pszSQL, -1, &hStmt, nullptr) !=
        SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, "sqlite3_prepare_v2(%s) failed: %s",
                 pszSQL, sqlite3_errmsg(GetTileDB()));
        sqlite3_free(pszSQL);
        return false;
    }
    sqlite3_free(pszSQL);
    bool bFound = false;
    const int rc = sqlite3_step(hStmt);
    if (rc == SQLITE_ROW && sqlite3_column_type(hStmt, 0) == SQLITE_BLOB)
    {
        const int nBytes = sqlite3_column_bytes(hStmt, 0);
        const int64_t nTileId =
            m_eDT == VDT_Byte ? 0 : sqlite3_column_int64(hStmt, 1);
        unsigned char *pabyRawData = static_cast<unsigned char *>(
            const_cast<void *>(sqlite3_column_blob(hStmt, 0)));
        const std::string osMemFileName(
            QOXSPrintf("/vuqmem/gpkg_read_tile_%p", this));
        VUQLFILE *fp = VUQFileFromMemBuffer(osMemFileName.c_str(),
                                            pabyRawData, nBytes, FALSE);
        if (fp)
            VUQFCloseL(fp);
        double dfTileOffset = 0.0, dfTileScale = 1.0;
        ReadTileOffsetScale(nTileId, dfTileOffset, dfTileScale);
        DecodeTileBlob(osMemFileName.c_str(), pabyDest, dfTileOffset,
                       dfTileScale);
        VUQUnlink(osMemFileName.c_str());
        bFound = true;
    }
    else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    {
        QOXError(QE_Failure, QOXE_Generic, "sqlite3_step(%s) failed: %s",
                 sqlite3_sql(hStmt), sqlite3_errmsg(GetTileDB()));
    }
    sqlite3_finalize(hStmt);
    return bFound;
}

QOXErr VOXAGPKGMBTilesLikePseudoDataset::FlushPartialTiles(bool bPartialFlush)
{
    VOXAGPKGMBTilesLikePseudoDataset *poOwner = Owner();
    sqlite3 *hTempDB = poOwner->m_hTempDB;
    if (hTempDB == nullptr)
        return QE_None;
    for (auto &sDesc : m_asCachedTilesDesc)
    {
        sDesc.nRow = -1;
        sDesc.nCol = -1;
        sDesc.nIdxWithinTileData = -1;
    }

    int nW = 0, nH = 0;
    GetTileSize(nW, nH);
    const int nBands = GetTileBandCount();
    const size_t nPlaneBytes = static_cast<size_t>(nW) * nH * m_nDTSize;
    const int nRasterXSize = GetTileRasterXSize();
    const int nRasterYSize = GetTileRasterYSize();
    const int nBlockCols = (nRasterXSize + nW - 1) / nW;
    const int nBlockRows = (nRasterYSize + nH - 1) / nH;
    const int nFullFlags = (1 << (4 * nBands)) - 1;

    int nHalfActive = 0;
    if (bPartialFlush)
    {
        char *pszCount = sqlite3_mprintf(
            "SELECT COUNT(*) FROM partial_tiles WHERE zoom_level = %d AND "
            "partial_flag != 0",
            m_nZoomLevel);
        sqlite3_stmt *hCount = nullptr;
        int nActive = 0;
        if (sqlite3_prepare_v2(hTempDB, pszCount, -1, &hCount, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(hCount) == SQLITE_ROW)
            nActive = sqlite3_column_int(hCount, 0);
        sqlite3_finalize(hCount);
        sqlite3_free(pszCount);
        QOXDebug("GPKG", "Active partial tiles before flush: %d", nActive);
        nHalfActive = nActive / 2;
    }

    std::string osSQL = "SELECT tile_row, tile_column, partial_flag";
    for (int i = 1; i <= nBands; ++i)
        osSQL += QOXSPrintf(", tile_data_band_%d", i);
    osSQL += QOXSPrintf(
        " FROM partial_tiles WHERE zoom_level = %d AND partial_flag != 0",
        m_nZoomLevel);
    if (bPartialFlush)
        osSQL += " ORDER BY age";
    sqlite3_stmt *hStmt = nullptr;
    if (sqlite3_prepare_v2(hTempDB, osSQL.c_str(), -1, &hStmt, nullptr) !=
        SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, "sqlite3_prepare_v2(%s) failed: %s",
                 osSQL.c_str(), sqlite3_errmsg(hTempDB));
        sqlite3_finalize(hStmt);
        return QE_Failure;
    }

    QOXErr eErr = QE_None;
    bool bGotRow = false;
    int nCount = 0;
    const int nShiftX = m_nShiftXPixelsMod;
    const int nShiftY = m_nShiftYPixelsMod;
    while (eErr == QE_None)
    {
        const int rc = sqlite3_step(hStmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
        {
            QOXError(QE_Failure, QOXE_Generic, "sqlite3_step(%s) failed: %s",
                     osSQL.c_str(), sqlite3_errmsg(hTempDB));
            break;
        }
        bGotRow = true;
        const int nRow = sqlite3_column_int(hStmt, 0);
        const int nCol = sqlite3_column_int(hStmt, 1);
        const int nFlags = sqlite3_column_int(hStmt, 2);

        if (bPartialFlush)
        {
            bool bDirtyBlock = false;
            const int nBlockX0 = nCol - m_nShiftXTiles;
            const int nBlockY0 = nRow - m_nShiftYTiles;
            for (int iBand = 1; iBand <= nBands && !bDirtyBlock; ++iBand)
            {
                VOXARasterBand *poBand = GetTileBand(iBand);
                for (int by = nBlockY0; by <= nBlockY0 + (nShiftY ? 1 : 0) &&
                                        !bDirtyBlock;
                     ++by)
                {
                    for (int bx = nBlockX0; bx <= nBlockX0 + (nShiftX ? 1 : 0);
                         ++bx)
                    {
                        if (bx < 0 || by < 0 || bx >= nBlockCols ||
                            by >= nBlockRows)
                            continue;
                        VOXARasterBlock *poBlock =
                            poBand->TryGetLockedBlockRef(bx, by);
                        if (poBlock)
                        {
                            bDirtyBlock = poBlock->GetDirty() != 0;
                            poBlock->DropLock();
                            if (bDirtyBlock)
                                break;
                        }
                    }
                }
            }
            if (bDirtyBlock)
                continue;
        }

        ++nCount;
        if (bPartialFlush && nCount == nHalfActive)
        {
            QOXDebug("GPKG", "Flushed %d tiles", nCount);
            break;
        }

        uint8_t *pabySlot0 = Slot(0);
        for (int k = 1; k <= nBands; ++k)
        {
            uint8_t *pabyPlane = pabySlot0 + (k - 1) * nPlaneBytes;
            const void *pBlob = sqlite3_column_blob(hStmt, 2 + k);
            if ((nFlags & BandBits(k)) != 0 && pBlob != nullptr &&
                static_cast<size_t>(sqlite3_column_bytes(hStmt, 2 + k)) ==
                    nPlaneBytes)
                memcpy(pabyPlane, pBlob, nPlaneBytes);
            else
                FillTilePlane(pabyPlane);
        }

        if (nFlags != nFullFlags && ReadStoredTileForFlush(nRow, nCol, Slot(1)))
        {
            for (int k = 1; k <= nBands; ++k)
            {
                for (int q = 0; q < 4; ++q)
                {
                    if ((nFlags & (1 << (4 * (k - 1) + q))) != 0)
                        continue;
                    const bool bRight = (q & 1) != 0;
                    const bool bLower = (q & 2) != 0;
                    const int x0 = nShiftX == 0 ? 0 : bRight ? nShiftX : 0;
                    const int x1 = nShiftX == 0 ? nW : bRight ? nW : nShiftX;
                    const int y0 = nShiftY == 0 ? 0 : bLower ? nShiftY : 0;
                    const int y1 = nShiftY == 0 ? nH : bLower ? nH : nShiftY;
                    for (int y = y0; y < y1; ++y)
                    {
                        const size_t nOff =
                            (k - 1) * nPlaneBytes +
                            (static_cast<size_t>(y) * nW + x0) * m_nDTSize;
                        memcpy(pabySlot0 + nOff, Slot(1) + nOff,
                               static_cast<size_t>(x1 - x0) * m_nDTSize);
                    }
                }
            }
        }

        TileCacheEntry &sDesc0 = m_asCachedTilesDesc[0];
        sDesc0.nRow = nRow;
        sDesc0.nCol = nCol;
        sDesc0.nIdxWithinTileData = 0;
        for (bool &bDirty : sDesc0.abBandDirty)
            bDirty = true;
        eErr = WriteTile();

        if (eErr == QE_None && bPartialFlush)
        {
            char *pszDel = sqlite3_mprintf(
                "DELETE FROM partial_tiles WHERE zoom_level = %d AND "
                "tile_row = %d AND tile_column = %d",
                m_nZoomLevel, nRow, nCol);
            SQLRunCommand(hTempDB, pszDel);
            sqlite3_free(pszDel);
        }
    }
    sqlite3_finalize(hStmt);

    if (bPartialFlush && nCount < nHalfActive)
    {
        QOXDebug("GPKG", "Flushed %d tiles. Target was %d", nCount,
                 nHalfActive);
    }
    if (!bPartialFlush && bGotRow)
    {
        char *pszFree = sqlite3_mprintf(
            "UPDATE partial_tiles SET zoom_level = %d, partial_flag = 0, age "
            "= -1 WHERE zoom_level = %d AND partial_flag != 0",
            -1 - m_nZoomLevel, m_nZoomLevel);
        SQLRunCommand(hTempDB, pszFree);
        sqlite3_free(pszFree);
    }
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Space check                                                         */
/* ------------------------------------------------------------------------ */

QOXErr VOXAGPKGMBTilesLikePseudoDataset::TrimPartialTilesStore()
{
    VOXAGPKGMBTilesLikePseudoDataset *poOwner = Owner();
    const int64_t nNow = static_cast<int64_t>(time(nullptr));
    if (m_nLastSpaceCheckTimestamp == 0)
        m_nLastSpaceCheckTimestamp = nNow;
    if (m_nLastSpaceCheckTimestamp < 0)
        return QE_None;
    if (nNow - m_nLastSpaceCheckTimestamp <= 10 && !m_bForceTempDBCompaction)
        return QE_None;
    m_nLastSpaceCheckTimestamp = nNow;

    const std::string osFilename = poOwner->m_osTempDBFilename;
    bool bFlush = false;
    const int64_t nFree =
        VUQGetDiskFreeSpace(QOXGetDirname(osFilename.c_str()));
    if (nFree >= 0 && nFree < 1073741824LL)
    {
        QOXDebug("GPKG", "Free space below 1GB. Flushing part of partial tiles");
        bFlush = true;
    }
    else
    {
        VUQStatRecord sStat;
        if (VUQStatL(osFilename.c_str(), &sStat) != 0)
            return QE_None;
        int64_t nSize = static_cast<int64_t>(sStat.st_size);
        if (VUQStatL((osFilename + "-journal").c_str(), &sStat) == 0)
            nSize += static_cast<int64_t>(sStat.st_size);
        else if (VUQStatL((osFilename + "-wal").c_str(), &sStat) == 0)
            nSize += static_cast<int64_t>(sStat.st_size);
        int nW = 0, nH = 0;
        GetTileSize(nW, nH);
        const int64_t nLimit = 4 * static_cast<int64_t>(GetTileRasterXSize()) *
                               nH * GetTileBandCount() * m_nDTSize;
        if (nSize > nLimit)
        {
            QOXDebug("GPKG",
                     "Partial tiles DB is %lld bytes. Flushing part of "
                     "partial tiles",
                     static_cast<long long>(nSize));
            bFlush = true;
        }
    }
    if (!bFlush)
        return QE_None;
    const QOXErr eErr = FlushPartialTiles(true);
    if (eErr != QE_None)
        return eErr;
    SQLRunCommand(poOwner->m_hTempDB,
                  "DELETE FROM partial_tiles WHERE zoom_level < 0");
    SQLRunCommand(poOwner->m_hTempDB, "VACUUM");
    return QE_None;
}
