/*
 * voxadrivermanager.cpp: the process-wide registry of drivers: lookup by
 * index and name, registration, plug-in loading from the plug-in
 * directories, the skip lists, the "[order]" section of "drivers.ini", and
 * the teardown that closes what is still open.
 */
#include "voxa_core_p.h"
#include "voxa_flat_p.h"
#include "voxa_pam.h"
#include "voxaproxypool_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_compressor.h"
#include "qox_http.h"
#include "zek_srs_api.h"
#include "zek_xerces_p.h"
#include "voxa_alg.h"
#include "qox_findfile_p.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

namespace
{

std::atomic<VOXADriverManager *> g_poDM{nullptr};
QOXMutex *hDMMutex = nullptr;

constexpr double DM_MUTEX_WAIT = 1000.0;

/* Release numbers of this library: plug-ins built for it may sit in a
 * subdirectory named after them. */
constexpr int VOXA_PLUGIN_RELEASE_MAJOR = 3;
constexpr int VOXA_PLUGIN_RELEASE_MINOR = 5;

QOXString UpperName(const char *pszName)
{
    QOXString osName(pszName);
    osName.toupper();
    return osName;
}

}  // namespace

VOXADriverManager *GetVOXADriverManager()
{
    VOXADriverManager *poDM = g_poDM.load(std::memory_order_acquire);
    if (poDM == nullptr)
    {
        QOXMutexHolder oHolder(&hDMMutex, DM_MUTEX_WAIT);
        poDM = g_poDM.load(std::memory_order_acquire);
        if (poDM == nullptr)
        {
            poDM = new VOXADriverManager();
            g_poDM.store(poDM, std::memory_order_release);
        }
    }
    return poDM;
}

VOXADriverManager::VOXADriverManager()
{
    QOXLoadConfigOptionsFromPredefinedFiles();
    if (QOXGetConfigOption("VOXA_DATA", nullptr) == nullptr)
        QOXPushFinderLocation(QOXGetInstallDataDir().c_str());
}

VOXADriverManager::~VOXADriverManager()
{
    // The dataset pool stays while the remaining datasets are closed (they
    // may hold pooled proxies), then goes with the datasets it holds.
    VOXAProxyPoolKeepAlive();

    // Datasets that hold others (overviews, proxies) let them go first, so
    // that what remains can be closed in any order.
    bool bClosedSomething = true;
    while (bClosedSomething)
    {
        bClosedSomething = false;
        int nDSCount = 0;
        VOXADataset **papoDSList = VOXADataset::GetOpenDatasets(&nDSCount);
        const std::vector<VOXADataset *> apoDS(papoDSList,
                                               papoDSList + nDSCount);
        for (VOXADataset *poDS : apoDS)
        {
            if (poDS->CloseDependentDatasets())
            {
                bClosedSomething = true;
                break;
            }
        }
    }

    VOXAProxyPoolDestroyNow();

    {
        int nDSCount = 0;
        VOXADataset **papoDSList = VOXADataset::GetOpenDatasets(&nDSCount);
        const std::vector<VOXADataset *> apoDS(papoDSList,
                                               papoDSList + nDSCount);
        for (VOXADataset *poDS : apoDS)
        {
            QOXDebug("VOXA",
                     "Force close of %s (%p) in VOXADriverManager cleanup.",
                     poDS->GetDescription(), poDS);
            delete poDS;
        }
    }

    while (GetDriverCount() > 0)
    {
        VOXADriver *poDriver = nullptr;
        {
            QOXMutexHolder oHolder(&hDMMutex, DM_MUTEX_WAIT);
            poDriver = GetDriver_unlocked(0);
            if (poDriver != nullptr)
                DeregisterDriver(poDriver);
        }
        delete poDriver;
    }

    /* ---- Python plug-ins [python] ---- */
    // After the drivers, which hold objects of the glue modules.
    CleanupPythonDrivers();
    /* ---- end of Python plug-ins [python] ---- */

    /* ---- global thread pool [drivers2] ---- */
    VOXAReleaseGlobalThreadPool();
    /* ---- end of global thread pool [drivers2] ---- */

    PamCleanProxyDB();

    VUQFree(papoDrivers);
    papoDrivers = nullptr;

    ZSRCleanup();
    ZEKXercesMutexCleanup();
    VOXATransformerRegistryMutexCleanup();
    QOXFinderClean();
    QOXFreeConfig();
    QOXCleanupSharedFileMutex();
    VUQCleanupFileManager();
    QOXDestroyCompressorRegistry();
    QOXCleanupTLS();
    if (hDMMutex != nullptr)
    {
        QOXDestroyMutex(hDMMutex);
        hDMMutex = nullptr;
    }
    VOXADestroyDatasetListMutex();
    // Every band is gone with its dataset: the block cache's lock can go.
    VOXARasterBlock::DestroyRBMutex();
    QOXCleanupErrorMutex();
    QOXDestroyLocaleMutex();
    QOXHTTPCleanup();
    QOXCleanupMasterMutex();

    VOXADriverManager *poThis = this;
    g_poDM.compare_exchange_strong(poThis, nullptr);
}

