// The fetch front end without transport: in-memory pseudo-URLs, the hook
// stacks, the fixed failure for everything else, and the multipart MIME
// splitter over bodies as services send them.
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
#include <thread>
#include <vector>

namespace
{

using qox_string_test::Reports;

const char *const kNotCompiled = "VOXA/ZEK not compiled with libcurl support, "
                                 "remote requests not supported.";

struct ResultReleaser
{
    void operator()(QOXHTTPResponse *psResult) const
    {
        QOXHTTPDestroyResult(psResult);
    }
};
using ResultPtr = std::unique_ptr<QOXHTTPResponse, ResultReleaser>;

// Creates (or replaces) an in-memory file with the given content.
void WriteMemFile(const std::string &osName, const std::string &osContent)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osName;
    ASSERT_EQ(VUQFWriteL(osContent.data(), 1, osContent.size(), fp),
              osContent.size());
    ASSERT_EQ(VUQFCloseL(fp), 0);
}

std::string Body(const QOXHTTPResponse *psResult)
{
    if (psResult->data == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char *>(psResult->data),
                       static_cast<size_t>(psResult->dataLength));
}

// A record as a hook builds it: everything from the runtime's allocators.
QOXHTTPResponse *MakeResponse(const std::string &osBody,
                              const char *pszContentType = nullptr)
{
    auto *psResult =
        static_cast<QOXHTTPResponse *>(QOXCalloc(1, sizeof(QOXHTTPResponse)));
    psResult->data = static_cast<unsigned char *>(QOXMalloc(osBody.size() + 1));
    memcpy(psResult->data, osBody.data(), osBody.size());
    psResult->data[osBody.size()] = '\0';
    psResult->dataLength = static_cast<int>(osBody.size());
    if (pszContentType != nullptr)
        psResult->contentType = QOXStrdup(pszContentType);
    return psResult;
}

// What a hook saw of its call.
struct HookLog
{
    std::string osAnswer;  // empty: decline
    std::vector<std::string> aosURLs{};
    std::vector<std::string> aosOptions{};
    VOXAProgressCallback pfnProgress = nullptr;
    void *pProgressArg = nullptr;
    QOXHTTPDataSink pfnWrite = nullptr;
    void *pWriteArg = nullptr;
};

QOXHTTPResponse *RecordingHook(const char *pszURL, QSLConstList papszOptions,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressArg, QOXHTTPDataSink pfnWrite,
                               void *pWriteArg, void *pUserData)
{
    auto *psLog = static_cast<HookLog *>(pUserData);
    psLog->aosURLs.emplace_back(pszURL);
    for (int i = 0; papszOptions != nullptr && papszOptions[i] != nullptr; ++i)
        psLog->aosOptions.emplace_back(papszOptions[i]);
    psLog->pfnProgress = pfnProgress;
    psLog->pProgressArg = pProgressArg;
    psLog->pfnWrite = pfnWrite;
    psLog->pWriteArg = pWriteArg;
    if (psLog->osAnswer.empty())
        return nullptr;
    return MakeResponse(psLog->osAnswer);
}

int DummyProgress(double, const char *, void *)
{
    return TRUE;
}

size_t DummySink(void *, size_t nSize, size_t nMemb, void *)
{
    return nSize * nMemb;
}

// Pushes a hook for the life of a scope.
class PushedHook
{
  public:
    explicit PushedHook(HookLog *psLog)
    {
        EXPECT_TRUE(QOXHTTPPushFetchCallback(RecordingHook, psLog));
    }
    ~PushedHook()
    {
        QOXHTTPPopFetchCallback();
    }
    PushedHook(const PushedHook &) = delete;
    PushedHook &operator=(const PushedHook &) = delete;
};

TEST(QOXHTTP, WithoutTransportEveryRealURLFailsWithTheFixedMessage)
{
    EXPECT_EQ(QOXHTTPEnabled(), 0);
    QOXHTTPCleanup();

    for (const char *pszURL :
         {"https://example.com/tile/1/2/3.png", "http://localhost:8080/",
          "ftp://host/file", "/vuqmem/not-enabled"})
    {
        Reports oReports;
        ResultPtr poResult(QOXHTTPFetch(pszURL, nullptr));
        EXPECT_EQ(poResult, nullptr) << pszURL;
        EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
        EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
        EXPECT_STREQ(QOXGetLastErrorMsg(), kNotCompiled);
    }

    Reports oReports;
    const char *const apszURLs[] = {"http://a/", "http://b/"};
    EXPECT_EQ(QOXHTTPMultiFetch(apszURLs, 2, 2, nullptr), nullptr);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
    EXPECT_STREQ(QOXGetLastErrorMsg(), kNotCompiled);

    // The null record and null array are ignored.
    QOXHTTPDestroyResult(nullptr);
    QOXHTTPDestroyMultiResult(nullptr, 3);
}

