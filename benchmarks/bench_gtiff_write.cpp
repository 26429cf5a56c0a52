// Writing a 10000 x 10000 Deflate-tiled GeoTIFF through the driver from an
// in-memory image, against tiffcp producing the same compression from an
// uncompressed copy of that image; and the driver with 2 compression
// threads against itself on one.
//
// Targets: the driver on one thread not slower than tiffcp; 2 threads at
// least 1.8x faster than one.
// The uncompressed input of tiffcp is made once in VOXA_BENCH_DIR (default
// /tmp).
#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "bench_ratio.h"
#include "bench_tiff.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr int kSize = 10000;
constexpr int kTile = 256;

std::string BenchDir()
{
    const char *pszDir = getenv("VOXA_BENCH_DIR");
    return pszDir ? pszDir : "/tmp";
}

/* Smooth values with a little noise: compresses like an image. */
const std::vector<uint8_t> &Image()
{
    static std::vector<uint8_t> abyImage;
    if (abyImage.empty())
    {
        abyImage.resize(static_cast<size_t>(kSize) * kSize);
        uint32_t nSeed = 1;
        for (int y = 0; y < kSize; ++y)
        {
            for (int x = 0; x < kSize; ++x)
            {
                nSeed = nSeed * 1103515245U + 12345U;
                abyImage[static_cast<size_t>(y) * kSize + x] =
                    static_cast<uint8_t>(x / 40 + y / 40 + ((nSeed >> 16) & 3));
            }
        }
    }
    return abyImage;
}

std::string UncompressedInput()
{
    const std::string osName = BenchDir() + "/bench_gtiff_write_in.tif";
    VUQStatRecord sStat;
    if (VUQStatL(osName.c_str(), &sStat) == 0)
        return osName;
    const auto &abyImage = Image();
    voxabench::WriteTiledByteTiff(
        osName, kSize, kTile, COMPRESSION_NONE,
        [&abyImage](int tx, int ty, std::vector<uint8_t> &abyTile)
        {
            std::fill(abyTile.begin(), abyTile.end(), 0);
            for (int y = 0; y < kTile && ty * kTile + y < kSize; ++y)
            {
                for (int x = 0; x < kTile && tx * kTile + x < kSize; ++x)
                    abyTile[y * kTile + x] =
                        abyImage[static_cast<size_t>(ty * kTile + y) * kSize +
                                 tx * kTile + x];
            }
        });
    return osName;
}

void BM_TiffcpDeflate(benchmark::State &state)
{
    const std::string osIn = UncompressedInput();
    const std::string osOut = BenchDir() + "/bench_gtiff_write_tiffcp.tif";
    const std::string osCmd =
        "tiffcp -c zip '" + osIn + "' '" + osOut + "'";
    for (auto _ : state)
    {
        if (system(osCmd.c_str()) != 0)
        {
            state.SkipWithError("tiffcp failed");
            break;
        }
    }
    VUQUnlink(osOut.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            kSize * kSize);
}
BENCHMARK(BM_TiffcpDeflate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GTiffWriteDeflate(benchmark::State &state)
{
    VOXARegister_GTiff();
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("GTiff");
    const auto &abyImage = Image();
    const std::string osOut = BenchDir() + "/bench_gtiff_write_voxa.tif";
    QOXStringList aosOptions;
    aosOptions.SetNameValue("TILED", "YES");
    aosOptions.SetNameValue("BLOCKXSIZE", QOXSPrintf("%d", kTile));
    aosOptions.SetNameValue("BLOCKYSIZE", QOXSPrintf("%d", kTile));
    aosOptions.SetNameValue("COMPRESS", "DEFLATE");
    aosOptions.SetNameValue("NUM_THREADS",
                            QOXSPrintf("%d", static_cast<int>(state.range(0))));
    for (auto _ : state)
    {
        VOXADataset *poDS = poDriver->Create(osOut.c_str(), kSize, kSize, 1,
                                             VDT_Byte, aosOptions.List());
        poDS->GetRasterBand(1)->RasterIO(
            VF_Write, 0, 0, kSize, kSize,
            const_cast<uint8_t *>(abyImage.data()), kSize, kSize, VDT_Byte, 0,
            0, nullptr);
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
    VUQUnlink(osOut.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            kSize * kSize);
}
BENCHMARK(BM_GTiffWriteDeflate)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_GTiffWriteDeflate/1/real_time", "BM_TiffcpDeflate/real_time",
          Measure::TimeRatio, 1.0},
         {"BM_GTiffWriteDeflate/2/real_time",
          "BM_GTiffWriteDeflate/1/real_time", Measure::TimeRatio,
          1.0 / 1.8}});
}
