/*
 * qox_minizip_zip.cpp: writing ZIP archives, and the exported writer API.
 *
 * Members are stored or deflated. No data descriptors are written: each
 * local header goes out first with placeholder sizes and is patched in place
 * when its member is finished, so the output must be seekable. By default
 * every local header carries a Zip64 block so that a member may grow past
 * 4 GiB without knowing its size in advance. Names that are not pure ASCII
 * are stored in a legacy code page and carried in UTF-8 in an Info-ZIP
 * Unicode Path field, which every common reader understands.
 */
#include "qox_minizip.h"
#include "qox_minizip_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unordered_set>

namespace
{

constexpr uint32_t QOX_ZIP_BUFSIZE = 16384;
constexpr uint32_t QOX_ZIP_SIZEDATA_INDATABLOCK = 4096 - 4 * 4;
constexpr uint32_t QOX_ZIP_SIZECENTRALHEADER = 46;
constexpr uint32_t QOX_ZIP_SIZECENTRALEXTRAFREE = 32;
constexpr uint32_t QOX_ZIP_LOCALHEADERMAGIC = 0x04034b50;
constexpr uint32_t QOX_ZIP_CENTRALHEADERMAGIC = 0x02014b50;
constexpr uint32_t QOX_ZIP_ENDHEADERMAGIC = 0x06054b50;
constexpr uint32_t QOX_ZIP_ZIP64ENDHEADERMAGIC = 0x06064b50;
constexpr uint32_t QOX_ZIP_ZIP64ENDLOCHEADERMAGIC = 0x07064b50;
constexpr uint64_t QOX_ZIP_MAX32 = 0xffffffffU;

struct QOXZipDataBlock
{
    QOXZipDataBlock *next_datablock;
    uint32_t avail_in_this_block;
    uint32_t filled_in_this_block;
    uint32_t unused;
    unsigned char data[QOX_ZIP_SIZEDATA_INDATABLOCK];
};

struct QOXZipDataList
{
    QOXZipDataBlock *first_block;
    QOXZipDataBlock *last_block;
};

struct QOXZipCurFile
{
    z_stream stream;
    int stream_initialised;
    uint32_t pos_in_buffered_data;
    uint64_t pos_local_header;
    unsigned char *local_header;
    uint32_t size_local_header;
    uint32_t size_local_extrafield;
    unsigned char *central_header;
    uint32_t size_centralExtra;
    uint32_t size_centralheader;
    uint32_t size_centralExtraFree;
    uint32_t size_comment;
    uint32_t flag;
    int method;
    int raw;
    unsigned char buffered_data[QOX_ZIP_BUFSIZE];
    uint32_t dosDate;
    uint32_t crc32;
    int encrypt;
    uint64_t pos_zip64extrainfo;
    uint64_t totalCompressedData;
    uint64_t totalUncompressedData;
};

}  // namespace

struct qox_zip_opaque_s
{
    zlib_filefunc_def z_filefunc;
    void *filestream;
    QOXZipDataList central_dir;
    int in_opened_file_inzip;
    QOXZipCurFile ci;
    uint64_t begin_pos;
    uint64_t add_position_when_writting_offset;
    uint64_t number_entry;
    char *globalcomment;
    int use_default_io;
    uint64_t nOffsetCurrentFile;
    VUQVirtualHandle *pCurrentFile;
};

