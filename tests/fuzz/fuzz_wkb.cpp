// libFuzzer target for WKB decoding through the geometry factory (every
// class of the family, all three dialects), extended WKB, the ring bodies of
// polygons, and what works on any decoded geometry: type forcing to every
// kind and the organisation of the polygons of a collection. Build and run (from the repository root):
// CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVOXA_BUILD_TESTS=OFF -DVOXA_BUILD_DEMO=OFF -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" && ninja -C build-fuzz voxa_static && clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Iport -Izek tests/fuzz/fuzz_wkb.cpp build-fuzz/libvoxa_static.a $(pkg-config --libs proj geos json-c libxml-2.0) -lgeos_c -lz -lpthread -ldl -o build-fuzz/fuzz_wkb && build-fuzz/fuzz_wkb -max_total_time=300
#include "qox_error.h"
#include "zek_p.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

/* What was read must write and read back in every dialect and byte order,
 * taking exactly the bytes written. */
void CheckRoundTrip(const ZEKGeometry &oGeom)
{
    const size_t nSize = oGeom.WkbSize();
    std::vector<unsigned char> abyWkb(nSize);
    for (const auto eVariant :
         {wkbVariantOldOgc, wkbVariantIso, wkbVariantHalvex1})
    {
        for (const auto eOrder : {wkbNDR, wkbXDR})
        {
            if (oGeom.exportToWkb(eOrder, abyWkb.data(), eVariant) !=
                ZEKERR_NONE)
                __builtin_trap();
            ZEKGeometry *poBack = nullptr;
            size_t nConsumed = 0;
            if (ZEKGeometryFactory::createFromWkb(abyWkb.data(), nullptr,
                                                  &poBack, nSize, eVariant,
                                                  nConsumed) != ZEKERR_NONE ||
                nConsumed != nSize || poBack == nullptr)
                __builtin_trap();
            if (poBack->WkbSize() != nSize)
                __builtin_trap();
            delete poBack;
        }
    }
    for (const auto eVariant : {wkbVariantOldOgc, wkbVariantIso})
    {
        ZEKWktOptions opts;
        opts.variant = eVariant;
        ZEKErrorCode eErr = ZEKERR_NONE;
        const std::string osWkt = oGeom.exportToWkt(opts, &eErr);
        if (eErr != ZEKERR_NONE)
            __builtin_trap();
        /* NaN and infinity have no WKT number form: only the call must be
         * safe. */
        ZEKGeometry *poFromWkt = nullptr;
        (void)ZEKGeometryFactory::createFromWkt(osWkt.c_str(), nullptr,
                                                &poFromWkt);
        delete poFromWkt;
    }
}

/* The measures and conversions that walk the whole geometry. */
void Exercise(const ZEKGeometry &oGeom)
{
    ZEKEnvelope3D sEnv;
    oGeom.getEnvelope(&sEnv);
    (void)oGeom.IsEmpty();
    (void)oGeom.getDimension();
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(oGeom.getGeometryType());
    if (ZEK_GT_IsCurve(eFlat))
    {
        const ZEKCurve *poCurve = oGeom.toCurve();
        (void)poCurve->get_Length();
        (void)poCurve->get_Area();
        (void)poCurve->getNumPoints();
        ZEKPoint oPoint;
        poCurve->Value(poCurve->get_Length() / 3, &oPoint);
    }
    else if (ZEK_GT_IsSurface(eFlat))
        (void)oGeom.toSurface()->get_Area();
    else if (ZEK_GT_IsSubClassOf(eFlat, wkbGeometryCollection))
    {
        (void)oGeom.toGeometryCollection()->get_Length();
        (void)oGeom.toGeometryCollection()->get_Area();
    }

    std::unique_ptr<ZEKGeometry> poClone(oGeom.clone());
    if (!poClone || (poClone->WkbSize() != oGeom.WkbSize()))
        __builtin_trap();
    std::unique_ptr<ZEKGeometry> poLinear(oGeom.getLinearGeometry());
    if (poLinear)
    {
        std::unique_ptr<ZEKGeometry> poCurve(poLinear->getCurveGeometry());
        if (poCurve)
            CheckRoundTrip(*poCurve);
    }
    ZEKDefaultConstGeometryVisitor oVisitor;
    oGeom.accept(&oVisitor);
}

