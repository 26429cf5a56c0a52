// Candidate operations of the BEST_ACCURACY and FIRST_MATCHING modes: when
// a single operation is used instead, the boxes made from areas of use
// (split at the antimeridian, world-wide ones last), and the choice made
// for each batch from its average point.
#include <gtest/gtest.h>

#include <proj.h>

#include <cfloat>
#include <cmath>
#include <unistd.h>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "zek_srs_api.h"
#include "srs_test_helpers.h"
#include "zekct_p.h"

using srstest::CreateCT;
using srstest::CTPtr;
using srstest::ErrorCollector;
using srstest::SRSFromEPSG;
using srstest::TestContext;

namespace
{

CTPtr CreateInMode(const char *pszMode, int nSource, int nTarget,
                   const ZEKCoordinateTransformationOptions &oOptions =
                       ZEKCoordinateTransformationOptions())
{
    QOXConfigOptionSetter oSetter("ZEK_CT_OP_SELECTION", pszMode, false);
    ZSRClearTransformationPool();
    auto poSource = SRSFromEPSG(nSource);
    auto poTarget = SRSFromEPSG(nTarget);
    return CreateCT(poSource.get(), poTarget.get(), oOptions);
}

const ZEKProjCT *AsProjCT(const CTPtr &poCT)
{
    return dynamic_cast<const ZEKProjCT *>(poCT.get());
}

bool IsWorldBox(const ZEKProjCT::Candidate &oCandidate)
{
    return oCandidate.minx == -DBL_MAX && oCandidate.miny == -DBL_MAX &&
           oCandidate.maxx == DBL_MAX && oCandidate.maxy == DBL_MAX;
}

bool Contains(const ZEKProjCT::Candidate &oCandidate, double x, double y)
{
    return x >= oCandidate.minx && x <= oCandidate.maxx && y >= oCandidate.miny &&
           y <= oCandidate.maxy;
}

/* The candidate the selection rules pick for an average point, or -1. */
int ExpectedChoice(const std::vector<ZEKProjCT::Candidate> &aoCandidates,
                   bool bBestAccuracy, double x, double y, int iExcluded = -1)
{
    int iBest = -1;
    for (int i = 0; i < static_cast<int>(aoCandidates.size()); i++)
    {
        if (i == iExcluded || !Contains(aoCandidates[i], x, y))
            continue;
        if (iBest < 0)
        {
            iBest = i;
            if (!bBestAccuracy)
                break;
        }
        else if (aoCandidates[i].accuracy >= 0 &&
                 aoCandidates[i].accuracy < aoCandidates[iBest].accuracy)
        {
            iBest = i;
        }
    }
    return iBest;
}

}  // namespace

TEST(CTCandidates, SingleOperationCases)
{
    for (const char *pszMode : {"BEST_ACCURACY", "FIRST_MATCHING"})
    {
        SCOPED_TRACE(pszMode);
        // PROJ knows one operation only.
        CTPtr poCT = CreateInMode(pszMode, 4326, 32631);
        ASSERT_NE(poCT, nullptr);
        EXPECT_TRUE(AsProjCT(poCT)->HasSingleOperation());
        EXPECT_TRUE(AsProjCT(poCT)->GetCandidates().empty());

        // An area of interest, or a geocentric side.
        ZEKCoordinateTransformationOptions oOptions;
        oOptions.SetAreaOfInterest(6, 48, 14, 54);
        poCT = CreateInMode(pszMode, 4314, 4258, oOptions);
        ASSERT_NE(poCT, nullptr);
        EXPECT_TRUE(AsProjCT(poCT)->HasSingleOperation());
        EXPECT_TRUE(AsProjCT(poCT)->GetCandidates().empty());
        poCT = CreateInMode(pszMode, 4978, 4258);
        ASSERT_NE(poCT, nullptr);
        EXPECT_TRUE(AsProjCT(poCT)->HasSingleOperation());

        double x = 50;
        double y = 10;
        poCT = CreateInMode(pszMode, 4326, 32631);
        ASSERT_TRUE(poCT->Transform(1, &x, &y));
    }
    ZSRClearTransformationPool();
}

