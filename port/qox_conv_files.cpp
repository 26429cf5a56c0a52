/*
 * qox_conv_files.cpp: whole-file operations over the file layer (copying,
 * moving and deleting files and trees, probing for files) and entry points
 * of shared libraries.
 */
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <dlfcn.h>

#include <exception>
#include <string>

namespace
{

// Runs the body of a flat function; an exception from below (out of memory
// in a string) becomes a reported failure and the neutral value.
template <class R, class F> R QOXFilesFlatCall(R neutral, F &&f) noexcept
{
    try
    {
        return f();
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    catch (...)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unknown exception");
    }
    return neutral;
}

constexpr size_t kCopyBufferSize = 1024 * 1024;

// The path functions return rotating buffers that recursion would
// overwrite: keep every formed path in a string of its own.
std::string QOXFormChildPath(const std::string &osDir, const char *pszName)
{
    return QOXFormFilename(osDir.c_str(), pszName, nullptr);
}

bool QOXIsDotEntry(const char *pszName)
{
    return EQUAL(pszName, ".") || EQUAL(pszName, "..");
}

// ASCII case mapping, whatever the process locale says.
void QOXToUpperASCII(char *psz)
{
    for (; *psz != '\0'; ++psz)
    {
        if (*psz >= 'a' && *psz <= 'z')
            *psz = static_cast<char>(*psz - 'a' + 'A');
    }
}

void QOXToLowerASCII(char *psz)
{
    for (; *psz != '\0'; ++psz)
    {
        if (*psz >= 'A' && *psz <= 'Z')
            *psz = static_cast<char>(*psz - 'A' + 'a');
    }
}

}  // namespace

int QOXCopyFile(const char *pszNewPath, const char *pszOldPath)
{
    VALIDATE_POINTER1(pszNewPath, "QOXCopyFile", -1);
    VALIDATE_POINTER1(pszOldPath, "QOXCopyFile", -1);

    VUQLFILE *fpOld = VUQFOpenL(pszOldPath, "rb");
    if (fpOld == nullptr)
        return -1;

    VUQLFILE *fpNew = VUQFOpenL(pszNewPath, "wb");
    if (fpNew == nullptr)
    {
        VUQFCloseL(fpOld);
        return -1;
    }

    void *pabyBuffer = VUQ_MALLOC_VERBOSE(kCopyBufferSize);
    if (pabyBuffer == nullptr)
    {
        VUQFCloseL(fpNew);
        VUQFCloseL(fpOld);
        return -1;
    }

    size_t nBytesRead = 0;
    do
    {
        nBytesRead = VUQFReadL(pabyBuffer, 1, kCopyBufferSize, fpOld);
        if (VUQFWriteL(pabyBuffer, 1, nBytesRead, fpNew) < nBytesRead)
        {
            VUQFCloseL(fpNew);
            VUQFCloseL(fpOld);
            VUQFree(pabyBuffer);
            return -1;
        }
    } while (nBytesRead == kCopyBufferSize);

    const int nRet = VUQFCloseL(fpNew) == 0 ? 0 : -1;
    VUQFCloseL(fpOld);
    VUQFree(pabyBuffer);
    return nRet;
}

static int QOXCopyTreeImpl(const char *pszNewPath, const char *pszOldPath)
{
    VUQStatRecord sStat;
    if (VUQStatL(pszNewPath, &sStat) == 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "It seems that a file system object called '%s' already "
                 "exists.",
                 pszNewPath);
        return -1;
    }

    if (VUQStatL(pszOldPath, &sStat) != 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "It seems no file system object called '%s' exists.",
                 pszOldPath);
        return -1;
    }

    if (VUQ_ISDIR(sStat.st_mode))
    {
        if (VUQMkdir(pszNewPath, 0755) != 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot create directory '%s'.", pszNewPath);
            return -1;
        }

        const std::string osNewPath(pszNewPath);
        const std::string osOldPath(pszOldPath);
        char **papszItems = VUQReadDir(pszOldPath);
        for (int i = 0; papszItems != nullptr && papszItems[i] != nullptr; ++i)
        {
            if (QOXIsDotEntry(papszItems[i]))
                continue;
            const std::string osNewSub =
                QOXFormChildPath(osNewPath, papszItems[i]);
            const std::string osOldSub =
                QOXFormChildPath(osOldPath, papszItems[i]);
            const int nErr = QOXCopyTree(osNewSub.c_str(), osOldSub.c_str());
            if (nErr != 0)
            {
                QSLDestroy(papszItems);
                return nErr;
            }
        }
        QSLDestroy(papszItems);
        return 0;
    }

    if (VUQ_ISREG(sStat.st_mode))
        return QOXCopyFile(pszNewPath, pszOldPath);

    QOXError(QE_Failure, QOXE_Generic, "Unrecognized filesystem object : '%s'.",
             pszOldPath);
    return -1;
}

