// Curve polygons, polygons and triangles: ring checks, encodings, area,
// point on surface, conversions between the linear and curve forms.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "qox_conv.h"
#include "zek_p.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::unique_ptr<ZEKLineString> LineOf(const char *pszWkt)
{
    std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(pszWkt);
    return std::unique_ptr<ZEKLineString>(poGeom.release()->toLineString());
}

std::unique_ptr<ZEKLinearRing> RingOf(const char *pszLineWkt)
{
    std::unique_ptr<ZEKLineString> poLS = LineOf(pszLineWkt);
    auto poRing = std::make_unique<ZEKLinearRing>();
    poRing->addSubLineString(poLS.get());
    return poRing;
}

TEST(ZEKCurvePolygon, RingCheck)
{
    ZEKCurvePolygon oCP;
    std::unique_ptr<ZEKLineString> poOpen = LineOf("LINESTRING (0 0,1 0,1 1,0 1)");
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oCP.addRing(poOpen.get()), ZEKERR_NONE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].type, QE_Warning);
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  "Non closed ring detected. To avoid accepting it, set the "
                  "ZEK_GEOMETRY_ACCEPT_UNCLOSED_RING configuration option to "
                  "NO");
    }
    {
        QOXSetConfigOption("ZEK_GEOMETRY_ACCEPT_UNCLOSED_RING", "YES");
        ErrorCollector oErrors;
        EXPECT_EQ(oCP.addRing(poOpen.get()), ZEKERR_NONE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Non closed ring detected.");
    }
    {
        QOXSetConfigOption("ZEK_GEOMETRY_ACCEPT_UNCLOSED_RING", "NO");
        ErrorCollector oErrors;
        EXPECT_EQ(oCP.addRing(poOpen.get()), ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].type, QE_Failure);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Non closed ring detected.");
        QOXSetConfigOption("ZEK_GEOMETRY_ACCEPT_UNCLOSED_RING", nullptr);
    }
    EXPECT_EQ(oCP.getNumInteriorRings(), 1);

    ErrorCollector oErrors;
    ZEKCurvePolygon oSilent;
    EXPECT_EQ(oSilent.addRing(LineOf("LINESTRING (0 0,1 0,0 0)").get()),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(oSilent.addRing(LineOf("LINESTRING EMPTY").get()),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_TRUE(oErrors.aoErrors.empty());
    EXPECT_EQ(oSilent.addRing(std::make_unique<ZEKCircularString>().get()),
              ZEKERR_NONE);
    std::unique_ptr<ZEKLinearRing> poRing = RingOf("LINESTRING (0 0,1 0,1 1,0 0)");
    EXPECT_EQ(oSilent.addRing(poRing.get()), ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_TRUE(oErrors.has("Linearring not allowed."));

    /* The polygon wants linear rings, and the same rules on closure. */
    ZEKPolygon oPoly;
    EXPECT_EQ(oPoly.addRing(LineOf("LINESTRING (0 0,1 0,1 1,0 0)").get()),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_TRUE(oErrors.has("Wrong curve type. Expected LINEARRING."));
    EXPECT_EQ(oPoly.addRing(poRing.get()), ZEKERR_NONE);
}

TEST(ZEKCurvePolygon, Basics)
{
    ZEKCurvePolygon oEmpty;
    EXPECT_EQ(oEmpty.get_Area(), 0);
    EXPECT_EQ(oEmpty.getNumInteriorRings(), 0);
    EXPECT_EQ(oEmpty.getExteriorRingCurve(), nullptr);
    EXPECT_EQ(oEmpty.getInteriorRingCurve(0), nullptr);
    EXPECT_EQ(ToWkt(oEmpty), "CURVEPOLYGON EMPTY");
    ZEKEnvelope sEnv;
    oEmpty.getEnvelope(&sEnv);
    EXPECT_EQ(sEnv.MinX, 0);
    EXPECT_EQ(sEnv.MaxY, 0);
    EXPECT_EQ(oEmpty.getDimension(), 2);

    std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(
        "CURVEPOLYGON (CIRCULARSTRING (0 0,4 4,8 0,4 -4,0 0),(2 0,3 1,4 0,3 "
        "-1,2 0))");
    ZEKCurvePolygon *poCP = poGeom->toCurvePolygon();
    EXPECT_NEAR(poCP->get_Area(), M_PI * 16 - 2, 1e-9);
    poCP->getEnvelope(&sEnv);
    EXPECT_EQ(sEnv.MinY, -4);
    EXPECT_EQ(sEnv.MaxX, 8);
    EXPECT_EQ(ToWkt(*poCP),
              "CURVEPOLYGON (CIRCULARSTRING (0 0,4 4,8 0,4 -4,0 0),(2 0,3 1,4 "
              "0,3 -1,2 0))");
    EXPECT_TRUE(poCP->hasCurveGeometry(TRUE));

    ZEKCurvePolygon oCopy(*poCP);
    EXPECT_TRUE(oCopy.Equals(poCP));
    oCopy.removeRing(1);
    EXPECT_FALSE(oCopy.Equals(poCP));
    EXPECT_EQ(oCopy.removeRing(1), ZEKERR_FAILURE);
    EXPECT_EQ(oCopy.removeRing(-2), ZEKERR_FAILURE);
    EXPECT_EQ(oCopy.removeRing(-1), ZEKERR_NONE);
    EXPECT_EQ(oCopy.getExteriorRingCurve(), nullptr);

    /* A stolen exterior ring leaves a vacant slot that every operation
     * skips. */
    ZEKCurvePolygon oSteal(*poCP);
    std::unique_ptr<ZEKCurve> poStolen(oSteal.stealExteriorRingCurve());
    ASSERT_NE(poStolen, nullptr);
    EXPECT_EQ(oSteal.getExteriorRingCurve(), nullptr);
    EXPECT_EQ(oSteal.get_Area(), 0);
    EXPECT_EQ(ToWkt(oSteal), "CURVEPOLYGON ((2 0,3 1,4 0,3 -1,2 0))");
    std::unique_ptr<ZEKGeometry> poStealCopy(oSteal.clone());
    EXPECT_TRUE(poStealCopy->Equals(&oSteal));
    (void)ToWkb(oSteal);
}

TEST(ZEKCurvePolygon, Wkb)
{
    std::unique_ptr<ZEKGeometry> poGeom =
        GeomFromWkt("CURVEPOLYGON Z ((0 0 1,1 0 1,1 1 1,0 0 1))");
    const std::vector<unsigned char> abyIso = ToWkb(*poGeom, wkbVariantIso);
    EXPECT_EQ(WkbTypeOf(abyIso), 1010u);
    EXPECT_EQ(WkbTypeOf(ToWkb(*poGeom, wkbVariantOldOgc)), 1010u);
    EXPECT_EQ(WkbTypeOf(ToWkb(*poGeom, wkbVariantHalvex1)), 0x8000000Du);

    ZEKCurvePolygon oBack;
    ASSERT_EQ(oBack.importFromWkb(abyIso.data(), abyIso.size()), ZEKERR_NONE);
    EXPECT_TRUE(oBack.Equals(poGeom.get()));
    EXPECT_EQ(ToWkt(oBack), "CURVEPOLYGON Z ((0 0 1,1 0 1,1 1 1,0 0 1))");

    const std::vector<unsigned char> abyHalvex =
        ToWkb(*poGeom, wkbVariantHalvex1);
    ASSERT_EQ(oBack.importFromWkb(abyHalvex.data(), abyHalvex.size(),
                                  wkbVariantHalvex1),
              ZEKERR_NONE);
    EXPECT_TRUE(oBack.Equals(poGeom.get()));

    /* A ring that the check refuses: a line string of 3 points. */
    WkbBuilder oWkb;
    oWkb.order(1).u32(10).u32(1).order(1).u32(2).u32(3);
    for (double d : {0.0, 0.0, 1.0, 0.0, 0.0, 0.0})
        oWkb.f64(d);
    EXPECT_EQ(oBack.importFromWkb(oWkb.bytes().data(), oWkb.bytes().size()),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
}

TEST(ZEKCurvePolygon, Conversions)
{
    std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(
        "CURVEPOLYGON ZM (COMPOUNDCURVE ZM (CIRCULARSTRING ZM (0 0 1 2,1 1 1 "
        "2,2 0 1 2),(2 0 1 2,0 0 1 2)))");
    std::unique_ptr<ZEKPolygon> poPoly(
        poGeom->toCurvePolygon()->CurvePolyToPoly());
    ASSERT_EQ(poPoly->getNumInteriorRings(), 0);
    EXPECT_TRUE(poPoly->Is3D());
    EXPECT_NEAR(poPoly->get_Area(), M_PI / 2, 5e-3);

    /* A curve polygon of linear rings casts to a polygon without M. */
    std::unique_ptr<ZEKGeometry> poLinearCP = GeomFromWkt(
        "CURVEPOLYGON ZM ((0 0 1 2,1 0 1 2,1 1 1 2,0 0 1 2),(0.1 0.05 1 2,0.9 "
        "0.05 1 2,0.9 0.8 1 2,0.1 0.05 1 2))");
    ZEKPolygon *poCast =
        ZEKSurface::CastToPolygon(poLinearCP.release()->toSurface());
    ASSERT_NE(poCast, nullptr);
    EXPECT_EQ(poCast->getGeometryType(), wkbPolygon25D);
    EXPECT_EQ(poCast->getNumInteriorRings(), 1);
    /* And back: the rings become line strings, accepted again by a curve
     * polygon. */
    ZEKCurvePolygon *poBack = ZEKSurface::CastToCurvePolygon(poCast);
    ASSERT_NE(poBack, nullptr);
    EXPECT_EQ(ZEK_GT_Flatten(poBack->getExteriorRingCurve()->getGeometryType()),
              wkbLineString);
    EXPECT_STREQ(poBack->getExteriorRingCurve()->getGeometryName(),
                 "LINESTRING");
    EXPECT_EQ(poBack->addRing(poBack->getExteriorRingCurve()), ZEKERR_NONE);
    delete poBack;

    /* A ring with arcs cannot be cast: null, input consumed. */
    ErrorCollector oErrors;
    EXPECT_EQ(ZEKSurface::CastToPolygon(poGeom.release()->toSurface()),
              nullptr);
}

TEST(ZEKPolygon, WktForms)
{
    struct
    {
        const char *pszIn;
        const char *pszOld;
        const char *pszIso;
    } asCases[] = {
        {"POLYGON EMPTY", "POLYGON EMPTY", "POLYGON EMPTY"},
        {"POLYGON Z EMPTY", "POLYGON EMPTY", "POLYGON Z EMPTY"},
        {"POLYGON ((0 0,1 0,1 1,0 0),EMPTY)", "POLYGON ((0 0,1 0,1 1,0 0))",
         "POLYGON ((0 0,1 0,1 1,0 0))"},
        {"POLYGON ((0 0 5,1 0 5,1 1 5,0 0 5))",
         "POLYGON ((0 0 5,1 0 5,1 1 5,0 0 5))",
         "POLYGON Z ((0 0 5,1 0 5,1 1 5,0 0 5))"},
        {"POLYGON M ((0 0 5,1 0 5,1 1 5,0 0 5))", "POLYGON ((0 0,1 0,1 1,0 0))",
         "POLYGON M ((0 0 5,1 0 5,1 1 5,0 0 5))"},
        {"POLYGON ZM ((0 0 5 6,1 0 5 6,1 1 5 6,0 0 5 6))",
         "POLYGON ((0 0 5,1 0 5,1 1 5,0 0 5))",
         "POLYGON ZM ((0 0 5 6,1 0 5 6,1 1 5 6,0 0 5 6))"},
        /* A later ring with Z makes the whole polygon 3D. */
        {"POLYGON ((0 0,9 0,9 9,0 0),(1 1 7,2 1 7,2 2 7,1 1 7))",
         "POLYGON ((0 0 0,9 0 0,9 9 0,0 0 0),(1 1 7,2 1 7,2 2 7,1 1 7))",
         "POLYGON Z ((0 0 0,9 0 0,9 9 0,0 0 0),(1 1 7,2 1 7,2 2 7,1 1 7))"},
    };
    for (const auto &sCase : asCases)
    {
        std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(sCase.pszIn);
        ASSERT_NE(poGeom, nullptr);
        EXPECT_EQ(ToWkt(*poGeom, wkbVariantOldOgc), sCase.pszOld) << sCase.pszIn;
        EXPECT_EQ(ToWkt(*poGeom, wkbVariantIso), sCase.pszIso) << sCase.pszIn;
    }

    std::unique_ptr<ZEKGeometry> poTwo =
        GeomFromWkt("POLYGON ((0 0,1 0,1 1,0 0),EMPTY)");
    EXPECT_EQ(poTwo->toPolygon()->getNumInteriorRings(), 1);

    /* An unclosed ring read from WKT is kept without a word. */
    ErrorCollector oErrors;
    std::unique_ptr<ZEKGeometry> poOpen =
        GeomFromWkt("POLYGON ((0 0,1 0,1 1,0 1))");
    EXPECT_TRUE(oErrors.aoErrors.empty());
    EXPECT_EQ(poOpen->toPolygon()->getExteriorRing()->getNumPoints(), 4);

    for (const char *pszBad :
         {"POLYGON (0 0,1 1)", "POLYGON ((0 0,1 1)", "POLYGON (())",
          "POLYGON ((0 0,1 1),", "POLYGON ((0 0,1 1) 2)", "POLYGON ((0 0,1 "
                                                          "x))"})
        EXPECT_EQ(WktError(pszBad), ZEKERR_CORRUPT_DATA) << pszBad;

    /* An empty exterior ring makes the whole polygon EMPTY in WKT. */
    ZEKPolygon oHoleOnly;
    oHoleOnly.addRingDirectly(new ZEKLinearRing());
    oHoleOnly.addRingDirectly(RingOf("LINESTRING (0 0,1 0,1 1,0 0)").release());
    EXPECT_EQ(ToWkt(oHoleOnly), "POLYGON EMPTY");
}

TEST(ZEKPolygon, Wkb)
{
    std::unique_ptr<ZEKGeometry> poGeom =
        GeomFromWkt("POLYGON Z ((0 0 1,1 0 1,1 1 1,0 0 1))");
    EXPECT_EQ(WkbTypeOf(ToWkb(*poGeom, wkbVariantOldOgc)), 0x80000003u);
    EXPECT_EQ(WkbTypeOf(ToWkb(*poGeom, wkbVariantIso)), 1003u);
    std::unique_ptr<ZEKGeometry> poM =
        GeomFromWkt("POLYGON M ((0 0 1,1 0 1,1 1 1,0 0 1))");
    EXPECT_EQ(WkbTypeOf(ToWkb(*poM, wkbVariantHalvex1)), 0x40000003u);
    EXPECT_EQ(WkbTypeOf(ToWkb(*poM, wkbVariantOldOgc)), 2003u);
    EXPECT_EQ(poM->WkbSize(), 9u + 4 + 4 * 24);

    /* A ring count beyond the data fails before any ring is read. */
    WkbBuilder oWkb;
    oWkb.order(1).u32(3).u32(3).u32(0).u32(0);
    ZEKPolygon oPoly;
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oPoly.importFromWkb(oWkb.bytes().data(), oWkb.bytes().size()),
                  ZEKERR_NOT_ENOUGH_DATA);
        EXPECT_TRUE(oErrors.has("Length of input WKB is too small"));
    }
    EXPECT_EQ(oPoly.getExteriorRing(), nullptr);

    /* The second ring's points run past the end: the first stays. */
    WkbBuilder oPartial;
    oPartial.order(0).u32(3).u32(2).u32(1).f64(1).f64(2).u32(5).f64(0);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oPoly.importFromWkb(oPartial.bytes().data(),
                                      oPartial.bytes().size()),
                  ZEKERR_NOT_ENOUGH_DATA);
    }
    ASSERT_NE(oPoly.getExteriorRing(), nullptr);
    EXPECT_EQ(oPoly.getExteriorRing()->getX(0), 1);
    EXPECT_EQ(oPoly.getNumInteriorRings(), 0);

    /* Rings are written in the polygon's point layout. */
    ZEKPolygon oMixed;
    oMixed.addRingDirectly(RingOf("LINESTRING (0 0,1 0,1 1,0 0)").release());
    std::unique_ptr<ZEKLinearRing> poZRing = RingOf(
        "LINESTRING Z (0 0 3,1 0 3,1 1 3,0 0 3)");
    oMixed.addRingDirectly(poZRing.release());
    EXPECT_TRUE(oMixed.Is3D());
    EXPECT_TRUE(oMixed.getExteriorRing()->Is3D());
    const std::vector<unsigned char> abyWkb = ToWkb(oMixed, wkbVariantIso);
    ZEKPolygon oBack;
    ASSERT_EQ(oBack.importFromWkb(abyWkb.data(), abyWkb.size()), ZEKERR_NONE);
    EXPECT_TRUE(oBack.Equals(&oMixed));
}

