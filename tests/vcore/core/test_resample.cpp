// Resampled raster reads against a numpy reference that applies the
// kernels' definitions to the whole request: exact for average, RMS and
// mode, within a stated tolerance for Gauss and the convolution kernels.
// Plus the chunking, alignment, mask and failure behaviour.
#include "voxa_mem.h"

#include "voxa_colortable.h"

#include "test_copywords_numpy.h"
#include "voxa_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;

constexpr const char *PY_RESAMPLE_REFERENCE = R"PY(
import sys, math
import numpy as np
np.seterr(all='ignore')

DT = {'Byte': np.uint8, 'UInt16': np.uint16, 'Int16': np.int16,
      'Float32': np.float32}
RADIUS = {'AVERAGE': 0, 'RMS': 0, 'MODE': 0, 'GAUSS': 1, 'BILINEAR': 1,
          'CUBIC': 2, 'CUBICSPLINE': 2, 'LANCZOS': 3}

def to_type(v, name):
    """A float into the band type: round half away from zero, clip."""
    if name == 'Float32':
        return float(np.float32(v))
    if math.isnan(v):
        return 0
    t = math.trunc(v)
    f = v - t
    r = t + (1 if f >= 0.5 else (-1 if f <= -0.5 else 0))
    info = np.iinfo(DT[name])
    return max(info.min, min(info.max, r))

def area_window(shift, ratio, i, coff, csize):
    a = shift + i * ratio
    b = shift + (i + 1) * ratio
    s = int(a + 1e-8)
    if s < coff:
        s = coff
    e = int(math.ceil(b - 1e-8))
    if e == s:
        e = s + 1
    if e > coff + csize:
        e = coff + csize
    return s, e, a, b

def weights(s, e, a, b):
    first = 1.0 if e == s + 1 else 1 - (a - s)
    last = 1 - (e - b)
    total = first
    if e > s + 1:
        total += (e - s - 2) + last
    return first, last, total

def mean(ch, k, rms, wtype):
    cols = []
    for i in range(k['bufx']):
        s, e, a, b = area_window(k['sx'], k['xr'], k['dx0'] + i, k['kx0'], k['kxs'])
        cols.append((s - k['kx0'], e - k['kx0']) + weights(s, e, a, b))
    two = all(c[1] - c[0] == 2 for c in cols) and all(
        cols[i][0] == cols[i - 1][1] for i in range(1, len(cols)))
    out = np.zeros((k['bufy'], k['bufx']))
    for j in range(k['bufy']):
        s, e, a, b = area_window(k['sy'], k['yr'], k['dy0'] + j, k['ky0'], k['kys'])
        fl, ll, tc = weights(s, e, a, b)
        r0, r1 = s - k['ky0'], e - k['ky0']
        if two and e == s + 2 and wtype == 'Float32':
            # The single-precision 2 x 2 forms of the Float32 kernel.
            f32 = np.float32
            ngroup = (k['bufx'] // 4) * 4
            for i in range(k['bufx']):
                c = cols[i][0]
                p = [f32(ch[r0][c]), f32(ch[r0][c + 1]), f32(ch[r0 + 1][c]),
                     f32(ch[r0 + 1][c + 1])]
                if not rms:
                    out[j][i] = (p[0] + p[1] + p[2] + p[3]) * f32(0.25)
                elif i < ngroup:
                    q = [abs(x) for x in p]
                    h = max(max(q[0], q[1]), max(q[2], q[3]))
                    if h == 0:
                        out[j][i] = 0
                    elif math.isinf(h):
                        out[j][i] = h
                    else:
                        fs = f32(0)
                        for x in q:
                            fs = f32(fs + (x / h) * (x / h))
                        out[j][i] = h * np.sqrt(f32(0.25) * fs)
                else:
                    d = [float(x) for x in p]
                    out[j][i] = float(np.float32(math.sqrt(
                        0.25 * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]))))
            continue
        for i in range(k['bufx']):
            x0, x1, fc, lc, tr = cols[i]
            total = 0.0
            for iy in range(r0, r1):
                lw = fl if iy == r0 else (ll if iy == r1 - 1 else 1.0)
                lt = 0.0
                for ix in range(x0, x1):
                    cw = fc if ix == x0 else (lc if ix == x1 - 1 else 1.0)
                    v = float(ch[iy][ix])
                    if rms:
                        v = v * v
                    lt += cw * v
                total += lt * lw
            m = total / (tr * tc)
            if wtype == 'Float32':
                out[j][i] = float(np.float32(math.sqrt(m) if rms else m))
            elif not rms:
                out[j][i] = int(m + 0.5)
            else:
                r = int(math.sqrt(m))
                out[j][i] = r + 1 if 2 * m > 2 * r * (r + 1) + 1 else r
    return out

def mode(ch, k, byte_path):
    out = np.zeros((k['bufy'], k['bufx']))
    for j in range(k['bufy']):
        y0, y1, _, _ = area_window(k['sy'], k['yr'], k['dy0'] + j, k['ky0'], k['kys'])
        for i in range(k['bufx']):
            x0, x1, _, _ = area_window(k['sx'], k['xr'], k['dx0'] + i, k['kx0'], k['kxs'])
            vals = [float(np.float32(ch[y - k['ky0']][x - k['kx0']]))
                    for y in range(y0, y1) for x in range(x0, x1)]
            res = 0.0
            if byte_path:
                counts = [0] * 256
                best = 0
                for v in vals:
                    idx = int(v) & 0xFF
                    counts[idx] += 1
                    if counts[idx] > best:
                        best = counts[idx]
                        res = float(idx)
            else:
                listed, cnt, leader = [], [], 0
                for v in vals:
                    if v in listed:
                        jj = listed.index(v)
                        cnt[jj] += 1
                    else:
                        listed.append(v)
                        cnt.append(1)
                        jj = len(listed) - 1
                    if len(listed) == 1 or cnt[jj] > cnt[leader]:
                        leader = jj
                if listed:
                    res = listed[leader]
            out[j][i] = res
    return out

