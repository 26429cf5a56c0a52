// Reading a 1 GiB band-sequential EHdr file (4 Byte bands of 16384 x 16384)
// band by band through the driver, against numpy.fromfile of the same bytes
// (the limit), and de-interleaving a 256 MiB pixel-interleaved file (4
// bands of 8192 x 8192) into separate bands against numpy's strided copy.
//
// Targets: BSQ within 1.2x of numpy.fromfile; BIP within 2x of numpy.
// The numpy peers run in the Debian python3 and report their own timings
// (manual time); a plain read of the band's bytes through the file layer
// is printed beside them for reference. Files are made once in
// VOXA_BENCH_DIR (default /tmp).
#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_vuq.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr int kBSQSize = 16384;
constexpr int kBIPSize = 8192;
constexpr int kBands = 4;

std::string BenchPath(const char *pszName)
{
    const char *pszDir = getenv("VOXA_BENCH_DIR");
    return std::string(pszDir ? pszDir : "/tmp") + "/" + pszName;
}

void MakeFileOnce(const char *pszName, int nSize, const char *pszLayout)
{
    const std::string osData = BenchPath(pszName);
    VUQStatBufL sStat;
    if (VUQStatL(osData.c_str(), &sStat) == 0 &&
        static_cast<uint64_t>(sStat.st_size) ==
            static_cast<uint64_t>(nSize) * nSize * kBands)
        return;
    VUQLFILE *fp = VUQFOpenL(osData.c_str(), "wb");
    std::vector<uint8_t> abyLine(static_cast<size_t>(nSize) * kBands);
    uint32_t nSeed = 1;
    for (size_t i = 0; i < abyLine.size(); i++)
    {
        nSeed = nSeed * 1103515245u + 12345u;
        abyLine[i] = static_cast<uint8_t>(nSeed >> 24);
    }
    for (int y = 0; y < nSize; y++)
        VUQFWriteL(abyLine.data(), 1, abyLine.size(), fp);
    VUQFCloseL(fp);

    const std::string osHdr = std::string(QOXResetExtension(osData.c_str(), "hdr"));
    fp = VUQFOpenL(osHdr.c_str(), "wb");
    const std::string osHeader =
        QOXString().Printf("NROWS %d\nNCOLS %d\nNBANDS %d\nNBITS 8\nLAYOUT %s\n",
                           nSize, nSize, kBands, pszLayout);
    VUQFWriteL(osHeader.c_str(), 1, osHeader.size(), fp);
    VUQFCloseL(fp);
}

VOXADataset *OpenBench(const char *pszName)
{
    VOXARegister_EHdr();
    const char *const apszDrivers[] = {"EHdr", nullptr};
    return VOXADataset::Open(BenchPath(pszName).c_str(), VOXA_OF_RASTER,
                             apszDrivers);
}

/* Runs a python3 snippet that prints one time in seconds. */
double PythonSeconds(const std::string &osScript)
{
    const std::string osCmd = "/usr/bin/python3 -c \"" + osScript + "\"";
    FILE *fp = popen(osCmd.c_str(), "r");
    if (fp == nullptr)
        return -1;
    char szBuf[128] = {};
    const bool bOK = fgets(szBuf, sizeof(szBuf), fp) != nullptr;
    pclose(fp);
    return bOK ? QOXAtof(szBuf) : -1;
}

/* Gives each iteration the time the numpy snippet reports for itself, so
 * that the start of the interpreter is not counted. */
void TimePython(benchmark::State &state, const std::string &osScript)
{
    for (auto _ : state)
    {
        const double dfSeconds = PythonSeconds(osScript);
        if (dfSeconds < 0)
        {
            state.SkipWithError("python3 with numpy is missing");
            break;
        }
        state.SetIterationTime(dfSeconds);
    }
}

void BM_EHdrBSQBandByBand(benchmark::State &state)
{
    MakeFileOnce("bench_ehdr_bsq.bil", kBSQSize, "BSQ");
    VOXADataset *poDS = OpenBench("bench_ehdr_bsq.bil");
    std::vector<uint8_t> abyBand(static_cast<size_t>(kBSQSize) * kBSQSize);
    for (auto _ : state)
    {
        for (int b = 1; b <= kBands; b++)
            poDS->GetRasterBand(b)->RasterIO(
                VF_Read, 0, 0, kBSQSize, kBSQSize, abyBand.data(), kBSQSize,
                kBSQSize, VDT_Byte, 0, 0, nullptr);
        benchmark::DoNotOptimize(abyBand.data());
    }
    state.SetBytesProcessed(state.iterations() * kBands * abyBand.size());
    poDS->ReleaseRef();
}
// Repeated so that the median is a run whose block memory the cache has
// recycled, as numpy's allocations are recycled by the kernel between
// bands; the first run alone pays for faulting in fresh memory.
BENCHMARK(BM_EHdrBSQBandByBand)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3);