TEST(ZEKPolygon, RingsAndPointOnSurface)
{
    std::unique_ptr<ZEKGeometry> poGeom = GeomFromWkt(
        "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 4,2 2),(6 6,8 6,8 "
        "8,6 6))");
    ZEKPolygon *poPoly = poGeom->toPolygon();
    EXPECT_EQ(poPoly->getInteriorRing(-1), nullptr);
    EXPECT_EQ(poPoly->getInteriorRing(2), nullptr);
    ASSERT_NE(poPoly->getInteriorRing(1), nullptr);
    EXPECT_EQ(poPoly->getInteriorRing(1)->getNumPoints(), 4);
    EXPECT_DOUBLE_EQ(poPoly->get_Area(), 100 - 4 - 2);

    ZEKPoint oInHole(3, 3);
    ZEKPoint oInside(5, 5);
    ZEKPoint oOutside(11, 5);
    EXPECT_FALSE(poPoly->IsPointOnSurface(&oInHole));
    EXPECT_TRUE(poPoly->IsPointOnSurface(&oInside));
    EXPECT_FALSE(poPoly->IsPointOnSurface(&oOutside));
    EXPECT_FALSE(poPoly->IsPointOnSurface(nullptr));
    EXPECT_FALSE(ZEKPolygon().IsPointOnSurface(&oInside));

    int nRings = 0;
    for (const ZEKLinearRing *poRing : *static_cast<const ZEKPolygon *>(poPoly))
        nRings += poRing->getNumPoints() > 0;
    EXPECT_EQ(nRings, 3);

    std::unique_ptr<ZEKLinearRing> poHole(poPoly->stealInteriorRing(0));
    ASSERT_NE(poHole, nullptr);
    EXPECT_EQ(poPoly->getNumInteriorRings(), 2);
    EXPECT_EQ(poPoly->getInteriorRing(0), nullptr);
    EXPECT_TRUE(poPoly->IsPointOnSurface(&oInHole));
    EXPECT_EQ(poPoly->stealInteriorRing(5), nullptr);

    /* closeRings closes each ring. */
    std::unique_ptr<ZEKGeometry> poOpen =
        GeomFromWkt("POLYGON ((0 0,1 0,1 1),(0.2 0.1,0.8 0.1,0.8 0.7))");
    poOpen->closeRings();
    EXPECT_EQ(ToWkt(*poOpen),
              "POLYGON ((0 0,1 0,1 1,0 0),(0.2 0.1,0.8 0.1,0.8 0.7,0.2 0.1))");
}

