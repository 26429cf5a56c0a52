// Helpers of the GeoPackage raster tests: a Python maker of tile pyramids
// and gridded coverages over its own sqlite3 module, Pillow and tifffile
// (independent of the library), a reader that assembles the stored tiles of
// a zoom level with numpy, and raster reads through the library.
#ifndef GPKG_RASTER_HELPERS_H_INCLUDED
#define GPKG_RASTER_HELPERS_H_INCLUDED

#include "gpkg_test_helpers.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace gpkgtest
{

/* Python: rcore() adds the tile matrix tables to core(); pyramid() declares
 * a tile table with its contents, tile matrix set and tile matrix rows;
 * put() stores one tile; png()/tif32() encode arrays with Pillow and
 * tifffile; coverage() describes a gridded coverage; mosaic() assembles
 * the stored tiles of a level into one array (RGBA planes for Byte
 * tiles, values with the per-tile and coverage scaling for coverages). */
inline const char *RasterMakerPython()
{
    return R"PY(
import io
import numpy as np
from PIL import Image
try:
    import tifffile
except ImportError:
    tifffile = None

def rcore(con, **kw):
    core(con, **kw)
    con.execute('CREATE TABLE gpkg_tile_matrix_set (table_name TEXT NOT NULL PRIMARY KEY,'
                ' srs_id INTEGER NOT NULL, min_x DOUBLE NOT NULL, min_y DOUBLE NOT NULL,'
                ' max_x DOUBLE NOT NULL, max_y DOUBLE NOT NULL)')
    con.execute('CREATE TABLE gpkg_tile_matrix (table_name TEXT NOT NULL, zoom_level INTEGER'
                ' NOT NULL, matrix_width INTEGER NOT NULL, matrix_height INTEGER NOT NULL,'
                ' tile_width INTEGER NOT NULL, tile_height INTEGER NOT NULL, pixel_x_size'
                ' DOUBLE NOT NULL, pixel_y_size DOUBLE NOT NULL,'
                ' CONSTRAINT pk_ttm PRIMARY KEY (table_name, zoom_level))')

def pyramid(con, name, tms, levels, contents=None, srs_id=4326,
            data_type='tiles', identifier=None, description=None):
    """levels: list of (zoom, matrix_w, matrix_h, tile_w, tile_h, px, py)."""
    con.execute('CREATE TABLE "%s" (id INTEGER PRIMARY KEY AUTOINCREMENT, zoom_level INTEGER'
                ' NOT NULL, tile_column INTEGER NOT NULL, tile_row INTEGER NOT NULL, tile_data'
                ' BLOB NOT NULL, UNIQUE (zoom_level, tile_column, tile_row))' % name)
    c = contents or (None, None, None, None)
    con.execute('INSERT INTO gpkg_contents (table_name, data_type, identifier, description,'
                ' min_x, min_y, max_x, max_y, srs_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
                (name, data_type, identifier or name, description or '', *c, srs_id))
    con.execute('INSERT INTO gpkg_tile_matrix_set VALUES (?, ?, ?, ?, ?, ?)',
                (name, srs_id, *tms))
    for lv in levels:
        con.execute('INSERT INTO gpkg_tile_matrix VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
                    (name, *lv))

def put(con, name, z, col, row, blob):
    cur = con.execute('INSERT INTO "%s" (zoom_level, tile_column, tile_row, tile_data)'
                      ' VALUES (?, ?, ?, ?)' % name, (z, col, row, blob))
    return cur.lastrowid

def png(a, mode=None):
    b = io.BytesIO()
    Image.fromarray(a, mode).save(b, 'PNG')
    return b.getvalue()

def tif32(a):
    b = io.BytesIO()
    tifffile.imwrite(b, a.astype(np.float32))
    return b.getvalue()

def coverage(con, name, datatype, scale=1.0, offset=0.0, data_null=None, precision=1.0,
             uom=None, field_name='Height', gce='grid-value-is-center'):
    con.execute('CREATE TABLE IF NOT EXISTS gpkg_2d_gridded_coverage_ancillary (id INTEGER'
                ' PRIMARY KEY AUTOINCREMENT NOT NULL, tile_matrix_set_name TEXT NOT NULL UNIQUE,'
                ' datatype TEXT NOT NULL DEFAULT \'integer\', scale REAL NOT NULL DEFAULT 1.0,'
                ' offset REAL NOT NULL DEFAULT 0.0, precision REAL DEFAULT 1.0, data_null REAL,'
                ' grid_cell_encoding TEXT DEFAULT \'grid-value-is-center\', uom TEXT,'
                ' field_name TEXT DEFAULT \'Height\', quantity_definition TEXT DEFAULT \'Height\')')
    con.execute('CREATE TABLE IF NOT EXISTS gpkg_2d_gridded_tile_ancillary (id INTEGER PRIMARY'
                ' KEY AUTOINCREMENT NOT NULL, tpudt_name TEXT NOT NULL, tpudt_id INTEGER NOT NULL,'
                ' scale REAL NOT NULL DEFAULT 1.0, offset REAL NOT NULL DEFAULT 0.0, min REAL'
                ' DEFAULT NULL, max REAL DEFAULT NULL, mean REAL DEFAULT NULL, std_dev REAL'
                ' DEFAULT NULL, UNIQUE (tpudt_name, tpudt_id))')
    con.execute('INSERT INTO gpkg_2d_gridded_coverage_ancillary (tile_matrix_set_name,'
                ' datatype, scale, offset, precision, data_null, uom, field_name,'
                ' grid_cell_encoding) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
                (name, datatype, scale, offset, precision, data_null, uom, field_name, gce))
    con.execute("INSERT INTO gpkg_extensions VALUES (?, 'tile_data', 'gpkg_2d_gridded_coverage',"
                " 'http://docs.opengeospatial.org/is/17-066r1/17-066r1.html', 'read-write')",
                (name,))

def tile_anc(con, name, tile_id, scale=1.0, offset=0.0, mn=None, mx=None):
    con.execute('INSERT INTO gpkg_2d_gridded_tile_ancillary (tpudt_name, tpudt_id, scale,'
                ' offset, min, max) VALUES (?, ?, ?, ?, ?, ?)',
                (name, tile_id, scale, offset, mn, mx))

def rgba(im):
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

def mosaic(con, name, z, kind='byte'):
    """(array, col0, row0) of the stored tiles of level z."""
    tw, th, mw, mh = con.execute('SELECT tile_width, tile_height, matrix_width, matrix_height'
                                 ' FROM gpkg_tile_matrix WHERE table_name = ? AND zoom_level'
                                 ' = ?', (name, z)).fetchone()
    if kind == 'byte':
        out = np.zeros((mh * th, mw * tw, 4), np.uint8)
    else:
        out = np.full((mh * th, mw * tw), np.nan, np.float64)
    cov = None
    if kind != 'byte':
        cov = con.execute('SELECT scale, offset FROM gpkg_2d_gridded_coverage_ancillary WHERE'
                          ' tile_matrix_set_name = ?', (name,)).fetchone()
    for (tid, c, r, data) in con.execute('SELECT id, tile_column, tile_row, tile_data FROM "%s"'
                                         ' WHERE zoom_level = ?' % name, (z,)).fetchall():
        if kind == 'byte':
            out[r * th:(r + 1) * th, c * tw:(c + 1) * tw] = rgba(Image.open(io.BytesIO(data)))
            continue
        if data[:4] in (b'II*\x00', b'MM\x00*'):
            # tifffile checks the layout; Pillow decodes (LZW needs no codec)
            with tifffile.TiffFile(io.BytesIO(data)) as tf:
                assert tf.pages[0].dtype == np.float32
            v = np.asarray(Image.open(io.BytesIO(data)), np.float64)
        else:
            v = np.asarray(Image.open(io.BytesIO(data))).astype(np.float64)
        a = con.execute('SELECT scale, offset FROM gpkg_2d_gridded_tile_ancillary WHERE'
                        ' tpudt_name = ? AND tpudt_id = ?', (name, tid)).fetchone()
        if a is not None:
            v = v * a[0] + a[1]
        v = v * cov[0] + cov[1]
        out[r * th:(r + 1) * th, c * tw:(c + 1) * tw] = v
    return out
)PY";
}

