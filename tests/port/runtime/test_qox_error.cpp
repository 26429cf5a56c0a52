// The error system: per-thread last error and handler stacks, the global
// handler, the standard handlers and their output, and the debug channel.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QOX_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QOX_TEST_UNDER_SANITIZER 1
#endif
#endif

using Reports = std::vector<QOXErrorHandlerAccumulatorStruct>;

// Collects the reports of the calling thread for the life of a scope.
class ErrorCollector
{
  public:
    ErrorCollector()
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~ErrorCollector()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    const Reports &errors() const
    {
        return m_aoErrors;
    }

  private:
    Reports m_aoErrors{};
};

// Replaces the global handler for the life of a scope.
class GlobalHandlerScope
{
  public:
    explicit GlobalHandlerScope(QOXErrorHandler pfn, void *pUserData = nullptr)
        : m_pfnOld(QOXSetErrorHandlerEx(pfn, pUserData))
    {
    }
    ~GlobalHandlerScope()
    {
        QOXSetErrorHandler(m_pfnOld);
    }

  private:
    QOXErrorHandler m_pfnOld;
};

std::string ReadFile(const std::string &osPath)
{
    std::ifstream oIn(osPath, std::ios::binary);
    std::stringstream oSS;
    oSS << oIn.rdbuf();
    return oSS.str();
}

void WriteFile(const std::string &osPath, const std::string &osContent)
{
    std::ofstream oOut(osPath, std::ios::binary);
    oOut << osContent;
}

// A fresh temporary directory, removed with the object.
class TempDir
{
  public:
    TempDir()
    {
        char szTemplate[] = "/tmp/qox_error_test_XXXXXX";
        const char *pszDir = mkdtemp(szTemplate);
        m_osDir = pszDir ? pszDir : "";
    }
    ~TempDir()
    {
        if (!m_osDir.empty())
            std::filesystem::remove_all(m_osDir);
    }
    std::string operator+(const char *pszName) const
    {
        return m_osDir + pszName;
    }

  private:
    std::string m_osDir{};
};

/* ---------------------------------------------------------------------- */
/*      Child processes                                                   */
/* ---------------------------------------------------------------------- */