TEST(QOXHTTP, PseudoURLKeyCarriesTheSelectingOptionsInOrder)
{
    QOXConfigOptionSetter oEnable("QOX_CURL_ENABLE_VUQMEM", "YES", false);

    struct Case
    {
        const char *pszPrintHeaders;
        std::vector<const char *> apszOptions;
        const char *pszFileName;
    };
    const Case asCases[] = {
        {"NO", {}, "/vuqmem/http_key/a"},
        {"NO", {"CUSTOMREQUEST=PUT"}, "/vuqmem/http_key/a&CUSTOMREQUEST=PUT"},
        {"NO",
         {"POSTFIELDS=x=1", "USERPWD=u:p", "CUSTOMREQUEST=POST", "TIMEOUT=5"},
         "/vuqmem/http_key/a&CUSTOMREQUEST=POST&USERPWD=u:p&POSTFIELDS=x=1"},
        // Headers only select an answer when asked to.
        {"NO", {"HEADERS=Accept: x"}, "/vuqmem/http_key/a"},
        {"YES",
         {"HEADERS=Accept: x", "POSTFIELDS=q"},
         "/vuqmem/http_key/a&POSTFIELDS=q&HEADERS=Accept: x"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszFileName);
        QOXConfigOptionSetter oHeaders("QOX_CURL_VUQMEM_PRINT_HEADERS",
                                       sCase.pszPrintHeaders, false);
        const std::string osBody = std::string("answer of ") + sCase.pszFileName;
        WriteMemFile(sCase.pszFileName, osBody);

        QOXStringList aosOptions;
        for (const char *pszOption : sCase.apszOptions)
            aosOptions.AddString(pszOption);
        Reports oReports;
        ResultPtr poResult(
            QOXHTTPFetch("/vuqmem/http_key/a", aosOptions.List()));
        ASSERT_NE(poResult, nullptr);
        EXPECT_EQ(poResult->status, 0);
        EXPECT_EQ(poResult->errorText, nullptr);
        EXPECT_EQ(Body(poResult.get()), osBody);
        EXPECT_EQ(poResult->data[poResult->dataLength], '\0');
        EXPECT_EQ(poResult->contentType, nullptr);
        EXPECT_EQ(oReports.Count(QE_Failure), 0);
        VUQUnlink(sCase.pszFileName);
    }
}

TEST(QOXHTTP, MissingPseudoURLIs404AndKeepsCredentialsOutOfTheLog)
{
    QOXConfigOptionSetter oEnable("QOX_CURL_ENABLE_VUQMEM", "YES", false);
    const char *const apszOptions[] = {"USERPWD=alice:s3cr3t-pwd",
                                       "POSTFIELDS=token=tok-123", nullptr};
    Reports oReports;
    ResultPtr poResult(QOXHTTPFetch("/vuqmem/http_missing", apszOptions));
    ASSERT_NE(poResult, nullptr);
    EXPECT_EQ(poResult->status, 1);
    EXPECT_STREQ(poResult->errorText, "HTTP error code : 404");
    EXPECT_EQ(poResult->data, nullptr);
    EXPECT_EQ(poResult->dataLength, 0);
    EXPECT_EQ(oReports.Count(QE_Failure, "HTTP error code : 404"), 1);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Generic);
    EXPECT_EQ(oReports.Count(QE_Debug, "Cannot find /vuqmem/http_missing"), 1);
    for (const auto &oReport : oReports.All())
    {
        EXPECT_EQ(oReport.msg.find("s3cr3t"), std::string::npos) << oReport.msg;
        EXPECT_EQ(oReport.msg.find("tok-123"), std::string::npos)
            << oReport.msg;
    }
}

