// The minimal XML tree: creation, linking, cloning, destruction, queries and
// the tree owner.
#include <gtest/gtest.h>

#include "test_qox_minixml_helpers.h"

#include <string>
#include <utility>
#include <vector>

namespace
{

using qox_minixml_test::Dump;
using qox_minixml_test::Serialize;

QOXXMLTreeCloser Parse(const char *pszXML)
{
    QOXXMLTreeCloser oTree(QOXParseXMLString(pszXML));
    EXPECT_NE(oTree.get(), nullptr) << pszXML;
    return oTree;
}

// An element whose children are made from a pattern: "A" attribute, "T"
// text, "E" element, each named after its position.
QOXXMLNode *ElementWithChildren(const std::string &osPattern)
{
    QOXXMLNode *psParent = QOXCreateXMLNode(nullptr, QXT_Element, "p");
    QOXXMLNode *psLast = nullptr;
    for (size_t i = 0; i < osPattern.size(); ++i)
    {
        const QOXXMLNodeType eType = osPattern[i] == 'A'   ? QXT_Attribute
                                     : osPattern[i] == 'T' ? QXT_Text
                                                           : QXT_Element;
        const std::string osName(1, static_cast<char>('0' + i));
        QOXXMLNode *psNode = QOXCreateXMLNode(nullptr, eType, osName.c_str());
        if (psLast == nullptr)
            psParent->psFirstChild = psNode;
        else
            psLast->psNextSibling = psNode;
        psLast = psNode;
    }
    return psParent;
}

// Names of the parent's children, in order.
std::string ChildNames(const QOXXMLNode *psParent)
{
    std::string os;
    for (const QOXXMLNode *ps = psParent->psFirstChild; ps != nullptr;
         ps = ps->psNextSibling)
        os += ps->pszValue;
    return os;
}

/* ---------------------------------------------------------------------- */
/*      Creation and linking                                              */
/* ---------------------------------------------------------------------- */

TEST(QOXMiniXMLTree, CreateXMLNodePlacement)
{
    struct Case
    {
        const char *pszChildren;
        QOXXMLNodeType eNew;
        const char *pszExpected;  // "N" is the new node
    };
    const Case asCases[] = {
        {"", QXT_Attribute, "N"},
        {"T", QXT_Attribute, "N0"},   // ahead of a lone text
        {"E", QXT_Attribute, "0N"},   // after a lone element
        {"T", QXT_Element, "0N"},
        {"ET", QXT_Attribute, "0N1"}, // ahead of the first text after child 0
        {"TE", QXT_Attribute, "01N"}, // the first child itself is not looked at
        {"AETT", QXT_Attribute, "01N23"},
        {"AE", QXT_Attribute, "01N"}, // no text at all: at the end
        {"AT", QXT_Element, "01N"},
        {"ATE", QXT_Text, "012N"},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(std::string(c.pszChildren) + " + " +
                     std::to_string(c.eNew));
        QOXXMLTreeCloser oParent(ElementWithChildren(c.pszChildren));
        QOXXMLNode *psNew = QOXCreateXMLNode(oParent.get(), c.eNew, "N");
        ASSERT_NE(psNew, nullptr);
        EXPECT_EQ(psNew->eNodeType, c.eNew);
        EXPECT_EQ(ChildNames(oParent.get()), c.pszExpected);
    }
}

TEST(QOXMiniXMLTree, CreateHelpers)
{
    QOXXMLTreeCloser oLoose(QOXCreateXMLNode(nullptr, QXT_Text, nullptr));
    EXPECT_STREQ(oLoose->pszValue, "");  // null is stored as ""
    EXPECT_EQ(oLoose->psNextSibling, nullptr);
    EXPECT_EQ(oLoose->psFirstChild, nullptr);

    QOXXMLTreeCloser oRoot(QOXCreateXMLNode(nullptr, QXT_Element, "r"));
    QOXCreateXMLElementAndValue(oRoot.get(), "a", "1");
    QOXAddXMLAttributeAndValue(oRoot.get(), "x", "y");
    QOXCreateXMLElementAndValue(oRoot.get(), "b", nullptr);
    QOXAddXMLAttributeAndValue(nullptr, "x", "y");  // nothing to attach to
    EXPECT_EQ(Dump(oRoot.get()), "E(r){E(a){T(1)}A(x=y)E(b){T()}}");

    QOXXMLTreeCloser oAlone(QOXCreateXMLElementAndValue(nullptr, "c", "v"));
    EXPECT_EQ(Dump(oAlone.get()), "E(c){T(v)}");
}

TEST(QOXMiniXMLTree, AddXMLChild)
{
    struct Case
    {
        const char *pszChildren;
        QOXXMLNodeType eNew;
        const char *pszExpected;
    };
    // The new node "N" comes with a sibling "S" of its own.
    const Case asCases[] = {
        {"", QXT_Attribute, "NS"},
        {"E", QXT_Attribute, "N0"},     // at the head: its sibling is dropped
        {"AE", QXT_Attribute, "0N1"},   // after the leading attributes
        {"AA", QXT_Attribute, "01NS"},  // only attributes: at the end
        {"AE", QXT_Element, "01NS"},
        {"T", QXT_Text, "0NS"},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszChildren);
        QOXXMLTreeCloser oParent(ElementWithChildren(c.pszChildren));
        QOXXMLNode *psNew = QOXCreateXMLNode(nullptr, c.eNew, "N");
        QOXXMLNode *psSib = QOXCreateXMLNode(nullptr, QXT_Element, "S");
        psNew->psNextSibling = psSib;
        QOXAddXMLChild(oParent.get(), psNew);
        EXPECT_EQ(ChildNames(oParent.get()), c.pszExpected);
        if (strchr(c.pszExpected, 'S') == nullptr)
            QOXDestroyXMLNode(psSib);
    }
    QOXAddXMLChild(nullptr, nullptr);
}