/* ------------------------------------------------------------------------ */
/*      Lookup                                                              */
/* ------------------------------------------------------------------------ */

int VOXADriverManager::GetDriverCount() const
{
    return nDrivers.load(std::memory_order_acquire);
}

VOXADriver *VOXADriverManager::GetDriver_unlocked(int iDriver)
{
    if (iDriver < 0 || iDriver >= nDrivers.load())
        return nullptr;
    return papoDrivers[iDriver];
}

VOXADriver *VOXADriverManager::GetDriver(int iDriver)
{
    QOXMutexHolder oHolder(&hDMMutex, DM_MUTEX_WAIT);
    return GetDriver_unlocked(iDriver);
}

VOXADriver *VOXADriverManager::GetDriverByName_unlocked(const char *pszName) const
{
    if (pszName == nullptr)
        return nullptr;
    auto oIter = oMapNameToDrivers.find(UpperName(pszName));
    return oIter != oMapNameToDrivers.end() ? oIter->second : nullptr;
}

VOXADriver *VOXADriverManager::GetDriverByName(const char *pszName)
{
    QOXMutexHolder oHolder(&hDMMutex, DM_MUTEX_WAIT);
    // The driver's former name.
    if (pszName != nullptr && EQUAL(pszName, "CartoDB"))
        pszName = "Carto";
    return GetDriverByName_unlocked(pszName);
}

/* ------------------------------------------------------------------------ */
/*      Registration                                                        */
/* ------------------------------------------------------------------------ */

int VOXADriverManager::RegisterDriver(VOXADriver *poDriver)
{
    QOXMutexHolder oHolder(&hDMMutex, DM_MUTEX_WAIT);

    if (GetDriverByName_unlocked(poDriver->GetDescription()) == poDriver)
    {
        const int nCount = nDrivers.load();
        for (int i = 0; i < nCount; ++i)
        {
            if (papoDrivers[i] == poDriver)
                return i;
        }
    }

    const int nCount = nDrivers.load();
    VOXADriver **papoNewDrivers = static_cast<VOXADriver **>(VUQReallocVerbose(
        papoDrivers, sizeof(VOXADriver *) * (static_cast<size_t>(nCount) + 1),
        __FILE__, __LINE__));
    if (papoNewDrivers == nullptr)
        return -1;
    papoDrivers = papoNewDrivers;
    papoDrivers[nCount] = poDriver;
    nDrivers.store(nCount + 1, std::memory_order_release);

    if (poDriver->OpenFunc != nullptr || poDriver->OpenWithDriverFunc != nullptr)
        poDriver->SetMetadataItem(VOXA_DCAP_OPEN, "YES");
    if (poDriver->CreateFunc != nullptr ||
        poDriver->CreateWithDriverFunc != nullptr)
        poDriver->SetMetadataItem(VOXA_DCAP_CREATE, "YES");
    if (poDriver->CreateCopyFunc != nullptr)
        poDriver->SetMetadataItem(VOXA_DCAP_CREATECOPY, "YES");
    if (poDriver->CreateMultiDimensionalFunc != nullptr)
        poDriver->SetMetadataItem(VOXA_DCAP_CREATE_MULTIDIMENSIONAL, "YES");

    if (poDriver->GetMetadataItem(VOXA_DCAP_RASTER) == nullptr &&
        poDriver->GetMetadataItem(VOXA_DCAP_VECTOR) == nullptr &&
        poDriver->GetMetadataItem(VOXA_DCAP_GNM) == nullptr)
    {
        QOXDebug("VOXA", "Assuming DCAP_RASTER for driver %s. Please fix it.",
                 poDriver->GetDescription());
        poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    }

    if (poDriver->GetMetadataItem(VOXA_DMD_OPENOPTIONLIST) != nullptr &&
        poDriver->IdentifyFunc == nullptr &&
        poDriver->IdentifyWithDriverFunc == nullptr &&
        !STARTS_WITH_CI(poDriver->GetDescription(), "Interlis"))
    {
        QOXDebug("VOXA",
                 "Driver %s that defines VOXA_DMD_OPENOPTIONLIST must also "
                 "implement Identify(), so that it can be used",
                 poDriver->GetDescription());
    }

    oMapNameToDrivers[UpperName(poDriver->GetDescription())] = poDriver;
    return nCount;
}

