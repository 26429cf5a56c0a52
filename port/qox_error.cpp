/*
 * qox_error.cpp: the per-thread error contexts and handler stacks, the
 * process-wide handler, the standard handlers and the debug channel.
 */
#include "qox_error.h"

#include "qox_conv.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <sys/time.h>

namespace
{

constexpr int QOX_DEFAULT_LAST_ERR_MSG_SIZE = 500;
constexpr int QOX_MAX_LAST_ERR_MSG_SIZE = 1000000;
constexpr size_t QOX_DEBUG_BUFFER_SIZE = 25000;

struct QOXErrorHandlerNode
{
    QOXErrorHandlerNode *psNext;
    void *pUserData;
    QOXErrorHandler pfnHandler;
    bool bCatchDebug;
};

// One per thread, in slot QTLS_ERRORCONTEXT. The message area grows past
// its declared size: the record is reallocated to hold nLastErrMsgMax + 1
// message bytes.
struct QOXErrorContext
{
    QOXErrorNum nLastErrNo;
    QOXErr eLastErrType;
    QOXErrorHandlerNode *psHandlerStack;
    int nLastErrMsgMax;
    int nFailureIntoWarning;
    uint32_t nErrorCounter;
    char szLastErrMsg[QOX_DEFAULT_LAST_ERR_MSG_SIZE];
};

// The message area is indexed through a plain pointer: the record is
// allocated larger than its declared array, and subscripting the array past
// its declared bound would be undefined.
inline char *qoxErrMsg(QOXErrorContext *psCtx)
{
    return reinterpret_cast<char *>(psCtx) +
           offsetof(QOXErrorContext, szLastErrMsg);
}

inline size_t qoxErrorContextSize(int nMsgCapacity)
{
    return offsetof(QOXErrorContext, szLastErrMsg) +
           static_cast<size_t>(nMsgCapacity) + 1;
}

// Stand-ins for a thread whose own context could not be allocated. Never
// written.
QOXErrorContext g_sNoErrorContext = {0, QE_None, nullptr, 0, 0, 0, ""};
QOXErrorContext g_sWarningContext = {0, QE_Warning, nullptr, 0, 0, 0,
                                     "A warning was emitted"};
QOXErrorContext g_sFailureContext = {0, QE_Failure, nullptr, 0, 0, 0,
                                     "A failure was emitted"};

inline bool qoxIsFallbackContext(const QOXErrorContext *psCtx)
{
    return psCtx == &g_sNoErrorContext || psCtx == &g_sWarningContext ||
           psCtx == &g_sFailureContext;
}

// Guards the global handler and its user data. It may be held while the
// configuration mutex is taken, never the reverse.
std::atomic<QOXMutex *> g_ahErrorMutex{nullptr};
QOXErrorHandler g_pfnErrorHandler = QOXDefaultErrorHandler;
void *g_pErrorHandlerUserData = nullptr;
std::atomic<bool> g_bCatchDebug{true};
std::atomic<bool> g_bInEmergencyError{false};

// Shared by the default and logging handlers, which may run on several
// threads at once from the threads' own stacks: the count is atomic, the
// stream is chosen and written under its own lock.
std::mutex g_oLogStreamMutex;
FILE *g_fpLog = nullptr;
bool g_bLogStreamChosen = false;
std::once_flag g_oReportLimitsOnce;
int g_nMaxErrorReports = 0;
char g_szErrorSeparator[64] = {};
std::atomic<int> g_nErrorReports{0};

std::once_flag g_oTimestampStartOnce;
struct timeval g_sTimestampStart;

QOXErrorContext *qoxGetErrorContext()
{
    int bMemoryError = FALSE;
    QOXErrorContext *psCtx = static_cast<QOXErrorContext *>(
        QOXGetTLSEx(QTLS_ERRORCONTEXT, &bMemoryError));
    if (bMemoryError)
        return nullptr;
    if (psCtx == nullptr)
    {
        psCtx = static_cast<QOXErrorContext *>(
            VUQCalloc(qoxErrorContextSize(QOX_DEFAULT_LAST_ERR_MSG_SIZE), 1));
        if (psCtx == nullptr)
        {
            fprintf(stderr, "Out of memory attempting to report error.\n");
            return nullptr;
        }
        psCtx->eLastErrType = QE_None;
        psCtx->nLastErrMsgMax = QOX_DEFAULT_LAST_ERR_MSG_SIZE;
        QOXSetTLSWithFreeFuncEx(QTLS_ERRORCONTEXT, psCtx, VUQFree,
                                &bMemoryError);
        if (bMemoryError)
        {
            VUQFree(psCtx);
            return nullptr;
        }
    }
    return psCtx;
}

// A context that is missing or a stand-in cannot hold a handler stack.
inline QOXErrorContext *qoxGetUsableErrorContext()
{
    QOXErrorContext *psCtx = qoxGetErrorContext();
    if (psCtx == nullptr || qoxIsFallbackContext(psCtx))
        return nullptr;
    return psCtx;
}

void qoxSetErrorContextSlot(QOXErrorContext *psCtx, QOXTLSFreeFunc pfnFree)
{
    int bMemoryError = FALSE;
    QOXSetTLSWithFreeFuncEx(QTLS_ERRORCONTEXT, psCtx, pfnFree, &bMemoryError);
}

void qoxSetHandlerUserDataSlot(void **ppUserData)
{
    int bMemoryError = FALSE;
    QOXSetTLSWithFreeFuncEx(QTLS_ERRORHANDLERUSERDATA, ppUserData, nullptr,
                            &bMemoryError);
}

// Grows the message area of the context to nNewMax bytes. Returns the
// (possibly moved) context, or null when memory ran out; the old one is
// then still valid.
QOXErrorContext *qoxGrowErrorContext(QOXErrorContext *psCtx, int nNewMax)
{
    QOXErrorContext *psNew = static_cast<QOXErrorContext *>(
        VUQRealloc(psCtx, qoxErrorContextSize(nNewMax)));
    if (psNew == nullptr)
        return nullptr;
    psNew->nLastErrMsgMax = nNewMax;
    qoxSetErrorContextSlot(psNew, VUQFree);
    return psNew;
}

// Anything after the first "password=" up to the next blank is hidden.
void qoxMaskPassword(char *pszText)
{
    char *pszPassword = strstr(pszText, "password=");
    if (pszPassword == nullptr)
        return;
    for (char *psz = pszPassword + strlen("password="); *psz != '\0' && *psz != ' ';
         ++psz)
        *psz = 'X';
}

void qoxDispatch(QOXErrorContext *psCtx, QOXErr eErrClass, QOXErrorNum nErrNo,
                 const char *pszText)
{
    if (psCtx != nullptr && psCtx->psHandlerStack != nullptr)
    {
        QOXErrorHandlerNode *psNode = psCtx->psHandlerStack;
        if (eErrClass == QE_Debug)
        {
            while (psNode != nullptr && !psNode->bCatchDebug)
                psNode = psNode->psNext;
        }
        if (psNode != nullptr)
        {
            qoxSetHandlerUserDataSlot(&psNode->pUserData);
            psNode->pfnHandler(eErrClass, nErrNo, pszText);
            qoxSetHandlerUserDataSlot(nullptr);
            return;
        }
    }

    QOXMutexHolder oHolder(QOXGetStaticMutex(&g_ahErrorMutex), 1000.0,
                           __FILE__, __LINE__);
    if (eErrClass == QE_Debug && !g_bCatchDebug)
    {
        qoxSetHandlerUserDataSlot(nullptr);
        QOXDefaultErrorHandler(eErrClass, nErrNo, pszText);
    }
    else if (g_pfnErrorHandler != nullptr)
    {
        qoxSetHandlerUserDataSlot(&g_pErrorHandlerUserData);
        g_pfnErrorHandler(eErrClass, nErrNo, pszText);
    }
    qoxSetHandlerUserDataSlot(nullptr);
}

void qoxReadReportLimits()
{
    g_nMaxErrorReports =
        atoi(QOXGetConfigOption("QOX_MAX_ERROR_REPORTS", "1000"));
    snprintf(g_szErrorSeparator, sizeof(g_szErrorSeparator), "%s",
             QOXGetConfigOption("QOX_ERROR_SEPARATOR", ":"));
}

// Counts a non-debug report of a standard handler. Returns its number, or
// 0 when it is past the limit and must not be printed.
int qoxCountReport()
{
    std::call_once(g_oReportLimitsOnce, qoxReadReportLimits);
    if (g_nMaxErrorReports <= 0)
        return 1;
    // Once past the limit the count stays put, so that it cannot wrap.
    if (g_nErrorReports.load() > g_nMaxErrorReports)
        return 0;
    const int nReport = ++g_nErrorReports;
    return nReport > g_nMaxErrorReports ? 0 : nReport;
}

// The default handler's choice of stream; g_oLogStreamMutex is held.
void qoxChooseDefaultLogStreamLocked()
{
    if (g_bLogStreamChosen)
        return;
    g_bLogStreamChosen = true;
    g_fpLog = stderr;
    const char *pszLog = QOXGetConfigOption("QOX_LOG", nullptr);
    if (pszLog == nullptr)
        return;
    const std::string osLog(pszLog);
    const bool bAppend = QOXGetConfigOption("QOX_LOG_APPEND", nullptr) != nullptr;
    FILE *fp = fopen(osLog.c_str(), bAppend ? "a" : "w");
    if (fp != nullptr)
        g_fpLog = fp;
}

// The logging handler's choice of stream: never overwrites an existing
// log but numbers a fresh one; g_oLogStreamMutex is held.
void qoxChooseLoggingStreamLocked()
{
    if (g_bLogStreamChosen)
        return;
    g_bLogStreamChosen = true;
    QOXSetConfigOption("QOX_TIMESTAMP", "ON");

    g_fpLog = stderr;
    const char *pszLog = QOXGetConfigOption("QOX_LOG", nullptr);
    if (pszLog == nullptr)
        return;
    const std::string osLog(pszLog);
    if (EQUAL(osLog.c_str(), "OFF"))
    {
        g_fpLog = nullptr;
        return;
    }

    std::string osBase(osLog);
    const size_t nDot = osBase.find('.');
    if (nDot != std::string::npos && nDot != 0)
        osBase.resize(nDot);

    std::string osPath(osLog);
    for (int i = 0;; ++i)
    {
        FILE *fpExisting = fopen(osPath.c_str(), "r");
        if (fpExisting == nullptr)
            break;
        fclose(fpExisting);
        char szSuffix[32];
        snprintf(szSuffix, sizeof(szSuffix), "_%d.log", i);
        osPath = osBase + szSuffix;
    }
    FILE *fp = fopen(osPath.c_str(), "w");
    if (fp != nullptr)
        g_fpLog = fp;
}

void QOX_STDCALL qoxErrorHandlerAccumulator(QOXErr eErr, QOXErrorNum nErrNo,
                                            const char *pszMsg)
{
    auto *paoErrors = static_cast<std::vector<QOXErrorHandlerAccumulatorStruct> *>(
        QOXGetErrorHandlerUserData());
    if (paoErrors == nullptr)
        return;
    try
    {
        paoErrors->emplace_back(eErr, nErrNo, pszMsg != nullptr ? pszMsg : "");
    }
    catch (const std::exception &)
    {
        // Out of memory: the report is lost, the caller carries on.
    }
}

}  // namespace

