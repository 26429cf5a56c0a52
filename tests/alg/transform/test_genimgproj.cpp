// Geotransforms and the general image transformer: inversion, creation
// rules and options, the transform with its failed points, XML, scaled
// copies, the destination geotransform and the warper's questions.
#include "transform_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using transformtest::Errors;
using transformtest::MakeRaster;

TEST(GeoTransform, Inversion)
{
    struct Case
    {
        const char *pszName;
        double adfGT[6];
        bool bInvertible;
    };
    // |det| against m^2 * 1e-10 with m = 1: just above and at the limit.
    const Case aoCases[] = {
        {"north up", {10, 2, 0, 20, 0, -4}, true},
        {"rotated", {10, 2, 0.5, 20, 0.25, -4}, true},
        {"det just above the limit", {0, 1, 0, 0, 1, std::nextafter(1e-10, 1.0)}, true},
        {"det at the limit", {0, 1, 0, 0, 1, 1e-10}, false},
        {"singular", {0, 1, 2, 0, 2, 4}, false},
        // North-up shape with a zero scale goes to the general rule.
        {"zero pixel width", {0, 0, 0, 0, 0, -1}, false},
    };
    for (const Case &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        double adfInv[6] = {7, 7, 7, 7, 7, 7};
        const int bOK = VOXAInvGeoTransform(c.adfGT, adfInv);
        EXPECT_EQ(bOK != 0, c.bInvertible);
        if (!bOK)
        {
            for (double v : adfInv)
                EXPECT_EQ(v, 7.0);  // untouched
            continue;
        }
        for (const auto &pt : {std::pair<double, double>{3, 4}, {-10, 0.5}})
        {
            double gx, gy, px, py;
            VOXAApplyGeoTransform(c.adfGT, pt.first, pt.second, &gx, &gy);
            VOXAApplyGeoTransform(adfInv, gx, gy, &px, &py);
            // Loose enough for the nearly singular case.
            EXPECT_NEAR(px, pt.first, 1e-4);
            EXPECT_NEAR(py, pt.second, 1e-4);
        }
    }
    // In place.
    double adfGT[6] = {10, 2, 0, 20, 0, -4};
    ASSERT_TRUE(VOXAInvGeoTransform(adfGT, adfGT));
    EXPECT_EQ(adfGT[0], -5.0);
    EXPECT_EQ(adfGT[1], 0.5);
    EXPECT_EQ(adfGT[3], 5.0);
    EXPECT_EQ(adfGT[5], -0.25);
}

void *Create(VOXADataset *poSrc, VOXADataset *poDst,
             std::vector<const char *> apszOptions = {})
{
    char **papsz = nullptr;
    for (const char *psz : apszOptions)
        papsz = QSLAddString(papsz, psz);
    void *p = VOXACreateGenImgProjTransformer2(
        poSrc ? VOXADataset::ToHandle(poSrc) : nullptr,
        poDst ? VOXADataset::ToHandle(poDst) : nullptr, papsz);
    QSLDestroy(papsz);
    return p;
}

VOXAGenImgProjTransformInfo *Info(void *p)
{
    return static_cast<VOXAGenImgProjTransformInfo *>(p);
}

