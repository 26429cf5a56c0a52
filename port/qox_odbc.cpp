/*
 * qox_odbc.cpp: ODBC sessions, statements and the driver installer.
 *
 * The driver manager is linked; the installer library is loaded the first
 * time a driver is installed or removed.
 */
#include "qox_odbc.h"
#include "qox_odbc_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace
{

inline bool QOXODBCSucceeded(SQLRETURN nRet)
{
    return nRet == SQL_SUCCESS || nRet == SQL_SUCCESS_WITH_INFO;
}

// Fills a printf-style template holding one "%s" with a value, without
// handing the template to printf: templates come from configuration, and a
// stray conversion in one must not read arguments that were never passed.
QOXString QOXODBCFillTemplate(const char *pszTemplate, const char *pszValue)
{
    QOXString osResult;
    bool bSubstituted = false;
    for (const char *psz = pszTemplate; *psz != '\0'; ++psz)
    {
        if (psz[0] == '%' && psz[1] == '%')
        {
            osResult += '%';
            ++psz;
        }
        else if (psz[0] == '%' && psz[1] == 's' && !bSubstituted)
        {
            osResult += pszValue;
            bSubstituted = true;
            ++psz;
        }
        else
        {
            osResult += *psz;
        }
    }
    return osResult;
}

/* ---------------------------------------------------------------------- */
/*      The installer library, loaded on first use                        */
/* ---------------------------------------------------------------------- */

const char *const kODBCInstallerMissing =
    "The ODBC installer library (libodbcinst) cannot be loaded";

typedef int (*QOXODBCInstallDriverExFunc)(const char *, const char *, char *,
                                          WORD, WORD *, WORD, DWORD *);
typedef int (*QOXODBCRemoveDriverFunc)(const char *, int, DWORD *);
typedef SQLRETURN (*QOXODBCInstallerErrorFunc)(WORD, DWORD *, char *, WORD,
                                               WORD *);

struct QOXODBCInstallerFuncs
{
    QOXODBCInstallDriverExFunc pfnInstallDriverEx = nullptr;
    QOXODBCRemoveDriverFunc pfnRemoveDriver = nullptr;
    QOXODBCInstallerErrorFunc pfnInstallerError = nullptr;
};

const QOXODBCInstallerFuncs &QOXODBCGetInstaller()
{
    static QOXODBCInstallerFuncs sFuncs;
    static std::once_flag oOnce;
    std::call_once(
        oOnce,
        []()
        {
            // The versioned name is what a run-time system has; the plain
            // one only comes with the development files.
            const char *const apszLibraries[] = {"libodbcinst.so.2",
                                                 "libodbcinst.so"};
            for (const char *pszLibrary : apszLibraries)
            {
                QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
                QOXErrorStateKeeper oKeeper;
                void *pInstall =
                    QOXGetSymbol(pszLibrary, "SQLInstallDriverEx");
                void *pRemove = QOXGetSymbol(pszLibrary, "SQLRemoveDriver");
                void *pError = QOXGetSymbol(pszLibrary, "SQLInstallerError");
                if (pInstall != nullptr && pRemove != nullptr &&
                    pError != nullptr)
                {
                    sFuncs.pfnInstallDriverEx =
                        reinterpret_cast<QOXODBCInstallDriverExFunc>(pInstall);
                    sFuncs.pfnRemoveDriver =
                        reinterpret_cast<QOXODBCRemoveDriverFunc>(pRemove);
                    sFuncs.pfnInstallerError =
                        reinterpret_cast<QOXODBCInstallerErrorFunc>(pError);
                    return;
                }
            }
        });
    if (sFuncs.pfnInstallDriverEx == nullptr)
        QOXError(QE_Failure, QOXE_Generic, "%s", kODBCInstallerMissing);
    return sFuncs;
}

// Serialises the installer's changes of ODBCSYSINI: the environment is
// process-wide.
std::mutex g_oODBCSYSINIMutex;

}  // namespace

/************************************************************************/
/*                        QOXODBCDriverInstaller                        */
/************************************************************************/

QOXODBCDriverInstaller::QOXODBCDriverInstaller()
    : m_nErrorCode(0), m_nUsageCount(0)
{
    memset(m_szPathOut, 0, sizeof(m_szPathOut));
    memset(m_szError, 0, sizeof(m_szError));
}

int QOXODBCDriverInstaller::InstallDriver(const char *pszDriver,
                                          const char * /*pszPathIn*/,
                                          WORD fRequest)
{
    const QOXODBCInstallerFuncs &sFuncs = QOXODBCGetInstaller();
    if (sFuncs.pfnInstallDriverEx == nullptr)
    {
        QOXStrlcpy(m_szError, kODBCInstallerMissing, sizeof(m_szError));
        m_nErrorCode = 0;
        return FALSE;
    }

    m_szPathOut[0] = '\0';
    WORD nPathOutLen = 0;
    if (sFuncs.pfnInstallDriverEx(pszDriver, nullptr, m_szPathOut,
                                  static_cast<WORD>(sizeof(m_szPathOut)),
                                  &nPathOutLen, fRequest, &m_nUsageCount))
        return TRUE;

    // The system location is often not writable: register the driver for
    // the user instead.
    const char *pszEnvHome = getenv("HOME");
    QOXDebug("ODBC", "HOME=%s", pszEnvHome ? pszEnvHome : "(null)");
    bool bInstalled = false;
    if (pszEnvHome != nullptr && pszEnvHome[0] != '\0')
    {
        std::lock_guard<std::mutex> oLock(g_oODBCSYSINIMutex);
        const char *pszOld = getenv("ODBCSYSINI");
        const bool bHadOld = pszOld != nullptr;
        const std::string osOld(bHadOld ? pszOld : "");
        const std::string osHome(pszEnvHome);

        setenv("ODBCSYSINI", osHome.c_str(), 1);
        QOXDebug("ODBC", "ODBCSYSINI=%s", osHome.c_str());
        m_szPathOut[0] = '\0';
        bInstalled = sFuncs.pfnInstallDriverEx(
                         pszDriver, osHome.c_str(), m_szPathOut,
                         static_cast<WORD>(sizeof(m_szPathOut)), &nPathOutLen,
                         fRequest, &m_nUsageCount) != 0;
        if (!bInstalled)
        {
            if (bHadOld)
                setenv("ODBCSYSINI", osOld.c_str(), 1);
            else
                unsetenv("ODBCSYSINI");
        }
    }
    if (bInstalled)
        return TRUE;

    m_szError[0] = '\0';
    sFuncs.pfnInstallerError(1, &m_nErrorCode, m_szError,
                             static_cast<WORD>(sizeof(m_szError)), nullptr);
    return FALSE;
}

