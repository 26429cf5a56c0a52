/*
 * qox_vuql_gzip.cpp: gzip streams ("/vuqgzip/") and ZIP archives
 * ("/vuqzip/") in the file layer.
 *
 *  - VUQGZipHandle decodes gzip files, and raw deflate or stored ZIP members,
 *    with random access: decoder states are remembered at regular intervals
 *    of compressed input, so a backward seek restarts from the nearest one.
 *  - VUQGZipFilesystemHandler keeps the decoder of the gzip file read last,
 *    and the uncompressed size of a file in a ".properties" side file, so
 *    that reopening and sizing a file cost little.
 *  - VUQGZipWriteHandle and VUQGZipWriteHandleMT compress into any handle,
 *    in the caller's thread or in chunks on worker threads.
 *  - VUQZipFilesystemHandler reads and writes ZIP archives through the
 *    archive base and the library's own ZIP code.
 */
#include "qox_vuql_gzip_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minizip.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_time.h"
#include "qox_vuql_archive.h"
#include "qox_worker_thread_pool.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace
{

constexpr const char kGZipPrefix[] = "/vuqgzip/";
constexpr size_t kGZipBufSize = 65536;
constexpr unsigned char kGZipMagic[2] = {0x1f, 0x8b};

// Flags of the gzip member header (RFC 1952).
constexpr int kGZipHeadCRC = 0x02;
constexpr int kGZipExtraField = 0x04;
constexpr int kGZipOrigName = 0x08;
constexpr int kGZipComment = 0x10;
constexpr int kGZipReserved = 0xE0;

// Deflate types of VUQCreateGZipWritable.
constexpr int kDeflateTypeGZip = 0;
constexpr int kDeflateTypeZLib = 1;
constexpr int kDeflateTypeRaw = 2;

constexpr const char kGZipOptions[] =
    "<Options>"
    "  <Option name='VOXA_NUM_THREADS' type='string' "
    "description='Number of threads for compression. Either a integer or "
    "ALL_CPUS'/>"
    "  <Option name='QOX_VUQL_DEFLATE_CHUNK_SIZE' type='string' "
    "description='Chunk of uncompressed data for parallelization. Use "
    "K(ilobytes) or M(egabytes) suffix' default='1M'/>"
    "</Options>";

// Reports a failing exit of a seek, with the place it comes from.
#define VUQ_GZ_REPORT_RETURN(ret)                                             \
    QOXError(QE_Failure, QOXE_Generic, "In file %s, at line %d, return %d",  \
             __FILE__, __LINE__, (ret))

}  // namespace

static void VUQGZipRememberStreamState(VUQGZipHandle *poHandle);

/* ------------------------------------------------------------------------ */
/*      VUQGZipHandle                                                       */
/* ------------------------------------------------------------------------ */

VUQGZipHandle::VUQGZipHandle(VUQVirtualHandle *poBaseHandle,
                             const char *pszBaseFileName, vuq_l_offset nOffset,
                             vuq_l_offset nCompressedSize,
                             vuq_l_offset nUncompressedSize,
                             uint32_t nExpectedCRC, int bTransparent)
    : m_poBaseHandle(poBaseHandle), m_nUncompressedSize(nUncompressedSize),
      m_nExpectedCRC(nExpectedCRC),
      m_pszBaseFileName(pszBaseFileName ? QOXStrdup(pszBaseFileName)
                                        : nullptr),
      m_bWriteProperties(QOXTestBool(
          QOXGetConfigOption("QOX_VUQL_GZIP_WRITE_PROPERTIES", "YES"))),
      m_bCanSaveInfo(
          QOXTestBool(QOXGetConfigOption("QOX_VUQL_GZIP_SAVE_INFO", "YES"))),
      m_nTransparent(bTransparent)
{
    if (nCompressedSize != 0 || bTransparent)
    {
        m_nCompressedSize = nCompressedSize;
    }
    else
    {
        if (m_poBaseHandle->Seek(0, SEEK_END) != 0)
            QOXError(QE_Failure, QOXE_FileAccess, "Seek() failed");
        const vuq_l_offset nEnd = m_poBaseHandle->Tell();
        m_nCompressedSize = nEnd > nOffset ? nEnd - nOffset : 0;
    }
    m_nOffsetEndCompressedData = nOffset + m_nCompressedSize;

    if (m_poBaseHandle->Seek(nOffset, SEEK_SET) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "Seek() failed");

    m_pabyInBuf = static_cast<unsigned char *>(VUQMalloc(kGZipBufSize));
    // Raw deflate: the gzip wrapper is parsed here, ZIP members have none.
    if (m_pabyInBuf == nullptr || inflateInit2(&m_sStream, -MAX_WBITS) != Z_OK)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "inflateInit2 init failed");
        VUQFree(m_pabyInBuf);
        m_pabyInBuf = nullptr;
        return;
    }
    m_sStream.next_in = m_pabyInBuf;
    m_sStream.avail_in = 0;

    if (nOffset == 0)
        CheckHeader();
    m_nStartOff = m_poBaseHandle->Tell() - m_sStream.avail_in;
    m_nInitialTransparent = m_nTransparent;

    if (!bTransparent)
    {
        m_nSnapshotInterval = std::max<vuq_l_offset>(kGZipBufSize,
                                                     m_nCompressedSize / 100);
        m_pasSnapshots = static_cast<VUQGZipSnapshot *>(
            QOXCalloc(static_cast<size_t>(m_nCompressedSize /
                                              m_nSnapshotInterval +
                                          1),
                      sizeof(VUQGZipSnapshot)));
    }
}

// Reads from the base into pabyDst, never past the end of the compressed
// data: bytes beyond it are dropped and the base is put back at that end.
// *pbSeekFailed tells whether putting it back failed.
static size_t VUQGZipReadBaseClamped(VUQVirtualHandle *poBase,
                                     unsigned char *pabyDst, size_t nToRead,
                                     vuq_l_offset nEnd, bool *pbSeekFailed)
{
    *pbSeekFailed = false;
    size_t nRead = poBase->Read(pabyDst, 1, nToRead);
    const vuq_l_offset nPos = poBase->Tell();
    if (nPos > nEnd)
    {
        const vuq_l_offset nExcess = nPos - nEnd;
        nRead = nExcess >= nRead ? 0 : nRead - static_cast<size_t>(nExcess);
        if (poBase->Seek(nEnd, SEEK_SET) != 0)
            *pbSeekFailed = true;
    }
    return nRead;
}

void VUQGZipHandle::CheckHeader()
{
    // Two bytes are needed to peek at the magic; a lone leftover byte of the
    // previous member stays in front of the refill.
    uInt nLen = m_sStream.avail_in;
    if (nLen < 2)
    {
        if (nLen)
            m_pabyInBuf[0] = m_sStream.next_in[0];
        bool bSeekFailed = false;
        const size_t nRead = VUQGZipReadBaseClamped(
            m_poBaseHandle, m_pabyInBuf + nLen, kGZipBufSize >> nLen,
            m_nOffsetEndCompressedData, &bSeekFailed);
        if (bSeekFailed)
            m_nZErr = Z_DATA_ERROR;
        if (nRead == 0 &&
            m_poBaseHandle->Tell() != m_nOffsetEndCompressedData)
            m_nZErr = Z_ERRNO;
        m_sStream.avail_in += static_cast<uInt>(nRead);
        m_sStream.next_in = m_pabyInBuf;
        if (m_sStream.avail_in < 2)
        {
            m_nTransparent = static_cast<int>(m_sStream.avail_in);
            return;
        }
    }

    if (m_sStream.next_in[0] != kGZipMagic[0] ||
        m_sStream.next_in[1] != kGZipMagic[1])
    {
        m_nTransparent = 1;
        return;
    }
    m_sStream.avail_in -= 2;
    m_sStream.next_in += 2;

    const int nMethod = GetByte();
    const int nFlags = GetByte();
    if (nMethod != Z_DEFLATED || (nFlags & kGZipReserved) != 0)
    {
        m_nZErr = Z_DATA_ERROR;
        return;
    }

    // Modification time, extra flags and operating system.
    for (int i = 0; i < 6; i++)
        GetByte();

    if (nFlags & kGZipExtraField)
    {
        unsigned nExtraLen = static_cast<unsigned>(GetByte()) & 0xFF;
        nExtraLen += (static_cast<unsigned>(GetByte()) & 0xFF) << 8;
        while (nExtraLen != 0 && GetByte() != EOF)
            --nExtraLen;
    }
    if (nFlags & kGZipOrigName)
    {
        int c;
        while ((c = GetByte()) != 0 && c != EOF)
        {
        }
    }
    if (nFlags & kGZipComment)
    {
        int c;
        while ((c = GetByte()) != 0 && c != EOF)
        {
        }
    }
    if (nFlags & kGZipHeadCRC)
    {
        GetByte();
        GetByte();
    }
    m_nZErr = m_bZEOF ? Z_DATA_ERROR : Z_OK;
}

int VUQGZipHandle::GetByte()
{
    if (m_bZEOF)
        return EOF;
    if (m_sStream.avail_in == 0)
    {
        bool bSeekFailed = false;
        m_sStream.avail_in = static_cast<uInt>(VUQGZipReadBaseClamped(
            m_poBaseHandle, m_pabyInBuf, kGZipBufSize,
            m_nOffsetEndCompressedData, &bSeekFailed));
        if (bSeekFailed)
            return EOF;
        if (m_sStream.avail_in == 0)
        {
            m_bZEOF = true;
            if (m_poBaseHandle->Tell() != m_nOffsetEndCompressedData)
                m_nZErr = Z_ERRNO;
            return EOF;
        }
        m_sStream.next_in = m_pabyInBuf;
    }
    m_sStream.avail_in--;
    return *(m_sStream.next_in)++;
}

// A 32-bit little-endian value of the trailer; end of input makes the
// status a data error.
uint32_t VUQGZipHandle::GetLong()
{
    uint32_t x = static_cast<uint32_t>(GetByte()) & 0xFF;
    x += (static_cast<uint32_t>(GetByte()) & 0xFF) << 8;
    x += (static_cast<uint32_t>(GetByte()) & 0xFF) << 16;
    const int c = GetByte();
    if (c == EOF)
    {
        m_nZErr = Z_DATA_ERROR;
        return 0;
    }
    return x + (static_cast<uint32_t>(c) << 24);
}

VUQGZipHandle::~VUQGZipHandle()
{
    if (m_pszBaseFileName != nullptr && m_bCanSaveInfo)
        VUQGZipRememberStreamState(this);

    if (m_pabyInBuf != nullptr)
        inflateEnd(&m_sStream);
    VUQFree(m_pabyInBuf);
    VUQFree(m_pabySkipBuf);

    if (m_pasSnapshots != nullptr)
    {
        const size_t nSlots = GetSnapshotSlotCount();
        for (size_t i = 0; i < nSlots; i++)
        {
            if (m_pasSnapshots[i].posInBaseHandle != 0)
                inflateEnd(&m_pasSnapshots[i].stream);
        }
        VUQFree(m_pasSnapshots);
    }
    VUQFree(m_pszBaseFileName);

    if (m_poBaseHandle != nullptr)
        VUQFCloseL(m_poBaseHandle);
}

