// The editable layer: edits of a read-only or append-only layer kept aside,
// shown merged when read, and handed to a synchronizer.
#include "common/test_vector_layer.h"
#include "mem/zek_mem.h"
#include "zekeditablelayer.h"

#include "qox_error.h"
#include "zek_geometry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

ZEKGeometry *EdGeom(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom),
              ZEKERR_NONE);
    return poGeom;
}

/* A base layer with fields "name" and "v" and features of FIDs 1 to n, at
 * POINT(i i). */
std::unique_ptr<TestVectorLayer> EdBase(int nFeatures,
                                        const char *pszCaps = nullptr)
{
    auto poLayer = std::make_unique<TestVectorLayer>("base", wkbPoint);
    ZEKFieldDefn oName("name", ZFTString);
    ZEKFieldDefn oV("v", ZFTInteger);
    poLayer->CreateField(&oName, TRUE);
    poLayer->CreateField(&oV, TRUE);
    for (int i = 1; i <= nFeatures; i++)
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetFID(i);
        oFeature.SetField(0, ("f" + std::to_string(i)).c_str());
        oFeature.SetField(1, i * 10);
        oFeature.SetGeometryDirectly(
            EdGeom(("POINT(" + std::to_string(i) + " " + std::to_string(i) +
                    ")")
                       .c_str()));
        EXPECT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    }
    if (pszCaps != nullptr)
    {
        const QOXStringList aosCaps(QSLTokenizeString2(pszCaps, ",", 0),
                                    TRUE);
        for (int i = 0; i < aosCaps.size(); i++)
            poLayer->SetCapability(aosCaps[i], true);
    }
    return poLayer;
}

/* The layer read from its start, as "fid:name:v" items. */
std::vector<std::string> EdRead(ZEKLayer *poLayer)
{
    std::vector<std::string> aosOut;
    poLayer->ResetReading();
    while (ZEKFeature *poFeature = poLayer->GetNextFeature())
    {
        std::string osItem = std::to_string(poFeature->GetFID());
        for (int i = 0; i < poFeature->GetFieldCount(); i++)
        {
            osItem += ":";
            osItem += poFeature->IsFieldSetAndNotNull(i)
                          ? poFeature->GetFieldAsString(i)
                          : "-";
        }
        aosOut.push_back(osItem);
        delete poFeature;
    }
    return aosOut;
}

class EdSyncer final : public IZEKEditableLayerSynchronizer
{
  public:
    int m_nCalls = 0;
    ZEKLayer **m_ppoSeen = nullptr;
    std::vector<std::string> m_aosContent{};
    bool m_bReplace = false;
    ZEKErrorCode m_eResult = ZEKERR_NONE;
    bool *m_pbDestroyed = nullptr;

    ~EdSyncer() override
    {
        if (m_pbDestroyed)
            *m_pbDestroyed = true;
    }

    ZEKErrorCode SynchronizeToDisk(ZEKEditableLayer *poLayer,
                                   ZEKLayer **ppoDecoratedLayer) override
    {
        m_nCalls++;
        m_ppoSeen = ppoDecoratedLayer;
        m_aosContent = EdRead(poLayer);
        if (m_bReplace)
        {
            // Rebuild the storage from what the editable layer shows.
            auto *poNew = new TestVectorLayer("rebuilt", wkbPoint);
            ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
            for (int i = 0; i < poDefn->GetFieldCount(); i++)
                poNew->CreateField(poDefn->GetFieldDefn(i), TRUE);
            poLayer->ResetReading();
            while (ZEKFeature *poFeature = poLayer->GetNextFeature())
            {
                ZEKFeature oCopy(poNew->GetLayerDefn());
                oCopy.SetFrom(poFeature);
                oCopy.SetFID(poFeature->GetFID());
                poNew->CreateFeature(&oCopy);
                delete poFeature;
            }
            delete *ppoDecoratedLayer;
            *ppoDecoratedLayer = poNew;
        }
        return m_eResult;
    }
};

