// Spatial reference queries: node paths, kind tests, units, ellipsoid,
// projection parameters, axes, identifiers, UTM zones and areas of use.
#include <gtest/gtest.h>

#include <proj_experimental.h>

#include <cmath>
#include <string>

#include "srs_test_helpers.h"

using srstest::SRSFrom;
using srstest::Take;
using srstest::TestContext;
using srstest::WktOf;

namespace
{

std::string TMercWkt(const char *pszLatOrigin, const char *pszCentralMeridian,
                     const char *pszScale, const char *pszFalseNorthing,
                     const char *pszFalseEasting = "500000")
{
    return std::string(
               "PROJCS[\"test\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\","
               "SPHEROID[\"WGS 84\",6378137,298.257223563]],"
               "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
               "PROJECTION[\"Transverse_Mercator\"],"
               "PARAMETER[\"latitude_of_origin\",") +
           pszLatOrigin + "],PARAMETER[\"central_meridian\"," +
           pszCentralMeridian + "],PARAMETER[\"scale_factor\"," + pszScale +
           "],PARAMETER[\"false_easting\"," + pszFalseEasting +
           "],PARAMETER[\"false_northing\"," + pszFalseNorthing +
           "],UNIT[\"metre\",1]]";
}

// WKT2 of the 3D form of a CRS, made by PROJ.
std::string Wkt3DOf(const char *pszDefinition)
{
    PJ *pj = proj_create(TestContext(), pszDefinition);
    PJ *pj3D = proj_crs_promote_to_3D(TestContext(), nullptr, pj);
    std::string osWKT = proj_as_wkt(TestContext(), pj3D, PJ_WKT2_2019, nullptr);
    proj_destroy(pj3D);
    proj_destroy(pj);
    return osWKT;
}

}  // namespace

TEST(SRSQuery, KindTests)
{
    struct Case
    {
        const char *pszDefinition;
        bool bGeographic, bProjected, bVertical, bCompound, bGeocentric, bLocal,
            bDerivedGeographic;
    };
    const Case aCases[] = {
        {"EPSG:4326", true, false, false, false, false, false, false},
        {"EPSG:4979", true, false, false, false, false, false, false},
        {"EPSG:32631", false, true, false, false, false, false, false},
        {"EPSG:5773", false, false, true, false, false, false, false},
        {"EPSG:4978", false, false, false, false, true, false, false},
        {"EPSG:4326+5773", true, false, true, true, false, false, false},
        {"EPSG:32631+5773", false, true, true, true, false, false, false},
        {srstest::LOCAL_CS_WKT, false, false, false, false, false, true, false},
        // Rotated pole.
        {"+proj=ob_tran +o_proj=longlat +o_lon_p=0 +o_lat_p=40 +lon_0=10 "
         "+datum=WGS84 +type=crs",
         true, false, false, false, false, false, true},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszDefinition);
        auto poSRS = SRSFrom(oCase.pszDefinition);
        ASSERT_NE(poSRS, nullptr);
        EXPECT_EQ(poSRS->IsGeographic(), oCase.bGeographic);
        EXPECT_EQ(poSRS->IsProjected(), oCase.bProjected);
        EXPECT_EQ(poSRS->IsVertical(), oCase.bVertical);
        EXPECT_EQ(poSRS->IsCompound(), oCase.bCompound);
        EXPECT_EQ(poSRS->IsGeocentric(), oCase.bGeocentric);
        EXPECT_EQ(poSRS->IsLocal(), oCase.bLocal);
        EXPECT_EQ(poSRS->IsDerivedGeographic(), oCase.bDerivedGeographic);
    }

    ZEKSpatialReference oEmpty;
    EXPECT_FALSE(oEmpty.IsGeographic());
    EXPECT_FALSE(oEmpty.IsProjected());
    EXPECT_FALSE(oEmpty.IsDynamic());
    EXPECT_EQ(oEmpty.GetAxesCount(), 0);
}

