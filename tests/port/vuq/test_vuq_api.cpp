// The flat large-file interface: routing, the path limit, and the functions
// with logic of their own (ingest, overwrite, recursive mkdir, batch unlink,
// sync routing, credentials).
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq_virtual.h"

#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// A handle over a string that can be told to throw.
class RecordingHandle : public VUQVirtualHandle
{
  public:
    explicit RecordingHandle(std::string osData, bool bThrow = false)
        : m_osData(std::move(osData)), m_bThrow(bThrow)
    {
    }
    int Seek(vuq_l_offset nOffset, int nWhence) override
    {
        m_nPos = nWhence == SEEK_END ? m_osData.size() + nOffset : nOffset;
        return 0;
    }
    vuq_l_offset Tell() override
    {
        return m_nPos;
    }
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override
    {
        if (m_bThrow)
            throw std::runtime_error("handle failure");
        ++m_nReads;
        const size_t nAvail =
            m_nPos >= m_osData.size()
                ? 0
                : std::min<size_t>(nSize * nCount, m_osData.size() - m_nPos);
        memcpy(pBuffer, m_osData.data() + m_nPos, nAvail);
        m_nPos += nAvail;
        return nAvail / nSize;
    }
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override
    {
        m_osData.append(static_cast<const char *>(pBuffer), nSize * nCount);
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
    bool m_bThrow;
    int m_nReads = 0;
};

// A handler that records what reached it.
class RecordingHandler : public VUQFilesystemHandler
{
  public:
    using VUQFilesystemHandler::Open;
    VUQVirtualHandle *Open(const char *pszFilename, const char *, bool,
                           const char *const *) override
    {
        m_osLastPath = pszFilename;
        ++m_nOpens;
        return new RecordingHandle(m_osContent);
    }
    int Stat(const char *pszFilename, VUQStatRecord *, int nFlags) override
    {
        m_osLastPath = pszFilename;
        m_nLastFlags = nFlags;
        return -1;
    }
    bool Sync(const char *, const char *, const char *const *,
              VOXAProgressCallback, void *, char ***) override
    {
        ++m_nSyncs;
        return true;
    }

    std::string m_osLastPath;
    std::string m_osContent;
    int m_nLastFlags = 0;
    int m_nOpens = 0;
    int m_nSyncs = 0;
};

class VUQApiTest : public VUQTmpDirTest
{
  protected:
    void SetUp() override
    {
        VUQTmpDirTest::SetUp();
        m_poHandler = new RecordingHandler();
        VUQFileManager::InstallHandler("/vuqrec/", m_poHandler);
        QOXErrorReset();
    }
    void TearDown() override
    {
        VUQCleanupFileManager();
        VUQTmpDirTest::TearDown();
    }

    RecordingHandler *m_poHandler = nullptr;
};

// Runs a call with errors kept quiet; returns the last error message.
template <class F> std::string LastErrorOf(F &&f)
{
    QOXErrorReset();
    QOXPushErrorHandler(QOXQuietErrorHandler);
    f();
    QOXPopErrorHandler();
    return QOXGetLastErrorMsg();
}

TEST_F(VUQApiTest, PathLimitIs8191Bytes)
{
    std::string osPath = "/vuqrec/";
    osPath.resize(8191, 'x');
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(m_poHandler->m_osLastPath, osPath);
    VUQFCloseL(fp);

    osPath += 'x';
    EXPECT_EQ(VUQFOpenL(osPath.c_str(), "rb"), nullptr);
    EXPECT_EQ(VUQFOpenExL(osPath.c_str(), "rb", TRUE), nullptr);
    EXPECT_EQ(VUQFOpenEx2L(osPath.c_str(), "rb", TRUE, nullptr), nullptr);
    EXPECT_EQ(m_poHandler->m_nOpens, 1);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_NoError);
}

