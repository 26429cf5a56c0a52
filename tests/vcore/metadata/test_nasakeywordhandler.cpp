// Labelled keyword (ODL / ISIS) labels: the flat keyword view and the typed
// JSON tree on a table of statements, nesting, comments and the failures.
#include "metadata_test_support.h"

#include "nasakeywordhandler.h"
#include "qox_conv.h"
#include "qox_vuq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using voxatest::WriteMemFile;

struct Parsed
{
    int nOK = 0;
    std::string osList{}; /* entries joined by '|' */
    std::string osJSON{}; /* compact JSON of the root */
};

Parsed Parse(const std::string &osLabel, bool bStrip = false,
             const std::string &osKeyword = std::string(),
             std::string *posKeywordValue = nullptr)
{
    WriteMemFile("/vuqmem/odl/label.lbl", osLabel);
    VUQLFILE *fp = VUQFOpenL("/vuqmem/odl/label.lbl", "rb");
    Parsed oRes;
    NASAKeywordHandler oHandler;
    oHandler.SetStripSurroundingQuotes(bStrip);
    oRes.nOK = oHandler.Ingest(fp, 0);
    VUQFCloseL(fp);
    VUQUnlink("/vuqmem/odl/label.lbl");
    for (char **papsz = oHandler.GetKeywordList(); papsz && *papsz; ++papsz)
    {
        if (!oRes.osList.empty())
            oRes.osList += "|";
        oRes.osList += *papsz;
    }
    oRes.osJSON = oHandler.GetJsonObject().Format(
        QOXJSONObject::PrettyFormat::Plain);
    if (posKeywordValue)
        *posKeywordValue = oHandler.GetKeyword(osKeyword.c_str(), "<none>");
    return oRes;
}

TEST(NASAKeywordHandler, Values)
{
    struct Case
    {
        const char *pszLabel; /* one or more statements; END is added */
        bool bStrip;
        const char *pszList;
        const char *pszJSON;
    };
    const std::vector<Case> aoCases = {
        {"A = 1", false, "A=1", "{\"A\":1}"},
        {"A = 1.5\nB = 1e3", false, "A=1.5|B=1e3", "{\"A\":1.5,\"B\":1000.0}"},
        {"A = ABC", false, "A=ABC", "{\"A\":\"ABC\"}"},
        {"A = \"1\"", false, "A=\"1\"", "{\"A\":\"1\"}"},
        {"A = \"1\"", true, "A=1", "{\"A\":\"1\"}"},
        {"A = 'x'", false, "A='x'", "{\"A\":\"'x'\"}"},
        {"A = -", false, "A=-", "{\"A\":0}"},
        {"A = (1, 2, 3)", false, "A=(1,2,3)", "{\"A\":[1,2,3]}"},
        {"A = (a b, c)", false, "A=(a b,c)", "{\"A\":[\"a b\",\"c\"]}"},
        {"A = ((1,2),(3,4))", false, "A=((1,2),(3,4))",
         "{\"A\":[\"\",1,2,\"\",\"\",3,4]}"},
        {"A = {1, {2, 3}}", false, "A={1,{2,3}}", "{\"A\":[1,\"\",2,3]}"},
        {"A = ()", false, "A=()", "{\"A\":\"()\"}"},
        {"A = (\"x\", \"y\")", false, "A=(\"x\",\"y\")",
         "{\"A\":[\"x\",\"y\"]}"},
        {"A = (\"x\", \"y\")", true, "A=(x,y)", "{\"A\":[\"x\",\"y\"]}"},
        {"A = 5 <METERS>", false, "A=5 <METERS>",
         "{\"A\":{\"value\":5,\"unit\":\"METERS\"}}"},
        {"A = \"x\" <U>", false, "A=\"x\" <U>",
         "{\"A\":{\"value\":\"\\\"x\\\"\",\"unit\":\"U\"}}"},
        {"A = 2.5 <DEGREES PER SECOND>", false,
         "A=2.5 <DEGREESPERSECOND>",
         "{\"A\":{\"value\":2.5,\"unit\":\"SECOND\"}}"},
        {"A = (1, 2) <KM>", false, "A=(1,2) <KM>",
         "{\"A\":{\"value\":[1,2],\"unit\":\"KM\"}}"},
        {"A = 1\nA = 2", false, "A=1|A=2", "{\"A\":2}"},
        {"/* note */ A = 1\nB = 2", false, "B=2", "{\"B\":2}"},
        {"A = 1#2\nB = 2 # a comment\nC = 3", false, "A=1#2|B=2|C=3",
         "{\"A\":\"1#2\",\"B\":2,\"C\":3}"},
        {"A = ABC-\n      DEF", false, "A=ABCDEF", "{\"A\":\"ABCDEF\"}"},
        {"A = \"two\nlines\"", false, "A=\"two\\nlines\"",
         "{\"A\":\"two\\\\nlines\"}"},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszLabel);
        const Parsed oRes =
            Parse(std::string(oCase.pszLabel) + "\nEND\n", oCase.bStrip);
        EXPECT_TRUE(oRes.nOK);
        EXPECT_EQ(oRes.osList, oCase.pszList);
        EXPECT_EQ(oRes.osJSON, oCase.pszJSON);
    }
}

