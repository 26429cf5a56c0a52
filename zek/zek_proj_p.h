/*
 * zek_proj_p.h: the calling thread's PROJ context and its caches of PROJ
 * CRS objects. Not installed.
 *
 * PROJ contexts must not be shared between threads, so every PROJ call of
 * the library goes through ZSRGetThreadProjContext(). The context follows
 * the process-wide PROJ settings (search paths, auxiliary databases, network
 * switch) that the ZSRSet... functions change at any time.
 */
#ifndef ZEK_PROJ_P_H_INCLUDED
#define ZEK_PROJ_P_H_INCLUDED

#include <proj.h>

#include <memory>
#include <string>

#include "zek_lru11_p.h"

/** The calling thread's PROJ context, valid until the thread ends or
 * ZSRCleanupThreadProjContext() runs in it. */
PJ_CONTEXT *ZSRGetThreadProjContext();

/** Calls proj_destroy() on the object. */
struct ZSRPJDeleter
{
    void operator()(PJ *pj) const
    {
        proj_destroy(pj);
    }
};

/** Per-thread caches of PROJ CRS objects, keyed by EPSG code or WKT text.
 * Fetches return a clone that the caller destroys; stores keep a clone, so
 * a cached object is never shared. */
class ZSRProjTLSCache
{
  public:
    struct EPSGCacheKey
    {
        int nCode;
        bool bUseNonDeprecated;
        bool bAddTOWGS84;

        bool operator==(const EPSGCacheKey &other) const
        {
            return nCode == other.nCode &&
                   bUseNonDeprecated == other.bUseNonDeprecated &&
                   bAddTOWGS84 == other.bAddTOWGS84;
        }
    };

    struct EPSGCacheKeyHasher
    {
        std::size_t operator()(const EPSGCacheKey &k) const
        {
            return std::hash<int>()(k.nCode |
                                    (static_cast<int>(k.bUseNonDeprecated) << 16) |
                                    (static_cast<int>(k.bAddTOWGS84) << 17));
        }
    };

    ZSRProjTLSCache() = default;
    ZSRProjTLSCache(const ZSRProjTLSCache &) = delete;
    ZSRProjTLSCache &operator=(const ZSRProjTLSCache &) = delete;

    /** New object owned by the caller, or null when the key is absent. */
    PJ *FetchEpsgObject(int nCode, bool bUseNonDeprecated, bool bAddTOWGS84);
    /** Stores a clone; the caller keeps its object. */
    void StoreEpsgObject(int nCode, bool bUseNonDeprecated, bool bAddTOWGS84,
                         const PJ *pj);

    /** New object owned by the caller, or null when the text is absent. */
    PJ *FetchWktObject(const std::string &osWKT);
    /** Stores a clone; the caller keeps its object. */
    void StoreWktObject(const std::string &osWKT, const PJ *pj);

    void Clear();

    size_t GetEpsgCacheSize() const
    {
        return m_oCacheEPSG.size();
    }
    size_t GetWktCacheSize() const
    {
        return m_oCacheWKT.size();
    }

  private:
    using SharedPJ = std::shared_ptr<PJ>;

    lru11::Cache<EPSGCacheKey, SharedPJ, EPSGCacheKeyHasher> m_oCacheEPSG{64,
                                                                          10};
    lru11::Cache<std::string, SharedPJ> m_oCacheWKT{64, 10};
};

/** Per-thread PROJ state: the context, the settings generations it has
 * seen and the object caches. */
struct ZSRThreadProjState
{
    int nSearchPathGenerationSeen = 0;
    int nAuxDbPathsGenerationSeen = 0;
    int nNetworkEnabledGenerationSeen = 0;
    PJ_CONTEXT *ctx = nullptr;
    ZSRProjTLSCache oCache{};

    ZSRThreadProjState();
    ~ZSRThreadProjState();
    ZSRThreadProjState(const ZSRThreadProjState &) = delete;
    ZSRThreadProjState &operator=(const ZSRThreadProjState &) = delete;

    /** Empties the caches, destroys the context, forgets the generations. */
    void Cleanup();
};

/** The calling thread's state, created on first use. */
ZSRThreadProjState *ZSRGetThreadProjState();
/** The calling thread's object caches. */
ZSRProjTLSCache *ZSRGetThreadProjCache();
/** Empties the calling thread's caches and destroys its context; the next
 * request creates a fresh context that again receives the settings. */
void ZSRCleanupThreadProjContext();

#endif /* ZEK_PROJ_P_H_INCLUDED */
