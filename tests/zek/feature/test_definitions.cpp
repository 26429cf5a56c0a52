// Field, geometry-field and feature definitions: defaults, type/subtype
// repair, default expressions, type promotion, reference counts, field
// lookups, reordering and the map used to copy between schemas.
#include "feature_test_helpers.h"

#include "zek_spatialref.h"

#include <memory>

namespace
{

const char *const kszMismatch = "Type and subtype of field definition are "
                                "not compatible. Resetting to ZFSTNone";

/* ------------------------------------------------------------------------ */
/*      Field definitions                                                   */
/* ------------------------------------------------------------------------ */

TEST(FieldDefn, NewDefinitionHasDefaults)
{
    ZEKFieldDefn oField("name", ZFTString);
    EXPECT_STREQ(oField.GetNameRef(), "name");
    EXPECT_STREQ(oField.GetAlternativeNameRef(), "");
    EXPECT_EQ(oField.GetType(), ZFTString);
    EXPECT_EQ(oField.GetSubType(), ZFSTNone);
    EXPECT_EQ(oField.GetWidth(), 0);
    EXPECT_EQ(oField.GetPrecision(), 0);
    EXPECT_EQ(oField.GetJustify(), ZJUndefined);
    EXPECT_TRUE(oField.IsNullable());
    EXPECT_FALSE(oField.IsUnique());
    EXPECT_FALSE(oField.IsIgnored());
    EXPECT_EQ(oField.GetDefault(), nullptr);
    EXPECT_TRUE(oField.GetDomainName().empty());

    ZEKFieldDefn oNullName(nullptr, ZFTInteger);
    EXPECT_STREQ(oNullName.GetNameRef(), "");
}

TEST(FieldDefn, IncompatibleSubTypeIsResetWithWarning)
{
    {
        ErrorCollector oErrors;
        ZEKFieldDefn oField("f", ZFTInteger64);
        oField.SetSubType(ZFSTBoolean);
        EXPECT_EQ(oField.GetSubType(), ZFSTNone);
        EXPECT_EQ(oErrors.single(), kszMismatch);
        EXPECT_EQ(oErrors.singleType(), QE_Warning);
    }
    {
        ErrorCollector oErrors;
        ZEKFieldDefn oField("f", ZFTIntegerList);
        oField.SetSubType(ZFSTBoolean);
        EXPECT_EQ(oField.GetSubType(), ZFSTBoolean);
        EXPECT_EQ(oErrors.size(), 0u);
    }
    {
        ErrorCollector oErrors;
        ZEKFieldDefn oField("f", ZFTInteger);
        oField.SetSubType(ZFSTInt16);
        oField.SetType(ZFTReal);
        EXPECT_EQ(oField.GetType(), ZFTReal);
        EXPECT_EQ(oField.GetSubType(), ZFSTNone);
        EXPECT_EQ(oErrors.single(), kszMismatch);
    }
}

TEST(FieldDefn, CompatibilityTable)
{
    struct Case
    {
        ZEKFieldType eType;
        ZEKFieldSubType eSubType;
        int bExpected;
    } const aoCases[] = {
        {ZFTInteger, ZFSTBoolean, 1},      {ZFTIntegerList, ZFSTInt16, 1},
        {ZFTInteger64, ZFSTInt16, 0},      {ZFTReal, ZFSTFloat32, 1},
        {ZFTRealList, ZFSTFloat32, 1},     {ZFTInteger, ZFSTFloat32, 0},
        {ZFTString, ZFSTJSON, 1},          {ZFTString, ZFSTUUID, 1},
        {ZFTStringList, ZFSTJSON, 0},      {ZFTBinary, ZFSTNone, 1},
        {ZFTDate, static_cast<ZEKFieldSubType>(9), 0},
    };
    for (const Case &oCase : aoCases)
        EXPECT_EQ(ZEK_AreTypeSubTypeCompatible(oCase.eType, oCase.eSubType),
                  oCase.bExpected)
            << oCase.eType << "/" << oCase.eSubType;
}

TEST(FieldDefn, TypeAndSubTypeNames)
{
    EXPECT_STREQ(ZEKFieldDefn::GetFieldTypeName(ZFTInteger64List),
                 "Integer64List");
    EXPECT_STREQ(ZEKFieldDefn::GetFieldTypeName(ZFTDateTime), "DateTime");
    EXPECT_STREQ(ZEKFieldDefn::GetFieldTypeName(ZFTWideString), "(unknown)");
    EXPECT_STREQ(ZEKFieldDefn::GetFieldTypeName(static_cast<ZEKFieldType>(99)),
                 "(unknown)");
    EXPECT_STREQ(ZEKFieldDefn::GetFieldTypeName(static_cast<ZEKFieldType>(-1)),
                 "(unknown)");
    EXPECT_STREQ(ZEK_GetFieldSubTypeName(ZFSTUUID), "UUID");
    EXPECT_STREQ(
        ZEKFieldDefn::GetFieldSubTypeName(static_cast<ZEKFieldSubType>(9)),
        "None");
}

TEST(FieldDefn, WidthIsNeverNegativePrecisionIsStoredAsGiven)
{
    ZEKFieldDefn oField("f", ZFTReal);
    oField.SetWidth(-5);
    oField.SetPrecision(-5);
    EXPECT_EQ(oField.GetWidth(), 0);
    EXPECT_EQ(oField.GetPrecision(), -5);

    ErrorCollector oErrors;
    oField.Set("g", ZFTString, -3, 4, ZJRight);
    EXPECT_STREQ(oField.GetNameRef(), "g");
    EXPECT_EQ(oField.GetType(), ZFTString);
    EXPECT_EQ(oField.GetWidth(), 0);
    EXPECT_EQ(oField.GetPrecision(), 4);
    EXPECT_EQ(oField.GetJustify(), ZJRight);
    EXPECT_EQ(oErrors.size(), 0u);
}

TEST(FieldDefn, SetNameToOwnTextIsHarmless)
{
    ZEKFieldDefn oField("self", ZFTString);
    oField.SetName(oField.GetNameRef());
    oField.SetAlternativeName(oField.GetAlternativeNameRef());
    EXPECT_STREQ(oField.GetNameRef(), "self");
}

TEST(FieldDefn, DefaultExpressions)
{
    struct Case
    {
        const char *pszDefault;
        const char *pszStored; /* null: refused */
        bool bDriverSpecific;
    } const aoCases[] = {
        {"'a''b'", "'a''b'", false},
        {"''", "''", false},
        {"'a'b'", nullptr, false},
        {"'", nullptr, false},
        {"abc", "abc", true},
        {"current_date", "current_date", false},
        {"CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP", false},
        {"NULL", "NULL", false},
        {"12.5", "12.5", false},
        {"'x'", "'x'", false},
        {"12.5m", "12.5m", true},
        {"now()", "now()", true},
        {"", "", true},
    };
    for (const Case &oCase : aoCases)
    {
        ErrorCollector oErrors;
        ZEKFieldDefn oField("f", ZFTString);
        oField.SetDefault("'previous'");
        oField.SetDefault(oCase.pszDefault);
        if (oCase.pszStored == nullptr)
        {
            EXPECT_EQ(oField.GetDefault(), nullptr) << oCase.pszDefault;
            EXPECT_EQ(oErrors.single(), "Incorrectly quoted string literal");
            EXPECT_EQ(oErrors.singleType(), QE_Failure);
        }
        else
        {
            EXPECT_STREQ(oField.GetDefault(), oCase.pszStored);
            EXPECT_EQ(oErrors.size(), 0u) << oErrors.all();
            EXPECT_EQ(oField.IsDefaultDriverSpecific() != 0,
                      oCase.bDriverSpecific)
                << oCase.pszDefault;
        }
    }

    ZEKFieldDefn oField("f", ZFTString);
    EXPECT_FALSE(oField.IsDefaultDriverSpecific());
    oField.SetDefault("12");
    oField.SetDefault(oField.GetDefault());
    EXPECT_STREQ(oField.GetDefault(), "12");
    oField.SetDefault(nullptr);
    EXPECT_EQ(oField.GetDefault(), nullptr);
}

TEST(FieldDefn, CopyKeepsEverythingButTheIgnoredFlag)
{
    ZEKFieldDefn oField("f", ZFTInteger);
    oField.SetAlternativeName("alias");
    oField.SetSubType(ZFSTBoolean);
    oField.SetWidth(5);
    oField.SetPrecision(2);
    oField.SetJustify(ZJLeft);
    oField.SetNullable(FALSE);
    oField.SetUnique(TRUE);
    oField.SetDefault("1");
    oField.SetDomainName("dom");
    oField.SetIgnored(TRUE);

    ZEKFieldDefn oCopy(&oField);
    EXPECT_TRUE(oCopy.IsSame(&oField));
    EXPECT_FALSE(oCopy.IsIgnored());
    EXPECT_STREQ(oCopy.GetAlternativeNameRef(), "alias");
    EXPECT_EQ(oCopy.GetSubType(), ZFSTBoolean);
    EXPECT_EQ(oCopy.GetJustify(), ZJLeft);
    EXPECT_TRUE(oCopy.IsUnique());
    EXPECT_STREQ(oCopy.GetDefault(), "1");
    EXPECT_EQ(oCopy.GetDomainName(), "dom");
}

TEST(FieldDefn, IsSameComparesTheDeclaredMembersOnly)
{
    ZEKFieldDefn oA("f", ZFTReal);
    ZEKFieldDefn oB("f", ZFTReal);
    oB.SetUnique(TRUE);
    oB.SetDefault("3");
    oB.SetDomainName("d");
    oB.SetJustify(ZJRight);
    EXPECT_TRUE(oA.IsSame(&oB));

    oB.SetName("F");
    EXPECT_FALSE(oA.IsSame(&oB));
    oB.SetName("f");
    oB.SetNullable(FALSE);
    EXPECT_FALSE(oA.IsSame(&oB));
    oB.SetNullable(TRUE);
    oB.SetAlternativeName("x");
    EXPECT_FALSE(oA.IsSame(&oB));
}

TEST(FieldDefn, UpdateFieldTypeTable)
{
    struct Case
    {
        ZEKFieldType eType;
        ZEKFieldSubType eSubType;
        ZEKFieldType eNewType;
        ZEKFieldSubType eNewSubType;
        ZEKFieldType eExpectedType;
        ZEKFieldSubType eExpectedSubType;
        bool bWarns;
    } const aoCases[] = {
        {ZFTInteger, ZFSTNone, ZFTDateTime, ZFSTNone, ZFTString, ZFSTNone,
         false},
        {ZFTInteger, ZFSTBoolean, ZFTInteger, ZFSTNone, ZFTInteger, ZFSTNone,
         false},
        {ZFTInteger, ZFSTBoolean, ZFTInteger, ZFSTBoolean, ZFTInteger,
         ZFSTBoolean, false},
        {ZFTInteger, ZFSTInt16, ZFTInteger, ZFSTNone, ZFTInteger, ZFSTInt16,
         false},
        {ZFTInteger, ZFSTBoolean, ZFTIntegerList, ZFSTBoolean, ZFTIntegerList,
         ZFSTBoolean, false},
        {ZFTInteger, ZFSTBoolean, ZFTReal, ZFSTNone, ZFTReal, ZFSTNone, false},
        {ZFTInteger64, ZFSTNone, ZFTInteger, ZFSTNone, ZFTInteger64, ZFSTNone,
         false},
        {ZFTInteger64, ZFSTNone, ZFTIntegerList, ZFSTNone, ZFTInteger64List,
         ZFSTNone, false},
        {ZFTInteger64, ZFSTNone, ZFTBinary, ZFSTNone, ZFTString, ZFSTNone,
         false},
        {ZFTReal, ZFSTFloat32, ZFTIntegerList, ZFSTNone, ZFTRealList,
         ZFSTFloat32, false},
        {ZFTReal, ZFSTFloat32, ZFTStringList, ZFSTNone, ZFTStringList,
         ZFSTNone, true},
        {ZFTReal, ZFSTFloat32, ZFTInteger64, ZFSTNone, ZFTReal, ZFSTFloat32,
         false},
        {ZFTIntegerList, ZFSTInt16, ZFTReal, ZFSTNone, ZFTRealList, ZFSTNone,
         false},
        {ZFTIntegerList, ZFSTNone, ZFTString, ZFSTNone, ZFTStringList,
         ZFSTNone, false},
        {ZFTInteger64List, ZFSTNone, ZFTInteger, ZFSTNone, ZFTInteger64List,
         ZFSTNone, false},
        {ZFTRealList, ZFSTNone, ZFTDate, ZFSTNone, ZFTStringList, ZFSTNone,
         false},
        {ZFTString, ZFSTJSON, ZFTStringList, ZFSTNone, ZFTStringList, ZFSTNone,
         true},
        {ZFTString, ZFSTUUID, ZFTInteger, ZFSTNone, ZFTString, ZFSTUUID,
         false},
        {ZFTDate, ZFSTNone, ZFTDateTime, ZFSTNone, ZFTDateTime, ZFSTNone,
         false},
        {ZFTTime, ZFSTNone, ZFTTime, ZFSTNone, ZFTTime, ZFSTNone, false},
        {ZFTDate, ZFSTNone, ZFTTime, ZFSTNone, ZFTString, ZFSTNone, false},
        {ZFTDateTime, ZFSTNone, ZFTDate, ZFSTNone, ZFTDateTime, ZFSTNone,
         false},
        {ZFTDateTime, ZFSTNone, ZFTInteger, ZFSTNone, ZFTString, ZFSTNone,
         false},
        {ZFTBinary, ZFSTNone, ZFTString, ZFSTNone, ZFTBinary, ZFSTNone, false},
        {ZFTStringList, ZFSTNone, ZFTInteger, ZFSTNone, ZFTStringList,
         ZFSTNone, false},
    };
    for (const Case &oCase : aoCases)
    {
        ZEKFieldDefn oField("f", oCase.eType);
        oField.SetSubType(oCase.eSubType);
        ErrorCollector oErrors;
        ZEKUpdateFieldType(&oField, oCase.eNewType, oCase.eNewSubType);
        SCOPED_TRACE(std::string(ZEKFieldDefn::GetFieldTypeName(oCase.eType)) +
                     " + " + ZEKFieldDefn::GetFieldTypeName(oCase.eNewType));
        EXPECT_EQ(oField.GetType(), oCase.eExpectedType);
        EXPECT_EQ(oField.GetSubType(), oCase.eExpectedSubType);
        EXPECT_EQ(oErrors.size(), oCase.bWarns ? 1u : 0u) << oErrors.all();
    }
}

TEST(FieldDefn, FlatInterface)
{
    ZEKFieldDefnH hField = ZEK_Fld_Create("flat", ZFTReal);
    ZEK_Fld_SetWidth(hField, -2);
    EXPECT_EQ(ZEK_Fld_GetWidth(hField), 0);
    ZEK_Fld_SetDomainName(hField, "d1");
    EXPECT_STREQ(ZEK_Fld_GetDomainName(hField), "d1");
    ZEK_Fld_SetDomainName(hField, nullptr);
    EXPECT_STREQ(ZEK_Fld_GetDomainName(hField), "");
    ZEK_Fld_Set(hField, "renamed", ZFTInteger, 4, 1, ZJLeft);
    EXPECT_STREQ(ZEK_Fld_GetNameRef(hField), "renamed");
    EXPECT_EQ(ZEK_Fld_GetType(hField), ZFTInteger);
    ZEK_Fld_Destroy(hField);
    ZEK_Fld_Destroy(nullptr);
}

/* ------------------------------------------------------------------------ */
/*      Geometry field definitions                                          */
/* ------------------------------------------------------------------------ */

TEST(GeomFieldDefn, NewDefinitionHasDefaults)
{
    ZEKGeomFieldDefnH hGField = ZEK_GFld_Create("geom", wkbPolygon);
    EXPECT_TRUE(ZEK_GFld_IsNullable(hGField));
    EXPECT_FALSE(ZEK_GFld_IsIgnored(hGField));
    EXPECT_EQ(ZEK_GFld_GetSpatialRef(hGField), nullptr);
    EXPECT_STREQ(ZEK_GFld_GetNameRef(hGField), "geom");
    ZEK_GFld_Destroy(hGField);
}

TEST(GeomFieldDefn, CopyClonesTheSpatialReference)
{
    ZEKSpatialReference *poSRS = new ZEKSpatialReference();
    poSRS->SetFromUserInput("EPSG:4326");
    ZEKGeomFieldDefn oGField("g", wkbPoint);
    oGField.SetSpatialRef(poSRS);
    poSRS->Release();
    ASSERT_EQ(poSRS->GetReferenceCount(), 1);

    {
        ZEKGeomFieldDefn oCopy(&oGField);
        EXPECT_EQ(poSRS->GetReferenceCount(), 1);
        ASSERT_NE(oCopy.GetSpatialRef(), nullptr);
        EXPECT_NE(oCopy.GetSpatialRef(), poSRS);
        EXPECT_EQ(oCopy.GetSpatialRef()->GetReferenceCount(), 1);
        EXPECT_TRUE(oCopy.IsSame(&oGField));
    }

    oGField.SetSpatialRef(poSRS);
    EXPECT_EQ(poSRS->GetReferenceCount(), 1);
}

TEST(GeomFieldDefn, IsSame)
{
    ZEKGeomFieldDefn oA("geom", wkbPoint);
    ZEKGeomFieldDefn oB("GEOM", wkbPoint);
    EXPECT_FALSE(oA.IsSame(&oB));
    oB.SetName("geom");
    EXPECT_TRUE(oA.IsSame(&oB));
    oB.SetIgnored(TRUE);
    EXPECT_TRUE(oA.IsSame(&oB));

    ZEKSpatialReference *poSRS1 = new ZEKSpatialReference();
    poSRS1->SetFromUserInput("EPSG:32631");
    ZEKSpatialReference *poSRS2 = new ZEKSpatialReference();
    poSRS2->SetFromUserInput("EPSG:32631");
    oA.SetSpatialRef(poSRS1);
    EXPECT_FALSE(oA.IsSame(&oB));
    oB.SetSpatialRef(poSRS2);
    EXPECT_TRUE(oA.IsSame(&oB));
    poSRS1->Release();
    poSRS2->Release();

    oB.SetNullable(FALSE);
    EXPECT_FALSE(oA.IsSame(&oB));
}

TEST(GeomFieldDefn, FlatTypeIsLinearisedWhileCurvesAreDisabled)
{
    ZEKGeomFieldDefn oGField("g", wkbCurvePolygonZ);
    ZEKGeomFieldDefnH hGField = ZEKGeomFieldDefn::ToHandle(&oGField);
    EXPECT_EQ(ZEK_GFld_GetType(hGField), wkbCurvePolygonZ);
    ZEKSetNonLinearGeometriesEnabledFlag(FALSE);
    EXPECT_EQ(ZEK_GFld_GetType(hGField), ZEK_GT_SetZ(wkbPolygon));
    EXPECT_EQ(oGField.GetType(), wkbCurvePolygonZ);
    ZEKSetNonLinearGeometriesEnabledFlag(TRUE);
}

TEST(GeomFieldDefn, NullHandlesAreReported)
{
    ErrorCollector oErrors;
    EXPECT_STREQ(ZEK_GFld_GetNameRef(nullptr), "");
    EXPECT_EQ(oErrors.single(),
              "Pointer 'hDefn' is NULL in 'ZEK_GFld_GetNameRef'.\n");
    oErrors.clear();
    EXPECT_EQ(ZEK_GFld_GetType(nullptr), wkbUnknown);
    ZEK_GFld_SetIgnored(nullptr, TRUE);
    ZEK_GFld_Destroy(nullptr);
    EXPECT_EQ(oErrors.size(), 3u);
    EXPECT_EQ(oErrors.errors()[0].no, QOXE_NullObject);
}

/* ------------------------------------------------------------------------ */
/*      Feature definitions                                                 */
/* ------------------------------------------------------------------------ */

TEST(FeatureDefn, NewDefinitionHasOneUnnamedGeometryField)
{
    ZEKFeatureDefn oDefn("layer");
    EXPECT_EQ(oDefn.GetReferenceCount(), 0);
    EXPECT_EQ(oDefn.GetFieldCount(), 0);
    ASSERT_EQ(oDefn.GetGeomFieldCount(), 1);
    EXPECT_STREQ(oDefn.GetGeomFieldDefn(0)->GetNameRef(), "");
    EXPECT_EQ(oDefn.GetGeomType(), wkbUnknown);
    EXPECT_TRUE(oDefn.GetGeomFieldDefn(0)->IsNullable());

    oDefn.SetGeomType(wkbNone);
    EXPECT_EQ(oDefn.GetGeomFieldCount(), 0);
    EXPECT_EQ(oDefn.GetGeomType(), wkbNone);
    oDefn.SetGeomType(wkbNone);
    EXPECT_EQ(oDefn.GetGeomFieldCount(), 0);

    oDefn.SetGeomType(wkbPoint);
    ASSERT_EQ(oDefn.GetGeomFieldCount(), 1);
    EXPECT_STREQ(oDefn.GetGeomFieldDefn(0)->GetNameRef(), "");
    EXPECT_EQ(oDefn.GetGeomType(), wkbPoint);

    ZEKFeatureDefn oNoName(nullptr);
    EXPECT_STREQ(oNoName.GetName(), "");
}

TEST(FeatureDefn, SetGeomTypeWithTwoGeometryFieldsDeletesNothing)
{
    ZEKFeatureDefn oDefn("layer");
    ZEKGeomFieldDefn oSecond("second", wkbLineString);
    oDefn.AddGeomFieldDefn(&oSecond);
    oDefn.SetGeomType(wkbNone);
    ASSERT_EQ(oDefn.GetGeomFieldCount(), 2);
    EXPECT_EQ(oDefn.GetGeomFieldDefn(0)->GetType(), wkbNone);
    EXPECT_EQ(oDefn.GetGeomType(), wkbNone);
}

TEST(FeatureDefn, IndexChecks)
{
    DefnHolder oDefn(MakeDefn("t", {{"a", ZFTInteger}, {"b", ZFTString}}));
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oDefn->GetFieldDefn(-1), nullptr);
        EXPECT_EQ(oErrors.single(), "Invalid index : -1");
        EXPECT_EQ(oErrors.singleType(), QE_Failure);
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oDefn->GetFieldDefn(2), nullptr);
        EXPECT_EQ(oDefn->GetGeomFieldDefn(1), nullptr);
        EXPECT_EQ(oErrors.size(), 2u);
        EXPECT_EQ(oErrors.errors()[1].msg, "Invalid index : 1");
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oDefn->DeleteFieldDefn(2), ZEKERR_FAILURE);
        EXPECT_EQ(oDefn->DeleteGeomFieldDefn(-1), ZEKERR_FAILURE);
        EXPECT_EQ(oErrors.size(), 0u);
    }
    EXPECT_EQ(oDefn->DeleteFieldDefn(0), ZEKERR_NONE);
    ASSERT_EQ(oDefn->GetFieldCount(), 1);
    EXPECT_STREQ(oDefn->GetFieldDefn(0)->GetNameRef(), "b");
}