VUQGZipHandle *VUQGZipHandle::CloneWithSnapshots()
{
    if (m_pszBaseFileName == nullptr)
        return nullptr;
    VUQFilesystemHandler *poFSHandler =
        VUQFileManager::GetHandler(m_pszBaseFileName);
    VUQVirtualHandle *poNewBase = poFSHandler->Open(m_pszBaseFileName, "rb");
    if (poNewBase == nullptr)
        return nullptr;

    auto poHandle =
        new VUQGZipHandle(poNewBase, m_pszBaseFileName, 0, m_nCompressedSize,
                          m_nUncompressedSize);
    if (!poHandle->IsReady())
    {
        delete poHandle;
        return nullptr;
    }

    poHandle->m_nLastReadOffset = m_nLastReadOffset;
    if (m_pasSnapshots != nullptr && poHandle->m_pasSnapshots != nullptr)
    {
        const size_t nSlots = std::min(GetSnapshotSlotCount(),
                                       poHandle->GetSnapshotSlotCount());
        for (size_t i = 0; i < nSlots; i++)
        {
            const VUQGZipSnapshot &sSrc = m_pasSnapshots[i];
            if (sSrc.posInBaseHandle == 0)
                break;
            VUQGZipSnapshot &sDst = poHandle->m_pasSnapshots[i];
            if (inflateCopy(&sDst.stream,
                            const_cast<z_stream *>(&sSrc.stream)) != Z_OK)
                break;
            sDst.posInBaseHandle = sSrc.posInBaseHandle;
            sDst.crc = sSrc.crc;
            sDst.transparent = sSrc.transparent;
            sDst.in = sSrc.in;
            sDst.out = sSrc.out;
        }
    }
    return poHandle;
}

void VUQGZipHandle::ReleaseBaseHandle()
{
    if (m_poBaseHandle != nullptr)
        VUQFCloseL(m_poBaseHandle);
    m_poBaseHandle = nullptr;
}

int VUQGZipHandle::Rewind()
{
    m_nZErr = Z_OK;
    m_bZEOF = false;
    m_sStream.avail_in = 0;
    m_sStream.next_in = m_pabyInBuf;
    m_nCRC = 0;
    // Trailing bytes after the last member make the stream look transparent;
    // going back to the start makes it a gzip stream again.
    m_nTransparent = m_nInitialTransparent;
    if (!m_nTransparent)
        inflateReset(&m_sStream);
    m_nIn = 0;
    m_nOut = 0;
    return m_poBaseHandle->Seek(m_nStartOff, SEEK_SET);
}

int VUQGZipHandle::Seek(vuq_l_offset nOffset, int nWhence)
{
    if (m_poBaseHandle == nullptr)
        return -1;

    const vuq_l_offset nOriginalOffset = nOffset;
    const int nOriginalWhence = nWhence;

    m_bZEOF = false;
    m_bReadOverflow = false;

    // Transparency that only comes from bytes after the last member does not
    // make the stream a pass-through one.
    if (m_nInitialTransparent)
    {
        m_sStream.avail_in = 0;
        m_sStream.next_in = m_pabyInBuf;
        vuq_l_offset nTarget = 0;
        if (nWhence == SEEK_CUR)
        {
            if (m_nOut + nOffset > m_nCompressedSize)
            {
                VUQ_GZ_REPORT_RETURN(0);
                return -1;
            }
            nTarget = m_nOut + nOffset;
        }
        else if (nWhence == SEEK_SET)
        {
            if (nOffset > m_nCompressedSize)
            {
                VUQ_GZ_REPORT_RETURN(0);
                return -1;
            }
            nTarget = nOffset;
        }
        else if (nWhence == SEEK_END)
        {
            if (nOffset != 0)
            {
                VUQ_GZ_REPORT_RETURN(0);
                return -1;
            }
            nTarget = m_nCompressedSize;
        }
        else
        {
            VUQ_GZ_REPORT_RETURN(0);
            return -1;
        }
        if (m_poBaseHandle->Seek(m_nStartOff + nTarget, SEEK_SET) < 0)
        {
            VUQ_GZ_REPORT_RETURN(0);
            return -1;
        }
        m_nOut = nTarget;
        m_nIn = nTarget;
        return 0;
    }

    if (nWhence == SEEK_END)
    {
        // A known size makes the end a mere position.
        if (nOffset == 0 && m_nUncompressedSize != 0)
        {
            m_nOut = m_nUncompressedSize;
            return 0;
        }

        static std::atomic<bool> bFirstWarning{true};
        if (m_nCompressedSize > 10 * 1024 * 1024 &&
            bFirstWarning.exchange(false))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "VUQFSeekL(xxx, SEEK_END) may be really slow on GZip "
                     "streams.");
        }
        nWhence = SEEK_CUR;
        nOffset = static_cast<vuq_l_offset>(1) << 50;
    }
    else if (nWhence != SEEK_SET && nWhence != SEEK_CUR)
    {
        VUQ_GZ_REPORT_RETURN(0);
        return -1;
    }

    if (nWhence == SEEK_CUR)
        nOffset += m_nOut;

    // Going back means starting again, possibly from a snapshot below.
    if (nOffset >= m_nOut)
    {
        nOffset -= m_nOut;
    }
    else if (Rewind() < 0)
    {
        VUQ_GZ_REPORT_RETURN(0);
        return -1;
    }

    if (m_nZErr != Z_OK && m_nZErr != Z_STREAM_END)
    {
        VUQ_GZ_REPORT_RETURN(0);
        return -1;
    }

    // nOffset is now the distance to skip from m_nOut.
    const vuq_l_offset nTarget = m_nOut + nOffset;
    const size_t nSlots = GetSnapshotSlotCount();
    for (size_t i = 0; i < nSlots; i++)
    {
        if (m_pasSnapshots[i].posInBaseHandle == 0)
            break;
        if (m_pasSnapshots[i].out <= nTarget &&
            (i + 1 == nSlots || m_pasSnapshots[i + 1].posInBaseHandle == 0 ||
             m_pasSnapshots[i + 1].out > nTarget))
        {
            if (m_nOut >= m_pasSnapshots[i].out)
                break;

            if (m_poBaseHandle->Seek(m_pasSnapshots[i].posInBaseHandle,
                                     SEEK_SET) != 0)
                QOXError(QE_Failure, QOXE_FileAccess, "Seek() failed");

            inflateEnd(&m_sStream);
            inflateCopy(&m_sStream, &m_pasSnapshots[i].stream);
            m_sStream.avail_in = 0;
            m_sStream.next_in = m_pabyInBuf;
            m_nCRC = m_pasSnapshots[i].crc;
            m_nTransparent = m_pasSnapshots[i].transparent;
            m_nIn = m_pasSnapshots[i].in;
            m_nOut = m_pasSnapshots[i].out;
            nOffset = nTarget - m_nOut;
            break;
        }
    }

    if (nOffset != 0 && m_pabySkipBuf == nullptr)
    {
        m_pabySkipBuf = static_cast<unsigned char *>(VUQMalloc(kGZipBufSize));
        if (m_pabySkipBuf == nullptr)
        {
            VUQ_GZ_REPORT_RETURN(0);
            return -1;
        }
    }

    if (nOriginalWhence == SEEK_END && m_nZErr == Z_STREAM_END)
        return 0;

    while (nOffset > 0)
    {
        const size_t nSize =
            static_cast<size_t>(std::min<vuq_l_offset>(nOffset, kGZipBufSize));
        const size_t nReadSize = Read(m_pabySkipBuf, 1, nSize);
        if (nOriginalWhence == SEEK_END)
        {
            if (nReadSize != nSize)
            {
                // Damaged data is not an end: the size found so far would
                // be wrong, and must not be remembered.
                if (m_nZErr != Z_OK && m_nZErr != Z_STREAM_END)
                    return -1;
                if (m_nZErr == Z_STREAM_END || nReadSize == 0)
                {
                    m_nZErr = Z_STREAM_END;
                    break;
                }
            }
        }
        else if (nReadSize == 0)
        {
            return -1;
        }
        nOffset -= nReadSize;
    }

    if (nOriginalOffset == 0 && nOriginalWhence == SEEK_END)
    {
        m_nUncompressedSize = m_nOut;
        WriteProperties();
    }
    return 0;
}

void VUQGZipHandle::WriteProperties()
{
    if (m_pszBaseFileName == nullptr ||
        STARTS_WITH_CI(m_pszBaseFileName, "/vuqcurl/") || !m_bWriteProperties)
        return;

    const std::string osPropertiesFilename =
        std::string(m_pszBaseFileName) + ".properties";
    VUQLFILE *fp = VUQFOpenL(osPropertiesFilename.c_str(), "wb");
    if (fp == nullptr)
        return;

    const auto Unpadded = [](char *pszBuffer, vuq_l_offset nValue)
    {
        QOXPrintUIntBig(pszBuffer, nValue, 31);
        pszBuffer[31] = '\0';
        const char *pszFirstNonSpace = pszBuffer;
        while (*pszFirstNonSpace == ' ')
            pszFirstNonSpace++;
        return pszFirstNonSpace;
    };
    char szBuffer[32] = {};
    VUQFPrintfL(fp, "compressed_size=%s\n",
                Unpadded(szBuffer, m_nCompressedSize));
    VUQFPrintfL(fp, "uncompressed_size=%s\n",
                Unpadded(szBuffer, m_nUncompressedSize));
    VUQFCloseL(fp);
}

vuq_l_offset VUQGZipHandle::Tell()
{
    return m_nOut;
}

size_t VUQGZipHandle::Read(void *pBuffer, size_t nSize, size_t nCount)
{
    if (nSize == 0 || nCount == 0 || m_poBaseHandle == nullptr)
        return 0;
    size_t nTotal = 0;
    if (__builtin_mul_overflow(nSize, nCount, &nTotal))
    {
        m_bReadOverflow = true;
        return 0;
    }

    // The decoder counts in 32 bits: larger requests go in pieces.
    constexpr size_t kMaxPiece = static_cast<size_t>(1) << 30;
    unsigned char *pabyOut = static_cast<unsigned char *>(pBuffer);
    size_t nDone = 0;
    bool bFailedNow = false;
    while (nDone < nTotal)
    {
        const size_t nPiece = std::min(kMaxPiece, nTotal - nDone);
        bool bFailed = false;
        const size_t nGot =
            ReadBytes(pabyOut + nDone, static_cast<uInt>(nPiece), bFailed);
        nDone += nGot;
        if (bFailed)
            bFailedNow = true;
        if (nGot < nPiece || bFailed)
            break;
    }
    if (bFailedNow)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "In file %s, at line %d, decompression failed with "
                 "z_err = %d, return = %d",
                 __FILE__, __LINE__, m_nZErr, static_cast<int>(nDone / nSize));
    }
    return nDone / nSize;
}