/* ======================================================================== */
/*      Reporting                                                           */
/* ======================================================================== */

void QOXError(QOXErr eErrClass, QOXErrorNum err_no, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    QOXErrorV(eErrClass, err_no, fmt, args);
    va_end(args);
}

void QOXErrorV(QOXErr eErrClass, QOXErrorNum err_no, const char *fmt,
               va_list args)
{
    if (fmt == nullptr)
        fmt = "";

    QOXErrorContext *psCtx = qoxGetErrorContext();
    if (psCtx == nullptr || qoxIsFallbackContext(psCtx))
    {
        if (eErrClass == QE_Warning)
            qoxSetErrorContextSlot(&g_sWarningContext, nullptr);
        else if (eErrClass == QE_Failure)
            qoxSetErrorContextSlot(&g_sFailureContext, nullptr);

        char szShortMessage[80] = {};
        QOXvsnprintf(szShortMessage, sizeof(szShortMessage), fmt, args);
        {
            QOXMutexHolder oHolder(QOXGetStaticMutex(&g_ahErrorMutex), 1000.0,
                                   __FILE__, __LINE__);
            if (g_pfnErrorHandler != nullptr)
                g_pfnErrorHandler(eErrClass, err_no, szShortMessage);
        }
        if (eErrClass == QE_Fatal)
            abort();
        return;
    }

    if (psCtx->nFailureIntoWarning > 0 && eErrClass == QE_Failure)
        eErrClass = QE_Warning;

    int nPreviousSize = 0;
    if (psCtx->psHandlerStack != nullptr &&
        EQUAL(QOXGetConfigOption("QOX_ACCUM_ERROR_MSG", ""), "ON"))
    {
        nPreviousSize = static_cast<int>(strlen(qoxErrMsg(psCtx)));
        if (nPreviousSize > 0)
        {
            if (nPreviousSize + 2 >= psCtx->nLastErrMsgMax)
            {
                QOXErrorContext *psNew =
                    qoxGrowErrorContext(psCtx, psCtx->nLastErrMsgMax * 3);
                if (psNew != nullptr)
                    psCtx = psNew;
            }
            if (nPreviousSize + 2 < psCtx->nLastErrMsgMax)
            {
                qoxErrMsg(psCtx)[nPreviousSize] = '\n';
                qoxErrMsg(psCtx)[nPreviousSize + 1] = '\0';
                nPreviousSize++;
            }
        }
    }

    for (;;)
    {
        va_list wrk_args;
        va_copy(wrk_args, args);
        const int nAvailable = psCtx->nLastErrMsgMax - nPreviousSize;
        const int nPR = QOXvsnprintf(qoxErrMsg(psCtx) + nPreviousSize,
                                     static_cast<size_t>(nAvailable), fmt,
                                     wrk_args);
        va_end(wrk_args);
        if ((nPR != -1 && nPR < nAvailable - 1) ||
            psCtx->nLastErrMsgMax >= QOX_MAX_LAST_ERR_MSG_SIZE)
            break;
        QOXErrorContext *psNew =
            qoxGrowErrorContext(psCtx, psCtx->nLastErrMsgMax * 3);
        if (psNew == nullptr)
            break;  // keep the cut text
        psCtx = psNew;
    }
    qoxErrMsg(psCtx)[psCtx->nLastErrMsgMax] = '\0';

    qoxMaskPassword(qoxErrMsg(psCtx));

    psCtx->nLastErrNo = err_no;
    psCtx->eLastErrType = eErrClass;
    psCtx->nErrorCounter++;

    if (QOXGetConfigOption("QOX_LOG_ERRORS", nullptr) != nullptr)
    {
        QOXDebug("QOXError", "%s", qoxErrMsg(psCtx));
        // A handler of that debug message may have reported in turn and
        // so moved the context.
        psCtx = qoxGetUsableErrorContext();
        if (psCtx == nullptr)
        {
            if (eErrClass == QE_Fatal)
                abort();
            return;
        }
    }

    qoxDispatch(psCtx, eErrClass, err_no, qoxErrMsg(psCtx));

    if (eErrClass == QE_Fatal)
        abort();
}

