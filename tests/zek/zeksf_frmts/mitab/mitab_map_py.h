// An independent Python writer of ".map" and ".id" files, made from the
// binary layout of the format: header, object blocks with every object
// record, chained coordinate blocks (values split across block ends on
// purpose), index trees of any fan-out and chained drawing-tool blocks. It
// prints, per object, what a reader must find: the integer rectangle, the
// geometry as WKT (real coordinates are integers / 1000) and the drawing
// tools. A second script compares a reader's output with shapely.
#ifndef MITAB_MAP_PY_H_INCLUDED
#define MITAB_MAP_PY_H_INCLUDED

namespace mitabtest
{

inline const char *MapWriterPy()
{
    return R"PY(
import struct, json, math, sys

LEN = {0:0,1:10,2:14,4:14,5:22,7:34,8:38,10:26,11:42,13:37,14:41,16:39,17:53,
       19:15,20:23,22:19,23:31,25:15,26:23,37:36,38:40,40:22,41:26,43:13,44:17,
       46:37,47:41,49:36,50:40,52:50,53:54,55:61,56:61,58:43,59:47,61:72,62:76,
       64:71,65:75,67:83,68:87,70:66,71:66}
COORD = {7,8,13,14,16,17,37,38,46,47,49,50,52,53,55,56,61,62,64,65,67,68,70,71}
REGION = {13,14,46,47,61,62}
MPLINE = {37,38,49,50,64,65}

def compressed(t): return t % 3 == 1
def secver(t):
    if t <= 45: return 300
    if t <= 51: return 450
    if t < 58: return 650
    return 800
def g(v): return v / 1000.0

class MapFile:
    def __init__(self, bs=512):
        self.bs = bs
        self.blocks = {}
        self.next = 1024 if bs == 512 else bs
    def alloc(self):
        a = self.next
        self.next += self.bs
        self.blocks[a] = bytearray(self.bs)
        return a

class Chain:
    """Coordinate blocks of one object block; values may straddle blocks."""
    def __init__(self, mf, straddle=True):
        self.mf = mf; self.cur = None; self.used = 0; self.first = 0
        self.straddle = straddle; self.addrs = []
    def _new(self):
        a = self.mf.alloc()
        b = self.mf.blocks[a]
        struct.pack_into('<h', b, 0, 3)
        if self.cur is not None:
            struct.pack_into('<h', self.mf.blocks[self.cur], 2, self.used - 8)
            struct.pack_into('<i', self.mf.blocks[self.cur], 4, a)
        else:
            self.first = a
        self.cur = a; self.used = 8; self.addrs.append(a)
    def pos(self):
        if self.cur is None or self.used >= self.mf.bs:
            self._new()
        return self.cur + self.used
    def write(self, data):
        if not self.straddle and self.cur is not None and \
           self.mf.bs - self.used < len(data) <= 4:
            self._new()
        while data:
            if self.cur is None or self.used >= self.mf.bs:
                self._new()
            n = min(len(data), self.mf.bs - self.used)
            self.mf.blocks[self.cur][self.used:self.used + n] = data[:n]
            self.used += n
            data = data[n:]
    def close(self):
        if self.cur is not None:
            struct.pack_into('<h', self.mf.blocks[self.cur], 2, self.used - 8)

def mbr(pts):
    xs = [p[0] for p in pts]; ys = [p[1] for p in pts]
    return [min(xs), min(ys), max(xs), max(ys)]

def d16(v, o):
    return max(-32768, min(32767, v - o))

def ring_wkt(pts): return '(' + ','.join('%.17g %.17g' % (g(x), g(y)) for x, y in pts) + ')'

def arc_pts(n, cx, cy, rx, ry, a0, a1):
    if a0 > a1: a1 += 2 * math.pi
    pts = []
    for i in range(n):
        a = a0 + i * (a1 - a0) / (n - 1)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    pts.append(pts[-1])
    return pts

def real_wkt(pts): return '(' + ','.join('%.17g %.17g' % p for p in pts) + ')'

def sections_bytes(t, secs, org, comp):
    """secs: list of (points, holes). Returns bytes of headers + vertices."""
    v = secver(t)
    S = 24 if v < 450 else 28
    N = len(secs)
    hdr = b''; verts = b''; k = 0
    for pts, holes in secs:
        r = mbr(pts)
        hdr += struct.pack('<i' if v >= 450 else '<h', len(pts))
        hdr += struct.pack('<i' if v >= 800 else '<h', holes)
        if comp:
            hdr += struct.pack('<4h', d16(r[0], org[0]), d16(r[1], org[1]), d16(r[2], org[0]), d16(r[3], org[1]))
        else:
            hdr += struct.pack('<4i', *r)
        hdr += struct.pack('<i', S * N + 8 * k)
        k += len(pts)
        for x, y in pts:
            verts += struct.pack('<hh', d16(x, org[0]), d16(y, org[1])) if comp else struct.pack('<ii', x, y)
    return hdr + verts

def multi_wkt(t, secs):
    if t in REGION:
        polys = []; i = 0
        while i < len(secs):
            n = secs[i][1]
            if i + n >= len(secs):
                break
            polys.append('(' + ','.join(ring_wkt(secs[j][0]) for j in range(i, i + n + 1)) + ')')
            i += n + 1
        if not polys: return 'EMPTY'
        if len(polys) == 1: return 'POLYGON ' + polys[0]
        return 'MULTIPOLYGON (' + ','.join(polys) + ')'
    if len(secs) == 1: return 'LINESTRING ' + ring_wkt(secs[0][0])
    return 'MULTILINESTRING (' + ','.join(ring_wkt(s[0]) for s in secs) + ')'

def encode(o, center, chain):
    """Returns (record bytes, expected dict)."""
    t = o['type']; comp = compressed(t); cx, cy = center
    def xy(x, y):
        return struct.pack('<hh', x - cx, y - cy) if comp else struct.pack('<ii', x, y)
    head = struct.pack('<Bi', t, o['id'])
    e = {'id': o['id'], 'type': t}
    if t in (1, 2):
        x, y = o['pt']
        rec = head + xy(x, y) + struct.pack('<B', o.get('symbol', 0))
        e.update(mbr=[x, y, x, y], wkt='POINT (%.17g %.17g)' % (g(x), g(y)), symbol=o.get('symbol', 0))
    elif t in (40, 41):
        x, y = o['pt']
        rec = head + struct.pack('<BBhBBB3xh', 65, 14, 3, 1, 2, 3, 450) + xy(x, y) + struct.pack('<B', o.get('font', 0))
        e.update(mbr=[x, y, x, y], wkt='POINT (%.17g %.17g)' % (g(x), g(y)), font=o.get('font', 0))
    elif t in (43, 44):
        x, y = o['pt']
        rec = head + struct.pack('<BB', 7, 2) + xy(x, y) + struct.pack('<BB', o.get('symbol', 0), o.get('font', 0))
        e.update(mbr=[x, y, x, y], wkt='POINT (%.17g %.17g)' % (g(x), g(y)), symbol=o.get('symbol', 0), font=o.get('font', 0))
    elif t in (4, 5):
        (x1, y1), (x2, y2) = o['pts']
        rec = head + xy(x1, y1) + xy(x2, y2) + struct.pack('<B', o.get('pen', 0))
        e.update(mbr=mbr(o['pts']), wkt='LINESTRING ' + ring_wkt(o['pts']), pen=o.get('pen', 0))
    elif t in (10, 11):
        ex0, ey0, ex1, ey1 = o['ellipse']; a0, a1 = o['angles']
        rec = head + struct.pack('<hh', a0, a1) + xy(ex0, ey0) + xy(ex1, ey1) + xy(ex0, ey0) + xy(ex1, ey1) + struct.pack('<B', o.get('pen', 0))
        s, en = a0 / 10.0, a1 / 10.0
        ee = en + 360 if en < s else en
        n = max(2, int(abs((ee - s) / 2)) + 1)
        pts = arc_pts(n, g(ex0 + ex1) / 2, g(ey0 + ey1) / 2, abs(g(ex1 - ex0)) / 2, abs(g(ey1 - ey0)) / 2, math.radians(s), math.radians(en))
        e.update(mbr=None, wkt='LINESTRING ' + real_wkt(pts), pen=o.get('pen', 0))
    elif t in (19, 20, 22, 23, 25, 26):
        x0, y0, x1, y1 = o['rect']
        rec = head
        if t == 22: rec += struct.pack('<hh', *o['corner'])
        if t == 23: rec += struct.pack('<ii', *o['corner'])
        rec += xy(x0, y0) + xy(x1, y1) + struct.pack('<BB', o.get('pen', 0), o.get('brush', 0))
        X0, Y0, X1, Y1 = g(x0), g(y0), g(x1), g(y1)
        if t in (25, 26):
            pts = arc_pts(180, (X0 + X1) / 2, (Y0 + Y1) / 2, abs(X1 - X0) / 2, abs(Y1 - Y0) / 2, 0, 2 * math.pi)
            if pts[-1] != pts[0]: pts.append(pts[0])
        elif t in (22, 23):
            rx = min(g(o['corner'][0]) / 2, (X1 - X0) / 2); ry = min(g(o['corner'][1]) / 2, (Y1 - Y0) / 2)
            pts = arc_pts(45, X0 + rx, Y0 + ry, rx, ry, math.pi, 1.5 * math.pi)
            pts += arc_pts(45, X1 - rx, Y0 + ry, rx, ry, 1.5 * math.pi, 2 * math.pi)
            pts += arc_pts(45, X1 - rx, Y1 - ry, rx, ry, 0, math.pi / 2)
            pts += arc_pts(45, X0 + rx, Y1 - ry, rx, ry, math.pi / 2, math.pi)
            if pts[-1] != pts[0]: pts.append(pts[0])
        else:
            pts = [(X0, Y0), (X1, Y0), (X1, Y1), (X0, Y1), (X0, Y0)]
        e.update(mbr=[x0, y0, x1, y1], wkt='POLYGON (' + real_wkt(pts) + ')', pen=o.get('pen', 0), brush=o.get('brush', 0))
    elif t in (16, 17):
        x0, y0, x1, y1 = o['rect']; txt = o['text'].encode('latin-1')
        addr = chain.pos() if txt else 0
        chain.write(txt)
        rec = head + struct.pack('<ihhhh', addr, len(txt), 0, 0, 0) + bytes([10, 20, 30, 40, 50, 60]) + xy(x0, y0)
        rec += struct.pack('<h' if comp else '<i', y1 - y0) + struct.pack('<B', o.get('font', 0)) + xy(x0, y0) + xy(x1, y1) + struct.pack('<B', o.get('pen', 0))
        e.update(mbr=[x0, y0, x1, y1], wkt='POINT (%.17g %.17g)' % (g(x0), g(y0)), text=o['text'], font=o.get('font', 0), pen=o.get('pen', 0))
    elif t in (7, 8) or t in REGION or t in MPLINE:
        secs = o['secs']
        allpts = [p for s in secs for p in s[0]]
        r = mbr(allpts)
        org = ((r[0] + r[2]) // 2, (r[1] + r[3]) // 2) if comp else (int((r[0] + r[2]) / 2), int((r[1] + r[3]) / 2))
        lab = allpts[0]
        if t in (7, 8):
            data = b''.join(struct.pack('<hh', d16(x, org[0]), d16(y, org[1])) if comp else struct.pack('<ii', x, y) for x, y in secs[0][0])
        else:
            data = sections_bytes(t, secs, org, comp)
        addr = chain.pos(); chain.write(data)
        size = len(data) | (0x80000000 if o.get('smooth') else 0)
        rec = head + struct.pack('<iI', addr, size)
        if t in (61, 62, 64, 65): rec += struct.pack('<i', len(secs)) + bytes(33)
        elif t not in (7, 8): rec += struct.pack('<h', len(secs))
        if comp:
            rec += struct.pack('<hhii', d16(lab[0], org[0]), d16(lab[1], org[1]), org[0], org[1])
            rec += struct.pack('<4h', d16(r[0], org[0]), d16(r[1], org[1]), d16(r[2], org[0]), d16(r[3], org[1]))
        else:
            rec += struct.pack('<ii', *lab) + struct.pack('<4i', *r)
        rec += struct.pack('<B', o.get('pen', 0))
        if t in REGION: rec += struct.pack('<B', o.get('brush', 0))
        wkt = 'LINESTRING ' + ring_wkt(secs[0][0]) if t in (7, 8) else multi_wkt(t, secs)
        e.update(mbr=r, wkt=wkt, pen=o.get('pen', 0), brush=o.get('brush', 0), smooth=bool(o.get('smooth')))
    elif t in (52, 53, 67, 68):
        pts = o['pts']; r = mbr(pts)
        org = ((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
        data = b''.join(struct.pack('<hh', d16(x, org[0]), d16(y, org[1])) if comp else struct.pack('<ii', x, y) for x, y in pts)
        addr = chain.pos(); chain.write(data)
        rec = head + struct.pack('<ii', addr, len(pts)) + bytes(15) + (bytes(33) if t >= 67 else b'') + struct.pack('<BB', o.get('symbol', 0), 0)
        lab = pts[0]
        if comp:
            rec += struct.pack('<hhii', d16(lab[0], org[0]), d16(lab[1], org[1]), org[0], org[1])
            rec += struct.pack('<4h', d16(r[0], org[0]), d16(r[1], org[1]), d16(r[2], org[0]), d16(r[3], org[1]))
        else:
            rec += struct.pack('<ii', *lab) + struct.pack('<4i', *r)
        e.update(mbr=r, wkt='MULTIPOINT (' + ','.join('(%.17g %.17g)' % (g(x), g(y)) for x, y in pts) + ')', symbol=o.get('symbol', 0))
    elif t in (55, 56, 70, 71):
        v800 = t >= 70
        reg = o.get('region', []); pl = o.get('pline', []); mp = o.get('mpts', [])
        allpts = [p for s in reg for p in s[0]] + [p for s in pl for p in s[0]] + list(mp)
        r = mbr(allpts)
        org = ((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
        def parthdr(pts):
            pr = mbr(pts); lab = pts[0]
            vals = [lab[0], lab[1], pr[0], pr[1], pr[2], pr[3]]
            if comp: return struct.pack('<6h', *[d16(vv, org[i % 2]) for i, vv in enumerate(vals)])
            return struct.pack('<6i', *vals)
        addr = chain.pos()
        rsize = psize = 0
        parts = []
        if reg:
            rt = (46 if comp else 47) + (15 if v800 else 0)
            d = sections_bytes(rt, reg, org, comp); rsize = len(d) + 2 * len(reg)
            chain.write(parthdr([p for s in reg for p in s[0]])); chain.write(d)
            parts.append(multi_wkt(13, reg))
        if pl:
            lt = (49 if comp else 50) + (15 if v800 else 0)
            d = sections_bytes(lt, pl, org, comp); psize = len(d) + 2 * len(pl)
            chain.write(parthdr([p for s in pl for p in s[0]])); chain.write(d)
            parts.append(multi_wkt(37, pl))
        if mp:
            chain.write(parthdr(mp))
            chain.write(b''.join(struct.pack('<hh', d16(x, org[0]), d16(y, org[1])) if comp else struct.pack('<ii', x, y) for x, y in mp))
            parts.append('MULTIPOINT (' + ','.join('(%.17g %.17g)' % (g(x), g(y)) for x, y in mp) + ')')
        rec = head + struct.pack('<iiii', addr, len(mp), rsize, psize)
        rec += struct.pack('<ii', len(reg), len(pl)) + b'\x04' if v800 else struct.pack('<hh', len(reg), len(pl))
        rec += bytes(15) + struct.pack('<5B', o.get('symbol', 0), 0, o.get('pen', 0), o.get('pen', 0), o.get('brush', 0))
        if comp:
            rec += struct.pack('<ii', *org) + struct.pack('<4h', d16(r[0], org[0]), d16(r[1], org[1]), d16(r[2], org[0]), d16(r[3], org[1]))
        else:
            rec += struct.pack('<4i', *r)
        e.update(mbr=r, wkt='GEOMETRYCOLLECTION (' + ','.join(parts) + ')' if parts else 'GEOMETRYCOLLECTION EMPTY')
    else:
        raise Exception('type %d' % t)
    assert len(rec) == LEN[t], (t, len(rec), LEN[t])
    return rec, e

def obj_mbr(o):
    t = o['type']
    if 'pt' in o: return [o['pt'][0], o['pt'][1]] * 2
    if 'rect' in o: return list(o['rect'])
    if 'ellipse' in o: return list(o['ellipse'])
    if 'pts' in o: return mbr(o['pts'])
    if 'secs' in o: return mbr([p for s in o['secs'] for p in s[0]])
    allp = [p for s in o.get('region', []) for p in s[0]] + [p for s in o.get('pline', []) for p in s[0]] + list(o.get('mpts', []))
    return mbr(allp)

def write_map(path, objs, bs=512, per_block=4, fanout=25, version=500,
              tools=None, straddle=True, deleted=(), root_is_object=False,
              maxid=None):
    mf = MapFile(bs)
    groups = [objs[i:i + per_block] for i in range(0, len(objs), per_block)]
    leaves = []; ptrs = {}; expected = []
    for grp in groups:
        oa = mf.alloc()
        rs = [obj_mbr(o) for o in grp]
        br = [min(r[0] for r in rs), min(r[1] for r in rs), max(r[2] for r in rs), max(r[3] for r in rs)]
        center = ((br[0] + br[2]) // 2, (br[1] + br[3]) // 2)
        chain = Chain(mf, straddle)
        data = b''
        for o in grp:
            rec, e = encode(o, center, chain)
            ptrs[o['id']] = oa + 20 + len(data)
            if o['id'] in deleted:
                rec = rec[:1] + struct.pack('<i', o['id'] | 0x40000000) + rec[5:]
                ptrs[o['id']] = 0
            else:
                expected.append(e)
            data += rec
        assert len(data) <= bs - 20
        chain.close()
        b = mf.blocks[oa]
        struct.pack_into('<hhiiii', b, 0, 2, len(data), center[0], center[1],
                         chain.first, chain.addrs[-1] if chain.addrs else 0)
        b[20:20 + len(data)] = data
        leaves.append((br, oa))
    level = leaves; depth = 1
    if root_is_object:
        assert len(leaves) == 1
        root = leaves[0][1]
    else:
        while True:
            nodes = []
            for i in range(0, len(level), fanout):
                chunk = level[i:i + fanout]
                a = mf.alloc(); b = mf.blocks[a]
                struct.pack_into('<hh', b, 0, 1, len(chunk))
                for k, (r, p) in enumerate(chunk):
                    struct.pack_into('<5i', b, 4 + 20 * k, r[0], r[1], r[2], r[3], p)
                rr = [min(c[0][0] for c in chunk), min(c[0][1] for c in chunk), max(c[0][2] for c in chunk), max(c[0][3] for c in chunk)]
                nodes.append((rr, a))
            depth += 1
            level = nodes
            if len(level) == 1: break
        root = level[0][1]
    tooladdr = 0
    if tools:
        recs = []
        for p in tools.get('pens', []):
            w, pat, pw, col = p
            if pw > 0:
                wb = 1 if pw < 256 else pw // 256 + 8; qb = pw & 0xff
            else:
                wb = w; qb = 0
            recs.append(struct.pack('<BiBBB', 1, 1, wb, pat, qb) + col.to_bytes(3, 'big'))
        for f, tr, fg, bg in tools.get('brushes', []):
            recs.append(struct.pack('<BiBB', 2, 1, f, tr) + fg.to_bytes(3, 'big') + bg.to_bytes(3, 'big'))
        for name in tools.get('fonts', []):
            recs.append(struct.pack('<Bi', 3, 1) + name.encode().ljust(32, b'\0'))
        for no, sz, col in tools.get('symbols', []):
            recs.append(struct.pack('<Bihh', 4, 1, no, sz) + b'\0' + col.to_bytes(3, 'big'))
        cur = None; used = 0
        for rec in recs:
            if cur is None or bs - used < len(rec):
                a = mf.alloc(); struct.pack_into('<h', mf.blocks[a], 0, 5)
                if cur is not None:
                    struct.pack_into('<hi', mf.blocks[cur], 2, used - 8, a)
                else:
                    tooladdr = a
                cur = a; used = 8
            mf.blocks[cur][used:used + len(rec)] = rec; used += len(rec)
        struct.pack_into('<h', mf.blocks[cur], 2, used - 8)
    allr = [l[0] for l in leaves]
    bounds = [min(r[0] for r in allr), min(r[1] for r in allr), max(r[2] for r in allr), max(r[3] for r in allr)]
    hdr = bytearray(1024)
    for t in range(73):
        hdr[t] = LEN.get(t, 0) | (0x80 if t in COORD else 0)
    struct.pack_into('<ihhd4i', hdr, 0x100, 42424242, version, bs, 1.0, *bounds)
    struct.pack_into('<3i', hdr, 0x130, root, 0, tooladdr)
    hdr[0x15E] = 7; hdr[0x15F] = depth; hdr[0x160] = 3; hdr[0x161] = 1; hdr[0x163] = 72
    struct.pack_into('<4d', hdr, 0x170, 1000.0, 1000.0, 0.0, 0.0)
    size = mf.next
    out = bytearray(size)
    out[0:1024] = hdr
    for a, b in mf.blocks.items(): out[a:a + bs] = b
    open(path, 'wb').write(out)
    n = maxid if maxid is not None else max(o['id'] for o in objs)
    ids = bytearray(4 * n)
    for i, p in ptrs.items(): struct.pack_into('<i', ids, 4 * (i - 1), p)
    open(path[:-4] + '.id', 'wb').write(ids)
    return expected, depth
)PY";
}

/* Compares "id|wkt" lines of a reader (file argv[2]) with the expected JSON
 * (argv[1]); prints OK or the differences. */
inline const char *MapCompareTailPy()
{
    return R"PY(
import shapely.wkt
def compare(expected, actual_path, tol=1e-6):
    got = {}
    for line in open(actual_path):
        line = line.rstrip('\n')
        if not line: continue
        i, w = line.split('|', 1)
        got[int(i)] = w
    bad = []
    for e in expected:
        w = got.pop(e['id'], None)
        if w is None:
            bad.append('missing %d' % e['id']); continue
        if e['wkt'] == 'EMPTY':
            if w != 'NONE': bad.append('%d: want no geometry, got %s' % (e['id'], w[:60]))
            continue
        a = shapely.wkt.loads(e['wkt']); b = shapely.wkt.loads(w)
        if a.geom_type != b.geom_type or not a.equals_exact(b, tol):
            bad.append('%d type %d: want %s got %s' % (e['id'], e['type'], e['wkt'][:120], w[:120]))
        elif b.geom_type in ('Polygon', 'MultiPolygon') and not b.is_valid:
            bad.append('%d: invalid polygon' % e['id'])
    for i in got: bad.append('unexpected %d' % i)
    print('OK' if not bad else '\n'.join(bad))
)PY";
}

}  // namespace mitabtest

#endif