void QOXODBCDriverInstaller::InstallMdbToolsDriver()
{
}

int QOXODBCDriverInstaller::RemoveDriver(const char *pszDriverName,
                                         int fRemoveDSN)
{
    const QOXODBCInstallerFuncs &sFuncs = QOXODBCGetInstaller();
    if (sFuncs.pfnRemoveDriver == nullptr)
    {
        QOXStrlcpy(m_szError, kODBCInstallerMissing, sizeof(m_szError));
        m_nErrorCode = 0;
        return FALSE;
    }
    if (sFuncs.pfnRemoveDriver(pszDriverName, fRemoveDSN, &m_nUsageCount))
        return TRUE;
    m_szError[0] = '\0';
    sFuncs.pfnInstallerError(1, &m_nErrorCode, m_szError,
                             static_cast<WORD>(sizeof(m_szError)), nullptr);
    return FALSE;
}

bool QOXODBCDriverInstaller::LibraryExists(const QOXString &osPath)
{
    VUQStatRecord sStat;
    return VUQStatL(osPath.c_str(), &sStat) == 0 && VUQ_ISREG(sStat.st_mode);
}

bool QOXODBCDriverInstaller::FindMdbToolsDriverLib(QOXString &osDriverFile)
{
    const char *const pszLibName = "libmdbodbc.so";

    const char *pszDrvCfg = QOXGetConfigOption("MDBDRIVER_PATH", nullptr);
    if (pszDrvCfg != nullptr)
    {
        QOXString osPath(pszDrvCfg);
        VUQStatRecord sStat;
        if (VUQStatL(osPath.c_str(), &sStat) == 0 && VUQ_ISDIR(sStat.st_mode))
            osPath = QOXFormFilename(osPath.c_str(), pszLibName, nullptr);
        if (LibraryExists(osPath))
        {
            osDriverFile = osPath;
            return true;
        }
    }

    VUQLFILE *fp = VUQFOpenL("/etc/odbcinst.ini", "rb");
    if (fp != nullptr)
    {
        std::string osContent(100000, '\0');
        const size_t nRead = VUQFReadL(&osContent[0], 1, osContent.size(), fp);
        VUQFCloseL(fp);
        osContent.resize(nRead);
        if (osContent.find("Microsoft Access Driver") != std::string::npos)
        {
            QOXDebug("ODBC", "Declaration of Microsoft Access Driver found "
                             "in /etc/odbcinst.ini");
            return false;
        }
    }

    const char *const apszDirs[] = {"/usr/lib/x86_64-linux-gnu/odbc",
                                    "/usr/lib64",
                                    "/usr/lib64/odbc",
                                    "/usr/local/lib64",
                                    "/usr/lib",
                                    "/usr/local/lib"};
    const char *const apszNames[] = {"libmdbodbc.so", "libmdbodbc.so.0"};
    for (const char *pszDir : apszDirs)
    {
        for (const char *pszName : apszNames)
        {
            const QOXString osPath(QOXFormFilename(pszDir, pszName, nullptr));
            if (LibraryExists(osPath))
            {
                osDriverFile = osPath;
                return true;
            }
        }
    }

    QOXError(QE_Failure, QOXE_Generic, "ODBC: MDB Tools driver not found!\n");
    return false;
}

/************************************************************************/
/*                            QOXODBCSession                            */
/************************************************************************/

QOXODBCSession::QOXODBCSession() = default;

QOXODBCSession::~QOXODBCSession()
{
    CloseSession();
}

int QOXODBCSession::CloseSession()
{
    if (m_hDBC != nullptr)
    {
        if (IsInTransaction())
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Closing session with active transactions.");
            // A connection with pending work refuses to disconnect; the
            // work was never committed, so it is dropped as the server
            // would drop it with the connection.
            SQLEndTran(SQL_HANDLE_DBC, m_hDBC, SQL_ROLLBACK);
        }
        QOXDebug("ODBC", "SQLDisconnect()");
        SQLDisconnect(m_hDBC);
        SQLFreeHandle(SQL_HANDLE_DBC, m_hDBC);
        m_hDBC = nullptr;
    }
    if (m_hEnv != nullptr)
    {
        SQLFreeHandle(SQL_HANDLE_ENV, m_hEnv);
        m_hEnv = nullptr;
    }
    return TRUE;
}

int QOXODBCSession::Failed(int nRetCode, HSTMT hStmt)
{
    m_osLastError.clear();

    if (nRetCode == SQL_SUCCESS || nRetCode == SQL_SUCCESS_WITH_INFO)
        return FALSE;

    // Statement calls leave their diagnostics on the statement; connection
    // calls on the connection, or on the environment before there is one.
    SQLSMALLINT nHandleType = SQL_HANDLE_STMT;
    SQLHANDLE hHandle = hStmt;
    if (hHandle == nullptr)
    {
        nHandleType = m_hDBC != nullptr ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
        hHandle = m_hDBC != nullptr ? m_hDBC : m_hEnv;
    }

    SQLRETURN nDiagRetCode = SQL_SUCCESS;
    for (SQLSMALLINT nRecNum = 1;
         hHandle != nullptr && QOXODBCSucceeded(nDiagRetCode); nRecNum++)
    {
        SQLCHAR achSQLState[6] = {};
        SQLINTEGER nNativeError = 0;
        SQLSMALLINT nTextLength = 0;
        std::vector<SQLCHAR> abyMessage(SQL_MAX_MESSAGE_LENGTH, 0);

        nDiagRetCode = SQLGetDiagRec(
            nHandleType, hHandle, nRecNum, achSQLState, &nNativeError,
            abyMessage.data(), static_cast<SQLSMALLINT>(abyMessage.size()),
            &nTextLength);
        if (QOXODBCSucceeded(nDiagRetCode) &&
            nTextLength >= static_cast<SQLSMALLINT>(abyMessage.size()))
        {
            abyMessage.assign(static_cast<size_t>(nTextLength) + 1, 0);
            nDiagRetCode = SQLGetDiagRec(
                nHandleType, hHandle, nRecNum, achSQLState, &nNativeError,
                abyMessage.data(), static_cast<SQLSMALLINT>(abyMessage.size()),
                &nTextLength);
        }
        if (!QOXODBCSucceeded(nDiagRetCode))
            break;
        abyMessage.back() = '\0';
        achSQLState[5] = '\0';

        m_osLastError += QOXOPrintf(
            "%s[%5s]%s(%lld)", m_osLastError.empty() ? "" : ", ",
            reinterpret_cast<const char *>(achSQLState),
            reinterpret_cast<const char *>(abyMessage.data()),
            static_cast<long long>(nNativeError));
    }

    if (nRetCode == SQL_ERROR && m_bInTransaction)
    {
        SQLEndTran(SQL_HANDLE_DBC, m_hDBC, SQL_ROLLBACK);
        m_bInTransaction = FALSE;
    }

    return TRUE;
}