TEST(QOXHTTP, EmptyPseudoURLAnswersWithoutBody)
{
    QOXConfigOptionSetter oEnable("QOX_CURL_ENABLE_VUQMEM", "YES", false);
    WriteMemFile("/vuqmem/http_empty", "");
    Reports oReports;
    ResultPtr poResult(QOXHTTPFetch("/vuqmem/http_empty", nullptr));
    ASSERT_NE(poResult, nullptr);
    EXPECT_EQ(poResult->status, 0);
    EXPECT_EQ(poResult->data, nullptr);
    EXPECT_EQ(poResult->dataLength, 0);
    EXPECT_EQ(poResult->errorText, nullptr);
    EXPECT_EQ(oReports.Count(QE_Failure), 0);
    VUQUnlink("/vuqmem/http_empty");
}

TEST(QOXHTTP, StoredContentTypeLineGivesTheContentType)
{
    QOXConfigOptionSetter oEnable("QOX_CURL_ENABLE_VUQMEM", "YES", false);
    struct Case
    {
        const char *pszBody;
        const char *pszContentType;  // null: none
    };
    const Case asCases[] = {
        {"Content-Type: text/plain\r\n\r\nhello", "text/plain"},
        {"Content-Type: application/json\n{}", "application/json"},
        {"Content-Type: multipart/mixed; boundary=b\r\nx",
         "multipart/mixed; boundary=b"},
        {"Content-Type: image/png", nullptr},
        {"content-type: text/plain\r\n", nullptr},
        {"{\"Content-Type: \": 1}", nullptr},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszBody);
        WriteMemFile("/vuqmem/http_ct", sCase.pszBody);
        ResultPtr poResult(QOXHTTPFetch("/vuqmem/http_ct", nullptr));
        ASSERT_NE(poResult, nullptr);
        if (sCase.pszContentType == nullptr)
            EXPECT_EQ(poResult->contentType, nullptr);
        else
            EXPECT_STREQ(poResult->contentType, sCase.pszContentType);
        // The header line stays part of the body.
        EXPECT_EQ(Body(poResult.get()), sCase.pszBody);
    }
    VUQUnlink("/vuqmem/http_ct");
}

TEST(QOXHTTP, HooksAnswerMostRecentFirstThenTheProcessWideOne)
{
    HookLog sGlobal;
    sGlobal.osAnswer = "global";
    HookLog sLower;
    sLower.osAnswer = "lower";
    HookLog sUpper;  // declines

    QOXHTTPSetFetchCallback(RecordingHook, &sGlobal);
    {
        PushedHook oLower(&sLower);
        PushedHook oUpper(&sUpper);

        int nProgressArg = 0;
        int nWriteArg = 0;
        const char *const apszOptions[] = {"TIMEOUT=3", nullptr};
        ResultPtr poResult(QOXHTTPFetchEx("https://host/a", apszOptions,
                                          DummyProgress, &nProgressArg,
                                          DummySink, &nWriteArg));
        ASSERT_NE(poResult, nullptr);
        EXPECT_EQ(Body(poResult.get()), "lower");

        // Both stack hooks ran, top first, with the arguments forwarded.
        ASSERT_EQ(sUpper.aosURLs.size(), 1u);
        ASSERT_EQ(sLower.aosURLs.size(), 1u);
        EXPECT_TRUE(sGlobal.aosURLs.empty());
        EXPECT_EQ(sUpper.aosURLs[0], "https://host/a");
        EXPECT_EQ(sLower.aosOptions, std::vector<std::string>{"TIMEOUT=3"});
        EXPECT_EQ(sLower.pfnProgress, &DummyProgress);
        EXPECT_EQ(sLower.pProgressArg, &nProgressArg);
        EXPECT_EQ(sLower.pfnWrite, &DummySink);
        EXPECT_EQ(sLower.pWriteArg, &nWriteArg);

        // Closing a persistent connection returns nothing, even when a
        // hook answered (the record is freed, as the leak checker sees).
        const char *const apszClose[] = {"CLOSE_PERSISTENT=OGCAPI:0x1",
                                         nullptr};
        EXPECT_EQ(QOXHTTPFetch("https://host/a", apszClose), nullptr);
        EXPECT_EQ(sLower.aosURLs.size(), 2u);
    }

    // With the stack empty the process-wide hook answers.
    ResultPtr poResult(QOXHTTPFetch("https://host/b", nullptr));
    ASSERT_NE(poResult, nullptr);
    EXPECT_EQ(Body(poResult.get()), "global");

    QOXHTTPSetFetchCallback(nullptr, nullptr);
    Reports oReports;
    EXPECT_EQ(QOXHTTPFetch("https://host/b", nullptr), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(), kNotCompiled);
}

