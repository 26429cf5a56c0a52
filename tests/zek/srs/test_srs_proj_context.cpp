// Per-thread PROJ contexts, the process-wide PROJ settings they follow,
// the object caches and the log bridge.
#include <gtest/gtest.h>

#include <proj.h>

#include <condition_variable>
#include <cstdlib>
#include <unistd.h>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qox_error.h"
#include "qox_string.h"
#include "srs_test_helpers.h"
#include "zek_lru11_p.h"
#include "zek_proj_p.h"
#include "zek_srs_api.h"

namespace
{

std::vector<std::string> ToVector(char **papszList)
{
    std::vector<std::string> aosRet;
    for (char **iter = papszList; iter && *iter; ++iter)
        aosRet.emplace_back(*iter);
    QSLDestroy(papszList);
    return aosRet;
}

std::vector<std::string> PROJOwnSearchPaths()
{
    return ToVector(QSLTokenizeString2(proj_info().searchpath, ";", 0));
}

/* Whether the calling thread's context can read EPSG:4326 from a database;
 * PROJ's complaint, when it cannot, is collected in posMessage. */
bool DatabaseReachable(std::string *posMessage = nullptr)
{
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    PJ *pj = proj_create_from_database(ZSRGetThreadProjContext(), "EPSG", "4326",
                                       PJ_CATEGORY_CRS, false, nullptr);
    QOXUninstallErrorHandlerAccumulator();
    const bool bRet = pj != nullptr;
    proj_destroy(pj);
    if (posMessage && !aoErrors.empty())
        *posMessage = aoErrors.front().msg;
    return bRet;
}

/* Name of the init file of the search-path test. PROJ caches init files
 * for the whole process once read, so each run uses a name of its own. */
int gnInitFileRun = 0;
std::string InitFileName()
{
    return "srs_test_init_" + std::to_string(static_cast<long>(getpid())) + "_" +
           std::to_string(gnInitFileRun);
}

/* Whether PROJ finds that init file. */
bool InitFileFound()
{
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    const std::string osDef = "+init=" + InitFileName() + ":1 +type=crs";
    PJ *pj = proj_create(ZSRGetThreadProjContext(), osDef.c_str());
    proj_destroy(pj);
    QOXErrorReset();
    return pj != nullptr;
}

/* Restores the process-wide settings whatever a test did. */
struct SettingsRestorer
{
    ~SettingsRestorer()
    {
        ZSRSetPROJSearchPaths(nullptr);
        ZSRSetPROJAuxDbPaths(nullptr);
        ZSRSetPROJEnableNetwork(0);
    }
};

}  // namespace

TEST(SRSProjContext, Version)
{
    int nMajor = -1, nMinor = -1, nPatch = -1;
    ZSRGetPROJVersion(&nMajor, &nMinor, &nPatch);
    EXPECT_EQ(nMajor, PROJ_VERSION_MAJOR);
    EXPECT_EQ(nMinor, PROJ_VERSION_MINOR);
    EXPECT_EQ(nPatch, PROJ_VERSION_PATCH);
    ZSRGetPROJVersion(nullptr, nullptr, nullptr);
}

TEST(SRSProjContext, OneContextPerThread)
{
    PJ_CONTEXT *ctxMain = ZSRGetThreadProjContext();
    ASSERT_NE(ctxMain, nullptr);
    EXPECT_EQ(ZSRGetThreadProjContext(), ctxMain);
    PJ_CONTEXT *ctxOther = nullptr;
    std::thread([&ctxOther]() { ctxOther = ZSRGetThreadProjContext(); }).join();
    EXPECT_NE(ctxOther, nullptr);
    EXPECT_NE(ctxOther, ctxMain);
}

