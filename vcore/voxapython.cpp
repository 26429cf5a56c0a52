/*
 * voxapython.cpp: finding, binding and starting the embedded Python runtime,
 * the interpreter lock holder and the reporting of Python exceptions.
 *
 * The runtime library, once loaded, stays loaded for the life of the
 * process and its entry points stay bound: objects made by Python may
 * outlive any one user of it.
 */
#include "voxapython.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

namespace VOXAPy
{

const char *(*Py_GetVersion)(void) = nullptr;
void (*Py_SetProgramName)(const wchar_t *) = nullptr;
void (*Py_SetPythonHome)(const wchar_t *) = nullptr;
int (*PyBuffer_FillInfo)(Py_buffer *, PyObject *, void *, Py_ssize_t, int,
                         int) = nullptr;
PyObject *(*PyMemoryView_FromBuffer)(Py_buffer *) = nullptr;
PyObject *(*PyObject_Type)(PyObject *) = nullptr;
int (*PyObject_IsInstance)(PyObject *, PyObject *) = nullptr;
PyObject *(*PyTuple_New)(Py_ssize_t) = nullptr;
PyObject *(*PyBool_FromLong)(long) = nullptr;
PyObject *(*PyLong_FromLong)(long) = nullptr;
long (*PyLong_AsLong)(PyObject *) = nullptr;
PyObject *(*PyLong_FromLongLong)(long long) = nullptr;
long long (*PyLong_AsLongLong)(PyObject *) = nullptr;
Py_ssize_t (*PyBytes_Size)(PyObject *) = nullptr;
char *(*PyBytes_AsString)(PyObject *) = nullptr;
PyObject *(*PyBytes_FromStringAndSize)(const char *, Py_ssize_t) = nullptr;
PyObject *(*PyModule_Create2)(PyModuleDef *, int) = nullptr;
PyObject *(*PyUnicode_FromString)(const char *) = nullptr;
PyObject *(*PyUnicode_AsUTF8String)(PyObject *) = nullptr;
PyObject *(*PyFloat_FromDouble)(double) = nullptr;
double (*PyFloat_AsDouble)(PyObject *) = nullptr;
PyObject *(*PyObject_Call)(PyObject *, PyObject *, PyObject *) = nullptr;
PyObject *(*PyObject_GetIter)(PyObject *) = nullptr;
PyObject *(*PyIter_Next)(PyObject *) = nullptr;
void (*Py_IncRef)(PyObject *) = nullptr;
void (*Py_DecRef)(PyObject *) = nullptr;
PyObject *(*PyErr_Occurred)(void) = nullptr;
void (*PyErr_Print)(void) = nullptr;
int (*Py_IsInitialized)(void) = nullptr;
void (*Py_InitializeEx)(int) = nullptr;
void (*PyEval_InitThreads)(void) = nullptr;
PyThreadState *(*PyEval_SaveThread)(void) = nullptr;
void (*PyEval_RestoreThread)(PyThreadState *) = nullptr;
void (*Py_Finalize)(void) = nullptr;
PyObject *(*Py_CompileString)(const char *, const char *, int) = nullptr;
PyObject *(*PyImport_ExecCodeModule)(const char *, PyObject *) = nullptr;
int (*PyObject_HasAttrString)(PyObject *, const char *) = nullptr;
PyObject *(*PyObject_GetAttrString)(PyObject *, const char *) = nullptr;
int (*PyObject_SetAttrString)(PyObject *, const char *, PyObject *) = nullptr;
int (*PyTuple_SetItem)(PyObject *, Py_ssize_t, PyObject *) = nullptr;
int (*PyObject_Print)(PyObject *, FILE *, int) = nullptr;
PyObject *(*PyImport_ImportModule)(const char *) = nullptr;
int (*PyCallable_Check)(PyObject *) = nullptr;
PyObject *(*PyDict_New)(void) = nullptr;
int (*PyDict_SetItemString)(PyObject *, const char *, PyObject *) = nullptr;
int (*PyDict_Next)(PyObject *, Py_ssize_t *, PyObject **,
                   PyObject **) = nullptr;
PyObject *(*PyDict_GetItemString)(PyObject *, const char *) = nullptr;
PyObject *(*PyList_New)(Py_ssize_t) = nullptr;
int (*PyList_SetItem)(PyObject *, Py_ssize_t, PyObject *) = nullptr;
int (*PySequence_Check)(PyObject *) = nullptr;
Py_ssize_t (*PySequence_Size)(PyObject *) = nullptr;
PyObject *(*PySequence_GetItem)(PyObject *, Py_ssize_t) = nullptr;
int (*PyArg_ParseTuple)(PyObject *, const char *, ...) = nullptr;
int (*PyGILState_Ensure)(void) = nullptr;
void (*PyGILState_Release)(int) = nullptr;
void (*PyErr_Fetch)(PyObject **, PyObject **, PyObject **) = nullptr;
void (*PyErr_Clear)(void) = nullptr;

}  // namespace VOXAPy

