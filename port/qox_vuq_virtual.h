/*
 * qox_vuq_virtual.h: the interfaces behind the flat file-layer functions.
 *
 * A file system is a VUQFilesystemHandler mounted at a path prefix in the
 * VUQFileManager; an open file is a VUQVirtualHandle; a directory walk is a
 * VUQDIR. Handlers implement Open and Stat and whatever else they support;
 * the defaults below answer "not supported" in the layer's usual way.
 */
#ifndef QOX_VUQ_VIRTUAL_H_INCLUDED
#define QOX_VUQ_VIRTUAL_H_INCLUDED

#include "qox_vuq.h"

#include <map>
#include <string>

/* ------------------------------------------------------------------------ */
/*      VUQVirtualHandle                                                    */
/* ------------------------------------------------------------------------ */

/** An open file. Belongs to whoever opened it; VUQFCloseL closes and
 * destroys it. Used by one thread at a time. */
class QOX_DLL VUQVirtualHandle
{
  public:
    /** nWhence: 0 (SEEK_SET), 1 (SEEK_CUR), 2 (SEEK_END). 0 or -1. */
    virtual int Seek(vuq_l_offset nOffset, int nWhence) = 0;
    virtual vuq_l_offset Tell() = 0;
    /** Returns the number of whole elements read. */
    virtual size_t Read(void *pBuffer, size_t nSize, size_t nCount) = 0;
    /** Reads nRanges ranges; the position is left where it was. 0 or -1. */
    virtual int ReadMultiRange(int nRanges, void **ppData,
                               const vuq_l_offset *panOffsets,
                               const size_t *panSizes);
    /** Returns the number of whole elements written. */
    virtual size_t Write(const void *pBuffer, size_t nSize,
                         size_t nCount) = 0;
    /** Non-zero once a read has met the end of the file. */
    virtual int Eof() = 0;
    virtual int Flush();
    /** Closes the file but does not destroy the object. 0 or -1. */
    virtual int Close() = 0;
    /** The default can only extend the file, by writing zeros. 0 or -1. */
    virtual int Truncate(vuq_l_offset nNewSize);
    virtual void *GetNativeFileDescriptor();
    virtual VUQRangeStatus GetRangeStatus(vuq_l_offset nOffset,
                                          vuq_l_offset nLength);
    virtual ~VUQVirtualHandle();

    VUQVirtualHandle() = default;
    VUQVirtualHandle(const VUQVirtualHandle &) = delete;
    VUQVirtualHandle &operator=(const VUQVirtualHandle &) = delete;
};

/* ------------------------------------------------------------------------ */
/*      VUQDIR                                                              */
/* ------------------------------------------------------------------------ */

/** A directory walk in progress. */
struct QOX_DLL VUQDIR
{
    VUQDIR() = default;
    virtual ~VUQDIR();
    /** The next entry, owned by the walk and overwritten at the next call;
     * null at the end. */
    virtual const VUQDirWalkEntry *NextDirEntry() = 0;

    VUQDIR(const VUQDIR &) = delete;
    VUQDIR &operator=(const VUQDIR &) = delete;
};

/* ------------------------------------------------------------------------ */
/*      VUQFilesystemHandler                                                */
/* ------------------------------------------------------------------------ */

/** A file system mounted at one or more path prefixes. Every path argument
 * is the full path, prefix included. */
class QOX_DLL VUQFilesystemHandler
{
  public:
    virtual ~VUQFilesystemHandler();

