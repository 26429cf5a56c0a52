/*
 * qox_minizip.h: the library's own ZIP code.
 *
 * Two layers:
 *  - the exported writer API (QOXCreateZip ... QOXCloseZip), through which
 *    drivers and the "/vuqzip/" file system write archives;
 *  - the internal C-style ZIP library with opaque handles and integer
 *    result codes: qox_unz* reads archives member by member (one disk,
 *    stored or deflated members, Zip64, prepended data, legacy code-page and
 *    UTF-8 names), qox_zip* writes them. Both reach files through an I/O
 *    table, by default the file layer (so any VUQ path works).
 *
 * Handles are used by one thread at a time.
 */
#ifndef QOX_MINIZIP_H_INCLUDED
#define QOX_MINIZIP_H_INCLUDED

#include "qox_error.h"
#include "qox_port.h"
#include "qox_string.h"

#include <stddef.h>
#include <stdint.h>

/* ------------------------------------------------------------------------ */
/*      Exported writer API                                                 */
/* ------------------------------------------------------------------------ */

QOX_C_START

/** Creates the archive for writing, or with the option "APPEND"=TRUE adds to
 * an existing one. Returns a handle that QOXCloseZip ends, or null. */
void QOX_DLL *QOXCreateZip(const char *pszZipFilename,
                           QSLConstList papszOptions);
/** Starts a member (UTF-8 name); "COMPRESSED"=FALSE stores it instead of
 * deflating it. A member still open is finished first. Names are unique
 * without regard to ASCII case. */
QOXErr QOX_DLL QOXCreateFileInZip(void *hZip, const char *pszFilename,
                                  QSLConstList papszOptions);
/** Appends bytes to the member being written. */
QOXErr QOX_DLL QOXWriteFileInZip(void *hZip, const void *pBuffer,
                                 int nBufferSize);
/** Finishes the member being written. */
QOXErr QOX_DLL QOXCloseFileInZip(void *hZip);
/** Writes the central directory and closes the archive. The handle is freed
 * whatever the result. */
QOXErr QOX_DLL QOXCloseZip(void *hZip);

QOX_C_END

/* ------------------------------------------------------------------------ */
/*      I/O table                                                           */
/* ------------------------------------------------------------------------ */

#define ZLIB_FILEFUNC_SEEK_SET 0
#define ZLIB_FILEFUNC_SEEK_CUR 1
#define ZLIB_FILEFUNC_SEEK_END 2

#define ZLIB_FILEFUNC_MODE_READ 1
#define ZLIB_FILEFUNC_MODE_WRITE 2
#define ZLIB_FILEFUNC_MODE_READWRITEFILTER 3
#define ZLIB_FILEFUNC_MODE_EXISTING 4
#define ZLIB_FILEFUNC_MODE_CREATE 8

typedef void *(*qox_open_file_func)(void *opaque, const char *filename,
                                    int mode);
typedef size_t (*qox_read_file_func)(void *opaque, void *stream, void *buf,
                                     size_t size);
typedef size_t (*qox_write_file_func)(void *opaque, void *stream,
                                      const void *buf, size_t size);
typedef uint64_t (*qox_tell_file_func)(void *opaque, void *stream);
typedef long (*qox_seek_file_func)(void *opaque, void *stream,
                                   uint64_t offset, int origin);
typedef int (*qox_close_file_func)(void *opaque, void *stream);
typedef int (*qox_testerror_file_func)(void *opaque, void *stream);

/** How the ZIP library reaches an archive. */
typedef struct zlib_filefunc_def_s
{
    qox_open_file_func zopen_file;
    qox_read_file_func zread_file;
    qox_write_file_func zwrite_file;
    qox_tell_file_func ztell_file;
    qox_seek_file_func zseek_file;
    qox_close_file_func zclose_file;
    qox_testerror_file_func zerror_file;
    void *opaque;
} zlib_filefunc_def;

/** Fills the table with the file-layer functions (VUQFOpenL and family). */
void qox_fill_fopen_filefunc(zlib_filefunc_def *pzlib_filefunc_def);

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

#define UNZ_OK 0
#define UNZ_END_OF_LIST_OF_FILE (-100)
#define UNZ_ERRNO (-1)
#define UNZ_EOF 0
#define UNZ_PARAMERROR (-102)
#define UNZ_BADZIPFILE (-103)
#define UNZ_INTERNALERROR (-104)
#define UNZ_CRCERROR (-105)

/** An archive opened for reading. */
typedef struct qox_unz_opaque_s *unzFile;

/** Date of a member: month 0 to 11, full year. */
typedef struct tm_unz_s
{
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    int tm_mon;
    int tm_year;
} tm_unz;

typedef struct unz_global_info_s
{
    uint64_t number_entry; /* member count */
    uint32_t size_comment; /* global comment length */
} unz_global_info;

/** The central-directory record of one member. */
typedef struct unz_file_info_s
{
    uint32_t version;
    uint32_t version_needed;
    uint32_t flag;
    uint32_t compression_method;
    uint32_t dosDate;
    uint32_t crc;
    uint64_t compressed_size;
    uint64_t uncompressed_size;
    uint32_t size_filename;
    uint32_t size_file_extra;
    uint32_t size_file_comment;
    uint32_t disk_num_start;
    uint32_t internal_fa;
    uint32_t external_fa;
    tm_unz tmu_date;
} unz_file_info;

/** Position of a member's central-directory record. */
typedef struct unz_file_pos_s
{
    uint64_t pos_in_zip_directory;
    uint64_t num_of_file;
} unz_file_pos;

/** Case mode 1: exact comparison; any other: ASCII case-insensitive. */
int qox_unzStringFileNameCompare(const char *fileName1,
                                 const char *fileName2,
                                 int iCaseSensitivity);

