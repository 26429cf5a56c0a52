/*
 * qox_minixml.cpp: the minimal XML tree: creating, linking, cloning,
 * destroying and querying nodes. The text form is in qox_minixml_text.cpp.
 */
#include "qox_minixml.h"

#include "qox_conv.h"
#include "qox_error.h"

namespace
{

// Node names compare without case against a path component that is not
// NUL-terminated.
bool QOXXMLNameEqualsN(const char *pszName, const char *pszComponent,
                       size_t nLen)
{
    return strncasecmp(pszName, pszComponent, nLen) == 0 &&
           pszName[nLen] == '\0';
}

// Next non-empty component of a dotted path: sets *pnLen and returns its
// start, or null at the end of the path.
const char *QOXXMLNextPathComponent(const char *&pszCursor, size_t *pnLen)
{
    while (*pszCursor == '.')
        ++pszCursor;
    if (*pszCursor == '\0')
        return nullptr;
    const char *pszStart = pszCursor;
    while (*pszCursor != '\0' && *pszCursor != '.')
        ++pszCursor;
    *pnLen = static_cast<size_t>(pszCursor - pszStart);
    return pszStart;
}

// First child (or, for a side search, the node itself or a following
// sibling) that is not text and carries the name.
QOXXMLNode *QOXXMLFindNamedInChain(QOXXMLNode *psChain, const char *pszName,
                                   size_t nLen)
{
    for (; psChain != nullptr; psChain = psChain->psNextSibling)
    {
        if (psChain->eNodeType != QXT_Text &&
            QOXXMLNameEqualsN(psChain->pszValue, pszName, nLen))
            return psChain;
    }
    return nullptr;
}

// Links a new node among the parent's children: an attribute goes ahead of
// the text that follows the first child, anything else at the end.
void QOXXMLPlaceNewChild(QOXXMLNode *psParent, QOXXMLNode *psNode)
{
    QOXXMLNode *psLink = psParent->psFirstChild;
    if (psLink == nullptr)
    {
        psParent->psFirstChild = psNode;
        return;
    }
    const bool bAttribute = psNode->eNodeType == QXT_Attribute;
    if (bAttribute && psLink->psNextSibling == nullptr &&
        psLink->eNodeType == QXT_Text)
    {
        psNode->psNextSibling = psLink;
        psParent->psFirstChild = psNode;
        return;
    }
    for (; psLink->psNextSibling != nullptr; psLink = psLink->psNextSibling)
    {
        if (bAttribute && psLink->psNextSibling->eNodeType == QXT_Text)
        {
            psNode->psNextSibling = psLink->psNextSibling;
            break;
        }
    }
    psLink->psNextSibling = psNode;
}

// Creation of the editing functions: running out of memory is fatal.
QOXXMLNode *QOXXMLNodeCreateOrDieN(QOXXMLNodeType eType, const char *pszValue,
                                   size_t nLen)
{
    QOXXMLNode *psNode = QOXXMLNodeCreateMayFail(eType, pszValue, nLen);
    if (psNode == nullptr)
        QOXError(QE_Fatal, QOXE_NoMemory, "QOXCreateXMLNode() failed");
    return psNode;
}

QOXXMLNode *QOXXMLNodeCreateOrDie(QOXXMLNodeType eType, const char *pszValue)
{
    if (pszValue == nullptr)
        pszValue = "";
    return QOXXMLNodeCreateOrDieN(eType, pszValue, strlen(pszValue));
}

QOXXMLNode *QOXXMLCloneRecursive(const QOXXMLNode *psTree)
{
    QOXXMLNode *psFirst = nullptr;
    QOXXMLNode *psLast = nullptr;
    for (; psTree != nullptr; psTree = psTree->psNextSibling)
    {
        QOXXMLNode *psCopy =
            QOXXMLNodeCreateOrDie(psTree->eNodeType, psTree->pszValue);
        if (psCopy == nullptr)
            break;
        if (psLast == nullptr)
            psFirst = psCopy;
        else
            psLast->psNextSibling = psCopy;
        psLast = psCopy;
        if (psTree->psFirstChild != nullptr)
            psCopy->psFirstChild = QOXXMLCloneRecursive(psTree->psFirstChild);
    }
    return psFirst;
}

QOXXMLNode *QOXXMLSearchRecursive(QOXXMLNode *psRoot, const char *pszName,
                                  bool bSideSearch)
{
    if ((psRoot->eNodeType == QXT_Element ||
         psRoot->eNodeType == QXT_Attribute) &&
        EQUAL(pszName, psRoot->pszValue))
        return psRoot;

    for (QOXXMLNode *psChild = psRoot->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        QOXXMLNode *psFound = QOXXMLSearchRecursive(psChild, pszName, false);
        if (psFound != nullptr)
            return psFound;
    }

    if (bSideSearch)
    {
        for (QOXXMLNode *psSib = psRoot->psNextSibling; psSib != nullptr;
             psSib = psSib->psNextSibling)
        {
            QOXXMLNode *psFound = QOXXMLSearchRecursive(psSib, pszName, false);
            if (psFound != nullptr)
                return psFound;
        }
    }
    return nullptr;
}

void QOXXMLStripName(char *pszName, const char *pszNameSpace,
                     size_t nNameSpaceLen)
{
    char *pszRest = nullptr;
    if (pszNameSpace == nullptr)
    {
        char *pszColon = strchr(pszName, ':');
        if (pszColon != nullptr)
            pszRest = pszColon + 1;
    }
    else if (strncasecmp(pszName, pszNameSpace, nNameSpaceLen) == 0 &&
             pszName[nNameSpaceLen] == ':')
    {
        pszRest = pszName + nNameSpaceLen + 1;
    }
    if (pszRest != nullptr)
        memmove(pszName, pszRest, strlen(pszRest) + 1);
}

}  // namespace

