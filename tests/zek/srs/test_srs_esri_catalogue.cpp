// CRSs of the ESRI catalogue: US State Plane definitions picked from the
// dictionary "esri_StatePlane_extra.wkt" and the Wisconsin county systems
// of PROJ's database.
#include <gtest/gtest.h>

#include <proj.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "srs_test_helpers.h"

using srstest::ErrorCollector;
using srstest::TestContext;

namespace
{

constexpr const char *FIXTURE_DIR = "/vuqmem/srs_esri_catalogue";
constexpr const char *FIXTURE_DICT = "/vuqmem/srs_esri_catalogue/esri_StatePlane_extra.wkt";

/* A dictionary whose definitions are local CRSs named after their key, so
 * that the key a call picked can be read back. */
struct FixtureDictionary
{
    FixtureDictionary()
    {
        std::string osText =
            "# NAD_1983_StatePlane_Alabama_East_FIPS_0101 is keyed 1011\n"
            "line naming NoCommaName without a comma\n";
        for (const char *pszKey :
             {"1010", "1011", "1012", "1013", "1014", "1015", "1016", "2011", "2016",
              "4051", "4052", "25001", "25011", "26001", "102960", "102965"})
        {
            std::string osName = std::string("key ") + pszKey;
            if (EQUAL(pszKey, "1011"))
                osName += " NAD_1983_StatePlane_Alabama_East_FIPS_0101";
            osText += std::string(pszKey) + ",LOCAL_CS[\"" + osName +
                      "\",UNIT[\"metre\",1]]\n";
        }
        EXPECT_TRUE(srstest::WriteTextFile(FIXTURE_DICT, osText));
        QOXPushFinderLocation(FIXTURE_DIR);
    }
    ~FixtureDictionary()
    {
        QOXPopFinderLocation();
        VUQUnlink(FIXTURE_DICT);
    }
    FixtureDictionary(const FixtureDictionary &) = delete;
    FixtureDictionary &operator=(const FixtureDictionary &) = delete;
};

/* ESRI WKT that PROJ writes for a CRS. */
std::string ProjESRIWkt(const char *pszDefinition)
{
    return srstest::WktOf(pszDefinition, PJ_WKT1_ESRI);
}

std::string ESRIExport(const ZEKSpatialReference &oSRS)
{
    ZEKSpatialReference oCopy(oSRS);
    oCopy.morphToESRI();
    return srstest::ExportWkt(oCopy);
}

std::string ProjString(const ZEKSpatialReference &oSRS)
{
    char *pszProj = nullptr;
    oSRS.exportToProj4(&pszProj);
    return srstest::Take(pszProj);
}

std::string ProjString(const char *pszDefinition)
{
    PJ *pj = proj_create(TestContext(), pszDefinition);
    const char *pszProj = pj ? proj_as_proj_string(TestContext(), pj, PJ_PROJ_5, nullptr)
                             : nullptr;
    std::string osRet(pszProj ? pszProj : "");
    proj_destroy(pj);
    return osRet;
}

/* The ESRI WKT that PROJ writes for a CRS, or what it writes back after
 * reading that text (its reader may reorder the standard parallels of a
 * conic). */
void ExpectPROJsESRIWkt(const std::string &osActual, const char *pszDefinition)
{
    const std::string osFirst = ProjESRIWkt(pszDefinition);
    ASSERT_FALSE(osFirst.empty());
    if (osActual != osFirst)
    {
        EXPECT_EQ(osActual, srstest::WktOf(osFirst, PJ_WKT1_ESRI));
    }
}

/* PROJ string without the parts that depend on how the CRS was built. */
std::string DefinitionOnly(std::string osProj)
{
    for (const char *pszPattern : {" \\+towgs84=[^ ]*", " \\+type=crs"})
        osProj = std::regex_replace(osProj, std::regex(pszPattern), "");
    return osProj;
}

/* Latitude and longitude of natural origin of a CRS of PROJ's database. */
bool ProjOrigin(const char *pszDefinition, double &dfLat, double &dfLon)
{
    PJ_CONTEXT *ctx = TestContext();
    PJ *crs = proj_create(ctx, pszDefinition);
    PJ *conv = crs ? proj_crs_get_coordoperation(ctx, crs) : nullptr;
    bool bOK = false;
    if (conv)
    {
        const int iLat = proj_coordoperation_get_param_index(ctx, conv, "Latitude of natural origin");
        const int iLon = proj_coordoperation_get_param_index(ctx, conv, "Longitude of natural origin");
        bOK = iLat >= 0 && iLon >= 0 &&
              proj_coordoperation_get_param(ctx, conv, iLat, nullptr, nullptr, nullptr,
                                            &dfLat, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr) &&
              proj_coordoperation_get_param(ctx, conv, iLon, nullptr, nullptr, nullptr,
                                            &dfLon, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
    proj_destroy(conv);
    proj_destroy(crs);
    return bOK;
}

}  // namespace

TEST(SRSESRICatalogue, StatePlaneKeys)
{
    FixtureDictionary oDict;
    constexpr int NONE = 32767;
    struct Case
    {
        int nCode;
        const char *pszDatum;
        const char *pszUnits;
        int nPCS;
        const char *pszExpected;  // key, or a result code "#5".."#7"
    };
    const Case aCases[] = {
        // Zone, datum and units; old zone numbers are renumbered.
        {3126, "NAD83", "meters", NONE, "1011"},
        {3126, "NAD83", "METERS", NONE, "1011"},
        {3126, "nad83", "meters", NONE, "#6"},  // containment is case-sensitive
        {101, "NAD83", "meters", NONE, "1011"},
        {3126, "NAD83", "international_feet", NONE, "1016"},
        {3126, "NAD83", "us_feet", NONE, "1012"},
        {3126, "NAD_1983", "Foot_US", NONE, "1010"},  // "foot" in lower case only
        {3126, "NAD83", nullptr, NONE, "1010"},
        {3126, "HARN", "meters", NONE, "1010"},
        {3126, "harn", "feet", NONE, "1013"},
        {3126, "HARN", "international_feet", NONE, "1015"},
        {3126, "NAD27", "feet", NONE, "1014"},
        {3126, "NAD27", nullptr, NONE, "1014"},
        {3126, "NAD27", "meters", NONE, "#6"},
        {3126, "WGS84", "meters", NONE, "#6"},
        {4476, "NAD83", "meters", 32100, "25001"},
        {4476, "NAD83", "meters", NONE, "25011"},
        {3376, "NAD83", "meters", 26945, "4051"},
        {3376, "NAD83", "meters", NONE, "#7"},  // 33761: not in the dictionary
        {214748365, "NAD83", "meters", NONE, "#6"},
        {-3126, "NAD83", "meters", NONE, "#6"},
        // EPSG code: its ESRI key, turned to the units asked for.
        {0, nullptr, "international_feet", 2222, "2016"},
        {0, nullptr, "meters", 2222, "2011"},
        {0, nullptr, "feet", 26945, "4052"},
        {0, nullptr, "foot", 26945, "4052"},
        {0, nullptr, nullptr, 32104, "26001"},
        {0, nullptr, "meters", 2964, "102960"},
        {0, nullptr, "international_feet", 2964, "102965"},
        {0, nullptr, "meters", 9999, "#6"},
        // With a datum the zone code road is taken, where 0 matches nothing.
        {0, "NAD83", "meters", 2222, "#7"},
        {0, "NAD27", "feet", NONE, "#7"},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(std::to_string(oCase.nCode) + " " +
                     (oCase.pszDatum ? oCase.pszDatum : "(null)") + " " +
                     (oCase.pszUnits ? oCase.pszUnits : "(null)") + " " +
                     std::to_string(oCase.nPCS));
        ZEKSpatialReference oSRS;
        const ZEKErrorCode eErr = oSRS.ImportFromESRIStatePlaneWKT(
            oCase.nCode, oCase.pszDatum, oCase.pszUnits, oCase.nPCS);
        if (oCase.pszExpected[0] == '#')
        {
            EXPECT_EQ(eErr, atoi(oCase.pszExpected + 1));
            continue;
        }
        ASSERT_EQ(eErr, ZEKERR_NONE);
        EXPECT_EQ(std::string(oSRS.GetName()).substr(0, 4 + strlen(oCase.pszExpected)),
                  std::string("key ") + oCase.pszExpected);
    }

    // The zone code road needs a datum.
    ErrorCollector oErrors;
    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.ImportFromESRIStatePlaneWKT(3126, nullptr, "meters", NONE),
              ZEKERR_FAILURE);
    ASSERT_EQ(oErrors.aoErrors.size(), 1U);
    EXPECT_EQ(oErrors.aoErrors[0].type, QE_Failure);
    EXPECT_EQ(oErrors.aoErrors[0].msg, "datumName is NULL.");
    EXPECT_TRUE(oSRS.IsEmpty());
}

TEST(SRSESRICatalogue, StatePlaneByName)
{
    FixtureDictionary oDict;
    ZEKSpatialReference oSRS;
    // The comment line naming the CRS is skipped.
    ASSERT_EQ(oSRS.ImportFromESRIStatePlaneWKT(
                  0, nullptr, nullptr, 32767,
                  "NAD_1983_StatePlane_Alabama_East_FIPS_0101"),
              ZEKERR_NONE);
    EXPECT_STREQ(oSRS.GetName(), "key 1011 NAD_1983_StatePlane_Alabama_East_FIPS_0101");

    // Not named anywhere, or named on a line without a comma.
    auto poWGS84 = srstest::SRSFromEPSG(4326);
    for (const char *pszName : {"NAD_1983_StatePlane_Nowhere", "NoCommaName"})
    {
        SCOPED_TRACE(pszName);
        EXPECT_EQ(poWGS84->ImportFromESRIStatePlaneWKT(0, nullptr, nullptr, 32767,
                                                       pszName),
                  ZEKERR_FAILURE);
        EXPECT_TRUE(poWGS84->IsSame(srstest::SRSFromEPSG(4326).get()));
    }
}

TEST(SRSESRICatalogue, StatePlaneWithoutDictionary)
{
    // Keep the source tree's and the installed files out of the search.
    QOXPushFileFinder([](const char *, const char *pszBasename) -> const char *
                      {
                          return EQUAL(pszBasename, "esri_StatePlane_extra.wkt")
                                     ? "/vuqmem/srs_esri_catalogue_none/missing"
                                     : nullptr;
                      });
    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.ImportFromESRIStatePlaneWKT(0, nullptr, nullptr, 32767,
                                               "NAD_1983_StatePlane_Alabama_East_FIPS_0101"),
              ZEKERR_FAILURE);
    EXPECT_EQ(oSRS.ImportFromESRIStatePlaneWKT(3126, "NAD83", "meters", 32767),
              ZEKERR_UNSUPPORTED_SRS);
    QOXPopFileFinder();
}

