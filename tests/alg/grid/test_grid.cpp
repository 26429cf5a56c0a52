// Gridding: method strings, every method against scipy.interpolate.griddata
// or a numpy reference, the edge cases of the per-node rules, and the grid
// context (threads, progress, output types, hull test of "linear").
#include "numpy_exchange.h"

#include "../../common/report_catcher.h"
#include "qox_conv.h"
#include "voxa_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

struct OptionsFree
{
    void operator()(void *p) const
    {
        VUQFree(p);
    }
};
using OptionsHolder = std::unique_ptr<void, OptionsFree>;

OptionsHolder Parse(const char *pszAlg, VOXAGridMethodKind &eKind)
{
    void *pOptions = nullptr;
    EXPECT_EQ(ParseAlgorithmAndOptions(pszAlg, &eKind, &pOptions), QE_None)
        << pszAlg;
    return OptionsHolder(pOptions);
}

TEST(GridParse, MethodStrings)
{
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        VOXAGridMethodKind eKind;
        void *pOptions = &eKind;
        EXPECT_EQ(ParseAlgorithmAndOptions("", &eKind, &pOptions), QE_Failure);
        EXPECT_EQ(pOptions, nullptr);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(ParseAlgorithmAndOptions("foo:power=2", &eKind, &pOptions),
                  QE_Failure);
        EXPECT_EQ(pOptions, nullptr);
        EXPECT_TRUE(oCatcher.Has("Unsupported gridding method \"foo\""));
    }
    VOXAGridMethodKind eKind;
    {
        auto po = Parse("INVDIST", eKind);
        EXPECT_EQ(eKind, VGA_InverseDistanceToAPower);
        const auto *p = static_cast<VOXAGridInvDistParams *>(po.get());
        EXPECT_EQ(p->dfPower, 2);
        EXPECT_EQ(p->dfSmoothing, 0);
        EXPECT_EQ(p->dfRadius1, 0);
        EXPECT_EQ(p->nMaxPoints, 0u);
        EXPECT_EQ(p->dfNoDataValue, 0);
    }
    {
        auto po = Parse("invdist:power=3:max_points=5:unknown=1", eKind);
        const auto *p = static_cast<VOXAGridInvDistParams *>(po.get());
        EXPECT_EQ(p->dfPower, 3);
        EXPECT_EQ(p->nMaxPoints, 5u);
        EXPECT_EQ(p->nMinPoints, 0u);
        EXPECT_EQ(p->dfAngle, 0);
    }
    {
        auto po = Parse("invdistnn", eKind);
        EXPECT_EQ(eKind, VGA_InverseDistanceToAPowerNearestNeighbor);
        const auto *p = static_cast<VOXAGridInvDistNearestParams *>(po.get());
        EXPECT_EQ(p->dfPower, 2);
        EXPECT_EQ(p->dfRadius, 1);
        EXPECT_EQ(p->dfSmoothing, 0);
        EXPECT_EQ(p->nMaxPoints, 12u);
        EXPECT_EQ(p->nMinPoints, 0u);
    }
    {
        auto po = Parse("linear", eKind);
        EXPECT_EQ(eKind, VGA_Linear);
        EXPECT_EQ(static_cast<VOXAGridLinearParams *>(po.get())->dfRadius, -1);
    }
    {
        // Counts read through a float, except the metric methods'
        // min_points, read as a decimal integer.
        auto po = Parse("average:min_points=1e2:radius1=1.5", eKind);
        EXPECT_EQ(static_cast<VOXAGridAverageParams *>(po.get())->nMinPoints,
                  100u);
        EXPECT_EQ(static_cast<VOXAGridAverageParams *>(po.get())->dfRadius1,
                  1.5);
        auto po2 = Parse("minimum:min_points=1e2", eKind);
        EXPECT_EQ(eKind, VGA_MetricMinimum);
        EXPECT_EQ(static_cast<VOXAGridMetricParams *>(po2.get())->nMinPoints,
                  1u);
    }
    const std::pair<const char *, VOXAGridMethodKind> asKinds[] = {
        {"average", VGA_MovingAverage},
        {"nearest", VGA_NearestNeighbor},
        {"maximum", VGA_MetricMaximum},
        {"range", VGA_MetricRange},
        {"Count", VGA_MetricCount},
        {"average_distance", VGA_MetricAverageDistance},
        {"average_distance_pts", VGA_MetricAverageDistancePts}};
    for (const auto &oPair : asKinds)
    {
        auto po = Parse(oPair.first, eKind);
        EXPECT_EQ(eKind, oPair.second) << oPair.first;
    }
}

