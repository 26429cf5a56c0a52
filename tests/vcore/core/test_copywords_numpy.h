// Expected pixel values computed at test time by numpy, independently of
// the library: a scratch directory for raw binary inputs and outputs, and
// the numpy form of the type-conversion rules (explicit NaN handling,
// half-away-from-zero rounding and clipping) that the conversion, raster
// I/O and in-memory driver tests share.
#ifndef TEST_COPYWORDS_NUMPY_H_INCLUDED
#define TEST_COPYWORDS_NUMPY_H_INCLUDED

#include "voxa.h"

#include <dirent.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace numpytest
{

/* A temporary directory in which a numpy script reads and writes files. */
class NumpyRun
{
  public:
    NumpyRun()
    {
        if (access("/usr/bin/python3", X_OK) != 0)
            return;
        char szDir[] = "/tmp/voxa_numpy_XXXXXX";
        if (mkdtemp(szDir) == nullptr)
            return;
        m_osDir = szDir;
        FILE *fp = popen("/usr/bin/python3 -c 'import numpy' 2>/dev/null", "r");
        m_bAvailable = fp != nullptr && pclose(fp) == 0;
    }
    ~NumpyRun()
    {
        if (m_osDir.empty())
            return;
        if (DIR *d = opendir(m_osDir.c_str()))
        {
            while (dirent *e = readdir(d))
            {
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    unlink((m_osDir + "/" + e->d_name).c_str());
            }
            closedir(d);
        }
        rmdir(m_osDir.c_str());
    }
    NumpyRun(const NumpyRun &) = delete;
    NumpyRun &operator=(const NumpyRun &) = delete;

    bool Available() const
    {
        return m_bAvailable;
    }

    void Put(const std::string &osName, const void *pData, size_t nBytes) const
    {
        std::ofstream oOut(m_osDir + "/" + osName, std::ios::binary);
        oOut.write(static_cast<const char *>(pData),
                   static_cast<std::streamsize>(nBytes));
    }
    template <class T>
    void Put(const std::string &osName, const std::vector<T> &v) const
    {
        Put(osName, v.data(), v.size() * sizeof(T));
    }

    std::vector<uint8_t> Get(const std::string &osName) const
    {
        std::ifstream oIn(m_osDir + "/" + osName, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(oIn),
                                    std::istreambuf_iterator<char>());
    }
    template <class T> std::vector<T> GetAs(const std::string &osName) const
    {
        const auto ab = Get(osName);
        std::vector<T> v(ab.size() / sizeof(T));
        if (!v.empty())
            memcpy(v.data(), ab.data(), v.size() * sizeof(T));
        return v;
    }

    /* Runs the script with the directory as its first argument; stderr is
     * kept in the file "stderr" for the failure message. */
    bool Run(const std::string &osScript) const
    {
        Put("script.py", osScript.data(), osScript.size());
        const std::string osCmd = "/usr/bin/python3 " + m_osDir +
                                  "/script.py " + m_osDir + " 2>" + m_osDir +
                                  "/stderr";
        return system(osCmd.c_str()) == 0;
    }
    std::string Stderr() const
    {
        const auto ab = Get("stderr");
        return std::string(ab.begin(), ab.end());
    }

  private:
    std::string m_osDir{};
    bool m_bAvailable = false;
};

/* Python definitions: TYPES maps each data type number to its component
 * dtype and complexity; convert(a, src, dst) converts an array of source
 * samples (complex ones as (n, 2) arrays) to the destination type with the
 * rules of the conversion routine written out explicitly. */
constexpr const char *PY_CONVERT_RULES = R"PY(
import sys, math
import numpy as np
np.seterr(all='ignore')

TYPES = {1: (np.uint8, False), 2: (np.uint16, False), 3: (np.int16, False),
         4: (np.uint32, False), 5: (np.int32, False), 6: (np.float32, False),
         7: (np.float64, False), 8: (np.int16, True), 9: (np.int32, True),
         10: (np.float32, True), 11: (np.float64, True), 12: (np.uint64, False),
         13: (np.int64, False)}
FLT_MAX = float(np.finfo(np.float32).max)

def read(path, t):
    comp, cplx = TYPES[t]
    a = np.fromfile(path, dtype=comp)
    return a.reshape(-1, 2) if cplx else a

def conv_component(a, src, dst):
    if np.issubdtype(src, np.integer) and np.issubdtype(dst, np.integer):
        info = np.iinfo(dst)
        return np.array([min(max(int(v), info.min), info.max) for v in a],
                        dtype=dst)
    if np.issubdtype(src, np.integer):
        return a.astype(dst)
    if np.issubdtype(dst, np.integer):
        x = a.astype(np.float64)
        nan = np.isnan(x)
        x = np.where(nan, 0.0, x)
        t = np.trunc(x)
        frac = x - t
        r = t + (frac >= 0.5) - (frac <= -0.5)
        info = np.iinfo(dst)
        out = []
        for v in r:
            if v >= float(info.max):
                out.append(info.max)
            elif v <= float(info.min):
                out.append(info.min)
            else:
                out.append(int(v))
        return np.array(out, dtype=dst)
    if src == np.float32 or dst == np.float64:
        return a.astype(dst)
    x = a.astype(np.float64)
    y = x.astype(np.float32)
    y = np.where(x > FLT_MAX, np.float32(np.inf), y)
    y = np.where(x < -FLT_MAX, np.float32(-np.inf), y)
    return y.astype(np.float32)

def convert(a, src, dst):
    scomp, scplx = TYPES[src]
    dcomp, dcplx = TYPES[dst]
    if src == dst:
        return a
    re = a[:, 0] if scplx else a
    out_re = conv_component(re, scomp, dcomp)
    if not dcplx:
        return out_re
    if scplx:
        out_im = conv_component(a[:, 1], scomp, dcomp)
    else:
        out_im = np.zeros(len(out_re), dtype=dcomp)
    return np.stack([out_re, out_im], axis=1)
)PY";

