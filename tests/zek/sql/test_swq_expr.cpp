// Expression nodes: construction and copies, name resolution, checking and
// evaluation limits, the SQL text form, quoting, the dump and the BETWEEN
// rewrite.
#include "swq_test_helpers.h"

#include "qox_conv.h"
#include "zek_geometry.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{

TEST(SwqNode, ConstructorsAndClone)
{
    swq_expr_node oDefault;
    EXPECT_EQ(oDefault.node_kind, SNT_CONSTANT);
    EXPECT_EQ(oDefault.value_type, SWQ_INTEGER);
    EXPECT_EQ(oDefault.int_value, 0);

    swq_expr_node oNullText(static_cast<const char *>(nullptr));
    EXPECT_EQ(oNullText.value_type, SWQ_STRING);
    EXPECT_TRUE(oNullText.is_null);
    EXPECT_STREQ(oNullText.string_value, "");

    swq_expr_node oNullGeom(static_cast<ZEKGeometry *>(nullptr));
    EXPECT_EQ(oNullGeom.value_type, SWQ_GEOMETRY);
    EXPECT_TRUE(oNullGeom.is_null);
    EXPECT_EQ(oNullGeom.geometry_value, nullptr);

    EXPECT_EQ(swq_expr_node(int64_t{5}).value_type, SWQ_INTEGER64);
    EXPECT_EQ(swq_expr_node(5LL).value_type, SWQ_INTEGER64);
    EXPECT_EQ(swq_expr_node(2.5).value_type, SWQ_FLOAT);

    /* A tree with a column, a geometry and a text: the copy shares
     * nothing. */
    ZEKPoint oPoint(1, 2);
    swq_expr_node oTree(SWQ_EQ);
    oTree.value_type = SWQ_BOOLEAN;
    swq_expr_node *poColumn = new swq_expr_node("g");
    poColumn->node_kind = SNT_COLUMN;
    poColumn->field_index = 3;
    poColumn->table_index = 1;
    poColumn->table_name = QOXStrdup("t");
    oTree.PushSubExpression(poColumn);
    oTree.PushSubExpression(new swq_expr_node(&oPoint));
    oTree.PushSubExpression(new swq_expr_node("text"));

    NodeUPtr poCopy(oTree.Clone());
    ASSERT_EQ(poCopy->operand_count, 3);
    EXPECT_EQ(poCopy->node_kind, SNT_OPERATION);
    EXPECT_EQ(poCopy->operation, SWQ_EQ);
    EXPECT_EQ(poCopy->value_type, SWQ_BOOLEAN);
    const swq_expr_node *poCopiedColumn = poCopy->operands[0];
    EXPECT_NE(poCopiedColumn, poColumn);
    EXPECT_EQ(poCopiedColumn->node_kind, SNT_COLUMN);
    EXPECT_EQ(poCopiedColumn->field_index, 3);
    EXPECT_EQ(poCopiedColumn->table_index, 1);
    EXPECT_STREQ(poCopiedColumn->table_name, "t");
    EXPECT_NE(poCopiedColumn->table_name, poColumn->table_name);
    ASSERT_NE(poCopy->operands[1]->geometry_value, nullptr);
    EXPECT_NE(poCopy->operands[1]->geometry_value,
              oTree.operands[1]->geometry_value);
    EXPECT_EQ(poCopy->operands[1]->geometry_value->exportToWkt(),
              "POINT (1 2)");
    EXPECT_STREQ(poCopy->operands[2]->string_value, "text");

    poCopy->ReverseSubExpressions();
    EXPECT_STREQ(poCopy->operands[0]->string_value, "text");
    EXPECT_EQ(poCopy->operands[2]->node_kind, SNT_COLUMN);
    EXPECT_EQ(oTree.operands[0], poColumn);
}

/* Two tables: t (fields id, v) and u aliased uu (fields id, w); a field
 * literally named "a.b" in t. */
