// Local files through the flat interface: open modes, errors, positions,
// large sparse files, listings and the file-system queries.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_vuq_error.h"

#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using VUQLocalTest = VUQTmpDirTest;

std::string ReadAll(VUQLFILE *fp)
{
    std::string osData;
    char achBuf[256];
    VUQFSeekL(fp, 0, SEEK_SET);
    size_t nRead;
    while ((nRead = VUQFReadL(achBuf, 1, sizeof(achBuf), fp)) > 0)
        osData.append(achBuf, nRead);
    return osData;
}

TEST_F(VUQLocalTest, OpenModes)
{
    const struct
    {
        const char *pszMode;
        bool bExists;
        bool bOpens;
        const char *pszContentAfterOpen;
        bool bCanWrite;
    } asCases[] = {
        {"rb", true, true, "old", false},
        {"r", true, true, "old", false},
        {"r+b", true, true, "old", true},
        {"rb+", true, true, "old", true},
        {"wb", true, true, "", true},
        {"w+b", true, true, "", true},
        {"ab", true, true, "old", true},
        {"a+b", true, true, "old", true},
        {"rb", false, false, nullptr, false},
        {"r+b", false, false, nullptr, false},
        {"wb", false, true, "", true},
        {"ab", false, true, "", true},
    };
    int iCase = 0;
    for (const auto &sCase : asCases)
    {
        const std::string osName = "f" + std::to_string(iCase++);
        const std::string osPath =
            sCase.bExists ? MakeFile(osName, "old") : Path(osName);
        SCOPED_TRACE(std::string(sCase.pszMode) +
                     (sCase.bExists ? " existing" : " missing"));
        errno = 0;
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), sCase.pszMode);
        if (!sCase.bOpens)
        {
            EXPECT_EQ(fp, nullptr);
            EXPECT_EQ(errno, ENOENT);
            VUQStatRecord sStat;
            EXPECT_NE(VUQStatL(osPath.c_str(), &sStat), 0);  // not created
            continue;
        }
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(ReadAll(fp), sCase.pszContentAfterOpen);
        errno = 0;
        EXPECT_EQ(VUQFWriteL("Z", 1, 1, fp), sCase.bCanWrite ? 1u : 0u);
        if (!sCase.bCanWrite)
        {
            EXPECT_EQ(errno, EACCES);
        }
        EXPECT_EQ(VUQFCloseL(fp), 0);
    }
}

TEST_F(VUQLocalTest, FailedOpenRecordsWhyOnlyWhenAsked)
{
    const std::string osMissing = Path("missing.bin");
    QOXErrorReset();
    VUQErrorReset();
    errno = 0;
    EXPECT_EQ(VUQFOpenL(osMissing.c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(VUQGetLastErrorNo(), 0);

    const std::string osExpected = osMissing + ": " + strerror(ENOENT);
    EXPECT_EQ(VUQFOpenExL(osMissing.c_str(), "rb", TRUE), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_OpenFailure);
    EXPECT_EQ(std::string(VUQGetLastErrorMsg()), osExpected);

    // Nothing was reported through the runtime error stack.
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_NoError);
}

TEST_F(VUQLocalTest, DirectoriesAndOverlongNamesDoNotOpenAsFiles)
{
    for (const char *pszMode : {"rb", "r+b", "wb", "ab"})
    {
        VUQErrorReset();
        errno = 0;
        EXPECT_EQ(VUQFOpenExL(m_osDir.c_str(), pszMode, TRUE), nullptr)
            << pszMode;
        EXPECT_EQ(errno, EISDIR) << pszMode;
        EXPECT_EQ(VUQGetLastErrorNo(), VUQE_OpenFailure) << pszMode;
    }

    const std::string osLongComponent = Path(std::string(300, 'n'));
    std::string osLongPath = m_osDir;
    while (osLongPath.size() < 6000)
        osLongPath += "/" + std::string(200, 'd');
    for (const std::string &osPath : {osLongComponent, osLongPath})
    {
        errno = 0;
        EXPECT_EQ(VUQFOpenL(osPath.c_str(), "wb"), nullptr);
        EXPECT_EQ(errno, ENAMETOOLONG);
        VUQStatRecord sStat;
        EXPECT_EQ(VUQStatL(osPath.c_str(), &sStat), -1);
    }
}

TEST_F(VUQLocalTest, AppendStartsAtEndAndNeverOverwrites)
{
    const std::string osPath = MakeFile("log.txt", "one,");
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "ab");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFTellL(fp), 4u);
    EXPECT_EQ(VUQFWriteL("two,", 1, 4, fp), 4u);
    EXPECT_EQ(VUQFTellL(fp), 8u);
    VUQFSeekL(fp, 0, SEEK_SET);
    EXPECT_EQ(VUQFWriteL("three", 1, 5, fp), 5u);
    EXPECT_EQ(VUQFTellL(fp), 13u);
    EXPECT_EQ(VUQFCloseL(fp), 0);
    EXPECT_EQ(ReadFile(osPath), "one,two,three");
}

