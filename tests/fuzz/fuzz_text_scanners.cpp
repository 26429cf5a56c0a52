// libFuzzer target for the small text scanners of the runtime and the
// feature model: base64, dates (RFC 822, ISO 8601 and the feature text
// forms, written back in both standard forms), fixed-width number and string
// scanning, degrees-minutes-seconds, name=value entries and lists, the
// tokenisers and unescapers, URL query strings and multipart MIME bodies.
// The first byte picks the scanner and its switches, the rest is the text.
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_text_scanners
// build-fuzz/tests/fuzz/fuzz_text_scanners
//   tests/fuzz/corpus/fuzz_text_scanners
//   -dict=tests/fuzz/fuzz_text_scanners.dict -max_total_time=600
#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_http.h"
#include "qox_string.h"
#include "qox_time.h"
#include "zek_feature_api.h"
#include "zek_date.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void Base64(const std::string &osText)
{
    std::vector<unsigned char> abyCopy(osText.begin(), osText.end());
    abyCopy.push_back(0);
    const int nDecoded = QOXBase64DecodeInPlace(abyCopy.data());
    if (nDecoded < 0 || static_cast<size_t>(nDecoded) > osText.size())
        __builtin_trap();
    char *pszEncoded = QOXBase64Encode(nDecoded, abyCopy.data());
    VUQFree(pszEncoded);
}

void WriteBack(const ZEKField &sField)
{
    VUQFree(ZEKGetXMLDateTime(&sField));
    VUQFree(ZEKGetXMLDateTime(&sField, true));
    VUQFree(ZEKGetRFC822DateTime(&sField));
}

void Dates(const char *pszText, int nSwitches)
{
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0,
        nTZ = 0, nWeekDay = 0;
    QOXParseRFC822DateTime(pszText, &nYear, &nMonth, &nDay, &nHour, &nMinute,
                           &nSecond, &nTZ, &nWeekDay);
    ZEKField sField;
    memset(&sField, 0, sizeof(sField));
    if (ZEKParseDate(pszText, &sField, nSwitches))
        WriteBack(sField);
    memset(&sField, 0, sizeof(sField));
    if (ZEKParseXMLDateTime(pszText, &sField))
        WriteBack(sField);
    memset(&sField, 0, sizeof(sField));
    if (ZEKParseRFC822DateTime(pszText, &sField))
        WriteBack(sField);
}

void FixedWidth(const char *pszText, int nSwitches)
{
    const int nWidth = nSwitches % 40;
    QOXScanDouble(pszText, nWidth);
    QOXScanLong(pszText, nWidth);
    QOXScanULong(pszText, nWidth);
    QOXScanUIntBig(pszText, nWidth);
    VUQFree(QOXScanString(pszText, nWidth, nSwitches & 1, nSwitches & 2));
    QOXDMSToDec(pszText);
}

void NameValues(const char *pszText, int nSwitches)
{
    char **papszList = QSLTokenizeString2(pszText, "\n", 0);
    for (char **papsz = papszList; papsz && *papsz; ++papsz)
    {
        char *pszKey = nullptr;
        QOXParseNameValue(*papsz, &pszKey);
        if (pszKey)
        {
            QSLFetchNameValue(papszList, pszKey);
            QSLDestroy(QSLFetchNameValueMultiple(papszList, pszKey));
        }
        VUQFree(pszKey);
    }
    papszList = QSLSetNameValue(papszList, "KEY", "value");
    QSLSetNameValueSeparator(papszList, (nSwitches & 1) ? ": " : "=");
    QSLDestroy(papszList);
}

void Tokens(const char *pszText, int nSwitches)
{
    const char *const apszDelimiters[] = {" ", ",", ";\t", "=:", "\"'"};
    QSLDestroy(
        QSLTokenizeString2(pszText, apszDelimiters[nSwitches % 5], nSwitches >> 3));
    QSLDestroy(QSLTokenizeStringComplex(pszText, ", ", nSwitches & 1,
                                        (nSwitches >> 1) & 1));
    QSLDestroy(QSLParseCommandLine(pszText));
    // The CSV schemes have no unescaping: asking for it is a fatal misuse.
    for (const int nScheme : {QOXES_BACKSLASH, QOXES_XML, QOXES_XML_UNQUOTED,
                              QOXES_URL, QOXES_SQL_LITERAL,
                              QOXES_SQL_IDENTIFIER})
    {
        int nLength = 0;
        char *pszOut = QOXUnescapeString(pszText, &nLength, nScheme);
        VUQFree(pszOut);
    }
}

void URLs(const char *pszText)
{
    const char *pszAmp = strchr(pszText, '&');
    const std::string osKey = pszAmp ? std::string(pszAmp + 1, strcspn(pszAmp + 1, "=&"))
                                     : std::string("k");
    QOXURLGetValue(pszText, osKey.c_str());
    QOXURLAddKVP(pszText, osKey.c_str(), "v");
    QOXURLAddKVP(pszText, osKey.c_str(), nullptr);
    QOXURLAddKVP(pszText, "new", "x y");
}

/* The first line is the content type, the rest the body. */
void Multipart(const std::string &osText)
{
    const size_t nNewLine = osText.find('\n');
    if (nNewLine == std::string::npos)
        return;
    auto *psResult =
        static_cast<QOXHTTPResponse *>(QOXCalloc(1, sizeof(QOXHTTPResponse)));
    if (psResult == nullptr)
        return;
    psResult->contentType = QOXStrdup(osText.substr(0, nNewLine).c_str());
    const std::string osBody = osText.substr(nNewLine + 1);
    psResult->dataLength = static_cast<int>(osBody.size());
    psResult->data = static_cast<unsigned char *>(QOXMalloc(osBody.size() + 1));
    memcpy(psResult->data, osBody.data(), osBody.size());
    psResult->data[osBody.size()] = 0;
    if (QOXHTTPParseMultipartMime(psResult))
    {
        for (int i = 0; i < psResult->mimePartCount; ++i)
        {
            const QOXHTTPMimePart &sPart = psResult->mimeParts[i];
            if (sPart.dataLength < 0 ||
                sPart.data + sPart.dataLength >
                    psResult->data + psResult->dataLength)
                __builtin_trap();
        }
    }
    QOXHTTPDestroyResult(psResult);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
    }
    if (nSize < 1)
        return 0;
    const int nMode = pabyData[0] % 8;
    const int nSwitches = pabyData[0] / 8;
    const std::string osText(reinterpret_cast<const char *>(pabyData + 1),
                             nSize - 1);
    const char *pszText = osText.c_str();
    switch (nMode)
    {
        case 0:
            Base64(osText);
            break;
        case 1:
            Dates(pszText, nSwitches);
            break;
        case 2:
            FixedWidth(pszText, nSwitches);
            break;
        case 3:
            NameValues(pszText, nSwitches);
            break;
        case 4:
            Tokens(pszText, nSwitches);
            break;
        case 5:
            URLs(pszText);
            break;
        case 6:
            Multipart(osText);
            break;
        case 7:
            // Every scanner on the same text.
            Base64(osText);
            Dates(pszText, 0);
            FixedWidth(pszText, nSwitches);
            break;
    }
    QOXErrorReset();
    return 0;
}
