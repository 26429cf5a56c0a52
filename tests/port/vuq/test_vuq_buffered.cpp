// The buffered reader handle: re-reads and small backward seeks served from
// memory, forward skipping over bases that cannot seek, and the pre-filled
// variant.
#include "qox_error.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A read-only file in memory that counts the calls reaching it and can
// refuse every seek, like a pipe.
class FakeBaseHandle final : public VUQVirtualHandle
{
  public:
    FakeBaseHandle(std::string osData, bool bSeekable, int *pnReads,
                   int *pnSeeks)
        : m_osData(std::move(osData)), m_bSeekable(bSeekable),
          m_pnReads(pnReads), m_pnSeeks(pnSeeks)
    {
    }

    int Seek(vuq_l_offset nOffset, int nWhence) override
    {
        ++*m_pnSeeks;
        if (!m_bSeekable)
            return -1;
        if (nWhence == SEEK_SET)
            m_nPos = nOffset;
        else if (nWhence == SEEK_CUR)
            m_nPos += nOffset;
        else
            m_nPos = m_osData.size() + nOffset;
        m_bEOF = false;
        return 0;
    }
    vuq_l_offset Tell() override
    {
        return m_nPos;
    }
    size_t Read(void *pBuffer, size_t nSize, size_t nCount) override
    {
        ++*m_pnReads;
        const size_t nAvail =
            m_nPos < m_osData.size() ? m_osData.size() - m_nPos : 0;
        const size_t nBytes = std::min(nAvail, nSize * nCount);
        memcpy(pBuffer, m_osData.data() + m_nPos, nBytes);
        m_nPos += nBytes;
        if (nBytes < nSize * nCount)
            m_bEOF = true;
        return nBytes / nSize;
    }
    size_t Write(const void *, size_t, size_t) override
    {
        return 0;
    }
    int Eof() override
    {
        return m_bEOF;
    }
    int Close() override
    {
        return 0;
    }

  private:
    std::string m_osData;
    bool m_bSeekable;
    int *m_pnReads;
    int *m_pnSeeks;
    vuq_l_offset m_nPos = 0;
    bool m_bEOF = false;
};

std::string Pattern(size_t nSize)
{
    std::string os(nSize, '\0');
    for (size_t i = 0; i < nSize; ++i)
        os[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return os;
}

std::string ReadN(VUQVirtualHandle *poHandle, size_t nBytes)
{
    std::string os(nBytes, '\0');
    os.resize(poHandle->Read(&os[0], 1, nBytes));
    return os;
}

class VUQBufferedTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        QOXErrorReset();
    }
    void TearDown() override
    {
        QOXPopErrorHandler();
    }

    VUQVirtualHandle *Make(const std::string &osData, bool bSeekable)
    {
        return VUQCreateBufferedReaderHandle(
            new FakeBaseHandle(osData, bSeekable, &m_nReads, &m_nSeeks));
    }

    int m_nReads = 0;
    int m_nSeeks = 0;
};

TEST_F(VUQBufferedTest, BackwardSeekAfterReadIsServedFromMemory)
{
    const std::string osData = Pattern(1000);
    VUQVirtualHandle *poHandle = Make(osData, true);
    EXPECT_EQ(ReadN(poHandle, 100), osData.substr(0, 100));
    ASSERT_EQ(poHandle->Seek(10, SEEK_SET), 0);
    EXPECT_EQ(ReadN(poHandle, 50), osData.substr(10, 50));
    EXPECT_EQ(poHandle->Tell(), 60u);
    EXPECT_EQ(m_nReads, 1);
    delete poHandle;
}

TEST_F(VUQBufferedTest, ReadRunningPastTheBufferKeepsTheLast64KiB)
{
    const std::string osData = Pattern(300000);
    VUQVirtualHandle *poHandle = Make(osData, true);
    EXPECT_EQ(ReadN(poHandle, 1000), osData.substr(0, 1000));
    ASSERT_EQ(poHandle->Seek(500, SEEK_SET), 0);
    // Starts in the buffer, goes on with fresh data from the base.
    EXPECT_EQ(ReadN(poHandle, 100000), osData.substr(500, 100000));
    EXPECT_EQ(poHandle->Tell(), 100500u);
    const int nReadsBefore = m_nReads;
    // The buffer now holds [100500 - 65536, 100500).
    ASSERT_EQ(poHandle->Seek(100500 - 65536, SEEK_SET), 0);
    EXPECT_EQ(ReadN(poHandle, 65536), osData.substr(100500 - 65536, 65536));
    EXPECT_EQ(m_nReads, nReadsBefore);
    // One byte before the buffer goes to the base again.
    ASSERT_EQ(poHandle->Seek(100500 - 65537, SEEK_SET), 0);
    EXPECT_EQ(ReadN(poHandle, 10), osData.substr(100500 - 65537, 10));
    EXPECT_GT(m_nReads, nReadsBefore);
    delete poHandle;
}

