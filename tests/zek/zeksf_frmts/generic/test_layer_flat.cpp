// The ZEK_L_ flat interface: every function's null-handle answer, and the
// few places where it differs from the class operation it forwards to.
#include "common/test_vector_layer.h"

#include "qox_error.h"
#include "zek_api.h"
#include "zek_feature.h"
#include "zek_featurestyle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

class ErrorCollector
{
    static void QOX_STDCALL Handler(QOXErr eClass, QOXErrorNum nNum,
                                    const char *pszMsg)
    {
        auto *poSelf =
            static_cast<ErrorCollector *>(QOXGetErrorHandlerUserData());
        poSelf->aoErrors.push_back({eClass, nNum, pszMsg ? pszMsg : ""});
    }

  public:
    struct Error
    {
        QOXErr eClass;
        QOXErrorNum nNum;
        std::string osMsg;
    };
    std::vector<Error> aoErrors{};

    ErrorCollector()
    {
        QOXPushErrorHandlerEx(Handler, this);
    }
    ~ErrorCollector()
    {
        QOXPopErrorHandler();
    }
    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;
};

/* Each case calls one function with a null handle and gives its answer as
 * text, so that one table holds pointers, numbers and strings alike. */
struct NullCase
{
    const char *pszFunc;
    const char *pszArg;  // the argument named in the report
    std::function<std::string()> fn;
    const char *pszExpected;
};

std::string Num(long long nVal)
{
    return std::to_string(nVal);
}

std::string Ptr(const void *p)
{
    return p == nullptr ? "null" : "non-null";
}

const std::string kDone = "done";