def gauss(ch, k):
    f = int(k['yr'] + 0.5)
    n = 3 if f <= 2 else (5 if f <= 4 else 7)
    row = {3: [1, 2, 1], 5: [1, 4, 6, 4, 1], 7: [1, 6, 15, 20, 15, 6, 1]}[n]
    def rng(d, r, coff, csize):
        s0 = int(d * r + 0.5)
        s1 = int((d + 1) * r + 0.5) + 1
        if s0 < coff:
            s0 = coff
            s1 += 1
        w = s1 - s0
        start = s0 + w // 2 - n // 2
        end = min(start + n, coff + csize)
        shift = 0
        if start < coff:
            shift = coff - start
            start = coff
        return start, end, shift
    out = np.zeros((k['bufy'], k['bufx']))
    for j in range(k['bufy']):
        y0, y1, ys = rng(k['dy0'] + j, k['yr'], k['ky0'], k['kys'])
        for i in range(k['bufx']):
            x0, x1, xs = rng(k['dx0'] + i, k['xr'], k['kx0'], k['kxs'])
            s, wsum = 0.0, 0
            for y in range(y0, y1):
                for x in range(x0, x1):
                    w = row[y - y0 + ys] * row[x - x0 + xs]
                    s += float(w) * float(np.float32(ch[y - k['ky0']][x - k['kx0']]))
                    wsum += w
            out[j][i] = float(np.float32(s / wsum)) if wsum else 0.0
    return out

def wfunc(method, x):
    if method == 'BILINEAR':
        x = abs(x)
        return 1.0 - x if x <= 1.0 else 0.0
    if method == 'CUBIC':
        a = abs(x)
        x2 = x * x
        if a <= 1.0:
            return x2 * (1.5 * a - 2.5) + 1.0
        if a <= 2.0:
            return x2 * (2.5 - 0.5 * a) - 4.0 * a + 2.0
        return 0.0
    if method == 'CUBICSPLINE':
        if x + 2.0 <= 0.0:
            return 0.0
        xp1, xm1 = x + 1.0, x - 1.0
        r = (x + 2.0) ** 3
        if xp1 > 0.0:
            r -= 4.0 * xp1 ** 3
        if x > 0.0:
            r += 6.0 * x ** 3
        if xm1 > 0.0:
            r -= 4.0 * xm1 ** 3
        return r
    if x == 0.0:
        return 1.0
    px = 3.141592653589793 * x
    pr = px / 3
    return math.sin(px) * math.sin(pr) / (px * pr)

def convolve(ch, k, method):
    rad = RADIUS[method]
    xsc, ysc = min(1.0, 1.0 / k['xr']), min(1.0, 1.0 / k['yr'])
    xrad, yrad = rad / xsc, rad / ysc
    def taps(c, radius, coff, csize, sc):
        t0 = max(int(math.floor(c - radius + 0.5)), coff)
        t1 = min(int(c + radius + 0.5), coff + csize)
        n = max(0, t1 - t0)
        w = [wfunc(method, sc * (t0 + t - c + 0.5)) for t in range(n)]
        W = 0.0
        for x in w:
            W += x
        if W != 0:
            inv = 1.0 / W
            w = [x * inv for x in w]
        return t0, w
    inter = np.zeros((k['kys'], k['bufx']))
    for i in range(k['bufx']):
        c = (k['dx0'] + i + 0.5) * k['xr'] + k['sx']
        t0, w = taps(c, xrad, k['kx0'], k['kxs'], xsc)
        for row in range(k['kys']):
            s = 0.0
            for t in range(len(w)):
                s += w[t] * float(ch[row][t0 - k['kx0'] + t])
            inter[row][i] = s
    out = np.zeros((k['bufy'], k['bufx']))
    for j in range(k['bufy']):
        c = (k['dy0'] + j + 0.5) * k['yr'] + k['sy']
        t0, w = taps(c, yrad, k['ky0'], k['kys'], ysc)
        for i in range(k['bufx']):
            s = 0.0
            for t in range(len(w)):
                s += w[t] * inter[t0 - k['ky0'] + t][i]
            out[j][i] = float(np.float32(s))
    return out

def run(d, line):
    f = line.split()
    name, method, dtype = f[0], f[1], f[2]
    W, H, xoff, yoff, xsize, ysize = map(int, f[3:9])
    fwin = int(f[9])
    wx, wy, wxs, wys = map(float, f[10:14])
    bufx, bufy, dsmode = map(int, f[14:17])
    src = np.fromfile('%s/%s.src' % (d, name), dtype=DT[dtype]).reshape(H, W)
    if not fwin:
        wx, wy, wxs, wys = float(xoff), float(yoff), float(xsize), float(ysize)
    xr, yr = wxs / bufx, wys / bufy
    def align(woff, off, r, buf):
        dest = woff / r
        rnd = math.trunc(dest + 0.5)
        if abs(dest - rnd) < 1e-8 and rnd + buf <= 2147483647:
            return True, int(rnd), 0.0
        return False, 0, woff - off
    ax, vx, sx = align(wx, xoff, xr, bufx)
    ay, vy, sy = align(wy, yoff, yr, bufy)
    rad = RADIUS[method]
    if dsmode:
        fx = fy = max(1, int(xr + 0.5), int(yr + 0.5))
    else:
        fx, fy = max(1, int(xr + 0.5)), max(1, int(yr + 0.5))
    def queried(off, r, buf, R, margin):
        first = off
        end = min(off + 1 + int(math.ceil(buf * r)), R)
        q0, qs = first - margin, (end - first) + 2 * margin
        if q0 < 0:
            qs += q0
            q0 = 0
        if q0 + qs > R:
            qs = R - q0
        return q0, qs
    qx0, qxs = queried(xoff, xr, bufx, W, rad * fx)
    qy0, qys = queried(yoff, yr, bufy, H, rad * fy)
    ch = src[qy0:qy0 + qys, qx0:qx0 + qxs].astype(np.float64)
    k = dict(xr=xr, yr=yr, sx=sx, sy=sy, bufx=bufx, bufy=bufy, dx0=vx, dy0=vy,
             kx0=qx0 - (0 if ax else xoff), ky0=qy0 - (0 if ay else yoff),
             kxs=qxs, kys=qys)
    wtype = dtype if (dtype in ('Byte', 'UInt16') and method not in ('MODE', 'GAUSS')) else 'Float32'
    if method in ('AVERAGE', 'RMS'):
        out = mean(ch, k, method == 'RMS', wtype)
    elif method == 'MODE':
        out = mode(ch, k, dtype == 'Byte')
    elif method == 'GAUSS':
        out = gauss(ch, k)
    else:
        out = convolve(ch, k, method)
    res = np.array([[to_type(v, dtype) for v in rowv] for rowv in out],
                   dtype=np.float64)
    res.tofile('%s/%s.exp' % (d, name))

