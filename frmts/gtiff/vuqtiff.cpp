/*
 * vuqtiff.cpp: libtiff client callbacks over the virtual file layer.
 *
 * Several TIFF objects (the main image, each overview and mask chain) share
 * one file. Appends are gathered in a 64 KiB buffer per handle; only the
 * handle that last wrote or moved the file may hold pending bytes, so any
 * handle that is about to move the file first flushes the previous one.
 */
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <xtiffio.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace
{
constexpr int VUQTIFF_WRITE_BUF_SIZE = 65536;
}

struct VUQTiffSharedFile
{
    VUQLFILE *fpVirtualFile;
    bool bReadOnlyOpen;
    bool bLazyStrileLoad;
    char *pszFileName;
    VUQTiffHandle *poActiveHandle;
    int nUsers;
    bool bAtEnd;
    uint64_t nKnownFileSize;
};

struct VUQTiffHandle
{
    bool bOwnedByTIFF;
    VUQTiffHandle *poParent;
    VUQTiffSharedFile *poShared;
    unsigned char *pabyWriteBuf;
    int nWriteBufUsed;
    uint64_t nMappedSize;
    void *pMappedBase;
    int nPrefetchedCount;
    void **papPrefetchedData;
    vuq_l_offset *panPrefetchedOffsets;
    size_t *panPrefetchedSizes;
};

