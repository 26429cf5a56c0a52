// Escaping schemes, hexadecimal text, value types and bounded copies.
#include <gtest/gtest.h>

#include "test_qox_string_helpers.h"

using namespace qox_string_test;

namespace
{

std::string Escape(const std::string &osIn, int nScheme, int nLength = -2)
{
    char *psz = QOXEscapeString(osIn.data(),
                                nLength == -2 ? static_cast<int>(osIn.size())
                                              : nLength,
                                nScheme);
    EXPECT_NE(psz, nullptr);
    std::string osOut(psz ? psz : "");
    VUQFree(psz);
    return osOut;
}

std::string Unescape(const char *pszIn, int nScheme)
{
    int nLen = -1;
    char *psz = QOXUnescapeString(pszIn, &nLen, nScheme);
    EXPECT_NE(psz, nullptr);
    EXPECT_GE(nLen, 0);
    std::string osOut(psz, static_cast<size_t>(nLen));
    EXPECT_EQ(psz[nLen], '\0');
    VUQFree(psz);
    return osOut;
}

struct EscapeCase
{
    int nScheme;
    std::string osIn;
    std::string osEscaped;
};

TEST(QOXEscape, Table)
{
    const std::string osBOM("\xEF\xBB\xBF");
    const EscapeCase asCases[] = {
        {QOXES_BACKSLASH, std::string("a\0b\n\"", 5), "a\\0b\\n\\\""},
        {QOXES_BACKSLASH, "back\\slash\ttab", "back\\\\slash\ttab"},
        {QOXES_XML, "a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
        {QOXES_XML_UNQUOTED, "a<b & \"c\"", "a&lt;b &amp; \"c\""},
        {QOXES_XML, "it's > ok", "it's &gt; ok"},
        {QOXES_XML, osBOM + "x", "&#xFEFF;x"},
        {QOXES_XML, "\xEF\xBB", "\xEF\xBB"},  // not a whole mark
        {QOXES_XML, "a\x07" "b\tc\nd\re", "ab\tc\nd\re"},
        {QOXES_XML, std::string("a\0b", 3), "ab"},
        {QOXES_XML, "caf\xC3\xA9", "caf\xC3\xA9"},
        {QOXES_URL, "a b/c", "a%20b%2Fc"},
        {QOXES_URL, "$-_.+!*'(),az09AZ", "$-_.+!*'(),az09AZ"},
        {QOXES_URL, "\xC3\xA9~=&", "%C3%A9%7E%3D%26"},
        {QOXES_SQL_LITERAL, "it's", "it''s"},
        {QOXES_SQL_LITERAL, "\"x\"", "\"x\""},
        {QOXES_SQL_IDENTIFIER, "a\"b", "a\"\"b"},
        {QOXES_SQL_IDENTIFIER, "it's", "it's"},
        {QOXES_CSV_IF_NEEDED, "plain", "plain"},
        {QOXES_CSV_IF_NEEDED, "a,b", "\"a,b\""},
        {QOXES_CSV_IF_NEEDED, "a\"b", "\"a\"\"b\""},
        {QOXES_CSV_IF_NEEDED, "a;b", "\"a;b\""},
        {QOXES_CSV_IF_NEEDED, "a\tb", "\"a\tb\""},
        {QOXES_CSV_IF_NEEDED, "a\nb", "\"a\nb\""},
        {QOXES_CSV_IF_NEEDED, "a\rb", "\"a\rb\""},
        {QOXES_CSV_IF_NEEDED, "", ""},
        {QOXES_CSV_ALWAYS_QUOTED, "plain", "\"plain\""},
        {QOXES_CSV_ALWAYS_QUOTED, "", "\"\""},
        {QOXES_CSV_ALWAYS_QUOTED, "a\"b", "\"a\"\"b\""},
        {QOXES_BACKSLASH, "", ""},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE("scheme " + std::to_string(c.nScheme) + " [" + c.osIn +
                     "]");
        EXPECT_EQ(Escape(c.osIn, c.nScheme), c.osEscaped);
    }
}

TEST(QOXEscape, LengthArgument)
{
    // A negative length means up to the terminator.
    EXPECT_EQ(Escape("a<b", QOXES_XML, -1), "a&lt;b");
    EXPECT_EQ(Escape("a<b", QOXES_XML, 1), "a");
    EXPECT_EQ(Escape("it's", QOXES_SQL_LITERAL, 2), "it");
    // Only the bytes asked for decide whether CSV text needs quotes.
    EXPECT_EQ(Escape("ab,c", QOXES_CSV_IF_NEEDED, 2), "ab");
    EXPECT_EQ(Escape("a,bc", QOXES_CSV_IF_NEEDED, 2), "\"a,\"");
}

TEST(QOXEscape, UndefinedScheme)
{
    Reports oReports;
    for (int nScheme : {-1, 8, 99})
    {
        char *psz = QOXEscapeString("abc", -1, nScheme);
        ASSERT_NE(psz, nullptr);
        EXPECT_STREQ(psz, "");
        VUQFree(psz);
    }
    EXPECT_EQ(oReports.Count(QE_Failure), 3);
    EXPECT_EQ(oReports.Count(QE_Failure,
                             "Undefined escaping scheme (8) in QOXEscapeString()"),
              1);
}

TEST(QOXEscape, NullInputIsEmpty)
{
    char *psz = QOXEscapeString(nullptr, 5, QOXES_CSV_ALWAYS_QUOTED);
    EXPECT_STREQ(psz, "\"\"");
    VUQFree(psz);
    psz = QOXUnescapeString(nullptr, nullptr, QOXES_URL);
    EXPECT_STREQ(psz, "");
    VUQFree(psz);
}

struct UnescapeCase
{
    int nScheme;
    const char *pszIn;
    std::string osOut;
    int nDebug;  // debug messages expected
};

TEST(QOXUnescape, Table)
{
    const UnescapeCase asCases[] = {
        {QOXES_BACKSLASH, "a\\0b\\n\\\"", std::string("a\0b\n\"", 5), 0},
        {QOXES_BACKSLASH, "\\\\x\\q", "\\xq", 0},
        {QOXES_BACKSLASH, "ab\\", "ab", 0},  // a final backslash ends the text
        {QOXES_XML, "&#233;", "\xC3\xA9", 0},
        {QOXES_XML, "&#x41;&#X42;&#x6a;", "ABj", 0},
        {QOXES_XML, "&LT;&gt;&Amp;&apos;&QUOT;", "<>&'\"", 0},
        {QOXES_XML, "&#x20AC;", "\xE2\x82\xAC", 0},
        // Characters past U+FFFF keep their value (not cut to 16 bits).
        {QOXES_XML, "&#x1F600;", "\xF0\x9F\x98\x80", 0},
        {QOXES_XML, "&#65601;", "\xF0\x90\x81\x81", 0},
        {QOXES_XML, "&#x7FFFFFFFFFFF;", "\xEF\xBF\xBD", 0},
        {QOXES_XML, "x&foo;y", "x", 1},
        {QOXES_XML, "&#65", "", 0},      // no semicolon
        {QOXES_XML, "a&#x41 b", "a", 0},  // no semicolon
        {QOXES_XML, "plain", "plain", 0},
        {QOXES_XML_UNQUOTED, "&lt;&quot;", "<\"", 0},
        {QOXES_URL, "a+b%2fc", "a b/c", 0},
        {QOXES_URL, "%41%4a%4A", "AJJ", 0},
        {QOXES_URL, "%zz", std::string("\0", 1), 2},
        {QOXES_URL, "%4z", "@", 1},
        {QOXES_URL, "%z4", std::string("\x04", 1), 1},
        {QOXES_URL, "ab%4", "ab%4", 0},  // too close to the end
        {QOXES_URL, "ab%", "ab%", 0},
        {QOXES_SQL_LITERAL, "it''s '' '", "it's ' '", 0},
        {QOXES_SQL_IDENTIFIER, "a\"\"b\"", "a\"b\"", 0},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE("scheme " + std::to_string(c.nScheme) + " [" + c.pszIn +
                     "]");
        Reports oReports;
        EXPECT_EQ(Unescape(c.pszIn, c.nScheme), c.osOut);
        EXPECT_EQ(oReports.Count(QE_Debug), c.nDebug);
        EXPECT_EQ(oReports.Count(QE_Failure), 0);
    }
    Reports oReports;
    Unescape("x&foo;y", QOXES_XML);
    EXPECT_EQ(oReports.Count(QE_Debug,
                             "Error unescaping QOXES_XML text, '&' character "
                             "followed by unhandled escape sequence."),
              1);
    Unescape("%zz", QOXES_URL);
    EXPECT_EQ(oReports.Count(QE_Debug, "Error unescaping QOXES_URL text, "
                                       "percent not followed by two hex "
                                       "digits."),
              2);
}

TEST(QOXUnescape, RoundTrips)
{
    const std::string osAwkward("a\0<b>&\"c'\n\t,;%+ /\\\xC3\xA9", 20);
    for (int nScheme : {QOXES_BACKSLASH, QOXES_URL, QOXES_SQL_LITERAL,
                        QOXES_SQL_IDENTIFIER})
    {
        SCOPED_TRACE(nScheme);
        const std::string osEscaped = Escape(osAwkward, nScheme);
        std::string osExpected = osAwkward;
        // "+" is left as is by URL escaping, and read back as a space.
        if (nScheme == QOXES_URL)
            osExpected[14] = ' ';
        if (nScheme == QOXES_SQL_LITERAL || nScheme == QOXES_SQL_IDENTIFIER)
            osExpected = osExpected.substr(0, 1);  // the text stops at the null
        EXPECT_EQ(Unescape(osEscaped.c_str(), nScheme), osExpected);
    }
    const std::string osXML("<a href=\"x&y\">caf\xC3\xA9</a>");
    for (int nScheme : {QOXES_XML, QOXES_XML_UNQUOTED})
        EXPECT_EQ(Unescape(Escape(osXML, nScheme).c_str(), nScheme), osXML);
}

TEST(QOXUnescapeDeathTest, CSVAndUnknownSchemesAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            char *psz = QOXUnescapeString("a", nullptr, QOXES_CSV_IF_NEEDED);
            VUQFree(psz);
        },
        "CSV Unescaping not yet implemented.");
    EXPECT_DEATH(
        {
            char *psz = QOXUnescapeString("a", nullptr, QOXES_CSV_ALWAYS_QUOTED);
            VUQFree(psz);
        },
        "Unknown escaping style.");
}

