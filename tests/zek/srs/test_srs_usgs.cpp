// USGS GCTP projection codes, zones, parameter arrays and datum codes.
// Expected CRSs are written as PROJ strings from the meaning of the GCTP
// parameters and compared with PROJ's own export of the result.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "srs_test_helpers.h"
#include "srs_vendor_helpers.h"

using srstest::ErrorCollector;
using srstest::SRSFrom;
using srstest::SRSFromEPSG;
using srsvendor::Proj4Of;
using srsvendor::ProjHas;
using srsvendor::SupportFiles;

namespace
{

using USGSParms = std::array<double, 15>;

USGSParms Parms(std::initializer_list<std::pair<int, double>> aoSlots)
{
    USGSParms adf{};
    for (const auto &oSlot : aoSlots)
        adf[oSlot.first] = oSlot.second;
    return adf;
}

struct USGSExport
{
    long iProjSys = -99;
    long iZone = -99;
    long iDatum = -99;
    USGSParms adfParms{};
};

USGSExport ExportUSGS(const ZEKSpatialReference &oSRS)
{
    USGSExport oRet;
    double *padfParms = nullptr;
    EXPECT_EQ(oSRS.exportToUSGS(&oRet.iProjSys, &oRet.iZone, &padfParms, &oRet.iDatum),
              ZEKERR_NONE);
    if (padfParms)
        memcpy(oRet.adfParms.data(), padfParms, sizeof(double) * 15);
    VUQFree(padfParms);
    return oRet;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Projection families both ways                                       */
/* ------------------------------------------------------------------------ */

TEST(SRSUSGS, ProjectionFamiliesRoundTrip)
{
    struct Case
    {
        long iProjSys;
        USGSParms adfParms;  // angles in decimal degrees
        const char *pszProj4;
    };
    const Case asCases[] = {
        {3, Parms({{2, 29.5}, {3, 45.5}, {4, -96}, {5, 23}, {6, 1000}, {7, 2000}}),
         "+proj=aea +lat_0=23 +lon_0=-96 +lat_1=29.5 +lat_2=45.5 +x_0=1000 +y_0=2000"},
        {4, Parms({{2, 33}, {3, 45}, {4, -100}, {5, 40}}),
         "+proj=lcc +lat_0=40 +lon_0=-100 +lat_1=33 +lat_2=45"},
        {5, Parms({{4, 10.25}}), "+proj=merc +lon_0=10.25 +k=1"},
        {6, Parms({{4, -45}, {5, 90}}), "+proj=stere +lat_0=90 +lon_0=-45"},
        {7, Parms({{4, 10}, {5, 20}}), "+proj=poly +lat_0=20 +lon_0=10"},
        {8, Parms({{2, 30}, {3, 40}, {4, 10}, {5, 20}, {8, 1}}),
         "+proj=eqdc +lat_0=20 +lon_0=10 +lat_1=30 +lat_2=40"},
        {9, Parms({{2, 0.9}, {4, 10}, {5, 20}, {6, 100}}),
         "+proj=tmerc +lat_0=20 +lon_0=10 +k=0.9 +x_0=100"},
        {10, Parms({{4, 10}, {5, 20}}), "+proj=stere +lat_0=20 +lon_0=10 +k=1"},
        {11, Parms({{4, 10}, {5, 52}}), "+proj=laea +lat_0=52 +lon_0=10"},
        {12, Parms({{4, 10}, {5, 20}}), "+proj=aeqd +lat_0=20 +lon_0=10"},
        {13, Parms({{4, 10}, {5, 20}}), "+proj=gnom +lat_0=20 +lon_0=10"},
        {14, Parms({{4, 10}, {5, 20}}), "+proj=ortho +lat_0=20 +lon_0=10"},
        {16, Parms({{4, 10}}), "+proj=sinu +lon_0=10"},
        {17, Parms({{4, 10}, {5, 20}}), "+proj=eqc +lat_ts=20 +lon_0=10"},
        {18, Parms({{4, 10}}), "+proj=mill +lon_0=10"},
        {19, Parms({{4, 10.5}, {7, 9}}), "+proj=vandg +lon_0=10.5 +y_0=9"},
        {20, Parms({{2, 0.9}, {3, 30}, {4, 10}, {5, 20}, {12, 1}}),
         "+proj=omerc +lat_0=20 +lonc=10 +alpha=30 +k=0.9"},
        {20, Parms({{2, 0.9}, {5, 20}, {8, 5}, {9, 15}, {10, 25}, {11, 35}}),
         "+proj=omerc +lat_0=20 +lon_1=5 +lat_1=15 +lon_2=25 +lat_2=35 +k=0.9"},
        {21, Parms({{4, 10}}), "+proj=robin +lon_0=10"},
        {25, Parms({{4, 10}}), "+proj=moll +lon_0=10"},
        {28, Parms({{6, 5}, {7, 6}}), "+proj=wag4 +x_0=5 +y_0=6"},
        {29, Parms({{6, 5}, {7, 6}}), "+proj=wag7 +x_0=5 +y_0=6"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszProj4);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromUSGS(sCase.iProjSys, 0, sCase.adfParms.data(), 12, 0),
                  ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsProjected());
        const std::string osProj4 = Proj4Of(oSRS);
        EXPECT_TRUE(ProjHas(osProj4, sCase.pszProj4));
        EXPECT_TRUE(ProjHas(osProj4, "+ellps=WGS84 +units=m"));
        EXPECT_STREQ(oSRS.GetAuthorityCode("SPHEROID"), "7030");

        // Exported with angles packed, read back through the flat form
        // (which reads packed angles) as the same CRS.
        const USGSExport oOut = ExportUSGS(oSRS);
        EXPECT_EQ(oOut.iProjSys, sCase.iProjSys);
        EXPECT_EQ(oOut.iZone, 0);
        EXPECT_EQ(oOut.iDatum, 12);  // found again by its axes
        EXPECT_EQ(oOut.adfParms[6], sCase.adfParms[6]);
        EXPECT_EQ(oOut.adfParms[7], sCase.adfParms[7]);
        USGSParms adfBack = oOut.adfParms;
        ZEKSpatialReference oBack;
        ASSERT_EQ(ZSRImportFromUSGS(ZEKSpatialReference::ToHandle(&oBack), oOut.iProjSys,
                                    oOut.iZone, adfBack.data(), oOut.iDatum),
                  ZEKERR_NONE);
        EXPECT_EQ(Proj4Of(oBack), osProj4);
    }
}

TEST(SRSUSGS, PackedAnglesOnExport)
{
    auto poSRS = SRSFrom("+proj=moll +lon_0=-100.5 +datum=WGS84 +type=crs");
    ASSERT_TRUE(poSRS);
    const USGSExport oOut = ExportUSGS(*poSRS);
    EXPECT_EQ(oOut.iProjSys, 25);
    EXPECT_EQ(oOut.adfParms[4], -100030000.0);
    EXPECT_EQ(oOut.iDatum, 12);
}

TEST(SRSUSGS, AngleFormats)
{
    struct Case
    {
        int nFormat;
        double dfValue;
    };
    const Case asCases[] = {
        {0, -100.5},
        {1, -100030000.0},
        {2, -100.5 * 3.141592653589793 / 180.0},
        {7, -100030000.0},  // anything else is packed too
    };
    for (const auto &sCase : asCases)
    {
        ZEKSpatialReference oSRS;
        const USGSParms adf = Parms({{4, sCase.dfValue}});
        ASSERT_EQ(oSRS.importFromUSGS(16, 0, adf.data(), 12, sCase.nFormat), ZEKERR_NONE);
        EXPECT_NEAR(oSRS.GetNormProjParm("longitude_of_center"), -100.5, 1e-9)
            << "format " << sCase.nFormat;
    }
}

/* ------------------------------------------------------------------------ */
/*      UTM and State Plane                                                 */
/* ------------------------------------------------------------------------ */

TEST(SRSUSGS, UTMZones)
{
    struct Case
    {
        long iZone;
        USGSParms adfParms;
        int nZone;
        bool bNorth;
    };
    const Case asCases[] = {
        {-17, Parms({}), 17, false},
        {17, Parms({}), 17, true},
        {0, Parms({{2, 33.7}}), 33, true},               // zone in slot 2, truncated
        {0, Parms({{2, -5}}), 5, false},
        {0, Parms({{0, -75}, {1, -10}}), 18, false},     // point in the south
        {0, Parms({{0, 14.5}, {1, 45}}), 33, true},
        {60, Parms({}), 60, true},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.iZone);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromUSGS(1, sCase.iZone, sCase.adfParms.data(), 12, 0),
                  ZEKERR_NONE);
        int bNorth = -1;
        EXPECT_EQ(oSRS.GetUTMZone(&bNorth), sCase.nZone);
        EXPECT_EQ(bNorth != 0, sCase.bNorth);
    }

    const USGSParms adfZero{};
    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.importFromUSGS(1, 61, adfZero.data(), 12, 0), ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(oSRS.importFromUSGS(1, -61, adfZero.data(), 12, 0), ZEKERR_CORRUPT_DATA);
    const USGSParms adfHuge = Parms({{2, 1e300}});
    EXPECT_EQ(oSRS.importFromUSGS(1, 0, adfHuge.data(), 12, 0), ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(oSRS.importFromUSGS(1, 11, nullptr, 12, 0), ZEKERR_CORRUPT_DATA);
}

