/*
 * voxarasterblock.cpp: raster blocks and the process-wide block cache.
 *
 * Every cached block of every band sits in one list ordered from newest to
 * oldest use and is charged against one limit (VOXA_CACHEMAX). Making room
 * for a new block evicts the oldest unlocked blocks; dirty victims are
 * written back by the evicting thread once the list lock is released, so no
 * driver ever runs under it.
 */

#include "voxa_priv.h"
#include "voxa_blockcache_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "voxa_flat_p.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cinttypes>
#include <climits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{

/* The list lock, created on first use with the kind of VOXA_RB_LOCK_TYPE.
 * Read without any lock on hot paths, hence atomic. */
std::atomic<QOXLock *> g_hRBLock{nullptr};
std::mutex g_oRBLockCreation;
int g_nLockType = -1;
bool g_bDebugContention = false;

std::atomic<int64_t> g_nCacheMax{41943040};
std::atomic<bool> g_bCacheMaxInitialized{false};
std::atomic<int64_t> g_nCacheUsed{0};

/* Ends of the list: newest -> poNext -> ... -> oldest. The links are only
 * changed under the list lock; newest is also peeked at without it. */
std::atomic<VOXARasterBlock *> g_poNewest{nullptr};
std::atomic<VOXARasterBlock *> g_poOldest{nullptr};

std::atomic<int> g_nDisableDirtyBlockFlushCounter{0};
std::atomic<bool> g_bSleepsForBlockCacheDebug{false};
std::atomic<bool> g_bCacheMaxWarned{false};
std::atomic<bool> g_bCacheUsedWarned{false};

constexpr int MAX_VICTIMS_PER_PASS = 64;

QOXLock *GetOrCreateRBLock()
{
    QOXLock *hLock = g_hRBLock.load(std::memory_order_acquire);
    if (hLock != nullptr)
        return hLock;
    std::lock_guard<std::mutex> oGuard(g_oRBLockCreation);
    hLock = g_hRBLock.load(std::memory_order_acquire);
    if (hLock != nullptr)
        return hLock;
    if (g_nLockType < 0)
    {
        const char *pszType =
            QOXGetConfigOption("VOXA_RB_LOCK_TYPE", "ADAPTIVE");
        if (EQUAL(pszType, "ADAPTIVE"))
            g_nLockType = QLOCK_ADAPTIVE_MUTEX;
        else if (EQUAL(pszType, "RECURSIVE"))
            g_nLockType = QLOCK_RECURSIVE_MUTEX;
        else if (EQUAL(pszType, "SPIN"))
            g_nLockType = QLOCK_SPIN;
        else
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "VOXA_RB_LOCK_TYPE=%s not supported. Falling back to "
                     "ADAPTIVE",
                     pszType);
            g_nLockType = QLOCK_ADAPTIVE_MUTEX;
        }
        g_bDebugContention = QOXTestBool(
            QOXGetConfigOption("VOXA_RB_LOCK_DEBUG_CONTENTION", "NO"));
    }
    hLock = QOXCreateLock(static_cast<QOXLockType>(g_nLockType));
    g_hRBLock.store(hLock, std::memory_order_release);
    return hLock;
}

/* Holds the list lock; with bCreate it is made on first use. */
class RBLockHolder
{
    QOXLock *m_hLock = nullptr;

  public:
    explicit RBLockHolder(bool bCreate)
    {
        m_hLock = bCreate ? GetOrCreateRBLock()
                          : g_hRBLock.load(std::memory_order_acquire);
        if (m_hLock == nullptr)
            return;
        if (bCreate)
            QOXLockSetDebugPerf(m_hLock, g_bDebugContention);
        if (!QOXAcquireLock(m_hLock))
            m_hLock = nullptr;
    }
    ~RBLockHolder()
    {
        if (m_hLock != nullptr)
            QOXReleaseLock(m_hLock);
    }
    RBLockHolder(const RBLockHolder &) = delete;
    RBLockHolder &operator=(const RBLockHolder &) = delete;
};

