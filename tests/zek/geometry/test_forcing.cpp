// Type forcing: the general conversion driven by a target code, the five
// specialised conversions, the removal of lower-dimension members and the
// flat functions.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include <memory>
#include <string>

namespace
{

std::string ForcedWkt(const char *pszWkt, ZEKwkbGeometryType eTarget)
{
    ZEKGeometry *poGeom = GeomFromWkt(pszWkt).release();
    std::unique_ptr<ZEKGeometry> poResult(
        ZEKGeometryFactory::forceTo(poGeom, eTarget, nullptr));
    if (!poResult)
        return "null";
    return ToWkt(*poResult, wkbVariantIso);
}

TEST(ZEKForceTo, TableOfConversions)
{
    const struct
    {
        const char *pszIn;
        ZEKwkbGeometryType eTarget;
        const char *pszOut;
    } asCases[] = {
        /* Dimensions only. */
        {"POINT Z (1 2 3)", wkbPoint, "POINT (1 2)"},
        {"POINT (1 2)", wkbPointZM, "POINT ZM (1 2 0 0)"},
        {"POINT Z (1 2 3)", wkbMultiPoint25D, "MULTIPOINT Z ((1 2 3))"},
        {"POINT (1 2)", wkbMultiPoint25D, "MULTIPOINT Z ((1 2 0))"},
        {"POINT (1 2)", wkbUnknown, "POINT (1 2)"},
        /* Empty inputs become empty targets. */
        {"LINESTRING EMPTY", wkbUnknown, "null"},
        {"LINESTRING EMPTY", wkbMultiPolygon25D, "MULTIPOLYGON Z EMPTY"},
        {"POINT EMPTY", wkbTIN, "TIN EMPTY"},
        /* Into collections. */
        {"POINT (1 2)", wkbMultiPoint, "MULTIPOINT ((1 2))"},
        {"POINT (1 2)", wkbGeometryCollection, "GEOMETRYCOLLECTION (POINT (1 2))"},
        {"LINESTRING (0 0,1 1)", wkbMultiLineString, "MULTILINESTRING ((0 0,1 1))"},
        {"LINESTRING (0 0,1 1)", wkbMultiCurve, "MULTICURVE ((0 0,1 1))"},
        {"POLYGON ((0 0,1 0,1 1,0 0))", wkbMultiPolygon,
         "MULTIPOLYGON (((0 0,1 0,1 1,0 0)))"},
        {"POLYGON ((0 0,1 0,1 1,0 0))", wkbMultiSurface,
         "MULTISURFACE (((0 0,1 0,1 1,0 0)))"},
        {"CIRCULARSTRING (0 0,1 1,2 0)", wkbMultiCurve,
         "MULTICURVE (CIRCULARSTRING (0 0,1 1,2 0))"},
        /* Out of collections. */
        {"MULTIPOINT ((1 2))", wkbPoint, "POINT (1 2)"},
        {"GEOMETRYCOLLECTION (LINESTRING (0 0,1 1))", wkbLineString,
         "LINESTRING (0 0,1 1)"},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)))", wkbPolygon,
         "POLYGON ((0 0,1 0,1 1,0 0))"},
        {"MULTIPOLYGON Z (((0 0 1,1 0 1,1 1 1,0 0 1)),((5 5 1,6 5 1,6 6 1,5 5 1)))",
         static_cast<ZEKwkbGeometryType>(1003),
         "MULTIPOLYGON Z (((0 0 1,1 0 1,1 1 1,0 0 1)),((5 5 1,6 5 1,6 6 1,5 5 1)))"},
        {"MULTIPOLYGON Z (((0 0 1,1 0 1,1 1 1,0 0 1)),((5 5 1,6 5 1,6 6 1,5 5 1)))",
         wkbPolygon,
         "POLYGON Z ((0 0 1,1 0 1,1 1 1,0 0 1),(5 5 1,6 5 1,6 6 1,5 5 1))"},
        {"GEOMETRYCOLLECTION (POINT (1 2),POINT (3 4))", wkbMultiPoint,
         "MULTIPOINT ((1 2),(3 4))"},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)))", wkbMultiSurface,
         "MULTISURFACE (((0 0,1 0,1 1,0 0)))"},
        {"MULTILINESTRING ((0 0,1 1))", wkbMultiCurve, "MULTICURVE ((0 0,1 1))"},
        {"MULTICURVE ((0 0,1 1))", wkbMultiLineString,
         "MULTILINESTRING ((0 0,1 1))"},
        {"MULTISURFACE (((0 0,1 0,1 1,0 0)))", wkbGeometryCollection,
         "GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)))"},
        /* Curves and rings. */
        {"LINESTRING (0 0,1 0,1 1,0 0)", wkbPolygon, "POLYGON ((0 0,1 0,1 1,0 0))"},
        {"LINESTRING (0 0,1 0,1 1)", wkbPolygon, "LINESTRING (0 0,1 0,1 1)"},
        {"LINESTRING (0 0,1 0,1 1,0 0)", wkbMultiPolygon,
         "MULTIPOLYGON (((0 0,1 0,1 1,0 0)))"},
        {"LINESTRING (0 0,1 0,1 1)", wkbMultiPolygon, "LINESTRING (0 0,1 0,1 1)"},
        {"LINESTRING (0 0,1 0,1 1,0 0)", wkbCurvePolygon,
         "CURVEPOLYGON ((0 0,1 0,1 1,0 0))"},
        {"LINESTRING (0 0,1 0)", wkbCurvePolygon, "LINESTRING (0 0,1 0)"},
        {"LINESTRING (0 0,1 0)", wkbCompoundCurve, "COMPOUNDCURVE ((0 0,1 0))"},
        {"CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0)", wkbMultiSurface,
         "MULTISURFACE (CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0)))"},
        {"POLYGON ((0 0,1 0,1 1,0 0))", wkbCurvePolygon,
         "CURVEPOLYGON ((0 0,1 0,1 1,0 0))"},
        {"POLYGON ((0 0,1 0,1 1,0 0))", wkbCompoundCurve,
         "COMPOUNDCURVE ((0 0,1 0,1 1,0 0))"},
        {"POLYGON ((0 0,1 0,1 1,0 0))", wkbLineString, "LINESTRING (0 0,1 0,1 1,0 0)"},
        {"POLYGON ((0 0,1 0,1 1,0 0))", wkbMultiLineString,
         "MULTILINESTRING ((0 0,1 0,1 1,0 0))"},
        {"POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))", wkbMultiLineString,
         "MULTILINESTRING ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))"},
        /* Triangles and surfaces of patches. */
        {"POLYGON ((0 0,1 0,0 1,0 0))", wkbTriangle, "TRIANGLE ((0 0,1 0,0 1,0 0))"},
        {"POLYGON ((0 0,1 0,1 1,0 1,0 0))", wkbTriangle,
         "POLYGON ((0 0,1 0,1 1,0 1,0 0))"},
        {"POLYGON ((0 0,1 0,1 1,0 1,0 0))", wkbTIN, "POLYGON ((0 0,1 0,1 1,0 1,0 0))"},
        {"POLYGON ((0 0,1 0,0 1,0 0))", wkbTIN, "TIN (((0 0,1 0,0 1,0 0)))"},
        {"POLYGON ((0 0,1 0,1 1,0 1,0 0))", wkbPolyhedralSurface,
         "POLYHEDRALSURFACE (((0 0,1 0,1 1,0 1,0 0)))"},
        {"TRIANGLE ((0 0,1 0,0 1,0 0))", wkbPolyhedralSurface,
         "POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)))"},
        {"TRIANGLE ((0 0,1 0,0 1,0 0))", wkbTIN, "TIN (((0 0,1 0,0 1,0 0)))"},
        {"TRIANGLE ((0 0,1 0,0 1,0 0))", wkbGeometryCollection,
         "GEOMETRYCOLLECTION (TRIANGLE ((0 0,1 0,0 1,0 0)))"},
        {"TRIANGLE ((0 0,1 0,0 1,0 0))", wkbPolygon, "POLYGON ((0 0,1 0,0 1,0 0))"},
        {"TRIANGLE ((0 0,1 0,0 1,0 0))", wkbCurvePolygon,
         "CURVEPOLYGON ((0 0,1 0,0 1,0 0))"},
        {"TRIANGLE ((0 0,1 0,0 1,0 0))", wkbMultiPolygon,
         "MULTIPOLYGON (((0 0,1 0,0 1,0 0)))"},
        {"TRIANGLE Z ((0 0 1,1 0 1,0 1 1,0 0 1))", wkbTINZ,
         "TIN Z (((0 0 1,1 0 1,0 1 1,0 0 1)))"},
        {"MULTIPOLYGON (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))", wkbTIN,
         "TIN (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))"},
        {"MULTIPOLYGON (((0 0,1 0,0 1,0 0)),((1 0,2 0,2 1,1 1,1 0)))", wkbTIN,
         "MULTIPOLYGON (((0 0,1 0,0 1,0 0)),((1 0,2 0,2 1,1 1,1 0)))"},
        {"MULTIPOLYGON (((0 0,1 0,0 1,0 0)),((1 0,2 0,2 1,1 1,1 0)))",
         wkbPolyhedralSurface,
         "POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)),((1 0,2 0,2 1,1 1,1 0)))"},
        {"TIN (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))", wkbPolyhedralSurface,
         "POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))"},
        {"TIN (((0 0,1 0,0 1,0 0)))", wkbPolyhedralSurface,
         "POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)))"},
        {"TIN (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))", wkbMultiPolygon,
         "MULTIPOLYGON (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))"},
        {"TIN (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))", wkbGeometryCollection,
         "GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,0 1,0 0)),"
         "POLYGON ((1 0,1 1,0 1,1 0)))"},
        {"TIN (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))", wkbMultiSurface,
         "MULTISURFACE (((0 0,1 0,0 1,0 0)),((1 0,1 1,0 1,1 0)))"},
        {"POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)))", wkbTIN,
         "TIN (((0 0,1 0,0 1,0 0)))"},
        {"POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)))", wkbPolygon,
         "POLYGON ((0 0,1 0,0 1,0 0))"},
        {"POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)))", wkbMultiLineString,
         "MULTILINESTRING ((0 0,1 0,0 1,0 0))"},
        {"MULTISURFACE (((0 0,1 0,0 1,0 0)))", wkbPolyhedralSurface,
         "POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)))"},
        {"CURVEPOLYGON ((0 0,1 0,0 1,0 0))", wkbPolyhedralSurface,
         "POLYHEDRALSURFACE (((0 0,1 0,0 1,0 0)))"},
        /* A curve polygon's ring reaches a multi line string. */
        {"CURVEPOLYGON (COMPOUNDCURVE ((0 0,1 0,0 1,0 0)))", wkbMultiCurve,
         "MULTICURVE (COMPOUNDCURVE ((0 0,1 0,0 1,0 0)))"},
    };
    for (const auto &sCase : asCases)
    {
        EXPECT_EQ(ForcedWkt(sCase.pszIn, sCase.eTarget), sCase.pszOut)
            << sCase.pszIn << " -> " << static_cast<int>(sCase.eTarget);
    }
}

