// OziExplorer ".map" files: datum, projection and setup lines, the UTM zone
// from calibration points or map corners, and the datum tables. Expected
// CRSs are written as PROJ strings from the meaning of the lines and
// compared with PROJ's own export of the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "srs_test_helpers.h"
#include "srs_vendor_helpers.h"

using srstest::ErrorCollector;
using srsvendor::FixtureDir;
using srsvendor::Proj4Of;
using srsvendor::ProjHas;
using srsvendor::SupportFiles;

namespace
{

/* The lines of a map file: header, datum line 5, then the given lines. */
std::vector<std::string> MapLines(const std::string &osDatum,
                                  const std::vector<std::string> &aosRest)
{
    std::vector<std::string> aosLines = {
        "OziExplorer Map Data File Version 2.2", "Test map", "test.png",
        "1 ,Map Code,", osDatum + ",WGS 84,   0.0000,   0.0000,WGS 84"};
    aosLines.insert(aosLines.end(), aosRest.begin(), aosRest.end());
    return aosLines;
}

ZEKErrorCode ImportOzi(ZEKSpatialReference &oSRS, const std::vector<std::string> &aosLines)
{
    QOXStringList aosList;
    for (const auto &osLine : aosLines)
        aosList.AddString(osLine.c_str());
    return oSRS.importFromOzi(aosList.List());
}

std::string ProjectionLine(const std::string &osName)
{
    return "Map Projection," + osName + ",PolyCal,No,AutoCalOnly,No,BSBUseWPX,No";
}

/* A calibration point with a UTM grid position. */
std::string PointLine(const char *pszZone, const char *pszHemisphere)
{
    return std::string("Point01,xy,  100,  200,in, deg,    ,        ,N,    ,        ,E,"
                       " grid,   ") +
           pszZone + ",     500000,    6000000," + pszHemisphere;
}

std::string CornerLine(int i, double dfLong, double dfLat)
{
    return QOXString().Printf("MMPLL,%d, %11.6f, %11.6f", i, dfLong, dfLat);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Projections                                                         */
/* ------------------------------------------------------------------------ */

TEST(SRSOzi, Projections)
{
    SupportFiles oFiles;
    struct Case
    {
        const char *pszProjection;
        const char *pszSetup;
        const char *pszProj4;  // null: geographic
    };
    const Case asCases[] = {
        {"Latitude/Longitude", "Projection Setup,,,,,,,,,,", nullptr},
        // The parameters of a UTM zone, which PROJ names as such.
        {"Transverse Mercator", "Projection Setup,0,9,0.9996,500000,0",
         "+proj=utm +zone=32"},
        {"Transverse Mercator", "Projection Setup,10,12,0.9,100,200",
         "+proj=tmerc +lat_0=10 +lon_0=12 +k=0.9 +x_0=100 +y_0=200"},
        {"Mercator", "Projection Setup,0,10,,100,200",
         "+proj=merc +lon_0=10 +k=1 +x_0=100 +y_0=200"},
        {"Mercator", "Projection Setup,0,10,0.9,100,200", "+proj=merc +lon_0=10 +k=0.9"},
        {"Lambert Conformal Conic", "Projection Setup,40,-100,,1000,2000,33,45,,,",
         "+proj=lcc +lat_0=40 +lon_0=-100 +lat_1=33 +lat_2=45 +x_0=1000 +y_0=2000"},
        {"Sinusoidal", "Projection Setup,,10,,100,200", "+proj=sinu +lon_0=10 +x_0=100 +y_0=200"},
        {"Albers Equal Area", "Projection Setup,23,-96,,0,0,29.5,45.5",
         "+proj=aea +lat_0=23 +lon_0=-96 +lat_1=29.5 +lat_2=45.5"},
        {"(II) France Zone II", "Projection Setup,,,,,,,,,,",
         "+proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=2.337229167 +k_0=0.99987742 "
         "+x_0=600000 +y_0=2200000"},
        {"(IV) France Zone IV", "Projection Setup,,,,,,,,,,",
         "+proj=lcc +lat_1=42.165 +lon_0=2.337229167 +k_0=0.99994471 +x_0=234.358 "
         "+y_0=4185861.369"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszProjection) + " / " + sCase.pszSetup);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(ImportOzi(oSRS, MapLines("WGS 84", {"Reserved 1", "Reserved 2",
                                                       ProjectionLine(sCase.pszProjection),
                                                       sCase.pszSetup})),
                  ZEKERR_NONE);
        EXPECT_STREQ(oSRS.GetAuthorityCode("GEOGCS"), "4326");
        if (sCase.pszProj4 == nullptr)
        {
            EXPECT_TRUE(oSRS.IsGeographic());
            continue;
        }
        EXPECT_TRUE(oSRS.IsProjected());
        const std::string osProj4 = Proj4Of(oSRS);
        EXPECT_TRUE(ProjHas(osProj4, sCase.pszProj4));
        EXPECT_TRUE(ProjHas(osProj4, "+datum=WGS84 +units=m"));
    }
}

TEST(SRSOzi, UnsupportedProjection)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(ImportOzi(oSRS, MapLines("No such datum",
                                       {ProjectionLine("Van der Grinten"),
                                        "Projection Setup,0,0,1,0,0"})),
              ZEKERR_NONE);
    EXPECT_TRUE(oSRS.IsLocal());
    EXPECT_STREQ(oSRS.GetName(), "\"Ozi\" projection \"Van der Grinten\"");
    EXPECT_EQ(oSRS.GetLinearUnits(), 1.0);
}

