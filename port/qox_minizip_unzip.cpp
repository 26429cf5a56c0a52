/*
 * qox_minizip_unzip.cpp: reading ZIP archives member by member, and the
 * file-layer I/O table shared with the writer.
 *
 * The central directory is walked one record at a time (it is never loaded
 * whole), so very large archives cost little to open. Every offset read
 * from the archive is shifted by the number of bytes found in front of the
 * archive proper (self-extracting stubs and the like).
 */
#include "qox_minizip.h"
#include "qox_minizip_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      File-layer I/O table                                                */
/* ------------------------------------------------------------------------ */

namespace
{

void *QOXZipVUQOpen(void * /*opaque*/, const char *filename, int mode)
{
    if (filename == nullptr)
        return nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        return VUQFOpenL(filename, "rb");
    if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        return VUQFOpenL(filename, "r+b");
    if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        return VUQFOpenExL(filename, "wb", TRUE);
    return nullptr;
}

size_t QOXZipVUQRead(void * /*opaque*/, void *stream, void *buf, size_t size)
{
    return VUQFReadL(buf, 1, size, static_cast<VUQLFILE *>(stream));
}

size_t QOXZipVUQWrite(void * /*opaque*/, void *stream, const void *buf,
                      size_t size)
{
    return VUQFWriteL(buf, 1, size, static_cast<VUQLFILE *>(stream));
}

uint64_t QOXZipVUQTell(void * /*opaque*/, void *stream)
{
    return VUQFTellL(static_cast<VUQLFILE *>(stream));
}

long QOXZipVUQSeek(void * /*opaque*/, void *stream, uint64_t offset,
                   int origin)
{
    int nWhence;
    switch (origin)
    {
        case ZLIB_FILEFUNC_SEEK_SET:
            nWhence = SEEK_SET;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            nWhence = SEEK_CUR;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            nWhence = SEEK_END;
            break;
        default:
            return -1;
    }
    return VUQFSeekL(static_cast<VUQLFILE *>(stream), offset, nWhence);
}

int QOXZipVUQClose(void * /*opaque*/, void *stream)
{
    return VUQFCloseL(static_cast<VUQLFILE *>(stream));
}

int QOXZipVUQError(void * /*opaque*/, void * /*stream*/)
{
    return 0;
}

}  // namespace

