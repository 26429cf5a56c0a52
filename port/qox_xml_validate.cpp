/*
 * qox_xml_validate.cpp: XML Schema validation over libxml2.
 *
 * libxml2 does the schema work. Around it:
 *  - every schema is handed to libxml2 as one text with its includes
 *    flattened in (includes are resolved here, relative to the including
 *    file, through the virtual file layer, so that schemas inside archives
 *    and in-memory files work); imports are made absolute and moved ahead;
 *  - while a schema is parsed, an external-entity loader of our own serves
 *    every imported schema: addresses of the OGC repository and the W3C XML
 *    and XLink schemas go to a local copy or to built-in definitions;
 *  - nothing is ever fetched from the network: a remote address without a
 *    local counterpart is refused, and libxml2 then reports the import as
 *    not found;
 *  - WFS feature collections are validated against a small wrapper schema
 *    that imports both the WFS schema and the application schema;
 *  - libxml2's messages become failures of our error system.
 *
 * The loader is a process-wide libxml2 setting, so schema parses are
 * serialised; validating documents against parsed schemas runs in parallel.
 */
#include "qox_xml_validate.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_hash_set.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <libxml/catalog.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <exception>
#include <limits>
#include <mutex>
#include <string>

namespace
{

constexpr const char *kOGCSchemasRoot = "http://schemas.opengis.net/";
// Base name of the local copy of the repository, as a directory or as an
// archive with ".zip" appended, looked up by the data-file finder.
constexpr const char *kOGCSchemasLocalName = "SCHEMAS_OPENGIS_NET";
constexpr const char *kOGCSchemasRemoteArchive =
    "http://schemas.opengis.net/SCHEMAS_OPENGIS_NET.zip";

constexpr const char *kW3CXMLSchemaURL = "http://www.w3.org/2001/xml.xsd";
constexpr const char *kW3CXLinkSchemaURL = "http://www.w3.org/1999/xlink.xsd";

constexpr const char *kWFSNamespace = "http://www.opengis.net/wfs";
constexpr const char *kWFS20Namespace = "http://www.opengis.net/wfs/2.0";
constexpr const char *kGMLNamespace = "http://www.opengis.net/gml";
constexpr const char *kGML311BaseSchema = "gml/3.1.1/base/gml.xsd";

constexpr const char *kWrapperMarker = "/vuqmem/QOXValidateXML_";

constexpr size_t kHeaderBytes = 2047;

// The XML namespace schema, for when no local copy is at hand.
constexpr const char *kBuiltinXMLSchema =
    "<?xml version='1.0'?>\n"
    "<xs:schema targetNamespace=\"http://www.w3.org/XML/1998/namespace\"\n"
    "           xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
    "  <xs:attribute name=\"lang\">\n"
    "    <xs:simpleType>\n"
    "      <xs:union memberTypes=\"xs:language\">\n"
    "        <xs:simpleType>\n"
    "          <xs:restriction base=\"xs:string\">\n"
    "            <xs:enumeration value=\"\"/>\n"
    "          </xs:restriction>\n"
    "        </xs:simpleType>\n"
    "      </xs:union>\n"
    "    </xs:simpleType>\n"
    "  </xs:attribute>\n"
    "  <xs:attribute name=\"space\">\n"
    "    <xs:simpleType>\n"
    "      <xs:restriction base=\"xs:NCName\">\n"
    "        <xs:enumeration value=\"default\"/>\n"
    "        <xs:enumeration value=\"preserve\"/>\n"
    "      </xs:restriction>\n"
    "    </xs:simpleType>\n"
    "  </xs:attribute>\n"
    "  <xs:attribute name=\"base\" type=\"xs:anyURI\"/>\n"
    "  <xs:attribute name=\"id\" type=\"xs:ID\"/>\n"
    "  <xs:attributeGroup name=\"specialAttrs\">\n"
    "    <xs:attribute ref=\"xml:base\"/>\n"
    "    <xs:attribute ref=\"xml:lang\"/>\n"
    "    <xs:attribute ref=\"xml:space\"/>\n"
    "    <xs:attribute ref=\"xml:id\"/>\n"
    "  </xs:attributeGroup>\n"
    "</xs:schema>\n";

// The XLink schema, for when no local copy is at hand.
constexpr const char *kBuiltinXLinkSchema =
    "<?xml version='1.0'?>\n"
    "<schema targetNamespace=\"http://www.w3.org/1999/xlink\"\n"
    "        xmlns=\"http://www.w3.org/2001/XMLSchema\"\n"
    "        xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
    "  <attribute name=\"type\" type=\"string\"/>\n"
    "  <attribute name=\"href\" type=\"anyURI\"/>\n"
    "  <attribute name=\"role\" type=\"anyURI\"/>\n"
    "  <attribute name=\"arcrole\" type=\"anyURI\"/>\n"
    "  <attribute name=\"title\" type=\"string\"/>\n"
    "  <attribute name=\"show\" type=\"string\"/>\n"
    "  <attribute name=\"actuate\" type=\"string\"/>\n"
    "  <attribute name=\"label\" type=\"NCName\"/>\n"
    "  <attribute name=\"from\" type=\"NCName\"/>\n"
    "  <attribute name=\"to\" type=\"NCName\"/>\n"
    "  <attributeGroup name=\"simpleAttrs\">\n"
    "    <attribute ref=\"xlink:type\" fixed=\"simple\"/>\n"
    "    <attribute ref=\"xlink:href\"/>\n"
    "    <attribute ref=\"xlink:role\"/>\n"
    "    <attribute ref=\"xlink:arcrole\"/>\n"
    "    <attribute ref=\"xlink:title\"/>\n"
    "    <attribute ref=\"xlink:show\"/>\n"
    "    <attribute ref=\"xlink:actuate\"/>\n"
    "  </attributeGroup>\n"
    "</schema>\n";

// Serialises schema parses (the loader below is process-wide) and the life
// of the WFS wrapper files.
std::mutex goSchemaParseMutex;
// The loader that was installed before ours, for the duration of a parse.
xmlExternalEntityLoader gpfnPreviousLoader = nullptr;

/* ------------------------------------------------------------------------ */
/*      Messages                                                            */
/* ------------------------------------------------------------------------ */

void ValidateReportMessage(const char *pszDocument, const char *pszText,
                           int nLine)
{
    if (pszText == nullptr)
        return;
    // libxml2 complains when two imports bring the same namespace, which
    // flattened schemas routinely do; it is harmless.
    if (strstr(pszText, "since this namespace was already imported") !=
        nullptr)
        return;
    std::string osText(pszText);
    if (!osText.empty() && osText.back() == '\n')
        osText.pop_back();
    if (pszDocument != nullptr && pszDocument[0] != '<')
        QOXError(QE_Failure, QOXE_Generic, "libXML: %s:%d: %s", pszDocument,
                 nLine, osText.c_str());
    else
        QOXError(QE_Failure, QOXE_Generic, "libXML: %d: %s", nLine,
                 osText.c_str());
}

int ValidateLastErrorLine()
{
    const xmlError *psError = xmlGetLastError();
    return psError != nullptr ? psError->line : 0;
}

// Error and warning handler of the schema parser and validation contexts.
void ValidateMessageHandler(void *pUserData, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    std::string osText;
    if (strcmp(pszFormat, "%s") == 0)
    {
        const char *pszMsg = va_arg(args, const char *);
        osText = pszMsg != nullptr ? pszMsg : "";
    }
    else
    {
        char szBuffer[4096];
        QOXvsnprintf(szBuffer, sizeof(szBuffer), pszFormat, args);
        osText = szBuffer;
    }
    va_end(args);
    ValidateReportMessage(static_cast<const char *>(pUserData),
                          osText.c_str(), ValidateLastErrorLine());
}

// libxml2 gives a thread's structured handler precedence over the contexts'
// own handlers, and sends parse errors of documents to it (or to standard
// error). This one reports them like the handler above.
void ValidateStructuredHandler(void *pUserData, xmlErrorPtr psError)
{
    if (psError == nullptr)
        return;
    ValidateReportMessage(static_cast<const char *>(pUserData),
                          psError->message, psError->line);
}

// Routes the calling thread's libxml2 errors to our handler for its lifetime.
class ValidateStructuredErrorScope
{
  public:
    explicit ValidateStructuredErrorScope(const char *pszDocument)
        : m_pfnSaved(xmlStructuredError),
          m_pSavedContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(const_cast<char *>(pszDocument),
                                  ValidateStructuredHandler);
    }
    ~ValidateStructuredErrorScope()
    {
        xmlSetStructuredErrorFunc(m_pSavedContext, m_pfnSaved);
    }
    ValidateStructuredErrorScope(const ValidateStructuredErrorScope &) =
        delete;
    ValidateStructuredErrorScope &
    operator=(const ValidateStructuredErrorScope &) = delete;