/* Points, grid window and node coordinates shared by the oracle tests. */
struct Fixture
{
    std::vector<double> adfX, adfY, adfZ;
    double dfXMin = -5, dfXMax = 105, dfYMin = 85, dfYMax = -5;
    uint32_t nXSize = 44, nYSize = 36;
    std::vector<double> adfNodeX, adfNodeY;

    explicit Fixture(int nPoints, uint64_t nSeed = 7)
    {
        numpyx::Lcg oRand(nSeed);
        for (int i = 0; i < nPoints; i++)
        {
            const double x = oRand.Uniform(0, 100);
            const double y = oRand.Uniform(0, 80);
            adfX.push_back(x);
            adfY.push_back(y);
            adfZ.push_back(std::sin(x / 13) * 40 + y * 0.7 +
                           oRand.Uniform(-3, 3));
        }
        for (uint32_t r = 0; r < nYSize; r++)
            for (uint32_t c = 0; c < nXSize; c++)
            {
                adfNodeX.push_back(dfXMin +
                                   (c + 0.5) * (dfXMax - dfXMin) / nXSize);
                adfNodeY.push_back(dfYMin +
                                   (r + 0.5) * (dfYMax - dfYMin) / nYSize);
            }
    }

    std::vector<double> Grid(const char *pszAlg) const
    {
        VOXAGridMethodKind eKind;
        auto po = Parse(pszAlg, eKind);
        std::vector<double> adf(nXSize * nYSize,
                                std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(VOXAGridCreate(eKind, po.get(),
                                 static_cast<uint32_t>(adfX.size()),
                                 adfX.data(), adfY.data(), adfZ.data(), dfXMin,
                                 dfXMax, dfYMin, dfYMax, nXSize, nYSize,
                                 VDT_Float64, adf.data(), nullptr, nullptr),
                  QE_None)
            << pszAlg;
        return adf;
    }

    void Put(numpyx::Exchange &oX) const
    {
        oX.Put("x", adfX);
        oX.Put("y", adfY);
        oX.Put("z", adfZ);
        oX.Put("nx", adfNodeX);
        oX.Put("ny", adfNodeY);
    }
};

TEST(Grid, NearestAndLinearAgreeWithGriddata)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy scipy");
    Fixture oF(300);
    numpyx::Exchange oX;
    oF.Put(oX);
    std::string osOut;
    ASSERT_TRUE(oX.Run(R"PY(
from scipy.interpolate import griddata
p = np.c_[np.fromfile(D('x')), np.fromfile(D('y'))]
z = np.fromfile(D('z'))
q = np.c_[np.fromfile(D('nx')), np.fromfile(D('ny'))]
griddata(p, z, q, method='nearest').tofile(D('nearest'))
griddata(p, z, q, method='linear').tofile(D('linear'))
# Outside the hull "linear" falls back to the nearest point of the first
# non-empty square around the node, its half-side doubling from
# sqrt(area / count).
x, y = p[:, 0], p[:, 1]
s0 = np.sqrt((y.max() - y.min()) * (x.max() - x.min()) / len(x))
fb = np.empty(len(q))
for k, (qx, qy) in enumerate(q):
    s = s0
    while True:
        sel = np.nonzero((np.abs(x - qx) <= s) & (np.abs(y - qy) <= s))[0]
        if len(sel): break
        s *= 2
    d2 = (x[sel] - qx) ** 2 + (y[sel] - qy) ** 2
    fb[k] = z[sel][np.nonzero(d2 == d2.min())[0][-1]]
fb.tofile(D('fallback'))
)PY",
                       osOut))
        << osOut;
    const auto adfNearest = oX.Get<double>("nearest");
    const auto adfLinear = oX.Get<double>("linear");
    const auto adfFallback = oX.Get<double>("fallback");
    ASSERT_EQ(adfNearest.size(), oF.adfNodeX.size());

    for (const char *pszThreads : {"1", "4"})
    {
        QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", pszThreads, false);
        const auto adfN = oF.Grid("nearest");
        const auto adfL = oF.Grid("linear:radius=0:nodata=-9999");
        const auto adfLN = oF.Grid("linear");  // nearest outside the hull
        int nOutside = 0;
        for (size_t i = 0; i < adfN.size(); i++)
        {
            EXPECT_EQ(adfN[i], adfNearest[i]) << i;
            if (std::isnan(adfLinear[i]))
            {
                nOutside++;
                EXPECT_EQ(adfL[i], -9999) << i;
                EXPECT_EQ(adfLN[i], adfFallback[i]) << i;
            }
            else
            {
                EXPECT_NEAR(adfL[i], adfLinear[i], 1e-9) << i;
                EXPECT_EQ(adfLN[i], adfL[i]) << i;
            }
        }
        EXPECT_GT(nOutside, 50);
    }
}

