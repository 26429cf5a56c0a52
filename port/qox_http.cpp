/*
 * qox_http.cpp: the fetch front end without a transport, its hook stacks,
 * and the multipart MIME splitter.
 */
#include "qox_http.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <climits>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace
{

const char *const kNoTransportMessage =
    "VOXA/ZEK not compiled with libcurl support, remote requests not "
    "supported.";

struct QOXHTTPHookEntry
{
    QOXHTTPFetchHook pfnHook;
    void *pUserData;
};

using QOXHTTPHookStack = std::vector<QOXHTTPHookEntry>;

// Installed before requests start, as the header says; no lock.
QOXHTTPFetchHook g_pfnGlobalFetchHook = nullptr;
void *g_pGlobalFetchHookUserData = nullptr;

void QOXHTTPFreeHookStack(void *pData)
{
    delete static_cast<QOXHTTPHookStack *>(pData);
}

QOXHTTPHookStack *QOXHTTPGetHookStack(int *pbMemoryError)
{
    return static_cast<QOXHTTPHookStack *>(
        QOXGetTLSEx(QTLS_HTTPFETCHCALLBACK, pbMemoryError));
}

// Answers a "/vuqmem/" pseudo-URL from the in-memory file whose name is the
// URL followed by the request options that select among several answers.
QOXHTTPResponse *QOXHTTPFetchFromMemFile(const char *pszURL,
                                         QSLConstList papszOptions)
{
    QOXString osKey(pszURL);
    const char *pszCustomRequest =
        QSLFetchNameValue(papszOptions, "CUSTOMREQUEST");
    if (pszCustomRequest != nullptr)
    {
        osKey += "&CUSTOMREQUEST=";
        osKey += pszCustomRequest;
    }
    const char *pszUserPwd = QSLFetchNameValue(papszOptions, "USERPWD");
    if (pszUserPwd != nullptr)
    {
        osKey += "&USERPWD=";
        osKey += pszUserPwd;
    }
    const char *pszPostFields = QSLFetchNameValue(papszOptions, "POSTFIELDS");
    if (pszPostFields != nullptr)
    {
        osKey += "&POSTFIELDS=";
        osKey += pszPostFields;
    }
    const char *pszHeaders = QSLFetchNameValue(papszOptions, "HEADERS");
    if (pszHeaders != nullptr &&
        QOXTestBool(
            QOXGetConfigOption("QOX_CURL_VUQMEM_PRINT_HEADERS", "FALSE")))
    {
        osKey += "&HEADERS=";
        osKey += pszHeaders;
    }

    QOXHTTPResponse *psResult =
        static_cast<QOXHTTPResponse *>(QOXCalloc(1, sizeof(QOXHTTPResponse)));

    vuq_l_offset nLength = 0;
    const unsigned char *pabyData =
        VUQGetMemFileBuffer(osKey.c_str(), &nLength, FALSE);
    // An empty in-memory file may have no buffer at all: only a failed
    // stat tells a missing file apart.
    VUQStatRecord sStat;
    if (pabyData == nullptr && VUQStatL(osKey.c_str(), &sStat) != 0)
    {
        // The key may carry credentials taken from the options: only the
        // URL goes to the log.
        QOXDebug("HTTP", "Cannot find %s", pszURL);
        psResult->status = 1;
        psResult->errorText = QOXStrdup(QOXSPrintf("HTTP error code : %d", 404));
        QOXError(QE_Failure, QOXE_Generic, "%s", psResult->errorText);
        return psResult;
    }
    if (pabyData != nullptr && nLength > 0)
    {
        if (nLength >= static_cast<vuq_l_offset>(INT_MAX))
        {
            psResult->status = 1;
            psResult->errorText = QOXStrdup("In-memory answer too large");
            QOXError(QE_Failure, QOXE_Generic, "%s", psResult->errorText);
            return psResult;
        }
        const size_t nSize = static_cast<size_t>(nLength);
        psResult->data = static_cast<unsigned char *>(QOXMalloc(nSize + 1));
        memcpy(psResult->data, pabyData, nSize);
        psResult->data[nSize] = '\0';
        psResult->dataLength = static_cast<int>(nSize);
    }

    // A stored answer may start with its own content-type line.
    const char *pszBody = reinterpret_cast<const char *>(psResult->data);
    if (pszBody != nullptr && STARTS_WITH(pszBody, "Content-Type: "))
    {
        const char *pszStart = pszBody + strlen("Content-Type: ");
        const char *pszEnd = strchr(pszStart, '\r');
        if (pszEnd == nullptr)
            pszEnd = strchr(pszStart, '\n');
        if (pszEnd != nullptr)
        {
            psResult->contentType = QOXStrdup(
                std::string(pszStart, static_cast<size_t>(pszEnd - pszStart))
                    .c_str());
        }
    }
    return psResult;
}

QOXHTTPResponse *QOXHTTPFetchFromHooks(const char *pszURL,
                                       QSLConstList papszOptions,
                                       VOXAProgressCallback pfnProgress,
                                       void *pProgressArg,
                                       QOXHTTPDataSink pfnWrite,
                                       void *pWriteArg)
{
    int bMemoryError = FALSE;
    QOXHTTPHookStack *poStack = QOXHTTPGetHookStack(&bMemoryError);
    if (poStack != nullptr && !poStack->empty())
    {
        // A copy, since a hook may push or pop while it runs.
        const QOXHTTPHookStack oHooks(*poStack);
        for (auto oIter = oHooks.rbegin(); oIter != oHooks.rend(); ++oIter)
        {
            QOXHTTPResponse *psResult =
                oIter->pfnHook(pszURL, papszOptions, pfnProgress, pProgressArg,
                               pfnWrite, pWriteArg, oIter->pUserData);
            if (psResult != nullptr)
                return psResult;
        }
    }
    QOXHTTPFetchHook pfnGlobal = g_pfnGlobalFetchHook;
    if (pfnGlobal != nullptr)
    {
        return pfnGlobal(pszURL, papszOptions, pfnProgress, pProgressArg,
                         pfnWrite, pWriteArg, g_pGlobalFetchHookUserData);
    }
    return nullptr;
}

// Finds the first nNeedle-byte needle in [pabyStart, pabyStart + nAvail).
const unsigned char *QOXHTTPFindBytes(const unsigned char *pabyStart,
                                      size_t nAvail, const char *pszNeedle,
                                      size_t nNeedle)
{
    if (nNeedle == 0 || nAvail < nNeedle)
        return nullptr;
    for (size_t i = 0; i + nNeedle <= nAvail; ++i)
    {
        if (pabyStart[i] == static_cast<unsigned char>(pszNeedle[0]) &&
            memcmp(pabyStart + i, pszNeedle, nNeedle) == 0)
            return pabyStart + i;
    }
    return nullptr;
}

void QOXHTTPReportMimeError(int nLine)
{
    QOXError(QE_Failure, QOXE_Generic,
             "Error while parsing multipart content (at line %d)", nLine);
}

int QOXHTTPParseMultipartMimeImpl(QOXHTTPResponse *psResult)
{
    if (psResult->mimePartCount > 0)
        return TRUE;

    const char *pszBound = psResult->contentType != nullptr
                               ? strstr(psResult->contentType, "boundary=")
                               : nullptr;
    if (pszBound == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to parse multi-part mime, no boundary setting.");
        return FALSE;
    }

    QOXString osBoundary;
    {
        char **papszTokens = QSLTokenizeStringComplex(
            pszBound + strlen("boundary="), "\n ;", TRUE, FALSE);
        if (QSLCount(papszTokens) == 0 || papszTokens[0][0] == '\0')
        {
            QSLDestroy(papszTokens);
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to parse multi-part mime, boundary not parsable.");
            return FALSE;
        }
        osBoundary = "--";
        osBoundary += papszTokens[0];
        QSLDestroy(papszTokens);
    }

    const unsigned char *const pabyBody = psResult->data;
    const size_t nBodyLength =
        psResult->dataLength > 0 ? static_cast<size_t>(psResult->dataLength)
                                 : 0;
    const unsigned char *pabyFirst =
        pabyBody != nullptr ? QOXHTTPFindBytes(pabyBody, nBodyLength,
                                               osBoundary.c_str(),
                                               osBoundary.size())
                            : nullptr;
    if (pabyFirst == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "No parts found.");
        return FALSE;
    }

    // The body is followed by a NUL byte, so the line scans below stop at
    // its end at the latest.
    const char *pszNext =
        reinterpret_cast<const char *>(pabyFirst) + osBoundary.size();
    while (*pszNext != '\n' && *pszNext != '\r' && *pszNext != '\0')
        pszNext++;
    if (*pszNext == '\r')
        pszNext++;
    if (*pszNext == '\n')
        pszNext++;

    const char *const pszBodyEnd =
        reinterpret_cast<const char *>(pabyBody) + nBodyLength;

    while (true)
    {
        psResult->mimePartCount++;
        psResult->mimeParts = static_cast<QOXHTTPMimePart *>(
            QOXRealloc(psResult->mimeParts, sizeof(QOXHTTPMimePart) *
                                                psResult->mimePartCount));
        QOXHTTPMimePart *psPart =
            &psResult->mimeParts[psResult->mimePartCount - 1];
        memset(psPart, 0, sizeof(QOXHTTPMimePart));

        while (STARTS_WITH_CI(pszNext, "Content-"))
        {
            const char *pszEOL = strchr(pszNext, '\n');
            if (pszEOL == nullptr)
            {
                QOXHTTPReportMimeError(2523);
                return FALSE;
            }
            size_t nLineLen = static_cast<size_t>(pszEOL - pszNext);
            if (nLineLen > 0 && pszNext[nLineLen - 1] == '\r')
                nLineLen--;
            const std::string osLine(pszNext, nLineLen);

            char *pszKey = nullptr;
            const char *pszValue = QOXParseNameValue(osLine.c_str(), &pszKey);
            if (pszKey != nullptr && pszValue != nullptr)
                psPart->headers =
                    QSLSetNameValue(psPart->headers, pszKey, pszValue);
            VUQFree(pszKey);

            pszNext = pszEOL + 1;
        }

        if (pszNext[0] == '\r' && pszNext[1] == '\n')
            pszNext += 2;
        else if (pszNext[0] == '\n')
            pszNext++;

        psPart->data =
            reinterpret_cast<unsigned char *>(const_cast<char *>(pszNext));
        const size_t nAvail =
            pszNext < pszBodyEnd ? static_cast<size_t>(pszBodyEnd - pszNext)
                                 : 0;
        const unsigned char *pabyBoundary = QOXHTTPFindBytes(
            psPart->data, nAvail, osBoundary.c_str(), osBoundary.size());
        if (pabyBoundary == nullptr)
        {
            QOXHTTPReportMimeError(2576);
            return FALSE;
        }

        // The line break before a boundary belongs to the boundary; it is
        // only taken from bytes of this part.
        size_t nPartLength = static_cast<size_t>(pabyBoundary - psPart->data);
        if (nPartLength >= 2 && pabyBoundary[-2] == '\r' &&
            pabyBoundary[-1] == '\n')
            nPartLength -= 2;
        psPart->dataLength = static_cast<int>(nPartLength);

        pszNext = reinterpret_cast<const char *>(pabyBoundary) +
                  osBoundary.size();
        if (STARTS_WITH(pszNext, "--"))
            return TRUE;
        if (*pszNext == '\r')
            pszNext++;
        if (*pszNext != '\n')
        {
            QOXHTTPReportMimeError(2605);
            return FALSE;
        }
        pszNext++;
    }
}

}  // namespace