TEST_F(VUQApiTest, NullPathsGetTheNeutralAnswer)
{
    VUQStatRecord sStat;
    EXPECT_EQ(VUQFOpenL(nullptr, "rb"), nullptr);
    EXPECT_EQ(VUQFOpenL("/vuqrec/x", nullptr), nullptr);
    EXPECT_EQ(VUQStatL(nullptr, &sStat), -1);
    EXPECT_EQ(VUQUnlink(nullptr), -1);
    EXPECT_EQ(VUQReadDir(nullptr), nullptr);
    EXPECT_EQ(VUQReadDirRecursive(nullptr), nullptr);
    EXPECT_EQ(VUQSync(nullptr, "/vuqrec/x", nullptr, nullptr, nullptr, nullptr),
              FALSE);
    EXPECT_EQ(m_poHandler->m_nOpens, 0);
}

TEST_F(VUQApiTest, StatFlagsAndBareDriveLetter)
{
    VUQFileManager::InstallHandler("Q:", m_poHandler);
    VUQStatRecord sStat;
    const struct
    {
        const char *pszPath;
        int nFlags;
        const char *pszSeen;
        int nSeenFlags;
    } asCases[] = {
        {"Q:", 0, "Q:\\", 7},
        {"Q:x", 1, "Q:x", 1},
        {"Q:\\", 6, "Q:\\", 6},
        {"/vuqrec/a", 4, "/vuqrec/a", 4},
    };
    for (const auto &sCase : asCases)
    {
        VUQStatExL(sCase.pszPath, &sStat, sCase.nFlags);
        EXPECT_EQ(m_poHandler->m_osLastPath, sCase.pszSeen) << sCase.pszPath;
        EXPECT_EQ(m_poHandler->m_nLastFlags, sCase.nSeenFlags) << sCase.pszPath;
    }
    VUQStatL("/vuqrec/b", &sStat);
    EXPECT_EQ(m_poHandler->m_nLastFlags, 7);
}

TEST_F(VUQApiTest, ExceptionsBelowStopAtTheFlatInterface)
{
    RecordingHandle *poHandle = new RecordingHandle("abc", true);
    char achBuf[4];
    std::string osMsg;
    size_t nRead = 99;
    osMsg = LastErrorOf([&]() { nRead = VUQFReadL(achBuf, 1, 3, poHandle); });
    EXPECT_EQ(nRead, 0u);
    EXPECT_EQ(osMsg, "handle failure");
    EXPECT_EQ(VUQFCloseL(poHandle), 0);
}

TEST_F(VUQApiTest, PutcAndPrintf)
{
    RecordingHandle *poHandle = new RecordingHandle("");
    EXPECT_EQ(VUQFPutcL(0x141, poHandle), 1);  // only the low byte
    // The decimal point does not follow the process locale.
    EXPECT_EQ(VUQFPrintfL(poHandle, "%d|%.2f|%s", 42, 1.5, "x"), 9);
    EXPECT_EQ(poHandle->m_osData, "A42|1.50|x");
    VUQFCloseL(poHandle);
}

TEST_F(VUQApiTest, IngestFileWithLimits)
{
    const std::string osPath = MakeFile("ten.bin", "0123456789");
    const struct
    {
        int64_t nMax;
        bool bOK;
    } asCases[] = {{10, true}, {-1, true}, {9, false}, {0, false}};
    for (const auto &sCase : asCases)
    {
        unsigned char *pabyData = reinterpret_cast<unsigned char *>(1);
        vuq_l_offset nSize = 123;
        int nRet = 0;
        const std::string osMsg = LastErrorOf([&]() {
            nRet = VUQIngestFile(nullptr, osPath.c_str(), &pabyData, &nSize,
                                 sCase.nMax);
        });
        EXPECT_EQ(nRet, sCase.bOK ? TRUE : FALSE) << sCase.nMax;
        if (sCase.bOK)
        {
            ASSERT_NE(pabyData, nullptr);
            EXPECT_EQ(nSize, 10u);
            EXPECT_EQ(memcmp(pabyData, "0123456789", 11), 0);
            VUQFree(pabyData);
        }
        else
        {
            EXPECT_EQ(pabyData, nullptr);
            EXPECT_EQ(nSize, 0u);
            EXPECT_EQ(osMsg, "Input file too large to be opened");
        }
    }
}