/* ======================================================================== */
/*      Creation and editing                                                */
/* ======================================================================== */

QOXXMLNode *QOXXMLNodeCreateMayFail(QOXXMLNodeType eType, const char *pszValue,
                                    size_t nLen)
{
    QOXXMLNode *psNode =
        static_cast<QOXXMLNode *>(VUQCalloc(1, sizeof(QOXXMLNode)));
    if (psNode == nullptr)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Cannot allocate QOXXMLNode");
        return nullptr;
    }
    psNode->eNodeType = eType;
    psNode->pszValue = static_cast<char *>(VUQMalloc(nLen + 1));
    if (psNode->pszValue == nullptr)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Cannot allocate psNode->pszValue");
        VUQFree(psNode);
        return nullptr;
    }
    if (nLen > 0)
        memcpy(psNode->pszValue, pszValue, nLen);
    psNode->pszValue[nLen] = '\0';
    return psNode;
}

QOXXMLNode *QOXCreateXMLNode(QOXXMLNode *poParent, QOXXMLNodeType eType,
                             const char *pszText)
{
    QOXXMLNode *psNode = QOXXMLNodeCreateOrDie(eType, pszText);
    if (psNode != nullptr && poParent != nullptr)
        QOXXMLPlaceNewChild(poParent, psNode);
    return psNode;
}

QOXXMLNode *QOXCreateXMLElementAndValue(QOXXMLNode *psParent,
                                        const char *pszName,
                                        const char *pszValue)
{
    QOXXMLNode *psElement = QOXCreateXMLNode(psParent, QXT_Element, pszName);
    if (psElement != nullptr)
        QOXCreateXMLNode(psElement, QXT_Text, pszValue);
    return psElement;
}

void QOXAddXMLAttributeAndValue(QOXXMLNode *psParent, const char *pszName,
                                const char *pszValue)
{
    // Without a parent the attribute would belong to no one.
    if (psParent == nullptr)
        return;
    QOXXMLNode *psAttr = QOXCreateXMLNode(psParent, QXT_Attribute, pszName);
    if (psAttr != nullptr)
        QOXCreateXMLNode(psAttr, QXT_Text, pszValue);
}

void QOXAddXMLChild(QOXXMLNode *psParent, QOXXMLNode *psChild)
{
    if (psParent == nullptr || psChild == nullptr)
        return;
    QOXXMLNode *psSib = psParent->psFirstChild;
    if (psSib == nullptr)
    {
        psParent->psFirstChild = psChild;
        return;
    }
    const bool bAttribute = psChild->eNodeType == QXT_Attribute;
    if (bAttribute && psSib->eNodeType != QXT_Attribute)
    {
        psChild->psNextSibling = psSib;
        psParent->psFirstChild = psChild;
        return;
    }
    for (; psSib->psNextSibling != nullptr; psSib = psSib->psNextSibling)
    {
        if (bAttribute && psSib->psNextSibling->eNodeType != QXT_Attribute)
        {
            psChild->psNextSibling = psSib->psNextSibling;
            psSib->psNextSibling = psChild;
            return;
        }
    }
    psSib->psNextSibling = psChild;
}