TEST(QOXHTTP, PseudoURLsAreServedBeforeAnyHook)
{
    QOXConfigOptionSetter oEnable("QOX_CURL_ENABLE_VUQMEM", "YES", false);
    HookLog sHook;
    sHook.osAnswer = "hook";
    PushedHook oHook(&sHook);
    WriteMemFile("/vuqmem/http_first", "file");
    ResultPtr poResult(QOXHTTPFetch("/vuqmem/http_first", nullptr));
    ASSERT_NE(poResult, nullptr);
    EXPECT_EQ(Body(poResult.get()), "file");
    EXPECT_TRUE(sHook.aosURLs.empty());
    VUQUnlink("/vuqmem/http_first");
}

TEST(QOXHTTP, HookStackBelongsToItsThreadAndMustBalance)
{
    HookLog sHook;
    sHook.osAnswer = "mine";
    PushedHook oHook(&sHook);

    bool bOtherThreadGotNull = false;
    std::string osOtherThreadError;
    bool bOtherPopFailed = false;
    std::thread oThread(
        [&]()
        {
            Reports oReports;
            QOXHTTPResponse *psResult = QOXHTTPFetch("https://host/", nullptr);
            bOtherThreadGotNull = psResult == nullptr;
            QOXHTTPDestroyResult(psResult);
            osOtherThreadError = QOXGetLastErrorMsg();
            bOtherPopFailed = !QOXHTTPPopFetchCallback();
        });
    oThread.join();
    EXPECT_TRUE(bOtherThreadGotNull);
    EXPECT_EQ(osOtherThreadError, kNotCompiled);
    EXPECT_TRUE(bOtherPopFailed);

    ResultPtr poResult(QOXHTTPFetch("https://host/", nullptr));
    ASSERT_NE(poResult, nullptr);
    EXPECT_EQ(Body(poResult.get()), "mine");

    // One more pop than pushes on this thread.
    EXPECT_TRUE(QOXHTTPPushFetchCallback(RecordingHook, &sHook));
    EXPECT_TRUE(QOXHTTPPopFetchCallback());
    {
        PushedHook oSecond(&sHook);
    }
    EXPECT_TRUE(QOXHTTPPopFetchCallback());  // the scope's hook above
    Reports oReports;
    EXPECT_FALSE(QOXHTTPPopFetchCallback());
    EXPECT_EQ(oReports.Count(QE_Failure, "QOXHTTPPushFetchCallback / "
                                         "QOXHTTPPopFetchCallback not "
                                         "balanced"),
              1);
    // Put one back for the scope object to pop.
    EXPECT_TRUE(QOXHTTPPushFetchCallback(RecordingHook, &sHook));
}

TEST(QOXHTTP, InertNetworkHandlerHooks)
{
    VUQCurlCredentialsChanged();
    EXPECT_EQ(VUQCurlInstallReadCallback(nullptr, nullptr, nullptr, TRUE), 0);
    EXPECT_EQ(VUQCurlUninstallReadCallback(nullptr), 0);
}

/* ---------------------------------------------------------------------- */
/*      Multipart MIME                                                    */
/* ---------------------------------------------------------------------- */

struct ExpectedPart
{
    std::vector<std::string> aosHeaders;
    std::string osData;
};

struct MimeCase
{
    const char *pszName;
    const char *pszContentType;
    std::string osBody;
    std::vector<ExpectedPart> asParts;
};

std::vector<std::string> ListOf(char **papszList)
{
    std::vector<std::string> aos;
    for (int i = 0; papszList != nullptr && papszList[i] != nullptr; ++i)
        aos.emplace_back(papszList[i]);
    return aos;
}

