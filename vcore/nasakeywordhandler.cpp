/*
 * nasakeywordhandler.cpp: parsing ODL and ISIS labels into keyword paths and
 * a JSON tree.
 */
#include "nasakeywordhandler.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <climits>
#include <cstring>
#include <vector>

namespace
{

constexpr size_t ODL_BLOCK_SIZE = 512;
constexpr size_t ODL_END_SEARCH_TAIL = 520;
constexpr size_t ODL_MAX_PREFIX = 256;
constexpr int ODL_MAX_NESTING = 100;

bool ODLIsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
           c == '\f';
}

/* The leading decimal digits with an optional sign, saturated to 32 bits. */
int ODLToInt(const char *pszText)
{
    const char *p = pszText;
    while (ODLIsSpace(*p))
        p++;
    bool bNeg = false;
    if (*p == '+' || *p == '-')
    {
        bNeg = *p == '-';
        p++;
    }
    long long nVal = 0;
    while (*p >= '0' && *p <= '9')
    {
        nVal = nVal * 10 + (*p - '0');
        if (nVal > static_cast<long long>(INT_MAX) + 1)
            nVal = static_cast<long long>(INT_MAX) + 1;
        p++;
    }
    if (bNeg)
        nVal = -nVal;
    if (nVal > INT_MAX)
        return INT_MAX;
    return static_cast<int>(nVal);
}

/* Text for the JSON tree: a double-quoted text loses its quotes. */
std::string ODLJsonText(const std::string &osWord, bool bStripped)
{
    if (!bStripped && osWord.size() >= 2 && osWord[0] == '"')
        return osWord.substr(1, osWord.size() - 2);
    return osWord;
}

/* Handles on scalar JSON values, to attach under names taken literally. */
QOXJSONObject ODLJsonString(const std::string &osValue)
{
    QOXJSONObject oTmp;
    oTmp.Add("v", osValue);
    return oTmp.GetObj("v");
}

QOXJSONObject ODLJsonInt(int nValue)
{
    QOXJSONObject oTmp;
    oTmp.Add("v", nValue);
    return oTmp.GetObj("v");
}

QOXJSONObject ODLJsonDouble(double dfValue)
{
    QOXJSONObject oTmp;
    oTmp.Add("v", dfValue);
    return oTmp.GetObj("v");
}

/* The typed form of a word that is not a list. */
QOXJSONObject ODLJsonScalar(const std::string &osWord, bool bIsString,
                            bool bStripped)
{
    if (bIsString)
        return ODLJsonString(ODLJsonText(osWord, bStripped));
    if (QOXGetValueType(osWord.c_str()) == QOX_VT_INTEGER)
        return ODLJsonInt(ODLToInt(osWord.c_str()));
    return ODLJsonDouble(QOXAtof(osWord.c_str()));
}

}  // namespace

NASAKeywordHandler::NASAKeywordHandler()
{
    m_oJSon.Deinit();
}

NASAKeywordHandler::~NASAKeywordHandler() = default;

int NASAKeywordHandler::Ingest(VUQLFILE *fp, int nOffset)
{
    if (fp == nullptr || nOffset < 0 ||
        VUQFSeekL(fp, static_cast<vuq_l_offset>(nOffset), SEEK_SET) != 0)
        return FALSE;

    static const char *const apszEndLines[] = {"\r\nEND\r\n", "\nEND\n",
                                               "\r\nEnd\r\n", "\nEnd\n"};
    while (true)
    {
        char szChunk[ODL_BLOCK_SIZE + 1];
        const size_t nRead = VUQFReadL(szChunk, 1, ODL_BLOCK_SIZE, fp);
        szChunk[nRead] = '\0';
        m_osHeaderText += szChunk;
        if (nRead < ODL_BLOCK_SIZE)
            break;

        const size_t nLen = m_osHeaderText.size();
        const char *pszTail =
            m_osHeaderText.c_str() +
            (nLen > ODL_END_SEARCH_TAIL ? nLen - ODL_END_SEARCH_TAIL : 0);
        bool bFoundEnd = false;
        for (const char *pszEnd : apszEndLines)
        {
            if (strstr(pszTail, pszEnd) != nullptr)
            {
                bFoundEnd = true;
                break;
            }
        }
        if (bFoundEnd)
            break;
    }

    m_nCursor = 0;
    m_oJSon = QOXJSONObject();
    return ReadGroup("", m_oJSon, 0) ? TRUE : FALSE;
}