// The standard handlers read their limits and choose their stream once per
// process, so their output is checked in a fresh run of this binary that
// executes one QOXErrorChild test. Returns the child's exit status; its
// standard error goes to osStderrPath.
int RunChildTest(const char *pszTestName,
                 const std::vector<std::string> &aosEnv,
                 const std::string &osStderrPath)
{
    std::vector<std::string> aosEnvAll;
    for (char **papsz = environ; *papsz; ++papsz)
    {
        if (strncmp(*papsz, "QOX_", 4) != 0)
            aosEnvAll.emplace_back(*papsz);
    }
    aosEnvAll.emplace_back("QOX_TEST_RUN_CHILD=1");
    for (const auto &os : aosEnv)
        aosEnvAll.push_back(os);
    std::vector<char *> apszEnv;
    for (auto &os : aosEnvAll)
        apszEnv.push_back(&os[0]);
    apszEnv.push_back(nullptr);

    std::string osFilter = std::string("--gtest_filter=QOXErrorChild.") + pszTestName;
    std::string osExe = "/proc/self/exe";
    char *apszArgv[] = {&osExe[0], &osFilter[0], nullptr};

    fflush(nullptr);
    const pid_t nPid = fork();
    if (nPid == 0)
    {
        const int fd = open(osStderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
        {
            dup2(fd, 2);
            dup2(fd, 1);
            close(fd);
        }
        execve(apszArgv[0], apszArgv, apszEnv.data());
        _exit(127);
    }
    int nStatus = 0;
    waitpid(nPid, &nStatus, 0);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

bool InChild()
{
    return getenv("QOX_TEST_RUN_CHILD") != nullptr;
}

#define SKIP_UNLESS_CHILD()                                                   \
    do                                                                        \
    {                                                                         \
        if (!InChild())                                                       \
            GTEST_SKIP() << "runs only as a child of QOXErrorStandardHandlers"; \
    } while (0)

TEST(QOXErrorChild, DefaultHandlerTexts)
{
    SKIP_UNLESS_CHILD();
    QOXError(QE_Failure, QOXE_BadArgument, "first %d", 1);
    QOXError(QE_Warning, QOXE_Unsupported, "second");
    QOXSetConfigOption("QOX_DEBUG", "ON");
    QOXDebug("CAT", "dbg %s", "text");
    QOXSetConfigOption("QOX_DEBUG", nullptr);
    QOXDebug("CAT", "not shown");
}

TEST(QOXErrorChild, DefaultHandlerLimitAndSeparator)
{
    SKIP_UNLESS_CHILD();
    QOXError(QE_Failure, QOXE_Generic, "a");
    QOXError(QE_Warning, QOXE_Generic, "b");
    QOXError(QE_Failure, QOXE_Generic, "c");
    QOXError(QE_Warning, QOXE_Generic, "d");
    QOXDebug("X", "debug still printed");
}

TEST(QOXErrorChild, LoggingHandler)
{
    SKIP_UNLESS_CHILD();
    QOXSetErrorHandler(QOXLoggingErrorHandler);
    QOXError(QE_Failure, QOXE_FileAccess, "logged");
    QOXError(QE_Warning, QOXE_FileAccess, "warned");
    // The first call switched timestamps on.
    EXPECT_STREQ(QOXGetConfigOption("QOX_TIMESTAMP", ""), "ON");
}

TEST(QOXErrorChild, FirstOutputThenCleanupReopens)
{
    SKIP_UNLESS_CHILD();
    QOXError(QE_Failure, QOXE_Generic, "to the first log");
    QOXCleanupErrorMutex();
    QOXSetConfigOption("QOX_LOG", getenv("QOX_TEST_SECOND_LOG"));
    QOXError(QE_Failure, QOXE_Generic, "to the second log");
}

TEST(QOXErrorStandardHandlers, DefaultHandlerWritesTheFixedTexts)
{
    const TempDir osDir;
    const std::string osLog = osDir + "/default.log";
    ASSERT_EQ(RunChildTest("DefaultHandlerTexts", {"QOX_LOG=" + osLog},
                           osDir + "/stderr.txt"),
              0)
        << ReadFile(osDir + "/stderr.txt");
    EXPECT_EQ(ReadFile(osLog), "ERROR 5: first 1\nWarning 6: second\nCAT: dbg text\n");

    // Without QOX_LOG the same goes to the standard error stream.
    ASSERT_EQ(RunChildTest("DefaultHandlerTexts", {}, osDir + "/stderr2.txt"), 0);
    EXPECT_NE(ReadFile(osDir + "/stderr2.txt")
                  .find("ERROR 5: first 1\nWarning 6: second\nCAT: dbg text\n"),
              std::string::npos);

    // QOX_LOG_APPEND keeps what was there.
    ASSERT_EQ(RunChildTest("DefaultHandlerTexts",
                           {"QOX_LOG=" + osLog, "QOX_LOG_APPEND=YES"},
                           osDir + "/stderr3.txt"),
              0);
    EXPECT_EQ(ReadFile(osLog), "ERROR 5: first 1\nWarning 6: second\nCAT: dbg text\n"
                               "ERROR 5: first 1\nWarning 6: second\nCAT: dbg text\n");
}

TEST(QOXErrorStandardHandlers, ReportLimitAndSeparator)
{
    const TempDir osDir;
    const std::string osLog = osDir + "/limit.log";
    ASSERT_EQ(RunChildTest("DefaultHandlerLimitAndSeparator",
                           {"QOX_LOG=" + osLog, "QOX_MAX_ERROR_REPORTS=2",
                            "QOX_ERROR_SEPARATOR= -", "QOX_DEBUG=ON"},
                           osDir + "/stderr.txt"),
              0)
        << ReadFile(osDir + "/stderr.txt");
    EXPECT_EQ(ReadFile(osLog),
              "ERROR 1 - a\n"
              "Warning 1: b\n"
              "More than 2 errors or warnings have been reported. No more will "
              "be reported from now.\n"
              "X: debug still printed\n");

    // 0 means no limit.
    ASSERT_EQ(RunChildTest("DefaultHandlerLimitAndSeparator",
                           {"QOX_LOG=" + osLog, "QOX_MAX_ERROR_REPORTS=0"},
                           osDir + "/stderr.txt"),
              0);
    EXPECT_EQ(ReadFile(osLog), "ERROR 1: a\nWarning 1: b\nERROR 1: c\nWarning 1: d\n");
}

TEST(QOXErrorStandardHandlers, LoggingHandlerNeverOverwritesALog)
{
    const TempDir osDir;
    const std::string osLog = osDir + "/run.log";
    WriteFile(osLog, "old\n");
    WriteFile(osDir + "/run_0.log", "older\n");
    ASSERT_EQ(RunChildTest("LoggingHandler", {"QOX_LOG=" + osLog},
                           osDir + "/stderr.txt"),
              0)
        << ReadFile(osDir + "/stderr.txt");
    EXPECT_EQ(ReadFile(osLog), "old\n");
    EXPECT_EQ(ReadFile(osDir + "/run_0.log"), "older\n");
    EXPECT_EQ(ReadFile(osDir + "/run_1.log"), "ERROR 3: logged\nWarning 3: warned\n");

    // A fresh name is used as it is.
    const std::string osFresh = osDir + "/fresh.txt";
    ASSERT_EQ(RunChildTest("LoggingHandler", {"QOX_LOG=" + osFresh},
                           osDir + "/stderr.txt"),
              0);
    EXPECT_EQ(ReadFile(osFresh), "ERROR 3: logged\nWarning 3: warned\n");

    // "OFF" silences it.
    ASSERT_EQ(RunChildTest("LoggingHandler", {"QOX_LOG=off"}, osDir + "/stderr.txt"), 0);
    EXPECT_EQ(ReadFile(osDir + "/stderr.txt").find("logged"), std::string::npos);
}

TEST(QOXErrorStandardHandlers, CleanupClosesAndReopensTheLog)
{
    const TempDir osDir;
    ASSERT_EQ(RunChildTest("FirstOutputThenCleanupReopens",
                           {"QOX_LOG=" + (osDir + "/one.log"),
                            "QOX_TEST_SECOND_LOG=" + (osDir + "/two.log")},
                           osDir + "/stderr.txt"),
              0)
        << ReadFile(osDir + "/stderr.txt");
    EXPECT_EQ(ReadFile(osDir + "/one.log"), "ERROR 1: to the first log\n");
    EXPECT_EQ(ReadFile(osDir + "/two.log"), "ERROR 1: to the second log\n");
}

/* ---------------------------------------------------------------------- */
/*      Last error                                                        */
/* ---------------------------------------------------------------------- */

TEST(QOXErrorLastError, RecordCounterAndReset)
{
    ErrorCollector oErrors;
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_NoError);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "");
    EXPECT_EQ(QOXGetErrorCounter(), 0U);

    QOXError(QE_Warning, QOXE_FileAccess, "warning %d", 1);
    QOXError(QE_Failure, QOXE_CannotOpen, "cannot open %s", "x.tif");
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_CannotOpen);
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "cannot open x.tif");
    EXPECT_EQ(QOXGetErrorCounter(), 2U);
    ASSERT_EQ(oErrors.errors().size(), 2U);
    EXPECT_EQ(oErrors.errors()[0].msg, "warning 1");

    QOXErrorReset();
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_NoError);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "");
    EXPECT_EQ(QOXGetErrorCounter(), 0U);
}

