// WKB and WKT framing: type readers, round trips in every dialect, and bad
// input that must give an error code without a crash or a giant allocation.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "zek_p.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

TEST(ZEKWkb, ReadGeometryType)
{
    const struct
    {
        unsigned char byOrder;
        uint32_t nRaw;
        ZEKwkbVariant eVariant;
        ZEKErrorCode eErr;
        uint32_t nExpected;
    } asCases[] = {
        {1, 1, wkbVariantOldOgc, ZEKERR_NONE, 1},
        {0x31, 1, wkbVariantOldOgc, ZEKERR_NONE, 1},
        {0x30, 2, wkbVariantOldOgc, ZEKERR_NONE, 2},
        {0x11, 3, wkbVariantOldOgc, ZEKERR_NONE, 3},
        {0x20, 3, wkbVariantOldOgc, ZEKERR_NONE, 3},
        {0x02, 1, wkbVariantOldOgc, ZEKERR_CORRUPT_DATA, 0},
        {0x41, 1, wkbVariantOldOgc, ZEKERR_CORRUPT_DATA, 0},
        {1, 0xC0000001, wkbVariantOldOgc, ZEKERR_NONE, 3001},
        {1, 0x80000003, wkbVariantOldOgc, ZEKERR_NONE, 0x80000003},
        {1, 0x40000002, wkbVariantOldOgc, ZEKERR_NONE, 2002},
        {1, 1003, wkbVariantOldOgc, ZEKERR_NONE, 0x80000003},
        {1, 2003, wkbVariantOldOgc, ZEKERR_NONE, 2003},
        {1, 3017, wkbVariantOldOgc, ZEKERR_NONE, 3017},
        {1, 1008, wkbVariantOldOgc, ZEKERR_NONE, 1008},
        {1, 0x00008001, wkbVariantOldOgc, ZEKERR_NONE, 0x80000001},
        {1, 1000001, wkbVariantOldOgc, ZEKERR_NONE, 8},
        {1, 1000005, wkbVariantOldOgc, ZEKERR_NONE, 12},
        {1, 3000002, wkbVariantOldOgc, ZEKERR_NONE, 0x80000002},
        {1, 2000006, wkbVariantOldOgc, ZEKERR_NONE, 3010},
        {1, 2000001, wkbVariantOldOgc, ZEKERR_NONE, 3001},
        {1, 2000012, wkbVariantOldOgc, ZEKERR_NONE, 3007},
        {1, 4000011, wkbVariantOldOgc, ZEKERR_NONE, 2006},
        {1, 13, wkbVariantHalvex1, ZEKERR_NONE, 10},
        {1, 14, wkbVariantHalvex1, ZEKERR_NONE, 11},
        {1, 15 | 0x80000000, wkbVariantHalvex1, ZEKERR_NONE, 1012},
        {1, 13, wkbVariantIso, ZEKERR_NONE, 13},
        {1, 15, wkbVariantOldOgc, ZEKERR_NONE, 15},
        {1, 18, wkbVariantOldOgc, ZEKERR_UNSUPPORTED_GEOMETRY_TYPE, 0},
        {1, 0, wkbVariantOldOgc, ZEKERR_UNSUPPORTED_GEOMETRY_TYPE, 0},
        {1, 100, wkbVariantOldOgc, ZEKERR_UNSUPPORTED_GEOMETRY_TYPE, 0},
        {1, 4001, wkbVariantOldOgc, ZEKERR_UNSUPPORTED_GEOMETRY_TYPE, 0},
        {1, 0x80000000 | 1003, wkbVariantOldOgc,
         ZEKERR_UNSUPPORTED_GEOMETRY_TYPE, 0},
    };
    for (const auto &c : asCases)
    {
        const auto abyRec = WkbBuilder().order(c.byOrder).u32(c.nRaw).bytes();
        ZEKwkbGeometryType eType = wkbUnknown;
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        const ZEKErrorCode eErr =
            ZEKReadWKBGeometryType(abyRec.data(), c.eVariant, &eType);
        QOXUninstallErrorHandlerAccumulator();
        EXPECT_EQ(eErr, c.eErr) << std::hex << c.nRaw;
        if (eErr == ZEKERR_NONE)
        {
            EXPECT_EQ(static_cast<uint32_t>(eType), c.nExpected)
                << std::hex << c.nRaw;
        }
        if (c.eErr == ZEKERR_UNSUPPORTED_GEOMETRY_TYPE)
        {
            ASSERT_EQ(aoErrors.size(), 1u);
            EXPECT_EQ(aoErrors[0].no, QOXE_Unsupported);
            EXPECT_EQ(aoErrors[0].msg.rfind("Unsupported WKB type ", 0), 0u);
        }
    }

    const auto abyRec = WkbBuilder().order(1).u32(18).bytes();
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    ZEKwkbGeometryType eType = wkbUnknown;
    ZEKReadWKBGeometryType(abyRec.data(), wkbVariantOldOgc, &eType);
    QOXUninstallErrorHandlerAccumulator();
    ASSERT_EQ(aoErrors.size(), 1u);
    EXPECT_EQ(aoErrors[0].msg, "Unsupported WKB type 18");
    EXPECT_EQ(ZEKReadWKBGeometryType(abyRec.data(), wkbVariantOldOgc, nullptr),
              ZEKERR_FAILURE);
}

