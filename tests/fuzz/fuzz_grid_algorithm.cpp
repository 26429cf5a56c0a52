// libFuzzer target for gridding method strings: the input is parsed as
// "method:key=value:..." and, when it parses, a small fixed point set is
// gridded with it onto an 8 x 6 window that reaches outside the points'
// hull (so "linear" falls back to the nearest point). Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_grid_algorithm && build-fuzz/tests/fuzz/fuzz_grid_algorithm
//   tests/fuzz/corpus/fuzz_grid_algorithm -dict=tests/fuzz/fuzz_grid_algorithm.dict
//   -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "voxa_grid.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize > 1000)
        return 0;
    const std::string osAlg(reinterpret_cast<const char *>(pabyData), nSize);
    QOXPushErrorHandler(QOXQuietErrorHandler);
    VOXAGridMethodKind eKind;
    void *pOptions = nullptr;
    if (ParseAlgorithmAndOptions(osAlg.c_str(), &eKind, &pOptions) == QE_None)
    {
        // 150 points: more than the quad-tree threshold.
        constexpr int N = 150;
        double adfX[N], adfY[N], adfZ[N];
        for (int i = 0; i < N; i++)
        {
            adfX[i] = (i * 37) % 101 * 0.1;
            adfY[i] = (i * 53) % 97 * 0.1;
            adfZ[i] = i % 7;
        }
        QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", "2", false);
        double adfOut[8 * 6];
        VOXAGridCreate(eKind, pOptions, N, adfX, adfY, adfZ, -2, 12, -1, 11, 8,
                       6, VDT_Float64, adfOut, nullptr, nullptr);
    }
    VUQFree(pOptions);
    QOXPopErrorHandler();
    return 0;
}
