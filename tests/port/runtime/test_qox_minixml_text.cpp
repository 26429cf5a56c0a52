// XML text to tree and back: parsing, its messages, serialising, round
// trips checked against independent parsers, and files.
#include <gtest/gtest.h>

#include "test_qox_minixml_helpers.h"

#include "qox_vuq.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{

using qox_minixml_test::Dump;
using qox_minixml_test::Reports;
using qox_minixml_test::Serialize;

/* ---------------------------------------------------------------------- */
/*      Helpers                                                           */
/* ---------------------------------------------------------------------- */

// Dump of the parsed text, or "<null>".
std::string ParseDump(const char *pszXML, bool bAsOracle = false)
{
    QOXXMLTreeCloser oTree(QOXParseXMLString(pszXML));
    return oTree ? Dump(oTree.get(), bAsOracle) : "<null>";
}

class TempDir
{
  public:
    TempDir()
    {
        char szTemplate[] = "/tmp/qox_minixml_XXXXXX";
        const char *psz = mkdtemp(szTemplate);
        m_osPath = psz != nullptr ? psz : "";
    }
    ~TempDir()
    {
        std::error_code oErr;
        if (!m_osPath.empty())
            std::filesystem::remove_all(m_osPath, oErr);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string File(const std::string &osName) const
    {
        return m_osPath + "/" + osName;
    }

  private:
    std::string m_osPath{};
};

bool WriteFile(const std::string &osPath, const std::string &osContent)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp == nullptr)
        return false;
    const bool bOK =
        VUQFWriteL(osContent.data(), 1, osContent.size(), fp) == osContent.size();
    return VUQFCloseL(fp) == 0 && bOK;
}

// Exit status and standard output of a shell command.
std::pair<int, std::string> RunCommand(const std::string &osCommand)
{
    std::string osOut;
    FILE *fp = popen(osCommand.c_str(), "r");
    if (fp == nullptr)
        return {-1, osOut};
    char achBuf[4096];
    size_t n;
    while ((n = fread(achBuf, 1, sizeof(achBuf), fp)) > 0)
        osOut.append(achBuf, n);
    return {pclose(fp), osOut};
}

constexpr const char *PYTHON = "/usr/bin/python3";

bool HavePythonMinidom()
{
    return access(PYTHON, X_OK) == 0 &&
           RunCommand(std::string(PYTHON) + " -c 'import xml.dom.minidom' 2>/dev/null")
                   .first == 0;
}

bool HaveXmllint()
{
    return RunCommand("command -v xmllint >/dev/null 2>&1").first == 0;
}

// The document as Python's minidom sees it, in the picture of Dump(..., true):
// the same white-space rule as this parser (leading white space of a text
// dropped, white-space-only text ignored); processing instructions and the
// DOCTYPE left out.
const char *const ORACLE_SCRIPT = R"PY(
import sys
from xml.dom import expatbuilder
WS = " \t\n\r"
def dump(nodes):
    out = []
    for n in nodes:
        t = n.nodeType
        if t == n.ELEMENT_NODE:
            inner = "".join("A(%s=%s)" % (k, v) for k, v in n.attributes.items())
            inner += dump(n.childNodes)
            out.append("E(%s)" % n.tagName + ("{%s}" % inner if inner else ""))
        elif t == n.TEXT_NODE:
            d = n.data.lstrip(WS)
            if d:
                out.append("T(%s)" % d)
        elif t == n.CDATA_SECTION_NODE:
            out.append("T(%s)" % n.data)
        elif t == n.COMMENT_NODE:
            out.append("C(%s)" % n.data)
    return "".join(out)
doc = expatbuilder.parse(sys.argv[1], namespaces=False)
sys.stdout.buffer.write(dump(doc.childNodes).encode("utf-8"))
)PY";

/* ---------------------------------------------------------------------- */
/*      Parsing                                                           */
/* ---------------------------------------------------------------------- */

