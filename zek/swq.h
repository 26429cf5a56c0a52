/*
 * swq.h: the SQL engine of the vector half ("ZEKSQL"): expression trees and
 * the names they resolve against, the operator table with its type rules and
 * evaluators, the lexer and grammar, and the SELECT statement model.
 *
 * Ownership words: a node owns its operands, texts and geometry; a SELECT
 * owns its columns, tables, joins, expressions, sort keys and the rest of its
 * UNION ALL chain. Texts returned as char * are freed with QOXFree.
 */
#ifndef SWQ_H_INCLUDED
#define SWQ_H_INCLUDED

#include "qox_error.h"
#include "qox_port.h"
#include "qox_string.h"
#include "zek_core.h"
#include "zek_feature_api.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <type_traits>
#include <vector>

class ZEKGeometry;

/* ------------------------------------------------------------------------ */
/*      Codes                                                               */
/* ------------------------------------------------------------------------ */

/** Operations of the operator table (0 to 27), then a custom function named
 * by the node's text (28) and the grammar's transient argument list (29). */
enum swq_op : int
{
    SWQ_OR = 0,
    SWQ_AND = 1,
    SWQ_NOT = 2,
    SWQ_EQ = 3,
    SWQ_NE = 4,
    SWQ_GE = 5,
    SWQ_LE = 6,
    SWQ_LT = 7,
    SWQ_GT = 8,
    SWQ_LIKE = 9,
    SWQ_ILIKE = 10,
    SWQ_ISNULL = 11,
    SWQ_IN = 12,
    SWQ_BETWEEN = 13,
    SWQ_ADD = 14,
    SWQ_SUBTRACT = 15,
    SWQ_MULTIPLY = 16,
    SWQ_DIVIDE = 17,
    SWQ_MODULUS = 18,
    SWQ_CONCAT = 19,
    SWQ_SUBSTR = 20,
    SWQ_HSTORE_GET_VALUE = 21,
    SWQ_AVG = 22,
    SWQ_MIN = 23,
    SWQ_MAX = 24,
    SWQ_COUNT = 25,
    SWQ_SUM = 26,
    SWQ_CAST = 27,
    SWQ_CUSTOM_FUNC = 28,
    SWQ_ARGUMENT_LIST = 29
};

/** Value type of an expression; the codes are part of the interface. */
enum swq_field_type
{
    SWQ_INTEGER = 0,
    SWQ_INTEGER64 = 1,
    SWQ_FLOAT = 2,
    SWQ_STRING = 3,
    /** Held as an integer, 0 or 1. */
    SWQ_BOOLEAN = 4,
    /** Date, time and timestamp values are held as text. */
    SWQ_DATE = 5,
    SWQ_TIME = 6,
    SWQ_TIMESTAMP = 7,
    SWQ_GEOMETRY = 8,
    /** A type of its own; the NULL literal is a string with the null flag. */
    SWQ_NULL = 9,
    /** A field type that SQL cannot use (lists, bytes...). */
    SWQ_OTHER = 10,
    /** What checking returns for an invalid expression. */
    SWQ_ERROR = 11
};

enum swq_node_type
{
    SNT_CONSTANT = 0,
    SNT_COLUMN = 1,
    SNT_OPERATION = 2
};

/** Name of a value type ("integer" ... "null"; "unknown" for other and
 * error); static text. */
const char QOX_DLL *SWQFieldTypeToString(swq_field_type eType);

class swq_expr_node;
class swq_select;
class swq_custom_func_registrar;

/* ------------------------------------------------------------------------ */
/*      Field list                                                          */
/* ------------------------------------------------------------------------ */

/** A table taking part in a statement. The texts belong to whoever built
 * the record (the SELECT, for its own table list). */
struct QOX_DLL swq_table_def
{
    char *datasource = nullptr;
    char *table_name = nullptr;
    /** The alias, or the table name when the statement gives none. */
    char *table_alias = nullptr;
};

/** The names that column references resolve against. A plain record: the
 * caller owns every array. */
struct QOX_DLL swq_field_list
{
    int count = 0;
    char **names = nullptr;
    /** Null: every entry is of type other. */
    swq_field_type *types = nullptr;
    /** Null: no table information. */
    int *table_ids = nullptr;
    /** Null: an entry's position is its field id. */
    int *ids = nullptr;

