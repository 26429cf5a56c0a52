/*
 * gpkgmbtilesread.cpp: the tiled raster base of the SQLite tile stores:
 * state, tile cache and the reading road (block read, tile lookup, the SQL
 * that fetches a tile, decoding through the image drivers and expansion
 * into the dataset's band layout).
 */
#include "gpkgmbtilescommon.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_colortable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

/* ------------------------------------------------------------------------ */
/*      Tile format option                                                  */
/* ------------------------------------------------------------------------ */

TileFormat GPKGMBTilesGetTileFormat(const char *pszTF)
{
    if (pszTF == nullptr || EQUAL(pszTF, "PNG_JPEG") || EQUAL(pszTF, "AUTO"))
        return PNG_JPEG;
    if (EQUAL(pszTF, "PNG"))
        return PNG;
    if (EQUAL(pszTF, "PNG8"))
        return PNG8;
    if (EQUAL(pszTF, "JPEG"))
        return JPEG;
    if (EQUAL(pszTF, "WEBP"))
        return WEBP;
    QOXError(QE_Failure, QOXE_Unsupported,
             "Unsuppoted value for TILE_FORMAT: %s", pszTF);
    return PNG_JPEG;
}

int NearestColorEntry(const VOXAColorTable *poCT, int c1, int c2, int c3,
                      int c4, int nComponents)
{
    const int nEntries = std::min(256, poCT->GetColorEntryCount());
    int nBestDistance = 256 * 256 * 4;
    int nBestEntry = 0;
    for (int i = 0; i < nEntries; ++i)
    {
        const VOXAColorEntry *psEntry = poCT->GetColorEntry(i);
        int nDistance = (psEntry->component1 - c1) * (psEntry->component1 - c1) +
                        (psEntry->component2 - c2) * (psEntry->component2 - c2) +
                        (psEntry->component3 - c3) * (psEntry->component3 - c3);
        if (nComponents == 4)
            nDistance +=
                (psEntry->component4 - c4) * (psEntry->component4 - c4);
        if (nDistance < nBestDistance)
        {
            nBestDistance = nDistance;
            nBestEntry = i;
        }
    }
    return nBestEntry;
}

/* ------------------------------------------------------------------------ */
/*      Life cycle                                                          */
/* ------------------------------------------------------------------------ */

VOXAGPKGMBTilesLikePseudoDataset::VOXAGPKGMBTilesLikePseudoDataset()
    : m_bForceTempDBCompaction(QOXTestBool(
          QOXGetConfigOption("GPKG_FORCE_TEMPDB_COMPACTION", "NO")))
{
}

VOXAGPKGMBTilesLikePseudoDataset::~VOXAGPKGMBTilesLikePseudoDataset()
{
    if (m_poParentDS == nullptr)
        ClosePartialTilesStore();
    VUQFree(m_pabyCachedTiles);
    delete m_poCT;
    VUQFree(m_pabyHugeColorArray);
}

void VOXAGPKGMBTilesLikePseudoDataset::ClosePartialTilesStore()
{
    if (m_hTempDB == nullptr)
        return;
    sqlite3_close(m_hTempDB);
    m_hTempDB = nullptr;
    VUQUnlink(m_osTempDBFilename.c_str());
    if (m_pMyVFS)
    {
        sqlite3_vfs_unregister(m_pMyVFS);
        VUQFree(m_pMyVFS->pAppData);
        VUQFree(m_pMyVFS);
        m_pMyVFS = nullptr;
    }
}

void VOXAGPKGMBTilesLikePseudoDataset::AssignDataType(VOXADataType eDT)
{
    m_eDT = eDT;
    m_nDTSize = VOXAGetDataTypeSizeBytes(eDT);
}

void VOXAGPKGMBTilesLikePseudoDataset::AssignCoverageScaling(double dfOffset,
                                                             double dfScale)
{
    m_dfOffset = dfOffset;
    m_dfScale = dfScale;
}

void VOXAGPKGMBTilesLikePseudoDataset::GetTileSize(int &nW, int &nH)
{
    nW = 0;
    nH = 0;
    VOXARasterBand *poBand = GetTileBand(1);
    if (poBand)
        poBand->GetBlockSize(&nW, &nH);
}

size_t VOXAGPKGMBTilesLikePseudoDataset::SlotSize()
{
    int nW = 0, nH = 0;
    GetTileSize(nW, nH);
    const size_t nPlanes = m_eDT == VDT_Byte ? 4 : 1;
    return nPlanes * static_cast<size_t>(nW) * nH * m_nDTSize;
}

