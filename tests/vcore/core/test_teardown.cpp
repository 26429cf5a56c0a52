// Library teardown: VOXADestroy closes what is still open, says so, runs
// once, and leaves a library that rebuilds what it needs on demand. The
// global thread pool that teardown releases is checked here too.
#include "voxa_test_support.h"

#include "voxa_frmts.h"
#include "qox_worker_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> g_aosDebug;

void CollectDebug(QOXErr eErr, QOXErrorNum, const char *pszMsg)
{
    if (eErr == QE_Debug)
        g_aosDebug.push_back(pszMsg);
}

}  // namespace

TEST(VOXATeardown, DestroyClosesOpenDatasetsOnce)
{
    voxatest::GetTestDriverRegistry().Reset();
    voxatest::DriverBehaviour oAny;
    oAny.bOpenAnything = true;
    voxatest::RegisterTestDriver(0, "ANY", oAny);

    EXPECT_EQ(VOXAIsInGlobalDestructor(), 0);
    VOXADataset *poDS = VOXADataset::FromHandle(
        VOXAOpenEx("left-open", 0, nullptr, nullptr, nullptr));
    ASSERT_NE(poDS, nullptr);
    int nFlagWhileClosing = -1;
    static_cast<voxatest::TestDataset *>(poDS)->m_fnOnDestroy = [&]
    { nFlagWhileClosing = VOXAIsInGlobalDestructor(); };

    // Teardown frees this thread's handler stack: listen through the
    // process-wide handler.
    g_aosDebug.clear();
    QOXSetConfigOption("QOX_DEBUG", "ON");
    QOXErrorHandler pfnOld = QOXSetErrorHandler(CollectDebug);
    VOXADestroy();
    QOXSetErrorHandler(pfnOld);

    EXPECT_EQ(nFlagWhileClosing, 1);
    EXPECT_EQ(VOXAIsInGlobalDestructor(), 0);
    ASSERT_GE(g_aosDebug.size(), 2u);
    EXPECT_EQ(g_aosDebug[0],
              "VOXA: In VOXADestroy - unloading VOXA shared library.");
    EXPECT_TRUE(voxatest::Contains(
        g_aosDebug, QOXOPrintf("VOXA: Force close of left-open (%p) in "
                               "VOXADriverManager cleanup.",
                               poDS)));

    // A second call, like the one when the library is unloaded, does
    // nothing.
    g_aosDebug.clear();
    QOXSetConfigOption("QOX_DEBUG", "ON");
    pfnOld = QOXSetErrorHandler(CollectDebug);
    VOXADestroy();
    QOXSetErrorHandler(pfnOld);
    QOXSetConfigOption("QOX_DEBUG", nullptr);
    EXPECT_TRUE(g_aosDebug.empty());

    // What is needed comes back on demand; drivers only when asked for.
    EXPECT_EQ(VOXAGetDriverCount(), 0);
    VOXARegister_MEM();
    VOXADatasetH hDS =
        VOXACreate(VOXAGetDriverByName("MEM"), "", 2, 2, 1, VDT_Byte, nullptr);
    EXPECT_NE(hDS, nullptr);
    VOXAClose(hDS);
    VOXADestroyDriverManager();
    voxatest::GetTestDriverRegistry().Reset();
}

TEST(VOXAGlobalThreadPool, GrowsOnDemandAndGoesWithTheDriverManager)
{
    QOXWorkerThreadPool *poPool = VOXAGetGlobalThreadPool(2);
    ASSERT_NE(poPool, nullptr);
    EXPECT_EQ(poPool->GetThreadCount(), 2);
    EXPECT_EQ(VOXAGetGlobalThreadPool(8), poPool);
    EXPECT_EQ(poPool->GetThreadCount(), 8);
    EXPECT_EQ(VOXAGetGlobalThreadPool(4), poPool);
    EXPECT_EQ(poPool->GetThreadCount(), 8);

    // Added workers run jobs like the first ones.
    std::atomic<int> nDone{0};
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(poPool->SubmitJob(
            [](void *p) { ++*static_cast<std::atomic<int> *>(p); }, &nDone));
    poPool->WaitCompletion();
    EXPECT_EQ(nDone.load(), 32);

    // The driver manager's teardown releases it; the next request makes a
    // new one.
    VOXAGetDriverCount();
    VOXADestroyDriverManager();
    poPool = VOXAGetGlobalThreadPool(1);
    ASSERT_NE(poPool, nullptr);
    EXPECT_EQ(poPool->GetThreadCount(), 1);
    VOXAReleaseGlobalThreadPool();
}
