// Spatial references from user input: every recognised form, EPSG import
// with its configuration, files read through the file layer, and the
// limitations for text from untrusted sources.
#include "qox_http.h"
#include <gtest/gtest.h>

#include <proj.h>

#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "srs_test_helpers.h"

using srstest::ErrorCollector;
using srstest::TestContext;
using srstest::WktOf;
using srstest::WriteTextFile;

namespace
{


/* Whether the reference is equivalent to what PROJ builds from the
 * definition. */
bool IsEquivalentTo(const ZEKSpatialReference &oSRS, const char *pszDefinition)
{
    char *pszWKT = nullptr;
    const char *const apszOptions[] = {"FORMAT=WKT2_2019", nullptr};
    if (oSRS.exportToWkt(&pszWKT, apszOptions) != ZEKERR_NONE)
    {
        VUQFree(pszWKT);
        return false;
    }
    PJ *pjGot = proj_create(TestContext(), pszWKT);
    VUQFree(pszWKT);
    PJ *pjRef = proj_create(TestContext(), pszDefinition);
    const bool bRet = pjGot && pjRef &&
                      proj_is_equivalent_to_with_ctx(TestContext(), pjGot, pjRef,
                                                     PJ_COMP_EQUIVALENT);
    proj_destroy(pjGot);
    proj_destroy(pjRef);
    return bRet;
}

std::string PROJJSONOf(const char *pszDefinition)
{
    PJ *pj = proj_create(TestContext(), pszDefinition);
    const char *pszJSON = pj ? proj_as_projjson(TestContext(), pj, nullptr) : nullptr;
    std::string osRet(pszJSON ? pszJSON : "");
    proj_destroy(pj);
    return osRet;
}

}  // namespace

TEST(SRSUserInput, RecognisedForms)
{
    const std::string osWKT1 = WktOf("EPSG:32631", PJ_WKT1_GDAL);
    const std::string osWKT2 = WktOf("EPSG:2193");
    const std::string osESRIWKT = "ESRI::" + WktOf("EPSG:27700", PJ_WKT1_ESRI);
    const std::string osJSON = PROJJSONOf("EPSG:4326");  // has a datum ensemble
    const std::string osJSONProj = PROJJSONOf("EPSG:3035");
    ASSERT_NE(osJSON.find("datum_ensemble"), std::string::npos);

    struct Case
    {
        std::string osInput;
        const char *pszEquivalent;  // definition PROJ reads, or null
        const char *pszName;        // expected name, or null
    };
    const Case aCases[] = {
        {osWKT1, "EPSG:32631", nullptr},
        {osWKT2, "EPSG:2193", nullptr},
        {osESRIWKT, "EPSG:27700", nullptr},
        {"ESRI::EPSG:4326", "EPSG:4326", nullptr},
        {"EPSG:4326", "EPSG:4326", "WGS 84"},
        {"epsg:32631", "EPSG:32631", nullptr},
        {"EPSGA:4326", "EPSG:4326", nullptr},
        {"EPSG:4326+5773", "EPSG:4326+5773", "WGS 84 + EGM96 height"},
        {"EPSG:32631+5773", "EPSG:32631+5773", "WGS 84 / UTM zone 31N + EGM96 height"},
        {"urn:ogc:def:crs:EPSG::4326", "EPSG:4326", nullptr},
        {"urn:ogc:def:crs,crs:EPSG::27700,crs:EPSG::5701", "EPSG:7405", nullptr},
        {"urn:x-ogc:def:crs:EPSG:3857", "EPSG:3857", nullptr},
        {"urn:opengis:crs:EPSG::4258", "EPSG:4258", nullptr},
        {"urn:opengis:def:crs:OGC:1.3:CRS84", "OGC:CRS84", nullptr},
        {"http://www.opengis.net/def/crs/EPSG/0/3035", "EPSG:3035", nullptr},
        {"https://www.opengis.net/def/crs/EPSG/0/3035", "EPSG:3035", nullptr},
        {"http://opengis.net/def/crs/EPSG/0/2154", "EPSG:2154", nullptr},
        {"https://opengis.net/def/crs/OGC/1.3/CRS84", "OGC:CRS84", nullptr},
        {"www.opengis.net/def/crs/EPSG/0/4326", "EPSG:4326", nullptr},
        {"AUTO:42001,9001,-100,45", "+proj=utm +zone=14 +datum=WGS84 +type=crs",
         nullptr},
        {"OGC:CRS84", "OGC:CRS84", "WGS 84"},
        {"CRS:84", "OGC:CRS84", "WGS 84"},
        {"CRS:27", nullptr, "NAD27"},
        {"NAD27", "EPSG:4267", "NAD27"},
        {"nad83", "EPSG:4269", "NAD83"},
        {"WGS72", "EPSG:4322", "WGS 72"},
        {osJSON, "EPSG:4326", "WGS 84"},
        {osJSONProj, "EPSG:3035", nullptr},
        {"+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs",
         "+proj=utm +zone=31 +datum=WGS84 +type=crs", nullptr},
        {"+init=epsg:4326", nullptr, nullptr},
        {"osgb:BNG", "EPSG:27700", nullptr},
        {"ESRI:102100", nullptr, "WGS_1984_Web_Mercator_Auxiliary_Sphere"},
        {"IGNF:LAMB93", "IGNF:LAMB93", nullptr},
        // Versioned authority names: the latest version of the prefix.
        {"IAU:49900", "IAU_2015:49900", nullptr},
        {"IAU_2015:49900", "IAU_2015:49900", nullptr},
        // A prefix with ':' names the authority with '_' in its place.
        {"IAU:2015:49900", "IAU_2015:49900", nullptr},
    };
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);  // +init warns
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.osInput.substr(0, 80));
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.SetFromUserInput(oCase.osInput.c_str()), ZEKERR_NONE);
        EXPECT_FALSE(oSRS.IsEmpty());
        if (oCase.pszEquivalent)
        {
            EXPECT_TRUE(IsEquivalentTo(oSRS, oCase.pszEquivalent));
        }
        if (oCase.pszName)
        {
            EXPECT_STREQ(oSRS.GetName(), oCase.pszName);
        }
    }
}