int VOXAGPKGMBTilesLikePseudoDataset::GetTileRasterXSize()
{
    VOXARasterBand *poBand = GetTileBand(1);
    return poBand ? poBand->GetXSize() : 0;
}

int VOXAGPKGMBTilesLikePseudoDataset::GetTileRasterYSize()
{
    VOXARasterBand *poBand = GetTileBand(1);
    return poBand ? poBand->GetYSize() : 0;
}

/* ------------------------------------------------------------------------ */
/*      Nodata fill                                                         */
/* ------------------------------------------------------------------------ */

void VOXAGPKGMBTilesLikePseudoDataset::FillWithNoData(void *pDest,
                                                      size_t nValues)
{
    int bHasNoData = FALSE;
    double dfNoData = 0.0;
    VOXARasterBand *poBand = GetTileBand(1);
    if (poBand)
        dfNoData = poBand->GetNoDataValue(&bHasNoData);
    if (bHasNoData && (std::isnan(dfNoData) || dfNoData != 0.0))
    {
        VOXACopyWords64(&dfNoData, VDT_Float64, 0, pDest, m_eDT, m_nDTSize,
                        static_cast<int64_t>(nValues));
    }
    else
    {
        memset(pDest, 0, nValues * m_nDTSize);
    }
}

void VOXAGPKGMBTilesLikePseudoDataset::FillTileSlot(uint8_t *pabyTileData)
{
    int nW = 0, nH = 0;
    GetTileSize(nW, nH);
    FillWithNoData(pabyTileData, static_cast<size_t>(GetTileBandCount()) *
                                     nW * nH);
}

void VOXAGPKGMBTilesLikePseudoDataset::FillTilePlane(void *pDest)
{
    int nW = 0, nH = 0;
    GetTileSize(nW, nH);
    FillWithNoData(pDest, static_cast<size_t>(nW) * nH);
}

/* ------------------------------------------------------------------------ */
/*      Tile offset and scale                                               */
/* ------------------------------------------------------------------------ */

void VOXAGPKGMBTilesLikePseudoDataset::ReadTileOffsetScale(
    int64_t nTileId, double &dfTileOffset, double &dfTileScale)
{
    dfTileOffset = 0.0;
    dfTileScale = 1.0;
    if (m_eTF != PNG16)
        return;
    char *pszSQL = sqlite3_mprintf(
        "SELECT offset, scale FROM gpkg_2d_gridded_tile_ancillary WHERE "
        "tpudt_name = '%q' AND tpudt_id = ?",
        m_osRasterTable.c_str());
    sqlite3_stmt *hStmt = nullptr;
    if (sqlite3_prepare_v2(GetTileDB(), pszSQL, -1, &hStmt, nullptr) ==
        SQLITE_OK)
    {
        sqlite3_bind_int64(hStmt, 1, nTileId);
        if (sqlite3_step(hStmt) == SQLITE_ROW)
        {
            if (sqlite3_column_type(hStmt, 0) == SQLITE_FLOAT)
                dfTileOffset = sqlite3_column_double(hStmt, 0);
            if (sqlite3_column_type(hStmt, 1) == SQLITE_FLOAT)
                dfTileScale = sqlite3_column_double(hStmt, 1);
        }
    }
    sqlite3_finalize(hStmt);
    sqlite3_free(pszSQL);
}

/* ------------------------------------------------------------------------ */
/*      Tile decoding                                                       */
/* ------------------------------------------------------------------------ */

namespace
{

/* Closes a tile dataset opened for decoding. */
struct TileDSCloser
{
    VOXADatasetH h = nullptr;
    ~TileDSCloser()
    {
        if (h)
            VOXAClose(h);
    }
};

}  // namespace

