// The layer that collects block definitions while a DXF is written.
#include "dxf_test_helpers.h"

using namespace dxftest;

TEST(DXFBlocksWriter, CollectsCopiesAndFindsBlocksByExactName)
{
    ZEKDXFBlocksWriterLayer oLayer(nullptr);
    ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();
    EXPECT_STREQ(poDefn->GetName(), "blocks");
    const std::vector<std::string> aosExpected = {
        "Layer",          "PaperSpace",     "SubClasses",      "Linetype",
        "EntityHandle",   "Text",           "BlockName",       "BlockScale",
        "BlockAngle",     "BlockOCSNormal", "BlockOCSCoords",  "BlockAttributes",
        "Block",          "AttributeTag"};
    ASSERT_EQ(poDefn->GetFieldCount(), static_cast<int>(aosExpected.size()));
    for (int i = 0; i < poDefn->GetFieldCount(); i++)
        EXPECT_STREQ(poDefn->GetFieldDefn(i)->GetNameRef(),
                     aosExpected[i].c_str());

    const struct
    {
        const char *pszBlock;
        const char *pszText;
    } asFeatures[] = {{"DOOR", "first"}, {"WINDOW", "w"}, {"DOOR", "second"}};
    for (const auto &s : asFeatures)
    {
        ZEKFeature oFeature(poDefn);
        oFeature.SetField("Block", s.pszBlock);
        oFeature.SetField("Text", s.pszText);
        oFeature.SetGeometryDirectly(new ZEKPoint(1, 2));
        EXPECT_EQ(oLayer.CreateFeature(&oFeature), ZEKERR_NONE);
        // The layer keeps its own copy.
        oFeature.SetField("Text", "changed");
    }
    ASSERT_EQ(oLayer.apoBlocks.size(), 3U);
    ZEKFeature *poDoor = oLayer.FindBlockFeature("DOOR");
    ASSERT_NE(poDoor, nullptr);
    EXPECT_STREQ(poDoor->GetFieldAsString("Text"), "first");
    EXPECT_NE(poDoor->GetGeometryRef(), nullptr);
    EXPECT_STREQ(oLayer.FindBlockFeature("WINDOW")->GetFieldAsString("Text"),
                 "w");
    EXPECT_EQ(oLayer.FindBlockFeature("door"), nullptr);
    EXPECT_EQ(oLayer.FindBlockFeature("DOOR "), nullptr);
    EXPECT_EQ(oLayer.FindBlockFeature(nullptr), nullptr);

    // Nothing can be read back.
    oLayer.ResetReading();
    EXPECT_EQ(oLayer.GetNextFeature(), nullptr);
    EXPECT_TRUE(oLayer.TestCapability("SequentialWrite"));
    EXPECT_TRUE(oLayer.TestCapability("sequentialwrite"));
    EXPECT_FALSE(oLayer.TestCapability("RandomRead"));
    EXPECT_FALSE(oLayer.TestCapability("CreateField"));
}

TEST(DXFBlocksWriter, CreateFieldOnlyAcceptsExistingFieldsApproximately)
{
    ZEKDXFBlocksWriterLayer oLayer(nullptr);
    const struct
    {
        const char *pszName;
        int bApproxOK;
        ZEKErrorCode eExpected;
    } asCases[] = {{"BLOCKNAME", TRUE, ZEKERR_NONE},
                   {"Text", TRUE, ZEKERR_NONE},
                   {"BlockName", FALSE, 6},
                   {"Height", TRUE, 6},
                   {"Height", FALSE, 6}};
    for (const auto &s : asCases)
    {
        SCOPED_TRACE(s.pszName);
        ReportCatcher oCatcher(DebugReports::Drop);
        ZEKFieldDefn oField(s.pszName, ZFTString);
        EXPECT_EQ(oLayer.CreateField(&oField, s.bApproxOK), s.eExpected);
        if (s.eExpected == ZEKERR_NONE)
        {
            EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        }
        else
        {
            ASSERT_EQ(oCatcher.m_aosMsg.size(), 1U);
            EXPECT_EQ(oCatcher.m_aeClass[0], QE_Failure);
            EXPECT_EQ(oCatcher.m_aosMsg[0],
                      std::string("DXF layer does not support arbitrary "
                                  "field creation, field '") +
                          s.pszName + "' not created.");
        }
    }
    EXPECT_EQ(oLayer.GetLayerDefn()->GetFieldCount(), 14);
}
