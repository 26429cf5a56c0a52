/*
 * qox_error.h: the per-thread error state, handler stacks, the debug channel
 * and the boundary helpers of the flat interface.
 */
#ifndef QOX_ERROR_H_INCLUDED
#define QOX_ERROR_H_INCLUDED

#include "qox_port.h"

QOX_C_START

/** Class of a report: how bad it is. */
typedef enum
{
    QE_None = 0,
    QE_Debug = 1,
    QE_Warning = 2,
    QE_Failure = 3,
    QE_Fatal = 4
} QOXErr;

/** Number of a report: what kind of problem it is. */
typedef int QOXErrorNum;

#define QOXE_NoError 0
#define QOXE_Generic 1
#define QOXE_NoMemory 2
#define QOXE_FileAccess 3
#define QOXE_CannotOpen 4
#define QOXE_BadArgument 5
#define QOXE_Unsupported 6
#define QOXE_AssertFailed 7
#define QOXE_ReadOnly 8
#define QOXE_Interrupted 9
#define QOXE_NullObject 10

/** Receives one report: class, number and message text (owned by the
 * caller of the handler, valid only during the call). */
typedef void(QOX_STDCALL *QOXErrorHandler)(QOXErr, QOXErrorNum, const char *);

/** Records a report as the calling thread's last error and passes it to the
 * thread's top handler, else to the global one. A fatal report ends the
 * process after the handlers ran. */
void QOX_DLL QOXError(QOXErr eErrClass, QOXErrorNum err_no,
                      QOX_FORMAT_STRING(const char *fmt), ...)
    QOX_PRINT_FUNC_FORMAT(3, 4);
void QOX_DLL QOXErrorV(QOXErr eErrClass, QOXErrorNum err_no, const char *fmt,
                       va_list args);
/** For when nothing more may be allocated: reports the message once, writes
 * "FATAL: message" to the standard error stream and aborts. */
void QOX_DLL QOXEmergencyError(const char *pszMessage) QOX_NO_RETURN;
/** Clears the calling thread's last error and its error counter. */
void QOX_DLL QOXErrorReset(void);
QOXErrorNum QOX_DLL QOXGetLastErrorNo(void);
QOXErr QOX_DLL QOXGetLastErrorType(void);
/** The calling thread's last message, owned by the error context, valid
 * until the thread's next report. Never null. */
const char QOX_DLL *QOXGetLastErrorMsg(void);
/** Reports recorded by the calling thread since its last reset. */
uint32_t QOX_DLL QOXGetErrorCounter(void);
/** Sets the calling thread's last error without dispatching anything. */
void QOX_DLL QOXErrorSetState(QOXErr eErrClass, QOXErrorNum err_no,
                              const char *pszMsg);

/** Debug message, printed only when "QOX_DEBUG" is "ON", empty, or holds
 * the category anywhere in its value. */
void QOX_DLL QOXDebug(const char *pszCategory,
                      QOX_FORMAT_STRING(const char *pszFormat), ...)
    QOX_PRINT_FUNC_FORMAT(2, 3);

/** While more TRUE than FALSE calls were made on this thread, its
 * failures are reported as warnings. */
void QOX_DLL QOXTurnFailureIntoWarning(int bOn);

/* The standard handlers. The default one writes to the standard error
 * stream or the file named by "QOX_LOG"; the quiet one keeps only debug
 * messages; the logging one writes to a fresh, numbered log file. */

void QOX_DLL QOX_STDCALL QOXDefaultErrorHandler(QOXErr, QOXErrorNum,
                                                const char *);
void QOX_DLL QOX_STDCALL QOXQuietErrorHandler(QOXErr, QOXErrorNum,
                                              const char *);
void QOX_DLL QOX_STDCALL QOXLoggingErrorHandler(QOXErr, QOXErrorNum,
                                                const char *);

/** Replaces the process-wide handler (null drops what reaches it); returns
 * the previous one. */
QOXErrorHandler QOX_DLL QOXSetErrorHandler(QOXErrorHandler);
QOXErrorHandler QOX_DLL QOXSetErrorHandlerEx(QOXErrorHandler, void *);
/** Pushes a handler on the calling thread's stack; pop it with
 * QOXPopErrorHandler on the same thread. */