void VOXADriverManager::DeregisterDriver(VOXADriver *poDriver)
{
    QOXMutexHolder oHolder(&hDMMutex, DM_MUTEX_WAIT);

    const int nCount = nDrivers.load();
    int iDriver = 0;
    for (; iDriver < nCount; ++iDriver)
    {
        if (papoDrivers[iDriver] == poDriver)
            break;
    }
    if (iDriver == nCount)
        return;

    for (int i = iDriver; i < nCount - 1; ++i)
        papoDrivers[i] = papoDrivers[i + 1];
    nDrivers.store(nCount - 1, std::memory_order_release);

    // The name now leads to the latest other driver of that name, if any.
    const QOXString osName = UpperName(poDriver->GetDescription());
    auto oIter = oMapNameToDrivers.find(osName);
    if (oIter != oMapNameToDrivers.end() && oIter->second == poDriver)
    {
        oMapNameToDrivers.erase(oIter);
        for (int i = nCount - 2; i >= 0; --i)
        {
            if (UpperName(papoDrivers[i]->GetDescription()) == osName)
            {
                oMapNameToDrivers[osName] = papoDrivers[i];
                break;
            }
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Plug-ins                                                            */
/* ------------------------------------------------------------------------ */

char **VOXADriverManager::GetSearchPaths(const char *pszVOXADriverPath)
{
    if (pszVOXADriverPath == nullptr)
        return QSLAddString(nullptr, QOXGetInstallPluginDir().c_str());
    return QSLTokenizeStringComplex(pszVOXADriverPath, ";", TRUE, FALSE);
}

void VOXADriverManager::AutoLoadDrivers()
{
    const char *pszDriverPath = QOXGetConfigOption("VOXA_DRIVER_PATH", nullptr);
    if (pszDriverPath == nullptr)
        pszDriverPath = QOXGetConfigOption("ZEK_DRIVER_PATH", nullptr);
    if (pszDriverPath != nullptr && EQUAL(pszDriverPath, "disable"))
    {
        QOXDebug("VOXA", "VOXADriverManager::AutoLoadDrivers() disabled.");
        return;
    }

    QOXStringList aosSearchPaths(GetSearchPaths(pszDriverPath), TRUE);
    bool bCalledAnyEntryPoint = false;

    for (int iDir = 0; iDir < aosSearchPaths.size(); ++iDir)
    {
        QOXString osDir(aosSearchPaths[iDir]);
        const QOXString osVersionedDir = QOXFormFilename(
            osDir.c_str(),
            QOXSPrintf("%d.%d", VOXA_PLUGIN_RELEASE_MAJOR,
                       VOXA_PLUGIN_RELEASE_MINOR),
            nullptr);
        VUQStatBufL sStat;
        if (VUQStatExL(osVersionedDir.c_str(), &sStat,
                       VUQ_STAT_EXISTS_FLAG | VUQ_STAT_NATURE_FLAG) == 0 &&
            VUQ_ISDIR(sStat.st_mode))
        {
            osDir = osVersionedDir;
        }

        QOXStringList aosFiles(VUQReadDir(osDir.c_str()), TRUE);
        for (int iFile = 0; iFile < aosFiles.size(); ++iFile)
        {
            const char *pszFile = aosFiles[iFile];
            const QOXString osExtension = QOXGetExtension(pszFile);
            if (!EQUAL(osExtension.c_str(), "dll") &&
                !EQUAL(osExtension.c_str(), "so") &&
                !EQUAL(osExtension.c_str(), "dylib"))
            {
                if (strcmp(pszFile, "drivers.ini") == 0)
                    m_osDriversIniPath =
                        QOXFormFilename(osDir.c_str(), pszFile, nullptr);
                continue;
            }

            const QOXString osBasename = QOXGetBasename(pszFile);
            QOXString osFuncName;
            if (STARTS_WITH_CI(osBasename.c_str(), "voxa_"))
                osFuncName = "VOXARegister_" + osBasename.substr(strlen("voxa_"));
            else if (STARTS_WITH_CI(osBasename.c_str(), "zek_"))
                osFuncName = "RegisterZEK" + osBasename.substr(strlen("zek_"));
            else
                continue;

            const QOXString osPath =
                QOXFormFilename(osDir.c_str(), pszFile, nullptr);

            QOXErrorReset();
            void *pRegister = nullptr;
            {
                QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
                pRegister = QOXGetSymbol(osPath.c_str(), osFuncName.c_str());
            }
            if (pRegister == nullptr)
            {
                const QOXString osFirstError = QOXGetLastErrorMsg();
                osFuncName = "VOXARegisterMe";
                pRegister = QOXGetSymbol(osPath.c_str(), osFuncName.c_str());
                if (pRegister == nullptr)
                {
                    QOXError(QE_Failure, QOXE_Generic, "%s",
                             osFirstError.c_str());
                    continue;
                }
            }

            QOXDebug("VOXA", "Auto register %s using %s.", osPath.c_str(),
                     osFuncName.c_str());
            reinterpret_cast<void (*)()>(pRegister)();
            bCalledAnyEntryPoint = true;
        }
    }

    // An order file only means something next to plug-ins.
    if (!bCalledAnyEntryPoint)
        m_osDriversIniPath.clear();
}

void VOXADriverManager::AutoSkipDrivers()
{
    std::vector<QOXString> aosNames;
    const char *pszVOXASkip = QOXGetConfigOption("VOXA_SKIP", nullptr);
    if (pszVOXASkip != nullptr)
    {
        const char *pszSep = strchr(pszVOXASkip, ',') != nullptr ? "," : " ";
        QOXStringList aosList(
            QSLTokenizeStringComplex(pszVOXASkip, pszSep, FALSE, FALSE), TRUE);
        for (int i = 0; i < aosList.size(); ++i)
            aosNames.emplace_back(aosList[i]);
    }
    const char *pszZEKSkip = QOXGetConfigOption("ZEK_SKIP", nullptr);
    if (pszZEKSkip != nullptr)
    {
        QOXStringList aosList(
            QSLTokenizeStringComplex(pszZEKSkip, ",", FALSE, FALSE), TRUE);
        for (int i = 0; i < aosList.size(); ++i)
            aosNames.emplace_back(aosList[i]);
    }

    for (const QOXString &osName : aosNames)
    {
        VOXADriver *poDriver = GetDriverByName(osName.c_str());
        if (poDriver == nullptr)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Unable to find driver %s to unload from VOXA_SKIP "
                     "environment variable.",
                     osName.c_str());
            continue;
        }
        QOXDebug("VOXA", "AutoSkipDriver(%s)", osName.c_str());
        DeregisterDriver(poDriver);
        delete poDriver;
    }
}

void VOXADriverManager::ReorderDrivers()
{
    if (m_osDriversIniPath.empty())
        return;

    QOXMutexHolder oHolder(&hDMMutex, DM_MUTEX_WAIT);

    VUQLFILE *fp = VUQFOpenL(m_osDriversIniPath.c_str(), "rb");
    if (fp == nullptr)
        return;

    std::vector<QOXString> aosOrderedNames;
    std::set<QOXString> oSetOrderedNames;
    bool bInOrderSection = false;
    const char *pszLine = nullptr;
    while ((pszLine = QOXReadLine2L(fp, 1024, nullptr)) != nullptr)
    {
        if (pszLine[0] == '#')
            continue;
        bool bBlank = true;
        for (const char *p = pszLine; *p != '\0'; ++p)
        {
            if (!isspace(static_cast<unsigned char>(*p)))
            {
                bBlank = false;
                break;
            }
        }
        if (bBlank)
            continue;

        if (strcmp(pszLine, "[order]") == 0)
        {
            bInOrderSection = true;
            continue;
        }
        if (pszLine[0] == '[')
        {
            bInOrderSection = false;
            continue;
        }
        if (!bInOrderSection)
            continue;

        const QOXString osUpper = UpperName(pszLine);
        if (oSetOrderedNames.find(osUpper) != oSetOrderedNames.end())
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Duplicated name %s in [order] section", pszLine);
        }
        else if (GetDriverByName_unlocked(pszLine) != nullptr)
        {
            aosOrderedNames.emplace_back(osUpper);
            oSetOrderedNames.insert(osUpper);
        }
    }
    VUQFCloseL(fp);

    // Several driver objects may share a name: they move together, by
    // object, never rebuilt from the name alone.
    const int nCount = nDrivers.load();
    std::vector<VOXADriver *> apoNewOrder;
    apoNewOrder.reserve(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i)
    {
        VOXADriver *poDriver = papoDrivers[i];
        if (oSetOrderedNames.find(UpperName(poDriver->GetDescription())) ==
            oSetOrderedNames.end())
        {
            QOXDebug("VOXA",
                     "Driver %s is registered but not listed in %s. It will "
                     "be registered before other drivers.",
                     poDriver->GetDescription(), m_osDriversIniPath.c_str());
            apoNewOrder.push_back(poDriver);
        }
    }
    for (const QOXString &osName : aosOrderedNames)
    {
        for (int i = 0; i < nCount; ++i)
        {
            if (UpperName(papoDrivers[i]->GetDescription()) == osName)
                apoNewOrder.push_back(papoDrivers[i]);
        }
    }
    std::copy(apoNewOrder.begin(), apoNewOrder.end(), papoDrivers);
}

