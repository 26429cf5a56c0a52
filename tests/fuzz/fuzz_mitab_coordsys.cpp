// libFuzzer target for MapInfo CoordSys clauses: the input is a clause
// (the leading byte picks extras) parsed into a projection record, turned
// into a spatial reference and written back as a clause; the Bounds part
// is parsed too. With bit 0 of the leading byte set, the spatial reference
// is also exported as WKT and re-imported as a clause.
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_mitab_coordsys && build-fuzz/tests/fuzz/fuzz_mitab_coordsys
//   /tmp/coordsys tests/fuzz/corpus/fuzz_mitab_coordsys
//   -dict=tests/fuzz/fuzz_mitab_coordsys.dict -max_total_time=600
#include "../../zek/zeksf_frmts/mitab/mitab_priv.h"

#include "fuzz_util.h"

#include "qox_error.h"
#include "zek_spatialref.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1 || nSize > 4096)
        return 0;
    const uint8_t nMode = pabyData[0];
    const std::string osText(reinterpret_cast<const char *>(pabyData + 1),
                             nSize - 1);

    QOXPushErrorHandler(QOXQuietErrorHandler);

    TABProjInfo sProj;
    MITABCoordSys2TABProjInfo(osText.c_str(), &sProj);
    double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
    MITABParseCoordSysBounds(osText.c_str(), dXMin, dYMin, dXMax, dYMax);

    ZEKSpatialReference *poSRS = MITABCoordSys2SpatialRef(osText.c_str());
    if (poSRS != nullptr)
    {
        char *pszClause = MITABSpatialRef2CoordSys(poSRS);
        if (pszClause != nullptr)
        {
            ZEKSpatialReference *poBack = MITABCoordSys2SpatialRef(pszClause);
            if (poBack != nullptr)
                poBack->Release();
            QOXFree(pszClause);
        }
        if (nMode & 1)
        {
            char *pszWKT = nullptr;
            poSRS->exportToWkt(&pszWKT);
            if (pszWKT != nullptr)
            {
                ZEKSpatialReference oFromWkt;
                if (oFromWkt.importFromWkt(pszWKT) == ZEKERR_NONE)
                {
                    char *psz = MITABSpatialRef2CoordSys(&oFromWkt);
                    QOXFree(psz);
                }
            }
            QOXFree(pszWKT);
        }
        poSRS->Release();
    }

    QOXPopErrorHandler();
    return 0;
}
