// Reading every block of an uncompressed 10000 x 10000 Byte single-band
// NITF file through the driver's band, against reading the same bytes (the
// image data, at the same offsets and in the same pieces) with VUQFReadL
// (the limit).
//
// Target: within 1.2x of the plain reads. The file is made once in
// VOXA_BENCH_DIR (default /tmp).
#include "../frmts/nitf/nitflib.h"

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
    return std::string(pszDir ? pszDir : "/tmp") + "/bench_nitf_read.ntf";
}

void MakeFileOnce()
{
    VOXARegister_NITF();
    const std::string osPath = BenchPath();
    {
        /* Reuse a complete file of an earlier run. */
        VOXADataset *poDS = VOXADataset::FromHandle(
            VOXAOpen(osPath.c_str(), VA_ReadOnly));
        if (poDS != nullptr)
        {
            const bool bOK = poDS->GetRasterXSize() == kSize &&
                             poDS->GetMetadataItem("NITF_FTITLE") != nullptr &&
                             EQUAL(poDS->GetMetadataItem("NITF_FTITLE"),
                                   "complete");
            poDS->ReleaseRef();
            if (bOK)
                return;
        }
    }
    VOXADriver *poDriver =
        static_cast<VOXADriver *>(VOXAGetDriverByName("NITF"));
    const char *const apszOptions[] = {"FTITLE=incomplete", nullptr};
    VOXADataset *poDS = poDriver->Create(osPath.c_str(), kSize, kSize, 1,
                                         VDT_Byte, apszOptions);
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
    poDS->ReleaseRef();
    /* Mark the file complete in its title (FTITLE lies at offset 39). */
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "r+b");
    VUQFSeekL(fp, 39, SEEK_SET);
    VUQFWriteL("complete  ", 1, 10, fp);
    VUQFCloseL(fp);
}

void BM_NITFReadEveryBlock(benchmark::State &state)
{
    MakeFileOnce();
    voxabench::TimeEveryBlock(state, BenchPath().c_str());
}
BENCHMARK(BM_NITFReadEveryBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VuqReadSameBytes(benchmark::State &state)
{
    MakeFileOnce();
    /* Where the image data lies, from the file's segment directory; the
     * band reads it line by line. */
    NITFFileHandle *psFile = NITFOpen(BenchPath().c_str(), FALSE);
    uint64_t nStart = 0;
    for (int i = 0; i < psFile->nSegmentCount; i++)
        if (EQUAL(psFile->pasSegmentInfo[i].szSegmentType, "IM"))
        {
            nStart = psFile->pasSegmentInfo[i].nSegmentStart;
            break;
        }
    NITFClose(psFile);
    std::vector<uint8_t> abyLine(kSize);

    for (auto _ : state)
    {
        VUQLFILE *fp = VUQFOpenL(BenchPath().c_str(), "rb");
        for (int y = 0; y < kSize; y++)
        {
            VUQFSeekL(fp, nStart + static_cast<uint64_t>(y) * kSize, SEEK_SET);
            VUQFReadL(abyLine.data(), 1, kSize, fp);
        }
        VUQFCloseL(fp);
        benchmark::DoNotOptimize(abyLine.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(kSize) * kSize);
}
BENCHMARK(BM_VuqReadSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_NITFReadEveryBlock/real_time", "BM_VuqReadSameBytes/real_time",
          Measure::TimeRatio, 1.2}});
}