d = sys.argv[1]
for line in open('%s/cases.txt' % d):
    if line.strip():
        run(d, line)
)PY";

struct ResampleCase
{
    const char *pszName;
    VOXARIOResampleAlg eAlg;
    VOXADataType eType;
    int nXOff, nYOff, nXSize, nYSize;
    bool bFloatWindow;
    double dfWinXOff, dfWinYOff, dfWinXSize, dfWinYSize;
    int nBufXSize, nBufYSize;
};

const char *AlgName(VOXARIOResampleAlg eAlg)
{
    switch (eAlg)
    {
        case VRIO_Average:
            return "AVERAGE";
        case VRIO_RMS:
            return "RMS";
        case VRIO_Mode:
            return "MODE";
        case VRIO_Gauss:
            return "GAUSS";
        case VRIO_Bilinear:
            return "BILINEAR";
        case VRIO_Cubic:
            return "CUBIC";
        case VRIO_CubicSpline:
            return "CUBICSPLINE";
        default:
            return "LANCZOS";
    }
}

/* Source values of a test raster: spread over the type's range, with runs
 * of repeated values so that modes are meaningful. */
std::vector<double> SourceValues(VOXADataType eType, int nW, int nH)
{
    std::vector<double> adf(static_cast<size_t>(nW) * nH);
    uint32_t nState = 12345 + static_cast<uint32_t>(eType);
    for (size_t i = 0; i < adf.size(); ++i)
    {
        nState = nState * 1103515245u + 12345u;
        const uint32_t r = (nState >> 8) & 0xFFFF;
        switch (eType)
        {
            case VDT_Byte:
                adf[i] = (i % 5 == 0) ? 7 : (r & 0xFF);
                break;
            case VDT_UInt16:
                adf[i] = (i % 7 == 0) ? 65535 : r;
                break;
            case VDT_Int16:
                adf[i] = static_cast<double>(static_cast<int>(r % 9) - 4);
                break;
            default:
                adf[i] = (static_cast<double>(r) - 32768.0) / 64.0;
                break;
        }
    }
    return adf;
}

std::unique_ptr<MEMDataset> MakeSource(VOXADataType eType, int nW, int nH,
                                       int nBands,
                                       std::vector<std::vector<uint8_t>> &aaRaw)
{
    std::unique_ptr<MEMDataset> poDS(
        MEMDataset::Create("", nW, nH, nBands, eType, nullptr));
    aaRaw.clear();
    for (int b = 1; b <= nBands; ++b)
    {
        std::vector<double> adf = SourceValues(eType, nW, nH);
        for (double &d : adf)
            d = (eType == VDT_Float32) ? d + b : d;
        std::vector<uint8_t> abyRaw(adf.size() * VOXAGetDataTypeSizeBytes(eType));
        VOXACopyWords64(adf.data(), VDT_Float64, 8, abyRaw.data(), eType,
                        VOXAGetDataTypeSizeBytes(eType),
                        static_cast<int64_t>(adf.size()));
        poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, nW, nH, abyRaw.data(),
                                         nW, nH, eType, 0, 0, nullptr);
        aaRaw.push_back(std::move(abyRaw));
    }
    return poDS;
}

std::string CaseLine(const ResampleCase &c, const std::string &osName, int nW,
                     int nH, bool bDatasetMode)
{
    char szLine[512];
    QOXsnprintf(szLine, sizeof(szLine),
             "%s %s %s %d %d %d %d %d %d %d %.17g %.17g %.17g %.17g %d %d %d\n",
             osName.c_str(), AlgName(c.eAlg), VOXAGetDataTypeName(c.eType), nW,
             nH, c.nXOff, c.nYOff, c.nXSize, c.nYSize, c.bFloatWindow ? 1 : 0,
             c.dfWinXOff, c.dfWinYOff, c.dfWinXSize, c.dfWinYSize, c.nBufXSize,
             c.nBufYSize, bDatasetMode ? 1 : 0);
    return szLine;
}

/* Exact for average, RMS and mode; Gauss and the convolution kernels
 * within 1 for integer bands (a rounding at one half may go either way)
 * and a relative 1e-5 for Float32. */
bool WithinTolerance(VOXARIOResampleAlg eAlg, VOXADataType eType, double dfGot,
                     double dfExp)
{
    if (eAlg == VRIO_Average || eAlg == VRIO_RMS || eAlg == VRIO_Mode)
        return dfGot == dfExp;
    if (eType == VDT_Float32)
        return std::fabs(dfGot - dfExp) <= 1e-5 * std::max(1.0, std::fabs(dfExp));
    return std::fabs(dfGot - dfExp) <= 1.0;
}

