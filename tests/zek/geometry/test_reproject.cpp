// Reprojection with antimeridian handling: wrapping into -180..180 on a
// table of cases, the cut before transforming for polar and antimeridian-
// continuous projections, the cache and the flat geometry transformer.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::string Wrapped(const char *pszWkt, QSLConstList papszOptions)
{
    auto poGeom = GeomFromWkt(pszWkt);
    std::unique_ptr<ZEKGeometry> poOut(ZEKGeometryFactory::transformWithOptions(
        poGeom.get(), nullptr, papszOptions));
    EXPECT_EQ(ToWkt(*poGeom), ToWkt(*GeomFromWkt(pszWkt))) << "source changed";
    return poOut ? ToWkt(*poOut) : std::string("null");
}

TEST(ZEKTransformWithOptions, WrapTable)
{
    const char *const apszWrap[] = {"WRAPDATELINE=YES", nullptr};
    const struct
    {
        const char *pszIn;
        const char *pszOut;
    } asCases[] = {
        {"POINT (190 10)", "POINT (-170 10)"},
        {"POINT (-190 10)", "POINT (170 10)"},
        {"POINT (550 10)", "POINT (-170 10)"},
        {"POINT (10 10)", "POINT (10 10)"},
        {"LINESTRING (170 0,190 0)",
         "MULTILINESTRING ((170 0,180 0),(-180 0,-170 0))"},
        {"LINESTRING (-190 0,-170 0)",
         "MULTILINESTRING ((-180 0,-170 0),(170 0,180 0))"},
        {"LINESTRING (179 10,-179 10)",
         "MULTILINESTRING ((179 10,180 10),(-180 10,-179 10))"},
        {"LINESTRING Z (179 10 1,-179 20 3)",
         "MULTILINESTRING ((179 10 1,180 15 2),(-180 15 2,-179 20 3))"},
        /* Along the antimeridian: no split. */
        {"LINESTRING (180 0,180 10,-180 20)", "LINESTRING (180 0,180 10,-180 20)"},
        /* Small steps elsewhere than the jump: no split. */
        {"LINESTRING (179 10,-179 10,0 10)", "LINESTRING (179 10,-179 10,0 10)"},
        {"POLYGON ((190 0,200 0,200 10,190 10,190 0))",
         "POLYGON ((-170 0,-160 0,-160 10,-170 10,-170 0))"},
        {"POLYGON ((-200 0,-190 0,-190 10,-200 10,-200 0))",
         "POLYGON ((160 0,170 0,170 10,160 10,160 0))"},
        {"MULTIPOINT ((190 0),(200 0),(10 0))",
         "MULTIPOINT (-170 0,-160 0,10 0)"},
        /* Points among lines stay, wrapped. */
        {"GEOMETRYCOLLECTION (POINT (0 0),LINESTRING (170 0,190 0))",
         "GEOMETRYCOLLECTION (POINT (0 0),LINESTRING (170 0,180 0),"
         "LINESTRING (-180 0,-170 0))"},
        {"GEOMETRYCOLLECTION (POINT (190 5),LINESTRING (0 0,1 1))",
         "GEOMETRYCOLLECTION (POINT (-170 5),LINESTRING (0 0,1 1))"},
        {"GEOMETRYCOLLECTION (MULTIPOINT ((190 5),(1 1)),"
         "POLYGON ((190 0,200 0,200 10,190 10,190 0)))",
         "GEOMETRYCOLLECTION (POINT (-170 5),POINT (1 1),"
         "POLYGON ((-170 10,-160 10,-160 0,-170 0,-170 10)))"},
        {"MULTILINESTRING ((170 0,190 0),(0 0,1 1))",
         "MULTILINESTRING ((170 0,180 0),(-180 0,-170 0),(0 0,1 1))"},
        /* One piece comes back as that piece. */
        {"MULTILINESTRING ((0 0,1 1))", "LINESTRING (0 0,1 1)"},
    };
    for (const auto &sCase : asCases)
        EXPECT_EQ(Wrapped(sCase.pszIn, apszWrap), sCase.pszOut) << sCase.pszIn;

    /* Without the option nothing is wrapped. */
    EXPECT_EQ(Wrapped("POINT (190 10)", nullptr), "POINT (190 10)");
}