TEST(ZEKWkt, ReadGeometryType)
{
    const struct
    {
        const char *pszWkt;
        ZEKErrorCode eErr;
        uint32_t nExpected;
    } asCases[] = {
        {"POINT (1 2)", ZEKERR_NONE, 1},
        {"POINT Z (1 2 3)", ZEKERR_NONE, 0x80000001},
        /* The tags are matched with their case. */
        {"point z (1 2 3)", ZEKERR_NONE, 1},
        {"LINESTRING M (1 2 3)", ZEKERR_NONE, 2002},
        {"LINESTRING ZM EMPTY", ZEKERR_NONE, 3002},
        {"MULTIPOLYGON EMPTY", ZEKERR_NONE, 6},
        {"CURVEPOLYGON Z EMPTY", ZEKERR_NONE, 1010},
        {"TIN EMPTY", ZEKERR_NONE, 16},
        {"POLYHEDRALSURFACE EMPTY", ZEKERR_NONE, 15},
        {"GEOMETRYCOLLECTION (POINT (1 2), MULTIPOINT (1 2))", ZEKERR_NONE,
         2007},
        {"TRIANGLE ((0 0,1 0,0 1,0 0))", ZEKERR_UNSUPPORTED_GEOMETRY_TYPE, 0},
        {"CURVE EMPTY", ZEKERR_UNSUPPORTED_GEOMETRY_TYPE, 0},
        {"", ZEKERR_UNSUPPORTED_GEOMETRY_TYPE, 0},
    };
    for (const auto &c : asCases)
    {
        ZEKwkbGeometryType eType = wkbUnknown;
        EXPECT_EQ(ZEKReadWKTGeometryType(c.pszWkt, &eType), c.eErr) << c.pszWkt;
        if (c.eErr == ZEKERR_NONE)
        {
            EXPECT_EQ(static_cast<uint32_t>(eType), c.nExpected) << c.pszWkt;
        }
    }
    EXPECT_EQ(ZEKReadWKTGeometryType("POINT (1 2)", nullptr), ZEKERR_FAILURE);
}

/* Reads WKT into a new point or line string chosen by keyword. */
std::unique_ptr<ZEKGeometry> ReadWkt(const char *pszWkt)
{
    std::unique_ptr<ZEKGeometry> poGeom;
    if (STARTS_WITH_CI(pszWkt, "POINT"))
        poGeom = std::make_unique<ZEKPoint>();
    else
        poGeom = std::make_unique<ZEKLineString>();
    const char *psz = pszWkt;
    if (poGeom->importFromWkt(&psz) != ZEKERR_NONE)
        return nullptr;
    return poGeom;
}

std::unique_ptr<ZEKGeometry> NewLike(const ZEKGeometry &oGeom)
{
    if (ZEK_GT_Flatten(oGeom.getGeometryType()) == wkbPoint)
        return std::make_unique<ZEKPoint>();
    return std::make_unique<ZEKLineString>();
}

/* Equal geometry, flags and M values. */
void ExpectSameGeometry(const ZEKGeometry &oA, const ZEKGeometry &oB,
                        const std::string &osWhat)
{
    EXPECT_EQ(oA.getGeometryType(), oB.getGeometryType()) << osWhat;
    EXPECT_EQ(oA.IsEmpty(), oB.IsEmpty()) << osWhat;
    EXPECT_TRUE(oA.Equals(&oB)) << osWhat;
    if (ZEK_GT_Flatten(oA.getGeometryType()) == wkbPoint)
    {
        if (!oA.IsEmpty())
        {
            EXPECT_EQ(oA.toPoint()->getM(), oB.toPoint()->getM()) << osWhat;
        }
    }
    else
    {
        const ZEKSimpleCurve *poA = oA.toSimpleCurve();
        const ZEKSimpleCurve *poB = oB.toSimpleCurve();
        for (int i = 0; i < poA->getNumPoints(); ++i)
            EXPECT_EQ(poA->getM(i), poB->getM(i)) << osWhat;
    }
}

