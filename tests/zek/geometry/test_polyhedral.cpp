// Polyhedral and triangulated surfaces: WKT and WKB forms (always ISO),
// patch rules, conversions to multi polygons and between the two, flag and
// spatial-reference propagation, visitors.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

TEST(ZEKPolyhedralSurface, WktRoundTrips)
{
    const struct
    {
        const char *pszIn;
        const char *pszOut;
    } asCases[] = {
        {"POLYHEDRALSURFACE EMPTY", "POLYHEDRALSURFACE EMPTY"},
        {"TIN EMPTY", "TIN EMPTY"},
        {"POLYHEDRALSURFACE Z EMPTY", "POLYHEDRALSURFACE Z EMPTY"},
        {"POLYHEDRALSURFACE Z (((0 0 0,0 1 0,1 1 0,0 0 0)),"
         "((0 0 0,0 1 0,0 1 1,0 0 0)))",
         "POLYHEDRALSURFACE Z (((0 0 0,0 1 0,1 1 0,0 0 0)),"
         "((0 0 0,0 1 0,0 1 1,0 0 0)))"},
        {"POLYHEDRALSURFACE (((0 0,0 1,1 1,0 0),(0.1 0.1,0.2 0.2,0.1 0.2,0.1 0.1)))",
         "POLYHEDRALSURFACE (((0 0,0 1,1 1,0 0),(0.1 0.1,0.2 0.2,0.1 0.2,0.1 0.1)))"},
        {"TIN (((0 0,1 0,0 1,0 0)))", "TIN (((0 0,1 0,0 1,0 0)))"},
        {"TIN ZM (((0 0 1 2,1 0 1 2,0 1 1 2,0 0 1 2)))",
         "TIN ZM (((0 0 1 2,1 0 1 2,0 1 1 2,0 0 1 2)))"},
        /* A tuple with Z makes the surface 3D. */
        {"TIN (((0 0 5,1 0 5,0 1 5,0 0 5)))", "TIN Z (((0 0 5,1 0 5,0 1 5,0 0 5)))"},
    };
    for (const auto &sCase : asCases)
    {
        auto poGeom = GeomFromWkt(sCase.pszIn);
        ASSERT_TRUE(poGeom) << sCase.pszIn;
        /* The ISO dialect is used whatever is asked for. */
        EXPECT_EQ(ToWkt(*poGeom, wkbVariantOldOgc), sCase.pszOut);
        EXPECT_EQ(ToWkt(*poGeom, wkbVariantIso), sCase.pszOut);
    }
}

TEST(ZEKPolyhedralSurface, WktRefusals)
{
    EXPECT_EQ(WktError("TIN (((0 0,1 0,1 1,0 1,0 0)))"), ZEKERR_CORRUPT_DATA);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(WktError("POLYHEDRALSURFACE (POLYGON ((0 0,1 0,1 1,0 0)))"),
                  ZEKERR_CORRUPT_DATA);
        EXPECT_TRUE(oErrors.has("Unexpected token : POLYGON"));
    }
    EXPECT_EQ(WktError("POLYHEDRALSURFACE (((0 0,1 0,1 1,0 0))"),
              ZEKERR_CORRUPT_DATA);
}