TEST(ZEKTransformWithOptions, PolygonAcrossTheAntimeridianIsSplit)
{
    const char *const apszWrap[] = {"WRAPDATELINE=YES", nullptr};
    auto poGeom = GeomFromWkt("POLYGON ((179 0,-179 0,-179 10,179 10,179 0))");
    std::unique_ptr<ZEKGeometry> poOut(
        ZEKGeometryFactory::transformWithOptions(poGeom.get(), nullptr, apszWrap));
    ASSERT_TRUE(poOut);
    ASSERT_EQ(poOut->getGeometryType(), wkbMultiPolygon);
    const ZEKMultiPolygon *poMP = poOut->toMultiPolygon();
    ASSERT_EQ(poMP->getNumGeometries(), 2);
    ZEKEnvelope sEnv0;
    ZEKEnvelope sEnv1;
    poMP->getGeometryRef(0)->getEnvelope(&sEnv0);
    poMP->getGeometryRef(1)->getEnvelope(&sEnv1);
    EXPECT_EQ(sEnv0.MinX, 179);
    EXPECT_EQ(sEnv0.MaxX, 180);
    EXPECT_EQ(sEnv1.MinX, -180);
    EXPECT_EQ(sEnv1.MaxX, -179);
    EXPECT_DOUBLE_EQ(poMP->get_Area(), 20.0);
}

TEST(ZEKTransformWithOptions, DateLineOffset)
{
    /* A 350-degree step is a jump only when the band is wider than 10. */
    const char *pszLine = "LINESTRING (175 10,-175 10)";
    const char *const apszWide[] = {"WRAPDATELINE=YES", "DATELINEOFFSET=20",
                                    nullptr};
    EXPECT_EQ(Wrapped(pszLine, apszWide),
              "MULTILINESTRING ((175 10,180 10),(-180 10,-175 10))");
    for (const char *pszOffset : {"DATELINEOFFSET=0", "DATELINEOFFSET=400",
                                  "DATELINEOFFSET=10"})
    {
        const char *const apszOptions[] = {"WRAPDATELINE=YES", pszOffset,
                                           nullptr};
        EXPECT_EQ(Wrapped(pszLine, apszOptions), pszLine) << pszOffset;
    }
}

/* ------------------------------------------------------------------------ */
/*      With transformations                                                */
/* ------------------------------------------------------------------------ */

class ZEKTransformWithCT : public ::testing::Test
{
  protected:
    ZEKSpatialReference m_oWGS84{};

    void SetUp() override
    {
        m_oWGS84.SetWellKnownGeogCS("WGS84");
        m_oWGS84.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }

    /* Transformation from the EPSG code to WGS 84 longitude, latitude. */
    ZEKCoordinateTransformation *ToWGS84(int nEPSG, ZEKSpatialReference &oSRS)
    {
        if (oSRS.importFromEPSG(nEPSG) != ZEKERR_NONE)
            return nullptr;
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        return ZEKCreateCoordinateTransformation(&oSRS, &m_oWGS84);
    }
};

bool HasExactCoordinate(const ZEKGeometry *poGeom, double dfX, double dfY,
                        bool bTestX)
{
    struct Finder : public ZEKDefaultConstGeometryVisitor
    {
        double dfVal = 0;
        bool bX = true;
        bool bFound = false;
        using ZEKDefaultConstGeometryVisitor::visit;
        void visit(const ZEKPoint *p) override
        {
            if ((bX ? p->getX() : p->getY()) == dfVal)
                bFound = true;
        }
    } oFinder;
    oFinder.dfVal = bTestX ? dfX : dfY;
    oFinder.bX = bTestX;
    poGeom->accept(&oFinder);
    return oFinder.bFound;
}

