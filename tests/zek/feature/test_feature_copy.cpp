// Whole-feature operations: deep copy, copies between schemas, equality,
// validation, defaults and the readable dump.
#include "feature_test_helpers.h"

#include "qox_time.h"
#include "zek_featurestyle.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace
{

std::string Dump(const ZEKFeature &oFeat, QSLConstList papszOptions = nullptr)
{
    char *pszBuffer = nullptr;
    size_t nSize = 0;
    FILE *fp = open_memstream(&pszBuffer, &nSize);
    oFeat.DumpReadable(fp, papszOptions);
    fclose(fp);
    std::string osText(pszBuffer, nSize);
    free(pszBuffer);
    return osText;
}

/* ------------------------------------------------------------------------ */
/*      Clone                                                               */
/* ------------------------------------------------------------------------ */

TEST(FeatureCopy, CloneCopiesAllButTheStyleTable)
{
    DefnHolder oDefn(
        MakeDefn("t", {{"s", ZFTString}, {"l", ZFTStringList}, {"n", ZFTReal}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetFID(9);
    oFeat.SetField(0, "value");
    oFeat.SetField(1, "(2:a,b)");
    oFeat.SetFieldNull(2);
    oFeat.SetGeometryDirectly(GeomFromWkt("POINT (1 2)"));
    oFeat.SetStyleString("PEN(c:#000000)");
    oFeat.SetNativeData("{\"a\":1}");
    oFeat.SetNativeMediaType("application/json");
    oFeat.SetStyleTableDirectly(new ZEKStyleTable());

    ZEKFeatureUniquePtr poClone(oFeat.Clone());
    ASSERT_NE(poClone, nullptr);
    EXPECT_EQ(poClone->GetDefnRef(), oDefn.get());
    EXPECT_EQ(poClone->GetFID(), 9);
    EXPECT_TRUE(poClone->Equal(&oFeat));
    EXPECT_TRUE(poClone->IsFieldNull(2));
    EXPECT_NE(poClone->GetGeometryRef(), oFeat.GetGeometryRef());
    EXPECT_STREQ(poClone->GetStyleString(), "PEN(c:#000000)");
    EXPECT_STREQ(poClone->GetNativeData(), "{\"a\":1}");
    EXPECT_STREQ(poClone->GetNativeMediaType(), "application/json");
    EXPECT_EQ(poClone->GetStyleTable(), nullptr);
    EXPECT_EQ(oDefn->GetReferenceCount(), 3);

    ZEKFeatureH hClone = ZEK_F_Clone(ZEKFeature::ToHandle(&oFeat));
    EXPECT_TRUE(ZEK_F_Equal(hClone, ZEKFeature::ToHandle(&oFeat)));
    ZEK_F_Destroy(hClone);
}

/* ------------------------------------------------------------------------ */
/*      SetFrom                                                             */
/* ------------------------------------------------------------------------ */

TEST(FeatureCopy, SetFromMapsFieldsByName)
{
    DefnHolder oSrcDefn(MakeDefn(
        "src", {{"Name", ZFTString}, {"pop", ZFTInteger}, {"extra", ZFTReal}}));
    DefnHolder oDstDefn(
        MakeDefn("dst", {{"POP", ZFTReal}, {"name", ZFTString}}));
    ZEKFeature oSrc(oSrcDefn.get());
    oSrc.SetFID(4);
    oSrc.SetField(0, "Paris");
    oSrc.SetField(1, 2100000);
    oSrc.SetField(2, 1.5);
    oSrc.SetGeometryDirectly(GeomFromWkt("POINT (2.35 48.85)"));
    oSrc.SetStyleString("SYMBOL(id:a)");

    ZEKFeature oDst(oDstDefn.get());
    oDst.SetFID(77);
    oDst.SetField(1, "old");

    /* Strict: "extra" has no counterpart, nothing changes. */
    EXPECT_EQ(oDst.SetFrom(&oSrc, FALSE), ZEKERR_FAILURE);
    EXPECT_EQ(oDst.GetFID(), 77);
    EXPECT_STREQ(oDst.GetFieldAsString(1), "old");
    EXPECT_EQ(oDst.GetGeometryRef(), nullptr);

    EXPECT_EQ(oDst.SetFrom(&oSrc, TRUE), ZEKERR_NONE);
    EXPECT_EQ(oDst.GetFID(), -1);
    EXPECT_DOUBLE_EQ(oDst.GetFieldAsDouble(0), 2100000.0);
    EXPECT_STREQ(oDst.GetFieldAsString(1), "Paris");
    ASSERT_NE(oDst.GetGeometryRef(), nullptr);
    EXPECT_TRUE(oDst.GetGeometryRef()->Equals(oSrc.GetGeometryRef()));
    EXPECT_STREQ(oDst.GetStyleString(), "SYMBOL(id:a)");

    EXPECT_EQ(oDst.SetFrom(&oDst, TRUE), ZEKERR_FAILURE);
}

TEST(FeatureCopy, SetFromSourceWithoutFields)
{
    DefnHolder oSrcDefn(MakeDefn("src", {}));
    DefnHolder oDstDefn(MakeDefn("dst", {{"a", ZFTInteger}}));
    ZEKFeature oSrc(oSrcDefn.get());
    oSrc.SetGeometryDirectly(GeomFromWkt("POINT (1 1)"));
    oSrc.SetStyleString("PEN(w:1px)");
    oSrc.SetNativeData("native");
    ZEKFeature oDst(oDstDefn.get());
    oDst.SetField(0, 3);

    EXPECT_EQ(oDst.SetFrom(&oSrc, FALSE), ZEKERR_NONE);
    EXPECT_NE(oDst.GetGeometryRef(), nullptr);
    EXPECT_STREQ(oDst.GetStyleString(), "PEN(w:1px)");
    EXPECT_STREQ(oDst.GetNativeData(), "native");
    EXPECT_EQ(oDst.GetFieldAsInteger(0), 3);
}

TEST(FeatureCopy, SetFromGeometryFields)
{
    /* One destination geometry field: the source field of the same name,
     * else the source's first geometry. */
    DefnHolder oSrcDefn(MakeDefn("src", {}));
    oSrcDefn->GetGeomFieldDefn(0)->SetName("other");
    ZEKGeomFieldDefn oSecond("GEOM", wkbUnknown);
    oSrcDefn->AddGeomFieldDefn(&oSecond);
    ZEKFeature oSrc(oSrcDefn.get());
    oSrc.SetGeomFieldDirectly(0, GeomFromWkt("POINT (0 0)"));
    oSrc.SetGeomFieldDirectly(1, GeomFromWkt("POINT (5 5)"));

    DefnHolder oDstDefn(MakeDefn("dst", {}));
    oDstDefn->GetGeomFieldDefn(0)->SetName("geom");
    ZEKFeature oDst(oDstDefn.get());
    ASSERT_EQ(oDst.SetFrom(&oSrc), ZEKERR_NONE);
    EXPECT_TRUE(oDst.GetGeometryRef()->Equals(oSrc.GetGeomFieldRef(1)));

    oDstDefn->GetGeomFieldDefn(0)->SetName("unrelated");
    ASSERT_EQ(oDst.SetFrom(&oSrc), ZEKERR_NONE);
    EXPECT_TRUE(oDst.GetGeometryRef()->Equals(oSrc.GetGeomFieldRef(0)));

    /* Several destination fields: by name only; unmatched slots empty. */
    DefnHolder oMultiDefn(MakeDefn("multi", {}));
    oMultiDefn->GetGeomFieldDefn(0)->SetName("nomatch");
    ZEKGeomFieldDefn oOther("Other", wkbUnknown);
    oMultiDefn->AddGeomFieldDefn(&oOther);
    ZEKFeature oMulti(oMultiDefn.get());
    oMulti.SetGeomFieldDirectly(0, GeomFromWkt("POINT (9 9)"));
    ASSERT_EQ(oMulti.SetFrom(&oSrc), ZEKERR_NONE);
    EXPECT_EQ(oMulti.GetGeomFieldRef(0), nullptr);
    EXPECT_TRUE(oMulti.GetGeomFieldRef(1)->Equals(oSrc.GetGeomFieldRef(0)));
}

TEST(FeatureCopy, SetFieldsFromConversions)
{
    DefnHolder oSrcDefn(MakeDefn("src", {{"il", ZFTIntegerList},
                                         {"d", ZFTDateTime},
                                         {"b", ZFTBinary},
                                         {"s", ZFTString},
                                         {"i", ZFTInteger},
                                         {"u", ZFTString},
                                         {"n", ZFTString}}));
    DefnHolder oDstDefn(MakeDefn("dst", {{"text", ZFTString},
                                         {"int", ZFTInteger},
                                         {"date", ZFTDate},
                                         {"strlist", ZFTStringList},
                                         {"real", ZFTReal},
                                         {"bin", ZFTBinary}}));
    ZEKFeature oSrc(oSrcDefn.get());
    const int anList[] = {1, 2};
    oSrc.SetField(0, 2, anList);
    oSrc.SetField(1, 2024, 5, 6, 7, 8, 9.0f, 100);
    oSrc.SetField(2, 2, static_cast<const void *>("\x0a\x0b"));
    oSrc.SetField(3, "12.5");
    oSrc.SetField(4, 42);
    oSrc.SetFieldNull(6);

    struct Case
    {
        int iSrc;
        int iDst;
        int bForgiving;
        ZEKErrorCode eExpected;
        const char *pszExpected; /* null: the destination is unset */
    } const aoCases[] = {
        {0, 0, FALSE, ZEKERR_NONE, "(2:1,2)"},
        {0, 4, FALSE, ZEKERR_NONE, nullptr},
        {1, 2, FALSE, ZEKERR_NONE, "2024/05/06"},
        {1, 0, FALSE, ZEKERR_NONE, "2024/05/06 07:08:09+00"},
        {1, 3, FALSE, ZEKERR_NONE, "(1:2024/05/06 07:08:09+00)"},
        {1, 1, FALSE, ZEKERR_FAILURE, nullptr},
        {1, 1, TRUE, ZEKERR_NONE, nullptr},
        {2, 5, FALSE, ZEKERR_NONE, "0A0B"},
        {2, 0, FALSE, ZEKERR_NONE, "0A0B"},
        {2, 1, FALSE, ZEKERR_FAILURE, nullptr},
        {3, 4, FALSE, ZEKERR_NONE, "12.5"},
        {3, 1, FALSE, ZEKERR_NONE, "12"},
        {4, 0, FALSE, ZEKERR_NONE, "42"},
        {5, 0, FALSE, ZEKERR_NONE, nullptr},
    };
    for (const Case &oCase : aoCases)
    {
        ZEKFeature oDst(oDstDefn.get());
        std::vector<int> anMap(7, -1);
        anMap[static_cast<size_t>(oCase.iSrc)] = oCase.iDst;
        ErrorCollector oErrors;
        EXPECT_EQ(oDst.SetFieldsFrom(&oSrc, anMap.data(), oCase.bForgiving),
                  oCase.eExpected)
            << oCase.iSrc << "->" << oCase.iDst;
        if (oCase.pszExpected == nullptr)
            EXPECT_FALSE(oDst.IsFieldSet(oCase.iDst))
                << oCase.iSrc << "->" << oCase.iDst;
        else
            EXPECT_STREQ(oDst.GetFieldAsString(oCase.iDst), oCase.pszExpected)
                << oCase.iSrc << "->" << oCase.iDst;
    }

    /* Null and unset travel as markers; a map entry past the destination
     * fields stops the copy. */
    ZEKFeature oDst(oDstDefn.get());
    oDst.SetField(0, "was set");
    oDst.SetField(1, 5);
    const int anMarkers[] = {-1, -1, -1, -1, -1, 0, 1};
    EXPECT_EQ(oDst.SetFieldsFrom(&oSrc, anMarkers), ZEKERR_NONE);
    EXPECT_FALSE(oDst.IsFieldSet(0));
    EXPECT_TRUE(oDst.IsFieldNull(1));
    const int anTooFar[] = {0, 9, -1, -1, -1, -1, -1};
    EXPECT_EQ(oDst.SetFieldsFrom(&oSrc, anTooFar), ZEKERR_FAILURE);
    EXPECT_STREQ(oDst.GetFieldAsString(0), "(2:1,2)");
}

TEST(FeatureCopy, FlatSetFromWithMap)
{
    DefnHolder oDefn(MakeDefn("t", {{"a", ZFTInteger}, {"b", ZFTInteger}}));
    ZEKFeature oSrc(oDefn.get());
    oSrc.SetField(0, 1);
    oSrc.SetField(1, 2);
    ZEKFeature oDst(oDefn.get());
    const int anSwap[] = {1, 0};
    EXPECT_EQ(ZEK_F_SetFromWithMap(ZEKFeature::ToHandle(&oDst),
                                   ZEKFeature::ToHandle(&oSrc), TRUE, anSwap),
              ZEKERR_NONE);
    EXPECT_EQ(oDst.GetFieldAsInteger(0), 2);
    EXPECT_EQ(oDst.GetFieldAsInteger(1), 1);
}

/* ------------------------------------------------------------------------ */
/*      Equality                                                            */
/* ------------------------------------------------------------------------ */

TEST(FeatureCopy, Equality)
{
    DefnHolder oDefn(MakeDefn("t", {{"r", ZFTReal},
                                    {"rl", ZFTRealList},
                                    {"s", ZFTString},
                                    {"d", ZFTDateTime}}));
    ZEKFeature oA(oDefn.get());
    ZEKFeature oB(oDefn.get());
    EXPECT_TRUE(oA.Equal(&oB));

    oA.SetField(0, std::nan(""));
    EXPECT_FALSE(oA.Equal(&oB));
    oB.SetField(0, std::nan(""));
    EXPECT_TRUE(oA.Equal(&oB));
    oB.SetField(0, 0.0);
    EXPECT_FALSE(oA.Equal(&oB));
    oB.SetField(0, std::nan(""));

    const double adfA[] = {1.0, std::nan("")};
    oA.SetField(1, 2, adfA);
    oB.SetField(1, 2, adfA);
    EXPECT_TRUE(oA.Equal(&oB));
    const double adfB[] = {1.0, 2.0};
    oB.SetField(1, 2, adfB);
    EXPECT_FALSE(oA.Equal(&oB));
    oB.SetField(1, 2, adfA);

    oA.SetFieldNull(2);
    EXPECT_FALSE(oA.Equal(&oB));
    oB.SetFieldNull(2);
    EXPECT_TRUE(oA.Equal(&oB));

    oA.SetField(3, 2020, 1, 1, 0, 0, 0.0f, 100);
    oB.SetField(3, 2020, 1, 1, 0, 0, 0.0f, 104);
    EXPECT_FALSE(oA.Equal(&oB));
    oB.SetField(3, 2020, 1, 1, 0, 0, 0.0f, 100);
    EXPECT_TRUE(oA.Equal(&oB));

    oA.SetGeometryDirectly(GeomFromWkt("POINT (1 1)"));
    EXPECT_FALSE(oA.Equal(&oB));
    oB.SetGeometryDirectly(GeomFromWkt("POINT (1 1)"));
    EXPECT_TRUE(oA.Equal(&oB));

    /* Style and native data are not compared. */
    oA.SetStyleString("PEN(c:#FFFFFF)");
    oA.SetNativeData("x");
    EXPECT_TRUE(oA.Equal(&oB));

    oB.SetFID(1);
    EXPECT_FALSE(oA.Equal(&oB));
}

TEST(FeatureCopy, EqualityNeedsTheSameDefinitionObject)
{
    DefnHolder oDefn1(MakeDefn("t", {{"a", ZFTInteger}}));
    DefnHolder oDefn2(MakeDefn("t", {{"a", ZFTInteger}}));
    ASSERT_TRUE(oDefn1->IsSame(oDefn2.get()));
    ZEKFeature oA(oDefn1.get());
    ZEKFeature oB(oDefn2.get());
    oA.SetField(0, 1);
    oB.SetField(0, 1);
    EXPECT_FALSE(oA.Equal(&oB));
}

/* ------------------------------------------------------------------------ */
/*      Validation                                                          */
/* ------------------------------------------------------------------------ */

TEST(FeatureValidate, NullContent)
{
    DefnHolder oDefn(MakeDefn("t", {{"a", ZFTInteger}, {"b", ZFTString}}));
    oDefn->GetFieldDefn(0)->SetNullable(FALSE);
    oDefn->GetFieldDefn(1)->SetNullable(FALSE);
    oDefn->GetFieldDefn(1)->SetDefault("'x'");
    oDefn->GetGeomFieldDefn(0)->SetNullable(FALSE);
    oDefn->GetGeomFieldDefn(0)->SetName("shape");
    ZEKFeature oFeat(oDefn.get());

    {
        ErrorCollector oErrors;
        EXPECT_FALSE(oFeat.Validate(ZEK_F_VAL_NULL, TRUE));
        ASSERT_EQ(oErrors.size(), 3u);
        EXPECT_EQ(oErrors.errors()[0].msg,
                  "Geometry field shape has a NULL content which is not allowed");
        EXPECT_EQ(oErrors.errors()[1].msg,
                  "Field a has a NULL content which is not allowed");
        EXPECT_EQ(oErrors.errors()[2].msg,
                  "Field b has a NULL content which is not allowed");
    }
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(oFeat.Validate(ZEK_F_VAL_NULL |
                                        ZEK_F_VAL_ALLOW_NULL_WHEN_DEFAULT,
                                    FALSE));
        EXPECT_EQ(oErrors.size(), 0u);
    }

    oFeat.SetGeometryDirectly(GeomFromWkt("POINT (0 0)"));
    oFeat.SetFieldNull(0); /* null counts as set */
    EXPECT_TRUE(oFeat.Validate(ZEK_F_VAL_NULL | ZEK_F_VAL_ALLOW_NULL_WHEN_DEFAULT,
                               TRUE));
    EXPECT_FALSE(oFeat.Validate(ZEK_F_VAL_NULL, FALSE));
}

TEST(FeatureValidate, GeometryTypes)
{
    struct Case
    {
        ZEKwkbGeometryType eDeclared;
        const char *pszWKT;
        int nFlags;
        bool bValid;
    } const aoCases[] = {
        {wkbPoint, "POINT (1 2)", ZEK_F_VAL_GEOM_TYPE, true},
        {wkbPoint, "LINESTRING (0 0,1 1)", ZEK_F_VAL_GEOM_TYPE, false},
        {wkbPoint, "POINT Z (1 2 3)", ZEK_F_VAL_GEOM_TYPE, false},
        {wkbPoint, "POINT Z (1 2 3)",
         ZEK_F_VAL_GEOM_TYPE | ZEK_F_VAL_ALLOW_DIFFERENT_GEOM_DIM, true},
        {wkbUnknown, "LINESTRING (0 0,1 1)", ZEK_F_VAL_GEOM_TYPE, true},
        {ZEK_GT_SetZ(wkbUnknown), "POINT Z (1 2 3)", ZEK_F_VAL_GEOM_TYPE, true},
        {ZEK_GT_SetZ(wkbUnknown), "POINT (1 2)", ZEK_F_VAL_GEOM_TYPE, false},
        {ZEK_GT_SetZ(wkbUnknown), "POINT (1 2)",
         ZEK_F_VAL_GEOM_TYPE | ZEK_F_VAL_ALLOW_DIFFERENT_GEOM_DIM, true},
        {wkbPolygon, "POINT (1 2)", ZEK_F_VAL_NULL, true},
    };
    for (const Case &oCase : aoCases)
    {
        DefnHolder oDefn(MakeDefn("t", {}));
        oDefn->SetGeomType(oCase.eDeclared);
        ZEKFeature oFeat(oDefn.get());
        oFeat.SetGeometryDirectly(GeomFromWkt(oCase.pszWKT));
        EXPECT_EQ(oFeat.Validate(oCase.nFlags, FALSE) != 0, oCase.bValid)
            << oCase.pszWKT << " as " << ZEKGeometryTypeToName(oCase.eDeclared);
    }

    DefnHolder oDefn(MakeDefn("t", {}));
    oDefn->SetGeomType(wkbPolygon);
    oDefn->GetGeomFieldDefn(0)->SetName("area");
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetGeometryDirectly(GeomFromWkt("POINT (1 2)"));
    ErrorCollector oErrors;
    EXPECT_FALSE(oFeat.Validate(ZEK_F_VAL_ALL, TRUE));
    EXPECT_EQ(oErrors.single(),
              std::string("Geometry field area has a ") +
                  ZEKGeometryTypeToName(wkbPoint) + " geometry whereas " +
                  ZEKGeometryTypeToName(wkbPolygon) + " is expected");
}

TEST(FeatureValidate, WidthCountsUTF8Characters)
{
    DefnHolder oDefn(MakeDefn("t", {{"s", ZFTString, ZFSTNone, 3}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetField(0, "ab\xC3\xA9"); /* three characters, four bytes */
    EXPECT_TRUE(oFeat.Validate(ZEK_F_VAL_WIDTH, TRUE));

    oFeat.SetField(0, "a\xC3\xA9" "cd");
    ErrorCollector oErrors;
    EXPECT_FALSE(oFeat.Validate(ZEK_F_VAL_WIDTH, TRUE));
    EXPECT_EQ(oErrors.single(),
              "Field s has a 4 UTF-8 characters whereas a maximum of 3 is "
              "allowed");

    /* Text that is not UTF-8 is not measured. */
    oFeat.SetField(0, "abcd\xFF");
    EXPECT_TRUE(oFeat.Validate(ZEK_F_VAL_WIDTH, TRUE));
}

/* ------------------------------------------------------------------------ */
/*      Defaults                                                            */
/* ------------------------------------------------------------------------ */

TEST(FeatureDefaults, FillUnsetWithDefault)
{
    DefnHolder oDefn(MakeDefn("t", {{"quoted", ZFTString},
                                    {"plain", ZFTString},
                                    {"num", ZFTInteger},
                                    {"nullint", ZFTInteger},
                                    {"stamp", ZFTDateTime},
                                    {"fixed", ZFTDateTime},
                                    {"bad", ZFTDate},
                                    {"keep", ZFTString},
                                    {"none", ZFTString}}));
    const char *const apszDefaults[] = {"'it''s'",
                                        "NULL",
                                        "12",
                                        "NULL",
                                        "CURRENT_TIMESTAMP",
                                        "'2021/03/04 05:06:07.5'",
                                        "'soon'",
                                        "'kept'",
                                        nullptr};
    for (int i = 0; i < 9; ++i)
        oDefn->GetFieldDefn(i)->SetDefault(apszDefaults[i]);

    ZEKFeature oFeat(oDefn.get());
    oFeat.SetField(7, "mine");

    const time_t nBefore = time(nullptr);
    ErrorCollector oErrors;
    oFeat.FillUnsetWithDefault(FALSE, nullptr);
    const time_t nAfter = time(nullptr);

    EXPECT_STREQ(oFeat.GetFieldAsString(0), "it's");
    EXPECT_STREQ(oFeat.GetFieldAsString(1), "NULL");
    EXPECT_EQ(oFeat.GetFieldAsInteger(2), 12);
    EXPECT_TRUE(oFeat.IsFieldSetAndNotNull(3));
    EXPECT_EQ(oFeat.GetFieldAsInteger(3), 0);
    ASSERT_EQ(oErrors.size(), 1u);
    EXPECT_EQ(oErrors.single(),
              "Value 'NULL' of field t.nullint parsed incompletely to integer "
              "0.");

    int nYear, nMonth, nDay, nHour, nMinute, nTZ;
    float fSecond;
    ASSERT_TRUE(oFeat.GetFieldAsDateTime(4, &nYear, &nMonth, &nDay, &nHour,
                                         &nMinute, &fSecond, &nTZ));
    EXPECT_EQ(nTZ, 100);
    struct tm sTm;
    memset(&sTm, 0, sizeof(sTm));
    sTm.tm_year = nYear - 1900;
    sTm.tm_mon = nMonth - 1;
    sTm.tm_mday = nDay;
    sTm.tm_hour = nHour;
    sTm.tm_min = nMinute;
    sTm.tm_sec = static_cast<int>(fSecond);
    const int64_t nStamp = QOXYMDHMSToUnixTime(&sTm);
    EXPECT_GE(nStamp, static_cast<int64_t>(nBefore));
    EXPECT_LE(nStamp, static_cast<int64_t>(nAfter));

    EXPECT_STREQ(oFeat.GetFieldAsString(5), "2021/03/04 05:06:07.500+00");
    EXPECT_FALSE(oFeat.IsFieldSet(6));
    EXPECT_STREQ(oFeat.GetFieldAsString(7), "mine");
    EXPECT_FALSE(oFeat.IsFieldSet(8));
}

TEST(FeatureDefaults, NotNullableOnlyAndNullFields)
{
    DefnHolder oDefn(MakeDefn("t", {{"a", ZFTInteger}, {"b", ZFTInteger},
                                    {"c", ZFTInteger}}));
    for (int i = 0; i < 3; ++i)
        oDefn->GetFieldDefn(i)->SetDefault("5");
    oDefn->GetFieldDefn(1)->SetNullable(FALSE);
    oDefn->GetFieldDefn(2)->SetNullable(FALSE);
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetFieldNull(2);
    ZEK_F_FillUnsetWithDefault(ZEKFeature::ToHandle(&oFeat), TRUE, nullptr);
    EXPECT_FALSE(oFeat.IsFieldSet(0));
    EXPECT_EQ(oFeat.GetFieldAsInteger(1), 5);
    EXPECT_TRUE(oFeat.IsFieldNull(2));
}

/* ------------------------------------------------------------------------ */
/*      Readable dump                                                       */
/* ------------------------------------------------------------------------ */

TEST(FeatureDump, Layout)
{
    DefnHolder oDefn(MakeDefn("roads", {{"name", ZFTString},
                                        {"lanes", ZFTInteger, ZFSTInt16},
                                        {"closed", ZFTInteger},
                                        {"note", ZFTString}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetFID(5);
    oFeat.SetField(0, "A1");
    oFeat.SetField(1, 2);
    oFeat.SetFieldNull(2);
    oFeat.SetStyleString("PEN(c:#FF0000)");
    oFeat.SetGeometryDirectly(GeomFromWkt("POINT (1 2)"));

    const std::string osDump = Dump(oFeat);
    const std::string osExpectedHead = "ZEKFeature(roads):5\n"
                                       "  name (String) = A1\n"
                                       "  lanes (Integer(Int16)) = 2\n"
                                       "  closed (Integer) = (null)\n"
                                       "  Style = PEN(c:#FF0000)\n"
                                       "  ";
    EXPECT_EQ(osDump.substr(0, osExpectedHead.size()), osExpectedHead)
        << osDump;
    EXPECT_NE(osDump.find("POINT"), std::string::npos);
    ASSERT_GE(osDump.size(), 2u);
    EXPECT_EQ(osDump.substr(osDump.size() - 2), "\n\n");

    const char *const apszOptions[] = {"DISPLAY_FIELDS=NO", "DISPLAY_STYLE=OFF",
                                       "DISPLAY_GEOMETRY=no", nullptr};
    EXPECT_EQ(Dump(oFeat, apszOptions), "ZEKFeature(roads):5\n\n");
}

TEST(FeatureDump, NamesGeometryFieldsWhenThereAreSeveral)
{
    DefnHolder oDefn(MakeDefn("t", {}));
    oDefn->GetGeomFieldDefn(0)->SetName("first");
    ZEKGeomFieldDefn oSecond("second", wkbUnknown);
    oDefn->AddGeomFieldDefn(&oSecond);
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetGeomFieldDirectly(1, GeomFromWkt("POINT (3 4)"));
    const std::string osDump = Dump(oFeat);
    EXPECT_NE(osDump.find("\n  second = "), std::string::npos) << osDump;
    EXPECT_EQ(osDump.find("first"), std::string::npos) << osDump;
}

}  // namespace
