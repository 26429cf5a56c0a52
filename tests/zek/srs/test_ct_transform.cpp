// Point transformation: axis mappings on both sides, longitude wrapping,
// per-point failures and their codes, the error report limit, the check
// with the inverse, coordinate epochs and the Web Mercator shortcut.
#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "srs_test_helpers.h"
#include "zekct_p.h"

using srstest::CreateCT;
using srstest::CTPtr;
using srstest::ErrorCollector;
using srstest::SRSFromEPSG;
using srstest::TestContext;

namespace
{

constexpr int ERR_INVALID_COORD = 2049;
constexpr int ERR_OUTSIDE_DOMAIN = 2050;

/* PROJ's own answer for one point, in the CRSs' own axis order. */
PJ_COORD ProjTransform(const char *pszSource, const char *pszTarget, double x,
                       double y, double z = 0)
{
    PJ *pj = proj_create_crs_to_crs(TestContext(), pszSource, pszTarget, nullptr);
    PJ_COORD coord = proj_coord(x, y, z, HUGE_VAL);
    if (pj)
        coord = proj_trans(pj, PJ_FWD, coord);
    proj_destroy(pj);
    return coord;
}

}  // namespace

TEST(CTTransform, EmptyBatchAndInvalidInput)
{
    auto poSource = SRSFromEPSG(4326);
    auto poTarget = SRSFromEPSG(32631);
    CTPtr poCT = CreateCT(poSource.get(), poTarget.get());
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poCT->TransformWithErrorCodes(0, nullptr, nullptr, nullptr, nullptr,
                                            nullptr),
              1);
    EXPECT_EQ(poCT->Transform(0, nullptr, nullptr), 1);

    // Infinite or NaN x fails quietly; a NaN y goes to PROJ.
    const int nErrorsBefore = dynamic_cast<ZEKProjCT *>(poCT.get())->GetErrorCount();
    double adfX[4] = {NAN, HUGE_VAL, -HUGE_VAL, 45};
    double adfY[4] = {3, 3, 3, 3};
    int anCodes[4];
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poCT->TransformWithErrorCodes(4, adfX, adfY, nullptr, nullptr,
                                                anCodes),
                  1);
        EXPECT_TRUE(oErrors.aoErrors.empty());
    }
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(adfX[i], HUGE_VAL);
        EXPECT_EQ(adfY[i], HUGE_VAL);
        EXPECT_EQ(anCodes[i], ERR_INVALID_COORD);
    }
    EXPECT_EQ(anCodes[3], 0);
    EXPECT_NEAR(adfX[3], 500000, 1e-6);
    EXPECT_EQ(dynamic_cast<ZEKProjCT *>(poCT.get())->GetErrorCount(), nErrorsBefore);

    double x = 45;
    double y = NAN;
    int nCode = 0;
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    poCT->TransformWithErrorCodes(1, &x, &y, nullptr, nullptr, &nCode);
    EXPECT_NE(nCode, ERR_INVALID_COORD);
    EXPECT_NE(nCode, 0);
    EXPECT_EQ(x, HUGE_VAL);

    // Success flags: 1 per good point; the three-dimensional form is 0 as
    // soon as one point failed.
    double adfX2[2] = {45, 91};
    double adfY2[2] = {3, 3};
    int abSuccess[2] = {-1, -1};
    EXPECT_EQ(poCT->Transform(2, adfX2, adfY2, nullptr, nullptr, abSuccess), 1);
    EXPECT_EQ(abSuccess[0], 1);
    EXPECT_EQ(abSuccess[1], 0);
    adfX2[1] = 91;
    EXPECT_EQ(poCT->Transform(2, adfX2, adfY2), 0);
    ZSRClearTransformationPool();
}