TEST(QOXErrorLastError, EachThreadHasItsOwn)
{
    ErrorCollector oErrors;
    QOXError(QE_Failure, QOXE_Generic, "main thread");
    std::thread([] {
        EXPECT_EQ(QOXGetLastErrorType(), QE_None);
        EXPECT_STREQ(QOXGetLastErrorMsg(), "");
    }).join();
    EXPECT_STREQ(QOXGetLastErrorMsg(), "main thread");
}

TEST(QOXErrorLastError, MessagesGrowByTriplingAndAreCutPastOneMillion)
{
    ErrorCollector oErrors;
    const std::string os600(600, 'a');
    QOXError(QE_Failure, QOXE_Generic, "%s", os600.c_str());
    EXPECT_EQ(QOXGetLastErrorMsg(), os600);

    const std::string osHuge(2000000, 'b');
    QOXError(QE_Failure, QOXE_Generic, "%s", osHuge.c_str());
    const size_t nLen = strlen(QOXGetLastErrorMsg());
    EXPECT_GE(nLen, 1000000U);
    EXPECT_LT(nLen, osHuge.size());
    EXPECT_EQ(oErrors.errors().back().msg.size(), nLen);
}

TEST(QOXErrorLastError, SetStateCutsToCapacityAndKeeperRestores)
{
    // A fresh thread, so that the message area has its first capacity.
    std::thread([] {
        ErrorCollector oErrors;
        const std::string osLong(800, 'z');
        QOXErrorSetState(QE_Warning, QOXE_ReadOnly, osLong.c_str());
        EXPECT_EQ(strlen(QOXGetLastErrorMsg()), 499U);
        EXPECT_EQ(QOXGetLastErrorType(), QE_Warning);
        EXPECT_EQ(QOXGetLastErrorNo(), QOXE_ReadOnly);
        EXPECT_EQ(QOXGetErrorCounter(), 0U);    // untouched
        EXPECT_TRUE(oErrors.errors().empty());  // nothing dispatched
    }).join();

    ErrorCollector oErrors;

    QOXErrorSetState(QE_Failure, QOXE_NoMemory, "kept");
    {
        QOXErrorStateKeeper oKeeper;
        QOXError(QE_Warning, QOXE_Generic, "transient");
        EXPECT_STREQ(QOXGetLastErrorMsg(), "transient");
    }
    EXPECT_STREQ(QOXGetLastErrorMsg(), "kept");
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_NoMemory);
    QOXErrorSetState(QE_None, QOXE_NoError, nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "");
}

