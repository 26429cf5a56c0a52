/*
 * vrtderivedrasterband.cpp: the derived band of a virtual dataset, whose
 * pixels a pixel function computes from its sources read into buffers of
 * its own, and the process-wide registry of compiled pixel functions.
 */
#include "vrtdataset.h"

#include "voxapython.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Registry                                                            */
/* ------------------------------------------------------------------------ */

namespace
{

/* Filled at driver registration and by applications before reads start;
 * reads only look names up, so it takes no lock. Lives until the process
 * ends. */
std::map<std::string, VRTPixelFunctionEntry> &VRTPixelFunctionRegistry()
{
    static auto *poRegistry = new std::map<std::string, VRTPixelFunctionEntry>();
    return *poRegistry;
}

}  // namespace

QOXErr VRTPixelFunctionEntry::Call(void **papoSources, int nSources,
                                   void *pData, int nBufXSize, int nBufYSize,
                                   VOXADataType eSrcType,
                                   VOXADataType eBufType, int nPixelSpace,
                                   int nLineSpace,
                                   QSLConstList papszArgs) const
{
    if (pfnFuncNoArgs != nullptr)
        return pfnFuncNoArgs(papoSources, nSources, pData, nBufXSize,
                             nBufYSize, eSrcType, eBufType, nPixelSpace,
                             nLineSpace);
    return pfnFunc(papoSources, nSources, pData, nBufXSize, nBufYSize,
                   eSrcType, eBufType, nPixelSpace, nLineSpace, papszArgs);
}

