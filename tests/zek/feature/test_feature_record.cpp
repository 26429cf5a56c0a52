// The feature record: life cycle, unset and null states, special field
// indices, raw values, remapping, geometry slots, style and native data,
// the flat interface's handle and index checks, and churn under the
// sanitizers.
#include "feature_test_helpers.h"

#include "zek_featurestyle.h"

#include <atomic>
#include <functional>
#include <thread>

namespace
{

ZEKFeatureDefn *MakeMixedDefn()
{
    return MakeDefn("mixed", {{"i", ZFTInteger},
                              {"s", ZFTString},
                              {"r", ZFTReal},
                              {"il", ZFTIntegerList},
                              {"sl", ZFTStringList},
                              {"b", ZFTBinary},
                              {"d", ZFTDateTime},
                              {"i64l", ZFTInteger64List},
                              {"rl", ZFTRealList}});
}

void FillMixed(ZEKFeature &oFeat)
{
    oFeat.SetField(0, 7);
    oFeat.SetField(1, "text");
    oFeat.SetField(2, 2.5);
    const int anList[] = {1, 2, 3};
    oFeat.SetField(3, 3, anList);
    const char *const apszList[] = {"a", "b", nullptr};
    oFeat.SetField(4, apszList);
    oFeat.SetField(5, 3, static_cast<const void *>("\x01\x02\x03"));
    oFeat.SetField(6, 2024, 2, 29, 23, 59, 59.5f, 104);
    const int64_t anList64[] = {int64_t(1) << 40};
    oFeat.SetField(7, 1, anList64);
    const double adfList[] = {1.5, 2.0};
    oFeat.SetField(8, 2, adfList);
}

TEST(FeatureRecord, NewFeatureIsEmpty)
{
    DefnHolder oDefn(MakeMixedDefn());
    EXPECT_EQ(oDefn->GetReferenceCount(), 1);
    {
        ZEKFeature oFeat(oDefn.get());
        EXPECT_EQ(oDefn->GetReferenceCount(), 2);
        EXPECT_EQ(oFeat.GetFID(), -1);
        for (int i = 0; i < oFeat.GetFieldCount(); ++i)
        {
            EXPECT_FALSE(oFeat.IsFieldSet(i));
            EXPECT_FALSE(oFeat.IsFieldNull(i));
            EXPECT_TRUE(ZEK_RawField_IsUnset(oFeat.GetRawFieldRef(i)));
        }
        EXPECT_EQ(oFeat.GetGeometryRef(), nullptr);
        EXPECT_EQ(oFeat.GetStyleString(), nullptr);
        EXPECT_EQ(oFeat.GetNativeData(), nullptr);
    }
    EXPECT_EQ(oDefn->GetReferenceCount(), 1);
}

TEST(FeatureRecord, NullAndUnsetStates)
{
    DefnHolder oDefn(MakeMixedDefn());
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetField(1, "to be freed");
    EXPECT_TRUE(oFeat.IsFieldSetAndNotNull(1));

    oFeat.SetFieldNull(1);
    EXPECT_TRUE(oFeat.IsFieldSet(1));
    EXPECT_TRUE(oFeat.IsFieldNull(1));
    EXPECT_FALSE(oFeat.IsFieldSetAndNotNull(1));
    EXPECT_STREQ(oFeat.GetFieldAsString(1), "");
    EXPECT_TRUE(ZEK_RawField_IsNull(oFeat.GetRawFieldRef(1)));

    oFeat.UnsetField(1);
    EXPECT_FALSE(oFeat.IsFieldSet(1));
    EXPECT_FALSE(oFeat.IsFieldNull(1));

    /* Every owning type frees its value on the way to null and back. */
    FillMixed(oFeat);
    for (int i = 0; i < oFeat.GetFieldCount(); ++i)
    {
        EXPECT_TRUE(oFeat.IsFieldSetAndNotNull(i)) << i;
        oFeat.SetFieldNull(i);
        oFeat.SetFieldNull(i);
        EXPECT_TRUE(oFeat.IsFieldNull(i));
    }
    FillMixed(oFeat);
    for (int i = 0; i < oFeat.GetFieldCount(); ++i)
        oFeat.UnsetField(i);

    ErrorCollector oErrors;
    oFeat.UnsetField(99);
    oFeat.SetFieldNull(-1);
    EXPECT_EQ(oErrors.size(), 2u);
    EXPECT_EQ(oErrors.errors()[0].msg, "Invalid index : 99");
}

TEST(FeatureRecord, ResetKeepsNullMarkersAndTheStyleTable)
{
    DefnHolder oDefn(MakeMixedDefn());
    ZEKFeature oFeat(oDefn.get());
    FillMixed(oFeat);
    oFeat.SetFieldNull(0);
    oFeat.SetFID(12);
    oFeat.SetGeometryDirectly(GeomFromWkt("POINT (1 2)"));
    oFeat.SetStyleString("PEN(c:#FF0000)");
    oFeat.SetNativeData("{}");
    oFeat.SetNativeMediaType("application/json");
    ZEKStyleTable *poTable = new ZEKStyleTable();
    oFeat.SetStyleTableDirectly(poTable);

    oFeat.Reset();
    EXPECT_EQ(oFeat.GetFID(), -1);
    EXPECT_TRUE(oFeat.IsFieldNull(0));
    for (int i = 1; i < oFeat.GetFieldCount(); ++i)
        EXPECT_FALSE(oFeat.IsFieldSet(i)) << i;
    EXPECT_EQ(oFeat.GetGeometryRef(), nullptr);
    EXPECT_EQ(oFeat.GetStyleString(), nullptr);
    EXPECT_EQ(oFeat.GetNativeData(), nullptr);
    EXPECT_EQ(oFeat.GetNativeMediaType(), nullptr);
    EXPECT_EQ(oFeat.GetStyleTable(), poTable);

    /* Reusable for the next record. */
    FillMixed(oFeat);
    EXPECT_EQ(oFeat.GetFieldAsInteger(0), 7);
}

TEST(FeatureRecord, SpecialFieldStates)
{
    DefnHolder oDefn(MakeDefn("t", {{"zek_style", ZFTString}}));
    ZEKFeature oFeat(oDefn.get());
    const int N = oFeat.GetFieldCount();

    EXPECT_FALSE(oFeat.IsFieldSet(N));
    oFeat.SetFID(0);
    EXPECT_TRUE(oFeat.IsFieldSet(N));

    /* A style field answers for the style, even before it holds text. */
    EXPECT_TRUE(oFeat.IsFieldSet(N + 2));
    DefnHolder oPlainDefn(MakeDefn("p", {{"other", ZFTString}}));
    ZEKFeature oPlain(oPlainDefn.get());
    EXPECT_FALSE(oPlain.IsFieldSet(1 + 2));
    oFeat.SetField(0, "BRUSH(fc:#00FF00)");
    EXPECT_TRUE(oFeat.IsFieldSet(N + 2));
    EXPECT_STREQ(oFeat.GetStyleString(), "BRUSH(fc:#00FF00)");
    oFeat.SetStyleString("PEN(c:#000000)");
    EXPECT_STREQ(oFeat.GetStyleString(), "PEN(c:#000000)");

    EXPECT_FALSE(oFeat.IsFieldSet(N + 1));
    EXPECT_FALSE(oFeat.IsFieldSet(N + 3));
    EXPECT_FALSE(oFeat.IsFieldSet(N + 4));
    oFeat.SetGeometryDirectly(GeomFromWkt("POLYGON ((0 0,1 1,2 2,0 0))"));
    EXPECT_TRUE(oFeat.IsFieldSet(N + 1));
    EXPECT_TRUE(oFeat.IsFieldSet(N + 3));
    EXPECT_FALSE(oFeat.IsFieldSet(N + 4));
    oFeat.SetGeometryDirectly(GeomFromWkt("POLYGON ((0 0,1 0,1 1,0 1,0 0))"));
    EXPECT_TRUE(oFeat.IsFieldSet(N + 4));
    EXPECT_TRUE(oFeat.IsFieldSetAndNotNull(N + 4));
    EXPECT_FALSE(oFeat.IsFieldNull(N + 4));
    EXPECT_FALSE(oFeat.IsFieldSet(N + 5));
}

TEST(FeatureRecord, RawSetterCopiesDeeplyAndKeepsMarkers)
{
    DefnHolder oDefn(MakeMixedDefn());
    ZEKFeature oSrc(oDefn.get());
    ZEKFeature oDst(oDefn.get());
    FillMixed(oSrc);
    for (int i = 0; i < oSrc.GetFieldCount(); ++i)
        oDst.SetField(i, oSrc.GetRawFieldRef(i));
    for (int i = 0; i < oSrc.GetFieldCount(); ++i)
    {
        EXPECT_STREQ(oDst.GetFieldAsString(i),
                     std::string(oSrc.GetFieldAsString(i)).c_str());
    }
    EXPECT_NE(oDst.GetRawFieldRef(1)->String, oSrc.GetRawFieldRef(1)->String);
    EXPECT_NE(oDst.GetRawFieldRef(4)->StringList.paList,
              oSrc.GetRawFieldRef(4)->StringList.paList);

    /* Setting a field from its own value must not read freed memory. */
    for (int i = 0; i < oDst.GetFieldCount(); ++i)
    {
        const std::string osBefore = oDst.GetFieldAsString(i);
        oDst.SetField(i, oDst.GetRawFieldRef(i));
        EXPECT_EQ(osBefore, oDst.GetFieldAsString(i));
    }

    ZEKField sNull;
    ZEK_RawField_SetNull(&sNull);
    ZEKField sUnset;
    ZEK_RawField_SetUnset(&sUnset);
    for (int i = 0; i < oDst.GetFieldCount(); ++i)
    {
        oDst.SetField(i, &sNull);
        EXPECT_TRUE(oDst.IsFieldNull(i));
        oSrc.SetField(i, &sUnset);
        EXPECT_FALSE(oSrc.IsFieldSet(i));
    }

    ZEKField sNoText;
    sNoText.String = nullptr;
    oDst.SetField(1, &sNoText);
    EXPECT_TRUE(oDst.IsFieldSetAndNotNull(1));
    EXPECT_STREQ(oDst.GetFieldAsString(1), "");

    /* A negative count cannot be allocated: the field becomes unset. */
    ZEKField sBad;
    sBad.IntegerList.nCount = -1;
    sBad.IntegerList.paList = nullptr;
    ErrorCollector oErrors;
    oDst.SetField(3, &sBad);
    EXPECT_FALSE(oDst.IsFieldSet(3));
}

TEST(FeatureRecord, IntegerSettersClearTheMarkerWords)
{
    DefnHolder oDefn(MakeDefn("t", {{"i", ZFTInteger}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetField(0, ZEK_UNSET_MARKER);
    EXPECT_TRUE(oFeat.IsFieldSetAndNotNull(0));
    EXPECT_EQ(oFeat.GetRawFieldRef(0)->Set.nMarker2, 0);
    EXPECT_EQ(oFeat.GetRawFieldRef(0)->Set.nMarker3, 0);
    EXPECT_EQ(oFeat.GetFieldAsInteger(0), ZEK_UNSET_MARKER);
}

TEST(FeatureRecord, RemapFields)
{
    DefnHolder oDefn(
        MakeDefn("t", {{"a", ZFTString}, {"b", ZFTString}, {"c", ZFTString}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetField(0, "zero");
    oFeat.SetField(1, "one");
    oFeat.SetField(2, "two");

    const int anMap[] = {2, -1, 0};
    EXPECT_EQ(oFeat.RemapFields(nullptr, anMap), ZEKERR_NONE);
    EXPECT_STREQ(oFeat.GetFieldAsString(0), "two");
    EXPECT_FALSE(oFeat.IsFieldSet(1));
    EXPECT_STREQ(oFeat.GetFieldAsString(2), "zero");

    /* A source claimed twice moves once; the other claim stays unset. */
    const int anTwice[] = {0, 0, 2};
    EXPECT_EQ(oFeat.RemapFields(nullptr, anTwice), ZEKERR_NONE);
    EXPECT_STREQ(oFeat.GetFieldAsString(0), "two");
    EXPECT_FALSE(oFeat.IsFieldSet(1));
}

TEST(FeatureRecord, AppendFieldAfterTheDefinitionGrew)
{
    DefnHolder oDefn(MakeDefn("t", {{"a", ZFTInteger}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetField(0, 5);
    ZEKFieldDefn oNew("b", ZFTString);
    oDefn->AddFieldDefn(&oNew);
    oFeat.AppendField();
    EXPECT_EQ(oFeat.GetFieldAsInteger(0), 5);
    EXPECT_FALSE(oFeat.IsFieldSet(1));
    oFeat.SetField(1, "new");
    EXPECT_STREQ(oFeat.GetFieldAsString(1), "new");
}

TEST(FeatureRecord, RemapGeomFields)
{
    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn("g");
    poDefn->Reference();
    DefnHolder oDefn(poDefn);
    ZEKGeomFieldDefn oSecond("second", wkbUnknown);
    poDefn->AddGeomFieldDefn(&oSecond);
    ZEKFeature oFeat(poDefn);
    oFeat.SetGeomFieldDirectly(0, GeomFromWkt("POINT (0 0)"));
    ZEKGeometry *poSecond = GeomFromWkt("POINT (1 1)");
    oFeat.SetGeomFieldDirectly(1, poSecond);
    const int anMap[] = {1, -1};
    EXPECT_EQ(oFeat.RemapGeomFields(nullptr, anMap), ZEKERR_NONE);
    EXPECT_EQ(oFeat.GetGeomFieldRef(0), poSecond);
    EXPECT_EQ(oFeat.GetGeomFieldRef(1), nullptr);
}

TEST(FeatureRecord, GeometrySlots)
{
    DefnHolder oDefn(MakeDefn("t", {}));
    oDefn->GetGeomFieldDefn(0)->SetName("Shape");
    ZEKFeature oFeat(oDefn.get());

    ZEKGeometry *poPoint = GeomFromWkt("POINT (1 2)");
    EXPECT_EQ(oFeat.SetGeomFieldDirectly(0, poPoint), ZEKERR_NONE);
    EXPECT_EQ(oFeat.SetGeomField(0, poPoint), ZEKERR_NONE);
    EXPECT_EQ(oFeat.GetGeomFieldRef(0), poPoint); /* neither cloned nor freed */
    EXPECT_EQ(oFeat.SetGeomFieldDirectly(0, poPoint), ZEKERR_NONE);
    EXPECT_EQ(oFeat.GetGeometryRef(), poPoint);
    EXPECT_EQ(oFeat.GetGeomFieldRef("shape"), poPoint);
    EXPECT_EQ(oFeat.GetGeomFieldRef("other"), nullptr);
    EXPECT_EQ(oFeat.GetGeomFieldRef(-1), nullptr);
    EXPECT_EQ(oFeat.GetGeomFieldRef(1), nullptr);

    /* Out of range: the given geometry is deleted (ASan would see a leak
     * otherwise). */
    EXPECT_EQ(oFeat.SetGeomFieldDirectly(-1, GeomFromWkt("POINT (3 4)")),
              ZEKERR_FAILURE);
    EXPECT_EQ(oFeat.SetGeomField(1, poPoint), ZEKERR_FAILURE);

    ZEKGeometry *poLine = GeomFromWkt("LINESTRING (0 0,1 1)");
    EXPECT_EQ(oFeat.SetGeometry(poLine), ZEKERR_NONE);
    EXPECT_NE(oFeat.GetGeometryRef(), poLine);
    EXPECT_TRUE(oFeat.GetGeometryRef()->Equals(poLine));
    delete poLine;

    ZEKGeometry *poStolen = oFeat.StealGeometry();
    ASSERT_NE(poStolen, nullptr);
    EXPECT_EQ(oFeat.GetGeometryRef(), nullptr);
    delete poStolen;
    EXPECT_EQ(oFeat.StealGeometry(3), nullptr);

    DefnHolder oNoGeom(MakeDefn("none", {}));
    oNoGeom->SetGeomType(wkbNone);
    ZEKFeature oPlain(oNoGeom.get());
    EXPECT_EQ(oPlain.SetGeometryDirectly(GeomFromWkt("POINT (0 0)")),
              ZEKERR_FAILURE);
    EXPECT_EQ(oPlain.GetGeometryRef(), nullptr);
    EXPECT_EQ(oPlain.StealGeometry(), nullptr);
}

TEST(FeatureRecord, StyleTableAndNativeData)
{
    DefnHolder oDefn(MakeDefn("t", {}));
    ZEKFeature oFeat(oDefn.get());
    ZEKStyleTable oTable;
    oTable.AddStyle("red", "PEN(c:#FF0000)");
    oFeat.SetStyleTable(&oTable);
    ASSERT_NE(oFeat.GetStyleTable(), nullptr);
    EXPECT_NE(oFeat.GetStyleTable(), &oTable);
    EXPECT_STREQ(oFeat.GetStyleTable()->Find("red"), "PEN(c:#FF0000)");
    oFeat.SetStyleTable(nullptr);
    EXPECT_EQ(oFeat.GetStyleTable(), nullptr);

    oFeat.SetStyleStringDirectly(QOXStrdup("SYMBOL(id:x)"));
    EXPECT_STREQ(oFeat.GetStyleString(), "SYMBOL(id:x)");
    oFeat.SetStyleString(nullptr);
    EXPECT_EQ(oFeat.GetStyleString(), nullptr);

    oFeat.SetNativeData("<a/>");
    oFeat.SetNativeMediaType("application/xml");
    EXPECT_STREQ(oFeat.GetNativeData(), "<a/>");
    EXPECT_STREQ(oFeat.GetNativeMediaType(), "application/xml");
    oFeat.SetNativeData(nullptr);
    EXPECT_EQ(oFeat.GetNativeData(), nullptr);
}

TEST(FeatureFlat, HandleAndIndexChecks)
{
    DefnHolder oDefn(MakeDefn("t", {{"a", ZFTInteger}, {"b", ZFTString}}));
    ZEKFeatureH hFeat = ZEK_F_Create(ZEKFeatureDefn::ToHandle(oDefn.get()));
    ASSERT_NE(hFeat, nullptr);
    ZEK_F_SetFieldInteger(hFeat, 0, 3);
    ZEK_F_SetFID(hFeat, 8);

    {
        ErrorCollector oErrors;
        /* The class answers the FID index, the flat test does not. */
        EXPECT_TRUE(ZEKFeature::FromHandle(hFeat)->IsFieldSet(2));
        EXPECT_FALSE(ZEK_F_IsFieldSet(hFeat, 2));
        EXPECT_EQ(oErrors.single(), "Invalid index : 2");
        EXPECT_EQ(oErrors.singleType(), QE_Failure);
    }
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(ZEK_F_IsFieldNull(hFeat, -1));
        EXPECT_FALSE(ZEK_F_IsFieldSetAndNotNull(hFeat, 5));
        EXPECT_TRUE(ZEK_F_IsFieldSetAndNotNull(hFeat, 0));
        EXPECT_EQ(oErrors.size(), 2u);
    }

    struct NullCase
    {
        std::function<bool()> oCall;
        const char *pszMessage;
    };
    const NullCase aoCases[] = {
        {[]() { return ZEK_F_GetFieldIndex(nullptr, "a") == 0; },
         "Pointer 'hFeat' is NULL in 'ZEK_F_GetFieldIndex'.\n"},
        {[]() { return ZEK_F_GetGeomFieldIndex(nullptr, "a") == 0; },
         "Pointer 'hFeat' is NULL in 'ZEK_F_GetGeomFieldIndex'.\n"},
        {[]() { return ZEK_F_GetFieldAsString(nullptr, 0) == nullptr; },
         "Pointer 'hFeat' is NULL in 'ZEK_F_GetFieldAsString'.\n"},
        {[hFeat]()
         { return ZEK_F_GetFieldAsBinary(hFeat, 0, nullptr) == nullptr; },
         "Pointer 'pnBytes' is NULL in 'ZEK_F_GetFieldAsBinary'.\n"},
        {[hFeat]() { return ZEK_F_Equal(hFeat, nullptr) == FALSE; },
         "Pointer 'hOtherFeat' is NULL in 'ZEK_F_Equal'.\n"},
        {[hFeat]()
         { return ZEK_F_SetFromWithMap(hFeat, hFeat, TRUE, nullptr) == 6; },
         "Pointer 'panMap' is NULL in 'ZEK_F_SetFromWithMap'.\n"},
        {[]() { return ZEK_F_SetFID(nullptr, 1) == 6; },
         "Pointer 'hFeat' is NULL in 'ZEK_F_SetFID'.\n"},
        {[]() { return ZEK_F_Create(nullptr) == nullptr; },
         "Pointer 'hDefn' is NULL in 'ZEK_F_Create'.\n"},
        {[hFeat]()
         {
             ZEK_F_SetStyleTable(hFeat, nullptr);
             return true;
         },
         "Pointer 'hStyleTable' is NULL in 'ZEK_F_SetStyleTable'.\n"},
    };
    for (const NullCase &oCase : aoCases)
    {
        ErrorCollector oErrors;
        EXPECT_TRUE(oCase.oCall()) << oCase.pszMessage;
        EXPECT_EQ(oErrors.single(), oCase.pszMessage);
        ASSERT_EQ(oErrors.size(), 1u);
        EXPECT_EQ(oErrors.errors()[0].no, QOXE_NullObject);
    }

    {
        ErrorCollector oErrors;
        ZEK_F_Destroy(nullptr);
        EXPECT_EQ(oErrors.size(), 0u);
    }

    int nSecond = -1;
    ZEK_F_SetFieldDateTime(hFeat, 1, 2020, 1, 2, 3, 4, 5, 100);
    EXPECT_STREQ(ZEK_F_GetFieldAsString(hFeat, 1), "2020/01/02 03:04:05+00");
    EXPECT_EQ(ZEK_F_GetFID(hFeat), 8);
    EXPECT_FALSE(ZEK_F_GetFieldAsDateTime(hFeat, 1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, &nSecond, nullptr));
    ZEK_F_Destroy(hFeat);
}

TEST(FeatureFlat, CurvesAreLinearisedInPlaceWhileDisabled)
{
    DefnHolder oDefn(MakeDefn("t", {}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetGeometryDirectly(
        GeomFromWkt("CIRCULARSTRING (0 0,1 1,2 0)"));
    ZEKFeatureH hFeat = ZEKFeature::ToHandle(&oFeat);

    EXPECT_EQ(ZEKGeometry::FromHandle(ZEK_F_GetGeometryRef(hFeat))
                  ->getGeometryType(),
              wkbCircularString);
    ZEKSetNonLinearGeometriesEnabledFlag(FALSE);
    ZEKGeometry *poGeom = ZEKGeometry::FromHandle(ZEK_F_GetGeometryRef(hFeat));
    ZEKSetNonLinearGeometriesEnabledFlag(TRUE);
    ASSERT_NE(poGeom, nullptr);
    EXPECT_EQ(poGeom->getGeometryType(), wkbLineString);
    EXPECT_EQ(oFeat.GetGeometryRef(), poGeom);
}

/* ------------------------------------------------------------------------ */
/*      Churn: reference counts and owned memory under the sanitizers       */
/* ------------------------------------------------------------------------ */

ZEKFeatureDefn *MakeBenchLikeDefn()
{
    return MakeDefn("churn", {{"i0", ZFTInteger},
                              {"i1", ZFTInteger64},
                              {"r0", ZFTReal},
                              {"r1", ZFTReal},
                              {"s0", ZFTString},
                              {"s1", ZFTString},
                              {"d0", ZFTDateTime},
                              {"il", ZFTIntegerList},
                              {"sl", ZFTStringList},
                              {"b0", ZFTBinary}});
}

TEST(FeatureChurn, MillionFeaturesOnSharedDefinitionAcrossThreads)
{
    DefnHolder oDefn(MakeBenchLikeDefn());
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250000;
    std::atomic<int> nMismatches{0};

    std::vector<std::thread> aoThreads;
    for (int t = 0; t < kThreads; ++t)
    {
        aoThreads.emplace_back(
            [&oDefn, &nMismatches, t]()
            {
                const int anList[] = {1, 2};
                const char *const apszList[] = {"x", "y", nullptr};
                for (int i = 0; i < kPerThread; ++i)
                {
                    ZEKFeature *poFeat = ZEKFeature::CreateFeature(oDefn.get());
                    poFeat->SetFID(i);
                    poFeat->SetField(0, i);
                    poFeat->SetField(1, static_cast<int64_t>(i) << 20);
                    poFeat->SetField(2, i * 0.5);
                    poFeat->SetField(3, "1.25");
                    poFeat->SetField(4, "text");
                    if ((i % 3) == 0)
                        poFeat->SetFieldNull(5);
                    else
                        poFeat->SetField(5, "other");
                    poFeat->SetField(6, 2024, 1, 1, 0, 0, 0.0f, 100);
                    poFeat->SetField(7, 2, anList);
                    poFeat->SetField(8, apszList);
                    poFeat->SetField(9, 2, static_cast<const void *>("ab"));
                    ZEKPoint *poPoint = new ZEKPoint(i, t);
                    poFeat->SetGeometryDirectly(poPoint);
                    if ((i % 1000) == 0)
                    {
                        ZEKFeature *poClone = poFeat->Clone();
                        if (!poClone->Equal(poFeat))
                            ++nMismatches;
                        ZEKFeature::DestroyFeature(poClone);
                    }
                    if (poFeat->GetFieldAsInteger(0) != i)
                        ++nMismatches;
                    ZEKFeature::DestroyFeature(poFeat);
                }
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();

    EXPECT_EQ(nMismatches.load(), 0);
    EXPECT_EQ(oDefn->GetReferenceCount(), 1);
}

TEST(FeatureChurn, DefinitionsCreatedAndReleased)
{
    for (int i = 0; i < 100000; ++i)
    {
        ZEKFeatureDefn *poDefn = ZEKFeatureDefn::CreateFeatureDefn("d");
        ZEKFieldDefn oField("f", ZFTString);
        poDefn->AddFieldDefn(&oField);
        /* The last feature to go releases the definition. */
        ZEKFeature *poFeat = new ZEKFeature(poDefn);
        poFeat->SetField(0, "value");
        ZEKFeatureUniquePtr poOwned(poFeat);
    }
}

}  // namespace
