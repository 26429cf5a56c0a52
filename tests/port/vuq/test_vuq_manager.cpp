// The file manager's registry and the default operations of handles and
// handlers.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq_virtual.h"

#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A handler that answers nothing and overrides no optional slot.
class BareHandler : public VUQFilesystemHandler
{
  public:
    using VUQFilesystemHandler::Open;
    VUQVirtualHandle *Open(const char *, const char *, bool,
                           const char *const *) override
    {
        return nullptr;
    }
    int Stat(const char *, VUQStatRecord *, int) override
    {
        return -1;
    }
};

// A handle over a string, with only the mandatory operations, so that the
// defaults of ReadMultiRange and Truncate are the ones exercised.
class StringHandle : public VUQVirtualHandle
{
  public:
    explicit StringHandle(std::string osData) : m_osData(std::move(osData))
    {
    }
    int Seek(vuq_l_offset nOffset, int nWhence) override
    {
        if (m_bFailSeekEnd && nWhence == SEEK_END)
            return -1;
        m_nPos = nWhence == SEEK_END   ? m_osData.size() + nOffset
                 : nWhence == SEEK_CUR ? m_nPos + nOffset
                                       : nOffset;
        return 0;
    }
    vuq_l_offset Tell() override
    {
        return m_nPos;
    }
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override
    {
        if (m_nPos >= m_osData.size())
            return 0;
        const size_t nAvail = std::min<size_t>(nSize * nCount,
                                               m_osData.size() - m_nPos);
        memcpy(pBuffer, m_osData.data() + m_nPos, nAvail);
        m_nPos += nAvail;
        return nAvail / nSize;
    }
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override
    {
        if (m_nMaxSize && m_nPos + nSize * nCount > m_nMaxSize)
            return 0;
        if (m_osData.size() < m_nPos + nSize * nCount)
            m_osData.resize(m_nPos + nSize * nCount, 'X');
        memcpy(&m_osData[m_nPos], pBuffer, nSize * nCount);
        m_nPos += nSize * nCount;
        return nCount;
    }
    int Eof() override
    {
        return 0;
    }
    int Close() override
    {
        return 0;
    }

    std::string m_osData;
    vuq_l_offset m_nPos = 0;
    size_t m_nMaxSize = 0;
    bool m_bFailSeekEnd = false;
};

// Handlers installed by a test stay in the manager; a fresh manager for each
// test keeps the tests independent.
class VUQManagerTest : public VUQTmpDirTest
{
  protected:
    void TearDown() override
    {
        VUQCleanupFileManager();
        VUQTmpDirTest::TearDown();
    }
};

TEST_F(VUQManagerTest, PicksHandlerByPrefix)
{
    auto poA = new BareHandler();
    auto poB = new BareHandler();
    VUQFileManager::InstallHandler("/vuqtesta/", poA);
    VUQFileManager::InstallHandler("/vuqtesta_long/", poB);
    VUQFilesystemHandler *poDefault = VUQFileManager::GetHandler("/tmp/x");
    ASSERT_NE(poDefault, nullptr);

    const struct
    {
        const char *pszPath;
        VUQFilesystemHandler *poExpected;
    } asCases[] = {
        {"/vuqtesta/x", poA},
        {"/vuqtesta/", poA},
        {"/vuqtesta", poA},           // the root of the handler
        {"/vuqtesta\\x", poA},        // backslash for the final slash
        {"/vuqtesta\\", poDefault},   // ... but not as the path's last byte
        {"/VUQTESTA/x", poDefault},   // case matters
        {"/vuqtesta_long/x", poB},    // differs after the common start
        {"/vuqtesta_long", poB},
        {"/vuqtestab", poDefault},
        {"/vuqtest", poDefault},
        {"", poDefault},
        {"relative/vuqtesta/x", poDefault},
    };
    for (const auto &sCase : asCases)
    {
        EXPECT_EQ(VUQFileManager::GetHandler(sCase.pszPath), sCase.poExpected)
            << sCase.pszPath;
    }
}

