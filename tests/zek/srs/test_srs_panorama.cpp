// "Panorama" projection, datum and ellipsoid codes, parameter arrays with
// angles in radians, and vertical systems. Expected CRSs are written as
// PROJ strings from the meaning of the parameters and compared with PROJ's
// own export of the result.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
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

namespace
{

using PanParms = std::array<double, 8>;

constexpr double RAD = 0.017453292519943295;

PanParms Parms(std::initializer_list<std::pair<int, double>> aoSlots)
{
    PanParms adf{};
    for (const auto &oSlot : aoSlots)
        adf[oSlot.first] = oSlot.second;
    return adf;
}

struct PanExport
{
    long iProjSys = -99;
    long iDatum = -99;
    long iEllips = -99;
    long iZone = -99;
    std::array<double, 7> adfParms{};
};

PanExport ExportPanorama(const ZEKSpatialReference &oSRS)
{
    PanExport oRet;
    oRet.adfParms.fill(-99.0);
    EXPECT_EQ(oSRS.exportToPanorama(&oRet.iProjSys, &oRet.iDatum, &oRet.iEllips,
                                    &oRet.iZone, oRet.adfParms.data()),
              ZEKERR_NONE);
    return oRet;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Projection families both ways                                       */
/* ------------------------------------------------------------------------ */

TEST(SRSPanorama, ProjectionFamiliesRoundTrip)
{
    struct Case
    {
        long iProjSys;
        PanParms adfParms;      // as passed in
        PanParms adfExpected;   // the slots that export writes back
        const char *pszProj4;
    };
    const Case asCases[] = {
        // Gauss-Kruger: the zone gives the meridian and the false easting.
        {1, Parms({{7, 7}}), Parms({{3, 39 * RAD}, {4, 1}, {5, 7500000}}),
         "+proj=tmerc +lat_0=0 +lon_0=39 +k=1 +x_0=7500000 +y_0=0"},
        {1, Parms({{3, 0.6806784082777885}, {6, -100}}),
         Parms({{3, 0.6806784082777885}, {4, 1}, {5, 7500000}, {6, -100}}),
         "+proj=tmerc +lon_0=39 +k=1 +x_0=7500000 +y_0=-100"},
        {2, Parms({{0, 30 * RAD}, {1, 40 * RAD}, {2, 20 * RAD}, {3, 10 * RAD}, {5, 1000}, {6, 2000}}),
         Parms({{0, 30 * RAD}, {1, 40 * RAD}, {2, 20 * RAD}, {3, 10 * RAD}, {5, 1000}, {6, 2000}}),
         "+proj=lcc +lat_0=20 +lon_0=10 +lat_1=30 +lat_2=40 +x_0=1000 +y_0=2000"},
        {5, Parms({{2, 20 * RAD}, {3, 10 * RAD}, {4, 0.9}}),
         Parms({{2, 20 * RAD}, {3, 10 * RAD}, {4, 0.9}}),
         "+proj=stere +lat_0=20 +lon_0=10 +k=0.9"},
        {6, Parms({{0, 20 * RAD}, {3, 10 * RAD}}), Parms({{0, 20 * RAD}, {3, 10 * RAD}}),
         "+proj=aeqd +lat_0=20 +lon_0=10"},
        {8, Parms({{3, 10 * RAD}, {4, 0.9}}), Parms({{3, 10 * RAD}, {4, 0.9}}),
         "+proj=merc +lon_0=10 +k=0.9"},
        {10, Parms({{2, 20 * RAD}, {3, 10 * RAD}}), Parms({{2, 20 * RAD}, {3, 10 * RAD}}),
         "+proj=poly +lat_0=20 +lon_0=10"},
        {13, Parms({{2, 90 * RAD}, {3, -45 * RAD}, {4, 0.994}}),
         Parms({{2, 90 * RAD}, {3, -45 * RAD}, {4, 0.994}}),
         "+proj=stere +lat_0=90 +lon_0=-45 +k=0.994"},
        {15, Parms({{2, 20 * RAD}, {3, 10 * RAD}}), Parms({{2, 20 * RAD}, {3, 10 * RAD}}),
         "+proj=gnom +lat_0=20 +lon_0=10"},
        {18, Parms({{5, 5}, {6, 6}}), Parms({{5, 5}, {6, 6}}), "+x_0=5 +y_0=6"},
        {19, Parms({{3, 10 * RAD}}), Parms({{3, 10 * RAD}}), "+proj=moll +lon_0=10"},
        {20, Parms({{0, 30 * RAD}, {1, 40 * RAD}, {2, 20 * RAD}, {3, 10 * RAD}}),
         Parms({{0, 30 * RAD}, {1, 40 * RAD}, {2, 20 * RAD}, {3, 10 * RAD}}),
         "+proj=eqdc +lat_0=20 +lon_0=10 +lat_1=30 +lat_2=40"},
        {24, Parms({{0, 52 * RAD}, {3, 10 * RAD}}), Parms({{0, 52 * RAD}, {3, 10 * RAD}}),
         "+proj=laea +lat_0=52 +lon_0=10"},
        {27, Parms({{0, 20 * RAD}, {3, 10 * RAD}}), Parms({{0, 20 * RAD}, {3, 10 * RAD}}),
         "+proj=eqc +lat_0=20 +lon_0=10"},
        // The standard parallel is written to both slots that name it.
        {28, Parms({{0, 30 * RAD}, {3, 10 * RAD}}),
         Parms({{0, 30 * RAD}, {2, 30 * RAD}, {3, 10 * RAD}}),
         "+proj=cea +lat_ts=30 +lon_0=10"},
        {29, Parms({{0, 10 * RAD}, {1, 20 * RAD}, {3, 30 * RAD}}),
         Parms({{0, 10 * RAD}, {1, 20 * RAD}, {3, 30 * RAD}}),
         "+proj=imw_p +lat_1=10 +lat_2=20 +lon_0=30"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszProj4);
        PanParms adfIn = sCase.adfParms;
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPanorama(sCase.iProjSys, 2, 9, adfIn.data()),
                  ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsProjected());
        const std::string osProj4 = Proj4Of(oSRS);
        EXPECT_TRUE(ProjHas(osProj4, sCase.pszProj4));
        EXPECT_TRUE(ProjHas(osProj4, "+datum=WGS84 +units=m"));

        const PanExport oOut = ExportPanorama(oSRS);
        EXPECT_EQ(oOut.iProjSys, sCase.iProjSys);
        EXPECT_EQ(oOut.iDatum, 2);
        EXPECT_EQ(oOut.iEllips, 9);
        EXPECT_EQ(oOut.iZone, 0);
        for (int i = 0; i < 7; i++)
            EXPECT_NEAR(oOut.adfParms[i], sCase.adfExpected[i], 1e-12) << "slot " << i;

        PanParms adfBack{};
        std::copy(oOut.adfParms.begin(), oOut.adfParms.end(), adfBack.begin());
        ZEKSpatialReference oBack;
        ASSERT_EQ(oBack.importFromPanorama(oOut.iProjSys, oOut.iDatum, oOut.iEllips,
                                           adfBack.data()),
                  ZEKERR_NONE);
        EXPECT_EQ(Proj4Of(oBack), osProj4);
    }
}

TEST(SRSPanorama, GaussKrugerWritesBackIntoTheArray)
{
    PanParms adf = Parms({{7, 7}});
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromPanorama(1, 1, 1, adf.data()), ZEKERR_NONE);
    EXPECT_EQ(adf[5], 7500000.0);
    EXPECT_EQ(adf[4], 1.0);
    EXPECT_NEAR(oSRS.GetNormProjParm("central_meridian"), 39.0, 1e-12);
    EXPECT_STREQ(oSRS.GetAuthorityCode("GEOGCS"), "4284");
}

