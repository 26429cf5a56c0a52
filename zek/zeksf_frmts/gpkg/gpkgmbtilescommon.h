/*
 * gpkgmbtilescommon.h: the tiled raster base shared by the SQLite tile
 * stores (GeoPackage tile tables and MBTiles files). A host dataset derives
 * from VOXAGPKGMBTilesLikePseudoDataset as a second base, sets up one zoom
 * level (table, zoom, matrix size, shifts, data type, tile cache, bands)
 * and answers the ten host operations; the base reads tiles block by block,
 * decodes them through the image drivers over "/vuqmem/" files, encodes
 * written blocks back into tiles and keeps the parts of tiles written
 * across the tile grid in a temporary SQLite database beside the store.
 *
 * Private to the tile-store drivers; not installed.
 */
#ifndef GPKGMBTILESCOMMON_H_INCLUDED
#define GPKGMBTILESCOMMON_H_INCLUDED

#include "voxa_pam.h"
#include "voxa_priv.h"
#include "zek_core.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>

/** How tiles are written; reading accepts any supported image. */
typedef enum
{
    PNG_JPEG = 0,
    PNG = 1,
    PNG8 = 2,
    JPEG = 3,
    WEBP = 4,
    PNG16 = 5,
    TIFF_FLOAT32 = 6
} TileFormat;

/** The TILE_FORMAT option text as a tile format (absent, "PNG_JPEG" and
 * "AUTO" give PNG_JPEG; anything unknown is reported and gives PNG_JPEG). */
TileFormat GPKGMBTilesGetTileFormat(const char *pszTF);

/** Which tile position a cache slot holds (top-origin row). */
struct TileCacheEntry
{
    int nRow = -1;
    int nCol = -1;
    int nIdxWithinTileData = -1;
    bool abBandDirty[4] = {false, false, false, false};
};

/** Index of the entry of the first min(256, count) palette entries nearest
 * to the colour (squared distance, alpha counted when nComponents is 4);
 * the first of equals wins, 0 for an empty palette. */
int NearestColorEntry(const VOXAColorTable *poCT, int c1, int c2, int c3,
                      int c4, int nComponents);

class VOXAGPKGMBTilesLikeRasterBand;

/* ------------------------------------------------------------------------ */
/*      VOXAGPKGMBTilesLikePseudoDataset                                    */
/* ------------------------------------------------------------------------ */

class VOXAGPKGMBTilesLikePseudoDataset
{
    friend class VOXAGPKGMBTilesLikeRasterBand;

  public:
    VOXAGPKGMBTilesLikePseudoDataset();
    virtual ~VOXAGPKGMBTilesLikePseudoDataset();

    VOXAGPKGMBTilesLikePseudoDataset(const VOXAGPKGMBTilesLikePseudoDataset &) =
        delete;
    VOXAGPKGMBTilesLikePseudoDataset &
    operator=(const VOXAGPKGMBTilesLikePseudoDataset &) = delete;

    /* ---- host operations ---- */
    /** Flushes the host's dirty blocks, then its pending tiles. */
    virtual QOXErr FlushCachesWithStatus(bool bAtClosing) = 0;
    virtual int GetTileBandCount() const = 0;
    /** Band from 1, owned by the host. */
    virtual VOXARasterBand *GetTileBand(int nBand) = 0;
    virtual sqlite3 *GetTileDB() = 0;
    virtual bool IsUpdateMode() = 0;
    /** False after reporting why blocks cannot be written now. */
    virtual bool CanWriteTiles() = 0;
    virtual ZEKErrorCode BeginTileTransaction() = 0;
    virtual ZEKErrorCode CommitTileTransaction() = 0;
    /** Owned by the host. */
    virtual const char *GetTileStoreFilename() = 0;
    /** Top-origin row to the table's row and back. */
    virtual int ToTopOriginRow(int nRow) const = 0;

    /* ---- set-up and services ---- */
    void AssignDataType(VOXADataType eDT);
    void AssignCoverageScaling(double dfOffset, double dfScale);

    /** Slot holding the tile's planes, or null on failure. */
    uint8_t *FetchTileAt(int nRow, int nCol);
    /** pabyTileData, or null when the tile query cannot be prepared. */
    uint8_t *LoadStoredTile(int nRow, int nCol, uint8_t *pabyTileData,
                            bool *pbIsLossyFormat = nullptr);
    QOXErr DecodeTileBlob(const char *pszFilename, uint8_t *pabyTileData,
                          double dfTileOffset, double dfTileScale,
                          bool *pbIsLossyFormat = nullptr);
    void ReadTileOffsetScale(int64_t nTileId, double &dfTileOffset,
                             double &dfTileScale);
    void FillWithNoData(void *pDest, size_t nValues);
    void FillTileSlot(uint8_t *pabyTileData);
    void FillTilePlane(void *pDest);

    QOXErr WriteTile();
    QOXErr EncodeAndStoreTile();
    QOXErr FlushPendingTiles();
    bool RemoveTile(int nRow, int nCol);
    void RemoveTileAncillary(int64_t nTileId);
    int64_t LookupTileId(int nRow, int nCol);

    QOXErr StorePartialTileQuadrant(int nRow, int nCol, int nBand, int nX0,
                                    int nY0, int nWidth, int nHeight);
    QOXErr FlushPartialTiles(bool bPartialFlush);
    QOXErr TrimPartialTilesStore();

    static void EncodeIntegerTileTo16Bit(
        const void *pTile, size_t nValues, bool bIsInt16, bool bHasNoData,
        double dfNoData, uint16_t usNull, double dfCoverageOffset,
        double dfCoverageScale, uint16_t *pOut, double &dfTileOffset,
        double &dfTileScale, double &dfMin, double &dfMax, double &dfMean,
        double &dfStdDev, size_t &nValidCount);
    static bool WebPHasAlphaSupport();

