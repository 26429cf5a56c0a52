/*
 * gpkgmbtilesband.cpp: the band properties of the tiled raster base that
 * come from the tile store rather than from a header: the palette found by
 * opening a stored tile, the colour interpretation that follows from the
 * band count, and the setters that record them.
 */
#include "gpkgmbtilescommon.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_colortable.h"

#include <string>

VOXAColorInterp VOXAGPKGMBTilesLikeRasterBand::GetColorInterpretation()
{
    if (eDataType != VDT_Byte)
        return VCI_Undefined;
    const int nBands = m_poTPD->GetTileBandCount();
    if (nBands == 1)
        return GetColorTable() ? VCI_PaletteIndex : VCI_GrayIndex;
    if (nBands == 2)
        return nBand == 1 ? VCI_GrayIndex : VCI_AlphaBand;
    switch (nBand)
    {
        case 1:
            return VCI_RedBand;
        case 2:
            return VCI_GreenBand;
        case 3:
            return VCI_BlueBand;
        default:
            return VCI_AlphaBand;
    }
}

VOXAColorTable *VOXAGPKGMBTilesLikeRasterBand::GetColorTable()
{
    VOXAGPKGMBTilesLikePseudoDataset *poTPD = m_poTPD;
    if (poTPD->GetTileBandCount() != 1)
        return nullptr;
    if (poTPD->m_bTriedEstablishingCT)
        return poTPD->m_poCT;
    poTPD->m_bTriedEstablishingCT = true;

    if (poTPD->m_poParentDS != nullptr)
    {
        VOXARasterBand *poParentBand = poTPD->m_poParentDS->GetTileBand(1);
        VOXAColorTable *poParentCT =
            poParentBand ? poParentBand->GetColorTable() : nullptr;
        poTPD->m_poCT = poParentCT ? poParentCT->Clone() : nullptr;
        return poTPD->m_poCT;
    }

    for (int i = 0; i < 2; ++i)
    {
        char *pszSQL;
        if (i == 0)
        {
            pszSQL = sqlite3_mprintf(
                "SELECT tile_data FROM \"%w\" WHERE zoom_level = %d LIMIT 1",
                poTPD->m_osRasterTable.c_str(), poTPD->m_nZoomLevel);
        }
        else
        {
            const int nCol =
                nRasterXSize / 2 / nBlockXSize + poTPD->m_nShiftXTiles;
            const int nRow = poTPD->ToTopOriginRow(
                nRasterYSize / 2 / nBlockYSize + poTPD->m_nShiftYTiles);
            pszSQL = sqlite3_mprintf(
                "SELECT tile_data FROM \"%w\" WHERE zoom_level = %d AND "
                "tile_column = %d AND tile_row = %d",
                poTPD->m_osRasterTable.c_str(), poTPD->m_nZoomLevel, nCol,
                nRow);
        }
        sqlite3_stmt *hStmt = nullptr;
        const int rc = sqlite3_prepare_v2(poTPD->GetTileDB(), pszSQL, -1,
                                          &hStmt, nullptr);
        sqlite3_free(pszSQL);
        if (rc != SQLITE_OK)
        {
            sqlite3_finalize(hStmt);
            break;
        }
        bool bTryNext = false;
        if (sqlite3_step(hStmt) == SQLITE_ROW &&
            sqlite3_column_type(hStmt, 0) == SQLITE_BLOB)
        {
            const int nBytes = sqlite3_column_bytes(hStmt, 0);
            unsigned char *pabyRawData = static_cast<unsigned char *>(
                const_cast<void *>(sqlite3_column_blob(hStmt, 0)));
            const std::string osMemFileName(
                QOXSPrintf("/vuqmem/gpkg_read_tile_%p", this));
            VUQLFILE *fp = VUQFileFromMemBuffer(osMemFileName.c_str(),
                                                pabyRawData, nBytes, FALSE);
            if (fp)
                VUQFCloseL(fp);
            const char *const apszDrivers[] = {"PNG", nullptr};
            VOXADatasetH hDSTile =
                VOXAOpenEx(osMemFileName.c_str(),
                           VOXA_OF_RASTER | VOXA_OF_INTERNAL, apszDrivers,
                           nullptr, nullptr);
            if (hDSTile != nullptr)
            {
                VOXADataset *poDSTile = VOXADataset::FromHandle(hDSTile);
                if (poDSTile->GetRasterCount() == 1)
                {
                    VOXAColorTable *poTileCT =
                        poDSTile->GetRasterBand(1)->GetColorTable();
                    delete poTPD->m_poCT;
                    poTPD->m_poCT = poTileCT ? poTileCT->Clone() : nullptr;
                }
                else
                {
                    bTryNext = true;
                }
                VOXAClose(hDSTile);
            }
            else
            {
                bTryNext = true;
            }
            VUQUnlink(osMemFileName.c_str());
        }
        sqlite3_finalize(hStmt);
        if (!bTryNext)
            break;
    }
    return poTPD->m_poCT;
}

QOXErr VOXAGPKGMBTilesLikeRasterBand::SetColorTable(VOXAColorTable *poCT)
{
    if (eDataType != VDT_Byte)
        return QE_Failure;
    VOXAGPKGMBTilesLikePseudoDataset *poTPD = m_poTPD;
    if (poTPD->GetTileBandCount() != 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetColorTable() only supported for a single band dataset");
        return QE_Failure;
    }
    if (!poTPD->m_bNew || poTPD->m_bTriedEstablishingCT)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetColorTable() only supported on a newly created dataset");
        return QE_Failure;
    }
    poTPD->m_bTriedEstablishingCT = true;
    delete poTPD->m_poCT;
    poTPD->m_poCT = poCT ? poCT->Clone() : nullptr;
    return QE_None;
}

QOXErr VOXAGPKGMBTilesLikeRasterBand::SetColorInterpretation(
    VOXAColorInterp eInterp)
{
    const int nBands = m_poTPD->GetTileBandCount();
    if (eInterp == VCI_Undefined)
        return QE_None;
    if (nBands == 1 && (eInterp == VCI_GrayIndex || eInterp == VCI_PaletteIndex))
        return QE_None;
    if (nBands == 2 && ((nBand == 1 && eInterp == VCI_GrayIndex) ||
                        (nBand == 2 && eInterp == VCI_AlphaBand)))
        return QE_None;
    if (nBands >= 3 && eInterp == static_cast<VOXAColorInterp>(
                                      static_cast<int>(VCI_RedBand) + nBand - 1))
        return QE_None;
    QOXError(QE_Warning, QOXE_Unsupported,
             "%s color interpretation not supported. Will be ignored",
             VOXAGetColorInterpretationName(eInterp));
    return QE_Warning;
}
