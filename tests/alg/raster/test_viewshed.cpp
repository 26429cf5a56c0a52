// Viewshed: a synthetic terrain against a brute-force line-of-sight
// reference in numpy, and the rules of the output values, windows, modes,
// output types and failures.
#include "raster_support.h"

#include "zek_spatialref.h"

#include <cmath>

using namespace rastertest;

namespace
{

class Viewshed : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VOXAAllRegister();
    }
};

/* A terrain of smooth hills and a wall, pixel size 10. */
std::vector<double> Terrain(int W, int H)
{
    std::vector<double> adf(W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
        {
            double z = 20 * std::exp(-((x - 60.0) * (x - 60.0) +
                                       (y - 20.0) * (y - 20.0)) /
                                     80.0) +
                       12 * std::exp(-((x - 15.0) * (x - 15.0) +
                                       (y - 50.0) * (y - 50.0)) /
                                     40.0) +
                       0.05 * x;
            if (x == 45 && y > 30 && y < 55)
                z += 15;
            adf[y * W + x] = z;
        }
    return adf;
}

const double GT[6] = {1000, 10, 0, 5000, 0, -10};

struct Result
{
    DatasetHolder poDS;
    std::vector<double> adf;
};

Result RunViewshed(const DatasetHolder &poDEM, double dfObsX, double dfObsY,
                   double dfObsH, double dfTgtH, int nMode, int nOutType,
                   double dfMaxDist = 0, double dfVisible = 255,
                   double dfInvisible = 0, double dfOutOfRange = 0,
                   double dfNoData = -1, double dfCurv = 0)
{
    Result r;
    r.poDS.reset(VOXADataset::FromHandle(VOXAViewshedGenerate(
        Band(poDEM), "MEM", "viewshed", nullptr, dfObsX, dfObsY, dfObsH,
        dfTgtH, dfVisible, dfInvisible, dfOutOfRange, dfNoData, dfCurv,
        static_cast<VOXAViewshedMode>(nMode), dfMaxDist, nullptr, nullptr,
        static_cast<VOXAViewshedOutputType>(nOutType))));
    if (r.poDS)
        r.adf = Read<double>(Band(r.poDS));
    return r;
}

TEST_F(Viewshed, AgreesWithBruteForceLineOfSight)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const int W = 90, H = 70;
    const auto adfDEM = Terrain(W, H);
    auto poDEM = MakeRaster(W, H, VDT_Float64);
    Write(Band(poDEM), adfDEM);
    poDEM->SetGeoTransform(const_cast<double *>(GT));
    const int cx = 30, cy = 40;
    const double dfObsH = 3, dfTgtH = 0.5;

    numpyx::Exchange oX;
    oX.Put("dem", adfDEM);
    std::string osOut;
    ASSERT_TRUE(oX.Run("W, H, CX, CY, OH, TH = " + std::to_string(W) + ", " +
                           std::to_string(H) + ", " + std::to_string(cx) +
                           ", " + std::to_string(cy) + ", " +
                           numpyx::Num(dfObsH) + ", " +
                           numpyx::Num(dfTgtH) + R"PY(
dem = np.fromfile(D('dem')).reshape(H, W)
zo = dem[CY, CX] + OH
def terrain(px, py):
    # Bilinear between pixel centres.
    x0 = np.clip(np.floor(px).astype(int), 0, W - 2); y0 = np.clip(np.floor(py).astype(int), 0, H - 2)
    fx = px - x0; fy = py - y0
    return ((1 - fx) * (1 - fy) * dem[y0, x0] + fx * (1 - fy) * dem[y0, x0 + 1] +
            (1 - fx) * fy * dem[y0 + 1, x0] + fx * fy * dem[y0 + 1, x0 + 1])
vis = np.zeros((H, W), np.uint8)
for y in range(H):
    for x in range(W):
        d = max(abs(x - CX), abs(y - CY))
        if d <= 1:
            vis[y, x] = 255; continue
        zt = dem[y, x] + TH
        t = np.linspace(0, 1, 8 * d + 1)[1:-1]
        # Along the observer's row or column the terrain is the pixels.
        px = CX + t * (x - CX); py = CY + t * (y - CY)
        ground = terrain(px, py)
        vis[y, x] = 255 if np.all(ground <= zo + t * (zt - zo) + 1e-9) else 0
vis.tofile(D('vis'))
)PY",
                       osOut))
        << osOut;
    const auto abyRef = oX.Get<uint8_t>("vis");
    ASSERT_EQ(abyRef.size(), adfDEM.size());

    for (int nMode : {1, 2, 3, 4})
    {
        SCOPED_TRACE(nMode);
        auto r = RunViewshed(poDEM, GT[0] + (cx + 0.5) * GT[1],
                             GT[3] + (cy + 0.5) * GT[5], dfObsH, dfTgtH, nMode,
                             1);
        ASSERT_TRUE(r.poDS);
        ASSERT_EQ(r.adf.size(), abyRef.size());
        int nAgree = 0, nVisible = 0;
        for (size_t i = 0; i < r.adf.size(); i++)
        {
            nAgree += r.adf[i] == abyRef[i];
            nVisible += abyRef[i] == 255;
            const int x = static_cast<int>(i % W), y = static_cast<int>(i / W);
            // Along the observer's row and column the horizon propagation
            // is the exact line of sight through pixel centres.
            if (x == cx || y == cy)
            {
                EXPECT_EQ(r.adf[i], abyRef[i]) << x << "," << y;
            }
        }
        EXPECT_GT(nVisible, W * H / 4);
        EXPECT_LT(nVisible, W * H * 9 / 10);
        EXPECT_GE(nAgree, static_cast<int>(0.95 * W * H));
    }
}