void QOXEmergencyError(const char *pszMessage)
{
    if (pszMessage == nullptr)
        pszMessage = "";
    if (!g_bInEmergencyError.exchange(true))
    {
        int bMemoryError = FALSE;
        QOXErrorContext *psCtx = static_cast<QOXErrorContext *>(
            QOXGetTLSEx(QTLS_ERRORCONTEXT, &bMemoryError));
        qoxDispatch(psCtx, QE_Fatal, QOXE_Generic, pszMessage);
    }
    fprintf(stderr, "FATAL: %s\n", pszMessage);
    abort();
}

void _QOXAssert(const char *pszExpression, const char *pszFile, int iLine)
{
    QOXError(QE_Fatal, QOXE_AssertFailed,
             "Assertion `%s' failed in file `%s', line %d",
             pszExpression ? pszExpression : "", pszFile ? pszFile : "", iLine);
    abort();
}

/* ======================================================================== */
/*      Last error                                                          */
/* ======================================================================== */

void QOXErrorReset(void)
{
    QOXErrorContext *psCtx = qoxGetErrorContext();
    if (psCtx == nullptr)
        return;
    if (qoxIsFallbackContext(psCtx))
    {
        qoxSetErrorContextSlot(&g_sNoErrorContext, nullptr);
        return;
    }
    psCtx->nLastErrNo = QOXE_NoError;
    qoxErrMsg(psCtx)[0] = '\0';
    psCtx->eLastErrType = QE_None;
    psCtx->nErrorCounter = 0;
}

