/*
 * gpkgmbtileswrite.cpp: written blocks of the tiled raster base become
 * stored tiles: the pending tile in slot 0, the per-tile choice of image
 * format and band layout, encoding through the image drivers over an
 * in-memory dataset that points into the tile cache, the 16-bit encoding of
 * gridded coverages, empty-tile removal and inserts grouped by 1000.
 */
#include "gpkgmbtilescommon.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_alg_priv.h"
#include "voxa_colortable.h"
#include "voxa_mem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

/* ------------------------------------------------------------------------ */
/*      Block write                                                         */
/* ------------------------------------------------------------------------ */

QOXErr VOXAGPKGMBTilesLikeRasterBand::IWriteBlock(int nBlockXOff,
                                                  int nBlockYOff, void *pData)
{
    VOXAGPKGMBTilesLikePseudoDataset *poTPD = m_poTPD;
    if (!poTPD->CanWriteTiles())
        return QE_Failure;
    poTPD->Owner()->m_bHasModifiedTiles = true;

    const int nRowMin = nBlockYOff + poTPD->m_nShiftYTiles;
    const int nRowMax =
        poTPD->m_nShiftYPixelsMod != 0 ? nRowMin + 1 : nRowMin;
    const int nColMin = nBlockXOff + poTPD->m_nShiftXTiles;
    const int nColMax =
        poTPD->m_nShiftXPixelsMod != 0 ? nColMin + 1 : nColMin;
    const bool bShifted = poTPD->IsShifted();
    const int nBands = poTPD->GetTileBandCount();
    const size_t nPlaneBytes =
        static_cast<size_t>(nBlockXSize) * nBlockYSize * m_nDTSize;
    TileCacheEntry &sDesc0 = poTPD->m_asCachedTilesDesc[0];

    QOXErr eErr = QE_None;
    for (int nRow = nRowMin; eErr == QE_None && nRow <= nRowMax; ++nRow)
    {
        for (int nCol = nColMin; eErr == QE_None && nCol <= nColMax; ++nCol)
        {
            if (nRow < 0 || nCol < 0 || nRow >= poTPD->m_nTileMatrixHeight ||
                nCol >= poTPD->m_nTileMatrixWidth)
                continue;

            if (!bShifted)
            {
                if (!(sDesc0.nRow == nRow && sDesc0.nCol == nCol &&
                      sDesc0.nIdxWithinTileData == 0))
                {
                    eErr = poTPD->WriteTile();
                    sDesc0.nRow = nRow;
                    sDesc0.nCol = nCol;
                    sDesc0.nIdxWithinTileData = 0;
                    for (bool &bDirty : sDesc0.abBandDirty)
                        bDirty = false;
                }
            }

            bool bAllDirty = true;
            for (int iBand = 1; iBand <= nBands && iBand <= 4; ++iBand)
            {
                VOXARasterBlock *poBlock = nullptr;
                const uint8_t *pabySrc;
                if (iBand == nBand)
                {
                    pabySrc = static_cast<const uint8_t *>(pData);
                }
                else
                {
                    if (bShifted)
                        continue;
                    if (sDesc0.abBandDirty[iBand - 1])
                        continue;
                    poBlock = poTPD->GetTileBand(iBand)->TryGetLockedBlockRef(
                        nBlockXOff, nBlockYOff);
                    if (poBlock != nullptr && poBlock->GetDirty())
                    {
                        pabySrc =
                            static_cast<const uint8_t *>(poBlock->GetDataRef());
                        poBlock->MarkClean();
                    }
                    else
                    {
                        if (poBlock)
                            poBlock->DropLock();
                        bAllDirty = false;
                        continue;
                    }
                }

                uint8_t *pabyPlane = poTPD->Slot(0) + (iBand - 1) * nPlaneBytes;
                if (!bShifted)
                {
                    sDesc0.abBandDirty[iBand - 1] = true;
                    memcpy(pabyPlane, pabySrc, nPlaneBytes);
                    if (poTPD->m_eTF != JPEG &&
                        (nBlockXOff * nBlockXSize >=
                             nRasterXSize - nBlockXSize ||
                         nBlockYOff * nBlockYSize >=
                             nRasterYSize - nBlockYSize))
                    {
                        const int nXEnd = std::min(
                            nBlockXSize, nRasterXSize - nBlockXOff * nBlockXSize);
                        const int nYEnd = std::min(
                            nBlockYSize, nRasterYSize - nBlockYOff * nBlockYSize);
                        if (nXEnd < nBlockXSize)
                        {
                            for (int y = 0; y < nYEnd; ++y)
                            {
                                poTPD->FillWithNoData(
                                    pabyPlane + (static_cast<size_t>(y) *
                                                     nBlockXSize +
                                                 nXEnd) *
                                                    m_nDTSize,
                                    nBlockXSize - nXEnd);
                            }
                        }
                        if (nYEnd < nBlockYSize)
                        {
                            poTPD->FillWithNoData(
                                pabyPlane + static_cast<size_t>(nYEnd) *
                                                nBlockXSize * m_nDTSize,
                                static_cast<size_t>(nBlockYSize - nYEnd) *
                                    nBlockXSize);
                        }
                    }
                }
                else
                {
                    const int nShiftX = poTPD->m_nShiftXPixelsMod;
                    const int nShiftY = poTPD->m_nShiftYPixelsMod;
                    const int nXValid =
                        nBlockXOff * nBlockXSize > nRasterXSize - nBlockXSize
                            ? nRasterXSize - nBlockXOff * nBlockXSize
                            : nBlockXSize;
                    const int nYValid =
                        nBlockYOff * nBlockYSize > nRasterYSize - nBlockYSize
                            ? nRasterYSize - nBlockYOff * nBlockYSize
                            : nBlockYSize;
                    int nDstX, nWidth, nSrcX;
                    if (nCol == nColMin)
                    {
                        nDstX = nShiftX;
                        nWidth = std::min(nBlockXSize - nShiftX, nXValid);
                        nSrcX = 0;
                    }
                    else
                    {
                        nDstX = 0;
                        nWidth =
                            std::max(0, nXValid - (nBlockXSize - nShiftX));
                        nSrcX = nBlockXSize - nShiftX;
                    }
                    int nDstY, nHeight, nSrcY;
                    if (nRow == nRowMin)
                    {
                        nDstY = nShiftY;
                        nHeight = std::min(nBlockYSize - nShiftY, nYValid);
                        nSrcY = 0;
                    }
                    else
                    {
                        nDstY = 0;
                        nHeight =
                            std::max(0, nYValid - (nBlockYSize - nShiftY));
                        nSrcY = nBlockYSize - nShiftY;
                    }
                    for (int y = 0; y < nHeight; ++y)
                    {
                        VOXACopyWords(
                            pabySrc + (static_cast<size_t>(nSrcY + y) *
                                           nBlockXSize +
                                       nSrcX) *
                                          m_nDTSize,
                            eDataType, m_nDTSize,
                            pabyPlane + (static_cast<size_t>(nDstY + y) *
                                             nBlockXSize +
                                         nDstX) *
                                            m_nDTSize,
                            eDataType, m_nDTSize, nWidth);
                    }
                    if (poBlock)
                    {
                        poBlock->DropLock();
                        poBlock = nullptr;
                    }
                    sDesc0.nRow = -1;
                    sDesc0.nCol = -1;
                    sDesc0.nIdxWithinTileData = -1;
                    if (nWidth > 0 && nHeight > 0)
                    {
                        eErr = poTPD->StorePartialTileQuadrant(
                            nRow, nCol, iBand, nDstX, nDstY, nWidth, nHeight);
                    }
                }
                if (poBlock)
                    poBlock->DropLock();
            }

            if (!bShifted && bAllDirty)
                eErr = poTPD->WriteTile();
        }
    }
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Flushes                                                             */
/* ------------------------------------------------------------------------ */

QOXErr VOXAGPKGMBTilesLikeRasterBand::FlushCache(bool bAtClosing)
{
    m_poTPD->m_nLastSpaceCheckTimestamp = -1;
    QOXErr eErr = VOXAPamRasterBand::FlushCache(bAtClosing);
    if (eErr == QE_None)
        eErr = m_poTPD->FlushCachesWithStatus(bAtClosing);
    m_poTPD->m_nLastSpaceCheckTimestamp = 0;
    return eErr;
}

QOXErr VOXAGPKGMBTilesLikePseudoDataset::FlushPendingTiles()
{
    VOXAGPKGMBTilesLikePseudoDataset *poOwner = Owner();
    if (poOwner->m_nTileInsertionCount < 0)
        return QE_Failure;
    if (!IsUpdateMode())
        return QE_None;
    QOXErr eErr;
    if (IsShifted())
        eErr = FlushPartialTiles(false);
    else
        eErr = WriteTile();
    if (poOwner->m_nTileInsertionCount > 0)
    {
        if (poOwner->CommitTileTransaction() != ZEKERR_NONE)
        {
            poOwner->m_nTileInsertionCount = -1;
            eErr = QE_Failure;
        }
        else
        {
            poOwner->m_nTileInsertionCount = 0;
        }
    }
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Tile writing                                                        */
/* ------------------------------------------------------------------------ */

QOXErr VOXAGPKGMBTilesLikePseudoDataset::WriteTile()
{
    if (Owner()->m_nTileInsertionCount < 0)
        return QE_Failure;
    if (m_bInWriteTile)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Recursive call to "
                 "VOXAGPKGMBTilesLikePseudoDataset::WriteTile()");
        return QE_Failure;
    }
    VOXARasterBlock::EnterDisableDirtyBlockFlush();
    m_bInWriteTile = true;
    const QOXErr eErr = EncodeAndStoreTile();
    m_bInWriteTile = false;
    VOXARasterBlock::LeaveDisableDirtyBlockFlush();
    return eErr;
}