  private:
    xmlStructuredErrorFunc m_pfnSaved;
    void *m_pSavedContext;
};

/* ------------------------------------------------------------------------ */
/*      Flattened schema text                                               */
/* ------------------------------------------------------------------------ */

bool ValidateIsElementNamed(const QOXXMLNode *psNode, const char *pszName)
{
    if (psNode->eNodeType != QXT_Element)
        return false;
    const char *pszValue = psNode->pszValue;
    if (STARTS_WITH(pszValue, "xs:"))
        pszValue += 3;
    else if (STARTS_WITH(pszValue, "xsd:"))
        pszValue += 4;
    return strcmp(pszValue, pszName) == 0;
}

bool ValidateIsImport(const QOXXMLNode *psNode)
{
    return ValidateIsElementNamed(psNode, "import");
}

// Backslashes become slashes, and "dir/../" collapses, never removing a
// first segment.
std::string ValidateNormalisePath(std::string osPath)
{
    for (char &ch : osPath)
    {
        if (ch == '\\')
            ch = '/';
    }
    while (true)
    {
        const size_t nPos = osPath.find("/../", 1);
        if (nPos == std::string::npos)
            break;
        const size_t nPrevSlash = osPath.rfind('/', nPos - 1);
        if (nPrevSlash == std::string::npos)
            break;
        osPath = osPath.substr(0, nPrevSlash) + "/" + osPath.substr(nPos + 4);
    }
    return osPath;
}

