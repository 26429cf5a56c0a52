// Comparison and identification of spatial references, their geographic
// part, dimension change, guessed TOWGS84, the well-known geographic CRSs,
// compound CRSs and dictionary files.
#include <gtest/gtest.h>

#include <proj.h>

#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "srs_test_helpers.h"

using srstest::SRSFrom;
using srstest::ErrorCollector;
using srstest::TestContext;
using srstest::WktOf;

namespace
{

srstest::SRSPtr FromEPSG(int nCode,
                         ZSRAxisMappingStrategy eStrategy = ZAMS_AUTHORITY_COMPLIANT)
{
    return srstest::SRSFromEPSG(nCode, eStrategy);
}

/* EPSG:4326 with longitude first, as PROJ normalises it for display. */
std::string LongitudeFirstWGS84Wkt()
{
    PJ *pj = proj_create(TestContext(), "EPSG:4326");
    PJ *pjNorm = proj_normalize_for_visualization(TestContext(), pj);
    const std::string osWKT = proj_as_wkt(TestContext(), pjNorm, PJ_WKT2_2019, nullptr);
    proj_destroy(pjNorm);
    proj_destroy(pj);
    return osWKT;
}

/* Collects the errors reported during its life. */

}  // namespace

TEST(SRSCompare, IsSameMappingEpochAndCriterion)
{
    ZEKSpatialReference oEmpty1;
    ZEKSpatialReference oEmpty2;
    EXPECT_TRUE(oEmpty1.IsSame(&oEmpty2));
    auto poWGS84 = FromEPSG(4326);
    ASSERT_NE(poWGS84, nullptr);
    EXPECT_FALSE(oEmpty1.IsSame(poWGS84.get()));
    EXPECT_FALSE(poWGS84->IsSame(&oEmpty1));
    EXPECT_FALSE(poWGS84->IsSame(nullptr));

    // The data-axis mappings differ.
    auto poTraditional = FromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_FALSE(poWGS84->IsSame(poTraditional.get()));
    const char *const apszIgnoreMapping[] = {
        "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    EXPECT_TRUE(poWGS84->IsSame(poTraditional.get(), apszIgnoreMapping));

    // The epochs differ.
    auto poEpoch2020 = FromEPSG(9000);  // ITRF2008, a dynamic CRS
    auto poEpoch2021 = FromEPSG(9000);
    ASSERT_NE(poEpoch2020, nullptr);
    poEpoch2020->SetCoordinateEpoch(2020.0);
    poEpoch2021->SetCoordinateEpoch(2021.0);
    EXPECT_FALSE(poEpoch2020->IsSame(poEpoch2021.get()));
    const char *const apszIgnoreEpoch[] = {"IGNORE_COORDINATE_EPOCH=yes", nullptr};
    EXPECT_TRUE(poEpoch2020->IsSame(poEpoch2021.get(), apszIgnoreEpoch));

    // Axis order of a geographic CRS: ignored unless STRICT.
    auto poLonFirst = SRSFrom(LongitudeFirstWGS84Wkt());
    ASSERT_NE(poLonFirst, nullptr);
    EXPECT_TRUE(poWGS84->IsSame(poLonFirst.get()));
    const char *const apszStrict[] = {"CRITERION=STRICT", nullptr};
    EXPECT_FALSE(poWGS84->IsSame(poLonFirst.get(), apszStrict));
    const char *const apszEquivalent[] = {"CRITERION=EQUIVALENT", nullptr};
    EXPECT_FALSE(poWGS84->IsSame(poLonFirst.get(), apszEquivalent));

    // An unknown criterion warns and falls back to the default.
    {
        ErrorCollector oErrors;
        const char *const apszFoo[] = {"CRITERION=FOO", nullptr};
        EXPECT_TRUE(poWGS84->IsSame(poLonFirst.get(), apszFoo));
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].type, QE_Warning);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_Unsupported);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "Unsupported value for CRITERION: FOO");
    }
}

