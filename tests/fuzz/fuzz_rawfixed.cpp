// libFuzzer target for the raw drivers whose header sits in the pixel file
// or in a text header of its own: "PNM", "KRO", "DIPEx", "GSC", "LAN" (with
// its ".trl" colours and ".sta" statistics), "NDF" and "FAST" (header and
// band files), "DOQ1" and "DOQ2". The first byte picks the driver (low three
// bits) and update
// access (bit 3; the header write-backs then run). The rest is split at
// the line "@@\n" into the main file and up to two companion files, all
// written under "/vuqmem/" and opened through the open road.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_rawfixed /tmp/rawfixed
//       tests/fuzz/corpus/fuzz_rawfixed -dict=tests/fuzz/fuzz_rawfixed.dict
//       -max_total_time=600
#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "fuzz_util.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using voxafuzz::WriteFile;

constexpr const char *DIR = "/vuqmem/fuzz_rawfixed";

/* A summary read costs one block per output line: bands whose blocks are
 * beyond a few megabytes (a header may claim any width) are left out. */
/* Blocks are read whole: a header may claim lines of gigabytes. */
bool SmallBlocks(VOXARasterBand *poBand)
{
    int nBlockX = 0;
    int nBlockY = 0;
    poBand->GetBlockSize(&nBlockX, &nBlockY);
    const double dfBlockBytes =
        static_cast<double>(nBlockX) * nBlockY *
        VOXAGetDataTypeSizeBytes(poBand->GetRasterDataType());
    return dfBlockBytes <= 4 * 1024 * 1024;
}

void ReadBand(VOXARasterBand *poBand)
{
    if (poBand == nullptr)
        return;
    if (SmallBlocks(poBand))
        voxafuzz::ReadBandSummary(poBand);
    poBand->GetNoDataValue();
    poBand->GetColorTable();
    poBand->GetColorInterpretation();
    poBand->GetDescription();
    poBand->GetMetadata();
    double dfMin, dfMax, dfMean, dfStd;
    poBand->GetStatistics(FALSE, FALSE, &dfMin, &dfMax, &dfMean, &dfStd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = []
    {
        QOXSetConfigOption("VOXA_CACHEMAX", "16");
        QOXSetConfigOption("VOXA_PAM_ENABLED", "NO");
        VOXARegister_PNM();
        VOXARegister_KRO();
        VOXARegister_DIPEx();
        VOXARegister_GSC();
        VOXARegister_LAN();
        VOXARegister_NDF();
        VOXARegister_FAST();
        VOXARegister_DOQ1();
        VOXARegister_DOQ2();
        return true;
    }();
    (void)bInit;
    if (nSize < 1)
        return 0;

    const int nFormat = pabyData[0] & 7;
    const bool bUpdate = (pabyData[0] & 8) != 0;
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

    const std::string osDir(DIR);
    VUQMkdir(DIR, 0755);
    static const char *const apszDrivers[] = {"PNM", "KRO", "DIPEx",
                                              "GSC", "LAN", "NDF",
                                              "FAST", "DOQ1"};
    const char *pszDriver = apszDrivers[nFormat];
    std::string osOpen;
    switch (nFormat)
    {
        case 0:
            osOpen = osDir + "/a.pgm";
            WriteFile(osOpen, aosParts[0]);
            if (!aosParts[1].empty())
                WriteFile(osDir + "/a.wld", aosParts[1]);
            break;
        case 4:
            osOpen = osDir + "/a.lan";
            WriteFile(osOpen, aosParts[0]);
            if (!aosParts[1].empty())
                WriteFile(osDir + "/a.trl", aosParts[1]);
            if (!aosParts[2].empty())
                WriteFile(osDir + "/a.sta", aosParts[2]);
            break;
        case 5:
            osOpen = osDir + "/a.H1";
            WriteFile(osOpen, aosParts[0]);
            WriteFile(osDir + "/a.I1", aosParts[1]);
            if (!aosParts[2].empty())
                WriteFile(osDir + "/b.dat", aosParts[2]);
            break;
        case 6:
            /* A Landsat band named by a FILENAME field, an IRS band by
             * its naming pattern. */
            osOpen = osDir + "/a.fst";
            WriteFile(osOpen, aosParts[0]);
            WriteFile(osDir + "/b1.dat", aosParts[1]);
            if (!aosParts[2].empty())
                WriteFile(osDir + "/BAND2.DAT", aosParts[2]);
            break;
        default:
            osOpen = osDir + "/a.dat";
            WriteFile(osOpen, aosParts[0]);
            break;
    }

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const char *const apszAllowed[] = {
        pszDriver, nFormat == 7 ? "DOQ2" : nullptr, nullptr};
    VOXADataset *poDS = VOXADataset::Open(
        osOpen.c_str(),
        VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszAllowed);
    if (poDS != nullptr)
    {
        voxafuzz::ExerciseGeorefAndMetadata(poDS);
        char **papszFiles = poDS->GetFileList();
        QSLDestroy(papszFiles);
        for (int i = 1; i <= poDS->GetRasterCount() && i <= 8; ++i)
            ReadBand(poDS->GetRasterBand(i));
        if (bUpdate && poDS->GetRasterCount() > 0 &&
            SmallBlocks(poDS->GetRasterBand(1)))
        {
            double adfGT[6] = {10, 1, 0, 20, 0, -1};
            poDS->SetGeoTransform(adfGT);
            poDS->SetSpatialRef(nullptr);
            /* One pixel written back through the raw band. */
            VOXARasterBand *poBand = poDS->GetRasterBand(1);
            double dfValue = 7;
            poBand->RasterIO(VF_Write, 0, 0, 1, 1, &dfValue, 1, 1,
                             VDT_Float64, 0, 0, nullptr);
        }
        poDS->ReleaseRef();
    }
    QOXPopErrorHandler();
    VUQRmdirRecursive(DIR);
    return 0;
}