/** Opens an archive (through the file layer) positioned on its first
 * member; null when it is not a readable ZIP archive. */
unzFile qox_unzOpen(const char *path);
unzFile qox_unzOpen2(const char *path, zlib_filefunc_def *pzlib_filefunc_def);
/** Closes an open member and the archive, and frees the handle. */
int qox_unzClose(unzFile file);

int qox_unzGetGlobalInfo(unzFile file, unz_global_info *pglobal_info);
/** Copies up to uSizeBuf bytes of the global comment; the byte count. */
int qox_unzGetGlobalComment(unzFile file, char *szComment, uint32_t uSizeBuf);

int qox_unzGoToFirstFile(unzFile file);
int qox_unzGoToNextFile(unzFile file);
int qox_unzLocateFile(unzFile file, const char *szFileName,
                      int iCaseSensitivity);
int qox_unzGetFilePos(unzFile file, unz_file_pos *file_pos);
int qox_unzGoToFilePos(unzFile file, unz_file_pos *file_pos);
uint64_t qox_unzGetOffset(unzFile file);
int qox_unzSetOffset(unzFile file, uint64_t pos);

/** Information on the current member. The name is returned in UTF-8 (names
 * in a legacy code page are recoded from "QOX_ZIP_ENCODING"). The extra and
 * comment buffers are not filled. */
int qox_unzGetCurrentFileInfo(unzFile file, unz_file_info *pfile_info,
                              char *szFileName, uint32_t fileNameBufferSize,
                              void *extraField, uint32_t extraFieldBufferSize,
                              char *szComment, uint32_t commentBufferSize);

int qox_unzOpenCurrentFile(unzFile file);
int qox_unzOpenCurrentFilePassword(unzFile file, const char *password);
int qox_unzOpenCurrentFile2(unzFile file, int *method, int *level, int raw);
/** Encrypted members are not supported: any password is refused. */
int qox_unzOpenCurrentFile3(unzFile file, int *method, int *level, int raw,
                            const char *password);
/** Bytes placed in buf, 0 at the end, or a negative code. */
int qox_unzReadCurrentFile(unzFile file, void *buf, unsigned len);
/** UNZ_CRCERROR when the member was read to its end with a wrong CRC. */
int qox_unzCloseCurrentFile(unzFile file);
/** Archive offset of the next compressed byte of the open member. */
uint64_t qox_unzGetCurrentFileZStreamPos(unzFile file);
int qox_unzGetLocalExtrafield(unzFile file, void *buf, unsigned len);
long qox_unztell(unzFile file);
int qox_unzeof(unzFile file);

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

#define ZIP_OK 0
#define ZIP_EOF 0
#define ZIP_ERRNO (-1)
#define ZIP_PARAMERROR (-102)
#define ZIP_BADZIPFILE (-103)
#define ZIP_INTERNALERROR (-104)

#define APPEND_STATUS_CREATE 0
#define APPEND_STATUS_CREATEAFTER 1
#define APPEND_STATUS_ADDINZIP 2

/** An archive opened for writing. */
typedef struct qox_zip_opaque_s *zipFile;

/** Date of a member being written: month 0 to 11, full year. */
typedef struct tm_zip_s
{
    unsigned int tm_sec;
    unsigned int tm_min;
    unsigned int tm_hour;
    unsigned int tm_mday;
    unsigned int tm_mon;
    unsigned int tm_year;
} tm_zip;

typedef struct zip_fileinfo_s
{
    tm_zip tmz_date;
    uint32_t dosDate; /* used when not 0 */
    uint32_t internal_fa;
    uint32_t external_fa;
} zip_fileinfo;

zipFile qox_zipOpen(const char *pathname, int append);
/** globalcomment, when given, receives the comment of an archive opened in
 * APPEND_STATUS_ADDINZIP mode (owned by the handle). */
zipFile qox_zipOpen2(const char *pathname, int append,
                     const char **globalcomment,
                     zlib_filefunc_def *pzlib_filefunc_def);

int qox_zipOpenNewFileInZip(zipFile file, const char *filename,
                            const zip_fileinfo *zipfi,
                            const void *extrafield_local,
                            unsigned size_extrafield_local,
                            const void *extrafield_global,
                            unsigned size_extrafield_global,
                            const char *comment, int method, int level);
int qox_zipOpenNewFileInZip2(zipFile file, const char *filename,
                             const zip_fileinfo *zipfi,
                             const void *extrafield_local,
                             unsigned size_extrafield_local,
                             const void *extrafield_global,
                             unsigned size_extrafield_global,
                             const char *comment, int method, int level,
                             int raw);
/** Methods 0 (stored) and 8 (deflated) only; no password. */
int qox_zipOpenNewFileInZip3(
    zipFile file, const char *filename, const zip_fileinfo *zipfi,
    const void *extrafield_local, unsigned size_extrafield_local,
    const void *extrafield_global, unsigned size_extrafield_global,
    const char *comment, int method, int level, int raw, int windowBits,
    int memLevel, int strategy, const char *password,
    uint32_t crcForCrypting);
int qox_zipWriteInFileInZip(zipFile file, const void *buf, unsigned len);
int qox_zipCloseFileInZip(zipFile file);
/** uncompressed_size and crc32 are used for raw members only. */
int qox_zipCloseFileInZipRaw(zipFile file, uint64_t uncompressed_size,
                             uint32_t crc32);
/** Writes the central directory and closes the archive; the handle is
 * freed. A null global_comment keeps the loaded one. */
int qox_zipClose(zipFile file, const char *global_comment);

#endif /* QOX_MINIZIP_H_INCLUDED */