void QOXErrorSetState(QOXErr eErrClass, QOXErrorNum err_no, const char *pszMsg)
{
    QOXErrorContext *psCtx = qoxGetErrorContext();
    if (psCtx == nullptr)
        return;
    if (qoxIsFallbackContext(psCtx))
    {
        if (eErrClass == QE_None)
            qoxSetErrorContextSlot(&g_sNoErrorContext, nullptr);
        else if (eErrClass == QE_Warning)
            qoxSetErrorContextSlot(&g_sWarningContext, nullptr);
        else if (eErrClass == QE_Failure)
            qoxSetErrorContextSlot(&g_sFailureContext, nullptr);
        return;
    }
    if (pszMsg == nullptr)
        pszMsg = "";
    size_t nLen = strlen(pszMsg);
    const size_t nMax = static_cast<size_t>(psCtx->nLastErrMsgMax) - 1;
    if (nLen > nMax)
        nLen = nMax;
    // The message may be the context's own (an error state keeper of this
    // thread restoring what it read): memmove.
    memmove(qoxErrMsg(psCtx), pszMsg, nLen);
    qoxErrMsg(psCtx)[nLen] = '\0';
    psCtx->nLastErrNo = err_no;
    psCtx->eLastErrType = eErrClass;
}

QOXErrorNum QOXGetLastErrorNo(void)
{
    QOXErrorContext *psCtx = qoxGetErrorContext();
    return psCtx != nullptr ? psCtx->nLastErrNo : 0;
}