TEST_F(VUQManagerTest, ShorterPrefixThatBeginsALongerOneWins)
{
    auto poShort = new BareHandler();
    auto poLong = new BareHandler();
    VUQFileManager::InstallHandler("/vuqx", poShort);
    VUQFileManager::InstallHandler("/vuqx/sub/", poLong);
    EXPECT_EQ(VUQFileManager::GetHandler("/vuqx/sub/file"), poShort);
}

TEST_F(VUQManagerTest, ReinstallingReplacesWithoutDestroying)
{
    auto poFirst = new BareHandler();
    auto poSecond = new BareHandler();
    VUQFileManager::InstallHandler("/vuqtwice/", poFirst);
    VUQFileManager::InstallHandler("/vuqtwice/", poSecond);
    EXPECT_EQ(VUQFileManager::GetHandler("/vuqtwice/a"), poSecond);
    // The manager has forgotten the first one: it is ours to free.
    VUQCleanupFileManager();
    delete poFirst;
}

TEST_F(VUQManagerTest, OneHandlerUnderTwoPrefixesIsDestroyedOnce)
{
    auto poHandler = new BareHandler();
    VUQFileManager::InstallHandler("/vuqone/", poHandler);
    VUQFileManager::InstallHandler("/vuqtwo/", poHandler);
    EXPECT_EQ(VUQFileManager::GetHandler("/vuqtwo/x"), poHandler);
    VUQCleanupFileManager();  // a double delete would show under ASan
}

TEST_F(VUQManagerTest, PrefixListIsSortedWithoutDefaultAndCurlQuery)
{
    VUQFileManager::InstallHandler("/vuqzzz/", new BareHandler());
    VUQFileManager::InstallHandler("/vuqcurl?", new BareHandler());
    VUQFileManager::InstallHandler("/vuqaaa/", new BareHandler());

    char **papszPrefixes = VUQGetFileSystemsPrefixes();
    ASSERT_NE(papszPrefixes, nullptr);
    std::vector<std::string> aosPrefixes(papszPrefixes,
                                         papszPrefixes + QSLCount(papszPrefixes));
    QSLDestroy(papszPrefixes);

    EXPECT_TRUE(std::is_sorted(aosPrefixes.begin(), aosPrefixes.end()));
    EXPECT_EQ(std::count(aosPrefixes.begin(), aosPrefixes.end(), "/vuqaaa/"), 1);
    EXPECT_EQ(std::count(aosPrefixes.begin(), aosPrefixes.end(), "/vuqzzz/"), 1);
    EXPECT_EQ(std::count(aosPrefixes.begin(), aosPrefixes.end(), "/vuqcurl?"), 0);
    EXPECT_EQ(std::count(aosPrefixes.begin(), aosPrefixes.end(), ""), 0);
}

TEST_F(VUQManagerTest, CleanupThenUseBuildsAFreshManager)
{
    VUQFileManager::InstallHandler("/vuqgone/", new BareHandler());
    VUQCleanupFileManager();
    // The handler installed before is gone; paths work again at once.
    EXPECT_NE(VUQFileManager::GetHandler("/vuqgone/a"), nullptr);
    EXPECT_EQ(VUQFileManager::GetHandler("/vuqgone/a"),
              VUQFileManager::GetHandler("x"));
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL(m_osDir.c_str(), &sStat), 0);
}

TEST_F(VUQManagerTest, ConcurrentFirstUseSeesOneCompleteManager)
{
    VUQCleanupFileManager();
    constexpr int nThreads = 8;
    std::vector<VUQFilesystemHandler *> apoSeen(nThreads);
    std::atomic<bool> bGo{false};
    std::vector<std::thread> aoThreads;
    for (int i = 0; i < nThreads; ++i)
    {
        aoThreads.emplace_back([&, i]() {
            while (!bGo.load())
            {
            }
            apoSeen[i] = VUQFileManager::GetHandler("/some/local/file");
        });
    }
    bGo = true;
    for (auto &oThread : aoThreads)
        oThread.join();
    ASSERT_NE(apoSeen[0], nullptr);
    for (int i = 1; i < nThreads; ++i)
        EXPECT_EQ(apoSeen[i], apoSeen[0]);
}

