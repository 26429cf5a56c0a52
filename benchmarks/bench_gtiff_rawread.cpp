// A full-window read of a 6000 x 6000 three-band uncompressed GeoTIFF with
// pixel-interleaved strips, against reading the same bytes with VUQFReadL
// (the limit): through the default road and with direct reading
// (GTIFF_DIRECT_IO=YES).
//
// Target: the direct read within 1.2x of VUQFReadL.
// The file is made once, by libtiff over the file layer, in the directory
// of VOXA_BENCH_DIR (default /tmp).
#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_vuq.h"

#include "bench_ratio.h"
#include "gtiff/vuqtiff.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

constexpr int kSize = 6000;
constexpr int kBands = 3;
constexpr int kRowsPerStrip = 16;

std::string BenchFile()
{
    const char *pszDir = getenv("VOXA_BENCH_DIR");
    return std::string(pszDir ? pszDir : "/tmp") + "/bench_gtiff_raw_rgb.tif";
}

/* The offset of the first strip: all strips follow it back to back. */
vuq_l_offset g_nImageOffset = 0;

void MakeFileOnce()
{
    const std::string osName = BenchFile();
    VUQStatRecord sStat;
    if (VUQStatL(osName.c_str(), &sStat) != 0)
    {
        VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb+");
        TIFF *hTIFF = VUQ_TIFFOpen(osName.c_str(), "w", fp);
        TIFFSetField(hTIFF, TIFFTAG_IMAGEWIDTH, kSize);
        TIFFSetField(hTIFF, TIFFTAG_IMAGELENGTH, kSize);
        TIFFSetField(hTIFF, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, kBands);
        TIFFSetField(hTIFF, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(hTIFF, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
        TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        std::vector<uint8_t> abyStrip(static_cast<size_t>(kSize) * kBands *
                                      kRowsPerStrip);
        const int nStrips = (kSize + kRowsPerStrip - 1) / kRowsPerStrip;
        for (int s = 0; s < nStrips; ++s)
        {
            for (size_t i = 0; i < abyStrip.size(); ++i)
                abyStrip[i] = static_cast<uint8_t>(i * 7 + s);
            const int nRows = std::min(kRowsPerStrip, kSize - s * kRowsPerStrip);
            TIFFWriteEncodedStrip(hTIFF, s, abyStrip.data(),
                                  static_cast<tmsize_t>(kSize) * kBands *
                                      nRows);
        }
        TIFFClose(hTIFF);
        VUQFCloseL(fp);
    }
    if (g_nImageOffset == 0)
    {
        VUQLFILE *fp = VUQFOpenL(osName.c_str(), "rb");
        TIFF *hTIFF = VUQ_TIFFOpen(osName.c_str(), "r", fp);
        g_nImageOffset = TIFFGetStrileOffset(hTIFF, 0);
        TIFFClose(hTIFF);
        VUQFCloseL(fp);
    }
}

constexpr size_t kBytes = static_cast<size_t>(kSize) * kSize * kBands;

void BM_VUQFReadL(benchmark::State &state)
{
    MakeFileOnce();
    std::vector<uint8_t> abyAll(kBytes);
    for (auto _ : state)
    {
        VUQLFILE *fp = VUQFOpenL(BenchFile().c_str(), "rb");
        VUQFSeekL(fp, g_nImageOffset, SEEK_SET);
        VUQFReadL(abyAll.data(), 1, kBytes, fp);
        benchmark::DoNotOptimize(abyAll.data());
        VUQFCloseL(fp);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_VUQFReadL)->Unit(benchmark::kMillisecond);

void ReadThroughDriver(benchmark::State &state, const char *pszDirectIO)
{
    MakeFileOnce();
    VOXARegister_GTiff();
    QOXSetConfigOption("GTIFF_DIRECT_IO", pszDirectIO);
    std::vector<uint8_t> abyAll(kBytes);
    const char *const apszDrivers[] = {"GTiff", nullptr};
    for (auto _ : state)
    {
        VOXADataset *poDS = VOXADataset::Open(BenchFile().c_str(),
                                              VOXA_OF_RASTER, apszDrivers);
        poDS->RasterIO(VF_Read, 0, 0, kSize, kSize, abyAll.data(), kSize,
                       kSize, VDT_Byte, kBands, nullptr, kBands,
                       static_cast<int64_t>(kSize) * kBands, 1, nullptr);
        benchmark::DoNotOptimize(abyAll.data());
        poDS->ReleaseRef();
    }
    QOXSetConfigOption("GTIFF_DIRECT_IO", nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_GTiffReadDirect(benchmark::State &state)
{
    ReadThroughDriver(state, "YES");
}
BENCHMARK(BM_GTiffReadDirect)->Unit(benchmark::kMillisecond);

void BM_GTiffReadDefault(benchmark::State &state)
{
    ReadThroughDriver(state, "NO");
}
BENCHMARK(BM_GTiffReadDefault)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    /* The compared reads move the same bytes: run their repetitions
     * interleaved, so that the load of a shared machine weighs on both
     * alike (a later flag on the command line still wins). */
    std::vector<char *> apszArgs(argv, argv + argc);
    char szInterleave[] = "--benchmark_enable_random_interleaving=true";
    char szRepetitions[] = "--benchmark_repetitions=9";
    apszArgs.insert(apszArgs.begin() + 1, szRepetitions);
    apszArgs.insert(apszArgs.begin() + 1, szInterleave);
    int nArgs = static_cast<int>(apszArgs.size());
    apszArgs.push_back(nullptr);
    return voxabench::RunWithRatios(
        nArgs, apszArgs.data(),
        {{"BM_GTiffReadDirect", "BM_VUQFReadL", Measure::TimeRatio, 1.2},
         {"BM_GTiffReadDefault", "BM_VUQFReadL", Measure::TimeRatio, 0}});
}