TEST(SRSPanorama, UTMZones)
{
    struct Case
    {
        PanParms adfParms;
        int nZone;
    };
    const Case asCases[] = {
        {Parms({{7, 36}}), 36},
        // The zone of the 6-degree numbering, not UTM's for that meridian.
        {Parms({{3, 39 * RAD}}), 7},
    };
    for (const auto &sCase : asCases)
    {
        PanParms adf = sCase.adfParms;
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPanorama(17, 2, 9, adf.data()), ZEKERR_NONE);
        int bNorth = FALSE;
        EXPECT_EQ(oSRS.GetUTMZone(&bNorth), sCase.nZone);
        EXPECT_TRUE(bNorth);
    }

    auto poSRS = SRSFromEPSG(32736);
    ASSERT_TRUE(poSRS);
    const PanExport oOut = ExportPanorama(*poSRS);
    EXPECT_EQ(oOut.iProjSys, 17);
    EXPECT_EQ(oOut.iZone, -36);
    EXPECT_EQ(oOut.iDatum, 2);
    EXPECT_EQ(oOut.iEllips, 9);
    for (double dfParm : oOut.adfParms)
        EXPECT_EQ(dfParm, 0.0);
}

TEST(SRSPanorama, OtherProjectionCodes)
{
    {
        PanParms adf = Parms({{3, 10 * RAD}, {5, 100}, {6, 200}});
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPanorama(34, 2, 9, adf.data()), ZEKERR_NONE);
        EXPECT_TRUE(ProjHas(Proj4Of(oSRS), "+proj=mill +lon_0=10 +x_0=100 +y_0=200"));
    }
    for (long iProjSys : {0L, 3L, 33L, 35L, -2L})
    {
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPanorama(iProjSys, 2, 9, nullptr), ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsLocal());
        EXPECT_EQ(std::string(oSRS.GetName()),
                  "\"Panorama\" projection number " + std::to_string(iProjSys));
    }
    {
        // Geographic, without parameters.
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPanorama(-1, 2, 9, nullptr), ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsGeographic());
        EXPECT_STREQ(oSRS.GetAuthorityCode("GEOGCS"), "4326");
    }
}

