// The approximating transformer: which runs go straight to the base, how
// many exact points it spends, its threshold, its fallbacks, its error on
// real reprojection rows, and its XML form.
#include "transform_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

using transformtest::CountingTransformer;
using transformtest::Errors;
using transformtest::MakeRaster;

struct PointRun
{
    std::vector<double> x, y, z;
    std::vector<int> ok;
    explicit PointRun(int n, double dfY = 7.0, double dfStep = 1.0)
        : x(n), y(n, dfY), z(n, 0.0), ok(n, 0)
    {
        for (int i = 0; i < n; ++i)
            x[i] = i * dfStep;
    }
    int Size() const
    {
        return static_cast<int>(x.size());
    }
};

/* The exact result of the base for the same run. */
PointRun Exact(CountingTransformer &oBase, const PointRun &oIn, int bDstToSrc)
{
    PointRun o = oIn;
    CountingTransformer::Transform(&oBase, bDstToSrc, o.Size(), o.x.data(),
                                   o.y.data(), o.z.data(), o.ok.data());
    oBase.nCalls = oBase.nPoints = 0;
    return o;
}

TEST(ApproxTransformer, RunsThatGoStraightToTheBase)
{
    struct Case
    {
        const char *pszName;
        int n;
        double dfForward, dfReverse;
        std::function<void(PointRun &)> fnEdit;
    };
    const Case aoCases[] = {
        {"five points", 5, 0.5, 0.5, [](PointRun &) {}},
        {"y differs at the end", 20, 0.5, 0.5, [](PointRun &r) { r.y.back() += 1; }},
        {"y differs in the middle", 20, 0.5, 0.5, [](PointRun &r) { r.y[9] += 1; }},
        {"first and last x equal", 20, 0.5, 0.5, [](PointRun &r) { r.x.back() = r.x[0]; }},
        {"first and middle x equal", 20, 0.5, 0.5, [](PointRun &r) { r.x[9] = r.x[0]; }},
        {"both thresholds zero", 20, 0.0, 0.0, [](PointRun &) {}},
    };
    for (const Case &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        CountingTransformer oBase;
        void *pApprox = VOXACreateApproxTransformerEx(
            CountingTransformer::Transform, &oBase, c.dfForward, c.dfReverse);
        PointRun r(c.n);
        c.fnEdit(r);
        const PointRun oExpected = Exact(oBase, r, FALSE);
        EXPECT_TRUE(VOXAApproxTransform(pApprox, FALSE, r.Size(), r.x.data(),
                                        r.y.data(), r.z.data(), r.ok.data()));
        EXPECT_EQ(oBase.nCalls, 1);
        EXPECT_EQ(oBase.nPoints, c.n);
        EXPECT_EQ(r.x, oExpected.x);
        EXPECT_EQ(r.y, oExpected.y);
        VOXADestroyApproxTransformer(pApprox);
    }
}

TEST(ApproxTransformer, LinearBaseCostsThreePoints)
{
    for (int n : {6, 7, 100, 1001})
    {
        CountingTransformer oBase;
        void *pApprox = VOXACreateApproxTransformer(
            CountingTransformer::Transform, &oBase, 0.125);
        PointRun r(n, 3.0, 0.5);
        const PointRun oExpected = Exact(oBase, r, TRUE);
        EXPECT_TRUE(VOXAApproxTransform(pApprox, TRUE, n, r.x.data(), r.y.data(),
                                        r.z.data(), r.ok.data()));
        EXPECT_EQ(oBase.nPoints, 3) << n;
        for (int i = 0; i < n; ++i)
        {
            EXPECT_NEAR(r.x[i], oExpected.x[i], 1e-12) << i;
            EXPECT_NEAR(r.y[i], oExpected.y[i], 1e-12) << i;
            EXPECT_NEAR(r.z[i], 1.0, 1e-12) << i;  // z interpolated too
            EXPECT_EQ(r.ok[i], 1);
        }
        VOXADestroyApproxTransformer(pApprox);
    }
}