QOXErr QOX_STDCALL VOXAAddDerivedBandPixelFunc(const char *pszName,
                                               VOXADerivedPixelFunc pfnFunc)
{
    if (pszName == nullptr || pszName[0] == '\0' || pfnFunc == nullptr)
        return QE_None;
    try
    {
        VRTPixelFunctionEntry oEntry;
        oEntry.pfnFuncNoArgs = pfnFunc;
        VRTPixelFunctionRegistry()[pszName] = std::move(oEntry);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    return QE_None;
}

QOXErr QOX_STDCALL VOXAAddDerivedBandPixelFuncWithArgs(
    const char *pszName, VOXADerivedPixelFuncWithArgs pfnFunc,
    const char *pszMetadata)
{
    if (pszName == nullptr || pszName[0] == '\0' || pfnFunc == nullptr)
        return QE_None;
    try
    {
        VRTPixelFunctionEntry oEntry;
        oEntry.pfnFunc = pfnFunc;
        oEntry.osMetadata = pszMetadata != nullptr ? pszMetadata : "";
        VRTPixelFunctionRegistry()[pszName] = std::move(oEntry);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    return QE_None;
}

QOXErr VRTDerivedRasterBand::AddPixelFunction(
    const char *pszFuncName, VOXADerivedPixelFunc pfnPixelFunc)
{
    return VOXAAddDerivedBandPixelFunc(pszFuncName, pfnPixelFunc);
}

QOXErr VRTDerivedRasterBand::AddPixelFunction(
    const char *pszFuncName, VOXADerivedPixelFuncWithArgs pfnPixelFunc,
    const char *pszMetadata)
{
    return VOXAAddDerivedBandPixelFuncWithArgs(pszFuncName, pfnPixelFunc,
                                               pszMetadata);
}

const VRTPixelFunctionEntry *
VRTDerivedRasterBand::GetPixelFunction(const char *pszFuncName)
{
    if (pszFuncName == nullptr || pszFuncName[0] == '\0')
        return nullptr;
    const auto &oRegistry = VRTPixelFunctionRegistry();
    const auto oIter = oRegistry.find(pszFuncName);
    if (oIter == oRegistry.end())
        return nullptr;
    return &oIter->second;
}

void VRTDerivedRasterBand::Cleanup()
{
}

/* ------------------------------------------------------------------------ */
/*      Private state                                                       */
/* ------------------------------------------------------------------------ */

class VRTDerivedRasterBandPrivateData
{
  public:
    VRTDerivedRasterBandPrivateData() = default;
    virtual ~VRTDerivedRasterBandPrivateData() = default;

    VRTDerivedRasterBandPrivateData(const VRTDerivedRasterBandPrivateData &) =
        delete;
    VRTDerivedRasterBandPrivateData &
    operator=(const VRTDerivedRasterBandPrivateData &) = delete;

    QOXString m_osCode{};
    QOXString m_osLanguage{"C"};
    int m_nBufferRadius = 0;
    /* The interpreter objects of a Python function, set by its one-time
     * set-up; one reference to each is held until the band goes. */
    VOXAPy::PyObject *m_poArrayFactory = nullptr;
    VOXAPy::PyObject *m_poUserFunction = nullptr;
    bool m_bPythonInitializationDone = false;
    bool m_bPythonInitializationSuccess = false;
    bool m_bExclusiveLock = false;
    bool m_bFirstTime = true;
    std::vector<std::pair<QOXString, QOXString>> m_oFunctionArgs{};
};

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

VRTDerivedRasterBand::VRTDerivedRasterBand(VOXADataset *poDSIn, int nBandIn)
    : VRTSourcedRasterBand(poDSIn, nBandIn),
      m_poPrivate(new VRTDerivedRasterBandPrivateData())
{
}

VRTDerivedRasterBand::VRTDerivedRasterBand(VOXADataset *poDSIn, int nBandIn,
                                           VOXADataType eType, int nXSize,
                                           int nYSize)
    : VRTSourcedRasterBand(poDSIn, nBandIn, eType, nXSize, nYSize),
      m_poPrivate(new VRTDerivedRasterBandPrivateData())
{
}

VRTDerivedRasterBand::~VRTDerivedRasterBand()
{
    QOXFree(pszFuncName);
    if (m_poPrivate->m_poArrayFactory != nullptr ||
        m_poPrivate->m_poUserFunction != nullptr)
    {
        VOXAPy::GIL_Holder oHolder(false);
        if (m_poPrivate->m_poArrayFactory != nullptr)
            VOXAPy::Py_DecRef(m_poPrivate->m_poArrayFactory);
        if (m_poPrivate->m_poUserFunction != nullptr)
            VOXAPy::Py_DecRef(m_poPrivate->m_poUserFunction);
    }
    delete m_poPrivate;
}

void VRTDerivedRasterBand::SetPixelFunctionName(const char *pszFuncNameIn)
{
    QOXFree(pszFuncName);
    pszFuncName = pszFuncNameIn != nullptr ? QOXStrdup(pszFuncNameIn)
                                           : nullptr;
}

void VRTDerivedRasterBand::SetPixelFunctionLanguage(const char *pszLanguage)
{
    m_poPrivate->m_osLanguage = pszLanguage != nullptr ? pszLanguage : "";
}

void VRTDerivedRasterBand::SetSourceTransferType(VOXADataType eDataTypeIn)
{
    eSourceTransferType = eDataTypeIn;
}

/* ------------------------------------------------------------------------ */
/*      Arguments that the function's metadata asks for                     */
/* ------------------------------------------------------------------------ */

QOXErr VRTDerivedRasterBand::GetPixelFunctionArguments(
    const std::string &osMetadata,
    std::vector<std::pair<QOXString, QOXString>> &oAdditionalArgs)
{
    QOXXMLNode *psTree = QOXParseXMLString(osMetadata.c_str());
    if (psTree == nullptr)
    {
        /* A metadata text that does not parse asks for nothing. */
        QOXErrorReset();
        return QE_None;
    }
    QOXErr eErr = QE_None;
    if (psTree->eNodeType == QXT_Element &&
        strcmp(psTree->pszValue, "PixelFunctionArgumentsList") == 0)
    {
        for (const QOXXMLNode *psIter = psTree->psFirstChild;
             psIter != nullptr && eErr == QE_None;
             psIter = psIter->psNextSibling)
        {
            if (psIter->eNodeType != QXT_Element ||
                strcmp(psIter->pszValue, "Argument") != 0)
                continue;
            QOXXMLNode *psArg = const_cast<QOXXMLNode *>(psIter);
            const char *pszName = QOXGetXMLValue(psArg, "name", "");
            const char *pszType = QOXGetXMLValue(psArg, "type", "");
            const char *pszValue = QOXGetXMLValue(psArg, "value", "");
            if (strcmp(pszType, "constant") == 0)
            {
                if (pszName[0] != '\0' && pszValue[0] != '\0')
                    oAdditionalArgs.emplace_back(pszName, pszValue);
            }
            else if (strcmp(pszType, "builtin") == 0)
            {
                int bSuccess = FALSE;
                double dfVal = 0;
                if (strcmp(pszValue, "NoData") == 0)
                    dfVal = GetNoDataValue(&bSuccess);
                else if (strcmp(pszValue, "scale") == 0)
                    dfVal = GetScale(&bSuccess);
                else if (strcmp(pszValue, "offset") == 0)
                    dfVal = GetOffset(&bSuccess);
                else
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "PixelFunction builtin %s not supported",
                             pszValue);
                    eErr = QE_Failure;
                    break;
                }
                if (!bSuccess)
                {
                    QOXError(QE_Failure, QOXE_Generic, "Raster has no %s",
                             pszValue);
                    eErr = QE_Failure;
                    break;
                }
                const QOXString osVal = QOXSPrintf("%.18g", dfVal);
                oAdditionalArgs.emplace_back(pszValue, osVal);
                QOXDebug("VRT", "Added builtin pixel function argument %s = %s",
                         pszValue, osVal.c_str());
            }
        }
    }
    QOXDestroyXMLNode(psTree);
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

namespace
{

/* Copies pixel nSrc of every line of a W x H buffer of nPixSize-byte
 * pixels over pixels [nFirst, nFirst + nCount). */
void VRTReplicateColumn(uint8_t *pabyBuf, int nW, int nH, int nPixSize,
                        int nSrc, int nFirst, int nCount)
{
    for (int iY = 0; iY < nH; ++iY)
    {
        uint8_t *pabyLine =
            pabyBuf + static_cast<size_t>(iY) * nW * nPixSize;
        for (int iX = nFirst; iX < nFirst + nCount; ++iX)
            memcpy(pabyLine + static_cast<size_t>(iX) * nPixSize,
                   pabyLine + static_cast<size_t>(nSrc) * nPixSize, nPixSize);
    }
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Python pixel functions                                              */
/* ------------------------------------------------------------------------ */

/* Whether one entry of the trusted-module list trusts osModule: "pkg.*"
 * trusts pkg and its submodules, "pkg*" every name starting with pkg,
 * anything else the one module of that name. */
bool VRTIsPythonModuleTrusted(const std::string &osModule,
                              const std::string &osPattern)
{
    if (osPattern.size() > 2 &&
        osPattern.compare(osPattern.size() - 2, 2, ".*") == 0)
    {
        const std::string osBase = osPattern.substr(0, osPattern.size() - 2);
        return osModule == osBase ||
               osModule.compare(0, osBase.size() + 1, osBase + ".") == 0;
    }
    if (!osPattern.empty() && osPattern.back() == '*')
    {
        const std::string osPrefix = osPattern.substr(0, osPattern.size() - 1);
        return osModule.compare(0, osPrefix.size(), osPrefix) == 0;
    }
    return osModule == osPattern;
}

namespace
{

const char *VRTNumpyTypeName(VOXADataType eType)
{
    switch (eType)
    {
        case VDT_Byte:
            return "uint8";
        case VDT_UInt16:
            return "uint16";
        case VDT_Int16:
            return "int16";
        case VDT_UInt32:
            return "uint32";
        case VDT_Int32:
            return "int32";
        case VDT_Int64:
            return "int64";
        case VDT_UInt64:
            return "uint64";
        case VDT_Float32:
            return "float32";
        case VDT_Float64:
            return "float64";
        case VDT_CFloat32:
            return "complex64";
        case VDT_CFloat64:
            return "complex128";
        default:
            return nullptr;
    }
}

/* A numpy array of nHeight lines by nWidth columns over pBuffer (no copy),
 * made by the band's array factory; null when it cannot be made. */
VOXAPy::PyObject *VRTBufferToNumpyArray(VOXAPy::PyObject *poFactory,
                                        void *pBuffer, VOXADataType eType,
                                        int nHeight, int nWidth)
{
    using namespace VOXAPy;
    const char *pszTypeName = VRTNumpyTypeName(eType);
    if (pszTypeName == nullptr)
        return nullptr;
    Py_buffer pybuffer;
    if (PyBuffer_FillInfo(&pybuffer, nullptr, pBuffer,
                          static_cast<Py_ssize_t>(nWidth) * nHeight *
                              VOXAGetDataTypeSizeBytes(eType),
                          0, PyBUF_FULL) != 0)
        return nullptr;
    PyObject *poMemoryView = PyMemoryView_FromBuffer(&pybuffer);
    PyObject *pyArgs = PyTuple_New(4);
    PyTuple_SetItem(pyArgs, 0, poMemoryView);
    PyTuple_SetItem(pyArgs, 1,
                    PyBytes_FromStringAndSize(pszTypeName,
                                              static_cast<Py_ssize_t>(
                                                  strlen(pszTypeName))));
    PyTuple_SetItem(pyArgs, 2, PyLong_FromLong(nHeight));
    PyTuple_SetItem(pyArgs, 3, PyLong_FromLong(nWidth));
    PyObject *poNumpyArray = PyObject_Call(poFactory, pyArgs, nullptr);
    Py_DecRef(pyArgs);
    if (PyErr_Occurred())
    {
        PyErr_Print();
        if (poNumpyArray != nullptr)
        {
            Py_DecRef(poNumpyArray);
            poNumpyArray = nullptr;
        }
    }
    return poNumpyArray;
}

}  // namespace

bool VRTDerivedRasterBand::InitializePython()
{
    using namespace VOXAPy;
    if (m_poPrivate->m_bPythonInitializationDone)
        return m_poPrivate->m_bPythonInitializationSuccess;
    m_poPrivate->m_bPythonInitializationDone = true;
    m_poPrivate->m_bPythonInitializationSuccess = false;

    const std::string osFuncName(pszFuncName != nullptr ? pszFuncName : "");
    const size_t nIdxDot = osFuncName.rfind('.');
    std::string osPythonModule;
    std::string osPythonFunction;
    if (nIdxDot != std::string::npos)
    {
        osPythonModule = osFuncName.substr(0, nIdxDot);
        osPythonFunction = osFuncName.substr(nIdxDot + 1);
    }
    else
    {
        osPythonFunction = osFuncName;
    }

    const char *pszDesc =
        poDS != nullptr ? poDS->GetDescription() : "(unknown VRT)";
    const char *pszPolicy =
        QOXGetConfigOption("VOXA_VRT_ENABLE_PYTHON", "TRUSTED_MODULES");
    if (EQUAL(pszPolicy, "TRUSTED_MODULES"))
    {
        bool bIsTrusted = false;
        const char *pszTrusted =
            QOXGetConfigOption("VOXA_VRT_PYTHON_TRUSTED_MODULES", "");
        if (!osPythonModule.empty())
        {
            const QOXStringList aosPatterns(
                QSLTokenizeString2(pszTrusted, ",", 0), TRUE);
            for (int i = 0; i < aosPatterns.size() && !bIsTrusted; ++i)
                bIsTrusted =
                    VRTIsPythonModuleTrusted(osPythonModule, aosPatterns[i]);
            if (!bIsTrusted)
            {
                if (pszTrusted[0] != '\0')
                {
                    QOXError(
                        QE_Failure, QOXE_Generic,
                        "Python code needs to be executed, but it uses code "
                        "from module '%s', whereas the current policy is to "
                        "trust only code from modules '%s' (defined in the "
                        "VOXA_VRT_PYTHON_TRUSTED_MODULES configuration "
                        "option). If you trust the code in '%s', you can add "
                        "module '%s' to VOXA_VRT_PYTHON_TRUSTED_MODULES (or "
                        "set the VOXA_VRT_ENABLE_PYTHON configuration option "
                        "to YES).",
                        osPythonModule.c_str(), pszTrusted, pszDesc,
                        osPythonModule.c_str());
                }
                else
                {
                    QOXError(
                        QE_Failure, QOXE_Generic,
                        "Python code needs to be executed, but it uses code "
                        "from module '%s', whereas the current policy is to "
                        "trust only code from modules defined in the "
                        "VOXA_VRT_PYTHON_TRUSTED_MODULES configuration "
                        "option, which is currently unset. If you trust the "
                        "code in '%s', you can add module '%s' to "
                        "VOXA_VRT_PYTHON_TRUSTED_MODULES (or set the "
                        "VOXA_VRT_ENABLE_PYTHON configuration option to "
                        "YES).",
                        osPythonModule.c_str(), pszDesc,
                        osPythonModule.c_str());
                }
                return false;
            }
        }
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Python code needs to be executed, but it uses online "
                     "code in the VRT whereas the current policy is to trust "
                     "only code from external trusted modules (defined in the "
                     "VOXA_VRT_PYTHON_TRUSTED_MODULES configuration option). "
                     "If you trust the code in %s, you can set the "
                     "VOXA_VRT_ENABLE_PYTHON configuration option to YES.",
                     pszDesc);
            return false;
        }
    }
    else if (!EQUAL(pszPolicy, "YES") && !EQUAL(pszPolicy, "ON") &&
             !EQUAL(pszPolicy, "TRUE"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Python code in %s needs to be executed, but this has been "
                 "explicitly disabled.",
                 pszDesc);
        return false;
    }

    if (!VOXAPythonStart())
        return false;

    m_poPrivate->m_bExclusiveLock = QOXTestBool(
        QOXGetConfigOption("VOXA_VRT_PYTHON_EXCLUSIVE_LOCK", "NO"));

    const std::string &osCode = m_poPrivate->m_osCode;
    GIL_Holder oHolder(m_poPrivate->m_bExclusiveLock ||
                       osCode.find("@jit") != std::string::npos);

    const std::string osModuleText =
        std::string(
            "import numpy\n"
            "def VOXACreateNumpyArray(buffer, dtype, height, width):\n"
            "    return numpy.frombuffer(buffer, str(dtype.decode('ascii')))"
            ".reshape([height, width])\n"
            "\n") +
        osCode;
    const std::string osModuleName =
        QOXSPrintf("voxa_vrt_module_%p", static_cast<void *>(this));
    PyObject *poCompiledString = Py_CompileString(
        osModuleText.c_str(), osModuleName.c_str(), Py_file_input);
    if (poCompiledString == nullptr || PyErr_Occurred())
    {
        QOXError(QE_Failure, QOXE_Generic, "Couldn't compile code:\n%s",
                 FormatPythonException().c_str());
        return false;
    }
    PyObject *poModule =
        PyImport_ExecCodeModule(osModuleName.c_str(), poCompiledString);
    Py_DecRef(poCompiledString);
    if (poModule == nullptr || PyErr_Occurred())
    {
        QOXError(QE_Failure, QOXE_Generic, "%s",
                 FormatPythonException().c_str());
        if (poModule != nullptr)
            Py_DecRef(poModule);
        return false;
    }

    PyObject *poUserFunction = nullptr;
    if (osPythonModule.empty())
    {
        poUserFunction =
            PyObject_GetAttrString(poModule, osPythonFunction.c_str());
    }
    else
    {
        PyObject *poUserModule = PyImport_ImportModule(osPythonModule.c_str());
        if (poUserModule == nullptr || PyErr_Occurred())
        {
            std::string osException = FormatPythonException();
            if (!osException.empty() && osException.back() == '\n')
                osException.pop_back();
            if (osException.find("ModuleNotFoundError") == std::string::npos)
                osException += ". You may need to define PYTHONPATH";
            QOXError(QE_Failure, QOXE_Generic, "%s", osException.c_str());
            if (poUserModule != nullptr)
                Py_DecRef(poUserModule);
            Py_DecRef(poModule);
            return false;
        }
        poUserFunction =
            PyObject_GetAttrString(poUserModule, osPythonFunction.c_str());
        Py_DecRef(poUserModule);
    }
    if (poUserFunction == nullptr || PyErr_Occurred())
    {
        QOXError(QE_Failure, QOXE_Generic, "%s",
                 FormatPythonException().c_str());
        if (poUserFunction != nullptr)
            Py_DecRef(poUserFunction);
        Py_DecRef(poModule);
        return false;
    }
    if (!PyCallable_Check(poUserFunction))
    {
        QOXError(QE_Failure, QOXE_Generic, "Object '%s' is not callable",
                 osPythonFunction.c_str());
        Py_DecRef(poUserFunction);
        Py_DecRef(poModule);
        return false;
    }
    PyObject *poFactory =
        PyObject_GetAttrString(poModule, "VOXACreateNumpyArray");
    if (poFactory == nullptr || PyErr_Occurred())
    {
        QOXError(QE_Failure, QOXE_Generic, "%s",
                 FormatPythonException().c_str());
        if (poFactory != nullptr)
            Py_DecRef(poFactory);
        Py_DecRef(poUserFunction);
        Py_DecRef(poModule);
        return false;
    }
    Py_DecRef(poModule);
    m_poPrivate->m_poUserFunction = poUserFunction;
    m_poPrivate->m_poArrayFactory = poFactory;
    m_poPrivate->m_bPythonInitializationSuccess = true;
    return true;
}

QOXErr VRTDerivedRasterBand::RunPythonFunction(
    void **papoSources, int nSources, VOXADataType eSrcType, int nXOff,
    int nYOff, int nXSize, int nYSize, void *pData, int nBufXSize,
    int nBufYSize, VOXADataType eBufType, int64_t nPixelSpace,
    int64_t nLineSpace)
{
    using namespace VOXAPy;
    if (eSrcType == VDT_CInt16 || eSrcType == VDT_CInt32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "CInt16/CInt32 data type not supported for "
                 "SourceTransferType");
        return QE_Failure;
    }
    if (eDataType == VDT_CInt16 || eDataType == VDT_CInt32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "CInt16/CInt32 data type not supported for data type");
        return QE_Failure;
    }
    if (!InitializePython())
        return QE_Failure;

    const int nRadius = m_poPrivate->m_nBufferRadius;
    const int nExtBufXSize = nBufXSize + 2 * nRadius;
    const int nExtBufYSize = nBufYSize + 2 * nRadius;
    const int nBufTypeSize = VOXAGetDataTypeSizeBytes(eBufType);
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    void *pStaging = nullptr;
    if (nRadius != 0 || eBufType != eDataType || nPixelSpace != nBufTypeSize ||
        nLineSpace != static_cast<int64_t>(nBufTypeSize) * nBufXSize)
    {
        pStaging = VUQ_CALLOC_VERBOSE(
            static_cast<size_t>(nExtBufXSize) * nExtBufYSize, nDTSize);
        if (pStaging == nullptr)
            return QE_Failure;
    }

    const bool bExclusive =
        m_poPrivate->m_bExclusiveLock ||
        (m_poPrivate->m_bFirstTime &&
         m_poPrivate->m_osCode.find("@jit") != std::string::npos);
    m_poPrivate->m_bFirstTime = false;

    QOXErr eErr = QE_None;
    {
        GIL_Holder oHolder(bExclusive);
        PyObject *poPyDstArray = VRTBufferToNumpyArray(
            m_poPrivate->m_poArrayFactory,
            pStaging != nullptr ? pStaging : pData, eDataType, nExtBufYSize,
            nExtBufXSize);
        if (poPyDstArray == nullptr)
        {
            VUQFree(pStaging);
            return QE_Failure;
        }

        PyObject *pySourceArrays = PyTuple_New(nSources);
        bool bSourcesOK = true;
        for (int i = 0; i < nSources; ++i)
        {
            PyObject *poPySrcArray = VRTBufferToNumpyArray(
                m_poPrivate->m_poArrayFactory, papoSources[i], eSrcType,
                nExtBufYSize, nExtBufXSize);
            if (poPySrcArray == nullptr)
            {
                bSourcesOK = false;
                break;
            }
            PyTuple_SetItem(pySourceArrays, i, poPySrcArray);
        }
        if (!bSourcesOK)
        {
            Py_DecRef(pySourceArrays);
            Py_DecRef(poPyDstArray);
            VUQFree(pStaging);
            return QE_Failure;
        }

        double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
        if (poDS != nullptr)
            poDS->GetGeoTransform(adfGeoTransform);
        PyObject *pyGT = PyTuple_New(6);
        for (int i = 0; i < 6; ++i)
            PyTuple_SetItem(pyGT, i, PyFloat_FromDouble(adfGeoTransform[i]));

        PyObject *pyArgs = PyTuple_New(10);
        PyTuple_SetItem(pyArgs, 0, pySourceArrays);
        PyTuple_SetItem(pyArgs, 1, poPyDstArray);
        PyTuple_SetItem(pyArgs, 2, PyLong_FromLong(nXOff));
        PyTuple_SetItem(pyArgs, 3, PyLong_FromLong(nYOff));
        PyTuple_SetItem(pyArgs, 4, PyLong_FromLong(nXSize));
        PyTuple_SetItem(pyArgs, 5, PyLong_FromLong(nYSize));
        PyTuple_SetItem(pyArgs, 6, PyLong_FromLong(nRasterXSize));
        PyTuple_SetItem(pyArgs, 7, PyLong_FromLong(nRasterYSize));
        PyTuple_SetItem(pyArgs, 8, PyLong_FromLong(nRadius));
        PyTuple_SetItem(pyArgs, 9, pyGT);

        PyObject *pyKwargs = PyDict_New();
        for (const auto &oArg : m_poPrivate->m_oFunctionArgs)
        {
            PyObject *pyValue = PyBytes_FromStringAndSize(
                oArg.second.c_str(),
                static_cast<Py_ssize_t>(oArg.second.size()));
            PyDict_SetItemString(pyKwargs, oArg.first.c_str(), pyValue);
            Py_DecRef(pyValue);
        }

        PyObject *pRetValue =
            PyObject_Call(m_poPrivate->m_poUserFunction, pyArgs, pyKwargs);
        Py_DecRef(pyArgs);
        Py_DecRef(pyKwargs);
        if (ReportPendingPythonError())
            eErr = QE_Failure;
        else if (pRetValue == nullptr)
            eErr = QE_Failure;
        if (pRetValue != nullptr)
            Py_DecRef(pRetValue);
    }

    if (pStaging != nullptr)
    {
        for (int iY = 0; iY < nBufYSize; ++iY)
        {
            VOXACopyWords(static_cast<uint8_t *>(pStaging) +
                              (static_cast<size_t>(nRadius + iY) *
                                   nExtBufXSize +
                               nRadius) *
                                  nDTSize,
                          eDataType, nDTSize,
                          static_cast<uint8_t *>(pData) + iY * nLineSpace,
                          eBufType, static_cast<int>(nPixelSpace), nBufXSize);
        }
        VUQFree(pStaging);
    }
    return eErr;
}

