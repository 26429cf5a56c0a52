// The open road: driver order, identify and open, allowed drivers,
// capability filtering, open options, shared datasets, the recursion guard,
// the messages of a failed open, and shared opens from many threads.
#include "voxa_test_support.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace
{

using voxatest::DriverBehaviour;
using voxatest::ErrorCollector;
using voxatest::GetTestDriverRegistry;
using voxatest::RegisterTestDriver;
using voxatest::TestDataset;
using voxatest::WriteFile;

class VOXAOpenTest : public voxatest::VoxaCoreTest
{
  protected:
    static std::vector<std::string> Log()
    {
        return GetTestDriverRegistry().aosLog;
    }
    static void ClearLog()
    {
        GetTestDriverRegistry().aosLog.clear();
    }
    static VOXADataset *Open(const char *pszName, unsigned int nFlags = 0,
                             const char *const *papszAllowed = nullptr,
                             const char *const *papszOptions = nullptr)
    {
        return VOXADataset::FromHandle(
            VOXAOpenEx(pszName, nFlags, papszAllowed, papszOptions, nullptr));
    }
};

TEST_F(VOXAOpenTest, DriversAreAskedInOrderUntilOneOpens)
{
    WriteFile("/vuqmem/b.bin", "FMTB....");
    DriverBehaviour oA;
    oA.osMagic = "FMTA";
    RegisterTestDriver(0, "A", oA);
    DriverBehaviour oB;
    oB.osMagic = "FMTB";
    VOXADriver *poB = RegisterTestDriver(1, "B", oB);
    DriverBehaviour oC;
    oC.osMagic = "FMTB";
    RegisterTestDriver(2, "C", oC);

    VOXADataset *poDS = Open("/vuqmem/b.bin");
    ASSERT_NE(poDS, nullptr);
    // A driver that says no is still asked to open: identify only decides
    // when options are validated.
    EXPECT_EQ(Log(), (std::vector<std::string>{"identify:A", "open:A",
                                               "identify:B", "open:B"}));
    EXPECT_EQ(poDS->GetDriver(), poB);
    EXPECT_STREQ(poDS->GetDescription(), "/vuqmem/b.bin");
    EXPECT_EQ(static_cast<TestDataset *>(poDS)->GetOpenFlags(),
              VOXA_OF_RASTER | VOXA_OF_VECTOR | VOXA_OF_GNM);
    EXPECT_FALSE(static_cast<TestDataset *>(poDS)->IsInternal());
    EXPECT_EQ(poDS->GetRefCount(), 1);
    VOXAClose(poDS);
}

TEST_F(VOXAOpenTest, DriverThatFailedEndsTheSearchAWarningDoesNot)
{
    WriteFile("/vuqmem/x.bin", "FMTX");
    DriverBehaviour oFailing;
    oFailing.osMagic = "FMTX";
    oFailing.bFailWithError = true;
    RegisterTestDriver(0, "FAILING", oFailing);
    DriverBehaviour oLater;
    oLater.osMagic = "FMTX";
    RegisterTestDriver(1, "LATER", oLater);

    {
        ErrorCollector oErrors;
        EXPECT_EQ(Open("/vuqmem/x.bin", VOXA_OF_VERBOSE_ERROR), nullptr);
        // The driver's own report, nothing added.
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  std::vector<std::string>{"FAILING refuses /vuqmem/x.bin"});
        EXPECT_FALSE(voxatest::Contains(Log(), "open:LATER"));
    }

    VOXADestroyDriverManager();
    GetTestDriverRegistry().Reset();
    WriteFile("/vuqmem/x.bin", "FMTX");
    DriverBehaviour oWarning;
    oWarning.osMagic = "FMTX";
    oWarning.bWarnAndDecline = true;
    RegisterTestDriver(0, "WARNING", oWarning);
    RegisterTestDriver(1, "LATER", oLater);
    VOXADataset *poDS = Open("/vuqmem/x.bin");
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "LATER");
    VOXAClose(poDS);
}