namespace
{

VUQLFILE *VuqFile(VUQTiffHandle *psHandle)
{
    return psHandle->poShared->fpVirtualFile;
}

bool FlushWriteBuf(VUQTiffHandle *psHandle)
{
    if (psHandle->pabyWriteBuf == nullptr || psHandle->nWriteBufUsed == 0)
        return true;
    const size_t nWanted = static_cast<size_t>(psHandle->nWriteBufUsed);
    const bool bOK = VUQFWriteL(psHandle->pabyWriteBuf, 1, nWanted,
                                VuqFile(psHandle)) == nWanted;
    if (!bOK)
    {
        TIFFErrorExt(static_cast<thandle_t>(psHandle), "_tiffWriteProc", "%s",
                     VUQStrerror(errno));
    }
    psHandle->nWriteBufUsed = 0;
    return bOK;
}

void SetActiveHandle(VUQTiffHandle *psHandle)
{
    VUQTiffSharedFile *psShared = psHandle->poShared;
    if (psShared->poActiveHandle != psHandle)
    {
        if (psShared->poActiveHandle != nullptr)
            FlushWriteBuf(psShared->poActiveHandle);
        psShared->poActiveHandle = psHandle;
    }
}

void FreeHandle(VUQTiffHandle *psHandle)
{
    VUQTiffSharedFile *psShared = psHandle->poShared;
    psShared->nUsers--;
    if (psHandle->poParent == nullptr)
    {
        VUQFree(psShared->pszFileName);
        VUQFree(psShared);
    }
    else if (psShared->poActiveHandle == psHandle)
    {
        psShared->poActiveHandle = nullptr;
    }
    VUQFree(psHandle->pabyWriteBuf);
    VUQFree(psHandle->papPrefetchedData);
    VUQFree(psHandle->panPrefetchedOffsets);
    VUQFree(psHandle->panPrefetchedSizes);
    VUQFree(psHandle);
}

void *FindPrefetched(VUQTiffHandle *psHandle, vuq_l_offset nOffset,
                     size_t nSize)
{
    for (int i = 0; i < psHandle->nPrefetchedCount; ++i)
    {
        const vuq_l_offset nRangeOff = psHandle->panPrefetchedOffsets[i];
        if (nRangeOff > nOffset)
            break;
        if (nOffset + nSize <= nRangeOff + psHandle->panPrefetchedSizes[i])
        {
            return static_cast<unsigned char *>(
                       psHandle->papPrefetchedData[i]) +
                   (nOffset - nRangeOff);
        }
    }
    return nullptr;
}

tmsize_t VuqTiffRead(thandle_t th, void *buf, tmsize_t size)
{
    VUQTiffHandle *psHandle = static_cast<VUQTiffHandle *>(th);
    if (psHandle->nPrefetchedCount != 0 && size > 0)
    {
        const vuq_l_offset nCur = VUQFTellL(VuqFile(psHandle));
        const void *pSrc =
            FindPrefetched(psHandle, nCur, static_cast<size_t>(size));
        if (pSrc != nullptr)
        {
            memcpy(buf, pSrc, static_cast<size_t>(size));
            VUQFSeekL(VuqFile(psHandle), nCur + static_cast<size_t>(size),
                      SEEK_SET);
            return size;
        }
    }
    if (size <= 0)
        return 0;
    return static_cast<tmsize_t>(
        VUQFReadL(buf, 1, static_cast<size_t>(size), VuqFile(psHandle)));
}

tmsize_t VuqTiffWrite(thandle_t th, void *buf, tmsize_t size)
{
    VUQTiffHandle *psHandle = static_cast<VUQTiffHandle *>(th);
    SetActiveHandle(psHandle);
    VUQTiffSharedFile *psShared = psHandle->poShared;
    if (size <= 0)
        return 0;

    if (psShared->bAtEnd && psHandle->pabyWriteBuf != nullptr)
    {
        const unsigned char *pabySrc = static_cast<const unsigned char *>(buf);
        size_t nRemaining = static_cast<size_t>(size);
        while (static_cast<size_t>(psHandle->nWriteBufUsed) + nRemaining >
               static_cast<size_t>(VUQTIFF_WRITE_BUF_SIZE))
        {
            const size_t nToCopy = static_cast<size_t>(
                VUQTIFF_WRITE_BUF_SIZE - psHandle->nWriteBufUsed);
            memcpy(psHandle->pabyWriteBuf + psHandle->nWriteBufUsed, pabySrc,
                   nToCopy);
            const size_t nWritten =
                VUQFWriteL(psHandle->pabyWriteBuf, 1, VUQTIFF_WRITE_BUF_SIZE,
                           VuqFile(psHandle));
            psHandle->nWriteBufUsed = 0;
            if (nWritten != static_cast<size_t>(VUQTIFF_WRITE_BUF_SIZE))
            {
                TIFFErrorExt(th, "_tiffWriteProc", "%s", VUQStrerror(errno));
                return 0;
            }
            pabySrc += nToCopy;
            nRemaining -= nToCopy;
        }
        memcpy(psHandle->pabyWriteBuf + psHandle->nWriteBufUsed, pabySrc,
               nRemaining);
        psHandle->nWriteBufUsed += static_cast<int>(nRemaining);
        psShared->nKnownFileSize += static_cast<uint64_t>(size);
        return size;
    }

    const size_t nWritten =
        VUQFWriteL(buf, 1, static_cast<size_t>(size), VuqFile(psHandle));
    if (nWritten < static_cast<size_t>(size))
        TIFFErrorExt(th, "_tiffWriteProc", "%s", VUQStrerror(errno));
    if (psShared->bAtEnd)
        psShared->nKnownFileSize += nWritten;
    return static_cast<tmsize_t>(nWritten);
}

toff_t VuqTiffSeek(thandle_t th, toff_t off, int whence)
{
    VUQTiffHandle *psHandle = static_cast<VUQTiffHandle *>(th);
    SetActiveHandle(psHandle);
    VUQTiffSharedFile *psShared = psHandle->poShared;
    if (whence == SEEK_END)
    {
        if (psShared->bAtEnd)
            return psShared->nKnownFileSize;
        if (VUQFSeekL(VuqFile(psHandle), off, whence) != 0)
        {
            TIFFErrorExt(th, "_tiffSeekProc", "%s", VUQStrerror(errno));
            return static_cast<toff_t>(-1);
        }
        psShared->bAtEnd = true;
        psShared->nKnownFileSize = VUQFTellL(VuqFile(psHandle));
        return psShared->nKnownFileSize;
    }
    FlushWriteBuf(psHandle);
    psShared->bAtEnd = false;
    psShared->nKnownFileSize = 0;
    if (VUQFSeekL(VuqFile(psHandle), off, whence) == 0)
        return VUQFTellL(VuqFile(psHandle));
    TIFFErrorExt(th, "_tiffSeekProc", "%s", VUQStrerror(errno));
    return static_cast<toff_t>(-1);
}

int VuqTiffClose(thandle_t th)
{
    VUQTiffHandle *psHandle = static_cast<VUQTiffHandle *>(th);
    SetActiveHandle(psHandle);
    FlushWriteBuf(psHandle);
    if (psHandle->bOwnedByTIFF)
        FreeHandle(psHandle);
    return 0;
}

toff_t VuqTiffSize(thandle_t th)
{
    VUQTiffHandle *psHandle = static_cast<VUQTiffHandle *>(th);
    SetActiveHandle(psHandle);
    VUQTiffSharedFile *psShared = psHandle->poShared;
    if (psShared->bAtEnd)
        return psShared->nKnownFileSize;
    VUQLFILE *fp = VuqFile(psHandle);
    const vuq_l_offset nOld = VUQFTellL(fp);
    VUQFSeekL(fp, 0, SEEK_END);
    const vuq_l_offset nSize = VUQFTellL(fp);
    VUQFSeekL(fp, nOld, SEEK_SET);
    return nSize;
}

int VuqTiffMap(thandle_t th, void **pbase, toff_t *psize)
{
    VUQTiffHandle *psHandle = static_cast<VUQTiffHandle *>(th);
    if (psHandle->pMappedBase != nullptr)
    {
        *pbase = psHandle->pMappedBase;
        *psize = static_cast<toff_t>(psHandle->nMappedSize);
        return 1;
    }
    return 0;
}

void VuqTiffUnmap(thandle_t, void *, toff_t)
{
}

const char *SiblingMode(const VUQTiffSharedFile *psShared)
{
    if (psShared->bReadOnlyOpen)
        return psShared->bLazyStrileLoad ? "rDO" : "r";
    return psShared->bLazyStrileLoad ? "r+D" : "r+";
}

TIFF *CommonOpen(VUQTiffHandle *psHandle, const char *pszMode)
{
    const bool bWriting = strchr(pszMode, 'w') != nullptr ||
                          strchr(pszMode, '+') != nullptr ||
                          strchr(pszMode, 'a') != nullptr;
    const char *pszName = psHandle->poShared->pszFileName;
    if (strncmp(pszName, "/vuqmem/", 8) == 0)
    {
        if (!bWriting &&
            QOXTestBool(QOXGetConfigOption("GTIFF_USE_MMAP", "NO")))
        {
            vuq_l_offset nLength = 0;
            psHandle->pMappedBase =
                VUQGetMemFileBuffer(pszName, &nLength, FALSE);
            psHandle->nMappedSize = nLength;
        }
    }
    else if (bWriting)
    {
        psHandle->pabyWriteBuf = static_cast<unsigned char *>(
            VUQMalloc(VUQTIFF_WRITE_BUF_SIZE));
    }
    psHandle->nWriteBufUsed = 0;

    TIFF *hTIFF = XTIFFClientOpen(pszName, pszMode,
                                  static_cast<thandle_t>(psHandle),
                                  VuqTiffRead, VuqTiffWrite, VuqTiffSeek,
                                  VuqTiffClose, VuqTiffSize, VuqTiffMap,
                                  VuqTiffUnmap);
    if (hTIFF == nullptr && psHandle->bOwnedByTIFF)
        FreeHandle(psHandle);
    return hTIFF;
}

}  // namespace

