/*
 * qox_json_streaming_parser.h: a push parser for JSON text of any size.
 *
 * The text is fed in chunks cut at any byte; the parser keeps its state
 * between calls and reports what it reads through virtual events that a
 * subclass overrides (each does nothing here). Memory stays bounded by the
 * current token and the nesting depth, whatever the size of the document.
 *
 * Beyond strict JSON it accepts NaN, Infinity and -Infinity as numbers (in
 * any case), a trailing comma before "}" and raw control characters inside
 * strings. Each error is reported once, with its line and character, and
 * the parser then refuses input until Reset().
 */
#ifndef QOX_JSON_STREAMING_PARSER_H_INCLUDED
#define QOX_JSON_STREAMING_PARSER_H_INCLUDED

#include "qox_port.h"

#include <string>
#include <vector>

class QOX_DLL QOXJSonStreamingParser
{
  public:
    QOXJSonStreamingParser();
    virtual ~QOXJSonStreamingParser();

    QOXJSonStreamingParser(const QOXJSonStreamingParser &) = delete;
    QOXJSonStreamingParser &operator=(const QOXJSonStreamingParser &) = delete;

    /** Back to the state of a new parser; the limits are kept. */
    virtual void Reset();

    /** Consumes the next nLength bytes of the document. bFinished says that
     * this chunk is the last one: only then are unterminated values
     * reported, and a number or keyword at the very end emitted. Returns
     * false when an error is reported now or was reported earlier. */
    virtual bool Parse(const char *pStr, size_t nLength, bool bFinished);

    /** Containers may nest at most nVal - 1 deep (default 1024). */
    void SetMaxDepth(size_t nVal);
    /** Decoded strings must stay below nVal bytes (default 10000000). */
    void SetMaxStringSize(size_t nVal);

    bool ExceptionOccurred() const
    {
        return m_bExceptionOccurred;
    }

    /** The text as a JSON string literal, quotes included. */
    static std::string GetSerializedString(const char *pszStr);

  protected:
    /* Events, in document order. The text pointers point into the parser's
     * token buffer: NUL-terminated, but nLength is authoritative (a decoded
     * \u0000 puts a NUL inside a string); valid only during the call. */
    virtual void String(const char * /*pszValue*/, size_t /*nLength*/)
    {
    }
    /** The number as written, NaN and the infinities included. */
    virtual void Number(const char * /*pszValue*/, size_t /*nLength*/)
    {
    }
    virtual void Boolean(bool /*bVal*/)
    {
    }
    virtual void Null()
    {
    }
    virtual void StartObject()
    {
    }
    virtual void EndObject()
    {
    }
    virtual void StartObjectMember(const char * /*pszKey*/, size_t /*nLength*/)
    {
    }
    virtual void StartArray()
    {
    }
    virtual void EndArray()
    {
    }
    virtual void StartArrayMember()
    {
    }
    /** The message reads "At line %d, character %d: %s". */
    virtual void Exception(const char * /*pszMessage*/)
    {
    }

  private:
    enum State
    {
        StateInit = 0,
        StateObject = 1,
        StateArray = 2,
        StateString = 3,
        StateNumber = 4,
        StateTrue = 5,
        StateFalse = 6,
        StateNull = 7
    };

    enum ObjectMemberPhase
    {
        MemberExpectKey = 0,
        MemberKeyRead = 1,
        MemberExpectValue = 2,
        MemberValueRead = 3
    };

    enum ArrayElementPhase
    {
        ArrayExpectFirst = 0,
        ArrayAfterComma = 1,
        ArrayValueRead = 2
    };

    bool m_bExceptionOccurred = false;
    bool m_bElementFound = false;
    int m_nLastChar = 0;
    int m_nLineCounter = 1;
    int m_nCharCounter = 1;
    std::vector<State> m_aState{};
    std::string m_osToken{};
    std::vector<ArrayElementPhase> m_abArrayState{};
    bool m_bInStringEscape = false;
    bool m_bInUnicode = false;
    std::string m_osUnicodeHex{};
    size_t m_nMaxDepth = 1024;
    size_t m_nMaxStringSize = 10000000;
    std::vector<ObjectMemberPhase> m_aeObjectState{};
    /* The last line break was the second half of a CR LF or LF CR pair, so
     * the next CR or LF starts a new line whatever it follows. */
    bool m_bLineBreakPaired = false;

    State currentState() const
    {
        return m_aState.back();
    }
    void AdvanceChar(const char *&pStr, size_t &nLength);
    void SkipSpace(const char *&pStr, size_t &nLength);
    bool StartNewToken(const char *&pStr, size_t &nLength);
    bool ParseString(const char *&pStr, size_t &nLength, bool bFinished);
    bool ParseNumber(const char *&pStr, size_t &nLength, bool bFinished,
                     bool &bPending);
    bool ParseKeyword(const char *&pStr, size_t &nLength, bool bFinished,
                      bool &bPending);
    bool CheckAndEmitTrueFalseOrNull(char ch);
    bool CheckStackEmpty();
    void DecodeUnicode();
    bool EmitException(const char *pszMessage);
    bool EmitUnexpectedChar(char ch, const char *pszExpecting = nullptr);

    static bool IsTokenStartChar(char ch);
    static unsigned DecodeHexQuad(const char *pszHex);
};

#endif /* QOX_JSON_STREAMING_PARSER_H_INCLUDED */
