// Reading every block of a band of a dataset, the loop that the block
// readers' benchmarks time against a plain read of the same bytes.
#ifndef BENCH_BLOCKS_H_INCLUDED
#define BENCH_BLOCKS_H_INCLUDED

#include "voxa_priv.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace voxabench
{

/* Opens pszPath read-only and reads every block of its first band once per
 * iteration. */
inline void TimeEveryBlock(benchmark::State &state, const char *pszPath)
{
    VOXADataset *poDS =
        VOXADataset::FromHandle(VOXAOpen(pszPath, VA_ReadOnly));
    if (poDS == nullptr)
    {
        state.SkipWithError("cannot open the benchmark file");
        return;
    }
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    int nBlockX = 0, nBlockY = 0;
    poBand->GetBlockSize(&nBlockX, &nBlockY);
    std::vector<uint8_t> abyBlock(
        static_cast<size_t>(nBlockX) * nBlockY *
        VOXAGetDataTypeSizeBytes(poBand->GetRasterDataType()));
    const int nPerRow = (poBand->GetXSize() + nBlockX - 1) / nBlockX;
    const int nPerColumn = (poBand->GetYSize() + nBlockY - 1) / nBlockY;
    for (auto _ : state)
    {
        for (int y = 0; y < nPerColumn; y++)
            for (int x = 0; x < nPerRow; x++)
                poBand->ReadBlock(x, y, abyBlock.data());
        benchmark::DoNotOptimize(abyBlock.data());
    }
    state.SetBytesProcessed(state.iterations() * nPerRow * nPerColumn *
                            static_cast<int64_t>(abyBlock.size()));
    poDS->ReleaseRef();
}

}  // namespace voxabench

#endif
