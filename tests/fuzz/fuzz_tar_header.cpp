// cmake -S . -B build-fuzz-zip -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DVOXA_BUILD_TESTS=OFF -DVOXA_BUILD_DEMO=OFF && ninja -C build-fuzz-zip voxa_port && clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Iport tests/fuzz/fuzz_tar_header.cpp build-fuzz-zip/port/CMakeFiles/voxa_port.dir/*.o -lz -ljson-c -lxml2 -lpthread -ldl -o build-fuzz-zip/fuzz_tar_header && build-fuzz-zip/fuzz_tar_header -max_total_time=300 -max_len=16384
//
// Feeds arbitrary bytes to the TAR reader as an archive in "/vuqmem/",
// the way callers reach it: the "/vuqtar/" file system lists every
// directory, stats and reads every member, and opens the archive itself.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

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
    }
    const char *pszPath = "/vuqmem/fuzz.tar";
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    VUQFWriteL(pabyData, 1, nSize, fp);
    VUQFCloseL(fp);

    const std::string osRoot = std::string("/vuqtar/") + pszPath;
    VUQStatRecord sStat;
    VUQStatL(osRoot.c_str(), &sStat);
    char **papszList = VUQReadDirRecursive(osRoot.c_str());
    int nCount = 0;
    for (char **p = papszList; p && *p && nCount < 200; ++p, ++nCount)
    {
        const std::string osMember = osRoot + "/" + *p;
        VUQStatL(osMember.c_str(), &sStat);
        VUQLFILE *fpMember = VUQFOpenL(osMember.c_str(), "rb");
        if (fpMember == nullptr)
            continue;
        char achBuf[4096];
        for (int i = 0; i < 16; i++)
        {
            if (VUQFReadL(achBuf, 1, sizeof(achBuf), fpMember) == 0)
                break;
        }
        VUQFSeekL(fpMember, 0, SEEK_END);
        VUQFTellL(fpMember);
        VUQFCloseL(fpMember);
    }
    QSLDestroy(papszList);
    VUQLFILE *fpSingle = VUQFOpenL(osRoot.c_str(), "rb");
    if (fpSingle != nullptr)
        VUQFCloseL(fpSingle);
    VUQUnlink(pszPath);

    // Listings are cached by archive path, size and time: start afresh so
    // that every input is listed from its own bytes.
    VUQCleanupFileManager();
    QOXErrorReset();
    return 0;
}
