// libFuzzer target for the "RIK" driver: the input is written as a
// "/vuqmem/" file and opened; every block of the first rows and columns is
// read, which runs the raw, run-length, LZW and deflate block decoders.
// The first byte picks the file name: bit 0 set gives a ".rik" extension
// (old headers are only claimed by it), bit 1 asks for update access
// (refused by the driver).
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_rik /tmp/rik tests/fuzz/corpus/fuzz_rik
//       -dict=tests/fuzz/fuzz_rik.dict -max_total_time=600
#include "voxa_frmts.h"
#include "voxa_priv.h"

#include "qox_error.h"
#include "qox_vuq.h"

#include "fuzz_util.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = []
    {
        QOXSetConfigOption("VOXA_CACHEMAX", "16");
        VOXARegister_RIK();
        return true;
    }();
    (void)bInit;
    if (nSize < 1)
        return 0;

    const uint8_t nMode = pabyData[0];
    const char *pszFile =
        (nMode & 1) ? "/vuqmem/fuzz_rik.rik" : "/vuqmem/fuzz_rik.bin";
    voxafuzz::WriteFile(pszFile, pabyData + 1, nSize - 1);

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const char *const apszDrivers[] = {"RIK", nullptr};
    VOXADataset *poDS = VOXADataset::Open(
        pszFile,
        VOXA_OF_RASTER | ((nMode & 2) ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszDrivers);
    if (poDS != nullptr)
    {
        double adfGT[6];
        poDS->GetGeoTransform(adfGT);
        poDS->GetSpatialRef();
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        poBand->GetColorTable();
        int nBlockX = 0;
        int nBlockY = 0;
        poBand->GetBlockSize(&nBlockX, &nBlockY);
        if (static_cast<int64_t>(nBlockX) * nBlockY <= 4 * 1024 * 1024)
        {
            std::vector<uint8_t> abyBlock(static_cast<size_t>(nBlockX) *
                                          nBlockY);
            const int nXBlocks = std::min(
                8, (poDS->GetRasterXSize() + nBlockX - 1) / nBlockX);
            const int nYBlocks = std::min(
                8, (poDS->GetRasterYSize() + nBlockY - 1) / nBlockY);
            for (int y = 0; y < nYBlocks; y++)
                for (int x = 0; x < nXBlocks; x++)
                    poBand->ReadBlock(x, y, abyBlock.data());
        }
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
    QOXPopErrorHandler();
    VUQUnlink(pszFile);
    return 0;
}