bool VOXAGPKGMBTilesLikePseudoDataset::RemoveTile(int nRow, int nCol)
{
    char *pszSQL = sqlite3_mprintf(
        "DELETE FROM \"%w\" WHERE zoom_level = %d AND tile_row = %d AND "
        "tile_column = %d",
        m_osRasterTable.c_str(), m_nZoomLevel, ToTopOriginRow(nRow), nCol);
    char *pszErrMsg = nullptr;
    const bool bOK =
        sqlite3_exec(GetTileDB(), pszSQL, nullptr, nullptr, &pszErrMsg) ==
        SQLITE_OK;
    sqlite3_free(pszSQL);
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failure when deleting tile (row=%d,col=%d) at "
                 "zoom_level=%d : %s",
                 ToTopOriginRow(nRow), nCol, m_nZoomLevel,
                 pszErrMsg ? pszErrMsg : "");
    }
    sqlite3_free(pszErrMsg);
    return bOK;
}

void VOXAGPKGMBTilesLikePseudoDataset::RemoveTileAncillary(int64_t nTileId)
{
    char *pszSQL = sqlite3_mprintf(
        "DELETE FROM gpkg_2d_gridded_tile_ancillary WHERE tpudt_name = '%q' "
        "AND tpudt_id = ?",
        m_osRasterTable.c_str());
    sqlite3_stmt *hStmt = nullptr;
    if (sqlite3_prepare_v2(GetTileDB(), pszSQL, -1, &hStmt, nullptr) ==
        SQLITE_OK)
    {
        sqlite3_bind_int64(hStmt, 1, nTileId);
        sqlite3_step(hStmt);
    }
    sqlite3_finalize(hStmt);
    sqlite3_free(pszSQL);
}

