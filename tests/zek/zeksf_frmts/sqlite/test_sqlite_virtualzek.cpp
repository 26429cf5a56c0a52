// The VirtualZEK module: tables over layers created on a connection of the
// test's own (the loadable extension's road) and by the SQLite dialect:
// their declaration, the errors of CREATE VIRTUAL TABLE, reading and
// writing, curves, styles, the refusal near triggers and views, and the
// library loaded into the sqlite3 shell with ".load".
#include "dialect_test_helpers.h"

#include "../../../../zek/zeksf_frmts/sqlite/zeksqlitevirtualzek.h"
#include "common/sqlite_oracle.h"

#include <cstdio>

using namespace dialecttest;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VZEK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VZEK_TEST_SANITIZED 1
#endif
#endif

namespace
{

/* A connection of the test's own with the module registered as the
 * loadable extension does it. */
class Connection
{
    sqlite3 *m_hDB = nullptr;

  public:
    Connection()
    {
        sqlite3_open(":memory:", &m_hDB);
        char *pszErr = nullptr;
        EXPECT_EQ(sqlite3_extension_init(m_hDB, &pszErr, nullptr), SQLITE_OK);
        sqlite3_free(pszErr);
    }
    ~Connection()
    {
        sqlite3_close(m_hDB);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *get() const
    {
        return m_hDB;
    }

    /* Runs the statement; its error text, empty on success. */
    std::string Exec(const std::string &osSQL)
    {
        char *pszErr = nullptr;
        const int rc =
            sqlite3_exec(m_hDB, osSQL.c_str(), nullptr, nullptr, &pszErr);
        std::string osErr;
        if (rc != SQLITE_OK)
            osErr = pszErr ? pszErr : sqlite3_errmsg(m_hDB);
        sqlite3_free(pszErr);
        return osErr;
    }

    /* The rows of a query, values joined with '|' (NULL as nothing, blobs
     * as hexadecimal). */
    std::vector<std::string> Query(const std::string &osSQL)
    {
        std::vector<std::string> aosRows;
        sqlite3_stmt *hStmt = nullptr;
        if (sqlite3_prepare_v2(m_hDB, osSQL.c_str(), -1, &hStmt, nullptr) !=
            SQLITE_OK)
        {
            aosRows.push_back(std::string("ERROR: ") + sqlite3_errmsg(m_hDB));
            return aosRows;
        }
        int rc;
        while ((rc = sqlite3_step(hStmt)) == SQLITE_ROW)
        {
            std::string osRow;
            for (int i = 0; i < sqlite3_column_count(hStmt); ++i)
            {
                if (i > 0)
                    osRow += "|";
                const int nType = sqlite3_column_type(hStmt, i);
                if (nType == SQLITE_BLOB)
                {
                    const auto pabyData = static_cast<const unsigned char *>(
                        sqlite3_column_blob(hStmt, i));
                    for (int j = 0; j < sqlite3_column_bytes(hStmt, i); ++j)
                    {
                        char szHex[3];
                        snprintf(szHex, sizeof(szHex), "%02X", pabyData[j]);
                        osRow += szHex;
                    }
                }
                else if (nType != SQLITE_NULL)
                {
                    osRow += reinterpret_cast<const char *>(
                        sqlite3_column_text(hStmt, i));
                }
            }
            aosRows.push_back(osRow);
        }
        if (rc != SQLITE_DONE)
            aosRows.push_back(std::string("ERROR: ") + sqlite3_errmsg(m_hDB));
        sqlite3_finalize(hStmt);
        return aosRows;
    }
};

std::string HexBlob(const ZEKGeometry *poGeom, int nSRID)
{
    unsigned char *pabyBlob = nullptr;
    const int nLen = ZEKSQLiteExportVirtualGeometry(poGeom, nSRID, &pabyBlob);
    std::string osHex = "X'";
    for (int i = 0; i < nLen; ++i)
    {
        char szHex[3];
        snprintf(szHex, sizeof(szHex), "%02X", pabyBlob[i]);
        osHex += szHex;
    }
    QOXFree(pabyBlob);
    return osHex + "'";
}

class VirtualZEKTest : public ::testing::Test
{
  protected:
    sqlitetest::TempDir m_oDir{};
    std::string m_osShp{};

    static void SetUpTestSuite()
    {
        VOXAAllRegister();
    }