TEST(QOXHex, BinaryToHexAndBack)
{
    const unsigned char abyData[] = {0x00, 0xAB, 0xFF};
    char *pszHex = QOXBinaryToHex(3, abyData);
    EXPECT_STREQ(pszHex, "00ABFF");
    VUQFree(pszHex);
    pszHex = QOXBinaryToHex(0, abyData);
    EXPECT_STREQ(pszHex, "");
    VUQFree(pszHex);

    struct Case
    {
        const char *pszHex;
        std::string osBytes;
    };
    const Case asCases[] = {
        {"00abF", std::string("\x00\xAB", 2)},
        {"", ""},
        {"4a4B", "JK"},
        {"zz1g", std::string("\x00\x10", 2)},  // non-hex characters count as 0
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszHex);
        int nBytes = -1;
        unsigned char *pabyData = QOXHexToBinary(c.pszHex, &nBytes);
        ASSERT_EQ(nBytes, static_cast<int>(c.osBytes.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(pabyData), nBytes),
                  c.osBytes);
        EXPECT_EQ(pabyData[nBytes], 0);
        VUQFree(pabyData);
    }
}

TEST(QOXValueType, Table)
{
    const std::pair<const char *, QOXValueType> asCases[] = {
        {"  12  ", QOX_VT_INTEGER},  {"-3", QOX_VT_INTEGER},
        {"+", QOX_VT_INTEGER},       {"0", QOX_VT_INTEGER},
        {"+25.e+3", QOX_VT_REAL},    {"25e3", QOX_VT_REAL},
        {"1D5", QOX_VT_REAL},        {"1e400", QOX_VT_REAL},
        {".", QOX_VT_REAL},          {"-.5", QOX_VT_REAL},
        {"1.5E-3", QOX_VT_REAL},     {"1e-400", QOX_VT_REAL},
        {"1e+400", QOX_VT_STRING},   {"-1e+400", QOX_VT_STRING},
        {"25e 3", QOX_VT_STRING},    {"25e.3", QOX_VT_STRING},
        {"2-5e3", QOX_VT_STRING},    {"25.25.3", QOX_VT_STRING},
        {"-3d", QOX_VT_STRING},      {"d1", QOX_VT_STRING},
        {"1 2", QOX_VT_STRING},      {"", QOX_VT_STRING},
        {"   ", QOX_VT_STRING},      {"1e5e5", QOX_VT_STRING},
        {"abc", QOX_VT_STRING},      {"1,5", QOX_VT_STRING},
        {"--1", QOX_VT_STRING},      {"0x10", QOX_VT_STRING},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(QOXGetValueType(c.first), c.second);
    }
    EXPECT_EQ(QOXGetValueType(nullptr), QOX_VT_STRING);
}

