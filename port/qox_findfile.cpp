/*
 * qox_findfile.cpp: the data-file finder.
 *
 * Every thread has its own stack of finder functions and its own stack of
 * search directories, so no lock is ever taken; a thread sets up the
 * defaults (the directory finder, ".", then the data directory) the first
 * time it asks. The data directory is found from where the library itself
 * was loaded, so an installation can be moved to any prefix.
 */
#include "qox_conv.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_findfile_p.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{

struct QOXFindFileState
{
    bool initialized;
    int finderCount;
    QOXFileFinder *finders;
    char **locations;
};

/* Where the build placed each installed directory: relative to the library
 * directory, or absolute. */
#ifndef VOXA_DATADIR_FROM_LIBDIR
#define VOXA_DATADIR_FROM_LIBDIR "../share/voxa"
#endif
#ifndef VOXA_PLUGINDIR_FROM_LIBDIR
#define VOXA_PLUGINDIR_FROM_LIBDIR "voxaplugins"
#endif
#ifndef VOXA_SYSCONFDIR_FROM_LIBDIR
#define VOXA_SYSCONFDIR_FROM_LIBDIR "../etc"
#endif
/* The library directory of the configured prefix, for a library whose own
 * location cannot be learnt. */
#ifndef VOXA_INSTALL_FULL_LIBDIR
#define VOXA_INSTALL_FULL_LIBDIR "/usr/local/lib"
#endif

/* An absolute path with its "." and ".." components resolved by name. */
std::string QOXFindFileNormalizePath(const std::string &osPath)
{
    std::vector<std::string> aosParts;
    size_t nStart = 0;
    while (nStart <= osPath.size())
    {
        size_t nEnd = osPath.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = osPath.size();
        const std::string osPart = osPath.substr(nStart, nEnd - nStart);
        if (osPart == "..")
        {
            if (!aosParts.empty())
                aosParts.pop_back();
        }
        else if (!osPart.empty() && osPart != ".")
            aosParts.push_back(osPart);
        nStart = nEnd + 1;
    }
    std::string osResult;
    for (const std::string &osPart : aosParts)
        osResult += "/" + osPart;
    return osResult.empty() ? std::string("/") : osResult;
}

/* The directory of the file this code was loaded from: the shared library,
 * or the program when the code is linked statically. */
std::string QOXFindFileLibraryDir()
{
    Dl_info sInfo;
    if (dladdr(reinterpret_cast<void *>(&QOXFindFileLibraryDir), &sInfo) ==
            0 ||
        sInfo.dli_fname == nullptr)
        return VOXA_INSTALL_FULL_LIBDIR;
    std::string osPath(sInfo.dli_fname);
    const size_t nSlash = osPath.rfind('/');
    if (nSlash == std::string::npos)
    {
        // A program started through the search path names no directory.
        char szExe[4096] = {};
        const ssize_t nLen = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
        if (nLen <= 0)
            return VOXA_INSTALL_FULL_LIBDIR;
        osPath.assign(szExe, static_cast<size_t>(nLen));
    }
    else if (osPath[0] != '/')
    {
        char szCwd[4096] = {};
        if (getcwd(szCwd, sizeof(szCwd)) == nullptr)
            return VOXA_INSTALL_FULL_LIBDIR;
        osPath = std::string(szCwd) + "/" + osPath;
    }
    osPath.resize(osPath.rfind('/'));
    return QOXFindFileNormalizePath(osPath);
}

/* pszPath resolved against the library directory. */
std::string QOXFindFileInstallDir(const char *pszPath)
{
    if (pszPath[0] == '/')
        return pszPath;
    static const std::string osLibDir = QOXFindFileLibraryDir();
    return QOXFindFileNormalizePath(osLibDir + "/" + pszPath);
}

std::mutex oInstallDataDirMutex;
bool bInstallDataDirOverridden = false;
std::string osInstallDataDirOverride;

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
        if (pszData != nullptr)
            QOXFindFileStatePushLocation(psState, pszData);
        else
            QOXFindFileStatePushLocation(psState,
                                         QOXGetInstallDataDir().c_str());
    }
    return psState;
}

}  // namespace

std::string QOXGetInstallDataDir()
{
    {
        std::lock_guard<std::mutex> oLock(oInstallDataDirMutex);
        if (bInstallDataDirOverridden)
            return osInstallDataDirOverride;
    }
    return QOXFindFileInstallDir(VOXA_DATADIR_FROM_LIBDIR);
}

std::string QOXGetInstallPluginDir()
{
    return QOXFindFileInstallDir(VOXA_PLUGINDIR_FROM_LIBDIR);
}

std::string QOXGetInstallSysConfDir()
{
    return QOXFindFileInstallDir(VOXA_SYSCONFDIR_FROM_LIBDIR);
}

void QOXSetInstallDataDir(const char *pszDir)
{
    std::lock_guard<std::mutex> oLock(oInstallDataDirMutex);
    bInstallDataDirOverridden = pszDir != nullptr;
    osInstallDataDirOverride = pszDir != nullptr ? pszDir : "";
}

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