    /** A new handle owned by the caller, or null. pszAccess is a stdio mode
     * ("rb", "wb", "r+b", "a", ...). With bSetError a failure is recorded
     * in the per-thread file-layer error. */
    virtual VUQVirtualHandle *Open(const char *pszFilename,
                                   const char *pszAccess, bool bSetError,
                                   const char *const *papszOptions) = 0;
    /** 0 and the record filled when the path exists, -1 otherwise. */
    virtual int Stat(const char *pszFilename, VUQStatRecord *pStatBuf,
                     int nFlags) = 0;
    virtual int Unlink(const char *pszFilename);
    /** One success flag per path; the caller frees the array with VUQFree. */
    virtual int *UnlinkBatch(const char *const *papszFiles);
    virtual int Mkdir(const char *pszDirname, long nMode);
    virtual int Rmdir(const char *pszDirname);
    virtual int RmdirRecursive(const char *pszDirname);
    /** The caller frees the list with QSLDestroy. */
    virtual char **ReadDir(const char *pszDirname);
    virtual char **ReadDirEx(const char *pszDirname, int nMaxFiles);
    /** Null when the handler cannot tell. */
    virtual char **SiblingFiles(const char *pszFilename);
    virtual int Rename(const char *pszOldPath, const char *pszNewPath);
    virtual int IsCaseSensitive(const char *pszFilename);
    virtual int64_t GetDiskFreeSpace(const char *pszDirname);
    virtual int SupportsSparseFiles(const char *pszPath);
    virtual int HasOptimizedReadMultiRange(const char *pszPath);
    /** Owned by the handler. */
    virtual const char *GetActualURL(const char *pszFilename);
    /** Owned by the handler. */
    virtual const char *GetOptions();
    /** The caller frees it with VUQFree. */
    virtual char *GetSignedURL(const char *pszFilename,
                               const char *const *papszOptions);
    virtual bool Sync(const char *pszSource, const char *pszTarget,
                      const char *const *papszOptions,
                      VOXAProgressCallback pProgressFunc, void *pProgressData,
                      char ***ppapszOutputs);
    /** The caller destroys the walk (VUQCloseDir). */
    virtual VUQDIR *OpenDir(const char *pszPath, int nRecurseDepth,
                            const char *const *papszOptions);
    /** The caller frees the list with QSLDestroy. */
    virtual char **GetFileMetadata(const char *pszFilename,
                                   const char *pszDomain,
                                   const char *const *papszOptions);
    virtual bool SetFileMetadata(const char *pszFilename,
                                 const char *const *papszMetadata,
                                 const char *pszDomain,
                                 const char *const *papszOptions);
    virtual bool AbortPendingUploads(const char *pszFilename);
    virtual std::string
    GetStreamingFilename(const std::string &osFilename) const;

    /** Opens without recording errors and without options. */
    VUQVirtualHandle *Open(const char *pszFilename, const char *pszAccess)
    {
        return Open(pszFilename, pszAccess, false, nullptr);
    }

    VUQFilesystemHandler() = default;
    VUQFilesystemHandler(const VUQFilesystemHandler &) = delete;
    VUQFilesystemHandler &operator=(const VUQFilesystemHandler &) = delete;
};

/* ------------------------------------------------------------------------ */
/*      VUQFileManager                                                      */
/* ------------------------------------------------------------------------ */

/** The process-wide registry of file systems, keyed by path prefix. It is
 * created with the built-in handlers on first use and owns every handler
 * installed in it. */
class QOX_DLL VUQFileManager
{
  public:
    ~VUQFileManager();

    /** The handler responsible for the path (the default handler when no
     * prefix matches); never null. */
    static VUQFilesystemHandler *GetHandler(const char *pszPath);
    /** Registers a handler; the empty prefix makes it the default handler.
     * A handler already installed under the prefix is replaced, not
     * destroyed. Ownership passes to the manager. */
    static void InstallHandler(const std::string &osPrefix,
                               VUQFilesystemHandler *poHandler);
    /** The registered prefixes; the caller frees the list with QSLDestroy. */
    static char **GetPrefixes();

  private:
    VUQFileManager() = default;
    VUQFileManager(const VUQFileManager &) = delete;
    VUQFileManager &operator=(const VUQFileManager &) = delete;

    static VUQFileManager *Get();

    friend void VUQCleanupFileManager();

    VUQFilesystemHandler *poDefaultHandler = nullptr;
    std::map<std::string, VUQFilesystemHandler *> oHandlers{};
};

/* ------------------------------------------------------------------------ */
/*      Wrappers of other handles                                           */
/* ------------------------------------------------------------------------ */

/** Wraps a read-only handle in a chunked read cache (nCacheSize 0: the
 * "VUQ_CACHE_SIZE" option). Ownership of poBaseHandle passes to the new
 * handle, which the caller owns. */
VUQVirtualHandle QOX_DLL *VUQCreateCachedFile(VUQVirtualHandle *poBaseHandle,
                                              uint64_t nChunkSize = 32768,
                                              uint64_t nCacheSize = 0);

#endif /* QOX_VUQ_VIRTUAL_H_INCLUDED */