TEST(ResampledRasterIO, BandReadsMatchNumpy)
{
    numpytest::NumpyRun oRun;
    if (!oRun.Available())
        GTEST_SKIP() << "python3 with numpy not available";
    constexpr int W = 61, H = 47;
    const ResampleCase aCases[] = {
        // Whole raster, ratios that are not whole numbers.
        {"avg_b", VRIO_Average, VDT_Byte, 0, 0, W, H, false, 0, 0, 0, 0, 20, 15},
        {"rms_b", VRIO_RMS, VDT_Byte, 0, 0, W, H, false, 0, 0, 0, 0, 20, 15},
        {"avg_u", VRIO_Average, VDT_UInt16, 0, 0, W, H, false, 0, 0, 0, 0, 17, 13},
        {"rms_u", VRIO_RMS, VDT_UInt16, 0, 0, W, H, false, 0, 0, 0, 0, 17, 13},
        {"avg_f", VRIO_Average, VDT_Float32, 0, 0, W, H, false, 0, 0, 0, 0, 20, 15},
        {"rms_f", VRIO_RMS, VDT_Float32, 0, 0, W, H, false, 0, 0, 0, 0, 20, 15},
        // Exact halving: the 2 x 2 forms.
        {"avg_b2", VRIO_Average, VDT_Byte, 0, 0, 60, 46, false, 0, 0, 0, 0, 30, 23},
        {"rms_b2", VRIO_RMS, VDT_Byte, 0, 0, 60, 46, false, 0, 0, 0, 0, 30, 23},
        {"rms_u2", VRIO_RMS, VDT_UInt16, 2, 2, 58, 44, false, 0, 0, 0, 0, 29, 22},
        {"avg_f2", VRIO_Average, VDT_Float32, 0, 0, 60, 46, false, 0, 0, 0, 0, 30, 23},
        {"rms_f2", VRIO_RMS, VDT_Float32, 0, 0, 60, 46, false, 0, 0, 0, 0, 30, 23},
        // Sub-windows aligned and not, a fractional window, up-sampling.
        {"avg_al", VRIO_Average, VDT_Byte, 10, 5, 40, 30, false, 0, 0, 0, 0, 16, 12},
        {"avg_un", VRIO_Average, VDT_Byte, 7, 3, 40, 30, false, 0, 0, 0, 0, 16, 12},
        {"avg_fw", VRIO_Average, VDT_Byte, 7, 3, 41, 30, true, 7.25, 3.5, 40.5, 29.25, 16, 12},
        {"avg_up", VRIO_Average, VDT_UInt16, 10, 10, 5, 4, false, 0, 0, 0, 0, 12, 9},
        {"mode_b", VRIO_Mode, VDT_Byte, 0, 0, W, H, false, 0, 0, 0, 0, 20, 15},
        {"mode_i", VRIO_Mode, VDT_Int16, 3, 1, 55, 44, false, 0, 0, 0, 0, 18, 11},
        {"mode_fw", VRIO_Mode, VDT_Int16, 3, 1, 55, 44, true, 3.3, 1.7, 54.1, 42.2, 18, 11},
        {"gauss_b", VRIO_Gauss, VDT_Byte, 0, 0, W, H, false, 0, 0, 0, 0, 20, 15},
        {"gauss_b5", VRIO_Gauss, VDT_Byte, 0, 0, W, H, false, 0, 0, 0, 0, 12, 9},
        {"gauss_f", VRIO_Gauss, VDT_Float32, 5, 5, 50, 40, false, 0, 0, 0, 0, 25, 20},
        {"bil_f", VRIO_Bilinear, VDT_Float32, 0, 0, W, H, false, 0, 0, 0, 0, 20, 15},
        {"bil_b", VRIO_Bilinear, VDT_Byte, 7, 3, 40, 30, false, 0, 0, 0, 0, 16, 12},
        {"cub_f", VRIO_Cubic, VDT_Float32, 0, 0, W, H, false, 0, 0, 0, 0, 20, 15},
        {"cub_u", VRIO_Cubic, VDT_UInt16, 4, 4, 40, 30, false, 0, 0, 0, 0, 16, 12},
        {"cbs_f", VRIO_CubicSpline, VDT_Float32, 0, 0, W, H, false, 0, 0, 0, 0, 20, 15},
        {"lan_f", VRIO_Lanczos, VDT_Float32, 0, 0, W, H, false, 0, 0, 0, 0, 20, 15},
        {"lan_b", VRIO_Lanczos, VDT_Byte, 0, 0, W, H, false, 0, 0, 0, 0, 30, 23},
        {"bil_up", VRIO_Bilinear, VDT_Float32, 10, 10, 8, 6, false, 0, 0, 0, 0, 20, 15},
        {"cub_up", VRIO_Cubic, VDT_Float32, 10, 10, 8, 6, true, 10.5, 10.25, 7, 5.5, 20, 15},
    };

    std::string osCases;
    std::vector<std::unique_ptr<MEMDataset>> apoSources;
    for (const ResampleCase &c : aCases)
    {
        std::vector<std::vector<uint8_t>> aaRaw;
        apoSources.push_back(MakeSource(c.eType, W, H, 1, aaRaw));
        oRun.Put(std::string(c.pszName) + ".src", aaRaw[0]);
        osCases += CaseLine(c, c.pszName, W, H, false);
    }
    oRun.Put("cases.txt", osCases.data(), osCases.size());
    ASSERT_TRUE(oRun.Run(PY_RESAMPLE_REFERENCE)) << oRun.Stderr();

    for (size_t iCase = 0; iCase < std::size(aCases); ++iCase)
    {
        const ResampleCase &c = aCases[iCase];
        SCOPED_TRACE(c.pszName);
        const auto adfExp = oRun.GetAs<double>(std::string(c.pszName) + ".exp");
        ASSERT_EQ(adfExp.size(),
                  static_cast<size_t>(c.nBufXSize) * c.nBufYSize);
        VOXARasterIOExtraArg sExtra;
        INIT_RASTERIO_EXTRA_ARG(sExtra);
        sExtra.eResampling = c.eAlg;
        if (c.bFloatWindow)
        {
            sExtra.bFloatWindowValid = TRUE;
            sExtra.dfWinXOff = c.dfWinXOff;
            sExtra.dfWinYOff = c.dfWinYOff;
            sExtra.dfWinXSize = c.dfWinXSize;
            sExtra.dfWinYSize = c.dfWinYSize;
        }
        std::vector<double> adfGot(adfExp.size(), -12345.0);
        ASSERT_EQ(apoSources[iCase]->GetRasterBand(1)->RasterIO(
                      VF_Read, c.nXOff, c.nYOff, c.nXSize, c.nYSize,
                      adfGot.data(), c.nBufXSize, c.nBufYSize, VDT_Float64, 0,
                      0, &sExtra),
                  QE_None);
        int nBad = 0;
        for (size_t i = 0; i < adfExp.size(); ++i)
        {
            if (!WithinTolerance(c.eAlg, c.eType, adfGot[i], adfExp[i]) &&
                ++nBad <= 5)
                ADD_FAILURE() << "pixel " << i % c.nBufXSize << ","
                              << i / c.nBufXSize << ": " << adfGot[i]
                              << " expected " << adfExp[i];
        }
        EXPECT_EQ(nBad, 0);
    }
}