int QOXODBCSession::EstablishSession(const char *pszDSN, const char *pszUserid,
                                     const char *pszPassword)
{
    CloseSession();

    if (pszDSN == nullptr)
        return FALSE;

    if (Failed(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_hEnv)))
    {
        m_hEnv = nullptr;
        return FALSE;
    }
    if (Failed(SQLSetEnvAttr(m_hEnv, SQL_ATTR_ODBC_VERSION,
                             reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        Failed(SQLAllocHandle(SQL_HANDLE_DBC, m_hEnv, &m_hDBC)))
    {
        m_hDBC = nullptr;
        const std::string osError(m_osLastError);
        CloseSession();
        m_osLastError = osError;
        return FALSE;
    }

    SQLSetConnectAttr(m_hDBC, SQL_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(30)),
                      0);

    const char *pszCall;
    SQLRETURN nRet;
    if (strstr(pszDSN, "=") != nullptr)
    {
        // The connection string may carry credentials: it is not logged.
        pszCall = "SQLDriverConnect";
        QOXDebug("ODBC", "SQLDriverConnect()");
        SQLCHAR szOutConnString[1024] = {};
        SQLSMALLINT nOutConnStringLen = 0;
        nRet = SQLDriverConnect(
            m_hDBC, nullptr,
            reinterpret_cast<SQLCHAR *>(const_cast<char *>(pszDSN)),
            static_cast<SQLSMALLINT>(strlen(pszDSN)), szOutConnString,
            static_cast<SQLSMALLINT>(sizeof(szOutConnString)),
            &nOutConnStringLen, SQL_DRIVER_NOPROMPT);
        // The completed string echoes the password back.
        memset(szOutConnString, 0, sizeof(szOutConnString));
    }
    else
    {
        pszCall = "SQLConnect";
        QOXDebug("ODBC", "SQLConnect(%s)", pszDSN);
        nRet = SQLConnect(
            m_hDBC, reinterpret_cast<SQLCHAR *>(const_cast<char *>(pszDSN)),
            SQL_NTS,
            reinterpret_cast<SQLCHAR *>(
                const_cast<char *>(pszUserid ? pszUserid : "")),
            SQL_NTS,
            reinterpret_cast<SQLCHAR *>(
                const_cast<char *>(pszPassword ? pszPassword : "")),
            SQL_NTS);
    }

    if (Failed(nRet))
    {
        QOXDebug("ODBC", "%s failed: %s", pszCall, m_osLastError.c_str());
        const std::string osError(m_osLastError);
        CloseSession();
        m_osLastError = osError;
        return FALSE;
    }

    // A fresh connection commits by itself and has nothing pending.
    m_bInTransaction = FALSE;
    m_bAutoCommit = TRUE;
    return TRUE;
}

bool QOXODBCSession::ConnectToMsAccess(const char *pszName,
                                       const char *pszConnectionTemplate)
{
    if (pszName == nullptr)
        return false;

    // Connection strings may carry credentials: only the file is logged.
    const auto TryConnection = [this, pszName](const char *pszTemplate)
    {
        QOXDebug("ODBC", "EstablishSession(%s)", pszName);
        const QOXString osConnection(
            QOXODBCFillTemplate(pszTemplate, pszName));
        return EstablishSession(osConnection.c_str(), nullptr, nullptr) != 0;
    };

    bool bConnected = false;
    if (pszConnectionTemplate != nullptr)
    {
        bConnected = TryConnection(pszConnectionTemplate);
    }
    else
    {
        const char *const apszTemplates[] = {
            "DRIVER=Microsoft Access Driver (*.mdb, *.accdb);DBQ=%s",
            "DRIVER=Microsoft Access Driver (*.mdb, *.accdb);DBQ=\"%s\"",
            "DRIVER=Microsoft Access Driver (*.mdb);DBQ=%s",
            "DRIVER=Microsoft Access Driver (*.mdb);DBQ=\"%s\""};
        for (const char *pszTemplate : apszTemplates)
        {
            bConnected = TryConnection(pszTemplate);
            if (bConnected)
                break;
        }
    }

    if (!bConnected)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to initialize ODBC connection to DSN for %s,\n%s",
                 pszName, GetLastError());
        return false;
    }
    return true;
}

const char *QOXODBCSession::GetLastError()
{
    return m_osLastError.c_str();
}

int QOXODBCSession::BeginTransaction()
{
    SQLULEN nAutoCommit = 0;
    if (Failed(SQLGetConnectAttr(m_hDBC, SQL_ATTR_AUTOCOMMIT, &nAutoCommit,
                                 sizeof(nAutoCommit), nullptr)))
        return FALSE;
    if (nAutoCommit == SQL_AUTOCOMMIT_ON)
    {
        if (Failed(SQLSetConnectAttr(
                m_hDBC, SQL_ATTR_AUTOCOMMIT,
                reinterpret_cast<SQLPOINTER>(
                    static_cast<uintptr_t>(SQL_AUTOCOMMIT_OFF)),
                0)))
            return FALSE;
    }
    m_bInTransaction = TRUE;
    m_bAutoCommit = FALSE;
    return TRUE;
}