using namespace VOXAPy;

namespace
{

/* Serialises binding and starting; also taken by exclusive lock holders.
 * Not recursive. */
std::mutex g_oPythonMutex;

bool g_bBound = false;
bool g_bInitializedHere = false;
PyThreadState *g_poMainThreadState = nullptr;

/* The runtime keeps the pointer it is given as home directory. */
constexpr size_t HOME_BUFFER_SIZE = 8192;
wchar_t g_wszPythonHome[HOME_BUFFER_SIZE];

/* Older runtimes only export the form with compiler flags. */
PyObject *(*g_pfnCompileStringExFlags)(const char *, const char *, int,
                                       void *, int) = nullptr;

PyObject *CompileStringThroughExFlags(const char *pszStr,
                                      const char *pszFilename, int nStart)
{
    return g_pfnCompileStringExFlags(pszStr, pszFilename, nStart, nullptr,
                                     -1);
}

void *LoadLibraryQuiet(const char *pszPath)
{
    // Extension modules of the runtime resolve its symbols globally.
    return dlopen(pszPath, RTLD_NOW | RTLD_GLOBAL);
}

bool Exists(const std::string &osPath)
{
    VUQStatBufL sStat;
    return VUQStatExL(osPath.c_str(), &sStat, VUQ_STAT_EXISTS_FLAG) == 0;
}

/* Shared-library names of this platform, versioned or not. */
bool IsSharedLibraryName(const char *pszName)
{
    return EQUAL(QOXGetExtension(pszName), "so") ||
           strstr(pszName, ".so.") != nullptr;
}

/* "libpython3.so" is the forwarder to the stable interface, which lacks
 * most of what is bound here. */
bool IsStableABIForwarder(const char *pszName)
{
    return EQUAL(pszName, "libpython3.so");
}

int CollectModuleName(struct dl_phdr_info *psInfo, size_t, void *pData)
{
    auto paosNames = static_cast<std::vector<std::string> *>(pData);
    paosNames->push_back(psInfo->dlpi_name ? psInfo->dlpi_name : "");
    return 0;
}

/* The first module already loaded in the process that exports
 * Py_SetProgramName, or null. */
void *FindLoadedRuntime()
{
    std::vector<std::string> aosNames;
    dl_iterate_phdr(CollectModuleName, &aosNames);
    for (const auto &osName : aosNames)
    {
        void *hModule =
            osName.empty() ? dlopen(nullptr, RTLD_LAZY)
                           : dlopen(osName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (hModule == nullptr)
            continue;
        if (dlsym(hModule, "Py_SetProgramName") != nullptr)
        {
            QOXDebug("VOXA", "Current process has python symbols loaded");
            return hModule;
        }
        dlclose(hModule);
    }
    return nullptr;
}

/* The first entry of a directory that looks like a runtime library. */
std::string FindRuntimeInDirectory(const std::string &osDir,
                                   bool bAcceptPythonPrefix)
{
    QOXStringList aosFiles(VUQReadDir(osDir.c_str()), TRUE);
    for (int i = 0; i < aosFiles.size(); ++i)
    {
        const char *pszName = aosFiles[i];
        const bool bPrefix =
            STARTS_WITH_CI(pszName, "libpython3.") ||
            (bAcceptPythonPrefix ? STARTS_WITH_CI(pszName, "python")
                                 : STARTS_WITH_CI(pszName, "libpython"));
        if (bPrefix && !IsStableABIForwarder(pszName) &&
            IsSharedLibraryName(pszName))
        {
            return QOXFormFilename(osDir.c_str(), pszName, nullptr);
        }
    }
    return std::string();
}

/* Searches the program path for a Python executable with a runtime
 * library beside it (or in the library directory of its installation).
 * Returns the loaded library, or null; osExecutable receives the
 * executable when the library sat beside it. */
void *FindRuntimeAlongPath(std::string &osExecutable)
{
    const char *pszPath = getenv("PATH");
    if (pszPath == nullptr)
        return nullptr;
    const QOXStringList aosDirs(QSLTokenizeString2(pszPath, ":", 0), TRUE);

    std::string osLibrary;
    for (const char *pszExe : {"python", "python3"})
    {
        for (int i = 0; i < aosDirs.size(); ++i)
        {
            const std::string osDir(aosDirs[i]);
            const std::string osExe =
                QOXFormFilename(osDir.c_str(), pszExe, nullptr);
            if (!Exists(osExe))
                continue;
            QOXDebug("VOXA", "Found %s", osExe.c_str());
            osLibrary = FindRuntimeInDirectory(osDir, true);
            if (!osLibrary.empty())
            {
                osExecutable = osExe;
            }
            else
            {
                const std::string osLibDir = QOXFormFilename(
                    QOXGetPath(osDir.c_str()), "lib", nullptr);
                osLibrary = FindRuntimeInDirectory(osLibDir, false);
            }
            break;
        }
        if (!osLibrary.empty())
            break;
    }
    if (osLibrary.empty())
        return nullptr;

    void *hLib = LoadLibraryQuiet(osLibrary.c_str());
    if (hLib == nullptr)
    {
        osExecutable.clear();
        return nullptr;
    }
    QOXDebug("VOXA", "%s loaded", osLibrary.c_str());
    return hLib;
}

/* The fixed list of runtime names, tried last. */
void *FindRuntimeByName()
{
    static const char *const apszNames[] = {
        "libpython3.6m.so.1.0", "libpython3.7m.so.1.0",
        "libpython3.8.so.1.0",  "libpython3.9.so.1.0",
        "libpython3.10.so.1.0", "libpython3.11.so.1.0",
        "libpython3.12.so.1.0", "libpython3.5m.so.1.0",
        "libpython3.4m.so.1.0", "libpython3.3m.so.1.0",
        "libpython3.2mu.so.1.0"};
    for (const char *pszName : apszNames)
    {
        QOXDebug("VOXA", "Trying %s", pszName);
        void *hLib = LoadLibraryQuiet(pszName);
        if (hLib != nullptr)
        {
            QOXDebug("VOXA", "... success");
            return hLib;
        }
    }
    return nullptr;
}

template <class F> bool BindSymbol(void *hLib, F &pfn, const char *pszName)
{
    void *p = dlsym(hLib, pszName);
    if (p == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot find %s", pszName);
        return false;
    }
    pfn = reinterpret_cast<F>(p);
    return true;
}

/* Binds the first of the names that the library exports; the failure
 * names the last one. */
template <class F>
bool BindSymbolWithFallbacks(void *hLib, F &pfn,
                             std::initializer_list<const char *> apszNames)
{
    const char *pszLast = nullptr;
    for (const char *pszName : apszNames)
    {
        pszLast = pszName;
        if (void *p = dlsym(hLib, pszName))
        {
            pfn = reinterpret_cast<F>(p);
            return true;
        }
    }
    QOXError(QE_Failure, QOXE_Generic, "Cannot find %s", pszLast);
    return false;
}

/* The installation directory of the executable found along the path, when
 * it holds the standard library; empty otherwise. */
std::string GuessPythonHome(const std::string &osExecutable,
                            const char *pszVersion)
{
    std::string osHome = QOXGetPath(osExecutable.c_str());
    if (Exists(QOXFormFilename(osHome.c_str(), "lib/encodings", nullptr)))
        return osHome;

    const QOXStringList aosPieces(QSLTokenizeString2(pszVersion, ".", 0),
                                  TRUE);
    if (aosPieces.size() < 3)
        return std::string();
    osHome = QOXGetPath(osHome.c_str());
    const std::string osEncodings =
        QOXSPrintf("lib/python%s.%s/encodings", aosPieces[0], aosPieces[1]);
    if (!Exists(QOXFormFilename(osHome.c_str(), osEncodings.c_str(), nullptr)))
        return std::string();
    return osHome;
}

void SetPythonHome(const std::string &osHome)
{
    wchar_t *pwszHome =
        QOXRecodeToWChar(osHome.c_str(), QOX_ENC_UTF8, QOX_ENC_UCS4);
    if (pwszHome == nullptr)
        return;
    const size_t nLen = wcslen(pwszHome);
    if (nLen + 1 <= HOME_BUFFER_SIZE)
    {
        memcpy(g_wszPythonHome, pwszHome, (nLen + 1) * sizeof(wchar_t));
        QOXDebug("VOXA", "Call Py_SetPythonHome(%s)", osHome.c_str());
        VOXAPy::Py_SetPythonHome(g_wszPythonHome);
    }
    VUQFree(pwszHome);
}

/* Finds the runtime and binds its entry points; the caller holds the
 * Python runtime mutex. */
bool LoadPythonAPI()
{
    if (g_bBound)
        return true;

    std::string osExecutable;
    void *hLib = FindLoadedRuntime();
    if (hLib == nullptr)
    {
        const char *pszPythonSO = QOXGetConfigOption("PYTHONSO", nullptr);
        if (pszPythonSO != nullptr)
        {
            hLib = LoadLibraryQuiet(pszPythonSO);
            if (hLib == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic, "Cannot load %s",
                         pszPythonSO);
                return false;
            }
            if (dlsym(hLib, "Py_SetProgramName") == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Cannot find Py_SetProgramName symbol in %s",
                         pszPythonSO);
                return false;
            }
        }
    }
    if (hLib == nullptr)
        hLib = FindRuntimeAlongPath(osExecutable);
    if (hLib == nullptr)
        hLib = FindRuntimeByName();
    if (hLib == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot find python/libpython. You can set the PYTHONSO "
                 "configuration option to point to the a python "
                 ".so/.dll/.dylib");
        return false;
    }

    if (!BindSymbol(hLib, VOXAPy::Py_GetVersion, "Py_GetVersion"))
        return false;
    QOXString osVersion(VOXAPy::Py_GetVersion());
    osVersion.replaceAll("\r\n", " ");
    osVersion.replaceAll('\n', ' ');
    QOXDebug("VOXA", "Python version used: %s", osVersion.c_str());

    if (!BindSymbol(hLib, VOXAPy::Py_SetProgramName, "Py_SetProgramName") ||
        !BindSymbol(hLib, VOXAPy::Py_SetPythonHome, "Py_SetPythonHome"))
        return false;

    if (!osExecutable.empty() && getenv("PYTHONHOME") == nullptr)
    {
        const std::string osHome =
            GuessPythonHome(osExecutable, VOXAPy::Py_GetVersion());
        if (!osHome.empty())
            SetPythonHome(osHome);
    }

