// The spatial reference object: axis mapping, node edits reaching the CRS,
// bound CRSs, reference counting, copying and the shared WGS 84 object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "srs_test_helpers.h"

using srstest::ExportWkt;
using srstest::SRSFrom;
using srstest::WktOf;

namespace
{

const char *const WKT1_NAD27_WITH_TOWGS84 =
    "GEOGCS[\"NAD27\",DATUM[\"North_American_Datum_1927\","
    "SPHEROID[\"Clarke 1866\",6378206.4,294.978698213898],"
    "TOWGS84[-8,160,176,0,0,0,0]],PRIMEM[\"Greenwich\",0],"
    "UNIT[\"degree\",0.0174532925199433],AXIS[\"Latitude\",NORTH],"
    "AXIS[\"Longitude\",EAST]]";

const char *const WKT1_UTM31_WITH_TOWGS84 =
    "PROJCS[\"ED50 / UTM zone 31N\",GEOGCS[\"ED50\",DATUM[\"European_Datum_1950\","
    "SPHEROID[\"International 1924\",6378388,297],"
    "TOWGS84[-87,-98,-121,0,0,0,0]],PRIMEM[\"Greenwich\",0],"
    "UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",3],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
    "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],"
    "AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]";

}  // namespace

TEST(SRSObject, TraditionalAxisMapping)
{
    struct Case
    {
        const char *pszDefinition;
        std::vector<int> anExpected;
    };
    const Case aCases[] = {
        {"EPSG:4326", {2, 1}},
        {"EPSG:4979", {2, 1, 3}},
        {"EPSG:32631", {1, 2}},
        {"EPSG:2193", {2, 1}},           // northing first
        {"EPSG:32661", {2, 1}},          // polar: both axes point south
        {"EPSG:3031", {1, 2}},           // polar: easting named first
        {"EPSG:5773", {1}},              // vertical
        {"EPSG:4326+5773", {2, 1, 3}},   // compound
        {"EPSG:32631+5773", {1, 2, 3}},
        {"EPSG:4978", {1, 2, 3}},        // geocentric
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszDefinition);
        auto poSRS = SRSFrom(oCase.pszDefinition, ZAMS_TRADITIONAL_GIS_ORDER);
        ASSERT_NE(poSRS, nullptr);
        EXPECT_EQ(poSRS->GetDataAxisToSRSAxisMapping(), oCase.anExpected);

        // Authority compliant: the CRS's own order.
        poSRS->SetAxisMappingStrategy(ZAMS_AUTHORITY_COMPLIANT);
        std::vector<int> anIdentity;
        for (size_t i = 0; i < oCase.anExpected.size(); i++)
            anIdentity.push_back(static_cast<int>(i) + 1);
        EXPECT_EQ(poSRS->GetDataAxisToSRSAxisMapping(), anIdentity);
    }
}

TEST(SRSObject, MappingSurvivesClearAndCustomMapping)
{
    auto poSRS = SRSFrom("EPSG:4326", ZAMS_TRADITIONAL_GIS_ORDER);
    ASSERT_NE(poSRS, nullptr);
    poSRS->Clear();
    EXPECT_TRUE(poSRS->IsEmpty());
    EXPECT_EQ(poSRS->GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(poSRS->GetDataAxisToSRSAxisMapping(), (std::vector<int>{2, 1}));

    // A mapping of one entry is refused and changes nothing.
    EXPECT_EQ(poSRS->SetDataAxisToSRSAxisMapping({1}), ZEKERR_FAILURE);
    EXPECT_EQ(poSRS->GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(poSRS->GetDataAxisToSRSAxisMapping(), (std::vector<int>{2, 1}));

    EXPECT_EQ(poSRS->SetDataAxisToSRSAxisMapping({-2, 1, 3}), ZEKERR_NONE);
    EXPECT_EQ(poSRS->GetAxisMappingStrategy(), ZAMS_CUSTOM);
    // A custom mapping stays when a new CRS comes in.
    ASSERT_EQ(poSRS->importFromWkt(WktOf("EPSG:32631").c_str()), ZEKERR_NONE);
    EXPECT_EQ(poSRS->GetDataAxisToSRSAxisMapping(), (std::vector<int>{-2, 1, 3}));
}

TEST(SRSObject, NodeEditsReachTheCrs)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromWkt(WktOf("EPSG:32631").c_str()), ZEKERR_NONE);
    ZEK_SRSNode *poRoot = oSRS.GetRoot();
    ASSERT_NE(poRoot, nullptr);
    EXPECT_STREQ(poRoot->GetValue(), "PROJCS");

    ZEK_SRSNode *poDatum = oSRS.GetAttrNode("DATUM");
    ASSERT_NE(poDatum, nullptr);
    poRoot->GetChild(0)->SetValue("Renamed UTM");
    EXPECT_STREQ(oSRS.GetName(), "Renamed UTM");
    // The tree was parsed back but is the same tree.
    EXPECT_EQ(oSRS.GetRoot(), poRoot);
    EXPECT_EQ(oSRS.GetAttrNode("DATUM"), poDatum);

    // An edit of a parameter reaches the queries that read PROJ.
    ZEK_SRSNode *poProjCS = oSRS.GetAttrNode("PROJCS");
    const int iCM = oSRS.FindProjParm("central_meridian", poProjCS);
    ASSERT_GE(iCM, 0);
    poProjCS->GetChild(iCM)->GetChild(1)->SetValue("9");
    EXPECT_EQ(oSRS.GetUTMZone(), 32);
    EXPECT_NE(ExportWkt(oSRS, "WKT2").find("Renamed UTM"), std::string::npos);

    // Removing a whole node also counts as an edit.
    ASSERT_GE(poRoot->FindChild("AUTHORITY"), 0);
    poRoot->DestroyChild(poRoot->FindChild("AUTHORITY"));
    EXPECT_EQ(oSRS.GetAuthorityCode(nullptr), nullptr);

    // A tree PROJ cannot read back leaves the reference empty.
    poRoot->SetValue("NOT_A_CRS");
    EXPECT_TRUE(oSRS.IsEmpty());
    EXPECT_EQ(oSRS.Validate(), ZEKERR_CORRUPT_DATA);
}