TEST(SRSProjContext, SearchPathsReachEveryThread)
{
    SettingsRestorer oRestorer;
    ZSRSetPROJSearchPaths(nullptr);
    EXPECT_EQ(ToVector(ZSRGetPROJSearchPaths()), PROJOwnSearchPaths());

    // An init file that PROJ finds only through the search paths.
    gnInitFileRun++;
    const std::string osInitDir = ::testing::TempDir() + "srs_init_dir";
    VUQMkdir(osInitDir.c_str(), 0755);
    ASSERT_TRUE(srstest::WriteTextFile(osInitDir + "/" + InitFileName(),
                                       "<1> +proj=longlat +ellps=GRS80 +no_defs <>\n"));
    ASSERT_FALSE(InitFileFound());

    // A thread whose context exists before the setter is called applies the
    // paths at its next request.
    std::promise<void> oReady, oGo;
    std::future<void> oGoFuture = oGo.get_future();
    bool bBefore = true, bAfter = false;
    std::thread oWorker(
        [&]()
        {
            bBefore = InitFileFound();
            oReady.set_value();
            oGoFuture.wait();
            bAfter = InitFileFound();
        });
    oReady.get_future().wait();

    std::vector<std::string> aosPaths{osInitDir};
    for (const auto &osPath : PROJOwnSearchPaths())
        aosPaths.push_back(osPath);
    QOXStringList aosList;
    for (const auto &osPath : aosPaths)
        aosList.AddString(osPath.c_str());
    ZSRSetPROJSearchPaths(aosList.List());
    EXPECT_EQ(ToVector(ZSRGetPROJSearchPaths()), aosPaths);
    oGo.set_value();
    oWorker.join();
    EXPECT_FALSE(bBefore);
    EXPECT_TRUE(bAfter);

    // So do this thread and a thread started later.
    EXPECT_TRUE(InitFileFound());
    bool bLate = false;
    std::thread([&bLate]() { bLate = InitFileFound(); }).join();
    EXPECT_TRUE(bLate);

    // Without proj.db on the path a new context finds no database, and
    // PROJ's complaint reaches the thread's handler as a failure.
    const char *const apszOnlyInit[] = {osInitDir.c_str(), nullptr};
    ZSRSetPROJSearchPaths(apszOnlyInit);
    bool bReachable = true;
    std::string osMessage;
    std::thread([&]() { bReachable = DatabaseReachable(&osMessage); }).join();
    EXPECT_FALSE(bReachable);
    EXPECT_EQ(osMessage.rfind("PROJ: ", 0), 0U) << osMessage;

    // An empty list brings PROJ's own search path back.
    const char *const apszEmpty[] = {nullptr};
    ZSRSetPROJSearchPaths(apszEmpty);
    EXPECT_EQ(ToVector(ZSRGetPROJSearchPaths()), PROJOwnSearchPaths());
    EXPECT_TRUE(DatabaseReachable());
}

TEST(SRSProjContext, AuxiliaryDatabases)
{
    SettingsRestorer oRestorer;
    ZSRSetPROJAuxDbPaths(nullptr);
    EXPECT_EQ(ZSRGetPROJAuxDbPaths(), nullptr);

    ASSERT_TRUE(DatabaseReachable());
    const std::string osMainDb =
        proj_context_get_database_path(ZSRGetThreadProjContext());

    // The list reaches the context at its next request: PROJ tries to
    // attach the (missing) file next to the main database.
    const std::string osMissing = ::testing::TempDir() + "srs_missing_aux.db";
    const char *const apszAux[] = {osMissing.c_str(), nullptr};
    ZSRSetPROJAuxDbPaths(apszAux);
    EXPECT_EQ(ToVector(ZSRGetPROJAuxDbPaths()), std::vector<std::string>{osMissing});
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    ZSRGetThreadProjContext();
    QOXUninstallErrorHandlerAccumulator();
    ASSERT_FALSE(aoErrors.empty());
    EXPECT_NE(aoErrors[0].msg.find(osMissing), std::string::npos) << aoErrors[0].msg;

    // Nothing more happens while the list stays the same.
    aoErrors.clear();
    QOXInstallErrorHandlerAccumulator(aoErrors);
    ZSRGetThreadProjContext();
    QOXUninstallErrorHandlerAccumulator();
    EXPECT_TRUE(aoErrors.empty());

    ZSRSetPROJAuxDbPaths(nullptr);
    EXPECT_TRUE(DatabaseReachable());
    EXPECT_EQ(std::string(proj_context_get_database_path(ZSRGetThreadProjContext())),
              osMainDb);
    QOXErrorReset();
}

TEST(SRSProjContext, NetworkSwitchAndCleanup)
{
    SettingsRestorer oRestorer;
    const int bPROJDefault =
        proj_context_is_network_enabled(ZSRGetThreadProjContext());
    EXPECT_EQ(ZSRGetPROJEnableNetwork(), bPROJDefault);

    ZSRSetPROJEnableNetwork(1);
    EXPECT_EQ(ZSRGetPROJEnableNetwork(), 1);
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    EXPECT_EQ(proj_context_is_network_enabled(ctx), 1);

    // Setting the same value again is no change: a context changed behind
    // the library's back keeps its own value.
    proj_context_set_enable_network(ctx, 0);
    ZSRSetPROJEnableNetwork(1);
    EXPECT_EQ(proj_context_is_network_enabled(ZSRGetThreadProjContext()), 0);

    // After a clean-up the fresh context receives the settings in force.
    ZSRProjTLSCache *poCache = ZSRGetThreadProjCache();
    auto poSRS = srstest::SRSFrom("EPSG:4326");
    EXPECT_GT(poCache->GetWktCacheSize(), 0U);
    poSRS.reset();
    ZSRCleanupThreadProjContext();
    EXPECT_EQ(poCache->GetWktCacheSize(), 0U);
    EXPECT_EQ(poCache->GetEpsgCacheSize(), 0U);
    EXPECT_EQ(proj_context_is_network_enabled(ZSRGetThreadProjContext()), 1);
    EXPECT_TRUE(DatabaseReachable());

    ZSRSetPROJEnableNetwork(0);
    EXPECT_EQ(proj_context_is_network_enabled(ZSRGetThreadProjContext()), 0);
}

