// libFuzzer target for the in-memory GeoTIFF buffers: the input is taken
// as the bytes of such a buffer and read with every output asked for; what
// comes out is written back into a new buffer and read again.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_gtiff_membuf tests/fuzz/corpus/fuzz_gtiff_membuf -max_total_time=600
#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "gtiff/gtiffmembuf.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = []
    {
        QOXSetConfigOption("VOXA_CACHEMAX", "16");
        VOXARegister_GTiff();
        return true;
    }();
    (void)bInit;
    if (nSize > 10 * 1024 * 1024)
        return 0;

    QOXPushErrorHandler(QOXQuietErrorHandler);
    std::vector<unsigned char> abyCopy(pabyData, pabyData + nSize);
    ZEKSpatialReference *poSRS = nullptr;
    double adfGT[6];
    int nGCPs = 0;
    VOXA_GCP *pasGCPs = nullptr;
    int bPixelIsPoint = FALSE;
    char **papszRPC = nullptr;
    GTIFSpatialRefFromMemBuf(static_cast<int>(nSize), abyCopy.data(), &poSRS,
                             adfGT, &nGCPs, &pasGCPs, &bPixelIsPoint,
                             &papszRPC);
    std::unique_ptr<ZEKSpatialReference> poHolder(poSRS);

    unsigned char *pabyOut = nullptr;
    int nOutSize = 0;
    if (GTIFMemBufFromSpatialRef(poSRS, adfGT, nGCPs, pasGCPs, &nOutSize,
                                 &pabyOut, bPixelIsPoint != FALSE,
                                 papszRPC) == QE_None)
    {
        char *pszWKT = nullptr;
        int nGCPs2 = 0;
        VOXA_GCP *pasGCPs2 = nullptr;
        double adfGT2[6];
        GTIFWktFromMemBuf(nOutSize, pabyOut, &pszWKT, adfGT2, &nGCPs2,
                          &pasGCPs2);
        VUQFree(pszWKT);
        if (pasGCPs2 != nullptr)
        {
            VOXADeinitGCPs(nGCPs2, pasGCPs2);
            QOXFree(pasGCPs2);
        }
    }
    VUQFree(pabyOut);
    if (pasGCPs != nullptr)
    {
        VOXADeinitGCPs(nGCPs, pasGCPs);
        QOXFree(pasGCPs);
    }
    QSLDestroy(papszRPC);
    QOXPopErrorHandler();
    return 0;
}
