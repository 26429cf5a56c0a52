// The simple curve and line string: vertex storage, dimension changes and
// measures along the line.
#include <gtest/gtest.h>

#include "qox_error.h"
#include "zek_p.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::string Wkt(const ZEKGeometry &oGeom,
                ZEKwkbVariant eVariant = wkbVariantIso)
{
    ZEKWktOptions opts;
    opts.variant = eVariant;
    return oGeom.exportToWkt(opts);
}

ZEKLineString FromWkt(const char *pszWkt)
{
    ZEKLineString oLine;
    const char *psz = pszWkt;
    EXPECT_EQ(oLine.importFromWkt(&psz), ZEKERR_NONE) << pszWkt;
    return oLine;
}

/* Collects the reports of a scope. */
class ErrorCollector
{
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};

  public:
    ErrorCollector()
    {
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~ErrorCollector()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;
    const std::vector<QOXErrorHandlerAccumulatorStruct> &errors() const
    {
        return m_aoErrors;
    }
    std::string lastMessage() const
    {
        return m_aoErrors.empty() ? std::string() : m_aoErrors.back().msg;
    }
};

TEST(ZEKLineString, NewAndEmpty)
{
    ZEKLineString oLine;
    EXPECT_EQ(oLine.getNumPoints(), 0);
    EXPECT_TRUE(oLine.IsEmpty());
    EXPECT_EQ(oLine.getGeometryType(), wkbLineString);
    EXPECT_STREQ(oLine.getGeometryName(), "LINESTRING");
    EXPECT_EQ(oLine.getDimension(), 1);
    EXPECT_EQ(Wkt(oLine, wkbVariantOldOgc), "LINESTRING EMPTY");
    oLine.set3D(TRUE);
    EXPECT_EQ(Wkt(oLine), "LINESTRING Z EMPTY");
    EXPECT_EQ(Wkt(oLine, wkbVariantOldOgc), "LINESTRING EMPTY");

    /* A copy of an empty 3D line keeps its flags. */
    ZEKLineString oCopy(oLine);
    EXPECT_EQ(oCopy.getGeometryType(), wkbLineString25D);
    ZEKLineString oAssigned;
    oAssigned.addPoint(1, 2);
    oAssigned = oLine;
    EXPECT_EQ(oAssigned.getGeometryType(), wkbLineString25D);
    EXPECT_EQ(oAssigned.getNumPoints(), 0);

    ZEKEnvelope sEnv;
    oLine.getEnvelope(&sEnv);
    EXPECT_EQ(sEnv.MinX, 0);
    EXPECT_EQ(sEnv.MaxY, 0);
}

TEST(ZEKLineString, SettersGrowAndChangeDimension)
{
    ZEKLineString oLine;
    oLine.setPoint(5, 1, 2);
    ASSERT_EQ(oLine.getNumPoints(), 6);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(oLine.getX(i), 0);
        EXPECT_EQ(oLine.getY(i), 0);
    }
    EXPECT_EQ(oLine.getX(5), 1);

    {
        ErrorCollector oErrors;
        oLine.setNumPoints(134217728);
        EXPECT_EQ(oErrors.lastMessage(), "Too big point count.");
        ASSERT_EQ(oErrors.errors().size(), 1u);
        EXPECT_EQ(oErrors.errors()[0].no, QOXE_BadArgument);
    }
    EXPECT_EQ(oLine.getNumPoints(), 6);
    oLine.setNumPoints(2);
    EXPECT_EQ(oLine.getNumPoints(), 2);

    /* Z and M values read as 0 where there are none, in range or not. */
    for (int i = -1; i < 4; ++i)
    {
        EXPECT_EQ(oLine.getZ(i), 0);
        EXPECT_EQ(oLine.getM(i), 0);
    }

    ZEKLineString oLine2;
    oLine2.addPoint(0, 0);
    const ZEKPoint o3D(1, 2, 3);
    oLine2.setPoint(0, const_cast<ZEKPoint *>(&o3D));
    EXPECT_EQ(oLine2.getGeometryType(), wkbLineString);
    EXPECT_EQ(oLine2.getX(0), 1);
    oLine2.addPoint(&o3D);
    EXPECT_EQ(oLine2.getGeometryType(), wkbLineString25D);
    EXPECT_EQ(oLine2.getZ(0), 0);
    EXPECT_EQ(oLine2.getZ(1), 3);

    oLine2.addPointM(5, 6, 7);
    EXPECT_EQ(oLine2.getGeometryType(), wkbLineStringZM);
    EXPECT_EQ(oLine2.getM(2), 7);
    EXPECT_EQ(oLine2.getM(0), 0);
    EXPECT_EQ(oLine2.getZ(2), 0);

    oLine2.setCoordinateDimension(3);
    EXPECT_EQ(oLine2.getGeometryType(), wkbLineString25D);
    oLine2.setMeasured(TRUE);
    EXPECT_EQ(oLine2.getM(1), 0);
    oLine2.flattenTo2D();
    EXPECT_EQ(oLine2.getGeometryType(), wkbLineString);
    EXPECT_EQ(oLine2.CoordinateDimension(), 2);

    ZEKLineString oZ;
    oZ.setZ(2, 9);
    EXPECT_EQ(oZ.getNumPoints(), 3);
    EXPECT_EQ(oZ.getGeometryType(), wkbLineString25D);
    EXPECT_EQ(oZ.getZ(2), 9);
    oZ.setM(0, 4);
    EXPECT_EQ(oZ.getGeometryType(), wkbLineStringZM);
    EXPECT_EQ(oZ.getM(0), 4);
    EXPECT_EQ(oZ.getM(2), 0);

    /* Negative indexes are refused rather than written. */
    oZ.setPoint(-1, 5, 5);
    oZ.setZ(-3, 1);
    EXPECT_EQ(oZ.getNumPoints(), 3);
}

