/*
 * qox_vuq.h: the flat interface of the virtual file layer.
 *
 * Every file the library reads or writes is reached through these functions.
 * A path picks its file system by prefix ("/vuqmem/", "/vuqzip/", ...); any
 * other path is a file of the operating system. Offsets are unsigned 64-bit.
 *
 * Ownership words used below:
 *  - "the caller frees it with X": the result is new and belongs to the caller;
 *  - "owned by the handler/store, valid until ...": do not free it.
 */
#ifndef QOX_VUQ_H_INCLUDED
#define QOX_VUQ_H_INCLUDED

#include "qox_port.h"

#include <sys/stat.h>

/* ------------------------------------------------------------------------ */
/*      Types                                                               */
/* ------------------------------------------------------------------------ */

/** A file offset or size of the file layer. */
typedef uint64_t vuq_l_offset;

/** An open file. In C++ it is a VUQVirtualHandle (qox_vuq_virtual.h). */
#ifdef __cplusplus
class VUQVirtualHandle;
typedef VUQVirtualHandle VUQLFILE;
#else
typedef struct VUQVirtualHandle VUQLFILE;
#endif

/** The status record filled by the stat functions. Only st_mode, st_size and
 * st_mtime are meaningful for every file system; the others may be zero. */
typedef struct stat VUQStatRecord;
/** Older name of VUQStatRecord. */
typedef VUQStatRecord VUQStatBufL;

/** Mode bits of st_mode. */
#define VUQ_S_IFDIR 0x4000
#define VUQ_S_IFREG 0x8000
#define VUQ_ISDIR(mode) (((mode)&0xF000) == VUQ_S_IFDIR)
#define VUQ_ISREG(mode) (((mode)&0xF000) == VUQ_S_IFREG)

/** What a caller of VUQStatExL needs; they combine by or, 0 means all. */
#define VUQ_STAT_EXISTS_FLAG 0x1
#define VUQ_STAT_NATURE_FLAG 0x2
#define VUQ_STAT_SIZE_FLAG 0x4

/** What a byte range of a file holds. */
typedef enum
{
    VUQ_RANGE_UNKNOWN = 0, /**< the handle cannot tell */
    VUQ_RANGE_DATA = 1,    /**< at least part of the range is allocated */
    VUQ_RANGE_HOLE = 2     /**< the range lies wholly in a hole (reads as zeros) */
} VUQRangeStatus;

/** A directory walk in progress (opaque in C; see qox_vuq_virtual.h). */
#ifdef __cplusplus
struct VUQDIR;
#else
typedef struct VUQDIR VUQDIR;
#endif

/** One entry of a directory walk. */
typedef struct VUQDirWalkEntry
{
    /** Path relative to the walked directory, levels joined with "/". */
    char *name;
    /** Mode bits (0x4000 directory, 0x8000 regular file), 0 when unknown. */
    int mode;
    /** Size in bytes. */
    vuq_l_offset size;
    /** Modification time, seconds since 1970-01-01 UTC. */
    int64_t mtime;
    char modeKnown;
    char sizeKnown;
    char mtimeKnown;
    /** Further handler-specific name=value items, or null. */
    char **extra;

#ifdef __cplusplus
    QOX_DLL VUQDirWalkEntry();
    QOX_DLL VUQDirWalkEntry(const VUQDirWalkEntry &);
    QOX_DLL VUQDirWalkEntry &operator=(const VUQDirWalkEntry &);
    QOX_DLL ~VUQDirWalkEntry();
#endif
} VUQDirWalkEntry;

#ifndef VOXA_PROGRESS_FUNC_DEFINED
#define VOXA_PROGRESS_FUNC_DEFINED
/** Progress function: fraction done (0..1), optional message, user data;
 * returns non-zero to go on. */
typedef int(QOX_STDCALL *VOXAProgressCallback)(double dfComplete,
                                               const char *pszMessage,
                                               void *pProgressArg);
#endif

QOX_C_START

/* ------------------------------------------------------------------------ */
/*      Opening and handle functions                                        */
/* ------------------------------------------------------------------------ */