TEST_F(VOXAOpenTest, AllowedDriversAndCapabilityFiltering)
{
    WriteFile("/vuqmem/any.bin", "ANY");
    DriverBehaviour oAny;
    oAny.bOpenAnything = true;
    RegisterTestDriver(0, "RASTER", oAny, {VOXA_DCAP_RASTER});
    RegisterTestDriver(1, "VECTOR", oAny, {VOXA_DCAP_VECTOR});
    RegisterTestDriver(2, "MULTIDIM", oAny, {VOXA_DCAP_MULTIDIM_RASTER});
    RegisterTestDriver(3, "GNM", oAny, {VOXA_DCAP_GNM});

    struct Row
    {
        unsigned int nFlags;
        std::vector<const char *> apszAllowed;  // empty: no list
        bool bEmptyList;
        const char *pszExpectedDriver;  // null: nothing opens
    };
    const Row aRows[] = {
        {0, {}, false, "RASTER"},
        {VOXA_OF_VECTOR, {}, false, "VECTOR"},
        {VOXA_OF_RASTER | VOXA_OF_VECTOR, {}, false, "RASTER"},
        {VOXA_OF_MULTIDIM_RASTER, {}, false, "MULTIDIM"},
        // With the raster bit, the multidimensional capability is not
        // required.
        {VOXA_OF_MULTIDIM_RASTER | VOXA_OF_RASTER, {}, false, "RASTER"},
        // No other kind is tested.
        {VOXA_OF_GNM, {}, false, "RASTER"},
        {0, {"gnm"}, false, "GNM"},
        {VOXA_OF_VECTOR, {"RASTER", "MULTIDIM"}, false, nullptr},
        {0, {"NOSUCH"}, false, nullptr},
        {0, {}, true, nullptr},
    };
    for (const Row &r : aRows)
    {
        SCOPED_TRACE(::testing::Message()
                     << "flags " << r.nFlags << ", "
                     << (r.pszExpectedDriver ? r.pszExpectedDriver : "none"));
        std::vector<const char *> apszAllowed = r.apszAllowed;
        apszAllowed.push_back(nullptr);
        const bool bUseList = r.bEmptyList || apszAllowed.size() > 1;
        VOXADataset *poDS = Open("/vuqmem/any.bin", r.nFlags,
                                 bUseList ? apszAllowed.data() : nullptr);
        if (r.pszExpectedDriver == nullptr)
        {
            EXPECT_EQ(poDS, nullptr);
            continue;
        }
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetDriver()->GetDescription(), r.pszExpectedDriver);
        VOXAClose(poDS);
    }
}

TEST_F(VOXAOpenTest, MessagesOfAFailedVerboseOpen)
{
    WriteFile("/vuqmem/unknown.bin", "????");
    {
        ErrorCollector oErrors;
        EXPECT_EQ(Open("/vuqmem/unknown.bin", VOXA_OF_VERBOSE_ERROR), nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_CannotOpen, "No driver registered."));
    }

    DriverBehaviour oNothing;
    oNothing.osMagic = "NEVER";
    RegisterTestDriver(0, "NOTHING", oNothing);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(Open("/vuqmem/unknown.bin", VOXA_OF_VERBOSE_ERROR), nullptr);
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_CannotOpen,
            "`/vuqmem/unknown.bin' not recognized as a supported file format."));

        // A name that the file layer failed to open: its own reason.
        EXPECT_EQ(Open("/vuqmem/missing.bin", VOXA_OF_VERBOSE_ERROR), nullptr);
        const auto aosFailures = oErrors.Messages(QE_Failure);
        ASSERT_EQ(aosFailures.size(), 2U);
        EXPECT_FALSE(aosFailures[1].empty());
        EXPECT_EQ(aosFailures[1].find("does not exist in the file system"),
                  std::string::npos);
        EXPECT_EQ(oErrors.m_aoErrors.back().no, QOXE_CannotOpen);

        // A name nothing was opened for.
        EXPECT_EQ(Open("/vuqzip//vuqmem/missing.zip", VOXA_OF_VERBOSE_ERROR),
                  nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_CannotOpen,
                                "`/vuqzip//vuqmem/missing.zip' does not exist "
                                "in the file system, and is not recognized as "
                                "a supported dataset name."));
        // An allowed list that names no registered driver skips them all.
        const char *const apszAllowed[] = {"OTHER", nullptr};
        EXPECT_EQ(Open("/vuqmem/unknown.bin", VOXA_OF_VERBOSE_ERROR, apszAllowed),
                  nullptr);
        EXPECT_EQ(oErrors.Count(QE_Failure), 4U);
    }
    {
        // Without the verbose flag a failure to open is silent, and the
        // last error has been reset.
        QOXErrorSetState(QE_Failure, QOXE_Generic, "stale");
        ErrorCollector oErrors;
        EXPECT_EQ(Open("/vuqmem/missing.bin"), nullptr);
        EXPECT_EQ(oErrors.m_aoErrors.size(), 0U);
        EXPECT_EQ(QOXGetLastErrorNo(), 0);
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXAOpenEx(nullptr, 0, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(VOXAOpenShared(nullptr, VA_ReadOnly), nullptr);
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  (std::vector<std::string>{
                      "Pointer 'pszFilename' is NULL in 'VOXAOpen'.\n",
                      "Pointer 'pszFilename' is NULL in 'VOXAOpenShared'.\n"}));
    }
}

