/*
 * A push parser for JSON text of any size.
 *
 * The parser is a small state machine over a stack of states (one entry per
 * open container, plus one while a scalar is read) and keeps everything it
 * needs between two chunks: the token being read, pending unicode digits,
 * the escape flags and the phase of every open object and array. A value is
 * emitted as soon as the character that ends it has been seen, so the
 * events do not depend on where the input was cut.
 */
#include "qox_json_streaming_parser.h"

#include "qox_json_streaming_writer.h"
#include "qox_string.h"

#include <cstring>

namespace
{

/* Character classes of the C locale, whatever the process locale. */
bool QOXJSonStreamIsSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' ||
           ch == '\r';
}

bool QOXJSonStreamIsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

bool QOXJSonStreamIsAlpha(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool QOXJSonStreamIsXDigit(char ch)
{
    return QOXJSonStreamIsDigit(ch) || (ch >= 'a' && ch <= 'f') ||
           (ch >= 'A' && ch <= 'F');
}

/* Characters that end a number or a keyword. */
bool QOXJSonStreamIsValueEnd(char ch)
{
    return QOXJSonStreamIsSpace(ch) || ch == ',' || ch == '}' || ch == ']';
}

/* Whether osToken is a case-insensitive prefix of pszWord. */
bool QOXJSonStreamIsPrefixCI(const std::string &osToken, const char *pszWord)
{
    return osToken.size() <= strlen(pszWord) &&
           EQUALN(osToken.c_str(), pszWord, osToken.size());
}

void QOXJSonStreamAppendUTF8(std::string &osOut, unsigned nCodePoint)
{
    if (nCodePoint < 0x80)
    {
        osOut += static_cast<char>(nCodePoint);
    }
    else if (nCodePoint < 0x800)
    {
        osOut += static_cast<char>(0xC0 | (nCodePoint >> 6));
        osOut += static_cast<char>(0x80 | (nCodePoint & 0x3F));
    }
    else if (nCodePoint < 0x10000)
    {
        osOut += static_cast<char>(0xE0 | (nCodePoint >> 12));
        osOut += static_cast<char>(0x80 | ((nCodePoint >> 6) & 0x3F));
        osOut += static_cast<char>(0x80 | (nCodePoint & 0x3F));
    }
    else
    {
        osOut += static_cast<char>(0xF0 | (nCodePoint >> 18));
        osOut += static_cast<char>(0x80 | ((nCodePoint >> 12) & 0x3F));
        osOut += static_cast<char>(0x80 | ((nCodePoint >> 6) & 0x3F));
        osOut += static_cast<char>(0x80 | (nCodePoint & 0x3F));
    }
}

/* A code point on its own: surrogates (which only make sense in pairs)
 * and values beyond Unicode become U+FFFD. */
void QOXJSonStreamAppendCodePoint(std::string &osOut, unsigned nCodePoint)
{
    if ((nCodePoint >= 0xD800 && nCodePoint < 0xE000) || nCodePoint > 0x10FFFF)
        nCodePoint = 0xFFFD;
    QOXJSonStreamAppendUTF8(osOut, nCodePoint);
}

}  // namespace

QOXJSonStreamingParser::QOXJSonStreamingParser()
{
    m_aState.push_back(StateInit);
}

QOXJSonStreamingParser::~QOXJSonStreamingParser() = default;

void QOXJSonStreamingParser::SetMaxDepth(size_t nVal)
{
    m_nMaxDepth = nVal;
}

void QOXJSonStreamingParser::SetMaxStringSize(size_t nVal)
{
    m_nMaxStringSize = nVal;
}

void QOXJSonStreamingParser::Reset()
{
    m_bExceptionOccurred = false;
    m_bElementFound = false;
    m_nLastChar = 0;
    m_nLineCounter = 1;
    m_nCharCounter = 1;
    m_aState.clear();
    m_aState.push_back(StateInit);
    m_osToken.clear();
    m_abArrayState.clear();
    m_aeObjectState.clear();
    m_bInStringEscape = false;
    m_bInUnicode = false;
    m_osUnicodeHex.clear();
    m_bLineBreakPaired = false;
}

