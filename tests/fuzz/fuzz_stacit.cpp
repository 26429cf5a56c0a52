// libFuzzer target for the "STACIT" driver: STAC item collections opened
// from "/vuqmem/". The first byte picks the name form (bit 0: with the
// "STACIT:" prefix and the selectors asset=B04,crs=EPSG_32631 when bit 1 is
// set too), the "RESOLUTION" open option (bits 2 and 3: none, HIGHEST,
// LOWEST, AVERAGE) and "MAX_ITEMS=3" (bit 4). The rest is split at the line
// "@@\n" into the first page (/vuqmem/fuzz_stacit/c.json) and a second one
// (/vuqmem/fuzz_stacit/p2.json) that "next" links may name. Two small
// GeoTIFF items, /vuqmem/fuzz_stacit_items/a.tif (EPSG:32631, 10 m, nodata
// 0) and b.tif (two bands, 20 m), exist for the hrefs.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_stacit /tmp/stacit tests/fuzz/corpus/fuzz_stacit
//       -dict=tests/fuzz/fuzz_stacit.dict -max_total_time=600
#include "voxa_priv.h"
#include "voxa_frmts.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include "fuzz_util.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using voxafuzz::WriteFile;

constexpr const char *DIR = "/vuqmem/fuzz_stacit";
constexpr const char *ITEMS_DIR = "/vuqmem/fuzz_stacit_items";

void MakeItem(const char *pszName, int nSize, int nBands, double dfRes,
              bool bNoData)
{
    VOXADriver *poGTiff =
        static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    const std::string osPath = std::string(ITEMS_DIR) + "/" + pszName;
    VOXADataset *poDS =
        poGTiff->Create(osPath.c_str(), nSize, nSize, nBands, VDT_Byte, nullptr);
    if (poDS == nullptr)
        return;
    double adfGT[6] = {500000, dfRes, 0, 4100000, 0, -dfRes};
    poDS->SetGeoTransform(adfGT);
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(32631);
    poDS->SetSpatialRef(&oSRS);
    std::vector<unsigned char> aby(static_cast<size_t>(nSize) * nSize);
    for (size_t i = 0; i < aby.size(); i++)
        aby[i] = static_cast<unsigned char>(i * 7);
    for (int b = 1; b <= nBands; b++)
    {
        if (bNoData)
            poDS->GetRasterBand(b)->SetNoDataValue(0);
        poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, nSize, nSize,
                                         aby.data(), nSize, nSize, VDT_Byte,
                                         0, 0, nullptr);
    }
    poDS->ReleaseRef();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = []
    {
        QOXSetConfigOption("VOXA_CACHEMAX", "16");
        QOXSetConfigOption("VOXA_PAM_ENABLED", "NO");
        VOXARegister_VRT();
        VOXARegister_GTiff();
        VOXARegister_STACIT();
        VUQMkdir(ITEMS_DIR, 0755);
        QOXPushErrorHandler(QOXQuietErrorHandler);
        MakeItem("a.tif", 8, 1, 10, true);
        MakeItem("b.tif", 4, 2, 20, false);
        QOXPopErrorHandler();
        return true;
    }();
    (void)bInit;
    if (nSize < 1)
        return 0;

    const int nFlags = pabyData[0];
    const std::string osInput(reinterpret_cast<const char *>(pabyData) + 1,
                              nSize - 1);
    std::string osPage1 = osInput;
    std::string osPage2;
    const size_t nSep = osInput.find("@@\n");
    if (nSep != std::string::npos)
    {
        osPage1 = osInput.substr(0, nSep);
        osPage2 = osInput.substr(nSep + 3);
    }

    VUQMkdir(DIR, 0755);
    const std::string osName = std::string(DIR) + "/c.json";
    WriteFile(osName, osPage1);
    WriteFile(std::string(DIR) + "/p2.json", osPage2);

    std::string osOpen = osName;
    if (nFlags & 0x01)
    {
        osOpen = "STACIT:\"" + osName + "\"";
        if (nFlags & 0x02)
            osOpen += ":asset=B04,crs=EPSG_32631";
    }
    std::vector<const char *> apszOptions;
    static const char *const apszResolution[] = {
        nullptr, "RESOLUTION=HIGHEST", "RESOLUTION=LOWEST",
        "RESOLUTION=AVERAGE"};
    if (apszResolution[(nFlags >> 2) & 0x03] != nullptr)
        apszOptions.push_back(apszResolution[(nFlags >> 2) & 0x03]);
    if (nFlags & 0x10)
        apszOptions.push_back("MAX_ITEMS=3");
    apszOptions.push_back(nullptr);

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const char *const apszAllowed[] = {"STACIT", nullptr};
    VOXADataset *poDS = VOXADataset::Open(osOpen.c_str(), VOXA_OF_RASTER,
                                          apszAllowed, apszOptions.data());
    if (poDS != nullptr)
    {
        voxafuzz::ExerciseGeorefAndMetadata(poDS);
        for (int i = 1; i <= poDS->GetRasterCount() && i <= 4; ++i)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(i);
            poBand->GetDescription();
            poBand->GetMetadata();
            poBand->GetColorInterpretation();
            poBand->GetNoDataValue();
            voxafuzz::ReadBandSummary(poBand);
        }
        poDS->ReleaseRef();
    }
    QOXPopErrorHandler();
    VUQRmdirRecursive(DIR);
    return 0;
}
