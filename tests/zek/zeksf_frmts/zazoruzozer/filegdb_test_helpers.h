// Helpers shared by the file geodatabase reader tests: an independent Python
// writer of the publicly documented table layout (".gdbtable" header, field
// descriptions, rows with null flags and varints, ".gdbtablx" offset files
// with or without a block map, ".gdbindexes"), of geometry blobs, and of the
// B-tree index files (".atx" attribute indexes, ".spx" spatial indexes);
// plus WKT comparison with a tolerance and a report collector.
#ifndef FILEGDB_TEST_HELPERS_H_INCLUDED
#define FILEGDB_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/zazoruzozer/filegdbtable.h"

#include "../../../common/python_oracle.h"
#include "../../../common/report_catcher.h"
#include "../../../common/test_files.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fgdbtest
{

/* The Python writer. Scripts append their own code after it; the output
 * directory is in the variable OUT. */
inline const char *FGDBPyModule()
{
    return R"PY(
import struct, math, os, sys, json

def varuint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)

def vardelta(v):
    neg = v < 0
    m = -v if neg else v
    first = (m & 0x3F) | (0x40 if neg else 0)
    m >>= 6
    if not m:
        return bytes([first])
    out = bytearray([first | 0x80])
    while True:
        b = m & 0x7F
        m >>= 7
        if m:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)

def u16s(s):
    return s.encode('utf-16-le')

# ---------------------------------------------------------------- fields

def fld(name, typ, nullable=False, **kw):
    d = dict(name=name, type=typ, nullable=nullable, alias=kw.pop('alias', ''))
    d.update(kw)
    return d

def geomfield(name='SHAPE', xo=0.0, yo=0.0, s=1000.0, zo=0.0, zs=1000.0,
              mo=0.0, ms=1000.0, has_z=False, has_m=False, grids=(100.0,),
              srs='GEOGCS["x"]', nullable=True, extent=(0.0, 0.0, 1.0, 1.0)):
    return dict(name=name, type=7, nullable=nullable, alias='', xo=xo, yo=yo,
                s=s, zo=zo, zs=zs, mo=mo, ms=ms, has_z=has_z, has_m=has_m,
                grids=list(grids), srs=srs, extent=extent)

NATURAL = {0: 2, 1: 4, 2: 4, 3: 8, 5: 8}

def encode_scalar(typ, v):
    if typ == 0: return struct.pack('<h', v)
    if typ == 1: return struct.pack('<i', v)
    if typ == 2: return struct.pack('<f', v)
    if typ in (3, 5): return struct.pack('<d', v)
    raise ValueError(typ)

def field_record(f, utf8, table_z, table_m):
    t = f['type']
    b = bytearray()
    b += bytes([len(f['name'])]) + u16s(f['name'])
    b += bytes([len(f['alias'])]) + u16s(f['alias'])
    b += bytes([t])
    flags = 1 if f['nullable'] else 0
    if t == 4:
        dflt = f.get('default')
        dbytes = b''
        if dflt is not None:
            flags |= 4
            dbytes = dflt.encode('utf-8') if utf8 else u16s(dflt)
        b += struct.pack('<i', f.get('width', 0)) + bytes([flags])
        b += varuint(f.get('default_len', len(dbytes))) + dbytes
    elif t in (0, 1, 2, 3, 5):
        dflt = f.get('default')
        dbytes = f.get('default_raw')
        if dbytes is None and dflt is not None:
            dbytes = encode_scalar(t, dflt)
        if dbytes is not None:
            flags |= 4
        else:
            dbytes = b''
        b += bytes([NATURAL[t], flags, len(dbytes)]) + dbytes
    elif t in (6, 8, 10, 11, 12):
        b += bytes([4, flags])
    elif t in (7, 9):
        b += bytes([0, flags])
        if t == 9:
            col = f.get('column', 'RC')
            b += bytes([len(col)]) + u16s(col)
        srs = u16s(f.get('srs', ''))
        b += struct.pack('<H', len(srs)) + srs
        P = (2 if f.get('has_m') else 0) | (4 if f.get('has_z') else 0)
        if t == 9 and f.get('no_cs'):
            P = 0
        b += bytes([P])
        if t == 7 or P != 0:
            b += struct.pack('<3d', f['xo'], f['yo'], f['s'])
            if P & 2: b += struct.pack('<2d', f['mo'], f['ms'])
            if P & 4: b += struct.pack('<2d', f['zo'], f['zs'])
            b += struct.pack('<d', 0.001)
            if P & 2: b += struct.pack('<d', 0.001)
            if P & 4: b += struct.pack('<d', 0.001)
        if t == 7:
            b += struct.pack('<4d', *f['extent'])
            if table_z: b += struct.pack('<2d', 0.0, 10.0)
            if table_m: b += struct.pack('<2d', 0.0, 20.0)
            grids = f['grids']
            b += bytes([0]) + struct.pack('<i', f.get('grid_count', len(grids)))
            for g in grids:
                b += struct.pack('<d', g)
        else:
            b += bytes([f.get('raster_type', 0)])
    else:
        pass  # deliberately bad type: nothing more
    return bytes(b)

