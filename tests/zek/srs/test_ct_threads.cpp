// Coordinate transformations used from several threads at once: each thread
// with its own transformation (created there, or cloned and handed over),
// all of them going through the shared pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "qox_error.h"
#include "srs_test_helpers.h"

using srstest::CreateCT;
using srstest::CTPtr;
using srstest::SRSFromEPSG;

namespace
{

constexpr int N_THREADS = 8;
constexpr int N_POINTS = 200;

struct PairDef
{
    int nSource;
    int nTarget;
    ZSRAxisMappingStrategy eStrategy;
};

const PairDef asPairs[] = {
    {4326, 3857, ZAMS_TRADITIONAL_GIS_ORDER}, {3857, 4326, ZAMS_TRADITIONAL_GIS_ORDER},
    {4326, 32631, ZAMS_AUTHORITY_COMPLIANT},  {4314, 4258, ZAMS_AUTHORITY_COMPLIANT},
    {27700, 4326, ZAMS_TRADITIONAL_GIS_ORDER}, {4230, 25831, ZAMS_AUTHORITY_COMPLIANT},
};

/* Points in the pair's source CRS, in its data order. */
void MakePoints(const PairDef &sPair, std::vector<double> &adfX,
                std::vector<double> &adfY)
{
    auto poGeog = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    auto poSource = SRSFromEPSG(sPair.nSource, sPair.eStrategy);
    CTPtr poToSource = CreateCT(poGeog.get(), poSource.get());
    adfX.resize(N_POINTS);
    adfY.resize(N_POINTS);
    for (int i = 0; i < N_POINTS; i++)
    {
        adfX[i] = 1.0 + 0.01 * i;   // longitude
        adfY[i] = 51.0 + 0.005 * i; // latitude
    }
    poToSource->Transform(N_POINTS, adfX.data(), adfY.data());
}

struct Expected
{
    std::vector<double> adfX;
    std::vector<double> adfY;
    std::vector<double> adfOutX;
    std::vector<double> adfOutY;
};

bool SameResult(const Expected &oExpected, const std::vector<double> &adfX,
                const std::vector<double> &adfY)
{
    for (int i = 0; i < N_POINTS; i++)
    {
        if (adfX[i] != oExpected.adfOutX[i] || adfY[i] != oExpected.adfOutY[i])
            return false;
    }
    return true;
}

}  // namespace

TEST(CTThreads, EachThreadItsOwnTransformation)
{
    ZSRClearTransformationPool();
    const size_t nPairs = sizeof(asPairs) / sizeof(asPairs[0]);
    std::vector<Expected> aoExpected(nPairs);
    for (size_t i = 0; i < nPairs; i++)
    {
        MakePoints(asPairs[i], aoExpected[i].adfX, aoExpected[i].adfY);
        auto poSource = SRSFromEPSG(asPairs[i].nSource, asPairs[i].eStrategy);
        auto poTarget = SRSFromEPSG(asPairs[i].nTarget, asPairs[i].eStrategy);
        CTPtr poCT = CreateCT(poSource.get(), poTarget.get());
        ASSERT_NE(poCT, nullptr);
        aoExpected[i].adfOutX = aoExpected[i].adfX;
        aoExpected[i].adfOutY = aoExpected[i].adfY;
        ASSERT_TRUE(poCT->Transform(N_POINTS, aoExpected[i].adfOutX.data(),
                                    aoExpected[i].adfOutY.data()));
    }

    std::atomic<int> nMismatches{0};
    std::atomic<int> nFailures{0};
    std::vector<std::thread> aoThreads;
    for (int iThread = 0; iThread < N_THREADS; iThread++)
    {
        aoThreads.emplace_back(
            [&, iThread]()
            {
                for (int iRound = 0; iRound < 6; iRound++)
                {
                    const size_t iPair = (iThread + iRound) % nPairs;
                    const PairDef &sPair = asPairs[iPair];
                    auto poSource = SRSFromEPSG(sPair.nSource, sPair.eStrategy);
                    auto poTarget = SRSFromEPSG(sPair.nTarget, sPair.eStrategy);
                    // Created and destroyed through the pool, which other
                    // threads use at the same time.
                    CTPtr poCT = CreateCT(poSource.get(), poTarget.get());
                    if (!poCT)
                    {
                        nFailures++;
                        continue;
                    }
                    std::vector<double> adfX = aoExpected[iPair].adfX;
                    std::vector<double> adfY = aoExpected[iPair].adfY;
                    if (!poCT->Transform(N_POINTS, adfX.data(), adfY.data()))
                        nFailures++;
                    if (!SameResult(aoExpected[iPair], adfX, adfY))
                        nMismatches++;
                }
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(nFailures, 0);
    EXPECT_EQ(nMismatches, 0);
    ZSRClearTransformationPool();
}

TEST(CTThreads, ClonesAndInversesHandedToThreads)
{
    ZSRClearTransformationPool();
    // A candidate-mode transformation and a plain one, cloned here and used
    // there: every PROJ object follows the thread that uses it.
    std::vector<std::unique_ptr<ZEKCoordinateTransformation>> apoCTs;
    auto poSource = SRSFromEPSG(4314);
    auto poTarget = SRSFromEPSG(4258);
    CTPtr poPlain = CreateCT(poSource.get(), poTarget.get());
    CTPtr poCandidates;
    {
        QOXConfigOptionSetter oSetter("ZEK_CT_OP_SELECTION", "BEST_ACCURACY", false);
        ZSRClearTransformationPool();
        poCandidates = CreateCT(poSource.get(), poTarget.get());
    }
    ASSERT_TRUE(poPlain && poCandidates);
    for (int i = 0; i < N_THREADS; i++)
    {
        const ZEKCoordinateTransformation *poModel =
            (i % 2) ? poPlain.get() : poCandidates.get();
        apoCTs.emplace_back(i % 4 < 2 ? poModel->Clone() : poModel->GetInverse());
        ASSERT_NE(apoCTs.back(), nullptr);
    }

    std::atomic<int> nBad{0};
    std::vector<std::thread> aoThreads;
    for (int iThread = 0; iThread < N_THREADS; iThread++)
    {
        aoThreads.emplace_back(
            [&, iThread]()
            {
                ZEKCoordinateTransformation *poCT = apoCTs[iThread].get();
                for (int iRound = 0; iRound < 20; iRound++)
                {
                    double adfX[3] = {48.1, 52.5, 53.55};
                    double adfY[3] = {11.5, 13.4, 10.0};
                    if (!poCT->Transform(3, adfX, adfY))
                        nBad++;
                    // Both directions change the points by less than a
                    // thousandth of a degree.
                    if (fabs(adfX[0] - 48.1) > 1e-2 || fabs(adfY[2] - 10.0) > 1e-2)
                        nBad++;
                }
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(nBad, 0);

    // Back in this thread, and destroyed here.
    double x = 48.1;
    double y = 11.5;
    EXPECT_TRUE(apoCTs[0]->Transform(1, &x, &y));
    apoCTs.clear();
    ZSRClearTransformationPool();
}
