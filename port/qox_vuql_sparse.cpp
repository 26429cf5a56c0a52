/*
 * qox_vuql_sparse.cpp: "/vuqsparse/DESCRIPTION", a read-only file assembled
 * from the regions an XML description lists: byte ranges of other files
 * placed at chosen offsets, ranges of one constant byte, zeros elsewhere.
 *
 * A description looks like
 *   <VUQSparseFile>
 *     <Length>1000</Length>
 *     <SubfileRegion>
 *       <Filename relative="1">body.bin</Filename>
 *       <DestinationOffset>100</DestinationOffset>
 *       <SourceOffset>0</SourceOffset>
 *       <RegionLength>900</RegionLength>
 *     </SubfileRegion>
 *     <ConstantRegion>
 *       <DestinationOffset>0</DestinationOffset>
 *       <RegionLength>100</RegionLength>
 *       <Value>255</Value>
 *     </ConstantRegion>
 *   </VUQSparseFile>
 */
#include "qox_vuq_virtual.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

constexpr const char kSparsePrefix[] = "/vuqsparse/";
constexpr size_t kSparsePrefixLen = sizeof(kSparsePrefix) - 1;

// Nesting depth of sparse files reading through one another on a thread
// at which a further open is refused.
constexpr int kMaxSparseRecursion = 32;

class VUQSparseFileFilesystemHandler;

/* ------------------------------------------------------------------------ */
/*      Regions                                                             */
/* ------------------------------------------------------------------------ */

struct SFRegion
{
    QOXString osFilename{};     // empty for a constant region
    VUQLFILE *fp = nullptr;     // opened on the first read that needs it
    uint64_t nDstOffset = 0;
    uint64_t nSrcOffset = 0;
    uint64_t nLength = 0;
    unsigned char byValue = 0;  // fill byte of a constant region
    bool bTriedOpen = false;    // an open is never retried
};

/* ------------------------------------------------------------------------ */
/*      VUQSparseFileHandle                                                 */
/* ------------------------------------------------------------------------ */

class VUQSparseFileHandle final : public VUQVirtualHandle
{
  public:
    explicit VUQSparseFileHandle(VUQSparseFileFilesystemHandler *poFS)
        : m_poFS(poFS)
    {
    }
    ~VUQSparseFileHandle() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override;
    vuq_l_offset Tell() override;
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Close() override;

    VUQSparseFileFilesystemHandler *m_poFS = nullptr;
    bool m_bEOF = false;
    uint64_t m_nOverallLength = 0;
    uint64_t m_nCurOffset = 0;
    std::vector<SFRegion> m_aoRegions{};

  private:
    // Serves the piece of a read that starts at nPos (at most nMax bytes,
    // up to the next region boundary; its length goes to nPieceLen). Returns
    // the bytes delivered, or -1 when the piece's source cannot be reached.
    int64_t ReadPiece(unsigned char *pabyDest, uint64_t nPos, uint64_t nMax,
                      uint64_t &nPieceLen);
};

/* ------------------------------------------------------------------------ */
/*      VUQSparseFileFilesystemHandler                                      */
/* ------------------------------------------------------------------------ */

class VUQSparseFileFilesystemHandler final : public VUQFilesystemHandler
{
  public:
    VUQSparseFileFilesystemHandler() = default;
    ~VUQSparseFileFilesystemHandler() override;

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

    // The calling thread's count of sparse-file reads in progress.
    int GetRecCounter();
    void IncRecCounter();
    void DecRecCounter();

  private:
    std::mutex m_oMutex{};
    std::map<int64_t, int> m_oRecCounters{};
};

// Counts one source read in progress on the calling thread for the life of
// a scope.
class VUQSparseRecursionScope
{
  public:
    explicit VUQSparseRecursionScope(VUQSparseFileFilesystemHandler *poFS)
        : m_poFS(poFS)
    {
        m_poFS->IncRecCounter();
    }
    ~VUQSparseRecursionScope()
    {
        m_poFS->DecRecCounter();
    }
    VUQSparseRecursionScope(const VUQSparseRecursionScope &) = delete;
    VUQSparseRecursionScope &operator=(const VUQSparseRecursionScope &) =
        delete;

  private:
    VUQSparseFileFilesystemHandler *m_poFS;
};

/* ------------------------------------------------------------------------ */
/*      Handle operations                                                   */
/* ------------------------------------------------------------------------ */

VUQSparseFileHandle::~VUQSparseFileHandle()
{
    VUQSparseFileHandle::Close();
}

int VUQSparseFileHandle::Close()
{
    for (auto &oRegion : m_aoRegions)
    {
        if (oRegion.fp != nullptr)
        {
            VUQFCloseL(oRegion.fp);
            oRegion.fp = nullptr;
        }
    }
    return 0;
}