TEST(FeatureDefn, FieldLookups)
{
    DefnHolder oDefn(MakeDefn("t", {{"NAME", ZFTString}, {"x", ZFTReal}}));
    EXPECT_EQ(oDefn->GetFieldIndex("name"), 0);
    EXPECT_EQ(oDefn->GetFieldIndexCaseSensitive("name"), -1);
    EXPECT_EQ(oDefn->GetFieldIndexCaseSensitive("NAME"), 0);
    EXPECT_EQ(oDefn->GetFieldIndex("missing"), -1);
    oDefn->GetGeomFieldDefn(0)->SetName("Geom");
    EXPECT_EQ(oDefn->GetGeomFieldIndex("GEOM"), 0);
    EXPECT_EQ(oDefn->GetGeomFieldIndex("ZEK_GEOMETRY"), -1);
}

TEST(FeatureDefn, ReorderFieldDefns)
{
    DefnHolder oDefn(
        MakeDefn("t", {{"x", ZFTInteger}, {"y", ZFTInteger}, {"z", ZFTInteger}}));
    const auto names = [&oDefn]()
    {
        std::string osNames;
        for (int i = 0; i < oDefn->GetFieldCount(); ++i)
            osNames += oDefn->GetFieldDefn(i)->GetNameRef();
        return osNames;
    };

    const int anMap[] = {2, 0, 1};
    EXPECT_EQ(oDefn->ReorderFieldDefns(anMap), ZEKERR_NONE);
    EXPECT_EQ(names(), "zxy");

    ErrorCollector oErrors;
    const int anDup[] = {0, 0, 1};
    EXPECT_EQ(oDefn->ReorderFieldDefns(anDup), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.single(), "Array is not a permutation of [0,2]");
    EXPECT_EQ(names(), "zxy");

    oErrors.clear();
    const int anBad[] = {0, 3, 1};
    EXPECT_EQ(oDefn->ReorderFieldDefns(anBad), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.single(), "Bad value for element 1");

    ZEKFeatureDefn oEmpty("e");
    EXPECT_EQ(oEmpty.ReorderFieldDefns(nullptr), ZEKERR_NONE);
}

