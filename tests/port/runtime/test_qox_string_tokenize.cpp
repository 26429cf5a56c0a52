// Tokenising, searching and editing string lists.
#include <gtest/gtest.h>

#include "test_qox_string_helpers.h"

using namespace qox_string_test;

namespace
{

constexpr int HQ = QSLT_HONOUR_QUOTES;
constexpr int KE = QSLT_KEEP_EMPTY_TOKENS;
constexpr int KQ = QSLT_KEEP_QUOTES;
constexpr int KX = QSLT_KEEP_ESCAPES;
constexpr int SL = QSLT_STRIP_LEADING_BLANKS;
constexpr int ST = QSLT_STRIP_TRAILING_BLANKS;

struct TokenCase
{
    const char *pszText;
    const char *pszDelimiters;
    int nFlags;
    StrVec aosExpected;
};

TEST(QSLTokenize, Table)
{
    const TokenCase asCases[] = {
        // Empty tokens.
        {"a,,b", ",", 0, {"a", "b"}},
        {"a,,b", ",", KE, {"a", "", "b"}},
        {",a,", ",", KE, {"", "a", ""}},
        {",a,", ",", 0, {"a"}},
        {",", ",", KE, {"", ""}},
        {",", ",", 0, {}},
        {"", ",", KE | HQ | SL | ST, {}},
        {"a", ",", KE, {"a"}},
        {"a b;c", " ;", 0, {"a", "b", "c"}},
        {"abc", "", 0, {"abc"}},
        // Quoted sections.
        {"one \"two three\" four", " ", HQ, {"one", "two three", "four"}},
        {"one \"two three\" four", " ", HQ | KQ,
         {"one", "\"two three\"", "four"}},
        {"one \"two three\" four", " ", 0,
         {"one", "\"two", "three\"", "four"}},
        {"a\"b,c\"d,e", ",", HQ, {"ab,cd", "e"}},
        // Escapes inside quotes only.
        {"\"a\\\"b\"", " ", HQ, {"a\"b"}},
        {"\"a\\\\b\"", " ", HQ, {"a\\b"}},
        {"\"a\\\"b\"", " ", HQ | KX, {"a\\\"b"}},
        {"\"a\\\\b\"", " ", HQ | KX, {"a\\\\b"}},
        {"\"a\\nb\"", " ", HQ, {"a\\nb"}},
        {"\"a\\", " ", HQ, {"a\\"}},
        {"a\\\"b c\"", " ", HQ, {"a\\b c"}},
        {"\"a\\\"b\"", " ", HQ | KQ, {"\"a\"b\""}},
        // Flags 4 and 8 mean nothing without quote handling.
        {"\"a b\"", " ", KQ | KX, {"\"a", "b\""}},
        // Quoted empty fields.
        {"a,\"\",b", ",", HQ, {"a", "b"}},
        {"a,\"\",b", ",", HQ | KE, {"a", "", "b"}},
        // Unterminated quote: the rest of the text, trailing blanks kept.
        {"a \"b c  ", " ", HQ | ST, {"a", "b c  "}},
        {"x,\"b, c  ", ",", HQ | ST, {"x", "b, c  "}},
        // Blank stripping.
        {"  a b  ", ",", SL | ST, {"a b"}},
        {"  a b  ", ",", SL, {"a b  "}},
        {"  a b  ", ",", ST, {"  a b"}},
        {" a , b ,  ", ",", SL | ST | KE, {"a", "b", ""}},
        {" \t\r\n\v\fa", ",", SL, {"a"}},
        // Blanks inside quotes are not leading blanks.
        {"\"  a  \" ,b", ",", HQ | SL | ST, {"  a", "b"}},
        {"\"  a  \" ,b", ",", HQ | KQ | SL | ST, {"\"  a  \"", "b"}},
        {" , ", ",", SL | ST, {}},
        {" , ", ",", SL | ST | KE, {"", ""}},
        // Token longer than the growing token buffer.
        {"0123456789012345678901234567890123456789,x", ",", 0,
         {"0123456789012345678901234567890123456789", "x"}},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(std::string("[") + c.pszText + "] delims [" +
                     c.pszDelimiters + "] flags " + std::to_string(c.nFlags));
        ListPtr poList(QSLTokenizeString2(c.pszText, c.pszDelimiters, c.nFlags));
        ASSERT_NE(poList, nullptr);
        EXPECT_EQ(ToVec(poList.get()), c.aosExpected);
    }
}

TEST(QSLTokenize, NullTextGivesAllocatedEmptyList)
{
    for (char **papszList :
         {QSLTokenizeString(nullptr), QSLTokenizeString2(nullptr, ",", KE),
          QSLParseCommandLine(nullptr),
          QSLTokenizeStringComplex(nullptr, ",", TRUE, TRUE)})
    {
        ASSERT_NE(papszList, nullptr);
        EXPECT_EQ(papszList[0], nullptr);
        QSLDestroy(papszList);
    }
}

TEST(QSLTokenize, OlderEntryPoints)
{
    const char *pszText = "cmd  \"a b\" c";
    ListPtr po1(QSLTokenizeString(pszText));
    ListPtr po2(QSLParseCommandLine(pszText));
    EXPECT_EQ(ToVec(po1.get()), (StrVec{"cmd", "a b", "c"}));
    EXPECT_EQ(ToVec(po2.get()), (StrVec{"cmd", "a b", "c"}));

    ListPtr po3(QSLTokenizeStringComplex("a,,\"b,c\"", ",", TRUE, TRUE));
    EXPECT_EQ(ToVec(po3.get()), (StrVec{"a", "", "b,c"}));
    ListPtr po4(QSLTokenizeStringComplex("a,,\"b,c\"", ",", FALSE, FALSE));
    EXPECT_EQ(ToVec(po4.get()), (StrVec{"a", "\"b", "c\""}));
}

TEST(QSLSearch, FindAndGetField)
{
    ListPtr poList(MakeList({"abc", "Def", "xyz=1"}));
    EXPECT_EQ(QSLFindString(poList.get(), "ABC"), 0);
    EXPECT_EQ(QSLFindString(poList.get(), "def"), 1);
    EXPECT_EQ(QSLFindString(poList.get(), "ab"), -1);
    EXPECT_EQ(QSLFindString(nullptr, "ab"), -1);
    EXPECT_EQ(QSLFindStringCaseSensitive(poList.get(), "ABC"), -1);
    EXPECT_EQ(QSLFindStringCaseSensitive(poList.get(), "Def"), 1);
    EXPECT_EQ(QSLFindStringCaseSensitive(nullptr, "Def"), -1);
    EXPECT_EQ(QSLPartialFindString(poList.get(), "z=1"), 2);
    EXPECT_EQ(QSLPartialFindString(poList.get(), "e"), 1);
    EXPECT_EQ(QSLPartialFindString(poList.get(), "E"), -1);
    EXPECT_EQ(QSLPartialFindString(poList.get(), nullptr), -1);
    EXPECT_EQ(QSLPartialFindString(nullptr, "a"), -1);

    EXPECT_STREQ(QSLGetField(poList.get(), 1), "Def");
    for (int i : {-1, 3, 5})
        EXPECT_STREQ(QSLGetField(poList.get(), i), "");
    EXPECT_STREQ(QSLGetField(nullptr, 0), "");
}

TEST(QSLEdit, InsertStrings)
{
    struct Case
    {
        StrVec aosBefore;
        int nPos;
        StrVec aosInsert;
        StrVec aosAfter;
    };
    const Case asCases[] = {
        {{"a", "b"}, -1, {"s"}, {"a", "b", "s"}},
        {{"a", "b"}, 0, {"s"}, {"s", "a", "b"}},
        {{"a", "b"}, 1, {"s", "t"}, {"a", "s", "t", "b"}},
        {{"a", "b"}, 2, {"s"}, {"a", "b", "s"}},
        {{"a", "b"}, 9, {"s"}, {"a", "b", "s"}},
        {{}, 0, {"s", "t"}, {"s", "t"}},
        {{}, -1, {"s"}, {"s"}},
        {{"a"}, 0, {}, {"a"}},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.nPos);
        char **papszList = MakeList(c.aosBefore);
        ListPtr poInsert(MakeList(c.aosInsert));
        papszList = QSLInsertStrings(papszList, c.nPos, poInsert.get());
        EXPECT_EQ(ToVec(papszList), c.aosAfter);
        QSLDestroy(papszList);
    }

