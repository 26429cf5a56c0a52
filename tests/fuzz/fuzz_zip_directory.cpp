// cmake -S . -B build-fuzz-zip -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DVOXA_BUILD_TESTS=OFF -DVOXA_BUILD_DEMO=OFF && ninja -C build-fuzz-zip voxa_port && clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Iport tests/fuzz/fuzz_zip_directory.cpp build-fuzz-zip/port/CMakeFiles/voxa_port.dir/*.o -lz -ljson-c -lxml2 -lpthread -ldl -o build-fuzz-zip/fuzz_zip_directory && build-fuzz-zip/fuzz_zip_directory -max_total_time=300 -max_len=65536
//
// Feeds arbitrary bytes to the ZIP reader as an archive in "/vuqmem/": the
// central directory is walked and every member opened and read through the
// library (qox_unz*), the "/vuqzip/" file system lists, stats and reads
// it, and the writer's append mode loads it and writes it back.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minizip.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

void DrainWithLibrary(const char *pszPath)
{
    unzFile hZip = qox_unzOpen(pszPath);
    if (hZip == nullptr)
        return;
    char szComment[128];
    qox_unzGetGlobalComment(hZip, szComment, sizeof(szComment));
    int nMembers = 0;
    for (int nErr = qox_unzGoToFirstFile(hZip);
         nErr == UNZ_OK && nMembers < 1000; nErr = qox_unzGoToNextFile(hZip))
    {
        nMembers++;
        char szName[8193] = {};
        unz_file_info sInfo;
        if (qox_unzGetCurrentFileInfo(hZip, &sInfo, szName, 8192, nullptr, 0,
                                      nullptr, 0) != UNZ_OK)
            break;
        unz_file_pos sPos;
        qox_unzGetFilePos(hZip, &sPos);
        if (qox_unzOpenCurrentFile(hZip) != UNZ_OK)
            continue;
        qox_unzGetCurrentFileZStreamPos(hZip);
        qox_unzGetLocalExtrafield(hZip, nullptr, 0);
        char achExtra[64];
        qox_unzGetLocalExtrafield(hZip, achExtra, sizeof(achExtra));
        char achBuf[4096];
        // Bounded: a hostile size field must not make this run for long.
        for (int i = 0; i < 64; i++)
        {
            if (qox_unzReadCurrentFile(hZip, achBuf, sizeof(achBuf)) <= 0)
                break;
        }
        qox_unztell(hZip);
        qox_unzeof(hZip);
        qox_unzCloseCurrentFile(hZip);
        qox_unzGoToFilePos(hZip, &sPos);
    }
    qox_unzLocateFile(hZip, "a", 0);
    qox_unzClose(hZip);
}

void DrainWithFileSystem(const std::string &osArchive)
{
    const std::string osRoot = "/vuqzip/" + osArchive;
    char **papszList = VUQReadDirRecursive(osRoot.c_str());
    int nCount = 0;
    for (char **p = papszList; p && *p && nCount < 100; ++p, ++nCount)
    {
        const std::string osMember = osRoot + "/" + *p;
        VUQStatRecord sStat;
        VUQStatL(osMember.c_str(), &sStat);
        VUQLFILE *fp = VUQFOpenL(osMember.c_str(), "rb");
        if (fp == nullptr)
            continue;
        char achBuf[4096];
        for (int i = 0; i < 64; i++)
        {
            if (VUQFReadL(achBuf, 1, sizeof(achBuf), fp) == 0)
                break;
        }
        VUQFCloseL(fp);
    }
    QSLDestroy(papszList);
}

void AppendTo(const char *pszPath)
{
    const char *const apszOptions[] = {"APPEND=TRUE", nullptr};
    void *hZip = QOXCreateZip(pszPath, apszOptions);
    if (hZip == nullptr)
        return;
    if (QOXCreateFileInZip(hZip, "added.txt", nullptr) == QE_None)
        QOXWriteFileInZip(hZip, "added", 5);
    QOXCloseZip(hZip);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
    }
    const char *pszPath = "/vuqmem/fuzz.zip";
    const std::string osData(reinterpret_cast<const char *>(pabyData), nSize);

    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    VUQFWriteL(osData.data(), 1, osData.size(), fp);
    VUQFCloseL(fp);
    DrainWithLibrary(pszPath);
    DrainWithFileSystem(pszPath);
    AppendTo(pszPath);
    DrainWithLibrary(pszPath);
    VUQUnlink(pszPath);

    // Listings are cached by archive path, size and time: start afresh so
    // that every input is listed from its own bytes.
    VUQCleanupFileManager();
    QOXErrorReset();
    return 0;
}
