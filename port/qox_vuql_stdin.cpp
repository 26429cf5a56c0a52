/*
 * qox_vuql_stdin.cpp: "/vuqstdin/", the process's standard input as a
 * read-only file.
 *
 * Standard input can be consumed only once, so its first mebibyte is kept
 * for the life of the process: format probing may read and seek in it as
 * often as it likes. Beyond it the stream is forward-only.
 */
#include "qox_vuq_virtual.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <cinttypes>
#include <new>

namespace
{

constexpr size_t kStdinCacheSize = 1024 * 1024;
constexpr const char kStdinPath[] = "/vuqstdin/";

// Shared by every stdin handle; unguarded, like the stream itself.
unsigned char *pabyStdinCache = nullptr;
uint32_t nStdinCachedLength = 0;
vuq_l_offset nStdinRealPos = 0;

void VUQStdinInit()
{
    if (pabyStdinCache == nullptr)
        pabyStdinCache = static_cast<unsigned char *>(
            QOXMalloc(kStdinCacheSize));
}

bool VUQStdinAllowed()
{
    if (QOXTestBool(QOXGetConfigOption("QOX_ALLOW_VUQSTDIN", "YES")))
        return true;
    QOXError(QE_Failure, QOXE_Unsupported,
             "/vuqstdin/ disabled. Set QOX_ALLOW_VUQSTDIN to YES to enable it");
    return false;
}

// Fills the cache from the real position up to its size (or the end of
// standard input).
void VUQStdinFillCache()
{
    if (nStdinRealPos < kStdinCacheSize)
    {
        nStdinRealPos +=
            fread(pabyStdinCache + nStdinRealPos, 1,
                  static_cast<size_t>(kStdinCacheSize - nStdinRealPos), stdin);
        nStdinCachedLength = static_cast<uint32_t>(nStdinRealPos);
    }
}

/* ------------------------------------------------------------------------ */
/*      VUQStdinHandle                                                      */
/* ------------------------------------------------------------------------ */

class VUQStdinHandle final : public VUQVirtualHandle
{
  public:
    VUQStdinHandle() = default;
    ~VUQStdinHandle() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override;
    vuq_l_offset Tell() override;
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Close() override;

  private:
    vuq_l_offset m_nCurOff = 0;
    // Set by a read whose byte count overflows, until the next seek.
    bool m_bReadOverflow = false;

    size_t ReadAndCache(void *pBuffer, size_t nToRead);
};

VUQStdinHandle::~VUQStdinHandle() = default;

size_t VUQStdinHandle::ReadAndCache(void *pBuffer, size_t nToRead)
{
    // Counts handed to the stream are 32-bit, as everywhere in this handler.
    nToRead = static_cast<uint32_t>(nToRead);
    const size_t nRead = fread(pBuffer, 1, nToRead, stdin);
    if (nStdinRealPos < kStdinCacheSize)
    {
        const size_t nToCopy = std::min(
            static_cast<size_t>(kStdinCacheSize - nStdinRealPos), nRead);
        memcpy(pabyStdinCache + nStdinRealPos, pBuffer, nToCopy);
        nStdinCachedLength += static_cast<uint32_t>(nToCopy);
    }
    m_nCurOff += nRead;
    nStdinRealPos = m_nCurOff;
    return nRead;
}

int VUQStdinHandle::Seek(vuq_l_offset nOffset, int nWhence)
{
    m_bReadOverflow = false;
    if (nWhence == SEEK_SET && nOffset == m_nCurOff)
        return 0;

    VUQStdinInit();
    VUQStdinFillCache();

    if (nWhence == SEEK_END)
    {
        if (nOffset != 0)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Seek(xx != 0, SEEK_END) unsupported on /vuqstdin");
            return -1;
        }
        if (nStdinCachedLength < kStdinCacheSize)
        {
            m_nCurOff = nStdinCachedLength;
            return 0;
        }
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Seek(SEEK_END) unsupported on /vuqstdin when stdin > 1 MB");
        return -1;
    }

    if (nWhence == SEEK_CUR)
        nOffset += m_nCurOff;

    if (nStdinRealPos > nStdinCachedLength && nOffset < nStdinRealPos)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "backward Seek() unsupported on /vuqstdin above first MB");
        return -1;
    }

    if (nOffset < nStdinCachedLength)
    {
        m_nCurOff = nOffset;
        return 0;
    }
    if (nOffset == m_nCurOff)
        return 0;

    QOXDebug("VUQ", "Forward seek from %" PRIu64 " to %" PRIu64,
             static_cast<uint64_t>(m_nCurOff), static_cast<uint64_t>(nOffset));

    char abyTemp[8192];
    m_nCurOff = nStdinRealPos;
    while (true)
    {
        const size_t nToRead = static_cast<size_t>(std::min<vuq_l_offset>(
            sizeof(abyTemp), nOffset - m_nCurOff));
        const size_t nRead = ReadAndCache(abyTemp, nToRead);
        if (nRead < nToRead)
            return -1;
        if (nToRead < sizeof(abyTemp))
            return 0;
    }
}

