// Helpers of the GeoPackage writing tests: creation through the driver,
// features from WKT, and a Python checker over its own sqlite3 module with
// an independent GeoPackage blob reader (shapely for the WKB body, numpy for
// the float rounding of R-tree boxes) and the ST_ functions that the R-tree
// triggers call, so that rows changed from Python exercise the triggers.
#ifndef GPKG_WRITE_HELPERS_H_INCLUDED
#define GPKG_WRITE_HELPERS_H_INCLUDED

#include "gpkg_test_helpers.h"

#include <memory>
#include <string>

namespace gpkgtest
{

inline VOXAGeoPackageDataset *CreateGPKG(const std::string &osPath,
                                         const char *const *papszOptions =
                                             nullptr)
{
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("GPKG");
    if (poDriver == nullptr)
        return nullptr;
    return static_cast<VOXAGeoPackageDataset *>(poDriver->Create(
        osPath.c_str(), 0, 0, 0, VDT_Unknown, papszOptions));
}

/* A feature of the layer with the geometry from WKT (none when empty). */
inline std::unique_ptr<ZEKFeature> MakeFeature(ZEKLayer *poLayer,
                                               const char *pszWKT)
{
    auto poFeature = std::make_unique<ZEKFeature>(poLayer->GetLayerDefn());
    if (pszWKT != nullptr && pszWKT[0] != '\0')
    {
        ZEKGeometry *poGeom = nullptr;
        ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom);
        poFeature->SetGeometryDirectly(poGeom);
    }
    return poFeature;
}

inline const char *CheckerPython()
{
    return R"PY(
import sqlite3, struct, math, sys
import numpy as np
import shapely.wkb, shapely.wkt

def gpb(b):
    """(srs_id, envelope list, empty flag, shapely geometry) of a blob."""
    assert b[:2] == b'GP', 'magic'
    assert b[2] == 0, 'version'
    flags = b[3]
    le = flags & 1
    env = (flags >> 1) & 7
    empty = (flags >> 4) & 1
    o = '<' if le else '>'
    srs = struct.unpack(o + 'i', b[4:8])[0]
    n = [0, 4, 6, 6, 8][env]
    vals = list(struct.unpack(o + 'd' * n, b[8:8 + 8 * n]))
    w = bytes(b[8 + 8 * n:])
    g = shapely.wkb.loads(w)
    return srs, vals, empty, g

def gpb_wkt(b):
    return iso_wkt(bytes(b[8 + 8 * [0, 4, 6, 6, 8][(b[3] >> 1) & 7]:]))

_NAMES = {1: 'POINT', 2: 'LINESTRING', 3: 'POLYGON', 4: 'MULTIPOINT',
          5: 'MULTILINESTRING', 6: 'MULTIPOLYGON', 7: 'GEOMETRYCOLLECTION',
          8: 'CIRCULARSTRING', 9: 'COMPOUNDCURVE', 10: 'CURVEPOLYGON',
          11: 'MULTICURVE', 12: 'MULTISURFACE'}

def iso_wkt(w):
    """ISO WKT of an ISO WKB body (with Z and M), independent of shapely,
    which drops M."""
    pos = [0]
    def take(fmt, n):
        v = struct.unpack(fmt, w[pos[0]:pos[0] + n])
        pos[0] += n
        return v
    def num(v):
        return '%.15g' % v
    def geom(top=True):
        o = '<' if take('B', 1)[0] == 1 else '>'
        code, = take(o + 'I', 4)
        base, dims = code % 1000, code // 1000
        nd = 2 + (dims in (1, 3)) + (dims in (2, 3))
        tag = ['', ' Z', ' M', ' ZM'][dims]
        def pts(n):
            return ','.join(' '.join(num(v) for v in take(o + 'd' * nd, 8 * nd))
                            for _ in range(n))
        if base == 1:
            body = pts(1)
            if all(math.isnan(float(x)) for x in body.split(' ')):
                return _NAMES[base] + tag + ' EMPTY'
            inner = body if top else '(' + body + ')'
            return (_NAMES[base] + tag + ' (' + body + ')') if top else '(' + body + ')'
        if base in (2, 8):
            n, = take(o + 'I', 4)
            body = '(' + pts(n) + ')'
        elif base == 3:
            n, = take(o + 'I', 4)
            rings = []
            for _ in range(n):
                m, = take(o + 'I', 4)
                rings.append('(' + pts(m) + ')')
            body = '(' + ','.join(rings) + ')'
        else:
            n, = take(o + 'I', 4)
            parts = []
            for _ in range(n):
                sub = geom(base in (7, 9, 10, 11, 12))
                if base in (5, 6):
                    sub = sub[sub.index('('):]
                parts.append(sub)
            body = '(' + ','.join(parts) + ')'
        return (_NAMES[base] + tag + ' ' + body) if top else body
    return geom()

def _env(b):
    if b is None:
        return None
    srs, vals, empty, g = gpb(b)
    if empty or g.is_empty:
        return None
    return g.bounds

def st(i):
    def f(b):
        e = _env(b)
        return None if e is None else e[i]
    return f

def st_isempty(b):
    if b is None:
        return None
    return 1 if _env(b) is None else 0

def connect(path):
    con = sqlite3.connect(path)
    con.create_function('ST_MinX', 1, st(0))
    con.create_function('ST_MinY', 1, st(1))
    con.create_function('ST_MaxX', 1, st(2))
    con.create_function('ST_MaxY', 1, st(3))
    con.create_function('ST_IsEmpty', 1, st_isempty)
    return con

# SQLite's R-tree rounding of a double to a float bound (its rtreeValueDown
# and rtreeValueUp): what an R-tree filled by SQLite itself holds.
def down(x):
    f = float(np.float32(x))
    if f > x:
        f = float(np.float32(x * (1 + 2.0**-23) if x < 0 else x * (1 - 2.0**-23)))
    assert f <= x
    return f

def up(x):
    f = float(np.float32(x))
    if f < x:
        f = float(np.float32(x * (1 - 2.0**-23) if x < 0 else x * (1 + 2.0**-23)))
    assert f >= x
    return f

def rtree_problems(con, table, geom='geom', fid='fid'):
    """Differences between the R-tree and the boxes of the blobs."""
    expected = {}
    for (i, b) in con.execute('SELECT "%s", "%s" FROM "%s"' % (fid, geom, table)):
        e = _env(b)
        if e is not None:
            expected[i] = (down(e[0]), up(e[2]), down(e[1]), up(e[3]))
    got = {}
    for r in con.execute('SELECT id, minx, maxx, miny, maxy FROM "rtree_%s_%s"' % (table, geom)):
        got[r[0]] = tuple(r[1:])
    bad = []
    for k in sorted(set(expected) | set(got)):
        if expected.get(k) != got.get(k):
            bad.append((k, expected.get(k), got.get(k)))
    return bad
)PY";
}

/* Runs the checker with the body after it; returns its output. */
inline std::string CheckWithPython(const std::string &osBody)
{
    std::string osOut;
    EXPECT_TRUE(voxatest::RunPythonScript(std::string(CheckerPython()) + osBody,
                                          osOut))
        << osOut;
    return osOut;
}

#define GPKG_SKIP_WITHOUT_CHECKER()                                           \
    do                                                                        \
    {                                                                         \
        if (!voxatest::PythonHasModules("sqlite3 shapely numpy"))             \
            GTEST_SKIP() << "python3 with sqlite3, shapely, numpy missing";   \
    } while (false)

}  // namespace gpkgtest

#endif
