// The point: emptiness rules, WKB and WKT forms, comparisons.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "qox_conv.h"
#include "zek_p.h"

#include <cmath>
#include <limits>
#include <memory>

namespace
{

const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(ZEKPoint, EmptinessAndSetters)
{
    ZEKPoint oPoint(NaN, 5);
    EXPECT_TRUE(oPoint.IsEmpty());
    oPoint.setX(1);
    EXPECT_FALSE(oPoint.IsEmpty());
    oPoint.setY(NaN);
    EXPECT_TRUE(oPoint.IsEmpty());

    ZEKPoint oDefault;
    EXPECT_TRUE(oDefault.IsEmpty());
    EXPECT_EQ(oDefault.getGeometryType(), wkbPoint);
    EXPECT_EQ(oDefault.getDimension(), 0);

    ZEKPoint oXYZM(1, 2, 3, 4);
    EXPECT_EQ(static_cast<uint32_t>(oXYZM.getGeometryType()), 3001u);
    oXYZM.empty();
    EXPECT_TRUE(oXYZM.IsEmpty());
    EXPECT_EQ(oXYZM.getX(), 0);
    EXPECT_EQ(oXYZM.getM(), 0);
    EXPECT_EQ(static_cast<uint32_t>(oXYZM.getGeometryType()), 3001u);

    ZEKPoint oP(1, 2);
    oP.setZ(5);
    EXPECT_EQ(oP.getGeometryType(), wkbPoint25D);
    oP.setM(6);
    EXPECT_EQ(oP.getGeometryType(), wkbPointZM);
    EXPECT_EQ(oP.CoordinateDimension(), 4);
    EXPECT_EQ(oP.getCoordinateDimension(), 3);
    oP.flattenTo2D();
    EXPECT_EQ(oP.getGeometryType(), wkbPoint);
    EXPECT_EQ(oP.getZ(), 0);
    EXPECT_EQ(oP.getM(), 0);

    std::unique_ptr<ZEKPoint> poXYM(ZEKPoint::createXYM(1, 2, 3));
    EXPECT_EQ(static_cast<uint32_t>(poXYM->getGeometryType()), 2001u);
    EXPECT_EQ(poXYM->CoordinateDimension(), 3);
    EXPECT_EQ(poXYM->getCoordinateDimension(), 2);
    ZEKWktOptions opts;
    opts.variant = wkbVariantIso;
    EXPECT_EQ(poXYM->exportToWkt(opts), "POINT M (1 2 3)");
    poXYM->setCoordinateDimension(3);
    EXPECT_EQ(poXYM->getGeometryType(), wkbPoint25D);

    ZEKPoint oSwap(1, 2, 3);
    oSwap.swapXY();
    EXPECT_EQ(oSwap.getX(), 2);
    EXPECT_EQ(oSwap.getY(), 1);

    ZEKEnvelope3D sEnv;
    oSwap.getEnvelope(&sEnv);
    EXPECT_EQ(sEnv.MinX, 2);
    EXPECT_EQ(sEnv.MaxY, 1);
    EXPECT_EQ(sEnv.MinZ, 3);
    EXPECT_EQ(sEnv.MaxZ, 3);
}

TEST(ZEKPoint, Equality)
{
    const ZEKPoint oA(1, 2, 3, 4);
    const ZEKPoint oB(1, 2, 3, 5);
    EXPECT_TRUE(oA.Equals(&oB));
    EXPECT_TRUE(oA == oB);

    const ZEKPoint o2D(1, 2);
    const ZEKPoint o3D(1, 2, 0);
    EXPECT_FALSE(o2D.Equals(&o3D));
    EXPECT_TRUE(o2D != o3D);

    const ZEKPoint oNaN1(1, 2, NaN);
    const ZEKPoint oNaN2(1, 2, NaN);
    EXPECT_FALSE(oNaN1.Equals(&oNaN2));
    EXPECT_TRUE(oNaN1.Equals(&oNaN1));

    ZEKPoint oEmpty1;
    ZEKPoint oEmpty2(7, 8);
    oEmpty2.empty();
    EXPECT_TRUE(oEmpty1.Equals(&oEmpty2));
    EXPECT_FALSE(oEmpty1.Equals(&o2D));

    ZEKLineString oLine;
    EXPECT_FALSE(o2D.Equals(&oLine));

    std::unique_ptr<ZEKGeometry> poClone(oA.clone());
    EXPECT_TRUE(poClone->Equals(&oA));
    EXPECT_EQ(poClone->toPoint()->getM(), 4);
}

TEST(ZEKPoint, WkbImport)
{
    ZEKPoint oPoint;
    size_t nConsumed = 0;

    auto rec = WkbBuilder().order('1').u32(1).f64(1.5).f64(2.5).bytes();
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), rec.size(), wkbVariantOldOgc,
                                   nConsumed),
              ZEKERR_NONE);
    EXPECT_EQ(nConsumed, 21u);
    EXPECT_EQ(oPoint.getX(), 1.5);
    EXPECT_EQ(oPoint.getY(), 2.5);

    rec = WkbBuilder().order(0).u32(1).f64(-1).f64(7).bytes();
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), rec.size()), ZEKERR_NONE);
    EXPECT_EQ(oPoint.getX(), -1);

    rec = WkbBuilder().order(2).u32(1).f64(1).f64(7).bytes();
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), rec.size()), ZEKERR_CORRUPT_DATA);

    /* NaN only in x: a position; both NaN: empty. */
    rec = WkbBuilder().order(1).u32(1).f64(NaN).f64(1).bytes();
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), rec.size()), ZEKERR_NONE);
    EXPECT_FALSE(oPoint.IsEmpty());
    rec = WkbBuilder().order(1).u32(1).f64(NaN).f64(NaN).bytes();
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), rec.size()), ZEKERR_NONE);
    EXPECT_TRUE(oPoint.IsEmpty());

    /* Sizes: a Z point needs 29 bytes. */
    rec = WkbBuilder().order(1).u32(0x80000001).f64(1).f64(2).f64(3).bytes();
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), 28, wkbVariantOldOgc, nConsumed),
              ZEKERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), 29, wkbVariantOldOgc, nConsumed),
              ZEKERR_NONE);
    EXPECT_EQ(nConsumed, 29u);
    EXPECT_EQ(oPoint.getZ(), 3);
    EXPECT_EQ(oPoint.getGeometryType(), wkbPoint25D);
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), 8), ZEKERR_NOT_ENOUGH_DATA);

    /* Reading a 2D record after a 3D one leaves no Z behind. */
    rec = WkbBuilder().order(1).u32(1).f64(1).f64(2).bytes();
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), rec.size()), ZEKERR_NONE);
    EXPECT_EQ(oPoint.getGeometryType(), wkbPoint);
    EXPECT_EQ(oPoint.getZ(), 0);

    /* ZM via both EWKB bits, 37 bytes. */
    rec = WkbBuilder()
              .order(1)
              .u32(0xC0000001)
              .f64(1)
              .f64(2)
              .f64(3)
              .f64(4)
              .bytes();
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), 36), ZEKERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), rec.size()), ZEKERR_NONE);
    EXPECT_EQ(oPoint.getGeometryType(), wkbPointZM);
    EXPECT_EQ(oPoint.getM(), 4);

    /* A line string record is not a point. */
    rec = WkbBuilder().order(1).u32(2).u32(0).bytes();
    EXPECT_EQ(oPoint.importFromWkb(rec.data(), rec.size()), ZEKERR_CORRUPT_DATA);
}

