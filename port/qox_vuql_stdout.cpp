/*
 * qox_vuql_stdout.cpp: "/vuqstdout/", the process's standard output (or the
 * stream an embedding application installs) as a write-only file, and
 * "/vuqstdout_redirect/PATH", a file of the layer that behaves like one:
 * no reading, no seeking.
 */
#include "qox_vuq_virtual.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <new>

namespace
{

constexpr const char kStdoutPrefix[] = "/vuqstdout/";
constexpr const char kStdoutRedirectPrefix[] = "/vuqstdout_redirect/";

// Process-wide, unguarded: changing it while another thread writes is the
// caller's business. Until a redirection is installed the stream is the
// standard output (not a constant expression, hence the flag).
VUQWriteFunction pfnStdoutWrite = fwrite;
FILE *fpStdoutStream = nullptr;
bool bStdoutRedirected = false;

FILE *VUQStdoutStream()
{
    return bStdoutRedirected ? fpStdoutStream : stdout;
}

/* ------------------------------------------------------------------------ */
/*      VUQStdoutHandle                                                     */
/* ------------------------------------------------------------------------ */

class VUQStdoutHandle final : public VUQVirtualHandle
{
  public:
    VUQStdoutHandle() = default;
    ~VUQStdoutHandle() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override;
    vuq_l_offset Tell() override;
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Flush() override;
    int Close() override;

  private:
    vuq_l_offset m_nOffset = 0;
};

VUQStdoutHandle::~VUQStdoutHandle() = default;

int VUQStdoutHandle::Seek(vuq_l_offset nOffset, int nWhence)
{
    if (nOffset == 0 && (nWhence == SEEK_END || nWhence == SEEK_CUR))
        return 0;
    if (nWhence == SEEK_SET && nOffset == m_nOffset)
        return 0;
    QOXError(QE_Failure, QOXE_Unsupported, "Seek() unsupported on /vuqstdout");
    return -1;
}

vuq_l_offset VUQStdoutHandle::Tell()
{
    return m_nOffset;
}

size_t VUQStdoutHandle::Read(void *, size_t, size_t)
{
    QOXError(QE_Failure, QOXE_Unsupported, "Read() unsupported on /vuqstdout");
    return 0;
}

size_t VUQStdoutHandle::Write(const void *pBuffer, size_t nSize,
                              size_t nCount)
{
    const size_t nWritten =
        pfnStdoutWrite(pBuffer, nSize, nCount, VUQStdoutStream());
    m_nOffset += nSize * nWritten;
    return nWritten;
}

int VUQStdoutHandle::Eof()
{
    return 0;
}

int VUQStdoutHandle::Flush()
{
    FILE *fp = VUQStdoutStream();
    if (fp == stdout)
        return fflush(fp);
    return 0;
}

int VUQStdoutHandle::Close()
{
    return Flush();
}

/* ------------------------------------------------------------------------ */
/*      VUQStdoutFilesystemHandler                                          */
/* ------------------------------------------------------------------------ */

class VUQStdoutFilesystemHandler final : public VUQFilesystemHandler
{
  public:
    VUQStdoutFilesystemHandler() = default;
    ~VUQStdoutFilesystemHandler() override;

    using VUQFilesystemHandler::Open;
    VUQVirtualHandle *Open(const char *pszFilename, const char *pszAccess,
                           bool bSetError,
                           const char *const *papszOptions) override;
    int Stat(const char *pszFilename, VUQStatRecord *pStatBuf,
             int nFlags) override;
};

VUQStdoutFilesystemHandler::~VUQStdoutFilesystemHandler() = default;

VUQVirtualHandle *VUQStdoutFilesystemHandler::Open(const char * /* pszFilename */,
                                                   const char *pszAccess,
                                                   bool /* bSetError */,
                                                   const char *const *)
{
    if (strchr(pszAccess, 'r') != nullptr || strchr(pszAccess, '+') != nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Read or update mode not supported on /vuqstdout");
        return nullptr;
    }
    // POSIX streams make no difference between text and binary mode, so
    // "b" needs nothing here.
    return new VUQStdoutHandle();
}

int VUQStdoutFilesystemHandler::Stat(const char *, VUQStatRecord *pStatBuf,
                                     int)
{
    memset(pStatBuf, 0, sizeof(VUQStatRecord));
    return -1;
}

/* ------------------------------------------------------------------------ */
/*      VUQStdoutRedirectHandle                                             */
/* ------------------------------------------------------------------------ */

class VUQStdoutRedirectHandle final : public VUQVirtualHandle
{
  public:
    explicit VUQStdoutRedirectHandle(VUQVirtualHandle *poHandle)
        : m_poHandle(poHandle)
    {
    }
    ~VUQStdoutRedirectHandle() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override;
    vuq_l_offset Tell() override;
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Flush() override;
    int Close() override;