namespace
{

typedef qox_zip_opaque_s QOXZipState;

/* ------------------------------------------------------------------------ */
/*      Central-directory buffer                                            */
/* ------------------------------------------------------------------------ */

QOXZipDataBlock *QOXZipAllocateBlock()
{
    QOXZipDataBlock *ldi =
        static_cast<QOXZipDataBlock *>(malloc(sizeof(QOXZipDataBlock)));
    if (ldi != nullptr)
    {
        ldi->next_datablock = nullptr;
        ldi->filled_in_this_block = 0;
        ldi->avail_in_this_block = QOX_ZIP_SIZEDATA_INDATABLOCK;
        ldi->unused = 0;
    }
    return ldi;
}

void QOXZipFreeBlocks(QOXZipDataList *ll)
{
    QOXZipDataBlock *ldi = ll->first_block;
    while (ldi != nullptr)
    {
        QOXZipDataBlock *next = ldi->next_datablock;
        free(ldi);
        ldi = next;
    }
    ll->first_block = ll->last_block = nullptr;
}

int QOXZipAddData(QOXZipDataList *ll, const void *buf, uint64_t len)
{
    if (ll->last_block == nullptr)
    {
        ll->first_block = ll->last_block = QOXZipAllocateBlock();
        if (ll->first_block == nullptr)
            return ZIP_INTERNALERROR;
    }
    QOXZipDataBlock *ldi = ll->last_block;
    const unsigned char *from = static_cast<const unsigned char *>(buf);
    while (len > 0)
    {
        if (ldi->avail_in_this_block == 0)
        {
            ldi->next_datablock = QOXZipAllocateBlock();
            if (ldi->next_datablock == nullptr)
                return ZIP_INTERNALERROR;
            ldi = ldi->next_datablock;
            ll->last_block = ldi;
        }
        const uint32_t copy_this = len < ldi->avail_in_this_block
                                       ? static_cast<uint32_t>(len)
                                       : ldi->avail_in_this_block;
        memcpy(ldi->data + ldi->filled_in_this_block, from, copy_this);
        ldi->filled_in_this_block += copy_this;
        ldi->avail_in_this_block -= copy_this;
        from += copy_this;
        len -= copy_this;
    }
    return ZIP_OK;
}

/* ------------------------------------------------------------------------ */
/*      Little-endian values                                                */
/* ------------------------------------------------------------------------ */

// A value too large for its field is written as all 0xFF bytes, the
// format's marker for "see the Zip64 record".
void QOXZipPutValueInMemory(unsigned char *dest, uint64_t x, int nbByte)
{
    const bool bFits = nbByte >= 8 || (x >> (8 * nbByte)) == 0;
    for (int n = 0; n < nbByte; n++)
    {
        dest[n] = bFits ? static_cast<unsigned char>(x & 0xff) : 0xff;
        x >>= 8;
    }
}

int QOXZipWriteLEValue(const zlib_filefunc_def *pf, void *filestream,
                       uint64_t x, int nbByte)
{
    unsigned char buf[8];
    QOXZipPutValueInMemory(buf, x, nbByte);
    if (pf->zwrite_file(pf->opaque, filestream, buf, nbByte) !=
        static_cast<size_t>(nbByte))
        return ZIP_ERRNO;
    return ZIP_OK;
}

uint32_t QOXZipTmzDateToDosDate(const tm_zip *ptm)
{
    uint32_t year = ptm->tm_year;
    if (year >= 1980)
        year -= 1980;
    else if (year > 80)
        year -= 80;
    return ((ptm->tm_mday) + (32 * (ptm->tm_mon + 1)) + (512 * year)) << 16 |
           ((ptm->tm_sec / 2) + (32 * ptm->tm_min) + (2048 * ptm->tm_hour));
}

int QOXZipFlushWriteBuffer(QOXZipState *zi)
{
    int err = ZIP_OK;
    if (zi->z_filefunc.zwrite_file(zi->z_filefunc.opaque, zi->filestream,
                                   zi->ci.buffered_data,
                                   zi->ci.pos_in_buffered_data) !=
        zi->ci.pos_in_buffered_data)
        err = ZIP_ERRNO;
    zi->ci.totalCompressedData += zi->ci.pos_in_buffered_data;
    zi->ci.totalUncompressedData += zi->ci.stream.total_in;
    zi->ci.stream.total_in = 0;
    zi->ci.pos_in_buffered_data = 0;
    return err;
}

/* ------------------------------------------------------------------------ */
/*      Opening an existing archive for adding                              */
/* ------------------------------------------------------------------------ */

int QOXZipLoadCentralDirectory(QOXZipState *pziinit)
{
    const zlib_filefunc_def *pf = &pziinit->z_filefunc;
    void *fs = pziinit->filestream;
    int err = ZIP_OK;

    uint64_t number_entry = 0;
    uint64_t number_entry_CD = 0;
    uint32_t number_disk = 0;
    uint32_t number_disk_with_CD = 0;
    uint64_t size_central_dir = 0;
    uint64_t offset_central_dir = 0;
    uint32_t size_comment = 0;
    uint32_t uL = 0;
    uint64_t uL64 = 0;

    uint64_t central_pos = QOXMinizipSearchCentralDir64(pf, fs);
    if (central_pos != 0)
    {
        if (pf->zseek_file(pf->opaque, fs, central_pos,
                           ZLIB_FILEFUNC_SEEK_SET) != 0)
            err = ZIP_ERRNO;
        if (QOXMinizipGetLong(pf, fs, &uL) != ZIP_OK)  // signature
            err = ZIP_ERRNO;
        if (QOXMinizipGetLong64(pf, fs, &uL64) != ZIP_OK)  // record size
            err = ZIP_ERRNO;
        if (QOXMinizipGetShort(pf, fs, &uL) != ZIP_OK)  // version made by
            err = ZIP_ERRNO;
        if (QOXMinizipGetShort(pf, fs, &uL) != ZIP_OK)  // version needed
            err = ZIP_ERRNO;
        if (QOXMinizipGetLong(pf, fs, &number_disk) != ZIP_OK)
            err = ZIP_ERRNO;
        if (QOXMinizipGetLong(pf, fs, &number_disk_with_CD) != ZIP_OK)
            err = ZIP_ERRNO;
        if (QOXMinizipGetLong64(pf, fs, &number_entry) != ZIP_OK)
            err = ZIP_ERRNO;
        if (QOXMinizipGetLong64(pf, fs, &number_entry_CD) != ZIP_OK)
            err = ZIP_ERRNO;
        if (QOXMinizipGetLong64(pf, fs, &size_central_dir) != ZIP_OK)
            err = ZIP_ERRNO;
        if (QOXMinizipGetLong64(pf, fs, &offset_central_dir) != ZIP_OK)
            err = ZIP_ERRNO;
        size_comment = 0;
    }
    else
    {
        // A missing end record is read as if it stood at offset 0; the
        // checks below decide (an empty file is an empty archive).
        central_pos = QOXMinizipSearchSignatureFromEnd(pf, fs,
                                                       QOX_ZIP_ENDHEADERMAGIC);
        if (pf->zseek_file(pf->opaque, fs, central_pos,
                           ZLIB_FILEFUNC_SEEK_SET) != 0)
            err = ZIP_ERRNO;
        if (QOXMinizipGetLong(pf, fs, &uL) != ZIP_OK)  // signature
            err = ZIP_ERRNO;
        if (QOXMinizipGetShort(pf, fs, &number_disk) != ZIP_OK)
            err = ZIP_ERRNO;
        if (QOXMinizipGetShort(pf, fs, &number_disk_with_CD) != ZIP_OK)
            err = ZIP_ERRNO;
        if (QOXMinizipGetShort(pf, fs, &uL) != ZIP_OK)
            err = ZIP_ERRNO;
        number_entry = uL;
        if (QOXMinizipGetShort(pf, fs, &uL) != ZIP_OK)
            err = ZIP_ERRNO;
        number_entry_CD = uL;
        if (QOXMinizipGetLong(pf, fs, &uL) != ZIP_OK)
            err = ZIP_ERRNO;
        size_central_dir = uL;
        if (QOXMinizipGetLong(pf, fs, &uL) != ZIP_OK)
            err = ZIP_ERRNO;
        offset_central_dir = uL;
        if (QOXMinizipGetShort(pf, fs, &size_comment) != ZIP_OK)
            err = ZIP_ERRNO;
    }

    if (err == ZIP_OK &&
        (number_entry_CD != number_entry || number_disk_with_CD != 0 ||
         number_disk != 0))
        err = ZIP_BADZIPFILE;
    if (err == ZIP_OK &&
        (offset_central_dir > central_pos ||
         size_central_dir > central_pos - offset_central_dir))
        err = ZIP_BADZIPFILE;
    if (err != ZIP_OK)
        return err;

    if (size_comment > 0)
    {
        pziinit->globalcomment = static_cast<char *>(malloc(size_comment + 1));
        if (pziinit->globalcomment == nullptr)
            return ZIP_INTERNALERROR;
        const size_t nRead = pf->zread_file(pf->opaque, fs,
                                            pziinit->globalcomment,
                                            size_comment);
        pziinit->globalcomment[nRead] = '\0';
    }

    const uint64_t byte_before_the_zipfile =
        central_pos - (offset_central_dir + size_central_dir);
    pziinit->add_position_when_writting_offset = byte_before_the_zipfile;

    {
        uint64_t size_central_dir_to_read = size_central_dir;
        void *buf_read = malloc(QOX_ZIP_SIZEDATA_INDATABLOCK);
        if (buf_read == nullptr)
            return ZIP_INTERNALERROR;
        if (pf->zseek_file(pf->opaque, fs,
                           offset_central_dir + byte_before_the_zipfile,
                           ZLIB_FILEFUNC_SEEK_SET) != 0)
            err = ZIP_ERRNO;
        while (size_central_dir_to_read > 0 && err == ZIP_OK)
        {
            const uint64_t read_this =
                size_central_dir_to_read < QOX_ZIP_SIZEDATA_INDATABLOCK
                    ? size_central_dir_to_read
                    : QOX_ZIP_SIZEDATA_INDATABLOCK;
            if (pf->zread_file(pf->opaque, fs, buf_read,
                               static_cast<size_t>(read_this)) != read_this)
                err = ZIP_ERRNO;
            if (err == ZIP_OK)
                err = QOXZipAddData(&pziinit->central_dir, buf_read, read_this);
            size_central_dir_to_read -= read_this;
        }
        free(buf_read);
    }
    pziinit->begin_pos = byte_before_the_zipfile;
    pziinit->number_entry = number_entry_CD;

    if (pf->zseek_file(pf->opaque, fs,
                       offset_central_dir + byte_before_the_zipfile,
                       ZLIB_FILEFUNC_SEEK_SET) != 0)
        err = ZIP_ERRNO;
    return err;
}

/* ------------------------------------------------------------------------ */
/*      Local header                                                        */
/* ------------------------------------------------------------------------ */

int QOXZipWriteLocalFileHeader(QOXZipState *zi, const char *filename,
                               uint32_t size_filename,
                               const void *extrafield_local,
                               uint32_t size_extrafield_local)
{
    const bool bZip64 =
        QOXTestBool(QOXGetConfigOption("QOX_CREATE_ZIP64", "ON"));
    const uint32_t nZip64Extra = bZip64 ? 20 : 0;
    const uint32_t nSize =
        30 + size_filename + size_extrafield_local + nZip64Extra;
    unsigned char *p = static_cast<unsigned char *>(malloc(nSize));
    if (p == nullptr)
        return ZIP_INTERNALERROR;
    zi->ci.local_header = p;
    zi->ci.size_local_header = nSize;
    zi->ci.size_local_extrafield = size_extrafield_local + nZip64Extra;

    QOXZipPutValueInMemory(p, QOX_ZIP_LOCALHEADERMAGIC, 4);
    QOXZipPutValueInMemory(p + 4, bZip64 ? 45 : 20, 2);
    QOXZipPutValueInMemory(p + 6, zi->ci.flag, 2);
    QOXZipPutValueInMemory(p + 8, static_cast<uint64_t>(zi->ci.method), 2);
    QOXZipPutValueInMemory(p + 10, zi->ci.dosDate, 4);
    QOXZipPutValueInMemory(p + 14, 0, 4);  // crc
    QOXZipPutValueInMemory(p + 18, bZip64 ? QOX_ZIP_MAX32 : 0, 4);
    QOXZipPutValueInMemory(p + 22, bZip64 ? QOX_ZIP_MAX32 : 0, 4);
    QOXZipPutValueInMemory(p + 26, size_filename, 2);
    QOXZipPutValueInMemory(p + 28, size_extrafield_local + nZip64Extra, 2);
    unsigned char *q = p + 30;
    if (size_filename > 0)
        memcpy(q, filename, size_filename);
    q += size_filename;
    if (size_extrafield_local > 0)
        memcpy(q, extrafield_local, size_extrafield_local);
    q += size_extrafield_local;
    if (bZip64)
    {
        zi->ci.pos_zip64extrainfo =
            zi->ci.pos_local_header + static_cast<uint64_t>(q - p);
        QOXZipPutValueInMemory(q, 0x0001, 2);
        QOXZipPutValueInMemory(q + 2, 16, 2);
        QOXZipPutValueInMemory(q + 4, 0, 8);
        QOXZipPutValueInMemory(q + 12, 0, 8);
    }
    if (zi->z_filefunc.zwrite_file(zi->z_filefunc.opaque, zi->filestream, p,
                                   nSize) != nSize)
        return ZIP_ERRNO;
    return ZIP_OK;
}

void QOXZipFreeHeaders(QOXZipState *zi)
{
    free(zi->ci.central_header);
    zi->ci.central_header = nullptr;
    free(zi->ci.local_header);
    zi->ci.local_header = nullptr;
}

// The relative local-header position as a 32-bit field holds it, or
// QOX_ZIP_MAX32 when it must go to the Zip64 block.
uint64_t QOXZipRelativeHeaderPos(const QOXZipState *zi)
{
    const uint64_t nPos = zi->ci.pos_local_header;
    if (nPos >= QOX_ZIP_MAX32)
        return QOX_ZIP_MAX32;
    const uint64_t nRel = nPos - zi->add_position_when_writting_offset;
    return nRel >= QOX_ZIP_MAX32 ? QOX_ZIP_MAX32 : nRel;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Library functions                                                   */
/* ------------------------------------------------------------------------ */

zipFile qox_zipOpen2(const char *pathname, int append,
                     const char **globalcomment,
                     zlib_filefunc_def *pzlib_filefunc_def)
{
    QOXZipState ziinit;
    memset(&ziinit, 0, sizeof(ziinit));
    if (pzlib_filefunc_def == nullptr)
    {
        qox_fill_fopen_filefunc(&ziinit.z_filefunc);
        ziinit.use_default_io = 1;
    }
    else
        ziinit.z_filefunc = *pzlib_filefunc_def;
    const zlib_filefunc_def *pf = &ziinit.z_filefunc;

    ziinit.filestream = pf->zopen_file(
        pf->opaque, pathname,
        (append == APPEND_STATUS_CREATE)
            ? (ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_WRITE |
               ZLIB_FILEFUNC_MODE_CREATE)
            : (ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_WRITE |
               ZLIB_FILEFUNC_MODE_EXISTING));
    if (ziinit.filestream == nullptr)
        return nullptr;

    if (append == APPEND_STATUS_CREATEAFTER)
        pf->zseek_file(pf->opaque, ziinit.filestream, 0,
                       ZLIB_FILEFUNC_SEEK_END);
    ziinit.begin_pos = pf->ztell_file(pf->opaque, ziinit.filestream);

    int err = ZIP_OK;
    if (append == APPEND_STATUS_ADDINZIP)
        err = QOXZipLoadCentralDirectory(&ziinit);

    QOXZipState *zi = nullptr;
    if (err == ZIP_OK)
    {
        zi = static_cast<QOXZipState *>(malloc(sizeof(QOXZipState)));
        if (zi == nullptr)
            err = ZIP_INTERNALERROR;
    }
    if (err != ZIP_OK)
    {
        QOXZipFreeBlocks(&ziinit.central_dir);
        free(ziinit.globalcomment);
        pf->zclose_file(pf->opaque, ziinit.filestream);
        return nullptr;
    }

    if (globalcomment != nullptr)
        *globalcomment = ziinit.globalcomment;
    memcpy(zi, &ziinit, sizeof(ziinit));
    return zi;
}

zipFile qox_zipOpen(const char *pathname, int append)
{
    return qox_zipOpen2(pathname, append, nullptr, nullptr);
}

int qox_zipOpenNewFileInZip3(
    zipFile file, const char *filename, const zip_fileinfo *zipfi,
    const void *extrafield_local, unsigned size_extrafield_local,
    const void *extrafield_global, unsigned size_extrafield_global,
    const char *comment, int method, int level, int raw, int windowBits,
    int memLevel, int strategy, const char *password,
    uint32_t /*crcForCrypting*/)
{
    if (password != nullptr || file == nullptr ||
        (method != 0 && method != Z_DEFLATED))
        return ZIP_PARAMERROR;
    QOXZipState *zi = file;

    if (zi->in_opened_file_inzip == 1)
    {
        const int err = qox_zipCloseFileInZip(file);
        if (err != ZIP_OK)
            return err;
    }

    if (filename == nullptr)
        filename = "-";
    const size_t nNameLen = strlen(filename);
    const size_t size_comment = comment != nullptr ? strlen(comment) : 0;
    // Every length goes into a 16-bit field; the local header also needs
    // room for the Zip64 block.
    if (nNameLen > 0xFFFF || size_comment > 0xFFFF ||
        size_extrafield_local > 0xFFFF - 20 || size_extrafield_global > 0xFFFF)
        return ZIP_PARAMERROR;
    const uint32_t size_filename = static_cast<uint32_t>(nNameLen);

    if (zipfi == nullptr)
        zi->ci.dosDate = 0;
    else if (zipfi->dosDate != 0)
        zi->ci.dosDate = zipfi->dosDate;
    else
        zi->ci.dosDate = QOXZipTmzDateToDosDate(&zipfi->tmz_date);

    zi->ci.flag = 0;
    if (level == 8 || level == 9)
        zi->ci.flag |= 2;
    if (level == 2)
        zi->ci.flag |= 4;
    if (level == 1)
        zi->ci.flag |= 6;

    zi->ci.crc32 = 0;
    zi->ci.method = method;
    zi->ci.encrypt = 0;
    zi->ci.stream_initialised = 0;
    zi->ci.pos_in_buffered_data = 0;
    zi->ci.raw = raw;
    zi->ci.pos_local_header =
        zi->z_filefunc.ztell_file(zi->z_filefunc.opaque, zi->filestream);
    zi->ci.pos_zip64extrainfo = 0;
    zi->ci.totalCompressedData = 0;
    zi->ci.totalUncompressedData = 0;
    zi->ci.local_header = nullptr;
    zi->ci.size_comment = static_cast<uint32_t>(size_comment);

    zi->ci.size_centralheader = QOX_ZIP_SIZECENTRALHEADER + size_filename +
                                size_extrafield_global +
                                static_cast<uint32_t>(size_comment);
    zi->ci.size_centralExtraFree = QOX_ZIP_SIZECENTRALEXTRAFREE;
    zi->ci.size_centralExtra = size_extrafield_global;
    zi->ci.central_header = static_cast<unsigned char *>(
        malloc(zi->ci.size_centralheader + zi->ci.size_centralExtraFree));
    if (zi->ci.central_header == nullptr)
        return ZIP_INTERNALERROR;

    unsigned char *ch = zi->ci.central_header;
    QOXZipPutValueInMemory(ch, QOX_ZIP_CENTRALHEADERMAGIC, 4);
    QOXZipPutValueInMemory(ch + 4, 0, 2);   // version made by
    QOXZipPutValueInMemory(ch + 6, 20, 2);  // version needed
    QOXZipPutValueInMemory(ch + 8, zi->ci.flag, 2);
    QOXZipPutValueInMemory(ch + 10, static_cast<uint64_t>(zi->ci.method), 2);
    QOXZipPutValueInMemory(ch + 12, zi->ci.dosDate, 4);
    QOXZipPutValueInMemory(ch + 16, 0, 4);  // crc
    QOXZipPutValueInMemory(ch + 20, 0, 4);  // compressed size
    QOXZipPutValueInMemory(ch + 24, 0, 4);  // uncompressed size
    QOXZipPutValueInMemory(ch + 28, size_filename, 2);
    QOXZipPutValueInMemory(ch + 30, size_extrafield_global, 2);
    QOXZipPutValueInMemory(ch + 32, size_comment, 2);
    QOXZipPutValueInMemory(ch + 34, 0, 2);  // disk number start
    QOXZipPutValueInMemory(ch + 36, zipfi ? zipfi->internal_fa : 0, 2);
    QOXZipPutValueInMemory(ch + 38, zipfi ? zipfi->external_fa : 0, 4);
    QOXZipPutValueInMemory(ch + 42, QOXZipRelativeHeaderPos(zi), 4);

    unsigned char *q = ch + QOX_ZIP_SIZECENTRALHEADER;
    if (size_filename > 0)
        memcpy(q, filename, size_filename);
    q += size_filename;
    if (size_extrafield_global > 0)
        memcpy(q, extrafield_global, size_extrafield_global);
    q += size_extrafield_global;
    if (size_comment > 0)
        memcpy(q, comment, size_comment);

    int err = QOXZipWriteLocalFileHeader(zi, filename, size_filename,
                                         extrafield_local,
                                         size_extrafield_local);

    zi->ci.stream.avail_in = 0;
    zi->ci.stream.avail_out = QOX_ZIP_BUFSIZE;
    zi->ci.stream.next_out = zi->ci.buffered_data;
    zi->ci.stream.total_in = 0;
    zi->ci.stream.total_out = 0;
    zi->ci.stream.data_type = Z_BINARY;

    if (err == ZIP_OK && zi->ci.method == Z_DEFLATED && !zi->ci.raw)
    {
        if (zi->use_default_io)
        {
            // Compressed straight into the archive, on worker threads when
            // "VOXA_NUM_THREADS" asks for them.
            zi->nOffsetCurrentFile = zi->z_filefunc.ztell_file(
                zi->z_filefunc.opaque, zi->filestream);
            zi->pCurrentFile = VUQCreateGZipWritable(
                static_cast<VUQVirtualHandle *>(zi->filestream), 2, FALSE);
            if (zi->pCurrentFile == nullptr)
                err = ZIP_INTERNALERROR;
        }
        else
        {
            zi->ci.stream.zalloc = nullptr;
            zi->ci.stream.zfree = nullptr;
            zi->ci.stream.opaque = nullptr;
            if (windowBits > 0)
                windowBits = -windowBits;
            err = deflateInit2(&zi->ci.stream, level, Z_DEFLATED, windowBits,
                               memLevel, strategy);
            if (err == Z_OK)
                zi->ci.stream_initialised = 1;
        }
    }

    if (err != ZIP_OK)
    {
        QOXZipFreeHeaders(zi);
        return err;
    }
    zi->in_opened_file_inzip = 1;
    return ZIP_OK;
}

int qox_zipOpenNewFileInZip2(zipFile file, const char *filename,
                             const zip_fileinfo *zipfi,
                             const void *extrafield_local,
                             unsigned size_extrafield_local,
                             const void *extrafield_global,
                             unsigned size_extrafield_global,
                             const char *comment, int method, int level,
                             int raw)
{
    return qox_zipOpenNewFileInZip3(
        file, filename, zipfi, extrafield_local, size_extrafield_local,
        extrafield_global, size_extrafield_global, comment, method, level, raw,
        -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0);
}

int qox_zipOpenNewFileInZip(zipFile file, const char *filename,
                            const zip_fileinfo *zipfi,
                            const void *extrafield_local,
                            unsigned size_extrafield_local,
                            const void *extrafield_global,
                            unsigned size_extrafield_global,
                            const char *comment, int method, int level)
{
    return qox_zipOpenNewFileInZip2(
        file, filename, zipfi, extrafield_local, size_extrafield_local,
        extrafield_global, size_extrafield_global, comment, method, level, 0);
}

int qox_zipWriteInFileInZip(zipFile file, const void *buf, unsigned len)
{
    if (file == nullptr)
        return ZIP_PARAMERROR;
    QOXZipState *zi = file;
    if (zi->in_opened_file_inzip == 0)
        return ZIP_PARAMERROR;

    zi->ci.crc32 = static_cast<uint32_t>(
        crc32(zi->ci.crc32, static_cast<const Bytef *>(buf), len));

    if (zi->pCurrentFile != nullptr)
    {
        zi->ci.totalUncompressedData += len;
        if (zi->pCurrentFile->Write(buf, 1, len) != len)
            return ZIP_INTERNALERROR;
        return ZIP_OK;
    }

    zi->ci.stream.next_in =
        const_cast<Bytef *>(static_cast<const Bytef *>(buf));
    zi->ci.stream.avail_in = len;
    int err = ZIP_OK;
    while (err == ZIP_OK && zi->ci.stream.avail_in > 0)
    {
        if (zi->ci.stream.avail_out == 0)
        {
            if (QOXZipFlushWriteBuffer(zi) == ZIP_ERRNO)
                err = ZIP_ERRNO;
            zi->ci.stream.avail_out = QOX_ZIP_BUFSIZE;
            zi->ci.stream.next_out = zi->ci.buffered_data;
        }
        if (err != ZIP_OK)
            break;

        if (zi->ci.method == Z_DEFLATED && !zi->ci.raw)
        {
            const uLong uTotalOutBefore = zi->ci.stream.total_out;
            err = deflate(&zi->ci.stream, Z_NO_FLUSH);
            zi->ci.pos_in_buffered_data +=
                static_cast<uint32_t>(zi->ci.stream.total_out - uTotalOutBefore);
        }
        else
        {
            const uInt copy_this =
                zi->ci.stream.avail_in < zi->ci.stream.avail_out
                    ? zi->ci.stream.avail_in
                    : zi->ci.stream.avail_out;
            memcpy(zi->ci.stream.next_out, zi->ci.stream.next_in, copy_this);
            zi->ci.stream.avail_in -= copy_this;
            zi->ci.stream.avail_out -= copy_this;
            zi->ci.stream.next_in += copy_this;
            zi->ci.stream.next_out += copy_this;
            zi->ci.stream.total_in += copy_this;
            zi->ci.stream.total_out += copy_this;
            zi->ci.pos_in_buffered_data += copy_this;
        }
    }
    return err;
}

int qox_zipCloseFileInZipRaw(zipFile file, uint64_t uncompressed_size,
                             uint32_t crc32_raw)
{
    if (file == nullptr)
        return ZIP_PARAMERROR;
    QOXZipState *zi = file;
    if (zi->in_opened_file_inzip == 0)
        return ZIP_PARAMERROR;
    const zlib_filefunc_def *pf = &zi->z_filefunc;

    int err = ZIP_OK;
    zi->ci.stream.avail_in = 0;
    bool bZStreamUsed = false;

    if (zi->pCurrentFile != nullptr)
    {
        delete zi->pCurrentFile;
        zi->pCurrentFile = nullptr;
        zi->ci.totalCompressedData =
            pf->ztell_file(pf->opaque, zi->filestream) -
            zi->nOffsetCurrentFile;
    }
    else if (zi->ci.method == Z_DEFLATED && !zi->ci.raw)
    {
        bZStreamUsed = true;
        while (err == ZIP_OK)
        {
            if (zi->ci.stream.avail_out == 0)
            {
                if (QOXZipFlushWriteBuffer(zi) == ZIP_ERRNO)
                {
                    err = ZIP_ERRNO;
                    break;
                }
                zi->ci.stream.avail_out = QOX_ZIP_BUFSIZE;
                zi->ci.stream.next_out = zi->ci.buffered_data;
            }
            const uLong uTotalOutBefore = zi->ci.stream.total_out;
            err = deflate(&zi->ci.stream, Z_FINISH);
            zi->ci.pos_in_buffered_data +=
                static_cast<uint32_t>(zi->ci.stream.total_out - uTotalOutBefore);
        }
        if (err == Z_STREAM_END)
            err = ZIP_OK;
    }

    if (zi->ci.pos_in_buffered_data > 0 && err == ZIP_OK)
    {
        if (QOXZipFlushWriteBuffer(zi) == ZIP_ERRNO)
            err = ZIP_ERRNO;
    }

    if (zi->ci.stream_initialised)
    {
        const int tmp_err = deflateEnd(&zi->ci.stream);
        if (err == ZIP_OK)
            err = tmp_err;
        zi->ci.stream_initialised = 0;
    }

    if (!zi->ci.raw)
    {
        crc32_raw = zi->ci.crc32;
        uncompressed_size = zi->ci.totalUncompressedData;
    }
    const uint64_t compressed_size = zi->ci.totalCompressedData;

    unsigned char *ch = zi->ci.central_header;
    if (zi->ci.pos_zip64extrainfo != 0 || uncompressed_size >= QOX_ZIP_MAX32 ||
        compressed_size >= QOX_ZIP_MAX32 ||
        zi->ci.pos_local_header >= QOX_ZIP_MAX32)
    {
        QOXZipPutValueInMemory(ch + 4, 45, 2);
        QOXZipPutValueInMemory(ch + 6, 45, 2);
    }
    QOXZipPutValueInMemory(ch + 16, crc32_raw, 4);
    QOXZipPutValueInMemory(
        ch + 20, compressed_size >= QOX_ZIP_MAX32 ? QOX_ZIP_MAX32 : compressed_size,
        4);
    if (bZStreamUsed && zi->ci.stream.data_type == Z_TEXT)
        QOXZipPutValueInMemory(ch + 36, Z_TEXT, 2);
    QOXZipPutValueInMemory(ch + 24,
                           uncompressed_size >= QOX_ZIP_MAX32 ? QOX_ZIP_MAX32
                                                              : uncompressed_size,
                           4);

    // Zip64 block with the values that did not fit their 32-bit fields.
    const bool bPosTooLarge = QOXZipRelativeHeaderPos(zi) == QOX_ZIP_MAX32;
    uint32_t datasize = 0;
    if (uncompressed_size >= QOX_ZIP_MAX32)
        datasize += 8;
    if (compressed_size >= QOX_ZIP_MAX32)
        datasize += 8;
    if (bPosTooLarge)
        datasize += 8;
    if (err == ZIP_OK && datasize > 0)
    {
        if (datasize + 4 > zi->ci.size_centralExtraFree)
        {
            err = ZIP_BADZIPFILE;
        }
        else
        {
            // The block goes after the existing extra fields, before the
            // member comment.
            unsigned char *p = ch + QOX_ZIP_SIZECENTRALHEADER +
                               (zi->ci.size_centralheader -
                                QOX_ZIP_SIZECENTRALHEADER - zi->ci.size_comment);
            memmove(p + datasize + 4, p, zi->ci.size_comment);
            QOXZipPutValueInMemory(p, 0x0001, 2);
            QOXZipPutValueInMemory(p + 2, datasize, 2);
            p += 4;
            if (uncompressed_size >= QOX_ZIP_MAX32)
            {
                QOXZipPutValueInMemory(p, uncompressed_size, 8);
                p += 8;
            }
            if (compressed_size >= QOX_ZIP_MAX32)
            {
                QOXZipPutValueInMemory(p, compressed_size, 8);
                p += 8;
            }
            if (bPosTooLarge)
            {
                QOXZipPutValueInMemory(p,
                                       zi->ci.pos_local_header -
                                           zi->add_position_when_writting_offset,
                                       8);
            }
            zi->ci.size_centralExtraFree -= datasize + 4;
            zi->ci.size_centralheader += datasize + 4;
            zi->ci.size_centralExtra += datasize + 4;
            QOXZipPutValueInMemory(ch + 30,
                                   zi->ci.size_centralExtra > 0xFFFF
                                       ? 0xFFFF
                                       : zi->ci.size_centralExtra,
                                   2);
        }
    }

    if (err == ZIP_OK)
        err = QOXZipAddData(&zi->central_dir, ch, zi->ci.size_centralheader);
    QOXZipFreeHeaders(zi);

    if (err == ZIP_OK)
    {
        // Patch the local header with the real CRC and sizes.
        const uint64_t cur_pos_inzip =
            pf->ztell_file(pf->opaque, zi->filestream);
        if (pf->zseek_file(pf->opaque, zi->filestream,
                           zi->ci.pos_local_header + 14,
                           ZLIB_FILEFUNC_SEEK_SET) != 0)
            err = ZIP_ERRNO;
        if (err == ZIP_OK)
            err = QOXZipWriteLEValue(pf, zi->filestream, crc32_raw, 4);
        if (err == ZIP_OK)
        {
            if (uncompressed_size >= QOX_ZIP_MAX32 ||
                compressed_size >= QOX_ZIP_MAX32)
            {
                if (zi->ci.pos_zip64extrainfo > 0)
                {
                    if (pf->zseek_file(pf->opaque, zi->filestream,
                                       zi->ci.pos_zip64extrainfo + 4,
                                       ZLIB_FILEFUNC_SEEK_SET) != 0)
                        err = ZIP_ERRNO;
                    if (err == ZIP_OK)
                        err = QOXZipWriteLEValue(pf, zi->filestream,
                                                 uncompressed_size, 8);
                    if (err == ZIP_OK)
                        err = QOXZipWriteLEValue(pf, zi->filestream,
                                                 compressed_size, 8);
                }
                else
                    err = ZIP_BADZIPFILE;
            }
            else
            {
                err = QOXZipWriteLEValue(pf, zi->filestream, compressed_size,
                                         4);
                if (err == ZIP_OK)
                    err = QOXZipWriteLEValue(pf, zi->filestream,
                                             uncompressed_size, 4);
            }
        }
        if (pf->zseek_file(pf->opaque, zi->filestream, cur_pos_inzip,
                           ZLIB_FILEFUNC_SEEK_SET) != 0)
            err = ZIP_ERRNO;
    }

    zi->number_entry++;
    zi->in_opened_file_inzip = 0;
    return err;
}

int qox_zipCloseFileInZip(zipFile file)
{
    return qox_zipCloseFileInZipRaw(file, 0, 0);
}

int qox_zipClose(zipFile file, const char *global_comment)
{
    if (file == nullptr)
        return ZIP_PARAMERROR;
    QOXZipState *zi = file;
    const zlib_filefunc_def *pf = &zi->z_filefunc;

    int err = ZIP_OK;
    if (zi->in_opened_file_inzip == 1)
        err = qox_zipCloseFileInZip(file);

    if (global_comment == nullptr)
        global_comment = zi->globalcomment;

    const uint64_t centraldir_pos_inzip =
        pf->ztell_file(pf->opaque, zi->filestream);
    uint64_t size_centraldir = 0;
    if (err == ZIP_OK)
    {
        for (QOXZipDataBlock *ldi = zi->central_dir.first_block;
             ldi != nullptr; ldi = ldi->next_datablock)
        {
            if (err == ZIP_OK && ldi->filled_in_this_block > 0)
            {
                if (pf->zwrite_file(pf->opaque, zi->filestream, ldi->data,
                                    ldi->filled_in_this_block) !=
                    ldi->filled_in_this_block)
                    err = ZIP_ERRNO;
            }
            size_centraldir += ldi->filled_in_this_block;
        }
    }
    QOXZipFreeBlocks(&zi->central_dir);

    const uint64_t pos =
        centraldir_pos_inzip - zi->add_position_when_writting_offset;
    if (pos >= QOX_ZIP_MAX32 || zi->number_entry > 0xFFFF)
    {
        const uint64_t Zip64EOCDpos =
            pf->ztell_file(pf->opaque, zi->filestream);
        void *fs = zi->filestream;
        QOXZipWriteLEValue(pf, fs, QOX_ZIP_ZIP64ENDHEADERMAGIC, 4);
        QOXZipWriteLEValue(pf, fs, 44, 8);  // size of the rest of the record
        QOXZipWriteLEValue(pf, fs, 45, 2);  // version made by
        QOXZipWriteLEValue(pf, fs, 45, 2);  // version needed
        QOXZipWriteLEValue(pf, fs, 0, 4);   // this disk
        QOXZipWriteLEValue(pf, fs, 0, 4);   // disk with the central directory
        QOXZipWriteLEValue(pf, fs, zi->number_entry, 8);
        QOXZipWriteLEValue(pf, fs, zi->number_entry, 8);
        QOXZipWriteLEValue(pf, fs, size_centraldir, 8);
        QOXZipWriteLEValue(pf, fs, pos, 8);

        QOXZipWriteLEValue(pf, fs, QOX_ZIP_ZIP64ENDLOCHEADERMAGIC, 4);
        QOXZipWriteLEValue(pf, fs, 0, 4);
        QOXZipWriteLEValue(pf, fs,
                           Zip64EOCDpos - zi->add_position_when_writting_offset,
                           8);
        QOXZipWriteLEValue(pf, fs, 1, 4);  // total disks
    }

    if (err == ZIP_OK)
    {
        void *fs = zi->filestream;
        const uint64_t nEntries16 =
            zi->number_entry > 0xFFFF ? 0xFFFF : zi->number_entry;
        // The comment length field has 16 bits: a longer comment is cut.
        size_t size_global_comment =
            global_comment != nullptr ? strlen(global_comment) : 0;
        if (size_global_comment > 0xFFFF)
            size_global_comment = 0xFFFF;
        if (err == ZIP_OK)
            err = QOXZipWriteLEValue(pf, fs, QOX_ZIP_ENDHEADERMAGIC, 4);
        if (err == ZIP_OK)
            err = QOXZipWriteLEValue(pf, fs, 0, 2);
        if (err == ZIP_OK)
            err = QOXZipWriteLEValue(pf, fs, 0, 2);
        if (err == ZIP_OK)
            err = QOXZipWriteLEValue(pf, fs, nEntries16, 2);
        if (err == ZIP_OK)
            err = QOXZipWriteLEValue(pf, fs, nEntries16, 2);
        if (err == ZIP_OK)
            err = QOXZipWriteLEValue(pf, fs, size_centraldir, 4);
        if (err == ZIP_OK)
            err = QOXZipWriteLEValue(pf, fs,
                                     pos >= QOX_ZIP_MAX32 ? QOX_ZIP_MAX32 : pos,
                                     4);
        if (err == ZIP_OK)
            err = QOXZipWriteLEValue(pf, fs, size_global_comment, 2);
        if (err == ZIP_OK && size_global_comment > 0)
        {
            if (pf->zwrite_file(pf->opaque, fs, global_comment,
                                size_global_comment) != size_global_comment)
                err = ZIP_ERRNO;
        }
    }

    if (pf->zclose_file(pf->opaque, zi->filestream) != 0 && err == ZIP_OK)
        err = ZIP_ERRNO;

    free(zi->globalcomment);
    free(zi);
    return err;
}

/* ------------------------------------------------------------------------ */
/*      Exported writer API                                                 */
/* ------------------------------------------------------------------------ */

namespace
{

struct QOXZipWriter
{
    zipFile hZip = nullptr;
    QOXStringList oNames{};
    // The same names folded to ASCII lower case: looking a name up must
    // not cost a scan of the list, archives may hold millions of members.
    std::unordered_set<std::string> oFoldedNames{};
};

std::string QOXZipFoldName(const char *pszName)
{
    std::string osName(pszName);
    for (char &ch : osName)
    {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return osName;
}

// Nothing may unwind into a C caller: an exception becomes a reported
// failure and the neutral value.
template <class R, class F> R QOXZipFlatCall(R neutral, F &&f) noexcept
{
    try
    {
        return f();
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
    }
    catch (...)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unknown exception");
    }
    return neutral;
}

// Names of the members already present, recoded to UTF-8 like any read.
QOXStringList QOXZipReadExistingNames(const char *pszZipFilename)
{
    QOXStringList oNames;
    unzFile unzF = qox_unzOpen(pszZipFilename);
    if (unzF == nullptr)
        return oNames;
    if (qox_unzGoToFirstFile(unzF) == UNZ_OK)
    {
        do
        {
            char fileName[8193];
            unz_file_info file_info;
            if (qox_unzGetCurrentFileInfo(unzF, &file_info, fileName,
                                          sizeof(fileName) - 1, nullptr, 0,
                                          nullptr, 0) != UNZ_OK)
                break;
            fileName[sizeof(fileName) - 1] = '\0';
            oNames.AddString(fileName);
        } while (qox_unzGoToNextFile(unzF) == UNZ_OK);
    }
    qox_unzClose(unzF);
    return oNames;
}

bool QOXZipIsPureASCII(const char *pszName)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(pszName);
         *p; ++p)
    {
        if (*p >= 128)
            return false;
    }
    return true;
}

}  // namespace

