/*
 * voxapythondriverloader.cpp: discovery and registration of Python plug-in
 * drivers, the glue modules offered to them, and the driver class that
 * loads a plug-in on first use.
 *
 * Registration only reads the comment lines at the head of the file, so
 * that start-up never starts Python; the interpreter is started the first
 * time a Python driver is asked to identify or open something.
 */
#include "voxapythondriver_p.h"

#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_version.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

using namespace VOXAPy;

namespace
{

constexpr int CURRENT_API_VERSION = 1;
constexpr int MAX_HEADER_LINES = 1000;
constexpr int MAX_HEADER_LINE_LENGTH = 1000;
constexpr vuq_l_offset MAX_PLUGIN_FILE_SIZE = 10 * 1024 * 1024;
constexpr const char *HEADER_PREFIX = "# voxa: DRIVER_";

/* What plug-ins derive from and what the loader calls. */
constexpr const char *GLUE_MODULE_TEXT =
    "import _voxa_python_driver\n"
    "import json\n"
    "import inspect\n"
    "import sys\n"
    "\n"
    "class BaseLayer(object):\n"
    "    RandomRead = 'RandomRead'\n"
    "    FastSpatialFilter = 'FastSpatialFilter'\n"
    "    FastFeatureCount = 'FastFeatureCount'\n"
    "    FastGetExtent = 'FastGetExtent'\n"
    "    StringsAsUTF8 = 'StringsAsUTF8'\n"
    "\n"
    "    def __init__(self):\n"
    "        pass\n"
    "\n"
    "    def feature_count(self, force):\n"
    "        assert isinstance(self, BaseLayer), "
    "'self not instance of BaseLayer'\n"
    "        return _voxa_python_driver.layer_featureCount(self, force)\n"
    "\n"
    "class BaseDataset(object):\n"
    "    def __init__(self):\n"
    "        pass\n"
    "\n"
    "class BaseDriver(object):\n"
    "    def __init__(self):\n"
    "        pass\n"
    "\n"
    "def _voxa_returnNone():\n"
    "    return None\n"
    "\n"
    "def _voxa_json_serialize(d):\n"
    "    return json.dumps(d)\n"
    "\n"
    "def _instantiate_plugin(plugin_module):\n"
    "    candidate = None\n"
    "    for key in dir(plugin_module):\n"
    "        elt = getattr(plugin_module, key)\n"
    "        if inspect.isclass(elt) and \\\n"
    "           sys.modules.get(elt.__module__) is plugin_module and \\\n"
    "           issubclass(elt, BaseDriver):\n"
    "            if candidate:\n"
    "                raise Exception('several classes in ' + "
    "plugin_module.__name__ + "
    "' deriving from voxa_python_driver.BaseDriver')\n"
    "            candidate = elt\n"
    "    if candidate:\n"
    "        return candidate()\n"
    "    raise Exception('cannot find class in ' + plugin_module.__name__ + "
    "' deriving from voxa_python_driver.BaseDriver')\n";

/* Glue state, made by the first plug-in load and released by
 * CleanupPythonDrivers. */
std::mutex g_oGlueMutex;
PyObject *g_poGlueModule = nullptr;
PyObject *g_poNone = nullptr;

/* BaseLayer.feature_count: the generic count, by iteration, of the layer
 * that wraps the Python object. */
PyObject *LayerFeatureCount(PyObject * /* poSelf */, PyObject *poArgs)
{
    PyObject *poPyLayer = nullptr;
    int bForce = 0;
    if (PyArg_ParseTuple(poArgs, "O|i", &poPyLayer, &bForce))
    {
        PyObject *poPointer =
            PyObject_GetAttrString(poPyLayer, "_voxa_pointer");
        if (poPointer != nullptr)
        {
            const std::string osPointer = PythonObjectToText(poPointer, false);
            Py_DecRef(poPointer);
            auto poLayer = static_cast<ZEKLayer *>(QOXScanPointer(
                osPointer.c_str(), static_cast<int>(osPointer.size())));
            if (poLayer != nullptr && PyErr_Occurred() == nullptr)
                return PyLong_FromLongLong(
                    poLayer->ZEKLayer::GetFeatureCount(bForce));
        }
    }
    // A function that returns a value must not leave an exception set.
    PyErr_Clear();
    Py_IncRef(g_poNone);
    return g_poNone;
}

PyMethodDef g_asDriverMethods[] = {
    {"layer_featureCount", LayerFeatureCount, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef g_sDriverModuleDef = {{1, nullptr, nullptr, 0, nullptr},
                                  "_voxa_python_driver",
                                  nullptr,
                                  -1,
                                  g_asDriverMethods,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr};

/* Starts Python and sets the glue modules up, the first time. */
bool InitializePythonAndLoadGlue()
{
    std::lock_guard<std::mutex> oLock(g_oGlueMutex);
    if (g_poGlueModule != nullptr)
        return true;
    if (!VOXAPythonStart())
        return false;

    GIL_Holder oHolder(false);

    PyObject *poExtension =
        PyModule_Create2(&g_sDriverModuleDef, PYTHON_API_VERSION);
    if (poExtension == nullptr)
    {
        ReportPendingPythonError();
        return false;
    }
    PyObject *poSys = PyImport_ImportModule("sys");
    PyObject *poSysModules =
        poSys ? PyObject_GetAttrString(poSys, "modules") : nullptr;
    if (poSysModules != nullptr)
        PyDict_SetItemString(poSysModules, "_voxa_python_driver", poExtension);
    if (poSysModules)
        Py_DecRef(poSysModules);
    if (poSys)
        Py_DecRef(poSys);
    Py_DecRef(poExtension);
    if (ReportPendingPythonError())
        return false;

    PyObject *poCode = Py_CompileString(GLUE_MODULE_TEXT, "voxa_python_driver",
                                        Py_file_input);
    if (poCode == nullptr)
    {
        ReportPendingPythonError();
        return false;
    }
    PyObject *poModule = PyImport_ExecCodeModule("voxa_python_driver", poCode);
    Py_DecRef(poCode);
    if (poModule == nullptr)
    {
        ReportPendingPythonError();
        return false;
    }

    PyObject *poReturnNone =
        PyObject_GetAttrString(poModule, "_voxa_returnNone");
    PyObject *poArgs = PyTuple_New(0);
    PyObject *poNone =
        poReturnNone ? PyObject_Call(poReturnNone, poArgs, nullptr) : nullptr;
    Py_DecRef(poArgs);
    if (poReturnNone)
        Py_DecRef(poReturnNone);
    if (poNone == nullptr)
    {
        ReportPendingPythonError();
        Py_DecRef(poModule);
        return false;
    }
    g_poNone = poNone;
    g_poGlueModule = poModule;
    return true;
}

/* The positional arguments of identify and open (file name, first bytes,
 * open flags) and the keyword arguments ({"open_options": {...}}); false,
 * with the error reported, when they cannot be made. */
bool BuildIdentifyOpenArgs(VOXAOpenInfo *poOpenInfo, PyObject *&poArgs,
                           PyObject *&poKwargs)
{
    poArgs = PyTuple_New(3);
    PyTuple_SetItem(poArgs, 0, PyUnicode_FromString(poOpenInfo->pszFilename));
    PyTuple_SetItem(
        poArgs, 1,
        PyBytes_FromStringAndSize(
            poOpenInfo->pabyHeader
                ? reinterpret_cast<const char *>(poOpenInfo->pabyHeader)
                : "",
            poOpenInfo->pabyHeader ? poOpenInfo->nHeaderBytes : 0));
    PyTuple_SetItem(poArgs, 2, PyLong_FromLong(poOpenInfo->nOpenFlags));

    poKwargs = PyDict_New();
    PyObject *poOpenOptions = PyDict_New();
    PyDict_SetItemString(poKwargs, "open_options", poOpenOptions);
    for (char **papszIter = poOpenInfo->papszOpenOptions;
         papszIter != nullptr && *papszIter != nullptr; ++papszIter)
    {
        char *pszKey = nullptr;
        const char *pszValue = QOXParseNameValue(*papszIter, &pszKey);
        if (pszKey != nullptr && pszValue != nullptr)
        {
            PyObject *poValue = PyUnicode_FromString(pszValue);
            if (poValue != nullptr)
            {
                PyDict_SetItemString(poOpenOptions, pszKey, poValue);
                Py_DecRef(poValue);
            }
        }
        VUQFree(pszKey);
    }
    Py_DecRef(poOpenOptions);

    // A name that is not UTF-8 cannot be handed to Python.
    if (ReportPendingPythonError())
    {
        Py_DecRef(poArgs);
        Py_DecRef(poKwargs);
        poArgs = nullptr;
        poKwargs = nullptr;
        return false;
    }
    return true;
}

/* Calls the method of the plug-in's driver object with the identify and
 * open arguments; a new reference, or null with the error reported. */
PyObject *CallDriverMethod(PyObject *poPlugin, const char *pszMethod,
                           VOXAOpenInfo *poOpenInfo)
{
    PyObject *poMethod = PyObject_GetAttrString(poPlugin, pszMethod);
    if (poMethod == nullptr || PyErr_Occurred())
    {
        if (poMethod)
            Py_DecRef(poMethod);
        QOXError(QE_Failure, QOXE_Generic, "%s",
                 FormatPythonException().c_str());
        return nullptr;
    }
    PyObject *poArgs = nullptr;
    PyObject *poKwargs = nullptr;
    if (!BuildIdentifyOpenArgs(poOpenInfo, poArgs, poKwargs))
    {
        Py_DecRef(poMethod);
        return nullptr;
    }
    PyObject *poRet = PyObject_Call(poMethod, poArgs, poKwargs);
    Py_DecRef(poArgs);
    Py_DecRef(poKwargs);
    Py_DecRef(poMethod);
    if (ReportPendingPythonError())
    {
        if (poRet)
            Py_DecRef(poRet);
        return nullptr;
    }
    return poRet;
}

/* One "# voxa: DRIVER_KEY=VALUE" line: its key and its value, trimmed and
 * without enclosing quotes. */
bool ParseHeaderLine(const char *pszLine, QOXString &osKey, QOXString &osValue)
{
    if (!STARTS_WITH_CI(pszLine, HEADER_PREFIX))
        return false;
    const char *pszRest = pszLine + strlen(HEADER_PREFIX);
    const char *pszEqual = strchr(pszRest, '=');
    if (pszEqual == nullptr)
        return false;
    osKey.assign(pszRest, static_cast<size_t>(pszEqual - pszRest));
    osKey.Trim();
    osValue = pszEqual + 1;
    osValue.Trim();
    if (!osValue.empty() && (osValue[0] == '"' || osValue[0] == '\''))
    {
        const char chQuote = osValue[0];
        osValue = osValue.substr(1);
        if (!osValue.empty() && osValue.back() == chQuote)
            osValue.pop_back();
    }
    return true;
}

}  // namespace

VOXAPy::PyObject *VOXAPythonDriverNone()
{
    return g_poNone;
}

/* ------------------------------------------------------------------------ */
/*      PythonPluginDriver                                                  */
/* ------------------------------------------------------------------------ */

PythonPluginDriver::PythonPluginDriver(const char *pszFilename,
                                       const char *pszPluginName,
                                       QSLConstList papszMetadata)
    : m_osFilename(pszFilename)
{
    SetDescription(pszPluginName);
    SetMetadata(papszMetadata);
    IdentifyWithDriverFunc = IdentifyWithPlugin;
    OpenWithDriverFunc = OpenWithPlugin;
}

PythonPluginDriver::~PythonPluginDriver()
{
    if (m_poPlugin != nullptr && Py_IsInitialized())
    {
        GIL_Holder oHolder(false);
        Py_DecRef(m_poPlugin);
    }
    m_poPlugin = nullptr;
    if (m_hMutex != nullptr)
        QOXDestroyMutex(m_hMutex);
}

bool PythonPluginDriver::LoadPluginModule()
{
    QOXMutexHolder oMutexHolder(&m_hMutex, 1000.0);

    if (m_poPlugin != nullptr)
        return true;
    if (!InitializePythonAndLoadGlue())
        return false;

    GIL_Holder oHolder(false);

    std::string osCode;
    {
        VUQLFILE *fp = VUQFOpenL(m_osFilename.c_str(), "rb");
        if (fp == nullptr)
            return false;
        VUQFSeekL(fp, 0, SEEK_END);
        const vuq_l_offset nSize = VUQFTellL(fp);
        if (nSize > MAX_PLUGIN_FILE_SIZE)
        {
            VUQFCloseL(fp);
            return false;
        }
        VUQFSeekL(fp, 0, SEEK_SET);
        osCode.resize(static_cast<size_t>(nSize));
        const size_t nRead = VUQFReadL(&osCode[0], 1, osCode.size(), fp);
        osCode.resize(nRead);
        VUQFCloseL(fp);
    }

    PyObject *poCode =
        Py_CompileString(osCode.c_str(), m_osFilename.c_str(), Py_file_input);
    if (poCode == nullptr || PyErr_Occurred())
    {
        if (poCode)
            Py_DecRef(poCode);
        QOXError(QE_Failure, QOXE_Generic, "Couldn't compile code:\n%s",
                 FormatPythonException().c_str());
        return false;
    }
    const std::string osModuleName = QOXGetBasename(m_osFilename.c_str());
    PyObject *poModule = PyImport_ExecCodeModule(osModuleName.c_str(), poCode);
    Py_DecRef(poCode);
    if (poModule == nullptr || PyErr_Occurred())
    {
        if (poModule)
            Py_DecRef(poModule);
        QOXError(QE_Failure, QOXE_Generic, "%s",
                 FormatPythonException().c_str());
        return false;
    }

    PyObject *poInstantiate =
        PyObject_GetAttrString(g_poGlueModule, "_instantiate_plugin");
    PyObject *poArgs = PyTuple_New(1);
    PyTuple_SetItem(poArgs, 0, poModule);
    PyObject *poPlugin = poInstantiate
                             ? PyObject_Call(poInstantiate, poArgs, nullptr)
                             : nullptr;
    Py_DecRef(poArgs);
    if (poInstantiate)
        Py_DecRef(poInstantiate);
    if (ReportPendingPythonError() || poPlugin == nullptr)
    {
        if (poPlugin)
            Py_DecRef(poPlugin);
        return false;
    }
    m_poPlugin = poPlugin;
    return true;
}

int PythonPluginDriver::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (!LoadPluginModule())
        return 0;

    GIL_Holder oHolder(false);
    PyObject *poRet = CallDriverMethod(m_poPlugin, "identify", poOpenInfo);
    if (poRet == nullptr)
        return 0;
    const long nRes = PyLong_AsLong(poRet);
    Py_DecRef(poRet);
    if (ReportPendingPythonError())
        return 0;
    return static_cast<int>(nRes);
}

VOXADataset *PythonPluginDriver::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!LoadPluginModule())
        return nullptr;

    GIL_Holder oHolder(false);
    PyObject *poRet = CallDriverMethod(m_poPlugin, "open", poOpenInfo);
    if (poRet == nullptr)
        return nullptr;
    if (poRet == g_poNone)
    {
        Py_DecRef(poRet);
        return nullptr;
    }
    return new PythonPluginDataset(poOpenInfo, poRet);
}

