// Nodata filling: the fill against a numpy reference that searches each
// quadrant by brute force, the smoothing passes, the options, the work
// files, and the holes of a geolocation backmap.
#include "raster_support.h"

#include "voxa_alg.h"

#include <cmath>

using namespace rastertest;

namespace
{

class FillNodata : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VOXAAllRegister();
    }
};

/* numpy reference: for each invalid pixel and each quadrant (upper left and
 * lower left include the pixel's column, the upper ones its line), the
 * nearest valid pixel within S, columns taken from the nearest outwards and
 * the first of equally near ones kept; inverse-distance weights. Then I
 * passes of the masked 3x3 mean over the filled pixels (first and last
 * lines untouched), the mask being the nodata test of the filled band. */
const char *const FILL_REFERENCE = R"PY(
v = np.fromfile(D('v'), dtype='<f4').reshape(H, W).astype(np.float64)
valid = v != NODATA
out = v.copy()
filled = np.zeros((H, W), bool)
for y in range(H):
    for x in range(W):
        if valid[y, x]: continue
        best = [None] * 4
        for q in range(4):
            left, upper = q in (0, 1), q in (0, 2)
            cols = range(x, -1, -1) if left else range(x + 1, W)
            bd, bv = S + 1, 0.0
            for c in cols:
                rows = np.nonzero(valid[:y + 1, c])[0] if upper else y + 1 + np.nonzero(valid[y + 1:, c])[0]
                if len(rows) == 0: continue
                r = rows[-1] if upper else rows[0]
                d = math.sqrt((c - x) ** 2 + (r - y) ** 2)
                if abs(r - y) > S: continue
                if d < bd: bd, bv = d, v[r, c]
            best[q] = (bd, bv)
        ws = vs = 0.0; found = False
        for bd, bv in best:
            if bd <= S:
                found = True
                ws += 1 / bd; vs += bv / bd
        if found:
            out[y, x] = np.float32(vs / ws)
            filled[y, x] = True
for it in range(I):
    mask = out != NODATA
    prev = out.copy()
    for y in range(1, H - 1):
        for x in range(W):
            if not filled[y, x]: continue
            x0, x1 = max(0, x - 1), min(W - 1, x + 1)
            win = prev[y - 1:y + 2, x0:x1 + 1]; m = mask[y - 1:y + 2, x0:x1 + 1]
            if m.sum() > 0:
                out[y, x] = np.float32(win[m].sum() / m.sum())
out.astype('<f4').tofile(D('ref'))
)PY";

TEST_F(FillNodata, AgreesWithBruteForceReference)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const int W = 37, H = 29;
    const float fNoData = -9999.0f;
    numpyx::Lcg oRand(11);
    std::vector<float> afV(W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            afV[y * W + x] = static_cast<float>(
                std::round(100 * std::sin(x / 5.0) + 3 * y +
                           oRand.Uniform(0, 10)));
    // Holes: a big block, a column run, scattered pixels, a border strip.
    for (int y = 8; y < 20; y++)
        for (int x = 10; x < 24; x++)
            afV[y * W + x] = fNoData;
    for (int y = 0; y < 14; y++)
        afV[y * W + 30] = fNoData;
    for (int x = 0; x < W; x++)
        afV[(H - 1) * W + x] = fNoData;
    for (int i = 0; i < 60; i++)
        afV[static_cast<int>(oRand.Uniform(0, W * H))] = fNoData;

    numpyx::Exchange oX;
    oX.Put("v", afV);
    struct Case
    {
        double dfMaxDist;
        int nIter;
    };
    for (const Case &s : {Case{0, 0}, Case{4, 0}, Case{3.5, 0}, Case{6, 1},
                          Case{0, 3}})
    {
        SCOPED_TRACE(numpyx::Num(s.dfMaxDist) + " " +
                     std::to_string(s.nIter));
        const double S = s.dfMaxDist == 0 ? std::max(W, H) + 1 : s.dfMaxDist;
        std::string osOut;
        ASSERT_TRUE(oX.Run("import math\nW, H, S, I, NODATA = " +
                               std::to_string(W) + ", " + std::to_string(H) +
                               ", " + numpyx::Num(S) + ", " +
                               std::to_string(s.nIter) + ", -9999.0\n" +
                               FILL_REFERENCE,
                           osOut))
            << osOut;
        const auto afRef = oX.Get<float>("ref");

        auto poDS = MakeRaster(W, H, VDT_Float32);
        Write(Band(poDS), afV);
        VOXASetRasterNoDataValue(Band(poDS), fNoData);
        ASSERT_EQ(VOXAFillNodata(Band(poDS), nullptr, s.dfMaxDist, 0, s.nIter,
                                 nullptr, nullptr, nullptr),
                  QE_None);
        const auto af = Read<float>(Band(poDS));
        ASSERT_EQ(af.size(), afRef.size());
        for (size_t i = 0; i < af.size(); i++)
            EXPECT_NEAR(af[i], afRef[i], 1e-3) << "pixel " << i % W << ","
                                               << i / W;
    }
}