/* A base layer whose SyncToDisk fails. */
class EdFailingSyncLayer final : public ZEKLayer
{
    TestVectorLayer *m_poInner;

  public:
    explicit EdFailingSyncLayer(TestVectorLayer *poInner) : m_poInner(poInner)
    {
    }
    void ResetReading() override
    {
        m_poInner->ResetReading();
    }
    ZEKFeature *GetNextFeature() override
    {
        return m_poInner->GetNextFeature();
    }
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poInner->GetLayerDefn();
    }
    int TestCapability(const char *) override
    {
        return FALSE;
    }
    ZEKErrorCode SyncToDisk() override
    {
        return ZEKERR_CORRUPT_DATA;
    }
};

/* A memory layer with the same content as EdBase: it takes any schema
 * change. */
std::unique_ptr<ZEKMemLayer> EdMemBase(int nFeatures)
{
    auto poLayer = std::make_unique<ZEKMemLayer>("base", nullptr, wkbPoint);
    auto poSrc = EdBase(nFeatures);
    for (int i = 0; i < poSrc->GetLayerDefn()->GetFieldCount(); i++)
        poLayer->CreateField(poSrc->GetLayerDefn()->GetFieldDefn(i), TRUE);
    for (const auto &poFeature : poSrc->Stored())
    {
        ZEKFeature oCopy(poLayer->GetLayerDefn());
        oCopy.SetFrom(poFeature.get());
        oCopy.SetFID(poFeature->GetFID());
        EXPECT_EQ(poLayer->CreateFeature(&oCopy), ZEKERR_NONE);
    }
    return poLayer;
}

/* Name, type and width/precision changes of AlterFieldDefn. */
constexpr int kEdAlterNameTypeWidth = 0x1 | 0x2 | 0x4;

ZEKFeature *EdNew(ZEKLayer *poLayer, const char *pszName, int nV,
                  VIntBig nFID = -1)
{
    auto *poFeature = new ZEKFeature(poLayer->GetLayerDefn());
    poFeature->SetFID(nFID);
    poFeature->SetField("name", pszName);
    poFeature->SetField("v", nV);
    poFeature->SetGeometryDirectly(EdGeom("POINT(50 50)"));
    return poFeature;
}

}  // namespace

TEST(EditableLayer, MergedReadingOverReadOnlyBase)
{
    auto poBase = EdBase(5);
    ZEKEditableLayer oLayer(poBase.get(), false, nullptr, false);

    EXPECT_EQ(oLayer.DeleteFeature(2), ZEKERR_NONE);
    ZEKFeatureUniquePtr poChanged(oLayer.GetFeature(4));
    ASSERT_TRUE(poChanged);
    poChanged->SetField("v", 444);
    EXPECT_EQ(oLayer.SetFeature(poChanged.get()), ZEKERR_NONE);
    ZEKFeatureUniquePtr poNew(EdNew(&oLayer, "new", 60));
    EXPECT_EQ(oLayer.CreateFeature(poNew.get()), ZEKERR_NONE);
    EXPECT_EQ(poNew->GetFID(), 6);

    EXPECT_EQ(EdRead(&oLayer),
              (std::vector<std::string>{"1:f1:10", "3:f3:30", "4:f4:444",
                                        "5:f5:50", "6:new:60"}));
    EXPECT_EQ(oLayer.GetFeatureCount(), 5);
    // The base layer itself saw nothing.
    EXPECT_EQ(EdRead(poBase.get()).size(), 5u);
    EXPECT_EQ(EdRead(poBase.get())[3], "4:f4:40");

    ZEKFeatureUniquePtr poGot(oLayer.GetFeature(4));
    ASSERT_TRUE(poGot);
    EXPECT_EQ(poGot->GetFieldAsInteger("v"), 444);
    EXPECT_FALSE(ZEKFeatureUniquePtr(oLayer.GetFeature(2)));
    ZEKFeatureUniquePtr poCreated(oLayer.GetFeature(6));
    ASSERT_TRUE(poCreated);
    EXPECT_STREQ(poCreated->GetFieldAsString("name"), "new");
    // Returned features belong to the editable layer's definition.
    EXPECT_EQ(poCreated->GetDefnRef(), oLayer.GetLayerDefn());

    // Filters are evaluated by the editable layer, on merged features.
    EXPECT_EQ(oLayer.SetAttributeFilter("v > 100"), ZEKERR_NONE);
    EXPECT_EQ(EdRead(&oLayer), (std::vector<std::string>{"4:f4:444"}));
    EXPECT_EQ(poBase->GetAttrQueryString(), nullptr);
    EXPECT_EQ(oLayer.GetFeatureCount(), 1);
    EXPECT_EQ(oLayer.SetAttributeFilter(nullptr), ZEKERR_NONE);

    // Reading by index falls back to a scan once edits exist.
    EXPECT_EQ(oLayer.SetNextByIndex(2), ZEKERR_NONE);
    ZEKFeatureUniquePtr poThird(oLayer.GetNextFeature());
    ASSERT_TRUE(poThird);
    EXPECT_EQ(poThird->GetFID(), 4);
}

