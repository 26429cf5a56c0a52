// PCI projection strings, units words and parameter arrays. Expected CRSs
// are written as PROJ strings from the meaning of the PCI parameters and
// compared with PROJ's own export of the result.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "srs_test_helpers.h"
#include "srs_vendor_helpers.h"

using srstest::ErrorCollector;
using srstest::SRSFrom;
using srstest::SRSFromEPSG;
using srstest::Take;
using srsvendor::FixtureDir;
using srsvendor::Proj4Of;
using srsvendor::ProjHas;
using srsvendor::SupportFiles;

namespace
{

using PCIParms = std::array<double, 17>;

struct PCIExport
{
    std::string osProj;
    std::string osUnits;
    PCIParms adfParms{};
    ZEKErrorCode eErr = ZEKERR_FAILURE;
};

PCIExport ExportPCI(const ZEKSpatialReference &oSRS)
{
    PCIExport oRet;
    char *pszProj = nullptr;
    char *pszUnits = nullptr;
    double *padfParms = nullptr;
    oRet.eErr = oSRS.exportToPCI(&pszProj, &pszUnits, &padfParms);
    oRet.osProj = Take(pszProj);
    oRet.osUnits = Take(pszUnits);
    if (padfParms)
        memcpy(oRet.adfParms.data(), padfParms, sizeof(double) * 17);
    VUQFree(padfParms);
    return oRet;
}

/* A 16-character projection string: name, then the earth model code in
 * characters 13 to 16. */
std::string PCIString(const char *pszName, const char *pszEarthModel)
{
    char szProj[17];
    QOXPrintStringFill(szProj, pszName, 16);
    QOXPrintStringFill(szProj + 12, pszEarthModel, 4);
    szProj[16] = '\0';
    return szProj;
}

PCIParms Parms(std::initializer_list<std::pair<int, double>> aoSlots)
{
    PCIParms adf{};
    for (const auto &oSlot : aoSlots)
        adf[oSlot.first] = oSlot.second;
    return adf;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Projection families both ways                                       */
/* ------------------------------------------------------------------------ */

TEST(SRSPCI, ProjectionFamiliesRoundTrip)
{
    struct Case
    {
        const char *pszName;
        PCIParms adfParms;
        const char *pszProj4;
    };
    const Case asCases[] = {
        {"ACEA", Parms({{2, -96}, {3, 23}, {4, 29.5}, {5, 45.5}, {6, 1000}, {7, 2000}}),
         "+proj=aea +lat_0=23 +lon_0=-96 +lat_1=29.5 +lat_2=45.5 +x_0=1000 +y_0=2000"},
        {"AE", Parms({{2, 10}, {3, 20}, {6, 5}, {7, 6}}),
         "+proj=aeqd +lat_0=20 +lon_0=10 +x_0=5 +y_0=6"},
        {"CASS", Parms({{2, 10}, {3, 20}, {6, 5}, {7, 6}}),
         "+proj=cass +lat_0=20 +lon_0=10 +x_0=5 +y_0=6"},
        {"EC", Parms({{2, 10}, {3, 20}, {4, 30}, {5, 40}}),
         "+proj=eqdc +lat_0=20 +lon_0=10 +lat_1=30 +lat_2=40"},
        {"ER", Parms({{2, 10}, {3, 20}}), "+proj=eqc +lat_ts=20 +lat_0=0 +lon_0=10"},
        {"GNO", Parms({{2, 10}, {3, 20}}), "+proj=gnom +lat_0=20 +lon_0=10"},
        {"LAEA", Parms({{2, 10}, {3, 52}, {6, 4321000}, {7, 3210000}}),
         "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000"},
        {"LCC", Parms({{2, -100}, {3, 40}, {4, 33}, {5, 45}}),
         "+proj=lcc +lat_0=40 +lon_0=-100 +lat_1=33 +lat_2=45"},
        {"LCC_1SP", Parms({{2, 10}, {3, 45}, {8, 0.99}}),
         "+proj=lcc +lat_1=45 +lat_0=45 +lon_0=10 +k_0=0.99"},
        {"MC", Parms({{2, 10}}), "+proj=mill +lon_0=10"},
        {"MER", Parms({{2, 10}, {8, 0.9}}), "+proj=merc +lon_0=10 +k=0.9"},
        {"OG", Parms({{2, 10}, {3, 20}}), "+proj=ortho +lat_0=20 +lon_0=10"},
        {"OM", Parms({{2, 10}, {3, 20}, {8, 0.9}, {14, 30}}),
         "+proj=omerc +lat_0=20 +lonc=10 +alpha=30 +gamma=30 +k=0.9"},
        {"OM", Parms({{3, 20}, {8, 0.9}, {10, 5}, {11, 15}, {12, 25}, {13, 35}}),
         "+proj=omerc +lat_0=20 +lon_1=5 +lat_1=15 +lon_2=25 +lat_2=35 +k=0.9"},
        {"PC", Parms({{2, 10}, {3, 20}}), "+proj=poly +lat_0=20 +lon_0=10"},
        {"PS", Parms({{2, -45}, {3, 90}, {8, 0.994}, {6, 2000000}, {7, 2000000}}),
         "+proj=stere +lat_0=90 +lon_0=-45 +k=0.994 +x_0=2000000 +y_0=2000000"},
        {"ROB", Parms({{2, 10}, {6, 7}, {7, 8}}), "+proj=robin +lon_0=10 +x_0=7 +y_0=8"},
        {"SGDO", Parms({{2, 5}, {3, 52}, {8, 0.9999}}),
         "+proj=sterea +lat_0=52 +lon_0=5 +k=0.9999"},
        {"SG", Parms({{2, 10}, {3, 20}, {8, 0.9}}), "+proj=stere +lat_0=20 +lon_0=10 +k=0.9"},
        {"SIN", Parms({{2, 10}}), "+proj=sinu +lon_0=10"},
        {"TM", Parms({{2, 10}, {3, 20}, {8, 0.9}, {6, 100}, {7, 200}}),
         "+proj=tmerc +lat_0=20 +lon_0=10 +k=0.9 +x_0=100 +y_0=200"},
        {"VDG", Parms({{2, 10}}), "+proj=vandg +lon_0=10"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osProj = PCIString(sCase.pszName, "D000");
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPCI(osProj.c_str(), "METRE", sCase.adfParms.data()),
                  ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsProjected());
        const std::string osProj4 = Proj4Of(oSRS);
        EXPECT_TRUE(ProjHas(osProj4, sCase.pszProj4));
        EXPECT_TRUE(ProjHas(osProj4, "+datum=WGS84 +units=m"));

        const PCIExport oOut = ExportPCI(oSRS);
        EXPECT_EQ(oOut.eErr, ZEKERR_NONE);
        EXPECT_EQ(oOut.osProj, osProj);
        EXPECT_EQ(oOut.osUnits, "METRE");
        for (int i = 0; i < 17; i++)
            EXPECT_NEAR(oOut.adfParms[i], sCase.adfParms[i], 1e-9) << "slot " << i;
    }
}

TEST(SRSPCI, UTMZoneAndHemisphere)
{
    struct Case
    {
        const char *pszProj;
        int nZone;
        bool bNorth;
    };
    const Case asCases[] = {
        {"UTM    11   D000", 11, true},
        {"UTM   -11   D000", 11, false},
        {"UTM    11 M D000", 11, false},  // band letter of the south
        {"UTM   -11 N D000", 11, true},   // band letter of the north wins
        {"UTM    33 A D000", 33, true},   // no band: the sign decides
        {"utm    60   d000", 60, true},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszProj);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPCI(sCase.pszProj, "METRE", nullptr), ZEKERR_NONE);
        int bNorth = -1;
        EXPECT_EQ(oSRS.GetUTMZone(&bNorth), sCase.nZone);
        EXPECT_EQ(bNorth != 0, sCase.bNorth);
        EXPECT_STREQ(oSRS.GetAuthorityCode("GEOGCS"), "4326");

        // Written back in the canonical form.
        char szExpected[17];
        QOXPrintStringFill(szExpected, "UTM", 16);
        QOXPrintInt32(szExpected + 5, sCase.bNorth ? sCase.nZone : -sCase.nZone, 4);
        QOXPrintStringFill(szExpected + 12, "D000", 4);
        szExpected[16] = '\0';
        const PCIExport oOut = ExportPCI(oSRS);
        EXPECT_EQ(oOut.osProj, szExpected);
        for (double dfParm : oOut.adfParms)
            EXPECT_EQ(dfParm, 0.0);
    }
}