QOXErr VOXAGPKGMBTilesLikePseudoDataset::DecodeTileBlob(
    const char *pszFilename, uint8_t *pabyTileData, double dfTileOffset,
    double dfTileScale, bool *pbIsLossyFormat)
{
    const int nBands = GetTileBandCount();
    int nBlockXSize = 0, nBlockYSize = 0;
    GetTileSize(nBlockXSize, nBlockYSize);
    const size_t nQ = static_cast<size_t>(nBlockXSize) * nBlockYSize;

    const char *const apszDriversByte[] = {"JPEG", "PNG", "WEBP", nullptr};
    const char *const apszDriversTIFF[] = {"GTiff", nullptr};
    const char *const apszDriversPNG[] = {"PNG", nullptr};
    const char *const *papszDrivers =
        m_eDT == VDT_Byte         ? apszDriversByte
        : m_eTF == TIFF_FLOAT32 ? apszDriversTIFF
                                : apszDriversPNG;
    TileDSCloser oCloser;
    oCloser.h = VOXAOpenEx(pszFilename, VOXA_OF_RASTER | VOXA_OF_INTERNAL,
                           papszDrivers, nullptr, nullptr);
    if (oCloser.h == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot parse tile data");
        FillTileSlot(pabyTileData);
        return QE_Failure;
    }
    VOXADataset *poDSTile = VOXADataset::FromHandle(oCloser.h);
    const int nTileBandCount = poDSTile->GetRasterCount();
    if (!(poDSTile->GetRasterXSize() == nBlockXSize &&
          poDSTile->GetRasterYSize() == nBlockYSize &&
          (nTileBandCount >= 1 && nTileBandCount <= 4) &&
          (m_eDT == VDT_Byte || nTileBandCount == 1)))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Inconsistent tiles characteristics");
        FillTileSlot(pabyTileData);
        return QE_Failure;
    }

    VOXADataType eRequestDT = VDT_Byte;
    if (m_eTF == PNG16)
        eRequestDT = VDT_UInt16;
    else if (m_eTF == TIFF_FLOAT32)
        eRequestDT = VDT_Float32;
    if (poDSTile->RasterIO(VF_Read, 0, 0, nBlockXSize, nBlockYSize,
                           pabyTileData, nBlockXSize, nBlockYSize, eRequestDT,
                           nTileBandCount, nullptr, 0, 0, 0,
                           nullptr) != QE_None)
    {
        FillTileSlot(pabyTileData);
        return QE_Failure;
    }

    if (m_eDT != VDT_Byte)
    {
        int bHasNoData = FALSE;
        const double dfNoData = GetTileBand(1)->GetNoDataValue(&bHasNoData);
        const uint16_t *pus = reinterpret_cast<uint16_t *>(pabyTileData);
        if (m_eDT == VDT_Int16)
        {
            int16_t *ps = reinterpret_cast<int16_t *>(pabyTileData);
            for (size_t i = 0; i < nQ; ++i)
            {
                const uint16_t u = pus[i];
                double v = std::floor((u * dfTileScale + dfTileOffset) *
                                          m_dfScale +
                                      m_dfOffset + 0.5);
                if (bHasNoData && u == m_usGPKGNull)
                    v = dfNoData;
                v = std::max(-32768.0, std::min(32767.0, v));
                ps[i] = static_cast<int16_t>(v);
            }
        }
        else if (m_eDT == VDT_UInt16)
        {
            if (!(m_dfOffset == 0.0 && m_dfScale == 1.0 &&
                  dfTileOffset == 0.0 && dfTileScale == 1.0))
            {
                uint16_t *pOut = reinterpret_cast<uint16_t *>(pabyTileData);
                for (size_t i = 0; i < nQ; ++i)
                {
                    const uint16_t u = pus[i];
                    double v = std::floor((u * dfTileScale + dfTileOffset) *
                                              m_dfScale +
                                          m_dfOffset + 0.5);
                    if (bHasNoData && u == m_usGPKGNull)
                        v = dfNoData;
                    v = std::max(0.0, std::min(65535.0, v));
                    pOut[i] = static_cast<uint16_t>(v);
                }
            }
        }
        else if (m_eDT == VDT_Float32 && m_eTF == PNG16)
        {
            float *pf = reinterpret_cast<float *>(pabyTileData);
            for (size_t i = nQ; i-- > 0;)
            {
                const uint16_t u = pus[i];
                double v = (u * dfTileScale + dfTileOffset) * m_dfScale +
                           m_dfOffset;
                if (m_dfPrecision == 1.0)
                    v = std::floor(v + 0.5);
                if (bHasNoData && u == m_usGPKGNull)
                    v = dfNoData;
                pf[i] = static_cast<float>(v);
            }
        }
        return QE_None;
    }

    const VOXAColorTable *poTileCT = nullptr;
    VOXAColorTable *poDSCT = nullptr;
    if (nBands == 1 || nTileBandCount == 1)
    {
        poTileCT = poDSTile->GetRasterBand(1)->GetColorTable();
        if (nBands == 1)
            poDSCT = GetTileBand(1)->GetColorTable();
    }
    if (pbIsLossyFormat)
    {
        const VOXADriver *poDrv = poDSTile->GetDriver();
        const bool bIsPNG =
            poDrv != nullptr && EQUAL(poDrv->GetDescription(), "PNG");
        *pbIsLossyFormat =
            !bIsPNG ||
            (poTileCT != nullptr && poTileCT->GetColorEntryCount() == 256);
    }

    uint8_t *p0 = pabyTileData;
    uint8_t *p1 = pabyTileData + nQ;
    uint8_t *p2 = pabyTileData + 2 * nQ;
    uint8_t *p3 = pabyTileData + 3 * nQ;

    /* An RGB(A) tile in a paletted raster: map colours back to indices. */
    if (nBands == 1 && poDSCT != nullptr && nTileBandCount != 1)
    {
        const int nEntries = std::min(256, poDSCT->GetColorEntryCount());
        std::map<uint32_t, int> oMap;
        for (int i = 0; i < nEntries; ++i)
        {
            const VOXAColorEntry *psE = poDSCT->GetColorEntry(i);
            uint32_t nKey = static_cast<uint32_t>(psE->component1 & 0xff) +
                            (static_cast<uint32_t>(psE->component2 & 0xff)
                             << 8) +
                            (static_cast<uint32_t>(psE->component3 & 0xff)
                             << 16);
            if (nTileBandCount == 4)
                nKey += static_cast<uint32_t>(psE->component4 & 0xff) << 24;
            oMap.emplace(nKey, i);
        }
        const int nZero =
            NearestColorEntry(poDSCT, 0, 0, 0, 0, nTileBandCount);
        for (size_t i = 0; i < nQ; ++i)
        {
            uint32_t nKey = p0[i] + (static_cast<uint32_t>(p1[i]) << 8) +
                            (static_cast<uint32_t>(p2[i]) << 16);
            if (nTileBandCount == 4)
                nKey += static_cast<uint32_t>(p3[i]) << 24;
            int nIdx;
            if (nKey == 0)
                nIdx = nZero;
            else
            {
                const auto oIter = oMap.find(nKey);
                nIdx = oIter != oMap.end()
                           ? oIter->second
                           : NearestColorEntry(poDSCT, p0[i], p1[i], p2[i],
                                               p3[i], nTileBandCount);
            }
            p0[i] = static_cast<uint8_t>(nIdx);
        }
        return QE_None;
    }

    if (nBands == 1 && nTileBandCount == 1 && poTileCT != nullptr &&
        poDSCT != nullptr && !poTileCT->IsSame(poDSCT))
    {
        QOXError(QE_Warning, QOXE_Unsupported,
                 "Different color tables. Unhandled for now");
    }
    else if ((nBands == 1 && nTileBandCount >= 3) ||
             (nBands == 1 && nTileBandCount == 1 && poDSCT != nullptr &&
              poTileCT == nullptr) ||
             ((nBands == 1 || nBands == 2) && nTileBandCount == 1 &&
              poDSCT == nullptr && poTileCT != nullptr))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Inconsistent dataset and tiles band characteristics");
    }

    if (nBands == 2)
    {
        if (nTileBandCount == 1 || nTileBandCount == 3)
            memset(p1, 255, nQ);
        else if (nTileBandCount == 4)
            memcpy(p1, p3, nQ);
    }
    else if (nTileBandCount == 2)
    {
        memcpy(p3, p1, nQ);
        memcpy(p1, p0, nQ);
        memcpy(p2, p0, nQ);
    }
    else if (nTileBandCount == 1 && !(nBands == 1 && poDSCT != nullptr))
    {
        if (poTileCT != nullptr)
        {
            const int nEntries = std::min(256, poTileCT->GetColorEntryCount());
            uint8_t abyCT[256][4];
            memset(abyCT, 0, sizeof(abyCT));
            for (int i = 0; i < nEntries; ++i)
            {
                const VOXAColorEntry *psE = poTileCT->GetColorEntry(i);
                abyCT[i][0] = static_cast<uint8_t>(psE->component1);
                abyCT[i][1] = static_cast<uint8_t>(psE->component2);
                abyCT[i][2] = static_cast<uint8_t>(psE->component3);
                abyCT[i][3] = static_cast<uint8_t>(psE->component4);
            }
            for (size_t i = 0; i < nQ; ++i)
            {
                const uint8_t *pabyE = abyCT[p0[i]];
                p0[i] = pabyE[0];
                p1[i] = pabyE[1];
                p2[i] = pabyE[2];
                p3[i] = pabyE[3];
            }
        }
        else
        {
            memcpy(p1, p0, nQ);
            memcpy(p2, p0, nQ);
            if (nBands == 4)
                memset(p3, 255, nQ);
        }
    }
    else if (nTileBandCount == 3 && nBands == 4)
    {
        memset(p3, 255, nQ);
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Tile fetch                                                          */
/* ------------------------------------------------------------------------ */

uint8_t *VOXAGPKGMBTilesLikePseudoDataset::LoadStoredTile(
    int nRow, int nCol, uint8_t *pabyTileData, bool *pbIsLossyFormat)
{
    if (pbIsLossyFormat)
        *pbIsLossyFormat = false;
    if (nRow < 0 || nCol < 0 || nRow >= m_nTileMatrixHeight ||
        nCol >= m_nTileMatrixWidth)
    {
        FillTileSlot(pabyTileData);
        return pabyTileData;
    }

    char *pszSQL = sqlite3_mprintf(
        "SELECT tile_data%s FROM \"%w\" WHERE zoom_level = %d AND tile_row = "
        "%d AND tile_column = %d%s",
        m_eDT == VDT_Byte ? "" : ", id", m_osRasterTable.c_str(),
        m_nZoomLevel, ToTopOriginRow(nRow), nCol,
        !m_osWHERE.empty()
            ? QOXSPrintf(" AND (%s)", m_osWHERE.c_str())
            : "");
    sqlite3_stmt *hStmt = nullptr;
    const int rc = sqlite3_prepare_v2(GetTileDB(), pszSQL, -1, &hStmt, nullptr);
    if (rc != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, "failed to prepare SQL %s: %s",
                 pszSQL, sqlite3_errmsg(GetTileDB()));
        sqlite3_free(pszSQL);
        return nullptr;
    }
    sqlite3_free(pszSQL);
    const int rcStep = sqlite3_step(hStmt);
    if (rcStep == SQLITE_ROW && sqlite3_column_type(hStmt, 0) == SQLITE_BLOB)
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
        DecodeTileBlob(osMemFileName.c_str(), pabyTileData, dfTileOffset,
                       dfTileScale, pbIsLossyFormat);
        VUQUnlink(osMemFileName.c_str());
        sqlite3_finalize(hStmt);
        return pabyTileData;
    }
    if (rcStep == SQLITE_BUSY)
    {
        FillTileSlot(pabyTileData);
        QOXError(QE_Failure, QOXE_Generic,
                 "sqlite3_step(%s) failed (SQLITE_BUSY): %s",
                 sqlite3_sql(hStmt), sqlite3_errmsg(GetTileDB()));
        sqlite3_finalize(hStmt);
        return pabyTileData;
    }
    sqlite3_finalize(hStmt);

    VOXAGPKGMBTilesLikePseudoDataset *poOwner = Owner();
    if (poOwner->m_hTempDB != nullptr && IsShifted())
    {
        int nW = 0, nH = 0;
        GetTileSize(nW, nH);
        const size_t nPlaneBytes = static_cast<size_t>(nW) * nH * m_nDTSize;
        char *pszPartSQL = sqlite3_mprintf(
            "SELECT partial_flag, tile_data_band_1, tile_data_band_2, "
            "tile_data_band_3, tile_data_band_4 FROM partial_tiles WHERE "
            "zoom_level = %d AND tile_row = %d AND tile_column = %d",
            m_nZoomLevel, nRow, nCol);
        sqlite3_stmt *hPart = nullptr;
        if (sqlite3_prepare_v2(poOwner->m_hTempDB, pszPartSQL, -1, &hPart,
                               nullptr) != SQLITE_OK)
        {
            FillTileSlot(pabyTileData);
            QOXError(QE_Failure, QOXE_Generic,
                     "sqlite3_prepare_v2(%s) failed: %s", pszPartSQL,
                     sqlite3_errmsg(poOwner->m_hTempDB));
            sqlite3_free(pszPartSQL);
            return pabyTileData;
        }
        sqlite3_free(pszPartSQL);
        if (sqlite3_step(hPart) == SQLITE_ROW)
        {
            const int nFlags = sqlite3_column_int(hPart, 0);
            for (int k = 0; k < GetTileBandCount() && k < 4; ++k)
            {
                uint8_t *pabyPlane = pabyTileData + k * nPlaneBytes;
                const void *pBlob = sqlite3_column_blob(hPart, 1 + k);
                const size_t nBlob =
                    static_cast<size_t>(sqlite3_column_bytes(hPart, 1 + k));
                if ((nFlags & (0xf << (4 * k))) != 0 && pBlob != nullptr &&
                    nBlob == nPlaneBytes)
                    memcpy(pabyPlane, pBlob, nPlaneBytes);
                else
                    FillTilePlane(pabyPlane);
            }
        }
        else
        {
            FillTileSlot(pabyTileData);
        }
        sqlite3_finalize(hPart);
        return pabyTileData;
    }
    FillTileSlot(pabyTileData);
    return pabyTileData;
}