TEST(CTTransform, AxisMappings)
{
    // Traditional order on both sides: longitude/latitude in, easting and
    // northing out.
    auto poTradSource = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    auto poTradTarget = SRSFromEPSG(2193, ZAMS_TRADITIONAL_GIS_ORDER);  // NZTM, N first
    CTPtr poCT = CreateCT(poTradSource.get(), poTradTarget.get());
    ASSERT_NE(poCT, nullptr);
    const PJ_COORD ref = ProjTransform("EPSG:4326", "EPSG:2193", -41, 174);
    double x = 174;
    double y = -41;
    ASSERT_TRUE(poCT->Transform(1, &x, &y));
    EXPECT_NEAR(x, ref.xy.y, 1e-6);  // easting
    EXPECT_NEAR(y, ref.xy.x, 1e-6);  // northing

    // A reversed third axis: the height changes sign on the way in and on
    // the way out.
    auto poSource3D = SRSFromEPSG(4979);
    poSource3D->SetDataAxisToSRSAxisMapping({2, 1, -3});
    auto poGeocentric = SRSFromEPSG(4978);
    CTPtr poToGeocentric = CreateCT(poSource3D.get(), poGeocentric.get());
    ASSERT_NE(poToGeocentric, nullptr);
    const PJ_COORD refGeocentric = ProjTransform("EPSG:4979", "EPSG:4978", 49, 2, 150);
    double adfX[1] = {2};
    double adfY[1] = {49};
    double adfZ[1] = {-150};
    ASSERT_TRUE(poToGeocentric->Transform(1, adfX, adfY, adfZ));
    EXPECT_NEAR(adfX[0], refGeocentric.xyz.x, 1e-6);
    EXPECT_NEAR(adfY[0], refGeocentric.xyz.y, 1e-6);
    EXPECT_NEAR(adfZ[0], refGeocentric.xyz.z, 1e-6);

    CTPtr poFromGeocentric = CreateCT(poGeocentric.get(), poSource3D.get());
    ASSERT_NE(poFromGeocentric, nullptr);
    ASSERT_TRUE(poFromGeocentric->Transform(1, adfX, adfY, adfZ));
    EXPECT_NEAR(adfX[0], 2, 1e-9);
    EXPECT_NEAR(adfY[0], 49, 1e-9);
    EXPECT_NEAR(adfZ[0], -150, 1e-6);

    // Without a z array the sign rule has nothing to act on.
    double x2 = 2;
    double y2 = 49;
    ASSERT_TRUE(poToGeocentric->Transform(1, &x2, &y2));
    ZSRClearTransformationPool();
}

TEST(CTTransform, TargetWrapping)
{
    auto poSource = SRSFromEPSG(32601);  // UTM 1N, just east of the antimeridian
    auto poTarget = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKCoordinateTransformationOptions oOptions;
    oOptions.SetTargetCenterLong(180);
    CTPtr poCT = CreateCT(poSource.get(), poTarget.get(), oOptions);
    ASSERT_NE(poCT, nullptr);
    const PJ_COORD ref = ProjTransform("EPSG:32601", "EPSG:4326", 500000, 5000000);
    ASSERT_NEAR(ref.xy.y, -177, 1e-9);
    double adfX[2] = {500000, 1e30};
    double adfY[2] = {5000000, 1e30};
    int anCodes[2];
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    ASSERT_EQ(poCT->TransformWithErrorCodes(2, adfX, adfY, nullptr, nullptr, anCodes),
              1);
    EXPECT_NEAR(adfX[0], 183, 1e-9);
    EXPECT_NEAR(adfY[0], ref.xy.x, 1e-9);
    // A failed point is not wrapped.
    EXPECT_NE(anCodes[1], 0);
    EXPECT_EQ(adfX[1], HUGE_VAL);
    EXPECT_EQ(adfY[1], HUGE_VAL);

    // Source wrapping: longitudes are brought around the centre first.
    auto poGeog = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKCoordinateTransformationOptions oSourceOptions;
    oSourceOptions.SetSourceCenterLong(180);
    CTPtr poFromGeog = CreateCT(poGeog.get(), poSource.get(), oSourceOptions);
    double x = 183;
    double y = ref.xy.x;
    ASSERT_TRUE(poFromGeog->Transform(1, &x, &y));
    EXPECT_NEAR(x, 500000, 1e-6);
    EXPECT_NEAR(y, 5000000, 1e-6);
    ZSRClearTransformationPool();
}

