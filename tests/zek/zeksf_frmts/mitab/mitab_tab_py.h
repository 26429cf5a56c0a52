// An independent Python reader of a native table written from the binary
// layouts: the ".tab" field list, the ".dat" header and records, the ".id"
// pointers, the ".map" header, object records, chained coordinate blocks,
// the spatial index and the drawing-tool blocks. It prints one JSON line
// per feature id (attributes, geometry as WKT or rectangle, drawing tools),
// and a comparison script checks a reader's dump against it with shapely.
#ifndef MITAB_TAB_PY_H_INCLUDED
#define MITAB_TAB_PY_H_INCLUDED

namespace mitabtest
{

inline const char *TabReaderPy()
{
    return R"PY(
import struct, json, sys, re, math

def tab_fields(path):
    lines = open(path, encoding='latin-1').read().split('\n')
    for i, l in enumerate(lines):
        s = l.strip()
        if s.lower().startswith('fields'):
            n = int(s.split()[1])
            out = []
            for fl in lines[i + 1:i + 1 + n]:
                toks = [t for t in re.split(r'[\s(),;]+', fl.strip()) if t]
                out.append((toks[0], toks[1].lower(), toks[2:]))
            return out
    return []

def read_dat(path, fields):
    d = open(path, 'rb').read()
    nrec, hlen, rlen = struct.unpack_from('<ihh', d, 4)
    nf = hlen // 32 - 1
    desc = []
    for i in range(nf):
        o = 32 + 32 * i
        name = d[o:o + 10].split(b'\0')[0].decode('latin-1')
        desc.append((name, chr(d[o + 11]), d[o + 16], d[o + 17]))
    recs = {}
    for r in range(1, nrec + 1):
        o = hlen + (r - 1) * rlen
        rec = d[o:o + rlen]
        if rec[0:1] != b' ':
            recs[r] = None
            continue
        p = 1; vals = []
        for (name, kind, args), (dn, letter, width, dec) in zip(fields, desc):
            b = rec[p:p + width]; p += width
            if kind == 'char': vals.append(b.split(b'\0')[0].decode('latin-1'))
            elif kind == 'integer': vals.append(str(struct.unpack('<i', b)[0]))
            elif kind == 'smallint': vals.append(str(struct.unpack('<h', b)[0]))
            elif kind == 'decimal': vals.append('%.6f' % float(b.decode()))
            elif kind == 'float': vals.append('%.6f' % struct.unpack('<d', b)[0])
            elif kind == 'logical': vals.append('T' if b[0] else 'F')
            elif kind == 'date':
                y, m, dd = struct.unpack('<hBB', b)
                vals.append('' if (y, m, dd) == (0, 0, 0) else '%d-%d-%d' % (y, m, dd))
            elif kind == 'time':
                ms = struct.unpack('<i', b)[0]
                vals.append('' if ms < 0 or ms > 86400000 else '%d' % ms)
            elif kind == 'datetime':
                y, m, dd, ms = struct.unpack('<hBBi', b)
                vals.append('' if (y, m, dd) == (0, 0, 0) else '%d-%d-%d %d' % (y, m, dd, ms))
        recs[r] = vals
    return recs, desc

class Map:
    def __init__(self, path):
        self.d = open(path, 'rb').read()
        d = self.d
        assert struct.unpack_from('<i', d, 0x100)[0] == 42424242
        self.ver, self.bs = struct.unpack_from('<hh', d, 0x104)
        self.root, self.garb, self.toolblk = struct.unpack_from('<3i', d, 0x130)
        self.quad = d[0x161]
        assert self.quad in (0, 1), self.quad
        self.xs, self.ys, self.xd, self.yd = struct.unpack_from('<4d', d, 0x170)
        self.tools = {'pen': [], 'brush': [], 'font': [], 'sym': []}
        if self.toolblk:
            data = self.chain(self.toolblk + 8, None, 5)
            p = 0
            while p < len(data):
                t = data[p]
                if t == 1:
                    ref, w, pat, pw = struct.unpack_from('<iBBB', data, p + 1)
                    col = int.from_bytes(data[p + 8:p + 11], 'big')
                    if w > 7: pw = pw + (w - 8) * 256; w = 1
                    self.tools['pen'].append((pat, w, pw, col)); p += 11
                elif t == 2:
                    ref, pat, tr = struct.unpack_from('<iBB', data, p + 1)
                    fg = int.from_bytes(data[p + 7:p + 10], 'big'); bg = int.from_bytes(data[p + 10:p + 13], 'big')
                    self.tools['brush'].append((pat, tr, fg, bg)); p += 13
                elif t == 3:
                    name = data[p + 5:p + 37].split(b'\0')[0].decode('latin-1')
                    self.tools['font'].append(name); p += 37
                elif t == 4:
                    ref, no, sz = struct.unpack_from('<ihh', data, p + 1)
                    col = int.from_bytes(data[p + 10:p + 13], 'big')
                    self.tools['sym'].append((no, sz, col)); p += 13
                else:
                    raise Exception('tool %d' % t)
    def g(self, x, y):
        return ((x - self.xd) / self.xs, (y - self.yd) / self.ys)
    def chain(self, addr, n, kind=3):
        """Bytes from addr on, following the chain of blocks (n bytes, or
        the whole chain when n is None)."""
        out = b''
        blk = (addr // self.bs) * self.bs
        pos = addr
        while True:
            t, used, nxt = struct.unpack_from('<hhi', self.d, blk)
            assert t == kind, (t, kind, blk)
            end = blk + 8 + used
            if n is None:
                out += self.d[pos:end]
            else:
                take = min(n - len(out), end - pos)
                out += self.d[pos:pos + take]
                if len(out) >= n: return out
            if nxt <= 0:
                assert n is None, 'chain ended'
                return out
            blk = nxt; pos = nxt + 8
    def tool(self, kind, i):
        if i <= 0: return None
        return self.tools[kind][i - 1]

def ints(fmt, b, off=0):
    return list(struct.unpack_from(fmt, b, off))

def read_object(m, ptr, oid):
    d = m.d
    t = d[ptr]
    rid = struct.unpack_from('<i', d, ptr + 1)[0]
    assert rid == oid, (rid, oid)
    b = d[ptr + 5:ptr + 200]
    comp = t % 3 == 1
    blk = ptr - (ptr % m.bs)
    cx, cy = struct.unpack_from('<ii', d, blk + 4)
    def xy(off):
        if comp:
            x, y = struct.unpack_from('<hh', b, off); return x + cx, y + cy, off + 4
        x, y = struct.unpack_from('<ii', b, off); return x, y, off + 8
    e = {'id': oid, 'type': t}
    def pt_wkt(x, y): return 'POINT (%.17g %.17g)' % m.g(x, y)
    def ring(pts): return '(' + ','.join('%.17g %.17g' % m.g(x, y) for x, y in pts) + ')'
    def mbr_wkt(r):
        (x0, y0), (x1, y1) = m.g(r[0], r[1]), m.g(r[2], r[3])
        return 'POLYGON ((%.17g %.17g,%.17g %.17g,%.17g %.17g,%.17g %.17g,%.17g %.17g))' % (x0, y0, x1, y0, x1, y1, x0, y1, x0, y0)
    def rel(org, fmt_c, off):
        if comp:
            vals = struct.unpack_from('<4h', b, off)
            return [vals[0] + org[0], vals[1] + org[1], vals[2] + org[0], vals[3] + org[1]], off + 8
        return list(struct.unpack_from('<4i', b, off)), off + 16
    def sections(data, ver, nsec, org, cmp):
        S = 24 if ver < 450 else 28
        p = 0; secs = []
        for i in range(nsec):
            nv = struct.unpack_from('<i' if ver >= 450 else '<h', data, p)[0]; p += 4 if ver >= 450 else 2
            nh = struct.unpack_from('<i' if ver >= 800 else '<h', data, p)[0]; p += 4 if ver >= 800 else 2
            p += 8 if cmp else 16
            off = struct.unpack_from('<i', data, p)[0]; p += 4
            secs.append((nv, nh, off))
        vsz = 4 if cmp else 8
        hdrsz = p
        out = []
        for nv, nh, off in secs:
            k = (off - S * nsec) // 8
            pts = []
            for j in range(nv):
                q = hdrsz + (k + j) * vsz
                if cmp:
                    x, y = struct.unpack_from('<hh', data, q); pts.append((x + org[0], y + org[1]))
                else:
                    pts.append(tuple(struct.unpack_from('<ii', data, q)))
            out.append((pts, nh))
        return out, hdrsz + sum(s[0] for s in secs) * vsz
    def multi_wkt(region, secs):
        if region:
            polys = []; i = 0
            while i < len(secs):
                n = secs[i][1]
                polys.append('(' + ','.join(ring(secs[j][0]) for j in range(i, i + n + 1)) + ')')
                i += n + 1
            return 'POLYGON ' + polys[0] if len(polys) == 1 else 'MULTIPOLYGON (' + ','.join(polys) + ')'
        if len(secs) == 1: return 'LINESTRING ' + ring(secs[0][0])
        return 'MULTILINESTRING (' + ','.join(ring(s[0]) for s in secs) + ')'
    if t in (1, 2):
        x, y, o = xy(0)
        e['wkt'] = pt_wkt(x, y); e['sym'] = m.tool('sym', b[o])
    elif t in (40, 41):
        no, sz, style, r, gg, bb = struct.unpack_from('<BBhBBB', b, 0)
        ang = struct.unpack_from('<h', b, 10)[0]
        x, y, o = xy(12)
        e['wkt'] = pt_wkt(x, y); e['sym'] = (no, sz, (r << 16) | (gg << 8) | bb)
        e['font'] = m.tool('font', b[o]); e['style'] = style; e['angle'] = ang
    elif t in (43, 44):
        unk, cst = b[0], b[1]
        x, y, o = xy(2)
        e['wkt'] = pt_wkt(x, y); e['sym'] = m.tool('sym', b[o]); e['font'] = m.tool('font', b[o + 1]); e['custom'] = cst
    elif t in (4, 5):
        x1, y1, o = xy(0); x2, y2, o = xy(o)
        e['wkt'] = 'LINESTRING ' + ring([(x1, y1), (x2, y2)]); e['pen'] = m.tool('pen', b[o])
    elif t in (10, 11):
        a0, a1 = struct.unpack_from('<hh', b, 0)
        ex0, ey0, o = xy(4); ex1, ey1, o = xy(o); x0, y0, o = xy(o); x1, y1, o = xy(o)
        e['mbr'] = mbr_wkt([x0, y0, x1, y1]); e['pen'] = m.tool('pen', b[o]); e['angles'] = [a0, a1]
        e['ellipse'] = mbr_wkt([ex0, ey0, ex1, ey1])
    elif t in (19, 20, 22, 23, 25, 26):
        o = 0
        if t == 23: o = 8
        if t == 22: o = 4
        x0, y0, o = xy(o); x1, y1, o = xy(o)
        e['mbr'] = mbr_wkt([x0, y0, x1, y1]); e['pen'] = m.tool('pen', b[o]); e['brush'] = m.tool('brush', b[o + 1])
    elif t in (16, 17):
        addr, ln, align, ang, style = struct.unpack_from('<ihhhh', b, 0)
        fg = (b[12] << 16) | (b[13] << 8) | b[14]; bg = (b[15] << 16) | (b[16] << 8) | b[17]
        lx, ly, o = xy(18)
        h = struct.unpack_from('<h' if comp else '<i', b, o)[0]; o += 2 if comp else 4
        font = b[o]; o += 1
        x0, y0, o = xy(o); x1, y1, o = xy(o)
        e['text'] = m.chain(addr, ln).decode('latin-1') if ln > 0 else ''
        e['mbr'] = mbr_wkt([x0, y0, x1, y1]); e['font'] = m.tool('font', font); e['pen'] = m.tool('pen', b[o])
        e['style'] = style; e['fg'] = fg; e['bg'] = bg; e['angle'] = ang; e['align'] = align
    elif t in (7, 8, 13, 14, 37, 38, 46, 47, 49, 50, 61, 62, 64, 65):
        addr, size = struct.unpack_from('<iI', b, 0); o = 8; size &= 0x7fffffff
        if t in (61, 62, 64, 65): nsec = struct.unpack_from('<i', b, o)[0]; o += 4 + 33
        elif t in (7, 8): nsec = 1
        else: nsec = struct.unpack_from('<h', b, o)[0]; o += 2
        if comp:
            lx, ly, ox, oy = struct.unpack_from('<hhii', b, o); o += 12; org = (ox, oy)
        else:
            o += 8; org = (0, 0)
        r, o = rel(org, None, o)
        e['pen'] = m.tool('pen', b[o])
        region = t in (13, 14, 46, 47, 61, 62)
        if region: e['brush'] = m.tool('brush', b[o + 1])
        data = m.chain(addr, size)
        if t in (7, 8):
            vsz = 4 if comp else 8
            pts = []
            for j in range(size // vsz):
                if comp:
                    x, y = struct.unpack_from('<hh', data, j * 4); pts.append((x + org[0], y + org[1]))
                else:
                    pts.append(tuple(struct.unpack_from('<ii', data, j * 8)))
            e['wkt'] = 'LINESTRING ' + ring(pts)
        else:
            ver = 300 if t <= 45 else 450 if t <= 51 else 800
            secs, used = sections(data, ver, nsec, org, comp)
            e['wkt'] = multi_wkt(region, secs)
    elif t in (52, 53, 67, 68):
        addr, n = struct.unpack_from('<ii', b, 0); o = 8 + 15 + (33 if t >= 67 else 0)
        e['sym'] = m.tool('sym', b[o]); o += 2
        if comp:
            lx, ly, ox, oy = struct.unpack_from('<hhii', b, o); org = (ox, oy)
        else:
            org = (0, 0)
        vsz = 4 if comp else 8
        data = m.chain(addr, n * vsz)
        pts = []
        for j in range(n):
            if comp:
                x, y = struct.unpack_from('<hh', data, j * 4); pts.append((x + org[0], y + org[1]))
            else:
                pts.append(tuple(struct.unpack_from('<ii', data, j * 8)))
        e['wkt'] = 'MULTIPOINT (' + ','.join('(%.17g %.17g)' % m.g(x, y) for x, y in pts) + ')'
    elif t in (55, 56, 70, 71):
        v800 = t >= 70
        addr, nmp, rsize, psize = struct.unpack_from('<iiii', b, 0); o = 16
        if v800: nreg, npl = struct.unpack_from('<ii', b, o); o += 9
        else: nreg, npl = struct.unpack_from('<hh', b, o); o += 4
        o += 15
        mpsym, _, rpen, ppen, rbrush = struct.unpack_from('<5B', b, o); o += 5
        org = struct.unpack_from('<ii', b, o) if comp else (0, 0)
        rsize -= 2 * nreg; psize -= 2 * npl
        vsz = 4 if comp else 8
        hsz = 12 if comp else 24
        total = (hsz + rsize if nreg else 0) + (hsz + psize if npl else 0) + (hsz + nmp * vsz if nmp else 0)
        data = m.chain(addr, total)
        p = 0; parts = []
        ver = 800 if v800 else 450
        if nreg:
            p += hsz
            secs, used = sections(data[p:p + rsize], ver, nreg, org, comp); p += rsize
            parts.append(multi_wkt(True, secs))
            e['pen'] = m.tool('pen', rpen); e['brush'] = m.tool('brush', rbrush)
        if npl:
            p += hsz
            secs, used = sections(data[p:p + psize], ver, npl, org, comp); p += psize
            parts.append(multi_wkt(False, secs))
            e['plpen'] = m.tool('pen', ppen)
        if nmp:
            p += hsz
            pts = []
            for j in range(nmp):
                if comp:
                    x, y = struct.unpack_from('<hh', data, p); pts.append((x + org[0], y + org[1]))
                else:
                    pts.append(tuple(struct.unpack_from('<ii', data, p)))
                p += vsz
            parts.append('MULTIPOINT (' + ','.join('(%.17g %.17g)' % m.g(x, y) for x, y in pts) + ')')
            e['sym'] = m.tool('sym', mpsym)
        e['wkt'] = 'GEOMETRYCOLLECTION (' + ','.join(parts) + ')'
    else:
        raise Exception('type %d' % t)
    return e

def read_table(base):
    fields = tab_fields(base + '.tab')
    recs, desc = read_dat(base + '.dat', fields)
    m = Map(base + '.map')
    ids = open(base + '.id', 'rb').read()
    out = []
    for i in range(1, max(len(ids) // 4, len(recs)) + 1):
        ptr = struct.unpack_from('<i', ids, 4 * (i - 1))[0] if 4 * i <= len(ids) else 0
        rec = recs.get(i)
        if rec is None and ptr == 0: continue
        e = read_object(m, ptr, i) if ptr > 0 else {'id': i, 'type': 0, 'wkt': 'NONE'}
        e['attrs'] = rec
        out.append(e)
    return out, m
)PY";
}

/* Compares the reader's dump (argv[2], one JSON line per feature) with
 * what the Python reader finds in the table (argv[1], its base path). */
inline const char *TabCompareTailPy()
{
    return R"PY(
import shapely.wkt
exp, m = read_table(sys.argv[1])
got = {}
for line in open(sys.argv[2]):
    if line.strip():
        j = json.loads(line); got[j['id']] = j
bad = []
def geq(a, b):
    if a == 'NONE' or b == 'NONE': return a == b
    ga = shapely.wkt.loads(a); gb = shapely.wkt.loads(b)
    return ga.geom_type == gb.geom_type and ga.equals_exact(gb, 1e-6)
for e in exp:
    g = got.pop(e['id'], None)
    if g is None: bad.append('missing %d' % e['id']); continue
    for k in ('wkt', 'mbr'):
        if k in e and not geq(e[k], g.get(k, 'NONE')):
            bad.append('%d %s: file %s reader %s' % (e['id'], k, e[k][:100], g.get(k, 'NONE')[:100]))
    for k in ('pen', 'brush', 'sym', 'font', 'plpen', 'text', 'style', 'fg', 'bg', 'attrs', 'custom', 'angle', 'align'):
        if k in e:
            a = e[k]; b = g.get(k)
            if isinstance(a, tuple): a = list(a)
            if a != b: bad.append('%d %s: file %r reader %r' % (e['id'], k, a, b))
for i in got: bad.append('unexpected %d' % i)
print('OK %d' % len(exp) if not bad else '\n'.join(bad))
)PY";
}

}  // namespace mitabtest

#endif