TEST(QOXMiniXMLTree, AddSiblingAndRemoveChild)
{
    QOXXMLTreeCloser oParent(ElementWithChildren("AEE"));
    QOXAddXMLSibling(oParent->psFirstChild,
                     QOXCreateXMLNode(nullptr, QXT_Element, "3"));
    EXPECT_EQ(ChildNames(oParent.get()), "0123");
    QOXAddXMLSibling(nullptr, nullptr);

    QOXXMLNode *ps2 = QOXGetXMLNode(oParent.get(), "2");
    ASSERT_NE(ps2, nullptr);
    EXPECT_TRUE(QOXRemoveXMLChild(oParent.get(), ps2));  // middle
    EXPECT_EQ(ps2->psNextSibling, nullptr);
    EXPECT_EQ(ChildNames(oParent.get()), "013");
    EXPECT_FALSE(QOXRemoveXMLChild(oParent.get(), ps2));  // no longer a child
    QOXDestroyXMLNode(ps2);

    QOXXMLNode *ps0 = oParent->psFirstChild;
    EXPECT_TRUE(QOXRemoveXMLChild(oParent.get(), ps0));  // first
    EXPECT_EQ(ChildNames(oParent.get()), "13");
    QOXDestroyXMLNode(ps0);

    // A grandchild is not a direct child.
    QOXXMLNode *ps1 = oParent->psFirstChild;
    QOXXMLNode *psGrand = QOXCreateXMLNode(ps1, QXT_Element, "g");
    EXPECT_FALSE(QOXRemoveXMLChild(oParent.get(), psGrand));
    EXPECT_FALSE(QOXRemoveXMLChild(nullptr, psGrand));
    EXPECT_EQ(Dump(oParent.get()), "E(p){E(1){E(g)}E(3)}");
}

TEST(QOXMiniXMLTree, DestroyVeryDeepTreeWithConstantStack)
{
    // Deep enough to overflow the stack if freed by recursion.
    QOXXMLNode *psRoot = QOXCreateXMLNode(nullptr, QXT_Element, "d");
    QOXXMLNode *psLeaf = psRoot;
    for (int i = 0; i < 300000; ++i)
    {
        psLeaf = QOXCreateXMLNode(psLeaf, QXT_Element, "d");
        QOXCreateXMLNode(psLeaf, QXT_Text, "t");  // a sibling at each level
    }
    QOXAddXMLSibling(psRoot, QOXCreateXMLNode(nullptr, QXT_Comment, "c"));
    QOXDestroyXMLNode(psRoot);
    QOXDestroyXMLNode(nullptr);
}

