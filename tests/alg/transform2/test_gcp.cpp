// GCP polynomials: least-squares fits against numpy, order selection and
// fit failures, refinement, reference counting, XML.
#include "transform2_support.h"

#include <array>
#include <cmath>

using namespace transform2test;

namespace
{

/* GCPs of a smooth warp with a little noise, so that least squares has
 * residuals to minimise. */
void MakeWarpGCPs(GCPList &oGCPs, int nCount, unsigned nSeed)
{
    Sequence oSeq(nSeed);
    for (int i = 0; i < nCount; ++i)
    {
        const double p = oSeq.Next() * 1000;
        const double l = oSeq.Next() * 800;
        const double x = 500000 + 30 * p + 2 * l + 0.002 * p * l +
                         1e-6 * p * p * p + (oSeq.Next() - 0.5) * 5;
        const double y = 4000000 - 30 * l + 3 * p - 0.001 * p * p +
                         2e-6 * l * l * p + (oSeq.Next() - 0.5) * 5;
        oGCPs.Add(p, l, x, y);
    }
}

std::string LstsqScript(const GCPList &oGCPs, int nOrder,
                        const std::vector<std::pair<double, double>> &aoPix,
                        const std::vector<std::pair<double, double>> &aoGeo)
{
    std::string os = "import numpy as np\n";
    os += "G = np.array(" + oGCPs.ToPython() + ")\n";
    os += std::string("m = ") + std::to_string((nOrder + 1) * (nOrder + 2) / 2) +
          "\n";
    os +=
        "def terms(u, v):\n"
        "    return [1, u, v, u*u, u*v, v*v, u**3, u*u*v, u*v*v, v**3][:m]\n"
        "def fit(src, dst):\n"
        "    mean = src.mean(axis=0)\n"
        "    A = np.array([terms(*(s - mean)) for s in src])\n"
        "    c, *_ = np.linalg.lstsq(A, dst, rcond=None)\n"
        "    return lambda u, v: np.array(terms(u - mean[0], v - mean[1])) @ c\n"
        "fwd = fit(G[:, 0:2], G[:, 2:4])\n"
        "inv = fit(G[:, 2:4], G[:, 0:2])\n";
    os += "for (u, v) in [";
    for (const auto &o : aoPix)
        os += QOXSPrintf("(%.17g,%.17g),", o.first, o.second);
    os += "]:\n    print('%.17g %.17g' % tuple(fwd(u, v)))\n";
    os += "for (u, v) in [";
    for (const auto &o : aoGeo)
        os += QOXSPrintf("(%.17g,%.17g),", o.first, o.second);
    os += "]:\n    print('%.17g %.17g' % tuple(inv(u, v)))\n";
    return os;
}

}  // namespace

TEST(GCPTransformer, FitsAsNumpyLeastSquaresForEachOrder)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    GCPList oGCPs;
    MakeWarpGCPs(oGCPs, 40, 7);
    const std::vector<std::pair<double, double>> aoPix = {
        {0, 0}, {500, 400}, {999, 10}, {123.25, 777.5}};
    const std::vector<std::pair<double, double>> aoGeo = {
        {510000, 3990000}, {520000, 3985000}, {530000, 3980000}};
    for (int nOrder = 1; nOrder <= 3; ++nOrder)
    {
        SCOPED_TRACE(nOrder);
        const std::vector<double> adfExpected =
            RunOracle(LstsqScript(oGCPs, nOrder, aoPix, aoGeo));
        ASSERT_EQ(adfExpected.size(), 2 * (aoPix.size() + aoGeo.size()));
        TransformerHolder poT(VOXACreateGCPTransformer(
            oGCPs.Count(), oGCPs.Get(), nOrder, FALSE));
        ASSERT_TRUE(poT);
        size_t k = 0;
        for (int bInverse = 0; bInverse < 2; ++bInverse)
        {
            for (const auto &o : bInverse ? aoGeo : aoPix)
            {
                double x = o.first, y = o.second, z = 0;
                int bOK = FALSE;
                ASSERT_TRUE(VOXAGCPTransform(poT.get(), bInverse, 1, &x, &y,
                                             &z, &bOK));
                EXPECT_TRUE(bOK);
                // Normal equations lose a few digits against numpy's SVD.
                const double dfTol = bInverse ? 1e-4 : 1e-3;
                EXPECT_NEAR(x, adfExpected[k], dfTol) << k;
                EXPECT_NEAR(y, adfExpected[k + 1], dfTol) << k;
                k += 2;
            }
        }
    }
}