TEST(SRSOzi, MissingLinesAndFields)
{
    const std::vector<std::vector<std::string>> aaosCases = {
        // Fewer than five lines.
        {"OziExplorer Map Data File Version 2.2", "Test map", "test.png",
         "1 ,Map Code,"},
        // No projection line, no setup line.
        MapLines("WGS 84", {"Projection Setup,0,9,0.9996,500000,0"}),
        MapLines("WGS 84", {ProjectionLine("Transverse Mercator")}),
        // The keywords count only from line 6 on.
        {"OziExplorer Map Data File Version 2.2", ProjectionLine("Transverse Mercator"),
         "Projection Setup,0,9,0.9996,500000,0", "1 ,Map Code,", "WGS 84,WGS 84",
         "Reserved"},
        // A projection line of one field; setup lines too short.
        MapLines("WGS 84", {"Map Projection", "Projection Setup,0,9,0.9996,500000,0"}),
        MapLines("WGS 84", {ProjectionLine("Transverse Mercator"),
                            "Projection Setup,0,9,0.9996,500000"}),
        MapLines("WGS 84", {ProjectionLine("Lambert Conformal Conic"),
                            "Projection Setup,40,-100,,0,0,33"}),
    };
    for (size_t i = 0; i < aaosCases.size(); i++)
    {
        ZEKSpatialReference oSRS;
        EXPECT_EQ(ImportOzi(oSRS, aaosCases[i]), ZEKERR_NOT_ENOUGH_DATA) << "case " << i;
    }
}

/* ------------------------------------------------------------------------ */
/*      UTM zone                                                            */
/* ------------------------------------------------------------------------ */

