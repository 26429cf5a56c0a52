// The default directory walk, recursive removal and synchronisation of the
// file layer, on local and in-memory trees, on a file system that lists
// names leading outside their directory, and (local only) around symbolic
// links.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq_virtual.h"

#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

/* ------------------------------------------------------------------------ */
/*      Helpers                                                             */
/* ------------------------------------------------------------------------ */

struct WalkEntry
{
    std::string osName;
    int nMode;
    vuq_l_offset nSize;
    bool bKnown;
};

std::vector<WalkEntry> Walk(const std::string &osPath, int nDepth,
                            const char *const *papszOptions = nullptr)
{
    std::vector<WalkEntry> aoEntries;
    VUQDIR *psDir = VUQOpenDir(osPath.c_str(), nDepth, papszOptions);
    EXPECT_NE(psDir, nullptr) << osPath;
    if (psDir == nullptr)
        return aoEntries;
    while (const VUQDirWalkEntry *psEntry = VUQGetNextDirEntry(psDir))
    {
        aoEntries.push_back({psEntry->name, psEntry->mode,
                             psEntry->size,
                             psEntry->modeKnown && psEntry->sizeKnown &&
                                 psEntry->mtimeKnown});
    }
    VUQCloseDir(psDir);
    return aoEntries;
}

std::set<std::string> Names(const std::vector<WalkEntry> &aoEntries)
{
    std::set<std::string> oNames;
    for (const WalkEntry &oEntry : aoEntries)
        oNames.insert(oEntry.osName);
    return oNames;
}

size_t IndexOf(const std::vector<WalkEntry> &aoEntries,
               const std::string &osName)
{
    for (size_t i = 0; i < aoEntries.size(); ++i)
        if (aoEntries[i].osName == osName)
            return i;
    return aoEntries.size();
}

std::set<std::string> ListToSet(char **papszList)
{
    std::set<std::string> oSet;
    for (char **papszIter = papszList; papszIter && *papszIter; ++papszIter)
        oSet.insert(*papszIter);
    QSLDestroy(papszList);
    return oSet;
}

bool Exists(const std::string &osPath)
{
    VUQStatRecord sStat;
    return VUQStatL(osPath.c_str(), &sStat) == 0;
}

bool IsDir(const std::string &osPath)
{
    VUQStatRecord sStat;
    return VUQStatL(osPath.c_str(), &sStat) == 0 && VUQ_ISDIR(sStat.st_mode);
}

