// Thin-plate splines: exact at the GCPs, scipy's thin-plate RBF elsewhere,
// degenerate and one-dimensional sets, duplicates, threads, XML.
#include "thinplatespline.h"

#include "transform2_support.h"

#include <cmath>

using namespace transform2test;

namespace
{

void MakeScatter(GCPList &oGCPs, int nCount, unsigned nSeed)
{
    Sequence oSeq(nSeed);
    for (int i = 0; i < nCount; ++i)
    {
        const double p = oSeq.Next() * 2000;
        const double l = oSeq.Next() * 1500;
        oGCPs.Add(p, l, 300000 + 10 * p + 40 * std::sin(l / 200),
                  5000000 - 10 * l + 30 * std::cos(p / 300));
    }
}

}  // namespace

TEST(TPSTransformer, ExactAtGCPsAndAgreesWithScipyElsewhere)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy scipy.interpolate");
    GCPList oGCPs;
    MakeScatter(oGCPs, 30, 11);
    TransformerHolder poT(
        VOXACreateTPSTransformer(oGCPs.Count(), oGCPs.Get(), FALSE));
    ASSERT_TRUE(poT);

    for (int i = 0; i < oGCPs.Count(); ++i)
    {
        double x = oGCPs[i].dfGCPPixel, y = oGCPs[i].dfGCPLine, z = 0;
        int bOK = FALSE;
        VOXATPSTransform(poT.get(), FALSE, 1, &x, &y, &z, &bOK);
        EXPECT_NEAR(x, oGCPs[i].dfGCPX, 1e-5);
        EXPECT_NEAR(y, oGCPs[i].dfGCPY, 1e-5);
        x = oGCPs[i].dfGCPX;
        y = oGCPs[i].dfGCPY;
        VOXATPSTransform(poT.get(), TRUE, 1, &x, &y, &z, &bOK);
        EXPECT_NEAR(x, oGCPs[i].dfGCPPixel, 1e-6);
        EXPECT_NEAR(y, oGCPs[i].dfGCPLine, 1e-6);
    }

    const std::vector<std::pair<double, double>> aoPix = {
        {100, 100}, {1000, 750}, {1999, 20}, {433.5, 1201.25}};
    const std::vector<std::pair<double, double>> aoGeo = {
        {305000, 4995000}, {312000, 4990000}};
    std::string osScript =
        "import numpy as np\n"
        "from scipy.interpolate import RBFInterpolator\n"
        "G = np.array(" + oGCPs.ToPython() + ")\n"
        "fwd = RBFInterpolator(G[:, 0:2], G[:, 2:4], "
        "kernel='thin_plate_spline')\n"
        "inv = RBFInterpolator(G[:, 2:4], G[:, 0:2], "
        "kernel='thin_plate_spline')\n";
    osScript += "for r in fwd(np.array([";
    for (const auto &o : aoPix)
        osScript += QOXSPrintf("[%.17g,%.17g],", o.first, o.second);
    osScript += "])):\n    print('%.17g %.17g' % tuple(r))\n";
    osScript += "for r in inv(np.array([";
    for (const auto &o : aoGeo)
        osScript += QOXSPrintf("[%.17g,%.17g],", o.first, o.second);
    osScript += "])):\n    print('%.17g %.17g' % tuple(r))\n";
    const std::vector<double> adfExpected = RunOracle(osScript);
    ASSERT_EQ(adfExpected.size(), 2 * (aoPix.size() + aoGeo.size()));
    size_t k = 0;
    for (int bInverse = 0; bInverse < 2; ++bInverse)
    {
        for (const auto &o : bInverse ? aoGeo : aoPix)
        {
            double x = o.first, y = o.second, z = 0;
            int bOK = FALSE;
            VOXATPSTransform(poT.get(), bInverse, 1, &x, &y, &z, &bOK);
            EXPECT_TRUE(bOK);
            EXPECT_NEAR(x, adfExpected[k], 1e-5) << k;
            EXPECT_NEAR(y, adfExpected[k + 1], 1e-5) << k;
            k += 2;
        }
    }
}