TEST(SRSUserInput, Failures)
{
    struct Case
    {
        const char *pszInput;
        ZEKErrorCode eExpected;
        const char *pszMessage;  // the last message reported, or null for none
        bool bEmpty = true;
    };
    const Case aCases[] = {
        // Authority names are matched in exact case: this one reaches the
        // file rule and names no file.
        {"esri:102100", ZEKERR_CORRUPT_DATA, nullptr},
        {"EPSG:32631+4326", ZEKERR_FAILURE,
         "SetCompoundCS() fails, vertical component is not VERT_CS."},
        // The horizontal part stays when the vertical one cannot be read.
        {"EPSG:4326+999999", ZEKERR_FAILURE, nullptr, false},
        {"EPSG:999999", ZEKERR_FAILURE, nullptr},
        {"CRS:99", ZEKERR_FAILURE, nullptr},
        {"{\"type\": \"GeographicCRS\", \"datum_ensemble\": ", ZEKERR_CORRUPT_DATA,
         ""},
        {"{\"type\": \"GeographicCRS\", \"name\": \"x\"}", ZEKERR_FAILURE, ""},
        {"http://example.com/crs.wkt", ZEKERR_FAILURE, ""},
        {"no such thing", ZEKERR_CORRUPT_DATA, nullptr},
        {"/this/file/does/not/exist.prj", ZEKERR_CORRUPT_DATA, nullptr},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszInput);
        ZEKSpatialReference oSRS;
        ErrorCollector oErrors;
        EXPECT_EQ(oSRS.SetFromUserInput(oCase.pszInput), oCase.eExpected);
        EXPECT_EQ(oSRS.IsEmpty(), oCase.bEmpty);
        if (oCase.pszMessage == nullptr)
        {
            EXPECT_TRUE(oErrors.aoErrors.empty()) << oErrors.aoErrors.front().msg;
        }
        else if (oCase.pszMessage[0] != '\0')
        {
            ASSERT_FALSE(oErrors.aoErrors.empty());
            EXPECT_EQ(oErrors.aoErrors.back().msg, oCase.pszMessage);
        }
    }

    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.SetFromUserInput(nullptr), ZEKERR_FAILURE);
}