uint8_t *VOXAGPKGMBTilesLikePseudoDataset::FetchTileAt(int nRow, int nCol)
{
    if (IsShifted())
    {
        for (int i = 0; i < 4; ++i)
        {
            TileCacheEntry &sEntry = m_asCachedTilesDesc[i];
            if (sEntry.nRow != nRow || sEntry.nCol != nCol)
                continue;
            if (sEntry.nIdxWithinTileData >= 0)
                return Slot(sEntry.nIdxWithinTileData);
            int nSlot;
            if (i == 0)
                nSlot = m_asCachedTilesDesc[1].nIdxWithinTileData == 0 ? 1 : 0;
            else if (i == 1)
                nSlot = m_asCachedTilesDesc[0].nIdxWithinTileData == 0 ? 1 : 0;
            else if (i == 2)
                nSlot = m_asCachedTilesDesc[3].nIdxWithinTileData == 2 ? 3 : 2;
            else
                nSlot = m_asCachedTilesDesc[2].nIdxWithinTileData == 2 ? 3 : 2;
            sEntry.nIdxWithinTileData = nSlot;
            return LoadStoredTile(nRow, nCol, Slot(nSlot));
        }
        return nullptr;
    }

    const int nBands = GetTileBandCount();
    bool bAnyDirty = false;
    for (int i = 0; i < nBands && i < 4; ++i)
        bAnyDirty |= m_asCachedTilesDesc[0].abBandDirty[i];
    if (!bAnyDirty)
        return LoadStoredTile(nRow, nCol, Slot(2));

    int nW = 0, nH = 0;
    GetTileSize(nW, nH);
    const size_t nPlaneBytes = static_cast<size_t>(nW) * nH * m_nDTSize;
    if (LoadStoredTile(nRow, nCol, Slot(3)) != nullptr)
    {
        for (int i = 0; i < nBands && i < 4; ++i)
        {
            if (!m_asCachedTilesDesc[0].abBandDirty[i])
                memcpy(Slot(2) + i * nPlaneBytes, Slot(3) + i * nPlaneBytes,
                       nPlaneBytes);
        }
    }
    return Slot(2);
}

