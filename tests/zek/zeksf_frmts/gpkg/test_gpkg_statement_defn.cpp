// Definitions built from the result columns of arbitrary statements on a
// GeoPackage connection, read through the row reader of the layer base.
#include "gpkg_test_helpers.h"

#include <memory>

namespace
{

using gpkgtest::DatasetHolder;
using gpkgtest::MakeWithPython;
using gpkgtest::OpenGPKG;
using gpkgtest::TempDir;

/* The smallest statement-backed layer: its definition comes from the first
 * row of the statement, and each reset prepares the statement again. */
class StatementLayer final : public ZEKGeoPackageLayer
{
    std::string m_osSQL;

  public:
    StatementLayer(VOXAGeoPackageDataset *poDS, const char *pszSQL)
        : ZEKGeoPackageLayer(poDS), m_osSQL(pszSQL)
    {
        sqlite3_stmt *hStmt = nullptr;
        sqlite3_prepare_v2(poDS->GetDB(), pszSQL, -1, &hStmt, nullptr);
        if (hStmt)
            sqlite3_step(hStmt);
        BuildFeatureDefnFromStatement("SELECT", hStmt);
        sqlite3_finalize(hStmt);
    }
    ZEKErrorCode ResetStatement() override
    {
        FinalizeStatement();
        m_bDoStep = true;
        return sqlite3_prepare_v2(m_poDS->GetDB(), m_osSQL.c_str(), -1,
                                  &m_poQueryStatement,
                                  nullptr) == SQLITE_OK
                   ? ZEKERR_NONE
                   : ZEKERR_FAILURE;
    }
};

class GPKGStatementTest : public ::testing::Test
{
  protected:
    TempDir m_oDir{};
    DatasetHolder m_poDS{};

    void SetUp() override
    {
        GPKG_SKIP_WITHOUT_ORACLE();
        gpkgtest::RegisterDrivers();
        const std::string osPath = m_oDir.Path("s.gpkg");
        MakeWithPython(
            osPath,
            "core(con)\n"
            "features(con, 't', 'POINT', [(blob('POINT (1 2)'), 1, 'a'), "
            "(blob('POINT (3 4)'), 2, 'b'), (blob('POINT (5 6)'), 3, 'c')], "
            "cols='v SMALLINT, name TEXT(8)', colnames=('v', 'name'))\n"
            "features(con, 't2', 'POINT', [blob('POINT (1 2)')])\n"
            "con.execute('CREATE TABLE bl (id INTEGER PRIMARY KEY, g BLOB)')\n"
            "con.execute('INSERT INTO bl (g) VALUES (?)', "
            "(blob('LINESTRING (0 0, 1 1)'),))\n");
        m_poDS.reset(OpenGPKG(osPath));
        ASSERT_NE(m_poDS, nullptr);
    }
};

}  // namespace

TEST_F(GPKGStatementTest, ColumnsFromLayersAndValues)
{
    {
        // No FID: rows are numbered from 0, again after a reset.
        StatementLayer oLayer(m_poDS.get(), "SELECT v, name FROM t");
        ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();
        ASSERT_EQ(poDefn->GetFieldCount(), 2);
        EXPECT_EQ(poDefn->GetFieldDefn(0)->GetSubType(), ZFSTInt16);
        EXPECT_EQ(poDefn->GetFieldDefn(1)->GetWidth(), 8);
        EXPECT_STREQ(oLayer.GetFIDColumn(), "");
        for (int nPass = 0; nPass < 2; ++nPass)
        {
            std::vector<VIntBig> anFIDs;
            for (auto &&poFeature : &oLayer)
                anFIDs.push_back(poFeature->GetFID());
            EXPECT_EQ(anFIDs, (std::vector<VIntBig>{0, 1, 2}));
            oLayer.ResetReading();
        }
    }
    {
        // FID and geometry taken from the table layer.
        StatementLayer oLayer(m_poDS.get(), "SELECT fid, geom, v, v FROM t");
        ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();
        EXPECT_STREQ(oLayer.GetFIDColumn(), "fid");
        ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
        EXPECT_EQ(poDefn->GetGeomType(), wkbPoint);
        EXPECT_NE(poDefn->GetGeomFieldDefn(0)->GetSpatialRef(), nullptr);
        EXPECT_EQ(poDefn->GetFieldCount(), 1);
        std::unique_ptr<ZEKFeature> poFeature(oLayer.GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 1);
        EXPECT_EQ(poFeature->GetGeometryRef()->exportToWkt(), "POINT (1 2)");
    }
    {
        // Two FID candidates: neither is the FID.
        StatementLayer oLayer(m_poDS.get(),
                              "SELECT a.fid AS fa, b.fid AS fb FROM t a JOIN "
                              "t2 b ON a.fid = b.fid");
        EXPECT_STREQ(oLayer.GetFIDColumn(), "");
        EXPECT_EQ(oLayer.GetLayerDefn()->GetFieldCount(), 2);
    }
    {
        // A blob holding a geometry becomes the geometry field.
        StatementLayer oLayer(m_poDS.get(), "SELECT g AS gg FROM bl");
        ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();
        ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
        EXPECT_EQ(poDefn->GetGeomType(), wkbLineString);
        EXPECT_EQ(poDefn->GetFieldCount(), 0);
    }
}

TEST_F(GPKGStatementTest, IntegerPromotion)
{
    {
        StatementLayer oLayer(m_poDS.get(),
                              "SELECT 5000000000 AS a, 5 AS b, 1.5 AS c");
        ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();
        EXPECT_EQ(poDefn->GetFieldDefn(0)->GetType(), ZFTInteger64);
        EXPECT_EQ(poDefn->GetFieldDefn(1)->GetType(), ZFTInteger);
        EXPECT_EQ(poDefn->GetFieldDefn(2)->GetType(), ZFTReal);
    }
    QOXConfigOptionSetter oSet("ZEK_PROMOTE_TO_INTEGER64", "YES", false);
    StatementLayer oLayer(m_poDS.get(), "SELECT 5000000000 AS a, 5 AS b");
    EXPECT_EQ(oLayer.GetLayerDefn()->GetFieldDefn(1)->GetType(), ZFTInteger64);
}