TEST(SRSQuery, IsDynamic)
{
    struct Case
    {
        const char *pszDefinition;
        bool bDynamic;
    };
    const Case aCases[] = {
        {"EPSG:7912", true},    // ITRF2014
        {"EPSG:4258", false},   // ETRS89
        {"EPSG:27700", false},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszDefinition);
        auto poSRS = SRSFrom(oCase.pszDefinition);
        ASSERT_NE(poSRS, nullptr);
        EXPECT_EQ(poSRS->IsDynamic(), oCase.bDynamic);
    }
    // WGS 84 written as a plain datum with its EPSG identifier.
    ZEKSpatialReference oWGS84(
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
        "298.257223563],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0],"
        "UNIT[\"degree\",0.0174532925199433]]");
    EXPECT_TRUE(oWGS84.IsDynamic());
}

TEST(SRSQuery, ParameterNameTests)
{
    struct Case
    {
        const char *pszName;
        bool bAngular, bLongitude, bLinear;
    };
    const Case aCases[] = {
        {"longitude_of_center", true, true, false},
        {"LATITUDE_of_origin", true, false, false},
        {"central_meridian", true, true, false},
        {"standard_parallel_1", true, false, false},
        {"azimuth", true, false, false},
        {"rectified_grid_angle", true, false, false},
        {"false_easting", false, false, true},
        {"satellite_height", false, false, true},
        {"scale_factor", false, false, false},
        {"lat", false, false, false},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszName);
        EXPECT_EQ(ZEKSpatialReference::IsAngularParameter(oCase.pszName), oCase.bAngular);
        EXPECT_EQ(ZEKSpatialReference::IsLongitudeParameter(oCase.pszName),
                  oCase.bLongitude);
        EXPECT_EQ(ZEKSpatialReference::IsLinearParameter(oCase.pszName), oCase.bLinear);
    }
}

TEST(SRSQuery, AttributePaths)
{
    auto poSRS = SRSFrom("EPSG:32631");
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAttrValue("PROJCS|GEOGCS|DATUM"), "WGS_1984");
    EXPECT_STREQ(poSRS->GetAttrValue("DATUM"), "WGS_1984");
    EXPECT_STREQ(poSRS->GetAttrValue("GEOGCS|UNIT", 1), "0.0174532925199433");
    EXPECT_EQ(poSRS->GetAttrValue("PROJCS|VERT_CS|DATUM"), nullptr);
    EXPECT_EQ(poSRS->GetAttrValue("PROJCS", 99), nullptr);
    EXPECT_EQ(poSRS->GetAttrValue("PROJCS", -1), nullptr);
    EXPECT_EQ(poSRS->GetAttrValue("|"), nullptr);
    EXPECT_STREQ(poSRS->GetAttrValue("PROJECTION"), "Transverse_Mercator");

    // Extensions: the last one of the name wins; a missing one gives the
    // default.
    ZEKSpatialReference oExt(
        "PROJCS[\"x\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
        "6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
        "0.0174532925199433]],PROJECTION[\"Mercator_1SP\"],"
        "PARAMETER[\"central_meridian\",0],PARAMETER[\"scale_factor\",1],"
        "PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],"
        "UNIT[\"metre\",1],EXTENSION[\"PROJ4\",\"+proj=merc +a=1\"],"
        "EXTENSION[\"proj4\",\"+proj=merc +a=2\"]]");
    ASSERT_FALSE(oExt.IsEmpty());
    // PROJ keeps the EXTENSION in the WKT1 it writes.
    const char *pszExt = oExt.GetExtension("PROJCS", "PROJ4", "none");
    ASSERT_NE(pszExt, nullptr);
    EXPECT_NE(std::string(pszExt).find("+proj=merc"), std::string::npos);
    EXPECT_STREQ(oExt.GetExtension(nullptr, "NOPE", "dflt"), "dflt");
    EXPECT_EQ(oExt.GetExtension("VERT_CS", "PROJ4", "dflt"), nullptr);
}