/** Opens a file; null on failure. The handle belongs to the caller, who ends
 * it with VUQFCloseL. Paths of 8192 bytes or more are refused. */
VUQLFILE QOX_DLL *VUQFOpenL(const char *pszFilename, const char *pszAccess);
/** As VUQFOpenL; with bSetError non-zero a failure is recorded in the
 * per-thread file-layer error (VUQGetLastErrorMsg). */
VUQLFILE QOX_DLL *VUQFOpenExL(const char *pszFilename, const char *pszAccess,
                              int bSetError);
/** As VUQFOpenExL, passing a null-terminated option list to the handler. */
VUQLFILE QOX_DLL *VUQFOpenEx2L(const char *pszFilename, const char *pszAccess,
                               int bSetError,
                               const char *const *papszOptions);

int QOX_DLL VUQFSeekL(VUQLFILE *fp, vuq_l_offset nOffset, int nWhence);
vuq_l_offset QOX_DLL VUQFTellL(VUQLFILE *fp);
void QOX_DLL VUQRewindL(VUQLFILE *fp);
size_t QOX_DLL VUQFReadL(void *pBuffer, size_t nSize, size_t nCount,
                         VUQLFILE *fp);
size_t QOX_DLL VUQFWriteL(const void *pBuffer, size_t nSize, size_t nCount,
                          VUQLFILE *fp);
int QOX_DLL VUQFEofL(VUQLFILE *fp);
int QOX_DLL VUQFFlushL(VUQLFILE *fp);
/** Closes and destroys the handle; returns the result of closing. */
int QOX_DLL VUQFCloseL(VUQLFILE *fp);
int QOX_DLL VUQFTruncateL(VUQLFILE *fp, vuq_l_offset nNewSize);
int QOX_DLL VUQFPutcL(int nChar, VUQLFILE *fp);
/** Writes formatted text ("." as decimal separator); returns the number of
 * bytes written. */
int QOX_DLL VUQFPrintfL(VUQLFILE *fp, QOX_FORMAT_STRING(const char *pszFormat),
                        ...) QOX_PRINT_FUNC_FORMAT(2, 3);
int QOX_DLL VUQFReadMultiRangeL(int nRanges, void **ppData,
                                const vuq_l_offset *panOffsets,
                                const size_t *panSizes, VUQLFILE *fp);
/** The operating-system descriptor behind the handle (for local files the
 * POSIX file descriptor cast to a pointer), or null. */
void QOX_DLL *VUQFGetNativeFileDescriptorL(VUQLFILE *fp);
VUQRangeStatus QOX_DLL VUQFGetRangeStatusL(VUQLFILE *fp, vuq_l_offset nOffset,
                                           vuq_l_offset nLength);

/* ------------------------------------------------------------------------ */
/*      Paths                                                               */
/* ------------------------------------------------------------------------ */

int QOX_DLL VUQStatL(const char *pszFilename, VUQStatRecord *psStatBuf);
/** nFlags: VUQ_STAT_* or-ed together, 0 for all. */
int QOX_DLL VUQStatExL(const char *pszFilename, VUQStatRecord *psStatBuf,
                       int nFlags);

int QOX_DLL VUQUnlink(const char *pszFilename);
/** Unlinks every path (all must belong to one file system). Returns an
 * array of success flags, one per path; the caller frees it with VUQFree. */
int QOX_DLL *VUQUnlinkBatch(const char *const *papszFiles);
int QOX_DLL VUQRename(const char *pszOldPath, const char *pszNewPath);
int QOX_DLL VUQMkdir(const char *pszPathname, long mode);
int QOX_DLL VUQMkdirRecursive(const char *pszPathname, long mode);
int QOX_DLL VUQRmdir(const char *pszDirname);
int QOX_DLL VUQRmdirRecursive(const char *pszDirname);

/** Names in a directory; the caller frees the list with QSLDestroy. */
char QOX_DLL **VUQReadDir(const char *pszPath);
char QOX_DLL **QOXReadDir(const char *pszPath);
/** As VUQReadDir; with nMaxFiles > 0 the handler may stop after
 * nMaxFiles + 1 names. */
