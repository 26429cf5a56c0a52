/*
 * qox_vuql.cpp: the file manager, the default operations of handles and
 * handlers, and the flat large-file interface that routes paths and handles
 * to them.
 */
#include "qox_vuq_virtual.h"
#include "qox_vuql_archive.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <exception>
#include <mutex>
#include <new>
#include <set>

/* ------------------------------------------------------------------------ */
/*      Boundary of the flat interface                                      */
/* ------------------------------------------------------------------------ */

namespace
{

// Runs one flat call; an exception thrown below becomes a reported failure
// and the call's neutral value, so that nothing unwinds into a C caller.
template <class R, class F> inline R VUQFlatCall(R neutral, F &&f) noexcept
{
    try
    {
        return f();
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
    }
    catch (...)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unknown exception");
    }
    return neutral;
}

template <class F> inline void VUQFlatCallVoid(F &&f) noexcept
{
    VUQFlatCall(0, [&]() {
        f();
        return 0;
    });
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VUQVirtualHandle defaults                                           */
/* ------------------------------------------------------------------------ */

VUQVirtualHandle::~VUQVirtualHandle() = default;

int VUQVirtualHandle::ReadMultiRange(int nRanges, void **ppData,
                                     const vuq_l_offset *panOffsets,
                                     const size_t *panSizes)
{
    const vuq_l_offset nCurOffset = Tell();
    int nRet = 0;
    for (int i = 0; i < nRanges; ++i)
    {
        if (Seek(panOffsets[i], SEEK_SET) < 0 ||
            Read(ppData[i], 1, panSizes[i]) != panSizes[i])
        {
            nRet = -1;
            break;
        }
    }
    Seek(nCurOffset, SEEK_SET);
    return nRet;
}

int VUQVirtualHandle::Flush()
{
    return 0;
}

int VUQVirtualHandle::Truncate(vuq_l_offset nNewSize)
{
    const vuq_l_offset nOriginalPos = Tell();
    if (Seek(0, SEEK_END) != 0 || nNewSize < Tell())
    {
        QOXDebug("VUQ", "Truncation is not supported in generic "
                        "implementation of Truncate()");
        Seek(nOriginalPos, SEEK_SET);
        return -1;
    }
    static const char achZeros[4096] = {};
    vuq_l_offset nCurOffset = Tell();
    while (nCurOffset < nNewSize)
    {
        const size_t nChunk = static_cast<size_t>(
            std::min<vuq_l_offset>(sizeof(achZeros), nNewSize - nCurOffset));
        if (Write(achZeros, nChunk, 1) != 1)
        {
            Seek(nOriginalPos, SEEK_SET);
            return -1;
        }
        nCurOffset += nChunk;
    }
    return Seek(nOriginalPos, SEEK_SET) == 0 ? 0 : -1;
}

void *VUQVirtualHandle::GetNativeFileDescriptor()
{
    return nullptr;
}

VUQRangeStatus VUQVirtualHandle::GetRangeStatus(vuq_l_offset, vuq_l_offset)
{
    return VUQ_RANGE_UNKNOWN;
}

/* ------------------------------------------------------------------------ */
/*      VUQDIR                                                              */
/* ------------------------------------------------------------------------ */

VUQDIR::~VUQDIR() = default;

/* ------------------------------------------------------------------------ */
/*      VUQFilesystemHandler defaults                                       */
/* ------------------------------------------------------------------------ */

VUQFilesystemHandler::~VUQFilesystemHandler() = default;

// OpenDir, RmdirRecursive and Sync have their defaults, built on the other
// operations, in qox_vuql_dirwalk.cpp.

int VUQFilesystemHandler::Unlink(const char *)
{
    errno = ENOENT;
    return -1;
}

int *VUQFilesystemHandler::UnlinkBatch(const char *const *papszFiles)
{
    const int nFiles = QSLCount(papszFiles);
    if (nFiles == 0)
        return nullptr;
    int *panRet = static_cast<int *>(QOXMalloc(sizeof(int) * nFiles));
    // Each path goes to its own handler, whichever handler received the call.
    for (int i = 0; i < nFiles; ++i)
    {
        panRet[i] =
            VUQFileManager::GetHandler(papszFiles[i])->Unlink(papszFiles[i]) ==
            0;
    }
    return panRet;
}

int VUQFilesystemHandler::Mkdir(const char *, long)
{
    errno = ENOENT;
    return -1;
}

int VUQFilesystemHandler::Rmdir(const char *)
{
    errno = ENOENT;
    return -1;
}

char **VUQFilesystemHandler::ReadDir(const char *)
{
    return nullptr;
}

char **VUQFilesystemHandler::ReadDirEx(const char *pszDirname, int)
{
    return ReadDir(pszDirname);
}

char **VUQFilesystemHandler::SiblingFiles(const char *)
{
    return nullptr;
}

int VUQFilesystemHandler::Rename(const char *, const char *)
{
    errno = ENOENT;
    return -1;
}

int VUQFilesystemHandler::IsCaseSensitive(const char *)
{
    return TRUE;
}

int64_t VUQFilesystemHandler::GetDiskFreeSpace(const char *)
{
    return -1;
}

int VUQFilesystemHandler::SupportsSparseFiles(const char *)
{
    return FALSE;
}

int VUQFilesystemHandler::HasOptimizedReadMultiRange(const char *)
{
    return FALSE;
}

const char *VUQFilesystemHandler::GetActualURL(const char *)
{
    return nullptr;
}

const char *VUQFilesystemHandler::GetOptions()
{
    return nullptr;
}

char *VUQFilesystemHandler::GetSignedURL(const char *, const char *const *)
{
    return nullptr;
}

char **VUQFilesystemHandler::GetFileMetadata(const char *, const char *,
                                             const char *const *)
{
    return nullptr;
}

bool VUQFilesystemHandler::SetFileMetadata(const char *, const char *const *,
                                           const char *, const char *const *)
{
    QOXError(QE_Failure, QOXE_Unsupported, "SetFileMetadata() not supported");
    return false;
}

bool VUQFilesystemHandler::AbortPendingUploads(const char *)
{
    return true;
}

std::string
VUQFilesystemHandler::GetStreamingFilename(const std::string &osFilename) const
{
    return osFilename;
}

/* ------------------------------------------------------------------------ */
/*      VUQFileManager                                                      */
/* ------------------------------------------------------------------------ */

namespace
{
// The creation mutex and the manager; the manager is published here as soon
// as it is made, so that the installers it runs can reach it (the mutex is
// recursive and other threads wait on it until creation is done).
QOXMutex *hVUQFileManagerMutex = nullptr;
VUQFileManager *poVUQFileManager = nullptr;
// The same manager once fully built: lookups read it without the mutex.
std::atomic<VUQFileManager *> poVUQFileManagerReady{nullptr};
}  // namespace

VUQFileManager *VUQFileManager::Get()
{
    VUQFileManager *poManager =
        poVUQFileManagerReady.load(std::memory_order_acquire);
    if (QOX_LIKELY(poManager != nullptr))
        return poManager;

    QOXMutexHolder oHolder(&hVUQFileManagerMutex, 1000.0);
    if (poVUQFileManager != nullptr)
        return poVUQFileManager;

    poVUQFileManager = new VUQFileManager();
    VUQInstallLargeFileHandler();
    VUQInstallSubFileHandler();
    VUQInstallMemFileHandler();
    VUQInstallGZipFileHandler();
    VUQInstallZipFileHandler();
    VUQInstallStdinHandler();
    VUQInstallStdoutHandler();
    VUQInstallSparseFileHandler();
    VUQInstallTarFileHandler();
    VUQInstallCryptFileHandler();
    poVUQFileManagerReady.store(poVUQFileManager, std::memory_order_release);
    return poVUQFileManager;
}

VUQFileManager::~VUQFileManager()
{
    std::set<VUQFilesystemHandler *> oDestroyed;
    for (const auto &oEntry : oHandlers)
    {
        if (oDestroyed.insert(oEntry.second).second)
            delete oEntry.second;
    }
    delete poDefaultHandler;
}

VUQFilesystemHandler *VUQFileManager::GetHandler(const char *pszPath)
{
    VUQFileManager *poManager = Get();
    const size_t nPathLen = strlen(pszPath);
    for (const auto &oEntry : poManager->oHandlers)
    {
        const char *pszPrefix = oEntry.first.c_str();
        const size_t nPrefixLen = oEntry.first.size();
        if (nPrefixLen <= nPathLen)
        {
            if (memcmp(pszPath, pszPrefix, nPrefixLen) == 0)
                return oEntry.second;
            // A backslash stands for the prefix's final slash.
            if (nPrefixLen > 0 && nPrefixLen < nPathLen &&
                pszPrefix[nPrefixLen - 1] == '/' &&
                pszPath[nPrefixLen - 1] == '\\' &&
                memcmp(pszPath, pszPrefix, nPrefixLen - 1) == 0)
                return oEntry.second;
        }
        // The prefix without its final slash is the root of the handler.
        else if (nPrefixLen == nPathLen + 1 &&
                 memcmp(pszPath, pszPrefix, nPathLen) == 0)
        {
            return oEntry.second;
        }
    }
    return poManager->poDefaultHandler;
}

void VUQFileManager::InstallHandler(const std::string &osPrefix,
                                    VUQFilesystemHandler *poHandler)
{
    VUQFileManager *poManager = Get();
    if (osPrefix.empty())
        poManager->poDefaultHandler = poHandler;
    else
        poManager->oHandlers[osPrefix] = poHandler;
}

char **VUQFileManager::GetPrefixes()
{
    VUQFileManager *poManager = Get();
    QOXMutexHolder oHolder(&hVUQFileManagerMutex, 1000.0);
    QOXStringList aosList;
    for (const auto &oEntry : poManager->oHandlers)
    {
        if (oEntry.first != "/vuqcurl?")
            aosList.AddString(oEntry.first.c_str());
    }
    return aosList.StealList();
}

void VUQCleanupFileManager()
{
    VUQFlatCallVoid([]() {
        if (poVUQFileManager != nullptr)
        {
            delete poVUQFileManager;
            poVUQFileManagerReady.store(nullptr, std::memory_order_release);
            poVUQFileManager = nullptr;
        }
        if (hVUQFileManagerMutex != nullptr)
        {
            QOXDestroyMutex(hVUQFileManagerMutex);
            hVUQFileManagerMutex = nullptr;
        }
    });
}

/* ------------------------------------------------------------------------ */
/*      VUQDirWalkEntry                                                     */
/* ------------------------------------------------------------------------ */

VUQDirWalkEntry::VUQDirWalkEntry()
    : name(nullptr), mode(0), size(0), mtime(0), modeKnown(0), sizeKnown(0),
      mtimeKnown(0), extra(nullptr)
{
}

VUQDirWalkEntry::VUQDirWalkEntry(const VUQDirWalkEntry &other)
    : name(other.name ? VUQStrdup(other.name) : nullptr), mode(other.mode),
      size(other.size), mtime(other.mtime), modeKnown(other.modeKnown),
      sizeKnown(other.sizeKnown), mtimeKnown(other.mtimeKnown),
      extra(QSLDuplicate(other.extra))
{
}

VUQDirWalkEntry &VUQDirWalkEntry::operator=(const VUQDirWalkEntry &other)
{
    if (this != &other)
    {
        char *pszNewName = other.name ? VUQStrdup(other.name) : nullptr;
        char **papszNewExtra = QSLDuplicate(other.extra);
        VUQFree(name);
        QSLDestroy(extra);
        name = pszNewName;
        extra = papszNewExtra;
        mode = other.mode;
        size = other.size;
        mtime = other.mtime;
        modeKnown = other.modeKnown;
        sizeKnown = other.sizeKnown;
        mtimeKnown = other.mtimeKnown;
    }
    return *this;
}

VUQDirWalkEntry::~VUQDirWalkEntry()
{
    VUQFree(name);
    QSLDestroy(extra);
}

/* ------------------------------------------------------------------------ */
/*      Flat interface: opening and handles                                 */
/* ------------------------------------------------------------------------ */

namespace
{
constexpr size_t VUQ_MAX_PATH_LENGTH = 8192;

inline bool VUQPathTooLong(const char *pszPath)
{
    return QOXStrnlen(pszPath, VUQ_MAX_PATH_LENGTH) >= VUQ_MAX_PATH_LENGTH;
}
}  // namespace

VUQLFILE *VUQFOpenEx2L(const char *pszFilename, const char *pszAccess,
                       int bSetError, const char *const *papszOptions)
{
    if (pszFilename == nullptr || pszAccess == nullptr)
    {
        errno = EINVAL;
        return nullptr;
    }
    if (VUQPathTooLong(pszFilename))
        return nullptr;
    return VUQFlatCall<VUQLFILE *>(nullptr, [&]() {
        return VUQFileManager::GetHandler(pszFilename)
            ->Open(pszFilename, pszAccess, bSetError != 0, papszOptions);
    });
}

VUQLFILE *VUQFOpenL(const char *pszFilename, const char *pszAccess)
{
    return VUQFOpenEx2L(pszFilename, pszAccess, FALSE, nullptr);
}

VUQLFILE *VUQFOpenExL(const char *pszFilename, const char *pszAccess,
                      int bSetError)
{
    return VUQFOpenEx2L(pszFilename, pszAccess, bSetError, nullptr);
}

int VUQFSeekL(VUQLFILE *fp, vuq_l_offset nOffset, int nWhence)
{
    return VUQFlatCall(-1, [&]() { return fp->Seek(nOffset, nWhence); });
}

vuq_l_offset VUQFTellL(VUQLFILE *fp)
{
    return VUQFlatCall<vuq_l_offset>(0, [&]() { return fp->Tell(); });
}

void VUQRewindL(VUQLFILE *fp)
{
    VUQFlatCallVoid([&]() { fp->Seek(0, SEEK_SET); });
}

size_t VUQFReadL(void *pBuffer, size_t nSize, size_t nCount, VUQLFILE *fp)
{
    return VUQFlatCall<size_t>(
        0, [&]() { return fp->Read(pBuffer, nSize, nCount); });
}

size_t VUQFWriteL(const void *pBuffer, size_t nSize, size_t nCount,
                  VUQLFILE *fp)
{
    return VUQFlatCall<size_t>(
        0, [&]() { return fp->Write(pBuffer, nSize, nCount); });
}

int VUQFEofL(VUQLFILE *fp)
{
    return VUQFlatCall(0, [&]() { return fp->Eof(); });
}

int VUQFFlushL(VUQLFILE *fp)
{
    return VUQFlatCall(-1, [&]() { return fp->Flush(); });
}

int VUQFCloseL(VUQLFILE *fp)
{
    return VUQFlatCall(-1, [&]() {
        const int nRet = fp->Close();
        delete fp;
        return nRet;
    });
}

int VUQFTruncateL(VUQLFILE *fp, vuq_l_offset nNewSize)
{
    return VUQFlatCall(-1, [&]() { return fp->Truncate(nNewSize); });
}

int VUQFPutcL(int nChar, VUQLFILE *fp)
{
    return VUQFlatCall(0, [&]() {
        const unsigned char byChar = static_cast<unsigned char>(nChar);
        return static_cast<int>(fp->Write(&byChar, 1, 1));
    });
}

int VUQFPrintfL(VUQLFILE *fp, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const int nRet = VUQFlatCall(0, [&]() {
        QOXString osText;
        osText.vPrintf(pszFormat, args);
        return static_cast<int>(fp->Write(osText.c_str(), 1, osText.size()));
    });
    va_end(args);
    return nRet;
}

int VUQFReadMultiRangeL(int nRanges, void **ppData,
                        const vuq_l_offset *panOffsets, const size_t *panSizes,
                        VUQLFILE *fp)
{
    return VUQFlatCall(-1, [&]() {
        return fp->ReadMultiRange(nRanges, ppData, panOffsets, panSizes);
    });
}

void *VUQFGetNativeFileDescriptorL(VUQLFILE *fp)
{
    return VUQFlatCall<void *>(nullptr,
                               [&]() { return fp->GetNativeFileDescriptor(); });
}

VUQRangeStatus VUQFGetRangeStatusL(VUQLFILE *fp, vuq_l_offset nOffset,
                                   vuq_l_offset nLength)
{
    return VUQFlatCall(VUQ_RANGE_UNKNOWN, [&]() {
        return fp->GetRangeStatus(nOffset, nLength);
    });
}

/* ------------------------------------------------------------------------ */
/*      Flat interface: paths                                               */
/* ------------------------------------------------------------------------ */

namespace
{
// Forwards a path to its handler. A null path gets the neutral answer (and
// EINVAL) rather than a crash.
template <class R, class F>
inline R VUQForwardPath(const char *pszPath, R neutral, F &&f) noexcept
{
    if (pszPath == nullptr)
    {
        errno = EINVAL;
        return neutral;
    }
    return VUQFlatCall(neutral, [&]() -> R {
        return f(VUQFileManager::GetHandler(pszPath));
    });
}
}  // namespace

int VUQStatExL(const char *pszFilename, VUQStatRecord *psStatBuf, int nFlags)
{
    // A bare drive letter names the drive's root.
    char szAltPath[4] = {};
    if (pszFilename != nullptr && pszFilename[0] != '\0' &&
        pszFilename[1] == ':' && pszFilename[2] == '\0')
    {
        szAltPath[0] = pszFilename[0];
        szAltPath[1] = ':';
        szAltPath[2] = '\\';
        pszFilename = szAltPath;
    }
    if (nFlags == 0)
        nFlags =
            VUQ_STAT_EXISTS_FLAG | VUQ_STAT_NATURE_FLAG | VUQ_STAT_SIZE_FLAG;
    return VUQForwardPath(pszFilename, -1, [&](VUQFilesystemHandler *poFS) {
        return poFS->Stat(pszFilename, psStatBuf, nFlags);
    });
}

int VUQStatL(const char *pszFilename, VUQStatRecord *psStatBuf)
{
    return VUQStatExL(pszFilename, psStatBuf, 0);
}

int VUQUnlink(const char *pszFilename)
{
    return VUQForwardPath(pszFilename, -1, [&](VUQFilesystemHandler *poFS) {
        return poFS->Unlink(pszFilename);
    });
}

int VUQRename(const char *pszOldPath, const char *pszNewPath)
{
    return VUQForwardPath(pszOldPath, -1, [&](VUQFilesystemHandler *poFS) {
        return poFS->Rename(pszOldPath, pszNewPath);
    });
}

int VUQMkdir(const char *pszPathname, long mode)
{
    return VUQForwardPath(pszPathname, -1, [&](VUQFilesystemHandler *poFS) {
        return poFS->Mkdir(pszPathname, mode);
    });
}

int VUQRmdir(const char *pszDirname)
{
    return VUQForwardPath(pszDirname, -1, [&](VUQFilesystemHandler *poFS) {
        return poFS->Rmdir(pszDirname);
    });
}

char **VUQReadDirEx(const char *pszPath, int nMaxFiles)
{
    return VUQForwardPath<char **>(
        pszPath, nullptr, [&](VUQFilesystemHandler *poFS) {
            return poFS->ReadDirEx(pszPath, nMaxFiles);
        });
}

char **VUQReadDir(const char *pszPath)
{
    return VUQReadDirEx(pszPath, 0);
}

char **QOXReadDir(const char *pszPath)
{
    return VUQReadDirEx(pszPath, 0);
}

char **VUQSiblingFiles(const char *pszFilename)
{
    return VUQForwardPath<char **>(
        pszFilename, nullptr, [&](VUQFilesystemHandler *poFS) {
            return poFS->SiblingFiles(pszFilename);
        });
}

int VUQIsCaseSensitiveFS(const char *pszFilename)
{
    return VUQForwardPath(pszFilename, TRUE, [&](VUQFilesystemHandler *poFS) {
        return poFS->IsCaseSensitive(pszFilename);
    });
}

int VUQSupportsSparseFiles(const char *pszPath)
{
    return VUQForwardPath(pszPath, FALSE, [&](VUQFilesystemHandler *poFS) {
        return poFS->SupportsSparseFiles(pszPath);
    });
}

int VUQHasOptimizedReadMultiRange(const char *pszPath)
{
    return VUQForwardPath(pszPath, FALSE, [&](VUQFilesystemHandler *poFS) {
        return poFS->HasOptimizedReadMultiRange(pszPath);
    });
}

int64_t VUQGetDiskFreeSpace(const char *pszDirname)
{
    return VUQForwardPath<int64_t>(
        pszDirname, -1, [&](VUQFilesystemHandler *poFS) {
            return poFS->GetDiskFreeSpace(pszDirname);
        });
}

const char *VUQGetActualURL(const char *pszFilename)
{
    return VUQForwardPath<const char *>(
        pszFilename, nullptr, [&](VUQFilesystemHandler *poFS) {
            return poFS->GetActualURL(pszFilename);
        });
}

char *VUQGetSignedURL(const char *pszFilename,
                      const char *const *papszOptions)
{
    return VUQForwardPath<char *>(
        pszFilename, nullptr, [&](VUQFilesystemHandler *poFS) {
            return poFS->GetSignedURL(pszFilename, papszOptions);
        });
}

const char *VUQGetFileSystemOptions(const char *pszFilename)
{
    return VUQForwardPath<const char *>(
        pszFilename, nullptr,
        [&](VUQFilesystemHandler *poFS) { return poFS->GetOptions(); });
}

char **VUQGetFileMetadata(const char *pszFilename, const char *pszDomain,
                          const char *const *papszOptions)
{
    return VUQForwardPath<char **>(
        pszFilename, nullptr, [&](VUQFilesystemHandler *poFS) {
            return poFS->GetFileMetadata(pszFilename, pszDomain, papszOptions);
        });
}

int VUQSetFileMetadata(const char *pszFilename,
                       const char *const *papszMetadata, const char *pszDomain,
                       const char *const *papszOptions)
{
    return VUQForwardPath(pszFilename, FALSE, [&](VUQFilesystemHandler *poFS) {
        return poFS->SetFileMetadata(pszFilename, papszMetadata, pszDomain,
                                     papszOptions)
                   ? TRUE
                   : FALSE;
    });
}

int VUQAbortPendingUploads(const char *pszFilename)
{
    return VUQForwardPath(pszFilename, FALSE, [&](VUQFilesystemHandler *poFS) {
        return poFS->AbortPendingUploads(pszFilename) ? TRUE : FALSE;
    });
}

VUQDIR *VUQOpenDir(const char *pszPath, int nRecurseDepth,
                   const char *const *papszOptions)
{
    return VUQForwardPath<VUQDIR *>(
        pszPath, nullptr, [&](VUQFilesystemHandler *poFS) {
            return poFS->OpenDir(pszPath, nRecurseDepth, papszOptions);
        });
}

const VUQDirWalkEntry *VUQGetNextDirEntry(VUQDIR *dir)
{
    return VUQFlatCall<const VUQDirWalkEntry *>(
        nullptr, [&]() { return dir->NextDirEntry(); });
}

void VUQCloseDir(VUQDIR *dir)
{
    VUQFlatCallVoid([&]() { delete dir; });
}

char **VUQGetFileSystemsPrefixes()
{
    return VUQFlatCall<char **>(nullptr,
                                []() { return VUQFileManager::GetPrefixes(); });
}

/* ------------------------------------------------------------------------ */
/*      Flat interface: operations with logic of their own                  */
/* ------------------------------------------------------------------------ */

int VUQMkdirRecursive(const char *pszPathname, long mode)
{
    return VUQFlatCall(-1, [&]() {
        if (pszPathname == nullptr || pszPathname[0] == '\0' ||
            strcmp(pszPathname, "/") == 0)
            return -1;

        VUQStatRecord sStat;
        if (VUQStatL(pszPathname, &sStat) == 0 && VUQ_ISDIR(sStat.st_mode))
            return 0;

        // The parent is copied out of the rotating path buffers before the
        // recursion consumes them.
        const std::string osParent(QOXGetPath(pszPathname));
        // A parent that does not shrink (a bare drive or root) ends the
        // recursion.
        if (osParent.size() >= strlen(pszPathname))
            return -1;

        if (VUQStatL(osParent.c_str(), &sStat) != 0 &&
            VUQMkdirRecursive(osParent.c_str(), mode) != 0)
            return -1;

        return VUQMkdir(pszPathname, mode);
    });
}

int VUQRmdirRecursive(const char *pszDirname)
{
    return VUQFlatCall(-1, [&]() {
        if (pszDirname == nullptr || pszDirname[0] == '\0' ||
            strcmp(pszDirname, "/") == 0)
            return -1;
        return VUQFileManager::GetHandler(pszDirname)
            ->RmdirRecursive(pszDirname);
    });
}

char **VUQReadDirRecursive(const char *pszPath)
{
    if (pszPath == nullptr)
        return nullptr;
    return VUQFlatCall<char **>(nullptr, [&]() -> char ** {
        static const char *const apszOptions[] = {"NAME_AND_TYPE_ONLY=YES",
                                                  nullptr};
        std::unique_ptr<VUQDIR> poDir(VUQFileManager::GetHandler(pszPath)
                                          ->OpenDir(pszPath, -1, apszOptions));
        if (!poDir)
            return nullptr;
        QOXStringList aosList;
        while (const VUQDirWalkEntry *psEntry = poDir->NextDirEntry())
        {
            const char *pszName = psEntry->name ? psEntry->name : "";
            const size_t nLen = strlen(pszName);
            if (VUQ_ISDIR(psEntry->mode) && nLen > 0 &&
                pszName[nLen - 1] != '/')
            {
                aosList.AddString((std::string(pszName) + '/').c_str());
            }
            else
            {
                aosList.AddString(pszName);
            }
        }
        return aosList.StealList();
    });
}

int *VUQUnlinkBatch(const char *const *papszFiles)
{
    return VUQFlatCall<int *>(nullptr, [&]() -> int * {
        if (papszFiles == nullptr)
            return nullptr;
        VUQFilesystemHandler *poCommonHandler = nullptr;
        for (const char *const *ppszIter = papszFiles; *ppszIter; ++ppszIter)
        {
            VUQFilesystemHandler *poHandler =
                VUQFileManager::GetHandler(*ppszIter);
            if (poCommonHandler == nullptr)
                poCommonHandler = poHandler;
            else if (poCommonHandler != poHandler)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Files belong to different file system handlers");
                return nullptr;
            }
        }
        if (poCommonHandler == nullptr)
            return nullptr;
        return poCommonHandler->UnlinkBatch(papszFiles);
    });
}