/* The numpy reference of the point-window and inverse-distance methods:
 * the method string is parsed the same way, every node computed by a
 * straightforward scan. */
const char *const WINDOW_REFERENCE = R"PY(
import math
x = np.fromfile(D('x')); y = np.fromfile(D('y')); z = np.fromfile(D('z'))
nx = np.fromfile(D('nx')); ny = np.fromfile(D('ny'))
toks = ALG.split(':')
m = toks[0]
o = dict(t.split('=') for t in toks[1:])
f = lambda k, d: float(o.get(k, d))
nodata = f('nodata', 0)
out = np.empty(len(nx))
for k in range(len(nx)):
    dx = x - nx[k]; dy = y - ny[k]
    if m == 'invdist':
        power, sm = f('power', 2), f('smoothing', 0)
        r1, r2, ang = f('radius1', 0), f('radius2', 0), f('angle', 0)
        maxp, minp = int(f('max_points', 0)), int(f('min_points', 0))
        r2s = dx * dx + dy * dy + sm * sm
        if r1 == 0 and r2 == 0:
            hit = np.nonzero(r2s < 1e-13)[0]
            if len(hit): out[k] = z[hit[0]]; continue
            w = r2s ** (power / 2)
            out[k] = (z / w).sum() / (1 / w).sum()
            continue
        a = math.radians(ang)
        rx = dx * math.cos(a) + dy * math.sin(a); ry = dy * math.cos(a) - dx * math.sin(a)
        inside = r1 * r1 * r2 * r2 >= rx * rx * r2 * r2 + ry * ry * r1 * r1
        num = den = 0.0; n = 0; val = None
        for i in np.nonzero(inside)[0]:
            if r2s[i] < 1e-13: val = z[i]; break
            w = r2s[i] ** (power / 2)
            num += z[i] / w; den += 1 / w; n += 1
            if maxp > 0 and n > maxp: break
        if val is None:
            val = nodata if (n < minp or den == 0) else num / den
        out[k] = val
        continue
    if m == 'invdistnn':
        power, sm, rad = f('power', 2), f('smoothing', 0), f('radius', 1)
        maxp, minp = int(f('max_points', 12)), int(f('min_points', 0))
        d2 = dx * dx + dy * dy
        sel = np.nonzero(d2 <= rad * rad)[0]
        order = sel[np.argsort(d2[sel] + sm * sm, kind='stable')]
        if maxp > 0: order = order[:maxp]
        if len(order) and d2[order[0]] + sm * sm < 1e-13: out[k] = z[order[0]]; continue
        w = (d2[order] + sm * sm) ** (power / 2)
        out[k] = nodata if (len(order) < minp or len(order) == 0) else (z[order] / w).sum() / (1 / w).sum()
        continue
    r1, r2, ang = f('radius1', 0), f('radius2', 0), f('angle', 0)
    minp = int(o.get('min_points', '0'))
    a = math.radians(ang)
    rx = dx * math.cos(a) + dy * math.sin(a); ry = dy * math.cos(a) - dx * math.sin(a)
    if r1 == 0 and r2 == 0:
        inside = np.ones(len(x), bool)
    else:
        inside = r1 * r1 * r2 * r2 >= rx * rx * r2 * r2 + ry * ry * r1 * r1
    idx = np.nonzero(inside)[0]; n = len(idx)
    if m == 'nearest':
        d2 = dx[idx] ** 2 + dy[idx] ** 2
        out[k] = nodata if n == 0 else z[idx][np.nonzero(d2 == d2.min())[0][-1]]
    elif m == 'count':
        out[k] = nodata if n < minp else n
    elif m == 'average_distance_pts':
        if n < 2:
            out[k] = nodata; continue
        px, py = x[idx], y[idx]
        ii, jj = np.triu_indices(n, 1)
        dd = np.hypot(px[ii] - px[jj], py[ii] - py[jj])
        out[k] = nodata if len(dd) < minp else dd.mean()
    elif n == 0 or n < minp:
        out[k] = nodata
    elif m == 'average': out[k] = z[idx].mean()
    elif m == 'minimum': out[k] = z[idx].min()
    elif m == 'maximum': out[k] = z[idx].max()
    elif m == 'range': out[k] = z[idx].max() - z[idx].min()
    elif m == 'average_distance': out[k] = np.hypot(dx[idx], dy[idx]).mean()
