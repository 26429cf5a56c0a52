/*
 * qox_vuql_gzip_p.h: the decompressing handle behind "/vuqgzip/" and the
 * member reader of "/vuqzip/". Private to the file layer.
 */
#ifndef QOX_VUQL_GZIP_P_H_INCLUDED
#define QOX_VUQL_GZIP_P_H_INCLUDED

#include "qox_vuq_virtual.h"

#include <zlib.h>

/** Decoder state remembered at one point of the compressed input, so that
 * a backward seek restarts from there instead of from the beginning. */
struct VUQGZipSnapshot
{
    vuq_l_offset posInBaseHandle;  // 0: empty slot
    z_stream stream;
    uLong crc;
    int transparent;
    vuq_l_offset in;
    vuq_l_offset out;
};

/** Reads the uncompressed content of gzip data (a whole gzip file when the
 * start offset is 0), or of a raw deflate stream or stored bytes at an
 * offset of an archive. Owns its base handle. */
class VUQGZipHandle final : public VUQVirtualHandle
{
  public:
    /** nCompressedSize 0: up to the end of the base; nUncompressedSize 0:
     * unknown; nExpectedCRC 0: taken from the gzip trailer. pszBaseFileName
     * (copied) is the gzip file's path, null for archive members. */
    VUQGZipHandle(VUQVirtualHandle *poBaseHandle, const char *pszBaseFileName,
                  vuq_l_offset nOffset = 0, vuq_l_offset nCompressedSize = 0,
                  vuq_l_offset nUncompressedSize = 0,
                  uint32_t nExpectedCRC = 0, int bTransparent = 0);
    ~VUQGZipHandle() override;

    /** False when the buffers or the decoder could not be set up; the
     * creator then deletes the handle. */
    bool IsReady() const
    {
        return m_pabyInBuf != nullptr;
    }

    int Seek(vuq_l_offset nOffset, int nWhence) override;
    vuq_l_offset Tell() override;
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Flush() override;
    int Close() override;

    /** A new handle on the same file, reopened through its handler, that
     * starts with copies of this handle's snapshots; null on failure. */
    VUQGZipHandle *CloneWithSnapshots();
    /** Closes the base handle and forgets it (for a handle kept only for
     * its snapshots). */
    void ReleaseBaseHandle();

    void SetUncompressedSize(vuq_l_offset nSize)
    {
        m_nUncompressedSize = nSize;
    }
    vuq_l_offset GetUncompressedSize() const
    {
        return m_nUncompressedSize;
    }
    vuq_l_offset GetCompressedSize() const
    {
        return m_nCompressedSize;
    }
    const char *GetBaseFileName() const
    {
        return m_pszBaseFileName;
    }
    vuq_l_offset GetFurthestSnapshot() const
    {
        return m_nLastReadOffset;
    }
    vuq_l_offset GetSnapshotInterval() const
    {
        return m_nSnapshotInterval;
    }
    size_t GetSnapshotSlotCount() const
    {
        return m_pasSnapshots ? static_cast<size_t>(
                                    m_nCompressedSize / m_nSnapshotInterval + 1)
                              : 0;
    }
    void UnsetCanSaveInfo()
    {
        m_bCanSaveInfo = false;
    }

  private:
    VUQVirtualHandle *m_poBaseHandle = nullptr;
    vuq_l_offset m_nCompressedSize = 0;
    vuq_l_offset m_nUncompressedSize = 0;
    vuq_l_offset m_nOffsetEndCompressedData = 0;
    uint32_t m_nExpectedCRC = 0;
    char *m_pszBaseFileName = nullptr;
    bool m_bWriteProperties = true;
    bool m_bCanSaveInfo = true;

    z_stream m_sStream{};
    int m_nZErr = Z_OK;
    bool m_bZEOF = false;
    // Set by a read whose byte count overflows, until the next seek: the
    // decoder state is left as it was.
    bool m_bReadOverflow = false;
    unsigned char *m_pabyInBuf = nullptr;
    unsigned char *m_pabySkipBuf = nullptr;
    uLong m_nCRC = 0;
    int m_nTransparent = 0;
    // Transparency established when the stream was opened: a rewind goes
    // back to it (the end of the last member may have changed it).
    int m_nInitialTransparent = 0;
    vuq_l_offset m_nStartOff = 0;
    vuq_l_offset m_nIn = 0;
    vuq_l_offset m_nOut = 0;
    vuq_l_offset m_nLastReadOffset = 0;
    VUQGZipSnapshot *m_pasSnapshots = nullptr;
    vuq_l_offset m_nSnapshotInterval = 0;

    void CheckHeader();
    int GetByte();
    uint32_t GetLong();
    int Rewind();
    size_t ReadBytes(unsigned char *pabyOut, uInt nLen, bool &bFailed);
    void WriteProperties();
};

#endif /* QOX_VUQL_GZIP_P_H_INCLUDED */
