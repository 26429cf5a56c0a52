/*
 * qox_vuq_mem.cpp: files that live only in the memory of the process, under
 * the prefix "/vuqmem/".
 *
 * The handler keeps a map from normalised path to a shared file object; every
 * open handle holds its own reference, so a file that is unlinked, renamed
 * over or seized keeps serving the handles still open on it. The map is
 * guarded by the handler's mutex; the bytes of a file are not: handles that
 * share one file across threads serialise their own reads and writes.
 */
#include "qox_vuq_virtual.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq_error.h"

#include <cinttypes>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr const char kMemPrefix[] = "/vuqmem/";

/* ------------------------------------------------------------------------ */
/*      VUQMemFile                                                          */
/* ------------------------------------------------------------------------ */

class VUQMemFile
{
  public:
    std::string osFilename{};
    bool bIsDirectory = false;
    bool bOwnData = true;
    unsigned char *pabyData = nullptr;
    vuq_l_offset nLength = 0;
    vuq_l_offset nAllocLength = 0;
    vuq_l_offset nMaxLength = UINT64_MAX;
    time_t nMTime = time(nullptr);

    VUQMemFile() = default;
    VUQMemFile(const VUQMemFile &) = delete;
    VUQMemFile &operator=(const VUQMemFile &) = delete;
    virtual ~VUQMemFile();

    // ResizeMemFile. Bytes between the old and the new length always read
    // as zero afterwards, except [nWillWriteFrom, nNewLength), which the
    // caller overwrites at once: a write that extends the file thus touches
    // every new byte once, not twice.
    bool SetLength(vuq_l_offset nNewLength,
                   vuq_l_offset nWillWriteFrom = UINT64_MAX);
};

VUQMemFile::~VUQMemFile()
{
    if (bOwnData)
        VUQFree(pabyData);
}

bool VUQMemFile::SetLength(vuq_l_offset nNewLength,
                           vuq_l_offset nWillWriteFrom)
{
    if (nNewLength > nMaxLength)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Maximum file size reached!");
        return false;
    }

    // Beyond the old length, only [nLength, nZeroEnd) needs zeroing.
    const vuq_l_offset nZeroEnd =
        nWillWriteFrom < nNewLength ? nWillWriteFrom : nNewLength;

    if (nNewLength > nAllocLength)
    {
        if (!bOwnData)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Cannot extended in-memory file whose ownership was not "
                     "transferred");
            return false;
        }
        const vuq_l_offset nExtra = nNewLength / 10 + 5000;
        if (nNewLength > UINT64_MAX - nExtra ||
            nNewLength + nExtra > static_cast<vuq_l_offset>(SIZE_MAX))
        {
            QOXError(QE_Failure, QOXE_NoMemory,
                     "Cannot extend in-memory file to %" PRIu64
                     " bytes due to out-of-memory situation",
                     static_cast<uint64_t>(nNewLength));
            return false;
        }
        const vuq_l_offset nNewAlloc = nNewLength + nExtra;
        const vuq_l_offset nGap = nZeroEnd > nLength ? nZeroEnd - nLength : 0;
        unsigned char *pabyNew = nullptr;
        if (pabyData == nullptr || nGap > nLength)
        {
            // A far seek or a large truncation: fresh zeroed pages (which the
            // system hands out lazily) plus a copy of the content are cheaper
            // than zeroing the gap, and keep a sparse file sparse.
            pabyNew = static_cast<unsigned char *>(
                VUQCalloc(1, static_cast<size_t>(nNewAlloc)));
            if (pabyNew != nullptr)
            {
                if (nLength > 0)
                    memcpy(pabyNew, pabyData, static_cast<size_t>(nLength));
                VUQFree(pabyData);
            }
        }
        else
        {
            pabyNew = static_cast<unsigned char *>(
                VUQRealloc(pabyData, static_cast<size_t>(nNewAlloc)));
            if (pabyNew != nullptr && nGap > 0)
                memset(pabyNew + nLength, 0, static_cast<size_t>(nGap));
        }
        if (pabyNew == nullptr)
        {
            QOXError(QE_Failure, QOXE_NoMemory,
                     "Cannot extend in-memory file to %" PRIu64
                     " bytes due to out-of-memory situation",
                     static_cast<uint64_t>(nNewAlloc));
            return false;
        }
        pabyData = pabyNew;
        nAllocLength = nNewAlloc;
    }
    else if (nNewLength < nLength)
    {
        // The caller may look at a buffer it lent us: keep the cut-off tail
        // zeroed there too.
        memset(pabyData + nNewLength, 0,
               static_cast<size_t>(nLength - nNewLength));
    }
    else if (nZeroEnd > nLength)
    {
        // Within the allocation, bytes past the length hold whatever an
        // earlier, longer content left there.
        memset(pabyData + nLength, 0, static_cast<size_t>(nZeroEnd - nLength));
    }

    nLength = nNewLength;
    nMTime = time(nullptr);
    return true;
}