TEST(FeatureDefn, ComputeMapForSetFrom)
{
    DefnHolder oDst(MakeDefn("dst", {{"a", ZFTInteger}, {"A", ZFTInteger}}));

    DefnHolder oSrc(MakeDefn("src", {{"A", ZFTInteger}, {"a", ZFTInteger}}));
    EXPECT_EQ(oDst->ComputeMapForSetFrom(oSrc.get(), false),
              (std::vector<int>{1, 0}));

    DefnHolder oSrcB(MakeDefn("src", {{"a", ZFTInteger}, {"b", ZFTInteger}}));
    EXPECT_EQ(oDst->ComputeMapForSetFrom(oSrcB.get(), true),
              (std::vector<int>{0, -1}));
    EXPECT_TRUE(oDst->ComputeMapForSetFrom(oSrcB.get(), false).empty());

    DefnHolder oDst2(MakeDefn("dst", {{"ab", ZFTInteger}, {"AB", ZFTInteger}}));
    DefnHolder oSrcAb(MakeDefn("src", {{"Ab", ZFTInteger}}));
    EXPECT_EQ(oDst2->ComputeMapForSetFrom(oSrcAb.get(), false),
              (std::vector<int>{1}));

    /* The first of duplicate exact names wins. */
    DefnHolder oDst3(MakeDefn("dst", {{"d", ZFTInteger}, {"d", ZFTInteger}}));
    DefnHolder oSrcD(MakeDefn("src", {{"d", ZFTInteger}}));
    EXPECT_EQ(oDst3->ComputeMapForSetFrom(oSrcD.get(), false),
              (std::vector<int>{0}));

    ZEKFeatureDefn oNoFields("none");
    EXPECT_TRUE(oDst->ComputeMapForSetFrom(&oNoFields, false).empty());
}

