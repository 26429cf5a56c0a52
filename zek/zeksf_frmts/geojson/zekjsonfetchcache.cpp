/*
 * zekjsonfetchcache.cpp: the one slot of fetched text shared by the JSON
 * drivers. A driver that fetched a URL and found it to be another member of
 * the family's format leaves the text here, and the driver that opens the
 * URL next takes it instead of fetching again.
 */
#include "zekgeojson.h"

#include "qox_conv.h"
#include "qox_multiproc.h"
#include "qox_vuq.h"

namespace
{
QOXMutex *hFetchedContentMutex = nullptr;
char *pszFetchedSource = nullptr;
char *pszFetchedText = nullptr;
}  // namespace

void StoreFetchedContent(const char *pszSource, char *pszText)
{
    QOXMutexHolder oHolder(&hFetchedContentMutex);
    VUQFree(pszFetchedSource);
    VUQFree(pszFetchedText);
    pszFetchedSource = QOXStrdup(pszSource);
    pszFetchedText = pszText;
}

char *TakeFetchedContent(const char *pszSource)
{
    QOXMutexHolder oHolder(&hFetchedContentMutex);
    if (pszFetchedSource != nullptr && pszSource != nullptr &&
        EQUAL(pszFetchedSource, pszSource))
    {
        char *pszRet = pszFetchedText;
        VUQFree(pszFetchedSource);
        pszFetchedSource = nullptr;
        pszFetchedText = nullptr;
        return pszRet;
    }
    return nullptr;
}

void ReleaseFetchedContent()
{
    if (hFetchedContentMutex != nullptr)
        QOXDestroyMutex(hFetchedContentMutex);
    hFetchedContentMutex = nullptr;
    VUQFree(pszFetchedSource);
    VUQFree(pszFetchedText);
    pszFetchedSource = nullptr;
    pszFetchedText = nullptr;
}
