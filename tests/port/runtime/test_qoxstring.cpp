// QOXString members, formatted-string builders, SQL identifier quoting, URL
// query-string helpers and the executable path.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_string.h"

#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

TEST(QOXString, IsAStdString)
{
    static_assert(sizeof(QOXString) == sizeof(std::string),
                  "QOXString adds no data member");
    QOXString osNull(static_cast<const char *>(nullptr));
    EXPECT_TRUE(osNull.empty());
    std::string osStd = "abc";
    QOXString os(osStd);
    const std::string &osRef = os;
    EXPECT_EQ(osRef, "abc");
    os = static_cast<const char *>(nullptr);
    EXPECT_TRUE(os.empty());
}

TEST(QOXString, PrintfIgnoresLocaleAndGrows)
{
    QOXString os("old content");
    EXPECT_EQ(&os.Printf("%.3f|%d|%s", 1.5, 42, "x"), &os);
    EXPECT_EQ(os, "1.500|42|x");

    // Past the modest first buffer, and far past the first heap size.
    for (size_t nLen : {498u, 499u, 500u, 1998u, 1999u, 5000u, 100000u})
    {
        const std::string osLong(nLen, 'q');
        os.Printf("%s", osLong.c_str());
        EXPECT_EQ(os.size(), nLen);
        EXPECT_EQ(os, osLong);
        os.Printf("%s%.1f", osLong.c_str(), 0.5);
        EXPECT_EQ(os, osLong + "0.5");
    }

    // The arguments may come from the string being formatted.
    os = std::string(3000, 'a');
    os.Printf("<%s>", os.c_str());
    EXPECT_EQ(os, "<" + std::string(3000, 'a') + ">");
    os = "ab";
    os.Printf("%s%s", os.c_str(), os.c_str());
    EXPECT_EQ(os, "abab");

    EXPECT_EQ(QOXOPrintf("%g/%s", 2.25, "y"), "2.25/y");
    EXPECT_EQ(QOXOPrintf("%s", std::string(7000, 'z').c_str()).size(), 7000u);
}

TEST(QOXString, FormatCAppends)
{
    QOXString os("x=");
    os.FormatC(1.5, nullptr);
    EXPECT_EQ(os, "x=1.5");
    os.FormatC(0.1, "%.3f");
    EXPECT_EQ(os, "x=1.50.100");
    QOXString osEmpty;
    EXPECT_EQ(osEmpty.FormatC(-2.5e-10), "-2.5e-10");
}

TEST(QOXString, Trim)
{
    const struct
    {
        const char *pszIn;
        const char *pszOut;
    } aoCases[] = {
        {"\t a b \r\n", "a b"}, {" \t ", ""},  {"", ""},
        {"abc", "abc"},         {"\n\nx", "x"}, {"x\v", "x\v"},  // only the four
    };
    for (const auto &oCase : aoCases)
    {
        QOXString os(oCase.pszIn);
        EXPECT_EQ(os.Trim(), oCase.pszOut) << "input '" << oCase.pszIn << "'";
    }
}

TEST(QOXString, IFind)
{
    const QOXString os("xxabcabc");
    EXPECT_EQ(os.ifind("ABC", 0), 2u);
    EXPECT_EQ(os.ifind("ABC", 3), 5u);
    EXPECT_EQ(os.ifind("ABC", 6), std::string::npos);
    EXPECT_EQ(os.ifind("ABC", 100), std::string::npos);
    EXPECT_EQ(os.ifind(std::string("aBc")), 2u);
    EXPECT_EQ(os.ifind("abcabcx"), std::string::npos);
    EXPECT_EQ(os.ifind("", 3), 3u);
    EXPECT_EQ(os.ifind("", 100), os.size());
    EXPECT_EQ(os.ifind(static_cast<const char *>(nullptr)), std::string::npos);
    // Bytes beyond ASCII compare exactly.
    const QOXString osLatin("\xC9T\xC9");
    EXPECT_EQ(osLatin.ifind("\xE9t"), std::string::npos);
    EXPECT_EQ(osLatin.ifind("t\xC9"), 1u);
}

TEST(QOXString, ReplaceAll)
{
    QOXString os("aaa");
    EXPECT_EQ(os.replaceAll("a", "aa"), std::string(6, 'a'));
    os = "a/b/c";
    EXPECT_EQ(os.replaceAll('/', '\\'), "a\\b\\c");
    os = "a//b//";
    EXPECT_EQ(os.replaceAll("//", '/'), "a/b/");
    os = "a.b.c";
    EXPECT_EQ(os.replaceAll('.', std::string("::")), "a::b::c");
    os = "abcabc";
    EXPECT_EQ(os.replaceAll("bc", "xy"), "axyaxy");
    os = "abcabc";
    EXPECT_EQ(os.replaceAll("abc", ""), "");
    os = "abab";
    EXPECT_EQ(os.replaceAll("aba", "x"), "xb");  // left to right, no overlap
    os = "abc";
    EXPECT_EQ(os.replaceAll("", "x"), "abc");
    EXPECT_EQ(os.replaceAll("zz", "x"), "abc");
}