out.tofile(D('ref'))
)PY";

struct WindowCase
{
    const char *pszAlg;
    const char *pszUseAVX;
    const char *pszUseSSE;
    double dfTolerance;  // relative to the range of z
};

TEST(Grid, MethodsAgreeWithNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    Fixture oF(300);
    // A point exactly on a node, inside a vector block, so that every
    // inverse-distance form must take its z.
    oF.adfX[150] = oF.adfNodeX[5 * oF.nXSize + 7];
    oF.adfY[150] = oF.adfNodeY[5 * oF.nXSize + 7];
    const WindowCase asCases[] = {
        {"invdist", "NO", "NO", 1e-12},
        {"invdist", "NO", "YES", 2e-3},
        {"invdist", "YES", "YES", 2e-3},
        {"invdist:power=3:smoothing=0.5", "YES", "YES", 1e-12},
        {"invdist:power=1.5", "YES", "YES", 1e-12},
        {"invdist:smoothing=2", "YES", "YES", 1e-12},
        {"invdist:radius1=20:radius2=10:angle=30:max_points=5:min_points=2:"
         "nodata=-1",
         "YES", "YES", 1e-12},
        {"invdistnn:radius=15:max_points=8:min_points=3:smoothing=0.2:"
         "nodata=-1",
         "YES", "YES", 1e-12},
        {"invdistnn:radius=9:max_points=0:power=3", "YES", "YES", 1e-12},
        {"average:radius1=12:radius2=12", "YES", "YES", 1e-12},
        {"average:radius1=12:radius2=6:angle=40:min_points=3:nodata=-5",
         "YES", "YES", 1e-12},
        {"minimum:radius1=10:radius2=10", "YES", "YES", 0},
        {"maximum:radius1=10:radius2=7:angle=-20", "YES", "YES", 0},
        {"range:radius1=10:radius2=10:min_points=2:nodata=-2", "YES", "YES",
         1e-12},
        {"count:radius1=8:radius2=8", "YES", "YES", 0},
        {"average_distance:radius1=10:radius2=10", "YES", "YES", 1e-12},
        {"average_distance_pts:radius1=9:radius2=9:nodata=-3", "YES", "YES",
         1e-12},
        {"nearest:radius1=6:radius2=6:nodata=-7", "YES", "YES", 0},
        {"nearest:radius1=15:radius2=5:angle=60:nodata=-7", "YES", "YES", 0},
    };
    numpyx::Exchange oX;
    oF.Put(oX);
    double dfZMin = oF.adfZ[0], dfZMax = oF.adfZ[0];
    for (double z : oF.adfZ)
    {
        dfZMin = std::min(dfZMin, z);
        dfZMax = std::max(dfZMax, z);
    }
    const size_t nNode = 5 * oF.nXSize + 7;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszAlg);
        std::string osOut;
        ASSERT_TRUE(oX.Run(std::string("ALG = '") + sCase.pszAlg + "'\n" +
                               WINDOW_REFERENCE,
                           osOut))
            << osOut;
        const auto adfRef = oX.Get<double>("ref");
        ASSERT_EQ(adfRef.size(), oF.adfNodeX.size());
        QOXConfigOptionSetter oAVX("VOXA_USE_AVX", sCase.pszUseAVX, false);
        QOXConfigOptionSetter oSSE("VOXA_USE_SSE", sCase.pszUseSSE, false);
        const auto adf = oF.Grid(sCase.pszAlg);
        const double dfTol = sCase.dfTolerance * (dfZMax - dfZMin);
        for (size_t i = 0; i < adf.size(); i++)
            EXPECT_NEAR(adf[i], adfRef[i], dfTol + 1e-9 * std::fabs(adfRef[i]))
                << "node " << i;
        if (strncmp(sCase.pszAlg, "invdist", 7) == 0 &&
            strstr(sCase.pszAlg, "smoothing") == nullptr &&
            strstr(sCase.pszAlg, "radius") == nullptr)
        {
            EXPECT_EQ(adf[nNode], sCase.dfTolerance > 1e-6
                                      ? static_cast<double>(
                                            static_cast<float>(oF.adfZ[150]))
                                      : oF.adfZ[150]);
        }
    }
}