/* ------------------------------------------------------------------------ */
/*      Import                                                              */
/* ------------------------------------------------------------------------ */

TEST(SRSPCI, StatePlaneZones)
{
    SupportFiles oFiles;
    struct Case
    {
        const char *pszProj;
        const char *pszUnits;
        int nEPSG;          // the zone as defined by EPSG
        double dfToMeter;   // unit of the result
    };
    const Case asCases[] = {
        {"SPCS 3001   D-01", nullptr, 32012, 1.0},
        {"SPCS 3001   D-02", nullptr, 32112, 1.0},
        {"SPIF 3001   D-02", nullptr, 32112, 0.3048},
        {"SPAF 3001   D-02", nullptr, 32112, 0.3048006096012192},
        // A units word turns the zone into metres; it stays the same zone.
        {"SPAF 3001   D-01", "METRE", 32012, 1.0},
        {"SPIF 3001   D-02", "FEET", 32112, 1.0},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszProj);
        auto poZone = SRSFromEPSG(sCase.nEPSG);
        ASSERT_TRUE(poZone);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPCI(sCase.pszProj, sCase.pszUnits, nullptr),
                  ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsSameGeogCS(poZone.get()));
        EXPECT_NEAR(oSRS.GetLinearUnits(), sCase.dfToMeter, 1e-15);
        for (const char *pszParm : {"false_easting", "false_northing", "central_meridian",
                                    "latitude_of_origin"})
        {
            EXPECT_NEAR(oSRS.GetNormProjParm(pszParm), poZone->GetNormProjParm(pszParm),
                        1e-6)
                << pszParm;
        }
    }
}

