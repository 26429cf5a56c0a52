/*
 * qox_vuql_cache.cpp: a read-only handle that keeps fixed-size chunks of the
 * handle it wraps in memory, up to a byte budget.
 *
 * Chunks leave the cache in the order in which they were loaded (reading a
 * cached chunk does not renew it): a driver that scans a file once does not
 * pay for bookkeeping on every hit, and one that keeps coming back to a
 * header finds it again as long as the budget holds.
 */
#include "qox_vuq_virtual.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <map>
#include <memory>

namespace
{

constexpr uint64_t kCacheDefaultChunkSize = 32768;

/* ------------------------------------------------------------------------ */
/*      VUQCacheChunk                                                       */
/* ------------------------------------------------------------------------ */

class VUQCacheChunk
{
  public:
    uint64_t iBlock = 0;
    VUQCacheChunk *poNext = nullptr;
    uint64_t nDataFilled = 0;
    unsigned char *pabyData = nullptr;

    VUQCacheChunk() = default;
    VUQCacheChunk(const VUQCacheChunk &) = delete;
    VUQCacheChunk &operator=(const VUQCacheChunk &) = delete;
    virtual ~VUQCacheChunk();
};

VUQCacheChunk::~VUQCacheChunk()
{
    VUQFree(pabyData);
}

/* ------------------------------------------------------------------------ */
/*      VUQCachedFile                                                       */
/* ------------------------------------------------------------------------ */

class VUQCachedFile final : public VUQVirtualHandle
{
  public:
    VUQCachedFile(VUQVirtualHandle *poBaseHandle, uint64_t nChunkSize,
                  uint64_t nCacheSize);
    ~VUQCachedFile() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override;
    vuq_l_offset Tell() override;
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    int ReadMultiRange(int nRanges, void **ppData,
                       const vuq_l_offset *panOffsets,
                       const size_t *panSizes) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Flush() override;
    int Close() override;
    void *GetNativeFileDescriptor() override;

  private:
    VUQVirtualHandle *m_poBase = nullptr;
    vuq_l_offset m_nOffset = 0;
    vuq_l_offset m_nFileSize = 0;
    uint64_t m_nCacheUsed = 0;
    uint64_t m_nCacheMax = 0;
    uint64_t m_nChunkSize = 0;
    VUQCacheChunk *m_poLRUStart = nullptr;  // loaded first, evicted first
    VUQCacheChunk *m_poLRUEnd = nullptr;
    std::map<uint64_t, std::unique_ptr<VUQCacheChunk>> m_oMapOffsetToCache{};
    bool m_bEOF = false;

    // The chunk most recently found, so that runs of small reads within one
    // chunk skip the map; cleared whenever a chunk is freed.
    VUQCacheChunk *m_poLastChunk = nullptr;

