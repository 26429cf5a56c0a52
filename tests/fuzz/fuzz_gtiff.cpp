// libFuzzer target for the GeoTIFF driver: the input becomes a "/vuqmem/"
// file opened through the open road, and everything a reader reaches is
// asked for: every band's pixels, overviews and masks, georeferencing,
// metadata domains and subdatasets; then once more read as a stream.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_gtiff tests/fuzz/corpus/fuzz_gtiff -max_total_time=600
#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include "fuzz_util.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

void ReadBand(VOXARasterBand *poBand)
{
    if (poBand == nullptr)
        return;
    int nBX = 0;
    int nBY = 0;
    poBand->GetBlockSize(&nBX, &nBY);
    /* A header may declare blocks of gigabytes: the block cache would
     * really try to hold one, which says nothing about the parser. */
    if (static_cast<int64_t>(nBX) * nBY *
            VOXAGetDataTypeSizeBytes(poBand->GetRasterDataType()) >
        (64 << 20))
        return;
    voxafuzz::ReadBandSummary(poBand);
    poBand->GetNoDataValue();
    poBand->GetColorInterpretation();
    poBand->GetColorTable();
    poBand->GetUnitType();
    poBand->GetMetadata();
    poBand->GetMetadataItem("BLOCK_OFFSET_0_0", "TIFF");
    poBand->GetMetadataItem("JPEGTABLES", "TIFF");
}

void Exercise(VOXADataset *poDS)
{
    voxafuzz::ExerciseGeorefAndMetadata(poDS);
    poDS->GetGCPSpatialRef();
    poDS->GetMetadataItem("VOXA_STRUCTURAL_METADATA", "TIFF");
    const int nBands = poDS->GetRasterCount();
    for (int i = 1; i <= nBands && i <= 8; ++i)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(i);
        ReadBand(poBand);
        const int nOvr = poBand->GetOverviewCount();
        for (int j = 0; j < nOvr && j < 4; ++j)
            ReadBand(poBand->GetOverview(j));
        VOXARasterBand *poMask = poBand->GetMaskBand();
        if (poMask != nullptr && (poBand->GetMaskFlags() & VMF_ALL_VALID) == 0)
            ReadBand(poMask);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = []
    {
        QOXSetConfigOption("VOXA_CACHEMAX", "16");
        VOXARegister_GTiff();
        return true;
    }();
    (void)bInit;

    const char *pszName = "/vuqmem/fuzz_gtiff.tif";
    VUQFCloseL(VUQFileFromMemBuffer(
        pszName, const_cast<unsigned char *>(pabyData), nSize, FALSE));
    QOXPushErrorHandler(QOXQuietErrorHandler);
    const char *const apszDrivers[] = {"GTiff", nullptr};
    VOXADataset *poDS =
        VOXADataset::Open(pszName, VOXA_OF_RASTER, apszDrivers);
    if (poDS != nullptr)
    {
        Exercise(poDS);
        char **papszSub = poDS->GetMetadata("SUBDATASETS");
        const char *pszSub2 = QSLFetchNameValue(papszSub, "SUBDATASET_2_NAME");
        std::string osSub2 = pszSub2 ? pszSub2 : "";
        poDS->ReleaseRef();
        if (!osSub2.empty())
        {
            VOXADataset *poSub =
                VOXADataset::Open(osSub2.c_str(), VOXA_OF_RASTER, apszDrivers);
            if (poSub != nullptr)
            {
                Exercise(poSub);
                poSub->ReleaseRef();
            }
        }
    }
    /* The same bytes as a stream that cannot go back: the first directory
     * is gathered in one forward pass from what its entries declare. */
    {
        QOXConfigOptionSetter oStream("TIFF_READ_STREAMING", "YES", true);
        VOXADataset *poStreamed =
            VOXADataset::Open(pszName, VOXA_OF_RASTER, apszDrivers);
        if (poStreamed != nullptr)
        {
            Exercise(poStreamed);
            poStreamed->ReleaseRef();
        }
    }
    QOXPopErrorHandler();
    VUQUnlink(pszName);
    return 0;
}
