// Reprojection of synthetic rasters from EPSG:4326 to EPSG:3857 compared
// with a numpy reference that maps every destination pixel (centre, or
// corners for the aggregate methods) through pyproj.
#include "warp_test_support.h"

#include <cmath>

using namespace warptest;

namespace
{

constexpr int SRC_W = 160;
constexpr int SRC_H = 120;
const double SRC_GT[6] = {-10.0, 0.25, 0.0, 65.0, 0.0, -0.25};
constexpr double MERC_X0 = -1113194.9079327357;
constexpr double MERC_Y0 = 9690695.0;

/* The numpy reference. It reads the source raster, maps destination pixels
 * to source pixel/line through pyproj and prints one value per destination
 * pixel, or the word "skip" where the comparison is not meaningful (outside
 * the source, on a kernel that leaves the raster, on a pixel boundary). */
const char *const REFERENCE_SCRIPT = R"PY(
import math, sys
import numpy as np
from pyproj import Transformer

src = np.fromfile(SRC_PATH, dtype=SRC_DTYPE).reshape(SRC_H, SRC_W).astype(np.float64)
tr = Transformer.from_crs("EPSG:3857", "EPSG:4326", always_xy=True)

def to_src(px, py):
    X = DST_GT[0] + px * DST_GT[1] + py * DST_GT[2]
    Y = DST_GT[3] + px * DST_GT[4] + py * DST_GT[5]
    lon, lat = tr.transform(X, Y)
    return ((np.asarray(lon) - SRC_GT[0]) / SRC_GT[1],
            (np.asarray(lat) - SRC_GT[3]) / SRC_GT[5])

def keys(t):
    a = abs(t)
    if a <= 1: return t * t * (1.5 * a - 2.5) + 1
    if a <= 2: return t * t * (2.5 - 0.5 * a) - 4 * a + 2
    return 0.0

def bspline(x):
    v = 0.0
    if x + 2 <= 0: return 0.0
    v = (x + 2) ** 3
    if x + 1 > 0: v -= 4 * (x + 1) ** 3
    if x > 0: v += 6 * x ** 3
    if x - 1 > 0: v -= 4 * (x - 1) ** 3
    return v

def lanczos(x):
    if x == 0: return 1.0
    px = math.pi * x
    return math.sin(px) * math.sin(px / 3) / (px * px / 3)

def separable(sx, sy, taps, w):
    u, v = sx - 0.5, sy - 0.5
    i0, j0 = math.floor(u), math.floor(v)
    dx, dy = u - i0, v - j0
    if i0 + taps[0] < 0 or i0 + taps[-1] >= SRC_W or j0 + taps[0] < 0 or j0 + taps[-1] >= SRC_H:
        return None
    wx = [w(i - dx) for i in taps]
    wy = [w(j - dy) for j in taps]
    acc = 0.0
    for a, j in zip(wy, taps):
        for b, i in zip(wx, taps):
            acc += a * b * src[j0 + j, i0 + i]
    total = sum(wx) * sum(wy)
    # Weight sums within 1e-5 of one are taken as one.
    return acc if 0.99999 <= total <= 1.00001 else acc / total

out = []
if METHOD in ("nearest", "bilinear", "cubic", "cubicspline", "lanczos"):
    jj, ii = np.mgrid[0:DST_H, 0:DST_W]
    SX, SY = to_src(ii.ravel() + 0.5, jj.ravel() + 0.5)
    for sx, sy in zip(SX, SY):
        r = None
        if METHOD == "nearest":
            fx, fy = sx - math.floor(sx), sy - math.floor(sy)
            if 0 <= sx < SRC_W and 0 <= sy < SRC_H and 1e-6 < fx < 1 - 1e-6 and 1e-6 < fy < 1 - 1e-6:
                r = src[int(sy), int(sx)]
        elif METHOD == "bilinear":
            r = separable(sx, sy, [0, 1], lambda t: max(0.0, 1 - abs(t)))
        elif METHOD == "cubic":
            r = separable(sx, sy, [-1, 0, 1, 2], keys)
        elif METHOD == "cubicspline":
            r = separable(sx, sy, [-1, 0, 1, 2], bspline)
        elif METHOD == "lanczos":
            r = separable(sx, sy, [-2, -1, 0, 1, 2, 3], lanczos)
        out.append("skip" if r is None else repr(float(r)))
else:
    jj, ii = np.mgrid[0:DST_H, 0:DST_W]
    X1, Y1 = to_src(ii.ravel().astype(float), jj.ravel().astype(float))
    X2, Y2 = to_src(ii.ravel() + 1.0, jj.ravel() + 1.0)
    for x1, y1, x2, y2 in zip(X1, Y1, X2, Y2):
        if min(x1, x2) < -1 or max(x1, x2) > SRC_W + 1 or min(y1, y2) < -1 or max(y1, y2) > SRC_H + 1:
            out.append("skip"); continue
        xmin, xmax, ymin, ymax = min(x1, x2), max(x1, x2), min(y1, y2), max(y1, y2)
        c0 = max(math.floor(xmin + 1e-10), 0); c1 = min(math.ceil(xmax - 1e-10), SRC_W)
        r0 = max(math.floor(ymin + 1e-10), 0); r1 = min(math.ceil(ymax - 1e-10), SRC_H)
        if c0 == c1 and c1 < SRC_W: c1 = c0 + 1
        if r0 == r1 and r1 < SRC_H: r1 = r0 + 1
        def wt(k, k0, k1, lo, hi):
            if k1 - k0 == 1: return 1.0
            if k == k0: return 1.0 - (lo - k0)
            if k == k1 - 1: return 1.0 - (k1 - hi)
            return 1.0
        vals, ws = [], []
        for r in range(r0, r1):
            for c in range(c0, c1):
                vals.append(src[r, c])
                ws.append(wt(r, r0, r1, ymin, ymax) * wt(c, c0, c1, xmin, xmax))
        if not vals:
            out.append("skip"); continue
        vals = np.array(vals); ws = np.array(ws)
        if METHOD == "average": r = (ws * vals).sum() / ws.sum()
        elif METHOD == "sum": r = (ws * vals).sum()
        elif METHOD == "rms": r = math.sqrt((ws * vals * vals).sum() / ws.sum())
        elif METHOD == "min": r = vals.min()
        elif METHOD == "max": r = vals.max()
        elif METHOD in ("median", "q1", "q3"):
            q = {"median": 0.5, "q1": 0.25, "q3": 0.75}[METHOD]
            s = np.sort(vals)
            r = s[max(0, int(math.ceil(np.float32(len(s)) * np.float32(q) - np.float32(1))))]
        elif METHOD == "mode":
            counts, best, bestc = {}, None, 0
            for v in vals:
                counts[v] = counts.get(v, 0) + 1
                if counts[v] > bestc:
                    best, bestc = v, counts[v]
            r = best
        out.append(repr(float(r)))
print(" ".join(out))
)PY";

