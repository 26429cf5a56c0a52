/*
 * qoxstring.cpp: the QOXString class, formatted-string builders, SQL
 * identifier quoting, URL query-string helpers and the executable path.
 */
#include "qox_string.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace
{

inline unsigned char qoxStringAsciiLower(unsigned char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<unsigned char>(ch + ('a' - 'A'))
                                    : ch;
}

/* Position of the first ASCII case-insensitive match of the needle in the
 * haystack at or after nPos, or npos. */
size_t qoxStringIFind(const std::string &osHaystack, const char *pszNeedle,
                      size_t nNeedle, size_t nPos)
{
    const size_t nLen = osHaystack.size();
    nPos = std::min(nPos, nLen);
    if (nNeedle > nLen - nPos)
        return std::string::npos;
    if (nNeedle == 0)
        return nPos;

    const unsigned char *pabyHay =
        reinterpret_cast<const unsigned char *>(osHaystack.data());
    const unsigned char *pabyNeedle =
        reinterpret_cast<const unsigned char *>(pszNeedle);
    const unsigned char chFirst = qoxStringAsciiLower(pabyNeedle[0]);
    const size_t nLast = nLen - nNeedle;
    for (size_t i = nPos; i <= nLast; ++i)
    {
        if (qoxStringAsciiLower(pabyHay[i]) != chFirst)
            continue;
        size_t j = 1;
        while (j < nNeedle && qoxStringAsciiLower(pabyHay[i + j]) ==
                                  qoxStringAsciiLower(pabyNeedle[j]))
            ++j;
        if (j == nNeedle)
            return i;
    }
    return std::string::npos;
}

/* Replaces every occurrence of the pattern, left to right, in one pass. */
void qoxStringReplaceAll(std::string &osStr, const char *pszBefore,
                         size_t nBefore, const char *pszAfter, size_t nAfter)
{
    if (nBefore == 0)
        return;
    size_t nPos = osStr.find(pszBefore, 0, nBefore);
    if (nPos == std::string::npos)
        return;
    if (nBefore == nAfter)
    {
        do
        {
            osStr.replace(nPos, nBefore, pszAfter, nAfter);
            nPos = osStr.find(pszBefore, nPos + nAfter, nBefore);
        } while (nPos != std::string::npos);
        return;
    }
    std::string osResult;
    osResult.reserve(osStr.size() + (nAfter > nBefore ? 4 * (nAfter - nBefore) : 0));
    size_t nStart = 0;
    do
    {
        osResult.append(osStr, nStart, nPos - nStart);
        osResult.append(pszAfter, nAfter);
        nStart = nPos + nBefore;
        nPos = osStr.find(pszBefore, nStart, nBefore);
    } while (nPos != std::string::npos);
    osResult.append(osStr, nStart, std::string::npos);
    osStr.swap(osResult);
}

/* Whether the parameter pattern found at nPos starts a query parameter. */
bool qoxURLIsParamStart(const std::string &osURL, size_t nPos)
{
    return nPos != std::string::npos && nPos > 0 &&
           (osURL[nPos - 1] == '?' || osURL[nPos - 1] == '&');
}

}  // namespace

/************************************************************************/
/*                          QOXString members                           */
/************************************************************************/

QOXString &QOXString::Printf(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    vPrintf(pszFormat, args);
    va_end(args);
    return *this;
}