TEST(ZEKForceTo, SameObjectAndReferences)
{
    /* A plain target drops Z and M in place. */
    ZEKGeometry *poPoint = GeomFromWkt("POINT ZM (1 2 3 4)").release();
    ZEKGeometry *poResult =
        ZEKGeometryFactory::forceTo(poPoint, wkbPoint, nullptr);
    EXPECT_EQ(poResult, poPoint);
    EXPECT_EQ(poResult->getGeometryType(), wkbPoint);
    delete poResult;

    /* Conversions that cannot be made hand the input back. */
    ZEKGeometry *poPentagon =
        GeomFromWkt("POLYGON ((0 0,2 0,2 2,1 3,0 2,0 0))").release();
    poResult = ZEKGeometryFactory::forceTo(poPentagon, wkbTIN, nullptr);
    EXPECT_EQ(poResult, poPentagon);
    poResult = ZEKGeometryFactory::forceTo(poResult, wkbTriangle, nullptr);
    EXPECT_EQ(poResult, poPentagon);
    delete poResult;

    EXPECT_EQ(ZEKGeometryFactory::forceTo(nullptr, wkbPoint, nullptr), nullptr);

    /* New containers carry the input's reference. */
    ZEKSpatialReference *poSRS = new ZEKSpatialReference();
    poSRS->SetWellKnownGeogCS("WGS84");
    const ZEKwkbGeometryType aeTargets[] = {
        wkbMultiPolygon, wkbPolyhedralSurface, wkbTIN, wkbGeometryCollection,
        wkbMultiSurface, wkbMultiLineString};
    for (ZEKwkbGeometryType eTarget : aeTargets)
    {
        ZEKGeometry *poGeom =
            GeomFromWkt("MULTIPOLYGON (((0 0,1 0,0 1,0 0)))").release();
        poGeom->assignSpatialReference(poSRS);
        std::unique_ptr<ZEKGeometry> poOut(
            ZEKGeometryFactory::forceTo(poGeom, eTarget, nullptr));
        ASSERT_TRUE(poOut);
        EXPECT_EQ(poOut->getSpatialReference(), poSRS) << eTarget;
    }
    poSRS->Release();
}

