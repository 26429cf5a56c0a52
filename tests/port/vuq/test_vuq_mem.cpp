// In-memory files: the "/vuqmem/" handler, VUQFileFromMemBuffer and
// VUQGetMemFileBuffer, through the flat file-layer interface.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_vuq_error.h"
#include "qox_vuq_virtual.h"

#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define VUQMEM_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VUQMEM_TEST_UNDER_TSAN 1
#endif
#endif

namespace
{

// Errors are expected in many of these tests: keep them off the console and
// start each test with a clean record.
class VUQMemTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        QOXErrorReset();
    }
    void TearDown() override
    {
        QOXPopErrorHandler();
    }
};

std::string ReadAll(VUQLFILE *fp)
{
    std::string osOut;
    char achBuf[4096];
    size_t nRead;
    while ((nRead = VUQFReadL(achBuf, 1, sizeof(achBuf), fp)) > 0)
        osOut.append(achBuf, nRead);
    return osOut;
}

// The whole content of a path, or "<missing>".
std::string Content(const char *pszPath)
{
    VUQLFILE *fp = VUQFOpenL(pszPath, "rb");
    if (fp == nullptr)
        return "<missing>";
    std::string osOut = ReadAll(fp);
    VUQFCloseL(fp);
    return osOut;
}

void Put(const char *pszPath, const std::string &osContent)
{
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    ASSERT_NE(fp, nullptr) << pszPath;
    ASSERT_EQ(VUQFWriteL(osContent.data(), 1, osContent.size(), fp),
              osContent.size());
    VUQFCloseL(fp);
}

bool Exists(const char *pszPath)
{
    VUQStatRecord sStat;
    return VUQStatL(pszPath, &sStat) == 0;
}

vuq_l_offset SizeOf(const char *pszPath)
{
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL(pszPath, &sStat), 0) << pszPath;
    return static_cast<vuq_l_offset>(sStat.st_size);
}

std::vector<std::string> List(const char *pszPath, int nMax = 0)
{
    char **papszList = VUQReadDirEx(pszPath, nMax);
    std::vector<std::string> aosOut;
    for (char **papszIter = papszList; papszIter && *papszIter; ++papszIter)
        aosOut.emplace_back(*papszIter);
    QSLDestroy(papszList);
    return aosOut;
}

/* ------------------------------------------------------------------------ */
/*      Opening                                                             */
/* ------------------------------------------------------------------------ */

TEST_F(VUQMemTest, OpenModesOnAMissingFile)
{
    struct Case
    {
        const char *pszAccess;
        bool bCreates;
    };
    const Case asCases[] = {{"r", false},  {"rb", false}, {"r+", false},
                            {"r+b", false}, {"w", true},  {"wb", true},
                            {"w+", true},  {"a", true},   {"a+", true}};
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszAccess);
        const char *pszPath = "/vuqmem/openmodes/x";
        errno = 0;
        VUQLFILE *fp = VUQFOpenL(pszPath, sCase.pszAccess);
        if (sCase.bCreates)
        {
            ASSERT_NE(fp, nullptr);
            EXPECT_EQ(VUQFTellL(fp), 0u);
            VUQFCloseL(fp);
            EXPECT_EQ(SizeOf(pszPath), 0u);
            EXPECT_EQ(VUQUnlink(pszPath), 0);
        }
        else
        {
            EXPECT_EQ(fp, nullptr);
            EXPECT_EQ(errno, ENOENT);
            EXPECT_FALSE(Exists(pszPath));
        }
    }
}

TEST_F(VUQMemTest, FailedOpenRecordsTheReasonOnlyWhenAsked)
{
    VUQErrorReset();
    EXPECT_EQ(VUQFOpenL("/vuqmem/nosuch", "rb"), nullptr);
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_NoError);

    EXPECT_EQ(VUQFOpenExL("/vuqmem/nosuch", "rb", TRUE), nullptr);
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_OpenFailure);
    EXPECT_STREQ(VUQGetLastErrorMsg(), "No such file or directory");
    VUQErrorReset();
}

TEST_F(VUQMemTest, WriteModeTruncatesAndAppendModeStartsAtTheEnd)
{
    const char *pszPath = "/vuqmem/modes.txt";
    Put(pszPath, "hello world");

    // "w" empties the file, and a later growth shows zeros, not old bytes.
    VUQLFILE *fp = VUQFOpenL(pszPath, "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(SizeOf(pszPath), 0u);
    EXPECT_EQ(VUQFTruncateL(fp, 5), 0);
    VUQFCloseL(fp);
    EXPECT_EQ(Content(pszPath), std::string(5, '\0'));

    Put(pszPath, "abc");
    fp = VUQFOpenL(pszPath, "a");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFTellL(fp), 3u);
    EXPECT_EQ(VUQFWriteL("de", 1, 2, fp), 2u);
    // Writes go to the position, not always to the end.
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_SET), 0);
    EXPECT_EQ(VUQFWriteL("A", 1, 1, fp), 1u);
    VUQFCloseL(fp);
    EXPECT_EQ(Content(pszPath), "Abcde");

    // "r+" may write but does not truncate.
    fp = VUQFOpenL(pszPath, "r+");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFWriteL("x", 1, 1, fp), 1u);
    VUQFCloseL(fp);
    EXPECT_EQ(Content(pszPath), "xbcde");
    EXPECT_EQ(VUQUnlink(pszPath), 0);
}