TEST_F(VUQApiTest, IngestFileFailures)
{
    unsigned char *pabyData = nullptr;
    EXPECT_EQ(VUQIngestFile(nullptr, nullptr, &pabyData, nullptr, -1), FALSE);
    const std::string osPath = MakeFile("f.bin", "abc");
    EXPECT_EQ(VUQIngestFile(nullptr, osPath.c_str(), nullptr, nullptr, -1),
              FALSE);

    const std::string osMissing = Path("missing.bin");
    const std::string osMsg = LastErrorOf([&]() {
        EXPECT_EQ(VUQIngestFile(nullptr, osMissing.c_str(), &pabyData, nullptr,
                                -1),
                  FALSE);
    });
    EXPECT_EQ(osMsg, "Cannot open file '" + osMissing + "'");
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_FileAccess);
}

TEST_F(VUQApiTest, IngestFromHandleStartsAtZeroAndLeavesItOpen)
{
    const std::string osPath = MakeFile("h.bin", "hello");
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    VUQFSeekL(fp, 3, SEEK_SET);
    unsigned char *pabyData = nullptr;
    vuq_l_offset nSize = 0;
    ASSERT_EQ(VUQIngestFile(fp, osPath.c_str(), &pabyData, &nSize, -1), TRUE);
    EXPECT_EQ(nSize, 5u);
    EXPECT_STREQ(reinterpret_cast<char *>(pabyData), "hello");
    VUQFree(pabyData);
    // Still usable: the caller owns it.
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_SET), 0);
    EXPECT_EQ(VUQFCloseL(fp), 0);
}

TEST_F(VUQApiTest, IngestStreamReadsInStepsUntilNothingComes)
{
    // A handle without a path cannot tell its size in advance.
    std::string osContent(20000, '\0');
    for (size_t i = 0; i < osContent.size(); ++i)
        osContent[i] = static_cast<char>('a' + i % 26);
    RecordingHandle oHandle(osContent);
    unsigned char *pabyData = nullptr;
    vuq_l_offset nSize = 0;
    ASSERT_EQ(VUQIngestFile(&oHandle, nullptr, &pabyData, &nSize, -1), TRUE);
    EXPECT_EQ(nSize, osContent.size());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pabyData)), osContent);
    VUQFree(pabyData);
    // 8192, 8192, 3616, then the empty read that ends it.
    EXPECT_EQ(oHandle.m_nReads, 4);

    RecordingHandle oTooBig(osContent);
    const std::string osMsg = LastErrorOf([&]() {
        EXPECT_EQ(VUQIngestFile(&oTooBig, nullptr, &pabyData, &nSize, 10000),
                  FALSE);
    });
    EXPECT_EQ(osMsg, "Input file too large to be opened");
    EXPECT_EQ(pabyData, nullptr);
    EXPECT_EQ(nSize, 0u);

    // "/vuqstdin/" is streamed too, through whatever handle is given.
    RecordingHandle oStdin("abc");
    ASSERT_EQ(VUQIngestFile(&oStdin, "/vuqstdin/", &pabyData, &nSize, -1),
              TRUE);
    EXPECT_EQ(nSize, 3u);
    EXPECT_EQ(oStdin.m_nReads, 2);
    VUQFree(pabyData);
}

