// JSON documents: handles, paths, typed access, number text, loading and
// saving, and agreement with Python's json module.
#include <gtest/gtest.h>

#include "qox_error.h"
#include "qox_json.h"
#include "qox_json_double_priv.h"
#include "qox_vuq.h"

#include "test_qox_json_util.h"

#include <json-c/json.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using qox_json_test::HavePython;
using qox_json_test::PythonDisagreements;

namespace
{

using Type = QOXJSONObject::Type;
using PrettyFormat = QOXJSONObject::PrettyFormat;

// Catches the reports of a scope.
class ErrorCatcher
{
  public:
    ErrorCatcher()
    {
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~ErrorCatcher()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    ErrorCatcher(const ErrorCatcher &) = delete;
    ErrorCatcher &operator=(const ErrorCatcher &) = delete;

    const std::vector<QOXErrorHandlerAccumulatorStruct> &Errors() const
    {
        return m_aoErrors;
    }
    std::string Messages() const
    {
        std::string osRet;
        for (const auto &oErr : m_aoErrors)
            osRet += oErr.msg + "\n";
        return osRet;
    }

  private:
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

QOXJSONDocument Parse(const std::string &osText)
{
    QOXJSONDocument oDoc;
    EXPECT_TRUE(oDoc.LoadMemory(osText)) << osText;
    return oDoc;
}

std::string Plain(const QOXJSONObject &oObj)
{
    return oObj.Format(PrettyFormat::Plain);
}

/* ---------------------------------------------------------------------- */
/*      Handles, paths and typed access                                   */
/* ---------------------------------------------------------------------- */

TEST(QOXJSONObject, MissingAndNullMembers)
{
    QOXJSONDocument oDoc = Parse(R"({"a": null})");
    const QOXJSONObject oRoot = oDoc.GetRoot();

    const QOXJSONObject oNull = oRoot.GetObj("a");
    EXPECT_TRUE(oNull.IsValid());
    EXPECT_EQ(oNull.GetType(), Type::Null);
    EXPECT_EQ(oNull.GetName(), "a");
    EXPECT_EQ(oNull.Format(PrettyFormat::Plain), "");

    const QOXJSONObject oMissing = oRoot["b"];
    EXPECT_FALSE(oMissing.IsValid());
    EXPECT_EQ(oMissing.GetType(), Type::Unknown);
    EXPECT_EQ(oMissing.GetName(), "__INVALID_OBJ_KEY__");

    EXPECT_EQ(oRoot.GetInteger("a", 7), 7);
    EXPECT_EQ(oRoot.GetInteger("b", 7), 7);
    EXPECT_EQ(oRoot.GetString("b", "def"), "def");
    EXPECT_FALSE(oRoot.GetArray("a").IsValid());
}

TEST(QOXJSONObject, PathResolution)
{
    QOXJSONDocument oDoc = Parse(R"({"a": {"b": 5, "s": "text"}, "n": 3})");
    const QOXJSONObject oRoot = oDoc.GetRoot();
    struct Case
    {
        const char *pszPath;
        int nExpected;
    } asCases[] = {
        {"a/b", 5},      {"/a//b/", 5}, {"n", 3},   {"a/missing", -1},
        {"n/b", -1},     {"a/s/x", -1}, {"", -1},   {"///", -1},
        {"a/b/c", -1},
    };
    for (const auto &sCase : asCases)
        EXPECT_EQ(oRoot.GetInteger(sCase.pszPath, -1), sCase.nExpected)
            << sCase.pszPath;
    EXPECT_EQ(oRoot.GetObj("a/b").GetName(), "b");

    // A member literally named with a slash wins over the split reading.
    QOXJSONDocument oLiteral = Parse(R"({"a/b": 1, "a": {"b": 2}})");
    EXPECT_EQ(oLiteral.GetRoot().GetInteger("a/b"), 1);
    EXPECT_EQ(oLiteral.GetRoot().GetObj("a/b").GetName(), "a/b");
}

TEST(QOXJSONObject, ReadingAPathCreatesIntermediateObjects)
{
    QOXJSONObject oObj;
    EXPECT_EQ(oObj.GetString("x/y", "dflt"), "dflt");
    EXPECT_EQ(Plain(oObj), R"({"x":{}})");
}

TEST(QOXJSONObject, PathComponentLimit)
{
    std::string osPath100;
    for (int i = 0; i < 100; ++i)
        osPath100 += "p/";
    {
        ErrorCatcher oCatcher;
        QOXJSONObject oObj;
        oObj.Add(osPath100, 42);
        EXPECT_EQ(oObj.GetInteger(osPath100), 42);
        EXPECT_TRUE(oCatcher.Errors().empty()) << oCatcher.Messages();
    }
    {
        ErrorCatcher oCatcher;
        QOXJSONObject oObj;
        oObj.Add(osPath100 + "q", 42);
        EXPECT_EQ(Plain(oObj), "{}");
        EXPECT_FALSE(oObj.GetObj(osPath100 + "q").IsValid());
        ASSERT_EQ(oCatcher.Errors().size(), 2u);
        EXPECT_EQ(oCatcher.Errors()[0].msg, "Too many components in path");
        EXPECT_EQ(oCatcher.Errors()[0].type, QE_Failure);
        EXPECT_EQ(oCatcher.Errors()[0].no, QOXE_Unsupported);
    }
}

TEST(QOXJSONObject, TypesOfParsedValues)
{
    QOXJSONDocument oDoc = Parse(
        R"({"i": 2147483647, "ineg": -2147483648, "l": 2147483648,
            "lneg": -2147483649, "big": 18446744073709551615, "d": 1.0,
            "s": "x", "b": false, "n": null, "o": {}, "a": []})");
    const QOXJSONObject oRoot = oDoc.GetRoot();
    const std::pair<const char *, Type> aoCases[] = {
        {"i", Type::Integer}, {"ineg", Type::Integer}, {"l", Type::Long},
        {"lneg", Type::Long}, {"big", Type::Long},     {"d", Type::Double},
        {"s", Type::String},  {"b", Type::Boolean},    {"n", Type::Null},
        {"o", Type::Object},  {"a", Type::Array},      {"zz", Type::Unknown},
    };
    for (const auto &oCase : aoCases)
        EXPECT_EQ(oRoot[oCase.first].GetType(), oCase.second) << oCase.first;
    EXPECT_EQ(oRoot.GetType(), Type::Object);
}

TEST(QOXJSONObject, Conversions)
{
    QOXJSONDocument oDoc = Parse(
        R"({"num": "1.5", "int": "12", "junk": "1.5x", "d": 2.75,
            "l": 9007199254740993, "t": true, "o": {"k": [1, 2]},
            "s": "with\u0000nul"})");
    const QOXJSONObject oRoot = oDoc.GetRoot();
    // Numeric strings read with "." whatever the locale (the suite runs
    // under a comma locale).
    EXPECT_EQ(oRoot.GetDouble("num"), 1.5);
    EXPECT_EQ(oRoot.GetDouble("junk", 9), 0.0);
    EXPECT_EQ(oRoot.GetInteger("int"), 12);
    EXPECT_EQ(oRoot.GetDouble("d"), 2.75);
    EXPECT_EQ(oRoot.GetInteger("d"), 2);
    EXPECT_EQ(oRoot.GetLong("l"), 9007199254740993LL);
    EXPECT_EQ(oRoot.GetInteger("t"), 1);
    EXPECT_TRUE(oRoot.GetBool("t"));
    EXPECT_TRUE(oRoot.GetBool("d"));  // non-zero number
    EXPECT_TRUE(oRoot.GetBool("num"));  // a non-empty string
    EXPECT_TRUE(oRoot.GetBool("missing", true));
    EXPECT_EQ(oRoot.GetString("d"), "2.75");
    EXPECT_EQ(oRoot.GetString("o"), R"({ "k": [ 1, 2 ] })");
    EXPECT_EQ(oRoot.GetString("s"), std::string("with\0nul", 8));
    EXPECT_EQ(oRoot.GetObj("o").ToArray().IsValid(), false);
    EXPECT_EQ(oRoot.GetObj("o/k").ToArray().Size(), 2);
    EXPECT_EQ(oRoot.GetObj("o/k").ToArray().GetName(), "");
}

TEST(QOXJSONObject, HandlesShareTheirValue)
{
    QOXJSONDocument oDoc;
    QOXJSONObject oRoot = oDoc.GetRoot();
    QOXJSONObject oChild("child", oRoot);
    oChild.Add("x", 1);
    QOXJSONObject oCopy = oRoot.GetObj("child");
    oCopy.Add("y", "two");
    EXPECT_EQ(oDoc.SaveAsString(),
              "{\n  \"child\":{\n    \"x\":1,\n    \"y\":\"two\"\n  }\n}");

    // An array element handle changes the document it came from.
    QOXJSONDocument oArrDoc = Parse(R"({"members": [{"id": 1, "v": 2}]})");
    for (auto &&oElt : oArrDoc.GetRoot().GetArray("members"))
        oElt.Delete("id");
    EXPECT_EQ(Plain(oArrDoc.GetRoot()), R"({"members":[{"v":2}]})");

    // Named construction under a parent that is not an object leaves the
    // new object detached.
    QOXJSONArray oArr;
    QOXJSONObject oDetached("name", oArr);
    EXPECT_EQ(oArr.Size(), 0);
    EXPECT_EQ(oDetached.GetName(), "name");
    EXPECT_EQ(oDetached.GetType(), Type::Object);
}

TEST(QOXJSONObject, AssignmentAndDeinit)
{
    QOXJSONObject oA;
    oA.Add("k", 1);
    QOXJSONObject oB;
    oB = oA;
    oB.Add("m", 2);
    EXPECT_EQ(Plain(oA), R"({"k":1,"m":2})");
    oB = oB;
    EXPECT_EQ(Plain(oB), R"({"k":1,"m":2})");

    QOXJSONObject oC;
    oC = std::move(oB);
    EXPECT_EQ(Plain(oC), R"({"k":1,"m":2})");
    EXPECT_TRUE(oB.IsValid());
    EXPECT_EQ(oB.GetType(), Type::Null);
    EXPECT_EQ(oB.GetName(), "");

    oC.Deinit();
    EXPECT_FALSE(oC.IsValid());
    EXPECT_EQ(oC.GetType(), Type::Unknown);
    EXPECT_EQ(Plain(oA), R"({"k":1,"m":2})");
}

TEST(QOXJSONObject, AddSetDelete)
{
    QOXJSONObject oObj;
    oObj.Add("s", std::string("str"));
    oObj.Add("c", "cstr");
    oObj.Add("nothing", static_cast<const char *>(nullptr));
    oObj.Add("i", 1);
    oObj.Add("l", 5000000000LL);
    oObj.Add("b", true);
    oObj.AddNull("z");
    oObj.Add("nested/deeper/v", 2);
    QOXJSONArray oArr;
    oArr.Add(1);
    oObj.Add("arr", oArr);
    QOXJSONObject oNoValue;
    oNoValue.Deinit();
    oObj.Add("nv", oNoValue);
    EXPECT_EQ(Plain(oObj),
              R"({"s":"str","c":"cstr","i":1,"l":5000000000,"b":true,"z":null,)"
              R"("nested":{"deeper":{"v":2}},"arr":[1],"nv":null})");

    // Add replaces in place, Set moves to the end, Delete removes.
    oObj.Add("s", 3);
    oObj.Set("c", "moved");
    oObj.Set("nothing", static_cast<const char *>(nullptr));
    oObj.Delete("nested/deeper");
    oObj.Delete("arr");
    oObj.Delete("no/such/member");
    oObj.SetNull("i");
    EXPECT_EQ(Plain(oObj),
              R"({"s":3,"l":5000000000,"b":true,"z":null,"nested":{},"nv":null,)"
              R"("c":"moved","no":{"such":{}},"i":null})");

    // A target that is not an object takes nothing, silently.
    ErrorCatcher oCatcher;
    QOXJSONObject oStr;
    oStr.Add("a", "string");
    oStr.Add("a/b", 1);
    oStr.Set("a/b", 2.5);
    EXPECT_EQ(Plain(oStr), R"({"a":"string"})");
    EXPECT_TRUE(oCatcher.Errors().empty());
}

TEST(QOXJSONObject, LiteralNames)
{
    QOXJSONObject oObj;
    QOXJSONObject oValue;
    oValue.Add("v", 1);
    oObj.AddNoSplitName("a/b", oValue);
    EXPECT_EQ(Plain(oObj), R"({"a\/b":{"v":1}})");
    EXPECT_EQ(oObj.GetObj("a/b").GetInteger("v"), 1);
    oObj.DeleteNoSplitName("a/b");
    EXPECT_EQ(Plain(oObj), "{}");
}

TEST(QOXJSONObject, InvalidHandleBecomesValidOnAdd)
{
    QOXJSONObject oRoot;
    QOXJSONObject oMissing = oRoot.GetObj("missing");
    ASSERT_FALSE(oMissing.IsValid());
    oMissing.Add("k", 1);
    EXPECT_TRUE(oMissing.IsValid());
    EXPECT_EQ(oMissing.GetType(), Type::Null);
    EXPECT_EQ(Plain(oRoot), "{}");

    QOXJSONObject oMissing2 = oRoot.GetObj("missing");
    oMissing2.DeleteNoSplitName("k");
    EXPECT_TRUE(oMissing2.IsValid());
}

TEST(QOXJSONObject, ChildrenInInsertionOrder)
{
    QOXJSONDocument oDoc = Parse(R"({"z": 1, "a": [2], "m": {"x": null}})");
    const auto aoChildren = oDoc.GetRoot().GetChildren();
    ASSERT_EQ(aoChildren.size(), 3u);
    EXPECT_EQ(aoChildren[0].GetName(), "z");
    EXPECT_EQ(aoChildren[1].GetName(), "a");
    EXPECT_EQ(aoChildren[1].GetType(), Type::Array);
    EXPECT_EQ(aoChildren[2].GetName(), "m");
    EXPECT_TRUE(oDoc.GetRoot().GetObj("a").GetChildren().empty());
}

TEST(QOXJSONObject, FormatLayouts)
{
    QOXJSONDocument oDoc = Parse(R"({"a": [1, {"b": "/"}]})");
    const QOXJSONObject oRoot = oDoc.GetRoot();
    EXPECT_EQ(oRoot.Format(PrettyFormat::Plain), R"({"a":[1,{"b":"\/"}]})");
    EXPECT_EQ(oRoot.Format(PrettyFormat::Spaced),
              R"({ "a": [ 1, { "b": "\/" } ] })");
    EXPECT_EQ(oRoot.Format(PrettyFormat::Pretty),
              "{\n  \"a\":[\n    1,\n    {\n      \"b\":\"\\/\"\n    }\n  ]\n}");
    EXPECT_EQ(oRoot.Format(static_cast<PrettyFormat>(42)),
              oRoot.Format(PrettyFormat::Plain));
}

/* ---------------------------------------------------------------------- */
/*      Arrays                                                            */
/* ---------------------------------------------------------------------- */

TEST(QOXJSONArray, ElementsAndIteration)
{
    QOXJSONArray oArr("named");
    EXPECT_EQ(oArr.GetName(), "named");
    oArr.Add(std::string("s"));
    oArr.Add("c");
    oArr.Add(static_cast<const char *>(nullptr));
    oArr.Add(7);
    oArr.Add(1LL << 40);
    oArr.Add(false);
    QOXJSONObject oObj;
    oObj.Add("k", 1);
    oArr.Add(oObj);
    QOXJSONObject oNoValue = oObj.GetObj("missing");
    oArr.Add(oNoValue);
    ASSERT_EQ(oArr.Size(), 6);
    EXPECT_EQ(Plain(oArr), R"(["s","c",7,1099511627776,false,{"k":1}])");

    // Elements share the values of the array.
    oObj.Add("later", 2);
    EXPECT_EQ(oArr[5].GetInteger("later"), 2);
    EXPECT_EQ(oArr[5].GetName(), "id:5");

    const QOXJSONObject oOut = oArr[9];
    EXPECT_TRUE(oOut.IsValid());
    EXPECT_EQ(oOut.GetType(), Type::Null);
    EXPECT_EQ(oOut.GetName(), "id:9");
    EXPECT_EQ(oArr[-1].GetType(), Type::Null);

    std::vector<std::string> aosSeen;
    for (const auto &oElt : oArr)
        aosSeen.push_back(oElt.GetName() + "=" + oElt.ToString());
    EXPECT_EQ(aosSeen, (std::vector<std::string>{"id:0=s", "id:1=c", "id:2=7",
                                                 "id:3=1099511627776",
                                                 "id:4=false",
                                                 R"(id:5={ "k": 1, "later": 2 })"}));
}

TEST(QOXJSONArray, EmptyValuelessAndMistypedArrays)
{
    int nIterations = 0;
    for (const auto &oElt : QOXJSONArray())
    {
        (void)oElt;
        ++nIterations;
    }
    QOXJSONObject oRoot;
    const QOXJSONArray oMissing = oRoot.GetArray("none");
    EXPECT_FALSE(oMissing.IsValid());
    EXPECT_EQ(oMissing.Size(), 0);
    for (const auto &oElt : oMissing)
    {
        (void)oElt;
        ++nIterations;
    }
    EXPECT_EQ(nIterations, 0);
    EXPECT_EQ(oMissing[0].GetType(), Type::Null);

    // An array handle over an object value finds no elements and takes no
    // additions (json-c would abort on them).
    oRoot.Add("k", 1);
    QOXJSONArray oMistyped(oRoot);
    EXPECT_EQ(oMistyped.Size(), 0);
    oMistyped.Add(3);
    oMistyped.Add(oRoot);
    EXPECT_EQ(oMistyped[0].GetType(), Type::Null);
    EXPECT_EQ(Plain(oRoot), R"({"k":1})");

    QOXJSONArray oValueless(oMissing);
    oValueless.Add("x");
    EXPECT_EQ(oValueless.Size(), 0);
}

TEST(QOXJSONArray, CopyAndMoveShare)
{
    QOXJSONArray oArr;
    oArr.Add(1);
    QOXJSONArray oCopy(oArr);
    QOXJSONArray oMoved(std::move(oCopy));
    oMoved.Add(2);
    EXPECT_EQ(Plain(oArr), "[1,2]");
    QOXJSONArray oAssigned;
    oAssigned = oArr;
    oAssigned.Add(3);
    EXPECT_EQ(oArr.Size(), 3);
    QOXJSONArray oMoveAssigned;
    oMoveAssigned = std::move(oAssigned);
    EXPECT_EQ(oMoveAssigned.Size(), 3);
    EXPECT_EQ(oAssigned.Size(), 0);
}

/* ---------------------------------------------------------------------- */
/*      Numbers                                                           */
/* ---------------------------------------------------------------------- */

TEST(QOXJSONNumbers, SignificantFiguresText)
{
    const double dfInf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double dfValue;
        int nFigures;
        const char *pszExpected;
    } asCases[] = {
        {0.1, -1, "0.1"},
        {3.0, -1, "3.0"},
        {-0.0, -1, "-0.0"},
        {1e300, -1, "1.0000000000000001e+300"},
        {1.0 / 3, -1, "0.33333333333333331"},
        // Rounding noise is dropped, by design even where the shorter
        // text names a neighbouring double.
        {0.1 + 0.2, -1, "0.3"},
        {2.5e-7, -1, "2.5e-07"},
        {123456789.0, -1, "123456789.0"},
        {1e22, -1, "1e+22"},
        {std::numeric_limits<double>::quiet_NaN(), -1, "NaN"},
        {dfInf, -1, "Infinity"},
        {-dfInf, 5, "-Infinity"},
        {3.14159, 5, "3.1416"},
        {100.0, 3, "100.0"},
        {1e20, 3, "1e+20"},
        {0.1, 10, "0.1"},
        {0.1, 17, "0.1"},
        // Ten figures are below the threshold for noise reduction.
        {1.0000001, 10, "1.0000001"},
        {0.30000000000000004, 11, "0.3"},
        // Noise that survives three shorter precisions is kept.
        {1.0000000000000002, -1, "1.0000000000000002"},
        {5.0, 0, "5.0"},
    };
    for (const auto &sCase : asCases)
    {
        EXPECT_EQ(QOXJSONFormatSignificantFigures(sCase.dfValue, sCase.nFigures),
                  sCase.pszExpected)
            << sCase.dfValue << " " << sCase.nFigures;
        json_object *poObj = json_object_new_double_with_significant_figures(
            sCase.dfValue, sCase.nFigures);
        ASSERT_NE(poObj, nullptr);
        EXPECT_STREQ(json_object_to_json_string(poObj), sCase.pszExpected);
        EXPECT_TRUE(json_object_is_type(poObj, json_type_double));
        json_object_put(poObj);
    }