TEST_F(VUQMemTest, PathsAreNormalisedButCaseIsKept)
{
    Put("/vuqmem/norm/a/b.txt", "data");
    const char *const apszSame[] = {"/vuqmem/norm/a/b.txt", "/vuqmem\\norm\\a\\b.txt",
                                    "/vuqmem//norm//a//b.txt",
                                    "/vuqmem/norm/a/b.txt/"};
    for (const char *pszPath : apszSame)
        EXPECT_EQ(Content(pszPath), "data") << pszPath;

    const char *const apszOther[] = {"/vuqmem/norm/A/b.txt", "/vuqmem/norm/a/./b.txt",
                                     "/vuqmem/norm/x/../a/b.txt"};
    for (const char *pszPath : apszOther)
        EXPECT_FALSE(Exists(pszPath)) << pszPath;

    Put("/vuqmem/norm/A/b.txt", "other");
    EXPECT_EQ(Content("/vuqmem/norm/a/b.txt"), "data");
    EXPECT_EQ(VUQUnlink("/vuqmem/norm/a/b.txt"), 0);
    EXPECT_EQ(VUQUnlink("/vuqmem/norm/A/b.txt"), 0);
}

TEST_F(VUQMemTest, MaxLengthSuffixLimitsGrowth)
{
    const char *pszPath = "/vuqmem/limited||maxlength=100";
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    ASSERT_NE(fp, nullptr);
    const std::string osData(100, 'x');
    EXPECT_EQ(VUQFWriteL(osData.data(), 1, 100, fp), 100u);
    QOXErrorReset();
    EXPECT_EQ(VUQFWriteL("y", 1, 1, fp), 0u);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Maximum file size reached!");
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
    EXPECT_EQ(VUQFTruncateL(fp, 101), -1);
    VUQFCloseL(fp);

    // The suffix is part of the name.
    EXPECT_EQ(SizeOf(pszPath), 100u);
    EXPECT_FALSE(Exists("/vuqmem/limited"));

    fp = VUQFOpenL(pszPath, "a");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFWriteL("y", 1, 1, fp), 0u);
    VUQFCloseL(fp);
    EXPECT_EQ(VUQUnlink(pszPath), 0);

    // A file made from a buffer has no limit whatever its name: "a" keeps
    // that, "w" takes the limit that the name gives.
    auto pabyData = static_cast<unsigned char *>(VUQMalloc(200));
    ASSERT_NE(pabyData, nullptr);
    memset(pabyData, 'b', 200);
    fp = VUQFileFromMemBuffer(pszPath, pabyData, 200, TRUE);
    ASSERT_NE(fp, nullptr);
    VUQFCloseL(fp);
    fp = VUQFOpenL(pszPath, "a");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFWriteL("y", 1, 1, fp), 1u);
    VUQFCloseL(fp);
    EXPECT_EQ(SizeOf(pszPath), 201u);
    fp = VUQFOpenL(pszPath, "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFWriteL(osData.data(), 1, 100, fp), 100u);
    EXPECT_EQ(VUQFWriteL("y", 1, 1, fp), 0u);
    VUQFCloseL(fp);
    EXPECT_EQ(VUQUnlink(pszPath), 0);
}

/* ------------------------------------------------------------------------ */
/*      Reading, writing, seeking                                           */
/* ------------------------------------------------------------------------ */