bool NASAKeywordHandler::ReadGroup(const std::string &osPathPrefix,
                                   QOXJSONObject &oCur, int nRecLevel)
{
    if (osPathPrefix.size() > ODL_MAX_PREFIX)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Too big prefix for GROUP");
        return false;
    }
    if (nRecLevel == ODL_MAX_NESTING)
        return false;

    MemberNames oNames;
    QOXString osName;
    QOXString osValue;
    while (true)
    {
        if (!ReadPair(osName, osValue, oCur, oNames))
            return false;

        if (EQUAL(osName.c_str(), "OBJECT") || EQUAL(osName.c_str(), "GROUP"))
        {
            QOXJSONObject oNewObj;
            oNewObj.Add("_type",
                        EQUAL(osName.c_str(), "OBJECT") ? "object" : "group");
            const bool bOK =
                ReadGroup(osPathPrefix + osValue + ".", oNewObj, nRecLevel + 1);

            /* What was read stays in the tree, even on failure. */
            std::string osMember = osValue;
            bool bContainer = false;
            const QOXJSONObject oName = oNewObj.GetObj("Name");
            if ((osValue == "Table" || osValue == "Field") &&
                oName.IsValid() &&
                oName.GetType() == QOXJSONObject::Type::String)
            {
                osMember = osValue + "_" + oName.ToString();
                bContainer = true;
            }
            else if (oNames.oNames.count(osValue) != 0)
            {
                int &nNext = oNames.oNextSuffix[osValue];
                if (nNext < 2)
                    nNext = 2;
                while (oNames.oNames.count(osValue + "_" +
                                           std::to_string(nNext)) != 0)
                    nNext++;
                osMember = osValue + "_" + std::to_string(nNext);
                nNext++;
                bContainer = true;
            }
            if (bContainer)
                oNewObj.AddNoSplitName("_container_name",
                                       ODLJsonString(osValue));
            oCur.AddNoSplitName(osMember, oNewObj);
            oNames.oNames.insert(osMember);
            if (!bOK)
                return false;
        }
        else if (EQUAL(osName.c_str(), "END") ||
                 EQUAL(osName.c_str(), "END_GROUP") ||
                 EQUAL(osName.c_str(), "END_OBJECT"))
        {
            return true;
        }
        else
        {
            m_aosKeywordList.AddString(
                (osPathPrefix + osName + "=" + osValue).c_str());
        }
    }
}

bool NASAKeywordHandler::ReadPair(QOXString &osName, QOXString &osValue,
                                  QOXJSONObject &oCur, MemberNames &oNames)
{
    osName.clear();
    osValue.clear();
    if (!ReadWord(osName))
        return false;
    SkipWhite();
    if (EQUAL(osName.c_str(), "END"))
        return true;
    if (*Cur() != '=')
    {
        /* ISIS labels close objects and groups without a value. */
        return EQUAL(osName.c_str(), "End_Group") ||
               EQUAL(osName.c_str(), "End_Object");
    }
    m_nCursor++;
    SkipWhite();

    bool bIsString = true;
    bool bIsList = false;
    QOXJSONArray oArray;
    if (*Cur() == '(' || *Cur() == '{')
    {
        bIsList = true;
        std::vector<char> achStack;
        achStack.push_back(*Cur());
        osValue += *Cur();
        m_nCursor++;
        QOXString osWord;
        bool bWordIsString = false;
        while (ReadWord(osWord, m_bStripSurroundingQuotes, true,
                        &bWordIsString))
        {
            if (*Cur() == '(' || *Cur() == '{')
            {
                achStack.push_back(*Cur());
                osValue += *Cur();
                m_nCursor++;
            }

            if (bWordIsString)
            {
                if (!(osWord.empty() && *Cur() != '\0' &&
                      strchr("(){}", *Cur()) != nullptr))
                    oArray.Add(
                        ODLJsonText(osWord, m_bStripSurroundingQuotes));
            }
            else if (QOXGetValueType(osWord.c_str()) == QOX_VT_INTEGER)
            {
                oArray.Add(ODLToInt(osWord.c_str()));
            }
            else
            {
                oArray.Add(QOXAtof(osWord.c_str()));
            }

            osValue += osWord;
            while (ODLIsSpace(*Cur()))
                m_nCursor++;

            if (*Cur() == ')' || *Cur() == '}')
            {
                const char chClose = *Cur();
                const char chOpen = chClose == ')' ? '(' : '{';
                osValue += chClose;
                if (achStack.empty() || achStack.back() != chOpen)
                {
                    QOXDebug("PDS",
                             chClose == ')' ? "Unpaired ( ) for %s"
                                            : "Unpaired { } for %s",
                             osName.c_str());
                    return false;
                }
                achStack.pop_back();
                m_nCursor++;
                if (achStack.empty())
                    break;
            }
            else if (*Cur() == ',')
            {
                osValue += ',';
                m_nCursor++;
                while (ODLIsSpace(*Cur()))
                    m_nCursor++;
            }
            SkipWhite();
        }
    }
    else if (!ReadWord(osValue, m_bStripSurroundingQuotes, false, &bIsString))
    {
        return false;
    }

    SkipWhite();

    /* An empty list has no elements to show: keep its text. */
    const auto TypedValue = [&](const std::string &osText)
    {
        if (bIsList)
        {
            if (oArray.Size() == 0)
                return ODLJsonString(osText);
            return static_cast<QOXJSONObject>(oArray);
        }
        return ODLJsonScalar(osText, bIsString, m_bStripSurroundingQuotes);
    };

    if (*Cur() != '<')
    {
        if (!EQUAL(osName.c_str(), "OBJECT") && !EQUAL(osName.c_str(), "GROUP"))
        {
            oCur.AddNoSplitName(osName, TypedValue(osValue));
            oNames.oNames.insert(osName);
        }
        return true;
    }

    /* A unit in angle brackets, possibly written over several words. */
    const std::string osValueNoUnit = osValue;
    osValue += " ";
    QOXString osWord;
    QOXString osUnit;
    while (ReadWord(osWord))
    {
        SkipWhite();
        osValue += osWord;
        osUnit = osWord;
        if (!osWord.empty() && osWord.back() == '>')
            break;
    }
    if (!osUnit.empty() && osUnit[0] == '<')
        osUnit = osUnit.substr(1);
    if (!osUnit.empty() && osUnit.back() == '>')
        osUnit.pop_back();

    QOXJSONObject oWithUnit;
    if (bIsList && oArray.Size() > 0)
        oWithUnit.AddNoSplitName("value", oArray);
    else if (bIsString || bIsList)
        oWithUnit.AddNoSplitName("value", ODLJsonString(osValueNoUnit));
    else
        oWithUnit.AddNoSplitName(
            "value", ODLJsonScalar(osValueNoUnit, false, true));
    oWithUnit.AddNoSplitName("unit", ODLJsonString(osUnit));
    oCur.AddNoSplitName(osName, oWithUnit);
    oNames.oNames.insert(osName);
    return true;
}