TEST(ZEKTriangle, Rules)
{
    std::unique_ptr<ZEKGeometry> poTri = GeomFromWkt("TRIANGLE ((0 0,1 0,0 1,0 0))");
    ASSERT_EQ(poTri->getGeometryType(), wkbTriangle);
    EXPECT_EQ(ToWkt(*poTri), "TRIANGLE ((0 0,1 0,0 1,0 0))");
    EXPECT_DOUBLE_EQ(poTri->toTriangle()->get_Area(), 0.5);
    std::unique_ptr<ZEKGeometry> poEmpty = GeomFromWkt("TRIANGLE EMPTY");
    EXPECT_TRUE(poEmpty->IsEmpty());

    for (const char *pszBad : {"TRIANGLE ((0 0,1 0,1 1,0 1,0 0))",
                               "TRIANGLE ((0 0,1 0,0 1,1 1))",
                               "TRIANGLE ((0 0,1 0,0 1,0 0),(0 0,1 0,0 1,0 0))"})
    {
        ZEKTriangle oTri;
        const char *psz = pszBad;
        EXPECT_EQ(oTri.importFromWkt(&psz), ZEKERR_CORRUPT_DATA) << pszBad;
        EXPECT_TRUE(oTri.IsEmpty());
        EXPECT_EQ(oTri.getExteriorRing(), nullptr);
    }

    /* WKB: Z written with the ISO number in every dialect; two rings are
     * refused after both were read. */
    std::unique_ptr<ZEKGeometry> poTriZ =
        GeomFromWkt("TRIANGLE Z ((0 0 1,1 0 1,0 1 1,0 0 1))");
    EXPECT_EQ(WkbTypeOf(ToWkb(*poTriZ, wkbVariantOldOgc)), 1017u);
    EXPECT_EQ(WkbTypeOf(ToWkb(*poTriZ, wkbVariantIso)), 1017u);
    ZEKPolygon oTwoRings;
    oTwoRings.addRing(poTri->toPolygon()->getExteriorRing());
    oTwoRings.addRing(poTri->toPolygon()->getExteriorRing());
    std::vector<unsigned char> abyWkb = ToWkb(oTwoRings, wkbVariantIso);
    const uint32_t nTriangle = 17;
    memcpy(abyWkb.data() + 1, &nTriangle, 4);
    ZEKTriangle oFromWkb;
    EXPECT_EQ(oFromWkb.importFromWkb(abyWkb.data(), abyWkb.size()),
              ZEKERR_CORRUPT_DATA);
    EXPECT_TRUE(oFromWkb.IsEmpty());

    /* A second ring is refused; the point count is not checked on add. */
    ZEKTriangle oTri;
    EXPECT_EQ(oTri.addRingDirectly(
                  RingOf("LINESTRING (0 0,1 0,1 1,0 1,0 0)").release()),
              ZEKERR_NONE);
    std::unique_ptr<ZEKLinearRing> poSecond =
        RingOf("LINESTRING (0 0,1 0,0 1,0 0)");
    EXPECT_EQ(oTri.addRingDirectly(poSecond.get()), ZEKERR_FAILURE);

    /* From three points and from polygons. */
    const ZEKTriangle oPQR(ZEKPoint(0, 0), ZEKPoint(2, 0, 5), ZEKPoint(0, 2));
    EXPECT_EQ(ToWkt(oPQR, wkbVariantIso),
              "TRIANGLE Z ((0 0 0,2 0 5,0 2 0,0 0 0))");
    ZEKErrorCode eErr = ZEKERR_FAILURE;
    const ZEKTriangle oFromPoly(*poTri->toPolygon(), eErr);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    EXPECT_TRUE(oFromPoly.Equals(poTri.get()));
    std::unique_ptr<ZEKGeometry> poHoled = GeomFromWkt(
        "POLYGON ((0 0,9 0,0 9,0 0),(1 1,2 1,1 2,1 1))");
    eErr = ZEKERR_FAILURE;
    const ZEKTriangle oRefused(*poHoled->toPolygon(), eErr);
    EXPECT_EQ(eErr, ZEKERR_FAILURE);
    EXPECT_TRUE(oRefused.IsEmpty());

    /* Casts and the forbidden densification. */
    ZEKPolygon *poAsPoly =
        ZEKSurface::CastToPolygon(static_cast<ZEKSurface *>(poTri->clone()));
    ASSERT_NE(poAsPoly, nullptr);
    EXPECT_EQ(poAsPoly->getGeometryType(), wkbPolygon);
    delete poAsPoly;
    ErrorCollector oErrors;
    ZEKTriangle oSeg(*poTri->toTriangle());
    oSeg.segmentize(0.1);
    EXPECT_TRUE(oSeg.Equals(poTri.get()));
    EXPECT_TRUE(oErrors.has("segmentize() is not valid for Triangle"));
}