int QOXODBCSession::CommitTransaction()
{
    if (m_bInTransaction)
    {
        if (Failed(SQLEndTran(SQL_HANDLE_DBC, m_hDBC, SQL_COMMIT)))
            return FALSE;
        m_bInTransaction = FALSE;
    }
    return TRUE;
}

int QOXODBCSession::RollbackTransaction()
{
    if (m_bInTransaction)
    {
        m_bInTransaction = FALSE;
        return QOXODBCSucceeded(SQLEndTran(SQL_HANDLE_DBC, m_hDBC, SQL_ROLLBACK))
                   ? TRUE
                   : FALSE;
    }
    return TRUE;
}

int QOXODBCSession::ClearTransaction()
{
    if (m_bAutoCommit)
        return TRUE;

    SQLULEN nAutoCommit = 0;
    if (Failed(SQLGetConnectAttr(m_hDBC, SQL_ATTR_AUTOCOMMIT, &nAutoCommit,
                                 sizeof(nAutoCommit), nullptr)))
        return FALSE;
    if (nAutoCommit == SQL_AUTOCOMMIT_OFF)
    {
        if (Failed(SQLSetConnectAttr(
                m_hDBC, SQL_ATTR_AUTOCOMMIT,
                reinterpret_cast<SQLPOINTER>(
                    static_cast<uintptr_t>(SQL_AUTOCOMMIT_ON)),
                0)))
            return FALSE;
    }
    m_bInTransaction = FALSE;
    m_bAutoCommit = TRUE;
    return TRUE;
}

/************************************************************************/
/*                           QOXODBCStatement                           */
/************************************************************************/

QOXODBCStatement::QOXODBCStatement(QOXODBCSession *poSession, int nFlags)
    : m_nFlags(nFlags), m_poSession(poSession)
{
    if (m_poSession == nullptr)
        return;
    if (m_poSession->Failed(SQLAllocHandle(SQL_HANDLE_STMT,
                                           m_poSession->GetConnection(),
                                           &m_hStmt)))
    {
        m_hStmt = nullptr;
    }
}

QOXODBCStatement::~QOXODBCStatement()
{
    Clear();
    if (m_hStmt != nullptr)
        SQLFreeHandle(SQL_HANDLE_STMT, m_hStmt);
}

int QOXODBCStatement::Failed(int nRetCode)
{
    if (m_poSession == nullptr)
        return TRUE;
    return m_poSession->Failed(nRetCode, m_hStmt);
}

void QOXODBCStatement::AppendBytes(const char *pszText, size_t nLen)
{
    if (m_nStatementLen + nLen + 1 > m_nStatementMax)
    {
        m_nStatementMax = (m_nStatementLen + nLen) * 2 + 100;
        m_pszStatement =
            static_cast<char *>(QOXRealloc(m_pszStatement, m_nStatementMax));
        if (m_nStatementLen == 0)
            m_pszStatement[0] = '\0';
    }
    memcpy(m_pszStatement + m_nStatementLen, pszText, nLen);
    m_nStatementLen += nLen;
    m_pszStatement[m_nStatementLen] = '\0';
}

void QOXODBCStatement::Append(const char *pszText)
{
    if (pszText != nullptr)
        AppendBytes(pszText, strlen(pszText));
}

void QOXODBCStatement::Append(int nValue)
{
    char szFormatted[32];
    QOXsnprintf(szFormatted, sizeof(szFormatted), "%d", nValue);
    Append(szFormatted);
}

void QOXODBCStatement::Append(double dfValue)
{
    // SQL wants "." whatever the process locale.
    char szFormatted[100];
    QOXsnprintf(szFormatted, sizeof(szFormatted), "%24g", dfValue);
    Append(szFormatted);
}

void QOXODBCStatement::AppendEscaped(const char *pszText)
{
    if (pszText == nullptr)
        return;
    std::string osEscaped;
    osEscaped.reserve(strlen(pszText) + 8);
    for (const char *psz = pszText; *psz != '\0'; ++psz)
    {
        if (*psz == '\'')
            osEscaped += '\'';
        osEscaped += *psz;
    }
    AppendBytes(osEscaped.c_str(), osEscaped.size());
}

int QOXODBCStatement::Appendf(const char *pszFormat, ...)
{
    char szFormatted[8000];
    va_list args;
    va_start(args, pszFormat);
    const int nLen =
        QOXvsnprintf(szFormatted, sizeof(szFormatted), pszFormat, args);
    va_end(args);
    if (nLen < 0 || nLen >= static_cast<int>(sizeof(szFormatted)) - 1)
        return FALSE;
    Append(szFormatted);
    return TRUE;
}

void QOXODBCStatement::ClearColumnData()
{
    if (m_papszColValues == nullptr)
        return;
    for (int iCol = 0; iCol < m_nColCount; iCol++)
    {
        VUQFree(m_papszColValues[iCol]);
        m_papszColValues[iCol] = nullptr;
        m_panColValueLengths[iCol] = 0;
    }
}

void QOXODBCStatement::FreeColumnDescriptions()
{
    ClearColumnData();
    QSLDestroy(m_papszColNames);
    m_papszColNames = nullptr;
    QSLDestroy(m_papszColTypeNames);
    m_papszColTypeNames = nullptr;
    QSLDestroy(m_papszColColumnDef);
    m_papszColColumnDef = nullptr;
    VUQFree(m_panColType);
    m_panColType = nullptr;
    VUQFree(m_panColSize);
    m_panColSize = nullptr;
    VUQFree(m_panColPrecision);
    m_panColPrecision = nullptr;
    VUQFree(m_panColNullable);
    m_panColNullable = nullptr;
    VUQFree(m_papszColValues);
    m_papszColValues = nullptr;
    VUQFree(m_panColValueLengths);
    m_panColValueLengths = nullptr;
    VUQFree(m_padColValuesAsDouble);
    m_padColValuesAsDouble = nullptr;
    m_nColCount = 0;
}

void QOXODBCStatement::Clear()
{
    if (m_hStmt != nullptr)
        SQLFreeStmt(m_hStmt, SQL_CLOSE);
    FreeColumnDescriptions();
    VUQFree(m_pszStatement);
    m_pszStatement = nullptr;
    m_nStatementLen = 0;
    m_nStatementMax = 0;
}