bool NASAKeywordHandler::ReadWord(QOXString &osWord,
                                  bool bStripSurroundingQuotes,
                                  bool bParseList, bool *pbIsString)
{
    osWord.clear();
    if (pbIsString)
        *pbIsString = false;
    SkipWhite();

    const char chFirst = *Cur();
    if (chFirst == '\0' || chFirst == '=' || ODLIsSpace(chFirst))
        return false;

    if (chFirst == '"' || chFirst == '\'')
    {
        if (pbIsString)
            *pbIsString = true;
        if (!bStripSurroundingQuotes)
            osWord += chFirst;
        m_nCursor++;
        while (*Cur() != chFirst)
        {
            const char ch = *Cur();
            if (ch == '\0')
                return false;
            if (chFirst == '"' && ch == '\n')
                osWord += "\\n";
            else if (chFirst == '"' && ch == '\r')
                osWord += "\\r";
            else
                osWord += ch;
            m_nCursor++;
        }
        if (!bStripSurroundingQuotes)
            osWord += chFirst;
        m_nCursor++;
        return true;
    }

    while (*Cur() != '\0' && *Cur() != '=')
    {
        const char ch = *Cur();
        if (bParseList && strchr("(){},", ch) != nullptr)
            break;
        if (!bParseList && ODLIsSpace(ch))
            break;
        osWord += ch;
        m_nCursor++;
        /* A hyphen at the end of a line continues the word on the next. */
        if (Cur()[0] == '-' && (Cur()[1] == '\n' || Cur()[1] == '\r'))
        {
            m_nCursor += 2;
            SkipWhite();
        }
    }
    if (pbIsString)
        *pbIsString = QOXGetValueType(osWord.c_str()) == QOX_VT_STRING;
    return true;
}

void NASAKeywordHandler::SkipWhite()
{
    const char *pszStart = m_osHeaderText.c_str();
    while (true)
    {
        const char *p = pszStart + m_nCursor;
        if (p[0] == '/' && p[1] == '*')
        {
            const char *pszEnd = strstr(p + 2, "*/");
            if (pszEnd == nullptr)
            {
                m_nCursor = m_osHeaderText.size();
                return;
            }
            p = pszEnd + 2;
            while (*p != '\0' && *p != '\r' && *p != '\n')
                p++;
            m_nCursor = static_cast<size_t>(p - pszStart);
            continue;
        }
        if ((p[0] == ' ' || p[0] == '\t' || p[0] == '\r' || p[0] == '\n') &&
            p[1] == '#')
        {
            p += 2;
            while (*p != '\0' && *p != '\r' && *p != '\n')
                p++;
            m_nCursor = static_cast<size_t>(p - pszStart);
            continue;
        }
        if (ODLIsSpace(p[0]))
        {
            m_nCursor++;
            continue;
        }
        return;
    }
}

const char *NASAKeywordHandler::GetKeyword(const char *pszPath,
                                           const char *pszDefault)
{
    if (pszPath == nullptr)
        return pszDefault;
    const size_t nLen = strlen(pszPath);
    for (int i = 0; i < m_aosKeywordList.size(); i++)
    {
        const char *pszEntry = m_aosKeywordList[i];
        if (EQUALN(pszEntry, pszPath, nLen) && pszEntry[nLen] == '=')
            return pszEntry + nLen + 1;
    }
    return pszDefault;
}

char **NASAKeywordHandler::GetKeywordList()
{
    return m_aosKeywordList.List();
}

QOXJSONObject NASAKeywordHandler::GetJsonObject() const
{
    return m_oJSon;
}
