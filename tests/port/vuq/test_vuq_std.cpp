// "/vuqstdin/", "/vuqstdout/" and "/vuqstdout_redirect/".
//
// Standard input is consumed once per process, so each stdin scenario runs
// in a child process (a death test) with its standard input taken from a
// file made by the test.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"

#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

std::string StdPattern(size_t nSize)
{
    std::string os(nSize, '\0');
    for (size_t i = 0; i < nSize; ++i)
        os[i] = static_cast<char>((i * 13 + i / 1021) & 0xff);
    return os;
}

/* ------------------------------------------------------------------------ */
/*      Standard input                                                      */
/* ------------------------------------------------------------------------ */

class VUQStdinTest : public VUQTmpDirTest
{
  protected:
    void SetUp() override
    {
        VUQTmpDirTest::SetUp();
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    }

    // Runs pfnCheck in a child process whose standard input is osInput; the
    // child exits with the number of the first check that failed.
    template <class F> void RunWithStdin(const std::string &osInput, F pfnCheck)
    {
        const std::string osPath = MakeFile("stdin.bin", osInput);
        EXPECT_EXIT(
            {
                QOXPushErrorHandler(QOXQuietErrorHandler);
                if (freopen(osPath.c_str(), "rb", stdin) == nullptr)
                    _exit(100);
                _exit(pfnCheck());
            },
            ::testing::ExitedWithCode(0), "");
    }
};

bool ReadsBack(VUQLFILE *fp, const std::string &osExpected)
{
    std::string osGot(osExpected.size(), '\0');
    return VUQFReadL(&osGot[0], 1, osGot.size(), fp) == osGot.size() &&
           osGot == osExpected;
}

bool LastErrorIs(const char *pszMsg)
{
    return strcmp(QOXGetLastErrorMsg(), pszMsg) == 0;
}

TEST_F(VUQStdinTest, SmallInputIsFullyCached)
{
    const std::string osInput = StdPattern(100);
    RunWithStdin(
        osInput,
        [&osInput]()
        {
            VUQStatRecord sStat;
            if (VUQStatL("/vuqstdin/", &sStat) != 0 || sStat.st_size != 100 ||
                !VUQ_ISREG(sStat.st_mode))
                return 1;
            VUQLFILE *fp = VUQFOpenL("/vuqstdin/", "rb");
            if (fp == nullptr)
                return 2;
            if (!ReadsBack(fp, osInput.substr(0, 10)))
                return 3;
            if (VUQFSeekL(fp, 0, SEEK_END) != 0 || VUQFTellL(fp) != 100)
                return 4;
            if (VUQFSeekL(fp, 0, SEEK_SET) != 0 || !ReadsBack(fp, osInput))
                return 5;
            if (VUQFSeekL(fp, 10, SEEK_END) != -1 ||
                !LastErrorIs("Seek(xx != 0, SEEK_END) unsupported on /vuqstdin"))
                return 6;
            // A second handle sees the same bytes, from its own position.
            VUQLFILE *fp2 = VUQFOpenL("/vuqstdin/", "rb");
            if (fp2 == nullptr || !ReadsBack(fp2, osInput.substr(0, 50)))
                return 7;
            char ch;
            if (VUQFReadL(&ch, 1, 1, fp) != 0 || !VUQFEofL(fp))
                return 8;
            if (VUQFWriteL("x", 1, 1, fp) != 0 ||
                !LastErrorIs("Write() unsupported on /vuqstdin"))
                return 9;
            VUQFCloseL(fp);
            VUQFCloseL(fp2);
            return 0;
        });
}

TEST_F(VUQStdinTest, BeyondTheFirstMebibyteOnlyForward)
{
    const std::string osInput = StdPattern(3 * 1024 * 1024);
    RunWithStdin(
        osInput,
        [&osInput]()
        {
            const size_t MiB = 1024 * 1024;
            VUQStatRecord sStat;
            if (VUQStatL("/vuqstdin/", &sStat) != 0 ||
                sStat.st_size != static_cast<off_t>(MiB))
                return 1;
            VUQLFILE *fp = VUQFOpenL("/vuqstdin/", "rb");
            if (fp == nullptr)
                return 2;
            if (VUQFSeekL(fp, 1000, SEEK_SET) != 0 ||
                !ReadsBack(fp, osInput.substr(1000, 100)))
                return 3;
            if (VUQFSeekL(fp, 0, SEEK_SET) != 0 ||
                !ReadsBack(fp, osInput.substr(0, 2 * MiB)))
                return 4;
            if (VUQFSeekL(fp, 3 * MiB / 2, SEEK_SET) != -1 ||
                !LastErrorIs(
                    "backward Seek() unsupported on /vuqstdin above first MB"))
                return 5;
            QOXErrorReset();
            if (VUQFSeekL(fp, 0, SEEK_SET) != -1 ||
                !LastErrorIs(
                    "backward Seek() unsupported on /vuqstdin above first MB"))
                return 6;
            if (VUQFSeekL(fp, 5 * MiB / 2, SEEK_SET) != 0 ||
                VUQFTellL(fp) != 5 * MiB / 2 ||
                !ReadsBack(fp, osInput.substr(5 * MiB / 2, 1000)))
                return 7;
            if (VUQFSeekL(fp, 0, SEEK_END) != -1 ||
                !LastErrorIs(
                    "Seek(SEEK_END) unsupported on /vuqstdin when stdin > 1 MB"))
                return 8;
            // Forward past the end fails.
            if (VUQFSeekL(fp, 4 * MiB, SEEK_SET) != -1)
                return 9;
            VUQFCloseL(fp);
            return 0;
        });
}