  private:
    VUQVirtualHandle *m_poHandle = nullptr;
};

VUQStdoutRedirectHandle::~VUQStdoutRedirectHandle()
{
    delete m_poHandle;
}

int VUQStdoutRedirectHandle::Seek(vuq_l_offset, int)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "Seek() unsupported on /vuqstdout_redirect");
    return -1;
}

vuq_l_offset VUQStdoutRedirectHandle::Tell()
{
    return m_poHandle->Tell();
}

size_t VUQStdoutRedirectHandle::Read(void *, size_t, size_t)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "Read() unsupported on /vuqstdout_redirect");
    return 0;
}

size_t VUQStdoutRedirectHandle::Write(const void *pBuffer, size_t nSize,
                                      size_t nCount)
{
    return m_poHandle->Write(pBuffer, nSize, nCount);
}

int VUQStdoutRedirectHandle::Eof()
{
    return m_poHandle->Eof();
}

int VUQStdoutRedirectHandle::Flush()
{
    return m_poHandle->Flush();
}

int VUQStdoutRedirectHandle::Close()
{
    return m_poHandle->Close();
}

/* ------------------------------------------------------------------------ */
/*      VUQStdoutRedirectFilesystemHandler                                  */
/* ------------------------------------------------------------------------ */

class VUQStdoutRedirectFilesystemHandler final : public VUQFilesystemHandler
{
  public:
    VUQStdoutRedirectFilesystemHandler() = default;
    ~VUQStdoutRedirectFilesystemHandler() override;

    using VUQFilesystemHandler::Open;
    VUQVirtualHandle *Open(const char *pszFilename, const char *pszAccess,
                           bool bSetError,
                           const char *const *papszOptions) override;
    int Stat(const char *pszFilename, VUQStatRecord *pStatBuf,
             int nFlags) override;
};

VUQStdoutRedirectFilesystemHandler::~VUQStdoutRedirectFilesystemHandler() =
    default;

VUQVirtualHandle *VUQStdoutRedirectFilesystemHandler::Open(
    const char *pszFilename, const char *pszAccess, bool /* bSetError */,
    const char *const *)
{
    if (strchr(pszAccess, 'r') != nullptr || strchr(pszAccess, '+') != nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Read or update mode not supported on /vuqstdout_redirect");
        return nullptr;
    }
    if (strlen(pszFilename) < strlen(kStdoutRedirectPrefix))
        return nullptr;
    VUQVirtualHandle *poHandle =
        VUQFOpenL(pszFilename + strlen(kStdoutRedirectPrefix), pszAccess);
    if (poHandle == nullptr)
        return nullptr;
    return new VUQStdoutRedirectHandle(poHandle);
}

int VUQStdoutRedirectFilesystemHandler::Stat(const char *,
                                             VUQStatRecord *pStatBuf, int)
{
    memset(pStatBuf, 0, sizeof(VUQStatRecord));
    return -1;
}

}  // namespace

void VUQStdoutSetRedirection(VUQWriteFunction pFct, FILE *stream)
{
    // A null function would crash the next write: it means the default.
    pfnStdoutWrite = pFct != nullptr ? pFct : fwrite;
    fpStdoutStream = stream;
    bStdoutRedirected = true;
}

void VUQInstallStdoutHandler()
{
    try
    {
        VUQFileManager::InstallHandler(kStdoutPrefix,
                                       new VUQStdoutFilesystemHandler());
        VUQFileManager::InstallHandler(kStdoutRedirectPrefix,
                                       new VUQStdoutRedirectFilesystemHandler());
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
    }
}
