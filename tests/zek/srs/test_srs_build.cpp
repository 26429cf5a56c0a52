// Builders of geographic, vertical, local, geocentric and rotated-pole CRSs,
// the seven-parameter binding to WGS 84 and its removal, and the removal of
// the vertical part of a compound CRS.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qox_conv.h"
#include "srs_test_helpers.h"

using srstest::ErrorCollector;
using srstest::ExportWkt;
using srstest::SRSFrom;
using srstest::SRSFromEPSG;

namespace
{

/* The seven values of the reference's binding, or an empty vector. */
std::vector<double> TOWGS84Of(const ZEKSpatialReference &oSRS)
{
    std::vector<double> adf(7, 0.0);
    if (oSRS.GetTOWGS84(adf.data(), 7) != ZEKERR_NONE)
        return {};
    return adf;
}

/* Method code and target CRS code of the binding, from the PROJJSON. */
std::string BindingSummary(const ZEKSpatialReference &oSRS)
{
    char *pszJSON = nullptr;
    oSRS.exportToPROJJSON(&pszJSON, nullptr);
    return srstest::Take(pszJSON);
}

}  // namespace

TEST(SRSBuild, SetGeogCS)
{
    // An inverse flattening of 0 is a sphere; the defaults are Greenwich
    // and the degree.
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.SetGeogCS("my geog", "my datum", "my sphere", 6371000.0, 0.0),
              ZEKERR_NONE);
    EXPECT_TRUE(oSRS.IsGeographic());
    EXPECT_STREQ(oSRS.GetName(), "my geog");
    EXPECT_EQ(oSRS.GetSemiMajor(), 6371000.0);
    EXPECT_EQ(oSRS.GetInvFlattening(), 0.0);
    const char *pszName = nullptr;
    EXPECT_NEAR(oSRS.GetAngularUnits(&pszName), M_PI / 180, 1e-15);
    EXPECT_STREQ(pszName, "degree");
    EXPECT_EQ(oSRS.GetPrimeMeridian(&pszName), 0.0);
    EXPECT_STREQ(pszName, "Greenwich");

    // Explicit prime meridian and angular unit.
    ASSERT_EQ(oSRS.SetGeogCS("NTF (Paris)", "NTF", "Clarke 1880 (IGN)", 6378249.2,
                             293.466021293627, "Paris", 2.33722917, "grad",
                             M_PI / 200),
              ZEKERR_NONE);
    EXPECT_NEAR(oSRS.GetPrimeMeridian(&pszName), 2.33722917, 1e-12);
    EXPECT_STREQ(pszName, "Paris");
    EXPECT_NEAR(oSRS.GetAngularUnits(&pszName), M_PI / 200, 1e-15);
    EXPECT_STREQ(pszName, "grad");

    // On a projected CRS the base changes and the projection stays.
    auto poUTM = SRSFromEPSG(32631);
    ASSERT_EQ(poUTM->SetGeogCS("intl", "intl datum", "International 1924", 6378388,
                               297),
              ZEKERR_NONE);
    EXPECT_TRUE(poUTM->IsProjected());
    EXPECT_EQ(poUTM->GetSemiMajor(), 6378388.0);
    EXPECT_EQ(poUTM->GetUTMZone(), 31);
    EXPECT_STREQ(poUTM->GetAttrValue("GEOGCS"), "intl");

    // A bound CRS has no place for it: nothing changes, and no failure.
    auto poBound = SRSFromEPSG(4326);
    ASSERT_EQ(poBound->SetTOWGS84(1, 2, 3), ZEKERR_NONE);
    const std::string osBefore = ExportWkt(*poBound);
    EXPECT_EQ(poBound->SetGeogCS("x", "y", "z", 6378000, 300), ZEKERR_NONE);
    EXPECT_EQ(ExportWkt(*poBound), osBefore);

    // A geocentric CRS takes the datum and keeps being geocentric.
    auto poGeoc = SRSFromEPSG(4978);
    ASSERT_EQ(poGeoc->SetGeogCS("g", "d", "International 1924", 6378388, 297),
              ZEKERR_NONE);
    EXPECT_TRUE(poGeoc->IsGeocentric());
    EXPECT_EQ(poGeoc->GetSemiMajor(), 6378388.0);
}