void QOXAddXMLSibling(QOXXMLNode *psOlderSibling, QOXXMLNode *psNewSibling)
{
    if (psOlderSibling == nullptr)
        return;
    while (psOlderSibling->psNextSibling != nullptr)
        psOlderSibling = psOlderSibling->psNextSibling;
    psOlderSibling->psNextSibling = psNewSibling;
}

int QOXRemoveXMLChild(QOXXMLNode *psParent, QOXXMLNode *psChild)
{
    if (psParent == nullptr || psChild == nullptr)
        return FALSE;
    QOXXMLNode *psPrev = nullptr;
    for (QOXXMLNode *psThis = psParent->psFirstChild; psThis != nullptr;
         psPrev = psThis, psThis = psThis->psNextSibling)
    {
        if (psThis != psChild)
            continue;
        if (psPrev == nullptr)
            psParent->psFirstChild = psChild->psNextSibling;
        else
            psPrev->psNextSibling = psChild->psNextSibling;
        psChild->psNextSibling = nullptr;
        return TRUE;
    }
    return FALSE;
}

void QOXDestroyXMLNode(QOXXMLNode *psNode)
{
    while (psNode != nullptr)
    {
        // Put the children in front of the remaining siblings, so that the
        // whole tree becomes one chain freed without recursion.
        if (psNode->psFirstChild != nullptr)
        {
            QOXXMLNode *psLastChild = psNode->psFirstChild;
            while (psLastChild->psNextSibling != nullptr)
                psLastChild = psLastChild->psNextSibling;
            psLastChild->psNextSibling = psNode->psNextSibling;
            psNode->psNextSibling = psNode->psFirstChild;
        }
        QOXXMLNode *psNext = psNode->psNextSibling;
        VUQFree(psNode->pszValue);
        VUQFree(psNode);
        psNode = psNext;
    }
}

QOXXMLNode *QOXCloneXMLTree(const QOXXMLNode *psTree)
{
    return QOXXMLCloneRecursive(psTree);
}

void QOXCleanXMLElementName(char *pszTarget)
{
    if (pszTarget == nullptr)
        return;
    for (unsigned char *p = reinterpret_cast<unsigned char *>(pszTarget);
         *p != '\0'; ++p)
    {
        const unsigned char ch = *p;
        if (ch >= 128)
            continue;
        const bool bKeep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                           (ch >= '0' && ch <= '9') || ch == '_' || ch == '.';
        if (!bKeep)
            *p = '_';
    }
}

/* ======================================================================== */
/*      Queries                                                             */
/* ======================================================================== */

QOXXMLNode *QOXGetXMLNode(QOXXMLNode *psRoot, const char *pszPath)
{
    if (psRoot == nullptr || pszPath == nullptr)
        return nullptr;

    bool bSideSearch = false;
    if (*pszPath == '=')
    {
        bSideSearch = true;
        ++pszPath;
    }

    const char *pszCursor = pszPath;
    size_t nLen = 0;
    const char *pszComponent = nullptr;
    while ((pszComponent = QOXXMLNextPathComponent(pszCursor, &nLen)) !=
           nullptr)
    {
        QOXXMLNode *psChain = bSideSearch ? psRoot : psRoot->psFirstChild;
        bSideSearch = false;
        psRoot = QOXXMLFindNamedInChain(psChain, pszComponent, nLen);
        if (psRoot == nullptr)
            return nullptr;
    }
    return psRoot;
}

