// The read cache: a handle that keeps chunks of the handle it wraps in
// memory. The wrapped handle here counts what reaches it, so that the tests
// can tell which chunks the cache still holds.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr uint64_t kChunk = 32768;

class CountingHandle : public VUQVirtualHandle
{
  public:
    explicit CountingHandle(std::string osData, int *pnDestroyed = nullptr)
        : m_osData(std::move(osData)), m_pnDestroyed(pnDestroyed)
    {
    }
    ~CountingHandle() override
    {
        if (m_pnDestroyed)
            ++*m_pnDestroyed;
    }
    int Seek(vuq_l_offset nOffset, int nWhence) override
    {
        m_nPos = nWhence == SEEK_END   ? m_osData.size() + nOffset
                 : nWhence == SEEK_CUR ? m_nPos + nOffset
                                       : nOffset;
        return 0;
    }
    vuq_l_offset Tell() override
    {
        return m_nPos;
    }
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override
    {
        ++m_nReads;
        m_nBytesAsked += nSize * nCount;
        if (m_nPos >= m_osData.size())
            return 0;
        const size_t nBytes =
            std::min<size_t>(nSize * nCount, m_osData.size() - m_nPos);
        memcpy(pBuffer, m_osData.data() + m_nPos, nBytes);
        m_nPos += nBytes;
        return nBytes / nSize;
    }
    int ReadMultiRange(int, void **, const vuq_l_offset *,
                       const size_t *) override
    {
        ++m_nMultiRange;
        return 42;
    }
    size_t Write(const void *, size_t, size_t) override
    {
        ++m_nWrites;
        return 0;
    }
    int Eof() override
    {
        return 0;
    }
    int Close() override
    {
        ++m_nCloses;
        return 0;
    }
    void *GetNativeFileDescriptor() override
    {
        return this;
    }

    std::string m_osData;
    vuq_l_offset m_nPos = 0;
    int m_nReads = 0;
    uint64_t m_nBytesAsked = 0;
    int m_nMultiRange = 0;
    int m_nWrites = 0;
    int m_nCloses = 0;
    int *m_pnDestroyed = nullptr;
};

std::string MakeData(size_t nSize)
{
    std::string osData(nSize, '\0');
    uint32_t nState = 12345;
    for (char &ch : osData)
    {
        nState = nState * 1103515245u + 12345u;
        ch = static_cast<char>(nState >> 24);
    }
    return osData;
}

// A cached handle over a counting handle; the cached handle owns it.
struct Cached
{
    CountingHandle *poBase = nullptr;
    std::unique_ptr<VUQVirtualHandle> poFile{};

    Cached(const std::string &osData, uint64_t nChunkSize, uint64_t nCacheSize)
    {
        poBase = new CountingHandle(osData);
        poFile.reset(VUQCreateCachedFile(poBase, nChunkSize, nCacheSize));
    }

    // The bytes at nOffset, and how many reads reached the base for them.
    std::string ReadAt(vuq_l_offset nOffset, size_t nBytes, int *pnBaseReads)
    {
        const int nBefore = poBase->m_nReads;
        std::string osBuf(nBytes, '\0');
        EXPECT_EQ(poFile->Seek(nOffset, SEEK_SET), 0);
        osBuf.resize(poFile->Read(&osBuf[0], 1, nBytes));
        *pnBaseReads = poBase->m_nReads - nBefore;
        return osBuf;
    }

    // Whether the chunk is still cached: reading one byte of it reaches the
    // base or not.
    bool Holds(uint64_t iChunk)
    {
        int nReads = 0;
        ReadAt(iChunk * kChunk, 1, &nReads);
        return nReads == 0;
    }
};

TEST(VUQCacheTest, ReadsAtTheEndOfTheFile)
{
    const std::string osData = MakeData(100000);
    Cached oCached(osData, kChunk, 0);
    VUQVirtualHandle *fp = oCached.poFile.get();

    struct Case
    {
        vuq_l_offset nPos;
        size_t nSize;
        size_t nCount;
        size_t nExpected;
        vuq_l_offset nPosAfter;
        bool bEOF;
    };
    const Case asCases[] = {
        {99995, 1, 10, 5, 100000, true},  // into the last, partial chunk
        {99995, 4, 3, 1, 100000, true},   // a partial element still moves
        {99990, 5, 2, 2, 100000, false},  // ends exactly at the end
        {100000, 1, 1, 0, 100000, true},
        {250000, 1, 1, 0, 250000, true},
        {32760, 4, 4, 4, 32776, false},  // across two chunks
        {0, 0, 4, 0, 0, false},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(::testing::Message() << "pos " << sCase.nPos << " size "
                                          << sCase.nSize << " count "
                                          << sCase.nCount);
        ASSERT_EQ(fp->Seek(sCase.nPos, SEEK_SET), 0);
        ASSERT_EQ(fp->Eof(), 0);
        char achBuf[16] = {};
        EXPECT_EQ(fp->Read(achBuf, sCase.nSize, sCase.nCount),
                  sCase.nExpected);
        EXPECT_EQ(fp->Tell(), sCase.nPosAfter);
        EXPECT_EQ(fp->Eof() != 0, sCase.bEOF);
        const size_t nCopied =
            static_cast<size_t>(sCase.nPosAfter - sCase.nPos);
        if (nCopied > 0)
        {
            EXPECT_EQ(std::string(achBuf, nCopied),
                      osData.substr(static_cast<size_t>(sCase.nPos), nCopied));
        }
    }

    // The last chunk holds only what the file has.
    int nReads = 0;
    EXPECT_EQ(oCached.ReadAt(3 * kChunk, 40000, &nReads).size(), 1696u);
}