struct OracleCase
{
    const char *pszName;
    VOXAWarpResampling eAlg;
    double dfDstPixelSize;  // metres
    bool bByte;             // small-range Byte data (mode) or Float32
    double dfTolerance;
};

std::vector<float> MakeFloatSource()
{
    std::vector<float> a(static_cast<size_t>(SRC_W) * SRC_H);
    for (int y = 0; y < SRC_H; ++y)
        for (int x = 0; x < SRC_W; ++x)
            a[static_cast<size_t>(y) * SRC_W + x] = static_cast<float>(
                100.0 + 50.0 * std::sin(x / 7.0) * std::cos(y / 5.0) +
                ((x * 7 + y * 13) % 17));
    return a;
}

std::vector<uint8_t> MakeByteSource()
{
    std::vector<uint8_t> a(static_cast<size_t>(SRC_W) * SRC_H);
    for (int y = 0; y < SRC_H; ++y)
        for (int x = 0; x < SRC_W; ++x)
            a[static_cast<size_t>(y) * SRC_W + x] =
                static_cast<uint8_t>((x / 3 + y / 2 + (x * y) % 3) % 6);
    return a;
}

/* Runs one reprojection with the given options (null: none). */
DatasetHolder Reproject(const DatasetHolder &poSrc, const OracleCase &oCase,
                        char **papszWarpOptions = nullptr,
                        double dfMemoryLimit = 0.0)
{
    const double dfXMax = 3339584.723798207;
    const double dfYMin = 4163881.144064293;
    const int nDstW =
        static_cast<int>((dfXMax - MERC_X0) / oCase.dfDstPixelSize);
    const int nDstH =
        static_cast<int>((MERC_Y0 - dfYMin) / oCase.dfDstPixelSize);
    const double adfDstGT[6] = {MERC_X0, oCase.dfDstPixelSize, 0,
                                MERC_Y0, 0, -oCase.dfDstPixelSize};
    DatasetHolder poDst =
        MakeRaster(nDstW, nDstH, 1, oCase.bByte ? VDT_Byte : VDT_Float32,
                   adfDstGT, "EPSG:3857");
    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->papszWarpOptions = QSLDuplicate(papszWarpOptions);
    psWO->dfWarpMemoryLimit = dfMemoryLimit;
    EXPECT_EQ(VOXAReprojectImage(H(poSrc), nullptr, H(poDst), nullptr,
                                 oCase.eAlg, 0.0, 0.0, nullptr, nullptr, psWO),
              QE_None);
    VOXADestroyWarpOptions(psWO);
    return poDst;
}