def field_section(fields, utf8=True, geomtype=0, table_z=False, table_m=False,
                  version=4, length_override=None):
    recs = b''.join(field_record(f, utf8, table_z, table_m) for f in fields)
    body = struct.pack('<I', version) + bytes([geomtype, 3 if utf8 else 2, 0,
        (0x80 if table_z else 0) | (0x40 if table_m else 0)])
    body += struct.pack('<H', len(fields)) + recs
    L = len(body) if length_override is None else length_override
    return struct.pack('<I', L) + body

# ---------------------------------------------------------------- rows

def encode_value(f, v, utf8):
    t = f['type']
    if t in (0, 1, 2, 3, 5):
        return encode_scalar(t, v)
    if t == 4:
        raw = v.encode('utf-8') if utf8 else u16s(v)
        return varuint(len(raw)) + raw
    if t == 12:
        raw = v.encode('utf-8')
        return varuint(len(raw)) + raw
    if t in (7, 8):
        return varuint(len(v)) + v
    if t in (10, 11):
        return bytes(v)
    if t == 9:
        rt = f.get('raster_type', 0)
        if rt == 1: return struct.pack('<i', v)
        if rt == 2: return varuint(len(v)) + v
        raw = u16s(v)
        return varuint(len(raw)) + raw
    raise ValueError(t)

