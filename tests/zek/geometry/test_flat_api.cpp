// The flat geometry interface: null-handle reports and neutral results of
// every function, the vertex and part accessors over every geometry kind,
// and the measures.
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "zek_p.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

ZEKGeometryH H(const std::unique_ptr<ZEKGeometry> &poGeom)
{
    return ZEKGeometry::ToHandle(poGeom.get());
}

/* Doubles as text without the process locale. */
std::string Num(double dfVal)
{
    return dfVal == 0.0 ? "0" : "non-zero";
}

std::string LastMessage(const ErrorCollector &oErrors)
{
    return oErrors.aoErrors.empty() ? std::string() : oErrors.aoErrors.back().msg;
}

TEST(ZEKFlatGeometry, NullHandles)
{
    auto poPoint = GeomFromWkt("POINT (1 2)");
    ZEKGeometryH hOther = H(poPoint);
    unsigned char abyBuf[64];
    char *pszText = nullptr;
    double dfX = 0;
    double dfY = 0;

    /* Function name, handle name in the report, and the call (its result
     * as text). */
    const struct
    {
        const char *pszFunc;
        const char *pszHandle;
        std::function<std::string()> fn;
        const char *pszResult;
    } asCases[] = {
        {"ZEK_G_Clone", "hGeom", [] { return std::to_string(ZEK_G_Clone(nullptr) == nullptr); }, "1"},
        {"ZEK_G_GetDimension", "hGeom", [] { return std::to_string(ZEK_G_GetDimension(nullptr)); }, "0"},
        {"ZEK_G_GetCoordinateDimension", "hGeom", [] { return std::to_string(ZEK_G_GetCoordinateDimension(nullptr)); }, "0"},
        {"ZEK_G_CoordinateDimension", "hGeom", [] { return std::to_string(ZEK_G_CoordinateDimension(nullptr)); }, "0"},
        {"ZEK_G_Is3D", "hGeom", [] { return std::to_string(ZEK_G_Is3D(nullptr)); }, "0"},
        {"ZEK_G_IsMeasured", "hGeom", [] { return std::to_string(ZEK_G_IsMeasured(nullptr)); }, "0"},
        {"ZEK_G_IsEmpty", "hGeom", [] { return std::to_string(ZEK_G_IsEmpty(nullptr)); }, "1"},
        {"ZEK_G_IsValid", "hGeom", [] { return std::to_string(ZEK_G_IsValid(nullptr)); }, "0"},
        {"ZEK_G_IsSimple", "hGeom", [] { return std::to_string(ZEK_G_IsSimple(nullptr)); }, "1"},
        {"ZEK_G_IsRing", "hGeom", [] { return std::to_string(ZEK_G_IsRing(nullptr)); }, "0"},
        {"ZEK_G_GetGeometryType", "hGeom", [] { return std::to_string(ZEK_G_GetGeometryType(nullptr)); }, "0"},
        {"ZEK_G_GetGeometryName", "hGeom", [] { return std::string("[") + ZEK_G_GetGeometryName(nullptr) + "]"; }, "[]"},
        {"ZEK_G_GetSpatialReference", "hGeom", [] { return std::to_string(ZEK_G_GetSpatialReference(nullptr) == nullptr); }, "1"},
        {"ZEK_G_WkbSize", "hGeom", [] { return std::to_string(ZEK_G_WkbSize(nullptr)); }, "0"},
        {"ZEK_G_WkbSizeEx", "hGeom", [] { return std::to_string(ZEK_G_WkbSizeEx(nullptr)); }, "0"},
        {"ZEK_G_ImportFromWkb", "hGeom", [&abyBuf] { return std::to_string(ZEK_G_ImportFromWkb(nullptr, abyBuf, 10)); }, "6"},
        {"ZEK_G_ExportToWkb", "hGeom", [&abyBuf] { return std::to_string(ZEK_G_ExportToWkb(nullptr, wkbNDR, abyBuf)); }, "6"},
        {"ZEK_G_ExportToIsoWkb", "hGeom", [&abyBuf] { return std::to_string(ZEK_G_ExportToIsoWkb(nullptr, wkbNDR, abyBuf)); }, "6"},
        {"ZEK_G_ImportFromWkt", "hGeom", [&pszText] { return std::to_string(ZEK_G_ImportFromWkt(nullptr, &pszText)); }, "6"},
        {"ZEK_G_ExportToWkt", "hGeom", [&pszText] { return std::to_string(ZEK_G_ExportToWkt(nullptr, &pszText)); }, "6"},
        {"ZEK_G_ExportToIsoWkt", "hGeom", [&pszText] { return std::to_string(ZEK_G_ExportToIsoWkt(nullptr, &pszText)); }, "6"},
        {"ZEK_G_Transform", "hGeom", [] { return std::to_string(ZEK_G_Transform(nullptr, nullptr)); }, "6"},
        {"ZEK_G_TransformTo", "hGeom", [] { return std::to_string(ZEK_G_TransformTo(nullptr, nullptr)); }, "6"},
        {"ZEK_G_HasCurveGeometry", "hGeom", [] { return std::to_string(ZEK_G_HasCurveGeometry(nullptr, 0)); }, "0"},
        {"ZEK_G_GetCurveGeometry", "hGeom", [] { return std::to_string(ZEK_G_GetCurveGeometry(nullptr, nullptr) == nullptr); }, "1"},
        {"ZEK_G_GetLinearGeometry", "hGeom", [] { return std::to_string(ZEK_G_GetLinearGeometry(nullptr, 0, nullptr) == nullptr); }, "1"},
        {"ZEK_G_Intersects", "hGeom", [hOther] { return std::to_string(ZEK_G_Intersects(nullptr, hOther)); }, "0"},
        {"ZEK_G_Intersects", "hOtherGeom", [hOther] { return std::to_string(ZEK_G_Intersects(hOther, nullptr)); }, "0"},
        {"ZEK_G_Intersect", "hGeom", [hOther] { return std::to_string(ZEK_G_Intersect(nullptr, hOther)); }, "0"},
        {"ZEK_G_Disjoint", "hThis", [hOther] { return std::to_string(ZEK_G_Disjoint(nullptr, hOther)); }, "0"},
        {"ZEK_G_Touches", "hThis", [hOther] { return std::to_string(ZEK_G_Touches(nullptr, hOther)); }, "0"},
        {"ZEK_G_Crosses", "hThis", [hOther] { return std::to_string(ZEK_G_Crosses(nullptr, hOther)); }, "0"},
        {"ZEK_G_Within", "hThis", [hOther] { return std::to_string(ZEK_G_Within(nullptr, hOther)); }, "0"},
        {"ZEK_G_Contains", "hThis", [hOther] { return std::to_string(ZEK_G_Contains(nullptr, hOther)); }, "0"},
        {"ZEK_G_Overlaps", "hThis", [hOther] { return std::to_string(ZEK_G_Overlaps(nullptr, hOther)); }, "0"},
        {"ZEK_G_Boundary", "hTarget", [] { return std::to_string(ZEK_G_Boundary(nullptr) == nullptr); }, "1"},
        {"ZEK_G_GetBoundary", "hTarget", [] { return std::to_string(ZEK_G_GetBoundary(nullptr) == nullptr); }, "1"},
        {"ZEK_G_ConvexHull", "hTarget", [] { return std::to_string(ZEK_G_ConvexHull(nullptr) == nullptr); }, "1"},
        {"ZEK_G_Buffer", "hTarget", [] { return std::to_string(ZEK_G_Buffer(nullptr, 1, 8) == nullptr); }, "1"},
        {"ZEK_G_OffsetCurve", "hTarget", [] { return std::to_string(ZEK_G_OffsetCurve(nullptr, 1, 8) == nullptr); }, "1"},
        {"ZEK_G_Polygonize", "hTarget", [] { return std::to_string(ZEK_G_Polygonize(nullptr) == nullptr); }, "1"},
        {"ZEK_G_Intersection", "hThis", [hOther] { return std::to_string(ZEK_G_Intersection(nullptr, hOther) == nullptr); }, "1"},
        {"ZEK_G_Union", "hThis", [hOther] { return std::to_string(ZEK_G_Union(nullptr, hOther) == nullptr); }, "1"},
        {"ZEK_G_Difference", "hThis", [hOther] { return std::to_string(ZEK_G_Difference(nullptr, hOther) == nullptr); }, "1"},
        {"ZEK_G_SymDifference", "hThis", [hOther] { return std::to_string(ZEK_G_SymDifference(nullptr, hOther) == nullptr); }, "1"},
        {"ZEK_G_SymmetricDifference", "hThis", [hOther] { return std::to_string(ZEK_G_SymmetricDifference(nullptr, hOther) == nullptr); }, "1"},
        {"ZEK_G_UnionCascaded", "hThis", [] { return std::to_string(ZEK_G_UnionCascaded(nullptr) == nullptr); }, "1"},
        {"ZEK_G_Simplify", "hThis", [] { return std::to_string(ZEK_G_Simplify(nullptr, 1) == nullptr); }, "1"},
        {"ZEK_G_SimplifyPreserveTopology", "hThis", [] { return std::to_string(ZEK_G_SimplifyPreserveTopology(nullptr, 1) == nullptr); }, "1"},
        {"ZEK_G_DelaunayTriangulation", "hThis", [] { return std::to_string(ZEK_G_DelaunayTriangulation(nullptr, 0, 0) == nullptr); }, "1"},
        {"ZEK_G_Normalize", "hGeom", [] { return std::to_string(ZEK_G_Normalize(nullptr) == nullptr); }, "1"},
        {"ZEK_G_MakeValid", "hGeom", [] { return std::to_string(ZEK_G_MakeValid(nullptr) == nullptr); }, "1"},
        {"ZEK_G_MakeValidEx", "hGeom", [] { return std::to_string(ZEK_G_MakeValidEx(nullptr, nullptr) == nullptr); }, "1"},
        {"ZEK_G_Distance", "hFirst", [hOther] { return Num(ZEK_G_Distance(nullptr, hOther)); }, "0"},
        {"ZEK_G_Distance3D", "hFirst", [hOther] { return Num(ZEK_G_Distance3D(nullptr, hOther)); }, "0"},
        {"ZEK_G_Centroid", "hGeom", [hOther] { return std::to_string(ZEK_G_Centroid(nullptr, hOther)); }, "6"},
        {"ZEK_G_PointOnSurface", "hGeom", [] { return std::to_string(ZEK_G_PointOnSurface(nullptr) == nullptr); }, "1"},
        {"ZEK_G_GetPointCount", "hGeom", [] { return std::to_string(ZEK_G_GetPointCount(nullptr)); }, "0"},
        {"ZEK_G_GetX", "hGeom", [] { return Num(ZEK_G_GetX(nullptr, 0)); }, "0"},
        {"ZEK_G_GetY", "hGeom", [] { return Num(ZEK_G_GetY(nullptr, 0)); }, "0"},
        {"ZEK_G_GetZ", "hGeom", [] { return Num(ZEK_G_GetZ(nullptr, 0)); }, "0"},
        {"ZEK_G_GetM", "hGeom", [] { return Num(ZEK_G_GetM(nullptr, 0)); }, "0"},
        {"ZEK_G_GetPoint", "hGeom", [&dfX, &dfY] { ZEK_G_GetPoint(nullptr, 0, &dfX, &dfY, nullptr); return std::string("-"); }, "-"},
        {"ZEK_G_GetPoints", "hGeom", [] { return std::to_string(ZEK_G_GetPoints(nullptr, nullptr, 8, nullptr, 8, nullptr, 0)); }, "0"},
        {"ZEK_G_Value", "hGeom", [] { return std::to_string(ZEK_G_Value(nullptr, 1) == nullptr); }, "1"},
        {"ZEK_G_GetGeometryCount", "hGeom", [] { return std::to_string(ZEK_G_GetGeometryCount(nullptr)); }, "0"},
        {"ZEK_G_GetGeometryRef", "hGeom", [] { return std::to_string(ZEK_G_GetGeometryRef(nullptr, 0) == nullptr); }, "1"},
        {"ZEK_G_AddGeometry", "hGeom", [hOther] { return std::to_string(ZEK_G_AddGeometry(nullptr, hOther)); }, "4"},
        {"ZEK_G_AddGeometry", "hNewSubGeom", [hOther] { return std::to_string(ZEK_G_AddGeometry(hOther, nullptr)); }, "4"},
        {"ZEK_G_AddGeometryDirectly", "hNewSubGeom", [hOther] { return std::to_string(ZEK_G_AddGeometryDirectly(hOther, nullptr)); }, "4"},
        {"ZEK_G_RemoveGeometry", "hGeom", [] { return std::to_string(ZEK_G_RemoveGeometry(nullptr, 0, 1)); }, "6"},
        {"ZEK_G_Area", "hGeom", [] { return Num(ZEK_G_Area(nullptr)); }, "0"},
        {"ZEK_G_GetArea", "hGeom", [] { return Num(ZEK_G_GetArea(nullptr)); }, "0"},
        {"ZEK_G_Length", "hGeom", [] { return Num(ZEK_G_Length(nullptr)); }, "0"},
        {"ZEK_G_Empty", "hGeom", [] { ZEK_G_Empty(nullptr); return std::string("-"); }, "-"},
        {"ZEK_G_Set3D", "hGeom", [] { ZEK_G_Set3D(nullptr, 1); return std::string("-"); }, "-"},
        {"ZEK_G_SwapXY", "hGeom", [] { ZEK_G_SwapXY(nullptr); return std::string("-"); }, "-"},
        {"ZEK_G_FlattenTo2D", "hGeom", [] { ZEK_G_FlattenTo2D(nullptr); return std::string("-"); }, "-"},
        {"ZEK_G_Segmentize", "hGeom", [] { ZEK_G_Segmentize(nullptr, 1); return std::string("-"); }, "-"},
        {"ZEK_G_SetPoint_2D", "hGeom", [] { ZEK_G_SetPoint_2D(nullptr, 0, 1, 2); return std::string("-"); }, "-"},
        {"ZEK_G_AddPoint", "hGeom", [] { ZEK_G_AddPoint(nullptr, 1, 2, 3); return std::string("-"); }, "-"},
        {"ZEK_G_SetPoints", "hGeom", [] { ZEK_G_SetPoints(nullptr, 0, nullptr, 8, nullptr, 8, nullptr, 0); return std::string("-"); }, "-"},
        {"ZEK_G_AssignSpatialReference", "hGeom", [] { ZEK_G_AssignSpatialReference(nullptr, nullptr); return std::string("-"); }, "-"},
    };
    for (const auto &sCase : asCases)
    {
        ErrorCollector oErrors;
        EXPECT_EQ(sCase.fn(), sCase.pszResult) << sCase.pszFunc;
        const std::string osExpected = std::string("Pointer '") + sCase.pszHandle +
                                       "' is NULL in '" + sCase.pszFunc + "'.\n";
        ASSERT_EQ(oErrors.aoErrors.size(), 1U) << sCase.pszFunc;
        EXPECT_EQ(oErrors.aoErrors[0].msg, osExpected);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_NullObject);
    }

    ErrorCollector oErrors;
    EXPECT_FALSE(ZEK_G_Equals(hOther, nullptr));
    EXPECT_EQ(LastMessage(oErrors), "hOther was NULL in ZEK_G_Equals");
    EXPECT_FALSE(ZEK_G_Equal(nullptr, hOther));
    EXPECT_EQ(LastMessage(oErrors), "hGeom was NULL in ZEK_G_Equal");
    EXPECT_FALSE(ZEK_G_Equal(hOther, nullptr));
    EXPECT_EQ(LastMessage(oErrors), "hOther was NULL in ZEK_G_Equal");
    EXPECT_TRUE(ZEK_G_Equal(hOther, hOther));
}