TEST(GenImgProjTransformer, CreationRulesAndMessages)
{
    const double adfIdentity[6] = {0, 1, 0, 0, 0, 1};
    auto poIdentity = MakeRaster(10, 10, adfIdentity, nullptr);
    poIdentity->SetDescription("plain.tif");
    auto poNoGT = MakeRaster(10, 10, nullptr, nullptr);
    poNoGT->SetDescription("nogt.tif");

    // An identity source without anything else: refused unless bypassed.
    {
        Errors oErrors;
        EXPECT_EQ(Create(poIdentity.get(), nullptr), nullptr);
        EXPECT_TRUE(oErrors.Has(
            "The transformation is already \"north up\" or a transformation "
            "between pixel/line and georeferenced coordinates cannot be "
            "computed for plain.tif. There is no affine transformation and no "
            "GCPs. Specify transformation option SRC_METHOD=NO_GEOTRANSFORM to "
            "bypass this check."))
            << oErrors.All();
        EXPECT_EQ(Create(poIdentity.get(), nullptr, {"METHOD=GCP_TPS"}), nullptr);
        EXPECT_TRUE(oErrors.Has(
            "Unable to compute a GCP_TPS based transformation between "
            "pixel/line and georeferenced coordinates for plain.tif."))
            << oErrors.All();
    }
    void *p = Create(poIdentity.get(), nullptr, {"SRC_METHOD=NO_GEOTRANSFORM"});
    ASSERT_NE(p, nullptr);
    VOXADestroyGenImgProjTransformer(p);
    // The same identity on the destination side is accepted.
    const double adfGT[6] = {100, 10, 0, 500, 0, -10};
    auto poSrc = MakeRaster(10, 10, adfGT, nullptr);
    p = Create(poSrc.get(), poIdentity.get());
    ASSERT_NE(p, nullptr);
    VOXADestroyGenImgProjTransformer(p);
    // A destination without any geotransform is refused.
    {
        Errors oErrors;
        EXPECT_EQ(Create(poSrc.get(), poNoGT.get()), nullptr);
        EXPECT_TRUE(oErrors.Has(
            "Unable to compute a transformation between pixel/line and "
            "georeferenced coordinates for nogt.tif. There is no affine "
            "transformation and no GCPs. Specify transformation option "
            "DST_METHOD=NO_GEOTRANSFORM to bypass this check."))
            << oErrors.All();
        EXPECT_EQ(Create(poSrc.get(), nullptr, {"DST_SRS=nonsense"}), nullptr);
        EXPECT_TRUE(oErrors.Has("Failed to import coordinate system `nonsense'."));
    }
    // A singular source geotransform.
    {
        const double adfSingular[6] = {0, 1, 2, 0, 2, 4};
        auto poBad = MakeRaster(10, 10, adfSingular, nullptr);
        Errors oErrors;
        EXPECT_EQ(Create(poBad.get(), nullptr), nullptr);
        EXPECT_TRUE(oErrors.Has("Cannot invert geotransform"));
    }
}

TEST(GenImgProjTransformer, ReprojectionStepAndCenterLong)
{
    const double adfGeoGT[6] = {100, 0.1, 0, 50, 0, -0.1};
    auto poGeo = MakeRaster(100, 100, adfGeoGT, "EPSG:4326");

    struct Case
    {
        const char *pszName;
        std::vector<const char *> apszOptions;
        bool bReproj;
        const char *pszCenterLong;  // expected option of the step, or null
        const char *pszAOI;
    };
    const Case aoCases[] = {
        // Same geographic reference: a step for the CENTER_LONG hint.
        {"same geographic", {"DST_SRS=EPSG:4326"}, true, "105", "100,40,110,50"},
        {"hint refused", {"DST_SRS=EPSG:4326", "INSERT_CENTER_LONG=NO"}, false, nullptr, nullptr},
        // No destination reference: georeferenced output in the source's.
        {"no destination reference", {}, false, nullptr, nullptr},
        {"other reference", {"DST_SRS=EPSG:32648"}, true, "105", "100,40,110,50"},
        // Three values: ignored, the computed area is used.
        {"AOI of three values", {"DST_SRS=EPSG:32648", "AREA_OF_INTEREST=1,2,3"},
         true, "105", "100,40,110,50"},
        {"AOI of four values", {"DST_SRS=EPSG:32648", "AREA_OF_INTEREST=101 41,109,49"},
         true, "105", "101,41,109,49"},
        {"no source reference", {"SRC_SRS="}, false, nullptr, nullptr},
    };
    for (const Case &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        void *p = Create(poGeo.get(), nullptr, c.apszOptions);
        ASSERT_NE(p, nullptr);
        auto *psInfo = Info(p);
        EXPECT_EQ(psInfo->pReprojectArg != nullptr, c.bReproj);
        if (psInfo->pReprojectArg)
        {
            auto *psReproj =
                static_cast<VOXAReprojectionTransformInfo *>(psInfo->pReprojectArg);
            EXPECT_STREQ(QSLFetchNameValue(psReproj->papszOptions, "CENTER_LONG"),
                         c.pszCenterLong);
            const char *pszAOI =
                QSLFetchNameValue(psReproj->papszOptions, "AREA_OF_INTEREST");
            ASSERT_NE(pszAOI, nullptr);
            char **papszTok = QSLTokenizeString2(pszAOI, ",", 0);
            char **papszExp = QSLTokenizeString2(c.pszAOI, ", ", 0);
            ASSERT_EQ(QSLCount(papszTok), 4);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(QOXAtof(papszTok[i]), QOXAtof(papszExp[i]), 1e-9) << i;
            QSLDestroy(papszTok);
            QSLDestroy(papszExp);
        }
        VOXADestroyGenImgProjTransformer(p);
    }

    // A projected reference on both sides: no step at all.
    const double adfUTM[6] = {400000, 100, 0, 5000000, 0, -100};
    auto poUTM = MakeRaster(10, 10, adfUTM, "EPSG:32631");
    void *p = Create(poUTM.get(), poUTM.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Info(p)->pReprojectArg, nullptr);
    VOXADestroyGenImgProjTransformer(p);

    // Approximation options wrap the step.
    p = Create(poUTM.get(), nullptr,
               {"DST_SRS=EPSG:4326", "REPROJECTION_APPROX_ERROR_IN_SRC_SRS_UNIT=1",
                "REPROJECTION_APPROX_ERROR_IN_DST_SRS_UNIT=0.001"});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(Info(p)->pReproject, VOXAApproxTransform);
    auto *psApprox = static_cast<VOXAApproxTransformInfo *>(Info(p)->pReprojectArg);
    EXPECT_EQ(psApprox->dfMaxErrorForward, 0.001);
    EXPECT_EQ(psApprox->dfMaxErrorReverse, 1.0);
    EXPECT_TRUE(psApprox->bOwnSubtransformer);
    // Through an approximator the longitude/latitude question has no answer.
    double x = 3, y = 45;
    EXPECT_FALSE(VOXAGenImgProjTransformerLonLatToDest(p, &x, &y));
    VOXADestroyGenImgProjTransformer(p);
}