TEST(QOXMiniXMLParse, Structure)
{
    struct Case
    {
        const char *pszXML;
        const char *pszDump;
    };
    const Case asCases[] = {
        // Leading blanks of a text are dropped, trailing ones kept.
        {"<a>  hello  </a>", "E(a){T(hello  )}"},
        {"<a>\n  <b/>\n</a>", "E(a){E(b)}"},
        {"<?xml version=\"1.0\"?>\n<r x='1'>t</r>",
         "E(?xml){A(version=1.0)}E(r){A(x=1)T(t)}"},
        // ">" and "/>" are tokens only inside a tag.
        {"<a/>>", "E(a)T(>)"},
        {"<a/>tail", "E(a)T(tail)"},
        // A bare word in a processing instruction is text.
        {"<?pi word?>", "E(?pi){T(word)}"},
        {"<?pi a='1' word b=\"2\"?>", "E(?pi){A(a=1)T(word)A(b=2)}"},
        {"<r><!-- c <x> & --></r>", "E(r){C( c <x> & )}"},
        {"<!-- head --><r/><!--tail-->", "C( head )E(r)C(tail)"},
        {"<!-- runs to the end", "C( runs to the end)"},
        {"<r/><!---->", "E(r)C()"},
        // DOCTYPE: quotes protect ">", the internal subset does not know
        // quotes, and "]>" closes the declaration.
        {"<!DOCTYPE r SYSTEM \"a>b.dtd\"><r/>",
         "L(<!DOCTYPE r SYSTEM \"a>b.dtd\">)E(r)"},
        {"<!DOCTYPE r [\n<!ELEMENT r (#PCDATA)>\n]>\n<r/>",
         "L(<!DOCTYPE r [\n<!ELEMENT r (#PCDATA)>\n]>)E(r)"},
        {"<!doctype r [ <!ENTITY e '\"'> ] ><r/>",
         "L(<!doctype r [ <!ENTITY e '\"'> ] >)E(r)"},
        // CDATA is taken as it stands.
        {"<r><![CDATA[ a &lt; <b> ]]></r>", "E(r){T( a &lt; <b> )}"},
        {"<r><![cdata[x]]>y</r>", "E(r){T(x)T(y)}"},
        // References are decoded in text and quoted values.
        {"<r a='&lt;&amp;&quot;&apos;'>&lt;&gt;&amp;&apos;&quot;</r>",
         "E(r){A(a=<&\"')T(<>&'\")}"},
        {"<r a='&#65;'>&#x42;&#xe9;&#8364;</r>",
         "E(r){A(a=A)T(B\xC3\xA9\xE2\x82\xAC)}"},
        // A byte-order mark is skipped.
        {"\xEF\xBB\xBF<r/>", "E(r)"},
        // Prefixes are part of the names.
        {"<g:a xmlns:g='u' g:x='1'/>", "E(g:a){A(xmlns:g=u)A(g:x=1)}"},
        // UTF-8 in names, values and text.
        {"<donn\xC3\xA9\x65s cl\xC3\xA9='\xE6\x9D\xB1'>\xCE\xB1</donn\xC3\xA9\x65s>",
         "E(donn\xC3\xA9\x65s){A(cl\xC3\xA9=\xE6\x9D\xB1)T(\xCE\xB1)}"},
        // Quoting: blanks around "=", the other quote inside, newlines kept.
        {"<r a = \"1\" b='say \"hi\"' c=\"it's\"/>",
         "E(r){A(a=1)A(b=say \"hi\")A(c=it's)}"},
        {"<r a='x\ny'/>", "E(r){A(a=x\ny)}"},
        {"<r\n\ta='1'\n/>", "E(r){A(a=1)}"},
        // Mixed content.
        {"<a>t<b/>u</a>", "E(a){T(t)E(b)T(u)}"},
    };
    for (const auto &c : asCases)
    {
        Reports oReports;
        EXPECT_EQ(ParseDump(c.pszXML), c.pszDump) << c.pszXML;
        EXPECT_TRUE(oReports.All().empty()) << c.pszXML;
    }
}

TEST(QOXMiniXMLParse, EmptyTextGivesNullSilently)
{
    for (const char *psz : {"", "   \n\t ", "\xEF\xBB\xBF"})
    {
        Reports oReports;
        EXPECT_EQ(QOXParseXMLString(psz), nullptr);
        EXPECT_TRUE(oReports.All().empty());
    }
}