/* ------------------------------------------------------------------------ */
/*      Datums and ellipsoids                                               */
/* ------------------------------------------------------------------------ */

TEST(SRSPanorama, DatumsAndEllipsoidsOnImport)
{
    struct Case
    {
        long iDatum;
        long iEllips;
        const char *pszGeogCS;        // name expected, or null
        const char *pszGeogCSCode;    // EPSG code expected, or null
        const char *pszSpheroidCode;  // or null
        double dfSemiMajor;
        const char *pszWarning;       // or null
    };
    const Case asCases[] = {
        {1, 0, nullptr, "4284", nullptr, 6378245.0, nullptr},
        {2, 0, nullptr, "4326", nullptr, 6378137.0, nullptr},
        {3, 0, nullptr, "4277", nullptr, 6377563.396, nullptr},
        {9, 0, nullptr, "4200", nullptr, 6378245.0, nullptr},
        {5, 9, "Unknown datum based upon the WGS 84 ellipsoid", nullptr, "7030",
         6378137.0, nullptr},
        {0, 20, "Unknown datum based upon the Australian National Spheroid ellipsoid",
         nullptr, "7003", 6378160.0, nullptr},
        {0, 47, "PZ-90.11", nullptr, "7054", 6378136.0, nullptr},
        {0, 46, nullptr, "7683", nullptr, 6378136.5, nullptr},
        {5, 10, nullptr, "4284", nullptr, 6378245.0,
         "Wrong datum code 5. Supported datums are 1--9 only.  Falling back to use "
         "Pulkovo 42."},
        {-1, -1, nullptr, "4284", nullptr, 6378245.0,
         "Wrong datum code -1. Supported datums are 1--9 only.  Falling back to use "
         "Pulkovo 42."},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::to_string(sCase.iDatum) + "/" + std::to_string(sCase.iEllips));
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromPanorama(-1, sCase.iDatum, sCase.iEllips, nullptr),
                  ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsGeographic());
        if (sCase.pszGeogCS)
        {
            EXPECT_STREQ(oSRS.GetAttrValue("GEOGCS"), sCase.pszGeogCS);
        }
        if (sCase.pszGeogCSCode)
        {
            EXPECT_STREQ(oSRS.GetAuthorityCode("GEOGCS"), sCase.pszGeogCSCode);
        }
        if (sCase.pszSpheroidCode)
        {
            EXPECT_STREQ(oSRS.GetAuthorityCode("SPHEROID"), sCase.pszSpheroidCode);
        }
        EXPECT_NEAR(oSRS.GetSemiMajor(), sCase.dfSemiMajor, 1e-6);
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