TEST(SRSCompare, BoundCrsIsComparedBySource)
{
    auto poDHDN = FromEPSG(4314);
    ASSERT_NE(poDHDN, nullptr);
    ZEKSpatialReference oBound(*poDHDN);
    ASSERT_EQ(oBound.AddGuessedTOWGS84(), ZEKERR_NONE);
    EXPECT_TRUE(poDHDN->IsSame(&oBound));
    EXPECT_TRUE(oBound.IsSame(poDHDN.get()));
    EXPECT_TRUE(oBound.IsSame(&oBound));
    // The objects come back bound as they were.
    double adfTOWGS84[7];
    EXPECT_EQ(oBound.GetTOWGS84(adfTOWGS84), ZEKERR_NONE);
    EXPECT_NE(poDHDN->GetTOWGS84(adfTOWGS84), ZEKERR_NONE);
    auto poWGS84 = FromEPSG(4326);
    EXPECT_FALSE(oBound.IsSame(poWGS84.get()));
}

TEST(SRSCompare, IsSameGeogCSAndVertCS)
{
    auto poUTM = FromEPSG(32631);
    auto poWGS84 = FromEPSG(4326);
    auto poNAD27 = FromEPSG(4267);
    auto poVert = FromEPSG(5703);         // NAVD88 height, metres
    auto poVertFeet = FromEPSG(6360);     // NAVD88 height, US feet
    auto poOtherVert = FromEPSG(5773);    // EGM96 height
    ASSERT_TRUE(poUTM && poWGS84 && poNAD27 && poVert && poVertFeet && poOtherVert);

    EXPECT_TRUE(poUTM->IsSameGeogCS(poWGS84.get()));
    EXPECT_FALSE(poUTM->IsSameGeogCS(poNAD27.get()));
    EXPECT_FALSE(poVert->IsSameGeogCS(poWGS84.get()));
    EXPECT_FALSE(poWGS84->IsSameGeogCS(poVert.get()));
    ZEKSpatialReference oLocal(srstest::LOCAL_CS_WKT);
    EXPECT_FALSE(oLocal.IsSameGeogCS(&oLocal));

    auto poVert2 = FromEPSG(5703);
    EXPECT_TRUE(poVert->IsSameVertCS(poVert2.get()));
    EXPECT_FALSE(poVert->IsSameVertCS(poVertFeet.get()));
    EXPECT_FALSE(poVert->IsSameVertCS(poOtherVert.get()));
    EXPECT_FALSE(poWGS84->IsSameVertCS(poWGS84.get()));
}

TEST(SRSCompare, FindMatches)
{
    int nEntries = -1;
    int *panConfidence = nullptr;
    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.FindMatches(nullptr, &nEntries, &panConfidence), nullptr);
    EXPECT_EQ(nEntries, 0);
    EXPECT_EQ(panConfidence, nullptr);

    auto poSRS = SRSFrom(WktOf("EPSG:4326", PJ_WKT1_GDAL));
    ASSERT_NE(poSRS, nullptr);
    ZEKSpatialReferenceH *pahMatches =
        poSRS->FindMatches(nullptr, &nEntries, &panConfidence);
    ASSERT_NE(pahMatches, nullptr);
    ASSERT_GE(nEntries, 1);
    EXPECT_EQ(pahMatches[nEntries], nullptr);
    auto *poFirst = ZEKSpatialReference::FromHandle(pahMatches[0]);
    EXPECT_STREQ(poFirst->GetAuthorityName(nullptr), "EPSG");
    EXPECT_STREQ(poFirst->GetAuthorityCode(nullptr), "4326");
    EXPECT_EQ(panConfidence[0], 100);
    for (int i = 1; i < nEntries; i++)
        EXPECT_LE(panConfidence[i], panConfidence[i - 1]);
    for (int i = 0; i < nEntries; i++)
        ZEKSpatialReference::FromHandle(pahMatches[i])->Release();
    VUQFree(pahMatches);
    VUQFree(panConfidence);
}