/* ------------------------------------------------------------------------ */
/*      Whole-tile window reads                                             */
/* ------------------------------------------------------------------------ */

bool VOXAGPKGMBTilesLikePseudoDataset::TryReadWindowFromTile(
    int nXOff, int nYOff, int nXSize, int nYSize, void *pData, int nBufXSize,
    int nBufYSize, VOXADataType eBufType, int nBandCount,
    const int *panBandMap, int64_t nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, QOXErr &eErr)
{
    const int nBands = GetTileBandCount();
    if (m_pabyCachedTiles == nullptr || IsShifted() || nXSize <= 0 ||
        nYSize <= 0 || nBufXSize != nXSize || nBufYSize != nYSize ||
        nBandCount < 1 || nBands < 1 || nBands > 4 ||
        nPixelSpace > std::numeric_limits<int>::max() ||
        nPixelSpace < std::numeric_limits<int>::min())
        return false;
    int nW = 0, nH = 0;
    GetTileSize(nW, nH);
    if (nW <= 0 || nH <= 0)
        return false;
    const int nBlockX = nXOff / nW;
    const int nBlockY = nYOff / nH;
    if ((nXOff + nXSize - 1) / nW != nBlockX ||
        (nYOff + nYSize - 1) / nH != nBlockY)
        return false;
    for (int i = 0; i < nBandCount; ++i)
    {
        if (panBandMap[i] < 1 || panBandMap[i] > nBands)
            return false;
    }
    /* Blocks already in the cache may be newer than the stored tile. */
    for (int i = 1; i <= nBands; ++i)
    {
        VOXARasterBlock *poBlock =
            GetTileBand(i)->TryGetLockedBlockRef(nBlockX, nBlockY);
        if (poBlock != nullptr)
        {
            poBlock->DropLock();
            return false;
        }
    }
    const int nRow = nBlockY + m_nShiftYTiles;
    const int nCol = nBlockX + m_nShiftXTiles;
    const TileCacheEntry &sDesc0 = m_asCachedTilesDesc[0];
    if (sDesc0.nRow == nRow && sDesc0.nCol == nCol &&
        sDesc0.nIdxWithinTileData == 0)
        return false;
    if (WriteTile() != QE_None)
    {
        eErr = QE_Failure;
        return true;
    }
    const uint8_t *pabyTileData = FetchTileAt(nRow, nCol);
    if (pabyTileData == nullptr)
    {
        eErr = QE_Failure;
        return true;
    }
    const size_t nPlaneBytes = static_cast<size_t>(nW) * nH * m_nDTSize;
    const int nX0 = nXOff - nBlockX * nW;
    const int nY0 = nYOff - nBlockY * nH;
    for (int i = 0; i < nBandCount; ++i)
    {
        const uint8_t *pabyPlane =
            pabyTileData + (panBandMap[i] - 1) * nPlaneBytes;
        uint8_t *pabyDst = static_cast<uint8_t *>(pData) + i * nBandSpace;
        for (int y = 0; y < nYSize; ++y)
        {
            VOXACopyWords(pabyPlane + (static_cast<size_t>(nY0 + y) * nW + nX0) *
                                          m_nDTSize,
                          m_eDT, m_nDTSize, pabyDst + y * nLineSpace, eBufType,
                          static_cast<int>(nPixelSpace), nXSize);
        }
    }
    eErr = QE_None;
    return true;
}