TEST(CTCandidates, BoxesFromAreasOfUse)
{
    // DHDN to ETRS89: operations over parts of Germany, and no world-wide
    // one in the first listing.
    CTPtr poCT = CreateInMode("BEST_ACCURACY", 4314, 4258);
    ASSERT_NE(poCT, nullptr);
    const auto &aoCandidates = AsProjCT(poCT)->GetCandidates();
    ASSERT_GE(aoCandidates.size(), 3U);
    EXPECT_FALSE(AsProjCT(poCT)->HasSingleOperation());
    bool bSeenWorld = false;
    for (const auto &oCandidate : aoCandidates)
    {
        EXPECT_NE(oCandidate.pj, nullptr);
        EXPECT_FALSE(oCandidate.osProjString.empty());
        EXPECT_FALSE(oCandidate.osName.empty());
        if (IsWorldBox(oCandidate))
        {
            bSeenWorld = true;
            continue;
        }
        // World-wide operations come after the others.
        EXPECT_FALSE(bSeenWorld);
        // Latitude first, as EPSG:4314 has it; within Germany.
        EXPECT_GE(oCandidate.minx, 47 - 1);
        EXPECT_LE(oCandidate.maxx, 55.1 + 1);
        EXPECT_GE(oCandidate.miny, 5.8 - 1);
        EXPECT_LE(oCandidate.maxy, 15.1 + 1);
        EXPECT_LT(oCandidate.minx, oCandidate.maxx);
    }
    EXPECT_TRUE(bSeenWorld);

    // Fiji crosses the antimeridian: two boxes per operation, one on each
    // side, sharing the operation's name, PROJ string and accuracy.
    CTPtr poFiji = CreateInMode("FIRST_MATCHING", 4326, 3460);
    ASSERT_NE(poFiji, nullptr);
    const auto &aoFiji = AsProjCT(poFiji)->GetCandidates();
    ASSERT_GE(aoFiji.size(), 2U);
    int nPairs = 0;
    for (size_t i = 0; i + 1 < aoFiji.size(); i++)
    {
        if (IsWorldBox(aoFiji[i]) || aoFiji[i].osName != aoFiji[i + 1].osName)
            continue;
        nPairs++;
        EXPECT_EQ(aoFiji[i].osProjString, aoFiji[i + 1].osProjString);
        EXPECT_EQ(aoFiji[i].accuracy, aoFiji[i + 1].accuracy);
        // Longitudes are the second axis of EPSG:4326.
        EXPECT_GT(aoFiji[i].miny, 0);
        EXPECT_LT(aoFiji[i + 1].maxy, 0);
        EXPECT_NEAR(aoFiji[i].maxy, 180, 1e-6);
        EXPECT_NEAR(aoFiji[i + 1].miny, -180, 1e-6);
        i++;
    }
    EXPECT_GE(nPairs, 2);

    // A copy has its own PROJ objects.
    std::unique_ptr<ZEKCoordinateTransformation> poClone(poCT->Clone());
    const auto &aoCloned =
        dynamic_cast<const ZEKProjCT *>(poClone.get())->GetCandidates();
    ASSERT_EQ(aoCloned.size(), aoCandidates.size());
    for (size_t i = 0; i < aoCloned.size(); i++)
    {
        EXPECT_NE(aoCloned[i].pj, aoCandidates[i].pj);
        EXPECT_EQ(aoCloned[i].osProjString, aoCandidates[i].osProjString);
    }
    ZSRClearTransformationPool();
}

namespace
{

/* Makes PROJ see its database but none of the grids for the life of the
 * scope, so that operations needing a grid are left out. */
class WithoutGrids
{
  public:
    WithoutGrids()
    {
        m_osDir = ::testing::TempDir() + "ct_candidates_nogrids";
        VUQMkdir(m_osDir.c_str(), 0755);
        const std::string osLink = m_osDir + "/proj.db";
        VUQUnlink(osLink.c_str());
        const char *pszDb = proj_context_get_database_path(TestContext());
        m_bOK = pszDb != nullptr && symlink(pszDb, osLink.c_str()) == 0;
        const char *const apszPaths[] = {m_osDir.c_str(), nullptr};
        if (m_bOK)
            ZSRSetPROJSearchPaths(apszPaths);
    }
    ~WithoutGrids()
    {
        if (m_bOK)
            ZSRSetPROJSearchPaths(nullptr);
        VUQUnlink((m_osDir + "/proj.db").c_str());
        VUQRmdir(m_osDir.c_str());
        ZSRClearTransformationPool();
    }
    bool IsOK() const
    {
        return m_bOK;
    }