    // A precision wider than any fixed buffer is written in full.
    const std::string osWide = QOXJSONFormatSignificantFigures(1e99, 120);
    EXPECT_EQ(osWide.size(), 101u) << osWide;
    EXPECT_EQ(osWide.substr(0, 20), "99999999999999996733");
    EXPECT_EQ(osWide.substr(osWide.size() - 2), ".0");
}

TEST(QOXJSONNumbers, ObjectMembersAndArrayElements)
{
    QOXJSONObject oObj;
    oObj.Add("one", 1.0);
    oObj.Add("tenth", 0.1);
    oObj.Set("set", 2.0);
    QOXJSONArray oArr;
    oArr.Add(0.1);
    oArr.Add(1.0);
    oObj.Add("arr", oArr);
    EXPECT_EQ(Plain(oObj), R"({"one":1.0,"tenth":0.1,"set":2.0,)"
                           R"("arr":[0.10000000000000001,1.0]})");
}

TEST(QOXJSONNumbers, WrittenDoublesReadBackExactly)
{
    if (!HavePython())
        GTEST_SKIP() << "no " << qox_json_test::PYTHON;
    const double adfValues[] = {0.1,     -0.0,         1e300,   -1e-300,
                                1.0 / 3, 123456.789,   DBL_MAX, DBL_MIN,
                                5e-324,  2.0 / 3,      1e22,    -2.5,
                                3.0,     9007199254740993.0};
    std::vector<std::pair<std::string, std::string>> aoPairs;
    for (const double dfValue : adfValues)
    {
        QOXJSONObject oObj;
        oObj.Add("v", dfValue);
        // Python writes the shortest text that reads back to the value.
        char szRef[64];
        snprintf(szRef, sizeof(szRef), "{\"v\": %.17g}", dfValue);
        std::string osRef(szRef);
        for (char &ch : osRef)
            if (ch == ',')
                ch = '.';
        if (osRef.find('.') == std::string::npos &&
            osRef.find('e') == std::string::npos)
            osRef.insert(osRef.size() - 1, ".0");
        aoPairs.emplace_back(osRef, Plain(oObj));
    }
    EXPECT_EQ(PythonDisagreements(aoPairs), "");
}