TEST(GCPTransformer, OrderChoiceAndFitFailures)
{
    struct Case
    {
        const char *pszName;
        std::vector<std::array<double, 4>> aoGCPs;
        int nOrder;
        const char *pszError;  // null: success
    };
    const std::vector<std::array<double, 4>> aoThree = {
        {0, 0, 100, 200}, {10, 0, 110, 200}, {0, 10, 100, 190}};
    std::vector<std::array<double, 4>> aoFive = aoThree;
    aoFive.push_back({10, 10, 110, 190});
    aoFive.push_back({5, 3, 105, 197});
    const std::vector<Case> aoCases = {
        {"three GCPs, automatic order", aoThree, 0, nullptr},
        {"five GCPs, order 2", aoFive, 2,
         "Failed to compute GCP transform: Not enough points available"},
        {"collinear", {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}}, 1,
         "Failed to compute GCP transform: Transform is not solvable"},
        {"order 4", aoFive, 4,
         "Failed to compute GCP transform: Parameter error"},
        {"no GCPs", {}, 1,
         "Failed to compute GCP transform: Not enough points available"},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        GCPList oGCPs;
        for (const auto &a : oCase.aoGCPs)
            oGCPs.Add(a[0], a[1], a[2], a[3]);
        ReportCatcher oCatcher(DebugReports::Drop);
        TransformerHolder poT(VOXACreateGCPTransformer(
            oGCPs.Count(), oGCPs.Get(), oCase.nOrder, FALSE));
        if (oCase.pszError == nullptr)
        {
            ASSERT_TRUE(poT);
            double x = 5, y = 5, z = 0;
            int bOK = FALSE;
            VOXAGCPTransform(poT.get(), FALSE, 1, &x, &y, &z, &bOK);
            EXPECT_NEAR(x, 105, 1e-9);
            EXPECT_NEAR(y, 195, 1e-9);
        }
        else
        {
            EXPECT_FALSE(poT);
            EXPECT_TRUE(HasMessage(oCatcher, oCase.pszError));
        }
    }

    // Six GCPs choose order 2: a quadratic warp is then reproduced exactly.
    GCPList oSix;
    const double adf[6][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 2}, {3, 7}};
    for (const auto &a : adf)
        oSix.Add(a[0], a[1], a[0] * a[0], a[1] + a[0] * a[1]);
    TransformerHolder poT(
        VOXACreateGCPTransformer(oSix.Count(), oSix.Get(), 0, FALSE));
    ASSERT_TRUE(poT);
    QOXXMLNode *psTree = VOXASerializeTransformer(VOXAGCPTransform, poT.get());
    EXPECT_STREQ(QOXGetXMLValue(psTree, "Order", ""), "2");
    QOXDestroyXMLNode(psTree);
    double x = 7, y = 4, z = 0;
    int bOK = FALSE;
    VOXAGCPTransform(poT.get(), FALSE, 1, &x, &y, &z, &bOK);
    EXPECT_NEAR(x, 49, 1e-9);
    EXPECT_NEAR(y, 32, 1e-9);
}

TEST(GCPTransformer, RefinementDropsTheWorstOutlierFirst)
{
    // An affine grid with one GCP 5 units off: it goes, the rest stay.
    GCPList oGCPs;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            oGCPs.Add(i * 10, j * 10, 1000 + i * 10, 2000 - j * 10);
    oGCPs[4].dfGCPX += 5;
    TransformerHolder poT(VOXACreateGCPRefineTransformer(
        oGCPs.Count(), oGCPs.Get(), 1, FALSE, 1.0, -1));
    ASSERT_TRUE(poT);
    QOXXMLNode *psTree = VOXASerializeTransformer(VOXAGCPTransform, poT.get());
    EXPECT_STREQ(QOXGetXMLValue(psTree, "Refine", ""), "1");
    EXPECT_STREQ(QOXGetXMLValue(psTree, "MinimumGcps", ""), "4");
    int nKept = 0;
    for (QOXXMLNode *ps = QOXGetXMLNode(psTree, "GCPList")->psFirstChild;
         ps != nullptr; ps = ps->psNextSibling)
        nKept += ps->eNodeType == QXT_Element ? 1 : 0;
    EXPECT_EQ(nKept, 8);
    QOXDestroyXMLNode(psTree);
    double x = 10, y = 10, z = 0;
    int bOK = FALSE;
    VOXAGCPTransform(poT.get(), FALSE, 1, &x, &y, &z, &bOK);
    EXPECT_NEAR(x, 1010, 1e-9);
    EXPECT_NEAR(y, 1990, 1e-9);
}