  private:
    std::string m_osDir{};
    bool m_bOK = false;
};

/* Runs batches over Germany and (0, 0), checking the candidate chosen for
 * each against the mode's rule; aiChosen gets the chosen indices. */
void CheckChoices(const char *pszMode, std::vector<int> &aiChosen)
{
    struct Batch
    {
        std::vector<double> adfLat;
        std::vector<double> adfLon;
    };
    const Batch aBatches[] = {
        {{48.1, 48.2}, {11.5, 11.6}},    // Munich
        {{53.5, 53.6}, {10.0, 10.1}},    // Hamburg
        {{51.0, 51.3}, {13.7, 13.8}},    // Dresden (former East Germany)
        {{49.2, 49.3}, {7.0, 7.1}},      // Saarbrucken
        {{HUGE_VAL, HUGE_VAL}, {1, 2}},  // failed points average to (0, 0)
        {{48.1, 48.2}, {11.5, 11.6}},    // Munich again
    };
    const bool bBestAccuracy = EQUAL(pszMode, "BEST_ACCURACY");
    CTPtr poCT = CreateInMode(pszMode, 4314, 4258);
    ASSERT_NE(poCT, nullptr);
    const auto &aoCandidates = AsProjCT(poCT)->GetCandidates();
    EXPECT_GE(aoCandidates.size(), 3U);

    int iPrevious = -1;
    for (const Batch &oBatch : aBatches)
    {
        SCOPED_TRACE(oBatch.adfLat[0]);
        double dfAvgX = 0;
        double dfAvgY = 0;
        int nValid = 0;
        for (size_t i = 0; i < oBatch.adfLat.size(); i++)
        {
            if (oBatch.adfLat[i] == HUGE_VAL)
                continue;
            dfAvgX += oBatch.adfLat[i];
            dfAvgY += oBatch.adfLon[i];
            nValid++;
        }
        if (nValid)
        {
            dfAvgX /= nValid;
            dfAvgY /= nValid;
        }
        const int iExpected = ExpectedChoice(aoCandidates, bBestAccuracy, dfAvgX, dfAvgY);
        ASSERT_GE(iExpected, 0);

        std::vector<double> adfX = oBatch.adfLat;
        std::vector<double> adfY = oBatch.adfLon;
        std::vector<int> anCodes(adfX.size());
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ZEKCT", false);
        ErrorCollector oErrors;
        ASSERT_EQ(poCT->TransformWithErrorCodes(static_cast<int>(adfX.size()),
                                                adfX.data(), adfY.data(), nullptr,
                                                nullptr, anCodes.data()),
                  1);

        // The choice is announced when it changes.
        const std::string osAnnounce = "ZEKCT: Selecting transformation " +
                                       aoCandidates[iExpected].osProjString + " (" +
                                       aoCandidates[iExpected].osName + ")";
        const std::vector<std::string> aosDebug = oErrors.Messages(QE_Debug);
        if (iExpected != iPrevious)
        {
            ASSERT_EQ(aosDebug.size(), 1U);
            EXPECT_EQ(aosDebug.front(), osAnnounce);
        }
        else
        {
            EXPECT_TRUE(aosDebug.empty());
        }
        iPrevious = iExpected;
        aiChosen.push_back(iExpected);

        // The points went through that operation.
        PJ *pj = proj_create(TestContext(), aoCandidates[iExpected].osProjString.c_str());
        ASSERT_NE(pj, nullptr);
        for (size_t i = 0; i < adfX.size(); i++)
        {
            if (oBatch.adfLat[i] == HUGE_VAL)
            {
                EXPECT_EQ(anCodes[i], 2049);
                continue;
            }
            const PJ_COORD res = proj_trans(
                pj, PJ_FWD, proj_coord(oBatch.adfLat[i], oBatch.adfLon[i], 0, HUGE_VAL));
            EXPECT_EQ(anCodes[i], 0);
            EXPECT_NEAR(adfX[i], res.xy.x, 1e-12);
            EXPECT_NEAR(adfY[i], res.xy.y, 1e-12);
        }
        proj_destroy(pj);
    }
}

}  // namespace

