// ESRI ".prj" files: ESRI WKT and the older keyword list, and the ESRI
// flavour of WKT export. Expected CRSs are written as PROJ strings from the
// meaning of the keyword list and compared with PROJ's own PROJ-string
// export of the result; ESRI WKT is compared with what PROJ writes.
#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "srs_test_helpers.h"

using srstest::ErrorCollector;
using srstest::Take;
using srstest::TestContext;

namespace
{

/* A string list owned by the test; the library may edit its lines. */
struct PrjLines
{
    QOXStringList aosLines;
    explicit PrjLines(const std::vector<std::string> &aosIn)
    {
        for (const auto &osLine : aosIn)
            aosLines.AddString(osLine.c_str());
    }
    char **List()
    {
        return aosLines.List();
    }
};

ZEKErrorCode ImportPrj(ZEKSpatialReference &oSRS,
                       const std::vector<std::string> &aosLines)
{
    PrjLines oLines(aosLines);
    return oSRS.importFromESRI(oLines.List());
}

/* "+key=value" tokens of a PROJ string ("+key" alone maps to ""). */
std::map<std::string, std::string> ProjTokens(const std::string &osProj)
{
    std::map<std::string, std::string> oMap;
    for (const auto &osToken : srstest::SplitText(osProj, ' '))
    {
        if (osToken.empty() || osToken == "+no_defs" || osToken == "+type=crs")
            continue;
        const size_t nEq = osToken.find('=');
        if (nEq == std::string::npos)
            oMap[osToken] = "";
        else
            oMap[osToken.substr(0, nEq)] = osToken.substr(nEq + 1);
    }
    return oMap;
}

/* Same keys, numbers within a tolerance, other values equal. */
void ExpectSameProj(const ZEKSpatialReference &oSRS, const std::string &osExpected)
{
    char *pszProj = nullptr;
    ASSERT_EQ(oSRS.exportToProj4(&pszProj), ZEKERR_NONE);
    const std::string osActual = Take(pszProj);
    SCOPED_TRACE(osActual);
    const auto oActual = ProjTokens(osActual);
    const auto oExpected = ProjTokens(osExpected);
    for (const auto &oPair : oExpected)
    {
        auto oIter = oActual.find(oPair.first);
        if (oIter == oActual.end())
        {
            ADD_FAILURE() << "missing " << oPair.first;
            continue;
        }
        char *pszEnd = nullptr;
        const double dfExpected = QOXStrtod(oPair.second.c_str(), &pszEnd);
        if (!oPair.second.empty() && *pszEnd == '\0')
        {
            EXPECT_NEAR(QOXAtof(oIter->second.c_str()), dfExpected, 1e-7)
                << oPair.first;
        }
        else
        {
            EXPECT_EQ(oIter->second, oPair.second) << oPair.first;
        }
    }
    for (const auto &oPair : oActual)
        EXPECT_TRUE(oExpected.count(oPair.first)) << "unexpected " << oPair.first;
}

std::string ProjESRIWkt(PJ *pj)
{
    const char *pszWKT = pj ? proj_as_wkt(TestContext(), pj, PJ_WKT1_ESRI, nullptr)
                            : nullptr;
    return pszWKT ? pszWKT : "";
}

/* Makes the support files of the source tree findable while it lives. */
struct SupportFiles
{
    SupportFiles()
    {
        CSVDeaccess(nullptr);
        QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    }
    ~SupportFiles()
    {
        QOXPopFinderLocation();
        CSVDeaccess(nullptr);
    }
    SupportFiles(const SupportFiles &) = delete;
    SupportFiles &operator=(const SupportFiles &) = delete;
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Keyword list                                                        */
/* ------------------------------------------------------------------------ */

TEST(SRSESRI, KeywordProjections)
{
    struct Case
    {
        const char *pszName;
        std::vector<std::string> aosLines;
        const char *pszExpectedProj;
    };
    const Case aCases[] = {
        {"geographic",
         {"Projection GEOGRAPHIC", "Datum NAD83", "Spheroid GRS80", "Units DD"},
         "+proj=longlat +datum=NAD83"},
        {"utm zone south",
         {"Projection UTM", "Zone 33", "Yshift 10000000", "Datum WGS84"},
         "+proj=utm +zone=33 +south +datum=WGS84 +units=m"},
        {"utm zone north, keywords in any case",
         {"PROJECTION utm", "ZONE 31", "DATUM wgs84"},
         "+proj=utm +zone=31 +datum=WGS84 +units=m"},
        {"utm zone from longitude and latitude",
         {"Projection UTM", "Zone 0", "Datum WGS84", "Parameters", "15", "-33"},
         "+proj=utm +zone=33 +south +datum=WGS84 +units=m"},
        {"albers in degrees minutes seconds",
         {"Projection ALBERS", "Datum NAD27", "Units FEET", "Parameters",
          "29 30 00 /* 1st standard parallel */", "45 30 00 /* 2nd */",
          "-96 0 0 /* central meridian */", "23 0 0 /* latitude of origin */",
          "0.0 /* false easting */", "0.0 /* false northing */"},
         "+proj=aea +lat_0=23 +lon_0=-96 +lat_1=29.5 +lat_2=45.5 +x_0=0 +y_0=0 "
         "+datum=NAD27 +units=us-ft"},
        {"lambert with empty lines in the block",
         {"Projection LAMBERT", "Spheroid CLARKE1866", "Parameters", "", "33",
          "45", "", "-100", "39", "1000", "2000"},
         "+proj=lcc +lat_0=39 +lon_0=-100 +lat_1=33 +lat_2=45 +x_0=1000 "
         "+y_0=2000 +ellps=clrk66 +units=m"},
        {"lambert azimuthal on a sphere",
         {"Projection LAMBERT_AZIMUTHAL", "Spheroid SPHERE",
          "Parameters 6371000 6371000", "-100", "45", "10", "20"},
         "+proj=laea +lat_0=45 +lon_0=-100 +x_0=10 +y_0=20 +R=6371000 +units=m"},
        {"equidistant conic, one standard parallel",
         {"Projection EQUIDISTANT_CONIC", "Datum WGS84", "Parameters", "1", "40",
          "-96", "35", "0", "0"},
         "+proj=eqdc +lat_0=35 +lon_0=-96 +lat_1=40 +lat_2=40 +x_0=0 +y_0=0 "
         "+datum=WGS84 +units=m"},
        {"equidistant conic, two standard parallels",
         {"Projection EQUIDISTANT_CONIC", "Datum WGS84", "Parameters", "2", "30",
          "50", "-96", "40", "10", "20"},
         "+proj=eqdc +lat_0=40 +lon_0=-96 +lat_1=30 +lat_2=50 +x_0=10 +y_0=20 "
         "+datum=WGS84 +units=m"},
        {"transverse mercator",
         {"Projection TRANSVERSE", "Datum WGS84", "Parameters", "0.9999", "9.5",
          "1", "500000", "7"},
         "+proj=tmerc +lat_0=1 +lon_0=9.5 +k=0.9999 +x_0=500000 +y_0=7 "
         "+datum=WGS84 +units=m"},
        {"polar stereographic",
         {"Projection POLAR", "Datum WGS84", "Parameters", "-45", "71", "0", "0"},
         "+proj=stere +lat_0=90 +lat_ts=71 +lon_0=-45 +x_0=0 +y_0=0 "
         "+datum=WGS84 +units=m"},
        {"mercator",
         {"Projection MERCATOR", "Datum WGS84", "Parameters", "100", "10", "5",
          "6"},
         "+proj=merc +lon_0=100 +lat_ts=10 +x_0=5 +y_0=6 +datum=WGS84 +units=m"},
        {"polyconic",
         {"Projection POLYCONIC", "Spheroid GRS80", "Parameters", "-54", "-10",
          "5000000", "10000000"},
         "+proj=poly +lat_0=-10 +lon_0=-54 +x_0=5000000 +y_0=10000000 "
         "+ellps=GRS80 +units=m"},
        {"british national grid",
         {"Projection GREATBRITAIN_GRID", "Datum WGS84"},
         "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.999601272 +x_0=400000 "
         "+y_0=-100000 +ellps=airy +units=m"},
        {"british national grid, old spelling",
         {"Projection GREATBRITIAN_GRID"},
         "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.999601272 +x_0=400000 "
         "+y_0=-100000 +ellps=airy +units=m"},
        {"web mercator",
         {"Projection Mercator_Auxiliary_Sphere", "Datum NAD27"},
         "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 "
         "+k=1 +units=m +nadgrids=@null +wktext"},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszName);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(ImportPrj(oSRS, oCase.aosLines), ZEKERR_NONE);
        ExpectSameProj(oSRS, oCase.pszExpectedProj);
    }

