// The ZTC flat interface: null-handle checks, options, transformations by
// handle and their reuse from the pool.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "srs_test_helpers.h"
#include "zekct_p.h"

using srstest::ErrorCollector;

namespace
{

ZEKSpatialReferenceH NewFromEPSG(int nCode, ZSRAxisMappingStrategy eStrategy)
{
    ZEKSpatialReferenceH hSRS = ZSRNewSpatialReference(nullptr);
    ZSRSetAxisMappingStrategy(hSRS, eStrategy);
    EXPECT_EQ(ZSRImportFromEPSG(hSRS, nCode), ZEKERR_NONE);
    return hSRS;
}

}  // namespace

TEST(CTApi, NullTransformationHandle)
{
    struct Case
    {
        const char *pszFunc;
        std::function<bool()> call;  // true when the neutral value came back
    };
    double x = 0, y = 0, z = 0, t = 0;
    int nFlag = 0;
    const Case aCases[] = {
        {"ZTCTransform", [&]() { return ZTCTransform(nullptr, 1, &x, &y, &z) == 0; }},
        {"ZTCTransformEx",
         [&]() { return ZTCTransformEx(nullptr, 1, &x, &y, &z, &nFlag) == 0; }},
        {"ZTCTransform4D",
         [&]() { return ZTCTransform4D(nullptr, 1, &x, &y, &z, &t, &nFlag) == 0; }},
        {"ZTCTransform4DWithErrorCodes",
         [&]()
         { return ZTCTransform4DWithErrorCodes(nullptr, 1, &x, &y, &z, &t, &nFlag) == 0; }},
        {"TransformBounds",
         [&]()
         { return ZTCTransformBounds(nullptr, 0, 0, 1, 1, &x, &y, &z, &t, 21) == 0; }},
        {"ZTCClone", [&]() { return ZTCClone(nullptr) == nullptr; }},
        {"ZTCGetSourceCS", [&]() { return ZTCGetSourceCS(nullptr) == nullptr; }},
        {"ZTCGetTargetCS", [&]() { return ZTCGetTargetCS(nullptr) == nullptr; }},
        {"ZTCGetInverse", [&]() { return ZTCGetInverse(nullptr) == nullptr; }},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszFunc);
        ErrorCollector oErrors;
        EXPECT_TRUE(oCase.call());
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].type, QE_Failure);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_NullObject);
        EXPECT_EQ(oErrors.aoErrors[0].msg, std::string("Pointer 'hTransform' is NULL in '") +
                                               oCase.pszFunc + "'.\n");
    }

    // Destruction of null handles is silent.
    ErrorCollector oErrors;
    ZTCDestroyCoordinateTransformation(nullptr);
    ZTCDestroyCoordinateTransformationOptions(nullptr);
    EXPECT_TRUE(oErrors.aoErrors.empty());
}

TEST(CTApi, TransformByHandle)
{
    ZEKSpatialReferenceH hWGS84 = NewFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKSpatialReferenceH hUTM = NewFromEPSG(32631, ZAMS_TRADITIONAL_GIS_ORDER);

    ZEKCoordinateTransformationH hCT = ZTCNewCoordinateTransformation(hWGS84, hUTM);
    ASSERT_NE(hCT, nullptr);
    EXPECT_TRUE(ZSRIsSame(ZTCGetSourceCS(hCT), hWGS84));
    EXPECT_TRUE(ZSRIsSame(ZTCGetTargetCS(hCT), hUTM));

    double x = 3, y = 0, z = 0;
    ASSERT_EQ(ZTCTransform(hCT, 1, &x, &y, &z), 1);
    EXPECT_NEAR(x, 500000, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);

    // A point that cannot move: flags and codes tell it.
    double ax[2] = {3, 3};
    double ay[2] = {45, 1000};
    int anSuccess[2] = {0, 0};
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(ZTCTransformEx(hCT, 2, ax, ay, nullptr, anSuccess), 0);
        EXPECT_EQ(anSuccess[0], 1);
        EXPECT_EQ(anSuccess[1], 0);
        double ax2[2] = {3, 3};
        double ay2[2] = {45, 1000};
        double at[2] = {2020, 2020};
        int anCodes[2] = {-1, -1};
        ZTCTransform4DWithErrorCodes(hCT, 2, ax2, ay2, nullptr, at, anCodes);
        EXPECT_EQ(anCodes[0], 0);
        EXPECT_NE(anCodes[1], 0);
        double ax3[1] = {3};
        double ay3[1] = {45};
        double at3[1] = {2020};
        int anSuccess3[1] = {0};
        EXPECT_EQ(ZTCTransform4D(hCT, 1, ax3, ay3, nullptr, at3, anSuccess3), 1);
        EXPECT_EQ(anSuccess3[0], 1);
        EXPECT_NEAR(ax3[0], ax[0], 1e-9);
    }

    // Bounds, clone and inverse.
    double dfMinX, dfMinY, dfMaxX, dfMaxY;
    ASSERT_EQ(ZTCTransformBounds(hCT, 2, 40, 4, 50, &dfMinX, &dfMinY, &dfMaxX, &dfMaxY,
                                 21),
              1);
    EXPECT_LT(dfMinX, 500000);
    EXPECT_GT(dfMaxX, 500000);
    ZEKCoordinateTransformationH hClone = ZTCClone(hCT);
    ASSERT_NE(hClone, nullptr);
    ZEKCoordinateTransformationH hInverse = ZTCGetInverse(hCT);
    ASSERT_NE(hInverse, nullptr);
    x = 500000;
    y = 0;
    ASSERT_EQ(ZTCTransform(hInverse, 1, &x, &y, nullptr), 1);
    EXPECT_NEAR(x, 3, 1e-9);
    ZTCDestroyCoordinateTransformation(hInverse);
    ZTCDestroyCoordinateTransformation(hClone);

    ZTCDestroyCoordinateTransformation(hCT);

    // Back to the pool, and out again for the same references.
    ZSRClearTransformationPool();
    hCT = ZTCNewCoordinateTransformation(hWGS84, hUTM);
    ASSERT_NE(hCT, nullptr);
    ZTCDestroyCoordinateTransformation(hCT);
    ZEKCoordinateTransformationH hAgain = ZTCNewCoordinateTransformationEx(hWGS84, hUTM,
                                                                           nullptr);
    EXPECT_EQ(hAgain, hCT);
    ZTCDestroyCoordinateTransformation(hAgain);

    ZSRRelease(hWGS84);
    ZSRRelease(hUTM);
}

