// ER Mapper projection, datum and units names, resolved through the
// dictionary "ecw_cs.wkt". Expected CRSs are compared with PROJ's export of
// the result and with EPSG definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qox_conv.h"
#include "qox_error.h"
#include "srs_test_helpers.h"
#include "srs_vendor_helpers.h"

using srstest::ErrorCollector;
using srstest::SRSFrom;
using srstest::SRSFromEPSG;
using srsvendor::FixtureDir;
using srsvendor::Proj4Of;
using srsvendor::ProjHas;
using srsvendor::SupportFiles;

namespace
{

struct ERMNames
{
    std::string osProj;
    std::string osDatum;
    std::string osUnits;
    ZEKErrorCode eErr = ZEKERR_FAILURE;
};

ERMNames ExportERM(ZEKSpatialReference &oSRS)
{
    // Filled beyond the terminator so that a missing one shows.
    char szProj[33];
    char szDatum[33];
    char szUnits[33];
    memset(szProj, 'x', sizeof(szProj));
    memset(szDatum, 'x', sizeof(szDatum));
    memset(szUnits, 'x', sizeof(szUnits));
    ERMNames oRet;
    oRet.eErr = oSRS.exportToERM(szProj, szDatum, szUnits);
    EXPECT_NE(memchr(szProj, '\0', 32), nullptr);
    EXPECT_NE(memchr(szDatum, '\0', 32), nullptr);
    EXPECT_NE(memchr(szUnits, '\0', 32), nullptr);
    EXPECT_EQ(szProj[32], 'x');
    oRet.osProj = szProj;
    oRet.osDatum = szDatum;
    oRet.osUnits = szUnits;
    return oRet;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Import                                                              */
/* ------------------------------------------------------------------------ */

TEST(SRSERM, ImportNames)
{
    SupportFiles oFiles;
    struct Case
    {
        const char *pszProj;
        const char *pszDatum;
        const char *pszUnits;
        const char *pszProj4;   // null: check only the result code
        ZEKErrorCode eErr;
    };
    const Case asCases[] = {
        {"NUTM33", "WGS84", "METERS", "+proj=utm +zone=33 +datum=WGS84 +units=m", 0},
        {"SUTM56", "AGD66", "METERS", "+proj=utm +zone=56 +south +ellps=aust_SA +units=m", 0},
        {"MGA55", "GDA94", "METERS", "+proj=utm +zone=55 +south +ellps=GRS80 +units=m", 0},
        {"nutm10", "nad27", "METERS", "+proj=utm +zone=10 +datum=NAD27 +units=m", 0},
        // Feet apply to the numbers of the dictionary text: not a UTM zone
        // any more.
        {"NUTM33", "WGS84", "FEET",
         "+proj=tmerc +lon_0=15 +k=0.9996 +x_0=152400.304800305 +units=us-ft", 0},
        {"GEODETIC", "WGS84", "METERS", "+proj=longlat +datum=WGS84", 0},
        {"GEODETIC", "PULKOVO", "METERS", "+proj=longlat +ellps=krass", 0},
        {"NZMG", "NZGD49", "METERS",
         "+proj=nzmg +lat_0=-41 +lon_0=173 +x_0=2510000 +y_0=6023150 +ellps=intl", 0},
        {"GEODETIC", "NOSUCH", "METERS", nullptr, ZEKERR_UNSUPPORTED_SRS},
        {"NUTM33", "NOSUCH", "METERS", nullptr, ZEKERR_UNSUPPORTED_SRS},
        {"NOSUCHPROJ", "WGS84", "METERS", nullptr, ZEKERR_UNSUPPORTED_SRS},
        {"NUTM33", nullptr, nullptr, nullptr, ZEKERR_UNSUPPORTED_SRS},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszProj) + "/" +
                     (sCase.pszDatum ? sCase.pszDatum : "(null)"));
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromERM(sCase.pszProj, sCase.pszDatum, sCase.pszUnits),
                  sCase.eErr);
        if (sCase.pszProj4)
        {
            EXPECT_TRUE(ProjHas(Proj4Of(oSRS), sCase.pszProj4));
        }
    }
}

TEST(SRSERM, ImportEPSGCodesAndRaw)
{
    struct Case
    {
        const char *pszProj;
        const char *pszDatum;
        const char *pszTarget;
        const char *pszCode;
    };
    const Case asCases[] = {
        {"EPSG:32633", "WGS84", "PROJCS", "32633"},
        {"epsg:32633", "NOSUCH", "PROJCS", "32633"},
        {"NUTM33", "EPSG:4326", "GEOGCS", "4326"},
        {"EPSG:2193", "EPSG:4326", "PROJCS", "2193"},
    };
    for (const auto &sCase : asCases)
    {
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromERM(sCase.pszProj, sCase.pszDatum, "METERS"),
                  ZEKERR_NONE);
        EXPECT_STREQ(oSRS.GetAuthorityCode(sCase.pszTarget), sCase.pszCode)
            << sCase.pszProj;
    }

    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    EXPECT_EQ(oSRS.importFromERM("raw", "WGS84", "METERS"), ZEKERR_NONE);
    EXPECT_TRUE(oSRS.IsEmpty());
    EXPECT_NE(oSRS.importFromERM("EPSG:999999", "WGS84", "METERS"), ZEKERR_NONE);
}

