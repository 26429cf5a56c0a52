// libFuzzer target for documents parsed by Xerces-C through the library's
// bridge: the input source over a virtual file, the instrumented memory
// manager under a per-thread memory and time budget, and the UTF-16 to UTF-8
// conversion of every name, attribute and text the parser reports.
// External entities are not resolved, so the fuzzer never reads local files.
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_xerces_bridge && build-fuzz/tests/fuzz/fuzz_xerces_bridge
//   tests/fuzz/corpus/fuzz_xerces_bridge -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "zek_xerces_p.h"

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

XERCES_CPP_NAMESPACE_USE

namespace
{
class TranscodingHandler final : public DefaultHandler
{
  public:
    void startElement(const XMLCh *const uri, const XMLCh *const localname,
                      const XMLCh *const qname, const Attributes &attrs) override
    {
        ZEK::transcode(uri, m_osScratch);
        ZEK::transcode(localname, m_osScratch);
        ZEK::transcode(qname, m_osScratch, 8);
        for (XMLSize_t i = 0; i < attrs.getLength(); i++)
        {
            ZEK::transcode(attrs.getLocalName(i), m_osScratch);
            ZEK::transcode(attrs.getValue(i), m_osScratch);
        }
    }
    void characters(const XMLCh *const chars, const XMLSize_t length) override
    {
        ZEK::transcode(chars, m_osScratch, static_cast<int>(length));
    }
    void fatalError(const SAXParseException &e) override
    {
        ZEK::transcode(e.getMessage(), m_osScratch);
    }

  private:
    QOXString m_osScratch{};
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
        if (!ZEKInitializeXerces())
            return 0;
    }
    VUQLFILE *fp = VUQFileFromMemBuffer(
        "/vuqmem/fuzz_xerces_bridge.xml",
        const_cast<unsigned char *>(pabyData), nSize,
        false);
    if (fp == nullptr)
        return 0;
    {
        std::unique_ptr<SAX2XMLReader> poReader(
            XMLReaderFactory::createXMLReader(XMLPlatformUtils::fgMemoryManager));
        TranscodingHandler oHandler;
        SecurityManager oSecurity;
        oSecurity.setEntityExpansionLimit(1000);
        poReader->setFeature(XMLUni::fgSAX2CoreValidation, false);
        poReader->setFeature(XMLUni::fgXercesSchema, false);
        poReader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
        poReader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution,
                             true);
        poReader->setProperty(XMLUni::fgXercesSecurityManager, &oSecurity);
        poReader->setContentHandler(&oHandler);
        poReader->setErrorHandler(&oHandler);
        InputSource *poIS = ZEKCreateXercesInputSource(fp);
        ZEKStartXercesLimitsForThisThread(50 * 1024 * 1024, nullptr, 5.0,
                                          nullptr);
        try
        {
            poReader->parse(*poIS);
        }
        catch (...)
        {
        }
        ZEKStopXercesLimitsForThisThread();
        poReader.reset();
        ZEKDestroyXercesInputSource(poIS);
    }
    VUQFCloseL(fp);
    VUQUnlink("/vuqmem/fuzz_xerces_bridge.xml");
    return 0;
}
