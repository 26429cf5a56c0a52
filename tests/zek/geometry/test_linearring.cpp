// The linear ring: ring bodies, orientation, point location, closing.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "qox_error.h"
#include "zek_p.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

ZEKLinearRing Ring(const std::vector<std::pair<double, double>> &aoXY)
{
    ZEKLinearRing oRing;
    for (const auto &oXY : aoXY)
        oRing.addPoint(oXY.first, oXY.second);
    return oRing;
}

std::string IsoWkt(const ZEKGeometry &oGeom)
{
    ZEKWktOptions opts;
    opts.variant = wkbVariantIso;
    return oGeom.exportToWkt(opts);
}

TEST(ZEKLinearRing, Basics)
{
    ZEKLinearRing oRing = Ring({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    EXPECT_STREQ(oRing.getGeometryName(), "LINEARRING");
    EXPECT_EQ(oRing.getGeometryType(), wkbLineString);
    /* The ring is recognised as closed without looking at its ends. */
    EXPECT_EQ(oRing.get_Area(), 0.5);

    std::unique_ptr<ZEKGeometry> poClone(oRing.clone());
    EXPECT_STREQ(poClone->getGeometryName(), "LINEARRING");
    EXPECT_TRUE(poClone->Equals(&oRing));

    ZEKLinearRing oZM;
    const char *psz = "LINEARRING ZM (0 0 1 5,1 0 2 6,0 0 1 5)";
    ASSERT_EQ(oZM.importFromWkt(&psz), ZEKERR_NONE);
    const ZEKLinearRing oCopy(&oZM);
    EXPECT_EQ(IsoWkt(oCopy), "LINEARRING Z (0 0 1,1 0 2,0 0 1)");
    std::unique_ptr<ZEKGeometry> poZMClone(oZM.clone());
    EXPECT_EQ(IsoWkt(*poZMClone), "LINEARRING ZM (0 0 1 5,1 0 2 6,0 0 1 5)");

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const ZEKLinearRing oFromNull(static_cast<const ZEKLinearRing *>(nullptr));
    QOXPopErrorHandler();
    EXPECT_TRUE(oFromNull.IsEmpty());
}

TEST(ZEKLinearRing, Orientation)
{
    const struct
    {
        std::vector<std::pair<double, double>> aoXY;
        int bClockwise;
    } asCases[] = {
        {{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, TRUE},
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, FALSE},
        {{{5, 5}}, TRUE},
        {{{0, 0}, {1, 1}}, FALSE},
        /* The lowest-rightmost corner occurs twice: the shoelace decides. */
        {{{0, 0}, {2, 0}, {2, 2}, {1, 1}, {2, 0}, {3, 1}, {0, 1}, {0, 0}},
         FALSE},
        {{{0, 1}, {3, 1}, {2, 0}, {1, 1}, {2, 2}, {2, 0}, {0, 0}, {0, 1}},
         TRUE},
        /* Nearly coincident neighbour of the pivot. */
        {{{0, 0}, {10, 0}, {10, 0.000001}, {10, 10}, {0, 0}}, FALSE},
        {{{0, 0}, {10, 10}, {10, 0.000001}, {10, 0}, {0, 0}}, TRUE},
        /* Pivot at index 0, previous vertex at count - 2. */
        {{{5, -1}, {6, 3}, {0, 3}, {5, -1}}, FALSE},
    };
    for (const auto &c : asCases)
    {
        ZEKLinearRing oRing = Ring(c.aoXY);
        EXPECT_EQ(oRing.isClockwise(), c.bClockwise) << IsoWkt(oRing);
        if (c.aoXY.size() >= 4)
        {
            oRing.reverseWindingOrder();
            EXPECT_EQ(oRing.isClockwise(), !c.bClockwise) << IsoWkt(oRing);
        }
    }

    ZEKLinearRing oZM;
    const char *psz = "LINEARRING ZM (0 0 1 5,1 0 2 6,1 1 3 7,0 0 1 5)";
    ASSERT_EQ(oZM.importFromWkt(&psz), ZEKERR_NONE);
    oZM.reverseWindingOrder();
    EXPECT_EQ(IsoWkt(oZM), "LINEARRING ZM (0 0 1 5,1 1 3 7,1 0 2 6,0 0 1 5)");
}

TEST(ZEKLinearRing, PointLocation)
{
    const ZEKLinearRing oCCW = Ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
    const ZEKLinearRing oCW = Ring({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}});
    const struct
    {
        double x, y;
        int bIn;
        int bOnBoundary;
    } asCases[] = {
        {0.5, 0.5, TRUE, FALSE}, {2, 0.5, FALSE, FALSE},
        {0, 0.5, TRUE, TRUE},    {0.5, 0, TRUE, TRUE},
        {1, 0.5, FALSE, TRUE},   {0.5, 1, FALSE, TRUE},
        {0, 0, TRUE, TRUE},      {-0.5, 0, FALSE, FALSE},
        {1.5, 1.5, FALSE, FALSE},
    };
    for (const ZEKLinearRing *poRing : {&oCCW, &oCW})
    {
        for (const auto &c : asCases)
        {
            const ZEKPoint oPoint(c.x, c.y);
            EXPECT_EQ(poRing->isPointInRing(&oPoint), c.bIn)
                << c.x << " " << c.y;
            EXPECT_EQ(poRing->isPointOnRingBoundary(&oPoint), c.bOnBoundary)
                << c.x << " " << c.y;
        }
    }
    /* On the line of an edge but beyond its end: not on the boundary. */
    const ZEKPoint oBeyond(2, 0);
    EXPECT_FALSE(oCCW.isPointOnRingBoundary(&oBeyond, FALSE));

    const ZEKPoint oEmpty;
    EXPECT_FALSE(oCCW.isPointInRing(&oEmpty));
    QOXPushErrorHandler(QOXQuietErrorHandler);
    EXPECT_FALSE(oCCW.isPointInRing(nullptr));
    EXPECT_FALSE(oCCW.isPointOnRingBoundary(nullptr));
    QOXPopErrorHandler();
    const ZEKLinearRing oTriangleOpen = Ring({{0, 0}, {1, 0}, {0, 1}});
    const ZEKPoint oInside(0.1, 0.1);
    EXPECT_FALSE(oTriangleOpen.isPointInRing(&oInside));
    EXPECT_FALSE(oTriangleOpen.isPointOnRingBoundary(&oInside));
}

TEST(ZEKLinearRing, CloseRings)
{
    ZEKLinearRing oRing = Ring({{0, 0}, {1, 0}, {1, 1}});
    oRing.closeRings();
    EXPECT_EQ(IsoWkt(oRing), "LINEARRING (0 0,1 0,1 1,0 0)");
    oRing.closeRings();
    EXPECT_EQ(oRing.getNumPoints(), 4);

    ZEKLinearRing oM;
    const char *psz = "LINEARRING M (0 0 1,1 0 2,0 0 3)";
    ASSERT_EQ(oM.importFromWkt(&psz), ZEKERR_NONE);
    oM.closeRings();
    EXPECT_EQ(oM.getNumPoints(), 3);

    ZEKLinearRing oZ;
    psz = "LINEARRING ZM (0 0 1 7,1 0 2 8,0 0 5 9)";
    ASSERT_EQ(oZ.importFromWkt(&psz), ZEKERR_NONE);
    oZ.closeRings();
    EXPECT_EQ(IsoWkt(oZ),
              "LINEARRING ZM (0 0 1 7,1 0 2 8,0 0 5 9,0 0 1 7)");

    ZEKLinearRing oOne = Ring({{0, 0}});
    oOne.closeRings();
    EXPECT_EQ(oOne.getNumPoints(), 1);
}

TEST(ZEKLinearRing, RingBody)
{
    const int Z = ZEKGeometry::ZEK_G_3D;
    const int M = ZEKGeometry::ZEK_G_MEASURED;
    ZEKLinearRing oZM;
    const char *psz = "LINEARRING ZM (0 0 1 5,1 0 2 6,1 1 3 7,0 0 1 5)";
    ASSERT_EQ(oZM.importFromWkt(&psz), ZEKERR_NONE);

    const struct
    {
        int nFlags;
        size_t nSize;
        const char *pszBack;
    } asCases[] = {
        {0, 4 + 4 * 16, "LINEARRING (0 0,1 0,1 1,0 0)"},
        {Z, 4 + 4 * 24, "LINEARRING Z (0 0 1,1 0 2,1 1 3,0 0 1)"},
        {M, 4 + 4 * 24, "LINEARRING M (0 0 5,1 0 6,1 1 7,0 0 5)"},
        {Z | M, 4 + 4 * 32,
         "LINEARRING ZM (0 0 1 5,1 0 2 6,1 1 3 7,0 0 1 5)"},
    };
    for (const auto &c : asCases)
    {
        for (const auto eOrder : {wkbNDR, wkbXDR})
        {
            ASSERT_EQ(oZM._WkbSize(c.nFlags), c.nSize);
            std::vector<unsigned char> abyBody(c.nSize);
            ASSERT_EQ(oZM._exportToWkb(eOrder, c.nFlags, abyBody.data()),
                      ZEKERR_NONE);
            ZEKLinearRing oBack;
            oBack.addPoint(9, 9, 9);
            size_t nConsumed = 0;
            ASSERT_EQ(oBack._importFromWkb(eOrder, c.nFlags, abyBody.data(),
                                           abyBody.size(), nConsumed),
                      ZEKERR_NONE);
            EXPECT_EQ(nConsumed, c.nSize);
            EXPECT_EQ(IsoWkt(oBack), c.pszBack);

            /* Every shorter body is refused. */
            for (size_t nCut = 0; nCut < c.nSize; ++nCut)
            {
                std::vector<unsigned char> abyCut(abyBody.begin(),
                                                  abyBody.begin() + nCut);
                QOXPushErrorHandler(QOXQuietErrorHandler);
                EXPECT_EQ(oBack._importFromWkb(eOrder, c.nFlags, abyCut.data(),
                                               nCut, nConsumed),
                          ZEKERR_NOT_ENOUGH_DATA);
                QOXPopErrorHandler();
            }
        }
    }

    /* A ring without Z written with the flags of a 3D polygon gets Z 0. */
    const ZEKLinearRing o2D = Ring({{0, 0}, {1, 0}, {0, 0}});
    std::vector<unsigned char> abyBody(o2D._WkbSize(Z | M));
    o2D._exportToWkb(wkbNDR, Z | M, abyBody.data());
    ZEKLinearRing oBack;
    size_t nConsumed = 0;
    ASSERT_EQ(oBack._importFromWkb(wkbNDR, Z | M, abyBody.data(),
                                   abyBody.size(), nConsumed),
              ZEKERR_NONE);
    EXPECT_EQ(IsoWkt(oBack), "LINEARRING ZM (0 0 0 0,1 0 0 0,0 0 0 0)");

    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    auto rec = WkbBuilder().order(1).u32(3).f64(0).f64(0).bytes();
    EXPECT_EQ(oBack._importFromWkb(wkbNDR, Z | M, rec.data() + 1,
                                   rec.size() - 1, nConsumed),
              ZEKERR_NOT_ENOUGH_DATA);
    ASSERT_FALSE(aoErrors.empty());
    EXPECT_EQ(aoErrors.back().msg, "Length of input WKB is too small");
    rec = WkbBuilder().order(1).u32(0x80000000).bytes();
    EXPECT_EQ(oBack._importFromWkb(wkbNDR, 0, rec.data() + 1, rec.size() - 1,
                                   nConsumed),
              ZEKERR_CORRUPT_DATA);
    rec = WkbBuilder().order(1).u32(0x7FFFFFFF).bytes();
    EXPECT_EQ(oBack._importFromWkb(wkbNDR, 0, rec.data() + 1,
                                   static_cast<size_t>(-1), nConsumed),
              ZEKERR_FAILURE);
    QOXUninstallErrorHandlerAccumulator();
}

}  // namespace