struct TwoTables
{
    char szT[2] = "t", szU[2] = "u", szUU[3] = "uu";
    swq_table_def asTables[2];
    std::vector<std::string> aosNames{"id", "v", "ID", "w", "a.b", "Name",
                                      "name"};
    std::vector<char *> apszNames{};
    swq_field_type aeTypes[7] = {SWQ_INTEGER, SWQ_FLOAT,  SWQ_INTEGER64,
                                 SWQ_STRING,  SWQ_STRING, SWQ_STRING,
                                 SWQ_DATE};
    int anTables[7] = {0, 0, 1, 1, 0, 0, 0};
    int anIds[7] = {0, 1, 0, 1, 2, 3, 4};
    swq_field_list sList{};

    TwoTables()
    {
        asTables[0].table_name = szT;
        asTables[0].table_alias = szT;
        asTables[1].table_name = szU;
        asTables[1].table_alias = szUU;
        for (std::string &osName : aosNames)
            apszNames.push_back(&osName[0]);
        sList.count = 7;
        sList.names = apszNames.data();
        sList.types = aeTypes;
        sList.table_ids = anTables;
        sList.ids = anIds;
        sList.table_count = 2;
        sList.table_defs = asTables;
    }
};

TEST(SwqIdentifyField, PassesTablesAndRetries)
{
    TwoTables oTables;
    struct Case
    {
        const char *pszTable;
        const char *pszField;
        int nId;
        swq_field_type eType;
        int nTable;
        const char *pszWarning;
    };
    const Case asCases[] = {
        {nullptr, "id", 0, SWQ_INTEGER, 0, nullptr},
        /* An exact match wins wherever it stands. */
        {nullptr, "ID", 0, SWQ_INTEGER64, 1, nullptr},
        {"", "name", 4, SWQ_DATE, 0, nullptr},
        {nullptr, "NAME", 3, SWQ_STRING, 0, nullptr},
        {"UU", "id", 0, SWQ_INTEGER64, 1, nullptr},
        {"uu", "W", 1, SWQ_STRING, 1, nullptr},
        {"t", "w", -1, SWQ_OTHER, 0, nullptr},
        /* The table as its name, not its alias, is unknown. */
        {"u", "w", -1, SWQ_OTHER, 0, nullptr},
        {nullptr, "nothing", -1, SWQ_OTHER, 0, nullptr},
        /* "uu.w" in double quotes. */
        {nullptr, "uu.w", 1, SWQ_STRING, 1,
         "Passed field name uu.w should NOT have been surrounded by double "
         "quotes. Accepted since there is no ambiguity..."},
        /* a.b written without quotes: "a" is no table alias. */
        {"a", "b", 2, SWQ_STRING, 0,
         "Passed field name a.b should have been surrounded by double "
         "quotes. Accepted since there is no ambiguity..."},
        {nullptr, "x.y.z", -1, SWQ_OTHER, 0, nullptr},
    };
    for (const bool bStrict : {false, true})
    {
        QOXConfigOptionSetter oStrict("ZEK_SQL_STRICT", bStrict ? "YES" : "NO",
                                      false);
        for (const Case &sCase : asCases)
        {
            SCOPED_TRACE(std::string(sCase.pszTable ? sCase.pszTable : "(null)") +
                         "." + sCase.pszField + (bStrict ? " strict" : ""));
            const bool bRetried = sCase.pszWarning != nullptr;
            SqlErrors oErrors;
            swq_field_type eType = SWQ_ERROR;
            int nTable = -5;
            const int nId = swq_identify_field(sCase.pszTable, sCase.pszField,
                                               &oTables.sList, &eType, &nTable);
            if (bStrict && bRetried)
            {
                EXPECT_EQ(nId, -1);
                EXPECT_EQ(eType, SWQ_OTHER);
                EXPECT_EQ(oErrors.size(), 0U);
                continue;
            }
            EXPECT_EQ(nId, sCase.nId);
            EXPECT_EQ(eType, sCase.eType);
            EXPECT_EQ(nTable, sCase.nTable);
            if (bRetried)
            {
                ASSERT_EQ(oErrors.size(), 1U);
                EXPECT_EQ(oErrors[0].type, QE_Warning);
                EXPECT_EQ(oErrors[0].msg, sCase.pszWarning);
            }
            else
            {
                EXPECT_EQ(oErrors.size(), 0U) << oErrors.all();
            }
        }
    }
}

