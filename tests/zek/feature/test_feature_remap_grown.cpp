// Remapping a feature whose definition has already grown: layers append a
// field to the shared definition first and then move every stored feature
// onto the new layout.
#include "zek_feature.h"
#include "zek_geometry.h"

#include <gtest/gtest.h>

TEST(FeatureRemap, GeometriesAfterTheDefinitionGrew)
{
    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn("t");
    poDefn->Reference();
    poDefn->SetGeomType(wkbPoint);
    ZEKFeature *poFeature = new ZEKFeature(poDefn);
    poFeature->SetGeometryDirectly(new ZEKPoint(1, 2));

    ZEKGeomFieldDefn oSecond("second", wkbLineString);
    poDefn->AddGeomFieldDefn(&oSecond);
    const int anMap[] = {0, -1};
    ASSERT_EQ(poFeature->RemapGeomFields(nullptr, anMap), ZEKERR_NONE);
    ASSERT_NE(poFeature->GetGeomFieldRef(0), nullptr);
    EXPECT_EQ(poFeature->GetGeomFieldRef(0)->toPoint()->getY(), 2);
    EXPECT_EQ(poFeature->GetGeomFieldRef(1), nullptr);
    poFeature->SetGeomFieldDirectly(1, new ZEKLineString());

    // And the attribute fields.
    ZEKFieldDefn oA("a", ZFTInteger);
    ZEKFieldDefn oB("b", ZFTString);
    poDefn->AddFieldDefn(&oA);
    poFeature->AppendField();
    poFeature->SetField(0, 7);
    poDefn->AddFieldDefn(&oB);
    const int anFieldMap[] = {0, -1};
    ASSERT_EQ(poFeature->RemapFields(nullptr, anFieldMap), ZEKERR_NONE);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 7);
    EXPECT_FALSE(poFeature->IsFieldSet(1));
    poFeature->SetField(1, "x");

    delete poFeature;
    poDefn->Release();
}
