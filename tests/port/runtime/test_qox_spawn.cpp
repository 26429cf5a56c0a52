// Child processes: argument passing, the three pipes, exit codes, error
// capture, and children that write far more than a pipe holds.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_spawn.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

class QOXSpawnTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    void TearDown() override
    {
        QOXUninstallErrorHandlerAccumulator();
    }

    static void WriteMemFile(const std::string &osName,
                             const std::string &osContent)
    {
        VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(VUQFWriteL(osContent.data(), 1, osContent.size(), fp),
                  osContent.size());
        VUQFCloseL(fp);
    }

    static std::string TakeMemFile(const std::string &osName)
    {
        vuq_l_offset nLength = 0;
        unsigned char *pabyData =
            VUQGetMemFileBuffer(osName.c_str(), &nLength, TRUE);
        std::string osRet(reinterpret_cast<char *>(pabyData),
                          static_cast<size_t>(nLength));
        VUQFree(pabyData);
        return osRet;
    }

    // Runs the command with an optional input text; returns the exit code
    // and the output in osOutput.
    static int Run(const std::vector<const char *> &apszArgs,
                   const std::string *posInput, std::string &osOutput,
                   bool bDisplayErr = false)
    {
        std::vector<const char *> apszArgv(apszArgs);
        apszArgv.push_back(nullptr);
        const std::string osTag = std::to_string(QOXGetPID());
        VUQLFILE *fpIn = nullptr;
        if (posInput)
        {
            WriteMemFile("/vuqmem/spawn_in_" + osTag, *posInput);
            fpIn = VUQFOpenL(("/vuqmem/spawn_in_" + osTag).c_str(), "rb");
        }
        VUQLFILE *fpOut =
            VUQFOpenL(("/vuqmem/spawn_out_" + osTag).c_str(), "wb");
        const int nRet = QOXSpawn(apszArgv.data(), fpIn, fpOut, bDisplayErr);
        if (fpIn)
        {
            VUQFCloseL(fpIn);
            VUQUnlink(("/vuqmem/spawn_in_" + osTag).c_str());
        }
        VUQFCloseL(fpOut);
        osOutput = TakeMemFile("/vuqmem/spawn_out_" + osTag);
        return nRet;
    }

    static std::string Pattern(size_t nSize)
    {
        std::string os(nSize, '\0');
        for (size_t i = 0; i < nSize; ++i)
            os[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        return os;
    }

    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors;
};