char QOX_DLL **VUQReadDirEx(const char *pszPath, int nMaxFiles);
/** Every name below a directory, subdirectories with a final "/"; the
 * caller frees the list with QSLDestroy. */
char QOX_DLL **VUQReadDirRecursive(const char *pszPath);
/** The other files of the same directory, or null when the file system
 * cannot tell; the caller frees the list with QSLDestroy. */
char QOX_DLL **VUQSiblingFiles(const char *pszFilename);

/** Opens a directory walk (nRecurseDepth: 0 the directory only, -1 no
 * limit); the caller ends it with VUQCloseDir. */
VUQDIR QOX_DLL *VUQOpenDir(const char *pszPath, int nRecurseDepth,
                           const char *const *papszOptions);
/** The next entry, owned by the walk and valid until the next call. */
const VUQDirWalkEntry QOX_DLL *VUQGetNextDirEntry(VUQDIR *dir);
void QOX_DLL VUQCloseDir(VUQDIR *dir);

int QOX_DLL VUQIsCaseSensitiveFS(const char *pszFilename);
int QOX_DLL VUQSupportsSparseFiles(const char *pszPath);
int QOX_DLL VUQHasOptimizedReadMultiRange(const char *pszPath);
/** Free bytes for the caller on the file system of the path, -1 when
 * unknown. */
int64_t QOX_DLL VUQGetDiskFreeSpace(const char *pszDirname);
/** Owned by the handler. */
const char QOX_DLL *VUQGetActualURL(const char *pszFilename);
/** The caller frees it with VUQFree. */
char QOX_DLL *VUQGetSignedURL(const char *pszFilename,
                              const char *const *papszOptions);
/** Owned by the handler. */
const char QOX_DLL *VUQGetFileSystemOptions(const char *pszFilename);
/** The caller frees the list with QSLDestroy. */
char QOX_DLL **VUQGetFileMetadata(const char *pszFilename,
                                  const char *pszDomain,
                                  const char *const *papszOptions);
int QOX_DLL VUQSetFileMetadata(const char *pszFilename,
                               const char *const *papszMetadata,
                               const char *pszDomain,
                               const char *const *papszOptions);
int QOX_DLL VUQAbortPendingUploads(const char *pszFilename);
/** The registered prefixes; the caller frees the list with QSLDestroy. */
char QOX_DLL **VUQGetFileSystemsPrefixes(void);

int QOX_DLL VUQSync(const char *pszSource, const char *pszTarget,
                    const char *const *papszOptions,
                    VOXAProgressCallback pProgressFunc, void *pProgressData,
                    char ***ppapszOutputs);

/* ------------------------------------------------------------------------ */
/*      Whole files                                                         */
/* ------------------------------------------------------------------------ */

/** Reads a whole file (from fp when given, else from pszFilename) into a new
 * buffer followed by a zero byte; the caller frees it with VUQFree.
 * nMaxSize < 0: no limit. Returns TRUE on success. */
int QOX_DLL VUQIngestFile(VUQLFILE *fp, const char *pszFilename,
                          unsigned char **ppabyRet, vuq_l_offset *pnSize,
                          int64_t nMaxSize);
/** Replaces the content of fpTarget by the content of pszSourceFilename. */
int QOX_DLL VUQOverwriteFile(VUQLFILE *fpTarget,
                             const char *pszSourceFilename);

/* ------------------------------------------------------------------------ */
/*      File manager                                                        */
/* ------------------------------------------------------------------------ */

/** Destroys the file manager and every handler; a later path function
 * creates a fresh one. */
void QOX_DLL VUQCleanupFileManager(void);

/* Installers of the built-in file systems; the file manager calls them when
 * it is created. */
void QOX_DLL VUQInstallLargeFileHandler(void);
void QOX_DLL VUQInstallMemFileHandler(void);

/* ------------------------------------------------------------------------ */
/*      In-memory files                                                     */
/* ------------------------------------------------------------------------ */

