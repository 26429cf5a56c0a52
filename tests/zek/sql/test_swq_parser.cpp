// Lexer and expression grammar of the SQL dialect: tokens and constants,
// operator precedence, AND/OR rebalancing, negative literals, syntax error
// messages, the parser stack limit and filter compilation.
#include "swq_test_helpers.h"

#include "qox_conv.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{

struct LexedToken
{
    int nToken;
    NodeUPtr poNode;
};

std::vector<LexedToken> LexAll(const char *pszText)
{
    swq_parse_context sContext;
    sContext.input = pszText;
    sContext.next = pszText;
    sContext.last_token_start = pszText;
    std::vector<LexedToken> aoTokens;
    for (int i = 0; i < 20; i++)
    {
        swq_expr_node *poNode = nullptr;
        const int nToken = swqlex(&poNode, &sContext);
        aoTokens.push_back({nToken, NodeUPtr(poNode)});
        if (nToken == SWQT_END)
            break;
    }
    return aoTokens;
}

TEST(SwqLexer, NumbersAreTypedByMagnitude)
{
    struct Case
    {
        const char *pszText;
        int nToken;
        swq_field_type eType;
        int64_t nValue;      /* integer kinds */
        double dfValue;      /* float kinds */
        const char *pszKept; /* string value kept with a float, or null */
    };
    const Case asCases[] = {
        {"2147483647", SWQT_INTEGER_NUMBER, SWQ_INTEGER, 2147483647, 0, nullptr},
        {"2147483648", SWQT_INTEGER_NUMBER, SWQ_INTEGER64, 2147483648LL, 0,
         nullptr},
        {"9223372036854775807", SWQT_INTEGER_NUMBER, SWQ_INTEGER64,
         std::numeric_limits<int64_t>::max(), 0, nullptr},
        /* Too large for 64 bits: a float, with the digits of the smallest
         * 64-bit value kept for a minus sign in front of them. */
        {"9223372036854775808", SWQT_FLOAT_NUMBER, SWQ_FLOAT, 0,
         9223372036854775808.0, "9223372036854775808"},
        {"9223372036854775809", SWQT_FLOAT_NUMBER, SWQ_FLOAT, 0,
         9223372036854775809.0, nullptr},
        {"00000000000000000012", SWQT_FLOAT_NUMBER, SWQ_FLOAT, 0, 12.0,
         nullptr},
        {"1.5", SWQT_FLOAT_NUMBER, SWQ_FLOAT, 0, 1.5, nullptr},
        {"2E3", SWQT_FLOAT_NUMBER, SWQ_FLOAT, 0, 2000.0, nullptr},
        {"25e-1", SWQT_FLOAT_NUMBER, SWQ_FLOAT, 0, 2.5, nullptr},
        {"7.", SWQT_FLOAT_NUMBER, SWQ_FLOAT, 0, 7.0, nullptr},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        auto aoTokens = LexAll(sCase.pszText);
        ASSERT_EQ(aoTokens.size(), 2U);
        EXPECT_EQ(aoTokens[0].nToken, sCase.nToken);
        const swq_expr_node *poNode = aoTokens[0].poNode.get();
        ASSERT_NE(poNode, nullptr);
        EXPECT_EQ(poNode->node_kind, SNT_CONSTANT);
        EXPECT_EQ(poNode->value_type, sCase.eType);
        if (sCase.eType == SWQ_FLOAT)
            EXPECT_DOUBLE_EQ(poNode->float_value, sCase.dfValue);
        else
            EXPECT_EQ(poNode->int_value, sCase.nValue);
        if (sCase.pszKept)
            EXPECT_STREQ(poNode->string_value, sCase.pszKept);
        else if (sCase.eType == SWQ_FLOAT)
        {
            EXPECT_EQ(poNode->string_value, nullptr);
        }
    }
}

