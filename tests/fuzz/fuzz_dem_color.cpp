// libFuzzer target for the elevation utility's colour files: the input is
// read as a colour file against a small Float32 band with a nodata value,
// then every value of a sweep is looked up in the three selection modes and
// the virtual-raster writer turns the table into lookup points. Build and
// run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_dem_color && build-fuzz/tests/fuzz/fuzz_dem_color
//   /tmp/dem_color tests/fuzz/corpus/fuzz_dem_color
//   -dict=tests/fuzz/fuzz_dem_color.dict -max_total_time=600
#include "fuzz_util.h"

#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxadem_lib_p.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize > 10000)
        return 0;
    static bool bInit = false;
    if (!bInit)
    {
        VOXAAllRegister();
        bInit = true;
    }
    QOXPushErrorHandler(QOXQuietErrorHandler);
    voxafuzz::WriteFile("/vuqmem/fuzz_colors.txt", pabyData, nSize);
    VOXADatasetH hDS = VOXACreate(VOXAGetDriverByName("MEM"), "", 4, 3, 1,
                                  VDT_Float32, nullptr);
    VOXARasterBandH hBand = VOXAGetRasterBand(hDS, 1);
    const float afVals[12] = {-10, 0, 5, 100, 250, -9999, 1e6f, 3.5f,
                              -1e6f, 42, 42, 7};
    VOXARasterIO(hBand, VF_Write, 0, 0, 4, 3, const_cast<float *>(afVals), 4,
                 3, VDT_Float32, 0, 0);
    VOXASetRasterNoDataValue(hBand, -9999);
    int nCount = 0;
    VOXADEMColorAssociation *pas =
        VOXADEMReadColorTable(hBand, "/vuqmem/fuzz_colors.txt", &nCount);
    if (pas)
    {
        int r, g, b, a;
        for (double v = -1e4; v < 1e4; v += 97.3)
            for (int eMode = 0; eMode < 3; ++eMode)
                VOXADEMGetRGBA(pas, nCount, v, eMode, &r, &g, &b, &a);
        VOXADEMGetRGBA(pas, nCount, std::nan(""), 0, &r, &g, &b, &a);
        VUQFree(pas);
        VOXADEMGenerateVRT("/vuqmem/fuzz_colors.vrt", hDS, hBand,
                           "/vuqmem/fuzz_colors.txt", nSize % 3, true);
        VUQUnlink("/vuqmem/fuzz_colors.vrt");
    }
    VOXAClose(hDS);
    VUQUnlink("/vuqmem/fuzz_colors.txt");
    QOXPopErrorHandler();
    return 0;
}