TIFF *VUQ_TIFFOpen(const char *pszFilename, const char *pszMode, VUQLFILE *fp)
{
    if (VUQFSeekL(fp, 0, SEEK_SET) < 0)
        return nullptr;
    VUQTiffHandle *psHandle =
        static_cast<VUQTiffHandle *>(QOXCalloc(1, sizeof(VUQTiffHandle)));
    VUQTiffSharedFile *psShared = static_cast<VUQTiffSharedFile *>(
        QOXCalloc(1, sizeof(VUQTiffSharedFile)));
    psHandle->bOwnedByTIFF = true;
    psHandle->poShared = psShared;
    psShared->bReadOnlyOpen = strchr(pszMode, '+') == nullptr;
    psShared->bLazyStrileLoad = strchr(pszMode, 'D') != nullptr;
    psShared->pszFileName = QOXStrdup(pszFilename);
    psShared->fpVirtualFile = fp;
    psShared->poActiveHandle = psHandle;
    psShared->nUsers = 1;
    return CommonOpen(psHandle, pszMode);
}

TIFF *VUQ_TIFFOpenSibling(TIFF *hTIFF)
{
    VUQTiffHandle *psOld =
        static_cast<VUQTiffHandle *>(TIFFClientdata(hTIFF));
    VUQTiffHandle *psHandle =
        static_cast<VUQTiffHandle *>(QOXCalloc(1, sizeof(VUQTiffHandle)));
    psHandle->bOwnedByTIFF = true;
    psHandle->poParent = psOld;
    psHandle->poShared = psOld->poShared;
    psHandle->poShared->nUsers++;
    SetActiveHandle(psHandle);
    VUQFSeekL(psHandle->poShared->fpVirtualFile, 0, SEEK_SET);
    psHandle->poShared->bAtEnd = false;
    return CommonOpen(psHandle, SiblingMode(psHandle->poShared));
}

