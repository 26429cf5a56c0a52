// Sieve filter: which regions stay and what small ones become, against the
// region sizes of scipy.ndimage.label, and the rules of the merge (ties,
// chains, masks, connectedness).
#include "raster_support.h"

using namespace rastertest;

namespace
{

std::vector<int32_t> Sieve(const std::vector<int32_t> &anSrc, int W, int H,
                           int nThreshold, int nConnectedness,
                           const std::vector<uint8_t> *pabyMask = nullptr,
                           int32_t nDstFill = 0, bool bInPlace = false)
{
    auto poSrc = MakeRaster(W, H, VDT_Int32);
    Write(Band(poSrc), anSrc);
    auto poDst = MakeRaster(W, H, VDT_Int32);
    Write(Band(poDst), std::vector<int32_t>(W * H, nDstFill));
    DatasetHolder poMask;
    if (pabyMask)
    {
        poMask = MakeRaster(W, H, VDT_Byte);
        Write(Band(poMask), *pabyMask);
    }
    VOXARasterBandH hDst = bInPlace ? Band(poSrc) : Band(poDst);
    EXPECT_EQ(VOXASieveFilter(Band(poSrc), pabyMask ? Band(poMask) : nullptr,
                              hDst, nThreshold, nConnectedness, nullptr,
                              nullptr, nullptr),
              QE_None);
    return Read<int32_t>(hDst);
}

TEST(Sieve, KeepsTheRegionsThatLabelSizesSayItShould)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy scipy");
    const int W = 80, H = 60;
    numpyx::Lcg oRand(5);
    std::vector<int32_t> anSrc(W * H);
    // Large patches of a few values, sprinkled with small blobs.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            anSrc[y * W + x] = 10 * (1 + (x / 23 + 2 * (y / 17)) % 5);
    for (int i = 0; i < 220; i++)
    {
        const int x = static_cast<int>(oRand.Uniform(0, W - 2));
        const int y = static_cast<int>(oRand.Uniform(0, H - 2));
        const int v = 1 + static_cast<int>(oRand.Uniform(0, 4));
        const int n = static_cast<int>(oRand.Uniform(1, 5));
        for (int k = 0; k < n; k++)
            anSrc[(y + k / 2) * W + x + k % 2] = v;
    }
    numpyx::Exchange oX;
    oX.Put("src", anSrc);

    for (int nConn : {4, 8})
    {
        for (int nThreshold : {3, 6, 40})
        {
            SCOPED_TRACE(std::to_string(nConn) + " " +
                         std::to_string(nThreshold));
            std::string osOut;
            ASSERT_TRUE(oX.Run(
                "W, H, T, CONN = " + std::to_string(W) + ", " +
                    std::to_string(H) + ", " + std::to_string(nThreshold) +
                    ", " + std::to_string(nConn) + R"PY(
from scipy import ndimage
src = np.fromfile(D('src'), dtype='<i4').reshape(H, W)
st = np.ones((3, 3), int) if CONN == 8 else None
lab = np.zeros((H, W), int); n = 0
for v in np.unique(src):
    l, k = ndimage.label(src == v, structure=st)
    lab[l > 0] = l[l > 0] + n; n += k
sizes = np.bincount(lab.ravel())
# -1: must keep its value; else the value the small region must take, or
# -2 when its fate depends on other small regions or on a tie.
expect = np.full((H, W), -1, np.int32)
for r in range(1, n + 1):
    if sizes[r] >= T: continue
    m = lab == r
    ring = ndimage.binary_dilation(m, structure=np.ones((3, 3)) if CONN == 8 else None) & ~m
    nb = np.unique(lab[ring])
    if len(nb) == 0:
        continue
    big = nb[sizes[nb] == sizes[nb].max()]
    if sizes[nb].max() >= T and len(big) == 1:
        expect[m] = src[lab == big[0]][0]
    else:
        expect[m] = -2
expect.tofile(D('expect'))
)PY",
                osOut))
                << osOut;
            const auto anExpect = oX.Get<int32_t>("expect");
            ASSERT_EQ(anExpect.size(), anSrc.size());
            const auto anOut = Sieve(anSrc, W, H, nThreshold, nConn);
            int nMerged = 0;
            for (size_t i = 0; i < anOut.size(); i++)
            {
                if (anExpect[i] == -1)
                {
                    EXPECT_EQ(anOut[i], anSrc[i]) << i;
                }
                else if (anExpect[i] >= 0)
                {
                    EXPECT_EQ(anOut[i], anExpect[i]) << i;
                    nMerged++;
                }
            }
            EXPECT_GT(nMerged, 50);
        }
    }
}