TEST(EditableLayer, AppendableBaseTakesFeaturesDirectlyUntilSomethingIsDiverted)
{
    auto poBase = EdBase(3, "SequentialWrite");
    ZEKEditableLayer oLayer(poBase.get(), false, nullptr, false);

    ZEKFeatureUniquePtr poNew(EdNew(&oLayer, "direct", 1));
    EXPECT_EQ(oLayer.CreateFeature(poNew.get()), ZEKERR_NONE);
    EXPECT_EQ(poBase->Stored().size(), 4u);
    EXPECT_EQ(poNew->GetFID(), 3);  // given by the base layer
    EXPECT_EQ(oLayer.GetFeatureCount(), 4);

    EXPECT_EQ(oLayer.DeleteFeature(1), ZEKERR_NONE);
    ZEKFeatureUniquePtr poShadowed(EdNew(&oLayer, "shadowed", 2));
    EXPECT_EQ(oLayer.CreateFeature(poShadowed.get()), ZEKERR_NONE);
    EXPECT_EQ(poBase->Stored().size(), 4u);
    EXPECT_EQ(poShadowed->GetFID(), 4);
    EXPECT_EQ(oLayer.GetFeatureCount(), 4);

    // Over a base that only appends, the editable layer offers everything.
    for (const char *pszCap :
         {"SequentialWrite", "RandomWrite", "CreateField", "DeleteField",
          "ReorderFields", "AlterFieldDefn", "DeleteFeature"})
    {
        EXPECT_TRUE(oLayer.TestCapability(pszCap)) << pszCap;
    }
    EXPECT_FALSE(oLayer.TestCapability("Transactions"));
}

TEST(EditableLayer, CapabilitiesOverReadOnlyBase)
{
    auto poBase = EdBase(1, "FastFeatureCount");
    ZEKEditableLayer oLayer(poBase.get(), false, nullptr, false);
    EXPECT_FALSE(oLayer.TestCapability("DeleteFeature"));
    EXPECT_FALSE(oLayer.TestCapability("CreateGeomField"));
    EXPECT_FALSE(oLayer.TestCapability("CurveGeometries"));
    EXPECT_TRUE(oLayer.TestCapability("fastfeaturecount"));
    oLayer.SetSupportsCreateGeomField(true);
    oLayer.SetSupportsCurveGeometries(true);
    EXPECT_TRUE(oLayer.TestCapability("CreateGeomField"));
    EXPECT_TRUE(oLayer.TestCapability("CurveGeometries"));

    // The transaction defaults of a plain layer.
    EXPECT_EQ(oLayer.StartTransaction(), ZEKERR_NONE);
    EXPECT_EQ(oLayer.CommitTransaction(), ZEKERR_NONE);
    EXPECT_EQ(oLayer.RollbackTransaction(), ZEKERR_UNSUPPORTED_OPERATION);
}