TEST_F(VOXAOpenTest, OpenAndOpenSharedAskForRasterAndReportFailures)
{
    WriteFile("/vuqmem/v.bin", "VEC");
    DriverBehaviour oVector;
    oVector.osMagic = "VEC";
    RegisterTestDriver(0, "VECTOR", oVector, {VOXA_DCAP_VECTOR});

    ErrorCollector oErrors;
    EXPECT_EQ(VOXAOpen("/vuqmem/v.bin", VA_ReadOnly), nullptr);
    EXPECT_EQ(oErrors.Count(QE_Failure), 1U);
    VOXADatasetH hDS = VOXAOpenEx("/vuqmem/v.bin", VOXA_OF_VECTOR, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(hDS, nullptr);
    VOXAClose(hDS);

    VOXADataset *poDS = VOXADataset::Open("/vuqmem/v.bin", VOXA_OF_UPDATE);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetAccess(), VA_Update);
    VOXAClose(poDS);
}

TEST_F(VOXAOpenTest, OpenOptionsReachTheDriverCleanedAndAreValidated)
{
    WriteFile("/vuqmem/o.bin", "OPT");
    DriverBehaviour oOpt;
    oOpt.osMagic = "OPT";
    VOXADriver *poDriver = RegisterTestDriver(0, "OPT", oOpt);
    poDriver->SetMetadataItem(VOXA_DMD_OPENOPTIONLIST,
                              "<OpenOptionList><Option name='KNOWN' "
                              "type='int'/></OpenOptionList>");

    const char *const apszOptions[] = {"KNOWN=1", "@HINT=yes", "BAD=1",
                                       "@KNOWN2=x", nullptr};
    ErrorCollector oErrors;
    VOXADataset *poDS = Open("/vuqmem/o.bin", 0, nullptr, apszOptions);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(GetTestDriverRegistry().aosLastOpenOptions,
              (std::vector<std::string>{"KNOWN=1", "HINT=yes", "BAD=1",
                                        "KNOWN2=x"}));
    // The dataset keeps the cleaned options.
    char **papszKept = poDS->GetOpenOptions();
    ASSERT_EQ(QSLCount(papszKept), 4);
    EXPECT_STREQ(papszKept[1], "HINT=yes");
    // Validation saw the at signs: only BAD is reported.
    EXPECT_EQ(oErrors.Messages(QE_Warning),
              std::vector<std::string>{"driver OPT does not support open option "
                                       "BAD"});
    VOXAClose(poDS);
}

TEST_F(VOXAOpenTest, OptionsAreValidatedAfterAnOpenThatIdentifyCouldNotTell)
{
    WriteFile("/vuqmem/u.bin", "UNSURE");
    DriverBehaviour oUnsure;
    oUnsure.nIdentifyOther = -1;
    oUnsure.bOpenAnything = true;
    VOXADriver *poDriver = RegisterTestDriver(0, "UNSURE", oUnsure);
    poDriver->SetMetadataItem(VOXA_DMD_OPENOPTIONLIST, "<OpenOptionList/>");

    const char *const apszOptions[] = {"X=1", nullptr};
    ErrorCollector oErrors;
    VOXADataset *poDS = Open("/vuqmem/u.bin", 0, nullptr, apszOptions);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(oErrors.Messages(QE_Warning),
              std::vector<std::string>{"driver UNSURE does not support open "
                                       "option X"});
    VOXAClose(poDS);
}