// libxml2 takes schema locations as URIs and silently drops an import
// whose location is not one (a blank in a directory name is enough): the
// locations written here are escaped, and the loader unescapes them.
std::string ValidateEscapeLocation(const std::string &osPath)
{
    xmlChar *pszEscaped = xmlURIEscapeStr(
        reinterpret_cast<const xmlChar *>(osPath.c_str()),
        reinterpret_cast<const xmlChar *>("/:%"));
    if (pszEscaped == nullptr)
        return osPath;
    std::string osRet(reinterpret_cast<const char *>(pszEscaped));
    xmlFree(pszEscaped);
    return osRet;
}

// The local path an address of the loader names: as given when that exists,
// else with its %XX escapes undone.
std::string ValidateUnescapedPath(const std::string &osPath)
{
    if (osPath.find('%') == std::string::npos)
        return osPath;
    VUQStatRecord sStat;
    if (VUQStatExL(osPath.c_str(), &sStat, VUQ_STAT_EXISTS_FLAG) == 0)
        return osPath;
    char *pszUnescaped = xmlURIUnescapeString(osPath.c_str(), 0, nullptr);
    if (pszUnescaped == nullptr)
        return osPath;
    std::string osRet(pszUnescaped);
    xmlFree(pszUnescaped);
    return osRet;
}

std::string ValidateResolveLocation(const char *pszCurrentFile,
                                    const char *pszLocation)
{
    if (!QOXIsFilenameRelative(pszLocation))
        return ValidateNormalisePath(pszLocation);
    return ValidateNormalisePath(
        QOXFormFilename(QOXGetPath(pszCurrentFile), pszLocation, nullptr));
}

QOXXMLNode *ValidateFindSchemaNode(QOXXMLNode *psTree)
{
    QOXXMLNode *psSchema = QOXGetXMLNode(psTree, "=schema");
    if (psSchema == nullptr)
        psSchema = QOXGetXMLNode(psTree, "=xs:schema");
    if (psSchema == nullptr)
        psSchema = QOXGetXMLNode(psTree, "=xsd:schema");
    return psSchema;
}

void ValidateDestroyNode(QOXXMLNode *psNode)
{
    psNode->psNextSibling = nullptr;
    QOXDestroyXMLNode(psNode);
}

bool ValidateHasAttribute(const QOXXMLNode *psElement, const char *pszName)
{
    for (const QOXXMLNode *psChild = psElement->psFirstChild;
         psChild != nullptr; psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType == QXT_Attribute &&
            strcmp(psChild->pszValue, pszName) == 0)
            return true;
    }
    return false;
}

class ValidateSchemaFlattener
{
  public:
    ValidateSchemaFlattener()
        : m_poVisited(QOXHashSetNew(QOXHashSetHashStr, QOXHashSetEqualStr,
                                    VUQFree))
    {
    }
    ~ValidateSchemaFlattener()
    {
        QOXHashSetDestroy(m_poVisited);
    }
    ValidateSchemaFlattener(const ValidateSchemaFlattener &) = delete;
    ValidateSchemaFlattener &
    operator=(const ValidateSchemaFlattener &) = delete;

    // The whole flattened text of the schema at pszPath; the caller frees
    // it with VUQFree. Null after a report.
    char *Load(const char *pszPath);

  private:
    QOXHashSet *m_poVisited;

    bool IsVisited(const char *pszPath)
    {
        return QOXHashSetLookup(m_poVisited, pszPath) != nullptr;
    }
    QOXXMLNode *ReadFile(const char *pszPath);
    bool ExpandInclude(const char *pszPath, QOXXMLNode *psSchema,
                       QOXXMLNode **&ppsLink);
};

