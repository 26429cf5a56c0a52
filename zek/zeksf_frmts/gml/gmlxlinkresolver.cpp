/*
 * gmlxlinkresolver.cpp: the in-memory xlink resolver. The whole document
 * is loaded as a tree, every element that points at another one through
 * "xlink:href" gets a copy of the target (from the same document or from
 * another one, loaded once and pruned to its identified elements), and the
 * tree is saved as the document the reader goes on with.
 */
#include "gmlreaderp.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_http.h"
#include "qox_string.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
enum class ResolveResult
{
    None,
    Warning,
    Failure
};

/* The first attribute of that name (case-insensitive) holding a value. */
QOXXMLNode *FindAttribute(QOXXMLNode *psElement, const char *pszName)
{
    for (QOXXMLNode *psIter = psElement->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType == QXT_Attribute &&
            EQUAL(psIter->pszValue, pszName) &&
            psIter->psFirstChild != nullptr &&
            psIter->psFirstChild->eNodeType == QXT_Text)
            return psIter;
    }
    return nullptr;
}

const char *AttributeText(QOXXMLNode *psAttr)
{
    return psAttr->psFirstChild->pszValue;
}

void SetAttributeText(QOXXMLNode *psAttr, const std::string &osValue)
{
    VUQFree(psAttr->psFirstChild->pszValue);
    psAttr->psFirstChild->pszValue = VUQStrdup(osValue.c_str());
}

/* Makes the references of the element and of its descendants absolute
 * relative to osURL. */
void CorrectURLs(QOXXMLNode *psElement, const std::string &osURL)
{
    if (osURL.empty() || psElement == nullptr ||
        psElement->eNodeType != QXT_Element)
        return;
    QOXXMLNode *psHref = FindAttribute(psElement, "xlink:href");
    if (psHref != nullptr)
    {
        const std::string osValue = AttributeText(psHref);
        const std::string osURLHash = osURL + "#";
        if (osValue.compare(0, osURLHash.size(), osURLHash) == 0)
        {
            /* Already absolute. */
        }
        else if (!osValue.empty() && osValue[0] == '#')
        {
            SetAttributeText(psHref, (osURL + osValue).substr(0, 2048));
        }
        else
        {
            const size_t nSep = osURL.find_last_of("/\\");
            const std::string osBase =
                nSep == std::string::npos ? std::string()
                                          : osURL.substr(0, nSep + 1);
            const size_t nHash = osValue.find('#');
            if (nHash != std::string::npos &&
                osValue.compare(0, osBase.size(), osBase) != 0)
            {
                const std::string osPath = osValue.substr(0, nHash);
                if (osPath.find(':') == std::string::npos &&
                    QOXIsFilenameRelative(osPath.c_str()))
                    SetAttributeText(psHref,
                                     (osBase + osValue).substr(0, 2048));
            }
        }
    }
    for (QOXXMLNode *psChild = psElement->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType == QXT_Element)
            CorrectURLs(psChild, osURL);
    }
}

/* Keeps only the identified elements (whole) and their ancestors; true
 * when the element keeps anything. */
bool Prune(QOXXMLNode *psElement)
{
    if (FindAttribute(psElement, "gml:id") != nullptr)
        return true;
    bool bKeep = false;
    QOXXMLNode *psPrev = nullptr;
    QOXXMLNode *psChild = psElement->psFirstChild;
    while (psChild != nullptr)
    {
        QOXXMLNode *psNext = psChild->psNextSibling;
        if (psChild->eNodeType == QXT_Element && !Prune(psChild))
        {
            if (psPrev == nullptr)
                psElement->psFirstChild = psNext;
            else
                psPrev->psNextSibling = psNext;
            psChild->psNextSibling = nullptr;
            QOXDestroyXMLNode(psChild);
        }
        else
        {
            if (psChild->eNodeType == QXT_Element)
                bKeep = true;
            psPrev = psChild;
        }
        psChild = psNext;
    }
    return bKeep;
}

/* Siblings first, then level by level inside them. */
QOXXMLNode *FindElementByID(QOXXMLNode *psFirst, const char *pszId)
{
    for (QOXXMLNode *psIter = psFirst; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType != QXT_Element)
            continue;
        QOXXMLNode *psId = FindAttribute(psIter, "gml:id");
        if (psId != nullptr && EQUAL(AttributeText(psId), pszId))
            return psIter;
    }
    for (QOXXMLNode *psIter = psFirst; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType != QXT_Element)
            continue;
        QOXXMLNode *psFound = FindElementByID(psIter->psFirstChild, pszId);
        if (psFound != nullptr)
            return psFound;
    }
    return nullptr;
}

