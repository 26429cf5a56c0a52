// Operators beyond what SQLite can judge: the checker's type rules and
// messages, the join mismatch rule, the LIKE matcher, hstore values, CAST,
// timestamps and malformed operation nodes.
#include "swq_test_helpers.h"

#include "qox_conv.h"
#include "zek_geometry.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{

/* i integer, b bigint, f float, s string, d timestamp, g geometry, fid
 * integer, t time. */
FieldTable &Fields()
{
    static FieldTable oFields(
        {"i", "b", "f", "s", "d", "g", "fid", "t"},
        {SWQ_INTEGER, SWQ_INTEGER64, SWQ_FLOAT, SWQ_STRING, SWQ_TIMESTAMP,
         SWQ_GEOMETRY, SWQ_INTEGER, SWQ_TIME});
    return oFields;
}

TEST(SwqChecker, TypeRulesAndMessages)
{
    struct Case
    {
        const char *pszExpr;
        swq_field_type eType;     /* SWQ_ERROR: refused */
        const char *pszLastError; /* last report, or null for none */
    };
    const char *pszMismatchAdd =
        "Type mismatch or improper type of arguments to + operator.";
    const Case asCases[] = {
        {"i + i", SWQ_INTEGER, nullptr},
        {"i + b", SWQ_INTEGER64, nullptr},
        {"b * 2", SWQ_INTEGER64, nullptr},
        {"i - f", SWQ_FLOAT, nullptr},
        {"i % 2.0", SWQ_FLOAT, nullptr},
        {"s + 'x'", SWQ_STRING, nullptr},
        {"(i = 1) + 1", SWQ_INTEGER, nullptr},
        {"i + s", SWQ_ERROR, pszMismatchAdd},
        {"'x' + 1", SWQ_ERROR, pszMismatchAdd},
        {"i + NULL", SWQ_ERROR, pszMismatchAdd},
        {"i = NULL", SWQ_BOOLEAN, nullptr},
        {"s LIKE 'a%'", SWQ_BOOLEAN, nullptr},
        {"i LIKE '1%'", SWQ_ERROR,
         "Type mismatch or improper type of arguments to LIKE operator."},
        {"s = 1", SWQ_ERROR,
         "Type mismatch or improper type of arguments to = operator."},
        {"i = '12a'", SWQ_ERROR,
         "Type mismatch or improper type of arguments to = operator."},
        {"i IN (1, 'x')", SWQ_ERROR,
         "Type mismatch or improper type of arguments to IN operator."},
        {"f BETWEEN '1' AND 2", SWQ_BOOLEAN, nullptr},
        {"d = '2020/01/01'", SWQ_BOOLEAN, nullptr},
        {"'2020/01/01' < t", SWQ_ERROR,
         "Type mismatch or improper type of arguments to < operator."},
        {"s = d", SWQ_ERROR,
         "Type mismatch or improper type of arguments to = operator."},
        {"g = 'POINT (1 2)'", SWQ_ERROR,
         "Cannot use geometry field in this operation."},
        {"g IS NULL", SWQ_BOOLEAN, nullptr},
        {"NOT g", SWQ_ERROR, "Cannot use geometry field in this operation."},
        {"1 AND 'x'", SWQ_BOOLEAN, nullptr},
        {"CONCAT(s, i)", SWQ_ERROR,
         "Type mismatch or improper type of arguments to CONCAT operator."},
        {"SUBSTR(s, 1)", SWQ_STRING, nullptr},
        {"SUBSTR(s)", SWQ_ERROR,
         "Expected 2 or 3 arguments to SUBSTR(), but got 1."},
        {"SUBSTR(s, 1, 2, 3)", SWQ_ERROR,
         "Expected 2 or 3 arguments to SUBSTR(), but got 4."},
        {"SUBSTR(s, b)", SWQ_ERROR,
         "Wrong argument type for SUBSTR(), expected SUBSTR(string,int,int) "
         "or SUBSTR(string,int)."},
        {"SUBSTR(s, 1, 2.5)", SWQ_ERROR,
         "Wrong argument type for SUBSTR(), expected SUBSTR(string,int,int) "
         "or SUBSTR(string,int)."},
        {"HSTORE_GET_VALUE(s, 'k')", SWQ_STRING, nullptr},
        {"hstore_get_value(s)", SWQ_ERROR,
         "Expected 2 arguments to hstore_get_value(), but got 1."},
        {"hstore_get_value(s, 1)", SWQ_ERROR,
         "Wrong argument type for hstore_get_value(), expected "
         "hstore_get_value(string,string)."},
        {"AVG(i) > 1", SWQ_ERROR,
         "Column Summary Function 'AVG' found in an inappropriate context."},
        {"COUNT(i)", SWQ_ERROR,
         "Column Summary Function 'COUNT' found in an inappropriate "
         "context."},
        {"CAST(g AS character)", SWQ_STRING, nullptr},
        {"CAST(g AS geometry)", SWQ_GEOMETRY, nullptr},
        {"CAST(s AS GEOMETRY)", SWQ_GEOMETRY, nullptr},
        {"CAST(g AS integer)", SWQ_ERROR, "Cannot cast geometry to integer"},
        {"CAST(i AS geometry)", SWQ_ERROR, "Cannot cast integer to geometry"},
        {"CAST(i AS foo)", SWQ_ERROR,
         "Unrecognized typename foo in CAST operator."},
        {"CAST(i AS SmallInt)", SWQ_INTEGER, nullptr},
        {"CAST(i AS numeric(5, 2))", SWQ_FLOAT, nullptr},
        {"CAST(s AS boolean)", SWQ_BOOLEAN, nullptr},
        {"CAST(s AS date)", SWQ_DATE, nullptr},
        {"CAST(s AS time)", SWQ_TIME, nullptr},
        {"CAST(s AS timestamp)", SWQ_TIMESTAMP, nullptr},
        /* A quoted CAST with no type name reads an empty one. */
        {"\"CAST\"(i)", SWQ_ERROR, "Unrecognized typename  in CAST operator."},
        {"\"MIN\"(i)", SWQ_ERROR,
         "Column Summary Function 'MIN' found in an inappropriate context."},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszExpr);
        NodeUPtr poExpr = ParseExpr(sCase.pszExpr);
        ASSERT_NE(poExpr, nullptr);
        SqlErrors oErrors;
        EXPECT_EQ(poExpr->Check(Fields().list(), FALSE, FALSE, nullptr),
                  sCase.eType);
        if (sCase.pszLastError)
        {
            ASSERT_GE(oErrors.size(), 1U);
            EXPECT_EQ(oErrors[oErrors.size() - 1].msg, sCase.pszLastError);
            EXPECT_EQ(oErrors[oErrors.size() - 1].type, QE_Failure);
        }
        else
        {
            EXPECT_EQ(oErrors.size(), 0U) << oErrors.all();
        }
    }
}

