// libFuzzer target for the raw drivers with a companion header ("EHdr",
// "ENVI", "GenBin"). The first byte picks the driver; the rest is split at
// the line "@@\n" into the header, the pixel file and up to two side files
// (EHdr: .stx and .clr; ENVI: .sta; GenBin: none), all written under
// "/vuqmem/" and opened through the open road, then read: every band,
// georeferencing, metadata, statistics and, for ENVI, a header rewrite.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_rawhdr /tmp/rawhdr tests/fuzz/corpus/fuzz_rawhdr
//       -dict=tests/fuzz/fuzz_rawhdr.dict -max_total_time=600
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
#include <vector>

namespace
{

using voxafuzz::WriteFile;

void ReadBand(VOXARasterBand *poBand)
{
    if (poBand == nullptr)
        return;
    voxafuzz::ReadBandSummary(poBand);
    poBand->GetNoDataValue();
    poBand->GetColorTable();
    poBand->GetDefaultRAT();
    poBand->GetCategoryNames();
    poBand->GetMinimum();
    poBand->GetMaximum();
    double dfMin, dfMax, dfMean, dfStd;
    poBand->GetStatistics(TRUE, FALSE, &dfMin, &dfMax, &dfMean, &dfStd);
    poBand->GetMetadata();
}

void Exercise(VOXADataset *poDS)
{
    voxafuzz::ExerciseGeorefAndMetadata(poDS);
    poDS->GetGCPs();
    char **papszFiles = poDS->GetFileList();
    QSLDestroy(papszFiles);
    VOXADataset::RawBinaryLayout sLayout;
    poDS->GetRawBinaryLayout(sLayout);
    for (int i = 1; i <= poDS->GetRasterCount() && i <= 8; ++i)
        ReadBand(poDS->GetRasterBand(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = []
    {
        QOXSetConfigOption("VOXA_CACHEMAX", "16");
        VOXARegister_GenBin();
        VOXARegister_ENVI();
        VOXARegister_EHdr();
        return true;
    }();
    (void)bInit;
    if (nSize < 1)
        return 0;

    const int nDriver = pabyData[0] % 3;
    const std::string osInput(reinterpret_cast<const char *>(pabyData) + 1,
                              nSize - 1);
    std::vector<std::string> aosParts;
    size_t nStart = 0;
    while (aosParts.size() < 3)
    {
        const size_t nSep = osInput.find("@@\n", nStart);
        if (nSep == std::string::npos)
            break;
        aosParts.push_back(osInput.substr(nStart, nSep - nStart));
        nStart = nSep + 3;
    }
    aosParts.push_back(osInput.substr(nStart));
    aosParts.resize(4);

    static const char *const apszDrivers[] = {"EHdr", "ENVI", "GenBin"};
    static const char *const apszData[] = {"/vuqmem/fuzz_rawhdr/a.bil",
                                           "/vuqmem/fuzz_rawhdr/a.dat",
                                           "/vuqmem/fuzz_rawhdr/a.bin"};
    VUQMkdir("/vuqmem/fuzz_rawhdr", 0755);
    WriteFile("/vuqmem/fuzz_rawhdr/a.hdr", aosParts[0]);
    WriteFile(apszData[nDriver], aosParts[1]);
    if (nDriver == 0)
    {
        WriteFile("/vuqmem/fuzz_rawhdr/a.stx", aosParts[2]);
        WriteFile("/vuqmem/fuzz_rawhdr/a.clr", aosParts[3]);
    }
    else if (nDriver == 1)
    {
        WriteFile("/vuqmem/fuzz_rawhdr/a.sta", aosParts[2]);
    }

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const char *const apszAllowed[] = {apszDrivers[nDriver], nullptr};
    /* ENVI is opened in update mode so that a dirty header is rewritten
     * from what was parsed. */
    VOXADataset *poDS = VOXADataset::Open(
        apszData[nDriver],
        VOXA_OF_RASTER | (nDriver == 1 ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszAllowed);
    if (poDS != nullptr)
    {
        Exercise(poDS);
        if (nDriver == 1 && poDS->GetRasterCount() > 0)
        {
            poDS->GetRasterBand(1)->SetDescription("x");
            poDS->FlushCache(false);
        }
        poDS->ReleaseRef();
    }
    QOXPopErrorHandler();
    VUQRmdirRecursive("/vuqmem/fuzz_rawhdr");
    return 0;
}