int64_t GetEffectiveBlockSize(int64_t nBlockSize)
{
    // Allocator rounding plus the block object itself.
    const uint64_t nRounded =
        (static_cast<uint64_t>(nBlockSize) + 63) / 64 * 64 + 160;
    return static_cast<int64_t>(
        std::min<uint64_t>(nRounded, static_cast<uint64_t>(UINT_MAX)));
}

void DebugSleep(const char *pszOption)
{
    if (!g_bSleepsForBlockCacheDebug.load(std::memory_order_relaxed))
        return;
    const double dfDelay = QOXAtof(QOXGetConfigOption(pszOption, "0"));
    if (dfDelay > 0)
        QOXSleep(dfDelay);
}

/* Writes an evicted dirty block, marking the thread meanwhile. */
QOXErr WriteEvictedBlock(VOXARasterBlock *poBlock, VOXARasterBand *poBand)
{
    const VOXARasterBand *poOld = g_poThreadWritingEvictedBlockOf;
    g_poThreadWritingEvictedBlockOf = poBand;
    const QOXErr eErr = poBlock->Write();
    g_poThreadWritingEvictedBlockOf = poOld;
    return eErr;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Block memory                                                        */
/* ------------------------------------------------------------------------ */

#if defined(__SANITIZE_ADDRESS__)
#define VOXA_BLOCK_SLABS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOXA_BLOCK_SLABS 0
#endif
#endif
#ifndef VOXA_BLOCK_SLABS
#define VOXA_BLOCK_SLABS 1
#endif

#if VOXA_BLOCK_SLABS
namespace
{

// One slab is one huge page; a slab is aligned on its size, so the slab of
// any slot is found by masking the slot's address.
constexpr size_t kSlabSize = 2 * 1024 * 1024;
// Beyond an eighth of a slab the allocator does as well, and the slab's
// tail would waste too much.
constexpr size_t kMaxSlabSlot = kSlabSize / 8;

struct BlockSlab
{
    uint8_t *pabyBase = nullptr;
    size_t nSlotSize = 0;
    uint32_t nSlots = 0;
    uint32_t nUsed = 0;
    uint32_t nNeverUsed = 0;  // slots past this one were never handed out
    void *pFreeList = nullptr;  // the next free slot is stored in each slot
};

struct SlabClass
{
    std::vector<BlockSlab *> apoWithRoom;
};

struct SlabArena
{
    std::mutex oMutex;
    std::map<size_t, SlabClass> oClasses;                 // by slot size
    std::unordered_map<uintptr_t, BlockSlab *> oSlabs;   // by base address
    // Emptied slabs kept mapped, up to the cache limit: memory the cache may
    // hold anyway, whose pages the next dataset then finds already faulted
    // in and zeroed instead of paying the kernel for them again.
    std::vector<uint8_t *> apabySpare;
};

SlabArena &GetSlabArena()
{
    // Never destroyed: blocks may be freed by static destructors.
    static SlabArena *poArena = new SlabArena();
    return *poArena;
}

uint8_t *MapSlab()
{
    // Map twice the size and keep the aligned middle.
    void *pRaw = mmap(nullptr, 2 * kSlabSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pRaw == MAP_FAILED)
        return nullptr;
    const uintptr_t nRaw = reinterpret_cast<uintptr_t>(pRaw);
    const uintptr_t nBase = (nRaw + kSlabSize - 1) & ~(kSlabSize - 1);
    if (nBase > nRaw)
        munmap(pRaw, nBase - nRaw);
    const uintptr_t nEnd = nRaw + 2 * kSlabSize;
    if (nEnd > nBase + kSlabSize)
        munmap(reinterpret_cast<void *>(nBase + kSlabSize),
               nEnd - (nBase + kSlabSize));
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void *>(nBase), kSlabSize, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<uint8_t *>(nBase);
}

// Called with the arena locked.
BlockSlab *NewSlab(SlabArena &oArena, size_t nSlotSize)
{
    uint8_t *pabyBase = nullptr;
    if (!oArena.apabySpare.empty())
    {
        pabyBase = oArena.apabySpare.back();
        oArena.apabySpare.pop_back();
    }
    else
    {
        pabyBase = MapSlab();
        if (pabyBase == nullptr)
            return nullptr;
    }
    auto poSlab = new BlockSlab();
    poSlab->pabyBase = pabyBase;
    poSlab->nSlotSize = nSlotSize;
    poSlab->nSlots = static_cast<uint32_t>(kSlabSize / nSlotSize);
    return poSlab;
}

}  // namespace

void *VOXABlockDataAlloc(size_t nSize)
{
    const size_t nSlotSize = (std::max<size_t>(nSize, 1) + 63) / 64 * 64;
    if (nSlotSize > kMaxSlabSlot)
        return VUQMallocAlignedAutoVerbose(nSize, __FILE__, __LINE__);

    SlabArena &oArena = GetSlabArena();
    std::lock_guard<std::mutex> oLock(oArena.oMutex);
    SlabClass &oClass = oArena.oClasses[nSlotSize];
    if (oClass.apoWithRoom.empty())
    {
        BlockSlab *poSlab = NewSlab(oArena, nSlotSize);
        if (poSlab == nullptr)
            return VUQMallocAlignedAutoVerbose(nSize, __FILE__, __LINE__);
        oArena.oSlabs[reinterpret_cast<uintptr_t>(poSlab->pabyBase)] = poSlab;
        oClass.apoWithRoom.push_back(poSlab);
    }
    BlockSlab *poSlab = oClass.apoWithRoom.back();
    void *pSlot;
    if (poSlab->pFreeList != nullptr)
    {
        pSlot = poSlab->pFreeList;
        memcpy(&poSlab->pFreeList, pSlot, sizeof(void *));
    }
    else
    {
        pSlot = poSlab->pabyBase +
                static_cast<size_t>(poSlab->nNeverUsed) * poSlab->nSlotSize;
        poSlab->nNeverUsed++;
    }
    if (++poSlab->nUsed == poSlab->nSlots)
        oClass.apoWithRoom.pop_back();
    return pSlot;
}

void VOXABlockDataFree(void *pData)
{
    if (pData == nullptr)
        return;
    const uintptr_t nBase =
        reinterpret_cast<uintptr_t>(pData) & ~(kSlabSize - 1);
    SlabArena &oArena = GetSlabArena();
    {
        std::lock_guard<std::mutex> oLock(oArena.oMutex);
        auto oIter = oArena.oSlabs.find(nBase);
        if (oIter != oArena.oSlabs.end())
        {
            BlockSlab *poSlab = oIter->second;
            SlabClass &oClass = oArena.oClasses[poSlab->nSlotSize];
            if (poSlab->nUsed == poSlab->nSlots)
                oClass.apoWithRoom.push_back(poSlab);
            memcpy(pData, &poSlab->pFreeList, sizeof(void *));
            poSlab->pFreeList = pData;
            poSlab->nUsed--;
            // An empty slab stays in its class when it is the last one
            // with room; others become spares while the spares stay within
            // the cache limit, and go back to the system beyond it.
            if (poSlab->nUsed == 0 && oClass.apoWithRoom.size() > 1)
            {
                oClass.apoWithRoom.erase(std::find(oClass.apoWithRoom.begin(),
                                                   oClass.apoWithRoom.end(),
                                                   poSlab));
                oArena.oSlabs.erase(oIter);
                const int64_t nSpareBytes =
                    static_cast<int64_t>(oArena.apabySpare.size() + 1) *
                    static_cast<int64_t>(kSlabSize);
                if (nSpareBytes <= g_nCacheMax.load(std::memory_order_relaxed))
                    oArena.apabySpare.push_back(poSlab->pabyBase);
                else
                    munmap(poSlab->pabyBase, kSlabSize);
                delete poSlab;
            }
            return;
        }
    }
    VUQFreeAligned(pData);
}
#else
void *VOXABlockDataAlloc(size_t nSize)
{
    return VUQMallocAlignedAutoVerbose(nSize, __FILE__, __LINE__);
}

void VOXABlockDataFree(void *pData)
{
    VUQFreeAligned(pData);
}
#endif

thread_local const VOXARasterBand *g_poThreadWritingEvictedBlockOf = nullptr;

QOXErr VOXAAdoptBlockUnlessEvicting(VOXAAbstractBandBlockCache *poCache,
                                    VOXARasterBlock *poBlock,
                                    bool bCheckPending, bool *pbPending)
{
    // Evictions claim blocks and count themselves pending under this lock.
    RBLockHolder oHolder(true);
    *pbPending = bCheckPending && poCache->HasPendingEvictions();
    if (*pbPending)
        return QE_Warning;
    return poCache->AdoptBlock(poBlock);
}

/* ------------------------------------------------------------------------ */
/*      Limit                                                               */
/* ------------------------------------------------------------------------ */

int64_t QOX_STDCALL VOXAGetCacheMax64()
{
    if (g_bCacheMaxInitialized.load(std::memory_order_acquire))
        return g_nCacheMax.load(std::memory_order_relaxed);

    {
        RBLockHolder oHolder(true);
    }
    g_bSleepsForBlockCacheDebug = QOXTestBool(
        QOXGetConfigOption("VOXA_DEBUG_BLOCK_CACHE", "NO"));

    int64_t nNewCacheMax = g_nCacheMax.load();
    const char *pszCacheMax = QOXGetConfigOption("VOXA_CACHEMAX", "5%");
    if (strchr(pszCacheMax, '%') != nullptr)
    {
        const int64_t nUsableRAM = QOXGetUsablePhysicalRAM();
        if (nUsableRAM > 0)
        {
            const double dfCacheMax = static_cast<double>(nUsableRAM) *
                                      QOXAtof(pszCacheMax) / 100.0;
            if (dfCacheMax >= 0 && dfCacheMax < 1e15)
                nNewCacheMax = static_cast<int64_t>(dfCacheMax);
        }
        else
        {
            QOXDebug("VOXA", "Cannot determine usable physical RAM.");
        }
    }
    else
    {
        nNewCacheMax = QOXAtoVIntBig(pszCacheMax);
        if (nNewCacheMax < 0)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Invalid value for VOXA_CACHEMAX. Using default value.");
            const int64_t nUsableRAM = QOXGetUsablePhysicalRAM();
            if (nUsableRAM > 0)
                nNewCacheMax = nUsableRAM / 20;
            else
            {
                QOXDebug("VOXA", "Cannot determine usable physical RAM.");
                nNewCacheMax = g_nCacheMax.load();
            }
        }
        else if (nNewCacheMax < 100000)
        {
            // A small number is a count of megabytes.
            nNewCacheMax *= 1024 * 1024;
        }
    }
    g_nCacheMax.store(nNewCacheMax);
    QOXDebug("VOXA", "VOXA_CACHEMAX = %" PRId64 " MB",
             nNewCacheMax / (1024 * 1024));
    g_bCacheMaxInitialized.store(true, std::memory_order_release);
    return nNewCacheMax;
}

