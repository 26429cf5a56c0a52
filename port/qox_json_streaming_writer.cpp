/*
 * JSON text produced piece by piece.
 */
#include "qox_json_streaming_writer.h"

#include "qox_string.h"

#include <algorithm>
#include <cmath>

QOXJSonStreamingWriter::QOXJSonStreamingWriter(TextSinkFunc pfnSink,
                                               void *pUserData)
    : m_pfnSink(pfnSink), m_pUserData(pUserData)
{
}

QOXJSonStreamingWriter::~QOXJSonStreamingWriter() = default;

void QOXJSonStreamingWriter::SetIndentationSize(int nSpaces)
{
    m_osIndent.assign(static_cast<size_t>(std::max(nSpaces, 0)), ' ');
}

void QOXJSonStreamingWriter::Print(const std::string &osText)
{
    if (osText.empty())
        return;
    if (m_pfnSink != nullptr)
        m_pfnSink(osText.c_str(), m_pUserData);
    else
        m_osStr += osText;
}

void QOXJSonStreamingWriter::IncIndent()
{
    ++m_nLevel;
    if (m_bPretty)
        m_osIndentAcc += m_osIndent;
}

void QOXJSonStreamingWriter::DecIndent()
{
    --m_nLevel;
    if (m_bPretty)
        m_osIndentAcc.resize(m_osIndentAcc.size() -
                             std::min(m_osIndent.size(), m_osIndentAcc.size()));
}

void QOXJSonStreamingWriter::EmitCommaIfNeeded()
{
    if (m_bWaitForValue)
    {
        /* The value of the key just written. */
        m_bWaitForValue = false;
        return;
    }
    if (m_states.empty())
        return;
    ContainerState &oState = m_states.back();
    if (!oState.bFirstChild)
    {
        Print(",");
        if (!m_bPretty)
            return;
        if (!m_bNewLineEnabled)
            Print(" ");
    }
    if (m_bPretty && m_bNewLineEnabled)
    {
        Print("\n");
        Print(m_osIndentAcc);
    }
    oState.bFirstChild = false;
}

std::string QOXJSonStreamingWriter::FormatString(const std::string &osStr)
{
    std::string osRet;
    osRet.reserve(osStr.size() + 2);
    osRet += '"';
    for (const char chRaw : osStr)
    {
        const unsigned char ch = static_cast<unsigned char>(chRaw);
        switch (ch)
        {
            case '\b':
                osRet += "\\b";
                break;
            case '\t':
                osRet += "\\t";
                break;
            case '\n':
                osRet += "\\n";
                break;
            case '\f':
                osRet += "\\f";
                break;
            case '\r':
                osRet += "\\r";
                break;
            case '"':
                osRet += "\\\"";
                break;
            case '\\':
                osRet += "\\\\";
                break;
            default:
                if (ch < ' ')
                    osRet += QOXSPrintf("\\u%04X", ch);
                else
                    osRet += static_cast<char>(ch);
                break;
        }
    }
    osRet += '"';
    return osRet;
}

void QOXJSonStreamingWriter::StartObj()
{
    EmitCommaIfNeeded();
    Print("{");
    IncIndent();
    m_states.push_back(ContainerState{true, true});
}

void QOXJSonStreamingWriter::StartArray()
{
    EmitCommaIfNeeded();
    Print("[");
    IncIndent();
    m_states.push_back(ContainerState{false, true});
}

void QOXJSonStreamingWriter::EndContainer(const char *pszClose)
{
    /* Closing more than was opened would pop an empty stack: the caller's
     * mistake, ignored rather than crashing. */
    if (m_states.empty())
        return;
    DecIndent();
    if (!m_states.back().bFirstChild && m_bPretty && m_bNewLineEnabled)
    {
        Print("\n");
        Print(m_osIndentAcc);
    }
    m_states.pop_back();
    Print(pszClose);
}

void QOXJSonStreamingWriter::EndObj()
{
    EndContainer("}");
}

void QOXJSonStreamingWriter::EndArray()
{
    EndContainer("]");
}

void QOXJSonStreamingWriter::AddObjKey(const std::string &osKey)
{
    EmitCommaIfNeeded();
    Print(FormatString(osKey));
    Print(m_bPretty ? ": " : ":");
    m_bWaitForValue = true;
}

void QOXJSonStreamingWriter::Add(const std::string &osStr)
{
    EmitCommaIfNeeded();
    Print(FormatString(osStr));
}

void QOXJSonStreamingWriter::Add(const char *pszStr)
{
    if (pszStr == nullptr)
    {
        AddNull();
        return;
    }
    EmitCommaIfNeeded();
    Print(FormatString(pszStr));
}

void QOXJSonStreamingWriter::Add(long long nVal)
{
    EmitCommaIfNeeded();
    Print(QOXSPrintf("%lld", nVal));
}

void QOXJSonStreamingWriter::Add(unsigned long long nVal)
{
    EmitCommaIfNeeded();
    Print(QOXSPrintf("%llu", nVal));
}

void QOXJSonStreamingWriter::Add(int nVal)
{
    Add(static_cast<long long>(nVal));
}

void QOXJSonStreamingWriter::Add(unsigned int nVal)
{
    Add(static_cast<long long>(nVal));
}

void QOXJSonStreamingWriter::Add(bool bVal)
{
    EmitCommaIfNeeded();
    Print(bVal ? "true" : "false");
}

void QOXJSonStreamingWriter::AddNull()
{
    EmitCommaIfNeeded();
    Print("null");
}

void QOXJSonStreamingWriter::Add(double dfVal, int nPrecision)
{
    EmitCommaIfNeeded();
    /* JSON has no words for these: write them as strings. */
    if (std::isnan(dfVal))
    {
        Print("\"NaN\"");
    }
    else if (std::isinf(dfVal))
    {
        Print(dfVal > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    }
    else
    {
        /* Beyond what a double holds, digits only add noise and length. */
        nPrecision = std::max(0, std::min(nPrecision, 1000));
        char szFormat[16];
        QOXsnprintf(szFormat, sizeof(szFormat), "%%.%dg", nPrecision);
        Print(QOXSPrintf(szFormat, dfVal));
    }
}

void QOXJSonStreamingWriter::Add(float fVal, int nPrecision)
{
    Add(static_cast<double>(fVal), nPrecision);
}

QOXJSonStreamingWriter::ObjectContext::ObjectContext(
    QOXJSonStreamingWriter &oWriter)
    : m_oWriter(oWriter)
{
    m_oWriter.StartObj();
}

QOXJSonStreamingWriter::ObjectContext::~ObjectContext()
{
    m_oWriter.EndObj();
}

QOXJSonStreamingWriter::ArrayContext::ArrayContext(
    QOXJSonStreamingWriter &oWriter, bool bForceSingleLine)
    : m_oWriter(oWriter), m_bForceSingleLine(bForceSingleLine),
      m_bNewLineEnabledBackup(oWriter.GetNewLine())
{
    if (m_bForceSingleLine)
        m_oWriter.SetNewline(false);
    m_oWriter.StartArray();
}

QOXJSonStreamingWriter::ArrayContext::~ArrayContext()
{
    m_oWriter.EndArray();
    if (m_bForceSingleLine)
        m_oWriter.SetNewline(m_bNewLineEnabledBackup);
}
