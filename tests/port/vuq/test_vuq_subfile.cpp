// "/vuqsubfile/": byte ranges of other files as files of their own.
#include "qox_error.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace
{

class VUQSubFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        m_osFile = "/vuqmem/subfile_" +
                   std::string(::testing::UnitTest::GetInstance()
                                   ->current_test_info()
                                   ->name()) +
                   ".bin";
        // 120 bytes: 0, 1, 2, ... 119.
        VUQLFILE *fp = VUQFOpenL(m_osFile.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        for (int i = 0; i < 120; ++i)
        {
            const unsigned char ch = static_cast<unsigned char>(i);
            ASSERT_EQ(VUQFWriteL(&ch, 1, 1, fp), 1u);
        }
        VUQFCloseL(fp);
    }
    void TearDown() override
    {
        VUQUnlink(m_osFile.c_str());
        QOXPopErrorHandler();
    }

    std::string Sub(const std::string &osRange) const
    {
        return "/vuqsubfile/" + osRange + "," + m_osFile;
    }

    std::string m_osFile;
};

TEST_F(VUQSubFileTest, SizeOfRegions)
{
    struct Case
    {
        const char *pszRange;
        long long nStatSize;  // -1: Stat fails
        long long nReadable;  // bytes read to the end read-only, -1: no open
    };
    const Case asCases[] = {
        {"100_50", 50, 20},  // cut to the file, Stat still says 50
        {"10_20", 20, 20},
        {"100", 20, 20},     // unbounded
        {"100_-1", 20, 20},  // "-" also means unbounded
        {"100_0", 20, 20},
        {"200_10", 10, -1},  // beyond the end: read-only open fails
        {"200", 0, -1},      // floored at 0
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszRange);
        const std::string osPath = Sub(sCase.pszRange);
        VUQStatRecord sStat;
        const int nRet = VUQStatL(osPath.c_str(), &sStat);
        if (sCase.nStatSize < 0)
            EXPECT_EQ(nRet, -1);
        else
        {
            ASSERT_EQ(nRet, 0);
            EXPECT_EQ(sStat.st_size, sCase.nStatSize);
        }

        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
        if (sCase.nReadable < 0)
        {
            EXPECT_EQ(fp, nullptr);
            continue;
        }
        ASSERT_NE(fp, nullptr);
        unsigned char abyBuf[200];
        EXPECT_EQ(VUQFReadL(abyBuf, 1, sizeof(abyBuf), fp),
                  static_cast<size_t>(sCase.nReadable));
        EXPECT_TRUE(VUQFEofL(fp));
        EXPECT_EQ(abyBuf[0], atoi(sCase.pszRange));
        VUQFCloseL(fp);
    }
}

TEST_F(VUQSubFileTest, MalformedPathsFailWithENOENT)
{
    for (const char *pszPath :
         {"/vuqsubfile/100_50", "/vuqsubfile/100/x,foo"})
    {
        SCOPED_TRACE(pszPath);
        VUQStatRecord sStat;
        errno = 0;
        EXPECT_EQ(VUQStatL(pszPath, &sStat), -1);
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_EQ(VUQFOpenL(pszPath, "rb"), nullptr);
        EXPECT_EQ(errno, ENOENT);
    }
    // Offset plus size beyond 64 bits.
    EXPECT_EQ(VUQFOpenL(Sub("18446744073709551615_2").c_str(), "rb"),
              nullptr);
}