void qox_fill_fopen_filefunc(zlib_filefunc_def *pzlib_filefunc_def)
{
    pzlib_filefunc_def->zopen_file = QOXZipVUQOpen;
    pzlib_filefunc_def->zread_file = QOXZipVUQRead;
    pzlib_filefunc_def->zwrite_file = QOXZipVUQWrite;
    pzlib_filefunc_def->ztell_file = QOXZipVUQTell;
    pzlib_filefunc_def->zseek_file = QOXZipVUQSeek;
    pzlib_filefunc_def->zclose_file = QOXZipVUQClose;
    pzlib_filefunc_def->zerror_file = QOXZipVUQError;
    pzlib_filefunc_def->opaque = nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Reader state                                                        */
/* ------------------------------------------------------------------------ */

namespace
{

constexpr size_t QOX_UNZ_BUFSIZE = 16384;
constexpr uint32_t QOX_UNZ_SIZECENTRALDIRITEM = 46;
constexpr uint32_t QOX_UNZ_SIZEZIPLOCALHEADER = 30;
constexpr size_t QOX_UNZ_BUFREADCOMMENT = 1024;
constexpr size_t QOX_UNZ_MAXFILENAMEINZIP = 256;

// State of the member being read.
struct QOXUnzOpenMember
{
    unsigned char *read_buffer = nullptr;
    z_stream stream{};
    uint64_t pos_in_zipfile = 0;
    int stream_initialised = 0;
    uint64_t offset_local_extrafield = 0;
    uint32_t size_local_extrafield = 0;
    uint64_t pos_local_extrafield = 0;
    uint32_t crc32_running = 0;
    uint32_t crc32_wait = 0;
    uint64_t rest_read_compressed = 0;
    uint64_t rest_read_uncompressed = 0;
    uint64_t total_out = 0;
    zlib_filefunc_def z_filefunc{};
    void *filestream = nullptr;
    uint32_t compression_method = 0;
    uint64_t byte_before_the_zipfile = 0;
    int raw = 0;
};

}  // namespace

struct qox_unz_opaque_s
{
    zlib_filefunc_def z_filefunc;
    void *filestream;
    unz_global_info gi;
    uint64_t byte_before_the_zipfile;
    uint64_t num_file;
    uint64_t pos_in_central_dir;
    uint64_t current_file_ok;
    uint64_t central_pos;
    uint64_t size_central_dir;
    uint64_t offset_central_dir;
    unz_file_info cur_file_info;
    uint64_t cur_file_offset_curfile;
    QOXUnzOpenMember *pfile_in_zip_read;
    int encrypted;
    int isZip64;
};

namespace
{

typedef qox_unz_opaque_s QOXUnzState;

/* ------------------------------------------------------------------------ */
/*      Little-endian integers, one byte at a time                          */
/* ------------------------------------------------------------------------ */

// A byte that cannot be read leaves *pi as it was (the value of the previous
// byte of the field): only the table's error function turns a short read
// into an error. Signature and consistency checks reject what follows.
int QOXUnzGetByte(const zlib_filefunc_def *pf, void *filestream, int *pi)
{
    unsigned char c = 0;
    const size_t err = pf->zread_file(pf->opaque, filestream, &c, 1);
    if (err == 1)
    {
        *pi = c;
        return UNZ_OK;
    }
    if (pf->zerror_file(pf->opaque, filestream))
        return UNZ_ERRNO;
    return UNZ_EOF;
}

int QOXUnzGetLE(const zlib_filefunc_def *pf, void *filestream, int nBytes,
                uint64_t *pX)
{
    uint64_t x = 0;
    int i = 0;
    int err = UNZ_OK;
    for (int k = 0; k < nBytes && err == UNZ_OK; ++k)
    {
        err = QOXUnzGetByte(pf, filestream, &i);
        x |= static_cast<uint64_t>(static_cast<unsigned>(i) & 0xFF) << (8 * k);
    }
    *pX = (err == UNZ_OK) ? x : 0;
    return err;
}

// A fixed-size group of fields read with one call. A short read gives the
// same values as reading the fields one byte at a time would: a missing
// byte repeats the last byte read in its field (0 when none was), and it is
// an error only when the table's error function says so.
class QOXUnzFixedFields
{
    std::vector<unsigned char> m_abyBuf;
    size_t m_nGot = 0;
    bool m_bFailed = false;

  public:
    QOXUnzFixedFields(const zlib_filefunc_def *pf, void *filestream,
                      size_t nSize)
        : m_abyBuf(nSize)
    {
        m_nGot = nSize == 0 ? 0
                            : pf->zread_file(pf->opaque, filestream,
                                             m_abyBuf.data(), nSize);
        if (m_nGot > nSize)
            m_nGot = 0;
        if (m_nGot < nSize && pf->zerror_file(pf->opaque, filestream))
            m_bFailed = true;
    }

    /** Copies bytes that were read; false when some were not. */
    bool Copy(uint64_t nOffset, size_t nBytes, char *pDest) const
    {
        if (nOffset > m_nGot || nBytes > m_nGot - nOffset)
            return false;
        if (nBytes > 0)
            memcpy(pDest, m_abyBuf.data() + nOffset, nBytes);
        return true;
    }

    bool Failed() const
    {
        return m_bFailed;
    }

    uint64_t Get(uint64_t nOffset, int nBytes) const
    {
        uint64_t x = 0;
        unsigned nLast = 0;
        for (int k = 0; k < nBytes; k++)
        {
            if (nOffset + k < m_nGot)
                nLast = m_abyBuf[nOffset + k];
            x |= static_cast<uint64_t>(nLast) << (8 * k);
        }
        return x;
    }
};

}  // namespace

int QOXMinizipGetShort(const zlib_filefunc_def *pf, void *s, uint32_t *pX)
{
    uint64_t v = 0;
    const int err = QOXUnzGetLE(pf, s, 2, &v);
    *pX = static_cast<uint32_t>(v);
    return err;
}

int QOXMinizipGetLong(const zlib_filefunc_def *pf, void *s, uint32_t *pX)
{
    uint64_t v = 0;
    const int err = QOXUnzGetLE(pf, s, 4, &v);
    *pX = static_cast<uint32_t>(v);
    return err;
}

int QOXMinizipGetLong64(const zlib_filefunc_def *pf, void *s, uint64_t *pX)
{
    return QOXUnzGetLE(pf, s, 8, pX);
}

/* ------------------------------------------------------------------------ */
/*      End-record search                                                   */
/* ------------------------------------------------------------------------ */

// Position of the last occurrence of the signature within the last 65535
// bytes of the stream, or 0 when not found (a hit at offset 0 cannot be an
// end record that follows members, and does not count).
uint64_t QOXMinizipSearchSignatureFromEnd(const zlib_filefunc_def *pf,
                                          void *filestream,
                                          uint32_t nSignature)
{
    if (pf->zseek_file(pf->opaque, filestream, 0, ZLIB_FILEFUNC_SEEK_END) != 0)
        return 0;
    const uint64_t uSizeFile = pf->ztell_file(pf->opaque, filestream);
    uint64_t uMaxBack = 0xffff;
    if (uMaxBack > uSizeFile)
        uMaxBack = uSizeFile;

    unsigned char *buf =
        static_cast<unsigned char *>(malloc(QOX_UNZ_BUFREADCOMMENT + 4));
    if (buf == nullptr)
        return 0;

    const unsigned char abySig[4] = {
        static_cast<unsigned char>(nSignature & 0xFF),
        static_cast<unsigned char>((nSignature >> 8) & 0xFF),
        static_cast<unsigned char>((nSignature >> 16) & 0xFF),
        static_cast<unsigned char>((nSignature >> 24) & 0xFF)};

    uint64_t uPosFound = 0;
    uint64_t uBackRead = 4;
    while (uBackRead < uMaxBack)
    {
        if (uBackRead + QOX_UNZ_BUFREADCOMMENT > uMaxBack)
            uBackRead = uMaxBack;
        else
            uBackRead += QOX_UNZ_BUFREADCOMMENT;
        const uint64_t uReadPos = uSizeFile - uBackRead;

        const size_t uReadSize =
            (QOX_UNZ_BUFREADCOMMENT + 4 < uSizeFile - uReadPos)
                ? QOX_UNZ_BUFREADCOMMENT + 4
                : static_cast<size_t>(uSizeFile - uReadPos);
        if (pf->zseek_file(pf->opaque, filestream, uReadPos,
                           ZLIB_FILEFUNC_SEEK_SET) != 0)
            break;
        if (pf->zread_file(pf->opaque, filestream, buf, uReadSize) !=
            uReadSize)
            break;

        for (size_t i = uReadSize - 3; (i--) > 0;)
        {
            if (buf[i] == abySig[0] && buf[i + 1] == abySig[1] &&
                buf[i + 2] == abySig[2] && buf[i + 3] == abySig[3])
            {
                uPosFound = uReadPos + i;
                break;
            }
        }
        if (uPosFound != 0)
            break;
    }
    free(buf);
    return uPosFound;
}

// Position of the Zip64 end record named by a valid Zip64 locator, or 0.
uint64_t QOXMinizipSearchCentralDir64(const zlib_filefunc_def *pf,
                                      void *filestream)
{
    const uint64_t uPosFound =
        QOXMinizipSearchSignatureFromEnd(pf, filestream, 0x07064b50);
    if (uPosFound == 0)
        return 0;

    if (pf->zseek_file(pf->opaque, filestream, uPosFound,
                       ZLIB_FILEFUNC_SEEK_SET) != 0)
        return 0;
    uint32_t uL = 0;
    if (QOXMinizipGetLong(pf, filestream, &uL) != UNZ_OK)  // signature
        return 0;
    if (QOXMinizipGetLong(pf, filestream, &uL) != UNZ_OK || uL != 0)
        return 0;
    uint64_t relativeOffset = 0;
    if (QOXMinizipGetLong64(pf, filestream, &relativeOffset) != UNZ_OK)
        return 0;
    if (QOXMinizipGetLong(pf, filestream, &uL) != UNZ_OK || (uL != 0 && uL != 1))
        return 0;

    if (pf->zseek_file(pf->opaque, filestream, relativeOffset,
                       ZLIB_FILEFUNC_SEEK_SET) != 0)
        return 0;
    if (QOXMinizipGetLong(pf, filestream, &uL) != UNZ_OK || uL != 0x06064b50)
        return 0;
    return relativeOffset;
}

namespace
{

/* ------------------------------------------------------------------------ */
/*      Central-directory records                                           */
/* ------------------------------------------------------------------------ */

void QOXUnzDosDateToTmuDate(uint32_t ulDosDate, tm_unz *ptm)
{
    const uint32_t uDate = ulDosDate >> 16;
    ptm->tm_mday = static_cast<int>(uDate & 0x1f);
    const int nMonth = static_cast<int>((uDate & 0x1E0) / 0x20);
    ptm->tm_mon = nMonth > 0 ? nMonth - 1 : 0;
    ptm->tm_year = static_cast<int>((uDate & 0x0FE00) / 0x0200) + 1980;
    ptm->tm_hour = static_cast<int>((ulDosDate & 0xF800) / 0x800);
    ptm->tm_min = static_cast<int>((ulDosDate & 0x7E0) / 0x20);
    ptm->tm_sec = static_cast<int>(2 * (ulDosDate & 0x1f));
}

int QOXUnzSeek(QOXUnzState *s, uint64_t nPos)
{
    return s->z_filefunc.zseek_file(s->z_filefunc.opaque, s->filestream, nPos,
                                    ZLIB_FILEFUNC_SEEK_SET) == 0
               ? UNZ_OK
               : UNZ_ERRNO;
}

// Reads the record at the current central-directory position.
int QOXUnzGetCurrentFileInfoInternal(QOXUnzState *s,
                                     unz_file_info *pfile_info,
                                     uint64_t *poffset_curfile,
                                     char *szFileName,
                                     uint32_t fileNameBufferSize)
{
    const zlib_filefunc_def *pf = &s->z_filefunc;
    void *fs = s->filestream;
    unz_file_info fi;
    memset(&fi, 0, sizeof(fi));
    uint64_t offset_curfile = 0;
    int err = UNZ_OK;

    const uint64_t nRecordPos = s->pos_in_central_dir + s->byte_before_the_zipfile;
    if (QOXUnzSeek(s, nRecordPos) != UNZ_OK)
        return UNZ_ERRNO;

    // The fixed part in one read, decoded as if read byte by byte.
    QOXUnzFixedFields oRec(pf, fs, QOX_UNZ_SIZECENTRALDIRITEM);
    if (oRec.Failed())
        return UNZ_ERRNO;
    if (oRec.Get(0, 4) != 0x02014b50)
        err = UNZ_BADZIPFILE;
    fi.version = static_cast<uint32_t>(oRec.Get(4, 2));
    fi.version_needed = static_cast<uint32_t>(oRec.Get(6, 2));
    fi.flag = static_cast<uint32_t>(oRec.Get(8, 2));
    fi.compression_method = static_cast<uint32_t>(oRec.Get(10, 2));
    fi.dosDate = static_cast<uint32_t>(oRec.Get(12, 4));
    QOXUnzDosDateToTmuDate(fi.dosDate, &fi.tmu_date);
    fi.crc = static_cast<uint32_t>(oRec.Get(16, 4));
    fi.compressed_size = oRec.Get(20, 4);
    fi.uncompressed_size = oRec.Get(24, 4);
    fi.size_filename = static_cast<uint32_t>(oRec.Get(28, 2));
    fi.size_file_extra = static_cast<uint32_t>(oRec.Get(30, 2));
    fi.size_file_comment = static_cast<uint32_t>(oRec.Get(32, 2));
    fi.disk_num_start = static_cast<uint32_t>(oRec.Get(34, 2));
    fi.internal_fa = static_cast<uint32_t>(oRec.Get(36, 2));
    fi.external_fa = static_cast<uint32_t>(oRec.Get(38, 4));
    offset_curfile = oRec.Get(42, 4);

    // The name.
    uint32_t uSizeRead = 0;
    if (err == UNZ_OK && szFileName != nullptr)
    {
        if (fi.size_filename < fileNameBufferSize)
        {
            szFileName[fi.size_filename] = '\0';
            uSizeRead = fi.size_filename;
        }
        else
            uSizeRead = fileNameBufferSize;
        if (fi.size_filename > 0 && fileNameBufferSize > 0)
        {
            if (pf->zread_file(pf->opaque, fs, szFileName, uSizeRead) !=
                uSizeRead)
                err = UNZ_ERRNO;
        }
    }

    // Extra fields: Zip64 sizes and offsets, Info-ZIP Unicode Path. The
    // whole field (at most 65535 bytes) is read at once.
    bool bNameIsUnicode = false;
    if (err == UNZ_OK && fi.size_file_extra != 0)
    {
        if (QOXUnzSeek(s, nRecordPos + QOX_UNZ_SIZECENTRALDIRITEM +
                              fi.size_filename) != UNZ_OK)
            err = UNZ_ERRNO;
        QOXUnzFixedFields oExtra(pf, fs, fi.size_file_extra);
        if (oExtra.Failed())
            err = UNZ_ERRNO;
        uint64_t acc = 0;
        while (err == UNZ_OK && acc < fi.size_file_extra)
        {
            const uint32_t headerId =
                static_cast<uint32_t>(oExtra.Get(acc, 2));
            const uint32_t dataSize =
                static_cast<uint32_t>(oExtra.Get(acc + 2, 2));
            uint64_t nPos = acc + 4;

            if (headerId == 0x0001)
            {
                if (fi.uncompressed_size == 0xFFFFFFFFU)
                {
                    fi.uncompressed_size = oExtra.Get(nPos, 8);
                    nPos += 8;
                }
                if (fi.compressed_size == 0xFFFFFFFFU)
                {
                    fi.compressed_size = oExtra.Get(nPos, 8);
                    nPos += 8;
                }
                if (offset_curfile == 0xFFFFFFFFU)
                {
                    offset_curfile = oExtra.Get(nPos, 8);
                    nPos += 8;
                }
                if (fi.disk_num_start == 0xFFFF)
                    fi.disk_num_start = static_cast<uint32_t>(oExtra.Get(nPos, 4));
            }
            else if (headerId == 0x7075 && dataSize > 5 &&
                     szFileName != nullptr &&
                     fi.size_filename <= fileNameBufferSize &&
                     oExtra.Get(nPos, 1) == 1)
            {
                const uint32_t uCRC =
                    static_cast<uint32_t>(oExtra.Get(nPos + 1, 4));
                const uint32_t uNameCRC = static_cast<uint32_t>(
                    crc32(crc32(0L, Z_NULL, 0),
                          reinterpret_cast<const Bytef *>(szFileName),
                          uSizeRead));
                if (uCRC == uNameCRC)
                {
                    const uint32_t uUTF8Size = dataSize - 5;
                    const uint32_t uToRead = uUTF8Size < fileNameBufferSize
                                                 ? uUTF8Size
                                                 : fileNameBufferSize;
                    if (!oExtra.Copy(nPos + 5, uToRead, szFileName))
                        err = UNZ_ERRNO;
                    else
                    {
                        if (uUTF8Size < fileNameBufferSize)
                            szFileName[uUTF8Size] = '\0';
                        bNameIsUnicode = true;
                    }
                }
            }
            acc += 4 + static_cast<uint64_t>(dataSize);
        }
    }

    // Names without the UTF-8 flag are in a legacy code page.
    if (err == UNZ_OK && szFileName != nullptr && !bNameIsUnicode &&
        (fi.flag & 0x800) == 0 && fi.size_filename < fileNameBufferSize)
    {
        const char *pszEncoding =
            QOXGetConfigOption("QOX_ZIP_ENCODING", "CP437");
        char *pszRecoded = QOXRecode(szFileName, pszEncoding, QOX_ENC_UTF8);
        if (pszRecoded != nullptr && strlen(pszRecoded) < fileNameBufferSize)
            memcpy(szFileName, pszRecoded, strlen(pszRecoded) + 1);
        VUQFree(pszRecoded);
    }

    if (err == UNZ_OK)
    {
        if (pfile_info != nullptr)
            *pfile_info = fi;
        if (poffset_curfile != nullptr)
            *poffset_curfile = offset_curfile;
    }
    return err;
}

/* ------------------------------------------------------------------------ */
/*      Local header                                                        */
/* ------------------------------------------------------------------------ */

int QOXUnzCheckLocalHeader(QOXUnzState *s, uint32_t *piSizeVar,
                           uint64_t *poffset_local_extrafield,
                           uint32_t *psize_local_extrafield)
{
    const zlib_filefunc_def *pf = &s->z_filefunc;
    void *fs = s->filestream;
    *piSizeVar = 0;
    *poffset_local_extrafield = 0;
    *psize_local_extrafield = 0;

    if (QOXUnzSeek(s, s->cur_file_offset_curfile + s->byte_before_the_zipfile) !=
        UNZ_OK)
        return UNZ_ERRNO;

    QOXUnzFixedFields oRec(pf, fs, QOX_UNZ_SIZEZIPLOCALHEADER);
    if (oRec.Failed())
        return UNZ_ERRNO;
    const unz_file_info &ci = s->cur_file_info;
    int err = UNZ_OK;
    if (oRec.Get(0, 4) != 0x04034b50)
        err = UNZ_BADZIPFILE;
    const uint64_t uFlags = oRec.Get(6, 2);
    if (err == UNZ_OK && oRec.Get(8, 2) != ci.compression_method)
        err = UNZ_BADZIPFILE;

    if (err == UNZ_OK && ci.compression_method != 0 &&
        ci.compression_method != Z_DEFLATED)
    {
        if (ci.compression_method == 9)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "A file in the ZIP archive uses the Deflate64 "
                     "unsupported compression method. You can uncompress "
                     "priorly with the unzip utility.");
        }
        else
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "A file in the ZIP archive uses a unsupported "
                     "compression method (%lu)",
                     static_cast<unsigned long>(ci.compression_method));
        }
        err = UNZ_BADZIPFILE;
    }

    // With a data descriptor (flag bit 3) the local CRC and sizes may be
    // zeros; 0xFFFFFFFF sizes are in a Zip64 block.
    const bool bDescriptor = (uFlags & 8) != 0;
    if (err == UNZ_OK && !bDescriptor && oRec.Get(14, 4) != ci.crc)
        err = UNZ_BADZIPFILE;
    const uint64_t uLocalC = oRec.Get(18, 4);
    if (err == UNZ_OK && !bDescriptor && uLocalC != 0xFFFFFFFFU &&
        uLocalC != ci.compressed_size)
        err = UNZ_BADZIPFILE;
    const uint64_t uLocalU = oRec.Get(22, 4);
    if (err == UNZ_OK && !bDescriptor && uLocalU != 0xFFFFFFFFU &&
        uLocalU != ci.uncompressed_size)
        err = UNZ_BADZIPFILE;

    const uint32_t size_filename = static_cast<uint32_t>(oRec.Get(26, 2));
    if (err == UNZ_OK && size_filename != ci.size_filename)
        err = UNZ_BADZIPFILE;
    *piSizeVar += size_filename;

    const uint32_t size_extra_field = static_cast<uint32_t>(oRec.Get(28, 2));
    *poffset_local_extrafield = s->cur_file_offset_curfile +
                                QOX_UNZ_SIZEZIPLOCALHEADER + size_filename;
    *psize_local_extrafield = size_extra_field;

    *piSizeVar += size_extra_field;
    return err;
}