TEST(SRSPCI, EarthModels)
{
    {
        // An ellipsoid code: the EPSG ellipsoid on an unnamed datum.
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPCI("LONG/LAT    E012", "DEGREE", nullptr), ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsGeographic());
        EXPECT_STREQ(oSRS.GetAttrValue("GEOGCS"), "Unknown - PCI E012");
        EXPECT_NE(strstr(oSRS.GetAttrValue("DATUM"), "PCI"), nullptr);
        EXPECT_NE(strstr(oSRS.GetAttrValue("DATUM"), "E012"), nullptr);
        EXPECT_STREQ(oSRS.GetAttrValue("SPHEROID"), "WGS 84");
        EXPECT_STREQ(oSRS.GetAuthorityCode("SPHEROID"), "7030");
        EXPECT_EQ(oSRS.GetSemiMajor(), 6378137.0);
        EXPECT_NEAR(oSRS.GetInvFlattening(), 298.257223563, 1e-9);
    }
    {
        // Axes given by the parameters.
        ZEKSpatialReference oSRS;
        const PCIParms adf = Parms({{0, 6378206.4}, {1, 6356583.8}});
        ASSERT_EQ(oSRS.importFromPCI("LONG/LAT    E999", nullptr, adf.data()), ZEKERR_NONE);
        EXPECT_EQ(oSRS.GetSemiMajor(), 6378206.4);
        EXPECT_NEAR(oSRS.GetSemiMinor(), 6356583.8, 1e-6);
        EXPECT_EQ(oSRS.GetAuthorityCode("SPHEROID"), nullptr);
        EXPECT_STREQ(oSRS.GetAttrValue("SPHEROID"), "Unknown - PCI E999");
    }
    {
        // Unknown everywhere: WGS 84 axes under the code's name.
        SupportFiles oFiles;
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPCI("LONG/LAT    E555", nullptr, nullptr), ZEKERR_NONE);
        EXPECT_EQ(oSRS.GetSemiMajor(), 6378137.0);
        EXPECT_NEAR(oSRS.GetInvFlattening(), 298.257223563, 1e-9);
        EXPECT_STREQ(oSRS.GetAttrValue("GEOGCS"), "Unknown - PCI E555");
    }
    {
        // Datum codes of the built-in table give the EPSG geographic CRS.
        for (const auto &oPair : std::vector<std::pair<const char *, const char *>>{
                 {"LONG/LAT    D-01", "4267"},
                 {"LONG/LAT    D-03", "4267"},
                 {"LONG/LAT    D029", "4202"},
                 {"LONG/LAT    d501", "4312"}})
        {
            ZEKSpatialReference oSRS;
            ASSERT_EQ(oSRS.importFromPCI(oPair.first, nullptr, nullptr), ZEKERR_NONE);
            EXPECT_STREQ(oSRS.GetAuthorityCode("GEOGCS"), oPair.second) << oPair.first;
        }
    }
    {
        // A number out of range after the last D/E: no earth model at all.
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPCI("LONG/LAT    E1234", nullptr, nullptr), ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsEmpty());
        ASSERT_EQ(oSRS.importFromPCI("TM          E99999999999999999999", nullptr,
                                     nullptr),
                  ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsProjected());
    }
}

