// libFuzzer target for the raster side of the GeoPackage driver: the input
// after its first byte is a database written to /vuqmem/ and opened as a
// raster with the "GPKG" driver; the first byte picks the open options
// (update mode, band count, tile extent, a zoom level, an area of
// interest). Bands, overviews, palettes, nodata, statistics and windows of
// pixels are read; in update mode a block is written back and flushed.
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

void ReadWindow(VOXARasterBand *poBand, int nXOff, int nYOff, int nSize)
{
    const int nXSize = std::min(nSize, poBand->GetXSize() - nXOff);
    const int nYSize = std::min(nSize, poBand->GetYSize() - nYOff);
    if (nXSize <= 0 || nYSize <= 0)
        return;
    std::vector<double> adf(static_cast<size_t>(nXSize) * nYSize);
    poBand->RasterIO(VF_Read, nXOff, nYOff, nXSize, nYSize, adf.data(),
                     nXSize, nYSize, VDT_Float64, 0, 0, nullptr);
}

void ExerciseBand(VOXARasterBand *poBand)
{
    int bHasNoData = FALSE;
    poBand->GetNoDataValue(&bHasNoData);
    poBand->GetColorInterpretation();
    poBand->GetColorTable();
    poBand->GetUnitType();
    poBand->GetMetadataItem("STATISTICS_MINIMUM");
    poBand->GetMetadata("");
    ReadWindow(poBand, 0, 0, 300);
    ReadWindow(poBand, poBand->GetXSize() / 2, poBand->GetYSize() / 2, 70);
    const int nOvr = std::min(poBand->GetOverviewCount(), 8);
    for (int i = 0; i < nOvr; ++i)
    {
        VOXARasterBand *poOvr = poBand->GetOverview(i);
        if (poOvr)
            ReadWindow(poOvr, 0, 0, 64);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1 || nSize > 10 * 1024 * 1024)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    VOXAAllRegister();

    const uint8_t nFlags = pabyData[0];
    ++pabyData;
    --nSize;
    const char *pszName = "/vuqmem/fuzz_gpkg_raster/f.gpkg";
    auto pabyCopy = static_cast<unsigned char *>(VUQMalloc(nSize ? nSize : 1));
    if (pabyCopy == nullptr)
    {
        QOXPopErrorHandler();
        return 0;
    }
    if (nSize)
        memcpy(pabyCopy, pabyData, nSize);
    VUQLFILE *fp = VUQFileFromMemBuffer(pszName, pabyCopy, nSize, TRUE);
    if (fp != nullptr)
        VUQFCloseL(fp);

    QOXStringList aosOptions;
    if (nFlags & 2)
        aosOptions.SetNameValue("BAND_COUNT", (nFlags & 4) ? "1" : "3");
    if (nFlags & 8)
        aosOptions.SetNameValue("USE_TILE_EXTENT", "YES");
    if (nFlags & 16)
        aosOptions.SetNameValue("ZOOM_LEVEL", (nFlags & 32) ? "0" : "1");
    if (nFlags & 64)
    {
        aosOptions.SetNameValue("MINX", "-10");
        aosOptions.SetNameValue("MINY", "-10");
        aosOptions.SetNameValue("MAXX", "10");
        aosOptions.SetNameValue("MAXY", "10");
    }
    const bool bUpdate = (nFlags & 1) != 0;
    const char *const apszDrivers[] = {"GPKG", nullptr};
    VOXADataset *poDS = VOXADataset::FromHandle(
        VOXAOpenEx(pszName, VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : 0),
                   apszDrivers, aosOptions.List(), nullptr));
    if (poDS != nullptr)
    {
        double adfGT[6];
        poDS->GetGeoTransform(adfGT);
        poDS->GetSpatialRef();
        poDS->GetMetadata("SUBDATASETS");
        for (int i = 1; i <= poDS->GetRasterCount() && i <= 4; ++i)
            ExerciseBand(poDS->GetRasterBand(i));
        if (bUpdate && poDS->GetRasterCount() > 0)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(1);
            const int nW = std::min(poBand->GetXSize(), 64);
            const int nH = std::min(poBand->GetYSize(), 64);
            std::vector<uint8_t> aby(static_cast<size_t>(nW) * nH, 17);
            poBand->RasterIO(VF_Write, 0, 0, nW, nH, aby.data(), nW, nH,
                             VDT_Byte, 0, 0, nullptr);
            if (nFlags & 128)
            {
                const int anFactors[] = {2};
                poDS->BuildOverviews("AVERAGE", 1, anFactors, 0, nullptr,
                                     nullptr, nullptr);
            }
            poDS->FlushCache(false);
        }
        VOXAClose(VOXADataset::ToHandle(poDS));
    }

    VUQRmdirRecursive("/vuqmem/fuzz_gpkg_raster");
    QOXPopErrorHandler();
    return 0;
}
