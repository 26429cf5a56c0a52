// libFuzzer target for the MBTiles driver and the tiled raster base under
// it: the input is an SQLite database written to /vuqmem/ as an ".mbtiles"
// file and opened through the open road with the "MBTiles" driver. The
// first byte picks the band count (AUTO, 1 to 4) and whether the bounds
// metadata is used. The first tile is read for all bands at once, then
// every band at full resolution around the middle and at its corners, and
// summarised through the overviews; the
// georeferencing, metadata, palette and colour interpretations are asked.
#include "fuzz_util.h"

#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* One block-sized window at (nX, nY) of the band, clipped to the raster. */
void ReadWindow(VOXARasterBand *poBand, int nX, int nY)
{
    int nBlockX = 0, nBlockY = 0;
    poBand->GetBlockSize(&nBlockX, &nBlockY);
    const int nW = std::min(nBlockX, poBand->GetXSize() - nX);
    const int nH = std::min(nBlockY, poBand->GetYSize() - nY);
    if (nW <= 0 || nH <= 0 || nBlockX > 1024 || nBlockY > 1024)
        return;
    std::vector<uint8_t> abyBuf(static_cast<size_t>(nW) * nH);
    poBand->RasterIO(VF_Read, nX, nY, nW, nH, abyBuf.data(), nW, nH,
                     VDT_Byte, 0, 0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    VOXAAllRegister();

    const uint8_t byChoice = pabyData[0];
    const char *pszName = "/vuqmem/fuzz_mbtiles/f.mbtiles";
    voxafuzz::WriteFile(pszName, pabyData + 1, nSize - 1);

    static const char *const apszBandCounts[] = {
        "BAND_COUNT=AUTO", "BAND_COUNT=1", "BAND_COUNT=2", "BAND_COUNT=3",
        "BAND_COUNT=4"};
    const char *apszOptions[] = {apszBandCounts[(byChoice & 0x7) % 5],
                                 (byChoice & 0x8) ? "USE_BOUNDS=NO"
                                                  : "USE_BOUNDS=YES",
                                 nullptr};
    const char *const apszDrivers[] = {"MBTiles", nullptr};
    VOXADataset *poDS = VOXADataset::FromHandle(
        VOXAOpenEx(pszName, VOXA_OF_RASTER, apszDrivers, apszOptions,
                   nullptr));
    if (poDS != nullptr)
    {
        voxafuzz::ExerciseGeorefAndMetadata(poDS);
        const int nXSize = poDS->GetRasterXSize();
        const int nYSize = poDS->GetRasterYSize();
        // All bands of the first tile at once (the road that bypasses the
        // block cache), before the band reads fill the cache.
        {
            const int nW = std::min(nXSize, 256);
            const int nH = std::min(nYSize, 256);
            std::vector<uint8_t> abyBuf(static_cast<size_t>(nW) * nH *
                                        poDS->GetRasterCount());
            poDS->RasterIO(VF_Read, 0, 0, nW, nH, abyBuf.data(), nW, nH,
                           VDT_Byte, poDS->GetRasterCount(), nullptr, 0, 0,
                           0, nullptr);
        }
        for (int i = 1; i <= poDS->GetRasterCount(); ++i)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(i);
            poBand->GetColorInterpretation();
            poBand->GetColorTable();
            ReadWindow(poBand, 0, 0);
            ReadWindow(poBand, nXSize / 2, nYSize / 2);
            ReadWindow(poBand, std::max(0, nXSize - 300),
                       std::max(0, nYSize - 300));
            const int nOverviews = poBand->GetOverviewCount();
            if (nOverviews > 0)
            {
                VOXARasterBand *poOvr = poBand->GetOverview(nOverviews - 1);
                if (poOvr != nullptr && poOvr->GetXSize() <= 4096 &&
                    poOvr->GetYSize() <= 4096)
                    voxafuzz::ReadBandSummary(poOvr);
            }
        }
        VOXAClose(VOXADataset::ToHandle(poDS));
    }

    VUQRmdirRecursive("/vuqmem/fuzz_mbtiles");
    QOXPopErrorHandler();
    return 0;
}