    /** 0: no table information. */
    int table_count = 0;
    swq_table_def *table_defs = nullptr;
};

/* ------------------------------------------------------------------------ */
/*      Operator table                                                      */
/* ------------------------------------------------------------------------ */

/** Receives a column node and the caller's record; returns a new node with
 * the column's value for that record (owned by the caller), or null. */
typedef swq_expr_node *(*swq_field_fetcher)(swq_expr_node *op,
                                            void *record_handle);

/** Computes an operation from its already evaluated operand values (one per
 * operand, in order); returns a new node owned by the caller, or null. */
typedef swq_expr_node *(*swq_op_evaluator)(swq_expr_node *op,
                                           swq_expr_node **sub_field_values);

/** Decides the result type of an operation node; SWQ_ERROR on failure. */
typedef swq_field_type (*swq_op_checker)(
    swq_expr_node *op, int bAllowMismatchTypeOnFieldComparison);

/** One row of the operator table, or a custom function definition. */
struct QOX_DLL swq_operation
{
    const char *name;
    swq_op operation;
    swq_op_evaluator evaluator;
    swq_op_checker checker;
};

/** Lookups in the static operator table. */
class QOX_DLL swq_op_registrar
{
  public:
    /** The first row whose name equals pszName ignoring case, or null. */
    static const swq_operation *GetOperator(const char *pszName);
    /** The row of that code, or null (custom functions and argument lists
     * have none). */
    static const swq_operation *GetOperator(swq_op eOperation);
};

/** Supplies definitions of functions that the operator table lacks. */
class QOX_DLL swq_custom_func_registrar
{
  public:
    virtual ~swq_custom_func_registrar();
    virtual const swq_operation *GetOperator(const char *pszName) = 0;
};

swq_field_type QOX_DLL SWQGeneralChecker(swq_expr_node *node,
                                         int bAllowMismatchTypeOnFieldComparison);
swq_expr_node QOX_DLL *SWQGeneralEvaluator(swq_expr_node *node,
                                           swq_expr_node **sub_node_values);
/** Also stores the type in the node. */
swq_field_type QOX_DLL SWQCastChecker(swq_expr_node *node,
                                      int bAllowMismatchTypeOnFieldComparison);
swq_expr_node QOX_DLL *SWQCastEvaluator(swq_expr_node *node,
                                        swq_expr_node **sub_node_values);

/** True when pszInput matches the LIKE pattern: '%' any run, '_' any one
 * character, chEscape (0 for none) makes the next pattern character
 * literal; bInsensitive folds ASCII letters. Null texts never match. */
int QOX_DLL swq_like_match(const char *pszInput, const char *pszPattern,
                           char chEscape, int bInsensitive);

/** Copy of the value stored under pszKey in a PostgreSQL hstore text, or
 * null when it is absent or the text is malformed. The caller frees it with
 * QOXFree. */
char QOX_DLL *ZEKHStoreGetValue(const char *pszHStore, const char *pszKey);

/* ------------------------------------------------------------------------ */
/*      Expression node                                                     */
/* ------------------------------------------------------------------------ */

class QOX_DLL swq_expr_node
{
  public:
    /** Integer constant 0. */
    swq_expr_node();
    explicit swq_expr_node(int nValue);
    explicit swq_expr_node(int64_t nValue);
    /** Bigint constant, for platforms where long long is not int64_t. */
    template <typename T,
              typename = typename std::enable_if<
                  std::is_same<T, long long>::value &&
                  !std::is_same<long long, int64_t>::value>::type>
    explicit swq_expr_node(T nValue)
        : swq_expr_node(static_cast<int64_t>(nValue))
    {
    }
    explicit swq_expr_node(double dfValue);
    /** String constant holding a copy; null gives an empty NULL value. */
    explicit swq_expr_node(const char *pszValue);
    /** Geometry constant holding a clone; null gives a NULL value. */
    explicit swq_expr_node(ZEKGeometry *poGeometry);
    /** Operation without operands, typed integer until Check. */
    explicit swq_expr_node(swq_op eOp);

    ~swq_expr_node();

