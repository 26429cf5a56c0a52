// The layer decorator: plain forwarding to the decorated layer, the
// description kept in step with it, neutral answers once the base layer is
// gone, writes through the base layer's public entry points, ownership.
#include "wrapper_test_helpers.h"

using namespace wraptest;

namespace
{

/* A base layer that can be renamed (refusing empty names). */
class RenamableLayer : public ZEKLayerDecorator
{
  public:
    explicit RenamableLayer(TestVectorLayer *poBase)
        : ZEKLayerDecorator(poBase, TRUE)
    {
    }
    ZEKErrorCode Rename(const char *pszNewName) override
    {
        if (pszNewName[0] == '\0')
            return ZEKERR_FAILURE;
        SetDescription(pszNewName);
        return ZEKERR_NONE;
    }
};

/* A decorator that can lose its base layer, as wrappers of vanished layers
 * do. */
class DetachableDecorator : public ZEKLayerDecorator
{
  public:
    using ZEKLayerDecorator::ZEKLayerDecorator;
    void Detach()
    {
        m_poBaseLayer = nullptr;
    }
};

TestVectorLayer *MakePoints()
{
    auto *poLayer = new TestVectorLayer("pts", wkbPoint);
    AddField(poLayer, "name", ZFTString);
    AddFeature(poLayer, "POINT (1 1)", {"a"});
    AddFeature(poLayer, "POINT (5 5)", {"b"});
    AddFeature(poLayer, "POINT (9 9)", {"c"});
    return poLayer;
}

}  // namespace

TEST(LayerDecorator, ForwardsReadingFiltersAndMetadataToTheBase)
{
    TestVectorLayer *poBase = MakePoints();
    ZEKLayerDecorator oDeco(poBase, TRUE);

    EXPECT_EQ(oDeco.GetBaseLayer(), poBase);
    EXPECT_STREQ(oDeco.GetName(), "pts");
    EXPECT_STREQ(oDeco.GetDescription(), "pts");
    EXPECT_EQ(oDeco.GetLayerDefn(), poBase->GetLayerDefn());
    EXPECT_EQ(oDeco.GetGeomType(), wkbPoint);
    EXPECT_EQ(oDeco.FindFieldIndex("NAME", TRUE), 0);
    EXPECT_EQ(oDeco.GetFeatureCount(), 3);

    // Filters land in the base layer, not in the decorator.
    EXPECT_EQ(oDeco.SetAttributeFilter("name <> 'b'"), ZEKERR_NONE);
    EXPECT_STREQ(poBase->GetAttrQueryString(), "name <> 'b'");
    EXPECT_EQ(oDeco.GetAttrQueryString(), nullptr);
    oDeco.SetSpatialFilterRect(0, 0, 6, 6);
    ASSERT_NE(poBase->GetSpatialFilter(), nullptr);
    EXPECT_EQ(oDeco.GetSpatialFilter(), poBase->GetSpatialFilter());
    EXPECT_EQ(ReadAll(&oDeco), (std::vector<std::string>{"0:a"}));
    oDeco.SetSpatialFilter(nullptr);
    EXPECT_EQ(poBase->GetSpatialFilter(), nullptr);
    EXPECT_EQ(ReadAll(&oDeco), (std::vector<std::string>{"0:a", "2:c"}));

    std::unique_ptr<ZEKFeature> poFeature(oDeco.GetFeature(2));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "c");

    ZEKEnvelope sExtent;
    EXPECT_EQ(oDeco.SetAttributeFilter(nullptr), ZEKERR_NONE);
    EXPECT_EQ(oDeco.GetExtent(&sExtent, TRUE), ZEKERR_NONE);
    EXPECT_EQ(sExtent.MinX, 1);
    EXPECT_EQ(sExtent.MaxY, 9);

    EXPECT_EQ(oDeco.SetMetadataItem("K", "V", ""), QE_None);
    EXPECT_STREQ(poBase->GetMetadataItem("K", ""), "V");
    EXPECT_STREQ(oDeco.GetMetadataItem("K", ""), "V");

    poBase->SetCapability("FastFeatureCount", true);
    EXPECT_TRUE(oDeco.TestCapability("FastFeatureCount"));
    EXPECT_FALSE(oDeco.TestCapability("RandomWrite"));

    // The decorator's own description is its own business.
    oDeco.SetDescription("alias");
    EXPECT_STREQ(oDeco.GetDescription(), "alias");
    EXPECT_STREQ(poBase->GetDescription(), "pts");
    EXPECT_STREQ(oDeco.GetName(), "pts");
}