TEST_F(VUQBufferedTest, UnseekableBaseIsSkippedForwardOnly)
{
    const std::string osData = Pattern(200000);
    VUQVirtualHandle *poHandle = Make(osData, false);
    ASSERT_EQ(poHandle->Seek(100000, SEEK_SET), 0);
    EXPECT_EQ(m_nSeeks, 0);  // a seek alone does not reach the base
    EXPECT_EQ(ReadN(poHandle, 16), osData.substr(100000, 16));
    EXPECT_EQ(poHandle->Tell(), 100016u);

    // Behind the base and outside the buffer: cannot be reached.
    ASSERT_EQ(poHandle->Seek(1000, SEEK_SET), 0);
    char ch = 0;
    EXPECT_EQ(poHandle->Read(&ch, 1, 1), 0u);

    // Skipping past the end of the base fails and reports the end.
    ASSERT_EQ(poHandle->Seek(300000, SEEK_SET), 0);
    EXPECT_FALSE(poHandle->Eof());
    EXPECT_EQ(poHandle->Read(&ch, 1, 1), 0u);
    EXPECT_TRUE(poHandle->Eof());
    delete poHandle;
}

TEST_F(VUQBufferedTest, PrefilledReadsTheConsumedStartFromMemory)
{
    const std::string osData = Pattern(10000);
    for (const bool bSeekable : {true, false})
    {
        SCOPED_TRACE(bSeekable);
        m_nReads = 0;
        m_nSeeks = 0;
        auto poBase =
            new FakeBaseHandle(osData, bSeekable, &m_nReads, &m_nSeeks);
        std::string osStart(4096, '\0');
        ASSERT_EQ(poBase->Read(&osStart[0], 1, 4096), 4096u);
        const int nReadsBefore = m_nReads;
        VUQVirtualHandle *poHandle = VUQCreatePrefilledBufferedReaderHandle(
            poBase, reinterpret_cast<const unsigned char *>(osStart.data()),
            123456789);

        EXPECT_EQ(poHandle->Tell(), 0u);
        EXPECT_EQ(ReadN(poHandle, 4096), osData.substr(0, 4096));
        EXPECT_EQ(m_nReads, nReadsBefore);
        // From memory into the base's next bytes; the position stays right
        // whether or not the base accepts the seek to where it already is.
        ASSERT_EQ(poHandle->Seek(4000, SEEK_SET), 0);
        EXPECT_EQ(ReadN(poHandle, 200), osData.substr(4000, 200));
        EXPECT_EQ(poHandle->Tell(), 4200u);
        EXPECT_EQ(ReadN(poHandle, 100), osData.substr(4200, 100));

        const int nSeeksBefore = m_nSeeks;
        ASSERT_EQ(poHandle->Seek(0, SEEK_END), 0);
        EXPECT_EQ(poHandle->Tell(), 123456789u);
        EXPECT_EQ(m_nSeeks, nSeeksBefore);
        delete poHandle;
    }
}

TEST_F(VUQBufferedTest, EofFollowsTheBaseAndSeekClearsIt)
{
    const std::string osData = Pattern(100);
    VUQVirtualHandle *poHandle = Make(osData, true);
    EXPECT_EQ(ReadN(poHandle, 200), osData);
    EXPECT_TRUE(poHandle->Eof());
    ASSERT_EQ(poHandle->Seek(50, SEEK_SET), 0);
    EXPECT_FALSE(poHandle->Eof());
    // Served from memory: the flag stays clear.
    EXPECT_EQ(ReadN(poHandle, 10), osData.substr(50, 10));
    EXPECT_FALSE(poHandle->Eof());

    // SEEK_END without a reported size asks the base.
    ASSERT_EQ(poHandle->Seek(0, SEEK_END), 0);
    EXPECT_EQ(poHandle->Tell(), 100u);
    ASSERT_EQ(poHandle->Seek(90, SEEK_SET), 0);
    EXPECT_EQ(ReadN(poHandle, 10), osData.substr(90, 10));
    delete poHandle;
}

TEST_F(VUQBufferedTest, WriteIsRefusedAndCloseIsIdempotent)
{
    VUQVirtualHandle *poHandle = Make("abc", true);
    EXPECT_EQ(poHandle->Write("x", 1, 1), 0u);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "VUQFWriteL is not supported on buffer reader streams");
    char ach[2];
    EXPECT_EQ(poHandle->Read(ach, 0, 2), 0u);
    EXPECT_EQ(poHandle->Close(), 0);
    EXPECT_EQ(poHandle->Close(), 0);
    EXPECT_EQ(poHandle->Read(ach, 1, 2), 0u);
    delete poHandle;
}

}  // namespace
