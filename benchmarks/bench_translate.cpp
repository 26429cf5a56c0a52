// Translating a 10000 x 10000 Byte Deflate-tiled GeoTIFF into an
// uncompressed tiled one, against tiffcp doing the same conversion; and the
// virtual road (with -scale) against the direct road.
//
// Targets: the direct road within 1.2x of tiffcp; the virtual road within
// 1.5x of the direct road.
// The input is made once in VOXA_BENCH_DIR (default /tmp).
#include "voxa_priv.h"
#include "voxa_utils.h"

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

std::string DeflateInput()
{
    const std::string osName = BenchDir() + "/bench_translate_in.tif";
    VUQStatRecord sStat;
    if (VUQStatL(osName.c_str(), &sStat) == 0)
        return osName;
    // Smooth values with a little noise: compresses like an image.
    voxabench::WriteTiledByteTiff(
        osName, kSize, kTile, COMPRESSION_ADOBE_DEFLATE,
        [](int tx, int ty, std::vector<uint8_t> &abyTile)
        {
            uint32_t nSeed = static_cast<uint32_t>(ty * 1000 + tx + 1);
            for (int y = 0; y < kTile; ++y)
            {
                for (int x = 0; x < kTile; ++x)
                {
                    nSeed = nSeed * 1103515245U + 12345U;
                    abyTile[y * kTile + x] = static_cast<uint8_t>(
                        (tx * kTile + x) / 40 + (ty * kTile + y) / 40 +
                        ((nSeed >> 16) & 3));
                }
            }
        });
    return osName;
}

void BM_TiffcpUncompress(benchmark::State &state)
{
    const std::string osIn = DeflateInput();
    const std::string osOut = BenchDir() + "/bench_translate_tiffcp.tif";
    const std::string osCmd = "tiffcp -c none -t -w " + std::to_string(kTile) +
                              " -l " + std::to_string(kTile) + " '" + osIn +
                              "' '" + osOut + "'";
    for (auto _ : state)
    {
        if (system(osCmd.c_str()) != 0)
        {
            state.SkipWithError("tiffcp failed");
            break;
        }
    }
    VUQUnlink(osOut.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize *
                            kSize);
}
BENCHMARK(BM_TiffcpUncompress)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunTranslate(benchmark::State &state, bool bVirtual)
{
    VOXAAllRegister();
    const std::string osIn = DeflateInput();
    const std::string osOut = BenchDir() + "/bench_translate_voxa.tif";
    QOXStringList aosArgs;
    for (const char *pszArg :
         {"-of", "GTiff", "-co", "TILED=YES", "-co", "BLOCKXSIZE=256", "-co",
          "BLOCKYSIZE=256"})
        aosArgs.AddString(pszArg);
    if (bVirtual)
    {
        for (const char *pszArg : {"-scale", "0", "255", "0", "255"})
            aosArgs.AddString(pszArg);
    }
    VOXATranslateOptions *psOptions =
        VOXATranslateOptionsNew(aosArgs.List(), nullptr);
    for (auto _ : state)
    {
        // Each round opens the source afresh, so that no decoded block
        // survives from the last one (tiffcp decodes every tile too).
        VOXADatasetH hSrc = VOXAOpenEx(osIn.c_str(), VOXA_OF_RASTER, nullptr,
                                       nullptr, nullptr);
        VOXADatasetH hOut =
            VOXATranslate(osOut.c_str(), hSrc, psOptions, nullptr);
        VOXAClose(hSrc);
        if (hOut == nullptr)
        {
            state.SkipWithError("translate failed");
            break;
        }
        VOXAClose(hOut);
    }
    VOXATranslateOptionsFree(psOptions);
    VUQUnlink(osOut.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize *
                            kSize);
}

void BM_TranslateDirect(benchmark::State &state)
{
    RunTranslate(state, false);
}
BENCHMARK(BM_TranslateDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TranslateScale(benchmark::State &state)
{
    RunTranslate(state, true);
}
BENCHMARK(BM_TranslateScale)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_TranslateDirect/real_time", "BM_TiffcpUncompress/real_time",
          Measure::TimeRatio, 1.2},
         {"BM_TranslateScale/real_time", "BM_TranslateDirect/real_time",
          Measure::TimeRatio, 1.5}});
}
