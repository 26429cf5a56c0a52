/*
 * voxahashsetbandblockcache.cpp: the per-band block index as a set keyed
 * by (row, column), for rasters with a million blocks or more: memory
 * follows the blocks actually cached, at the cost of a lock per lookup.
 */

#include "voxa_blockcache_p.h"

#include "qox_error.h"
#include "qox_multiproc.h"

#include <algorithm>
#include <vector>

namespace
{

uint32_t HashBlock(const void *elt)
{
    const auto *poBlock = static_cast<const VOXARasterBlock *>(elt);
    const uint32_t nX = static_cast<uint32_t>(poBlock->GetXOff());
    const uint32_t nY = static_cast<uint32_t>(poBlock->GetYOff());
    return nX * 2654435761U ^ (nY + 0x9E3779B9U + (nX << 6) + (nX >> 2));
}

int EqualBlock(const void *elt1, const void *elt2)
{
    const auto *poBlock1 = static_cast<const VOXARasterBlock *>(elt1);
    const auto *poBlock2 = static_cast<const VOXARasterBlock *>(elt2);
    return poBlock1->GetXOff() == poBlock2->GetXOff() &&
           poBlock1->GetYOff() == poBlock2->GetYOff();
}

int CollectBlock(void *elt, void *user_data)
{
    static_cast<std::vector<VOXARasterBlock *> *>(user_data)->push_back(
        static_cast<VOXARasterBlock *>(elt));
    return TRUE;
}

}  // namespace

VOXAHashSetBandBlockCache::VOXAHashSetBandBlockCache(VOXARasterBand *poBandIn)
    : VOXAAbstractBandBlockCache(poBandIn),
      hSet(QOXHashSetNew(HashBlock, EqualBlock, nullptr)),
      hLock(QOXCreateLock(QLOCK_ADAPTIVE_MUTEX))
{
}

VOXAHashSetBandBlockCache::~VOXAHashSetBandBlockCache()
{
    VOXAHashSetBandBlockCache::FlushCache();
    if (hSet != nullptr)
        QOXHashSetDestroy(hSet);
    if (hLock != nullptr)
        QOXDestroyLock(hLock);
}

bool VOXAHashSetBandBlockCache::InitCache()
{
    return true;
}

bool VOXAHashSetBandBlockCache::IsCacheReady()
{
    return true;
}

QOXErr VOXAHashSetBandBlockCache::AdoptBlock(VOXARasterBlock *poBlock)
{
    FreeRecycledBlocks();
    QOX_LOCK_HOLDER_EXISTING(hLock);
    // At most one block per offsets: the caller of a concurrent miss uses
    // the block that made it first.
    if (QOXHashSetLookup(hSet, poBlock) != nullptr)
        return QE_Warning;
    QOXHashSetInsert(hSet, poBlock);
    return QE_None;
}

VOXARasterBlock *
VOXAHashSetBandBlockCache::TryGetLockedBlockRef(int nXBlockOff, int nYBlockOff)
{
    VOXARasterBlock *poBlock;
    {
        VOXARasterBlock oKey(nXBlockOff, nYBlockOff);
        QOX_LOCK_HOLDER_EXISTING(hLock);
        poBlock = static_cast<VOXARasterBlock *>(QOXHashSetLookup(hSet, &oKey));
        // The lock is raised while the block cannot leave the set, so it
        // can be neither evicted nor deleted under our feet.
        if (poBlock == nullptr || !poBlock->TryAddLock())
            return nullptr;
    }
    if (!poBlock->FinishTakeLockFor(nXBlockOff, nYBlockOff))
        return nullptr;
    return poBlock;
}

QOXErr VOXAHashSetBandBlockCache::UnreferenceBlock(VOXARasterBlock *poBlock)
{
    BeginPendingEviction();
    QOX_LOCK_HOLDER_EXISTING(hLock);
    if (QOXHashSetLookup(hSet, poBlock) == poBlock)
        QOXHashSetRemove(hSet, poBlock);
    return QE_None;
}

QOXErr VOXAHashSetBandBlockCache::FlushBlock(int nXBlockOff, int nYBlockOff,
                                             int bWriteDirtyBlock)
{
    VOXARasterBlock *poBlock;
    {
        VOXARasterBlock oKey(nXBlockOff, nYBlockOff);
        QOX_LOCK_HOLDER_EXISTING(hLock);
        poBlock = static_cast<VOXARasterBlock *>(QOXHashSetLookup(hSet, &oKey));
        if (poBlock == nullptr)
            return QE_None;
        QOXHashSetRemove(hSet, poBlock);
    }

    if (!poBlock->DropLockForRemovalFromStorage())
        return QE_None;  // another thread owns it now

    QOXErr eErr = QE_None;
    if (bWriteDirtyBlocks && bWriteDirtyBlock && poBlock->GetDirty())
        eErr = poBlock->Write();
    poBlock->MarkClean();
    delete poBlock;
    return eErr;
}

QOXErr VOXAHashSetBandBlockCache::FlushCache()
{
    FreeRecycledBlocks();

    QOXErr eGlobalErr = poBand->eFlushBlockErr.load();

    std::vector<VOXARasterBlock *> apoBlocks;
    {
        QOX_LOCK_HOLDER_EXISTING(hLock);
        if (hSet != nullptr)
        {
            apoBlocks.reserve(static_cast<size_t>(QOXHashSetSize(hSet)));
            QOXHashSetForeach(hSet, CollectBlock, &apoBlocks);
            QOXHashSetClear(hSet);
        }
    }
    std::sort(apoBlocks.begin(), apoBlocks.end(),
              [](const VOXARasterBlock *a, const VOXARasterBlock *b)
              {
                  return a->GetYOff() < b->GetYOff() ||
                         (a->GetYOff() == b->GetYOff() &&
                          a->GetXOff() < b->GetXOff());
              });

    StartFlushProgress();
    for (VOXARasterBlock *poBlock : apoBlocks)
    {
        if (!poBlock->DropLockForRemovalFromStorage())
            continue;  // left to the thread that owns it
        if (bWriteDirtyBlocks && eGlobalErr == QE_None && poBlock->GetDirty())
        {
            UpdateFlushProgress();
            const QOXErr eErr = poBlock->Write();
            if (eErr != QE_None)
                eGlobalErr = eErr;
        }
        poBlock->MarkClean();
        delete poBlock;
    }
    EndFlushProgress();
    WaitForBlockUsers();
    return eGlobalErr;
}