TEST(EditableLayer, DeletingAndRestoringFeatures)
{
    auto poBase = EdBase(3);
    ZEKEditableLayer oLayer(poBase.get(), false, nullptr, false);

    EXPECT_EQ(oLayer.DeleteFeature(2), ZEKERR_NONE);
    EXPECT_EQ(oLayer.DeleteFeature(2), ZEKERR_NON_EXISTING_FEATURE);
    EXPECT_EQ(oLayer.DeleteFeature(99), ZEKERR_NON_EXISTING_FEATURE);

    // Writing a deleted FID brings it back, as a changed feature.
    ZEKFeatureUniquePtr poBack(EdNew(&oLayer, "back", 22, 2));
    EXPECT_EQ(oLayer.SetFeature(poBack.get()), ZEKERR_NONE);
    EXPECT_EQ(EdRead(&oLayer), (std::vector<std::string>{
                                   "1:f1:10", "2:back:22", "3:f3:30"}));

    // A changed feature deleted again; a created one deleted for good.
    EXPECT_EQ(oLayer.DeleteFeature(2), ZEKERR_NONE);
    ZEKFeatureUniquePtr poNew(EdNew(&oLayer, "new", 5));
    EXPECT_EQ(oLayer.CreateFeature(poNew.get()), ZEKERR_NONE);
    EXPECT_EQ(poNew->GetFID(), 4);
    EXPECT_EQ(oLayer.DeleteFeature(4), ZEKERR_NONE);
    EXPECT_EQ(EdRead(&oLayer),
              (std::vector<std::string>{"1:f1:10", "3:f3:30"}));

    // A caller's FID is kept; one the shadow layer already holds is not.
    ZEKFeatureUniquePtr poWithFID(EdNew(&oLayer, "mine", 7, 70));
    EXPECT_EQ(oLayer.CreateFeature(poWithFID.get()), ZEKERR_NONE);
    EXPECT_EQ(poWithFID->GetFID(), 70);
    ZEKFeatureUniquePtr poAgain(EdNew(&oLayer, "again", 8, 70));
    EXPECT_EQ(oLayer.CreateFeature(poAgain.get()), ZEKERR_NONE);
    EXPECT_NE(poAgain->GetFID(), 70);
    EXPECT_EQ(EdRead(&oLayer).size(), 4u);
}

TEST(EditableLayer, NextFIDDetectionAndPreset)
{
    {
        auto poBase = EdBase(0);
        ZEKEditableLayer oLayer(poBase.get(), false, nullptr, false);
        ZEKFeatureUniquePtr poNew(EdNew(&oLayer, "first", 1));
        EXPECT_EQ(oLayer.CreateFeature(poNew.get()), ZEKERR_NONE);
        EXPECT_EQ(poNew->GetFID(), 1);
    }
    {
        auto poBase = EdBase(3);
        ZEKEditableLayer oLayer(poBase.get(), false, nullptr, false);
        oLayer.SetNextFID(100);
        ZEKFeatureUniquePtr poNew(EdNew(&oLayer, "first", 1));
        EXPECT_EQ(oLayer.CreateFeature(poNew.get()), ZEKERR_NONE);
        EXPECT_EQ(poNew->GetFID(), 100);
        ZEKFeatureUniquePtr poNext(EdNew(&oLayer, "second", 2));
        EXPECT_EQ(oLayer.CreateFeature(poNext.get()), ZEKERR_NONE);
        EXPECT_EQ(poNext->GetFID(), 101);
    }
}

