// The Xerces-C bridge: use count, memory managers with per-thread budgets,
// documents read from virtual files, UTF-16 to UTF-8 conversion.
#include <gtest/gtest.h>

#include "zek_xerces_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLNetAccessor.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

XERCES_CPP_NAMESPACE_USE

namespace
{

struct CapturedErrors
{
    std::vector<std::string> aosFailures;
};

void QOX_STDCALL CaptureHandler(QOXErr eErr, QOXErrorNum, const char *pszMsg)
{
    auto *psErrors = static_cast<CapturedErrors *>(QOXGetErrorHandlerUserData());
    if (eErr == QE_Failure)
        psErrors->aosFailures.emplace_back(pszMsg);
}

/** Collects failures reported while it lives. */
class ErrorCollector
{
  public:
    ErrorCollector()
    {
        QOXPushErrorHandlerEx(CaptureHandler, &m_sErrors);
    }
    ~ErrorCollector()
    {
        QOXPopErrorHandler();
    }
    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;
    const std::vector<std::string> &Failures() const
    {
        return m_sErrors.aosFailures;
    }

  private:
    CapturedErrors m_sErrors;
};

/** Element names and text of a document, in UTF-8. */
class CollectingHandler final : public DefaultHandler
{
  public:
    std::vector<std::string> aosElements;
    std::string osText;
    std::vector<std::string> aosFatal;

    void startElement(const XMLCh *const, const XMLCh *const localname,
                      const XMLCh *const, const Attributes &) override
    {
        aosElements.push_back(ZEK::transcode(localname));
    }
    void characters(const XMLCh *const chars, const XMLSize_t length) override
    {
        osText += ZEK::transcode(chars, static_cast<int>(length));
    }
    void fatalError(const SAXParseException &e) override
    {
        aosFatal.push_back(ZEK::transcode(e.getMessage()));
    }
};

/** One use of the parser library for the life of a test. */
class XercesUse
{
  public:
    XercesUse() : m_bOK(ZEKInitializeXerces())
    {
    }
    ~XercesUse()
    {
        if (m_bOK)
            ZEKDeinitializeXerces();
    }
    XercesUse(const XercesUse &) = delete;
    XercesUse &operator=(const XercesUse &) = delete;
    bool OK() const
    {
        return m_bOK;
    }

  private:
    bool m_bOK;
};

void WriteMemFile(const std::string &osName, const std::string &osContent)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFWriteL(osContent.data(), 1, osContent.size(), fp),
              osContent.size());
    VUQFCloseL(fp);
}

struct ParseResult
{
    bool bThrewOutOfMemory = false;
    CollectingHandler oHandler;
};

/** Parses osName from byte nSkip on through the bridge's input source,
 * with the memory budget nMemLimit (0 for none) once the reader exists. */
void ParseFile(const std::string &osName, ParseResult &sResult,
               vuq_l_offset nSkip = 0, uint64_t nMemLimit = 0,
               const char *pszMemMsg = nullptr)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFSeekL(fp, nSkip, SEEK_SET), 0);
    std::unique_ptr<SAX2XMLReader> poReader(
        XMLReaderFactory::createXMLReader(XMLPlatformUtils::fgMemoryManager));
    poReader->setFeature(XMLUni::fgSAX2CoreValidation, false);
    poReader->setFeature(XMLUni::fgXercesSchema, false);
    poReader->setContentHandler(&sResult.oHandler);
    poReader->setErrorHandler(&sResult.oHandler);
    InputSource *poIS = ZEKCreateXercesInputSource(fp);
    if (nMemLimit != 0)
        ZEKStartXercesLimitsForThisThread(nMemLimit, pszMemMsg, 0, nullptr);
    try
    {
        poReader->parse(*poIS);
    }
    catch (const OutOfMemoryException &)
    {
        sResult.bThrewOutOfMemory = true;
    }
    if (nMemLimit != 0)
        ZEKStopXercesLimitsForThisThread();
    poReader.reset();
    ZEKDestroyXercesInputSource(poIS);
    VUQFCloseL(fp);
}

std::string UTF16LE(const std::u16string &osText)
{
    std::string osRet("\xFF\xFE", 2);
    for (char16_t c : osText)
    {
        osRet += static_cast<char>(c & 0xFF);
        osRet += static_cast<char>(c >> 8);
    }
    return osRet;
}

}  // namespace

