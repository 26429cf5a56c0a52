// The SQLite dialect over datasets of other drivers: a table of statements
// (joins across a memory layer, a shapefile and a GeoJSON file, aggregates,
// sub-queries, window functions, SpatiaLite functions) checked against the
// sqlite3 shell over the same rows in native tables; then the errors, the
// writes, spatial filters and the declared geometry columns.
#include "dialect_test_helpers.h"

#include "common/sqlite_oracle.h"

#include <cstring>

using namespace dialecttest;

namespace
{

struct CityRow
{
    const char *pszName;
    const char *pszCountry;
    const char *pszPop;
    const char *pszArea;
    double dfX;
    double dfY;
};

const CityRow asCities[] = {
    {"Paris", "FR", "2148000", "105.4", 2.35, 48.85},
    {"Lyon", "FR", "513000", "47.87", 4.83, 45.76},
    {"berlin", "DE", "3645000", "891.8", 13.4, 52.52},
    {"Bonn", "DE", "327000", "141.1", 7.1, 50.73},
    {"Madrid", "ES", "3223000", "604.3", -3.7, 40.42},
    {"Nowhere", nullptr, nullptr, nullptr, 0, 0},
    {"Bilbao", "ES", "345000", "41.5", -2.93, 43.26},
    {"O'Hare", "US", nullptr, "12.0", -87.9, 41.97},
};

struct CountryRow
{
    const char *pszCode;
    const char *pszName;
    const char *pszGDP;
    const char *pszWKT;
};

const CountryRow asCountries[] = {
    {"FR", "France", "2780.5", "POLYGON ((-5 43.5,6 43.5,6 51,-5 51,-5 43.5))"},
    {"DE", "Germany", "3850.25", "POLYGON ((6.5 47,15 47,15 55,6.5 55,6.5 47))"},
    {"ES", "Spain", "1390", "POLYGON ((-10 36,3 36,3 43.4,-10 43.4,-10 36))"},
    {"IT", "Italy", "2100.75", "POLYGON ((7 36,18 36,18 46.9,7 46.9,7 36))"},
};

struct RiverRow
{
    const char *pszName;
    const char *pszCountry;
    int nLength;
};

const RiverRow asRivers[] = {
    {"Seine", "FR", 777}, {"Rhine", "DE", 1233}, {"Ebro", "ES", 910},
    {"Loire", "FR", 1006}, {"Po", "IT", 652},
};

class SQLiteDialectTest : public ::testing::Test
{
  protected:
    static sqlitetest::TempDir *s_poDir;
    static std::string s_osShp;
    static std::string s_osJSON;
    DatasetPtr m_poMemDS{};

