/*
 * parsexerces.cpp: the Xerces-C SAX2 callbacks in front of the GML state
 * machine: UTF-16 to UTF-8, attribute access, parse aborts, fatal XML
 * errors and the guard against entity-expansion bombs.
 */
#include "gmlreaderp.h"

#include "qox_error.h"
#include "qox_string.h"
#include "zek_xerces_p.h"

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <climits>
#include <cstring>

XERCES_CPP_NAMESPACE_USE

namespace
{
/* More entity starts than this between two element events can only come
 * from nested entities expanding without end. */
constexpr int kMaxEntitiesBetweenElements = 1000;

const char16_t *AsUTF16(const XMLCh *psz)
{
    return reinterpret_cast<const char16_t *>(psz);
}

const Attributes *AsAttributes(void *attr)
{
    return static_cast<const Attributes *>(attr);
}

[[noreturn]] void ThrowForCode(int nCode)
{
    if (nCode == ZEKERR_NOT_ENOUGH_MEMORY)
        throw SAXNotSupportedException("Out of memory");
    throw SAXNotSupportedException("Other error during parsing");
}
}  // namespace

GMLXercesHandler::GMLXercesHandler(GMLReader *poReader) : GMLHandler(poReader)
{
}

void GMLXercesHandler::startElement(const XMLCh *const /* uri */,
                                    const XMLCh *const localname,
                                    const XMLCh *const /* qname */,
                                    const Attributes &attrs)
{
    m_nEntityCounter = 0;
    ZEK::transcode(AsUTF16(localname), m_osElement);
    const int nRet = OnStartElement(
        m_osElement.c_str(), static_cast<int>(m_osElement.size()),
        const_cast<Attributes *>(&attrs));
    if (nRet != ZEKERR_NONE)
        ThrowForCode(nRet);
}

void GMLXercesHandler::endElement(const XMLCh *const /* uri */,
                                  const XMLCh *const /* localname */,
                                  const XMLCh *const /* qname */)
{
    m_nEntityCounter = 0;
    const int nRet = OnEndElement();
    if (nRet != ZEKERR_NONE)
        ThrowForCode(nRet);
}

void GMLXercesHandler::characters(const XMLCh *const chars,
                                  const XMLSize_t length)
{
    const int nUnits = length > static_cast<XMLSize_t>(INT_MAX)
                           ? INT_MAX
                           : static_cast<int>(length);
    ZEK::transcode(AsUTF16(chars), m_osCharacters, nUnits);
    const int nRet = OnCharacters(m_osCharacters.c_str(),
                                  static_cast<int>(m_osCharacters.size()));
    if (nRet != ZEKERR_NONE)
        ThrowForCode(nRet);
}

void GMLXercesHandler::fatalError(const SAXParseException &exception)
{
    QOXString osMsg;
    ZEK::transcode(AsUTF16(exception.getMessage()), osMsg);
    QOXError(QE_Failure, QOXE_Generic,
             "XML Parsing Error: %s at line %d, column %d\n", osMsg.c_str(),
             static_cast<int>(exception.getLineNumber()),
             static_cast<int>(exception.getColumnNumber()));
}

void GMLXercesHandler::startEntity(const XMLCh *const /* name */)
{
    m_nEntityCounter++;
    if (m_nEntityCounter > kMaxEntitiesBetweenElements &&
        !m_poReader->ParsingWasStopped())
    {
        throw SAXNotSupportedException(
            "File probably corrupted (million laugh pattern)");
    }
}

const char *GMLXercesHandler::FeatureIdOf(void *attr)
{
    const Attributes *poAttrs = AsAttributes(attr);
    int nIndex = poAttrs->getIndex(u"fid");
    if (nIndex == -1)
        nIndex = poAttrs->getIndex(u"gml:id");
    if (nIndex == -1)
    {
        m_osFID.clear();
        return nullptr;
    }
    ZEK::transcode(AsUTF16(poAttrs->getValue(nIndex)), m_osFID);
    return m_osFID.c_str();
}

QOXXMLNode *GMLXercesHandler::AppendAttributeNodes(QOXXMLNode *psNode,
                                                   void *attr)
{
    const Attributes *poAttrs = AsAttributes(attr);
    QOXXMLNode *psLast = nullptr;
    const XMLSize_t nCount = poAttrs->getLength();
    for (XMLSize_t i = 0; i < nCount; i++)
    {
        ZEK::transcode(AsUTF16(poAttrs->getQName(i)), m_osAttrName);
        ZEK::transcode(AsUTF16(poAttrs->getValue(i)), m_osAttrValue);
        QOXXMLNode *psAttr =
            QOXCreateXMLNode(nullptr, QXT_Attribute, m_osAttrName.c_str());
        QOXCreateXMLNode(psAttr, QXT_Text, m_osAttrValue.c_str());
        if (psLast == nullptr)
        {
            psAttr->psNextSibling = psNode->psFirstChild;
            psNode->psFirstChild = psAttr;
        }
        else
        {
            psAttr->psNextSibling = psLast->psNextSibling;
            psLast->psNextSibling = psAttr;
        }
        psLast = psAttr;
    }
    return psLast;
}