TEST_F(ZEKTransformWithCT, PolygonAroundTheNorthPole)
{
    /* The references outlive the geometries that point to them. */
    ZEKSpatialReference oPolar;
    ZEKSpatialReference oSouth;
    ZEKCoordinateTransformation *poCT = ToWGS84(3413, oPolar);
    if (poCT == nullptr)
        GTEST_SKIP() << "EPSG:3413 is not available";

    auto poSquare = GeomFromWkt("POLYGON ((-1000000 -1000000,1000000 -1000000,"
                                "1000000 1000000,-1000000 1000000,"
                                "-1000000 -1000000))");
    poSquare->assignSpatialReference(&oPolar);
    ZEKGeometryFactory::TransformWithOptionsCache oCache;
    std::unique_ptr<ZEKGeometry> poOut(ZEKGeometryFactory::transformWithOptions(
        poSquare.get(), poCT, nullptr, oCache));
    ASSERT_TRUE(poOut);
    EXPECT_TRUE(poOut->getSpatialReference()->IsSame(&m_oWGS84));

    /* Cut along the antimeridian, closed over the pole: the ±180 and 90
     * coordinates are exact and no edge spans the map. */
    ZEKEnvelope sEnv;
    poOut->getEnvelope(&sEnv);
    EXPECT_EQ(sEnv.MinX, -180.0);
    EXPECT_EQ(sEnv.MaxX, 180.0);
    EXPECT_EQ(sEnv.MaxY, 90.0);
    EXPECT_TRUE(HasExactCoordinate(poOut.get(), 180.0, 0, true));
    EXPECT_TRUE(HasExactCoordinate(poOut.get(), -180.0, 0, true));
    EXPECT_TRUE(poOut->IsValid());

    /* The point-by-point transformation misses the pole. */
    std::unique_ptr<ZEKGeometry> poNaive(poSquare->clone());
    ASSERT_EQ(poNaive->transform(poCT), ZEKERR_NONE);
    ZEKEnvelope sNaiveEnv;
    poNaive->getEnvelope(&sNaiveEnv);
    EXPECT_LT(sNaiveEnv.MaxY, 90.0);

    /* The same cache with a south polar projection rebuilds its reverse
     * transformation. */
    ZEKCoordinateTransformation *poCTSouth = ToWGS84(3031, oSouth);
    ASSERT_NE(poCTSouth, nullptr);
    poSquare->assignSpatialReference(&oSouth);
    poOut.reset(ZEKGeometryFactory::transformWithOptions(poSquare.get(),
                                                         poCTSouth, nullptr,
                                                         oCache));
    ASSERT_TRUE(poOut);
    poOut->getEnvelope(&sEnv);
    EXPECT_EQ(sEnv.MinY, -90.0);
    EXPECT_EQ(sEnv.MinX, -180.0);
    EXPECT_EQ(sEnv.MaxX, 180.0);

    ZEKCoordinateTransformation::DestroyCT(poCT);
    ZEKCoordinateTransformation::DestroyCT(poCTSouth);
}