TEST(SRSERM, DictionaryTexts)
{
    FixtureDir oDir(
        "srs_erm_dict",
        {{"ecw_cs.wkt",
          "# test dictionary\n"
          "WGS84,GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
          "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]\n"
          "WITHUNIT,PROJCS[\"WITHUNIT\",PROJECTION[\"Transverse_Mercator\"],"
          "PARAMETER[\"central_meridian\",15],PARAMETER[\"scale_factor\",0.9996],"
          "PARAMETER[\"false_easting\",500000],UNIT[\"Foot\",0.3048]]\n"
          "SITE,LOCAL_CS[\"site\",LOCAL_DATUM[\"site\",0],UNIT[\"metre\",1],"
          "AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]]\n"
          "NOBRACKET,PROJCS[\"x\",PROJECTION[\"Mercator_1SP\"]]x\n"
          "NOPROJECTION,PROJCS[\"x\",PARAMETER[\"false_easting\",0]]\n"
          "BADWKT,PROJCS[\"x\",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"x\"]]\n"}});
    {
        // The unit of the dictionary text gives way to the units name.
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromERM("WITHUNIT", "WGS84", "METERS"), ZEKERR_NONE);
        EXPECT_EQ(oSRS.GetLinearUnits(), 1.0);
        EXPECT_TRUE(ProjHas(Proj4Of(oSRS),
                            "+proj=tmerc +lon_0=15 +k=0.9996 +x_0=500000 +datum=WGS84"));
        ASSERT_EQ(oSRS.importFromERM("WITHUNIT", "WGS84", "feet"), ZEKERR_NONE);
        EXPECT_NEAR(oSRS.GetLinearUnits(), 0.3048006096012192, 1e-15);
        EXPECT_EQ(oSRS.GetProjParm("false_easting"), 500000.0);
    }
    {
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromERM("SITE", "WGS84", "METERS"), ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsLocal());
        EXPECT_STREQ(oSRS.GetName(), "site");
    }
    for (const char *pszProj : {"NOBRACKET", "NOPROJECTION"})
    {
        ZEKSpatialReference oSRS;
        EXPECT_EQ(oSRS.importFromERM(pszProj, "WGS84", "METERS"), ZEKERR_UNSUPPORTED_SRS)
            << pszProj;
    }
    {
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        const ZEKErrorCode eErr = oSRS.importFromERM("BADWKT", "WGS84", "METERS");
        EXPECT_NE(eErr, ZEKERR_NONE);
        EXPECT_NE(eErr, ZEKERR_UNSUPPORTED_SRS);
    }
}

/* ------------------------------------------------------------------------ */
/*      Export                                                              */
/* ------------------------------------------------------------------------ */

TEST(SRSERM, ExportNames)
{
    SupportFiles oFiles;
    auto poSUTM60 = SRSFromEPSG(4283);
    ASSERT_TRUE(poSUTM60);
    poSUTM60->SetUTM(60, FALSE);

    struct Case
    {
        ZEKSpatialReference *poSRS;
        const char *pszProj;
        const char *pszDatum;
        const char *pszUnits;
        ZEKErrorCode eErr;
    };
    auto po28355 = SRSFromEPSG(28355);
    auto po2193 = SRSFromEPSG(2193);
    auto po4326 = SRSFromEPSG(4326);
    auto po32633 = SRSFromEPSG(32633);
    auto po2263 = SRSFromEPSG(2263);
    auto po4230 = SRSFromEPSG(4230);
    auto poCustom = SRSFrom("GEOGCS[\"g\",DATUM[\"d\",SPHEROID[\"s\",6378000,300]],"
                            "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
    auto poLocal = SRSFrom(srstest::LOCAL_CS_WKT);
    auto poEck = SRSFrom("+proj=eck4 +ellps=intl +type=crs");
    ASSERT_TRUE(po28355 && po2193 && po4326 && po32633 && po2263 && po4230 && poCustom &&
                poLocal && poEck);
    const Case asCases[] = {
        {po28355.get(), "MGA55", "GDA94", "METERS", ZEKERR_NONE},
        {poSUTM60.get(), "SUTM60", "GDA94", "METERS", ZEKERR_NONE},
        {po32633.get(), "NUTM33", "WGS84", "METERS", ZEKERR_NONE},
        {po2193.get(), "EPSG:2193", "EPSG:2193", "METERS", ZEKERR_NONE},
        {po2263.get(), "EPSG:2263", "EPSG:2263", "FEET", ZEKERR_NONE},
        {po4326.get(), "GEODETIC", "WGS84", "METERS", ZEKERR_NONE},
        // No EPSG form for geographic CRSs.
        {po4230.get(), "RAW", "RAW", "METERS", ZEKERR_UNSUPPORTED_SRS},
        {poCustom.get(), "RAW", "RAW", "METERS", ZEKERR_UNSUPPORTED_SRS},
        {poLocal.get(), "RAW", "RAW", "METERS", ZEKERR_UNSUPPORTED_SRS},
        {poEck.get(), "RAW", "RAW", "METERS", ZEKERR_UNSUPPORTED_SRS},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszProj);
        const ERMNames oOut = ExportERM(*sCase.poSRS);
        EXPECT_EQ(oOut.eErr, sCase.eErr);
        EXPECT_EQ(oOut.osProj, sCase.pszProj);
        EXPECT_EQ(oOut.osDatum, sCase.pszDatum);
        EXPECT_EQ(oOut.osUnits, sCase.pszUnits);
    }
}