using VUQMemFileRef = std::shared_ptr<VUQMemFile>;

/* ------------------------------------------------------------------------ */
/*      VUQMemHandle                                                        */
/* ------------------------------------------------------------------------ */

class VUQMemHandle final : public VUQVirtualHandle
{
  public:
    VUQMemFileRef poFile{};
    vuq_l_offset nOffset = 0;
    bool bUpdate = false;
    bool bEOF = false;
    bool bExtendFileAtNextWrite = false;

    VUQMemHandle() = default;
    ~VUQMemHandle() override;

    int Seek(vuq_l_offset nOffsetIn, int nWhence) override;
    vuq_l_offset Tell() override;
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Close() override;
    int Truncate(vuq_l_offset nNewSize) override;
};

VUQMemHandle::~VUQMemHandle() = default;

int VUQMemHandle::Close()
{
    poFile.reset();
    return 0;
}

int VUQMemHandle::Seek(vuq_l_offset nOffsetIn, int nWhence)
{
    bExtendFileAtNextWrite = false;
    if (nWhence == SEEK_SET)
        nOffset = nOffsetIn;
    else if (nWhence == SEEK_CUR)
        nOffset += nOffsetIn;
    else if (nWhence == SEEK_END)
        nOffset = (poFile ? poFile->nLength : 0) + nOffsetIn;
    else
    {
        errno = EINVAL;
        return -1;
    }
    bEOF = false;
    if (bUpdate && poFile && nOffset > poFile->nLength)
        bExtendFileAtNextWrite = true;
    return 0;
}

vuq_l_offset VUQMemHandle::Tell()
{
    return nOffset;
}

size_t VUQMemHandle::Read(void *pBuffer, size_t nSize, size_t nCount)
{
    // The product is formed in 64 bits, like every offset of the layer.
    // Overflow is tested before the zero product: a product that wraps to
    // exactly 0 is an overflow, not an empty request.
    const vuq_l_offset nSize64 = nSize;
    const vuq_l_offset nCount64 = nCount;
    vuq_l_offset nBytes = 0;
    if (__builtin_mul_overflow(nSize64, nCount64, &nBytes))
    {
        bEOF = true;
        return 0;
    }
    if (nBytes == 0)
        return 0;
    VUQMemFile *poF = poFile.get();
    if (poF == nullptr || nOffset >= poF->nLength ||
        nOffset > UINT64_MAX - nBytes)
    {
        bEOF = true;
        return 0;
    }
    if (nOffset + nBytes > poF->nLength)
    {
        nBytes = poF->nLength - nOffset;
        nCount = static_cast<size_t>(nBytes / nSize64);
        bEOF = true;
    }
    memcpy(pBuffer, poF->pabyData + nOffset, static_cast<size_t>(nBytes));
    nOffset += nBytes;
    return nCount;
}

size_t VUQMemHandle::Write(const void *pBuffer, size_t nSize, size_t nCount)
{
    if (!bUpdate)
    {
        errno = EACCES;
        return 0;
    }
    VUQMemFile *poF = poFile.get();
    if (poF == nullptr)
        return 0;
    if (bExtendFileAtNextWrite)
    {
        bExtendFileAtNextWrite = false;
        if (!poF->SetLength(nOffset))
            return 0;
    }

    const vuq_l_offset nSize64 = nSize;
    const vuq_l_offset nCount64 = nCount;
    const vuq_l_offset nBytes = nSize64 * nCount64;
    if ((nSize64 != 0 && nBytes / nSize64 != nCount64) ||
        nOffset > UINT64_MAX - nBytes)
        return 0;

    if (nOffset + nBytes > poF->nLength)
    {
        if (!poF->SetLength(nOffset + nBytes, nOffset))
            return 0;
    }
    if (nBytes > 0)
        memcpy(poF->pabyData + nOffset, pBuffer, static_cast<size_t>(nBytes));
    nOffset += nBytes;
    poF->nMTime = time(nullptr);
    return nCount;
}

int VUQMemHandle::Eof()
{
    return bEOF ? 1 : 0;
}