TEST(SRSCompare, GetEPSGGeogCS)
{
    struct Case
    {
        const char *pszWKT;
        int nExpected;
    };
    const Case aCases[] = {
        // Found by name in the database.
        {"GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\",SPHEROID[\"GRS "
         "1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
         "0.0174532925199433],AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST]]",
         4269},
        // Names unknown to the database: the name heuristics.
        {"GEOGCS[\"WGS 72 (custom)\",DATUM[\"WGS_1972\",SPHEROID[\"WGS 72\","
         "6378135,298.26]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
         "0.0174532925199433],AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST]]",
         4322},
        {"GEOGCS[\"NAD27 custom\",DATUM[\"custom\",SPHEROID[\"Clarke 1866\","
         "6378206.4,294.978698213898]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
         "0.0174532925199433],AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST]]",
         4267},
        // An EPSG datum code of the 6xxx range.
        {"GEOGCS[\"my ED50\",DATUM[\"my datum\",SPHEROID[\"International 1924\","
         "6378388,297],AUTHORITY[\"EPSG\",\"6230\"]],PRIMEM[\"Greenwich\",0],"
         "UNIT[\"degree\",0.0174532925199433],AXIS[\"Latitude\",NORTH],"
         "AXIS[\"Longitude\",EAST]]",
         4230},
        // The same with a prime meridian other than Greenwich.
        {"GEOGCS[\"my ED50\",DATUM[\"my datum\",SPHEROID[\"International 1924\","
         "6378388,297],AUTHORITY[\"EPSG\",\"6230\"]],PRIMEM[\"other\",2],"
         "UNIT[\"degree\",0.0174532925199433],AXIS[\"Latitude\",NORTH],"
         "AXIS[\"Longitude\",EAST]]",
         -1},
        // Longitude first: no EPSG geographic code.
        {"GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
         "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
         "0.0174532925199433],AXIS[\"Longitude\",EAST],AXIS[\"Latitude\",NORTH]]",
         -1},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszWKT);
        auto poSRS = SRSFrom(oCase.pszWKT);
        ASSERT_NE(poSRS, nullptr);
        EXPECT_EQ(poSRS->GetEPSGGeogCS(), oCase.nExpected);
    }

    EXPECT_EQ(FromEPSG(32631)->GetEPSGGeogCS(), 4326);
    EXPECT_EQ(FromEPSG(27700)->GetEPSGGeogCS(), 4277);
    ZEKSpatialReference oLocal(srstest::LOCAL_CS_WKT);
    EXPECT_EQ(oLocal.GetEPSGGeogCS(), -1);
}

TEST(SRSCompare, EPSGAxisOrder)
{
    EXPECT_TRUE(FromEPSG(4326)->EPSGTreatsAsLatLong());
    EXPECT_TRUE(FromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER)->EPSGTreatsAsLatLong());
    EXPECT_FALSE(FromEPSG(32631)->EPSGTreatsAsLatLong());
    auto poNoId = SRSFrom(
        "GEOGCS[\"x\",DATUM[\"y\",SPHEROID[\"z\",6378137,298.257223563]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],"
        "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST]]");
    ASSERT_NE(poNoId, nullptr);
    EXPECT_FALSE(poNoId->EPSGTreatsAsLatLong());

    EXPECT_TRUE(FromEPSG(2193)->EPSGTreatsAsNorthingEasting());
    EXPECT_FALSE(FromEPSG(32631)->EPSGTreatsAsNorthingEasting());
    EXPECT_FALSE(FromEPSG(4326)->EPSGTreatsAsNorthingEasting());
    ZEKSpatialReference oCompound;
    ASSERT_EQ(oCompound.SetFromUserInput("EPSG:2193+4440"), ZEKERR_NONE);
    EXPECT_TRUE(oCompound.EPSGTreatsAsNorthingEasting());
    ZEKSpatialReference oCompoundGeog;
    ASSERT_EQ(oCompoundGeog.SetFromUserInput("EPSG:4326+5773"), ZEKERR_NONE);
    // The compound itself has no EPSG code.
    EXPECT_FALSE(oCompoundGeog.EPSGTreatsAsLatLong());
}

/* ------------------------------------------------------------------------ */
/*      Geographic part, dimension, guessed TOWGS84                         */
/* ------------------------------------------------------------------------ */

