/*
 * qox_keywordparser.cpp: the keyword-header reader.
 */
#include "qox_keywordparser.h"

#include "qox_conv.h"

#include <algorithm>

namespace
{

bool QOXKeywordIsSpace(char ch)
{
    return isspace(static_cast<unsigned char>(ch)) != 0;
}

}  // namespace

QOXKeywordParser::QOXKeywordParser() = default;

QOXKeywordParser::~QOXKeywordParser()
{
    QSLDestroy(papszKeywordList);
}

int QOXKeywordParser::Ingest(VUQLFILE *fp)
{
    if (fp == nullptr)
        return FALSE;

    // Read until the end of the file or until the closing "END;" line has
    // come in: the body that follows a header may be huge.
    while (true)
    {
        char szChunk[512];
        const size_t nBytesRead = VUQFReadL(szChunk, 1, sizeof(szChunk), fp);
        osHeaderText.append(szChunk, nBytesRead);
        if (nBytesRead < sizeof(szChunk))
            break;

        const size_t nTail = std::min<size_t>(osHeaderText.size(), 520);
        const std::string osTail =
            osHeaderText.substr(osHeaderText.size() - nTail);
        if (osTail.find("\r\nEND;\r\n") != std::string::npos ||
            osTail.find("\nEND;\n") != std::string::npos)
            break;
    }

    pszHeaderNext = osHeaderText.c_str();
    return ReadGroup("", 0) ? TRUE : FALSE;
}

const char *QOXKeywordParser::GetKeyword(const char *pszPath,
                                         const char *pszDefault)
{
    const char *pszResult = QSLFetchNameValue(papszKeywordList, pszPath);
    return pszResult != nullptr ? pszResult : pszDefault;
}

bool QOXKeywordParser::ReadGroup(const char *pszPathPrefix, int nRecLevel)
{
    if (nRecLevel == 100)
        return false;

    QOXString osName, osValue;
    while (true)
    {
        if (!ReadPair(osName, osValue))
            return false;

        if (EQUAL(osName.c_str(), "BEGIN_GROUP") || EQUAL(osName.c_str(), "GROUP"))
        {
            const QOXString osPrefix =
                QOXString(pszPathPrefix) + osValue + ".";
            if (!ReadGroup(osPrefix.c_str(), nRecLevel + 1))
                return false;
        }
        else if (STARTS_WITH_CI(osName.c_str(), "END"))
        {
            return true;
        }
        else
        {
            const QOXString osPath = QOXString(pszPathPrefix) + osName;
            papszKeywordList = QSLSetNameValue(papszKeywordList,
                                               osPath.c_str(), osValue.c_str());
        }
    }
}

bool QOXKeywordParser::ReadPair(QOXString &osName, QOXString &osValue)
{
    osName.clear();
    osValue.clear();

    if (!ReadWord(osName))
        return false;

    SkipWhite();

    if (EQUAL(osName.c_str(), "END"))
        return true;

    if (*pszHeaderNext != '=')
    {
        // These may close a group without a value.
        return EQUAL(osName.c_str(), "End_Group") ||
               EQUAL(osName.c_str(), "End_Object");
    }

    pszHeaderNext++;
    SkipWhite();

    if (*pszHeaderNext == '(')
    {
        // A list: its words are glued together until the parentheses
        // balance again.
        QOXString osWord;
        int nDepth = 0;
        while (true)
        {
            const char *pszBefore = pszHeaderNext;
            if (!ReadWord(osWord) || pszHeaderNext == pszBefore)
                break;
            osValue += osWord;

            bool bInQuote = false;
            for (const char ch : osWord)
            {
                if (ch == '"')
                    bInQuote = !bInQuote;
                else if (!bInQuote && ch == '(')
                    ++nDepth;
                else if (!bInQuote && ch == ')')
                    --nDepth;
            }
            if (nDepth <= 0)
                break;
        }
    }
    else
    {
        // A value that fills the rest of its line up to a single final ";"
        // is taken whole, inner blanks included.
        const char *pszEOL = strchr(pszHeaderNext, '\n');
        const size_t nLineLen = pszEOL != nullptr
                                    ? static_cast<size_t>(pszEOL - pszHeaderNext)
                                    : strlen(pszHeaderNext);
        std::string osLine(pszHeaderNext, nLineLen);
        if (!osLine.empty() && osLine.back() == '\r')
            osLine.pop_back();
        if (!osLine.empty() && osLine.back() == ';' &&
            osLine.find(';') == osLine.size() - 1 && osLine[0] != '"' &&
            osLine[0] != '\'' &&
            !(osLine.find('<') != std::string::npos &&
              osLine.find('>') != std::string::npos))
        {
            osLine.pop_back();
            while (!osLine.empty() &&
                   (osLine.back() == ' ' || osLine.back() == '\t'))
                osLine.pop_back();
            osValue = osLine;
            pszHeaderNext += nLineLen;
            return true;
        }

        if (!ReadWord(osValue))
            return false;
    }

    SkipWhite();

    // A unit such as "<METERS>" follows the value after one blank.
    if (*pszHeaderNext == '<')
    {
        osValue += " ";
        QOXString osWord;
        while (ReadWord(osWord))
        {
            osValue += osWord;
            if (!osWord.empty() && osWord.back() == '>')
                break;
        }
    }

    return true;
}

bool QOXKeywordParser::ReadWord(QOXString &osWord)
{
    osWord.clear();

    SkipWhite();

    if (*pszHeaderNext == '\0' || *pszHeaderNext == '=')
        return false;

    while (*pszHeaderNext != '\0' && *pszHeaderNext != '=' &&
           *pszHeaderNext != ';' && !QOXKeywordIsSpace(*pszHeaderNext))
    {
        if (*pszHeaderNext == '"' || *pszHeaderNext == '\'')
        {
            const char chQuote = *pszHeaderNext;
            osWord += *(pszHeaderNext++);
            while (*pszHeaderNext != chQuote)
            {
                if (*pszHeaderNext == '\0')
                    return false;
                osWord += *(pszHeaderNext++);
            }
            osWord += *(pszHeaderNext++);
            continue;
        }
        osWord += *(pszHeaderNext++);
    }

    if (*pszHeaderNext == ';')
        pszHeaderNext++;

    return true;
}

void QOXKeywordParser::SkipWhite()
{
    while (true)
    {
        if (QOXKeywordIsSpace(*pszHeaderNext))
        {
            pszHeaderNext++;
        }
        else if (pszHeaderNext[0] == '/' && pszHeaderNext[1] == '*')
        {
            pszHeaderNext += 2;
            while (*pszHeaderNext != '\0' &&
                   !(pszHeaderNext[0] == '*' && pszHeaderNext[1] == '/'))
                pszHeaderNext++;
            if (*pszHeaderNext != '\0')
                pszHeaderNext += 2;
        }
        else if (*pszHeaderNext == '#')
        {
            while (*pszHeaderNext != '\0' && *pszHeaderNext != '\n')
                pszHeaderNext++;
        }
        else
        {
            return;
        }
    }
}