int VUQSync(const char *pszSource, const char *pszTarget,
            const char *const *papszOptions,
            VOXAProgressCallback pProgressFunc, void *pProgressData,
            char ***ppapszOutputs)
{
    return VUQFlatCall(FALSE, [&]() {
        if (pszSource == nullptr || pszTarget == nullptr ||
            pszSource[0] == '\0' || pszTarget[0] == '\0')
            return FALSE;
        // Copies into local files or memory are best driven by the source's
        // file system; any other target knows best how to receive data.
        VUQFilesystemHandler *poTargetHandler =
            VUQFileManager::GetHandler(pszTarget);
        VUQFilesystemHandler *poHandler = poTargetHandler;
        if (poTargetHandler == VUQFileManager::GetHandler("") ||
            poTargetHandler == VUQFileManager::GetHandler("/vuqmem/"))
        {
            poHandler = VUQFileManager::GetHandler(pszSource);
        }
        return poHandler->Sync(pszSource, pszTarget, papszOptions,
                               pProgressFunc, pProgressData, ppapszOutputs)
                   ? TRUE
                   : FALSE;
    });
}

namespace
{
// Reads a stream whose size cannot be learnt in advance, growing the buffer
// geometrically.
int VUQIngestStream(VUQVirtualHandle *fp, unsigned char **ppabyRet,
                    vuq_l_offset *pnSize, int64_t nMaxSize)
{
    if (fp->Seek(0, SEEK_SET) != 0)
        return FALSE;
    constexpr size_t nStep = 8192;
    unsigned char *pabyData = nullptr;
    uint64_t nDataLen = 0;
    uint64_t nDataAlloc = 0;
    while (true)
    {
        if (nDataLen + nStep + 1 > nDataAlloc)
        {
            const uint64_t nNewAlloc = nDataAlloc * 4 / 3 + nStep + 1;
            void *pNew = nNewAlloc > SIZE_MAX
                             ? nullptr
                             : VUQRealloc(pabyData,
                                          static_cast<size_t>(nNewAlloc));
            if (pNew == nullptr)
            {
                QOXError(QE_Failure, QOXE_NoMemory,
                         "Cannot allocate %" PRId64 " bytes",
                         static_cast<int64_t>(nNewAlloc));
                VUQFree(pabyData);
                *ppabyRet = nullptr;
                return FALSE;
            }
            pabyData = static_cast<unsigned char *>(pNew);
            nDataAlloc = nNewAlloc;
        }
        const size_t nRead = fp->Read(pabyData + nDataLen, 1, nStep);
        nDataLen += nRead;
        if (nMaxSize >= 0 && nDataLen > static_cast<uint64_t>(nMaxSize))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Input file too large to be opened");
            VUQFree(pabyData);
            *ppabyRet = nullptr;
            if (pnSize)
                *pnSize = 0;
            return FALSE;
        }
        if (pnSize)
            *pnSize += nRead;
        pabyData[nDataLen] = '\0';
        if (nRead == 0)
            break;
    }
    *ppabyRet = pabyData;
    return TRUE;
}

