// libFuzzer target for the HFA file library. The input is an Erdas Imagine
// file, optionally followed by the line "@@SPILL@@\n" and the content of its
// spill file; both are written under "/vuqmem/" and the image is opened
// with HFAOpen, then every band, block, overview block, colour table and
// nodata value is read, with the georeferencing records and the spatial
// reference made of them, the metadata, the transform stack, the camera
// model and the dumps.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_hfa /tmp/hfa tests/fuzz/corpus/fuzz_hfa
//       -dict=tests/fuzz/fuzz_hfa.dict -max_total_time=600
#include "../../frmts/hfa/hfa_p.h"

#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include "fuzz_util.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

/* Big blocks are filled whole even when empty: keep the bytes touched
 * per band bounded so that each input runs fast. */
const size_t nMaxBlockBytes = 4 * 1024 * 1024;
const size_t nMaxBytesPerBand = 16 * 1024 * 1024;
const int nMaxBlocks = 512;

void ReadBlocks(hfainfo *psInfo, int nBand, int iOverview, int nWidth,
                int nHeight, int nBlockX, int nBlockY, EPTType eType)
{
    if (nBlockX <= 0 || nBlockY <= 0)
        return;
    const size_t nBytes = static_cast<size_t>(nBlockX) * nBlockY *
                          std::max(1, HFAGetDataTypeBits(eType) / 8);
    if (nBytes > nMaxBlockBytes)
        return;
    std::vector<uint8_t> aby(nBytes);
    const int nBlockBudget = static_cast<int>(
        std::min<size_t>(nMaxBlocks, std::max<size_t>(1, nMaxBytesPerBand / nBytes)));
    const int nPerRow = (nWidth + nBlockX - 1) / nBlockX;
    const int nPerColumn = (nHeight + nBlockY - 1) / nBlockY;
    int nRead = 0;
    for (int y = 0; y < nPerColumn && nRead < nBlockBudget; ++y)
    {
        for (int x = 0; x < nPerRow && nRead < nBlockBudget; ++x, ++nRead)
        {
            if (iOverview < 0)
                HFAGetRasterBlockEx(psInfo, nBand, x, y, aby.data(),
                                    static_cast<int>(aby.size()));
            else
                HFAGetOverviewRasterBlockEx(psInfo, nBand, iOverview, x, y,
                                            aby.data(),
                                            static_cast<int>(aby.size()));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    QOXPushErrorHandler(QOXQuietErrorHandler);
    const std::string osInput(reinterpret_cast<const char *>(pabyData), nSize);
    const std::string osMarker = "@@SPILL@@\n";
    const size_t nPos = osInput.find(osMarker);
    const std::string osImage = "/vuqmem/fuzz_hfa/in.img";
    const std::string osSpill = "/vuqmem/fuzz_hfa/in.ige";
    voxafuzz::WriteFile(osImage, osInput.substr(0, nPos));
    if (nPos != std::string::npos)
        voxafuzz::WriteFile(osSpill, osInput.substr(nPos + osMarker.size()));

    hfainfo *psInfo = HFAOpen(osImage.c_str(), "r");
    if (psInfo != nullptr)
    {
        int nWidth = 0, nHeight = 0, nBands = 0;
        HFAGetRasterInfo(psInfo, &nWidth, &nHeight, &nBands);
        HFAGetIGEFilename(psInfo);
        for (int iBand = 1; iBand <= nBands && iBand <= 8; ++iBand)
        {
            EPTType eType = EPT_u8;
            int nBlockX = 0, nBlockY = 0, nCompression = 0;
            if (HFAGetBandInfo(psInfo, iBand, &eType, &nBlockX, &nBlockY,
                               &nCompression) != QE_None)
                continue;
            ReadBlocks(psInfo, iBand, -1, nWidth, nHeight, nBlockX, nBlockY,
                       eType);
            double dfValue = 0, dfMax = 0;
            HFAGetBandNoData(psInfo, iBand, &dfValue);
            HFAGetDataRange(psInfo, iBand, &dfValue, &dfMax);
            int nColors = 0;
            double *padfR, *padfG, *padfB, *padfA, *padfBins;
            HFAGetPCT(psInfo, iBand, &nColors, &padfR, &padfG, &padfB,
                      &padfA, &padfBins);
            HFAGetBandDescription(psInfo, iBand);
            const int nOverviews = HFAGetOverviewCount(psInfo, iBand);
            for (int iOvr = 0; iOvr < nOverviews && iOvr < 4; ++iOvr)
            {
                int nOX = 0, nOY = 0, nOBX = 0, nOBY = 0;
                EPTType eOType = EPT_u8;
                if (HFAGetOverviewInfo(psInfo, iBand, iOvr, &nOX, &nOY, &nOBX,
                                       &nOBY, &eOType) == QE_None)
                    ReadBlocks(psInfo, iBand, iOvr, nOX, nOY, nOBX, nOBY,
                               eOType);
            }
        }
        HFAGetMapInfo(psInfo);
        HFAGetDatum(psInfo);
        VUQFree(HFAGetPEString(psInfo));
        double adfGT[6];
        HFAGetGeoTransform(psInfo, adfGT);
        HFAReadElevationUnit(psInfo, 0);
        if (const Eprj_ProParameters *psPro = HFAGetProParameters(psInfo))
        {
            Eprj_ProParameters sPro = *psPro;
            delete HFAProjectionToSpatialRef(HFAGetDatum(psInfo), &sPro,
                                             HFAGetMapInfo(psInfo), nullptr);
        }
        Efga_Polynomial *pasFwd = nullptr, *pasRev = nullptr;
        const int nSteps = HFAReadXFormStack(psInfo, &pasFwd, &pasRev);
        double dfX = 1, dfY = 2;
        HFAEvaluateXFormStack(nSteps, TRUE, pasFwd, &dfX, &dfY);
        VUQFree(pasFwd);
        VUQFree(pasRev);
        QSLDestroy(HFAReadCameraModel(psInfo));
        for (int iBand = 0; iBand <= nBands && iBand <= 8; ++iBand)
            QSLDestroy(HFAGetMetadata(psInfo, iBand));
        char *pszDump = nullptr;
        size_t nDumpSize = 0;
        if (FILE *fp = open_memstream(&pszDump, &nDumpSize))
        {
            HFADumpTree(psInfo, fp);
            HFADumpDictionary(psInfo, fp);
            fclose(fp);
        }
        free(pszDump);
        HFAClose(psInfo);
    }
    VUQUnlink(osImage.c_str());
    VUQUnlink(osSpill.c_str());
    VUQUnlink("/vuqmem/fuzz_hfa/in.rrd");
    QOXPopErrorHandler();
    return 0;
}