int QOX_STDCALL VOXAGetCacheMax()
{
    const int64_t nRes = VOXAGetCacheMax64();
    if (nRes > INT_MAX)
    {
        if (!g_bCacheMaxWarned.exchange(true))
            QOXError(QE_Warning, QOXE_Generic,
                     "Cache max value doesn't fit on a 32 bit integer. "
                     "Call VOXAGetCacheMax64() instead");
        return INT_MAX;
    }
    return static_cast<int>(nRes);
}

void QOX_STDCALL VOXASetCacheMax64(int64_t nNewSizeInBytes)
{
    {
        RBLockHolder oHolder(true);
    }
    g_nCacheMax.store(nNewSizeInBytes);
    g_bCacheMaxInitialized.store(true, std::memory_order_release);

    while (g_nCacheUsed.load() > nNewSizeInBytes)
    {
        const int64_t nOldCacheUsed = g_nCacheUsed.load();
        VOXARasterBlock::FlushCacheBlock();
        if (nOldCacheUsed == g_nCacheUsed.load())
            break;
    }
}

void QOX_STDCALL VOXASetCacheMax(int nNewSizeInBytes)
{
    VOXASetCacheMax64(nNewSizeInBytes);
}

int64_t QOX_STDCALL VOXAGetCacheUsed64()
{
    return g_nCacheUsed.load(std::memory_order_relaxed);
}