TEST(CTTransform, ErrorReportLimit)
{
    // Every point fails the check with the inverse (PROJ reports nothing of
    // its own for these): longitudes of 400 degrees come back as 40.
    QOXConfigOptionSetter oSetter("CHECK_WITH_INVERT_PROJ", "YES", false);
    ZSRClearTransformationPool();
    auto poSource = SRSFromEPSG(4326);
    auto poTarget = SRSFromEPSG(32631);
    CTPtr poCT = CreateCT(poSource.get(), poTarget.get());
    ASSERT_NE(poCT, nullptr);
    EXPECT_TRUE(poCT->GetEmitErrors());
    const char *pszProjText = proj_context_errno_string(TestContext(), ERR_OUTSIDE_DOMAIN);
    ASSERT_NE(pszProjText, nullptr);

    const auto Batch = [&poCT](int nCount)
    {
        std::vector<double> adfX(nCount, 45);
        std::vector<double> adfY(nCount, 400);
        std::vector<int> anCodes(nCount, -1);
        EXPECT_EQ(poCT->TransformWithErrorCodes(nCount, adfX.data(), adfY.data(),
                                                nullptr, nullptr, anCodes.data()),
                  1);
        for (int i = 0; i < nCount; i++)
        {
            EXPECT_EQ(anCodes[i], ERR_OUTSIDE_DOMAIN);
            EXPECT_EQ(adfX[i], HUGE_VAL);
        }
    };

    {
        ErrorCollector oErrors;
        Batch(25);
        ASSERT_EQ(oErrors.aoErrors.size(), 20U);
        for (int i = 0; i < 19; i++)
        {
            EXPECT_EQ(oErrors.aoErrors[i].type, QE_Failure);
            EXPECT_EQ(oErrors.aoErrors[i].msg, pszProjText);
        }
        EXPECT_EQ(oErrors.aoErrors[19].msg,
                  "Reprojection failed, err = 2050, further errors will be "
                  "suppressed on the transform object.");
    }
    {
        ErrorCollector oErrors;
        Batch(5);
        EXPECT_TRUE(oErrors.aoErrors.empty());
    }
    // A clone carries the count along.
    std::unique_ptr<ZEKCoordinateTransformation> poClone(poCT->Clone());
    {
        ErrorCollector oErrors;
        double x = 45;
        double y = 400;
        poClone->Transform(1, &x, &y);
        EXPECT_TRUE(oErrors.aoErrors.empty());
    }

    // Emit errors off: the same texts as debug messages.
    ZSRClearTransformationPool();
    CTPtr poQuiet = CreateCT(poSource.get(), poTarget.get());
    poQuiet->SetEmitErrors(false);
    EXPECT_FALSE(poQuiet->GetEmitErrors());
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ZEKCT", false);
    ErrorCollector oErrors;
    std::vector<double> adfX(25, 45);
    std::vector<double> adfY(25, 400);
    EXPECT_EQ(poQuiet->Transform(25, adfX.data(), adfY.data()), 0);
    EXPECT_TRUE(oErrors.Messages(QE_Failure).empty());
    const std::vector<std::string> aosDebug = oErrors.Messages(QE_Debug);
    ASSERT_EQ(aosDebug.size(), 20U);
    EXPECT_EQ(aosDebug[0], std::string("ZEKCT: ") + pszProjText);
    EXPECT_EQ(aosDebug[19], "ZEKCT: Reprojection failed, err = 2050, further "
                            "errors will be suppressed on the transform object.");
    ZSRClearTransformationPool();
}

TEST(CTTransform, CheckWithInverseTolerance)
{
    auto poSource = SRSFromEPSG(4326);
    auto poTarget = SRSFromEPSG(32631);
    {
        QOXConfigOptionSetter oSetter("CHECK_WITH_INVERT_PROJ", "YES", false);
        ZSRClearTransformationPool();
        CTPtr poCT = CreateCT(poSource.get(), poTarget.get());
        double adfX[2] = {45, 45};
        double adfY[2] = {3, 400};
        int anCodes[2];
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        ASSERT_EQ(poCT->TransformWithErrorCodes(2, adfX, adfY, nullptr, nullptr,
                                                anCodes),
                  1);
        EXPECT_EQ(anCodes[0], 0);
        EXPECT_EQ(anCodes[1], ERR_OUTSIDE_DOMAIN);
    }
    {
        // A tolerance wide enough lets the point through.
        QOXConfigOptionSetter oSetter("CHECK_WITH_INVERT_PROJ", "YES", false);
        QOXConfigOptionSetter oThreshold("THRESHOLD", "400", false);
        ZSRClearTransformationPool();
        CTPtr poCT = CreateCT(poSource.get(), poTarget.get());
        double x = 45;
        double y = 400;
        EXPECT_EQ(poCT->Transform(1, &x, &y), 1);
    }
    // Without the check the point is PROJ's.
    ZSRClearTransformationPool();
    CTPtr poCT = CreateCT(poSource.get(), poTarget.get());
    double x = 45;
    double y = 400;
    EXPECT_EQ(poCT->Transform(1, &x, &y), 1);
    ZSRClearTransformationPool();
}

TEST(CTTransform, CoordinateEpochOfADynamicCRS)
{
    // ITRF2014 to ETRF2000 moves with time: the epoch of the source
    // reference is used when the points carry none.
    auto poSource = SRSFromEPSG(7912);
    auto poTarget = SRSFromEPSG(7931);
    ASSERT_TRUE(poSource->IsDynamic());
    const double adfEpochs[2] = {2000.0, 2020.0};
    double adfLat[2];
    for (int i = 0; i < 2; i++)
    {
        poSource->SetCoordinateEpoch(adfEpochs[i]);
        ZSRClearTransformationPool();
        CTPtr poCT = CreateCT(poSource.get(), poTarget.get());
        ASSERT_NE(poCT, nullptr);
        double x = 50;
        double y = 10;
        double z = 0;
        ASSERT_TRUE(poCT->Transform(1, &x, &y, &z));
        adfLat[i] = x;

        // The same with the epoch given per point.
        double x2 = 50;
        double y2 = 10;
        double z2 = 0;
        double t2 = adfEpochs[i];
        ASSERT_TRUE(poCT->Transform(1, &x2, &y2, &z2, &t2, nullptr));
        EXPECT_EQ(x2, x);
        EXPECT_EQ(y2, y);
    }
    EXPECT_NE(adfLat[0], adfLat[1]);

    // Not when switched off.
    {
        QOXConfigOptionSetter oSetter("ZEK_CT_USE_SRS_COORDINATE_EPOCH", "NO", false);
        ZSRClearTransformationPool();
        CTPtr poCT = CreateCT(poSource.get(), poTarget.get());
        double x = 50;
        double y = 10;
        double z = 0;
        ASSERT_TRUE(poCT->Transform(1, &x, &y, &z));
        EXPECT_NE(x, adfLat[1]);
    }
    ZSRClearTransformationPool();
}