TEST(GCPTransformer, RefinementRemovesTheFirstOfEqualOutliers)
{
    // Two outliers placed symmetrically have the same residual (exactly 6:
    // the fit is X = 8 + (pixel - 5)); only one may go (minimum 5), and it
    // is the first.
    GCPList oGCPs;
    oGCPs.Add(0, 0, 0, 0);
    oGCPs.Add(10, 0, 10, 0);
    oGCPs.Add(0, 10, 0, 10);
    oGCPs.Add(10, 10, 10, 10);
    oGCPs.Add(0, 5, 9, 5);
    oGCPs.Add(10, 5, 19, 5);
    for (int i = 0; i < oGCPs.Count(); ++i)
    {
        QOXFree(oGCPs[i].pszId);
        oGCPs[i].pszId = QOXStrdup(QOXSPrintf("%d", i + 1));
    }
    TransformerHolder poT(VOXACreateGCPRefineTransformer(
        oGCPs.Count(), oGCPs.Get(), 1, FALSE, 0.5, 5));
    ASSERT_TRUE(poT);
    QOXXMLNode *psTree = VOXASerializeTransformer(VOXAGCPTransform, poT.get());
    std::string osIds;
    for (QOXXMLNode *ps = QOXGetXMLNode(psTree, "GCPList")->psFirstChild;
         ps != nullptr; ps = ps->psNextSibling)
        if (ps->eNodeType == QXT_Element)
            osIds += std::string(QOXGetXMLValue(ps, "Id", "")) + ",";
    QOXDestroyXMLNode(psTree);
    EXPECT_EQ(osIds, "1,2,3,4,6,");
}

TEST(GCPTransformer, SharedBlocksReversedAndInfinity)
{
    GCPList oGCPs;
    oGCPs.Add(0, 0, 100, 200);
    oGCPs.Add(10, 0, 120, 200);
    oGCPs.Add(0, 10, 100, 170);
    void *pT = VOXACreateGCPTransformer(oGCPs.Count(), oGCPs.Get(), 1, FALSE);
    ASSERT_NE(pT, nullptr);
    // Ratios 1: the same block, counted; destroying twice frees it once.
    void *pSame = VOXACloneTransformer(pT);
    EXPECT_EQ(pSame, pT);
    VOXADestroyTransformer(pSame);
    // Ratio 2: pixel/line coordinates halve.
    TransformerHolder poHalf(VOXACreateSimilarTransformer(pT, 2, 2));
    ASSERT_TRUE(poHalf);
    double x = 5, y = 5, z = 0;
    int bOK = FALSE;
    VOXAGCPTransform(poHalf.get(), FALSE, 1, &x, &y, &z, &bOK);
    EXPECT_NEAR(x, 120, 1e-9);
    EXPECT_NEAR(y, 170, 1e-9);

    double ax[2] = {5, 1}, ay[2] = {HUGE_VAL, 1}, az[2] = {0, 0};
    int anOK[2] = {TRUE, FALSE};
    VOXAGCPTransform(pT, FALSE, 2, ax, ay, az, anOK);
    EXPECT_FALSE(anOK[0]);
    EXPECT_EQ(ax[0], 5);
    EXPECT_EQ(ay[0], HUGE_VAL);
    EXPECT_TRUE(anOK[1]);
    VOXADestroyTransformer(pT);

    // Reversed: forward maps georeferenced coordinates to pixel/line.
    TransformerHolder poRev(
        VOXACreateGCPTransformer(oGCPs.Count(), oGCPs.Get(), 1, TRUE));
    x = 110;
    y = 185;
    VOXAGCPTransform(poRev.get(), FALSE, 1, &x, &y, &z, &bOK);
    EXPECT_NEAR(x, 5, 1e-9);
    EXPECT_NEAR(y, 5, 1e-9);
}

TEST(GCPTransformer, XMLRoundTrip)
{
    GCPList oGCPs;
    MakeWarpGCPs(oGCPs, 12, 3);
    for (int bRefine = 0; bRefine < 2; ++bRefine)
    {
        TransformerHolder poT(
            bRefine ? VOXACreateGCPRefineTransformer(
                          oGCPs.Count(), oGCPs.Get(), 2, TRUE, 1000.0, -1)
                    : VOXACreateGCPTransformer(oGCPs.Count(), oGCPs.Get(), 2,
                                               TRUE));
        ASSERT_TRUE(poT);
        std::string osXML;
        TransformerHolder poBack(
            RoundTrip(VOXAGCPTransform, poT.get(), &osXML));
        ASSERT_TRUE(poBack) << osXML;
        EXPECT_NE(osXML.find("<Reversed>1</Reversed>"), std::string::npos);
        double ax[2] = {510000, 510000}, ay[2] = {3990000, 3990000},
               az[2] = {0, 0};
        int anOK[2];
        VOXAGCPTransform(poT.get(), FALSE, 1, ax, ay, az, anOK);
        VOXAGCPTransform(poBack.get(), FALSE, 1, ax + 1, ay + 1, az, anOK);
        // GCP positions travel with limited digits.
        EXPECT_NEAR(ax[0], ax[1], 1e-4);
        EXPECT_NEAR(ay[0], ay[1], 1e-4);
    }
}