    // The fixed British National Grid text carries no code; Web Mercator
    // is EPSG's own.
    ZEKSpatialReference oBNG;
    ASSERT_EQ(ImportPrj(oBNG, {"Projection GREATBRITAIN_GRID"}), ZEKERR_NONE);
    EXPECT_STREQ(oBNG.GetName(), "OSGB 1936 / British National Grid");
    EXPECT_EQ(oBNG.GetAuthorityCode(nullptr), nullptr);
    ZEKSpatialReference oWebMercator;
    ASSERT_EQ(ImportPrj(oWebMercator, {"Projection Mercator_Auxiliary_Sphere"}),
              ZEKERR_NONE);
    EXPECT_STREQ(oWebMercator.GetAuthorityCode(nullptr), "3857");
}

TEST(SRSESRI, KeywordGeographicDatums)
{
    struct Case
    {
        std::vector<std::string> aosLines;
        const char *pszExpectedProj;
    };
    const Case aCases[] = {
        {{"Datum NAD27"}, "+datum=NAD27"},
        {{"Datum WGS72"}, "+ellps=WGS72"},
        {{"Datum EUR"}, "+ellps=intl"},
        {{"Datum ED50"}, "+ellps=intl"},
        {{"Datum GDA94"}, "+ellps=GRS80"},
        {{"Datum OTHER", "Spheroid INT1909"}, "+ellps=intl"},
        {{"Spheroid INTERNATIONAL1909"}, "+ellps=intl"},
        {{"Spheroid AIRY"}, "+ellps=airy"},
        {{"Spheroid CLARKE1866"}, "+ellps=clrk66"},
        {{"Spheroid GRS80"}, "+ellps=GRS80"},
        {{"Spheroid KRASOVSKY"}, "+ellps=krass"},
        {{"Spheroid KRASSOWSKY"}, "+ellps=krass"},
        {{"Spheroid bessel"}, "+ellps=bessel"},
        // Axes from the parameter block head line.
        {{"Spheroid USER", "Parameters 6378206.4 6356583.8"}, "+ellps=clrk66"},
        {{"Spheroid USER", "Parameters 6378206.4"}, "+datum=WGS84"},
        {{}, "+datum=WGS84"},
    };
    for (const Case &oCase : aCases)
    {
        std::vector<std::string> aosLines{"Projection GEOGRAPHIC"};
        aosLines.insert(aosLines.end(), oCase.aosLines.begin(), oCase.aosLines.end());
        SCOPED_TRACE(aosLines.back());
        ZEKSpatialReference oSRS;
        ASSERT_EQ(ImportPrj(oSRS, aosLines), ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsGeographic());
        ExpectSameProj(oSRS, std::string("+proj=longlat ") + oCase.pszExpectedProj);
    }
}

TEST(SRSESRI, KeywordUnits)
{
    struct Case
    {
        const char *pszUnitsLine;  // null: no Units line
        const char *pszName;
        double dfToMetre;
    };
    const Case aCases[] = {
        {nullptr, "Meter", 1.0},
        {"Units FEET", "Foot_US", 0.3048006096012192},
        {"Units feet", "Foot_US", 0.3048006096012192},
        {"Units 3.28084", "user-defined", 1.0 / 3.28084},
        {"Units METERS", "METERS", 1.0},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszUnitsLine ? oCase.pszUnitsLine : "no units");
        std::vector<std::string> aosLines{"Projection TRANSVERSE", "Datum WGS84"};
        if (oCase.pszUnitsLine)
            aosLines.push_back(oCase.pszUnitsLine);
        for (const char *pszParam : {"Parameters", "1", "9", "0", "500000", "0"})
            aosLines.push_back(pszParam);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(ImportPrj(oSRS, aosLines), ZEKERR_NONE);
        const char *pszName = nullptr;
        EXPECT_NEAR(oSRS.GetLinearUnits(&pszName), oCase.dfToMetre, 1e-15);
        EXPECT_STREQ(pszName, oCase.pszName);
        // The false origin keeps its place on the ground.
        EXPECT_NEAR(oSRS.GetNormProjParm("false_easting"), 500000.0, 1e-6);
    }

