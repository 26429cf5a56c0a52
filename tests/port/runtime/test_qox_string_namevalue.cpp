// String-list core, name=value entries and boolean text.
#include <gtest/gtest.h>

#include "test_qox_string_helpers.h"

#include <optional>

using namespace qox_string_test;

namespace
{

TEST(QSLCore, CountDuplicateDestroyOfEmptyForms)
{
    EXPECT_EQ(QSLCount(nullptr), 0);
    char *apszOnlyTerminator[] = {nullptr};
    EXPECT_EQ(QSLCount(apszOnlyTerminator), 0);
    EXPECT_EQ(QSLDuplicate(nullptr), nullptr);
    EXPECT_EQ(QSLDuplicate(apszOnlyTerminator), nullptr);
    QSLDestroy(nullptr);
}

TEST(QSLCore, DuplicateIsDeep)
{
    ListPtr poList(MakeList({"a", "b=c"}));
    ListPtr poDup(QSLDuplicate(poList.get()));
    ASSERT_NE(poDup, nullptr);
    EXPECT_EQ(ToVec(poDup.get()), (StrVec{"a", "b=c"}));
    EXPECT_NE(poDup.get()[0], poList.get()[0]);
    poList.get()[0][0] = 'X';
    EXPECT_STREQ(poDup.get()[0], "a");
}

TEST(QSLCore, AddStringAndNameValue)
{
    char **papszList = nullptr;
    papszList = QSLAddString(papszList, nullptr);
    EXPECT_EQ(papszList, nullptr);
    papszList = QSLAddString(papszList, "one");
    papszList = QSLAddStringMayFail(papszList, "two");
    papszList = QSLAddStringMayFail(papszList, nullptr);
    papszList = QSLAddNameValue(papszList, "K", "v");
    papszList = QSLAddNameValue(papszList, nullptr, "v");
    papszList = QSLAddNameValue(papszList, "K", nullptr);
    papszList = QSLAddNameValue(papszList, "E", "");
    EXPECT_EQ(ToVec(papszList), (StrVec{"one", "two", "K=v", "E="}));
    QSLDestroy(papszList);
}

struct FetchCase
{
    StrVec aosList;
    const char *pszKey;
    const char *pszExpected;  // null: not found
    int nIndex;
};

TEST(QSLNameValue, FetchAndFindName)
{
    const FetchCase asCases[] = {
        {{"Key:Value"}, "KEY", "Value", 0},
        {{"KEY = Value"}, "KEY", nullptr, -1},  // blank before separator
        {{"KEY= Value"}, "KEY", " Value", 0},   // leading blank kept
        {{"AB=1"}, "AB", "1", 0},
        {{"ABC=1"}, "AB", nullptr, -1},
        {{"X=0", "ab=first", "AB=second"}, "AB", "first", 1},
        {{"A=1=2"}, "A", "1=2", 0},
        {{"A="}, "a", "", 0},
        {{"=v"}, "", "v", 0},
        {{"A"}, "A", nullptr, -1},  // bare key: no separator
    };
    for (const auto &c : asCases)
    {
        ListPtr poList(MakeList(c.aosList));
        SCOPED_TRACE(std::string(c.aosList[0]) + " / " + c.pszKey);
        const char *pszValue = QSLFetchNameValue(poList.get(), c.pszKey);
        if (c.pszExpected == nullptr)
            EXPECT_EQ(pszValue, nullptr);
        else
            EXPECT_STREQ(pszValue, c.pszExpected);
        EXPECT_EQ(QSLFindName(poList.get(), c.pszKey), c.nIndex);
        EXPECT_STREQ(QSLFetchNameValueDef(poList.get(), c.pszKey, "dflt"),
                     c.pszExpected ? c.pszExpected : "dflt");
    }
}

TEST(QSLNameValue, FetchValueIsInPlace)
{
    ListPtr poList(MakeList({"K=v"}));
    EXPECT_EQ(QSLFetchNameValue(poList.get(), "K"), poList.get()[0] + 2);
}

TEST(QSLNameValue, NullListOrKey)
{
    ListPtr poList(MakeList({"A=1"}));
    EXPECT_EQ(QSLFetchNameValue(nullptr, "A"), nullptr);
    EXPECT_EQ(QSLFetchNameValue(poList.get(), nullptr), nullptr);
    EXPECT_STREQ(QSLFetchNameValueDef(nullptr, "A", "d"), "d");
    EXPECT_EQ(QSLFindName(nullptr, "A"), -1);
    EXPECT_EQ(QSLFindName(poList.get(), nullptr), -1);
    EXPECT_EQ(QSLFetchNameValueMultiple(nullptr, "A"), nullptr);
    EXPECT_EQ(QSLFetchNameValueMultiple(poList.get(), nullptr), nullptr);
    char **papszSame = QSLSetNameValue(poList.get(), nullptr, "x");
    EXPECT_EQ(papszSame, poList.get());
    EXPECT_EQ(ToVec(poList.get()), (StrVec{"A=1"}));
}

TEST(QSLNameValue, FetchMultiple)
{
    ListPtr poList(MakeList({"A=1", "B=2", "a:3", "AB=4", "A= 5"}));
    ListPtr poValues(QSLFetchNameValueMultiple(poList.get(), "A"));
    EXPECT_EQ(ToVec(poValues.get()), (StrVec{"1", "3", " 5"}));
    EXPECT_EQ(QSLFetchNameValueMultiple(poList.get(), "C"), nullptr);
}

struct SetCase
{
    StrVec aosBefore;
    const char *pszKey;
    const char *pszValue;
    StrVec aosAfter;
};

TEST(QSLNameValue, SetNameValue)
{
    const SetCase asCases[] = {
        // A blank before the separator still matches, and is rewritten.
        {{"KEY = Value"}, "KEY", "x", {"KEY=x"}},
        // The separator of the old entry is kept.
        {{"A:1"}, "A", "2", {"A:2"}},
        {{"A:1", "B=2"}, "A", nullptr, {"B=2"}},
        {{"B=2", "A:1"}, "A", nullptr, {"B=2"}},
        {{"A=1"}, "Z", nullptr, {"A=1"}},
        {{"A=1"}, "B", "2", {"A=1", "B=2"}},
        // Only the first match is touched, and it takes the key as given.
        {{"A=1", "a=2"}, "a", "3", {"a=3", "a=2"}},
        {{"A=1", "a=2"}, "a", nullptr, {"a=2"}},
        {{"AB=1", "ABC=2"}, "ABC", "x", {"AB=1", "ABC=x"}},
        {{"ABC=2"}, "AB", "x", {"ABC=2", "AB=x"}},
        // Trailing spaces of the key do not count for matching but are kept.
        {{"KEY=1"}, "KEY  ", "v", {"KEY  =v"}},
        {{}, "K", "v", {"K=v"}},
        {{}, "K", nullptr, {}},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(std::string(c.pszKey) + "=" +
                     (c.pszValue ? c.pszValue : "(null)"));
        char **papszList = MakeList(c.aosBefore);
        papszList = QSLSetNameValue(papszList, c.pszKey, c.pszValue);
        EXPECT_EQ(ToVec(papszList), c.aosAfter);
        QSLDestroy(papszList);
    }
}

TEST(QSLNameValue, RemovingTheOnlyEntryLeavesAnEmptyArray)
{
    char **papszList = MakeList({"A=1"});
    papszList = QSLSetNameValue(papszList, "A", nullptr);
    ASSERT_NE(papszList, nullptr);
    EXPECT_EQ(papszList[0], nullptr);
    QSLDestroy(papszList);
}

TEST(QSLNameValue, SetNameValueSeparator)
{
    ListPtr poList(MakeList({" a \t=\t 1", "bare", "b:2", "c=x:y"}));
    QSLSetNameValueSeparator(poList.get(), ": ");
    EXPECT_EQ(ToVec(poList.get()),
              (StrVec{" a: 1", "bare", "b: 2", "c: x:y"}));
    EXPECT_STREQ(QSLFetchNameValue(poList.get(), "b"), " 2");

    // A separator that does not begin with "=" or ":" hides the entries.
    QSLSetNameValueSeparator(poList.get(), " = ");
    EXPECT_EQ(ToVec(poList.get()), (StrVec{" a = 1", "bare", "b = 2", "c = x:y"}));
    EXPECT_EQ(QSLFetchNameValue(poList.get(), "b"), nullptr);

    QSLSetNameValueSeparator(nullptr, "=");
}

TEST(QSLNameValue, ParseNameValue)
{
    struct Case
    {
        const char *pszText;
        const char *pszValue;  // null: no separator
        const char *pszKey;
    };
    const Case asCases[] = {
        {"  name \t=\t value", "value", "  name"},
        {"a:b=c", "b=c", "a"},
        {"k=", "", "k"},
        {"=v", "v", ""},
        {"novalue", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszText);
        char szSentinel[] = "untouched";
        char *pszKey = szSentinel;
        const char *pszValue = QOXParseNameValue(c.pszText, &pszKey);
        if (c.pszValue == nullptr)
        {
            EXPECT_EQ(pszValue, nullptr);
            EXPECT_EQ(pszKey, szSentinel);
            continue;
        }
        EXPECT_STREQ(pszValue, c.pszValue);
        EXPECT_GE(pszValue, c.pszText);  // in place
        ASSERT_NE(pszKey, szSentinel);
        EXPECT_STREQ(pszKey, c.pszKey);
        VUQFree(pszKey);
        // The key is optional.
        EXPECT_STREQ(QOXParseNameValue(c.pszText, nullptr), c.pszValue);
    }
    EXPECT_EQ(QOXParseNameValue(nullptr, nullptr), nullptr);
}

TEST(QOXBoolean, TestBool)
{
    const std::pair<const char *, bool> asCases[] = {
        {"no", false},  {"False", false}, {"OFF", false}, {"0", false},
        {"NO", false},  {"", true},       {"YES", true},  {"2", true},
        {"off ", true}, {"00", true},     {"nope", true},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(QOXTestBool(c.first), c.second);
        EXPECT_EQ(QOXTestBoolean(c.first), c.second ? 1 : 0);
        EXPECT_EQ(QSLTestBoolean(c.first), c.second ? 1 : 0);
    }
    EXPECT_FALSE(QOXTestBool(nullptr));
}

TEST(QOXBoolean, FetchBool)
{
    struct Case
    {
        StrVec aosList;
        const char *pszKey;
        bool bDefault;
        bool bExpected;
    };
    const Case asCases[] = {
        {{"VERBOSE"}, "verbose", false, true},  // bare key is a true flag
        {{"VERBOSE"}, "verbose", true, true},
        {{"X=NO"}, "x", true, false},
        {{"X:off"}, "X", true, false},
        {{"X=yes"}, "X", false, true},
        {{"X="}, "X", false, true},  // empty text is true
        {{"Y=NO"}, "X", true, true},
        {{"Y=NO"}, "X", false, false},
        {{"XY"}, "X", false, false},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.aosList[0] + " / " + c.pszKey);
        ListPtr poList(MakeList(c.aosList));
        EXPECT_EQ(QOXFetchBool(poList.get(), c.pszKey, c.bDefault), c.bExpected);
        EXPECT_EQ(QSLFetchBoolean(poList.get(), c.pszKey, c.bDefault ? 7 : 0),
                  c.bExpected ? 1 : 0);
    }
    EXPECT_TRUE(QOXFetchBool(nullptr, "X", true));
    EXPECT_FALSE(QOXFetchBool(nullptr, "X", false));
    ListPtr poList(MakeList({"X"}));
    EXPECT_TRUE(QOXFetchBool(poList.get(), nullptr, true));
}

}  // namespace
