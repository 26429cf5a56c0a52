// Reading every block of an uncompressed 10000 x 10000 Byte Erdas Imagine
// file through the driver's band, against reading the same bytes (each
// block at its offset in the file) with VUQFReadL (the limit).
//
// Target: within 1.2x of the plain reads. The file is made once in
// VOXA_BENCH_DIR (default /tmp).
#include "../frmts/hfa/hfa_p.h"

#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_vuq.h"

#include "bench_blocks.h"
#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr int kSize = 10000;

std::string BenchPath()
{
    const char *pszDir = getenv("VOXA_BENCH_DIR");
    return std::string(pszDir ? pszDir : "/tmp") + "/bench_hfa_read.img";
}

void MakeFileOnce()
{
    VOXARegister_HFA();
    const std::string osPath = BenchPath();
    {
        /* Reuse a complete file of an earlier run. */
        VOXADataset *poDS = VOXADataset::FromHandle(
            VOXAOpen(osPath.c_str(), VA_ReadOnly));
        if (poDS != nullptr)
        {
            const bool bOK = poDS->GetRasterXSize() == kSize &&
                             poDS->GetMetadataItem("BENCH_COMPLETE") != nullptr;
            poDS->ReleaseRef();
            if (bOK)
                return;
        }
    }
    VOXADriver *poDriver =
        static_cast<VOXADriver *>(VOXAGetDriverByName("HFA"));
    VOXADataset *poDS =
        poDriver->Create(osPath.c_str(), kSize, kSize, 1, VDT_Byte, nullptr);
    std::vector<uint8_t> abyLine(kSize);
    uint32_t nSeed = 1;
    for (int y = 0; y < kSize; y++)
    {
        for (int x = 0; x < kSize; x++)
        {
            nSeed = nSeed * 1103515245u + 12345u;
            abyLine[x] = static_cast<uint8_t>(nSeed >> 24);
        }
        poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, y, kSize, 1,
                                         abyLine.data(), kSize, 1, VDT_Byte,
                                         0, 0, nullptr);
    }
    poDS->SetMetadataItem("BENCH_COMPLETE", "YES");
    poDS->ReleaseRef();
}

void BM_HFAReadEveryBlock(benchmark::State &state)
{
    MakeFileOnce();
    voxabench::TimeEveryBlock(state, BenchPath().c_str());
}
BENCHMARK(BM_HFAReadEveryBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VuqReadSameBytes(benchmark::State &state)
{
    MakeFileOnce();
    /* The offsets and sizes of the blocks, from the file's block table. */
    HFAHandle hHFA = HFAOpen(BenchPath().c_str(), "r");
    HFABand *poHFABand = hHFA->papoBands[0];
    std::vector<uint8_t> abyBlock(static_cast<size_t>(poHFABand->nBlockXSize) *
                                  poHFABand->nBlockYSize);
    HFAGetRasterBlock(hHFA, 1, 0, 0, abyBlock.data());
    const std::vector<uint64_t> anOffsets = poHFABand->anBlockOffset;
    const std::vector<uint32_t> anBytes = poHFABand->anBlockBytes;
    HFAClose(hHFA);

    for (auto _ : state)
    {
        VUQLFILE *fp = VUQFOpenL(BenchPath().c_str(), "rb");
        for (size_t i = 0; i < anOffsets.size(); i++)
        {
            VUQFSeekL(fp, anOffsets[i], SEEK_SET);
            VUQFReadL(abyBlock.data(), 1, anBytes[i], fp);
        }
        VUQFCloseL(fp);
        benchmark::DoNotOptimize(abyBlock.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(anOffsets.size()) *
                            static_cast<int64_t>(abyBlock.size()));
}
BENCHMARK(BM_VuqReadSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_HFAReadEveryBlock/real_time", "BM_VuqReadSameBytes/real_time",
          Measure::TimeRatio,
          1.2}});
}