TEST(ZEKPoint, WkbExport)
{
    ZEKPoint oEmpty3D(1, 2, 3);
    oEmpty3D.empty();
    std::vector<unsigned char> abyBuf(oEmpty3D.WkbSize());
    ASSERT_EQ(abyBuf.size(), 29u);

    ASSERT_EQ(oEmpty3D.exportToWkb(wkbNDR, abyBuf.data(), wkbVariantIso),
              ZEKERR_NONE);
    EXPECT_EQ(ToHex(abyBuf.data(), abyBuf.size()),
              "01E9030000000000000000F87F000000000000F87F000000000000F87F");

    ASSERT_EQ(oEmpty3D.exportToWkb(wkbNDR, abyBuf.data(), wkbVariantOldOgc),
              ZEKERR_NONE);
    EXPECT_EQ(ToHex(abyBuf.data(), abyBuf.size()),
              "0101000080000000000000000000000000000000000000000000000000");

    const ZEKPoint oZM(1, 2, 3, 4);
    abyBuf.resize(oZM.WkbSize());
    ASSERT_EQ(abyBuf.size(), 37u);
    ASSERT_EQ(oZM.exportToWkb(wkbXDR, abyBuf.data(), wkbVariantHalvex1),
              ZEKERR_NONE);
    EXPECT_EQ(ToHex(abyBuf.data(), 5), "00C0000001");
    ASSERT_EQ(oZM.exportToWkb(wkbXDR, abyBuf.data(), wkbVariantOldOgc),
              ZEKERR_NONE);
    EXPECT_EQ(ToHex(abyBuf.data(), 13), "0000000BB93FF0000000000000");

    ZEKSetGenerate_DB2_V72_BYTE_ORDER(TRUE);
    EXPECT_EQ(ZEKGetGenerate_DB2_V72_BYTE_ORDER(), TRUE);
    oZM.exportToWkb(wkbNDR, abyBuf.data());
    ZEKSetGenerate_DB2_V72_BYTE_ORDER(FALSE);
    EXPECT_EQ(abyBuf[0], '1');
    ZEKPoint oBack;
    EXPECT_EQ(oBack.importFromWkb(abyBuf.data(), abyBuf.size()), ZEKERR_NONE);
    EXPECT_TRUE(oBack.Equals(&oZM));
    EXPECT_EQ(oBack.getM(), 4);
}