TEST(XercesBridge, UseCountInitialisesAndTerminatesOnce)
{
    ASSERT_EQ(XMLPlatformUtils::fgMemoryManager, nullptr);
    ASSERT_TRUE(ZEKInitializeXerces());
    ASSERT_NE(XMLPlatformUtils::fgMemoryManager, nullptr);
    // Remote resources go through the virtual file layer.
    ASSERT_NE(XMLPlatformUtils::fgNetAccessor, nullptr);
    EXPECT_EQ(ZEK::transcode(XMLPlatformUtils::fgNetAccessor->getId()),
              "ZEKXercesNetAccessor");
    MemoryManager *poManager = XMLPlatformUtils::fgMemoryManager;
    ASSERT_TRUE(ZEKInitializeXerces());
    EXPECT_EQ(XMLPlatformUtils::fgMemoryManager, poManager);
    ZEKDeinitializeXerces();
    EXPECT_EQ(XMLPlatformUtils::fgMemoryManager, poManager);
    ZEKDeinitializeXerces();
    EXPECT_EQ(XMLPlatformUtils::fgMemoryManager, nullptr);

    {
        ErrorCollector oErrors;
        ZEKDeinitializeXerces();
        ASSERT_EQ(oErrors.Failures().size(), 1u);
        EXPECT_EQ(oErrors.Failures()[0],
                  "Unpaired ZEKInitializeXerces / ZEKDeinitializeXerces calls");
    }
    // The unpaired call left the count at 0: the next use initialises.
    ASSERT_TRUE(ZEKInitializeXerces());
    EXPECT_NE(XMLPlatformUtils::fgMemoryManager, nullptr);
    ZEKDeinitializeXerces();
    EXPECT_EQ(XMLPlatformUtils::fgMemoryManager, nullptr);
}

