// The global block cache and the per-band block indexes: charging, the
// limit and its configuration, least-recently-used eviction, write-back of
// dirty blocks, and concurrent readers.

#include "test_rasterband_support.h"
#include "voxa_test_support.h"

#include "qox_conv.h"
#include "voxa_blockcache_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace raster1test;
using voxatest::ErrorCollector;

namespace
{

void ReadBlock(VecBand &oBand, int x, int y)
{
    VOXARasterBlock *poBlock = oBand.GetLockedBlockRef(x, y);
    ASSERT_NE(poBlock, nullptr);
    poBlock->DropLock();
}

bool IsCached(VecBand &oBand, int x, int y)
{
    VOXARasterBlock *poBlock = oBand.TryGetLockedBlockRef(x, y);
    if (poBlock == nullptr)
        return false;
    poBlock->DropLock();
    return true;
}

TEST(VOXABlockCache, BlocksAreChargedWithTheirOverhead)
{
    CacheMaxSetter oMax(int64_t(1) << 30);
    const struct
    {
        int nBlockX, nBlockY;
        int64_t nCharged;
    } asCases[] = {{256, 256, 65696}, {10, 10, 288}, {8, 8, 224}};
    for (const auto &c : asCases)
    {
        VecBand oBand(c.nBlockX, c.nBlockY, c.nBlockX, c.nBlockY);
        const int64_t nBefore = VOXAGetCacheUsed64();
        ReadBlock(oBand, 0, 0);
        EXPECT_EQ(VOXAGetCacheUsed64() - nBefore, c.nCharged);
        EXPECT_EQ(oBand.FlushCache(false), QE_None);
        EXPECT_EQ(VOXAGetCacheUsed64(), nBefore);
    }
}

TEST(VOXABlockCache, EvictsTheLeastRecentlyUsedBlock)
{
    VecBand oBand(40, 10, 10, 10);
    CacheMaxSetter oMax(3 * Charged(100));
    ReadBlock(oBand, 0, 0);
    ReadBlock(oBand, 1, 0);
    ReadBlock(oBand, 2, 0);
    // Touch block 0: block 1 becomes the oldest.
    ASSERT_TRUE(IsCached(oBand, 0, 0));
    ReadBlock(oBand, 3, 0);
    EXPECT_TRUE(IsCached(oBand, 0, 0));
    EXPECT_FALSE(IsCached(oBand, 1, 0));
    EXPECT_TRUE(IsCached(oBand, 2, 0));
    EXPECT_TRUE(IsCached(oBand, 3, 0));
    EXPECT_LE(VOXAGetCacheUsed64(), VOXAGetCacheMax64());

    // A locked block survives; the next oldest goes instead.
    VOXARasterBlock *poLocked = oBand.GetLockedBlockRef(2, 0);
    ASSERT_NE(poLocked, nullptr);
    ReadBlock(oBand, 0, 0);
    ReadBlock(oBand, 3, 0);
    ReadBlock(oBand, 1, 0);
    EXPECT_TRUE(IsCached(oBand, 2, 0));
    poLocked->DropLock();
    EXPECT_EQ(oBand.m_nReads, 5);
}

TEST(VOXABlockCache, DirtyVictimsAreWrittenBack)
{
    VecBand oBand(30, 10, 10, 10);
    CacheMaxSetter oMax(2 * Charged(100));
    VOXARasterBlock *poBlock = oBand.GetLockedBlockRef(0, 0, TRUE);
    ASSERT_NE(poBlock, nullptr);
    memset(poBlock->GetDataRef(), 42, 100);
    poBlock->MarkDirty();
    poBlock->DropLock();
    ReadBlock(oBand, 1, 0);
    EXPECT_EQ(oBand.m_nWrites, 0);
    ReadBlock(oBand, 2, 0);
    EXPECT_EQ(oBand.m_nWrites, 1);
    EXPECT_EQ(oBand.m_abyFile[9 * 30 + 9], 42);
    EXPECT_FALSE(IsCached(oBand, 0, 0));
    // Read again, the block comes back with the written values.
    poBlock = oBand.GetLockedBlockRef(0, 0);
    ASSERT_NE(poBlock, nullptr);
    EXPECT_EQ(static_cast<uint8_t *>(poBlock->GetDataRef())[99], 42);
    EXPECT_FALSE(poBlock->GetDirty());
    poBlock->DropLock();
}

TEST(VOXABlockCache, PrefersCleanAndSameDatasetVictims)
{
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", true);
    VecDataset oDS1(20, 10);
    VecBand *poBand1 = oDS1.AddVecBand(10, 10);
    VecDataset oDS2(20, 10);
    VecBand *poBand2 = oDS2.AddVecBand(10, 10);
    CacheMaxSetter oMax(2 * Charged(100));

    ASSERT_EQ(poBand1->Fill(1), QE_None);  // two dirty blocks of dataset 1
    ASSERT_EQ(poBand1->FlushBlock(1, 0, TRUE), QE_None);
    ReadBlock(*poBand2, 0, 0);              // one clean block of dataset 2
    ASSERT_EQ(poBand1->m_nWrites, 1);

    // The older dirty block of dataset 1 stays; the clean one goes.
    ReadBlock(*poBand2, 1, 0);
    EXPECT_EQ(poBand1->m_nWrites, 1);
    EXPECT_TRUE(IsCached(*poBand1, 0, 0));
    EXPECT_FALSE(IsCached(*poBand2, 0, 0));

    // With only a dirty block of the other dataset left, it goes, with a
    // debug line.
    ErrorCollector oErrors;
    VOXARasterBlock *poLocked = poBand2->GetLockedBlockRef(1, 0);
    ReadBlock(*poBand2, 0, 0);
    poLocked->DropLock();
    EXPECT_EQ(poBand1->m_nWrites, 2);
    EXPECT_TRUE(voxatest::Contains(oErrors.Debug(),
                                   "Evicting dirty block of another dataset"));
}

TEST(VOXABlockCache, DisabledDirtyFlushLetsTheCacheGrow)
{
    VecBand oBand(30, 10, 10, 10);
    CacheMaxSetter oMax(Charged(100));
    VOXARasterBlock::EnterDisableDirtyBlockFlush();
    ASSERT_EQ(oBand.Fill(1), QE_None);
    VecBand oOther(10, 10, 10, 10);
    ReadBlock(oOther, 0, 0);
    EXPECT_EQ(oBand.m_nWrites, 0);
    EXPECT_GT(VOXAGetCacheUsed64(), VOXAGetCacheMax64());
    VOXARasterBlock::LeaveDisableDirtyBlockFlush();
    VOXARasterBlock::FlushDirtyBlocks();
    EXPECT_EQ(oBand.m_nWrites, 3);
}

TEST(VOXABlockCache, LimitBelowUseWithEveryBlockLocked)
{
    VecBand oBand(20, 10, 10, 10);
    CacheMaxSetter oMax(int64_t(1) << 30);
    VOXARasterBlock *poA = oBand.GetLockedBlockRef(0, 0);
    VOXARasterBlock *poB = oBand.GetLockedBlockRef(1, 0);
    const int64_t nUsed = VOXAGetCacheUsed64();
    VOXASetCacheMax64(10);
    EXPECT_EQ(VOXAGetCacheUsed64(), nUsed);
    EXPECT_EQ(VOXAFlushCacheBlock(), 0);
    poA->DropLock();
    EXPECT_EQ(VOXAFlushCacheBlock(), 1);
    EXPECT_FALSE(IsCached(oBand, 0, 0));
    poB->DropLock();
}

TEST(VOXABlockCache, ThirtyTwoBitGetters)
{
    CacheMaxSetter oMax(int64_t(3) << 30);
    ErrorCollector oErrors;
    EXPECT_EQ(VOXAGetCacheMax(), INT_MAX);
    EXPECT_EQ(VOXAGetCacheMax(), INT_MAX);
    EXPECT_LE(oErrors.Count(QE_Warning), 1u);
    VOXASetCacheMax(12345678);
    EXPECT_EQ(VOXAGetCacheMax64(), 12345678);
    EXPECT_EQ(VOXAGetCacheMax(), 12345678);
}

TEST(VOXABlockCache, WideRastersUseSubBlocks)
{
    CacheMaxSetter oMax(int64_t(1) << 30);
    for (int nBlocksPerRow : {31, 32, 130})
    {
        QOXConfigOptionSetter oKind("VOXA_BAND_BLOCK_CACHE", "ARRAY", true);
        VecBand oBand(nBlocksPerRow, 70, 1, 1);
        ReadBlock(oBand, nBlocksPerRow - 1, 69);
        ReadBlock(oBand, 0, 0);
        EXPECT_TRUE(IsCached(oBand, nBlocksPerRow - 1, 69));
        // Never-touched parts of the grid answer null.
        EXPECT_FALSE(IsCached(oBand, nBlocksPerRow / 2, 65));
        EXPECT_FALSE(IsCached(oBand, 0, 69));
        EXPECT_EQ(oBand.FlushCache(false), QE_None);
        EXPECT_FALSE(IsCached(oBand, nBlocksPerRow - 1, 69));
        ReadBlock(oBand, nBlocksPerRow - 1, 69);
        EXPECT_EQ(oBand.m_nReads, 3);
    }
}

TEST(VOXABlockCache, HashSetIndex)
{
    QOXConfigOptionSetter oKind("VOXA_BAND_BLOCK_CACHE", "HASHSET", true);
    VecBand oBand(40, 10, 10, 10);
    CacheMaxSetter oMax(2 * Charged(100));
    ReadBlock(oBand, 0, 0);
    ReadBlock(oBand, 1, 0);
    ASSERT_TRUE(IsCached(oBand, 0, 0));
    ReadBlock(oBand, 2, 0);
    EXPECT_TRUE(IsCached(oBand, 0, 0));
    EXPECT_FALSE(IsCached(oBand, 1, 0));
    EXPECT_EQ(oBand.FlushBlock(0, 0, TRUE), QE_None);
    EXPECT_FALSE(IsCached(oBand, 0, 0));
    EXPECT_EQ(oBand.FlushBlock(3, 0, TRUE), QE_None);
}

/* ------------------------------------------------------------------------ */
/*      Configuration, read once per process: checked in child processes    */
/* ------------------------------------------------------------------------ */

// Block memory from slabs and from the allocator: aligned, distinct while
// held, intact across the frees of neighbours, and reusable after a free,
// from several threads at once.
TEST(VOXABlockCache, BlockMemoryFromSlabsAndAllocator)
{
    const size_t anSizes[] = {1, 64, 100, 4096, 65536, 262144, 262145, 1 << 20};
    auto Work = [&anSizes](unsigned nSeed, bool *pbOK)
    {
        std::mt19937 oRand(nSeed);
        struct Held
        {
            uint8_t *p;
            size_t n;
            uint8_t v;
        };
        std::vector<Held> aoHeld;
        for (int i = 0; i < 3000; i++)
        {
            if (!aoHeld.empty() && oRand() % 3 == 0)
            {
                const size_t k = oRand() % aoHeld.size();
                const Held &o = aoHeld[k];
                if (!std::all_of(o.p, o.p + o.n,
                                 [&o](uint8_t b) { return b == o.v; }))
                    *pbOK = false;
                VOXABlockDataFree(o.p);
                aoHeld.erase(aoHeld.begin() + static_cast<long>(k));
                continue;
            }
            const size_t n = anSizes[oRand() % (sizeof(anSizes) / sizeof(anSizes[0]))];
            auto p = static_cast<uint8_t *>(VOXABlockDataAlloc(n));
            if (p == nullptr || reinterpret_cast<uintptr_t>(p) % 64 != 0)
            {
                *pbOK = false;
                continue;
            }
            const auto v = static_cast<uint8_t>(oRand());
            memset(p, v, n);
            aoHeld.push_back({p, n, v});
        }
        for (const Held &o : aoHeld)
        {
            if (!std::all_of(o.p, o.p + o.n, [&o](uint8_t b) { return b == o.v; }))
                *pbOK = false;
            VOXABlockDataFree(o.p);
        }
    };
    bool abOK[4] = {true, true, true, true};
    std::vector<std::thread> aoThreads;
    for (unsigned t = 0; t < 4; t++)
        aoThreads.emplace_back(Work, t + 1, &abOK[t]);
    for (auto &oThread : aoThreads)
        oThread.join();
    for (bool bOK : abOK)
        EXPECT_TRUE(bOK);
    VOXABlockDataFree(nullptr);
}

TEST(VOXABlockCacheChild, PrintConfiguredLimit)
{
    if (getenv("RASTER1_CHILD") == nullptr)
        GTEST_SKIP() << "run by VOXABlockCacheConfig only";
    ErrorCollector oErrors;
    printf("LIMIT=%lld\n", static_cast<long long>(VOXAGetCacheMax64()));
    VecBand oBand(4, 4, 4, 4);
    ReadBlock(oBand, 0, 0);
    for (const auto &e : oErrors.m_aoErrors)
        if (e.type != QE_Debug)
            printf("MSG=%d/%d/%s\n", static_cast<int>(e.type),
                   static_cast<int>(e.no), e.msg.c_str());
    fflush(stdout);
}

std::string RunChild(const std::string &osEnv)
{
    char szExe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (n <= 0)
        return std::string();
    const std::string osCmd = "RASTER1_CHILD=1 " + osEnv + " '" +
                              std::string(szExe, static_cast<size_t>(n)) +
                              "' --gtest_filter=VOXABlockCacheChild.* 2>&1";
    FILE *fp = popen(osCmd.c_str(), "r");
    if (fp == nullptr)
        return std::string();
    std::string osOut;
    char szBuf[512];
    while (fgets(szBuf, sizeof(szBuf), fp) != nullptr)
        osOut += szBuf;
    pclose(fp);
    return osOut;
}

TEST(VOXABlockCacheConfig, CacheMaxValues)
{
    const int64_t nRAM = QOXGetUsablePhysicalRAM();
    const struct
    {
        const char *pszValue;
        int64_t nExpected;
    } asCases[] = {
        {"256", 268435456},
        {"100000", 100000},
        {"99999", int64_t(99999) * 1048576},
        {"0", 0},
        {"5%", static_cast<int64_t>(static_cast<double>(nRAM) * 5 / 100)},
        {"-1", nRAM / 20},
    };
    for (const auto &c : asCases)
    {
        const std::string osOut =
            RunChild(std::string("VOXA_CACHEMAX='") + c.pszValue + "'");
        EXPECT_NE(osOut.find("LIMIT=" + std::to_string(c.nExpected) + "\n"),
                  std::string::npos)
            << c.pszValue << ": " << osOut;
        const bool bInvalid = std::string(c.pszValue) == "-1";
        EXPECT_EQ(osOut.find("MSG=3/6/Invalid value for VOXA_CACHEMAX. Using "
                             "default value.") != std::string::npos,
                  bInvalid)
            << osOut;
    }
}

TEST(VOXABlockCacheConfig, UnknownLockTypeFallsBack)
{
    const std::string osOut = RunChild("VOXA_RB_LOCK_TYPE=FANCY");
    EXPECT_NE(osOut.find("MSG=2/6/VOXA_RB_LOCK_TYPE=FANCY not supported. "
                         "Falling back to ADAPTIVE"),
              std::string::npos)
        << osOut;
    EXPECT_NE(osOut.find("LIMIT="), std::string::npos);
    for (const char *pszKind : {"SPIN", "RECURSIVE"})
    {
        const std::string osOK =
            RunChild(std::string("VOXA_RB_LOCK_TYPE=") + pszKind);
        EXPECT_EQ(osOK.find("MSG="), std::string::npos) << osOK;
        EXPECT_NE(osOK.find("[  PASSED  ] 1 test"), std::string::npos) << osOK;
    }
}

/* ------------------------------------------------------------------------ */
/*      Concurrency                                                         */
/* ------------------------------------------------------------------------ */

/* Eight threads read random windows of the bands of one dataset through a
 * cache much smaller than the data; every pixel must be right and the
 * cache must never hold more than its limit plus a block per thread. */
void StressRead(VOXAAccess eAccess, const char *pszIndexKind)
{
    constexpr int nThreads = 8;
    constexpr int nBands = 4;
    constexpr int nSize = 256;
    constexpr int nBlock = 16;
    QOXConfigOptionSetter oKind("VOXA_BAND_BLOCK_CACHE", pszIndexKind, false);
    VecDataset oDS(nSize, nSize, eAccess);
    for (int i = 0; i < nBands; ++i)
        oDS.AddVecBand(nBlock, nBlock);

    const int64_t nBlockCharge = Charged(nBlock * nBlock);
    CacheMaxSetter oMax(40 * nBlockCharge);
    const int64_t nBound = VOXAGetCacheMax64() + nThreads * nBlockCharge;

    std::atomic<int> nBadPixels{0};
    std::atomic<int> nFailures{0};
    std::atomic<int64_t> nMaxSeen{0};
    std::vector<std::thread> aoThreads;
    for (int iThread = 0; iThread < nThreads; ++iThread)
    {
        aoThreads.emplace_back(
            [&, iThread]()
            {
                std::mt19937 oRand(static_cast<unsigned>(iThread) * 7919U);
                std::vector<uint8_t> abyBuf(64 * 64);
                for (int iIter = 0; iIter < 150; ++iIter)
                {
                    const int nBandNo = 1 + static_cast<int>(oRand() % nBands);
                    const int nW = 1 + static_cast<int>(oRand() % 64);
                    const int nH = 1 + static_cast<int>(oRand() % 64);
                    const int nX = static_cast<int>(oRand() % (nSize - nW + 1));
                    const int nY = static_cast<int>(oRand() % (nSize - nH + 1));
                    if (oDS.GetRasterBand(nBandNo)->RasterIO(
                            VF_Read, nX, nY, nW, nH, abyBuf.data(), nW, nH,
                            VDT_Byte, 0, 0, nullptr) != QE_None)
                    {
                        ++nFailures;
                        continue;
                    }
                    for (int j = 0; j < nH; ++j)
                        for (int i = 0; i < nW; ++i)
                            if (abyBuf[static_cast<size_t>(j) * nW + i] !=
                                PixelValue(nBandNo, nX + i, nY + j))
                                ++nBadPixels;
                    const int64_t nUsed = VOXAGetCacheUsed64();
                    int64_t nPrev = nMaxSeen.load();
                    while (nUsed > nPrev &&
                           !nMaxSeen.compare_exchange_weak(nPrev, nUsed))
                    {
                    }
                }
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();

    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(nBadPixels.load(), 0);
    EXPECT_LE(nMaxSeen.load(), nBound);
    EXPECT_LE(VOXAGetCacheUsed64(), VOXAGetCacheMax64());
}

TEST(VOXABlockCacheThreads, ReadOnlyDatasetArrayIndex)
{
    StressRead(VA_ReadOnly, "ARRAY");
}

TEST(VOXABlockCacheThreads, ReadOnlyDatasetHashSetIndex)
{
    StressRead(VA_ReadOnly, "HASHSET");
}

TEST(VOXABlockCacheThreads, UpdateDatasetWithReadWriteMutex)
{
    StressRead(VA_Update, "ARRAY");
}

/* Threads write their own band of a shared dataset while the cache is
 * small, so dirty blocks are evicted and written by whichever thread needs
 * room; everything must reach the bands' files. */
TEST(VOXABlockCacheThreads, ConcurrentWritersThroughEviction)
{
    constexpr int nThreads = 4;
    constexpr int nSize = 64;
    VecDataset oDS(nSize, nSize, VA_Update);
    for (int i = 0; i < nThreads; ++i)
        oDS.AddVecBand(8, 8);
    CacheMaxSetter oMax(10 * Charged(64));

    std::vector<std::thread> aoThreads;
    std::atomic<int> nFailures{0};
    for (int iThread = 0; iThread < nThreads; ++iThread)
    {
        aoThreads.emplace_back(
            [&, iThread]()
            {
                VOXARasterBand *poBand = oDS.GetRasterBand(iThread + 1);
                std::vector<uint8_t> abyLine(nSize);
                for (int iY = 0; iY < nSize; ++iY)
                {
                    for (int iX = 0; iX < nSize; ++iX)
                        abyLine[iX] = static_cast<uint8_t>(iThread * 31 + iX + iY);
                    if (poBand->RasterIO(VF_Write, 0, iY, nSize, 1,
                                         abyLine.data(), nSize, 1, VDT_Byte, 0,
                                         0, nullptr) != QE_None)
                        ++nFailures;
                }
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(nFailures.load(), 0);
    oDS.FlushCache(false);
    for (int iBand = 0; iBand < nThreads; ++iBand)
    {
        const VecBand *poBand = oDS.Band(iBand + 1);
        int nBad = 0;
        for (int iY = 0; iY < nSize; ++iY)
            for (int iX = 0; iX < nSize; ++iX)
                nBad += poBand->m_abyFile[static_cast<size_t>(iY) * nSize + iX] !=
                        static_cast<uint8_t>(iBand * 31 + iX + iY);
        EXPECT_EQ(nBad, 0) << "band " << iBand + 1;
    }
}

}  // namespace

namespace
{

/* Threads share the blocks of one band (each owns every n-th row) and
 * write, read back and rewrite their rows while the cache keeps evicting
 * dirty blocks: no row may come back stale. */
TEST(VOXABlockCacheThreads, SharedBlocksInterleavedRows)
{
    constexpr int nThreads = 8;
    constexpr int nSize = 64;
    VecDataset oDS(nSize, nSize, VA_Update);
    oDS.AddVecBand(16, 16);
    CacheMaxSetter oMax(6 * Charged(256));
    VOXARasterBand *poBand = oDS.GetRasterBand(1);

    std::atomic<int> nBad{0};
    std::vector<std::thread> aoThreads;
    for (int iThread = 0; iThread < nThreads; ++iThread)
    {
        aoThreads.emplace_back(
            [&, iThread]()
            {
                std::vector<uint8_t> abyLine(nSize);
                for (int iPass = 0; iPass < 4; ++iPass)
                {
                    for (int iY = iThread; iY < nSize; iY += nThreads)
                    {
                        for (int iX = 0; iX < nSize; ++iX)
                            abyLine[iX] =
                                static_cast<uint8_t>(iPass * 40 + iX + iY);
                        if (poBand->RasterIO(VF_Write, 0, iY, nSize, 1,
                                             abyLine.data(), nSize, 1,
                                             VDT_Byte, 0, 0, nullptr) != QE_None)
                            ++nBad;
                    }
                    for (int iY = iThread; iY < nSize; iY += nThreads)
                    {
                        if (poBand->RasterIO(VF_Read, 0, iY, nSize, 1,
                                             abyLine.data(), nSize, 1,
                                             VDT_Byte, 0, 0, nullptr) != QE_None)
                            ++nBad;
                        for (int iX = 0; iX < nSize; ++iX)
                            nBad += abyLine[iX] !=
                                    static_cast<uint8_t>(iPass * 40 + iX + iY);
                    }
                }
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(nBad.load(), 0);
    oDS.FlushCache(false);
    const VecBand *poVec = oDS.Band(1);
    int nBadFile = 0;
    for (int iY = 0; iY < nSize; ++iY)
        for (int iX = 0; iX < nSize; ++iX)
            nBadFile += poVec->m_abyFile[static_cast<size_t>(iY) * nSize + iX] !=
                        static_cast<uint8_t>(3 * 40 + iX + iY);
    EXPECT_EQ(nBadFile, 0);
}

}  // namespace
