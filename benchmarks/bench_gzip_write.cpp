// gzip writing of 1 GiB through VUQCreateGZipWritable, in the caller's
// thread and on worker threads ("VOXA_NUM_THREADS").
//
// Target: with 2 threads at least 1.8x the single-threaded speed.
#include "qox_conv.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace
{

constexpr size_t kPiece = 1 << 20;
constexpr size_t kTotal = static_cast<size_t>(1) << 30;

// Swallows the compressed bytes, so that only compression is measured.
class NullSink final : public VUQVirtualHandle
{
  public:
    int Seek(vuq_l_offset, int) override
    {
        return -1;
    }
    vuq_l_offset Tell() override
    {
        return m_nBytes;
    }
    size_t Read(void *, size_t, size_t) override
    {
        return 0;
    }
    size_t Write(const void *, size_t nSize, size_t nCount) override
    {
        m_nBytes += nSize * nCount;
        return nCount;
    }
    int Eof() override
    {
        return 0;
    }
    int Close() override
    {
        return 0;
    }

    vuq_l_offset m_nBytes = 0;
};

// Text-like bytes that compress about 3:1, varying from piece to piece.
std::string MakePiece(uint32_t nSeed)
{
    static const char *const apszWords[] = {
        "raster ", "vector ", "band ", "layer ", "pixel ", "geometry ",
        "0.125 ",  "-42 ",    "\n",    "EPSG:4326 ", "tile ", "zlib "};
    std::string os;
    os.reserve(kPiece + 16);
    uint32_t nState = nSeed;
    while (os.size() < kPiece)
    {
        nState = nState * 1664525u + 1013904223u;
        os += apszWords[(nState >> 24) % 12];
        os += static_cast<char>('0' + ((nState >> 8) % 10));
    }
    os.resize(kPiece);
    return os;
}

void BM_GZipWrite1GiB(benchmark::State &state)
{
    const std::string osThreads = std::to_string(state.range(0));
    QOXSetConfigOption("VOXA_NUM_THREADS", osThreads.c_str());
    const std::string aosPieces[4] = {MakePiece(1), MakePiece(2),
                                      MakePiece(3), MakePiece(4)};
    vuq_l_offset nCompressed = 0;
    for (auto _ : state)
    {
        auto poSink = new NullSink();
        VUQVirtualHandle *poHandle = VUQCreateGZipWritable(poSink, 0, FALSE);
        for (size_t i = 0; i < kTotal / kPiece; ++i)
            poHandle->Write(aosPieces[i % 4].data(), 1, kPiece);
        poHandle->Close();
        delete poHandle;
        nCompressed = poSink->m_nBytes;
        delete poSink;
    }
    QOXSetConfigOption("VOXA_NUM_THREADS", nullptr);
    state.counters["ratio"] =
        static_cast<double>(kTotal) / static_cast<double>(nCompressed);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_GZipWrite1GiB)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