TEST(SRSQuery, UtmZones)
{
    struct Case
    {
        std::string osWKT;
        int nZone;
        int bNorth;
    };
    const Case aCases[] = {
        {WktOf("EPSG:32631"), 31, TRUE},
        {WktOf("EPSG:32731"), 31, FALSE},
        {WktOf("EPSG:32601"), 1, TRUE},
        {WktOf("EPSG:32660"), 60, TRUE},
        {WktOf("EPSG:3857"), 0, -1},
        {WktOf("EPSG:4326"), 0, -1},
        {TMercWkt("0", "3", "0.9995", "0"), 0, -1},
        {TMercWkt("0", "3.0000000001", "0.9996", "0"), 31, TRUE},
        {TMercWkt("0", "3.0001", "0.9996", "0"), 0, TRUE},
        {TMercWkt("1", "3", "0.9996", "0"), 0, -1},
        {TMercWkt("0", "3", "0.9996", "5000000"), 0, -1},
        {TMercWkt("0", "3", "0.9996", "10000000.0005"), 31, FALSE},
        {TMercWkt("0", "3", "0.9996", "0", "500000.002"), 0, -1},
        {TMercWkt("0", "-177", "0.9996", "0"), 1, TRUE},
        {TMercWkt("0", "-183", "0.9996", "0"), 0, TRUE},
        // A 3D projected CRS answers through its 2D form.
        {Wkt3DOf("EPSG:32631"), 31, TRUE},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.osWKT.substr(0, 200));
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromWkt(oCase.osWKT.c_str()), ZEKERR_NONE);
        int bNorth = -1;
        EXPECT_EQ(oSRS.GetUTMZone(&bNorth), oCase.nZone);
        EXPECT_EQ(bNorth, oCase.bNorth);
        EXPECT_EQ(oSRS.GetUTMZone(), oCase.nZone);
    }
}

TEST(SRSQuery, ProjectionParameters)
{
    // US survey feet and grads: raw values in the CRS's units, normalised
    // values in metres and degrees.
    auto poFeet = SRSFrom("EPSG:2227");
    ASSERT_NE(poFeet, nullptr);
    ZEKErrorCode eErr = ZEKERR_FAILURE;
    EXPECT_NEAR(poFeet->GetProjParm("false_easting", 0.0, &eErr), 6561666.667, 1e-3);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    EXPECT_NEAR(poFeet->GetNormProjParm("false_easting", 0.0, &eErr), 2000000.0, 1e-3);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    EXPECT_NEAR(poFeet->GetNormProjParm("standard_parallel_1"), 38.4333333333333, 1e-9);

    auto poGrads = SRSFrom("EPSG:27572");
    ASSERT_NE(poGrads, nullptr);
    EXPECT_EQ(poGrads->GetProjParm("latitude_of_origin"), 52.0);
    EXPECT_NEAR(poGrads->GetNormProjParm("latitude_of_origin"), 46.8, 1e-12);
    EXPECT_EQ(poGrads->GetNormProjParm("central_meridian"), 0.0);
    EXPECT_EQ(poGrads->GetNormProjParm("false_easting"), 600000.0);

    // Missing parameters: the default and error 6.
    EXPECT_EQ(poGrads->GetProjParm("nope", 12.5, &eErr), 12.5);
    EXPECT_EQ(eErr, ZEKERR_FAILURE);
    EXPECT_EQ(poGrads->GetNormProjParm("nope", -3.0, &eErr), -3.0);
    EXPECT_EQ(eErr, ZEKERR_FAILURE);
    auto poGeog = SRSFrom("EPSG:4326");
    EXPECT_EQ(poGeog->GetProjParm("central_meridian", 7.0, &eErr), 7.0);
    EXPECT_EQ(eErr, ZEKERR_FAILURE);

    // Aliases of centre parameters.
    auto poLAEA = SRSFrom("EPSG:3035");
    ASSERT_NE(poLAEA, nullptr);
    EXPECT_EQ(poLAEA->GetProjParm("latitude_of_origin"), 52.0);
    EXPECT_EQ(poLAEA->GetProjParm("central_meridian"), 10.0);
    EXPECT_GE(poLAEA->FindProjParm("longitude_of_center"), 0);

    // A 3D projected CRS gives the parameters of its 2D form.
    ZEKSpatialReference o3D;
    ASSERT_EQ(o3D.importFromWkt(Wkt3DOf("EPSG:32631").c_str()), ZEKERR_NONE);
    EXPECT_EQ(o3D.GetAxesCount(), 3);
    EXPECT_EQ(o3D.GetProjParm("central_meridian", 0.0, &eErr), 3.0);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    EXPECT_EQ(o3D.GetNormProjParm("scale_factor", 0.0, &eErr), 0.9996);
    EXPECT_EQ(eErr, ZEKERR_NONE);
}

