/*
 * zek_proj_p.cpp: one PROJ context per thread, kept in step with the
 * process-wide PROJ settings, the per-thread CRS object caches, and the
 * bridge that routes PROJ's log into the error and debug channels.
 */
#include "zek_proj_p.h"

#include <mutex>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "zek_srs_api.h"

namespace
{

/* ------------------------------------------------------------------------ */
/*      Process-wide settings                                               */
/* ------------------------------------------------------------------------ */

/* Each setter bumps a generation; a thread's context applies a setting when
 * the generation it last saw differs. Nothing happens for threads as long
 * as no setter is called, so PROJ's own defaults stay untouched. */
struct ZSRProjGlobalSettings
{
    std::mutex oMutex{};
    int nSearchPathGeneration = 0;
    int nAuxDbPathsGeneration = 0;
    int nNetworkEnabledGeneration = 0;
    QOXStringList aosSearchPaths{};
    QOXStringList aosAuxDbPaths{};
    int nNetworkEnabled = -1;  // -1: PROJ not asked yet
};

ZSRProjGlobalSettings &ZSRProjSettings()
{
    // Never destroyed: threads may still ask for their context while the
    // process tears its statics down.
    static ZSRProjGlobalSettings *poSettings = new ZSRProjGlobalSettings();
    return *poSettings;
}

/* ------------------------------------------------------------------------ */
/*      Log bridge                                                          */
/* ------------------------------------------------------------------------ */

void ZSRProjLogBridge(void * /* user data */, int nLevel, const char *pszMsg)
{
    if (nLevel == PJ_LOG_ERROR)
        QOXError(QE_Failure, QOXE_Generic, "PROJ: %s", pszMsg);
    else if (nLevel == PJ_LOG_DEBUG)
        QOXDebug("PROJ", "%s", pszMsg);
    else if (nLevel == PJ_LOG_TRACE)
        QOXDebug("PROJ_TRACE", "%s", pszMsg);
}

/* proj_context_create() copies PROJ's default context, and proj_info()
 * rewrites strings of that same context (its search-path text, the user
 * directory): the two must never run at once. Every call of the library to
 * either holds this lock. */
std::mutex &ZSRProjDefaultContextMutex()
{
    // Never destroyed, like the settings.
    static std::mutex *poMutex = new std::mutex();
    return *poMutex;
}

PJ_CONTEXT *ZSRCreateProjContext()
{
    // A null context is handed to PROJ like any other: PROJ then uses its
    // default context.
    PJ_CONTEXT *ctx = nullptr;
    {
        std::lock_guard<std::mutex> oLock(ZSRProjDefaultContextMutex());
        ctx = proj_context_create();
    }
    proj_log_func(ctx, nullptr, ZSRProjLogBridge);
    return ctx;
}

/* ------------------------------------------------------------------------ */
/*      Per-thread state                                                    */
/* ------------------------------------------------------------------------ */

void ZSRFreeThreadProjState(void *pData)
{
    auto *poState = static_cast<ZSRThreadProjState *>(pData);
    if (poState)
    {
        poState->Cleanup();
        delete poState;
    }
}

/* Used by every thread whose thread-local storage cannot be set up. Nothing
 * guards it: this only happens when memory has run out. */
std::once_flag gZSRFallbackOnce;
std::unique_ptr<ZSRThreadProjState> gpoZSRFallbackState;

ZSRThreadProjState *ZSRGetFallbackProjState()
{
    std::call_once(gZSRFallbackOnce,
                   []() { gpoZSRFallbackState.reset(new ZSRThreadProjState()); });
    return gpoZSRFallbackState.get();
}

}  // namespace

ZSRThreadProjState::ZSRThreadProjState() : ctx(ZSRCreateProjContext())
{
}

ZSRThreadProjState::~ZSRThreadProjState()
{
    Cleanup();
}

void ZSRThreadProjState::Cleanup()
{
    // Cached objects belong to the context: they go first.
    oCache.Clear();
    if (ctx)
        proj_context_destroy(ctx);
    ctx = nullptr;
    nSearchPathGenerationSeen = 0;
    nAuxDbPathsGenerationSeen = 0;
    nNetworkEnabledGenerationSeen = 0;
}