TEST(Sieve, MergeRules)
{
    // A threshold of 1 or less merges nothing.
    const std::vector<int32_t> anSpeckle{1, 2, 1, 1, 3, 1, 1, 1, 1};
    EXPECT_EQ(Sieve(anSpeckle, 3, 3, 1, 4), anSpeckle);
    EXPECT_EQ(Sieve(anSpeckle, 3, 3, 2, 4),
              (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1}));
    // Two small regions that are each other's biggest neighbour stay.
    const std::vector<int32_t> anPair{1, 1, 2, 2, 2};
    EXPECT_EQ(Sieve(anPair, 5, 1, 10, 4), anPair);
    // Equally large neighbours: the first met in scan order wins.
    EXPECT_EQ(Sieve({5, 5, 5, 7, 6, 6, 6}, 7, 1, 2, 4),
              (std::vector<int32_t>{5, 5, 5, 5, 6, 6, 6}));
    // A chain of small regions ends in the large one.
    EXPECT_EQ(Sieve({9, 9, 9, 9, 4, 4, 4, 3, 3, 1}, 10, 1, 4, 4),
              (std::vector<int32_t>{9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
    // The same region merged in place.
    EXPECT_EQ(Sieve({9, 9, 9, 9, 4, 4, 4, 3, 3, 1}, 10, 1, 4, 4, nullptr, 0,
                    true),
              (std::vector<int32_t>{9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
}

TEST(Sieve, MasksAndConnectedness)
{
    // A one-pixel region whose four edge neighbours are masked touches the
    // large region only at its corners.
    const int W = 5, H = 5;
    std::vector<int32_t> anSrc(W * H, 9);
    std::vector<uint8_t> abyMask(W * H, 255);
    anSrc[2 * W + 2] = 3;
    for (int i : {1 * W + 2, 3 * W + 2, 2 * W + 1, 2 * W + 3})
    {
        abyMask[i] = 0;
        anSrc[i] = 4;
    }
    const auto an8 = Sieve(anSrc, W, H, 2, 8, &abyMask);
    const auto an4 = Sieve(anSrc, W, H, 2, 4, &abyMask);
    EXPECT_EQ(an8[2 * W + 2], 9);
    EXPECT_EQ(an4[2 * W + 2], 3);  // isolated
    for (int i : {1 * W + 2, 3 * W + 2, 2 * W + 1, 2 * W + 3})
    {
        EXPECT_EQ(an8[i], 4);  // masked pixels written back
        EXPECT_EQ(an4[i], 4);
    }
    // Everything masked: no region, nothing written.
    const std::vector<uint8_t> abyNone(W * H, 0);
    for (int32_t v : Sieve(anSrc, W, H, 2, 4, &abyNone, 77))
        EXPECT_EQ(v, 77);
}

TEST(Sieve, Failures)
{
    auto poSrc = MakeRaster(6, 4, VDT_Byte);
    auto poDst = MakeRaster(6, 4, VDT_Byte);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(VOXASieveFilter(nullptr, nullptr, Band(poDst), 2, 4, nullptr,
                              nullptr, nullptr),
              QE_Failure);
    EXPECT_EQ(VOXASieveFilter(Band(poSrc), nullptr, nullptr, 2, 4, nullptr,
                              nullptr, nullptr),
              QE_Failure);
    for (int nStop : {1, 5, 9})
    {
        StopAt oStop{nStop};
        EXPECT_EQ(VOXASieveFilter(Band(poSrc), nullptr, Band(poDst), 2, 4,
                                  nullptr, StopAt::Func, &oStop),
                  QE_Failure);
        EXPECT_EQ(oStop.nCalls, nStop);
    }
    EXPECT_TRUE(oCatcher.Has("User terminated"));
    auto poSmall = MakeRaster(5, 4, VDT_Byte);
    EXPECT_EQ(VOXASieveFilter(Band(poSrc), nullptr, Band(poSmall), 2, 4,
                              nullptr, nullptr, nullptr),
              QE_Failure);
}

}  // namespace