/* Runs the makers with "con" connected to osPath. */
inline std::string RasterPython(const std::string &osPath,
                                const std::string &osBody)
{
    return MakeWithPython(osPath, std::string(RasterMakerPython()) + osBody);
}

#define GPKG_SKIP_WITHOUT_RASTER_ORACLE()                                     \
    do                                                                        \
    {                                                                         \
        if (!voxatest::PythonHasModules("sqlite3 shapely numpy PIL tifffile")) \
            GTEST_SKIP() << "python3 with numpy, Pillow and tifffile is "     \
                            "missing";                                        \
    } while (false)

/* Opens a GeoPackage as a raster through the GPKG driver. */
inline VOXAGeoPackageDataset *OpenGPKGRaster(
    const std::string &osName, bool bUpdate = false,
    const std::vector<std::string> &aosOptions = {})
{
    QOXStringList aosOO;
    for (const auto &os : aosOptions)
        aosOO.AddString(os.c_str());
    return OpenGPKG(osName, bUpdate, aosOO.List(), VOXA_OF_RASTER);
}

/* Reads a band into doubles. */
inline std::vector<double> ReadBand(VOXARasterBand *poBand, int nXOff = 0,
                                    int nYOff = 0, int nXSize = -1,
                                    int nYSize = -1)
{
    if (nXSize < 0)
        nXSize = poBand->GetXSize();
    if (nYSize < 0)
        nYSize = poBand->GetYSize();
    std::vector<double> adf(static_cast<size_t>(nXSize) * nYSize);
    EXPECT_EQ(poBand->RasterIO(VF_Read, nXOff, nYOff, nXSize, nYSize,
                               adf.data(), nXSize, nYSize, VDT_Float64, 0, 0,
                               nullptr),
              QE_None);
    return adf;
}

/* Parses whitespace-separated numbers printed by Python. */
inline std::vector<double> ParseNumbers(const std::string &osText)
{
    std::vector<double> adf;
    std::istringstream oIn(osText);
    std::string osTok;
    while (oIn >> osTok)
        adf.push_back(osTok == "nan" ? std::nan("") : QOXAtof(osTok.c_str()));
    return adf;
}

}  // namespace gpkgtest

#endif
