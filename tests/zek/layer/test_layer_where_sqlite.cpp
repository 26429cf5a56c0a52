// Attribute filters on a layer compared with the sqlite3 shell: the same
// rows go into a layer and into a SQLite table, and each WHERE expression
// must select the same identifiers from both. Where this dialect's rules
// differ from SQLite's, the case carries the SQLite spelling of this
// dialect's answer and says why.
#include "layer_test_helpers.h"

#include "common/sqlite_oracle.h"
#include "common/test_vector_layer.h"

#include <gtest/gtest.h>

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
    VIntBig nFID;
    std::optional<int> i;
    std::optional<int64_t> b;
    std::optional<double> f;
    std::optional<std::string> s;
    std::optional<std::string> d;
};

const std::vector<Row> &Rows()
{
    static const std::vector<Row> aoRows = {
        {1, 1, 10, 1.5, std::string("abc"), std::string("2020/01/01 10:00:00")},
        {2, 2, std::numeric_limits<int64_t>::max(), -2.25, std::string("ABC"),
         std::string("2021/06/15 00:00:00")},
        {3, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {4, -7, std::numeric_limits<int64_t>::min(), 0.0, std::string("a_c"),
         std::string("2019/12/31 23:59:59")},
        {5, 2147483647, 3000000000LL, 1e10, std::string("it's 50%"),
         std::string("2020/01/01 10:00:00")},
        {6, 0, 0, 2.5, std::string(""), std::nullopt},
    };
    return aoRows;
}

struct WhereCase
{
    const char *pszExpr;
    /* SQLite spelling of this dialect's answer, when it differs. */
    const char *pszSqlite = nullptr;
    const char *pszWhy = nullptr;
    /* Run SQLite's LIKE ignoring case (for ILIKE). */
    bool bSqliteLikeIgnoresCase = false;
};

constexpr const char *kNullIsFalse =
    "a comparison with NULL is false, not NULL, so NOT over it is true";
constexpr const char *kNoCase = "text comparisons ignore case";
constexpr const char *kOverflow =
    "an integer operation that overflows fails the row (\"Int overflow\"); "
    "SQLite goes on in floating point";

const WhereCase asCases[] = {
    /* Comparison operators. */
    {"i = 2"},
    {"i <> 2"},
    {"i != 2", "i <> 2", "!= is <>"},
    {"i < 0"},
    {"i > 0"},
    {"i <= 1"},
    {"i >= 1"},
    {"b > 2147483647"},
    {"b = -9223372036854775808"},
    {"f >= 1.5"},
    {"i = 1.0"},
    {"f > i"},
    {"FID >= 5"},
    {"s = 'ABC'", "s = 'ABC' COLLATE NOCASE", kNoCase},
    {"s < 'b'", "s < 'b' COLLATE NOCASE", kNoCase},
    {"d > '2020/01/01 00:00:00'"},
    {"d = '2020/01/01 10:00:00'"},
    /* Logic and three-valued NULL. */
    {"i > 0 AND f > 2"},
    {"f > 1.5 OR i = -7"},
    {"i = 1 OR f IS NULL"},
    {"NOT (i = 2)", "NOT coalesce(i = 2, 0)", kNullIsFalse},
    {"NOT (i > 0 AND f > 0)",
     "NOT (coalesce(i > 0, 0) AND coalesce(f > 0, 0))", kNullIsFalse},
    {"NOT (s IS NULL)"},
    {"NOT NOT (i < 2)"},
    /* LIKE and ILIKE, with escapes. */
    {"s LIKE 'a%'"},
    {"s LIKE '_B_'"},
    {"s LIKE 'a!_c' ESCAPE '!'"},
    {"s LIKE '%!%' ESCAPE '!'"},
    {"s LIKE '%''%'"},
    {"s LIKE ''"},
    {"s ILIKE 'A%'", "s LIKE 'A%'", "ILIKE is LIKE ignoring case", true},
    {"s ILIKE 'A!_C' ESCAPE '!'", "s LIKE 'A!_C' ESCAPE '!'",
     "ILIKE is LIKE ignoring case", true},
    {"s NOT LIKE 'a%'", "NOT coalesce(s LIKE 'a%', 0)", kNullIsFalse},
    /* IN. */
    {"i IN (1, 2, 3)"},
    {"f IN (1.5, 0)"},
    {"FID IN (2, 4, 99)"},
    {"s IN ('abc', 'x')", "s COLLATE NOCASE IN ('abc', 'x')", kNoCase},
    {"i NOT IN (1, 2)", "NOT coalesce(i IN (1, 2), 0)", kNullIsFalse},
    /* BETWEEN. */
    {"i BETWEEN 0 AND 2"},
    {"b BETWEEN -1 AND 3000000000"},
    {"f NOT BETWEEN 0 AND 2", "NOT coalesce(f BETWEEN 0 AND 2, 0)",
     kNullIsFalse},
    {"d BETWEEN '2020/01/01' AND '2020/12/31'"},
    /* IS NULL. */
    {"s IS NULL"},
    {"d IS NOT NULL"},
    {"i IS NULL AND s IS NULL"},
    /* Arithmetic. */
    {"i + 1 = 3"},
    {"i - 10 < 0"},
    {"i * 2 > 3"},
    {"i / 2 = 1"},
    {"i % 3 = 1"},
    {"-i < 0"},
    {"f * 2 = 3.0"},
    {"i + f > 2"},
    {"f / 2 < 1"},
    /* Integer overflow. */
    {"b + 1 > 0", "b + 1 > 0 AND b < 9223372036854775807", kOverflow},
    {"b * 2 < 0",
     "b * 2 < 0 AND b BETWEEN -4611686018427387904 AND 4611686018427387903",
     kOverflow},
    {"b - 1 < 0", "b - 1 < 0 AND b > -9223372036854775808", kOverflow},
    {"i * 2 > 0"},
    /* CAST and functions. */
    {"CAST(f AS integer) = 2"},
    {"CAST(s AS integer) = 0"},
    {"CAST(b AS float) > 1e18", "CAST(b AS REAL) > 1e18", "float is REAL"},
    {"CAST(i AS character(1)) = '2'", "substr(CAST(i AS TEXT), 1, 1) = '2'",
     "the width of character(n) cuts the text"},
    {"CAST(i AS bigint) > 100"},
    {"SUBSTR(s, 2, 2) = 'bc'", "substr(s, 2, 2) = 'bc' COLLATE NOCASE",
     kNoCase},
    {"CONCAT(s, 'x') = 'abcx'", "s || 'x' = 'abcx' COLLATE NOCASE",
     "CONCAT is ||; " "text comparisons ignore case"},
    {"s + '!' = 'a_c!'", "s || '!' = 'a_c!'", "+ on texts concatenates"},
};

using sqliteoracle::SqlNumber;
using sqliteoracle::SqlText;

/* The FIDs each case selects in SQLite, by case index; false when the
 * shell is missing. */
bool RunSqlite(std::map<size_t, std::string> &oOut)
{
    if (!sqliteoracle::Available())
        return false;

    std::string osScript =
        "CREATE TABLE t(fid INTEGER PRIMARY KEY, i INTEGER, b INTEGER, "
        "f REAL, s TEXT, d TEXT);\n";
    for (const Row &oRow : Rows())
    {
        osScript += "INSERT INTO t VALUES(" + std::to_string(oRow.nFID) +
                    ", " + SqlNumber(oRow.i) + ", " + SqlNumber(oRow.b) +
                    ", " + SqlNumber(oRow.f) + ", " + SqlText(oRow.s) + ", " +
                    SqlText(oRow.d) + ");\n";
    }
    for (size_t k = 0; k < sizeof(asCases) / sizeof(asCases[0]); k++)
    {
        const WhereCase &sCase = asCases[k];
        osScript += sqliteoracle::CaseMarker(k);
        osScript += std::string("PRAGMA case_sensitive_like=") +
                    (sCase.bSqliteLikeIgnoresCase ? "OFF" : "ON") + ";\n";
        osScript += "SELECT fid FROM t WHERE (" +
                    std::string(sCase.pszSqlite ? sCase.pszSqlite
                                                : sCase.pszExpr) +
                    ") ORDER BY fid;\n";
    }
    for (const auto &oCase :
         sqliteoracle::SplitCases(sqliteoracle::RunScript(osScript)))
    {
        std::string &osRows = oOut[oCase.first];
        for (const std::string &osLine : oCase.second)
            osRows += osLine + " ";
    }
    return true;
}

TEST(LayerWhereVersusSqlite, ExpressionTable)
{
    std::map<size_t, std::string> oSqlite;
    if (!RunSqlite(oSqlite))
        GTEST_SKIP() << "sqlite3 shell not available";

    TestVectorLayer oLayer("t", wkbNone);
    {
        ZEKFieldDefn oI("i", ZFTInteger), oB("b", ZFTInteger64),
            oF("f", ZFTReal), oS("s", ZFTString), oD("d", ZFTDateTime);
        for (ZEKFieldDefn *poField : {&oI, &oB, &oF, &oS, &oD})
            ASSERT_EQ(oLayer.CreateField(poField, TRUE), ZEKERR_NONE);
    }
    for (const Row &oRow : Rows())
    {
        ZEKFeature oFeature(oLayer.GetLayerDefn());
        oFeature.SetFID(oRow.nFID);
        if (oRow.i)
            oFeature.SetField(0, *oRow.i);
        if (oRow.b)
            oFeature.SetField(1, static_cast<int64_t>(*oRow.b));
        if (oRow.f)
            oFeature.SetField(2, *oRow.f);
        if (oRow.s)
            oFeature.SetField(3, oRow.s->c_str());
        else
            oFeature.SetFieldNull(3);
        if (oRow.d)
            oFeature.SetField(4, oRow.d->c_str());
        ASSERT_EQ(oLayer.CreateFeature(&oFeature), ZEKERR_NONE);
    }

    for (size_t k = 0; k < sizeof(asCases) / sizeof(asCases[0]); k++)
    {
        const WhereCase &sCase = asCases[k];
        SCOPED_TRACE(std::string(sCase.pszExpr) +
                     (sCase.pszSqlite ? std::string("  [SQLite: ") +
                                            sCase.pszSqlite + "]: " +
                                            sCase.pszWhy
                                      : std::string()));
        SqlErrors oErrors;
        ASSERT_EQ(oLayer.SetAttributeFilter(sCase.pszExpr), ZEKERR_NONE)
            << oErrors.all();

        std::string osOurs;
        for (auto &&poFeature : &oLayer)
            osOurs += std::to_string(poFeature->GetFID()) + " ";

        auto oIter = oSqlite.find(k);
        ASSERT_NE(oIter, oSqlite.end()) << "no SQLite answer";
        EXPECT_EQ(osOurs, oIter->second) << oErrors.all();

        /* Overflowing rows are reported, not passed silently. */
        if (sCase.pszWhy == kOverflow)
        {
            EXPECT_NE(oErrors.all().find("Int overflow"), std::string::npos);
        }
    }
}

}  // namespace
