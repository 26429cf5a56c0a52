// Setters of one attribute: authority codes, axes, units, nodes,
// extensions and the data-axis mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "srs_test_helpers.h"
#include "zek_spatialref_p.h"

using srstest::ExportWkt;
using srstest::SRSFrom;
using srstest::SRSFromEPSG;

TEST(SRSSetters, NodeNumberText)
{
    struct Case
    {
        double dfValue;
        const char *pszText;
    };
    const Case aCases[] = {
        {0.1, "0.1"},
        {500000, "500000"},
        {-2147483648.0, "-2147483648"},
        {0.3048006096012192, "0.3048006096012192"},
        {1.0 / 3, "0.3333333333333333"},
        {0.7 + 0.1, "0.8"},  // 16 digits give 0.7999999999999999
    };
    for (const Case &oCase : aCases)
        EXPECT_EQ(ZSRNodeNumberText(oCase.dfValue), oCase.pszText) << oCase.dfValue;

    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.SetNode("A|B", 0.1), ZEKERR_NONE);
    EXPECT_STREQ(oSRS.GetAttrValue("A|B"), "0.1");
}

TEST(SRSSetters, SetAuthority)
{
    // The CRS's own identifier, also through the key naming its kind.
    auto poUTM = SRSFromEPSG(32631);
    ASSERT_EQ(poUTM->SetAuthority("PROJCS", "MINE", 42), ZEKERR_NONE);
    EXPECT_STREQ(poUTM->GetAuthorityName(nullptr), "MINE");
    EXPECT_STREQ(poUTM->GetAuthorityCode(nullptr), "42");
    EXPECT_STREQ(poUTM->GetAuthorityCode("PROJCS|GEOGCS"), "4326");

    // The base CRS's identifier; the projected CRS keeps its own.
    ASSERT_EQ(poUTM->SetAuthority("GEOGCS", "OTHER", 7), ZEKERR_NONE);
    EXPECT_STREQ(poUTM->GetAuthorityName("GEOGCS"), "OTHER");
    EXPECT_STREQ(poUTM->GetAuthorityCode("GEOGCS"), "7");
    EXPECT_STREQ(poUTM->GetAuthorityCode(nullptr), "42");
    EXPECT_EQ(poUTM->GetUTMZone(), 31);

    // A part: the node tree. The old AUTHORITY child is replaced.
    ASSERT_EQ(poUTM->SetAuthority("DATUM", "X", 99), ZEKERR_NONE);
    const ZEK_SRSNode *poDatum = poUTM->GetAttrNode("DATUM");
    ASSERT_NE(poDatum, nullptr);
    int nAuthorities = 0;
    for (int i = 0; i < poDatum->GetChildCount(); i++)
        nAuthorities += EQUAL(poDatum->GetChild(i)->GetValue(), "AUTHORITY");
    EXPECT_EQ(nAuthorities, 1);
    EXPECT_STREQ(poUTM->GetAuthorityName("DATUM"), "X");
    EXPECT_STREQ(poUTM->GetAuthorityCode("DATUM"), "99");
    EXPECT_NE(ExportWkt(*poUTM).find("AUTHORITY[\"X\",\"99\"]"), std::string::npos);

    EXPECT_EQ(poUTM->SetAuthority("NO_SUCH_NODE", "X", 1), ZEKERR_FAILURE);
    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.SetAuthority(nullptr, "X", 1), ZEKERR_FAILURE);

    // A bound CRS: its source gets the identifier and stays bound.
    auto poBound = SRSFromEPSG(4230);
    ASSERT_EQ(poBound->SetTOWGS84(-87, -98, -121), ZEKERR_NONE);
    ASSERT_EQ(poBound->SetAuthority(nullptr, "MINE", 5), ZEKERR_NONE);
    EXPECT_STREQ(poBound->GetAuthorityCode(nullptr), "5");
    double adf[7];
    EXPECT_EQ(poBound->GetTOWGS84(adf, 7), ZEKERR_NONE);
}

TEST(SRSSetters, SetAxes)
{
    auto poSRS = SRSFrom(srstest::LOCAL_CS_WKT);
    ASSERT_NE(poSRS, nullptr);
    ASSERT_EQ(poSRS->SetAxes(nullptr, "Northing", ZAO_North, "Westing", ZAO_West),
              ZEKERR_NONE);
    ZEKAxisOrientation eOrientation = ZAO_Other;
    EXPECT_STREQ(poSRS->GetAxis(nullptr, 0, &eOrientation), "Northing");
    EXPECT_EQ(eOrientation, ZAO_North);
    EXPECT_STREQ(poSRS->GetAxis(nullptr, 1, &eOrientation), "Westing");
    EXPECT_EQ(eOrientation, ZAO_West);
    // The old axes are gone.
    const ZEK_SRSNode *poRoot = poSRS->GetRoot();
    int nAxes = 0;
    for (int i = 0; i < poRoot->GetChildCount(); i++)
        nAxes += EQUAL(poRoot->GetChild(i)->GetValue(), "AXIS");
    EXPECT_EQ(nAxes, 2);

    auto poGeog = SRSFromEPSG(4326);
    EXPECT_EQ(poGeog->SetAxes("NO_SUCH_NODE", "a", ZAO_East, "b", ZAO_North),
              ZEKERR_FAILURE);
    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.SetAxes(nullptr, "a", ZAO_East, "b", ZAO_North), ZEKERR_FAILURE);

    EXPECT_STREQ(ZSRAxisEnumToName(ZAO_Down), "DOWN");
    EXPECT_STREQ(ZSRAxisEnumToName(static_cast<ZEKAxisOrientation>(7)), "UNKNOWN");
}