/************************************************************************/
/*                      Front end without transport                     */
/************************************************************************/

int QOXHTTPEnabled(void)
{
    return FALSE;
}

void QOXHTTPCleanup(void)
{
}

QOXHTTPResponse *QOXHTTPFetch(const char *pszURL, QSLConstList papszOptions)
{
    return QOXHTTPFetchEx(pszURL, papszOptions, nullptr, nullptr, nullptr,
                          nullptr);
}

QOXHTTPResponse *QOXHTTPFetchEx(const char *pszURL, QSLConstList papszOptions,
                                VOXAProgressCallback pfnProgress,
                                void *pProgressArg, QOXHTTPDataSink pfnWrite,
                                void *pWriteArg)
{
    VALIDATE_POINTER1(pszURL, "QOXHTTPFetchEx", nullptr);
    try
    {
        if (STARTS_WITH(pszURL, "/vuqmem/") &&
            QOXTestBool(QOXGetConfigOption("QOX_CURL_ENABLE_VUQMEM", "FALSE")))
        {
            return QOXHTTPFetchFromMemFile(pszURL, papszOptions);
        }

        QOXHTTPResponse *psResult =
            QOXHTTPFetchFromHooks(pszURL, papszOptions, pfnProgress,
                                  pProgressArg, pfnWrite, pWriteArg);
        if (psResult != nullptr)
        {
            // Closing a persistent connection answers nothing.
            if (QSLFetchNameValue(papszOptions, "CLOSE_PERSISTENT") != nullptr)
            {
                QOXHTTPDestroyResult(psResult);
                return nullptr;
            }
            return psResult;
        }
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }

    QOXError(QE_Failure, QOXE_Unsupported, "%s", kNoTransportMessage);
    return nullptr;
}