vuq_l_offset VUQStdinHandle::Tell()
{
    return m_nCurOff;
}

size_t VUQStdinHandle::Read(void *pBuffer, size_t nSize, size_t nCount)
{
    VUQStdinInit();

    // Tested before the zero product: a count that wraps, to 0 or to a
    // small number, must not be served from the cache as a full read.
    size_t nBytesToRead = 0;
    if (__builtin_mul_overflow(nSize, nCount, &nBytesToRead))
    {
        m_bReadOverflow = true;
        return 0;
    }
    if (nBytesToRead == 0)
        return 0;

    if (m_nCurOff < nStdinCachedLength)
    {
        const size_t nAlreadyCached =
            static_cast<size_t>(nStdinCachedLength - m_nCurOff);
        if (nBytesToRead <= nAlreadyCached)
        {
            memcpy(pBuffer, pabyStdinCache + m_nCurOff, nBytesToRead);
            m_nCurOff += nBytesToRead;
            return nCount;
        }
        memcpy(pBuffer, pabyStdinCache + m_nCurOff, nAlreadyCached);
        m_nCurOff += nAlreadyCached;
        const size_t nRead =
            ReadAndCache(static_cast<unsigned char *>(pBuffer) + nAlreadyCached,
                         nBytesToRead - nAlreadyCached);
        return (nRead + nAlreadyCached) / nSize;
    }

    return ReadAndCache(pBuffer, nBytesToRead) / nSize;
}

size_t VUQStdinHandle::Write(const void *, size_t, size_t)
{
    QOXError(QE_Failure, QOXE_Unsupported, "Write() unsupported on /vuqstdin");
    return 0;
}

int VUQStdinHandle::Eof()
{
    if (m_bReadOverflow)
        return TRUE;
    if (m_nCurOff < nStdinCachedLength)
        return FALSE;
    return feof(stdin);
}

int VUQStdinHandle::Close()
{
    return 0;
}

/* ------------------------------------------------------------------------ */
/*      VUQStdinFilesystemHandler                                           */
/* ------------------------------------------------------------------------ */

class VUQStdinFilesystemHandler final : public VUQFilesystemHandler
{
  public:
    VUQStdinFilesystemHandler() = default;
    ~VUQStdinFilesystemHandler() override;

    using VUQFilesystemHandler::Open;
    VUQVirtualHandle *Open(const char *pszFilename, const char *pszAccess,
                           bool bSetError,
                           const char *const *papszOptions) override;
    int Stat(const char *pszFilename, VUQStatRecord *pStatBuf,
             int nFlags) override;
};

VUQStdinFilesystemHandler::~VUQStdinFilesystemHandler() = default;

VUQVirtualHandle *VUQStdinFilesystemHandler::Open(const char *pszFilename,
                                                  const char *pszAccess,
                                                  bool /* bSetError */,
                                                  const char *const *)
{
    if (strcmp(pszFilename, kStdinPath) != 0)
        return nullptr;
    if (!VUQStdinAllowed())
        return nullptr;
    if (strchr(pszAccess, 'w') != nullptr || strchr(pszAccess, '+') != nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Write or update mode not supported on /vuqstdin");
        return nullptr;
    }
    return new VUQStdinHandle();
}

int VUQStdinFilesystemHandler::Stat(const char *pszFilename,
                                    VUQStatRecord *pStatBuf, int nFlags)
{
    memset(pStatBuf, 0, sizeof(VUQStatRecord));
    if (strcmp(pszFilename, kStdinPath) != 0)
        return -1;
    if (!VUQStdinAllowed())
        return -1;

    if (nFlags & VUQ_STAT_SIZE_FLAG)
    {
        VUQStdinInit();
        if (nStdinCachedLength == 0)
        {
            nStdinRealPos = fread(pabyStdinCache, 1, kStdinCacheSize, stdin);
            nStdinCachedLength = static_cast<uint32_t>(nStdinRealPos);
        }
        pStatBuf->st_size = nStdinCachedLength;
    }
    pStatBuf->st_mode = VUQ_S_IFREG;
    return 0;
}

}  // namespace

void VUQInstallStdinHandler()
{
    try
    {
        VUQFileManager::InstallHandler(kStdinPath,
                                       new VUQStdinFilesystemHandler());
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
    }
}