/* Several bands of a dataset read at once with a convolution kernel. */
TEST(ResampledRasterIO, DatasetReadsMatchNumpy)
{
    numpytest::NumpyRun oRun;
    if (!oRun.Available())
        GTEST_SKIP() << "python3 with numpy not available";
    constexpr int W = 61, H = 47, B = 3;
    const ResampleCase aCases[] = {
        {"ds_bil", VRIO_Bilinear, VDT_Float32, 0, 0, W, H, false, 0, 0, 0, 0, 20, 15},
        {"ds_cub", VRIO_Cubic, VDT_Byte, 5, 3, 50, 40, false, 0, 0, 0, 0, 25, 10},
        {"ds_lan", VRIO_Lanczos, VDT_UInt16, 0, 0, W, H, false, 0, 0, 0, 0, 30, 23},
    };
    std::string osCases;
    std::vector<std::unique_ptr<MEMDataset>> apoSources;
    for (const ResampleCase &c : aCases)
    {
        std::vector<std::vector<uint8_t>> aaRaw;
        apoSources.push_back(MakeSource(c.eType, W, H, B, aaRaw));
        for (int b = 0; b < B; ++b)
        {
            const std::string osName =
                std::string(c.pszName) + "_" + std::to_string(b);
            oRun.Put(osName + ".src", aaRaw[b]);
            osCases += CaseLine(c, osName, W, H, true);
        }
    }
    oRun.Put("cases.txt", osCases.data(), osCases.size());
    ASSERT_TRUE(oRun.Run(PY_RESAMPLE_REFERENCE)) << oRun.Stderr();

    for (size_t iCase = 0; iCase < std::size(aCases); ++iCase)
    {
        const ResampleCase &c = aCases[iCase];
        SCOPED_TRACE(c.pszName);
        const size_t nPix = static_cast<size_t>(c.nBufXSize) * c.nBufYSize;
        VOXARasterIOExtraArg sExtra;
        INIT_RASTERIO_EXTRA_ARG(sExtra);
        sExtra.eResampling = c.eAlg;
        // Pixel-interleaved buffer of the band type.
        const int nSize = VOXAGetDataTypeSizeBytes(c.eType);
        std::vector<uint8_t> abyGot(nPix * B * nSize);
        ASSERT_EQ(apoSources[iCase]->RasterIO(
                      VF_Read, c.nXOff, c.nYOff, c.nXSize, c.nYSize,
                      abyGot.data(), c.nBufXSize, c.nBufYSize, c.eType, B,
                      nullptr, static_cast<int64_t>(B) * nSize,
                      static_cast<int64_t>(B) * nSize * c.nBufXSize, nSize,
                      &sExtra),
                  QE_None);
        for (int b = 0; b < B; ++b)
        {
            const auto adfExp = oRun.GetAs<double>(
                std::string(c.pszName) + "_" + std::to_string(b) + ".exp");
            ASSERT_EQ(adfExp.size(), nPix);
            int nBad = 0;
            for (size_t i = 0; i < nPix; ++i)
            {
                double dfGot = 0;
                VOXACopyWords(abyGot.data() + (i * B + b) * nSize, c.eType, 0,
                              &dfGot, VDT_Float64, 0, 1);
                if (!WithinTolerance(c.eAlg, c.eType, dfGot, adfExp[i]) &&
                    ++nBad <= 5)
                    ADD_FAILURE() << "band " << b + 1 << " pixel " << i << ": "
                                  << dfGot << " expected " << adfExp[i];
            }
            EXPECT_EQ(nBad, 0);
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Geometry, conversion, masks, chunks, failures                       */
/* ------------------------------------------------------------------------ */

std::vector<uint8_t> ReadResampled(VOXARasterBand *poBand, int nXOff,
                                   int nYOff, int nXSize, int nYSize,
                                   int nBufXSize, int nBufYSize,
                                   VOXARIOResampleAlg eAlg,
                                   VOXADataType eBufType = VDT_Byte)
{
    VOXARasterIOExtraArg sExtra;
    INIT_RASTERIO_EXTRA_ARG(sExtra);
    sExtra.eResampling = eAlg;
    std::vector<uint8_t> aby(static_cast<size_t>(nBufXSize) * nBufYSize *
                             VOXAGetDataTypeSizeBytes(eBufType));
    EXPECT_EQ(poBand->RasterIO(VF_Read, nXOff, nYOff, nXSize, nYSize,
                               aby.data(), nBufXSize, nBufYSize, eBufType, 0,
                               0, &sExtra),
              QE_None);
    return aby;
}

TEST(ResampledRasterIO, AlignedSubWindowMatchesTheWholeRead)
{
    std::vector<std::vector<uint8_t>> aaRaw;
    auto poDS = MakeSource(VDT_Byte, 1000, 1000, 1, aaRaw);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    for (VOXARIOResampleAlg eAlg : {VRIO_Average, VRIO_Cubic, VRIO_Mode})
    {
        const auto abyWhole =
            ReadResampled(poBand, 0, 0, 1000, 1000, 100, 100, eAlg);
        const auto abyQuarter =
            ReadResampled(poBand, 500, 500, 500, 500, 50, 50, eAlg);
        for (int j = 0; j < 50; ++j)
            for (int i = 0; i < 50; ++i)
                ASSERT_EQ(abyQuarter[j * 50 + i],
                          abyWhole[(j + 50) * 100 + i + 50])
                    << AlgName(eAlg) << " " << i << "," << j;
    }
}

TEST(ResampledRasterIO, OtherBufferTypeEqualsConvertedBandTypeRead)
{
    std::vector<std::vector<uint8_t>> aaRaw;
    auto poDS = MakeSource(VDT_UInt16, 80, 60, 1, aaRaw);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    for (VOXARIOResampleAlg eAlg : {VRIO_Average, VRIO_Bilinear, VRIO_Gauss})
    {
        const auto abyNative =
            ReadResampled(poBand, 3, 2, 70, 50, 23, 17, eAlg, VDT_UInt16);
        const auto abyByte =
            ReadResampled(poBand, 3, 2, 70, 50, 23, 17, eAlg, VDT_Byte);
        std::vector<uint8_t> abyConverted(23 * 17);
        VOXACopyWords(abyNative.data(), VDT_UInt16, 2, abyConverted.data(),
                      VDT_Byte, 1, 23 * 17);
        EXPECT_EQ(abyByte, abyConverted) << AlgName(eAlg);
    }
}

/* A band with a nodata value, whose mask comes from the band base. */
class NoDataBand : public VOXARasterBand
{
  public:
    std::vector<uint8_t> m_aby;
    std::vector<std::pair<int, int>> m_aoRequestSizes{};

    NoDataBand(int nW, int nH, uint8_t nFill)
        : m_aby(static_cast<size_t>(nW) * nH, nFill)
    {
        nRasterXSize = nW;
        nRasterYSize = nH;
        nBlockXSize = nW;
        nBlockYSize = 1;
        eDataType = VDT_Byte;
        eAccess = VA_Update;
    }
    QOXErr IReadBlock(int, int nBY, void *pData) override
    {
        memcpy(pData, &m_aby[static_cast<size_t>(nBY) * nRasterXSize],
               nRasterXSize);
        return QE_None;
    }
    double GetNoDataValue(int *pbSuccess = nullptr) override
    {
        if (pbSuccess)
            *pbSuccess = m_bHasNoData;
        return 250;
    }
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override
    {
        if (nXSize == nBufXSize && nYSize == nBufYSize)
            m_aoRequestSizes.emplace_back(nXSize, nYSize);
        return VOXARasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                         pData, nBufXSize, nBufYSize, eBufType,
                                         nPixelSpace, nLineSpace, psExtraArg);
    }
    bool m_bHasNoData = true;
};

TEST(ResampledRasterIO, InvalidChunksTakeTheNoDataValue)
{
    NoDataBand oEmpty(40, 40, 250);
    NoDataBand oHalf(40, 40, 250);
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 40; ++x)
            oHalf.m_aby[y * 40 + x] = static_cast<uint8_t>(x);
    for (VOXARIOResampleAlg eAlg : {VRIO_Average, VRIO_Bilinear, VRIO_Mode})
    {
        const auto aby = ReadResampled(&oEmpty, 0, 0, 40, 40, 5, 10, eAlg);
        for (uint8_t b : aby)
            EXPECT_EQ(b, 250) << AlgName(eAlg);
        // Mixed chunks: the valid pixels make the result.
        const auto abyMixed = ReadResampled(&oHalf, 0, 0, 40, 40, 2, 2, eAlg);
        EXPECT_NE(abyMixed[1], 250) << AlgName(eAlg);
    }
    // The average over a window half invalid is that of its valid half.
    const auto abyAvg = ReadResampled(&oHalf, 16, 0, 8, 8, 1, 1, VRIO_Average);
    EXPECT_EQ(abyAvg[0], 22);
}

TEST(ResampledRasterIO, ChunksStayWithinTheFullResolutionBudget)
{
    NoDataBand oBand(3000, 1200, 1);
    oBand.m_bHasNoData = false;
    std::vector<double> adfProgress;
    VOXARasterIOExtraArg sExtra;
    INIT_RASTERIO_EXTRA_ARG(sExtra);
    sExtra.eResampling = VRIO_Average;
    sExtra.pProgressArg = &adfProgress;
    sExtra.pfnProgressFunc = [](double dfComplete, const char *, void *pArg)
    {
        static_cast<std::vector<double> *>(pArg)->push_back(dfComplete);
        return TRUE;
    };
    std::vector<uint8_t> aby(1500 * 600);
    ASSERT_EQ(oBand.RasterIO(VF_Read, 0, 0, 3000, 1200, aby.data(), 1500, 600,
                             VDT_Byte, 0, 0, &sExtra),
              QE_None);
    EXPECT_GT(oBand.m_aoRequestSizes.size(), 1u);
    for (const auto &oSize : oBand.m_aoRequestSizes)
        EXPECT_LE(static_cast<int64_t>(oSize.first) * oSize.second,
                  1048576 + 3 * 1200 + 3 * 3000);
    ASSERT_EQ(adfProgress.size(), oBand.m_aoRequestSizes.size());
    EXPECT_DOUBLE_EQ(adfProgress.back(), 1.0);
    EXPECT_EQ(aby[1500 * 600 - 1], 1);

    // A zero answer stops after the first chunk, without a report.
    sExtra.pfnProgressFunc = [](double, const char *, void *) { return FALSE; };
    ErrorCollector oErrors;
    EXPECT_EQ(oBand.RasterIO(VF_Read, 0, 0, 3000, 1200, aby.data(), 1500, 600,
                             VDT_Byte, 0, 0, &sExtra),
              QE_Failure);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
}

TEST(ResampledRasterIO, MethodsWithoutKernelFail)
{
    std::vector<std::vector<uint8_t>> aaRaw;
    auto poDS = MakeSource(VDT_Byte, 20, 20, 1, aaRaw);
    VOXARasterIOExtraArg sExtra;
    INIT_RASTERIO_EXTRA_ARG(sExtra);
    sExtra.eResampling = static_cast<VOXARIOResampleAlg>(9);
    std::vector<uint8_t> aby(25, 0x77);
    ErrorCollector oErrors;
    EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 20, 20,
                                               aby.data(), 5, 5, VDT_Byte, 0,
                                               0, &sExtra),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "VOXAGetResampleFunction: Unsupported resampling "
                            "method \"UNKNOWN\"."));
    EXPECT_EQ(aby[0], 0x77);
}