/** Makes the buffer the content of the in-memory file pszFilename (under
 * "/vuqmem/") and returns a handle opened "r+" on it, or null. With
 * bTakeOwnership the buffer (from VUQMalloc) passes to the file. */
VUQLFILE QOX_DLL *VUQFileFromMemBuffer(const char *pszFilename,
                                       unsigned char *pabyData,
                                       vuq_l_offset nDataLength,
                                       int bTakeOwnership);
/** The data of an in-memory file, owned by the file; with bUnlinkAndSeize
 * the file is removed and the caller frees the buffer with VUQFree. */
unsigned char QOX_DLL *VUQGetMemFileBuffer(const char *pszFilename,
                                           vuq_l_offset *pnDataLength,
                                           int bUnlinkAndSeize);

/* ------------------------------------------------------------------------ */
/*      Credentials per path prefix                                         */
/* ------------------------------------------------------------------------ */

/** A null value removes the key. */
void QOX_DLL VUQSetCredential(const char *pszPathPrefix, const char *pszKey,
                              const char *pszValue);
/** The value stored under the longest prefix of the path, else the
 * configuration option of that name. A stored value is owned by the store,
 * valid until that key is set again or cleared. */
const char QOX_DLL *VUQGetCredential(const char *pszPath, const char *pszKey,
                                     const char *pszDefault);
/** A null prefix clears every prefix. */
void QOX_DLL VUQClearCredentials(const char *pszPathPrefix);

QOX_C_END

/* ---- streams [gzip] ---- */

QOX_C_START

/* Installers of the built-in stream file systems ("/vuqsubfile/",
 * "/vuqgzip/", "/vuqzip/", "/vuqstdin/", "/vuqstdout/" and
 * "/vuqstdout_redirect/"); the file manager calls them when it is created. */
void QOX_DLL VUQInstallSubFileHandler(void);
void QOX_DLL VUQInstallGZipFileHandler(void);
void QOX_DLL VUQInstallZipFileHandler(void);
void QOX_DLL VUQInstallStdinHandler(void);
void QOX_DLL VUQInstallStdoutHandler(void);

/** Write function used by "/vuqstdout/" (the shape of fwrite). */
typedef size_t (*VUQWriteFunction)(const void *ptr, size_t size, size_t nmemb,
                                   FILE *stream);
/** Sends everything later written to "/vuqstdout/" through pFct to stream
 * (by default fwrite to the standard output), for the whole process. */
void QOX_DLL VUQStdoutSetRedirection(VUQWriteFunction pFct, FILE *stream);

/** Compresses the buffer into one zlib stream (RFC 1950) at nLevel (negative:
 * zlib's default). With a null outptr a buffer of 2 * nBytes + 32 bytes is
 * allocated; the caller frees it with VUQFree. Returns the output buffer
 * (its length in *pnOutBytes when given), or null when compression fails
 * or the output does not fit. */
void QOX_DLL *QOXZLibDeflate(const void *ptr, size_t nBytes, int nLevel,
                             void *outptr, size_t nOutAvailableBytes,
                             size_t *pnOutBytes);
/** Inflates a zlib stream, or a gzip stream when the data starts with
 * 0x1F 0x8B. With a null outptr the output buffer is allocated, grown as
 * needed and zero-terminated; the caller frees it with VUQFree. Returns the
 * output buffer (its length in *pnOutBytes when given), or null when the
 * data is damaged or does not fit in the caller's buffer. */
void QOX_DLL *QOXZLibInflate(const void *ptr, size_t nBytes, void *outptr,
                             size_t nOutAvailableBytes, size_t *pnOutBytes);

QOX_C_END

#ifdef __cplusplus
/** A read-only handle that keeps the last 64 KiB it delivered in memory, so
 * that re-reads and small backward seeks do not reach poBaseHandle.
 * Ownership of poBaseHandle passes to the new handle, which the caller
 * owns. */