// The parsed tree of one schema file with its includes replaced by their
// content, or null (already read, unreadable, or not a schema).
QOXXMLNode *ValidateSchemaFlattener::ReadFile(const char *pszPath)
{
    if (IsVisited(pszPath))
        return nullptr;
    QOXHashSetInsert(m_poVisited, VUQStrdup(pszPath));

    QOXDebug("QOX", "Parsing %s", pszPath);
    QOXXMLTreeCloser oTree(QOXParseXMLFile(pszPath));
    if (!oTree)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot open %s", pszPath);
        return nullptr;
    }
    QOXXMLNode *psSchema = ValidateFindSchemaNode(oTree.get());
    if (psSchema == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot find schema node in %s",
                 pszPath);
        return nullptr;
    }

    const bool bIsWrapper = strstr(pszPath, kWrapperMarker) != nullptr;
    QOXXMLNode **ppsLink = &psSchema->psFirstChild;
    while (*ppsLink != nullptr)
    {
        QOXXMLNode *psThis = *ppsLink;
        if (ValidateIsElementNamed(psThis, "include") &&
            psThis->psFirstChild != nullptr &&
            psThis->psFirstChild->eNodeType == QXT_Attribute &&
            strcmp(psThis->psFirstChild->pszValue, "schemaLocation") == 0)
        {
            if (!ExpandInclude(pszPath, psSchema, ppsLink))
                return nullptr;
            continue;
        }
        if (ValidateIsImport(psThis) && !bIsWrapper)
        {
            // libxml2 sees the schema as text without a location: relative
            // imports must be made absolute here.
            for (QOXXMLNode *psAttr = psThis->psFirstChild; psAttr != nullptr;
                 psAttr = psAttr->psNextSibling)
            {
                if (psAttr->eNodeType != QXT_Attribute ||
                    strcmp(psAttr->pszValue, "schemaLocation") != 0 ||
                    psAttr->psFirstChild == nullptr)
                    continue;
                QOXXMLNode *psValue = psAttr->psFirstChild;
                if (STARTS_WITH(psValue->pszValue, "http://") ||
                    STARTS_WITH(psValue->pszValue, "ftp://"))
                    continue;
                const std::string osResolved = ValidateEscapeLocation(
                    ValidateResolveLocation(pszPath, psValue->pszValue));
                VUQFree(psValue->pszValue);
                psValue->pszValue = QOXStrdup(osResolved.c_str());
            }
        }
        ppsLink = &psThis->psNextSibling;
    }
    return oTree.release();
}

// Replaces the include at *ppsLink by the content of the included file and
// moves ppsLink past what was put in. False when the included file cannot be
// read: the including file is then abandoned as a whole.
bool ValidateSchemaFlattener::ExpandInclude(const char *pszPath,
                                            QOXXMLNode *psSchema,
                                            QOXXMLNode **&ppsLink)
{
    QOXXMLNode *psInclude = *ppsLink;
    const QOXXMLNode *psLocation = psInclude->psFirstChild->psFirstChild;
    const std::string osIncluded = ValidateUnescapedPath(ValidateResolveLocation(
        pszPath, psLocation != nullptr ? psLocation->pszValue : ""));

    *ppsLink = psInclude->psNextSibling;
    ValidateDestroyNode(psInclude);
    if (IsVisited(osIncluded.c_str()))
        return true;

    QOXXMLNode *psIncluded = ReadFile(osIncluded.c_str());
    if (psIncluded == nullptr)
        return false;

    // Drop the XML declaration, then one comment.
    if (psIncluded->eNodeType == QXT_Element &&
        strcmp(psIncluded->pszValue, "?xml") == 0)
    {
        QOXXMLNode *psNext = psIncluded->psNextSibling;
        ValidateDestroyNode(psIncluded);
        psIncluded = psNext;
    }
    if (psIncluded != nullptr && psIncluded->eNodeType == QXT_Comment)
    {
        QOXXMLNode *psNext = psIncluded->psNextSibling;
        ValidateDestroyNode(psIncluded);
        psIncluded = psNext;
    }
    if (psIncluded == nullptr)
        return true;

    QOXXMLNode *psInsertFirst = psIncluded;
    QOXXMLNode *psNamespaces = nullptr;  // xmlns: attributes to carry over
    QOXXMLNode *psIncludedSchema = nullptr;
    if (psIncluded->psNextSibling == nullptr &&
        psIncluded->eNodeType == QXT_Element)
    {
        // One schema element: its declarations take the place of the
        // include; a nested schema element would not be valid.
        psIncludedSchema = psIncluded;
        QOXXMLNode **ppsChild = &psIncludedSchema->psFirstChild;
        while (*ppsChild != nullptr && (*ppsChild)->eNodeType != QXT_Element)
        {
            QOXXMLNode *psChild = *ppsChild;
            if (psChild->eNodeType == QXT_Attribute &&
                STARTS_WITH(psChild->pszValue, "xmlns:") &&
                !ValidateHasAttribute(psSchema, psChild->pszValue))
            {
                *ppsChild = psChild->psNextSibling;
                psChild->psNextSibling = psNamespaces;
                psNamespaces = psChild;
                continue;
            }
            ppsChild = &psChild->psNextSibling;
        }
        psInsertFirst = *ppsChild;
        *ppsChild = nullptr;
    }

    if (psInsertFirst != nullptr)
    {
        QOXXMLNode *psInsertLast = psInsertFirst;
        while (psInsertLast->psNextSibling != nullptr)
            psInsertLast = psInsertLast->psNextSibling;
        psInsertLast->psNextSibling = *ppsLink;
        *ppsLink = psInsertFirst;
        ppsLink = &psInsertLast->psNextSibling;
    }
    if (psIncludedSchema != nullptr)
        QOXDestroyXMLNode(psIncludedSchema);

    while (psNamespaces != nullptr)
    {
        QOXXMLNode *psNext = psNamespaces->psNextSibling;
        // At the head of the including schema: if ppsLink pointed there, it
        // now points at the moved attribute, which the caller skips.
        psNamespaces->psNextSibling = psSchema->psFirstChild;
        psSchema->psFirstChild = psNamespaces;
        psNamespaces = psNext;
    }
    return true;
}

