/*
 * zeksqliteutility.cpp: SQL statement helpers of the SQLite family.
 */
#include "zeksqliteutility.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cstdlib>
#include <mutex>
#include <regex>

/* ------------------------------------------------------------------------ */
/*      SQLQueryResult                                                      */
/* ------------------------------------------------------------------------ */

SQLQueryResult::SQLQueryResult(char **papszResultIn, int nRowCountIn,
                               int nColCountIn)
    : papszResult(papszResultIn), nRowCount(nRowCountIn),
      nColCount(nColCountIn)
{
}

SQLQueryResult::~SQLQueryResult()
{
    if (papszResult)
        sqlite3_free_table(papszResult);
}

const char *SQLQueryResult::GetValue(int iColNum, int iRowNum) const
{
    return papszResult[iColNum + (iRowNum + 1) * nColCount];
}

int SQLQueryResult::GetValueAsInteger(int iColNum, int iRowNum) const
{
    const char *pszValue = GetValue(iColNum, iRowNum);
    return pszValue ? atoi(pszValue) : 0;
}

/* ------------------------------------------------------------------------ */
/*      Statements                                                          */
/* ------------------------------------------------------------------------ */

ZEKErrorCode SQLRunCommand(sqlite3 *hDB, const char *pszStatement)
{
    char *pszErrMsg = nullptr;
    const int rc = sqlite3_exec(hDB, pszStatement, nullptr, nullptr,
                                &pszErrMsg);
    if (rc != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, "sqlite3_exec(%s) failed: %s",
                 pszStatement, pszErrMsg ? pszErrMsg : "");
        sqlite3_free(pszErrMsg);
        return ZEKERR_FAILURE;
    }
    return ZEKERR_NONE;
}

VIntBig SQLGetInteger64(sqlite3 *hDB, const char *pszStatement,
                        ZEKErrorCode *peErr)
{
    sqlite3_stmt *hStmt = nullptr;
    if (sqlite3_prepare_v2(hDB, pszStatement, -1, &hStmt, nullptr) !=
        SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "sqlite3_prepare_v2(%s) failed: %s", pszStatement,
                 sqlite3_errmsg(hDB));
        sqlite3_finalize(hStmt);
        if (peErr)
            *peErr = ZEKERR_FAILURE;
        return 0;
    }
    VIntBig nRet = 0;
    ZEKErrorCode eErr = ZEKERR_FAILURE;
    if (sqlite3_step(hStmt) == SQLITE_ROW)
    {
        nRet = sqlite3_column_int64(hStmt, 0);
        eErr = ZEKERR_NONE;
    }
    sqlite3_finalize(hStmt);
    if (peErr)
        *peErr = eErr;
    return nRet;
}

int SQLGetInteger(sqlite3 *hDB, const char *pszStatement, ZEKErrorCode *peErr)
{
    // The low 32 bits, as the callers of the 32-bit form expect.
    return static_cast<int>(static_cast<uint32_t>(
        static_cast<uint64_t>(SQLGetInteger64(hDB, pszStatement, peErr))));
}

std::unique_ptr<SQLQueryResult> SQLQuery(sqlite3 *hDB,
                                         const char *pszStatement)
{
    char **papszResult = nullptr;
    char *pszErrMsg = nullptr;
    int nRowCount = 0;
    int nColCount = 0;
    const int rc = sqlite3_get_table(hDB, pszStatement, &papszResult,
                                     &nRowCount, &nColCount, &pszErrMsg);
    if (rc != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, "sqlite3_get_table(%s) failed: %s",
                 pszStatement, pszErrMsg ? pszErrMsg : "");
        sqlite3_free(pszErrMsg);
        if (papszResult)
            sqlite3_free_table(papszResult);
        return nullptr;
    }
    return std::make_unique<SQLQueryResult>(papszResult, nRowCount,
                                            nColCount);
}

/* ------------------------------------------------------------------------ */
/*      Quoting                                                             */
/* ------------------------------------------------------------------------ */

namespace
{
QOXString SQLiteDoubleChar(const char *pszText, char chQuote)
{
    QOXString osRet;
    for (const char *pszIter = pszText; *pszIter; ++pszIter)
    {
        if (*pszIter == chQuote)
            osRet += chQuote;
        osRet += *pszIter;
    }
    return osRet;
}
}  // namespace