TEST_F(VOXAOpenTest, DriverKeepsTheDescriptionAndOptionsItSet)
{
    DriverBehaviour oOwn;
    oOwn.fnOpen = [](VOXAOpenInfo *) -> VOXADataset *
    {
        auto poDS = new TestDataset();
        poDS->SetDescription("own-name");
        return poDS;
    };
    RegisterTestDriver(0, "OWN", oOwn);
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;
    VOXADataset *poDS = Open("some-name", VOXA_OF_SHARED);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetDescription(), "own-name");
    // Not shared: its description is not the name it was opened with.
    EXPECT_FALSE(poDS->GetShared());
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Unsupported,
                            "A dataset opened by VOXAOpenShared should have "
                            "the same filename (some-name) and description "
                            "(own-name)"));
    EXPECT_TRUE(voxatest::Contains(
        oErrors.Debug(),
        QOXOPrintf("VOXAOpen(some-name, this=%p) succeeds as OWN.", poDS)));
    VOXAClose(poDS);
}

TEST_F(VOXAOpenTest, InternalDatasetsStayOutOfTheOpenList)
{
    DriverBehaviour oAny;
    oAny.bOpenAnything = true;
    RegisterTestDriver(0, "ANY", oAny);
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;
    VOXADataset *poDS = Open("internal", VOXA_OF_INTERNAL);
    ASSERT_NE(poDS, nullptr);
    int nCount = -1;
    VOXADataset::GetOpenDatasets(&nCount);
    EXPECT_EQ(nCount, 0);
    VOXAClose(poDS);
    EXPECT_EQ(oErrors.Debug().size(), 0U);

    EXPECT_EQ(Open("internal", VOXA_OF_INTERNAL | VOXA_OF_SHARED), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                            "VOXA_OF_SHARED and VOXA_OF_INTERNAL are exclusive"));
}

TEST_F(VOXAOpenTest, SharedDatasets)
{
    DriverBehaviour oAny;
    oAny.bOpenAnything = true;
    RegisterTestDriver(0, "ANY", oAny);

    VOXADataset *poFirst = Open("shared", VOXA_OF_SHARED);
    ASSERT_NE(poFirst, nullptr);
    EXPECT_TRUE(poFirst->GetShared());
    ClearLog();
    VOXADataset *poSecond = Open("shared", VOXA_OF_SHARED);
    EXPECT_EQ(poSecond, poFirst);
    EXPECT_EQ(poFirst->GetRefCount(), 2);
    // No driver was consulted.
    EXPECT_TRUE(Log().empty());

    // An update request never takes a read-only dataset.
    VOXADataset *poUpdate = Open("shared", VOXA_OF_SHARED | VOXA_OF_UPDATE);
    ASSERT_NE(poUpdate, nullptr);
    EXPECT_NE(poUpdate, poFirst);
    EXPECT_EQ(poUpdate->GetAccess(), VA_Update);

    bool bDestroyed = false;
    static_cast<TestDataset *>(poFirst)->m_fnOnDestroy = [&] { bDestroyed = true; };
    VOXAClose(poFirst);
    EXPECT_FALSE(bDestroyed);
    VOXAClose(poSecond);
    EXPECT_TRUE(bDestroyed);

    // A read-only request takes the dataset shared for update.
    VOXADataset *poReadOnly = Open("shared", VOXA_OF_SHARED);
    EXPECT_EQ(poReadOnly, poUpdate);
    EXPECT_EQ(poUpdate->GetRefCount(), 2);
    VOXAClose(poReadOnly);
    VOXAClose(poUpdate);

    int nCount = -1;
    VOXADataset::GetOpenDatasets(&nCount);
    EXPECT_EQ(nCount, 0);
}

TEST_F(VOXAOpenTest, CloseDestroysAnUnsharedDatasetWhateverItsCount)
{
    DriverBehaviour oAny;
    oAny.bOpenAnything = true;
    RegisterTestDriver(0, "ANY", oAny);
    VOXADataset *poDS = Open("plain");
    ASSERT_NE(poDS, nullptr);
    bool bDestroyed = false;
    static_cast<TestDataset *>(poDS)->m_fnOnDestroy = [&] { bDestroyed = true; };
    poDS->Reference();
    VOXAClose(poDS);
    EXPECT_TRUE(bDestroyed);
    VOXAClose(nullptr);
}

