/*
 * qox_google_oauth2.cpp: OAuth2 credentials from Google's service, the
 * cloud VM metadata service and service-account assertions, all fetched
 * through the HTTP front end.
 *
 * Tokens, secrets and private keys never reach the debug log or an error
 * message: the log only records that a response or a token arrived.
 */
#include "qox_http.h"

#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_sha256.h"
#include "qox_string.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

/* The client identifier of the installed-application flow is a deployment
 * setting, given at build time. There is deliberately no built-in client
 * secret: a secret compiled into the library would be readable by anyone
 * holding the binary, so it comes from "GOA2_CLIENT_SECRET" only. */
#ifndef VOXA_GOA2_CLIENT_ID
#define VOXA_GOA2_CLIENT_ID ""
#endif

namespace
{

const char *const kGOA2OAuth2Base = "https://accounts.google.com/o/oauth2";
const char *const kGOA2DefaultTokenURL =
    "https://accounts.google.com/o/oauth2/token";
const char *const kGOA2DefaultServiceAccountAudience =
    "https://www.googleapis.com/oauth2/v4/token";
const char *const kGOA2DefaultGCECredentialsURL =
    "http://metadata.google.internal/computeMetadata/v1/instance/"
    "service-accounts/default/token";
const char *const kGOA2FormHeader =
    "HEADERS=Content-Type: application/x-www-form-urlencoded";
// The Base64 form of {"alg":"RS256","typ":"JWT"}.
const char *const kGOA2JWTHeader = "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9";

const char *GOA2ClientId()
{
    return QOXGetConfigOption("GOA2_CLIENT_ID", VOXA_GOA2_CLIENT_ID);
}

const char *GOA2ClientSecret()
{
    return QOXGetConfigOption("GOA2_CLIENT_SECRET", "");
}

const char *GOA2TokenURL()
{
    return QOXGetConfigOption("GOA2_AUTH_URL_TOKEN", kGOA2DefaultTokenURL);
}

// Flat JSON objects only: every member becomes a name=value entry.
char **GOA2ParseFlatJson(const char *pszJson)
{
    char **papszTokens =
        QSLTokenizeString2(pszJson, " \n\t,:{}", QSLT_HONOUR_QUOTES);
    char **papszResult = nullptr;
    for (int i = 0; papszTokens[i] != nullptr && papszTokens[i + 1] != nullptr;
         i += 2)
    {
        papszResult =
            QSLSetNameValue(papszResult, papszTokens[i], papszTokens[i + 1]);
    }
    QSLDestroy(papszTokens);
    return papszResult;
}

// What a failed exchange leaves in the debug log: the front end's failure
// text and, of the body, only its size and the standard OAuth2 error
// members, so that a body echoing a token or secret is never printed.
void GOA2DebugFailedResponse(const QOXHTTPResponse *psResult)
{
    if (psResult->errorText != nullptr)
        QOXDebug("GOA2", "%s", psResult->errorText);
    if (psResult->data == nullptr)
    {
        QOXDebug("GOA2", "No response body");
        return;
    }
    char **papszResponse =
        GOA2ParseFlatJson(reinterpret_cast<const char *>(psResult->data));
    const char *pszError = QSLFetchNameValue(papszResponse, "error");
    const char *pszDescription =
        QSLFetchNameValue(papszResponse, "error_description");
    QOXDebug("GOA2", "Response body of %d bytes, error=%s, error_description=%s",
             psResult->dataLength, pszError ? pszError : "(none)",
             pszDescription ? pszDescription : "(none)");
    QSLDestroy(papszResponse);
}

// Takes ownership of the record and returns the token list, or null after
// a report.
char **GOA2ParseTokenResponse(QOXHTTPResponse *psResult)
{
    if (psResult == nullptr)
        return nullptr;

    if (psResult->data == nullptr || psResult->errorText != nullptr)
    {
        GOA2DebugFailedResponse(psResult);
        QOXError(QE_Failure, QOXE_Generic,
                 "Fetching OAuth2 access code from auth code failed.");
        QOXHTTPDestroyResult(psResult);
        return nullptr;
    }

    QOXDebug("GOA2", "Token response received (%d bytes)",
             psResult->dataLength);
    char **papszResponse =
        GOA2ParseFlatJson(reinterpret_cast<const char *>(psResult->data));
    QOXHTTPDestroyResult(psResult);

    const char *pszAccessToken =
        QSLFetchNameValue(papszResponse, "access_token");
    if (pszAccessToken == nullptr || pszAccessToken[0] == '\0')
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to identify an access token in the OAuth2 response.");
        QSLDestroy(papszResponse);
        return nullptr;
    }
    QOXDebug("GOA2", "Access token received");
    const char *pszRefreshToken =
        QSLFetchNameValue(papszResponse, "refresh_token");
    if (pszRefreshToken != nullptr && pszRefreshToken[0] != '\0')
        QOXDebug("GOA2", "Refresh token received");
    return papszResponse;
}