TEST(SRSProjContext, LogBridge)
{
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    PJ *pj = proj_create(ZSRGetThreadProjContext(), "no such thing");
    QOXUninstallErrorHandlerAccumulator();
    EXPECT_EQ(pj, nullptr);
    ASSERT_FALSE(aoErrors.empty());
    EXPECT_EQ(aoErrors[0].type, QE_Failure);
    EXPECT_EQ(aoErrors[0].no, QOXE_Generic);
    EXPECT_EQ(aoErrors[0].msg.rfind("PROJ: proj_create: ", 0), 0U) << aoErrors[0].msg;
    QOXErrorReset();
}

TEST(SRSProjContext, LeastRecentlyUsedCache)
{
    lru11::Cache<int, int> oCache(64, 10);
    for (int i = 0; i < 74; i++)
        oCache.insert(i, i * 10);
    EXPECT_EQ(oCache.size(), 74U);  // within maximum + elasticity

    oCache.insert(74, 740);
    EXPECT_EQ(oCache.size(), 64U);
    // The 64 most recent remain: 11 to 74.
    EXPECT_FALSE(oCache.contains(10));
    EXPECT_TRUE(oCache.contains(11));
    EXPECT_TRUE(oCache.contains(74));

    // Fetching refreshes a key.
    lru11::Cache<int, int> oRefresh(64, 10);
    for (int i = 0; i < 74; i++)
        oRefresh.insert(i, i);
    int nValue = -1;
    ASSERT_TRUE(oRefresh.tryGet(0, nValue));
    EXPECT_EQ(nValue, 0);
    oRefresh.insert(1000, 1000);
    EXPECT_TRUE(oRefresh.contains(0));
    EXPECT_FALSE(oRefresh.contains(1));
    EXPECT_FALSE(oRefresh.tryGet(1, nValue));

    // Replacing a value keeps one entry; 0 as maximum never prunes.
    oRefresh.insert(0, 42);
    ASSERT_TRUE(oRefresh.tryGet(0, nValue));
    EXPECT_EQ(nValue, 42);
    lru11::Cache<int, int> oUnbounded(0, 0);
    for (int i = 0; i < 500; i++)
        oUnbounded.insert(i, i);
    EXPECT_EQ(oUnbounded.size(), 500U);
    oUnbounded.clear();
    EXPECT_TRUE(oUnbounded.empty());
}

TEST(SRSProjContext, ObjectCachesHandOutClones)
{
    ZSRProjTLSCache *poCache = ZSRGetThreadProjCache();
    poCache->Clear();
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    PJ *pj = proj_create(ctx, "EPSG:4326");
    ASSERT_NE(pj, nullptr);

    EXPECT_EQ(poCache->FetchEpsgObject(4326, true, false), nullptr);
    poCache->StoreEpsgObject(4326, true, false, pj);
    // The key's three members all count.
    EXPECT_EQ(poCache->FetchEpsgObject(4326, false, false), nullptr);
    EXPECT_EQ(poCache->FetchEpsgObject(4326, true, true), nullptr);
    PJ *pjFirst = poCache->FetchEpsgObject(4326, true, false);
    PJ *pjSecond = poCache->FetchEpsgObject(4326, true, false);
    ASSERT_NE(pjFirst, nullptr);
    ASSERT_NE(pjSecond, nullptr);
    EXPECT_NE(pjFirst, pjSecond);
    EXPECT_NE(pjFirst, pj);
    EXPECT_TRUE(proj_is_equivalent_to(pjFirst, pj, PJ_COMP_STRICT));
    proj_destroy(pjFirst);
    proj_destroy(pjSecond);

    // The caller keeps its own object after storing it.
    poCache->StoreWktObject("key text", pj);
    proj_destroy(pj);
    PJ *pjFromWkt = poCache->FetchWktObject("key text");
    ASSERT_NE(pjFromWkt, nullptr);
    EXPECT_STREQ(proj_get_name(pjFromWkt), "WGS 84");
    proj_destroy(pjFromWkt);
    EXPECT_EQ(poCache->FetchWktObject("KEY TEXT"), nullptr);  // exact text

    // 75 distinct keys prune the cache to 64.
    poCache->Clear();
    PJ *pjSmall = proj_create(ctx, "+proj=longlat +ellps=GRS80 +type=crs");
    for (int i = 0; i < 75; i++)
        poCache->StoreEpsgObject(i, false, false, pjSmall);
    proj_destroy(pjSmall);
    EXPECT_EQ(poCache->GetEpsgCacheSize(), 64U);
    poCache->Clear();
    EXPECT_EQ(poCache->GetEpsgCacheSize(), 0U);
    EXPECT_EQ(poCache->GetWktCacheSize(), 0U);
}