TEST(SRSBuild, SetTOWGS84)
{
    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.SetTOWGS84(1, 2, 3), ZEKERR_FAILURE);
    ZEKSpatialReference oLocal(srstest::LOCAL_CS_WKT);
    EXPECT_EQ(oLocal.SetTOWGS84(1, 2, 3), ZEKERR_FAILURE);
    EXPECT_TRUE(oLocal.IsLocal());

    // Geographic 2D: Position Vector in the geog2D domain to EPSG:4326.
    auto poED50 = SRSFromEPSG(4230);
    ASSERT_EQ(poED50->SetTOWGS84(-87, -98, -121, 0.1, 0.2, 0.3, 1.5), ZEKERR_NONE);
    const std::vector<double> adfExpected{-87, -98, -121, 0.1, 0.2, 0.3, 1.5};
    const std::vector<double> adfGot = TOWGS84Of(*poED50);
    ASSERT_EQ(adfGot.size(), 7U);
    for (size_t i = 0; i < 7; i++)
        EXPECT_NEAR(adfGot[i], adfExpected[i], 1e-12) << i;
    std::string osJSON = BindingSummary(*poED50);
    EXPECT_NE(osJSON.find("\"code\": 9606"), std::string::npos) << osJSON;
    EXPECT_NE(osJSON.find("\"Transformation to WGS84\""), std::string::npos);
    EXPECT_NE(osJSON.find("\"code\": 4326"), std::string::npos);
    EXPECT_NE(osJSON.find("\"arc-second\""), std::string::npos);
    EXPECT_NE(osJSON.find("\"parts per million\""), std::string::npos);

    // A second call replaces the first binding.
    ASSERT_EQ(poED50->SetTOWGS84(10, 20, 30), ZEKERR_NONE);
    EXPECT_EQ(TOWGS84Of(*poED50), (std::vector<double>{10, 20, 30, 0, 0, 0, 0}));

    // Geographic 3D and geocentric CRSs have methods of their own.
    auto po3D = SRSFromEPSG(4937);  // ETRS89 3D
    ASSERT_EQ(po3D->SetTOWGS84(1, 2, 3), ZEKERR_NONE);
    osJSON = BindingSummary(*po3D);
    EXPECT_NE(osJSON.find("\"code\": 1037"), std::string::npos) << osJSON;
    EXPECT_NE(osJSON.find("\"code\": 4979"), std::string::npos);
    auto poGeoc = SRSFromEPSG(4936);  // ETRS89 geocentric
    ASSERT_EQ(poGeoc->SetTOWGS84(1, 2, 3), ZEKERR_NONE);
    osJSON = BindingSummary(*poGeoc);
    EXPECT_NE(osJSON.find("\"code\": 1033"), std::string::npos) << osJSON;
    EXPECT_NE(osJSON.find("\"code\": 4978"), std::string::npos);

    // A projected CRS binds its base's datum and keeps the projection; the
    // parameters move points as the transformation says.
    auto poUTM = SRSFromEPSG(23031, ZAMS_TRADITIONAL_GIS_ORDER);
    ASSERT_EQ(poUTM->SetTOWGS84(-87, -98, -121), ZEKERR_NONE);
    EXPECT_TRUE(poUTM->IsProjected());
    EXPECT_EQ(poUTM->GetUTMZone(), 31);
    char *pszProj4 = nullptr;
    poUTM->exportToProj4(&pszProj4);
    EXPECT_NE(srstest::Take(pszProj4).find("+towgs84=-87,-98,-121,0,0,0,0"),
              std::string::npos);
}

TEST(SRSBuild, StripTOWGS84)
{
    // A datum the database knows: the binding goes.
    auto poED50 = SRSFromEPSG(4230);
    ASSERT_EQ(poED50->SetTOWGS84(-87, -98, -121), ZEKERR_NONE);
    {
        QOXConfigOptionSetter oKeep("ZSR_STRIP_TOWGS84", "NO", false);
        EXPECT_FALSE(poED50->StripTOWGS84IfKnownDatumAndAllowed());
        EXPECT_FALSE(TOWGS84Of(*poED50).empty());
    }
    EXPECT_TRUE(poED50->StripTOWGS84IfKnownDatumAndAllowed());
    EXPECT_TRUE(TOWGS84Of(*poED50).empty());
    EXPECT_TRUE(poED50->IsSame(SRSFromEPSG(4230).get()));
    EXPECT_FALSE(poED50->StripTOWGS84IfKnownDatum());  // no longer bound

    // Known by its datum name only.
    ZEKSpatialReference oByName;
    ASSERT_EQ(oByName.SetGeogCS("my ED50", "European Datum 1950",
                                "International 1924", 6378388, 297),
              ZEKERR_NONE);
    ASSERT_EQ(oByName.SetTOWGS84(-87, -98, -121), ZEKERR_NONE);
    EXPECT_TRUE(oByName.StripTOWGS84IfKnownDatum());

    // An unknown datum keeps its parameters.
    ZEKSpatialReference oUnknown;
    ASSERT_EQ(oUnknown.SetGeogCS("g", "my own datum", "International 1924",
                                 6378388, 297),
              ZEKERR_NONE);
    ASSERT_EQ(oUnknown.SetTOWGS84(-87, -98, -121), ZEKERR_NONE);
    EXPECT_FALSE(oUnknown.StripTOWGS84IfKnownDatum());
    EXPECT_FALSE(TOWGS84Of(oUnknown).empty());
}