TEST(CTApi, Options)
{
    ZEKCoordinateTransformationOptionsH hOptions = ZTCNewCoordinateTransformationOptions();
    ASSERT_NE(hOptions, nullptr);

    // A datum PROJ knows nothing about: only a ballpark transformation.
    ZEKSpatialReferenceH hMine = ZSRNewSpatialReference(nullptr);
    ASSERT_EQ(ZSRSetGeogCS(hMine, "mine", "my datum", "my ellipsoid", 6378000, 300,
                           nullptr, 0, nullptr, 0),
              ZEKERR_NONE);
    ZEKSpatialReferenceH hWGS84 = NewFromEPSG(4326, ZAMS_AUTHORITY_COMPLIANT);

    EXPECT_EQ(ZTCCoordinateTransformationOptionsSetBallparkAllowed(hOptions, 0), 1);
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(ZTCNewCoordinateTransformationEx(hMine, hWGS84, hOptions), nullptr);
    }
    EXPECT_EQ(ZTCCoordinateTransformationOptionsSetBallparkAllowed(hOptions, 2), 1);
    ZEKCoordinateTransformationH hCT =
        ZTCNewCoordinateTransformationEx(hMine, hWGS84, hOptions);
    EXPECT_NE(hCT, nullptr);
    ZTCDestroyCoordinateTransformation(hCT);

    EXPECT_EQ(ZTCCoordinateTransformationOptionsSetDesiredAccuracy(hOptions, 10), 1);
    EXPECT_EQ(ZTCCoordinateTransformationOptionsSetAreaOfInterest(hOptions, -10, 40, 10, 50),
              1);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZTCCoordinateTransformationOptionsSetAreaOfInterest(hOptions, -200, 40,
                                                                      10, 50),
                  0);
        EXPECT_FALSE(oErrors.aoErrors.empty());
    }

    // An explicit operation needs no references; the caller keeps its
    // options.
    EXPECT_EQ(ZTCCoordinateTransformationOptionsSetOperation(
                  hOptions, "+proj=affine +xoff=10", 0),
              1);
    hCT = ZTCNewCoordinateTransformationEx(nullptr, nullptr, hOptions);
    ASSERT_NE(hCT, nullptr);
    double x = 1, y = 2;
    ASSERT_EQ(ZTCTransform(hCT, 1, &x, &y, nullptr), 1);
    EXPECT_EQ(x, 11.0);
    ZTCDestroyCoordinateTransformation(hCT);
    EXPECT_EQ(ZTCCoordinateTransformationOptionsSetOperation(
                  hOptions, "+proj=affine +xoff=10", 5),
              1);
    hCT = ZTCNewCoordinateTransformationEx(nullptr, nullptr, hOptions);
    ASSERT_NE(hCT, nullptr);
    x = 1;
    ASSERT_EQ(ZTCTransform(hCT, 1, &x, &y, nullptr), 1);
    EXPECT_EQ(x, -9.0);  // reversed
    ZTCDestroyCoordinateTransformation(hCT);

    ZTCDestroyCoordinateTransformationOptions(hOptions);
    ZSRRelease(hMine);
    ZSRRelease(hWGS84);
}
