// spatial_ref_sys in the library's own schema and in SpatiaLite's: CRSs are
// inserted and found again, and what comes back is the same CRS for PROJ
// (pyproj as the oracle).
#include "sqlite_test_helpers.h"

#include "voxa_priv.h"

#include <sstream>

using namespace sqlitetest;

namespace
{

struct SRSCase
{
    const char *pszDefinition;  // for SetFromUserInput
    int nExpectedId;            // 0: a new id (50000 or the maximum + 1)
};

// A custom CRS first: in the empty table of the library's schema it gets
// 50000; later new ids follow the table's maximum.
const SRSCase asSRSCases[] = {
    {"+proj=lcc +lat_0=45 +lon_0=5 +lat_1=44 +lat_2=46 +x_0=1000 +y_0=2000 "
     "+ellps=GRS80 +units=m +no_defs +type=crs",
     0},
    {"EPSG:4326", 4326},
    {"EPSG:32631", 32631},
    {"EPSG:2154", 2154},
    {"+proj=tmerc +lat_0=0 +lon_0=12.5 +k=0.9996 +x_0=500000 +y_0=0 "
     "+ellps=intl +units=m +no_defs +type=crs",
     0},
};

class SQLiteSRSTest : public ::testing::TestWithParam<bool>
{
  protected:
    TempDir m_oDir{};
    static void SetUpTestSuite()
    {
        RegisterZEKSQLite();
    }
};

TEST_P(SQLiteSRSTest, InsertLookupAndCompareWithPROJ)
{
    const bool bSpatiaLite = GetParam();
    if (bSpatiaLite)
        SQLITE_SKIP_WITHOUT_SPATIALITE();
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    VOXADriver *poDriver =
        VOXADriver::FromHandle(VOXAGetDriverByName("SQLite"));
    ASSERT_NE(poDriver, nullptr);
    const std::string osDB = m_oDir.Path("srs.db");
    const char *const apszOptions[] = {
        bSpatiaLite ? "SPATIALITE=YES" : "SPATIALITE=NO", nullptr};

    std::vector<int> anIds;
    std::vector<std::string> aosWKT;
    {
        std::unique_ptr<VOXADataset> poVDS(
            poDriver->Create(osDB.c_str(), 0, 0, 0, VDT_Unknown, apszOptions));
        ASSERT_TRUE(poVDS);
        auto *poDS = static_cast<ZEKSQLiteDataSource *>(poVDS.get());
        EXPECT_EQ(poDS->LookupSRS(0), nullptr);
        EXPECT_EQ(poDS->LookupSRS(-1), nullptr);
        for (const auto &sCase : asSRSCases)
        {
            const int nMaxBefore =
                SQLGetInteger(poDS->GetDB(),
                              "SELECT MAX(srid) FROM spatial_ref_sys", nullptr);
            ZEKSpatialReference oSRS;
            ASSERT_EQ(oSRS.SetFromUserInput(sCase.pszDefinition), ZEKERR_NONE);
            const int nId = poDS->LookupOrInsertSRSId(&oSRS);
            if (sCase.nExpectedId != 0)
                EXPECT_EQ(nId, sCase.nExpectedId) << sCase.pszDefinition;
            else
                EXPECT_EQ(nId, nMaxBefore == 0 ? 50000 : nMaxBefore + 1)
                    << sCase.pszDefinition;
            // Found again, by identity and by content.
            EXPECT_EQ(poDS->LookupOrInsertSRSId(&oSRS), nId);
            ZEKSpatialReference oSame(oSRS);
            EXPECT_EQ(poDS->LookupOrInsertSRSId(&oSame), nId);
            anIds.push_back(nId);
            char *pszWKT = nullptr;
            oSRS.exportToWkt(&pszWKT);
            aosWKT.push_back(pszWKT);
            QOXFree(pszWKT);
        }
    }

    // A fresh data source reads them back from the table.
    const char *const apszDrivers[] = {"SQLite", nullptr};
    std::unique_ptr<VOXADataset> poVDS(VOXADataset::FromHandle(VOXAOpenEx(
        osDB.c_str(), VOXA_OF_VECTOR, apszDrivers, nullptr, nullptr)));
    ASSERT_TRUE(poVDS);
    auto *poDS = static_cast<ZEKSQLiteDataSource *>(poVDS.get());
    std::ostringstream oScript;
    oScript << "from pyproj import CRS\npairs = [\n";
    for (size_t i = 0; i < anIds.size(); ++i)
    {
        ZEKSpatialReference *poSRS = poDS->LookupSRS(anIds[i]);
        ASSERT_NE(poSRS, nullptr) << anIds[i];
        // Asked twice: the cache answers the same object.
        EXPECT_EQ(poDS->LookupSRS(anIds[i]), poSRS);
        char *pszWKT = nullptr;
        poSRS->exportToWkt(&pszWKT);
        oScript << "  (r'''" << aosWKT[i] << "''', r'''" << pszWKT << "'''),\n";
        QOXFree(pszWKT);
    }
    oScript << "]\nfor a, b in pairs:\n"
               "    print(CRS.from_wkt(a).equals(CRS.from_wkt(b), "
               "ignore_axis_order=True))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(oScript.str(), osOut)) << osOut;
    std::string osExpected;
    for (size_t i = 0; i < anIds.size(); ++i)
        osExpected += "True\n";
    EXPECT_EQ(osOut, osExpected);
}

INSTANTIATE_TEST_SUITE_P(BothSchemas, SQLiteSRSTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &oInfo)
                         { return oInfo.param ? "SpatiaLite" : "Library"; });