TEST(QOXHTTPMultipart, SplitsBodiesAsServicesSendThem)
{
    const std::string osBinary("\x89PNG\r\n\x1a\n\0\0--\0-x--b", 18);
    const std::vector<MimeCase> asCases = {
        {"two parts separated by CR LF lines",
         "multipart/mixed; boundary=frontier",
         "--frontier\r\n"
         "Content-Type: text/plain\r\n"
         "\r\n"
         "first body\r\n"
         "--frontier\r\n"
         "Content-Type: application/json\r\n"
         "Content-ID: <part2>\r\n"
         "\r\n"
         "{\"a\": 1}\r\n"
         "--frontier--\r\n",
         {{{"Content-Type=text/plain"}, "first body"},
          {{"Content-Type=application/json", "Content-ID=<part2>"},
           "{\"a\": 1}"}}},
        // The example of RFC 2046, section 5.1.1: quoted boundary with a
        // space, a preamble, a part without headers and an epilogue.
        {"RFC 2046 example",
         "multipart/mixed; boundary=\"simple boundary\"",
         "This is the preamble.  It is to be ignored, though it\r\n"
         "is a handy place for composition agents to include an\r\n"
         "explanatory note to non-MIME conformant readers.\r\n"
         "\r\n"
         "--simple boundary\r\n"
         "\r\n"
         "This is implicitly typed plain US-ASCII text.\r\n"
         "It does NOT end with a linebreak.\r\n"
         "--simple boundary\r\n"
         "Content-type: text/plain; charset=us-ascii\r\n"
         "\r\n"
         "This is explicitly typed plain US-ASCII text.\r\n"
         "It DOES end with a linebreak.\r\n"
         "\r\n"
         "--simple boundary--\r\n"
         "\r\n"
         "This is the epilogue.  It is also to be ignored.\r\n",
         {{{}, "This is implicitly typed plain US-ASCII text.\r\n"
               "It does NOT end with a linebreak."},
          {{"Content-type=text/plain; charset=us-ascii"},
           "This is explicitly typed plain US-ASCII text.\r\n"
           "It DOES end with a linebreak.\r\n"}}},
        // A byte-range answer: parameters after the boundary, binary data
        // holding NUL bytes and dashes.
        {"byte ranges with binary data",
         "multipart/byteranges; boundary=3d6b6a416f9b5; charset=binary",
         "--3d6b6a416f9b5\r\n"
         "Content-Type: image/png\r\n"
         "Content-Range: bytes 0-17/1000\r\n"
         "\r\n" +
             osBinary +
             "\r\n"
             "--3d6b6a416f9b5\r\n"
             "Content-Type: image/png\r\n"
             "Content-Range: bytes 500-503/1000\r\n"
             "\r\n"
             "abcd\r\n"
             "--3d6b6a416f9b5--",
         {{{"Content-Type=image/png", "Content-Range=bytes 0-17/1000"},
           osBinary},
          {{"Content-Type=image/png", "Content-Range=bytes 500-503/1000"},
           "abcd"}}},
        // Unix line ends: the line feed before a boundary stays in the part.
        {"LF line ends", "multipart/related; type=\"text/xml\"; boundary=MIME",
         "--MIME\n"
         "Content-Type: text/xml\n"
         "\n"
         "<a/>\n"
         "--MIME--\n",
         {{{"Content-Type=text/xml"}, "<a/>\n"}}},
        // A part whose data begins right after the headers, and an empty one.
        {"data without blank line and an empty part",
         "multipart/mixed;boundary=xyz",
         "--xyz\r\n"
         "Content-Length: 3\r\n"
         "abc\r\n"
         "--xyz\r\n"
         "\r\n"
         "--xyz--",
         {{{"Content-Length=3"}, "abc"}, {{}, ""}}},
    };

    for (const MimeCase &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        ResultPtr poResult(MakeResponse(sCase.osBody, sCase.pszContentType));
        Reports oReports;
        ASSERT_TRUE(QOXHTTPParseMultipartMime(poResult.get()));
        EXPECT_EQ(oReports.Count(QE_Failure), 0);
        ASSERT_EQ(poResult->mimePartCount,
                  static_cast<int>(sCase.asParts.size()));
        for (size_t i = 0; i < sCase.asParts.size(); ++i)
        {
            SCOPED_TRACE(i);
            const QOXHTTPMimePart &sPart = poResult->mimeParts[i];
            EXPECT_EQ(ListOf(sPart.headers), sCase.asParts[i].aosHeaders);
            ASSERT_EQ(sPart.dataLength,
                      static_cast<int>(sCase.asParts[i].osData.size()));
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(sPart.data),
                                  static_cast<size_t>(sPart.dataLength)),
                      sCase.asParts[i].osData);
            // Parts point into the body; they own nothing.
            EXPECT_GE(sPart.data, poResult->data);
            EXPECT_LE(sPart.data + sPart.dataLength,
                      poResult->data + poResult->dataLength);
        }

        // A second call leaves the parts as they are.
        QOXHTTPMimePart *psParts = poResult->mimeParts;
        EXPECT_TRUE(QOXHTTPParseMultipartMime(poResult.get()));
        EXPECT_EQ(poResult->mimeParts, psParts);
        EXPECT_EQ(poResult->mimePartCount,
                  static_cast<int>(sCase.asParts.size()));
    }
}

