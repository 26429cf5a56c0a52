// In-memory files against plain memory copies, and small scattered reads of
// a local file with and without the read cache.
//
// Targets: writing then reading 1 GiB in "/vuqmem/" within 2x of the same
// copies into and out of a fresh buffer; 10^6 reads of 16 bytes at least 5x
// faster with "VUQ_CACHE" on than off.
#include "qox_conv.h"
#include "qox_vuq.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr size_t kPiece = 1 << 20;
constexpr size_t kTotal = static_cast<size_t>(1) << 30;

// The baseline: the same bytes copied into a fresh buffer (which, like a
// growing file, has its pages faulted in by the first write) and back out.
void BM_MemcpyWriteThenRead1GiB(benchmark::State &state)
{
    std::vector<char> abyPiece(kPiece, 'x');
    std::vector<char> abyOut(kPiece);
    for (auto _ : state)
    {
        char *pabyDst = static_cast<char *>(malloc(kTotal));
        for (size_t nOff = 0; nOff < kTotal; nOff += kPiece)
            memcpy(pabyDst + nOff, abyPiece.data(), kPiece);
        for (size_t nOff = 0; nOff < kTotal; nOff += kPiece)
        {
            memcpy(abyOut.data(), pabyDst + nOff, kPiece);
            benchmark::DoNotOptimize(abyOut.data());
        }
        free(pabyDst);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                            static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_MemcpyWriteThenRead1GiB)->Unit(benchmark::kMillisecond);

void BM_VuqmemWriteThenRead1GiB(benchmark::State &state)
{
    std::vector<char> abyPiece(kPiece, 'x');
    std::vector<char> abyOut(kPiece);
    const char *pszPath = "/vuqmem/bench_1gib.bin";
    for (auto _ : state)
    {
        VUQLFILE *fp = VUQFOpenL(pszPath, "wb+");
        for (size_t nOff = 0; nOff < kTotal; nOff += kPiece)
            VUQFWriteL(abyPiece.data(), 1, kPiece, fp);
        VUQFSeekL(fp, 0, SEEK_SET);
        for (size_t nOff = 0; nOff < kTotal; nOff += kPiece)
        {
            VUQFReadL(abyOut.data(), 1, kPiece, fp);
            benchmark::DoNotOptimize(abyOut.data());
        }
        VUQFCloseL(fp);
        VUQUnlink(pszPath);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                            static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_VuqmemWriteThenRead1GiB)->Unit(benchmark::kMillisecond);

// 10^6 reads of 16 bytes at scattered offsets of a 1 MiB local file; the
// argument switches "VUQ_CACHE".
void BM_LocalSmallReads(benchmark::State &state)
{
    constexpr size_t kFileSize = 1 << 20;
    constexpr int kReads = 1000000;
    const std::string osPath =
        QOXGenerateTempFilename("bench_vuq_cache") + std::string(".bin");
    {
        std::vector<char> abyData(kFileSize, 'y');
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        if (fp == nullptr)
        {
            state.SkipWithError("cannot create the temporary file");
            return;
        }
        VUQFWriteL(abyData.data(), 1, abyData.size(), fp);
        VUQFCloseL(fp);
    }
    std::vector<vuq_l_offset> anOffsets(kReads);
    std::mt19937_64 oRandom(1);
    for (auto &nOffset : anOffsets)
        nOffset = oRandom() % (kFileSize - 16);

    QOXSetConfigOption("VUQ_CACHE", state.range(0) ? "TRUE" : "FALSE");
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    QOXSetConfigOption("VUQ_CACHE", nullptr);
    char achBuf[16];
    for (auto _ : state)
    {
        for (const vuq_l_offset nOffset : anOffsets)
        {
            VUQFSeekL(fp, nOffset, SEEK_SET);
            VUQFReadL(achBuf, 1, sizeof(achBuf), fp);
            benchmark::DoNotOptimize(achBuf);
        }
    }
    VUQFCloseL(fp);
    VUQUnlink(osPath.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReads);
}
BENCHMARK(BM_LocalSmallReads)
    ->ArgName("cache")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