/* ------------------------------------------------------------------------ */
/*      VOXAGPKGMBTilesLikeRasterBand                                       */
/* ------------------------------------------------------------------------ */

VOXAGPKGMBTilesLikeRasterBand::VOXAGPKGMBTilesLikeRasterBand(
    VOXAGPKGMBTilesLikePseudoDataset *poTPD, int nTileWidth, int nTileHeight)
    : m_poTPD(poTPD), m_nDTSize(poTPD->m_nDTSize)
{
    eDataType = poTPD->m_eDT;
    nBlockXSize = nTileWidth;
    nBlockYSize = nTileHeight;
}

VOXAGPKGMBTilesLikeRasterBand::~VOXAGPKGMBTilesLikeRasterBand() = default;

const char *VOXAGPKGMBTilesLikeRasterBand::GetUnitType()
{
    return m_osUom.c_str();
}

QOXErr VOXAGPKGMBTilesLikeRasterBand::IReadBlock(int nBlockXOff,
                                                 int nBlockYOff, void *pData)
{
    VOXAGPKGMBTilesLikePseudoDataset *poTPD = m_poTPD;
    if (poTPD->m_pabyCachedTiles == nullptr)
        return QE_Failure;

    const int nRowMin = nBlockYOff + poTPD->m_nShiftYTiles;
    const int nRowMax =
        poTPD->m_nShiftYPixelsMod != 0 ? nRowMin + 1 : nRowMin;
    const int nColMin = nBlockXOff + poTPD->m_nShiftXTiles;
    const int nColMax =
        poTPD->m_nShiftXPixelsMod != 0 ? nColMin + 1 : nColMin;
    const bool bShifted = poTPD->IsShifted();
    TileCacheEntry *pasDesc = poTPD->m_asCachedTilesDesc;

retry:
    if (bShifted)
    {
        if (pasDesc[0].nRow == nRowMin && pasDesc[0].nCol == nColMin - 1 &&
            pasDesc[0].nIdxWithinTileData >= 0)
        {
            pasDesc[0].nIdxWithinTileData = pasDesc[1].nIdxWithinTileData;
            pasDesc[2].nIdxWithinTileData = pasDesc[3].nIdxWithinTileData;
        }
        else
        {
            pasDesc[0].nIdxWithinTileData = -1;
            pasDesc[2].nIdxWithinTileData = -1;
        }
        pasDesc[0].nRow = nRowMin;
        pasDesc[0].nCol = nColMin;
        pasDesc[1].nRow = nRowMin;
        pasDesc[1].nCol = nColMin + 1;
        pasDesc[1].nIdxWithinTileData = -1;
        pasDesc[2].nRow = nRowMin + 1;
        pasDesc[2].nCol = nColMin;
        pasDesc[3].nRow = nRowMin + 1;
        pasDesc[3].nCol = nColMin + 1;
        pasDesc[3].nIdxWithinTileData = -1;
    }

    const int nBands = poTPD->GetTileBandCount();
    const size_t nPlaneBytes =
        static_cast<size_t>(nBlockXSize) * nBlockYSize * m_nDTSize;
    for (int nRow = nRowMin; nRow <= nRowMax; ++nRow)
    {
        for (int nCol = nColMin; nCol <= nColMax; ++nCol)
        {
            if (!bShifted)
            {
                if (!(pasDesc[0].nRow == nRow && pasDesc[0].nCol == nCol &&
                      pasDesc[0].nIdxWithinTileData == 0))
                {
                    if (poTPD->WriteTile() != QE_None)
                        return QE_Failure;
                }
            }
            uint8_t *pabyTileData = poTPD->FetchTileAt(nRow, nCol);
            if (pabyTileData == nullptr)
                return QE_Failure;

            for (int iBand = 1; iBand <= nBands; ++iBand)
            {
                VOXARasterBlock *poBlock = nullptr;
                uint8_t *pabyDest;
                if (iBand == nBand)
                {
                    pabyDest = static_cast<uint8_t *>(pData);
                }
                else
                {
                    VOXARasterBand *poBand = poTPD->GetTileBand(iBand);
                    poBlock =
                        poBand->GetLockedBlockRef(nBlockXOff, nBlockYOff, TRUE);
                    if (poBlock == nullptr)
                        continue;
                    if (poBlock->GetDirty())
                    {
                        poBlock->DropLock();
                        continue;
                    }
                    if (bShifted && !(pasDesc[0].nRow == nRowMin &&
                                      pasDesc[0].nCol == nColMin))
                    {
                        poBlock->DropLock();
                        goto retry;
                    }
                    pabyDest = static_cast<uint8_t *>(poBlock->GetDataRef());
                }

                const uint8_t *pabySrcPlane =
                    pabyTileData + (iBand - 1) * nPlaneBytes;
                if (!bShifted)
                {
                    memcpy(pabyDest, pabySrcPlane, nPlaneBytes);
                }
                else
                {
                    const int nShiftX = poTPD->m_nShiftXPixelsMod;
                    const int nShiftY = poTPD->m_nShiftYPixelsMod;
                    int nSrcXOff, nDstXOff, nWidth;
                    if (nCol == nColMin)
                    {
                        nSrcXOff = nShiftX;
                        nDstXOff = 0;
                        nWidth = nBlockXSize - nShiftX;
                    }
                    else
                    {
                        nSrcXOff = 0;
                        nDstXOff = nBlockXSize - nShiftX;
                        nWidth = nShiftX;
                    }
                    int nSrcYOff, nDstYOff, nHeight;
                    if (nRow == nRowMin)
                    {
                        nSrcYOff = nShiftY;
                        nDstYOff = 0;
                        nHeight = nBlockYSize - nShiftY;
                    }
                    else
                    {
                        nSrcYOff = 0;
                        nDstYOff = nBlockYSize - nShiftY;
                        nHeight = nShiftY;
                    }
                    for (int y = 0; y < nHeight; ++y)
                    {
                        VOXACopyWords(
                            pabySrcPlane +
                                (static_cast<size_t>(nSrcYOff + y) *
                                     nBlockXSize +
                                 nSrcXOff) *
                                    m_nDTSize,
                            eDataType, m_nDTSize,
                            pabyDest + (static_cast<size_t>(nDstYOff + y) *
                                            nBlockXSize +
                                        nDstXOff) *
                                           m_nDTSize,
                            eDataType, m_nDTSize, nWidth);
                    }
                }
                if (poBlock)
                    poBlock->DropLock();
            }
        }
    }
    return QE_None;
}

double VOXAGPKGMBTilesLikeRasterBand::GetNoDataValue(int *pbSuccess)
{
    if (m_bHasNoData)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return m_dfNoDataValue;
    }
    return VOXAPamRasterBand::GetNoDataValue(pbSuccess);
}

void VOXAGPKGMBTilesLikeRasterBand::RecordNoDataValue(double dfNoDataValue)
{
    m_bHasNoData = true;
    m_dfNoDataValue = dfNoDataValue;
}