int VUQMemHandle::Truncate(vuq_l_offset nNewSize)
{
    if (!bUpdate)
    {
        errno = EACCES;
        return -1;
    }
    bExtendFileAtNextWrite = false;
    if (poFile && poFile->SetLength(nNewSize))
        return 0;
    return -1;
}

/* ------------------------------------------------------------------------ */
/*      VUQMemFilesystemHandler                                             */
/* ------------------------------------------------------------------------ */

// Backslashes become slashes, doubled slashes are folded (left to right,
// resuming after each folded one, so "///" gives "//") and one final slash
// goes. Case, "." and ".." are left alone.
std::string VUQMemCleanPath(const char *pszPath)
{
    std::string osPath(pszPath);
    for (char &ch : osPath)
    {
        if (ch == '\\')
            ch = '/';
    }
    size_t nPos = 0;
    while ((nPos = osPath.find("//", nPos)) != std::string::npos)
    {
        osPath.erase(nPos, 1);
        ++nPos;
    }
    if (!osPath.empty() && osPath.back() == '/')
        osPath.pop_back();
    return osPath;
}

class VUQMemFilesystemHandler final : public VUQFilesystemHandler
{
  public:
    // Byte-wise ordered, so lookups are case-sensitive.
    std::map<std::string, VUQMemFileRef> oFileList{};
    QOXMutex *hMutex = nullptr;

    VUQMemFilesystemHandler() = default;
    ~VUQMemFilesystemHandler() override;

    VUQVirtualHandle *Open(const char *pszFilename, const char *pszAccess,
                           bool bSetError,
                           const char *const *papszOptions) override;
    int Stat(const char *pszFilename, VUQStatRecord *pStatBuf,
             int nFlags) override;
    int Unlink(const char *pszFilename) override;
    int Mkdir(const char *pszDirname, long nMode) override;
    int Rmdir(const char *pszDirname) override;
    char **ReadDirEx(const char *pszDirname, int nMaxFiles) override;
    int Rename(const char *pszOldPath, const char *pszNewPath) override;
    int64_t GetDiskFreeSpace(const char *pszDirname) override;

    // Callers hold hMutex.
    int RemoveMemEntry(const std::string &osKey);
    VUQVirtualHandle *OpenLocked(const std::string &osKey,
                                 const char *pszAccess, bool bSetError);
};

VUQMemFilesystemHandler::~VUQMemFilesystemHandler()
{
    oFileList.clear();
    if (hMutex != nullptr)
        QOXDestroyMutex(hMutex);
    hMutex = nullptr;
}

int VUQMemFilesystemHandler::RemoveMemEntry(const std::string &osKey)
{
    auto oIter = oFileList.find(osKey);
    if (oIter == oFileList.end())
    {
        errno = ENOENT;
        return -1;
    }
    oFileList.erase(oIter);
    return 0;
}

VUQVirtualHandle *VUQMemFilesystemHandler::Open(const char *pszFilename,
                                                const char *pszAccess,
                                                bool bSetError,
                                                const char *const *)
{
    const std::string osKey = VUQMemCleanPath(pszFilename);
    if (osKey.empty())
        return nullptr;
    QOX_MUTEX_HOLDER(&hMutex);
    return OpenLocked(osKey, pszAccess, bSetError);
}

VUQVirtualHandle *VUQMemFilesystemHandler::OpenLocked(const std::string &osKey,
                                                      const char *pszAccess,
                                                      bool bSetError)
{
    vuq_l_offset nMaxLength = UINT64_MAX;
    const size_t nMaxPos = osKey.find("||maxlength=");
    if (nMaxPos != std::string::npos)
    {
        nMaxLength = static_cast<vuq_l_offset>(
            QOXAtoVIntBig(osKey.c_str() + nMaxPos + strlen("||maxlength=")));
    }

    VUQMemFileRef poFile;
    auto oIter = oFileList.find(osKey);
    if (oIter != oFileList.end())
        poFile = oIter->second;

    const bool bWrite = strchr(pszAccess, 'w') != nullptr;
    const bool bAppend = strchr(pszAccess, 'a') != nullptr;
    if (bWrite || bAppend)
    {
        if (poFile)
        {
            if (bWrite)
            {
                if (!poFile->SetLength(0))
                    return nullptr;
                poFile->nMaxLength = nMaxLength;
            }
        }
        else
        {
            poFile = std::make_shared<VUQMemFile>();
            poFile->osFilename = osKey;
            poFile->nMaxLength = nMaxLength;
            oFileList[osKey] = poFile;
        }
    }
    else if (!poFile)
    {
        if (bSetError)
            VUQError(VUQE_OpenFailure, "No such file or directory");
        errno = ENOENT;
        return nullptr;
    }

    if (poFile->bIsDirectory)
    {
        errno = EISDIR;
        return nullptr;
    }

    auto poHandle = new VUQMemHandle();
    poHandle->poFile = std::move(poFile);
    poHandle->bUpdate = bWrite || bAppend || strchr(pszAccess, '+') != nullptr;
    if (bAppend)
        poHandle->nOffset = poHandle->poFile->nLength;
    return poHandle;
}