const char *const apszRoundTripWkt[] = {
    "POINT (1 2)",
    "POINT Z (1 2 3)",
    "POINT M (1 2 4)",
    "POINT ZM (1 2 3 4)",
    "POINT (-0.000125 12345678.9012345)",
    "POINT EMPTY",
    "POINT Z EMPTY",
    "POINT M EMPTY",
    "POINT ZM EMPTY",
    "LINESTRING (1 2,3 4,0.1 -0.2)",
    "LINESTRING Z (1 2 3,4 5 6)",
    "LINESTRING M (1 2 3,4 5 6)",
    "LINESTRING ZM (1 2 3 4,5 6 7 8,9 10 11 12)",
    "LINESTRING (1 2)",
    "LINESTRING EMPTY",
    "LINESTRING Z EMPTY",
    "LINESTRING M EMPTY",
    "LINESTRING ZM EMPTY",
};

TEST(ZEKWkbWkt, RoundTripAllDialects)
{
    const ZEKwkbVariant aeVariants[] = {wkbVariantOldOgc, wkbVariantIso,
                                        wkbVariantHalvex1};
    for (const char *pszWkt : apszRoundTripWkt)
    {
        auto poGeom = ReadWkt(pszWkt);
        ASSERT_NE(poGeom, nullptr) << pszWkt;

        /* ISO WKT carries everything back. */
        ZEKWktOptions oIso;
        oIso.variant = wkbVariantIso;
        const std::string osIso = poGeom->exportToWkt(oIso);
        EXPECT_EQ(osIso, pszWkt);
        auto poFromIso = ReadWkt(osIso.c_str());
        ASSERT_NE(poFromIso, nullptr) << osIso;
        ExpectSameGeometry(*poGeom, *poFromIso, osIso);

        for (const auto eVariant : aeVariants)
        {
            for (const auto eOrder : {wkbNDR, wkbXDR})
            {
                const std::string osWhat = std::string(pszWkt) + " variant " +
                                           std::to_string(eVariant) +
                                           " order " + std::to_string(eOrder);
                std::vector<unsigned char> abyWkb(poGeom->WkbSize());
                ASSERT_EQ(poGeom->exportToWkb(eOrder, abyWkb.data(), eVariant),
                          ZEKERR_NONE);
                auto poBack = NewLike(*poGeom);
                size_t nConsumed = 0;
                ASSERT_EQ(poBack->importFromWkb(abyWkb.data(), abyWkb.size(),
                                                eVariant, nConsumed),
                          ZEKERR_NONE)
                    << osWhat;
                EXPECT_EQ(nConsumed, abyWkb.size()) << osWhat;
                /* An empty point has no position in the old dialects: it is
                 * written as zeros and reads back as (0 0). */
                if (ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbPoint &&
                    poGeom->IsEmpty() && eVariant != wkbVariantIso)
                {
                    EXPECT_FALSE(poBack->IsEmpty()) << osWhat;
                    continue;
                }
                ExpectSameGeometry(*poGeom, *poBack, osWhat);
            }
        }
    }
}