TEST(QOXString, EndsWithAndCase)
{
    const QOXString os("x.TIF");
    EXPECT_FALSE(os.endsWith(".tif"));
    EXPECT_TRUE(os.endsWith(".TIF"));
    EXPECT_TRUE(os.endsWith(""));
    EXPECT_TRUE(os.endsWith("x.TIF"));
    EXPECT_FALSE(os.endsWith("ax.TIF"));

    QOXString osCase("MiXed 1.5");
    EXPECT_EQ(osCase.tolower(), "mixed 1.5");
    EXPECT_EQ(osCase.toupper(), "MIXED 1.5");
}

TEST(QOXString, Recode)
{
    QOXString os("caf\xE9");
    EXPECT_EQ(os.Recode("ISO-8859-1", nullptr), "caf\xC3\xA9");
    EXPECT_EQ(os.Recode(nullptr, "ISO-8859-1"), "caf\xE9");
    // Same names: nothing happens, not even a check of the content.
    EXPECT_EQ(os.Recode("UTF-8", "UTF-8"), "caf\xE9");
    EXPECT_EQ(os.Recode(nullptr, nullptr), "caf\xE9");
}

TEST(QOXString, QuotedSQLIdentifier)
{
    EXPECT_EQ(QOXQuotedSQLIdentifier(nullptr), "");
    EXPECT_EQ(QOXQuotedSQLIdentifier("col"), "\"col\"");
    EXPECT_EQ(QOXQuotedSQLIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(QOXQuotedSQLIdentifier(""), "\"\"");
}

TEST(QOXString, URLGetValue)
{
    const struct
    {
        const char *pszURL;
        const char *pszKey;
        const char *pszValue;
    } aoCases[] = {
        {"/srv/p?a=1&b=2", "B", "2"},
        {"/srv/p?a=1&b=2", "a", "1"},
        {"/srv/p?a=1&b=2", "p", ""},     // "p" is not after "?" or "&"
        {"/srv/p?akey=1", "key", ""},    // inside a longer name
        {"key=1", "key", ""},            // at position 0
        {"/srv?a=&b=2", "a", ""},
        {"/srv?a=x%20y", "a", "x%20y"},  // no percent-decoding
        {"/srv?a=1&a=2", "a", "1"},
    };
    for (const auto &oCase : aoCases)
    {
        EXPECT_EQ(QOXURLGetValue(oCase.pszURL, oCase.pszKey), oCase.pszValue)
            << oCase.pszURL << " key " << oCase.pszKey;
    }
}

TEST(QOXString, URLAddKVP)
{
    const struct
    {
        const char *pszURL;
        const char *pszKey;
        const char *pszValue;
        const char *pszResult;
    } aoCases[] = {
        {"/srv/p", "a", "1", "/srv/p?a=1"},
        {"/srv/p?a=1", "b", "2", "/srv/p?a=1&b=2"},
        {"/srv/p?a=1&b=2", "a", "3", "/srv/p?a=3&b=2"},
        {"/srv/p?a=1&b=2", "A", "3", "/srv/p?A=3&b=2"},
        {"/srv/p?a=1&b=2", "a", nullptr, "/srv/p?b=2"},
        {"/srv/p?a=1&b=2", "b", nullptr, "/srv/p?a=1&"},
        {"/srv/p?a=1&b=2&c=3", "b", "9", "/srv/p?a=1&b=9&c=3"},
        {"/srv/p?a=1&b=2&c=3", "b", nullptr, "/srv/p?a=1&c=3"},
        {"/srv/p?akey=1", "key", "2", "/srv/p?akey=1&key=2"},
        {"/srv/p", "a", nullptr, "/srv/p?"},
        {"/srv/p?", "a", "1", "/srv/p?a=1"},
        {"/srv/p?x=1&", "a", "1", "/srv/p?x=1&a=1"},
    };
    for (const auto &oCase : aoCases)
    {
        EXPECT_EQ(QOXURLAddKVP(oCase.pszURL, oCase.pszKey, oCase.pszValue),
                  oCase.pszResult)
            << oCase.pszURL << " key " << oCase.pszKey;
    }
}

TEST(QOXString, GetExecPath)
{
    char szPath[PATH_MAX + 1];
    ASSERT_EQ(QOXGetExecPath(szPath, sizeof(szPath)), 1);
    EXPECT_EQ(szPath[0], '/');
    EXPECT_NE(strstr(szPath, "test_port_runtime"), nullptr);
    EXPECT_EQ(access(szPath, X_OK), 0);

    // Too small a buffer: failure, with a terminated prefix of the path.
    char szSmall[5];
    EXPECT_EQ(QOXGetExecPath(szSmall, sizeof(szSmall)), 0);
    EXPECT_EQ(strlen(szSmall), 4u);
    EXPECT_EQ(strncmp(szSmall, szPath, 4), 0);
    EXPECT_EQ(QOXGetExecPath(szSmall, 0), 0);
}