TEST(VUQCacheTest, SeekWriteAndOtherOperations)
{
    Cached oCached(MakeData(1000), kChunk, 0);
    VUQVirtualHandle *fp = oCached.poFile.get();
    CountingHandle *poBase = oCached.poBase;

    EXPECT_EQ(fp->Seek(10, SEEK_SET), 0);
    EXPECT_EQ(fp->Seek(5, SEEK_CUR), 0);
    EXPECT_EQ(fp->Tell(), 15u);
    EXPECT_EQ(fp->Seek(static_cast<vuq_l_offset>(-4), SEEK_END), 0);
    EXPECT_EQ(fp->Tell(), 996u);
    EXPECT_EQ(fp->Seek(7, 7), 0);  // an unknown origin counts from the start
    EXPECT_EQ(fp->Tell(), 7u);

    const int nBaseSeeks = poBase->m_nReads;
    EXPECT_EQ(fp->Write("abc", 1, 3), 0u);
    EXPECT_EQ(poBase->m_nWrites, 0);
    EXPECT_EQ(fp->Flush(), 0);
    EXPECT_EQ(fp->Truncate(5000), -1);
    EXPECT_EQ(poBase->m_nReads, nBaseSeeks);

    // Passed straight through, bypassing the cache.
    EXPECT_EQ(fp->ReadMultiRange(0, nullptr, nullptr, nullptr), 42);
    EXPECT_EQ(poBase->m_nMultiRange, 1);
    EXPECT_EQ(fp->GetNativeFileDescriptor(), poBase);

    // Close closes the base; a second close and the destructor do nothing
    // more, and reading after it finds nothing.
    EXPECT_EQ(fp->Close(), 0);
    EXPECT_EQ(fp->Close(), 0);
    char ch;
    EXPECT_EQ(fp->Seek(0, SEEK_SET), 0);
    EXPECT_EQ(fp->Read(&ch, 1, 1), 0u);
    EXPECT_NE(fp->Eof(), 0);
}

TEST(VUQCacheTest, DestructionWithoutCloseReleasesTheBase)
{
    int nDestroyed = 0;
    auto poBase = new CountingHandle(MakeData(100), &nDestroyed);
    VUQVirtualHandle *fp = VUQCreateCachedFile(poBase, 16, 0);
    char achBuf[50];
    EXPECT_EQ(fp->Read(achBuf, 1, 50), 50u);
    delete fp;
    EXPECT_EQ(nDestroyed, 1);
}

TEST(VUQCacheTest, SmallReadsAreServedFromTheCache)
{
    const std::string osData = MakeData(100000);
    Cached oCached(osData, kChunk, 0);
    int nReads = 0;
    EXPECT_EQ(oCached.ReadAt(100, 16, &nReads), osData.substr(100, 16));
    EXPECT_EQ(nReads, 1);
    for (vuq_l_offset nPos = 0; nPos < kChunk - 16; nPos += 1000)
    {
        EXPECT_EQ(oCached.ReadAt(nPos, 16, &nReads),
                  osData.substr(static_cast<size_t>(nPos), 16));
        EXPECT_EQ(nReads, 0);
    }
}

TEST(VUQCacheTest, ChunksLeaveInLoadOrder)
{
    Cached oCached(MakeData(200000), kChunk, 65536);
    int nReads = 0;
    oCached.ReadAt(0, 10, &nReads);
    EXPECT_EQ(nReads, 1);
    oCached.ReadAt(kChunk, 10, &nReads);
    EXPECT_EQ(nReads, 1);
    oCached.ReadAt(5, 10, &nReads);  // a hit does not renew chunk 0
    EXPECT_EQ(nReads, 0);
    oCached.ReadAt(2 * kChunk, 10, &nReads);
    EXPECT_EQ(nReads, 1);
    EXPECT_TRUE(oCached.Holds(1));
    EXPECT_TRUE(oCached.Holds(2));
    EXPECT_FALSE(oCached.Holds(0));
}

TEST(VUQCacheTest, ReadLargerThanTheBudget)
{
    const std::string osData = MakeData(200000);
    Cached oCached(osData, kChunk, 65536);
    int nReads = 0;
    EXPECT_EQ(oCached.ReadAt(0, 200000, &nReads), osData);
    // Consecutive missing chunks come in one read of the base.
    EXPECT_EQ(nReads, 1);
    // Left: the last-loaded chunks that fit, 5 (full) and 6 (3392 bytes).
    EXPECT_TRUE(oCached.Holds(6));
    EXPECT_TRUE(oCached.Holds(5));
    EXPECT_FALSE(oCached.Holds(4));
}