/* ---------------------------------------------------------------------- */
/*      Documents                                                         */
/* ---------------------------------------------------------------------- */

// Valid documents: what is read and written again must mean the same to
// Python's json module.
TEST(QOXJSONDocument, RoundTripAgreesWithPython)
{
    if (!HavePython())
        GTEST_SKIP() << "no " << qox_json_test::PYTHON;
    const char *const apszCorpus[] = {
        R"({"a": 1, "b": [true, false, null], "c": "x"})",
        "9007199254740993",
        "[9223372036854775807, -9223372036854775808, 18446744073709551615, "
        "9007199254740993, -0, 0]",
        "[1e300, -1e-300, 0.1, -0.0, 1.5E+10, 2.5e-3, 123456789.125, 1E400]",
        R"(["tab\t quote\" back\\ slash\/ nul\u0000 ctrl\u001f e\u00e9 )"
        R"(pair\ud83d\ude00 \b\f\n\r"])",
        "{\"raw\": \"caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80\"}",
        R"({"nested": {"deep": [[[]], {}]}, "": "empty key", "k/e y": 1})",
        R"([NaN, Infinity, -Infinity])",
        "  \n\t{\"spaces\" :\r\n [ 1 , 2 ] }\n\n",
        "true",
        "false",
        "\"just a string\"",
        "-12.5e-3",
        "null",
    };
    std::vector<std::pair<std::string, std::string>> aoPairs;
    for (const char *pszText : apszCorpus)
    {
        QOXJSONDocument oDoc;
        ASSERT_TRUE(oDoc.LoadMemory(std::string(pszText))) << pszText;
        aoPairs.emplace_back(pszText, oDoc.SaveAsString());
        if (std::string(pszText) != "null")
        {
            aoPairs.emplace_back(pszText,
                                 oDoc.GetRoot().Format(PrettyFormat::Plain));
            aoPairs.emplace_back(pszText,
                                 oDoc.GetRoot().Format(PrettyFormat::Spaced));
        }
        QOXJSONDocument oFromCString;
        ASSERT_TRUE(oFromCString.LoadMemory(
            reinterpret_cast<const unsigned char *>(pszText), -1));
        aoPairs.emplace_back(pszText, oFromCString.SaveAsString());
    }
    EXPECT_EQ(PythonDisagreements(aoPairs), "");
}