TEST(ZEKForceToLineString, MergesMembersWhoseEndsMeet)
{
    const struct
    {
        const char *pszIn;
        bool bOnlyInOrder;
        const char *pszOut;
    } asCases[] = {
        {"MULTILINESTRING ((0 0,1 1),(1 1,2 2))", true, "LINESTRING (0 0,1 1,2 2)"},
        {"MULTILINESTRING ((0 0,1 1),(2 2,1 1))", true,
         "MULTILINESTRING ((0 0,1 1),(2 2,1 1))"},
        {"MULTILINESTRING ((0 0,1 1),(2 2,1 1))", false,
         "LINESTRING (0 0,1 1,2 2)"},
        {"MULTILINESTRING ((1 1,2 2),(0 0,1 1))", true, "LINESTRING (0 0,1 1,2 2)"},
        {"MULTILINESTRING ((0 0,1 1),(2 2,3 3),(1 1,2 2))", true,
         "MULTILINESTRING ((0 0,1 1,2 2),(2 2,3 3))"},
        {"MULTILINESTRING ((0 0,1 1),(1 1,2 2),(2 2,3 3))", true,
         "LINESTRING (0 0,1 1,2 2,3 3)"},
        {"MULTILINESTRING EMPTY", true, "LINESTRING EMPTY"},
        {"GEOMETRYCOLLECTION (POINT (5 5),LINESTRING (0 0,1 1),"
         "LINESTRING (1 1,2 2))",
         true, "GEOMETRYCOLLECTION (POINT (5 5),LINESTRING (0 0,1 1,2 2))"},
        {"POLYGON ((0 0,1 0,1 1,0 0))", true, "LINESTRING (0 0,1 0,1 1,0 0)"},
        {"POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))", true,
         "POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))"},
        {"POLYGON EMPTY", true, "null"},
        {"POINT (1 1)", true, "POINT (1 1)"},
    };
    for (const auto &sCase : asCases)
    {
        std::unique_ptr<ZEKGeometry> poOut(ZEKGeometryFactory::forceToLineString(
            GeomFromWkt(sCase.pszIn).release(), sCase.bOnlyInOrder));
        EXPECT_EQ(poOut ? ToWkt(*poOut) : std::string("null"), sCase.pszOut)
            << sCase.pszIn;
    }

    /* A ring becomes a plain line string; arcs are stroked. */
    ZEKLinearRing *poRing = new ZEKLinearRing();
    poRing->addPoint(0, 0);
    poRing->addPoint(1, 0);
    poRing->addPoint(0, 0);
    std::unique_ptr<ZEKGeometry> poOut(ZEKGeometryFactory::forceToLineString(poRing));
    EXPECT_STREQ(poOut->getGeometryName(), "LINESTRING");
    poOut.reset(ZEKGeometryFactory::forceToLineString(
        GeomFromWkt("CIRCULARSTRING (0 0,1 1,2 0)").release()));
    EXPECT_EQ(poOut->getGeometryType(), wkbLineString);
    EXPECT_GT(poOut->toLineString()->getNumPoints(), 3);
}