TEST(SwqChecker, ConstantsFollowTheOtherOperands)
{
    /* '12' read as a number against an integer column. */
    NodeUPtr poNum = ParseExpr("i = '12'");
    ASSERT_EQ(poNum->Check(Fields().list(), FALSE, FALSE, nullptr),
              SWQ_BOOLEAN);
    EXPECT_EQ(poNum->operands[1]->value_type, SWQ_FLOAT);
    EXPECT_DOUBLE_EQ(poNum->operands[1]->float_value, 12.0);
    EXPECT_EQ(poNum->operands[1]->int_value, 12);

    /* Text that is no number stays text, with a warning first. */
    NodeUPtr poBad = ParseExpr("i = '12a'");
    {
        SqlErrors oErrors;
        EXPECT_EQ(poBad->Check(Fields().list(), FALSE, FALSE, nullptr),
                  SWQ_ERROR);
        ASSERT_EQ(oErrors.size(), 2U);
        EXPECT_EQ(oErrors[0].type, QE_Warning);
        EXPECT_EQ(oErrors[0].no, QOXE_Unsupported);
        EXPECT_EQ(oErrors[0].msg, "Conversion failed when converting the "
                                  "string value '12a' to data type float.");
    }
    EXPECT_EQ(poBad->operands[1]->value_type, SWQ_STRING);

    /* Integer constants widen to the widest numeric operand... */
    NodeUPtr poIn = ParseExpr("i IN (1, 2.5, b)");
    ASSERT_EQ(poIn->Check(Fields().list(), FALSE, FALSE, nullptr),
              SWQ_BOOLEAN);
    EXPECT_EQ(poIn->operands[1]->value_type, SWQ_FLOAT);
    EXPECT_DOUBLE_EQ(poIn->operands[1]->float_value, 1.0);
    EXPECT_EQ(poIn->operands[0]->value_type, SWQ_INTEGER); /* a column */
    NodeUPtr poBig = ParseExpr("i + 1 + b");
    ASSERT_EQ(poBig->Check(Fields().list(), FALSE, FALSE, nullptr),
              SWQ_INTEGER64);
    EXPECT_EQ(poBig->operands[0]->operands[1]->value_type, SWQ_INTEGER);
    NodeUPtr poBig2 = ParseExpr("b - 1");
    ASSERT_EQ(poBig2->Check(Fields().list(), FALSE, FALSE, nullptr),
              SWQ_INTEGER64);
    EXPECT_EQ(poBig2->operands[1]->value_type, SWQ_INTEGER64);

    /* ... and text compared with a date becomes a timestamp. */
    NodeUPtr poDate = ParseExpr("d BETWEEN '2020/01/01' AND '2021/01/01'");
    ASSERT_EQ(poDate->Check(Fields().list(), FALSE, FALSE, nullptr),
              SWQ_BOOLEAN);
    EXPECT_EQ(poDate->operands[1]->value_type, SWQ_TIMESTAMP);
    EXPECT_EQ(poDate->operands[2]->value_type, SWQ_TIMESTAMP);

    /* fid read as a bigint is a bigint column. */
    NodeUPtr poFid = ParseExpr("CAST(fid AS bigint)");
    ASSERT_EQ(poFid->Check(Fields().list(), FALSE, FALSE, nullptr),
              SWQ_INTEGER64);
    EXPECT_EQ(poFid->operands[0]->value_type, SWQ_INTEGER64);
    NodeUPtr poOther = ParseExpr("CAST(i AS bigint)");
    ASSERT_EQ(poOther->Check(Fields().list(), FALSE, FALSE, nullptr),
              SWQ_INTEGER64);
    EXPECT_EQ(poOther->operands[0]->value_type, SWQ_INTEGER);
}