TEST_F(VOXAOpenTest, SharingIsPerResponsibleId)
{
    DriverBehaviour oAny;
    oAny.bOpenAnything = true;
    RegisterTestDriver(0, "ANY", oAny);
    GetTestDriverRegistry().bLog = false;

    VOXADataset *poMain = Open("per-thread", VOXA_OF_SHARED);
    ASSERT_NE(poMain, nullptr);
    const int64_t nMainPID = VOXAGetThreadResponsiblePID();
    EXPECT_EQ(nMainPID, QOXGetPID());

    VOXADataset *poOther = nullptr;
    VOXADataset *poOnBehalf = nullptr;
    std::thread oThread(
        [&]
        {
            poOther = Open("per-thread", VOXA_OF_SHARED);
            VOXASetThreadResponsiblePID(nMainPID);
            QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
            ErrorCollector oErrors;
            poOnBehalf = Open("per-thread", VOXA_OF_SHARED);
            // A fresh dataset is logged with both ids.
            VOXADataset *poFresh = Open("fresh");
            EXPECT_EQ(oErrors.Debug().size(), 1U);
            EXPECT_EQ(oErrors.Debug()[0].find("VOXAOpen(fresh, this="), 0U);
            EXPECT_NE(oErrors.Debug()[0].find("(pid="), std::string::npos);
            VOXAClose(poFresh);
        });
    oThread.join();
    EXPECT_NE(poOther, poMain);
    EXPECT_EQ(poOnBehalf, poMain);
    EXPECT_EQ(poMain->GetRefCount(), 2);
    VOXAClose(poOnBehalf);
    VOXAClose(poMain);
    // The other thread's shared dataset was entered under its own id.
    VOXAClose(poOther);
}

TEST_F(VOXAOpenTest, RecursiveOpenOfTheSameContextIsRefused)
{
    DriverBehaviour oRecursive;
    oRecursive.fnOpen = [](VOXAOpenInfo *poOpenInfo) -> VOXADataset *
    {
        // The same name and flags: refused. Other flags: allowed.
        ErrorCollector oErrors;
        VOXADatasetH hSame = VOXAOpenEx(poOpenInfo->pszFilename,
                                        static_cast<unsigned>(poOpenInfo->nOpenFlags),
                                        nullptr, nullptr, nullptr);
        EXPECT_EQ(hSame, nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                std::string("VOXAOpen() called on ") +
                                    poOpenInfo->pszFilename + " recursively"));
        if (poOpenInfo->nOpenFlags & VOXA_OF_INTERNAL)
            return new TestDataset();
        QOXErrorReset();
        VOXADatasetH hOther = VOXAOpenEx(
            poOpenInfo->pszFilename,
            static_cast<unsigned>(poOpenInfo->nOpenFlags) | VOXA_OF_INTERNAL,
            nullptr, nullptr, nullptr);
        EXPECT_NE(hOther, nullptr);
        VOXAClose(hOther);
        return new TestDataset();
    };
    RegisterTestDriver(0, "RECURSIVE", oRecursive);
    VOXADataset *poDS = Open("loop");
    ASSERT_NE(poDS, nullptr);
    VOXAClose(poDS);

    // The outer open and the internal one reached the driver; the refused
    // ones did not. The record is back to its previous state afterwards.
    EXPECT_EQ(voxatest::GetTestDriverRegistry().aosLog.size(), 4U);
    VOXADataset *poAgain = Open("loop");
    ASSERT_NE(poAgain, nullptr);
    VOXAClose(poAgain);
}

TEST_F(VOXAOpenTest, NestingIsLimitedToOneHundredLevels)
{
    static int nDeepest = 0;
    nDeepest = 0;
    DriverBehaviour oNesting;
    oNesting.fnOpen = [](VOXAOpenInfo *poOpenInfo) -> VOXADataset *
    {
        const int nLevel = atoi(poOpenInfo->pszFilename + strlen("level"));
        nDeepest = std::max(nDeepest, nLevel);
        if (nLevel < 150)
        {
            const std::string osNext = "level" + std::to_string(nLevel + 1);
            VOXADatasetH hNext =
                VOXAOpenEx(osNext.c_str(), 0, nullptr, nullptr, nullptr);
            if (hNext == nullptr)
                return nullptr;
            VOXAClose(hNext);
        }
        return new TestDataset();
    };
    RegisterTestDriver(0, "NESTING", oNesting);
    GetTestDriverRegistry().bLog = false;

    ErrorCollector oErrors;
    EXPECT_EQ(Open("level1"), nullptr);
    // Levels 1 to 100 reach a driver; the 101st call is refused.
    EXPECT_EQ(nDeepest, 100);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "VOXAOpen() called with too many recursion levels"));
    EXPECT_EQ(oErrors.Count(QE_Failure), 1U);
}