TEST(TPSTransformer, DegenerateDuplicateAndOneDimensionalSets)
{
    {
        // Three GCPs on one vertical line.
        ReportCatcher oCatcher(DebugReports::Drop);
        GCPList oGCPs;
        oGCPs.Add(5, 0, 0, 0);
        oGCPs.Add(5, 1, 1, 1);
        oGCPs.Add(5, 2, 2, 5);
        EXPECT_EQ(VOXACreateTPSTransformer(oGCPs.Count(), oGCPs.Get(), FALSE),
                  nullptr);
        EXPECT_TRUE(
            HasMessage(oCatcher, "Degenerate system. Computation aborted."));
    }
    {
        // An exact duplicate is skipped without a word; the same pixel/line
        // with other X/Y is named with both 1-based numbers.
        ReportCatcher oCatcher(DebugReports::Drop);
        GCPList oGCPs;
        oGCPs.Add(0, 0, 10, 20);
        oGCPs.Add(10, 0, 30, 20);
        oGCPs.Add(0, 0, 10, 20);
        oGCPs.Add(0, 10, 10, 45);
        oGCPs.Add(7, 9, 27, 42);
        TransformerHolder poT(
            VOXACreateTPSTransformer(oGCPs.Count(), oGCPs.Get(), FALSE));
        EXPECT_TRUE(poT);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        oGCPs.Add(10, 0, 31, 21);
        VOXADestroyTransformer(
            VOXACreateTPSTransformer(oGCPs.Count(), oGCPs.Get(), FALSE));
        EXPECT_TRUE(HasMessage(
            oCatcher,
            "GCP 6 and 2 have same (pixel,line)=(10.000000,0.000000), but "
            "different (X,Y): (31.000000,21.000000) vs (30.000000,20.000000)",
            QE_Warning))
            << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg[0]);
    }
    {
        // Nearly collinear points interpolate along the fitted line.
        VOXAThinPlateSpline oSpline(2);
        for (int i = 0; i < 10; ++i)
        {
            const double adfVals[2] = {i * 2.0, 100.0 - i};
            oSpline.AddPoint(i, i * 0.5 + (i % 2) * 1e-3, adfVals);
        }
        EXPECT_EQ(oSpline.Solve(), VIZ_GEOREF_SPLINE_ONE_DIMENSIONAL);
        double adfOut[2];
        EXPECT_EQ(oSpline.GetPoint(4.5, 2.25, adfOut), 1);
        EXPECT_NEAR(adfOut[0], 9.0, 1e-2);
        EXPECT_NEAR(adfOut[1], 95.5, 1e-2);
        // Added after the solve: no interpolation.
        ReportCatcher oCatcher(DebugReports::Drop);
        const double adfVals[2] = {0, 0};
        oSpline.AddPoint(20, 3, adfVals);
        EXPECT_EQ(oSpline.GetPoint(1, 1, adfOut), 0);
        EXPECT_EQ(adfOut[0], 0.0);
    }
}

TEST(TPSTransformer, ThreadsSharingAndXML)
{
    GCPList oGCPs;
    MakeScatter(oGCPs, 101, 5);
    char **papszOptions = QSLSetNameValue(nullptr, "NUM_THREADS", "2");
    TransformerHolder poThreaded(VOXACreateTPSTransformerEx(
        oGCPs.Count(), oGCPs.Get(), FALSE, papszOptions));
    QSLDestroy(papszOptions);
    TransformerHolder poSingle(
        VOXACreateTPSTransformer(oGCPs.Count(), oGCPs.Get(), FALSE));
    ASSERT_TRUE(poThreaded);
    ASSERT_TRUE(poSingle);
    double ax[2] = {321, 321}, ay[2] = {654, 654}, az[2] = {0, 0};
    int anOK[2];
    VOXATPSTransform(poThreaded.get(), FALSE, 1, ax, ay, az, anOK);
    VOXATPSTransform(poSingle.get(), FALSE, 1, ax + 1, ay + 1, az, anOK);
    EXPECT_EQ(ax[0], ax[1]);
    EXPECT_EQ(ay[0], ay[1]);

    void *pSame = VOXACreateSimilarTransformer(poSingle.get(), 1, 1);
    EXPECT_EQ(pSame, poSingle.get());
    VOXADestroyTransformer(pSame);

    std::string osXML;
    TransformerHolder poBack(RoundTrip(VOXATPSTransform, poSingle.get(), &osXML));
    ASSERT_TRUE(poBack) << osXML;
    EXPECT_NE(osXML.find("<Reversed>0</Reversed>"), std::string::npos);
    double x = 321, y = 654, z = 0;
    int bOK;
    VOXATPSTransform(poBack.get(), FALSE, 1, &x, &y, &z, &bOK);
    // The GCP list keeps a limited number of digits.
    EXPECT_NEAR(x, ax[1], 1e-2);
    EXPECT_NEAR(y, ay[1], 1e-2);

    // Half-resolution copy: the same ground position at half the pixel.
    TransformerHolder poHalf(
        VOXACreateSimilarTransformer(poSingle.get(), 2, 2));
    ASSERT_TRUE(poHalf);
    x = 321 / 2.0;
    y = 654 / 2.0;
    VOXATPSTransform(poHalf.get(), FALSE, 1, &x, &y, &z, &bOK);
    // The spline does not depend on the scale of its inputs, but the
    // system's conditioning does.
    EXPECT_NEAR(x, ax[1], 1e-3);
    EXPECT_NEAR(y, ay[1], 1e-3);
}