TEST(SwqChecker, JoinKeysOfDifferentTypes)
{
    /* A join may pair a numeric key with a text key: the text side is read
     * as a number. */
    struct Case
    {
        const char *pszExpr;
        int iCast; /* operand wrapped into CAST(... AS FLOAT), or -1 */
    };
    const Case asCases[] = {
        {"i = s", 1},
        {"s = f", 0},
        {"s = 1", -1},
        {"i < s", -1},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszExpr);
        NodeUPtr poStrict = ParseExpr(sCase.pszExpr);
        {
            SqlErrors oErrors;
            EXPECT_EQ(poStrict->Check(Fields().list(), FALSE, FALSE, nullptr),
                      SWQ_ERROR);
        }
        NodeUPtr poLoose = ParseExpr(sCase.pszExpr);
        SqlErrors oErrors;
        const swq_field_type eType =
            poLoose->Check(Fields().list(), FALSE, TRUE, nullptr);
        if (sCase.iCast < 0)
        {
            EXPECT_EQ(eType, SWQ_ERROR);
            continue;
        }
        EXPECT_EQ(eType, SWQ_BOOLEAN);
        const swq_expr_node *poCast = poLoose->operands[sCase.iCast];
        EXPECT_EQ(poCast->operation, SWQ_CAST);
        EXPECT_EQ(poCast->value_type, SWQ_FLOAT);
        EXPECT_EQ(poCast->operands[0]->node_kind, SNT_COLUMN);
        EXPECT_STREQ(poCast->operands[1]->string_value, "FLOAT");
    }
}

