// libFuzzer target for the NITF raster driver. The input is a NITF file
// written under "/vuqmem/" and opened through the driver (the whole file,
// then its second image by the "NITF_IM:" prefix); every band's blocks are
// read (JPEG blocks through the JPEG driver), with colour tables, nodata,
// georeferencing, GCPs, RPC items and every metadata domain, the lazily
// built ones (raw headers, TREs, DES, text, graphics) included.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_nitf_driver /tmp/nitfd
//       tests/fuzz/corpus/fuzz_nitf_driver -dict=tests/fuzz/fuzz_nitf.dict
//       -max_total_time=600
#include "voxa_frmts.h"
#include "voxa_priv.h"

#include "qox_conv.h"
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

/* A header may declare huge blocks; reading a few small ones reaches the
 * same code. */
const int64_t nMaxBlockBytes = 4 * 1024 * 1024;
const int nMaxBlocks = 64;

void ReadBlocks(VOXARasterBand *poBand)
{
    int nBlockX = 0, nBlockY = 0;
    poBand->GetBlockSize(&nBlockX, &nBlockY);
    if (nBlockX <= 0 || nBlockY <= 0)
        return;
    const int64_t nBytes =
        static_cast<int64_t>(nBlockX) * nBlockY *
        std::max(1, VOXAGetDataTypeSizeBytes(poBand->GetRasterDataType()));
    if (nBytes > nMaxBlockBytes)
        return;
    std::vector<uint8_t> aby(static_cast<size_t>(nBytes));
    int nRead = 0;
    for (int y = 0; y < poBand->GetBlocksPerColumn() && nRead < nMaxBlocks; ++y)
        for (int x = 0; x < poBand->GetBlocksPerRow() && nRead < nMaxBlocks;
             ++x, ++nRead)
            poBand->ReadBlock(x, y, aby.data());
}

void Exercise(VOXADataset *poDS)
{
    voxafuzz::ExerciseGeorefAndMetadata(poDS);
    for (const char *pszDomain :
         {"NITF_METADATA", "TRE", "xml:TRE", "xml:DES", "TEXT", "CGM", "RPC",
          "SUBDATASETS", "IMAGE_STRUCTURE"})
        poDS->GetMetadata(pszDomain);
    poDS->GetMetadataItem("COMRAT", "DEBUG");
    poDS->GetMetadataItem("OVERVIEW_FILE", "OVERVIEWS");
    poDS->GetGCPs();
    QSLDestroy(poDS->GetFileList());
    for (int iBand = 1; iBand <= poDS->GetRasterCount() && iBand <= 4; ++iBand)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(iBand);
        ReadBlocks(poBand);
        poBand->GetColorTable();
        poBand->GetColorInterpretation();
        poBand->GetNoDataValue();
        poBand->GetMetadata();
        poBand->GetMetadata("IMAGE_STRUCTURE");
        poBand->GetOverviewCount();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static const bool bRegistered = []
    {
        VOXARegister_JPEG();
        VOXARegister_NITF();
        return true;
    }();
    (void)bRegistered;

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const std::string osFile = "/vuqmem/fuzz_nitf_driver/in.ntf";
    voxafuzz::WriteFile(osFile, pabyData, nSize);

    const char *const apszDrivers[] = {"NITF", nullptr};
    for (const std::string &osName : {osFile, "NITF_IM:1:" + osFile})
    {
        VOXADataset *poDS =
            VOXADataset::Open(osName.c_str(), VOXA_OF_RASTER, apszDrivers);
        if (poDS != nullptr)
        {
            Exercise(poDS);
            poDS->ReleaseRef();
        }
    }
    VUQUnlink(osFile.c_str());
    VUQUnlink((osFile + ".aux.xml").c_str());
    QOXPopErrorHandler();
    return 0;
}