TEST(SRSPanorama, DatumsAndEllipsoidsOnExport)
{
    struct Case
    {
        const char *pszDefinition;
        long iProjSys;
        long iDatum;
        long iEllips;
    };
    const Case asCases[] = {
        {"EPSG:4284", -1, 1, 1},
        {"EPSG:4326", -1, 2, 9},
        {"EPSG:4230", -1, 0, 3},  // International 1924, first code using it
        {"GEOGCS[\"g\",DATUM[\"Other\",SPHEROID[\"Krassowsky 1940\",6378245,298.3]],"
         "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]",
         -1, 0, 1},
        {"GEOGCS[\"g\",DATUM[\"Other\",SPHEROID[\"sphere\",6371000,0]],"
         "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]",
         -1, -1, -1},
        {srstest::LOCAL_CS_WKT, -1, -1, -1},
        {"+proj=eck4 +datum=WGS84 +type=crs", -1, 2, 9},  // unsupported projection
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszDefinition);
        auto poSRS = SRSFrom(sCase.pszDefinition);
        ASSERT_TRUE(poSRS);
        const PanExport oOut = ExportPanorama(*poSRS);
        EXPECT_EQ(oOut.iProjSys, sCase.iProjSys);
        EXPECT_EQ(oOut.iDatum, sCase.iDatum);
        EXPECT_EQ(oOut.iEllips, sCase.iEllips);
        EXPECT_EQ(oOut.iZone, 0);
        for (double dfParm : oOut.adfParms)
            EXPECT_EQ(dfParm, 0.0);
    }
}

/* ------------------------------------------------------------------------ */
/*      Vertical systems                                                    */
/* ------------------------------------------------------------------------ */