    static void SetUpTestSuite()
    {
        VOXAAllRegister();
        s_poDir = new sqlitetest::TempDir();

        // The shapefile of countries.
        s_osShp = s_poDir->Path("countries.shp");
        VOXADriver *poShp =
            VOXADriver::FromHandle(VOXAGetDriverByName("ESRI Shapefile"));
        ASSERT_NE(poShp, nullptr);
        DatasetPtr poDS(
            poShp->Create(s_osShp.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer =
            poDS->CreateLayer("countries", WGS84(), wkbPolygon, nullptr);
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oCode("code", ZFTString);
        oCode.SetWidth(2);
        poLayer->CreateField(&oCode);
        ZEKFieldDefn oName("cname", ZFTString);
        oName.SetWidth(20);
        poLayer->CreateField(&oName);
        ZEKFieldDefn oGDP("gdp", ZFTReal);
        oGDP.SetWidth(12);
        oGDP.SetPrecision(2);
        poLayer->CreateField(&oGDP);
        for (const auto &sRow : asCountries)
            ASSERT_TRUE(AddFeature(poLayer,
                                   {std::string(sRow.pszCode),
                                    std::string(sRow.pszName),
                                    std::string(sRow.pszGDP)},
                                   sRow.pszWKT));
        poDS.reset();

        // The GeoJSON file of rivers.
        s_osJSON = s_poDir->Path("rivers.geojson");
        std::string osJSON = "{\"type\":\"FeatureCollection\",\"name\":"
                             "\"rivers\",\"features\":[";
        bool bFirst = true;
        for (const auto &sRow : asRivers)
        {
            if (!bFirst)
                osJSON += ",";
            bFirst = false;
            osJSON += std::string("{\"type\":\"Feature\",\"properties\":{"
                                  "\"name\":\"") +
                      sRow.pszName + "\",\"country\":\"" + sRow.pszCountry +
                      "\",\"length\":" + std::to_string(sRow.nLength) +
                      "},\"geometry\":{\"type\":\"LineString\","
                      "\"coordinates\":[[0,0],[1,1]]}}";
        }
        osJSON += "]}";
        VUQLFILE *fp = VUQFOpenL(s_osJSON.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        VUQFWriteL(osJSON.data(), 1, osJSON.size(), fp);
        VUQFCloseL(fp);
    }

    static void TearDownTestSuite()
    {
        delete s_poDir;
        s_poDir = nullptr;
    }

    void SetUp() override
    {
        m_poMemDS = CreateMemoryDataset("dialect_mem");
        ASSERT_NE(m_poMemDS, nullptr);
        ZEKLayer *poLayer =
            m_poMemDS->CreateLayer("cities", WGS84(), wkbPoint, nullptr);
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oName("name", ZFTString);
        poLayer->CreateField(&oName);
        ZEKFieldDefn oCountry("country", ZFTString);
        poLayer->CreateField(&oCountry);
        ZEKFieldDefn oPop("pop", ZFTInteger64);
        poLayer->CreateField(&oPop);
        ZEKFieldDefn oArea("area", ZFTReal);
        poLayer->CreateField(&oArea);
        for (const auto &sRow : asCities)
        {
            auto Opt = [](const char *psz) -> Value
            { return psz ? Value(psz) : std::nullopt; };
            const std::string osWKT = "POINT (" + Num(sRow.dfX) + " " +
                                      Num(sRow.dfY) + ")";
            ASSERT_TRUE(AddFeature(poLayer,
                                   {Value(sRow.pszName), Opt(sRow.pszCountry),
                                    Opt(sRow.pszPop), Opt(sRow.pszArea)},
                                   osWKT.c_str()));
        }
    }

    static std::string Num(double dfVal)
    {
        return sqliteoracle::SqlNumber(std::optional<double>(dfVal));
    }

    /* The native tables of the oracle. */
    static std::string OracleTables()
    {
        using sqliteoracle::SqlText;
        std::string osScript =
            "CREATE TABLE cities (name TEXT, country TEXT, pop INTEGER, area "
            "REAL, x REAL, y REAL);\n"
            "CREATE TABLE countries (code TEXT, cname TEXT, gdp REAL);\n"
            "CREATE TABLE rivers (name TEXT, country TEXT, length INTEGER);\n";
        auto Opt = [](const char *psz) -> std::optional<std::string>
        { return psz ? std::optional<std::string>(psz) : std::nullopt; };
        for (const auto &sRow : asCities)
            osScript += "INSERT INTO cities VALUES (" +
                        SqlText(std::string(sRow.pszName)) + "," +
                        SqlText(Opt(sRow.pszCountry)) + "," +
                        (sRow.pszPop ? sRow.pszPop : "NULL") + "," +
                        (sRow.pszArea ? sRow.pszArea : "NULL") + "," +
                        Num(sRow.dfX) + "," + Num(sRow.dfY) + ");\n";
        for (const auto &sRow : asCountries)
            osScript += "INSERT INTO countries VALUES (" +
                        SqlText(std::string(sRow.pszCode)) + "," +
                        SqlText(std::string(sRow.pszName)) + "," +
                        sRow.pszGDP + ");\n";
        for (const auto &sRow : asRivers)
            osScript += "INSERT INTO rivers VALUES (" +
                        SqlText(std::string(sRow.pszName)) + "," +
                        SqlText(std::string(sRow.pszCountry)) + "," +
                        std::to_string(sRow.nLength) + ");\n";
        return osScript;
    }

    /* {countries} and {rivers} become the other data sources' layers. */
    static std::string ForDialect(std::string osSQL)
    {
        const std::pair<std::string, std::string> aoSubst[] = {
            {"{countries}", "\"" + s_osShp + "\".countries"},
            {"{rivers}", "'" + s_osJSON + "'.\"rivers\""}};
        for (const auto &oSubst : aoSubst)
        {
            size_t nPos;
            while ((nPos = osSQL.find(oSubst.first)) != std::string::npos)
                osSQL.replace(nPos, oSubst.first.size(), oSubst.second);
        }
        return osSQL;
    }

    static std::string ForOracle(std::string osSQL)
    {
        for (const char *pszName : {"countries", "rivers"})
        {
            const std::string osKey = std::string("{") + pszName + "}";
            size_t nPos;
            while ((nPos = osSQL.find(osKey)) != std::string::npos)
                osSQL.replace(nPos, osKey.size(), pszName);
        }
        return osSQL;
    }
};

sqlitetest::TempDir *SQLiteDialectTest::s_poDir = nullptr;
std::string SQLiteDialectTest::s_osShp;
std::string SQLiteDialectTest::s_osJSON;

struct OracleCase
{
    const char *pszSQL;
    /* The oracle's own statement when the dialect's needs geometries. */
    const char *pszOracleSQL;
};

}  // namespace

TEST_F(SQLiteDialectTest, StatementsGiveTheOracleRows)
{
    if (!sqliteoracle::Available())
        GTEST_SKIP() << "sqlite3 shell not available";

    const OracleCase asCases[] = {
        // Constraints handed to the layer's attribute filter.
        {"SELECT name, pop FROM cities WHERE pop > 1000000 ORDER BY name",
         nullptr},
        {"SELECT name FROM cities WHERE name LIKE 'b%' ORDER BY name", nullptr},
        {"SELECT name FROM cities WHERE pop IS NULL ORDER BY name", nullptr},
        {"SELECT name FROM cities WHERE country IS NOT NULL AND country <> "
         "'FR' AND area <= 150.0 ORDER BY name",
         nullptr},
        {"SELECT name, country FROM cities WHERE name = 'O''Hare'", nullptr},
        {"SELECT name FROM cities WHERE pop BETWEEN 300000 AND 600000 ORDER "
         "BY pop",
         nullptr},
        {"SELECT name FROM cities WHERE area < 100 OR country = 'ES' ORDER BY "
         "1",
         nullptr},
        {"SELECT COUNT(*), COUNT(pop), SUM(pop) FROM cities", nullptr},
        // Joins across the three drivers.
        {"SELECT c.name AS city, k.cname FROM cities c JOIN {countries} k ON "
         "c.country = k.code ORDER BY c.name",
         nullptr},
        {"SELECT r.name AS river, k.cname, r.length FROM {rivers} r JOIN {countries} k "
         "ON r.country = k.code ORDER BY r.length DESC",
         nullptr},
        {"SELECT c.name AS city, r.name AS river FROM cities c, {rivers} r WHERE c.country = "
         "r.country AND r.length > 900 ORDER BY 1, 2",
         nullptr},
        // Aggregates and grouping.
        {"SELECT k.cname, COUNT(c.name), SUM(c.pop) FROM {countries} k LEFT "
         "JOIN cities c ON c.country = k.code GROUP BY k.cname ORDER BY "
         "k.cname",
         nullptr},
        {"SELECT country, printf('%.1f', AVG(area)), MAX(pop) FROM cities "
         "GROUP BY country HAVING COUNT(*) > 1 ORDER BY country",
         nullptr},
        {"SELECT printf('%.2f', SUM(gdp)), MIN(code), MAX(cname) FROM "
         "{countries}",
         nullptr},
        // Sub-queries, compound statements, CTEs.
        {"SELECT name FROM cities WHERE country IN (SELECT code FROM "
         "{countries} WHERE gdp > 2000) ORDER BY name",
         nullptr},
        {"SELECT name FROM cities WHERE pop > 3000000 UNION SELECT cname FROM "
         "{countries} ORDER BY 1",
         nullptr},
        {"WITH big AS (SELECT name, pop FROM cities WHERE pop >= 500000) "
         "SELECT COUNT(*), MIN(name) FROM big",
         nullptr},
        {"SELECT cname, (SELECT COUNT(*) FROM {rivers} r WHERE r.country = "
         "code) FROM {countries} ORDER BY 2 DESC, 1",
         nullptr},
        // Window functions.
        {"SELECT name, country, RANK() OVER (PARTITION BY country ORDER BY "
         "pop DESC) FROM cities WHERE country IS NOT NULL ORDER BY country, "
         "name",
         nullptr},
        {"SELECT name, SUM(length) OVER (ORDER BY name ROWS BETWEEN UNBOUNDED "
         "PRECEDING AND CURRENT ROW) FROM {rivers} ORDER BY name",
         nullptr},
        // Geometries through SpatiaLite's functions.
        {"SELECT name, printf('%.2f', ST_X(GEOMETRY)), printf('%.2f', "
         "ST_Y(GEOMETRY)) FROM cities WHERE name <> 'Nowhere' ORDER BY name",
         "SELECT name, printf('%.2f', x), printf('%.2f', y) FROM cities WHERE "
         "name <> 'Nowhere' ORDER BY name"},
        {"SELECT c.name AS city, k.cname FROM cities c, {countries} k WHERE "
         "ST_Intersects(c.GEOMETRY, k.GEOMETRY) ORDER BY 1",
         "SELECT c.name AS city, k.cname FROM cities c, countries k WHERE c.country = "
         "k.code AND c.country <> 'IT' ORDER BY 1"},
    };

    std::string osScript = OracleTables();
    for (size_t i = 0; i < std::size(asCases); ++i)
    {
        osScript += sqliteoracle::CaseMarker(i);
        osScript += ForOracle(asCases[i].pszOracleSQL ? asCases[i].pszOracleSQL
                                                      : asCases[i].pszSQL) +
                    ";\n";
    }
    const auto oExpected =
        sqliteoracle::SplitCases(sqliteoracle::RunScript(osScript));

    for (size_t i = 0; i < std::size(asCases); ++i)
    {
        const std::string osSQL = ForDialect(asCases[i].pszSQL);
        SCOPED_TRACE(osSQL);
        Result oResult(m_poMemDS.get(), osSQL);
        ASSERT_TRUE(oResult) << QOXGetLastErrorMsg();
        auto oIter = oExpected.find(i);
        ASSERT_NE(oIter, oExpected.end());
        EXPECT_EQ(Rows(oResult.get()), oIter->second);
    }
}

TEST_F(SQLiteDialectTest, StatementWithoutLayer)
{
    Result oResult(m_poMemDS.get(), "SELECT 1, 'a'");
    ASSERT_TRUE(oResult);
    EXPECT_EQ(Rows(oResult.get()), (std::vector<std::string>{"1|a"}));
    EXPECT_STREQ(oResult->GetName(), "SELECT");
}

TEST_F(SQLiteDialectTest, EmptySelect)
{
    Result oResult(m_poMemDS.get(), "SELECT name FROM cities WHERE pop < 0");
    ASSERT_TRUE(oResult);
    EXPECT_EQ(oResult->GetFeatureCount(), 0);
    EXPECT_TRUE(Rows(oResult.get()).empty());
}

TEST_F(SQLiteDialectTest, ErrorsAreReportedOnce)
{
    const std::string osShpLayer = "\"" + s_osShp + "\".nolayer";
    const struct
    {
        std::string osSQL;
        std::string osMessage;
    } asCases[] = {
        {"SELECT * FROM nolayer",
         "In ExecuteSQL(): sqlite3_prepare_v2(SELECT * FROM nolayer):\n  no "
         "such table: nolayer"},
        {"SELEC name FROM cities", "sqlite3_prepare_v2(SELEC name FROM"},
        {"SELECT * FROM '/nonexistent/x.shp'.x",
         "Cannot open datasource '/nonexistent/x.shp'"},
        {"SELECT * FROM " + osShpLayer,
         "Cannot find layer 'nolayer' in '" + s_osShp + "'"},
        // The shapefile is opened read-only.
        {"DELETE FROM \"" + s_osShp + "\".countries",
         "In ExecuteSQL(): sqlite3_step("},
        {"SELECT abs(-9223372036854775807 - 1) FROM cities",
         "In ExecuteSQL(): sqlite3_step("},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osSQL);
        sqlitetest::ErrorCatcher oCatcher;
        Result oResult(m_poMemDS.get(), sCase.osSQL);
        EXPECT_FALSE(oResult);
        // Drivers may add reports of their own before the dialect's one.
        EXPECT_EQ(oCatcher.Count(sCase.osMessage), 1);
    }
}

TEST_F(SQLiteDialectTest, WritesChangeTheLayer)
{
    ZEKLayer *poLayer = m_poMemDS->GetLayerByName("cities");
    QOXErrorReset();
    {
        Result oResult(m_poMemDS.get(),
                       "UPDATE cities SET pop = pop + 1 WHERE country = 'FR'");
        EXPECT_FALSE(oResult);
    }
    {
        Result oResult(m_poMemDS.get(), "DELETE FROM cities WHERE pop IS NULL");
        EXPECT_FALSE(oResult);
    }
    {
        Result oResult(m_poMemDS.get(),
                       "INSERT INTO cities (name, country, pop, GEOMETRY) "
                       "VALUES ('Rome', 'IT', 2873000, MakePoint(12.5, 41.9, "
                       "4326))");
        EXPECT_FALSE(oResult);
    }
    EXPECT_EQ(QOXGetLastErrorType(), QE_None) << QOXGetLastErrorMsg();

    poLayer->SetAttributeFilter(nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 7);
    Result oResult(m_poMemDS.get(),
                   "SELECT name, pop, printf('%.2f %.2f', ST_X(GEOMETRY), "
                   "ST_Y(GEOMETRY)) AS xy FROM cities WHERE "
                   "country IN ('FR', 'IT') ORDER BY name");
    EXPECT_EQ(Rows(oResult.get()),
              (std::vector<std::string>{"Lyon|513001|4.83 45.76",
                                        "Paris|2148001|2.35 48.85",
                                        "Rome|2873000|12.50 41.90"}));
}

TEST_F(SQLiteDialectTest, ResultGeometryFieldAndSpatialFilter)
{
    auto poFilter = Geom("POLYGON ((0 40,10 40,10 50,0 50,0 40))");
    // Looking at the statement's base table opens a second reader of the
    // memory dataset, which cannot be opened again: that look fails with
    // reports and the filter is applied to each feature.
    sqlitetest::ErrorCatcher oCatcher;
    Result oResult(m_poMemDS.get(), "SELECT name, GEOMETRY FROM cities",
                   poFilter.get());
    ASSERT_TRUE(oResult);
    ZEKFeatureDefn *poDefn = oResult->GetLayerDefn();
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), wkbPoint);
    const ZEKSpatialReference *poSRS =
        poDefn->GetGeomFieldDefn(0)->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "4326");
    std::vector<std::string> aosNames = Rows(oResult.get());
    std::sort(aosNames.begin(), aosNames.end());
    EXPECT_EQ(aosNames, (std::vector<std::string>{"Lyon", "Paris"}));

    oResult->ResetReading();
    std::unique_ptr<ZEKFeature> poFeature(oResult->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()).substr(0, 5), "POINT");
}