int VUQSparseFileHandle::Seek(vuq_l_offset nOffset, int nWhence)
{
    m_bEOF = false;
    if (nWhence == SEEK_SET)
        m_nCurOffset = nOffset;
    else if (nWhence == SEEK_CUR)
        m_nCurOffset += nOffset;
    else if (nWhence == SEEK_END)
        m_nCurOffset = m_nOverallLength + nOffset;
    else
    {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

vuq_l_offset VUQSparseFileHandle::Tell()
{
    return m_nCurOffset;
}

int VUQSparseFileHandle::Eof()
{
    return m_bEOF ? 1 : 0;
}

size_t VUQSparseFileHandle::Write(const void *, size_t, size_t)
{
    errno = EBADF;
    return 0;
}

int64_t VUQSparseFileHandle::ReadPiece(unsigned char *pabyDest, uint64_t nPos,
                                       uint64_t nMax, uint64_t &nPieceLen)
{
    // Among overlapping regions the one listed first wins.
    SFRegion *poRegion = nullptr;
    for (auto &oRegion : m_aoRegions)
    {
        if (nPos >= oRegion.nDstOffset &&
            nPos - oRegion.nDstOffset < oRegion.nLength)
        {
            poRegion = &oRegion;
            break;
        }
    }

    if (poRegion == nullptr)
    {
        // A hole: zeros up to the next region.
        nPieceLen = nMax;
        for (const auto &oRegion : m_aoRegions)
        {
            if (oRegion.nDstOffset > nPos)
                nPieceLen = std::min(nPieceLen, oRegion.nDstOffset - nPos);
        }
        memset(pabyDest, 0, static_cast<size_t>(nPieceLen));
        return static_cast<int64_t>(nPieceLen);
    }

    nPieceLen =
        std::min(nMax, poRegion->nLength - (nPos - poRegion->nDstOffset));

    if (poRegion->osFilename.empty())
    {
        memset(pabyDest, poRegion->byValue, static_cast<size_t>(nPieceLen));
        return static_cast<int64_t>(nPieceLen);
    }

    if (poRegion->fp == nullptr && !poRegion->bTriedOpen)
    {
        poRegion->fp = VUQFOpenL(poRegion->osFilename.c_str(), "r");
        if (poRegion->fp == nullptr)
            QOXDebug("/vuqsparse/", "Failed to open '%s'.",
                     poRegion->osFilename.c_str());
        poRegion->bTriedOpen = true;
    }
    if (poRegion->fp == nullptr)
        return -1;

    if (VUQFSeekL(poRegion->fp,
                  poRegion->nSrcOffset + (nPos - poRegion->nDstOffset),
                  SEEK_SET) != 0)
        return -1;

    VUQSparseRecursionScope oScope(m_poFS);
    return static_cast<int64_t>(VUQFReadL(
        pabyDest, 1, static_cast<size_t>(nPieceLen), poRegion->fp));
}

size_t VUQSparseFileHandle::Read(void *pBuffer, size_t nSize, size_t nCount)
{
    // An overflowing product (one that wraps to 0 included) reads nothing:
    // cutting it to the length would fill a buffer the caller cannot have.
    size_t nBytes = 0;
    if (__builtin_mul_overflow(nSize, nCount, &nBytes) ||
        m_nCurOffset >= m_nOverallLength)
    {
        m_bEOF = true;
        return 0;
    }
    if (nBytes == 0)
        return 0;
    uint64_t nToRead = nBytes;
    if (nToRead > m_nOverallLength - m_nCurOffset)
    {
        nToRead = m_nOverallLength - m_nCurOffset;
        m_bEOF = true;
    }

    unsigned char *pabyBuffer = static_cast<unsigned char *>(pBuffer);
    uint64_t nDone = 0;
    while (nDone < nToRead)
    {
        uint64_t nPieceLen = 0;
        const int64_t nGot = ReadPiece(pabyBuffer + nDone, m_nCurOffset + nDone,
                                       nToRead - nDone, nPieceLen);
        if (nGot < 0)
            break;  // nothing more of the request can be served
        nDone += static_cast<uint64_t>(nGot);
        // A source shorter than its region ends the read: what follows would
        // not be contiguous with what was delivered.
        if (static_cast<uint64_t>(nGot) < nPieceLen)
            break;
    }

    m_nCurOffset += nDone;
    return static_cast<size_t>(nDone / nSize);
}

/* ------------------------------------------------------------------------ */
/*      Handler operations                                                  */
/* ------------------------------------------------------------------------ */

VUQSparseFileFilesystemHandler::~VUQSparseFileFilesystemHandler() = default;

int VUQSparseFileFilesystemHandler::GetRecCounter()
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    return m_oRecCounters[QOXGetPID()];
}

void VUQSparseFileFilesystemHandler::IncRecCounter()
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    ++m_oRecCounters[QOXGetPID()];
}