TEST(ApproxTransformer, ThresholdIsInclusiveAndPerDirection)
{
    // y' = 3y - 5 + k x^2 on x = 0 .. 10: the straight line through the
    // ends misses the middle (x = 5) by 25 k exactly.
    const double k = 0.0625;
    const double dfDeviation = 25 * k;
    struct Case
    {
        double dfForward;
        double dfReverse;
        int nBasePoints;
    };
    const Case aoCases[] = {
        {dfDeviation, 0.0, 3},  // interpolated
        // Split: the first half (5 points) is exact, the second (6 points)
        // deviates by 6 k at its middle and is interpolated.
        {std::nextafter(dfDeviation, 0.0), 100.0, 3 + 1 + 4},
        // Forward threshold 0 still approximates, splitting until the halves
        // are exact: every point is transformed once and only once.
        {0.0, 0.5, 11},
    };
    for (const Case &c : aoCases)
    {
        CountingTransformer oBase;
        oBase.k = k;
        void *pApprox = VOXACreateApproxTransformerEx(
            CountingTransformer::Transform, &oBase, c.dfForward, c.dfReverse);
        PointRun r(11, 0.0);
        const PointRun oExpected = Exact(oBase, r, FALSE);
        EXPECT_TRUE(VOXAApproxTransform(pApprox, FALSE, 11, r.x.data(),
                                        r.y.data(), r.z.data(), r.ok.data()));
        EXPECT_EQ(oBase.nPoints, c.nBasePoints);
        for (int i = 0; i < 11; ++i)
        {
            EXPECT_EQ(r.ok[i], 1);
            EXPECT_EQ(r.x[i], oExpected.x[i]);  // x is linear
            EXPECT_LE(std::fabs(r.y[i] - oExpected.y[i]), std::max(c.dfForward, 0.0))
                << i;
        }
        if (c.nBasePoints == 3)
        {
            EXPECT_DOUBLE_EQ(r.y[5], oExpected.y[0] +
                                         0.5 * (oExpected.y[10] - oExpected.y[0]));
        }
        VOXADestroyApproxTransformer(pApprox);
    }
}

TEST(ApproxTransformer, CurvedRunsSplitAndNeverRepeatAPoint)
{
    CountingTransformer oBase;
    oBase.k = 1e-3;
    void *pApprox = VOXACreateApproxTransformer(CountingTransformer::Transform,
                                                &oBase, 0.01);
    PointRun r(1000, 2.0);
    const PointRun oExpected = Exact(oBase, r, FALSE);
    EXPECT_TRUE(VOXAApproxTransform(pApprox, FALSE, r.Size(), r.x.data(),
                                    r.y.data(), r.z.data(), r.ok.data()));
    EXPECT_LT(oBase.nPoints, 1000);
    EXPECT_GT(oBase.nPoints, 3);
    double dfMaxErr = 0;
    for (int i = 0; i < r.Size(); ++i)
    {
        EXPECT_EQ(r.ok[i], 1);
        dfMaxErr = std::max(dfMaxErr, std::fabs(r.x[i] - oExpected.x[i]) +
                                          std::fabs(r.y[i] - oExpected.y[i]));
    }
    EXPECT_LE(dfMaxErr, 0.01);
    VOXADestroyApproxTransformer(pApprox);
}

