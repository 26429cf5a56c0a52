// The field proxy (indexing by name or number, reading by conversion,
// assigning through the setters) and iteration over a feature's fields.
#include "feature_test_helpers.h"

namespace
{

TEST(FieldValue, IndexingByNameAndNumber)
{
    DefnHolder oDefn(MakeDefn("t", {{"name", ZFTString}, {"n", ZFTInteger}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat["NAME"] = "x";
    oFeat[1] = 7;
    EXPECT_STREQ(oFeat.GetFieldAsString(0), "x");
    EXPECT_EQ(oFeat.GetFieldAsInteger(1), 7);

    const ZEKFeature &oConst = oFeat;
    EXPECT_EQ(static_cast<int>(oConst["n"]), 7);
    EXPECT_STREQ(oConst[0].GetName(), "name");
    EXPECT_EQ(oConst[0].GetType(), ZFTString);
    EXPECT_EQ(oConst[1].GetIndex(), 1);

    EXPECT_THROW(oFeat["missing"], ZEKFeature::FieldNotFoundException);
    EXPECT_THROW(oConst["missing"], ZEKFeature::FieldNotFoundException);
}

TEST(FieldValue, IterationVisitsEveryFieldInOrder)
{
    DefnHolder oDefn(MakeDefn(
        "t", {{"a", ZFTInteger}, {"b", ZFTInteger}, {"c", ZFTInteger}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat.SetField(0, 10);
    oFeat.SetField(2, 30);

    std::vector<int> anIndices;
    std::vector<int> anValues;
    for (const auto &oField : oFeat)
    {
        anIndices.push_back(oField.GetIndex());
        anValues.push_back(oField.IsUnset() ? -1 : oField.GetAsInteger());
    }
    EXPECT_EQ(anIndices, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(anValues, (std::vector<int>{10, -1, 30}));

    DefnHolder oEmpty(MakeDefn("e", {}));
    ZEKFeature oNoFields(oEmpty.get());
    EXPECT_FALSE(oNoFields.begin() != oNoFields.end());
}

TEST(FieldValue, ReadsConvert)
{
    DefnHolder oDefn(MakeDefn("t", {{"r", ZFTReal},
                                    {"rl", ZFTRealList},
                                    {"il", ZFTIntegerList},
                                    {"sl", ZFTStringList},
                                    {"d", ZFTDateTime},
                                    {"i64l", ZFTInteger64List}}));
    ZEKFeature oFeat(oDefn.get());
    oFeat[0] = 2.75;
    EXPECT_EQ(oFeat[0].GetAsInteger(), 2);
    EXPECT_EQ(oFeat[0].GetAsInteger64(), 2);
    EXPECT_STREQ(oFeat[0].GetAsString(), "2.75");
    EXPECT_EQ(oFeat[0].GetDouble(), 2.75);
    EXPECT_EQ(static_cast<double>(oFeat[0]), 2.75);

    oFeat[1] = std::vector<double>{1.5, 2.5};
    EXPECT_TRUE(oFeat[1].GetAsIntegerList().empty());
    EXPECT_EQ(oFeat[1].GetAsDoubleList(), (std::vector<double>{1.5, 2.5}));

    oFeat[2] = std::vector<int>{4, 5};
    const std::vector<int> anList = oFeat[2].GetAsIntegerList();
    EXPECT_EQ(anList, (std::vector<int>{4, 5}));

    oFeat[3] = std::vector<std::string>{"p", "q"};
    EXPECT_EQ(oFeat[3].GetAsStringList(), (std::vector<std::string>{"p", "q"}));
    QSLConstList papszList = oFeat[3];
    EXPECT_EQ(papszList, oFeat.GetFieldAsStringList(3));

    oFeat[4].SetDateTime(2020, 2, 3, 4, 5, 6.5f, 100);
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nTZ = 0;
    float fSecond = 0.f;
    EXPECT_TRUE(oFeat[4].GetDateTime(&nYear, &nMonth, &nDay, &nHour, &nMinute,
                                     &fSecond, &nTZ));
    EXPECT_EQ(nYear, 2020);
    EXPECT_EQ(fSecond, 6.5f);
    EXPECT_EQ(nTZ, 100);

    oFeat[5] = std::vector<int64_t>{int64_t(1) << 33};
    EXPECT_EQ(oFeat[5].GetAsInteger64List(),
              (std::vector<int64_t>{int64_t(1) << 33}));

    /* An empty vector passes a count of 0. */
    oFeat[2] = std::vector<int>{};
    EXPECT_TRUE(oFeat[2].GetAsIntegerList().empty());
    EXPECT_FALSE(oFeat[2].empty());
}

TEST(FieldValue, StatesAndClearing)
{
    DefnHolder oDefn(MakeDefn("t", {{"s", ZFTString}}));
    ZEKFeature oFeat(oDefn.get());
    EXPECT_TRUE(oFeat[0].empty());
    oFeat[0] = std::string("v");
    EXPECT_FALSE(oFeat[0].IsUnset());
    oFeat[0].SetNull();
    EXPECT_TRUE(oFeat[0].IsNull());
    EXPECT_FALSE(oFeat[0].IsUnset());
    oFeat[0].clear();
    EXPECT_TRUE(oFeat[0].IsUnset());
    oFeat[0] = "w";
    oFeat[0].Unset();
    EXPECT_TRUE(oFeat[0].empty());
}

TEST(FieldValue, AssignmentFromAnotherProxy)
{
    DefnHolder oDefn(MakeDefn("t", {{"i", ZFTInteger},
                                    {"s", ZFTString},
                                    {"b", ZFTBinary},
                                    {"d", ZFTDate},
                                    {"il", ZFTIntegerList},
                                    {"sl", ZFTStringList},
                                    {"i64", ZFTInteger64}}));
    ZEKFeature oSrc(oDefn.get());
    ZEKFeature oDst(oDefn.get());

    oSrc[0] = 7;
    oDst[1] = oSrc[0];
    EXPECT_STREQ(oDst.GetFieldAsString(1), "7");

    oSrc[0].SetNull();
    oDst[1] = oSrc[0];
    EXPECT_TRUE(oDst.IsFieldNull(1));

    oDst[1] = "keep";
    oSrc[0].clear();
    oDst[1] = oSrc[0];
    EXPECT_FALSE(oDst.IsFieldSet(1));

    oSrc[2] = "ignored";
    oSrc.SetField(2, 2, static_cast<const void *>("hi"));
    oDst[1] = "unchanged";
    oDst[1] = oSrc[2];
    EXPECT_STREQ(oDst.GetFieldAsString(1), "unchanged");

    oSrc[3].SetDateTime(2001, 2, 3);
    oDst[1] = oSrc[3];
    EXPECT_STREQ(oDst.GetFieldAsString(1), "2001/02/03 00:00:00");

    oSrc[4] = std::vector<int>{1, 2};
    oDst[5] = oSrc[4];
    EXPECT_STREQ(oDst.GetFieldAsString(5), "(2:1,2)");

    oSrc[6] = int64_t(1) << 40;
    oDst[1] = oSrc[6];
    EXPECT_STREQ(oDst.GetFieldAsString(1), "1099511627776");

    /* The same field of the same feature: nothing happens. */
    oDst[1] = oDst[1];
    EXPECT_STREQ(oDst.GetFieldAsString(1), "1099511627776");
}

}  // namespace