TEST(SRSERM, NamesRoundTrip)
{
    SupportFiles oFiles;
    struct Case
    {
        const char *pszProj;
        const char *pszDatum;
    };
    const Case asCases[] = {
        {"NUTM33", "WGS84"},  {"SUTM56", "AGD66"},     {"MGA48", "GDA94"},
        {"MGA58", "GDA94"},   {"NUTM10", "NAD83"},     {"NUTM31", "ARC1950"},
        {"NZMG", "WGS84"},    {"GEODETIC", "WGS84"},   {"GEODETIC", "NAD27"},
        {"GEODETIC", "OSGB36"}, {"GEODETIC", "PULKOVO"}, {"GEODETIC", "WGS72DOD"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszProj) + "/" + sCase.pszDatum);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromERM(sCase.pszProj, sCase.pszDatum, "METERS"),
                  ZEKERR_NONE);
        const ERMNames oOut = ExportERM(oSRS);
        EXPECT_EQ(oOut.eErr, ZEKERR_NONE);
        EXPECT_EQ(oOut.osProj, sCase.pszProj);
        EXPECT_EQ(oOut.osDatum, sCase.pszDatum);
        EXPECT_EQ(oOut.osUnits, "METERS");
    }
}

TEST(SRSERM, LongNamesAreCut)
{
    const std::string osLong = "A_Datum_Name_Much_Longer_Than_Thirty_One_Characters";
    FixtureDir oDir(
        "srs_erm_long",
        {{"ecw_cs.wkt",
          osLong + ",GEOGCS[\"g\",DATUM[\"" + osLong +
              "\",SPHEROID[\"s\",6378000,300]],PRIMEM[\"Greenwich\",0],"
              "UNIT[\"degree\",0.0174532925199433]]\n"}});
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromERM("GEODETIC", osLong.c_str(), "METERS"), ZEKERR_NONE);
    const ERMNames oOut = ExportERM(oSRS);
    EXPECT_EQ(oOut.eErr, ZEKERR_NONE);
    EXPECT_EQ(oOut.osProj, "GEODETIC");
    EXPECT_EQ(oOut.osDatum, osLong.substr(0, 31));
}

TEST(SRSERM, FlatInterface)
{
    SupportFiles oFiles;
    char szProj[32];
    char szDatum[32];
    char szUnits[32];
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZSRImportFromERM(nullptr, "NUTM33", "WGS84", "METERS"), ZEKERR_FAILURE);
        EXPECT_EQ(ZSRExportToERM(nullptr, szProj, szDatum, szUnits), ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 2u);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Pointer 'hSRS' is NULL in 'ZSRImportFromERM'.\n");
        EXPECT_EQ(oErrors.aoErrors[1].msg, "Pointer 'hSRS' is NULL in 'ZSRExportToERM'.\n");
    }
    ZEKSpatialReferenceH hSRS = ZSRNewSpatialReference(nullptr);
    EXPECT_EQ(ZSRImportFromERM(hSRS, "SUTM33", "WGS84", "METERS"), ZEKERR_NONE);
    EXPECT_EQ(ZSRExportToERM(hSRS, szProj, szDatum, szUnits), ZEKERR_NONE);
    EXPECT_STREQ(szProj, "SUTM33");
    EXPECT_STREQ(szDatum, "WGS84");
    EXPECT_STREQ(szUnits, "METERS");
    ZSRDestroySpatialReference(hSRS);
}
