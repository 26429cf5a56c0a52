// The geometry factory: classes by type code, WKB and WKT decoding with
// their errors and dialects, curve stroking on request, KGF records, GEOS
// geometries and the flat functions.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "qox_conv.h"
#include "zek_p.h"

#include <geos_c.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

TEST(ZEKGeometryFactory, CreateGeometry)
{
    struct
    {
        ZEKwkbGeometryType eType;
        const char *pszName;
    } asCases[] = {
        {wkbPoint25D, "POINT"},
        {wkbLineStringZM, "LINESTRING"},
        {static_cast<ZEKwkbGeometryType>(1003), "POLYGON"},
        {wkbMultiPoint, "MULTIPOINT"},
        {wkbMultiLineString25D, "MULTILINESTRING"},
        {wkbMultiPolygonM, "MULTIPOLYGON"},
        {wkbGeometryCollection, "GEOMETRYCOLLECTION"},
        {wkbCircularStringZ, "CIRCULARSTRING"},
        {wkbCompoundCurve, "COMPOUNDCURVE"},
        {wkbCurvePolygonM, "CURVEPOLYGON"},
        {wkbMultiCurve, "MULTICURVE"},
        {wkbMultiSurfaceZM, "MULTISURFACE"},
        {wkbTriangleZM, "TRIANGLE"},
        {wkbLinearRing, "LINEARRING"},
        {static_cast<ZEKwkbGeometryType>(1101), "LINEARRING"},
    };
    for (const auto &sCase : asCases)
    {
        std::unique_ptr<ZEKGeometry> poGeom(
            ZEKGeometryFactory::createGeometry(sCase.eType));
        ASSERT_NE(poGeom, nullptr) << sCase.pszName;
        EXPECT_STREQ(poGeom->getGeometryName(), sCase.pszName);
        EXPECT_FALSE(poGeom->Is3D());
        EXPECT_FALSE(poGeom->IsMeasured());
        EXPECT_TRUE(poGeom->IsEmpty());
    }
    for (const int nCode : {0, 13, 14, 100, 18, 1000, -1})
        EXPECT_EQ(ZEKGeometryFactory::createGeometry(
                      static_cast<ZEKwkbGeometryType>(nCode)),
                  nullptr)
            << nCode;
    ZEKGeometryFactory::destroyGeometry(nullptr);
    EXPECT_TRUE(ZEKGeometryFactory::haveGEOS());
}