TEST(QOXMiniXMLParse, Failures)
{
    struct Case
    {
        const char *pszXML;
        const char *pszMessage;
        QOXErrorNum nErr;
    };
    const Case asCases[] = {
        {"<a></b>", "Line 0: </b> doesn't have matching <b>.", QOXE_Generic},
        {"</a>", "Line 0: </a> doesn't have matching <a>.", QOXE_Generic},
        // Lines count from 0.
        {"<a>\n<b>\n</c></b></a>", "Line 2: </c> doesn't have matching <c>.",
         QOXE_Generic},
        {"<a>",
         "Parse error at EOF, not all elements have been closed, starting "
         "with a",
         QOXE_Generic},
        {"<a><b>",
         "Parse error at EOF, not all elements have been closed, starting "
         "with b",
         QOXE_Generic},
        {"<r><![CDATA[abc",
         "Parse error at EOF, not all elements have been closed, starting "
         "with r",
         QOXE_Generic},
        {"<a x>", "Line 0: Didn't find expected '=' for value of attribute 'x'.",
         QOXE_Generic},
        {"<a\n x y='1'/>",
         "Line 1: Didn't find expected '=' for value of attribute 'x'.",
         QOXE_Generic},
        {"<a x=>", "Line 0: Didn't find expected attribute value.",
         QOXE_Generic},
        {"<>", "Line 0: Didn't find element token after open angle bracket.",
         QOXE_Generic},
        {"<", "Line 0: Didn't find element token after open angle bracket.",
         QOXE_Generic},
        {"<a></a x>", "Line 0: Missing close angle bracket after <x.",
         QOXE_Generic},
        {"<a \"s\"/>", "Parse error at line 0, unexpected token:s",
         QOXE_Generic},
        {"<a =/>", "Parse error at line 0, unexpected token:=", QOXE_Generic},
        {"<a ?>", "Line 0: Found '?>' without matching '<?'.", QOXE_Generic},
        {"<!DOCTYPE a",
         "Parse error in DOCTYPE on or before line 0, reached end of file "
         "without '>'.",
         QOXE_Generic},
        {"<!DOCTYPE a [\n<!ENTITY",
         "Parse error in DOCTYPE on or before line 1, reached end of file "
         "without ']'.",
         QOXE_Generic},
        {"<a x='1\n\n>",
         "Parse error on line 2, reached EOF before closing quote.",
         QOXE_Generic},
    };
    const bool bXmllint = HaveXmllint();
    TempDir oDir;
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszXML);
        {
            Reports oReports;
            EXPECT_EQ(QOXParseXMLString(c.pszXML), nullptr);
            ASSERT_EQ(oReports.All().size(), 1u);  // one message, no more
            EXPECT_EQ(oReports.All()[0].type, QE_Failure);
            EXPECT_EQ(oReports.All()[0].no, c.nErr);
            EXPECT_EQ(oReports.All()[0].msg, c.pszMessage);
            EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
        }
        // An independent parser refuses these documents too.
        if (bXmllint)
        {
            const std::string osFile = oDir.File("bad.xml");
            ASSERT_TRUE(WriteFile(osFile, c.pszXML));
            EXPECT_NE(RunCommand("xmllint --noout " + osFile + " 2>/dev/null").first,
                      0);
        }
    }

    Reports oReports;
    EXPECT_EQ(QOXParseXMLString(nullptr), nullptr);
    ASSERT_EQ(oReports.All().size(), 1u);
    EXPECT_EQ(oReports.All()[0].msg,
              "QOXParseXMLString() called with NULL pointer.");
}