def row_blob(fields, values, utf8):
    real = [f for f in fields if f['type'] != 6]
    nullable = [f for f in real if f['nullable']]
    flags = bytearray((len(nullable) + 7) // 8)
    out = bytearray()
    k = 0
    for f, v in zip(real, values):
        if f['nullable']:
            if v is None:
                flags[k // 8] |= 1 << (k % 8)
            k += 1
        if v is None:
            continue
        out += encode_value(f, v, utf8)
    return bytes(flags) + bytes(out)

def gdbtable(fields, rows, utf8=True, geomtype=0, table_z=False, table_m=False,
             valid=None, section=None, garbage_between=b'', section_at_end=False,
             deleted_copy=False):
    """rows: per slot None (absent), ('deleted', values) or values.
    Returns (bytes, offsets per slot, 0 for absent or deleted)."""
    if section is None:
        section = field_section(fields, utf8, geomtype, table_z, table_m)
    head_len = 40
    body = bytearray()
    prefix = b''
    if section_at_end:
        if deleted_copy:
            old = bytearray(section)
            struct.pack_into('<i', old, 0, -(len(section) - 4 + 4))
            prefix = bytes(old)
    else:
        prefix = section
    pos = head_len + len(prefix)
    offsets = []
    nvalid = 0
    for r in rows:
        if r is None:
            offsets.append(0)
            continue
        deleted = isinstance(r, tuple) and r[0] == 'deleted'
        vals = r[1] if deleted else r
        blob = row_blob(fields, vals, utf8)
        size = -len(blob) if deleted else len(blob)
        body += garbage_between
        pos += len(garbage_between)
        offsets.append(0 if deleted else pos)
        body += struct.pack('<i', size) + blob
        pos += 4 + len(blob)
        if not deleted:
            nvalid += 1
    sec_off = 40
    tail = b''
    if section_at_end:
        sec_off = pos
        tail = section
    header = struct.pack('<ii', 3, nvalid if valid is None else valid) + bytes(24)
    header += struct.pack('<Q', sec_off)
    return header + prefix + bytes(body) + tail, offsets

def gdbtablx(offsets, size=5, blockmap=None, total=None, nblocks_override=None):
    T = len(offsets) if total is None else total
    nblocks = (len(offsets) + 1023) // 1024
    if blockmap is None:
        stored = list(range(nblocks))
    else:
        stored = [k for k, bit in enumerate(blockmap) if bit]
    B = len(stored) if nblocks_override is None else nblocks_override
    out = bytearray(struct.pack('<iIiI', 3, B, T, size))
    for k in stored:
        for i in range(1024):
            r = k * 1024 + i
            v = offsets[r] if r < len(offsets) else 0
            out += v.to_bytes(size, 'little')
    if B > 0 or blockmap is not None:
        if blockmap is None:
            out += struct.pack('<IIII', 0, B, B, 0)
        else:
            M = len(blockmap)
            out += struct.pack('<IIII', 1, M, B, 0)
            mb = bytearray((M + 7) // 8)
            for k, bit in enumerate(blockmap):
                if bit:
                    mb[k // 8] |= 1 << (k % 8)
            out += mb
    return bytes(out)

def gdbindexes(entries):
    out = bytearray(struct.pack('<I', len(entries)))
    for name, expr in entries:
        out += struct.pack('<I', len(name)) + u16s(name) + bytes(12)
        out += struct.pack('<I', len(expr)) + u16s(expr) + bytes(2)
    return bytes(out)

def write(name, data):
    with open(os.path.join(OUT, name), 'wb') as fp:
        fp.write(data)

def write_table(base, fields, rows, tablx=True, tablx_kw=None, **kw):
    data, offsets = gdbtable(fields, rows, **kw)
    write(base + '.gdbtable', data)
    if tablx:
        write(base + '.gdbtablx', gdbtablx(offsets, **(tablx_kw or {})))
    return offsets

# ---------------------------------------------------------------- geometry

class GF:
    def __init__(self, f):
        self.xo, self.yo, self.s = f['xo'], f['yo'], f['s']
        self.zo, self.zs, self.mo, self.ms = f['zo'], f['zs'], f['mo'], f['ms']
    def qx(self, x): return int(round((x - self.xo) * self.s))
    def qy(self, y): return int(round((y - self.yo) * self.s))
    def qz(self, z): return int(round((z - self.zo) * self.zs))
    def qm(self, m): return int(round((m - self.mo) * self.ms))
    def X(self, q): return q / self.s + self.xo
    def Y(self, q): return q / self.s + self.yo
    def Z(self, q): return q / self.zs + self.zo
    def M(self, q): return q / self.ms + self.mo

def blob_point(gf, code, x, y, z=None, m=None):
    b = varuint(code) + varuint(gf.qx(x) + 1) + varuint(gf.qy(y) + 1)
    if z is not None: b += varuint(gf.qz(z) + 1)
    if m is not None: b += varuint(gf.qm(m) + 1)
    return b

def extent_bytes(gf, pts):
    qx = [gf.qx(p[0]) for p in pts]
    qy = [gf.qy(p[1]) for p in pts]
    return (varuint(min(qx)) + varuint(min(qy)) + varuint(max(qx) - min(qx)) +
            varuint(max(qy) - min(qy)))

def deltas(vals):
    out = b''
    last = 0
    for v in vals:
        out += vardelta(v - last)
        last = v
    return out

def blob_multipoint(gf, code, pts, zs=None, ms=None):
    b = varuint(code) + varuint(len(pts))
    if not pts:
        return b
    b += extent_bytes(gf, pts)
    lx = ly = 0
    for p in pts:
        x, y = gf.qx(p[0]), gf.qy(p[1])
        b += vardelta(x - lx) + vardelta(y - ly)
        lx, ly = x, y
    if zs is not None: b += deltas([gf.qz(z) for z in zs])
    if ms is not None: b += deltas([gf.qm(m) for m in ms])
    return b

def blob_parts(gf, code, parts, zs=None, ms=None, curves=None, m_marker=False,
               multipatch_types=None):
    pts = [p for part in parts for p in part]
    b = varuint(code) + varuint(len(pts))
    if multipatch_types is not None:
        b += varuint(0)
    b += varuint(len(parts))
    if curves is not None:
        b += varuint(len(curves))
    if not pts or not parts:
        return b
    b += extent_bytes(gf, pts)
    for part in parts[:-1]:
        b += varuint(len(part))
    if multipatch_types is not None:
        for t in multipatch_types:
            b += varuint(t)
    lx = ly = 0
    for p in pts:
        x, y = gf.qx(p[0]), gf.qy(p[1])
        b += vardelta(x - lx) + vardelta(y - ly)
        lx, ly = x, y
    if zs is not None: b += deltas([gf.qz(z) for z in zs])
    if m_marker:
        b += bytes([0x42])
    elif ms is not None:
        b += deltas([gf.qm(m) for m in ms])
    if curves:
        for start, segtype, body in curves:
            b += varuint(start) + varuint(segtype) + body
    return b

def quant(gf, pts):
    return [(gf.X(gf.qx(p[0])), gf.Y(gf.qy(p[1]))) + tuple(p[2:]) for p in pts]

# ---------------------------------------------------------------- B-trees

def btree(keys_rows, W, keybytes, fanout=None, depth_min=1):
    """keys_rows: sorted (key, row1based). Returns the index file bytes."""
    M = 4084 // (W + 4)
    K = 12 + 4 * M
    per_leaf = M if fanout is None else max(1, min(M, fanout))
    leaves = [keys_rows[i:i + per_leaf] for i in range(0, len(keys_rows), per_leaf)] or [[]]
    pages = {}
    next_page = [2]
    def leaf_page(entries):
        p = bytearray(4096)
        struct.pack_into('<I', p, 4, len(entries))
        for i, (k, r) in enumerate(entries):
            struct.pack_into('<I', p, 12 + 4 * i, r)
            p[K + W * i:K + W * (i + 1)] = keybytes(k)
        return p
    # level of (page bytes, max key)
    level = [(leaf_page(e), e[-1][0] if e else None) for e in leaves]
    depth = 1
    inner_fan = M + 1 if fanout is None else max(2, min(M + 1, fanout))
    while len(level) > 1 or depth < depth_min:
        if len(level) == 1 and depth >= depth_min:
            break
        numbered = []
        for pg, mk in level:
            n = next_page[0]; next_page[0] += 1
            pages[n] = pg
            numbered.append((n, mk))
        groups = [numbered[i:i + inner_fan] for i in range(0, len(numbered), inner_fan)]
        # an inner page needs at least one key: never leave a lone child
        if len(groups) > 1 and len(groups[-1]) == 1:
            groups[-2] = groups[-2][:-1]
            groups[-1] = [numbered[len(numbered) - 2]] + groups[-1]
        if len(groups) == 1 and len(groups[0]) == 1:
            groups[0] = groups[0] * 2
        newlevel = []
        for g in groups:
            p = bytearray(4096)
            n = len(g) - 1
            struct.pack_into('<I', p, 4, n)
            for i, (pn, mk) in enumerate(g):
                struct.pack_into('<I', p, 8 + 4 * i, pn)
            for i in range(n):
                p[K + W * i:K + W * (i + 1)] = keybytes(g[i][1])
            newlevel.append((p, g[-1][1]))
        level = newlevel
        depth += 1
    pages[1] = level[0][0]
    npages = max(pages)
    out = bytearray()
    for i in range(1, npages + 1):
        out += pages.get(i, bytearray(4096))
    trailer = bytes([W, 0]) + struct.pack('<IIi', 1, depth, len(keys_rows)) + bytes(8)
    return bytes(out) + trailer

def key_int16(k): return struct.pack('<h', k)
def key_int32(k): return struct.pack('<i', k)
def key_f32(k): return struct.pack('<f', k)
def key_f64(k): return struct.pack('<d', k)
def key_str(W):
    def enc(k):
        u = k.encode('utf-16-le')
        u = u + ' '.encode('utf-16-le') * ((W - len(u)) // 2)
        return u[:W]
    return enc
def key_guid(k): return k.encode('ascii')[:38]
def key_i64(k): return struct.pack('<q', k)

def cell(c, grids, g):
    v = (c / grids[0] + 536870912.0) / (grids[g] / grids[0])
    if not v >= 0: return 0
    if v > 2147483647: return 2147483647
    return int(v)

def cell_keys(bbox, grids, g=0):
    xmin, ymin, xmax, ymax = bbox
    keys = []
    for cx in range(cell(xmin, grids, g), cell(xmax, grids, g) + 1):
        for cy in range(cell(ymin, grids, g), cell(ymax, grids, g) + 1):
            u = (g << 62) | (cx << 31) | cy
            keys.append(u - (1 << 64) if u >= (1 << 63) else u)
    return keys
)PY";
}

/* Runs the writer module followed by osCode with OUT set to osDir; returns
 * what the script prints. Fails the test when the script fails. */
inline bool RunWriter(const std::string &osDir, const std::string &osCode,
                      std::string &osOut)
{
    std::string osScript = FGDBPyModule();
    osScript += "\nOUT = " + std::string("'") + osDir + "'\n";
    osScript += osCode;
    const bool bOK = voxatest::RunPythonScript(osScript, osOut);
    EXPECT_TRUE(bOK) << osOut;
    return bOK;
}

/* Lines of "key<TAB>value" into a map. */
inline std::map<std::string, std::string> ParseKV(const std::string &osOut)
{
    std::map<std::string, std::string> oMap;
    std::istringstream oIn(osOut);
    std::string osLine;
    while (std::getline(oIn, osLine))
    {
        const auto nTab = osLine.find('\t');
        if (nTab != std::string::npos)
            oMap[osLine.substr(0, nTab)] = osLine.substr(nTab + 1);
    }
    return oMap;
}

/* WKT of a geometry through the library's writer (ISO form). */
inline std::string ToWkt(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return "(null)";
    char *pszWkt = nullptr;
    poGeom->exportToWkt(&pszWkt, wkbVariantIso);
    std::string osWkt(pszWkt ? pszWkt : "");
    VUQFree(pszWkt);
    return osWkt;
}

/* Splits WKT into words and numbers. */
inline std::vector<std::string> WktTokens(const std::string &osWkt)
{
    std::vector<std::string> aos;
    std::string osCur;
    for (char c : osWkt)
    {
        if (c == '(' || c == ')' || c == ',' || c == ' ')
        {
            if (!osCur.empty())
                aos.push_back(osCur);
            osCur.clear();
            if (c != ' ')
                aos.push_back(std::string(1, c));
        }
        else
            osCur += c;
    }
    if (!osCur.empty())
        aos.push_back(osCur);
    return aos;
}

/* Whether the geometry equals the one of the expected WKT (any dialect the
 * library reads), numbers compared with a relative tolerance. */
inline ::testing::AssertionResult SameGeometry(const ZEKGeometry *poGeom,
                                               const std::string &osExpected)
{
    ZEKGeometry *poExpected = nullptr;
    ZEKGeometryFactory::createFromWkt(osExpected.c_str(), nullptr,
                                      &poExpected);
    std::unique_ptr<ZEKGeometry> poHolder(poExpected);
    if (poExpected == nullptr)
        return ::testing::AssertionFailure()
               << "cannot parse expected " << osExpected;
    const std::string osA = ToWkt(poGeom);
    const std::string osB = ToWkt(poExpected);
    const auto aosA = WktTokens(osA);
    const auto aosB = WktTokens(osB);
    bool bSame = aosA.size() == aosB.size();
    for (size_t i = 0; bSame && i < aosA.size(); i++)
    {
        if (aosA[i] == aosB[i])
            continue;
        char *pszEndA = nullptr, *pszEndB = nullptr;
        const double a = strtod(aosA[i].c_str(), &pszEndA);
        const double b = strtod(aosB[i].c_str(), &pszEndB);
        if (*pszEndA != 0 || *pszEndB != 0 ||
            std::fabs(a - b) > 1e-9 * std::max(1.0, std::fabs(b)))
            bSame = false;
    }
    if (bSame)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << osA << "\nexpected "
                                         << osB;
}

/* A blob copied into a buffer with the 4 zero bytes a row buffer keeps
 * after every value, wrapped as a binary field. */
class Blob
{
    std::vector<uint8_t> m_aby{};
    ZEKField m_sField{};

  public:
    explicit Blob(const std::vector<uint8_t> &aby) : m_aby(aby)
    {
        m_aby.resize(aby.size() + 4, 0);
        m_sField.Binary.nCount = static_cast<int>(aby.size());
        m_sField.Binary.paData = m_aby.data();
    }
    const ZEKField *Field() const
    {
        return &m_sField;
    }
};

/* A report collector that also turns debug messages on for its scope. */
class Catcher : public voxatest::ReportCatcher
{
    std::string m_osOldDebug{};
    bool m_bHadDebug = false;

  public:
    explicit Catcher(voxatest::DebugReports eDebug)
        : voxatest::ReportCatcher(eDebug)
    {
        const char *pszOld = QOXGetThreadLocalConfigOption("QOX_DEBUG", nullptr);
        m_bHadDebug = pszOld != nullptr;
        if (pszOld)
            m_osOldDebug = pszOld;
        if (eDebug != voxatest::DebugReports::Drop)
            QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
    }
    ~Catcher()
    {
        QOXSetThreadLocalConfigOption(
            "QOX_DEBUG", m_bHadDebug ? m_osOldDebug.c_str() : nullptr);
    }
};

/* Bytes of a hexadecimal text. */
inline std::vector<uint8_t> FromHex(const std::string &osHex)
{
    std::vector<uint8_t> aby;
    for (size_t i = 0; i + 1 < osHex.size(); i += 2)
        aby.push_back(static_cast<uint8_t>(
            std::stoi(osHex.substr(i, 2), nullptr, 16)));
    return aby;
}

/* The geometry field description of a table, for the converter. */
inline const ZazoRuzoZER::FileGDBGeomField *
GeomFieldOf(const ZazoRuzoZER::FileGDBTable &oTable)
{
    return static_cast<const ZazoRuzoZER::FileGDBGeomField *>(
        oTable.GetField(oTable.GetGeomFieldIndex()));
}

}  // namespace fgdbtest

#endif /* FILEGDB_TEST_HELPERS_H_INCLUDED */