TEST(QOXErrorLastError, AccumulationNeedsAPushedHandler)
{
    QOXSetThreadLocalConfigOption("QOX_ACCUM_ERROR_MSG", "on");
    {
        ErrorCollector oErrors;
        QOXError(QE_Failure, QOXE_Generic, "first");
        QOXError(QE_Failure, QOXE_Generic, "second");
        EXPECT_STREQ(QOXGetLastErrorMsg(), "first\nsecond");
        // The handler gets the whole text each time.
        EXPECT_EQ(oErrors.errors()[1].msg, "first\nsecond");

        // Growth while accumulating keeps the earlier text.
        const std::string osLong(700, 'q');
        QOXError(QE_Failure, QOXE_Generic, "%s", osLong.c_str());
        EXPECT_EQ(std::string(QOXGetLastErrorMsg()), "first\nsecond\n" + osLong);
    }
    {
        GlobalHandlerScope oQuiet(QOXQuietErrorHandler);
        QOXErrorReset();
        QOXError(QE_Failure, QOXE_Generic, "first");
        QOXError(QE_Failure, QOXE_Generic, "second");
        EXPECT_STREQ(QOXGetLastErrorMsg(), "second");
    }
    QOXSetThreadLocalConfigOption("QOX_ACCUM_ERROR_MSG", nullptr);
}