TEST_F(VUQSubFileTest, ReadsStopAtTheRegionEnd)
{
    VUQLFILE *fp = VUQFOpenL(Sub("100_16").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    unsigned char abyBuf[32] = {};
    ASSERT_EQ(VUQFReadL(abyBuf, 1, 4, fp), 4u);
    EXPECT_EQ(abyBuf[0], 100);
    // 4 elements of 8 bytes with 12 left: one whole element, 12 bytes on.
    EXPECT_EQ(VUQFReadL(abyBuf, 8, 4, fp), 1u);
    EXPECT_EQ(abyBuf[0], 104);
    EXPECT_EQ(abyBuf[11], 115);
    EXPECT_EQ(VUQFTellL(fp), 16u);
    EXPECT_TRUE(VUQFEofL(fp));

    // A size of 0 leaves the end-of-file flag alone.
    EXPECT_EQ(VUQFReadL(abyBuf, 0, 4, fp), 0u);
    EXPECT_TRUE(VUQFEofL(fp));
    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_SET), 0);
    EXPECT_FALSE(VUQFEofL(fp));
    EXPECT_EQ(VUQFReadL(abyBuf, 0, 4, fp), 0u);
    EXPECT_FALSE(VUQFEofL(fp));

    // SEEK_END of a bounded region ignores the offset.
    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFTellL(fp), 16u);
    ASSERT_EQ(VUQFSeekL(fp, static_cast<vuq_l_offset>(-4), SEEK_END), 0);
    EXPECT_EQ(VUQFTellL(fp), 16u);
    EXPECT_EQ(VUQFReadL(abyBuf, 1, 1, fp), 0u);

    ASSERT_EQ(VUQFSeekL(fp, 2, SEEK_SET), 0);
    ASSERT_EQ(VUQFSeekL(fp, 3, SEEK_CUR), 0);
    EXPECT_EQ(VUQFTellL(fp), 5u);
    EXPECT_EQ(VUQFReadL(abyBuf, 1, 1, fp), 1u);
    EXPECT_EQ(abyBuf[0], 105);
    VUQFCloseL(fp);
}

TEST_F(VUQSubFileTest, WritesUpdateTheContainingFileInPlace)
{
    // "wb" must neither truncate nor create the containing file.
    VUQLFILE *fp = VUQFOpenL(Sub("10_4").c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFWriteL("ABCDEFGHIJ", 1, 10, fp), 4u);
    EXPECT_EQ(VUQFWriteL("Z", 1, 1, fp), 0u);
    VUQFCloseL(fp);

    fp = VUQFOpenL(Sub("12_4").c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFWriteL("0123456789", 10, 1, fp), 0u);  // 4 bytes written
    VUQFCloseL(fp);

    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(m_osFile.c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, 120);
    fp = VUQFOpenL(m_osFile.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    unsigned char abyBuf[20];
    ASSERT_EQ(VUQFReadL(abyBuf, 1, 20, fp), 20u);
    VUQFCloseL(fp);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(abyBuf) + 10, 6),
              "AB0123");
    EXPECT_EQ(abyBuf[9], 9);
    EXPECT_EQ(abyBuf[16], 16);

    EXPECT_EQ(VUQFOpenL("/vuqsubfile/0_4,/vuqmem/no_such_file", "wb"),
              nullptr);

    // Update access may start beyond the end: reads then return nothing.
    fp = VUQFOpenL(Sub("200_10").c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFReadL(abyBuf, 1, 1, fp), 0u);
    VUQFCloseL(fp);
}

TEST_F(VUQSubFileTest, NestsInsideAnotherSubFile)
{
    const std::string osInner = "/vuqsubfile/5_3," + Sub("100_16");
    VUQLFILE *fp = VUQFOpenL(osInner.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    unsigned char abyBuf[8];
    ASSERT_EQ(VUQFReadL(abyBuf, 1, 8, fp), 3u);
    EXPECT_EQ(abyBuf[0], 105);
    EXPECT_EQ(abyBuf[2], 107);
    VUQFCloseL(fp);
}

TEST_F(VUQSubFileTest, DirectoryOperationsAreRefused)
{
    errno = 0;
    EXPECT_EQ(VUQUnlink(Sub("0_4").c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(VUQMkdir("/vuqsubfile/0,/vuqmem/d", 0755), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(VUQRmdir("/vuqsubfile/0,/vuqmem/d"), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(VUQReadDir("/vuqsubfile/0,/vuqmem/"), nullptr);
    // The file survives the refused unlink.
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL(m_osFile.c_str(), &sStat), 0);
}

}  // namespace