TEST(ZEKPoint, WktImport)
{
    const struct
    {
        const char *pszWkt;
        ZEKErrorCode eErr;
        uint32_t nType;
        bool bEmpty;
        double x, y, z, m;
    } asCases[] = {
        {"POINT EMPTY", ZEKERR_NONE, 1, true, 0, 0, 0, 0},
        {"POINT Z EMPTY", ZEKERR_NONE, 0x80000001, true, 0, 0, 0, 0},
        {"POINT ZM EMPTY", ZEKERR_NONE, 3001, true, 0, 0, 0, 0},
        {"POINT(EMPTY)", ZEKERR_NONE, 1, true, 0, 0, 0, 0},
        {"point zm (1 2 3 4)", ZEKERR_NONE, 3001, false, 1, 2, 3, 4},
        {"POINTM (1 2 3)", ZEKERR_NONE, 2001, false, 1, 2, 0, 3},
        {"POINT M (1 2 3)", ZEKERR_NONE, 2001, false, 1, 2, 0, 3},
        {"POINT (1 2 3)", ZEKERR_NONE, 0x80000001, false, 1, 2, 3, 0},
        {"POINT (1 2 3 4)", ZEKERR_NONE, 3001, false, 1, 2, 3, 4},
        {"POINT Z (1 2 3 4)", ZEKERR_NONE, 0x80000001, false, 1, 2, 3, 0},
        {"POINT M (1 2 3 4)", ZEKERR_NONE, 3001, false, 1, 2, 3, 4},
        {"POINT Z (1 2)", ZEKERR_NONE, 0x80000001, false, 1, 2, 0, 0},
        {" POINT(1e3 -2.5)", ZEKERR_NONE, 1, false, 1000, -2.5, 0, 0},
        {"POINT (0 0)", ZEKERR_NONE, 1, false, 0, 0, 0, 0},
        {"POINTM EMPTY", ZEKERR_CORRUPT_DATA, 0, true, 0, 0, 0, 0},
        {"LINESTRING (1 2)", ZEKERR_CORRUPT_DATA, 0, true, 0, 0, 0, 0},
        {"POINT (1 2, 3 4)", ZEKERR_CORRUPT_DATA, 0, true, 0, 0, 0, 0},
        {"POINT ()", ZEKERR_CORRUPT_DATA, 0, true, 0, 0, 0, 0},
        {"POINT (1)", ZEKERR_CORRUPT_DATA, 0, true, 0, 0, 0, 0},
        {"POINT (1 2", ZEKERR_CORRUPT_DATA, 0, true, 0, 0, 0, 0},
        {"POINT 1 2", ZEKERR_CORRUPT_DATA, 0, true, 0, 0, 0, 0},
        {"POINT (EMPTY 1)", ZEKERR_CORRUPT_DATA, 0, true, 0, 0, 0, 0},
        {"POINT", ZEKERR_CORRUPT_DATA, 0, true, 0, 0, 0, 0},
        {"", ZEKERR_CORRUPT_DATA, 0, true, 0, 0, 0, 0},
    };
    for (const auto &c : asCases)
    {
        ZEKPoint oPoint;
        const char *pszInput = c.pszWkt;
        EXPECT_EQ(oPoint.importFromWkt(&pszInput), c.eErr) << c.pszWkt;
        if (c.eErr != ZEKERR_NONE)
        {
            EXPECT_EQ(pszInput, c.pszWkt) << "input moved on error";
            continue;
        }
        EXPECT_EQ(*pszInput, '\0') << c.pszWkt;
        EXPECT_EQ(static_cast<uint32_t>(oPoint.getGeometryType()), c.nType)
            << c.pszWkt;
        EXPECT_EQ(oPoint.IsEmpty() != 0, c.bEmpty) << c.pszWkt;
        EXPECT_EQ(oPoint.getX(), c.x) << c.pszWkt;
        EXPECT_EQ(oPoint.getY(), c.y) << c.pszWkt;
        EXPECT_EQ(oPoint.getZ(), c.z) << c.pszWkt;
        EXPECT_EQ(oPoint.getM(), c.m) << c.pszWkt;
    }
}