namespace
{
// Allocates the per-column arrays of a result of nCount columns.
template <typename T> T *QOXODBCAllocArray(size_t nCount)
{
    return static_cast<T *>(QOXCalloc(nCount, sizeof(T)));
}
}  // namespace

int QOXODBCStatement::CollectResultsInfo()
{
    if (m_poSession == nullptr || m_hStmt == nullptr)
        return FALSE;

    FreeColumnDescriptions();
    SQLSMALLINT nColCount = 0;
    if (Failed(SQLNumResultCols(m_hStmt, &nColCount)))
        return FALSE;
    if (nColCount < 0)
        nColCount = 0;

    const size_t nAlloc = static_cast<size_t>(nColCount) + 1;
    m_papszColNames = QOXODBCAllocArray<char *>(nAlloc);
    m_papszColValues = QOXODBCAllocArray<char *>(nAlloc);
    m_panColValueLengths = QOXODBCAllocArray<SQLLEN>(nAlloc);
    if (m_nFlags & FetchFloatsAsDouble)
    {
        m_padColValuesAsDouble = QOXODBCAllocArray<double>(nAlloc);
        std::fill_n(m_padColValuesAsDouble, nAlloc,
                    std::numeric_limits<double>::quiet_NaN());
    }
    m_panColType = QOXODBCAllocArray<SQLSMALLINT>(nAlloc);
    m_papszColTypeNames = QOXODBCAllocArray<char *>(nAlloc);
    m_panColSize = QOXODBCAllocArray<SQLULEN>(nAlloc);
    m_panColPrecision = QOXODBCAllocArray<SQLSMALLINT>(nAlloc);
    m_panColNullable = QOXODBCAllocArray<SQLSMALLINT>(nAlloc);
    m_papszColColumnDef = QOXODBCAllocArray<char *>(nAlloc);
    m_nColCount = nColCount;

    for (SQLUSMALLINT iCol = 0; iCol < static_cast<SQLUSMALLINT>(nColCount);
         iCol++)
    {
        SQLCHAR szName[256] = {};
        SQLSMALLINT nNameLength = 0;
        if (Failed(SQLDescribeCol(m_hStmt, iCol + 1, szName, sizeof(szName),
                                  &nNameLength, m_panColType + iCol,
                                  m_panColSize + iCol,
                                  m_panColPrecision + iCol,
                                  m_panColNullable + iCol)))
            return FALSE;
        szName[std::min<int>(std::max<int>(nNameLength, 0), 255)] = '\0';
        m_papszColNames[iCol] =
            QOXStrdup(reinterpret_cast<const char *>(szName));

        SQLCHAR szTypeName[256] = {};
        SQLSMALLINT nTypeNameLength = 0;
        if (Failed(SQLColAttribute(m_hStmt, iCol + 1, SQL_DESC_TYPE_NAME,
                                   szTypeName, sizeof(szTypeName),
                                   &nTypeNameLength, nullptr)))
            return FALSE;
        szTypeName[std::min<int>(std::max<int>(nTypeNameLength, 0), 255)] =
            '\0';
        m_papszColTypeNames[iCol] =
            QOXStrdup(reinterpret_cast<const char *>(szTypeName));
    }
    return TRUE;
}

int QOXODBCStatement::ExecuteSQL(const char *pszStatement)
{
    if (m_poSession == nullptr || m_hStmt == nullptr)
        return FALSE;

    if (pszStatement != nullptr)
    {
        Clear();
        Append(pszStatement);
    }
    else
    {
        // Running the same command again needs the previous cursor closed.
        SQLFreeStmt(m_hStmt, SQL_CLOSE);
        FreeColumnDescriptions();
    }

    if (!m_poSession->IsInTransaction())
        m_poSession->ClearTransaction();

    const SQLRETURN nRet = SQLExecDirect(
        m_hStmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(GetCommand())),
        SQL_NTS);
    // An update or delete that matched no row succeeded all the same.
    if (nRet != SQL_NO_DATA && Failed(nRet))
        return FALSE;
    if (nRet == SQL_NO_DATA)
        Failed(SQL_SUCCESS);

    return CollectResultsInfo();
}

int QOXODBCStatement::GetColCount()
{
    return m_nColCount;
}

const char *QOXODBCStatement::GetColName(int iCol)
{
    if (iCol < 0 || iCol >= m_nColCount)
        return nullptr;
    return m_papszColNames[iCol];
}

short QOXODBCStatement::GetColType(int iCol)
{
    if (iCol < 0 || iCol >= m_nColCount)
        return -1;
    return m_panColType[iCol];
}

const char *QOXODBCStatement::GetColTypeName(int iCol)
{
    if (iCol < 0 || iCol >= m_nColCount)
        return nullptr;
    return m_papszColTypeNames[iCol];
}

short QOXODBCStatement::GetColSize(int iCol)
{
    if (iCol < 0 || iCol >= m_nColCount)
        return -1;
    return static_cast<short>(m_panColSize[iCol]);
}

short QOXODBCStatement::GetColPrecision(int iCol)
{
    if (iCol < 0 || iCol >= m_nColCount)
        return -1;
    return m_panColPrecision[iCol];
}

short QOXODBCStatement::GetColNullable(int iCol)
{
    if (iCol < 0 || iCol >= m_nColCount)
        return -1;
    return m_panColNullable[iCol];
}

const char *QOXODBCStatement::GetColColumnDef(int iCol)
{
    if (iCol < 0 || iCol >= m_nColCount || m_papszColColumnDef == nullptr)
        return nullptr;
    return m_papszColColumnDef[iCol];
}

int QOXODBCStatement::GetColId(const char *pszColName) const
{
    if (pszColName == nullptr)
        return -1;
    for (int iCol = 0; iCol < m_nColCount; iCol++)
    {
        if (EQUAL(pszColName, m_papszColNames[iCol]))
            return iCol;
    }
    return -1;
}