int64_t VOXAGPKGMBTilesLikePseudoDataset::LookupTileId(int nRow, int nCol)
{
    char *pszSQL = sqlite3_mprintf(
        "SELECT id FROM \"%w\" WHERE zoom_level = %d AND tile_row = %d AND "
        "tile_column = %d",
        m_osRasterTable.c_str(), m_nZoomLevel, ToTopOriginRow(nRow), nCol);
    sqlite3_stmt *hStmt = nullptr;
    int64_t nId = 0;
    if (sqlite3_prepare_v2(GetTileDB(), pszSQL, -1, &hStmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(hStmt) == SQLITE_ROW)
        nId = sqlite3_column_int64(hStmt, 0);
    sqlite3_finalize(hStmt);
    sqlite3_free(pszSQL);
    return nId;
}

bool VOXAGPKGMBTilesLikePseudoDataset::WebPHasAlphaSupport()
{
    static std::once_flag oOnce;
    static bool bRet = false;
    std::call_once(
        oOnce,
        []
        {
            VOXADriverH hDrv = VOXAGetDriverByName("WEBP");
            if (hDrv == nullptr ||
                QOXTestBool(QOXGetConfigOption("GPKG_SIMUL_WEBP_3BAND",
                                               "FALSE")))
            {
                bRet = false;
            }
            else
            {
                const char *pszList = VOXAGetMetadataItem(
                    hDrv, "DMD_CREATIONOPTIONLIST", nullptr);
                bRet = pszList != nullptr && strstr(pszList, "LOSSLESS");
            }
            if (hDrv != nullptr && !bRet)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "The version of WEBP available does not support "
                         "4-band RGBA");
            }
        });
    return bRet;
}

/* ------------------------------------------------------------------------ */
/*      16-bit encoding of coverages                                        */
/* ------------------------------------------------------------------------ */

void VOXAGPKGMBTilesLikePseudoDataset::EncodeIntegerTileTo16Bit(
    const void *pTile, size_t nValues, bool bIsInt16, bool bHasNoData,
    double dfNoData, uint16_t usNull, double dfCoverageOffset,
    double dfCoverageScale, uint16_t *pOut, double &dfTileOffset,
    double &dfTileScale, double &dfMin, double &dfMax, double &dfMean,
    double &dfStdDev, size_t &nValidCount)
{
    dfTileOffset = 0.0;
    dfTileScale = 1.0;
    dfMean = 0.0;
    dfStdDev = 0.0;
    nValidCount = 0;
    const int16_t *ps = static_cast<const int16_t *>(pTile);
    const uint16_t *pus = static_cast<const uint16_t *>(pTile);
    auto Value = [&](size_t i) -> double
    { return bIsInt16 ? static_cast<double>(ps[i]) : pus[i]; };

    double dfM2 = 0.0;
    double dfMinV = 0.0, dfMaxV = 0.0;
    for (size_t i = 0; i < nValues; ++i)
    {
        const double v = Value(i);
        if (bHasNoData && v == dfNoData)
            continue;
        if (nValidCount == 0)
        {
            dfMinV = v;
            dfMaxV = v;
        }
        else
        {
            dfMinV = std::min(dfMinV, v);
            dfMaxV = std::max(dfMaxV, v);
        }
        ++nValidCount;
        const double dfDelta = v - dfMean;
        dfMean += dfDelta / static_cast<double>(nValidCount);
        dfM2 += dfDelta * (v - dfMean);
    }
    dfMin = dfMinV;
    dfMax = dfMaxV;
    if (nValidCount != 0)
        dfStdDev = std::sqrt(dfM2 / static_cast<double>(nValidCount));

    const double dfGMin = (dfMin - dfCoverageOffset) / dfCoverageScale;
    const double dfGMax = (dfMax - dfCoverageOffset) / dfCoverageScale;
    const double dfRange = (bHasNoData && usNull == 65535 &&
                            dfGMax - dfGMin >= 65535.0)
                               ? 65534.0
                               : 65535.0;
    if (dfGMax - dfGMin > dfRange)
        dfTileScale = (dfGMax - dfGMin) / dfRange;
    /* Values below the coverage offset: the tile offset takes the
     * minimum itself, so that stored value x tile scale + tile offset gives
     * the value back (its opposite would push every value out of range). */
    if (dfGMin < 0.0)
        dfTileOffset = dfGMin;
    else if (dfGMax / dfTileScale > dfRange)
        dfTileOffset = dfGMax - dfRange * dfTileScale;

    if (bHasNoData && !bIsInt16 && dfCoverageOffset == 0.0 &&
        dfCoverageScale == 1.0)
    {
        dfTileOffset = 0.0;
        dfTileScale = 1.0;
    }
    else if (bHasNoData && bIsInt16 && dfNoData == -32768.0 &&
             usNull == 65535 && dfCoverageOffset == -32768.0 &&
             dfCoverageScale == 1.0)
    {
        dfTileOffset = 1.0;
        dfTileScale = 1.0;
    }

    for (size_t i = 0; i < nValues; ++i)
    {
        const double v = Value(i);
        if (bHasNoData && v == dfNoData)
        {
            pOut[i] = usNull;
            continue;
        }
        double dfVal =
            ((v - dfCoverageOffset) / dfCoverageScale - dfTileOffset) /
                dfTileScale +
            0.5;
        /* Out-of-range results (a value below the coverage offset that is
         * not nodata) are clamped into the 16-bit range. */
        dfVal = std::max(0.0, std::min(65535.0, dfVal));
        uint16_t us = static_cast<uint16_t>(dfVal);
        if (bHasNoData && us == usNull)
            us = usNull == 0 ? 1 : static_cast<uint16_t>(usNull - 1);
        pOut[i] = us;
    }
}