TEST(QOXErrorLastError, FailureIntoWarningNests)
{
    ErrorCollector oErrors;
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
    QOXTurnFailureIntoWarning(TRUE);
    QOXTurnFailureIntoWarning(TRUE);
    QOXError(QE_Failure, QOXE_Generic, "f1");
    EXPECT_EQ(QOXGetLastErrorType(), QE_Warning);
    QOXTurnFailureIntoWarning(FALSE);
    QOXError(QE_Failure, QOXE_Generic, "f2");
    EXPECT_EQ(QOXGetLastErrorType(), QE_Warning);
    QOXTurnFailureIntoWarning(FALSE);
    QOXError(QE_Failure, QOXE_Generic, "f3");
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
    ASSERT_EQ(oErrors.errors().size(), 3U);
    EXPECT_EQ(oErrors.errors()[0].type, QE_Warning);
    EXPECT_EQ(oErrors.errors()[2].type, QE_Failure);

    QOXTurnFailureIntoWarning(FALSE);  // one too many
    ASSERT_EQ(oErrors.errors().size(), 4U);
    EXPECT_EQ(oErrors.errors()[3].type, QE_Debug);
    EXPECT_EQ(oErrors.errors()[3].msg,
              "QOX: Wrong nesting of QOXTurnFailureIntoWarning(TRUE) / "
              "QOXTurnFailureIntoWarning(FALSE)");
    // The count stays negative: one TRUE does not yet turn failures.
    QOXTurnFailureIntoWarning(TRUE);
    QOXError(QE_Failure, QOXE_Generic, "f4");
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
    QOXTurnFailureIntoWarning(TRUE);
    QOXTurnFailureIntoWarning(FALSE);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
}

TEST(QOXErrorLastError, PasswordsAreMasked)
{
    struct Case
    {
        const char *pszIn;
        const char *pszOut;
    };
    const Case aoCases[] = {
        {"open user=a password=secret host=x", "open user=a password=XXXXXX host=x"},
        {"password=a password=b", "password=X password=b"},
        {"password=", "password="},
        {"password= x", "password= x"},
        {"no secret here", "no secret here"},
        {"Password=caps", "Password=caps"},
        {"url?password=abc\tdef", "url?password=XXXXXXX"},
    };
    for (const Case &c : aoCases)
    {
        SCOPED_TRACE(c.pszIn);
        ErrorCollector oErrors;
        QOXError(QE_Failure, QOXE_Generic, "%s", c.pszIn);
        EXPECT_STREQ(QOXGetLastErrorMsg(), c.pszOut);
        ASSERT_EQ(oErrors.errors().size(), 1U);
        EXPECT_EQ(oErrors.errors()[0].msg, c.pszOut);
    }

    ErrorCollector oErrors;
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
    QOXDebug("DB", "connect password=hunter2 now");
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
    ASSERT_EQ(oErrors.errors().size(), 1U);
    EXPECT_EQ(oErrors.errors()[0].msg, "DB: connect password=XXXXXXX now");
}

TEST(QOXErrorLastError, NullPointerChecksReportTheArgumentAndFunction)
{
    struct Local
    {
        static int Check(void *hHandle)
        {
            VALIDATE_POINTER1(hHandle, "QOXSomeFunction", -7);
            return 1;
        }
    };
    ErrorCollector oErrors;
    EXPECT_EQ(Local::Check(nullptr), -7);
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_NullObject);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Pointer 'hHandle' is NULL in 'QOXSomeFunction'.\n");
    int n = 0;
    EXPECT_EQ(Local::Check(&n), 1);
}

/* ---------------------------------------------------------------------- */
/*      Debug channel                                                     */
/* ---------------------------------------------------------------------- */

TEST(QOXErrorDebug, CategoryFilter)
{
    struct Case
    {
        const char *pszDebug;  // null: unset
        const char *pszCategory;
        bool bShown;
    };
    const Case aoCases[] = {
        {nullptr, "ANY", false},  {"ON", "ANY", true},     {"on", "ANY", true},
        {"", "ANY", true},        {"ABC", "ABC", true},    {"ABC", "abc", true},
        {"ABC", "B", true},       {"ABC,DEF", "DEF", true}, {"ABC,DEF", "C,D", true},
        {"ABC", "ABCD", false},   {"ABC", "X", false},     {"OFF", "ANY", false},
        {"OFF", "F", true},
    };
    for (const Case &c : aoCases)
    {
        SCOPED_TRACE(std::string(c.pszDebug ? c.pszDebug : "(unset)") + " / " +
                     c.pszCategory);
        // A thread-local null would fall through to the global value; pin
        // the global one too for the "unset" case.
        QOXConfigOptionSetter oGlobalUnset("QOX_DEBUG", c.pszDebug, false);
        QOXSetConfigOption("QOX_DEBUG", nullptr);
        ErrorCollector oErrors;
        QOXDebug(c.pszCategory, "value %d", 42);
        if (c.bShown)
        {
            ASSERT_EQ(oErrors.errors().size(), 1U);
            EXPECT_EQ(oErrors.errors()[0].type, QE_Debug);
            EXPECT_EQ(oErrors.errors()[0].no, QOXE_NoError);
            EXPECT_EQ(oErrors.errors()[0].msg, std::string(c.pszCategory) + ": value 42");
        }
        else
        {
            EXPECT_TRUE(oErrors.errors().empty());
        }
        // Debug messages never touch the last error.
        EXPECT_EQ(QOXGetLastErrorType(), QE_None);
    }
    ErrorCollector oErrors;
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
    QOXDebug(nullptr, "null category");
    QOXDebug("NULLFMT", nullptr);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
    ASSERT_EQ(oErrors.errors().size(), 2U);
    EXPECT_EQ(oErrors.errors()[0].msg, ": null category");
}

