// Build and run (from the repository root, clang with libFuzzer):
// cmake -S . -B build-json-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DVOXA_SANITIZE=address -DVOXA_BUILD_TESTS=OFF -DVOXA_BUILD_DEMO=OFF && ninja -C build-json-fuzz voxa_static && clang++ -std=c++17 -g -fsanitize=fuzzer,address,undefined -Iport tests/fuzz/fuzz_json_streaming.cpp build-json-fuzz/libvoxa_static.a $(pkg-config --libs json-c) -lz -lpthread -ldl -o build-json-fuzz/fuzz_json_streaming && build-json-fuzz/fuzz_json_streaming -max_total_time=300
//
// Drives the streaming JSON parser the way the streamed GeoJSON reader
// does, and checks what must hold for any input:
// - the events do not depend on where the input is cut;
// - a document the parser accepts, written again by the streaming writer,
//   parses to the same events (numbers as the writer spells them);
// - a JSON document that loads is saved as text that loads again.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_json.h"
#include "qox_json_streaming_parser.h"
#include "qox_json_streaming_writer.h"
#include "qox_string.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Events as text, and the document again through the streaming writer.
class FuzzRecorder : public QOXJSonStreamingParser
{
  public:
    std::vector<std::string> m_aosEvents{};
    QOXJSonStreamingWriter m_oWriter{nullptr, nullptr};
    // The events that re-parsing the writer's text must give.
    std::vector<std::string> m_aosExpectedAfterWrite{};

    FuzzRecorder()
    {
        m_oWriter.SetPrettyFormatting(false);
    }

  protected:
    void Both(const std::string &osEvent)
    {
        m_aosEvents.push_back(osEvent);
        m_aosExpectedAfterWrite.push_back(osEvent);
    }
    void String(const char *pszValue, size_t nLength) override
    {
        const std::string osValue(pszValue, nLength);
        Both("S:" + osValue);
        m_oWriter.Add(osValue);
    }
    void Number(const char *pszValue, size_t nLength) override
    {
        const std::string osText(pszValue, nLength);
        m_aosEvents.push_back("N:" + osText);
        const double dfVal = QOXAtof(osText.c_str());
        m_oWriter.Add(dfVal, 17);
        if (std::isnan(dfVal))
            m_aosExpectedAfterWrite.push_back("S:NaN");
        else if (std::isinf(dfVal))
            m_aosExpectedAfterWrite.push_back(dfVal > 0 ? "S:Infinity"
                                                        : "S:-Infinity");
        else
            m_aosExpectedAfterWrite.push_back(
                std::string("N:") + QOXSPrintf("%.17g", dfVal));
    }
    void Boolean(bool bVal) override
    {
        Both(bVal ? "B:1" : "B:0");
        m_oWriter.Add(bVal);
    }
    void Null() override
    {
        Both("null");
        m_oWriter.AddNull();
    }
    void StartObject() override
    {
        Both("{");
        m_oWriter.StartObj();
    }
    void EndObject() override
    {
        Both("}");
        m_oWriter.EndObj();
    }
    void StartObjectMember(const char *pszKey, size_t nLength) override
    {
        const std::string osKey(pszKey, nLength);
        Both("K:" + osKey);
        m_oWriter.AddObjKey(osKey);
    }
    void StartArray() override
    {
        Both("[");
        m_oWriter.StartArray();
    }
    void EndArray() override
    {
        Both("]");
        m_oWriter.EndArray();
    }
    void StartArrayMember() override
    {
        Both(",");
    }
    void Exception(const char *pszMessage) override
    {
        Both(std::string("E:") + pszMessage);
    }
};

void Check(bool bCondition, const char *pszWhat)
{
    if (!bCondition)
    {
        fprintf(stderr, "check failed: %s\n", pszWhat);
        abort();
    }
}

void Configure(QOXJSonStreamingParser &oParser, size_t nMaxString)
{
    oParser.SetMaxStringSize(nMaxString);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    QOXPushErrorHandler(QOXQuietErrorHandler);

    const char *pszData = reinterpret_cast<const char *>(pabyData);
    // The first byte, when there is one, picks a cut and a string limit;
    // the whole input is still the document.
    const unsigned nSeed = nSize > 0 ? pabyData[0] : 0;
    const size_t nCut = nSize * nSeed / 256;
    const size_t nMaxString = (nSeed & 1) ? 8 + nSeed : 10000000;

    FuzzRecorder oWhole;
    Configure(oWhole, nMaxString);
    const bool bOK = oWhole.Parse(pszData, nSize, true);
    Check(bOK == !oWhole.ExceptionOccurred(), "result and exception flag");

    FuzzRecorder oSplit;
    Configure(oSplit, nMaxString);
    bool bSplitOK = oSplit.Parse(pszData, nCut, false);
    bSplitOK = oSplit.Parse(pszData + nCut, nSize - nCut, true) && bSplitOK;
    Check(bSplitOK == bOK, "split result");
    Check(oSplit.m_aosEvents == oWhole.m_aosEvents, "split events");

    if (nSize < 1024)
    {
        FuzzRecorder oBytes;
        Configure(oBytes, nMaxString);
        bool bBytesOK = true;
        for (size_t i = 0; i < nSize && bBytesOK; ++i)
            bBytesOK = oBytes.Parse(pszData + i, 1, false);
        if (bBytesOK)
            bBytesOK = oBytes.Parse(nullptr, 0, true);
        Check(bBytesOK == bOK, "byte-by-byte result");
        Check(oBytes.m_aosEvents == oWhole.m_aosEvents, "byte-by-byte events");
    }

    if (bOK && !oWhole.m_aosEvents.empty())
    {
        const std::string &osWritten = oWhole.m_oWriter.GetString();
        FuzzRecorder oAgain;
        Configure(oAgain, static_cast<size_t>(-1));
        Check(oAgain.Parse(osWritten.data(), osWritten.size(), true),
              "writer output parses");
        Check(oAgain.m_aosEvents == oWhole.m_aosExpectedAfterWrite,
              "writer output events");
    }

    // The document classes over the same text.
    QOXJSONDocument oDoc;
    if (oDoc.LoadMemory(std::string(pszData, nSize)))
    {
        // json-c reads some non-JSON number forms (-0E is written -0 and
        // read back as the integer 0), so stability is expected from the
        // second generation on.
        const std::string osSaved = oDoc.SaveAsString();
        QOXJSONDocument oDoc2;
        Check(oDoc2.LoadMemory(osSaved), "saved document loads");
        const std::string osSaved2 = oDoc2.SaveAsString();
        QOXJSONDocument oDoc3;
        Check(oDoc3.LoadMemory(osSaved2), "saved document loads again");
        Check(oDoc3.SaveAsString() == osSaved2, "saved document is stable");

        // Paths taken from the input walk the loaded tree.
        QOXJSONObject oRoot = oDoc.GetRoot();
        const std::string osPath(pszData, nSize < 24 ? nSize : 24);
        (void)oRoot.GetObj(osPath).Format(QOXJSONObject::PrettyFormat::Plain);
        (void)oRoot.GetArray(osPath).Size();
        for (const auto &oChild : oRoot.GetChildren())
            (void)oChild.ToString();
        oRoot.Add(osPath, 1.5);
        oRoot.Delete(osPath);
        QOXJSONArray oArr = oRoot.ToArray();
        for (const auto &oElt : oArr)
            (void)oElt.GetType();
    }

    QOXPopErrorHandler();
    return 0;
}
