// The pool of idle transformations: reuse by key, duplicates, eviction of
// the least recently used, clearing, and keys that tell axis orders apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qox_error.h"
#include "srs_test_helpers.h"
#include "zekct_p.h"

using srstest::SRSFromEPSG;

namespace
{

ZEKProjCT *Create(const ZEKSpatialReference *poSource,
                  const ZEKSpatialReference *poTarget,
                  const ZEKCoordinateTransformationOptions &oOptions =
                      ZEKCoordinateTransformationOptions())
{
    return dynamic_cast<ZEKProjCT *>(
        ZEKCreateCoordinateTransformation(poSource, poTarget, oOptions));
}

}  // namespace

TEST(CTPool, ReuseAndDuplicates)
{
    ZSRClearTransformationPool();
    EXPECT_EQ(ZEKProjCT::GetPoolSize(), 0U);
    auto poSource = SRSFromEPSG(4326);
    auto poTarget = SRSFromEPSG(32631);

    ZEKProjCT *poFirst = Create(poSource.get(), poTarget.get());
    ASSERT_NE(poFirst, nullptr);
    // Something to recognise it by: a failed point raises its error count.
    double x = 91;
    double y = 3;
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        poFirst->Transform(1, &x, &y);
    }
    const int nErrors = poFirst->GetErrorCount();
    EXPECT_GT(nErrors, 0);
    poFirst->SetEmitErrors(false);
    ZEKCoordinateTransformation::DestroyCT(poFirst);
    EXPECT_EQ(ZEKProjCT::GetPoolSize(), 1U);

    // Same references (other objects, same content) and options: the same
    // object, as it was left.
    auto poSource2 = SRSFromEPSG(4326);
    auto poTarget2 = SRSFromEPSG(32631);
    ZEKProjCT *poSecond = Create(poSource2.get(), poTarget2.get());
    EXPECT_EQ(poSecond, poFirst);
    EXPECT_EQ(poSecond->GetErrorCount(), nErrors);
    EXPECT_FALSE(poSecond->GetEmitErrors());
    EXPECT_EQ(ZEKProjCT::GetPoolSize(), 0U);

    // While it is in use, an equal request builds another one; the second
    // one returned is destroyed.
    ZEKProjCT *poThird = Create(poSource.get(), poTarget.get());
    ASSERT_NE(poThird, nullptr);
    EXPECT_NE(poThird, poSecond);
    ZEKCoordinateTransformation::DestroyCT(poSecond);
    ZEKCoordinateTransformation::DestroyCT(poThird);
    EXPECT_EQ(ZEKProjCT::GetPoolSize(), 1U);
    ZEKProjCT *poFourth = Create(poSource.get(), poTarget.get());
    EXPECT_EQ(poFourth, poFirst);
    ZEKCoordinateTransformation::DestroyCT(poFourth);

    // Other options, another axis order: other keys.
    ZEKCoordinateTransformationOptions oOptions;
    oOptions.SetBallparkAllowed(false);
    ZEKProjCT *poOther = Create(poSource.get(), poTarget.get(), oOptions);
    EXPECT_NE(poOther, poFirst);
    ZEKCoordinateTransformation::DestroyCT(poOther);
    auto poTrad = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKProjCT *poTradCT = Create(poTrad.get(), poTarget.get());
    EXPECT_NE(poTradCT, poFirst);
    ZEKCoordinateTransformation::DestroyCT(poTradCT);
    EXPECT_EQ(ZEKProjCT::GetPoolSize(), 3U);

    const std::string osKeyCompliant = ZEKProjCT::MakePoolKey(
        poSource.get(), "EPSG:4326", poTarget.get(), "EPSG:32631",
        ZEKCoordinateTransformationOptions());
    const std::string osKeyTrad = ZEKProjCT::MakePoolKey(
        poTrad.get(), "EPSG:4326", poTarget.get(), "EPSG:32631",
        ZEKCoordinateTransformationOptions());
    EXPECT_EQ(osKeyCompliant.rfind("EPSG:432612EPSG:3263112", 0), 0U);
    EXPECT_EQ(osKeyTrad.rfind("EPSG:432621EPSG:3263112", 0), 0U);
    auto poNegative = SRSFromEPSG(32631);
    poNegative->SetDataAxisToSRSAxisMapping({-1, 2});
    EXPECT_EQ(ZEKProjCT::MakePoolKey(poNegative.get(), "X", nullptr, nullptr,
                                     ZEKCoordinateTransformationOptions())
                  .rfind("X-12null", 0),
              0U);

    // Clearing destroys the idle ones; the next return starts a new pool.
    ZSRClearTransformationPool();
    EXPECT_EQ(ZEKProjCT::GetPoolSize(), 0U);
    ZEKProjCT *poFresh = Create(poSource.get(), poTarget.get());
    ASSERT_NE(poFresh, nullptr);
    EXPECT_EQ(poFresh->GetErrorCount(), 0);
    ZEKCoordinateTransformation::DestroyCT(poFresh);
    EXPECT_EQ(ZEKProjCT::GetPoolSize(), 1U);
    ZSRClearTransformationPool();
}

TEST(CTPool, LeastRecentlyUsedAreEvicted)
{
    ZSRClearTransformationPool();
    auto poSource = SRSFromEPSG(4326);
    auto poTarget = SRSFromEPSG(3857);

    // Seventy-five keys: the same CRSs with centre longitudes 0 to 74.
    const auto OptionsFor = [](int i)
    {
        ZEKCoordinateTransformationOptions oOptions;
        oOptions.SetSourceCenterLong(i);
        return oOptions;
    };
    std::vector<ZEKProjCT *> apoCTs;
    for (int i = 0; i < 75; i++)
    {
        apoCTs.push_back(Create(poSource.get(), poTarget.get(), OptionsFor(i)));
        ASSERT_NE(apoCTs.back(), nullptr);
    }
    for (int i = 0; i < 74; i++)
        ZEKCoordinateTransformation::DestroyCT(apoCTs[i]);
    EXPECT_EQ(ZEKProjCT::GetPoolSize(), 74U);

    // Taking key 0 makes it the most recently used.
    ZEKProjCT *poKey0 = Create(poSource.get(), poTarget.get(), OptionsFor(0));
    EXPECT_EQ(poKey0, apoCTs[0]);
    ZEKCoordinateTransformation::DestroyCT(poKey0);
    EXPECT_EQ(ZEKProjCT::GetPoolSize(), 74U);

    // The 75th return prunes back to 64: keys 1 to 11 are gone.
    ZEKCoordinateTransformation::DestroyCT(apoCTs[74]);
    EXPECT_EQ(ZEKProjCT::GetPoolSize(), 64U);
    for (int i : {0, 12, 40, 74})
    {
        ZEKProjCT *poCT = Create(poSource.get(), poTarget.get(), OptionsFor(i));
        EXPECT_EQ(poCT, apoCTs[i]) << i;
        ZEKCoordinateTransformation::DestroyCT(poCT);
    }
    for (int i = 1; i <= 11; i++)
    {
        // Not found in the pool: nothing is taken out of it (the new
        // object's address may be that of a destroyed one).
        const size_t nSizeBefore = ZEKProjCT::GetPoolSize();
        ZEKProjCT *poCT = Create(poSource.get(), poTarget.get(), OptionsFor(i));
        EXPECT_EQ(ZEKProjCT::GetPoolSize(), nSizeBefore) << i;
        ZEKCoordinateTransformation::DestroyCT(poCT);
    }
    ZSRClearTransformationPool();
}
