// Word copy with type conversion against memcpy on the same buffers.
//
// Target: Byte to Float32, UInt16 to Float32 and Float32 to Byte (with
// clamping) each at 60% or more of memcpy's bandwidth, counting the bytes
// read plus the bytes written on both sides. The large runs do not fit in
// the caches (memory-bound); the small ones do.
#include "voxa.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace
{

template <class T> std::vector<T> MakeSource(size_t nCount)
{
    std::vector<T> a(nCount);
    for (size_t i = 0; i < nCount; ++i)
    {
        if constexpr (std::is_same_v<T, float>)
            a[i] = static_cast<float>(static_cast<int>(i % 600) - 150) + 0.25f;
        else
            a[i] = static_cast<T>(i * 2654435761u);
    }
    return a;
}

template <class Tin, class Tout>
void BM_CopyWords(benchmark::State &state, VOXADataType eIn, VOXADataType eOut)
{
    const size_t nCount = static_cast<size_t>(state.range(0));
    const std::vector<Tin> aIn = MakeSource<Tin>(nCount);
    std::vector<Tout> aOut(nCount, Tout{1});
    for (auto _ : state)
    {
        VOXACopyWords64(aIn.data(), eIn, sizeof(Tin), aOut.data(), eOut,
                        sizeof(Tout), static_cast<int64_t>(nCount));
        benchmark::DoNotOptimize(aOut.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(nCount) *
                            static_cast<int64_t>(sizeof(Tin) + sizeof(Tout)));
}

/* memcpy between the two buffers of a conversion of the same size: as
 * many bytes as the larger side, read from one and written to the other. */
template <class Tin, class Tout> void BM_Memcpy(benchmark::State &state)
{
    const size_t nCount = static_cast<size_t>(state.range(0));
    const size_t nBytes = nCount * std::max(sizeof(Tin), sizeof(Tout));
    std::vector<uint8_t> abyIn(nBytes, 3), abyOut(nBytes, 1);
    for (auto _ : state)
    {
        memcpy(abyOut.data(), abyIn.data(), nBytes);
        benchmark::DoNotOptimize(abyOut.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                            static_cast<int64_t>(nBytes));
}

constexpr int64_t kSmall = 1 << 14;
constexpr int64_t kLarge = 1 << 24;

void BM_ByteToFloat32(benchmark::State &state)
{
    BM_CopyWords<uint8_t, float>(state, VDT_Byte, VDT_Float32);
}
void BM_MemcpyByteFloat32(benchmark::State &state)
{
    BM_Memcpy<uint8_t, float>(state);
}
void BM_UInt16ToFloat32(benchmark::State &state)
{
    BM_CopyWords<uint16_t, float>(state, VDT_UInt16, VDT_Float32);
}
void BM_MemcpyUInt16Float32(benchmark::State &state)
{
    BM_Memcpy<uint16_t, float>(state);
}
void BM_Float32ToByte(benchmark::State &state)
{
    BM_CopyWords<float, uint8_t>(state, VDT_Float32, VDT_Byte);
}
void BM_MemcpyFloat32Byte(benchmark::State &state)
{
    BM_Memcpy<float, uint8_t>(state);
}
/* Two more pairs of the vectorised set, for reference. */
void BM_Float32ToInt16(benchmark::State &state)
{
    BM_CopyWords<float, int16_t>(state, VDT_Float32, VDT_Int16);
}
void BM_UInt16ToByte(benchmark::State &state)
{
    BM_CopyWords<uint16_t, uint8_t>(state, VDT_UInt16, VDT_Byte);
}

BENCHMARK(BM_ByteToFloat32)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_MemcpyByteFloat32)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_UInt16ToFloat32)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_MemcpyUInt16Float32)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Float32ToByte)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_MemcpyFloat32Byte)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Float32ToInt16)->Arg(kLarge);
BENCHMARK(BM_UInt16ToByte)->Arg(kLarge);

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_ByteToFloat32/16384", "BM_MemcpyByteFloat32/16384",
          Measure::RateRatio, 0.6},
         {"BM_ByteToFloat32/16777216", "BM_MemcpyByteFloat32/16777216",
          Measure::RateRatio, 0.6},
         {"BM_UInt16ToFloat32/16384", "BM_MemcpyUInt16Float32/16384",
          Measure::RateRatio, 0.6},
         {"BM_UInt16ToFloat32/16777216", "BM_MemcpyUInt16Float32/16777216",
          Measure::RateRatio, 0.6},
         {"BM_Float32ToByte/16384", "BM_MemcpyFloat32Byte/16384",
          Measure::RateRatio, 0.6},
         {"BM_Float32ToByte/16777216", "BM_MemcpyFloat32Byte/16777216",
          Measure::RateRatio, 0.6}});
}
