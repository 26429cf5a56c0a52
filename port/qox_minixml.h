/*
 * qox_minixml.h: the minimal XML tree, its text parser and its serialiser.
 *
 * A document is a chain of top-level sibling nodes (typically an "?xml"
 * declaration, perhaps comments or a DOCTYPE literal, then the root element).
 * Functions that take a tree take the first node of such a chain; serialising,
 * cloning and destroying cover that node and all of its following siblings.
 *
 * An attribute is a node of type QXT_Attribute named after the attribute,
 * whose first child is a QXT_Text node holding the value; attributes are
 * children of their element, ahead of its other children. Processing
 * instructions are elements whose name begins with "?".
 *
 * Trees are not locked: each belongs to its caller.
 */
#ifndef QOX_MINIXML_H_INCLUDED
#define QOX_MINIXML_H_INCLUDED

#include "qox_port.h"

QOX_C_START

/** Kind of a node. */
typedef enum
{
    QXT_Element = 0,
    QXT_Text = 1,
    QXT_Attribute = 2,
    QXT_Comment = 3,
    QXT_Literal = 4
} QOXXMLNodeType;

/** One node of a tree. The node and its value are separate blocks owned by
 * the tree; pszValue is never null in a tree built by these functions. */
typedef struct QOXXMLNode
{
    /** Kind of node. */
    QOXXMLNodeType eNodeType;
    /** Element name, text, attribute name, comment text or literal text. */
    char *pszValue;
    /** Next sibling, or null. */
    struct QOXXMLNode *psNextSibling;
    /** First child, or null. */
    struct QOXXMLNode *psFirstChild;
} QOXXMLNode;

/* ------------------------------------------------------------------------ */
/*      Creation and editing                                                */
/* ------------------------------------------------------------------------ */

/** New node holding a copy of pszText (null stands for ""). With a parent it
 * is linked among the parent's children (an attribute ahead of the text
 * children, anything else at the end) and the parent owns it; without one the
 * caller frees it with QOXDestroyXMLNode. Running out of memory ends the
 * process. */
QOXXMLNode QOX_DLL *QOXCreateXMLNode(QOXXMLNode *poParent,
                                     QOXXMLNodeType eType,
                                     const char *pszText);
/** New element named pszName holding one text child pszValue, appended to the
 * parent's children when a parent is given (ownership as for
 * QOXCreateXMLNode). */
QOXXMLNode QOX_DLL *QOXCreateXMLElementAndValue(QOXXMLNode *psParent,
                                                const char *pszName,
                                                const char *pszValue);
/** Adds the attribute pszName="pszValue" to psParent (owned by it). */
void QOX_DLL QOXAddXMLAttributeAndValue(QOXXMLNode *psParent,
                                        const char *pszName,
                                        const char *pszValue);
/** Links an existing node (ownership passes to psParent): an attribute goes
 * just after the parent's last leading attribute, anything else at the end,
 * keeping its own sibling chain. */
void QOX_DLL QOXAddXMLChild(QOXXMLNode *psParent, QOXXMLNode *psChild);
/** Appends psNewSibling after the last node of psOlderSibling's chain
 * (ownership passes to the chain). A null psOlderSibling does nothing. */
void QOX_DLL QOXAddXMLSibling(QOXXMLNode *psOlderSibling,
                              QOXXMLNode *psNewSibling);
/** Unlinks psChild from psParent's direct children and clears its sibling
 * link; the caller then owns it. TRUE when it was a direct child. */
int QOX_DLL QOXRemoveXMLChild(QOXXMLNode *psParent, QOXXMLNode *psChild);
/** Frees the node, its descendants and all its following siblings. Trees of
 * any depth are freed with constant stack. */
void QOX_DLL QOXDestroyXMLNode(QOXXMLNode *psNode);
/** Deep copy of the node and its following siblings, or null for null; the
 * caller frees it with QOXDestroyXMLNode. */
QOXXMLNode QOX_DLL *QOXCloneXMLTree(const QOXXMLNode *psTree);
/** Rewrites pszTarget in place into a usable element name: every ASCII byte
 * other than a letter, a digit, "_" or "." becomes "_". */
void QOX_DLL QOXCleanXMLElementName(char *pszTarget);

/* ------------------------------------------------------------------------ */
/*      Queries                                                             */
/* ------------------------------------------------------------------------ */