TEST(ZEKLineString, BulkSettersAndGetters)
{
    const ZEKRawPoint aoXY[] = {{1, 2}, {3, 4}, {5, 6}};
    const double adfZ[] = {10, 20, 30};
    const double adfM[] = {100, 200, 300};

    ZEKLineString oLine;
    oLine.setPoints(3, aoXY, adfZ, adfM);
    EXPECT_EQ(Wkt(oLine), "LINESTRING ZM (1 2 10 100,3 4 20 200,5 6 30 300)");
    oLine.setPoints(2, aoXY, nullptr, adfM);
    EXPECT_EQ(Wkt(oLine), "LINESTRING M (1 2 100,3 4 200)");
    /* The XY/Z form keeps M, and new vertices get M 0. */
    oLine.setPoints(3, aoXY, adfZ);
    EXPECT_EQ(Wkt(oLine), "LINESTRING ZM (1 2 10 100,3 4 20 200,5 6 30 0)");
    oLine.setPointsM(3, aoXY, nullptr);
    EXPECT_EQ(Wkt(oLine), "LINESTRING Z (1 2 10,3 4 20,5 6 30)");

    const double adfX[] = {7, 8};
    const double adfY[] = {9, 10};
    oLine.setPoints(2, adfX, adfY);
    EXPECT_EQ(Wkt(oLine), "LINESTRING (7 9,8 10)");
    oLine.setPoints(2, adfX, adfY, adfZ, adfM);
    EXPECT_EQ(Wkt(oLine), "LINESTRING ZM (7 9 10 100,8 10 20 200)");
    oLine.setPointsM(2, adfX, adfY, adfM);
    EXPECT_EQ(Wkt(oLine), "LINESTRING ZM (7 9 10 100,8 10 20 200)");
    oLine.setPointsM(2, adfX, adfY, nullptr);
    EXPECT_EQ(Wkt(oLine), "LINESTRING Z (7 9 10,8 10 20)");

    ZEKRawPoint aoOut[2];
    double adfZOut[2] = {-1, -1};
    oLine.getPoints(aoOut, adfZOut);
    EXPECT_EQ(aoOut[1].x, 8);
    EXPECT_EQ(adfZOut[1], 20);

    /* Strided copies: interleaved XYZM records, then separate planes. */
    oLine.setPoints(3, aoXY, adfZ, adfM);
    double adfRec[3 * 4] = {};
    oLine.getPoints(adfRec, 32, adfRec + 1, 32, adfRec + 2, 32, adfRec + 3, 32);
    EXPECT_EQ(std::vector<double>(adfRec, adfRec + 12),
              (std::vector<double>{1, 2, 10, 100, 3, 4, 20, 200, 5, 6, 30,
                                   300}));
    double adfXY[6] = {};
    double adfZPlane[3] = {};
    double adfMPlane[3] = {};
    oLine.getPoints(adfXY, 16, adfXY + 1, 16, adfZPlane, 8, adfMPlane, 8);
    EXPECT_EQ(adfXY[5], 6);
    EXPECT_EQ(adfZPlane[2], 30);
    EXPECT_EQ(adfMPlane[0], 100);
    /* A zero stride with a buffer: nothing is written. */
    double adfUntouched[3] = {-1, -1, -1};
    oLine.getPoints(adfUntouched, 0, nullptr, 8);
    EXPECT_EQ(adfUntouched[0], -1);

    ZEKLineString o2D;
    o2D.addPoint(1, 1);
    double adfZeros[1] = {5};
    o2D.getPoints(nullptr, 16, nullptr, 16, adfZeros, 8);
    EXPECT_EQ(adfZeros[0], 0);
}