TEST(QOXMiniXMLTree, CloneIsDeepAndIndependent)
{
    QOXXMLTreeCloser oTree(Parse(
        "<?xml version='1.0'?><!--c--><r a='1'><b>t</b><c/></r><!--d-->"));
    QOXXMLTreeCloser oCopy(QOXCloneXMLTree(oTree.get()));
    EXPECT_EQ(Dump(oCopy.get()), Dump(oTree.get()));
    EXPECT_EQ(Serialize(oCopy.get()), Serialize(oTree.get()));

    QOXSetXMLValue(QOXGetXMLNode(oCopy.get(), "=r"), "b", "changed");
    EXPECT_STREQ(QOXGetXMLValue(oTree.get(), "=r.b", nullptr), "t");
    EXPECT_STREQ(QOXGetXMLValue(oCopy.get(), "=r.b", nullptr), "changed");

    EXPECT_EQ(QOXCloneXMLTree(nullptr), nullptr);
}

TEST(QOXMiniXMLTree, CleanXMLElementName)
{
    const std::pair<const char *, const char *> aCases[] = {
        {"a b:c-d.e", "a_b_c_d.e"},
        {"Az09_.", "Az09_."},
        {"x/y\\z#1", "x_y_z_1"},
        {"\tq\n", "_q_"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // bytes of 128 and above stay
        {"", ""},
    };
    for (const auto &c : aCases)
    {
        std::string os(c.first);
        QOXCleanXMLElementName(&os[0]);
        EXPECT_EQ(os, c.second) << c.first;
    }
    QOXCleanXMLElementName(nullptr);
}

/* ---------------------------------------------------------------------- */
/*      Queries                                                           */
/* ---------------------------------------------------------------------- */

constexpr const char *QUERY_DOC =
    "<?xml version='1.0'?>"
    "<r>"
    "<a x='ax'>"
    "<b>text<i/></b>"
    "<c>only</c>"
    "<!--note-->"
    "<empty/>"
    "<withattr k='v'>val</withattr>"
    "</a>"
    "<A><B>second</B></A>"
    "</r>"
    "<s><t>sib</t></s>";

TEST(QOXMiniXMLTree, GetXMLNode)
{
    QOXXMLTreeCloser oDoc(Parse(QUERY_DOC));
    QOXXMLNode *psR = oDoc.getDocumentElement();
    ASSERT_NE(psR, nullptr);

    struct Case
    {
        const char *pszPath;
        const char *pszExpectedDump;  // null: no node
    };
    const Case asCases[] = {
        {"a.c", "E(c){T(only)}"},
        {"A.C", "E(c){T(only)}"},       // any case; the first "a" wins
        {"a.x", "A(x=ax)"},             // attributes match
        {"a.note", "C(note)"},          // so do comments
        {"a..c.", "E(c){T(only)}"},     // empty components are skipped
        {"a.b.text", nullptr},          // text nodes never match
        {"a.#x", nullptr},
        {"missing", nullptr},
        {"=r.a.c", "E(c){T(only)}"},    // "=": the start node itself
        {"=s.t", "E(t){T(sib)}"},       // ...or a following sibling
        {"=a", nullptr},
        {"s", nullptr},                 // without "=", children only
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszPath);
        QOXXMLNode *psNode = QOXGetXMLNode(psR, c.pszPath);
        if (c.pszExpectedDump == nullptr)
        {
            EXPECT_EQ(psNode, nullptr);
            continue;
        }
        ASSERT_NE(psNode, nullptr);
        QOXXMLNode *psNext = psNode->psNextSibling;
        psNode->psNextSibling = nullptr;  // dump the node alone
        EXPECT_EQ(Dump(psNode), c.pszExpectedDump);
        psNode->psNextSibling = psNext;
    }

    EXPECT_EQ(QOXGetXMLNode(psR, "."), psR);
    EXPECT_EQ(QOXGetXMLNode(psR, "..."), psR);
    EXPECT_EQ(QOXGetXMLNode(psR, ""), psR);
    EXPECT_EQ(QOXGetXMLNode(nullptr, "a"), nullptr);
    EXPECT_EQ(QOXGetXMLNode(psR, nullptr), nullptr);
}