TEST(ZEKWkbWkt, LegacyDialects)
{
    /* The old dialect marks Z with the 2.5D bit and writes no M in WKT. */
    auto poLine = ReadWkt("LINESTRING ZM (1 2 3 4,5 6 7 8)");
    ASSERT_NE(poLine, nullptr);
    EXPECT_EQ(poLine->exportToWkt(), "LINESTRING (1 2 3,5 6 7)");
    auto poLine3D = ReadWkt("LINESTRING (1 2 3,5 6 7)");
    EXPECT_EQ(poLine3D->exportToWkt(), "LINESTRING (1 2 3,5 6 7)");

    std::vector<unsigned char> abyWkb(poLine3D->WkbSize());
    poLine3D->exportToWkb(wkbNDR, abyWkb.data());
    EXPECT_EQ(ToHex(abyWkb.data(), 9), "010200008002000000");
    poLine3D->exportToWkb(wkbNDR, abyWkb.data(), wkbVariantIso);
    EXPECT_EQ(ToHex(abyWkb.data(), 9), "01EA03000002000000");

    abyWkb.resize(poLine->WkbSize());
    poLine->exportToWkb(wkbXDR, abyWkb.data());
    EXPECT_EQ(ToHex(abyWkb.data(), 9), "0000000BBA00000002");
    poLine->exportToWkb(wkbXDR, abyWkb.data(), wkbVariantHalvex1);
    EXPECT_EQ(ToHex(abyWkb.data(), 9), "00C000000200000002");

    auto poLineM = ReadWkt("LINESTRING M (1 2 3,4 5 6)");
    abyWkb.resize(poLineM->WkbSize());
    poLineM->exportToWkb(wkbNDR, abyWkb.data(), wkbVariantHalvex1);
    EXPECT_EQ(ToHex(abyWkb.data(), 9), "010200004002000000");

    /* DB2 switch: every record's byte order as an ASCII digit. */
    ZEKSetGenerate_DB2_V72_BYTE_ORDER(TRUE);
    poLineM->exportToWkb(wkbNDR, abyWkb.data());
    ZEKSetGenerate_DB2_V72_BYTE_ORDER(FALSE);
    EXPECT_EQ(abyWkb[0], '1');
    ZEKLineString oBack;
    EXPECT_EQ(oBack.importFromWkb(abyWkb.data(), abyWkb.size()), ZEKERR_NONE);
    ExpectSameGeometry(*poLineM, oBack, "DB2");

    /* A 3D line string read into an object that had M keeps no M. */
    ZEKLineString oReused;
    const char *psz = "LINESTRING ZM (0 0 0 0,1 1 1 1)";
    ASSERT_EQ(oReused.importFromWkt(&psz), ZEKERR_NONE);
    abyWkb.resize(poLine3D->WkbSize());
    poLine3D->exportToWkb(wkbNDR, abyWkb.data());
    ASSERT_EQ(oReused.importFromWkb(abyWkb.data(), abyWkb.size()), ZEKERR_NONE);
    EXPECT_EQ(oReused.getGeometryType(), wkbLineString25D);
}

TEST(ZEKWkbWkt, WktTable)
{
    const struct
    {
        const char *pszIn;
        ZEKErrorCode eErr;
        const char *pszIsoOut;
    } asCases[] = {
        {"LINESTRING(1 2,3 4)", ZEKERR_NONE, "LINESTRING (1 2,3 4)"},
        {"linestring ( 1 2 , 3 4 ) tail", ZEKERR_NONE, "LINESTRING (1 2,3 4)"},
        {"LINESTRING (1 2 3,4 5)", ZEKERR_NONE, "LINESTRING Z (1 2 3,4 5 0)"},
        {"LINESTRING (1 2,4 5 6 7)", ZEKERR_NONE,
         "LINESTRING ZM (1 2 0 0,4 5 6 7)"},
        {"LINESTRINGM (1 2 3)", ZEKERR_NONE, "LINESTRING M (1 2 3)"},
        {"LINESTRING M (1 2 3 4)", ZEKERR_NONE, "LINESTRING ZM (1 2 3 4)"},
        {"LINESTRING Z (1 2 3 4)", ZEKERR_NONE, "LINESTRING Z (1 2 3)"},
        {"LINESTRING (EMPTY)", ZEKERR_NONE, "LINESTRING EMPTY"},
        {"LINESTRING ZM EMPTY", ZEKERR_NONE, "LINESTRING ZM EMPTY"},
        {"LINESTRING (1e400 2)", ZEKERR_NONE, "LINESTRING (inf 2.0)"},
        {"LINESTRING (EMPTY, 1 2)", ZEKERR_CORRUPT_DATA, ""},
        {"LINESTRING (EMPTY 1 2)", ZEKERR_CORRUPT_DATA, ""},
        {"LINESTRINGM EMPTY", ZEKERR_CORRUPT_DATA, ""},
        {"LINESTRING Z", ZEKERR_CORRUPT_DATA, ""},
        {"LINESTRING ZZ (1 2)", ZEKERR_CORRUPT_DATA, ""},
        {"LINESTRING (1 2,3)", ZEKERR_CORRUPT_DATA, ""},
        {"LINESTRING (1 2,3 4", ZEKERR_CORRUPT_DATA, ""},
        {"LINESTRING (nan 2)", ZEKERR_CORRUPT_DATA, ""},
        {"LINESTRING (inf 2)", ZEKERR_CORRUPT_DATA, ""},
        {"LINESTRING ((1 2))", ZEKERR_CORRUPT_DATA, ""},
        {"POINT (1 2)", ZEKERR_CORRUPT_DATA, ""},
        {"LINEARRING (1 2,3 4)", ZEKERR_CORRUPT_DATA, ""},
        {"(1 2)", ZEKERR_CORRUPT_DATA, ""},
    };
    for (const auto &c : asCases)
    {
        ZEKLineString oLine;
        const char *psz = c.pszIn;
        EXPECT_EQ(oLine.importFromWkt(&psz), c.eErr) << c.pszIn;
        if (c.eErr != ZEKERR_NONE)
        {
            EXPECT_EQ(psz, c.pszIn) << c.pszIn;
            EXPECT_TRUE(oLine.IsEmpty()) << c.pszIn;
            continue;
        }
        ZEKWktOptions oIso;
        oIso.variant = wkbVariantIso;
        EXPECT_EQ(oLine.exportToWkt(oIso), c.pszIsoOut) << c.pszIn;
    }

    /* The text position moves past what was read. */
    const char *pszTwo = "LINESTRING (1 2,3 4) LINESTRING (5 6,7 8)";
    ZEKLineString oFirst;
    ASSERT_EQ(oFirst.importFromWkt(&pszTwo), ZEKERR_NONE);
    EXPECT_STREQ(pszTwo, "LINESTRING (5 6,7 8)");

    /* A linear ring reads its own keyword. */
    ZEKLinearRing oRing;
    const char *pszRing = "LINEARRING (0 0,1 0,0 1,0 0)";
    ASSERT_EQ(oRing.importFromWkt(&pszRing), ZEKERR_NONE);
    EXPECT_EQ(oRing.exportToWkt(), "LINEARRING (0 0,1 0,0 1,0 0)");
}