QOXErr VRTDerivedRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff,
                                       int nYOff, int nXSize, int nYSize,
                                       void *pData, int nBufXSize,
                                       int nBufYSize, VOXADataType eBufType,
                                       int64_t nPixelSpace,
                                       int64_t nLineSpace,
                                       VOXARasterIOExtraArg *psExtraArg)
{
    if (eRWFlag == VF_Write)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Writing through VRTSourcedRasterBand is not supported.");
        return QE_Failure;
    }

    /* A document whose derived band reads, through its sources, the same
     * document again would recurse without end. */
    VOXARecursionDepthGuard oGuard("VRTDerivedRasterBand::IRasterIO");
    VOXARecursionDepthGuard oGuard2(
        oGuard, poDS != nullptr ? poDS->GetDescription() : "");
    if (oGuard.GetCallDepth() >= 32 || oGuard2.GetCallDepth() > 2)
    {
        QOXError(QE_Failure, QOXE_Generic, "Recursion detected");
        return QE_Failure;
    }

    /* Pixel functions take int spacings: a buffer whose spacings do not
     * fit would be written at truncated offsets. */
    if (nPixelSpace > INT_MAX || nPixelSpace < INT_MIN ||
        nLineSpace > INT_MAX || nLineSpace < INT_MIN)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VRTDerivedRasterBand::IRasterIO: buffer spacings beyond "
                 "the range of pixel functions");
        return QE_Failure;
    }

    const int nBufTypeSize = VOXAGetDataTypeSizeBytes(eBufType);
    VOXADataType eSrcType = eSourceTransferType;
    if (eSrcType == VDT_Unknown || eSrcType >= VDT_TypeCount)
        eSrcType = eBufType;
    const int nSrcTypeSize = VOXAGetDataTypeSizeBytes(eSrcType);

    /* A hidden nodata value is only hidden from callers: it still fills
     * the buffers. */
    const bool bHasNoData = HasNoDataValueSet();
    const double dfNoData =
        m_bNoDataValueSet ? m_dfNoDataValue : GetNoDataValue(nullptr);

    if (!SkipBufferInitialization())
    {
        if (nPixelSpace == nBufTypeSize && (!bHasNoData || dfNoData == 0.0))
        {
            for (int iLine = 0; iLine < nBufYSize; ++iLine)
                memset(static_cast<uint8_t *>(pData) + iLine * nLineSpace, 0,
                       static_cast<size_t>(nBufXSize) * nBufTypeSize);
        }
        else if (bHasNoData)
        {
            for (int iLine = 0; iLine < nBufYSize; ++iLine)
                VOXACopyWords(&dfNoData, VDT_Float64, 0,
                              static_cast<uint8_t *>(pData) +
                                  iLine * nLineSpace,
                              eBufType, static_cast<int>(nPixelSpace),
                              nBufXSize);
        }
    }

    if ((nBufXSize < nXSize || nBufYSize < nYSize) && GetOverviewCount() > 0)
    {
        if (OverviewRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                             nBufXSize, nBufYSize, eBufType, nPixelSpace,
                             nLineSpace, psExtraArg) == QE_None)
            return QE_None;
    }

    const bool bIsC = EQUAL(m_poPrivate->m_osLanguage.c_str(), "C");
    const bool bIsPython = EQUAL(m_poPrivate->m_osLanguage.c_str(), "Python");
    const VRTPixelFunctionEntry *poEntry = nullptr;
    std::vector<std::pair<QOXString, QOXString>> oAdditionalArgs;
    if (bIsC)
    {
        poEntry = GetPixelFunction(pszFuncName);
        if (poEntry == nullptr)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "VRTDerivedRasterBand::IRasterIO:"
                     "Derived band pixel function '%s' not registered.",
                     pszFuncName != nullptr ? pszFuncName : "(null)");
            return QE_Failure;
        }
        if (!poEntry->osMetadata.empty() &&
            GetPixelFunctionArguments(poEntry->osMetadata, oAdditionalArgs) !=
                QE_None)
            return QE_Failure;
    }

    const int nRadius = m_poPrivate->m_nBufferRadius;
    if (nRadius > (INT_MAX - nBufXSize) / 2 ||
        nRadius > (INT_MAX - nBufYSize) / 2)
        return QE_Failure;
    const int nExtBufXSize = nBufXSize + 2 * nRadius;
    const int nExtBufYSize = nBufYSize + 2 * nRadius;

    std::vector<void *> apBuffers(static_cast<size_t>(nSources), nullptr);
    const auto FreeBuffers = [&apBuffers]()
    {
        for (void *pBuffer : apBuffers)
            VUQFree(pBuffer);
    };
    const bool bFillNoData = bHasNoData && dfNoData != 0.0;
    for (int iSource = 0; iSource < nSources; ++iSource)
    {
        apBuffers[iSource] = VUQ_MALLOC3_VERBOSE(
            nSrcTypeSize, nExtBufXSize, nExtBufYSize);
        if (apBuffers[iSource] == nullptr)
        {
            FreeBuffers();
            return QE_Failure;
        }
        const size_t nPixels =
            static_cast<size_t>(nExtBufXSize) * nExtBufYSize;
        if (bFillNoData)
        {
            /* Line by line keeps the pixel count within an int. */
            for (int iLine = 0; iLine < nExtBufYSize; ++iLine)
                VOXACopyWords(&dfNoData, VDT_Float64, 0,
                              static_cast<uint8_t *>(apBuffers[iSource]) +
                                  static_cast<size_t>(iLine) * nExtBufXSize *
                                      nSrcTypeSize,
                              eSrcType, nSrcTypeSize, nExtBufXSize);
        }
        else
        {
            memset(apBuffers[iSource], 0, nPixels * nSrcTypeSize);
        }
    }

    VOXARasterIOExtraArg sExtraArg;
    VOXACopyRasterIOExtraArg(&sExtraArg, psExtraArg);

    int nXShiftInBuffer = 0;
    int nYShiftInBuffer = 0;
    int nExtBufXSizeReq = nExtBufXSize;
    int nExtBufYSizeReq = nExtBufYSize;
    int nReqXOff = nXOff;
    int nReqYOff = nYOff;
    int nReqXSize = nXSize;
    int nReqYSize = nYSize;
    if (nRadius > 0)
    {
        const double dfXRatio = static_cast<double>(nXSize) / nBufXSize;
        const double dfYRatio = static_cast<double>(nYSize) / nBufYSize;
        if (!sExtraArg.bFloatWindowValid)
        {
            sExtraArg.dfWinXOff = nXOff;
            sExtraArg.dfWinYOff = nYOff;
            sExtraArg.dfWinXSize = nXSize;
            sExtraArg.dfWinYSize = nYSize;
        }
        sExtraArg.dfWinXOff -= dfXRatio * nRadius;
        sExtraArg.dfWinYOff -= dfYRatio * nRadius;
        sExtraArg.dfWinXSize += 2 * dfXRatio * nRadius;
        sExtraArg.dfWinYSize += 2 * dfYRatio * nRadius;
        if (sExtraArg.dfWinXOff < 0)
        {
            nXShiftInBuffer = -static_cast<int>(sExtraArg.dfWinXOff / dfXRatio);
            nExtBufXSizeReq -= nXShiftInBuffer;
            sExtraArg.dfWinXSize += sExtraArg.dfWinXOff;
            sExtraArg.dfWinXOff = 0;
        }
        if (sExtraArg.dfWinYOff < 0)
        {
            nYShiftInBuffer = -static_cast<int>(sExtraArg.dfWinYOff / dfYRatio);
            nExtBufYSizeReq -= nYShiftInBuffer;
            sExtraArg.dfWinYSize += sExtraArg.dfWinYOff;
            sExtraArg.dfWinYOff = 0;
        }
        if (sExtraArg.dfWinXOff + sExtraArg.dfWinXSize > nRasterXSize)
        {
            nExtBufXSizeReq -= static_cast<int>(
                (sExtraArg.dfWinXOff + sExtraArg.dfWinXSize - nRasterXSize) /
                dfXRatio);
            sExtraArg.dfWinXSize = nRasterXSize - sExtraArg.dfWinXOff;
        }
        if (sExtraArg.dfWinYOff + sExtraArg.dfWinYSize > nRasterYSize)
        {
            nExtBufYSizeReq -= static_cast<int>(
                (sExtraArg.dfWinYOff + sExtraArg.dfWinYSize - nRasterYSize) /
                dfYRatio);
            sExtraArg.dfWinYSize = nRasterYSize - sExtraArg.dfWinYOff;
        }
        nReqXOff = static_cast<int>(sExtraArg.dfWinXOff);
        nReqYOff = static_cast<int>(sExtraArg.dfWinYOff);
        nReqXSize = std::min(static_cast<int>(sExtraArg.dfWinXSize + 0.5),
                             nRasterXSize - nReqXOff);
        nReqYSize = std::min(static_cast<int>(sExtraArg.dfWinYSize + 0.5),
                             nRasterYSize - nReqYOff);
    }

    QOXErr eErr = QE_None;
    for (int iSource = 0; iSource < nSources && eErr == QE_None; ++iSource)
    {
        uint8_t *pabyBuffer = static_cast<uint8_t *>(apBuffers[iSource]);
        eErr = papoSources[iSource]->RasterIO(
            eSrcType, nReqXOff, nReqYOff, nReqXSize, nReqYSize,
            pabyBuffer +
                (static_cast<size_t>(nYShiftInBuffer) * nExtBufXSize +
                 nXShiftInBuffer) *
                    nSrcTypeSize,
            nExtBufXSizeReq, nExtBufYSizeReq, eSrcType, nSrcTypeSize,
            static_cast<int64_t>(nSrcTypeSize) * nExtBufXSize, &sExtraArg);

        /* The margin that the read did not reach repeats its edges. */
        const size_t nLineBytes =
            static_cast<size_t>(nExtBufXSize) * nSrcTypeSize;
        if (nExtBufYSizeReq > 0 && nExtBufXSizeReq > 0)
        {
            for (int iY = 0; iY < nYShiftInBuffer; ++iY)
                memcpy(pabyBuffer + iY * nLineBytes,
                       pabyBuffer + nYShiftInBuffer * nLineBytes, nLineBytes);
            for (int iY = nYShiftInBuffer + nExtBufYSizeReq;
                 iY < nExtBufYSize; ++iY)
                memcpy(pabyBuffer + iY * nLineBytes,
                       pabyBuffer +
                           (nYShiftInBuffer + nExtBufYSizeReq - 1) *
                               nLineBytes,
                       nLineBytes);
            if (nXShiftInBuffer > 0)
                VRTReplicateColumn(pabyBuffer, nExtBufXSize, nExtBufYSize,
                                   nSrcTypeSize, nXShiftInBuffer, 0,
                                   nXShiftInBuffer);
            if (nXShiftInBuffer + nExtBufXSizeReq < nExtBufXSize)
                VRTReplicateColumn(
                    pabyBuffer, nExtBufXSize, nExtBufYSize, nSrcTypeSize,
                    nXShiftInBuffer + nExtBufXSizeReq - 1,
                    nXShiftInBuffer + nExtBufXSizeReq,
                    nExtBufXSize - (nXShiftInBuffer + nExtBufXSizeReq));
        }
    }
    if (eErr != QE_None)
    {
        FreeBuffers();
        return eErr;
    }

    if (bIsPython)
    {
        eErr = RunPythonFunction(
            apBuffers.empty() ? nullptr : apBuffers.data(), nSources,
            eSrcType, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nPixelSpace, nLineSpace);
    }
    else if (poEntry != nullptr)
    {
        char **papszArgs = nullptr;
        for (const auto &oArg : oAdditionalArgs)
            papszArgs = QSLSetNameValue(papszArgs, oArg.first.c_str(),
                                        oArg.second.c_str());
        for (const auto &oArg : m_poPrivate->m_oFunctionArgs)
            papszArgs = QSLSetNameValue(papszArgs, oArg.first.c_str(),
                                        oArg.second.c_str());
        eErr = poEntry->Call(apBuffers.empty() ? nullptr : apBuffers.data(),
                             nSources, pData, nBufXSize, nBufYSize, eSrcType,
                             eBufType, static_cast<int>(nPixelSpace),
                             static_cast<int>(nLineSpace), papszArgs);
        QSLDestroy(papszArgs);
    }

    FreeBuffers();
    return eErr;
}

