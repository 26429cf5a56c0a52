// Type codes: modifiers, hierarchy, kind mapping, merging and names.
#include <gtest/gtest.h>

#include "zek_core.h"

#include <string>

namespace
{

ZEKwkbGeometryType T(uint32_t n)
{
    return static_cast<ZEKwkbGeometryType>(n);
}

struct UnaryCase
{
    const char *pszWhat;
    ZEKwkbGeometryType (*pfn)(ZEKwkbGeometryType);
    uint32_t nIn;
    uint32_t nExpected;
};

TEST(ZEKGeometryTypes, UnaryHelpers)
{
    const UnaryCase asCases[] = {
        {"Flatten", ZEK_GT_Flatten, 0x80000003, 3},
        {"Flatten", ZEK_GT_Flatten, 1003, 3},
        {"Flatten", ZEK_GT_Flatten, 3017, 17},
        {"Flatten", ZEK_GT_Flatten, 2001, 1},
        {"Flatten", ZEK_GT_Flatten, 100, 100},
        {"Flatten", ZEK_GT_Flatten, 101, 101},
        {"Flatten", ZEK_GT_Flatten, 4001, 4001},
        {"SetZ", ZEK_GT_SetZ, wkbPoint, 0x80000001},
        {"SetZ", ZEK_GT_SetZ, wkbTriangle, 1017},
        {"SetZ", ZEK_GT_SetZ, 2001, 3001},
        {"SetZ", ZEK_GT_SetZ, wkbNone, 100},
        {"SetZ", ZEK_GT_SetZ, wkbUnknown, 0x80000000},
        {"SetZ", ZEK_GT_SetZ, 0x80000002, 0x80000002},
        {"SetM", ZEK_GT_SetM, 0x80000002, 3002},
        {"SetM", ZEK_GT_SetM, 0x80000001, 3001},
        {"SetM", ZEK_GT_SetM, 1008, 3008},
        {"SetM", ZEK_GT_SetM, 3, 2003},
        {"SetM", ZEK_GT_SetM, wkbNone, 100},
        {"GetCollection", ZEK_GT_GetCollection, wkbTriangle, wkbTIN},
        {"GetCollection", ZEK_GT_GetCollection, wkbPolyhedralSurface,
         wkbMultiSurface},
        {"GetCollection", ZEK_GT_GetCollection, wkbTIN, wkbMultiSurface},
        {"GetCollection", ZEK_GT_GetCollection, wkbMultiPoint, wkbUnknown},
        {"GetCollection", ZEK_GT_GetCollection, 0x80000001, 0x80000004},
        {"GetCollection", ZEK_GT_GetCollection, 1008, 1011},
        {"GetCollection", ZEK_GT_GetCollection, 2010, 2012},
        {"GetCollection", ZEK_GT_GetCollection, wkbNone, wkbNone},
        {"GetCollection", ZEK_GT_GetCollection, wkbLinearRing, wkbUnknown},
        {"GetLinear", ZEK_GT_GetLinear, wkbTIN, wkbPolygon},
        {"GetLinear", ZEK_GT_GetLinear, 1009, 0x80000002},
        {"GetLinear", ZEK_GT_GetLinear, 3011, 3005},
        {"GetLinear", ZEK_GT_GetLinear, wkbPoint, wkbPoint},
        {"GetCurve", ZEK_GT_GetCurve, wkbPoint, wkbPoint},
        {"GetCurve", ZEK_GT_GetCurve, 0x80000003, 1010},
        {"GetCurve", ZEK_GT_GetCurve, 2002, 2009},
        {"GetCurve", ZEK_GT_GetCurve, 0x80000001, 0x80000001},
    };
    for (const auto &c : asCases)
    {
        EXPECT_EQ(static_cast<uint32_t>(c.pfn(T(c.nIn))), c.nExpected)
            << c.pszWhat << "(" << c.nIn << ")";
    }
}

TEST(ZEKGeometryTypes, ModifierTests)
{
    EXPECT_TRUE(ZEK_GT_HasZ(T(1001)));
    EXPECT_TRUE(ZEK_GT_HasZ(T(0x80000001)));
    EXPECT_TRUE(ZEK_GT_HasZ(T(3005)));
    EXPECT_FALSE(ZEK_GT_HasZ(T(2001)));
    EXPECT_FALSE(ZEK_GT_HasM(T(0x80000001)));
    EXPECT_TRUE(ZEK_GT_HasM(T(2001)));
    EXPECT_TRUE(ZEK_GT_HasM(T(3017)));
    EXPECT_FALSE(ZEK_GT_HasM(T(4001)));

    EXPECT_EQ(static_cast<uint32_t>(ZEK_GT_SetModifier(T(3001), FALSE, TRUE)),
              2001u);
    EXPECT_EQ(ZEK_GT_SetModifier(T(0x80000003), FALSE, FALSE), wkbPolygon);
    EXPECT_EQ(static_cast<uint32_t>(ZEK_GT_SetModifier(wkbPolygon, TRUE, TRUE)),
              3003u);
    EXPECT_EQ(static_cast<uint32_t>(ZEK_GT_SetModifier(T(2002), TRUE, FALSE)),
              0x80000002u);
}

TEST(ZEKGeometryTypes, Hierarchy)
{
    struct
    {
        ZEKwkbGeometryType eType;
        ZEKwkbGeometryType eSuper;
        int bExpected;
    } asCases[] = {
        {wkbPoint, wkbPoint, TRUE},
        {wkbPolygon, wkbUnknown, TRUE},
        {wkbTriangle, wkbPolygon, TRUE},
        {wkbTriangle, wkbCurvePolygon, TRUE},
        {wkbPolygon, wkbCurvePolygon, TRUE},
        {wkbMultiLineString, wkbGeometryCollection, TRUE},
        {wkbMultiSurface, wkbGeometryCollection, TRUE},
        {wkbMultiLineString, wkbMultiCurve, TRUE},
        {wkbLineString, wkbCurve, TRUE},
        {wkbCompoundCurve, wkbCurve, TRUE},
        {wkbTIN, wkbSurface, TRUE},
        {wkbTIN, wkbPolyhedralSurface, TRUE},
        {wkbLinearRing, wkbCurve, FALSE},
        {wkbMultiPolygon, wkbMultiCurve, FALSE},
        {wkbPolygon, wkbTriangle, FALSE},
        {wkbGeometryCollection, wkbMultiPoint, FALSE},
        {T(0x80000002), wkbCurve, TRUE},
        {T(3016), T(1014), TRUE},
    };
    for (const auto &c : asCases)
    {
        EXPECT_EQ(ZEK_GT_IsSubClassOf(c.eType, c.eSuper), c.bExpected)
            << static_cast<int>(c.eType) << " under "
            << static_cast<int>(c.eSuper);
    }
    EXPECT_TRUE(ZEK_GT_IsCurve(wkbCircularString));
    EXPECT_FALSE(ZEK_GT_IsCurve(wkbLinearRing));
    EXPECT_TRUE(ZEK_GT_IsSurface(wkbTriangle));
    EXPECT_FALSE(ZEK_GT_IsSurface(wkbMultiPolygon));
    for (int i = 0; i <= 17; ++i)
        EXPECT_EQ(ZEK_GT_IsNonLinear(T(i)), i >= 8 && i <= 14) << i;
    EXPECT_TRUE(ZEK_GT_IsNonLinear(T(3008)));
}

TEST(ZEKGeometryTypes, Merge)
{
    struct
    {
        uint32_t a;
        uint32_t b;
        int bPromote;
        uint32_t nExpected;
    } asCases[] = {
        {wkbPoint, wkbLineString, FALSE, wkbUnknown},
        {wkbMultiPoint, wkbMultiPolygon, FALSE, wkbGeometryCollection},
        {wkbPolygon, wkbMultiPolygon, FALSE, wkbUnknown},
        {wkbNone, 2003, FALSE, 2003},
        {2003, wkbNone, FALSE, 2003},
        {0x80000001, 2001, FALSE, 3001},
        {wkbUnknown, 2001, FALSE, 2000},
        {wkbLineString, wkbCircularString, TRUE, wkbCompoundCurve},
        {wkbLineString, wkbCircularString, FALSE, wkbUnknown},
        {wkbPolygon, wkbCurvePolygon, TRUE, wkbCurvePolygon},
        {wkbPolygon, wkbCurvePolygon, FALSE, wkbCurvePolygon},
        {wkbMultiPolygon, wkbMultiSurface, FALSE, wkbGeometryCollection},
        {wkbMultiPolygon, wkbMultiSurface, TRUE, wkbMultiSurface},
        {0x80000002, wkbLineString, FALSE, 0x80000002},
    };
    for (const auto &c : asCases)
    {
        EXPECT_EQ(static_cast<uint32_t>(
                      ZEKMergeGeometryTypesEx(T(c.a), T(c.b), c.bPromote)),
                  c.nExpected)
            << c.a << " + " << c.b << " promote=" << c.bPromote;
    }
    EXPECT_EQ(ZEKMergeGeometryTypes(wkbMultiPoint, wkbMultiPolygon),
              wkbGeometryCollection);
}

TEST(ZEKGeometryTypes, Names)
{
    EXPECT_STREQ(ZEKGeometryTypeToName(T(0x80000003)), "3D Polygon");
    EXPECT_STREQ(ZEKGeometryTypeToName(T(3016)), "3D Measured TIN");
    EXPECT_STREQ(ZEKGeometryTypeToName(T(2017)), "Measured Triangle");
    EXPECT_STREQ(ZEKGeometryTypeToName(T(0x80000000)), "3D Unknown (any)");
    EXPECT_STREQ(ZEKGeometryTypeToName(wkbPolyhedralSurface),
                 "PolyhedralSurface");
    EXPECT_STREQ(ZEKGeometryTypeToName(wkbNone), "None");
    EXPECT_EQ(std::string(ZEKGeometryTypeToName(wkbLinearRing)),
              "Unrecognized: 101");
    EXPECT_EQ(std::string(ZEKGeometryTypeToName(T(0xFFFFFFFF))),
              "Unrecognized: -1");

    EXPECT_STREQ(ZEKToOGCGeomType(T(1010)), "CURVEPOLYGON");
    EXPECT_STREQ(ZEKToOGCGeomType(wkbUnknown), "GEOMETRY");
    EXPECT_STREQ(ZEKToOGCGeomType(T(0x80000007)), "GEOMETRYCOLLECTION");
    EXPECT_STREQ(ZEKToOGCGeomType(wkbNone), "");
    EXPECT_STREQ(ZEKToOGCGeomType(wkbLinearRing), "");
}

TEST(ZEKGeometryTypes, FromOGCName)
{
    struct
    {
        const char *pszName;
        uint32_t nExpected;
    } asCases[] = {
        {"multipolygon zm", 3006},
        {"Triangle", wkbTriangle},
        {"TINY", wkbTIN},
        {"GEOMETRY", wkbUnknown},
        {"", wkbUnknown},
        {"POINT ZM", 3001},
        {"POINTZM", 3001},
        {"POINT M", 2001},
        {"POINTM", 2001},
        {"POINT Z", 0x80000001},
        {"pointz", 0x80000001},
        {"CIRCULARSTRING Z", 1008},
        {"POLYHEDRALSURFACE", wkbPolyhedralSurface},
        {"CURVE", wkbCurve},
        {"SURFACE M", 2014},
        {"whatever Z", 0x80000000},
        {"M", 2000},
        {"ZM", 3000},
    };
    for (const auto &c : asCases)
        EXPECT_EQ(static_cast<uint32_t>(ZEKFromOGCGeomType(c.pszName)),
                  c.nExpected)
            << c.pszName;
}

TEST(ZEKGeometryTypes, NonLinearSwitch)
{
    EXPECT_TRUE(ZEKGetNonLinearGeometriesEnabledFlag());
    ZEKSetNonLinearGeometriesEnabledFlag(42);
    EXPECT_EQ(ZEKGetNonLinearGeometriesEnabledFlag(), 1);
    ZEKSetNonLinearGeometriesEnabledFlag(FALSE);
    EXPECT_EQ(ZEKGetNonLinearGeometriesEnabledFlag(), 0);
    ZEKSetNonLinearGeometriesEnabledFlag(TRUE);
}

}  // namespace
