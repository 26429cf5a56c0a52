// The layer base over an arbitrary statement (as result layers use it):
// geometry columns found by name and by blob content, dates of MIN()/MAX()
// columns, duplicate column names, native data, and reading past the end.
#include "sqlite_test_helpers.h"

#include "voxa_priv.h"

using namespace sqlitetest;

namespace
{

/* A layer over one SELECT statement, the way result layers use the base. */
class StatementLayer final : public ZEKSQLiteLayer
{
    std::string m_osSQL;

  protected:
    ZEKErrorCode ResetStatement() override
    {
        ClearStatement();
        m_bDoStep = true;
        m_iNextShapeId = 0;
        return sqlite3_prepare_v2(m_poDS->GetDB(), m_osSQL.c_str(), -1,
                                  &m_hStmt, nullptr) == SQLITE_OK
                   ? ZEKERR_NONE
                   : ZEKERR_FAILURE;
    }

  public:
    StatementLayer(ZEKSQLiteDataSource *poDSIn, const std::string &osSQL,
                   bool bMultipleGeom = false)
        : ZEKSQLiteLayer(poDSIn), m_osSQL(osSQL)
    {
        m_bAllowMultipleGeomFields = bMultipleGeom;
        EXPECT_EQ(ResetStatement(), ZEKERR_NONE) << osSQL;
        sqlite3_step(m_hStmt);
        BuildFeatureDefn("SELECT", true, m_hStmt, nullptr,
                         std::set<QOXString>());
        // The first row was stepped already: hand it to the first read.
        m_bDoStep = false;
    }
    StatementLayer(const StatementLayer &) = delete;
    StatementLayer &operator=(const StatementLayer &) = delete;

    int GeomFormat(int i)
    {
        return m_poFeatureDefn->myGetGeomFieldDefn(i)->m_eGeomFormat;
    }
};

class SQLiteLayerTest : public ::testing::Test
{
  protected:
    TempDir m_oDir{};
    std::unique_ptr<ZEKSQLiteDataSource> m_poDS{};

    void SetUp() override
    {
        RegisterZEKSQLite();
        const std::string osDB = m_oDir.Path("layer.db");
        std::string osOut;
        ASSERT_TRUE(RunSQLitePython(
            osDB, false,
            "import struct\n"
            "wkb = struct.pack('<BIdd', 1, 1, 3.0, 4.0)\n"
            "con.execute('CREATE TABLE t (id INTEGER PRIMARY KEY, d TEXT, "
            "geometry TEXT, b BLOB, x INTEGER)')\n"
            "con.execute(\"INSERT INTO t VALUES (1, '2020-01-31', 'POINT (1 "
            "2)', ?, 5)\", (wkb,))\n"
            "con.execute(\"INSERT INTO t VALUES (2, '2020-01-31 12:30', "
            "NULL, NULL, 6)\")\n"
            "con.execute(\"INSERT INTO t VALUES (3, '12:30', NULL, NULL, "
            "7)\")\n",
            osOut))
            << osOut;
        const char *const apszDrivers[] = {"SQLite", nullptr};
        m_poDS.reset(static_cast<ZEKSQLiteDataSource *>(
            VOXADataset::FromHandle(VOXAOpenEx(osDB.c_str(), VOXA_OF_VECTOR,
                                               apszDrivers, nullptr,
                                               nullptr))));
        ASSERT_TRUE(m_poDS);
    }
};

TEST_F(SQLiteLayerTest, GeometryColumnsByNameAndContent)
{
    StatementLayer oLayer(m_poDS.get(),
                          "SELECT id, geometry, b, x FROM t ORDER BY id");
    ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();
    // "geometry" holds WKT; the WKB blob would be a second geometry, which
    // is refused while several geometry columns are not allowed.
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    EXPECT_STREQ(poDefn->GetGeomFieldDefn(0)->GetNameRef(), "geometry");
    EXPECT_EQ(oLayer.GeomFormat(0), OSGF_WKT);
    EXPECT_GE(poDefn->GetFieldIndex("b"), 0);

    StatementLayer oMulti(m_poDS.get(),
                          "SELECT id, geometry, b FROM t ORDER BY id", true);
    ASSERT_EQ(oMulti.GetLayerDefn()->GetGeomFieldCount(), 2);
    EXPECT_EQ(oMulti.GeomFormat(1), OSGF_WKB);
    std::unique_ptr<ZEKFeature> poFeature(oMulti.GetNextFeature());
    ASSERT_TRUE(poFeature);
    ASSERT_NE(poFeature->GetGeomFieldRef(1), nullptr);
    EXPECT_EQ(poFeature->GetGeomFieldRef(1)->exportToWkt(), "POINT (3 4)");
    EXPECT_EQ(poFeature->GetGeomFieldRef(0)->exportToWkt(), "POINT (1 2)");

    // The FID is the row number without an FID column; reading past the end
    // keeps answering nothing until a reset.
    int nCount = 1;
    while (std::unique_ptr<ZEKFeature>(oMulti.GetNextFeature()))
        ++nCount;
    EXPECT_EQ(nCount, 3);
    EXPECT_EQ(oMulti.GetNextFeature(), nullptr);
    oMulti.ResetReading();
    poFeature.reset(oMulti.GetNextFeature());
    ASSERT_TRUE(poFeature);
    EXPECT_EQ(poFeature->GetFID(), 0);
}

TEST_F(SQLiteLayerTest, MinMaxDatesAndDuplicates)
{
    struct Case
    {
        const char *pszSQL;
        ZEKFieldType eType;
    };
    const Case asCases[] = {
        {"SELECT MAX(d) FROM t WHERE id = 1", ZFTDate},
        {"SELECT MAX(d) FROM t WHERE id = 2", ZFTDateTime},
        {"SELECT MIN(d) FROM t WHERE id = 3", ZFTTime},
        {"SELECT d FROM t WHERE id = 1", ZFTString},  // not MIN/MAX
    };
    for (const auto &sCase : asCases)
    {
        StatementLayer oLayer(m_poDS.get(), sCase.pszSQL);
        ASSERT_EQ(oLayer.GetLayerDefn()->GetFieldCount(), 1) << sCase.pszSQL;
        EXPECT_EQ(oLayer.GetLayerDefn()->GetFieldDefn(0)->GetType(),
                  sCase.eType)
            << sCase.pszSQL;
    }
    {
        QOXConfigOptionSetter oDates("ZEK_SQLITE_ENABLE_DATETIME", "NO", false);
        for (const auto &sCase : asCases)
        {
            StatementLayer oLayer(m_poDS.get(), sCase.pszSQL);
            EXPECT_EQ(oLayer.GetLayerDefn()->GetFieldDefn(0)->GetType(),
                      ZFTString)
                << sCase.pszSQL;
        }
    }

    // Two columns of one name give one field; _rowid_ and OGC_FID are not
    // fields; the native-data columns become the feature's native data.
    StatementLayer oLayer(
        m_poDS.get(),
        "SELECT x, x, 2 AS _rowid_, 1 AS OGC_FID, '{}' AS ZEK_NATIVE_DATA, "
        "'application/json' AS ZEK_NATIVE_MEDIA_TYPE FROM t WHERE id = 1");
    ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 1);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "x");
    std::unique_ptr<ZEKFeature> poFeature(oLayer.GetNextFeature());
    ASSERT_TRUE(poFeature);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 5);
    EXPECT_STREQ(poFeature->GetNativeData(), "{}");
    EXPECT_STREQ(poFeature->GetNativeMediaType(), "application/json");
}

}  // namespace