QOXString SQLEscapeLiteral(const char *pszLiteral)
{
    return SQLiteDoubleChar(pszLiteral, '\'');
}

QOXString SQLEscapeName(const char *pszName)
{
    return SQLiteDoubleChar(pszName, '"');
}

QOXString SQLUnescape(const char *pszVal)
{
    const char chQuote = pszVal[0];
    if (chQuote != '\'' && chQuote != '"')
        return pszVal;
    QOXString osRet;
    for (const char *pszIter = pszVal + 1; *pszIter; ++pszIter)
    {
        if (*pszIter == chQuote)
        {
            if (pszIter[1] == chQuote)
                ++pszIter;
            else
                break;
        }
        osRet += *pszIter;
    }
    return osRet;
}

char **SQLTokenize(const char *pszStr)
{
    char **papszTokens = nullptr;
    std::string osCurrent;
    bool bInQuote = false;
    char chQuoteChar = 0;
    bool bLastIsSeparator = true;
    for (int i = 0; pszStr[i] != '\0'; ++i)
    {
        const char ch = pszStr[i];
        if (ch == ' ' && !bInQuote)
        {
            if (!bLastIsSeparator)
            {
                papszTokens = QSLAddString(papszTokens, osCurrent.c_str());
                osCurrent.clear();
            }
            bLastIsSeparator = true;
        }
        else if ((ch == '(' || ch == ')' || ch == ',') && !bInQuote)
        {
            if (!bLastIsSeparator)
            {
                papszTokens = QSLAddString(papszTokens, osCurrent.c_str());
                osCurrent.clear();
            }
            const char szTok[2] = {ch, '\0'};
            papszTokens = QSLAddString(papszTokens, szTok);
            bLastIsSeparator = true;
        }
        else if (ch == '"' || ch == '\'')
        {
            if (bInQuote && ch == chQuoteChar && pszStr[i + 1] == ch)
            {
                osCurrent += ch;
                osCurrent += ch;
                ++i;
            }
            else if (bInQuote && ch == chQuoteChar)
            {
                osCurrent += ch;
                papszTokens = QSLAddString(papszTokens, osCurrent.c_str());
                osCurrent.clear();
                bInQuote = false;
                bLastIsSeparator = true;
            }
            else if (bInQuote)
            {
                osCurrent += ch;
            }
            else
            {
                // Characters glued in front of a quote are dropped.
                osCurrent = ch;
                bInQuote = true;
                chQuoteChar = ch;
                bLastIsSeparator = false;
            }
        }
        else
        {
            osCurrent += ch;
            bLastIsSeparator = false;
        }
    }
    if (!osCurrent.empty())
        papszTokens = QSLAddString(papszTokens, osCurrent.c_str());
    return papszTokens;
}

int ZEKFieldTypeToSQLiteStorageClass(ZEKFieldType eFieldType)
{
    switch (eFieldType)
    {
        case ZFTInteger:
            return SQLITE_INTEGER;
        case ZFTReal:
            return SQLITE_FLOAT;
        case ZFTString:
        case ZFTDate:
        case ZFTDateTime:
            return SQLITE_TEXT;
        case ZFTBinary:
            return SQLITE_BLOB;
        default:
            return 0;
    }
}

/* ------------------------------------------------------------------------ */
/*      SQLListUniqueColumnsUpper                                           */
/* ------------------------------------------------------------------------ */

namespace
{
struct UniquePatterns
{
    bool bRegexOK = false;
    std::regex oColumnPattern{};
    std::regex oIndexPattern{};
};

const UniquePatterns &GetUniquePatterns()
{
    static std::once_flag oOnce;
    static UniquePatterns sPatterns;
    std::call_once(
        oOnce,
        []
        {
            try
            {
                // Some standard libraries ship a regex facility that does
                // not work; prove it on a trivial case first.
                const std::regex oSelfTest("a|b|c");
                if (!std::regex_match("c", oSelfTest))
                    return;
                sPatterns.oColumnPattern = std::regex(
                    "^\\s*(([\"'`]([^\"'`]+)[\"'`])|(([^\"'`\\s]+)\\s)).*"
                    "UNIQUE.*",
                    std::regex::ECMAScript | std::regex::icase);
                sPatterns.oIndexPattern = std::regex(
                    "\\(\\s*[`\"]?([^\",`\\)]+)[\"`]?\\s*\\)",
                    std::regex::ECMAScript);
                sPatterns.bRegexOK = true;
            }
            catch (const std::exception &)
            {
                sPatterns.bRegexOK = false;
            }
        });
    return sPatterns;
}
}  // namespace