TEST(QOXJSONDocument, InvalidTextIsRejectedWithItsOffset)
{
    struct Case
    {
        const char *pszText;
        const char *pszMessage;
    } asCases[] = {
        {"[1, 2", "JSON parsing error: unexpected end of data (at offset 5)"},
        {"{\"a\": ", "JSON parsing error: unexpected end of data (at offset 6)"},
        {"\"abc", "JSON parsing error: unexpected end of data (at offset 4)"},
        {"[1] x", "JSON parsing error: unexpected character (at offset 4)"},
        {"{}{}", "JSON parsing error: unexpected character (at offset 2)"},
        {"truex", "JSON parsing error: unexpected character (at offset 4)"},
        {"1 2", "JSON parsing error: unexpected character (at offset 2)"},
        {"   ", "JSON parsing error: unexpected end of data (at offset 3)"},
        {"[1 2]", "JSON parsing error: array value separator ',' expected "
                  "(at offset 3)"},
        {"{\"a\" 1}", "JSON parsing error: object property name separator ':' "
                      "expected (at offset 5)"},
        {"[\"\\x\"]", "JSON parsing error: invalid string sequence "
                      "(at offset 3)"},
    };
    for (const auto &sCase : asCases)
    {
        ErrorCatcher oCatcher;
        QOXJSONDocument oDoc;
        ASSERT_TRUE(oDoc.LoadMemory(std::string("{\"old\": 1}")));
        EXPECT_FALSE(oDoc.LoadMemory(std::string(sCase.pszText)))
            << sCase.pszText;
        ASSERT_EQ(oCatcher.Errors().size(), 1u) << sCase.pszText;
        EXPECT_EQ(oCatcher.Errors()[0].msg, sCase.pszMessage);
        EXPECT_EQ(oCatcher.Errors()[0].type, QE_Failure);
        EXPECT_EQ(oCatcher.Errors()[0].no, QOXE_Generic);
        // The old root is gone.
        EXPECT_EQ(oDoc.SaveAsString(), "null");
    }
}