TEST(SRSSetters, AngularUnits)
{
    auto poSRS = SRSFromEPSG(4326);
    ASSERT_EQ(poSRS->SetAngularUnits("grad", M_PI / 200), ZEKERR_NONE);
    const char *pszName = nullptr;
    EXPECT_EQ(poSRS->GetAngularUnits(&pszName), M_PI / 200);
    EXPECT_STREQ(pszName, "grad");
    EXPECT_NE(ExportWkt(*poSRS).find("UNIT[\"grad\""), std::string::npos);

    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.SetAngularUnits("grad", M_PI / 200), ZEKERR_FAILURE);
    auto poVert = SRSFromEPSG(5773);
    EXPECT_EQ(poVert->SetAngularUnits("grad", M_PI / 200), ZEKERR_FAILURE);
}

TEST(SRSSetters, LinearUnits)
{
    const double dfUSFoot = 0.3048006096012192;

    // The numbers stay and are read in the new unit...
    auto poKeep = SRSFromEPSG(32631);
    ASSERT_EQ(poKeep->SetLinearUnits("Foot_US", dfUSFoot), ZEKERR_NONE);
    const char *pszName = nullptr;
    EXPECT_EQ(poKeep->GetLinearUnits(&pszName), dfUSFoot);
    EXPECT_STREQ(pszName, "Foot_US");
    EXPECT_EQ(poKeep->GetProjParm("false_easting"), 500000.0);

    // ... or keep their length on the ground.
    auto poConvert = SRSFromEPSG(32631);
    ASSERT_EQ(poConvert->SetLinearUnitsAndUpdateParameters("Foot_US", dfUSFoot),
              ZEKERR_NONE);
    EXPECT_NEAR(poConvert->GetProjParm("false_easting"), 500000 / dfUSFoot, 1e-6);
    EXPECT_NEAR(poConvert->GetNormProjParm("false_easting"), 500000.0, 1e-6);

    for (double dfBad : {0.0, -1.0})
    {
        auto poSRS = SRSFromEPSG(32631);
        const std::string osBefore = ExportWkt(*poSRS);
        EXPECT_EQ(poSRS->SetLinearUnits("bad", dfBad), ZEKERR_FAILURE);
        EXPECT_EQ(poSRS->SetLinearUnitsAndUpdateParameters("bad", dfBad),
                  ZEKERR_FAILURE);
        EXPECT_EQ(ExportWkt(*poSRS), osBefore);
    }
    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.SetLinearUnits("metre", 1), ZEKERR_FAILURE);
    EXPECT_EQ(oEmpty.SetLinearUnitsAndUpdateParameters("metre", 1), ZEKERR_FAILURE);

    // With a key: the UNIT node of that part.
    auto poCompound = SRSFrom("EPSG:32631+5773");
    ASSERT_EQ(poCompound->SetTargetLinearUnits("VERT_CS", "foot", 0.3048),
              ZEKERR_NONE);
    EXPECT_EQ(poCompound->GetTargetLinearUnits("VERT_CS", &pszName), 0.3048);
    EXPECT_STREQ(pszName, "foot");
    // A part without UNIT gets one.
    ZEKSpatialReference oNodes;
    ASSERT_EQ(oNodes.SetNode("LOCAL_CS", "x"), ZEKERR_NONE);
    ASSERT_EQ(oNodes.SetTargetLinearUnits("LOCAL_CS|PART", "metre", 1.0), ZEKERR_FAILURE);
    ASSERT_EQ(oNodes.SetNode("LOCAL_CS|PART", "p"), ZEKERR_NONE);
    ASSERT_EQ(oNodes.SetTargetLinearUnits("LOCAL_CS|PART", "metre", 1.0), ZEKERR_NONE);
    EXPECT_STREQ(oNodes.GetAttrValue("LOCAL_CS|PART|UNIT", 1), "1");

    // A bound projected CRS keeps its binding.
    auto poBound = SRSFromEPSG(23031);
    ASSERT_EQ(poBound->SetTOWGS84(-87, -98, -121), ZEKERR_NONE);
    ASSERT_EQ(poBound->SetLinearUnits("Foot_US", dfUSFoot), ZEKERR_NONE);
    EXPECT_EQ(poBound->GetLinearUnits(), dfUSFoot);
    double adf[7];
    EXPECT_EQ(poBound->GetTOWGS84(adf, 7), ZEKERR_NONE);
}