TEST(SRSUSGS, StatePlane)
{
    SupportFiles oFiles;
    struct Case
    {
        long iDatum;
        int nEPSG;       // the zone as EPSG defines it
        bool bWarning;
    };
    const Case asCases[] = {
        {0, 32012, false},
        {8, 32112, false},
        {5, 32112, true},
    };
    const USGSParms adfZero{};
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.iDatum);
        auto poZone = SRSFromEPSG(sCase.nEPSG);
        ASSERT_TRUE(poZone);
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromUSGS(2, 3001, adfZero.data(), sCase.iDatum, 0),
                  ZEKERR_NONE);
        const auto aosWarnings = oErrors.Messages(QE_Warning);
        if (sCase.bWarning)
        {
            ASSERT_EQ(aosWarnings.size(), 1u);
            EXPECT_EQ(aosWarnings[0],
                      "Wrong datum for State Plane projection 5. Should be 0 or 8.");
        }
        else
        {
            EXPECT_TRUE(aosWarnings.empty());
        }
        EXPECT_TRUE(oSRS.IsProjected());
        EXPECT_EQ(oSRS.GetLinearUnits(), 1.0);
        for (const char *pszParm : {"false_easting", "central_meridian", "scale_factor"})
            EXPECT_NEAR(oSRS.GetNormProjParm(pszParm), poZone->GetNormProjParm(pszParm),
                        1e-6)
                << pszParm;
    }
}

