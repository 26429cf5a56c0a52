// Proximity: Euclidean distances against scipy.ndimage.distance_transform_edt,
// and the options (target values, units, maximum distance, nodata, fixed
// buffer value), the temporary work raster and the failures.
#include "raster_support.h"

#include <cmath>

using namespace rastertest;

namespace
{

class Proximity : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VOXAAllRegister();
    }
};

TEST_F(Proximity, AgreesWithDistanceTransform)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy scipy");
    const int W = 97, H = 73;
    numpyx::Lcg oRand(3);
    std::vector<int32_t> anSrc(W * H, 0);
    for (int i = 0; i < 40; i++)
        anSrc[static_cast<int>(oRand.Uniform(0, W * H))] =
            1 + static_cast<int>(oRand.Uniform(0, 3));
    // A line and a block of targets, so that distances run along both.
    for (int x = 10; x < 60; x++)
        anSrc[50 * W + x] = 2;
    for (int y = 5; y < 12; y++)
        for (int x = 70; x < 80; x++)
            anSrc[y * W + x] = 3;

    numpyx::Exchange oX;
    oX.Put("src", anSrc);
    std::string osOut;
    ASSERT_TRUE(oX.Run("W, H = " + std::to_string(W) + ", " +
                           std::to_string(H) + R"PY(
from scipy.ndimage import distance_transform_edt
src = np.fromfile(D('src'), dtype='<i4').reshape(H, W)
distance_transform_edt(src == 0).astype('<f8').tofile(D('all'))
distance_transform_edt(~np.isin(src, [2, 3])).astype('<f8').tofile(D('v23'))
)PY",
                       osOut))
        << osOut;

    struct Case
    {
        const char *pszValues;
        const char *pszRef;
    };
    for (const Case &s : {Case{nullptr, "all"}, Case{"VALUES=", "all"},
                          Case{"VALUES=2,3", "v23"}})
    {
        SCOPED_TRACE(s.pszValues ? s.pszValues : "no VALUES");
        auto poSrc = MakeRaster(W, H, VDT_Int32);
        Write(Band(poSrc), anSrc);
        auto poProx = MakeRaster(W, H, VDT_Float32);
        char **papszOptions = nullptr;
        if (s.pszValues)
            papszOptions = QSLAddString(papszOptions, s.pszValues);
        ASSERT_EQ(VOXAComputeProximity(Band(poSrc), Band(poProx), papszOptions,
                                       nullptr, nullptr),
                  QE_None);
        QSLDestroy(papszOptions);
        const auto afOurs = Read<float>(Band(poProx));
        const auto adfRef = oX.Get<double>(s.pszRef);
        ASSERT_EQ(adfRef.size(), afOurs.size());
        // The propagated nearest target is the true one nearly everywhere,
        // and never far from it.
        int nExact = 0;
        for (size_t i = 0; i < adfRef.size(); i++)
        {
            if (std::fabs(afOurs[i] - adfRef[i]) < 1e-4)
                nExact++;
            EXPECT_GE(afOurs[i], adfRef[i] - 1e-4) << i;
            EXPECT_LE(afOurs[i], adfRef[i] * 1.02 + 1e-4) << i;
        }
        EXPECT_GE(nExact, static_cast<int>(0.99 * adfRef.size()));
    }
}

/* A 9 x 5 source with given targets; returns the proximity as floats. */
std::vector<float> ProximityOf(const std::vector<int32_t> &anSrc, int W, int H,
                       const std::vector<const char *> &apszOptions,
                       VOXADataType eProxType = VDT_Float32,
                       double *padfGT = nullptr, int bSrcNoData = FALSE,
                       double dfSrcNoData = 0)
{
    auto poSrc = MakeRaster(W, H, VDT_Int32);
    Write(Band(poSrc), anSrc);
    if (padfGT)
        poSrc->SetGeoTransform(padfGT);
    if (bSrcNoData)
        VOXASetRasterNoDataValue(Band(poSrc), dfSrcNoData);
    auto poProx = MakeRaster(W, H, eProxType);
    char **papszOptions = nullptr;
    for (const char *psz : apszOptions)
        papszOptions = QSLAddString(papszOptions, psz);
    EXPECT_EQ(VOXAComputeProximity(Band(poSrc), Band(poProx), papszOptions,
                                   nullptr, nullptr),
              QE_None);
    QSLDestroy(papszOptions);
    return Read<float>(Band(poProx));
}