/* Every prefix of a valid record is refused, whatever the length claimed. */
TEST(ZEKWkbWkt, TruncatedWkbNeverReads)
{
    for (const char *pszWkt : apszRoundTripWkt)
    {
        auto poGeom = ReadWkt(pszWkt);
        ASSERT_NE(poGeom, nullptr);
        for (const auto eVariant : {wkbVariantOldOgc, wkbVariantIso})
        {
            const size_t nSize = poGeom->WkbSize();
            std::vector<unsigned char> abyWkb(nSize);
            poGeom->exportToWkb(wkbNDR, abyWkb.data(), eVariant);
            for (size_t nCut = 0; nCut < nSize; ++nCut)
            {
                /* An exact-size copy lets ASan catch any read past the end. */
                std::vector<unsigned char> abyCut(abyWkb.begin(),
                                                  abyWkb.begin() + nCut);
                auto poBack = NewLike(*poGeom);
                size_t nConsumed = 12345;
                QOXPushErrorHandler(QOXQuietErrorHandler);
                const ZEKErrorCode eErr = poBack->importFromWkb(
                    abyCut.data(), nCut, eVariant, nConsumed);
                QOXPopErrorHandler();
                EXPECT_EQ(eErr, ZEKERR_NOT_ENOUGH_DATA)
                    << pszWkt << " cut at " << nCut;
                EXPECT_EQ(nConsumed, 0u);
            }
        }
    }
}