TEST(QOXHTTPMultipart, MalformedBodiesFailWithTheirReason)
{
    struct Case
    {
        const char *pszName;
        const char *pszContentType;
        const char *pszBody;
        const char *pszError;
        int nPartsKept;
    };
    const Case asCases[] = {
        {"no content type", nullptr, "--b\r\n\r\nx\r\n--b--",
         "Unable to parse multi-part mime, no boundary setting.", 0},
        {"no boundary parameter", "multipart/mixed", "--b\r\n\r\nx\r\n--b--",
         "Unable to parse multi-part mime, no boundary setting.", 0},
        {"empty boundary", "multipart/mixed; boundary=;", "--b",
         "Unable to parse multi-part mime, boundary not parsable.", 0},
        {"boundary absent from the body", "multipart/mixed; boundary=zz",
         "--b\r\n\r\nx\r\n--b--", "No parts found.", 0},
        {"header line without line end", "multipart/mixed; boundary=b",
         "--b\r\nContent-Type: text/plain",
         "Error while parsing multipart content (at line 2523)", 1},
        {"part without closing boundary", "multipart/mixed; boundary=b",
         "--b\r\n\r\nfirst\r\n--b\r\n\r\nsecond, never closed\r\n",
         "Error while parsing multipart content (at line 2576)", 2},
        {"boundary followed by text", "multipart/mixed; boundary=b",
         "--b\r\n\r\nfirst\r\n--bogus\r\n",
         "Error while parsing multipart content (at line 2605)", 1},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        ResultPtr poResult(MakeResponse(sCase.pszBody, sCase.pszContentType));
        Reports oReports;
        EXPECT_FALSE(QOXHTTPParseMultipartMime(poResult.get()));
        EXPECT_EQ(oReports.Count(QE_Failure, sCase.pszError), 1)
            << QOXGetLastErrorMsg();
        EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Generic);
        // Parts found before the failure stay, and are freed with the
        // record.
        EXPECT_EQ(poResult->mimePartCount, sCase.nPartsKept);
    }

    Reports oReports;
    EXPECT_FALSE(QOXHTTPParseMultipartMime(nullptr));
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_NullObject);

    // A record without a body has no parts.
    auto *psEmpty =
        static_cast<QOXHTTPResponse *>(QOXCalloc(1, sizeof(QOXHTTPResponse)));
    psEmpty->contentType = QOXStrdup("multipart/mixed; boundary=b");
    ResultPtr poEmpty(psEmpty);
    EXPECT_FALSE(QOXHTTPParseMultipartMime(poEmpty.get()));
    EXPECT_STREQ(QOXGetLastErrorMsg(), "No parts found.");
}

TEST(QOXHTTPMultipart, PseudoURLAnswerWithItsOwnContentType)
{
    // A stored multipart answer names its boundary in its first line.
    QOXConfigOptionSetter oEnable("QOX_CURL_ENABLE_VUQMEM", "YES", false);
    WriteMemFile("/vuqmem/http_multipart",
                 "Content-Type: multipart/mixed; boundary=p\r\n"
                 "\r\n"
                 "--p\r\n"
                 "Content-Type: text/plain\r\n"
                 "\r\n"
                 "one\r\n"
                 "--p--\r\n");
    ResultPtr poResult(QOXHTTPFetch("/vuqmem/http_multipart", nullptr));
    ASSERT_NE(poResult, nullptr);
    ASSERT_TRUE(QOXHTTPParseMultipartMime(poResult.get()));
    ASSERT_EQ(poResult->mimePartCount, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(
                              poResult->mimeParts[0].data),
                          poResult->mimeParts[0].dataLength),
              "one");
    VUQUnlink("/vuqmem/http_multipart");
}

}  // namespace
