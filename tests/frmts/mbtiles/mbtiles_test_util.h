// MBTiles fixtures made with Python's sqlite3 and Pillow, independently of
// the library: tiles of every image mode in a "tiles" table or in a view
// over deduplicated tables, rows numbered from the bottom, and the mosaic of
// each zoom level decoded by Pillow and assembled with numpy as RGBA planes,
// which the tests compare with what the driver reads.
#ifndef MBTILES_TEST_UTIL_H_INCLUDED
#define MBTILES_TEST_UTIL_H_INCLUDED

#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mbtilestest
{

/* What one fixture holds. Rows are given top-origin (row 0 at the north);
 * the maker stores 2^z - 1 - row. */
struct MBTilesSpec
{
    std::string osMode = "RGBA";  // L, LA, RGB, RGBA, P, PT (palette with a
                                  // transparent entry 0)
    std::string osFormat = "png";  // png or jpg
    int nZoom = 3;
    int nCol0 = 2, nCol1 = 4;  // tile columns at nZoom
    int nRow0 = 1, nRow1 = 3;  // tile rows at nZoom, top-origin
    int nTileSize = 256;
    bool bView = false;           // "tiles" as a view over map/images
    bool bLowerZoom = true;       // also the tiles of nZoom - 1 (overview)
    bool bMinMaxZoom = true;      // minzoom/maxzoom metadata rows
    std::string osBounds{};       // "bounds" metadata value, or none
    std::string osMissing{};      // "c,r;c,r" tiles left out at nZoom
    std::string osExtraMetadata{};  // python list of (name, value) tuples
    int nSeed = 1;
};

/* The Python maker: builds the file and, for each zoom level, writes the
 * RGBA mosaic of its tiles (band planes, rows from the north) to
 * <path>.z<zoom>.raw and prints "z col0 row0 ncols nrows" per level. */
inline std::string MakerScript(const MBTilesSpec &s, const std::string &osPath)
{
    std::ostringstream os;
    os << "import sqlite3, io, os, sys\n"
          "import numpy as np\n"
          "from PIL import Image\n"
          "path = '"
       << osPath
       << "'\n"
          "mode = '"
       << s.osMode << "'\nfmt = '" << s.osFormat << "'\nZ = " << s.nZoom
       << "\nC0, C1, R0, R1 = " << s.nCol0 << ", " << s.nCol1 << ", "
       << s.nRow0 << ", " << s.nRow1 << "\nTS = " << s.nTileSize
       << "\nview = " << (s.bView ? "True" : "False")
       << "\nlower = " << (s.bLowerZoom ? "True" : "False")
       << "\nminmax = " << (s.bMinMaxZoom ? "True" : "False")
       << "\nbounds = '" << s.osBounds << "'\nmissing = set()\n"
       << "for t in '" << s.osMissing
       << "'.split(';'):\n"
          "    if t: c, r = t.split(','); missing.add((int(c), int(r)))\n"
          "extra = ["
       << s.osExtraMetadata << "]\nrng = np.random.default_rng(" << s.nSeed
       << ")\n"
          R"PY(
if os.path.exists(path): os.remove(path)
db = sqlite3.connect(path)
db.execute('CREATE TABLE metadata (name TEXT, value TEXT)')
md = [('name', 'test'), ('format', fmt)]
if minmax:
    md += [('minzoom', str(Z - 1 if lower else Z)), ('maxzoom', str(Z))]
if bounds:
    md.append(('bounds', bounds))
md += extra
db.executemany('INSERT INTO metadata VALUES (?, ?)', md)
if view:
    db.execute('CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_id TEXT)')
    db.execute('CREATE TABLE images (tile_id TEXT, tile_data BLOB)')
    db.execute('CREATE VIEW tiles AS SELECT map.zoom_level AS zoom_level, map.tile_column AS tile_column, map.tile_row AS tile_row, images.tile_data AS tile_data FROM map JOIN images ON images.tile_id = map.tile_id')
else:
    db.execute('CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)')
    db.execute('CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)')

palette = []
for i in range(256):
    palette += [(i * 37) % 256, (i * 91) % 256, (i * 53) % 256]

def make_tile():
    # blocky content so that JPEG stays close and PNG stays small
    small = rng.integers(0, 256, size=(TS // 16, TS // 16, 4), dtype=np.uint8)
    arr = np.kron(small, np.ones((16, 16, 1), dtype=np.uint8))
    if mode == 'L':
        im = Image.fromarray(arr[:, :, 0], 'L')
    elif mode == 'LA':
        im = Image.fromarray(arr[:, :, :2], 'LA')
    elif mode == 'RGB':
        im = Image.fromarray(arr[:, :, :3], 'RGB')
    elif mode == 'RGBA':
        im = Image.fromarray(arr, 'RGBA')
    else:
        im = Image.fromarray(arr[:, :, 0] % 16, 'P')
        im.putpalette(palette)
        if mode == 'PT':
            im.info['transparency'] = 0
    b = io.BytesIO()
    if fmt == 'jpg':
        im.save(b, 'JPEG', quality=90)
    elif mode == 'PT':
        im.save(b, 'PNG', transparency=0)
    else:
        im.save(b, 'PNG')
    return b.getvalue()

def decode(data):
    im = Image.open(io.BytesIO(data))
    if im.mode == 'P':
        im = im.convert('RGBA')
    a = np.asarray(im)
    if im.mode == 'L':
        return np.dstack([a, a, a, np.full(a.shape, 255, np.uint8)])
    if im.mode == 'LA':
        return np.dstack([a[:, :, 0], a[:, :, 0], a[:, :, 0], a[:, :, 1]])
    if im.mode == 'RGB':
        return np.dstack([a, np.full(a.shape[:2], 255, np.uint8)])
    return a

levels = [(Z, C0, C1, R0, R1)]
if lower:
    levels.append((Z - 1, C0 // 2, C1 // 2, R0 // 2, R1 // 2))
seen = {}
for (z, c0, c1, r0, r1) in levels:
    mosaic = np.zeros(((r1 - r0 + 1) * TS, (c1 - c0 + 1) * TS, 4), np.uint8)
    for r in range(r0, r1 + 1):
        for c in range(c0, c1 + 1):
            if z == Z and (c, r) in missing:
                continue
            # a view deduplicates: every third tile repeats an earlier one
            key = (z, c, r)
            if view and (c + r) % 3 == 0 and seen:
                data = list(seen.values())[0]
            else:
                data = make_tile()
            seen[key] = data
            tms = (1 << z) - 1 - r
            if view:
                tid = 'id%d' % (list(seen.values()).index(data))
                db.execute('INSERT INTO map VALUES (?, ?, ?, ?)', (z, c, tms, tid))
                if db.execute('SELECT COUNT(*) FROM images WHERE tile_id = ?', (tid,)).fetchone()[0] == 0:
                    db.execute('INSERT INTO images VALUES (?, ?)', (tid, data))
            else:
                db.execute('INSERT INTO tiles VALUES (?, ?, ?, ?)', (z, c, tms, data))
            mosaic[(r - r0) * TS:(r - r0 + 1) * TS, (c - c0) * TS:(c - c0 + 1) * TS] = decode(data)
    mosaic.transpose(2, 0, 1).tofile(path + '.z%d.raw' % z)
    print(z, c0, r0, c1 - c0 + 1, r1 - r0 + 1)
db.commit()
db.close()
)PY";
    return os.str();
}

/* One level's mosaic: origin tile and RGBA planes. */
struct Mosaic
{
    int nCol0 = 0, nRow0 = 0, nCols = 0, nRows = 0;
    std::vector<uint8_t> abyPlanes{};  // 4 planes of (nRows*TS) x (nCols*TS)
};

/* Builds the fixture; false when the oracle failed. */
inline bool MakeMBTiles(const MBTilesSpec &s, const std::string &osPath,
                        std::map<int, Mosaic> &oMosaics)
{
    std::string osOut;
    if (!voxatest::RunPythonScript(MakerScript(s, osPath), osOut))
    {
        ADD_FAILURE() << osOut;
        return false;
    }
    std::istringstream is(osOut);
    int z, c0, r0, nc, nr;
    while (is >> z >> c0 >> r0 >> nc >> nr)
    {
        Mosaic &m = oMosaics[z];
        m.nCol0 = c0;
        m.nRow0 = r0;
        m.nCols = nc;
        m.nRows = nr;
        const std::string osRaw =
            voxatest::ReadWholeFile(osPath + ".z" + std::to_string(z) + ".raw");
        m.abyPlanes.assign(osRaw.begin(), osRaw.end());
    }
    return !oMosaics.empty();
}

}  // namespace mbtilestest

#endif /* MBTILES_TEST_UTIL_H_INCLUDED */