TEST(XercesBridgeDeathTest, KeptInitialisedWhenTerminationIsOff)
{
    // In a child process: the library then stays initialised for good.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QOXSetConfigOption("ZEK_XERCES_TERMINATE", "NO");
            bool bOK = ZEKInitializeXerces();
            ZEKDeinitializeXerces();
            bOK = bOK && XMLPlatformUtils::fgMemoryManager != nullptr;
            // Found initialised: taken as initialised outside the bridge,
            // which then never terminates it, whatever the option says.
            bOK = bOK && ZEKInitializeXerces();
            QOXSetConfigOption("ZEK_XERCES_TERMINATE", nullptr);
            ZEKDeinitializeXerces();
            bOK = bOK && XMLPlatformUtils::fgMemoryManager != nullptr;
            std::exit(bOK ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(XercesBridge, ParsesVirtualFilesInEveryEncoding)
{
    XercesUse oUse;
    ASSERT_TRUE(oUse.OK());
    const std::string osExpected = "caf\xC3\xA9 \xF0\x9F\x98\x80 <x>";
    struct Case
    {
        const char *pszLabel;
        std::string osBytes;
        vuq_l_offset nSkip;
    };
    const Case asCases[] = {
        {"utf8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<root><item>caf\xC3\xA9 \xF0\x9F\x98\x80 &lt;x&gt;</item></root>",
         0},
        {"utf16le",
         UTF16LE(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                 u"<root><item>caf\u00e9 \U0001F600 &lt;x&gt;</item></root>"),
         0},
        {"latin1 without emoji",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
         "<root><item>caf\xE9 &#x1F600; &lt;x&gt;</item></root>",
         0},
        // The source reads from the handle's position, not the file start.
        {"after a prefix",
         "GARBAGE<root><item>caf\xC3\xA9 \xF0\x9F\x98\x80 &lt;x&gt;</item></root>",
         7},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        const std::string osName = "/vuqmem/xerces_bridge_doc.xml";
        WriteMemFile(osName, sCase.osBytes);
        ParseResult sResult;
        ParseFile(osName, sResult, sCase.nSkip);
        EXPECT_FALSE(sResult.bThrewOutOfMemory);
        EXPECT_TRUE(sResult.oHandler.aosFatal.empty());
        EXPECT_EQ(sResult.oHandler.aosElements,
                  (std::vector<std::string>{"root", "item"}));
        EXPECT_EQ(sResult.oHandler.osText, osExpected);
        VUQUnlink(osName.c_str());
    }
}

TEST(XercesBridge, InputSourceNeverParsedIsDestroyedCleanly)
{
    XercesUse oUse;
    ASSERT_TRUE(oUse.OK());
    WriteMemFile("/vuqmem/xerces_bridge_unused.xml", "<a/>");
    VUQLFILE *fp = VUQFOpenL("/vuqmem/xerces_bridge_unused.xml", "rb");
    ASSERT_NE(fp, nullptr);
    ZEKDestroyXercesInputSource(ZEKCreateXercesInputSource(fp));
    ZEKDestroyXercesInputSource(nullptr);
    // The caller's handle is still open and usable.
    char achBuf[4] = {};
    EXPECT_EQ(VUQFReadL(achBuf, 1, 4, fp), 4u);
    EXPECT_EQ(std::string(achBuf, 4), "<a/>");
    VUQFCloseL(fp);
    VUQUnlink("/vuqmem/xerces_bridge_unused.xml");
}

TEST(XercesBridge, RemoteEntityGoesThroughVirtualFilesNotTheNetwork)
{
    XercesUse oUse;
    ASSERT_TRUE(oUse.OK());
    // Port 9 (discard) on loopback: the bridge never connects by itself;
    // the virtual file layer has no streaming handler here, so the entity
    // cannot be fetched and the parse reports it.
    WriteMemFile("/vuqmem/xerces_bridge_remote.xml",
                 "<!DOCTYPE a [<!ENTITY e SYSTEM \"http://127.0.0.1:9/e.xml\">]>"
                 "<a>&e;</a>");
    ParseResult sResult;
    ParseFile("/vuqmem/xerces_bridge_remote.xml", sResult);
    EXPECT_FALSE(sResult.bThrewOutOfMemory);
    EXPECT_FALSE(sResult.oHandler.aosFatal.empty());
    EXPECT_EQ(sResult.oHandler.osText, "");
    VUQUnlink("/vuqmem/xerces_bridge_remote.xml");
}

TEST(XercesBridge, MemoryLimitFiresOnceIntoTheParse)
{
    XercesUse oUse;
    ASSERT_TRUE(oUse.OK());
    MemoryManager *poManager = XMLPlatformUtils::fgMemoryManager;

    // Stopping limits that were never started does nothing.
    ZEKStopXercesLimitsForThisThread();

    {
        ErrorCollector oErrors;
        ZEKStartXercesLimitsForThisThread(1000, "too much XML memory", 0, nullptr);
        void *p1 = poManager->allocate(600);
        EXPECT_THROW(poManager->allocate(500), OutOfMemoryException);
        // Once fired, the limit is gone until the next start.
        void *p2 = poManager->allocate(5000);
        poManager->deallocate(p2);
        poManager->deallocate(p1);
        ASSERT_EQ(oErrors.Failures().size(), 1u);
        EXPECT_EQ(oErrors.Failures()[0], "too much XML memory");

        // A restart resets the counters; freed blocks give room back.
        ZEKStartXercesLimitsForThisThread(1000, nullptr, 0, nullptr);
        p1 = poManager->allocate(900);
        poManager->deallocate(p1);
        p1 = poManager->allocate(900);
        poManager->deallocate(p1);
        // A message-less limit still throws, silently.
        EXPECT_THROW(
            {
                void *p = poManager->allocate(1001);
                poManager->deallocate(p);
            },
            OutOfMemoryException);
        EXPECT_EQ(oErrors.Failures().size(), 1u);
        ZEKStopXercesLimitsForThisThread();
    }

    // A block from before the start, freed under the limit, must not wrap
    // the count into a spurious overflow.
    {
        ErrorCollector oErrors;
        void *pOld = poManager->allocate(500);
        ZEKStartXercesLimitsForThisThread(1000, "too much XML memory", 0, nullptr);
        poManager->deallocate(pOld);
        void *p = nullptr;
        EXPECT_NO_THROW(p = poManager->allocate(100));
        poManager->deallocate(p);
        EXPECT_TRUE(oErrors.Failures().empty());
        ZEKStopXercesLimitsForThisThread();
    }

    // Through a real parse: an attribute value that keeps growing the
    // parser's buffer stops the parse with the message, part way through.
    std::string osDoc = "<root>";
    for (int i = 0; i < 20; i++)
        osDoc += "<item>text</item>";
    osDoc += "<big attr=\"" + std::string(1000000, 'x') + "\"/></root>";
    WriteMemFile("/vuqmem/xerces_bridge_big.xml", osDoc);
    {
        ErrorCollector oErrors;
        ParseResult sResult;
        ParseFile("/vuqmem/xerces_bridge_big.xml", sResult, 0, 200000,
                  "XML document too large");
        EXPECT_TRUE(sResult.bThrewOutOfMemory);
        EXPECT_EQ(sResult.oHandler.aosElements.size(), 21u);
        ASSERT_EQ(oErrors.Failures().size(), 1u);
        EXPECT_EQ(oErrors.Failures()[0], "XML document too large");
    }
    {
        // Without limits the same document parses.
        ParseResult sResult;
        ParseFile("/vuqmem/xerces_bridge_big.xml", sResult);
        EXPECT_FALSE(sResult.bThrewOutOfMemory);
        EXPECT_EQ(sResult.oHandler.aosElements.size(), 22u);
    }
    VUQUnlink("/vuqmem/xerces_bridge_big.xml");
}

TEST(XercesBridge, LimitsAreKeptPerThread)
{
    XercesUse oUse;
    ASSERT_TRUE(oUse.OK());
    MemoryManager *poManager = XMLPlatformUtils::fgMemoryManager;
    ZEKStartXercesLimitsForThisThread(1000, nullptr, 0, nullptr);
    bool bOtherThrew = false;
    std::thread oOther(
        [&]
        {
            try
            {
                void *p = poManager->allocate(100000);
                poManager->deallocate(p);
            }
            catch (const OutOfMemoryException &)
            {
                bOtherThrew = true;
            }
        });
    oOther.join();
    EXPECT_FALSE(bOtherThrew);
    EXPECT_THROW(poManager->allocate(100000), OutOfMemoryException);
    ZEKStopXercesLimitsForThisThread();
}

TEST(XercesBridge, TimeLimitFiresAndPausesRestartTheBudget)
{
    XercesUse oUse;
    ASSERT_TRUE(oUse.OK());
    MemoryManager *poManager = XMLPlatformUtils::fgMemoryManager;
    const auto Allocate1000 = [poManager]
    {
        for (int i = 0; i < 1000; i++)
            poManager->deallocate(poManager->allocate(16));
    };

    ErrorCollector oErrors;
    // Each pause is longer than 0.1 second: every check restarts the
    // budget, so hours could pass without firing.
    ZEKStartXercesLimitsForThisThread(0, nullptr, 1.0, "XML parsing too slow");
    for (int i = 0; i < 8; i++)
    {
        EXPECT_NO_THROW(Allocate1000());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_TRUE(oErrors.Failures().empty());

    // Steady allocation goes over the budget.
    bool bThrew = false;
    const auto oStart = std::chrono::steady_clock::now();
    while (!bThrew &&
           std::chrono::steady_clock::now() - oStart < std::chrono::seconds(10))
    {
        try
        {
            Allocate1000();
        }
        catch (const OutOfMemoryException &)
        {
            bThrew = true;
        }
    }
    EXPECT_TRUE(bThrew);
    EXPECT_GE(std::chrono::steady_clock::now() - oStart,
              std::chrono::milliseconds(900));
    ASSERT_EQ(oErrors.Failures().size(), 1u);
    EXPECT_EQ(oErrors.Failures()[0], "XML parsing too slow");
    // Fired once; later allocations pass.
    EXPECT_NO_THROW(Allocate1000());
    ZEKStopXercesLimitsForThisThread();
}

TEST(XercesBridge, Transcode)
{
    struct Case
    {
        const char16_t *pszIn;
        int nLimit;
        const char *pszExpected;
    };
    const Case asCases[] = {
        {nullptr, -1, "(null)"},
        {u"hello", 0, ""},
        {u"hello", 3, "hel"},
        {u"hello", -1, "hello"},
        {u"hello", 99, "hello"},
        {u"", -1, ""},
        {u"caf\u00e9", -1, "caf\xC3\xA9"},
        {u"\u65e5\u672c", -1, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {u"a\U0001F600b", -1, "a\xF0\x9F\x98\x80" "b"},
        {u"caf\u00e9!", 4, "caf\xC3\xA9"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszExpected);
        EXPECT_EQ(ZEK::transcode(sCase.pszIn, sCase.nLimit), sCase.pszExpected);
        QOXString osOut("previous");
        EXPECT_EQ(&ZEK::transcode(sCase.pszIn, osOut, sCase.nLimit), &osOut);
        EXPECT_EQ(osOut, sCase.pszExpected);
    }
    // A limit inside a surrogate pair must not crash; what comes out of the
    // lone half is up to the recoder.
    (void)ZEK::transcode(u"a\U0001F600", 2);
}