TEST(SRSBuild, SetVertCSLocalAndGeocentric)
{
    // Over a geographic CRS, an unnamed compound CRS.
    auto poGeog = SRSFromEPSG(4326);
    ASSERT_EQ(poGeog->SetVertCS("my heights", "my vertical datum"), ZEKERR_NONE);
    EXPECT_TRUE(poGeog->IsCompound());
    EXPECT_TRUE(poGeog->IsVertical());
    EXPECT_EQ(poGeog->GetAxesCount(), 3);
    // Alone, a vertical CRS in metres.
    ZEKSpatialReference oVert;
    ASSERT_EQ(oVert.SetVertCS("my heights", "my vertical datum"), ZEKERR_NONE);
    EXPECT_TRUE(oVert.IsVertical());
    EXPECT_FALSE(oVert.IsCompound());
    EXPECT_EQ(oVert.GetLinearUnits(), 1.0);

    // Local: refused over a CRS of another kind.
    ZEKSpatialReference oLocal;
    ASSERT_EQ(oLocal.SetLocalCS("site"), ZEKERR_NONE);
    EXPECT_TRUE(oLocal.IsLocal());
    EXPECT_STREQ(oLocal.GetName(), "site");
    ASSERT_EQ(oLocal.SetLocalCS("site 2"), ZEKERR_NONE);
    EXPECT_STREQ(oLocal.GetName(), "site 2");
    EXPECT_EQ(poGeog->SetLocalCS("site"), ZEKERR_FAILURE);
    EXPECT_TRUE(poGeog->IsCompound());

    // Geocentric: WGS 84 when empty, renamed when geocentric, on the datum
    // of a geographic CRS (named after it), refused otherwise.
    ZEKSpatialReference oGeoc;
    ASSERT_EQ(oGeoc.SetGeocCS("my geocentric"), ZEKERR_NONE);
    EXPECT_TRUE(oGeoc.IsGeocentric());
    EXPECT_STREQ(oGeoc.GetName(), "my geocentric");
    EXPECT_EQ(oGeoc.GetSemiMajor(), 6378137.0);
    ASSERT_EQ(oGeoc.SetGeocCS("renamed"), ZEKERR_NONE);
    EXPECT_STREQ(oGeoc.GetName(), "renamed");

    auto poED50 = SRSFromEPSG(4230);
    ASSERT_EQ(poED50->SetGeocCS("ignored name"), ZEKERR_NONE);
    EXPECT_TRUE(poED50->IsGeocentric());
    EXPECT_STREQ(poED50->GetName(), "ED50");
    EXPECT_EQ(poED50->GetSemiMajor(), 6378388.0);

    auto poUTM = SRSFromEPSG(32631);
    EXPECT_EQ(poUTM->SetGeocCS("x"), ZEKERR_FAILURE);
    EXPECT_TRUE(poUTM->IsProjected());
}

TEST(SRSBuild, PoleRotation)
{
    // Rotated pole of a GRIB file and of a netCDF CF file describing the
    // same grid: the north pole of the rotated grid sits at (40, -170).
    auto poGRIB = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    ASSERT_EQ(poGRIB->SetDerivedGeogCRSWithPoleRotationGRIBConvention("rotated",
                                                                      -40, 10, 0),
              ZEKERR_NONE);
    EXPECT_TRUE(poGRIB->IsDerivedGeographic());
    EXPECT_STREQ(poGRIB->GetName(), "rotated");

    auto poCF = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    ASSERT_EQ(poCF->SetDerivedGeogCRSWithPoleRotationNetCDFCFConvention(
                  "rotated", 40, -170, 0),
              ZEKERR_NONE);
    EXPECT_TRUE(poCF->IsDerivedGeographic());

    // The rotated pole is the geographic point (lon -170, lat 40), and both
    // conventions put every point at the same rotated coordinates.
    auto poWGS84 = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    auto poCTGRIB = srstest::CreateCT(poWGS84.get(), poGRIB.get());
    auto poCTCF = srstest::CreateCT(poWGS84.get(), poCF.get());
    ASSERT_NE(poCTGRIB, nullptr);
    ASSERT_NE(poCTCF, nullptr);
    double x = -170.0;
    double y = 40.0;
    ASSERT_TRUE(poCTGRIB->Transform(1, &x, &y));
    EXPECT_NEAR(y, 90.0, 1e-6);
    double xGRIB = 10.0;
    double yGRIB = 50.0;
    double xCF = xGRIB;
    double yCF = yGRIB;
    ASSERT_TRUE(poCTGRIB->Transform(1, &xGRIB, &yGRIB));
    ASSERT_TRUE(poCTCF->Transform(1, &xCF, &yCF));
    EXPECT_NEAR(xGRIB, xCF, 1e-9);
    EXPECT_NEAR(yGRIB, yCF, 1e-9);
    EXPECT_GT(std::fabs(yGRIB - 50.0), 1.0);

    // Only over a geographic 2D CRS.
    auto poUTM = SRSFromEPSG(32631);
    EXPECT_EQ(poUTM->SetDerivedGeogCRSWithPoleRotationGRIBConvention("r", 0, 0, 0),
              ZEKERR_FAILURE);
    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.SetDerivedGeogCRSWithPoleRotationNetCDFCFConvention("r", 0, 0, 0),
              ZEKERR_FAILURE);
}