// Decodes up to nLen bytes; returns how many were produced. bFailed tells
// that decoding failed during this call, for the caller to report.
size_t VUQGZipHandle::ReadBytes(unsigned char *pabyOut, uInt nLen,
                                bool &bFailed)
{
    if ((m_bZEOF && m_nIn == 0) || m_nZErr == Z_STREAM_END)
    {
        m_bZEOF = true;
        m_nIn = 0;
        return 0;
    }

    unsigned char *pStart = pabyOut;  // start of the output not yet in m_nCRC
    m_sStream.next_out = pabyOut;
    m_sStream.avail_out = nLen;

    while (m_sStream.avail_out != 0)
    {
        if (m_nTransparent)
        {
            uInt nRead = 0;
            const uInt n = std::min(m_sStream.avail_in, m_sStream.avail_out);
            if (n > 0)
            {
                memcpy(m_sStream.next_out, m_sStream.next_in, n);
                m_sStream.next_out += n;
                m_sStream.next_in += n;
                m_sStream.avail_out -= n;
                m_sStream.avail_in -= n;
                nRead += n;
            }
            if (m_sStream.avail_out > 0)
            {
                const vuq_l_offset nConsumed = m_nIn + nRead;
                const vuq_l_offset nLeft = m_nCompressedSize > nConsumed
                                               ? m_nCompressedSize - nConsumed
                                               : 0;
                const uInt nToRead = static_cast<uInt>(std::min<vuq_l_offset>(
                    nLeft, m_sStream.avail_out));
                const uInt nReadFromFile = static_cast<uInt>(
                    m_poBaseHandle->Read(m_sStream.next_out, 1, nToRead));
                m_sStream.avail_out -= nReadFromFile;
                m_sStream.next_out += nReadFromFile;
                nRead += nReadFromFile;
            }
            m_nIn += nRead;
            m_nOut += nRead;
            if (nRead < nLen)
            {
                m_bZEOF = true;
                m_nIn = 0;
            }
            return nRead;
        }

        if (m_sStream.avail_in == 0 && !m_bZEOF)
        {
            const vuq_l_offset nPosInBase = m_poBaseHandle->Tell();
            if (nPosInBase < m_nStartOff ||
                nPosInBase - m_nStartOff > m_nCompressedSize)
            {
                // The compressed size measured at construction no longer
                // holds: snapshots and positions cannot be trusted.
                QOXError(QE_Failure, QOXE_Generic,
                         "File size of underlying /vuqgzip/ file has changed");
                m_bZEOF = true;
                m_nIn = 0;
                VUQ_GZ_REPORT_RETURN(0);
                return 0;
            }
            if (m_pasSnapshots != nullptr)
            {
                VUQGZipSnapshot *psSnapshot =
                    &m_pasSnapshots[(nPosInBase - m_nStartOff) /
                                    m_nSnapshotInterval];
                if (psSnapshot->posInBaseHandle == 0 &&
                    inflateCopy(&psSnapshot->stream, &m_sStream) == Z_OK)
                {
                    psSnapshot->crc =
                        crc32(m_nCRC, pStart,
                              static_cast<uInt>(m_sStream.next_out - pStart));
                    psSnapshot->posInBaseHandle = nPosInBase;
                    psSnapshot->transparent = m_nTransparent;
                    psSnapshot->in = m_nIn;
                    psSnapshot->out = m_nOut;
                    if (m_nOut > m_nLastReadOffset)
                        m_nLastReadOffset = m_nOut;
                }
            }

            bool bSeekFailed = false;
            m_sStream.avail_in = static_cast<uInt>(VUQGZipReadBaseClamped(
                m_poBaseHandle, m_pabyInBuf, kGZipBufSize,
                m_nOffsetEndCompressedData, &bSeekFailed));
            if (bSeekFailed)
                QOXError(QE_Failure, QOXE_FileAccess, "Seek() failed");
            m_sStream.next_in = m_pabyInBuf;
            if (m_sStream.avail_in == 0)
            {
                m_bZEOF = true;
                if (m_poBaseHandle->Tell() != m_nOffsetEndCompressedData)
                {
                    m_nZErr = Z_ERRNO;
                    break;
                }
            }
        }

        m_nIn += m_sStream.avail_in;
        m_nOut += m_sStream.avail_out;
        m_nZErr = inflate(&m_sStream, Z_NO_FLUSH);
        m_nIn -= m_sStream.avail_in;
        m_nOut -= m_sStream.avail_out;

        // An empty ZIP member is the 2-byte empty deflate stream: nothing to
        // check.
        if (m_nZErr == Z_STREAM_END && m_nCompressedSize != 2)
        {
            m_nCRC = crc32(m_nCRC, pStart,
                           static_cast<uInt>(m_sStream.next_out - pStart));
            pStart = m_sStream.next_out;
            if (m_nExpectedCRC)
            {
                if (m_nExpectedCRC != m_nCRC)
                {
                    QOXError(QE_Failure, QOXE_FileAccess,
                             "CRC error. Got %X instead of %X",
                             static_cast<unsigned>(m_nCRC),
                             static_cast<unsigned>(m_nExpectedCRC));
                    m_nZErr = Z_DATA_ERROR;
                }
            }
            else
            {
                const uint32_t nReadCRC = GetLong();
                if (m_nZErr == Z_STREAM_END)
                {
                    if (nReadCRC != m_nCRC)
                    {
                        QOXError(QE_Failure, QOXE_FileAccess,
                                 "CRC error. Got %X instead of %X",
                                 static_cast<unsigned>(m_nCRC),
                                 static_cast<unsigned>(nReadCRC));
                        m_nZErr = Z_DATA_ERROR;
                    }
                    else
                    {
                        // The size field only holds the size of this member
                        // modulo 2^32: it is not checked.
                        GetLong();
                        // Concatenated members read as one stream.
                        if (m_nZErr == Z_STREAM_END)
                            CheckHeader();
                        if (m_nZErr == Z_OK)
                        {
                            inflateReset(&m_sStream);
                            m_nCRC = 0;
                        }
                    }
                }
            }
        }
        if (m_nZErr != Z_OK || m_bZEOF)
            break;
    }
    m_nCRC =
        crc32(m_nCRC, pStart, static_cast<uInt>(m_sStream.next_out - pStart));

    if (m_nZErr != Z_OK && m_nZErr != Z_STREAM_END)
    {
        m_bZEOF = true;
        m_nIn = 0;
        bFailed = true;
    }
    else if (m_nZErr == Z_STREAM_END && m_sStream.avail_out != 0)
    {
        // This read met the end of the data: Eof says so now, not only
        // after one more read.
        m_bZEOF = true;
        m_nIn = 0;
    }
    return nLen - m_sStream.avail_out;
}

size_t VUQGZipHandle::Write(const void *, size_t, size_t)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "VUQFWriteL is not supported on GZip streams");
    return 0;
}

int VUQGZipHandle::Eof()
{
    return (m_bZEOF && m_nIn == 0) || m_bReadOverflow;
}

int VUQGZipHandle::Flush()
{
    return 0;
}

int VUQGZipHandle::Close()
{
    return 0;
}

/* ------------------------------------------------------------------------ */
/*      VUQGZipFilesystemHandler                                            */
/* ------------------------------------------------------------------------ */

namespace
{

class VUQGZipFilesystemHandler final : public VUQFilesystemHandler
{
  public:
    VUQGZipFilesystemHandler() = default;
    ~VUQGZipFilesystemHandler() override;

    using VUQFilesystemHandler::Open;
    VUQVirtualHandle *Open(const char *pszFilename, const char *pszAccess,
                           bool bSetError,
                           const char *const *papszOptions) override;
    int Stat(const char *pszFilename, VUQStatRecord *pStatBuf,
             int nFlags) override;
    int Unlink(const char *pszFilename) override;
    int Rename(const char *oldpath, const char *newpath) override;
    int Mkdir(const char *pszDirname, long nMode) override;
    int Rmdir(const char *pszDirname) override;
    char **ReadDirEx(const char *pszDirname, int nMaxFiles) override;
    const char *GetOptions() override;

    VUQGZipHandle *OpenReadOnlyStream(const char *pszFilename,
                                      const char *pszAccess);
    void RememberStreamState(VUQGZipHandle *poHandle);

  private:
    QOXMutex *m_hMutex = nullptr;
    VUQGZipHandle *m_poCachedHandle = nullptr;
    bool m_bInSaveInfo = false;

    void DropCachedHandle();
    void RememberStreamStateLocked(VUQGZipHandle *poHandle);
};

VUQGZipFilesystemHandler *poGZipHandlerInstalled = nullptr;

// The handler that handles remember their state into: the one installed, as
// long as it is still the one the file manager gives for the prefix.
VUQGZipFilesystemHandler *GetGZipHandler()
{
    // After the file manager is gone there is nothing to remember into (and
    // asking it would build a new one).
    if (poGZipHandlerInstalled == nullptr)
        return nullptr;
    VUQFilesystemHandler *poHandler = VUQFileManager::GetHandler(kGZipPrefix);
    return poHandler == poGZipHandlerInstalled ? poGZipHandlerInstalled
                                               : nullptr;
}

VUQGZipFilesystemHandler::~VUQGZipFilesystemHandler()
{
    DropCachedHandle();
    if (m_hMutex != nullptr)
        QOXDestroyMutex(m_hMutex);
    if (poGZipHandlerInstalled == this)
        poGZipHandlerInstalled = nullptr;
}

void VUQGZipFilesystemHandler::DropCachedHandle()
{
    if (m_poCachedHandle != nullptr)
    {
        m_poCachedHandle->UnsetCanSaveInfo();
        delete m_poCachedHandle;
        m_poCachedHandle = nullptr;
    }
}

void VUQGZipFilesystemHandler::RememberStreamState(VUQGZipHandle *poHandle)
{
    QOXMutexHolder oHolder(&m_hMutex);
    RememberStreamStateLocked(poHandle);
}

void VUQGZipFilesystemHandler::RememberStreamStateLocked(
    VUQGZipHandle *poHandle)
{
    if (m_bInSaveInfo)
        return;
    m_bInSaveInfo = true;
    if (m_poCachedHandle == nullptr ||
        strcmp(m_poCachedHandle->GetBaseFileName(),
               poHandle->GetBaseFileName()) != 0 ||
        poHandle->GetFurthestSnapshot() >
            m_poCachedHandle->GetFurthestSnapshot())
    {
        VUQGZipHandle *poNewCached = poHandle->CloneWithSnapshots();
        DropCachedHandle();
        m_poCachedHandle = poNewCached;
        if (m_poCachedHandle != nullptr)
            m_poCachedHandle->ReleaseBaseHandle();
    }
    m_bInSaveInfo = false;
}

VUQGZipHandle *
VUQGZipFilesystemHandler::OpenReadOnlyStream(const char *pszFilename,
                                             const char *pszAccess)
{
    const char *pszBaseFilename = pszFilename + strlen(kGZipPrefix);
    VUQFilesystemHandler *poFSHandler =
        VUQFileManager::GetHandler(pszBaseFilename);

    QOXMutexHolder oHolder(&m_hMutex);

    if (m_poCachedHandle != nullptr &&
        strcmp(pszBaseFilename, m_poCachedHandle->GetBaseFileName()) == 0 &&
        EQUAL(pszAccess, "rb"))
    {
        // Reaching the base may come back here (a gzip file inside a gzip
        // file) and replace the cached handle: it is set aside meanwhile.
        VUQGZipHandle *poCached = m_poCachedHandle;
        m_poCachedHandle = nullptr;
        VUQGZipHandle *poHandle = nullptr;
        // Snapshots of a file that has since been replaced would decode
        // garbage: they are used only while the size still matches.
        VUQStatRecord sStat;
        if (VUQStatExL(pszBaseFilename, &sStat, VUQ_STAT_SIZE_FLAG) == 0 &&
            static_cast<vuq_l_offset>(sStat.st_size) ==
                poCached->GetCompressedSize())
            poHandle = poCached->CloneWithSnapshots();
        DropCachedHandle();
        m_poCachedHandle = poCached;
        if (poHandle != nullptr)
            return poHandle;
    }

    VUQVirtualHandle *poBase = poFSHandler->Open(pszBaseFilename, "rb");
    if (poBase == nullptr)
        return nullptr;

    unsigned char abySignature[2] = {0, 0};
    if (poBase->Read(abySignature, 1, 2) != 2 ||
        abySignature[0] != kGZipMagic[0] || abySignature[1] != kGZipMagic[1])
    {
        poBase->Close();
        delete poBase;
        return nullptr;
    }

    DropCachedHandle();

    auto poHandle = new VUQGZipHandle(poBase, pszBaseFilename);
    if (!poHandle->IsReady())
    {
        delete poHandle;
        return nullptr;
    }
    return poHandle;
}

VUQVirtualHandle *VUQGZipFilesystemHandler::Open(const char *pszFilename,
                                                 const char *pszAccess,
                                                 bool /* bSetError */,
                                                 const char *const *)
{
    if (!STARTS_WITH_CI(pszFilename, kGZipPrefix))
        return nullptr;

    if (strchr(pszAccess, 'w') != nullptr)
    {
        if (strchr(pszAccess, '+') != nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Write+update (w+) not supported for /vuqgzip, only "
                     "read-only or write-only.");
            return nullptr;
        }

        const char *pszBaseFilename = pszFilename + strlen(kGZipPrefix);
        {
            // The remembered decoder describes the content being replaced.
            QOXMutexHolder oHolder(&m_hMutex);
            if (m_poCachedHandle != nullptr &&
                strcmp(m_poCachedHandle->GetBaseFileName(), pszBaseFilename) ==
                    0)
                DropCachedHandle();
        }

        VUQFilesystemHandler *poFSHandler =
            VUQFileManager::GetHandler(pszBaseFilename);
        VUQVirtualHandle *poBase = poFSHandler->Open(pszBaseFilename, "wb");
        if (poBase == nullptr)
            return nullptr;
        const bool bRegularZLib = strchr(pszAccess, 'z') != nullptr;
        return VUQCreateGZipWritable(
            poBase, bRegularZLib ? kDeflateTypeZLib : kDeflateTypeGZip, TRUE);
    }