void *QOXCreateZip(const char *pszZipFilename, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(pszZipFilename, "QOXCreateZip", nullptr);
    return QOXZipFlatCall<void *>(
        nullptr,
        [&]() -> void *
        {
            const bool bAppend = QOXTestBool(
                QSLFetchNameValueDef(papszOptions, "APPEND", "FALSE"));
            QOXStringList oNames;
            if (bAppend)
                oNames = QOXZipReadExistingNames(pszZipFilename);

            zipFile hZip = qox_zipOpen(pszZipFilename,
                                       bAppend ? APPEND_STATUS_ADDINZIP
                                               : APPEND_STATUS_CREATE);
            if (hZip == nullptr)
                return nullptr;
            QOXZipWriter *psZip = new QOXZipWriter();
            psZip->hZip = hZip;
            psZip->oNames = std::move(oNames);
            for (int i = 0; i < psZip->oNames.Count(); i++)
                psZip->oFoldedNames.insert(QOXZipFoldName(psZip->oNames[i]));
            return psZip;
        });
}

QOXErr QOXCreateFileInZip(void *hZip, const char *pszFilename,
                          QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hZip, "QOXCreateFileInZip", QE_Failure);
    VALIDATE_POINTER1(pszFilename, "QOXCreateFileInZip", QE_Failure);
    return QOXZipFlatCall<QOXErr>(
        QE_Failure,
        [&]() -> QOXErr
        {
            QOXZipWriter *psZip = static_cast<QOXZipWriter *>(hZip);
            if (psZip->oFoldedNames.count(QOXZipFoldName(pszFilename)) > 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "%s already exists in ZIP file", pszFilename);
                return QE_Failure;
            }

            const bool bCompressed = QOXTestBool(
                QSLFetchNameValueDef(papszOptions, "COMPRESSED", "TRUE"));

            QOXString osStoredName(pszFilename);
            std::string osExtra;
            if (!QOXZipIsPureASCII(pszFilename))
            {
                // The 16-bit size of the Unicode Path field bounds the name.
                const size_t nUTF8Len = strlen(pszFilename);
                if (nUTF8Len > 0xFFFF - 5)
                    return QE_Failure;
                const char *pszEncoding =
                    QOXGetConfigOption("QOX_ZIP_ENCODING", "CP437");
                char *pszRecoded =
                    QOXRecode(pszFilename, QOX_ENC_UTF8, pszEncoding);
                osStoredName = pszRecoded != nullptr ? pszRecoded : "";
                VUQFree(pszRecoded);

                const uint32_t nCRC = static_cast<uint32_t>(
                    crc32(crc32(0L, Z_NULL, 0),
                          reinterpret_cast<const Bytef *>(osStoredName.c_str()),
                          static_cast<uInt>(osStoredName.size())));
                unsigned char abyHeader[9];
                QOXZipPutValueInMemory(abyHeader, 0x7075, 2);
                QOXZipPutValueInMemory(abyHeader + 2, nUTF8Len + 5, 2);
                abyHeader[4] = 1;  // version
                QOXZipPutValueInMemory(abyHeader + 5, nCRC, 4);
                osExtra.assign(reinterpret_cast<const char *>(abyHeader), 9);
                osExtra.append(pszFilename, nUTF8Len);
            }

            const unsigned nExtraLen = static_cast<unsigned>(osExtra.size());
            const int nErr = qox_zipOpenNewFileInZip3(
                psZip->hZip, osStoredName.c_str(), nullptr,
                nExtraLen ? osExtra.data() : nullptr, nExtraLen,
                nExtraLen ? osExtra.data() : nullptr, nExtraLen, "",
                bCompressed ? Z_DEFLATED : 0,
                bCompressed ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS,
                8, Z_DEFAULT_STRATEGY, nullptr, 0);
            if (nErr != ZIP_OK)
                return QE_Failure;

            psZip->oFoldedNames.insert(QOXZipFoldName(pszFilename));
            psZip->oNames.AddString(pszFilename);
            return QE_None;
        });
}