    swq_expr_node(const swq_expr_node &) = delete;
    swq_expr_node &operator=(const swq_expr_node &) = delete;

    /** Deep copy. */
    swq_expr_node *Clone() const;

    /** Appends an operand; the node owns it from now on. */
    void PushSubExpression(swq_expr_node *poSubExpr);
    void ReverseSubExpressions();
    void MarkAsTimestamp();

    /** Resolves columns and types the tree; SWQ_ERROR (after a report) on
     * failure. Public callers pass depth 0. */
    swq_field_type Check(swq_field_list *poFieldList,
                         int bAllowFieldsInSecondaryTables,
                         int bAllowMismatchTypeOnFieldComparison,
                         swq_custom_func_registrar *poCustomFuncRegistrar,
                         int nDepth = 0);

    /** Value of the tree for one record: a new node owned by the caller, or
     * null on failure. Columns are read through pfnFetcher. */
    swq_expr_node *Evaluate(swq_field_fetcher pfnFetcher, void *pRecord);

    /** SQL text of the tree (freed with QOXFree). The field list may be
     * null; names are quoted with chColumnQuote where needed. */
    char *Unparse(swq_field_list *poFieldList, char chColumnQuote) const;

    /** SQL text of this operation node given its operands' texts (one per
     * operand; freed with QOXFree). */
    char *UnparseOperationFromUnparsedSubExpr(char **apszSubExpr) const;

    /** q, the text with every q doubled, q. */
    static QOXString Quote(const QOXString &osText, char chQuote = '\'');
    /** The text, quoted only when it would not read back as one name. */
    static QOXString QuoteIfNecessary(const QOXString &osText,
                                      char chQuote = '\'');

    void Dump(FILE *fp, int nDepth) const;

    /** Rewrites every three-operand BETWEEN of the tree into an AND of ">="
     * and "<=". */
    void ReplaceBetweenByGEAndLERecurse();

    swq_node_type node_kind = SNT_CONSTANT;
    swq_field_type value_type = SWQ_INTEGER;
    /** swq_op code of an operation node. */
    int operation = 0;

    int operand_count = 0;
    swq_expr_node **operands = nullptr;

    /** Resolved field id of a column, -1 while unresolved. */
    int field_index = 0;
    /** Table of a resolved column (0 the primary one), -1 while
     * unresolved. */
    int table_index = 0;
    /** Table qualifier of a column as written, or null. */
    char *table_name = nullptr;

    int is_null = FALSE;
    int64_t int_value = 0;
    double float_value = 0.0;
    ZEKGeometry *geometry_value = nullptr;
    /** Text of string and date constants, name of a column, name of a
     * custom function. */
    char *string_value = nullptr;

  private:
    swq_expr_node *EvaluateAt(swq_field_fetcher pfnFetcher, void *pRecord,
                              int nDepth);
};

/** Field id of a column named by table and field (the table may be null),
 * with its type and table index, or -1. */
int QOX_DLL swq_identify_field(const char *table_name, const char *field_name,
                               swq_field_list *field_list,
                               swq_field_type *this_type, int *table_id);

/** 1 when the word is one of the reserved words of the dialect (ignoring
 * case), else 0. */
int QOX_DLL swq_is_reserved_keyword(const char *pszStr);

/* ------------------------------------------------------------------------ */
/*      Lexer and grammar                                                   */
/* ------------------------------------------------------------------------ */

/** Token codes of the lexer. The end of input is 0 and the grammar's
 * single-character tokens are the characters themselves. */
enum swq_token
{
    SWQT_END = 0,
    SWQT_ERROR = 256,
    SWQT_UNDEFINED = 257,
    SWQT_INTEGER_NUMBER = 258,
    SWQT_FLOAT_NUMBER,
    SWQT_STRING,
    SWQT_IDENTIFIER,
    SWQT_IN,
    SWQT_LIKE,
    SWQT_ILIKE,
    SWQT_ESCAPE,
    SWQT_BETWEEN,
    SWQT_NULL,
    SWQT_IS,
    SWQT_SELECT,
    SWQT_LEFT,
    SWQT_JOIN,
    SWQT_WHERE,
    SWQT_ON,
    SWQT_ORDER,
    SWQT_BY,
    SWQT_FROM,
    SWQT_AS,
    SWQT_ASC,
    SWQT_DESC,
    SWQT_DISTINCT,
    SWQT_CAST,
    SWQT_UNION,
    SWQT_ALL,
    SWQT_LIMIT,
    SWQT_OFFSET,
    SWQT_VALUE_START,
    SWQT_SELECT_START,
    SWQT_NOT,
    SWQT_OR,
    SWQT_AND,
    SWQT_UMINUS,
    SWQT_RESERVED_KEYWORD
};