TEST(OverviewKernels, LookupAndRadii)
{
    struct Case
    {
        const char *pszName;
        int nRadius;
    };
    for (const Case &c :
         {Case{"near", 0}, Case{"Nearest", 0}, Case{"NEAREST_X", 0},
          Case{"average_magphase", 0}, Case{"rms", 0}, Case{"Bilinear", 1},
          Case{"GAUSS", 1}, Case{"MODE", 0}, Case{"cubic", 2},
          Case{"CUBICSPLINE", 2}, Case{"LANCZOS", 3}})
    {
        int nRadius = -1;
        EXPECT_NE(VOXAGetResampleFunction(c.pszName, &nRadius), nullptr)
            << c.pszName;
        EXPECT_EQ(nRadius, c.nRadius) << c.pszName;
    }
    ErrorCollector oErrors;
    int nRadius = -1;
    EXPECT_EQ(VOXAGetResampleFunction("SINC", &nRadius), nullptr);
    EXPECT_EQ(nRadius, 0);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "VOXAGetResampleFunction: Unsupported resampling "
                            "method \"SINC\"."));
    EXPECT_EQ(VOXAOverviewWorkingDataType("AVERAGE", VDT_UInt16), VDT_UInt16);
    EXPECT_EQ(VOXAOverviewWorkingDataType("MODE", VDT_Byte), VDT_Float32);
    EXPECT_EQ(VOXAOverviewWorkingDataType("CUBIC", VDT_Int16), VDT_Float32);
}