TEST(QOXErrorDebug, TimestampPrefix)
{
    ErrorCollector oErrors;
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
    QOXSetThreadLocalConfigOption("QOX_TIMESTAMP", "YES");
    QOXDebug("TS", "stamped");
    QOXSetThreadLocalConfigOption("QOX_TIMESTAMP", nullptr);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
    ASSERT_EQ(oErrors.errors().size(), 1U);
    const std::regex oRe(R"(^\[\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\]\.\d{4}, \d+\.\d{4}: TS: stamped$)");
    EXPECT_TRUE(std::regex_match(oErrors.errors()[0].msg, oRe)) << oErrors.errors()[0].msg;
}

TEST(QOXErrorDebug, LogErrorsCopiesErrorsToTheDebugChannel)
{
    ErrorCollector oErrors;
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
    QOXSetThreadLocalConfigOption("QOX_LOG_ERRORS", "YES");
    QOXError(QE_Failure, QOXE_Generic, "copied");
    QOXSetThreadLocalConfigOption("QOX_LOG_ERRORS", nullptr);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
    ASSERT_EQ(oErrors.errors().size(), 2U);
    EXPECT_EQ(oErrors.errors()[0].type, QE_Debug);
    EXPECT_EQ(oErrors.errors()[0].msg, "QOXError: copied");
    EXPECT_EQ(oErrors.errors()[1].type, QE_Failure);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "copied");
}

/* ---------------------------------------------------------------------- */
/*      Handler stacks and the global handler                             */
/* ---------------------------------------------------------------------- */

struct Recorder
{
    const char *pszName;
    std::vector<std::string> *paosLog;
};

void QOX_STDCALL RecordingHandler(QOXErr eErr, QOXErrorNum, const char *pszMsg)
{
    auto *psRec = static_cast<Recorder *>(QOXGetErrorHandlerUserData());
    psRec->paosLog->push_back(std::string(psRec->pszName) + ":" +
                              std::to_string(static_cast<int>(eErr)) + ":" + pszMsg);
}

