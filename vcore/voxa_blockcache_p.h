/*
 * voxa_blockcache_p.h: the two kinds of per-band block index. Not
 * installed; bands create them through InitBlockInfo.
 */
#ifndef VOXA_BLOCKCACHE_P_H_INCLUDED
#define VOXA_BLOCKCACHE_P_H_INCLUDED

#include "voxa_priv.h"

#include "qox_hash_set.h"

#include <atomic>

/* Memory of cached blocks. Blocks of up to a few hundred kilobytes come
 * from 2 MiB slabs that the kernel may back with huge pages, so that filling
 * a large cache does not fault every 4 KiB page in on its own; larger blocks
 * come from the allocator. Aligned on 64 bytes; VOXABlockDataFree accepts
 * null and pointers from either source. */
void *VOXABlockDataAlloc(size_t nSize);
void VOXABlockDataFree(void *pData);

/* The band whose evicted dirty block the calling thread is writing back,
 * if any: that thread must not wait for the band's evictions. */
extern thread_local const VOXARasterBand *g_poThreadWritingEvictedBlockOf;

/* Indexes a new block under the block list's lock, so that no eviction can
 * start meanwhile. With bCheckPending, gives QE_Warning and sets
 * *pbPending, indexing nothing, while an eviction of the band's blocks is
 * still on its way; QE_Warning also when another block stands for the same
 * offsets. */
QOXErr VOXAAdoptBlockUnlessEvicting(VOXAAbstractBandBlockCache *poCache,
                                    VOXARasterBlock *poBlock,
                                    bool bCheckPending, bool *pbPending);

/**
 * Direct index: one slot per block, or for wide rasters 64 x 64 slots per
 * sub-block, sub-blocks being made on first insertion. Lookups take no
 * lock: slots are atomic, and a block taken out of the index by the band
 * itself goes to the free list instead of being deleted, so a reader that
 * loaded a slot just before never touches freed memory.
 */
class VOXAArrayBandBlockCache final : public VOXAAbstractBandBlockCache
{
    using Slot = std::atomic<VOXARasterBlock *>;

    bool bSubBlockingActive = false;
    int nSubBlocksPerRow = 0;
    int nSubBlocksPerColumn = 0;
    Slot *papoBlocks = nullptr;
    std::atomic<Slot *> *papapoBlocks = nullptr;

    Slot *GetSlot(int nXBlockOff, int nYBlockOff) const;

  public:
    explicit VOXAArrayBandBlockCache(VOXARasterBand *poBand);
    ~VOXAArrayBandBlockCache() override;

    bool InitCache() override;
    bool IsCacheReady() override;
    QOXErr FlushCache() override;
    QOXErr AdoptBlock(VOXARasterBlock *poBlock) override;
    VOXARasterBlock *TryGetLockedBlockRef(int nXBlockOff,
                                          int nYBlockOff) override;
    QOXErr UnreferenceBlock(VOXARasterBlock *poBlock) override;
    QOXErr FlushBlock(int nXBlockOff, int nYBlockOff,
                      int bWriteDirtyBlock) override;
};

/** Set of the cached blocks keyed by (row, column), for rasters with very
 * many blocks. */
class VOXAHashSetBandBlockCache final : public VOXAAbstractBandBlockCache
{
    QOXHashSet *hSet = nullptr;
    QOXLock *hLock = nullptr;

  public:
    explicit VOXAHashSetBandBlockCache(VOXARasterBand *poBand);
    ~VOXAHashSetBandBlockCache() override;

    bool InitCache() override;
    bool IsCacheReady() override;
    QOXErr FlushCache() override;
    QOXErr AdoptBlock(VOXARasterBlock *poBlock) override;
    VOXARasterBlock *TryGetLockedBlockRef(int nXBlockOff,
                                          int nYBlockOff) override;
    QOXErr UnreferenceBlock(VOXARasterBlock *poBlock) override;
    QOXErr FlushBlock(int nXBlockOff, int nYBlockOff,
                      int bWriteDirtyBlock) override;
};

#endif /* VOXA_BLOCKCACHE_P_H_INCLUDED */
