// libFuzzer target for the RPF table-of-contents reader and the "RPFTOC"
// driver. Input: one option byte (bit 0: colour bands instead of the
// palette), a 32-bit big-endian length N, N bytes of A.TOC (bare or wrapped
// in NITF) and, for the rest, one frame file. Both go under
// "/vuqmem/fuzz_rpftoc/", the frame as "00000000.ON1" and as
// "RPF/00000000.ON1"; the table of contents is opened, and each of its
// subdatasets opened and read.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_rpftoc /tmp/rpftoc tests/fuzz/corpus/fuzz_rpftoc
//       -dict=tests/fuzz/fuzz_rpftoc.dict -max_total_time=600
#include "fuzz_util.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

const char *const apszDrivers[] = {"RPFTOC", nullptr};

void Exercise(VOXADataset *poDS)
{
    voxafuzz::ExerciseGeorefAndMetadata(poDS);
    QSLDestroy(poDS->GetFileList());
    for (int b = 1; b <= poDS->GetRasterCount() && b <= 4; b++)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(b);
        poBand->GetColorTable();
        poBand->GetNoDataValue();
        /* One frame block, then a summary of the whole mosaic. */
        const int nX = poBand->GetXSize() < 32 ? poBand->GetXSize() : 32;
        const int nY = poBand->GetYSize() < 32 ? poBand->GetYSize() : 32;
        std::vector<unsigned char> ab(static_cast<size_t>(nX) * nY);
        poBand->RasterIO(VF_Read, 0, 0, nX, nY, ab.data(), nX, nY, VDT_Byte,
                         0, 0, nullptr);
        voxafuzz::ReadBandSummary(poBand);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 5)
        return 0;
    VOXARegister_VRT();
    VOXARegister_NITF();
    VOXARegister_RPFTOC();

    const bool bRGBA = (pabyData[0] & 1) != 0;
    const size_t nTOC = (static_cast<size_t>(pabyData[1]) << 24) |
                        (static_cast<size_t>(pabyData[2]) << 16) |
                        (static_cast<size_t>(pabyData[3]) << 8) | pabyData[4];
    const size_t nRest = nSize - 5;
    const size_t nTOCBytes = nTOC < nRest ? nTOC : nRest;
    const std::string osDir = "/vuqmem/fuzz_rpftoc";
    const std::string osTOC = osDir + "/A.TOC";
    voxafuzz::WriteFile(osTOC, pabyData + 5, nTOCBytes);
    voxafuzz::WriteFile(osDir + "/00000000.ON1", pabyData + 5 + nTOCBytes,
                        nRest - nTOCBytes);
    voxafuzz::WriteFile(osDir + "/RPF/00000000.ON1", pabyData + 5 + nTOCBytes,
                        nRest - nTOCBytes);

    QOXPushErrorHandler(QOXQuietErrorHandler);
    {
        QOXConfigOptionSetter oRGBA("RPFTOC_FORCE_RGBA", bRGBA ? "YES" : "NO",
                                    false);
        QOXConfigOptionSetter oMax("RPFTOC_MAX_FRAME_COUNT", "10000", false);
        VOXADataset *poDS = VOXADataset::FromHandle(VOXAOpenEx(
            osTOC.c_str(), VOXA_OF_RASTER | VOXA_OF_READONLY, apszDrivers,
            nullptr, nullptr));
        if (poDS != nullptr)
        {
            Exercise(poDS);
            QOXStringList aosNames;
            char **papszSub = poDS->GetMetadata("SUBDATASETS");
            for (int i = 1; i <= 4; i++)
            {
                const char *pszName = QSLFetchNameValue(
                    papszSub, QOXSPrintf("SUBDATASET_%d_NAME", i));
                if (pszName == nullptr)
                    break;
                aosNames.AddString(pszName);
            }
            VOXAClose(VOXADataset::ToHandle(poDS));
            for (int i = 0; i < aosNames.size(); i++)
            {
                VOXADataset *poSub = VOXADataset::FromHandle(
                    VOXAOpenEx(aosNames[i], VOXA_OF_RASTER | VOXA_OF_READONLY,
                               apszDrivers, nullptr, nullptr));
                if (poSub != nullptr)
                {
                    Exercise(poSub);
                    VOXAClose(VOXADataset::ToHandle(poSub));
                }
            }
        }
    }
    QOXPopErrorHandler();
    VUQUnlink(osTOC.c_str());
    VUQUnlink((osDir + "/00000000.ON1").c_str());
    VUQUnlink((osDir + "/RPF/00000000.ON1").c_str());
    return 0;
}
