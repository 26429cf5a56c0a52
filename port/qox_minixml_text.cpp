/*
 * qox_minixml_text.cpp: XML text to tree and back.
 *
 * The parser is forgiving: closing tags that differ only in case and
 * unquoted attribute values are accepted with a warning, and comments,
 * DOCTYPE declarations and processing instructions are kept as nodes. The
 * serialiser writes one fixed indented form that stored files rely on.
 */
#include "qox_minixml.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

namespace
{

/* ======================================================================== */
/*      Parser                                                              */
/* ======================================================================== */

enum class XMLTokenType
{
    None,           // end of text, or a failure while reading the token
    Token,          // a name inside a tag
    String,         // a quoted value inside a tag
    Text,           // text outside a tag, or CDATA content
    Comment,        // "<!--" ... "-->"
    Literal,        // a whole DOCTYPE declaration
    OpenTag,        // "<"
    CloseTag,       // ">"
    SlashCloseTag,  // "/>"
    QuestionClose,  // "?>"
    Equals          // "="
};

constexpr int XML_MAX_DEPTH = 10000;
constexpr int XML_STACK_STEP = 10;
constexpr size_t XML_TOKEN_INITIAL = 10;
// The token buffer never grows past this.
constexpr size_t XML_TOKEN_LIMIT = static_cast<size_t>(1) << 30;

// White space as the C locale sees it, whatever the process locale.
inline bool XMLIsSpace(unsigned char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// Characters that continue a name token. Bytes of multi-byte UTF-8
// sequences belong to names too, so that names the library writes (see
// QOXCleanXMLElementName) read back.
inline bool XMLIsNameChar(unsigned char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
           (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == ':' ||
           ch == '_' || ch >= 0x80;
}

struct XMLStackEntry
{
    QOXXMLNode *psElement;
    QOXXMLNode *psLastChild;
};

class XMLParser
{
  public:
    explicit XMLParser(const char *pszInput) : m_pszInput(pszInput)
    {
    }
    ~XMLParser()
    {
        VUQFree(m_pszToken);
        VUQFree(m_pasStack);
        QOXDestroyXMLNode(m_psFirst);
    }
    XMLParser(const XMLParser &) = delete;
    XMLParser &operator=(const XMLParser &) = delete;

    QOXXMLNode *Parse();

    bool HasReported() const
    {
        return m_bReported;
    }

  private:
    const char *m_pszInput;
    size_t m_nPos = 0;
    int m_nLine = 0;
    bool m_bInElement = false;

    XMLTokenType m_eTokenType = XMLTokenType::None;
    char *m_pszToken = nullptr;
    size_t m_nTokenLen = 0;
    size_t m_nTokenMax = 0;

    XMLStackEntry *m_pasStack = nullptr;
    int m_nStackSize = 0;
    int m_nStackMax = 0;

    QOXXMLNode *m_psFirst = nullptr;
    QOXXMLNode *m_psLast = nullptr;

    bool m_bFailed = false;
    bool m_bReported = false;

    void Fail(QOXErrorNum nErr, const char *pszFmt, ...)
        QOX_PRINT_FUNC_FORMAT(3, 4);
    void Warn(const char *pszFmt, ...) QOX_PRINT_FUNC_FORMAT(2, 3);

    bool GrowToken(size_t nExtra);
    bool AddToToken(const char *pch, size_t n);
    void CountLines(const char *pch, size_t n);
    void ReadToken();
    void ReadDoctype();
    bool DecodeToken();

    QOXXMLNode *NewNode(QOXXMLNodeType eType, const char *pszValue,
                        size_t nLen);
    QOXXMLNode *NewNodeFromToken(QOXXMLNodeType eType)
    {
        return NewNode(eType, m_pszToken, m_nTokenLen);
    }
    void Attach(QOXXMLNode *psNode);
    bool Push(QOXXMLNode *psElement);
    XMLStackEntry *Top()
    {
        return m_nStackSize > 0 ? &m_pasStack[m_nStackSize - 1] : nullptr;
    }
    bool HandleOpenTag();
    bool HandleAttribute(bool *pbTokenPending);
};

void XMLParser::Fail(QOXErrorNum nErr, const char *pszFmt, ...)
{
    va_list args;
    va_start(args, pszFmt);
    QOXErrorV(QE_Failure, nErr, pszFmt, args);
    va_end(args);
    m_bFailed = true;
    m_bReported = true;
}

void XMLParser::Warn(const char *pszFmt, ...)
{
    va_list args;
    va_start(args, pszFmt);
    QOXErrorV(QE_Warning, QOXE_Generic, pszFmt, args);
    va_end(args);
    m_bReported = true;
}

// Doubles the token buffer until nExtra more bytes fit, the last of them
// still more than two bytes away from the end.
bool XMLParser::GrowToken(size_t nExtra)
{
    while (m_nTokenLen + nExtra + 1 >= m_nTokenMax)
    {
        if (m_nTokenMax > XML_TOKEN_LIMIT / 2)
        {
            Fail(QOXE_NoMemory, "Out of memory allocating %d*2 bytes",
                 static_cast<int>(m_nTokenMax));
            return false;
        }
        const size_t nNewMax = m_nTokenMax * 2;
        char *pszNew = static_cast<char *>(VUQRealloc(m_pszToken, nNewMax));
        if (pszNew == nullptr)
        {
            Fail(QOXE_NoMemory, "Out of memory allocating %d bytes",
                 static_cast<int>(nNewMax));
            return false;
        }
        m_pszToken = pszNew;
        m_nTokenMax = nNewMax;
    }
    return true;
}

bool XMLParser::AddToToken(const char *pch, size_t n)
{
    if (n == 0)
        return true;
    if (m_nTokenLen + n + 1 >= m_nTokenMax && !GrowToken(n))
        return false;
    memcpy(m_pszToken + m_nTokenLen, pch, n);
    m_nTokenLen += n;
    m_pszToken[m_nTokenLen] = '\0';
    return true;
}

void XMLParser::CountLines(const char *pch, size_t n)
{
    const char *pchEnd = pch + n;
    while ((pch = static_cast<const char *>(
                memchr(pch, '\n', static_cast<size_t>(pchEnd - pch)))) !=
           nullptr)
    {
        ++m_nLine;
        ++pch;
    }
}

// Replaces entity and character references of the token by what they stand
// for. The decoded text is never longer than the token.
bool XMLParser::DecodeToken()
{
    if (memchr(m_pszToken, '&', m_nTokenLen) == nullptr)
        return true;
    int nDecoded = 0;
    char *pszDecoded = QOXUnescapeString(m_pszToken, &nDecoded, QOXES_XML);
    if (pszDecoded == nullptr)
    {
        Fail(QOXE_NoMemory, "Out of memory allocating %d bytes",
             static_cast<int>(m_nTokenLen + 1));
        return false;
    }
    const size_t nLen = strlen(pszDecoded);
    memcpy(m_pszToken, pszDecoded, nLen + 1);
    m_nTokenLen = nLen;
    VUQFree(pszDecoded);
    return true;
}

void XMLParser::ReadDoctype()
{
    const char *const pszIn = m_pszInput;
    const size_t nStart = m_nPos;
    bool bInQuotes = false;
    m_nPos += 9;  // "<!DOCTYPE"
    while (true)
    {
        const char ch = pszIn[m_nPos];
        if (ch == '\0')
        {
            Fail(QOXE_Generic,
                 "Parse error in DOCTYPE on or before line %d, reached end "
                 "of file without '>'.",
                 m_nLine);
            return;
        }
        if (ch == '[')
        {
            // The internal subset: quotes mean nothing up to its "]".
            const char *pszClose = strchr(pszIn + m_nPos, ']');
            if (pszClose == nullptr)
            {
                const size_t nRest = strlen(pszIn + m_nPos);
                CountLines(pszIn + m_nPos, nRest);
                m_nPos += nRest;
                Fail(QOXE_Generic,
                     "Parse error in DOCTYPE on or before line %d, reached "
                     "end of file without ']'.",
                     m_nLine);
                return;
            }
            const size_t nEnd = static_cast<size_t>(pszClose - pszIn) + 1;
            CountLines(pszIn + m_nPos, nEnd - m_nPos);
            m_nPos = nEnd;
            if (pszIn[m_nPos] == '>')
            {
                ++m_nPos;
                break;
            }
            continue;
        }
        if (ch == '"')
            bInQuotes = !bInQuotes;
        else if (ch == '\n')
            ++m_nLine;
        ++m_nPos;
        if (ch == '>' && !bInQuotes)
            break;
    }
    AddToToken(pszIn + nStart, m_nPos - nStart);
}

void XMLParser::ReadToken()
{
    const char *const pszIn = m_pszInput;
    m_nTokenLen = 0;
    m_pszToken[0] = '\0';
    m_eTokenType = XMLTokenType::None;

    unsigned char ch;
    while (XMLIsSpace(ch = static_cast<unsigned char>(pszIn[m_nPos])))
    {
        if (ch == '\n')
            ++m_nLine;
        ++m_nPos;
    }
    if (ch == '\0')
        return;

    const char *const pszHere = pszIn + m_nPos;
    const bool bMarkup = ch == '<' && pszHere[1] == '!';
    if (bMarkup && STARTS_WITH_CI(pszHere + 1, "!--"))
    {
        m_eTokenType = XMLTokenType::Comment;
        const char *pszBody = pszHere + 4;
        const char *pszEnd = strstr(pszBody, "-->");
        const size_t nLen =
            pszEnd ? static_cast<size_t>(pszEnd - pszBody) : strlen(pszBody);
        CountLines(pszBody, nLen);
        AddToToken(pszBody, nLen);
        m_nPos += 4 + nLen + (pszEnd ? 3 : 0);
        return;
    }
    if (bMarkup && STARTS_WITH_CI(pszHere + 1, "!DOCTYPE"))
    {
        m_eTokenType = XMLTokenType::Literal;
        ReadDoctype();
        return;
    }
    if (bMarkup && STARTS_WITH_CI(pszHere + 1, "![CDATA["))
    {
        m_eTokenType = XMLTokenType::Text;
        const char *pszBody = pszHere + 9;
        const char *pszEnd = strstr(pszBody, "]]>");
        const size_t nLen =
            pszEnd ? static_cast<size_t>(pszEnd - pszBody) : strlen(pszBody);
        CountLines(pszBody, nLen);
        AddToToken(pszBody, nLen);
        m_nPos += 9 + nLen + (pszEnd ? 3 : 0);
        return;
    }
    if (ch == '<' && !m_bInElement)
    {
        m_eTokenType = XMLTokenType::OpenTag;
        m_bInElement = true;
        AddToToken(pszHere, 1);
        m_nPos += 1;
        return;
    }

    if (m_bInElement)
    {
        if ((ch == '/' || ch == '?') && pszHere[1] == '>')
        {
            m_eTokenType = ch == '/' ? XMLTokenType::SlashCloseTag
                                     : XMLTokenType::QuestionClose;
            m_bInElement = false;
            AddToToken(pszHere, 2);
            m_nPos += 2;
            return;
        }
        if (ch == '>')
        {
            m_eTokenType = XMLTokenType::CloseTag;
            m_bInElement = false;
            AddToToken(pszHere, 1);
            m_nPos += 1;
            return;
        }
        if (ch == '=')
        {
            m_eTokenType = XMLTokenType::Equals;
            AddToToken(pszHere, 1);
            m_nPos += 1;
            return;
        }
        if (ch == '"' || ch == '\'')
        {
            const char *pszBody = pszHere + 1;
            const char *pszEnd = strchr(pszBody, ch);
            const size_t nLen =
                pszEnd ? static_cast<size_t>(pszEnd - pszBody) : strlen(pszBody);
            CountLines(pszBody, nLen);
            m_nPos += 1 + nLen;
            if (pszEnd == nullptr)
            {
                Fail(QOXE_Generic,
                     "Parse error on line %d, reached EOF before closing "
                     "quote.",
                     m_nLine);
                return;
            }
            m_nPos += 1;
            if (AddToToken(pszBody, nLen) && DecodeToken())
                m_eTokenType = XMLTokenType::String;
            return;
        }
        // A name: the first character whatever it is ("/" of a closing tag,
        // "?" of a processing instruction), then name characters.
        size_t nLen = 1;
        while (XMLIsNameChar(static_cast<unsigned char>(pszHere[nLen])))
            ++nLen;
        if (AddToToken(pszHere, nLen))
            m_eTokenType = XMLTokenType::Token;
        m_nPos += nLen;
        return;
    }

    // Text up to the next "<"; trailing white space stays.
    const size_t nLen = strcspn(pszHere, "<");
    CountLines(pszHere, nLen);
    m_nPos += nLen;
    if (AddToToken(pszHere, nLen) && DecodeToken())
        m_eTokenType = XMLTokenType::Text;
}

QOXXMLNode *XMLParser::NewNode(QOXXMLNodeType eType, const char *pszValue,
                               size_t nLen)
{
    QOXXMLNode *psNode = QOXXMLNodeCreateMayFail(eType, pszValue, nLen);
    if (psNode == nullptr)
    {
        m_bFailed = true;
        m_bReported = true;
        return nullptr;
    }
    Attach(psNode);
    return psNode;
}

// Makes the node the last child of the innermost open element, or the last
// top-level node when none is open.
void XMLParser::Attach(QOXXMLNode *psNode)
{
    XMLStackEntry *psTop = Top();
    if (psTop == nullptr)
    {
        if (m_psLast == nullptr)
            m_psFirst = psNode;
        else
            m_psLast->psNextSibling = psNode;
        m_psLast = psNode;
        return;
    }
    if (psTop->psLastChild == nullptr)
        psTop->psElement->psFirstChild = psNode;
    else
        psTop->psLastChild->psNextSibling = psNode;
    psTop->psLastChild = psNode;
}

bool XMLParser::Push(QOXXMLNode *psElement)
{
    if (m_nStackSize == m_nStackMax)
    {
        const int nNewMax = m_nStackMax + XML_STACK_STEP;
        XMLStackEntry *pasNew = static_cast<XMLStackEntry *>(VUQRealloc(
            m_pasStack, static_cast<size_t>(nNewMax) * sizeof(XMLStackEntry)));
        if (pasNew == nullptr)
        {
            Fail(QOXE_NoMemory, "Out of memory allocating %d bytes",
                 static_cast<int>(static_cast<size_t>(nNewMax) *
                                  sizeof(XMLStackEntry)));
            return false;
        }
        m_pasStack = pasNew;
        m_nStackMax = nNewMax;
    }
    m_pasStack[m_nStackSize].psElement = psElement;
    m_pasStack[m_nStackSize].psLastChild = nullptr;
    ++m_nStackSize;
    return true;
}

// After "<": opens an element or closes the innermost one.
bool XMLParser::HandleOpenTag()
{
    ReadToken();
    if (m_bFailed)
        return false;
    if (m_eTokenType != XMLTokenType::Token)
    {
        Fail(QOXE_Generic,
             "Line %d: Didn't find element token after open angle bracket.",
             m_nLine);
        return false;
    }

    if (m_pszToken[0] != '/')
    {
        if (m_nStackSize >= XML_MAX_DEPTH)
        {
            Fail(QOXE_Unsupported, "XML element depth beyond %d. Giving up",
                 XML_MAX_DEPTH);
            return false;
        }
        QOXXMLNode *psElement = NewNodeFromToken(QXT_Element);
        return psElement != nullptr && Push(psElement);
    }

    XMLStackEntry *psTop = Top();
    if (psTop == nullptr || !EQUAL(m_pszToken + 1, psTop->psElement->pszValue))
    {
        Fail(QOXE_Generic, "Line %d: <%.500s> doesn't have matching <%.500s>.",
             m_nLine, m_pszToken, m_pszToken + 1);
        return false;
    }
    if (strcmp(m_pszToken + 1, psTop->psElement->pszValue) != 0)
    {
        Warn("Line %d: <%.500s> matches <%.500s>, but the case isn't the "
             "same.  Going on, but this is invalid XML that might be "
             "rejected in future versions.",
             m_nLine, psTop->psElement->pszValue, m_pszToken);
    }
    ReadToken();
    if (m_bFailed)
        return false;
    if (m_eTokenType != XMLTokenType::CloseTag)
    {
        Fail(QOXE_Generic, "Line %d: Missing close angle bracket after <%.500s.",
             m_nLine, m_pszToken);
        return false;
    }
    --m_nStackSize;
    return true;
}

// A name inside a tag after the element name: an attribute, or a bare word
// of a processing instruction. *pbTokenPending is set when the token read
// after it remains to be handled.
bool XMLParser::HandleAttribute(bool *pbTokenPending)
{
    QOXXMLNode *psAttr = NewNodeFromToken(QXT_Attribute);
    if (psAttr == nullptr)
        return false;

    ReadToken();
    if (m_bFailed)
        return false;
    if (m_eTokenType != XMLTokenType::Equals)
    {
        XMLStackEntry *psTop = Top();
        if (psTop != nullptr && psTop->psElement->pszValue[0] == '?')
        {
            psAttr->eNodeType = QXT_Text;
            *pbTokenPending = true;
            return true;
        }
        Fail(QOXE_Generic,
             "Line %d: Didn't find expected '=' for value of attribute "
             "'%.500s'.",
             m_nLine, psAttr->pszValue);
        return false;
    }

    ReadToken();
    if (m_bFailed)
        return false;
    if (m_eTokenType == XMLTokenType::Token)
    {
        Warn("Line %d: Attribute value should be single or double quoted.  "
             "Going on, but this is invalid XML that might be rejected in "
             "future versions.",
             m_nLine);
    }
    else if (m_eTokenType != XMLTokenType::String)
    {
        Fail(QOXE_Generic, "Line %d: Didn't find expected attribute value.",
             m_nLine);
        return false;
    }
    QOXXMLNode *psValue =
        QOXXMLNodeCreateMayFail(QXT_Text, m_pszToken, m_nTokenLen);
    if (psValue == nullptr)
    {
        m_bFailed = true;
        m_bReported = true;
        return false;
    }
    psAttr->psFirstChild = psValue;
    return true;
}

QOXXMLNode *XMLParser::Parse()
{
    // A leading UTF-8 byte-order mark is not part of the document.
    if (static_cast<unsigned char>(m_pszInput[0]) == 0xEF &&
        static_cast<unsigned char>(m_pszInput[1]) == 0xBB &&
        static_cast<unsigned char>(m_pszInput[2]) == 0xBF)
        m_nPos = 3;

    m_pszToken = static_cast<char *>(VUQMalloc(XML_TOKEN_INITIAL));
    if (m_pszToken == nullptr)
    {
        Fail(QOXE_NoMemory, "Out of memory allocating %d bytes",
             static_cast<int>(XML_TOKEN_INITIAL));
        return nullptr;
    }
    m_nTokenMax = XML_TOKEN_INITIAL;

    bool bTokenPending = false;
    while (!m_bFailed)
    {
        if (!bTokenPending)
            ReadToken();
        bTokenPending = false;
        if (m_bFailed || m_eTokenType == XMLTokenType::None)
            break;

        switch (m_eTokenType)
        {
            case XMLTokenType::OpenTag:
                HandleOpenTag();
                break;

            case XMLTokenType::Token:
                HandleAttribute(&bTokenPending);
                break;

            case XMLTokenType::String:
            case XMLTokenType::Equals:
                Fail(QOXE_Generic, "Parse error at line %d, unexpected token:%.500s",
                     m_nLine, m_pszToken);
                break;

            case XMLTokenType::Text:
                NewNodeFromToken(QXT_Text);
                break;

            case XMLTokenType::Comment:
                NewNodeFromToken(QXT_Comment);
                break;

            case XMLTokenType::Literal:
                NewNodeFromToken(QXT_Literal);
                break;

            case XMLTokenType::CloseTag:
                if (m_nStackSize == 0)
                    Fail(QOXE_Generic, "Line %d: Found unbalanced '>'.",
                         m_nLine);
                break;

            case XMLTokenType::SlashCloseTag:
                if (m_nStackSize == 0)
                    Fail(QOXE_Generic, "Line %d: Found unbalanced '/>'.",
                         m_nLine);
                else
                    --m_nStackSize;
                break;

            case XMLTokenType::QuestionClose:
                if (m_nStackSize == 0)
                    Fail(QOXE_Generic, "Line %d: Found unbalanced '?>'.",
                         m_nLine);
                else if (Top()->psElement->pszValue[0] != '?')
                    Fail(QOXE_Generic,
                         "Line %d: Found '?>' without matching '<?'.",
                         m_nLine);
                else
                    --m_nStackSize;
                break;

            case XMLTokenType::None:
                break;
        }
    }

    if (!m_bFailed && m_nStackSize > 0)
    {
        Fail(QOXE_Generic,
             "Parse error at EOF, not all elements have been closed, "
             "starting with %.500s",
             Top()->psElement->pszValue);
    }
    if (m_bFailed)
        return nullptr;

    QOXXMLNode *psResult = m_psFirst;
    m_psFirst = nullptr;
    return psResult;
}

/* ======================================================================== */
/*      Serialiser                                                          */
/* ======================================================================== */

class XMLWriter
{
  public:
    XMLWriter() = default;
    ~XMLWriter()
    {
        VUQFree(m_pszBuffer);
    }
    XMLWriter(const XMLWriter &) = delete;
    XMLWriter &operator=(const XMLWriter &) = delete;

    bool Start()
    {
        m_pszBuffer = static_cast<char *>(VUQMalloc(100));
        if (m_pszBuffer == nullptr)
        {
            m_bFailed = true;
            return false;
        }
        m_nMax = 100;
        m_pszBuffer[0] = '\0';
        return true;
    }

    void WriteNode(const QOXXMLNode *psNode, int nIndent);

    // Ownership of the text passes to the caller; null after a failure.
    char *Steal()
    {
        if (m_bFailed)
            return nullptr;
        char *pszRet = m_pszBuffer;
        m_pszBuffer = nullptr;
        return pszRet;
    }

    size_t Length() const
    {
        return m_nLen;
    }

  private:
    char *m_pszBuffer = nullptr;
    size_t m_nLen = 0;
    size_t m_nMax = 0;
    bool m_bFailed = false;

    bool Reserve(size_t nExtra)
    {
        if (m_bFailed)
            return false;
        if (m_nLen + nExtra + 1 <= m_nMax)
            return true;
        size_t nNewMax = m_nMax * 2;
        if (nNewMax < m_nLen + nExtra + 1)
            nNewMax = m_nLen + nExtra + 1;
        char *pszNew = static_cast<char *>(VUQRealloc(m_pszBuffer, nNewMax));
        if (pszNew == nullptr)
        {
            m_bFailed = true;
            return false;
        }
        m_pszBuffer = pszNew;
        m_nMax = nNewMax;
        return true;
    }

    void Append(const char *pch, size_t n)
    {
        if (!Reserve(n))
            return;
        memcpy(m_pszBuffer + m_nLen, pch, n);
        m_nLen += n;
        m_pszBuffer[m_nLen] = '\0';
    }
    void Append(const char *psz)
    {
        Append(psz, strlen(psz));
    }
    void AppendChar(char ch)
    {
        Append(&ch, 1);
    }
    void AppendSpaces(int n)
    {
        if (n <= 0 || !Reserve(static_cast<size_t>(n)))
            return;
        memset(m_pszBuffer + m_nLen, ' ', static_cast<size_t>(n));
        m_nLen += static_cast<size_t>(n);
        m_pszBuffer[m_nLen] = '\0';
    }
    void AppendEscaped(const char *pszText, int nScheme);
    void WriteAttribute(const QOXXMLNode *psAttr);
};

// Whether the text comes out of the escaping unchanged: most text does, and
// then it is copied without a temporary.
bool XMLEscapeIsIdentity(const char *pszText, size_t nLen, bool bQuotes)
{
    for (size_t i = 0; i < nLen; ++i)
    {
        const unsigned char ch = static_cast<unsigned char>(pszText[i]);
        if (ch < 32)
        {
            if (ch != '\t' && ch != '\n' && ch != '\r')
                return false;
        }
        else if (ch == '<' || ch == '>' || ch == '&' || (bQuotes && ch == '"'))
            return false;
        else if (ch == 0xEF && static_cast<unsigned char>(pszText[i + 1]) == 0xBB &&
                 static_cast<unsigned char>(pszText[i + 2]) == 0xBF)
            return false;
    }
    return true;
}

void XMLWriter::AppendEscaped(const char *pszText, int nScheme)
{
    const size_t nLen = strlen(pszText);
    if (XMLEscapeIsIdentity(pszText, nLen, nScheme == QOXES_XML))
    {
        Append(pszText, nLen);
        return;
    }
    char *pszEscaped = QOXEscapeString(pszText, -1, nScheme);
    if (pszEscaped == nullptr)
    {
        m_bFailed = true;
        return;
    }
    Append(pszEscaped);
    VUQFree(pszEscaped);
}

void XMLWriter::WriteAttribute(const QOXXMLNode *psAttr)
{
    AppendChar(' ');
    Append(psAttr->pszValue);
    Append("=\"", 2);
    if (psAttr->psFirstChild != nullptr)
        AppendEscaped(psAttr->psFirstChild->pszValue, QOXES_XML);
    AppendChar('"');
}

void XMLWriter::WriteNode(const QOXXMLNode *psNode, int nIndent)
{
    if (m_bFailed)
        return;
    switch (psNode->eNodeType)
    {
        case QXT_Text:
            AppendEscaped(psNode->pszValue, QOXES_XML_UNQUOTED);
            return;

        case QXT_Attribute:
            WriteAttribute(psNode);
            return;

        case QXT_Comment:
            AppendSpaces(nIndent);
            Append("<!--", 4);
            Append(psNode->pszValue);
            Append("-->\n", 4);
            return;

        case QXT_Literal:
            AppendSpaces(nIndent);
            Append(psNode->pszValue);
            AppendChar('\n');
            return;

        case QXT_Element:
            break;
    }

    AppendSpaces(nIndent);
    AppendChar('<');
    Append(psNode->pszValue);

    if (psNode->pszValue[0] == '?')
    {
        for (const QOXXMLNode *psChild = psNode->psFirstChild;
             psChild != nullptr; psChild = psChild->psNextSibling)
        {
            if (psChild->eNodeType == QXT_Text)
                AppendChar(' ');
            WriteNode(psChild, 0);
        }
        Append("?>\n", 3);
        return;
    }

    bool bHasContent = false;
    for (const QOXXMLNode *psChild = psNode->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType == QXT_Attribute)
            WriteAttribute(psChild);
        else
            bHasContent = true;
    }
    if (!bHasContent)
    {
        Append(" />\n", 4);
        return;
    }

    AppendChar('>');
    bool bBrokeLine = false;
    for (const QOXXMLNode *psChild = psNode->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType == QXT_Attribute)
            continue;
        if (psChild->eNodeType != QXT_Text && !bBrokeLine)
        {
            AppendChar('\n');
            bBrokeLine = true;
        }
        WriteNode(psChild, nIndent + 2);
    }
    if (bBrokeLine)
        AppendSpaces(nIndent);
    Append("</", 2);
    Append(psNode->pszValue);
    Append(">\n", 2);
}

}  // namespace