TEST(QOXMiniXMLParse, WarningsDoNotStopTheParse)
{
    struct Case
    {
        const char *pszXML;
        const char *pszWarning;
        const char *pszDump;
    };
    const Case asCases[] = {
        {"<A></a>",
         "Line 0: <A> matches </a>, but the case isn't the same.  Going on, "
         "but this is invalid XML that might be rejected in future versions.",
         "E(A)"},
        {"<r a=b/>",
         "Line 0: Attribute value should be single or double quoted.  Going "
         "on, but this is invalid XML that might be rejected in future "
         "versions.",
         "E(r){A(a=b)}"},
        {"<r>\n<s a=x.y:z></s></r>",
         "Line 1: Attribute value should be single or double quoted.  Going "
         "on, but this is invalid XML that might be rejected in future "
         "versions.",
         "E(r){E(s){A(a=x.y:z)}}"},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszXML);
        Reports oReports;
        EXPECT_EQ(ParseDump(c.pszXML), c.pszDump);
        ASSERT_GE(oReports.All().size(), 1u);
        EXPECT_EQ(oReports.All()[0].type, QE_Warning);
        EXPECT_EQ(oReports.All()[0].no, QOXE_Generic);
        EXPECT_EQ(oReports.All()[0].msg, c.pszWarning);
    }
}

TEST(QOXMiniXMLParse, LastErrorStateIsKeptByCleanParse)
{
    QOXErrorSetState(QE_Failure, QOXE_FileAccess, "earlier");
    {
        QOXXMLTreeCloser oTree(QOXParseXMLString("<r a='1'>x</r>"));
        ASSERT_TRUE(oTree);
    }
    EXPECT_EQ(QOXParseXMLString(" "), nullptr);
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_FileAccess);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "earlier");

    // After a warning, the warning is the last error.
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        QOXXMLTreeCloser oTree(QOXParseXMLString("<A></a>"));
        ASSERT_TRUE(oTree);
    }
    EXPECT_EQ(QOXGetLastErrorType(), QE_Warning);
    EXPECT_NE(strstr(QOXGetLastErrorMsg(), "case isn't the same"), nullptr);
    QOXErrorReset();
}

TEST(QOXMiniXMLParse, DepthLimit)
{
    auto Nested = [](int n)
    {
        std::string os;
        for (int i = 0; i < n; ++i)
            os += "<a>";
        for (int i = 0; i < n; ++i)
            os += "</a>";
        return os;
    };
    {
        Reports oReports;
        QOXXMLTreeCloser oTree(QOXParseXMLString(Nested(10000).c_str()));
        ASSERT_TRUE(oTree);
        EXPECT_TRUE(oReports.All().empty());
        int nDepth = 0;
        for (const QOXXMLNode *ps = oTree.get(); ps; ps = ps->psFirstChild)
            ++nDepth;
        EXPECT_EQ(nDepth, 10000);
    }
    {
        Reports oReports;
        EXPECT_EQ(QOXParseXMLString(Nested(10001).c_str()), nullptr);
        ASSERT_EQ(oReports.All().size(), 1u);
        EXPECT_EQ(oReports.All()[0].no, QOXE_Unsupported);
        EXPECT_EQ(oReports.All()[0].msg,
                  "XML element depth beyond 10000. Giving up");
    }
}

TEST(QOXMiniXMLParse, LongTokensAndManyNodes)
{
    // Tokens far longer than the initial buffer, and a wide document.
    const std::string osLong(100000, 'x');
    std::string osDoc = "<r " + osLong + "='" + osLong + "'>" + osLong;
    for (int i = 0; i < 20000; ++i)
        osDoc += "<i n='" + std::to_string(i) + "'/>";
    osDoc += "</r>";
    QOXXMLTreeCloser oTree(QOXParseXMLString(osDoc.c_str()));
    ASSERT_TRUE(oTree);
    EXPECT_EQ(QOXGetXMLValue(oTree.get(), osLong.c_str(), nullptr), osLong);
    int nCount = 0;
    for (QOXXMLNode *ps = oTree->psFirstChild; ps; ps = ps->psNextSibling)
        nCount += ps->eNodeType == QXT_Element ? 1 : 0;
    EXPECT_EQ(nCount, 20000);
}

/* ---------------------------------------------------------------------- */
/*      Serialising                                                       */
/* ---------------------------------------------------------------------- */