TEST(FeatureDefn, ReferenceCounting)
{
    ZEKFeatureDefn *poDefn = ZEKFeatureDefn::CreateFeatureDefn("rc");
    EXPECT_EQ(poDefn->Reference(), 1);
    EXPECT_EQ(poDefn->Dereference(), 0);
    EXPECT_EQ(poDefn->GetReferenceCount(), 0);
    EXPECT_EQ(poDefn->Reference(), 1);
    poDefn->Release(); /* deleted here: LeakSanitizer would tell otherwise */

    ZEKFeatureDefnH hDefn = ZEK_FD_Create("flat");
    EXPECT_EQ(ZEK_FD_Reference(hDefn), 1);
    EXPECT_EQ(ZEK_FD_Reference(hDefn), 2);
    EXPECT_EQ(ZEK_FD_Dereference(hDefn), 1);
    EXPECT_EQ(ZEK_FD_GetReferenceCount(hDefn), 1);
    ZEK_FD_Destroy(hDefn); /* whatever the count */
    ZEK_FD_Destroy(nullptr);
}

TEST(FeatureDefn, KelmoHack)
{
    ZEKFeatureDefn oDefn("k");
    oDefn.SetGeomType(static_cast<ZEKwkbGeometryType>(ZEK_GT_SetZ(wkbUnknown)));
    EXPECT_EQ(oDefn.GetGeomType(), ZEK_GT_SetZ(wkbUnknown));
    QOXSetConfigOption("KELMO_HACK", "YES");
    EXPECT_EQ(oDefn.GetGeomType(), wkbUnknown);
    QOXSetConfigOption("KELMO_HACK", nullptr);
}