TEST(SRSDerive, CloneGeogCS)
{
    auto poWGS84 = FromEPSG(4326);
    std::unique_ptr<ZEKSpatialReference> poGeog(FromEPSG(32631)->CloneGeogCS());
    ASSERT_NE(poGeog, nullptr);
    EXPECT_TRUE(poGeog->IsSame(poWGS84.get()));
    EXPECT_STREQ(poGeog->GetAuthorityCode(nullptr), "4326");

    // A geocentric CRS gives a 2D latitude-first CRS on the same datum.
    std::unique_ptr<ZEKSpatialReference> poFromGeocentric(FromEPSG(4978)->CloneGeogCS());
    ASSERT_NE(poFromGeocentric, nullptr);
    EXPECT_TRUE(poFromGeocentric->IsGeographic());
    EXPECT_STREQ(poFromGeocentric->GetName(), "unnamed");
    EXPECT_EQ(poFromGeocentric->GetAxesCount(), 2);
    EXPECT_TRUE(poFromGeocentric->IsSameGeogCS(poWGS84.get()));
    ZEKAxisOrientation eOrientation = ZAO_Other;
    poFromGeocentric->GetAxis(nullptr, 0, &eOrientation);
    EXPECT_EQ(eOrientation, ZAO_North);

    ZEKSpatialReference oLocal(srstest::LOCAL_CS_WKT);
    EXPECT_EQ(oLocal.CloneGeogCS(), nullptr);
    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.CloneGeogCS(), nullptr);

    // A bound CRS keeps its transformation.
    auto poBoundProj = FromEPSG(31467);  // DHDN / 3-degree Gauss-Kruger zone 3
    ASSERT_EQ(poBoundProj->AddGuessedTOWGS84(), ZEKERR_NONE);
    std::unique_ptr<ZEKSpatialReference> poBoundGeog(poBoundProj->CloneGeogCS());
    ASSERT_NE(poBoundGeog, nullptr);
    EXPECT_TRUE(poBoundGeog->IsGeographic());
    double adfExpected[7];
    double adfGot[7];
    ASSERT_EQ(poBoundProj->GetTOWGS84(adfExpected), ZEKERR_NONE);
    ASSERT_EQ(poBoundGeog->GetTOWGS84(adfGot), ZEKERR_NONE);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(adfGot[i], adfExpected[i]);

    // The traditional order is carried over, a custom mapping is not.
    std::unique_ptr<ZEKSpatialReference> poTrad(
        FromEPSG(32631, ZAMS_TRADITIONAL_GIS_ORDER)->CloneGeogCS());
    EXPECT_EQ(poTrad->GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(poTrad->GetDataAxisToSRSAxisMapping(), (std::vector<int>{2, 1}));
    auto poCustom = FromEPSG(32631);
    poCustom->SetDataAxisToSRSAxisMapping({2, 1});
    std::unique_ptr<ZEKSpatialReference> poFromCustom(poCustom->CloneGeogCS());
    EXPECT_EQ(poFromCustom->GetAxisMappingStrategy(), ZAMS_AUTHORITY_COMPLIANT);
    EXPECT_EQ(poFromCustom->GetDataAxisToSRSAxisMapping(), (std::vector<int>{1, 2}));
}