TEST(TPSTransformer, GeneralImageTransformerChoosesPolynomialOrSpline)
{
    GCPList oGCPs;
    MakeScatter(oGCPs, 12, 21);
    DatasetHolder poDS(MEMDataset::Create("", 2000, 1500, 1, VDT_Byte, nullptr));
    poDS->SetGCPs(oGCPs.Count(), oGCPs.Get(),
                  static_cast<const ZEKSpatialReference *>(nullptr));
    auto hDS = VOXADataset::ToHandle(poDS.get());

    struct Case
    {
        const char *pszMethod;
        const char *pszOrder;
        VOXATransformerFunc pfnExpected;  // null: creation fails
    };
    const Case aoCases[] = {
        {nullptr, nullptr, VOXAGCPTransform},
        {"GCP_POLYNOMIAL", "3", VOXAGCPTransform},
        {nullptr, "-1", VOXATPSTransform},
        {"GCP_TPS", nullptr, VOXATPSTransform},
        {"GCP_TPS", "2", nullptr},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(std::string(oCase.pszMethod ? oCase.pszMethod : "-") +
                     " " + (oCase.pszOrder ? oCase.pszOrder : "-"));
        char **papszOptions = nullptr;
        if (oCase.pszMethod)
            papszOptions = QSLSetNameValue(papszOptions, "METHOD",
                                           oCase.pszMethod);
        if (oCase.pszOrder)
            papszOptions = QSLSetNameValue(papszOptions, "MAX_GCP_ORDER",
                                           oCase.pszOrder);
        ReportCatcher oCatcher(DebugReports::Drop);
        TransformerHolder poGen(
            VOXACreateGenImgProjTransformer2(hDS, nullptr, papszOptions));
        if (oCase.pfnExpected == nullptr)
        {
            EXPECT_FALSE(poGen);
            EXPECT_TRUE(HasMessage(
                oCatcher, "Unable to compute a GCP_TPS based transformation "
                          "between pixel/line and georeferenced coordinates "
                          "for ."));
            QSLDestroy(papszOptions);
            continue;
        }
        ASSERT_TRUE(poGen);
        TransformerHolder poDirect(
            oCase.pfnExpected == VOXATPSTransform
                ? VOXACreateTPSTransformer(oGCPs.Count(), oGCPs.Get(), FALSE)
                : VOXACreateGCPTransformer(
                      oGCPs.Count(), oGCPs.Get(),
                      oCase.pszOrder ? atoi(oCase.pszOrder) : 0, FALSE));
        QSLDestroy(papszOptions);
        double ax[2] = {700, 700}, ay[2] = {300, 300}, az[2] = {};
        int anOK[2];
        VOXAGenImgProjTransform(poGen.get(), FALSE, 1, ax, ay, az, anOK);
        oCase.pfnExpected(poDirect.get(), FALSE, 1, ax + 1, ay + 1, az, anOK);
        EXPECT_DOUBLE_EQ(ax[0], ax[1]);
        EXPECT_DOUBLE_EQ(ay[0], ay[1]);

        // The source step travels in the general transformer's XML.
        TransformerHolder poBack(RoundTrip(VOXAGenImgProjTransform, poGen.get()));
        ASSERT_TRUE(poBack);
        ax[1] = 700;
        ay[1] = 300;
        VOXAGenImgProjTransform(poBack.get(), FALSE, 1, ax + 1, ay + 1, az,
                                anOK);
        EXPECT_NEAR(ax[0], ax[1], 1e-2);
        EXPECT_NEAR(ay[0], ay[1], 1e-2);
    }
}