    VUQCacheChunk *FindChunk(uint64_t iBlock);
    void AppendChunk(std::unique_ptr<VUQCacheChunk> poChunk);
    void EvictToBudget();
    void FlushLRU();
    bool LoadBlocks(uint64_t nStartBlock, uint64_t nBlockCount,
                    void *pBuffer, size_t nBufferSize);
};

VUQCachedFile::VUQCachedFile(VUQVirtualHandle *poBaseHandle,
                             uint64_t nChunkSize, uint64_t nCacheSize)
    : m_poBase(poBaseHandle), m_nCacheMax(nCacheSize),
      m_nChunkSize(nChunkSize)
{
    if (m_nCacheMax == 0)
        m_nCacheMax = QOXScanUIntBig(
            QOXGetConfigOption("VUQ_CACHE_SIZE", "25000000"), 40);
    if (m_poBase != nullptr && m_poBase->Seek(0, SEEK_END) == 0)
        m_nFileSize = m_poBase->Tell();
}

VUQCachedFile::~VUQCachedFile()
{
    VUQCachedFile::Close();
}

int VUQCachedFile::Close()
{
    FlushLRU();
    if (m_poBase != nullptr)
    {
        m_poBase->Close();
        delete m_poBase;
        m_poBase = nullptr;
    }
    return 0;
}

void VUQCachedFile::FlushLRU()
{
    m_poLastChunk = nullptr;
    m_poLRUStart = nullptr;
    m_poLRUEnd = nullptr;
    m_oMapOffsetToCache.clear();
    m_nCacheUsed = 0;
}

int VUQCachedFile::Seek(vuq_l_offset nOffset, int nWhence)
{
    m_bEOF = false;
    if (nWhence == SEEK_CUR)
        m_nOffset += nOffset;
    else if (nWhence == SEEK_END)
        m_nOffset = m_nFileSize + nOffset;
    else
        m_nOffset = nOffset;
    return 0;
}

vuq_l_offset VUQCachedFile::Tell()
{
    return m_nOffset;
}

VUQCacheChunk *VUQCachedFile::FindChunk(uint64_t iBlock)
{
    if (m_poLastChunk != nullptr && m_poLastChunk->iBlock == iBlock)
        return m_poLastChunk;
    auto oIter = m_oMapOffsetToCache.find(iBlock);
    if (oIter == m_oMapOffsetToCache.end())
        return nullptr;
    m_poLastChunk = oIter->second.get();
    return m_poLastChunk;
}

void VUQCachedFile::AppendChunk(std::unique_ptr<VUQCacheChunk> poChunk)
{
    VUQCacheChunk *poRaw = poChunk.get();
    // Every chunk is both in the map and in the queue, once.
    if (!m_oMapOffsetToCache.emplace(poRaw->iBlock, std::move(poChunk)).second)
        return;
    m_nCacheUsed += poRaw->nDataFilled;
    if (m_poLRUEnd != nullptr)
        m_poLRUEnd->poNext = poRaw;
    else
        m_poLRUStart = poRaw;
    m_poLRUEnd = poRaw;
}

void VUQCachedFile::EvictToBudget()
{
    while (m_nCacheUsed > m_nCacheMax && m_poLRUStart != nullptr)
    {
        VUQCacheChunk *poVictim = m_poLRUStart;
        m_nCacheUsed -= poVictim->nDataFilled;
        m_poLRUStart = poVictim->poNext;
        if (m_poLRUStart == nullptr)
            m_poLRUEnd = nullptr;
        if (m_poLastChunk == poVictim)
            m_poLastChunk = nullptr;
        m_oMapOffsetToCache.erase(poVictim->iBlock);
    }
}

// FetchChunks: loads nBlockCount chunks from nStartBlock on, through
// pBuffer (nBufferSize bytes of the caller's) as scratch when it is large
// enough. True when every chunk that the file holds was made.
bool VUQCachedFile::LoadBlocks(uint64_t nStartBlock, uint64_t nBlockCount,
                               void *pBuffer, size_t nBufferSize)
{
    if (nBlockCount == 0)
        return true;
    if (m_poBase == nullptr)
        return false;

    if (nBlockCount == 1)
    {
        if (m_poBase->Seek(nStartBlock * m_nChunkSize, SEEK_SET) != 0)
            return false;
        auto poChunk = std::make_unique<VUQCacheChunk>();
        poChunk->iBlock = nStartBlock;
        poChunk->pabyData = static_cast<unsigned char *>(
            VUQMalloc(static_cast<size_t>(m_nChunkSize)));
        if (poChunk->pabyData == nullptr)
            return false;
        poChunk->nDataFilled = m_poBase->Read(
            poChunk->pabyData, 1, static_cast<size_t>(m_nChunkSize));
        if (poChunk->nDataFilled == 0)
            return false;
        AppendChunk(std::move(poChunk));
        return true;
    }

    // A request far larger than a chunk is split, so that the scratch read
    // below fits in the caller's buffer.
    if (nBufferSize > m_nChunkSize * 20 &&
        nBufferSize < nBlockCount * m_nChunkSize)
    {
        if (!LoadBlocks(nStartBlock, 2, pBuffer, nBufferSize))
            return false;
        return LoadBlocks(nStartBlock + 2, nBlockCount - 2, pBuffer,
                          nBufferSize);
    }

    if (m_poBase->Seek(nStartBlock * m_nChunkSize, SEEK_SET) != 0)
        return false;

    const uint64_t nWanted = nBlockCount * m_nChunkSize;
    std::unique_ptr<unsigned char, decltype(&VUQFree)> poOwnWork(nullptr,
                                                                 VUQFree);
    unsigned char *pabyWork = static_cast<unsigned char *>(pBuffer);
    if (nBufferSize < nWanted)
    {
        poOwnWork.reset(
            static_cast<unsigned char *>(QOXMalloc(static_cast<size_t>(nWanted))));
        pabyWork = poOwnWork.get();
        if (pabyWork == nullptr)
            return false;
    }

    const uint64_t nDataRead =
        m_poBase->Read(pabyWork, 1, static_cast<size_t>(nWanted));
    if (m_nChunkSize + nDataRead - 1 < nWanted)
        nBlockCount = (nDataRead + m_nChunkSize - 1) / m_nChunkSize;

    for (uint64_t i = 0; i < nBlockCount; i++)
    {
        auto poChunk = std::make_unique<VUQCacheChunk>();
        poChunk->iBlock = nStartBlock + i;
        poChunk->pabyData = static_cast<unsigned char *>(
            VUQMalloc(static_cast<size_t>(m_nChunkSize)));
        if (poChunk->pabyData == nullptr)
            return false;
        poChunk->nDataFilled = (nDataRead >= (i + 1) * m_nChunkSize)
                                   ? m_nChunkSize
                                   : nDataRead - i * m_nChunkSize;
        memcpy(poChunk->pabyData, pabyWork + i * m_nChunkSize,
               static_cast<size_t>(poChunk->nDataFilled));
        AppendChunk(std::move(poChunk));
    }
    return true;
}

size_t VUQCachedFile::Read(void *pBuffer, size_t nSize, size_t nCount)
{
    if (nSize == 0 || nCount == 0)
        return 0;
    // No caller holds a buffer of an overflowing size: nothing is copied.
    uint64_t nRequested = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(nSize),
                               static_cast<uint64_t>(nCount), &nRequested))
    {
        m_bEOF = true;
        return 0;
    }
    if (m_nFileSize != 0 && m_nOffset >= m_nFileSize)
    {
        m_bEOF = true;
        return 0;
    }

    // No buffer comes near 2^62 bytes: a larger request is cut to that, and
    // to what fits below the largest offset, so that it comes back short
    // instead of wrapping around in the chunk arithmetic below.
    constexpr uint64_t kMaxRequest = static_cast<uint64_t>(1) << 62;
    if (nRequested > kMaxRequest)
        nRequested = kMaxRequest;
    if (nRequested > UINT64_MAX - m_nOffset)
        nRequested = UINT64_MAX - m_nOffset;
    if (nRequested == 0)
    {
        m_bEOF = true;
        return 0;
    }
    unsigned char *pabyBuffer = static_cast<unsigned char *>(pBuffer);

    const uint64_t nStartBlock = m_nOffset / m_nChunkSize;
    uint64_t nEndBlock = (m_nOffset + nRequested - 1) / m_nChunkSize;
    // Chunks past the known end are not prefetched; the copy below still
    // tries the one it needs next, should the file have grown since.
    if (m_nFileSize != 0 && nEndBlock > (m_nFileSize - 1) / m_nChunkSize)
        nEndBlock = (m_nFileSize - 1) / m_nChunkSize;

    for (uint64_t iBlock = nStartBlock; iBlock <= nEndBlock; iBlock++)
    {
        if (FindChunk(iBlock) != nullptr)
            continue;
        // The run of missing chunks ends before the next cached one.
        uint64_t nRunEnd = nEndBlock;
        auto oNext = m_oMapOffsetToCache.upper_bound(iBlock);
        if (oNext != m_oMapOffsetToCache.end() && oNext->first <= nRunEnd)
            nRunEnd = oNext->first - 1;
        const uint64_t nBlocksToLoad = nRunEnd - iBlock + 1;
        LoadBlocks(iBlock, nBlocksToLoad, pabyBuffer,
                   static_cast<size_t>(nRequested));
        // The file ended (or memory ran out) within the run: nothing more
        // to prefetch.
        if (FindChunk(iBlock + nBlocksToLoad - 1) == nullptr)
            break;
        iBlock += nBlocksToLoad - 1;
    }

    uint64_t nAmountCopied = 0;
    while (nAmountCopied < nRequested)
    {
        const uint64_t iBlock = (m_nOffset + nAmountCopied) / m_nChunkSize;
        VUQCacheChunk *poBlock = FindChunk(iBlock);
        if (poBlock == nullptr)
        {
            const uint64_t nLeft = nRequested - nAmountCopied;
            LoadBlocks(iBlock, 1, pabyBuffer + nAmountCopied,
                       static_cast<size_t>(nLeft < m_nChunkSize ? nLeft
                                                                : m_nChunkSize));
            poBlock = FindChunk(iBlock);
            if (poBlock == nullptr)
                break;
        }
        const uint64_t nStartOffset = iBlock * m_nChunkSize;
        const uint64_t nPos = m_nOffset + nAmountCopied;
        if (nPos > nStartOffset + poBlock->nDataFilled)
            break;
        uint64_t nThisCopy = nStartOffset + poBlock->nDataFilled - nPos;
        if (nThisCopy > nRequested - nAmountCopied)
            nThisCopy = nRequested - nAmountCopied;
        if (nThisCopy == 0)
            break;
        memcpy(pabyBuffer + nAmountCopied,
               poBlock->pabyData + (nPos - nStartOffset),
               static_cast<size_t>(nThisCopy));
        nAmountCopied += nThisCopy;
    }

    m_nOffset += nAmountCopied;
    EvictToBudget();

    const size_t nRet = static_cast<size_t>(nAmountCopied / nSize);
    if (nRet != nCount)
        m_bEOF = true;
    return nRet;
}

int VUQCachedFile::ReadMultiRange(int nRanges, void **ppData,
                                  const vuq_l_offset *panOffsets,
                                  const size_t *panSizes)
{
    if (m_poBase == nullptr)
        return -1;
    return m_poBase->ReadMultiRange(nRanges, ppData, panOffsets, panSizes);
}

size_t VUQCachedFile::Write(const void *, size_t, size_t)
{
    return 0;
}

int VUQCachedFile::Eof()
{
    return m_bEOF ? 1 : 0;
}

int VUQCachedFile::Flush()
{
    return 0;
}

void *VUQCachedFile::GetNativeFileDescriptor()
{
    if (m_poBase == nullptr)
        return nullptr;
    return m_poBase->GetNativeFileDescriptor();
}

}  // namespace

VUQVirtualHandle *VUQCreateCachedFile(VUQVirtualHandle *poBaseHandle,
                                      uint64_t nChunkSize, uint64_t nCacheSize)
{
    // A chunk size of 0 would divide by zero at the first read.
    if (nChunkSize == 0)
        nChunkSize = kCacheDefaultChunkSize;
    return new VUQCachedFile(poBaseHandle, nChunkSize, nCacheSize);
}