TEST(CTCandidates, ChoicePerBatch)
{
    // With the national grid, its operation is the first and the most
    // accurate everywhere in Germany: both modes agree.
    std::vector<int> aiBest;
    std::vector<int> aiFirst;
    CheckChoices("BEST_ACCURACY", aiBest);
    CheckChoices("FIRST_MATCHING", aiFirst);
    EXPECT_EQ(aiBest.size(), 6U);
    EXPECT_EQ(aiBest, aiFirst);
}

TEST(CTCandidates, RetryWhenTheChosenOperationFails)
{
    // The grid operation is listed (the transformation is made while the
    // grids are visible), but its grid cannot be opened when the points are
    // transformed: the trial fails and the next candidate by the mode's rule
    // is taken.
    std::vector<int> aiChosen;
    for (const char *pszMode : {"BEST_ACCURACY", "FIRST_MATCHING"})
    {
        SCOPED_TRACE(pszMode);
        CTPtr poCT = CreateInMode(pszMode, 4314, 4258);
        ASSERT_NE(poCT, nullptr);
        WithoutGrids oNoGrids;
        if (!oNoGrids.IsOK())
            GTEST_SKIP() << "cannot hide PROJ's grids";
        const auto &aoCandidates = AsProjCT(poCT)->GetCandidates();
        const bool bBestAccuracy = EQUAL(pszMode, "BEST_ACCURACY");
        const int iFirstTry = ExpectedChoice(aoCandidates, bBestAccuracy, 48.15, 11.55);
        ASSERT_GE(iFirstTry, 0);
        ASSERT_NE(aoCandidates[iFirstTry].osProjString.find("grids="), std::string::npos);
        const int iSecondTry =
            ExpectedChoice(aoCandidates, bBestAccuracy, 48.15, 11.55, iFirstTry);
        ASSERT_GE(iSecondTry, 0);
        aiChosen.push_back(iSecondTry);

        double adfX[2] = {48.1, 48.2};
        double adfY[2] = {11.5, 11.6};
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ZEKCT", false);
        ErrorCollector oErrors;
        ASSERT_EQ(poCT->TransformWithErrorCodes(2, adfX, adfY, nullptr, nullptr, nullptr),
                  1);
        const std::vector<std::string> aosDebug = oErrors.Messages(QE_Debug);
        ASSERT_EQ(aosDebug.size(), 3U);
        EXPECT_EQ(aosDebug[0], "ZEKCT: Selecting transformation " +
                                   aoCandidates[iFirstTry].osProjString + " (" +
                                   aoCandidates[iFirstTry].osName + ")");
        EXPECT_EQ(aosDebug[1], "ZEKCT: Did not result in valid result. Attempting "
                               "a retry with another operation.");
        EXPECT_EQ(aosDebug[2], "ZEKCT: Selecting transformation " +
                                   aoCandidates[iSecondTry].osProjString + " (" +
                                   aoCandidates[iSecondTry].osName + ")");

        PJ *pj = proj_create(TestContext(), aoCandidates[iSecondTry].osProjString.c_str());
        ASSERT_NE(pj, nullptr);
        const PJ_COORD res = proj_trans(pj, PJ_FWD, proj_coord(48.1, 11.5, 0, HUGE_VAL));
        EXPECT_NEAR(adfX[0], res.xy.x, 1e-12);
        EXPECT_NEAR(adfY[0], res.xy.y, 1e-12);
        proj_destroy(pj);
    }
    // The widest area first, the most accurate (a smaller area) by accuracy.
    EXPECT_NE(aiChosen[0], aiChosen[1]);
}