TEST(SwqLike, Matcher)
{
    struct Case
    {
        const char *pszText;
        const char *pszPattern;
        char chEscape;
        bool bInsensitive;
        bool bMatch;
    };
    const Case asCases[] = {
        {"abc", "a%", 0, false, true},
        {"abc", "A%", 0, false, false},
        {"abc", "A%", 0, true, true},
        {"ABC", "%b%", 0, true, true},
        {"a_c", "a\\_c", '\\', false, true},
        {"abc", "a\\_c", '\\', false, false},
        {"a%", "a!%", '!', false, true},
        {"ab", "a!%", '!', false, false},
        /* A lone escape at the end matches nothing. */
        {"a", "a!", '!', false, false},
        {"x", "x%", 0, false, true},
        /* Once the text is used up only a single '%' may remain. */
        {"x", "x%%", 0, false, false},
        {"xy", "x%%", 0, false, true},
        {"xyz", "x%%%", 0, false, true},
        {"", "%", 0, false, true},
        {"", "", 0, false, true},
        {"", "%%", 0, false, false},
        {"", "_", 0, false, false},
        {"a", "", 0, false, false},
        {"abc", "___", 0, false, true},
        {"abc", "__", 0, false, false},
        {"abc", "%c", 0, false, true},
        {"abc", "%%c", 0, false, true},
        {"aXbXc", "%X%X%", 0, false, true},
        {"aXbXc", "%X%X%X%", 0, false, false},
        {"mississippi", "%iss%ip%", 0, false, true},
        {"mississippi", "m%s_s%pi", 0, false, true},
        {"\xC3\xA9t\xC3\xA9", "_t%", 0, false, false},
        {"\xC3\xA9t\xC3\xA9", "__t%", 0, false, true},
        {"ABC", "abc", 0, true, true},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszText) + " LIKE " + sCase.pszPattern);
        EXPECT_EQ(swq_like_match(sCase.pszText, sCase.pszPattern,
                                 sCase.chEscape, sCase.bInsensitive) != 0,
                  sCase.bMatch);
    }
    EXPECT_FALSE(swq_like_match(nullptr, "%", 0, false));
    EXPECT_FALSE(swq_like_match("a", nullptr, 0, false));

    /* Many '%' against a long text that fails at its end: quick. */
    const std::string osText(3000, 'a');
    std::string osPattern;
    for (int i = 0; i < 30; i++)
        osPattern += "%a";
    osPattern += "%b";
    const auto oStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(swq_like_match(osText.c_str(), osPattern.c_str(), 0, false));
    EXPECT_TRUE(swq_like_match((osText + "b").c_str(), osPattern.c_str(), 0,
                               false));
    EXPECT_LT(std::chrono::steady_clock::now() - oStart,
              std::chrono::seconds(5));
}

TEST(SwqHStore, Values)
{
    struct Case
    {
        const char *pszHStore;
        const char *pszKey;
        const char *pszValue; /* null: none */
    };
    const char *pszSample = "\"a\"=>\"1\", b => 2";
    const Case asCases[] = {
        {pszSample, "a", "1"},
        {pszSample, "b", "2"},
        {pszSample, "c", nullptr},
        {pszSample, "A", nullptr},
        /* A stray word after a quoted pair spoils even that pair. */
        {"\"a\"=>\"1\" x", "a", nullptr},
        {"a=>1 b=>2", "a", nullptr},
        {"a=>NULL", "a", "NULL"},
        {"\"k\\\"q\"=>\"v\\\\w\"", "k\"q", "v\\w"},
        {"a=b=>c", "a=b", "c"},
        {"ke\"y x\"=>v", "key x", "v"},
        {"a => 1 , b=>2", "b", "2"},
        {"a=>1, a=>2", "a", "1"},
        {"a=>", "a", nullptr},
        {"a=>1,b", "b", nullptr},
        {"a=>\"open", "a", nullptr},
        {"a=>\"x\\", "a", nullptr},
        {"a b=>1", "a", nullptr},
        {"", "a", nullptr},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszHStore) + " [" + sCase.pszKey + "]");
        char *pszValue = ZEKHStoreGetValue(sCase.pszHStore, sCase.pszKey);
        if (sCase.pszValue)
            EXPECT_STREQ(pszValue, sCase.pszValue);
        else
            EXPECT_EQ(pszValue, nullptr);
        QOXFree(pszValue);
    }

    /* Through SQL: a missing key is a NULL text. */
    NodeUPtr poExpr = ParseExpr("hstore_get_value('a=>x', s)");
    ASSERT_EQ(poExpr->Check(Fields().list(), FALSE, FALSE, nullptr),
              SWQ_STRING);
    for (const char *pszKey : {"a", "b"})
    {
        auto Fetch = [](swq_expr_node *, void *pKey) -> swq_expr_node *
        { return new swq_expr_node(static_cast<const char *>(pKey)); };
        NodeUPtr poValue(
            poExpr->Evaluate(Fetch, const_cast<char *>(pszKey)));
        ASSERT_NE(poValue, nullptr);
        EXPECT_EQ(poValue->is_null, pszKey[0] == 'b');
        EXPECT_STREQ(poValue->string_value, pszKey[0] == 'a' ? "x" : "");
    }
}

/* Evaluates an expression without columns. */
NodeUPtr EvaluateConstant(const char *pszExpr)
{
    NodeUPtr poExpr = ParseExpr(pszExpr);
    if (!poExpr ||
        poExpr->Check(Fields().list(), FALSE, FALSE, nullptr) == SWQ_ERROR)
        return nullptr;
    return NodeUPtr(poExpr->Evaluate(nullptr, nullptr));
}

