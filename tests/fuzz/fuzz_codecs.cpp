// libFuzzer target for the binary decoders outside the geometry and archive
// targets: the "delta" filter of the codec registry (every element type and
// byte order, into a buffer of its own, into the caller's and sized only),
// the KGF geometry record decoder and hex-encoded extended WKB. The first
// byte picks the decoder and its options, the rest is the data. Build and
// run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_codecs && build-fuzz/tests/fuzz/fuzz_codecs
//   tests/fuzz/corpus/fuzz_codecs -max_total_time=600
#include "qox_compressor.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "zek_api.h"
#include "zek_geometry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

void Delta(const std::vector<unsigned char> &abyData, int nSwitches)
{
    static const char *const apszTypes[] = {"i1",  "u1",  "i2",  "<u2", ">i2",
                                            "i4",  "<u4", ">u4", "i8",  "<u8",
                                            ">i8", "f4",  "<f4", ">f4", "f8",
                                            "<f8", ">f8", "x3",  ""};
    const char *pszType = apszTypes[nSwitches % 19];
    const std::string osDType = std::string("DTYPE=") + pszType;
    const char *const apszOptions[] = {osDType.c_str(), nullptr};
    for (const bool bDecompress : {true, false})
    {
        const QOXCompressorRecord *psCodec =
            bDecompress ? QOXGetDecompressor("delta") : QOXGetCompressor("delta");
        if (psCodec == nullptr)
            __builtin_trap();
        // Allocated by the codec.
        void *pOut = nullptr;
        size_t nOutSize = 0;
        if (psCodec->function(abyData.data(), abyData.size(), &pOut, &nOutSize,
                              apszOptions, psCodec->userData))
        {
            if (nOutSize != abyData.size())
                __builtin_trap();
        }
        VUQFree(pOut);
        // Into a caller buffer, sometimes one byte short.
        std::vector<unsigned char> abyOut(abyData.size() + 1);
        pOut = abyOut.data();
        nOutSize = (nSwitches & 32) && !abyData.empty() ? abyData.size() - 1
                                                         : abyOut.size();
        if (nOutSize == 0)
            nOutSize = 1;
        psCodec->function(abyData.data(), abyData.size(), &pOut, &nOutSize,
                          apszOptions, psCodec->userData);
        // Size only.
        nOutSize = 0;
        psCodec->function(abyData.data(), abyData.size(), nullptr, &nOutSize,
                          apszOptions, psCodec->userData);
    }
}

void Kgf(const std::vector<unsigned char> &abyData)
{
    ZEKGeometryH hGeom = nullptr;
    int nBytesConsumed = 0;
    if (ZEK_G_CreateFromKgf(abyData.data(), nullptr, &hGeom,
                            static_cast<int>(abyData.size()),
                            &nBytesConsumed) == ZEKERR_NONE)
    {
        if (nBytesConsumed < 0 ||
            static_cast<size_t>(nBytesConsumed) > abyData.size())
            __builtin_trap();
    }
    if (hGeom)
        ZEK_G_DestroyGeometry(hGeom);
}

void HexEWKB(const std::vector<unsigned char> &abyData, int nSwitches)
{
    const std::string osHex(abyData.begin(), abyData.end());
    int nSRID = 0;
    std::unique_ptr<ZEKGeometry> poGeom(
        ZEKGeometryFromHexEWKB(osHex.c_str(), &nSRID, nSwitches & 1));
    if (poGeom)
    {
        char *pszBack = ZEKGeometryToHexEWKB(poGeom.get(), nSRID, 3, 0);
        VUQFree(pszBack);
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
    }
    if (nSize < 1)
        return 0;
    const int nMode = pabyData[0] % 3;
    const int nSwitches = pabyData[0] / 3;
    // An exact-size copy so that a read past the end is caught.
    const std::vector<unsigned char> abyData(pabyData + 1, pabyData + nSize);
    switch (nMode)
    {
        case 0:
            Delta(abyData, nSwitches);
            break;
        case 1:
            Kgf(abyData);
            break;
        case 2:
            HexEWKB(abyData, nSwitches);
            break;
    }
    QOXErrorReset();
    return 0;
}
