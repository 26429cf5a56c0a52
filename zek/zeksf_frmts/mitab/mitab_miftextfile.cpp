/*
 * mitab_miftextfile.cpp: the text file under both halves of a MIF/MID
 * pair (length-limited lines, quoted MID records, one kept line, the MIF
 * transform, formatted writing).
 */
#include "mitab.h"
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstdarg>
#include <cstring>

namespace
{
/* The line-length limit, read once per process; -1 for none. */
int MIFMaxLineLength()
{
    static const int nMax = []()
    {
        const int nValue = atoi(
            QOXGetConfigOption("MITAB_MAX_LINE_LENGTH", "1000000"));
        return nValue <= 0 ? -1 : nValue;
    }();
    return nMax;
}

void MIFReportLineLimitIfHit()
{
    const char *pszLast = QOXGetLastErrorMsg();
    if (pszLast != nullptr &&
        strstr(pszLast, "Maximum number of characters allowed reached") !=
            nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Maximum number of characters allowed reached. You can set "
                 "the MITAB_MAX_LINE_LENGTH configuration option to the "
                 "desired number of bytes (or -1 for unlimited)");
    }
}
}  // namespace

MIFTextFile::MIFTextFile(const char *pszEncoding)
    : m_osEncoding(pszEncoding ? pszEncoding : "")
{
}

MIFTextFile::~MIFTextFile()
{
    Close();
}

int MIFTextFile::Open(const char *pszFname, const char *pszAccess)
{
    if (m_fp != nullptr || pszFname == nullptr || pszAccess == nullptr)
        return -1;

    const char *pszMode = nullptr;
    if (STARTS_WITH_CI(pszAccess, "r"))
    {
        m_nAccess = 0;
        pszMode = "rt";
    }
    else if (STARTS_WITH_CI(pszAccess, "w"))
    {
        m_nAccess = 1;
        pszMode = "wt";
    }
    else
    {
        return -1;
    }

    m_pszFname = QOXStrdup(pszFname);
    m_fp = VUQFOpenL(m_pszFname, pszMode);
    if (m_fp == nullptr)
    {
        VUQFree(m_pszFname);
        m_pszFname = nullptr;
        return -1;
    }
    m_bEof = false;
    return 0;
}

int MIFTextFile::Close()
{
    if (m_fp != nullptr)
    {
        VUQFCloseL(m_fp);
        // Releases the calling thread's line buffer.
        QOXReadLineL(nullptr);
    }
    m_fp = nullptr;
    VUQFree(m_pszFname);
    m_pszFname = nullptr;
    return 0;
}

int MIFTextFile::Rewind()
{
    if (m_fp == nullptr || m_nAccess != 0)
        return -1;
    VUQRewindL(m_fp);
    m_bEof = false;
    return 0;
}

const char *MIFTextFile::ReadLine()
{
    if (m_nAccess != 0 || m_fp == nullptr)
        return nullptr;

    const char *pszLine =
        QOXReadLine2L(m_fp, MIFMaxLineLength(), nullptr);
    if (pszLine == nullptr)
    {
        MIFReportLineLimitIfHit();
        m_bEof = true;
        m_osCurrentLine.clear();
        return nullptr;
    }

    // A tab is part of the first value when tabs delimit the values.
    const bool bSkipTabs = m_pszDelimiter[0] != '\t';
    while (*pszLine == ' ' || (bSkipTabs && *pszLine == '\t'))
        pszLine++;
    m_osCurrentLine = pszLine;
    return pszLine;
}

const char *MIFTextFile::GetCurrentLine()
{
    if (m_bEof || m_nAccess != 0)
        return nullptr;
    return m_osCurrentLine.c_str();
}

void MIFTextFile::KeepLine(const char *pszLine)
{
    m_osKeptLine = pszLine ? pszLine : "";
}

char **MIFTextFile::ReadRecordTokens()
{
    if (m_nAccess != 0 || m_fp == nullptr)
        return nullptr;
    const int nMax = MIFMaxLineLength();
    char **papszTokens = CSVReadParseLine3L(
        m_fp, nMax < 0 ? 0 : static_cast<size_t>(nMax), m_pszDelimiter,
        true, false, false, false);
    if (papszTokens == nullptr)
    {
        MIFReportLineLimitIfHit();
        m_bEof = true;
    }
    return papszTokens;
}

bool MIFTextFile::IsFeatureStartLine(const char *pszLine)
{
    if (pszLine == nullptr)
        return false;
    while (*pszLine == ' ' || *pszLine == '\t')
        pszLine++;
    size_t nLen = 0;
    while (pszLine[nLen] != '\0' && pszLine[nLen] != ' ' &&
           pszLine[nLen] != '\t')
        nLen++;
    static const char *const apszKeywords[] = {
        "NONE", "POINT",   "LINE",      "PLINE",      "REGION",
        "ARC",  "TEXT",    "RECT",      "ROUNDRECT",  "ELLIPSE",
        "MULTIPOINT", "COLLECTION"};
    for (const char *pszKeyword : apszKeywords)
    {
        if (strlen(pszKeyword) == nLen && EQUALN(pszLine, pszKeyword, nLen))
            return true;
    }
    return false;
}

void MIFTextFile::SetTransform(double dfXMul, double dfYMul, double dfXDisp,
                               double dfYDisp)
{
    m_dfXMultiplier = dfXMul;
    m_dfYMultiplier = dfYMul;
    m_dfXDisplacement = dfXDisp;
    m_dfYDisplacement = dfYDisp;
}

void MIFTextFile::Printf(const char *pszFormat, ...)
{
    if (m_nAccess != 1 || m_fp == nullptr)
        return;
    va_list args;
    va_start(args, pszFormat);
    QOXString osText;
    osText.vPrintf(pszFormat, args);
    va_end(args);
    VUQFWriteL(osText.c_str(), 1, osText.size(), m_fp);
}