/** State of one parse. */
class QOX_DLL swq_parse_context
{
  public:
    /** SWQT_VALUE_START or SWQT_SELECT_START; handed out once, then 0. */
    int start_token = 0;
    /** The whole statement (not owned). */
    const char *input = nullptr;
    const char *next = nullptr;
    /** Start of the most recently read token; errors point here. */
    const char *last_token_start = nullptr;
    int accept_custom_funcs = FALSE;

    /** The parsed expression (expression start); owned by the caller. */
    swq_expr_node *root = nullptr;
    /** The SELECT being filled; moves at each UNION ALL. */
    swq_select *current_select = nullptr;
};

/** Next token of the context's text; *ppNode receives the node of a
 * constant or identifier (owned by the caller), else null. */
int QOX_DLL swqlex(swq_expr_node **ppNode, swq_parse_context *context);
/** 0 on success, 1 on a syntax or semantic error, 2 when the parser stack
 * is exhausted. */
int QOX_DLL swqparse(swq_parse_context *context);
/** Reports a parse error with the text around the current token. */
void QOX_DLL swqerror(swq_parse_context *context, const char *msg);

/** Compiles a filter against plain field names and types. */
QOXErr QOX_DLL swq_expr_compile(const char *where_clause, int field_count,
                                char **field_list, swq_field_type *field_types,
                                int check,
                                swq_custom_func_registrar *poCustomFuncRegistrar,
                                swq_expr_node **expr_root);

/** Parses and checks a filter; QE_None with the tree in *expr_root, or
 * QE_Failure with null. Without check it always fails. */
QOXErr QOX_DLL swq_expr_compile2(const char *where_clause,
                                 swq_field_list *field_list, int check,
                                 swq_custom_func_registrar *poCustomFuncRegistrar,
                                 swq_expr_node **expr_root);

/* ------------------------------------------------------------------------ */
/*      SELECT statement                                                    */
/* ------------------------------------------------------------------------ */

enum swq_query_mode
{
    SWQM_SUMMARY_RECORD = 1,
    SWQM_RECORDSET = 2,
    SWQM_DISTINCT_LIST = 3
};

/** Summary function of a result column; the first five are their swq_op
 * codes. */
enum swq_col_func
{
    SWQCF_NONE = 0,
    SWQCF_AVG = SWQ_AVG,
    SWQCF_MIN = SWQ_MIN,
    SWQCF_MAX = SWQ_MAX,
    SWQCF_COUNT = SWQ_COUNT,
    SWQCF_SUM = SWQ_SUM,
    SWQCF_CUSTOM = 27
};

/** One result column. Texts and expression are owned by the SELECT. */
struct QOX_DLL swq_column_spec
{
    int summary_function = SWQCF_NONE;
    /** Empty text when none. */
    char *table_name = nullptr;
    /** Empty text for an expression without a column; "*" for COUNT(*)
     * and wildcards. */
    char *field_name = nullptr;
    char *field_alias = nullptr;
    int table_index = -1;
    int field_index = -1;
    swq_field_type field_type = SWQ_OTHER;
    swq_field_type target_type = SWQ_OTHER;
    ZEKFieldSubType target_subtype = ZFSTNone;
    int field_length = 0;
    int field_precision = -1;
    int distinct_flag = FALSE;
    ZEKwkbGeometryType geometry_type = wkbUnknown;
    int srid = 0;
    swq_expr_node *expr = nullptr;
};

/** Value that stands for SQL NULL in distinct sets. */
#define SZ_ZEK_NULL "__ZEK_NULL__"

