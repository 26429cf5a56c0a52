// The SELECT statement model: what the grammar fills in, wildcards, name
// resolution and query modes, and the text forms.
#include "swq_test_helpers.h"

#include "qox_conv.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

std::string UnparseSelect(const swq_select &oSelect)
{
    char *pszText = oSelect.Unparse();
    std::string osText(pszText ? pszText : "(null)");
    QOXFree(pszText);
    return osText;
}

std::unique_ptr<swq_select> Preparse(const char *pszText)
{
    auto poSelect = std::make_unique<swq_select>();
    if (poSelect->preparse(pszText) != QE_None)
        return nullptr;
    return poSelect;
}

TEST(SwqSelectGrammar, StatementsFillTheModel)
{
    struct Case
    {
        const char *pszText;
        const char *pszUnparsed;
    };
    const Case asCases[] = {
        {"SELECT * FROM t", "SELECT * FROM t"},
        {"select a, b AS bb, c cc from t", "SELECT a, b AS bb, c AS cc FROM t"},
        {"SELECT t.* FROM t", "SELECT t.* FROM t"},
        {"SELECT COUNT(*) FROM t", "SELECT COUNT(*) FROM t"},
        {"SELECT COUNT(x) AS c FROM t", "SELECT COUNT(x) AS c FROM t"},
        {"SELECT count(DISTINCT t.a) n FROM t",
         "SELECT COUNT(DISTINCT a) AS n FROM t"},
        {"SELECT MAX(a), SUM(b), AVG(c), MIN(\"select\") FROM t",
         "SELECT MAX(a), SUM(b), AVG(c), MIN(\"select\") FROM t"},
        {"SELECT SUBSTR(name, 1, 2), CONCAT(name, 'x') FROM t",
         "SELECT SUBSTR((name),(1),(2)) AS SUBSTR_name, "
         "CONCAT((name),('x')) AS CONCAT_name FROM t"},
        {"SELECT a + 1, -a FROM t", "SELECT a + 1, -1 * a FROM t"},
        {"SELECT CAST(a AS character(10)) FROM t",
         "SELECT CAST(a AS character(10)) FROM t"},
        {"SELECT * FROM 'data.csv'.layer AS l",
         "SELECT * FROM 'data.csv'.layer AS l"},
        {"SELECT * FROM ds.\"my layer\"", "SELECT * FROM 'ds'.\"my layer\""},
        {"SELECT * FROM a JOIN b ON a.id = b.id LEFT JOIN c ON a.k = c.k",
         "SELECT * FROM a JOIN b ON a.id = b.id JOIN c ON a.k = c.k"},
        {"SELECT a FROM t WHERE a > 1 AND b = 2 AND c = 3 ORDER BY a, t.b "
         "DESC LIMIT 10 OFFSET 5",
         "SELECT a FROM t WHERE ((a > 1) AND (b = 2)) AND (c = 3) ORDER BY a, "
         "b DESC"},
        {"SELECT a FROM t ORDER BY a ASC, b DESC", "SELECT a FROM t ORDER BY a, "
                                                   "b DESC"},
        {"SELECT DISTINCT a FROM t", "SELECT DISTINCT a FROM t"},
        {"(SELECT a FROM t)", "SELECT a FROM t"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        SqlErrors oErrors;
        auto poSelect = Preparse(sCase.pszText);
        ASSERT_NE(poSelect, nullptr) << oErrors.all();
        EXPECT_EQ(UnparseSelect(*poSelect), sCase.pszUnparsed);
        EXPECT_EQ(oErrors.size(), 0U);
    }
}

TEST(SwqSelectGrammar, ColumnsTablesAndClauses)
{
    auto poSelect = Preparse(
        "SELECT DISTINCT COUNT(*) cnt, t.a, CAST(b AS numeric(5, 0)) FROM "
        "'ds'.t tt JOIN u ON tt.a = u.a LEFT JOIN v ON tt.b = v.b "
        "WHERE a = 1 AND b = 2 AND c = 3 ORDER BY a DESC, u.x LIMIT 7 "
        "OFFSET 2");
    ASSERT_NE(poSelect, nullptr);
    EXPECT_EQ(poSelect->query_mode, SWQM_DISTINCT_LIST);

    ASSERT_EQ(poSelect->columns.size(), 3U);
    const swq_column_spec &sCount = poSelect->columns[0];
    EXPECT_EQ(sCount.summary_function, SWQCF_COUNT);
    EXPECT_STREQ(sCount.field_name, "*");
    EXPECT_STREQ(sCount.table_name, "");
    EXPECT_STREQ(sCount.field_alias, "cnt");
    EXPECT_FALSE(sCount.distinct_flag);
    ASSERT_NE(sCount.expr, nullptr);
    EXPECT_EQ(sCount.expr->node_kind, SNT_COLUMN);
    const swq_column_spec &sPlain = poSelect->columns[1];
    EXPECT_STREQ(sPlain.table_name, "t");
    EXPECT_STREQ(sPlain.field_name, "a");
    EXPECT_EQ(sPlain.field_alias, nullptr);
    EXPECT_EQ(sPlain.field_type, SWQ_OTHER);
    EXPECT_EQ(sPlain.field_precision, -1);
    const swq_column_spec &sCast = poSelect->columns[2];
    EXPECT_STREQ(sCast.field_name, "b");
    EXPECT_EQ(sCast.target_type, SWQ_INTEGER);
    EXPECT_EQ(sCast.field_length, 5);
    EXPECT_EQ(sCast.field_precision, 0);

    ASSERT_EQ(poSelect->table_defs.size(), 3U);
    EXPECT_STREQ(poSelect->table_defs[0].datasource, "ds");
    EXPECT_STREQ(poSelect->table_defs[0].table_name, "t");
    EXPECT_STREQ(poSelect->table_defs[0].table_alias, "tt");
    EXPECT_EQ(poSelect->table_defs[1].datasource, nullptr);
    EXPECT_STREQ(poSelect->table_defs[2].table_alias, "v");

    /* Joins stand in written order after preparse. */
    ASSERT_EQ(poSelect->joins.size(), 2U);
    EXPECT_EQ(poSelect->joins[0].secondary_table, 1);
    EXPECT_STREQ(poSelect->joins[0].condition->operands[1]->table_name, "u");
    EXPECT_EQ(poSelect->joins[1].secondary_table, 2);
    EXPECT_STREQ(poSelect->joins[1].condition->operands[1]->table_name, "v");

    /* The three WHERE terms survive the rebalancing. */
    ASSERT_NE(poSelect->where_expr, nullptr);
    EXPECT_EQ(UnparseText(poSelect->where_expr),
              "((a = 1) AND (b = 2)) AND (c = 3)");

    ASSERT_EQ(poSelect->order_by.size(), 2U);
    EXPECT_STREQ(poSelect->order_by[0].table_name, "");
    EXPECT_STREQ(poSelect->order_by[0].field_name, "a");
    EXPECT_FALSE(poSelect->order_by[0].ascending);
    EXPECT_STREQ(poSelect->order_by[1].table_name, "u");
    EXPECT_TRUE(poSelect->order_by[1].ascending);
    EXPECT_EQ(poSelect->limit, 7);
    EXPECT_EQ(poSelect->offset, 2);
    EXPECT_EQ(poSelect->union_all_next, nullptr);

    auto poOffset = Preparse("SELECT a FROM t OFFSET 3");
    ASSERT_NE(poOffset, nullptr);
    EXPECT_EQ(poOffset->limit, -1);
    EXPECT_EQ(poOffset->offset, 3);
}

TEST(SwqSelectGrammar, UnionAll)
{
    auto poSelect = Preparse(
        "SELECT a FROM t WHERE x = 1 AND y = 2 AND z = 3 UNION ALL "
        "(SELECT b FROM u JOIN w ON u.k = w.k JOIN v ON u.k = v.k) UNION ALL "
        "SELECT DISTINCT c FROM v LIMIT 1");
    ASSERT_NE(poSelect, nullptr);
    EXPECT_EQ(UnparseText(poSelect->where_expr),
              "((x = 1) AND (y = 2)) AND (z = 3)");
    swq_select *poSecond = poSelect->union_all_next;
    ASSERT_NE(poSecond, nullptr);
    EXPECT_STREQ(poSecond->columns[0].field_name, "b");
    ASSERT_EQ(poSecond->joins.size(), 2U);
    EXPECT_EQ(poSecond->joins[0].secondary_table, 1);
    EXPECT_STREQ(poSecond->table_defs[1].table_name, "w");
    swq_select *poThird = poSecond->union_all_next;
    ASSERT_NE(poThird, nullptr);
    EXPECT_EQ(poThird->query_mode, SWQM_DISTINCT_LIST);
    EXPECT_EQ(poThird->limit, 1);
    EXPECT_EQ(poThird->union_all_next, nullptr);
    EXPECT_EQ(poSelect->limit, -1);
    EXPECT_EQ(poSelect->query_mode, 0);

    /* A long chain is freed without recursing once per SELECT. */
    std::string osLong = "SELECT a FROM t";
    for (int i = 0; i < 2000; i++)
        osLong += " UNION ALL SELECT a FROM t";
    auto poLong = Preparse(osLong.c_str());
    EXPECT_NE(poLong, nullptr);
}

TEST(SwqSelectGrammar, Errors)
{
    struct Case
    {
        const char *pszText;
        std::vector<const char *> apszMessages;
    };
    const char *pszUnterminated = "Did not find end-of-string character";
    const Case asCases[] = {
        {"SELECT * FROM t LIMIT 5 ORDER BY x",
         {"SQL Expression Parsing Error: syntax error, unexpected ORDER, "
          "expecting end of string or UNION or OFFSET. Occurred around :\n"
          "SELECT * FROM t LIMIT 5 ORDER BY x\n"
          "                        ^"}},
        {"SELECT * FROM t ORDER BY 1",
         {"SQL Expression Parsing Error: syntax error, unexpected integer "
          "number, expecting identifier. Occurred around :\n"
          "SELECT * FROM t ORDER BY 1\n"
          "                         ^"}},
        {"SELECT * FROM t LIMIT -1",
         {"SQL Expression Parsing Error: syntax error, unexpected '-', "
          "expecting integer number. Occurred around :\n"
          "SELECT * FROM t LIMIT -1\n"
          "                      ^"}},
        {"SELECT a FROM",
         {"SQL Expression Parsing Error: syntax error, unexpected end of "
          "string, expecting string or identifier. Occurred around :\n"
          "SELECT a FROM\n"
          "             ^"}},
        {"SELECT * FROM t LEFT OUTER JOIN u ON t.a = u.a",
         {"SQL Expression Parsing Error: syntax error, unexpected reserved "
          "keyword, expecting JOIN. Occurred around :\n"
          "SELECT * FROM t LEFT OUTER JOIN u ON t.a = u.a\n"
          "                     ^"}},
        {"SELECT * FROM t WHERE x = 'abc",
         {pszUnterminated,
          "SQL Expression Parsing Error: syntax error, unexpected end of "
          "string. Occurred around :\n"
          "SELECT * FROM t WHERE x = 'abc\n"
          "                          ^"}},
        {"SELECT MAX(*) FROM t", {"Syntax Error with MAX(*)."}},
        {"SELECT SUM(DISTINCT x) FROM t",
         {"DISTINCT keyword can only be used in COUNT() operator."}},
        {"SELECT CAST(a AS foo) FROM t",
         {"Unrecognized typename foo in CAST operator."}},
        {"SELECT CAST(a AS character(9999999999)) FROM t",
         {"First argument of CAST operator should be of integer type."}},
        {"SELECT COUNT(a, b) FROM t",
         {"Column Summary Function 'COUNT' has wrong number of arguments."}},
        {"SELECT MAX(a + 1) FROM t",
         {"Argument of column Summary Function 'MAX' should be a column."}},
        {"SELECT nothing(a) FROM t", {"Undefined function 'nothing' used."}},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        SqlErrors oErrors;
        swq_select oSelect;
        EXPECT_EQ(oSelect.preparse(sCase.pszText), QE_Failure);
        ASSERT_EQ(oErrors.size(), sCase.apszMessages.size()) << oErrors.all();
        for (size_t i = 0; i < oErrors.size(); i++)
            EXPECT_EQ(oErrors[i].msg, sCase.apszMessages[i]);
    }
}

TEST(SwqSelectModel, PushFieldInDistinctMode)
{
    swq_select oSelect;
    oSelect.query_mode = SWQM_DISTINCT_LIST;
    swq_expr_node *poCount = new swq_expr_node(SWQ_COUNT);
    swq_expr_node *poColumn = new swq_expr_node("a");
    poColumn->node_kind = SNT_COLUMN;
    poCount->PushSubExpression(poColumn);
    {
        SqlErrors oErrors;
        EXPECT_FALSE(oSelect.PushField(poCount, nullptr, TRUE));
        EXPECT_EQ(oErrors.single(), "SELECT DISTINCT and COUNT(DISTINCT...) "
                                    "not supported together");
        EXPECT_EQ(oErrors[0].no, QOXE_Unsupported);
    }
    EXPECT_TRUE(oSelect.columns.empty());
    /* Still the caller's. */
    EXPECT_TRUE(oSelect.PushField(poCount, "n", FALSE));
    ASSERT_EQ(oSelect.columns.size(), 1U);
    EXPECT_STREQ(oSelect.columns[0].field_alias, "n");
    EXPECT_EQ(oSelect.columns[0].expr, poColumn);
}

/* Two tables as the dataset's field list would describe them: a (id
 * integer, x string, geom geometry), b (id integer, y float, code string,
 * pos timestamp). */
struct JoinFields
{
    std::vector<std::string> aosNames{"id", "x", "geom", "id", "y", "code",
                                      "pos"};
    std::vector<char *> apszNames{};
    swq_field_type aeTypes[7] = {SWQ_INTEGER, SWQ_STRING, SWQ_GEOMETRY,
                                 SWQ_INTEGER, SWQ_FLOAT,  SWQ_STRING,
                                 SWQ_TIMESTAMP};
    int anTables[7] = {0, 0, 0, 1, 1, 1, 1};
    int anIds[7] = {0, 1, 7, 0, 1, 2, 3};
    swq_field_list sList{};

    explicit JoinFields(swq_select &oSelect)
    {
        for (std::string &osName : aosNames)
            apszNames.push_back(&osName[0]);
        sList.count = 7;
        sList.names = apszNames.data();
        sList.types = aeTypes;
        sList.table_ids = anTables;
        sList.ids = anIds;
        sList.table_count = static_cast<int>(oSelect.table_defs.size());
        sList.table_defs = oSelect.table_defs.data();
    }
};

struct ColumnView
{
    const char *pszTable;
    const char *pszField;
    const char *pszAlias;
    int nTable;
    int nField;
    swq_field_type eType;
};

void ExpectColumns(const swq_select &oSelect,
                   const std::vector<ColumnView> &aoExpected)
{
    ASSERT_EQ(oSelect.columns.size(), aoExpected.size());
    for (size_t i = 0; i < aoExpected.size(); i++)
    {
        SCOPED_TRACE("column " + std::to_string(i));
        const swq_column_spec &sCol = oSelect.columns[i];
        EXPECT_STREQ(sCol.table_name, aoExpected[i].pszTable);
        EXPECT_STREQ(sCol.field_name, aoExpected[i].pszField);
        if (aoExpected[i].pszAlias)
            EXPECT_STREQ(sCol.field_alias, aoExpected[i].pszAlias);
        else
            EXPECT_EQ(sCol.field_alias, nullptr);
        EXPECT_EQ(sCol.table_index, aoExpected[i].nTable);
        EXPECT_EQ(sCol.field_index, aoExpected[i].nField);
        EXPECT_EQ(sCol.field_type, aoExpected[i].eType);
    }
}

TEST(SwqSelectModel, Wildcards)
{
    {
        swq_select oSelect;
        ASSERT_EQ(oSelect.preparse("SELECT * FROM a JOIN b ON a.id = b.id"),
                  QE_None);
        JoinFields oFields(oSelect);
        ASSERT_EQ(oSelect.parse(&oFields.sList, nullptr), QE_None);
        /* b's id repeats a name of a: it stays unaliased (named b.id). */
        ExpectColumns(oSelect,
                      {{"a", "id", "id", 0, 0, SWQ_INTEGER},
                       {"a", "x", "x", 0, 1, SWQ_STRING},
                       {"a", "geom", "geom", 0, 7, SWQ_GEOMETRY},
                       {"b", "id", nullptr, 1, 0, SWQ_INTEGER},
                       {"b", "y", "y", 1, 1, SWQ_FLOAT},
                       {"b", "code", "code", 1, 2, SWQ_STRING},
                       {"b", "pos", "pos", 1, 3, SWQ_TIMESTAMP}});
        EXPECT_EQ(oSelect.query_mode, SWQM_RECORDSET);
        EXPECT_EQ(UnparseSelect(oSelect),
                  "SELECT a.id, a.x, a.geom, b.id, b.y, b.code, b.pos FROM a "
                  "JOIN b ON a.id = b.id");
    }
    {
        swq_select oSelect;
        ASSERT_EQ(oSelect.preparse("SELECT x, b.* FROM a JOIN b ON a.id = b.id"),
                  QE_None);
        JoinFields oFields(oSelect);
        ASSERT_EQ(oSelect.parse(&oFields.sList, nullptr), QE_None);
        ExpectColumns(oSelect, {{"", "x", nullptr, 0, 1, SWQ_STRING},
                                {"b", "id", nullptr, 1, 0, SWQ_INTEGER},
                                {"b", "y", nullptr, 1, 1, SWQ_FLOAT},
                                {"b", "code", nullptr, 1, 2, SWQ_STRING},
                                {"b", "pos", nullptr, 1, 3, SWQ_TIMESTAMP}});
    }
    {
        swq_select oSelect;
        ASSERT_EQ(oSelect.preparse("SELECT * FROM a"), QE_None);
        JoinFields oFields(oSelect);
        swq_select_parse_options sOptions;
        sOptions.always_prefix_with_table_name = true;
        ASSERT_EQ(oSelect.parse(&oFields.sList, &sOptions), QE_None);
        ASSERT_EQ(oSelect.columns.size(), 7U);
        for (const swq_column_spec &sCol : oSelect.columns)
            EXPECT_EQ(sCol.field_alias, nullptr);
    }
    {
        /* A field named x* expands once. */
        swq_select oSelect;
        ASSERT_EQ(oSelect.preparse("SELECT * FROM t"), QE_None);
        FieldTable oFields({"x*", "y"}, {SWQ_STRING, SWQ_INTEGER});
        ASSERT_EQ(oSelect.parse(oFields.list(), nullptr), QE_None);
        ExpectColumns(oSelect, {{"", "x*", "x*", 0, 0, SWQ_STRING},
                                {"", "y", "y", 0, 1, SWQ_INTEGER}});
    }
    {
        swq_select oSelect;
        ASSERT_EQ(oSelect.preparse("SELECT c.* FROM a"), QE_None);
        JoinFields oFields(oSelect);
        SqlErrors oErrors;
        EXPECT_EQ(oSelect.parse(&oFields.sList, nullptr), QE_Failure);
        EXPECT_EQ(oErrors.single(), "Table c not recognised from c.* "
                                    "definition.");
    }
}

TEST(SwqSelectModel, CastTargets)
{
    swq_select oSelect;
    ASSERT_EQ(oSelect.preparse(
                  "SELECT CAST(id AS numeric(5,0)), CAST(id AS numeric(15,0)), "
                  "CAST(id AS numeric(20,0)), CAST(y AS numeric(5,2)), "
                  "CAST(x AS character(10)), CAST(x AS character), "
                  "CAST(id AS smallint), CAST(geom AS geometry(POINT, 4326)), "
                  "CAST(x AS GEOMETRY), CAST(pos AS date) FROM a JOIN b ON "
                  "a.id = b.id"),
              QE_None);
    struct Target
    {
        swq_field_type eType;
        int nLength;
        int nPrecision;
        ZEKFieldSubType eSubType;
    };
    const Target asTargets[] = {
        {SWQ_INTEGER, 5, 0, ZFSTNone},   {SWQ_INTEGER64, 15, 0, ZFSTNone},
        {SWQ_FLOAT, 20, 0, ZFSTNone},    {SWQ_FLOAT, 5, 2, ZFSTNone},
        {SWQ_STRING, 10, -1, ZFSTNone},  {SWQ_STRING, 1, -1, ZFSTNone},
        {SWQ_INTEGER, 0, -1, ZFSTInt16}, {SWQ_GEOMETRY, 0, -1, ZFSTNone},
        {SWQ_GEOMETRY, 0, -1, ZFSTNone}, {SWQ_DATE, 0, -1, ZFSTNone},
    };
    ASSERT_EQ(oSelect.columns.size(), 10U);
    for (size_t i = 0; i < 10; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(oSelect.columns[i].target_type, asTargets[i].eType);
        EXPECT_EQ(oSelect.columns[i].field_length, asTargets[i].nLength);
        EXPECT_EQ(oSelect.columns[i].field_precision, asTargets[i].nPrecision);
        EXPECT_EQ(oSelect.columns[i].target_subtype, asTargets[i].eSubType);
    }
    EXPECT_EQ(oSelect.columns[7].geometry_type, wkbPoint);
    EXPECT_EQ(oSelect.columns[7].srid, 4326);
    EXPECT_EQ(oSelect.columns[8].geometry_type, wkbUnknown);

    JoinFields oFields(oSelect);
    ASSERT_EQ(oSelect.parse(&oFields.sList, nullptr), QE_None);
    /* Expressions are typed by checking; their names stay the source
     * column's. */
    EXPECT_EQ(oSelect.columns[0].field_type, SWQ_FLOAT);
    EXPECT_EQ(oSelect.columns[0].field_index, -1);
    EXPECT_EQ(oSelect.columns[0].table_index, -1);
    EXPECT_STREQ(oSelect.columns[0].field_name, "id");
    EXPECT_EQ(oSelect.columns[7].field_type, SWQ_GEOMETRY);
}

TEST(SwqSelectModel, ParseDecidesModeAndResolvesNames)
{
    struct Case
    {
        int nMode;                /* 0: parse fails */
        const char *pszError;     /* last message when it fails */
        swq_select_parse_options sOptions;
    };
    swq_select_parse_options sDefault;
    swq_select_parse_options sMultiDistinct;
    sMultiDistinct.allow_distinct_on_multiple_fields = true;
    swq_select_parse_options sGeomDistinct;
    sGeomDistinct.allow_distinct_on_geometry_field = true;
    swq_select_parse_options sWhereSecondary;
    sWhereSecondary.allow_fields_in_secondary_tables_in_where = true;
    const char *pszJoin = " FROM a JOIN b ON a.id = b.id";
    auto J = [pszJoin](const char *pszHead)
    { return std::string(pszHead) + pszJoin; };
    const std::string aosText[] = {
        "SELECT COUNT(*) FROM a",
        "SELECT COUNT(x), MAX(id), AVG(y), SUM(b.id), MIN(pos)" +
            std::string(pszJoin),
        "SELECT COUNT(x), x FROM a",
        "SELECT x FROM a",
        "SELECT x, y + 1" + std::string(pszJoin),
        "SELECT DISTINCT x FROM a",
        "SELECT DISTINCT x, id FROM a",
        "SELECT DISTINCT x, id FROM a",
        "SELECT DISTINCT geom FROM a",
        "SELECT DISTINCT geom FROM a",
        "SELECT COUNT(DISTINCT geom) FROM a",
        "SELECT COUNT(DISTINCT x) FROM a",
        "SELECT SUM(x) FROM a",
        "SELECT MAX(geom) FROM a",
        "SELECT nothing FROM a",
        "SELECT a.nothing FROM a",
        "SELECT COUNT(nothing) FROM a",
        "SELECT x FROM a ORDER BY zz",
        "SELECT x FROM a ORDER BY t.zz",
        J("SELECT x") + " ORDER BY b.y",
        "SELECT x FROM a ORDER BY geom",
        J("SELECT x") + " WHERE y > 1",
        J("SELECT x") + " WHERE y > 1",
        J("SELECT x") + " JOIN c ON a.id = b.id",
        "SELECT x FROM a JOIN b ON a.id = b.code",
        "SELECT x FROM a JOIN b ON a.x = b.y",
        "SELECT x FROM a JOIN b ON a.geom = b.id",
        "SELECT x + 1 FROM a",
        "SELECT x FROM a WHERE x > 'm'",
    };
    const Case asCases[] = {
        {SWQM_SUMMARY_RECORD, nullptr, sDefault},
        {SWQM_SUMMARY_RECORD, nullptr, sDefault},
        {0,
         "Field list implies mixture of regular recordset mode, summary mode "
         "or distinct field list mode.",
         sDefault},
        {SWQM_RECORDSET, nullptr, sDefault},
        {SWQM_RECORDSET, nullptr, sDefault},
        {SWQM_DISTINCT_LIST, nullptr, sDefault},
        {0, "SELECT DISTINCT not supported on multiple columns.", sDefault},
        {SWQM_DISTINCT_LIST, nullptr, sMultiDistinct},
        {0, "SELECT DISTINCT on a geometry not supported.", sDefault},
        {SWQM_DISTINCT_LIST, nullptr, sGeomDistinct},
        {0, "SELECT COUNT DISTINCT on a geometry not supported.",
         sDefault},
        {SWQM_SUMMARY_RECORD, nullptr, sDefault},
        {0, "Use of field function SUM() on string field x illegal.",
         sDefault},
        {0, "Use of field function MAX() on geometry field geom illegal.",
         sDefault},
        {0, "Unrecognized field name nothing.", sDefault},
        {0, "Unrecognized field name a.nothing.", sDefault},
        {SWQM_SUMMARY_RECORD, nullptr, sDefault},
        {0, "Unrecognized field name zz in ORDER BY.", sDefault},
        {0, "Unrecognized field name t.zz in ORDER BY.", sDefault},
        {0,
         "Cannot use field 'y' of a secondary table in an ORDER BY clause",
         sDefault},
        {0, "Cannot use geometry field 'geom' in an ORDER BY clause",
         sDefault},
        {0, "Cannot use field 'y' of a secondary table in this context",
         sDefault},
        {SWQM_RECORDSET, nullptr, sWhereSecondary},
        {0,
         "Field b.id in JOIN clause does not correspond to the primary table "
         "nor the joint (secondary) table.",
         sDefault},
        /* Join keys of a number and a text are allowed. */
        {SWQM_RECORDSET, nullptr, sDefault},
        {SWQM_RECORDSET, nullptr, sDefault},
        {0, "Cannot use geometry field in this operation.", sDefault},
        {0, "Type mismatch or improper type of arguments to + operator.",
         sDefault},
        {SWQM_RECORDSET, nullptr, sDefault},
    };
    static_assert(sizeof(asCases) / sizeof(asCases[0]) ==
                      sizeof(aosText) / sizeof(aosText[0]),
                  "one text per case");
    for (size_t k = 0; k < sizeof(asCases) / sizeof(asCases[0]); k++)
    {
        const Case &sCase = asCases[k];
        SCOPED_TRACE(aosText[k]);
        swq_select oSelect;
        ASSERT_EQ(oSelect.preparse(aosText[k].c_str()), QE_None);
        /* A third table for the join that names it. */
        JoinFields oFields(oSelect);
        SqlErrors oErrors;
        swq_select_parse_options sOptions = sCase.sOptions;
        const QOXErr eErr = oSelect.parse(&oFields.sList, &sOptions);
        if (sCase.nMode == 0)
        {
            EXPECT_EQ(eErr, QE_Failure);
            ASSERT_GE(oErrors.size(), 1U);
            EXPECT_EQ(oErrors[oErrors.size() - 1].msg, sCase.pszError);
            continue;
        }
        EXPECT_EQ(eErr, QE_None) << oErrors.all();
        EXPECT_EQ(oSelect.query_mode, sCase.nMode);
        if (sCase.nMode == SWQM_DISTINCT_LIST)
        {
            for (const swq_column_spec &sCol : oSelect.columns)
                EXPECT_TRUE(sCol.distinct_flag);
        }
    }
}

TEST(SwqSelectModel, ResolvedDetails)
{
    swq_select oSelect;
    ASSERT_EQ(oSelect.preparse("SELECT COUNT(*), COUNT(DISTINCT code), "
                               "AVG(y) FROM a JOIN b ON a.x = b.id ORDER BY "
                               "id DESC"),
              QE_None);
    JoinFields oFields(oSelect);
    ASSERT_EQ(oSelect.parse(&oFields.sList, nullptr), QE_None);
    EXPECT_EQ(oSelect.query_mode, SWQM_SUMMARY_RECORD);
    ExpectColumns(oSelect, {{"", "*", nullptr, 0, -1, SWQ_OTHER},
                            {"", "code", nullptr, 1, 2, SWQ_STRING},
                            {"", "y", nullptr, 1, 1, SWQ_FLOAT}});
    EXPECT_TRUE(oSelect.columns[1].distinct_flag);
    EXPECT_EQ(oSelect.order_by[0].field_index, 0);
    EXPECT_EQ(oSelect.order_by[0].table_index, 0);

    /* The text key of the join is read as a number. */
    const swq_expr_node *poCondition = oSelect.joins[0].condition;
    EXPECT_EQ(poCondition->value_type, SWQ_BOOLEAN);
    EXPECT_EQ(poCondition->operands[0]->operation, SWQ_CAST);
    EXPECT_EQ(UnparseText(poCondition), "(CAST(a.x AS FLOAT)) = b.id");

    EXPECT_EQ(UnparseSelect(oSelect),
              "SELECT COUNT(*), COUNT(DISTINCT code), AVG(y) FROM a JOIN b ON "
              "(CAST(a.x AS FLOAT)) = b.id ORDER BY id DESC");
}

TEST(SwqSelectModel, Dump)
{
    swq_select oSelect;
    ASSERT_EQ(oSelect.preparse("SELECT DISTINCT a AS x FROM 'ds'.t JOIN u ON "
                               "t.a = u.c WHERE a > 1 ORDER BY a DESC"),
              QE_None);
    EXPECT_EQ(CaptureStream([&](FILE *fp) { oSelect.Dump(fp); }),
              "SELECT Statement:\n"
              "  QUERY MODE: DISTINCT LIST\n"
              "  Result Columns:\n"
              "  Table name: \n"
              "  Name: a\n"
              "    Alias: x\n"
              "    Field Index: -1, Table Index: -1\n"
              "    Field Type: 10\n"
              "    Target Type: 10\n"
              "    Target SubType: 0\n"
              "    Length: 0, Precision: -1\n"
              "    Expression:\n"
              "        Field -1\n"
              "  Table Defs: 2\n"
              "    datasource=ds, table_name=t, table_alias=t\n"
              "    datasource=(null), table_name=u, table_alias=u\n"
              "  joins:\n"
              "  0:\n"
              "        =\n"
              "            Field -1\n"
              "            Field -1\n"
              "    Secondary Table: 1\n"
              "  WHERE:\n"
              "    >\n"
              "        Field -1\n"
              "        1\n"
              "  ORDER BY: a (-1/-1) DESC\n");

    swq_select oSummary;
    ASSERT_EQ(oSummary.preparse("SELECT COUNT(DISTINCT b), SUM(c) FROM t"),
              QE_None);
    FieldTable oFields({"b", "c"}, {SWQ_STRING, SWQ_FLOAT});
    ASSERT_EQ(oSummary.parse(oFields.list(), nullptr), QE_None);
    EXPECT_EQ(CaptureStream([&](FILE *fp) { oSummary.Dump(fp); }),
              "SELECT Statement:\n"
              "  QUERY MODE: SUMMARY RECORD\n"
              "  Result Columns:\n"
              "  Table name: \n"
              "  Name: b\n"
              "    Function: COUNT\n"
              "    DISTINCT flag set\n"
              "    Field Index: 0, Table Index: 0\n"
              "    Field Type: 3\n"
              "    Target Type: 10\n"
              "    Target SubType: 0\n"
              "    Length: 0, Precision: -1\n"
              "    Expression:\n"
              "        Field -1\n"
              "  Table name: \n"
              "  Name: c\n"
              "    Function: SUM\n"
              "    Field Index: 1, Table Index: 0\n"
              "    Field Type: 2\n"
              "    Target Type: 10\n"
              "    Target SubType: 0\n"
              "    Length: 0, Precision: -1\n"
              "    Expression:\n"
              "        Field -1\n"
              "  Table Defs: 1\n"
              "    datasource=(null), table_name=t, table_alias=t\n");
}

TEST(SwqSummary, DistinctSetOrder)
{
    struct Case
    {
        bool bAscending;
        swq_field_type eKind;
        std::vector<std::string> aosIn;
        std::vector<std::string> aosOrdered;
    };
    const Case asCases[] = {
        {true, SWQ_STRING, {"b", SZ_ZEK_NULL, "a", "B"},
         {SZ_ZEK_NULL, "B", "a", "b"}},
        {false, SWQ_STRING, {"b", SZ_ZEK_NULL, "a"}, {"b", "a", SZ_ZEK_NULL}},
        {true, SWQ_INTEGER64, {"10", "9", "-3", SZ_ZEK_NULL},
         {SZ_ZEK_NULL, "-3", "9", "10"}},
        {true, SWQ_FLOAT, {"1e3", "2.5", "-0.5"}, {"-0.5", "2.5", "1e3"}},
        /* Text order puts 10 before 9. */
        {true, SWQ_STRING, {"10", "9"}, {"10", "9"}},
    };
    for (const Case &sCase : asCases)
    {
        swq_summary sSummary;
        sSummary.distinct_set = std::set<QOXString, swq_summary::Comparator>(
            swq_summary::Comparator(sCase.bAscending, sCase.eKind));
        for (const std::string &osValue : sCase.aosIn)
            sSummary.distinct_set.insert(osValue);
        std::vector<std::string> aosOut(sSummary.distinct_set.begin(),
                                        sSummary.distinct_set.end());
        EXPECT_EQ(aosOut, sCase.aosOrdered);
    }
    swq_summary sFresh;
    EXPECT_EQ(sFresh.count, 0);
    EXPECT_EQ(sFresh.min_text, "9999/99/99 99:99:99");
    EXPECT_EQ(sFresh.max_text, "0000/00/00 00:00:00");
    EXPECT_GT(sFresh.min, 1e308);
    EXPECT_LT(sFresh.max, -1e308);
}

}  // namespace