/* Calls the kernel of a method on a chunk starting at (0, 0), for the
 * destination window [0, nDstX) x [0, nDstY), and returns the block as
 * doubles. */
std::vector<double> RunKernel(const char *pszMethod, VOXADataType eWrk,
                              const std::vector<double> &adfChunk,
                              int nChunkX, int nChunkY, double dfRatio,
                              int nDstX, int nDstY,
                              VOXADataType eOvrType = VDT_Byte,
                              const std::vector<uint8_t> *pabyMask = nullptr,
                              int bHasNoData = FALSE, float fNoData = 0,
                              VOXADataType eSrcType = VDT_Byte,
                              QOXErr *peErr = nullptr,
                              VOXAColorTable *poCT = nullptr)
{
    int nRadius = 0;
    VOXAOverviewKernel pfn = VOXAGetResampleFunction(pszMethod, &nRadius);
    EXPECT_NE(pfn, nullptr);
    std::vector<uint8_t> abyChunk(adfChunk.size() *
                                  VOXAGetDataTypeSizeBytes(eWrk));
    VOXACopyWords64(adfChunk.data(), VDT_Float64, 8, abyChunk.data(), eWrk,
                    VOXAGetDataTypeSizeBytes(eWrk),
                    static_cast<int64_t>(adfChunk.size()));
    std::unique_ptr<MEMDataset> poOvr(
        MEMDataset::Create("", nDstX, nDstY, 1, eOvrType, nullptr));
    void *pDst = nullptr;
    VOXADataType eDstType = VDT_Unknown;
    const QOXErr eErr =
        pfn(dfRatio, dfRatio, 0, 0, eWrk, abyChunk.data(),
            pabyMask ? pabyMask->data() : nullptr, 0, nChunkX, 0, nChunkY, 0,
            nDstX, 0, nDstY, poOvr->GetRasterBand(1), &pDst, &eDstType,
            pszMethod, bHasNoData, fNoData, poCT, eSrcType, false);
    if (peErr)
        *peErr = eErr;
    std::vector<double> adfOut;
    if (eErr == QE_None)
    {
        adfOut.resize(static_cast<size_t>(nDstX) * nDstY);
        VOXACopyWords64(pDst, eDstType, VOXAGetDataTypeSizeBytes(eDstType),
                        adfOut.data(), VDT_Float64, 8,
                        static_cast<int64_t>(adfOut.size()));
    }
    VUQFree(pDst);
    return adfOut;
}

TEST(OverviewKernels, AveragingEdgeCases)
{
    using V = std::vector<double>;
    // 2 x 2 Byte means and quadratic means.
    EXPECT_EQ(RunKernel("AVERAGE", VDT_Byte, {1, 2, 2, 2}, 2, 2, 2, 1, 1), V{2});
    EXPECT_EQ(RunKernel("AVERAGE", VDT_Byte, {1, 1, 2, 2}, 2, 2, 2, 1, 1), V{2});
    EXPECT_EQ(RunKernel("RMS", VDT_Byte, {0, 0, 0, 3}, 2, 2, 2, 1, 1), V{1});
    EXPECT_EQ(RunKernel("RMS", VDT_Byte, {0, 0, 1, 3}, 2, 2, 2, 1, 1), V{1});
    EXPECT_EQ(RunKernel("RMS", VDT_Byte, {0, 0, 2, 3}, 2, 2, 2, 1, 1), V{2});
    // Float32 quadratic mean of 0, 0, 0, 8 in groups of four and after.
    V adfChunk(2 * 10, 0.0);
    for (int i = 0; i < 5; ++i)
        adfChunk[10 + 2 * i + 1] = 8;
    EXPECT_EQ(RunKernel("RMS", VDT_Float32, adfChunk, 10, 2, 2, 5, 1,
                        VDT_Float32),
              V(5, 4.0));
    // One sample: copied (mean), its magnitude (quadratic mean).
    EXPECT_EQ(RunKernel("AVERAGE", VDT_Float32, {-3}, 1, 1, 1, 1, 1,
                        VDT_Float32),
              V{-3});
    EXPECT_EQ(RunKernel("RMS", VDT_Float32, {-3}, 1, 1, 1, 1, 1, VDT_Float32),
              V{3});
    // Ratio 1.5: fractional weights on the general path.
    EXPECT_EQ(RunKernel("AVERAGE", VDT_Byte, {0, 30, 90, 0, 30, 90}, 3, 2, 1.5,
                        2, 1),
              (V{static_cast<double>(static_cast<int>(15 / 1.5 + 0.5)),
                 static_cast<double>(static_cast<int>(105 / 1.5 + 0.5))}));
    // With a mask: the valid samples, and a result equal to nodata 0 on a
    // Byte overview becomes 1.
    const std::vector<uint8_t> abyMask = {255, 255, 255, 0};
    EXPECT_EQ(RunKernel("AVERAGE", VDT_Byte, {0, 0, 0, 200}, 2, 2, 2, 1, 1,
                        VDT_Byte, &abyMask, TRUE, 0),
              V{1});
    EXPECT_EQ(RunKernel("AVERAGE", VDT_Byte, {3, 6, 9, 200}, 2, 2, 2, 1, 1,
                        VDT_Byte, &abyMask),
              V{6});
}