TEST(SRSPanorama, VerticalSystems)
{
    for (int iVCS : {28, -1, 1000})
    {
        ZEKSpatialReference oSRS;
        EXPECT_EQ(oSRS.importVertCSFromPanorama(iVCS), ZEKERR_CORRUPT_DATA) << iVCS;
    }
    {
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        EXPECT_EQ(oSRS.importVertCSFromPanorama(3), ZEKERR_UNSUPPORTED_SRS);
        ASSERT_EQ(oErrors.aoErrors.size(), 1u);
        EXPECT_EQ(oErrors.aoErrors[0].type, QE_Warning);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_Unsupported);
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  "Vertical coordinate system (Panorama index 3) not supported");
    }

    // Heights are in metres whatever the unit of the EPSG definition (5702
    // is in US feet): only the names are taken from it.
    struct Case
    {
        int iVCS;
        int nEPSG;
    };
    const Case asCases[] = {{2, 5711}, {24, 5702}, {27, 5714}};
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.iVCS);
        auto poVert = SRSFromEPSG(sCase.nEPSG);
        ASSERT_TRUE(poVert);
        {
            ZEKSpatialReference oSRS;
            ASSERT_EQ(oSRS.importVertCSFromPanorama(sCase.iVCS), ZEKERR_NONE);
            EXPECT_TRUE(oSRS.IsVertical());
            EXPECT_STREQ(oSRS.GetAttrValue("VERT_CS"), poVert->GetAttrValue("VERT_CS"));
            EXPECT_STREQ(oSRS.GetAttrValue("VERT_DATUM"),
                         poVert->GetAttrValue("VERT_DATUM"));
            EXPECT_EQ(oSRS.GetTargetLinearUnits("VERT_CS"), 1.0);
        }
        {
            // Added to a horizontal CRS.
            ZEKSpatialReference oSRS;
            ASSERT_EQ(oSRS.importFromPanorama(17, 2, 9, nullptr), ZEKERR_NONE);
            ASSERT_EQ(oSRS.importVertCSFromPanorama(sCase.iVCS), ZEKERR_NONE);
            EXPECT_TRUE(oSRS.IsCompound());
            EXPECT_STREQ(oSRS.GetAttrValue("VERT_CS"), poVert->GetAttrValue("VERT_CS"));
            EXPECT_TRUE(oSRS.IsProjected());
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

TEST(SRSPanorama, FlatInterface)
{
    ZEKSpatialReferenceH hSRS = ZSRNewSpatialReference(nullptr);
    long iProjSys = 0;
    long iDatum = 0;
    long iEllips = 0;
    long iZone = 0;
    double adfParms[8] = {};
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZSRImportFromPanorama(nullptr, 1, 1, 1, adfParms), ZEKERR_FAILURE);
        EXPECT_EQ(ZSRExportToPanorama(nullptr, &iProjSys, &iDatum, &iEllips, &iZone,
                                      adfParms),
                  ZEKERR_FAILURE);
        EXPECT_EQ(ZSRExportToPanorama(hSRS, nullptr, &iDatum, &iEllips, &iZone, adfParms),
                  ZEKERR_FAILURE);
        EXPECT_EQ(ZSRExportToPanorama(hSRS, &iProjSys, nullptr, &iEllips, &iZone,
                                      adfParms),
                  ZEKERR_FAILURE);
        EXPECT_EQ(ZSRExportToPanorama(hSRS, &iProjSys, &iDatum, nullptr, &iZone,
                                      adfParms),
                  ZEKERR_FAILURE);
        EXPECT_EQ(ZSRExportToPanorama(hSRS, &iProjSys, &iDatum, &iEllips, &iZone,
                                      nullptr),
                  ZEKERR_FAILURE);
        const std::vector<std::string> aosExpected = {
            "Pointer 'hSRS' is NULL in 'ZSRImportFromPanorama'.\n",
            "Pointer 'hSRS' is NULL in 'ZSRExportToPanorama'.\n",
            "Pointer 'piProjSys' is NULL in 'ZSRExportToPanorama'.\n",
            "Pointer 'piDatum' is NULL in 'ZSRExportToPanorama'.\n",
            "Pointer 'piEllips' is NULL in 'ZSRExportToPanorama'.\n",
            "Pointer 'padfPrjParams' is NULL in 'ZSRExportToPanorama'.\n",
        };
        EXPECT_EQ(oErrors.Messages(QE_Failure), aosExpected);
    }

    adfParms[7] = 7;
    EXPECT_EQ(ZSRImportFromPanorama(hSRS, 1, 1, 1, adfParms), ZEKERR_NONE);
    EXPECT_EQ(ZSRExportToPanorama(hSRS, &iProjSys, &iDatum, &iEllips, &iZone, adfParms),
              ZEKERR_NONE);
    EXPECT_EQ(iProjSys, 1);
    EXPECT_EQ(iDatum, 1);
    EXPECT_EQ(iEllips, 1);
    EXPECT_NEAR(adfParms[3], 39 * RAD, 1e-12);
    EXPECT_EQ(adfParms[5], 7500000.0);
    ZSRDestroySpatialReference(hSRS);
}