namespace
{

/* Welford statistics and 16-bit encoding of a Float32 tile. */
void EncodeFloatTileTo16Bit(const float *pf, size_t nValues, bool bHasNoData,
                            double dfNoData, uint16_t usNull,
                            double dfCoverageOffset, double dfCoverageScale,
                            uint16_t *pOut, double &dfTileOffset,
                            double &dfTileScale, double &dfMin, double &dfMax,
                            double &dfMean, double &dfStdDev,
                            size_t &nValidCount)
{
    const bool bNaNNoData = bHasNoData && std::isnan(dfNoData);
    const float fNoData = static_cast<float>(dfNoData);
    auto IsNoData = [&](float f)
    {
        if (!bHasNoData)
            return false;
        return bNaNNoData ? std::isnan(f) : f == fNoData;
    };
    dfMean = 0.0;
    dfStdDev = 0.0;
    nValidCount = 0;
    double dfM2 = 0.0;
    float fMin = 0.0f, fMax = 0.0f;
    for (size_t i = 0; i < nValues; ++i)
    {
        const float f = pf[i];
        if (IsNoData(f) || std::isinf(f) || std::isnan(f))
            continue;
        if (nValidCount == 0)
        {
            fMin = f;
            fMax = f;
        }
        else
        {
            fMin = std::min(fMin, f);
            fMax = std::max(fMax, f);
        }
        ++nValidCount;
        const double dfDelta = f - dfMean;
        dfMean += dfDelta / static_cast<double>(nValidCount);
        dfM2 += dfDelta * (f - dfMean);
    }
    dfMin = fMin;
    dfMax = fMax;
    if (nValidCount != 0)
        dfStdDev = std::sqrt(dfM2 / static_cast<double>(nValidCount));

    const double dfGMin = (dfMin - dfCoverageOffset) / dfCoverageScale;
    const double dfGMax = (dfMax - dfCoverageOffset) / dfCoverageScale;
    dfTileOffset = dfGMin;
    dfTileScale = 1.0;
    if (dfGMax > dfGMin)
    {
        if (bHasNoData && usNull == 65535 && dfGMax - dfGMin >= 65534.0)
            dfTileScale = (dfGMax - dfGMin) / 65534.0;
        else if (bHasNoData && usNull == 0 &&
                 (dfNoData - dfCoverageOffset) / dfCoverageScale != 0.0)
        {
            dfTileOffset = (65535.0 * dfGMin - dfGMax) / 65534.0;
            dfTileScale = dfGMin - dfTileOffset;
        }
        else
            dfTileScale = (dfGMax - dfGMin) / 65535.0;
    }

    for (size_t i = 0; i < nValues; ++i)
    {
        const float f = pf[i];
        uint16_t us;
        if (IsNoData(f))
        {
            pOut[i] = usNull;
            continue;
        }
        if (std::isinf(f))
            us = f > 0 ? 65535 : 0;
        else if (std::isnan(f))
            us = 0;
        else
        {
            double dfVal =
                ((f - dfCoverageOffset) / dfCoverageScale - dfTileOffset) /
                    dfTileScale +
                0.5;
            dfVal = std::max(0.0, std::min(65535.0, dfVal));
            us = static_cast<uint16_t>(dfVal);
        }
        if (bHasNoData && us == usNull)
            us = usNull == 0 ? 1 : static_cast<uint16_t>(usNull - 1);
        pOut[i] = us;
    }
}

/* Welford statistics of a Float32 tile written as it is. */
void FloatTileStatistics(const float *pf, size_t nValues, bool bHasNoData,
                         double dfNoData, double &dfMin, double &dfMax,
                         double &dfMean, double &dfStdDev,
                         size_t &nValidCount)
{
    const bool bNaNNoData = bHasNoData && std::isnan(dfNoData);
    const float fNoData = static_cast<float>(dfNoData);
    dfMin = 0.0;
    dfMax = 0.0;
    dfMean = 0.0;
    dfStdDev = 0.0;
    nValidCount = 0;
    double dfM2 = 0.0;
    for (size_t i = 0; i < nValues; ++i)
    {
        const float f = pf[i];
        if (bHasNoData && (bNaNNoData ? std::isnan(f) : f == fNoData))
            continue;
        if (nValidCount == 0)
        {
            dfMin = f;
            dfMax = f;
        }
        else
        {
            dfMin = std::min(dfMin, static_cast<double>(f));
            dfMax = std::max(dfMax, static_cast<double>(f));
        }
        ++nValidCount;
        const double dfDelta = f - dfMean;
        dfMean += dfDelta / static_cast<double>(nValidCount);
        dfM2 += dfDelta * (f - dfMean);
    }
    if (nValidCount != 0)
        dfStdDev = std::sqrt(dfM2 / static_cast<double>(nValidCount));
}

/* Releases the in-memory tile dataset. */
struct MemDSHolder
{
    VOXADataset *po = nullptr;
    ~MemDSHolder()
    {
        delete po;
    }
};

/* Adds a band to poMemDS wrapping the memory at p without copying. */
void AddWrappingBand(VOXADataset *poMemDS, VOXADataType eDT, void *p)
{
    char szPtr[64] = {};
    QOXPrintPointer(szPtr, p, static_cast<int>(sizeof(szPtr)));
    char **papszOptions =
        QSLSetNameValue(nullptr, "DATAPOINTER", szPtr);
    poMemDS->AddBand(eDT, papszOptions);
    QSLDestroy(papszOptions);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      EncodeAndStoreTile                                                  */
/* ------------------------------------------------------------------------ */

QOXErr VOXAGPKGMBTilesLikePseudoDataset::EncodeAndStoreTile()
{
    TileCacheEntry &sDesc0 = m_asCachedTilesDesc[0];
    const int nBands = GetTileBandCount();
    if (!IsUpdateMode() || sDesc0.nRow < 0 || sDesc0.nCol < 0 ||
        sDesc0.nIdxWithinTileData != 0 || nBands <= 0)
        return QE_None;
    bool bAnyDirty = false;
    bool bAllDirty = true;
    for (int i = 0; i < nBands && i < 4; ++i)
    {
        bAnyDirty |= sDesc0.abBandDirty[i];
        bAllDirty &= sDesc0.abBandDirty[i];
    }
    if (!bAnyDirty)
        return QE_None;

    const int nRow = sDesc0.nRow;
    const int nCol = sDesc0.nCol;
    int nBlockXSize = 0, nBlockYSize = 0;
    GetTileSize(nBlockXSize, nBlockYSize);
    const size_t nQ = static_cast<size_t>(nBlockXSize) * nBlockYSize;
    const size_t nPlaneBytes = nQ * m_nDTSize;
    uint8_t *pabySlot0 = Slot(0);

    bool bIsLossyFormat = false;
    if (!bAllDirty)
    {
        for (int i = 1; i < 4; ++i)
        {
            m_asCachedTilesDesc[i].nRow = -1;
            m_asCachedTilesDesc[i].nCol = -1;
            m_asCachedTilesDesc[i].nIdxWithinTileData = -1;
        }
        LoadStoredTile(nRow, nCol, Slot(1), &bIsLossyFormat);
        for (int i = 0; i < nBands && i < 4; ++i)
        {
            if (!sDesc0.abBandDirty[i])
                memcpy(pabySlot0 + i * nPlaneBytes, Slot(1) + i * nPlaneBytes,
                       nPlaneBytes);
        }
    }

    const int nRasterXSize = GetTileRasterXSize();
    const int nRasterYSize = GetTileRasterYSize();
    const int nXOffTile =
        (nCol - m_nShiftXTiles) * nBlockXSize - m_nShiftXPixelsMod;
    const int nYOffTile =
        (nRow - m_nShiftYTiles) * nBlockYSize - m_nShiftYPixelsMod;
    if (nXOffTile >= nRasterXSize || nYOffTile >= nRasterYSize)
        return QE_None;

    int nXOff = 0, nXSize = nBlockXSize, nYOff = 0, nYSize = nBlockYSize;
    bool bPartialTile = false;
    if (nBands == 1 || nBands == 3)
    {
        if (nXOffTile < 0)
        {
            bPartialTile = true;
            nXOff = -nXOffTile;
            nXSize = nBlockXSize + nXOffTile;
        }
        if (nXOffTile + nBlockXSize > nRasterXSize)
        {
            bPartialTile = true;
            nXSize -= nXOffTile + nBlockXSize - nRasterXSize;
        }
        if (nYOffTile < 0)
        {
            bPartialTile = true;
            nYOff = -nYOffTile;
            nYSize = nBlockYSize + nYOffTile;
        }
        if (nYOffTile + nBlockYSize > nRasterYSize)
        {
            bPartialTile = true;
            nYSize -= nYOffTile + nBlockYSize - nRasterYSize;
        }
    }

    sDesc0.nRow = -1;
    sDesc0.nCol = -1;
    sDesc0.nIdxWithinTileData = -1;
    for (bool &bDirty : sDesc0.abBandDirty)
        bDirty = false;
    QOXErr eErr = QE_Failure;

    int bHasNoData = FALSE;
    const double dfNoData = GetTileBand(1)->GetNoDataValue(&bHasNoData);
    const bool bNaNNoData = bHasNoData && std::isnan(dfNoData);

    bool bAllOpaque = true;
    if (bAllDirty)
    {
        if (m_eDT == VDT_Byte && m_poCT == nullptr &&
            (nBands == 2 || nBands == 4))
        {
            const uint8_t *pabyAlpha = pabySlot0 + (nBands - 1) * nQ;
            const uint8_t byFirst = pabyAlpha[0];
            size_t i = 1;
            for (; i < nQ; ++i)
            {
                if (pabyAlpha[i] != byFirst)
                    break;
            }
            if (i == nQ)
            {
                if (byFirst == 0)
                {
                    RemoveTile(nRow, nCol);
                    return QE_None;
                }
                bAllOpaque = byFirst == 255;
            }
            else
            {
                bAllOpaque = false;
            }
        }
        else if (m_eDT == VDT_Float32)
        {
            const float *pf = reinterpret_cast<const float *>(pabySlot0);
            const float fNoData =
                bHasNoData ? static_cast<float>(dfNoData) : 0.0f;
            size_t i = 0;
            for (; i < nQ; ++i)
            {
                if (bNaNNoData ? !std::isnan(pf[i]) : pf[i] != fNoData)
                    break;
            }
            if (i == nQ)
            {
                RemoveTile(nRow, nCol);
                return QE_None;
            }
        }
    }

    if (bIsLossyFormat)
    {
        QOXDebug("GPKG",
                 "Had to read tile (row=%d,col=%d) at zoom_level=%d, stored "
                 "in a lossy format, before rewriting it, causing potential "
                 "extra quality loss",
                 nRow, nCol, m_nZoomLevel);
    }

    const std::string osMemFileName(
        QOXSPrintf("/vuqmem/gpkg_write_tile_%p", this));
    VOXAColorTable *poCT = nullptr;
    if (nBands == 1 && m_eDT == VDT_Byte)
        poCT = GetTileBand(1)->GetColorTable();

    const char *pszDriverName = "PNG";
    bool bTileDriverSupports1Band = true;
    bool bTileDriverSupports2Bands = false;
    bool bTileDriverSupports4Bands = false;
    bool bTileDriverSupportsCT = false;
    VOXADataType eTileDT = VDT_Byte;
    if (m_eTF == PNG_JPEG || (m_eTF == JPEG && !bAllDirty))
    {
        if (bPartialTile || !bAllDirty ||
            ((nBands == 2 || nBands == 4) && !bAllOpaque) || poCT != nullptr)
        {
            pszDriverName = "PNG";
            bTileDriverSupports2Bands = m_bPNGSupports2Bands;
            bTileDriverSupports4Bands = true;
            bTileDriverSupportsCT = m_bPNGSupportsCT;
        }
        else
        {
            pszDriverName = "JPEG";
        }
    }
    else if (m_eTF == PNG || m_eTF == PNG8)
    {
        pszDriverName = "PNG";
        bTileDriverSupports2Bands = m_bPNGSupports2Bands;
        bTileDriverSupports4Bands = true;
        bTileDriverSupportsCT = m_bPNGSupportsCT;
    }
    else if (m_eTF == JPEG)
    {
        pszDriverName = "JPEG";
    }
    else if (m_eTF == WEBP)
    {
        pszDriverName = "WEBP";
        bTileDriverSupports1Band = false;
        bTileDriverSupports4Bands = WebPHasAlphaSupport();
    }
    else if (m_eTF == PNG16)
    {
        pszDriverName = "PNG";
        eTileDT = VDT_UInt16;
    }
    else if (m_eTF == TIFF_FLOAT32)
    {
        pszDriverName = "GTiff";
        eTileDT = VDT_Float32;
    }

    VOXADriverH hDriver = VOXAGetDriverByName(pszDriverName);
    if (hDriver == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Cannot find driver %s",
                 pszDriverName);
        return QE_Failure;
    }
    VOXADriver *poDriver = static_cast<VOXADriver *>(hDriver);

    MemDSHolder oMemDS;
    oMemDS.po = MEMDataset::Create("", nBlockXSize, nBlockYSize, 0, eTileDT,
                                   nullptr);
    if (oMemDS.po == nullptr)
        return QE_Failure;

    int nTileBands = nBands;
    if (bPartialTile && nBands == 1 && poCT == nullptr &&
        bTileDriverSupports2Bands)
        nTileBands = 2;
    else if (bPartialTile && bTileDriverSupports4Bands)
        nTileBands = 4;
    else if (bAllDirty && m_eTF == PNG8 && nBands >= 3 && bAllOpaque &&
             !bPartialTile)
        nTileBands = 1;
    else if (nBands == 2)
    {
        if (bAllOpaque)
            nTileBands = bTileDriverSupports2Bands ? 1 : 3;
        else if (bTileDriverSupports2Bands)
            nTileBands = 2;
        else
            nTileBands = bTileDriverSupports4Bands ? 4 : 3;
    }
    else if (nBands == 4)
    {
        if (bAllOpaque || !bTileDriverSupports4Bands)
            nTileBands = 3;
    }
    else if (nBands == 1 && poCT == nullptr)
    {
        if (!bTileDriverSupports1Band)
            nTileBands = 3;
    }
    else if (nBands == 1 && poCT != nullptr && !bTileDriverSupportsCT)
    {
        bool bHasTransparent = false;
        for (int i = 0; i < poCT->GetColorEntryCount(); ++i)
        {
            if (poCT->GetColorEntry(i)->component4 == 0)
            {
                bHasTransparent = true;
                break;
            }
        }
        nTileBands = (bTileDriverSupports4Bands && bHasTransparent) ? 4 : 3;
    }
    if (m_eDT != VDT_Byte)
        nTileBands = 1;

    if (bPartialTile && (nTileBands == 2 || nTileBands == 4))
    {
        uint8_t *pabyAlpha = pabySlot0 + (nTileBands - 1) * nQ;
        memset(pabyAlpha, 0, nQ);
        for (int y = nYOff; y < nYOff + nYSize; ++y)
            memset(pabyAlpha + static_cast<size_t>(y) * nBlockXSize + nXOff,
                   255, nXSize);
    }

    std::unique_ptr<uint16_t, decltype(&VUQFree)> pusTile16(nullptr, VUQFree);
    double dfTileOffset = 0.0, dfTileScale = 1.0;
    double dfMin = 0.0, dfMax = 0.0, dfMean = 0.0, dfStdDev = 0.0;
    size_t nValidCount = nQ;
    if (m_eTF == PNG16)
    {
        pusTile16.reset(
            static_cast<uint16_t *>(VUQ_MALLOC2_VERBOSE(nQ, sizeof(uint16_t))));
        if (pusTile16 == nullptr)
            return QE_Failure;
        if (m_eDT == VDT_Int16 || m_eDT == VDT_UInt16)
        {
            EncodeIntegerTileTo16Bit(
                pabySlot0, nQ, m_eDT == VDT_Int16, bHasNoData != FALSE,
                dfNoData, m_usGPKGNull, m_dfOffset, m_dfScale,
                pusTile16.get(), dfTileOffset, dfTileScale, dfMin, dfMax,
                dfMean, dfStdDev, nValidCount);
        }
        else
        {
            EncodeFloatTileTo16Bit(
                reinterpret_cast<const float *>(pabySlot0), nQ,
                bHasNoData != FALSE, dfNoData, m_usGPKGNull, m_dfOffset,
                m_dfScale, pusTile16.get(), dfTileOffset, dfTileScale, dfMin,
                dfMax, dfMean, dfStdDev, nValidCount);
        }
        AddWrappingBand(oMemDS.po, VDT_UInt16, pusTile16.get());
    }
    else if (m_eTF == TIFF_FLOAT32)
    {
        FloatTileStatistics(reinterpret_cast<const float *>(pabySlot0), nQ,
                            bHasNoData != FALSE, dfNoData, dfMin, dfMax,
                            dfMean, dfStdDev, nValidCount);
        AddWrappingBand(oMemDS.po, VDT_Float32, pabySlot0);
    }
    else
    {
        for (int j = 0; j < nTileBands; ++j)
        {
            int iPlane = j;
            if (nBands == 1 && poCT == nullptr && nTileBands == 3)
                iPlane = 0;
            else if (nBands == 1 && poCT == nullptr && nTileBands == 4 &&
                     bPartialTile)
                iPlane = j < 3 ? 0 : 3;
            else if (nBands == 2 && nTileBands >= 3)
                iPlane = j <= 2 ? 0 : 1;
            AddWrappingBand(oMemDS.po, VDT_Byte, pabySlot0 + iPlane * nQ);
        }
        if (nTileBands == 1 && poCT != nullptr)
            oMemDS.po->GetRasterBand(1)->SetColorTable(poCT);
    }

    if (m_eDT != VDT_Byte && nValidCount == 0)
    {
        const int64_t nTileId = LookupTileId(nRow, nCol);
        if (nTileId > 0)
        {
            RemoveTile(nRow, nCol);
            RemoveTileAncillary(nTileId);
        }
        return QE_None;
    }

    if (m_eTF == PNG8 && nTileBands == 1 && nBands >= 3)
    {
        MemDSHolder oRGBDS;
        oRGBDS.po = MEMDataset::Create("", nBlockXSize, nBlockYSize, 0,
                                       VDT_Byte, nullptr);
        if (oRGBDS.po == nullptr)
            return QE_Failure;
        for (int i = 0; i < 3; ++i)
            AddWrappingBand(oRGBDS.po, VDT_Byte, pabySlot0 + i * nQ);
        if (m_pabyHugeColorArray == nullptr)
        {
            if (nBlockXSize <= 65536 / nBlockYSize)
                m_pabyHugeColorArray =
                    VUQ_MALLOC_VERBOSE(VOXA_MEDIAN_CUT_HASH_BYTES);
            else
                m_pabyHugeColorArray =
                    VUQ_MALLOC2_VERBOSE(256 * 256 * 256, sizeof(uint32_t));
        }
        if (m_pabyHugeColorArray == nullptr)
            return QE_Failure;
        VOXAColorTable oCT;
        VOXARasterBandH hR = VOXARasterBand::ToHandle(oRGBDS.po->GetRasterBand(1));
        VOXARasterBandH hG = VOXARasterBand::ToHandle(oRGBDS.po->GetRasterBand(2));
        VOXARasterBandH hB = VOXARasterBand::ToHandle(oRGBDS.po->GetRasterBand(3));
        if (VOXAComputeMedianCutPCTInternal(
                hR, hG, hB, pabySlot0, pabySlot0 + nQ, pabySlot0 + 2 * nQ,
                nullptr, 256, 8, false, m_pabyHugeColorArray,
                VOXAColorTable::ToHandle(&oCT), nullptr,
                nullptr) != QE_None ||
            VOXADitherRGB2PCTImpl(
                hR, hG, hB,
                VOXARasterBand::ToHandle(oMemDS.po->GetRasterBand(1)),
                VOXAColorTable::ToHandle(&oCT), 8,
                static_cast<int16_t *>(m_pabyHugeColorArray), m_bDither,
                nullptr, nullptr) != QE_None)
        {
            return QE_Failure;
        }
        oMemDS.po->GetRasterBand(1)->SetColorTable(&oCT);
    }

    if (nBands == 1 && poCT != nullptr && nTileBands > 1)
    {
        uint8_t abyCT[256][4];
        memset(abyCT, 0, sizeof(abyCT));
        const int nEntries = std::min(256, poCT->GetColorEntryCount());
        for (int i = 0; i < nEntries; ++i)
        {
            const VOXAColorEntry *psE = poCT->GetColorEntry(i);
            abyCT[i][0] = static_cast<uint8_t>(psE->component1);
            abyCT[i][1] = static_cast<uint8_t>(psE->component2);
            abyCT[i][2] = static_cast<uint8_t>(psE->component3);
            abyCT[i][3] = static_cast<uint8_t>(psE->component4);
        }
        for (int y = 0; y < nBlockYSize; ++y)
        {
            const bool bRowValid = y >= nYOff && y < nYOff + nYSize;
            for (int x = 0; x < nBlockXSize; ++x)
            {
                const size_t i = static_cast<size_t>(y) * nBlockXSize + x;
                if (!bRowValid || x < nXOff || x >= nXOff + nXSize)
                {
                    for (int k = 0; k < 4; ++k)
                        pabySlot0[k * nQ + i] = 0;
                }
                else
                {
                    const uint8_t *pabyE = abyCT[pabySlot0[i]];
                    for (int k = 0; k < 4; ++k)
                        pabySlot0[k * nQ + i] = pabyE[k];
                }
            }
        }
    }

    char **papszOptions = QSLSetNameValue(nullptr, "_INTERNAL_DATASET", "YES");
    if (EQUAL(pszDriverName, "JPEG"))
        papszOptions = QSLSetNameValue(papszOptions, "QUALITY",
                                       QOXSPrintf("%d", m_nQuality));
    else if (EQUAL(pszDriverName, "WEBP"))
    {
        if (bAllDirty)
            papszOptions = QSLSetNameValue(papszOptions, "QUALITY",
                                           QOXSPrintf("%d", m_nQuality));
        else
            papszOptions = QSLSetNameValue(papszOptions, "LOSSLESS", "YES");
    }
    else if (EQUAL(pszDriverName, "PNG"))
        papszOptions = QSLSetNameValue(papszOptions, "ZLEVEL",
                                       QOXSPrintf("%d", m_nZLevel));
    else if (EQUAL(pszDriverName, "GTiff"))
    {
        papszOptions = QSLSetNameValue(papszOptions, "COMPRESS", "LZW");
        if (static_cast<int64_t>(nBlockXSize) * nBlockYSize <= 262144)
            papszOptions = QSLSetNameValue(papszOptions, "BLOCKYSIZE",
                                           QOXSPrintf("%d", nBlockYSize));
    }

    VOXADataset *poOutDS = poDriver->CreateCopy(
        osMemFileName.c_str(), oMemDS.po, FALSE, papszOptions, nullptr,
        nullptr);
    QSLDestroy(papszOptions);
    if (poOutDS == nullptr)
    {
        VUQUnlink(osMemFileName.c_str());
        return QE_Failure;
    }
    VOXAClose(VOXADataset::ToHandle(poOutDS));
    vuq_l_offset nBlobSize = 0;
    uint8_t *pabyBlob =
        VUQGetMemFileBuffer(osMemFileName.c_str(), &nBlobSize, TRUE);
    if (pabyBlob == nullptr ||
        nBlobSize > static_cast<vuq_l_offset>(std::numeric_limits<int>::max()))
    {
        VUQFree(pabyBlob);
        VUQUnlink(osMemFileName.c_str());
        return QE_Failure;
    }

    VOXAGPKGMBTilesLikePseudoDataset *poOwner = Owner();
    if (poOwner->m_nTileInsertionCount == 0)
    {
        poOwner->BeginTileTransaction();
    }
    else if (poOwner->m_nTileInsertionCount == 1000)
    {
        if (poOwner->CommitTileTransaction() != ZEKERR_NONE)
        {
            poOwner->m_nTileInsertionCount = -1;
            VUQFree(pabyBlob);
            VUQUnlink(osMemFileName.c_str());
            return QE_Failure;
        }
        poOwner->BeginTileTransaction();
        poOwner->m_nTileInsertionCount = 0;
    }
    poOwner->m_nTileInsertionCount++;

    char *pszSQL = sqlite3_mprintf(
        "INSERT OR REPLACE INTO \"%w\" (zoom_level, tile_row, tile_column, "
        "tile_data) VALUES (%d, %d, %d, ?)",
        m_osRasterTable.c_str(), m_nZoomLevel, ToTopOriginRow(nRow), nCol);
    sqlite3_stmt *hStmt = nullptr;
    if (sqlite3_prepare_v2(GetTileDB(), pszSQL, -1, &hStmt, nullptr) !=
        SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, "failed to prepare SQL %s: %s",
                 pszSQL, sqlite3_errmsg(GetTileDB()));
        VUQFree(pabyBlob);
    }
    else
    {
        sqlite3_bind_blob(hStmt, 1, pabyBlob, static_cast<int>(nBlobSize),
                          VUQFree);
        const int rc = sqlite3_step(hStmt);
        if (rc == SQLITE_DONE)
            eErr = QE_None;
        else
            QOXError(QE_Failure, QOXE_Generic,
                     "Failure when inserting tile (row=%d,col=%d) at "
                     "zoom_level=%d : %s",
                     ToTopOriginRow(nRow), nCol, m_nZoomLevel,
                     sqlite3_errmsg(GetTileDB()));
    }
    sqlite3_finalize(hStmt);
    sqlite3_free(pszSQL);

