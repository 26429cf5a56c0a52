// libFuzzer target for WKT reading: the factory over the whole geometry
// family, the token and coordinate-list readers, points, line strings and
// rings. Build and run (from the repository root):
// CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVOXA_BUILD_TESTS=OFF -DVOXA_BUILD_DEMO=OFF -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" && ninja -C build-fuzz voxa_static && clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Iport -Izek tests/fuzz/fuzz_wkt.cpp build-fuzz/libvoxa_static.a $(pkg-config --libs proj geos json-c libxml-2.0) -lgeos_c -lz -lpthread -ldl -o build-fuzz/fuzz_wkt && build-fuzz/fuzz_wkt -max_total_time=300
#include "qox_conv.h"
#include "qox_error.h"
#include "zek_p.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* Reads the text with one class; on success the result must survive its
 * own WKB and WKT forms. */
void ReadWith(ZEKGeometry &oGeom, const char *pszText)
{
    const char *psz = pszText;
    if (oGeom.importFromWkt(&psz) != ZEKERR_NONE)
    {
        if (psz != pszText)
            __builtin_trap();
        return;
    }
    if (psz < pszText || psz > pszText + strlen(pszText))
        __builtin_trap();

    for (const auto eVariant : {wkbVariantOldOgc, wkbVariantIso})
    {
        ZEKWktOptions opts;
        opts.variant = eVariant;
        (void)oGeom.exportToWkt(opts);
    }
    const size_t nSize = oGeom.WkbSize();
    if (nSize != 0)
    {
        std::vector<unsigned char> abyWkb(nSize);
        if (oGeom.exportToWkb(wkbNDR, abyWkb.data(), wkbVariantIso) !=
            ZEKERR_NONE)
            __builtin_trap();
    }
    ZEKEnvelope3D sEnv;
    oGeom.getEnvelope(&sEnv);
}

/* A geometry the factory read: its WKB forms read back to the same size,
 * its WKT forms can be written, and its measures and conversions run. */
void CheckFactoryGeometry(const ZEKGeometry &oGeom)
{
    const size_t nSize = oGeom.WkbSize();
    std::vector<unsigned char> abyWkb(nSize);
    for (const auto eVariant :
         {wkbVariantOldOgc, wkbVariantIso, wkbVariantHalvex1})
    {
        if (oGeom.exportToWkb(wkbNDR, abyWkb.data(), eVariant) != ZEKERR_NONE)
            __builtin_trap();
        ZEKGeometry *poBack = nullptr;
        size_t nConsumed = 0;
        if (ZEKGeometryFactory::createFromWkb(abyWkb.data(), nullptr, &poBack,
                                              nSize, eVariant,
                                              nConsumed) != ZEKERR_NONE ||
            nConsumed != nSize)
            __builtin_trap();
        delete poBack;
    }
    for (const auto eVariant : {wkbVariantOldOgc, wkbVariantIso})
    {
        ZEKWktOptions opts;
        opts.variant = eVariant;
        ZEKErrorCode eErr = ZEKERR_NONE;
        (void)oGeom.exportToWkt(opts, &eErr);
        if (eErr != ZEKERR_NONE)
            __builtin_trap();
    }

    ZEKEnvelope3D sEnv;
    oGeom.getEnvelope(&sEnv);
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(oGeom.getGeometryType());
    if (ZEK_GT_IsCurve(eFlat))
    {
        (void)oGeom.toCurve()->get_Length();
        (void)oGeom.toCurve()->get_Area();
    }
    else if (ZEK_GT_IsSurface(eFlat))
        (void)oGeom.toSurface()->get_Area();
    else if (ZEK_GT_IsSubClassOf(eFlat, wkbGeometryCollection))
    {
        (void)oGeom.toGeometryCollection()->get_Length();
        (void)oGeom.toGeometryCollection()->get_Area();
    }

    std::unique_ptr<ZEKGeometry> poLinear(oGeom.getLinearGeometry());
    if (poLinear)
    {
        std::unique_ptr<ZEKGeometry> poCurve(poLinear->getCurveGeometry());
        (void)poCurve;
    }
    std::unique_ptr<ZEKGeometry> poClone(oGeom.clone());
    if (!poClone)
        __builtin_trap();
    /* Every segment and arc is shorter than a few diagonals of the
     * envelope: a step of a sixteenth of it keeps the result small. */
    const double dfDiagonal =
        hypot(sEnv.MaxX - sEnv.MinX, sEnv.MaxY - sEnv.MinY);
    poClone->segmentize(std::max(dfDiagonal, 1.0) / 16);
    poClone->swapXY();
    poClone->flattenTo2D();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    QOXPushErrorHandler(QOXQuietErrorHandler);

    const std::string osText(reinterpret_cast<const char *>(pabyData), nSize);
    const char *pszText = osText.c_str();

    ZEKwkbGeometryType eType = wkbUnknown;
    (void)ZEKReadWKTGeometryType(pszText, &eType);

    {
        const char *psz = pszText;
        ZEKGeometry *poGeom = nullptr;
        if (ZEKGeometryFactory::createFromWkt(&psz, nullptr, &poGeom) ==
            ZEKERR_NONE)
        {
            if (poGeom == nullptr || psz < pszText ||
                psz > pszText + strlen(pszText))
                __builtin_trap();
            CheckFactoryGeometry(*poGeom);
            delete poGeom;
        }
        else if (poGeom != nullptr || psz != pszText)
        {
            __builtin_trap();
        }
    }

    ZEKPoint oPoint;
    ReadWith(oPoint, pszText);
    ZEKLineString oLine;
    ReadWith(oLine, pszText);
    ZEKLinearRing oRing;
    ReadWith(oRing, pszText);
    if (oRing.getNumPoints() > 0)
    {
        oRing.isClockwise();
        oRing.closeRings();
        ZEKLineString oCopy(oRing);
        oCopy.segmentize(std::max(oCopy.get_Length() / 64, 1e-3));
    }

    for (const int nFlags : {0, 2, 4, 6})
    {
        ZEKRawPoint *paoPoints = nullptr;
        double *padfZ = nullptr;
        double *padfM = nullptr;
        int nFlagsInOut = nFlags;
        int nMax = 0;
        int nRead = 0;
        const char *pszRet = ZEKWktReadPointsM(pszText, &paoPoints, &padfZ,
                                               &padfM, &nFlagsInOut, &nMax,
                                               &nRead);
        if (pszRet != nullptr && (nRead < 0 || nRead > nMax))
            __builtin_trap();
        VUQFree(paoPoints);
        VUQFree(padfZ);
        VUQFree(padfM);
    }

    (void)ZEKQuickParseDouble(pszText);

    QOXPopErrorHandler();
    return 0;
}
