/*
 * qox_vuql_local.cpp: the default file system, the operating system's own
 * files.
 *
 * A handle keeps its position itself and reads and writes with pread and
 * pwrite, so Seek and Tell cost no system call and a read costs exactly one
 * (more only when the system returns less than asked). Streams that cannot
 * seek (pipes, terminals) fall back to plain read and write.
 */
#include "qox_vuq_virtual.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace
{

// Largest count the system moves in one read or write call.
constexpr size_t VUQ_LOCAL_MAX_IO = 0x7ffff000;

bool VUQLocalConfigBool(const char *pszKey, const char *pszDefault)
{
    return QOXTestBool(QOXGetConfigOption(pszKey, pszDefault));
}

/* ------------------------------------------------------------------------ */
/*      VUQWin32Handle: an open local file                                  */
/* ------------------------------------------------------------------------ */

class VUQWin32Handle final : public VUQVirtualHandle
{
  public:
    VUQWin32Handle(int fd, bool bPositional, bool bAppend, bool bReadOnly)
        : m_fd(fd), m_bPositional(bPositional), m_bAppend(bAppend),
          m_bReadOnly(bReadOnly)
    {
    }
    ~VUQWin32Handle() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override;
    vuq_l_offset Tell() override;
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Flush() override;
    int Close() override;
    int Truncate(vuq_l_offset nNewSize) override;
    void *GetNativeFileDescriptor() override;
    VUQRangeStatus GetRangeStatus(vuq_l_offset nOffset,
                                  vuq_l_offset nLength) override;

  private:
    int m_fd;
    bool m_bEOF = false;
    // Regular files and block devices: position kept here, pread/pwrite.
    bool m_bPositional;
    // Opened for appending: every write lands at the end of the file.
    bool m_bAppend;
    bool m_bReadOnly;
    vuq_l_offset m_nPos = 0;
};

VUQWin32Handle::~VUQWin32Handle()
{
    // A handle deleted without Close still gives its descriptor back.
    if (m_fd >= 0)
        close(m_fd);
}

int VUQWin32Handle::Seek(vuq_l_offset nOffset, int nWhence)
{
    m_bEOF = false;
    const int64_t nSignedOffset = static_cast<int64_t>(nOffset);
    if (!m_bPositional)
    {
        const int nSysWhence = nWhence == SEEK_CUR   ? SEEK_CUR
                               : nWhence == SEEK_END ? SEEK_END
                                                     : SEEK_SET;
        const off_t nRes = lseek(m_fd, nSignedOffset, nSysWhence);
        if (nRes < 0)
            return -1;
        m_nPos = static_cast<vuq_l_offset>(nRes);
        return 0;
    }

    int64_t nBase = 0;
    if (nWhence == SEEK_CUR)
    {
        nBase = static_cast<int64_t>(m_nPos);
    }
    else if (nWhence == SEEK_END)
    {
        const off_t nEnd = lseek(m_fd, 0, SEEK_END);
        if (nEnd < 0)
            return -1;
        nBase = nEnd;
    }
    // Offsets are added as signed 64-bit values: an offset of 2^64 - n from
    // the current position moves back by n.
    int64_t nNewPos = 0;
    if (__builtin_add_overflow(nBase, nSignedOffset, &nNewPos) || nNewPos < 0)
    {
        errno = EINVAL;
        return -1;
    }
    m_nPos = static_cast<vuq_l_offset>(nNewPos);
    return 0;
}

vuq_l_offset VUQWin32Handle::Tell()
{
    return m_nPos;
}

size_t VUQWin32Handle::Read(void *pBuffer, size_t nSize, size_t nCount)
{
    size_t nBytes = 0;
    if (__builtin_mul_overflow(nSize, nCount, &nBytes))
    {
        errno = EINVAL;
        m_bEOF = true;
        return 0;
    }
    char *pabyDst = static_cast<char *>(pBuffer);
    size_t nDone = 0;
    // One system call unless the system returns less than asked (large
    // requests, signals, pipes).
    while (nDone < nBytes)
    {
        const size_t nChunk = std::min(nBytes - nDone, VUQ_LOCAL_MAX_IO);
        const ssize_t nRead =
            m_bPositional ? pread(m_fd, pabyDst + nDone, nChunk,
                                  static_cast<off_t>(m_nPos + nDone))
                          : read(m_fd, pabyDst + nDone, nChunk);
        if (nRead < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (nRead == 0)
            break;
        nDone += static_cast<size_t>(nRead);
    }
    m_nPos += nDone;
    const size_t nRet = nSize == 0 ? 0 : nDone / nSize;
    if (nRet != nCount)
        m_bEOF = true;
    return nRet;
}

size_t VUQWin32Handle::Write(const void *pBuffer, size_t nSize, size_t nCount)
{
    if (m_bReadOnly)
    {
        errno = EACCES;
        return 0;
    }
    size_t nBytes = 0;
    if (__builtin_mul_overflow(nSize, nCount, &nBytes))
    {
        errno = EINVAL;
        return 0;
    }
    const char *pabySrc = static_cast<const char *>(pBuffer);
    size_t nDone = 0;
    while (nDone < nBytes)
    {
        const size_t nChunk = std::min(nBytes - nDone, VUQ_LOCAL_MAX_IO);
        // Appending writes go through the kernel's own end-of-file position.
        const ssize_t nWritten =
            (m_bPositional && !m_bAppend)
                ? pwrite(m_fd, pabySrc + nDone, nChunk,
                         static_cast<off_t>(m_nPos + nDone))
                : write(m_fd, pabySrc + nDone, nChunk);
        if (nWritten < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (nWritten == 0)
            break;
        nDone += static_cast<size_t>(nWritten);
    }
    if (m_bAppend && m_bPositional)
    {
        const off_t nPos = lseek(m_fd, 0, SEEK_CUR);
        if (nPos >= 0)
            m_nPos = static_cast<vuq_l_offset>(nPos);
    }
    else
    {
        m_nPos += nDone;
    }
    return nSize == 0 ? 0 : nDone / nSize;
}

int VUQWin32Handle::Eof()
{
    return m_bEOF ? 1 : 0;
}

int VUQWin32Handle::Flush()
{
    if (VUQLocalConfigBool("VUQ_FLUSH", "FALSE"))
        fsync(m_fd);
    return 0;
}

int VUQWin32Handle::Close()
{
    if (m_fd < 0)
        return 0;
    const int nRet = close(m_fd);
    m_fd = -1;
    return nRet == 0 ? 0 : -1;
}

int VUQWin32Handle::Truncate(vuq_l_offset nNewSize)
{
    // Growing leaves a hole: the added part costs no disk space.
    if (nNewSize > static_cast<vuq_l_offset>(INT64_MAX))
    {
        errno = EINVAL;
        return -1;
    }
    int nRet;
    do
    {
        nRet = ftruncate(m_fd, static_cast<off_t>(nNewSize));
    } while (nRet != 0 && errno == EINTR);
    return nRet == 0 ? 0 : -1;
}

void *VUQWin32Handle::GetNativeFileDescriptor()
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(m_fd));
}

VUQRangeStatus VUQWin32Handle::GetRangeStatus(vuq_l_offset nOffset,
                                              vuq_l_offset nLength)
{
    if (nOffset > static_cast<vuq_l_offset>(INT64_MAX))
        return VUQ_RANGE_UNKNOWN;
    // The kernel's position is not used by this handle (reads and writes
    // carry their own offsets), so SEEK_DATA may move it freely.
    const off_t nData = lseek(m_fd, static_cast<off_t>(nOffset), SEEK_DATA);
    if (nData < 0)
        return errno == ENXIO ? VUQ_RANGE_HOLE : VUQ_RANGE_UNKNOWN;
    const vuq_l_offset nDataStart = static_cast<vuq_l_offset>(nData);
    return (nDataStart - nOffset < nLength) ? VUQ_RANGE_DATA : VUQ_RANGE_HOLE;
}

/* ------------------------------------------------------------------------ */
/*      VUQWin32FilesystemHandler: the operating system's files             */
/* ------------------------------------------------------------------------ */

class VUQWin32FilesystemHandler final : public VUQFilesystemHandler
{
  public:
    VUQWin32FilesystemHandler() = default;
    ~VUQWin32FilesystemHandler() override;

    using VUQFilesystemHandler::Open;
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
    int SupportsSparseFiles(const char *pszPath) override;
};

VUQWin32FilesystemHandler::~VUQWin32FilesystemHandler() = default;

VUQVirtualHandle *VUQWin32FilesystemHandler::Open(const char *pszFilename,
                                                  const char *pszAccess,
                                                  bool bSetError,
                                                  const char *const *)
{
    const bool bWrite = strchr(pszAccess, 'w') != nullptr;
    const bool bUpdate = strchr(pszAccess, '+') != nullptr;
    const bool bAppend = strchr(pszAccess, 'a') != nullptr;

    // Writing and appending modes may also read.
    int nFlags = O_CLOEXEC;
    if (bWrite || bUpdate || bAppend)
        nFlags |= O_RDWR;
    else
        nFlags |= O_RDONLY;
    // Emptying waits until the sharing check has passed (below), so that a
    // file held exclusively elsewhere is left intact.
    if (bWrite)
        nFlags |= O_CREAT;
    else if (bAppend)
        nFlags |= O_CREAT | O_APPEND;
    const bool bReadOnly = (nFlags & O_ACCMODE) == O_RDONLY;

    bool bSharingViolation = false;
    int fd;
    do
    {
        fd = open(pszFilename, nFlags, 0666);
    } while (fd < 0 && errno == EINTR);

    struct stat sStat;
    if (fd >= 0)
    {
        if (fstat(fd, &sStat) != 0)
        {
            const int nErrno = errno;
            close(fd);
            fd = -1;
            errno = nErrno;
        }
        else if (S_ISDIR(sStat.st_mode))
        {
            close(fd);
            fd = -1;
            errno = EISDIR;
        }
    }
    if (fd >= 0)
    {
        // Sharing between openers, emulated with advisory locks: shared
        // opens hold a shared lock, exclusive opens an exclusive one, and
        // whoever cannot get theirs fails as the file being in use.
        const bool bShared = VUQLocalConfigBool("VOXA_SHARED_FILE", "YES");
        if (flock(fd, (bShared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 &&
            errno == EWOULDBLOCK)
        {
            close(fd);
            fd = -1;
            errno = EACCES;
            bSharingViolation = true;
        }
        else if (bWrite && S_ISREG(sStat.st_mode) && sStat.st_size != 0 &&
                 ftruncate(fd, 0) != 0)
        {
            const int nErrno = errno;
            close(fd);
            fd = -1;
            errno = nErrno;
        }
    }

    if (fd < 0)
    {
        const int nErrno = errno;
        if (bSetError && nErrno != 0)
        {
            if (bSharingViolation)
                VUQError(VUQE_OpenFailure, "%s: %s", pszFilename,
                         "file used by other process");
            else
            {
                char szErrorText[256];
                VUQError(VUQE_OpenFailure, "%s: %s", pszFilename,
                         strerror_r(nErrno, szErrorText, sizeof(szErrorText)));
            }
        }
        errno = nErrno;
        return nullptr;
    }

    const bool bPositional = S_ISREG(sStat.st_mode) || S_ISBLK(sStat.st_mode);
    auto poHandle = new VUQWin32Handle(fd, bPositional, bAppend, bReadOnly);
    if (bAppend)
        poHandle->Seek(0, SEEK_END);

    if ((EQUAL(pszAccess, "r") || EQUAL(pszAccess, "rb")) &&
        VUQLocalConfigBool("VUQ_CACHE", "FALSE"))
    {
        return VUQCreateCachedFile(poHandle, 32768, 0);
    }
    return poHandle;
}

int VUQWin32FilesystemHandler::Stat(const char *pszFilename,
                                    VUQStatRecord *pStatBuf, int)
{
    return stat(pszFilename, pStatBuf);
}

int VUQWin32FilesystemHandler::Unlink(const char *pszFilename)
{
    return unlink(pszFilename);
}

int VUQWin32FilesystemHandler::Mkdir(const char *pszDirname, long nMode)
{
    return mkdir(pszDirname, static_cast<mode_t>(nMode));
}

int VUQWin32FilesystemHandler::Rmdir(const char *pszDirname)
{
    return rmdir(pszDirname);
}

char **VUQWin32FilesystemHandler::ReadDirEx(const char *pszDirname,
                                            int nMaxFiles)
{
    DIR *psDir = opendir(pszDirname[0] == '\0' ? "." : pszDirname);
    if (psDir == nullptr)
        return nullptr;
    QOXStringList aosList;
    while (const struct dirent *psEntry = readdir(psDir))
    {
        aosList.AddString(psEntry->d_name);
        // One name beyond the maximum tells the caller that there are more.
        if (nMaxFiles > 0 && aosList.size() > nMaxFiles)
            break;
    }
    closedir(psDir);
    return aosList.StealList();
}

int VUQWin32FilesystemHandler::Rename(const char *pszOldPath,
                                      const char *pszNewPath)
{
    return rename(pszOldPath, pszNewPath);
}

int64_t VUQWin32FilesystemHandler::GetDiskFreeSpace(const char *pszDirname)
{
    struct statvfs sStat;
    if (statvfs(pszDirname, &sStat) != 0)
        return -1;
    return static_cast<int64_t>(sStat.f_bavail) *
           static_cast<int64_t>(sStat.f_frsize);
}

int VUQWin32FilesystemHandler::SupportsSparseFiles(const char *pszPath)
{
    // Asks the file system that holds the path (or, for a relative path,
    // the current directory); a path not yet created is answered for its
    // nearest existing parent.
    std::string osPath;
    if (QOXIsFilenameRelative(pszPath))
    {
        char *pszCurDir = QOXGetCurrentDir();
        osPath = pszCurDir ? pszCurDir : ".";
        VUQFree(pszCurDir);
    }
    else
    {
        osPath = pszPath;
    }
    struct statfs sStat;
    while (statfs(osPath.c_str(), &sStat) != 0)
    {
        const size_t nPos = osPath.find_last_of('/');
        if (nPos == std::string::npos || osPath == "/")
            return FALSE;
        osPath.resize(nPos == 0 ? 1 : nPos);
    }
    switch (static_cast<uint32_t>(sStat.f_type))
    {
        case 0xEF53U:     // ext2, ext3, ext4
        case 0x58465342U: // xfs
        case 0x9123683EU: // btrfs
        case 0x01021994U: // tmpfs
        case 0x2FC12FC1U: // zfs
        case 0x6969U:     // nfs
        case 0xF2F52010U: // f2fs
        case 0x3153464AU: // jfs
        case 0x52654973U: // reiserfs
        case 0x794C7630U: // overlayfs
        case 0x5346544EU: // ntfs
        case 0x65735546U: // fuse (ntfs-3g and others)
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void VUQInstallLargeFileHandler()
{
    VUQFileManager::InstallHandler("", new VUQWin32FilesystemHandler());
}