QOXErr QOXGetLastErrorType(void)
{
    QOXErrorContext *psCtx = qoxGetErrorContext();
    return psCtx != nullptr ? psCtx->eLastErrType : QE_None;
}

const char *QOXGetLastErrorMsg(void)
{
    QOXErrorContext *psCtx = qoxGetErrorContext();
    return psCtx != nullptr ? qoxErrMsg(psCtx) : "";
}

uint32_t QOXGetErrorCounter(void)
{
    QOXErrorContext *psCtx = qoxGetErrorContext();
    return psCtx != nullptr ? psCtx->nErrorCounter : 0;
}

void QOXTurnFailureIntoWarning(int bOn)
{
    QOXErrorContext *psCtx = qoxGetUsableErrorContext();
    if (psCtx == nullptr)
    {
        fprintf(stderr, "QOXTurnFailureIntoWarning() failed.\n");
        return;
    }
    psCtx->nFailureIntoWarning += bOn ? 1 : -1;
    if (psCtx->nFailureIntoWarning < 0)
    {
        QOXDebug("QOX", "Wrong nesting of QOXTurnFailureIntoWarning(TRUE) / "
                        "QOXTurnFailureIntoWarning(FALSE)");
    }
}

/* ======================================================================== */
/*      Debug messages                                                      */
/* ======================================================================== */