int QOX_STDCALL VOXAGetCacheUsed()
{
    const int64_t nRes = VOXAGetCacheUsed64();
    if (nRes > INT_MAX)
    {
        if (!g_bCacheUsedWarned.exchange(true))
            QOXError(QE_Warning, QOXE_Generic,
                     "Cache used value doesn't fit on a 32 bit integer. "
                     "Call VOXAGetCacheUsed64() instead");
        return INT_MAX;
    }
    return static_cast<int>(nRes);
}

int QOX_STDCALL VOXAFlushCacheBlock()
{
    return VOXAFlatCall("VOXAFlushCacheBlock", 0,
                        []() { return VOXARasterBlock::FlushCacheBlock(); });
}

/* ------------------------------------------------------------------------ */
/*      Block                                                               */
/* ------------------------------------------------------------------------ */

VOXARasterBlock::VOXARasterBlock(VOXARasterBand *poBandIn, int nXOffIn,
                                 int nYOffIn)
    : eType(poBandIn->GetRasterDataType()), nXOff(nXOffIn), nYOff(nYOffIn),
      poBand(poBandIn), bMustDetach(true)
{
    poBand->GetBlockSize(&nXSize, &nYSize);
}

VOXARasterBlock::VOXARasterBlock(int nXOffIn, int nYOffIn)
    : nXOff(nXOffIn), nYOff(nYOffIn)
{
}