std::set<std::string> SQLListUniqueColumnsUpper(sqlite3 *hDB,
                                                const char *pszTableName)
{
    std::set<std::string> oSet;
    const UniquePatterns &sPatterns = GetUniquePatterns();
    if (!sPatterns.bRegexOK)
        return oSet;

    QOXString osTableNameUpper(pszTableName);
    osTableNameUpper.toupper();

    char *pszSQL = sqlite3_mprintf(
        "SELECT sql, type FROM sqlite_master WHERE type IN ('table', 'view') "
        "AND UPPER(name)='%q'",
        osTableNameUpper.c_str());
    auto oResult = SQLQuery(hDB, pszSQL);
    sqlite3_free(pszSQL);
    if (!oResult)
        return oSet;
    if (oResult->RowCount() == 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot find table %s",
                 pszTableName);
        return oSet;
    }
    const char *pszType = oResult->GetValue(1, 0);
    if (pszType && strcmp(pszType, "view") == 0)
        return oSet;

    const char *pszTableSQL = oResult->GetValue(0, 0);
    const char *pszOpen = pszTableSQL ? strchr(pszTableSQL, '(') : nullptr;
    if (pszOpen)
    {
        const std::string osDefs(pszOpen + 1);
        size_t nStart = 0;
        while (nStart <= osDefs.size())
        {
            size_t nEnd = osDefs.find(',', nStart);
            if (nEnd == std::string::npos)
                nEnd = osDefs.size();
            const QOXString osPiece(osDefs.substr(nStart, nEnd - nStart));
            QOXString osPieceUpper(osPiece);
            osPieceUpper.toupper();
            if (osPieceUpper.find("UNIQUE") != std::string::npos)
            {
                std::smatch oMatch;
                try
                {
                    if (std::regex_match(osPiece, oMatch,
                                         sPatterns.oColumnPattern))
                    {
                        QOXString osName(oMatch[3].str());
                        if (osName.empty())
                            osName = oMatch[5].str();
                        osName.toupper();
                        oSet.insert(osName);
                    }
                }
                catch (const std::exception &)
                {
                }
            }
            nStart = nEnd + 1;
        }
    }

    pszSQL = sqlite3_mprintf(
        "SELECT sql FROM sqlite_master WHERE type='index' AND "
        "UPPER(tbl_name)=UPPER('%q') AND UPPER(sql) LIKE 'CREATE UNIQUE "
        "INDEX%%'",
        osTableNameUpper.c_str());
    // The failure of this query is reported in its own words.
    QOXPushErrorHandler(QOXQuietErrorHandler);
    auto oIndexes = SQLQuery(hDB, pszSQL);
    QOXPopErrorHandler();
    sqlite3_free(pszSQL);
    if (!oIndexes)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error searching indexes for table %s", pszTableName);
        return oSet;
    }
    for (int i = 0; i < oIndexes->RowCount(); ++i)
    {
        const char *pszIndexSQL = oIndexes->GetValue(0, i);
        if (!pszIndexSQL)
            continue;
        QOXString osUpper(pszIndexSQL);
        osUpper.toupper();
        if (osUpper.find("UNIQUE") == std::string::npos)
            continue;
        const char *pszParen = strchr(pszIndexSQL, '(');
        if (!pszParen)
            continue;
        const std::string osRest(pszParen);
        std::smatch oMatch;
        try
        {
            if (std::regex_search(osRest, oMatch, sPatterns.oIndexPattern))
            {
                QOXString osName(oMatch[1].str());
                osName.toupper();
                oSet.insert(osName);
            }
        }
        catch (const std::exception &)
        {
        }
    }
    return oSet;
}
