/*
 * qox_vuql_buffered_reader.cpp: a read-only handle that remembers the last
 * 64 KiB it delivered, for bases whose seeks are costly (decompressors) or
 * impossible (pipes).
 */
#include "qox_vuq_virtual.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <new>

namespace
{

constexpr size_t kBufferedReaderSize = 65536;
constexpr size_t kBufferedReaderSkipPiece = 8192;

class VUQBufferedReaderHandle final : public VUQVirtualHandle
{
  public:
    explicit VUQBufferedReaderHandle(VUQVirtualHandle *poBaseHandle);
    VUQBufferedReaderHandle(VUQVirtualHandle *poBaseHandle,
                            const unsigned char *pabyBeginningContent,
                            vuq_l_offset nCheatFileSize);
    ~VUQBufferedReaderHandle() override;

    int Seek(vuq_l_offset nOffset, int nWhence) override;
    vuq_l_offset Tell() override;
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override;
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override;
    int Eof() override;
    int Flush() override;
    int Close() override;

  private:
    VUQVirtualHandle *m_poBaseHandle = nullptr;
    unsigned char *m_pabyBuffer = nullptr;
    vuq_l_offset m_nBufferOffset = 0;
    int m_nBufferSize = 0;
    vuq_l_offset m_nCurOffset = 0;
    bool m_bNeedBaseHandleSeek = false;
    bool m_bEOF = false;
    vuq_l_offset m_nCheatFileSize = 0;