TEST(ZEKSurfaces, DumpReadableSummary)
{
    std::unique_ptr<ZEKGeometry> poPoly = GeomFromWkt(
        "POLYGON ((0 0,10 0,10 10,0 10,0 0),(1 1,2 1,2 2,1 1),(5 5,6 5,6 6,5 "
        "5))");
    char *pszBuf = nullptr;
    size_t nSize = 0;
    FILE *fp = open_memstream(&pszBuf, &nSize);
    const char *const apszOptions[] = {"DISPLAY_GEOMETRY=SUMMARY", nullptr};
    poPoly->dumpReadable(fp, "", apszOptions);
    std::unique_ptr<ZEKGeometry> poCP = GeomFromWkt(
        "CURVEPOLYGON (COMPOUNDCURVE ((0 0,1 0),CIRCULARSTRING (1 0,0.5 1,0 "
        "0)))");
    poCP->dumpReadable(fp, "", apszOptions);
    std::unique_ptr<ZEKGeometry> poMP = GeomFromWkt("MULTIPOINT (1 2,3 4)");
    poMP->dumpReadable(fp, "#", apszOptions);
    fclose(fp);
    const std::string osOut(pszBuf, nSize);
    free(pszBuf);
    EXPECT_EQ(osOut,
              "POLYGON : 5 points, 2 inner rings (4 points, 4 points)\n"
              "CURVEPOLYGON : 4 points (COMPOUNDCURVE : LINESTRING (2 "
              "points), CIRCULARSTRING (3 points))\n"
              "#MULTIPOINT : 2 geometries:\n##POINT : ##POINT : ");
}

}  // namespace
