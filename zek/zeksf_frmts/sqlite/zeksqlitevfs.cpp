/*
 * zeksqlitevfs.cpp: an SQLite file system whose files are opened through
 * the virtual file layer, so that a database may live in memory, inside an
 * archive or in a sub-file. Locking is a no-op: a database opened this way
 * must not be shared by two connections.
 */
#include "zeksqliteutility.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"

#include <chrono>
#include <cstring>

namespace
{

struct ZEKSQLiteVFSAppData
{
    char szVFSName[64];
    sqlite3_vfs *pDefaultVFS;
    ZEKSQLiteVFSFileOpenedCallback pfn;
    void *pfnUserData;
    volatile int nCounter;
};

struct ZEKSQLiteVFSFile
{
    const sqlite3_io_methods *pMethods;
    VUQLFILE *fp;
    int bDeleteOnClose;
    char *pszFilename;
};

ZEKSQLiteVFSAppData *AppData(sqlite3_vfs *pVFS)
{
    return static_cast<ZEKSQLiteVFSAppData *>(pVFS->pAppData);
}

sqlite3_vfs *DefaultVFS(sqlite3_vfs *pVFS)
{
    return AppData(pVFS)->pDefaultVFS;
}

/* ---- file methods ---- */

int ZEKSQLiteIOClose(sqlite3_file *pFile)
{
    auto *pMyFile = reinterpret_cast<ZEKSQLiteVFSFile *>(pFile);
    VUQFCloseL(pMyFile->fp);
    if (pMyFile->bDeleteOnClose)
        VUQUnlink(pMyFile->pszFilename);
    QOXFree(pMyFile->pszFilename);
    pMyFile->pszFilename = nullptr;
    return SQLITE_OK;
}

int ZEKSQLiteIORead(sqlite3_file *pFile, void *pBuffer, int iAmt,
                    sqlite3_int64 iOfst)
{
    auto *pMyFile = reinterpret_cast<ZEKSQLiteVFSFile *>(pFile);
    VUQFSeekL(pMyFile->fp, static_cast<vuq_l_offset>(iOfst), SEEK_SET);
    const int nRead = static_cast<int>(
        VUQFReadL(pBuffer, 1, static_cast<size_t>(iAmt), pMyFile->fp));
    if (nRead < iAmt)
    {
        // SQLite expects the missing tail zeroed on a short read.
        memset(static_cast<unsigned char *>(pBuffer) + nRead, 0,
               static_cast<size_t>(iAmt - nRead));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int ZEKSQLiteIOWrite(sqlite3_file *pFile, const void *pBuffer, int iAmt,
                     sqlite3_int64 iOfst)
{
    auto *pMyFile = reinterpret_cast<ZEKSQLiteVFSFile *>(pFile);
    VUQFSeekL(pMyFile->fp, static_cast<vuq_l_offset>(iOfst), SEEK_SET);
    const size_t nWritten =
        VUQFWriteL(pBuffer, 1, static_cast<size_t>(iAmt), pMyFile->fp);
    if (nWritten < static_cast<size_t>(iAmt))
        return SQLITE_IOERR_WRITE;
    return SQLITE_OK;
}

int ZEKSQLiteIOTruncate(sqlite3_file *pFile, sqlite3_int64 size)
{
    auto *pMyFile = reinterpret_cast<ZEKSQLiteVFSFile *>(pFile);
    const int nRet =
        VUQFTruncateL(pMyFile->fp, static_cast<vuq_l_offset>(size));
    return nRet == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int ZEKSQLiteIOSync(sqlite3_file *, int)
{
    return SQLITE_OK;
}

int ZEKSQLiteIOFileSize(sqlite3_file *pFile, sqlite3_int64 *pSize)
{
    auto *pMyFile = reinterpret_cast<ZEKSQLiteVFSFile *>(pFile);
    const vuq_l_offset nCurOffset = VUQFTellL(pMyFile->fp);
    VUQFSeekL(pMyFile->fp, 0, SEEK_END);
    *pSize = static_cast<sqlite3_int64>(VUQFTellL(pMyFile->fp));
    VUQFSeekL(pMyFile->fp, nCurOffset, SEEK_SET);
    return SQLITE_OK;
}

int ZEKSQLiteIOLock(sqlite3_file *, int)
{
    return SQLITE_OK;
}

int ZEKSQLiteIOUnlock(sqlite3_file *, int)
{
    return SQLITE_OK;
}

int ZEKSQLiteIOCheckReservedLock(sqlite3_file *, int *pResOut)
{
    *pResOut = 0;
    return SQLITE_OK;
}

int ZEKSQLiteIOFileControl(sqlite3_file *, int, void *)
{
    return SQLITE_NOTFOUND;
}

int ZEKSQLiteIOSectorSize(sqlite3_file *)
{
    return 0;
}

int ZEKSQLiteIODeviceCharacteristics(sqlite3_file *)
{
    return 0;
}

const sqlite3_io_methods sZEKSQLiteIOMethods = {
    1,
    ZEKSQLiteIOClose,
    ZEKSQLiteIORead,
    ZEKSQLiteIOWrite,
    ZEKSQLiteIOTruncate,
    ZEKSQLiteIOSync,
    ZEKSQLiteIOFileSize,
    ZEKSQLiteIOLock,
    ZEKSQLiteIOUnlock,
    ZEKSQLiteIOCheckReservedLock,
    ZEKSQLiteIOFileControl,
    ZEKSQLiteIOSectorSize,
    ZEKSQLiteIODeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

/* ---- file-system methods ---- */

int ZEKSQLiteVFSOpen(sqlite3_vfs *pVFS, const char *zName,
                     sqlite3_file *pFile, int flags, int *pOutFlags)
{
    ZEKSQLiteVFSAppData *pAppData = AppData(pVFS);
    if (zName == nullptr)
    {
        zName = QOXSPrintf("/vuqmem/sqlite/%p_%d", pVFS,
                           QOXAtomicAdd(&pAppData->nCounter, 1));
    }

    auto *pMyFile = reinterpret_cast<ZEKSQLiteVFSFile *>(pFile);
    pMyFile->pMethods = nullptr;
    pMyFile->bDeleteOnClose = FALSE;
    pMyFile->pszFilename = nullptr;
    pMyFile->fp = nullptr;

    if (flags & SQLITE_OPEN_READONLY)
        pMyFile->fp = VUQFOpenL(zName, "rb");
    else if (flags & SQLITE_OPEN_CREATE)
    {
        // Keep an existing file's content; create a missing one.
        VUQStatBufL sStatBufL;
        if (VUQStatExL(zName, &sStatBufL, VUQ_STAT_EXISTS_FLAG) == 0)
            pMyFile->fp = VUQFOpenL(zName, "rb+");
        else
            pMyFile->fp = VUQFOpenL(zName, "wb+");
    }
    else if (flags & SQLITE_OPEN_READWRITE)
        pMyFile->fp = VUQFOpenL(zName, "rb+");

    if (pMyFile->fp == nullptr)
        return SQLITE_CANTOPEN;

    if (pAppData->pfn)
        pAppData->pfn(pAppData->pfnUserData, zName, pMyFile->fp);

    pMyFile->pMethods = &sZEKSQLiteIOMethods;
    pMyFile->bDeleteOnClose = (flags & SQLITE_OPEN_DELETEONCLOSE);
    pMyFile->pszFilename = QOXStrdup(zName);

    if (pOutFlags != nullptr)
        *pOutFlags = flags;
    return SQLITE_OK;
}

int ZEKSQLiteVFSDelete(sqlite3_vfs *, const char *zName, int)
{
    VUQUnlink(zName);
    return SQLITE_OK;
}

bool EndsWith(const char *pszStr, size_t nLen, const char *pszEnd)
{
    const size_t nEndLen = strlen(pszEnd);
    return nLen >= nEndLen && strcmp(pszStr + nLen - nEndLen, pszEnd) == 0;
}

int ZEKSQLiteVFSAccess(sqlite3_vfs *, const char *zName, int flags,
                       int *pResOut)
{
    if (flags == SQLITE_ACCESS_EXISTS)
    {
        // Journals and write-ahead logs never exist in archives or remote
        // files: asking would cost a directory listing each time.
        const size_t nLen = strlen(zName);
        if ((strncmp(zName, "/vuqcurl/", 9) == 0 ||
             strncmp(zName, "/vuqtar/", 8) == 0 ||
             strncmp(zName, "/vuqzip/", 8) == 0) &&
            ((nLen > 8 && EndsWith(zName, nLen, "-journal")) ||
             (nLen > 4 && EndsWith(zName, nLen, "-wal"))))
        {
            *pResOut = 0;
        }
        else
        {
            VUQStatBufL sStatBufL;
            *pResOut =
                VUQStatExL(zName, &sStatBufL, VUQ_STAT_EXISTS_FLAG) == 0;
        }
    }
    else if (flags == SQLITE_ACCESS_READ || flags == SQLITE_ACCESS_READWRITE)
    {
        VUQLFILE *fp = VUQFOpenL(
            zName, flags == SQLITE_ACCESS_READ ? "rb" : "rb+");
        *pResOut = fp != nullptr;
        if (fp)
            VUQFCloseL(fp);
    }
    else
    {
        *pResOut = 0;
    }
    return SQLITE_OK;
}

int ZEKSQLiteVFSFullPathname(sqlite3_vfs *pVFS, const char *zName, int nOut,
                             char *zOut)
{
    if (zName[0] == '/')
    {
        const size_t nLen = strlen(zName);
        if (nLen >= static_cast<size_t>(nOut))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Maximum pathname length reserved for SQLite3 VFS "
                     "isn't large enough. Try raising "
                     "ZEK_SQLITE_VFS_MAXPATHNAME to at least %d",
                     static_cast<int>(nLen) + 8);
            return SQLITE_CANTOPEN;
        }
        QOXStrlcpy(zOut, zName, static_cast<size_t>(nOut));
        return SQLITE_OK;
    }
    sqlite3_vfs *pDefault = DefaultVFS(pVFS);
    return pDefault->xFullPathname(pDefault, zName, nOut, zOut);
}

void *ZEKSQLiteVFSDlOpen(sqlite3_vfs *pVFS, const char *zFilename)
{
    sqlite3_vfs *pDefault = DefaultVFS(pVFS);
    return pDefault->xDlOpen(pDefault, zFilename);
}

void ZEKSQLiteVFSDlError(sqlite3_vfs *pVFS, int nByte, char *zErrMsg)
{
    sqlite3_vfs *pDefault = DefaultVFS(pVFS);
    pDefault->xDlError(pDefault, nByte, zErrMsg);
}

void (*ZEKSQLiteVFSDlSym(sqlite3_vfs *pVFS, void *pHandle,
                         const char *zSymbol))(void)
{
    sqlite3_vfs *pDefault = DefaultVFS(pVFS);
    return pDefault->xDlSym(pDefault, pHandle, zSymbol);
}

void ZEKSQLiteVFSDlClose(sqlite3_vfs *pVFS, void *pHandle)
{
    sqlite3_vfs *pDefault = DefaultVFS(pVFS);
    pDefault->xDlClose(pDefault, pHandle);
}

int ZEKSQLiteVFSRandomness(sqlite3_vfs *pVFS, int nByte, char *zOut)
{
    sqlite3_vfs *pDefault = DefaultVFS(pVFS);
    return pDefault->xRandomness(pDefault, nByte, zOut);
}

int ZEKSQLiteVFSSleep(sqlite3_vfs *pVFS, int microseconds)
{
    sqlite3_vfs *pDefault = DefaultVFS(pVFS);
    return pDefault->xSleep(pDefault, microseconds);
}

int ZEKSQLiteVFSGetLastError(sqlite3_vfs *pVFS, int nBuf, char *zBuf)
{
    sqlite3_vfs *pDefault = DefaultVFS(pVFS);
    return pDefault->xGetLastError(pDefault, nBuf, zBuf);
}

/* Julian day of the current UTC time, in milliseconds. */
sqlite3_int64 ZEKSQLiteJulianMilliseconds()
{
    // 100-ns intervals between 1601-01-01 and 1970-01-01.
    constexpr int64_t k1601To1970In100ns = 116444736000000000LL;
    const auto nSince1970 =
        std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count();
    const int64_t n100ns = nSince1970 * 10 + k1601To1970In100ns;
    // Julian day 2305813.5 is 1601-01-01T00:00 UTC.
    return n100ns / 10000 + 199222286400000LL;
}

int ZEKSQLiteVFSCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *piNow)
{
    *piNow = ZEKSQLiteJulianMilliseconds();
    return SQLITE_OK;
}

int ZEKSQLiteVFSCurrentTime(sqlite3_vfs *, double *prNow)
{
    *prNow = static_cast<double>(ZEKSQLiteJulianMilliseconds()) / 86400000.0;
    return SQLITE_OK;
}

}  // namespace

sqlite3_vfs *ZEKSQLiteCreateVFS(ZEKSQLiteVFSFileOpenedCallback pfn,
                                void *pfnUserData)
{
    sqlite3_vfs *pDefaultVFS = sqlite3_vfs_find(nullptr);
    auto *pMyVFS =
        static_cast<sqlite3_vfs *>(QOXCalloc(1, sizeof(sqlite3_vfs)));
    auto *pVFSAppData = static_cast<ZEKSQLiteVFSAppData *>(
        QOXCalloc(1, sizeof(ZEKSQLiteVFSAppData)));
    snprintf(pVFSAppData->szVFSName, sizeof(pVFSAppData->szVFSName),
             "ZEKSQLITEVFS_%p", static_cast<void *>(pVFSAppData));
    pVFSAppData->pDefaultVFS = pDefaultVFS;
    pVFSAppData->pfn = pfn;
    pVFSAppData->pfnUserData = pfnUserData;
    pVFSAppData->nCounter = 0;

    pMyVFS->iVersion = 2;
    pMyVFS->szOsFile = sizeof(ZEKSQLiteVFSFile);
    pMyVFS->mxPathname =
        atoi(QOXGetConfigOption("ZEK_SQLITE_VFS_MAXPATHNAME", "2048"));
    pMyVFS->zName = pVFSAppData->szVFSName;
    pMyVFS->pAppData = pVFSAppData;
    pMyVFS->xOpen = ZEKSQLiteVFSOpen;
    pMyVFS->xDelete = ZEKSQLiteVFSDelete;
    pMyVFS->xAccess = ZEKSQLiteVFSAccess;
    pMyVFS->xFullPathname = ZEKSQLiteVFSFullPathname;
    pMyVFS->xDlOpen = ZEKSQLiteVFSDlOpen;
    pMyVFS->xDlError = ZEKSQLiteVFSDlError;
    pMyVFS->xDlSym = ZEKSQLiteVFSDlSym;
    pMyVFS->xDlClose = ZEKSQLiteVFSDlClose;
    pMyVFS->xRandomness = ZEKSQLiteVFSRandomness;
    pMyVFS->xSleep = ZEKSQLiteVFSSleep;
    pMyVFS->xCurrentTime = ZEKSQLiteVFSCurrentTime;
    pMyVFS->xGetLastError = ZEKSQLiteVFSGetLastError;
    pMyVFS->xCurrentTimeInt64 = ZEKSQLiteVFSCurrentTimeInt64;
    return pMyVFS;
}