TEST(QOXMiniXMLTree, GetXMLValue)
{
    QOXXMLTreeCloser oDoc(Parse(QUERY_DOC));
    QOXXMLNode *psR = oDoc.getDocumentElement();
    struct Case
    {
        const char *pszPath;
        const char *pszExpected;
    };
    const Case asCases[] = {
        {"a.c", "only"},
        {"a.x", "ax"},          // an attribute's value
        {"a.withattr", "val"},  // attributes are skipped
        {"a.withattr.k", "v"},
        {"a.b", "d"},           // text followed by an element
        {"a.#x", "d"},          // "#" is not special here
        {"a.empty", "d"},       // no text at all
        {"a.note", "d"},        // a comment has no value
        {"a", "d"},             // several children
        {"missing", "d"},
        {"=s.t", "sib"},
    };
    for (const auto &c : asCases)
        EXPECT_STREQ(QOXGetXMLValue(psR, c.pszPath, "d"), c.pszExpected)
            << c.pszPath;

    // An empty or null path looks at the node itself.
    QOXXMLNode *psC = QOXGetXMLNode(psR, "a.c");
    EXPECT_STREQ(QOXGetXMLValue(psC, nullptr, "d"), "only");
    EXPECT_STREQ(QOXGetXMLValue(psC, "", "d"), "only");
    EXPECT_STREQ(QOXGetXMLValue(psC->psFirstChild, nullptr, "d"), "d");
    EXPECT_EQ(QOXGetXMLValue(nullptr, "a", nullptr), nullptr);
    // The result points into the tree.
    EXPECT_EQ(QOXGetXMLValue(psC, nullptr, nullptr), psC->psFirstChild->pszValue);

    // An attribute without its text child yields the default.
    QOXXMLTreeCloser oBare(QOXCreateXMLNode(nullptr, QXT_Attribute, "k"));
    EXPECT_STREQ(QOXGetXMLValue(oBare.get(), nullptr, "d"), "d");
}

TEST(QOXMiniXMLTree, SetXMLValue)
{
    QOXXMLTreeCloser oRoot(QOXCreateXMLNode(nullptr, QXT_Element, "root"));
    QOXXMLNode *psRoot = oRoot.get();

    EXPECT_TRUE(QOXSetXMLValue(psRoot, "a.b.#c", "v"));
    EXPECT_EQ(Dump(psRoot), "E(root){E(a){E(b){A(c=v)}}}");
    EXPECT_STREQ(QOXGetXMLValue(psRoot, "a.b.c", nullptr), "v");

    // Existing nodes are found without case; the text is replaced.
    EXPECT_TRUE(QOXSetXMLValue(psRoot, "A.B.#C", "w"));
    EXPECT_TRUE(QOXSetXMLValue(psRoot, "a.b", "text"));
    EXPECT_TRUE(QOXSetXMLValue(psRoot, "a.b", "text2"));
    EXPECT_EQ(Dump(psRoot), "E(root){E(a){E(b){A(c=w)T(text2)}}}");

    // A text goes at the end, after child elements; a new attribute goes
    // ahead of the first text after the first child.
    EXPECT_TRUE(QOXSetXMLValue(psRoot, "a.d", "1"));
    EXPECT_TRUE(QOXSetXMLValue(psRoot, "a", "tail"));
    EXPECT_TRUE(QOXSetXMLValue(psRoot, "a.#z", "zz"));
    EXPECT_EQ(Dump(psRoot),
              "E(root){E(a){E(b){A(c=w)T(text2)}E(d){T(1)}A(z=zz)T(tail)}}");

    // Below an attribute there is nothing to go to.
    EXPECT_FALSE(QOXSetXMLValue(psRoot, "a.b.#c.deeper", "x"));
    EXPECT_FALSE(QOXSetXMLValue(psRoot, "a.b.c.#deeper", "x"));
    EXPECT_FALSE(QOXSetXMLValue(nullptr, "a", "x"));
    EXPECT_FALSE(QOXSetXMLValue(psRoot->psFirstChild->psFirstChild->psFirstChild
                                    ->psFirstChild,  // a text node
                                "x", "y"));

    // An empty path sets the text of the start node itself.
    QOXXMLTreeCloser oLone(QOXCreateXMLNode(nullptr, QXT_Element, "e"));
    EXPECT_TRUE(QOXSetXMLValue(oLone.get(), "", "self"));
    EXPECT_EQ(Dump(oLone.get()), "E(e){T(self)}");
}