TEST(NASAKeywordHandler, Nesting)
{
    std::string osFirst;
    const Parsed oRes = Parse("PDS_VERSION_ID = PDS3\n"
                              "OBJECT = IMAGE\n"
                              "  LINES = 10\n"
                              "  GROUP = INFO\n"
                              "    NOTE = \"n\"\n"
                              "  END_GROUP = INFO\n"
                              "END_OBJECT = IMAGE\n"
                              "OBJECT = IMAGE\n"
                              "  LINES = 20\n"
                              "END_OBJECT\n"
                              "END\n",
                              false, "image.lines", &osFirst);
    EXPECT_TRUE(oRes.nOK);
    EXPECT_EQ(oRes.osList, "PDS_VERSION_ID=PDS3|IMAGE.LINES=10|"
                           "IMAGE.INFO.NOTE=\"n\"|IMAGE.LINES=20");
    EXPECT_EQ(osFirst, "10");
    EXPECT_EQ(oRes.osJSON,
              "{\"PDS_VERSION_ID\":\"PDS3\","
              "\"IMAGE\":{\"_type\":\"object\",\"LINES\":10,"
              "\"INFO\":{\"_type\":\"group\",\"NOTE\":\"n\","
              "\"END_GROUP\":\"INFO\"},\"END_OBJECT\":\"IMAGE\"},"
              "\"IMAGE_2\":{\"_type\":\"object\",\"LINES\":20,"
              "\"_container_name\":\"IMAGE\"}}");

    /* ISIS3 tables are named after their Name member; other case stays. */
    const Parsed oIsis = Parse("Object = Table\n"
                               "  Name = Foo\n"
                               "End_Object\n"
                               "Object = table\n"
                               "  Name = Bar\n"
                               "End_Object\n"
                               "End\n");
    EXPECT_TRUE(oIsis.nOK);
    EXPECT_EQ(oIsis.osJSON,
              "{\"Table_Foo\":{\"_type\":\"object\",\"Name\":\"Foo\","
              "\"_container_name\":\"Table\"},"
              "\"table\":{\"_type\":\"object\",\"Name\":\"Bar\"}}");
}

TEST(NASAKeywordHandler, Failures)
{
    struct Case
    {
        const char *pszName;
        std::string osLabel;
        const char *pszList; /* what stays available */
    };
    std::string osDeep;
    for (int i = 0; i < 100; i++)
        osDeep += "OBJECT = O\n";
    std::string osLongPrefix;
    for (int i = 0; i < 30; i++)
        osLongPrefix += "GROUP = ABCDEFGHIJ\n";
    const std::vector<Case> aoCases = {
        {"no END", "A = 1\nB = 2\n", "A=1|B=2"},
        {"END inside an object closes it only",
         "OBJECT = X\nA = 1\nEND\nB = 2\n", "X.A=1|B=2"},
        {"unpaired brackets", "A = (1, 2}\nEND\n", ""},
        {"no equals sign", "A 1\nEND\n", ""},
        {"unterminated quote", "A = \"abc\nEND\n", ""},
        {"100 nested objects", osDeep + "END\n", ""},
        {"prefix over 256 characters", osLongPrefix + "A = 1\nEND\n", ""},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        ErrorCollector oErrors;
        const Parsed oRes = Parse(oCase.osLabel);
        EXPECT_FALSE(oRes.nOK);
        EXPECT_EQ(oRes.osList, oCase.pszList);
        if (oCase.osLabel == osLongPrefix + "A = 1\nEND\n")
        {
            ASSERT_EQ(oErrors.Count(QE_Failure), 1u);
            EXPECT_EQ(oErrors.aoMessages.back().osMsg,
                      "Too big prefix for GROUP");
            EXPECT_EQ(oErrors.aoMessages.back().nNum, QOXE_Unsupported);
        }
        else
        {
            EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
        }
    }

    /* The unpaired-bracket debug message names the keyword. */
    QOXSetConfigOption("QOX_DEBUG", "PDS");
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(Parse("A = (1, 2}\nEND\n").nOK);
        EXPECT_NE(oErrors.Joined(QE_Debug).find("Unpaired { } for A"),
                  std::string::npos)
            << oErrors.Joined(QE_Debug);
    }
    QOXSetConfigOption("QOX_DEBUG", nullptr);
}

TEST(NASAKeywordHandler, LabelBeforeImageData)
{
    /* A label of several blocks followed by binary data: reading stops at
     * the block holding the END line; the offset skips a leading header. */
    std::string osLabel = "XXXX";
    for (int i = 0; i < 60; i++)
        osLabel += "KEY" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
    osLabel += "END\r\n";
    std::string osFile = osLabel + std::string(5000, '\xAB');
    WriteMemFile("/vuqmem/odl/image.img", osFile);
    VUQLFILE *fp = VUQFOpenL("/vuqmem/odl/image.img", "rb");
    NASAKeywordHandler oHandler;
    EXPECT_TRUE(oHandler.Ingest(fp, 4));
    VUQFCloseL(fp);
    VUQUnlink("/vuqmem/odl/image.img");
    EXPECT_STREQ(oHandler.GetKeyword("KEY59", nullptr), "59");
    EXPECT_EQ(QSLCount(oHandler.GetKeywordList()), 60);
    EXPECT_EQ(oHandler.GetJsonObject().GetInteger("KEY0", -1), 0);

    NASAKeywordHandler oEmpty;
    EXPECT_FALSE(oEmpty.GetJsonObject().IsValid());
}

}  // namespace