/* ------------------------------------------------------------------------ */
/*      Datum (spheroid) codes                                              */
/* ------------------------------------------------------------------------ */

TEST(SRSUSGS, DatumCodesOnImport)
{
    struct Case
    {
        long iDatum;
        USGSParms adfParms;
        const char *pszGeogCS;
        double dfSemiMajor;
        double dfInvFlattening;
        const char *pszSpheroidCode;  // null: none
        const char *pszWarning;       // null: none
    };
    const Case asCases[] = {
        {12, Parms({}), "Unknown datum based upon the WGS 84 ellipsoid", 6378137.0,
         298.257223563, "7030", nullptr},
        {0, Parms({}), "Unknown datum based upon the Clarke 1866 ellipsoid", 6378206.4,
         294.978698213898, "7008", nullptr},
        {7, Parms({}), "Unknown datum based upon the NWL 9D ellipsoid", 6378145.0, 298.25,
         "7025", nullptr},
        {3, Parms({}), "WGS 84", 6378137.0, 298.257223563, nullptr,
         "Wrong datum code 3. Supported datums 0--30 only.  Setting WGS84 as a fallback."},
        {31, Parms({}), "WGS 84", 6378137.0, 298.257223563, nullptr,
         "Wrong datum code 31. Supported datums 0--30 only.  Setting WGS84 as a "
         "fallback."},
        {-1, Parms({{0, 6370997}}), "Unknown datum based upon the custom spheroid",
         6370997.0, 0.0, nullptr, nullptr},
        {-1, Parms({{0, 6378206.4}, {1, 6356583.8}}),
         "Unknown datum based upon the custom spheroid", 6378206.4, 294.978698213898,
         nullptr, nullptr},
        // At most 1: the squared eccentricity.
        {-1, Parms({{0, 6378137}, {1, 0.00669437999014}}),
         "Unknown datum based upon the custom spheroid", 6378137.0, 298.257223563,
         nullptr, nullptr},
        {-1, Parms({{1, 1}}), "Unknown datum based upon the Clarke 1866 ellipsoid",
         6378206.4, 294.978698213898, "7008", nullptr},
        {-1, Parms({}), "Unknown datum based upon the GRS 1980 Authalic Sphere ellipsoid",
         6370997.0, 0.0, "7047", nullptr},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszGeogCS);
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromUSGS(0, 0, sCase.adfParms.data(), sCase.iDatum, 0),
                  ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsGeographic());
        EXPECT_STREQ(oSRS.GetAttrValue("GEOGCS"), sCase.pszGeogCS);
        EXPECT_NEAR(oSRS.GetSemiMajor(), sCase.dfSemiMajor, 1e-6);
        EXPECT_NEAR(oSRS.GetInvFlattening(), sCase.dfInvFlattening, 1e-6);
        if (sCase.pszSpheroidCode)
        {
            EXPECT_STREQ(oSRS.GetAuthorityCode("SPHEROID"), sCase.pszSpheroidCode);
        }
        const auto aosWarnings = oErrors.Messages(QE_Warning);
        if (sCase.pszWarning)
        {
            ASSERT_EQ(aosWarnings.size(), 1u);
            EXPECT_EQ(aosWarnings[0], sCase.pszWarning);
        }
        else
        {
            EXPECT_TRUE(aosWarnings.empty());
        }
    }
}