TEST_F(Viewshed, ValuesWindowsAndOutputTypes)
{
    const int W = 21, H = 15;
    std::vector<double> adfFlat(W * H, 100);
    auto poFlat = MakeRaster(W, H, VDT_Float64);
    Write(Band(poFlat), adfFlat);
    poFlat->SetGeoTransform(const_cast<double *>(GT));
    const double ox = GT[0] + 10.5 * GT[1], oy = GT[3] + 7.5 * GT[5];

    // A flat terrain seen from its own height is visible everywhere; values
    // out of 0..255 fall back to the defaults; mode 5 and output type 0
    // behave as 1.
    {
        auto r = RunViewshed(poFlat, ox, oy, 0, 0, 5, 0, 0, 300, -1, 0, -5);
        ASSERT_TRUE(r.poDS);
        for (double v : r.adf)
            EXPECT_EQ(v, 255);
        int bHasNoData = TRUE;
        VOXAGetRasterNoDataValue(Band(r.poDS), &bHasNoData);
        EXPECT_FALSE(bHasNoData);
        EXPECT_EQ(VOXAGetRasterDataType(Band(r.poDS)), VDT_Byte);
    }
    {
        auto r = RunViewshed(poFlat, ox, oy, 0, 0, 1, 1, 0, 200, 10, 20, 300);
        int bHasNoData = FALSE;
        EXPECT_EQ(VOXAGetRasterNoDataValue(Band(r.poDS), &bHasNoData), 0);
        EXPECT_TRUE(bHasNoData);
    }
    // Maximum distance: the output covers the window of the circle; a
    // pixel at exactly that distance is in range, farther ones on the row
    // are out of range.
    {
        auto r = RunViewshed(poFlat, ox, oy, 0, 0, 1, 1, 30, 200, 10, 20);
        ASSERT_TRUE(r.poDS);
        EXPECT_EQ(r.poDS->GetRasterXSize(), 7);  // columns 7 .. 13
        EXPECT_EQ(r.poDS->GetRasterYSize(), 7);  // lines 4 .. 10
        double adfOutGT[6];
        r.poDS->GetGeoTransform(adfOutGT);
        EXPECT_EQ(adfOutGT[0], GT[0] + 7 * GT[1]);
        EXPECT_EQ(adfOutGT[3], GT[3] + 4 * GT[5]);
        const int nW = 7;
        const int cxw = 3, cyw = 3;
        EXPECT_EQ(r.adf[cyw * nW + cxw + 3], 200);  // 30 away
        EXPECT_EQ(r.adf[cyw * nW + cxw - 3], 200);
        EXPECT_EQ(r.adf[(cyw + 2) * nW + cxw + 2], 200);  // 28.3 away
        EXPECT_EQ(r.adf[(cyw + 3) * nW + cxw + 1], 20);   // 31.6 away
        EXPECT_EQ(r.adf[(cyw + 3) * nW + cxw], 200);
        EXPECT_EQ(r.adf[(cyw - 3) * nW + cxw], 200);
    }
    // A negative maximum distance keeps the whole DEM but limits the range.
    {
        auto r = RunViewshed(poFlat, ox, oy, 0, 0, 1, 1, -20, 200, 10, 20);
        ASSERT_TRUE(r.poDS);
        EXPECT_EQ(r.poDS->GetRasterXSize(), W);
        EXPECT_EQ(r.adf[7 * W + 12], 200);
        EXPECT_EQ(r.adf[7 * W + 13], 20);
        EXPECT_EQ(r.adf[7 * W + 20], 20);
    }
    // The observer and its row neighbours are visible even with a range
    // shorter than a pixel.
    {
        auto r = RunViewshed(poFlat, ox, oy, 0, 0, 1, 1, 1, 200, 10, 20);
        ASSERT_TRUE(r.poDS);
        const int nW = r.poDS->GetRasterXSize();
        const int nH = r.poDS->GetRasterYSize();
        ASSERT_EQ(nW, 3);
        ASSERT_EQ(nH, 3);
        EXPECT_EQ(r.adf[1 * 3 + 0], 200);
        EXPECT_EQ(r.adf[1 * 3 + 1], 200);
        EXPECT_EQ(r.adf[1 * 3 + 2], 200);
        EXPECT_EQ(r.adf[0 * 3 + 1], 20);
    }
    // Height outputs: a wall east of the observer hides what lies behind;
    // type 3 gives heights above ground, type 2 elevations.
    {
        std::vector<double> adfWall = adfFlat;
        for (int y = 0; y < H; y++)
            adfWall[y * W + 13] = 110;
        auto poWall = MakeRaster(W, H, VDT_Float64);
        Write(Band(poWall), adfWall);
        poWall->SetGeoTransform(const_cast<double *>(GT));
        auto r3 = RunViewshed(poWall, ox, oy, 2, 0, 1, 3);
        auto r2 = RunViewshed(poWall, ox, oy, 2, 0, 1, 2);
        auto r1 = RunViewshed(poWall, ox, oy, 2, 0, 1, 1);
        ASSERT_TRUE(r3.poDS && r2.poDS && r1.poDS);
        EXPECT_EQ(VOXAGetRasterDataType(Band(r3.poDS)), VDT_Float64);
        for (int x : {9, 10, 11})
        {
            EXPECT_EQ(r3.adf[7 * W + x], 0);
            EXPECT_EQ(r2.adf[7 * W + x], 100);
        }
        // Behind the wall (column 16, 6 from the observer) the sight line
        // over the wall top (3 away, 8 above the eye) stands 102 + 16 = 118.
        EXPECT_NEAR(r3.adf[7 * W + 16], 18, 1e-9);
        EXPECT_NEAR(r2.adf[7 * W + 16], 118, 1e-9);
        EXPECT_EQ(r1.adf[7 * W + 16], 0);
        EXPECT_EQ(r1.adf[7 * W + 13], 255);
        EXPECT_EQ(r1.adf[7 * W + 12], 255);
        EXPECT_EQ(r3.adf[7 * W + 12], 0);
    }
}

