// OAuth2 flows end to end through a fetch hook and through in-memory
// pseudo-URLs, their failures, and the rule that no token or secret ever
// reaches the debug log or an error message.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_http.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "test_qox_string_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using qox_string_test::Reports;

const char *const kClientId = "123456789012.apps.example.com";
const char *const kClientSecret = "CLIENTsecretVALUE0123456";
const char *const kRefreshToken = "1//refresh-TOKEN-value";
const char *const kAccessToken = "ya29.ACCESS-token-value";
const char *const kAuthCode = "4/AUTH-code-value";
const char *const kPrivateKey =
    "-----BEGIN PRIVATE KEY-----\nPRIVATEkeyMATERIAL\n-----END PRIVATE "
    "KEY-----\n";

// Every value that must never show in a log line or an error message.
const char *const kSecrets[] = {kClientSecret, kRefreshToken, kAccessToken,
                                kAuthCode, "PRIVATEkeyMATERIAL"};

void ExpectNoSecretIn(const Reports &oReports)
{
    for (const auto &oReport : oReports.All())
        for (const char *pszSecret : kSecrets)
            EXPECT_EQ(oReport.msg.find(pszSecret), std::string::npos)
                << "leaked in: " << oReport.msg;
}

// A token service standing in for the provider: records each request and
// answers with a canned body, an error text, or not at all.
struct FakeService
{
    std::string osBody;
    const char *pszErrorText = nullptr;
    bool bDecline = false;
    std::vector<std::string> aosURLs{};
    std::vector<std::vector<std::string>> aaosOptions{};

    std::string Option(size_t iRequest, const char *pszKey) const
    {
        for (const std::string &osOption : aaosOptions.at(iRequest))
        {
            const std::string osPrefix = std::string(pszKey) + "=";
            if (osOption.compare(0, osPrefix.size(), osPrefix) == 0)
                return osOption.substr(osPrefix.size());
        }
        return "(absent)";
    }
};

QOXHTTPResponse *FakeServiceHook(const char *pszURL, QSLConstList papszOptions,
                                 VOXAProgressCallback, void *, QOXHTTPDataSink,
                                 void *, void *pUserData)
{
    auto *psService = static_cast<FakeService *>(pUserData);
    psService->aosURLs.emplace_back(pszURL);
    std::vector<std::string> aosOptions;
    for (int i = 0; papszOptions != nullptr && papszOptions[i] != nullptr; ++i)
        aosOptions.emplace_back(papszOptions[i]);
    psService->aaosOptions.push_back(aosOptions);
    if (psService->bDecline)
        return nullptr;

    auto *psResult =
        static_cast<QOXHTTPResponse *>(QOXCalloc(1, sizeof(QOXHTTPResponse)));
    if (!psService->osBody.empty())
    {
        psResult->data = reinterpret_cast<unsigned char *>(
            QOXStrdup(psService->osBody.c_str()));
        psResult->dataLength = static_cast<int>(psService->osBody.size());
    }
    if (psService->pszErrorText != nullptr)
    {
        psResult->status = 400;
        psResult->errorText = QOXStrdup(psService->pszErrorText);
    }
    return psResult;
}

// Installs the fake service on this thread with the test's client
// credentials and debug output on.
class OAuth2Fixture : public ::testing::Test
{
  protected:
    FakeService m_sService{};
    QOXConfigOptionSetter m_oClientId{"GOA2_CLIENT_ID", kClientId, false};
    QOXConfigOptionSetter m_oClientSecret{"GOA2_CLIENT_SECRET", kClientSecret,
                                          false};

    void SetUp() override
    {
        ASSERT_TRUE(QOXHTTPPushFetchCallback(FakeServiceHook, &m_sService));
    }
    void TearDown() override
    {
        QOXHTTPPopFetchCallback();
    }
};

struct StrReleaser
{
    void operator()(char *psz) const
    {
        VUQFree(psz);
    }
};
using StrPtr = std::unique_ptr<char, StrReleaser>;
using qox_string_test::ListPtr;