QOXErr QOXWriteFileInZip(void *hZip, const void *pBuffer, int nBufferSize)
{
    VALIDATE_POINTER1(hZip, "QOXWriteFileInZip", QE_Failure);
    if (nBufferSize < 0 || (pBuffer == nullptr && nBufferSize > 0))
        return QE_Failure;
    QOXZipWriter *psZip = static_cast<QOXZipWriter *>(hZip);
    return QOXZipFlatCall<QOXErr>(
        QE_Failure,
        [&]()
        {
            return qox_zipWriteInFileInZip(psZip->hZip, pBuffer,
                                           static_cast<unsigned>(nBufferSize)) ==
                           ZIP_OK
                       ? QE_None
                       : QE_Failure;
        });
}

QOXErr QOXCloseFileInZip(void *hZip)
{
    VALIDATE_POINTER1(hZip, "QOXCloseFileInZip", QE_Failure);
    QOXZipWriter *psZip = static_cast<QOXZipWriter *>(hZip);
    return QOXZipFlatCall<QOXErr>(
        QE_Failure,
        [&]()
        {
            return qox_zipCloseFileInZip(psZip->hZip) == ZIP_OK ? QE_None
                                                                : QE_Failure;
        });
}

QOXErr QOXCloseZip(void *hZip)
{
    VALIDATE_POINTER1(hZip, "QOXCloseZip", QE_Failure);
    QOXZipWriter *psZip = static_cast<QOXZipWriter *>(hZip);
    const QOXErr eErr = QOXZipFlatCall<QOXErr>(
        QE_Failure,
        [&]()
        {
            return qox_zipClose(psZip->hZip, nullptr) == ZIP_OK ? QE_None
                                                                : QE_Failure;
        });
    delete psZip;
    return eErr;
}