// Reads a file whose size is known from its end, in one allocation.
int VUQIngestSized(VUQVirtualHandle *fp, unsigned char **ppabyRet,
                   vuq_l_offset *pnSize, int64_t nMaxSize)
{
    if (fp->Seek(0, SEEK_END) != 0)
        return FALSE;
    const vuq_l_offset nDataLen = fp->Tell();
    if (nDataLen >= static_cast<vuq_l_offset>(INT64_MAX) ||
        nDataLen + 1 > SIZE_MAX ||
        (nMaxSize >= 0 && nDataLen > static_cast<vuq_l_offset>(nMaxSize)))
    {
        QOXError(QE_Failure, QOXE_Generic, "Input file too large to be opened");
        return FALSE;
    }
    if (fp->Seek(0, SEEK_SET) != 0)
        return FALSE;
    unsigned char *pabyData =
        static_cast<unsigned char *>(VUQMalloc(static_cast<size_t>(nDataLen + 1)));
    if (pabyData == nullptr)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Cannot allocate %" PRId64 " bytes",
                 static_cast<int64_t>(nDataLen + 1));
        return FALSE;
    }
    pabyData[nDataLen] = '\0';
    if (fp->Read(pabyData, 1, static_cast<size_t>(nDataLen)) != nDataLen)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Cannot read %" PRId64 " bytes",
                 static_cast<int64_t>(nDataLen));
        VUQFree(pabyData);
        *ppabyRet = nullptr;
        return FALSE;
    }
    if (pnSize)
        *pnSize = nDataLen;
    *ppabyRet = pabyData;
    return TRUE;
}
}  // namespace