TEST(QOXMiniXMLSerialize, Form)
{
    struct Case
    {
        const char *pszXML;
        const char *pszText;
    };
    const Case asCases[] = {
        {"<?xml version=\"1.0\"?><r x='v'>t</r>",
         "<?xml version=\"1.0\"?>\n<r x=\"v\">t</r>\n"},
        {"<r a='1'/>", "<r a=\"1\" />\n"},
        {"<r/>", "<r />\n"},
        {"<r></r>", "<r />\n"},
        {"<a><b>x</b></a>", "<a>\n  <b>x</b>\n</a>\n"},
        {"<a><b><c/></b><d a='1'>t</d></a>",
         "<a>\n  <b>\n    <c />\n  </b>\n  <d a=\"1\">t</d>\n</a>\n"},
        // "<", ">" and "&" are escaped again; the double quote in values only.
        {"<r a='&lt;&quot;&apos;&amp;'>&lt;&gt;&amp;&quot;&apos;</r>",
         "<r a=\"&lt;&quot;'&amp;\">&lt;&gt;&amp;\"'</r>\n"},
        {"<r><![CDATA[<x>&]]></r>", "<r>&lt;x&gt;&amp;</r>\n"},
        {"<!DOCTYPE r><!--top--><r><!--in--></r>",
         "<!DOCTYPE r>\n<!--top-->\n<r>\n  <!--in-->\n</r>\n"},
        {"<?pi word a='1'?>", "<?pi word a=\"1\"?>\n"},
        // A text before the first other child stays on the tag's line.
        {"<a>t<b/>u</a>", "<a>t\n  <b />\nu</a>\n"},
        {"<a><b/>u</a>", "<a>\n  <b />\nu</a>\n"},
    };
    for (const auto &c : asCases)
    {
        QOXXMLTreeCloser oTree(QOXParseXMLString(c.pszXML));
        ASSERT_TRUE(oTree) << c.pszXML;
        EXPECT_EQ(Serialize(oTree.get()), c.pszText) << c.pszXML;
    }

    EXPECT_EQ(Serialize(nullptr), "");

    // Nodes printed on their own.
    QOXXMLTreeCloser oAttr(QOXCreateXMLNode(nullptr, QXT_Attribute, "x"));
    QOXCreateXMLNode(oAttr.get(), QXT_Text, "1\"");
    EXPECT_EQ(Serialize(oAttr.get()), " x=\"1&quot;\"");
    QOXXMLTreeCloser oText(QOXCreateXMLNode(nullptr, QXT_Text, "a<b\"c"));
    EXPECT_EQ(Serialize(oText.get()), "a&lt;b\"c");
    // A built tree: an attribute with no text child prints an empty value.
    QOXXMLTreeCloser oElem(QOXCreateXMLNode(nullptr, QXT_Element, "e"));
    QOXCreateXMLNode(oElem.get(), QXT_Attribute, "k");
    EXPECT_EQ(Serialize(oElem.get()), "<e k=\"\" />\n");
}

/* ---------------------------------------------------------------------- */
/*      Round trips and oracles                                           */
/* ---------------------------------------------------------------------- */

// Documents that the parser, the serialiser and independent parsers must
// all agree on.
const char *const CORPUS[] = {
    // Namespaces.
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gml:Point xmlns:gml=\"http://www.opengis.net/gml\" gml:id=\"p1\"\n"
    "           xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
    "  <gml:pos srsDimension=\"2\">1.5 2.5</gml:pos>\n"
    "  <gml:name xlink:href=\"#x\">n</gml:name>\n"
    "</gml:Point>\n",
    // CDATA.
    "<r><code><![CDATA[if (a < b && c > d) { x = \"&amp;\"; }]]></code>"
    "<empty/></r>",
    // Comments, inside and around the root.
    "<!-- head comment -->\n<r a=\"1\"><!-- inner: <b>not an element</b> & "
    "stuff --><b>x</b></r>\n<!-- tail -->",
    // Entities.
    "<r t=\"&lt;&gt;&amp;&quot;&apos;\">&lt;tag&gt; &amp; &quot;q&quot; "
    "&apos;s&apos;</r>",
    // Character references.
    "<r a=\"&#65;&#x42;&#xe9;\">&#x263A; &#8364; &#169; caf&#233;</r>",
    // UTF-8 text and values.
    "<r name=\"Z\xC3\xBCrich \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC\">"
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
    "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 \xF0\x9F\x99\x82</r>",
    // UTF-8 names.
    "<donn\xC3\xA9\x65s cl\xC3\xA9=\"valeur\"><\xE6\x9D\xB1>x</\xE6\x9D\xB1>"
    "</donn\xC3\xA9\x65s>",
    // Quoting.
    "<r a='single \"dq\" inside' b=\"double 'sq' inside\" c = \"spaced\"/>",
    // DOCTYPE with an internal subset and a quoted system literal.
    "<!DOCTYPE note [\n<!ELEMENT note (#PCDATA)>\n]>\n<note id=\"1\">text</note>",
    "<!DOCTYPE r SYSTEM \"odd>name.dtd\">\n<r/>",
    // Processing instructions.
    "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" "
    "href=\"s.xsl\"?>\n<r><?proc data?><a/></r>",
    // Nesting, empty elements, indentation and trailing blanks in text.
    "<a>\n  <b>\n    <c><d/></c>\n  </b>\n  <e></e>\n  <f g=\"\">tail  </f>\n</a>",
};