    // An unknown projection is a local CRS named after it, with units.
    ZEKSpatialReference oLocal;
    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ErrorCollector oErrors;
        ASSERT_EQ(ImportPrj(oLocal, {"Projection SOMETHING", "Units FEET"}),
                  ZEKERR_NONE);
        EXPECT_EQ(oErrors.Messages(QE_Debug),
                  std::vector<std::string>{"ZEK_ESRI: Unsupported projection: SOMETHING"});
    }
    EXPECT_TRUE(oLocal.IsLocal());
    EXPECT_STREQ(oLocal.GetName(), "SOMETHING");
    EXPECT_NEAR(oLocal.GetLinearUnits(), 0.3048006096012192, 1e-15);
}

TEST(SRSESRI, KeywordParameterValues)
{
    // Degrees, minutes and seconds; seconds out of range count as 0; more
    // or fewer than three numbers give the first.
    struct Case
    {
        const char *pszLine;
        double dfExpected;
    };
    const Case aCases[] = {
        {"-45 30 00 /* lat */", -45.5},
        {"12 30 75", 12.5},
        {"12 30 -1", 12.5},
        {"12 30 36", 12.51},
        {"7.25", 7.25},
        {"7.25 1", 7.25},
        {"7.25 1 2 3", 7.25},
        {"/* nothing but a comment */", 0.0},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszLine);
        PrjLines oLines({"Projection TRANSVERSE", "Datum WGS84", "Parameters", "1",
                         oCase.pszLine, "0", "0", "0"});
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromESRI(oLines.List()), ZEKERR_NONE);
        EXPECT_NEAR(oSRS.GetNormProjParm("central_meridian"), oCase.dfExpected, 1e-12);
        // The line read loses its comment in the caller's list.
        EXPECT_EQ(std::string(oLines.List()[4]).find("/*"), std::string::npos);
    }
}

