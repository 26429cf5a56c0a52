// Feature-service paging: a query answer whose transfer limit was exceeded
// opens as one layer that walks the pages by "resultOffset". The service is
// a fetch hook of this test.
#include "geojson_test_helpers.h"

#include "qox_http.h"
#include "qox_string.h"

using namespace geojsontest;

namespace
{

struct FakeService
{
    int nTotal = 5;
    int nPageSize = 2;
    bool bIgnoreOffset = false;
    bool bPageLocalIds = false;
    std::vector<std::string> aosRequests{};
};

QOXHTTPResponse *Answer(const std::string &osText)
{
    auto psResult =
        static_cast<QOXHTTPResponse *>(QOXCalloc(1, sizeof(QOXHTTPResponse)));
    psResult->data = reinterpret_cast<unsigned char *>(QOXStrdup(osText.c_str()));
    psResult->dataLength = static_cast<int>(osText.size());
    return psResult;
}

QOXHTTPResponse *ServiceHook(const char *pszURL, QSLConstList,
                             VOXAProgressCallback, void *, QOXHTTPDataSink,
                             void *, void *pUserData)
{
    auto *poService = static_cast<FakeService *>(pUserData);
    poService->aosRequests.push_back(pszURL);
    if (QOXURLGetValue(pszURL, "returnCountOnly") == "true")
        return Answer("{\"count\": " + std::to_string(poService->nTotal) + "}");
    int nOffset = atoi(QOXURLGetValue(pszURL, "resultOffset").c_str());
    if (poService->bIgnoreOffset)
        nOffset = 0;
    std::string osText = "{\"type\":\"FeatureCollection\",\"features\":[";
    const int nEnd = std::min(nOffset + poService->nPageSize, poService->nTotal);
    for (int i = nOffset; i < nEnd; ++i)
    {
        if (i > nOffset)
            osText += ",";
        const int nId = poService->bPageLocalIds ? i - nOffset : i + 100;
        osText += "{\"type\":\"Feature\",\"id\":" + std::to_string(nId) +
                  ",\"properties\":{\"n\":" + std::to_string(i) +
                  "},\"geometry\":{\"type\":\"Point\",\"coordinates\":[" +
                  std::to_string(i) + ",0]}}";
    }
    osText += "],\"exceededTransferLimit\":";
    osText += nEnd < poService->nTotal ? "true" : "false";
    return Answer(osText + "}");
}

class PagingTest : public ::testing::Test
{
  protected:
    FakeService m_oService{};
    void SetUp() override
    {
        RegisterZEKGeoJSON();
        QOXHTTPPushFetchCallback(ServiceHook, &m_oService);
    }
    void TearDown() override
    {
        QOXHTTPPopFetchCallback();
    }
    std::vector<int> ReadN(ZEKLayer *poLayer, std::vector<VIntBig> *panFIDs)
    {
        std::vector<int> anRet;
        for (auto &&poFeature : poLayer)
        {
            anRet.push_back(poFeature->GetFieldAsInteger("n"));
            if (panFIDs)
                panFIDs->push_back(poFeature->GetFID());
        }
        return anRet;
    }
};

const char *const URL = "http://example.com/query?where=1&f=geojson";

}  // namespace

TEST_F(PagingTest, WalksEveryPage)
{
    auto poDS = OpenVector(URL);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldCount(), 1);
    std::vector<VIntBig> anFIDs;
    EXPECT_EQ(ReadN(poLayer, &anFIDs), std::vector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(anFIDs, std::vector<VIntBig>({100, 101, 102, 103, 104}));
    // Reading again rewinds to the first page.
    EXPECT_EQ(ReadN(poLayer, nullptr), std::vector<int>({0, 1, 2, 3, 4}));
    // The count is asked of the service.
    EXPECT_TRUE(poLayer->TestCapability("FastFeatureCount"));
    EXPECT_EQ(poLayer->GetFeatureCount(), 5);
    EXPECT_EQ(QOXURLGetValue(m_oService.aosRequests.back().c_str(),
                             "returnCountOnly"),
              "true");
    EXPECT_EQ(QOXURLGetValue(m_oService.aosRequests.back().c_str(),
                             "resultRecordCount"),
              "");
    EXPECT_EQ(QOXURLGetValue(m_oService.aosRequests[1].c_str(),
                             "resultRecordCount"),
              "2");
}

TEST_F(PagingTest, PageLocalNumberingContinuesAcrossPages)
{
    m_oService.bPageLocalIds = true;
    auto poDS = OpenVector(URL);
    ASSERT_NE(poDS, nullptr);
    std::vector<VIntBig> anFIDs;
    EXPECT_EQ(ReadN(poDS->GetLayer(0), &anFIDs),
              std::vector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(anFIDs, std::vector<VIntBig>({0, 1, 2, 3, 4}));
}

TEST_F(PagingTest, ServerIgnoringTheOffsetStopsAfterThePage)
{
    m_oService.bIgnoreOffset = true;
    ErrorCatcher oErrors;
    auto poDS = OpenVector(URL);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(ReadN(poDS->GetLayer(0), nullptr), std::vector<int>({0, 1}));
    EXPECT_TRUE(oErrors.Has("Scrolling not working. Stopping", QE_Debug));
}

TEST_F(PagingTest, OffsetInTheURLAndTheOption)
{
    const std::string osWithOffset = std::string(URL) + "&resultOffset=0";
    {
        auto poDS = OpenVector(osWithOffset);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(ReadN(poDS->GetLayer(0), nullptr), std::vector<int>({0, 1}));
    }
    {
        const char *const apszOO[] = {"FEATURE_SERVER_PAGING=YES", nullptr};
        auto poDS = OpenVector(osWithOffset, false, apszOO);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(ReadN(poDS->GetLayer(0), nullptr).size(), 5U);
    }
    {
        const char *const apszOO[] = {"FEATURE_SERVER_PAGING=NO", nullptr};
        auto poDS = OpenVector(URL, false, apszOO);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(ReadN(poDS->GetLayer(0), nullptr).size(), 2U);
    }
    {
        ErrorCatcher oErrors;
        auto poDS = OpenVector(std::string(URL) + "&resultRecordCount=10");
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(oErrors.Count("Specified resultRecordCount=10 is greater "
                                "than the maximum 2 supported by the server",
                                QE_Warning),
                  1);
    }
}

TEST_F(PagingTest, ServiceIdentifiedAsUndecided)
{
    VOXAOpenInfo oOpenInfo(URL, VOXA_OF_READONLY | VOXA_OF_VECTOR);
    VOXADriver *poDriver =
        VOXADriver::FromHandle(VOXAGetDriverByName("GeoJSON"));
    ASSERT_NE(poDriver, nullptr);
    EXPECT_EQ(poDriver->IdentifyFunc(&oOpenInfo), -1);
    const std::string osPrefixed = std::string("GeoJSON:") + URL;
    VOXAOpenInfo oPrefixed(osPrefixed.c_str(), VOXA_OF_READONLY | VOXA_OF_VECTOR);
    EXPECT_EQ(poDriver->IdentifyFunc(&oPrefixed), 1);
}