TEST(SRSOzi, UTMZoneFromPointsAndCorners)
{
    SupportFiles oFiles;
    struct Case
    {
        std::vector<std::string> aosLines;
        int nZone;  // 0: no projection
        bool bNorth;
    };
    const auto Corners = [](double dfLong, double dfLat)
    {
        return std::vector<std::string>{
            CornerLine(1, dfLong - 1, dfLat + 0.5), CornerLine(2, dfLong + 1, dfLat + 0.5),
            CornerLine(3, dfLong + 1, dfLat - 0.5), CornerLine(4, dfLong - 1, dfLat - 0.5)};
    };
    std::vector<Case> aoCases = {
        {{PointLine("33", "S")}, 33, false},
        {{PointLine("33", "n")}, 33, true},
        // A point with an empty grid field is skipped for the next one.
        {{PointLine("", "N"), PointLine("12", "N")}, 12, true},
        {Corners(5, 60), 32, true},     // south-west Norway
        {Corners(20, 78), 33, true},    // Svalbard
        {Corners(-20, 10), 27, true},
        {Corners(151, -33), 56, false},
        {{CornerLine(1, 5, 95)}, 0, true},  // latitude out of range
        {{}, 0, true},
    };
    for (size_t i = 0; i < aoCases.size(); i++)
    {
        SCOPED_TRACE(i);
        std::vector<std::string> aosRest = {
            ProjectionLine("(UTM) Universal Transverse Mercator"),
            "Projection Setup,,,,,,,,,,"};
        aosRest.insert(aosRest.end(), aoCases[i].aosLines.begin(),
                       aoCases[i].aosLines.end());
        ZEKSpatialReference oSRS;
        ASSERT_EQ(ImportOzi(oSRS, MapLines("WGS 84", aosRest)), ZEKERR_NONE);
        int bNorth = -1;
        EXPECT_EQ(oSRS.GetUTMZone(&bNorth), aoCases[i].nZone);
        if (aoCases[i].nZone != 0)
        {
            EXPECT_EQ(bNorth != 0, aoCases[i].bNorth);
        }
        else
        {
            EXPECT_TRUE(oSRS.IsGeographic());
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Datums                                                              */
/* ------------------------------------------------------------------------ */

TEST(SRSOzi, DatumsOfTheSupportFiles)
{
    SupportFiles oFiles;
    struct Case
    {
        const char *pszDatum;
        const char *pszGeogCS;
    };
    const Case asCases[] = {
        {"WGS 84", "4326"},
        {"wgs 84", "4326"},
        {"European 1950", "4230"},
        {"Pulkovo 1942 (1)", "4284"},
        {"Ord Srvy Grt Britn", "4277"},
    };
    for (const auto &sCase : asCases)
    {
        ZEKSpatialReference oSRS;
        ASSERT_EQ(ImportOzi(oSRS, MapLines(sCase.pszDatum,
                                           {ProjectionLine("Latitude/Longitude"),
                                            "Projection Setup,,,,,,,,,,"})),
                  ZEKERR_NONE)
            << sCase.pszDatum;
        EXPECT_STREQ(oSRS.GetAuthorityCode("GEOGCS"), sCase.pszGeogCS) << sCase.pszDatum;
    }
}

TEST(SRSOzi, DatumsWithoutEPSGCode)
{
    FixtureDir oDir("srs_ozi_files",
                    {{"ozi_datum.csv",
                      "NAME,EPSG_DATUM_CODE,ELLIPSOID_CODE,DELTAX,DELTAY,DELTAZ\n"
                      "\"WGS 84\",4326,20,0,0,0\n"
                      "\"Local Grid\",0,14,-87,-98,-121\n"
                      "\"Bad Ellipsoid\",0,99,1,2,3\n"},
                     {"ozi_ellips.csv", "ELLIPSOID_CODE,NAME,A,INVF\n"
                                        "14,\"International 1924\",6378388,297\n"
                                        "20,\"WGS 84\",6378137,298.257223563\n"}});
    const std::vector<std::string> aosTM = {ProjectionLine("Transverse Mercator"),
                                            "Projection Setup,0,9,0.9996,500000,0"};
    {
        ZEKSpatialReference oSRS;
        ASSERT_EQ(ImportOzi(oSRS, MapLines("local grid", aosTM)), ZEKERR_NONE);
        EXPECT_STREQ(oSRS.GetAttrValue("GEOGCS"), "Local Grid");
        EXPECT_STREQ(oSRS.GetAttrValue("SPHEROID"), "International 1924");
        EXPECT_EQ(oSRS.GetSemiMajor(), 6378388.0);
        EXPECT_NEAR(oSRS.GetInvFlattening(), 297.0, 1e-12);
        double adfTOWGS84[7];
        ASSERT_EQ(oSRS.GetTOWGS84(adfTOWGS84, 7), ZEKERR_NONE);
        EXPECT_EQ(adfTOWGS84[0], -87.0);
        EXPECT_EQ(adfTOWGS84[1], -98.0);
        EXPECT_EQ(adfTOWGS84[2], -121.0);
        EXPECT_TRUE(ProjHas(Proj4Of(oSRS), "+proj=utm +zone=32 +ellps=intl"));
    }
    {
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        EXPECT_EQ(ImportOzi(oSRS, MapLines("Bad Ellipsoid", aosTM)), ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].type, QE_Failure);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_Generic);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Failed to find ellipsoid 99 in ozi_ellips.csv.");
        // What was built before the failure stays.
        EXPECT_TRUE(oSRS.IsProjected());
    }
    {
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        EXPECT_EQ(ImportOzi(oSRS, MapLines("Unheard Of", aosTM)), ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_Generic);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Failed to find datum Unheard Of in ozi_datum.csv.");
    }
    {
        // A datum line without any field.
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        std::vector<std::string> aosLines = MapLines("", aosTM);
        aosLines[4] = "";
        EXPECT_EQ(ImportOzi(oSRS, aosLines), ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Failed to find datum  in ozi_datum.csv.");
    }
}

TEST(SRSOzi, UnusableSupportFiles)
{
    const std::vector<std::string> aosTM = {ProjectionLine("Transverse Mercator"),
                                            "Projection Setup,0,9,0.9996,500000,0"};
    {
        // A datum table without the WGS 84 record counts as missing.
        FixtureDir oDir("srs_ozi_nowgs84",
                        {{"ozi_datum.csv",
                          "NAME,EPSG_DATUM_CODE,ELLIPSOID_CODE,DELTAX,DELTAY,DELTAZ\n"
                          "\"Local Grid\",0,14,-87,-98,-121\n"}});
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        EXPECT_EQ(ImportOzi(oSRS, MapLines("Local Grid", aosTM)), ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_CannotOpen);
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  "Unable to open OZI support file /vuqmem/srs_ozi_nowgs84/ozi_datum.csv.  "
                  "Try setting the VOXA_DATA environment variable to point to the "
                  "directory containing OZI csv files.");
    }
    {
        // An ellipsoid table without code 20.
        FixtureDir oDir("srs_ozi_no20",
                        {{"ozi_datum.csv",
                          "NAME,EPSG_DATUM_CODE,ELLIPSOID_CODE,DELTAX,DELTAY,DELTAZ\n"
                          "\"WGS 84\",4326,20,0,0,0\n"
                          "\"Local Grid\",0,14,-87,-98,-121\n"},
                         {"ozi_ellips.csv", "ELLIPSOID_CODE,NAME,A,INVF\n"
                                            "14,\"International 1924\",6378388,297\n"}});
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        EXPECT_EQ(ImportOzi(oSRS, MapLines("Local Grid", aosTM)), ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_NE(oErrors.aoErrors[0].msg.find("Unable to open OZI support file "
                                               "/vuqmem/srs_ozi_no20/ozi_ellips.csv."),
                  std::string::npos);
    }
    {
        // No support files at all.
        CSVDeaccess(nullptr);
        VUQStatBufL sStat;
        if (VUQStatL(CSVFilename("ozi_datum.csv"), &sStat) == 0)
            GTEST_SKIP() << "the support files are installed";
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        EXPECT_EQ(ImportOzi(oSRS, MapLines("WGS 84", aosTM)), ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_CannotOpen);
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  "Unable to open OZI support file ozi_datum.csv.  Try setting the "
                  "VOXA_DATA environment variable to point to the directory containing "
                  "OZI csv files.");
    }
}

TEST(SRSOzi, FlatInterface)
{
    SupportFiles oFiles;
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZSRImportFromOzi(nullptr, nullptr), ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Pointer 'hSRS' is NULL in 'ZSRImportFromOzi'.\n");
    }
    ZEKSpatialReferenceH hSRS = ZSRNewSpatialReference(nullptr);
    EXPECT_EQ(ZSRImportFromOzi(hSRS, nullptr), ZEKERR_NOT_ENOUGH_DATA);
    QOXStringList aosLines;
    for (const auto &osLine : MapLines("WGS 84", {ProjectionLine("Transverse Mercator"),
                                                  "Projection Setup,0,9,0.9996,500000,0"}))
        aosLines.AddString(osLine.c_str());
    EXPECT_EQ(ZSRImportFromOzi(hSRS, aosLines.List()), ZEKERR_NONE);
    EXPECT_EQ(ZSRIsProjected(hSRS), TRUE);
    ZSRDestroySpatialReference(hSRS);
}