    void SetUp() override
    {
        // A shapefile of two points.
        m_osShp = m_oDir.Path("pts.shp");
        VOXADriver *poShp =
            VOXADriver::FromHandle(VOXAGetDriverByName("ESRI Shapefile"));
        ASSERT_NE(poShp, nullptr);
        DatasetPtr poDS(
            poShp->Create(m_osShp.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->CreateLayer("pts", WGS84(), wkbPoint, nullptr);
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oName("name", ZFTString);
        oName.SetWidth(10);
        poLayer->CreateField(&oName);
        ZEKFieldDefn oVal("val", ZFTInteger);
        poLayer->CreateField(&oVal);
        ZEKFieldDefn oDate("day", ZFTDate);
        poLayer->CreateField(&oDate);
        ASSERT_TRUE(AddFeature(poLayer, {Value("a"), Value("1"),
                                         Value("2024-02-29")},
                               "POINT (1 2)"));
        ASSERT_TRUE(AddFeature(poLayer, {Value("b"), Value("2"), std::nullopt},
                               "POINT (3 4)"));
    }

    /* The shapefile's features as "name|val|day|WKT". */
    std::vector<std::string> ShapefileRows()
    {
        DatasetPtr poDS(VOXADataset::FromHandle(VOXAOpenEx(
            m_osShp.c_str(), VOXA_OF_VECTOR, nullptr, nullptr, nullptr)));
        std::vector<std::string> aosRows;
        if (!poDS)
            return aosRows;
        ZEKLayer *poLayer = poDS->GetLayer(0);
        for (auto &&poFeature : *poLayer)
        {
            std::string osRow;
            for (int i = 0; i < poFeature->GetFieldCount(); ++i)
            {
                if (poFeature->IsFieldSetAndNotNull(i))
                    osRow += poFeature->GetFieldAsString(i);
                osRow += "|";
            }
            aosRows.push_back(osRow + WKT(poFeature->GetGeometryRef()));
        }
        return aosRows;
    }
};

}  // namespace

TEST_F(VirtualZEKTest, CreateVirtualTableErrors)
{
    // A directory of two shapefiles is a data source of two layers.
    const std::string osDir2 = m_oDir.Path("two");
    VUQMkdir(osDir2.c_str(), 0755);
    for (const char *pszName : {"l1", "l2"})
    {
        VOXADriver *poShp =
            VOXADriver::FromHandle(VOXAGetDriverByName("ESRI Shapefile"));
        const std::string osPath = osDir2 + "/" + pszName + ".shp";
        DatasetPtr poDS(
            poShp->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
        ASSERT_NE(poDS, nullptr);
        poDS->CreateLayer(pszName, nullptr, wkbPoint, nullptr);
    }

    Connection oConn;
    const struct
    {
        std::string osArgs;
        std::string osError;
    } asCases[] = {
        {"", "Expected syntax: CREATE VIRTUAL TABLE xxx USING "
             "VirtualZEK(datasource_name[, update_mode, [layer_name[, "
             "expose_zek_style[, expose_zek_native_data]]]])"},
        {"'a', 0, 'b', 0, 0, 9", "Expected syntax:"},
        {"'" + m_osShp + "', 2", "update_mode parameter should be 0 or 1"},
        {"'/nonexistent/x.shp'", "Cannot open datasource '/nonexistent/x.shp'"},
        {"'" + m_osShp + "', 0, 'nolayer'",
         "Cannot find layer 'nolayer' in '" + m_osShp + "'"},
        {"'" + osDir2 + "'",
         "Datasource '" + osDir2 +
             "' has more than one layers, and none was explicitly selected."},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osArgs);
        sqlitetest::ErrorCatcher oCatcher;
        const std::string osErr = oConn.Exec(
            "CREATE VIRTUAL TABLE t USING VirtualZEK(" + sCase.osArgs + ")");
        EXPECT_EQ(osErr.substr(0, sCase.osError.size()), sCase.osError);
    }
    // The layer argument picks one layer of several.
    EXPECT_EQ(oConn.Exec("CREATE VIRTUAL TABLE t USING VirtualZEK('" + osDir2 +
                         "', 0, 'l2')"),
              "");
    EXPECT_EQ(oConn.Query("SELECT COUNT(*) FROM t"),
              (std::vector<std::string>{"0"}));
    // The rename callback refuses.
    EXPECT_NE(oConn.Exec("ALTER TABLE t RENAME TO u"), "");
}

TEST_F(VirtualZEKTest, DeclaredColumns)
{
    Connection oConn;
    ASSERT_EQ(oConn.Exec("CREATE VIRTUAL TABLE t USING VirtualZEK('" +
                         m_osShp + "', 0, 'pts', 1)"),
              "");
    // name, type, hidden (table_xinfo: 0 shown, 1 hidden).
    EXPECT_EQ(
        oConn.Query("SELECT name, type, hidden FROM pragma_table_xinfo('t')"),
        (std::vector<std::string>{"name|VARCHAR(10)|0", "val|INTEGER|0",
                                  "day|DATE|0", "ZEK_STYLE|VARCHAR|0",
                                  "GEOMETRY|BLOB|0",
                                  "ZEK_NATIVE_DATA|VARCHAR|1",
                                  "ZEK_NATIVE_MEDIA_TYPE|VARCHAR|1"}));
    EXPECT_EQ(oConn.Query("SELECT rowid, name, val, day FROM t ORDER BY rowid"),
              (std::vector<std::string>{"0|a|1|2024-02-29", "1|b|2|"}));
    // Constraints of every handled kind give SQLite's own answers.
    const struct
    {
        const char *pszWhere;
        const char *pszNames;
    } asFilters[] = {
        {"val = 2", "b"},           {"val > 1", "b"},
        {"val <= 1", "a"},          {"val < 2", "a"},
        {"val >= 1", "a,b"},        {"name LIKE 'A%'", "a"},
        {"name <> 'a'", "b"},       {"day IS NULL", "b"},
        {"day IS NOT NULL", "a"},   {"rowid = 1", "b"},
        {"val = 1.0", "a"},         {"name = 'a' AND val = 1", "a"},
        {"val IN (1, 2)", "a,b"},   {"name = 'it''s'", ""},
    };
    for (const auto &sFilter : asFilters)
    {
        SCOPED_TRACE(sFilter.pszWhere);
        EXPECT_EQ(oConn.Query(std::string("SELECT group_concat(name) FROM "
                                          "(SELECT name FROM t WHERE ") +
                              sFilter.pszWhere + " ORDER BY name)"),
                  (std::vector<std::string>{sFilter.pszNames}));
    }
}

TEST_F(VirtualZEKTest, WritesThroughTheExtension)
{
    {
        Connection oConn;
        ASSERT_EQ(oConn.Exec("CREATE VIRTUAL TABLE t USING VirtualZEK('" +
                             m_osShp + "', 1)"),
                  "");
        auto poPoint = Geom("POINT (5 6)");
        EXPECT_EQ(oConn.Exec("INSERT INTO t (name, val, day, GEOMETRY) "
                             "VALUES ('c', 3, '2020-01-02', " +
                             HexBlob(poPoint.get(), 4326) + ")"),
                  "");
        EXPECT_EQ(oConn.Exec("UPDATE t SET val = val * 10 WHERE name = 'a'"),
                  "");
        EXPECT_EQ(oConn.Exec("DELETE FROM t WHERE name = 'b'"), "");
        // Changing a rowid is refused.
        EXPECT_NE(oConn.Exec("UPDATE t SET rowid = 100 WHERE name = 'a'"), "");
        EXPECT_EQ(oConn.Query("SELECT name, val FROM t ORDER BY name"),
                  (std::vector<std::string>{"a|10", "c|3"}));
    }
    EXPECT_EQ(ShapefileRows(),
              (std::vector<std::string>{"a|10|2024/02/29|POINT (1 2)",
                                        "c|3|2020/01/02|POINT (5 6)"}));

    // Read-only tables refuse writes.
    Connection oConn;
    ASSERT_EQ(oConn.Exec("CREATE VIRTUAL TABLE t USING VirtualZEK('" +
                         m_osShp + "')"),
              "");
    sqlitetest::ErrorCatcher oCatcher;
    EXPECT_NE(oConn.Exec("DELETE FROM t"), "");
}

TEST_F(VirtualZEKTest, TriggersAndViewsNamingTheTable)
{
    Connection oConn;
    ASSERT_EQ(oConn.Exec("CREATE TABLE x(a); CREATE VIEW v AS SELECT * FROM "
                         "x WHERE 'pts_table' IS NOT NULL"),
              "");
    const std::string osCreate = "CREATE VIRTUAL TABLE pts_table USING "
                                 "VirtualZEK('" +
                                 m_osShp + "')";
    EXPECT_EQ(oConn.Exec(osCreate).substr(0, 75),
              "A trigger and/or view might reference VirtualZEK table "
              "'pts_table'.\nThis is");
    QOXSetConfigOption("ALLOW_VIRTUAL_ZEK_FROM_TRIGGER_AND_VIEW", "YES");
    EXPECT_EQ(oConn.Exec(osCreate), "");
    QOXSetConfigOption("ALLOW_VIRTUAL_ZEK_FROM_TRIGGER_AND_VIEW", nullptr);
}

TEST_F(VirtualZEKTest, ExtensionRefusesLibraryConnections)
{
    const std::string osDB = m_oDir.Path("lib.db");
    VOXADriver *poDriver = VOXADriver::FromHandle(VOXAGetDriverByName("SQLite"));
    ASSERT_NE(poDriver, nullptr);
    DatasetPtr poDS(poDriver->Create(osDB.c_str(), 0, 0, 0, VDT_Unknown,
                                     nullptr));
    ASSERT_NE(poDS, nullptr);
    auto hDB = static_cast<sqlite3 *>(poDS->GetInternalHandle("SQLITE_HANDLE"));
    ASSERT_NE(hDB, nullptr);
    char *pszErr = nullptr;
    EXPECT_EQ(sqlite3_extension_init(hDB, &pszErr, nullptr), SQLITE_ERROR);
    EXPECT_STREQ(pszErr,
                 "Cannot load libvoxa as an extension from a ZEK SQLite "
                 "datasource");
    sqlite3_free(pszErr);

    // The connections the SQLite driver opens carry the module: a VirtualZEK
    // table made through its SQL reads the shapefile.
    Result oCreate(poDS.get(), "CREATE VIRTUAL TABLE vt USING VirtualZEK('" +
                                   m_osShp + "')");
    EXPECT_FALSE(oCreate);
    ZEKLayer *poResult = poDS->ExecuteSQL("SELECT name FROM vt ORDER BY 1",
                                          nullptr, nullptr);
    ASSERT_NE(poResult, nullptr);
    EXPECT_EQ(Rows(poResult), (std::vector<std::string>{"a", "b"}));
    poDS->ReleaseResultSet(poResult);
}

TEST_F(VirtualZEKTest, DialectTablesOfMemoryLayers)
{
    DatasetPtr poMemDS = CreateMemoryDataset("vzek_mem");
    ASSERT_NE(poMemDS, nullptr);

    // Fields that differ only by case, a style string, no SRS.
    ZEKLayer *poLayer = poMemDS->CreateLayer("dup", nullptr, wkbPoint25D,
                                             nullptr);
    ASSERT_NE(poLayer, nullptr);
    ZEKFieldDefn oLower("name", ZFTString);
    ZEKFieldDefn oUpper("NAME", ZFTString);
    ASSERT_EQ(poLayer->CreateField(&oLower), ZEKERR_NONE);
    const bool bHasBoth = poLayer->CreateField(&oUpper) == ZEKERR_NONE &&
                          poLayer->GetLayerDefn()->GetFieldCount() == 2;
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField(0, "lower");
        if (bHasBoth)
            oFeature.SetField(1, "upper");
        oFeature.SetStyleString("PEN(c:#FF0000)");
        oFeature.SetGeometryDirectly(Geom("POINT Z (1 2 3)").release());
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    }
    if (bHasBoth)
    {
        Result oResult(poMemDS.get(), "SELECT name, NAME2 FROM dup");
        ASSERT_TRUE(oResult);
        EXPECT_EQ(Rows(oResult.get()), (std::vector<std::string>{"lower|upper"}));
    }
    {
        // ZEK_STYLE in any case exposes the style column.
        Result oResult(poMemDS.get(), "SELECT zek_style FROM dup");
        ASSERT_TRUE(oResult);
        EXPECT_EQ(Rows(oResult.get()),
                  (std::vector<std::string>{"PEN(c:#FF0000)"}));
    }
    {
        // 3D points: the declared type carries XYZ; no SRS, no SRID part
        // beyond the temporary database's undefined one.
        Result oResult(poMemDS.get(), "SELECT GEOMETRY FROM dup");
        ASSERT_TRUE(oResult);
        ASSERT_EQ(oResult->GetLayerDefn()->GetGeomFieldCount(), 1);
        EXPECT_EQ(oResult->GetLayerDefn()->GetGeomFieldDefn(0)->GetType(),
                  wkbPoint25D);
        oResult->ResetReading();
        std::unique_ptr<ZEKFeature> poFeature(oResult->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "POINT Z (1 2 3)");
    }