TEST(ZEKLineString, EditVertices)
{
    ZEKLineString oLine = FromWkt("LINESTRING ZM (0 0 1 2,1 1 3 4,2 2 5 6)");
    EXPECT_FALSE(oLine.removePoint(-1));
    EXPECT_FALSE(oLine.removePoint(3));
    EXPECT_TRUE(oLine.removePoint(1));
    EXPECT_EQ(Wkt(oLine), "LINESTRING ZM (0 0 1 2,2 2 5 6)");

    oLine.reversePoints();
    EXPECT_EQ(Wkt(oLine), "LINESTRING ZM (2 2 5 6,0 0 1 2)");
    oLine.swapXY();
    oLine.setPoint(0, 7, 2);
    EXPECT_EQ(Wkt(oLine), "LINESTRING ZM (7 2 5 6,0 0 1 2)");

    const ZEKLineString oOther =
        FromWkt("LINESTRING (10 10,11 11,12 12,13 13)");
    ZEKLineString oSub;
    oSub.addSubLineString(&oOther, 1, 2);
    EXPECT_EQ(Wkt(oSub), "LINESTRING (11 11,12 12)");
    oSub.addSubLineString(&oOther, 3, 0);
    EXPECT_EQ(Wkt(oSub), "LINESTRING (11 11,12 12,13 13,12 12,11 11,10 10)");
    oSub.empty();
    oSub.addSubLineString(&oOther, 2);
    EXPECT_EQ(Wkt(oSub), "LINESTRING (12 12,13 13)");
    oSub.addSubLineString(&oOther, 4, 0);
    oSub.addSubLineString(&oOther, -1, 2);
    EXPECT_EQ(oSub.getNumPoints(), 2);

    /* A Z line taking vertices without Z gives them Z 0. */
    ZEKLineString oZ = FromWkt("LINESTRING Z (0 0 9)");
    oZ.addSubLineString(&oOther, 0, 1);
    EXPECT_EQ(Wkt(oZ), "LINESTRING Z (0 0 9,10 10 0,11 11 0)");
    ZEKLineString o2D;
    const ZEKLineString oOtherZ = FromWkt("LINESTRING Z (1 1 1,2 2 2)");
    o2D.addPoint(0, 0);
    o2D.addSubLineString(&oOtherZ, 1, 0);
    EXPECT_EQ(Wkt(o2D), "LINESTRING Z (0 0 0,2 2 2,1 1 1)");
}

TEST(ZEKLineString, EqualsIgnoresM)
{
    const ZEKLineString oA = FromWkt("LINESTRING M (0 0 1,1 1 2)");
    const ZEKLineString oB = FromWkt("LINESTRING M (0 0 5,1 1 6)");
    EXPECT_TRUE(oA.Equals(&oB));
    const ZEKLineString oC = FromWkt("LINESTRING M (0 0 5,1 2 6)");
    EXPECT_FALSE(oA.Equals(&oC));
    const ZEKLineString oD = FromWkt("LINESTRING (0 0,1 1)");
    EXPECT_FALSE(oA.Equals(&oD));
    const ZEKLineString oE = FromWkt("LINESTRING (0 0,1 1,2 2)");
    EXPECT_FALSE(oD.Equals(&oE));
    EXPECT_TRUE(ZEKLineString().Equals(&*std::make_unique<ZEKLineString>()));
    const ZEKLineString oNaN = FromWkt("LINESTRING (0 0,1 1)");
    ZEKLineString oNaN2(oNaN);
    oNaN2.setPoint(1, std::numeric_limits<double>::quiet_NaN(), 1);
    EXPECT_FALSE(oNaN2.Equals(&*std::unique_ptr<ZEKGeometry>(oNaN2.clone())));
}

TEST(ZEKLineString, LengthAndValue)
{
    const ZEKLineString oLine = FromWkt("LINESTRING (0 0,3 4,3 4)");
    EXPECT_EQ(oLine.get_Length(), 5);

    ZEKPoint oPoint;
    oLine.Value(2.5, &oPoint);
    EXPECT_DOUBLE_EQ(oPoint.getX(), 1.5);
    EXPECT_DOUBLE_EQ(oPoint.getY(), 2);
    oLine.Value(-1, &oPoint);
    EXPECT_EQ(oPoint.getX(), 0);
    oLine.Value(10, &oPoint);
    EXPECT_EQ(oPoint.getX(), 3);
    EXPECT_EQ(oPoint.getY(), 4);

    const ZEKLineString oLine3D = FromWkt("LINESTRING (0 0 0,0 10 100)");
    ZEKPoint o3D;
    oLine3D.Value(2.5, &o3D);
    EXPECT_TRUE(o3D.Is3D());
    EXPECT_DOUBLE_EQ(o3D.getZ(), 25);

    /* An empty line has no start: the point comes back empty. */
    ZEKPoint oP(1, 1);
    ZEKLineString().Value(1, &oP);
    EXPECT_TRUE(oP.IsEmpty());
}