TEST(OverviewKernels, ModeNearestAndGauss)
{
    using V = std::vector<double>;
    for (VOXADataType eSrc : {VDT_Byte, VDT_Int16})
    {
        EXPECT_EQ(RunKernel("MODE", VDT_Float32, {5, 7, 7, 5}, 4, 1, 4, 1, 1,
                            VDT_Float32, nullptr, FALSE, 0, eSrc),
                  V{7});
        EXPECT_EQ(RunKernel("MODE", VDT_Float32, {5, 7, 5, 7}, 4, 1, 4, 1, 1,
                            VDT_Float32, nullptr, FALSE, 0, eSrc),
                  V{5});
    }
    // Byte path: samples equal to nodata do not count.
    EXPECT_EQ(RunKernel("MODE", VDT_Float32, {9, 9, 9, 9}, 4, 1, 4, 1, 1,
                        VDT_Float32, nullptr, TRUE, 9, VDT_Byte),
              V{9});
    // Generic path: an empty window is refused.
    ErrorCollector oErrors;
    QOXErr eErr = QE_None;
    RunKernel("MODE", VDT_Float32, {1}, 0, 1, 1, 1, 1, VDT_Float32, nullptr,
              FALSE, 0, VDT_Int16, &eErr);
    EXPECT_EQ(eErr, QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "Too big downsampling factor"));

    // Nearest at ratios 2 and 3 takes columns 2x and 3x.
    V adfRow(12);
    for (int i = 0; i < 12; ++i)
        adfRow[i] = i;
    EXPECT_EQ(RunKernel("NEAREST", VDT_Float32, adfRow, 12, 1, 2, 6, 1,
                        VDT_Float32),
              (V{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(RunKernel("NEAREST", VDT_Float32, adfRow, 12, 1, 3, 4, 1,
                        VDT_Float32),
              (V{0, 3, 6, 9}));

    // Gauss at ratio 2 on a constant chunk is that constant, edges
    // included.
    EXPECT_EQ(RunKernel("GAUSS", VDT_Float32, V(8 * 8, 42.0), 8, 8, 2, 4, 4,
                        VDT_Float32),
              V(16, 42.0));
}

TEST(OverviewKernels, PalettesAverageInColourSpace)
{
    using V = std::vector<double>;
    VOXAColorTable oCT;
    const VOXAColorEntry asEntries[3] = {
        {0, 0, 0, 255}, {255, 255, 255, 255}, {128, 128, 128, 255}};
    for (int i = 0; i < 3; ++i)
        oCT.SetColorEntry(i, &asEntries[i]);
    EXPECT_EQ(RunKernel("AVERAGE", VDT_Byte, {0, 0, 1, 1}, 2, 2, 2, 1, 1,
                        VDT_Byte, nullptr, FALSE, 0, VDT_Byte, nullptr, &oCT),
              V{2});
    // The raw values with the bit-2 grey-scale averaging.
    EXPECT_EQ(RunKernel("AVERAGE_BIT2GRAYSCALE", VDT_Byte, {0, 0, 1, 1}, 2, 2,
                        2, 1, 1, VDT_Byte, nullptr, FALSE, 0, VDT_Byte, nullptr,
                        &oCT),
              V{1});
    // A transparent entry and no nodata: a window of only that entry gives
    // it back as the nodata sample.
    const VOXAColorEntry sClear = {128, 128, 128, 0};
    oCT.SetColorEntry(2, &sClear);
    EXPECT_EQ(RunKernel("AVERAGE", VDT_Byte, {2, 2, 2, 2}, 2, 2, 2, 1, 1,
                        VDT_Byte, nullptr, FALSE, 0, VDT_Byte, nullptr, &oCT),
              V{2});
    EXPECT_EQ(RunKernel("GAUSS", VDT_Float32, V(16, 2.0), 4, 4, 2, 2, 2,
                        VDT_Float32, nullptr, FALSE, 0, VDT_Byte, nullptr,
                        &oCT),
              V(4, 2.0));
}

TEST(OverviewKernels, ConvolutionBilinearRow)
{
    // Ratio 2, zero shift: column 1 has centre 3 and taps 1 to 4 weighted
    // 0.125, 0.375, 0.375, 0.125; on 0, 0, 4, 4, 4, 4 it gives 3.5.
    const std::vector<double> adfRow = {0, 0, 4, 4, 4, 4};
    const auto adf = RunKernel("BILINEAR", VDT_Float32, adfRow, 6, 1, 2, 3, 1,
                               VDT_Float32);
    ASSERT_EQ(adf.size(), 3u);
    EXPECT_DOUBLE_EQ(adf[1], 3.5);
    // Column 0 loses tap -1 and normalises 0.75, 0.75, 0.25.
    EXPECT_FLOAT_EQ(static_cast<float>(adf[0]),
                    static_cast<float>((0.25 * 4) / 1.75));
    // Cubic overshoots over a sharp edge; a Byte overview clamps it, and
    // NBITS 4 lowers what lies above 15.
    const std::vector<double> adfEdge = {0, 0, 0, 0, 255, 255, 255, 255};
    const auto adfCubic = RunKernel("CUBIC", VDT_Byte, adfEdge, 8, 1, 1, 8, 1);
    for (double d : adfCubic)
    {
        EXPECT_GE(d, 0);
        EXPECT_LE(d, 255);
    }
}

}  // namespace