TEST(LayerFlat, NullHandles)
{
    TestVectorLayer oLayer("t", wkbPoint);
    ZEKLayerH hLayer = ZEKLayer::ToHandle(&oLayer);
    ZEKEnvelope sEnv;

    const std::vector<NullCase> aCases = {
        {"ZEK_L_GetLayerDefn", "hLayer",
         [] { return Ptr(ZEK_L_GetLayerDefn(nullptr)); }, "null"},
        {"ZEK_L_GetName", "hLayer",
         [] { return std::string(ZEK_L_GetName(nullptr)); }, ""},
        {"ZEK_L_GetGeomType", "hLayer",
         [] { return Num(ZEK_L_GetGeomType(nullptr)); }, "0"},
        {"ZEK_L_GetSpatialFilter", "hLayer",
         [] { return Ptr(ZEK_L_GetSpatialFilter(nullptr)); }, "null"},
        {"ZEK_L_SetSpatialFilter", "hLayer",
         [] { ZEK_L_SetSpatialFilter(nullptr, nullptr); return kDone; },
         "done"},
        {"ZEK_L_SetSpatialFilterEx", "hLayer",
         [] { ZEK_L_SetSpatialFilterEx(nullptr, 0, nullptr); return kDone; },
         "done"},
        {"ZEK_L_SetSpatialFilterRect", "hLayer",
         [] { ZEK_L_SetSpatialFilterRect(nullptr, 0, 0, 1, 1); return kDone; },
         "done"},
        {"ZEK_L_SetSpatialFilterRectEx", "hLayer",
         [] {
             ZEK_L_SetSpatialFilterRectEx(nullptr, 0, 0, 0, 1, 1);
             return kDone;
         },
         "done"},
        {"ZEK_L_SetAttributeFilter", "hLayer",
         [] { return Num(ZEK_L_SetAttributeFilter(nullptr, "x = 1")); }, "8"},
        {"ZEK_L_ResetReading", "hLayer",
         [] { ZEK_L_ResetReading(nullptr); return kDone; }, "done"},
        {"ZEK_L_GetNextFeature", "hLayer",
         [] { return Ptr(ZEK_L_GetNextFeature(nullptr)); }, "null"},
        {"ZEK_L_SetNextByIndex", "hLayer",
         [] { return Num(ZEK_L_SetNextByIndex(nullptr, 0)); }, "8"},
        {"ZEK_L_GetFeature", "hLayer",
         [] { return Ptr(ZEK_L_GetFeature(nullptr, 0)); }, "null"},
        {"ZEK_L_SetFeature", "hLayer",
         [] { return Num(ZEK_L_SetFeature(nullptr, nullptr)); }, "8"},
        {"ZEK_L_SetFeature", "hFeat",
         [=] { return Num(ZEK_L_SetFeature(hLayer, nullptr)); }, "8"},
        {"ZEK_L_CreateFeature", "hLayer",
         [] { return Num(ZEK_L_CreateFeature(nullptr, nullptr)); }, "8"},
        {"ZEK_L_CreateFeature", "hFeat",
         [=] { return Num(ZEK_L_CreateFeature(hLayer, nullptr)); }, "8"},
        {"ZEK_L_DeleteFeature", "hLayer",
         [] { return Num(ZEK_L_DeleteFeature(nullptr, 0)); }, "8"},
        {"ZEK_L_GetSpatialRef", "hLayer",
         [] { return Ptr(ZEK_L_GetSpatialRef(nullptr)); }, "null"},
        {"ZEK_L_TestCapability", "hLayer",
         [] { return Num(ZEK_L_TestCapability(nullptr, nullptr)); }, "0"},
        {"ZEK_L_TestCapability", "pszCap",
         [=] { return Num(ZEK_L_TestCapability(hLayer, nullptr)); }, "0"},
        {"ZEK_L_GetFeatureCount", "hLayer",
         [] { return Num(ZEK_L_GetFeatureCount(nullptr, TRUE)); }, "0"},
        {"ZEK_L_GetExtent", "hLayer",
         [&] { return Num(ZEK_L_GetExtent(nullptr, &sEnv, TRUE)); }, "8"},
        {"ZEK_L_GetExtentEx", "hLayer",
         [&] { return Num(ZEK_L_GetExtentEx(nullptr, 0, &sEnv, TRUE)); }, "8"},
        {"ZEK_L_CreateField", "hLayer",
         [] { return Num(ZEK_L_CreateField(nullptr, nullptr, TRUE)); }, "8"},
        {"ZEK_L_CreateField", "hField",
         [=] { return Num(ZEK_L_CreateField(hLayer, nullptr, TRUE)); }, "8"},
        {"ZEK_L_CreateGeomField", "hLayer",
         [] { return Num(ZEK_L_CreateGeomField(nullptr, nullptr, TRUE)); },
         "8"},
        {"ZEK_L_CreateGeomField", "hField",
         [=] { return Num(ZEK_L_CreateGeomField(hLayer, nullptr, TRUE)); },
         "8"},
        {"ZEK_L_DeleteField", "hLayer",
         [] { return Num(ZEK_L_DeleteField(nullptr, 0)); }, "8"},
        {"ZEK_L_ReorderFields", "hLayer",
         [] { return Num(ZEK_L_ReorderFields(nullptr, nullptr)); }, "8"},
        {"ZEK_L_ReorderField", "hLayer",
         [] { return Num(ZEK_L_ReorderField(nullptr, 0, 1)); }, "8"},
        {"ZEK_L_AlterFieldDefn", "hLayer",
         [] { return Num(ZEK_L_AlterFieldDefn(nullptr, 0, nullptr, 1)); },
         "8"},
        {"ZEK_L_AlterFieldDefn", "hNewFieldDefn",
         [=] { return Num(ZEK_L_AlterFieldDefn(hLayer, 0, nullptr, 1)); },
         "8"},
        {"ZEK_L_Rename", "hLayer",
         [] { return Num(ZEK_L_Rename(nullptr, nullptr)); }, "8"},
        {"ZEK_L_Rename", "pszNewName",
         [=] { return Num(ZEK_L_Rename(hLayer, nullptr)); }, "6"},
        {"ZEK_L_StartTransaction", "hLayer",
         [] { return Num(ZEK_L_StartTransaction(nullptr)); }, "8"},
        {"ZEK_L_CommitTransaction", "hLayer",
         [] { return Num(ZEK_L_CommitTransaction(nullptr)); }, "8"},
        {"ZEK_L_RollbackTransaction", "hLayer",
         [] { return Num(ZEK_L_RollbackTransaction(nullptr)); }, "8"},
        {"ZEK_L_Reference", "hLayer",
         [] { return Num(ZEK_L_Reference(nullptr)); }, "0"},
        {"ZEK_L_Dereference", "hLayer",
         [] { return Num(ZEK_L_Dereference(nullptr)); }, "0"},
        {"ZEK_L_GetRefCount", "hLayer",
         [] { return Num(ZEK_L_GetRefCount(nullptr)); }, "0"},
        {"ZEK_L_SyncToDisk", "hLayer",
         [] { return Num(ZEK_L_SyncToDisk(nullptr)); }, "8"},
        {"ZEK_L_GetFeaturesRead", "hLayer",
         [] { return Num(ZEK_L_GetFeaturesRead(nullptr)); }, "0"},
        {"ZEK_L_GetFIDColumn", "hLayer",
         [] { return Ptr(ZEK_L_GetFIDColumn(nullptr)); }, "null"},
        {"ZEK_L_GetGeometryColumn", "hLayer",
         [] { return Ptr(ZEK_L_GetGeometryColumn(nullptr)); }, "null"},
        {"ZEK_L_GetStyleTable", "hLayer",
         [] { return Ptr(ZEK_L_GetStyleTable(nullptr)); }, "null"},
        {"ZEK_L_SetStyleTableDirectly", "hLayer",
         [] { ZEK_L_SetStyleTableDirectly(nullptr, nullptr); return kDone; },
         "done"},
        {"ZEK_L_SetStyleTable", "hLayer",
         [] { ZEK_L_SetStyleTable(nullptr, nullptr); return kDone; }, "done"},
        {"ZEK_L_SetStyleTable", "hStyleTable",
         [=] { ZEK_L_SetStyleTable(hLayer, nullptr); return kDone; }, "done"},
        {"ZEK_L_SetIgnoredFields", "hLayer",
         [] { return Num(ZEK_L_SetIgnoredFields(nullptr, nullptr)); }, "8"},
        {"ZEK_L_FindFieldIndex", "hLayer",
         [] { return Num(ZEK_L_FindFieldIndex(nullptr, "x", TRUE)); }, "-1"},
    };

    for (const NullCase &c : aCases)
    {
        SCOPED_TRACE(std::string(c.pszFunc) + " " + c.pszArg);
        ErrorCollector oErrors;
        EXPECT_EQ(c.fn(), c.pszExpected);
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].eClass, QE_Failure);
        EXPECT_EQ(oErrors.aoErrors[0].nNum, QOXE_NullObject);
        EXPECT_EQ(oErrors.aoErrors[0].osMsg, std::string("Pointer '") +
                                                 c.pszArg + "' is NULL in '" +
                                                 c.pszFunc + "'.\n");
    }
    EXPECT_EQ(oLayer.GetStyleTable(), nullptr);
}

