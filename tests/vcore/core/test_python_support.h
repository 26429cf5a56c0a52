// Helpers of the tests of the embedded Python runtime and of Python
// plug-in drivers.
#ifndef TEST_PYTHON_SUPPORT_H_INCLUDED
#define TEST_PYTHON_SUPPORT_H_INCLUDED

#include "voxa_test_support.h"
#include "voxapython.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VOXA_TEST_UNDER_ASAN
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOXA_TEST_UNDER_ASAN
#endif
#endif

#ifdef VOXA_TEST_UNDER_ASAN
/* The Python runtime does not free all it allocated when it is stopped;
 * only what it allocated itself is left out of the leak report. Weak, as
 * every test file of the runtime includes it. */
extern "C" __attribute__((weak, used, visibility("default"))) const char *
__lsan_default_suppressions()
{
    return "leak:libpython3\n";
}
#endif

namespace voxatest
{

/* Starts Python once per test process; false when no runtime loads. */
inline bool PythonUsable()
{
    static const bool bUsable = []
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        const bool bRet = VOXAPythonStart();
        QOXPopErrorHandler();
        return bRet;
    }();
    return bUsable;
}

#define VOXA_SKIP_WITHOUT_PYTHON()                                            \
    do                                                                        \
    {                                                                         \
        if (!voxatest::PythonUsable())                                        \
            GTEST_SKIP() << "no Python runtime can be loaded";                \
    } while (false)

/* A versioned libpython3 of the system, found without loading it; empty
 * when there is none. */
inline std::string FindPythonLibraryOnDisk()
{
    for (const char *pszDir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib64",
                               "/usr/lib", "/usr/local/lib"})
    {
        std::error_code ec;
        std::vector<std::string> aosNames;
        for (const auto &oEntry :
             std::filesystem::directory_iterator(pszDir, ec))
        {
            const std::string osName = oEntry.path().filename();
            if (osName.rfind("libpython3.", 0) == 0 &&
                osName.find(".so.") != std::string::npos)
                aosNames.push_back(oEntry.path());
        }
        std::sort(aosNames.begin(), aosNames.end());
        if (!aosNames.empty())
            return aosNames.back();
    }
    return std::string();
}

/* Compiles and runs code as a module of that name; a new reference to the
 * module, or null with the Python error reported. The caller holds the
 * interpreter lock. */
inline VOXAPy::PyObject *RunPythonModule(const char *pszName,
                                         const char *pszCode)
{
    using namespace VOXAPy;
    PyObject *poCode = Py_CompileString(pszCode, pszName, Py_file_input);
    if (poCode == nullptr)
    {
        ReportPendingPythonError();
        return nullptr;
    }
    PyObject *poModule = PyImport_ExecCodeModule(pszName, poCode);
    Py_DecRef(poCode);
    if (poModule == nullptr)
        ReportPendingPythonError();
    return poModule;
}

}  // namespace voxatest

#endif /* TEST_PYTHON_SUPPORT_H_INCLUDED */