bool QOXJSonStreamingParser::EmitException(const char *pszMessage)
{
    m_bExceptionOccurred = true;
    char szMessage[108];
    QOXsnprintf(szMessage, sizeof(szMessage), "At line %d, character %d: %s",
                m_nLineCounter, m_nCharCounter, pszMessage);
    Exception(szMessage);
    return false;
}

bool QOXJSonStreamingParser::EmitUnexpectedChar(char ch,
                                                const char *pszExpecting)
{
    char szMessage[64];
    if (pszExpecting != nullptr)
        QOXsnprintf(szMessage, sizeof(szMessage),
                    "Unexpected character (%c). Expecting %s", ch,
                    pszExpecting);
    else
        QOXsnprintf(szMessage, sizeof(szMessage), "Unexpected character (%c)",
                    ch);
    return EmitException(szMessage);
}

bool QOXJSonStreamingParser::IsTokenStartChar(char ch)
{
    switch (ch)
    {
        case '"':
        case '-':
        case '.':
        case '[':
        case '{':
        case 'I':
        case 'N':
        case 'f':
        case 'i':
        case 'n':
        case 't':
            return true;
        default:
            return QOXJSonStreamIsDigit(ch);
    }
}

unsigned QOXJSonStreamingParser::DecodeHexQuad(const char *pszHex)
{
    unsigned nVal = 0;
    for (int i = 0; i < 4; ++i)
    {
        const char ch = pszHex[i];
        nVal <<= 4;
        if (ch >= '0' && ch <= '9')
            nVal += static_cast<unsigned>(ch - '0');
        else if (ch >= 'a' && ch <= 'f')
            nVal += static_cast<unsigned>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F')
            nVal += static_cast<unsigned>(ch - 'A' + 10);
    }
    return nVal;
}

void QOXJSonStreamingParser::AdvanceChar(const char *&pStr, size_t &nLength)
{
    const char ch = *pStr;
    if (ch == '\r' || ch == '\n')
    {
        const int nOther = ch == '\r' ? '\n' : '\r';
        if (m_nLastChar == nOther && !m_bLineBreakPaired)
        {
            /* Second half of CR LF or LF CR: the same line break, and not a
             * character of the new line. */
            m_bLineBreakPaired = true;
            m_nLastChar = ch;
            ++pStr;
            --nLength;
            return;
        }
        ++m_nLineCounter;
        m_nCharCounter = 0;
    }
    m_bLineBreakPaired = false;
    m_nLastChar = static_cast<unsigned char>(ch);
    ++m_nCharCounter;
    ++pStr;
    --nLength;
}

void QOXJSonStreamingParser::SkipSpace(const char *&pStr, size_t &nLength)
{
    while (nLength > 0 && QOXJSonStreamIsSpace(*pStr))
        AdvanceChar(pStr, nLength);
}

bool QOXJSonStreamingParser::CheckStackEmpty()
{
    /* The innermost open container is the one reported, as when the input
     * ends between two tokens: the message must not depend on whether the
     * last white space came with the final chunk. */
    if (currentState() == StateObject)
        return EmitException("Unterminated object");
    if (currentState() == StateArray)
        return EmitException("Unterminated array");
    return true;
}