TEST(GenImgProjTransformer, WKTFormTakesTheReferences)
{
    const double adfGT[6] = {400000, 100, 0, 5000000, 0, -100};
    auto poSrc = MakeRaster(10, 10, adfGT, "EPSG:32631");
    ZEKSpatialReference oGeo;
    oGeo.importFromEPSG(4326);
    char *pszWKT = nullptr;
    oGeo.exportToWkt(&pszWKT);
    void *p = VOXACreateGenImgProjTransformer(VOXADataset::ToHandle(poSrc.get()),
                                              nullptr, nullptr, pszWKT, TRUE, 0.0, 0);
    VUQFree(pszWKT);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(Info(p)->pReprojectArg, nullptr);
    double x = 0, y = 0;
    int ok = 0;
    EXPECT_TRUE(VOXAGenImgProjTransform(p, FALSE, 1, &x, &y, nullptr, &ok));
    EXPECT_NEAR(x, 1.7, 0.1);  // longitude first
    EXPECT_NEAR(y, 45.1, 0.1);
    VOXADestroyGenImgProjTransformer(p);
}

TEST(GenImgProjTransformer, InfiniteInputFailsWithoutChange)
{
    const double adfSrc[6] = {100, 10, 0, 500, 0, -10};
    const double adfDst[6] = {0, 5, 0, 1000, 0, -5};
    void *p = VOXACreateGenImgProjTransformer3(nullptr, adfSrc, nullptr, adfDst);
    ASSERT_NE(p, nullptr);
    const double INF = std::numeric_limits<double>::infinity();
    double x[3] = {1, INF, 2}, y[3] = {1, 3, INF}, z[3] = {0, 0, 0};
    int ok[3] = {0, 1, 1};
    EXPECT_TRUE(VOXAGenImgProjTransform(p, FALSE, 3, x, y, z, ok));
    EXPECT_EQ(ok[0], 1);
    EXPECT_EQ(ok[1], 0);
    EXPECT_EQ(ok[2], 0);
    EXPECT_EQ(x[0], 22.0);  // (110 - 0) / 5
    EXPECT_EQ(y[0], 102.0);  // (490 - 1000) / -5
    EXPECT_EQ(x[1], INF);
    EXPECT_EQ(y[1], 3.0);
    EXPECT_EQ(x[2], 2.0);
    VOXADestroyGenImgProjTransformer(p);
}