TEST(GOA2, AuthorizationURLEscapesTheScope)
{
    QOXConfigOptionSetter oClientId("GOA2_CLIENT_ID", kClientId, false);
    StrPtr poURL(GOA2GetAuthorizationURL(
        "https://www.googleapis.com/auth/devstorage.read_write other/scope"));
    ASSERT_NE(poURL, nullptr);
    EXPECT_STREQ(poURL.get(),
                 "https://accounts.google.com/o/oauth2/auth?scope=https%3A%2F%"
                 "2Fwww.googleapis.com%2Fauth%2Fdevstorage.read_write%20other%"
                 "2Fscope&redirect_uri=urn:ietf:wg:oauth:2.0:oob&response_"
                 "type=code&client_id=123456789012.apps.example.com");
}

TEST(GOA2, WithoutHookTheFrontEndRefusesAndNothingIsReturned)
{
    Reports oReports;
    EXPECT_EQ(GOA2GetAccessToken(kRefreshToken), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "VOXA/ZEK not compiled with libcurl support, remote requests "
                 "not supported.");
    EXPECT_EQ(GOA2GetRefreshToken(kAuthCode, nullptr), nullptr);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
    EXPECT_EQ(GOA2GetAccessTokenFromCloudEngineVM(nullptr), nullptr);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
    ExpectNoSecretIn(oReports);
}

TEST_F(OAuth2Fixture, AccessTokenFromRefreshToken)
{
    m_sService.osBody = std::string("{\n  \"access_token\" : \"") +
                        kAccessToken +
                        "\",\n  \"token_type\" : \"Bearer\",\n  "
                        "\"expires_in\" : 3599\n}\n";
    Reports oReports;
    StrPtr poToken(GOA2GetAccessToken(kRefreshToken));
    ASSERT_NE(poToken, nullptr);
    EXPECT_STREQ(poToken.get(), kAccessToken);

    ASSERT_EQ(m_sService.aosURLs.size(), 1u);
    EXPECT_EQ(m_sService.aosURLs[0],
              "https://accounts.google.com/o/oauth2/token");
    EXPECT_EQ(m_sService.Option(0, "HEADERS"),
              "Content-Type: application/x-www-form-urlencoded");
    EXPECT_EQ(m_sService.Option(0, "POSTFIELDS"),
              std::string("refresh_token=") + kRefreshToken +
                  "&client_id=" + kClientId + "&client_secret=" +
                  kClientSecret + "&grant_type=refresh_token");
    EXPECT_EQ(oReports.Count(QE_Failure), 0);
    EXPECT_GE(oReports.Count(QE_Debug, "Access token received"), 1);
    ExpectNoSecretIn(oReports);

    // The token endpoint is configurable.
    QOXConfigOptionSetter oURL("GOA2_AUTH_URL_TOKEN", "https://idp.test/token",
                               false);
    StrPtr poAgain(GOA2GetAccessToken(kRefreshToken));
    ASSERT_NE(poAgain, nullptr);
    EXPECT_EQ(m_sService.aosURLs.at(1), "https://idp.test/token");
}

TEST_F(OAuth2Fixture, TokenResponseFailures)
{
    struct Case
    {
        const char *pszName;
        std::string osBody;
        const char *pszErrorText;
        const char *pszError;
    };
    const Case asCases[] = {
        {"no access_token member",
         std::string("{\"refresh_token\": \"") + kRefreshToken +
             "\", \"expires_in\": 3600}",
         nullptr, "Unable to identify an access token in the OAuth2 response."},
        {"empty access_token", "{\"access_token\": \"\"}", nullptr,
         "Unable to identify an access token in the OAuth2 response."},
        // A failed exchange whose body echoes a token: the log keeps only
        // the standard error members.
        {"error text with a body echoing secrets",
         std::string("{\"error\": \"invalid_client\", \"error_description\": "
                     "\"Unauthorized\", \"access_token\": \"") +
             kAccessToken + "\", \"client_secret\": \"" + kClientSecret +
             "\"}",
         "HTTP error code : 401",
         "Fetching OAuth2 access code from auth code failed."},
        {"no body", "", nullptr,
         "Fetching OAuth2 access code from auth code failed."},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        m_sService.osBody = sCase.osBody;
        m_sService.pszErrorText = sCase.pszErrorText;
        Reports oReports;
        EXPECT_EQ(GOA2GetAccessToken(kRefreshToken), nullptr);
        EXPECT_EQ(oReports.Count(QE_Failure, sCase.pszError), 1);
        EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Generic);
        ExpectNoSecretIn(oReports);
        if (sCase.pszErrorText != nullptr)
        {
            EXPECT_EQ(oReports.Count(QE_Debug, sCase.pszErrorText), 1);
            EXPECT_EQ(oReports.Count(QE_Debug, "error=invalid_client"), 1);
        }
    }
}