TEST(SRSPCI, LocalAndUnsupported)
{
    struct Case
    {
        const char *pszProj;
        const char *pszUnits;
        const char *pszName;
        double dfToMeter;
    };
    const Case asCases[] = {
        {"METER           ", nullptr, "METER", 1.0},
        {"METRE       E012", nullptr, "METER", 1.0},
        {"FEET            ", nullptr, "FEET", 0.3048},
        {"FOOT        E000", nullptr, "FEET", 0.3048},
        // A units word other than "DEGREE" makes the unit the metre.
        {"FEET            ", "METRE", "FEET", 1.0},
        {"PIXEL       E012", nullptr, "PIXEL       E012", 1.0},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszProj);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPCI(sCase.pszProj, sCase.pszUnits, nullptr),
                  ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsLocal());
        EXPECT_STREQ(oSRS.GetName(), sCase.pszName);
        EXPECT_NEAR(oSRS.GetLinearUnits(), sCase.dfToMeter, 1e-12);
    }
}

TEST(SRSPCI, ImportErrors)
{
    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.importFromPCI(nullptr, nullptr, nullptr), ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(oSRS.importFromPCI("UTM    11   D00", nullptr, nullptr),
              ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(oSRS.importFromPCI("", nullptr, nullptr), ZEKERR_CORRUPT_DATA);

    // A failed import leaves nothing of an earlier one.
    ASSERT_EQ(oSRS.importFromPCI("UTM    11   D000", nullptr, nullptr), ZEKERR_NONE);
    EXPECT_EQ(oSRS.importFromPCI("short", nullptr, nullptr), ZEKERR_CORRUPT_DATA);
    EXPECT_TRUE(oSRS.IsEmpty());
}

/* ------------------------------------------------------------------------ */
/*      Export                                                              */
/* ------------------------------------------------------------------------ */

TEST(SRSPCI, ExportEarthModelAndUnits)
{
    SupportFiles oFiles;
    struct Case
    {
        const char *pszDefinition;
        const char *pszProj;
        const char *pszUnits;
    };
    const Case asCases[] = {
        {"EPSG:32732", "UTM   -32   D000", "METRE"},
        {"EPSG:4269", "LONG/LAT    D-02", "DEGREE"},
        {"EPSG:4267", "LONG/LAT    D-01", "DEGREE"},
        {"EPSG:4202", "LONG/LAT    D029", "DEGREE"},  // by the GEOGCS code
        {"EPSG:4230", "LONG/LAT    E004", "DEGREE"},  // by the ellipsoid
        {srstest::LOCAL_CS_WKT, "METER       E012", "METRE"},
        {"LOCAL_CS[\"f\",LOCAL_DATUM[\"x\",0],UNIT[\"foot\",0.3048],"
         "AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]]",
         "FEET        E012", "METRE"},
        // A datum of the support file found by name and ellipsoid code.
        {"GEOGCS[\"g\",DATUM[\"Australian_Geodetic_Datum_1966\","
         "SPHEROID[\"ANS\",6378160,298.25]],PRIMEM[\"Greenwich\",0],"
         "UNIT[\"degree\",0.0174532925199433]]",
         "LONG/LAT    D029", "DEGREE"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszDefinition);
        auto poSRS = SRSFrom(sCase.pszDefinition);
        ASSERT_TRUE(poSRS);
        const PCIExport oOut = ExportPCI(*poSRS);
        EXPECT_EQ(oOut.eErr, ZEKERR_NONE);
        EXPECT_EQ(oOut.osProj, sCase.pszProj);
        EXPECT_EQ(oOut.osUnits, sCase.pszUnits);
    }
}

TEST(SRSPCI, ExportCustomEllipsoidAndUnsupported)
{
    {
        auto poSRS = SRSFrom("GEOGCS[\"g\",DATUM[\"d\",SPHEROID[\"s\",6378000,300]],"
                             "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
        ASSERT_TRUE(poSRS);
        const PCIExport oOut = ExportPCI(*poSRS);
        EXPECT_EQ(oOut.osProj, "LONG/LAT    E999");
        EXPECT_EQ(oOut.adfParms[0], 6378000.0);
        EXPECT_NEAR(oOut.adfParms[1], 6378000.0 * (1 - 1 / 300.0), 1e-6);

        // Read back, the parameters rebuild the ellipsoid.
        ZEKSpatialReference oBack;
        ASSERT_EQ(oBack.importFromPCI(oOut.osProj.c_str(), oOut.osUnits.c_str(),
                                      oOut.adfParms.data()),
                  ZEKERR_NONE);
        EXPECT_EQ(oBack.GetSemiMajor(), 6378000.0);
        EXPECT_NEAR(oBack.GetInvFlattening(), 300.0, 1e-8);
    }
    {
        auto poSRS = SRSFrom("+proj=eck4 +lon_0=10 +x_0=5 +datum=WGS84 +type=crs");
        ASSERT_TRUE(poSRS);
        const PCIExport oOut = ExportPCI(*poSRS);
        EXPECT_EQ(oOut.osProj, "PIXEL       D000");
        for (double dfParm : oOut.adfParms)
            EXPECT_EQ(dfParm, 0.0);
    }
}

/* ------------------------------------------------------------------------ */
/*      Support files                                                       */
/* ------------------------------------------------------------------------ */

TEST(SRSPCI, SupportFileDatumsAndEllipsoids)
{
    const double dfA = 6378000.0;
    const double dfInvF = 290.0;
    // The semi-minor axis exactly as the library derives it, so that the
    // export finds the record.
    const std::string osB =
        QOXString().Printf("%.17g", ZSRCalcSemiMinorFromInvFlattening(dfA, dfInvF));
    FixtureDir oDir(
        "srs_pci_files",
        {{"pci_ellips.txt", "\"E777\",\"Test ellipsoid\",6378000," + osB + "\n"},
         {"pci_datum.txt",
          "! a comment line without separators\n"
          "\"D777\",\"Test_Datum\",\"E777\",10,20,30,,,,,\n"
          "\"D778\",\"Seven_Param_Datum\",\"E012\",1,2,3,,,,,,0.1,0.2,0.3,1.0000023\n"
          "\"D779\",\"Negative_Scale\",\"E012\",4,5,6,,,,,,0.1,0.2,0.3,-1.5\n"
          "\"D780\",\"Shift_Only\",\"E012\",7,8,9,,,,,\n"}});

    double adfTOWGS84[7];
    {
        // A datum of the file names its ellipsoid, found in the other file.
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPCI("LONG/LAT    D777", nullptr, nullptr), ZEKERR_NONE);
        EXPECT_STREQ(oSRS.GetAttrValue("GEOGCS"), "Test_Datum");
        EXPECT_EQ(oSRS.GetSemiMajor(), dfA);
        EXPECT_NEAR(oSRS.GetInvFlattening(), dfInvF, 1e-8);
        ASSERT_EQ(oSRS.GetTOWGS84(adfTOWGS84, 7), ZEKERR_NONE);
        EXPECT_EQ(adfTOWGS84[0], 10.0);
        EXPECT_EQ(adfTOWGS84[1], 20.0);
        EXPECT_EQ(adfTOWGS84[2], 30.0);
        EXPECT_EQ(adfTOWGS84[6], 0.0);

        // Written back through the ellipsoid file and the datum file.
        EXPECT_EQ(ExportPCI(oSRS).osProj, "LONG/LAT    D777");
    }
    {
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPCI("TM          E777", nullptr, nullptr), ZEKERR_NONE);
        EXPECT_EQ(oSRS.GetSemiMajor(), dfA);
        EXPECT_EQ(ExportPCI(oSRS).osProj, "TM          E777");
    }
    {
        // Seven parameters; a scale given as a ratio is turned into ppm.
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPCI("LONG/LAT    D778", nullptr, nullptr), ZEKERR_NONE);
        EXPECT_STREQ(oSRS.GetAttrValue("SPHEROID"), "WGS 84");
        EXPECT_STREQ(oSRS.GetAuthorityCode("SPHEROID"), "7030");
        ASSERT_EQ(oSRS.GetTOWGS84(adfTOWGS84, 7), ZEKERR_NONE);
        EXPECT_EQ(adfTOWGS84[2], 3.0);
        EXPECT_EQ(adfTOWGS84[5], 0.3);
        EXPECT_NEAR(adfTOWGS84[6], 2.3, 1e-6);
    }
    {
        // Found by its shift alone, whatever the datum is called; a scale
        // below zero matches too.
        struct Case
        {
            const char *pszTOWGS84;
            const char *pszProj;
        };
        const Case asCases[] = {
            {"4,5,6,0.1,0.2,0.3,-1.5", "LONG/LAT    D779"},
            {"7,8,9,0,0,0,0", "LONG/LAT    D780"},
            {"7,8,9,0,0,0.5,0", "LONG/LAT    E012"},  // rotations differ
        };
        for (const auto &sCase : asCases)
        {
            const std::string osWKT =
                std::string("GEOGCS[\"g\",DATUM[\"Other_Name\",SPHEROID[\"s\",6378137,"
                            "298.257223563],TOWGS84[") +
                sCase.pszTOWGS84 +
                "]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
            auto poSRS = SRSFrom(osWKT);
            ASSERT_TRUE(poSRS) << osWKT;
            EXPECT_EQ(ExportPCI(*poSRS).osProj, sCase.pszProj) << sCase.pszTOWGS84;
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

TEST(SRSPCI, FlatInterface)
{
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZSRImportFromPCI(nullptr, "UTM    11   D000", nullptr, nullptr),
                  ZEKERR_FAILURE);
        char *pszProj = reinterpret_cast<char *>(1);
        char *pszUnits = reinterpret_cast<char *>(1);
        double *padf = reinterpret_cast<double *>(1);
        EXPECT_EQ(ZSRExportToPCI(nullptr, &pszProj, &pszUnits, &padf), ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 2u);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_NullObject);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Pointer 'hSRS' is NULL in 'ZSRImportFromPCI'.\n");
    }

    ZEKSpatialReferenceH hSRS = ZSRNewSpatialReference(nullptr);
    double adfParms[17] = {};
    adfParms[2] = 10;
    adfParms[3] = 20;
    adfParms[8] = 0.9;
    EXPECT_EQ(ZSRImportFromPCI(hSRS, "TM          D-02", "METRE", adfParms), ZEKERR_NONE);
    char *pszProj = nullptr;
    char *pszUnits = nullptr;
    double *padfParms = nullptr;
    EXPECT_EQ(ZSRExportToPCI(hSRS, &pszProj, &pszUnits, &padfParms), ZEKERR_NONE);
    EXPECT_STREQ(pszProj, "TM          D-02");
    EXPECT_STREQ(pszUnits, "METRE");
    ASSERT_NE(padfParms, nullptr);
    EXPECT_EQ(padfParms[8], 0.9);
    VUQFree(pszProj);
    VUQFree(pszUnits);
    VUQFree(padfParms);
    ZSRDestroySpatialReference(hSRS);
}
