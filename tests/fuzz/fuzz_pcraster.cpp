// libFuzzer target for the PCRaster driver and the CSF map library under
// it. The map library opens files by name outside the virtual file layer,
// so the input (after a leading byte that picks read-only or update access)
// goes to a local scratch file; the map is opened through the driver and
// its rows, nodata, minimum, maximum and georeferencing are read, and in
// update access a row is written back before closing (which rewrites the
// header).
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_pcraster /tmp/pcr tests/fuzz/corpus/fuzz_pcraster
//       -dict=tests/fuzz/fuzz_pcraster.dict -max_total_time=600
#include "voxa_frmts.h"
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    VOXARegister_PCRaster();

    const std::string osFile =
        "/tmp/fuzz_pcraster_" + std::to_string(getpid()) + ".map";
    FILE *fp = VUQFOpen(osFile.c_str(), "wb");
    if (fp != nullptr)
    {
        VUQFWrite(pabyData + 1, 1, nSize - 1, fp);
        VUQFClose(fp);
    }
    const bool bUpdate = (pabyData[0] & 1) != 0;
    const char *const apszDrivers[] = {"PCRaster", nullptr};
    VOXADataset *poDS = VOXADataset::Open(
        osFile.c_str(), VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : 0),
        apszDrivers);
    if (poDS != nullptr)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        const int nXSize = poBand->GetXSize();
        double adfGT[6];
        poDS->GetGeoTransform(adfGT);
        int bOK = FALSE;
        poBand->GetNoDataValue(&bOK);
        poBand->GetMinimum(&bOK);
        poBand->GetMaximum(&bOK);
        if (nXSize <= (1 << 16))
        {
            std::vector<double> adfRow(static_cast<size_t>(nXSize));
            const int nRows = std::min(poBand->GetYSize(), 64);
            for (int y = 0; y < nRows; y++)
                poBand->RasterIO(VF_Read, 0, y, nXSize, 1, adfRow.data(),
                                 nXSize, 1, VDT_Float64, 0, 0, nullptr);
            if (bUpdate && nRows > 0)
            {
                std::vector<int32_t> anRow(static_cast<size_t>(nXSize), 3);
                poBand->RasterIO(VF_Write, 0, 0, nXSize, 1, anRow.data(),
                                 nXSize, 1, VDT_Int32, 0, 0, nullptr);
            }
        }
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
    unlink(osFile.c_str());
    QOXPopErrorHandler();
    return 0;
}