TEST_F(VUQMemTest, ReadsAtTheEndCountWholeElements)
{
    const char *pszPath = "/vuqmem/sixteen";
    Put(pszPath, "0123456789abcdef");

    struct Case
    {
        vuq_l_offset nPos;
        size_t nSize;
        size_t nCount;
        size_t nExpected;
        vuq_l_offset nPosAfter;
        bool bEOF;
    };
    const Case asCases[] = {
        {8, 4, 3, 2, 16, true},   // two whole elements, then the end
        {12, 3, 2, 1, 16, true},  // the trailing partial element is consumed
        {0, 4, 4, 4, 16, false},  // ending exactly at the end is not EOF
        {16, 1, 1, 0, 16, true},
        {20, 1, 1, 0, 20, true},
        {0, 0, 5, 0, 0, false},  // nothing asked, flags untouched
        // Byte counts that overflow, alone or added to the position.
        {0, SIZE_MAX, 2, 0, 0, true},
        {0, static_cast<size_t>(1) << 62, 8, 0, 0, true},  // wraps to 0
        {8, 1, SIZE_MAX, 0, 8, true},
    };
    VUQLFILE *fp = VUQFOpenL(pszPath, "rb");
    ASSERT_NE(fp, nullptr);
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(::testing::Message() << "pos " << sCase.nPos << " size "
                                          << sCase.nSize << " count "
                                          << sCase.nCount);
        ASSERT_EQ(VUQFSeekL(fp, sCase.nPos, SEEK_SET), 0);
        ASSERT_EQ(VUQFEofL(fp), 0);
        // Large enough for every byte the cases can really copy.
        char achBuf[32];
        EXPECT_EQ(VUQFReadL(achBuf, sCase.nSize, sCase.nCount, fp),
                  sCase.nExpected);
        EXPECT_EQ(VUQFTellL(fp), sCase.nPosAfter);
        EXPECT_EQ(VUQFEofL(fp) != 0, sCase.bEOF);
    }
    VUQFCloseL(fp);
    EXPECT_EQ(VUQUnlink(pszPath), 0);
}

TEST_F(VUQMemTest, SeekBeyondTheEnd)
{
    const char *pszPath = "/vuqmem/sparse";
    VUQLFILE *fp = VUQFOpenL(pszPath, "w+");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFSeekL(fp, 10, SEEK_SET), 0);
    // Seeking alone does not grow the file.
    EXPECT_EQ(SizeOf(pszPath), 0u);
    EXPECT_EQ(VUQFWriteL("z", 1, 1, fp), 1u);
    VUQFCloseL(fp);
    EXPECT_EQ(Content(pszPath), std::string(10, '\0') + "z");

    fp = VUQFOpenL(pszPath, "rb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFSeekL(fp, 100, SEEK_SET), 0);
    char ch = 0;
    EXPECT_EQ(VUQFReadL(&ch, 1, 1, fp), 0u);
    EXPECT_NE(VUQFEofL(fp), 0);
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_SET), 0);
    EXPECT_EQ(VUQFEofL(fp), 0);

    // Origins 1 and 2 are relative; any other origin fails.
    EXPECT_EQ(VUQFSeekL(fp, 3, SEEK_CUR), 0);
    EXPECT_EQ(VUQFSeekL(fp, 2, SEEK_CUR), 0);
    EXPECT_EQ(VUQFTellL(fp), 5u);
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFTellL(fp), 11u);
    errno = 0;
    EXPECT_EQ(VUQFSeekL(fp, 0, 7), -1);
    EXPECT_EQ(errno, EINVAL);
    VUQFCloseL(fp);
    EXPECT_EQ(VUQUnlink(pszPath), 0);
}

TEST_F(VUQMemTest, ReadOnlyHandlesRefuseWritesAndTruncation)
{
    const char *pszPath = "/vuqmem/ro";
    Put(pszPath, "abc");
    VUQLFILE *fp = VUQFOpenL(pszPath, "rb");
    ASSERT_NE(fp, nullptr);
    errno = 0;
    EXPECT_EQ(VUQFWriteL("x", 1, 1, fp), 0u);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(VUQFTruncateL(fp, 1), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(VUQFPutcL('x', fp), 0);
    VUQFCloseL(fp);
    EXPECT_EQ(Content(pszPath), "abc");
    EXPECT_EQ(VUQUnlink(pszPath), 0);
}

TEST_F(VUQMemTest, TruncationZeroFillsAndForgetsCutBytes)
{
    const char *pszPath = "/vuqmem/trunc";
    Put(pszPath, "abcdefgh");
    VUQLFILE *fp = VUQFOpenL(pszPath, "r+b");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFTruncateL(fp, 3), 0);
    EXPECT_EQ(VUQFTruncateL(fp, 6), 0);
    // The position is not moved by truncation.
    EXPECT_EQ(VUQFTellL(fp), 0u);
    VUQFCloseL(fp);
    EXPECT_EQ(Content(pszPath), std::string("abc\0\0\0", 6));

    // A write after a shrink and a seek past the end exposes zeros only.
    fp = VUQFOpenL(pszPath, "r+b");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFTruncateL(fp, 1), 0);
    ASSERT_EQ(VUQFSeekL(fp, 4, SEEK_SET), 0);
    EXPECT_EQ(VUQFWriteL("Z", 1, 1, fp), 1u);
    VUQFCloseL(fp);
    EXPECT_EQ(Content(pszPath), std::string("a\0\0\0Z", 5));
    EXPECT_EQ(VUQUnlink(pszPath), 0);
}

