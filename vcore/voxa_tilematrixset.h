/*
 * voxa_tilematrixset.h: tiling schemes (a CRS, a bounding box and zoom
 * levels of tile matrices) as the OGC two-dimensional tile matrix set
 * standard describes them.
 */
#ifndef VOXA_TILEMATRIXSET_H_INCLUDED
#define VOXA_TILEMATRIXSET_H_INCLUDED

#include "qox_port.h"

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace voxa
{

/** One tile matrix set, from a built-in name, an installed definition, a
 * JSON file or JSON text. */
class QOX_DLL TileMatrixSet
{
  public:
    struct QOX_DLL BoundingBox
    {
        std::string mCrs{};
        double mLowerCornerX = std::numeric_limits<double>::quiet_NaN();
        double mLowerCornerY = std::numeric_limits<double>::quiet_NaN();
        double mUpperCornerX = std::numeric_limits<double>::quiet_NaN();
        double mUpperCornerY = std::numeric_limits<double>::quiet_NaN();
    };

    struct QOX_DLL TileMatrix
    {
        std::string mId{};
        double mScaleDenominator = std::numeric_limits<double>::quiet_NaN();
        /** CRS units per pixel. */
        double mResX = std::numeric_limits<double>::quiet_NaN();
        double mResY = std::numeric_limits<double>::quiet_NaN();
        double mTopLeftX = std::numeric_limits<double>::quiet_NaN();
        double mTopLeftY = std::numeric_limits<double>::quiet_NaN();
        int mTileWidth = 0;
        int mTileHeight = 0;
        int mMatrixWidth = 0;
        int mMatrixHeight = 0;

        /** A band of rows in which mCoalesce neighbouring tiles form one. */
        struct QOX_DLL VariableMatrixWidth
        {
            int mCoalesce = 0;
            int mMinTileRow = 0;
            int mMaxTileRow = 0;
        };
        std::vector<VariableMatrixWidth> mVariableMatrixWidthList{};
    };

    TileMatrixSet(const TileMatrixSet &) = default;
    TileMatrixSet &operator=(const TileMatrixSet &) = default;
    TileMatrixSet(TileMatrixSet &&) = default;
    TileMatrixSet &operator=(TileMatrixSet &&) = default;

    const std::string &identifier() const
    {
        return mIdentifier;
    }
    const std::string &title() const
    {
        return mTitle;
    }
    const std::string &abstract() const
    {
        return mAbstract;
    }
    const BoundingBox &bbox() const
    {
        return mBbox;
    }
    const std::string &crs() const
    {
        return mCrs;
    }
    const std::string &wellKnownScaleSet() const
    {
        return mWellKnownScaleSet;
    }
    const std::vector<TileMatrix> &tileMatrixList() const
    {
        return mTileMatrixList;
    }

    /** The set named or given by the text, or null after a reported
     * failure. */
    static std::unique_ptr<TileMatrixSet> parse(const char *fileOrDef);

    /** Names accepted by parse() without a path: the built-in sets and the
     * installed definition files. */
    static std::set<std::string> listPredefinedTileMatrixSets();

    bool haveAllLevelsSameTopLeft() const;
    bool haveAllLevelsSameTileSize() const;
    bool hasOnlyPowerOfTwoVaryingScales() const;
    bool hasVariableMatrixWidth() const;

  private:
    TileMatrixSet() = default;

    std::string mIdentifier{};
    std::string mTitle{};
    std::string mAbstract{};
    BoundingBox mBbox{};
    std::string mCrs{};
    std::string mWellKnownScaleSet{};
    std::vector<TileMatrix> mTileMatrixList{};
};

}  // namespace voxa

#endif /* VOXA_TILEMATRIXSET_H_INCLUDED */