    VUQGZipHandle *poGZipHandle = OpenReadOnlyStream(pszFilename, pszAccess);
    if (poGZipHandle == nullptr)
        return nullptr;
    return VUQCreateBufferedReaderHandle(poGZipHandle);
}

int VUQGZipFilesystemHandler::Stat(const char *pszFilename,
                                   VUQStatRecord *pStatBuf, int nFlags)
{
    if (!STARTS_WITH_CI(pszFilename, kGZipPrefix))
        return -1;
    const char *pszBaseFilename = pszFilename + strlen(kGZipPrefix);

    QOXMutexHolder oHolder(&m_hMutex);

    memset(pStatBuf, 0, sizeof(VUQStatRecord));

    if (m_poCachedHandle != nullptr &&
        strcmp(pszBaseFilename, m_poCachedHandle->GetBaseFileName()) == 0 &&
        m_poCachedHandle->GetUncompressedSize() != 0)
    {
        pStatBuf->st_mode = VUQ_S_IFREG;
        pStatBuf->st_size =
            static_cast<off_t>(m_poCachedHandle->GetUncompressedSize());
        return 0;
    }

    int nRet = VUQStatExL(pszBaseFilename, pStatBuf, nFlags);
    if (nRet != 0 || (nFlags & VUQ_STAT_SIZE_FLAG) == 0)
        return nRet;

    // The side file saves decoding the whole stream, as long as it was
    // written for the file as it is now.
    const std::string osPropertiesFilename =
        std::string(pszBaseFilename) + ".properties";
    // A missing or odd side file is no error: it is read quietly, and only
    // its start (a real one has two short lines).
    VUQLFILE *fpProps = VUQFOpenL(osPropertiesFilename.c_str(), "rb");
    if (fpProps != nullptr)
    {
        std::string osProps(65536, '\0');
        osProps.resize(VUQFReadL(&osProps[0], 1, osProps.size(), fpProps));
        VUQFCloseL(fpProps);
        vuq_l_offset nCompressedSize = 0;
        vuq_l_offset nUncompressedSize = 0;
        char **papszLines = QSLTokenizeString2(osProps.c_str(), "\n", 0);
        for (char **papszIter = papszLines;
             papszIter != nullptr && *papszIter != nullptr; ++papszIter)
        {
            const char *pszLine = *papszIter;
            constexpr const char kCompressed[] = "compressed_size=";
            constexpr const char kUncompressed[] = "uncompressed_size=";
            if (STARTS_WITH_CI(pszLine, kCompressed))
            {
                const char *pszValue = pszLine + strlen(kCompressed);
                nCompressedSize = QOXScanUIntBig(
                    pszValue, static_cast<int>(strlen(pszValue)));
            }
            else if (STARTS_WITH_CI(pszLine, kUncompressed))
            {
                const char *pszValue = pszLine + strlen(kUncompressed);
                nUncompressedSize = QOXScanUIntBig(
                    pszValue, static_cast<int>(strlen(pszValue)));
            }
        }
        QSLDestroy(papszLines);

        if (nCompressedSize == static_cast<vuq_l_offset>(pStatBuf->st_size))
        {
            pStatBuf->st_size = static_cast<off_t>(nUncompressedSize);
            VUQGZipHandle *poHandle = OpenReadOnlyStream(pszFilename, "rb");
            if (poHandle != nullptr)
            {
                poHandle->SetUncompressedSize(nUncompressedSize);
                RememberStreamStateLocked(poHandle);
                delete poHandle;
            }
            return nRet;
        }
    }

    VUQGZipHandle *poHandle = OpenReadOnlyStream(pszFilename, "rb");
    if (poHandle == nullptr)
        return -1;
    poHandle->Seek(0, SEEK_END);
    pStatBuf->st_size = static_cast<off_t>(poHandle->Tell());
    poHandle->Seek(0, SEEK_SET);
    delete poHandle;
    return nRet;
}

int VUQGZipFilesystemHandler::Unlink(const char *)
{
    return -1;
}

int VUQGZipFilesystemHandler::Rename(const char *, const char *)
{
    return -1;
}

int VUQGZipFilesystemHandler::Mkdir(const char *, long)
{
    return -1;
}

int VUQGZipFilesystemHandler::Rmdir(const char *)
{
    return -1;
}

char **VUQGZipFilesystemHandler::ReadDirEx(const char *, int)
{
    return nullptr;
}

const char *VUQGZipFilesystemHandler::GetOptions()
{
    return kGZipOptions;
}

}  // namespace

static void VUQGZipRememberStreamState(VUQGZipHandle *poHandle)
{
    VUQGZipFilesystemHandler *poHandler = GetGZipHandler();
    if (poHandler != nullptr)
        poHandler->RememberStreamState(poHandle);
}

void VUQInstallGZipFileHandler()
{
    try
    {
        auto poHandler = new VUQGZipFilesystemHandler();
        poGZipHandlerInstalled = poHandler;
        VUQFileManager::InstallHandler(kGZipPrefix, poHandler);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
    }
}

/* ------------------------------------------------------------------------ */
/*      Writers shared pieces                                               */
/* ------------------------------------------------------------------------ */

namespace
{

// Accepts only seeks that do not move.
int VUQGZipWriteNoMoveSeek(vuq_l_offset nCurOffset, vuq_l_offset nOffset,
                           int nWhence)
{
    if (nOffset == 0 && (nWhence == SEEK_END || nWhence == SEEK_CUR))
        return 0;
    if (nWhence == SEEK_SET && nOffset == nCurOffset)
        return 0;
    QOXError(QE_Failure, QOXE_Unsupported,
             "Seeking on writable compressed data streams not supported.");
    return -1;
}

size_t VUQGZipWriteNoRead()
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "VUQFReadL is not supported on GZip write streams");
    return 0;
}

// Minimal gzip header: deflate, no flags, no time, Unix.
constexpr unsigned char kGZipWriteHeader[10] = {0x1f, 0x8b, 8, 0, 0,
                                                0,    0,    0, 0, 3};
// zlib header for a 32 KiB window at the default level.
constexpr unsigned char kZLibWriteHeader[2] = {0x78, 0x9c};

void VUQGZipPutLE32(unsigned char *pabyDst, uint32_t nValue)
{
    pabyDst[0] = static_cast<unsigned char>(nValue & 0xff);
    pabyDst[1] = static_cast<unsigned char>((nValue >> 8) & 0xff);
    pabyDst[2] = static_cast<unsigned char>((nValue >> 16) & 0xff);
    pabyDst[3] = static_cast<unsigned char>((nValue >> 24) & 0xff);
}

/* ------------------------------------------------------------------------ */
/*      VUQGZipWriteHandle: compression in the caller's thread              */
/* ------------------------------------------------------------------------ */

class VUQGZipWriteHandle final : public VUQVirtualHandle
{
  public:
    VUQGZipWriteHandle(VUQVirtualHandle *poBaseHandle, int nDeflateType,
                       bool bAutoCloseBaseHandle);
    ~VUQGZipWriteHandle() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override
    {
        return VUQGZipWriteNoMoveSeek(m_nCurOffset, nOffset, nWhence);
    }
    vuq_l_offset Tell() override
    {
        return m_nCurOffset;
    }
    size_t Read(void *, size_t, size_t) override
    {
        return VUQGZipWriteNoRead();
    }
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override
    {
        return 1;
    }
    int Flush() override
    {
        return 0;
    }
    int Close() override;

  private:
    VUQVirtualHandle *m_poBaseHandle = nullptr;
    z_stream m_sStream{};
    unsigned char *m_pabyInBuf = nullptr;
    unsigned char *m_pabyOutBuf = nullptr;
    bool m_bCompressActive = false;
    // A write to the base failed: the stream has a hole, so later writes
    // and the close fail too.
    bool m_bHasErrored = false;
    vuq_l_offset m_nCurOffset = 0;
    uLong m_nCRC = 0;
    int m_nDeflateType = kDeflateTypeGZip;
    bool m_bAutoCloseBaseHandle = false;
};