TEST(GenImgProjTransformer, XMLRoundTrip)
{
    const double adfSrc[6] = {400000, 30, 0.5, 5000000, 0.25, -30};
    const double adfDst[6] = {1.5, 0.001, 0, 45.5, 0, -0.001};
    ZEKSpatialReference oUTM, oGeo;
    oUTM.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oGeo.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oUTM.importFromEPSG(32631);
    oGeo.importFromEPSG(4326);

    // Without a reprojection step: exactly the four geotransform elements.
    void *p = VOXACreateGenImgProjTransformer3(nullptr, adfSrc, nullptr, adfDst);
    QOXXMLNode *psTree = VOXASerializeTransformer(nullptr, p);
    ASSERT_NE(psTree, nullptr);
    std::vector<std::string> aosNames;
    for (QOXXMLNode *ps = psTree->psFirstChild; ps; ps = ps->psNextSibling)
        aosNames.push_back(ps->pszValue);
    EXPECT_EQ(aosNames, (std::vector<std::string>{"SrcGeoTransform", "SrcInvGeoTransform",
                                                  "DstGeoTransform", "DstInvGeoTransform"}));
    EXPECT_STREQ(QOXGetXMLValue(psTree, "SrcGeoTransform", ""),
                 "400000,30,0.5,5000000,0.25,-30");
    QOXDestroyXMLNode(psTree);
    VOXADestroyGenImgProjTransformer(p);

    p = VOXACreateGenImgProjTransformer4(ZEKSpatialReference::ToHandle(&oUTM), adfSrc,
                                         ZEKSpatialReference::ToHandle(&oGeo), adfDst,
                                         nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(Info(p)->pReprojectArg, nullptr);
    psTree = VOXASerializeTransformer(nullptr, p);
    ASSERT_NE(QOXGetXMLNode(psTree, "ReprojectTransformer.ReprojectionTransformer"),
              nullptr);
    // Through text and back, as warp options files carry it.
    char *pszText = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    psTree = QOXParseXMLString(pszText);
    VUQFree(pszText);
    VOXATransformerFunc pfn = nullptr;
    void *pBack = nullptr;
    EXPECT_EQ(VOXADeserializeTransformer(psTree, &pfn, &pBack), QE_None);
    QOXDestroyXMLNode(psTree);
    ASSERT_NE(pBack, nullptr);

    double x1[2] = {10.5, 200}, y1[2] = {20.5, 3}, x2[2] = {10.5, 200}, y2[2] = {20.5, 3};
    int ok1[2], ok2[2];
    for (const int bDstToSrc : {FALSE, TRUE})
    {
        ASSERT_TRUE(VOXAGenImgProjTransform(p, bDstToSrc, 2, x1, y1, nullptr, ok1));
        ASSERT_TRUE(pfn(pBack, bDstToSrc, 2, x2, y2, nullptr, ok2));
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(x1[i], x2[i]);
            EXPECT_EQ(y1[i], y2[i]);
        }
    }
    // The round trip of both directions brings the points home.
    EXPECT_NEAR(x1[0], 10.5, 1e-6);
    EXPECT_NEAR(y1[1], 3.0, 1e-6);

    // A clone is a create-similar copy: an independent block.
    void *pClone = VOXACloneTransformer(pBack);
    ASSERT_NE(pClone, nullptr);
    EXPECT_NE(Info(pClone)->pReprojectArg, Info(pBack)->pReprojectArg);
    VOXADestroyTransformer(pBack);
    double x = 10.5, y = 20.5;
    int ok = 0;
    EXPECT_TRUE(VOXAUseTransformer(pClone, FALSE, 1, &x, &y, nullptr, &ok));
    EXPECT_TRUE(ok);
    VOXADestroyTransformer(pClone);
    VOXADestroyGenImgProjTransformer(p);
}