TEST(SwqCast, Evaluation)
{
    struct Case
    {
        const char *pszExpr;
        swq_field_type eType;
        int64_t nValue;
        const char *pszText; /* string results */
    };
    const int64_t nMin = std::numeric_limits<int64_t>::min();
    const Case asCases[] = {
        {"CAST(3.9 AS integer)", SWQ_INTEGER, 3, nullptr},
        {"CAST(-3.9 AS integer)", SWQ_INTEGER, -3, nullptr},
        {"CAST('12abc' AS integer)", SWQ_INTEGER, 12, nullptr},
        {"CAST('x' AS integer)", SWQ_INTEGER, 0, nullptr},
        {"CAST(1e10 AS integer)", SWQ_INTEGER, -2147483647 - 1, nullptr},
        /* A bigint keeps its low 32 bits. */
        {"CAST(9223372036854775807 AS integer)", SWQ_INTEGER, -1, nullptr},
        {"CAST(4294967298 AS smallint)", SWQ_INTEGER, 2, nullptr},
        {"CAST(1e30 AS bigint)", SWQ_INTEGER64, nMin, nullptr},
        {"CAST(-2.5 AS bigint)", SWQ_INTEGER64, -2, nullptr},
        {"CAST('-42 apples' AS bigint)", SWQ_INTEGER64, -42, nullptr},
        {"CAST('99999999999999999999' AS bigint)", SWQ_INTEGER64,
         std::numeric_limits<int64_t>::max(), nullptr},
        {"CAST(12345 AS character(3))", SWQ_STRING, 0, "123"},
        {"CAST(12345 AS character(0))", SWQ_STRING, 0, "12345"},
        {"CAST(2.5 AS character)", SWQ_STRING, 0, "2.5"},
        {"CAST(1 AS boolean)", SWQ_STRING, 0, "1"},
        {"CAST('2020/01/02' AS date)", SWQ_STRING, 0, "2020/01/02"},
        {"CAST(-9223372036854775808 AS character)", SWQ_STRING, 0,
         "-9223372036854775808"},
        {"CAST(0.1 AS character)", SWQ_STRING, 0, "0.1"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszExpr);
        NodeUPtr poValue = EvaluateConstant(sCase.pszExpr);
        ASSERT_NE(poValue, nullptr);
        EXPECT_EQ(poValue->value_type, sCase.eType);
        EXPECT_FALSE(poValue->is_null);
        if (sCase.pszText)
            EXPECT_STREQ(poValue->string_value, sCase.pszText);
        else
            EXPECT_EQ(poValue->int_value, sCase.nValue);
    }

    NodeUPtr poFloat = EvaluateConstant("CAST('2.5e1x' AS float)");
    ASSERT_NE(poFloat, nullptr);
    EXPECT_EQ(poFloat->value_type, SWQ_FLOAT);
    EXPECT_DOUBLE_EQ(poFloat->float_value, 25.0);

    NodeUPtr poNull = EvaluateConstant("CAST(NULL AS integer)");
    ASSERT_NE(poNull, nullptr);
    EXPECT_TRUE(poNull->is_null);
    EXPECT_EQ(poNull->value_type, SWQ_INTEGER);

    NodeUPtr poGeom = EvaluateConstant("CAST('POINT (1 2)' AS geometry)");
    ASSERT_NE(poGeom, nullptr);
    EXPECT_EQ(poGeom->value_type, SWQ_GEOMETRY);
    EXPECT_FALSE(poGeom->is_null);
    ASSERT_NE(poGeom->geometry_value, nullptr);
    EXPECT_EQ(poGeom->geometry_value->exportToWkt(), "POINT (1 2)");

    NodeUPtr poJunk = EvaluateConstant("CAST('junk' AS geometry)");
    ASSERT_NE(poJunk, nullptr);
    EXPECT_TRUE(poJunk->is_null);
    EXPECT_EQ(poJunk->geometry_value, nullptr);

    /* A geometry column cast to text and back. */
    ZEKPoint oPoint(5, 6);
    NodeUPtr poRound = ParseExpr("CAST(CAST(g AS character) AS geometry)");
    ASSERT_EQ(poRound->Check(Fields().list(), FALSE, FALSE, nullptr),
              SWQ_GEOMETRY);
    auto Fetch = [](swq_expr_node *, void *pGeom) -> swq_expr_node *
    { return new swq_expr_node(static_cast<ZEKGeometry *>(pGeom)); };
    NodeUPtr poBack(poRound->Evaluate(Fetch, &oPoint));
    ASSERT_NE(poBack, nullptr);
    ASSERT_NE(poBack->geometry_value, nullptr);
    EXPECT_TRUE(poBack->geometry_value->Equals(&oPoint));
}

