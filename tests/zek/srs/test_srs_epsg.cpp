// EPSG codes recognised from definitions, State Plane zones from the
// support table, ellipsoid parameters from the database, and the codes
// found again after a WKT1 round trip of the EPSG geographic and projected
// CRSs (a deterministic sample; every code with VOXA_SRS_ALL_EPSG=YES).
#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_string.h"
#include "srs_test_helpers.h"

using srstest::ErrorCollector;
using srstest::ExportWkt;
using srstest::SRSFromEPSG;
using srstest::TestContext;

namespace
{

/* A projected CRS without codes: the UTM parameters of a zone over a
 * geographic CRS given by its EPSG code, built from WKT1 text. */
std::string UTMWkt(int nGeogCode, int nZone, bool bNorth)
{
    auto poGeog = SRSFromEPSG(nGeogCode);
    std::string osGeog = ExportWkt(*poGeog, "WKT1");
    return "PROJCS[\"my utm\"," + osGeog +
           ",PROJECTION[\"Transverse_Mercator\"],"
           "PARAMETER[\"latitude_of_origin\",0],"
           "PARAMETER[\"central_meridian\"," +
           std::to_string(nZone * 6 - 183) +
           "],PARAMETER[\"scale_factor\",0.9996],"
           "PARAMETER[\"false_easting\",500000],"
           "PARAMETER[\"false_northing\"," +
           (bNorth ? "0" : "10000000") +
           "],UNIT[\"metre\",1],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]";
}

}  // namespace

TEST(SRSEpsg, AutoIdentifyUTM)
{
    struct Case
    {
        int nGeog;
        int nZone;
        bool bNorth;
        const char *pszExpected;  // null: not identified
    };
    const Case aCases[] = {
        {4326, 32, true, "32632"},  {4326, 5, false, "32705"},
        {4322, 10, true, "32210"},  {4322, 10, false, "32310"},
        {4267, 2, true, nullptr},   {4267, 3, true, "26703"},
        {4267, 22, true, "26722"},  {4267, 23, true, nullptr},
        {4267, 10, false, nullptr}, {4269, 23, true, "26923"},
        {4269, 24, true, nullptr},  {4230, 31, true, nullptr},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(std::to_string(oCase.nGeog) + " zone " +
                     std::to_string(oCase.nZone));
        ZEKSpatialReference oSRS(UTMWkt(oCase.nGeog, oCase.nZone, oCase.bNorth).c_str());
        ASSERT_TRUE(oSRS.IsProjected());
        ASSERT_EQ(oSRS.GetAuthorityCode("PROJCS"), nullptr);
        const ZEKErrorCode eErr = oSRS.AutoIdentifyEPSG();
        if (oCase.pszExpected)
        {
            EXPECT_EQ(eErr, ZEKERR_NONE);
            EXPECT_STREQ(oSRS.GetAuthorityName("PROJCS"), "EPSG");
            EXPECT_STREQ(oSRS.GetAuthorityCode("PROJCS"), oCase.pszExpected);
        }
        else
        {
            EXPECT_EQ(eErr, ZEKERR_UNSUPPORTED_SRS);
            EXPECT_EQ(oSRS.GetAuthorityCode("PROJCS"), nullptr);
        }
        // The geographic code is there either way.
        EXPECT_STREQ(oSRS.GetAuthorityCode("PROJCS|GEOGCS"),
                     std::to_string(oCase.nGeog).c_str());
    }
}

