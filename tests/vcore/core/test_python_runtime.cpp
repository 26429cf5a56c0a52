// The embedded Python runtime: finding and binding the runtime library,
// starting and stopping the interpreter, the lock holder and the reporting
// of Python exceptions.
//
// Binding is permanent for a process, so the cases about where the runtime
// comes from run in a fresh process each (a death test in "threadsafe"
// style re-runs the test from the start in a new process).
#include "test_python_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{

using voxatest::Contains;
using voxatest::ErrorCollector;
using namespace VOXAPy;

/* Runs fn in a new process; fn returns an empty text on success, else what
 * went wrong (printed by the child). */
#define EXPECT_IN_FRESH_PROCESS(...)                                         \
    do                                                                        \
    {                                                                         \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                       \
        EXPECT_EXIT(                                                          \
            {                                                                 \
                const std::string osFailure = (__VA_ARGS__)();                    \
                if (!osFailure.empty())                                       \
                {                                                             \
                    std::fputs((osFailure + "\n").c_str(), stderr);         \
                    fflush(stderr);                                           \
                    _exit(1);                                                 \
                }                                                             \
                _exit(0);                                                     \
            },                                                                \
            ::testing::ExitedWithCode(0), "");                                \
    } while (false)

std::string Join(const std::vector<std::string> &aos)
{
    std::string osRet;
    for (const auto &os : aos)
        osRet += "[" + os + "]";
    return osRet;
}

bool HasPrefix(const std::vector<std::string> &aos, const std::string &osPrefix)
{
    for (const auto &os : aos)
        if (os.compare(0, osPrefix.size(), osPrefix) == 0)
            return true;
    return false;
}

/* ---------------------------------------------------------------------- */
/*      Where the runtime comes from (fresh processes)                    */
/* ---------------------------------------------------------------------- */

TEST(PythonRuntimeLoading, PythonSONamingAMissingFileIsNotSearchedFurther)
{
    EXPECT_IN_FRESH_PROCESS(
        []() -> std::string
        {
            QOXConfigOptionSetter oSO("PYTHONSO", "/nonexistent/libpython9.so",
                                      false);
            QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
            ErrorCollector oErrors;
            if (VOXAPythonStart())
                return "started";
            // A failed binding is tried again, with its message again.
            if (VOXAPythonStart())
                return "started on the second attempt";
            const auto aosFailures = oErrors.Messages(QE_Failure);
            if (aosFailures !=
                std::vector<std::string>(2, "Cannot load /nonexistent/libpython9.so"))
                return "failures: " + Join(aosFailures);
            const auto aosDebug = oErrors.Debug();
            if (HasPrefix(aosDebug, "Found ") || HasPrefix(aosDebug, "Trying "))
                return "searched further: " + Join(aosDebug);
            return "";
        });
}

TEST(PythonRuntimeLoading, PythonSONamingALibraryWithoutPython)
{
    EXPECT_IN_FRESH_PROCESS(
        []() -> std::string
        {
            QOXConfigOptionSetter oSO("PYTHONSO", "libc.so.6", false);
            ErrorCollector oErrors;
            if (VOXAPythonStart())
                return "started";
            const auto aosFailures = oErrors.Messages(QE_Failure);
            if (aosFailures !=
                std::vector<std::string>{
                    "Cannot find Py_SetProgramName symbol in libc.so.6"})
                return "failures: " + Join(aosFailures);
            return "";
        });
}

TEST(PythonRuntimeLoading, HostThatAlreadyEmbedsPython)
{
    const std::string osLib = voxatest::FindPythonLibraryOnDisk();
    if (osLib.empty())
        GTEST_SKIP() << "no libpython3 on this machine";

    EXPECT_IN_FRESH_PROCESS(
        [&osLib]() -> std::string
        {
            // The host program: loads and starts Python itself.
            void *hLib = dlopen(osLib.c_str(), RTLD_NOW | RTLD_GLOBAL);
            if (hLib == nullptr)
                return std::string("cannot load ") + osLib;
            auto pfnInit = reinterpret_cast<void (*)(int)>(
                dlsym(hLib, "Py_InitializeEx"));
            auto pfnIsInit =
                reinterpret_cast<int (*)()>(dlsym(hLib, "Py_IsInitialized"));
            pfnInit(0);

            QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
            ErrorCollector oErrors;
            if (!VOXAPythonStart())
                return "not started: " + Join(oErrors.Messages(QE_Failure));
            const auto aosDebug = oErrors.Debug();
            if (!Contains(aosDebug, "Current process has python symbols loaded"))
                return "not found among the modules: " + Join(aosDebug);
            if (Contains(aosDebug, "Before Py_Initialize()"))
                return "started a second time";
            VOXAPythonStop();
            if (!pfnIsInit())
                return "the host's interpreter was stopped";
            return "";
        });
}