TEST_F(VUQStdinTest, OpenRules)
{
    RunWithStdin(
        "abc",
        []()
        {
            if (VUQFOpenL("/vuqstdin/x", "rb") != nullptr ||
                QOXGetLastErrorType() != QE_None)
                return 1;
            if (VUQFOpenL("/vuqstdin/", "wb") != nullptr ||
                !LastErrorIs("Write or update mode not supported on /vuqstdin"))
                return 2;
            QOXSetConfigOption("QOX_ALLOW_VUQSTDIN", "NO");
            const char *pszDisabled =
                "/vuqstdin/ disabled. Set QOX_ALLOW_VUQSTDIN to YES to enable "
                "it";
            if (VUQFOpenL("/vuqstdin/", "rb") != nullptr ||
                !LastErrorIs(pszDisabled))
                return 3;
            VUQStatRecord sStat;
            QOXErrorReset();
            if (VUQStatL("/vuqstdin/", &sStat) != -1 ||
                !LastErrorIs(pszDisabled))
                return 4;
            QOXSetConfigOption("QOX_ALLOW_VUQSTDIN", nullptr);
            VUQLFILE *fp = VUQFOpenL("/vuqstdin/", "rb");
            if (fp == nullptr || !ReadsBack(fp, "abc"))
                return 5;
            VUQFCloseL(fp);
            return 0;
        });
}

/* ------------------------------------------------------------------------ */
/*      Standard output                                                     */
/* ------------------------------------------------------------------------ */

std::string osStdoutCaptured;
FILE *fpStdoutCaptureStream = nullptr;

size_t CaptureWrite(const void *ptr, size_t size, size_t nmemb, FILE *stream)
{
    if (stream != fpStdoutCaptureStream)
        return 0;
    osStdoutCaptured.append(static_cast<const char *>(ptr), size * nmemb);
    return nmemb;
}

class VUQStdoutTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        QOXErrorReset();
        osStdoutCaptured.clear();
        // Any stream other than stdout will do: the function ignores it.
        fpStdoutCaptureStream = stderr;
        VUQStdoutSetRedirection(CaptureWrite, fpStdoutCaptureStream);
    }
    void TearDown() override
    {
        VUQStdoutSetRedirection(fwrite, stdout);
        QOXPopErrorHandler();
    }
};

TEST_F(VUQStdoutTest, WritesReachTheRedirection)
{
    VUQLFILE *fp = VUQFOpenL("/vuqstdout/", "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFWriteL("hello ", 1, 6, fp), 6u);
    EXPECT_EQ(VUQFWriteL("worlds", 3, 2, fp), 2u);
    EXPECT_EQ(VUQFTellL(fp), 12u);
    EXPECT_EQ(osStdoutCaptured, "hello worlds");
    EXPECT_EQ(VUQFFlushL(fp), 0);

    // Only seeks that do not move are accepted.
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_CUR), 0);
    EXPECT_EQ(VUQFSeekL(fp, 12, SEEK_SET), 0);
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_SET), -1);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Seek() unsupported on /vuqstdout");
    char ch;
    EXPECT_EQ(VUQFReadL(&ch, 1, 1, fp), 0u);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Read() unsupported on /vuqstdout");
    EXPECT_EQ(VUQFEofL(fp), 0);
    EXPECT_EQ(VUQFCloseL(fp), 0);

    // The rest of the path does not matter.
    fp = VUQFOpenL("/vuqstdout/whatever", "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFWriteL("!", 1, 1, fp), 1u);
    VUQFCloseL(fp);
    EXPECT_EQ(osStdoutCaptured, "hello worlds!");
}

TEST_F(VUQStdoutTest, ReadAndStatAreRefused)
{
    EXPECT_EQ(VUQFOpenL("/vuqstdout/", "rb"), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Read or update mode not supported on /vuqstdout");
    EXPECT_EQ(VUQFOpenL("/vuqstdout/", "w+"), nullptr);
    EXPECT_EQ(VUQFOpenL("/vuqstdout_redirect//vuqmem/x", "r"), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Read or update mode not supported on /vuqstdout_redirect");
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL("/vuqstdout/", &sStat), -1);
    EXPECT_EQ(VUQStatL("/vuqstdout_redirect//vuqmem/x", &sStat), -1);
}

TEST_F(VUQStdoutTest, RedirectWritesTheFileLikeAStream)
{
    const char *pszTarget = "/vuqmem/stdout_redirect_target.bin";
    VUQLFILE *fp = VUQFOpenL(
        (std::string("/vuqstdout_redirect/") + pszTarget).c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFWriteL("abcdef", 1, 6, fp), 6u);
    EXPECT_EQ(VUQFTellL(fp), 6u);
    // Even a seek that would not move is refused.
    EXPECT_EQ(VUQFSeekL(fp, 6, SEEK_SET), -1);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Seek() unsupported on /vuqstdout_redirect");
    char ch;
    EXPECT_EQ(VUQFReadL(&ch, 1, 1, fp), 0u);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Read() unsupported on /vuqstdout_redirect");
    EXPECT_EQ(VUQFWriteL("gh", 1, 2, fp), 2u);
    EXPECT_EQ(VUQFCloseL(fp), 0);
    EXPECT_TRUE(osStdoutCaptured.empty());

    vuq_l_offset nLen = 0;
    const unsigned char *pabyData =
        VUQGetMemFileBuffer(pszTarget, &nLen, FALSE);
    ASSERT_NE(pabyData, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(pabyData), nLen),
              "abcdefgh");
    VUQUnlink(pszTarget);

    EXPECT_EQ(VUQFOpenL("/vuqstdout_redirect//nonexistent_dir_vuq/f", "wb"),
              nullptr);
}

}  // namespace