    // A layer without fields, and a binary field compared by SQLite itself.
    ZEKLayer *poBin = poMemDS->CreateLayer("bin", nullptr, wkbNone, nullptr);
    ZEKFieldDefn oBinField("data", ZFTBinary);
    poBin->CreateField(&oBinField);
    for (const char *pszHex : {"0102", "0304"})
    {
        ZEKFeature oFeature(poBin->GetLayerDefn());
        oFeature.SetField(0, 2,
                          pszHex[1] == '1' ? "\x01\x02" : "\x03\x04");
        ASSERT_EQ(poBin->CreateFeature(&oFeature), ZEKERR_NONE);
    }
    poMemDS->CreateLayer("nofields", nullptr, wkbNone, nullptr);
    {
        Result oResult(poMemDS.get(),
                       "SELECT hex(data), (SELECT COUNT(*) FROM nofields) FROM "
                       "bin WHERE data = X'0304'");
        ASSERT_TRUE(oResult);
        EXPECT_EQ(Rows(oResult.get()), (std::vector<std::string>{"0304|0"}));
    }
}

TEST_F(VirtualZEKTest, CurvesSurviveARoundTrip)
{
    DatasetPtr poMemDS = CreateMemoryDataset("vzek_curves");
    ASSERT_NE(poMemDS, nullptr);
    ZEKLayer *poLayer =
        poMemDS->CreateLayer("curves", nullptr, wkbCurvePolygon, nullptr);
    ZEKFieldDefn oId("id", ZFTInteger);
    poLayer->CreateField(&oId);
    const char *pszWKT =
        "CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0))";
    ASSERT_TRUE(AddFeature(poLayer, {Value("1")}, pszWKT));

    {
        Result oResult(poMemDS.get(), "INSERT INTO curves (id, GEOMETRY) "
                                      "SELECT 2, GEOMETRY FROM curves");
        EXPECT_FALSE(oResult);
    }
    poLayer->SetAttributeFilter("id = 2");
    poLayer->ResetReading();
    std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()), pszWKT);
}