TEST(SRSDerive, CopyGeogCSFrom)
{
    auto poNAD27 = FromEPSG(4267);

    // A projected CRS keeps its projection and changes its datum.
    auto poUTM = FromEPSG(32631);
    ASSERT_EQ(poUTM->CopyGeogCSFrom(poNAD27.get()), ZEKERR_NONE);
    EXPECT_TRUE(poUTM->IsProjected());
    EXPECT_TRUE(poUTM->IsSameGeogCS(poNAD27.get()));
    EXPECT_EQ(poUTM->GetUTMZone(), 31);
    EXPECT_EQ(poUTM->GetProjParm("central_meridian"), 3.0);

    // An empty reference gets the geographic CRS.
    ZEKSpatialReference oEmpty;
    ASSERT_EQ(oEmpty.CopyGeogCSFrom(poNAD27.get()), ZEKERR_NONE);
    EXPECT_TRUE(oEmpty.IsSame(poNAD27.get()));

    // Nothing to copy from: 6 and unchanged.
    auto poUTM2 = FromEPSG(32631);
    ZEKSpatialReference oNothing;
    EXPECT_EQ(poUTM2->CopyGeogCSFrom(&oNothing), ZEKERR_FAILURE);
    EXPECT_TRUE(poUTM2->IsSame(FromEPSG(32631).get()));
    EXPECT_EQ(poUTM2->CopyGeogCSFrom(nullptr), ZEKERR_FAILURE);

    // A geocentric CRS keeps its name and unit.
    auto poGeocentric = FromEPSG(4978);
    ASSERT_EQ(poGeocentric->CopyGeogCSFrom(poNAD27.get()), ZEKERR_NONE);
    EXPECT_TRUE(poGeocentric->IsGeocentric());
    EXPECT_STREQ(poGeocentric->GetName(), "WGS 84");
    EXPECT_EQ(poGeocentric->GetLinearUnits(), 1.0);
    EXPECT_STREQ(poGeocentric->GetAttrValue("DATUM"), "North_American_Datum_1927");

    // A bound source binds this one the same way.
    auto poBound = FromEPSG(4314);
    ASSERT_EQ(poBound->AddGuessedTOWGS84(), ZEKERR_NONE);
    auto poUTM3 = FromEPSG(32631);
    ASSERT_EQ(poUTM3->CopyGeogCSFrom(poBound.get()), ZEKERR_NONE);
    double adfTOWGS84[7];
    EXPECT_EQ(poUTM3->GetTOWGS84(adfTOWGS84), ZEKERR_NONE);
    EXPECT_EQ(adfTOWGS84[0], 598.1);
    EXPECT_TRUE(poUTM3->IsProjected());
}

TEST(SRSDerive, DimensionChange)
{
    auto po3D = FromEPSG(4979);
    ASSERT_EQ(po3D->DemoteTo2D(nullptr), ZEKERR_NONE);
    EXPECT_EQ(po3D->GetAxesCount(), 2);
    // PROJ names the result itself when the database knows the 2D CRS;
    // a CRS without identifier takes the given name.
    auto po3DNamed = SRSFrom("GEOGCS[\"x\",DATUM[\"y\",SPHEROID[\"z\",6378137,298]],"
                             "PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
                             "0.0174532925199433]]");
    ASSERT_EQ(po3DNamed->PromoteTo3D(nullptr), ZEKERR_NONE);
    ASSERT_EQ(po3DNamed->GetAxesCount(), 3);
    ASSERT_EQ(po3DNamed->DemoteTo2D("flat"), ZEKERR_NONE);
    EXPECT_STREQ(po3DNamed->GetName(), "flat");
    EXPECT_EQ(po3DNamed->GetAxesCount(), 2);

    auto po2D = FromEPSG(4326);
    ASSERT_EQ(po2D->PromoteTo3D(nullptr), ZEKERR_NONE);
    EXPECT_EQ(po2D->GetAxesCount(), 3);
    EXPECT_EQ(po2D->GetDataAxisToSRSAxisMapping(), (std::vector<int>{1, 2, 3}));
    auto poProj = FromEPSG(32631);
    ASSERT_EQ(poProj->PromoteTo3D("utm3d"), ZEKERR_NONE);
    EXPECT_EQ(poProj->GetAxesCount(), 3);
    EXPECT_STREQ(poProj->GetName(), "utm3d");

    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.DemoteTo2D(nullptr), ZEKERR_FAILURE);
    EXPECT_EQ(oEmpty.PromoteTo3D(nullptr), ZEKERR_FAILURE);
}