TEST_F(VUQLocalTest, ShortReadsSetEofAndSeekClearsIt)
{
    const std::string osPath = MakeFile("16.bin", "0123456789abcdef");
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    char achBuf[32] = {};

    EXPECT_EQ(VUQFReadL(achBuf, 1, 16, fp), 16u);
    EXPECT_EQ(VUQFEofL(fp), 0);  // ending exactly at the end is no EOF

    VUQFSeekL(fp, 8, SEEK_SET);
    EXPECT_EQ(VUQFReadL(achBuf, 4, 3, fp), 2u);
    EXPECT_EQ(VUQFEofL(fp), 1);
    EXPECT_EQ(std::string(achBuf, 8), "89abcdef");
    EXPECT_EQ(VUQFTellL(fp), 16u);

    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_CUR), 0);
    EXPECT_EQ(VUQFEofL(fp), 0);

    // Past the end: nothing, and EOF.
    EXPECT_EQ(VUQFSeekL(fp, 1000, SEEK_SET), 0);
    EXPECT_EQ(VUQFReadL(achBuf, 1, 1, fp), 0u);
    EXPECT_EQ(VUQFEofL(fp), 1);

    EXPECT_EQ(VUQFReadL(achBuf, 0, 5, fp), 0u);
    EXPECT_EQ(VUQFCloseL(fp), 0);
}

TEST_F(VUQLocalTest, SeekOrigins)
{
    const std::string osPath = MakeFile("s.bin", "0123456789");
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    const struct
    {
        vuq_l_offset nOffset;
        int nWhence;
        int nRet;
        vuq_l_offset nPosAfter;
    } asCases[] = {
        {4, SEEK_SET, 0, 4},
        {3, SEEK_CUR, 0, 7},
        {static_cast<vuq_l_offset>(-5), SEEK_CUR, 0, 2},  // moves back
        {0, SEEK_END, 0, 10},
        {static_cast<vuq_l_offset>(-1), SEEK_END, 0, 9},
        {static_cast<vuq_l_offset>(-20), SEEK_END, -1, 9},  // before start
        {5, 7, 0, 5},  // unknown origin counts as the start
    };
    for (const auto &sCase : asCases)
    {
        EXPECT_EQ(VUQFSeekL(fp, sCase.nOffset, sCase.nWhence), sCase.nRet);
        EXPECT_EQ(VUQFTellL(fp), sCase.nPosAfter);
    }
    char ch = 0;
    VUQRewindL(fp);
    EXPECT_EQ(VUQFReadL(&ch, 1, 1, fp), 1u);
    EXPECT_EQ(ch, '0');
    EXPECT_EQ(VUQFCloseL(fp), 0);
}