SQLLEN QOXODBCChunkLength(const char *pabyBuffer, SQLLEN nBufferSize,
                          SQLLEN nReported, SQLSMALLINT nFetchType)
{
    if (nReported < nBufferSize && nReported != SQL_NO_TOTAL)
        return nReported;
    SQLLEN nLen = nBufferSize;
    if (nFetchType == SQL_C_CHAR)
    {
        while (nLen > 1 && pabyBuffer[nLen - 1] == '\0')
            nLen--;
    }
    else if (nFetchType == SQL_C_WCHAR)
    {
        while (nLen > 1 && pabyBuffer[nLen - 1] == '\0' &&
               pabyBuffer[nLen - 2] == '\0')
            nLen -= 2;
    }
    return nLen;
}

// ODBC's wide characters are 16-bit units; pairs of surrogates are joined
// so that characters outside the basic plane survive.
char *QOXODBCWideToUTF8(const char *pabyData, size_t nBytes)
{
    const size_t nUnits = nBytes / sizeof(SQLWCHAR);
    std::vector<wchar_t> awszText;
    awszText.reserve(nUnits + 1);
    for (size_t i = 0; i < nUnits; i++)
    {
        SQLWCHAR nUnit;
        memcpy(&nUnit, pabyData + i * sizeof(SQLWCHAR), sizeof(SQLWCHAR));
        uint32_t nCode = nUnit;
        if (nCode >= 0xD800 && nCode < 0xDC00 && i + 1 < nUnits)
        {
            SQLWCHAR nNext;
            memcpy(&nNext, pabyData + (i + 1) * sizeof(SQLWCHAR),
                   sizeof(SQLWCHAR));
            if (nNext >= 0xDC00 && nNext < 0xE000)
            {
                nCode = 0x10000 + ((nCode - 0xD800) << 10) + (nNext - 0xDC00);
                i++;
            }
        }
        awszText.push_back(static_cast<wchar_t>(nCode));
    }
    awszText.push_back(0);
    return QOXRecodeFromWChar(awszText.data(), QOX_ENC_UCS2, QOX_ENC_UTF8);
}

int QOXODBCStatement::Fetch(int nOrientation, int nOffset)
{
    ClearColumnData();

    if (m_hStmt == nullptr || m_nColCount < 1)
        return FALSE;

    SQLRETURN nRet;
    if (nOrientation == SQL_FETCH_NEXT && nOffset == 0)
        nRet = SQLFetch(m_hStmt);
    else
        nRet = SQLFetchScroll(m_hStmt, static_cast<SQLSMALLINT>(nOrientation),
                              nOffset);
    if (Failed(nRet))
    {
        if (nRet != SQL_NO_DATA)
            QOXError(QE_Failure, QOXE_Generic, "%s",
                     m_poSession->GetLastError());
        return FALSE;
    }

    const bool bFloatsAsDouble = (m_nFlags & FetchFloatsAsDouble) != 0 &&
                                 m_padColValuesAsDouble != nullptr;
    constexpr SQLLEN nBufferSize = 512;

    for (SQLSMALLINT iCol = 0; iCol < m_nColCount; iCol++)
    {
        const SQLUSMALLINT nColNum = static_cast<SQLUSMALLINT>(iCol + 1);
        const SQLSMALLINT nSQLType = m_panColType[iCol];

        if (bFloatsAsDouble)
        {
            m_padColValuesAsDouble[iCol] =
                std::numeric_limits<double>::quiet_NaN();
            // SQL_FLOAT is double precision in ODBC: only SQL_REAL is
            // single.
            if (nSQLType == SQL_DOUBLE || nSQLType == SQL_FLOAT)
            {
                double dfValue = 0.0;
                SQLLEN nLen = 0;
                nRet = SQLGetData(m_hStmt, nColNum, SQL_C_DOUBLE, &dfValue,
                                  sizeof(dfValue), &nLen);
                if (nRet != SQL_NO_DATA && Failed(nRet))
                {
                    QOXError(QE_Failure, QOXE_Generic, "%s",
                             m_poSession->GetLastError());
                    return FALSE;
                }
                if (nRet != SQL_NO_DATA && nLen != SQL_NULL_DATA)
                    m_padColValuesAsDouble[iCol] = dfValue;
                continue;
            }
            if (nSQLType == SQL_REAL)
            {
                float fValue = 0.0f;
                SQLLEN nLen = 0;
                nRet = SQLGetData(m_hStmt, nColNum, SQL_C_FLOAT, &fValue,
                                  sizeof(fValue), &nLen);
                if (nRet != SQL_NO_DATA && Failed(nRet))
                {
                    QOXError(QE_Failure, QOXE_Generic, "%s",
                             m_poSession->GetLastError());
                    return FALSE;
                }
                if (nRet != SQL_NO_DATA && nLen != SQL_NULL_DATA)
                    m_padColValuesAsDouble[iCol] = fValue;
                continue;
            }
        }

        SQLSMALLINT nFetchType = GetTypeMapping(nSQLType);
        if (nFetchType != SQL_C_BINARY && nFetchType != SQL_C_WCHAR)
            nFetchType = SQL_C_CHAR;

        char szWrkData[nBufferSize + 2] = {};
        SQLLEN nReported = 0;
        nRet = SQLGetData(m_hStmt, nColNum, nFetchType, szWrkData, nBufferSize,
                          &nReported);
        if (nRet == SQL_NO_DATA || nReported == SQL_NULL_DATA)
        {
            if (nRet == SQL_NO_DATA)
                Failed(SQL_SUCCESS);
            continue;
        }
        if (Failed(nRet))
        {
            QOXError(QE_Failure, QOXE_Generic, "%s",
                     m_poSession->GetLastError());
            return FALSE;
        }

        std::string osValue;
        if (nRet == SQL_SUCCESS)
        {
            // A driver never writes more than the buffer it was given.
            const SQLLEN nLen =
                std::min(std::max<SQLLEN>(nReported, 0), nBufferSize);
            osValue.assign(szWrkData, static_cast<size_t>(nLen));
        }
        else
        {
            // Success with information: the value goes on in further calls.
            osValue.assign(szWrkData,
                           static_cast<size_t>(QOXODBCChunkLength(
                               szWrkData, nBufferSize, nReported, nFetchType)));
            while (true)
            {
                memset(szWrkData, 0, sizeof(szWrkData));
                nRet = SQLGetData(m_hStmt, nColNum, nFetchType, szWrkData,
                                  nBufferSize, &nReported);
                if (nRet == SQL_NO_DATA)
                    break;
                if (Failed(nRet))
                {
                    QOXError(QE_Failure, QOXE_Generic, "%s",
                             m_poSession->GetLastError());
                    return FALSE;
                }
                if (nReported == SQL_NULL_DATA)
                    break;
                const SQLLEN nChunk = QOXODBCChunkLength(
                    szWrkData, nBufferSize, nReported, nFetchType);
                if (nChunk < 0 || nChunk > nBufferSize)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Invalid length %lld of a piece of column %d",
                             static_cast<long long>(nChunk), iCol + 1);
                    return FALSE;
                }
                osValue.append(szWrkData, static_cast<size_t>(nChunk));
                if (nRet == SQL_SUCCESS)
                    break;
            }
        }
        Failed(SQL_SUCCESS);

        if (nFetchType == SQL_C_WCHAR && !osValue.empty())
        {
            char *pszUTF8 = QOXODBCWideToUTF8(osValue.data(), osValue.size());
            osValue = pszUTF8 != nullptr ? pszUTF8 : "";
            VUQFree(pszUTF8);
        }

        // Two NUL bytes end every value, enough for a wide terminator.
        char *pabyValue = static_cast<char *>(QOXMalloc(osValue.size() + 2));
        memcpy(pabyValue, osValue.data(), osValue.size());
        pabyValue[osValue.size()] = '\0';
        pabyValue[osValue.size() + 1] = '\0';
        m_papszColValues[iCol] = pabyValue;
        m_panColValueLengths[iCol] = static_cast<SQLLEN>(osValue.size());
    }
    return TRUE;
}

