/*
 * qox_findfile.cpp: the data-file finder.
 *
 * Every thread has its own stack of finder functions and its own stack of
 * search directories, so no lock is ever taken; a thread sets up the
 * defaults (the directory finder, ".", then the data directory) the first
 * time it asks.
 */
#include "qox_conv.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <string>

namespace
{

struct QOXFindFileState
{
    bool initialized;
    int finderCount;
    QOXFileFinder *finders;
    char **locations;
};

/* The installation's data directory. An installation tree keeps it beside
 * the configuration directory: <prefix>/etc and <prefix>/share/voxa; a
 * system-wide /etc goes with /usr/share/voxa. */
const char *QOXFindFileInstallDataDir()
{
#if defined(VOXA_DATADIR)
    return VOXA_DATADIR;
#elif defined(VOXA_SYSCONFDIR)
    static const std::string osDataDir = []()
    {
        std::string osDir = VOXA_SYSCONFDIR;
        while (osDir.size() > 1 && osDir.back() == '/')
            osDir.pop_back();
        const size_t nSlash = osDir.rfind('/');
        if (nSlash != std::string::npos && osDir.size() == nSlash + 4 &&
            osDir.compare(nSlash, 4, "/etc") == 0)
        {
            osDir.resize(nSlash);
            if (osDir.empty())
                osDir = "/usr";
        }
        return osDir + "/share/voxa";
    }();
    return osDataDir.c_str();
#else
    return "/usr/local/share/voxa";
#endif
}

void QOXFindFileStateFree(void *pData)
{
    QOXFindFileState *psState = static_cast<QOXFindFileState *>(pData);
    if (psState == nullptr)
        return;
    QSLDestroy(psState->locations);
    VUQFree(psState->finders);
    VUQFree(psState);
}

void QOXFindFileStatePushFinder(QOXFindFileState *psState,
                                QOXFileFinder pfnFinder)
{
    QOXFileFinder *pafnNew = static_cast<QOXFileFinder *>(
        VUQRealloc(psState->finders,
                   sizeof(QOXFileFinder) * (psState->finderCount + 1)));
    if (pafnNew == nullptr)
        return;
    psState->finders = pafnNew;
    psState->finders[psState->finderCount++] = pfnFinder;
}

void QOXFindFileStatePushLocation(QOXFindFileState *psState,
                                  const char *pszLocation)
{
    if (QSLFindStringCaseSensitive(psState->locations, pszLocation) >= 0)
        return;
    psState->locations = QSLAddString(psState->locations, pszLocation);
}

/* The calling thread's state with its defaults installed, or null when the
 * thread's storage cannot be had. */
QOXFindFileState *QOXFindFileGetState()
{
    int bMemoryError = FALSE;
    QOXFindFileState *psState = static_cast<QOXFindFileState *>(
        QOXGetTLSEx(QTLS_FINDFILE, &bMemoryError));
    if (bMemoryError)
        return nullptr;

    if (psState == nullptr)
    {
        psState = static_cast<QOXFindFileState *>(
            VUQCalloc(1, sizeof(QOXFindFileState)));
        if (psState == nullptr)
            return nullptr;
        QOXSetTLSWithFreeFuncEx(QTLS_FINDFILE, psState, QOXFindFileStateFree,
                                &bMemoryError);
        if (bMemoryError)
        {
            VUQFree(psState);
            return nullptr;
        }
    }

    if (!psState->initialized)
    {
        psState->initialized = true;
        QOXFindFileStatePushFinder(psState, QOXDefaultFindFile);
        QOXFindFileStatePushLocation(psState, ".");
        const char *pszData = QOXGetConfigOption("VOXA_DATA", nullptr);
        if (pszData == nullptr)
            pszData = QOXFindFileInstallDataDir();
        QOXFindFileStatePushLocation(psState, pszData);
    }
    return psState;
}

}  // namespace

const char *QOXFindFile(const char *pszClass, const char *pszBasename)
{
    QOXFindFileState *psState = QOXFindFileGetState();
    if (psState == nullptr || pszBasename == nullptr)
        return nullptr;

    // A finder may push or pop finders; count down over what is there.
    for (int i = psState->finderCount - 1; i >= 0; --i)
    {
        if (i >= psState->finderCount)
            continue;
        const char *pszResult = (psState->finders[i])(pszClass, pszBasename);
        if (pszResult != nullptr)
            return pszResult;
    }
    return nullptr;
}

const char *QOXDefaultFindFile(const char * /* pszClass */,
                               const char *pszBasename)
{
    QOXFindFileState *psState = QOXFindFileGetState();
    if (psState == nullptr || pszBasename == nullptr)
        return nullptr;

    for (int i = QSLCount(psState->locations) - 1; i >= 0; --i)
    {
        const char *pszResult =
            QOXFormFilename(psState->locations[i], pszBasename, nullptr);
        VUQStatRecord sStat;
        if (VUQStatL(pszResult, &sStat) == 0)
            return pszResult;
    }
    return nullptr;
}

void QOXPushFileFinder(QOXFileFinder pfnFinder)
{
    QOXFindFileState *psState = QOXFindFileGetState();
    if (psState == nullptr || pfnFinder == nullptr)
        return;
    QOXFindFileStatePushFinder(psState, pfnFinder);
}

QOXFileFinder QOXPopFileFinder(void)
{
    QOXFindFileState *psState = QOXFindFileGetState();
    if (psState == nullptr || psState->finderCount == 0)
        return nullptr;

    QOXFileFinder pfnOld = psState->finders[--psState->finderCount];
    if (psState->finderCount == 0)
    {
        VUQFree(psState->finders);
        psState->finders = nullptr;
    }
    return pfnOld;
}

void QOXPushFinderLocation(const char *pszLocation)
{
    QOXFindFileState *psState = QOXFindFileGetState();
    if (psState == nullptr || pszLocation == nullptr)
        return;
    QOXFindFileStatePushLocation(psState, pszLocation);
}

void QOXPopFinderLocation(void)
{
    QOXFindFileState *psState = QOXFindFileGetState();
    if (psState == nullptr)
        return;
    const int nCount = QSLCount(psState->locations);
    if (nCount == 0)
        return;
    VUQFree(psState->locations[nCount - 1]);
    psState->locations[nCount - 1] = nullptr;
    if (nCount == 1)
    {
        QSLDestroy(psState->locations);
        psState->locations = nullptr;
    }
}

void QOXFinderClean(void)
{
    int bMemoryError = FALSE;
    QOXFindFileState *psState = static_cast<QOXFindFileState *>(
        QOXGetTLSEx(QTLS_FINDFILE, &bMemoryError));
    if (bMemoryError || psState == nullptr)
        return;
    QOXSetTLSWithFreeFunc(QTLS_FINDFILE, nullptr, nullptr);
    QOXFindFileStateFree(psState);
}