TEST(ZEKGeometryFactory, WkbDecoding)
{
    std::unique_ptr<ZEKGeometry> poPoly =
        GeomFromWkt("POLYGON ((0 0,1 0,1 1,0 0))");
    std::vector<unsigned char> abyWkb = ToWkb(*poPoly, wkbVariantOldOgc);
    /* Two records back to back: the count tells where the first ends. */
    std::vector<unsigned char> abyTwo = abyWkb;
    abyTwo.insert(abyTwo.end(), abyWkb.begin(), abyWkb.end());

    ZEKGeometry *poGeom = nullptr;
    size_t nConsumed = 0;
    ASSERT_EQ(ZEKGeometryFactory::createFromWkb(abyTwo.data(), nullptr, &poGeom,
                                                abyTwo.size(), wkbVariantOldOgc,
                                                nConsumed),
              ZEKERR_NONE);
    EXPECT_EQ(nConsumed, abyWkb.size());
    EXPECT_TRUE(poGeom->Equals(poPoly.get()));
    delete poGeom;

    ASSERT_EQ(ZEKGeometryFactory::createFromWkb(abyWkb.data(), nullptr, &poGeom,
                                                8, wkbVariantOldOgc, nConsumed),
              ZEKERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(poGeom, nullptr);
    EXPECT_EQ(nConsumed, 0u);

    for (const unsigned char byBad : {0x02, 0x41})
    {
        std::vector<unsigned char> abyBad = abyWkb;
        abyBad[0] = byBad;
        EXPECT_EQ(ZEKGeometryFactory::createFromWkb(abyBad.data(), nullptr,
                                                    &poGeom, abyBad.size()),
                  ZEKERR_CORRUPT_DATA);
        EXPECT_EQ(poGeom, nullptr);
    }
    /* The ASCII digit '1' is little-endian. */
    std::vector<unsigned char> abyDigit = abyWkb;
    abyDigit[0] = '1';
    ASSERT_EQ(ZEKGeometryFactory::createFromWkb(abyDigit.data(), nullptr,
                                                &poGeom, abyDigit.size()),
              ZEKERR_NONE);
    delete poGeom;

    /* Unknown and abstract types. */
    WkbBuilder oCurve;
    oCurve.order(1).u32(13).u32(0);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZEKGeometryFactory::createFromWkb(oCurve.bytes().data(),
                                                    nullptr, &poGeom, 9),
                  ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
        WkbBuilder oUnknown;
        oUnknown.order(1).u32(99).u32(0);
        EXPECT_EQ(ZEKGeometryFactory::createFromWkb(oUnknown.bytes().data(),
                                                    nullptr, &poGeom, 9),
                  ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    }
    /* Halvex 1 curve polygon code. */
    WkbBuilder oHalvex;
    oHalvex.order(1).u32(13).u32(0);
    ASSERT_EQ(ZEKGeometryFactory::createFromWkb(oHalvex.bytes().data(), nullptr,
                                                &poGeom, 9, wkbVariantHalvex1),
              ZEKERR_NONE);
    EXPECT_EQ(poGeom->getGeometryType(), wkbCurvePolygon);
    delete poGeom;

    /* The legacy SQL/MM numbering of a 3D multi point (3000007). */
    WkbBuilder oSqlMM;
    oSqlMM.order(1).u32(3000007).u32(1).order(1).u32(3000001).f64(1).f64(2).f64(
        3);
    ASSERT_EQ(ZEKGeometryFactory::createFromWkb(oSqlMM.bytes().data(), nullptr,
                                                &poGeom, oSqlMM.bytes().size()),
              ZEKERR_NONE);
    EXPECT_EQ(ToWkt(*poGeom), "MULTIPOINT (1 2 3)");
    delete poGeom;
}

TEST(ZEKGeometryFactory, WktDecoding)
{
    const char *pszTwo = "point zm (1 2 3 4) LINESTRING (0 0,1 1)";
    const char *psz = pszTwo;
    ZEKGeometry *poGeom = nullptr;
    ASSERT_EQ(ZEKGeometryFactory::createFromWkt(&psz, nullptr, &poGeom),
              ZEKERR_NONE);
    EXPECT_EQ(poGeom->getGeometryType(), wkbPointZM);
    delete poGeom;
    ASSERT_EQ(ZEKGeometryFactory::createFromWkt(&psz, nullptr, &poGeom),
              ZEKERR_NONE);
    EXPECT_EQ(poGeom->getGeometryType(), wkbLineString);
    EXPECT_EQ(*psz, '\0');
    delete poGeom;

    std::unique_ptr<ZEKGeometry> poGlued = GeomFromWkt("POINTM (1 2 3)");
    EXPECT_EQ(poGlued->getGeometryType(), wkbPointM);

    const char *pszUnknown = "BOX (0 0,1 1)";
    psz = pszUnknown;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(&psz, nullptr, &poGeom),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(psz, pszUnknown);
    EXPECT_EQ(poGeom, nullptr);
    const char *pszBroken = "POLYGON ((0 0,1 1";
    psz = pszBroken;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(&psz, nullptr, &poGeom),
              ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(psz, pszBroken);
    EXPECT_EQ(WktError(""), ZEKERR_CORRUPT_DATA);

    /* The char** form advances the caller's pointer. */
    char szText[] = "TRIANGLE ((0 0,1 0,0 1,0 0)),rest";
    char *pszText = szText;
    ASSERT_EQ(ZEKGeometryFactory::createFromWkt(&pszText, nullptr, &poGeom),
              ZEKERR_NONE);
    EXPECT_STREQ(pszText, ",rest");
    delete poGeom;
}

TEST(ZEKGeometryFactory, StrokeCurveOption)
{
    std::unique_ptr<ZEKGeometry> poCS =
        GeomFromWkt("CIRCULARSTRING (0 0,1 1,2 0)");
    const std::vector<unsigned char> abyWkb = ToWkb(*poCS);

    QOXSetConfigOption("ZEK_STROKE_CURVE", "YES");
    std::unique_ptr<ZEKGeometry> poStroked =
        GeomFromWkt("CIRCULARSTRING (0 0,1 1,2 0)");
    ZEKGeometry *poGeom = nullptr;
    const ZEKErrorCode eErr = ZEKGeometryFactory::createFromWkb(
        abyWkb.data(), nullptr, &poGeom, abyWkb.size());
    std::unique_ptr<ZEKGeometry> poFromWkb(poGeom);
    std::unique_ptr<ZEKGeometry> poPolygon = GeomFromWkt(
        "MULTISURFACE (CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,0 0)))");
    QOXSetConfigOption("ZEK_STROKE_CURVE", nullptr);

    ASSERT_EQ(eErr, ZEKERR_NONE);
    EXPECT_EQ(poStroked->getGeometryType(), wkbLineString);
    EXPECT_EQ(poFromWkb->getGeometryType(), wkbLineString);
    EXPECT_GT(poFromWkb->toLineString()->getNumPoints(), 10);
    EXPECT_EQ(poPolygon->getGeometryType(), wkbMultiPolygon);
    EXPECT_EQ(GeomFromWkt("CIRCULARSTRING (0 0,1 1,2 0)")->getGeometryType(),
              wkbCircularString);
}

/* Little-endian KGF record builder. */
class Kgf
{
    std::vector<unsigned char> m_aby{};

  public:
    Kgf &i32(int32_t n)
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(&n);
        m_aby.insert(m_aby.end(), p, p + 4);
        return *this;
    }
    Kgf &f64(double d)
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(&d);
        m_aby.insert(m_aby.end(), p, p + 8);
        return *this;
    }
    Kgf &raw(const Kgf &o)
    {
        m_aby.insert(m_aby.end(), o.m_aby.begin(), o.m_aby.end());
        return *this;
    }
    const std::vector<unsigned char> &bytes() const
    {
        return m_aby;
    }
    int size() const
    {
        return static_cast<int>(m_aby.size());
    }
};