int VUQMemFilesystemHandler::Stat(const char *pszFilename,
                                  VUQStatRecord *pStatBuf, int)
{
    QOX_MUTEX_HOLDER(&hMutex);
    const std::string osKey = VUQMemCleanPath(pszFilename);
    memset(pStatBuf, 0, sizeof(VUQStatRecord));
    if (osKey == "/vuqmem")
    {
        pStatBuf->st_mode = VUQ_S_IFDIR;
        return 0;
    }
    auto oIter = oFileList.find(osKey);
    if (oIter == oFileList.end())
    {
        errno = ENOENT;
        return -1;
    }
    const VUQMemFile *poFile = oIter->second.get();
    if (poFile->bIsDirectory)
    {
        pStatBuf->st_mode = VUQ_S_IFDIR;
    }
    else
    {
        pStatBuf->st_mode = VUQ_S_IFREG;
        pStatBuf->st_size = static_cast<off_t>(poFile->nLength);
        pStatBuf->st_mtime = poFile->nMTime;
    }
    return 0;
}

int VUQMemFilesystemHandler::Unlink(const char *pszFilename)
{
    QOX_MUTEX_HOLDER(&hMutex);
    return RemoveMemEntry(VUQMemCleanPath(pszFilename));
}

int VUQMemFilesystemHandler::Mkdir(const char *pszDirname, long)
{
    QOX_MUTEX_HOLDER(&hMutex);
    const std::string osKey = VUQMemCleanPath(pszDirname);
    if (oFileList.find(osKey) != oFileList.end())
    {
        errno = EEXIST;
        return -1;
    }
    auto poFile = std::make_shared<VUQMemFile>();
    poFile->osFilename = osKey;
    poFile->bIsDirectory = true;
    oFileList[osKey] = std::move(poFile);
    return 0;
}

int VUQMemFilesystemHandler::Rmdir(const char *pszDirname)
{
    return Unlink(pszDirname);
}

char **VUQMemFilesystemHandler::ReadDirEx(const char *pszDirname,
                                          int nMaxFiles)
{
    QOX_MUTEX_HOLDER(&hMutex);
    const std::string osPath = VUQMemCleanPath(pszDirname);
    size_t nPathLen = osPath.size();
    if (nPathLen > 0 && osPath.back() == '/')
        nPathLen--;

    char **papszDir = nullptr;
    int nItems = 0;
    int nAlloc = 0;
    for (const auto &oEntry : oFileList)
    {
        const std::string &osKey = oEntry.first;
        if (osKey.size() <= nPathLen || osKey[nPathLen] != '/' ||
            !EQUALN(osKey.c_str(), osPath.c_str(), nPathLen))
            continue;
        const char *pszRest = osKey.c_str() + nPathLen + 1;
        if (strchr(pszRest, '/') != nullptr)
            continue;
        if (nItems + 2 > nAlloc)
        {
            const int nNewAlloc = nAlloc == 0 ? 2 : nAlloc * 2;
            papszDir = static_cast<char **>(
                papszDir == nullptr
                    ? QOXCalloc(nNewAlloc, sizeof(char *))
                    : QOXRealloc(papszDir, nNewAlloc * sizeof(char *)));
            nAlloc = nNewAlloc;
        }
        papszDir[nItems++] = QOXStrdup(pszRest);
        papszDir[nItems] = nullptr;
        if (nMaxFiles > 0 && nItems > nMaxFiles)
            break;
    }
    return papszDir;
}