TEST_F(Proximity, Options)
{
    const int W = 9, H = 5;
    std::vector<int32_t> anSrc(W * H, 0);
    anSrc[2 * W + 4] = 7;  // one target in the middle
    const float s2 = std::sqrt(2.0f);

    // No target: NODATA everywhere (65535 by default, the band's own
    // nodata value otherwise).
    {
        const std::vector<int32_t> anNone(W * H, 0);
        for (float f : ProximityOf(anNone, W, H, {}))
            EXPECT_EQ(f, 65535.0f);
        for (float f : ProximityOf(anNone, W, H, {"NODATA=-1"}))
            EXPECT_EQ(f, -1.0f);
        for (float f : ProximityOf(anSrc, W, H, {"VALUES=3"}))
            EXPECT_EQ(f, 65535.0f);
    }
    {
        const auto af = ProximityOf(anSrc, W, H, {});
        EXPECT_EQ(af[2 * W + 4], 0.0f);
        EXPECT_EQ(af[2 * W + 5], 1.0f);
        EXPECT_FLOAT_EQ(af[1 * W + 5], s2);
        EXPECT_FLOAT_EQ(af[0 * W + 0], std::sqrt(16.0f + 4.0f));
    }
    // The limit is inclusive; beyond it NODATA.
    {
        const auto af = ProximityOf(anSrc, W, H, {"MAXDIST=2", "NODATA=99"});
        EXPECT_EQ(af[2 * W + 6], 2.0f);
        EXPECT_EQ(af[2 * W + 7], 99.0f);
        EXPECT_FLOAT_EQ(af[1 * W + 5], s2);
        EXPECT_EQ(af[0 * W + 6], 99.0f);  // sqrt(8) > 2
    }
    // A fixed buffer value: targets 0, within reach the value, else NODATA.
    {
        const auto af =
            ProximityOf(anSrc, W, H, {"MAXDIST=1.5", "FIXED_BUF_VAL=5", "NODATA=9"});
        EXPECT_EQ(af[2 * W + 4], 0.0f);
        EXPECT_EQ(af[1 * W + 5], 5.0f);
        EXPECT_EQ(af[2 * W + 6], 9.0f);
    }
    // Georeferenced units: distances and MAXDIST scale with the pixel
    // width; 30 and -30 count as square.
    {
        double adfGT[6] = {0, 30, 0, 0, 0, -30};
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        const auto af = ProximityOf(anSrc, W, H, {"DISTUNITS=geo", "MAXDIST=60"},
                            VDT_Float32, adfGT);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(af[2 * W + 6], 60.0f);
        EXPECT_EQ(af[2 * W + 7], 65535.0f);
        double adfGT2[6] = {0, 30, 0, 0, 0, -20};
        ProximityOf(anSrc, W, H, {"DISTUNITS=GEO"}, VDT_Float32, adfGT2);
        EXPECT_TRUE(
            oCatcher.Has("Pixels not square, distances will be inaccurate."));
    }
    // Source nodata: a target equal to it is still a target; other pixels
    // equal to it get NODATA yet let distances through.
    {
        std::vector<int32_t> an(W * H, 0);
        an[2 * W + 0] = 7;
        an[2 * W + 2] = 5;  // nodata, not a target under VALUES=7
        an[2 * W + 8] = 5;  // nodata and a target without VALUES
        const auto af = ProximityOf(an, W, H, {"USE_INPUT_NODATA=YES", "VALUES=7",
                                       "NODATA=-1"},
                            VDT_Float32, nullptr, TRUE, 5);
        EXPECT_EQ(af[2 * W + 2], -1.0f);
        EXPECT_EQ(af[2 * W + 3], 3.0f);
        const auto af2 = ProximityOf(an, W, H, {"USE_INPUT_NODATA=YES"}, VDT_Float32,
                             nullptr, TRUE, 5);
        EXPECT_EQ(af2[2 * W + 8], 0.0f);
        EXPECT_EQ(af2[2 * W + 2], 0.0f);
    }
    // Bands one pixel wide or high.
    {
        const std::vector<int32_t> anCol{0, 0, 1, 0};
        const auto af = ProximityOf(anCol, 1, 4, {});
        EXPECT_EQ(af, (std::vector<float>{2, 1, 0, 1}));
        const auto afRow = ProximityOf(anCol, 4, 1, {});
        EXPECT_EQ(afRow, (std::vector<float>{2, 1, 0, 1}));
    }
}

TEST_F(Proximity, IntegerBandsUseATemporaryRaster)
{
    const int W = 9, H = 5;
    std::vector<int32_t> anSrc(W * H, 0);
    anSrc[2 * W + 4] = 7;
    for (VOXADataType eType : {VDT_Byte, VDT_UInt16, VDT_UInt32, VDT_Int16})
    {
        SCOPED_TRACE(VOXAGetDataTypeName(eType));
        TempDirScope oTmp;
        const auto af = ProximityOf(anSrc, W, H, {}, eType);
        EXPECT_EQ(af[0], 4.0f);  // sqrt(20) = 4.47
        EXPECT_EQ(af[2 * W + 8], 4.0f);
        EXPECT_EQ(oTmp.Entries(), 0);
    }
}

TEST_F(Proximity, Failures)
{
    auto poSrc = MakeRaster(4, 4, VDT_Byte);
    auto poOther = MakeRaster(4, 5, VDT_Float32);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    StopAt oProgress{1};
    EXPECT_EQ(VOXAComputeProximity(Band(poSrc), Band(poOther), nullptr,
                                   StopAt::Func, &oProgress),
              QE_Failure);
    EXPECT_TRUE(oCatcher.Has("Source and proximity bands are not the same size."));
    EXPECT_EQ(oProgress.nCalls, 0);

    auto poProx = MakeRaster(4, 4, VDT_Float32);
    char **papszOptions = QSLAddString(nullptr, "DISTUNITS=FEET");
    EXPECT_EQ(VOXAComputeProximity(Band(poSrc), Band(poProx), papszOptions,
                                   nullptr, nullptr),
              QE_Failure);
    QSLDestroy(papszOptions);
    EXPECT_TRUE(oCatcher.Has(
        "Unrecognized DISTUNITS value 'FEET', should be GEO or PIXEL."));

    for (int nStop : {1, 3, 7})
    {
        StopAt oStop{nStop};
        EXPECT_EQ(VOXAComputeProximity(Band(poSrc), Band(poProx), nullptr,
                                       StopAt::Func, &oStop),
                  QE_Failure);
        EXPECT_EQ(oStop.nCalls, nStop);
    }
    EXPECT_TRUE(oCatcher.Has("User terminated"));
    EXPECT_EQ(VOXAComputeProximity(nullptr, Band(poProx), nullptr, nullptr,
                                   nullptr),
              QE_Failure);
    EXPECT_EQ(VOXAComputeProximity(Band(poSrc), nullptr, nullptr, nullptr,
                                   nullptr),
              QE_Failure);
}

}  // namespace