TEST(SRSESRI, KeywordErrors)
{
    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.importFromESRI(nullptr), ZEKERR_CORRUPT_DATA);
    char *apszEmpty[] = {nullptr};
    EXPECT_EQ(oSRS.importFromESRI(apszEmpty), ZEKERR_CORRUPT_DATA);

    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ErrorCollector oErrors;
        EXPECT_EQ(ImportPrj(oSRS, {"Datum WGS84", "Projection"}), ZEKERR_CORRUPT_DATA);
        EXPECT_EQ(oErrors.Messages(QE_Debug),
                  std::vector<std::string>{"ZEK_ESRI: Can't find Projection"});
    }

    struct Case
    {
        std::vector<std::string> aosLines;
        const char *pszMessage;
    };
    const Case aCases[] = {
        {{"Projection EQUIDISTANT_CONIC", "Parameters", "-1"},
         "StdPCount out of range: -1.000000"},
        {{"Projection EQUIDISTANT_CONIC", "Parameters", "3e9"},
         "StdPCount out of range: 3000000000.000000"},
        {{"Projection STATEPLANE", "Zone 1e10"}, "zone out of range: 10000000000.000000"},
        {{"Projection STATEPLANE", "Zone 0", "Fipszone -3e9"},
         "fipszone out of range: -3000000000.000000"},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszMessage);
        ErrorCollector oErrors;
        EXPECT_EQ(ImportPrj(oSRS, oCase.aosLines), ZEKERR_CORRUPT_DATA);
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].type, QE_Failure);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_Generic);
        EXPECT_EQ(oErrors.aoErrors[0].msg, oCase.pszMessage);
    }

    ErrorCollector oErrors;
    char *apszLines[] = {const_cast<char *>("Projection UTM"), nullptr};
    EXPECT_EQ(ZSRImportFromESRI(nullptr, apszLines), ZEKERR_FAILURE);
    ASSERT_EQ(oErrors.aoErrors.size(), 1U);
    EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_NullObject);
    EXPECT_EQ(oErrors.aoErrors[0].msg,
              "Pointer 'hSRS' is NULL in 'ZSRImportFromESRI'.\n");
    ZEKSpatialReference oFlat;
    char *apszUTM[] = {const_cast<char *>("Projection UTM"),
                       const_cast<char *>("Zone 12"), nullptr};
    EXPECT_EQ(ZSRImportFromESRI(ZEKSpatialReference::ToHandle(&oFlat), apszUTM),
              ZEKERR_NONE);
    EXPECT_EQ(oFlat.GetUTMZone(), 12);
}