TEST(VUQCacheTest, ConfiguredBudgetWhenNoneIsGiven)
{
    QOXConfigOptionSetter oSetter("VUQ_CACHE_SIZE", "1000000", false);
    Cached oCached(MakeData(40 * kChunk), kChunk, 0);
    // 30 chunks fit in 1 000 000 bytes, 31 do not.
    int nReads = 0;
    for (uint64_t i = 0; i < 30; ++i)
        oCached.ReadAt(i * kChunk, 1, &nReads);
    EXPECT_TRUE(oCached.Holds(0));
    oCached.ReadAt(30 * kChunk, 1, &nReads);
    EXPECT_TRUE(oCached.Holds(1));
    EXPECT_FALSE(oCached.Holds(0));
}

// Reads of every size at every alignment, over a budget of a few chunks and
// small chunks, compared with the data itself. Large reads go through the
// caller's buffer as scratch and split into pieces; none may leave the
// wrong bytes behind.
TEST(VUQCacheTest, RandomReadsMatchTheData)
{
    const std::string osData = MakeData(300000);
    struct Config
    {
        uint64_t nChunkSize;
        uint64_t nBudget;
    };
    for (const Config &sConfig :
         {Config{4096, 3 * 4096}, Config{1000, 50000}, Config{kChunk, 1}})
    {
        SCOPED_TRACE(::testing::Message() << "chunk " << sConfig.nChunkSize
                                          << " budget " << sConfig.nBudget);
        Cached oCached(osData, sConfig.nChunkSize, sConfig.nBudget);
        std::mt19937 oRandom(7);
        for (int i = 0; i < 400; ++i)
        {
            const size_t nPos = oRandom() % (osData.size() + 100);
            const size_t nLen = i % 4 == 0 ? oRandom() % 150000 + 1
                                           : oRandom() % 300 + 1;
            int nReads = 0;
            const std::string osGot = oCached.ReadAt(nPos, nLen, &nReads);
            const std::string osWanted =
                nPos < osData.size() ? osData.substr(nPos, nLen) : "";
            ASSERT_EQ(osGot.size(), osWanted.size())
                << "at " << nPos << " length " << nLen;
            ASSERT_TRUE(osGot == osWanted) << "at " << nPos << " length " << nLen;
            EXPECT_EQ(oCached.poFile->Tell(), nPos + osGot.size());
        }
    }
}

TEST(VUQCacheTest, EmptyAndDegenerateFiles)
{
    // An empty file: the read goes on and finds nothing.
    Cached oEmpty("", kChunk, 0);
    char achBuf[100];
    EXPECT_EQ(oEmpty.poFile->Read(achBuf, 1, 100), 0u);
    EXPECT_NE(oEmpty.poFile->Eof(), 0);
    // Even when the request is absurdly large (and the size unknown).
    EXPECT_EQ(oEmpty.poFile->Read(achBuf, 1, SIZE_MAX), 0u);
    EXPECT_EQ(oEmpty.poFile->Read(achBuf, SIZE_MAX, 3), 0u);

    // A chunk size of 0 falls back to the usual one instead of dividing by
    // zero.
    const std::string osData = MakeData(70000);
    Cached oNoChunk(osData, 0, 0);
    int nReads = 0;
    EXPECT_EQ(oNoChunk.ReadAt(40000, 100, &nReads), osData.substr(40000, 100));

    // A count whose byte total wraps around is cut, not wrapped.
    ASSERT_EQ(oNoChunk.poFile->Seek(69990, SEEK_SET), 0);
    EXPECT_EQ(oNoChunk.poFile->Read(achBuf, 1, SIZE_MAX), 10u);
    EXPECT_NE(oNoChunk.poFile->Eof(), 0);
}

// Over an in-memory file, through the flat handle functions.
TEST(VUQCacheTest, OverAnInMemoryFile)
{
    const std::string osData = MakeData(50000);
    VUQLFILE *fpMem = VUQFileFromMemBuffer(
        "/vuqmem/cache_base.bin",
        reinterpret_cast<unsigned char *>(const_cast<char *>(osData.data())),
        osData.size(), FALSE);
    ASSERT_NE(fpMem, nullptr);
    VUQLFILE *fp = VUQCreateCachedFile(fpMem, 4096, 8192);
    std::string osOut(osData.size(), '\0');
    for (size_t nPos = 0; nPos < osData.size(); nPos += 999)
    {
        ASSERT_EQ(VUQFSeekL(fp, nPos, SEEK_SET), 0);
        const size_t nLen = std::min<size_t>(999, osData.size() - nPos);
        ASSERT_EQ(VUQFReadL(&osOut[nPos], 1, nLen, fp), nLen);
    }
    EXPECT_TRUE(osOut == osData);
    EXPECT_EQ(VUQFCloseL(fp), 0);
    EXPECT_EQ(VUQUnlink("/vuqmem/cache_base.bin"), 0);
}

}  // namespace
