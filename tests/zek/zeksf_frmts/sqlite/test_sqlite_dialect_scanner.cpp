// The SQLite dialect's scanner: which layer references a statement holds,
// how references to other data sources are rewritten, and the SpatialIndex
// table names it notes.
#include "../../../../zek/zeksf_frmts/sqlite/zeksqliteexecutesql.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace
{

struct ScanCase
{
    const char *pszSQL;
    /* "layer" or "datasource.layer=>substituted", in set order. */
    std::vector<std::string> aosRefs;
    /* Null: the statement is left as it is. */
    const char *pszRewritten;
};

std::string Describe(const ZEKSQLiteLayerReference &oRef)
{
    if (oRef.m_osDataSource.empty())
        return oRef.m_osLayerName;
    return oRef.m_osDataSource + "." + oRef.m_osLayerName + "=>" +
           oRef.m_osSubstitutedName;
}

}  // namespace

TEST(SQLiteDialectScanner, ReferencesAndRewriting)
{
    const ScanCase asCases[] = {
        {"SELECT * FROM roads", {"roads"}, nullptr},
        {"select * from   \"my roads\" where x = 1", {"my roads"}, nullptr},
        // Quoted strings and identifiers are not searched.
        {"SELECT 'FROM roads' AS \"JOIN x\" FROM t", {"t"}, nullptr},
        // Table lists, aliases (with and without AS) and sub-queries.
        {"SELECT a FROM t1, t2 AS x, t3 y, (SELECT b FROM t4) WHERE c = 1",
         {"t1", "t2", "t3", "t4"},
         nullptr},
        {"SELECT * FROM a JOIN b ON a.id = b.id LEFT JOIN c USING (id)",
         {"a", "b", "c"},
         nullptr},
        {"SELECT * FROM (SELECT * FROM (SELECT * FROM inner_t)) WHERE 1",
         {"inner_t"},
         nullptr},
        {"SELECT x FROM t WHERE x IN (SELECT y FROM u) ORDER BY x",
         {"t", "u"},
         nullptr},
        // Writes.
        {"UPDATE t SET a = 1", {"t"}, nullptr},
        {"DELETE FROM t WHERE a = 1", {"t"}, nullptr},
        {"DROP TABLE t", {"t"}, nullptr},
        {"INSERT INTO t (a) VALUES (1)", {"t"}, nullptr},
        // The '(' of a column list written against the name is part of the
        // name read.
        {"INSERT INTO t(a,b) VALUES (1,2)", {"t(a"}, nullptr},
        // Keywords are found inside words too.
        {"SELECT colFROM roads", {"roads"}, nullptr},
        // The layer functions name their layer.
        {"SELECT zek_layer_Extent('roads'), zek_layer_srid( \"rails\" )",
         {"roads", "rails"},
         nullptr},
        // Other data sources get generated names; the same text twice is one
        // reference, the second time written bare.
        {"SELECT * FROM 'other.shp'.roads",
         {"other.shp.roads=>_ZEK_1"},
         "SELECT * FROM \"_ZEK_1\""},
        {"SELECT * FROM \"o.shp\".\"r\" JOIN \"o.shp\".\"r\" AS b",
         {"o.shp.r=>_ZEK_1"},
         "SELECT * FROM \"_ZEK_1\" JOIN _ZEK_1 AS b"},
        {"SELECT * FROM a.x, b.y WHERE 1", {"a.x=>_ZEK_1", "b.y=>_ZEK_2"},
         "SELECT * FROM \"_ZEK_1\", \"_ZEK_2\" WHERE 1"},
        // Written two ways, one layer gives two references.
        {"SELECT * FROM roads, \"roads\"", {"roads", "roads"}, nullptr},
        // An unmatched ')' ends the search.
        {"SELECT 1) FROM t", {}, nullptr},
        {"SELECT 1", {}, nullptr},
        {"", {}, nullptr},
        // Unterminated quotes end at the end of the text.
        {"SELECT * FROM 'unterminated", {"unterminated"}, nullptr},
        {"SELECT 'x FROM t", {}, nullptr},
        {"SELECT * FROM t AS", {"t"}, nullptr},
        {"SELECT * FROM t )", {"t"}, nullptr},
        {"SELECT zek_layer_extent", {}, nullptr},
    };

    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszSQL);
        std::set<ZEKSQLiteLayerReference> oSetLayers;
        std::set<std::string> oSetSpatialIndex;
        int nCounter = 1;
        const std::string osOut = ZEKSQLiteScanLayerReferences(
            sCase.pszSQL, oSetLayers, oSetSpatialIndex, &nCounter);
        std::vector<std::string> aosGot;
        for (const auto &oRef : oSetLayers)
            aosGot.push_back(Describe(oRef));
        // Compare as written-text order: the cases list them that way but
        // the descriptions may sort differently.
        std::vector<std::string> aosExpected = sCase.aosRefs;
        std::sort(aosGot.begin(), aosGot.end());
        std::sort(aosExpected.begin(), aosExpected.end());
        EXPECT_EQ(aosGot, aosExpected);
        EXPECT_EQ(osOut, sCase.pszRewritten ? sCase.pszRewritten : sCase.pszSQL);
        EXPECT_TRUE(oSetSpatialIndex.empty());
    }
}

