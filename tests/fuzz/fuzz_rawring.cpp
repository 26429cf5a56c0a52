// libFuzzer target for the raw drivers "ISCE" (XML side file), "ROI_PAC"
// (.rsc side file), "EIR" (IMAGINE_RAW_FILE header), "ACE2" (tile names),
// "SNODAS" ("key: value" header), "BT" (binary header, .prj side file),
// "LCP" (binary header and cells in one file, .prj side file), "CPG"
// (text headers of a scattering-matrix set or a SIR-C pair) and "SIGDEM"
// (binary header and cells in one file, .prj side file).
// The first byte picks the driver (value % 6; from 0xE0 to 0xEF, SIGDEM;
// from 0xF0 on, LCP or CPG by bit 0), whether the dataset is opened for update (bit 3; ISCE, ROI_PAC
// and BT then rewrite their headers at close) and the ROI_PAC product or
// ACE2 tile name (bits 4 to 7), or for CPG the file set and the member
// opened (bits 1 and 2). The rest is split at the line "@@\n" into the
// header and the pixel file, all written under "/vuqmem/".
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_rawring /tmp/rawring tests/fuzz/corpus/fuzz_rawring
//       -dict=tests/fuzz/fuzz_rawring.dict -max_total_time=600
#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include "fuzz_util.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

using voxafuzz::WriteFile;

constexpr const char *DIR = "/vuqmem/fuzz_rawring";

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
    if (dfBlockBytes <= 4 * 1024 * 1024 && poBand->GetYSize() <= 4096 &&
        poBand->GetXSize() <= 4096)
        voxafuzz::ReadBandSummary(poBand);
    poBand->GetNoDataValue();
    poBand->GetCategoryNames();
    poBand->GetUnitType();
    poBand->GetMinimum();
    poBand->GetMaximum();
    poBand->GetOffset();
    poBand->GetScale();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = []
    {
        QOXSetConfigOption("VOXA_CACHEMAX", "16");
        VOXARegister_ISCE();
        VOXARegister_ROIPAC();
        VOXARegister_EIR();
        VOXARegister_ACE2();
        VOXARegister_SNODAS();
        VOXARegister_BT();
        VOXARegister_LCP();
        VOXARegister_CPG();
        VOXARegister_SIGDEM();
        return true;
    }();
    (void)bInit;
    if (nSize < 1)
        return 0;

    const int nDriver = pabyData[0] >= 0xF0   ? 6 + (pabyData[0] & 0x01)
                        : pabyData[0] >= 0xE0 ? 8
                                              : pabyData[0] % 6;
    const bool bUpdate = (pabyData[0] & 0x08) != 0;
    const int nVariant = pabyData[0] >> 4;
    const std::string osInput(reinterpret_cast<const char *>(pabyData) + 1,
                              nSize - 1);
    std::string osHeader = osInput;
    std::string osPixels;
    const size_t nSep = osInput.find("@@\n");
    if (nSep != std::string::npos)
    {
        osHeader = osInput.substr(0, nSep);
        osPixels = osInput.substr(nSep + 3);
    }

    static const char *const apszRoiPac[] = {
        "int", "slc", "amp", "cor", "hgt", "unw", "msk", "trans", "dem", "flg"};
    static const char *const apszACE2[] = {
        "15N015E_5M.ACE2", "45S120W_CONF_5M.ACE2", "00N000E_SOURCE_5M.ACE2",
        "10S010W_QUALITY_5M.ACE2", "15N015E.ACE2", "30N030E_30S.ACE2"};

    VUQMkdir(DIR, 0755);
    const std::string osDir = DIR;
    std::string osOpen;
    const char *pszDriver = nullptr;
    switch (nDriver)
    {
        case 0:
            pszDriver = "ISCE";
            osOpen = osDir + "/a.bin";
            WriteFile(osOpen + ".xml", osHeader);
            WriteFile(osOpen, osPixels);
            break;
        case 1:
            pszDriver = "ROI_PAC";
            osOpen = osDir + "/a." + apszRoiPac[nVariant % 10];
            WriteFile(osOpen + ".rsc", osHeader);
            WriteFile(osOpen, osPixels);
            break;
        case 2:
            pszDriver = "EIR";
            osOpen = osDir + "/a.hdr";
            WriteFile(osOpen, osHeader);
            WriteFile(osDir + "/a", osPixels);
            WriteFile(osDir + "/pix.dat", osPixels);
            break;
        case 3:
            pszDriver = "ACE2";
            osOpen = osDir + "/" + apszACE2[nVariant % 6];
            WriteFile(osOpen, osHeader);
            break;
        case 4:
            pszDriver = "SNODAS";
            osOpen = osDir + "/a.hdr";
            WriteFile(osOpen, osHeader);
            WriteFile(osDir + "/a.dat", osPixels);
            break;
        case 5:
            pszDriver = "BT";
            osOpen = osDir + "/a.bt";
            WriteFile(osOpen, osHeader);
            WriteFile(osDir + "/a.prj", osPixels);
            break;
        case 6:
            pszDriver = "LCP";
            osOpen = osDir + "/a.lcp";
            WriteFile(osOpen, osHeader);
            WriteFile(osDir + "/a.prj", osPixels);
            break;
        case 8:
            pszDriver = "SIGDEM";
            osOpen = osDir + "/a.sigdem";
            WriteFile(osOpen, osHeader);
            WriteFile(osDir + "/a.prj", osPixels);
            break;
        default:
        {
            pszDriver = "CPG";
            const int nCPGVariant = (pabyData[0] >> 1) & 0x03;
            if (nCPGVariant < 2)
            {
                for (const char *pszPol : {"hh", "hv", "vv", "vh"})
                {
                    WriteFile(osDir + "/a_sso_" + pszPol + ".hdr", osHeader);
                    WriteFile(osDir + "/a_sso_" + pszPol + ".img", osPixels);
                }
                osOpen = osDir + (nCPGVariant == 0 ? "/a_sso_hh.hdr"
                                                   : "/a_sso_vh.img");
            }
            else
            {
                WriteFile(osDir + "/a_SIRC.hdr", osHeader);
                WriteFile(osDir + "/a_SIRC.img", osPixels);
                osOpen = osDir + (nCPGVariant == 2 ? "/a_SIRC.hdr"
                                                   : "/a_SIRC.img");
            }
            break;
        }
    }

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const char *const apszAllowed[] = {pszDriver, nullptr};
    VOXADataset *poDS = VOXADataset::Open(
        osOpen.c_str(),
        VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszAllowed);
    if (poDS != nullptr)
    {
        voxafuzz::ExerciseGeorefAndMetadata(poDS);
        poDS->GetMetadata("ISCE");
        poDS->GetMetadata("ROI_PAC");
        char **papszFiles = poDS->GetFileList();
        QSLDestroy(papszFiles);
        for (int i = 1; i <= poDS->GetRasterCount() && i <= 4; ++i)
            ReadBand(poDS->GetRasterBand(i));
        poDS->ReleaseRef();
    }
    QOXPopErrorHandler();
    VUQRmdirRecursive(DIR);
    return 0;
}