TEST_F(FillNodata, Rules)
{
    const int W = 7, H = 5;
    // A band without invalid pixels is unchanged, smoothing included.
    {
        std::vector<float> af(W * H);
        for (int i = 0; i < W * H; i++)
            af[i] = static_cast<float>(i * 3 % 11);
        auto poDS = MakeRaster(W, H, VDT_Float32);
        Write(Band(poDS), af);
        VOXASetRasterNoDataValue(Band(poDS), -1);
        EXPECT_EQ(VOXAFillNodata(Band(poDS), nullptr, 0, 0, 2, nullptr,
                                 nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(Read<float>(Band(poDS)), af);
    }
    // Nothing within reach: the pixel stays; a negative distance fills
    // nothing.
    {
        std::vector<float> af(W * H, 0);
        af[0] = 10;
        auto poDS = MakeRaster(W, H, VDT_Float32);
        Write(Band(poDS), af);
        VOXASetRasterNoDataValue(Band(poDS), 0);
        EXPECT_EQ(VOXAFillNodata(Band(poDS), nullptr, 2, 0, 0, nullptr,
                                 nullptr, nullptr),
                  QE_None);
        const auto afOut = Read<float>(Band(poDS));
        EXPECT_EQ(afOut[1], 10);      // 1 away
        EXPECT_EQ(afOut[2 * W + 2], 0);  // sqrt(8) > 2
        Write(Band(poDS), af);
        EXPECT_EQ(VOXAFillNodata(Band(poDS), nullptr, -1, 0, 0, nullptr,
                                 nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(Read<float>(Band(poDS)), af);
    }
    // An explicit mask band decides validity; quadrants whose value is the
    // "NODATA" option do not contribute, and all of them being so writes it.
    {
        std::vector<float> af(W * H, 5);
        std::vector<uint8_t> abyMask(W * H, 255);
        abyMask[2 * W + 3] = 0;
        af[2 * W + 3] = 1234;
        af[1 * W + 3] = 7;  // directly above: the upper-left quadrant
        auto poDS = MakeRaster(W, H, VDT_Float32);
        auto poMask = MakeRaster(W, H, VDT_Byte);
        Write(Band(poDS), af);
        Write(Band(poMask), abyMask);
        char **papszOptions = QSLSetNameValue(nullptr, "NODATA", "5");
        EXPECT_EQ(VOXAFillNodata(Band(poDS), Band(poMask), 1, 0, 0,
                                 papszOptions, nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(Read<float>(Band(poDS))[2 * W + 3], 7);
        af[1 * W + 3] = 5;
        Write(Band(poDS), af);
        EXPECT_EQ(VOXAFillNodata(Band(poDS), Band(poMask), 1, 0, 0,
                                 papszOptions, nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(Read<float>(Band(poDS))[2 * W + 3], 5);
        QSLDestroy(papszOptions);
    }
}

TEST_F(FillNodata, WorkFilesAndFailures)
{
    const int W = 6, H = 4;
    std::vector<float> af(W * H, 3);
    af[7] = 0;
    for (const char *pszDriver : {"GTiff", "MEM"})
    {
        SCOPED_TRACE(pszDriver);
        TempDirScope oTmp;
        auto poDS = MakeRaster(W, H, VDT_Float32);
        Write(Band(poDS), af);
        VOXASetRasterNoDataValue(Band(poDS), 0);
        char **papszOptions =
            QSLSetNameValue(nullptr, "TEMP_FILE_DRIVER", pszDriver);
        StopAt oProgress{1000};
        EXPECT_EQ(VOXAFillNodata(Band(poDS), nullptr, 0, 0, 1, papszOptions,
                                 StopAt::Func, &oProgress),
                  QE_None);
        QSLDestroy(papszOptions);
        EXPECT_EQ(Read<float>(Band(poDS))[7], 3);
        EXPECT_EQ(oTmp.Entries(), 0);
        ASSERT_FALSE(oProgress.aosMessages.empty());
        EXPECT_EQ(oProgress.aosMessages.front(), "Filling...");
        EXPECT_EQ(oProgress.aosMessages.back(), "Smoothing Filter...");
    }

    auto poDS = MakeRaster(W, H, VDT_Float32);
    Write(Band(poDS), af);
    VOXASetRasterNoDataValue(Band(poDS), 0);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(VOXAFillNodata(nullptr, nullptr, 0, 0, 0, nullptr, nullptr,
                             nullptr),
              QE_Failure);
    {
        char **papszOptions =
            QSLSetNameValue(nullptr, "TEMP_FILE_DRIVER", "NoSuchDriver");
        EXPECT_EQ(VOXAFillNodata(Band(poDS), nullptr, 0, 0, 0, papszOptions,
                                 nullptr, nullptr),
                  QE_Failure);
        QSLDestroy(papszOptions);
        EXPECT_TRUE(oCatcher.Has("Given driver is not registered"));
    }
    // Cancelling in the fill and in the smoothing; the first call (0.0,
    // "Filling...") already stops.
    for (int nStop : {1, 2, 2 * H + 2})
    {
        TempDirScope oTmp;
        StopAt oStop{nStop};
        EXPECT_EQ(VOXAFillNodata(Band(poDS), nullptr, 0, 0, 1, nullptr,
                                 StopAt::Func, &oStop),
                  QE_Failure);
        EXPECT_EQ(oStop.nCalls, nStop);
        EXPECT_EQ(oTmp.Entries(), 0);
    }
    EXPECT_TRUE(oCatcher.Has("User terminated"));
}

/* Geolocation arrays with a hole of nodata nodes: the backmap nodes over the
 * hole get values from their neighbours, so that positions there invert. */
TEST_F(FillNodata, FillsTheHolesOfAGeolocationBackmap)
{
    const int W = 30, H = 20;
    const double dfNoData = -999;
    std::vector<double> adfX(W * H), adfY(W * H);
    for (int j = 0; j < H; j++)
        for (int i = 0; i < W; i++)
        {
            const bool bHole = i >= 10 && i < 14 && j >= 5 && j < 15;
            adfX[j * W + i] = bHole ? dfNoData : i;
            adfY[j * W + i] = -j;
        }
    VOXADriverH hGTiff = VOXAGetDriverByName("GTiff");
    ASSERT_NE(hGTiff, nullptr);
    const char *pszPath = "/vuqmem/fill_geoloc_hole.tif";
    VOXADatasetH hDS = VOXACreate(hGTiff, pszPath, W, H, 2, VDT_Float64,
                                  nullptr);
    ASSERT_NE(hDS, nullptr);
    VOXASetRasterNoDataValue(VOXAGetRasterBand(hDS, 1), dfNoData);
    ASSERT_EQ(VOXARasterIO(VOXAGetRasterBand(hDS, 1), VF_Write, 0, 0, W, H,
                           adfX.data(), W, H, VDT_Float64, 0, 0),
              QE_None);
    ASSERT_EQ(VOXARasterIO(VOXAGetRasterBand(hDS, 2), VF_Write, 0, 0, W, H,
                           adfY.data(), W, H, VDT_Float64, 0, 0),
              QE_None);
    VOXAClose(hDS);

    QOXConfigOptionSetter oAcc("VOXA_GEOLOC_USE_MAX_ACCURACY", "NO", false);
    for (const char *pszTemp : {"NO", "YES"})
    {
        SCOPED_TRACE(pszTemp);
        char **papszInfo = nullptr;
        papszInfo = QSLSetNameValue(papszInfo, "X_DATASET", pszPath);
        papszInfo = QSLSetNameValue(papszInfo, "Y_DATASET", pszPath);
        papszInfo = QSLSetNameValue(papszInfo, "X_BAND", "1");
        papszInfo = QSLSetNameValue(papszInfo, "Y_BAND", "2");
        papszInfo = QSLSetNameValue(papszInfo, "PIXEL_OFFSET", "0");
        papszInfo = QSLSetNameValue(papszInfo, "LINE_OFFSET", "0");
        papszInfo = QSLSetNameValue(papszInfo, "PIXEL_STEP", "1");
        papszInfo = QSLSetNameValue(papszInfo, "LINE_STEP", "1");
        char **papszOptions =
            QSLSetNameValue(nullptr, "GEOLOC_USE_TEMP_DATASETS", pszTemp);
        void *pT = VOXACreateGeoLocTransformerEx(nullptr, papszInfo, FALSE,
                                                 nullptr, papszOptions);
        QSLDestroy(papszOptions);
        QSLDestroy(papszInfo);
        ASSERT_NE(pT, nullptr);
        // The middle of the hole is more than two pixels from both of its
        // rims, so only the nodata filling reaches it.
        double x = 11.5, y = -9.5, z = 0;
        int bOK = FALSE;
        VOXAGeoLocTransform(pT, TRUE, 1, &x, &y, &z, &bOK);
        EXPECT_TRUE(bOK);
        if (bOK)
        {
            EXPECT_GT(x, 9);
            EXPECT_LT(x, 15);
            EXPECT_NEAR(y, 9.5, 1.5);
        }
        // Away from the hole the inverse is as before.
        x = 4.5;
        y = -3.5;
        VOXAGeoLocTransform(pT, TRUE, 1, &x, &y, &z, &bOK);
        EXPECT_TRUE(bOK);
        EXPECT_NEAR(x, 4.5, 0.05);
        EXPECT_NEAR(y, 3.5, 0.05);
        VOXADestroyGeoLocTransformer(pT);
    }
    VUQUnlink(pszPath);
}

}  // namespace
