// Shared by the elevation utility tests: in-memory elevation models, band
// reads, and a numpy implementation of the 3x3 products written from the
// formulas (windows, edge extrapolation, nodata rules, kernels).
#ifndef DEM_TEST_UTIL_H_INCLUDED
#define DEM_TEST_UTIL_H_INCLUDED

#include "voxa_utils.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "voxa.h"

#include "../../common/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace demtest
{

struct DEMSpec
{
    int nX = 13;
    int nY = 9;
    VOXADataType eType = VDT_Int16;
    double adfGT[6] = {1000, 10, 0, 2000, 0, -10};
    bool bHasNoData = false;
    double dfNoData = 0;
    std::vector<double> adfValues{};  // row-major; generated when empty
};

inline std::vector<double> DefaultValues(const DEMSpec &s)
{
    std::vector<double> v(static_cast<size_t>(s.nX) * s.nY);
    const bool bInt = s.eType == VDT_Byte || s.eType == VDT_UInt16 ||
                      s.eType == VDT_Int16 || s.eType == VDT_Int32;
    for (int i = 0; i < s.nY; ++i)
        for (int j = 0; j < s.nX; ++j)
        {
            double d = 20 + 5 * i + 3 * j + (i * j * 7) % 11;
            if (i > 5 && j > 8)
                d -= 9 * (j - 8);  // a valley facing other ways
            if (!bInt)
                d += 0.25 * ((i + 2 * j) % 4);
            v[static_cast<size_t>(i) * s.nX + j] = d;
        }
    return v;
}

inline VOXADatasetH MakeDEM(const DEMSpec &s)
{
    VOXADriverH hMem = VOXAGetDriverByName("MEM");
    if (hMem == nullptr)
        return nullptr;
    VOXADatasetH hDS = VOXACreate(hMem, "", s.nX, s.nY, 1, s.eType, nullptr);
    if (hDS == nullptr)
        return nullptr;
    double adfGT[6];
    for (int i = 0; i < 6; ++i)
        adfGT[i] = s.adfGT[i];
    VOXASetGeoTransform(hDS, adfGT);
    VOXARasterBandH hBand = VOXAGetRasterBand(hDS, 1);
    if (s.bHasNoData)
        VOXASetRasterNoDataValue(hBand, s.dfNoData);
    std::vector<double> v = s.adfValues.empty() ? DefaultValues(s)
                                                : s.adfValues;
    if (VOXARasterIO(hBand, VF_Write, 0, 0, s.nX, s.nY, v.data(), s.nX, s.nY,
                     VDT_Float64, 0, 0) != QE_None)
    {
        VOXAClose(hDS);
        return nullptr;
    }
    return hDS;
}

inline std::vector<double> ReadBand(VOXADatasetH hDS, int nBand = 1)
{
    const int nX = VOXAGetRasterXSize(hDS);
    const int nY = VOXAGetRasterYSize(hDS);
    std::vector<double> v(static_cast<size_t>(nX) * nY);
    VOXARasterBandH hBand = VOXAGetRasterBand(hDS, nBand);
    EXPECT_EQ(VOXARasterIO(hBand, VF_Read, 0, 0, nX, nY, v.data(), nX, nY,
                           VDT_Float64, 0, 0),
              QE_None);
    return v;
}

inline std::string PyList(const std::vector<double> &v)
{
    std::string s = "[";
    for (double d : v)
    {
        if (std::isnan(d))
            s += "float('nan'),";
        else
        {
            char sz[64];
            QOXsnprintf(sz, sizeof(sz), "%.17g,", d);
            s += sz;
        }
    }
    return s + "]";
}

inline std::string PyVal(double d)
{
    if (std::isnan(d))
        return "float('nan')";
    char sz[64];
    QOXsnprintf(sz, sizeof(sz), "%.17g", d);
    return sz;
}

// Parameters of the oracle; names follow the utility's options.
struct OracleArgs
{
    std::string osMode = "hillshade";  // hillshade slope aspect TRI TPI roughness
    std::string osShade = "plain";     // plain combined igor multi
    bool bHorn = true;
    bool bRiley = true;
    bool bEdges = false;
    bool bDegrees = true;
    bool bAzimuth = true;
    bool bZeroForFlat = false;
    double z = 1, scale = 1, az = 315, alt = 45;
};

// The expected output pixels (row-major), or an empty vector when the
// oracle failed (the failure is recorded).
inline std::vector<double> Oracle(const DEMSpec &s, const OracleArgs &a)
{
    const bool bInt = s.eType == VDT_Byte || s.eType == VDT_UInt16 ||
                      s.eType == VDT_Int16;
    std::vector<double> v = s.adfValues.empty() ? DefaultValues(s)
                                                : s.adfValues;
    double dfIntLo = 0, dfIntHi = 255;
    if (s.eType == VDT_UInt16)
        dfIntHi = 65535;
    if (s.eType == VDT_Int16)
    {
        dfIntLo = -32768;
        dfIntHi = 32767;
    }
    std::ostringstream o;
    o << "import numpy as np, math\n"
      << "h, w = " << s.nY << ", " << s.nX << "\n"
      << "A = np.array(" << PyList(v) << ", dtype=np.float64).reshape(h, w)\n"
      << "isint = " << (bInt ? "True" : "False") << "\n"
      << "hasnd = " << (s.bHasNoData ? "True" : "False") << "\n"
      << "d = " << PyVal(s.dfNoData) << "\n"
      << "lo, hi = " << PyVal(dfIntLo) << ", " << PyVal(dfIntHi) << "\n"
      << "gt1, gt5 = " << PyVal(s.adfGT[1]) << ", " << PyVal(s.adfGT[5]) << "\n"
      << "mode = '" << a.osMode << "'\nshade = '" << a.osShade << "'\n"
      << "horn = " << (a.bHorn ? "True" : "False") << "\n"
      << "riley = " << (a.bRiley ? "True" : "False") << "\n"
      << "edges = " << (a.bEdges ? "True" : "False") << "\n"
      << "degrees = " << (a.bDegrees ? "True" : "False") << "\n"
      << "azimuth = " << (a.bAzimuth ? "True" : "False") << "\n"
      << "zff = " << (a.bZeroForFlat ? "True" : "False") << "\n"
      << "z, scale, az, alt = " << PyVal(a.z) << ", " << PyVal(a.scale)
      << ", " << PyVal(a.az) << ", " << PyVal(a.alt) << "\n";
    o << R"PY(
if isint and hasnd:
    n = math.floor(d + 0.5)
    if abs(d - n) < 0.01 and lo <= n <= hi:
        d = n
    else:
        hasnd = False
if not isint and hasnd:
    d = float(np.float32(d))
ndnan = hasnd and math.isnan(d)
def isnd(x):
    if not hasnd:
        return False
    if ndnan:
        return math.isnan(x)
    if isint:
        return x == d
    x32, d32 = np.float32(x), np.float32(d)
    return x32 == d32 or abs(x32 - d32) < np.float32(2 * 2.0**-23) * abs(x32 + d32)
def E(p, q):
    if hasnd and not ndnan and (isnd(p) or isnd(q)):
        return d
    r = 2 * p - q
    if isint and hasnd and r == d:
        r += 1
    return r
if mode == 'hillshade':
    dstnd = 0.0
elif mode == 'aspect' and zff:
    dstnd = 0.0
else:
    dstnd = -9999.0
def window(i, j):
    L = j - 1 if j > 0 else j
    R = j + 1 if j < w - 1 else j
    cols = [L, j, R]
    if i == 0:
        top = [E(A[0, k], A[1, k]) for k in cols]
        return top + [A[0, k] for k in cols] + [A[1, k] for k in cols]
    if i == h - 1:
        bot = [E(A[h-1, k], A[h-2, k]) for k in cols]
        return [A[h-2, k] for k in cols] + [A[h-1, k] for k in cols] + bot
    out = []
    for r in (i - 1, i, i + 1):
        if j == 0:
            out += [E(A[r, 0], A[r, 1]), A[r, 0], A[r, 1]]
        elif j == w - 1:
            out += [A[r, w-2], A[r, w-1], E(A[r, w-1], A[r, w-2])]
        else:
            out += [A[r, j-1], A[r, j], A[r, j+1]]
    return out
def grad(W):
    if horn:
        gx = (W[0] + 2*W[3] + W[6]) - (W[2] + 2*W[5] + W[8])
        gy = (W[6] + 2*W[7] + W[8]) - (W[0] + 2*W[1] + W[2])
    else:
        gx = W[3] - W[5]
        gy = W[7] - W[1]
    return gx, gy
k = 8 if horn else 2
zs = z / (k * scale)
ralt, raz = math.radians(alt), math.radians(az)
def kernel(W):
    gx, gy = grad(W)
    x, y = gx / gt1, gy / gt5
    if mode == 'hillshade':
        if shade == 'plain':
            c = (x*x + y*y) * zs*zs + 1
            cang = (math.sin(ralt)*254 - (y*math.cos(raz)*math.cos(ralt)*zs*254 - x*math.sin(raz)*math.cos(ralt)*zs*254)) / math.sqrt(c)
            return 1.0 if cang <= 0 else 1 + cang
        if shade == 'combined':
            c = (x*x + y*y) * zs*zs
            sl = math.atan(math.sqrt(c))
            t = math.acos(min(1.0, (math.sin(ralt) - (y*math.cos(raz)*math.cos(ralt)*zs - x*math.sin(raz)*math.cos(ralt)*zs)) / math.sqrt(c + 1)))
            cang = 1 - sl * t * 4 / math.pi**2
            return 1.0 if cang <= 0 else 1 + cang * 254
        if shade == 'igor':
            asp = math.atan2(gy, gx) % (2*math.pi)
            s = (1.5*math.pi - raz) % (2*math.pi)
            e = abs(asp - s)
            if e > math.pi:
                e = 2*math.pi - e
            sd = math.degrees(math.atan(math.sqrt(x*x + y*y) * zs))
            return (1 - (1 - e / math.pi) * (sd / 90)) * 255
        s = x*x + y*y
        if s == 0:
            return 1 + math.sin(ralt) * 254
        w225 = 0.5*s - x*y
        w135 = s - w225
        diag = math.cos(math.radians(225)) * 127 * math.cos(ralt) * zs
        sa = math.sin(ralt) * 127
        Aa = max(0, sa - math.cos(ralt)*zs*127*x)
        B = max(0, sa + (x - y)*diag)
        C = max(0, sa + (x + y)*diag)
        D = max(0, sa - math.cos(ralt)*zs*127*y)
        return (x*x*Aa + w225*B + w135*C + y*y*D) / s / math.sqrt(s*zs*zs + 1) + 1
    if mode == 'slope':
        key = math.sqrt((gx/gt1)**2 + (gy/gt5)**2) / (k * scale)
        return math.degrees(math.atan(key)) if degrees else key * 100
    if mode == 'aspect':
        if gx == 0 and gy == 0:
            return dstnd
        a = math.degrees(math.atan2(gy, gx))
        if azimuth:
            r = 450 - a if a > 90 else 90 - a
        else:
            r = a + 360 if a < 0 else a
        return 0.0 if abs(r - 360) < 1e-9 else r
    c = W[4]
    nb = [W[i] for i in (0, 1, 2, 3, 5, 6, 7, 8)]
    if mode == 'TRI':
        if riley:
            return math.sqrt(sum((q - c)**2 for q in nb))
        return sum(abs(q - c) for q in nb) / 8
    if mode == 'TPI':
        return c - sum(nb) / 8
    return max(W) - min(W)
out = []
for i in range(h):
    for j in range(w):
        border = i == 0 or j == 0 or i == h - 1 or j == w - 1
        if border and (not edges or w < 2 or h < 2):
            out.append(dstnd); continue
        W = window(i, j)
        if hasnd and isnd(W[4]):
            out.append(dstnd); continue
        bad = False
        for q in range(9):
            if hasnd and isnd(W[q]):
                if not edges:
                    bad = True; break
                W[q] = W[4]
        if bad:
            out.append(dstnd); continue
        out.append(kernel(W))
print(' '.join(repr(float(q)) for q in out))
)PY";
    std::string osOut;
    if (!voxatest::RunPythonScript(o.str(), osOut))
    {
        ADD_FAILURE() << "oracle failed: " << osOut;
        return {};
    }
    std::vector<double> res;
    char **papsz = QSLTokenizeString2(osOut.c_str(), " \n", 0);
    for (char **p = papsz; p && *p; ++p)
        res.push_back(EQUAL(*p, "nan") ? std::nan("") : QOXAtof(*p));
    QSLDestroy(papsz);
    return res;
}

// A null-terminated argument vector kept alive by the object.
class Argv
{
    std::vector<std::string> m_aos;
    std::vector<char *> m_ap;

  public:
    Argv(std::initializer_list<std::string> l) : m_aos(l)
    {
        for (auto &s : m_aos)
            m_ap.push_back(&s[0]);
        m_ap.push_back(nullptr);
    }
    explicit Argv(const std::vector<std::string> &v) : m_aos(v)
    {
        for (auto &s : m_aos)
            m_ap.push_back(&s[0]);
        m_ap.push_back(nullptr);
    }
    char **get()
    {
        return m_ap.data();
    }
};

}  // namespace demtest

#endif
