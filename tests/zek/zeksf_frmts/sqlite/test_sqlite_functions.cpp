// The SQL functions that come with the VirtualZEK module: version, zlib,
// geocoding (answered by a fetch callback), loading a data source's layers
// as tables, Transform3, hstore lookup and the zek_layer_ functions.
#include "dialect_test_helpers.h"

#include "../../../../zek/zeksf_frmts/sqlite/zeksqlitevirtualzek.h"

#include "qox_http.h"
#include "voxa.h"

#include <cmath>
#include <cstring>

using namespace dialecttest;

namespace
{

class SQLiteFunctionsTest : public ::testing::Test
{
  protected:
    sqlite3 *m_hDB = nullptr;
    sqlitetest::TempDir m_oDir{};

    static void SetUpTestSuite()
    {
        VOXAAllRegister();
    }

    void SetUp() override
    {
        sqlite3_open(":memory:", &m_hDB);
        char *pszErr = nullptr;
        ASSERT_EQ(sqlite3_extension_init(m_hDB, &pszErr, nullptr), SQLITE_OK);
    }
    void TearDown() override
    {
        sqlite3_close(m_hDB);
    }

    /* First column of the first row as text ("NULL" for NULL, blobs in
     * hexadecimal), or "ERROR: ..." */
    std::string One(const std::string &osSQL)
    {
        sqlite3_stmt *hStmt = nullptr;
        if (sqlite3_prepare_v2(m_hDB, osSQL.c_str(), -1, &hStmt, nullptr) !=
            SQLITE_OK)
            return std::string("ERROR: ") + sqlite3_errmsg(m_hDB);
        std::string osOut;
        if (sqlite3_step(hStmt) == SQLITE_ROW)
        {
            const int nType = sqlite3_column_type(hStmt, 0);
            if (nType == SQLITE_NULL)
                osOut = "NULL";
            else if (nType == SQLITE_BLOB)
            {
                const auto pabyData = static_cast<const unsigned char *>(
                    sqlite3_column_blob(hStmt, 0));
                for (int j = 0; j < sqlite3_column_bytes(hStmt, 0); ++j)
                {
                    char szHex[3];
                    snprintf(szHex, sizeof(szHex), "%02X", pabyData[j]);
                    osOut += szHex;
                }
            }
            else
                osOut = reinterpret_cast<const char *>(
                    sqlite3_column_text(hStmt, 0));
        }
        else
        {
            osOut = std::string("ERROR: ") + sqlite3_errmsg(m_hDB);
        }
        sqlite3_finalize(hStmt);
        return osOut;
    }

    /* The geometry and SRID of a blob given in hexadecimal. */
    static std::unique_ptr<ZEKGeometry> FromHex(const std::string &osHex,
                                                int *pnSRID)
    {
        std::vector<unsigned char> abyData;
        for (size_t i = 0; i + 1 < osHex.size(); i += 2)
            abyData.push_back(static_cast<unsigned char>(
                std::stoi(osHex.substr(i, 2), nullptr, 16)));
        ZEKGeometry *poGeom = nullptr;
        ZEKSQLiteImportSpatiaLiteGeometry(abyData.data(),
                                          static_cast<int>(abyData.size()),
                                          &poGeom, pnSRID);
        return std::unique_ptr<ZEKGeometry>(poGeom);
    }

