// Reading every pixel of a 10000 x 10000 Deflate-tiled GeoTIFF through the
// driver, against a plain loop of libtiff's TIFFReadEncodedTile over the
// same file (the limit).
//
// Target: the driver within 1.1x of libtiff on one thread.
// The file is made once, by libtiff over the file layer, in the directory
// of VOXA_BENCH_DIR (default /tmp).
#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_vuq.h"

#include "bench_ratio.h"
#include "bench_tiff.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

constexpr int kSize = 10000;
constexpr int kTile = 256;

std::string BenchFile()
{
    const char *pszDir = getenv("VOXA_BENCH_DIR");
    return std::string(pszDir ? pszDir : "/tmp") + "/bench_gtiff_deflate.tif";
}

/* Smooth values with a little noise: compresses like an image. */
void MakeFileOnce()
{
    const std::string osName = BenchFile();
    VUQStatRecord sStat;
    if (VUQStatL(osName.c_str(), &sStat) == 0)
        return;
    uint32_t nSeed = 1;
    voxabench::WriteTiledByteTiff(
        osName, kSize, kTile, COMPRESSION_ADOBE_DEFLATE,
        [&nSeed](int tx, int ty, std::vector<uint8_t> &abyTile)
        {
            for (int y = 0; y < kTile; ++y)
            {
                for (int x = 0; x < kTile; ++x)
                {
                    nSeed = nSeed * 1103515245U + 12345U;
                    abyTile[y * kTile + x] = static_cast<uint8_t>(
                        ((tx * kTile + x) / 40 + (ty * kTile + y) / 40) +
                        ((nSeed >> 16) & 3));
                }
            }
        });
}

void BM_LibtiffReadEncodedTile(benchmark::State &state)
{
    MakeFileOnce();
    std::vector<uint8_t> abyTile(kTile * kTile);
    for (auto _ : state)
    {
        TIFF *hTIFF = TIFFOpen(BenchFile().c_str(), "r");
        const uint32_t nTiles = TIFFNumberOfTiles(hTIFF);
        for (uint32_t i = 0; i < nTiles; ++i)
        {
            TIFFReadEncodedTile(hTIFF, i, abyTile.data(), abyTile.size());
            benchmark::DoNotOptimize(abyTile.data());
        }
        TIFFClose(hTIFF);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            kSize * kSize);
}
BENCHMARK(BM_LibtiffReadEncodedTile)->Unit(benchmark::kMillisecond);

void BM_GTiffReadAllPixels(benchmark::State &state)
{
    MakeFileOnce();
    VOXARegister_GTiff();
    std::vector<uint8_t> abyAll(static_cast<size_t>(kSize) * kSize);
    const char *const apszDrivers[] = {"GTiff", nullptr};
    for (auto _ : state)
    {
        VOXADataset *poDS = VOXADataset::Open(BenchFile().c_str(),
                                              VOXA_OF_RASTER, apszDrivers);
        poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, kSize, kSize,
                                         abyAll.data(), kSize, kSize,
                                         VDT_Byte, 0, 0, nullptr);
        benchmark::DoNotOptimize(abyAll.data());
        poDS->ReleaseRef();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            kSize * kSize);
}
BENCHMARK(BM_GTiffReadAllPixels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_GTiffReadAllPixels", "BM_LibtiffReadEncodedTile",
          Measure::TimeRatio, 1.1}});
}