VUQGZipWriteHandle::VUQGZipWriteHandle(VUQVirtualHandle *poBaseHandle,
                                       int nDeflateType,
                                       bool bAutoCloseBaseHandle)
    : m_poBaseHandle(poBaseHandle),
      m_pabyInBuf(static_cast<unsigned char *>(QOXMalloc(kGZipBufSize))),
      m_pabyOutBuf(static_cast<unsigned char *>(QOXMalloc(kGZipBufSize))),
      m_nCRC(crc32(0L, nullptr, 0)), m_nDeflateType(nDeflateType),
      m_bAutoCloseBaseHandle(bAutoCloseBaseHandle)
{
    m_sStream.next_in = m_pabyInBuf;
    if (deflateInit2(&m_sStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                     m_nDeflateType == kDeflateTypeZLib ? MAX_WBITS
                                                        : -MAX_WBITS,
                     8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    if (m_nDeflateType == kDeflateTypeGZip)
        m_poBaseHandle->Write(kGZipWriteHeader, 1, sizeof(kGZipWriteHeader));
    m_bCompressActive = true;
}

VUQGZipWriteHandle::~VUQGZipWriteHandle()
{
    if (m_bCompressActive)
        VUQGZipWriteHandle::Close();
    else if (m_bAutoCloseBaseHandle)
        delete m_poBaseHandle;  // never set up, but still ours
    VUQFree(m_pabyInBuf);
    VUQFree(m_pabyOutBuf);
}

size_t VUQGZipWriteHandle::Write(const void *pBuffer, size_t nSize,
                                 size_t nCount)
{
    const size_t nBytesToWrite = nSize * nCount;
    const unsigned char *pabyIn = static_cast<const unsigned char *>(pBuffer);

    for (size_t nOffset = 0; nOffset < nBytesToWrite;)
    {
        const uInt nChunk = static_cast<uInt>(
            std::min<size_t>(UINT_MAX, nBytesToWrite - nOffset));
        m_nCRC = crc32(m_nCRC, pabyIn + nOffset, nChunk);
        nOffset += nChunk;
    }

    if (!m_bCompressActive || m_bHasErrored)
        return 0;

    size_t nNextByte = 0;
    while (nNextByte < nBytesToWrite)
    {
        m_sStream.next_out = m_pabyOutBuf;
        m_sStream.avail_out = static_cast<uInt>(kGZipBufSize);

        if (m_sStream.avail_in > 0)
            memmove(m_pabyInBuf, m_sStream.next_in, m_sStream.avail_in);

        const uInt nNewBytes = static_cast<uInt>(
            std::min<size_t>(kGZipBufSize - m_sStream.avail_in,
                             nBytesToWrite - nNextByte));
        memcpy(m_pabyInBuf + m_sStream.avail_in, pabyIn + nNextByte,
               nNewBytes);
        m_sStream.next_in = m_pabyInBuf;
        m_sStream.avail_in += nNewBytes;

        deflate(&m_sStream, Z_NO_FLUSH);

        const size_t nOutBytes = kGZipBufSize - m_sStream.avail_out;
        if (nOutBytes > 0 &&
            m_poBaseHandle->Write(m_pabyOutBuf, 1, nOutBytes) < nOutBytes)
        {
            m_bHasErrored = true;
            return 0;
        }

        nNextByte += nNewBytes;
        m_nCurOffset += nNewBytes;
    }
    return nCount;
}

int VUQGZipWriteHandle::Close()
{
    if (!m_bCompressActive)
        return 0;
    m_bCompressActive = false;

    int nRet = m_bHasErrored ? -1 : 0;
    // What deflate still holds may exceed one output buffer: finish in as
    // many steps as it takes.
    int nZRet = Z_OK;
    while (nRet == 0)
    {
        m_sStream.next_out = m_pabyOutBuf;
        m_sStream.avail_out = static_cast<uInt>(kGZipBufSize);
        nZRet = deflate(&m_sStream, Z_FINISH);
        const size_t nOutBytes = kGZipBufSize - m_sStream.avail_out;
        if (m_poBaseHandle->Write(m_pabyOutBuf, 1, nOutBytes) < nOutBytes)
            nRet = -1;
        else if (nZRet != Z_OK)
            break;
    }
    if (nZRet != Z_STREAM_END)
        nRet = -1;
    deflateEnd(&m_sStream);

    if (nRet == 0 && m_nDeflateType == kDeflateTypeGZip)
    {
        unsigned char abyTrailer[8];
        VUQGZipPutLE32(abyTrailer, static_cast<uint32_t>(m_nCRC));
        VUQGZipPutLE32(abyTrailer + 4, static_cast<uint32_t>(m_nCurOffset));
        if (m_poBaseHandle->Write(abyTrailer, 1, 8) < 8)
            nRet = -1;
    }

    if (m_bAutoCloseBaseHandle)
    {
        if (nRet == 0)
            nRet = m_poBaseHandle->Close();
        delete m_poBaseHandle;
        m_poBaseHandle = nullptr;
    }
    return nRet;
}

/* ------------------------------------------------------------------------ */
/*      VUQGZipWriteHandleMT: chunks compressed on worker threads           */
/* ------------------------------------------------------------------------ */

// Every chunk is compressed on its own and ends on a byte boundary with the
// compressor state reset, so the chunks concatenate into one deflate
// stream. The checksum of the whole (CRC-32 for gzip, Adler-32 for zlib) is
// computed per chunk in parallel and combined in order.
class VUQGZipWriteHandleMT final : public VUQVirtualHandle
{
  public:
    VUQGZipWriteHandleMT(VUQVirtualHandle *poBaseHandle, int nDeflateType,
                         bool bAutoCloseBaseHandle, int nThreads,
                         size_t nChunkSize);
    ~VUQGZipWriteHandleMT() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override
    {
        return VUQGZipWriteNoMoveSeek(m_nCurOffset, nOffset, nWhence);
    }
    vuq_l_offset Tell() override
    {
        return m_nCurOffset;
    }
    size_t Read(void *, size_t, size_t) override
    {
        return VUQGZipWriteNoRead();
    }
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override
    {
        return 1;
    }
    int Flush() override
    {
        return 0;
    }
    int Close() override;

  private:
    struct Job
    {
        VUQGZipWriteHandleMT *pParent = nullptr;
        std::string *pBuffer = nullptr;
        int nSeqNumber = 0;
        bool bFinish = false;
        bool bInCRCComputation = false;
        std::string sCompressedData{};
        uLong nCRC = 0;
    };

    VUQVirtualHandle *m_poBaseHandle = nullptr;
    vuq_l_offset m_nCurOffset = 0;
    uLong m_nCRC = 0;
    int m_nDeflateType = kDeflateTypeGZip;
    bool m_bAutoCloseBaseHandle = false;
    int m_nThreads = 0;
    std::unique_ptr<QOXWorkerThreadPool> m_poPool{};
    std::list<std::string *> m_aposBuffers{};
    std::string *m_pCurBuffer = nullptr;
    std::mutex m_oMutex{};
    int m_nSeqNumberGenerated = 0;
    int m_nSeqNumberExpected = 0;
    int m_nSeqNumberExpectedCRC = 0;
    size_t m_nChunkSize = 0;
    bool m_bHasErrored = false;
    std::list<Job *> m_apoFinishedJobs{};
    std::list<Job *> m_apoCRCFinishedJobs{};
    std::list<Job *> m_apoFreeJobs{};

    // Storage of every job and buffer ever made; the lists above only point
    // into it, so nothing leaks whatever state a failure leaves them in.
    std::vector<std::unique_ptr<Job>> m_apoAllJobs{};
    std::vector<std::unique_ptr<std::string>> m_apoAllBuffers{};

    bool HasChecksum() const
    {
        return m_nDeflateType != kDeflateTypeRaw;
    }
    Job *GetJobObject();
    bool ProcessCompletedJobs();
    static void DeflateCompress(void *pData);
    static void CRCCompute(void *pData);
};

VUQGZipWriteHandleMT::VUQGZipWriteHandleMT(VUQVirtualHandle *poBaseHandle,
                                           int nDeflateType,
                                           bool bAutoCloseBaseHandle,
                                           int nThreads, size_t nChunkSize)
    : m_poBaseHandle(poBaseHandle), m_nDeflateType(nDeflateType),
      m_bAutoCloseBaseHandle(bAutoCloseBaseHandle), m_nThreads(nThreads),
      m_nChunkSize(nChunkSize)
{
    m_nCRC = m_nDeflateType == kDeflateTypeZLib ? adler32(0L, nullptr, 0) : 0;
    for (int i = 0; i < m_nThreads + 1; i++)
    {
        m_apoAllBuffers.emplace_back(new std::string());
        m_aposBuffers.push_back(m_apoAllBuffers.back().get());
    }
    if (m_nDeflateType == kDeflateTypeGZip)
        m_poBaseHandle->Write(kGZipWriteHeader, 1, sizeof(kGZipWriteHeader));
    else if (m_nDeflateType == kDeflateTypeZLib)
        m_poBaseHandle->Write(kZLibWriteHeader, 1, sizeof(kZLibWriteHeader));
}

VUQGZipWriteHandleMT::~VUQGZipWriteHandleMT()
{
    VUQGZipWriteHandleMT::Close();
    // Jobs still queued after a failure reference the storage below.
    m_poPool.reset();
}

VUQGZipWriteHandleMT::Job *VUQGZipWriteHandleMT::GetJobObject()
{
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        if (!m_apoFreeJobs.empty())
        {
            Job *psJob = m_apoFreeJobs.back();
            m_apoFreeJobs.pop_back();
            psJob->sCompressedData.clear();
            psJob->bInCRCComputation = false;
            psJob->bFinish = false;
            return psJob;
        }
    }
    m_apoAllJobs.emplace_back(new Job());
    return m_apoAllJobs.back().get();
}

// Appends to sOut what deflate gives for one flush mode, in 64 KiB steps
// until it has given everything.
static void VUQGZipDeflateFlush(z_stream *psStream, std::string &sOut,
                                size_t &nRealSize, int nFlush)
{
    while (true)
    {
        sOut.resize(nRealSize + kGZipBufSize);
        psStream->avail_out = static_cast<uInt>(kGZipBufSize);
        psStream->next_out =
            reinterpret_cast<Bytef *>(&sOut[0]) + nRealSize;
        const int nRet = deflate(psStream, nFlush);
        nRealSize += kGZipBufSize - psStream->avail_out;
        if (nFlush == Z_FINISH ? nRet != Z_OK : psStream->avail_out != 0)
            break;
    }
}

void VUQGZipWriteHandleMT::DeflateCompress(void *pData)
{
    Job *psJob = static_cast<Job *>(pData);

    z_stream sStream{};
    sStream.avail_in = static_cast<uInt>(psJob->pBuffer->size());
    sStream.next_in = reinterpret_cast<Bytef *>(&(*psJob->pBuffer)[0]);
    deflateInit2(&sStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                 Z_DEFAULT_STRATEGY);

    size_t nRealSize = 0;
    while (sStream.avail_in > 0)
    {
        psJob->sCompressedData.resize(nRealSize + kGZipBufSize);
        sStream.avail_out = static_cast<uInt>(kGZipBufSize);
        sStream.next_out =
            reinterpret_cast<Bytef *>(&psJob->sCompressedData[0]) + nRealSize;
        deflate(&sStream, Z_NO_FLUSH);
        nRealSize += kGZipBufSize - sStream.avail_out;
    }

    // A sync flush then a full flush: the chunk ends on a byte boundary with
    // the dictionary reset, and the 9-byte marker they leave lets parallel
    // decompressors find chunk boundaries.
    VUQGZipDeflateFlush(&sStream, psJob->sCompressedData, nRealSize,
                        Z_SYNC_FLUSH);
    VUQGZipDeflateFlush(&sStream, psJob->sCompressedData, nRealSize,
                        Z_FULL_FLUSH);
    if (psJob->bFinish)
        VUQGZipDeflateFlush(&sStream, psJob->sCompressedData, nRealSize,
                            Z_FINISH);
    psJob->sCompressedData.resize(nRealSize);
    deflateEnd(&sStream);

    std::lock_guard<std::mutex> oLock(psJob->pParent->m_oMutex);
    psJob->pParent->m_apoFinishedJobs.push_back(psJob);
}

void VUQGZipWriteHandleMT::CRCCompute(void *pData)
{
    Job *psJob = static_cast<Job *>(pData);
    const Bytef *pabyData =
        reinterpret_cast<const Bytef *>(psJob->pBuffer->data());
    const uInt nLen = static_cast<uInt>(psJob->pBuffer->size());
    psJob->nCRC = psJob->pParent->m_nDeflateType == kDeflateTypeZLib
                      ? adler32(adler32(0L, nullptr, 0), pabyData, nLen)
                      : crc32(0L, pabyData, nLen);

    std::lock_guard<std::mutex> oLock(psJob->pParent->m_oMutex);
    psJob->pParent->m_apoCRCFinishedJobs.push_back(psJob);
}

// Writes compressed chunks in order and folds their checksums in order;
// buffers and job records go back to the free lists once both are done.
// False when the base handle refused bytes.
bool VUQGZipWriteHandleMT::ProcessCompletedJobs()
{
    std::unique_lock<std::mutex> oLock(m_oMutex);
    bool bDoItAgain = true;
    while (bDoItAgain)
    {
        bDoItAgain = false;

        if (HasChecksum())
        {
            for (Job *psJob : m_apoFinishedJobs)
            {
                if (!psJob->bInCRCComputation)
                {
                    psJob->bInCRCComputation = true;
                    oLock.unlock();
                    if (m_poPool == nullptr ||
                        !m_poPool->SubmitJob(CRCCompute, psJob))
                        CRCCompute(psJob);
                    oLock.lock();
                }
            }
        }

        for (auto oIter = m_apoFinishedJobs.begin();
             oIter != m_apoFinishedJobs.end(); ++oIter)
        {
            Job *psJob = *oIter;
            if (psJob->nSeqNumber != m_nSeqNumberExpected)
                continue;
            m_apoFinishedJobs.erase(oIter);
            m_nSeqNumberExpected++;

            oLock.unlock();
            const size_t nToWrite = psJob->sCompressedData.size();
            const bool bOK =
                m_poBaseHandle->Write(psJob->sCompressedData.data(), 1,
                                      nToWrite) == nToWrite;
            oLock.lock();
            if (!HasChecksum())
            {
                m_aposBuffers.push_back(psJob->pBuffer);
                psJob->pBuffer = nullptr;
                m_apoFreeJobs.push_back(psJob);
            }
            if (!bOK)
                return false;
            bDoItAgain = true;
            break;
        }

        if (HasChecksum())
        {
            for (auto oIter = m_apoCRCFinishedJobs.begin();
                 oIter != m_apoCRCFinishedJobs.end(); ++oIter)
            {
                Job *psJob = *oIter;
                if (psJob->nSeqNumber != m_nSeqNumberExpectedCRC)
                    continue;
                m_apoCRCFinishedJobs.erase(oIter);
                m_nSeqNumberExpectedCRC++;

                const size_t nLen = psJob->pBuffer->size();
                if (nLen > 0)
                {
                    m_nCRC = m_nDeflateType == kDeflateTypeZLib
                                 ? adler32_combine(m_nCRC, psJob->nCRC,
                                                   static_cast<z_off_t>(nLen))
                                 : crc32_combine(m_nCRC, psJob->nCRC,
                                                 static_cast<z_off_t>(nLen));
                }
                m_aposBuffers.push_back(psJob->pBuffer);
                psJob->pBuffer = nullptr;
                m_apoFreeJobs.push_back(psJob);
                bDoItAgain = true;
                break;
            }
        }
    }
    return true;
}

size_t VUQGZipWriteHandleMT::Write(const void *pBuffer, size_t nSize,
                                   size_t nCount)
{
    if (m_bHasErrored || m_poBaseHandle == nullptr)
        return 0;

    const char *pszBuffer = static_cast<const char *>(pBuffer);
    size_t nBytesToWrite = nSize * nCount;
    while (nBytesToWrite > 0)
    {
        if (m_pCurBuffer == nullptr)
        {
            while (true)
            {
                {
                    std::lock_guard<std::mutex> oLock(m_oMutex);
                    if (!m_aposBuffers.empty())
                    {
                        m_pCurBuffer = m_aposBuffers.back();
                        m_aposBuffers.pop_back();
                        break;
                    }
                }
                if (m_poPool)
                    m_poPool->WaitEvent();
                if (!ProcessCompletedJobs())
                {
                    m_bHasErrored = true;
                    return 0;
                }
            }
            m_pCurBuffer->clear();
        }

        const size_t nConsumed =
            std::min(nBytesToWrite, m_nChunkSize - m_pCurBuffer->size());
        m_pCurBuffer->append(pszBuffer, nConsumed);
        m_nCurOffset += nConsumed;
        pszBuffer += nConsumed;
        nBytesToWrite -= nConsumed;

        if (m_pCurBuffer->size() == m_nChunkSize)
        {
            if (m_poPool == nullptr)
            {
                m_poPool.reset(new QOXWorkerThreadPool());
                if (!m_poPool->Setup(m_nThreads, nullptr, nullptr, false))
                {
                    m_bHasErrored = true;
                    m_poPool.reset();
                    return 0;
                }
            }
            Job *psJob = GetJobObject();
            psJob->pParent = this;
            psJob->pBuffer = m_pCurBuffer;
            psJob->nSeqNumber = m_nSeqNumberGenerated++;
            m_pCurBuffer = nullptr;
            if (!m_poPool->SubmitJob(DeflateCompress, psJob))
                DeflateCompress(psJob);
        }
    }
    return nCount;
}

int VUQGZipWriteHandleMT::Close()
{
    if (m_poBaseHandle == nullptr)
        return 0;

    int nRet = m_bHasErrored ? -1 : 0;

    if (m_pCurBuffer == nullptr)
    {
        m_apoAllBuffers.emplace_back(new std::string());
        m_pCurBuffer = m_apoAllBuffers.back().get();
    }
    {
        Job *psJob = GetJobObject();
        psJob->bFinish = true;
        psJob->pParent = this;
        psJob->pBuffer = m_pCurBuffer;
        psJob->nSeqNumber = m_nSeqNumberGenerated;
        m_pCurBuffer = nullptr;
        DeflateCompress(psJob);
    }

    if (m_poPool)
        m_poPool->WaitCompletion(0);
    if (!ProcessCompletedJobs())
    {
        nRet = -1;
    }
    else if (HasChecksum())
    {
        // The checksum jobs of the last chunks were only submitted by the
        // pass above.
        if (m_poPool)
            m_poPool->WaitCompletion(0);
        if (!ProcessCompletedJobs())
            nRet = -1;
    }

    if (m_nDeflateType == kDeflateTypeGZip)
    {
        unsigned char abyTrailer[8];
        VUQGZipPutLE32(abyTrailer, static_cast<uint32_t>(m_nCRC));
        VUQGZipPutLE32(abyTrailer + 4, static_cast<uint32_t>(m_nCurOffset));
        if (m_poBaseHandle->Write(abyTrailer, 1, 8) < 8)
            nRet = -1;
    }
    else if (m_nDeflateType == kDeflateTypeZLib)
    {
        const uint32_t nAdler = static_cast<uint32_t>(m_nCRC);
        const unsigned char abyTrailer[4] = {
            static_cast<unsigned char>(nAdler >> 24),
            static_cast<unsigned char>((nAdler >> 16) & 0xff),
            static_cast<unsigned char>((nAdler >> 8) & 0xff),
            static_cast<unsigned char>(nAdler & 0xff)};
        if (m_poBaseHandle->Write(abyTrailer, 1, 4) < 4)
            nRet = -1;
    }

    if (m_bAutoCloseBaseHandle)
    {
        const int nRetClose = m_poBaseHandle->Close();
        if (nRet == 0)
            nRet = nRetClose;
        delete m_poBaseHandle;
    }
    m_poBaseHandle = nullptr;
    return nRet;
}

}  // namespace

