/*
 * qox_progress.h: the standard progress functions.
 *
 * A long operation takes a progress function and its user data and calls it
 * with the fraction done (0 to 1) and an optional message; a zero result asks
 * the operation to stop.
 */
#ifndef QOX_PROGRESS_H_INCLUDED
#define QOX_PROGRESS_H_INCLUDED

#include "qox_port.h"

#ifndef VOXA_PROGRESS_FUNC_DEFINED
#define VOXA_PROGRESS_FUNC_DEFINED
/** Progress function: fraction done (0..1), optional message, user data;
 * returns non-zero to go on. */
typedef int(QOX_STDCALL *VOXAProgressCallback)(double dfComplete,
                                               const char *pszMessage,
                                               void *pProgressArg);
#endif

QOX_C_START

/** Does nothing; always TRUE. */
int QOX_DLL QOX_STDCALL VOXADummyProgress(double dfComplete,
                                          const char *pszMessage,
                                          void *pProgressArg);

/** Prints "0...10...20 ... 100 - done." to the standard output stream as the
 * fraction grows; always TRUE. The line is process-wide: one at a time. The
 * message and user data are ignored. */
int QOX_DLL QOX_STDCALL VOXATermProgress(double dfComplete,
                                         const char *pszMessage,
                                         void *pProgressArg);

/** Forwards minimum + dfComplete * (maximum - minimum) and the message to
 * the function wrapped by pData, a record made by VOXACreateScaledProgress;
 * a null record gives TRUE. */
int QOX_DLL QOX_STDCALL VOXAScaledProgress(double dfComplete,
                                           const char *pszMessage,
                                           void *pData);

/** A record mapping a sub-operation's 0..1 onto dfMin..dfMax of pfnProgress,
 * to be passed as user data together with VOXAScaledProgress. Null when
 * pfnProgress is null or VOXADummyProgress: the sub-operation then needs no
 * progress. A range narrower than 1e-7 becomes dfMin..dfMin + 0.01. The
 * caller frees it with VOXADestroyScaledProgress. */
void QOX_DLL *VOXACreateScaledProgress(double dfMin, double dfMax,
                                       VOXAProgressCallback pfnProgress,
                                       void *pData);

/** Frees a record of VOXACreateScaledProgress; null is ignored. */
void QOX_DLL VOXADestroyScaledProgress(void *pData);

QOX_C_END

#endif /* QOX_PROGRESS_H_INCLUDED */