TEST(ZEKForceToMultiPolygon, Collections)
{
    const struct
    {
        const char *pszIn;
        const char *pszOut;
    } asCases[] = {
        {"GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)),POINT (1 1))",
         "GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)),POINT (1 1))"},
        {"GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)),"
         "MULTIPOLYGON (((5 5,6 5,6 6,5 5)),((7 7,8 7,8 8,7 7))))",
         "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)),"
         "((7 7,8 7,8 8,7 7)))"},
        {"GEOMETRYCOLLECTION EMPTY", "MULTIPOLYGON EMPTY"},
        {"GEOMETRYCOLLECTION (TIN (((0 0,1 0,0 1,0 0))),"
         "POLYGON ((5 5,6 5,6 6,5 5)))",
         "MULTIPOLYGON (((0 0,1 0,0 1,0 0)),((5 5,6 5,6 6,5 5)))"},
        {"LINESTRING (0 0,1 1)", "LINESTRING (0 0,1 1)"},
    };
    for (const auto &sCase : asCases)
    {
        std::unique_ptr<ZEKGeometry> poOut(ZEKGeometryFactory::forceToMultiPolygon(
            GeomFromWkt(sCase.pszIn).release()));
        ASSERT_TRUE(poOut);
        EXPECT_EQ(ToWkt(*poOut), sCase.pszOut) << sCase.pszIn;
    }

    /* Curves are stroked. */
    std::unique_ptr<ZEKGeometry> poOut(ZEKGeometryFactory::forceToMultiPolygon(
        GeomFromWkt("CURVEPOLYGON (CIRCULARSTRING (0 0,2 0,0 0))").release()));
    EXPECT_EQ(poOut->getGeometryType(), wkbMultiPolygon);
    poOut.reset(ZEKGeometryFactory::forceToMultiPolygon(
        GeomFromWkt("MULTISURFACE (CURVEPOLYGON (CIRCULARSTRING (0 0,2 0,0 0)),"
                    "((5 5,6 5,6 6,5 5)))")
            .release()));
    EXPECT_EQ(poOut->getGeometryType(), wkbMultiPolygon);
    EXPECT_EQ(poOut->toMultiPolygon()->getNumGeometries(), 2);
}