TEST(QOXMiniXMLTree, SearchXMLNode)
{
    QOXXMLTreeCloser oDoc(
        Parse("<r><a><hit n='1'/></a><hit n='2'/><!--hit--></r>"
              "<s><hit n='3' k='x'/></s>"));
    QOXXMLNode *psR = oDoc.get();

    // Depth first: the first child's subtree before the second child.
    EXPECT_STREQ(QOXGetXMLValue(QOXSearchXMLNode(psR, "HIT"), "n", nullptr),
                 "1");
    EXPECT_EQ(QOXSearchXMLNode(psR, "r"), psR);        // the start node itself
    EXPECT_EQ(QOXSearchXMLNode(psR, "k"), nullptr);    // not in siblings
    QOXXMLNode *psK = QOXSearchXMLNode(psR, "=k");     // "=": siblings too
    ASSERT_NE(psK, nullptr);
    EXPECT_EQ(psK->eNodeType, QXT_Attribute);
    EXPECT_EQ(QOXSearchXMLNode(psR, "=s"), psR->psNextSibling);
    EXPECT_EQ(QOXSearchXMLNode(psR, "=nothing"), nullptr);
    EXPECT_EQ(QOXSearchXMLNode(nullptr, "a"), nullptr);
    EXPECT_EQ(QOXSearchXMLNode(psR, nullptr), nullptr);

    // Text and comments never match.
    QOXXMLTreeCloser oText(Parse("<r>word<!--word--></r>"));
    EXPECT_EQ(QOXSearchXMLNode(oText.get(), "word"), nullptr);
}

TEST(QOXMiniXMLTree, StripXMLNamespace)
{
    const char *pszDoc =
        "<gml:Point GML:id='p' xlink:href='#h'><GML:pos>1 2</GML:pos>"
        "<gmlx:other/></gml:Point><gml:Sib/>";
    {
        QOXXMLTreeCloser oDoc(Parse(pszDoc));
        QOXStripXMLNamespace(oDoc.get(), "gml", TRUE);
        EXPECT_EQ(Dump(oDoc.get()),
                  "E(Point){A(id=p)A(xlink:href=#h)E(pos){T(1 2)}"
                  "E(gmlx:other)}E(Sib)");
    }
    {
        // Any prefix; text is left alone.
        QOXXMLTreeCloser oDoc(Parse("<a:r b:x='c:d'>e:f<g:h/></a:r>"));
        QOXStripXMLNamespace(oDoc.get(), nullptr, TRUE);
        EXPECT_EQ(Dump(oDoc.get()), "E(r){A(x=c:d)T(e:f)E(h)}");
    }
    {
        // Without recursion, only the node itself.
        QOXXMLTreeCloser oDoc(Parse(pszDoc));
        QOXStripXMLNamespace(oDoc.get(), "gml", FALSE);
        EXPECT_EQ(Dump(oDoc.get()),
                  "E(Point){A(GML:id=p)A(xlink:href=#h)E(GML:pos){T(1 2)}"
                  "E(gmlx:other)}E(gml:Sib)");
    }
    QOXStripXMLNamespace(nullptr, nullptr, TRUE);
}

/* ---------------------------------------------------------------------- */
/*      QOXXMLTreeCloser                                                  */
/* ---------------------------------------------------------------------- */

TEST(QOXMiniXMLTree, TreeCloserOwnership)
{
    QOXXMLTreeCloser oDoc(Parse("<?xml version='1.0'?><!--c--><root/><x/>"));
    ASSERT_NE(oDoc.getDocumentElement(), nullptr);
    EXPECT_STREQ(oDoc.getDocumentElement()->pszValue, "root");

    QOXXMLTreeCloser oMoved(std::move(oDoc));
    EXPECT_FALSE(oDoc);
    EXPECT_EQ(oDoc.getDocumentElement(), nullptr);
    EXPECT_TRUE(oMoved);
    EXPECT_STREQ(oMoved->pszValue, "?xml");
    EXPECT_EQ((*oMoved).eNodeType, QXT_Element);

    // Move assignment frees what the target held.
    QOXXMLTreeCloser oOther(QOXCreateXMLNode(nullptr, QXT_Element, "o"));
    oOther = std::move(oMoved);
    EXPECT_FALSE(oMoved);
    EXPECT_STREQ(oOther.getDocumentElement()->pszValue, "root");
    auto &oAlias = oOther;
    oOther = std::move(oAlias);  // self-assignment keeps the tree
    EXPECT_TRUE(oOther);

    QOXXMLTreeCloser oSwapped(QOXCreateXMLNode(nullptr, QXT_Element, "s"));
    oSwapped.swap(oOther);
    EXPECT_STREQ(oOther->pszValue, "s");

    QOXXMLNode *psReleased = oOther.release();
    EXPECT_FALSE(oOther);
    oOther.reset(psReleased);
    oOther = nullptr;  // destroys
    EXPECT_EQ(oOther.get(), nullptr);

    // Only "?" elements before the root: no document element.
    QOXXMLTreeCloser oNoRoot(Parse("<?xml version='1.0'?><!--only-->"));
    EXPECT_EQ(oNoRoot.getDocumentElement(), nullptr);
}

}  // namespace