TEST(SRSObject, WktTwoTreeWhenWktOneFails)
{
    // A CRS whose method WKT1 cannot express gets a WKT2 tree, whose
    // METHOD answers for PROJECTION.

    QOXErrorReset();
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromWkt(srstest::VERTICAL_PERSPECTIVE_WKT2), ZEKERR_NONE);
    ASSERT_NE(oSRS.GetRoot(), nullptr);
    EXPECT_STREQ(oSRS.GetRoot()->GetValue(), "PROJCRS");
    EXPECT_STREQ(oSRS.GetAttrValue("PROJECTION"), "Vertical Perspective");
    // Building that tree does not disturb the caller's error state.
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);
}

TEST(SRSObject, BoundCrsAnswersLikeItsSource)
{
    ZEKSpatialReference oGeog(WKT1_NAD27_WITH_TOWGS84);
    ASSERT_FALSE(oGeog.IsEmpty());
    EXPECT_TRUE(oGeog.IsGeographic());
    EXPECT_FALSE(oGeog.IsProjected());
    EXPECT_FALSE(oGeog.IsCompound());
    EXPECT_STREQ(oGeog.GetName(), "NAD27");

    ZEKSpatialReference oProj(WKT1_UTM31_WITH_TOWGS84);
    EXPECT_TRUE(oProj.IsProjected());
    EXPECT_FALSE(oProj.IsGeographic());
    EXPECT_EQ(oProj.GetUTMZone(), 31);
    EXPECT_EQ(oProj.GetAxesCount(), 2);
    EXPECT_STREQ(oProj.GetAttrValue("PROJCS"), "ED50 / UTM zone 31N");

    // Queries leave the object bound.
    double adfTOWGS84[7] = {};
    ASSERT_EQ(oProj.GetTOWGS84(adfTOWGS84), ZEKERR_NONE);
    EXPECT_EQ(adfTOWGS84[0], -87.0);
    EXPECT_EQ(adfTOWGS84[2], -121.0);
    EXPECT_NE(ExportWkt(oProj, "WKT1").find("TOWGS84[-87,-98,-121,0,0,0,0]"),
              std::string::npos);

    // An edit through the tree of a bound CRS keeps the binding.
    oProj.GetRoot()->GetChild(0)->SetValue("Edited");
    EXPECT_STREQ(oProj.GetName(), "Edited");
    ASSERT_EQ(oProj.GetTOWGS84(adfTOWGS84), ZEKERR_NONE);
    EXPECT_EQ(adfTOWGS84[1], -98.0);
}

TEST(SRSObject, DemoteTo2D)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromWkt(WktOf("EPSG:4979").c_str()), ZEKERR_NONE);
    EXPECT_EQ(oSRS.GetAxesCount(), 3);
    EXPECT_EQ(oSRS.DemoteTo2D(nullptr), ZEKERR_NONE);
    EXPECT_EQ(oSRS.GetAxesCount(), 2);
    ZEKSpatialReference oEmpty;
    EXPECT_EQ(oEmpty.DemoteTo2D(nullptr), ZEKERR_FAILURE);
}

TEST(SRSObject, ReferenceCounting)
{
    auto *poSRS = new ZEKSpatialReference();
    EXPECT_EQ(poSRS->GetReferenceCount(), 1);
    EXPECT_EQ(poSRS->Reference(), 2);
    poSRS->Release();
    EXPECT_EQ(poSRS->GetReferenceCount(), 1);
    EXPECT_EQ(poSRS->Dereference(), 0);
    // Misuse is only a debug message; Dereference never deletes.
    EXPECT_EQ(poSRS->Dereference(), -1);
    EXPECT_EQ(poSRS->Reference(), 0);
    EXPECT_EQ(poSRS->Reference(), 1);
    poSRS->Release();  // deletes (ASan would see a leak otherwise)

    ZEKSpatialReference::DestroySpatialReference(nullptr);
    auto *poOther = new ZEKSpatialReference();
    poOther->Reference();
    ZEKSpatialReference::DestroySpatialReference(poOther);  // whatever the count

    auto *poHandleTest = new ZEKSpatialReference();
    EXPECT_EQ(ZEKSpatialReference::FromHandle(ZEKSpatialReference::ToHandle(poHandleTest)),
              poHandleTest);
    poHandleTest->Release();
}

