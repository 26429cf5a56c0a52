// libFuzzer target for the Erdas Imagine raster driver. The input is an
// Erdas Imagine file, optionally followed by the line "@@SPILL@@\n" and the
// content of its spill file; both are written under "/vuqmem/" and the
// image is opened through the driver, then every band's blocks (and those
// of its overviews) are read, with colour tables, attribute tables,
// statistics and histogram items, nodata, names, georeferencing, GCPs and
// the file list.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_hfa_driver /tmp/hfad
//       tests/fuzz/corpus/fuzz_hfa_driver -dict=tests/fuzz/fuzz_hfa.dict
//       -max_total_time=600
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rat.h"

#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "fuzz_util.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

/* Big blocks are read whole: keep the bytes touched per band bounded. */
const int64_t nMaxBlockBytes = 4 * 1024 * 1024;
const int nMaxBlocks = 256;

void ReadBlocks(VOXARasterBand *poBand)
{
    int nBlockX = 0, nBlockY = 0;
    poBand->GetBlockSize(&nBlockX, &nBlockY);
    if (nBlockX <= 0 || nBlockY <= 0)
        return;
    const int64_t nBytes = static_cast<int64_t>(nBlockX) * nBlockY *
                           VOXAGetDataTypeSizeBytes(poBand->GetRasterDataType());
    if (nBytes > nMaxBlockBytes)
        return;
    std::vector<uint8_t> aby(static_cast<size_t>(nBytes));
    int nRead = 0;
    for (int y = 0; y < poBand->GetBlocksPerColumn() && nRead < nMaxBlocks; ++y)
        for (int x = 0; x < poBand->GetBlocksPerRow() && nRead < nMaxBlocks;
             ++x, ++nRead)
            poBand->ReadBlock(x, y, aby.data());
}

void ExerciseRAT(VOXARasterAttributeTable *poRAT)
{
    if (poRAT == nullptr)
        return;
    const int nRows = std::min(poRAT->GetRowCount(), 64);
    for (int iCol = 0; iCol < poRAT->GetColumnCount(); ++iCol)
    {
        poRAT->GetNameOfCol(iCol);
        for (int iRow = 0; iRow < nRows; ++iRow)
        {
            poRAT->GetValueAsString(iRow, iCol);
            poRAT->GetValueAsDouble(iRow, iCol);
        }
    }
    poRAT->GetRowOfValue(1.5);
    if (static_cast<int64_t>(poRAT->GetRowCount()) * poRAT->GetColumnCount() <
        10000)
        delete poRAT->Clone();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static const bool bRegistered = []
    {
        VOXARegister_HFA();
        return true;
    }();
    (void)bRegistered;

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const std::string osInput(reinterpret_cast<const char *>(pabyData), nSize);
    const std::string osMarker = "@@SPILL@@\n";
    const size_t nPos = osInput.find(osMarker);
    const std::string osImage = "/vuqmem/fuzz_hfa_driver/in.img";
    const std::string osSpill = "/vuqmem/fuzz_hfa_driver/in.ige";
    voxafuzz::WriteFile(osImage, osInput.substr(0, nPos));
    if (nPos != std::string::npos)
        voxafuzz::WriteFile(osSpill, osInput.substr(nPos + osMarker.size()));

    const char *const apszDrivers[] = {"HFA", nullptr};
    VOXADataset *poDS =
        VOXADataset::Open(osImage.c_str(), VOXA_OF_RASTER, apszDrivers);
    if (poDS != nullptr)
    {
        voxafuzz::ExerciseGeorefAndMetadata(poDS);
        QSLDestroy(poDS->GetFileList());
        for (int iBand = 1; iBand <= poDS->GetRasterCount() && iBand <= 8;
             ++iBand)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(iBand);
            ReadBlocks(poBand);
            poBand->GetColorTable();
            poBand->GetDescription();
            poBand->GetNoDataValue();
            poBand->GetMinimum();
            poBand->GetMaximum();
            poBand->GetMetadata();
            double dfMin = 0, dfMax = 0;
            int nBuckets = 0;
            uint64_t *panHisto = nullptr;
            if (poBand->GetDefaultHistogram(&dfMin, &dfMax, &nBuckets,
                                            &panHisto, FALSE, nullptr,
                                            nullptr) == QE_None)
                VUQFree(panHisto);
            ExerciseRAT(poBand->GetDefaultRAT());
            const int nOverviews = std::min(poBand->GetOverviewCount(), 4);
            for (int iOvr = 0; iOvr < nOverviews; ++iOvr)
            {
                if (VOXARasterBand *poOvr = poBand->GetOverview(iOvr))
                    ReadBlocks(poOvr);
            }
        }
        poDS->ReleaseRef();
    }
    VUQUnlink(osImage.c_str());
    VUQUnlink(osSpill.c_str());
    VUQUnlink("/vuqmem/fuzz_hfa_driver/in.rrd");
    VUQUnlink("/vuqmem/fuzz_hfa_driver/in.img.aux.xml");
    QOXPopErrorHandler();
    return 0;
}