/* The dictionary shipped with the library holds PROJ's ESRI definitions. */
TEST(SRSESRICatalogue, ShippedStatePlaneDictionary)
{
    QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    struct Case
    {
        int nCode;
        const char *pszDatum;
        const char *pszUnits;
        int nPCS;
        const char *pszName;
        const char *pszExpectedCRS;
    };
    const Case aCases[] = {
        {3126, "NAD83", "meters", 32767, nullptr, "EPSG:26929"},
        {0, nullptr, "feet", 26945, nullptr, "EPSG:2229"},
        {3101, "NAD27", "feet", 32767, nullptr, "EPSG:32015"},
        {0, nullptr, "meters", 32161, nullptr, "EPSG:2866"},
        {0, nullptr, nullptr, 32767, "NAD_1983_HARN_StatePlane_Alabama_East_FIPS_0101",
         "EPSG:2759"},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszExpectedCRS);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.ImportFromESRIStatePlaneWKT(oCase.nCode, oCase.pszDatum,
                                                   oCase.pszUnits, oCase.nPCS,
                                                   oCase.pszName),
                  ZEKERR_NONE);
        ExpectPROJsESRIWkt(ESRIExport(oSRS), oCase.pszExpectedCRS);
    }

    // Every key of the EPSG table has a definition, and a sample of the
    // file's lines reads back as PROJ's ESRI text.
    VUQLFILE *fp = VUQFOpenL(VOXA_TEST_DATA_DIR "/esri_StatePlane_extra.wkt", "rb");
    ASSERT_NE(fp, nullptr);
    int nLine = 0;
    int nChecked = 0;
    const char *pszLine;
    while ((pszLine = QOXReadLineL(fp)) != nullptr)
    {
        if (pszLine[0] == '#' || (nLine++ % 40) != 0)
            continue;
        const std::string osLine(pszLine);
        const size_t nComma = osLine.find(',');
        ASSERT_NE(nComma, std::string::npos);
        SCOPED_TRACE(osLine.substr(0, nComma));
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromDict("esri_StatePlane_extra.wkt",
                                      osLine.substr(0, nComma).c_str()),
                  ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsProjected());
        PJ *pj = proj_create(TestContext(), osLine.c_str() + nComma + 1);
        const char *pszWKT = pj ? proj_as_wkt(TestContext(), pj, PJ_WKT1_ESRI, nullptr)
                                : nullptr;
        EXPECT_EQ(ESRIExport(oSRS), pszWKT ? pszWKT : "");
        proj_destroy(pj);
        nChecked++;
    }
    VUQFCloseL(fp);
    EXPECT_GT(nChecked, 10);

    ZEKSpatialReference oUserInput;
    ASSERT_EQ(oUserInput.SetFromUserInput("DICT:esri_StatePlane_extra.wkt,31011"),
              ZEKERR_NONE);
    ExpectPROJsESRIWkt(ESRIExport(oUserInput), "EPSG:32115");
    QOXPopFinderLocation();
}