TEST(SwqEvaluator, TimestampsAndTexts)
{
    struct Case
    {
        const char *pszExpr;
        bool bTrue;
    };
    const Case asCases[] = {
        /* Text that carries a "+00" zone equals the same text without. */
        {"'2020/01/01 10:00:00+00' = '2020/01/01 10:00:00'", true},
        {"'2020/01/01 10:00:00' = '2020/01/01 10:00:00+00'", true},
        {"'2020/01/01 10:00:00+00' = '2020/01/01 10:00:01'", false},
        {"'abc' = 'ABC'", true},
        {"'abc' <> 'ABC'", false},
        {"'a' < 'B'", true},
        {"'\xC3\xA9' > 'z'", true},
        {"'abc' LIKE 'A%'", false},
        {"'abc' ILIKE 'A%'", true},
        {"'B' BETWEEN 'a' AND 'c'", true},
        {"'x' IN ('a', 'X')", true},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszExpr);
        NodeUPtr poValue = EvaluateConstant(sCase.pszExpr);
        ASSERT_NE(poValue, nullptr);
        EXPECT_EQ(poValue->value_type, SWQ_BOOLEAN);
        EXPECT_EQ(poValue->int_value, sCase.bTrue ? 1 : 0);
    }

    /* A timestamp that does not parse fails the evaluation. */
    NodeUPtr poExpr = ParseExpr("d > 'garbage'");
    ASSERT_EQ(poExpr->Check(Fields().list(), FALSE, FALSE, nullptr),
              SWQ_BOOLEAN);
    auto Fetch = [](swq_expr_node *, void *) -> swq_expr_node *
    {
        swq_expr_node *poNode = new swq_expr_node("2020/01/01");
        poNode->MarkAsTimestamp();
        return poNode;
    };
    SqlErrors oErrors;
    EXPECT_EQ(NodeUPtr(poExpr->Evaluate(Fetch, nullptr)), nullptr);
    EXPECT_EQ(oErrors.single(), "Failed to parse date 'garbage' evaluating "
                                "ZEK WHERE expression");
}

TEST(SwqEvaluator, MalformedNodesFailQuietly)
{
    /* Operations built from quoted names with too few operands. */
    for (const char *pszExpr :
         {"\"=\"(1)", "\"BETWEEN\"(1, 2)", "\"LIKE\"('a')", "\"SUBSTR\"('a')",
          "\"+\"(1)"})
    {
        SCOPED_TRACE(pszExpr);
        NodeUPtr poExpr = ParseExpr(pszExpr);
        ASSERT_NE(poExpr, nullptr);
        SqlErrors oErrors;
        NodeUPtr poValue(poExpr->Evaluate(nullptr, nullptr));
        EXPECT_EQ(poValue, nullptr);
    }
    swq_expr_node oEmpty(SWQ_CAST);
    EXPECT_EQ(NodeUPtr(SWQCastEvaluator(&oEmpty, nullptr)), nullptr);
    EXPECT_EQ(NodeUPtr(SWQGeneralEvaluator(&oEmpty, nullptr)), nullptr);
}

TEST(SwqRegistrar, Lookups)
{
    EXPECT_EQ(swq_op_registrar::GetOperator("concat")->operation, SWQ_CONCAT);
    EXPECT_EQ(swq_op_registrar::GetOperator("is null")->operation, SWQ_ISNULL);
    EXPECT_EQ(swq_op_registrar::GetOperator("nothing"), nullptr);
    for (int i = 0; i < SWQ_CUSTOM_FUNC; i++)
    {
        const swq_operation *poOp =
            swq_op_registrar::GetOperator(static_cast<swq_op>(i));
        ASSERT_NE(poOp, nullptr) << i;
        EXPECT_EQ(poOp->operation, i);
        EXPECT_EQ(swq_op_registrar::GetOperator(poOp->name), poOp);
    }
    EXPECT_EQ(swq_op_registrar::GetOperator(SWQ_CUSTOM_FUNC), nullptr);
    EXPECT_EQ(swq_op_registrar::GetOperator(SWQ_ARGUMENT_LIST), nullptr);
    EXPECT_EQ(swq_op_registrar::GetOperator(SWQ_CAST)->checker,
              SWQCastChecker);
}

}  // namespace