TEST(GenImgProjTransformer, ScaledCopies)
{
    struct Case
    {
        const char *pszName;
        double adfGT[6];
        double rx, ry;
        double adfExpected[6];
    };
    const Case aoCases[] = {
        {"north up", {100, 10, 0, 500, 0, -10}, 2, 4, {100, 20, 0, 500, 0, -40}},
        // ratio_y is not used for a rotated geotransform.
        {"rotated", {100, 10, 1, 500, 2, -10}, 2, 4, {100, 20, 2, 500, 4, -20}},
        {"ratio one", {100, 10, 1, 500, 2, -10}, 1, 1, {100, 10, 1, 500, 2, -10}},
    };
    for (const Case &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        void *p = VOXACreateGenImgProjTransformer3(nullptr, c.adfGT, nullptr, nullptr);
        void *pCopy = VOXACreateSimilarTransformer(p, c.rx, c.ry);
        ASSERT_NE(pCopy, nullptr);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Info(pCopy)->adfSrcGeoTransform[i], c.adfExpected[i]) << i;
        // The inverse follows.
        double x = 3, y = 4;
        int ok = 0;
        VOXAGenImgProjTransform(pCopy, FALSE, 1, &x, &y, nullptr, &ok);
        VOXAGenImgProjTransform(pCopy, TRUE, 1, &x, &y, nullptr, &ok);
        EXPECT_NEAR(x, 3, 1e-9);
        EXPECT_NEAR(y, 4, 1e-9);
        VOXADestroyTransformer(pCopy);
        VOXADestroyTransformer(p);
    }
    {
        Errors oErrors;
        EXPECT_EQ(VOXACreateSimilarGenImgProjTransformer(nullptr, 1, 1), nullptr);
        EXPECT_TRUE(oErrors.Has("Pointer 'hTransformArg' is NULL in "
                                "'VOXACreateSimilarGenImgProjTransformer'.\n",
                                QOXE_NullObject));
    }
}

TEST(GenImgProjTransformer, DestinationGeoTransformAndIntegerShift)
{
    const double adfSrc[6] = {100, 10, 0, 500, 0, -10};
    struct Case
    {
        double adfDst[6];
        bool bInteger;
    };
    const Case aoCases[] = {
        {{130, 10, 0, 470, 0, -10}, true},  // three pixels each way
        {{130.0001, 10, 0, 470, 0, -10}, false},  // 3.00001 pixels
        {{130, 20, 0, 470, 0, -10}, false},  // other pixel size
        {{100, 10, 0, 500, 0, -10}, true},
    };
    for (const Case &c : aoCases)
    {
        void *p = VOXACreateGenImgProjTransformer3(nullptr, adfSrc, nullptr, nullptr);
        VOXASetTransformerDstGeoTransform(p, c.adfDst);
        double adfGot[6] = {};
        VOXAGetTransformerDstGeoTransform(p, adfGot);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(adfGot[i], c.adfDst[i]);
        EXPECT_EQ(VOXATransformerIsIntegerTranslation(VOXAGenImgProjTransform, p) != 0,
                  c.bInteger);
        // The same through an approximator.
        void *pApprox = VOXACreateApproxTransformer(VOXAGenImgProjTransform, p, 0.125);
        EXPECT_EQ(VOXATransformerIsIntegerTranslation(VOXAApproxTransform, pApprox) != 0,
                  c.bInteger);
        double adfViaApprox[6] = {};
        VOXAGetTransformerDstGeoTransform(pApprox, adfViaApprox);
        EXPECT_EQ(adfViaApprox[0], c.adfDst[0]);
        VOXADestroyTransformer(pApprox);
        VOXADestroyTransformer(p);
    }

    // Other kinds: left untouched silently; foreign blocks reported.
    {
        transformtest::CountingTransformer oOther;
        double adf[6] = {9, 9, 9, 9, 9, 9};
        Errors oErrors;
        VOXAGetTransformerDstGeoTransform(&oOther, adf);
        EXPECT_EQ(adf[0], 9.0);
        EXPECT_EQ(oErrors.Failures(), 0u);
        int nForeign = 0;
        VOXAGetTransformerDstGeoTransform(&nForeign, adf);
        EXPECT_TRUE(oErrors.Has("Attempt to call VOXAGetTransformerDstGeoTransform "
                                "on a non-VTI2 transformer."));
        VOXAGetTransformerDstGeoTransform(nullptr, adf);
        EXPECT_TRUE(oErrors.Has("Pointer 'pTransformArg' is NULL in "
                                "'VOXAGetTransformerDstGeoTransform'.\n",
                                QOXE_NullObject));
        const double adfSingular[6] = {0, 1, 2, 0, 2, 4};
        void *p = VOXACreateGenImgProjTransformer3(nullptr, adfSrc, nullptr, nullptr);
        VOXASetGenImgProjTransformerDstGeoTransform(p, adfSingular);
        EXPECT_TRUE(oErrors.Has("Cannot invert geotransform"));
        EXPECT_EQ(Info(p)->adfDstGeoTransform[2], 2.0);  // stored anyway
        VOXADestroyTransformer(p);
    }
}