TEST_F(VUQMemTest, GrowsByManySmallWrites)
{
    const char *pszPath = "/vuqmem/grow";
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    ASSERT_NE(fp, nullptr);
    std::string osExpected;
    for (int i = 0; i < 20000; ++i)
    {
        const std::string osPiece = std::to_string(i) + ",";
        ASSERT_EQ(VUQFWriteL(osPiece.data(), osPiece.size(), 1, fp), 1u);
        osExpected += osPiece;
    }
    EXPECT_EQ(VUQFPrintfL(fp, "%d|%s", 42, "end"), 6);
    osExpected += "42|end";
    VUQFCloseL(fp);
    EXPECT_EQ(Content(pszPath), osExpected);
    EXPECT_EQ(VUQUnlink(pszPath), 0);
}

// Offsets past 2^32 work for seek, write, read, truncate and stat. The
// buffer is allocated for the whole length, but pages that are never written
// are never touched, so the test costs a few pages of real memory.
TEST_F(VUQMemTest, OffsetsBeyondFourGiB)
{
#ifdef VUQMEM_TEST_UNDER_TSAN
    // The thread sanitizer's allocator fills a calloc'ed block itself, which
    // would make this test commit the whole 4 GiB.
    GTEST_SKIP() << "needs lazily committed zero pages";
#endif
    const vuq_l_offset nBase = (static_cast<vuq_l_offset>(1) << 32) + 10;
    const char *pszPath = "/vuqmem/big";
    VUQLFILE *fp = VUQFOpenL(pszPath, "w+b");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFWriteL("head", 1, 4, fp), 4u);
    ASSERT_EQ(VUQFSeekL(fp, nBase, SEEK_SET), 0);
    EXPECT_EQ(VUQFTellL(fp), nBase);
    ASSERT_EQ(VUQFWriteL("tail", 1, 4, fp), 4u);
    EXPECT_EQ(SizeOf(pszPath), nBase + 4);

    char achBuf[8] = {};
    ASSERT_EQ(VUQFSeekL(fp, nBase - 2, SEEK_SET), 0);
    ASSERT_EQ(VUQFReadL(achBuf, 1, 6, fp), 6u);
    EXPECT_EQ(std::string(achBuf, 6), std::string("\0\0tail", 6));
    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_SET), 0);
    ASSERT_EQ(VUQFReadL(achBuf, 1, 4, fp), 4u);
    EXPECT_EQ(std::string(achBuf, 4), "head");

    EXPECT_EQ(VUQFTruncateL(fp, nBase + 100), 0);
    EXPECT_EQ(SizeOf(pszPath), nBase + 100);
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFTellL(fp), nBase + 100);
    EXPECT_EQ(VUQFTruncateL(fp, nBase + 2), 0);
    ASSERT_EQ(VUQFSeekL(fp, nBase, SEEK_SET), 0);
    EXPECT_EQ(VUQFReadL(achBuf, 1, 8, fp), 2u);
    EXPECT_EQ(std::string(achBuf, 2), "ta");
    VUQFCloseL(fp);
    EXPECT_EQ(VUQUnlink(pszPath), 0);

    // Growth that does not fit in memory at all fails cleanly.
    fp = VUQFOpenL(pszPath, "w+b");
    ASSERT_NE(fp, nullptr);
    QOXErrorReset();
    EXPECT_EQ(VUQFTruncateL(fp, UINT64_MAX - 10), -1);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_NoMemory);
    EXPECT_EQ(VUQFSeekL(fp, UINT64_MAX - 2, SEEK_SET), 0);
    EXPECT_EQ(VUQFWriteL("abcd", 1, 4, fp), 0u);
    VUQFCloseL(fp);
    EXPECT_EQ(SizeOf(pszPath), 0u);
    EXPECT_EQ(VUQUnlink(pszPath), 0);
}

/* ------------------------------------------------------------------------ */
/*      Buffers in and out                                                  */
/* ------------------------------------------------------------------------ */

