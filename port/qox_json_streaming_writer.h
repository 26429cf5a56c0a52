/*
 * qox_json_streaming_writer.h: JSON text produced piece by piece.
 *
 * The caller opens objects and arrays, writes keys and values and closes
 * them; the writer adds the commas, key separators, line breaks and
 * indentation. Each piece of text goes at once to a sink function, or, when
 * there is none, is appended to a string read at the end. Nothing is
 * buffered beyond the piece being written, so output of any size can go
 * straight to a file.
 *
 * The writer does not check the order of calls; the scope objects of
 * MakeObjectContext() and MakeArrayContext() keep opens and closes paired.
 */
#ifndef QOX_JSON_STREAMING_WRITER_H_INCLUDED
#define QOX_JSON_STREAMING_WRITER_H_INCLUDED

#include "qox_port.h"

#include <string>
#include <vector>

class QOX_DLL QOXJSonStreamingWriter
{
  public:
    /** Receives each piece of text (NUL-terminated, valid only during the
     * call) with the user pointer given to the constructor. */
    typedef void (*TextSinkFunc)(const char *pszText, void *pUserData);

    /** Without a sink (null) the text accumulates in GetString(). */
    QOXJSonStreamingWriter(TextSinkFunc pfnSink, void *pUserData);
    /** Open containers are not closed. */
    ~QOXJSonStreamingWriter();

    QOXJSonStreamingWriter(const QOXJSonStreamingWriter &) = delete;
    QOXJSonStreamingWriter &operator=(const QOXJSonStreamingWriter &) = delete;

    /** On by default: ": " after keys, line breaks and indentation. */
    void SetPrettyFormatting(bool bPretty)
    {
        m_bPretty = bPretty;
    }
    /** The indentation unit becomes nSpaces spaces; set it before the first
     * container is opened. */
    void SetIndentationSize(int nSpaces);
    /** Whether pretty output breaks lines between elements (on by
     * default). */
    void SetNewline(bool bEnabled)
    {
        m_bNewLineEnabled = bEnabled;
    }
    bool GetNewLine() const
    {
        return m_bNewLineEnabled;
    }

    /** The accumulated text, owned by the writer; empty with a sink. */
    const std::string &GetString() const
    {
        return m_osStr;
    }

    void StartObj();
    void EndObj();
    void AddObjKey(const std::string &osKey);

    void StartArray();
    void EndArray();

    void Add(const std::string &osStr);
    /** A null pszStr is written as null. */
    void Add(const char *pszStr);
    void Add(long long nVal);
    void Add(unsigned long long nVal);
    void Add(int nVal);
    void Add(unsigned int nVal);
    void Add(bool bVal);
    /** "%.<nPrecision>g"; NaN and the infinities as the JSON strings "NaN",
     * "Infinity" and "-Infinity". */
    void Add(double dfVal, int nPrecision = 18);
    void Add(float fVal, int nPrecision = 9);
    void AddNull();

    /** Closes the object it opened when it goes out of scope. */
    class QOX_DLL ObjectContext
    {
      public:
        explicit ObjectContext(QOXJSonStreamingWriter &oWriter);
        ~ObjectContext();
        ObjectContext(const ObjectContext &) = delete;
        ObjectContext &operator=(const ObjectContext &) = delete;

      private:
        QOXJSonStreamingWriter &m_oWriter;
    };

    /** Closes the array it opened when it goes out of scope; a single-line
     * array turns line breaks off until then. */
    class QOX_DLL ArrayContext
    {
      public:
        ArrayContext(QOXJSonStreamingWriter &oWriter, bool bForceSingleLine);
        ~ArrayContext();
        ArrayContext(const ArrayContext &) = delete;
        ArrayContext &operator=(const ArrayContext &) = delete;

      private:
        QOXJSonStreamingWriter &m_oWriter;
        bool m_bForceSingleLine;
        bool m_bNewLineEnabledBackup;
    };

    ObjectContext MakeObjectContext()
    {
        return ObjectContext(*this);
    }
    ArrayContext MakeArrayContext(bool bForceSingleLine = false)
    {
        return ArrayContext(*this, bForceSingleLine);
    }

    /** The text as a JSON string literal: every byte of it, embedded NUL
     * bytes included. */
    static std::string FormatString(const std::string &osStr);

  private:
    struct ContainerState
    {
        bool bIsObj;
        bool bFirstChild;
    };

    std::string m_osStr{};
    TextSinkFunc m_pfnSink = nullptr;
    void *m_pUserData = nullptr;
    bool m_bPretty = true;
    std::string m_osIndent{"  "};
    std::string m_osIndentAcc{};
    int m_nLevel = 0;
    bool m_bNewLineEnabled = true;
    std::vector<ContainerState> m_states{};
    bool m_bWaitForValue = false;

    void Print(const std::string &osText);
    void IncIndent();
    void DecIndent();
    void EmitCommaIfNeeded();
    void EndContainer(const char *pszClose);
};

#endif /* QOX_JSON_STREAMING_WRITER_H_INCLUDED */