TEST(SRSUserInput, LimitationsForUntrustedText)
{
    const char *const *papszLimits =
        ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get();
    ASSERT_EQ(QSLCount(papszLimits), 2);
    EXPECT_STREQ(papszLimits[0], "ALLOW_NETWORK_ACCESS=NO");
    EXPECT_STREQ(papszLimits[1], "ALLOW_FILE_ACCESS=NO");
    EXPECT_EQ(papszLimits, ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS);

    const std::string osFile = "/vuqmem/srs_userinput/limited.wkt";
    ASSERT_TRUE(WriteTextFile(osFile, WktOf("EPSG:4326")));

    ZEKSpatialReference oSRS;
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oSRS.SetFromUserInput("/no/such/file.prj", papszLimits),
                  ZEKERR_CORRUPT_DATA);
        EXPECT_TRUE(oErrors.aoErrors.empty());
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oSRS.SetFromUserInput(osFile.c_str(), papszLimits), ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  "Cannot import " + osFile + " due to ALLOW_FILE_ACCESS=NO");
    }
    {
        // Names under the file layer's own prefixes are refused the same
        // way, existing or not.
        ErrorCollector oErrors;
        EXPECT_EQ(oSRS.SetFromUserInput("/vuqmem/not/there", papszLimits),
                  ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oSRS.SetFromUserInput("https://example.com/x.prj", papszLimits),
                  ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  "Cannot import https://example.com/x.prj due to "
                  "ALLOW_NETWORK_ACCESS=NO");
    }
    {
        // A PROJ init file given by its path would be read by PROJ.
        ErrorCollector oErrors;
        EXPECT_EQ(oSRS.SetFromUserInput("+init=/etc/some_file:1 +type=crs",
                                        papszLimits),
                  ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Cannot import +init=/etc/some_file:1 "
                                           "+type=crs due to ALLOW_FILE_ACCESS=NO");
    }
    EXPECT_TRUE(oSRS.IsEmpty());

    // Every form that reads nothing stays available.
    ASSERT_EQ(oSRS.SetFromUserInput("EPSG:4326", papszLimits), ZEKERR_NONE);
    ASSERT_EQ(oSRS.SetFromUserInput(WktOf("EPSG:32631").c_str(), papszLimits),
              ZEKERR_NONE);
    EXPECT_EQ(oSRS.GetUTMZone(), 31);
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);  // +init warns
        ASSERT_EQ(oSRS.SetFromUserInput("+init=epsg:4326", papszLimits), ZEKERR_NONE);
    }
    ASSERT_EQ(oSRS.SetFromUserInput("+proj=utm +zone=32 +datum=WGS84", papszLimits),
              ZEKERR_NONE);
    VUQUnlink(osFile.c_str());
}