VOXARasterBlock::~VOXARasterBlock()
{
    if (bMustDetach)
    {
        RBLockHolder oHolder(false);
        Detach_unlocked();
    }
    if (pData != nullptr)
        VOXABlockDataFree(pData);
}

void VOXARasterBlock::RecycleFor(int nXOffIn, int nYOffIn)
{
    // A reader holding a stale pointer to this block may look at it at any
    // time: it sees the new offsets and the "being filled" state once the
    // count leaves -1, never before.
    nLoadState.store(1, std::memory_order_relaxed);
    nXOff.store(nXOffIn, std::memory_order_relaxed);
    nYOff.store(nYOffIn, std::memory_order_relaxed);
    pData = nullptr;
    bDirty = false;
    poNext = nullptr;
    poPrevious = nullptr;
    bMustDetach = true;
    nLockCount.store(0, std::memory_order_release);
}

int64_t VOXARasterBlock::GetBlockSize() const
{
    return static_cast<int64_t>(nXSize) * nYSize *
           VOXAGetDataTypeSizeBytes(eType);
}

bool VOXARasterBlock::WaitUntilLoaded()
{
    int nState;
    while ((nState = nLoadState.load(std::memory_order_acquire)) == 1)
        std::this_thread::yield();
    return nState == 0;
}

bool VOXARasterBlock::TakeLock()
{
    // A claimed block (-1) is never raised, not even for an instant: a
    // concurrent reader could otherwise see the transient count as a lock
    // held by someone else and take a block that is being removed.
    if (!TryAddLock())
        return false;
    DebugSleep("VOXA_RB_TRYGET_SLEEP_AFTER_TAKE_LOCK");
    Touch();
    return true;
}

bool VOXARasterBlock::TakeLockFor(int nXOffIn, int nYOffIn)
{
    if (!TryAddLock())
        return false;
    DebugSleep("VOXA_RB_TRYGET_SLEEP_AFTER_TAKE_LOCK");
    return FinishTakeLockFor(nXOffIn, nYOffIn);
}

