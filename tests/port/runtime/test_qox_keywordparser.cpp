// The keyword-header reader, over headers written to in-memory files.
#include <gtest/gtest.h>

#include "qox_keywordparser.h"
#include "qox_vuq.h"

#include "test_qox_string_helpers.h"

#include <string>
#include <vector>

namespace
{

using qox_string_test::StrVec;
using qox_string_test::ToVec;

struct ParseResult
{
    int bOK;
    StrVec aosKeywords;
};

ParseResult Parse(const std::string &osText)
{
    const char *pszPath = "/vuqmem/test_keywordparser.txt";
    VUQLFILE *fp = VUQFileFromMemBuffer(
        pszPath,
        reinterpret_cast<unsigned char *>(const_cast<char *>(osText.data())),
        osText.size(), FALSE);
    EXPECT_NE(fp, nullptr);
    QOXKeywordParser oParser;
    ParseResult sResult;
    sResult.bOK = oParser.Ingest(fp);
    sResult.aosKeywords = ToVec(oParser.GetAllKeywords());
    VUQFCloseL(fp);
    VUQUnlink(pszPath);
    return sResult;
}

TEST(QOXKeywordParser, Table)
{
    const struct
    {
        const char *pszText;
        int bOK;
        StrVec aosKeywords;
    } asCases[] = {
        {"GROUP = A;\nB = 1;\nEND_GROUP = A;\nEND;\n", TRUE, {"A.B=1"}},
        {"BEGIN_GROUP = IMAGE_1;\n  satId = \"WV02\";\n"
         "  BEGIN_GROUP = SUB;\n    x = 2;\n  END_GROUP = SUB;\n"
         "END_GROUP = IMAGE_1;\nEND;\n",
         TRUE,
         {"IMAGE_1.satId=\"WV02\"", "IMAGE_1.SUB.x=2"}},
        // Quoted values keep their quotes and inner blanks.
        {"NAME = \"a b  c\";\nEND;\n", TRUE, {"NAME=\"a b  c\""}},
        {"NAME = 'x;y';\nEND;\n", TRUE, {"NAME='x;y'"}},
        // A value filling the rest of its line.
        {"TEXT = a long value ;\nEND;\n", TRUE, {"TEXT=a long value"}},
        {"TEXT = with CR;\r\nEND;\r\n", TRUE, {"TEXT=with CR"}},
        // Two statements on a line: word by word.
        {"A = 1; B = two;\nEND;\n", TRUE, {"A=1", "B=two"}},
        // Lists lose their blanks; quoted parentheses do not count.
        {"L = ( 1, 2, 3 );\nEND;\n", TRUE, {"L=(1,2,3)"}},
        {"L = (\n  (1, 2),\n  (3, 4)\n);\nEND;\n", TRUE, {"L=((1,2),(3,4))"}},
        {"L = ( \"a)\", b );\nEND;\n", TRUE, {"L=(\"a)\",b)"}},
        // Units.
        {"H = 10 <METERS>;\nEND;\n", TRUE, {"H=10 <METERS>"}},
        {"H = 10 <DEG C>;\nEND;\n", TRUE, {"H=10 <DEGC>"}},
        // Comments wherever white space may stand.
        {"# heading\n/* block\n comment */ A = 1; # trailing\n"
         "B /* inline */ = 2;\nEND;\n",
         TRUE,
         {"A=1", "B=2"}},
        // A repeated key keeps its last value.
        {"A = 1;\nA = 2;\nEND;\n", TRUE, {"A=2"}},
        // OBJECT is a plain key; END_OBJECT ends the enclosing group.
        {"OBJECT = X;\nY = 1;\nEND_OBJECT = X;\nZ = 2;\nEND;\n", TRUE,
         {"OBJECT=X", "Y=1"}},
        // Group closers without a value.
        {"GROUP = G;\nA = 1;\nEnd_Group\nB = 2;\nEND;\n", TRUE,
         {"G.A=1", "B=2"}},
        // No final END: what was read stays.
        {"A = 1;\nB = 2;\n", FALSE, {"A=1", "B=2"}},
        {"A = 1;\nB\n", FALSE, {"A=1"}},
        {"A = \"unclosed;\nEND;\n", FALSE, {}},
        {"= 1;\nEND;\n", FALSE, {}},
        {"", FALSE, {}},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        const ParseResult sResult = Parse(sCase.pszText);
        EXPECT_EQ(sResult.bOK, sCase.bOK);
        EXPECT_EQ(sResult.aosKeywords, sCase.aosKeywords);
    }
}

TEST(QOXKeywordParser, GetKeyword)
{
    const std::string osText =
        "BEGIN_GROUP = IMAGE;\nlineOffset = 100;\nEND_GROUP = IMAGE;\nEND;\n";
    VUQLFILE *fp = VUQFileFromMemBuffer(
        "/vuqmem/kw_get.txt",
        reinterpret_cast<unsigned char *>(const_cast<char *>(osText.data())),
        osText.size(), FALSE);
    QOXKeywordParser oParser;
    ASSERT_TRUE(oParser.Ingest(fp));
    VUQFCloseL(fp);
    VUQUnlink("/vuqmem/kw_get.txt");
    EXPECT_STREQ(oParser.GetKeyword("IMAGE.lineOffset", nullptr), "100");
    EXPECT_STREQ(oParser.GetKeyword("image.LINEOFFSET", nullptr), "100");
    EXPECT_STREQ(oParser.GetKeyword("IMAGE.missing", "dflt"), "dflt");
    EXPECT_EQ(oParser.GetKeyword("lineOffset"), nullptr);
    EXPECT_FALSE(oParser.Ingest(nullptr));
}

TEST(QOXKeywordParser, DeepNestingFails)
{
    std::string osText;
    for (int i = 0; i < 101; ++i)
        osText += "GROUP = G;\n";
    osText += "A = 1;\n";
    for (int i = 0; i < 101; ++i)
        osText += "END_GROUP = G;\n";
    osText += "END;\n";
    EXPECT_FALSE(Parse(osText).bOK);

    // 99 nested groups below the top level are fine.
    std::string osOK;
    for (int i = 0; i < 99; ++i)
        osOK += "GROUP = G;\n";
    osOK += "A = 1;\n";
    for (int i = 0; i < 99; ++i)
        osOK += "END_GROUP = G;\n";
    osOK += "END;\n";
    const ParseResult sResult = Parse(osOK);
    EXPECT_TRUE(sResult.bOK);
    ASSERT_EQ(sResult.aosKeywords.size(), 1U);
    EXPECT_EQ(sResult.aosKeywords[0].size(), 99 * 2 + 3U);  // "G." x 99 + "A=1"
}

// The header ends at its "END;" line: what follows (image data, another
// header) is not read once the end marker has come in.
TEST(QOXKeywordParser, StopsReadingAfterEnd)
{
    std::string osHeader;
    for (int i = 0; i < 100; ++i)
        osHeader += "KEY" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    osHeader += "END;\n";
    std::string osFile = osHeader + std::string(100000, '\0');
    osFile += "LATE = 1;\n";

    VUQLFILE *fp = VUQFileFromMemBuffer(
        "/vuqmem/kw_long.txt",
        reinterpret_cast<unsigned char *>(const_cast<char *>(osFile.data())),
        osFile.size(), FALSE);
    QOXKeywordParser oParser;
    EXPECT_TRUE(oParser.Ingest(fp));
    EXPECT_LT(VUQFTellL(fp), osHeader.size() + 1024);
    VUQFCloseL(fp);
    VUQUnlink("/vuqmem/kw_long.txt");
    EXPECT_STREQ(oParser.GetKeyword("KEY99"), "99");
    EXPECT_EQ(oParser.GetKeyword("LATE"), nullptr);
    EXPECT_EQ(QSLCount(oParser.GetAllKeywords()), 100);
}

}  // namespace