TEST(QOXMiniXMLRoundTrip, ParseSerializeParseGivesSameTree)
{
    for (const char *pszDoc : CORPUS)
    {
        SCOPED_TRACE(pszDoc);
        Reports oReports;
        QOXXMLTreeCloser oFirst(QOXParseXMLString(pszDoc));
        ASSERT_TRUE(oFirst);
        const std::string osText = Serialize(oFirst.get());
        QOXXMLTreeCloser oSecond(QOXParseXMLString(osText.c_str()));
        ASSERT_TRUE(oSecond) << osText;
        EXPECT_EQ(Dump(oSecond.get()), Dump(oFirst.get()));
        // The serialised form is a fixed point.
        EXPECT_EQ(Serialize(oSecond.get()), osText);
        EXPECT_TRUE(oReports.All().empty());
    }
}

TEST(QOXMiniXMLRoundTrip, IndependentParsersAgree)
{
    const bool bPython = HavePythonMinidom();
    const bool bXmllint = HaveXmllint();
    if (!bPython && !bXmllint)
        GTEST_SKIP() << "neither " << PYTHON << " with xml.dom.minidom nor "
                     << "xmllint is installed";

    TempDir oDir;
    const std::string osScript = oDir.File("oracle.py");
    ASSERT_TRUE(WriteFile(osScript, ORACLE_SCRIPT));
    const std::string osIn = oDir.File("in.xml");
    const std::string osOut = oDir.File("out.xml");

    for (const char *pszDoc : CORPUS)
    {
        SCOPED_TRACE(pszDoc);
        QOXXMLTreeCloser oTree(QOXParseXMLString(pszDoc));
        ASSERT_TRUE(oTree);
        ASSERT_TRUE(WriteFile(osIn, pszDoc));
        ASSERT_TRUE(QOXSerializeXMLTreeToFile(oTree.get(), osOut.c_str()));

        if (bXmllint)
        {
            // The input is well-formed, and so is what was written.
            EXPECT_EQ(RunCommand("xmllint --noout " + osIn + " 2>&1").first, 0);
            const auto oLint = RunCommand("xmllint --noout " + osOut + " 2>&1");
            EXPECT_EQ(oLint.first, 0) << oLint.second;
        }
        if (bPython)
        {
            // minidom reads the input as this parser did...
            const auto oIn = RunCommand(std::string(PYTHON) + " " + osScript + " " +
                                 osIn + " 2>&1");
            ASSERT_EQ(oIn.first, 0) << oIn.second;
            EXPECT_EQ(Dump(oTree.get(), true), oIn.second);
            // ...and reads the same document back from the output.
            const auto oOut = RunCommand(std::string(PYTHON) + " " + osScript + " " +
                                  osOut + " 2>&1");
            ASSERT_EQ(oOut.first, 0) << oOut.second;
            EXPECT_EQ(oOut.second, oIn.second);
        }
    }
}