void QOXDebug(const char *pszCategory, const char *pszFormat, ...)
{
    QOXErrorContext *psCtx = qoxGetUsableErrorContext();
    if (psCtx == nullptr)
        return;

    const char *pszDebug = QOXGetConfigOption("QOX_DEBUG", nullptr);
    if (pszDebug == nullptr)
        return;
    if (pszCategory == nullptr)
        pszCategory = "";
    if (pszFormat == nullptr)
        pszFormat = "";

    if (!EQUAL(pszDebug, "ON") && !EQUAL(pszDebug, ""))
    {
        const size_t nLen = strlen(pszCategory);
        size_t i = 0;
        for (; pszDebug[i] != '\0'; ++i)
        {
            if (EQUALN(pszCategory, pszDebug + i, nLen))
                break;
        }
        if (pszDebug[i] == '\0')
            return;
    }

    char *pszMessage = static_cast<char *>(VUQMalloc(QOX_DEBUG_BUFFER_SIZE));
    if (pszMessage == nullptr)
        return;
    pszMessage[0] = '\0';

    if (QOXGetConfigOption("QOX_TIMESTAMP", nullptr) != nullptr)
    {
        std::call_once(g_oTimestampStartOnce,
                       []() { gettimeofday(&g_sTimestampStart, nullptr); });
        struct timeval sNow;
        gettimeofday(&sNow, nullptr);
        const time_t nNow = sNow.tv_sec;
        char szTime[64] = {};
        if (ctime_r(&nNow, szTime) == nullptr)
            szTime[0] = '\0';
        const size_t nTimeLen = strlen(szTime);
        if (nTimeLen > 0 && szTime[nTimeLen - 1] == '\n')
            szTime[nTimeLen - 1] = '\0';
        const double dfElapsed =
            static_cast<double>(sNow.tv_sec - g_sTimestampStart.tv_sec) +
            static_cast<double>(sNow.tv_usec - g_sTimestampStart.tv_usec) * 1e-6;
        QOXsnprintf(pszMessage, QOX_DEBUG_BUFFER_SIZE, "[%s].%04d, %03.04f: ",
                    szTime, static_cast<int>(sNow.tv_usec / 1000) * 10,
                    dfElapsed);
    }

    size_t nUsed = strlen(pszMessage);
    snprintf(pszMessage + nUsed, QOX_DEBUG_BUFFER_SIZE - nUsed, "%s: ",
             pszCategory);
    nUsed += strlen(pszMessage + nUsed);

    va_list args;
    va_start(args, pszFormat);
    QOXvsnprintf(pszMessage + nUsed, QOX_DEBUG_BUFFER_SIZE - nUsed, pszFormat,
                 args);
    va_end(args);
    pszMessage[QOX_DEBUG_BUFFER_SIZE - 1] = '\0';

    qoxMaskPassword(pszMessage);

    qoxDispatch(psCtx, QE_Debug, QOXE_NoError, pszMessage);

    VUQFree(pszMessage);
}

/* ======================================================================== */
/*      Handlers                                                            */
/* ======================================================================== */

void QOXPushErrorHandler(QOXErrorHandler pfnErrorHandlerNew)
{
    QOXPushErrorHandlerEx(pfnErrorHandlerNew, nullptr);
}