bool QOXJSonStreamingParser::StartNewToken(const char *&pStr, size_t &nLength)
{
    const char ch = *pStr;
    if (ch == '{' || ch == '[')
    {
        if (m_aState.size() >= m_nMaxDepth)
            return EmitException("Too many nested objects and/or arrays");
        if (ch == '{')
        {
            StartObject();
            m_aeObjectState.push_back(MemberExpectKey);
            m_aState.push_back(StateObject);
        }
        else
        {
            StartArray();
            m_abArrayState.push_back(ArrayExpectFirst);
            m_aState.push_back(StateArray);
        }
        AdvanceChar(pStr, nLength);
    }
    else if (ch == '"')
    {
        m_aState.push_back(StateString);
        AdvanceChar(pStr, nLength);
    }
    else if (ch == '-' || ch == '.' || QOXJSonStreamIsDigit(ch) || ch == 'I' ||
             ch == 'N' || ch == 'i')
    {
        m_aState.push_back(StateNumber);
    }
    else if (ch == 't')
    {
        m_aState.push_back(StateTrue);
    }
    else if (ch == 'f')
    {
        m_aState.push_back(StateFalse);
    }
    else if (ch == 'n')
    {
        m_aState.push_back(StateNull);
    }
    else
    {
        return EmitUnexpectedChar(ch);
    }
    return true;
}

void QOXJSonStreamingParser::DecodeUnicode()
{
    if (m_osUnicodeHex.size() == 8)
    {
        const unsigned nFirst = DecodeHexQuad(m_osUnicodeHex.c_str());
        const unsigned nSecond = DecodeHexQuad(m_osUnicodeHex.c_str() + 4);
        if (nSecond >= 0xDC00 && nSecond < 0xE000)
        {
            QOXJSonStreamAppendUTF8(m_osToken, 0x10000 + ((nFirst & 0x3FF) << 10) +
                                                   (nSecond & 0x3FF));
        }
        else
        {
            /* A high surrogate without its low half: replace it, but keep
             * the escape that follows it. */
            QOXJSonStreamAppendCodePoint(m_osToken, 0xFFFD);
            if (nSecond >= 0xD800 && nSecond < 0xDC00)
            {
                /* itself a high surrogate: it waits for its own low half */
                m_osUnicodeHex.erase(0, 4);
                return;
            }
            QOXJSonStreamAppendCodePoint(m_osToken, nSecond);
        }
    }
    else
    {
        QOXJSonStreamAppendCodePoint(m_osToken,
                                     DecodeHexQuad(m_osUnicodeHex.c_str()));
    }
    m_bInUnicode = false;
    m_osUnicodeHex.clear();
}