ZSRThreadProjState *ZSRGetThreadProjState()
{
    int bMemoryError = FALSE;
    auto *poState = static_cast<ZSRThreadProjState *>(
        QOXGetTLSEx(QTLS_PROJCONTEXTHOLDER, &bMemoryError));
    if (bMemoryError)
        return ZSRGetFallbackProjState();
    if (poState)
        return poState;

    poState = new ZSRThreadProjState();
    QOXSetTLSWithFreeFuncEx(QTLS_PROJCONTEXTHOLDER, poState,
                            ZSRFreeThreadProjState, &bMemoryError);
    if (bMemoryError)
    {
        delete poState;
        return ZSRGetFallbackProjState();
    }
    return poState;
}

PJ_CONTEXT *ZSRGetThreadProjContext()
{
    ZSRThreadProjState *poState = ZSRGetThreadProjState();
    if (poState->ctx == nullptr)
        poState->ctx = ZSRCreateProjContext();
    PJ_CONTEXT *ctx = poState->ctx;

    auto &oSettings = ZSRProjSettings();
    std::lock_guard<std::mutex> oLock(oSettings.oMutex);
    if (poState->nSearchPathGenerationSeen != oSettings.nSearchPathGeneration)
    {
        poState->nSearchPathGenerationSeen = oSettings.nSearchPathGeneration;
        proj_context_set_search_paths(ctx, oSettings.aosSearchPaths.Count(),
                                      oSettings.aosSearchPaths.List());
    }
    if (poState->nAuxDbPathsGenerationSeen != oSettings.nAuxDbPathsGeneration)
    {
        poState->nAuxDbPathsGenerationSeen = oSettings.nAuxDbPathsGeneration;
        // Only the auxiliary list changes: the main database is given back
        // as it is.
        const char *pszMainDb = proj_context_get_database_path(ctx);
        const std::string osMainDb(pszMainDb ? pszMainDb : "");
        proj_context_set_database_path(
            ctx, pszMainDb ? osMainDb.c_str() : nullptr,
            oSettings.aosAuxDbPaths.List(), nullptr);
    }
    if (poState->nNetworkEnabledGenerationSeen !=
        oSettings.nNetworkEnabledGeneration)
    {
        poState->nNetworkEnabledGenerationSeen =
            oSettings.nNetworkEnabledGeneration;
        proj_context_set_enable_network(ctx, oSettings.nNetworkEnabled);
    }
    return ctx;
}

ZSRProjTLSCache *ZSRGetThreadProjCache()
{
    return &(ZSRGetThreadProjState()->oCache);
}

void ZSRCleanupThreadProjContext()
{
    int bMemoryError = FALSE;
    auto *poState = static_cast<ZSRThreadProjState *>(
        QOXGetTLSEx(QTLS_PROJCONTEXTHOLDER, &bMemoryError));
    if (bMemoryError)
        poState = ZSRGetFallbackProjState();
    if (poState)
        poState->Cleanup();
}

/* ------------------------------------------------------------------------ */
/*      Object caches                                                       */
/* ------------------------------------------------------------------------ */

PJ *ZSRProjTLSCache::FetchEpsgObject(int nCode, bool bUseNonDeprecated,
                                     bool bAddTOWGS84)
{
    SharedPJ pj;
    const EPSGCacheKey key{nCode, bUseNonDeprecated, bAddTOWGS84};
    if (!m_oCacheEPSG.tryGet(key, pj))
        return nullptr;
    return proj_clone(ZSRGetThreadProjContext(), pj.get());
}

void ZSRProjTLSCache::StoreEpsgObject(int nCode, bool bUseNonDeprecated,
                                      bool bAddTOWGS84, const PJ *pj)
{
    PJ *pjClone = proj_clone(ZSRGetThreadProjContext(), pj);
    if (pjClone == nullptr)
        return;
    const EPSGCacheKey key{nCode, bUseNonDeprecated, bAddTOWGS84};
    m_oCacheEPSG.insert(key, SharedPJ(pjClone, ZSRPJDeleter()));
}

