// Helpers shared by the GeoPackage driver tests: an error collector, a
// scratch directory, and a GeoPackage maker written in Python over its
// sqlite3 module and shapely (independent of the library), so that every
// file the tests read is made by the tests.
#ifndef GPKG_TEST_HELPERS_H_INCLUDED
#define GPKG_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/gpkg/zek_geopackage.h"

#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "voxa_frmts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gpkgtest
{

class ErrorCatcher : public voxatest::ReportCatcher
{
  public:
    ErrorCatcher() : voxatest::ReportCatcher(voxatest::DebugReports::Apart)
    {
    }
    bool HasDebug(const std::string &osNeedle) const
    {
        return CountIn(m_aosDebug, osNeedle) > 0;
    }
    int CountWarnings() const
    {
        int n = 0;
        for (const auto eClass : m_aeClass)
            n += eClass == QE_Warning ? 1 : 0;
        return n;
    }
};

class TempDir : public voxatest::ScratchDir
{
  public:
    TempDir() : voxatest::ScratchDir("voxa_gpkg")
    {
    }
};

/* The Python side: blob() builds a GeoPackage geometry blob around
 * shapely's WKB (any envelope indicator, either byte order, the empty and
 * extended flags); core() makes the required tables of a GeoPackage with
 * the srs rows -1, 0 and 4326; features() adds a feature table with its
 * bookkeeping rows, optionally an R-tree filled from the blobs and a
 * gpkg_zek_contents row. */
inline const char *MakerPython()
{
    return R"PY(
import sqlite3, struct, math
import shapely.wkb, shapely.wkt

def _zrange(g):
    zs = []
    def walk(c):
        for p in c:
            if len(p) > 2:
                zs.append(p[2])
    gs = getattr(g, 'geoms', [g])
    for h in gs:
        if h.geom_type == 'Polygon':
            walk(h.exterior.coords)
            for r in h.interiors:
                walk(r.coords)
        elif hasattr(h, 'coords'):
            walk(h.coords)
        else:
            zs.extend(_zrange(h) or [])
    return zs

def blob(wkt, srs_id=4326, env=1, le=True, ext=False, wkb=None):
    g = shapely.wkt.loads(wkt)
    empty = g.is_empty
    if wkb is None:
        wkb = shapely.wkb.dumps(g, big_endian=not le)
    o = '<' if le else '>'
    flags = (1 if le else 0) | (env << 1) | (0x10 if empty else 0) | (0x20 if ext else 0)
    h = b'GP' + bytes([0, flags]) + struct.pack(o + 'i', srs_id)
    if env:
        if empty:
            b = (math.nan,) * 4
        else:
            b = g.bounds
        vals = [b[0], b[2], b[1], b[3]]
        zs = _zrange(g) if not empty else []
        zr = [min(zs), max(zs)] if zs else [0.0, 0.0]
        if env == 2:
            vals += zr
        elif env == 3:
            vals += [0.0, 0.0]
        elif env == 4:
            vals += zr + [0.0, 0.0]
        h += b''.join(struct.pack(o + 'd', v) for v in vals)
    return h + wkb

WKT4326 = ('GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,'
           '298.257223563,AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],'
           'PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",'
           '0.0174532925199433,AUTHORITY["EPSG","9122"]],AXIS["Latitude",NORTH],'
           'AXIS["Longitude",EAST],AUTHORITY["EPSG","4326"]]')

def core(con, app_id=0x47504B47, user_version=10300, extensions=True, srs=True):
    con.execute('PRAGMA application_id = %d' % app_id)
    con.execute('PRAGMA user_version = %d' % user_version)
    if srs:
        con.execute('CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL,'
                    ' srs_id INTEGER NOT NULL PRIMARY KEY, organization TEXT NOT NULL,'
                    ' organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL,'
                    ' description TEXT)')
        con.execute("INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined cartesian SRS', -1,"
                    " 'NONE', -1, 'undefined', NULL)")
        con.execute("INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined geographic SRS', 0,"
                    " 'NONE', 0, 'undefined', NULL)")
        con.execute("INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84', 4326, 'EPSG', 4326,"
                    " ?, NULL)", (WKT4326,))
    con.execute('CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY,'
                ' data_type TEXT NOT NULL, identifier TEXT UNIQUE, description TEXT DEFAULT \'\','
                ' last_change DATETIME NOT NULL DEFAULT (strftime(\'%Y-%m-%dT%H:%M:%fZ\',\'now\')),'
                ' min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER)')
    con.execute('CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL,'
                ' column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL,'
                ' srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL,'
                ' CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name))')
    if extensions:
        con.execute('CREATE TABLE gpkg_extensions (table_name TEXT, column_name TEXT,'
                    ' extension_name TEXT NOT NULL, definition TEXT NOT NULL,'
                    ' scope TEXT NOT NULL)')

def features(con, name, geomtype, rows, srs_id=4326, rtree=True, zek_count=None,
             extent=True, cols='', colnames=(), z=0, m=0, geomcol='geom', decl=None,
             identifier=None):
    decl = decl or geomtype
    extra = (', ' + cols) if cols else ''
    con.execute('CREATE TABLE "%s" (fid INTEGER PRIMARY KEY AUTOINCREMENT, "%s" %s%s)'
                % (name, geomcol, decl, extra))
    bounds = None
    names = ['"%s"' % geomcol] + ['"%s"' % c for c in colnames]
    for r in rows:
        r = r if isinstance(r, tuple) else (r,)
        con.execute('INSERT INTO "%s" (%s) VALUES (%s)' % (name, ', '.join(names[:len(r)]),
                    ', '.join('?' * len(r))), r)
    if extent:
        xs = []
        for (b,) in con.execute('SELECT "%s" FROM "%s"' % (geomcol, name)):
            if b is None:
                continue
            g = parse(b)
            if g is not None and not g.is_empty:
                xs.append(g.bounds)
        if xs:
            bounds = (min(b[0] for b in xs), min(b[1] for b in xs),
                      max(b[2] for b in xs), max(b[3] for b in xs))
    con.execute('INSERT INTO gpkg_contents (table_name, data_type, identifier, min_x, min_y,'
                ' max_x, max_y, srs_id) VALUES (?, \'features\', ?, ?, ?, ?, ?, ?)',
                (name, identifier or name, *(bounds or (None,) * 4), srs_id))
    con.execute('INSERT INTO gpkg_geometry_columns VALUES (?, ?, ?, ?, ?, ?)',
                (name, geomcol, geomtype, srs_id, z, m))
    if rtree:
        rt = 'rtree_%s_%s' % (name, geomcol)
        con.execute('CREATE VIRTUAL TABLE "%s" USING rtree(id, minx, maxx, miny, maxy)' % rt)
        for (fid, b) in con.execute('SELECT fid, "%s" FROM "%s"' % (geomcol, name)).fetchall():
            g = parse(b) if b is not None else None
            if g is None or g.is_empty:
                continue
            x0, y0, x1, y1 = g.bounds
            con.execute('INSERT INTO "%s" VALUES (?, ?, ?, ?, ?)' % rt, (fid, x0, x1, y0, y1))
        con.execute("INSERT INTO gpkg_extensions VALUES (?, ?, 'gpkg_rtree_index',"
                    " 'http://www.geopackage.org/spec120/#extension_rtree', 'write-only')",
                    (name, geomcol))
    if zek_count is not None:
        con.execute('CREATE TABLE IF NOT EXISTS gpkg_zek_contents (table_name TEXT NOT NULL'
                    ' PRIMARY KEY, feature_count INTEGER DEFAULT NULL)')
        con.execute('INSERT INTO gpkg_zek_contents VALUES (?, ?)',
                    (name, None if zek_count == 'NULL' else zek_count))

def parse(b):
    if b[:2] != b'GP':
        return None
    flags = b[3]
    env = (flags >> 1) & 7
    n = [0, 4, 6, 6, 8][env]
    return shapely.wkb.loads(bytes(b[8 + 8 * n:]))
)PY";
}

