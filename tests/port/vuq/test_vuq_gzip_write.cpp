// Compressed writing: the single-threaded and the multi-threaded writer
// behind VUQCreateGZipWritable, for gzip, zlib and raw deflate output.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"

#include "test_vuq_gzip_common.h"
#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace vuqgziptest;

namespace
{

// A write-only sink in memory that can start refusing bytes, and counts
// Close calls.
class SinkHandle final : public VUQVirtualHandle
{
  public:
    SinkHandle(std::string *posOut, size_t nFailAfter, int *pnCloses)
        : m_posOut(posOut), m_nFailAfter(nFailAfter), m_pnCloses(pnCloses)
    {
    }
    int Seek(vuq_l_offset, int) override
    {
        return -1;
    }
    vuq_l_offset Tell() override
    {
        return m_posOut->size();
    }
    size_t Read(void *, size_t, size_t) override
    {
        return 0;
    }
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount) override
    {
        const size_t nBytes = nSize * nCount;
        if (m_posOut->size() + nBytes > m_nFailAfter)
            return 0;
        m_posOut->append(static_cast<const char *>(pBuffer), nBytes);
        return nCount;
    }
    int Eof() override
    {
        return 0;
    }
    int Close() override
    {
        ++*m_pnCloses;
        return 0;
    }

  private:
    std::string *m_posOut;
    size_t m_nFailAfter;
    int *m_pnCloses;
};

constexpr int kWindowBitsOfType[3] = {MAX_WBITS + 16, MAX_WBITS, -MAX_WBITS};

// Compresses osData through a writer of the given type, writing it in
// pieces of nPiece bytes; returns the compressed bytes.
std::string Compress(const std::string &osData, int nType, size_t nPiece,
                     int *pnCloseResult = nullptr)
{
    std::string osOut;
    int nCloses = 0;
    VUQVirtualHandle *poHandle = VUQCreateGZipWritable(
        new SinkHandle(&osOut, SIZE_MAX, &nCloses), nType, TRUE);
    EXPECT_NE(poHandle, nullptr);
    for (size_t nOff = 0; nOff < osData.size(); nOff += nPiece)
    {
        const size_t nLen = std::min(nPiece, osData.size() - nOff);
        EXPECT_EQ(poHandle->Write(osData.data() + nOff, 1, nLen), nLen);
    }
    EXPECT_EQ(poHandle->Tell(), osData.size());
    const int nRet = poHandle->Close();
    if (pnCloseResult)
        *pnCloseResult = nRet;
    else
        EXPECT_EQ(nRet, 0);
    EXPECT_EQ(poHandle->Close(), 0);  // once only
    delete poHandle;
    EXPECT_EQ(nCloses, 1);
    return osOut;
}

// Number of chunk-end markers (a sync flush followed by a full flush) in
// the output of the multi-threaded writer.
int CountChunkMarkers(const std::string &osCompressed)
{
    const std::string osMarker("\x00\x00\xff\xff\x00\x00\x00\xff\xff", 9);
    int nCount = 0;
    for (size_t nPos = osCompressed.find(osMarker); nPos != std::string::npos;
         nPos = osCompressed.find(osMarker, nPos + osMarker.size()))
        ++nCount;
    return nCount;
}

class VUQGZipWriteTest : public VUQTmpDirTest
{
  protected:
    void SetUp() override
    {
        VUQTmpDirTest::SetUp();
        QOXPushErrorHandler(QOXQuietErrorHandler);
        QOXErrorReset();
    }
    void TearDown() override
    {
        QOXPopErrorHandler();
        VUQTmpDirTest::TearDown();
    }
};

TEST_F(VUQGZipWriteTest, EveryWriterAndTypeRoundTrips)
{
    // Around the smallest chunk size (32 KiB) and the 64 KiB buffers.
    const size_t anSizes[] = {0, 1, 1000, 32768, 65536, 3 * 32768 + 500,
                              400000};
    for (const char *pszThreads : {"", "2", "5"})
    {
        QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS",
                                       *pszThreads ? pszThreads : nullptr,
                                       false);
        QOXConfigOptionSetter oChunk("QOX_VUQL_DEFLATE_CHUNK_SIZE", "32K",
                                     false);
        for (int nType = 0; nType < 3; ++nType)
        {
            for (const size_t nSize : anSizes)
            {
                SCOPED_TRACE(::testing::Message()
                             << "threads '" << pszThreads << "' type "
                             << nType << " size " << nSize);
                const std::string osData = MakeData(nSize, 31);
                const std::string osOut =
                    Compress(osData, nType, nSize % 3 == 0 ? 4096 : 77777);
                EXPECT_TRUE(Inflate(osOut, kWindowBitsOfType[nType]) ==
                            osData);
            }
        }
    }
}