void BM_NumpyFromFileBSQ(benchmark::State &state)
{
    MakeFileOnce("bench_ehdr_bsq.bil", kBSQSize, "BSQ");
    const std::string osScript =
        "import numpy as np, time\n"
        "n = " + std::to_string(kBSQSize) + " * " + std::to_string(kBSQSize) +
        "\nf = open('" + BenchPath("bench_ehdr_bsq.bil") + "', 'rb')\n"
        "t = time.perf_counter()\n"
        "for b in range(" + std::to_string(kBands) + "):\n"
        "    a = np.fromfile(f, dtype=np.uint8, count=n)\n"
        "print(time.perf_counter() - t)\n";
    TimePython(state, osScript);
    state.SetBytesProcessed(state.iterations() * kBands *
                            static_cast<int64_t>(kBSQSize) * kBSQSize);
}
BENCHMARK(BM_NumpyFromFileBSQ)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(3);

void BM_VuqReadBSQ(benchmark::State &state)
{
    MakeFileOnce("bench_ehdr_bsq.bil", kBSQSize, "BSQ");
    std::vector<uint8_t> abyBand(static_cast<size_t>(kBSQSize) * kBSQSize);
    for (auto _ : state)
    {
        VUQLFILE *fp =
            VUQFOpenL(BenchPath("bench_ehdr_bsq.bil").c_str(), "rb");
        for (int b = 0; b < kBands; b++)
            VUQFReadL(abyBand.data(), 1, abyBand.size(), fp);
        VUQFCloseL(fp);
        benchmark::DoNotOptimize(abyBand.data());
    }
    state.SetBytesProcessed(state.iterations() * kBands * abyBand.size());
}
BENCHMARK(BM_VuqReadBSQ)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EHdrBIPDeinterleave(benchmark::State &state)
{
    MakeFileOnce("bench_ehdr_bip.bil", kBIPSize, "BIP");
    VOXADataset *poDS = OpenBench("bench_ehdr_bip.bil");
    std::vector<uint8_t> abyAll(static_cast<size_t>(kBIPSize) * kBIPSize *
                                kBands);
    for (auto _ : state)
    {
        poDS->RasterIO(VF_Read, 0, 0, kBIPSize, kBIPSize, abyAll.data(),
                       kBIPSize, kBIPSize, VDT_Byte, kBands, nullptr, 0, 0, 0,
                       nullptr);
        benchmark::DoNotOptimize(abyAll.data());
    }
    state.SetBytesProcessed(state.iterations() * abyAll.size());
    poDS->ReleaseRef();
}
BENCHMARK(BM_EHdrBIPDeinterleave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NumpyBIPDeinterleave(benchmark::State &state)
{
    MakeFileOnce("bench_ehdr_bip.bil", kBIPSize, "BIP");
    const std::string osScript =
        "import numpy as np, time\n"
        "t = time.perf_counter()\n"
        "a = np.fromfile('" + BenchPath("bench_ehdr_bip.bil") +
        "', dtype=np.uint8).reshape(" + std::to_string(kBIPSize) + ", " +
        std::to_string(kBIPSize) + ", " + std::to_string(kBands) +
        ")\n"
        "b = np.ascontiguousarray(a.transpose(2, 0, 1))\n"
        "print(time.perf_counter() - t)\n";
    TimePython(state, osScript);
    state.SetBytesProcessed(state.iterations() * kBands *
                            static_cast<int64_t>(kBIPSize) * kBIPSize);
}
BENCHMARK(BM_NumpyBIPDeinterleave)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_EHdrBSQBandByBand/repeats:3/real_time",
          "BM_NumpyFromFileBSQ/repeats:3/manual_time", Measure::TimeRatio, 1.2},
         {"BM_EHdrBIPDeinterleave/real_time",
          "BM_NumpyBIPDeinterleave/manual_time", Measure::TimeRatio, 2.0},
         {"BM_EHdrBSQBandByBand/repeats:3/real_time", "BM_VuqReadBSQ/real_time",
          Measure::TimeRatio, 0}});
}