TEST_F(ZEKTransformWithCT, PolygonAcrossTheAntimeridianOfAPacificProjection)
{
    /* A Mercator centred on 150 degrees east runs continuously across the
     * antimeridian. */
    ZEKSpatialReference oPacific;
    ZEKCoordinateTransformation *poCT = ToWGS84(3832, oPacific);
    if (poCT == nullptr)
        GTEST_SKIP() << "EPSG:3832 is not available";
    ZEKCoordinateTransformation *poRev = poCT->GetInverse();
    ASSERT_NE(poRev, nullptr);
    /* 170..190 degrees east, 10..20 north, in projected coordinates. */
    double adfX[] = {170.0, -170.0};
    double adfY[] = {10.0, 20.0};
    ASSERT_TRUE(poRev->Transform(2, adfX, adfY));
    ZEKPolygon oPoly;
    ZEKLinearRing *poRing = new ZEKLinearRing();
    poRing->addPoint(adfX[0], adfY[0]);
    poRing->addPoint(adfX[1], adfY[0]);
    poRing->addPoint(adfX[1], adfY[1]);
    poRing->addPoint(adfX[0], adfY[1]);
    poRing->addPoint(adfX[0], adfY[0]);
    oPoly.addRingDirectly(poRing);
    oPoly.assignSpatialReference(&oPacific);

    std::unique_ptr<ZEKGeometry> poOut(
        ZEKGeometryFactory::transformWithOptions(&oPoly, poCT, nullptr));
    ASSERT_TRUE(poOut);
    ASSERT_EQ(ZEK_GT_Flatten(poOut->getGeometryType()), wkbMultiPolygon)
        << ToWkt(*poOut);
    const ZEKMultiPolygon *poMP = poOut->toMultiPolygon();
    ASSERT_EQ(poMP->getNumGeometries(), 2);
    /* Each piece stays on its side and ends exactly on the antimeridian. */
    for (const ZEKPolygon *poPiece : *poMP)
    {
        ZEKEnvelope sEnv;
        poPiece->getEnvelope(&sEnv);
        EXPECT_NEAR(sEnv.MaxX - sEnv.MinX, 10.0, 1e-6) << ToWkt(*poOut);
        EXPECT_NEAR(sEnv.MinY, 10.0, 1e-6);
        EXPECT_NEAR(sEnv.MaxY, 20.0, 1e-6);
    }
    EXPECT_TRUE(HasExactCoordinate(poOut.get(), 180.0, 0, true));
    EXPECT_TRUE(HasExactCoordinate(poOut.get(), -180.0, 0, true));
    EXPECT_TRUE(poOut->getSpatialReference()->IsSame(&m_oWGS84));

    /* The naive transformation spans the map. */
    std::unique_ptr<ZEKGeometry> poNaive(oPoly.clone());
    ASSERT_EQ(poNaive->transform(poCT), ZEKERR_NONE);
    ZEKEnvelope sNaive;
    poNaive->getEnvelope(&sNaive);
    EXPECT_GT(sNaive.MaxX - sNaive.MinX, 300.0);

    /* Away from the antimeridian the geometry is transformed as it is. */
    double adfX2[] = {140.0, 150.0};
    double adfY2[] = {0.0, 5.0};
    ASSERT_TRUE(poRev->Transform(2, adfX2, adfY2));
    ZEKLineString oFar;
    oFar.addPoint(adfX2[0], adfY2[0]);
    oFar.addPoint(adfX2[1], adfY2[1]);
    poOut.reset(ZEKGeometryFactory::transformWithOptions(&oFar, poCT, nullptr));
    ASSERT_TRUE(poOut);
    EXPECT_EQ(poOut->getGeometryType(), wkbLineString);
    EXPECT_NEAR(poOut->toLineString()->getX(0), 140.0, 1e-6);

    ZEKCoordinateTransformation::DestroyCT(poRev);
    ZEKCoordinateTransformation::DestroyCT(poCT);
}