TEST(ZEKPoint, WktExport)
{
    ZEKWktOptions oIso;
    oIso.variant = wkbVariantIso;
    const ZEKWktOptions oOld;

    ZEKPoint oEmpty3D(1, 2, 3);
    oEmpty3D.empty();
    EXPECT_EQ(oEmpty3D.exportToWkt(oOld), "POINT EMPTY");
    EXPECT_EQ(oEmpty3D.exportToWkt(oIso), "POINT Z EMPTY");

    const ZEKPoint oM = *std::unique_ptr<ZEKPoint>(ZEKPoint::createXYM(1, 2, 3));
    EXPECT_EQ(oM.exportToWkt(oOld), "POINT (1 2)");
    EXPECT_EQ(oM.exportToWkt(oIso), "POINT M (1 2 3)");

    const ZEKPoint oZ(1.5, 2, 3);
    EXPECT_EQ(oZ.exportToWkt(oOld), "POINT (1.5 2.0 3)");
    EXPECT_EQ(oZ.exportToWkt(oIso), "POINT Z (1.5 2.0 3)");
    EXPECT_EQ(ZEKPoint(1, 2, 3, 4).exportToWkt(oIso), "POINT ZM (1 2 3 4)");

    char *pszWkt = nullptr;
    EXPECT_EQ(oZ.exportToWkt(&pszWkt, wkbVariantIso), ZEKERR_NONE);
    EXPECT_STREQ(pszWkt, "POINT Z (1.5 2.0 3)");
    VUQFree(pszWkt);
}

}  // namespace