TEST(ZEKLineString, SubLine)
{
    const ZEKLineString oLine = FromWkt("LINESTRING (0 0,10 0)");
    const struct
    {
        double dfFrom, dfTo;
        int bAsRatio;
        const char *pszExpected;
    } asCases[] = {
        {0.25, 0.75, TRUE, "LINESTRING (2.5 0.0,7.5 0.0)"},
        {5, 20, FALSE, "LINESTRING (5 0,10 0)"},
        {0, 10, FALSE, "LINESTRING (0 0,10 0)"},
        {-5, 3, FALSE, "LINESTRING (0 0,3 0)"},
    };
    for (const auto &c : asCases)
    {
        std::unique_ptr<ZEKLineString> poSub(
            oLine.getSubLine(c.dfFrom, c.dfTo, c.bAsRatio));
        ASSERT_NE(poSub, nullptr);
        EXPECT_EQ(Wkt(*poSub), c.pszExpected);
    }

    const ZEKLineString oPoly = FromWkt("LINESTRING Z (0 0 0,10 0 10,10 10 20)");
    std::unique_ptr<ZEKLineString> poSub(oPoly.getSubLine(0, 15, FALSE));
    ASSERT_NE(poSub, nullptr);
    EXPECT_EQ(Wkt(*poSub), "LINESTRING Z (0 0 0,10 0 10,10 5 15)");
    poSub.reset(oPoly.getSubLine(5, 12, FALSE));
    EXPECT_EQ(Wkt(*poSub), "LINESTRING Z (5 0 5,10 0 10,10 2 12)");

    ErrorCollector oErrors;
    EXPECT_EQ(oLine.getSubLine(12, 20, FALSE), nullptr);
    EXPECT_EQ(oErrors.lastMessage(), "Input distances are invalid.");
    EXPECT_EQ(oLine.getSubLine(6, 5, FALSE), nullptr);
    EXPECT_EQ(oLine.getSubLine(std::nan(""), 5, FALSE), nullptr);
    EXPECT_EQ(ZEKLineString().getSubLine(0, 1, FALSE), nullptr);
    EXPECT_EQ(oErrors.errors().size(), 4u);
}

TEST(ZEKLineString, Segmentize)
{
    const struct
    {
        const char *pszIn;
        double dfMaxLength;
        const char *pszExpected;
    } asCases[] = {
        {"LINESTRING (0 0,3 0)", 1, "LINESTRING (0 0,1 0,2 0,3 0)"},
        {"LINESTRING (0 0,1.000001 0)", 1, "LINESTRING (0 0,1.000001 0.0)"},
        {"LINESTRING (3 0,0 0)", 1, "LINESTRING (3 0,2 0,1 0,0 0)"},
        /* Densified in the canonical direction (from the end here), so the new
         * vertex takes the Z and M of that direction's segment start. */
        {"LINESTRING Z (0 0 5,0 2 9)", 1, "LINESTRING Z (0 0 5,0 1 9,0 2 9)"},
        {"LINESTRING M (2 0 5,0 0 9)", 1, "LINESTRING M (2 0 5,1 0 5,0 0 9)"},
        {"LINESTRING (0 0)", 1, "LINESTRING (0 0)"},
    };
    for (const auto &c : asCases)
    {
        ZEKLineString oLine = FromWkt(c.pszIn);
        oLine.segmentize(c.dfMaxLength);
        EXPECT_EQ(Wkt(oLine), c.pszExpected) << c.pszIn;
    }

    ZEKLineString oLine = FromWkt("LINESTRING (0 0,3 0)");
    ErrorCollector oErrors;
    oLine.segmentize(0);
    EXPECT_EQ(oErrors.lastMessage(), "dfMaxLength must be strictly positive");
    oLine.segmentize(1e-300);
    EXPECT_EQ(oErrors.lastMessage().rfind("Too many points in a segment: ", 0),
              0u);
    oLine.segmentize(std::nan(""));
    EXPECT_EQ(oErrors.errors().size(), 3u);
    EXPECT_EQ(oLine.getNumPoints(), 2);
}

