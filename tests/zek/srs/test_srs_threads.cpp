// Spatial references used from several threads at once: each thread with
// its own PROJ context and caches, exports of one shared object serialised
// on its mutex, atomic reference counts and the shared WGS 84 object.
#include <gtest/gtest.h>

#include <proj.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qox_error.h"
#include "qox_string.h"
#include "srs_test_helpers.h"
#include "zek_srs_api.h"

using srstest::Take;
using srstest::TestContext;

namespace
{

constexpr int N_THREADS = 8;

struct Expected
{
    std::string osWKT2;
    std::string osWKT1;
    std::string osWKT1Simple;
    std::string osProj4;
    std::string osJSON;
    std::string osName;
    int nUTMZone = 0;
    double dfLinearUnits = 0;
};

const char *const apszDefinitions[] = {
    "EPSG:4326",  "EPSG:4979",  "EPSG:32631", "EPSG:3857",      "EPSG:27700",
    "EPSG:2193",  "EPSG:27572", "EPSG:2227",  "EPSG:4326+5773", "EPSG:31467",
    "EPSG:3035",  "EPSG:4978",  "EPSG:5773",  "EPSG:32761",     "EPSG:2154",
    "EPSG:21781",
};

/* Everything one thread does with a CRS, as texts and numbers. */
Expected Exercise(const std::string &osWKT)
{
    // Some CRSs have no WKT1 form: PROJ says so.
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    Expected oOut;
    ZEKSpatialReference oSRS;
    if (oSRS.importFromWkt(osWKT.c_str()) != ZEKERR_NONE)
        return oOut;
    const char *const apszWKT2[] = {"FORMAT=WKT2_2019", nullptr};
    const char *const apszWKT1[] = {"FORMAT=WKT1", nullptr};
    const char *const apszSimple[] = {"FORMAT=WKT1_SIMPLE", "MULTILINE=YES", nullptr};
    char *psz = nullptr;
    oSRS.exportToWkt(&psz, apszWKT2);
    oOut.osWKT2 = Take(psz);
    oSRS.exportToWkt(&psz, apszWKT1);
    oOut.osWKT1 = Take(psz);
    oSRS.exportToWkt(&psz, apszSimple);
    oOut.osWKT1Simple = Take(psz);
    oSRS.exportToProj4(&psz);
    oOut.osProj4 = Take(psz);
    oSRS.exportToPROJJSON(&psz, nullptr);
    oOut.osJSON = Take(psz);
    oOut.osName = oSRS.GetName() ? oSRS.GetName() : "";
    oOut.nUTMZone = oSRS.GetUTMZone();
    oOut.dfLinearUnits = oSRS.GetLinearUnits();

    // Re-import what was written, and edit the tree.
    ZEKSpatialReference oBack;
    oBack.importFromWkt(oOut.osWKT1.c_str());
    if (oBack.GetRoot())
        oBack.GetRoot()->GetChild(0)->SetValue("renamed");
    oBack.IsProjected();
    return oOut;
}

bool SameAs(const Expected &a, const Expected &b)
{
    return a.osWKT2 == b.osWKT2 && a.osWKT1 == b.osWKT1 &&
           a.osWKT1Simple == b.osWKT1Simple && a.osProj4 == b.osProj4 &&
           a.osJSON == b.osJSON && a.osName == b.osName && a.nUTMZone == b.nUTMZone &&
           a.dfLinearUnits == b.dfLinearUnits;
}

}  // namespace

TEST(SRSThreads, ImportAndExportConcurrently)
{
    std::vector<std::string> aosWKT;
    std::vector<Expected> aoExpected;
    for (const char *pszDefinition : apszDefinitions)
    {
        aosWKT.push_back(srstest::WktOf(pszDefinition));
        ASSERT_FALSE(aosWKT.back().empty()) << pszDefinition;
        aoExpected.push_back(Exercise(aosWKT.back()));
        ASSERT_FALSE(aoExpected.back().osWKT2.empty()) << pszDefinition;
    }

    std::atomic<int> nMismatches{0};
    std::atomic<int> nDone{0};
    std::vector<std::thread> aoThreads;
    for (int iThread = 0; iThread < N_THREADS; iThread++)
    {
        aoThreads.emplace_back(
            [&, iThread]()
            {
                // Each thread walks the list from its own starting point, a
                // few times, so that its WKT cache is used too.
                const size_t nCount = aosWKT.size();
                for (size_t iIter = 0; iIter < 3 * nCount; iIter++)
                {
                    const size_t i = (iIter + iThread * 5) % nCount;
                    if (!SameAs(Exercise(aosWKT[i]), aoExpected[i]))
                        nMismatches++;
                    nDone++;
                }
            });
    }
    // Meanwhile the process-wide settings are read and rewritten.
    for (int i = 0; i < 50; i++)
    {
        ZSRSetPROJEnableNetwork(0);
        ZSRSetPROJAuxDbPaths(nullptr);
        QSLDestroy(ZSRGetPROJSearchPaths());
        ZSRGetPROJEnableNetwork();
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(nMismatches.load(), 0);
    EXPECT_EQ(nDone.load(), N_THREADS * 3 * static_cast<int>(aosWKT.size()));
}

TEST(SRSThreads, SharedObjectExportsAndReferences)
{
    auto poShared = srstest::SRSFrom("EPSG:31467");
    ASSERT_NE(poShared, nullptr);
    const ZEKSpatialReference &oShared = *poShared;
    const char *const apszWKT1[] = {"FORMAT=WKT1", nullptr};
    char *psz = nullptr;
    oShared.exportToWkt(&psz, apszWKT1);
    const std::string osWKT1 = Take(psz);
    oShared.exportToProj4(&psz);
    const std::string osProj4 = Take(psz);

    std::atomic<int> nMismatches{0};
    std::vector<std::thread> aoThreads;
    for (int iThread = 0; iThread < N_THREADS; iThread++)
    {
        aoThreads.emplace_back(
            [&]()
            {
                const ZEKSpatialReference *poWGS84 = ZEKSpatialReference::GetWGS84SRS();
                for (int i = 0; i < 40; i++)
                {
                    char *pszOut = nullptr;
                    oShared.exportToWkt(&pszOut, apszWKT1);
                    if (Take(pszOut) != osWKT1)
                        nMismatches++;
                    oShared.exportToProj4(&pszOut);
                    if (Take(pszOut) != osProj4)
                        nMismatches++;
                    poShared->Reference();
                    poShared->Dereference();
                    if (ZEKSpatialReference::GetWGS84SRS() != poWGS84)
                        nMismatches++;
                }
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(nMismatches.load(), 0);
    EXPECT_EQ(poShared->GetReferenceCount(), 1);
}

TEST(SRSThreads, ObjectHandedBetweenThreads)
{
    // Made in one thread, used and destroyed in others.
    ZEKSpatialReference *poSRS = nullptr;
    std::thread([&poSRS]() { poSRS = srstest::SRSFrom("EPSG:32631").release(); }).join();
    ASSERT_NE(poSRS, nullptr);
    std::string osWKT;
    std::thread(
        [&]()
        {
            char *psz = nullptr;
            poSRS->exportToWkt(&psz);
            osWKT = Take(psz);
            poSRS->GetRoot()->GetChild(0)->SetValue("moved");
        })
        .join();
    EXPECT_EQ(osWKT.rfind("PROJCS[\"WGS 84 / UTM zone 31N\"", 0), 0U);
    std::thread(
        [&]()
        {
            EXPECT_STREQ(poSRS->GetName(), "moved");
            poSRS->Release();
        })
        .join();
}