TEST_F(VUQGZipWriteTest, GzipProgramAcceptsTheOutput)
{
    if (!HaveProgram("gzip"))
        GTEST_SKIP() << "gzip program not available";
    const std::string osData = MakeData(5 * 1024 * 1024 + 123, 33) +
                               MakeNoise(300000);
    for (const char *pszThreads : {"1", "4"})
    {
        SCOPED_TRACE(pszThreads);
        QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", pszThreads, false);
        const std::string osGZ = Path(std::string("t") + pszThreads + ".gz");
        ASSERT_TRUE(PutFile("/vuqgzip/" + osGZ, osData));
        EXPECT_EQ(std::system(("gzip -t " + osGZ).c_str()), 0);
        const std::string osOut = Path("restored.bin");
        ASSERT_EQ(std::system(("gzip -dc " + osGZ + " > " + osOut).c_str()),
                  0);
        EXPECT_TRUE(ReadFile(osOut) == osData);
    }

    // Nothing written at all.
    QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", "4", false);
    const std::string osEmpty = Path("empty.gz");
    VUQLFILE *fp = VUQFOpenL(("/vuqgzip/" + osEmpty).c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFCloseL(fp), 0);
    EXPECT_EQ(std::system(("gzip -t " + osEmpty).c_str()), 0);
    const std::string osEmptyGZ = ReadFile(osEmpty);
    ASSERT_GE(osEmptyGZ.size(), 18u);
    EXPECT_EQ(osEmptyGZ.substr(osEmptyGZ.size() - 8), std::string(8, '\0'));
}

TEST_F(VUQGZipWriteTest, ThreadOptionChoosesTheWriter)
{
    // The multi-threaded writer leaves a marker at the end of every chunk;
    // the single-threaded one has no chunks.
    struct Case
    {
        const char *pszThreads;
        bool bMultiThreaded;
    };
    const Case asCases[] = {{nullptr, false}, {"1", false},  {"0", false},
                            {"-3", false},    {"2", true},   {"500", true},
                            {"ALL_CPUS", QOXGetNumCPUs() > 1},
                            {"all_cpus", QOXGetNumCPUs() > 1}};
    const std::string osData = MakeData(200000, 35);
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszThreads ? sCase.pszThreads : "(unset)");
        QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", sCase.pszThreads,
                                       false);
        QOXConfigOptionSetter oChunk("QOX_VUQL_DEFLATE_CHUNK_SIZE", "64K",
                                     false);
        const std::string osOut = Compress(osData, 0, 65536);
        EXPECT_TRUE(Inflate(osOut, MAX_WBITS + 16) == osData);
        EXPECT_EQ(CountChunkMarkers(osOut) > 0, sCase.bMultiThreaded);
    }
}

TEST_F(VUQGZipWriteTest, ChunkSizeOption)
{
    struct Case
    {
        const char *pszChunk;
        size_t nChunk;
    };
    const Case asCases[] = {{"1K", 32768},      {"1024k", 32768},
                            {"100K", 102400},   {"2M", 2097152},
                            {"70000", 70000},   {"100", 32768},
                            {nullptr, 1048576}};
    QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", "3", false);
    const std::string osData = MakeData(5 * 1024 * 1024, 37);
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszChunk ? sCase.pszChunk : "(default)");
        QOXConfigOptionSetter oChunk("QOX_VUQL_DEFLATE_CHUNK_SIZE",
                                     sCase.pszChunk, false);
        const std::string osOut = Compress(osData, 2, 100000);
        EXPECT_TRUE(Inflate(osOut, -MAX_WBITS) == osData);
        // One marker per full chunk, and one before the final block.
        EXPECT_EQ(CountChunkMarkers(osOut),
                  static_cast<int>(osData.size() / sCase.nChunk) + 1);
    }
}

