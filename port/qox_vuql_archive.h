/*
 * qox_vuql_archive.h: the common ground of the archive file systems
 * ("/vuqtar/", "/vuqzip/").
 *
 * An archive handler shows the members of an archive file as a read-only
 * directory tree below "<prefix>/<archive path>/". A concrete handler gives
 * its prefix, the file-name endings of its archives and a reader that walks
 * the members of one archive; VUQArchiveFilesystemHandler does the rest:
 * splitting paths, caching one listing per archive, Stat and ReadDirEx, and
 * positioning a reader on a member for the handler's Open.
 */
#ifndef QOX_VUQL_ARCHIVE_H_INCLUDED
#define QOX_VUQL_ARCHIVE_H_INCLUDED

#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq_virtual.h"

#include <map>
#include <memory>
#include <vector>

/** Where a member lies inside its archive; each format derives its own.
 * Made by VUQArchiveReader::GetEntryFileOffset and owned by whoever received
 * it. */
class QOX_DLL VUQArchiveEntryFileOffset
{
  public:
    virtual ~VUQArchiveEntryFileOffset();
};

/** A cursor over the members of one open archive. Used by one thread. */
class QOX_DLL VUQArchiveReader
{
  public:
    /** Closes what the reader opened. */
    virtual ~VUQArchiveReader();

    /** Positions the cursor on the first member; true on success. */
    virtual int GotoFirstEntry() = 0;
    /** Advances to the next member; false at the end or on damage. */
    virtual int GotoNextEntry() = 0;
    /** Position of the current member; the caller owns and deletes it. */
    virtual VUQArchiveEntryFileOffset *GetEntryFileOffset() = 0;
    /** Uncompressed size of the current member in bytes. */
    virtual vuq_l_offset GetEntrySize() = 0;
    /** Name of the current member exactly as stored. */
    virtual QOXString GetEntryName() = 0;
    /** Modification time of the current member, seconds since 1970 UTC. */
    virtual int64_t GetEntryModifiedTime() = 0;
    /** Positions the cursor on the member at a position obtained from
     * GetEntryFileOffset; true on success. */
    virtual int GotoFileOffset(VUQArchiveEntryFileOffset *pOffset) = 0;

    VUQArchiveReader() = default;
    VUQArchiveReader(const VUQArchiveReader &) = delete;
    VUQArchiveReader &operator=(const VUQArchiveReader &) = delete;
};

/** One member of a listing. */
struct QOX_DLL VUQArchiveMember
{
    /** Normalised name, never ending in "/"; owned (VUQFree). */
    char *fileName;
    /** Member size; 0 for implicit directories. */
    vuq_l_offset uncompressed_size;
    /** Where the member lies; owned; null for implicit directories. */
    VUQArchiveEntryFileOffset *file_pos;
    /** True for directories, explicit or implicit. */
    int bIsDir;
    /** Seconds since 1970. */
    int64_t nModifiedTime;
};

/** The listing of one archive. Destroying it frees every name and
 * position. */
struct QOX_DLL VUQArchiveListing
{
    /** Modification time of the archive file when it was listed. */
    int64_t mTime = 0;
    /** Size of the archive file when it was listed. */
    vuq_l_offset nFileSize = 0;
    int nEntries = 0;
    /** nEntries members, grown one at a time with QOXRealloc. */
    VUQArchiveMember *entries = nullptr;

    VUQArchiveListing() = default;
    ~VUQArchiveListing();
    VUQArchiveListing(const VUQArchiveListing &) = delete;
    VUQArchiveListing &operator=(const VUQArchiveListing &) = delete;
};

/** Base of the archive file systems. Writing is refused: Unlink, Rename,
 * Mkdir and Rmdir fail with -1. */
class QOX_DLL VUQArchiveFilesystemHandler : public VUQFilesystemHandler
{
  public:
    VUQArchiveFilesystemHandler();
    ~VUQArchiveFilesystemHandler() override;