TEST_F(VUQMemTest, FileFromABorrowedBuffer)
{
    unsigned char abyBuf[100];
    for (int i = 0; i < 100; ++i)
        abyBuf[i] = static_cast<unsigned char>(i);
    const char *pszPath = "/vuqmem/borrowed";
    VUQLFILE *fp = VUQFileFromMemBuffer(pszPath, abyBuf, sizeof(abyBuf), FALSE);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(SizeOf(pszPath), 100u);

    // The handle is "r+": reads and writes go to the caller's memory.
    unsigned char abyRead[3];
    ASSERT_EQ(VUQFSeekL(fp, 10, SEEK_SET), 0);
    ASSERT_EQ(VUQFReadL(abyRead, 1, 3, fp), 3u);
    EXPECT_EQ(abyRead[0], 10);
    ASSERT_EQ(VUQFSeekL(fp, 98, SEEK_SET), 0);
    EXPECT_EQ(VUQFWriteL("XY", 1, 2, fp), 2u);
    EXPECT_EQ(abyBuf[98], 'X');
    EXPECT_EQ(abyBuf[99], 'Y');

    QOXErrorReset();
    EXPECT_EQ(VUQFWriteL("Z", 1, 1, fp), 0u);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Cannot extended in-memory file whose "
                                       "ownership was not transferred");
    EXPECT_EQ(SizeOf(pszPath), 100u);
    VUQFCloseL(fp);

    // Closing the handle keeps the file; unlinking it leaves the caller's
    // buffer alone (a free of it would show under ASan).
    EXPECT_EQ(Content(pszPath).size(), 100u);
    vuq_l_offset nLength = 0;
    EXPECT_EQ(VUQGetMemFileBuffer(pszPath, &nLength, FALSE), abyBuf);
    EXPECT_EQ(nLength, 100u);
    EXPECT_EQ(VUQUnlink(pszPath), 0);
    EXPECT_EQ(abyBuf[0], 0);
}

TEST_F(VUQMemTest, FileFromAnOwnedBufferGrowsAndIsFreedWithTheFile)
{
    auto pabyData = static_cast<unsigned char *>(VUQMalloc(4));
    ASSERT_NE(pabyData, nullptr);
    memcpy(pabyData, "abcd", 4);
    const char *pszPath = "/vuqmem/owned";
    Put(pszPath, "replaced");
    VUQLFILE *fp = VUQFileFromMemBuffer(pszPath, pabyData, 4, TRUE);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFWriteL("efgh", 1, 4, fp), 4u);
    VUQFCloseL(fp);
    EXPECT_EQ(Content(pszPath), "abcdefgh");
    EXPECT_EQ(VUQUnlink(pszPath), 0);  // LeakSanitizer checks the free

    EXPECT_EQ(VUQFileFromMemBuffer(nullptr, nullptr, 0, FALSE), nullptr);
    EXPECT_EQ(VUQFileFromMemBuffer("/vuqmem/nodata", nullptr, 10, FALSE),
              nullptr);
    fp = VUQFileFromMemBuffer("/vuqmem/empty", nullptr, 0, TRUE);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFWriteL("x", 1, 1, fp), 1u);
    VUQFCloseL(fp);
    EXPECT_EQ(Content("/vuqmem/empty"), "x");
    EXPECT_EQ(VUQUnlink("/vuqmem/empty"), 0);
}

TEST_F(VUQMemTest, SeizingABufferDetachesTheFile)
{
    const char *pszPath = "/vuqmem/seize";
    Put(pszPath, "payload");
    VUQLFILE *fpOpen = VUQFOpenL(pszPath, "r+b");
    ASSERT_NE(fpOpen, nullptr);

    vuq_l_offset nLength = 12345;
    EXPECT_EQ(VUQGetMemFileBuffer("/vuqmem/none", &nLength, TRUE), nullptr);
    EXPECT_EQ(nLength, 12345u);
    EXPECT_EQ(VUQGetMemFileBuffer(nullptr, &nLength, TRUE), nullptr);

    unsigned char *pabyData = VUQGetMemFileBuffer(pszPath, &nLength, TRUE);
    ASSERT_NE(pabyData, nullptr);
    EXPECT_EQ(nLength, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pabyData), 7), "payload");
    EXPECT_FALSE(Exists(pszPath));

    // The handle still open sees an empty file that cannot grow.
    char achBuf[4];
    EXPECT_EQ(VUQFReadL(achBuf, 1, 4, fpOpen), 0u);
    EXPECT_NE(VUQFEofL(fpOpen), 0);
    EXPECT_EQ(VUQFWriteL("x", 1, 1, fpOpen), 0u);
    VUQFCloseL(fpOpen);  // must not free the seized buffer
    EXPECT_EQ(pabyData[0], 'p');
    VUQFree(pabyData);
}

/* ------------------------------------------------------------------------ */
/*      Names: unlink, rename, directories, listing                         */
/* ------------------------------------------------------------------------ */

TEST_F(VUQMemTest, UnlinkedFileLivesOnInItsHandles)
{
    const char *pszPath = "/vuqmem/unlinked";
    Put(pszPath, "old");
    VUQLFILE *fp = VUQFOpenL(pszPath, "r+b");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQUnlink(pszPath), 0);
    errno = 0;
    EXPECT_EQ(VUQUnlink(pszPath), -1);
    EXPECT_EQ(errno, ENOENT);

    Put(pszPath, "new");
    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFWriteL("er", 1, 2, fp), 2u);
    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_SET), 0);
    EXPECT_EQ(ReadAll(fp), "older");
    VUQFCloseL(fp);
    EXPECT_EQ(Content(pszPath), "new");
    EXPECT_EQ(VUQUnlink(pszPath), 0);
}