TEST(QOXMiniXMLRoundTrip, ThreadsParseIndependently)
{
    // Each thread has its own parse state and last error.
    std::vector<std::string> aosExpected;
    for (const char *pszDoc : CORPUS)
    {
        QOXXMLTreeCloser oTree(QOXParseXMLString(pszDoc));
        aosExpected.push_back(Serialize(oTree.get()));
    }
    std::vector<int> anMismatches(4, 0);
    std::vector<std::thread> aoThreads;
    for (int t = 0; t < 4; ++t)
        aoThreads.emplace_back(
            [&, t]
            {
                QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
                for (int i = 0; i < 50; ++i)
                {
                    size_t j = 0;
                    for (const char *pszDoc : CORPUS)
                    {
                        QOXXMLTreeCloser oTree(QOXParseXMLString(pszDoc));
                        if (Serialize(oTree.get()) != aosExpected[j++])
                            ++anMismatches[t];
                    }
                    // A failing parse on this thread leaves the others alone.
                    if (QOXParseXMLString("<a><b></a>") != nullptr ||
                        QOXGetLastErrorType() != QE_Failure)
                        ++anMismatches[t];
                }
            });
    for (auto &oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(anMismatches, std::vector<int>(4, 0));
}

/* ---------------------------------------------------------------------- */
/*      Files                                                             */
/* ---------------------------------------------------------------------- */

TEST(QOXMiniXMLFile, WriteAndReadThroughTheFileLayer)
{
    QOXXMLTreeCloser oTree(QOXParseXMLString(
        "<?xml version=\"1.0\"?><r a=\"&amp;\"><b>x</b><!--c--></r>"));
    ASSERT_TRUE(oTree);
    const std::string osExpected = Serialize(oTree.get());

    TempDir oDir;
    for (const std::string &osPath :
         {std::string("/vuqmem/qox_minixml_test.xml"), oDir.File("t.xml")})
    {
        SCOPED_TRACE(osPath);
        ASSERT_TRUE(QOXSerializeXMLTreeToFile(oTree.get(), osPath.c_str()));
        unsigned char *pabyData = nullptr;
        vuq_l_offset nSize = 0;
        ASSERT_TRUE(
            VUQIngestFile(nullptr, osPath.c_str(), &pabyData, &nSize, -1));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(pabyData),
                              static_cast<size_t>(nSize)),
                  osExpected);
        VUQFree(pabyData);

        QOXXMLTreeCloser oBack(QOXParseXMLFile(osPath.c_str()));
        ASSERT_TRUE(oBack);
        EXPECT_EQ(Dump(oBack.get()), Dump(oTree.get()));
        VUQUnlink(osPath.c_str());
    }

    // A file with a malformed document.
    ASSERT_TRUE(WriteFile("/vuqmem/qox_minixml_bad.xml", "<a><b></a>"));
    {
        Reports oReports;
        EXPECT_EQ(QOXParseXMLFile("/vuqmem/qox_minixml_bad.xml"), nullptr);
        ASSERT_EQ(oReports.All().size(), 1u);
        EXPECT_EQ(oReports.All()[0].msg,
                  "Line 0: </a> doesn't have matching <a>.");
    }
    VUQUnlink("/vuqmem/qox_minixml_bad.xml");
}

TEST(QOXMiniXMLFile, Failures)
{
    QOXXMLTreeCloser oTree(QOXParseXMLString("<r/>"));
    {
        Reports oReports;
        EXPECT_EQ(QOXParseXMLFile("/vuqmem/qox_minixml_missing.xml"), nullptr);
        EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
    }
    {
        Reports oReports;
        const char *pszPath = "/nonexistent_qox_dir/x.xml";
        EXPECT_FALSE(QOXSerializeXMLTreeToFile(oTree.get(), pszPath));
        ASSERT_EQ(oReports.All().size(), 1u);
        EXPECT_EQ(oReports.All()[0].no, QOXE_CannotOpen);
        EXPECT_EQ(oReports.All()[0].msg,
                  "Failed to open /nonexistent_qox_dir/x.xml to write.");
    }
    if (access("/dev/full", W_OK) == 0)
    {
        Reports oReports;
        EXPECT_FALSE(QOXSerializeXMLTreeToFile(oTree.get(), "/dev/full"));
        ASSERT_EQ(oReports.All().size(), 1u);
        EXPECT_EQ(oReports.All()[0].no, QOXE_FileAccess);
        EXPECT_EQ(oReports.All()[0].msg,
                  "Failed to write whole XML document (/dev/full).");
    }
}

}  // namespace