/* One node at (0.5, 0.5): the window [0, 1] x [0, 1] of 1 x 1. */
double OneNode(const char *pszAlg, const std::vector<double> &adfX,
               const std::vector<double> &adfY,
               const std::vector<double> &adfZ)
{
    VOXAGridMethodKind eKind;
    auto po = Parse(pszAlg, eKind);
    double dfValue = -12345;
    EXPECT_EQ(VOXAGridCreate(eKind, po.get(),
                             static_cast<uint32_t>(adfX.size()), adfX.data(),
                             adfY.data(), adfZ.data(), 0, 1, 0, 1, 1, 1,
                             VDT_Float64, &dfValue, nullptr, nullptr),
              QE_None)
        << pszAlg;
    return dfValue;
}

/* "invdistnn" at one node by brute force: the max_points nearest within the
 * radius, nearest first, or the z of a point on the node (the points are
 * expected to have no ties, and no two on the node). */
double NearestIdwReference(double x, double y, double dfRadius,
                           size_t nMaxPoints, const std::vector<double> &adfX,
                           const std::vector<double> &adfY,
                           const std::vector<double> &adfZ)
{
    std::vector<std::pair<double, double>> aCand;
    for (size_t i = 0; i < adfX.size(); i++)
    {
        const double dx = adfX[i] - x, dy = adfY[i] - y;
        const double r2 = dx * dx + dy * dy;
        if (r2 < 1e-13)
            return adfZ[i];
        if (r2 <= dfRadius * dfRadius)
            aCand.emplace_back(r2, adfZ[i]);
    }
    std::sort(aCand.begin(), aCand.end());
    if (nMaxPoints > 0 && aCand.size() > nMaxPoints)
        aCand.resize(nMaxPoints);
    double dfNum = 0, dfDen = 0;
    for (const auto &c : aCand)
    {
        dfNum += c.second / c.first;
        dfDen += 1.0 / c.first;
    }
    return aCand.empty() ? -99 : dfNum / dfDen;
}

