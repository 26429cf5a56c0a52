/*
 * qox_vuq_error.h: the file layer's last error, kept per thread.
 *
 * Opening a file must not raise a runtime error by itself (callers probe for
 * files that may not exist). A handler asked to records why an open failed
 * here instead, and the caller decides afterwards whether to report it with
 * VUQToQOXError. Nothing clears the record automatically: call
 * VUQErrorReset before the call whose failure you want to tell apart.
 */
#ifndef QOX_VUQ_ERROR_H_INCLUDED
#define QOX_VUQ_ERROR_H_INCLUDED

#include "qox_port.h"
#include "qox_error.h"

QOX_C_START

/** Number of a file-layer error. */
typedef int VUQErrorNum;

/** No error recorded. */
#define VUQE_NoError 0
/** A file failed to open; the message says why. */
#define VUQE_OpenFailure 1

/** Records a printf-style message and the number as the calling thread's
 * last file-layer error. */
void QOX_DLL VUQError(VUQErrorNum err_no, QOX_FORMAT_STRING(const char *fmt),
                      ...) QOX_PRINT_FUNC_FORMAT(2, 3);
/** Forgets the calling thread's last file-layer error. */
void QOX_DLL VUQErrorReset(void);
/** The calling thread's last file-layer error number, VUQE_NoError when
 * none. */
VUQErrorNum QOX_DLL VUQGetLastErrorNo(void);
/** The calling thread's last file-layer error message ("" when none); owned
 * by the thread's record, valid until its next VUQError. */
const char QOX_DLL *VUQGetLastErrorMsg(void);
/** Reports the last file-layer error through QOXError with class eErrClass
 * (file-layer number 1 takes eDefaultErrorNo) and returns TRUE; returns
 * FALSE and reports nothing when no error is recorded. The record is left
 * as it is. */
int QOX_DLL VUQToQOXError(QOXErr eErrClass, QOXErrorNum eDefaultErrorNo);

QOX_C_END

#endif /* QOX_VUQ_ERROR_H_INCLUDED */