std::string ReferenceScript(const std::string &osSrcPath, bool bByte,
                            const char *pszMethod, const DatasetHolder &poDst)
{
    double adfGT[6];
    poDst->GetGeoTransform(adfGT);
    std::string os = "SRC_PATH = '" + osSrcPath + "'\n";
    os += std::string("SRC_DTYPE = ") + (bByte ? "np.uint8" : "np.float32") +
          "\n";
    os += "SRC_W = " + std::to_string(SRC_W) +
          "\nSRC_H = " + std::to_string(SRC_H) + "\n";
    os += "SRC_GT = [" + Num(SRC_GT[0]) + ", " + Num(SRC_GT[1]) + ", 0, " +
          Num(SRC_GT[3]) + ", 0, " + Num(SRC_GT[5]) + "]\n";
    os += "DST_GT = [" + Num(adfGT[0]) + ", " + Num(adfGT[1]) + ", 0, " +
          Num(adfGT[3]) + ", 0, " + Num(adfGT[5]) + "]\n";
    os += "DST_W = " + std::to_string(poDst->GetRasterXSize()) +
          "\nDST_H = " + std::to_string(poDst->GetRasterYSize()) + "\n";
    os += std::string("METHOD = '") + pszMethod + "'\n";
    return "import numpy as np\n" + os + REFERENCE_SCRIPT;
}

class WarpOracle : public ::testing::TestWithParam<OracleCase>
{
};

}  // namespace