bool VOXARasterBlock::FinishTakeLockFor(int nXOffIn, int nYOffIn)
{
    if (GetXOff() != nXOffIn || GetYOff() != nYOffIn || !WaitUntilLoaded())
    {
        DropLock();
        return false;
    }
    Touch();
    return true;
}

bool VOXARasterBlock::DropLockForRemovalFromStorage()
{
    if (ClaimForRemoval())
        return true;
    // Wait for a thread that may be evicting it under the list lock.
    RBLockHolder oHolder(false);
    return false;
}

void VOXARasterBlock::Touch()
{
    // A racy peek is fine: at worst the block is moved once more.
    if (g_poNewest.load(std::memory_order_relaxed) == this)
        return;
    // A block in the list implies that the lock exists.
    RBLockHolder oHolder(false);
    // Only a block that is still in the list moves.
    if (!bMustDetach || (poPrevious == nullptr && g_poNewest.load() != this))
        return;
    Touch_unlocked();
}

void VOXARasterBlock::Touch_unlocked()
{
    VOXARasterBlock *poNewest = g_poNewest.load(std::memory_order_relaxed);
    if (poNewest == this)
        return;

    if (g_poOldest.load(std::memory_order_relaxed) == this)
        g_poOldest.store(poPrevious, std::memory_order_relaxed);
    if (poPrevious != nullptr)
        poPrevious->poNext = poNext;
    if (poNext != nullptr)
        poNext->poPrevious = poPrevious;

    poPrevious = nullptr;
    poNext = poNewest;
    if (poNewest != nullptr)
        poNewest->poPrevious = this;
    g_poNewest.store(this, std::memory_order_relaxed);
    if (g_poOldest.load(std::memory_order_relaxed) == nullptr)
        g_poOldest.store(this, std::memory_order_relaxed);
}

void VOXARasterBlock::Detach()
{
    if (bMustDetach)
    {
        RBLockHolder oHolder(false);
        Detach_unlocked();
    }
}

void VOXARasterBlock::Detach_unlocked()
{
    if (g_poOldest.load(std::memory_order_relaxed) == this)
        g_poOldest.store(poPrevious, std::memory_order_relaxed);
    if (g_poNewest.load(std::memory_order_relaxed) == this)
        g_poNewest.store(poNext, std::memory_order_relaxed);
    if (poPrevious != nullptr)
        poPrevious->poNext = poNext;
    if (poNext != nullptr)
        poNext->poPrevious = poPrevious;
    poPrevious = nullptr;
    poNext = nullptr;
    bMustDetach = false;

    if (pData != nullptr)
        g_nCacheUsed.fetch_sub(GetEffectiveBlockSize(GetBlockSize()));
}

void VOXARasterBlock::MarkDirty()
{
    if (poBand != nullptr)
    {
        poBand->InitRWLock();
        if (!bDirty.exchange(true))
            poBand->IncDirtyBlocks(1);
    }
    bDirty = true;
}

void VOXARasterBlock::MarkClean()
{
    if (bDirty.exchange(false) && poBand != nullptr)
        poBand->IncDirtyBlocks(-1);
}

QOXErr VOXARasterBlock::Write()
{
    if (!bDirty)
        return QE_None;
    if (poBand == nullptr)
        return QE_Failure;

    MarkClean();

    const QOXErr ePending = poBand->eFlushBlockErr.load();
    if (ePending != QE_None)
        return ePending;

    const int bCallLeave = poBand->EnterReadWrite(VF_Write);
    const QOXErr eErr =
        poBand->IWriteBlock(GetXOff(), GetYOff(), pData);
    if (bCallLeave)
        poBand->LeaveReadWrite();
    return eErr;
}