VUQVirtualHandle QOX_DLL *
VUQCreateBufferedReaderHandle(VUQVirtualHandle *poBaseHandle);
/** As VUQCreateBufferedReaderHandle, for a base already read from offset 0
 * up to its current position: those bytes, given in pabyBeginningContent,
 * are served from memory and the new handle reads again from offset 0.
 * SEEK_END goes to nCheatFileSize without asking the base. */
VUQVirtualHandle QOX_DLL *
VUQCreatePrefilledBufferedReaderHandle(VUQVirtualHandle *poBaseHandle,
                                       const unsigned char *pabyBeginningContent,
                                       vuq_l_offset nCheatFileSize);
/** A write-only handle that compresses what is written to it into
 * poBaseHandle: nDeflateType 0 a gzip file, 1 a zlib stream, 2 raw deflate.
 * With "VOXA_NUM_THREADS" above 1 (or "ALL_CPUS") chunks are compressed on
 * worker threads. With bAutoCloseBaseHandle, closing the new handle closes
 * and destroys poBaseHandle; otherwise it stays the caller's. The caller
 * owns the new handle. */
VUQVirtualHandle QOX_DLL *VUQCreateGZipWritable(VUQVirtualHandle *poBaseHandle,
                                                int nDeflateType,
                                                int bAutoCloseBaseHandle);
#endif

/* ---- end of streams [gzip] ---- */

/* ---- sparse files [misc6] ---- */

QOX_C_START

/** Installs the "/vuqsparse/" file system: read-only files assembled from
 * an XML description of byte ranges of other files and constant bytes. The
 * file manager calls it when it is created. */
void QOX_DLL VUQInstallSparseFileHandler(void);

QOX_C_END

/* ---- end of sparse files ---- */

/* ---- plug-in file systems [periph1] ---- */

QOX_C_START

/* A file system supplied by the program as a table of plain functions.
 * "pszFilename" below is the path with the installed prefix cut off; "pFile"
 * is what pfnOpen returned; "pUserData" is pCallbackData of the table. */
typedef int (*VUQFilesystemPluginStatCallback)(void *pUserData,
                                               const char *pszFilename,
                                               VUQStatRecord *pStatBuf,
                                               int nFlags);
typedef int (*VUQFilesystemPluginUnlinkCallback)(void *pUserData,
                                                 const char *pszFilename);
typedef int (*VUQFilesystemPluginRenameCallback)(void *pUserData,
                                                 const char *pszOldPath,
                                                 const char *pszNewPath);
typedef int (*VUQFilesystemPluginMkdirCallback)(void *pUserData,
                                                const char *pszDirname,
                                                int nMode);
typedef int (*VUQFilesystemPluginRmdirCallback)(void *pUserData,
                                                const char *pszDirname);
/** The list goes to the caller, who frees it with QSLDestroy. */
typedef char **(*VUQFilesystemPluginReadDirCallback)(void *pUserData,
                                                     const char *pszDirname,
                                                     int nMaxFiles);
/** The list goes to the caller, who frees it with QSLDestroy; null when the
 * file system cannot tell. */
typedef char **(*VUQFilesystemPluginSiblingFilesCallback)(
    void *pUserData, const char *pszFilename);
/** Null on failure, with errno set. */
typedef void *(*VUQFilesystemPluginOpenCallback)(void *pUserData,
                                                 const char *pszFilename,
                                                 const char *pszAccess);
typedef vuq_l_offset (*VUQFilesystemPluginTellCallback)(void *pFile);
typedef int (*VUQFilesystemPluginSeekCallback)(void *pFile,
                                               vuq_l_offset nOffset,
                                               int nWhence);
typedef size_t (*VUQFilesystemPluginReadCallback)(void *pFile, void *pBuffer,
                                                  size_t nSize,
                                                  size_t nCount);
typedef int (*VUQFilesystemPluginReadMultiRangeCallback)(
    void *pFile, int nRanges, void **ppData, const vuq_l_offset *panOffsets,
    const size_t *panSizes);
typedef VUQRangeStatus (*VUQFilesystemPluginGetRangeStatusCallback)(
    void *pFile, vuq_l_offset nOffset, vuq_l_offset nLength);