int VUQMemFilesystemHandler::Rename(const char *pszOldPath,
                                    const char *pszNewPath)
{
    QOX_MUTEX_HOLDER(&hMutex);
    if (strncmp(pszNewPath, kMemPrefix, strlen(kMemPrefix)) != 0)
        return -1;
    const std::string osOld = VUQMemCleanPath(pszOldPath);
    const std::string osNew = VUQMemCleanPath(pszNewPath);
    if (osOld == osNew)
        return 0;

    auto oIter = oFileList.find(osOld);
    if (oIter == oFileList.end())
    {
        errno = ENOENT;
        return -1;
    }

    // Gather first, then move: a target may lie inside the moved tree (new
    // path below the old one) and must not be visited again.
    std::vector<std::pair<std::string, VUQMemFileRef>> aoMoved;
    for (; oIter != oFileList.end() &&
           EQUALN(oIter->first.c_str(), osOld.c_str(), osOld.size());
         ++oIter)
    {
        const char *pszRest = oIter->first.c_str() + osOld.size();
        if (*pszRest != '\0' && *pszRest != '/')
            continue;
        aoMoved.emplace_back(oIter->first, oIter->second);
    }
    for (const auto &oMoved : aoMoved)
        oFileList.erase(oMoved.first);
    for (auto &oMoved : aoMoved)
    {
        std::string osTarget = osNew + oMoved.first.substr(osOld.size());
        RemoveMemEntry(osTarget);
        oMoved.second->osFilename = osTarget;
        oFileList[std::move(osTarget)] = std::move(oMoved.second);
    }
    return 0;
}

int64_t VUQMemFilesystemHandler::GetDiskFreeSpace(const char *)
{
    const int64_t nRAM = QOXGetUsablePhysicalRAM();
    return nRAM <= 0 ? -1 : nRAM;
}

// The installed in-memory handler, or null when another handler serves the
// prefix.
VUQMemFilesystemHandler *VUQMemGetHandler()
{
    return dynamic_cast<VUQMemFilesystemHandler *>(
        VUQFileManager::GetHandler(kMemPrefix));
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Flat functions                                                      */
/* ------------------------------------------------------------------------ */

void VUQInstallMemFileHandler()
{
    try
    {
        VUQFileManager::InstallHandler(kMemPrefix,
                                       new VUQMemFilesystemHandler());
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
}

VUQLFILE *VUQFileFromMemBuffer(const char *pszFilename,
                               unsigned char *pabyData,
                               vuq_l_offset nDataLength, int bTakeOwnership)
{
    try
    {
        if (VUQFileManager::GetHandler(kMemPrefix) ==
            VUQFileManager::GetHandler(""))
            VUQInstallMemFileHandler();
        VUQMemFilesystemHandler *poHandler = VUQMemGetHandler();
        if (poHandler == nullptr || pszFilename == nullptr)
            return nullptr;
        if (pabyData == nullptr && nDataLength != 0)
            return nullptr;
        std::string osKey = VUQMemCleanPath(pszFilename);
        if (osKey.empty())
            return nullptr;

        auto poFile = std::make_shared<VUQMemFile>();
        poFile->osFilename = osKey;
        poFile->bOwnData = bTakeOwnership != 0;
        poFile->pabyData = pabyData;
        poFile->nLength = nDataLength;
        poFile->nAllocLength = nDataLength;

        // Entered and opened under one hold of the mutex, so that no other
        // thread can unlink it in between.
        QOX_MUTEX_HOLDER(&poHandler->hMutex);
        poHandler->RemoveMemEntry(osKey);
        poHandler->oFileList[osKey] = std::move(poFile);
        return poHandler->OpenLocked(osKey, "r+", false);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

unsigned char *VUQGetMemFileBuffer(const char *pszFilename,
                                   vuq_l_offset *pnDataLength,
                                   int bUnlinkAndSeize)
{
    if (pszFilename == nullptr)
        return nullptr;
    try
    {
        VUQMemFilesystemHandler *poHandler = VUQMemGetHandler();
        if (poHandler == nullptr)
            return nullptr;
        const std::string osKey = VUQMemCleanPath(pszFilename);

        QOX_MUTEX_HOLDER(&poHandler->hMutex);
        auto oIter = poHandler->oFileList.find(osKey);
        if (oIter == poHandler->oFileList.end())
            return nullptr;
        VUQMemFile *poFile = oIter->second.get();
        unsigned char *pabyData = poFile->pabyData;
        if (pnDataLength != nullptr)
            *pnDataLength = poFile->nLength;

        if (bUnlinkAndSeize)
        {
            if (poFile->bOwnData)
                poFile->bOwnData = false;
            else
                QOXDebug("VUQMemFile",
                         "File doesn't own data in VUQGetMemFileBuffer!");
            poFile->pabyData = nullptr;
            poFile->nLength = 0;
            poFile->nAllocLength = 0;
            poHandler->oFileList.erase(oIter);
        }
        return pabyData;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}