TEST(ZEKFlatGeometry, VertexAccessorsByKind)
{
    auto poPoint = GeomFromWkt("POINT ZM (1 2 3 4)");
    auto poLine = GeomFromWkt("LINESTRING (0 0,1 1,2 0)");
    auto poArc = GeomFromWkt("CIRCULARSTRING (0 0,1 1,2 0)");
    auto poCompound = GeomFromWkt("COMPOUNDCURVE ((0 0,1 1),(1 1,2 0,3 3))");
    auto poPolygon = GeomFromWkt("POLYGON ((0 0,1 0,1 1,0 0))");

    EXPECT_EQ(ZEK_G_GetPointCount(H(poPoint)), 1);
    EXPECT_EQ(ZEK_G_GetPointCount(H(poArc)), 3);
    EXPECT_EQ(ZEK_G_GetPointCount(H(poCompound)), 4);
    EXPECT_EQ(ZEK_G_GetPointCount(H(poPolygon)), 0);

    EXPECT_EQ(ZEK_G_GetM(H(poPoint), 0), 4.0);
    EXPECT_EQ(ZEK_G_GetY(H(poArc), 1), 1.0);
    ErrorCollector oErrors;
    EXPECT_EQ(ZEK_G_GetX(H(poCompound), 0), 0.0);
    EXPECT_EQ(LastMessage(oErrors), "Incompatible geometry for operation");
    EXPECT_EQ(ZEK_G_GetX(H(poPoint), 1), 0.0);
    EXPECT_EQ(LastMessage(oErrors), "Only i == 0 is supported");
    EXPECT_EQ(ZEK_G_GetX(H(poLine), 3), 0.0);
    EXPECT_EQ(LastMessage(oErrors), "Index out of bounds");
    EXPECT_EQ(oErrors.aoErrors.back().no, QOXE_Unsupported);

    double x = 9;
    double y = 9;
    double z = 9;
    double m = 9;
    ZEK_G_GetPoint(H(poLine), 3, &x, &y, &z);
    EXPECT_EQ(LastMessage(oErrors), "Index out of bounds");
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(z, 0.0);
    x = y = 9;
    ZEK_G_GetPoint(H(poPoint), 1, &x, &y, nullptr);
    EXPECT_EQ(x, 9.0);
    ZEK_G_GetPointZM(H(poPoint), 0, &x, &y, &z, &m);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(z, 3.0);
    EXPECT_EQ(m, 4.0);

    /* Setters grow curves and set the point's flags. */
    auto poTwo = GeomFromWkt("LINESTRING (0 0,1 1)");
    ZEK_G_SetPoint(H(poTwo), 5, 7, 8, 9);
    EXPECT_EQ(ZEK_G_GetPointCount(H(poTwo)), 6);
    EXPECT_EQ(ZEK_G_GetZ(H(poTwo), 5), 9.0);
    ZEK_G_SetPoint(H(poTwo), -1, 7, 8, 9);
    EXPECT_EQ(LastMessage(oErrors), "Index out of bounds");
    ZEKPoint oPoint;
    ZEKGeometryH hPoint = ZEKGeometry::ToHandle(&oPoint);
    ZEK_G_SetPointM(hPoint, 0, 1, 2, 3);
    EXPECT_EQ(oPoint.getGeometryType(), wkbPointM);
    ZEK_G_SetPoint(hPoint, 1, 1, 2, 3);
    EXPECT_EQ(LastMessage(oErrors), "Only i == 0 is supported");
    ZEK_G_AddPointZM(hPoint, 5, 6, 7, 8);
    EXPECT_EQ(ToWkt(oPoint, wkbVariantIso), "POINT ZM (5 6 7 8)");
    ZEK_G_AddPoint_2D(H(poArc), 3, 3);
    EXPECT_EQ(ZEK_G_GetPointCount(H(poArc)), 4);
    ZEK_G_AddPoint_2D(H(poPolygon), 3, 3);
    EXPECT_EQ(LastMessage(oErrors), "Incompatible geometry for operation");
    ZEK_G_SetPointCount(H(poLine), 2);
    EXPECT_EQ(ZEK_G_GetPointCount(H(poLine)), 2);
    ZEK_G_SetPointCount(hPoint, 2);
    EXPECT_EQ(LastMessage(oErrors), "Incompatible geometry for operation");

    /* Strided arrays, in and out. */
    struct XYZ
    {
        double x, y, z;
    };
    const XYZ asPts[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    ZEKLineString oLS;
    ZEK_G_SetPoints(ZEKGeometry::ToHandle(&oLS), 3, &asPts[0].x, sizeof(XYZ),
                    &asPts[0].y, sizeof(XYZ), &asPts[0].z, sizeof(XYZ));
    EXPECT_EQ(ToWkt(oLS), "LINESTRING (1 2 3,4 5 6,7 8 9)");
    const double adfX[] = {1, 2};
    const double adfY[] = {3, 4};
    const double dfZ = 7;
    ZEK_G_SetPoints(ZEKGeometry::ToHandle(&oLS), 2, adfX, 8, adfY, 8, &dfZ, 0);
    EXPECT_EQ(ToWkt(oLS), "LINESTRING (1 3 7,2 4 7)");
    ZEK_G_SetPoints(ZEKGeometry::ToHandle(&oLS), 2, adfX, 8, adfY, 8, nullptr, 0);
    EXPECT_EQ(ToWkt(oLS), "LINESTRING (1 3,2 4)");
    const double adfM[] = {10, 11};
    ZEK_G_SetPointsZM(ZEKGeometry::ToHandle(&oLS), 2, adfX, 8, adfY, 8, nullptr,
                      0, adfM, 8);
    EXPECT_EQ(ToWkt(oLS, wkbVariantIso), "LINESTRING M (1 3 10,2 4 11)");
    ZEK_G_SetPoints(ZEKGeometry::ToHandle(&oLS), 2, nullptr, 8, adfY, 8, nullptr, 0);
    EXPECT_EQ(LastMessage(oErrors), "pabyX == NULL || pabyY == NULL");
    ZEK_G_SetPoints(hPoint, 1, adfX, 8, adfY, 8, &dfZ, 8);
    EXPECT_EQ(oPoint.getZ(), 7.0);

    XYZ asOut[3] = {};
    EXPECT_EQ(ZEK_G_GetPoints(ZEKGeometry::ToHandle(&oLS), &asOut[0].x,
                              sizeof(XYZ), &asOut[0].y, sizeof(XYZ), nullptr, 0),
              2);
    EXPECT_EQ(asOut[1].x, 2.0);
    EXPECT_EQ(asOut[1].y, 4.0);
    double adfMOut[2] = {};
    EXPECT_EQ(ZEK_G_GetPointsZM(ZEKGeometry::ToHandle(&oLS), nullptr, 0, nullptr,
                                0, nullptr, 0, adfMOut, 8),
              2);
    EXPECT_EQ(adfMOut[1], 11.0);
    double dfPX = 0;
    EXPECT_EQ(ZEK_G_GetPoints(hPoint, &dfPX, 0, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(dfPX, 1.0);
    EXPECT_EQ(ZEK_G_GetPoints(H(poPolygon), &dfPX, 8, nullptr, 0, nullptr, 0), 0);

    /* A point at a distance along any curve. */
    ZEKGeometryH hValue = ZEK_G_Value(H(poCompound), 0.0);
    ASSERT_NE(hValue, nullptr);
    EXPECT_EQ(ZEK_G_GetX(hValue, 0), 0.0);
    ZEK_G_DestroyGeometry(hValue);
    EXPECT_EQ(ZEK_G_Value(hPoint, 0.0), nullptr);
}

TEST(ZEKFlatGeometry, PartsByKind)
{
    auto poPolygon = GeomFromWkt("POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))");
    auto poEmpty = GeomFromWkt("POLYGON EMPTY");
    auto poCompound = GeomFromWkt("COMPOUNDCURVE ((0 0,1 1),(1 1,2 0))");
    auto poMulti = GeomFromWkt("MULTIPOINT ((0 0),(1 1))");
    auto poTIN = GeomFromWkt("TIN (((0 0,1 0,0 1,0 0)))");
    auto poPoint = GeomFromWkt("POINT (0 0)");

    EXPECT_EQ(ZEK_G_GetGeometryCount(H(poPolygon)), 2);
    EXPECT_EQ(ZEK_G_GetGeometryCount(H(poEmpty)), 0);
    EXPECT_EQ(ZEK_G_GetGeometryCount(H(poCompound)), 2);
    EXPECT_EQ(ZEK_G_GetGeometryCount(H(poMulti)), 2);
    EXPECT_EQ(ZEK_G_GetGeometryCount(H(poTIN)), 1);
    EXPECT_EQ(ZEK_G_GetGeometryCount(H(poPoint)), 0);

    ZEKGeometryH hHole = ZEK_G_GetGeometryRef(H(poPolygon), 1);
    ASSERT_NE(hHole, nullptr);
    EXPECT_EQ(ZEK_G_GetX(hHole, 0), 1.0);
    EXPECT_STREQ(ZEK_G_GetGeometryName(ZEK_G_GetGeometryRef(H(poTIN), 0)),
                 "TRIANGLE");
    EXPECT_EQ(ZEK_G_GetGeometryRef(H(poTIN), 5), nullptr);
    ErrorCollector oErrors;
    EXPECT_EQ(ZEK_G_GetGeometryRef(H(poPoint), 0), nullptr);
    EXPECT_EQ(LastMessage(oErrors), "Incompatible geometry for operation");

    /* Directly: refused sub-geometries are destroyed (ASan sees leaks). */
    EXPECT_EQ(ZEK_G_AddGeometryDirectly(
                  H(poPolygon), ZEKGeometry::ToHandle(new ZEKPoint(1, 1))),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(ZEK_G_AddGeometryDirectly(
                  H(poPoint), ZEKGeometry::ToHandle(new ZEKPoint(1, 1))),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(ZEK_G_AddGeometryDirectly(
                  H(poMulti), ZEKGeometry::ToHandle(new ZEKPoint(5, 5))),
              ZEKERR_NONE);
    EXPECT_EQ(ZEK_G_GetGeometryCount(H(poMulti)), 3);

    auto poRing = GeomFromWkt("LINESTRING (3 3,4 3,4 4,3 3)");
    auto poCurvePoly = GeomFromWkt("CURVEPOLYGON EMPTY");
    EXPECT_EQ(ZEK_G_AddGeometry(H(poCurvePoly), H(poRing)), ZEKERR_NONE);
    EXPECT_EQ(ZEK_G_GetGeometryCount(H(poCurvePoly)), 1);
    auto poNext = GeomFromWkt("LINESTRING (2 0,5 5)");
    EXPECT_EQ(ZEK_G_AddGeometry(H(poCompound), H(poNext)), ZEKERR_NONE);
    EXPECT_EQ(ZEK_G_AddGeometry(H(poCompound), H(poPoint)),
              ZEKERR_UNSUPPORTED_GEOMETRY_TYPE);
    auto poTriangle = GeomFromWkt("POLYGON ((5 5,6 5,5 6,5 5))");
    EXPECT_EQ(ZEK_G_AddGeometry(H(poTIN), H(poTriangle)), ZEKERR_NONE);
    EXPECT_EQ(ZEK_G_GetGeometryCount(H(poTIN)), 2);

    EXPECT_EQ(ZEK_G_RemoveGeometry(H(poPolygon), 1, TRUE), ZEKERR_NONE);
    EXPECT_EQ(ZEK_G_GetGeometryCount(H(poPolygon)), 1);
    const size_t nBefore = oErrors.aoErrors.size();
    EXPECT_EQ(ZEK_G_RemoveGeometry(H(poCompound), 0, TRUE),
              ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(ZEK_G_RemoveGeometry(H(poPoint), 0, TRUE),
              ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(oErrors.aoErrors.size(), nBefore);
    EXPECT_EQ(ZEK_G_RemoveGeometry(H(poTIN), 0, TRUE), ZEKERR_NONE);
    EXPECT_EQ(ZEK_G_RemoveGeometry(H(poMulti), -1, TRUE), ZEKERR_NONE);
    EXPECT_EQ(ZEK_G_GetGeometryCount(H(poMulti)), 0);
}

TEST(ZEKFlatGeometry, MeasuresAndForwarders)
{
    auto poSquare = GeomFromWkt("POLYGON ((0 0,2 0,2 2,0 2,0 0))");
    auto poLine = GeomFromWkt("LINESTRING (0 0,3 4)");
    auto poRingLine = GeomFromWkt("LINESTRING (0 0,2 0,2 2,0 2,0 0)");
    auto poMultiLine = GeomFromWkt("MULTILINESTRING ((0 0,3 4),(0 0,0 1))");
    auto poGC = GeomFromWkt("GEOMETRYCOLLECTION (POLYGON ((0 0,2 0,2 2,0 2,0 0)),"
                            "LINESTRING (0 0,1 0))");
    auto poPoint = GeomFromWkt("POINT (0 0)");

    ErrorCollector oErrors;
    EXPECT_EQ(ZEK_G_Area(H(poSquare)), 4.0);
    EXPECT_EQ(ZEK_G_Area(H(poRingLine)), 4.0);
    EXPECT_EQ(ZEK_G_Area(H(poGC)), 4.0);
    EXPECT_TRUE(oErrors.aoErrors.empty());
    EXPECT_EQ(ZEK_G_Area(H(poPoint)), 0.0);
    EXPECT_EQ(LastMessage(oErrors),
              "ZEK_G_Area() called against non-surface geometry type.");
    EXPECT_EQ(oErrors.aoErrors.back().type, QE_Warning);
    EXPECT_EQ(ZEK_G_Length(H(poLine)), 5.0);
    EXPECT_EQ(ZEK_G_Length(H(poMultiLine)), 6.0);
    EXPECT_EQ(ZEK_G_Length(H(poGC)), 1.0);
    EXPECT_EQ(ZEK_G_Length(H(poSquare)), 0.0);
    EXPECT_EQ(LastMessage(oErrors),
              "ZEK_G_Length() called against a non-curve geometry type.");

    ZEK_G_Segmentize(H(poLine), 0);
    EXPECT_EQ(LastMessage(oErrors), "dfMaxLength must be strictly positive");
    EXPECT_EQ(ZEK_G_GetPointCount(H(poLine)), 2);
    ZEK_G_Segmentize(H(poLine), 1);
    EXPECT_EQ(ZEK_G_GetPointCount(H(poLine)), 6);

    /* Centroid output must be a point. */
    EXPECT_EQ(ZEK_G_Centroid(H(poSquare), H(poLine)), ZEKERR_FAILURE);
    EXPECT_EQ(LastMessage(oErrors), "Passed wrong geometry type as centroid argument.");
    const size_t nBefore = oErrors.aoErrors.size();
    EXPECT_EQ(ZEK_G_Centroid(H(poSquare), nullptr), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.aoErrors.size(), nBefore);
    EXPECT_EQ(ZEK_G_Centroid(H(poSquare), H(poPoint)), ZEKERR_NONE);
    EXPECT_EQ(ZEK_G_GetX(H(poPoint), 0), 1.0);

    /* Offset curve: a line, not a buffer polygon. */
    auto poOpen = GeomFromWkt("LINESTRING (0 0,10 0,10 10)");
    ZEKGeometryH hOffset = ZEK_G_OffsetCurve(H(poOpen), 1, 8);
    ASSERT_NE(hOffset, nullptr);
    EXPECT_EQ(ZEK_G_GetGeometryType(hOffset), wkbLineString);
    EXPECT_EQ(ToWkt(*ZEKGeometry::FromHandle(hOffset)), "LINESTRING (0 1,9 1,9 10)");
    ZEK_G_DestroyGeometry(hOffset);

    /* Encodings through the flat side. */
    const int nSize = ZEK_G_WkbSize(H(poSquare));
    EXPECT_EQ(static_cast<size_t>(nSize), ZEK_G_WkbSizeEx(H(poSquare)));
    std::vector<unsigned char> aby(static_cast<size_t>(nSize));
    EXPECT_EQ(ZEK_G_ExportToIsoWkb(H(poSquare), wkbXDR, aby.data()), ZEKERR_NONE);
    ZEKPolygon oRead;
    EXPECT_EQ(ZEK_G_ImportFromWkb(ZEKGeometry::ToHandle(&oRead), aby.data(), -1),
              ZEKERR_NONE);
    EXPECT_TRUE(oRead.Equals(poSquare.get()));
    char *pszWkt = nullptr;
    EXPECT_EQ(ZEK_G_ExportToIsoWkt(H(poPoint), &pszWkt), ZEKERR_NONE);
    EXPECT_STREQ(pszWkt, "POINT (1 1)");
    VUQFree(pszWkt);

    EXPECT_EQ(ZEK_G_CoordinateDimension(H(poSquare)), 2);
    ZEK_G_SetMeasured(H(poSquare), TRUE);
    EXPECT_EQ(ZEK_G_CoordinateDimension(H(poSquare)), 3);
    EXPECT_EQ(ZEK_G_GetCoordinateDimension(H(poSquare)), 2);
    ZEK_G_FlattenTo2D(H(poSquare));
    EXPECT_FALSE(ZEK_G_IsMeasured(H(poSquare)));
    ZEK_G_SwapXY(H(poLine));
    EXPECT_EQ(ZEK_G_GetY(H(poLine), 5), 3.0);
    EXPECT_TRUE(ZEK_G_IsValid(H(poSquare)));
    EXPECT_TRUE(ZEK_G_IsSimple(H(poSquare)));
    EXPECT_TRUE(ZEK_G_IsRing(H(poRingLine)));
    ZEKEnvelope sEnv;
    ZEK_G_GetEnvelope(H(poSquare), &sEnv);
    EXPECT_EQ(sEnv.MaxX, 2.0);
}

}  // namespace