TEST(CTTransform, WebMercatorShortcut)
{
    auto po3857 = SRSFromEPSG(3857);
    auto poWGS84 = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    const double dfHalfTurn = 20037508.342789244;

    struct Case
    {
        double x;
        double y;
        double dfLon;
        double dfLat;
    };
    const Case aCases[] = {
        {0, 0, 0, 0},
        {dfHalfTurn, 0, 180, 0},
        {-dfHalfTurn, 0, -180, 0},
        {3 * dfHalfTurn, 0, 180, 0},
        {1.5 * dfHalfTurn, 0, -90, 0},
    };
    ZSRClearTransformationPool();
    CTPtr poCT = CreateCT(po3857.get(), poWGS84.get());
    ASSERT_TRUE(dynamic_cast<ZEKProjCT *>(poCT.get())->UsesWebMercatorShortcut());
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.x);
        double x = oCase.x;
        double y = oCase.y;
        int nCode = -1;
        ASSERT_EQ(poCT->TransformWithErrorCodes(1, &x, &y, nullptr, nullptr, &nCode),
                  1);
        EXPECT_NEAR(x, oCase.dfLon, 1e-9);
        EXPECT_NEAR(y, oCase.dfLat, 1e-9);
        EXPECT_EQ(nCode, 0);
    }

    // A row of equal northings takes the first point's latitude; a point
    // that arrives failed stays failed.
    double adfX[4] = {0, 1000, HUGE_VAL, 3000};
    double adfY[4] = {6000000, 6000000, 6000000, 6000000};
    int anCodes[4];
    ASSERT_EQ(poCT->TransformWithErrorCodes(4, adfX, adfY, nullptr, nullptr, anCodes),
              1);
    EXPECT_EQ(adfY[1], adfY[0]);
    EXPECT_EQ(adfY[3], adfY[0]);
    EXPECT_EQ(anCodes[2], ERR_OUTSIDE_DOMAIN);
    EXPECT_EQ(anCodes[3], 0);
    const PJ_COORD ref = ProjTransform("EPSG:3857", "EPSG:4326", 0, 6000000);
    EXPECT_NEAR(adfY[0], ref.xy.x, 1e-9);

    // When the first point arrives failed, each point uses its northing.
    double adfX2[3] = {HUGE_VAL, 1000, 2000};
    double adfY2[3] = {1, 6000000, 6000000};
    ASSERT_EQ(poCT->TransformWithErrorCodes(3, adfX2, adfY2, nullptr, nullptr, anCodes),
              1);
    EXPECT_NEAR(adfY2[1], ref.xy.x, 1e-9);
    EXPECT_NEAR(adfY2[2], ref.xy.x, 1e-9);

    // Checked with the inverse, a point beyond half a turn fails, and the
    // row after it is computed point by point.
    {
        QOXConfigOptionSetter oSetter("CHECK_WITH_INVERT_PROJ", "YES", false);
        ZSRClearTransformationPool();
        CTPtr poChecking = CreateCT(po3857.get(), poWGS84.get());
        ASSERT_TRUE(
            dynamic_cast<ZEKProjCT *>(poChecking.get())->UsesWebMercatorShortcut());
        double adfX3[3] = {0, 1.001 * dfHalfTurn, dfHalfTurn};
        double adfY3[3] = {6000000, 6000000, 6000000};
        ASSERT_EQ(poChecking->TransformWithErrorCodes(3, adfX3, adfY3, nullptr,
                                                      nullptr, anCodes),
                  1);
        EXPECT_EQ(anCodes[0], 0);
        EXPECT_EQ(anCodes[1], ERR_OUTSIDE_DOMAIN);
        EXPECT_EQ(adfX3[1], HUGE_VAL);
        EXPECT_EQ(adfY3[1], HUGE_VAL);
        EXPECT_EQ(anCodes[2], 0);
        EXPECT_NEAR(adfX3[2], 180, 1e-9);
        EXPECT_NEAR(adfY3[2], ref.xy.x, 1e-9);
    }

    ZSRClearTransformationPool();
}