QOXHTTPResponse **QOXHTTPMultiFetch(const char *const * /*papszURL*/,
                                   int /*nURLCount*/,
                                   int /*nMaxSimultaneous*/,
                                   QSLConstList /*papszOptions*/)
{
    QOXError(QE_Failure, QOXE_Unsupported, "%s", kNoTransportMessage);
    return nullptr;
}

void QOXHTTPDestroyResult(QOXHTTPResponse *psResult)
{
    if (psResult == nullptr)
        return;
    VUQFree(psResult->data);
    VUQFree(psResult->errorText);
    VUQFree(psResult->contentType);
    QSLDestroy(psResult->headers);
    for (int i = 0; i < psResult->mimePartCount; i++)
        QSLDestroy(psResult->mimeParts[i].headers);
    VUQFree(psResult->mimeParts);
    VUQFree(psResult);
}

void QOXHTTPDestroyMultiResult(QOXHTTPResponse **papsResults, int nCount)
{
    if (papsResults == nullptr)
        return;
    for (int i = 0; i < nCount; i++)
        QOXHTTPDestroyResult(papsResults[i]);
    VUQFree(papsResults);
}

/************************************************************************/
/*                              Fetch hooks                             */
/************************************************************************/

void QOXHTTPSetFetchCallback(QOXHTTPFetchHook pfnHook, void *pUserData)
{
    g_pfnGlobalFetchHook = pfnHook;
    g_pGlobalFetchHookUserData = pUserData;
}