int VRTDerivedRasterBand::IGetDataCoverageStatus(int /* nXOff */,
                                                 int /* nYOff */,
                                                 int /* nXSize */,
                                                 int /* nYSize */,
                                                 int /* nMaskFlagStop */,
                                                 double *pdfDataPct)
{
    if (pdfDataPct != nullptr)
        *pdfDataPct = -1.0;
    return VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED |
           VOXA_DATA_COVERAGE_STATUS_DATA;
}

/* The statistics are those of the computed pixels, never of the sources. */

double VRTDerivedRasterBand::GetMinimum(int *pbSuccess)
{
    return VOXARasterBand::GetMinimum(pbSuccess);
}

double VRTDerivedRasterBand::GetMaximum(int *pbSuccess)
{
    return VOXARasterBand::GetMaximum(pbSuccess);
}

QOXErr VRTDerivedRasterBand::ComputeRasterMinMax(int bApproxOK,
                                                 double *adfMinMax)
{
    return VOXARasterBand::ComputeRasterMinMax(bApproxOK, adfMinMax);
}

QOXErr VRTDerivedRasterBand::ComputeStatistics(
    int bApproxOK, double *pdfMin, double *pdfMax, double *pdfMean,
    double *pdfStdDev, VOXAProgressCallback pfnProgress, void *pProgressData)
{
    return VOXARasterBand::ComputeStatistics(bApproxOK, pdfMin, pdfMax,
                                             pdfMean, pdfStdDev, pfnProgress,
                                             pProgressData);
}

