// libFuzzer target for the raw drivers whose header is text of its own:
// "MFF" (header and band files), "RRASTER" (.grd and .gri), "PAux" (.aux
// side file and pixel file) and "MFF2" (a directory of attrib, image_data
// and georef). The first byte picks the format (low two bits), whether the
// dataset is opened for update (bit 2; a header change is then made so that
// the header is written back) and, for PAux, whether the side file itself
// is opened (bit 3). The rest is split at the line "@@\n" into the header
// and up to three further files, all written under "/vuqmem/".
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_rawheader /tmp/rawheader
//       tests/fuzz/corpus/fuzz_rawheader -dict=tests/fuzz/fuzz_rawheader.dict
//       -max_total_time=600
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

constexpr const char *DIR = "/vuqmem/fuzz_rawheader";

/* A summary read costs one block per output line: bands whose blocks are
 * beyond a few megabytes (a header may claim any width) are left out. */
void ReadBand(VOXARasterBand *poBand)
{
    if (poBand == nullptr)
        return;
    int nBlockX = 0;
    int nBlockY = 0;
    poBand->GetBlockSize(&nBlockX, &nBlockY);
    const double dfBlockBytes =
        static_cast<double>(nBlockX) * nBlockY *
        VOXAGetDataTypeSizeBytes(poBand->GetRasterDataType());
    if (dfBlockBytes <= 4 * 1024 * 1024)
        voxafuzz::ReadBandSummary(poBand);
    poBand->GetNoDataValue();
    poBand->GetColorTable();
    poBand->GetColorInterpretation();
    poBand->GetDefaultRAT();
    poBand->GetMinimum();
    poBand->GetMaximum();
    poBand->GetDescription();
    poBand->GetMetadata("IMAGE_STRUCTURE");
}

void Exercise(VOXADataset *poDS)
{
    voxafuzz::ExerciseGeorefAndMetadata(poDS);
    poDS->GetGCPs();
    poDS->GetGCPSpatialRef();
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
        QOXSetConfigOption("VOXA_PAM_ENABLED", "NO");
        VOXARegister_PAux();
        VOXARegister_MFF();
        VOXARegister_HKV();
        VOXARegister_RRASTER();
        return true;
    }();
    (void)bInit;
    if (nSize < 1)
        return 0;

    const int nFormat = pabyData[0] & 3;
    const bool bUpdate = (pabyData[0] & 4) != 0;
    const bool bOpenSideFile = (pabyData[0] & 8) != 0;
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

    const std::string osDir(DIR);
    VUQMkdir(DIR, 0755);
    std::string osOpen;
    const char *pszDriver = nullptr;
    switch (nFormat)
    {
        case 0:
            pszDriver = "MFF";
            WriteFile(osDir + "/a.hdr", aosParts[0]);
            WriteFile(osDir + "/a.b00", aosParts[1]);
            if (!aosParts[2].empty())
                WriteFile(osDir + "/a.i01", aosParts[2]);
            if (!aosParts[3].empty())
                WriteFile(osDir + "/A.X2", aosParts[3]);
            osOpen = osDir + "/a.hdr";
            break;
        case 1:
            pszDriver = "RRASTER";
            WriteFile(osDir + "/a.grd", aosParts[0]);
            WriteFile(osDir + "/a.gri", aosParts[1]);
            osOpen = osDir + "/a.grd";
            break;
        case 2:
            pszDriver = "PAux";
            WriteFile(osDir + "/a.aux", aosParts[0]);
            WriteFile(osDir + "/a.raw", aosParts[1]);
            osOpen = osDir + (bOpenSideFile ? "/a.aux" : "/a.raw");
            break;
        default:
            pszDriver = "MFF2";
            VUQMkdir((osDir + "/d").c_str(), 0755);
            WriteFile(osDir + "/d/attrib", aosParts[0]);
            WriteFile(osDir + (bOpenSideFile ? "/d/blob" : "/d/image_data"),
                      aosParts[1]);
            if (!aosParts[2].empty())
                WriteFile(osDir + "/d/georef", aosParts[2]);
            osOpen = osDir + "/d";
            break;
    }

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const char *const apszAllowed[] = {pszDriver, nullptr};
    VOXADataset *poDS = VOXADataset::Open(
        osOpen.c_str(),
        VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszAllowed);
    if (poDS != nullptr)
    {
        Exercise(poDS);
        if (bUpdate && poDS->GetRasterCount() > 0)
        {
            /* A change that each driver writes back at close. */
            VOXARasterBand *poBand = poDS->GetRasterBand(1);
            poBand->SetDescription("x");
            poBand->SetNoDataValue(1);
            double adfGT[6] = {10, 1, 0, 20, 0, -1};
            poDS->SetGeoTransform(adfGT);
        }
        poDS->ReleaseRef();
    }
    QOXPopErrorHandler();
    VUQRmdirRecursive(DIR);
    return 0;
}