TEST_F(VOXAOpenTest, RecursionDepthGuard)
{
    VOXARecursionDepthGuard oOuter("drv");
    EXPECT_EQ(oOuter.GetCallDepth(), 1);
    {
        VOXARecursionDepthGuard oAgain("drv");
        EXPECT_EQ(oAgain.GetCallDepth(), 2);
        VOXARecursionDepthGuard oSuffixed(oAgain, "/sub");
        EXPECT_EQ(oSuffixed.GetCallDepth(), 1);
        VOXARecursionDepthGuard oSuffixed2(oOuter, "/sub");
        EXPECT_EQ(oSuffixed2.GetCallDepth(), 2);
        VOXARecursionDepthGuard oEmpty(oOuter, "");
        EXPECT_EQ(oEmpty.GetCallDepth(), 0);
    }
    VOXARecursionDepthGuard oAfter("drv");
    EXPECT_EQ(oAfter.GetCallDepth(), 2);

    int nOtherThreadDepth = 0;
    std::thread([&] { nOtherThreadDepth = VOXARecursionDepthGuard("drv").GetCallDepth(); })
        .join();
    EXPECT_EQ(nOtherThreadDepth, 1);
}

TEST_F(VOXAOpenTest, OverviewLevelThatCannotBeViewed)
{
    DriverBehaviour oAny;
    oAny.bOpenAnything = true;
    VOXADriver *poDriver = RegisterTestDriver(0, "ANY", oAny);

    const char *const apszOptions[] = {"OVERVIEW_LEVEL=5", nullptr};
    ErrorCollector oErrors;
    EXPECT_EQ(Open("ovr", VOXA_OF_VERBOSE_ERROR, nullptr, apszOptions), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_CannotOpen,
                            "Cannot open overview level 5 of ovr"));
    // The driver did not see the option it does not know.
    EXPECT_TRUE(GetTestDriverRegistry().aosLastOpenOptions.empty());
    // The main dataset went away with its reference.
    int nCount = -1;
    VOXADataset::GetOpenDatasets(&nCount);
    EXPECT_EQ(nCount, 0);

    // A driver that declares the option handles it itself.
    poDriver->SetMetadataItem(VOXA_DMD_OPENOPTIONLIST,
                              "<OpenOptionList><Option name='OVERVIEW_LEVEL' "
                              "type='string'/></OpenOptionList>");
    VOXADataset *poDS = Open("ovr", VOXA_OF_VERBOSE_ERROR, nullptr, apszOptions);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(GetTestDriverRegistry().aosLastOpenOptions,
              std::vector<std::string>{"OVERVIEW_LEVEL=5"});
    VOXAClose(poDS);
}

/* Eight threads open and close shared datasets of the same names at the
 * same time; each thread shares within itself. */
TEST_F(VOXAOpenTest, SharedOpensFromManyThreads)
{
    DriverBehaviour oAny;
    oAny.bOpenAnything = true;
    oAny.bHasIdentify = false;
    RegisterTestDriver(0, "ANY", oAny);
    for (int i = 0; i < 4; ++i)
        WriteFile("/vuqmem/mt" + std::to_string(i) + ".bin", "DATA");
    GetTestDriverRegistry().bLog = false;

    std::atomic<int> nFailures{0};
    std::vector<std::thread> aoThreads;
    for (int iThread = 0; iThread < 8; ++iThread)
    {
        aoThreads.emplace_back(
            [&nFailures, iThread]
            {
                for (int iIter = 0; iIter < 50; ++iIter)
                {
                    const std::string osName =
                        "/vuqmem/mt" + std::to_string((iThread + iIter) % 4) +
                        ".bin";
                    VOXADatasetH hA = VOXAOpenEx(osName.c_str(), VOXA_OF_SHARED,
                                                 nullptr, nullptr, nullptr);
                    VOXADatasetH hB = VOXAOpenShared(osName.c_str(), VA_ReadOnly);
                    VOXADatasetH hPlain = VOXAOpenEx(osName.c_str(), 0, nullptr,
                                                     nullptr, nullptr);
                    if (hA == nullptr || hA != hB || hPlain == nullptr ||
                        hPlain == hA || VOXAReferenceDataset(hA) != 3)
                        ++nFailures;
                    VOXADereferenceDataset(hA);
                    VOXAClose(hPlain);
                    VOXAClose(hB);
                    VOXAClose(hA);
                }
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(nFailures.load(), 0);
    int nCount = -1;
    VOXADataset::GetOpenDatasets(&nCount);
    EXPECT_EQ(nCount, 0);
}

}  // namespace