ZEKErrorCode ReadKgf(const Kgf &oKgf, std::unique_ptr<ZEKGeometry> &poGeom,
                     int *pnConsumed = nullptr, int nSize = -2)
{
    ZEKGeometry *poRet = nullptr;
    const ZEKErrorCode eErr = ZEKGeometryFactory::createFromKgf(
        oKgf.bytes().data(), nullptr, &poRet, nSize == -2 ? oKgf.size() : nSize,
        pnConsumed);
    poGeom.reset(poRet);
    return eErr;
}

TEST(ZEKGeometryFactory, Kgf)
{
    std::unique_ptr<ZEKGeometry> poGeom;
    int nConsumed = -1;
    EXPECT_EQ(ReadKgf(Kgf().i32(0), poGeom, &nConsumed), ZEKERR_NONE);
    EXPECT_EQ(poGeom, nullptr);
    EXPECT_EQ(nConsumed, 4);

    EXPECT_EQ(ReadKgf(Kgf().i32(1).i32(4).f64(1).f64(2), poGeom),
              ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(ReadKgf(Kgf().i32(1).i32(2).f64(1).f64(2).f64(3), poGeom,
                      &nConsumed),
              ZEKERR_NONE);
    EXPECT_EQ(ToWkt(*poGeom), "POINT (1 2 3)");
    EXPECT_EQ(nConsumed, 32);
    /* Four values: the fourth is read over. */
    EXPECT_EQ(ReadKgf(Kgf().i32(1).i32(3).f64(1).f64(2).f64(3).f64(4), poGeom,
                      &nConsumed),
              ZEKERR_NONE);
    EXPECT_EQ(ToWkt(*poGeom, wkbVariantIso), "POINT Z (1 2 3)");
    EXPECT_EQ(nConsumed, 40);
    EXPECT_EQ(ReadKgf(Kgf().i32(1).i32(0).f64(1), poGeom),
              ZEKERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(ReadKgf(Kgf().i32(8), poGeom), ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(ReadKgf(Kgf().i32(14), poGeom), ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(ReadKgf(Kgf().i32(1), poGeom, nullptr, 3),
              ZEKERR_NOT_ENOUGH_DATA);

    const Kgf oLine = Kgf().i32(2).i32(0).i32(2).f64(0).f64(0).f64(1).f64(1);
    EXPECT_EQ(ReadKgf(oLine, poGeom, &nConsumed), ZEKERR_NONE);
    EXPECT_EQ(ToWkt(*poGeom), "LINESTRING (0 0,1 1)");
    EXPECT_EQ(nConsumed, 12 + 32);
    EXPECT_EQ(ReadKgf(Kgf().i32(2).i32(0).i32(-1), poGeom),
              ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(ReadKgf(Kgf().i32(2).i32(0).i32(0x7FFFFFFF), poGeom),
              ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(ReadKgf(Kgf().i32(2).i32(0).i32(3).f64(0), poGeom),
              ZEKERR_NOT_ENOUGH_DATA);

    const Kgf oPoly = Kgf()
                          .i32(3)
                          .i32(0)
                          .i32(1)
                          .i32(4)
                          .f64(0)
                          .f64(0)
                          .f64(1)
                          .f64(0)
                          .f64(1)
                          .f64(1)
                          .f64(0)
                          .f64(0);
    EXPECT_EQ(ReadKgf(oPoly, poGeom, &nConsumed), ZEKERR_NONE);
    EXPECT_EQ(ToWkt(*poGeom), "POLYGON ((0 0,1 0,1 1,0 0))");
    EXPECT_EQ(nConsumed, oPoly.size());
    EXPECT_EQ(ReadKgf(Kgf().i32(3).i32(0).i32(536870912), poGeom),
              ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(ReadKgf(Kgf().i32(3).i32(0).i32(2).i32(0), poGeom),
              ZEKERR_NOT_ENOUGH_DATA);

    /* Collections: members of type 0 add nothing; a wrong member kind is
     * refused without leaking. */
    const Kgf oMulti = Kgf().i32(6).i32(3).raw(oPoly).raw(Kgf().i32(0)).raw(oPoly);
    EXPECT_EQ(ReadKgf(oMulti, poGeom, &nConsumed), ZEKERR_NONE);
    EXPECT_EQ(poGeom->getGeometryType(), wkbMultiPolygon);
    EXPECT_EQ(poGeom->toMultiPolygon()->getNumGeometries(), 2);
    EXPECT_EQ(nConsumed, oMulti.size());
    EXPECT_EQ(ReadKgf(Kgf().i32(4).i32(1).raw(oLine), poGeom),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(poGeom, nullptr);
    EXPECT_EQ(ReadKgf(Kgf().i32(7).i32(2).raw(oLine), poGeom),
              ZEKERR_NOT_ENOUGH_DATA);

    /* Nesting: the record at level 32 is refused. */
    auto nested = [&oLine](int nLevels)
    {
        Kgf oKgf = oLine;
        for (int i = 0; i < nLevels; ++i)
            oKgf = Kgf().i32(7).i32(1).raw(oKgf);
        return oKgf;
    };
    EXPECT_EQ(ReadKgf(nested(31), poGeom), ZEKERR_NONE);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ReadKgf(nested(32), poGeom), ZEKERR_CORRUPT_DATA);
        EXPECT_TRUE(oErrors.has(
            "Too many recursion levels (32) while parsing KGF geometry."));
    }

    ZEKGeometryH hGeom = nullptr;
    int nFlatConsumed = 0;
    EXPECT_EQ(ZEK_G_CreateFromKgf(oPoly.bytes().data(), nullptr, &hGeom,
                                  oPoly.size(), &nFlatConsumed),
              ZEKERR_NONE);
    EXPECT_EQ(nFlatConsumed, oPoly.size());
    ZEK_G_DestroyGeometry(hGeom);
}

TEST(ZEKGeometryFactory, FromGEOS)
{
    GEOSContextHandle_t hCtx = ZEKGeometry::createGEOSContext();
    GEOSGeometry *hEmpty = GEOSGeomFromWKT_r(hCtx, "POINT EMPTY");
    std::unique_ptr<ZEKGeometry> poGeom(
        ZEKGeometryFactory::createFromGEOS(hCtx, hEmpty));
    ASSERT_NE(poGeom, nullptr);
    EXPECT_EQ(poGeom->getGeometryType(), wkbPoint);
    EXPECT_TRUE(poGeom->IsEmpty());
    GEOSGeom_destroy_r(hCtx, hEmpty);

    GEOSGeometry *h3D =
        GEOSGeomFromWKT_r(hCtx, "POLYGON Z ((0 0 1,1 0 2,1 1 3,0 0 1))");
    poGeom.reset(ZEKGeometryFactory::createFromGEOS(hCtx, h3D));
    ASSERT_NE(poGeom, nullptr);
    EXPECT_EQ(ToWkt(*poGeom, wkbVariantIso),
              "POLYGON Z ((0 0 1,1 0 2,1 1 3,0 0 1))");
    GEOSGeom_destroy_r(hCtx, h3D);

    /* And the way there: a triangle and a collection reach GEOS. */
    std::unique_ptr<ZEKGeometry> poTri =
        GeomFromWkt("TRIANGLE ((0 0,1 0,0 1,0 0))");
    GEOSGeometry *hTri = poTri->exportToGEOS(hCtx);
    ASSERT_NE(hTri, nullptr);
    double dfArea = 0;
    GEOSArea_r(hCtx, hTri, &dfArea);
    EXPECT_DOUBLE_EQ(dfArea, 0.5);
    GEOSGeom_destroy_r(hCtx, hTri);
    std::unique_ptr<ZEKGeometry> poGC = GeomFromWkt(
        "GEOMETRYCOLLECTION (POINT (1 2),CURVEPOLYGON (CIRCULARSTRING (0 0,1 "
        "1,0 0)))");
    GEOSGeometry *hGC = poGC->exportToGEOS(hCtx);
    ASSERT_NE(hGC, nullptr);
    EXPECT_EQ(GEOSGetNumGeometries_r(hCtx, hGC), 2);
    GEOSGeom_destroy_r(hCtx, hGC);
    ZEKGeometry::freeGEOSContext(hCtx);

    /* A point on a surface, computed by GEOS. */
    std::unique_ptr<ZEKGeometry> poPoly =
        GeomFromWkt("POLYGON ((0 0,10 0,10 10,0 10,0 0),(1 1,9 1,9 9,1 9,1 1))");
    ZEKPoint oPoint(-1, -1);
    ASSERT_EQ(poPoly->toPolygon()->PointOnSurface(&oPoint), ZEKERR_NONE);
    EXPECT_TRUE(poPoly->toPolygon()->IsPointOnSurface(&oPoint));
    ZEKPoint oEmptyPoint;
    EXPECT_EQ(poPoly->toPolygon()->PointOnSurface(&oEmptyPoint),
              ZEKERR_FAILURE);
}

TEST(ZEKGeometryFactory, FlatFunctions)
{
    ZEKGeometryH hGeom = ZEK_G_CreateGeometry(wkbMultiSurface);
    ASSERT_NE(hGeom, nullptr);
    ZEK_G_DestroyGeometry(hGeom);
    ZEK_G_DestroyGeometry(nullptr);

    std::unique_ptr<ZEKGeometry> poMP = GeomFromWkt("MULTIPOINT (1 2,3 4)");
    const std::vector<unsigned char> abyWkb = ToWkb(*poMP);
    ASSERT_EQ(ZEK_G_CreateFromWkb(abyWkb.data(), nullptr, &hGeom, -1),
              ZEKERR_NONE);
    EXPECT_TRUE(ZEKGeometry::FromHandle(hGeom)->Equals(poMP.get()));
    ZEK_G_DestroyGeometry(hGeom);
    ASSERT_EQ(ZEK_G_CreateFromWkbEx(abyWkb.data(), nullptr, &hGeom,
                                    abyWkb.size()),
              ZEKERR_NONE);
    ZEK_G_DestroyGeometry(hGeom);
    EXPECT_EQ(ZEK_G_CreateFromWkbEx(abyWkb.data(), nullptr, &hGeom,
                                    abyWkb.size() - 1),
              ZEKERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(hGeom, nullptr);

    char szText[] = "MULTIPOINT ((1 2),(3 4))";
    char *pszText = szText;
    ASSERT_EQ(ZEK_G_CreateFromWkt(&pszText, nullptr, &hGeom), ZEKERR_NONE);
    EXPECT_EQ(*pszText, '\0');
    ZEK_G_DestroyGeometry(hGeom);

    ErrorCollector oErrors;
    EXPECT_EQ(ZEK_G_CreateFromWkt(nullptr, nullptr, &hGeom), ZEKERR_FAILURE);
    EXPECT_EQ(ZEK_G_CreateFromWkb(nullptr, nullptr, &hGeom, 10),
              ZEKERR_FAILURE);
    EXPECT_TRUE(oErrors.has("Pointer 'ppszData' is NULL in "
                            "'ZEK_G_CreateFromWkt'.\n"));
}

}  // namespace