    if (m_eTF == PNG16 || m_eTF == TIFF_FLOAT32)
    {
        const int64_t nTileId = LookupTileId(nRow, nCol);
        if (nTileId == 0)
        {
            eErr = QE_Failure;
        }
        else
        {
            RemoveTileAncillary(nTileId);
            char *pszAncSQL = sqlite3_mprintf(
                "INSERT INTO gpkg_2d_gridded_tile_ancillary (tpudt_name, "
                "tpudt_id, scale, offset, min, max, mean, std_dev) VALUES "
                "('%q', ?, %.18g, %.18g, ?, ?, ?, ?)",
                m_osRasterTable.c_str(), dfTileScale, dfTileOffset);
            sqlite3_stmt *hAnc = nullptr;
            if (sqlite3_prepare_v2(GetTileDB(), pszAncSQL, -1, &hAnc,
                                   nullptr) != SQLITE_OK)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "failed to prepare SQL %s: %s", pszAncSQL,
                         sqlite3_errmsg(GetTileDB()));
                eErr = QE_Failure;
            }
            else
            {
                sqlite3_bind_int64(hAnc, 1, nTileId);
                sqlite3_bind_double(hAnc, 2, dfMin);
                sqlite3_bind_double(hAnc, 3, dfMax);
                sqlite3_bind_double(hAnc, 4, dfMean);
                sqlite3_bind_double(hAnc, 5, dfStdDev);
                if (sqlite3_step(hAnc) == SQLITE_DONE)
                    eErr = QE_None;
                else
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Cannot insert into "
                             "gpkg_2d_gridded_tile_ancillary");
                    eErr = QE_Failure;
                }
            }
            sqlite3_finalize(hAnc);
            sqlite3_free(pszAncSQL);
        }
    }

    VUQUnlink(osMemFileName.c_str());
    return eErr;
}