/* ======================================================================== */
/*      Flat interface                                                      */
/* ======================================================================== */

QOXXMLNode *QOXParseXMLString(const char *pszString)
{
    if (pszString == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "QOXParseXMLString() called with NULL pointer.");
        return nullptr;
    }

    // A clean parse leaves the thread's last error as it found it.
    const QOXErr eSavedType = QOXGetLastErrorType();
    const QOXErrorNum nSavedNo = QOXGetLastErrorNo();
    char *pszSavedMsg = eSavedType != QE_None
                            ? VUQStrdup(QOXGetLastErrorMsg())
                            : nullptr;
    QOXErrorReset();

    QOXXMLNode *psResult = nullptr;
    bool bReported = false;
    {
        XMLParser oParser(pszString);
        psResult = oParser.Parse();
        bReported = oParser.HasReported();
    }

    if (!bReported && QOXGetLastErrorType() == QE_None &&
        eSavedType != QE_None)
        QOXErrorSetState(eSavedType, nSavedNo,
                         pszSavedMsg != nullptr ? pszSavedMsg : "");
    VUQFree(pszSavedMsg);
    return psResult;
}

QOXXMLNode *QOXParseXMLFile(const char *pszFilename)
{
    unsigned char *pabyData = nullptr;
    if (!VUQIngestFile(nullptr, pszFilename, &pabyData, nullptr, -1))
        return nullptr;
    QOXXMLNode *psTree =
        QOXParseXMLString(reinterpret_cast<const char *>(pabyData));
    VUQFree(pabyData);
    return psTree;
}

char *QOXSerializeXMLTree(const QOXXMLNode *psNode)
{
    XMLWriter oWriter;
    if (!oWriter.Start())
        return nullptr;
    for (; psNode != nullptr; psNode = psNode->psNextSibling)
        oWriter.WriteNode(psNode, 0);
    return oWriter.Steal();
}

int QOXSerializeXMLTreeToFile(const QOXXMLNode *psTree,
                              const char *pszFilename)
{
    char *pszText = QOXSerializeXMLTree(psTree);
    if (pszText == nullptr)
        return FALSE;

    VUQLFILE *fp = VUQFOpenL(pszFilename, "wt");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to open %.500s to write.",
                 pszFilename != nullptr ? pszFilename : "(null)");
        VUQFree(pszText);
        return FALSE;
    }

    const size_t nLen = strlen(pszText);
    const bool bWritten = VUQFWriteL(pszText, 1, nLen, fp) == nLen;
    const bool bClosed = VUQFCloseL(fp) == 0;
    VUQFree(pszText);
    if (!bWritten || !bClosed)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to write whole XML document (%.500s).", pszFilename);
        return FALSE;
    }
    return TRUE;
}