TEST(SRSUSGS, UnsupportedProjectionCodes)
{
    const USGSParms adfZero{};
    for (long iProjSys : {15L, 22L, 30L, -3L})
    {
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromUSGS(iProjSys, 0, adfZero.data(), 12, 0), ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsLocal());
        EXPECT_EQ(std::string(oSRS.GetName()),
                  "GCTP projection number " + std::to_string(iProjSys));
        EXPECT_EQ(oSRS.GetLinearUnits(), 1.0);
    }
}

/* ------------------------------------------------------------------------ */
/*      Export                                                              */
/* ------------------------------------------------------------------------ */

TEST(SRSUSGS, ExportCodes)
{
    struct Case
    {
        const char *pszDefinition;
        long iProjSys;
        long iZone;
        long iDatum;
    };
    const Case asCases[] = {
        {"EPSG:26910", 1, 10, 8},
        {"EPSG:32717", 1, -17, 12},
        {"EPSG:4267", 0, 0, 0},
        {"EPSG:4230", 0, 0, 4},   // International 1924: the first code using it
        {"EPSG:4322", 0, 0, 5},   // WGS 72
        {srstest::LOCAL_CS_WKT, 0, 0, -1},
        {"+proj=eck4 +x_0=5 +datum=WGS84 +type=crs", 0, 0, 12},  // unsupported
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszDefinition);
        auto poSRS = SRSFrom(sCase.pszDefinition);
        ASSERT_TRUE(poSRS);
        const USGSExport oOut = ExportUSGS(*poSRS);
        EXPECT_EQ(oOut.iProjSys, sCase.iProjSys);
        EXPECT_EQ(oOut.iZone, sCase.iZone);
        EXPECT_EQ(oOut.iDatum, sCase.iDatum);
        for (double dfParm : oOut.adfParms)
            EXPECT_EQ(dfParm, 0.0);
    }
}