PJ *ZSRProjTLSCache::FetchWktObject(const std::string &osWKT)
{
    SharedPJ pj;
    if (!m_oCacheWKT.tryGet(osWKT, pj))
        return nullptr;
    return proj_clone(ZSRGetThreadProjContext(), pj.get());
}

void ZSRProjTLSCache::StoreWktObject(const std::string &osWKT, const PJ *pj)
{
    PJ *pjClone = proj_clone(ZSRGetThreadProjContext(), pj);
    if (pjClone == nullptr)
        return;
    m_oCacheWKT.insert(osWKT, SharedPJ(pjClone, ZSRPJDeleter()));
}

void ZSRProjTLSCache::Clear()
{
    m_oCacheEPSG.clear();
    m_oCacheWKT.clear();
}

/* ------------------------------------------------------------------------ */
/*      Exported settings functions                                         */
/* ------------------------------------------------------------------------ */

void ZSRGetPROJVersion(int *pnMajor, int *pnMinor, int *pnPatch)
{
    std::lock_guard<std::mutex> oLock(ZSRProjDefaultContextMutex());
    const PJ_INFO info = proj_info();
    if (pnMajor)
        *pnMajor = info.major;
    if (pnMinor)
        *pnMinor = info.minor;
    if (pnPatch)
        *pnPatch = info.patch;
}

void ZSRSetPROJSearchPaths(const char *const *papszPaths)
{
    auto &oSettings = ZSRProjSettings();
    std::lock_guard<std::mutex> oLock(oSettings.oMutex);
    oSettings.nSearchPathGeneration++;
    oSettings.aosSearchPaths.Assign(QSLDuplicate(papszPaths), TRUE);
}

char **ZSRGetPROJSearchPaths()
{
    auto &oSettings = ZSRProjSettings();
    std::lock_guard<std::mutex> oLock(oSettings.oMutex);
    if (oSettings.nSearchPathGeneration > 0 && !oSettings.aosSearchPaths.empty())
        return QSLDuplicate(oSettings.aosSearchPaths.List());

    // The text lives in PROJ's default context until the next proj_info():
    // it is split while the lock is held.
    std::lock_guard<std::mutex> oDefaultLock(ZSRProjDefaultContextMutex());
    const PJ_INFO info = proj_info();
    return QSLTokenizeString2(info.searchpath, ";", 0);
}

void ZSRSetPROJAuxDbPaths(const char *const *papszAux)
{
    auto &oSettings = ZSRProjSettings();
    std::lock_guard<std::mutex> oLock(oSettings.oMutex);
    oSettings.nAuxDbPathsGeneration++;
    oSettings.aosAuxDbPaths.Assign(QSLDuplicate(papszAux), TRUE);
}

char **ZSRGetPROJAuxDbPaths()
{
    auto &oSettings = ZSRProjSettings();
    std::lock_guard<std::mutex> oLock(oSettings.oMutex);
    return QSLDuplicate(oSettings.aosAuxDbPaths.List());
}

void ZSRSetPROJEnableNetwork(int enabled)
{
    auto &oSettings = ZSRProjSettings();
    std::lock_guard<std::mutex> oLock(oSettings.oMutex);
    if (oSettings.nNetworkEnabled != enabled)
    {
        oSettings.nNetworkEnabled = enabled;
        oSettings.nNetworkEnabledGeneration++;
    }
}

int ZSRGetPROJEnableNetwork()
{
    auto &oSettings = ZSRProjSettings();
    {
        std::lock_guard<std::mutex> oLock(oSettings.oMutex);
        if (oSettings.nNetworkEnabled != -1)
            return oSettings.nNetworkEnabled;
    }
    // Asked without the lock: getting the context takes it.
    const int nEnabled =
        proj_context_is_network_enabled(ZSRGetThreadProjContext());
    std::lock_guard<std::mutex> oLock(oSettings.oMutex);
    oSettings.nNetworkEnabled = nEnabled;
    return nEnabled;
}