VUQVirtualHandle *VUQCreateGZipWritable(VUQVirtualHandle *poBaseHandle,
                                        int nDeflateType,
                                        int bAutoCloseBaseHandle)
{
    if (poBaseHandle == nullptr)
        return nullptr;
    try
    {
        const char *pszThreads =
            QOXGetConfigOption("VOXA_NUM_THREADS", nullptr);
        if (pszThreads != nullptr)
        {
            int nThreads = EQUAL(pszThreads, "ALL_CPUS") ? QOXGetNumCPUs()
                                                         : atoi(pszThreads);
            nThreads = std::min(nThreads, 128);
            if (nThreads > 1)
            {
                const char *pszChunkSize = QOXGetConfigOption(
                    "QOX_VUQL_DEFLATE_CHUNK_SIZE", "1024K");
                uint64_t nChunkSize = static_cast<uint64_t>(
                    std::max(0, atoi(pszChunkSize)));
                if (strchr(pszChunkSize, 'K'))
                    nChunkSize *= 1024;
                else if (strchr(pszChunkSize, 'M'))
                    nChunkSize *= 1024 * 1024;
                nChunkSize = std::max<uint64_t>(32 * 1024, nChunkSize);
                nChunkSize = std::min<uint64_t>(UINT_MAX, nChunkSize);
                return new VUQGZipWriteHandleMT(
                    poBaseHandle, nDeflateType, bAutoCloseBaseHandle != 0,
                    nThreads, static_cast<size_t>(nChunkSize));
            }
        }
        return new VUQGZipWriteHandle(poBaseHandle, nDeflateType,
                                      bAutoCloseBaseHandle != 0);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
    }
    if (bAutoCloseBaseHandle)
        delete poBaseHandle;
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Memory-to-memory compression                                        */
/* ------------------------------------------------------------------------ */

void *QOXZLibDeflate(const void *ptr, size_t nBytes, int nLevel, void *outptr,
                     size_t nOutAvailableBytes, size_t *pnOutBytes)
{
    if (pnOutBytes != nullptr)
        *pnOutBytes = 0;

    size_t nTmpSize = 0;
    void *pTmp = nullptr;
    if (outptr == nullptr)
    {
        nTmpSize = 32 + nBytes * 2;
        pTmp = VUQMalloc(nTmpSize);
        if (pTmp == nullptr)
            return nullptr;
    }
    else
    {
        pTmp = outptr;
        nTmpSize = nOutAvailableBytes;
    }

    z_stream strm{};
    if (deflateInit(&strm, nLevel < 0 ? Z_DEFAULT_COMPRESSION : nLevel) !=
        Z_OK)
    {
        if (pTmp != outptr)
            VUQFree(pTmp);
        return nullptr;
    }
    strm.avail_in = static_cast<uInt>(nBytes);
    strm.next_in = reinterpret_cast<Bytef *>(const_cast<void *>(ptr));
    strm.avail_out = static_cast<uInt>(nTmpSize);
    strm.next_out = static_cast<Bytef *>(pTmp);
    const int ret = deflate(&strm, Z_FINISH);
    if (ret != Z_STREAM_END)
    {
        deflateEnd(&strm);
        if (pTmp != outptr)
            VUQFree(pTmp);
        return nullptr;
    }
    if (pnOutBytes != nullptr)
        *pnOutBytes = nTmpSize - strm.avail_out;
    deflateEnd(&strm);
    return pTmp;
}

void *QOXZLibInflate(const void *ptr, size_t nBytes, void *outptr,
                     size_t nOutAvailableBytes, size_t *pnOutBytes)
{
    if (pnOutBytes != nullptr)
        *pnOutBytes = 0;

    z_stream strm{};
    strm.avail_in = static_cast<uInt>(nBytes);
    strm.next_in = reinterpret_cast<Bytef *>(const_cast<void *>(ptr));
    const unsigned char *pabyIn = static_cast<const unsigned char *>(ptr);
    const bool bGZip = nBytes > 2 && pabyIn[0] == kGZipMagic[0] &&
                       pabyIn[1] == kGZipMagic[1];
    if (inflateInit2(&strm, bGZip ? MAX_WBITS + 16 : MAX_WBITS) != Z_OK)
        return nullptr;

    size_t nTmpSize = 0;
    char *pszTmp = nullptr;
    if (outptr == nullptr)
    {
        nTmpSize = 2 * nBytes;
        pszTmp = static_cast<char *>(VUQMalloc(nTmpSize + 1));
        if (pszTmp == nullptr)
        {
            inflateEnd(&strm);
            return nullptr;
        }
    }
    else
    {
        pszTmp = static_cast<char *>(outptr);
        nTmpSize = nOutAvailableBytes;
    }

    strm.avail_out = static_cast<uInt>(nTmpSize);
    strm.next_out = reinterpret_cast<Bytef *>(pszTmp);

    int ret = Z_OK;
    while (true)
    {
        ret = inflate(&strm, Z_FINISH);
        // Growing helps only when the output is what ran out; a stream cut
        // short runs out of input instead and would grow forever.
        if (ret == Z_BUF_ERROR && pszTmp != outptr && strm.avail_out == 0)
        {
            const size_t nAlreadyWritten = nTmpSize;
            nTmpSize = std::max<size_t>(1, nTmpSize * 2);
            char *pszTmpNew =
                static_cast<char *>(VUQRealloc(pszTmp, nTmpSize + 1));
            if (pszTmpNew == nullptr)
            {
                VUQFree(pszTmp);
                inflateEnd(&strm);
                return nullptr;
            }
            pszTmp = pszTmpNew;
            strm.avail_out = static_cast<uInt>(nTmpSize - nAlreadyWritten);
            strm.next_out =
                reinterpret_cast<Bytef *>(pszTmp + nAlreadyWritten);
        }
        else
        {
            break;
        }
    }

    if (ret == Z_OK || ret == Z_STREAM_END)
    {
        const size_t nOutBytes = nTmpSize - strm.avail_out;
        if (pszTmp != outptr || nOutBytes < nTmpSize)
            pszTmp[nOutBytes] = '\0';
        inflateEnd(&strm);
        if (pnOutBytes != nullptr)
            *pnOutBytes = nOutBytes;
        return pszTmp;
    }

    if (pszTmp != outptr)
        VUQFree(pszTmp);
    inflateEnd(&strm);
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      ZIP archives: reading through the archive base                      */
/* ------------------------------------------------------------------------ */

namespace
{

constexpr const char kZipPrefix[] = "/vuqzip/";

class VUQZipEntryFileOffset final : public VUQArchiveEntryFileOffset
{
  public:
    explicit VUQZipEntryFileOffset(const unz_file_pos &sPos) : m_sPos(sPos)
    {
    }
    ~VUQZipEntryFileOffset() override;

    unz_file_pos m_sPos;
};

VUQZipEntryFileOffset::~VUQZipEntryFileOffset() = default;

class VUQZipReader final : public VUQArchiveReader
{
  public:
    explicit VUQZipReader(const char *pszZipFileName)
        : m_hUnzip(qox_unzOpen(pszZipFileName))
    {
    }
    ~VUQZipReader() override;

    bool IsValid() const
    {
        return m_hUnzip != nullptr;
    }
    unzFile GetUnzFileHandle()
    {
        return m_hUnzip;
    }

    int GotoFirstEntry() override;
    int GotoNextEntry() override;
    VUQArchiveEntryFileOffset *GetEntryFileOffset() override
    {
        return new VUQZipEntryFileOffset(m_sFilePos);
    }
    vuq_l_offset GetEntrySize() override
    {
        return m_nNextFileSize;
    }
    QOXString GetEntryName() override
    {
        return m_osNextFileName;
    }
    int64_t GetEntryModifiedTime() override
    {
        return m_nModifiedTime;
    }
    int GotoFileOffset(VUQArchiveEntryFileOffset *pOffset) override;

  private:
    unzFile m_hUnzip = nullptr;
    unz_file_pos m_sFilePos{};
    vuq_l_offset m_nNextFileSize = 0;
    QOXString m_osNextFileName{};
    int64_t m_nModifiedTime = 0;

    bool SetInfo();
};

VUQZipReader::~VUQZipReader()
{
    if (m_hUnzip != nullptr)
        qox_unzClose(m_hUnzip);
}

// Loads name, size and time of the member the archive is positioned on.
bool VUQZipReader::SetInfo()
{
    char szFileName[8193] = {};
    unz_file_info sInfo;
    if (qox_unzGetCurrentFileInfo(m_hUnzip, &sInfo, szFileName,
                                  sizeof(szFileName) - 1, nullptr, 0, nullptr,
                                  0) != UNZ_OK)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "qox_unzGetCurrentFileInfo failed");
        qox_unzGetFilePos(m_hUnzip, &m_sFilePos);
        return false;
    }
    szFileName[sizeof(szFileName) - 1] = '\0';
    m_osNextFileName = szFileName;
    m_nNextFileSize = sInfo.uncompressed_size;

    struct tm sTime;
    memset(&sTime, 0, sizeof(sTime));
    sTime.tm_sec = sInfo.tmu_date.tm_sec;
    sTime.tm_min = sInfo.tmu_date.tm_min;
    sTime.tm_hour = sInfo.tmu_date.tm_hour;
    sTime.tm_mday = sInfo.tmu_date.tm_mday;
    sTime.tm_mon = sInfo.tmu_date.tm_mon;
    sTime.tm_year = sInfo.tmu_date.tm_year - 1900;
    m_nModifiedTime = QOXYMDHMSToUnixTime(&sTime);

    qox_unzGetFilePos(m_hUnzip, &m_sFilePos);
    return true;
}

int VUQZipReader::GotoFirstEntry()
{
    if (m_hUnzip == nullptr || qox_unzGoToFirstFile(m_hUnzip) != UNZ_OK)
        return FALSE;
    return SetInfo();
}

int VUQZipReader::GotoNextEntry()
{
    if (m_hUnzip == nullptr || qox_unzGoToNextFile(m_hUnzip) != UNZ_OK)
        return FALSE;
    return SetInfo();
}

int VUQZipReader::GotoFileOffset(VUQArchiveEntryFileOffset *pOffset)
{
    VUQZipEntryFileOffset *poOffset =
        static_cast<VUQZipEntryFileOffset *>(pOffset);
    if (m_hUnzip == nullptr ||
        qox_unzGoToFilePos(m_hUnzip, &poOffset->m_sPos) != UNZ_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, "GotoFileOffset failed");
        return FALSE;
    }
    return SetInfo();
}