TEST(PythonRuntimeLoading, RuntimeBesideAnExecutableOfThePath)
{
    const std::string osLib = voxatest::FindPythonLibraryOnDisk();
    if (osLib.empty())
        GTEST_SKIP() << "no libpython3 on this machine";

    char szTemplate[] = "/tmp/voxa_pypath_XXXXXX";
    const std::filesystem::path oDir = mkdtemp(szTemplate);
    const std::string osLibName = std::filesystem::path(osLib).filename();
    std::ofstream(oDir / "python") << "#!/bin/sh\n";
    // The forwarder to the stable interface would not bind: never taken.
    std::ofstream(oDir / "libpython3.so") << "not a library";
    std::filesystem::create_symlink(osLib, oDir / osLibName);

    EXPECT_IN_FRESH_PROCESS(
        [&oDir, &osLibName]() -> std::string
        {
            setenv("PATH", oDir.c_str(), 1);
            QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
            ErrorCollector oErrors;
            const bool bStarted = VOXAPythonStart();
            // This process made a directory of its own when it ran the test.
            std::error_code ec;
            std::filesystem::remove_all(oDir, ec);
            if (!bStarted)
                return "not started: " + Join(oErrors.Messages(QE_Failure));
            VOXAPythonStop();
            const auto aosDebug = oErrors.Debug();
            const std::string osDir = oDir.string();
            for (const std::string &osExpected :
                 {"Found " + osDir + "/python",
                  osDir + "/" + osLibName + " loaded",
                  std::string("Before Py_Initialize()"),
                  std::string("Py_Initialize()")})
            {
                if (!Contains(aosDebug, osExpected))
                    return "missing [" + osExpected + "] in " + Join(aosDebug);
            }
            if (HasPrefix(aosDebug, "Trying "))
                return "fell back to the list of names: " + Join(aosDebug);
            if (!HasPrefix(aosDebug, "Py_Finalize() = "))
                return "not stopped: " + Join(aosDebug);
            if (VOXAPy::Py_IsInitialized())
                return "still running after the stop";
            return "";
        });

    std::error_code ec;
    std::filesystem::remove_all(oDir, ec);
}

/* ---------------------------------------------------------------------- */
/*      The running interpreter                                           */
/* ---------------------------------------------------------------------- */

TEST(PythonRuntime, ExceptionsBecomeLibraryErrors)
{
    VOXA_SKIP_WITHOUT_PYTHON();
    GIL_Holder oHolder(false);
    EXPECT_FALSE(ReportPendingPythonError());

    PyObject *poModule = voxatest::RunPythonModule(
        "voxa_test_exceptions", "def fail():\n"
                                "    raise ValueError('boom')\n");
    ASSERT_NE(poModule, nullptr);
    PyObject *poFail = PyObject_GetAttrString(poModule, "fail");
    PyObject *poArgs = PyTuple_New(0);
    EXPECT_EQ(PyObject_Call(poFail, poArgs, nullptr), nullptr);
    Py_DecRef(poArgs);
    Py_DecRef(poFail);
    Py_DecRef(poModule);

    {
        // With a traceback: the full report, in the library's error.
        ErrorCollector oErrors;
        EXPECT_TRUE(ReportPendingPythonError());
        const auto aosFailures = oErrors.Messages(QE_Failure);
        ASSERT_EQ(aosFailures.size(), 1U);
        EXPECT_EQ(aosFailures[0].rfind("Traceback (most recent call last):", 0),
                  0U)
            << aosFailures[0];
        EXPECT_NE(aosFailures[0].find("in fail"), std::string::npos);
        EXPECT_NE(aosFailures[0].find("ValueError: boom\n"), std::string::npos);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, aosFailures[0]));
        // Reporting took the exception.
        EXPECT_FALSE(ReportPendingPythonError());
    }

    // Raised by the runtime's C code, without traceback: type and message.
    PyObject *poText = PyUnicode_FromString("abc");
    EXPECT_EQ(PyLong_AsLong(poText), -1);
    EXPECT_EQ(FormatPythonException(),
              "TypeError: 'str' object cannot be interpreted as an integer\n");
    EXPECT_EQ(PyErr_Occurred(), nullptr);

    // Text of objects.
    PyObject *poUTF8 = PyUnicode_FromString("h\xc3\xa9llo");
    EXPECT_EQ(PythonObjectToText(poUTF8), "h\xc3\xa9llo");
    Py_DecRef(poUTF8);
    PyObject *poNumber = PyLong_FromLong(12);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(PythonObjectToText(poNumber, true), "");
        EXPECT_EQ(oErrors.Count(QE_Failure), 1U);
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(PythonObjectToText(poNumber, false), "");
        EXPECT_EQ(oErrors.Count(QE_Failure), 0U);
        EXPECT_NE(PyErr_Occurred(), nullptr);
        PyErr_Clear();
    }
    Py_DecRef(poNumber);
    Py_DecRef(poText);
}