TEST_F(VUQLocalTest, OffsetsBeyond4GiBOnASparseFile)
{
    if (!VUQSupportsSparseFiles(m_osDir.c_str()))
        GTEST_SKIP() << "no sparse files on this file system";
    const std::string osPath = Path("big.bin");
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);

    const vuq_l_offset nBig = (static_cast<vuq_l_offset>(1) << 32) + 10;
    const vuq_l_offset nSize = static_cast<vuq_l_offset>(5) << 30;
    EXPECT_EQ(VUQFTruncateL(fp, nSize), 0);
    EXPECT_EQ(VUQFTellL(fp), 0u);  // truncation leaves the position alone

    ASSERT_EQ(VUQFSeekL(fp, nBig, SEEK_SET), 0);
    EXPECT_EQ(VUQFTellL(fp), nBig);
    EXPECT_EQ(VUQFWriteL("xyz", 1, 3, fp), 3u);
    EXPECT_EQ(VUQFTellL(fp), nBig + 3);

    char achBuf[5] = {};
    ASSERT_EQ(VUQFSeekL(fp, nBig - 1, SEEK_SET), 0);
    EXPECT_EQ(VUQFReadL(achBuf, 1, 5, fp), 5u);
    EXPECT_EQ(std::string(achBuf, 5), std::string("\0xyz\0", 5));

    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFTellL(fp), nSize);

    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(osPath.c_str(), &sStat), 0);
    EXPECT_EQ(static_cast<vuq_l_offset>(sStat.st_size), nSize);
    EXPECT_TRUE(VUQ_ISREG(sStat.st_mode));

    // Holes and data, on either side of 4 GiB.
    EXPECT_EQ(VUQFGetRangeStatusL(fp, 0, 1 << 20), VUQ_RANGE_HOLE);
    EXPECT_EQ(VUQFGetRangeStatusL(fp, nBig + (1 << 20), 1 << 20),
              VUQ_RANGE_HOLE);
    EXPECT_EQ(VUQFGetRangeStatusL(fp, nBig, 3), VUQ_RANGE_DATA);
    EXPECT_EQ(VUQFGetRangeStatusL(fp, nBig - (1 << 20), 2 << 20),
              VUQ_RANGE_DATA);
    EXPECT_EQ(VUQFGetRangeStatusL(fp, nSize + 100, 10), VUQ_RANGE_HOLE);

    // Shrinking below 4 GiB cuts the data off.
    EXPECT_EQ(VUQFTruncateL(fp, 100), 0);
    ASSERT_EQ(VUQStatL(osPath.c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, 100);
    EXPECT_EQ(VUQFCloseL(fp), 0);
}

TEST_F(VUQLocalTest, TruncateGrowsWithZerosAndShrinks)
{
    const std::string osPath = MakeFile("t.bin", "abcdef");
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    VUQFSeekL(fp, 2, SEEK_SET);
    EXPECT_EQ(VUQFTruncateL(fp, 10), 0);
    EXPECT_EQ(VUQFTellL(fp), 2u);
    EXPECT_EQ(ReadAll(fp), std::string("abcdef\0\0\0\0", 10));
    EXPECT_EQ(VUQFTruncateL(fp, 3), 0);
    EXPECT_EQ(ReadAll(fp), "abc");
    EXPECT_EQ(VUQFCloseL(fp), 0);

    fp = VUQFOpenL(osPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFTruncateL(fp, 1), -1);
    EXPECT_EQ(VUQFCloseL(fp), 0);
    EXPECT_EQ(ReadFile(osPath), "abc");
}

TEST_F(VUQLocalTest, NativeDescriptorAndFlush)
{
    const std::string osPath = MakeFile("n.bin", "12345");
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    const int fd = static_cast<int>(
        reinterpret_cast<intptr_t>(VUQFGetNativeFileDescriptorL(fp)));
    struct stat sStat;
    ASSERT_EQ(fstat(fd, &sStat), 0);
    EXPECT_EQ(sStat.st_size, 5);

    EXPECT_EQ(VUQFWriteL("x", 1, 1, fp), 1u);
    EXPECT_EQ(VUQFFlushL(fp), 0);
    {
        QOXConfigOptionSetter oSetter("VUQ_FLUSH", "YES", false);
        EXPECT_EQ(VUQFFlushL(fp), 0);
    }
    EXPECT_EQ(VUQFCloseL(fp), 0);
}