typedef int (*VUQFilesystemPluginEofCallback)(void *pFile);
typedef size_t (*VUQFilesystemPluginWriteCallback)(void *pFile,
                                                   const void *pBuffer,
                                                   size_t nSize,
                                                   size_t nCount);
typedef int (*VUQFilesystemPluginFlushCallback)(void *pFile);
typedef int (*VUQFilesystemPluginTruncateCallback)(void *pFile,
                                                   vuq_l_offset nNewSize);
/** Closes and releases the file. */
typedef int (*VUQFilesystemPluginCloseCallback)(void *pFile);

/** The table of a plug-in file system. A null function means that the
 * operation is absent. Get it from VUQAllocFilesystemPluginCallbacksStruct,
 * so that the fields left unset read as absent. */
typedef struct
{
    void *pCallbackData;
    VUQFilesystemPluginStatCallback pfnStat;
    VUQFilesystemPluginUnlinkCallback pfnUnlink;
    VUQFilesystemPluginRenameCallback pfnRename;
    VUQFilesystemPluginMkdirCallback pfnMkdir;
    VUQFilesystemPluginRmdirCallback pfnRmdir;
    VUQFilesystemPluginReadDirCallback pfnReadDir;
    VUQFilesystemPluginOpenCallback pfnOpen;
    VUQFilesystemPluginTellCallback pfnTell;
    VUQFilesystemPluginSeekCallback pfnSeek;
    VUQFilesystemPluginReadCallback pfnRead;
    VUQFilesystemPluginReadMultiRangeCallback pfnReadMultiRange;
    VUQFilesystemPluginGetRangeStatusCallback pfnGetRangeStatus;
    VUQFilesystemPluginEofCallback pfnEof;
    VUQFilesystemPluginWriteCallback pfnWrite;
    VUQFilesystemPluginFlushCallback pfnFlush;
    VUQFilesystemPluginTruncateCallback pfnTruncate;
    VUQFilesystemPluginCloseCallback pfnClose;
    /** Non-zero: every opened file is read through a cache of chunks of this
     * size (and is then read-only). */
    uint64_t nCacheChunkSize;
    /** Byte budget of that cache; the larger of this and nCacheChunkSize is
     * used. */
    uint64_t nCacheMaxSize;
    VUQFilesystemPluginSiblingFilesCallback pfnSiblingFiles;
} VUQFilesystemPluginCallbacksStruct;

/** A zero-filled table; the caller frees it with
 * VUQFreeFilesystemPluginCallbacksStruct. Null (reported) when memory runs
 * out. */
VUQFilesystemPluginCallbacksStruct QOX_DLL *
VUQAllocFilesystemPluginCallbacksStruct(void);
void QOX_DLL
VUQFreeFilesystemPluginCallbacksStruct(VUQFilesystemPluginCallbacksStruct *cb);
/** Mounts the file system under pszPrefix (normally a word between two
 * slashes; matched without case). The table is copied: the caller may free
 * its own afterwards. Returns 0 (-1 for a null argument). */
int QOX_DLL VUQInstallPluginHandler(const char *pszPrefix,
                                    const VUQFilesystemPluginCallbacksStruct *cb);

/* Entry points of services this build has no support for. */

/** Installs the "/vuqcrypt/" file system, which only reports that encrypted
 * files are not supported. The file manager calls it when it is created. */
void QOX_DLL VUQInstallCryptFileHandler(void);
/** Does nothing: there is no encryption support. */
void QOX_DLL VUQSetCryptKey(const unsigned char *pabyKey, int nKeySize);
/** Do nothing: there is no network transport, hence no cache. */
void QOX_DLL VUQCurlClearCache(void);
void QOX_DLL VUQCurlPartialClearCache(const char *pszFilenamePrefix);
/** Does nothing: there is no network transport. */
void QOX_DLL VUQNetworkStatsReset(void);
/** Always null: there are no network statistics. */
char QOX_DLL *VUQNetworkStatsGetAsSerializedJSON(char **papszOptions);

QOX_C_END

/* ---- end of plug-in file systems ---- */

#endif /* QOX_VUQ_H_INCLUDED */