QOXString &QOXString::vPrintf(const char *pszFormat, va_list args)
{
    // The arguments may point into this very string, so the text is made in
    // a separate buffer and assigned at the end.
    char szModest[500];
    va_list argsCopy;
    va_copy(argsCopy, args);
    int nPrinted = QOXvsnprintf(szModest, sizeof(szModest), pszFormat, argsCopy);
    va_end(argsCopy);
    if (nPrinted != -1 && nPrinted <= static_cast<int>(sizeof(szModest)) - 2)
    {
        assign(szModest, static_cast<size_t>(nPrinted));
        return *this;
    }

    // A format the C library rejects (-1) is retried a few times only: more
    // room cannot help a conforming formatter there.
    constexpr size_t nMaxSizeOnError = 1024 * 1024;
    std::string osWork;
    size_t nSize = 2000;
    while (true)
    {
        osWork.resize(nSize);
        va_copy(argsCopy, args);
        nPrinted = QOXvsnprintf(&osWork[0], nSize, pszFormat, argsCopy);
        va_end(argsCopy);
        if (nPrinted != -1 && static_cast<size_t>(nPrinted) < nSize - 1)
        {
            osWork.resize(static_cast<size_t>(nPrinted));
            break;
        }
        size_t nNewSize = nSize * 4;
        if (nPrinted == -1)
        {
            if (nNewSize > nMaxSizeOnError)
            {
                osWork.resize(strnlen(osWork.data(), nSize));
                break;
            }
        }
        else
        {
            nNewSize = std::max(nNewSize, static_cast<size_t>(nPrinted) + 2);
        }
        if (nNewSize > static_cast<size_t>(INT_MAX))
        {
            if (nSize >= static_cast<size_t>(INT_MAX))
            {
                osWork.resize(strnlen(osWork.data(), nSize));
                break;
            }
            nNewSize = static_cast<size_t>(INT_MAX);
        }
        nSize = nNewSize;
    }
    std::string::operator=(std::move(osWork));
    return *this;
}

QOXString &QOXString::FormatC(double dfValue, const char *pszFormat)
{
    char szWork[512] = {};
    QOXsnprintf(szWork, sizeof(szWork), pszFormat != nullptr ? pszFormat : "%g",
                dfValue);
    append(szWork);
    return *this;
}

QOXString &QOXString::Trim()
{
    static const char szWhitespace[] = " \t\r\n";
    const size_t nLeft = find_first_not_of(szWhitespace);
    if (nLeft == std::string::npos)
    {
        clear();
        return *this;
    }
    const size_t nRight = find_last_not_of(szWhitespace);
    erase(nRight + 1);
    erase(0, nLeft);
    return *this;
}

QOXString &QOXString::Recode(const char *pszSrcEncoding,
                             const char *pszDstEncoding)
{
    if (pszSrcEncoding == nullptr)
        pszSrcEncoding = QOX_ENC_UTF8;
    if (pszDstEncoding == nullptr)
        pszDstEncoding = QOX_ENC_UTF8;
    if (strcmp(pszSrcEncoding, pszDstEncoding) == 0)
        return *this;

    char *pszRecoded = QOXRecode(c_str(), pszSrcEncoding, pszDstEncoding);
    if (pszRecoded == nullptr)
        return *this;
    assign(pszRecoded);
    VUQFree(pszRecoded);
    return *this;
}

size_t QOXString::ifind(const std::string &osNeedle, size_t nPos) const
{
    return qoxStringIFind(*this, osNeedle.data(), osNeedle.size(), nPos);
}

size_t QOXString::ifind(const char *pszNeedle, size_t nPos) const
{
    if (pszNeedle == nullptr)
        return std::string::npos;
    return qoxStringIFind(*this, pszNeedle, strlen(pszNeedle), nPos);
}

QOXString &QOXString::replaceAll(const std::string &osBefore,
                                 const std::string &osAfter)
{
    qoxStringReplaceAll(*this, osBefore.data(), osBefore.size(),
                        osAfter.data(), osAfter.size());
    return *this;
}

QOXString &QOXString::replaceAll(const std::string &osBefore, char chAfter)
{
    qoxStringReplaceAll(*this, osBefore.data(), osBefore.size(), &chAfter, 1);
    return *this;
}

QOXString &QOXString::replaceAll(char chBefore, const std::string &osAfter)
{
    qoxStringReplaceAll(*this, &chBefore, 1, osAfter.data(), osAfter.size());
    return *this;
}

QOXString &QOXString::replaceAll(char chBefore, char chAfter)
{
    std::replace(begin(), end(), chBefore, chAfter);
    return *this;
}

bool QOXString::endsWith(const std::string &osStr) const
{
    return size() >= osStr.size() &&
           compare(size() - osStr.size(), osStr.size(), osStr) == 0;
}

QOXString &QOXString::toupper()
{
    for (char &ch : *this)
        ch = static_cast<char>(::toupper(static_cast<unsigned char>(ch)));
    return *this;
}

