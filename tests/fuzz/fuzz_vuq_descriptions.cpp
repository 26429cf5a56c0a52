// libFuzzer target for the file names that describe a file: the XML of a
// "/vuqsparse/" file (subfile and constant regions over a source in memory)
// and the "OFFSET_SIZE,FILENAME" of a "/vuqsubfile/" path. The first byte
// picks the kind, the rest is the description; what opens is stat'ed, read
// in pieces, sought around and read to its end. Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_vuq_descriptions
// build-fuzz/tests/fuzz/fuzz_vuq_descriptions
//   tests/fuzz/corpus/fuzz_vuq_descriptions
//   -dict=tests/fuzz/fuzz_vuq_descriptions.dict -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

constexpr const char *DIR = "/vuqmem/fuzz_vuq";

void Drain(const std::string &osPath)
{
    VUQStatBufL sStat;
    VUQStatL(osPath.c_str(), &sStat);
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return;
    char achBuf[512];
    for (int i = 0; i < 64; ++i)
    {
        if (VUQFReadL(achBuf, 1, sizeof(achBuf), fp) == 0)
            break;
    }
    VUQFEofL(fp);
    VUQFSeekL(fp, 0, SEEK_END);
    const vuq_l_offset nEnd = VUQFTellL(fp);
    VUQFSeekL(fp, nEnd > 10 ? nEnd - 10 : 0, SEEK_SET);
    VUQFReadL(achBuf, 1, sizeof(achBuf), fp);
    VUQFSeekL(fp, 3, SEEK_SET);
    VUQFReadL(achBuf, 7, 3, fp);
    VUQFSeekL(fp, static_cast<vuq_l_offset>(1) << 40, SEEK_SET);
    VUQFReadL(achBuf, 1, 1, fp);
    VUQFCloseL(fp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
        VUQMkdir(DIR, 0755);
        // A source of 1000 known bytes for the regions to point into.
        VUQLFILE *fp = VUQFOpenL("/vuqmem/fuzz_vuq/src.bin", "wb");
        for (int i = 0; fp && i < 1000; ++i)
        {
            const unsigned char ch = static_cast<unsigned char>(i);
            VUQFWriteL(&ch, 1, 1, fp);
        }
        if (fp)
            VUQFCloseL(fp);
    }
    if (nSize < 1)
        return 0;
    const int nMode = pabyData[0] % 2;
    const std::string osText(reinterpret_cast<const char *>(pabyData + 1),
                             nSize - 1);
    if (nMode == 0)
    {
        // Regions may name any file: none that could wait for input.
        for (const char *pszWord : {"stdin", "/dev/", "/proc/", "/vuqcurl"})
        {
            if (osText.find(pszWord) != std::string::npos)
                return 0;
        }
        const std::string osDesc = std::string(DIR) + "/desc.xml";
        VUQLFILE *fp = VUQFOpenL(osDesc.c_str(), "wb");
        if (fp)
        {
            VUQFWriteL(osText.data(), 1, osText.size(), fp);
            VUQFCloseL(fp);
        }
        Drain("/vuqsparse/" + osDesc);
        VUQUnlink(osDesc.c_str());
    }
    else
    {
        // Only names inside the fuzzer's directory: the description must
        // not reach the real file system.
        const size_t nComma = osText.find(',');
        const std::string osRange =
            nComma == std::string::npos ? osText : osText.substr(0, nComma);
        Drain("/vuqsubfile/" + osRange + ",/vuqmem/fuzz_vuq/src.bin");
        const std::string osNested = "/vuqsubfile/" + osRange +
                                     ",/vuqsubfile/" + osRange +
                                     ",/vuqmem/fuzz_vuq/src.bin";
        Drain(osNested);
    }
    QOXErrorReset();
    return 0;
}