int PythonPluginDriver::IdentifyWithPlugin(VOXADriver *poDriver,
                                           VOXAOpenInfo *poOpenInfo)
{
    return static_cast<PythonPluginDriver *>(poDriver)->Identify(poOpenInfo);
}

VOXADataset *PythonPluginDriver::OpenWithPlugin(VOXADriver *poDriver,
                                                VOXAOpenInfo *poOpenInfo)
{
    return static_cast<PythonPluginDriver *>(poDriver)->Open(poOpenInfo);
}

/* ------------------------------------------------------------------------ */
/*      Registration                                                        */
/* ------------------------------------------------------------------------ */

void VOXARegisterPythonPluginFile(const char *pszFilename)
{
    VUQLFILE *fp = VUQFOpenL(pszFilename, "rb");
    if (fp == nullptr)
        return;

    QOXString osPluginName;
    QOXStringList aosMetadata;
    bool bAPIOK = false;
    for (int iLine = 0; iLine < MAX_HEADER_LINES; ++iLine)
    {
        const char *pszLine =
            QOXReadLine2L(fp, MAX_HEADER_LINE_LENGTH, nullptr);
        if (pszLine == nullptr)
            break;
        QOXString osKey;
        QOXString osValue;
        if (!ParseHeaderLine(pszLine, osKey, osValue))
            continue;
        if (EQUAL(osKey.c_str(), "NAME"))
        {
            osPluginName = osValue;
        }
        else if (EQUAL(osKey.c_str(), "SUPPORTED_API_VERSION"))
        {
            const QOXStringList aosVersions(
                QSLTokenizeString2(osValue.c_str(), "[, ]", 0), TRUE);
            for (int i = 0; i < aosVersions.size(); ++i)
            {
                if (atoi(aosVersions[i]) == CURRENT_API_VERSION)
                    bAPIOK = true;
            }
        }
        else
        {
            aosMetadata.SetNameValue(osKey.c_str(), osValue.c_str());
        }
    }
    VUQFCloseL(fp);

    if (osPluginName.empty())
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Missing global # voxa: DRIVER_NAME declaration in %s",
                 pszFilename);
        return;
    }
    if (!bAPIOK)
    {
        QOXDebug("VOXA",
                 "Plugin %s does not declare # voxa: "
                 "DRIVER_SUPPORTED_API_VERSION or not at version %d",
                 osPluginName.c_str(), CURRENT_API_VERSION);
        return;
    }
    if (VOXAGetDriverByName(osPluginName.c_str()) != nullptr)
        return;

    aosMetadata.SetNameValue("DRIVER_LANGUAGE", "PYTHON");
    auto poDriver = new PythonPluginDriver(pszFilename, osPluginName.c_str(),
                                           aosMetadata.List());
    GetVOXADriverManager()->RegisterDriver(poDriver);
}