/* Forcing any kind to any kind ends, and frees what it does not return. */
void ExerciseForcing(const ZEKGeometry &oGeom)
{
    for (int nTarget = 0; nTarget <= 17; ++nTarget)
    {
        for (const int nModifier : {0, 1000, 3000})
        {
            const auto eTarget =
                static_cast<ZEKwkbGeometryType>(nTarget + nModifier);
            delete ZEKGeometryFactory::forceTo(oGeom.clone(), eTarget, nullptr);
        }
    }
    delete ZEKGeometryFactory::forceToLineString(oGeom.clone(), false);
    delete ZEKGeometryFactory::removeLowerDimensionSubGeoms(&oGeom);
}

/* The members of a collection as loose rings. */
void ExerciseOrganize(const ZEKGeometry &oGeom)
{
    if (!ZEK_GT_IsSubClassOf(ZEK_GT_Flatten(oGeom.getGeometryType()),
                             wkbGeometryCollection))
        return;
    std::vector<ZEKGeometry *> apoParts;
    for (const ZEKGeometry *poMember : *oGeom.toGeometryCollection())
        apoParts.push_back(poMember->clone());
    int bValid = 0;
    delete ZEKGeometryFactory::organizePolygons(
        apoParts.data(), static_cast<int>(apoParts.size()), &bValid, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    QOXPushErrorHandler(QOXQuietErrorHandler);

    /* An exact-size copy so that any read past the end is caught. */
    std::vector<unsigned char> abyData(pabyData, pabyData + nSize);

    for (const auto eVariant :
         {wkbVariantOldOgc, wkbVariantIso, wkbVariantHalvex1})
    {
        ZEKGeometry *poGeom = nullptr;
        size_t nConsumed = 0;
        if (ZEKGeometryFactory::createFromWkb(abyData.data(), nullptr, &poGeom,
                                              nSize, eVariant, nConsumed) ==
            ZEKERR_NONE)
        {
            if (poGeom == nullptr || nConsumed > nSize)
                __builtin_trap();
            CheckRoundTrip(*poGeom);
            Exercise(*poGeom);
            ExerciseForcing(*poGeom);
            ExerciseOrganize(*poGeom);
            delete poGeom;
        }
        else if (poGeom != nullptr)
        {
            __builtin_trap();
        }
    }

    /* Extended WKB: the reader strips the SRID from its own copy. */
    for (const int bIsHalvex1 : {FALSE, TRUE})
    {
        std::vector<unsigned char> abyCopy(abyData);
        int nSRID = 0;
        std::unique_ptr<ZEKGeometry> poGeom(ZEKGeometryFromEWKB(
            abyCopy.data(), static_cast<int>(nSize), &nSRID, bIsHalvex1));
        if (poGeom)
        {
            char *pszHex = ZEKGeometryToHexEWKB(poGeom.get(), nSRID, 3, 0);
            if (pszHex == nullptr)
                __builtin_trap();
            VUQFree(pszHex);
        }
    }

    /* KGF records through the factory. */
    {
        ZEKGeometry *poGeom = nullptr;
        int nConsumed = 0;
        if (ZEKGeometryFactory::createFromKgf(abyData.data(), nullptr, &poGeom,
                                              static_cast<int>(nSize),
                                              &nConsumed) == ZEKERR_NONE)
        {
            if (nConsumed < 0 || static_cast<size_t>(nConsumed) > nSize)
                __builtin_trap();
            if (poGeom)
                CheckRoundTrip(*poGeom);
            delete poGeom;
        }
    }

    /* Ring bodies, in the layout named by the first byte. */
    if (nSize >= 1)
    {
        const int nFlags = abyData[0] & (ZEKGeometry::ZEK_G_3D |
                                         ZEKGeometry::ZEK_G_MEASURED);
        const ZEKwkbByteOrder eOrder = (abyData[0] & 1) ? wkbNDR : wkbXDR;
        ZEKLinearRing oRing;
        size_t nConsumed = 0;
        if (oRing._importFromWkb(eOrder, nFlags, abyData.data() + 1, nSize - 1,
                                 nConsumed) == ZEKERR_NONE)
        {
            if (nConsumed > nSize - 1)
                __builtin_trap();
            std::vector<unsigned char> abyBody(oRing._WkbSize(nFlags));
            oRing._exportToWkb(eOrder, nFlags, abyBody.data());
            ZEKLinearRing oBack;
            if (oBack._importFromWkb(eOrder, nFlags, abyBody.data(),
                                     abyBody.size(),
                                     nConsumed) != ZEKERR_NONE)
                __builtin_trap();
            oRing.isClockwise();
            ZEKPoint oPoint(0, 0);
            oRing.isPointInRing(&oPoint);
            oRing.isPointOnRingBoundary(&oPoint);
        }
    }

    QOXPopErrorHandler();
    return 0;
}