TEST(ZEKForceToPolygon, RingsOfAllMembersInOrder)
{
    std::unique_ptr<ZEKGeometry> poOut(ZEKGeometryFactory::forceToPolygon(
        GeomFromWkt("MULTIPOLYGON (((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1)),"
                    "((20 20,30 20,30 30,20 20),(21 21,22 21,22 22,21 21)))")
            .release()));
    EXPECT_EQ(ToWkt(*poOut),
              "POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1),"
              "(20 20,30 20,30 30,20 20),(21 21,22 21,22 22,21 21))");

    poOut.reset(ZEKGeometryFactory::forceToPolygon(
        GeomFromWkt("GEOMETRYCOLLECTION (POINT (1 1),POLYGON ((0 0,1 0,1 1,0 0)))")
            .release()));
    EXPECT_EQ(ToWkt(*poOut), "POLYGON ((0 0,1 0,1 1,0 0))");

    poOut.reset(ZEKGeometryFactory::forceToPolygon(
        GeomFromWkt("CURVEPOLYGON ((0 0,1 0,1 1,0 0))").release()));
    EXPECT_EQ(ToWkt(*poOut), "POLYGON ((0 0,1 0,1 1,0 0))");
    poOut.reset(ZEKGeometryFactory::forceToPolygon(
        GeomFromWkt("COMPOUNDCURVE (CIRCULARSTRING (0 0,1 1,2 0),(2 0,0 0))")
            .release()));
    EXPECT_EQ(poOut->getGeometryType(), wkbPolygon);
    EXPECT_GT(poOut->toPolygon()->getExteriorRing()->getNumPoints(), 4);
}