TEST(QOXErrorHandlers, DebugGoesToTheNearestHandlerThatCatchesIt)
{
    std::vector<std::string> aosLog;
    Recorder sBottom{"bottom", &aosLog};
    Recorder sTop{"top", &aosLog};
    Recorder sGlobal{"global", &aosLog};
    GlobalHandlerScope oGlobal(RecordingHandler, &sGlobal);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");

    QOXPushErrorHandlerEx(RecordingHandler, &sBottom);
    QOXPushErrorHandlerEx(RecordingHandler, &sTop);
    QOXSetCurrentErrorHandlerCatchDebug(FALSE);
    QOXDebug("C", "d1");
    QOXError(QE_Warning, QOXE_Generic, "w1");
    QOXPopErrorHandler();
    QOXDebug("C", "d2");
    QOXSetCurrentErrorHandlerCatchDebug(FALSE);
    QOXDebug("C", "d3");  // no stacked handler catches it: global
    QOXPopErrorHandler();
    QOXPopErrorHandler();  // empty stack: left alone
    QOXError(QE_Failure, QOXE_Generic, "f1");

    EXPECT_EQ(aosLog, (std::vector<std::string>{"bottom:1:C: d1", "top:2:w1",
                                                "bottom:1:C: d2", "global:1:C: d3",
                                                "global:3:f1"}));

    // With the global catch-debug flag off, debug goes to the default
    // handler and its stream instead.
    aosLog.clear();
    QOXSetCurrentErrorHandlerCatchDebug(FALSE);
    EXPECT_FALSE(QOXIsDefaultErrorHandlerCatchingDebug());
    testing::internal::CaptureStderr();
    QOXDebug("C", "to stderr");
    const std::string osStderr = testing::internal::GetCapturedStderr();
    QOXSetCurrentErrorHandlerCatchDebug(TRUE);
    EXPECT_TRUE(aosLog.empty());
    EXPECT_NE(osStderr.find("C: to stderr\n"), std::string::npos);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
}

TEST(QOXErrorHandlers, UserDataOfTheRunningHandler)
{
    int nGlobal = 0, nA = 0, nB = 0;
    GlobalHandlerScope oGlobal(QOXQuietErrorHandler, &nGlobal);
    EXPECT_EQ(QOXGetErrorHandlerUserData(), &nGlobal);
    {
        QOXErrorHandlerScope oA(QOXQuietErrorHandler, &nA);
        EXPECT_EQ(QOXGetErrorHandlerUserData(), &nA);
        QOXErrorHandlerScope oB(QOXQuietErrorHandler, &nB);
        EXPECT_EQ(QOXGetErrorHandlerUserData(), &nB);
    }
    EXPECT_EQ(QOXGetErrorHandlerUserData(), &nGlobal);

    // Inside a handler: the data of that handler, not of the top one.
    static void *s_pSeen = nullptr;
    struct Local
    {
        static void QOX_STDCALL Handler(QOXErr, QOXErrorNum, const char *)
        {
            s_pSeen = QOXGetErrorHandlerUserData();
        }
    };
    {
        GlobalHandlerScope oG(Local::Handler, &nGlobal);
        QOXError(QE_Warning, QOXE_Generic, "x");
        EXPECT_EQ(s_pSeen, &nGlobal);
    }
    QOXErrorHandlerScope oA(Local::Handler, &nA);
    QOXError(QE_Warning, QOXE_Generic, "x");
    EXPECT_EQ(s_pSeen, &nA);
}

TEST(QOXErrorHandlers, SetErrorHandlerReturnsThePreviousOne)
{
    QOXErrorHandler pfnOld = QOXSetErrorHandler(QOXQuietErrorHandler);
    EXPECT_EQ(pfnOld, QOXDefaultErrorHandler);
    EXPECT_FALSE(QOXIsDefaultErrorHandlerCatchingDebug());
    EXPECT_EQ(QOXSetErrorHandler(nullptr), QOXQuietErrorHandler);
    // No global handler: the report is dropped but still recorded.
    QOXError(QE_Failure, QOXE_Generic, "dropped");
    EXPECT_STREQ(QOXGetLastErrorMsg(), "dropped");
    EXPECT_EQ(QOXSetErrorHandler(pfnOld), nullptr);
    EXPECT_TRUE(QOXIsDefaultErrorHandlerCatchingDebug());

    // Called with a handler on the stack: says it will not be used yet.
    ErrorCollector oErrors;
    EXPECT_FALSE(QOXIsDefaultErrorHandlerCatchingDebug());
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
    EXPECT_EQ(QOXSetErrorHandler(QOXDefaultErrorHandler), QOXDefaultErrorHandler);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
    ASSERT_EQ(oErrors.errors().size(), 1U);
    EXPECT_EQ(oErrors.errors()[0].msg,
              "QOX: QOXSetErrorHandler() called with an error handler on the "
              "local stack.  New error handler will not be used immediately.");
}