TEST(SRSQuery, Units)
{
    const char *pszName = nullptr;

    auto poFeet = SRSFrom("EPSG:2227");
    EXPECT_NEAR(poFeet->GetLinearUnits(&pszName), 0.304800609601219, 1e-15);
    EXPECT_STREQ(pszName, "US survey foot");
    const char *pszSecond = nullptr;
    poFeet->GetLinearUnits(&pszSecond);
    EXPECT_EQ(pszSecond, pszName);  // served from the cache
    EXPECT_NEAR(poFeet->GetAngularUnits(&pszName), 0.0174532925199433, 1e-16);
    EXPECT_STREQ(pszName, "degree");

    // Geographic 2D: no linear unit; 3D: that of its height.
    auto poGeog = SRSFrom("EPSG:4326");
    EXPECT_EQ(poGeog->GetTargetLinearUnits(nullptr, &pszName), 1.0);
    EXPECT_STREQ(pszName, "unknown");
    auto poGeog3D = SRSFrom("EPSG:4979");
    EXPECT_EQ(poGeog3D->GetTargetLinearUnits(nullptr, &pszName), 1.0);
    EXPECT_STREQ(pszName, "metre");

    // A node key reads the UNIT child of that node.
    auto poCompound = SRSFrom("EPSG:2227+6360");
    ASSERT_NE(poCompound, nullptr);
    EXPECT_NEAR(poCompound->GetTargetLinearUnits("VERT_CS", &pszName),
                0.304800609601219, 1e-15);
    EXPECT_STREQ(pszName, "US survey foot");
    EXPECT_EQ(poCompound->GetTargetLinearUnits("LOCAL_CS", &pszName), 1.0);
    EXPECT_STREQ(pszName, "unknown");
    EXPECT_NEAR(poCompound->GetLinearUnits(), 0.304800609601219, 1e-15);

    // Grads and the Paris meridian.
    auto poGrads = SRSFrom("EPSG:27572");
    EXPECT_NEAR(poGrads->GetAngularUnits(&pszName), 0.015707963267949, 1e-15);
    EXPECT_STREQ(pszName, "grad");
    EXPECT_NEAR(poGrads->GetPrimeMeridian(&pszName), 2.33722917, 1e-8);
    EXPECT_STREQ(pszName, "Paris");

    // Defaults.
    auto poLocal = SRSFrom(srstest::LOCAL_CS_WKT);
    EXPECT_EQ(poLocal->GetAngularUnits(&pszName), QOXAtof("0.0174532925199433"));
    EXPECT_STREQ(pszName, "degree");
    auto poVert = SRSFrom("EPSG:5773");
    EXPECT_EQ(poVert->GetPrimeMeridian(&pszName), 0.0);
    EXPECT_STREQ(pszName, "Greenwich");
    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.GetLinearUnits(&pszName), 1.0);
    EXPECT_STREQ(pszName, "unknown");
}