TEST(SRSObject, AssignmentAndCopies)
{
    auto poSource = SRSFrom("EPSG:4326", ZAMS_AUTHORITY_COMPLIANT);
    ASSERT_NE(poSource, nullptr);
    poSource->SetCoordinateEpoch(2021.5);

    // An authority-compliant source leaves the target's strategy alone.
    ZEKSpatialReference oTarget;
    oTarget.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oTarget = *poSource;
    EXPECT_EQ(oTarget.GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(oTarget.GetDataAxisToSRSAxisMapping(), (std::vector<int>{2, 1}));
    EXPECT_EQ(oTarget.GetCoordinateEpoch(), 2021.5);
    EXPECT_STREQ(oTarget.GetName(), "WGS 84");

    // A traditional source makes the target traditional.
    auto poTrad = SRSFrom("EPSG:4326", ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKSpatialReference oTarget2;
    oTarget2 = *poTrad;
    EXPECT_EQ(oTarget2.GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(oTarget2.GetDataAxisToSRSAxisMapping(), (std::vector<int>{2, 1}));

    // A custom mapping is copied.
    poTrad->SetDataAxisToSRSAxisMapping({1, 2});
    ZEKSpatialReference oTarget3(*poTrad);
    EXPECT_EQ(oTarget3.GetAxisMappingStrategy(), ZAMS_CUSTOM);
    EXPECT_EQ(oTarget3.GetDataAxisToSRSAxisMapping(), (std::vector<int>{1, 2}));

    // Self-assignment and assignment from an empty object.
    oTarget = oTarget;
    EXPECT_STREQ(oTarget.GetName(), "WGS 84");
    oTarget = ZEKSpatialReference();
    EXPECT_TRUE(oTarget.IsEmpty());

    // Clone copies strategy, mapping and epoch unconditionally.
    std::unique_ptr<ZEKSpatialReference> poClone(poTrad->Clone());
    EXPECT_EQ(poClone->GetAxisMappingStrategy(), ZAMS_CUSTOM);
    EXPECT_EQ(poClone->GetDataAxisToSRSAxisMapping(), (std::vector<int>{1, 2}));
    EXPECT_EQ(ExportWkt(*poClone, "WKT2"), ExportWkt(*poTrad, "WKT2"));
    std::unique_ptr<ZEKSpatialReference> poEpochClone(poSource->Clone());
    EXPECT_EQ(poEpochClone->GetCoordinateEpoch(), 2021.5);

    // A clone sees a pending node edit of its source.
    poSource->GetRoot()->GetChild(0)->SetValue("Edited");
    std::unique_ptr<ZEKSpatialReference> poEditedClone(poSource->Clone());
    EXPECT_STREQ(poEditedClone->GetName(), "Edited");
}

TEST(SRSObject, SharedWGS84)
{
    const ZEKSpatialReference *poWGS84 = ZEKSpatialReference::GetWGS84SRS();
    ASSERT_NE(poWGS84, nullptr);
    EXPECT_EQ(ZEKSpatialReference::GetWGS84SRS(), poWGS84);
    EXPECT_EQ(poWGS84->GetDataAxisToSRSAxisMapping(), (std::vector<int>{2, 1}));
    EXPECT_STREQ(poWGS84->GetAuthorityCode(nullptr), "4326");
    EXPECT_STREQ(poWGS84->GetName(), "WGS 84");
    EXPECT_EQ(poWGS84->GetSemiMajor(), 6378137.0);
}

TEST(SRSObject, ConstructionFromWktAndEmptiness)
{
    ZEKSpatialReference oEmpty;
    EXPECT_TRUE(oEmpty.IsEmpty());
    EXPECT_EQ(oEmpty.GetRoot(), nullptr);
    EXPECT_EQ(oEmpty.GetName(), nullptr);
    EXPECT_EQ(oEmpty.GetAxisMappingStrategy(), ZAMS_AUTHORITY_COMPLIANT);
    EXPECT_EQ(oEmpty.GetDataAxisToSRSAxisMapping(), (std::vector<int>{1, 2, 3}));

    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        ZEKSpatialReference oBad("not wkt");
        EXPECT_TRUE(oBad.IsEmpty());
        EXPECT_STREQ(QOXGetLastErrorMsg(), "missing [");
        QOXErrorReset();
    }

    ZEKSpatialReference oGood(WktOf("EPSG:3857").c_str());
    EXPECT_FALSE(oGood.IsEmpty());
    EXPECT_STREQ(oGood.GetName(), "WGS 84 / Pseudo-Mercator");
}