    /* Open stays abstract: a concrete handler splits the path with
     * SplitFilename and positions a reader with OpenArchiveEntry. */
    int Stat(const char *pszFilename, VUQStatRecord *pStatBuf,
             int nFlags) override;
    int Unlink(const char *pszFilename) override;
    int Rename(const char *oldpath, const char *newpath) override;
    int Mkdir(const char *pszDirname, long nMode) override;
    int Rmdir(const char *pszDirname) override;
    /** The caller frees the list with QSLDestroy. */
    char **ReadDirEx(const char *pszDirname, int nMaxFiles) override;

    /** The handler's prefix without its final slash ("/vuqtar"). */
    virtual const char *GetHandlerPrefix() const = 0;
    /** The file-name endings of an archive, in the order they are tried. */
    virtual std::vector<QOXString> GetArchiveExtensions() const = 0;
    /** A new reader on the archive, owned by the caller, or null. */
    virtual VUQArchiveReader *CreateArchiveReader(const char *pszArchiveFileName) = 0;

    /** The listing of the archive, owned by the handler's cache and valid
     * until the archive file changes and is listed again; null when the
     * archive cannot be read. A non-null reader is used for the listing and
     * stays the caller's. */
    virtual const VUQArchiveListing *
    GetArchiveContent(const char *archiveFilename,
                      VUQArchiveReader *poReader = nullptr);
    /** Splits a handler path into the archive path (returned; the caller
     * frees it with VUQFree) and the inner path; null when the path names no
     * archive. With bCheckMainFileExists the archive file must exist and not
     * be a directory. */
    virtual char *SplitFilename(const char *pszFilename,
                                QOXString &osFileInArchive,
                                bool bCheckMainFileExists);
    /** A reader positioned on the member (on the only member when
     * fileInArchiveName is empty), owned by the caller; null when there is
     * none or it is a directory. */
    virtual VUQArchiveReader *OpenArchiveEntry(const char *archiveFilename,
                                               const char *fileInArchiveName);
    /** True when the archive holds a member of that exact name; *archiveEntry
     * (when not null) then points into the cached listing, valid as for
     * GetArchiveContent. */
    virtual int FindEntryInArchive(const char *archiveFilename,
                                   const char *fileInArchiveName,
                                   const VUQArchiveMember **archiveEntry);

    /** Removes dir/../ steps from an inner path; a new string. */
    static QOXString CompactInnerPath(const char *pszPath);
    /** A stored member name in the form used in listings; *pbIsDir tells
     * whether the stored name marked a directory. */
    static QOXString NormalizeEntryName(const char *pszStoredName,
                                        int *pbIsDir);

  protected:
    /** Guards the listing cache (and the state of subclasses that share
     * it). Created on first use through QOXMutexHolder. */
    QOXMutex *hMutex = nullptr;

    /** Forgets the cached listing of the archive, if any; takes hMutex. */
    void DropArchiveContent(const char *archiveFilename);

  private:
    /* Listings are shared so that a listing still being scanned by one
     * thread survives its replacement by another. */
    std::map<QOXString, std::shared_ptr<VUQArchiveListing>> oFileList{};

    std::shared_ptr<VUQArchiveListing>
    GetArchiveContentRef(const char *archiveFilename,
                         VUQArchiveReader *poReader);
    std::shared_ptr<VUQArchiveListing>
    FindEntryRef(const char *archiveFilename, const char *fileInArchiveName,
                 const VUQArchiveMember **archiveEntry);
    bool IsArchiveCached(const QOXString &osArchive);
    bool ArchiveFileLooksValid(const QOXString &osArchive,
                               bool bCountRecursion);
};

QOX_C_START
/** Installs the "/vuqtar/" file system; the file manager calls it when it
 * is created. */
void QOX_DLL VUQInstallTarFileHandler(void);
QOX_C_END

#endif /* QOX_VUQL_ARCHIVE_H_INCLUDED */