char **GOA2AccessTokenFromRefresh(const char *pszRefreshToken,
                                  const char *pszClientId,
                                  const char *pszClientSecret)
{
    if (pszClientSecret == nullptr || pszClientSecret[0] == '\0')
        pszClientSecret = GOA2ClientSecret();
    if (pszClientId == nullptr || pszClientId[0] == '\0')
        pszClientId = GOA2ClientId();

    QOXString osPostFields;
    osPostFields.Printf("POSTFIELDS=refresh_token=%s&client_id=%s&client_"
                        "secret=%s&grant_type=refresh_token",
                        pszRefreshToken ? pszRefreshToken : "", pszClientId,
                        pszClientSecret);
    QOXStringList aosOptions;
    aosOptions.AddString(kGOA2FormHeader);
    aosOptions.AddString(osPostFields.c_str());

    QOXDebug("GOA2", "Requesting an access token from a refresh token");
    return GOA2ParseTokenResponse(
        QOXHTTPFetch(GOA2TokenURL(), aosOptions.List()));
}

}  // namespace

/************************************************************************/
/*                     Installed-application flow                       */
/************************************************************************/

char *GOA2GetAuthorizationURL(const char *pszScope)
{
    VALIDATE_POINTER1(pszScope, "GOA2GetAuthorizationURL", nullptr);
    try
    {
        char *pszScopeEscaped = QOXEscapeString(pszScope, -1, QOXES_URL);
        QOXString osURL;
        osURL.Printf("%s/auth?scope=%s&redirect_uri=urn:ietf:wg:oauth:2.0:oob"
                     "&response_type=code&client_id=%s",
                     kGOA2OAuth2Base, pszScopeEscaped ? pszScopeEscaped : "",
                     GOA2ClientId());
        VUQFree(pszScopeEscaped);
        return QOXStrdup(osURL.c_str());
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

char *GOA2GetRefreshToken(const char *pszAuthToken, const char *pszScope)
{
    VALIDATE_POINTER1(pszAuthToken, "GOA2GetRefreshToken", nullptr);
    try
    {
        QOXString osPostFields;
        osPostFields.Printf(
            "POSTFIELDS=code=%s&client_id=%s&client_secret=%s&redirect_uri="
            "urn:ietf:wg:oauth:2.0:oob&grant_type=authorization_code",
            pszAuthToken, GOA2ClientId(), GOA2ClientSecret());
        QOXStringList aosOptions;
        aosOptions.AddString(kGOA2FormHeader);
        aosOptions.AddString(osPostFields.c_str());

        QOXDebug("GOA2", "Requesting a refresh token from an authorization "
                         "code");
        QOXHTTPResponse *psResult =
            QOXHTTPFetch(GOA2TokenURL(), aosOptions.List());
        if (psResult == nullptr)
            return nullptr;

        if (psResult->data != nullptr &&
            strstr(reinterpret_cast<const char *>(psResult->data),
                   "invalid_grant") != nullptr)
        {
            QOXHTTPDestroyResult(psResult);
            if (pszScope != nullptr)
            {
                char *pszURL = GOA2GetAuthorizationURL(pszScope);
                QOXError(QE_Failure, QOXE_Generic,
                         "Attempt to use a OAuth2 authorization code multiple "
                         "times. Request a fresh authorization token at %s.",
                         pszURL ? pszURL : "");
                VUQFree(pszURL);
            }
            else
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Attempt to use a OAuth2 authorization code multiple "
                         "times. Use GOA2GetAuthorizationURL(scope) with a "
                         "valid scope to request a fresh authorization "
                         "token.");
            }
            return nullptr;
        }

        if (psResult->data == nullptr || psResult->errorText != nullptr)
        {
            GOA2DebugFailedResponse(psResult);
            QOXError(QE_Failure, QOXE_Generic,
                     "Fetching OAuth2 access code from auth code failed.");
            QOXHTTPDestroyResult(psResult);
            return nullptr;
        }

        QOXDebug("GOA2", "Refresh token response received (%d bytes)",
                 psResult->dataLength);
        char **papszResponse =
            GOA2ParseFlatJson(reinterpret_cast<const char *>(psResult->data));
        QOXHTTPDestroyResult(psResult);

        const char *pszRefreshToken =
            QSLFetchNameValue(papszResponse, "refresh_token");
        char *pszResult = nullptr;
        if (pszRefreshToken != nullptr && pszRefreshToken[0] != '\0')
        {
            QOXDebug("GOA2", "Refresh token received");
            pszResult = QOXStrdup(pszRefreshToken);
        }
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to identify a refresh token in the OAuth2 "
                     "response.");
        }
        QSLDestroy(papszResponse);
        return pszResult;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