class VUQZipWriteHandle;

/* ------------------------------------------------------------------------ */
/*      VUQZipFilesystemHandler                                             */
/* ------------------------------------------------------------------------ */

class VUQZipFilesystemHandler final : public VUQArchiveFilesystemHandler
{
  public:
    VUQZipFilesystemHandler() = default;
    ~VUQZipFilesystemHandler() override;

    using VUQFilesystemHandler::Open;
    VUQVirtualHandle *Open(const char *pszFilename, const char *pszAccess,
                           bool bSetError,
                           const char *const *papszOptions) override;
    int Stat(const char *pszFilename, VUQStatRecord *pStatBuf,
             int nFlags) override;
    int Mkdir(const char *pszDirname, long nMode) override;
    char **ReadDirEx(const char *pszDirname, int nMaxFiles) override;
    const char *GetOptions() override
    {
        return kGZipOptions;
    }

    const char *GetHandlerPrefix() const override
    {
        return "/vuqzip";
    }
    std::vector<QOXString> GetArchiveExtensions() const override;
    VUQArchiveReader *CreateArchiveReader(const char *pszZipFileName) override;

    void RemoveFromMap(VUQZipWriteHandle *poHandle);

  private:
    std::map<std::string, VUQZipWriteHandle *> m_oMapZipWriteHandles{};

    bool IsBeingWritten(const char *pszZipFilename);
    VUQVirtualHandle *OpenForWrite(const char *pszFilename,
                                   const char *pszAccess);
    VUQVirtualHandle *OpenForWriteLocked(const char *pszFilename,
                                         const char *pszAccess);
};

/* ------------------------------------------------------------------------ */
/*      VUQZipWriteHandle                                                   */
/* ------------------------------------------------------------------------ */

// One class, two roles: the archive being written (with the writer handle)
// and the member being written in it (with its archive as parent).
class VUQZipWriteHandle final : public VUQVirtualHandle
{
  public:
    VUQZipWriteHandle(VUQZipFilesystemHandler *poFS, void *hZIP,
                      VUQZipWriteHandle *poParent)
        : m_poFS(poFS), m_hZIP(hZIP), m_poParent(poParent)
    {
    }
    ~VUQZipWriteHandle() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override;
    vuq_l_offset Tell() override
    {
        return m_nCurOffset;
    }
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Flush() override
    {
        return 0;
    }
    int Close() override;

    void *GetHandle()
    {
        return m_hZIP;
    }
    VUQZipWriteHandle *GetChildInWriting()
    {
        return m_poChildInWriting;
    }
    void StartNewFile(VUQZipWriteHandle *poChild)
    {
        m_poChildInWriting = poChild;
    }
    void SetAutoDeleteParent()
    {
        m_bAutoDeleteParent = true;
    }

  private:
    VUQZipFilesystemHandler *m_poFS = nullptr;
    void *m_hZIP = nullptr;
    VUQZipWriteHandle *m_poChildInWriting = nullptr;
    VUQZipWriteHandle *m_poParent = nullptr;
    bool m_bAutoDeleteParent = false;
    vuq_l_offset m_nCurOffset = 0;
};

VUQZipWriteHandle::~VUQZipWriteHandle()
{
    VUQZipWriteHandle::Close();
}

int VUQZipWriteHandle::Seek(vuq_l_offset nOffset, int nWhence)
{
    if (nOffset == 0 && (nWhence == SEEK_END || nWhence == SEEK_CUR))
        return 0;
    if (nWhence == SEEK_SET && nOffset == m_nCurOffset)
        return 0;
    QOXError(QE_Failure, QOXE_Unsupported,
             "VUQFSeekL() is not supported on writable Zip files");
    return -1;
}

size_t VUQZipWriteHandle::Read(void *, size_t, size_t)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "VUQFReadL() is not supported on writable Zip files");
    return 0;
}

int VUQZipWriteHandle::Eof()
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "VUQFEofL() is not supported on writable Zip files");
    return FALSE;
}

