// The GeoTIFF benchmarks' input files, written by libtiff over the file
// layer so that the driver under measure plays no part in making them.
#ifndef VOXA_BENCH_TIFF_H_INCLUDED
#define VOXA_BENCH_TIFF_H_INCLUDED

#include "qox_vuq.h"

#include "gtiff/vuqtiff.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace voxabench
{

/** Writes a square single-band 8-bit tiled TIFF of nSize x nSize pixels in
 * tiles of nTile x nTile with the given libtiff compression; fnFillTile
 * fills each tile (tile column, tile row, tile buffer), tiles going in
 * row-major order. */
inline void WriteTiledByteTiff(
    const std::string &osName, int nSize, int nTile, uint16_t nCompression,
    const std::function<void(int nTileX, int nTileY,
                             std::vector<uint8_t> &abyTile)> &fnFillTile)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb+");
    TIFF *hTIFF = VUQ_TIFFOpen(osName.c_str(), "w", fp);
    TIFFSetField(hTIFF, TIFFTAG_IMAGEWIDTH, nSize);
    TIFFSetField(hTIFF, TIFFTAG_IMAGELENGTH, nSize);
    TIFFSetField(hTIFF, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(hTIFF, TIFFTAG_TILEWIDTH, nTile);
    TIFFSetField(hTIFF, TIFFTAG_TILELENGTH, nTile);
    TIFFSetField(hTIFF, TIFFTAG_COMPRESSION, nCompression);
    TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    std::vector<uint8_t> abyTile(static_cast<size_t>(nTile) * nTile);
    const int nTilesPerRow = (nSize + nTile - 1) / nTile;
    for (int ty = 0; ty < nTilesPerRow; ++ty)
    {
        for (int tx = 0; tx < nTilesPerRow; ++tx)
        {
            fnFillTile(tx, ty, abyTile);
            TIFFWriteEncodedTile(hTIFF, ty * nTilesPerRow + tx,
                                 abyTile.data(), abyTile.size());
        }
    }
    TIFFClose(hTIFF);
    VUQFCloseL(fp);
}

}  // namespace voxabench

#endif /* VOXA_BENCH_TIFF_H_INCLUDED */