/* Runs the maker with "con" connected to osPath and the body after it;
 * returns what the script printed (failing the test when it fails). */
inline std::string MakeWithPython(const std::string &osPath,
                                  const std::string &osBody)
{
    std::string osScript = MakerPython();
    osScript += "con = sqlite3.connect(r'''" + osPath + "''')\n";
    osScript += osBody;
    osScript += "\ncon.commit()\ncon.close()\n";
    std::string osOut;
    EXPECT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    return osOut;
}

#define GPKG_SKIP_WITHOUT_ORACLE()                                            \
    do                                                                        \
    {                                                                         \
        if (!voxatest::PythonHasModules("sqlite3 shapely"))                   \
            GTEST_SKIP() << "python3 with sqlite3 and shapely is missing";    \
    } while (false)

/* Opens a GeoPackage through the open road restricted to the GPKG driver;
 * the caller closes it. */
inline VOXAGeoPackageDataset *OpenGPKG(const std::string &osName,
                                       bool bUpdate = false,
                                       const char *const *papszOptions = nullptr,
                                       int nExtraFlags = VOXA_OF_VECTOR)
{
    const char *const apszDrivers[] = {"GPKG", nullptr};
    return static_cast<VOXAGeoPackageDataset *>(VOXADataset::FromHandle(
        VOXAOpenEx(osName.c_str(), nExtraFlags | (bUpdate ? VOXA_OF_UPDATE : 0),
                   apszDrivers, papszOptions, nullptr)));
}

struct DatasetCloser
{
    void operator()(VOXADataset *poDS) const
    {
        if (poDS)
            VOXAClose(VOXADataset::ToHandle(poDS));
    }
};
using DatasetHolder = std::unique_ptr<VOXAGeoPackageDataset, DatasetCloser>;

/* The drivers the tests open through. */
inline void RegisterDrivers()
{
    RegisterZEKGeoPackage();
    RegisterZEKSQLite();
}

}  // namespace gpkgtest

#endif