void RemoveFirstAttribute(QOXXMLNode *psElement, QOXXMLNode *psAttr)
{
    QOXRemoveXMLChild(psElement, psAttr);
    QOXDestroyXMLNode(psAttr);
}

void RemoveIDs(QOXXMLNode *psElement)
{
    QOXXMLNode *psId = FindAttribute(psElement, "gml:id");
    if (psId != nullptr)
        RemoveFirstAttribute(psElement, psId);
    for (QOXXMLNode *psChild = psElement->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType == QXT_Element)
            RemoveIDs(psChild);
    }
}

QOXXMLNode *LoadReferencedDocument(const std::string &osURL)
{
    VUQStatRecord sStat;
    if (VUQStatL(osURL.c_str(), &sStat) == 0)
        return QOXParseXMLFile(osURL.c_str());
    if (!QOXHTTPEnabled())
        return nullptr;
    QOXHTTPResponse *psResult = QOXHTTPFetch(osURL.c_str(), nullptr);
    QOXXMLNode *psTree = nullptr;
    if (psResult != nullptr && psResult->status == 0 &&
        psResult->errorText == nullptr && psResult->data != nullptr &&
        psResult->dataLength > 0)
        psTree =
            QOXParseXMLString(reinterpret_cast<const char *>(psResult->data));
    QOXHTTPDestroyResult(psResult);
    return psTree;
}

class XlinkResolver
{
    std::vector<QOXXMLNode *> m_apsTrees{};
    std::vector<std::string> m_aosPaths{};
    /* References whose copies are being resolved, outermost first: one of
     * them met again inside its own copy is a cycle. */
    std::vector<std::string> m_aosActive{};
    char **m_papszSkip;
    bool m_bStrict;

    QOXXMLNode *TreeFor(const std::string &osURL, bool &bAvailable);
    void Report(const std::string &osMessage);

  public:
    XlinkResolver(QOXXMLNode *psSource, const char *pszSourcePath,
                  char **papszSkip, bool bStrict)
        : m_papszSkip(papszSkip), m_bStrict(bStrict)
    {
        m_apsTrees.push_back(psSource);
        m_aosPaths.push_back(pszSourcePath);
    }
    ~XlinkResolver()
    {
        for (QOXXMLNode *psTree : m_apsTrees)
            QOXDestroyXMLNode(psTree);
    }
    XlinkResolver(const XlinkResolver &) = delete;
    XlinkResolver &operator=(const XlinkResolver &) = delete;

    ResolveResult Resolve(QOXXMLNode *psFirst, int nDepth);
};

/* The message, followed by " Skipping..." when resolution goes on. */
void XlinkResolver::Report(const std::string &osMessage)
{
    QOXError(m_bStrict ? QE_Failure : QE_Warning,
             m_bStrict ? QOXE_Unsupported : QOXE_Generic, "%s%s",
             osMessage.c_str(), m_bStrict ? "" : " Skipping...");
}

QOXXMLNode *XlinkResolver::TreeFor(const std::string &osURL, bool &bAvailable)
{
    for (size_t i = 0; i < m_aosPaths.size(); i++)
    {
        if (EQUAL(m_aosPaths[i].c_str(), osURL.c_str()))
        {
            bAvailable = m_apsTrees[i] != nullptr;
            return m_apsTrees[i];
        }
    }
    QOXXMLNode *psTree = LoadReferencedDocument(osURL);
    if (psTree == nullptr)
        QOXError(QE_Failure, QOXE_Unsupported, "Could not access %s",
                 osURL.c_str());
    for (QOXXMLNode *psIter = psTree; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType == QXT_Element)
            Prune(psIter);
    }
    m_aosPaths.push_back(osURL);
    m_apsTrees.push_back(psTree);
    bAvailable = psTree != nullptr;
    return psTree;
}

