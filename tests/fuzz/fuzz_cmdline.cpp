// libFuzzer target for the general command-line processor of the utilities
// and the option files it reads: the first line of the input is a command
// line (split the way a shell-less caller splits it), the rest is the file
// "--optfile" names. Options that wait for the terminal, change the locale
// or the configuration, or read whole directories are turned into plain
// arguments, so that every input runs alike. Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_cmdline && build-fuzz/tests/fuzz/fuzz_cmdline
//   tests/fuzz/corpus/fuzz_cmdline -dict=tests/fuzz/fuzz_cmdline.dict
//   -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

/* "--pause" and its like lose their leading dashes, in any case. */
void Disarm(std::string &osText)
{
    std::string osLower(osText);
    for (char &ch : osLower)
        ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    for (const char *pszOption :
         {"--pause", "--locale", "--mempreload", "--config", "--debug"})
    {
        for (size_t nPos = osLower.find(pszOption); nPos != std::string::npos;
             nPos = osLower.find(pszOption, nPos + 1))
        {
            osText[nPos] = '_';
            osText[nPos + 1] = '_';
        }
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
        // "--format" and "--formats" then have drivers to describe.
        VOXAAllRegister();
    }
    std::string osInput(reinterpret_cast<const char *>(pabyData), nSize);
    Disarm(osInput);
    const size_t nNewLine = osInput.find('\n');
    const std::string osCommand =
        "prog " + (nNewLine == std::string::npos ? osInput
                                                 : osInput.substr(0, nNewLine));
    const std::string osFile =
        nNewLine == std::string::npos ? std::string()
                                      : osInput.substr(nNewLine + 1);

    const char *pszOptFile = "/vuqmem/fuzz_cmdline.opt";
    VUQLFILE *fp = VUQFOpenL(pszOptFile, "wb");
    if (fp)
    {
        VUQFWriteL(osFile.data(), 1, osFile.size(), fp);
        VUQFCloseL(fp);
    }

    for (const int nOptions : {0, VOXA_OF_RASTER | VOXA_OF_VECTOR})
    {
        char **papszArgv = QSLParseCommandLine(osCommand.c_str());
        char **papszBefore = papszArgv;
        const int nRet = VOXAGeneralCmdLineProcessor(QSLCount(papszArgv),
                                                     &papszArgv, nOptions);
        if (nRet > 0 && papszArgv != papszBefore)
            QSLDestroy(papszArgv);
        QSLDestroy(papszBefore);

        // The file named on a command line of its own.
        char **papszOpt = QSLAddString(nullptr, "prog");
        papszOpt = QSLAddString(papszOpt, "--optfile");
        papszOpt = QSLAddString(papszOpt, pszOptFile);
        papszBefore = papszOpt;
        if (VOXAGeneralCmdLineProcessor(3, &papszOpt, nOptions) > 0 &&
            papszOpt != papszBefore)
            QSLDestroy(papszOpt);
        QSLDestroy(papszBefore);
    }
    VUQUnlink(pszOptFile);
    QOXErrorReset();
    return 0;
}