#define VOXA_BIND(x)                                                          \
    if (!BindSymbol(hLib, VOXAPy::x, #x))                                     \
    return false

    VOXA_BIND(PyBuffer_FillInfo);
    VOXA_BIND(PyMemoryView_FromBuffer);
    VOXA_BIND(PyObject_Type);
    VOXA_BIND(PyObject_IsInstance);
    VOXA_BIND(PyTuple_New);
    VOXA_BIND(PyBool_FromLong);
    VOXA_BIND(PyLong_FromLong);
    VOXA_BIND(PyLong_AsLong);
    VOXA_BIND(PyLong_FromLongLong);
    VOXA_BIND(PyLong_AsLongLong);
    VOXA_BIND(PyBytes_Size);
    VOXA_BIND(PyBytes_AsString);
    VOXA_BIND(PyBytes_FromStringAndSize);
    VOXA_BIND(PyModule_Create2);
    if (!BindSymbolWithFallbacks(hLib, VOXAPy::PyUnicode_FromString,
                                 {"PyUnicode_FromString",
                                  "PyUnicodeUCS2_FromString",
                                  "PyUnicodeUCS4_FromString"}))
        return false;
    if (!BindSymbolWithFallbacks(hLib, VOXAPy::PyUnicode_AsUTF8String,
                                 {"PyUnicode_AsUTF8String",
                                  "PyUnicodeUCS2_AsUTF8String",
                                  "PyUnicodeUCS4_AsUTF8String"}))
        return false;
    VOXA_BIND(PyFloat_FromDouble);
    VOXA_BIND(PyFloat_AsDouble);
    VOXA_BIND(PyObject_Call);
    VOXA_BIND(PyObject_GetIter);
    VOXA_BIND(PyIter_Next);
    VOXA_BIND(Py_IncRef);
    VOXA_BIND(Py_DecRef);
    VOXA_BIND(PyErr_Occurred);
    VOXA_BIND(PyErr_Print);
    VOXA_BIND(Py_IsInitialized);
    VOXA_BIND(Py_InitializeEx);
    VOXA_BIND(PyEval_InitThreads);
    VOXA_BIND(PyEval_SaveThread);
    VOXA_BIND(PyEval_RestoreThread);
    VOXA_BIND(Py_Finalize);
    if (void *p = dlsym(hLib, "Py_CompileString"))
    {
        VOXAPy::Py_CompileString =
            reinterpret_cast<decltype(VOXAPy::Py_CompileString)>(p);
    }
    else
    {
        if (!BindSymbol(hLib, g_pfnCompileStringExFlags,
                        "Py_CompileStringExFlags"))
            return false;
        VOXAPy::Py_CompileString = CompileStringThroughExFlags;
    }
    VOXA_BIND(PyImport_ExecCodeModule);
    VOXA_BIND(PyObject_HasAttrString);
    VOXA_BIND(PyObject_GetAttrString);
    VOXA_BIND(PyObject_SetAttrString);
    VOXA_BIND(PyTuple_SetItem);
    VOXA_BIND(PyObject_Print);
    VOXA_BIND(PyImport_ImportModule);
    VOXA_BIND(PyCallable_Check);
    VOXA_BIND(PyDict_New);
    VOXA_BIND(PyDict_SetItemString);
    VOXA_BIND(PyDict_Next);
    VOXA_BIND(PyDict_GetItemString);
    VOXA_BIND(PyList_New);
    VOXA_BIND(PyList_SetItem);
    VOXA_BIND(PySequence_Check);
    VOXA_BIND(PySequence_Size);
    VOXA_BIND(PySequence_GetItem);
    VOXA_BIND(PyArg_ParseTuple);
    VOXA_BIND(PyGILState_Ensure);
    VOXA_BIND(PyGILState_Release);
    VOXA_BIND(PyErr_Fetch);
    VOXA_BIND(PyErr_Clear);

#undef VOXA_BIND

    g_bBound = true;
    return true;
}

/* Formats an exception with Python's own traceback module. An exception
 * raised from C may arrive with its value not yet made an instance of its
 * type (a message, an argument tuple or nothing): it is made one first, so
 * that the text names the exception's type. */
constexpr const char *FORMAT_EXCEPTION_MODULE =
    "import traceback\n"
    "\n"
    "def _VOXANormalizeException(etype, value):\n"
    "    if isinstance(value, BaseException):\n"
    "        return value\n"
    "    if value is None:\n"
    "        return etype()\n"
    "    if isinstance(value, tuple):\n"
    "        return etype(*value)\n"
    "    return etype(value)\n"
    "\n"
    "def VOXAFormatException2(etype, value=None):\n"
    "    try:\n"
    "        return ''.join(traceback.format_exception_only(\n"
    "            etype, _VOXANormalizeException(etype, value)))\n"
    "    except:\n"
    "        return (str(etype) + ', ' + str(value))\n"
    "\n"
    "def VOXAFormatException3(etype, value, tb):\n"
    "    try:\n"
    "        return ''.join(traceback.format_exception(\n"
    "            etype, _VOXANormalizeException(etype, value), tb))\n"
    "    except:\n"
    "        return (str(etype) + ', ' + str(value))\n";

/* Releases a reference on scope exit. */
struct PyRef
{
    PyObject *p = nullptr;
    explicit PyRef(PyObject *pIn) : p(pIn)
    {
    }
    ~PyRef()
    {
        if (p)
            Py_DecRef(p);
    }
    PyRef(const PyRef &) = delete;
    PyRef &operator=(const PyRef &) = delete;
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Start and stop                                                      */
/* ------------------------------------------------------------------------ */

bool VOXAPythonStart()
{
    std::lock_guard<std::mutex> oLock(g_oPythonMutex);
    if (!LoadPythonAPI())
        return false;

    if (!VOXAPy::Py_IsInitialized())
    {
        g_bInitializedHere = true;
        QOXDebug("VOXA", "Before Py_Initialize()");
        // No signal handlers: the host program keeps its own.
        VOXAPy::Py_InitializeEx(0);
        QOXDebug("VOXA", "Py_Initialize()");
        VOXAPy::PyEval_InitThreads();
        // Lets any thread take the interpreter lock through a holder.
        g_poMainThreadState = VOXAPy::PyEval_SaveThread();
    }
    return true;
}

void VOXAPythonStop()
{
    std::lock_guard<std::mutex> oLock(g_oPythonMutex);
    if (!g_bInitializedHere)
        return;
    QOXDebug("VOXA", "Py_Finalize() = %p",
             reinterpret_cast<void *>(VOXAPy::Py_Finalize));
    VOXAPy::PyEval_RestoreThread(g_poMainThreadState);
    VOXAPy::Py_Finalize();
    g_bInitializedHere = false;
    g_poMainThreadState = nullptr;
}

namespace VOXAPy
{

/* ------------------------------------------------------------------------ */
/*      Lock holder                                                         */
/* ------------------------------------------------------------------------ */

GIL_Holder::GIL_Holder(bool bExclusiveLock) : m_bExclusiveLock(bExclusiveLock)
{
    if (m_bExclusiveLock)
        g_oPythonMutex.lock();
    m_eState = PyGILState_Ensure();
}

GIL_Holder::~GIL_Holder()
{
    PyGILState_Release(m_eState);
    if (m_bExclusiveLock)
        g_oPythonMutex.unlock();
}

/* ------------------------------------------------------------------------ */
/*      Exceptions and text                                                 */
/* ------------------------------------------------------------------------ */

std::string FormatPythonException()
{
    PyObject *poType = nullptr;
    PyObject *poValue = nullptr;
    PyObject *poTraceback = nullptr;
    PyErr_Fetch(&poType, &poValue, &poTraceback);
    const PyRef oType(poType);
    const PyRef oValue(poValue);
    const PyRef oTraceback(poTraceback);

    std::string osRet("An exception occurred in exception formatting code...");

    const char *pszModuleName = QOXSPrintf("voxa_exception_%d", 0);
    PyObject *poCode =
        Py_CompileString(FORMAT_EXCEPTION_MODULE, pszModuleName, Py_file_input);
    if (poCode == nullptr || PyErr_Occurred())
    {
        if (poCode)
            Py_DecRef(poCode);
        PyErr_Print();
        return osRet;
    }
    const PyRef oModule(PyImport_ExecCodeModule(pszModuleName, poCode));
    Py_DecRef(poCode);
    if (oModule.p == nullptr || PyErr_Occurred())
    {
        PyErr_Print();
        return osRet;
    }

    const char *pszFunc =
        poTraceback ? "VOXAFormatException3" : "VOXAFormatException2";
    const PyRef oFunc(PyObject_GetAttrString(oModule.p, pszFunc));
    if (oFunc.p == nullptr || PyErr_Occurred())
    {
        PyErr_Print();
        return osRet;
    }

    // The tuple takes over the references it is given.
    std::vector<PyObject *> apoArgs;
    for (PyObject *poPart : {poType, poValue, poTraceback})
    {
        if (poPart == nullptr)
            break;
        Py_IncRef(poPart);
        apoArgs.push_back(poPart);
    }
    const PyRef oArgs(PyTuple_New(static_cast<Py_ssize_t>(apoArgs.size())));
    for (size_t i = 0; i < apoArgs.size(); ++i)
        PyTuple_SetItem(oArgs.p, static_cast<Py_ssize_t>(i), apoArgs[i]);

    const PyRef oResult(PyObject_Call(oFunc.p, oArgs.p, nullptr));
    if (oResult.p == nullptr || PyErr_Occurred())
    {
        PyErr_Print();
        return osRet;
    }
    return PythonObjectToText(oResult.p, true);
}

bool ReportPendingPythonError()
{
    if (PyErr_Occurred() == nullptr)
        return false;
    QOXError(QE_Failure, QOXE_Generic, "%s", FormatPythonException().c_str());
    return true;
}

std::string PythonObjectToText(PyObject *poObj, bool bReportErrors)
{
    PyObject *poBytes = PyUnicode_AsUTF8String(poObj);
    if (PyErr_Occurred())
    {
        if (poBytes)
            Py_DecRef(poBytes);
        if (bReportErrors)
        {
            QOXError(QE_Failure, QOXE_Generic, "%s",
                     FormatPythonException().c_str());
        }
        return std::string();
    }
    const char *pszText = PyBytes_AsString(poBytes);
    std::string osRet(pszText ? pszText : "");
    Py_DecRef(poBytes);
    return osRet;
}

}  // namespace VOXAPy
