/*
 * qox_vuql_subfile.cpp: "/vuqsubfile/OFFSET[_SIZE],FILENAME", a byte range of
 * another file that opens, reads, writes and stats like a file of its own.
 */
#include "qox_vuq_virtual.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cerrno>
#include <limits>
#include <new>
#include <string>

namespace
{

constexpr const char kSubFilePrefix[] = "/vuqsubfile/";

/* ------------------------------------------------------------------------ */
/*      VUQSubFileHandle                                                    */
/* ------------------------------------------------------------------------ */

class VUQSubFileHandle final : public VUQVirtualHandle
{
  public:
    VUQSubFileHandle(VUQLFILE *fp, vuq_l_offset nOffset, vuq_l_offset nSize)
        : m_fp(fp), m_nSubregionOffset(nOffset), m_nSubregionSize(nSize)
    {
    }
    ~VUQSubFileHandle() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override;
    vuq_l_offset Tell() override;
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Close() override;

    VUQLFILE *m_fp = nullptr;
    vuq_l_offset m_nSubregionOffset = 0;
    vuq_l_offset m_nSubregionSize = 0;  // 0: up to the end of the file

  private:
    bool m_bAtEOF = false;
};

VUQSubFileHandle::~VUQSubFileHandle()
{
    if (m_fp != nullptr)
        VUQSubFileHandle::Close();
}

int VUQSubFileHandle::Close()
{
    if (m_fp == nullptr)
        return -1;
    const int nRet = VUQFCloseL(m_fp);
    m_fp = nullptr;
    return nRet;
}

int VUQSubFileHandle::Seek(vuq_l_offset nOffset, int nWhence)
{
    m_bAtEOF = false;
    if (m_fp == nullptr)
        return -1;
    if (nWhence == SEEK_SET)
    {
        if (nOffset > std::numeric_limits<vuq_l_offset>::max() -
                          m_nSubregionOffset)
            return -1;
        nOffset += m_nSubregionOffset;
    }
    else if (nWhence == SEEK_CUR)
    {
        // The containing handle counts from where it is already.
    }
    else if (nWhence == SEEK_END)
    {
        if (m_nSubregionSize != 0)
        {
            nOffset = m_nSubregionOffset + m_nSubregionSize;
            nWhence = SEEK_SET;
        }
    }
    else
    {
        errno = EINVAL;
        return -1;
    }
    return VUQFSeekL(m_fp, nOffset, nWhence);
}

vuq_l_offset VUQSubFileHandle::Tell()
{
    if (m_fp == nullptr)
        return 0;
    const vuq_l_offset nBasePos = VUQFTellL(m_fp);
    return nBasePos >= m_nSubregionOffset ? nBasePos - m_nSubregionOffset : 0;
}

size_t VUQSubFileHandle::Read(void *pBuffer, size_t nSize, size_t nCount)
{
    if (m_fp == nullptr)
        return 0;
    size_t nRet = 0;
    if (m_nSubregionSize == 0)
    {
        nRet = VUQFReadL(pBuffer, nSize, nCount, m_fp);
    }
    else
    {
        if (nSize == 0)
            return 0;
        // A wrapped product would pass the window test below as a small
        // request and read (or claim) bytes the caller never asked for.
        size_t nByteToRead = 0;
        if (__builtin_mul_overflow(nSize, nCount, &nByteToRead))
        {
            m_bAtEOF = true;
            return 0;
        }
        const vuq_l_offset nCurOffset = VUQFTellL(m_fp);
        const vuq_l_offset nEnd = m_nSubregionOffset + m_nSubregionSize;
        if (nCurOffset >= nEnd)
        {
            m_bAtEOF = true;
            return 0;
        }
        if (nByteToRead > nEnd - nCurOffset)
        {
            const size_t nRead = VUQFReadL(
                pBuffer, 1, static_cast<size_t>(nEnd - nCurOffset), m_fp);
            nRet = nRead / nSize;
        }
        else
        {
            nRet = VUQFReadL(pBuffer, nSize, nCount, m_fp);
        }
    }
    if (nRet < nCount)
        m_bAtEOF = true;
    return nRet;
}

size_t VUQSubFileHandle::Write(const void *pBuffer, size_t nSize,
                               size_t nCount)
{
    m_bAtEOF = false;
    if (m_fp == nullptr)
        return 0;
    if (m_nSubregionSize == 0)
        return VUQFWriteL(pBuffer, nSize, nCount, m_fp);
    if (nSize == 0)
        return 0;

    const vuq_l_offset nCurOffset = VUQFTellL(m_fp);
    const vuq_l_offset nEnd = m_nSubregionOffset + m_nSubregionSize;
    if (nCurOffset >= nEnd)
        return 0;
    const size_t nByteToWrite = nSize * nCount;
    if (nByteToWrite > nEnd - nCurOffset)
    {
        const size_t nWritten = VUQFWriteL(
            pBuffer, 1, static_cast<size_t>(nEnd - nCurOffset), m_fp);
        return nWritten / nSize;
    }
    return VUQFWriteL(pBuffer, nSize, nCount, m_fp);
}

int VUQSubFileHandle::Eof()
{
    return m_bAtEOF;
}

/* ------------------------------------------------------------------------ */
/*      VUQSubFileFilesystemHandler                                         */
/* ------------------------------------------------------------------------ */

class VUQSubFileFilesystemHandler final : public VUQFilesystemHandler
{
  public:
    VUQSubFileFilesystemHandler() = default;
    ~VUQSubFileFilesystemHandler() override;

