/*
 * voxacachedpixelaccessor.h: element access to a raster band through a few
 * cached square tiles, written back when evicted or flushed.
 */
#ifndef VOXACACHEDPIXELACCESSOR_H_INCLUDED
#define VOXACACHEDPIXELACCESSOR_H_INCLUDED

#include "qox_conv.h"
#include "qox_error.h"
#include "voxa_priv.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

template <class Type, int TILE_SIZE, int CACHED_TILE_COUNT = 4>
class VOXACachedPixelAccessor
{
  public:
    explicit VOXACachedPixelAccessor(VOXARasterBand *poBand) : m_poBand(poBand)
    {
    }
    ~VOXACachedPixelAccessor()
    {
        FlushCache();
    }
    VOXACachedPixelAccessor(const VOXACachedPixelAccessor &) = delete;
    VOXACachedPixelAccessor &operator=(const VOXACachedPixelAccessor &) = delete;

    void SetBand(VOXARasterBand *poBand)
    {
        m_poBand = poBand;
    }

    Type Get(int nX, int nY, bool *pbSuccess = nullptr)
    {
        Tile *poTile = Lookup(nX / TILE_SIZE, nY / TILE_SIZE);
        if (poTile == nullptr)
        {
            if (pbSuccess)
                *pbSuccess = false;
            return 0;
        }
        if (pbSuccess)
            *pbSuccess = true;
        return poTile->aData[static_cast<size_t>(nY % TILE_SIZE) * TILE_SIZE +
                             static_cast<size_t>(nX % TILE_SIZE)];
    }

    bool Set(int nX, int nY, Type val)
    {
        Tile *poTile = Lookup(nX / TILE_SIZE, nY / TILE_SIZE);
        if (poTile == nullptr)
            return false;
        poTile->aData[static_cast<size_t>(nY % TILE_SIZE) * TILE_SIZE +
                      static_cast<size_t>(nX % TILE_SIZE)] = val;
        poTile->bModified = true;
        return true;
    }

    /** Writes back the modified tiles and empties every slot. */
    bool FlushCache()
    {
        bool bRet = true;
        for (int i = 0; i < m_nCachedTileCount; ++i)
        {
            Tile &oTile = m_aTiles[static_cast<size_t>(i)];
            if (oTile.bModified)
            {
                if (!IOTile(oTile, VF_Write))
                    bRet = false;
                oTile.bModified = false;
            }
            oTile.nCol = -1;
            oTile.nRow = -1;
        }
        return bRet;
    }

    /** Forgets pending writes. */
    void ResetModifiedFlag()
    {
        for (auto &oTile : m_aTiles)
            oTile.bModified = false;
    }

    /** Number of slots in use (for tests). */
    int GetCachedTileCount() const
    {
        return m_nCachedTileCount;
    }
    /** Tile position of a slot (for tests). */
    void GetSlot(int i, int &nCol, int &nRow) const
    {
        nCol = m_aTiles[static_cast<size_t>(i)].nCol;
        nRow = m_aTiles[static_cast<size_t>(i)].nRow;
    }

  private:
    struct Tile
    {
        std::vector<Type> aData{};
        int nCol = -1;
        int nRow = -1;
        bool bModified = false;
    };

    VOXARasterBand *m_poBand = nullptr;
    int m_nCachedTileCount = 0;
    std::array<Tile, CACHED_TILE_COUNT> m_aTiles{};

    bool IOTile(Tile &oTile, VOXARWFlag eRWFlag)
    {
        const int nXOff = oTile.nCol * TILE_SIZE;
        const int nYOff = oTile.nRow * TILE_SIZE;
        const int nReqXSize =
            std::min(m_poBand->GetXSize() - nXOff, TILE_SIZE);
        const int nReqYSize =
            std::min(m_poBand->GetYSize() - nYOff, TILE_SIZE);
        const VOXADataType eDT =
            std::is_same<Type, float>::value ? VDT_Float32 : VDT_Float64;
        return m_poBand->RasterIO(
                   eRWFlag, nXOff, nYOff, nReqXSize, nReqYSize,
                   oTile.aData.data(), nReqXSize, nReqYSize, eDT,
                   sizeof(Type),
                   static_cast<int64_t>(sizeof(Type)) * TILE_SIZE,
                   nullptr) == QE_None;
    }

    Tile *Lookup(int nTileX, int nTileY)
    {
        if (m_aTiles[0].nCol == nTileX && m_aTiles[0].nRow == nTileY)
            return &m_aTiles[0];
        for (int i = 1; i < m_nCachedTileCount; ++i)
        {
            if (m_aTiles[static_cast<size_t>(i)].nCol == nTileX &&
                m_aTiles[static_cast<size_t>(i)].nRow == nTileY)
            {
                std::swap(m_aTiles[0], m_aTiles[static_cast<size_t>(i)]);
                return &m_aTiles[0];
            }
        }
        if (m_nCachedTileCount == CACHED_TILE_COUNT)
        {
            Tile &oLast = m_aTiles[CACHED_TILE_COUNT - 1];
            if (oLast.bModified)
            {
                if (!IOTile(oLast, VF_Write))
                    return nullptr;
                oLast.bModified = false;
            }
            std::swap(m_aTiles[0], m_aTiles[CACHED_TILE_COUNT - 1]);
        }
        else
        {
            if (m_nCachedTileCount > 0)
                std::swap(m_aTiles[0],
                          m_aTiles[static_cast<size_t>(m_nCachedTileCount)]);
            try
            {
                m_aTiles[0].aData.resize(static_cast<size_t>(TILE_SIZE) *
                                         TILE_SIZE);
            }
            catch (const std::bad_alloc &)
            {
                QOXError(QE_Failure, QOXE_NoMemory,
                         "Out of memory allocating a tile");
                return nullptr;
            }
            m_nCachedTileCount++;
        }
        m_aTiles[0].nCol = nTileX;
        m_aTiles[0].nRow = nTileY;
        m_aTiles[0].bModified = false;
        if (!IOTile(m_aTiles[0], VF_Read))
        {
            m_aTiles[0].nCol = -1;
            m_aTiles[0].nRow = -1;
            return nullptr;
        }
        return &m_aTiles[0];
    }
};

#endif /* VOXACACHEDPIXELACCESSOR_H_INCLUDED */