TEST_F(OAuth2Fixture, RefreshTokenFromAuthorizationCode)
{
    m_sService.osBody = std::string("{\"access_token\": \"") + kAccessToken +
                        "\", \"expires_in\": 3600, \"refresh_token\": \"" +
                        kRefreshToken + "\", \"token_type\": \"Bearer\"}";
    Reports oReports;
    StrPtr poToken(GOA2GetRefreshToken(kAuthCode, "scope-a"));
    ASSERT_NE(poToken, nullptr);
    EXPECT_STREQ(poToken.get(), kRefreshToken);
    EXPECT_EQ(m_sService.Option(0, "POSTFIELDS"),
              std::string("code=") + kAuthCode + "&client_id=" + kClientId +
                  "&client_secret=" + kClientSecret +
                  "&redirect_uri=urn:ietf:wg:oauth:2.0:oob&grant_type="
                  "authorization_code");
    EXPECT_EQ(m_sService.Option(0, "HEADERS"),
              "Content-Type: application/x-www-form-urlencoded");
    EXPECT_EQ(oReports.Count(QE_Failure), 0);
    ExpectNoSecretIn(oReports);
}

TEST_F(OAuth2Fixture, RefreshTokenFailures)
{
    struct Case
    {
        const char *pszName;
        std::string osBody;
        const char *pszErrorText;
        const char *pszScope;
        const char *pszError;
    };
    const Case asCases[] = {
        {"code used twice, with scope",
         "{\"error\": \"invalid_grant\", \"error_description\": \"Bad\"}",
         "HTTP error code : 400", "scope-a",
         "Attempt to use a OAuth2 authorization code multiple times. Request a "
         "fresh authorization token at "
         "https://accounts.google.com/o/oauth2/auth?scope=scope-a&redirect_"
         "uri=urn:ietf:wg:oauth:2.0:oob&response_type=code&client_id="
         "123456789012.apps.example.com."},
        {"code used twice, without scope", "{\"error\": \"invalid_grant\"}",
         nullptr, nullptr,
         "Attempt to use a OAuth2 authorization code multiple times. Use "
         "GOA2GetAuthorizationURL(scope) with a valid scope to request a fresh "
         "authorization token."},
        {"answer without refresh token",
         std::string("{\"access_token\": \"") + kAccessToken + "\"}", nullptr,
         "scope-a", "Unable to identify a refresh token in the OAuth2 response."},
        {"failure text", "{\"error\": \"unsupported_grant_type\"}",
         "HTTP error code : 400", "scope-a",
         "Fetching OAuth2 access code from auth code failed."},
        {"no body", "", nullptr, "scope-a",
         "Fetching OAuth2 access code from auth code failed."},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        m_sService.osBody = sCase.osBody;
        m_sService.pszErrorText = sCase.pszErrorText;
        Reports oReports;
        EXPECT_EQ(GOA2GetRefreshToken(kAuthCode, sCase.pszScope), nullptr);
        EXPECT_EQ(oReports.Count(QE_Failure), 1);
        EXPECT_STREQ(QOXGetLastErrorMsg(), sCase.pszError);
        ExpectNoSecretIn(oReports);
    }
}