TEST_F(Viewshed, EarthCurvatureHidesTheFarGround)
{
    const int W = 40, H = 3;
    std::vector<double> adfFlat(W * H, 0);
    auto poDEM = MakeRaster(W, H, VDT_Float64);
    Write(Band(poDEM), adfFlat);
    const double adfGT[6] = {500000, 1000, 0, 4000000, 0, -1000};
    poDEM->SetGeoTransform(const_cast<double *>(adfGT));
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(32631), ZEKERR_NONE);
    poDEM->SetSpatialRef(&oSRS);
    const double ox = adfGT[0] + 0.5 * adfGT[1], oy = adfGT[3] + 1.5 * adfGT[5];
    auto r0 = RunViewshed(poDEM, ox, oy, 10, 0, 1, 1);
    auto rc = RunViewshed(poDEM, ox, oy, 10, 0, 1, 1, 0, 255, 0, 0, -1,
                          0.85714);
    ASSERT_TRUE(r0.poDS && rc.poDS);
    for (int x = 0; x < W; x++)
        EXPECT_EQ(r0.adf[1 * W + x], 255) << x;
    // The horizon of an eye 10 m high lies near 12 km with this
    // coefficient.
    for (int x = 0; x < 10; x++)
        EXPECT_EQ(rc.adf[1 * W + x], 255) << x;
    for (int x = 16; x < W; x++)
        EXPECT_EQ(rc.adf[1 * W + x], 0) << x;
}

