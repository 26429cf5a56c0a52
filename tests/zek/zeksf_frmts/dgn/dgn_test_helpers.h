// Helpers shared by the DGN tests: an independent Python writer and reader
// of the DGN (version 7) element layout (middle-endian 32-bit integers, VAX D
// doubles, display headers, linkages), a report collector and file access.
#ifndef DGN_TEST_HELPERS_H_INCLUDED
#define DGN_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/dgn/dgnlib.h"

#include "../../../common/python_oracle.h"
#include "../../../common/report_catcher.h"
#include "../../../common/test_files.h"

#include "qox_vuq.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dgntest
{

/* The Python side: building elements and files, and reading them back. */
inline const char *DGNPyModule()
{
    return R"PY(
import struct, math, json, sys

def i32(v):
    v &= 0xFFFFFFFF
    return bytes([(v >> 16) & 0xFF, (v >> 24) & 0xFF, v & 0xFF, (v >> 8) & 0xFF])

def ri32(b, o):
    v = (b[o + 1] << 24) | (b[o] << 16) | (b[o + 3] << 8) | b[o + 2]
    return v - (1 << 32) if v & 0x80000000 else v

def ru32(b, o):
    return ri32(b, o) & 0xFFFFFFFF

def w16(v):
    return struct.pack('<H', v & 0xFFFF)

def rw16(b, o):
    return b[o] | (b[o + 1] << 8)

def vax(value):
    if value == 0.0:
        return bytes(8)
    (bits,) = struct.unpack('<Q', struct.pack('<d', value))
    sign = bits >> 63
    exp = ((bits >> 52) & 0x7FF) - 1023 + 129
    mant = bits & ((1 << 52) - 1)
    big = (sign << 63) | (exp << 55) | (mant << 3)
    return b''.join(struct.pack('<H', (big >> s) & 0xFFFF) for s in (48, 32, 16, 0))

def rvax(b, o):
    words = [rw16(b, o + 2 * i) for i in range(4)]
    big = (words[0] << 48) | (words[1] << 32) | (words[2] << 16) | words[3]
    sign = big >> 63
    exp = (big >> 55) & 0xFF
    mant = (big >> 3) & ((1 << 52) - 1)
    if exp == 0:
        return 0.0
    bits = (sign << 63) | ((exp - 129 + 1023) << 52) | mant
    return struct.unpack('<d', struct.pack('<Q', bits))[0]

def rad50(text):
    def code(c):
        if c == '$': return 27
        if c == '.': return 28
        if c == ' ': return 29
        if c.isdigit(): return 30 + ord(c) - 48
        if c.isalpha(): return ord(c.upper()) - 64
        return 0
    t = (text + '\0\0\0')[:3]
    v = 0
    for c in t:
        v = v * 40 + (0 if c == '\0' else code(c))
    return v

class Units:
    def __init__(self, dim=2, uor=10, sub=100, origin=(0.0, 0.0, 0.0)):
        self.dim, self.uor, self.sub, self.origin = dim, uor, sub, origin
        self.scale = 1.0 / (uor * sub)
    def to_uor(self, p):
        return [int((p[i] + self.origin[i]) / self.scale) for i in range(self.dim)]
    def pt(self, p):
        return b''.join(i32(v) for v in self.to_uor(p))
    def uor_double(self, p):
        return b''.join(vax((p[i] + self.origin[i]) / self.scale) for i in range(self.dim))

def tcb(u):
    e = bytearray(1536)
    e[0:4] = bytes([0xC8 if u.dim == 3 else 0x08, 0x09, 0xFE, 0x02])
    if u.dim == 3:
        e[1214] |= 0x40
    e[1112:1116] = i32(u.sub)
    e[1116:1120] = i32(u.uor)
    e[1120:1122] = b'm\0'
    e[1122:1124] = b'cm'
    for k in range(3):
        e[1240 + 8 * k:1248 + 8 * k] = vax(u.origin[k] * u.uor * u.sub)
    # View 0: flags, a level mask, origin and delta.
    v = 46
    e[v:v + 2] = w16(0x1234)
    e[v + 2:v + 10] = bytes([1, 2, 3, 4, 5, 6, 7, 8])
    e[v + 10:v + 22] = i32(1000) + i32(2000) + i32(0)
    e[v + 22:v + 34] = i32(500) + i32(600) + i32(0)
    return bytes(e)

def element(etype, body=b'', level=0, complex=False, deleted=False,
            color=0, weight=0, style=0, gg=0, props=0, rng=None,
            attrs=b'', u=None, disp=True):
    if not disp:
        e = bytearray(4) + bytearray(body)
    else:
        e = bytearray(36) + bytearray(body)
        if rng is not None and u is not None:
            lo, hi = rng
            lo3 = list(u.to_uor(lo)) + [0] * (3 - u.dim)
            hi3 = list(u.to_uor(hi)) + [0] * (3 - u.dim)
            for k in range(3):
                e[4 + 4 * k:8 + 4 * k] = i32((lo3[k] + (1 << 31)) & 0xFFFFFFFF)
                e[16 + 4 * k:20 + 4 * k] = i32((hi3[k] + (1 << 31)) & 0xFFFFFFFF)
        e[28:30] = w16(gg)
        if attrs:
            props |= 0x0800
            e[30:32] = w16((len(e) - 32) // 2)
        e[32:34] = w16(props)
        e[34] = (weight << 3) | style
        e[35] = color
        e += attrs
    if len(e) % 2:
        e += b'\0'
    e[0] = (level & 0x3F) | (0x80 if complex else 0)
    e[1] = (etype & 0x7F) | (0x80 if deleted else 0)
    e[2:4] = w16(len(e) // 2 - 2)
    return bytes(e)

def bbox(pts):
    return ([min(p[i] for p in pts) for i in range(3)],
            [max(p[i] for p in pts) for i in range(3)])

def line(u, p0, p1, **kw):
    return element(3, u.pt(p0) + u.pt(p1), rng=bbox([p0, p1]), u=u, **kw)

def multipoint(u, etype, pts, **kw):
    return element(etype, w16(len(pts)) + b''.join(u.pt(p) for p in pts),
                   rng=bbox(pts), u=u, **kw)

def arc(u, etype, origin, a, b, start=0.0, sweep=360.0, rotation=0.0,
        raw_sweep=None, **kw):
    body = b''
    if etype == 16:
        if raw_sweep is None:
            raw_sweep = int(round(abs(sweep) * 360000))
            if sweep < 0:
                raw_sweep |= 0x80000000
        body += i32(int(round(start * 360000))) + i32(raw_sweep)
    body += vax(a / u.scale) + vax(b / u.scale)
    if u.dim == 2:
        body += i32(int(round(rotation * 360000)))
    else:
        body += i32(2147483647) + i32(0) + i32(0) + i32(0)
    body += u.uor_double(origin)
    m = max(a, b)
    lo = [origin[i] - m for i in range(3)]
    hi = [origin[i] + m for i in range(3)]
    return element(etype, body, rng=(lo, hi), u=u, **kw)

def text(u, origin, s, font=3, just=2, height=1.0, length=1.0, rotation=0.0,
         raw_text=None, **kw):
    data = raw_text if raw_text is not None else s.encode('latin-1')
    body = bytes([font, just])
    body += i32(int(length * 1000 / (u.scale * 6) + 0.5))
    body += i32(int(height * 1000 / (u.scale * 6) + 0.5))
    if u.dim == 2:
        body += i32(int(round(rotation * 360000))) + u.pt(origin)
    else:
        body += i32(2147483647) + i32(0) + i32(0) + i32(0) + u.pt(origin)
    body += bytes([len(data) & 0xFF, 0]) + data
    lo = [origin[0] - 1, origin[1] - 1, 0]
    hi = [origin[0] + 1, origin[1] + 1, 0]
    return element(17, body, rng=(lo, hi), u=u, **kw)

def complex_header(u, etype, members, rng, **kw):
    tot = 5 + sum(len(m) // 2 for m in members)
    body = w16(tot) + w16(len(members))
    return element(etype, body, rng=rng, u=u, attrs=bytes(8), **kw)

def cell_header(u, name, origin, a, b, c, d, **kw):
    body = w16(0) + w16(rad50(name[:3])) + w16(rad50(name[3:6])) + w16(1)
    body += w16(0x0101) + w16(0) + w16(0) + w16(0)
    if u.dim == 2:
        body += i32(10) + i32(20) + i32(30) + i32(40)
        body += i32(a) + i32(b) + i32(c) + i32(d)
        body += u.pt(origin)
    else:
        body += i32(10) + i32(20) + i32(25) + i32(30) + i32(40) + i32(45)
        body += b''.join(i32(v) for v in (a, b, 0, c, d, 0, 0, 0, 1 << 30))
        body += u.pt(origin)
    return element(2, body, **kw)

def color_table(colors):
    body = w16(0) + bytes(colors[255]) + b''.join(bytes(c) for c in colors[:255])
    return element(5, body, level=1)

def dmrs(entity, mslink):
    return bytes([0, 0]) + w16(entity) + bytes([mslink & 0xFF, (mslink >> 8) & 0xFF, (mslink >> 16) & 0xFF, 1])

def user_link(ltype, payload):
    n = 4 + len(payload)
    if n % 2:
        payload += b'\0'
        n += 1
    return bytes([n // 2 - 1, 0x10]) + w16(ltype) + payload

def mslink16(ltype, entity, mslink):
    return bytes([7, 0x10]) + w16(ltype) + bytes([0x81, 0x0F]) + w16(entity) + struct.pack('<i', mslink) + bytes(4)

def fill(color):
    return bytes([7, 0x10, 0x41, 0, 2, 8, 1, 0, color]) + bytes(7)

def write(path, elements, end=True):
    with open(path, 'wb') as f:
        for e in elements:
            f.write(e)
        if end:
            f.write(b'\xff\xff')

# ---- reading ----

def read(path):
    data = open(path, 'rb').read()
    out = []
    off = 0
    while off + 4 <= len(data):
        if data[off] == 0xFF and data[off + 1] == 0xFF:
            break
        words = rw16(data, off + 2)
        e = data[off:off + 4 + 2 * words]
        out.append((off, e))
        off += 4 + 2 * words
    return out, data[off:]

def describe(path):
    """One line per element: id type level complex deleted size and the
    type-specific values in UORs (as stored)."""
    elems, tail = read(path)
    dim = 3 if elems and elems[0][1][0] == 0xC8 else 2
    for i, (off, e) in enumerate(elems):
        t = e[1] & 0x7F
        f = [i, t, e[0] & 0x3F, 1 if e[0] & 0x80 else 0, 1 if e[1] & 0x80 else 0, len(e)]
        if t == 9:
            dim = 3 if e[1214] & 0x40 else 2
            f += [ri32(e, 1112), ri32(e, 1116), e[1120:1122].decode('latin-1').rstrip('\0'),
                  e[1122:1124].decode('latin-1').rstrip('\0'), rvax(e, 1240), rvax(e, 1248), rvax(e, 1256)]
        elif t == 3:
            f += [ri32(e, 36 + 4 * k) for k in range(2 * dim)]
        elif t in (4, 6, 11, 21):
            n = rw16(e, 36)
            f += [n] + [ri32(e, 38 + 4 * k) for k in range(n * dim)]
        elif t in (15, 16):
            b = 36
            if t == 16:
                f += [ri32(e, 36), ru32(e, 40)]
                b = 44
            f += [rvax(e, b), rvax(e, b + 8)]
            if dim == 2:
                f += [ri32(e, b + 16), rvax(e, b + 20), rvax(e, b + 28)]
            else:
                f += [ri32(e, b + 16 + 4 * k) for k in range(4)]
                f += [rvax(e, b + 32 + 8 * k) for k in range(3)]
        elif t == 17:
            c = 58 if dim == 2 else 74
            f += [e[36], e[37], ri32(e, 38), ri32(e, 42), e[c], e[c + 2:c + 2 + e[c]].decode('latin-1')]
            if dim == 2:
                f += [ri32(e, 46), ri32(e, 50), ri32(e, 54)]
            else:
                f += [ri32(e, 62), ri32(e, 66), ri32(e, 70)]
        elif t in (12, 14):
            f += [rw16(e, 36), rw16(e, 38)]
        elif t == 2:
            f += [rw16(e, 36), rw16(e, 38), rw16(e, 40)]
        elif t == 5 and (e[0] & 0x3F) == 1:
            f += [e[38], e[39], e[40], e[41], e[42], e[43]]
        if t not in (9, 10) and len(e) >= 36:
            lo = [ru32(e, 4 + 4 * k) ^ 0x80000000 for k in range(3)]
            hi = [ru32(e, 16 + 4 * k) ^ 0x80000000 for k in range(3)]
            lo = [v - (1 << 32) if v & 0x80000000 else v for v in lo]
            hi = [v - (1 << 32) if v & 0x80000000 else v for v in hi]
            props = rw16(e, 32)
            f += ['rng'] + lo + hi + ['props', props, 'sym', e[34], e[35]]
            if props & 0x0800:
                a = 32 + 2 * rw16(e, 30)
                f += ['attr', e[a:].hex()]
        print(' '.join(str(x) for x in f))
    print('tail', tail.hex())
)PY";
}

/* Runs the module followed by the script; false when Python fails. */
inline bool RunDGNPy(const std::string &osScript, std::string &osOut)
{
    return voxatest::RunPythonScript(std::string(DGNPyModule()) + "\n" +
                                         osScript,
                                     osOut);
}

/* Lines of Python's describe() of a file. */
inline std::vector<std::string> DescribeWithPython(const std::string &osPath)
{
    std::string osOut;
    std::vector<std::string> aosLines;
    if (!RunDGNPy("describe(" + std::string("'") + osPath + "')\n", osOut))
    {
        ADD_FAILURE() << osOut;
        return aosLines;
    }
    size_t nPos = 0;
    while (nPos < osOut.size())
    {
        size_t nEnd = osOut.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = osOut.size();
        aosLines.push_back(osOut.substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
    }
    return aosLines;
}

/* The 2D fixture: scale 1/1000, global origin (100, 200, 0). Element ids
 * are given in the comments. */
inline const char *Fixture2DScript()
{
    return R"PY(
u = Units(dim=2, uor=10, sub=100, origin=(100.0, 200.0, 0.0))
els = [tcb(u)]                                                          # 0
els.append(line(u, (1, 2, 0), (3, 4, 0), level=5, color=3, weight=2,
                attrs=dmrs(3, 10)))                                     # 1
els.append(multipoint(u, 4, [(0, 0, 0), (10, 0, 0), (10, 5, 0)], style=7))  # 2
els.append(multipoint(u, 6, [(0, 0, 0), (4, 0, 0), (4, 4, 0), (0, 4, 0), (0, 0, 0)],
                      color=1, attrs=fill(4)))                          # 3
els.append(multipoint(u, 11, [(0, 0, 0), (1, 1, 0), (2, 0, 0), (3, 1, 0), (4, 0, 0),
                              (5, 1, 0), (6, 0, 0)]))                   # 4
els.append(arc(u, 15, (10, 10, 0), 5.0, 3.0, rotation=30.0))            # 5
els.append(arc(u, 16, (20, 20, 0), 4.0, 4.0, start=10.0, sweep=-90.0))  # 6
els.append(arc(u, 16, (30, 30, 0), 2.0, 1.0, start=0.0, raw_sweep=0))   # 7
els.append(text(u, (5, 6, 0), 'Hello', font=3, height=12.7, length=1.5,
                rotation=45.0, color=2))                                 # 8
els.append(text(u, (7, 8, 0), '', raw_text=b'\xff\xfd' + w16(0x41) + w16(0x4243)))  # 9
m1 = multipoint(u, 4, [(0, 0, 0), (1, 0, 0)], complex=True)
m2 = multipoint(u, 4, [(1, 0, 0), (1, 1, 0)], complex=True)
els.append(complex_header(u, 12, [m1, m2], ((0, 0, 0), (1, 1, 0))))     # 10
els += [m1, m2]                                                         # 11, 12
s1 = multipoint(u, 4, [(50, 50, 0), (60, 50, 0), (60, 60, 0)], complex=True)
s2 = multipoint(u, 4, [(60, 60, 0), (50, 60, 0), (50, 50, 0)], complex=True)
els.append(complex_header(u, 14, [s1, s2], ((50, 50, 0), (60, 60, 0))))  # 13
els += [s1, s2]                                                         # 14, 15
els.append(cell_header(u, 'ABC12', (1, 1, 0), 214748, 0, 0, 214748))   # 16
cols = [(i, 255 - i, (i * 7) % 256) for i in range(256)]
els.append(color_table(cols))                                           # 17
els.append(element(5, bytes(10), level=2))                              # 18
els.append(line(u, (1, 1, 0), (2, 2, 0), deleted=True))                 # 19
write(PATH, els)
with open(PATH, 'ab') as f:
    f.write(bytes([8, 3, 4, 0]) + bytes(8))
)PY";
}

/* Runs the script with PATH set to the named file of the directory; the
 * path, or empty after a reported failure. */
inline std::string MakeFixture(const voxatest::ScratchDir &oDir, const char *pszName,
                        const char *pszScript)
{
    const std::string osPath = oDir.Path(pszName);
    std::string osOut;
    const std::string osScript =
        std::string("PATH = '") + osPath + "'\n" + pszScript;
    if (!RunDGNPy(osScript, osOut))
    {
        ADD_FAILURE() << osOut;
        return std::string();
    }
    return osPath;
}

/* Keeps the reports of the scope (debug messages apart). */
class Catcher : public voxatest::ReportCatcher
{
  public:
    Catcher() : voxatest::ReportCatcher(voxatest::DebugReports::Apart)
    {
    }
    bool HasNumber(int nNum) const
    {
        for (auto n : m_anNum)
            if (static_cast<int>(n) == nNum)
                return true;
        return false;
    }
    bool Holds(const std::string &osNeedle) const
    {
        return CountIn(m_aosMsg, osNeedle) > 0;
    }
};

inline void WriteBytes(const std::string &osPath,
                       const std::vector<unsigned char> &aby)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    if (!aby.empty())
        VUQFWriteL(aby.data(), 1, aby.size(), fp);
    VUQFCloseL(fp);
}

inline std::vector<unsigned char> ReadBytes(const std::string &osPath)
{
    const std::string os = voxatest::ReadWholeFile(osPath);
    return std::vector<unsigned char>(os.begin(), os.end());
}

/* Owning record pointer. */
struct ElemFree
{
    DGNFile hDGN = nullptr;
    void operator()(DGNCoreRecord *ps) const
    {
        DGNFreeElement(hDGN, ps);
    }
};
using ElemPtr = std::unique_ptr<DGNCoreRecord, ElemFree>;

struct DGNCloser
{
    void operator()(DGNFileStruct *h) const
    {
        DGNClose(h);
    }
};
using DGNPtr = std::unique_ptr<DGNFileStruct, DGNCloser>;

inline ElemPtr ReadNext(DGNFile hDGN)
{
    return ElemPtr(DGNReadElement(hDGN), ElemFree{hDGN});
}

}  // namespace dgntest

#define DGN_SKIP_WITHOUT_PYTHON() VOXA_SKIP_WITHOUT_PY_MODULES("struct")

#endif