void VUQSparseFileFilesystemHandler::DecRecCounter()
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    --m_oRecCounters[QOXGetPID()];
}

// Unsigned decimal of at most 32 characters.
uint64_t VUQSparseScanOffset(const QOXXMLNode *psNode, const char *pszPath)
{
    return QOXScanUIntBig(QOXGetXMLValue(psNode, pszPath, "0"), 32);
}

VUQVirtualHandle *VUQSparseFileFilesystemHandler::Open(
    const char *pszFilename, const char *pszAccess, bool /* bSetError */,
    const char *const * /* papszOptions */)
{
    if (!STARTS_WITH_CI(pszFilename, kSparsePrefix))
        return nullptr;

    if (!EQUAL(pszAccess, "r") && !EQUAL(pszAccess, "rb"))
    {
        errno = EACCES;
        return nullptr;
    }

    if (GetRecCounter() == kMaxSparseRecursion)
        return nullptr;

    const QOXString osSparseFilePath(pszFilename + kSparsePrefixLen);

    VUQLFILE *fp = VUQFOpenL(osSparseFilePath.c_str(), "r");
    if (fp == nullptr)
        return nullptr;
    VUQFCloseL(fp);

    QOXXMLTreeCloser oTree(QOXParseXMLFile(osSparseFilePath.c_str()));
    if (oTree == nullptr)
        return nullptr;

    // The description's root element: a leading XML declaration or comment
    // is not it.
    const QOXXMLNode *psRoot = oTree.getDocumentElement();

    auto poHandle = std::make_unique<VUQSparseFileHandle>(this);
    const QOXString osDescriptionDir = QOXGetPath(osSparseFilePath.c_str());

    for (const QOXXMLNode *psRegion =
             psRoot != nullptr ? psRoot->psFirstChild : nullptr;
         psRegion != nullptr; psRegion = psRegion->psNextSibling)
    {
        if (psRegion->eNodeType != QXT_Element ||
            (!EQUAL(psRegion->pszValue, "SubfileRegion") &&
             !EQUAL(psRegion->pszValue, "ConstantRegion")))
            continue;

        SFRegion oRegion;
        oRegion.osFilename = QOXGetXMLValue(psRegion, "Filename", "");
        if (atoi(QOXGetXMLValue(psRegion, "Filename.relative", "0")) != 0)
        {
            oRegion.osFilename = QOXFormFilename(
                osDescriptionDir.c_str(), oRegion.osFilename.c_str(), nullptr);
        }
        oRegion.nDstOffset = VUQSparseScanOffset(psRegion, "DestinationOffset");
        oRegion.nSrcOffset = VUQSparseScanOffset(psRegion, "SourceOffset");
        oRegion.nLength = VUQSparseScanOffset(psRegion, "RegionLength");
        oRegion.byValue = static_cast<unsigned char>(
            atoi(QOXGetXMLValue(psRegion, "Value", "0")) & 0xFF);
        poHandle->m_aoRegions.push_back(std::move(oRegion));
    }

    poHandle->m_nOverallLength =
        psRoot != nullptr ? VUQSparseScanOffset(psRoot, "Length") : 0;
    if (poHandle->m_nOverallLength == 0)
    {
        for (const auto &oRegion : poHandle->m_aoRegions)
        {
            poHandle->m_nOverallLength =
                std::max(poHandle->m_nOverallLength,
                         oRegion.nDstOffset + oRegion.nLength);
        }
    }

    return poHandle.release();
}

int VUQSparseFileFilesystemHandler::Stat(const char *pszFilename,
                                         VUQStatRecord *psStatBuf, int nFlags)
{
    memset(psStatBuf, 0, sizeof(VUQStatRecord));

    std::unique_ptr<VUQVirtualHandle> poHandle(Open(pszFilename, "r"));
    if (poHandle == nullptr)
        return -1;
    poHandle->Seek(0, SEEK_END);
    const vuq_l_offset nLength = poHandle->Tell();
    poHandle.reset();

    const int nResult =
        VUQStatExL(pszFilename + kSparsePrefixLen, psStatBuf, nFlags);
    psStatBuf->st_size = static_cast<off_t>(nLength);
    return nResult;
}

int VUQSparseFileFilesystemHandler::Unlink(const char *)
{
    errno = EACCES;
    return -1;
}

int VUQSparseFileFilesystemHandler::Mkdir(const char *, long)
{
    errno = EACCES;
    return -1;
}

int VUQSparseFileFilesystemHandler::Rmdir(const char *)
{
    errno = EACCES;
    return -1;
}

char **VUQSparseFileFilesystemHandler::ReadDir(const char *)
{
    errno = EACCES;
    return nullptr;
}

}  // namespace

void VUQInstallSparseFileHandler()
{
    VUQFileManager::InstallHandler(kSparsePrefix,
                                   new VUQSparseFileFilesystemHandler());
}
