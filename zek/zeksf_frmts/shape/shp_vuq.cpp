/*
 * shp_vuq.cpp: shapelib's file hooks over the virtual file layer, with the
 * optional 2 GB limit of the shapefile format.
 */
#include "shp_vuq.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq_virtual.h"

#include <cstring>

namespace
{
constexpr SAOffset kTwoGBLimit = 2147483647U;
constexpr uint64_t kReadCacheChunk = 65536;
constexpr uint64_t kReadCacheSize = 1024 * 1024;

VUQShapeHookFile *AsHook(SAFile file)
{
    return reinterpret_cast<VUQShapeHookFile *>(file);
}

SAFile OpenWithLimit(const char *pszFilename, const char *pszAccess,
                     int bEnforce)
{
    VUQLFILE *fp = VUQFOpenExL(pszFilename, pszAccess, TRUE);
    if (fp == nullptr)
        return nullptr;
    /* shapelib reads one record at a time, a few dozen bytes each: without
     * a read cache every record costs system calls. Files opened for
     * update are left as they are, so that their writes are seen at
     * once. */
    if (strchr(pszAccess, '+') == nullptr &&
        strchr(pszAccess, 'w') == nullptr && strchr(pszAccess, 'a') == nullptr)
    {
        fp = VUQCreateCachedFile(fp, kReadCacheChunk, kReadCacheSize);
    }
    auto psFile =
        static_cast<VUQShapeHookFile *>(QOXCalloc(1, sizeof(VUQShapeHookFile)));
    psFile->fp = fp;
    psFile->pszFilename = QOXStrdup(pszFilename);
    psFile->bEnforce2GBLimit = bEnforce;
    psFile->nCurOffset = 0;
    return reinterpret_cast<SAFile>(psFile);
}

void Warn2GB(VUQShapeHookFile *psFile)
{
    if (psFile->bHasWarned2GB)
        return;
    psFile->bHasWarned2GB = TRUE;
    QOXError(QE_Warning, QOXE_Generic,
             "2GB file size limit reached for %s. Going on, but might cause "
             "compatibility issues with third party software",
             psFile->pszFilename);
}

double ShapeAtof(const char *pszText)
{
    return QOXAtof(pszText);
}

const SAHooks sPlainHooks = {VUQShapeHookOpen, VUQShapeHookRead,
                             VUQShapeHookWrite, VUQShapeHookSeek,
                             VUQShapeHookTell,  VUQShapeHookFlush,
                             VUQShapeHookClose, VUQShapeHookRemove,
                             VUQShapeHookError, ShapeAtof};

const SAHooks sLimitedHooks = {VUQShapeHookOpen2GBLimit, VUQShapeHookRead,
                               VUQShapeHookWrite,        VUQShapeHookSeek,
                               VUQShapeHookTell,         VUQShapeHookFlush,
                               VUQShapeHookClose,        VUQShapeHookRemove,
                               VUQShapeHookError,        ShapeAtof};
}  // namespace

SAFile VUQShapeHookOpen(const char *pszFilename, const char *pszAccess)
{
    return OpenWithLimit(pszFilename, pszAccess, FALSE);
}

SAFile VUQShapeHookOpen2GBLimit(const char *pszFilename,
                                const char *pszAccess)
{
    return OpenWithLimit(pszFilename, pszAccess, TRUE);
}

SAOffset VUQShapeHookRead(void *p, SAOffset size, SAOffset nmemb, SAFile file)
{
    VUQShapeHookFile *psFile = AsHook(file);
    const SAOffset nRead = VUQFReadL(p, size, nmemb, psFile->fp);
    psFile->nCurOffset += size * nRead;
    return nRead;
}

SAOffset VUQShapeHookWrite(void *p, SAOffset size, SAOffset nmemb,
                           SAFile file)
{
    VUQShapeHookFile *psFile = AsHook(file);
    if (size * nmemb + psFile->nCurOffset > kTwoGBLimit)
    {
        if (psFile->bEnforce2GBLimit)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "2GB file size limit reached for %s",
                     psFile->pszFilename);
            return 0;
        }
        Warn2GB(psFile);
    }
    const SAOffset nWritten = VUQFWriteL(p, size, nmemb, psFile->fp);
    psFile->nCurOffset += size * nWritten;
    return nWritten;
}

SAOffset VUQShapeHookSeek(SAFile file, SAOffset offset, int whence)
{
    VUQShapeHookFile *psFile = AsHook(file);
    const int nRet = VUQFSeekL(psFile->fp, offset, whence);
    if (whence != SEEK_SET || nRet != 0)
        psFile->nCurOffset = VUQFTellL(psFile->fp);
    else
        psFile->nCurOffset = offset;
    return nRet;
}

SAOffset VUQShapeHookTell(SAFile file)
{
    return AsHook(file)->nCurOffset;
}

int VUQShapeHookFlush(SAFile file)
{
    return VUQFFlushL(AsHook(file)->fp);
}

int VUQShapeHookClose(SAFile file)
{
    VUQShapeHookFile *psFile = AsHook(file);
    const int nRet = VUQFCloseL(psFile->fp);
    QOXFree(psFile->pszFilename);
    QOXFree(psFile);
    return nRet;
}

int VUQShapeHookRemove(const char *pszFilename)
{
    return VUQUnlink(pszFilename);
}

void VUQShapeHookError(const char *pszMessage)
{
    QOXError(QE_Failure, QOXE_Generic, "%s", pszMessage);
}

const SAHooks *VUQShapeGetHooks(int bLimit)
{
    return bLimit ? &sLimitedHooks : &sPlainHooks;
}

void VUQShapeSetupDefaultHooks(SAHooks *psHooks)
{
    *psHooks = sPlainHooks;
}

const char *VUQShapeGetFilename(SAFile fp)
{
    return AsHook(fp)->pszFilename;
}

VUQLFILE *VUQShapeGetFileHandle(SAFile fp)
{
    return AsHook(fp)->fp;
}

int VUQShapeWriteMoreDataOK(SAFile fp, SAOffset nExtraBytes)
{
    VUQShapeHookFile *psFile = AsHook(fp);
    if (psFile->nCurOffset + nExtraBytes > kTwoGBLimit)
    {
        if (psFile->bEnforce2GBLimit)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "2GB file size limit reached for %s",
                     psFile->pszFilename);
            return FALSE;
        }
        Warn2GB(psFile);
    }
    return TRUE;
}