void QOXPushErrorHandlerEx(QOXErrorHandler pfnErrorHandlerNew, void *pUserData)
{
    QOXErrorContext *psCtx = qoxGetUsableErrorContext();
    if (psCtx == nullptr)
    {
        fprintf(stderr, "QOXPushErrorHandlerEx() failed.\n");
        return;
    }
    QOXErrorHandlerNode *psNode = static_cast<QOXErrorHandlerNode *>(
        QOXMalloc(sizeof(QOXErrorHandlerNode)));
    psNode->psNext = psCtx->psHandlerStack;
    psNode->pUserData = pUserData;
    psNode->pfnHandler = pfnErrorHandlerNew;
    psNode->bCatchDebug = true;
    psCtx->psHandlerStack = psNode;
}

void QOXPopErrorHandler(void)
{
    QOXErrorContext *psCtx = qoxGetUsableErrorContext();
    if (psCtx == nullptr)
    {
        fprintf(stderr, "QOXPopErrorHandler() failed.\n");
        return;
    }
    QOXErrorHandlerNode *psNode = psCtx->psHandlerStack;
    if (psNode == nullptr)
        return;
    psCtx->psHandlerStack = psNode->psNext;
    VUQFree(psNode);
}

void QOXSetCurrentErrorHandlerCatchDebug(int bCatchDebug)
{
    QOXErrorContext *psCtx = qoxGetUsableErrorContext();
    if (psCtx == nullptr)
    {
        fprintf(stderr, "QOXSetCurrentErrorHandlerCatchDebug() failed.\n");
        return;
    }
    if (psCtx->psHandlerStack != nullptr)
        psCtx->psHandlerStack->bCatchDebug = bCatchDebug != 0;
    else
        g_bCatchDebug = bCatchDebug != 0;
}

QOXErrorHandler QOXSetErrorHandler(QOXErrorHandler pfnErrorHandlerNew)
{
    return QOXSetErrorHandlerEx(pfnErrorHandlerNew, nullptr);
}

QOXErrorHandler QOXSetErrorHandlerEx(QOXErrorHandler pfnErrorHandlerNew,
                                     void *pUserData)
{
    QOXErrorContext *psCtx = qoxGetUsableErrorContext();
    if (psCtx == nullptr)
    {
        fprintf(stderr, "QOXSetErrorHandlerEx() failed.\n");
        return nullptr;
    }
    if (psCtx->psHandlerStack != nullptr)
    {
        QOXDebug("QOX", "QOXSetErrorHandler() called with an error handler on "
                        "the local stack.  New error handler will not be used "
                        "immediately.");
    }
    QOXMutexHolder oHolder(QOXGetStaticMutex(&g_ahErrorMutex), 1000.0,
                           __FILE__, __LINE__);
    QOXErrorHandler pfnOld = g_pfnErrorHandler;
    g_pfnErrorHandler = pfnErrorHandlerNew;
    g_pErrorHandlerUserData = pUserData;
    return pfnOld;
}

void *QOXGetErrorHandlerUserData(void)
{
    int bMemoryError = FALSE;
    void **ppUserData = static_cast<void **>(
        QOXGetTLSEx(QTLS_ERRORHANDLERUSERDATA, &bMemoryError));
    if (bMemoryError)
        return nullptr;
    if (ppUserData != nullptr)
        return *ppUserData;

    QOXErrorContext *psCtx = qoxGetErrorContext();
    if (psCtx != nullptr && psCtx->psHandlerStack != nullptr)
        return psCtx->psHandlerStack->pUserData;

    QOXMutexHolder oHolder(QOXGetStaticMutex(&g_ahErrorMutex), 1000.0,
                           __FILE__, __LINE__);
    return g_pErrorHandlerUserData;
}

int QOXIsDefaultErrorHandlerCatchingDebug(void)
{
    QOXErrorContext *psCtx = qoxGetErrorContext();
    if (psCtx != nullptr && psCtx->psHandlerStack != nullptr)
        return FALSE;
    if (!g_bCatchDebug)
        return FALSE;
    QOXMutexHolder oHolder(QOXGetStaticMutex(&g_ahErrorMutex), 1000.0,
                           __FILE__, __LINE__);
    return g_pfnErrorHandler == QOXDefaultErrorHandler ? TRUE : FALSE;
}