TEST_F(ZEKTransformWithCT, WrapToProjectedTargetWarnsOnce)
{
    ZEKSpatialReference oMerc;
    if (oMerc.importFromEPSG(3857) != ZEKERR_NONE)
        GTEST_SKIP() << "EPSG:3857 is not available";
    oMerc.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKCoordinateTransformation *poCT =
        ZEKCreateCoordinateTransformation(&m_oWGS84, &oMerc);
    ASSERT_NE(poCT, nullptr);
    auto poPoint = GeomFromWkt("POINT (10 10)");
    const char *const apszWrap[] = {"WRAPDATELINE=YES", nullptr};
    int nWarnings = 0;
    for (int i = 0; i < 2; ++i)
    {
        ErrorCollector oErrors;
        std::unique_ptr<ZEKGeometry> poOut(ZEKGeometryFactory::transformWithOptions(
            poPoint.get(), poCT, apszWrap));
        ASSERT_TRUE(poOut);
        EXPECT_NEAR(poOut->toPoint()->getX(), 1113194.9, 1.0);
        if (oErrors.has("WRAPDATELINE is without effect when reprojecting to "
                        "a non-geographic CRS"))
            nWarnings++;
    }
    EXPECT_LE(nWarnings, 1);
    ZEKCoordinateTransformation::DestroyCT(poCT);
}

TEST_F(ZEKTransformWithCT, FlatTransformerAndTransformTo)
{
    ZEKSpatialReference oMerc;
    if (oMerc.importFromEPSG(3857) != ZEKERR_NONE)
        GTEST_SKIP() << "EPSG:3857 is not available";
    oMerc.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKCoordinateTransformation *poCT =
        ZEKCreateCoordinateTransformation(&m_oWGS84, &oMerc);
    ASSERT_NE(poCT, nullptr);

    ZEKGeomTransformerH hTransformer = ZEK_GeomTransformer_Create(
        ZEKCoordinateTransformation::ToHandle(poCT), nullptr);
    ASSERT_NE(hTransformer, nullptr);
    /* The transformer keeps its own copy. */
    ZEKCoordinateTransformation::DestroyCT(poCT);
    auto poLine = GeomFromWkt("LINESTRING (0 0,10 10)");
    ZEKGeometryH hOut = ZEK_GeomTransformer_Transform(
        hTransformer, ZEKGeometry::ToHandle(poLine.get()));
    ASSERT_NE(hOut, nullptr);
    EXPECT_NEAR(ZEK_G_GetX(hOut, 1), 1113194.9, 1.0);
    ZEK_G_DestroyGeometry(hOut);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZEK_GeomTransformer_Transform(nullptr,
                                                ZEKGeometry::ToHandle(poLine.get())),
                  nullptr);
        EXPECT_TRUE(oErrors.has(
            "Pointer 'hTransformer' is NULL in 'ZEK_GeomTransformer_Transform'.\n"));
        EXPECT_EQ(ZEK_GeomTransformer_Transform(hTransformer, nullptr), nullptr);
        EXPECT_TRUE(
            oErrors.has("Pointer 'hGeom' is NULL in 'ZEK_GeomTransformer_Transform'.\n"));
    }
    ZEK_GeomTransformer_Destroy(hTransformer);
    ZEK_GeomTransformer_Destroy(nullptr);

    /* Without a transformation only wrapping is done. */
    const char *const apszWrap[] = {"WRAPDATELINE=YES", nullptr};
    hTransformer = ZEK_GeomTransformer_Create(nullptr, apszWrap);
    auto poPoint = GeomFromWkt("POINT (190 0)");
    hOut = ZEK_GeomTransformer_Transform(hTransformer,
                                         ZEKGeometry::ToHandle(poPoint.get()));
    EXPECT_EQ(ZEK_G_GetX(hOut, 0), -170.0);
    ZEK_G_DestroyGeometry(hOut);
    ZEK_GeomTransformer_Destroy(hTransformer);

    /* transformTo, and the transform of every kind reaches every member. */
    auto poGC = GeomFromWkt(
        "GEOMETRYCOLLECTION (POINT (10 10),LINESTRING (0 0,10 10),"
        "POLYGON ((0 0,1 0,1 1,0 0)),"
        "CURVEPOLYGON (COMPOUNDCURVE (CIRCULARSTRING (0 0,1 1,2 0),(2 0,0 0))),"
        "TIN (((0 0,1 0,0 1,0 0))))");
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poGC->transformTo(&oMerc), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.has("Geometry has no SRS"));
    }
    poGC->assignSpatialReference(&m_oWGS84);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poGC->transformTo(nullptr), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.has("Target SRS is NULL"));
    }
    ASSERT_EQ(poGC->transformTo(&oMerc), ZEKERR_NONE);
    struct SRSChecker : public ZEKDefaultConstGeometryVisitor
    {
        const ZEKSpatialReference *poExpected = nullptr;
        int nBad = 0;
        using ZEKDefaultConstGeometryVisitor::visit;
        void visit(const ZEKPoint *p) override
        {
            if (std::fabs(p->getX()) > 2e6 || p->getX() == 10)
                nBad++;
        }
    } oChecker;
    poGC->accept(&oChecker);
    EXPECT_EQ(oChecker.nBad, 0);
    EXPECT_TRUE(poGC->getSpatialReference()->IsSame(&oMerc));
    const ZEKGeometryCollection *poColl = poGC->toGeometryCollection();
    for (const ZEKGeometry *poMember : *poColl)
        EXPECT_TRUE(poMember->getSpatialReference()->IsSame(&oMerc))
            << poMember->getGeometryName();
    const ZEKPolyhedralSurface *poTIN = poColl->getGeometryRef(4)->toPolyhedralSurface();
    EXPECT_TRUE(poTIN->getGeometryRef(0)->getSpatialReference()->IsSame(&oMerc));
    ErrorCollector oErrors;
    EXPECT_EQ(ZEK_G_TransformTo(nullptr, nullptr), ZEKERR_FAILURE);
}