TEST_F(Viewshed, Failures)
{
    const int W = 5, H = 4;
    auto poDEM = MakeRaster(W, H, VDT_Float64);
    const double adfIdentity[6] = {0, 1, 0, 0, 0, 1};
    poDEM->SetGeoTransform(const_cast<double *>(adfIdentity));
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    // Pixel (-0.5, 0) truncates to column 0;
    // column = width is outside.
    EXPECT_TRUE(RunViewshed(poDEM, -0.5, 0.5, 0, 0, 1, 1).poDS);
    EXPECT_FALSE(RunViewshed(poDEM, 5, 0.5, 0, 0, 1, 1).poDS);
    EXPECT_FALSE(RunViewshed(poDEM, 2, -1.5, 0, 0, 1, 1).poDS);
    EXPECT_EQ(oCatcher.Count("The observer location falls outside of the DEM "
                             "area"),
              2);

    const double adfBadGT[6] = {0, 0, 0, 0, 0, 0};
    poDEM->SetGeoTransform(const_cast<double *>(adfBadGT));
    EXPECT_FALSE(RunViewshed(poDEM, 1, 1, 0, 0, 1, 1).poDS);
    EXPECT_TRUE(oCatcher.Has("Cannot invert geotransform"));

    // A geotransform with a positive pixel height turns the range window
    // inside out: refused as empty.
    const double adfFlipGT[6] = {0, 1, 0, 0, 0, 1};
    poDEM->SetGeoTransform(const_cast<double *>(adfFlipGT));
    EXPECT_FALSE(RunViewshed(poDEM, 2.5, 1.5, 0, 0, 1, 1, 3).poDS);
    EXPECT_TRUE(oCatcher.Has("Invalid target raster size"));

    EXPECT_EQ(VOXAViewshedGenerate(Band(poDEM), "NoSuchDriver", "x", nullptr,
                                   2.5, 1.5, 0, 0, 255, 0, 0, -1, 0,
                                   VVM_Diagonal, 0, nullptr, nullptr,
                                   VVOT_NORMAL),
              nullptr);
    EXPECT_TRUE(oCatcher.Has("Cannot get driver"));
    EXPECT_EQ(VOXAViewshedGenerate(nullptr, "MEM", "x", nullptr, 2.5, 1.5, 0,
                                   0, 255, 0, 0, -1, 0, VVM_Diagonal, 0,
                                   nullptr, nullptr, VVOT_NORMAL),
              nullptr);
    EXPECT_EQ(VOXAViewshedGenerate(Band(poDEM), "MEM", nullptr, nullptr, 2.5,
                                   1.5, 0, 0, 255, 0, 0, -1, 0, VVM_Diagonal,
                                   0, nullptr, nullptr, VVOT_NORMAL),
              nullptr);
    for (int nStop : {1, 2, 4})
    {
        StopAt oStop{nStop};
        EXPECT_EQ(VOXAViewshedGenerate(Band(poDEM), "MEM", "x", nullptr, 2.5,
                                       1.5, 0, 0, 255, 0, 0, -1, 0,
                                       VVM_Diagonal, 0, StopAt::Func, &oStop,
                                       VVOT_NORMAL),
                  nullptr);
        EXPECT_EQ(oStop.nCalls, nStop);
    }
    EXPECT_TRUE(oCatcher.Has("User terminated"));
}

}  // namespace