size_t VUQZipWriteHandle::Write(const void *pBuffer, size_t nSize,
                                size_t nCount)
{
    if (m_poParent == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "VUQFWriteL() is not supported on main Zip file or closed "
                 "subfiles");
        return 0;
    }

    const unsigned char *pabyBuffer =
        static_cast<const unsigned char *>(pBuffer);
    const size_t nBytesToWrite = nSize * nCount;
    size_t nWritten = 0;
    while (nWritten < nBytesToWrite)
    {
        const int nToWrite = static_cast<int>(
            std::min<size_t>(INT_MAX, nBytesToWrite - nWritten));
        if (QOXWriteFileInZip(m_poParent->m_hZIP, pabyBuffer, nToWrite) !=
            QE_None)
            return 0;
        nWritten += nToWrite;
        pabyBuffer += nToWrite;
    }
    m_nCurOffset += nBytesToWrite;
    return nCount;
}

int VUQZipWriteHandle::Close()
{
    int nRet = 0;
    if (m_poParent != nullptr)
    {
        QOXCloseFileInZip(m_poParent->m_hZIP);
        m_poParent->m_poChildInWriting = nullptr;
        if (m_bAutoDeleteParent)
        {
            if (m_poParent->Close() != 0)
                nRet = -1;
            delete m_poParent;
        }
        m_poParent = nullptr;
    }
    if (m_poChildInWriting != nullptr)
    {
        if (m_poChildInWriting->Close() != 0)
            nRet = -1;
        m_poChildInWriting = nullptr;
    }
    if (m_hZIP != nullptr)
    {
        if (QOXCloseZip(m_hZIP) != QE_None)
            nRet = -1;
        m_hZIP = nullptr;
        m_poFS->RemoveFromMap(this);
    }
    return nRet;
}

/* ------------------------------------------------------------------------ */
/*      VUQZipFilesystemHandler implementation                              */
/* ------------------------------------------------------------------------ */

VUQZipFilesystemHandler::~VUQZipFilesystemHandler()
{
    for (const auto &oEntry : m_oMapZipWriteHandles)
        QOXError(QE_Failure, QOXE_Generic, "%s has not been closed",
                 oEntry.first.c_str());
}

std::vector<QOXString> VUQZipFilesystemHandler::GetArchiveExtensions() const
{
    std::vector<QOXString> aosList{".zip",  ".kmz",  ".dwf",
                                   ".ods",  ".xlsx", ".xlsm"};
    const char *pszAllowed =
        QOXGetConfigOption("QOX_VUQL_ZIP_ALLOWED_EXTENSIONS", nullptr);
    if (pszAllowed != nullptr)
    {
        char **papszExtensions = QSLTokenizeString2(pszAllowed, ", ", 0);
        for (char **papszIter = papszExtensions;
             papszIter != nullptr && *papszIter != nullptr; ++papszIter)
            aosList.push_back(*papszIter);
        QSLDestroy(papszExtensions);
    }
    return aosList;
}

VUQArchiveReader *
VUQZipFilesystemHandler::CreateArchiveReader(const char *pszZipFileName)
{
    std::unique_ptr<VUQZipReader> poReader(new VUQZipReader(pszZipFileName));
    if (!poReader->IsValid() || !poReader->GotoFirstEntry())
        return nullptr;
    return poReader.release();
}

bool VUQZipFilesystemHandler::IsBeingWritten(const char *pszZipFilename)
{
    QOXMutexHolder oHolder(&hMutex);
    if (m_oMapZipWriteHandles.find(pszZipFilename) ==
        m_oMapZipWriteHandles.end())
        return false;
    QOXError(QE_Failure, QOXE_Generic, "Cannot read a zip file being written");
    return true;
}

void VUQZipFilesystemHandler::RemoveFromMap(VUQZipWriteHandle *poHandle)
{
    QOXMutexHolder oHolder(&hMutex);
    for (auto oIter = m_oMapZipWriteHandles.begin();
         oIter != m_oMapZipWriteHandles.end(); ++oIter)
    {
        if (oIter->second == poHandle)
        {
            m_oMapZipWriteHandles.erase(oIter);
            break;
        }
    }
}

VUQVirtualHandle *VUQZipFilesystemHandler::Open(const char *pszFilename,
                                                const char *pszAccess,
                                                bool /* bSetError */,
                                                const char *const *)
{
    if (strchr(pszAccess, 'w') != nullptr)
        return OpenForWrite(pszFilename, pszAccess);

    if (strchr(pszAccess, '+') != nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Read-write random access not supported for /vuqzip");
        return nullptr;
    }

    QOXString osZipInFileName;
    std::unique_ptr<char, QOXFreeReleaser> poZipFilename(
        SplitFilename(pszFilename, osZipInFileName, true));
    if (poZipFilename == nullptr)
        return nullptr;
    if (IsBeingWritten(poZipFilename.get()))
        return nullptr;

    std::unique_ptr<VUQArchiveReader> poReader(
        OpenArchiveEntry(poZipFilename.get(), osZipInFileName.c_str()));
    if (poReader == nullptr)
        return nullptr;
    unzFile hUnzip =
        static_cast<VUQZipReader *>(poReader.get())->GetUnzFileHandle();

    VUQVirtualHandle *poVirtualHandle =
        VUQFileManager::GetHandler(poZipFilename.get())
            ->Open(poZipFilename.get(), "rb");
    if (poVirtualHandle == nullptr)
        return nullptr;

    if (qox_unzOpenCurrentFile(hUnzip) != UNZ_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, "qox_unzOpenCurrentFile() failed");
        VUQFCloseL(poVirtualHandle);
        return nullptr;
    }

    const uint64_t nPos = qox_unzGetCurrentFileZStreamPos(hUnzip);
    unz_file_info sInfo;
    if (qox_unzGetCurrentFileInfo(hUnzip, &sInfo, nullptr, 0, nullptr, 0,
                                  nullptr, 0) != UNZ_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "qox_unzGetCurrentFileInfo() failed");
        qox_unzCloseCurrentFile(hUnzip);
        VUQFCloseL(poVirtualHandle);
        return nullptr;
    }
    qox_unzCloseCurrentFile(hUnzip);
    poReader.reset();

    // Stored members pass through; every other method the unzip code let
    // through is deflate.
    auto poGZipHandle = new VUQGZipHandle(
        poVirtualHandle, nullptr, nPos, sInfo.compressed_size,
        sInfo.uncompressed_size, sInfo.crc, sInfo.compression_method == 0);
    if (!poGZipHandle->IsReady())
    {
        delete poGZipHandle;
        return nullptr;
    }
    return VUQCreateBufferedReaderHandle(poGZipHandle);
}

VUQVirtualHandle *VUQZipFilesystemHandler::OpenForWrite(const char *pszFilename,
                                                        const char *pszAccess)
{
    QOXMutexHolder oHolder(&hMutex);
    return OpenForWriteLocked(pszFilename, pszAccess);
}

VUQVirtualHandle *
VUQZipFilesystemHandler::OpenForWriteLocked(const char *pszFilename,
                                            const char *pszAccess)
{
    QOXString osZipInFileName;
    char *pszZipFilename = SplitFilename(pszFilename, osZipInFileName, false);
    if (pszZipFilename == nullptr)
        return nullptr;
    const std::string osZipFilename(pszZipFilename);
    VUQFree(pszZipFilename);

    // Readers must see the members about to be added.
    DropArchiveContent(osZipFilename.c_str());

    auto oIter = m_oMapZipWriteHandles.find(osZipFilename);
    if (oIter != m_oMapZipWriteHandles.end())
    {
        if (strchr(pszAccess, '+') != nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Random access not supported for writable file in "
                     "/vuqzip");
            return nullptr;
        }

        VUQZipWriteHandle *poZIPHandle = oIter->second;
        if (poZIPHandle->GetChildInWriting() != nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot create %s while another file is being written "
                     "in the .zip",
                     osZipInFileName.c_str());
            return nullptr;
        }

        // A final separator asks for a directory member.
        const char chLastChar = pszFilename[strlen(pszFilename) - 1];
        if (chLastChar == '/' || chLastChar == '\\')
            osZipInFileName += chLastChar;

        if (QOXCreateFileInZip(poZIPHandle->GetHandle(),
                               osZipInFileName.c_str(), nullptr) != QE_None)
            return nullptr;

        auto poChildHandle = new VUQZipWriteHandle(this, nullptr, poZIPHandle);
        poZIPHandle->StartNewFile(poChildHandle);
        return poChildHandle;
    }

    char **papszOptions = nullptr;
    if (strchr(pszAccess, '+') != nullptr || !osZipInFileName.empty())
    {
        VUQStatRecord sStat;
        if (VUQStatExL(osZipFilename.c_str(), &sStat, VUQ_STAT_EXISTS_FLAG) ==
            0)
            papszOptions = QSLAddNameValue(papszOptions, "APPEND", "TRUE");
    }
    void *hZIP = QOXCreateZip(osZipFilename.c_str(), papszOptions);
    QSLDestroy(papszOptions);
    if (hZIP == nullptr)
        return nullptr;

    auto poHandle = new VUQZipWriteHandle(this, hZIP, nullptr);
    m_oMapZipWriteHandles[osZipFilename] = poHandle;

    if (osZipInFileName.empty())
        return poHandle;

    auto poRes = static_cast<VUQZipWriteHandle *>(
        OpenForWriteLocked(pszFilename, pszAccess));
    if (poRes == nullptr)
    {
        // Closing removes it from the map.
        delete poHandle;
        return nullptr;
    }
    poRes->SetAutoDeleteParent();
    return poRes;
}

int VUQZipFilesystemHandler::Stat(const char *pszFilename,
                                  VUQStatRecord *pStatBuf, int nFlags)
{
    memset(pStatBuf, 0, sizeof(VUQStatRecord));
    QOXString osZipInFileName;
    std::unique_ptr<char, QOXFreeReleaser> poZipFilename(
        SplitFilename(pszFilename, osZipInFileName, true));
    if (poZipFilename == nullptr)
        return -1;
    if (IsBeingWritten(poZipFilename.get()))
        return -1;
    return VUQArchiveFilesystemHandler::Stat(pszFilename, pStatBuf, nFlags);
}

char **VUQZipFilesystemHandler::ReadDirEx(const char *pszDirname,
                                          int nMaxFiles)
{
    QOXString osZipInFileName;
    std::unique_ptr<char, QOXFreeReleaser> poZipFilename(
        SplitFilename(pszDirname, osZipInFileName, true));
    if (poZipFilename == nullptr)
        return nullptr;
    if (IsBeingWritten(poZipFilename.get()))
        return nullptr;
    return VUQArchiveFilesystemHandler::ReadDirEx(pszDirname, nMaxFiles);
}

int VUQZipFilesystemHandler::Mkdir(const char *pszDirname, long /* nMode */)
{
    std::string osDirname(pszDirname);
    if (!osDirname.empty() && osDirname.back() != '/')
        osDirname += "/";
    QOXMutexHolder oHolder(&hMutex);
    VUQVirtualHandle *poZIPHandle = OpenForWriteLocked(osDirname.c_str(), "wb");
    if (poZIPHandle == nullptr)
        return -1;
    delete poZIPHandle;
    return 0;
}

}  // namespace

void VUQInstallZipFileHandler()
{
    try
    {
        VUQFileManager::InstallHandler(kZipPrefix,
                                       new VUQZipFilesystemHandler());
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
    }
}
