// Decoding and encoding a 10000 x 10000 RGB JPEG and PNG through the
// drivers, side by side with Pillow over the same system libjpeg-turbo,
// libpng and zlib. Pillow's side is timed inside its own script around the
// operation alone (no interpreter start, no file loading); both sides read
// and write memory (an in-memory file, a BytesIO).
// Goals: within 1.1x of Pillow for JPEG and 1.2x for PNG.
//   bench_jpeg_png --benchmark_repetitions=3
#include "bench_ratio.h"

#include "voxa_frmts.h"
#include "voxa_mem.h"
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_vuq.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{

constexpr int SIZE = 10000;
const char *const FIXTURE_DIR = "/tmp/voxa_bench_jpeg_png";

std::string Fixture(const char *pszName)
{
    return std::string(FIXTURE_DIR) + "/" + pszName;
}

/* The picture (raw RGB) and its JPEG and PNG forms, written once by
 * Pillow: smooth gradients with a mild texture, as photographs and maps
 * have. */
bool EnsureFixtures()
{
    struct stat sStat;
    if (stat(Fixture("img.png").c_str(), &sStat) == 0)
        return true;
    mkdir(FIXTURE_DIR, 0755);
    const std::string osCmd =
        "/usr/bin/python3 -c \"\n"
        "import numpy as np\n"
        "from PIL import Image\n"
        "n = " + std::to_string(SIZE) + "\n"
        "y, x = np.mgrid[0:n, 0:n].astype(np.float32)\n"
        "rng = np.random.default_rng(1)\n"
        "t = rng.integers(0, 12, (n, n)).astype(np.float32)\n"
        "r = (128 + 100 * np.sin(x / 300) + t).clip(0, 255).astype(np.uint8)\n"
        "g = (128 + 100 * np.cos(y / 450) + t).clip(0, 255).astype(np.uint8)\n"
        "b = ((x + y) / (2 * n) * 255).astype(np.uint8)\n"
        "a = np.dstack([r, g, b])\n"
        "a.tofile('" + Fixture("img.raw") + "')\n"
        "im = Image.fromarray(a)\n"
        "im.save('" + Fixture("img.jpg") + "', quality=75)\n"
        "im.save('" + Fixture("img.png") + "')\n"
        "\"";
    return system(osCmd.c_str()) == 0;
}

/* Runs a Pillow script that prints the seconds of its timed part. */
void TimePillow(benchmark::State &state, const std::string &osBody)
{
    if (!EnsureFixtures())
    {
        state.SkipWithError("cannot make the fixtures (python3 with PIL)");
        return;
    }
    const std::string osCmd =
        "/usr/bin/python3 -c \"\n"
        "import io, time\nimport numpy as np\nfrom PIL import Image\n"
        "Image.MAX_IMAGE_PIXELS = None\n" +
        osBody + "\"";
    for (auto _ : state)
    {
        FILE *fp = popen(osCmd.c_str(), "r");
        double dfSeconds = -1;
        if (fp == nullptr || fscanf(fp, "%lf", &dfSeconds) != 1)
            dfSeconds = -1;
        if (fp)
            pclose(fp);
        if (dfSeconds < 0)
        {
            state.SkipWithError("the Pillow script failed");
            break;
        }
        state.SetIterationTime(dfSeconds);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(SIZE) * SIZE * 3);
}

struct Closer
{
    void operator()(VOXADataset *poDS) const
    {
        if (poDS)
            poDS->ReleaseRef();
    }
};
using DatasetPtr = std::unique_ptr<VOXADataset, Closer>;

/* Decoding: the whole image, pixel-interleaved, into one buffer, from a
 * file held in memory. */
void DriverDecode(benchmark::State &state, const char *pszFixture,
                  const char *pszDriver)
{
    if (!EnsureFixtures())
    {
        state.SkipWithError("cannot make the fixtures (python3 with PIL)");
        return;
    }
    VOXARegister_JPEG();
    VOXARegister_PNG();
    const std::string osMem = std::string("/vuqmem/bench/") + pszFixture;
    {
        VUQLFILE *fpIn = VUQFOpenL(Fixture(pszFixture).c_str(), "rb");
        VUQLFILE *fpOut = VUQFOpenL(osMem.c_str(), "wb");
        std::vector<char> abyBuf(1 << 20);
        size_t n;
        while ((n = VUQFReadL(abyBuf.data(), 1, abyBuf.size(), fpIn)) > 0)
            VUQFWriteL(abyBuf.data(), 1, n, fpOut);
        VUQFCloseL(fpIn);
        VUQFCloseL(fpOut);
    }
    std::vector<uint8_t> abyData(size_t(SIZE) * SIZE * 3);
    const char *const apszDrivers[] = {pszDriver, nullptr};
    for (auto _ : state)
    {
        const auto tStart = std::chrono::steady_clock::now();
        DatasetPtr poDS(
            VOXADataset::Open(osMem.c_str(), VOXA_OF_RASTER, apszDrivers));
        if (!poDS || poDS->RasterIO(VF_Read, 0, 0, SIZE, SIZE, abyData.data(),
                                    SIZE, SIZE, VDT_Byte, 3, nullptr, 3,
                                    3 * SIZE, 1, nullptr) != QE_None)
        {
            state.SkipWithError("decoding failed");
            break;
        }
        poDS.reset();
        state.SetIterationTime(std::chrono::duration<double>(
                                   std::chrono::steady_clock::now() - tStart)
                                   .count());
    }
    VUQUnlink(osMem.c_str());
    VUQUnlink((osMem + ".aux.xml").c_str());
    state.SetBytesProcessed(state.iterations() * int64_t(SIZE) * SIZE * 3);
}

/* Encoding: a pixel-interleaved in-memory dataset copied to a file held in
 * memory. */
void DriverEncode(benchmark::State &state, const char *pszDriver,
                  const char *pszOut, std::vector<const char *> apszOptions)
{
    if (!EnsureFixtures())
    {
        state.SkipWithError("cannot make the fixtures (python3 with PIL)");
        return;
    }
    VOXARegister_JPEG();
    VOXARegister_PNG();
    VOXARegister_MEM();
    const char *const apszMemOptions[] = {"INTERLEAVE=PIXEL", nullptr};
    DatasetPtr poSrc(MEMDataset::Create("", SIZE, SIZE, 3, VDT_Byte,
                                        apszMemOptions));
    {
        std::vector<uint8_t> abyData(size_t(SIZE) * SIZE * 3);
        FILE *fp = fopen(Fixture("img.raw").c_str(), "rb");
        const bool bOK =
            fp != nullptr && fread(abyData.data(), 1, abyData.size(), fp) ==
                                 abyData.size();
        if (fp)
            fclose(fp);
        if (!bOK || poSrc->RasterIO(VF_Write, 0, 0, SIZE, SIZE, abyData.data(),
                                    SIZE, SIZE, VDT_Byte, 3, nullptr, 3,
                                    3 * SIZE, 1, nullptr) != QE_None)
        {
            state.SkipWithError("cannot load the raw picture");
            return;
        }
    }
    apszOptions.push_back(nullptr);
    const std::string osOut = std::string("/vuqmem/bench/") + pszOut;
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName(pszDriver);
    QOXConfigOptionSetter oNoReopen("VOXA_OPEN_AFTER_COPY", "NO", false);
    for (auto _ : state)
    {
        const auto tStart = std::chrono::steady_clock::now();
        DatasetPtr poOut(poDriver->CreateCopy(osOut.c_str(), poSrc.get(),
                                              FALSE, apszOptions.data(),
                                              nullptr, nullptr));
        if (!poOut)
        {
            state.SkipWithError("encoding failed");
            break;
        }
        poOut.reset();
        state.SetIterationTime(std::chrono::duration<double>(
                                   std::chrono::steady_clock::now() - tStart)
                                   .count());
        VUQUnlink(osOut.c_str());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(SIZE) * SIZE * 3);
}

void BM_JPEGDecode(benchmark::State &state)
{
    DriverDecode(state, "img.jpg", "JPEG");
}
void BM_PillowJPEGDecode(benchmark::State &state)
{
    TimePillow(state, "d = open('" + Fixture("img.jpg") +
                          "', 'rb').read()\n"
                          "t = time.perf_counter()\n"
                          "im = Image.open(io.BytesIO(d))\nim.load()\n"
                          "print(time.perf_counter() - t)\n");
}
void BM_PNGDecode(benchmark::State &state)
{
    DriverDecode(state, "img.png", "PNG");
}
void BM_PillowPNGDecode(benchmark::State &state)
{
    TimePillow(state, "d = open('" + Fixture("img.png") +
                          "', 'rb').read()\n"
                          "t = time.perf_counter()\n"
                          "im = Image.open(io.BytesIO(d))\nim.load()\n"
                          "print(time.perf_counter() - t)\n");
}

/* The driver optimises the Huffman tables unless arithmetic coding is
 * asked for; Pillow is asked for the same. */
void BM_JPEGEncode(benchmark::State &state)
{
    DriverEncode(state, "JPEG", "out.jpg", {});
}
void BM_PillowJPEGEncode(benchmark::State &state)
{
    TimePillow(state, "im = Image.frombuffer('RGB', (" + std::to_string(SIZE) +
                          ", " + std::to_string(SIZE) + "), open('" +
                          Fixture("img.raw") +
                          "', 'rb').read(), 'raw', 'RGB', 0, 1)\n"
                          "im.load()\nb = io.BytesIO()\n"
                          "t = time.perf_counter()\n"
                          "im.save(b, 'JPEG', quality=75, optimize=True)\n"
                          "print(time.perf_counter() - t)\n");
}
void BM_PNGEncode(benchmark::State &state)
{
    DriverEncode(state, "PNG", "out.png", {});
}
void BM_PillowPNGEncode(benchmark::State &state)
{
    TimePillow(state, "im = Image.frombuffer('RGB', (" + std::to_string(SIZE) +
                          ", " + std::to_string(SIZE) + "), open('" +
                          Fixture("img.raw") +
                          "', 'rb').read(), 'raw', 'RGB', 0, 1)\n"
                          "im.load()\nb = io.BytesIO()\n"
                          "t = time.perf_counter()\n"
                          "im.save(b, 'PNG')\n"
                          "print(time.perf_counter() - t)\n");
}

}  // namespace

BENCHMARK(BM_JPEGDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PillowJPEGDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JPEGEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PillowJPEGEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PNGDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PillowPNGDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PNGEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PillowPNGEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_JPEGDecode/iterations:3/manual_time", "BM_PillowJPEGDecode/iterations:3/manual_time",
          voxabench::Measure::TimeRatio, 1.1},
         {"BM_JPEGEncode/iterations:2/manual_time", "BM_PillowJPEGEncode/iterations:2/manual_time",
          voxabench::Measure::TimeRatio, 1.1},
         {"BM_PNGDecode/iterations:2/manual_time", "BM_PillowPNGDecode/iterations:2/manual_time",
          voxabench::Measure::TimeRatio, 1.2},
         {"BM_PNGEncode/iterations:1/manual_time", "BM_PillowPNGEncode/iterations:1/manual_time",
          voxabench::Measure::TimeRatio, 1.2}});
}
