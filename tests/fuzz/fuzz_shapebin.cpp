// libFuzzer target for ESRI shape buffers: the bytes are decoded, and what
// decodes is encoded and decoded again.
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_shapebin && build-fuzz/tests/fuzz/fuzz_shapebin
//   tests/fuzz/corpus/fuzz_shapebin -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "zekpgeogeometry.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
    }
    if (nSize > INT_MAX)
        return 0;
    std::vector<unsigned char> aby(pabyData, pabyData + nSize);
    ZEKGeometry *poGeom = nullptr;
    ZEKCreateFromShapeBin(aby.empty() ? nullptr : aby.data(), &poGeom,
                          static_cast<int>(nSize));
    std::unique_ptr<ZEKGeometry> poHolder(poGeom);
    if (poGeom)
    {
        unsigned char *pabyOut = nullptr;
        int nOut = 0;
        ZEKWriteToShapeBin(poGeom, &pabyOut, &nOut);
        if (pabyOut)
        {
            ZEKGeometry *poAgain = nullptr;
            ZEKCreateFromShapeBin(pabyOut, &poAgain, nOut);
            delete poAgain;
            VUQFree(pabyOut);
        }
    }
    QOXErrorReset();
    return 0;
}