QOXErr VRTDerivedRasterBand::GetHistogram(double dfMin, double dfMax,
                                          int nBuckets,
                                          uint64_t *panHistogram,
                                          int bIncludeOutOfRange,
                                          int bApproxOK,
                                          VOXAProgressCallback pfnProgress,
                                          void *pProgressData)
{
    return VRTRasterBand::GetHistogram(dfMin, dfMax, nBuckets, panHistogram,
                                       bIncludeOutOfRange, bApproxOK,
                                       pfnProgress, pProgressData);
}

/* ------------------------------------------------------------------------ */
/*      Document                                                            */
/* ------------------------------------------------------------------------ */

QOXErr VRTDerivedRasterBand::XMLInit(const QOXXMLNode *psTree,
                                     const char *pszVRTPath,
                                     VRTSharedSourceMap &oMap)
{
    const QOXErr eErr = VRTSourcedRasterBand::XMLInit(psTree, pszVRTPath, oMap);
    if (eErr != QE_None)
        return eErr;

    QOXXMLNode *psNode = const_cast<QOXXMLNode *>(psTree);

    const char *pszFuncNameIn =
        QOXGetXMLValue(psNode, "PixelFunctionType", nullptr);
    SetPixelFunctionName(pszFuncNameIn);
    if (pszFuncNameIn == nullptr || pszFuncNameIn[0] == '\0')
    {
        QOXError(QE_Failure, QOXE_Generic, "PixelFunctionType missing");
        return QE_Failure;
    }

    m_poPrivate->m_osLanguage =
        QOXGetXMLValue(psNode, "PixelFunctionLanguage", "C");
    if (!EQUAL(m_poPrivate->m_osLanguage.c_str(), "C") &&
        !EQUAL(m_poPrivate->m_osLanguage.c_str(), "Python"))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported PixelFunctionLanguage");
        return QE_Failure;
    }
    const bool bPython = EQUAL(m_poPrivate->m_osLanguage.c_str(), "Python");

    m_poPrivate->m_osCode = QOXGetXMLValue(psNode, "PixelFunctionCode", "");
    if (!m_poPrivate->m_osCode.empty() && !bPython)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PixelFunctionCode can only be used with Python");
        return QE_Failure;
    }

    m_poPrivate->m_nBufferRadius =
        atoi(QOXGetXMLValue(psNode, "BufferRadius", "0"));
    if (m_poPrivate->m_nBufferRadius < 0 ||
        m_poPrivate->m_nBufferRadius > 1024)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid value for BufferRadius");
        return QE_Failure;
    }
    if (m_poPrivate->m_nBufferRadius != 0 && !bPython)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "BufferRadius can only be used with Python");
        return QE_Failure;
    }

    if (const QOXXMLNode *psArgs =
            QOXGetXMLNode(psNode, "PixelFunctionArguments"))
    {
        for (const QOXXMLNode *psIter = psArgs->psFirstChild;
             psIter != nullptr; psIter = psIter->psNextSibling)
        {
            if (psIter->eNodeType != QXT_Attribute)
                continue;
            const char *pszValue =
                psIter->psFirstChild != nullptr &&
                        psIter->psFirstChild->pszValue != nullptr
                    ? psIter->psFirstChild->pszValue
                    : "";
            m_poPrivate->m_oFunctionArgs.emplace_back(psIter->pszValue,
                                                      pszValue);
        }
    }

    if (const char *pszTransferType =
            QOXGetXMLValue(psNode, "SourceTransferType", nullptr))
        SetSourceTransferType(VOXAGetDataTypeByName(pszTransferType));

    return QE_None;
}