int QOXMoveFile(const char *pszNewPath, const char *pszOldPath)
{
    VALIDATE_POINTER1(pszNewPath, "QOXMoveFile", -1);
    VALIDATE_POINTER1(pszOldPath, "QOXMoveFile", -1);

    if (VUQRename(pszOldPath, pszNewPath) == 0)
        return 0;

    const int nRet = QOXCopyFile(pszNewPath, pszOldPath);
    if (nRet == 0)
        VUQUnlink(pszOldPath);
    return nRet;
}

static int QOXUnlinkTreeImpl(const char *pszPath)
{
    VUQStatRecord sStat;
    if (VUQStatL(pszPath, &sStat) != 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "It seems no file system object called '%s' exists.",
                 pszPath);
        return -1;
    }

    int nErr = 0;
    if (VUQ_ISREG(sStat.st_mode))
    {
        nErr = VUQUnlink(pszPath);
    }
    else if (VUQ_ISDIR(sStat.st_mode))
    {
        const std::string osPath(pszPath);
        char **papszItems = VUQReadDir(pszPath);
        for (int i = 0; papszItems != nullptr && papszItems[i] != nullptr; ++i)
        {
            if (papszItems[i][0] == '\0' || QOXIsDotEntry(papszItems[i]))
                continue;
            const std::string osSub = QOXFormChildPath(osPath, papszItems[i]);
            const int nSubErr = QOXUnlinkTree(osSub.c_str());
            if (nSubErr != 0)
            {
                QSLDestroy(papszItems);
                return nSubErr;
            }
        }
        QSLDestroy(papszItems);
        nErr = VUQRmdir(pszPath);
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to unlink %s.\nUnrecognised filesystem object.",
                 pszPath);
        return 1000;
    }

    if (nErr != 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Failed to unlink %s.", pszPath);
        return -1;
    }
    return 0;
}

int QOXCheckForFile(char *pszFilename, char **papszSiblingList)
{
    VALIDATE_POINTER1(pszFilename, "QOXCheckForFile", FALSE);

    if (papszSiblingList == nullptr)
    {
        VUQStatRecord sStat;
        return VUQStatL(pszFilename, &sStat) == 0 ? TRUE : FALSE;
    }

    // Points into pszFilename, so the file part can be rewritten in place.
    char *pszFilePart = pszFilename + (QOXGetFilename(pszFilename) - pszFilename);
    for (int i = 0; papszSiblingList[i] != nullptr; ++i)
    {
        if (EQUAL(papszSiblingList[i], pszFilePart))
        {
            // Equal without case means equal length.
            memcpy(pszFilePart, papszSiblingList[i], strlen(pszFilePart));
            return TRUE;
        }
    }
    return FALSE;
}