TEST(LayerFlat, ForwardsToTheLayer)
{
    TestVectorLayer oLayer("flat", wkbPoint);
    ZEKLayerH hLayer = ZEKLayer::ToHandle(&oLayer);
    EXPECT_STREQ(ZEK_L_GetName(hLayer), "flat");
    EXPECT_EQ(ZEK_L_GetLayerDefn(hLayer),
              ZEKFeatureDefn::ToHandle(oLayer.GetLayerDefn()));

    ZEKFieldDefn oField("val", ZFTInteger);
    ASSERT_EQ(ZEK_L_CreateField(hLayer, ZEKFieldDefn::ToHandle(&oField), TRUE),
              ZEKERR_NONE);
    EXPECT_EQ(ZEK_L_FindFieldIndex(hLayer, "VAL", FALSE), 0);

    for (int i = 0; i < 3; ++i)
    {
        ZEKFeature oFeature(oLayer.GetLayerDefn());
        oFeature.SetField(0, i);
        oFeature.SetGeometryDirectly(new ZEKPoint(i, i));
        ASSERT_EQ(ZEK_L_CreateFeature(hLayer, ZEKFeature::ToHandle(&oFeature)),
                  ZEKERR_NONE);
        EXPECT_EQ(oFeature.GetFID(), i) << "the FID comes back";
    }
    EXPECT_EQ(ZEK_L_GetFeatureCount(hLayer, TRUE), 3);

    ASSERT_EQ(ZEK_L_SetAttributeFilter(hLayer, "val >= 1"), ZEKERR_NONE);
    ZEK_L_SetSpatialFilterRect(hLayer, -0.5, -0.5, 1.5, 1.5);
    ASSERT_NE(ZEK_L_GetSpatialFilter(hLayer), nullptr);
    ZEK_L_ResetReading(hLayer);
    ZEKFeatureH hFeat = ZEK_L_GetNextFeature(hLayer);
    ASSERT_NE(hFeat, nullptr);
    EXPECT_EQ(ZEKFeature::FromHandle(hFeat)->GetFID(), 1);
    ZEKFeature::DestroyFeature(ZEKFeature::FromHandle(hFeat));
    EXPECT_EQ(ZEK_L_GetNextFeature(hLayer), nullptr);
    EXPECT_GT(ZEK_L_GetFeaturesRead(hLayer), 0);
    EXPECT_EQ(ZEK_L_GetFeaturesRead(hLayer), oLayer.GetFeaturesRead());

    ZEK_L_SetSpatialFilter(hLayer, nullptr);
    ASSERT_EQ(ZEK_L_SetAttributeFilter(hLayer, nullptr), ZEKERR_NONE);
    ZEKEnvelope sEnv;
    ASSERT_EQ(ZEK_L_GetExtent(hLayer, &sEnv, TRUE), ZEKERR_NONE);
    EXPECT_EQ(sEnv.MaxX, 2);

    EXPECT_EQ(ZEK_L_Reference(hLayer), 1);
    EXPECT_EQ(ZEK_L_GetRefCount(hLayer), 1);
    EXPECT_EQ(ZEK_L_Dereference(hLayer), 0);

    oLayer.SetCapability("RandomRead", true);
    EXPECT_TRUE(ZEK_L_TestCapability(hLayer, "RandomRead"));
    EXPECT_STREQ(ZEK_L_GetFIDColumn(hLayer), "");
}