TEST(SQLiteDialectScanner, WrittenTextKeepsQuotes)
{
    const auto oRefs =
        ZEKSQLiteListReferencedLayers("SELECT * FROM  \"d s\".'l''x' y");
    ASSERT_EQ(oRefs.size(), 1U);
    const auto &oRef = *oRefs.begin();
    EXPECT_EQ(oRef.m_osSrcText, "\"d s\".'l''x'");
    EXPECT_EQ(oRef.m_osDataSource, "d s");
    EXPECT_EQ(oRef.m_osLayerName, "l'x");
    EXPECT_EQ(oRef.m_osSubstitutedName, "_ZEK_1");
}

TEST(SQLiteDialectScanner, SpatialIndexTableNames)
{
    std::set<ZEKSQLiteLayerReference> oSetLayers;
    std::set<std::string> oSetSpatialIndex;
    int nCounter = 1;
    const char *pszSQL =
        "SELECT * FROM roads WHERE ROWID IN (SELECT ROWID FROM SpatialIndex "
        "WHERE f_table_name = 'roads' AND search_frame = x) AND id IN "
        "(SELECT pkid FROM SpatialIndex WHERE f_table_name='rails')";
    EXPECT_EQ(ZEKSQLiteScanLayerReferences(pszSQL, oSetLayers,
                                           oSetSpatialIndex, &nCounter),
              pszSQL);
    EXPECT_EQ(oSetSpatialIndex, (std::set<std::string>{"rails", "roads"}));
    ASSERT_EQ(oSetLayers.size(), 1U);
    EXPECT_EQ(oSetLayers.begin()->m_osLayerName, "roads");
    // Without a SpatialIndex query, f_table_name is an ordinary word.
    oSetSpatialIndex.clear();
    ZEKSQLiteScanLayerReferences("SELECT f_table_name = 'x' FROM t",
                                 oSetLayers, oSetSpatialIndex, &nCounter);
    EXPECT_TRUE(oSetSpatialIndex.empty());
}

TEST(SQLiteDialectScanner, DeepNestingEnds)
{
    // Thousands of nested sub-queries: the scan ends and copies the text.
    std::string osSQL;
    for (int i = 0; i < 5000; ++i)
        osSQL += "SELECT * FROM (";
    osSQL += "SELECT 1";
    const auto oRefs = ZEKSQLiteListReferencedLayers(osSQL.c_str());
    EXPECT_TRUE(oRefs.empty());
    std::set<ZEKSQLiteLayerReference> oSetLayers;
    std::set<std::string> oSetSpatialIndex;
    int nCounter = 1;
    EXPECT_EQ(ZEKSQLiteScanLayerReferences(osSQL.c_str(), oSetLayers,
                                           oSetSpatialIndex, &nCounter),
              osSQL);
}