TEST(GenImgProjTransformer, LonLatToDestination)
{
    // Destination raster in UTM 31N; source in UTM 32N and in geographic
    // degrees: the point (3 E, 45 N) lands on the same destination pixel.
    const double adfDst[6] = {400000, 100, 0, 5100000, 0, -100};
    auto poDst = MakeRaster(2000, 2000, adfDst, "EPSG:32631");
    const double adfUTM32[6] = {0, 100, 0, 5100000, 0, -100};
    auto poSrcUTM = MakeRaster(100, 100, adfUTM32, "EPSG:32632");
    const double adfGeo[6] = {0, 0.01, 0, 46, 0, -0.01};
    auto poSrcGeo = MakeRaster(100, 100, adfGeo, "EPSG:4326");

    double xRef = 0, yRef = 0;
    for (VOXADataset *poSrc : {poSrcUTM.get(), poSrcGeo.get()})
    {
        void *p = Create(poSrc, poDst.get());
        ASSERT_NE(p, nullptr);
        double x = 3.0, y = 45.0;
        ASSERT_TRUE(VOXAGenImgProjTransformerLonLatToDest(p, &x, &y));
        EXPECT_NEAR(x, 1000.0, 1e-6);  // 500000 E
        if (poSrc == poSrcUTM.get())
        {
            xRef = x;
            yRef = y;
        }
        else
        {
            EXPECT_NEAR(x, xRef, 1e-6);
            EXPECT_NEAR(y, yRef, 1e-6);
        }
        void *pApprox = VOXACreateApproxTransformer(VOXAGenImgProjTransform, p, 0.125);
        double x2 = 3.0, y2 = 45.0;
        EXPECT_TRUE(VOXAApproxTransformerLonLatToDest(pApprox, &x2, &y2));
        EXPECT_EQ(x2, x);
        VOXADestroyTransformer(pApprox);
        VOXADestroyTransformer(p);
    }
    // Without a reprojection step there is no answer.
    void *p = Create(poDst.get(), poDst.get());
    double x = 3.0, y = 45.0;
    EXPECT_FALSE(VOXAGenImgProjTransformerLonLatToDest(p, &x, &y));
    VOXADestroyTransformer(p);
}

TEST(GenImgProjTransformer, RefreshFollowsTheInvertCheckSetting)
{
    const double adfGT[6] = {400000, 100, 0, 5100000, 0, -100};
    auto poSrc = MakeRaster(100, 100, adfGT, "EPSG:32631");
    void *p = Create(poSrc.get(), nullptr, {"DST_SRS=EPSG:4326"});
    ASSERT_NE(p, nullptr);
    void *pStep = Info(p)->pReprojectArg;
    const bool bSnapshot = Info(p)->bCheckWithInvertPROJ;
    VOXAGenImgProjTransformerRefresh(p);
    EXPECT_EQ(Info(p)->pReprojectArg, pStep);  // nothing changed
    {
        QOXConfigOptionSetter oSetter("CHECK_WITH_INVERT_PROJ",
                                      bSnapshot ? "NO" : "YES", false);
        void *pApprox = VOXACreateApproxTransformer(VOXAGenImgProjTransform, p, 0.125);
        VOXAApproxTransformerRefresh(pApprox);
        VOXADestroyTransformer(pApprox);
        EXPECT_NE(Info(p)->bCheckWithInvertPROJ, bSnapshot);
        ASSERT_NE(Info(p)->pReprojectArg, nullptr);
        double x = 50.5, y = 50.5;
        int ok = 0;
        EXPECT_TRUE(VOXAGenImgProjTransform(p, FALSE, 1, &x, &y, nullptr, &ok));
        EXPECT_TRUE(ok);
        EXPECT_NEAR(x, 1.7, 0.1);
    }
    VOXADestroyTransformer(p);
}

}  // namespace