TEST_F(VUQApiTest, OverwriteFileReplacesAndTruncates)
{
    const std::string osTarget = MakeFile("target.bin", std::string(9000, 'T'));
    std::string osSource(5000, '\0');
    for (size_t i = 0; i < osSource.size(); ++i)
        osSource[i] = static_cast<char>(i * 7);
    const std::string osSourcePath = MakeFile("source.bin", osSource);

    VUQLFILE *fp = VUQFOpenL(osTarget.c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQOverwriteFile(fp, osSourcePath.c_str()), TRUE);
    EXPECT_EQ(VUQFCloseL(fp), 0);
    EXPECT_EQ(ReadFile(osTarget), osSource);

    fp = VUQFOpenL(osTarget.c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    const std::string osMissing = Path("nothing");
    const std::string osMsg = LastErrorOf([&]() {
        EXPECT_EQ(VUQOverwriteFile(fp, osMissing.c_str()), FALSE);
    });
    EXPECT_EQ(osMsg, "Cannot open " + osMissing);
    VUQFCloseL(fp);
    EXPECT_EQ(ReadFile(osTarget), osSource);
}

TEST_F(VUQApiTest, MkdirRecursive)
{
    const std::string osDeep = Path("a/b/c");
    EXPECT_EQ(VUQMkdirRecursive(osDeep.c_str(), 0755), 0);
    VUQStatRecord sStat;
    for (const char *pszSub : {"a", "a/b", "a/b/c"})
    {
        ASSERT_EQ(VUQStatL(Path(pszSub).c_str(), &sStat), 0) << pszSub;
        EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode)) << pszSub;
    }
    EXPECT_EQ(VUQMkdirRecursive(osDeep.c_str(), 0755), 0);

    const std::string osFile = MakeFile("plain", "x");
    EXPECT_EQ(VUQMkdirRecursive(osFile.c_str(), 0755), -1);
    EXPECT_EQ(VUQMkdirRecursive((osFile + "/below").c_str(), 0755), -1);
    EXPECT_EQ(VUQMkdirRecursive("", 0755), -1);
    EXPECT_EQ(VUQMkdirRecursive(nullptr, 0755), -1);
    EXPECT_EQ(VUQMkdirRecursive("/", 0755), -1);
    EXPECT_EQ(VUQRmdirRecursive(""), -1);
    EXPECT_EQ(VUQRmdirRecursive("/"), -1);
}

TEST_F(VUQApiTest, UnlinkBatch)
{
    const std::string osA = MakeFile("a", "1");
    const std::string osB = MakeFile("b", "2");
    VUQStatRecord sStat;

    const char *const apszMixed[] = {osA.c_str(), "/vuqrec/x", nullptr};
    const std::string osMsg = LastErrorOf(
        [&]() { EXPECT_EQ(VUQUnlinkBatch(apszMixed), nullptr); });
    EXPECT_EQ(osMsg, "Files belong to different file system handlers");
    EXPECT_EQ(VUQStatL(osA.c_str(), &sStat), 0);

    const char *const apszLocal[] = {osA.c_str(), osB.c_str(), nullptr};
    int *panRet = VUQUnlinkBatch(apszLocal);
    ASSERT_NE(panRet, nullptr);
    EXPECT_EQ(panRet[0], 1);
    EXPECT_EQ(panRet[1], 1);
    VUQFree(panRet);
    EXPECT_NE(VUQStatL(osA.c_str(), &sStat), 0);
    EXPECT_NE(VUQStatL(osB.c_str(), &sStat), 0);

    const char *const apszEmpty[] = {nullptr};
    EXPECT_EQ(VUQUnlinkBatch(apszEmpty), nullptr);
    EXPECT_EQ(VUQUnlinkBatch(nullptr), nullptr);
}