TEST_F(VUQManagerTest, HandlerDefaultsAnswerNotSupported)
{
    VUQFileManager::InstallHandler("/vuqbare/", new BareHandler());
    VUQFilesystemHandler *poHandler = VUQFileManager::GetHandler("/vuqbare/");

    EXPECT_EQ(VUQReadDir("/vuqbare/d"), nullptr);
    EXPECT_EQ(VUQReadDirEx("/vuqbare/d", 5), nullptr);
    EXPECT_EQ(VUQSiblingFiles("/vuqbare/f"), nullptr);
    for (int (*pfn)(const char *) : {VUQUnlink, VUQRmdir})
    {
        errno = 0;
        EXPECT_EQ(pfn("/vuqbare/f"), -1);
        EXPECT_EQ(errno, ENOENT);
    }
    errno = 0;
    EXPECT_EQ(VUQMkdir("/vuqbare/d", 0755), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(VUQRename("/vuqbare/a", "/vuqbare/b"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(VUQIsCaseSensitiveFS("/vuqbare/f"), 1);
    EXPECT_EQ(VUQGetDiskFreeSpace("/vuqbare/"), -1);
    EXPECT_EQ(VUQSupportsSparseFiles("/vuqbare/"), 0);
    EXPECT_EQ(VUQHasOptimizedReadMultiRange("/vuqbare/"), 0);
    EXPECT_EQ(VUQGetActualURL("/vuqbare/f"), nullptr);
    EXPECT_EQ(VUQGetSignedURL("/vuqbare/f", nullptr), nullptr);
    EXPECT_EQ(VUQGetFileSystemOptions("/vuqbare/f"), nullptr);
    EXPECT_EQ(VUQGetFileMetadata("/vuqbare/f", "", nullptr), nullptr);
    EXPECT_EQ(VUQAbortPendingUploads("/vuqbare/f"), TRUE);
    EXPECT_EQ(poHandler->GetStreamingFilename("/vuqbare/f"), "/vuqbare/f");

    QOXErrorReset();
    QOXPushErrorHandler(QOXQuietErrorHandler);
    EXPECT_EQ(VUQSetFileMetadata("/vuqbare/f", nullptr, "", nullptr), FALSE);
    QOXPopErrorHandler();
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "SetFileMetadata() not supported");
}

TEST_F(VUQManagerTest, DefaultUnlinkBatchSendsEachPathToItsHandler)
{
    BareHandler oHandler;
    const std::string osExisting = MakeFile("a.bin", "a");
    const std::string osMissing = Path("missing.bin");
    const char *const apszFiles[] = {osExisting.c_str(), osMissing.c_str(),
                                     nullptr};
    int *panRet = oHandler.VUQFilesystemHandler::UnlinkBatch(apszFiles);
    ASSERT_NE(panRet, nullptr);
    EXPECT_EQ(panRet[0], 1);
    EXPECT_EQ(panRet[1], 0);
    VUQFree(panRet);
    VUQStatRecord sStat;
    EXPECT_NE(VUQStatL(osExisting.c_str(), &sStat), 0);

    const char *const apszNone[] = {nullptr};
    EXPECT_EQ(oHandler.VUQFilesystemHandler::UnlinkBatch(apszNone), nullptr);
    EXPECT_EQ(oHandler.VUQFilesystemHandler::UnlinkBatch(nullptr), nullptr);
}

TEST(VUQHandleDefaults, ReadMultiRangeReadsEveryRangeAndKeepsPosition)
{
    StringHandle oHandle("0123456789abcdef");
    oHandle.Seek(5, SEEK_SET);
    char achA[3] = {}, achB[4] = {};
    void *apBuffers[] = {achA, achB};
    const vuq_l_offset anOffsets[] = {10, 0};
    const size_t anSizes[] = {3, 4};
    EXPECT_EQ(oHandle.ReadMultiRange(2, apBuffers, anOffsets, anSizes), 0);
    EXPECT_EQ(std::string(achA, 3), "abc");
    EXPECT_EQ(std::string(achB, 4), "0123");
    EXPECT_EQ(oHandle.Tell(), 5u);

    // A range past the end fails, and the position still comes back.
    const vuq_l_offset anBad[] = {2, 15};
    EXPECT_EQ(oHandle.ReadMultiRange(2, apBuffers, anBad, anSizes), -1);
    EXPECT_EQ(oHandle.Tell(), 5u);

    EXPECT_EQ(oHandle.ReadMultiRange(0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(oHandle.ReadMultiRange(-1, nullptr, nullptr, nullptr), 0);
}

TEST(VUQHandleDefaults, TruncateOnlyExtendsWithZeros)
{
    StringHandle oHandle("abcdef");
    oHandle.Seek(2, SEEK_SET);
    EXPECT_EQ(oHandle.Truncate(3), -1);
    EXPECT_EQ(oHandle.m_osData, "abcdef");
    EXPECT_EQ(oHandle.Tell(), 2u);

    EXPECT_EQ(oHandle.Truncate(6), 0);
    EXPECT_EQ(oHandle.m_osData, "abcdef");

    // Larger than one chunk of zeros, not a multiple of it.
    EXPECT_EQ(oHandle.Truncate(6 + 4096 + 100), 0);
    EXPECT_EQ(oHandle.m_osData.size(), 6u + 4096 + 100);
    EXPECT_EQ(oHandle.m_osData.substr(0, 6), "abcdef");
    EXPECT_EQ(oHandle.m_osData.find_first_not_of('\0', 6), std::string::npos);
    EXPECT_EQ(oHandle.Tell(), 2u);
}

TEST(VUQHandleDefaults, TruncateFailures)
{
    StringHandle oFull("abc");
    oFull.m_nMaxSize = 5000;
    oFull.Seek(1, SEEK_SET);
    EXPECT_EQ(oFull.Truncate(10000), -1);
    EXPECT_EQ(oFull.Tell(), 1u);

    StringHandle oNoEnd("abc");
    oNoEnd.m_bFailSeekEnd = true;
    EXPECT_EQ(oNoEnd.Truncate(10), -1);
    EXPECT_EQ(oNoEnd.m_osData, "abc");
}

TEST(VUQHandleDefaults, OptionalSlots)
{
    StringHandle oHandle("abc");
    EXPECT_EQ(oHandle.Flush(), 0);
    EXPECT_EQ(oHandle.GetNativeFileDescriptor(), nullptr);
    EXPECT_EQ(oHandle.GetRangeStatus(0, 3), VUQ_RANGE_UNKNOWN);
}

TEST(VUQDirWalkEntryTest, CopyDuplicatesNameAndExtra)
{
    VUQDirWalkEntry sEntry;
    EXPECT_EQ(sEntry.name, nullptr);
    EXPECT_EQ(sEntry.extra, nullptr);
    EXPECT_EQ(sEntry.mode, 0);
    EXPECT_EQ(sEntry.modeKnown, 0);

    sEntry.name = VUQStrdup("a/b.txt");
    sEntry.extra = QSLAddString(nullptr, "K=V");
    sEntry.mode = 0x8000;
    sEntry.size = 12;
    sEntry.mtime = 34;
    sEntry.sizeKnown = 1;

    VUQDirWalkEntry sCopy(sEntry);
    EXPECT_NE(sCopy.name, sEntry.name);
    EXPECT_STREQ(sCopy.name, "a/b.txt");
    ASSERT_NE(sCopy.extra, nullptr);
    EXPECT_NE(sCopy.extra, sEntry.extra);
    EXPECT_STREQ(sCopy.extra[0], "K=V");
    EXPECT_EQ(sCopy.mode, 0x8000);
    EXPECT_EQ(sCopy.size, 12u);
    EXPECT_EQ(sCopy.mtime, 34);
    EXPECT_EQ(sCopy.sizeKnown, 1);

    VUQDirWalkEntry sAssigned;
    sAssigned = sEntry;
    EXPECT_STREQ(sAssigned.name, "a/b.txt");
    sAssigned = sAssigned;
    EXPECT_STREQ(sAssigned.name, "a/b.txt");
}

}  // namespace