TEST(EditableLayer, SchemaChangesStayInTheShadow)
{
    auto poBase = EdMemBase(2);
    ZEKEditableLayer oLayer(poBase.get(), false, nullptr, false);

    // While the schema is unchanged, a new field reaches the base layer.
    ZEKFieldDefn oExtra("extra", ZFTReal);
    EXPECT_EQ(oLayer.CreateField(&oExtra), ZEKERR_NONE);
    EXPECT_EQ(poBase->GetLayerDefn()->GetFieldCount(), 3);
    EXPECT_EQ(oLayer.GetLayerDefn()->GetFieldCount(), 3);

    // Deleting a field hides the base values; a new field of the same name
    // stays empty for base features.
    EXPECT_EQ(oLayer.DeleteField(0), ZEKERR_NONE);
    EXPECT_EQ(poBase->GetLayerDefn()->GetFieldCount(), 3);
    ZEKFieldDefn oName("name", ZFTString);
    EXPECT_EQ(oLayer.CreateField(&oName), ZEKERR_NONE);
    EXPECT_EQ(poBase->GetLayerDefn()->GetFieldCount(), 3);
    ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 3);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "v");
    EXPECT_STREQ(poDefn->GetFieldDefn(2)->GetNameRef(), "name");
    EXPECT_EQ(EdRead(&oLayer),
              (std::vector<std::string>{"1:10:-:-", "2:20:-:-"}));

    // Reorder and alter act on the editable definition.
    int anMap[] = {2, 0, 1};
    EXPECT_EQ(oLayer.ReorderFields(anMap), ZEKERR_NONE);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "name");
    ZEKFieldDefn oRenamed("value", ZFTInteger);
    oRenamed.SetWidth(5);
    EXPECT_EQ(oLayer.AlterFieldDefn(1, &oRenamed, kEdAlterNameTypeWidth),
              ZEKERR_NONE);
    EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "value");
    EXPECT_EQ(poDefn->GetFieldDefn(1)->GetWidth(), 5);
    EXPECT_STREQ(poBase->GetLayerDefn()->GetFieldDefn(1)->GetNameRef(), "v");
    ZEKFeatureUniquePtr poNew(new ZEKFeature(poDefn));
    poNew->SetField("name", "n");
    poNew->SetField("value", 7);
    EXPECT_EQ(oLayer.CreateFeature(poNew.get()), ZEKERR_NONE);
    EXPECT_EQ(EdRead(&oLayer).back(), "3:n:7:-");
    poNew.reset();  // built on the definition about to change

    // Geometry fields only when allowed.
    ZEKGeomFieldDefn oGeom("g2", wkbPolygon);
    EXPECT_EQ(oLayer.CreateGeomField(&oGeom), ZEKERR_FAILURE);
    oLayer.SetSupportsCreateGeomField(true);
    EXPECT_EQ(oLayer.CreateGeomField(&oGeom), ZEKERR_NONE);
    EXPECT_EQ(poDefn->GetGeomFieldCount(), 2);
    EXPECT_EQ(poBase->GetLayerDefn()->GetGeomFieldCount(), 1);
}

TEST(EditableLayer, SpatialFilterAndExtent)
{
    auto poBase = EdBase(5);
    ZEKEditableLayer oLayer(poBase.get(), false, nullptr, false);

    ZEKFeatureUniquePtr poNew(EdNew(&oLayer, "far", 1));
    EXPECT_EQ(oLayer.CreateFeature(poNew.get()), ZEKERR_NONE);
    ZEKEnvelope sEnv;
    EXPECT_EQ(oLayer.GetExtent(&sEnv), ZEKERR_NONE);
    EXPECT_EQ(sEnv.MinX, 1.0);
    EXPECT_EQ(sEnv.MaxX, 50.0);
    EXPECT_EQ(sEnv.MaxY, 50.0);

    oLayer.SetSpatialFilterRect(1.5, 1.5, 3.5, 3.5);
    EXPECT_EQ(EdRead(&oLayer),
              (std::vector<std::string>{"2:f2:20", "3:f3:30"}));
    EXPECT_NE(poBase->GetSpatialFilter(), nullptr);
    EXPECT_EQ(oLayer.GetFeatureCount(), 2);
    oLayer.SetSpatialFilter(nullptr);
    EXPECT_EQ(poBase->GetSpatialFilter(), nullptr);

    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    std::unique_ptr<ZEKGeometry> poFilter(EdGeom("POINT(1 1)"));
    oLayer.SetSpatialFilter(3, poFilter.get());
    QOXUninstallErrorHandlerAccumulator();
    ASSERT_EQ(aoErrors.size(), 1u);
    EXPECT_EQ(aoErrors[0].msg, "Invalid geometry field index : 3");
    EXPECT_EQ(oLayer.GetSpatialFilter(), nullptr);
}