    static std::string HexBlob(const char *pszWKT, int nSRID)
    {
        auto poGeom = Geom(pszWKT);
        unsigned char *pabyBlob = nullptr;
        const int nLen =
            ZEKSQLiteExportVirtualGeometry(poGeom.get(), nSRID, &pabyBlob);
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
};

}  // namespace

TEST_F(SQLiteFunctionsTest, VersionCompressionAndHStore)
{
    const struct
    {
        const char *pszSQL;
        std::string osExpected;
    } asCases[] = {
        {"SELECT zek_version()", VOXAVersionInfo("RELEASE_NAME")},
        {"SELECT zek_version('VERSION_NUM')", VOXAVersionInfo("VERSION_NUM")},
        {"SELECT zek_version(5)", VOXAVersionInfo("RELEASE_NAME")},
        // Text keeps its terminating zero byte.
        {"SELECT zek_inflate(zek_deflate('abc'))", "61626300"},
        {"SELECT zek_inflate(zek_deflate(X'00FF10', 9))", "00FF10"},
        {"SELECT zek_deflate('abc', 'x')", "NULL"},
        {"SELECT zek_deflate(12)", "NULL"},
        {"SELECT zek_inflate('abc')", "NULL"},
        {"SELECT zek_inflate(X'0102')", "NULL"},
        {"SELECT hstore_get_value('\"a\"=>\"b\", \"c\"=>\"d e\"', 'c')", "d e"},
        {"SELECT hstore_get_value('\"a\"=>\"b\"', 'z')", "NULL"},
        {"SELECT hstore_get_value('\"a\"=>\"b\"', 1)", "NULL"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszSQL);
        EXPECT_EQ(One(sCase.pszSQL), sCase.osExpected);
    }
}

TEST_F(SQLiteFunctionsTest, Transform3)
{
    const std::string osHex = One("SELECT Transform3(" +
                                  HexBlob("POINT (2 49)", 4326) +
                                  ", 4326, 3857)");
    int nSRID = 0;
    auto poGeom = FromHex(osHex, &nSRID);
    ASSERT_NE(poGeom, nullptr) << osHex;
    EXPECT_EQ(nSRID, 3857);
    const ZEKPoint *poPoint = poGeom->toPoint();
    // Web Mercator of (2, 49).
    EXPECT_NEAR(poPoint->getX(), 222638.98, 0.01);
    EXPECT_NEAR(poPoint->getY(), 6274861.39, 0.01);

    // A code that does not exist gives NULL, and the failed pair is kept.
    sqlite3 *hDB = nullptr;
    sqlite3_open(":memory:", &hDB);
    std::unique_ptr<ZEKSQLiteFunctionState> poState(
        ZEKSQLiteRegisterFunctions(hDB));
    EXPECT_FALSE(poState->IsTransformationCached(4326, 999999));
    sqlitetest::ErrorCatcher oCatcher;
    sqlite3_stmt *hStmt = nullptr;
    const std::string osSQL =
        "SELECT Transform3(" + HexBlob("POINT (2 49)", 4326) + ", 4326, 999999)";
    ASSERT_EQ(sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hStmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(hStmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_type(hStmt, 0), SQLITE_NULL);
    sqlite3_finalize(hStmt);
    EXPECT_TRUE(poState->IsTransformationCached(4326, 999999));
    EXPECT_EQ(poState->GetTransformation(4326, 999999), nullptr);
    sqlite3_close(hDB);

    EXPECT_EQ(One("SELECT Transform3(X'00', 4326, 3857)"), "NULL");
    EXPECT_EQ(One("SELECT Transform3('a', 4326, 3857)"), "NULL");
}

TEST_F(SQLiteFunctionsTest, LayerFunctions)
{
    const std::string osJSON = m_oDir.Path("lines.geojson");
    VUQLFILE *fp = VUQFOpenL(osJSON.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    const char *pszJSON =
        "{\"type\":\"FeatureCollection\",\"features\":["
        "{\"type\":\"Feature\",\"properties\":{\"a\":1},\"geometry\":{\"type\":"
        "\"LineString\",\"coordinates\":[[1,2,3],[4,5,6]]}},"
        "{\"type\":\"Feature\",\"properties\":{\"a\":2},\"geometry\":{\"type\":"
        "\"LineString\",\"coordinates\":[[-1,0,0],[2,7,1]]}}]}";
    VUQFWriteL(pszJSON, 1, strlen(pszJSON), fp);
    VUQFCloseL(fp);

    char *pszErr = nullptr;
    ASSERT_EQ(sqlite3_exec(m_hDB,
                           ("CREATE VIRTUAL TABLE l USING VirtualZEK('" +
                            osJSON + "')")
                               .c_str(),
                           nullptr, nullptr, &pszErr),
              SQLITE_OK)
        << (pszErr ? pszErr : "");
    EXPECT_EQ(One("SELECT zek_layer_GeometryType('l')"), "LINESTRING Z");
    EXPECT_EQ(One("SELECT zek_layer_FeatureCount('l')"), "2");
    // 3D coordinates of GeoJSON are in WGS 84 3D.
    EXPECT_EQ(One("SELECT zek_layer_SRID('\"l\"')"), "4979");
    int nSRID = 0;
    auto poExtent = FromHex(One("SELECT zek_layer_Extent('l')"), &nSRID);
    ASSERT_NE(poExtent, nullptr);
    EXPECT_EQ(WKT(poExtent.get()), "POLYGON ((-1 0,4 0,4 7,-1 7,-1 0))");
    EXPECT_EQ(nSRID, 4979);

    const struct
    {
        const char *pszSQL;
        const char *pszMessage;
    } asErrors[] = {
        {"SELECT zek_layer_FeatureCount('nosuch')",
         "VirtualZEK: ZEK2SQLITE_zek_layer_FeatureCount(): Unknown virtual "
         "table"},
        {"SELECT zek_layer_Extent(1)",
         "VirtualZEK: zek_layer_Extent(): Invalid argument type"},
        {"SELECT zek_layer_SRID(NULL)",
         "VirtualZEK: ZEK2SQLITE_zek_layer_SRID(): Invalid argument type"},
    };
    for (const auto &sCase : asErrors)
    {
        SCOPED_TRACE(sCase.pszSQL);
        sqlitetest::ErrorCatcher oCatcher;
        EXPECT_EQ(One(sCase.pszSQL), "NULL");
        EXPECT_EQ(oCatcher.Count(sCase.pszMessage), 1);
    }
    // Registered with one argument only.
    EXPECT_EQ(One("SELECT zek_layer_SRID('l', 2)").substr(0, 6), "ERROR:");
}

TEST_F(SQLiteFunctionsTest, DatasourceLoadLayers)
{
    const std::string osDir = m_oDir.Path("two");
    VUQMkdir(osDir.c_str(), 0755);
    for (const char *pszName : {"r1", "r2"})
    {
        VOXADriver *poShp =
            VOXADriver::FromHandle(VOXAGetDriverByName("ESRI Shapefile"));
        const std::string osPath = osDir + "/" + pszName + ".shp";
        DatasetPtr poDS(
            poShp->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
        ASSERT_NE(poDS, nullptr);
        poDS->CreateLayer(pszName, nullptr, wkbPoint, nullptr);
    }
    EXPECT_EQ(One("SELECT zek_datasource_load_layers('" + osDir + "', 0, 'p')"),
              "1");
    EXPECT_EQ(One("SELECT group_concat(name) FROM (SELECT name FROM "
                  "sqlite_master WHERE sql LIKE '%VirtualZEK%' ORDER BY name)"),
              "p_r1,p_r2");
    EXPECT_EQ(One("SELECT COUNT(*) FROM p_r2"), "0");

    sqlitetest::ErrorCatcher oCatcher;
    EXPECT_EQ(One("SELECT zek_datasource_load_layers('/nonexistent/dir')"),
              "0");
    EXPECT_EQ(oCatcher.Count("Cannot open /nonexistent/dir"), 1);
    EXPECT_EQ(One("SELECT zek_datasource_load_layers('" + osDir + "', 'x')"),
              "0");
}

namespace
{

/* Answers every request with a fixed Nominatim-like document and keeps the
 * URLs. */
struct FakeGeocoder
{
    std::vector<std::string> aosURLs{};

    static QOXHTTPResponse *Hook(const char *pszURL, QSLConstList,
                                 VOXAProgressCallback, void *,
                                 QOXHTTPDataSink, void *, void *pUserData)
    {
        static const char szAnswer[] =
            "<?xml version=\"1.0\"?>\n<searchresults>"
            "<place place_id=\"1\" lat=\"48.85\" lon=\"2.35\" "
            "display_name=\"Paris, France\"><city>Paris</city></place>"
            "<place place_id=\"2\" lat=\"33.66\" lon=\"-95.55\"/>"
            "</searchresults>";
        static_cast<FakeGeocoder *>(pUserData)->aosURLs.push_back(pszURL);
        auto psResult = static_cast<QOXHTTPResponse *>(
            QOXCalloc(1, sizeof(QOXHTTPResponse)));
        psResult->dataLength = static_cast<int>(strlen(szAnswer));
        psResult->data =
            static_cast<unsigned char *>(QOXMalloc(sizeof(szAnswer)));
        memcpy(psResult->data, szAnswer, sizeof(szAnswer));
        return psResult;
    }
};

}  // namespace

TEST_F(SQLiteFunctionsTest, Geocoding)
{
    FakeGeocoder oService;
    QOXHTTPPushFetchCallback(FakeGeocoder::Hook, &oService);
    const std::string osOpts =
        "'READ_CACHE=NO', 'WRITE_CACHE=NO', 'DELAY=0'";

    int nSRID = 0;
    auto poGeom =
        FromHex(One("SELECT zek_geocode('Paris', 'geometry', " + osOpts + ")"),
                &nSRID);
    ASSERT_NE(poGeom, nullptr);
    EXPECT_EQ(WKT(poGeom.get()), "POINT (2.35 48.85)");
    EXPECT_EQ(nSRID, 4326);
    EXPECT_EQ(One("SELECT zek_geocode('Paris', 'city')"), "Paris");
    EXPECT_EQ(One("SELECT zek_geocode('Paris', 'place_id')"), "1");
    EXPECT_EQ(One("SELECT zek_geocode('Paris', 'nosuchfield')"), "NULL");
    EXPECT_EQ(One("SELECT zek_geocode(1)"), "NULL");
    // The raw answer, and one candidate asked for unless the caller sets a
    // limit of its own.
    EXPECT_NE(One("SELECT zek_geocode('Paris', 'raw')").find("<place"),
              std::string::npos);
    ASSERT_GE(oService.aosURLs.size(), 2U);
    for (const auto &osURL : oService.aosURLs)
        EXPECT_NE(osURL.find("limit=1"), std::string::npos) << osURL;
    One("SELECT zek_geocode('Paris', 'city', 'LIMIT=5')");
    EXPECT_NE(oService.aosURLs.back().find("limit=5"), std::string::npos)
        << oService.aosURLs.back();

    // Reverse geocoding by coordinates or by a point blob; any other
    // geometry gives NULL.
    EXPECT_EQ(One("SELECT zek_geocode_reverse(2.35, 48.85, 'city')"), "Paris");
    EXPECT_EQ(One("SELECT zek_geocode_reverse(" +
                  HexBlob("POINT (2.35 48.85)", 4326) + ", 'display_name')"),
              "Paris, France");
    EXPECT_EQ(One("SELECT zek_geocode_reverse(" +
                  HexBlob("LINESTRING (0 0,1 1)", 4326) + ", 'city')"),
              "NULL");
    EXPECT_EQ(One("SELECT zek_geocode_reverse('a', 'b', 'city')"), "NULL");
    QOXHTTPPopFetchCallback();
}