TEST_F(QOXSpawnTest, ArgumentsReachTheChildUnchanged)
{
    // The shell here is the program under test's child, started directly;
    // the arguments after "sh" are its positional parameters and must come
    // through byte for byte, including blanks, quotes and shell syntax.
    const char *const apszArgs[] = {"a b", "\"quoted\" tail", "x;y", "$HOME",
                                    "*", "", "back\\slash"};
    std::vector<const char *> apszArgv = {
        "sh", "-c", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done", "sh"};
    std::string osExpected;
    for (const char *pszArg : apszArgs)
    {
        apszArgv.push_back(pszArg);
        osExpected += std::string("[") + pszArg + "]\n";
    }
    std::string osOutput;
    EXPECT_EQ(Run(apszArgv, nullptr, osOutput), 0);
    EXPECT_EQ(osOutput, osExpected);
    EXPECT_TRUE(m_aoErrors.empty());
}

TEST_F(QOXSpawnTest, ExitCodeAndMissingInput)
{
    std::string osOutput;
    EXPECT_EQ(Run({"sh", "-c", "exit 7"}, nullptr, osOutput), 7);
    // Without an input file the child's input is at its end at once.
    EXPECT_EQ(Run({"cat"}, nullptr, osOutput), 0);
    EXPECT_EQ(osOutput, "");
    // A child killed by a signal has no exit code.
    EXPECT_EQ(Run({"sh", "-c", "kill -9 $$"}, nullptr, osOutput), -1);
    EXPECT_TRUE(m_aoErrors.empty());
}

TEST_F(QOXSpawnTest, LargeInputAndOutputDoNotDeadlock)
{
    // cat writes while it reads: with input and output far above a pipe
    // buffer, feeding first and collecting afterwards would block forever.
    const std::string osInput = Pattern(3 * 1024 * 1024 + 17);
    std::string osOutput;
    EXPECT_EQ(Run({"cat"}, &osInput, osOutput), 0);
    EXPECT_EQ(osOutput.size(), osInput.size());
    EXPECT_TRUE(osOutput == osInput);
}

TEST_F(QOXSpawnTest, LargeErrorOutputBeforeOutputDoesNotDeadlock)
{
    std::string osOutput;
    EXPECT_EQ(Run({"sh", "-c",
                   "head -c 1000000 /dev/zero | tr '\\0' e >&2; "
                   "head -c 500000 /dev/zero | tr '\\0' o; exit 3"},
                  nullptr, osOutput),
              3);
    EXPECT_EQ(osOutput, std::string(500000, 'o'));
    EXPECT_TRUE(m_aoErrors.empty());
}

TEST_F(QOXSpawnTest, ErrorOutputIsReportedWithoutItsLastCharacter)
{
    struct Case
    {
        const char *pszScript;
        bool bDisplayErr;
        const char *pszExpected;  // null: no report
    };
    const Case asCases[] = {
        {"echo boom >&2; exit 1", true, "[sh error] boom"},
        {"echo boom >&2; exit 1", false, nullptr},
        {"printf 'line1\\nline2\\n' >&2", true, "[sh error] line1\nline2"},
        {"exit 0", true, nullptr},
        // This text is reported even when the caller did not ask.
        {"echo 'An error occurred while forking process x' >&2", false,
         "[sh error] An error occurred while forking process x"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszScript);
        m_aoErrors.clear();
        std::string osOutput;
        Run({"sh", "-c", sCase.pszScript}, nullptr, osOutput,
            sCase.bDisplayErr);
        if (sCase.pszExpected == nullptr)
        {
            EXPECT_TRUE(m_aoErrors.empty());
        }
        else
        {
            ASSERT_EQ(m_aoErrors.size(), 1U);
            EXPECT_EQ(m_aoErrors[0].type, QE_Failure);
            EXPECT_EQ(m_aoErrors[0].no, QOXE_Generic);
            EXPECT_EQ(m_aoErrors[0].msg, sCase.pszExpected);
        }
    }
    // The capture file does not outlive the call.
    const std::string osCapture =
        "/vuqmem/child_stderr_" + std::to_string(QOXGetPID());
    VUQStatRecord sStat;
    EXPECT_NE(VUQStatL(osCapture.c_str(), &sStat), 0);
}

TEST_F(QOXSpawnTest, StartFailures)
{
    struct Case
    {
        std::vector<const char *> apszArgs;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {{"voxa-no-such-program", "a b", "c"},
         "Could not create process voxa-no-such-program \"a b\" c"},
        {{"voxa-no-such-program", "\"x y\"", "z"},
         "Could not create process voxa-no-such-program \"x y\" z"},
        {{"/nonexistent/dir/prog"},
         "Could not create process /nonexistent/dir/prog"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszMessage);
        m_aoErrors.clear();
        std::vector<const char *> apszArgv(sCase.apszArgs);
        apszArgv.push_back(nullptr);
        EXPECT_EQ(QOXSpawn(apszArgv.data(), nullptr, nullptr, TRUE), -1);
        ASSERT_EQ(m_aoErrors.size(), 1U);
        EXPECT_EQ(m_aoErrors[0].msg, sCase.pszMessage);
    }

    m_aoErrors.clear();
    EXPECT_EQ(QOXSpawnAsync(nullptr, nullptr, TRUE, TRUE, TRUE, nullptr),
              nullptr);
    ASSERT_EQ(m_aoErrors.size(), 1U);
    EXPECT_EQ(m_aoErrors[0].msg,
              "On Windows, papszArgv argument must not be NULL");
}

TEST_F(QOXSpawnTest, AsyncPipes)
{
    const char *const apszArgv[] = {"cat", nullptr};
    QOXChildProcess *p =
        QOXSpawnAsync(nullptr, apszArgv, TRUE, TRUE, FALSE, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_GT(QOXSpawnAsyncGetChildProcessId(p), 0);
    EXPECT_NE(QOXSpawnAsyncGetOutputFileHandle(p), QOX_FILE_HANDLE_INVALID);
    EXPECT_NE(QOXSpawnAsyncGetInputFileHandle(p), QOX_FILE_HANDLE_INVALID);
    EXPECT_EQ(QOXSpawnAsyncGetErrorFileHandle(p), QOX_FILE_HANDLE_INVALID);

    EXPECT_TRUE(QOXPipeWrite(QOXSpawnAsyncGetOutputFileHandle(p), "hello", 5));
    QOXSpawnAsyncCloseOutputFileHandle(p);
    EXPECT_EQ(QOXSpawnAsyncGetOutputFileHandle(p), QOX_FILE_HANDLE_INVALID);

    char szBuffer[16] = {};
    EXPECT_TRUE(QOXPipeRead(QOXSpawnAsyncGetInputFileHandle(p), szBuffer, 3));
    EXPECT_STREQ(szBuffer, "hel");
    // Asking for more than the child writes before it exits fails.
    EXPECT_FALSE(
        QOXPipeRead(QOXSpawnAsyncGetInputFileHandle(p), szBuffer, 10));
    EXPECT_EQ(QOXSpawnAsyncFinish(p, TRUE), 0);
}

TEST_F(QOXSpawnTest, AsyncErrorPipeAndExitCode)
{
    const char *const apszArgv[] = {"sh", "-c", "echo err >&2; exit 5",
                                    nullptr};
    QOXChildProcess *p =
        QOXSpawnAsync(nullptr, apszArgv, FALSE, FALSE, TRUE, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(QOXSpawnAsyncGetInputFileHandle(p), QOX_FILE_HANDLE_INVALID);
    char szBuffer[5] = {};
    EXPECT_TRUE(QOXPipeRead(QOXSpawnAsyncGetErrorFileHandle(p), szBuffer, 4));
    EXPECT_STREQ(szBuffer, "err\n");
    EXPECT_EQ(QOXSpawnAsyncFinish(p, TRUE), 5);
}

TEST_F(QOXSpawnTest, FinishDoesNotWaitOnPipesTheCallerLeftAlone)
{
    // cat waits for the end of its input; the other child writes far more
    // than a pipe holds to output and error, which nobody reads.
    const char *const apszCat[] = {"cat", nullptr};
    const char *const apszWriter[] = {
        "sh", "-c",
        "head -c 2000000 /dev/zero; head -c 2000000 /dev/zero >&2; exit 4",
        nullptr};
    struct Case
    {
        const char *const *papszArgv;
        int nExpected;
    };
    for (const Case &sCase : {Case{apszCat, 0}, Case{apszWriter, 4}})
    {
        QOXChildProcess *p = QOXSpawnAsync(nullptr, sCase.papszArgv, TRUE,
                                           TRUE, TRUE, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(QOXSpawnAsyncFinish(p, TRUE), sCase.nExpected);
    }
}

TEST_F(QOXSpawnTest, WriteToAChildThatStoppedReadingFailsQuietly)
{
    const char *const apszArgv[] = {"true", nullptr};
    QOXChildProcess *p =
        QOXSpawnAsync(nullptr, apszArgv, TRUE, FALSE, FALSE, nullptr);
    ASSERT_NE(p, nullptr);
    // Far more than a pipe holds: the write can only end when the child
    // has exited, and must then fail instead of killing this process.
    const std::string osData(4 * 1024 * 1024, 'x');
    EXPECT_FALSE(QOXPipeWrite(QOXSpawnAsyncGetOutputFileHandle(p),
                              osData.data(), static_cast<int>(osData.size())));
    EXPECT_EQ(QOXSpawnAsyncFinish(p, TRUE), 0);

    // The broken pipe left no signal pending behind.
    sigset_t oPending;
    sigemptyset(&oPending);
    sigpending(&oPending);
    EXPECT_EQ(sigismember(&oPending, SIGPIPE), 0);
}

TEST_F(QOXSpawnTest, FinishWithoutWaitingReturnsAtOnce)
{
    const char *const apszArgv[] = {"sleep", "5", nullptr};
    QOXChildProcess *p =
        QOXSpawnAsync(nullptr, apszArgv, FALSE, TRUE, FALSE, nullptr);
    ASSERT_NE(p, nullptr);
    const pid_t nPid = QOXSpawnAsyncGetChildProcessId(p);
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(QOXSpawnAsyncFinish(p, FALSE), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - tStart,
              std::chrono::seconds(2));
    // Still running: end and reap it here.
    EXPECT_EQ(kill(nPid, SIGKILL), 0);
    int nStatus = 0;
    EXPECT_EQ(waitpid(nPid, &nStatus, 0), nPid);
}

TEST_F(QOXSpawnTest, NullHandles)
{
    EXPECT_EQ(QOXSpawnAsyncGetInputFileHandle(nullptr),
              QOX_FILE_HANDLE_INVALID);
    EXPECT_EQ(QOXSpawnAsyncFinish(nullptr, TRUE), -1);
    QOXSpawnAsyncCloseOutputFileHandle(nullptr);
    EXPECT_EQ(m_aoErrors.size(), 3U);
    EXPECT_FALSE(QOXPipeRead(QOX_FILE_HANDLE_INVALID, m_aoErrors.data(), 1));
    EXPECT_FALSE(QOXPipeWrite(QOX_FILE_HANDLE_INVALID, "x", 1));
}

TEST_F(QOXSpawnTest, ConcurrentSpawnsKeepTheirStreamsApart)
{
    constexpr int kThreads = 6;
    std::vector<std::thread> aoThreads;
    std::vector<int> anCodes(kThreads, -2);
    std::vector<std::string> aosOutputs(kThreads);
    std::vector<std::string> aosInputs(kThreads);
    for (int i = 0; i < kThreads; ++i)
        aosInputs[i] = std::to_string(i) + Pattern(200000 + i);
    for (int i = 0; i < kThreads; ++i)
    {
        aoThreads.emplace_back(
            [&, i]()
            {
                anCodes[i] =
                    Run({"sh", "-c", "cat; echo done >&2"}, &aosInputs[i],
                        aosOutputs[i]);
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    for (int i = 0; i < kThreads; ++i)
    {
        EXPECT_EQ(anCodes[i], 0);
        EXPECT_TRUE(aosOutputs[i] == aosInputs[i]) << i;
    }
}

}  // namespace