TEST(QOXJSONDocument, LoadMemorySpecialCases)
{
    ErrorCatcher oCatcher;
    QOXJSONDocument oDoc;
    EXPECT_FALSE(oDoc.LoadMemory(std::string()));
    EXPECT_FALSE(oDoc.LoadMemory(nullptr, 3));
    EXPECT_TRUE(oCatcher.Errors().empty());

    // The bare words true and false, by their exact length.
    ASSERT_TRUE(oDoc.LoadMemory(reinterpret_cast<const unsigned char *>("true"), 4));
    EXPECT_EQ(oDoc.GetRoot().GetType(), Type::Boolean);
    EXPECT_TRUE(oDoc.GetRoot().ToBool());
    ASSERT_TRUE(oDoc.LoadMemory(
        reinterpret_cast<const unsigned char *>("false and more"), 5));
    EXPECT_FALSE(oDoc.GetRoot().ToBool(true));
    EXPECT_EQ(oDoc.SaveAsString(), "false");

    // An explicit length stops the text, whatever follows.
    ASSERT_TRUE(oDoc.LoadMemory(
        reinterpret_cast<const unsigned char *>("[42]garbage"), 4));
    EXPECT_EQ(Plain(oDoc.GetRoot()), "[42]");
    ASSERT_TRUE(oDoc.LoadMemory(reinterpret_cast<const unsigned char *>("123"), 3));
    EXPECT_EQ(oDoc.GetRoot().ToInteger(), 123);
    EXPECT_TRUE(oCatcher.Errors().empty()) << oCatcher.Messages();
}