TEST(ZEKPolyhedralSurface, WkbIsAlwaysIso)
{
    auto poPS = GeomFromWkt(
        "POLYHEDRALSURFACE Z (((0 0 0,0 1 0,1 1 0,0 0 0)),"
        "((0 0 0,0 1 0,0 1 1,0 0 0)))");
    for (ZEKwkbVariant eVariant :
         {wkbVariantOldOgc, wkbVariantIso, wkbVariantHalvex1})
    {
        const std::vector<unsigned char> aby = ToWkb(*poPS, eVariant);
        ASSERT_EQ(aby.size(), poPS->WkbSize());
        EXPECT_EQ(WkbTypeOf(aby), 1015U);
        uint32_t nPatchType = 0;
        memcpy(&nPatchType, aby.data() + 9 + 1, 4);
        EXPECT_EQ(nPatchType, 1003U);

        ZEKGeometry *poBack = nullptr;
        ASSERT_EQ(ZEKGeometryFactory::createFromWkb(aby.data(), nullptr, &poBack,
                                                    aby.size(), wkbVariantIso),
                  ZEKERR_NONE);
        std::unique_ptr<ZEKGeometry> poOwner(poBack);
        EXPECT_TRUE(poBack->Equals(poPS.get()));
    }

    /* Big-endian TIN through the factory. */
    auto poTIN = GeomFromWkt("TIN (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))");
    const std::vector<unsigned char> abyXDR = ToWkb(*poTIN, wkbVariantIso, wkbXDR);
    ZEKGeometry *poBack = nullptr;
    ASSERT_EQ(ZEKGeometryFactory::createFromWkb(abyXDR.data(), nullptr, &poBack,
                                                abyXDR.size()),
              ZEKERR_NONE);
    std::unique_ptr<ZEKGeometry> poOwner(poBack);
    EXPECT_EQ(poBack->getGeometryType(), wkbTIN);
    EXPECT_EQ(ToWkt(*poBack), ToWkt(*poTIN));
}