    /** Reads a window lying in one tile of an unshifted raster straight
     * from the decoded tile into the caller's buffer, when none of the
     * tile's blocks is cached: true when it answered (eErr holds the
     * result), false when the caller must take the block road. */
    bool TryReadWindowFromTile(int nXOff, int nYOff, int nXSize, int nYSize,
                               void *pData, int nBufXSize, int nBufYSize,
                               VOXADataType eBufType, int nBandCount,
                               const int *panBandMap, int64_t nPixelSpace,
                               int64_t nLineSpace, int64_t nBandSpace,
                               QOXErr &eErr);

    /* Raster size of the level, from band 1. */
    int GetTileRasterXSize();
    int GetTileRasterYSize();

  protected:
    bool m_bNew = false;
    bool m_bHasModifiedTiles = false;
    std::string m_osRasterTable{};
    VOXADataType m_eDT = VDT_Byte;
    int m_nDTSize = 1;
    double m_dfOffset = 0.0;
    double m_dfScale = 1.0;
    double m_dfPrecision = 1.0;
    uint16_t m_usGPKGNull = 0;
    int m_nZoomLevel = -1;
    uint8_t *m_pabyCachedTiles = nullptr;
    TileCacheEntry m_asCachedTilesDesc[4]{};
    int m_nShiftXTiles = 0;
    int m_nShiftXPixelsMod = 0;
    int m_nShiftYTiles = 0;
    int m_nShiftYPixelsMod = 0;
    int m_nTileMatrixWidth = 0;
    int m_nTileMatrixHeight = 0;
    TileFormat m_eTF = PNG_JPEG;
    bool m_bPNGSupports2Bands = true;
    bool m_bPNGSupportsCT = true;
    int m_nZLevel = 6;
    int m_nQuality = 75;
    bool m_bDither = false;
    VOXAColorTable *m_poCT = nullptr;
    bool m_bTriedEstablishingCT = false;
    void *m_pabyHugeColorArray = nullptr;
    std::string m_osWHERE{};
    sqlite3_vfs *m_pMyVFS = nullptr;
    sqlite3 *m_hTempDB = nullptr;
    std::string m_osTempDBFilename{};
    int64_t m_nLastSpaceCheckTimestamp = 0;
    bool m_bForceTempDBCompaction = false;
    int64_t m_nAge = 0;
    int m_nTileInsertionCount = 0;
    VOXAGPKGMBTilesLikePseudoDataset *m_poParentDS = nullptr;
    bool m_bInWriteTile = false;

    VOXAGPKGMBTilesLikePseudoDataset *Owner()
    {
        return m_poParentDS ? m_poParentDS : this;
    }
    /* Tile size, from the block size of band 1. */
    void GetTileSize(int &nW, int &nH);
    /* Bytes of one slot: planes x W x H x S. */
    size_t SlotSize();
    uint8_t *Slot(int i)
    {
        return m_pabyCachedTiles + static_cast<size_t>(i) * SlotSize();
    }
    bool IsShifted() const
    {
        return m_nShiftXPixelsMod != 0 || m_nShiftYPixelsMod != 0;
    }
    /* Closes and deletes the partial-tiles store (owner only). */
    void ClosePartialTilesStore();

  private:
    bool OpenPartialTilesStore();
    /* Fetches and decodes the stored tile (r, c) into pabyDest for the
     * partial flush; false when there is none. */
    bool ReadStoredTileForFlush(int nRow, int nCol, uint8_t *pabyDest);
};

/* ------------------------------------------------------------------------ */
/*      VOXAGPKGMBTilesLikeRasterBand                                       */
/* ------------------------------------------------------------------------ */

class VOXAGPKGMBTilesLikeRasterBand : public VOXAPamRasterBand
{
    friend class VOXAGPKGMBTilesLikePseudoDataset;

  protected:
    VOXAGPKGMBTilesLikePseudoDataset *m_poTPD = nullptr;
    int m_nDTSize = 0;
    bool m_bHasNoData = false;
    double m_dfNoDataValue = 0.0;
    std::string m_osUom{};

  public:
    VOXAGPKGMBTilesLikeRasterBand(VOXAGPKGMBTilesLikePseudoDataset *poTPD,
                                  int nTileWidth, int nTileHeight);
    ~VOXAGPKGMBTilesLikeRasterBand() override;

    VOXAGPKGMBTilesLikeRasterBand(const VOXAGPKGMBTilesLikeRasterBand &) =
        delete;
    VOXAGPKGMBTilesLikeRasterBand &
    operator=(const VOXAGPKGMBTilesLikeRasterBand &) = delete;

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pData) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pData) override;
    QOXErr FlushCache(bool bAtClosing = false) override;

    double GetNoDataValue(int *pbSuccess = nullptr) override;
    const char *GetUnitType() override;
    VOXAColorInterp GetColorInterpretation() override;
    /** Owned by the pseudo-dataset. */
    VOXAColorTable *GetColorTable() override;
    QOXErr SetColorTable(VOXAColorTable *poCT) override;
    QOXErr SetColorInterpretation(VOXAColorInterp eInterp) override;

    /** Sets the nodata value in memory only. */
    void RecordNoDataValue(double dfNoDataValue);
    void SetUnit(const char *pszUom)
    {
        m_osUom = pszUom ? pszUom : "";
    }
};

#endif /* GPKGMBTILESCOMMON_H_INCLUDED */