TEST_F(VUQMemTest, RenameMovesATreeAndOpenHandlesFollow)
{
    ASSERT_EQ(VUQMkdir("/vuqmem/rn/d", 0755), 0);
    Put("/vuqmem/rn/d/x", "x");
    Put("/vuqmem/rn/d/y/z", "z");
    Put("/vuqmem/rn/dd", "dd");
    Put("/vuqmem/rn/e", "replaced");
    VUQLFILE *fp = VUQFOpenL("/vuqmem/rn/d/x", "r+b");
    ASSERT_NE(fp, nullptr);

    EXPECT_EQ(VUQRename("/vuqmem/rn/d", "/vuqmem/rn/e"), 0);
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL("/vuqmem/rn/e", &sStat), 0);
    EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode));
    EXPECT_EQ(Content("/vuqmem/rn/e/x"), "x");
    EXPECT_EQ(Content("/vuqmem/rn/e/y/z"), "z");
    EXPECT_EQ(Content("/vuqmem/rn/dd"), "dd");
    EXPECT_FALSE(Exists("/vuqmem/rn/d"));
    EXPECT_FALSE(Exists("/vuqmem/rn/d/x"));

    // The handle writes into the moved file.
    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFWriteL("2", 1, 1, fp), 1u);
    VUQFCloseL(fp);
    EXPECT_EQ(Content("/vuqmem/rn/e/x"), "x2");

    // Same name: nothing to do. Out of the prefix, or from a name that is
    // only implied by its children: refused.
    EXPECT_EQ(VUQRename("/vuqmem/rn/dd", "/vuqmem//rn/dd/"), 0);
    EXPECT_EQ(VUQRename("/vuqmem/rn/dd", "/tmp/dd"), -1);
    EXPECT_EQ(Content("/vuqmem/rn/dd"), "dd");
    errno = 0;
    EXPECT_EQ(VUQRename("/vuqmem/rn/e/y", "/vuqmem/rn/f"), -1);
    EXPECT_EQ(errno, ENOENT);

    // Into its own subtree: every entry moves once and the call ends.
    EXPECT_EQ(VUQRename("/vuqmem/rn/e", "/vuqmem/rn/e/sub"), 0);
    EXPECT_EQ(Content("/vuqmem/rn/e/sub/x"), "x2");
    EXPECT_EQ(Content("/vuqmem/rn/e/sub/y/z"), "z");
    EXPECT_TRUE(Exists("/vuqmem/rn/e/sub"));
    EXPECT_FALSE(Exists("/vuqmem/rn/e"));
    EXPECT_FALSE(Exists("/vuqmem/rn/e/x"));

    for (const char *pszPath :
         {"/vuqmem/rn/e/sub", "/vuqmem/rn/e/sub/x", "/vuqmem/rn/e/sub/y/z",
          "/vuqmem/rn/dd"})
        EXPECT_EQ(VUQUnlink(pszPath), 0) << pszPath;
    EXPECT_TRUE(List("/vuqmem/rn").empty());
}