/** Follows a dotted path of names ("a.b.c", compared without case) downward
 * and returns the node reached (owned by the tree, valid until the tree is
 * freed), or null. A leading "="
 * matches the first name against psRoot and its following siblings. A path
 * of dots only gives psRoot. Attributes, comments and literals match as well
 * as elements. */
QOXXMLNode QOX_DLL *QOXGetXMLNode(QOXXMLNode *psRoot, const char *pszPath);
/** Text of the node at pszPath (psRoot itself for a null or empty path): the
 * value of an attribute, or the text of an element whose only non-attribute
 * child is one text node; pszDefault otherwise. Owned by the tree, valid
 * until that text is changed or the tree is freed. */
const char QOX_DLL *QOXGetXMLValue(const QOXXMLNode *psRoot,
                                   const char *pszPath,
                                   const char *pszDefault);
/** Creates what is missing of the dotted path below psRoot ("#name"
 * components are attributes) and sets the text of the node reached. FALSE
 * when the path runs through a node that is not an element. */
int QOX_DLL QOXSetXMLValue(QOXXMLNode *psRoot, const char *pszPath,
                           const char *pszValue);
/** Depth-first search for an element or attribute named pszElement (without
 * case), psRoot included; a leading "=" also searches psRoot's following
 * siblings. The node found is owned by the tree, valid until the tree is
 * freed; null when none. */
QOXXMLNode QOX_DLL *QOXSearchXMLNode(QOXXMLNode *psRoot,
                                     const char *pszElement);
/** Removes namespace prefixes from element and attribute names in place: any
 * prefix when pszNameSpace is null, else only that one (without case). With
 * bRecursive, descendants and following siblings are treated too. */
void QOX_DLL QOXStripXMLNamespace(QOXXMLNode *psRoot,
                                  const char *pszNameSpace, int bRecursive);

/* ------------------------------------------------------------------------ */
/*      Text form                                                           */
/* ------------------------------------------------------------------------ */

/** Parses XML text into a tree; the caller frees it with QOXDestroyXMLNode.
 * Null after one failure message, or without message for a text of white
 * space only. A clean parse leaves the thread's last error as it was. */
QOXXMLNode QOX_DLL *QOXParseXMLString(const char *pszString);
/** Reads the whole file through the virtual file layer and parses it. The
 * caller frees the tree with QOXDestroyXMLNode; null on failure. */
QOXXMLNode QOX_DLL *QOXParseXMLFile(const char *pszFilename);
/** The node and its following siblings as indented text; the caller frees it
 * with VUQFree. A null node gives "". Null when memory runs out. */
char QOX_DLL *QOXSerializeXMLTree(const QOXXMLNode *psNode);
/** Serialises the tree into a file through the virtual file layer. TRUE on
 * success. */
int QOX_DLL QOXSerializeXMLTreeToFile(const QOXXMLNode *psTree,
                                      const char *pszFilename);

QOX_C_END

#if defined(VOXA_BUILDING_LIBRARY)
/* Inside the library: a free-standing node holding nLen bytes of pszValue,
 * or null after reporting which block could not be allocated. */
QOXXMLNode *QOXXMLNodeCreateMayFail(QOXXMLNodeType eType, const char *pszValue,
                                    size_t nLen);
#endif

#ifdef __cplusplus
#include <memory>

/** Deleter of QOXXMLTreeCloser: destroys the whole tree. */
struct QOX_DLL QOXXMLTreeCloserDeleter
{
    void operator()(QOXXMLNode *psNode) const
    {
        if (psNode != nullptr)
            QOXDestroyXMLNode(psNode);
    }
};

/** Move-only owner of one tree (a chain of top-level nodes); destroys it at
 * the end of its life. */
class QOX_DLL QOXXMLTreeCloser
    : public std::unique_ptr<QOXXMLNode, QOXXMLTreeCloserDeleter>
{
    using Base = std::unique_ptr<QOXXMLNode, QOXXMLTreeCloserDeleter>;

  public:
    explicit QOXXMLTreeCloser(QOXXMLNode *psTree = nullptr) : Base(psTree)
    {
    }

    // Assigning null destroys the held tree.
    using Base::operator=;

    /** The first top-level element whose name does not begin with "?",
     * owned by the object, valid until the tree is freed; null when there
     * is none. */
    QOXXMLNode *getDocumentElement();
};
#endif /* __cplusplus */

#endif /* QOX_MINIXML_H_INCLUDED */