/* The component size and count of a data type. */
inline int ComponentCount(VOXADataType eType)
{
    return (eType >= VDT_CInt16 && eType <= VDT_CFloat64) ? 2 : 1;
}

/* Sample values of a type that exercise its edges: extremes, the edges of
 * every other type, halves, NaN and infinities for floating types; then a
 * pseudo-random tail long enough for the vector paths. Returned as raw
 * bytes of nCount samples (complex ones with a different imaginary part). */
inline std::vector<uint8_t> EdgeSamples(VOXADataType eType, int &nCount)
{
    const double adfFloat[] = {0.0,
                               -0.0,
                               0.5,
                               -0.5,
                               1.5,
                               2.5,
                               -2.5,
                               -0.4,
                               0.49999997019767761,
                               0.49999999999999994,
                               300.7,
                               254.5,
                               255.4,
                               255.5,
                               -128.5,
                               127.5,
                               32767.4,
                               32767.5,
                               -32768.5,
                               -32768.6,
                               65535.4,
                               65535.5,
                               8388609.0,
                               2147483647.4,
                               2147483647.5,
                               -2147483648.5,
                               4294967295.5,
                               4503599627370497.0,
                               9.3e18,
                               1.9e19,
                               1e20,
                               -1e20,
                               3.4028234663852886e38,
                               3.4028235677973366e38,
                               1e39,
                               -1e39,
                               1e300,
                               -1e300,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    const long double aldInt[] = {0,
                                  1,
                                  -1,
                                  -5,
                                  -7,
                                  127,
                                  128,
                                  -128,
                                  -129,
                                  255,
                                  256,
                                  32767,
                                  32768,
                                  -32768,
                                  -32769,
                                  40000,
                                  65535,
                                  65536,
                                  70000,
                                  -70000,
                                  16777217.0L,
                                  2147483647.0L,
                                  2147483648.0L,
                                  -2147483648.0L,
                                  -2147483649.0L,
                                  4294967295.0L,
                                  4294967296.0L,
                                  9007199254740993.0L,
                                  9223372036854775807.0L,
                                  -9223372036854775807.0L - 1,
                                  9223372036854775808.0L,
                                  18446744073709551615.0L};
    const int nComps = ComponentCount(eType);
    const int nCompSize = VOXAGetDataTypeSizeBytes(eType) / nComps;
    const bool bFloat = eType == VDT_Float32 || eType == VDT_Float64 ||
                        eType == VDT_CFloat32 || eType == VDT_CFloat64;
    std::vector<uint8_t> abyOut;
    auto pushComp = [&](long double v, double dfFloat)
    {
        uint8_t ab[8] = {};
        switch (eType)
        {
            case VDT_Byte:
            {
                uint8_t x = static_cast<uint8_t>(v);
                memcpy(ab, &x, 1);
                break;
            }
            case VDT_UInt16:
            {
                uint16_t x = static_cast<uint16_t>(v);
                memcpy(ab, &x, 2);
                break;
            }
            case VDT_Int16:
            case VDT_CInt16:
            {
                int16_t x = static_cast<int16_t>(v);
                memcpy(ab, &x, 2);
                break;
            }
            case VDT_UInt32:
            {
                uint32_t x = static_cast<uint32_t>(v);
                memcpy(ab, &x, 4);
                break;
            }
            case VDT_Int32:
            case VDT_CInt32:
            {
                int32_t x = static_cast<int32_t>(v);
                memcpy(ab, &x, 4);
                break;
            }
            case VDT_UInt64:
            {
                uint64_t x = static_cast<uint64_t>(v);
                memcpy(ab, &x, 8);
                break;
            }
            case VDT_Int64:
            {
                int64_t x = static_cast<int64_t>(v);
                memcpy(ab, &x, 8);
                break;
            }
            case VDT_Float32:
            case VDT_CFloat32:
            {
                /* Doubles beyond the single range are left to the double
                 * types. */
                float x = static_cast<float>(dfFloat);
                memcpy(ab, &x, 4);
                break;
            }
            default:
            {
                memcpy(ab, &dfFloat, 8);
                break;
            }
        }
        abyOut.insert(abyOut.end(), ab, ab + nCompSize);
    };

    std::vector<std::pair<long double, double>> aoValues;
    if (bFloat)
    {
        for (double d : adfFloat)
        {
            const bool bSingle = eType == VDT_Float32 || eType == VDT_CFloat32;
            if (bSingle && std::isfinite(d) && std::fabs(d) > FLT_MAX)
                continue;
            aoValues.emplace_back(0, d);
        }
    }
    else
    {
        long double ldMin = 0, ldMax = 0;
        switch (eType)
        {
            case VDT_Byte:
                ldMax = 255;
                break;
            case VDT_UInt16:
                ldMax = 65535;
                break;
            case VDT_Int16:
            case VDT_CInt16:
                ldMin = -32768;
                ldMax = 32767;
                break;
            case VDT_UInt32:
                ldMax = 4294967295.0L;
                break;
            case VDT_Int32:
            case VDT_CInt32:
                ldMin = -2147483648.0L;
                ldMax = 2147483647.0L;
                break;
            case VDT_UInt64:
                ldMax = 18446744073709551615.0L;
                break;
            default:
                ldMin = -9223372036854775807.0L - 1;
                ldMax = 9223372036854775807.0L;
                break;
        }
        for (long double v : aldInt)
            if (v >= ldMin && v <= ldMax)
                aoValues.emplace_back(v, 0);
    }

    /* A pseudo-random tail: integers spread over the type's range and
     * beyond the narrower types' ranges, floats with fractions (exact
     * halves among them). */
    uint64_t nState = 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(eType);
    auto next = [&nState]()
    {
        nState ^= nState << 13;
        nState ^= nState >> 7;
        nState ^= nState << 17;
        return nState;
    };
    for (int i = 0; i < 70; ++i)
    {
        const uint64_t r = next();
        if (bFloat)
        {
            double d = static_cast<double>(static_cast<int64_t>(r % 140001) -
                                           70000) +
                       ((r >> 20) % 8) * 0.125;
            if (i % 7 == 0)
                d = static_cast<double>(static_cast<int64_t>(r % 601) - 300) +
                    0.5;
            aoValues.emplace_back(0, d);
        }
        else
        {
            const int nBits = nCompSize * 8;
            const bool bSigned =
                eType == VDT_Int16 || eType == VDT_CInt16 ||
                eType == VDT_Int32 || eType == VDT_CInt32 ||
                eType == VDT_Int64;
            uint64_t u = r >> ((i % 4) * (nBits / 4) + (64 - nBits));
            long double v;
            if (bSigned)
            {
                int64_t s = static_cast<int64_t>(u << (64 - nBits)) >>
                            (64 - nBits);
                v = static_cast<long double>(s);
            }
            else
                v = static_cast<long double>(u);
            aoValues.emplace_back(v, 0);
        }
    }

    nCount = static_cast<int>(aoValues.size());
    for (int i = 0; i < nCount; ++i)
    {
        pushComp(aoValues[i].first, aoValues[i].second);
        if (nComps == 2)
        {
            const auto &im = aoValues[nCount - 1 - i];
            pushComp(im.first, im.second);
        }
    }
    return abyOut;
}

/* Sample-wise equality where two NaNs of a floating type are equal. */
inline bool SamplesEqual(VOXADataType eType, const uint8_t *a,
                         const uint8_t *b)
{
    const int nSize = VOXAGetDataTypeSizeBytes(eType);
    const int nComps = ComponentCount(eType);
    const int nCompSize = nSize / nComps;
    for (int c = 0; c < nComps; ++c)
    {
        const uint8_t *pa = a + c * nCompSize;
        const uint8_t *pb = b + c * nCompSize;
        if (eType == VDT_Float32 || eType == VDT_CFloat32)
        {
            float fa, fb;
            memcpy(&fa, pa, 4);
            memcpy(&fb, pb, 4);
            if (std::isnan(fa) && std::isnan(fb))
                continue;
        }
        else if (eType == VDT_Float64 || eType == VDT_CFloat64)
        {
            double da, db;
            memcpy(&da, pa, 8);
            memcpy(&db, pb, 8);
            if (std::isnan(da) && std::isnan(db))
                continue;
        }
        if (memcmp(pa, pb, nCompSize) != 0)
            return false;
    }
    return true;
}

/* Writes the edge samples of every type into the run ("in_<t>.bin") and
 * has numpy write the conversion of each into every type
 * ("exp_<s>_<d>.bin"). Returns false (and the stderr text) on failure. */
inline bool MakeConversionReference(const NumpyRun &oRun,
                                    std::vector<std::vector<uint8_t>> &aaInputs,
                                    std::vector<int> &anCounts,
                                    std::string &osError)
{
    aaInputs.assign(VDT_TypeCount, {});
    anCounts.assign(VDT_TypeCount, 0);
    for (int t = 1; t < VDT_TypeCount; ++t)
    {
        aaInputs[t] = EdgeSamples(static_cast<VOXADataType>(t), anCounts[t]);
        oRun.Put("in_" + std::to_string(t) + ".bin", aaInputs[t]);
    }
    const std::string osScript = std::string(PY_CONVERT_RULES) + R"PY(
d = sys.argv[1]
for s in TYPES:
    a = read('%s/in_%d.bin' % (d, s), s)
    for t in TYPES:
        convert(a, s, t).tofile('%s/exp_%d_%d.bin' % (d, s, t))
)PY";
    if (!oRun.Run(osScript))
    {
        osError = oRun.Stderr();
        return false;
    }
    return true;
}

}  // namespace numpytest

#endif