bool QOXJSonStreamingParser::ParseString(const char *&pStr, size_t &nLength,
                                         bool bFinished)
{
    while (nLength > 0)
    {
        if (m_osToken.size() >= m_nMaxStringSize)
            return EmitException("Too many characters in string");

        const char ch = *pStr;
        if (m_bInUnicode)
        {
            const size_t nDigits = m_osUnicodeHex.size();
            /* After each decoding ch is looked at again from the top, so
             * that the size limit also counts what was just decoded. */
            if (nDigits == 8)
            {
                DecodeUnicode();
                continue;
            }
            else if (nDigits == 4)
            {
                /* A high surrogate waits for "\u" and its low half. */
                if (m_nLastChar == '\\')
                {
                    if (ch == 'u')
                    {
                        AdvanceChar(pStr, nLength);
                        continue;
                    }
                    DecodeUnicode();
                    m_bInStringEscape = true;
                    continue;
                }
                else if (m_nLastChar == 'u')
                {
                    if (!QOXJSonStreamIsXDigit(ch))
                    {
                        char szMessage[64];
                        QOXsnprintf(szMessage, sizeof(szMessage),
                                    "Illegal character in unicode sequence "
                                    "(\\%c)",
                                    ch);
                        return EmitException(szMessage);
                    }
                    m_osUnicodeHex += ch;
                    AdvanceChar(pStr, nLength);
                    continue;
                }
                else if (ch == '\\')
                {
                    AdvanceChar(pStr, nLength);
                    continue;
                }
                else
                {
                    DecodeUnicode();
                    continue;
                }
            }
            else
            {
                if (!QOXJSonStreamIsXDigit(ch))
                {
                    char szMessage[64];
                    QOXsnprintf(szMessage, sizeof(szMessage),
                                "Illegal character in unicode sequence (\\%c)",
                                ch);
                    return EmitException(szMessage);
                }
                m_osUnicodeHex += ch;
                AdvanceChar(pStr, nLength);
                if (m_osUnicodeHex.size() == 4)
                {
                    const unsigned nVal = DecodeHexQuad(m_osUnicodeHex.c_str());
                    if (!(nVal >= 0xD800 && nVal < 0xDC00))
                        DecodeUnicode();
                }
                continue;
            }
        }

        if (m_bInStringEscape)
        {
            switch (ch)
            {
                case '"':
                case '\\':
                case '/':
                    m_osToken += ch;
                    break;
                case 'b':
                    m_osToken += '\b';
                    break;
                case 'f':
                    m_osToken += '\f';
                    break;
                case 'n':
                    m_osToken += '\n';
                    break;
                case 'r':
                    m_osToken += '\r';
                    break;
                case 't':
                    m_osToken += '\t';
                    break;
                case 'u':
                    m_bInUnicode = true;
                    break;
                default:
                {
                    char szMessage[64];
                    QOXsnprintf(szMessage, sizeof(szMessage),
                                "Illegal escape sequence (\\%c)", ch);
                    return EmitException(szMessage);
                }
            }
            m_bInStringEscape = false;
            AdvanceChar(pStr, nLength);
            continue;
        }

        if (ch == '\\')
        {
            m_bInStringEscape = true;
            AdvanceChar(pStr, nLength);
            continue;
        }

        if (ch == '"')
        {
            AdvanceChar(pStr, nLength);
            SkipSpace(pStr, nLength);
            if (!m_aeObjectState.empty() &&
                m_aeObjectState.back() == MemberKeyRead)
                StartObjectMember(m_osToken.c_str(), m_osToken.size());
            else
                String(m_osToken.c_str(), m_osToken.size());
            m_osToken.clear();
            m_aState.pop_back();
            return true;
        }

        /* A run of plain bytes goes in at once. Line breaks take the slow
         * road for the line count. */
        size_t nRun = 0;
        const size_t nRoom = m_osToken.size() < m_nMaxStringSize
                                 ? m_nMaxStringSize - m_osToken.size()
                                 : 0;
        while (nRun < nLength && nRun < nRoom)
        {
            const char chRun = pStr[nRun];
            if (chRun == '"' || chRun == '\\' || chRun == '\r' || chRun == '\n')
                break;
            ++nRun;
        }
        if (nRun == 0)
        {
            m_osToken += ch;
            AdvanceChar(pStr, nLength);
        }
        else
        {
            m_osToken.append(pStr, nRun);
            m_nLastChar = static_cast<unsigned char>(pStr[nRun - 1]);
            m_nCharCounter += static_cast<int>(nRun);
            m_bLineBreakPaired = false;
            pStr += nRun;
            nLength -= nRun;
        }
    }
    if (bFinished)
        return EmitException("Unterminated string");
    return true;
}