TEST(SwqLexer, QuotesWordsAndCharacters)
{
    struct Case
    {
        const char *pszText;
        std::vector<int> anTokens; /* without the final end */
        std::vector<const char *> apszTexts; /* of the token nodes */
    };
    const Case asCases[] = {
        {"'it''s'", {SWQT_STRING}, {"it's"}},
        {"'it\\'s'", {SWQT_STRING}, {"it's"}},
        {"'a\\b'", {SWQT_STRING}, {"a\\b"}},
        {"\"na\\\"me\"", {SWQT_IDENTIFIER}, {"na\"me"}},
        /* A doubled double quote is no escape: two names. */
        {"\"a\"\"b\"", {SWQT_IDENTIFIER, SWQT_IDENTIFIER}, {"a", "b"}},
        {"\"two words\"", {SWQT_IDENTIFIER}, {"two words"}},
        {"abc_1\xC3\xA9x", {SWQT_IDENTIFIER}, {"abc_1\xC3\xA9x"}},
        {"SeLeCt iLiKe Limit", {SWQT_SELECT, SWQT_ILIKE, SWQT_LIMIT}, {}},
        {"outer INNER", {SWQT_RESERVED_KEYWORD, SWQT_RESERVED_KEYWORD}, {}},
        {"not And oR", {SWQT_NOT, SWQT_AND, SWQT_OR}, {}},
        /* Two-character operators are two tokens. */
        {"<=>!=", {'<', '=', '>', '!', '='}, {}},
        /* Characters the grammar does not know come back as themselves. */
        {"_x", {'_', SWQT_IDENTIFIER}, {"x"}},
        {"\t\r\n;", {';'}, {}},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        auto aoTokens = LexAll(sCase.pszText);
        ASSERT_EQ(aoTokens.size(), sCase.anTokens.size() + 1);
        size_t iText = 0;
        for (size_t i = 0; i < sCase.anTokens.size(); i++)
        {
            EXPECT_EQ(aoTokens[i].nToken, sCase.anTokens[i]) << i;
            if (aoTokens[i].poNode && iText < sCase.apszTexts.size())
            {
                EXPECT_STREQ(aoTokens[i].poNode->string_value,
                             sCase.apszTexts[iText++]);
            }
            else if (aoTokens[i].nToken != SWQT_IDENTIFIER &&
                     aoTokens[i].nToken != SWQT_STRING)
            {
                EXPECT_EQ(aoTokens[i].poNode, nullptr);
            }
        }
        EXPECT_EQ(iText, sCase.apszTexts.size());
        EXPECT_EQ(aoTokens.back().nToken, SWQT_END);
    }

    /* A non-ASCII byte cannot start a word. */
    auto aoTokens = LexAll("\xC3\xA9t");
    EXPECT_EQ(aoTokens[0].nToken, 0xC3);
}

TEST(SwqLexer, UnterminatedQuoteEndsTheInput)
{
    SqlErrors oErrors;
    auto aoTokens = LexAll("x 'abc");
    ASSERT_EQ(aoTokens.size(), 2U);
    EXPECT_EQ(aoTokens[0].nToken, SWQT_IDENTIFIER);
    EXPECT_EQ(aoTokens[1].nToken, SWQT_END);
    EXPECT_EQ(oErrors.single(), "Did not find end-of-string character");
}