TEST_F(OAuth2Fixture, CloudVMMetadataToken)
{
    m_sService.osBody = std::string("{\"access_token\":\"") + kAccessToken +
                        "\",\"expires_in\":3599,\"token_type\":\"Bearer\"}";
    Reports oReports;
    {
        ListPtr poList(GOA2GetAccessTokenFromCloudEngineVM(nullptr));
        ASSERT_NE(poList, nullptr);
        EXPECT_STREQ(QSLFetchNameValue(poList.get(), "access_token"),
                     kAccessToken);
        EXPECT_STREQ(QSLFetchNameValue(poList.get(), "expires_in"), "3599");
        EXPECT_STREQ(QSLFetchNameValue(poList.get(), "token_type"), "Bearer");
    }
    EXPECT_EQ(m_sService.aosURLs.at(0),
              "http://metadata.google.internal/computeMetadata/v1/instance/"
              "service-accounts/default/token");
    EXPECT_EQ(m_sService.Option(0, "HEADERS"), "Metadata-Flavor: Google");

    // The configuration option, then the URL option, take precedence.
    QOXConfigOptionSetter oURL("QOX_GCE_CREDENTIALS_URL", "http://md.test/a",
                               false);
    ListPtr poSecond(GOA2GetAccessTokenFromCloudEngineVM(nullptr));
    const char *const apszOptions[] = {"URL=http://md.test/b", nullptr};
    ListPtr poThird(GOA2GetAccessTokenFromCloudEngineVM(apszOptions));
    EXPECT_NE(poThird, nullptr);
    EXPECT_EQ(m_sService.aosURLs.at(1), "http://md.test/a");
    EXPECT_EQ(m_sService.aosURLs.at(2), "http://md.test/b");
    ExpectNoSecretIn(oReports);
}

TEST_F(OAuth2Fixture, ServiceAccountStopsAtTheMissingSignature)
{
    const char *const apszClaims[] = {"sub=\"user@example.com\"", nullptr};
    for (QSLConstList papszClaims : {static_cast<QSLConstList>(nullptr),
                                     static_cast<QSLConstList>(apszClaims)})
    {
        Reports oReports;
        EXPECT_EQ(GOA2GetAccessTokenFromServiceAccount(
                      kPrivateKey, "svc@project.iam.example.com", "scope-a",
                      papszClaims, nullptr),
                  nullptr);
        EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
        EXPECT_STREQ(QOXGetLastErrorMsg(),
                     "QOXRSASHA256Sign() not implemented: VOXA must be built "
                     "against libcrypto++ or libcrypto (openssl)");
        ExpectNoSecretIn(oReports);
    }
    EXPECT_TRUE(m_sService.aosURLs.empty());
}

TEST(GOA2, FlowsThroughPseudoURLs)
{
    // The token endpoint as an in-memory file: the request body selects the
    // answer, and a miss logs the URL only.
    QOXConfigOptionSetter oEnable("QOX_CURL_ENABLE_VUQMEM", "YES", false);
    QOXConfigOptionSetter oURL("GOA2_AUTH_URL_TOKEN", "/vuqmem/goa2/token",
                               false);
    QOXConfigOptionSetter oClientId("GOA2_CLIENT_ID", kClientId, false);
    QOXConfigOptionSetter oClientSecret("GOA2_CLIENT_SECRET", kClientSecret,
                                        false);

    const std::string osFile =
        std::string("/vuqmem/goa2/token&POSTFIELDS=refresh_token=") +
        kRefreshToken + "&client_id=" + kClientId + "&client_secret=" +
        kClientSecret + "&grant_type=refresh_token";
    const std::string osAnswer =
        std::string("{\"access_token\": \"") + kAccessToken + "\"}";
    VUQLFILE *fp = VUQFOpenL(osFile.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL(osAnswer.data(), 1, osAnswer.size(), fp);
    VUQFCloseL(fp);

    {
        Reports oReports;
        StrPtr poToken(GOA2GetAccessToken(kRefreshToken));
        ASSERT_NE(poToken, nullptr);
        EXPECT_STREQ(poToken.get(), kAccessToken);
        ExpectNoSecretIn(oReports);
    }
    {
        Reports oReports;
        EXPECT_EQ(GOA2GetAccessToken("1//other-refresh-token"), nullptr);
        EXPECT_EQ(oReports.Count(QE_Debug, "Cannot find /vuqmem/goa2/token"),
                  1);
        EXPECT_EQ(oReports.Count(
                      QE_Failure,
                      "Fetching OAuth2 access code from auth code failed."),
                  1);
        ExpectNoSecretIn(oReports);
        for (const auto &oReport : oReports.All())
            EXPECT_EQ(oReport.msg.find("other-refresh-token"),
                      std::string::npos)
                << oReport.msg;
    }
    VUQUnlink(osFile.c_str());
}

}  // namespace