TEST(SwqIdentifyField, ListWithoutTablesTypesOrIds)
{
    char szA[] = "a", szB[] = "b";
    char *apszNames[] = {szA, szB};
    swq_field_list sList;
    sList.count = 2;
    sList.names = apszNames;
    swq_field_type eType = SWQ_ERROR;
    int nTable = -5;
    EXPECT_EQ(swq_identify_field(nullptr, "B", &sList, &eType, &nTable), 1);
    EXPECT_EQ(eType, SWQ_OTHER);
    EXPECT_EQ(nTable, 0);
    /* A qualifier cannot match without table information. */
    EXPECT_EQ(swq_identify_field("t", "a", &sList, &eType, &nTable), -1);
}

/* count NOTs above an operand. */
NodeUPtr NotChain(int nCount, swq_expr_node *poLeaf)
{
    NodeUPtr poRoot(poLeaf);
    for (int i = 0; i < nCount; i++)
    {
        NodeUPtr poNot(new swq_expr_node(SWQ_NOT));
        poNot->PushSubExpression(poRoot.release());
        poRoot = std::move(poNot);
    }
    return poRoot;
}

swq_expr_node *NewColumn(const char *pszName)
{
    swq_expr_node *poNode = new swq_expr_node(pszName);
    poNode->node_kind = SNT_COLUMN;
    poNode->field_index = -1;
    poNode->table_index = -1;
    return poNode;
}

swq_expr_node *FetchOne(swq_expr_node *poColumn, void *)
{
    if (strcmp(poColumn->string_value, "bad") == 0)
        return nullptr;
    return new swq_expr_node(1);
}

TEST(SwqNode, RecursionLimits)
{
    FieldTable oFields({"a", "bad"}, {SWQ_INTEGER, SWQ_INTEGER});

    /* Checking: any node at depth 32 is refused, 31 is accepted. */
    for (const bool bColumnLeaf : {true, false})
    {
        SCOPED_TRACE(bColumnLeaf ? "column leaf" : "constant leaf");
        auto Leaf = [bColumnLeaf]()
        {
            return bColumnLeaf ? NewColumn("a") : new swq_expr_node(1);
        };
        NodeUPtr poOK = NotChain(31, Leaf());
        EXPECT_EQ(poOK->Check(oFields.list(), FALSE, FALSE, nullptr),
                  SWQ_BOOLEAN);
        NodeUPtr poDeep = NotChain(32, Leaf());
        SqlErrors oErrors;
        EXPECT_EQ(poDeep->Check(oFields.list(), FALSE, FALSE, nullptr),
                  SWQ_ERROR);
        EXPECT_EQ(oErrors.single(), "Too many recursion levels in expression");
    }

    /* Evaluation: a constant at depth 32 is handed over without recursion,
     * a column there is not reached. */
    {
        SqlErrors oErrors;
        NodeUPtr poConstant = NotChain(32, new swq_expr_node(1));
        NodeUPtr poValue(poConstant->Evaluate(FetchOne, nullptr));
        ASSERT_NE(poValue, nullptr);
        EXPECT_EQ(poValue->int_value, 1); /* an even number of NOTs */
        EXPECT_EQ(oErrors.size(), 0U);
    }
    {
        NodeUPtr poColumn = NotChain(31, NewColumn("a"));
        NodeUPtr poValue(poColumn->Evaluate(FetchOne, nullptr));
        ASSERT_NE(poValue, nullptr);
        EXPECT_EQ(poValue->int_value, 0);

        NodeUPtr poDeep = NotChain(32, NewColumn("a"));
        SqlErrors oErrors;
        EXPECT_EQ(NodeUPtr(poDeep->Evaluate(FetchOne, nullptr)), nullptr);
        EXPECT_EQ(oErrors.single(), "Too many recursion levels in expression");
    }
}