TEST(QOXJSONDocument, RootsAndCopies)
{
    QOXJSONDocument oDoc;
    EXPECT_EQ(oDoc.SaveAsString(), "null");
    const QOXJSONDocument &oConstDoc = oDoc;
    EXPECT_EQ(oConstDoc.GetRoot().GetType(), Type::Object);
    EXPECT_EQ(oDoc.SaveAsString(), "{\n}");

    QOXJSONArray oArr;
    oArr.Add(1);
    oDoc.SetRoot(oArr);
    EXPECT_EQ(oDoc.GetRoot().GetType(), Type::Array);
    oDoc.SetRoot(oDoc.GetRoot());
    oArr.Add(2);
    EXPECT_EQ(Plain(oDoc.GetRoot()), "[1,2]");

    QOXJSONDocument oCopy(oDoc);
    QOXJSONDocument oAssigned;
    oAssigned = oDoc;
    oArr.Add(3);
    EXPECT_EQ(Plain(oCopy.GetRoot()), "[1,2,3]");
    EXPECT_EQ(Plain(oAssigned.GetRoot()), "[1,2,3]");

    QOXJSONDocument oMoved(std::move(oCopy));
    EXPECT_EQ(Plain(oMoved.GetRoot()), "[1,2,3]");
    EXPECT_EQ(oCopy.SaveAsString(), "null");
    oAssigned = std::move(oMoved);
    EXPECT_EQ(oMoved.SaveAsString(), "null");
    EXPECT_EQ(Plain(oAssigned.GetRoot()), "[1,2,3]");

    QOXJSONObject oNoValue = oArr[10];
    oAssigned.SetRoot(oNoValue);
    EXPECT_EQ(oAssigned.SaveAsString(), "null");
}