void QOX_DLL QOXPushErrorHandler(QOXErrorHandler);
void QOX_DLL QOXPushErrorHandlerEx(QOXErrorHandler, void *);
void QOX_DLL QOXSetCurrentErrorHandlerCatchDebug(int bCatchDebug);
void QOX_DLL QOXPopErrorHandler(void);
/** User data of the handler running on this thread; outside a handler, of
 * the top handler, else of the global one. */
void QOX_DLL *QOXGetErrorHandlerUserData(void);
int QOX_DLL QOXIsDefaultErrorHandlerCatchingDebug(void);

/** Destroys the error mutex and closes the log file. Run at library unload. */
void QOX_DLL QOXCleanupErrorMutex(void);

void QOX_DLL _QOXAssert(const char *pszExpression, const char *pszFile,
                        int iLine) QOX_NO_RETURN;

QOX_C_END

#ifdef DEBUG
#define QOXAssert(expr) ((expr) ? (void)0 : _QOXAssert(#expr, __FILE__, __LINE__))
#else
#define QOXAssert(expr) ((void)0)
#endif

/*
 * Null-handle checks of the flat interface. Every flat function starts with
 * one of these for each handle argument: on null it reports
 * "Pointer '%s' is NULL in '%s'.\n" and returns the function's neutral value.
 */
#define VALIDATE_POINTER_ERR QOXE_NullObject

#define VALIDATE_POINTER0(ptr, func)                                          \
    do                                                                        \
    {                                                                         \
        if ((ptr) == QOX_NULLPTR)                                                 \
        {                                                                     \
            QOXError(QE_Failure, VALIDATE_POINTER_ERR,                        \
                     "Pointer '%s' is NULL in '%s'.\n", #ptr, (func));        \
            return;                                                           \
        }                                                                     \
    } while (0)

#define VALIDATE_POINTER1(ptr, func, rc)                                      \
    do                                                                        \
    {                                                                         \
        if ((ptr) == QOX_NULLPTR)                                                 \
        {                                                                     \
            QOXError(QE_Failure, VALIDATE_POINTER_ERR,                        \
                     "Pointer '%s' is NULL in '%s'.\n", #ptr, (func));        \
            return (rc);                                                      \
        }                                                                     \
    } while (0)

#ifdef __cplusplus
#include <string>
#include <vector>

/** One report caught by an error accumulator. */
struct QOX_DLL QOXErrorHandlerAccumulatorStruct
{
    QOXErr type = QE_None;
    QOXErrorNum no = QOXE_NoError;
    std::string msg{};

    QOXErrorHandlerAccumulatorStruct() = default;
    QOXErrorHandlerAccumulatorStruct(QOXErr eErrIn, QOXErrorNum noIn,
                                     const char *msgIn)
        : type(eErrIn), no(noIn), msg(msgIn)
    {
    }
};

void QOX_DLL QOXInstallErrorHandlerAccumulator(
    std::vector<QOXErrorHandlerAccumulatorStruct> &aoErrors);
void QOX_DLL QOXUninstallErrorHandlerAccumulator();

/** Saves the calling thread's last error (number, class, message) and puts
 * it back when the scope ends. */
class QOX_DLL QOXErrorStateKeeper
{
  public:
    QOXErrorStateKeeper();
    ~QOXErrorStateKeeper();

    QOXErrorStateKeeper(const QOXErrorStateKeeper &) = delete;
    QOXErrorStateKeeper &operator=(const QOXErrorStateKeeper &) = delete;

  private:
    QOXErrorNum m_nLastErrorNum;
    QOXErr m_nLastErrorType;
    std::string m_osLastErrorMsg{};
};

/** Pushes a handler for the life of a scope. */
class QOX_DLL QOXErrorHandlerScope
{
  public:
    explicit QOXErrorHandlerScope(QOXErrorHandler pfnHandler,
                                  void *pUserData = nullptr)
    {
        QOXPushErrorHandlerEx(pfnHandler, pUserData);
    }
    ~QOXErrorHandlerScope()
    {
        QOXPopErrorHandler();
    }
    QOXErrorHandlerScope(const QOXErrorHandlerScope &) = delete;
    QOXErrorHandlerScope &operator=(const QOXErrorHandlerScope &) = delete;
};
#endif /* __cplusplus */

#endif /* QOX_ERROR_H_INCLUDED */