TEST(ZEKForceToMultiLineStringAndPoint, Conversions)
{
    const struct
    {
        const char *pszIn;
        const char *pszLines;
        const char *pszPoints;
    } asCases[] = {
        {"GEOMETRYCOLLECTION (LINESTRING (0 0,1 1),LINESTRING (2 2,3 3))",
         "MULTILINESTRING ((0 0,1 1),(2 2,3 3))",
         "GEOMETRYCOLLECTION (LINESTRING (0 0,1 1),LINESTRING (2 2,3 3))"},
        {"GEOMETRYCOLLECTION (LINESTRING (0 0,1 1),POINT (2 2))",
         "GEOMETRYCOLLECTION (LINESTRING (0 0,1 1),POINT (2 2))",
         "GEOMETRYCOLLECTION (LINESTRING (0 0,1 1),POINT (2 2))"},
        {"GEOMETRYCOLLECTION (POINT (1 1),POINT (2 2))",
         "GEOMETRYCOLLECTION (POINT (1 1),POINT (2 2))",
         "MULTIPOINT (1 1,2 2)"},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),EMPTY)",
         "MULTILINESTRING ((0 0,1 0,1 1,0 0))",
         "MULTIPOLYGON (((0 0,1 0,1 1,0 0)))"},
        {"POINT (1 1)", "POINT (1 1)", "MULTIPOINT (1 1)"},
        {"MULTIPOINT (1 1)", "MULTIPOINT (1 1)", "MULTIPOINT (1 1)"},
    };
    for (const auto &sCase : asCases)
    {
        std::unique_ptr<ZEKGeometry> poLines(
            ZEKGeometryFactory::forceToMultiLineString(
                GeomFromWkt(sCase.pszIn).release()));
        EXPECT_EQ(ToWkt(*poLines), sCase.pszLines) << sCase.pszIn;
        std::unique_ptr<ZEKGeometry> poPoints(ZEKGeometryFactory::forceToMultiPoint(
            GeomFromWkt(sCase.pszIn).release()));
        EXPECT_EQ(ToWkt(*poPoints), sCase.pszPoints) << sCase.pszIn;
    }
    std::unique_ptr<ZEKGeometry> poOut(ZEKGeometryFactory::forceToMultiLineString(
        GeomFromWkt("MULTICURVE (CIRCULARSTRING (0 0,1 1,2 0))").release()));
    EXPECT_EQ(poOut->getGeometryType(), wkbMultiLineString);
}