TEST(SRSBuild, StripVertical)
{
    // Not compound: nothing changes.
    auto poUTM = SRSFromEPSG(32631);
    const std::string osBefore = ExportWkt(*poUTM);
    EXPECT_EQ(poUTM->StripVertical(), ZEKERR_NONE);
    EXPECT_EQ(ExportWkt(*poUTM), osBefore);
    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.StripVertical(), ZEKERR_NONE);
    EXPECT_TRUE(oEmpty.IsEmpty());

    auto poCompound = SRSFrom("EPSG:32631+5773");
    ASSERT_EQ(poCompound->StripVertical(), ZEKERR_NONE);
    EXPECT_TRUE(poCompound->IsSame(SRSFromEPSG(32631).get()));

    // A compound CRS whose horizontal part carries TOWGS84 keeps it.
    ZEKSpatialReference oBound(
        "COMPD_CS[\"c\",GEOGCS[\"NAD27\",DATUM[\"North_American_Datum_1927\","
        "SPHEROID[\"Clarke 1866\",6378206.4,294.978698213898],"
        "TOWGS84[-8,160,176,0,0,0,0]],PRIMEM[\"Greenwich\",0],"
        "UNIT[\"degree\",0.0174532925199433]],VERT_CS[\"h\",VERT_DATUM[\"v\",2005],"
        "UNIT[\"metre\",1],AXIS[\"Up\",UP]]]");
    ASSERT_FALSE(oBound.IsEmpty());
    ASSERT_EQ(oBound.StripVertical(), ZEKERR_NONE);
    EXPECT_FALSE(oBound.IsCompound());
    EXPECT_TRUE(oBound.IsGeographic());
    EXPECT_EQ(TOWGS84Of(oBound), (std::vector<double>{-8, 160, 176, 0, 0, 0, 0}));
}

TEST(SRSBuild, UpdateCoordinateSystemFromGeogCRS)
{
    // A UTM CRS over a 3D base gains the base's height axis.
    auto poUTM = SRSFromEPSG(32631);
    ASSERT_EQ(poUTM->SetWellKnownGeogCS("EPSG:4979"), ZEKERR_NONE);
    ASSERT_EQ(poUTM->GetAxesCount(), 2);
    poUTM->UpdateCoordinateSystemFromGeogCRS();
    ASSERT_EQ(poUTM->GetAxesCount(), 3);
    ZEKAxisOrientation eOrientation = ZAO_Other;
    poUTM->GetAxis(nullptr, 2, &eOrientation);
    EXPECT_EQ(eOrientation, ZAO_Up);
    EXPECT_EQ(poUTM->GetUTMZone(), 31);

    // Over a 2D base nothing changes.
    auto poUTM2D = SRSFromEPSG(32631);
    poUTM2D->UpdateCoordinateSystemFromGeogCRS();
    EXPECT_EQ(poUTM2D->GetAxesCount(), 2);
}

TEST(SRSBuild, FailedFactoryKeepsTheReference)
{
    // PROJ refuses a compound of two compound CRSs: the reference stays.
    auto poCompound = SRSFrom("EPSG:4326+5773");
    const std::string osBefore = ExportWkt(*poCompound);
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(poCompound->SetVertCS("h", "d"), ZEKERR_FAILURE);
    }
    EXPECT_EQ(ExportWkt(*poCompound), osBefore);
}

TEST(SRSBuild, CoordinateEpoch)
{
    auto poSRS = SRSFromEPSG(9000);  // ITRF2008, dynamic
    poSRS->SetCoordinateEpoch(2021.5);
    EXPECT_EQ(poSRS->GetCoordinateEpoch(), 2021.5);
    std::unique_ptr<ZEKSpatialReference> poClone(poSRS->Clone());
    EXPECT_EQ(poClone->GetCoordinateEpoch(), 2021.5);
    ZEKSpatialReference oCopy;
    oCopy = *poSRS;
    EXPECT_EQ(oCopy.GetCoordinateEpoch(), 2021.5);
}