TEST(FeatureDefn, IsSameAndClone)
{
    DefnHolder oA(MakeDefn("t", {{"x", ZFTInteger}, {"y", ZFTString}}));
    DefnHolder oB(MakeDefn("t", {{"y", ZFTString}, {"x", ZFTInteger}}));
    EXPECT_FALSE(oA->IsSame(oB.get()));

    oA->SetStyleIgnored(true);
    oA->GetFieldDefn(0)->SetIgnored(TRUE);
    ZEKGeomFieldDefn oSecond("g2", wkbPoint);
    oA->AddGeomFieldDefn(&oSecond);

    std::unique_ptr<ZEKFeatureDefn> poClone(oA->Clone());
    EXPECT_EQ(poClone->GetReferenceCount(), 0);
    EXPECT_TRUE(poClone->IsSame(oA.get()));
    EXPECT_EQ(poClone->GetGeomFieldCount(), 2);
    EXPECT_FALSE(poClone->IsStyleIgnored());
    EXPECT_FALSE(poClone->GetFieldDefn(0)->IsIgnored());

    EXPECT_TRUE(ZEK_FD_IsSame(ZEKFeatureDefn::ToHandle(oA.get()),
                              ZEKFeatureDefn::ToHandle(poClone.get())));
    ErrorCollector oErrors;
    EXPECT_FALSE(ZEK_FD_IsSame(ZEKFeatureDefn::ToHandle(oA.get()), nullptr));
    EXPECT_EQ(oErrors.single(),
              "Pointer 'hOtherFDefn' is NULL in 'ZEK_FD_IsSame'.\n");
}