TEST(SRSUserInput, Files)
{
    const std::string osDir = "/vuqmem/srs_userinput/";
    struct Case
    {
        const char *pszName;
        std::string osContent;
        const char *pszEquivalent;
    };
    const Case aCases[] = {
        {"a.wkt", WktOf("EPSG:32631"), "EPSG:32631"},
        {"b.prj", "\n\n   " + WktOf("EPSG:4267", PJ_WKT1_GDAL) + "\n", "EPSG:4267"},
        {"c.prj", "ESRI::" + WktOf("EPSG:2193", PJ_WKT1_ESRI), nullptr},
        {"d.txt", "+proj=longlat +datum=WGS84 +no_defs\n",
         "+proj=longlat +datum=WGS84 +type=crs"},
        // WKT1 carrying a PROJ string in an EXTENSION node is WKT.
        {"e.prj", WktOf("EPSG:3857", PJ_WKT1_GDAL), nullptr},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osFile = osDir + oCase.pszName;
        ASSERT_TRUE(WriteTextFile(osFile, oCase.osContent));
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.SetFromUserInput(osFile.c_str()), ZEKERR_NONE);
        if (oCase.pszEquivalent)
        {
            EXPECT_TRUE(IsEquivalentTo(oSRS, oCase.pszEquivalent));
        }
        VUQUnlink(osFile.c_str());
    }

    // WKT with an EXTENSION: the PROJ string inside is not what was read.
    {
        const std::string osFile = osDir + "merc.prj";
        ASSERT_TRUE(WriteTextFile(osFile, WktOf("EPSG:3857", PJ_WKT1_GDAL)));
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.SetFromUserInput(osFile.c_str()), ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsProjected());
        EXPECT_NE(oSRS.GetName(), nullptr);
        EXPECT_STREQ(oSRS.GetName(), "WGS 84 / Pseudo-Mercator");
        VUQUnlink(osFile.c_str());
    }

    // 99999 bytes or more is no CRS file.
    {
        const std::string osFile = osDir + "big.wkt";
        ASSERT_TRUE(WriteTextFile(osFile, WktOf("EPSG:4326") + std::string(100000, ' ')));
        ZEKSpatialReference oSRS;
        ErrorCollector oErrors;
        EXPECT_EQ(oSRS.SetFromUserInput(osFile.c_str()), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.aoErrors.empty());
        VUQUnlink(osFile.c_str());
    }
    // One byte less is read.
    {
        const std::string osFile = osDir + "almost.wkt";
        const std::string osWKT = WktOf("EPSG:4326");
        ASSERT_TRUE(WriteTextFile(osFile, osWKT + std::string(99998 - osWKT.size(), ' ')));
        ZEKSpatialReference oSRS;
        EXPECT_EQ(oSRS.SetFromUserInput(osFile.c_str()), ZEKERR_NONE);
        VUQUnlink(osFile.c_str());
    }

    // Standard input is not read as a CRS file.
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.SetFromUserInput("/vuqstdin/"), ZEKERR_CORRUPT_DATA);
}

TEST(SRSUserInput, ImportFromEPSG)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(32631), ZEKERR_NONE);
    EXPECT_STREQ(oSRS.GetAuthorityCode(nullptr), "32631");

    // An unknown code empties the reference, silently.
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oSRS.importFromEPSG(999999), ZEKERR_FAILURE);
        EXPECT_TRUE(oSRS.IsEmpty());
        EXPECT_TRUE(oErrors.aoErrors.empty());
    }

    // A deprecated code is replaced by its successor unless asked not to;
    // the answers do not mix up in the per-thread cache.
    for (int iPass = 0; iPass < 2; iPass++)
    {
        ASSERT_EQ(oSRS.importFromEPSG(3785), ZEKERR_NONE);
        EXPECT_STREQ(oSRS.GetAuthorityCode(nullptr), "3857");
        {
            QOXConfigOptionSetter oSetter("ZSR_USE_NON_DEPRECATED", "NO", false);
            ASSERT_EQ(oSRS.importFromEPSGA(3785), ZEKERR_NONE);
            EXPECT_STREQ(oSRS.GetAuthorityCode(nullptr), "3785");
        }
    }

    // Bound to WGS 84 on request, when PROJ can.
    {
        QOXConfigOptionSetter oSetter("ZSR_ADD_TOWGS84_ON_IMPORT_FROM_EPSG", "YES",
                                      false);
        double adfTOWGS84[7];
        ASSERT_EQ(oSRS.importFromEPSG(4314), ZEKERR_NONE);
        EXPECT_EQ(oSRS.GetTOWGS84(adfTOWGS84), ZEKERR_NONE);
        ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
        EXPECT_FALSE(oSRS.IsEmpty());
    }
    double adfTOWGS84[7];
    ASSERT_EQ(oSRS.importFromEPSG(4314), ZEKERR_NONE);
    EXPECT_NE(oSRS.GetTOWGS84(adfTOWGS84), ZEKERR_NONE);

    // The axis mapping follows the reference's strategy.
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    EXPECT_EQ(oSRS.GetDataAxisToSRSAxisMapping(), (std::vector<int>{2, 1}));
}