int QOXUnzGoToCurrentRecord(QOXUnzState *s)
{
    const int err = QOXUnzGetCurrentFileInfoInternal(
        s, &s->cur_file_info, &s->cur_file_offset_curfile, nullptr, 0);
    s->current_file_ok = (err == UNZ_OK);
    return err;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Public functions                                                    */
/* ------------------------------------------------------------------------ */

int qox_unzStringFileNameCompare(const char *fileName1, const char *fileName2,
                                 int iCaseSensitivity)
{
    if (iCaseSensitivity == 1)
        return strcmp(fileName1, fileName2);
    for (;;)
    {
        signed char c1 = static_cast<signed char>(*(fileName1++));
        signed char c2 = static_cast<signed char>(*(fileName2++));
        if (c1 >= 'a' && c1 <= 'z')
            c1 = static_cast<signed char>(c1 - 0x20);
        if (c2 >= 'a' && c2 <= 'z')
            c2 = static_cast<signed char>(c2 - 0x20);
        if (c1 == '\0')
            return c2 == '\0' ? 0 : -1;
        if (c2 == '\0')
            return 1;
        if (c1 < c2)
            return -1;
        if (c1 > c2)
            return 1;
    }
}

unzFile qox_unzOpen2(const char *path, zlib_filefunc_def *pzlib_filefunc_def)
{
    QOXUnzState us;
    memset(&us, 0, sizeof(us));
    if (pzlib_filefunc_def == nullptr)
        qox_fill_fopen_filefunc(&us.z_filefunc);
    else
        us.z_filefunc = *pzlib_filefunc_def;
    const zlib_filefunc_def *pf = &us.z_filefunc;

    us.filestream = pf->zopen_file(
        pf->opaque, path,
        ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    if (us.filestream == nullptr)
        return nullptr;
    void *fs = us.filestream;

    int err = UNZ_OK;
    uint64_t central_pos = QOXMinizipSearchCentralDir64(pf, fs);
    uint32_t number_disk = 0;
    uint32_t number_disk_with_CD = 0;
    uint64_t number_entry_CD = 0;
    if (central_pos != 0)
    {
        us.isZip64 = 1;
        if (pf->zseek_file(pf->opaque, fs, central_pos,
                           ZLIB_FILEFUNC_SEEK_SET) != 0)
            err = UNZ_ERRNO;
        uint32_t uL = 0;
        uint64_t uL64 = 0;
        if (QOXMinizipGetLong(pf, fs, &uL) != UNZ_OK)  // signature
            err = UNZ_ERRNO;
        if (QOXMinizipGetLong64(pf, fs, &uL64) != UNZ_OK)  // record size
            err = UNZ_ERRNO;
        if (QOXMinizipGetShort(pf, fs, &uL) != UNZ_OK)  // version made by
            err = UNZ_ERRNO;
        if (QOXMinizipGetShort(pf, fs, &uL) != UNZ_OK)  // version needed
            err = UNZ_ERRNO;
        if (QOXMinizipGetLong(pf, fs, &number_disk) != UNZ_OK)
            err = UNZ_ERRNO;
        if (QOXMinizipGetLong(pf, fs, &number_disk_with_CD) != UNZ_OK)
            err = UNZ_ERRNO;
        if (QOXMinizipGetLong64(pf, fs, &us.gi.number_entry) != UNZ_OK)
            err = UNZ_ERRNO;
        if (QOXMinizipGetLong64(pf, fs, &number_entry_CD) != UNZ_OK)
            err = UNZ_ERRNO;
        if (QOXMinizipGetLong64(pf, fs, &us.size_central_dir) != UNZ_OK)
            err = UNZ_ERRNO;
        if (QOXMinizipGetLong64(pf, fs, &us.offset_central_dir) != UNZ_OK)
            err = UNZ_ERRNO;
        us.gi.size_comment = 0;
    }
    else
    {
        central_pos = QOXMinizipSearchSignatureFromEnd(pf, fs, 0x06054b50);
        if (central_pos == 0)
            err = UNZ_ERRNO;
        if (err == UNZ_OK && pf->zseek_file(pf->opaque, fs, central_pos,
                                            ZLIB_FILEFUNC_SEEK_SET) != 0)
            err = UNZ_ERRNO;
        uint32_t uL = 0;
        if (QOXMinizipGetLong(pf, fs, &uL) != UNZ_OK)  // signature
            err = UNZ_ERRNO;
        if (QOXMinizipGetShort(pf, fs, &number_disk) != UNZ_OK)
            err = UNZ_ERRNO;
        if (QOXMinizipGetShort(pf, fs, &number_disk_with_CD) != UNZ_OK)
            err = UNZ_ERRNO;
        if (QOXMinizipGetShort(pf, fs, &uL) != UNZ_OK)
            err = UNZ_ERRNO;
        us.gi.number_entry = uL;
        if (QOXMinizipGetShort(pf, fs, &uL) != UNZ_OK)
            err = UNZ_ERRNO;
        number_entry_CD = uL;
        if (QOXMinizipGetLong(pf, fs, &uL) != UNZ_OK)
            err = UNZ_ERRNO;
        us.size_central_dir = uL;
        if (QOXMinizipGetLong(pf, fs, &uL) != UNZ_OK)
            err = UNZ_ERRNO;
        us.offset_central_dir = uL;
        if (QOXMinizipGetShort(pf, fs, &uL) != UNZ_OK)
            err = UNZ_ERRNO;
        us.gi.size_comment = uL;
    }

    if (err == UNZ_OK &&
        (number_entry_CD != us.gi.number_entry || number_disk_with_CD != 0 ||
         number_disk != 0))
        err = UNZ_BADZIPFILE;
    // Written so that huge (hostile) Zip64 values cannot wrap around.
    if (err == UNZ_OK && (us.offset_central_dir > central_pos ||
                          us.size_central_dir >
                              central_pos - us.offset_central_dir))
        err = UNZ_BADZIPFILE;

    if (err != UNZ_OK)
    {
        pf->zclose_file(pf->opaque, fs);
        return nullptr;
    }

    us.byte_before_the_zipfile =
        central_pos - (us.offset_central_dir + us.size_central_dir);
    us.central_pos = central_pos;
    us.pfile_in_zip_read = nullptr;
    us.encrypted = 0;

    QOXUnzState *s = static_cast<QOXUnzState *>(malloc(sizeof(QOXUnzState)));
    if (s == nullptr)
    {
        pf->zclose_file(pf->opaque, fs);
        return nullptr;
    }
    *s = us;
    qox_unzGoToFirstFile(s);
    return s;
}

unzFile qox_unzOpen(const char *path)
{
    return qox_unzOpen2(path, nullptr);
}

int qox_unzClose(unzFile file)
{
    if (file == nullptr)
        return UNZ_PARAMERROR;
    if (file->pfile_in_zip_read != nullptr)
        qox_unzCloseCurrentFile(file);
    file->z_filefunc.zclose_file(file->z_filefunc.opaque, file->filestream);
    free(file);
    return UNZ_OK;
}

int qox_unzGetGlobalInfo(unzFile file, unz_global_info *pglobal_info)
{
    if (file == nullptr || pglobal_info == nullptr)
        return UNZ_PARAMERROR;
    *pglobal_info = file->gi;
    return UNZ_OK;
}

int qox_unzGetGlobalComment(unzFile file, char *szComment, uint32_t uSizeBuf)
{
    if (file == nullptr)
        return UNZ_PARAMERROR;
    uint32_t uReadThis = uSizeBuf;
    if (uReadThis > file->gi.size_comment)
        uReadThis = file->gi.size_comment;
    if (QOXUnzSeek(file, file->central_pos + 22) != UNZ_OK)
        return UNZ_ERRNO;
    if (uReadThis > 0)
    {
        if (szComment == nullptr)
            return UNZ_PARAMERROR;
        *szComment = '\0';
        if (file->z_filefunc.zread_file(file->z_filefunc.opaque,
                                        file->filestream, szComment,
                                        uReadThis) != uReadThis)
            return UNZ_ERRNO;
    }
    if (szComment != nullptr && file->gi.size_comment < uSizeBuf)
        szComment[file->gi.size_comment] = '\0';
    return static_cast<int>(uReadThis);
}

int qox_unzGoToFirstFile(unzFile file)
{
    if (file == nullptr)
        return UNZ_PARAMERROR;
    file->pos_in_central_dir = file->offset_central_dir;
    file->num_file = 0;
    return QOXUnzGoToCurrentRecord(file);
}

int qox_unzGoToNextFile(unzFile file)
{
    if (file == nullptr)
        return UNZ_PARAMERROR;
    if (!file->current_file_ok)
        return UNZ_END_OF_LIST_OF_FILE;
    // A count of 65535 may be an overflowed field: walk until a record
    // fails to read instead of trusting it.
    if (file->gi.number_entry != 0xffff &&
        file->num_file + 1 == file->gi.number_entry)
        return UNZ_END_OF_LIST_OF_FILE;
    file->pos_in_central_dir +=
        QOX_UNZ_SIZECENTRALDIRITEM + file->cur_file_info.size_filename +
        file->cur_file_info.size_file_extra +
        file->cur_file_info.size_file_comment;
    file->num_file++;
    return QOXUnzGoToCurrentRecord(file);
}

int qox_unzLocateFile(unzFile file, const char *szFileName,
                      int iCaseSensitivity)
{
    if (file == nullptr || szFileName == nullptr)
        return UNZ_PARAMERROR;
    if (strlen(szFileName) >= QOX_UNZ_MAXFILENAMEINZIP)
        return UNZ_PARAMERROR;
    if (!file->current_file_ok)
        return UNZ_END_OF_LIST_OF_FILE;

    const uint64_t num_fileSaved = file->num_file;
    const uint64_t pos_in_central_dirSaved = file->pos_in_central_dir;
    const unz_file_info cur_file_infoSaved = file->cur_file_info;
    const uint64_t offsetSaved = file->cur_file_offset_curfile;

    int err = qox_unzGoToFirstFile(file);
    while (err == UNZ_OK)
    {
        char szCurrentFileName[QOX_UNZ_MAXFILENAMEINZIP + 1] = {};
        err = qox_unzGetCurrentFileInfo(file, nullptr, szCurrentFileName,
                                        QOX_UNZ_MAXFILENAMEINZIP, nullptr, 0,
                                        nullptr, 0);
        if (err == UNZ_OK)
        {
            if (qox_unzStringFileNameCompare(szCurrentFileName, szFileName,
                                             iCaseSensitivity) == 0)
                return UNZ_OK;
            err = qox_unzGoToNextFile(file);
        }
    }

    file->num_file = num_fileSaved;
    file->pos_in_central_dir = pos_in_central_dirSaved;
    file->cur_file_info = cur_file_infoSaved;
    file->cur_file_offset_curfile = offsetSaved;
    file->current_file_ok = 1;
    return err;
}

int qox_unzGetFilePos(unzFile file, unz_file_pos *file_pos)
{
    if (file == nullptr || file_pos == nullptr)
        return UNZ_PARAMERROR;
    if (!file->current_file_ok)
        return UNZ_END_OF_LIST_OF_FILE;
    file_pos->pos_in_zip_directory = file->pos_in_central_dir;
    file_pos->num_of_file = file->num_file;
    return UNZ_OK;
}

int qox_unzGoToFilePos(unzFile file, unz_file_pos *file_pos)
{
    if (file == nullptr || file_pos == nullptr)
        return UNZ_PARAMERROR;
    file->pos_in_central_dir = file_pos->pos_in_zip_directory;
    file->num_file = file_pos->num_of_file;
    return QOXUnzGoToCurrentRecord(file);
}

uint64_t qox_unzGetOffset(unzFile file)
{
    if (file == nullptr || !file->current_file_ok)
        return 0;
    if (file->gi.number_entry != 0 && file->gi.number_entry != 0xffff &&
        file->num_file == file->gi.number_entry)
        return 0;
    return file->pos_in_central_dir;
}

int qox_unzSetOffset(unzFile file, uint64_t pos)
{
    if (file == nullptr)
        return UNZ_PARAMERROR;
    file->pos_in_central_dir = pos;
    file->num_file = file->gi.number_entry;  // index unknown
    return QOXUnzGoToCurrentRecord(file);
}

int qox_unzGetCurrentFileInfo(unzFile file, unz_file_info *pfile_info,
                              char *szFileName, uint32_t fileNameBufferSize,
                              void * /*extraField*/,
                              uint32_t /*extraFieldBufferSize*/,
                              char * /*szComment*/,
                              uint32_t /*commentBufferSize*/)
{
    if (file == nullptr)
        return UNZ_PARAMERROR;
    return QOXUnzGetCurrentFileInfoInternal(file, pfile_info, nullptr,
                                            szFileName, fileNameBufferSize);
}

int qox_unzOpenCurrentFile3(unzFile file, int *method, int *level, int raw,
                            const char *password)
{
    if (password != nullptr || file == nullptr || !file->current_file_ok)
        return UNZ_PARAMERROR;
    if (file->pfile_in_zip_read != nullptr)
        qox_unzCloseCurrentFile(file);

    uint32_t iSizeVar = 0;
    uint64_t offset_local_extrafield = 0;
    uint32_t size_local_extrafield = 0;
    if (QOXUnzCheckLocalHeader(file, &iSizeVar, &offset_local_extrafield,
                               &size_local_extrafield) != UNZ_OK)
        return UNZ_BADZIPFILE;

    QOXUnzOpenMember *p = new (std::nothrow) QOXUnzOpenMember();
    if (p == nullptr)
        return UNZ_INTERNALERROR;
    p->read_buffer = static_cast<unsigned char *>(malloc(QOX_UNZ_BUFSIZE));
    if (p->read_buffer == nullptr)
    {
        delete p;
        return UNZ_INTERNALERROR;
    }
    p->offset_local_extrafield = offset_local_extrafield;
    p->size_local_extrafield = size_local_extrafield;
    p->pos_local_extrafield = 0;
    p->raw = raw;
    p->stream_initialised = 0;

    if (method != nullptr)
        *method = static_cast<int>(file->cur_file_info.compression_method);
    if (level != nullptr)
    {
        *level = 6;
        switch (file->cur_file_info.flag & 0x06)
        {
            case 6:
                *level = 1;
                break;
            case 4:
                *level = 2;
                break;
            case 2:
                *level = 9;
                break;
            default:
                break;
        }
    }

    p->crc32_wait = file->cur_file_info.crc;
    p->crc32_running = 0;
    p->compression_method = file->cur_file_info.compression_method;
    p->filestream = file->filestream;
    p->z_filefunc = file->z_filefunc;
    p->byte_before_the_zipfile = file->byte_before_the_zipfile;

    if (file->cur_file_info.compression_method == Z_DEFLATED && !raw)
    {
        p->stream.zalloc = nullptr;
        p->stream.zfree = nullptr;
        p->stream.opaque = nullptr;
        p->stream.next_in = nullptr;
        p->stream.avail_in = 0;
        const int err = inflateInit2(&p->stream, -MAX_WBITS);
        if (err != Z_OK)
        {
            free(p->read_buffer);
            delete p;
            return err;
        }
        p->stream_initialised = 1;
    }
    p->rest_read_compressed = file->cur_file_info.compressed_size;
    p->rest_read_uncompressed = file->cur_file_info.uncompressed_size;
    p->pos_in_zipfile = file->cur_file_offset_curfile +
                        QOX_UNZ_SIZEZIPLOCALHEADER + iSizeVar;
    p->stream.avail_in = 0;

    file->pfile_in_zip_read = p;
    return UNZ_OK;
}

int qox_unzOpenCurrentFile(unzFile file)
{
    return qox_unzOpenCurrentFile3(file, nullptr, nullptr, 0, nullptr);
}

int qox_unzOpenCurrentFilePassword(unzFile file, const char *password)
{
    return qox_unzOpenCurrentFile3(file, nullptr, nullptr, 0, password);
}

int qox_unzOpenCurrentFile2(unzFile file, int *method, int *level, int raw)
{
    return qox_unzOpenCurrentFile3(file, method, level, raw, nullptr);
}

uint64_t qox_unzGetCurrentFileZStreamPos(unzFile file)
{
    if (file == nullptr || file->pfile_in_zip_read == nullptr)
        return 0;
    return file->pfile_in_zip_read->pos_in_zipfile +
           file->pfile_in_zip_read->byte_before_the_zipfile;
}

int qox_unzReadCurrentFile(unzFile file, void *buf, unsigned len)
{
    if (file == nullptr)
        return UNZ_PARAMERROR;
    QOXUnzOpenMember *p = file->pfile_in_zip_read;
    if (p == nullptr || p->read_buffer == nullptr)
        return UNZ_PARAMERROR;
    if (len == 0)
        return 0;
    // The count of bytes read is returned as an int.
    if (len > static_cast<unsigned>(INT_MAX))
        len = static_cast<unsigned>(INT_MAX);

    p->stream.next_out = static_cast<Bytef *>(buf);
    p->stream.avail_out = len;
    if (!p->raw && len > p->rest_read_uncompressed)
        p->stream.avail_out = static_cast<uInt>(p->rest_read_uncompressed);
    if (p->raw && len > p->rest_read_compressed + p->stream.avail_in)
        p->stream.avail_out =
            static_cast<uInt>(p->rest_read_compressed + p->stream.avail_in);

    int iRead = 0;
    int err = Z_OK;
    while (p->stream.avail_out > 0)
    {
        if (p->stream.avail_in == 0 && p->rest_read_compressed > 0)
        {
            const uInt uReadThis =
                p->rest_read_compressed < QOX_UNZ_BUFSIZE
                    ? static_cast<uInt>(p->rest_read_compressed)
                    : static_cast<uInt>(QOX_UNZ_BUFSIZE);
            if (p->z_filefunc.zseek_file(
                    p->z_filefunc.opaque, p->filestream,
                    p->pos_in_zipfile + p->byte_before_the_zipfile,
                    ZLIB_FILEFUNC_SEEK_SET) != 0)
                return UNZ_ERRNO;
            if (p->z_filefunc.zread_file(p->z_filefunc.opaque, p->filestream,
                                         p->read_buffer,
                                         uReadThis) != uReadThis)
                return UNZ_ERRNO;
            p->pos_in_zipfile += uReadThis;
            p->rest_read_compressed -= uReadThis;
            p->stream.next_in = p->read_buffer;
            p->stream.avail_in = uReadThis;
        }

        if (p->compression_method == 0 || p->raw)
        {
            if (p->stream.avail_in == 0 && p->rest_read_compressed == 0)
                return iRead;
            const uInt uDoCopy = p->stream.avail_out < p->stream.avail_in
                                     ? p->stream.avail_out
                                     : p->stream.avail_in;
            memcpy(p->stream.next_out, p->stream.next_in, uDoCopy);
            p->crc32_running = static_cast<uint32_t>(
                crc32(p->crc32_running, p->stream.next_out, uDoCopy));
            p->rest_read_uncompressed -=
                uDoCopy < p->rest_read_uncompressed ? uDoCopy
                                                    : p->rest_read_uncompressed;
            p->stream.avail_in -= uDoCopy;
            p->stream.avail_out -= uDoCopy;
            p->stream.next_out += uDoCopy;
            p->stream.next_in += uDoCopy;
            p->total_out += uDoCopy;
            iRead += static_cast<int>(uDoCopy);
        }
        else
        {
            const uLong uTotalOutBefore = p->stream.total_out;
            const Bytef *bufBefore = p->stream.next_out;
            err = inflate(&p->stream, Z_SYNC_FLUSH);
            if (err >= 0 && p->stream.msg != nullptr)
                err = Z_DATA_ERROR;
            const uLong uOutThis = p->stream.total_out - uTotalOutBefore;
            p->crc32_running = static_cast<uint32_t>(crc32(
                p->crc32_running, bufBefore, static_cast<uInt>(uOutThis)));
            p->rest_read_uncompressed -= uOutThis < p->rest_read_uncompressed
                                             ? uOutThis
                                             : p->rest_read_uncompressed;
            p->total_out += uOutThis;
            iRead += static_cast<int>(uOutThis);
            if (err == Z_STREAM_END)
                return iRead;
            if (err != Z_OK)
                break;
        }
    }
    if (err == Z_OK)
        return iRead;
    return err;
}

int qox_unzCloseCurrentFile(unzFile file)
{
    if (file == nullptr)
        return UNZ_PARAMERROR;
    QOXUnzOpenMember *p = file->pfile_in_zip_read;
    if (p == nullptr)
        return UNZ_PARAMERROR;
    int err = UNZ_OK;
    if (p->rest_read_uncompressed == 0 && !p->raw &&
        p->crc32_running != p->crc32_wait)
        err = UNZ_CRCERROR;
    free(p->read_buffer);
    if (p->stream_initialised)
        inflateEnd(&p->stream);
    delete p;
    file->pfile_in_zip_read = nullptr;
    return err;
}

int qox_unzGetLocalExtrafield(unzFile file, void *buf, unsigned len)
{
    if (file == nullptr)
        return UNZ_PARAMERROR;
    QOXUnzOpenMember *p = file->pfile_in_zip_read;
    if (p == nullptr)
        return UNZ_PARAMERROR;
    const uint64_t size_to_read =
        p->size_local_extrafield - p->pos_local_extrafield;
    if (buf == nullptr)
        return static_cast<int>(size_to_read);
    const unsigned read_now =
        len > size_to_read ? static_cast<unsigned>(size_to_read) : len;
    if (read_now == 0)
        return 0;
    if (p->z_filefunc.zseek_file(p->z_filefunc.opaque, p->filestream,
                                 p->offset_local_extrafield +
                                     p->byte_before_the_zipfile,
                                 ZLIB_FILEFUNC_SEEK_SET) != 0)
        return UNZ_ERRNO;
    if (p->z_filefunc.zread_file(p->z_filefunc.opaque, p->filestream, buf,
                                 read_now) != read_now)
        return UNZ_ERRNO;
    return static_cast<int>(read_now);
}

long qox_unztell(unzFile file)
{
    if (file == nullptr || file->pfile_in_zip_read == nullptr)
        return UNZ_PARAMERROR;
    // The count is a 32-bit quantity, as in the format's own tools.
    return static_cast<long>(
        static_cast<int32_t>(file->pfile_in_zip_read->total_out & 0xFFFFFFFFU));
}

int qox_unzeof(unzFile file)
{
    if (file == nullptr || file->pfile_in_zip_read == nullptr)
        return UNZ_PARAMERROR;
    return file->pfile_in_zip_read->rest_read_uncompressed == 0 ? 1 : 0;
}