TEST(ZEKRemoveLowerDimensionSubGeoms, KeepsTheHighestDimension)
{
    const struct
    {
        const char *pszIn;
        const char *pszOut;
    } asCases[] = {
        {"GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)),"
         "POLYGON ((5 5,6 5,6 6,5 5)),LINESTRING (0 0,1 1))",
         "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))"},
        {"GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)),POINT (1 1),POINT (2 2))",
         "POLYGON ((0 0,1 0,1 1,0 0))"},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)))", "MULTIPOLYGON (((0 0,1 0,1 1,0 0)))"},
        {"GEOMETRYCOLLECTION (POINT (1 1),MULTIPOINT ((2 2),(3 3)),POINT (4 4))",
         "MULTIPOINT (1 1,2 2,3 3,4 4)"},
        {"GEOMETRYCOLLECTION (LINESTRING (0 0,1 1),"
         "CIRCULARSTRING (0 0,1 1,2 0),POINT (1 1))",
         "MULTICURVE ((0 0,1 1),CIRCULARSTRING (0 0,1 1,2 0))"},
        {"GEOMETRYCOLLECTION EMPTY", "GEOMETRYCOLLECTION EMPTY"},
    };
    for (const auto &sCase : asCases)
    {
        auto poIn = GeomFromWkt(sCase.pszIn);
        const std::string osBefore = ToWkt(*poIn);
        std::unique_ptr<ZEKGeometry> poOut(
            ZEKGeometryFactory::removeLowerDimensionSubGeoms(poIn.get()));
        ASSERT_TRUE(poOut);
        EXPECT_NE(poOut.get(), poIn.get());
        EXPECT_EQ(ToWkt(*poOut), sCase.pszOut) << sCase.pszIn;
        EXPECT_EQ(ToWkt(*poIn), osBefore);
    }
    EXPECT_EQ(ZEKGeometryFactory::removeLowerDimensionSubGeoms(nullptr), nullptr);
}

TEST(ZEKForceTo, FlatFunctions)
{
    auto toWkt = [](ZEKGeometryH h)
    {
        std::unique_ptr<ZEKGeometry> poOwner(ZEKGeometry::FromHandle(h));
        return poOwner ? ToWkt(*poOwner) : std::string("null");
    };
    auto handle = [](const char *pszWkt)
    { return ZEKGeometry::ToHandle(GeomFromWkt(pszWkt).release()); };

    EXPECT_EQ(toWkt(ZEK_G_ForceTo(handle("POINT (1 2)"), wkbMultiPoint, nullptr)),
              "MULTIPOINT (1 2)");
    EXPECT_EQ(toWkt(ZEK_G_ForceToPolygon(handle("MULTIPOLYGON (((0 0,1 0,1 1,0 0)))"))),
              "POLYGON ((0 0,1 0,1 1,0 0))");
    EXPECT_EQ(toWkt(ZEK_G_ForceToMultiPolygon(handle("POLYGON ((0 0,1 0,1 1,0 0))"))),
              "MULTIPOLYGON (((0 0,1 0,1 1,0 0)))");
    /* The flat form merges in order only. */
    EXPECT_EQ(toWkt(ZEK_G_ForceToLineString(
                  handle("MULTILINESTRING ((0 0,1 1),(2 2,1 1))"))),
              "MULTILINESTRING ((0 0,1 1),(2 2,1 1))");
    EXPECT_EQ(toWkt(ZEK_G_ForceToMultiLineString(handle("LINESTRING (0 0,1 1)"))),
              "MULTILINESTRING ((0 0,1 1))");
    EXPECT_EQ(toWkt(ZEK_G_ForceToMultiPoint(handle("POINT (1 2)"))),
              "MULTIPOINT (1 2)");
    ZEKGeometryH hIn = handle("GEOMETRYCOLLECTION (POINT (1 1),LINESTRING (0 0,1 1))");
    EXPECT_EQ(toWkt(ZEK_G_RemoveLowerDimensionSubGeoms(hIn)),
              "LINESTRING (0 0,1 1)");
    ZEK_G_DestroyGeometry(hIn);
    EXPECT_EQ(ZEK_G_ForceToPolygon(nullptr), nullptr);
}

}  // namespace