TEST(LayerFlat, GeomTypeFollowsTheCurveFlag)
{
    TestVectorLayer oLayer("curves", wkbCompoundCurve);
    ZEKLayerH hLayer = ZEKLayer::ToHandle(&oLayer);
    const int bOld = ZEKGetNonLinearGeometriesEnabledFlag();

    ZEKSetNonLinearGeometriesEnabledFlag(FALSE);
    EXPECT_EQ(ZEK_L_GetGeomType(hLayer), wkbLineString);
    EXPECT_EQ(oLayer.GetGeomType(), wkbCompoundCurve)
        << "the class operation never converts";
    ZEKSetNonLinearGeometriesEnabledFlag(TRUE);
    EXPECT_EQ(ZEK_L_GetGeomType(hLayer), wkbCompoundCurve);

    ZEKSetNonLinearGeometriesEnabledFlag(bOld);

    TestVectorLayer oPoints("points", wkbPoint25D);
    EXPECT_EQ(ZEK_L_GetGeomType(ZEKLayer::ToHandle(&oPoints)), wkbPoint25D);
}

TEST(LayerFlat, StyleTables)
{
    TestVectorLayer oLayer("styles", wkbPoint);
    ZEKLayerH hLayer = ZEKLayer::ToHandle(&oLayer);

    ZEKStyleTable oTable;
    ASSERT_TRUE(oTable.AddStyle("red", "PEN(c:#FF0000)"));
    ZEK_L_SetStyleTable(hLayer, reinterpret_cast<ZEKStyleTableH>(&oTable));
    ZEKStyleTableH hCopy = ZEK_L_GetStyleTable(hLayer);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_NE(reinterpret_cast<ZEKStyleTable *>(hCopy), &oTable);

    {
        ErrorCollector oErrors;
        ZEK_L_SetStyleTable(hLayer, nullptr);
    }
    EXPECT_EQ(ZEK_L_GetStyleTable(hLayer), hCopy) << "left as it was";

    ZEK_L_SetStyleTableDirectly(hLayer, nullptr);
    EXPECT_EQ(ZEK_L_GetStyleTable(hLayer), nullptr);
}

TEST(LayerFlat, RefusalsComeFromTheLayer)
{
    TestVectorLayer oLayer("plain", wkbPoint);
    ZEKLayerH hLayer = ZEKLayer::ToHandle(&oLayer);
    ErrorCollector oErrors;
    EXPECT_EQ(ZEK_L_Rename(hLayer, "other"), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(ZEK_L_DeleteFeature(hLayer, 0), ZEKERR_UNSUPPORTED_OPERATION);
    ZEKGeomFieldDefn oGeomField("g", wkbPoint);
    EXPECT_EQ(ZEK_L_CreateGeomField(hLayer,
                                    ZEKGeomFieldDefn::ToHandle(&oGeomField),
                                    TRUE),
              ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(ZEK_L_RollbackTransaction(hLayer), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(ZEK_L_StartTransaction(hLayer), ZEKERR_NONE);
    EXPECT_EQ(ZEK_L_SyncToDisk(hLayer), ZEKERR_NONE);
    EXPECT_EQ(ZEK_L_SetNextByIndex(hLayer, -1), ZEKERR_FAILURE);
    EXPECT_EQ(ZEK_L_GetFeature(hLayer, 12), nullptr);
}

}  // namespace
