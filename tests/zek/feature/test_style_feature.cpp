// The style manager on features: reading a feature's style (its own string
// or a "ZEK_STYLE" field, references resolved through the table) and giving
// a feature a style, by reference when the table holds it.
#include <gtest/gtest.h>

#include "style_test_errors.h"
#include "zek_feature.h"
#include "zek_featurestyle.h"

#include <string>

namespace
{

// Counts the style writes, which must go through the virtual setter.
class RecordingFeature : public ZEKFeature
{
  public:
    explicit RecordingFeature(ZEKFeatureDefn *poDefnIn) : ZEKFeature(poDefnIn)
    {
    }
    void SetStyleString(const char *pszString) override
    {
        ++m_nSets;
        ZEKFeature::SetStyleString(pszString);
    }
    int m_nSets = 0;
};

class StyleFeatureTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_poDefn = new ZEKFeatureDefn("test");
        m_poDefn->Reference();
        ZEKFieldDefn oStyleField("ZEK_STYLE", ZFTString);
        m_poDefn->AddFieldDefn(&oStyleField);
        m_oTable.AddStyle("roads", "PEN(c:#FF0000)");
    }
    void TearDown() override
    {
        m_poDefn->Release();
    }

    ZEKFeatureDefn *m_poDefn = nullptr;
    ZEKStyleTable m_oTable;
};

TEST_F(StyleFeatureTest, InitFromFeature)
{
    ZEKStyleMgr oMgr(&m_oTable);
    {
        ZEKFeatureDefn *poPlain = new ZEKFeatureDefn("plain");
        poPlain->Reference();
        {
            ZEKFeature oPlain(poPlain);
            EXPECT_EQ(oMgr.InitFromFeature(&oPlain), nullptr);
        }
        poPlain->Release();
    }

    RecordingFeature oFeature(m_poDefn);

    // The style field serves when the feature has no string of its own.
    oFeature.SetField(0, "BRUSH(fc:#00FF00)");
    EXPECT_STREQ(oMgr.InitFromFeature(&oFeature), "BRUSH(fc:#00FF00)");
    oFeature.SetStyleString("@roads");
    EXPECT_STREQ(oMgr.InitFromFeature(&oFeature), "PEN(c:#FF0000)");
    EXPECT_STREQ(oMgr.GetStyleString(), "PEN(c:#FF0000)");
    oFeature.SetStyleString("@rivers");
    EXPECT_EQ(oMgr.GetStyleString(&oFeature), nullptr);

    oFeature.SetStyleString("SYMBOL(id:\"zek-sym-1\");LABEL(t:x)");
    EXPECT_STREQ(oMgr.GetStyleString(&oFeature),
                 "SYMBOL(id:\"zek-sym-1\");LABEL(t:x)");
    EXPECT_EQ(oMgr.GetPartCount(), 2);
    EXPECT_EQ(oMgr.InitFromFeature(nullptr), nullptr);
    EXPECT_EQ(oMgr.GetStyleString(), nullptr);

    ZEKStyleMgrH hSM = ZEK_SM_Create(nullptr);
    oFeature.SetStyleString("PEN(c:#0000FF)");
    EXPECT_STREQ(ZEK_SM_InitFromFeature(hSM, ZEKFeature::ToHandle(&oFeature)),
                 "PEN(c:#0000FF)");
    ZEK_SM_Destroy(hSM);
}

TEST_F(StyleFeatureTest, SetFeatureStyleString)
{
    ZEKStyleMgr oMgr(&m_oTable);
    RecordingFeature oFeature(m_poDefn);
    EXPECT_FALSE(oMgr.SetFeatureStyleString(nullptr, "PEN(c:#FF0000)"));

    // A style that the table holds is given as a reference to its entry,
    // which reads back to the same style.
    EXPECT_TRUE(oMgr.SetFeatureStyleString(&oFeature, "pen(c:#ff0000)"));
    EXPECT_STREQ(oFeature.GetStyleString(), "@roads");
    EXPECT_STREQ(oMgr.InitFromFeature(&oFeature), "PEN(c:#FF0000)");

    const struct
    {
        const char *pszStyle;
        int bNoMatching;
        const char *pszExpected;
    } asCases[] = {
        {"PEN(c:#FF0000)", TRUE, "PEN(c:#FF0000)"},
        {"PEN(c:#FF0000)", 2, "@roads"},  // only exactly TRUE skips matching
        {"BRUSH(fc:#000000)", FALSE, "BRUSH(fc:#000000)"},
        {nullptr, FALSE, ""},
    };
    for (const auto &sCase : asCases)
    {
        EXPECT_TRUE(oMgr.SetFeatureStyleString(&oFeature, sCase.pszStyle,
                                               sCase.bNoMatching));
        EXPECT_STREQ(oFeature.GetStyleString(), sCase.pszExpected);
    }
    EXPECT_EQ(oFeature.m_nSets, 1 + 4);

    ZEKStyleMgr oNoTable;
    EXPECT_TRUE(oNoTable.SetFeatureStyleString(&oFeature, "PEN(c:#FF0000)"));
    EXPECT_STREQ(oFeature.GetStyleString(), "PEN(c:#FF0000)");
}

}  // namespace