TEST(SRSESRI, KeywordStatePlane)
{
    SupportFiles oFiles;
    struct Case
    {
        std::vector<std::string> aosLines;
        int nExpectedEPSG;  // projected CRS, or geographic when negative
    };
    const Case aCases[] = {
        // ESRI zone number 3101 is Alabama East (zone code 101).
        {{"Projection STATEPLANE", "Zone 3101", "Datum NAD83"}, 26929},
        {{"Projection STATEPLANE", "Zone 3101"}, 26929},  // NAD83 by default
        {{"Projection STATEPLANE", "Zone 3101", "Datum NAD27", "Units FEET"}, 26729},
        // A zone code given directly.
        {{"Projection STATEPLANE", "Zone 0", "Fipszone 3101", "Datum NAD83"}, 32115},
        // Unknown zone number: the datum's geographic CRS.
        {{"Projection STATEPLANE", "Zone 9999", "Datum NAD27"}, -4267},
        {{"Projection STATEPLANE", "Datum WGS84"}, -4326},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.aosLines[1]);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(ImportPrj(oSRS, oCase.aosLines), ZEKERR_NONE);
        if (oCase.nExpectedEPSG < 0)
        {
            EXPECT_TRUE(oSRS.IsGeographic());
            EXPECT_TRUE(oSRS.IsSame(srstest::SRSFromEPSG(-oCase.nExpectedEPSG).get()));
            continue;
        }
        ASSERT_TRUE(oSRS.IsProjected());
        // The units did not change, so the code stays.
        EXPECT_STREQ(oSRS.GetAuthorityCode(nullptr),
                     std::to_string(oCase.nExpectedEPSG).c_str());
        EXPECT_TRUE(oSRS.IsSame(srstest::SRSFromEPSG(oCase.nExpectedEPSG).get()));
    }

    // A NAD27 zone (US feet) read in metres: the code goes, the false
    // origin stays on the ground.
    ZEKSpatialReference oMetres;
    ASSERT_EQ(ImportPrj(oMetres, {"Projection STATEPLANE", "Zone 3101", "Datum NAD27"}),
              ZEKERR_NONE);
    EXPECT_EQ(oMetres.GetAuthorityCode(nullptr), nullptr);
    EXPECT_EQ(oMetres.GetLinearUnits(), 1.0);
    EXPECT_NEAR(oMetres.GetNormProjParm("false_easting"),
                srstest::SRSFromEPSG(26729)->GetNormProjParm("false_easting"), 1e-6);
}

/* ------------------------------------------------------------------------ */
/*      ESRI WKT                                                            */
/* ------------------------------------------------------------------------ */