TEST(LayerDecorator, RenameFollowsTheBaseDescriptionOnlyOnSuccess)
{
    auto *poBase = new RenamableLayer(MakePoints());
    ZEKLayerDecorator oDeco(poBase, TRUE);
    EXPECT_STREQ(oDeco.GetDescription(), "pts");

    EXPECT_EQ(oDeco.Rename("renamed"), ZEKERR_NONE);
    EXPECT_STREQ(poBase->GetDescription(), "renamed");
    EXPECT_STREQ(oDeco.GetDescription(), "renamed");

    EXPECT_EQ(oDeco.Rename(""), ZEKERR_FAILURE);
    EXPECT_STREQ(oDeco.GetDescription(), "renamed");

    // A base layer without Rename: its code and its report come through.
    ZEKLayerDecorator oPlain(MakePoints(), TRUE);
    ErrorCollector oErrors;
    EXPECT_EQ(oPlain.Rename("x"), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_STREQ(oPlain.GetDescription(), "pts");
    EXPECT_FALSE(oErrors.aoErrors.empty());
}

TEST(LayerDecorator, AnswersNeutrallyWithoutABaseLayer)
{
    TestVectorLayer *poBase = MakePoints();
    DetachableDecorator oDeco(poBase, FALSE);
    oDeco.Detach();
    delete poBase;

    EXPECT_EQ(oDeco.GetGeomType(), wkbNone);
    EXPECT_EQ(oDeco.GetFeatureCount(), 0);
    EXPECT_STREQ(oDeco.GetFIDColumn(), "");
    EXPECT_STREQ(oDeco.GetGeometryColumn(), "");
    EXPECT_STREQ(oDeco.GetName(), "pts");
    EXPECT_EQ(oDeco.SetMetadataItem("K", "V", ""), QE_Failure);
    EXPECT_EQ(oDeco.SetMetadata(nullptr, ""), QE_Failure);
    EXPECT_EQ(oDeco.GetMetadata(""), nullptr);
    EXPECT_EQ(oDeco.GetMetadataItem("K", ""), nullptr);
    EXPECT_EQ(oDeco.GetLayerDefn(), nullptr);
    EXPECT_EQ(oDeco.GetSpatialRef(), nullptr);
    EXPECT_EQ(oDeco.GetSpatialFilter(), nullptr);
    EXPECT_EQ(oDeco.GetNextFeature(), nullptr);
    EXPECT_EQ(oDeco.GetFeature(0), nullptr);
    EXPECT_EQ(oDeco.GetStyleTable(), nullptr);
    EXPECT_FALSE(oDeco.TestCapability("RandomRead"));

    ZEKEnvelope sExtent;
    ZEKFieldDefn oField("f", ZFTString);
    ZEKGeomFieldDefn oGeomField("g", wkbPoint);
    int anMap[] = {0};
    const std::vector<std::pair<const char *, ZEKErrorCode>> aoCodes = {
        {"SetAttributeFilter", oDeco.SetAttributeFilter("x = 1")},
        {"SetNextByIndex", oDeco.SetNextByIndex(0)},
        {"DeleteFeature", oDeco.DeleteFeature(0)},
        {"GetExtent", oDeco.GetExtent(&sExtent, TRUE)},
        {"GetExtent(1)", oDeco.GetExtent(1, &sExtent, TRUE)},
        {"Rename", oDeco.Rename("x")},
        {"CreateField", oDeco.CreateField(&oField, TRUE)},
        {"DeleteField", oDeco.DeleteField(0)},
        {"ReorderFields", oDeco.ReorderFields(anMap)},
        {"AlterFieldDefn", oDeco.AlterFieldDefn(0, &oField, 0)},
        {"CreateGeomField", oDeco.CreateGeomField(&oGeomField, TRUE)},
        {"SyncToDisk", oDeco.SyncToDisk()},
        {"StartTransaction", oDeco.StartTransaction()},
        {"CommitTransaction", oDeco.CommitTransaction()},
        {"RollbackTransaction", oDeco.RollbackTransaction()},
        {"SetIgnoredFields", oDeco.SetIgnoredFields(nullptr)},
    };
    for (const auto &oCase : aoCodes)
        EXPECT_EQ(oCase.second, ZEKERR_FAILURE) << oCase.first;
    EXPECT_STREQ(oDeco.GetDescription(), "pts");

    // Operations without a result do nothing and do not crash.
    oDeco.ResetReading();
    oDeco.SetSpatialFilter(nullptr);
    oDeco.SetSpatialFilter(1, nullptr);
    oDeco.SetSpatialFilterRect(0, 0, 1, 1);
    oDeco.SetSpatialFilterRect(0, 0, 0, 1, 1);
    oDeco.SetStyleTable(nullptr);
    oDeco.SetStyleTableDirectly(nullptr);
}

TEST(LayerDecorator, WritesGoThroughTheBaseLayersGeometryConversion)
{
    struct Case
    {
        bool bBaseCurves;
        const char *pszExpectedType;
    };
    for (const Case &oCase : {Case{false, "LINESTRING"},
                              Case{true, "CIRCULARSTRING"}})
    {
        auto *poBase = new TestVectorLayer("lines", wkbUnknown);
        poBase->SetCapability("CurveGeometries", oCase.bBaseCurves);
        poBase->SetCapability("MeasuredGeometries", true);
        ZEKLayerDecorator oDeco(poBase, TRUE);

        ZEKFeature oFeature(oDeco.GetLayerDefn());
        oFeature.SetGeomFieldDirectly(0, Geom("CIRCULARSTRING (0 0,1 1,2 0)"));
        ASSERT_EQ(oDeco.CreateFeature(&oFeature), ZEKERR_NONE);
        ASSERT_EQ(poBase->Stored().size(), 1u);
        const ZEKGeometry *poStored = poBase->Stored()[0]->GetGeometryRef();
        ASSERT_NE(poStored, nullptr);
        EXPECT_STREQ(poStored->getGeometryName(), oCase.pszExpectedType);
    }
}

TEST(LayerDecorator, DestroysTheBaseLayerOnlyWhenOwningIt)
{
    bool bDestroyed = false;
    {
        auto *poBase = new CountingLayer(MakePoints());
        poBase->pbDestroyed = &bDestroyed;
        ZEKLayerDecorator oDeco(poBase, TRUE);
    }
    EXPECT_TRUE(bDestroyed);

    bDestroyed = false;
    auto *poBase = new CountingLayer(MakePoints());
    poBase->pbDestroyed = &bDestroyed;
    {
        ZEKLayerDecorator oDeco(poBase, FALSE);
        EXPECT_EQ(oDeco.GetFeatureCount(), 3);
    }
    EXPECT_FALSE(bDestroyed);
    EXPECT_EQ(ReadAll(poBase).size(), 3u);
    delete poBase;
    EXPECT_TRUE(bDestroyed);
}
