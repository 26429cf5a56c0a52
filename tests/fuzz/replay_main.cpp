// Runs a fuzz target's entry point over files, so that the normal test
// build replays the seed corpus and every crash input of each target
// without libFuzzer. Arguments are files or directories (every regular
// file inside, in name order); a directory that does not exist is skipped,
// since a target has crash inputs only once one was found. Each input is
// copied into a buffer of its exact size, so that a sanitizer build catches
// a read past its end. Fails when no input at all was found: a corpus that
// went missing must not pass unnoticed.
#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize);

namespace
{

bool RunFile(const std::string &osPath)
{
    unsigned char *pabyContent = nullptr;
    vuq_l_offset nSize = 0;
    if (!VUQIngestFile(nullptr, osPath.c_str(), &pabyContent, &nSize, -1))
    {
        fprintf(stderr, "cannot read %s\n", osPath.c_str());
        return false;
    }
    std::unique_ptr<uint8_t[]> pabyExact(new uint8_t[nSize ? nSize : 1]);
    memcpy(pabyExact.get(), pabyContent, static_cast<size_t>(nSize));
    VUQFree(pabyContent);
    printf("%s\n", osPath.c_str());
    fflush(stdout);
    LLVMFuzzerTestOneInput(pabyExact.get(), static_cast<size_t>(nSize));
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    int nRun = 0;
    bool bOK = true;
    for (int i = 1; i < argc; ++i)
    {
        VUQStatBufL sStat;
        if (VUQStatL(argv[i], &sStat) != 0)
            continue;
        if (!VUQ_ISDIR(sStat.st_mode))
        {
            bOK &= RunFile(argv[i]);
            nRun++;
            continue;
        }
        std::vector<std::string> aosNames;
        char **papszList = VUQReadDir(argv[i]);
        for (char **papsz = papszList; papsz && *papsz; ++papsz)
            aosNames.emplace_back(*papsz);
        QSLDestroy(papszList);
        std::sort(aosNames.begin(), aosNames.end());
        for (const std::string &osName : aosNames)
        {
            const std::string osPath = std::string(argv[i]) + "/" + osName;
            if (VUQStatL(osPath.c_str(), &sStat) != 0 ||
                !VUQ_ISREG(sStat.st_mode))
                continue;
            bOK &= RunFile(osPath);
            nRun++;
        }
    }
    printf("%d input(s) replayed\n", nRun);
    if (nRun == 0)
    {
        fprintf(stderr, "no input found\n");
        return 1;
    }
    return bOK ? 0 : 1;
}