TEST(ApproxTransformer, FailedProbeSendsEverythingToTheBase)
{
    CountingTransformer oBase;
    oBase.adfFailX = {5.0};  // the middle of the run
    void *pApprox = VOXACreateApproxTransformer(CountingTransformer::Transform,
                                                &oBase, 0.5);
    PointRun r(11);
    EXPECT_TRUE(VOXAApproxTransform(pApprox, FALSE, 11, r.x.data(), r.y.data(),
                                    r.z.data(), r.ok.data()));
    EXPECT_EQ(oBase.nPoints, 3 + 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(r.ok[i], i == 5 ? 0 : 1) << i;

    // A base whose whole call fails: the result is the base's.
    oBase.adfFailX.clear();
    oBase.bFailCall = true;
    PointRun r2(11);
    EXPECT_FALSE(VOXAApproxTransform(pApprox, FALSE, 11, r2.x.data(),
                                     r2.y.data(), r2.z.data(), r2.ok.data()));
    VOXADestroyApproxTransformer(pApprox);
}

/* Whole rows of a real warp (UTM raster to a geographic raster, pixel to
 * pixel) stay within the threshold of the exact transformer. */
TEST(ApproxTransformer, ReprojectionRowsStayWithinThreshold)
{
    const double adfSrcGT[6] = {200000, 500, 0, 7000000, 0, -500};
    auto poSrc = MakeRaster(2000, 2000, adfSrcGT, "EPSG:32633");
    const double adfDstGT[6] = {8.0, 0.01, 0, 64.0, 0, -0.01};
    auto poDst = MakeRaster(1500, 1000, adfDstGT, "EPSG:4326");
    void *pExact = VOXACreateGenImgProjTransformer2(
        VOXADataset::ToHandle(poSrc.get()), VOXADataset::ToHandle(poDst.get()),
        nullptr);
    ASSERT_NE(pExact, nullptr);
    for (const double dfThreshold : {0.125, 0.5, 2.0})
    {
        void *pApprox =
            VOXACreateApproxTransformer(VOXAGenImgProjTransform, pExact, dfThreshold);
        for (const int bDstToSrc : {TRUE, FALSE})
        {
            for (int iRow = 0; iRow < 1000; iRow += 97)
            {
                PointRun a(1501, iRow + 0.5);
                for (int i = 0; i < a.Size(); ++i)
                    a.x[i] = i + 0.5;
                PointRun e = a;
                ASSERT_TRUE(VOXAApproxTransform(pApprox, bDstToSrc, a.Size(),
                                                a.x.data(), a.y.data(),
                                                a.z.data(), a.ok.data()));
                ASSERT_TRUE(VOXAGenImgProjTransform(pExact, bDstToSrc, e.Size(),
                                                    e.x.data(), e.y.data(),
                                                    e.z.data(), e.ok.data()));
                for (int i = 0; i < a.Size(); ++i)
                {
                    ASSERT_TRUE(e.ok[i] && a.ok[i]);
                    ASSERT_LE(std::fabs(a.x[i] - e.x[i]) + std::fabs(a.y[i] - e.y[i]),
                              dfThreshold)
                        << "row " << iRow << " point " << i << " direction "
                        << bDstToSrc;
                }
            }
        }
        VOXADestroyApproxTransformer(pApprox);
    }
    VOXADestroyGenImgProjTransformer(pExact);
}

TEST(ApproxTransformer, XMLForms)
{
    const double adfGT[6] = {100, 2, 0, 200, 0, -2};
    struct Case
    {
        double dfForward, dfReverse;
        const char *pszMaxError, *pszForward, *pszReverse;
    };
    const Case aoCases[] = {
        {0.125, 0.125, "0.125", nullptr, nullptr},
        {0.125, 0.5, nullptr, "0.125", "0.5"},
    };
    for (const Case &c : aoCases)
    {
        void *pBase = VOXACreateGenImgProjTransformer3(nullptr, adfGT, nullptr, nullptr);
        void *pApprox = VOXACreateApproxTransformerEx(VOXAGenImgProjTransform, pBase,
                                                      c.dfForward, c.dfReverse);
        VOXAApproxTransformerOwnsSubtransformer(pApprox, TRUE);
        QOXXMLNode *psTree = VOXASerializeTransformer(VOXAApproxTransform, pApprox);
        ASSERT_NE(psTree, nullptr);
        EXPECT_STREQ(QOXGetXMLValue(psTree, "MaxError", nullptr), c.pszMaxError);
        EXPECT_STREQ(QOXGetXMLValue(psTree, "MaxErrorForward", nullptr), c.pszForward);
        EXPECT_STREQ(QOXGetXMLValue(psTree, "MaxErrorReverse", nullptr), c.pszReverse);
        ASSERT_NE(QOXGetXMLNode(psTree, "BaseTransformer.GenImgProjTransformer"), nullptr);

        VOXATransformerFunc pfn = nullptr;
        void *pBack = nullptr;
        EXPECT_EQ(VOXADeserializeTransformer(psTree, &pfn, &pBack), QE_None);
        QOXDestroyXMLNode(psTree);
        ASSERT_NE(pBack, nullptr);
        EXPECT_EQ(pfn, VOXAApproxTransform);
        auto *psBack = static_cast<VOXAApproxTransformInfo *>(pBack);
        EXPECT_EQ(psBack->dfMaxErrorForward, c.dfForward);
        EXPECT_EQ(psBack->dfMaxErrorReverse, c.dfReverse);
        EXPECT_TRUE(psBack->bOwnSubtransformer);
        EXPECT_EQ(psBack->pfnBaseTransformer, VOXAGenImgProjTransform);
        double x = 1, y = 1;
        int bOK = 0;
        EXPECT_TRUE(pfn(pBack, FALSE, 1, &x, &y, nullptr, &bOK));
        EXPECT_EQ(x, 102.0);
        EXPECT_EQ(y, 198.0);
        VOXADestroyTransformer(pBack);
        VOXADestroyTransformer(pApprox);
    }

    // No error child: 0.25 both ways. No base: refused.
    QOXXMLNode *psTree = QOXParseXMLString(
        "<ApproxTransformer><BaseTransformer><GenImgProjTransformer/>"
        "</BaseTransformer></ApproxTransformer>");
    VOXATransformerFunc pfn = nullptr;
    void *pBack = nullptr;
    EXPECT_EQ(VOXADeserializeTransformer(psTree, &pfn, &pBack), QE_None);
    QOXDestroyXMLNode(psTree);
    ASSERT_NE(pBack, nullptr);
    EXPECT_EQ(static_cast<VOXAApproxTransformInfo *>(pBack)->dfMaxErrorForward, 0.25);
    EXPECT_EQ(static_cast<VOXAApproxTransformInfo *>(pBack)->dfMaxErrorReverse, 0.25);
    VOXADestroyTransformer(pBack);

    Errors oErrors;
    psTree = QOXParseXMLString("<ApproxTransformer><MaxError>1</MaxError></ApproxTransformer>");
    EXPECT_EQ(VOXADeserializeTransformer(psTree, &pfn, &pBack), QE_Failure);
    EXPECT_EQ(pBack, nullptr);
    EXPECT_TRUE(oErrors.Has("Cannot get base transform for approx transformer."));
    QOXDestroyXMLNode(psTree);
}

TEST(ApproxTransformer, ScaledCopyOwnsAScaledBase)
{
    const double adfGT[6] = {100, 2, 0, 200, 0, -2};
    void *pBase = VOXACreateGenImgProjTransformer3(nullptr, adfGT, nullptr, nullptr);
    void *pApprox = VOXACreateApproxTransformer(VOXAGenImgProjTransform, pBase, 0.125);
    // The original does not own its base; the copy owns its own.
    void *pCopy = VOXACreateSimilarTransformer(pApprox, 2, 2);
    ASSERT_NE(pCopy, nullptr);
    auto *psCopy = static_cast<VOXAApproxTransformInfo *>(pCopy);
    EXPECT_TRUE(psCopy->bOwnSubtransformer);
    EXPECT_NE(psCopy->pBaseCBData, pBase);
    double x = 1, y = 1;
    int bOK = 0;
    VOXAUseTransformer(pCopy, FALSE, 1, &x, &y, nullptr, &bOK);
    EXPECT_EQ(x, 104.0);
    EXPECT_EQ(y, 196.0);
    VOXADestroyTransformer(pCopy);
    VOXADestroyTransformer(pApprox);
    VOXADestroyTransformer(pBase);

    // A base without a scaled copy makes the copy fail.
    CountingTransformer oBase;
    pApprox = VOXACreateApproxTransformer(CountingTransformer::Transform, &oBase, 1);
    Errors oErrors;
    EXPECT_EQ(VOXACloneTransformer(pApprox), nullptr);
    VOXADestroyTransformer(pApprox);
}

}  // namespace