/** Running summary of one result column (filled by swq_select_summarize). */
struct QOX_DLL swq_summary
{
    /** Order of a distinct set: by kind (SWQ_INTEGER64, SWQ_FLOAT or
     * SWQ_STRING), the null marker first; a descending set swaps the
     * operands. */
    struct QOX_DLL Comparator
    {
        bool bSortAsc = true;
        swq_field_type eType = SWQ_STRING;

        Comparator() = default;
        Comparator(bool bSortAscIn, swq_field_type eTypeIn)
            : bSortAsc(bSortAscIn), eType(eTypeIn)
        {
        }
        bool operator()(const QOXString &a, const QOXString &b) const;
    };

    int64_t count = 0;
    std::vector<QOXString> distinct_in_order{};
    std::set<QOXString, Comparator> distinct_set{};
    double sum = 0.0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    QOXString min_text = "9999/99/99 99:99:99";
    QOXString max_text = "0000/00/00 00:00:00";
};

struct QOX_DLL swq_join_def
{
    /** Index into the table definitions. */
    int secondary_table = 0;
    swq_expr_node *condition = nullptr;
};

struct QOX_DLL swq_sort_spec
{
    /** Empty text when unqualified. */
    char *table_name = nullptr;
    char *field_name = nullptr;
    int table_index = -1;
    int field_index = -1;
    int ascending = TRUE;
};

/** Options of swq_select::parse and of the dataset's SQL dispatch. */
class QOX_DLL swq_select_parse_options
{
  public:
    swq_custom_func_registrar *custom_func_registrar = nullptr;
    bool allow_fields_in_secondary_tables_in_where = false;
    bool add_secondary_tables_geometry_fields = false;
    bool always_prefix_with_table_name = false;
    bool allow_distinct_on_geometry_field = false;
    bool allow_distinct_on_multiple_fields = false;
};

/** One parsed SELECT statement and the rest of its UNION ALL chain. */
class QOX_DLL swq_select
{
  public:
    swq_select();
    ~swq_select();

    swq_select(const swq_select &) = delete;
    swq_select &operator=(const swq_select &) = delete;

    /** 0 (undecided) or a swq_query_mode. */
    int query_mode = 0;

    std::vector<swq_column_spec> columns{};
    std::vector<swq_summary> column_summaries{};
    /** Index 0 is the FROM table, then the joined tables in written
     * order. */
    std::vector<swq_table_def> table_defs{};
    std::vector<swq_join_def> joins{};
    swq_expr_node *where_expr = nullptr;
    std::vector<swq_sort_spec> order_by{};
    /** -1: no limit. */
    int64_t limit = -1;
    int64_t offset = 0;
    swq_select *union_all_next = nullptr;

    /** Parses the statement into this object: QE_None or QE_Failure. */
    QOXErr preparse(const char *select_statement,
                    int bAcceptCustomFuncs = FALSE);
    QOXErr expand_wildcard(swq_field_list *field_list,
                           int bAlwaysPrefixWithTableName);
    /** Expands wildcards, resolves names and decides the query mode.
     * The options may be null. */
    QOXErr parse(swq_field_list *field_list,
                 swq_select_parse_options *poParseOptions);

    /** True when the column was added (the SELECT then owns poExpr); on
     * false the caller still owns it. */
    bool PushField(swq_expr_node *poExpr, const char *pszAlias = nullptr,
                   int distinct_flag = FALSE);
    /** Index of the new table. */
    int PushTableDef(const char *pszDataSource, const char *pszTableName,
                     const char *pszAlias);
    /** Takes ownership of the condition. */
    void PushJoin(int iSecondaryTable, swq_expr_node *poExpr);
    void PushOrderBy(const char *pszTableName, const char *pszFieldName,
                     int bAscending);
    void SetLimit(int64_t nLimit);
    void SetOffset(int64_t nOffset);
    /** Takes ownership of the next SELECT. */
    void PushUnionAll(swq_select *poOtherSelectIn);

    void Dump(FILE *fp) const;
    /** SQL text of the statement without LIMIT, OFFSET and UNION ALL
     * (freed with QOXFree). */
    char *Unparse() const;
};

/** Accumulates one value (null for SQL NULL) of a result column; null on
 * success, else a static message. Defined with the column summaries. */
const char QOX_DLL *swq_select_summarize(swq_select *select_info,
                                         int dest_column, const char *value);

#endif /* SWQ_H_INCLUDED */