TEST(ZEKLineString, LinearArea)
{
    EXPECT_EQ(FromWkt("LINESTRING (0 0,1 0,1 1)").get_LinearArea(), 0);
    EXPECT_EQ(FromWkt("LINESTRING (0 0,1 0,1 1,0 0)").get_LinearArea(), 0.5);
    EXPECT_EQ(FromWkt("LINESTRING (0 0,1 0,1 1,0 0)").get_Area(), 0.5);
    EXPECT_EQ(FromWkt("LINESTRING (0 0,0 1,1 1,0 0)").get_Area(), 0.5);
    EXPECT_EQ(FromWkt("LINESTRING (0 0,1 0,1 1,0 0)").get_AreaOfCurveSegments(),
              0);
    EXPECT_EQ(FromWkt("LINESTRING (0 0)").get_LinearArea(), 0);
}

TEST(ZEKLineString, CastsAndTransfer)
{
    {
        ErrorCollector oErrors;
        ZEKLineString *poOpen = new ZEKLineString(FromWkt("LINESTRING (0 0,1 1)"));
        EXPECT_EQ(ZEKLineString::CastToLinearRing(poOpen), nullptr);
        EXPECT_EQ(oErrors.lastMessage(),
                  "Cannot convert non-closed linestring to linearring");
        EXPECT_EQ(ZEKLineString::CastToLinearRing(new ZEKLineString()), nullptr);
    }

    ZEKLineString *poClosed =
        new ZEKLineString(FromWkt("LINESTRING Z (0 0 1,1 0 1,1 1 1,0 0 1)"));
    std::unique_ptr<ZEKLinearRing> poRing(
        ZEKCurve::CastToLinearRing(poClosed));
    ASSERT_NE(poRing, nullptr);
    EXPECT_STREQ(poRing->getGeometryName(), "LINEARRING");
    EXPECT_EQ(poRing->getGeometryType(), wkbLineString25D);
    EXPECT_EQ(poRing->getNumPoints(), 4);
    EXPECT_EQ(poRing->getZ(3), 1);

    std::unique_ptr<ZEKLineString> poBack(
        ZEKCurve::CastToLineString(poRing.release()));
    ASSERT_NE(poBack, nullptr);
    EXPECT_STREQ(poBack->getGeometryName(), "LINESTRING");
    EXPECT_EQ(Wkt(*poBack), "LINESTRING Z (0 0 1,1 0 1,1 1 1,0 0 1)");

    /* A line string casts to itself. */
    ZEKLineString *poSame = poBack.get();
    EXPECT_EQ(ZEKCurve::CastToLineString(poBack.release()), poSame);
    delete poSame;

    std::unique_ptr<ZEKLineString> poLinear(
        FromWkt("LINESTRING (0 0,1 1)").CurveToLine());
    EXPECT_EQ(Wkt(*poLinear), "LINESTRING (0 0,1 1)");
}

TEST(ZEKCurve, ClosedAndConvex)
{
    EXPECT_FALSE(FromWkt("LINESTRING Z (0 0 0,1 1 1,0 0 1)").get_IsClosed());
    EXPECT_TRUE(FromWkt("LINESTRING Z (0 0 0,1 1 1,0 0 0)").get_IsClosed());
    EXPECT_TRUE(FromWkt("LINESTRING (0 0,1 1,0 0)").get_IsClosed());
    EXPECT_TRUE(FromWkt("LINESTRING M (0 0 1,1 1 1,0 0 2)").get_IsClosed());

    /* Clockwise squares never turn left. */
    EXPECT_TRUE(FromWkt("LINESTRING (0 0,0 1,1 1,1 0,0 0)").IsConvex());
    EXPECT_FALSE(FromWkt("LINESTRING (0 0,1 0,1 1,0 1,0 0)").IsConvex());
    EXPECT_TRUE(FromWkt("LINESTRING (0 0,1 1)").IsConvex());
    EXPECT_TRUE(ZEKLineString().IsConvex());
}

class ZEKTestCurveProbe : public ZEKLineString
{
  public:
    int contains(const ZEKPoint *p) const
    {
        return ContainsPoint(p);
    }
    int intersects(const ZEKPoint *p) const
    {
        return IntersectsPoint(p);
    }
};

TEST(ZEKCurve, PointTestsUndecided)
{
    ZEKTestCurveProbe oProbe;
    const ZEKPoint oPoint(0, 0);
    EXPECT_EQ(oProbe.contains(&oPoint), -1);
    EXPECT_EQ(oProbe.intersects(&oPoint), -1);
}

}  // namespace
