// Access to blocks already in the block cache.
//
// Target: taking and releasing a cached block (GetLockedBlockRef plus
// DropLock) under 100 ns, with the flat and the sub-blocked array index and
// with the hash-set index; a cache-hit RasterIO of a small window is shown
// beside it for scale.
#include "qox_conv.h"
#include "voxa_priv.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

class ConstBand : public VOXARasterBand
{
  public:
    ConstBand(int nXSize, int nYSize, int nBlock)
    {
        nRasterXSize = nXSize;
        nRasterYSize = nYSize;
        nBlockXSize = nBlock;
        nBlockYSize = nBlock;
        eDataType = VDT_Byte;
    }

  protected:
    QOXErr IReadBlock(int, int, void *pData) override
    {
        memset(pData, 1, static_cast<size_t>(nBlockXSize) * nBlockYSize);
        return QE_None;
    }
};

/* Range(0): blocks per row; range(1): 1 for the hash-set index. */
void BM_CachedBlockHit(benchmark::State &state)
{
    const int nBlocksPerRow = static_cast<int>(state.range(0));
    QOXSetConfigOption("VOXA_BAND_BLOCK_CACHE",
                       state.range(1) ? "HASHSET" : "ARRAY");
    {
        ConstBand oBand(nBlocksPerRow * 64, 4 * 64, 64);
        // A handful of blocks, all cached, visited in turn.
        const int anX[] = {0, nBlocksPerRow - 1, nBlocksPerRow / 2, 1};
        for (int x : anX)
            oBand.GetLockedBlockRef(x, 1)->DropLock();
        int i = 0;
        for (auto _ : state)
        {
            VOXARasterBlock *poBlock = oBand.GetLockedBlockRef(anX[i & 3], 1);
            benchmark::DoNotOptimize(poBlock->GetDataRef());
            poBlock->DropLock();
            ++i;
        }
    }
    QOXSetConfigOption("VOXA_BAND_BLOCK_CACHE", nullptr);
}
BENCHMARK(BM_CachedBlockHit)
    ->Args({8, 0})
    ->Args({200, 0})
    ->Args({8, 1});

/* The same block again and again: it stays the newest, no lock at all. */
void BM_CachedSameBlockHit(benchmark::State &state)
{
    ConstBand oBand(512, 512, 64);
    oBand.GetLockedBlockRef(3, 3)->DropLock();
    for (auto _ : state)
    {
        VOXARasterBlock *poBlock = oBand.GetLockedBlockRef(3, 3);
        benchmark::DoNotOptimize(poBlock->GetDataRef());
        poBlock->DropLock();
    }
}
BENCHMARK(BM_CachedSameBlockHit);

void BM_CachedRasterIO8x8(benchmark::State &state)
{
    ConstBand oBand(512, 512, 64);
    uint8_t abyBuf[64];
    oBand.RasterIO(VF_Read, 0, 0, 8, 8, abyBuf, 8, 8, VDT_Byte, 0, 0, nullptr);
    for (auto _ : state)
    {
        oBand.RasterIO(VF_Read, 8, 8, 8, 8, abyBuf, 8, 8, VDT_Byte, 0, 0,
                       nullptr);
        benchmark::DoNotOptimize(abyBuf);
    }
}
BENCHMARK(BM_CachedRasterIO8x8);

}  // namespace