    char **papszList = QSLInsertString(nullptr, 0, "first");
    papszList = QSLInsertString(papszList, -1, "last");
    papszList = QSLInsertString(papszList, 0, "zero");
    papszList = QSLInsertString(papszList, 0, nullptr);
    EXPECT_EQ(ToVec(papszList), (StrVec{"zero", "first", "last"}));
    QSLDestroy(papszList);
}

TEST(QSLEdit, RemoveStrings)
{
    struct Case
    {
        int nFirst;
        int nCount;
        StrVec aosAfter;
        StrVec aosRemoved;
    };
    const StrVec aosFive{"a", "b", "c", "d", "e"};
    const Case asCases[] = {
        {-1, 2, {"a", "b", "c"}, {"d", "e"}},
        {9, 2, {"a", "b", "c"}, {"d", "e"}},
        {0, 1, {"b", "c", "d", "e"}, {"a"}},
        {1, 3, {"a", "e"}, {"b", "c", "d"}},
        {4, 1, {"a", "b", "c", "d"}, {"e"}},
        {1, 0, {"a", "b", "c", "d", "e"}, {}},
        {1, -3, {"a", "b", "c", "d", "e"}, {}},
        // A run past the end is cut at the end.
        {3, 4, {"a", "b", "c"}, {"d", "e"}},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(std::to_string(c.nFirst) + "/" + std::to_string(c.nCount));
        // Freeing the removed strings.
        char **papszList = MakeList(aosFive);
        char **papszSame = QSLRemoveStrings(papszList, c.nFirst, c.nCount, nullptr);
        EXPECT_EQ(papszSame, papszList);
        EXPECT_EQ(ToVec(papszSame), c.aosAfter);
        QSLDestroy(papszSame);

        // Handing them over.
        papszList = MakeList(aosFive);
        char **papszRemoved = nullptr;
        papszList = QSLRemoveStrings(papszList, c.nFirst, c.nCount, &papszRemoved);
        EXPECT_EQ(ToVec(papszList), c.aosAfter);
        if (c.aosRemoved.empty())
        {
            EXPECT_EQ(papszRemoved, nullptr);
        }
        else
        {
            EXPECT_EQ(ToVec(papszRemoved), c.aosRemoved);
        }
        QSLDestroy(papszRemoved);
        QSLDestroy(papszList);
    }

    // Removing all strings destroys the list and hands nothing over.
    for (int nCount : {5, 6})
    {
        char **papszList = MakeList(aosFive);
        char **papszRemoved = nullptr;
        EXPECT_EQ(QSLRemoveStrings(papszList, 0, nCount, &papszRemoved), nullptr);
        EXPECT_EQ(papszRemoved, nullptr);
    }
    EXPECT_EQ(QSLRemoveStrings(nullptr, 0, 1, nullptr), nullptr);
}

TEST(QSLEdit, Merge)
{
    char **papszList = MakeList({"A=1", "K:old"});
    ListPtr poOverride(MakeList({"a=2", "B: 3", "C", "k=new"}));
    papszList = QSLMerge(papszList, poOverride.get());
    EXPECT_EQ(ToVec(papszList), (StrVec{"a=2", "k:new", "B=3"}));

    char **papszSame = QSLMerge(papszList, nullptr);
    EXPECT_EQ(papszSame, papszList);
    QSLDestroy(papszList);

    papszList = QSLMerge(nullptr, poOverride.get());
    EXPECT_EQ(ToVec(papszList), (StrVec{"a=2", "B: 3", "C", "k=new"}));
    EXPECT_NE(papszList, poOverride.get());
    QSLDestroy(papszList);
}

TEST(QSLEdit, AppendPrintf)
{
    char **papszList = QSLAppendPrintf(nullptr, "%s=%.2f", "x", 0.5);
    const std::string osLong(3000, 'q');
    papszList = QSLAppendPrintf(papszList, "%s%d", osLong.c_str(), 7);
    EXPECT_EQ(ToVec(papszList), (StrVec{"x=0.50", osLong + "7"}));
    QSLDestroy(papszList);
}

}  // namespace