TEST(SRSESRI, WktLines)
{
    PJ *pj = proj_create(TestContext(), "EPSG:2193");
    const std::string osESRI = ProjESRIWkt(pj);
    proj_destroy(pj);
    ASSERT_FALSE(osESRI.empty());

    // Lines are joined without separator, whatever the keyword's case.
    const size_t nCut = osESRI.size() / 2;
    ZEKSpatialReference oSRS;
    ASSERT_EQ(ImportPrj(oSRS, {osESRI.substr(0, nCut), osESRI.substr(nCut)}),
              ZEKERR_NONE);
    EXPECT_TRUE(oSRS.IsProjected());
    oSRS.morphToESRI();
    EXPECT_EQ(srstest::ExportWkt(oSRS), osESRI);

    std::string osLower = osESRI;
    osLower.replace(0, 6, "projcs");
    ZEKSpatialReference oLower;
    EXPECT_EQ(ImportPrj(oLower, {osLower}), ZEKERR_NONE);
    EXPECT_TRUE(oLower.IsProjected());

    for (const char *pszWKT :
         {srstest::LOCAL_CS_WKT,
          "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
          "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],"
          "UNIT[\"Degree\",0.0174532925199433]]"})
    {
        SCOPED_TRACE(pszWKT);
        ZEKSpatialReference oOther;
        EXPECT_EQ(ImportPrj(oOther, {pszWKT}), ZEKERR_NONE);
        EXPECT_FALSE(oOther.IsEmpty());
    }

    // Broken WKT gives the WKT reader's error.
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    ZEKSpatialReference oBroken;
    EXPECT_EQ(ImportPrj(oBroken, {"PROJCS[\"x\",", "GEOGCS["}), ZEKERR_CORRUPT_DATA);
}

TEST(SRSESRI, Flavour)
{
    PJ *pj = proj_create(TestContext(), "EPSG:32631");
    const std::string osESRI = ProjESRIWkt(pj);
    proj_destroy(pj);

    auto poSRS = srstest::SRSFromEPSG(32631);
    ASSERT_TRUE(poSRS);
    EXPECT_EQ(poSRS->morphToESRI(), ZEKERR_NONE);
    // ESRI WKT whatever the format asked for, and a node tree in ESRI's
    // names.
    EXPECT_EQ(srstest::ExportWkt(*poSRS), osESRI);
    EXPECT_EQ(srstest::ExportWkt(*poSRS, "WKT2"), osESRI);
    EXPECT_STREQ(poSRS->GetAttrValue("GEOGCS"), "GCS_WGS_1984");
    EXPECT_STREQ(poSRS->GetAttrValue("DATUM"), "D_WGS_1984");
    EXPECT_STREQ(poSRS->GetAttrValue("PROJECTION"), "Transverse_Mercator");

    // An edit of the ESRI tree reaches the CRS before the flavour changes.
    ASSERT_EQ(poSRS->SetNode("PROJCS", "edited"), ZEKERR_NONE);
    EXPECT_EQ(poSRS->morphFromESRI(), ZEKERR_NONE);
    EXPECT_STREQ(poSRS->GetName(), "edited");
    EXPECT_STREQ(poSRS->GetAttrValue("GEOGCS"), "WGS 84");
    EXPECT_EQ(srstest::ExportWkt(*poSRS, "WKT1").rfind("PROJCS[\"edited\",GEOGCS[\"WGS 84\"", 0),
              0U);

    // Off again after Clear.
    poSRS->morphToESRI();
    poSRS->Clear();
    ASSERT_EQ(poSRS->importFromEPSG(4326), ZEKERR_NONE);
    EXPECT_EQ(srstest::ExportWkt(*poSRS, "WKT1").rfind("GEOGCS[\"WGS 84\"", 0), 0U);

    ZEKSpatialReference oFlat(*srstest::SRSFromEPSG(4326));
    EXPECT_EQ(ZSRMorphToESRI(ZEKSpatialReference::ToHandle(&oFlat)), ZEKERR_NONE);
    EXPECT_EQ(srstest::ExportWkt(oFlat).rfind("GEOGCS[\"GCS_WGS_1984\"", 0), 0U);
    EXPECT_EQ(ZSRMorphFromESRI(ZEKSpatialReference::ToHandle(&oFlat)), ZEKERR_NONE);
    EXPECT_EQ(srstest::ExportWkt(oFlat, "WKT1").rfind("GEOGCS[\"WGS 84\"", 0), 0U);
}