    bool SeekBaseTo(vuq_l_offset nTargetOffset);
    void KeepTail(const unsigned char *pabyDelivered, size_t nDelivered);
};

VUQBufferedReaderHandle::VUQBufferedReaderHandle(
    VUQVirtualHandle *poBaseHandle)
    : m_poBaseHandle(poBaseHandle),
      m_pabyBuffer(static_cast<unsigned char *>(QOXMalloc(kBufferedReaderSize)))
{
}

VUQBufferedReaderHandle::VUQBufferedReaderHandle(
    VUQVirtualHandle *poBaseHandle, const unsigned char *pabyBeginningContent,
    vuq_l_offset nCheatFileSize)
    : m_poBaseHandle(poBaseHandle), m_bNeedBaseHandleSeek(true),
      m_nCheatFileSize(nCheatFileSize)
{
    const int nPrefilled = static_cast<int>(poBaseHandle->Tell());
    m_pabyBuffer = static_cast<unsigned char *>(QOXMalloc(
        std::max(kBufferedReaderSize, static_cast<size_t>(nPrefilled))));
    if (nPrefilled > 0)
        memcpy(m_pabyBuffer, pabyBeginningContent, nPrefilled);
    m_nBufferSize = nPrefilled;
}

VUQBufferedReaderHandle::~VUQBufferedReaderHandle()
{
    delete m_poBaseHandle;
    VUQFree(m_pabyBuffer);
}

int VUQBufferedReaderHandle::Seek(vuq_l_offset nOffset, int nWhence)
{
    m_bEOF = false;
    if (nWhence == SEEK_CUR)
    {
        m_nCurOffset += nOffset;
    }
    else if (nWhence == SEEK_END)
    {
        if (m_nCheatFileSize)
        {
            m_nCurOffset = m_nCheatFileSize;
        }
        else
        {
            if (m_poBaseHandle == nullptr)
                return -1;
            const int ret = m_poBaseHandle->Seek(nOffset, SEEK_END);
            m_nCurOffset = m_poBaseHandle->Tell();
            m_bNeedBaseHandleSeek = true;
            return ret;
        }
    }
    else
    {
        m_nCurOffset = nOffset;
    }
    return 0;
}

vuq_l_offset VUQBufferedReaderHandle::Tell()
{
    return m_nCurOffset;
}

// Brings the base to nTargetOffset, by reading and discarding bytes when it
// cannot seek. The skipping is counted on its own, so that a failure leaves
// the position the caller sees untouched.
bool VUQBufferedReaderHandle::SeekBaseTo(vuq_l_offset nTargetOffset)
{
    if (m_poBaseHandle->Seek(nTargetOffset, SEEK_SET) == 0)
        return true;

    vuq_l_offset nBasePos = m_poBaseHandle->Tell();
    if (nBasePos > nTargetOffset)
        return false;

    unsigned char abyTemp[kBufferedReaderSkipPiece];
    while (true)
    {
        const size_t nToRead = static_cast<size_t>(std::min<vuq_l_offset>(
            kBufferedReaderSkipPiece, nTargetOffset - nBasePos));
        const size_t nRead = m_poBaseHandle->Read(abyTemp, 1, nToRead);
        nBasePos += nRead;
        if (nRead < nToRead)
        {
            m_bEOF = true;
            return false;
        }
        if (nToRead < kBufferedReaderSkipPiece)
            return true;
    }
}

// The buffer becomes the last 64 KiB of what a read delivered, which ends
// at the current position.
void VUQBufferedReaderHandle::KeepTail(const unsigned char *pabyDelivered,
                                       size_t nDelivered)
{
    const size_t nKeep = std::min(nDelivered, kBufferedReaderSize);
    m_nBufferSize = static_cast<int>(nKeep);
    m_nBufferOffset = m_nCurOffset + nDelivered - nKeep;
    memcpy(m_pabyBuffer, pabyDelivered + nDelivered - nKeep, nKeep);
}

size_t VUQBufferedReaderHandle::Read(void *pBuffer, size_t nSize,
                                     size_t nCount)
{
    if (nSize == 0)
        return 0;
    // A product that wraps (to 0 in particular) would be served from the
    // buffer and reported as a full read.
    size_t nTotalToRead = 0;
    if (__builtin_mul_overflow(nSize, nCount, &nTotalToRead))
    {
        m_bEOF = true;
        return 0;
    }
    unsigned char *pabyOut = static_cast<unsigned char *>(pBuffer);

    if (m_nBufferSize > 0 && m_nCurOffset >= m_nBufferOffset &&
        m_nCurOffset <= m_nBufferOffset + m_nBufferSize)
    {
        const size_t nReadInBuffer = static_cast<size_t>(
            std::min<vuq_l_offset>(nTotalToRead, m_nBufferOffset +
                                                     m_nBufferSize -
                                                     m_nCurOffset));
        memcpy(pabyOut, m_pabyBuffer + (m_nCurOffset - m_nBufferOffset),
               nReadInBuffer);
        if (nReadInBuffer == nTotalToRead)
        {
            m_nCurOffset += nTotalToRead;
            return nCount;
        }
        if (m_poBaseHandle == nullptr)
        {
            m_nCurOffset += nReadInBuffer;
            return nReadInBuffer / nSize;
        }
        if (m_bNeedBaseHandleSeek &&
            !SeekBaseTo(m_nBufferOffset + m_nBufferSize))
        {
            m_nCurOffset += nReadInBuffer;
            return nReadInBuffer / nSize;
        }
        m_bNeedBaseHandleSeek = false;

        const size_t nReadInFile = m_poBaseHandle->Read(
            pabyOut + nReadInBuffer, 1, nTotalToRead - nReadInBuffer);
        const size_t nRead = nReadInBuffer + nReadInFile;
        KeepTail(pabyOut, nRead);
        m_nCurOffset += nRead;
        m_bEOF = m_poBaseHandle->Eof() != 0;
        return nRead / nSize;
    }

    if (m_poBaseHandle == nullptr || !SeekBaseTo(m_nCurOffset))
        return 0;
    m_bNeedBaseHandleSeek = false;

    const size_t nRead = m_poBaseHandle->Read(pabyOut, 1, nTotalToRead);
    KeepTail(pabyOut, nRead);
    m_nCurOffset += nRead;
    m_bEOF = m_poBaseHandle->Eof() != 0;
    return nRead / nSize;
}

size_t VUQBufferedReaderHandle::Write(const void *, size_t, size_t)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "VUQFWriteL is not supported on buffer reader streams");
    return 0;
}

int VUQBufferedReaderHandle::Eof()
{
    return m_bEOF;
}

int VUQBufferedReaderHandle::Flush()
{
    return 0;
}

int VUQBufferedReaderHandle::Close()
{
    if (m_poBaseHandle != nullptr)
    {
        m_poBaseHandle->Close();
        delete m_poBaseHandle;
        m_poBaseHandle = nullptr;
    }
    return 0;
}

}  // namespace

VUQVirtualHandle *VUQCreateBufferedReaderHandle(VUQVirtualHandle *poBaseHandle)
{
    if (poBaseHandle == nullptr)
        return nullptr;
    try
    {
        return new VUQBufferedReaderHandle(poBaseHandle);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
        delete poBaseHandle;
        return nullptr;
    }
}

VUQVirtualHandle *VUQCreatePrefilledBufferedReaderHandle(
    VUQVirtualHandle *poBaseHandle, const unsigned char *pabyBeginningContent,
    vuq_l_offset nCheatFileSize)
{
    if (poBaseHandle == nullptr)
        return nullptr;
    try
    {
        return new VUQBufferedReaderHandle(poBaseHandle, pabyBeginningContent,
                                           nCheatFileSize);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
        delete poBaseHandle;
        return nullptr;
    }
}
