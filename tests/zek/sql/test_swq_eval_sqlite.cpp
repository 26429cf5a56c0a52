// WHERE expressions and expression values evaluated over a small row source
// through a field fetcher, compared with the sqlite3 command-line shell
// evaluating the same expression over the same rows. Where the dialect's
// rules differ from SQLite's, the case carries the SQLite spelling of this
// dialect's result and says why.
#include "swq_test_helpers.h"

#include "qox_conv.h"
#include "common/sqlite_oracle.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

struct Row
{
    int64_t nId;
    std::optional<int> i;
    std::optional<int64_t> b;
    std::optional<double> f;
    std::optional<std::string> s;
    std::optional<std::string> d;
};

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

const std::vector<Row> &Rows()
{
    static const std::vector<Row> aoRows = {
        {1, 1, 10, 1.5, std::string("abc"), std::string("2020/01/01 10:00:00")},
        {2, 2, kMax64, -2.25, std::string("ABC"),
         std::string("2021/06/15 00:00:00")},
        {3, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {4, -7, kMin64, 0.0, std::string("a_c"),
         std::string("2019/12/31 23:59:59")},
        {5, 2147483647, 3000000000LL, 1e10, std::string("it's 50%"),
         std::string("2020/01/01 10:00:00")},
        {6, 0, 0, 2.5, std::string(""), std::nullopt},
    };
    return aoRows;
}

/* The field fetcher: a value node per column, the null flag for NULL. */
swq_expr_node *FetchField(swq_expr_node *poColumn, void *pRecord)
{
    const Row &oRow = *static_cast<const Row *>(pRecord);
    swq_expr_node *poValue = nullptr;
    bool bNull = false;
    switch (poColumn->field_index)
    {
        case 0:
            poValue = new swq_expr_node(oRow.i.value_or(0));
            bNull = !oRow.i;
            break;
        case 1:
            poValue = new swq_expr_node(oRow.b.value_or(0));
            bNull = !oRow.b;
            break;
        case 2:
            poValue = new swq_expr_node(oRow.f.value_or(0.0));
            bNull = !oRow.f;
            break;
        case 3:
            poValue = new swq_expr_node(oRow.s.value_or("").c_str());
            bNull = !oRow.s;
            break;
        case 4:
            poValue = new swq_expr_node(oRow.d.value_or("").c_str());
            poValue->MarkAsTimestamp();
            bNull = !oRow.d;
            break;
        default:
            return nullptr;
    }
    poValue->is_null = bNull;
    return poValue;
}

using sqliteoracle::SqlNumber;
const auto &SqlLiteral = sqliteoracle::SqlText;

enum class Mode
{
    /* Rows whose expression is true, as a filter takes them. */
    Where,
    /* typeof() and value of the expression on every row. */
    Value,
};

struct EvalCase
{
    const char *pszExpr;
    Mode eMode;
    /* SQLite spelling when it differs, with the reason. */
    const char *pszSqlite = nullptr;
    const char *pszWhy = nullptr;
    /* LIKE in SQLite ignores case unless told otherwise. */
    bool bSqliteLikeIgnoresCase = false;
    /* Run with ZEK_SQL_LIKE_AS_ILIKE=YES. */
    bool bLikeAsIlike = false;
    /* Rows whose 64-bit arithmetic overflows: this dialect reports "Int
     * overflow" and yields nothing there, SQLite yields a real. */
    bool bOverflowRows = false;
};

const EvalCase asCases[] = {
    /* Comparisons. */
    {"i = 2", Mode::Where},
    {"i <> 2", Mode::Where},
    {"i != 2", Mode::Where, "i <> 2", "!= is <>"},
    {"i >= 1", Mode::Where},
    {"i <= 1", Mode::Where},
    {"i < 0", Mode::Where},
    {"i > 0", Mode::Where},
    {"i => 1", Mode::Where, "i >= 1", "=> is >="},
    {"b = 9223372036854775807", Mode::Where},
    {"b < -9223372036854775807", Mode::Where},
    {"b > 2147483647", Mode::Where},
    {"i = 1.0", Mode::Where},
    {"f > 1", Mode::Where},
    {"i = '2'", Mode::Where},
    {"f < '1e1'", Mode::Where},
    {"s = 'ABC'", Mode::Where, "s = 'ABC' COLLATE NOCASE",
     "text comparisons ignore case"},
    {"s <> 'abc'", Mode::Where, "s <> 'abc' COLLATE NOCASE",
     "text comparisons ignore case"},
    {"s > 'ABD'", Mode::Where, "s > 'ABD' COLLATE NOCASE",
     "text comparisons ignore case"},
    {"s <= 'a_c'", Mode::Where, "s <= 'a_c' COLLATE NOCASE",
     "text comparisons ignore case"},
    /* Logic and NULL: a comparison with NULL is false, not NULL, so NOT
     * over it is true. */
    {"f > 1.5 OR i = -7", Mode::Where},
    {"i > 0 AND f > 2", Mode::Where},
    {"i > 0 OR s = 'zzz'", Mode::Where},
    {"NOT (i = 2)", Mode::Where, "NOT coalesce(i = 2, 0)",
     "a comparison with NULL is false, not NULL"},
    {"NOT (i > 0 OR f > 0)", Mode::Where,
     "NOT (coalesce(i > 0, 0) OR coalesce(f > 0, 0))",
     "a comparison with NULL is false, not NULL"},
    {"(i = 1) = (f = 1.5)", Mode::Where,
     "coalesce(i = 1, 0) = coalesce(f = 1.5, 0)",
     "a comparison with NULL is false, not NULL"},
    {"NOT i IS NULL AND NOT s IS NULL", Mode::Where},
    {"s = 'abc' OR i IS NULL", Mode::Where,
     "s = 'abc' COLLATE NOCASE OR i IS NULL", "text comparisons ignore case"},
    /* LIKE is case-sensitive; ILIKE is not. */
    {"s LIKE 'a%'", Mode::Where},
    {"s LIKE '_b_'", Mode::Where},
    {"s LIKE 'a!_c' ESCAPE '!'", Mode::Where},
    {"s LIKE '%!%' ESCAPE '!'", Mode::Where},
    {"s LIKE '%'", Mode::Where},
    {"s LIKE 'A%'", Mode::Where, nullptr, nullptr, true, true},
    {"s ILIKE 'A%'", Mode::Where, "s LIKE 'A%'", "ILIKE is LIKE ignoring case",
     true},
    {"s NOT ILIKE '%C'", Mode::Where, "NOT coalesce(s LIKE '%C', 0)",
     "ILIKE is LIKE ignoring case; NOT over NULL is true", true},
    {"s NOT LIKE 'a%'", Mode::Where, "NOT coalesce(s LIKE 'a%', 0)",
     "a test of NULL is false, not NULL"},
    /* IS NULL. */
    {"s IS NULL", Mode::Where},
    {"s IS NOT NULL", Mode::Where},
    {"d IS NULL", Mode::Where},
    /* IN. */
    {"i IN (1, 2, 3)", Mode::Where},
    {"i IN (-7)", Mode::Where},
    {"f IN (1.5, 0)", Mode::Where},
    {"s IN ('ABC', 'x')", Mode::Where, "s COLLATE NOCASE IN ('ABC', 'x')",
     "text comparisons ignore case"},
    {"i NOT IN (1, 2)", Mode::Where, "NOT coalesce(i IN (1, 2), 0)",
     "a test of NULL is false, not NULL"},
    {"i IN (1, NULL)", Mode::Where, "0",
     "a NULL anywhere among the values makes the test false"},
    /* BETWEEN. */
    {"i BETWEEN 0 AND 2", Mode::Where},
    {"b BETWEEN -1 AND 3000000000", Mode::Where},
    {"f NOT BETWEEN 0 AND 2", Mode::Where,
     "NOT coalesce(f BETWEEN 0 AND 2, 0)", "a test of NULL is false, not NULL"},
    {"s BETWEEN 'ABA' AND 'ABD'", Mode::Where,
     "s COLLATE NOCASE BETWEEN 'ABA' AND 'ABD'", "text comparisons ignore case"},
    /* Timestamps compare by value. A NULL timestamp fails to parse: the
     * evaluation fails and the row does not pass. */
    {"d > '2020/01/01 00:00:00'", Mode::Where},
    {"d = '2020/01/01 10:00:00+00'", Mode::Where, "d = '2020/01/01 10:00:00'",
     "the time zone takes no part in the comparison"},
    {"d BETWEEN '2020/01/01' AND '2020/12/31'", Mode::Where},
    {"d IN ('2019/12/31 23:59:59', '2021/6/15')", Mode::Where,
     "d IN ('2019/12/31 23:59:59', '2021/06/15 00:00:00')",
     "dates compare by value, not by text"},
    /* Arithmetic in filters. */
    {"i + 1 = 3", Mode::Where},
    {"i * 2 > 3", Mode::Where},
    {"i - 10 < 0", Mode::Where},
    {"i / 2 = 1", Mode::Where},
    {"i % 3 = 1", Mode::Where},
    {"-i < 0", Mode::Where},
    {"f * 2 = 3.0", Mode::Where},
    {"f / 0 = 2147483647", Mode::Where, "f IS NOT NULL",
     "a division by zero gives 2147483647"},
    /* CAST and functions in filters. */
    {"CAST(s AS integer) = 0", Mode::Where},
    {"CAST(f AS integer) = 2", Mode::Where},
    {"CAST(b AS float) > 1e18", Mode::Where},
    {"CAST(i AS character(1)) = '2'", Mode::Where,
     "substr(CAST(i AS TEXT), 1, 1) = '2'",
     "the width of character(n) cuts the text"},
    {"SUBSTR(s, 2, 2) = 'bc'", Mode::Where,
     "substr(s, 2, 2) = 'bc' COLLATE NOCASE", "text comparisons ignore case"},
    {"CONCAT(s, 'x') = 'abcx'", Mode::Where,
     "s || 'x' = 'abcx' COLLATE NOCASE",
     "CONCAT is ||; text comparisons ignore case"},
    {"s + 'x' = 'a_cx'", Mode::Where, "s || 'x' = 'a_cx' COLLATE NOCASE",
     "+ on texts concatenates; text comparisons ignore case"},

    /* Values. */
    {"i + 1", Mode::Value},
    {"i - b", Mode::Value, nullptr, nullptr, false, false, true},
    {"i * f", Mode::Value},
    {"i / 2", Mode::Value},
    {"i % 3", Mode::Value},
    {"-i", Mode::Value},
    {"i + 0.5", Mode::Value},
    {"f / 2", Mode::Value},
    {"f % 2", Mode::Value, "mod(f, 2)", "% on floats keeps the fraction"},
    {"b + 1", Mode::Value, nullptr, nullptr, false, false, true},
    {"b - 1", Mode::Value, nullptr, nullptr, false, false, true},
    {"b * 2", Mode::Value, nullptr, nullptr, false, false, true},
    {"b / -1", Mode::Value, nullptr, nullptr, false, false, true},
    {"b % -1", Mode::Value},
    {"-9223372036854775808 / -1", Mode::Value, nullptr, nullptr, false, false,
     true},
    {"-9223372036854775808 % -1", Mode::Value},
    {"9223372036854775807 + 1", Mode::Value, nullptr, nullptr, false, false,
     true},
    {"7 / 0", Mode::Value, "2147483647", "a division by zero gives 2147483647"},
    {"7 % 0", Mode::Value, "2147483647", "a division by zero gives 2147483647"},
    {"7.0 / 0", Mode::Value, "2147483647.0",
     "a division by zero gives 2147483647"},
    {"i IS NULL", Mode::Value},
    {"(i = 1) + 0.5", Mode::Value, "coalesce(i = 1, 0) + 0.5",
     "a comparison with NULL is false, not NULL"},
    {"s + '!'", Mode::Value, "s || '!'", "+ on texts concatenates"},
    {"CONCAT(s, '-', s)", Mode::Value, "s || '-' || s", "CONCAT is ||"},
    {"SUBSTR(s, 2)", Mode::Value},
    {"SUBSTR(s, -2)", Mode::Value},
    {"SUBSTR(s, 2, 1)", Mode::Value},
    {"SUBSTR(s, 5)", Mode::Value},
    {"SUBSTR(s, 0, 2)", Mode::Value, "substr(s, 1, 2)",
     "position 0 counts as the first character"},
    {"SUBSTR(s, 2, -1)", Mode::Value, "substr(s, 2, 0)",
     "a negative length gives an empty text"},
    {"CAST(s AS integer)", Mode::Value},
    {"CAST('12abc' AS integer)", Mode::Value},
    {"CAST(' -5x' AS integer)", Mode::Value},
    {"CAST(f AS integer)", Mode::Value,
     "CASE WHEN f >= 2147483648 THEN -2147483648 ELSE CAST(f AS INTEGER) END",
     "a float outside 32 bits casts to the smallest 32-bit integer"},
    {"CAST(-3.9 AS integer)", Mode::Value},
    {"CAST(i AS bigint)", Mode::Value},
    {"CAST(i AS float)", Mode::Value, "CAST(i AS REAL)", "float is REAL"},
    {"CAST(s AS float)", Mode::Value, "CAST(s AS REAL)", "float is REAL"},
    {"CAST(i AS character)", Mode::Value},
    {"CAST(i AS character(3))", Mode::Value,
     "substr(CAST(i AS TEXT), 1, 3)",
     "the width of character(n) cuts the text"},
};

/* ------------------------------------------------------------------------ */
/*      The SQLite side                                                     */
/* ------------------------------------------------------------------------ */

std::string SqliteExpr(const EvalCase &sCase)
{
    return sCase.pszSqlite ? sCase.pszSqlite : sCase.pszExpr;
}

/* Runs every case through the sqlite3 shell; the output lines of each
 * case, by index. Empty when the shell is missing. */
std::map<size_t, std::vector<std::string>> RunSqlite(bool &bAvailable)
{
    std::map<size_t, std::vector<std::string>> oOut;
    bAvailable = sqliteoracle::Available();
    if (!bAvailable)
        return oOut;

    std::string osScript =
        "CREATE TABLE t(id INTEGER PRIMARY KEY, i INTEGER, b INTEGER, f REAL, "
        "s TEXT, d TEXT);\n";
    for (const Row &oRow : Rows())
    {
        osScript += "INSERT INTO t VALUES(" + std::to_string(oRow.nId) + ", " +
                    SqlNumber(oRow.i) + ", " + SqlNumber(oRow.b) + ", " +
                    SqlNumber(oRow.f) + ", " + SqlLiteral(oRow.s) + ", " +
                    SqlLiteral(oRow.d) + ");\n";
    }
    for (size_t k = 0; k < sizeof(asCases) / sizeof(asCases[0]); k++)
    {
        const EvalCase &sCase = asCases[k];
        const std::string osExpr = SqliteExpr(sCase);
        osScript += sqliteoracle::CaseMarker(k);
        osScript += std::string("PRAGMA case_sensitive_like=") +
                    (sCase.bSqliteLikeIgnoresCase ? "OFF" : "ON") + ";\n";
        if (sCase.eMode == Mode::Where)
            osScript += "SELECT id FROM t WHERE (" + osExpr + ") ORDER BY id;\n";
        else
            osScript += "SELECT id, typeof(" + osExpr + "), quote(" + osExpr +
                        ") FROM t ORDER BY id;\n";
    }

    return sqliteoracle::SplitCases(sqliteoracle::RunScript(osScript));
}

/* ------------------------------------------------------------------------ */
/*      This dialect's side                                                 */
/* ------------------------------------------------------------------------ */

struct Value
{
    std::string osType; /* "integer", "real", "text", "null" or "error" */
    std::string osText;
};

Value ToValue(const swq_expr_node *poResult)
{
    if (poResult == nullptr)
        return {"error", ""};
    if (poResult->is_null)
        return {"null", "NULL"};
    switch (poResult->value_type)
    {
        case SWQ_INTEGER:
        case SWQ_INTEGER64:
        case SWQ_BOOLEAN:
            return {"integer", std::to_string(poResult->int_value)};
        case SWQ_FLOAT:
            return {"real", QOXOPrintf("%.17g", poResult->float_value)};
        default:
            return {"text", poResult->string_value ? poResult->string_value
                                                   : ""};
    }
}

/* The value of a SQLite output line "id|type|quote(value)". */
Value ParseSqliteValue(const std::string &osLine, int64_t &nId)
{
    const size_t nBar1 = osLine.find('|');
    const size_t nBar2 = osLine.find('|', nBar1 + 1);
    nId = atoll(osLine.substr(0, nBar1).c_str());
    Value oValue;
    oValue.osType = osLine.substr(nBar1 + 1, nBar2 - nBar1 - 1);
    std::string osQuoted = osLine.substr(nBar2 + 1);
    if (oValue.osType == "text")
    {
        /* 'it''s' */
        for (size_t i = 1; i + 1 < osQuoted.size(); i++)
        {
            oValue.osText += osQuoted[i];
            if (osQuoted[i] == '\'')
                i++;
        }
    }
    else
    {
        oValue.osText = osQuoted;
    }
    return oValue;
}

bool SameValue(const Value &oOurs, const Value &oTheirs)
{
    if (oOurs.osType != oTheirs.osType)
        return false;
    if (oOurs.osType == "real")
    {
        const double dfA = QOXAtof(oOurs.osText.c_str());
        const double dfB = QOXAtof(oTheirs.osText.c_str());
        return dfA == dfB ||
               std::fabs(dfA - dfB) <= 1e-12 * std::max(std::fabs(dfA),
                                                        std::fabs(dfB));
    }
    return oOurs.osText == oTheirs.osText;
}

TEST(SwqEvalVersusSqlite, ExpressionTable)
{
    bool bAvailable = false;
    const auto oSqlite = RunSqlite(bAvailable);
    if (!bAvailable)
        GTEST_SKIP() << "sqlite3 shell not available";

    FieldTable oFields({"i", "b", "f", "s", "d"},
                       {SWQ_INTEGER, SWQ_INTEGER64, SWQ_FLOAT, SWQ_STRING,
                        SWQ_TIMESTAMP});

    for (size_t k = 0; k < sizeof(asCases) / sizeof(asCases[0]); k++)
    {
        const EvalCase &sCase = asCases[k];
        SCOPED_TRACE(std::string(sCase.pszExpr) + "  [SQLite: " +
                     SqliteExpr(sCase) + "]" +
                     (sCase.pszWhy ? std::string(": ") + sCase.pszWhy : ""));
        QOXConfigOptionSetter oLike("ZEK_SQL_LIKE_AS_ILIKE",
                                    sCase.bLikeAsIlike ? "YES" : "NO", false);

        /* A filter that no row passes prints nothing. */
        static const std::vector<std::string> aosNone;
        auto oIter = oSqlite.find(k);
        const std::vector<std::string> &aosLines =
            oIter != oSqlite.end() ? oIter->second : aosNone;

        swq_expr_node *poRaw = nullptr;
        SqlErrors oErrors;
        ASSERT_EQ(swq_expr_compile2(sCase.pszExpr, oFields.list(), TRUE,
                                    nullptr, &poRaw),
                  QE_None)
            << oErrors.all();
        NodeUPtr poExpr(poRaw);

        if (sCase.eMode == Mode::Where)
        {
            std::string osOurs, osTheirs;
            for (const Row &oRow : Rows())
            {
                NodeUPtr poResult(poExpr->Evaluate(
                    FetchField, const_cast<Row *>(&oRow)));
                /* A filter passes rows whose result is a non-zero
                 * integer. */
                if (poResult && !poResult->is_null &&
                    (poResult->value_type == SWQ_INTEGER ||
                     poResult->value_type == SWQ_INTEGER64 ||
                     poResult->value_type == SWQ_BOOLEAN) &&
                    static_cast<int>(poResult->int_value) != 0)
                    osOurs += std::to_string(oRow.nId) + " ";
            }
            for (const std::string &osLine : aosLines)
                osTheirs += osLine + " ";
            EXPECT_EQ(osOurs, osTheirs);
            continue;
        }

        ASSERT_EQ(aosLines.size(), Rows().size());
        for (size_t r = 0; r < Rows().size(); r++)
        {
            const Row &oRow = Rows()[r];
            int64_t nId = 0;
            const Value oTheirs = ParseSqliteValue(aosLines[r], nId);
            ASSERT_EQ(nId, oRow.nId) << aosLines[r];
            oErrors.clear();
            NodeUPtr poResult(
                poExpr->Evaluate(FetchField, const_cast<Row *>(&oRow)));
            const Value oOurs = ToValue(poResult.get());
            if (oOurs.osType == "error" && sCase.bOverflowRows)
            {
                /* SQLite turns an overflowing integer operation into a
                 * real. */
                EXPECT_EQ(oErrors.single(), "Int overflow") << "row " << nId;
                EXPECT_EQ(oTheirs.osType, "real") << "row " << nId;
                continue;
            }
            EXPECT_TRUE(SameValue(oOurs, oTheirs))
                << "row " << nId << ": ours " << oOurs.osType << " "
                << oOurs.osText << ", SQLite " << oTheirs.osType << " "
                << oTheirs.osText << "\n"
                << oErrors.all();
        }
    }
}

}  // namespace