TEST_F(VUQMemTest, DirectoriesAndListing)
{
    VUQStatRecord sStat;
    for (const char *pszRoot : {"/vuqmem", "/vuqmem/"})
    {
        ASSERT_EQ(VUQStatL(pszRoot, &sStat), 0) << pszRoot;
        EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode)) << pszRoot;
    }

    ASSERT_EQ(VUQMkdir("/vuqmem/ls/d", 0755), 0);
    errno = 0;
    EXPECT_EQ(VUQMkdir("/vuqmem/ls/d", 0755), -1);
    EXPECT_EQ(errno, EEXIST);
    Put("/vuqmem/ls/d/x", "1");
    Put("/vuqmem/ls/d/y/z", "22");
    Put("/vuqmem/ls/dd", "");
    errno = 0;
    EXPECT_EQ(VUQMkdir("/vuqmem/ls/d/x", 0755), -1);
    EXPECT_EQ(errno, EEXIST);

    ASSERT_EQ(VUQStatL("/vuqmem/ls/d/y/z", &sStat), 0);
    EXPECT_TRUE(VUQ_ISREG(sStat.st_mode));
    EXPECT_EQ(sStat.st_size, 2);
    EXPECT_GT(sStat.st_mtime, 0);

    // d/y is implied by d/y/z only: neither listed nor known to stat.
    EXPECT_EQ(List("/vuqmem/ls/d"), std::vector<std::string>{"x"});
    EXPECT_EQ(List("/vuqmem/ls/D"), std::vector<std::string>{"x"});
    EXPECT_FALSE(Exists("/vuqmem/ls/D"));
    EXPECT_FALSE(Exists("/vuqmem/ls/d/y"));
    ASSERT_EQ(VUQMkdir("/vuqmem/ls/d/y", 0755), 0);
    EXPECT_EQ(List("/vuqmem/ls/d/"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(List("/vuqmem/ls"), (std::vector<std::string>{"d", "dd"}));
    EXPECT_TRUE(List("/vuqmem/ls/nothing").empty());

    // A positive maximum stops after one more name than asked.
    for (int i = 0; i < 5; ++i)
        Put(("/vuqmem/ls/many/f" + std::to_string(i)).c_str(), "");
    EXPECT_EQ(List("/vuqmem/ls/many", 2).size(), 3u);
    EXPECT_EQ(List("/vuqmem/ls/many", 0).size(), 5u);

    // A directory cannot be opened as a file, not even to write.
    errno = 0;
    EXPECT_EQ(VUQFOpenL("/vuqmem/ls/d", "rb"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    EXPECT_EQ(VUQFOpenL("/vuqmem/ls/d", "wb"), nullptr);
    EXPECT_EQ(errno, EISDIR);

    // Rmdir removes the entry only, children stay.
    EXPECT_EQ(VUQRmdir("/vuqmem/ls/d"), 0);
    EXPECT_FALSE(Exists("/vuqmem/ls/d"));
    EXPECT_EQ(Content("/vuqmem/ls/d/x"), "1");
    for (const char *pszPath : {"/vuqmem/ls/d/x", "/vuqmem/ls/d/y",
                                "/vuqmem/ls/d/y/z", "/vuqmem/ls/dd"})
        EXPECT_EQ(VUQUnlink(pszPath), 0) << pszPath;
    for (int i = 0; i < 5; ++i)
        VUQUnlink(("/vuqmem/ls/many/f" + std::to_string(i)).c_str());
    EXPECT_TRUE(List("/vuqmem/ls/many").empty());

    EXPECT_GT(VUQGetDiskFreeSpace("/vuqmem/"), 0);
}

/* ------------------------------------------------------------------------ */
/*      The same operations as on local files                               */
/* ------------------------------------------------------------------------ */

class VUQMemLikeLocalTest : public VUQTmpDirTest
{
};

// Runs one scenario of flat calls under a root directory and returns a
// transcript of every result, so that a local and an in-memory run can be
// compared line by line.
std::vector<std::string> RunScenario(const std::string &osRoot)
{
    std::vector<std::string> aosLog;
    auto Log = [&aosLog](const std::string &osWhat, long long nValue)
    { aosLog.push_back(osWhat + "=" + std::to_string(nValue)); };
    const std::string osDir = osRoot + "/sub";
    const std::string osFile = osDir + "/a.bin";
    const std::string osMoved = osDir + "/b.bin";

    Log("mkdir", VUQMkdir(osDir.c_str(), 0755));
    VUQLFILE *fp = VUQFOpenL(osFile.c_str(), "wb+");
    Log("open", fp != nullptr);
    if (fp == nullptr)
        return aosLog;
    Log("write", VUQFWriteL("0123456789", 1, 10, fp));
    Log("printf", VUQFPrintfL(fp, "%s%d", "x", 7));
    Log("tell", VUQFTellL(fp));
    Log("seek", VUQFSeekL(fp, 4, SEEK_SET));
    char achBuf[32] = {};
    Log("read", VUQFReadL(achBuf, 2, 3, fp));
    aosLog.push_back(std::string(achBuf, 6));
    Log("eof", VUQFEofL(fp));
    Log("read-past", VUQFReadL(achBuf, 1, 32, fp));
    Log("eof", VUQFEofL(fp) != 0);
    Log("seek-cur", VUQFSeekL(fp, 0, SEEK_CUR));
    Log("truncate-grow", VUQFTruncateL(fp, 20));
    Log("truncate-shrink", VUQFTruncateL(fp, 8));
    Log("seek-end", VUQFSeekL(fp, 0, SEEK_END));
    Log("tell", VUQFTellL(fp));
    Log("putc", VUQFPutcL('!', fp));
    Log("flush", VUQFFlushL(fp));
    Log("close", VUQFCloseL(fp));

    VUQStatRecord sStat;
    Log("stat", VUQStatL(osFile.c_str(), &sStat));
    Log("size", sStat.st_size);
    Log("isreg", VUQ_ISREG(sStat.st_mode));
    Log("stat-dir", VUQStatL(osDir.c_str(), &sStat));
    Log("isdir", VUQ_ISDIR(sStat.st_mode));
    Log("stat-missing", VUQStatL((osDir + "/none").c_str(), &sStat));

    unsigned char *pabyData = nullptr;
    vuq_l_offset nSize = 0;
    Log("ingest", VUQIngestFile(nullptr, osFile.c_str(), &pabyData, &nSize, -1));
    aosLog.push_back(std::string(reinterpret_cast<char *>(pabyData),
                                 static_cast<size_t>(nSize)));
    VUQFree(pabyData);

    Log("rename", VUQRename(osFile.c_str(), osMoved.c_str()));
    // Local listings also hold "." and "..".
    char **papszList = VUQReadDir(osDir.c_str());
    for (char **papszIter = papszList; papszIter && *papszIter; ++papszIter)
    {
        if (strcmp(*papszIter, ".") != 0 && strcmp(*papszIter, "..") != 0)
            aosLog.push_back(std::string("listed ") + *papszIter);
    }
    QSLDestroy(papszList);

    errno = 0;
    Log("open-missing", VUQFOpenL(osFile.c_str(), "rb") != nullptr);
    Log("errno", errno);
    fp = VUQFOpenL(osMoved.c_str(), "rb");
    Log("open-ro", fp != nullptr);
    Log("write-ro", VUQFWriteL("x", 1, 1, fp));
    VUQFCloseL(fp);

    Log("unlink", VUQUnlink(osMoved.c_str()));
    Log("unlink-again", VUQUnlink(osMoved.c_str()));
    Log("rmdir", VUQRmdir(osDir.c_str()));
    Log("stat-gone", VUQStatL(osDir.c_str(), &sStat));
    return aosLog;
}

TEST_F(VUQMemLikeLocalTest, FlatInterfaceBehavesAsOnLocalFiles)
{
    const std::vector<std::string> aosLocal = RunScenario(m_osDir);
    const std::vector<std::string> aosMem = RunScenario("/vuqmem/likelocal");
    EXPECT_EQ(aosMem, aosLocal);
    EXPECT_GT(aosMem.size(), 30u);
}

/* ------------------------------------------------------------------------ */
/*      Threads                                                             */
/* ------------------------------------------------------------------------ */

// Each thread makes, reads, renames, lists and removes its own files while
// the others do the same in the one map; handles are closed on another
// thread than the one that opened them.
TEST_F(VUQMemTest, ManyThreadsShareTheHandler)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> nFailures{0};
    std::vector<VUQLFILE *> apoLeftOpen(kThreads, nullptr);
    std::vector<std::thread> aoThreads;
    ASSERT_EQ(VUQMkdir("/vuqmem/mt", 0755), 0);
    for (int iThread = 0; iThread < kThreads; ++iThread)
    {
        aoThreads.emplace_back(
            [iThread, &nFailures, &apoLeftOpen]()
            {
                QOXPushErrorHandler(QOXQuietErrorHandler);
                const std::string osBase =
                    "/vuqmem/mt/t" + std::to_string(iThread) + "_";
                for (int i = 0; i < kRounds; ++i)
                {
                    const std::string osName = osBase + std::to_string(i);
                    const std::string osData(static_cast<size_t>(i % 50 + 1),
                                             static_cast<char>('a' + iThread));
                    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
                    if (fp == nullptr ||
                        VUQFWriteL(osData.data(), 1, osData.size(), fp) !=
                            osData.size())
                        ++nFailures;
                    if (fp)
                        VUQFCloseL(fp);
                    const std::string osMoved = osName + ".moved";
                    if (VUQRename(osName.c_str(), osMoved.c_str()) != 0 ||
                        Content(osMoved.c_str()) != osData)
                        ++nFailures;
                    char **papszList = VUQReadDir("/vuqmem/mt");
                    QSLDestroy(papszList);
                    if (i % 2 == 0 && VUQUnlink(osMoved.c_str()) != 0)
                        ++nFailures;
                }
                apoLeftOpen[iThread] =
                    VUQFOpenL((osBase + "1.moved").c_str(), "rb");
                QOXPopErrorHandler();
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(List("/vuqmem/mt").size(),
              static_cast<size_t>(kThreads * kRounds / 2));
    for (VUQLFILE *fp : apoLeftOpen)
    {
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(ReadAll(fp).size(), 2u);
        VUQFCloseL(fp);
    }
    for (int iThread = 0; iThread < kThreads; ++iThread)
        for (int i = 1; i < kRounds; i += 2)
            EXPECT_EQ(VUQUnlink(("/vuqmem/mt/t" + std::to_string(iThread) +
                                 "_" + std::to_string(i) + ".moved")
                                    .c_str()),
                      0);
    EXPECT_TRUE(List("/vuqmem/mt").empty());
    EXPECT_EQ(VUQRmdir("/vuqmem/mt"), 0);
}

}  // namespace