std::string ReadVUQFile(const std::string &osPath)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return "<missing>";
    std::string osData;
    char szBuf[4096];
    size_t nRead;
    while ((nRead = VUQFReadL(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osData.append(szBuf, nRead);
    VUQFCloseL(fp);
    return osData;
}

void WriteVUQFile(const std::string &osPath, const std::string &osData)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osPath;
    ASSERT_EQ(VUQFWriteL(osData.data(), 1, osData.size(), fp), osData.size());
    ASSERT_EQ(VUQFCloseL(fp), 0);
}

struct ProgressLog
{
    std::vector<double> adfFractions;
    std::vector<std::string> aosMessages;
    int nCallsBeforeStop = -1;  // negative: never stop

    static int QOX_STDCALL Callback(double dfComplete, const char *pszMessage,
                                    void *pData)
    {
        ProgressLog *poThis = static_cast<ProgressLog *>(pData);
        poThis->adfFractions.push_back(dfComplete);
        poThis->aosMessages.push_back(pszMessage ? pszMessage : "");
        return poThis->nCallsBeforeStop < 0 ||
               static_cast<int>(poThis->adfFractions.size()) <
                   poThis->nCallsBeforeStop;
    }
};

// Runs a call with reports kept quiet; returns the last message.
template <class F> std::string QuietLastError(F &&f)
{
    QOXErrorReset();
    QOXPushErrorHandler(QOXQuietErrorHandler);
    f();
    QOXPopErrorHandler();
    return QOXGetLastErrorMsg();
}

/* ------------------------------------------------------------------------ */
/*      The same behaviour on local and in-memory trees                     */
/* ------------------------------------------------------------------------ */

enum class TreeStore
{
    Local,
    Memory
};

class VUQDirWalkTreeTest : public ::testing::TestWithParam<TreeStore>
{
  protected:
    void SetUp() override
    {
        if (GetParam() == TreeStore::Local)
        {
            std::string osTemplate =
                (std::filesystem::temp_directory_path() / "vuqdirwalk_XXXXXX")
                    .string();
            ASSERT_NE(mkdtemp(&osTemplate[0]), nullptr);
            m_osRoot = osTemplate;
        }
        else
        {
            static std::atomic<int> nCounter{0};
            m_osRoot = "/vuqmem/dirwalk" + std::to_string(++nCounter);
            ASSERT_EQ(VUQMkdir(m_osRoot.c_str(), 0755), 0);
        }
    }

    void TearDown() override
    {
        if (GetParam() == TreeStore::Local)
        {
            std::error_code ec;
            std::filesystem::remove_all(m_osRoot, ec);
        }
        else
        {
            VUQRmdirRecursive(m_osRoot.c_str());
        }
    }

    std::string P(const std::string &osRel) const
    {
        return m_osRoot + "/" + osRel;
    }

    // Makes the directories and files of a tree: names ending in "/" are
    // directories, the others files holding their own name.
    void MakeTree(const std::vector<std::string> &aosNames)
    {
        for (const std::string &osName : aosNames)
        {
            if (osName.back() == '/')
            {
                ASSERT_EQ(VUQMkdir(P(osName.substr(0, osName.size() - 1))
                                       .c_str(),
                                   0755),
                          0)
                    << osName;
            }
            else
            {
                WriteVUQFile(P(osName), osName);
            }
        }
    }

    std::string m_osRoot;
};

TEST_P(VUQDirWalkTreeTest, WalkOrderDepthAndEntries)
{
    MakeTree({"t/", "t/a/", "t/a/b.txt", "t/a/x/", "t/a/x/y.txt", "t/c.txt"});

    const auto aoAll = Walk(P("t"), -1);
    EXPECT_EQ(Names(aoAll),
              (std::set<std::string>{"a", "a/b.txt", "a/x", "a/x/y.txt",
                                     "c.txt"}));
    EXPECT_EQ(aoAll.size(), 5U);
    // The content of a directory comes right after the directory.
    const size_t nA = IndexOf(aoAll, "a");
    const size_t nX = IndexOf(aoAll, "a/x");
    ASSERT_LT(nA, aoAll.size());
    ASSERT_LT(nX, aoAll.size());
    EXPECT_EQ(IndexOf(aoAll, "a/x/y.txt"), nX + 1);
    EXPECT_GT(nX, nA);
    EXPECT_LE(IndexOf(aoAll, "a/b.txt"), nA + 3);
    EXPECT_GT(IndexOf(aoAll, "a/b.txt"), nA);
    for (const WalkEntry &oEntry : aoAll)
    {
        EXPECT_TRUE(oEntry.bKnown) << oEntry.osName;
        const bool bDir = oEntry.osName == "a" || oEntry.osName == "a/x";
        EXPECT_EQ(VUQ_ISDIR(oEntry.nMode), bDir) << oEntry.osName;
        if (oEntry.osName == "a/x/y.txt")
        {
            EXPECT_EQ(oEntry.nSize, strlen("t/a/x/y.txt"));
        }
    }

    EXPECT_EQ(Names(Walk(P("t"), 0)), (std::set<std::string>{"a", "c.txt"}));
    EXPECT_EQ(Names(Walk(P("t"), 1)),
              (std::set<std::string>{"a", "a/b.txt", "a/x", "c.txt"}));
    // A final slash on the walked directory changes nothing.
    EXPECT_EQ(Names(Walk(P("t/"), 0)), (std::set<std::string>{"a", "c.txt"}));

    EXPECT_EQ(ListToSet(VUQReadDirRecursive(P("t").c_str())),
              (std::set<std::string>{"a/", "a/b.txt", "a/x/", "a/x/y.txt",
                                     "c.txt"}));
}

TEST_P(VUQDirWalkTreeTest, WalkPrefixFilter)
{
    MakeTree({"t/", "t/a/", "t/a/b/", "t/a/b/x.txt", "t/a/bc", "t/a/d.txt",
              "t/c.txt", "t/ab.txt"});
    const char *const apszOptions[] = {"PREFIX=a/b", nullptr};
    // a is walked through but not returned; a neighbour sharing the prefix
    // is returned.
    EXPECT_EQ(Names(Walk(P("t"), -1, apszOptions)),
              (std::set<std::string>{"a/b", "a/b/x.txt", "a/bc"}));
    // Without the depth to reach it, nothing matches.
    EXPECT_EQ(Names(Walk(P("t"), 0, apszOptions)), std::set<std::string>{});
}

TEST_P(VUQDirWalkTreeTest, WalkOfFileMissingOrEmptyDirectory)
{
    MakeTree({"file.txt", "empty/"});
    EXPECT_EQ(VUQOpenDir(P("file.txt").c_str(), -1, nullptr), nullptr);
    EXPECT_EQ(VUQOpenDir(P("missing").c_str(), -1, nullptr), nullptr);
    VUQDIR *psDir = VUQOpenDir(P("empty").c_str(), -1, nullptr);
    ASSERT_NE(psDir, nullptr);
    EXPECT_EQ(VUQGetNextDirEntry(psDir), nullptr);
    VUQCloseDir(psDir);
    // Closing a walk in the middle of a subdirectory frees it all.
    MakeTree({"t/", "t/a/", "t/a/b/", "t/a/b/c.txt"});
    psDir = VUQOpenDir(P("t").c_str(), -1, nullptr);
    ASSERT_NE(psDir, nullptr);
    ASSERT_NE(VUQGetNextDirEntry(psDir), nullptr);
    ASSERT_NE(VUQGetNextDirEntry(psDir), nullptr);
    VUQCloseDir(psDir);
}

TEST_P(VUQDirWalkTreeTest, RmdirRecursiveRemovesNestedTrees)
{
    // With ascending order "a" would be removed before "a/b" and fail.
    for (const char *pszSuffix : {"", "/"})
    {
        MakeTree({"t/", "t/a/", "t/a/b/", "t/a/b/c/", "t/a/b/c/deep.txt",
                  "t/a/f.txt", "t/a-x/", "t/a-x/g.txt", "t/top.txt",
                  "t/emptydir/"});
        EXPECT_EQ(VUQRmdirRecursive((P("t") + pszSuffix).c_str()), 0)
            << pszSuffix;
        EXPECT_FALSE(Exists(P("t")));
    }
    EXPECT_EQ(VUQRmdirRecursive(P("missing").c_str()), -1);
}

TEST_P(VUQDirWalkTreeTest, SyncDirectoryWithAndWithoutFinalSlash)
{
    MakeTree({"src/", "src/f1.txt", "src/sub/", "src/sub/f2.txt",
              "src/sub/deeper/", "src/sub/deeper/f3.txt", "src/emptydir/",
              "dst1/"});
    const std::vector<std::string> aosFiles = {"f1.txt", "sub/f2.txt",
                                               "sub/deeper/f3.txt"};

    // Without final slash: a subdirectory of an existing target.
    EXPECT_TRUE(VUQSync(P("src").c_str(), P("dst1").c_str(), nullptr, nullptr,
                        nullptr, nullptr));
    for (const std::string &osFile : aosFiles)
        EXPECT_EQ(ReadVUQFile(P("dst1/src/" + osFile)), "src/" + osFile);
    EXPECT_TRUE(IsDir(P("dst1/src/emptydir")));

    // With final slash: the content, into a target created on the way.
    char **papszOutputs = reinterpret_cast<char **>(&papszOutputs);
    EXPECT_TRUE(VUQSync((P("src") + "/").c_str(), P("dst2/new").c_str(),
                        nullptr, nullptr, nullptr, &papszOutputs));
    EXPECT_EQ(papszOutputs, nullptr);
    for (const std::string &osFile : aosFiles)
        EXPECT_EQ(ReadVUQFile(P("dst2/new/" + osFile)), "src/" + osFile);
    EXPECT_FALSE(Exists(P("dst2/new/src")));

    // A source naming no directory of its own copies its content (the
    // in-memory file system does not resolve "..").
    if (GetParam() == TreeStore::Local)
    {
        EXPECT_TRUE(VUQSync(P("src/sub/..").c_str(), P("dst3").c_str(),
                            nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(ReadVUQFile(P("dst3/f1.txt")), "src/f1.txt");
        EXPECT_FALSE(Exists(P("f1.txt")));
    }
}

TEST_P(VUQDirWalkTreeTest, SyncNonRecursiveAndStopOnDir)
{
    MakeTree({"src/", "src/f1.txt", "src/sub/", "src/sub/f2.txt",
              "src/sub/deeper/"});
    const char *const apszOptions[] = {"RECURSIVE=NO", nullptr};
    EXPECT_TRUE(VUQSync(P("src").c_str(), P("dst").c_str(), apszOptions,
                        nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadVUQFile(P("dst/src/f1.txt")), "src/f1.txt");
    EXPECT_TRUE(IsDir(P("dst/src/sub")));
    EXPECT_FALSE(Exists(P("dst/src/sub/f2.txt")));
    EXPECT_FALSE(Exists(P("dst/src/sub/deeper")));

    const char *const apszStop[] = {"STOP_ON_DIR=YES", nullptr};
    EXPECT_TRUE(VUQSync(P("src").c_str(), P("dst2").c_str(), apszStop,
                        nullptr, nullptr, nullptr));
    EXPECT_TRUE(IsDir(P("dst2/src")));
    EXPECT_FALSE(Exists(P("dst2/src/f1.txt")));
}

TEST_P(VUQDirWalkTreeTest, SyncFilesAndProgress)
{
    MakeTree({"dir/"});
    std::string osBig(100000, '\0');
    for (size_t i = 0; i < osBig.size(); ++i)
        osBig[i] = static_cast<char>(i * 7);
    WriteVUQFile(P("big.bin"), osBig);

    // Into a directory target: the file keeps its name.
    ProgressLog oLog;
    EXPECT_TRUE(VUQSync(P("big.bin").c_str(), P("dir").c_str(), nullptr,
                        ProgressLog::Callback, &oLog, nullptr));
    EXPECT_EQ(ReadVUQFile(P("dir/big.bin")), osBig);
    // Three chunks of 40960 bytes at most.
    ASSERT_EQ(oLog.adfFractions.size(), 3U);
    EXPECT_DOUBLE_EQ(oLog.adfFractions[0], 40960.0 / 100000);
    EXPECT_DOUBLE_EQ(oLog.adfFractions[2], 1.0);
    EXPECT_EQ(oLog.aosMessages[0], "Copying of " + P("big.bin"));

    // A progress function that says stop leaves what was written so far.
    ProgressLog oStop;
    oStop.nCallsBeforeStop = 1;
    EXPECT_FALSE(VUQSync(P("big.bin").c_str(), P("partial.bin").c_str(),
                         nullptr, ProgressLog::Callback, &oStop, nullptr));
    EXPECT_EQ(ReadVUQFile(P("partial.bin")), osBig.substr(0, 40960));

    // An empty file is copied and reported done.
    WriteVUQFile(P("empty.bin"), "");
    ProgressLog oEmpty;
    EXPECT_TRUE(VUQSync(P("empty.bin").c_str(), P("empty2.bin").c_str(),
                        nullptr, ProgressLog::Callback, &oEmpty, nullptr));
    EXPECT_TRUE(Exists(P("empty2.bin")));
    EXPECT_EQ(oEmpty.adfFractions, std::vector<double>{1.0});

    // A directory's files share the caller's range in listing order.
    MakeTree({"two/", "two/a.txt", "two/b.txt"});
    ProgressLog oDir;
    EXPECT_TRUE(VUQSync(P("two").c_str(), P("twocopy").c_str(), nullptr,
                        ProgressLog::Callback, &oDir, nullptr));
    EXPECT_EQ(oDir.adfFractions, (std::vector<double>{0.5, 1.0}));
}

TEST_P(VUQDirWalkTreeTest, SyncFailures)
{
    std::string osMsg = QuietLastError([&]() {
        EXPECT_FALSE(VUQSync(P("missing/").c_str(), P("dst").c_str(), nullptr,
                             nullptr, nullptr, nullptr));
    });
    EXPECT_EQ(osMsg, P("missing/") + " does not exist");
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_FileAccess);
    EXPECT_FALSE(Exists(P("dst")));

    // A file where the target directory should be (the in-memory file
    // system creates directories below files).
    if (GetParam() == TreeStore::Local)
    {
        MakeTree({"src/", "src/f.txt", "blocker"});
        osMsg = QuietLastError([&]() {
            EXPECT_FALSE(VUQSync(P("src").c_str(), P("blocker/x").c_str(),
                                 nullptr, nullptr, nullptr, nullptr));
        });
        EXPECT_EQ(osMsg, "Cannot create directory " + P("blocker/x/src"));
    }
}

TEST_P(VUQDirWalkTreeTest, SyncDoesNotCopyTheTargetIntoItself)
{
    MakeTree({"src/", "src/f1.txt", "src/sub/", "src/sub/f2.txt"});
    EXPECT_TRUE(VUQSync(P("src").c_str(), P("src/sub").c_str(), nullptr,
                        nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadVUQFile(P("src/sub/src/f1.txt")), "src/f1.txt");
    EXPECT_FALSE(Exists(P("src/sub/src/sub")));

    // Syncing a tree onto itself copies nothing and ends.
    EXPECT_TRUE(VUQSync((P("src") + "/").c_str(), P("src").c_str(), nullptr,
                        nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadVUQFile(P("src/f1.txt")), "src/f1.txt");
}

INSTANTIATE_TEST_SUITE_P(Stores, VUQDirWalkTreeTest,
                         ::testing::Values(TreeStore::Local,
                                           TreeStore::Memory),
                         [](const ::testing::TestParamInfo<TreeStore> &oInfo) {
                             return oInfo.param == TreeStore::Local
                                        ? "Local"
                                        : "Memory";
                         });

/* ------------------------------------------------------------------------ */
/*      Local trees: modification times and symbolic links                  */
/* ------------------------------------------------------------------------ */

class VUQDirWalkLocalTest : public VUQTmpDirTest
{
};

void SetMTime(const std::string &osPath, time_t nTime)
{
    struct timespec asTimes[2];
    asTimes[0].tv_sec = nTime;
    asTimes[0].tv_nsec = 0;
    asTimes[1] = asTimes[0];
    ASSERT_EQ(utimensat(AT_FDCWD, osPath.c_str(), asTimes, 0), 0);
}

TEST_F(VUQDirWalkLocalTest, SyncSkipsFilesOfSameSizeAndTime)
{
    const std::string osSrc = MakeFile("src.txt", "new content");
    const std::string osDst = MakeFile("dst.txt", "old content");
    SetMTime(osSrc, 1000000000);
    SetMTime(osDst, 1000000000);
    EXPECT_TRUE(VUQSync(osSrc.c_str(), osDst.c_str(), nullptr, nullptr,
                        nullptr, nullptr));
    EXPECT_EQ(ReadFile(osDst), "old content");

    // Another time, or an unknown one (0), means copying.
    SetMTime(osDst, 1000000001);
    EXPECT_TRUE(VUQSync(osSrc.c_str(), osDst.c_str(), nullptr, nullptr,
                        nullptr, nullptr));
    EXPECT_EQ(ReadFile(osDst), "new content");

    MakeFile("dst.txt", "old content");
    SetMTime(osSrc, 0);
    SetMTime(osDst, 0);
    EXPECT_TRUE(VUQSync(osSrc.c_str(), osDst.c_str(), nullptr, nullptr,
                        nullptr, nullptr));
    EXPECT_EQ(ReadFile(osDst), "new content");
}

TEST_F(VUQDirWalkLocalTest, SyncBetweenLocalAndMemory)
{
    ASSERT_EQ(VUQMkdir(Path("src").c_str(), 0755), 0);
    ASSERT_EQ(VUQMkdir(Path("src/sub").c_str(), 0755), 0);
    MakeFile("src/sub/a.txt", "alpha");
    EXPECT_TRUE(VUQSync(Path("src").c_str(), "/vuqmem/dirwalk_cross", nullptr,
                        nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadVUQFile("/vuqmem/dirwalk_cross/src/sub/a.txt"), "alpha");
    EXPECT_TRUE(VUQSync("/vuqmem/dirwalk_cross/src/", Path("back").c_str(),
                        nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadFile(Path("back/sub/a.txt")), "alpha");
    EXPECT_EQ(VUQRmdirRecursive("/vuqmem/dirwalk_cross"), 0);
    EXPECT_FALSE(Exists("/vuqmem/dirwalk_cross/src/sub/a.txt"));
}

TEST_F(VUQDirWalkLocalTest, RemovalNeverGoesThroughSymbolicLinks)
{
    ASSERT_EQ(mkdir(Path("outside").c_str(), 0755), 0);
    MakeFile("outside/keep.txt", "keep");
    ASSERT_EQ(mkdir(Path("tree").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("tree/sub").c_str(), 0755), 0);
    MakeFile("tree/sub/f.txt", "f");
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("tree/sub/dirlink").c_str()),
              0);
    ASSERT_EQ(symlink(Path("outside/keep.txt").c_str(),
                      Path("tree/filelink").c_str()),
              0);
    ASSERT_EQ(symlink("nowhere", Path("tree/dangling").c_str()), 0);
    ASSERT_EQ(symlink(Path("tree").c_str(), Path("treelink").c_str()), 0);

    // A link to the tree is not the tree.
    EXPECT_EQ(VUQRmdirRecursive(Path("treelink").c_str()), -1);
    EXPECT_EQ(ReadFile(Path("tree/sub/f.txt")), "f");

    EXPECT_EQ(VUQRmdirRecursive(Path("tree").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("tree")));
    EXPECT_EQ(ReadFile(Path("outside/keep.txt")), "keep");
}

TEST_F(VUQDirWalkLocalTest, LinksBackUpTheTreeAreNotFollowedRoundAndRound)
{
    ASSERT_EQ(mkdir(Path("tree").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("tree/sub").c_str(), 0755), 0);
    MakeFile("tree/f.txt", "f");
    // Two ways back up: without a guard the walk would grow exponentially.
    ASSERT_EQ(symlink("..", Path("tree/sub/up").c_str()), 0);
    ASSERT_EQ(symlink(".", Path("tree/sub/self").c_str()), 0);

    const std::set<std::string> oNames =
        ListToSet(VUQReadDirRecursive(Path("tree").c_str()));
    EXPECT_EQ(oNames, (std::set<std::string>{"f.txt", "sub/", "sub/up/",
                                             "sub/self/"}));

    EXPECT_TRUE(VUQSync(Path("tree").c_str(), Path("copy").c_str(), nullptr,
                        nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadFile(Path("copy/tree/f.txt")), "f");
    EXPECT_TRUE(std::filesystem::is_directory(Path("copy/tree/sub")));
    EXPECT_FALSE(std::filesystem::exists(Path("copy/tree/sub/up")));
    EXPECT_FALSE(std::filesystem::exists(Path("copy/tree/sub/self")));
}

/* ------------------------------------------------------------------------ */
/*      A file system that lists hostile names and refuses some removals    */
/* ------------------------------------------------------------------------ */

class StringReadHandle : public VUQVirtualHandle
{
  public:
    explicit StringReadHandle(std::string osData) : m_osData(std::move(osData))
    {
    }
    int Seek(vuq_l_offset nOffset, int nWhence) override
    {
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
        const size_t nAvail =
            m_nPos >= m_osData.size()
                ? 0
                : std::min<size_t>(nSize * nCount, m_osData.size() - m_nPos);
        memcpy(pBuffer, m_osData.data() + m_nPos, nAvail);
        m_nPos += nAvail;
        return nAvail / nSize;
    }
    size_t Write(const void *, size_t, size_t) override
    {
        return 0;
    }
    int Eof() override
    {
        return m_nPos >= m_osData.size();
    }
    int Close() override
    {
        return 0;
    }

  private:
    std::string m_osData;
    vuq_l_offset m_nPos = 0;
};

// Paths are resolved lexically, ".." included, as a server or archive
// might do: a listed name "../x" really reaches a file outside.
class HostileTreeHandler : public VUQFilesystemHandler
{
  public:
    struct Node
    {
        bool bDir;
        std::string osData;
    };

    static std::string Normalize(const std::string &osPath)
    {
        std::vector<std::string> aosParts;
        size_t nPos = 0;
        while (nPos <= osPath.size())
        {
            size_t nEnd = osPath.find('/', nPos);
            if (nEnd == std::string::npos)
                nEnd = osPath.size();
            const std::string osPart = osPath.substr(nPos, nEnd - nPos);
            if (osPart == "..")
            {
                if (!aosParts.empty())
                    aosParts.pop_back();
            }
            else if (!osPart.empty() && osPart != ".")
            {
                aosParts.push_back(osPart);
            }
            nPos = nEnd + 1;
        }
        std::string osRet;
        for (const std::string &osPart : aosParts)
            osRet += "/" + osPart;
        return osRet;
    }

    void AddDir(const std::string &osPath)
    {
        m_oNodes[Normalize(osPath)] = {true, ""};
    }
    void AddFile(const std::string &osPath, const std::string &osData)
    {
        m_oNodes[Normalize(osPath)] = {false, osData};
    }

    using VUQFilesystemHandler::Open;
    VUQVirtualHandle *Open(const char *pszFilename, const char *pszAccess,
                           bool, const char *const *) override
    {
        auto oIter = m_oNodes.find(Normalize(pszFilename));
        if (strchr(pszAccess, 'r') == nullptr || oIter == m_oNodes.end() ||
            oIter->second.bDir)
            return nullptr;
        return new StringReadHandle(oIter->second.osData);
    }

    int Stat(const char *pszFilename, VUQStatRecord *psStat, int) override
    {
        memset(psStat, 0, sizeof(*psStat));
        auto oIter = m_oNodes.find(Normalize(pszFilename));
        if (oIter == m_oNodes.end())
            return -1;
        psStat->st_mode = oIter->second.bDir ? VUQ_S_IFDIR : VUQ_S_IFREG;
        psStat->st_size = static_cast<off_t>(oIter->second.osData.size());
        psStat->st_mtime = 1000;
        return 0;
    }

    int Unlink(const char *pszFilename) override
    {
        const std::string osKey = Normalize(pszFilename);
        auto oIter = m_oNodes.find(osKey);
        if (oIter == m_oNodes.end() || oIter->second.bDir ||
            osKey.find("locked") != std::string::npos)
            return -1;
        m_oNodes.erase(oIter);
        m_aosRemoved.push_back(osKey);
        return 0;
    }

    int Rmdir(const char *pszDirname) override
    {
        const std::string osKey = Normalize(pszDirname);
        auto oIter = m_oNodes.find(osKey);
        if (oIter == m_oNodes.end() || !oIter->second.bDir ||
            !Children(osKey).empty())
            return -1;
        m_oNodes.erase(oIter);
        m_aosRemoved.push_back(osKey + "/");
        return 0;
    }

    char **ReadDirEx(const char *pszDirname, int) override
    {
        const std::string osKey = Normalize(pszDirname);
        auto oIter = m_oNodes.find(osKey);
        if (oIter == m_oNodes.end() || !oIter->second.bDir)
            return nullptr;
        QOXStringList aosList;
        for (const std::string &osName : Children(osKey))
            aosList.AddString(osName.c_str());
        for (const std::string &osName : m_oExtraNames[osKey])
            aosList.AddString(osName.c_str());
        return aosList.StealList();
    }

    std::vector<std::string> Children(const std::string &osDir) const
    {
        std::vector<std::string> aosNames;
        const std::string osPrefix = osDir + "/";
        for (const auto &oNode : m_oNodes)
        {
            if (oNode.first.compare(0, osPrefix.size(), osPrefix) == 0 &&
                oNode.first.find('/', osPrefix.size()) == std::string::npos)
                aosNames.push_back(oNode.first.substr(osPrefix.size()));
        }
        return aosNames;
    }

    std::map<std::string, Node> m_oNodes;
    // Names listed in a directory besides its real children.
    std::map<std::string, std::vector<std::string>> m_oExtraNames;
    std::vector<std::string> m_aosRemoved;
};

class VUQDirWalkHostileTest : public VUQTmpDirTest
{
  protected:
    void SetUp() override
    {
        VUQTmpDirTest::SetUp();
        m_poFS = new HostileTreeHandler();
        VUQFileManager::InstallHandler("/vuqhostile/", m_poFS);
        m_poFS->AddDir("/vuqhostile");
        m_poFS->AddDir("/vuqhostile/src");
        m_poFS->AddFile("/vuqhostile/src/ok.txt", "ok");
        m_poFS->AddDir("/vuqhostile/src/sub");
        m_poFS->AddFile("/vuqhostile/src/sub/in.txt", "in");
        m_poFS->AddFile("/vuqhostile/victim.txt", "victim");
        m_poFS->AddFile("/vuqhostile/src/sub/victim.txt", "inner victim");
        // Every one of these would reach a victim if joined as it is.
        m_poFS->m_oExtraNames["/vuqhostile/src"] = {
            "..", ".", "../victim.txt", "sub/../../victim.txt",
            "..\\victim.txt", "/vuqhostile/victim.txt", "C:victim.txt"};
        m_poFS->m_oExtraNames["/vuqhostile/src/sub"] = {"../../victim.txt"};
    }
    void TearDown() override
    {
        VUQCleanupFileManager();
        VUQTmpDirTest::TearDown();
    }

    // Every file below the scratch directory, relative to it.
    std::set<std::string> LocalFiles() const
    {
        std::set<std::string> oFiles;
        for (const auto &oEntry :
             std::filesystem::recursive_directory_iterator(m_osDir))
        {
            if (oEntry.is_regular_file())
                oFiles.insert(
                    std::filesystem::relative(oEntry.path(), m_osDir).string());
        }
        return oFiles;
    }

    HostileTreeHandler *m_poFS = nullptr;
};

TEST_F(VUQDirWalkHostileTest, WalkListsOnlyNamesInsideTheTree)
{
    EXPECT_EQ(ListToSet(VUQReadDirRecursive("/vuqhostile/src")),
              (std::set<std::string>{"ok.txt", "sub/", "sub/in.txt",
                                     "sub/victim.txt"}));
}

TEST_F(VUQDirWalkHostileTest, SyncNeverWritesOutsideTheTarget)
{
    ASSERT_EQ(mkdir(Path("dst").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("dst/inner").c_str(), 0755), 0);
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    const bool bRet = VUQSync("/vuqhostile/src", Path("dst/inner").c_str(),
                              nullptr, nullptr, nullptr, nullptr);
    QOXUninstallErrorHandlerAccumulator();
    EXPECT_TRUE(bRet);
    EXPECT_EQ(LocalFiles(),
              (std::set<std::string>{"dst/inner/src/ok.txt",
                                     "dst/inner/src/sub/in.txt",
                                     "dst/inner/src/sub/victim.txt"}));
    EXPECT_EQ(ReadFile(Path("dst/inner/src/sub/in.txt")), "in");
    // Each refused name is reported once, as a warning.
    EXPECT_EQ(aoErrors.size(), 6U);
    for (const auto &oError : aoErrors)
        EXPECT_EQ(oError.type, QE_Warning) << oError.msg;
}

TEST_F(VUQDirWalkHostileTest, RemovalNeverReachesOutsideTheTree)
{
    EXPECT_EQ(VUQRmdirRecursive("/vuqhostile/src"), 0);
    EXPECT_TRUE(Exists("/vuqhostile/victim.txt"));
    EXPECT_FALSE(Exists("/vuqhostile/src"));
    // The innermost directory goes first, the given one last.
    ASSERT_FALSE(m_poFS->m_aosRemoved.empty());
    EXPECT_EQ(m_poFS->m_aosRemoved.back(), "/vuqhostile/src/");
    const auto oSub = std::find(m_poFS->m_aosRemoved.begin(),
                                m_poFS->m_aosRemoved.end(),
                                "/vuqhostile/src/sub/");
    ASSERT_NE(oSub, m_poFS->m_aosRemoved.end());
    EXPECT_EQ(oSub + 2, m_poFS->m_aosRemoved.end());
}

TEST_F(VUQDirWalkHostileTest, RemovalStopsAtAFileThatCannotBeRemoved)
{
    m_poFS->m_oExtraNames.clear();
    m_poFS->AddDir("/vuqhostile/r");
    m_poFS->AddDir("/vuqhostile/r/a");
    m_poFS->AddFile("/vuqhostile/r/a/locked.txt", "");
    m_poFS->AddFile("/vuqhostile/r/b.txt", "");
    EXPECT_EQ(VUQRmdirRecursive("/vuqhostile/r/"), -1);
    EXPECT_TRUE(Exists("/vuqhostile/r/a/locked.txt"));
    EXPECT_TRUE(Exists("/vuqhostile/r/a"));
    // The handler lists in byte order: b.txt comes after the failure.
    EXPECT_TRUE(Exists("/vuqhostile/r/b.txt"));
    EXPECT_TRUE(m_poFS->m_aosRemoved.empty());
}

}  // namespace
