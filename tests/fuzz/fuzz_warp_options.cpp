// libFuzzer target for the option parsers of the warp and build-virtual-
// raster utilities, with their front-end records: the first byte picks the
// parser ('w' warp, anything else build virtual raster), the text up to a
// line "--" holds one argument per line, and what follows is the file that
// "-input_file_list" may name as "/vuqmem/fuzz_warp_options.lst". Build and
// run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_warp_options && build-fuzz/tests/fuzz/
//   fuzz_warp_options tests/fuzz/corpus/fuzz_warp_options
//   -dict=tests/fuzz/fuzz_warp_options.dict -max_total_time=600
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_utils.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
        VOXAAllRegister();
    }
    if (nSize == 0)
        return 0;
    const bool bWarp = pabyData[0] == 'w';
    std::string osInput(reinterpret_cast<const char *>(pabyData + 1),
                        nSize - 1);
    std::string osList;
    const size_t nSep = osInput.find("\n--\n");
    if (nSep != std::string::npos)
    {
        osList = osInput.substr(nSep + 4);
        osInput.resize(nSep);
    }
    const char *pszList = "/vuqmem/fuzz_warp_options.lst";
    VUQLFILE *fp = VUQFOpenL(pszList, "wb");
    if (fp)
    {
        VUQFWriteL(osList.data(), 1, osList.size(), fp);
        VUQFCloseL(fp);
    }

    QOXStringList aosArgs;
    size_t nStart = 0;
    while (nStart <= osInput.size())
    {
        size_t nEnd = osInput.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = osInput.size();
        aosArgs.AddString(osInput.substr(nStart, nEnd - nStart).c_str());
        nStart = nEnd + 1;
    }

    if (bWarp)
    {
        VOXAWarpAppFrontEndOptions sFE{};
        VOXAWarpAppOptions *psOptions =
            VOXAWarpAppOptionsNew(aosArgs.List(), &sFE);
        VOXAWarpAppOptionsFree(psOptions);
        QSLDestroy(sFE.papszSrcFiles);
        VUQFree(sFE.pszDstFilename);
        QSLDestroy(sFE.papszOpenOptions);
        QSLDestroy(sFE.papszDestOpenOptions);
        QSLDestroy(sFE.papszCreateOptions);
        QSLDestroy(sFE.papszAllowInputDrivers);
        // Without a front-end record too.
        VOXAWarpAppOptionsFree(VOXAWarpAppOptionsNew(aosArgs.List(), nullptr));
    }
    else
    {
        VOXABuildVRTFrontEndOptions sFE{};
        VOXABuildVRTOptions *psOptions =
            VOXABuildVRTOptionsNew(aosArgs.List(), &sFE);
        VOXABuildVRTOptionsFree(psOptions);
        QSLDestroy(sFE.papszSrcFiles);
        VUQFree(sFE.pszDstFilename);
        VOXABuildVRTOptionsFree(
            VOXABuildVRTOptionsNew(aosArgs.List(), nullptr));
    }
    VUQUnlink(pszList);
    return 0;
}
