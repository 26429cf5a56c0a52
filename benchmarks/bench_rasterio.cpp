// Window reads of an in-memory band against memcpy of the same bytes.
//
// Targets: a full-window read of a 10000 x 10000 Byte band into a packed
// buffer within 1.1x of one memcpy of its 100 MB into the same buffer; the
// full-window read of a pixel-interleaved three-band dataset into a buffer
// interleaved alike within 1.5x of one memcpy of its bytes.
#include "voxa_mem.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr int kSize = 10000;

/* A band whose pages are all written, so that reads touch real memory. */
std::unique_ptr<MEMDataset> MakeBand(VOXADataType eType, int nBands = 1)
{
    std::unique_ptr<MEMDataset> poDS(
        MEMDataset::Create("", kSize, kSize, nBands, eType, nullptr));
    for (int b = 1; b <= nBands; ++b)
    {
        auto poBand = static_cast<MEMRasterBand *>(poDS->GetRasterBand(b));
        memset(poBand->GetData(), 0x5A,
               static_cast<size_t>(kSize) * kSize *
                   VOXAGetDataTypeSizeBytes(eType));
    }
    return poDS;
}

/* Three Byte bands, pixel-interleaved in memory, every page written. */
constexpr int kInterleavedSize = 6000;
constexpr int kInterleavedBands = 3;

std::unique_ptr<MEMDataset> MakeInterleaved()
{
    const char *const apszOptions[] = {"INTERLEAVE=PIXEL", nullptr};
    std::unique_ptr<MEMDataset> poDS(MEMDataset::Create(
        "", kInterleavedSize, kInterleavedSize, kInterleavedBands, VDT_Byte,
        apszOptions));
    auto poBand = static_cast<MEMRasterBand *>(poDS->GetRasterBand(1));
    memset(poBand->GetData(), 0x5A,
           static_cast<size_t>(kInterleavedSize) * kInterleavedSize *
               kInterleavedBands);
    return poDS;
}

void BM_MemcpyFullWindow(benchmark::State &state)
{
    const size_t nBytes = static_cast<size_t>(kSize) * kSize;
    std::vector<uint8_t> abySrc(nBytes, 0x5A), abyDst(nBytes, 1);
    for (auto _ : state)
    {
        memcpy(abyDst.data(), abySrc.data(), nBytes);
        benchmark::DoNotOptimize(abyDst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(nBytes));
}
BENCHMARK(BM_MemcpyFullWindow)->Unit(benchmark::kMillisecond);

void BM_RasterIOFullWindowByte(benchmark::State &state)
{
    auto poDS = MakeBand(VDT_Byte);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    std::vector<uint8_t> abyDst(static_cast<size_t>(kSize) * kSize, 1);
    for (auto _ : state)
    {
        poBand->RasterIO(VF_Read, 0, 0, kSize, kSize, abyDst.data(), kSize,
                         kSize, VDT_Byte, 0, 0, nullptr);
        benchmark::DoNotOptimize(abyDst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(abyDst.size()));
}
BENCHMARK(BM_RasterIOFullWindowByte)->Unit(benchmark::kMillisecond);

/* The same window converted to Float32, and sub-sampled by 4 (nearest). */
void BM_RasterIOFullWindowByteToFloat32(benchmark::State &state)
{
    auto poDS = MakeBand(VDT_Byte);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    std::vector<float> afDst(static_cast<size_t>(kSize) * kSize, 1.0f);
    for (auto _ : state)
    {
        poBand->RasterIO(VF_Read, 0, 0, kSize, kSize, afDst.data(), kSize,
                         kSize, VDT_Float32, 0, 0, nullptr);
        benchmark::DoNotOptimize(afDst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(afDst.size()) * 5);
}
BENCHMARK(BM_RasterIOFullWindowByteToFloat32)->Unit(benchmark::kMillisecond);

void BM_RasterIONearestQuarter(benchmark::State &state)
{
    auto poDS = MakeBand(VDT_Byte);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    std::vector<uint8_t> abyDst(static_cast<size_t>(kSize / 4) * (kSize / 4));
    for (auto _ : state)
    {
        poBand->RasterIO(VF_Read, 0, 0, kSize, kSize, abyDst.data(), kSize / 4,
                         kSize / 4, VDT_Byte, 0, 0, nullptr);
        benchmark::DoNotOptimize(abyDst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RasterIONearestQuarter)->Unit(benchmark::kMillisecond);

void BM_MemcpyInterleaved(benchmark::State &state)
{
    const size_t nBytes = static_cast<size_t>(kInterleavedSize) *
                          kInterleavedSize * kInterleavedBands;
    std::vector<uint8_t> abySrc(nBytes, 0x5A), abyDst(nBytes, 1);
    for (auto _ : state)
    {
        memcpy(abyDst.data(), abySrc.data(), nBytes);
        benchmark::DoNotOptimize(abyDst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(nBytes));
}
BENCHMARK(BM_MemcpyInterleaved)->Unit(benchmark::kMillisecond);

/* The dataset read into a pixel-interleaved buffer, from pixel-interleaved
 * memory (the target) and from band-sequential memory (for reference:
 * the values must be spread, no single copy can do it). */
void BM_RasterIOInterleaved(benchmark::State &state)
{
    const bool bPixelMemory = state.range(0) != 0;
    std::unique_ptr<MEMDataset> poDS;
    if (bPixelMemory)
        poDS = MakeInterleaved();
    else
    {
        poDS.reset(MEMDataset::Create("", kInterleavedSize, kInterleavedSize,
                                      kInterleavedBands, VDT_Byte, nullptr));
        for (int b = 1; b <= kInterleavedBands; ++b)
            memset(static_cast<MEMRasterBand *>(poDS->GetRasterBand(b))
                       ->GetData(),
                   0x5A,
                   static_cast<size_t>(kInterleavedSize) * kInterleavedSize);
    }
    std::vector<uint8_t> abyDst(static_cast<size_t>(kInterleavedSize) *
                                    kInterleavedSize * kInterleavedBands,
                                1);
    for (auto _ : state)
    {
        poDS->RasterIO(VF_Read, 0, 0, kInterleavedSize, kInterleavedSize,
                       abyDst.data(), kInterleavedSize, kInterleavedSize,
                       VDT_Byte, kInterleavedBands, nullptr, kInterleavedBands,
                       static_cast<int64_t>(kInterleavedBands) *
                           kInterleavedSize,
                       1, nullptr);
        benchmark::DoNotOptimize(abyDst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(abyDst.size()));
}
BENCHMARK(BM_RasterIOInterleaved)
    ->Arg(1)
    ->Arg(0)
    ->ArgNames({"pixel_memory"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_RasterIOFullWindowByte", "BM_MemcpyFullWindow",
          Measure::TimeRatio, 1.1},
         {"BM_RasterIOInterleaved/pixel_memory:1", "BM_MemcpyInterleaved",
          Measure::TimeRatio, 1.5},
         {"BM_RasterIOInterleaved/pixel_memory:0", "BM_MemcpyInterleaved",
          Measure::TimeRatio, 0}});
}