TEST(Grid, NearestPointsSearchMissesNothing)
{
    // Enough points for the search structures to split, part of them on the
    // integer lattice (on cell edges, and at exactly the radius from
    // lattice nodes); nodes inside, on lattice points' edges and outside the
    // points' extent.
    std::vector<double> adfX, adfY, adfZ;
    unsigned nSeed = 12345;
    auto Rand = [&nSeed]()
    {
        nSeed = nSeed * 1103515245u + 12345u;
        return ((nSeed >> 8) & 0xFFFFFF) / double(0x1000000);
    };
    for (int i = 0; i < 3000; i++)
    {
        adfX.push_back(Rand() * 40);
        adfY.push_back(Rand() * 40);
        adfZ.push_back(Rand() * 100);
    }
    const size_t nRandom = adfX.size();
    for (int j = 0; j <= 40; j += 3)
        for (int i = 0; i <= 40; i += 5)
        {
            adfX.push_back(i);
            adfY.push_back(j);
            adfZ.push_back(i * 41 + j);
        }
    const std::vector<double> adfRandX(adfX.begin(), adfX.begin() + nRandom),
        adfRandY(adfY.begin(), adfY.begin() + nRandom),
        adfRandZ(adfZ.begin(), adfZ.begin() + nRandom);
    const double adfNodes[][2] = {{20.25, 13.5}, {0, 0},     {40, 40},
                                  {-3.5, 20},    {20, 43.9}, {-50, -50},
                                  {10, 12},      {35, 3},    {7.3, 31.9}};
    for (const auto &adfNode : adfNodes)
    {
        const double x = adfNode[0], y = adfNode[1];
        auto At = [x, y](const char *pszAlg, const std::vector<double> &aX,
                         const std::vector<double> &aY,
                         const std::vector<double> &aZ)
        {
            VOXAGridMethodKind eKind;
            auto po = Parse(pszAlg, eKind);
            double dfValue = -12345;
            EXPECT_EQ(VOXAGridCreate(eKind, po.get(),
                                     static_cast<uint32_t>(aX.size()),
                                     aX.data(), aY.data(), aZ.data(), x - 0.5,
                                     x + 0.5, y - 0.5, y + 0.5, 1, 1,
                                     VDT_Float64, &dfValue, nullptr, nullptr),
                      QE_None);
            return dfValue;
        };
        SCOPED_TRACE(testing::Message() << "node " << x << " " << y);
        // All within the radius: lattice ties only change the summing order.
        const double dfAll =
            NearestIdwReference(x, y, 3, 0, adfX, adfY, adfZ);
        EXPECT_NEAR(At("invdistnn:radius=3:max_points=0:nodata=-99", adfX, adfY,
                       adfZ),
                    dfAll, 1e-12 * std::fabs(dfAll));
        // The nearest few, on points without ties: the very same value.
        EXPECT_EQ(At("invdistnn:radius=5:max_points=7:nodata=-99", adfRandX,
                     adfRandY, adfRandZ),
                  NearestIdwReference(x, y, 5, 7, adfRandX, adfRandY,
                                      adfRandZ));
        EXPECT_EQ(At("invdistnn:radius=2.5:max_points=100:nodata=-99",
                     adfRandX, adfRandY, adfRandZ),
                  NearestIdwReference(x, y, 2.5, 100, adfRandX, adfRandY,
                                      adfRandZ));
    }
    // Coincident points of different z: the first one wins.
    const std::vector<double> adfDupX{1, 0.5, 0.5}, adfDupY{1, 0.5, 0.5},
        adfDupZ{3, 7, 9};
    EXPECT_EQ(OneNode("invdistnn:radius=2:max_points=1", adfDupX, adfDupY,
                      adfDupZ),
              7);
}