TEST(SwqGrammar, PrecedenceAndAssociativity)
{
    struct Case
    {
        const char *pszText;
        const char *pszUnparsed;
    };
    const Case asCases[] = {
        {"NOT a = b", "NOT (a = b)"},
        {"a = b LIKE c", "(a = b) LIKE c"},
        {"a = b = c", "(a = b) = c"},
        {"x => 5", "x >= 5"},
        {"x =< 5", "x <= 5"},
        {"a < = b", "a <= b"},
        {"a != b", "a <> b"},
        {"a<>b", "a <> b"},
        {"a = 1 OR b = 2 AND c = 3", "(a = 1) OR ((b = 2) AND (c = 3))"},
        {"a + b * c - d / x % 2", "(a + (b * c)) - ((d / x) % 2)"},
        {"- a * b", "(-1 * a) * b"},
        {"1 - -1", "1 - -1"},
        {"a IS NULL = 1", "(a IS NULL) = 1"},
        {"a IS NOT NULL", "NOT (a IS NULL)"},
        {"a IN (1)", "a IN ((1))"},
        {"a NOT IN (1, 2)", "NOT (a IN ((1),(2)))"},
        {"a NOT BETWEEN 1 AND 2 + 3", "NOT (a BETWEEN (1) AND (2 + 3))"},
        {"a BETWEEN 1 AND 2 AND b", "(a BETWEEN (1) AND (2)) AND b"},
        {"s NOT LIKE 'a%' ESCAPE '!'", "NOT (s LIKE 'a%' ESCAPE ('!'))"},
        {"s ILIKE 'a%'", "s ILIKE 'a%'"},
        {"x LIKE p ESCAPE e = z", "(x LIKE p ESCAPE (e)) = z"},
        /* A prefix NOT in an operand takes everything above its level. */
        {"a = NOT b = c", "a = (NOT (b = c))"},
        {"a = NOT b AND c", "(a = (NOT (b))) AND c"},
        /* ... and the left side of NOT LIKE takes everything down to
         * NOT. */
        {"NOT a NOT LIKE b", "NOT ((NOT (a)) LIKE b)"},
        {"a = b NOT IN (1)", "NOT (a = b IN ((1)))"},
        /* Only y already an AND: its operands come first. */
        {"a AND (b AND c)", "(b AND c) AND a"},
        {"\"AND\"(1, 2)", "1 AND 2"},
        {"\"t\".\"x\" = 1", "t.x = 1"},
        {"t.x = 1", "t.x = 1"},
        {"\"_name\" = 1", "\"_name\" = 1"},
        {"'it''s' = 'it\\'s'", "'it''s' = 'it''s'"},
        {"CAST(a AS character(10))", "CAST(a AS character(10))"},
        {"CAST(g AS GEOMETRY(POINT, 4326))", "CAST(g AS GEOMETRY(POINT, 4326))"},
        {"CAST(g AS geometry(GEOMETRYCOLLECTIONZ))",
         "CAST(g AS geometry(GEOMETRYCOLLECTIONZ))"},
        {"SUBSTR(s, 1, 2) = 'x'", "(SUBSTR((s),(1),(2))) = 'x'"},
        {"hstore_get_value(h, 'k')", "HSTORE_GET_VALUE((h),('k'))"},
        {"NULL", "NULL"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        SqlErrors oErrors;
        NodeUPtr poNode = ParseExpr(sCase.pszText);
        ASSERT_NE(poNode, nullptr) << oErrors.all();
        EXPECT_EQ(UnparseText(poNode.get()), sCase.pszUnparsed);
        EXPECT_EQ(oErrors.size(), 0U) << oErrors.all();
    }
}

TEST(SwqGrammar, ComparisonsAreTypedBooleanWhenBuilt)
{
    NodeUPtr poNode = ParseExpr("a = 1 AND NOT b IN (2) OR c IS NULL");
    ASSERT_NE(poNode, nullptr);
    EXPECT_EQ(poNode->operation, SWQ_OR);
    EXPECT_EQ(poNode->value_type, SWQ_BOOLEAN);
    EXPECT_EQ(poNode->operands[0]->value_type, SWQ_BOOLEAN);
    EXPECT_EQ(poNode->operands[1]->value_type, SWQ_BOOLEAN);

    /* Arithmetic is typed by Check only. */
    NodeUPtr poSum = ParseExpr("1.5 + 1");
    ASSERT_NE(poSum, nullptr);
    EXPECT_EQ(poSum->operation, SWQ_ADD);
    EXPECT_EQ(poSum->value_type, SWQ_INTEGER);
}

/* Every AND and OR node has two operands, and the deepest one stays
 * shallow. */
int CheckBinaryLogic(const swq_expr_node *poNode)
{
    if (poNode->node_kind != SNT_OPERATION)
        return 0;
    if (poNode->operation == SWQ_AND || poNode->operation == SWQ_OR)
    {
        EXPECT_EQ(poNode->operand_count, 2);
    }
    int nDepth = 0;
    for (int i = 0; i < poNode->operand_count; i++)
        nDepth = std::max(nDepth, CheckBinaryLogic(poNode->operands[i]));
    return nDepth + 1;
}

TEST(SwqGrammar, AndOrChainsAreRebalanced)
{
    NodeUPtr poFour = ParseExpr("a = 1 AND b = 2 AND c = 3 AND d = 4");
    ASSERT_NE(poFour, nullptr);
    EXPECT_EQ(UnparseText(poFour.get()),
              "((a = 1) AND (b = 2)) AND ((c = 3) AND (d = 4))");

    NodeUPtr poFive = ParseExpr("a = 1 AND b = 2 AND c = 3 AND d = 4 AND e = 5");
    ASSERT_NE(poFive, nullptr);
    EXPECT_EQ(UnparseText(poFive.get()),
              "(((a = 1) AND (b = 2)) AND ((c = 3) AND (d = 4))) AND (e = 5)");

    NodeUPtr poGroups = ParseExpr("(a AND b) OR (c AND d) OR e OR f");
    ASSERT_NE(poGroups, nullptr);
    EXPECT_EQ(UnparseText(poGroups.get()),
              "((a AND b) OR (c AND d)) OR (e OR f)");

    /* A long chain stays within the depth that checking accepts. */
    std::string osLong = "x = 0";
    for (int i = 1; i < 20000; i++)
        osLong += " OR x = " + std::to_string(i);
    NodeUPtr poLong = ParseExpr(osLong.c_str());
    ASSERT_NE(poLong, nullptr);
    EXPECT_LE(CheckBinaryLogic(poLong.get()), 17);
    FieldTable oFields({"x"}, {SWQ_INTEGER});
    EXPECT_EQ(poLong->Check(oFields.list(), FALSE, FALSE, nullptr),
              SWQ_BOOLEAN);
}

TEST(SwqGrammar, NegativeLiterals)
{
    struct Case
    {
        const char *pszText;
        swq_field_type eType;
        int64_t nValue;
        double dfValue;
    };
    const int64_t nMin = std::numeric_limits<int64_t>::min();
    const Case asCases[] = {
        {"-9223372036854775808", SWQ_INTEGER64, nMin, -9223372036854775808.0},
        /* The smallest value stays itself under a second minus. */
        {"- -9223372036854775808", SWQ_INTEGER64, nMin, 0},
        {"-9223372036854775807", SWQ_INTEGER64, -9223372036854775807LL, 0},
        {"-2147483648", SWQ_INTEGER64, -2147483648LL, 0},
        {"-2147483647", SWQ_INTEGER, -2147483647, 0},
        {"- - 5", SWQ_INTEGER, 5, 0},
        {"-1.5", SWQ_FLOAT, 0, -1.5},
        {"-9223372036854775809", SWQ_FLOAT, 0, -9223372036854775809.0},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        NodeUPtr poNode = ParseExpr(sCase.pszText);
        ASSERT_NE(poNode, nullptr);
        EXPECT_EQ(poNode->node_kind, SNT_CONSTANT);
        EXPECT_EQ(poNode->value_type, sCase.eType);
        if (sCase.eType == SWQ_FLOAT)
            EXPECT_DOUBLE_EQ(poNode->float_value, sCase.dfValue);
        else
            EXPECT_EQ(poNode->int_value, sCase.nValue);
        if (sCase.dfValue != 0 && sCase.eType == SWQ_INTEGER64)
        {
            EXPECT_DOUBLE_EQ(poNode->float_value, sCase.dfValue);
        }
    }

    /* A column under a minus becomes a product with -1. */
    NodeUPtr poNeg = ParseExpr("-x");
    ASSERT_NE(poNeg, nullptr);
    EXPECT_EQ(poNeg->operation, SWQ_MULTIPLY);
    EXPECT_EQ(poNeg->operands[0]->int_value, -1);
    EXPECT_EQ(poNeg->operands[1]->node_kind, SNT_COLUMN);
}

TEST(SwqGrammar, NamesThatNeedQuotes)
{
    for (const char *pszName : {"_name", "OUTER", "select", "\xC3\xA9t\xC3\xA9"})
    {
        SCOPED_TRACE(pszName);
        {
            SqlErrors oErrors;
            EXPECT_EQ(ParseExpr((std::string(pszName) + " = 1").c_str()),
                      nullptr);
            EXPECT_EQ(oErrors.size(), 1U);
        }
        NodeUPtr poNode =
            ParseExpr(("\"" + std::string(pszName) + "\" = 1").c_str());
        ASSERT_NE(poNode, nullptr);
        EXPECT_EQ(poNode->operands[0]->node_kind, SNT_COLUMN);
        EXPECT_STREQ(poNode->operands[0]->string_value, pszName);
        EXPECT_EQ(poNode->operands[0]->field_index, -1);
        EXPECT_EQ(poNode->operands[0]->table_index, -1);
    }
}

TEST(SwqGrammar, SyntaxErrorMessages)
{
    struct Case
    {
        const char *pszText;
        const char *pszMessage;
    };
    const std::string osLong =
        "aaaaaaaaaa = 1 AND bbbbbbbbbb = 2 AND cccccccccc = 3 AND dddddddddd "
        "= 4 AND eeeeeeeeee IS 5 AND ffffffffff = 6 AND gggggggggg = 7";
    const Case asCases[] = {
        {"a IS 1",
         "SQL Expression Parsing Error: syntax error, unexpected integer "
         "number, expecting NULL or NOT. Occurred around :\n"
         "a IS 1\n"
         "     ^"},
        {"a NOT 1",
         "SQL Expression Parsing Error: syntax error, unexpected integer "
         "number, expecting IN or LIKE or ILIKE or BETWEEN. Occurred around "
         ":\n"
         "a NOT 1\n"
         "      ^"},
        {"a !",
         "SQL Expression Parsing Error: syntax error, unexpected end of "
         "string, expecting '='. Occurred around :\n"
         "a !\n"
         "   ^"},
        {"CAST(a AS integer",
         "SQL Expression Parsing Error: syntax error, unexpected end of "
         "string, expecting '(' or ')'. Occurred around :\n"
         "CAST(a AS integer\n"
         "                 ^"},
        {"a IN 1",
         "SQL Expression Parsing Error: syntax error, unexpected integer "
         "number, expecting '('. Occurred around :\n"
         "a IN 1\n"
         "     ^"},
        /* More than four acceptable tokens: only the unexpected one. */
        {"_name = 1",
         "SQL Expression Parsing Error: syntax error, unexpected $undefined. "
         "Occurred around :\n"
         "_name = 1\n"
         "^"},
        {"OUTER = 1",
         "SQL Expression Parsing Error: syntax error, unexpected reserved "
         "keyword. Occurred around :\n"
         "OUTER = 1\n"
         "^"},
        {"a = 1 b",
         "SQL Expression Parsing Error: syntax error, unexpected identifier. "
         "Occurred around :\n"
         "a = 1 b\n"
         "      ^"},
        {"",
         "SQL Expression Parsing Error: syntax error, unexpected end of "
         "string. Occurred around :\n"
         "\n"
         "^"},
        {"x LIKE a = b ESCAPE c",
         "SQL Expression Parsing Error: syntax error, unexpected ESCAPE. "
         "Occurred around :\n"
         "x LIKE a = b ESCAPE c\n"
         "             ^"},
        /* The text shown runs from 40 characters before the token to 40
         * after it, and the caret is at most 40 spaces in. */
        {osLong.c_str(),
         "SQL Expression Parsing Error: syntax error, unexpected integer "
         "number, expecting NULL or NOT. Occurred around :\n"
         " 3 AND dddddddddd = 4 AND eeeeeeeeee IS 5 AND ffffffffff = 6 AND "
         "gggggggggg = 7\n"
         "                                        ^"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        SqlErrors oErrors;
        int nResult = 0;
        EXPECT_EQ(ParseExpr(sCase.pszText, &nResult), nullptr);
        EXPECT_EQ(nResult, 1);
        ASSERT_EQ(oErrors.size(), 1U) << oErrors.all();
        EXPECT_EQ(oErrors[0].msg, sCase.pszMessage);
        EXPECT_EQ(oErrors[0].type, QE_Failure);
        EXPECT_EQ(oErrors[0].no, QOXE_Generic);
    }
}

TEST(SwqGrammar, SemanticErrorsHaveNoSyntaxMessage)
{
    struct Case
    {
        const char *pszText;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"f(1) = 2", "Undefined function 'f' used."},
        {"CAST(a AS GEOMETRY(foo))",
         "SQL Expression Parsing Error: syntax error. Occurred around :\n"
         "CAST(a AS GEOMETRY(foo))\n"
         "                      ^"},
        {"CAST(a AS integer(point))",
         "SQL Expression Parsing Error: syntax error. Occurred around :\n"
         "CAST(a AS integer(point))\n"
         "                       ^"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        SqlErrors oErrors;
        int nResult = 0;
        EXPECT_EQ(ParseExpr(sCase.pszText, &nResult), nullptr);
        EXPECT_EQ(nResult, 1);
        EXPECT_EQ(oErrors.single(), sCase.pszMessage) << oErrors.all();
    }

    /* With custom functions accepted the unknown name becomes a node. */
    NodeUPtr poCustom = ParseExpr("MyFunc(1, a)", nullptr, true);
    ASSERT_NE(poCustom, nullptr);
    EXPECT_EQ(poCustom->operation, SWQ_CUSTOM_FUNC);
    EXPECT_STREQ(poCustom->string_value, "MyFunc");
    EXPECT_EQ(poCustom->operand_count, 2);
    EXPECT_EQ(UnparseText(poCustom.get()), "MyFunc((1),(a))");
}

TEST(SwqGrammar, UnterminatedQuoteThenSyntaxError)
{
    SqlErrors oErrors;
    EXPECT_EQ(ParseExpr("x = 'abc"), nullptr);
    ASSERT_EQ(oErrors.size(), 2U);
    EXPECT_EQ(oErrors[0].msg, "Did not find end-of-string character");
    EXPECT_EQ(oErrors[1].msg,
              "SQL Expression Parsing Error: syntax error, unexpected end of "
              "string. Occurred around :\n"
              "x = 'abc\n"
              "    ^");
}

TEST(SwqGrammar, StackLimit)
{
    struct Case
    {
        std::string osText;
        int nResult;
    };
    auto Nested = [](const char *pszOpen, const char *pszInner,
                     const char *pszClose, int n)
    {
        std::string osText;
        for (int i = 0; i < n; i++)
            osText += pszOpen;
        osText += pszInner;
        for (int i = 0; i < n; i++)
            osText += pszClose;
        return osText;
    };
    std::string osLongIn = "a IN (0";
    for (int i = 0; i < 6000; i++)
        osLongIn += ",0";
    osLongIn += ")";
    const Case asCases[] = {
        {Nested("(", "1", ")", 9000), 0},
        {Nested("(", "1", ")", 10000), 2},
        {Nested("NOT ", "1", "", 9000), 0},
        {Nested("NOT ", "1", "", 10000), 2},
        {Nested("- ", "1", "", 10000), 2},
        {Nested("CONCAT(", "'a'", ")", 4000), 0},
        {Nested("CONCAT(", "'a'", ")", 5000), 2},
        {Nested("CAST(", "'a'", " AS integer)", 5000), 2},
        /* Items of a list stay on the stack until the list ends. */
        {osLongIn, 2},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osText.substr(0, 20) + "... of " +
                     std::to_string(sCase.osText.size()));
        SqlErrors oErrors;
        int nResult = -1;
        NodeUPtr poNode = ParseExpr(sCase.osText.c_str(), &nResult);
        EXPECT_EQ(nResult, sCase.nResult);
        if (sCase.nResult == 2)
        {
            ASSERT_EQ(oErrors.size(), 1U);
            EXPECT_EQ(oErrors[0].msg.rfind("SQL Expression Parsing Error: "
                                           "memory exhausted. Occurred around "
                                           ":\n",
                                           0),
                      0U);
        }
        else
        {
            EXPECT_NE(poNode, nullptr);
            EXPECT_EQ(oErrors.size(), 0U);
        }
    }
}

TEST(SwqCompile, FilterCompilation)
{
    char szA[] = "a", szS[] = "s";
    char *apszNames[] = {szA, szS};
    swq_field_type aeTypes[] = {SWQ_INTEGER, SWQ_STRING};

    swq_expr_node *poNode = nullptr;
    ASSERT_EQ(swq_expr_compile("a > 1 AND s = 'x'", 2, apszNames, aeTypes,
                               TRUE, nullptr, &poNode),
              QE_None);
    ASSERT_NE(poNode, nullptr);
    EXPECT_EQ(poNode->operands[0]->operands[0]->field_index, 0);
    EXPECT_EQ(poNode->operands[1]->operands[0]->field_index, 1);
    EXPECT_EQ(poNode->operands[1]->operands[0]->table_index, 0);
    delete poNode;

    /* Without checking nothing is handed back. */
    poNode = reinterpret_cast<swq_expr_node *>(1);
    EXPECT_EQ(swq_expr_compile("a > 1", 2, apszNames, aeTypes, FALSE, nullptr,
                               &poNode),
              QE_Failure);
    EXPECT_EQ(poNode, nullptr);

    struct Case
    {
        const char *pszText;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"b = 1", "\"b\" not recognised as an available field."},
        {"t.b = 1", "\"t\".\"b\" not recognised as an available field."},
        {"a + 1 = 's'", "Type mismatch or improper type of arguments to = "
                        "operator."},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        SqlErrors oErrors;
        EXPECT_EQ(swq_expr_compile(sCase.pszText, 2, apszNames, aeTypes, TRUE,
                                   nullptr, &poNode),
                  QE_Failure);
        EXPECT_EQ(poNode, nullptr);
        ASSERT_GE(oErrors.size(), 1U);
        EXPECT_EQ(oErrors[oErrors.size() - 1].msg, sCase.pszMessage);
    }
}