TEST(SRSSetters, SetNodeAndRoot)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.SetNode("GEOGCS|DATUM|SPHEROID", "first"), ZEKERR_NONE);
    EXPECT_STREQ(oSRS.GetRoot()->GetValue(), "GEOGCS");
    EXPECT_STREQ(oSRS.GetAttrValue("GEOGCS|DATUM|SPHEROID"), "first");
    ASSERT_EQ(oSRS.SetNode("GEOGCS|DATUM|SPHEROID", "second"), ZEKERR_NONE);
    const ZEK_SRSNode *poSpheroid = oSRS.GetAttrNode("GEOGCS|DATUM|SPHEROID");
    ASSERT_NE(poSpheroid, nullptr);
    EXPECT_EQ(poSpheroid->GetChildCount(), 1);
    EXPECT_STREQ(poSpheroid->GetChild(0)->GetValue(), "second");

    // Path steps are matched without case; a null value only makes nodes.
    ASSERT_EQ(oSRS.SetNode("geogcs|datum|TOWGS84", nullptr), ZEKERR_NONE);
    EXPECT_EQ(oSRS.GetAttrNode("GEOGCS|DATUM")->GetChildCount(), 2);

    // Another first token replaces the whole tree.
    ASSERT_EQ(oSRS.SetNode("VERT_CS", "v"), ZEKERR_NONE);
    EXPECT_STREQ(oSRS.GetRoot()->GetValue(), "VERT_CS");
    EXPECT_EQ(oSRS.GetAttrNode("DATUM"), nullptr);

    EXPECT_EQ(oSRS.SetNode("", "v"), ZEKERR_FAILURE);
    EXPECT_EQ(oSRS.SetNode("||", "v"), ZEKERR_FAILURE);

    // "PROJCS" on a CRS of another kind makes it projected.
    auto poGeog = SRSFromEPSG(4326);
    ASSERT_EQ(poGeog->SetNode("PROJCS", "my projection"), ZEKERR_NONE);
    EXPECT_TRUE(poGeog->IsProjected());
    EXPECT_STREQ(poGeog->GetName(), "my projection");

    // A tree built node by node reaches the CRS.
    ZEKSpatialReference oBuilt;
    ZEK_SRSNode *poRoot = nullptr;
    {
        ZEK_SRSNode oParsed;
        const char *pszWKT = srstest::LOCAL_CS_WKT;
        ASSERT_EQ(oParsed.importFromWkt(&pszWKT), ZEKERR_NONE);
        poRoot = oParsed.Clone();
    }
    oBuilt.SetRoot(poRoot);
    oBuilt.SetRoot(poRoot);  // the same root again changes nothing
    EXPECT_TRUE(oBuilt.IsLocal());
    EXPECT_STREQ(oBuilt.GetName(), "site grid");
}

TEST(SRSSetters, SetExtension)
{
    auto poSRS = SRSFromEPSG(3857);
    ASSERT_EQ(poSRS->SetExtension("PROJCS", "PROJ4", "+proj=merc"), ZEKERR_NONE);
    EXPECT_STREQ(poSRS->GetExtension("PROJCS", "PROJ4"), "+proj=merc");
    ASSERT_EQ(poSRS->SetExtension("PROJCS", "proj4", "+proj=longlat"), ZEKERR_NONE);
    EXPECT_STREQ(poSRS->GetExtension("PROJCS", "PROJ4"), "+proj=longlat");
    const ZEK_SRSNode *poRoot = poSRS->GetRoot();
    int nExtensions = 0;
    for (int i = 0; i < poRoot->GetChildCount(); i++)
        nExtensions += EQUAL(poRoot->GetChild(i)->GetValue(), "EXTENSION");
    EXPECT_EQ(nExtensions, 1);
    EXPECT_EQ(poSRS->SetExtension("NO_SUCH_NODE", "a", "b"), ZEKERR_FAILURE);
}

TEST(SRSSetters, DataAxisMapping)
{
    auto poSRS = SRSFromEPSG(4326);
    EXPECT_EQ(poSRS->SetDataAxisToSRSAxisMapping({2}), ZEKERR_FAILURE);
    EXPECT_EQ(poSRS->GetAxisMappingStrategy(), ZAMS_AUTHORITY_COMPLIANT);
    ASSERT_EQ(poSRS->SetDataAxisToSRSAxisMapping({2, 1, 3}), ZEKERR_NONE);
    EXPECT_EQ(poSRS->GetAxisMappingStrategy(), ZAMS_CUSTOM);
    EXPECT_EQ(poSRS->GetDataAxisToSRSAxisMapping(), (std::vector<int>{2, 1, 3}));
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(poSRS->GetDataAxisToSRSAxisMapping(), (std::vector<int>{2, 1}));
}

TEST(SRSSetters, UnitCachesFollowTheCrs)
{
    // A geographic CRS has no linear unit; once projected it has one.
    auto poSRS = SRSFromEPSG(4326);
    const char *pszName = nullptr;
    poSRS->GetLinearUnits(&pszName);
    EXPECT_STREQ(pszName, "unknown");
    ASSERT_EQ(poSRS->SetUTM(31, TRUE), ZEKERR_NONE);
    EXPECT_EQ(poSRS->GetLinearUnits(&pszName), 1.0);
    EXPECT_STREQ(pszName, "metre");
}