TEST_F(ZEKTransformWithCT, FailedVerticesAndPartialReprojection)
{
    /* Latitudes beyond the poles do not transform to Mercator. */
    ZEKSpatialReference oMerc;
    if (oMerc.importFromEPSG(3857) != ZEKERR_NONE)
        GTEST_SKIP() << "EPSG:3857 is not available";
    oMerc.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKCoordinateTransformation *poCT =
        ZEKCreateCoordinateTransformation(&m_oWGS84, &oMerc);
    ASSERT_NE(poCT, nullptr);
    poCT->SetEmitErrors(false);
    /* PROJ still reports the latitudes it refuses. */
    ErrorCollector oQuiet;

    auto poLine = GeomFromWkt("LINESTRING (0 0,10 100,20 10)");
    EXPECT_EQ(poLine->transform(poCT), ZEKERR_FAILURE);
    EXPECT_EQ(ToWkt(*poLine), "LINESTRING (0 0,10 100,20 10)");

    QOXSetConfigOption("ZEK_ENABLE_PARTIAL_REPROJECTION", "YES");
    EXPECT_EQ(poLine->transform(poCT), ZEKERR_NONE);
    QOXSetConfigOption("ZEK_ENABLE_PARTIAL_REPROJECTION", nullptr);
    EXPECT_EQ(poLine->toLineString()->getNumPoints(), 2);

    /* A ring stays closed when its first vertex is dropped. */
    auto poPoly = GeomFromWkt("POLYGON ((0 100,10 0,20 10,0 10,0 100))");
    QOXSetConfigOption("ZEK_ENABLE_PARTIAL_REPROJECTION", "YES");
    EXPECT_EQ(poPoly->transform(poCT), ZEKERR_NONE);
    QOXSetConfigOption("ZEK_ENABLE_PARTIAL_REPROJECTION", nullptr);
    const ZEKLinearRing *poRing = poPoly->toPolygon()->getExteriorRing();
    EXPECT_TRUE(poRing->get_IsClosed());

    ZEKPoint oPoint(0, 100);
    EXPECT_EQ(oPoint.transform(poCT), ZEKERR_FAILURE);
    EXPECT_EQ(oPoint.getSpatialReference(), nullptr);
    ZEKCoordinateTransformation::DestroyCT(poCT);
}

}  // namespace