ResolveResult XlinkResolver::Resolve(QOXXMLNode *psFirst, int nDepth)
{
    ResolveResult eResult = ResolveResult::None;
    for (QOXXMLNode *psSibling = psFirst; psSibling != nullptr;
         psSibling = psSibling->psNextSibling)
    {
        if (psSibling->eNodeType != QXT_Element)
            continue;

        QOXXMLNode *psHref = FindAttribute(psSibling, "xlink:href");
        bool bPushed = false;
        if (psHref != nullptr && AttributeText(psHref)[0] != '\0')
        {
            const std::string osRef = AttributeText(psHref);
            if (m_papszSkip != nullptr &&
                QSLFindString(m_papszSkip, psSibling->pszValue) >= 0)
            {
                eResult = ResolveResult::Warning;
                continue;
            }
            if (nDepth % 256 == 0)
                QOXDebug("GML", "Resolving xlinks... (currently %s)",
                         osRef.c_str());

            const QOXStringList aosPieces(
                QSLTokenizeString2(osRef.c_str(), "#",
                                   QSLT_KEEP_EMPTY_TOKENS |
                                       QSLT_STRIP_LEADING_BLANKS |
                                       QSLT_STRIP_TRAILING_BLANKS),
                TRUE);
            if (aosPieces.size() != 2 || aosPieces[1][0] == '\0')
            {
                Report("Error parsing the href " + osRef + ".");
                if (m_bStrict)
                    return ResolveResult::Failure;
                eResult = ResolveResult::Warning;
                continue;
            }
            const std::string osURL = aosPieces[0];
            const std::string osId = aosPieces[1];

            bool bAvailable = false;
            QOXXMLNode *psTree = TreeFor(osURL, bAvailable);
            if (!bAvailable)
            {
                if (m_bStrict)
                    return ResolveResult::Failure;
                eResult = ResolveResult::Warning;
                continue;
            }

            const std::string osKey = osURL + "#" + osId;
            bool bCircular = false;
            for (const std::string &osActive : m_aosActive)
                bCircular = bCircular || EQUAL(osActive.c_str(), osKey.c_str());
            if (bCircular)
            {
                /* Copying the target again would never end. */
                Report("Circular xlink reference " + osRef + ".");
                if (m_bStrict)
                    return ResolveResult::Failure;
                eResult = ResolveResult::Warning;
                continue;
            }

            QOXXMLNode *psTarget = FindElementByID(psTree, osId.c_str());
            if (psTarget == nullptr)
            {
                QOXError(m_bStrict ? QE_Failure : QE_Warning,
                         QOXE_NullObject,
                         "Couldn't find the element with id %s.",
                         osRef.c_str());
                if (m_bStrict)
                    return ResolveResult::Failure;
                eResult = ResolveResult::Warning;
                continue;
            }

            RemoveFirstAttribute(psSibling, psHref);
            QOXXMLNode *psCopy =
                QOXCreateXMLNode(nullptr, QXT_Element, psTarget->pszValue);
            psCopy->psFirstChild = QOXCloneXMLTree(psTarget->psFirstChild);
            RemoveIDs(psCopy);
            if (!osURL.empty())
                CorrectURLs(psCopy, osURL);
            QOXAddXMLChild(psSibling, psCopy);
            m_aosActive.push_back(osKey);
            bPushed = true;
        }

        const ResolveResult eChild = Resolve(psSibling->psFirstChild, nDepth + 1);
        if (bPushed)
            m_aosActive.pop_back();
        if (eChild == ResolveResult::Failure)
            return ResolveResult::Failure;
        if (eChild == ResolveResult::Warning)
            eResult = ResolveResult::Warning;
    }
    return eResult;
}
}  // namespace

/************************************************************************/
/*                            ResolveXlinks()                           */
/************************************************************************/

bool GMLReader::ResolveXlinks(const char *pszOutPath, bool *pbOutIsTemporary,
                              char **papszSkipElements, bool bStrict)
{
    *pbOutIsTemporary = false;
    if (m_pszFilename == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GML source file needs to be set first with "
                 "GMLReader::SetSourceFile().");
        return false;
    }

    QOXXMLNode *psResolved = QOXParseXMLFile(m_pszFilename);
    if (psResolved == nullptr)
        return false;
    const std::string osSource = m_pszFilename;
    for (QOXXMLNode *psIter = psResolved; psIter != nullptr;
         psIter = psIter->psNextSibling)
        CorrectURLs(psIter, osSource);

    XlinkResolver oResolver(psResolved, osSource.c_str(), papszSkipElements,
                            bStrict);
    if (oResolver.Resolve(psResolved, 0) == ResolveResult::Failure)
        return false;

    bool bWritten = false;
    if (!STARTS_WITH_CI(pszOutPath, "/vuqtar/") &&
        !STARTS_WITH_CI(pszOutPath, "/vuqgzip/") &&
        !STARTS_WITH_CI(pszOutPath, "/vuqzip/") &&
        !STARTS_WITH_CI(pszOutPath, "/vuqcurl"))
    {
        if (QOXSerializeXMLTreeToFile(psResolved, pszOutPath))
        {
            SetSourceFile(pszOutPath);
            bWritten = true;
        }
        else
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Cannot serialize resolved file %s to %s.",
                     osSource.c_str(), pszOutPath);
        }
    }
    if (!bWritten)
    {
        const std::string osTemp = QOXGenerateTempFilename("ResolvedGML");
        if (!QOXSerializeXMLTreeToFile(psResolved, osTemp.c_str()))
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Cannot serialize resolved file %s to %s either.",
                     osSource.c_str(), osTemp.c_str());
            return false;
        }
        SetSourceFile(osTemp.c_str());
        *pbOutIsTemporary = true;
    }
    return true;
}