char *GOA2GetAccessToken(const char *pszRefreshToken)
{
    VALIDATE_POINTER1(pszRefreshToken, "GOA2GetAccessToken", nullptr);
    try
    {
        char **papszResponse =
            GOA2AccessTokenFromRefresh(pszRefreshToken, nullptr, nullptr);
        if (papszResponse == nullptr)
            return nullptr;
        const char *pszAccessToken =
            QSLFetchNameValue(papszResponse, "access_token");
        char *pszResult =
            pszAccessToken != nullptr ? QOXStrdup(pszAccessToken) : nullptr;
        QSLDestroy(papszResponse);
        return pszResult;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

/************************************************************************/
/*                  Cloud VM metadata and service accounts              */
/************************************************************************/

char **GOA2GetAccessTokenFromCloudEngineVM(QSLConstList papszOptions)
{
    try
    {
        const char *pszURL = QSLFetchNameValue(papszOptions, "URL");
        if (pszURL == nullptr)
            pszURL = QOXGetConfigOption("QOX_GCE_CREDENTIALS_URL",
                                        kGOA2DefaultGCECredentialsURL);
        QOXStringList aosOptions;
        aosOptions.AddString("HEADERS=Metadata-Flavor: Google");

        QOXDebug("GOA2", "Requesting an access token from the VM metadata "
                         "service");
        return GOA2ParseTokenResponse(QOXHTTPFetch(pszURL, aosOptions.List()));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

char **GOA2GetAccessTokenFromServiceAccount(const char *pszPrivateKey,
                                            const char *pszClientEmail,
                                            const char *pszScope,
                                            QSLConstList papszAdditionalClaims,
                                            QSLConstList /*papszOptions*/)
{
    VALIDATE_POINTER1(pszPrivateKey, "GOA2GetAccessTokenFromServiceAccount",
                      nullptr);
    VALIDATE_POINTER1(pszClientEmail, "GOA2GetAccessTokenFromServiceAccount",
                      nullptr);
    VALIDATE_POINTER1(pszScope, "GOA2GetAccessTokenFromServiceAccount",
                      nullptr);
    try
    {
        const char *pszAud =
            QOXGetConfigOption("GO2A_AUD", kGOA2DefaultServiceAccountAudience);

        const char *pszNow = QOXGetConfigOption("GOA2_NOW", nullptr);
        const long long nIssuedAt = pszNow != nullptr
                                        ? strtoll(pszNow, nullptr, 10)
                                        : static_cast<long long>(time(nullptr));
        const long long nExpiration =
            nIssuedAt +
            atoi(QOXGetConfigOption("GOA2_EXPIRATION_DELAY", "3600"));

        QOXString osClaims;
        osClaims.Printf("{\"iss\": \"%s\", \"scope\": \"%s\", \"aud\": \"%s\", "
                        "\"iat\": %lld, \"exp\": %lld",
                        pszClientEmail, pszScope, pszAud, nIssuedAt,
                        nExpiration);
        for (int i = 0; papszAdditionalClaims != nullptr &&
                        papszAdditionalClaims[i] != nullptr;
             ++i)
        {
            char *pszKey = nullptr;
            const char *pszValue =
                QOXParseNameValue(papszAdditionalClaims[i], &pszKey);
            if (pszKey != nullptr && pszValue != nullptr)
            {
                osClaims += ", \"";
                osClaims += pszKey;
                osClaims += "\": ";
                osClaims += pszValue;
            }
            VUQFree(pszKey);
        }
        osClaims += "}";

        char *pszClaims64 = QOXBase64Encode(
            static_cast<int>(osClaims.size()),
            reinterpret_cast<const unsigned char *>(osClaims.c_str()));
        QOXString osToSign(kGOA2JWTHeader);
        osToSign += ".";
        osToSign += pszClaims64;
        VUQFree(pszClaims64);

        unsigned int nSignatureLength = 0;
        unsigned char *pabySignature = QOXRSASHA256Sign(
            pszPrivateKey, osToSign.c_str(),
            static_cast<unsigned int>(osToSign.size()), &nSignatureLength);
        if (pabySignature == nullptr)
            return nullptr;
        char *pszSignature64 =
            QOXBase64Encode(static_cast<int>(nSignatureLength), pabySignature);
        VUQFree(pabySignature);
        QOXString osAssertion(osToSign);
        osAssertion += ".";
        osAssertion += pszSignature64;
        VUQFree(pszSignature64);

        char *pszAssertionEscaped =
            QOXEscapeString(osAssertion.c_str(), -1, QOXES_URL);
        QOXString osEscaped(pszAssertionEscaped);
        VUQFree(pszAssertionEscaped);
        // Left alone by the URL scheme, but a form body would read it as a
        // space.
        osEscaped.replaceAll("+", "%2B");

        QOXString osPostFields(
            "POSTFIELDS=grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%"
            "3Ajwt-bearer&assertion=");
        osPostFields += osEscaped;
        QOXStringList aosOptions;
        aosOptions.AddString(osPostFields.c_str());

        QOXDebug("GOA2", "Requesting an access token for a service account");
        return GOA2ParseTokenResponse(QOXHTTPFetch(pszAud, aosOptions.List()));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}