TEST(SRSEpsg, AutoIdentifyGeographicAndPolar)
{
    // A geographic CRS identified by name gets its code.
    ZEKSpatialReference oGeog(
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
        "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],"
        "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST]]");
    ASSERT_EQ(oGeog.GetAuthorityCode(nullptr), nullptr);
    EXPECT_EQ(oGeog.AutoIdentifyEPSG(), ZEKERR_NONE);
    EXPECT_STREQ(oGeog.GetAuthorityCode("GEOGCS"), "4326");

    // One that has its code keeps it.
    auto poED50 = SRSFromEPSG(4230);
    const std::string osBefore = ExportWkt(*poED50);
    EXPECT_EQ(poED50->AutoIdentifyEPSG(), ZEKERR_NONE);
    EXPECT_EQ(ExportWkt(*poED50), osBefore);

    // Unknown geographic CRS, local CRS: nothing.
    ZEKSpatialReference oUnknown;
    ASSERT_EQ(oUnknown.SetGeogCS("mine", "my datum", "my ellipsoid", 6000000, 300),
              ZEKERR_NONE);
    EXPECT_EQ(oUnknown.AutoIdentifyEPSG(), ZEKERR_UNSUPPORTED_SRS);
    ZEKSpatialReference oLocal(srstest::LOCAL_CS_WKT);
    EXPECT_EQ(oLocal.AutoIdentifyEPSG(), ZEKERR_UNSUPPORTED_SRS);

    // The two polar stereographic CRSs of WGS 84.
    struct Case
    {
        double dfLatitude;
        double dfFalseEasting;
        const char *pszExpected;
    };
    const Case aCases[] = {{-71, 0, "3031"}, {71, 0, "3995"}, {-70, 0, nullptr},
                           {-71, 1, nullptr}};
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.dfLatitude);
        auto poWGS84 = SRSFromEPSG(4326);
        const std::string osWKT =
            "PROJCS[\"ps\"," + ExportWkt(*poWGS84, "WKT1") +
            ",PROJECTION[\"Polar_Stereographic\"],PARAMETER[\"latitude_of_origin\"," +
            std::to_string(oCase.dfLatitude) +
            "],PARAMETER[\"central_meridian\",0],PARAMETER[\"false_easting\"," +
            std::to_string(oCase.dfFalseEasting) +
            "],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";
        ZEKSpatialReference oPS(osWKT.c_str());
        ASSERT_TRUE(oPS.IsProjected()) << osWKT;
        const ZEKErrorCode eErr = oPS.AutoIdentifyEPSG();
        if (oCase.pszExpected)
        {
            EXPECT_EQ(eErr, ZEKERR_NONE);
            EXPECT_STREQ(oPS.GetAuthorityCode("PROJCS"), oCase.pszExpected);
        }
        else
        {
            EXPECT_EQ(eErr, ZEKERR_UNSUPPORTED_SRS);
        }
    }
}

namespace
{

/* Makes "stateplane.csv" (and only it) findable in this thread while it
 * lives. */
struct StatePlaneTable
{
    explicit StatePlaneTable(bool bPresent)
    {
        CSVDeaccess(nullptr);
        QOXPushFinderLocation(bPresent ? "/vuqmem/srs_stateplane"
                                       : "/vuqmem/srs_stateplane_none");
        if (bPresent)
        {
            // NAD83 zone 3001 (New York East, metres) and its NAD27 row
            // (US feet), keyed as the library looks them up.
            srstest::WriteTextFile("/vuqmem/srs_stateplane/stateplane.csv",
                                   "\"ID\",\"STATE\",\"EPSG_PCS_CODE\"\n"
                                   "3001,\"NY\",32115\n"
                                   "13001,\"NY\",32015\n"
                                   "3002,\"NY\",99999999\n");
        }
    }
    ~StatePlaneTable()
    {
        QOXPopFinderLocation();
        CSVDeaccess(nullptr);
    }
    StatePlaneTable(const StatePlaneTable &) = delete;
    StatePlaneTable &operator=(const StatePlaneTable &) = delete;
};

}  // namespace

TEST(SRSEpsg, StatePlane)
{
    StatePlaneTable oTable(true);

    ZEKSpatialReference oNAD83;
    ASSERT_EQ(oNAD83.SetStatePlane(3001, TRUE), ZEKERR_NONE);
    EXPECT_STREQ(oNAD83.GetAuthorityCode(nullptr), "32115");
    ZEKSpatialReference oNAD27;
    ASSERT_EQ(oNAD27.SetStatePlane(3001, FALSE), ZEKERR_NONE);
    EXPECT_STREQ(oNAD27.GetAuthorityCode(nullptr), "32015");

    // Same unit as the zone's: the EPSG definition as it is.
    ZEKSpatialReference oSameUnit;
    ASSERT_EQ(oSameUnit.SetStatePlane(3001, TRUE, "metre", 1.0), ZEKERR_NONE);
    EXPECT_STREQ(oSameUnit.GetAuthorityCode(nullptr), "32115");

    // Another unit: the false origin keeps its place on the ground and the
    // code goes.
    const double dfUSFoot = 0.3048006096012192;
    const double dfFalseEasting = oNAD83.GetNormProjParm("false_easting");
    ZEKSpatialReference oFeet;
    ASSERT_EQ(oFeet.SetStatePlane(3001, TRUE, "Foot_US", dfUSFoot), ZEKERR_NONE);
    EXPECT_NEAR(oFeet.GetLinearUnits(), dfUSFoot, 1e-15);
    EXPECT_NEAR(oFeet.GetProjParm("false_easting"), dfFalseEasting / dfUSFoot, 1e-6);
    EXPECT_NEAR(oFeet.GetNormProjParm("false_easting"), dfFalseEasting, 1e-6);
    EXPECT_EQ(oFeet.GetAuthorityCode(nullptr), nullptr);
    EXPECT_TRUE(oFeet.IsProjected());

    // A code the database does not know: the import's own failure.
    ZEKSpatialReference oBadCode;
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_NE(oBadCode.SetStatePlane(3002, TRUE), ZEKERR_NONE);
    }

    // A NAD27 zone whose key would overflow.
    EXPECT_EQ(oBadCode.SetStatePlane(2147473648, FALSE), ZEKERR_FAILURE);
}

