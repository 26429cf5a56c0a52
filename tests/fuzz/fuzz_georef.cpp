// libFuzzer target for the georeferencing side files read beside an image:
// world files, MapInfo .tab files, OziExplorer .map files and the Imagine
// .aux companion lookup. The first byte picks the kind, the rest is the
// file, written beside "/vuqmem/fuzz_georef/img.tif" and read the ways the
// drivers read it (by name, and found from the image name). Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_georef && build-fuzz/tests/fuzz/fuzz_georef
//   tests/fuzz/corpus/fuzz_georef -dict=tests/fuzz/fuzz_georef.dict
//   -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_priv.h"

#include "fuzz_util.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

constexpr const char *IMAGE = "/vuqmem/fuzz_georef/img.tif";

using voxafuzz::WriteFile;

void Release(char *pszWKT, int nGCPCount, VOXA_GCP *pasGCPs)
{
    QOXFree(pszWKT);
    if (pasGCPs)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPs);
        QOXFree(pasGCPs);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
        VUQMkdir("/vuqmem/fuzz_georef", 0755);
        WriteFile(IMAGE, reinterpret_cast<const uint8_t *>("II*"), 3);
    }
    if (nSize < 1)
        return 0;
    const int nMode = pabyData[0] % 4;
    pabyData++;
    nSize--;

    double adfGT[6] = {0, 1, 0, 0, 0, 1};
    char *pszWKT = nullptr;
    int nGCPCount = 0;
    VOXA_GCP *pasGCPs = nullptr;
    switch (nMode)
    {
        case 0:
        {
            const std::string osPath = "/vuqmem/fuzz_georef/img.tfw";
            WriteFile(osPath, pabyData, nSize);
            VOXALoadWorldFile(osPath.c_str(), adfGT);
            char *pszFound = nullptr;
            VOXAReadWorldFile2(IMAGE, nullptr, adfGT, nullptr, &pszFound);
            VUQFree(pszFound);
            const char *const apszSiblings[] = {"img.tif", "img.tfw", nullptr};
            VOXAReadWorldFile2(IMAGE, "wld", adfGT, apszSiblings, nullptr);
            VUQUnlink(osPath.c_str());
            break;
        }
        case 1:
        {
            const std::string osPath = "/vuqmem/fuzz_georef/img.tab";
            WriteFile(osPath, pabyData, nSize);
            VOXALoadTabFile(osPath.c_str(), adfGT, &pszWKT, &nGCPCount,
                            &pasGCPs);
            Release(pszWKT, nGCPCount, pasGCPs);
            pszWKT = nullptr;
            pasGCPs = nullptr;
            nGCPCount = 0;
            VOXAReadTabFile(IMAGE, adfGT, &pszWKT, &nGCPCount, &pasGCPs);
            Release(pszWKT, nGCPCount, pasGCPs);
            VUQUnlink(osPath.c_str());
            break;
        }
        case 2:
        {
            const std::string osPath = "/vuqmem/fuzz_georef/img.map";
            WriteFile(osPath, pabyData, nSize);
            VOXALoadOziMapFile(osPath.c_str(), adfGT, &pszWKT, &nGCPCount,
                               &pasGCPs);
            Release(pszWKT, nGCPCount, pasGCPs);
            pszWKT = nullptr;
            pasGCPs = nullptr;
            nGCPCount = 0;
            VOXAReadOziMapFile(IMAGE, adfGT, &pszWKT, &nGCPCount, &pasGCPs);
            Release(pszWKT, nGCPCount, pasGCPs);
            VUQUnlink(osPath.c_str());
            break;
        }
        case 3:
        {
            const std::string osPath = "/vuqmem/fuzz_georef/img.aux";
            WriteFile(osPath, pabyData, nSize);
            VOXADataset *poAux =
                VOXAFindAssociatedAuxFile(IMAGE, VA_ReadOnly, nullptr);
            if (poAux)
                VOXAClose(VOXADataset::ToHandle(poAux));
            VUQUnlink(osPath.c_str());
            break;
        }
    }
    QOXErrorReset();
    return 0;
}