TEST(QOXBoundedCopy, StrlcpyStrlcatStrnlen)
{
    char szBuffer[8];
    EXPECT_EQ(QOXStrlcpy(szBuffer, "hello", 3), 5u);
    EXPECT_STREQ(szBuffer, "he");
    EXPECT_EQ(QOXStrlcpy(szBuffer, "hello", sizeof(szBuffer)), 5u);
    EXPECT_STREQ(szBuffer, "hello");
    szBuffer[0] = 'Q';
    EXPECT_EQ(QOXStrlcpy(szBuffer, "hello", 0), 5u);
    EXPECT_EQ(szBuffer[0], 'Q');

    strcpy(szBuffer, "abc");
    EXPECT_EQ(QOXStrlcat(szBuffer, "defgh", sizeof(szBuffer)), 8u);
    EXPECT_STREQ(szBuffer, "abcdefg");
    strcpy(szBuffer, "abc");
    EXPECT_EQ(QOXStrlcat(szBuffer, "de", sizeof(szBuffer)), 5u);
    EXPECT_STREQ(szBuffer, "abcde");
    // No terminator within the size: nothing is written.
    char szFull[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(QOXStrlcat(szFull, "ab", sizeof(szFull)), 6u);
    EXPECT_EQ(memcmp(szFull, "wxyz", 4), 0);

    EXPECT_EQ(QOXStrnlen("abc", 10), 3u);
    EXPECT_EQ(QOXStrnlen("abc", 2), 2u);
    EXPECT_EQ(QOXStrnlen(szFull, sizeof(szFull)), 4u);  // reads no further
}

}  // namespace