char *GMLXercesHandler::AttributeValue(void *attr, const char *pszName)
{
    const Attributes *poAttrs = AsAttributes(attr);
    const XMLSize_t nCount = poAttrs->getLength();
    for (XMLSize_t i = 0; i < nCount; i++)
    {
        ZEK::transcode(AsUTF16(poAttrs->getQName(i)), m_osAttrName);
        if (m_osAttrName == pszName)
        {
            ZEK::transcode(AsUTF16(poAttrs->getValue(i)), m_osAttrValue);
            return VUQStrdup(m_osAttrValue.c_str());
        }
    }
    return nullptr;
}

char *GMLXercesHandler::AttributeAt(void *attr, unsigned int idx,
                                    char **ppszName)
{
    const Attributes *poAttrs = AsAttributes(attr);
    if (idx >= poAttrs->getLength())
    {
        *ppszName = nullptr;
        return nullptr;
    }
    ZEK::transcode(AsUTF16(poAttrs->getQName(idx)), m_osAttrName);
    ZEK::transcode(AsUTF16(poAttrs->getValue(idx)), m_osAttrValue);
    *ppszName = VUQStrdup(m_osAttrName.c_str());
    return VUQStrdup(m_osAttrValue.c_str());
}

/************************************************************************/
/*                        GMLReader::SetupParser()                      */
/************************************************************************/

bool GMLReader::SetupParser()
{
    if (m_fpGML == nullptr)
        m_fpGML = VUQFOpenL(m_pszFilename ? m_pszFilename : "", "rt");
    if (m_fpGML != nullptr)
        VUQFSeekL(m_fpGML, 0, SEEK_SET);

    if (!m_bXercesInitialized)
    {
        if (!ZEKInitializeXerces())
            return false;
        m_bXercesInitialized = true;
    }

    if (m_poSAXReader != nullptr)
        ReleaseParser();

    try
    {
        m_poSAXReader = XMLReaderFactory::createXMLReader(
            XMLPlatformUtils::fgMemoryManager);
        m_poGMLHandler = new GMLXercesHandler(this);
        m_poSAXReader->setContentHandler(m_poGMLHandler);
        m_poSAXReader->setErrorHandler(m_poGMLHandler);
        m_poSAXReader->setLexicalHandler(m_poGMLHandler);
        m_poSAXReader->setEntityResolver(m_poGMLHandler);
        m_poSAXReader->setDTDHandler(m_poGMLHandler);
        m_poSAXReader->setFeature(XMLUni::fgSAX2CoreValidation, false);
        m_poSAXReader->setFeature(XMLUni::fgXercesSchema, false);
    }
    catch (const XMLException &)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Exception initializing Xerces based GML reader.\n");
        ReleaseParser();
        return false;
    }

    if (m_GMLInputSource == nullptr && m_fpGML != nullptr)
        m_GMLInputSource = ZEKCreateXercesInputSource(m_fpGML);

    m_bReadStarted = false;
    PushState(m_poRecycledState != nullptr ? m_poRecycledState
                                           : new GMLReaderState());
    m_poRecycledState = nullptr;
    return true;
}

void GMLReader::ReleaseParser()
{
    if (m_poSAXReader == nullptr)
        return;
    while (m_poState != nullptr)
    {
        GMLReaderState *poParent = m_poState->m_poParentState;
        delete m_poState->m_poFeature;
        delete m_poState;
        m_poState = poParent;
    }
    delete m_poSAXReader;
    m_poSAXReader = nullptr;
    ZEKDestroyXercesInputSource(m_GMLInputSource);
    m_GMLInputSource = nullptr;
    delete m_poCompleteFeature;
    m_poCompleteFeature = nullptr;
    m_bEOF = false;
    delete m_poGMLHandler;
    m_poGMLHandler = nullptr;
    m_bReadStarted = false;
}

/* One step of the progressive parse; false at the end of the document or
 * after an error, which stops every later pass of this reader. */
bool GMLReader::ParseStep(bool bFirst)
{
    try
    {
        if (bFirst)
            return m_poSAXReader->parseFirst(*m_GMLInputSource, m_oToFill);
        return m_poSAXReader->parseNext(m_oToFill);
    }
    catch (const XMLException &toCatch)
    {
        QOXString osMsg;
        ZEK::transcode(AsUTF16(toCatch.getMessage()), osMsg);
        QOXDebug("GML", "Error during NextFeature()! Message:\n%s",
                 osMsg.c_str());
    }
    catch (const SAXException &toCatch)
    {
        QOXString osMsg;
        ZEK::transcode(AsUTF16(toCatch.getMessage()), osMsg);
        QOXError(QE_Failure, QOXE_Generic, "%s", osMsg.c_str());
    }
    m_bStopParsing = true;
    return false;
}

GMLFeature *GMLReader::NextFeature()
{
    if (m_bEOF)
        return nullptr;

    if (!m_bReadStarted)
    {
        if (m_poSAXReader == nullptr)
            SetupParser();
        m_bReadStarted = true;
        if (m_poSAXReader == nullptr || m_GMLInputSource == nullptr ||
            !ParseStep(true))
            return nullptr;
    }

    while (m_poCompleteFeature == nullptr && !m_bStopParsing &&
           ParseStep(false))
    {
    }

    if (m_poCompleteFeature == nullptr)
        m_bEOF = true;

    GMLFeature *poReturn = m_poCompleteFeature;
    m_poCompleteFeature = nullptr;
    return poReturn;
}