void VOXADriverManager::AutoLoadPythonDrivers()
{
    const char *pszDriverPath =
        QOXGetConfigOption("VOXA_PYTHON_DRIVER_PATH", nullptr);
    if (pszDriverPath == nullptr)
        pszDriverPath = QOXGetConfigOption("VOXA_DRIVER_PATH", nullptr);
    const QOXStringList aosSearchPaths(GetSearchPaths(pszDriverPath), TRUE);

    std::vector<std::string> aosPythonFiles;
    for (int iDir = 0; iDir < aosSearchPaths.size(); ++iDir)
    {
        std::string osDir(aosSearchPaths[iDir]);
        const std::string osVersionedDir = QOXFormFilename(
            osDir.c_str(),
            QOXSPrintf("%d.%d", VOXA_VERSION_MAJOR, VOXA_VERSION_MINOR),
            nullptr);
        VUQStatBufL sStat;
        if (VUQStatExL(osVersionedDir.c_str(), &sStat,
                       VUQ_STAT_EXISTS_FLAG | VUQ_STAT_NATURE_FLAG) == 0 &&
            VUQ_ISDIR(sStat.st_mode))
        {
            osDir = osVersionedDir;
        }

        const QOXStringList aosFiles(VUQReadDir(osDir.c_str()), TRUE);
        for (int iFile = 0; iFile < aosFiles.size(); ++iFile)
        {
            const char *pszFile = aosFiles[iFile];
            if ((STARTS_WITH_CI(pszFile, "voxa_") ||
                 STARTS_WITH_CI(pszFile, "zek_")) &&
                EQUAL(QOXGetExtension(pszFile), "py"))
            {
                aosPythonFiles.push_back(
                    QOXFormFilename(osDir.c_str(), pszFile, nullptr));
            }
        }
    }

    for (const auto &osFile : aosPythonFiles)
        VOXARegisterPythonPluginFile(osFile.c_str());
}

void VOXADriverManager::CleanupPythonDrivers()
{
    std::lock_guard<std::mutex> oLock(g_oGlueMutex);
    if (g_poGlueModule == nullptr)
        return;
    if (Py_IsInitialized())
    {
        GIL_Holder oHolder(false);
        Py_DecRef(g_poNone);
        Py_DecRef(g_poGlueModule);
    }
    g_poNone = nullptr;
    g_poGlueModule = nullptr;
}