TEST(QOXJSONDocument, SaveAndLoadThroughTheFileLayer)
{
    const std::string osPath = "/vuqmem/qox_json_test/doc.json";
    QOXJSONDocument oEmpty;
    ASSERT_TRUE(oEmpty.Save(osPath));
    vuq_l_offset nSize = 0;
    unsigned char *pabyData = VUQGetMemFileBuffer(osPath.c_str(), &nSize, FALSE);
    ASSERT_NE(pabyData, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pabyData),
                          static_cast<size_t>(nSize)),
              "null");

    QOXJSONDocument oDoc;
    oDoc.GetRoot().Add("name", "value");
    oDoc.GetRoot().Add("list/x", 0.5);
    ASSERT_TRUE(oDoc.Save(osPath));
    pabyData = VUQGetMemFileBuffer(osPath.c_str(), &nSize, FALSE);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pabyData),
                          static_cast<size_t>(nSize)),
              oDoc.SaveAsString());

    QOXJSONDocument oLoaded;
    ASSERT_TRUE(oLoaded.Load(osPath));
    EXPECT_EQ(oLoaded.GetRoot().GetString("name"), "value");
    EXPECT_EQ(oLoaded.GetRoot().GetDouble("list/x"), 0.5);
    VUQUnlink(osPath.c_str());

    {
        ErrorCatcher oCatcher;
        EXPECT_FALSE(oLoaded.Load("/vuqmem/qox_json_test/missing.json"));
        ASSERT_FALSE(oCatcher.Errors().empty());
        EXPECT_EQ(oCatcher.Errors().back().msg,
                  "Load json file /vuqmem/qox_json_test/missing.json failed");
        EXPECT_EQ(oCatcher.Errors().back().no, QOXE_FileAccess);
    }
    {
        ErrorCatcher oCatcher;
        EXPECT_FALSE(oDoc.Save("/nonexistent_dir_qox_json/x.json"));
        ASSERT_EQ(oCatcher.Errors().size(), 1u);
        EXPECT_EQ(oCatcher.Errors()[0].msg,
                  "Open file /nonexistent_dir_qox_json/x.json to write failed");
        EXPECT_EQ(oCatcher.Errors()[0].no, QOXE_ReadOnly);
    }
}

TEST(QOXJSONDocument, SaveReportsAFailedWrite)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    QOXJSONDocument oDoc;
    oDoc.GetRoot().Add("k", std::string(100000, 'x'));
    ErrorCatcher oCatcher;
    EXPECT_FALSE(oDoc.Save("/dev/full"));
    ASSERT_EQ(oCatcher.Errors().size(), 1u);
    EXPECT_EQ(oCatcher.Errors()[0].msg, "Write to file /dev/full failed");
}

TEST(QOXJSONDocument, ParseErrorOfALoadedFile)
{
    const std::string osPath = "/vuqmem/qox_json_test/bad.json";
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL("{\"a\":", 1, 5, fp);
    VUQFCloseL(fp);
    ErrorCatcher oCatcher;
    QOXJSONDocument oDoc;
    EXPECT_FALSE(oDoc.Load(osPath));
    ASSERT_EQ(oCatcher.Errors().size(), 1u);
    EXPECT_EQ(oCatcher.Errors()[0].msg,
              "JSON parsing error: unexpected end of data (at offset 5)");
    VUQUnlink(osPath.c_str());
}

TEST(QOXJSONDocument, LoadUrlIsNotAvailable)
{
    ErrorCatcher oCatcher;
    QOXJSONDocument oDoc;
    EXPECT_FALSE(oDoc.LoadUrl("https://example.com/x.json", nullptr));
    ASSERT_EQ(oCatcher.Errors().size(), 1u);
    EXPECT_EQ(oCatcher.Errors()[0].msg,
              "LoadUrl() not supported in a build without Curl");
    EXPECT_EQ(oCatcher.Errors()[0].no, QOXE_Unsupported);
}

/* ---------------------------------------------------------------------- */
/*      Chunked loading                                                   */
/* ---------------------------------------------------------------------- */

struct ProgressLog
{
    std::vector<double> adfValues{};
    bool bMessageOK = true;
};

int QOX_STDCALL RecordProgress(double dfComplete, const char *pszMessage,
                               void *pArg)
{
    auto *psLog = static_cast<ProgressLog *>(pArg);
    psLog->adfValues.push_back(dfComplete);
    psLog->bMessageOK &= pszMessage != nullptr &&
                         std::string(pszMessage) == "Loading ...";
    return FALSE;  // ignored: loading cannot be cancelled
}