TEST(SRSUserInput, ReferenceImportersKeepContentOnFailure)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(oSRS.importFromURN("urn:ogc:def:crs:EPSG::999999"), ZEKERR_FAILURE);
        EXPECT_EQ(oSRS.importFromCRSURL("http://www.opengis.net/def/crs/EPSG/0/999999"),
                  ZEKERR_FAILURE);
        EXPECT_EQ(oSRS.importFromWMSAUTO("AUTO:99999,1,2"), ZEKERR_FAILURE);
        EXPECT_EQ(oSRS.SetFromUserInput("EPSG_NOPE:1234"), ZEKERR_CORRUPT_DATA);
        EXPECT_EQ(oSRS.SetFromUserInput("ESRI:1"), ZEKERR_FAILURE);
    }
    EXPECT_STREQ(oSRS.GetAuthorityCode(nullptr), "4326");

    // Over-long references are refused before PROJ sees them.
    struct Case
    {
        ZEKErrorCode (ZEKSpatialReference::*pfnImport)(const char *);
        std::string osPrefix;
        size_t nLimit;
    };
    const Case aCases[] = {
        {&ZEKSpatialReference::importFromURN, "urn:ogc:def:crs:EPSG::", 1000},
        {&ZEKSpatialReference::importFromCRSURL,
         "http://www.opengis.net/def/crs/EPSG/0/", 10000},
        {&ZEKSpatialReference::importFromWMSAUTO, "AUTO:42001,", 10000},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.osPrefix);
        const std::string osLong =
            oCase.osPrefix + std::string(oCase.nLimit - oCase.osPrefix.size(), '1');
        ErrorCollector oErrors;
        EXPECT_EQ((oSRS.*oCase.pfnImport)(osLong.c_str()), ZEKERR_CORRUPT_DATA);
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Too long input string");
        EXPECT_STREQ(oSRS.GetAuthorityCode(nullptr), "4326");
    }

    ErrorCollector oErrors;
    EXPECT_EQ(oSRS.importFromUrl("ftp://example.com/x"), ZEKERR_FAILURE);
    ASSERT_EQ(oErrors.aoErrors.size(), 1U);
    EXPECT_EQ(oErrors.aoErrors[0].msg,
              "The given string is not recognized as a URLstarting with 'http://' "
              "-- ftp://example.com/x");
    // Nothing is fetched.
    EXPECT_EQ(oSRS.importFromUrl("http://127.0.0.1:1/crs"), ZEKERR_FAILURE);
}

namespace
{
// Serves a fixed body for every URL, as a caller-installed fetch hook would.
QOXHTTPResponse *ServeBody(const char *, QSLConstList, VOXAProgressCallback,
                           void *, QOXHTTPDataSink, void *, void *pUserData)
{
    const char *pszBody = static_cast<const char *>(pUserData);
    auto *psResult =
        static_cast<QOXHTTPResponse *>(QOXCalloc(1, sizeof(QOXHTTPResponse)));
    psResult->dataLength = static_cast<int>(strlen(pszBody));
    psResult->data = reinterpret_cast<unsigned char *>(QOXStrdup(pszBody));
    return psResult;
}
}  // namespace

TEST(SRSUserInput, UrlGoesThroughTheFetchFrontEnd)
{
    const struct
    {
        const char *pszBody;
        ZEKErrorCode eExpected;
        const char *pszError;
    } aCases[] = {
        {"EPSG:32631", ZEKERR_NONE, nullptr},
        {"http://elsewhere/crs", ZEKERR_FAILURE,
         "The data that was downloaded also starts with 'http://' and cannot "
         "be passed into SetFromUserInput.  Is this really a spatial reference "
         "definition? "},
        {"", ZEKERR_FAILURE, "No data was returned from the given URL"},
    };
    for (const auto &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszBody);
        ASSERT_TRUE(QOXHTTPPushFetchCallback(
            ServeBody, const_cast<char *>(oCase.pszBody)));
        ZEKSpatialReference oSRS;
        ErrorCollector oErrors;
        EXPECT_EQ(oSRS.SetFromUserInput("https://example.com/crs/32631"),
                  oCase.eExpected);
        QOXHTTPPopFetchCallback();
        if (oCase.pszError == nullptr)
        {
            EXPECT_STREQ(oSRS.GetAuthorityCode(nullptr), "32631");
        }
        else
        {
            ASSERT_FALSE(oErrors.aoErrors.empty());
            EXPECT_EQ(oErrors.aoErrors.back().msg, oCase.pszError);
        }
    }
}