int VUQIngestFile(VUQLFILE *fp, const char *pszFilename,
                  unsigned char **ppabyRet, vuq_l_offset *pnSize,
                  int64_t nMaxSize)
{
    return VUQFlatCall(FALSE, [&]() {
        if ((fp == nullptr && pszFilename == nullptr) || ppabyRet == nullptr)
            return FALSE;
        *ppabyRet = nullptr;
        if (pnSize)
            *pnSize = 0;

        // A handle opened here is closed whatever the outcome.
        std::unique_ptr<VUQVirtualHandle, int (*)(VUQVirtualHandle *)>
            poOwnHandle(nullptr, VUQFCloseL);
        if (fp == nullptr)
        {
            poOwnHandle.reset(VUQFOpenL(pszFilename, "rb"));
            if (!poOwnHandle)
            {
                QOXError(QE_Failure, QOXE_FileAccess, "Cannot open file '%s'",
                         pszFilename);
                return FALSE;
            }
            fp = poOwnHandle.get();
        }
        else if (fp->Seek(0, SEEK_SET) != 0)
        {
            return FALSE;
        }

        if (pszFilename == nullptr || strcmp(pszFilename, "/vuqstdin/") == 0)
            return VUQIngestStream(fp, ppabyRet, pnSize, nMaxSize);
        return VUQIngestSized(fp, ppabyRet, pnSize, nMaxSize);
    });
}