bool QOXJSonStreamingParser::ParseNumber(const char *&pStr, size_t &nLength,
                                         bool bFinished, bool &bPending)
{
    while (nLength > 0)
    {
        const char ch = *pStr;
        if (ch == '+' || ch == '-' || QOXJSonStreamIsDigit(ch) || ch == '.' ||
            ch == 'e' || ch == 'E')
        {
            if (m_osToken.size() >= 1024)
                return EmitException("Too many characters in number");
            m_osToken += ch;
            AdvanceChar(pStr, nLength);
        }
        else if (QOXJSonStreamIsValueEnd(ch))
        {
            /* Checked right at its end, so that an error is located the
             * same way wherever the input was cut; the container state
             * skips the white space. */
            break;
        }
        else
        {
            std::string osCandidate(m_osToken);
            osCandidate += ch;
            if (QOXJSonStreamIsPrefixCI(osCandidate, "Infinity") ||
                QOXJSonStreamIsPrefixCI(osCandidate, "-Infinity") ||
                QOXJSonStreamIsPrefixCI(osCandidate, "NaN"))
            {
                m_osToken = std::move(osCandidate);
                AdvanceChar(pStr, nLength);
            }
            else
            {
                return EmitUnexpectedChar(ch);
            }
        }
        if (nLength == 0 && !bFinished)
        {
            /* More digits may follow in the next chunk. */
            bPending = true;
            return true;
        }
    }

    const char *pszToken = m_osToken.c_str();
    bool bValid = true;
    if (pszToken[0] == 'I' || pszToken[0] == 'i')
        bValid = EQUAL(pszToken, "Infinity");
    else if (pszToken[0] == '-' && (pszToken[1] == 'I' || pszToken[1] == 'i'))
        bValid = EQUAL(pszToken, "-Infinity");
    else if (pszToken[0] == 'N' || pszToken[0] == 'n')
        bValid = EQUAL(pszToken, "NaN");
    if (!bValid)
        return EmitException("Invalid number");

    Number(m_osToken.c_str(), m_osToken.size());
    m_osToken.clear();
    m_aState.pop_back();
    return true;
}

bool QOXJSonStreamingParser::CheckAndEmitTrueFalseOrNull(char ch)
{
    const State eState = currentState();
    const char *pszKeyword =
        eState == StateTrue ? "true" : eState == StateFalse ? "false" : "null";
    if (m_osToken != pszKeyword)
        return EmitUnexpectedChar(ch);
    if (eState == StateTrue)
        Boolean(true);
    else if (eState == StateFalse)
        Boolean(false);
    else
        Null();
    m_aState.pop_back();
    m_osToken.clear();
    return true;
}

bool QOXJSonStreamingParser::ParseKeyword(const char *&pStr, size_t &nLength,
                                          bool bFinished, bool &bPending)
{
    const State eState = currentState();
    const char *pszKeyword =
        eState == StateTrue ? "true" : eState == StateFalse ? "false" : "null";
    const size_t nKeywordLen = strlen(pszKeyword);
    while (nLength > 0)
    {
        const char ch = *pStr;
        if (eState == StateNull && m_osToken.size() == 1 &&
            (ch == 'a' || ch == 'A'))
        {
            /* "na...": NaN in any case, read by the number state. */
            m_aState.back() = StateNumber;
            return true;
        }
        if (QOXJSonStreamIsAlpha(ch))
        {
            if (m_osToken.size() + 1 > nKeywordLen ||
                pszKeyword[m_osToken.size()] != ch)
                return EmitUnexpectedChar(ch);
            m_osToken += ch;
            AdvanceChar(pStr, nLength);
        }
        else if (QOXJSonStreamIsValueEnd(ch))
        {
            return CheckAndEmitTrueFalseOrNull(ch);
        }
        else
        {
            return EmitUnexpectedChar(ch);
        }
    }
    if (!bFinished)
    {
        bPending = true;
        return true;
    }
    return CheckAndEmitTrueFalseOrNull(0);
}