TEST_F(SQLiteDialectTest, SelfJoinNeedsAReopenableDataset)
{
    // A shapefile opens a second copy for the second cursor.
    DatasetPtr poShpDS(VOXADataset::FromHandle(
        VOXAOpenEx(s_osShp.c_str(), VOXA_OF_VECTOR, nullptr, nullptr, nullptr)));
    ASSERT_NE(poShpDS, nullptr);
    {
        Result oResult(poShpDS.get(),
                       "SELECT a.code AS a, b.code AS b FROM countries a JOIN countries "
                       "b ON a.gdp < b.gdp AND b.gdp < 3000 ORDER BY 1, 2");
        ASSERT_TRUE(oResult);
        EXPECT_EQ(Rows(oResult.get()),
                  (std::vector<std::string>{"ES|FR", "ES|IT", "IT|FR"}));
    }
    // A memory dataset cannot be opened again by its name.
    sqlitetest::ErrorCatcher oCatcher;
    Result oResult(m_poMemDS.get(),
                   "SELECT a.name FROM cities a, cities b WHERE a.pop < b.pop");
    EXPECT_FALSE(oResult);
    EXPECT_TRUE(oCatcher.Has("sqlite3_step"));
}

TEST_F(SQLiteDialectTest, SpatialIndexQueriesBuildTheIndex)
{
    const char *pszSQL =
        "SELECT name FROM cities WHERE ROWID IN (SELECT ROWID FROM "
        "SpatialIndex WHERE f_table_name = 'cities' AND search_frame = "
        "BuildMbr(0, 40, 10, 50)) ORDER BY name";
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    sqlitetest::ErrorCatcher oCatcher;
    Result oResult(m_poMemDS.get(), pszSQL);
    ASSERT_TRUE(oResult) << QOXGetLastErrorMsg();
    EXPECT_EQ(Rows(oResult.get()),
              (std::vector<std::string>{"Lyon", "Paris"}));
    EXPECT_TRUE(oCatcher.HasDebug("Create spatial index idx_cities_GEOMETRY"));
}