TEST_P(WarpOracle, AgreesWithNumpyPyprojReference)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy pyproj");
    const OracleCase &oCase = GetParam();
    DatasetHolder poSrc = MakeRaster(SRC_W, SRC_H, 1,
                                     oCase.bByte ? VDT_Byte : VDT_Float32,
                                     SRC_GT, "EPSG:4326");
    std::string osPath;
    if (oCase.bByte)
    {
        const auto a = MakeByteSource();
        WriteBand(poSrc, 1, a, VDT_Byte);
        osPath = WriteTempRaw(a.data(), a.size(), "src_byte.raw");
    }
    else
    {
        const auto a = MakeFloatSource();
        WriteBand(poSrc, 1, a, VDT_Float32);
        osPath = WriteTempRaw(a.data(), a.size() * 4, "src_f32.raw");
    }
    DatasetHolder poDst = Reproject(poSrc, oCase);
    const auto adfGot = ReadBand<double>(poDst, 1, VDT_Float64);

    std::string osOut;
    const bool bOK = voxatest::RunPythonScript(
        ReferenceScript(osPath, oCase.bByte, oCase.pszName, poDst), osOut,
        false);
    unlink(osPath.c_str());
    ASSERT_TRUE(bOK) << osOut;

    std::istringstream oIn(osOut);
    std::string osTok;
    size_t i = 0, nCompared = 0, nMismatch = 0;
    while (oIn >> osTok)
    {
        ASSERT_LT(i, adfGot.size());
        if (osTok != "skip")
        {
            const double dfExpected = QOXAtof(osTok.c_str());
            ++nCompared;
            if (!(std::fabs(adfGot[i] - dfExpected) <= oCase.dfTolerance))
            {
                if (nMismatch < 5)
                    ADD_FAILURE() << oCase.pszName << " pixel " << i
                                  << ": got " << adfGot[i] << ", expected "
                                  << dfExpected;
                ++nMismatch;
            }
        }
        ++i;
    }
    EXPECT_EQ(i, adfGot.size());
    EXPECT_EQ(nMismatch, 0u) << "of " << nCompared;
    // Most of the destination lies over the source: the comparison must
    // cover it, not just a rim.
    EXPECT_GT(nCompared, adfGot.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, WarpOracle,
    ::testing::Values(
        // Nearest neighbour must be exact.
        OracleCase{"nearest", VRA_NearestNeighbour, 15000, false, 0.0},
        OracleCase{"nearest", VRA_NearestNeighbour, 15000, true, 0.0},
        // Interpolations on an up-sampled grid, stored as Float32.
        OracleCase{"bilinear", VRA_Bilinear, 15000, false, 1e-3},
        OracleCase{"cubic", VRA_Cubic, 15000, false, 1e-3},
        OracleCase{"cubicspline", VRA_CubicSpline, 15000, false, 1e-3},
        OracleCase{"lanczos", VRA_Lanczos, 15000, false, 1e-3},
        // Aggregates over footprints of a down-sampled grid.
        OracleCase{"average", VRA_Average, 80000, false, 1e-3},
        OracleCase{"sum", VRA_Sum, 80000, false, 1e-2},
        OracleCase{"rms", VRA_RMS, 80000, false, 1e-3},
        OracleCase{"min", VRA_Min, 80000, false, 0.0},
        OracleCase{"max", VRA_Max, 80000, false, 0.0},
        OracleCase{"median", VRA_Med, 80000, false, 0.0},
        OracleCase{"q1", VRA_Q1, 80000, false, 0.0},
        OracleCase{"q3", VRA_Q3, 80000, false, 0.0},
        OracleCase{"mode", VRA_Mode, 80000, true, 0.0}),
    [](const ::testing::TestParamInfo<OracleCase> &info)
    {
        return std::string(info.param.pszName) +
               (info.param.bByte ? "_Byte" : "_Float32");
    });

/* Chunking (a small memory limit) and worker threads must not change a
 * single pixel. */
TEST(WarpOracle, ChunkedAndThreadedRunsAreIdentical)
{
    DatasetHolder poSrc =
        MakeRaster(SRC_W, SRC_H, 1, VDT_Float32, SRC_GT, "EPSG:4326");
    WriteBand(poSrc, 1, MakeFloatSource(), VDT_Float32);
    const OracleCase aoCases[] = {
        {"nearest", VRA_NearestNeighbour, 15000, false, 0},
        {"bilinear", VRA_Bilinear, 15000, false, 0},
        {"cubic", VRA_Cubic, 15000, false, 0},
        {"lanczos", VRA_Lanczos, 15000, false, 0},
        {"average", VRA_Average, 40000, false, 0},
        {"median", VRA_Med, 40000, false, 0},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const auto aRef = ReadBand<float>(Reproject(poSrc, oCase), 1,
                                          VDT_Float32);
        QOXStringList aosThreads;
        aosThreads.SetNameValue("NUM_THREADS", "4");
        // Without a cap on pixels per thread, small windows get threads too.
        QOXSetConfigOption("WARP_THREAD_CHUNK_SIZE", "0");
        const auto aThreaded = ReadBand<float>(
            Reproject(poSrc, oCase, aosThreads.List()), 1, VDT_Float32);
        QOXSetConfigOption("WARP_THREAD_CHUNK_SIZE", nullptr);
        const auto aChunked = ReadBand<float>(
            Reproject(poSrc, oCase, nullptr, 100000.0), 1, VDT_Float32);
        const auto aBoth = ReadBand<float>(
            Reproject(poSrc, oCase, aosThreads.List(), 100000.0), 1,
            VDT_Float32);
        EXPECT_TRUE(aRef == aThreaded);
        EXPECT_TRUE(aRef == aChunked);
        EXPECT_TRUE(aRef == aBoth);
    }
}