TEST(SRSDerive, AddGuessedTOWGS84)
{
    auto poDHDN = FromEPSG(4314);
    ASSERT_EQ(poDHDN->AddGuessedTOWGS84(), ZEKERR_NONE);
    double adfTOWGS84[7];
    ASSERT_EQ(poDHDN->GetTOWGS84(adfTOWGS84), ZEKERR_NONE);
    const double adfExpected[7] = {598.1, 73.7, 418.2, 0.202, 0.045, -2.455, 6.7};
    for (int i = 0; i < 7; i++)
        EXPECT_NEAR(adfTOWGS84[i], adfExpected[i], 1e-12);
    // Already bound.
    EXPECT_EQ(poDHDN->AddGuessedTOWGS84(), ZEKERR_FAILURE);

    // No single transformation for ED50 or NAD27: nothing is bound.
    for (int nCode : {4230, 4267, 4326})
    {
        auto poSRS = FromEPSG(nCode);
        EXPECT_EQ(poSRS->AddGuessedTOWGS84(), ZEKERR_FAILURE);
        EXPECT_TRUE(poSRS->IsSame(FromEPSG(nCode).get()));
        EXPECT_NE(poSRS->GetTOWGS84(adfTOWGS84), ZEKERR_NONE);
    }

    // A projected CRS is bound through its base CRS; a compound CRS has its
    // horizontal part bound.
    auto poProj = FromEPSG(31467);
    ASSERT_EQ(poProj->AddGuessedTOWGS84(), ZEKERR_NONE);
    EXPECT_TRUE(poProj->IsProjected());
    EXPECT_EQ(poProj->GetTOWGS84(adfTOWGS84), ZEKERR_NONE);
    ZEKSpatialReference oCompound;
    ASSERT_EQ(oCompound.SetFromUserInput("EPSG:31467+5783"), ZEKERR_NONE);
    EXPECT_EQ(oCompound.AddGuessedTOWGS84(), ZEKERR_NONE);
    EXPECT_TRUE(oCompound.IsCompound());
    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.AddGuessedTOWGS84(), ZEKERR_FAILURE);
}

/* ------------------------------------------------------------------------ */
/*      Well-known geographic CRSs, compound CRSs, dictionaries             */
/* ------------------------------------------------------------------------ */

TEST(SRSBuild, SetWellKnownGeogCS)
{
    struct Case
    {
        const char *pszName;
        int nEPSG;  // the equivalent EPSG geographic CRS
        bool bLatitudeFirst;
        const char *pszCode;  // the reference's own code, or null
    };
    const Case aCases[] = {
        {"WGS84", 4326, true, "4326"},  {"wgs84", 4326, true, "4326"},
        {"CRS84", 4326, false, nullptr}, {"CRS:84", 4326, false, nullptr},
        {"WGS72", 4322, true, "4322"},  {"NAD27", 4267, true, "4267"},
        {"CRS27", 4267, false, nullptr}, {"CRS:83", 4269, false, nullptr},
        {"NAD83", 4269, true, "4269"},  {"EPSG:4230", 4230, true, "4230"},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszName);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.SetWellKnownGeogCS(oCase.pszName), ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsGeographic());
        EXPECT_TRUE(oSRS.IsSame(FromEPSG(oCase.nEPSG).get()));
        ZEKAxisOrientation eOrientation = ZAO_Other;
        oSRS.GetAxis(nullptr, 0, &eOrientation);
        EXPECT_EQ(eOrientation, oCase.bLatitudeFirst ? ZAO_North : ZAO_East);
        if (oCase.pszCode)
            EXPECT_STREQ(oSRS.GetAuthorityCode(nullptr), oCase.pszCode);
        else
            EXPECT_EQ(oSRS.GetAuthorityCode(nullptr), nullptr);
    }

    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.SetWellKnownGeogCS("EPSG:32631"), ZEKERR_FAILURE);
    EXPECT_EQ(oSRS.SetWellKnownGeogCS("unknown"), ZEKERR_FAILURE);
    EXPECT_TRUE(oSRS.IsEmpty());

    // On a projected CRS, the datum changes and the projection stays.
    auto poUTM = FromEPSG(32631);
    ASSERT_EQ(poUTM->SetWellKnownGeogCS("NAD27"), ZEKERR_NONE);
    EXPECT_TRUE(poUTM->IsProjected());
    EXPECT_TRUE(poUTM->IsSameGeogCS(FromEPSG(4267).get()));
}

