/*
 * zek_xerces_p.h: the one bridge between the library and the Xerces-C
 * parser: use-counted initialisation, memory managers with per-thread
 * budgets, input from virtual-file handles, remote resources through the
 * virtual file layer, and UTF-16 to UTF-8 conversion.
 */
#ifndef ZEK_XERCES_P_H_INCLUDED
#define ZEK_XERCES_P_H_INCLUDED

#include "qox_port.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/XercesDefs.hpp>

/** Takes one use of the parser library; true when it is usable. Every
 * successful call is paired with ZEKDeinitializeXerces. */
bool QOX_DLL ZEKInitializeXerces(void);
/** Drops one use; the last one terminates the library unless
 * ZEK_XERCES_TERMINATE is false. */
void QOX_DLL ZEKDeinitializeXerces(void);

/** Budgets of the calling thread's parser allocations: nMaxMemAlloc bytes
 * and dfTimeoutSecond seconds, 0 for no limit. A budget that runs out
 * reports its message (when any) once and throws the parser's
 * out-of-memory exception into the parse. */
void QOX_DLL ZEKStartXercesLimitsForThisThread(uint64_t nMaxMemAlloc,
                                               const char *pszMsgMaxMemAlloc,
                                               double dfTimeoutSecond,
                                               const char *pszMsgTimeout);
/** Removes the calling thread's budgets; nothing when it has none. */
void QOX_DLL ZEKStopXercesLimitsForThisThread(void);

/** New input source reading fp from its current position. The caller keeps
 * fp, which stays open while parsing; the source is parsed once. */
XERCES_CPP_NAMESPACE::InputSource QOX_DLL *
ZEKCreateXercesInputSource(VUQLFILE *fp);
/** Destroys an input source of ZEKCreateXercesInputSource; null is fine. */
void QOX_DLL ZEKDestroyXercesInputSource(XERCES_CPP_NAMESPACE::InputSource *is);

/** Destroys the bridge mutex; called once at library shutdown. */
void QOX_DLL ZEKXercesMutexCleanup(void);

namespace ZEK
{
/** UTF-8 of at most nLimitingChars UTF-16 code units of panXMLString (all
 * of them up to the terminating zero when negative), written into osRet,
 * which is returned. A null text gives "(null)". */
QOXString QOX_DLL &transcode(const char16_t *panXMLString, QOXString &osRet,
                             int nLimitingChars = -1);
/** As above, into a new string. */
QOXString QOX_DLL transcode(const char16_t *panXMLString,
                            int nLimitingChars = -1);
}  // namespace ZEK

#endif /* ZEK_XERCES_P_H_INCLUDED */