TEST_F(VUQApiTest, SyncIsDrivenBySourceForLocalTargets)
{
    const std::string osLocal = Path("t");
    const struct
    {
        const char *pszSource;
        const char *pszTarget;
        int nExpectedSyncs;
        int nExpectedRet;
    } asCases[] = {
        {"/vuqrec/src", osLocal.c_str(), 1, TRUE},  // local target: source's
        {osLocal.c_str(), "/vuqrec/dst", 1, TRUE},  // other target: target's
        {"", "/vuqrec/dst", 0, FALSE},
        {"/vuqrec/src", "", 0, FALSE},
    };
    for (const auto &sCase : asCases)
    {
        m_poHandler->m_nSyncs = 0;
        EXPECT_EQ(VUQSync(sCase.pszSource, sCase.pszTarget, nullptr, nullptr,
                          nullptr, nullptr),
                  sCase.nExpectedRet)
            << sCase.pszSource << " -> " << sCase.pszTarget;
        EXPECT_EQ(m_poHandler->m_nSyncs, sCase.nExpectedSyncs)
            << sCase.pszSource << " -> " << sCase.pszTarget;
    }
}

TEST_F(VUQApiTest, LocalAndInMemoryPathsBehaveAlike)
{
    for (const std::string &osRoot : {m_osDir, std::string("/vuqmem/apitest")})
    {
        SCOPED_TRACE(osRoot);
        const std::string osDir = osRoot + "/d";
        const std::string osFile = osDir + "/f.bin";
        const std::string osMoved = osDir + "/g.bin";
        VUQStatRecord sStat;

        ASSERT_EQ(VUQMkdirRecursive(osDir.c_str(), 0755), 0);
        ASSERT_EQ(VUQStatL(osDir.c_str(), &sStat), 0);
        EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode));

        VUQLFILE *fp = VUQFOpenL(osFile.c_str(), "wb+");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(VUQFWriteL("0123456789", 1, 10, fp), 10u);
        EXPECT_EQ(VUQFPrintfL(fp, "%.1f", 2.5), 3);
        EXPECT_EQ(VUQFSeekL(fp, 2, SEEK_SET), 0);
        char achBuf[4] = {};
        EXPECT_EQ(VUQFReadL(achBuf, 1, 4, fp), 4u);
        EXPECT_EQ(std::string(achBuf, 4), "2345");
        EXPECT_EQ(VUQFTellL(fp), 6u);
        EXPECT_EQ(VUQFTruncateL(fp, 20), 0);
        EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
        EXPECT_EQ(VUQFTellL(fp), 20u);
        EXPECT_EQ(VUQFReadL(achBuf, 1, 1, fp), 0u);
        EXPECT_EQ(VUQFEofL(fp), 1);
        EXPECT_EQ(VUQFFlushL(fp), 0);
        EXPECT_EQ(VUQFCloseL(fp), 0);

        ASSERT_EQ(VUQStatL(osFile.c_str(), &sStat), 0);
        EXPECT_TRUE(VUQ_ISREG(sStat.st_mode));
        EXPECT_EQ(sStat.st_size, 20);

        EXPECT_EQ(VUQRename(osFile.c_str(), osMoved.c_str()), 0);
        char **papszList = VUQReadDir(osDir.c_str());
        EXPECT_GE(QSLFindString(papszList, "g.bin"), 0);
        EXPECT_EQ(QSLFindString(papszList, "f.bin"), -1);
        QSLDestroy(papszList);

        unsigned char *pabyData = nullptr;
        vuq_l_offset nSize = 0;
        ASSERT_EQ(VUQIngestFile(nullptr, osMoved.c_str(), &pabyData, &nSize,
                                -1),
                  TRUE);
        EXPECT_EQ(nSize, 20u);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(pabyData), 13),
                  "01234567892.5");
        VUQFree(pabyData);

        EXPECT_EQ(VUQUnlink(osMoved.c_str()), 0);
        EXPECT_NE(VUQStatL(osMoved.c_str(), &sStat), 0);
        EXPECT_EQ(VUQFOpenL(osMoved.c_str(), "rb"), nullptr);
        EXPECT_EQ(VUQRmdir(osDir.c_str()), 0);
    }
}

