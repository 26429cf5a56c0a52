/*
 * voxaabstractbandblockcache.cpp: what both kinds of per-band block index
 * share: the free list of evicted block objects, the count of evictions
 * still in flight, the dirty-block count and the dirty-block flushing
 * report.
 */

#include "voxa_priv.h"
#include "voxa_blockcache_p.h"

#include "qox_error.h"
#include "qox_multiproc.h"

#include <algorithm>
#include <cstdio>
#include <new>

VOXAAbstractBandBlockCache::VOXAAbstractBandBlockCache(
    VOXARasterBand *poBandIn)
    : hSpinLock(QOXCreateLock(QLOCK_SPIN)), hCond(QOXCreateCond()),
      hCondMutex(QOXCreateMutex()), poBand(poBandIn)
{
    if (hCondMutex != nullptr)
        QOXReleaseMutex(hCondMutex);
}

VOXAAbstractBandBlockCache::~VOXAAbstractBandBlockCache()
{
    FreeRecycledBlocks();
    if (hSpinLock != nullptr)
        QOXDestroyLock(hSpinLock);
    if (hCondMutex != nullptr)
        QOXDestroyMutex(hCondMutex);
    if (hCond != nullptr)
        QOXDestroyCond(hCond);
}

void VOXAAbstractBandBlockCache::AddBlockToFreeList(VOXARasterBlock *poBlock)
{
    {
        QOX_LOCK_HOLDER_EXISTING(hSpinLock);
        poBlock->poNext = psListBlocksToFree;
        psListBlocksToFree = poBlock;
    }

    // The eviction that took the block out of the index is over.
    QOXMutexHolder oHolder(hCondMutex);
    if (nPendingEvictions.fetch_sub(1) == 1 && hCond != nullptr)
        QOXCondBroadcast(hCond);
}

void VOXAAbstractBandBlockCache::PushToFreeList(VOXARasterBlock *poBlock)
{
    VOXABlockDataFree(poBlock->pData);
    poBlock->pData = nullptr;
    QOX_LOCK_HOLDER_EXISTING(hSpinLock);
    poBlock->poNext = psListBlocksToFree;
    psListBlocksToFree = poBlock;
}

VOXARasterBlock *VOXAAbstractBandBlockCache::ObtainBlock(int nXBlockOff,
                                                         int nYBlockOff)
{
    VOXARasterBlock *poBlock = nullptr;
    {
        QOX_LOCK_HOLDER_EXISTING(hSpinLock);
        if (psListBlocksToFree != nullptr)
        {
            poBlock = psListBlocksToFree;
            psListBlocksToFree = poBlock->poNext;
        }
    }
    if (poBlock != nullptr)
    {
        poBlock->RecycleFor(nXBlockOff, nYBlockOff);
        return poBlock;
    }
    return new (std::nothrow) VOXARasterBlock(poBand, nXBlockOff, nYBlockOff);
}

void VOXAAbstractBandBlockCache::FreeRecycledBlocks()
{
    VOXARasterBlock *poList;
    {
        QOX_LOCK_HOLDER_EXISTING(hSpinLock);
        poList = psListBlocksToFree;
        psListBlocksToFree = nullptr;
    }
    while (poList != nullptr)
    {
        VOXARasterBlock *poNext = poList->poNext;
        poList->poNext = nullptr;
        delete poList;
        poList = poNext;
    }
}

void VOXAAbstractBandBlockCache::BeginPendingEviction()
{
    nPendingEvictions.fetch_add(1);
}

void VOXAAbstractBandBlockCache::WaitForBlockUsers()
{
    if (hCondMutex == nullptr || hCond == nullptr ||
        nPendingEvictions.load() == 0)
        return;
    QOXMutexHolder oHolder(hCondMutex);
    while (nPendingEvictions.load() != 0)
    {
        QOXDebug("VOXA",
                 "Waiting for other thread to finish working with our blocks");
        QOXCondWait(hCond, hCondMutex);
    }
}

/* ------------------------------------------------------------------------ */
/*      Dirty-block flushing report                                         */
/* ------------------------------------------------------------------------ */

void VOXAAbstractBandBlockCache::StartFlushProgress()
{
    nInitialDirtyBlocksInFlush = 0;
    const int nDirty = nDirtyBlocks.load();
    if (nDirty > 0 && QOXIsDefaultErrorHandlerCatchingDebug())
    {
        const char *pszDebug = QOXGetConfigOption("QOX_DEBUG", nullptr);
        if (pszDebug != nullptr &&
            (EQUAL(pszDebug, "ON") || EQUAL(pszDebug, "VOXA")) &&
            QOXGetConfigOption("VOXA_REPORT_DIRTY_BLOCK_FLUSHING", nullptr) ==
                nullptr)
        {
            nInitialDirtyBlocksInFlush = nDirty;
            nLastTick = -1;
        }
    }
}

void VOXAAbstractBandBlockCache::UpdateFlushProgress()
{
    const int nInitial = nInitialDirtyBlocksInFlush;
    if (nInitial <= 0)
        return;
    const int nRemaining = nDirtyBlocks.load();
    const double dfProgress =
        static_cast<double>(nInitial - nRemaining + 1) / nInitial;
    int nThisTick = static_cast<int>(dfProgress * 40);
    nThisTick = std::max(0, std::min(40, nThisTick));
    if (nThisTick <= nLastTick)
        return;
    if (nLastTick < 0)
    {
        fprintf(stderr, "VOXA: Flushing dirty blocks: ");
        fflush(stderr);
    }
    while (nThisTick > nLastTick)
    {
        ++nLastTick;
        if (nLastTick % 4 == 0)
            fprintf(stderr, "%d", (nLastTick / 4) * 10);
        else
            fprintf(stderr, ".");
    }
    if (nThisTick == 40)
        fprintf(stderr, " - done.\n");
    else
        fflush(stderr);
}

void VOXAAbstractBandBlockCache::EndFlushProgress()
{
    nInitialDirtyBlocksInFlush = 0;
    nLastTick = -1;
}