// SpatiaLite rows under a lower-case "epsg" authority are matched; an
// authority the table does not know is inserted under 'ZEK'.
TEST(SQLiteSRS, AuthorityMatchingInSpatiaLiteTable)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    RegisterZEKSQLite();
    TempDir oDir;
    const std::string osDB = oDir.Path("auth.sqlite");
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(
        osDB, true,
        "con.executescript(\"\"\"\n"
        SQLITE_LEGACY_SPATIALITE_TABLES
        "INSERT INTO spatial_ref_sys VALUES (7, 'epsg', 4326, 'WGS 84',"
        " '+proj=longlat +datum=WGS84 +no_defs');\n"
        "\"\"\")",
        osOut))
        << osOut;
    const char *const apszDrivers[] = {"SQLite", nullptr};
    std::unique_ptr<VOXADataset> poVDS(VOXADataset::FromHandle(
        VOXAOpenEx(osDB.c_str(), VOXA_OF_VECTOR | VOXA_OF_UPDATE, apszDrivers,
                   nullptr, nullptr)));
    ASSERT_TRUE(poVDS);
    auto *poDS = static_cast<ZEKSQLiteDataSource *>(poVDS.get());
    ASSERT_TRUE(poDS->IsSpatialiteDB());

    ZEKSpatialReference oWGS84;
    oWGS84.importFromEPSG(4326);
    EXPECT_EQ(poDS->LookupOrInsertSRSId(&oWGS84), 7);

    ZEKSpatialReference oCustom;
    ASSERT_EQ(oCustom.SetFromUserInput("+proj=merc +lon_0=7 +ellps=WGS84 "
                                       "+units=m +no_defs +type=crs"),
              ZEKERR_NONE);
    EXPECT_EQ(poDS->LookupOrInsertSRSId(&oCustom), 8);
    auto oResult = SQLQuery(poDS->GetDB(), "SELECT auth_name, auth_srid FROM "
                                           "spatial_ref_sys WHERE srid = 8");
    ASSERT_TRUE(oResult);
    ASSERT_EQ(oResult->RowCount(), 1);
    EXPECT_STREQ(oResult->GetValue(0, 0), "ZEK");
    EXPECT_STREQ(oResult->GetValue(1, 0), "8");

    // The legacy table has no WKT column: the PROJ string brings it back.
    ZEKSpatialReference *poBack = poDS->LookupSRS(8);
    ASSERT_NE(poBack, nullptr);
    EXPECT_TRUE(poBack->IsSame(&oCustom));
}

}  // namespace