TEST(SRSEpsg, StatePlaneWithoutTable)
{
    StatePlaneTable oTable(false);
    const char *const pszWarning =
        "Unable to find state plane zone in stateplane.csv, likely because the "
        "VOXA data files cannot be found.  Using incomplete definition of state "
        "plane zone.";

    int nWarnings = 0;
    ZEKSpatialReference oNAD83;
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oNAD83.SetStatePlane(3001, TRUE), ZEKERR_FAILURE);
        for (const auto &oError : oErrors.aoErrors)
        {
            EXPECT_EQ(oError.type, QE_Warning);
            EXPECT_EQ(oError.no, QOXE_CannotOpen);
            EXPECT_EQ(oError.msg, pszWarning);
            nWarnings++;
        }
    }
    EXPECT_TRUE(oNAD83.IsLocal());
    EXPECT_STREQ(oNAD83.GetName(), "State Plane Zone 3001 / NAD83");
    const char *pszUnit = nullptr;
    EXPECT_EQ(oNAD83.GetLinearUnits(&pszUnit), 1.0);

    // Once per process.
    ZEKSpatialReference oNAD27;
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oNAD27.SetStatePlane(3001, FALSE), ZEKERR_FAILURE);
        nWarnings += static_cast<int>(oErrors.aoErrors.size());
    }
    EXPECT_LE(nWarnings, 1);
    EXPECT_STREQ(oNAD27.GetName(), "State Plane Zone 3001 / NAD27");
    EXPECT_NEAR(oNAD27.GetLinearUnits(&pszUnit), 0.3048006096012192, 1e-16);
    EXPECT_STREQ(pszUnit, "Foot_US");
}

TEST(SRSEpsg, EllipsoidInfo)
{
    char *pszName = nullptr;
    double dfSemiMajor = 0;
    double dfInvFlattening = 0;
    ASSERT_EQ(ZSRGetEllipsoidInfo(7030, &pszName, &dfSemiMajor, &dfInvFlattening),
              ZEKERR_NONE);
    EXPECT_EQ(srstest::Take(pszName), "WGS 84");
    EXPECT_EQ(dfSemiMajor, 6378137.0);
    EXPECT_EQ(dfInvFlattening, 298.257223563);

    // A sphere, without asking the name.
    ASSERT_EQ(ZSRGetEllipsoidInfo(7035, nullptr, &dfSemiMajor, &dfInvFlattening),
              ZEKERR_NONE);
    EXPECT_EQ(dfSemiMajor, 6371000.0);
    EXPECT_EQ(dfInvFlattening, 0.0);

    // Not an ellipsoid, or unknown: 7 without a report.
    ErrorCollector oErrors;
    EXPECT_EQ(ZSRGetEllipsoidInfo(4326, &pszName, &dfSemiMajor, &dfInvFlattening),
              ZEKERR_UNSUPPORTED_SRS);
    EXPECT_EQ(ZSRGetEllipsoidInfo(-1, nullptr, &dfSemiMajor, &dfInvFlattening),
              ZEKERR_UNSUPPORTED_SRS);
    EXPECT_TRUE(oErrors.aoErrors.empty());
}

namespace
{

std::vector<std::string> CodesOfType(PJ_TYPE eType)
{
    std::vector<std::string> aosCodes;
    PROJ_STRING_LIST codes =
        proj_get_codes_from_database(TestContext(), "EPSG", eType, false);
    for (auto iter = codes; iter && *iter; ++iter)
        aosCodes.emplace_back(*iter);
    proj_string_list_destroy(codes);
    return aosCodes;
}

bool RunAllCodes()
{
    const char *pszAll = getenv("VOXA_SRS_ALL_EPSG");
    return pszAll != nullptr && QOXTestBool(pszAll);
}

}  // namespace