TEST(Grid, NodeRules)
{
    const double N = -99;
    // Points away from the node: nothing within 1 of (0.5, 0.5).
    const std::vector<double> adfFarX{5, 6, 7}, adfFarY{5, 5, 6},
        adfFarZ{1, 2, 3};
    struct Case
    {
        const char *pszAlg;
        double dfExpected;
    };
    const Case asEmpty[] = {
        {"count:radius1=1:radius2=1", 0},
        {"count:radius1=1:radius2=1:min_points=1:nodata=-99", N},
        {"average:radius1=1:radius2=1:nodata=-99", N},
        {"minimum:radius1=1:radius2=1:nodata=-99", N},
        {"maximum:radius1=1:radius2=1:nodata=-99", N},
        {"range:radius1=1:radius2=1:nodata=-99", N},
        {"average_distance:radius1=1:radius2=1:nodata=-99", N},
        {"average_distance_pts:radius1=1:radius2=1:nodata=-99", N},
        {"invdist:radius1=1:radius2=1:nodata=-99", N},
        {"invdistnn:radius=1:nodata=-99", N},
        {"nearest:radius1=1:radius2=1:nodata=-99", N},
    };
    for (const auto &s : asEmpty)
        EXPECT_EQ(OneNode(s.pszAlg, adfFarX, adfFarY, adfFarZ), s.dfExpected)
            << s.pszAlg;

    // Coinciding points: the first in index order wins in every
    // inverse-distance form.
    {
        const std::vector<double> adfX{3, 0.5, 0.5, 2}, adfY{3, 0.5, 0.5, 1},
            adfZ{1, 10, 20, 4};
        for (const char *pszUse : {"YES", "NO"})
        {
            QOXConfigOptionSetter oAVX("VOXA_USE_AVX", pszUse, false);
            QOXConfigOptionSetter oSSE("VOXA_USE_SSE", pszUse, false);
            EXPECT_EQ(OneNode("invdist", adfX, adfY, adfZ), 10);
        }
        EXPECT_EQ(OneNode("invdist:power=3", adfX, adfY, adfZ), 10);
        EXPECT_EQ(OneNode("invdist:radius1=5:radius2=5", adfX, adfY, adfZ),
                  10);
    }
    // With a search ellipse and max_points=1 the scan stops only after a
    // second point: two points contribute.
    {
        const std::vector<double> adfX{1.5, 2.5, 0.5}, adfY{0.5, 0.5, 3.5},
            adfZ{10, 20, 1000};
        const double w1 = 1.0 / 1, w2 = 1.0 / 4;
        EXPECT_DOUBLE_EQ(
            OneNode("invdist:radius1=10:radius2=10:max_points=1", adfX, adfY,
                    adfZ),
            (10 * w1 + 20 * w2) / (w1 + w2));
        // invdistnn takes exactly the max_points nearest; 0 means all
        // within the radius.
        EXPECT_DOUBLE_EQ(
            OneNode("invdistnn:radius=10:max_points=1", adfX, adfY, adfZ), 10);
        const double w3 = 1.0 / 9;
        EXPECT_DOUBLE_EQ(
            OneNode("invdistnn:radius=10:max_points=0", adfX, adfY, adfZ),
            (10 * w1 + 20 * w2 + 1000 * w3) / (w1 + w2 + w3));
        EXPECT_EQ(OneNode("invdistnn:radius=10:max_points=2:min_points=3:"
                          "nodata=-99",
                          adfX, adfY, adfZ),
                  N);
    }
    // "nearest": of two equally near points the later one.
    {
        const std::vector<double> adfX{1.5, -0.5, 4}, adfY{0.5, 0.5, 4},
            adfZ{1, 2, 3};
        EXPECT_EQ(OneNode("nearest", adfX, adfY, adfZ), 2);
    }
    // "average_distance_pts": one point inside gives nodata, three average
    // their three distances.
    {
        const std::vector<double> adfX{0.5, 10}, adfY{0.5, 10}, adfZ{1, 2};
        EXPECT_EQ(OneNode("average_distance_pts:radius1=2:radius2=2:"
                          "nodata=-99",
                          adfX, adfY, adfZ),
                  N);
        const std::vector<double> adfX3{0.5, 1.5, 0.5}, adfY3{0.5, 0.5, 1.5},
            adfZ3{1, 2, 3};
        EXPECT_DOUBLE_EQ(OneNode("average_distance_pts:radius1=2:radius2=2",
                                 adfX3, adfY3, adfZ3),
                         (1 + 1 + std::sqrt(2.0)) / 3);
    }
    // The ellipse axis radius1 points at "angle" degrees.
    {
        const std::vector<double> adfNorth{0.5}, adfNorthY{5.5}, adfZ{7};
        const std::vector<double> adfEast{5.5}, adfEastY{0.5};
        const char *pszAlg = "invdist:angle=90:radius1=10:radius2=1:nodata=-99";
        EXPECT_DOUBLE_EQ(OneNode(pszAlg, adfNorth, adfNorthY, adfZ), 7);
        EXPECT_EQ(OneNode(pszAlg, adfEast, adfEastY, adfZ), N);
    }
    // "linear" outside the hull: the nearest point at any distance, none,
    // or the nearest within the radius.
    {
        const std::vector<double> adfX{3, 10, 3}, adfY{0.5, 0.5, 10},
            adfZ{5, 6, 7};
        EXPECT_EQ(OneNode("linear", adfX, adfY, adfZ), 5);
        EXPECT_EQ(OneNode("linear:radius=0:nodata=-99", adfX, adfY, adfZ), N);
        EXPECT_EQ(OneNode("linear:radius=5:nodata=-99", adfX, adfY, adfZ), 5);
        EXPECT_EQ(OneNode("linear:radius=2:nodata=-99", adfX, adfY, adfZ), N);
    }
}