/* A registrar that knows one function, typed string. */
class OneFunction final : public swq_custom_func_registrar
{
  public:
    static swq_field_type Checker(swq_expr_node *, int)
    {
        return SWQ_STRING;
    }
    const swq_operation *GetOperator(const char *pszName) override
    {
        static const swq_operation sOp = {"my_func", SWQ_CUSTOM_FUNC, nullptr,
                                          Checker};
        return EQUAL(pszName, "my_func") ? &sOp : nullptr;
    }
};

TEST(SwqCompile, CustomFunctionsComeFromTheRegistrar)
{
    FieldTable oFields({"a"}, {SWQ_INTEGER});
    OneFunction oRegistrar;

    swq_expr_node *poNode = nullptr;
    ASSERT_EQ(swq_expr_compile2("MY_FUNC(a) = 'x'", oFields.list(), TRUE,
                                &oRegistrar, &poNode),
              QE_None);
    ASSERT_NE(poNode, nullptr);
    EXPECT_EQ(poNode->operands[0]->operation, SWQ_CUSTOM_FUNC);
    EXPECT_EQ(poNode->operands[0]->value_type, SWQ_STRING);

    /* Evaluation has no path for custom functions. */
    {
        SqlErrors oErrors;
        auto Fetch = [](swq_expr_node *, void *) -> swq_expr_node *
        { return new swq_expr_node(1); };
        EXPECT_EQ(poNode->Evaluate(Fetch, nullptr), nullptr);
        EXPECT_EQ(oErrors.single(),
                  "Evaluate(): Unable to find definition for operator "
                  "MY_FUNC.");
    }
    delete poNode;

    SqlErrors oErrors;
    EXPECT_EQ(swq_expr_compile2("other_func(a) = 'x'", oFields.list(), TRUE,
                                &oRegistrar, &poNode),
              QE_Failure);
    EXPECT_EQ(oErrors.single(),
              "Check(): Unable to find definition for operator other_func.");
}

}  // namespace