QOXXMLNode *VRTDerivedRasterBand::SerializeToXML(const char *pszVRTPath)
{
    QOXXMLNode *psTree = VRTSourcedRasterBand::SerializeToXML(pszVRTPath);
    if (psTree == nullptr)
        return nullptr;

    /* Goes after the attributes already present. */
    QOXAddXMLAttributeAndValue(psTree, "subClass", "VRTDerivedRasterBand");

    if (!EQUAL(m_poPrivate->m_osLanguage.c_str(), "C"))
        QOXCreateXMLElementAndValue(psTree, "PixelFunctionLanguage",
                                    m_poPrivate->m_osLanguage.c_str());

    if (pszFuncName != nullptr && pszFuncName[0] != '\0')
        QOXCreateXMLElementAndValue(psTree, "PixelFunctionType", pszFuncName);

    if (!m_poPrivate->m_oFunctionArgs.empty())
    {
        QOXXMLNode *psArgs =
            QOXCreateXMLNode(psTree, QXT_Element, "PixelFunctionArguments");
        for (const auto &oArg : m_poPrivate->m_oFunctionArgs)
            QOXAddXMLAttributeAndValue(psArgs, oArg.first.c_str(),
                                       oArg.second.c_str());
    }

    if (!m_poPrivate->m_osCode.empty())
    {
        QOXXMLNode *psCode =
            QOXCreateXMLNode(psTree, QXT_Element, "PixelFunctionCode");
        if (m_poPrivate->m_osCode.find("<![CDATA[") != std::string::npos)
        {
            QOXCreateXMLNode(psCode, QXT_Text,
                             m_poPrivate->m_osCode.c_str());
        }
        else
        {
            const std::string osLiteral =
                "<![CDATA[" + m_poPrivate->m_osCode + "]]>";
            QOXCreateXMLNode(psCode, QXT_Literal, osLiteral.c_str());
        }
    }

    if (m_poPrivate->m_nBufferRadius != 0)
        QOXCreateXMLElementAndValue(
            psTree, "BufferRadius",
            QOXSPrintf("%d", m_poPrivate->m_nBufferRadius));

    if (eSourceTransferType != VDT_Unknown)
        QOXCreateXMLElementAndValue(psTree, "SourceTransferType",
                                    VOXAGetDataTypeName(eSourceTransferType));

    return psTree;
}