TEST(PythonRuntime, StartingAgainKeepsTheRunningInterpreter)
{
    VOXA_SKIP_WITHOUT_PYTHON();
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;
    EXPECT_TRUE(VOXAPythonStart());
    EXPECT_TRUE(oErrors.Debug().empty()) << Join(oErrors.Debug());
    EXPECT_TRUE(Py_IsInitialized());
}

/* Two threads that each run Python code which releases the interpreter
 * lock while it sleeps; returns how many ran Python at the same time. */
int MaxConcurrentPythonUsers(bool bExclusive)
{
    PyObject *poSleep = nullptr;
    {
        GIL_Holder oHolder(false);
        PyObject *poModule = voxatest::RunPythonModule(
            "voxa_test_sleep", "import time\n"
                               "def nap():\n"
                               "    time.sleep(0.2)\n");
        if (poModule == nullptr)
            return -1;
        poSleep = PyObject_GetAttrString(poModule, "nap");
        Py_DecRef(poModule);
    }

    std::atomic<int> nInside{0};
    std::atomic<int> nMax{0};
    std::mutex oMutex;
    std::condition_variable oCV;
    int nReady = 0;
    auto Worker = [&]()
    {
        {
            std::unique_lock<std::mutex> oLock(oMutex);
            ++nReady;
            oCV.notify_all();
            oCV.wait(oLock, [&] { return nReady == 2; });
        }
        GIL_Holder oHolder(bExclusive);
        const int nNow = ++nInside;
        int nPrev = nMax.load();
        while (nNow > nPrev && !nMax.compare_exchange_weak(nPrev, nNow))
        {
        }
        PyObject *poArgs = PyTuple_New(0);
        PyObject *poRet = PyObject_Call(poSleep, poArgs, nullptr);
        Py_DecRef(poArgs);
        if (poRet)
            Py_DecRef(poRet);
        --nInside;
    };
    std::thread oThread1(Worker);
    std::thread oThread2(Worker);
    oThread1.join();
    oThread2.join();

    GIL_Holder oHolder(false);
    Py_DecRef(poSleep);
    return nMax.load();
}

TEST(PythonRuntime, LockHolders)
{
    VOXA_SKIP_WITHOUT_PYTHON();

    {
        // Nested on one thread: exclusive outside, shared inside.
        GIL_Holder oOuter(true);
        {
            GIL_Holder oInner(false);
            PyObject *poValue = PyLong_FromLong(42);
            EXPECT_EQ(PyLong_AsLong(poValue), 42);
            Py_DecRef(poValue);
        }
        PyObject *poValue = PyFloat_FromDouble(1.5);
        EXPECT_EQ(PyFloat_AsDouble(poValue), 1.5);
        Py_DecRef(poValue);
    }

    // Exclusive holders run one after the other even while Python lets
    // the interpreter lock go; shared ones interleave.
    EXPECT_EQ(MaxConcurrentPythonUsers(true), 1);
    EXPECT_EQ(MaxConcurrentPythonUsers(false), 2);
}

}  // namespace