TEST(FeatureDefn, GeometryIgnoredFollowsTheFirstGeometryField)
{
    ZEKFeatureDefn oDefn("g");
    EXPECT_FALSE(oDefn.IsGeometryIgnored());
    oDefn.SetGeometryIgnored(TRUE);
    EXPECT_TRUE(oDefn.GetGeomFieldDefn(0)->IsIgnored());
    EXPECT_TRUE(oDefn.IsGeometryIgnored());
    oDefn.SetGeomType(wkbNone);
    EXPECT_FALSE(oDefn.IsGeometryIgnored());
    oDefn.SetGeometryIgnored(TRUE);
}

TEST(FeatureDefn, AddGeomFieldDefnTakingOwnership)
{
    ZEKFeatureDefn oDefn("own");
    std::unique_ptr<ZEKGeomFieldDefn> poGField(
        new ZEKGeomFieldDefn("moved", wkbPolygon));
    ZEKGeomFieldDefn *poRaw = poGField.get();
    oDefn.AddGeomFieldDefn(std::move(poGField));
    EXPECT_EQ(poGField, nullptr);
    EXPECT_EQ(oDefn.GetGeomFieldDefn(1), poRaw);
}

TEST(FeatureDefn, FlatGeomTypeIsLinearised)
{
    ZEKFeatureDefnH hDefn = ZEK_FD_Create("c");
    ZEK_FD_SetGeomType(hDefn, wkbMultiSurface);
    ZEKSetNonLinearGeometriesEnabledFlag(FALSE);
    EXPECT_EQ(ZEK_FD_GetGeomType(hDefn), wkbMultiPolygon);
    ZEKSetNonLinearGeometriesEnabledFlag(TRUE);
    EXPECT_EQ(ZEK_FD_GetGeomType(hDefn), wkbMultiSurface);
    ZEK_FD_Destroy(hDefn);
}

}  // namespace