TIFF *VUQ_TIFFReopenInPlace(TIFF *hTIFF)
{
    VUQTiffHandle *psHandle =
        static_cast<VUQTiffHandle *>(TIFFClientdata(hTIFF));
    psHandle->bOwnedByTIFF = false;
    SetActiveHandle(psHandle);
    VUQFSeekL(psHandle->poShared->fpVirtualFile, 0, SEEK_SET);
    psHandle->poShared->bAtEnd = false;
    TIFF *hNew = XTIFFClientOpen(
        psHandle->poShared->pszFileName, SiblingMode(psHandle->poShared),
        static_cast<thandle_t>(psHandle), VuqTiffRead, VuqTiffWrite,
        VuqTiffSeek, VuqTiffClose, VuqTiffSize, VuqTiffMap, VuqTiffUnmap);
    if (hNew != nullptr)
        XTIFFClose(hTIFF);
    psHandle->bOwnedByTIFF = true;
    return hNew;
}

VUQLFILE *VUQ_TIFFGetFile(thandle_t th)
{
    VUQTiffHandle *psHandle = static_cast<VUQTiffHandle *>(th);
    SetActiveHandle(psHandle);
    psHandle->poShared->bAtEnd = false;
    FlushWriteBuf(psHandle);
    return psHandle->poShared->fpVirtualFile;
}

bool VUQ_TIFFFlushPendingWrites(thandle_t th)
{
    VUQTiffHandle *psHandle = static_cast<VUQTiffHandle *>(th);
    SetActiveHandle(psHandle);
    psHandle->poShared->bAtEnd = false;
    return FlushWriteBuf(psHandle);
}

toff_t VUQ_TIFFSeekFile(TIFF *tif, toff_t off, int whence)
{
    return VuqTiffSeek(TIFFClientdata(tif), off, whence);
}

bool VUQ_TIFFWriteBytes(TIFF *tif, const void *pabyBuffer, size_t nCount)
{
    return VuqTiffWrite(TIFFClientdata(tif), const_cast<void *>(pabyBuffer),
                        static_cast<tmsize_t>(nCount)) ==
           static_cast<tmsize_t>(nCount);
}

void VUQ_TIFFSetPrefetchedRanges(thandle_t th, int nRanges, void **ppData,
                                 const vuq_l_offset *panOffsets,
                                 const size_t *panSizes)
{
    VUQTiffHandle *psHandle = static_cast<VUQTiffHandle *>(th);
    psHandle->nPrefetchedCount = nRanges;
    if (nRanges == 0)
        return;
    const size_t n = static_cast<size_t>(nRanges);
    psHandle->papPrefetchedData = static_cast<void **>(
        QOXRealloc(psHandle->papPrefetchedData, n * sizeof(void *)));
    psHandle->panPrefetchedOffsets = static_cast<vuq_l_offset *>(QOXRealloc(
        psHandle->panPrefetchedOffsets, n * sizeof(vuq_l_offset)));
    psHandle->panPrefetchedSizes = static_cast<size_t *>(
        QOXRealloc(psHandle->panPrefetchedSizes, n * sizeof(size_t)));
    memcpy(psHandle->papPrefetchedData, ppData, n * sizeof(void *));
    memcpy(psHandle->panPrefetchedOffsets, panOffsets,
           n * sizeof(vuq_l_offset));
    memcpy(psHandle->panPrefetchedSizes, panSizes, n * sizeof(size_t));
}

bool VUQ_TIFFHasPrefetchedRanges(thandle_t th)
{
    return static_cast<VUQTiffHandle *>(th)->nPrefetchedCount != 0;
}

void *VUQ_TIFFFindPrefetchedRange(thandle_t th, vuq_l_offset nOffset,
                                  size_t nSize)
{
    return FindPrefetched(static_cast<VUQTiffHandle *>(th), nOffset, nSize);
}

void LibgeotiffOneTimeInit()
{
    static std::mutex oMutex;
    static bool bOneTimeInitDone = false;
    std::lock_guard<std::mutex> oLock(oMutex);
    if (!bOneTimeInitDone)
    {
        bOneTimeInitDone = true;
        XTIFFInitialize();
    }
}