const char *QOXGetXMLValue(const QOXXMLNode *psRoot, const char *pszPath,
                           const char *pszDefault)
{
    const QOXXMLNode *psTarget = psRoot;
    if (pszPath != nullptr && *pszPath != '\0')
        psTarget = QOXGetXMLNode(const_cast<QOXXMLNode *>(psRoot), pszPath);
    if (psTarget == nullptr)
        return pszDefault;

    if (psTarget->eNodeType == QXT_Attribute)
    {
        return psTarget->psFirstChild != nullptr
                   ? psTarget->psFirstChild->pszValue
                   : pszDefault;
    }
    if (psTarget->eNodeType == QXT_Element)
    {
        const QOXXMLNode *psChild = psTarget->psFirstChild;
        while (psChild != nullptr && psChild->eNodeType == QXT_Attribute)
            psChild = psChild->psNextSibling;
        if (psChild != nullptr && psChild->eNodeType == QXT_Text &&
            psChild->psNextSibling == nullptr)
            return psChild->pszValue;
    }
    return pszDefault;
}

int QOXSetXMLValue(QOXXMLNode *psRoot, const char *pszPath,
                   const char *pszValue)
{
    if (psRoot == nullptr || pszPath == nullptr)
        return FALSE;

    const char *pszCursor = pszPath;
    size_t nLen = 0;
    const char *pszComponent = nullptr;
    while ((pszComponent = QOXXMLNextPathComponent(pszCursor, &nLen)) !=
           nullptr)
    {
        if (psRoot->eNodeType != QXT_Element)
            return FALSE;
        const bool bAttribute = *pszComponent == '#';
        if (bAttribute)
        {
            ++pszComponent;
            --nLen;
        }
        QOXXMLNode *psFound =
            QOXXMLFindNamedInChain(psRoot->psFirstChild, pszComponent, nLen);
        if (psFound == nullptr)
        {
            psFound = QOXXMLNodeCreateOrDieN(
                bAttribute ? QXT_Attribute : QXT_Element, pszComponent, nLen);
            if (psFound == nullptr)
                return FALSE;
            QOXXMLPlaceNewChild(psRoot, psFound);
        }
        psRoot = psFound;
    }

    QOXXMLNode *psText = psRoot->psFirstChild;
    while (psText != nullptr && psText->eNodeType != QXT_Text)
        psText = psText->psNextSibling;
    if (psText != nullptr)
    {
        char *pszNew = QOXStrdup(pszValue);
        VUQFree(psText->pszValue);
        psText->pszValue = pszNew;
    }
    else
    {
        // Appended at the end whatever the node holds already.
        QOXXMLNode *psNew = QOXXMLNodeCreateOrDie(QXT_Text, pszValue);
        if (psNew == nullptr)
            return FALSE;
        QOXXMLNode *psLast = psRoot->psFirstChild;
        if (psLast == nullptr)
            psRoot->psFirstChild = psNew;
        else
        {
            while (psLast->psNextSibling != nullptr)
                psLast = psLast->psNextSibling;
            psLast->psNextSibling = psNew;
        }
    }
    return TRUE;
}

QOXXMLNode *QOXSearchXMLNode(QOXXMLNode *psRoot, const char *pszElement)
{
    if (psRoot == nullptr || pszElement == nullptr)
        return nullptr;
    bool bSideSearch = false;
    if (*pszElement == '=')
    {
        bSideSearch = true;
        ++pszElement;
    }
    return QOXXMLSearchRecursive(psRoot, pszElement, bSideSearch);
}

void QOXStripXMLNamespace(QOXXMLNode *psRoot, const char *pszNameSpace,
                          int bRecursive)
{
    const size_t nNameSpaceLen =
        pszNameSpace != nullptr ? strlen(pszNameSpace) : 0;
    for (; psRoot != nullptr; psRoot = psRoot->psNextSibling)
    {
        if (psRoot->eNodeType == QXT_Element ||
            psRoot->eNodeType == QXT_Attribute)
            QOXXMLStripName(psRoot->pszValue, pszNameSpace, nNameSpaceLen);
        if (!bRecursive)
            break;
        if (psRoot->psFirstChild != nullptr)
            QOXStripXMLNamespace(psRoot->psFirstChild, pszNameSpace, TRUE);
    }
}

/* ======================================================================== */
/*      QOXXMLTreeCloser                                                    */
/* ======================================================================== */

QOXXMLNode *QOXXMLTreeCloser::getDocumentElement()
{
    for (QOXXMLNode *psNode = get(); psNode != nullptr;
         psNode = psNode->psNextSibling)
    {
        if (psNode->eNodeType == QXT_Element && psNode->pszValue[0] != '?')
            return psNode;
    }
    return nullptr;
}