    using VUQFilesystemHandler::Open;
    VUQVirtualHandle *Open(const char *pszFilename, const char *pszAccess,
                           bool bSetError,
                           const char *const *papszOptions) override;
    int Stat(const char *pszFilename, VUQStatRecord *pStatBuf,
             int nFlags) override;
    int Unlink(const char *pszFilename) override;
    int Mkdir(const char *pszDirname, long nMode) override;
    int Rmdir(const char *pszDirname) override;
    char **ReadDir(const char *pszDirname) override;

    static bool SplitSubFilePath(const char *pszPath, std::string &osFilename,
                                 vuq_l_offset &nSubFileOffset,
                                 vuq_l_offset &nSubFileSize);
};

VUQSubFileFilesystemHandler::~VUQSubFileFilesystemHandler() = default;

bool VUQSubFileFilesystemHandler::SplitSubFilePath(const char *pszPath,
                                                   std::string &osFilename,
                                                   vuq_l_offset &nSubFileOffset,
                                                   vuq_l_offset &nSubFileSize)
{
    if (!STARTS_WITH(pszPath, kSubFilePrefix))
        return false;

    osFilename.clear();
    nSubFileOffset = 0;
    nSubFileSize = 0;

    const char *pszRest = pszPath + strlen(kSubFilePrefix);
    nSubFileOffset =
        QOXScanUIntBig(pszRest, static_cast<int>(strlen(pszRest)));
    for (int i = 0; pszRest[i] != '\0'; ++i)
    {
        if (pszRest[i] == '_' && nSubFileSize == 0)
        {
            // "-" after the underscore also means "up to the end".
            if (pszRest[i + 1] == '-')
                nSubFileSize = 0;
            else
                nSubFileSize =
                    QOXScanUIntBig(pszRest + i + 1,
                                   static_cast<int>(strlen(pszRest + i + 1)));
        }
        else if (pszRest[i] == ',')
        {
            osFilename = pszRest + i + 1;
            return true;
        }
        else if (pszRest[i] == '/')
        {
            return false;
        }
    }
    return false;
}

VUQVirtualHandle *VUQSubFileFilesystemHandler::Open(
    const char *pszFilename, const char *pszAccess, bool /* bSetError */,
    const char *const * /* papszOptions */)
{
    if (!STARTS_WITH_CI(pszFilename, kSubFilePrefix))
        return nullptr;

    std::string osSubFilePath;
    vuq_l_offset nOff = 0;
    vuq_l_offset nSize = 0;
    if (!SplitSubFilePath(pszFilename, osSubFilePath, nOff, nSize))
    {
        errno = ENOENT;
        return nullptr;
    }
    if (nOff > std::numeric_limits<vuq_l_offset>::max() - nSize)
        return nullptr;

    // The containing file is updated in place, never created or emptied.
    std::string osAccess(pszAccess);
    if (!osAccess.empty() && osAccess[0] == 'w')
        osAccess = "r+";

    VUQLFILE *fp = VUQFOpenL(osSubFilePath.c_str(), osAccess.c_str());
    if (fp == nullptr)
        return nullptr;

    auto poHandle = new VUQSubFileHandle(fp, nOff, nSize);

    if (strchr(pszAccess, 'r') != nullptr &&
        strchr(pszAccess, '+') == nullptr)
    {
        if (VUQFSeekL(fp, 0, SEEK_END) != 0)
        {
            delete poHandle;
            return nullptr;
        }
        const vuq_l_offset nFpSize = VUQFTellL(fp);
        if (nFpSize == static_cast<vuq_l_offset>(INT64_MAX) || nFpSize < nOff)
        {
            delete poHandle;
            return nullptr;
        }
        if (nSize != 0 && nOff + nSize > nFpSize)
            poHandle->m_nSubregionSize = nFpSize - nOff;
    }

    if (VUQFSeekL(fp, nOff, SEEK_SET) != 0)
    {
        delete poHandle;
        return nullptr;
    }
    return poHandle;
}

int VUQSubFileFilesystemHandler::Stat(const char *pszFilename,
                                      VUQStatRecord *psStatBuf, int nFlags)
{
    if (!STARTS_WITH_CI(pszFilename, kSubFilePrefix))
        return -1;

    memset(psStatBuf, 0, sizeof(VUQStatRecord));

    std::string osSubFilePath;
    vuq_l_offset nOff = 0;
    vuq_l_offset nSize = 0;
    if (!SplitSubFilePath(pszFilename, osSubFilePath, nOff, nSize))
    {
        errno = ENOENT;
        return -1;
    }

    const int nResult = VUQStatExL(osSubFilePath.c_str(), psStatBuf, nFlags);
    if (nResult == 0)
    {
        if (nSize != 0)
            psStatBuf->st_size = static_cast<off_t>(nSize);
        else if (static_cast<vuq_l_offset>(psStatBuf->st_size) >= nOff)
            psStatBuf->st_size -= static_cast<off_t>(nOff);
        else
            psStatBuf->st_size = 0;
    }
    return nResult;
}

int VUQSubFileFilesystemHandler::Unlink(const char *)
{
    errno = EACCES;
    return -1;
}

int VUQSubFileFilesystemHandler::Mkdir(const char *, long)
{
    errno = EACCES;
    return -1;
}

int VUQSubFileFilesystemHandler::Rmdir(const char *)
{
    errno = EACCES;
    return -1;
}

char **VUQSubFileFilesystemHandler::ReadDir(const char *)
{
    errno = EACCES;
    return nullptr;
}

}  // namespace

void VUQInstallSubFileHandler()
{
    try
    {
        VUQFileManager::InstallHandler(kSubFilePrefix,
                                       new VUQSubFileFilesystemHandler());
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
    }
}