TEST(EditableLayer, SynchronisationHandsOverAndStartsAfresh)
{
    {
        // Without a synchronizer the edits stay.
        auto poBase = EdBase(2);
        ZEKEditableLayer oLayer(poBase.get(), false, nullptr, false);
        EXPECT_EQ(oLayer.DeleteFeature(1), ZEKERR_NONE);
        EXPECT_EQ(oLayer.SyncToDisk(), ZEKERR_FAILURE);
        EXPECT_EQ(EdRead(&oLayer), (std::vector<std::string>{"2:f2:20"}));
    }
    {
        auto *poSyncer = new EdSyncer();
        bool bSyncerGone = false;
        poSyncer->m_pbDestroyed = &bSyncerGone;
        poSyncer->m_bReplace = true;
        auto *poLayer = new ZEKEditableLayer(EdBase(3).release(), true,
                                             poSyncer, true);
        // Nothing edited: nothing to hand over.
        EXPECT_EQ(poLayer->SyncToDisk(), ZEKERR_NONE);
        EXPECT_EQ(poSyncer->m_nCalls, 0);

        EXPECT_EQ(poLayer->DeleteFeature(3), ZEKERR_NONE);
        ZEKLayer *poOldBase = poLayer->GetBaseLayer();
        EXPECT_EQ(poLayer->SyncToDisk(), ZEKERR_NONE);
        EXPECT_EQ(poSyncer->m_nCalls, 1);
        EXPECT_EQ(poSyncer->m_aosContent,
                  (std::vector<std::string>{"1:f1:10", "2:f2:20"}));
        ASSERT_NE(poSyncer->m_ppoSeen, nullptr);
        EXPECT_EQ(*poSyncer->m_ppoSeen, poLayer->GetBaseLayer());
        EXPECT_NE(poLayer->GetBaseLayer(), poOldBase);
        EXPECT_STREQ(poLayer->GetBaseLayer()->GetName(), "rebuilt");
        // The new base is read; no pending edit is left.
        EXPECT_EQ(EdRead(poLayer),
                  (std::vector<std::string>{"1:f1:10", "2:f2:20"}));
        EXPECT_EQ(poLayer->SyncToDisk(), ZEKERR_NONE);
        EXPECT_EQ(poSyncer->m_nCalls, 1);

        // The destructor synchronises what is pending.
        EXPECT_EQ(poLayer->DeleteFeature(1), ZEKERR_NONE);
        delete poLayer;
        EXPECT_TRUE(bSyncerGone);
    }
}

TEST(EditableLayer, FailingBaseSyncDropsPendingEdits)
{
    auto poInner = EdBase(2);
    EdFailingSyncLayer oBase(poInner.get());
    EdSyncer oSyncer;
    ZEKEditableLayer oLayer(&oBase, false, &oSyncer, false);
    EXPECT_EQ(oLayer.DeleteFeature(1), ZEKERR_NONE);
    EXPECT_EQ(oLayer.SyncToDisk(), ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(oSyncer.m_nCalls, 0);
    EXPECT_EQ(EdRead(&oLayer),
              (std::vector<std::string>{"1:f1:10", "2:f2:20"}));
}