void WriteMemFile(const std::string &osPath, const std::string &osContent)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFWriteL(osContent.data(), 1, osContent.size(), fp),
              osContent.size());
    VUQFCloseL(fp);
}

TEST(QOXJSONDocument, LoadChunksMatchesLoadMemoryForEveryChunkSize)
{
    const std::string osText =
        R"({"type": "FeatureCollection", "features": [{"id": 1, "p": [1.5, 2]},)"
        R"( {"id": 2, "s": "\u00e9\ud83d\ude00"}], "n": null} )";
    const std::string osPath = "/vuqmem/qox_json_test/chunks.json";
    WriteMemFile(osPath, osText);
    QOXJSONDocument oRef;
    ASSERT_TRUE(oRef.LoadMemory(osText));
    for (size_t nChunk = 1; nChunk <= osText.size() + 1; ++nChunk)
    {
        ProgressLog sLog;
        QOXJSONDocument oDoc;
        ASSERT_TRUE(oDoc.LoadChunks(osPath, nChunk, RecordProgress, &sLog))
            << nChunk;
        EXPECT_EQ(oDoc.SaveAsString(), oRef.SaveAsString()) << nChunk;
        ASSERT_FALSE(sLog.adfValues.empty());
        EXPECT_EQ(sLog.adfValues.back(), 1.0);
        EXPECT_TRUE(sLog.bMessageOK);
        for (size_t i = 1; i < sLog.adfValues.size(); ++i)
            EXPECT_LE(sLog.adfValues[i - 1], sLog.adfValues[i]);
    }
    VUQUnlink(osPath.c_str());
}

TEST(QOXJSONDocument, LoadChunksAtExactMultipleOfChunkSize)
{
    const std::string osPath = "/vuqmem/qox_json_test/multiple.json";
    WriteMemFile(osPath, "[1,2,3,4]");  // 9 bytes
    ProgressLog sLog;
    QOXJSONDocument oDoc;
    ASSERT_TRUE(oDoc.LoadChunks(osPath, 3, RecordProgress, &sLog));
    EXPECT_EQ(Plain(oDoc.GetRoot()), "[1,2,3,4]");
    // Three full chunks, the final empty read, then the closing 1.0.
    const std::vector<double> adfExpected{1.0 / 3, 2.0 / 3, 1.0, 1.0};
    ASSERT_EQ(sLog.adfValues.size(), adfExpected.size());
    for (size_t i = 0; i < adfExpected.size(); ++i)
        EXPECT_DOUBLE_EQ(sLog.adfValues[i], adfExpected[i]);
    VUQUnlink(osPath.c_str());
}

TEST(QOXJSONDocument, LoadChunksFailures)
{
    struct Case
    {
        const char *pszContent;
        const char *pszMessage;
    } asCases[] = {
        // A truncated document is an error, not an empty success.
        {"{\"a\": [1, 2", "JSON error: unexpected end of data"},
        {"[1] [2]", "JSON error: unexpected character"},
        {"[1]\n\n   x", "JSON error: unexpected character"},
        {"[1, ]]", "JSON error: unexpected character"},
        {"{\"a\" 1}", "JSON error: object property name separator ':' expected"},
    };
    const std::string osPath = "/vuqmem/qox_json_test/fail.json";
    for (const auto &sCase : asCases)
    {
        WriteMemFile(osPath, sCase.pszContent);
        for (size_t nChunk : {size_t(1), size_t(4), size_t(1000)})
        {
            ErrorCatcher oCatcher;
            ProgressLog sLog;
            QOXJSONDocument oDoc;
            EXPECT_FALSE(oDoc.LoadChunks(osPath, nChunk, RecordProgress, &sLog))
                << sCase.pszContent << " " << nChunk;
            ASSERT_EQ(oCatcher.Errors().size(), 1u) << sCase.pszContent;
            EXPECT_EQ(oCatcher.Errors()[0].msg, sCase.pszMessage)
                << sCase.pszContent << " " << nChunk;
            EXPECT_EQ(oDoc.SaveAsString(), "null");
            ASSERT_FALSE(sLog.adfValues.empty());
            EXPECT_EQ(sLog.adfValues.back(), 1.0);
        }
    }
    VUQUnlink(osPath.c_str());

    // A lone number completes at the end of the file.
    WriteMemFile(osPath, "12345");
    QOXJSONDocument oDoc;
    ASSERT_TRUE(oDoc.LoadChunks(osPath, 2));
    EXPECT_EQ(oDoc.GetRoot().ToInteger(), 12345);
    VUQUnlink(osPath.c_str());

    ErrorCatcher oCatcher;
    EXPECT_FALSE(oDoc.LoadChunks("/vuqmem/qox_json_test/none.json", 10));
    EXPECT_FALSE(oDoc.LoadChunks(osPath, 0));
    ASSERT_EQ(oCatcher.Errors().size(), 2u);
    EXPECT_EQ(oCatcher.Errors()[0].msg,
              "Cannot open /vuqmem/qox_json_test/none.json");
    EXPECT_EQ(oCatcher.Errors()[1].no, QOXE_BadArgument);
}

}  // namespace