TEST(SwqNode, EvaluationStopsAtTheFirstFailingOperand)
{
    /* The custom function has no evaluator: its message shows that the
     * operands were all evaluated. */
    NodeUPtr poGood(new swq_expr_node(SWQ_CUSTOM_FUNC));
    poGood->string_value = QOXStrdup("f");
    poGood->PushSubExpression(NewColumn("a"));
    {
        SqlErrors oErrors;
        EXPECT_EQ(NodeUPtr(poGood->Evaluate(FetchOne, nullptr)), nullptr);
        EXPECT_EQ(oErrors.single(),
                  "Evaluate(): Unable to find definition for operator f.");
    }
    NodeUPtr poBad(new swq_expr_node(SWQ_CUSTOM_FUNC));
    poBad->string_value = QOXStrdup("f");
    poBad->PushSubExpression(NewColumn("bad"));
    poBad->PushSubExpression(NewColumn("a"));
    {
        SqlErrors oErrors;
        EXPECT_EQ(NodeUPtr(poBad->Evaluate(FetchOne, nullptr)), nullptr);
        EXPECT_EQ(oErrors.size(), 0U) << oErrors.all();
    }
    NodeUPtr poList(new swq_expr_node(SWQ_ARGUMENT_LIST));
    poList->PushSubExpression(new swq_expr_node(1));
    SqlErrors oErrors;
    EXPECT_EQ(NodeUPtr(poList->Evaluate(FetchOne, nullptr)), nullptr);
    EXPECT_EQ(oErrors.single(),
              "Evaluate(): Unable to find definition for operator 29.");
    oErrors.clear();
    FieldTable oFields({"a"}, {SWQ_INTEGER});
    EXPECT_EQ(poList->Check(oFields.list(), FALSE, FALSE, nullptr), SWQ_ERROR);
    EXPECT_EQ(oErrors.single(),
              "Check(): Unable to find definition for operator 29.");
}

TEST(SwqNode, CheckResolvesColumnsOnce)
{
    TwoTables oTables;
    NodeUPtr poExpr = ParseExpr("uu.w = 'x'");
    ASSERT_NE(poExpr, nullptr);
    {
        SqlErrors oErrors;
        EXPECT_EQ(poExpr->Check(&oTables.sList, FALSE, FALSE, nullptr),
                  SWQ_ERROR);
        EXPECT_EQ(oErrors.single(),
                  "Cannot use field 'w' of a secondary table in this context");
    }
    /* The column kept its resolution and is not tested again. */
    EXPECT_EQ(poExpr->operands[0]->field_index, 1);
    EXPECT_EQ(poExpr->operands[0]->table_index, 1);
    EXPECT_EQ(poExpr->Check(&oTables.sList, FALSE, FALSE, nullptr),
              SWQ_BOOLEAN);

    NodeUPtr poOther = ParseExpr("uu.w = 'x'");
    EXPECT_EQ(poOther->Check(&oTables.sList, TRUE, FALSE, nullptr),
              SWQ_BOOLEAN);
}

TEST(SwqNode, UnparseConstantsAndColumns)
{
    struct Case
    {
        NodeUPtr poNode;
        const char *pszText;
    };
    auto Float = [](double dfValue)
    { return NodeUPtr(new swq_expr_node(dfValue)); };
    NodeUPtr poBool(new swq_expr_node(1));
    poBool->value_type = SWQ_BOOLEAN;
    NodeUPtr poQualified(NewColumn("a b"));
    poQualified->table_name = QOXStrdup("_t");
    NodeUPtr poDate(new swq_expr_node("2020/01/02"));
    poDate->value_type = SWQ_DATE;

    Case asCases[] = {
        {Float(5), "5."},
        {Float(1e20), "1e+20"},
        {Float(-0.25), "-0.25"},
        {Float(1.0 / 3), "0.333333333333333"},
        {NodeUPtr(new swq_expr_node(int64_t{-9000000000})), "-9000000000"},
        {std::move(poBool), "1"},
        {NodeUPtr(new swq_expr_node("it's")), "'it''s'"},
        {std::move(poDate), "'2020/01/02'"},
        {NodeUPtr(new swq_expr_node(static_cast<const char *>(nullptr))),
         "NULL"},
        {NodeUPtr(NewColumn("plain")), "plain"},
        {std::move(poQualified), "\"_t\".\"a b\""},
        {NodeUPtr(NewColumn("*")), "*"},
        {NodeUPtr(NewColumn("")), "\"\""},
    };
    for (Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        EXPECT_EQ(UnparseText(sCase.poNode.get()), sCase.pszText);
    }
    NodeUPtr poColumn(NewColumn("select"));
    EXPECT_EQ(UnparseText(poColumn.get(), nullptr, '`'), "`select`");
}