TEST_F(VirtualZEKTest, LoadedIntoTheSQLiteShell)
{
#if defined(VZEK_TEST_SANITIZED)
    GTEST_SKIP() << "a sanitized library cannot be loaded by the shell";
#elif !defined(VOXA_SHARED_LIBRARY)
    GTEST_SKIP() << "the shared library's path is not known";
#else
    if (!sqliteoracle::Available())
        GTEST_SKIP() << "sqlite3 shell not available";
    VUQStatBufL sStat;
    if (VUQStatL(VOXA_SHARED_LIBRARY, &sStat) != 0)
        GTEST_SKIP() << VOXA_SHARED_LIBRARY " not built";
    auto poPoint = Geom("POINT (7 8)");
    const std::string osScript =
        ".load " VOXA_SHARED_LIBRARY "\n"
        "CREATE VIRTUAL TABLE t USING VirtualZEK('" +
        m_osShp +
        "', 1);\n"
        "SELECT name, val, zek_layer_GeometryType('t') FROM t ORDER BY "
        "name;\n"
        "INSERT INTO t (name, val, GEOMETRY) VALUES ('z', 26, " +
        HexBlob(poPoint.get(), 4326) +
        ");\n"
        "UPDATE t SET name = 'bb' WHERE val = 2;\n"
        "SELECT group_concat(name, ',') FROM (SELECT name FROM t ORDER BY "
        "name);\n";
    const std::string osOut = sqliteoracle::RunScript(osScript);
    EXPECT_EQ(osOut, "a|1|POINT\nb|2|POINT\na,bb,z\n");
    EXPECT_EQ(ShapefileRows(),
              (std::vector<std::string>{"a|1|2024/02/29|POINT (1 2)",
                                        "bb|2||POINT (3 4)",
                                        "z|26||POINT (7 8)"}));
#endif
}