TEST(SRSUSGS, ExportCustomSpheroid)
{
    struct Case
    {
        double dfSemiMajor;
        double dfInvFlattening;
        double dfSemiMinor;
    };
    const Case asCases[] = {
        {6378000.0, 300.0, 6378000.0 * (1 - 1 / 300.0)},
        {6371000.0, 0.0, 6371000.0},
    };
    for (const auto &sCase : asCases)
    {
        const std::string osWKT =
            "GEOGCS[\"g\",DATUM[\"d\",SPHEROID[\"s\"," +
            std::to_string(static_cast<int>(sCase.dfSemiMajor)) + "," +
            std::to_string(static_cast<int>(sCase.dfInvFlattening)) +
            "]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
        auto poSRS = SRSFrom(osWKT);
        ASSERT_TRUE(poSRS) << osWKT;
        const USGSExport oOut = ExportUSGS(*poSRS);
        EXPECT_EQ(oOut.iDatum, -1);
        EXPECT_EQ(oOut.adfParms[0], sCase.dfSemiMajor);
        EXPECT_NEAR(oOut.adfParms[1], sCase.dfSemiMinor, 1e-6);

        // Read back as the same ellipsoid.
        USGSParms adfBack = oOut.adfParms;
        ZEKSpatialReference oBack;
        ASSERT_EQ(oBack.importFromUSGS(0, 0, adfBack.data(), -1, 0), ZEKERR_NONE);
        EXPECT_EQ(oBack.GetSemiMajor(), sCase.dfSemiMajor);
        EXPECT_NEAR(oBack.GetInvFlattening(), sCase.dfInvFlattening, 1e-6);
    }
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

TEST(SRSUSGS, FlatInterface)
{
    ErrorCollector oErrors;
    double adfParms[15] = {};
    EXPECT_EQ(ZSRImportFromUSGS(nullptr, 1, 11, adfParms, 12), ZEKERR_FAILURE);
    long iProjSys = 0;
    long iZone = 0;
    long iDatum = 0;
    double *padfParms = reinterpret_cast<double *>(1);
    EXPECT_EQ(ZSRExportToUSGS(nullptr, &iProjSys, &iZone, &padfParms, &iDatum),
              ZEKERR_FAILURE);
    ASSERT_EQ(oErrors.aoErrors.size(), 2u);
    EXPECT_EQ(oErrors.aoErrors[1].msg, "Pointer 'hSRS' is NULL in 'ZSRExportToUSGS'.\n");

    ZEKSpatialReferenceH hSRS = ZSRNewSpatialReference(nullptr);
    EXPECT_EQ(ZSRImportFromUSGS(hSRS, 1, -33, adfParms, 8), ZEKERR_NONE);
    EXPECT_EQ(ZSRExportToUSGS(hSRS, &iProjSys, &iZone, &padfParms, &iDatum), ZEKERR_NONE);
    EXPECT_EQ(iProjSys, 1);
    EXPECT_EQ(iZone, -33);
    // The spheroid of code 8 (GRS 1980) on an unnamed datum.
    EXPECT_EQ(iDatum, 8);
    ASSERT_NE(padfParms, nullptr);
    VUQFree(padfParms);
    ZSRDestroySpatialReference(hSRS);
}