static const char *QOXFormCIFilenameImpl(const char *pszPath,
                                         const char *pszBasename,
                                         const char *pszExtension)
{
    if (!VUQIsCaseSensitiveFS(pszPath != nullptr ? pszPath : ""))
        return QOXFormFilename(pszPath, pszBasename, pszExtension);

    if (pszBasename == nullptr)
        pszBasename = "";
    if (pszExtension == nullptr)
        pszExtension = "";
    std::string osName(pszBasename);
    if (pszExtension[0] != '\0' && pszExtension[0] != '.')
        osName += '.';
    osName += pszExtension;

    char *pszFilename =
        static_cast<char *>(VUQ_MALLOC_VERBOSE(osName.size() + 1));
    if (pszFilename == nullptr)
        return "";
    memcpy(pszFilename, osName.c_str(), osName.size() + 1);

    // The name as given, then in upper case, then in lower case.
    VUQStatRecord sStat;
    const char *pszFullPath = QOXFormFilename(pszPath, pszFilename, nullptr);
    int nStatRet = VUQStatExL(pszFullPath, &sStat, VUQ_STAT_EXISTS_FLAG);
    if (nStatRet != 0)
    {
        QOXToUpperASCII(pszFilename);
        pszFullPath = QOXFormFilename(pszPath, pszFilename, nullptr);
        nStatRet = VUQStatExL(pszFullPath, &sStat, VUQ_STAT_EXISTS_FLAG);
    }
    if (nStatRet != 0)
    {
        QOXToLowerASCII(pszFilename);
        pszFullPath = QOXFormFilename(pszPath, pszFilename, nullptr);
        nStatRet = VUQStatExL(pszFullPath, &sStat, VUQ_STAT_EXISTS_FLAG);
    }
    if (nStatRet != 0)
        pszFullPath = QOXFormFilename(pszPath, pszBasename, pszExtension);

    VUQFree(pszFilename);
    return pszFullPath;
}

int QOXCopyTree(const char *pszNewPath, const char *pszOldPath)
{
    VALIDATE_POINTER1(pszNewPath, "QOXCopyTree", -1);
    VALIDATE_POINTER1(pszOldPath, "QOXCopyTree", -1);
    return QOXFilesFlatCall(
        -1, [&]() { return QOXCopyTreeImpl(pszNewPath, pszOldPath); });
}

int QOXUnlinkTree(const char *pszPath)
{
    VALIDATE_POINTER1(pszPath, "QOXUnlinkTree", -1);
    return QOXFilesFlatCall(-1, [&]() { return QOXUnlinkTreeImpl(pszPath); });
}

const char *QOXFormCIFilename(const char *pszPath, const char *pszBasename,
                              const char *pszExtension)
{
    return QOXFilesFlatCall<const char *>("", [&]() {
        return QOXFormCIFilenameImpl(pszPath, pszBasename, pszExtension);
    });
}

int QOXStat(const char *pszPath, VUQStatBuf *psStatBuf)
{
    VALIDATE_POINTER1(pszPath, "QOXStat", -1);
    VALIDATE_POINTER1(psStatBuf, "QOXStat", -1);
    // Paths are not drive-letter based here: nothing to rewrite.
    return VUQStat(pszPath, psStatBuf);
}

int QOXSymlink(const char * /* pszOldPath */, const char * /* pszNewPath */,
               const char *const * /* papszOptions */)
{
    return -1;
}

void *QOXGetSymbol(const char *pszLibrary, const char *pszSymbolName)
{
    VALIDATE_POINTER1(pszSymbolName, "QOXGetSymbol", nullptr);

    // Resolve every reference now, so that a library with a missing
    // dependency fails here rather than at its first call.
    errno = 0;
    void *pLibrary = dlopen(pszLibrary, RTLD_NOW | RTLD_LOCAL);
    if (pLibrary == nullptr)
    {
        const int nErrorCode = errno;
        const char *pszError = dlerror();
        QOXError(QE_Failure, QOXE_Generic,
                 "Can't load requested DLL: %s\n%d: %s",
                 pszLibrary != nullptr ? pszLibrary : "(null)", nErrorCode,
                 pszError != nullptr ? pszError : "");
        return nullptr;
    }

    // The library is never unloaded: callers keep the entry point.
    dlerror();
    void *pSymbol = dlsym(pLibrary, pszSymbolName);
    if (pSymbol == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Can't find requested entry point: %s", pszSymbolName);
        return nullptr;
    }
    return pSymbol;
}
