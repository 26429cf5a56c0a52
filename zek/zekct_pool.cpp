/*
 * zekct_pool.cpp: the process-wide pool of idle PROJ-backed coordinate
 * transformations.
 *
 * Creating a transformation parses both CRSs and searches the PROJ database
 * for operations; callers create and destroy transformations between the
 * same references again and again. A destroyed transformation is kept here
 * under a key made of both CRS texts, both axis mappings and the options,
 * and handed out again by the next creation with the same key.
 */
#include "zekct_p.h"

#include <memory>
#include <mutex>
#include <string>

#include "qox_string.h"
#include "zek_lru11_p.h"

namespace
{

/* The entry owns the idle transformation until it is taken out. */
using ZEKCTPoolEntry = std::shared_ptr<std::unique_ptr<ZEKProjCT>>;
using ZEKCTPool = lru11::Cache<std::string, ZEKCTPoolEntry>;

constexpr size_t ZEKCT_POOL_MAX_SIZE = 64;
constexpr size_t ZEKCT_POOL_ELASTICITY = 10;

/* Guards the pool and its creation. The pool exists from the first return
 * until ZSRClearTransformationPool. */
std::mutex gZEKCTPoolMutex;
ZEKCTPool *gpoZEKCTPool = nullptr;

void ZEKCTAppendDouble(std::string &osKey, double dfValue)
{
    // "%f" of the largest double takes a little over 300 characters.
    char szBuffer[512];
    QOXsnprintf(szBuffer, sizeof(szBuffer), "%f", dfValue);
    osKey += szBuffer;
}

void ZEKCTAppendSide(std::string &osKey, const ZEKSpatialReference *poSRS,
                     const char *pszText)
{
    if (poSRS == nullptr)
    {
        osKey += "null";
        return;
    }
    osKey += pszText ? pszText : "";
    for (int nAxis : poSRS->GetDataAxisToSRSAxisMapping())
        osKey += std::to_string(nAxis);
}

}  // namespace

std::string ZEKProjCT::MakePoolKey(const ZEKSpatialReference *poSource,
                                   const char *pszSrcSRS,
                                   const ZEKSpatialReference *poTarget,
                                   const char *pszTargetSRS,
                                   const ZEKCoordinateTransformationOptions &options)
{
    std::string osKey;
    ZEKCTAppendSide(osKey, poSource, pszSrcSRS);
    ZEKCTAppendSide(osKey, poTarget, pszTargetSRS);

    const auto &opts = *(options.d);
    osKey += opts.bHasAreaOfInterest ? '1' : '0';
    ZEKCTAppendDouble(osKey, opts.dfWestLongitudeDeg);
    ZEKCTAppendDouble(osKey, opts.dfSouthLatitudeDeg);
    ZEKCTAppendDouble(osKey, opts.dfEastLongitudeDeg);
    ZEKCTAppendDouble(osKey, opts.dfNorthLatitudeDeg);
    osKey += opts.osCoordOperation;
    osKey += opts.bReverseCO ? '1' : '0';
    osKey += opts.bAllowBallpark ? '1' : '0';
    ZEKCTAppendDouble(osKey, opts.dfAccuracy);
    osKey += opts.bHasSourceCenterLong ? '1' : '0';
    ZEKCTAppendDouble(osKey, opts.dfSourceCenterLong);
    osKey += opts.bHasTargetCenterLong ? '1' : '0';
    ZEKCTAppendDouble(osKey, opts.dfTargetCenterLong);
    osKey += opts.bCheckWithInvertProj ? '1' : '0';
    return osKey;
}

ZEKProjCT *ZEKProjCT::TakeFromPool(const ZEKSpatialReference *poSource,
                                   const char *pszSrcSRS,
                                   const ZEKSpatialReference *poTarget,
                                   const char *pszTargetSRS,
                                   const ZEKCoordinateTransformationOptions &options)
{
    {
        std::lock_guard<std::mutex> oLock(gZEKCTPoolMutex);
        if (gpoZEKCTPool == nullptr || gpoZEKCTPool->empty())
            return nullptr;
    }

    // The key exports CRS texts: computed outside the lock.
    const std::string osKey =
        MakePoolKey(poSource, pszSrcSRS, poTarget, pszTargetSRS, options);

    std::lock_guard<std::mutex> oLock(gZEKCTPoolMutex);
    if (gpoZEKCTPool == nullptr)
        return nullptr;
    ZEKCTPoolEntry entry;
    if (!gpoZEKCTPool->tryGet(osKey, entry))
        return nullptr;
    ZEKProjCT *poCT = entry->release();
    gpoZEKCTPool->remove(osKey);
    return poCT;
}

void ZEKProjCT::ReturnToPool(ZEKProjCT *poCT)
{
    {
        std::lock_guard<std::mutex> oLock(gZEKCTPoolMutex);
        if (gpoZEKCTPool == nullptr)
            gpoZEKCTPool = new ZEKCTPool(ZEKCT_POOL_MAX_SIZE, ZEKCT_POOL_ELASTICITY);
    }

    const std::string osKey = MakePoolKey(
        poCT->m_poSRSSource, poCT->m_osSrcSRS.c_str(), poCT->m_poSRSTarget,
        poCT->m_osTargetSRS.c_str(), poCT->m_options);

    {
        std::lock_guard<std::mutex> oLock(gZEKCTPoolMutex);
        // Cleared meanwhile by another thread: start a new pool.
        if (gpoZEKCTPool == nullptr)
            gpoZEKCTPool = new ZEKCTPool(ZEKCT_POOL_MAX_SIZE, ZEKCT_POOL_ELASTICITY);
        if (!gpoZEKCTPool->contains(osKey))
        {
            gpoZEKCTPool->insert(osKey,
                                 std::make_shared<std::unique_ptr<ZEKProjCT>>(poCT));
            return;
        }
    }
    // An equal transformation is already idle: this one is not needed.
    delete poCT;
}

size_t ZEKProjCT::GetPoolSize()
{
    std::lock_guard<std::mutex> oLock(gZEKCTPoolMutex);
    return gpoZEKCTPool ? gpoZEKCTPool->size() : 0;
}

void ZSRClearTransformationPool()
{
    std::lock_guard<std::mutex> oLock(gZEKCTPoolMutex);
    delete gpoZEKCTPool;
    gpoZEKCTPool = nullptr;
}
