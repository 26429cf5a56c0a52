// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DVOXA_BUILD_TESTS=OFF -DVOXA_BUILD_DEMO=OFF && ninja -C build-fuzz voxa_port && clang++ -g -O1 -fsanitize=fuzzer,address,undefined -Iport tests/fuzz/fuzz_gzip_header.cpp build-fuzz/port/CMakeFiles/voxa_port.dir/*.o -lz -ljson-c -lxml2 -lpthread -ldl -o build-fuzz/fuzz_gzip_header && build-fuzz/fuzz_gzip_header -max_total_time=300
//
// Feeds arbitrary bytes to the gzip reader the way drivers reach it: as a
// "/vuqgzip/" path over an in-memory file (read, seek around, stat), as
// ZIP member data (raw deflate at an offset, with a CRC to check), and to
// the memory-to-memory inflater.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"
#include "qox_vuql_gzip_p.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

void ReadAround(VUQLFILE *fp)
{
    unsigned char abyBuf[8192];
    while (VUQFReadL(abyBuf, 1, sizeof(abyBuf), fp) == sizeof(abyBuf))
    {
    }
    VUQFSeekL(fp, 0, SEEK_END);
    const vuq_l_offset nEnd = VUQFTellL(fp);
    for (const vuq_l_offset nPos : {nEnd / 2, static_cast<vuq_l_offset>(0),
                                    nEnd / 3, nEnd + 10})
    {
        if (VUQFSeekL(fp, nPos, SEEK_SET) == 0)
            VUQFReadL(abyBuf, 1, 1000, fp);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static int nIteration = 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);

    // A new name each time: the handler remembers the file read last.
    const std::string osMem =
        "/vuqmem/fuzz_gzip_" + std::to_string(nIteration++) + ".gz";
    VUQLFILE *fpMem = VUQFileFromMemBuffer(
        osMem.c_str(), const_cast<unsigned char *>(pabyData), nSize, FALSE);
    if (fpMem != nullptr)
        VUQFCloseL(fpMem);

    const std::string osGZ = "/vuqgzip/" + osMem;
    VUQLFILE *fp = VUQFOpenL(osGZ.c_str(), "rb");
    if (fp != nullptr)
    {
        ReadAround(fp);
        VUQFCloseL(fp);
    }
    VUQStatRecord sStat;
    VUQStatL(osGZ.c_str(), &sStat);

    // The first bytes choose how the rest is taken as a ZIP member.
    if (nSize > 6)
    {
        const uint32_t nCRC = pabyData[0] | (pabyData[1] << 8) |
                              (pabyData[2] << 16) |
                              (static_cast<uint32_t>(pabyData[3]) << 24);
        const int bStored = pabyData[4] & 1;
        auto poGZ = new VUQGZipHandle(VUQFOpenL(osMem.c_str(), "rb"), nullptr,
                                      6, nSize - 6, pabyData[5] * 97, nCRC,
                                      bStored);
        if (poGZ->IsReady())
        {
            VUQVirtualHandle *poHandle = VUQCreateBufferedReaderHandle(poGZ);
            ReadAround(poHandle);
            delete poHandle;
        }
        else
        {
            delete poGZ;
        }
    }

    size_t nOut = 0;
    void *pOut = QOXZLibInflate(pabyData, nSize, nullptr, 0, &nOut);
    VUQFree(pOut);
    unsigned char abyOut[256];
    QOXZLibInflate(pabyData, nSize, abyOut, sizeof(abyOut), &nOut);

    VUQUnlink(osMem.c_str());
    VUQUnlink((osMem + ".properties").c_str());
    QOXPopErrorHandler();
    return 0;
}