TEST(SwqNode, UnparseWithFieldList)
{
    TwoTables oTables;
    NodeUPtr poExpr =
        ParseExpr("uu.w = Name AND \"a.b\" IN ('x', 'y') AND ID IS NULL");
    ASSERT_NE(poExpr, nullptr);
    ASSERT_EQ(poExpr->Check(&oTables.sList, TRUE, FALSE, nullptr),
              SWQ_BOOLEAN);
    /* A secondary table is written by its name, the primary one not at
     * all. */
    EXPECT_EQ(UnparseText(poExpr.get(), &oTables.sList),
              "((u.w = Name) AND (\"a.b\" IN (('x'),('y')))) AND (u.ID IS "
              "NULL)");

    /* A column that is not found in the list comes out empty. */
    NodeUPtr poLost = ParseExpr("v > 1");
    poLost->operands[0]->field_index = 99;
    poLost->operands[0]->table_index = 0;
    EXPECT_EQ(UnparseText(poLost.get(), &oTables.sList), "\"\" > 1");
    NodeUPtr poUnresolved = ParseExpr("v > 1");
    EXPECT_EQ(UnparseText(poUnresolved.get(), &oTables.sList), "\"\" > 1");
}

TEST(SwqNode, UnparseOperations)
{
    struct Case
    {
        const char *pszText;
        const char *pszUnparsed;
    };
    const Case asCases[] = {
        {"NOT a", "NOT (a)"},
        {"a BETWEEN 1 AND b + 1", "a BETWEEN (1) AND (b + 1)"},
        {"CONCAT(a, 'b')", "CONCAT((a),('b'))"},
        {"CAST(a AS numeric(5, 2))", "CAST(a AS numeric(5, 2))"},
        {"CAST(a AS integer)", "CAST(a AS integer)"},
        {"\"COUNT\"(a) + \"MAX\"(b)", "(COUNT((a))) + (MAX((b)))"},
        {"a LIKE 'x' ESCAPE 'y' OR b ILIKE 'z'",
         "(a LIKE 'x' ESCAPE ('y')) OR (b ILIKE 'z')"},
        {"(a + b) * -c", "(a + b) * (-1 * c)"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        NodeUPtr poNode = ParseExpr(sCase.pszText);
        ASSERT_NE(poNode, nullptr);
        EXPECT_EQ(UnparseText(poNode.get()), sCase.pszUnparsed);
    }

    /* Operation text from operand texts, as the join filter builder uses
     * it; an operation without a row and no custom name gives nothing. */
    NodeUPtr poEq(new swq_expr_node(SWQ_EQ));
    poEq->PushSubExpression(NewColumn("k"));
    poEq->PushSubExpression(new swq_expr_node(12));
    char szLeft[] = "\"k\"", szRight[] = "12";
    char *apszTexts[] = {szLeft, szRight};
    char *pszText = poEq->UnparseOperationFromUnparsedSubExpr(apszTexts);
    EXPECT_STREQ(pszText, "\"k\" = 12");
    QOXFree(pszText);
    NodeUPtr poList(new swq_expr_node(SWQ_ARGUMENT_LIST));
    poList->PushSubExpression(new swq_expr_node(1));
    EXPECT_EQ(UnparseText(poList.get()), "");
}

TEST(SwqQuoting, QuoteIfNecessaryAndKeywords)
{
    struct Case
    {
        const char *pszIn;
        const char *pszOut;
    };
    const Case asCases[] = {
        {"*", "*"},
        {"abc1", "abc1"},
        {"limit", "limit"},
        {"offset", "offset"},
        {"", ""},
        {"_a", "\"_a\""},
        {"a b", "\"a b\""},
        {"select", "\"select\""},
        {"Order", "\"Order\""},
        {"x*", "\"x*\""},
        {"a\"b", "\"a\"\"b\""},
        {"\xC3\xA9", "\"\xC3\xA9\""},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszIn);
        EXPECT_EQ(swq_expr_node::QuoteIfNecessary(sCase.pszIn, '"'),
                  sCase.pszOut);
    }
    EXPECT_EQ(swq_expr_node::Quote("it's"), "'it''s'");
    EXPECT_EQ(swq_expr_node::QuoteIfNecessary("a b"), "'a b'");

    for (const char *pszWord :
         {"OR", "and", "Not", "LIKE", "IS", "NULL", "IN", "BETWEEN", "CAST",
          "DISTINCT", "ESCAPE", "SELECT", "LEFT", "JOIN", "WHERE", "ON",
          "ORDER", "BY", "FROM", "AS", "ASC", "DESC", "UNION", "ALL"})
        EXPECT_TRUE(swq_is_reserved_keyword(pszWord)) << pszWord;
    for (const char *pszWord :
         {"ILIKE", "LIMIT", "OFFSET", "OUTER", "INNER", "COUNT", "", "ORDERS"})
        EXPECT_FALSE(swq_is_reserved_keyword(pszWord)) << pszWord;
}