void QOXInstallErrorHandlerAccumulator(
    std::vector<QOXErrorHandlerAccumulatorStruct> &aoErrors)
{
    QOXPushErrorHandlerEx(qoxErrorHandlerAccumulator, &aoErrors);
}

void QOXUninstallErrorHandlerAccumulator()
{
    QOXPopErrorHandler();
}

QOXErrorStateKeeper::QOXErrorStateKeeper()
    : m_nLastErrorNum(QOXGetLastErrorNo()),
      m_nLastErrorType(QOXGetLastErrorType()),
      m_osLastErrorMsg(QOXGetLastErrorMsg())
{
}

QOXErrorStateKeeper::~QOXErrorStateKeeper()
{
    QOXErrorSetState(m_nLastErrorType, m_nLastErrorNum,
                     m_osLastErrorMsg.c_str());
}

void QOXCleanupErrorMutex(void)
{
    QOXDestroyMutex(g_ahErrorMutex.exchange(nullptr));
    std::lock_guard<std::mutex> oGuard(g_oLogStreamMutex);
    if (g_fpLog != nullptr && g_fpLog != stderr)
        fclose(g_fpLog);
    g_fpLog = nullptr;
    g_bLogStreamChosen = false;
}

/* ======================================================================== */
/*      The standard handlers                                               */
/* ======================================================================== */

void QOX_STDCALL QOXDefaultErrorHandler(QOXErr eErrClass, QOXErrorNum nError,
                                        const char *pszErrorMsg)
{
    if (pszErrorMsg == nullptr)
        pszErrorMsg = "";

    int nReport = 0;
    if (eErrClass != QE_Debug)
    {
        nReport = qoxCountReport();
        if (nReport == 0)
            return;
    }

    std::lock_guard<std::mutex> oGuard(g_oLogStreamMutex);
    qoxChooseDefaultLogStreamLocked();
    if (g_fpLog == nullptr)
        return;

    if (eErrClass == QE_Debug)
        fprintf(g_fpLog, "%s\n", pszErrorMsg);
    else if (eErrClass == QE_Warning)
        fprintf(g_fpLog, "Warning %d: %s\n", nError, pszErrorMsg);
    else
        fprintf(g_fpLog, "ERROR %d%s %s\n", nError, g_szErrorSeparator,
                pszErrorMsg);

    if (eErrClass != QE_Debug && g_nMaxErrorReports > 0 &&
        nReport == g_nMaxErrorReports)
    {
        fprintf(g_fpLog,
                "More than %d errors or warnings have been reported. "
                "No more will be reported from now.\n",
                g_nMaxErrorReports);
    }
    fflush(g_fpLog);
}

void QOX_STDCALL QOXQuietErrorHandler(QOXErr eErrClass, QOXErrorNum nError,
                                      const char *pszErrorMsg)
{
    if (eErrClass == QE_Debug)
        QOXDefaultErrorHandler(eErrClass, nError, pszErrorMsg);
}

void QOX_STDCALL QOXLoggingErrorHandler(QOXErr eErrClass, QOXErrorNum nError,
                                        const char *pszErrorMsg)
{
    if (pszErrorMsg == nullptr)
        pszErrorMsg = "";

    std::lock_guard<std::mutex> oGuard(g_oLogStreamMutex);
    qoxChooseLoggingStreamLocked();
    if (g_fpLog == nullptr)
        return;

    if (eErrClass == QE_Debug)
        fprintf(g_fpLog, "%s\n", pszErrorMsg);
    else if (eErrClass == QE_Warning)
        fprintf(g_fpLog, "Warning %d: %s\n", nError, pszErrorMsg);
    else
        fprintf(g_fpLog, "ERROR %d: %s\n", nError, pszErrorMsg);
    fflush(g_fpLog);
}
