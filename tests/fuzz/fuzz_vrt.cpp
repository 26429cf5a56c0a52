// libFuzzer target for the virtual raster driver ("VRT"). The input is split
// at the line "@@\n" into the document, a raw pixel file and a GeoTIFF, all
// written under "/vuqmem/fuzz_vrt/"; the document is opened through the open
// road (its sources name the other two files), then read: every band (a
// summary read and a window), the dataset-level read, masks, overviews, the
// source domain, the file list and the document written back as "xml:VRT".
// A leading byte picks read-only or update access.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_vrt /tmp/vrt tests/fuzz/corpus/fuzz_vrt
//       -dict=tests/fuzz/fuzz_vrt.dict -max_total_time=600
#include "voxa_priv.h"
#include "voxa_frmts.h"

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

void ReadBand(VOXARasterBand *poBand)
{
    if (poBand == nullptr)
        return;
    voxafuzz::ReadBandSummary(poBand);
    double adfWin[4 * 4];
    const int nW = poBand->GetXSize() < 4 ? poBand->GetXSize() : 4;
    const int nH = poBand->GetYSize() < 4 ? poBand->GetYSize() : 4;
    poBand->RasterIO(VF_Read, poBand->GetXSize() - nW,
                     poBand->GetYSize() - nH, nW, nH, adfWin, nW, nH,
                     VDT_Float64, 0, 0, nullptr);
    poBand->GetNoDataValue();
    poBand->GetColorTable();
    poBand->GetMaskFlags();
    poBand->GetMaskBand();
    const int nOvr = poBand->GetOverviewCount();
    for (int i = 0; i < nOvr && i < 4; ++i)
        poBand->GetOverview(i);
    poBand->GetMetadata("vrt_sources");
    /* What sourced bands answer from their sources. */
    int bOK = FALSE;
    poBand->GetMinimum(&bOK);
    double adfMinMax[2] = {0, 0};
    poBand->ComputeRasterMinMax(TRUE, adfMinMax);
    poBand->GetDataCoverageStatus(0, 0, nW, nH, 0, nullptr);
    poBand->GetMetadataItem("Pixel_1_1", "LocationInfo");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = []
    {
        QOXSetConfigOption("VOXA_CACHEMAX", "16");
        VOXARegister_VRT();
        VOXARegister_GTiff();
        return true;
    }();
    (void)bInit;
    if (nSize < 1)
        return 0;

    const bool bUpdate = (pabyData[0] & 1) != 0;
    const std::string osInput(reinterpret_cast<const char *>(pabyData) + 1,
                              nSize - 1);
    std::vector<std::string> aosParts;
    size_t nStart = 0;
    while (aosParts.size() < 2)
    {
        const size_t nSep = osInput.find("@@\n", nStart);
        if (nSep == std::string::npos)
            break;
        aosParts.push_back(osInput.substr(nStart, nSep - nStart));
        nStart = nSep + 3;
    }
    aosParts.push_back(osInput.substr(nStart));
    aosParts.resize(3);

    VUQMkdir("/vuqmem/fuzz_vrt", 0755);
    WriteFile("/vuqmem/fuzz_vrt/a.vrt", aosParts[0]);
    WriteFile("/vuqmem/fuzz_vrt/r.raw", aosParts[1]);
    WriteFile("/vuqmem/fuzz_vrt/s.tif", aosParts[2]);

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const char *const apszAllowed[] = {"VRT", nullptr};
    VOXADataset *poDS = VOXADataset::Open(
        "/vuqmem/fuzz_vrt/a.vrt",
        VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszAllowed);
    if (poDS != nullptr)
    {
        /* Whole-raster summaries of very large virtual rasters would only
         * measure the machine. */
        const int64_t nPixels =
            static_cast<int64_t>(poDS->GetRasterXSize()) *
            poDS->GetRasterYSize();
        voxafuzz::ExerciseGeorefAndMetadata(poDS);
        char **papszFiles = poDS->GetFileList();
        QSLDestroy(papszFiles);
        poDS->GetMetadata("xml:VRT");
        if (nPixels <= 1000 * 1000)
        {
            for (int i = 1; i <= poDS->GetRasterCount() && i <= 8; ++i)
                ReadBand(poDS->GetRasterBand(i));
            const int nBands =
                poDS->GetRasterCount() < 4 ? poDS->GetRasterCount() : 4;
            if (nBands > 0)
            {
                std::vector<double> adfBuf(16 * 16 * nBands);
                poDS->RasterIO(VF_Read, 0, 0, poDS->GetRasterXSize(),
                               poDS->GetRasterYSize(), adfBuf.data(), 16, 16,
                               VDT_Float64, nBands, nullptr, 0, 0, 0,
                               nullptr);
            }
        }
        if (bUpdate && poDS->GetRasterCount() > 0)
            poDS->GetRasterBand(1)->SetDescription("x");
        poDS->ReleaseRef();
    }
    QOXPopErrorHandler();
    VUQRmdirRecursive("/vuqmem/fuzz_vrt");
    return 0;
}