QOXErr VOXARasterBlock::Internalize()
{
    const int64_t nCurCacheMax = VOXAGetCacheMax64();
    const int64_t nSizeInBytes = GetBlockSize();
    VOXADataset *const poThisDS = poBand->GetDataset();

    void *pNewData = nullptr;
    bool bFirstIter = true;
    bool bLoopAgain;
    do
    {
        bLoopAgain = false;
        VOXARasterBlock *apoBlocksToFree[MAX_VICTIMS_PER_PASS];
        int nBlocksToFree = 0;
        {
            RBLockHolder oHolder(true);

            if (bFirstIter)
                g_nCacheUsed.fetch_add(GetEffectiveBlockSize(nSizeInBytes));
            bFirstIter = false;

            VOXARasterBlock *poTarget =
                g_poOldest.load(std::memory_order_relaxed);
            while (g_nCacheUsed.load() > nCurCacheMax)
            {
                const bool bFlushDirtyAllowed =
                    g_nDisableDirtyBlockFlushCounter.load() == 0;
                const bool bFromOldest =
                    poTarget == g_poOldest.load(std::memory_order_relaxed);
                VOXARasterBlock *poDirtyOfOtherDS = nullptr;

                while (poTarget != nullptr)
                {
                    if (!poTarget->bDirty)
                    {
                        if (poTarget->nLockCount.load() == 0 &&
                            poTarget->ClaimForRemoval())
                            break;
                    }
                    else if (bFlushDirtyAllowed)
                    {
                        if (poTarget->poBand->GetDataset() == poThisDS)
                        {
                            if (poTarget->ClaimForRemoval())
                                break;
                        }
                        else if (poDirtyOfOtherDS == nullptr)
                        {
                            poDirtyOfOtherDS = poTarget;
                        }
                    }
                    poTarget = poTarget->poPrevious;
                }

                if (poTarget == nullptr && poDirtyOfOtherDS != nullptr)
                {
                    if (poDirtyOfOtherDS->ClaimForRemoval())
                    {
                        poTarget = poDirtyOfOtherDS;
                    }
                    else
                    {
                        poTarget = g_poOldest.load(std::memory_order_relaxed);
                        while (poTarget != nullptr &&
                               !poTarget->ClaimForRemoval())
                            poTarget = poTarget->poPrevious;
                    }
                    if (poTarget != nullptr)
                        QOXDebug("VOXA",
                                 "Evicting dirty block of another dataset");
                }

                if (poTarget == nullptr)
                {
                    // A walk that resumed mid-list has not seen the older
                    // blocks since the previous victim: look at them too.
                    if (!bFromOldest)
                    {
                        poTarget = g_poOldest.load(std::memory_order_relaxed);
                        continue;
                    }
                    break;
                }

                DebugSleep("VOXA_RB_INTERNALIZE_SLEEP_AFTER_DROP_LOCK");

                VOXARasterBlock *const poPrevious = poTarget->poPrevious;
                poTarget->Detach_unlocked();
                poTarget->poBand->UnreferenceBlock(poTarget);
                apoBlocksToFree[nBlocksToFree++] = poTarget;

                if (poTarget->bDirty ||
                    nBlocksToFree == MAX_VICTIMS_PER_PASS)
                {
                    // Write it (or free the batch) outside the lock first.
                    bLoopAgain = g_nCacheUsed.load() > nCurCacheMax;
                    break;
                }
                poTarget = poPrevious;
            }

            if (!bLoopAgain)
                Touch_unlocked();
        }

        for (int i = 0; i < nBlocksToFree; ++i)
        {
            VOXARasterBlock *poBlock = apoBlocksToFree[i];
            if (poBlock->bDirty)
            {
                DebugSleep(
                    "VOXA_RB_INTERNALIZE_SLEEP_AFTER_DETACH_BEFORE_WRITE");
                const QOXErr eErr = WriteEvictedBlock(poBlock, poBlock->poBand);
                if (eErr != QE_None)
                    poBlock->poBand->SetFlushBlockErr(eErr);
            }
            if (pNewData == nullptr && poBlock->pData != nullptr &&
                poBlock->GetBlockSize() == nSizeInBytes)
            {
                pNewData = poBlock->pData;
            }
            else
            {
                VOXABlockDataFree(poBlock->pData);
            }
            poBlock->pData = nullptr;
            poBlock->poBand->AddBlockToFreeList(poBlock);
        }
    } while (bLoopAgain);

    if (pNewData == nullptr)
    {
        pNewData = VOXABlockDataAlloc(static_cast<size_t>(nSizeInBytes));
        if (pNewData == nullptr)
        {
            // The block leaves without data: take its charge back here.
            g_nCacheUsed.fetch_sub(GetEffectiveBlockSize(nSizeInBytes));
            Detach();
            return QE_Failure;
        }
    }
    pData = pNewData;
    return QE_None;
}