TEST(ZEKPolyhedralSurface, WkbRefusalsKeepEarlierPatches)
{
    /* A polyhedral surface whose second patch is a point. */
    WkbBuilder oWkb;
    oWkb.order(1).u32(15).u32(2);
    oWkb.order(1).u32(3).u32(1).u32(4);
    for (double d : {0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 0.0})
        oWkb.f64(d);
    oWkb.order(1).u32(1).f64(5).f64(5);
    ZEKPolyhedralSurface oPS;
    size_t nConsumed = 99;
    EXPECT_EQ(oPS.importFromWkb(oWkb.bytes().data(), oWkb.bytes().size(),
                                wkbVariantIso, nConsumed),
              ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(nConsumed, 0U);
    EXPECT_EQ(oPS.getNumGeometries(), 1);

    /* Truncated: the count promises more than there is. */
    std::vector<unsigned char> aby = oWkb.bytes();
    aby.resize(20);
    ZEKGeometry *poGeom = nullptr;
    ErrorCollector oErrors;
    EXPECT_NE(ZEKGeometryFactory::createFromWkb(aby.data(), nullptr, &poGeom,
                                                aby.size()),
              ZEKERR_NONE);
    EXPECT_EQ(poGeom, nullptr);

    /* A TIN whose patch is a 5-point polygon typed as a triangle. */
    WkbBuilder oTin;
    oTin.order(1).u32(16).u32(1);
    oTin.order(1).u32(17).u32(1).u32(5);
    for (double d : {0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 0.0, 0.0})
        oTin.f64(d);
    EXPECT_EQ(ZEKGeometryFactory::createFromWkb(oTin.bytes().data(), nullptr,
                                                &poGeom, oTin.bytes().size()),
              ZEKERR_CORRUPT_DATA);
}

TEST(ZEKPolyhedralSurface, PatchRules)
{
    ZEKTriangulatedSurface oTIN;
    auto poTriangleShaped = GeomFromWkt("POLYGON ((0 0,1 0,0 1,0 0))");
    auto poSquare = GeomFromWkt("POLYGON ((0 0,1 0,1 1,0 1,0 0))");
    auto poPoint = GeomFromWkt("POINT (1 2)");
    EXPECT_EQ(oTIN.addGeometry(poTriangleShaped.get()), ZEKERR_NONE);
    EXPECT_STREQ(oTIN.getGeometryRef(0)->getGeometryName(), "TRIANGLE");
    EXPECT_EQ(oTIN.addGeometry(poSquare.get()), ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(oTIN.addGeometry(poPoint.get()), ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(oTIN.getNumGeometries(), 1);

    ZEKPolyhedralSurface oPS;
    EXPECT_EQ(oPS.addGeometry(poSquare.get()), ZEKERR_NONE);
    auto poTriangle = GeomFromWkt("TRIANGLE ((0 0,1 0,0 1,0 0))");
    EXPECT_EQ(oPS.addGeometry(poTriangle.get()), ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(oPS.addGeometry(poPoint.get()), ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);

    /* A 3D patch raises the surface and its patches. */
    auto po3D = GeomFromWkt("POLYGON ((0 0 1,1 0 1,0 1 1,0 0 1))");
    EXPECT_EQ(oPS.addGeometry(po3D.get()), ZEKERR_NONE);
    EXPECT_TRUE(oPS.Is3D());
    EXPECT_TRUE(oPS.getGeometryRef(0)->Is3D());
    EXPECT_EQ(oPS.getGeometryType(), wkbPolyhedralSurfaceZ);

    EXPECT_EQ(oPS.removeGeometry(0), ZEKERR_NONE);
    EXPECT_EQ(oPS.getNumGeometries(), 1);
    EXPECT_EQ(oPS.removeGeometry(5), ZEKERR_FAILURE);

    /* Area needs the 3D library. */
    ErrorCollector oErrors;
    EXPECT_EQ(oPS.get_Area(), -1.0);
    EXPECT_TRUE(oErrors.has("SFCGAL support not enabled."));
}

TEST(ZEKPolyhedralSurface, EqualityCopiesAndAssignment)
{
    auto poA = GeomFromWkt("TIN (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))");
    auto poB = GeomFromWkt("TIN (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))");
    auto poC = GeomFromWkt("TIN (((0 0,1 0,0 1,0 0)))");
    auto poPS = GeomFromWkt(
        "POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))");
    auto poEmptyA = GeomFromWkt("TIN EMPTY");
    auto poEmptyB = GeomFromWkt("TIN EMPTY");
    EXPECT_TRUE(poA->Equals(poB.get()));
    EXPECT_FALSE(poA->Equals(poC.get()));
    EXPECT_FALSE(poA->Equals(poPS.get()));
    EXPECT_TRUE(poEmptyA->Equals(poEmptyB.get()));

    std::unique_ptr<ZEKGeometry> poClone(poA->clone());
    EXPECT_TRUE(poClone->Equals(poA.get()));
    EXPECT_STREQ(poClone->getGeometryName(), "TIN");

    ZEKTriangulatedSurface oAssigned;
    oAssigned = *poA->toTriangulatedSurface();
    EXPECT_TRUE(oAssigned.Equals(poA.get()));

    ZEKPolyhedralSurface oPSAssigned;
    oPSAssigned = *poPS->toPolyhedralSurface();
    EXPECT_TRUE(oPSAssigned.Equals(poPS.get()));
}

TEST(ZEKPolyhedralSurface, Conversions)
{
    auto poTIN = GeomFromWkt("TIN Z (((0 0 1,1 0 1,0 1 1,0 0 1)),"
                             "((1 0 1,1 1 1,0 1 1,1 0 1)))");
    ZEKSpatialReference *poSRS = new ZEKSpatialReference();
    poSRS->SetWellKnownGeogCS("WGS84");
    poTIN->assignSpatialReference(poSRS);

    ZEKMultiPolygon *poMP = ZEKPolyhedralSurface::CastToMultiPolygon(
        poTIN.release()->toPolyhedralSurface());
    ASSERT_NE(poMP, nullptr);
    EXPECT_EQ(poMP->getNumGeometries(), 2);
    EXPECT_STREQ(poMP->getGeometryRef(0)->getGeometryName(), "POLYGON");
    EXPECT_EQ(poMP->getSpatialReference(), poSRS);
    EXPECT_EQ(ToWkt(*poMP, wkbVariantIso),
              "MULTIPOLYGON Z (((0 0 1,1 0 1,0 1 1,0 0 1)),"
              "((1 0 1,1 1 1,0 1 1,1 0 1)))");
    delete poMP;

    auto poTIN2 = GeomFromWkt("TIN Z (((0 0 1,1 0 1,0 1 1,0 0 1)))");
    ZEKPolyhedralSurface *poPS = ZEKTriangulatedSurface::CastToPolyhedralSurface(
        poTIN2.release()->toTriangulatedSurface());
    ASSERT_NE(poPS, nullptr);
    EXPECT_EQ(poPS->getGeometryType(), wkbPolyhedralSurfaceZ);
    EXPECT_STREQ(poPS->getGeometryRef(0)->getGeometryName(), "POLYGON");
    delete poPS;

    auto poPS2 = GeomFromWkt("POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)))");
    poPS2->assignSpatialReference(poSRS);
    ZEKMultiPolygon *poMP2 = ZEKPolyhedralSurface::CastToMultiPolygon(
        poPS2.release()->toPolyhedralSurface());
    EXPECT_EQ(poMP2->getSpatialReference(), poSRS);
    delete poMP2;

    /* A surface of patches is no polygon. */
    ErrorCollector oErrors;
    auto poPS3 = GeomFromWkt("POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)))");
    EXPECT_EQ(ZEKSurface::CastToPolygon(poPS3.release()->toSurface()), nullptr);
    EXPECT_TRUE(oErrors.has("POLYHEDRALSURFACE found. Conversion impossible"));
    poSRS->Release();
}

TEST(ZEKPolyhedralSurface, PropagationAndVisitors)
{
    auto poPS = GeomFromWkt(
        "POLYHEDRALSURFACE Z (((0 0 0,0 1 0,1 1 0,0 0 0)),"
        "((0 0 0,0 1 0,0 1 1,0 0 0)))");
    ZEKSpatialReference *poSRS = new ZEKSpatialReference();
    poSRS->SetWellKnownGeogCS("WGS84");
    poPS->assignSpatialReference(poSRS);
    for (const ZEKPolygon *poPatch : *poPS->toPolyhedralSurface())
        EXPECT_EQ(poPatch->getSpatialReference(), poSRS);

    poPS->swapXY();
    EXPECT_EQ(ToWkt(*poPS),
              "POLYHEDRALSURFACE Z (((0 0 0,1 0 0,1 1 0,0 0 0)),"
              "((0 0 0,1 0 0,1 0 1,0 0 0)))");

    ZEKEnvelope3D sEnv;
    poPS->getEnvelope(&sEnv);
    EXPECT_EQ(sEnv.MaxX, 1.0);
    EXPECT_EQ(sEnv.MaxZ, 1.0);

    poPS->setMeasured(TRUE);
    EXPECT_EQ(poPS->getGeometryType(), wkbPolyhedralSurfaceZM);
    EXPECT_TRUE(poPS->toPolyhedralSurface()->getGeometryRef(1)->IsMeasured());
    poPS->flattenTo2D();
    EXPECT_EQ(poPS->getGeometryType(), wkbPolyhedralSurface);
    EXPECT_FALSE(poPS->toPolyhedralSurface()->getGeometryRef(1)->Is3D());

    /* The default visitor reaches every vertex of every patch. */
    struct Counter : public ZEKDefaultConstGeometryVisitor
    {
        int nPoints = 0;
        using ZEKDefaultConstGeometryVisitor::visit;
        void visit(const ZEKPoint *) override
        {
            nPoints++;
        }
    } oCounter;
    poPS->accept(&oCounter);
    EXPECT_EQ(oCounter.nPoints, 8);
    auto poTIN = GeomFromWkt("TIN (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))");
    oCounter.nPoints = 0;
    poTIN->accept(&oCounter);
    EXPECT_EQ(oCounter.nPoints, 8);

    /* Summary dump lists the patches. */
    char *pszBuf = nullptr;
    size_t nLen = 0;
    FILE *fp = open_memstream(&pszBuf, &nLen);
    ASSERT_NE(fp, nullptr);
    const char *const apszOptions[] = {"DISPLAY_GEOMETRY=SUMMARY", nullptr};
    poTIN->dumpReadable(fp, nullptr, apszOptions);
    fclose(fp);
    EXPECT_EQ(std::string(pszBuf),
              "TIN : 2 geometries:\nTRIANGLE : 4 points\nTRIANGLE : 4 points\n");
    free(pszBuf);
    poSRS->Release();
}

}  // namespace