int VUQOverwriteFile(VUQLFILE *fpTarget, const char *pszSourceFilename)
{
    return VUQFlatCall(FALSE, [&]() {
        std::unique_ptr<VUQVirtualHandle, int (*)(VUQVirtualHandle *)> poSrc(
            VUQFOpenL(pszSourceFilename, "rb"), VUQFCloseL);
        if (!poSrc)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "Cannot open %s",
                     pszSourceFilename);
            return FALSE;
        }
        fpTarget->Seek(0, SEEK_SET);
        constexpr size_t nBufferSize = 4096;
        std::unique_ptr<void, QOXFreeReleaser> pBuffer(QOXMalloc(nBufferSize));
        while (true)
        {
            const size_t nRead = poSrc->Read(pBuffer.get(), 1, nBufferSize);
            if (fpTarget->Write(pBuffer.get(), 1, nRead) != nRead)
                return FALSE;
            if (nRead < nBufferSize)
            {
                if (fpTarget->Truncate(fpTarget->Tell()) != 0)
                {
                    QOXError(QE_Failure, QOXE_FileAccess, "Truncation failed");
                    return FALSE;
                }
                return TRUE;
            }
        }
    });
}

/* ------------------------------------------------------------------------ */
/*      Credentials per path prefix                                         */
/* ------------------------------------------------------------------------ */

