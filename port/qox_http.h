/*
 * qox_http.h: the one door through which the library asks for anything
 * over the network, the multipart MIME splitter, and the OAuth2 helpers
 * that ride on it.
 *
 * This build carries no network transport. A request is answered by an
 * in-memory file standing in for the URL (when "QOX_CURL_ENABLE_VUQMEM" is
 * on), or by a fetch hook the application installed; everything else fails
 * with "VOXA/ZEK not compiled with libcurl support, remote requests not
 * supported.".
 */
#ifndef QOX_HTTP_H_INCLUDED
#define QOX_HTTP_H_INCLUDED

#include "qox_port.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq.h"

QOX_C_START

/** One part of a multipart body. */
typedef struct
{
    /** name=value entries of the part's "Content-" headers; owned by the
     * response. */
    char **headers;
    /** Start of the part's bytes inside the response's data; not owned. */
    unsigned char *data;
    int dataLength;
} QOXHTTPMimePart;

/** What a fetch gives back. Allocated zeroed with QOXCalloc, every buffer
 * in it with the runtime's allocators; the caller frees it with
 * QOXHTTPDestroyResult. A caller may take `data` over by setting the field
 * to null before destroying the record (it then frees it with VUQFree). */
typedef struct
{
    /** 0 on success; non-zero on failure (1 for a missing in-memory URL). */
    int status;
    /** MIME type of the body, or null. */
    char *contentType;
    /** Why the request failed, or null. */
    char *errorText;
    /** Bytes in `data`, not counting the terminating NUL byte. */
    int dataLength;
    /** Allocated size of `data` when a hook tracks it; unused here. */
    int dataCapacity;
    /** The body followed by one NUL byte, or null when there is none. */
    unsigned char *data;
    /** Response headers as name=value entries. */
    char **headers;
    /** Entries of `mimeParts`; 0 until QOXHTTPParseMultipartMime ran. */
    int mimePartCount;
    QOXHTTPMimePart *mimeParts;
} QOXHTTPResponse;

/** The caller's write callback; handed to fetch hooks unchanged. */
typedef size_t (*QOXHTTPDataSink)(void *pBuffer, size_t nSize, size_t nMemb,
                                  void *pWriteArg);

/** A fetch hook: answers a request with a new record (allocated with the
 * runtime's allocators, since the caller frees it with
 * QOXHTTPDestroyResult), or returns null to let the next hook try. */
typedef QOXHTTPResponse *(*QOXHTTPFetchHook)(
    const char *pszURL, QSLConstList papszOptions,
    VOXAProgressCallback pfnProgress, void *pProgressArg,
    QOXHTTPDataSink pfnWrite, void *pWriteArg, void *pUserData);

/** 0: this build has no network transport. */
int QOX_DLL QOXHTTPEnabled(void);
/** Nothing to release in this build. */
void QOX_DLL QOXHTTPCleanup(void);

/** QOXHTTPFetchEx without progress callback nor data sink. */
QOXHTTPResponse QOX_DLL *QOXHTTPFetch(const char *pszURL,
                                      QSLConstList papszOptions);
/** Serves the request from an in-memory pseudo-URL or a fetch hook. Returns
 * a record that the caller frees with QOXHTTPDestroyResult, or null after a
 * report. */
QOXHTTPResponse QOX_DLL *QOXHTTPFetchEx(const char *pszURL,
                                        QSLConstList papszOptions,
                                        VOXAProgressCallback pfnProgress,
                                        void *pProgressArg,
                                        QOXHTTPDataSink pfnWrite,
                                        void *pWriteArg);
/** Not available in this build: reports and returns null. */
QOXHTTPResponse QOX_DLL **QOXHTTPMultiFetch(const char *const *papszURL,
                                            int nURLCount,
                                            int nMaxSimultaneous,
                                            QSLConstList papszOptions);

/** Frees a record with everything it owns; null is ignored. */
void QOX_DLL QOXHTTPDestroyResult(QOXHTTPResponse *psResult);
/** Frees each non-null record of the array, then the array (from
 * QOXMalloc); a null array is ignored. */
void QOX_DLL QOXHTTPDestroyMultiResult(QOXHTTPResponse **papsResults,
                                       int nCount);

/** Splits the body into `mimeParts` at the boundary named in the content
 * type. TRUE on success (and at once when already split); FALSE after a
 * report, keeping the parts found so far. */
int QOX_DLL QOXHTTPParseMultipartMime(QOXHTTPResponse *psResult);

/** Sets the process-wide hook (null removes it). Not synchronised: install
 * it before requests start. */
void QOX_DLL QOXHTTPSetFetchCallback(QOXHTTPFetchHook pfnHook,
                                     void *pUserData);
/** Pushes a hook on the calling thread's stack, consulted before the
 * process-wide one, most recent first. FALSE when the thread's storage
 * cannot hold it. */
int QOX_DLL QOXHTTPPushFetchCallback(QOXHTTPFetchHook pfnHook,
                                     void *pUserData);
/** Pops the calling thread's most recent hook; FALSE after a report when
 * none is left. */
int QOX_DLL QOXHTTPPopFetchCallback(void);

/* Hooks of the network file handlers, which this build does not have. */

/** Called when an "AWS_" option changes; nothing is cached to drop. */
void QOX_DLL VUQCurlCredentialsChanged(void);

/** Observer of the bytes a network handle receives: returns TRUE to go on
 * reading, FALSE to stop. */
typedef int (*VUQCurlReadCbkFunc)(void *pabyBuffer, size_t nBufferSize,
                                  void *pUserData);
/** Declines: no handle of this build streams from the network. 0. */
int QOX_DLL VUQCurlInstallReadCallback(VUQLFILE *fp,
                                       VUQCurlReadCbkFunc pfnReadCbk,
                                       void *pUserData,
                                       int bStopOnInterruptUntilUninstall);
/** Nothing was installed: 0. */
int QOX_DLL VUQCurlUninstallReadCallback(VUQLFILE *fp);

/* ------------------------------------------------------------------------ */
/*      OAuth2 credentials                                                  */
/* ------------------------------------------------------------------------ */

/* Every request goes through QOXHTTPFetch. Strings returned are new and the
 * caller frees them with VUQFree; lists with QSLDestroy. */

/** The URL at which a user grants access for the scope. */
char QOX_DLL *GOA2GetAuthorizationURL(const char *pszScope);
/** Exchanges an authorisation code for a refresh token; null after a
 * report. */
char QOX_DLL *GOA2GetRefreshToken(const char *pszAuthToken,
                                  const char *pszScope);
/** Exchanges a refresh token for an access token with the configured client
 * identifier and secret; null after a report. */
char QOX_DLL *GOA2GetAccessToken(const char *pszRefreshToken);
/** The token response (name=value list) for a service account, or null.
 * Needs an RSA signature, which this build cannot make: always null after
 * the signing function's report. */
char QOX_DLL **GOA2GetAccessTokenFromServiceAccount(
    const char *pszPrivateKey, const char *pszClientEmail,
    const char *pszScope, QSLConstList papszAdditionalClaims,
    QSLConstList papszOptions);
/** The token response (name=value list) of the cloud VM's metadata
 * service, or null. The option URL overrides the service address. */
char QOX_DLL **GOA2GetAccessTokenFromCloudEngineVM(QSLConstList papszOptions);

QOX_C_END

#endif /* QOX_HTTP_H_INCLUDED */