/* Every EPSG projected CRS that PROJ writes as ESRI WKT reads back through
 * the ".prj" road and writes the same ESRI WKT again. The full set runs
 * with VOXA_SRS_ALL_EPSG=YES, a deterministic sample otherwise. */
TEST(SRSESRI, EPSGProjectedRoundTrip)
{
    PJ_CONTEXT *ctx = TestContext();
    std::vector<std::string> aosCodes;
    PROJ_STRING_LIST codes = proj_get_codes_from_database(
        ctx, "EPSG", PJ_TYPE_PROJECTED_CRS, false);
    for (auto iter = codes; iter && *iter; ++iter)
        aosCodes.emplace_back(*iter);
    proj_string_list_destroy(codes);
    ASSERT_FALSE(aosCodes.empty());

    const char *pszAll = getenv("VOXA_SRS_ALL_EPSG");
    const bool bAll = pszAll != nullptr && QOXTestBool(pszAll);
    const size_t nStep = bAll ? 1 : std::max<size_t>(1, aosCodes.size() / 200);

    int nTried = 0, nNoESRIForm = 0, nAsPROJRereads = 0;
    std::vector<std::string> aosMisses;
    for (size_t i = 0; i < aosCodes.size(); i += nStep)
    {
        const std::string &osCode = aosCodes[i];
        PJ *pj = proj_create_from_database(ctx, "EPSG", osCode.c_str(),
                                           PJ_CATEGORY_CRS, false, nullptr);
        std::string osESRI;
        {
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            osESRI = ProjESRIWkt(pj);
        }
        proj_destroy(pj);
        if (osESRI.empty())
        {
            nNoESRIForm++;
            continue;
        }
        nTried++;

        // Split into lines as a ".prj" file may hold them.
        std::vector<std::string> aosLines{osESRI};
        if (i % 2 == 1)
            aosLines = {osESRI.substr(0, 40), osESRI.substr(40)};
        ZEKSpatialReference oSRS;
        std::string osOut;
        {
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            if (ImportPrj(oSRS, aosLines) == ZEKERR_NONE)
            {
                oSRS.morphToESRI();
                osOut = srstest::ExportWkt(oSRS);
            }
        }
        if (osOut != osESRI)
        {
            // What PROJ itself writes after reading its own text (reading
            // ESRI WKT searches PROJ's database: only when needed).
            PJ *pjBack = proj_create(ctx, osESRI.c_str());
            const std::string osPROJAgain = ProjESRIWkt(pjBack);
            proj_destroy(pjBack);
            nAsPROJRereads++;
            if (osOut != osPROJAgain)
                aosMisses.push_back(osCode);
        }
        else if (!oSRS.GetAttrValue("PROJCS") ||
                 osESRI.find(std::string("PROJCS[\"") + oSRS.GetAttrValue("PROJCS") +
                             "\"") != 0)
            aosMisses.push_back(osCode + " (node tree)");
    }

    std::string osMisses;
    for (const auto &osMiss : aosMisses)
        osMisses += osMiss + " ";
    printf("ESRI WKT round trip: %d EPSG projected CRSs tried, %d without an ESRI "
           "form, %d written back as PROJ itself writes them back, %d misses "
           "%s\n",
           nTried, nNoESRIForm, nAsPROJRereads, static_cast<int>(aosMisses.size()),
           osMisses.c_str());
    RecordProperty("esri_roundtrip_tried", nTried);
    RecordProperty("esri_roundtrip_misses", static_cast<int>(aosMisses.size()));
    EXPECT_GT(nTried, bAll ? 4000 : 150);
    EXPECT_TRUE(aosMisses.empty()) << osMisses;
}