int VOXARasterBlock::FlushCacheBlock(int bDirtyBlocksOnly)
{
    VOXARasterBlock *poTarget;
    {
        RBLockHolder oHolder(true);
        poTarget = g_poOldest.load(std::memory_order_relaxed);
        while (poTarget != nullptr)
        {
            if ((!bDirtyBlocksOnly ||
                 (poTarget->bDirty &&
                  g_nDisableDirtyBlockFlushCounter.load() == 0)) &&
                poTarget->ClaimForRemoval())
                break;
            poTarget = poTarget->poPrevious;
        }
        if (poTarget == nullptr)
            return 0;
        DebugSleep("VOXA_RB_FLUSHBLOCK_SLEEP_AFTER_DROP_LOCK");
        poTarget->Detach_unlocked();
        poTarget->poBand->UnreferenceBlock(poTarget);
    }
    DebugSleep("VOXA_RB_FLUSHBLOCK_SLEEP_AFTER_RB_LOCK");

    if (poTarget->bDirty)
    {
        const QOXErr eErr = WriteEvictedBlock(poTarget, poTarget->poBand);
        if (eErr != QE_None)
            poTarget->poBand->SetFlushBlockErr(eErr);
    }

    VOXABlockDataFree(poTarget->pData);
    poTarget->pData = nullptr;
    poTarget->poBand->AddBlockToFreeList(poTarget);
    return 1;
}

void VOXARasterBlock::DropBlocksOfBand(VOXARasterBand *poBand,
                                       bool bWriteDirty)
{
    std::vector<VOXARasterBlock *> apoBlocks;
    {
        RBLockHolder oHolder(false);
        VOXARasterBlock *poBlock = g_poOldest.load(std::memory_order_relaxed);
        while (poBlock != nullptr)
        {
            VOXARasterBlock *poPrevious = poBlock->poPrevious;
            if (poBlock->poBand == poBand && poBlock->ClaimForRemoval())
            {
                poBlock->Detach_unlocked();
                apoBlocks.push_back(poBlock);
            }
            poBlock = poPrevious;
        }
    }
    for (VOXARasterBlock *poBlock : apoBlocks)
    {
        if (bWriteDirty && poBlock->bDirty)
        {
            const QOXErr eErr = poBlock->Write();
            if (eErr != QE_None)
                poBand->SetFlushBlockErr(eErr);
        }
        poBlock->MarkClean();
        delete poBlock;
    }
}

void VOXARasterBlock::FlushDirtyBlocks()
{
    while (FlushCacheBlock(TRUE))
    {
    }
}

void VOXARasterBlock::EnterDisableDirtyBlockFlush()
{
    g_nDisableDirtyBlockFlushCounter.fetch_add(1);
}

void VOXARasterBlock::LeaveDisableDirtyBlockFlush()
{
    g_nDisableDirtyBlockFlushCounter.fetch_sub(1);
}

void VOXARasterBlock::Verify()
{
}

void VOXARasterBlock::DestroyRBMutex()
{
    std::lock_guard<std::mutex> oGuard(g_oRBLockCreation);
    QOXLock *hLock = g_hRBLock.exchange(nullptr);
    if (hLock != nullptr)
        QOXDestroyLock(hLock);
}