QOXString &QOXString::tolower()
{
    for (char &ch : *this)
        ch = static_cast<char>(::tolower(static_cast<unsigned char>(ch)));
    return *this;
}

/************************************************************************/
/*                           Free functions                             */
/************************************************************************/

QOXString QOXOPrintf(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    QOXString osResult;
    osResult.vPrintf(pszFormat, args);
    va_end(args);
    return osResult;
}

QOXString QOXOvPrintf(const char *pszFormat, va_list args)
{
    QOXString osResult;
    osResult.vPrintf(pszFormat, args);
    return osResult;
}

QOXString QOXQuotedSQLIdentifier(const char *pszIdent)
{
    QOXString osIdent;
    if (pszIdent == nullptr)
        return osIdent;
    char *pszEscaped = QOXEscapeString(pszIdent, -1, QOXES_SQL_IDENTIFIER);
    osIdent.reserve(strlen(pszIdent) + 2);
    osIdent += '"';
    if (pszEscaped != nullptr)
        osIdent += pszEscaped;
    osIdent += '"';
    VUQFree(pszEscaped);
    return osIdent;
}

QOXString QOXURLGetValue(const char *pszURL, const char *pszKey)
{
    if (pszURL == nullptr || pszKey == nullptr)
        return QOXString();
    const QOXString osURL(pszURL);
    QOXString osPattern(pszKey);
    osPattern += '=';
    const size_t nKeyPos = osURL.ifind(osPattern);
    if (!qoxURLIsParamStart(osURL, nKeyPos))
        return QOXString();
    const size_t nValueStart = nKeyPos + osPattern.size();
    const size_t nAmp = osURL.find('&', nValueStart);
    return QOXString(osURL.substr(
        nValueStart, nAmp == std::string::npos ? std::string::npos
                                               : nAmp - nValueStart));
}

QOXString QOXURLAddKVP(const char *pszURL, const char *pszKey,
                       const char *pszValue)
{
    QOXString osURL(pszURL);
    if (osURL.find('?') == std::string::npos)
        osURL += '?';
    if (pszKey == nullptr)
        return osURL;

    QOXString osPattern(pszKey);
    osPattern += '=';
    const size_t nKeyPos = osURL.ifind(osPattern);
    if (qoxURLIsParamStart(osURL, nKeyPos))
    {
        QOXString osNewURL(osURL.substr(0, nKeyPos));
        if (pszValue != nullptr)
        {
            osNewURL += osPattern;
            osNewURL += pszValue;
        }
        const size_t nNextAmp = osURL.find('&', nKeyPos);
        if (nNextAmp != std::string::npos)
        {
            const char chLast = osNewURL.back();
            if (chLast == '&' || chLast == '?')
                osNewURL.append(osURL, nNextAmp + 1, std::string::npos);
            else
                osNewURL.append(osURL, nNextAmp, std::string::npos);
        }
        return osNewURL;
    }

    if (pszValue != nullptr)
    {
        const char chLast = osURL.back();
        if (chLast != '&' && chLast != '?')
            osURL += '&';
        osURL += osPattern;
        osURL += pszValue;
    }
    return osURL;
}

/************************************************************************/
/*                            QOXGetExecPath()                          */
/************************************************************************/

/* Paths are plain bytes here, so the UTF-8 switch has nothing to convert.
 * A path that does not fit the buffer is a failure: the buffer then holds
 * the truncated path, terminated. */
int QOXGetExecPath(char *pszPathBuf, int nMaxLength)
{
    if (pszPathBuf == nullptr || nMaxLength <= 0)
        return FALSE;
    pszPathBuf[0] = '\0';

    char szPath[PATH_MAX + 1];
    const ssize_t nRead = readlink("/proc/self/exe", szPath, PATH_MAX);
    if (nRead <= 0)
        return FALSE;
    const size_t nLen = static_cast<size_t>(nRead);
    const size_t nCopy = std::min(nLen, static_cast<size_t>(nMaxLength) - 1);
    memcpy(pszPathBuf, szPath, nCopy);
    pszPathBuf[nCopy] = '\0';
    return nCopy == nLen ? TRUE : FALSE;
}