bool QOXJSonStreamingParser::Parse(const char *pStr, size_t nLength,
                                   bool bFinished)
{
    if (m_bExceptionOccurred)
        return false;
    if (pStr == nullptr)
        nLength = 0;

    while (true)
    {
        switch (currentState())
        {
            case StateInit:
            {
                SkipSpace(pStr, nLength);
                if (nLength == 0)
                    return true;
                const char ch = *pStr;
                if (m_bElementFound || !IsTokenStartChar(ch))
                    return EmitUnexpectedChar(ch);
                if (!StartNewToken(pStr, nLength))
                    return false;
                m_bElementFound = true;
                break;
            }

            case StateObject:
            {
                SkipSpace(pStr, nLength);
                if (nLength == 0)
                    return bFinished ? EmitException("Unterminated object")
                                     : true;
                const char ch = *pStr;
                ObjectMemberPhase &ePhase = m_aeObjectState.back();
                if (ch == ',')
                {
                    if (ePhase != MemberValueRead)
                        return EmitUnexpectedChar(ch, "','");
                    ePhase = MemberExpectKey;
                    AdvanceChar(pStr, nLength);
                }
                else if (ch == ':')
                {
                    if (ePhase != MemberKeyRead)
                        return EmitUnexpectedChar(ch, "':'");
                    ePhase = MemberExpectValue;
                    AdvanceChar(pStr, nLength);
                }
                else if (ch == '}')
                {
                    /* MemberExpectKey after a comma: a trailing comma,
                     * tolerated. */
                    if (ePhase != MemberExpectKey && ePhase != MemberValueRead)
                        return EmitException("Missing value");
                    EndObject();
                    m_aeObjectState.pop_back();
                    m_aState.pop_back();
                    AdvanceChar(pStr, nLength);
                }
                else
                {
                    if (!IsTokenStartChar(ch))
                        return EmitUnexpectedChar(ch);
                    if (ePhase == MemberExpectKey)
                    {
                        if (ch != '"')
                            return EmitUnexpectedChar(ch, "'\"'");
                        ePhase = MemberKeyRead;
                    }
                    else if (ePhase == MemberExpectValue)
                    {
                        ePhase = MemberValueRead;
                    }
                    else
                    {
                        return EmitException("Unexpected state");
                    }
                    if (!StartNewToken(pStr, nLength))
                        return false;
                }
                break;
            }

            case StateArray:
            {
                SkipSpace(pStr, nLength);
                if (nLength == 0)
                    return bFinished ? EmitException("Unterminated array")
                                     : true;
                const char ch = *pStr;
                ArrayElementPhase &ePhase = m_abArrayState.back();
                if (ch == ',')
                {
                    if (ePhase != ArrayValueRead)
                        return EmitUnexpectedChar(ch, "','");
                    ePhase = ArrayAfterComma;
                    AdvanceChar(pStr, nLength);
                }
                else if (ch == ']')
                {
                    if (ePhase == ArrayAfterComma)
                        return EmitException("Missing value");
                    EndArray();
                    AdvanceChar(pStr, nLength);
                    m_abArrayState.pop_back();
                    m_aState.pop_back();
                }
                else
                {
                    if (!IsTokenStartChar(ch))
                        return EmitUnexpectedChar(ch);
                    if (ePhase == ArrayValueRead)
                        return EmitException(
                            "Unexpected state: ',' or ']' expected");
                    ePhase = ArrayValueRead;
                    StartArrayMember();
                    if (!StartNewToken(pStr, nLength))
                        return false;
                }
                break;
            }

            case StateString:
            {
                if (!ParseString(pStr, nLength, bFinished))
                    return false;
                if (nLength == 0)
                {
                    if (currentState() == StateString)
                        return true;  // the string goes on in the next chunk
                    return bFinished ? CheckStackEmpty() : true;
                }
                break;
            }

            case StateNumber:
            {
                bool bPending = false;
                if (!ParseNumber(pStr, nLength, bFinished, bPending))
                    return false;
                if (bPending)
                    return true;
                SkipSpace(pStr, nLength);
                if (nLength == 0)
                    return bFinished ? CheckStackEmpty() : true;
                break;
            }

            case StateTrue:
            case StateFalse:
            case StateNull:
            {
                bool bPending = false;
                if (!ParseKeyword(pStr, nLength, bFinished, bPending))
                    return false;
                if (bPending)
                    return true;
                if (currentState() == StateNumber)
                    break;  // "na...": goes on as a number
                SkipSpace(pStr, nLength);
                if (nLength == 0)
                    return bFinished ? CheckStackEmpty() : true;
                break;
            }
        }
    }
}

std::string QOXJSonStreamingParser::GetSerializedString(const char *pszStr)
{
    /* The same escaping as the writer's. */
    return QOXJSonStreamingWriter::FormatString(pszStr != nullptr ? pszStr : "");
}