int QOXHTTPPushFetchCallback(QOXHTTPFetchHook pfnHook, void *pUserData)
{
    try
    {
        int bMemoryError = FALSE;
        QOXHTTPHookStack *poStack = QOXHTTPGetHookStack(&bMemoryError);
        if (bMemoryError)
            return FALSE;
        if (poStack == nullptr)
        {
            poStack = new QOXHTTPHookStack();
            QOXSetTLSWithFreeFuncEx(QTLS_HTTPFETCHCALLBACK, poStack,
                                    QOXHTTPFreeHookStack, &bMemoryError);
            if (bMemoryError)
            {
                delete poStack;
                return FALSE;
            }
        }
        poStack->push_back({pfnHook, pUserData});
        return TRUE;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return FALSE;
    }
}

int QOXHTTPPopFetchCallback(void)
{
    int bMemoryError = FALSE;
    QOXHTTPHookStack *poStack = QOXHTTPGetHookStack(&bMemoryError);
    if (poStack == nullptr || poStack->empty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "QOXHTTPPushFetchCallback / QOXHTTPPopFetchCallback not "
                 "balanced");
        return FALSE;
    }
    poStack->pop_back();
    return TRUE;
}

/************************************************************************/
/*                          Multipart MIME bodies                       */
/************************************************************************/

int QOXHTTPParseMultipartMime(QOXHTTPResponse *psResult)
{
    VALIDATE_POINTER1(psResult, "QOXHTTPParseMultipartMime", FALSE);
    try
    {
        return QOXHTTPParseMultipartMimeImpl(psResult);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return FALSE;
    }
}

/************************************************************************/
/*                     Inert hooks of network handlers                  */
/************************************************************************/

void VUQCurlCredentialsChanged(void)
{
}

int VUQCurlInstallReadCallback(VUQLFILE * /*fp*/,
                               VUQCurlReadCbkFunc /*pfnReadCbk*/,
                               void * /*pUserData*/,
                               int /*bStopOnInterruptUntilUninstall*/)
{
    return FALSE;
}

int VUQCurlUninstallReadCallback(VUQLFILE * /*fp*/)
{
    return FALSE;
}