char *ValidateSchemaFlattener::Load(const char *pszPath)
{
    QOXXMLTreeCloser oTree(ReadFile(pszPath));
    if (!oTree)
        return nullptr;
    QOXXMLNode *psSchema = ValidateFindSchemaNode(oTree.get());
    if (psSchema != nullptr && psSchema->psFirstChild != nullptr)
    {
        // Imports must come before the declarations; included files put
        // theirs in the middle.
        QOXXMLNode *psPrev = psSchema->psFirstChild;
        QOXXMLNode *psCur = psPrev->psNextSibling;
        while (psCur != nullptr)
        {
            QOXXMLNode *psNext = psCur->psNextSibling;
            if (ValidateIsImport(psCur))
            {
                psPrev->psNextSibling = psNext;
                psCur->psNextSibling = psSchema->psFirstChild;
                psSchema->psFirstChild = psCur;
            }
            else
            {
                psPrev = psCur;
            }
            psCur = psNext;
        }
    }
    return QOXSerializeXMLTree(oTree.get());
}

char *ValidateLoadFlattenedSchema(const char *pszPath)
{
    try
    {
        ValidateSchemaFlattener oFlattener;
        return oFlattener.Load(pszPath);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

/* ------------------------------------------------------------------------ */
/*      External-entity loader                                              */
/* ------------------------------------------------------------------------ */

std::string ValidateLocalSchemaCopy(const char *pszName)
{
    std::string osPath;
    const char *pszDir = QOXGetConfigOption("VOXA_OPENGIS_SCHEMAS", nullptr);
    if (pszDir != nullptr)
    {
        osPath = QOXFormFilename(pszDir, pszName, nullptr);
    }
    else
    {
        const char *pszFound = QOXFindFile("voxa", kOGCSchemasLocalName);
        if (pszFound != nullptr)
            osPath = QOXFormFilename(pszFound, pszName, nullptr);
    }
    VUQStatRecord sStat;
    if (osPath.empty() ||
        VUQStatExL(osPath.c_str(), &sStat, VUQ_STAT_EXISTS_FLAG) != 0)
        return std::string();
    return osPath;
}

std::string ValidateMapRepositoryPath(const std::string &osAddress)
{
    std::string osPath(osAddress);
    for (const char *pszPrefix :
         {"/vuqzip/vuqcurl/http%3A//", "/vuqcurl/http%3A//"})
    {
        if (STARTS_WITH(osPath.c_str(), pszPrefix))
        {
            const size_t nPrefixLen = strlen(pszPrefix);
            const size_t nKeep = nPrefixLen - strlen("http%3A//");
            osPath = osPath.substr(0, nKeep) + "http://" +
                     osPath.substr(nPrefixLen);
        }
    }

    if (!STARTS_WITH(osPath.c_str(), kOGCSchemasRoot))
        return osPath;
    const std::string osRest = osPath.substr(strlen(kOGCSchemasRoot));

    const char *pszDir = QOXGetConfigOption("VOXA_OPENGIS_SCHEMAS", nullptr);
    if (pszDir != nullptr)
    {
        std::string osDir(pszDir);
        if (osDir.empty() || osDir.back() != '/')
            osDir += '/';
        return osDir + osRest;
    }
    const char *pszFound = QOXFindFile("voxa", kOGCSchemasLocalName);
    if (pszFound != nullptr)
        return std::string(pszFound) + "/" + osRest;
    const std::string osArchiveName =
        std::string(kOGCSchemasLocalName) + ".zip";
    pszFound = QOXFindFile("voxa", osArchiveName.c_str());
    if (pszFound != nullptr)
        return std::string("/vuqzip/") + pszFound + "/" + osRest;
    // With no network transport in this build this fails locally.
    return std::string("/vuqzip/vuqcurl/") + kOGCSchemasRemoteArchive + "/" +
           osRest;
}

// Hands text allocated with the VUQ allocators to libxml2, which frees it
// when done.
xmlParserInputPtr ValidateInputFromText(xmlParserCtxtPtr ctxt, char *pszText)
{
    if (pszText == nullptr)
        return nullptr;
    xmlParserInputPtr psInput = xmlNewStringInputStream(
        ctxt, reinterpret_cast<const xmlChar *>(pszText));
    if (psInput == nullptr)
    {
        VUQFree(pszText);
        return nullptr;
    }
    if (psInput->base == reinterpret_cast<const xmlChar *>(pszText))
        psInput->free = reinterpret_cast<xmlParserInputDeallocate>(VUQFree);
    else
        VUQFree(pszText);  // libxml2 made its own copy
    return psInput;
}

// What is not ours to serve goes to the loader installed before ours; never
// anything remote.
xmlParserInputPtr ValidatePreviousLoader(const char *pszURL, const char *pszID,
                                         xmlParserCtxtPtr ctxt)
{
    if (pszURL != nullptr &&
        (STARTS_WITH_CI(pszURL, "http://") ||
         STARTS_WITH_CI(pszURL, "https://") || STARTS_WITH_CI(pszURL, "ftp://")))
    {
        QOXDebug("QOX", "Not loading %s: remote schemas are not fetched",
                 pszURL);
        return nullptr;
    }
    if (gpfnPreviousLoader == nullptr)
        return nullptr;
    return gpfnPreviousLoader(pszURL, pszID, ctxt);
}

xmlParserInputPtr ValidateEntityLoaderImpl(const char *pszURL,
                                           const char *pszID,
                                           xmlParserCtxtPtr ctxt)
{
    if (pszURL == nullptr)
        return ValidatePreviousLoader(pszURL, pszID, ctxt);

    std::string osAddress(pszURL);
    xmlChar *pszResolved =
        xmlCatalogResolveSystem(reinterpret_cast<const xmlChar *>(pszURL));
    if (pszResolved == nullptr)
        pszResolved =
            xmlCatalogResolveURI(reinterpret_cast<const xmlChar *>(pszURL));
    if (pszResolved != nullptr)
    {
        QOXDebug("QOX", "Resolving %s in %s", pszURL,
                 reinterpret_cast<const char *>(pszResolved));
        osAddress = reinterpret_cast<const char *>(pszResolved);
        xmlFree(pszResolved);
    }

    if (STARTS_WITH(osAddress.c_str(), "http://"))
    {
        size_t nGMLPos = osAddress.find("gml/2");
        const size_t nGML3Pos = osAddress.find("gml/3");
        if (nGMLPos == std::string::npos ||
            (nGML3Pos != std::string::npos && nGML3Pos < nGMLPos))
            nGMLPos = nGML3Pos;
        if (nGMLPos != std::string::npos)
        {
            // GML schemas live in the repository whatever host an
            // application schema names for them.
            osAddress = kOGCSchemasRoot + osAddress.substr(nGMLPos);
        }
        else if (osAddress == kW3CXMLSchemaURL ||
                 osAddress == kW3CXLinkSchemaURL)
        {
            const bool bXML = (osAddress == kW3CXMLSchemaURL);
            QOXDebug("QOX", "Resolving %s to local definition",
                     osAddress.c_str());
            const std::string osLocal =
                ValidateLocalSchemaCopy(bXML ? "xml.xsd" : "xlink.xsd");
            char *pszText =
                osLocal.empty()
                    ? VUQStrdup(bXML ? kBuiltinXMLSchema : kBuiltinXLinkSchema)
                    : ValidateLoadFlattenedSchema(osLocal.c_str());
            return ValidateInputFromText(ctxt, pszText);
        }
        else if (!STARTS_WITH(osAddress.c_str(), kOGCSchemasRoot))
        {
            QOXDebug("QOX", "Loading %s", osAddress.c_str());
            return ValidatePreviousLoader(osAddress.c_str(), pszID, ctxt);
        }
    }
    else if (STARTS_WITH(osAddress.c_str(), "ftp://"))
    {
        return ValidatePreviousLoader(osAddress.c_str(), pszID, ctxt);
    }
    else if (STARTS_WITH(osAddress.c_str(), "file://"))
    {
        osAddress = osAddress.substr(
            STARTS_WITH(osAddress.c_str(), "file://localhost/")
                ? strlen("file://localhost")
                : strlen("file://"));
        if (osAddress.empty() || osAddress[0] != '/')
            return ValidatePreviousLoader(pszURL, pszID, ctxt);
        if (osAddress.size() >= 4 && isalpha(static_cast<unsigned char>(
                                         osAddress[1])) &&
            osAddress[2] == ':' && osAddress[3] == '/')
            osAddress = osAddress.substr(1);
    }

    const std::string osPath =
        ValidateUnescapedPath(ValidateMapRepositoryPath(osAddress));
    return ValidateInputFromText(ctxt,
                                 ValidateLoadFlattenedSchema(osPath.c_str()));
}

xmlParserInputPtr ValidateEntityLoader(const char *pszURL, const char *pszID,
                                       xmlParserCtxtPtr ctxt)
{
    try
    {
        return ValidateEntityLoaderImpl(pszURL, pszID, ctxt);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

/* ------------------------------------------------------------------------ */
/*      Validation                                                          */
/* ------------------------------------------------------------------------ */

// The first bytes of a document (the text itself when it begins with "<").
bool ValidateReadHeader(const char *pszName, std::string &osHeader)
{
    if (pszName[0] == '<')
    {
        osHeader.assign(pszName, strnlen(pszName, kHeaderBytes));
        return true;
    }
    VUQLFILE *fp = VUQFOpenL(pszName, "rb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Cannot open %s", pszName);
        return false;
    }
    char szBuffer[kHeaderBytes + 1];
    const size_t nRead = VUQFReadL(szBuffer, 1, kHeaderBytes, fp);
    VUQFCloseL(fp);
    osHeader.assign(szBuffer, strnlen(szBuffer, nRead));
    return true;
}

// The repository path of the WFS schema a feature collection needs, and its
// namespace; empty when the document is not a WFS feature collection.
void ValidateDetectWFS(const std::string &osHeader, std::string &osSchema,
                       std::string &osNamespace)
{
    const bool bWFS =
        osHeader.find("<wfs:FeatureCollection") != std::string::npos ||
        (osHeader.find("<FeatureCollection") != std::string::npos &&
         (osHeader.find(std::string("xmlns:wfs=\"") + kWFSNamespace + "\"") !=
              std::string::npos ||
          osHeader.find(std::string("xmlns:wfs='") + kWFSNamespace + "'") !=
              std::string::npos));
    if (!bWFS)
        return;
    if (osHeader.find("wfs/1.0.0/WFS-basic.xsd") != std::string::npos)
    {
        osSchema = "wfs/1.0.0/WFS-basic.xsd";
        osNamespace = kWFSNamespace;
    }
    else if (osHeader.find("wfs/1.1.0/wfs.xsd") != std::string::npos)
    {
        osSchema = "wfs/1.1.0/wfs.xsd";
        osNamespace = kWFSNamespace;
    }
    else if (osHeader.find("wfs/2.0/wfs.xsd") != std::string::npos)
    {
        osSchema = "wfs/2.0/wfs.xsd";
        osNamespace = kWFS20Namespace;
    }
}

// Writes the wrapper schema that imports the WFS schema and the caller's
// schema side by side. Returns its name, or "" after a report.
std::string ValidateWriteWFSWrapper(const char *pszXMLFilename,
                                    const char *pszXSDFilename,
                                    const std::string &osWFSSchema,
                                    const std::string &osWFSNamespace)
{
    std::string osXSDHeader;
    if (!ValidateReadHeader(pszXSDFilename, osXSDHeader))
        return std::string();
    const bool bNeedGML =
        osXSDHeader.find("gml/3.1.1") != std::string::npos &&
        osXSDHeader.find(kGML311BaseSchema) == std::string::npos;

    const std::string osWrapper =
        QOXSPrintf("/vuqmem/QOXValidateXML_%p_%p.xsd", pszXMLFilename,
                   pszXSDFilename);
    VUQLFILE *fp = VUQFOpenL(osWrapper.c_str(), "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Cannot open %s",
                 osWrapper.c_str());
        return std::string();
    }
    char *pszEscaped = QOXEscapeString(
        ValidateEscapeLocation(pszXSDFilename).c_str(), -1, QOXES_XML);
    VUQFPrintfL(fp,
                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n");
    VUQFPrintfL(fp,
                "   <xs:import namespace=\"%s\" schemaLocation=\"%s%s\"/>\n",
                osWFSNamespace.c_str(), kOGCSchemasRoot, osWFSSchema.c_str());
    VUQFPrintfL(fp,
                "   <xs:import namespace=\"ignored\" schemaLocation=\"%s\"/>\n",
                pszEscaped);
    if (bNeedGML)
        VUQFPrintfL(fp,
                    "   <xs:import namespace=\"%s\" schemaLocation=\"%s%s\"/>\n",
                    kGMLNamespace, kOGCSchemasRoot, kGML311BaseSchema);
    VUQFPrintfL(fp, "</xs:schema>\n");
    VUQFree(pszEscaped);
    VUQFCloseL(fp);
    return osWrapper;
}

xmlSchemaPtr ValidateParseSchema(const char *pszSchema)
{
    char *pszText = ValidateLoadFlattenedSchema(pszSchema);
    if (pszText == nullptr)
        return nullptr;

    gpfnPreviousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(ValidateEntityLoader);
    xmlSchemaParserCtxtPtr psParserCtxt =
        xmlSchemaNewMemParserCtxt(pszText, static_cast<int>(strlen(pszText)));
    xmlSchemaPtr psSchema = nullptr;
    if (psParserCtxt != nullptr)
    {
        xmlSchemaSetParserErrors(psParserCtxt, ValidateMessageHandler,
                                 ValidateMessageHandler, nullptr);
        psSchema = xmlSchemaParse(psParserCtxt);
        xmlSchemaFreeParserCtxt(psParserCtxt);
    }
    xmlSetExternalEntityLoader(gpfnPreviousLoader);
    gpfnPreviousLoader = nullptr;
    VUQFree(pszText);
    return psSchema;
}

// Reads a whole file of the file layer into a zero-terminated buffer that
// the caller frees with VUQFree; null when anything fails or the file is too
// large for libxml2's in-memory parsing.
char *ValidateReadWholeFile(const char *pszName)
{
    VUQLFILE *fp = VUQFOpenL(pszName, "rb");
    if (fp == nullptr)
        return nullptr;
    char *pszText = nullptr;
    if (VUQFSeekL(fp, 0, SEEK_END) == 0)
    {
        const vuq_l_offset nSize = VUQFTellL(fp);
        if (nSize <= 2147483646U && VUQFSeekL(fp, 0, SEEK_SET) == 0)
        {
            pszText = static_cast<char *>(
                VUQMallocVerbose(static_cast<size_t>(nSize) + 1, __FILE__,
                                 __LINE__));
            if (pszText != nullptr)
            {
                if (VUQFReadL(pszText, 1, static_cast<size_t>(nSize), fp) !=
                    static_cast<size_t>(nSize))
                {
                    VUQFree(pszText);
                    pszText = nullptr;
                }
                else
                {
                    pszText[nSize] = '\0';
                }
            }
        }
    }
    VUQFCloseL(fp);
    return pszText;
}

int ValidateDocumentText(xmlSchemaValidCtxtPtr psValidCtxt,
                         const char *pszText)
{
    // Unlike xmlParseDoc, this records line numbers for the messages.
    xmlDocPtr psDoc = xmlReadDoc(reinterpret_cast<const xmlChar *>(pszText),
                                 nullptr, nullptr, XML_PARSE_NONET);
    if (psDoc == nullptr)
        return -1;
    const int nRet = xmlSchemaValidateDoc(psValidCtxt, psDoc);
    xmlFreeDoc(psDoc);
    return nRet;
}

int ValidateXMLInternal(const char *pszXMLFilename, const char *pszXSDFilename)
{
    std::string osHeader;
    if (!ValidateReadHeader(pszXMLFilename, osHeader))
        return FALSE;

    std::string osWFSSchema;
    std::string osWFSNamespace;
    ValidateDetectWFS(osHeader, osWFSSchema, osWFSNamespace);

    xmlSchemaPtr psSchema = nullptr;
    {
        // The wrapper's name is made of the argument pointers, which another
        // thread may pass as well: it lives inside the locked region only.
        std::lock_guard<std::mutex> oLock(goSchemaParseMutex);
        std::string osWrapper;
        if (!osWFSSchema.empty())
        {
            osWrapper = ValidateWriteWFSWrapper(pszXMLFilename, pszXSDFilename,
                                                osWFSSchema, osWFSNamespace);
            if (osWrapper.empty())
                return FALSE;
        }
        ValidateStructuredErrorScope oErrors(nullptr);
        psSchema = ValidateParseSchema(osWrapper.empty() ? pszXSDFilename
                                                         : osWrapper.c_str());
        if (!osWrapper.empty())
            VUQUnlink(osWrapper.c_str());
    }
    if (psSchema == nullptr)
        return FALSE;

    int nRet = -1;
    xmlSchemaValidCtxtPtr psValidCtxt = xmlSchemaNewValidCtxt(psSchema);
    if (psValidCtxt != nullptr)
    {
        ValidateStructuredErrorScope oErrors(pszXMLFilename);
        void *pUserData = const_cast<char *>(pszXMLFilename);
        xmlSchemaSetValidErrors(psValidCtxt, ValidateMessageHandler,
                                ValidateMessageHandler, pUserData);
        if (pszXMLFilename[0] == '<')
        {
            nRet = ValidateDocumentText(psValidCtxt, pszXMLFilename);
        }
        else if (STARTS_WITH(pszXMLFilename, "/vuq") ||
                 strstr(pszXMLFilename, "://") != nullptr)
        {
            // libxml2 would open a URL-like name itself, over the network:
            // such names are read through the file layer like virtual ones.
            char *pszText = ValidateReadWholeFile(pszXMLFilename);
            if (pszText != nullptr)
            {
                nRet = ValidateDocumentText(psValidCtxt, pszText);
                VUQFree(pszText);
            }
        }
        else
        {
            nRet = xmlSchemaValidateFile(psValidCtxt, pszXMLFilename, 0);
        }
        xmlSchemaFreeValidCtxt(psValidCtxt);
    }
    xmlSchemaFree(psSchema);
    return nRet == 0 ? TRUE : FALSE;
}

}  // namespace

int QOXValidateXML(const char *pszXMLFilename, const char *pszXSDFilename,
                   QSLConstList /* papszOptions */)
{
    VALIDATE_POINTER1(pszXMLFilename, "QOXValidateXML", FALSE);
    VALIDATE_POINTER1(pszXSDFilename, "QOXValidateXML", FALSE);
    try
    {
        xmlInitParser();
        return ValidateXMLInternal(pszXMLFilename, pszXSDFilename);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return FALSE;
    }
}