TEST_F(VUQLocalTest, ExclusiveOpensExcludeOthers)
{
    const std::string osPath = MakeFile("x.bin", "data");
    VUQLFILE *fpShared1 = VUQFOpenL(osPath.c_str(), "rb");
    VUQLFILE *fpShared2 = VUQFOpenL(osPath.c_str(), "r+b");
    ASSERT_NE(fpShared1, nullptr);
    ASSERT_NE(fpShared2, nullptr);
    {
        QOXConfigOptionSetter oSetter("VOXA_SHARED_FILE", "NO", false);
        VUQErrorReset();
        errno = 0;
        EXPECT_EQ(VUQFOpenExL(osPath.c_str(), "rb", TRUE), nullptr);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(std::string(VUQGetLastErrorMsg()),
                  osPath + ": file used by other process");
    }
    VUQFCloseL(fpShared1);
    VUQFCloseL(fpShared2);

    VUQLFILE *fpExclusive = nullptr;
    {
        QOXConfigOptionSetter oSetter("VOXA_SHARED_FILE", "NO", false);
        fpExclusive = VUQFOpenL(osPath.c_str(), "rb");
    }
    ASSERT_NE(fpExclusive, nullptr);
    errno = 0;
    EXPECT_EQ(VUQFOpenL(osPath.c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, EACCES);
    // A refused "wb" must not have emptied the file on its way.
    EXPECT_EQ(VUQFOpenL(osPath.c_str(), "wb"), nullptr);
    EXPECT_EQ(ReadFile(osPath), "data");
    VUQFCloseL(fpExclusive);

    VUQLFILE *fpAgain = VUQFOpenL(osPath.c_str(), "rb");
    EXPECT_NE(fpAgain, nullptr);
    VUQFCloseL(fpAgain);
}

TEST_F(VUQLocalTest, StatUnlinkRenameMkdirRmdir)
{
    const std::string osFile = MakeFile("a.txt", "12345");
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(osFile.c_str(), &sStat), 0);
    EXPECT_TRUE(VUQ_ISREG(sStat.st_mode));
    EXPECT_EQ(sStat.st_size, 5);
    EXPECT_GT(sStat.st_mtime, 0);
    ASSERT_EQ(VUQStatExL(m_osDir.c_str(), &sStat, VUQ_STAT_NATURE_FLAG), 0);
    EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode));

    const std::string osMoved = Path("b.txt");
    EXPECT_EQ(VUQRename(osFile.c_str(), osMoved.c_str()), 0);
    EXPECT_NE(VUQStatL(osFile.c_str(), &sStat), 0);
    EXPECT_EQ(ReadFile(osMoved), "12345");
    errno = 0;
    EXPECT_EQ(VUQRename(osFile.c_str(), osMoved.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    const std::string osSub = Path("sub");
    EXPECT_EQ(VUQMkdir(osSub.c_str(), 0755), 0);
    errno = 0;
    EXPECT_EQ(VUQMkdir(osSub.c_str(), 0755), -1);
    EXPECT_EQ(errno, EEXIST);
    MakeFile("sub/inner", "");
    errno = 0;
    EXPECT_EQ(VUQRmdir(osSub.c_str()), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(VUQUnlink((osSub + "/inner").c_str()), 0);
    EXPECT_EQ(VUQRmdir(osSub.c_str()), 0);

    EXPECT_EQ(VUQUnlink(osMoved.c_str()), 0);
    errno = 0;
    EXPECT_EQ(VUQUnlink(osMoved.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(VUQLocalTest, ReadDirListsEverythingOrStopsPastTheMaximum)
{
    for (int i = 0; i < 10; ++i)
        MakeFile("f" + std::to_string(i), "");

    char **papszAll = VUQReadDir(m_osDir.c_str());
    ASSERT_NE(papszAll, nullptr);
    std::vector<std::string> aosNames(papszAll, papszAll + QSLCount(papszAll));
    QSLDestroy(papszAll);
    std::sort(aosNames.begin(), aosNames.end());
    std::vector<std::string> aosExpected = {".", ".."};
    for (int i = 0; i < 10; ++i)
        aosExpected.push_back("f" + std::to_string(i));
    std::sort(aosExpected.begin(), aosExpected.end());
    EXPECT_EQ(aosNames, aosExpected);

    char **papszSome = VUQReadDirEx(m_osDir.c_str(), 2);
    EXPECT_EQ(QSLCount(papszSome), 3);
    QSLDestroy(papszSome);

    char **papszQox = QOXReadDir(m_osDir.c_str());
    EXPECT_EQ(QSLCount(papszQox), 12);
    QSLDestroy(papszQox);

    EXPECT_EQ(VUQReadDir(Path("missing").c_str()), nullptr);
    EXPECT_EQ(VUQReadDir(Path("f0").c_str()), nullptr);
}

TEST_F(VUQLocalTest, FileSystemQueries)
{
    EXPECT_GT(VUQGetDiskFreeSpace(m_osDir.c_str()), 0);
    EXPECT_EQ(VUQGetDiskFreeSpace(Path("missing/dir").c_str()), -1);

    // A relative path answers for the current directory's file system; a
    // path not yet created for its nearest existing parent.
    char *pszCurDir = QOXGetCurrentDir();
    ASSERT_NE(pszCurDir, nullptr);
    EXPECT_EQ(VUQSupportsSparseFiles("not/created/here"),
              VUQSupportsSparseFiles(pszCurDir));
    VUQFree(pszCurDir);
    EXPECT_EQ(VUQSupportsSparseFiles(Path("not/created").c_str()),
              VUQSupportsSparseFiles(m_osDir.c_str()));

    // Names differing in case are different files here.
    EXPECT_EQ(VUQIsCaseSensitiveFS(m_osDir.c_str()), 1);
}

TEST_F(VUQLocalTest, Utf8NamesWithOrWithoutTheOption)
{
    const std::string osName = Path("caf\xC3\xA9_\xE5\x9C\xB0.bin");
    for (const char *pszOption : {"YES", "NO"})
    {
        QOXConfigOptionSetter oSetter("VOXA_FILENAME_IS_UTF8", pszOption,
                                      false);
        VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
        ASSERT_NE(fp, nullptr) << pszOption;
        EXPECT_EQ(VUQFWriteL("u", 1, 1, fp), 1u);
        EXPECT_EQ(VUQFCloseL(fp), 0);
        VUQStatRecord sStat;
        EXPECT_EQ(VUQStatL(osName.c_str(), &sStat), 0);
        EXPECT_EQ(VUQUnlink(osName.c_str()), 0);
    }
}

TEST_F(VUQLocalTest, ReadCacheOnlyForPlainReadModes)
{
    const std::string osPath = MakeFile("c.bin", "before");
    QOXConfigOptionSetter oSetter("VUQ_CACHE", "YES", false);
    // A cached handle keeps serving what it has read, even once the file
    // changes under it; an update handle is never cached.
    const struct
    {
        const char *pszMode;
        const char *pszSecondRead;
    } asCases[] = {{"rb", "before"}, {"R", "before"}, {"r+b", "after!"}};
    for (const auto &sCase : asCases)
    {
        MakeFile("c.bin", "before");
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), sCase.pszMode);
        ASSERT_NE(fp, nullptr) << sCase.pszMode;
        EXPECT_EQ(ReadAll(fp), "before");
        MakeFile("c.bin", "after!");
        EXPECT_EQ(ReadAll(fp), sCase.pszSecondRead) << sCase.pszMode;
        EXPECT_EQ(VUQFCloseL(fp), 0);
    }
}

TEST(VUQLocalDevices, StreamsThatCannotSeek)
{
    // A pipe reads sequentially; the position still counts what was read.
    int afd[2];
    ASSERT_EQ(pipe(afd), 0);
    ASSERT_EQ(write(afd[1], "pipe data", 9), 9);
    // Opened while a writer exists, so that the open does not wait for one.
    const std::string osPath = "/proc/self/fd/" + std::to_string(afd[0]);
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    close(afd[0]);
    close(afd[1]);
    ASSERT_NE(fp, nullptr);
    char achBuf[16] = {};
    EXPECT_EQ(VUQFReadL(achBuf, 1, 4, fp), 4u);
    EXPECT_EQ(VUQFTellL(fp), 4u);
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_SET), -1);
    EXPECT_EQ(VUQFReadL(achBuf, 1, 16, fp), 5u);
    EXPECT_EQ(std::string(achBuf, 5), " data");
    EXPECT_EQ(VUQFEofL(fp), 1);
    EXPECT_EQ(VUQFGetRangeStatusL(fp, 0, 1), VUQ_RANGE_UNKNOWN);
    EXPECT_EQ(VUQFCloseL(fp), 0);
}

}  // namespace