TEST_F(VUQApiTest, BuiltInPrefixes)
{
    VUQFilesystemHandler *poMem = VUQFileManager::GetHandler("/vuqmem/x");
    VUQFilesystemHandler *poDefault = VUQFileManager::GetHandler("x");
    EXPECT_NE(poMem, poDefault);
    EXPECT_EQ(VUQFileManager::GetHandler("/vuqmem"), poMem);
    EXPECT_EQ(VUQFileManager::GetHandler("/vuqmem\\file"), poMem);
    EXPECT_EQ(VUQFileManager::GetHandler("/VUQMEM/file"), poDefault);

    char **papszPrefixes = VUQGetFileSystemsPrefixes();
    EXPECT_GE(QSLFindStringCaseSensitive(papszPrefixes, "/vuqmem/"), 0);
    QSLDestroy(papszPrefixes);

    // Batches may not mix file systems, whatever the files.
    const std::string osLocal = MakeFile("keep", "1");
    VUQLFILE *fp = VUQFOpenL("/vuqmem/keep", "wb");
    ASSERT_NE(fp, nullptr);
    VUQFCloseL(fp);
    const char *const apszFiles[] = {osLocal.c_str(), "/vuqmem/keep", nullptr};
    const std::string osMsg = LastErrorOf(
        [&]() { EXPECT_EQ(VUQUnlinkBatch(apszFiles), nullptr); });
    EXPECT_EQ(osMsg, "Files belong to different file system handlers");
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL(osLocal.c_str(), &sStat), 0);
    EXPECT_EQ(VUQStatL("/vuqmem/keep", &sStat), 0);
}

TEST(VUQCredentials, LongestPrefixWinsThenConfiguration)
{
    VUQClearCredentials(nullptr);
    VUQSetCredential("/vuqs3/bucket", "secret", "outer");
    VUQSetCredential("/vuqs3/bucket/sub", "SECRET", "inner");
    QOXSetConfigOption("VUQ_TEST_CREDENTIAL_KEY", "from-config");

    const struct
    {
        const char *pszPath;
        const char *pszKey;
        const char *pszExpected;
    } asCases[] = {
        {"/vuqs3/bucket/sub/file", "SECRET", "inner"},
        {"/vuqs3/bucket/subway", "Secret", "inner"},  // plain byte prefix
        {"/vuqs3/bucket/other", "secret", "outer"},
        {"/vuqs3/elsewhere", "SECRET", "default"},
        {"/vuqs3/bucket/sub/file", "VUQ_TEST_CREDENTIAL_KEY", "from-config"},
    };
    for (const auto &sCase : asCases)
    {
        EXPECT_STREQ(VUQGetCredential(sCase.pszPath, sCase.pszKey, "default"),
                     sCase.pszExpected)
            << sCase.pszPath << " " << sCase.pszKey;
    }

    // Removing a key keeps the prefix; a null value on an unknown prefix
    // changes nothing.
    VUQSetCredential("/vuqs3/bucket/sub", "secret", nullptr);
    EXPECT_STREQ(VUQGetCredential("/vuqs3/bucket/sub/f", "SECRET", "d"),
                 "outer");
    VUQSetCredential("/vuqs3/none", "secret", nullptr);
    EXPECT_STREQ(VUQGetCredential("/vuqs3/none/f", "SECRET", "d"), "d");

    VUQClearCredentials("/vuqs3/bucket");
    EXPECT_STREQ(VUQGetCredential("/vuqs3/bucket/f", "SECRET", "d"), "d");
    VUQSetCredential("/vuqs3/bucket", "secret", "again");
    VUQClearCredentials(nullptr);
    EXPECT_STREQ(VUQGetCredential("/vuqs3/bucket/f", "SECRET", "d"), "d");
    QOXSetConfigOption("VUQ_TEST_CREDENTIAL_KEY", nullptr);
}

}  // namespace