namespace
{
using VUQCredentialMap =
    std::map<std::string, std::map<std::string, std::string>>;

// Never destroyed: the store lives until process end and may be read from
// destructors of other static objects.
VUQCredentialMap &VUQGetCredentialStore()
{
    static VUQCredentialMap *poStore = new VUQCredentialMap();
    return *poStore;
}

std::mutex &VUQGetCredentialMutex()
{
    static std::mutex *poMutex = new std::mutex();
    return *poMutex;
}
}  // namespace

void VUQSetCredential(const char *pszPathPrefix, const char *pszKey,
                      const char *pszValue)
{
    VUQFlatCallVoid([&]() {
        std::lock_guard<std::mutex> oLock(VUQGetCredentialMutex());
        const std::string osKey = QOXString(pszKey).toupper();
        auto &oStore = VUQGetCredentialStore();
        auto oIter = oStore.find(pszPathPrefix);
        if (oIter == oStore.end())
        {
            if (pszValue != nullptr)
                oStore[pszPathPrefix][osKey] = pszValue;
        }
        else if (pszValue != nullptr)
        {
            oIter->second[osKey] = pszValue;
        }
        else
        {
            oIter->second.erase(osKey);
        }
    });
}

const char *VUQGetCredential(const char *pszPath, const char *pszKey,
                             const char *pszDefault)
{
    return VUQFlatCall<const char *>(pszDefault, [&]() -> const char * {
        {
            std::lock_guard<std::mutex> oLock(VUQGetCredentialMutex());
            const std::string osKey = QOXString(pszKey).toupper();
            const auto &oStore = VUQGetCredentialStore();
            // Descending order: a longer prefix comes before a shorter one
            // that begins it.
            for (auto oIter = oStore.rbegin(); oIter != oStore.rend(); ++oIter)
            {
                if (strncmp(pszPath, oIter->first.c_str(),
                            oIter->first.size()) != 0)
                    continue;
                auto oKeyIter = oIter->second.find(osKey);
                if (oKeyIter != oIter->second.end())
                    return oKeyIter->second.c_str();
            }
        }
        return QOXGetConfigOption(pszKey, pszDefault);
    });
}

void VUQClearCredentials(const char *pszPathPrefix)
{
    VUQFlatCallVoid([&]() {
        std::lock_guard<std::mutex> oLock(VUQGetCredentialMutex());
        if (pszPathPrefix == nullptr)
            VUQGetCredentialStore().clear();
        else
            VUQGetCredentialStore().erase(pszPathPrefix);
    });
}