/* Counties sharing an origin are one system under several names: the
 * result is compared by its definition. */
TEST(SRSESRICatalogue, Wisconsin)
{
    struct Case
    {
        const char *pszOriginFrom;  // CRS whose origin is asked for
        const char *pszProjection;
        const char *pszUnits;
        bool bExpectSuccess;
    };
    const Case aCases[] = {
        {"ESRI:103300", "Transverse_Mercator", "meters", true},
        {"ESRI:103400", "transverse_mercator", "feet", true},
        {"ESRI:103322", "Lambert_Conformal_Conic", "METERS", true},
        {"ESRI:103422", "Lambert_Conformal_Conic", "us_feet", true},
        // Method, unit and origin must all agree.
        {"ESRI:103300", "Lambert_Conformal_Conic", "meters", false},
        {"ESRI:103322", "Transverse_Mercator", "meters", false},
        {"ESRI:103300", "Mercator", "meters", false},
        {"ESRI:103300", "Transverse_Mercator", nullptr, false},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(std::string(oCase.pszOriginFrom) + " " + oCase.pszProjection);
        double dfLat = 0.0, dfLon = 0.0;
        ASSERT_TRUE(ProjOrigin(oCase.pszOriginFrom, dfLat, dfLon));
        auto poSRS = srstest::SRSFromEPSG(4326);
        const ZEKErrorCode eErr = poSRS->ImportFromESRIWisconsinWKT(
            oCase.pszProjection, dfLon, dfLat, oCase.pszUnits);
        if (!oCase.bExpectSuccess)
        {
            EXPECT_EQ(eErr, ZEKERR_FAILURE);
            // Failures leave the reference as it was.
            EXPECT_TRUE(poSRS->IsSame(srstest::SRSFromEPSG(4326).get()));
            continue;
        }
        ASSERT_EQ(eErr, ZEKERR_NONE);
        EXPECT_EQ(std::string(poSRS->GetName()).rfind("NAD_1983_HARN_WISCRS_", 0), 0U);
        EXPECT_EQ(DefinitionOnly(ProjString(*poSRS)),
                  DefinitionOnly(ProjString(oCase.pszOriginFrom)));
    }

    // Origins outside Wisconsin.
    ZEKSpatialReference oSRS;
    for (const auto &adfOrigin : {std::pair<double, double>{-95, 45},
                                  {-86.9, 45}, {-90, 39.9}, {-90, 47.1}})
    {
        EXPECT_EQ(oSRS.ImportFromESRIWisconsinWKT("Transverse_Mercator",
                                                  adfOrigin.first, adfOrigin.second,
                                                  "meters"),
                  ZEKERR_FAILURE);
    }

    // By exact name.
    ASSERT_EQ(oSRS.ImportFromESRIWisconsinWKT(nullptr, -90, 45, nullptr,
                                              "NAD_1983_HARN_WISCRS_Adams_County_Feet"),
              ZEKERR_NONE);
    EXPECT_STREQ(oSRS.GetName(), "NAD_1983_HARN_WISCRS_Adams_County_Feet");
    ExpectPROJsESRIWkt(ESRIExport(oSRS), "ESRI:103400");
    for (const char *pszName : {"NAD_1983_HARN_WISCRS_Adams", "No such CRS"})
    {
        SCOPED_TRACE(pszName);
        EXPECT_EQ(oSRS.ImportFromESRIWisconsinWKT(nullptr, -90, 45, nullptr, pszName),
                  ZEKERR_FAILURE);
    }
    EXPECT_EQ(oSRS.ImportFromESRIWisconsinWKT(nullptr, -90, 45, "meters",
                                              "NAD_1983_HARN_WISCRS_Adams_County_Feet"),
              ZEKERR_FAILURE);
    EXPECT_EQ(oSRS.ImportFromESRIWisconsinWKT(nullptr, -90, 45, nullptr, nullptr),
              ZEKERR_FAILURE);
    EXPECT_STREQ(oSRS.GetName(), "NAD_1983_HARN_WISCRS_Adams_County_Feet");
}