TEST(QOXErrorHandlers, QuietHandlerKeepsOnlyDebug)
{
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
    testing::internal::CaptureStderr();
    QOXError(QE_Failure, QOXE_Generic, "silenced failure");
    QOXDebug("QUIET", "debug passes");
    const std::string osStderr = testing::internal::GetCapturedStderr();
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
    EXPECT_EQ(osStderr.find("silenced failure"), std::string::npos);
    EXPECT_NE(osStderr.find("QUIET: debug passes\n"), std::string::npos);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "silenced failure");
}

/* ---------------------------------------------------------------------- */
/*      Fatal paths                                                       */
/* ---------------------------------------------------------------------- */

TEST(QOXErrorFatalDeathTest, FatalReportsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(QOXError(QE_Fatal, QOXE_Generic, "the end %d", 1),
                 "ERROR 1: the end 1");
    EXPECT_DEATH(QOXEmergencyError("no memory left"), "FATAL: no memory left");
    EXPECT_DEATH(_QOXAssert("n > 0", "somefile.cpp", 12),
                 "Assertion `n > 0' failed in file `somefile.cpp', line 12");
#ifndef QOX_TEST_UNDER_SANITIZER
    EXPECT_DEATH(QOXMalloc(static_cast<size_t>(1) << 62),
                 "QOXMalloc\\(\\): Out of memory allocating 4611686018427387904 bytes\\.");
    EXPECT_DEATH(QOXRealloc(nullptr, static_cast<size_t>(1) << 62),
                 "QOXRealloc\\(\\): Out of memory allocating 4611686018427387904 bytes\\.");
#endif
}

/* ---------------------------------------------------------------------- */
/*      Concurrency                                                       */
/* ---------------------------------------------------------------------- */

std::atomic<int> g_nGlobalReports{0};

void QOX_STDCALL CountingGlobalHandler(QOXErr, QOXErrorNum, const char *)
{
    ++g_nGlobalReports;
}

TEST(QOXErrorConcurrency, ThreadsPushHandlersAndSetOptionsConcurrently)
{
    constexpr int nThreads = 8;
    constexpr int nIterations = 200;
    GlobalHandlerScope oGlobal(CountingGlobalHandler);
    g_nGlobalReports = 0;
    std::atomic<int> nFailures{0};

    testing::internal::CaptureStderr();
    std::vector<std::thread> aoThreads;
    for (int iThread = 0; iThread < nThreads; ++iThread)
    {
        aoThreads.emplace_back(
            [iThread, &nFailures]
            {
                const std::string osKey = "QOX_TEST_THREAD_" + std::to_string(iThread);
                for (int i = 0; i < nIterations; ++i)
                {
                    const std::string osValue = std::to_string(i);
                    QOXSetThreadLocalConfigOption(osKey.c_str(), osValue.c_str());
                    Reports aoErrors;
                    QOXInstallErrorHandlerAccumulator(aoErrors);
                    {
                        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
                        QOXError(QE_Failure, QOXE_Generic, "t%d i%d", iThread, i);
                        QOXDebug("T", "debug %d", i);
                    }
                    QOXUninstallErrorHandlerAccumulator();
                    if (aoErrors.size() != 2 ||
                        aoErrors[0].msg != "t" + std::to_string(iThread) + " i" + osValue ||
                        strcmp(QOXGetConfigOption(osKey.c_str(), ""), osValue.c_str()) != 0)
                        ++nFailures;

                    // The standard handler from a thread's own stack.
                    if (i % 50 == 0)
                    {
                        QOXErrorHandlerScope oDefault(QOXDefaultErrorHandler);
                        QOXError(QE_Warning, QOXE_Generic, "to stderr %d", i);
                    }
                    // No handler pushed: the global one, under its mutex.
                    QOXError(QE_Warning, QOXE_Generic, "global");
                    QOXSetConfigOption(osKey.c_str(), osValue.c_str());
                }
                QOXSetConfigOption(osKey.c_str(), nullptr);
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    const std::string osStderr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(g_nGlobalReports.load(), nThreads * nIterations);
    EXPECT_NE(osStderr.find("Warning 1: to stderr 0\n"), std::string::npos);
}

}  // namespace