TEST(SwqNode, TypeNames)
{
    const char *const apszNames[] = {
        "integer", "bigint", "float",     "string",   "boolean", "date",
        "time",    "timestamp", "geometry", "null",   "unknown", "unknown"};
    for (int i = 0; i <= SWQ_ERROR; i++)
        EXPECT_STREQ(SWQFieldTypeToString(static_cast<swq_field_type>(i)),
                     apszNames[i]);
}

TEST(SwqNode, DumpFormat)
{
    TwoTables oTables;
    NodeUPtr poExpr = ParseExpr("v > 1.5 AND w IS NULL OR 'txt' = Name");
    ASSERT_NE(poExpr, nullptr);
    ASSERT_EQ(poExpr->Check(&oTables.sList, TRUE, FALSE, nullptr),
              SWQ_BOOLEAN);
    EXPECT_EQ(CaptureStream([&](FILE *fp) { poExpr->Dump(fp, 1); }),
              "  OR\n"
              "    AND\n"
              "      >\n"
              "          Field 1\n"
              "          1.5\n"
              "      IS NULL\n"
              "          Field 1\n"
              "    =\n"
              "        txt\n"
              "        Field 3\n");

    ZEKPoint oPoint(3, 4);
    swq_expr_node oGeom(&oPoint);
    swq_expr_node oNoGeom(static_cast<ZEKGeometry *>(nullptr));
    swq_expr_node oBig(int64_t{1} << 40);
    EXPECT_EQ(CaptureStream([&](FILE *fp) { oGeom.Dump(fp, 0); }),
              "  POINT (3 4)\n");
    EXPECT_EQ(CaptureStream([&](FILE *fp) { oNoGeom.Dump(fp, 0); }),
              "  (null)\n");
    /* The indent stops growing at 59 spaces. */
    EXPECT_EQ(CaptureStream([&](FILE *fp) { oBig.Dump(fp, 40); }),
              std::string(59, ' ') + "  1099511627776\n");
}

TEST(SwqNode, BetweenRewrite)
{
    NodeUPtr poExpr = ParseExpr("NOT (x BETWEEN 1 AND 2) OR y BETWEEN 'a' AND 'b'");
    ASSERT_NE(poExpr, nullptr);
    poExpr->ReplaceBetweenByGEAndLERecurse();
    EXPECT_EQ(UnparseText(poExpr.get()),
              "(NOT ((x >= 1) AND (x <= 2))) OR ((y >= 'a') AND (y <= 'b'))");
    const swq_expr_node *poAnd = poExpr->operands[1];
    EXPECT_EQ(poAnd->operation, SWQ_AND);
    EXPECT_EQ(poAnd->operands[0]->operation, SWQ_GE);
    EXPECT_NE(poAnd->operands[0]->operands[0],
              poAnd->operands[1]->operands[0]);

    /* Only three-operand BETWEENs are rewritten. */
    NodeUPtr poOdd(new swq_expr_node(SWQ_BETWEEN));
    poOdd->PushSubExpression(NewColumn("x"));
    poOdd->PushSubExpression(new swq_expr_node(1));
    poOdd->ReplaceBetweenByGEAndLERecurse();
    EXPECT_EQ(poOdd->operation, SWQ_BETWEEN);
    EXPECT_EQ(poOdd->operand_count, 2);
}

}  // namespace