TEST_F(VUQGZipWriteTest, SeekReadAndEofOfWriters)
{
    for (const char *pszThreads : {"1", "3"})
    {
        SCOPED_TRACE(pszThreads);
        QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", pszThreads, false);
        const std::string osPath = "/vuqgzip//vuqmem/gzwrite_seek.gz";
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(VUQFWriteL("0123456789", 1, 10, fp), 10u);
        EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
        EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_CUR), 0);
        EXPECT_EQ(VUQFSeekL(fp, VUQFTellL(fp), SEEK_SET), 0);
        QOXErrorReset();
        EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_SET), -1);
        EXPECT_STREQ(QOXGetLastErrorMsg(),
                     "Seeking on writable compressed data streams not "
                     "supported.");
        char ach[4];
        EXPECT_EQ(VUQFReadL(ach, 1, 4, fp), 0u);
        EXPECT_STREQ(QOXGetLastErrorMsg(),
                     "VUQFReadL is not supported on GZip write streams");
        EXPECT_EQ(VUQFEofL(fp), 1);
        EXPECT_EQ(VUQFFlushL(fp), 0);
        EXPECT_EQ(VUQFTellL(fp), 10u);
        ASSERT_EQ(VUQFCloseL(fp), 0);
        EXPECT_EQ(GetFile(osPath), "0123456789");
        VUQUnlink("/vuqmem/gzwrite_seek.gz");
    }
}

TEST_F(VUQGZipWriteTest, BaseHandleStaysUnlessAskedToClose)
{
    for (const char *pszThreads : {"1", "3"})
    {
        SCOPED_TRACE(pszThreads);
        QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", pszThreads, false);
        const char *pszPath = "/vuqmem/gzwrite_keep.bin";
        VUQLFILE *fpBase = VUQFOpenL(pszPath, "wb");
        ASSERT_NE(fpBase, nullptr);
        ASSERT_EQ(VUQFWriteL("HEAD", 1, 4, fpBase), 4u);
        const std::string osData = MakeData(100000, 39);
        VUQVirtualHandle *poZ = VUQCreateGZipWritable(fpBase, 1, FALSE);
        ASSERT_NE(poZ, nullptr);
        ASSERT_EQ(poZ->Write(osData.data(), 1, osData.size()), osData.size());
        ASSERT_EQ(poZ->Close(), 0);
        delete poZ;
        // The base is still open and ours: more can follow the stream.
        ASSERT_EQ(VUQFWriteL("TAIL", 1, 4, fpBase), 4u);
        ASSERT_EQ(VUQFCloseL(fpBase), 0);

        const std::string osAll = GetFile(pszPath);
        ASSERT_GT(osAll.size(), 8u);
        EXPECT_EQ(osAll.substr(0, 4), "HEAD");
        EXPECT_EQ(osAll.substr(osAll.size() - 4), "TAIL");
        EXPECT_TRUE(Inflate(osAll.substr(4, osAll.size() - 8), MAX_WBITS) ==
                    osData);
        VUQUnlink(pszPath);
    }
}

TEST_F(VUQGZipWriteTest, FailingBaseIsReported)
{
    const std::string osData = MakeNoise(3 * 1024 * 1024);
    for (const char *pszThreads : {"1", "4"})
    {
        for (const size_t nFailAfter : {size_t(0), size_t(5), size_t(100000)})
        {
            SCOPED_TRACE(::testing::Message() << pszThreads << " threads, "
                                              << nFailAfter << " bytes");
            QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", pszThreads,
                                           false);
            QOXConfigOptionSetter oChunk("QOX_VUQL_DEFLATE_CHUNK_SIZE", "64K",
                                         false);
            std::string osOut;
            int nCloses = 0;
            VUQVirtualHandle *poHandle = VUQCreateGZipWritable(
                new SinkHandle(&osOut, nFailAfter, &nCloses), 0, TRUE);
            ASSERT_NE(poHandle, nullptr);
            bool bWriteFailed = false;
            for (size_t nOff = 0; nOff < osData.size(); nOff += 65536)
            {
                if (poHandle->Write(osData.data() + nOff, 1, 65536) != 65536)
                {
                    bWriteFailed = true;
                    // Once failed, later writes fail too.
                    EXPECT_EQ(poHandle->Write("x", 1, 1), 0u);
                    break;
                }
            }
            const int nRet = poHandle->Close();
            EXPECT_TRUE(bWriteFailed || nRet == -1);
            EXPECT_EQ(nRet, -1);
            delete poHandle;
        }
    }
}

TEST_F(VUQGZipWriteTest, ManyThreadsLargeOutput)
{
    // Several rounds through every buffer of the pool; run under TSan too.
    QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", "8", false);
    QOXConfigOptionSetter oChunk("QOX_VUQL_DEFLATE_CHUNK_SIZE", "32K", false);
    const std::string osData = MakeData(6 * 1024 * 1024, 41);
    for (int nType = 0; nType < 3; ++nType)
    {
        SCOPED_TRACE(nType);
        const std::string osOut = Compress(osData, nType, 10000);
        EXPECT_TRUE(Inflate(osOut, kWindowBitsOfType[nType]) == osData);
        EXPECT_EQ(CountChunkMarkers(osOut),
                  static_cast<int>(osData.size() / 32768) + 1);
    }
}

}  // namespace