TEST(ZEKWkbWkt, HostileCounts)
{
    ZEKLineString oLine;
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);

    /* A count far beyond the data, with the length known: refused before any
     * allocation. */
    auto rec = WkbBuilder().order(1).u32(2).u32(0x7FFFFFFF).f64(1).f64(2).bytes();
    EXPECT_EQ(oLine.importFromWkb(rec.data(), rec.size()),
              ZEKERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(aoErrors.back().msg, "Length of input WKB is too small");

    rec = WkbBuilder().order(1).u32(2).u32(2).f64(1).f64(2).f64(3).bytes();
    EXPECT_EQ(oLine.importFromWkb(rec.data(), rec.size()),
              ZEKERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(aoErrors.back().msg, "Length of input WKB is too small");

    /* The same 3D record: 24 bytes a vertex. */
    rec = WkbBuilder()
              .order(1)
              .u32(0x80000002)
              .u32(2)
              .f64(1)
              .f64(2)
              .f64(3)
              .f64(4)
              .bytes();
    EXPECT_EQ(oLine.importFromWkb(rec.data(), rec.size()),
              ZEKERR_NOT_ENOUGH_DATA);

    /* Negative count. */
    rec = WkbBuilder().order(0).u32(2).u32(0xFFFFFFFF).bytes();
    EXPECT_EQ(oLine.importFromWkb(rec.data(), rec.size()), ZEKERR_CORRUPT_DATA);

    /* Open length: the count itself is refused beyond 134217727 vertices. */
    rec = WkbBuilder().order(1).u32(2).u32(0x7FFFFFFF).bytes();
    EXPECT_EQ(oLine.importFromWkb(rec.data(), static_cast<size_t>(-1)),
              ZEKERR_FAILURE);
    EXPECT_EQ(aoErrors.back().msg, "Too big point count.");
    EXPECT_EQ(oLine.getNumPoints(), 0);

    /* Wrong type for the class, unsupported type. */
    rec = WkbBuilder().order(1).u32(1).f64(1).f64(2).bytes();
    EXPECT_EQ(oLine.importFromWkb(rec.data(), rec.size()), ZEKERR_CORRUPT_DATA);
    rec = WkbBuilder().order(1).u32(18).u32(0).bytes();
    EXPECT_EQ(oLine.importFromWkb(rec.data(), rec.size()), ZEKERR_CORRUPT_DATA);
    rec = WkbBuilder().order(7).u32(2).u32(0).bytes();
    EXPECT_EQ(oLine.importFromWkb(rec.data(), rec.size()), ZEKERR_CORRUPT_DATA);

    QOXUninstallErrorHandlerAccumulator();
}

TEST(ZEKWkbWkt, NaNCoordinates)
{
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    auto rec = WkbBuilder()
                   .order(1)
                   .u32(2)
                   .u32(2)
                   .f64(NaN)
                   .f64(1)
                   .f64(2)
                   .f64(NaN)
                   .bytes();
    ZEKLineString oLine;
    ASSERT_EQ(oLine.importFromWkb(rec.data(), rec.size()), ZEKERR_NONE);
    EXPECT_TRUE(std::isnan(oLine.get_Length()));
    const std::string osWkt = oLine.exportToWkt();
    EXPECT_EQ(osWkt, "LINESTRING (nan 1.0,2.0 nan)");

    /* The text form of NaN is not a number to the WKT reader. */
    ZEKLineString oBack;
    const char *psz = osWkt.c_str();
    EXPECT_EQ(oBack.importFromWkt(&psz), ZEKERR_CORRUPT_DATA);

    ZEKPoint oPoint;
    rec = WkbBuilder().order(1).u32(1).f64(NaN).f64(NaN).bytes();
    ASSERT_EQ(oPoint.importFromWkb(rec.data(), rec.size()), ZEKERR_NONE);
    EXPECT_TRUE(oPoint.IsEmpty());
    EXPECT_EQ(oPoint.exportToWkt(), "POINT EMPTY");
}

TEST(ZEKWkbWkt, LinearRingHasNoRecordOfItsOwn)
{
    ZEKLinearRing oRing;
    oRing.addPoint(0, 0);
    oRing.addPoint(1, 0);
    oRing.addPoint(0, 0);
    EXPECT_EQ(oRing.WkbSize(), 0u);
    unsigned char abyBuf[64] = {0xAB};
    EXPECT_EQ(oRing.exportToWkb(wkbNDR, abyBuf), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(abyBuf[0], 0xAB);
    size_t nConsumed = 0;
    EXPECT_EQ(oRing.importFromWkb(abyBuf, sizeof(abyBuf), wkbVariantIso,
                                  nConsumed),
              ZEKERR_UNSUPPORTED_OPERATION);
}

TEST(ZEKWkbWkt, ExportToWktText)
{
    auto poLine = ReadWkt("LINESTRING M (1 2 3,4 5 6)");
    char *pszOld = nullptr;
    char *pszIso = nullptr;
    EXPECT_EQ(poLine->exportToWkt(&pszOld), ZEKERR_NONE);
    EXPECT_EQ(poLine->exportToWkt(&pszIso, wkbVariantIso), ZEKERR_NONE);
    EXPECT_STREQ(pszOld, "LINESTRING (1 2,4 5)");
    EXPECT_STREQ(pszIso, "LINESTRING M (1 2 3,4 5 6)");
    VUQFree(pszOld);
    VUQFree(pszIso);

    /* The reading form that advances a modifiable pointer. */
    char szText[] = "POINT (1 2) rest";
    char *pszText = szText;
    ZEKPoint oPoint;
    EXPECT_EQ(oPoint.importFromWkt(&pszText), ZEKERR_NONE);
    EXPECT_STREQ(pszText, "rest");
}

}  // namespace
