/*
 * qox_vuql_plugin.cpp: file systems supplied by the program as a table of
 * plain functions.
 *
 * qox::VUQPluginFilesystemHandler adapts the table to the handler interface
 * and qox::VUQPluginHandle adapts one open file. Name-based operations whose
 * callback is missing fail quietly, as a file system without that operation
 * would; per-file operations whose callback is missing say so, since a caller
 * that got a handle reasonably expects to use it.
 */
#include "qox_vuq_virtual.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq_error.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace qox
{

class VUQPluginFilesystemHandler final : public VUQFilesystemHandler
{
  public:
    VUQPluginFilesystemHandler(const char *pszPrefix,
                               const VUQFilesystemPluginCallbacksStruct *cb);
    ~VUQPluginFilesystemHandler() override;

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
    char **ReadDirEx(const char *pszDirname, int nMaxFiles) override;
    char **SiblingFiles(const char *pszFilename) override;
    int Rename(const char *pszOldPath, const char *pszNewPath) override;
    int HasOptimizedReadMultiRange(const char *pszPath) override;

    // Per-file operations of the handles.
    vuq_l_offset Tell(void *pFile);
    int Seek(void *pFile, vuq_l_offset nOffset, int nWhence);
    size_t Read(void *pFile, void *pBuffer, size_t nSize, size_t nCount);
    int ReadMultiRange(void *pFile, int nRanges, void **ppData,
                       const vuq_l_offset *panOffsets,
                       const size_t *panSizes);
    VUQRangeStatus GetRangeStatus(void *pFile, vuq_l_offset nOffset,
                                  vuq_l_offset nLength);
    int Eof(void *pFile);
    size_t Write(void *pFile, const void *pBuffer, size_t nSize,
                 size_t nCount);
    int Flush(void *pFile);
    int Truncate(void *pFile, vuq_l_offset nNewSize);
    int Close(void *pFile);

  private:
    // The remainder of the path after the prefix, or null when the path
    // does not belong to this file system.
    const char *GetRemainder(const char *pszFilename) const;
    void ReportMissing(const char *pszOperation) const;

    // Kept as a copy: a caller that frees or reuses its text after
    // installing must not leave the handler matching against garbage.
    std::string m_osPrefix;
    VUQFilesystemPluginCallbacksStruct m_sCb;
};

class VUQPluginHandle final : public VUQVirtualHandle
{
  public:
    VUQPluginHandle(VUQPluginFilesystemHandler *poHandler, void *pFile)
        : m_poHandler(poHandler), m_pFile(pFile)
    {
    }
    ~VUQPluginHandle() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override;
    vuq_l_offset Tell() override;
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    int ReadMultiRange(int nRanges, void **ppData,
                       const vuq_l_offset *panOffsets,
                       const size_t *panSizes) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Flush() override;
    int Close() override;
    int Truncate(vuq_l_offset nNewSize) override;
    VUQRangeStatus GetRangeStatus(vuq_l_offset nOffset,
                                  vuq_l_offset nLength) override;

  private:
    VUQPluginFilesystemHandler *m_poHandler;
    void *m_pFile;
};

/* ------------------------------------------------------------------------ */
/*      VUQPluginFilesystemHandler                                          */
/* ------------------------------------------------------------------------ */

VUQPluginFilesystemHandler::VUQPluginFilesystemHandler(
    const char *pszPrefix, const VUQFilesystemPluginCallbacksStruct *cb)
    : m_osPrefix(pszPrefix), m_sCb(*cb)
{
}

VUQPluginFilesystemHandler::~VUQPluginFilesystemHandler() = default;

const char *
VUQPluginFilesystemHandler::GetRemainder(const char *pszFilename) const
{
    if (!EQUALN(pszFilename, m_osPrefix.c_str(), m_osPrefix.size()))
        return nullptr;
    return pszFilename + m_osPrefix.size();
}

void VUQPluginFilesystemHandler::ReportMissing(const char *pszOperation) const
{
    QOXError(QE_Failure, QOXE_Generic, "%s not implemented for %s plugin",
             pszOperation, m_osPrefix.c_str());
}

VUQVirtualHandle *
VUQPluginFilesystemHandler::Open(const char *pszFilename,
                                 const char *pszAccess, bool bSetError,
                                 const char *const * /* papszOptions */)
{
    const char *pszRemainder = GetRemainder(pszFilename);
    if (pszRemainder == nullptr || m_sCb.pfnOpen == nullptr)
        return nullptr;

    void *pFile = m_sCb.pfnOpen(m_sCb.pCallbackData, pszRemainder, pszAccess);
    if (pFile == nullptr)
    {
        if (bSetError)
        {
            const int nErrno = errno;
            VUQError(VUQE_OpenFailure, "%s: %s", pszFilename,
                     strerror(nErrno));
        }
        return nullptr;
    }

    VUQVirtualHandle *poHandle = new VUQPluginHandle(this, pFile);
    if (m_sCb.nCacheChunkSize != 0)
    {
        return VUQCreateCachedFile(
            poHandle, m_sCb.nCacheChunkSize,
            std::max(m_sCb.nCacheMaxSize, m_sCb.nCacheChunkSize));
    }
    return poHandle;
}

int VUQPluginFilesystemHandler::Stat(const char *pszFilename,
                                     VUQStatRecord *pStatBuf, int nFlags)
{
    const char *pszRemainder = GetRemainder(pszFilename);
    if (pszRemainder == nullptr)
    {
        errno = EBADF;
        return -1;
    }
    memset(pStatBuf, 0, sizeof(VUQStatRecord));
    if (m_sCb.pfnStat == nullptr)
        return -1;
    return m_sCb.pfnStat(m_sCb.pCallbackData, pszRemainder, pStatBuf, nFlags);
}

int VUQPluginFilesystemHandler::Unlink(const char *pszFilename)
{
    const char *pszRemainder = GetRemainder(pszFilename);
    if (pszRemainder == nullptr || m_sCb.pfnUnlink == nullptr)
        return -1;
    return m_sCb.pfnUnlink(m_sCb.pCallbackData, pszRemainder);
}

int VUQPluginFilesystemHandler::Rename(const char *pszOldPath,
                                       const char *pszNewPath)
{
    const char *pszOldRemainder = GetRemainder(pszOldPath);
    const char *pszNewRemainder = GetRemainder(pszNewPath);
    if (pszOldRemainder == nullptr || pszNewRemainder == nullptr ||
        m_sCb.pfnRename == nullptr)
        return -1;
    return m_sCb.pfnRename(m_sCb.pCallbackData, pszOldRemainder,
                           pszNewRemainder);
}

int VUQPluginFilesystemHandler::Mkdir(const char *pszDirname, long nMode)
{
    const char *pszRemainder = GetRemainder(pszDirname);
    if (pszRemainder == nullptr || m_sCb.pfnMkdir == nullptr)
        return -1;
    return m_sCb.pfnMkdir(m_sCb.pCallbackData, pszRemainder,
                          static_cast<int>(nMode));
}

int VUQPluginFilesystemHandler::Rmdir(const char *pszDirname)
{
    const char *pszRemainder = GetRemainder(pszDirname);
    if (pszRemainder == nullptr || m_sCb.pfnRmdir == nullptr)
        return -1;
    return m_sCb.pfnRmdir(m_sCb.pCallbackData, pszRemainder);
}

char **VUQPluginFilesystemHandler::ReadDir(const char *pszDirname)
{
    return ReadDirEx(pszDirname, 0);
}

char **VUQPluginFilesystemHandler::ReadDirEx(const char *pszDirname,
                                             int nMaxFiles)
{
    const char *pszRemainder = GetRemainder(pszDirname);
    if (pszRemainder == nullptr || m_sCb.pfnReadDir == nullptr)
        return nullptr;
    return m_sCb.pfnReadDir(m_sCb.pCallbackData, pszRemainder, nMaxFiles);
}

char **VUQPluginFilesystemHandler::SiblingFiles(const char *pszFilename)
{
    const char *pszRemainder = GetRemainder(pszFilename);
    if (pszRemainder == nullptr || m_sCb.pfnSiblingFiles == nullptr)
        return nullptr;
    return m_sCb.pfnSiblingFiles(m_sCb.pCallbackData, pszRemainder);
}

int VUQPluginFilesystemHandler::HasOptimizedReadMultiRange(
    const char * /* pszPath */)
{
    return m_sCb.pfnReadMultiRange != nullptr;
}

vuq_l_offset VUQPluginFilesystemHandler::Tell(void *pFile)
{
    if (m_sCb.pfnTell == nullptr)
    {
        ReportMissing("Tell");
        return static_cast<vuq_l_offset>(-1);
    }
    return m_sCb.pfnTell(pFile);
}

int VUQPluginFilesystemHandler::Seek(void *pFile, vuq_l_offset nOffset,
                                     int nWhence)
{
    if (m_sCb.pfnSeek == nullptr)
    {
        ReportMissing("Seek");
        return -1;
    }
    return m_sCb.pfnSeek(pFile, nOffset, nWhence);
}

size_t VUQPluginFilesystemHandler::Read(void *pFile, void *pBuffer,
                                        size_t nSize, size_t nCount)
{
    if (m_sCb.pfnRead == nullptr)
    {
        ReportMissing("Read");
        return 0;
    }
    return m_sCb.pfnRead(pFile, pBuffer, nSize, nCount);
}

int VUQPluginFilesystemHandler::ReadMultiRange(void *pFile, int nRanges,
                                               void **ppData,
                                               const vuq_l_offset *panOffsets,
                                               const size_t *panSizes)
{
    if (m_sCb.pfnReadMultiRange == nullptr)
    {
        ReportMissing("Read");
        return -1;
    }
    if (nRanges < 2)
    {
        return m_sCb.pfnReadMultiRange(pFile, nRanges, ppData, panOffsets,
                                       panSizes);
    }

    // Ranges that follow each other directly, in the given order, are read
    // as one: a remote store then answers one request per run.
    int nMerged = 1;
    for (int i = 0; i + 1 < nRanges; ++i)
    {
        if (panOffsets[i] + panSizes[i] != panOffsets[i + 1])
            ++nMerged;
    }
    if (nMerged == nRanges)
    {
        return m_sCb.pfnReadMultiRange(pFile, nRanges, ppData, panOffsets,
                                       panSizes);
    }

    std::vector<vuq_l_offset> anMergedOffsets;
    std::vector<size_t> anMergedSizes;
    try
    {
        anMergedOffsets.reserve(nMerged);
        anMergedSizes.reserve(nMerged);
        for (int i = 0; i < nRanges; ++i)
        {
            if (i == 0 || panOffsets[i - 1] + panSizes[i - 1] != panOffsets[i])
            {
                anMergedOffsets.push_back(panOffsets[i]);
                anMergedSizes.push_back(panSizes[i]);
            }
            else
            {
                anMergedSizes.back() += panSizes[i];
            }
        }
    }
    catch (const std::exception &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory in ReadMultiRange");
        return -1;
    }

    std::vector<void *> apMergedData(nMerged, nullptr);
    int nRet = 0;
    for (int j = 0; j < nMerged; ++j)
    {
        apMergedData[j] = VUQMallocVerbose(
            std::max<size_t>(anMergedSizes[j], 1), __FILE__, __LINE__);
        if (apMergedData[j] == nullptr)
        {
            nRet = -1;
            break;
        }
    }

    if (nRet == 0)
    {
        nRet = m_sCb.pfnReadMultiRange(pFile, nMerged, apMergedData.data(),
                                       anMergedOffsets.data(),
                                       anMergedSizes.data());

        // Handed back whatever the callback returned: the caller decides
        // from the result what the buffers are worth.
        int j = 0;
        size_t nPosInMerged = 0;
        for (int i = 0; i < nRanges; ++i)
        {
            if (i > 0)
            {
                if (panOffsets[i - 1] + panSizes[i - 1] == panOffsets[i])
                {
                    nPosInMerged += panSizes[i - 1];
                }
                else
                {
                    ++j;
                    nPosInMerged = 0;
                }
            }
            if (panSizes[i] > 0)
                memcpy(ppData[i],
                       static_cast<const char *>(apMergedData[j]) +
                           nPosInMerged,
                       panSizes[i]);
        }
    }

    for (void *pData : apMergedData)
        VUQFree(pData);
    return nRet;
}

VUQRangeStatus VUQPluginFilesystemHandler::GetRangeStatus(
    void *pFile, vuq_l_offset nOffset, vuq_l_offset nLength)
{
    if (m_sCb.pfnGetRangeStatus == nullptr)
        return VUQ_RANGE_UNKNOWN;
    return m_sCb.pfnGetRangeStatus(pFile, nOffset, nLength);
}

int VUQPluginFilesystemHandler::Eof(void *pFile)
{
    if (m_sCb.pfnEof == nullptr)
    {
        ReportMissing("Eof");
        return -1;
    }
    return m_sCb.pfnEof(pFile);
}

size_t VUQPluginFilesystemHandler::Write(void *pFile, const void *pBuffer,
                                         size_t nSize, size_t nCount)
{
    if (m_sCb.pfnWrite == nullptr)
    {
        ReportMissing("Write");
        return 0;
    }
    return m_sCb.pfnWrite(pFile, pBuffer, nSize, nCount);
}

int VUQPluginFilesystemHandler::Flush(void *pFile)
{
    if (m_sCb.pfnFlush == nullptr)
    {
        ReportMissing("Flush");
        return -1;
    }
    return m_sCb.pfnFlush(pFile);
}

int VUQPluginFilesystemHandler::Truncate(void *pFile, vuq_l_offset nNewSize)
{
    if (m_sCb.pfnTruncate == nullptr)
    {
        ReportMissing("Truncate");
        return -1;
    }
    return m_sCb.pfnTruncate(pFile, nNewSize);
}

int VUQPluginFilesystemHandler::Close(void *pFile)
{
    if (m_sCb.pfnClose == nullptr)
    {
        ReportMissing("Close");
        return -1;
    }
    return m_sCb.pfnClose(pFile);
}

/* ------------------------------------------------------------------------ */
/*      VUQPluginHandle                                                     */
/* ------------------------------------------------------------------------ */

VUQPluginHandle::~VUQPluginHandle()
{
    // A handle destroyed without Close still releases the plug-in's file,
    // and only once.
    if (m_pFile != nullptr)
        VUQPluginHandle::Close();
}

int VUQPluginHandle::Seek(vuq_l_offset nOffset, int nWhence)
{
    return m_poHandler->Seek(m_pFile, nOffset, nWhence);
}

vuq_l_offset VUQPluginHandle::Tell()
{
    return m_poHandler->Tell(m_pFile);
}

size_t VUQPluginHandle::Read(void *pBuffer, size_t nSize, size_t nCount)
{
    return m_poHandler->Read(m_pFile, pBuffer, nSize, nCount);
}

int VUQPluginHandle::ReadMultiRange(int nRanges, void **ppData,
                                    const vuq_l_offset *panOffsets,
                                    const size_t *panSizes)
{
    return m_poHandler->ReadMultiRange(m_pFile, nRanges, ppData, panOffsets,
                                       panSizes);
}

size_t VUQPluginHandle::Write(const void *pBuffer, size_t nSize,
                              size_t nCount)
{
    return m_poHandler->Write(m_pFile, pBuffer, nSize, nCount);
}

int VUQPluginHandle::Eof()
{
    return m_poHandler->Eof(m_pFile);
}

int VUQPluginHandle::Flush()
{
    return m_poHandler->Flush(m_pFile);
}

int VUQPluginHandle::Close()
{
    if (m_pFile == nullptr)
        return 0;
    const int nRet = m_poHandler->Close(m_pFile);
    m_pFile = nullptr;
    return nRet;
}

int VUQPluginHandle::Truncate(vuq_l_offset nNewSize)
{
    return m_poHandler->Truncate(m_pFile, nNewSize);
}

VUQRangeStatus VUQPluginHandle::GetRangeStatus(vuq_l_offset nOffset,
                                               vuq_l_offset nLength)
{
    return m_poHandler->GetRangeStatus(m_pFile, nOffset, nLength);
}

}  // namespace qox

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

VUQFilesystemPluginCallbacksStruct *VUQAllocFilesystemPluginCallbacksStruct()
{
    return static_cast<VUQFilesystemPluginCallbacksStruct *>(VUQCallocVerbose(
        1, sizeof(VUQFilesystemPluginCallbacksStruct), __FILE__, __LINE__));
}

void VUQFreeFilesystemPluginCallbacksStruct(
    VUQFilesystemPluginCallbacksStruct *cb)
{
    VUQFree(cb);
}

int VUQInstallPluginHandler(const char *pszPrefix,
                            const VUQFilesystemPluginCallbacksStruct *cb)
{
    VALIDATE_POINTER1(pszPrefix, "VUQInstallPluginHandler", -1);
    VALIDATE_POINTER1(cb, "VUQInstallPluginHandler", -1);
    try
    {
        VUQFileManager::InstallHandler(
            pszPrefix, new qox::VUQPluginFilesystemHandler(pszPrefix, cb));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return -1;
    }
    return 0;
}