// Every EPSG geographic 2D and projected CRS written as WKT1 and read back
// is identified by its own code again. The misses are listed.
TEST(SRSEpsg, CodesFoundAfterWkt1RoundTrip)
{
    std::vector<std::pair<std::string, bool>> aoCodes;  // code, projected
    for (const std::string &osCode : CodesOfType(PJ_TYPE_GEOGRAPHIC_2D_CRS))
        aoCodes.emplace_back(osCode, false);
    for (const std::string &osCode : CodesOfType(PJ_TYPE_PROJECTED_CRS))
        aoCodes.emplace_back(osCode, true);
    ASSERT_GT(aoCodes.size(), 5000U);
    const size_t nStep = RunAllCodes() ? 1 : 13;

    int nTried = 0;
    int nFound = 0;
    std::string osMisses;
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    for (size_t i = 0; i < aoCodes.size(); i += nStep)
    {
        const std::string &osCode = aoCodes[i].first;
        ZEKSpatialReference oFromDb;
        if (oFromDb.importFromEPSG(atoi(osCode.c_str())) != ZEKERR_NONE)
            continue;
        const std::string osWKT1 = ExportWkt(oFromDb, "WKT1");
        if (osWKT1.empty())
            continue;  // PROJ cannot write it as WKT1
        nTried++;
        ZEKSpatialReference oSRS;
        const bool bRead = oSRS.importFromWkt(osWKT1.c_str()) == ZEKERR_NONE;
        const char *pszKey = aoCodes[i].second ? "PROJCS" : "GEOGCS";
        const bool bOK = bRead && oSRS.AutoIdentifyEPSG() == ZEKERR_NONE &&
                         oSRS.GetAuthorityName(pszKey) != nullptr &&
                         EQUAL(oSRS.GetAuthorityName(pszKey), "EPSG") &&
                         oSRS.GetAuthorityCode(pszKey) != nullptr &&
                         osCode == oSRS.GetAuthorityCode(pszKey);
        if (bOK)
            nFound++;
        else
            osMisses += " " + osCode;
    }
    std::printf("%d of %d EPSG codes found again after WKT1;%s%s\n", nFound,
                nTried, osMisses.empty() ? "" : " misses:", osMisses.c_str());
    ASSERT_GT(nTried, 400);
    EXPECT_GE(nFound * 100, nTried * 99) << nFound << " of " << nTried << ", misses:"
                                         << osMisses;
}

// Geographic CRSs written as WKT1 without any code are found by name: the
// datums and names the database knows.
TEST(SRSEpsg, GeographicCodesFoundWithoutAuthorities)
{
    const std::vector<std::string> aosCodes = CodesOfType(PJ_TYPE_GEOGRAPHIC_2D_CRS);
    const size_t nStep = RunAllCodes() ? 1 : 7;
    int nTried = 0;
    int nFound = 0;
    std::string osMisses;
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    for (size_t i = 0; i < aosCodes.size(); i += nStep)
    {
        ZEKSpatialReference oFromDb;
        if (oFromDb.importFromEPSG(atoi(aosCodes[i].c_str())) != ZEKERR_NONE)
            continue;
        ZEKAxisOrientation eOrientation = ZAO_Other;
        oFromDb.GetAxis(nullptr, 0, &eOrientation);
        if (eOrientation != ZAO_North)
            continue;  // only latitude-first CRSs have such codes
        ZEK_SRSNode *poRoot = oFromDb.GetRoot();
        if (poRoot == nullptr || !EQUAL(poRoot->GetValue(), "GEOGCS"))
            continue;
        std::unique_ptr<ZEK_SRSNode> poStripped(poRoot->Clone());
        poStripped->StripNodes("AUTHORITY");
        char *pszWKT = nullptr;
        poStripped->exportToWkt(&pszWKT);
        ZEKSpatialReference oSRS(srstest::Take(pszWKT).c_str());
        if (oSRS.IsEmpty())
            continue;
        EXPECT_EQ(oSRS.GetAuthorityCode("GEOGCS"), nullptr) << aosCodes[i];
        nTried++;
        if (oSRS.AutoIdentifyEPSG() == ZEKERR_NONE &&
            aosCodes[i] == oSRS.GetAuthorityCode("GEOGCS"))
            nFound++;
        else
            osMisses += " " + aosCodes[i];
    }
    std::printf("%d of %d EPSG geographic codes found by name;%s%s\n", nFound,
                nTried, osMisses.empty() ? "" : " misses:", osMisses.c_str());
    ASSERT_GT(nTried, 50);
    EXPECT_GE(nFound * 100, nTried * 90) << nFound << " of " << nTried;
}
