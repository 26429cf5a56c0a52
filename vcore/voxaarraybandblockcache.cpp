/*
 * voxaarraybandblockcache.cpp: the direct per-band block index, flat or in
 * 64 x 64 sub-blocks for wide rasters. A lookup is one or two atomic loads
 * and no lock.
 */

#include "voxa_blockcache_p.h"

#include "qox_error.h"

#include <climits>
#include <new>

namespace
{
constexpr int SUBBLOCK_SIZE = 64;
constexpr int SUBBLOCK_CELLS = SUBBLOCK_SIZE * SUBBLOCK_SIZE;
}  // namespace

VOXAArrayBandBlockCache::VOXAArrayBandBlockCache(VOXARasterBand *poBandIn)
    : VOXAAbstractBandBlockCache(poBandIn)
{
}

VOXAArrayBandBlockCache::~VOXAArrayBandBlockCache()
{
    VOXAArrayBandBlockCache::FlushCache();
    if (papapoBlocks != nullptr)
    {
        const int nCount = nSubBlocksPerRow * nSubBlocksPerColumn;
        for (int i = 0; i < nCount; ++i)
            delete[] papapoBlocks[i].load();
    }
    delete[] papapoBlocks;
    delete[] papoBlocks;
}

bool VOXAArrayBandBlockCache::InitCache()
{
    const int nBlocksPerRow = poBand->nBlocksPerRow;
    const int nBlocksPerColumn = poBand->nBlocksPerColumn;
    if (nBlocksPerRow < SUBBLOCK_SIZE / 2)
    {
        bSubBlockingActive = false;
        if (nBlocksPerRow >= INT_MAX / nBlocksPerColumn)
        {
            poBand->ReportError(QE_Failure, QOXE_Unsupported,
                                "Too many blocks : %d x %d", nBlocksPerRow,
                                nBlocksPerColumn);
            return false;
        }
        papoBlocks = new (std::nothrow)
            Slot[static_cast<size_t>(nBlocksPerRow) * nBlocksPerColumn]();
    }
    else
    {
        bSubBlockingActive = true;
        nSubBlocksPerRow = (nBlocksPerRow + SUBBLOCK_SIZE - 1) / SUBBLOCK_SIZE;
        nSubBlocksPerColumn =
            (nBlocksPerColumn + SUBBLOCK_SIZE - 1) / SUBBLOCK_SIZE;
        if (nSubBlocksPerRow >= INT_MAX / nSubBlocksPerColumn)
        {
            poBand->ReportError(QE_Failure, QOXE_Unsupported,
                                "Too many subblocks : %d x %d",
                                nSubBlocksPerRow, nSubBlocksPerColumn);
            nSubBlocksPerRow = 0;
            nSubBlocksPerColumn = 0;
            return false;
        }
        papapoBlocks = new (std::nothrow) std::atomic<Slot *>[
            static_cast<size_t>(nSubBlocksPerRow) * nSubBlocksPerColumn]();
        if (papapoBlocks == nullptr)
        {
            nSubBlocksPerRow = 0;
            nSubBlocksPerColumn = 0;
        }
    }
    if (papoBlocks == nullptr && papapoBlocks == nullptr)
    {
        poBand->ReportError(QE_Failure, QOXE_NoMemory,
                            "Out of memory in InitBlockInfo().");
        return false;
    }
    return true;
}

bool VOXAArrayBandBlockCache::IsCacheReady()
{
    return papoBlocks != nullptr || papapoBlocks != nullptr;
}

VOXAArrayBandBlockCache::Slot *
VOXAArrayBandBlockCache::GetSlot(int nXBlockOff, int nYBlockOff) const
{
    if (!bSubBlockingActive)
        return &papoBlocks[nXBlockOff +
                           static_cast<size_t>(nYBlockOff) *
                               poBand->nBlocksPerRow];
    const int nSubBlock = (nXBlockOff / SUBBLOCK_SIZE) +
                          (nYBlockOff / SUBBLOCK_SIZE) * nSubBlocksPerRow;
    Slot *paoSubBlock = papapoBlocks[nSubBlock].load(std::memory_order_acquire);
    if (paoSubBlock == nullptr)
        return nullptr;
    return &paoSubBlock[(nXBlockOff % SUBBLOCK_SIZE) +
                        (nYBlockOff % SUBBLOCK_SIZE) * SUBBLOCK_SIZE];
}

QOXErr VOXAArrayBandBlockCache::AdoptBlock(VOXARasterBlock *poBlock)
{
    // Free-listed blocks stay until the next flush: a reader may still hold
    // a pointer it loaded from a slot just before the block left it.
    const int nXBlockOff = poBlock->GetXOff();
    const int nYBlockOff = poBlock->GetYOff();
    if (bSubBlockingActive)
    {
        const int nSubBlock = (nXBlockOff / SUBBLOCK_SIZE) +
                              (nYBlockOff / SUBBLOCK_SIZE) * nSubBlocksPerRow;
        if (papapoBlocks[nSubBlock].load(std::memory_order_acquire) ==
            nullptr)
        {
            Slot *paoNew = new (std::nothrow) Slot[SUBBLOCK_CELLS]();
            if (paoNew == nullptr)
            {
                poBand->ReportError(QE_Failure, QOXE_NoMemory,
                                    "Out of memory in AdoptBlock().");
                return QE_Failure;
            }
            Slot *paoExpected = nullptr;
            if (!papapoBlocks[nSubBlock].compare_exchange_strong(
                    paoExpected, paoNew, std::memory_order_acq_rel))
                delete[] paoNew;  // another thread made it first
        }
    }
    // Only into an empty slot: two threads that missed the same block
    // must not index two copies of it.
    VOXARasterBlock *poExpected = nullptr;
    if (!GetSlot(nXBlockOff, nYBlockOff)
             ->compare_exchange_strong(poExpected, poBlock,
                                       std::memory_order_acq_rel))
        return QE_Warning;
    return QE_None;
}