TEST(SRSQuery, Ellipsoid)
{
    auto poWGS84 = SRSFrom("EPSG:4326");
    ZEKErrorCode eErr = ZEKERR_FAILURE;
    EXPECT_EQ(poWGS84->GetSemiMajor(&eErr), 6378137.0);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    EXPECT_EQ(poWGS84->GetInvFlattening(&eErr), 298.257223563);
    EXPECT_NEAR(poWGS84->GetSemiMinor(&eErr), 6356752.314245179, 1e-6);
    EXPECT_NEAR(poWGS84->GetSquaredEccentricity(), 0.00669437999, 1e-11);
    EXPECT_NEAR(poWGS84->GetEccentricity(), 0.0818191908426, 1e-12);

    ZEKSpatialReference oSphere(
        "GEOGCS[\"sphere\",DATUM[\"sphere\",SPHEROID[\"sphere\",6371000,0]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
    EXPECT_EQ(oSphere.GetEccentricity(), 0.0);
    EXPECT_EQ(oSphere.GetInvFlattening(), 0.0);
    EXPECT_EQ(oSphere.GetSemiMinor(), 6371000.0);

    // No ellipsoid: defaults with error 6, eccentricity -1, no report.
    QOXErrorReset();
    auto poVert = SRSFrom("EPSG:5773");
    EXPECT_EQ(poVert->GetSemiMajor(&eErr), 6378137.0);
    EXPECT_EQ(eErr, ZEKERR_FAILURE);
    EXPECT_EQ(poVert->GetInvFlattening(&eErr), 298.257223563);
    EXPECT_EQ(eErr, ZEKERR_FAILURE);
    EXPECT_EQ(poVert->GetEccentricity(), -1.0);
    EXPECT_EQ(poVert->GetSquaredEccentricity(), -1.0);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);

    EXPECT_EQ(ZSRCalcSemiMinorFromInvFlattening(6378137, 0), 6378137.0);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    EXPECT_EQ(ZSRCalcSemiMinorFromInvFlattening(6378137, 0.5), 6378137.0);
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "ZSRCalcSemiMinorFromInvFlattening(): Wrong input values");
    QOXErrorReset();
}

TEST(SRSQuery, TOWGS84)
{
    double adfValues[7] = {9, 9, 9, 9, 9, 9, 9};
    auto poPlain = SRSFrom("EPSG:4326");
    EXPECT_EQ(poPlain->GetTOWGS84(adfValues), ZEKERR_FAILURE);
    for (double dfValue : adfValues)
        EXPECT_EQ(dfValue, 9.0);

    ZEKSpatialReference oBound(
        "GEOGCS[\"x\",DATUM[\"x\",SPHEROID[\"Bessel 1841\",6377397.155,"
        "299.1528128],TOWGS84[598.1,73.7,418.2,0.202,0.045,-2.455,6.7]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
    ASSERT_EQ(oBound.GetTOWGS84(adfValues), ZEKERR_NONE);
    const double adfExpected[7] = {598.1, 73.7, 418.2, 0.202, 0.045, -2.455, 6.7};
    for (int i = 0; i < 7; i++)
        EXPECT_NEAR(adfValues[i], adfExpected[i], 1e-12) << i;

    // Fewer values than seven: only those are filled.
    double adfThree[4] = {0, 0, 0, 77};
    ASSERT_EQ(oBound.GetTOWGS84(adfThree, 3), ZEKERR_NONE);
    EXPECT_NEAR(adfThree[2], 418.2, 1e-12);
    EXPECT_EQ(adfThree[3], 77.0);
}

TEST(SRSQuery, Axes)
{
    auto poGeog = SRSFrom("EPSG:4326");
    ZEKAxisOrientation eOrientation = ZAO_Up;
    double dfFactor = 0.0;
    EXPECT_STREQ(poGeog->GetAxis(nullptr, 0, &eOrientation, &dfFactor),
                 "Geodetic latitude");
    EXPECT_EQ(eOrientation, ZAO_North);
    EXPECT_NEAR(dfFactor, 0.0174532925199433, 1e-16);
    EXPECT_STREQ(poGeog->GetAxis(nullptr, 1, &eOrientation), "Geodetic longitude");
    EXPECT_EQ(eOrientation, ZAO_East);
    // Index 3 on a 2D CRS goes to the node tree, which has no 4th AXIS.
    eOrientation = ZAO_Up;
    EXPECT_EQ(poGeog->GetAxis(nullptr, 3, &eOrientation), nullptr);
    EXPECT_EQ(eOrientation, ZAO_Other);
    // Index 2 on a 2D CRS: PROJ has no such axis, nor has the node tree.
    EXPECT_EQ(poGeog->GetAxis(nullptr, 2, &eOrientation), nullptr);

    // Compound: axes continue into the vertical part.
    auto poCompound = SRSFrom("EPSG:32631+5773");
    EXPECT_EQ(poCompound->GetAxesCount(), 3);
    EXPECT_STREQ(poCompound->GetAxis(nullptr, 2, &eOrientation),
                 "Gravity-related height");
    EXPECT_EQ(eOrientation, ZAO_Up);
    EXPECT_STREQ(poCompound->GetAxis(nullptr, 0, &eOrientation), "Easting");
    EXPECT_EQ(eOrientation, ZAO_East);

    // A node key reads AXIS nodes of that node.
    EXPECT_STREQ(poCompound->GetAxis("VERT_CS", 0, &eOrientation),
                 "Gravity-related height");
    EXPECT_EQ(eOrientation, ZAO_Up);
    EXPECT_STREQ(poCompound->GetAxis("PROJCS", 1, &eOrientation), "Northing");
    EXPECT_EQ(eOrientation, ZAO_North);
    EXPECT_EQ(poCompound->GetAxis("PROJCS", 2, &eOrientation), nullptr);

    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.GetAxis(nullptr, 0, &eOrientation), nullptr);
}