const char *QOXODBCStatement::GetColData(int iCol, const char *pszDefault)
{
    if (iCol < 0 || iCol >= m_nColCount || m_papszColValues == nullptr ||
        m_papszColValues[iCol] == nullptr)
        return pszDefault;
    return m_papszColValues[iCol];
}

const char *QOXODBCStatement::GetColData(const char *pszColName,
                                         const char *pszDefault)
{
    const int iCol = GetColId(pszColName);
    if (iCol == -1)
        return pszDefault;
    return GetColData(iCol, pszDefault);
}

int QOXODBCStatement::GetColDataLength(int iCol)
{
    if (iCol < 0 || iCol >= m_nColCount || m_papszColValues == nullptr ||
        m_papszColValues[iCol] == nullptr)
        return 0;
    return static_cast<int>(m_panColValueLengths[iCol]);
}

double QOXODBCStatement::GetColDataAsDouble(int iCol) const
{
    if (iCol < 0 || iCol >= m_nColCount || m_padColValuesAsDouble == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    return m_padColValuesAsDouble[iCol];
}

double QOXODBCStatement::GetColDataAsDouble(const char *pszColName) const
{
    const int iCol = GetColId(pszColName);
    if (iCol == -1)
        return std::numeric_limits<double>::quiet_NaN();
    return GetColDataAsDouble(iCol);
}

int QOXODBCStatement::GetRowCountAffected()
{
    SQLLEN nResultCount = 0;
    SQLRowCount(m_hStmt, &nResultCount);
    return static_cast<int>(nResultCount);
}

/************************************************************************/
/*                            Catalog queries                           */
/************************************************************************/

namespace
{
SQLCHAR *QOXODBCText(const char *pszText)
{
    return reinterpret_cast<SQLCHAR *>(const_cast<char *>(pszText));
}
}  // namespace

int QOXODBCStatement::GetColumns(const char *pszTable, const char *pszCatalog,
                                 const char *pszSchema)
{
    if (m_poSession == nullptr || m_hStmt == nullptr || pszTable == nullptr)
        return FALSE;

    // A previous result would hold the cursor the catalog call needs.
    SQLFreeStmt(m_hStmt, SQL_CLOSE);
    FreeColumnDescriptions();

    if (!m_poSession->IsInTransaction())
        m_poSession->ClearTransaction();

    if (Failed(SQLColumns(m_hStmt, QOXODBCText(pszCatalog), SQL_NTS,
                          QOXODBCText(pszSchema), SQL_NTS,
                          QOXODBCText(pszTable), SQL_NTS, nullptr, SQL_NTS)))
        return FALSE;

    constexpr int nMaxColumns = 500;
    const size_t nAlloc = nMaxColumns + 1;
    m_papszColNames = QOXODBCAllocArray<char *>(nAlloc);
    m_papszColValues = QOXODBCAllocArray<char *>(nAlloc);
    m_panColValueLengths = QOXODBCAllocArray<SQLLEN>(nAlloc);
    if (m_nFlags & FetchFloatsAsDouble)
    {
        m_padColValuesAsDouble = QOXODBCAllocArray<double>(nAlloc);
        std::fill_n(m_padColValuesAsDouble, nAlloc,
                    std::numeric_limits<double>::quiet_NaN());
    }
    m_panColType = QOXODBCAllocArray<SQLSMALLINT>(nAlloc);
    m_papszColTypeNames = QOXODBCAllocArray<char *>(nAlloc);
    m_panColSize = QOXODBCAllocArray<SQLULEN>(nAlloc);
    m_panColPrecision = QOXODBCAllocArray<SQLSMALLINT>(nAlloc);
    m_panColNullable = QOXODBCAllocArray<SQLSMALLINT>(nAlloc);
    m_papszColColumnDef = QOXODBCAllocArray<char *>(nAlloc);

    // Reads one text column of the current catalog row; empty for NULL.
    std::vector<char> abyWrk(8193);
    const auto ReadText = [this, &abyWrk](SQLUSMALLINT nColumn)
    {
        abyWrk[0] = '\0';
        SQLLEN nLen = 0;
        const SQLRETURN nRet =
            SQLGetData(m_hStmt, nColumn, SQL_C_CHAR, abyWrk.data(),
                       static_cast<SQLLEN>(abyWrk.size() - 1), &nLen);
        if (!QOXODBCSucceeded(nRet) || nLen == SQL_NULL_DATA)
            return std::string();
        abyWrk.back() = '\0';
        return std::string(abyWrk.data());
    };

    int iCol = 0;
    for (; iCol < nMaxColumns; iCol++)
    {
        if (Failed(SQLFetch(m_hStmt)))
            break;

        m_papszColNames[iCol] = QOXStrdup(ReadText(4).c_str());
        m_panColType[iCol] =
            static_cast<SQLSMALLINT>(atoi(ReadText(5).c_str()));
        m_papszColTypeNames[iCol] = QOXStrdup(ReadText(6).c_str());
        m_panColSize[iCol] = static_cast<SQLULEN>(atoi(ReadText(7).c_str()));
        m_panColPrecision[iCol] =
            static_cast<SQLSMALLINT>(atoi(ReadText(9).c_str()));
        m_panColNullable[iCol] = atoi(ReadText(11).c_str()) == SQL_NULLABLE;
        const std::string osDefault = ReadText(13);
        if (!osDefault.empty())
            m_papszColColumnDef[iCol] = QOXStrdup(osDefault.c_str());
    }
    m_nColCount = static_cast<SQLSMALLINT>(iCol);

    return TRUE;
}

int QOXODBCStatement::GetPrimaryKeys(const char *pszTable,
                                     const char *pszCatalog,
                                     const char *pszSchema)
{
    if (m_poSession == nullptr || m_hStmt == nullptr || pszTable == nullptr)
        return FALSE;

    SQLFreeStmt(m_hStmt, SQL_CLOSE);
    FreeColumnDescriptions();

    if (!m_poSession->IsInTransaction())
        m_poSession->ClearTransaction();

    if (Failed(SQLPrimaryKeys(
            m_hStmt, QOXODBCText(pszCatalog ? pszCatalog : ""), SQL_NTS,
            QOXODBCText(pszSchema ? pszSchema : ""), SQL_NTS,
            QOXODBCText(pszTable), SQL_NTS)))
        return FALSE;
    return CollectResultsInfo();
}

int QOXODBCStatement::GetTables(const char *pszCatalog, const char *pszSchema)
{
    QOXDebug("ODBC", "CatalogNameL: %s\nSchema name: %s",
             pszCatalog ? pszCatalog : "(null)",
             pszSchema ? pszSchema : "(null)");

    if (m_poSession == nullptr || m_hStmt == nullptr)
        return FALSE;

    SQLFreeStmt(m_hStmt, SQL_CLOSE);
    FreeColumnDescriptions();

    if (!m_poSession->IsInTransaction())
        m_poSession->ClearTransaction();

    if (Failed(SQLTables(m_hStmt, QOXODBCText(pszCatalog), SQL_NTS,
                         QOXODBCText(pszSchema), SQL_NTS, nullptr, SQL_NTS,
                         QOXODBCText("'TABLE','VIEW'"), SQL_NTS)))
        return FALSE;
    return CollectResultsInfo();
}

/************************************************************************/
/*                          Dumping and types                           */
/************************************************************************/

void QOXODBCStatement::DumpResult(FILE *fp, int bShowSchema)
{
    if (fp == nullptr)
        return;

    if (bShowSchema)
    {
        fprintf(fp, "Column Definitions:\n");
        for (int iCol = 0; iCol < GetColCount(); iCol++)
        {
            fprintf(fp, " %2d: %-24s ", iCol, GetColName(iCol));
            if (GetColPrecision(iCol) > 0 &&
                GetColPrecision(iCol) != GetColSize(iCol))
                fprintf(fp, " Size:%3d.%d", GetColSize(iCol),
                        GetColPrecision(iCol));
            else
                fprintf(fp, " Size:%5d", GetColSize(iCol));

            const QOXString osType = GetTypeName(GetColType(iCol));
            fprintf(fp, " Type:%s", osType.c_str());
            if (GetColNullable(iCol))
                fprintf(fp, " NULLABLE");
            fprintf(fp, "\n");
        }
        fprintf(fp, "\n");
    }

    int iRecord = 0;
    while (Fetch())
    {
        fprintf(fp, "Record %d\n", iRecord++);
        for (int iCol = 0; iCol < GetColCount(); iCol++)
            fprintf(fp, "  %s: %s\n", GetColName(iCol),
                    GetColData(iCol, "(null)"));
    }
}

QOXString QOXODBCStatement::GetTypeName(int nTypeCode)
{
    switch (nTypeCode)
    {
        case SQL_CHAR:
            return "CHAR";
        case SQL_NUMERIC:
            return "NUMERIC";
        case SQL_DECIMAL:
            return "DECIMAL";
        case SQL_INTEGER:
            return "INTEGER";
        case SQL_SMALLINT:
            return "SMALLINT";
        case SQL_FLOAT:
            return "FLOAT";
        case SQL_REAL:
            return "REAL";
        case SQL_DOUBLE:
            return "DOUBLE";
        case SQL_DATETIME:
            return "DATETIME";
        case SQL_VARCHAR:
            return "VARCHAR";
        case SQL_TYPE_DATE:
            return "DATE";
        case SQL_TYPE_TIME:
            return "TIME";
        case SQL_TYPE_TIMESTAMP:
            return "TIMESTAMP";
        default:
            return QOXOPrintf("UNKNOWN:%d", nTypeCode);
    }
}

SQLSMALLINT QOXODBCStatement::GetTypeMapping(SQLSMALLINT nTypeCode)
{
    switch (nTypeCode)
    {
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            return SQL_C_NUMERIC;
        case SQL_INTEGER:
            return SQL_C_SLONG;
        case SQL_SMALLINT:
            return SQL_C_SSHORT;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return SQL_C_DOUBLE;
        case SQL_REAL:
            return SQL_C_FLOAT;
        case SQL_DATE:
        case SQL_TYPE_DATE:
            return SQL_C_DATE;
        case SQL_TIME:
        case SQL_TYPE_TIME:
            return SQL_C_TIME;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP:
            return SQL_C_TIMESTAMP;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
        case -151:  // SQL Server's user-defined types (geometry, geography)
            return SQL_C_BINARY;
        case SQL_GUID:
            return SQL_C_GUID;
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
            return SQL_C_WCHAR;
        case SQL_BIGINT:
            return SQL_C_SBIGINT;
        default:
            return SQL_C_CHAR;
    }
}