VOXARasterBlock *VOXAArrayBandBlockCache::TryGetLockedBlockRef(int nXBlockOff,
                                                               int nYBlockOff)
{
    Slot *poSlot = GetSlot(nXBlockOff, nYBlockOff);
    if (poSlot == nullptr)
        return nullptr;
    VOXARasterBlock *poBlock = poSlot->load(std::memory_order_acquire);
    if (poBlock == nullptr || !poBlock->TakeLockFor(nXBlockOff, nYBlockOff))
        return nullptr;
    return poBlock;
}

QOXErr VOXAArrayBandBlockCache::UnreferenceBlock(VOXARasterBlock *poBlock)
{
    BeginPendingEviction();
    Slot *poSlot = GetSlot(poBlock->GetXOff(), poBlock->GetYOff());
    if (poSlot != nullptr)
    {
        // Only when it still holds this block: a duplicate made by a
        // concurrent miss may have replaced it.
        VOXARasterBlock *poExpected = poBlock;
        poSlot->compare_exchange_strong(poExpected, nullptr,
                                        std::memory_order_acq_rel);
    }
    return QE_None;
}

QOXErr VOXAArrayBandBlockCache::FlushBlock(int nXBlockOff, int nYBlockOff,
                                           int bWriteDirtyBlock)
{
    Slot *poSlot = GetSlot(nXBlockOff, nYBlockOff);
    if (poSlot == nullptr)
        return QE_None;
    VOXARasterBlock *poBlock =
        poSlot->exchange(nullptr, std::memory_order_acq_rel);
    if (poBlock == nullptr)
        return QE_None;

    if (!poBlock->DropLockForRemovalFromStorage())
        return QE_None;  // another thread owns it now

    poBlock->Detach();

    QOXErr eErr = QE_None;
    if (bWriteDirtyBlocks && bWriteDirtyBlock && poBlock->GetDirty())
    {
        UpdateFlushProgress();
        eErr = poBlock->Write();
    }
    poBlock->MarkClean();
    // Not deleted (see AdoptBlock): it waits on the free list.
    PushToFreeList(poBlock);
    return eErr;
}

QOXErr VOXAArrayBandBlockCache::FlushCache()
{
    FreeRecycledBlocks();

    QOXErr eGlobalErr = poBand->eFlushBlockErr.load();
    StartFlushProgress();

    if (papoBlocks != nullptr)
    {
        const int nBlocksPerRow = poBand->nBlocksPerRow;
        const int nBlocksPerColumn = poBand->nBlocksPerColumn;
        for (int iY = 0; iY < nBlocksPerColumn; ++iY)
        {
            for (int iX = 0; iX < nBlocksPerRow; ++iX)
            {
                if (papoBlocks[iX + static_cast<size_t>(iY) * nBlocksPerRow]
                        .load(std::memory_order_acquire) != nullptr)
                {
                    const QOXErr eErr =
                        FlushBlock(iX, iY, eGlobalErr == QE_None);
                    if (eErr != QE_None)
                        eGlobalErr = eErr;
                }
            }
        }
    }
    else if (papapoBlocks != nullptr)
    {
        for (int iSBY = 0; iSBY < nSubBlocksPerColumn; ++iSBY)
        {
            for (int iSBX = 0; iSBX < nSubBlocksPerRow; ++iSBX)
            {
                const int nSubBlock = iSBX + iSBY * nSubBlocksPerRow;
                Slot *paoSubBlock = papapoBlocks[nSubBlock].load();
                if (paoSubBlock == nullptr)
                    continue;
                for (int iY = 0; iY < SUBBLOCK_SIZE; ++iY)
                {
                    for (int iX = 0; iX < SUBBLOCK_SIZE; ++iX)
                    {
                        if (paoSubBlock[iX + iY * SUBBLOCK_SIZE].load() !=
                            nullptr)
                        {
                            const QOXErr eErr = FlushBlock(
                                iX + iSBX * SUBBLOCK_SIZE,
                                iY + iSBY * SUBBLOCK_SIZE,
                                eGlobalErr == QE_None);
                            if (eErr != QE_None)
                                eGlobalErr = eErr;
                        }
                    }
                }
                papapoBlocks[nSubBlock].store(nullptr);
                delete[] paoSubBlock;
            }
        }
    }

    EndFlushProgress();
    WaitForBlockUsers();
    FreeRecycledBlocks();
    return eGlobalErr;
}