TEST(Grid, ContextProcessing)
{
    Fixture oF(150);
    VOXAGridMethodKind eKind;
    auto po = Parse("linear", eKind);

    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(VOXAGridContextCreate(static_cast<VOXAGridMethodKind>(99),
                                        po.get(), 3, oF.adfX.data(),
                                        oF.adfY.data(), oF.adfZ.data(), TRUE),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("VOXA does not support gridding method 99"));
    }

    VOXAGridContext *psCtx = VOXAGridContextCreate(
        eKind, po.get(), static_cast<uint32_t>(oF.adfX.size()), oF.adfX.data(),
        oF.adfY.data(), oF.adfZ.data(), FALSE);
    ASSERT_NE(psCtx, nullptr);
    std::vector<double> adf(oF.nXSize * oF.nYSize);
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(VOXAGridContextProcess(psCtx, 0, 1, 0, 1, 0, 5, VDT_Float64,
                                         adf.data(), nullptr, nullptr),
                  QE_Failure);
        EXPECT_TRUE(
            oCatcher.Has("Output raster dimensions should have non-zero size."));
    }
    {
        // A window inside the hull needs no fallback; one reaching out of
        // it builds the quad tree once for the life of the context.
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Apart);
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        EXPECT_EQ(VOXAGridContextProcess(psCtx, 40, 60, 30, 50, 8, 8,
                                         VDT_Float64, adf.data(), nullptr,
                                         nullptr),
                  QE_None);
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(VOXAGridContextProcess(
                          psCtx, oF.dfXMin, oF.dfXMax, oF.dfYMin, oF.dfYMax,
                          oF.nXSize, oF.nYSize, VDT_Float64, adf.data(),
                          nullptr, nullptr),
                      QE_None);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                                   "Will need nearest neighbour"),
                  1);
    }
    // The one-shot form over the caller's arrays gives the same grid.
    EXPECT_EQ(oF.Grid("linear"), adf);

    // Output types go through word copying (rounding, clamping).
    std::vector<int16_t> anI16(adf.size());
    EXPECT_EQ(VOXAGridContextProcess(psCtx, oF.dfXMin, oF.dfXMax, oF.dfYMin,
                                     oF.dfYMax, oF.nXSize, oF.nYSize, VDT_Int16,
                                     anI16.data(), nullptr, nullptr),
              QE_None);
    for (size_t i = 0; i < adf.size(); i++)
        EXPECT_EQ(anI16[i], static_cast<int16_t>(std::lround(adf[i]))) << i;
    VOXAGridContextFree(psCtx);
    VOXAGridContextFree(nullptr);
}

int QOX_STDCALL StopAtFirstCall(double, const char *, void *pData)
{
    ++*static_cast<int *>(pData);
    return FALSE;
}

TEST(Grid, ProgressCancels)
{
    Fixture oF(2000);
    VOXAGridMethodKind eKind;
    auto po = Parse("invdist:power=3", eKind);
    for (const char *pszThreads : {"1", "4"})
    {
        SCOPED_TRACE(pszThreads);
        QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", pszThreads, false);
        const double dfSentinel = -1e300;
        std::vector<double> adf(oF.nXSize * oF.nYSize, dfSentinel);
        int nCalls = 0;
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(VOXAGridCreate(eKind, po.get(),
                                 static_cast<uint32_t>(oF.adfX.size()),
                                 oF.adfX.data(), oF.adfY.data(),
                                 oF.adfZ.data(), oF.dfXMin, oF.dfXMax,
                                 oF.dfYMin, oF.dfYMax, oF.nXSize, oF.nYSize,
                                 VDT_Float64, adf.data(), StopAtFirstCall,
                                 &nCalls),
                  QE_Failure);
        EXPECT_EQ(nCalls, 1);
        EXPECT_TRUE(oCatcher.Has("User terminated"));
        size_t nWritten = 0;
        for (double v : adf)
            nWritten += v != dfSentinel;
        if (strcmp(pszThreads, "1") == 0)
        {
            EXPECT_LE(nWritten, oF.nXSize);
        }
        EXPECT_LT(nWritten, adf.size());
    }
}

}  // namespace