/* ------------------------------------------------------------------------ */
/*      Deprecated drivers                                                  */
/* ------------------------------------------------------------------------ */

bool VOXAIsDriverDeprecatedForVOXA35StillEnabled(const char *pszDriverName,
                                                 const char *pszExtraMsg)
{
    const QOXString osConfigOption =
        QOXOPrintf("VOXA_ENABLE_DEPRECATED_DRIVER_%s", pszDriverName);
    if (QOXTestBool(QOXGetConfigOption(osConfigOption.c_str(), "NO")))
        return true;
    QOXError(QE_Failure, QOXE_Generic,
             "Driver %s is considered for removal in VOXA 3.5.%s You are "
             "invited to convert any dataset in that format to another more "
             "common one. If you need this driver in future VOXA versions, "
             "set the %s configuration option to YES to enable it again.",
             pszDriverName, pszExtraMsg != nullptr ? pszExtraMsg : "",
             osConfigOption.c_str());
    return false;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

int QOX_STDCALL VOXAGetDriverCount()
{
    return VOXAFlatCall("VOXAGetDriverCount", 0,
                        [] { return GetVOXADriverManager()->GetDriverCount(); });
}

VOXADriverH QOX_STDCALL VOXAGetDriver(int iDriver)
{
    return VOXAFlatCall(
        "VOXAGetDriver", static_cast<VOXADriverH>(nullptr),
        [&]
        { return VOXADriver::ToHandle(GetVOXADriverManager()->GetDriver(iDriver)); });
}

VOXADriverH QOX_STDCALL VOXAGetDriverByName(const char *pszName)
{
    VALIDATE_POINTER1(pszName, "VOXAGetDriverByName", nullptr);
    return VOXAFlatCall("VOXAGetDriverByName", static_cast<VOXADriverH>(nullptr),
                        [&]
                        {
                            return VOXADriver::ToHandle(
                                GetVOXADriverManager()->GetDriverByName(pszName));
                        });
}

int QOX_STDCALL VOXARegisterDriver(VOXADriverH hDriver)
{
    VALIDATE_POINTER1(hDriver, "VOXARegisterDriver", 0);
    return VOXAFlatCall("VOXARegisterDriver", -1,
                        [&]
                        {
                            return GetVOXADriverManager()->RegisterDriver(
                                VOXADriver::FromHandle(hDriver));
                        });
}

void QOX_STDCALL VOXADeregisterDriver(VOXADriverH hDriver)
{
    VALIDATE_POINTER0(hDriver, "VOXADeregisterDriver");
    VOXAFlatCallVoid("VOXADeregisterDriver",
                     [&]
                     {
                         GetVOXADriverManager()->DeregisterDriver(
                             VOXADriver::FromHandle(hDriver));
                     });
}

void QOX_STDCALL VOXADestroyDriverManager()
{
    VOXAFlatCallVoid("VOXADestroyDriverManager",
                     []
                     {
                         VOXADriverManager *poDM = g_poDM.load();
                         if (poDM != nullptr)
                             delete poDM;
                     });
}