TEST(SRSBuild, SetCompoundCS)
{
    auto poHoriz = FromEPSG(32631);
    auto poVert = FromEPSG(5773);
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.SetCompoundCS("utm + egm96", poHoriz.get(), poVert.get()),
              ZEKERR_NONE);
    EXPECT_TRUE(oSRS.IsCompound());
    EXPECT_STREQ(oSRS.GetName(), "utm + egm96");
    EXPECT_EQ(oSRS.GetAxesCount(), 3);

    ErrorCollector oErrors;
    EXPECT_EQ(oSRS.SetCompoundCS("x", poHoriz.get(), poHoriz.get()), ZEKERR_FAILURE);
    EXPECT_EQ(oSRS.SetCompoundCS("x", poVert.get(), poVert.get()), ZEKERR_FAILURE);
    ASSERT_EQ(oErrors.aoErrors.size(), 2U);
    EXPECT_EQ(oErrors.aoErrors[0].msg,
              "SetCompoundCS() fails, vertical component is not VERT_CS.");
    EXPECT_EQ(oErrors.aoErrors[1].msg,
              "SetCompoundCS() fails, horizontal component is not PROJCS or GEOGCS.");
    // Failures leave the reference as it was.
    EXPECT_TRUE(oSRS.IsCompound());
}

TEST(SRSBuild, DictionaryFiles)
{
    const char *const apszOneLine[] = {"MULTILINE=NO", nullptr};
    const std::string osWKT4326 = WktOf("EPSG:4326", PJ_WKT1_GDAL, apszOneLine);
    const std::string osWKT4267 = WktOf("EPSG:4267", PJ_WKT1_GDAL, apszOneLine);
    const std::string osWKT32631 = WktOf("EPSG:32631", PJ_WKT1_GDAL, apszOneLine);
    ASSERT_TRUE(srstest::WriteTextFile("/vuqmem/srs_dict/main.wkt",
                                       "# comment,with a comma\n"
                                       "include sub.wkt\n"
                                       "3001," + osWKT4326 + "\n"
                                       "30012," + osWKT4267 + "\n"
                                       "EPSG:1," + osWKT4267 + "\n"
                                       "no comma here\n"));
    ASSERT_TRUE(srstest::WriteTextFile("/vuqmem/srs_dict/sub.wkt",
                                       "3001," + osWKT32631 + "\n"
                                       "include sub.wkt\n"));
    QOXPushFinderLocation("/vuqmem/srs_dict");

    struct Case
    {
        const char *pszCode;
        int nExpectedEPSG;  // 0: nothing found
    };
    const Case aCases[] = {
        {"3001", 32631},  // the included file comes first
        {"30012", 4267},
        {"300", 0},       // the code must be followed by the comma
        {"epsg:1", 4267}, // codes match in any case
        {"# comment", 0},
        {"no comma here", 0},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszCode);
        ZEKSpatialReference oSRS;
        const ZEKErrorCode eErr = oSRS.importFromDict("main.wkt", oCase.pszCode);
        if (oCase.nExpectedEPSG == 0)
        {
            EXPECT_EQ(eErr, ZEKERR_UNSUPPORTED_SRS);
            continue;
        }
        ASSERT_EQ(eErr, ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsSame(FromEPSG(oCase.nExpectedEPSG).get()));
    }

    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.importFromDict("missing.wkt", "3001"), ZEKERR_UNSUPPORTED_SRS);
    ASSERT_EQ(oSRS.SetFromUserInput("DICT:main.wkt,30012"), ZEKERR_NONE);
    EXPECT_TRUE(oSRS.IsSame(FromEPSG(4267).get()));

    // Text from an untrusted source does not choose a file to read.
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oSRS.SetFromUserInput(
                      "DICT:main.wkt,30012",
                      ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()),
                  ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  "Cannot import DICT:main.wkt,30012 due to ALLOW_FILE_ACCESS=NO");
    }

    // A definition that is no WKT gives the WKT reader's error.
    ASSERT_TRUE(srstest::WriteTextFile("/vuqmem/srs_dict/bad.wkt", "1,PROJCS[oops\n"));
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(oSRS.importFromDict("bad.wkt", "1"), ZEKERR_CORRUPT_DATA);
    }

    QOXPopFinderLocation();
    VUQUnlink("/vuqmem/srs_dict/main.wkt");
    VUQUnlink("/vuqmem/srs_dict/sub.wkt");
    VUQUnlink("/vuqmem/srs_dict/bad.wkt");
}