TEST(SRSQuery, AuthorityAndURN)
{
    auto poMerc = SRSFrom("EPSG:3857");
    EXPECT_STREQ(poMerc->GetAuthorityName(nullptr), "EPSG");
    EXPECT_STREQ(poMerc->GetAuthorityCode(nullptr), "3857");
    EXPECT_STREQ(poMerc->GetAuthorityCode("PROJCS"), "3857");
    EXPECT_STREQ(poMerc->GetAuthorityCode("GEOGCS"), "4326");
    EXPECT_STREQ(poMerc->GetAuthorityName("GEOGCS|DATUM"), "EPSG");
    EXPECT_STREQ(poMerc->GetAuthorityCode("GEOGCS|DATUM"), "6326");
    EXPECT_EQ(poMerc->GetAuthorityCode("VERT_CS"), nullptr);
    EXPECT_EQ(Take(poMerc->GetOGCURN()), "urn:ogc:def:crs:EPSG::3857");

    auto poCompound = SRSFrom("EPSG:4326+5773");
    EXPECT_EQ(poCompound->GetAuthorityCode(nullptr), nullptr);
    EXPECT_EQ(Take(poCompound->GetOGCURN()),
              "urn:ogc:def:crs,crs:EPSG::4326,crs:EPSG::5773");

    ZEKSpatialReference oNoId(
        "GEOGCS[\"x\",DATUM[\"x\",SPHEROID[\"x\",6378137,298]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
    EXPECT_EQ(oNoId.GetOGCURN(), nullptr);
    EXPECT_EQ(oNoId.GetAuthorityName(nullptr), nullptr);

    // A 3D projected CRS without identifier of its own falls back to the
    // PROJCS node of the tree.
    ZEKSpatialReference o3D;
    ASSERT_EQ(o3D.importFromWkt(Wkt3DOf("EPSG:32631").c_str()), ZEKERR_NONE);
    EXPECT_EQ(o3D.GetAuthorityCode(nullptr), nullptr);
}

TEST(SRSQuery, AreaOfUse)
{
    auto poSRS = SRSFrom("EPSG:32631");
    double dfWest = 0, dfSouth = 0, dfEast = 0, dfNorth = 0;
    const char *pszName = nullptr;
    ASSERT_TRUE(poSRS->GetAreaOfUse(&dfWest, &dfSouth, &dfEast, &dfNorth, &pszName));
    EXPECT_EQ(dfWest, 0.0);
    EXPECT_EQ(dfEast, 6.0);
    EXPECT_EQ(dfSouth, 0.0);
    EXPECT_EQ(dfNorth, 84.0);
    ASSERT_NE(pszName, nullptr);
    EXPECT_NE(std::string(pszName).find("Between 0°E and 6°E"), std::string::npos);

    ZEKSpatialReference oNoArea(
        "GEOGCS[\"x\",DATUM[\"x\",SPHEROID[\"x\",6378137,298]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
    EXPECT_FALSE(oNoArea.GetAreaOfUse(&dfWest, &dfSouth, &dfEast, &dfNorth, &pszName));
    EXPECT_STREQ(pszName, "");
    ZEKSpatialReference oEmpty;
    EXPECT_FALSE(oEmpty.GetAreaOfUse(nullptr, nullptr, nullptr, nullptr, nullptr));
}
