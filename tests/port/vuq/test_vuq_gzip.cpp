// "/vuqgzip/" reading: files made by other gzip writers, random access, the
// ".properties" side file, damaged streams, the ZIP-member mode of the
// decoder, and the memory-to-memory zlib functions.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"
#include "qox_vuql_gzip_p.h"

#include "test_vuq_gzip_common.h"
#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vuqgziptest;

namespace
{

class VUQGZipTest : public VUQTmpDirTest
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

    // An in-memory path unique to the test and the tag: the handler keeps
    // the decoder of the file read last, keyed by path.
    static std::string MemPath(const std::string &osTag)
    {
        const auto *psInfo =
            ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("/vuqmem/gztest_") + psInfo->name() + "_" + osTag;
    }

    std::string CompressWith(const std::string &osTool,
                             const std::string &osData) const;
};

// Runs an external compressor on osData; empty when it fails.
std::string VUQGZipTest::CompressWith(const std::string &osTool,
                                      const std::string &osData) const
{
    const std::string osIn = MakeFile("in.bin", osData);
    const std::string osOut = Path("out.gz");
    std::string osCmd;
    if (osTool == "python3")
        osCmd = "python3 -c \"import gzip,sys; "
                "open(sys.argv[2],'wb').write(gzip.compress(open(sys.argv[1],"
                "'rb').read()))\" " +
                osIn + " " + osOut;
    else if (osTool == "python3-file")  // GzipFile stores the name
        osCmd = "python3 -c \"import gzip,shutil,sys; "
                "shutil.copyfileobj(open(sys.argv[1],'rb'), "
                "gzip.GzipFile(sys.argv[2],'wb',compresslevel=9))\" " +
                osIn + " " + osOut;
    else if (osTool == "gzip")  // stores the name and time
        osCmd = "gzip -c " + osIn + " > " + osOut;
    else if (osTool == "gzip-1")
        osCmd = "gzip -1 -n -c " + osIn + " > " + osOut;
    if (std::system(osCmd.c_str()) != 0)
        return std::string();
    return ReadFile(osOut);
}

TEST_F(VUQGZipTest, ReadsWhatOtherWritersMake)
{
    const std::string osData = MakeData(3 * 1024 * 1024);
    for (const char *pszTool : {"python3", "python3-file", "gzip", "gzip-1"})
    {
        SCOPED_TRACE(pszTool);
        if (!HaveProgram(std::string(pszTool).substr(0, 7) == "python3"
                             ? "python3"
                             : "gzip"))
            continue;
        const std::string osGZ = CompressWith(pszTool, osData);
        ASSERT_FALSE(osGZ.empty());

        // On disk, and again from memory; in odd-sized pieces.
        const std::string osLocal = MakeFile(std::string(pszTool) + ".gz", osGZ);
        EXPECT_TRUE(GetFile("/vuqgzip/" + osLocal, 7777) == osData);
        const std::string osMem = MemPath(pszTool);
        ASSERT_TRUE(PutFile(osMem, osGZ));
        EXPECT_TRUE(GetFile("/vuqgzip/" + osMem) == osData);
        VUQUnlink(osMem.c_str());
        EXPECT_EQ(QOXGetLastErrorType(), QE_None) << QOXGetLastErrorMsg();
    }
}

TEST_F(VUQGZipTest, HeaderFieldsAreSkipped)
{
    const std::string osData = MakeData(5000);
    struct Case
    {
        int nFlags;
        int nMethod;
        bool bReadable;
    };
    const Case asCases[] = {
        {0x00, 8, true},  {0x04, 8, true},  {0x08, 8, true},
        {0x10, 8, true},  {0x02, 8, true},  {0x1E, 8, true},
        {0x20, 8, false}, {0x80, 8, false}, {0x00, 7, false},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(::testing::Message() << "flags " << sCase.nFlags
                                          << " method " << sCase.nMethod);
        const std::string osPath =
            MemPath(std::to_string(sCase.nFlags * 16 + sCase.nMethod));
        ASSERT_TRUE(PutFile(osPath, MakeGZipMember(osData, sCase.nFlags,
                                                   sCase.nMethod)));
        QOXErrorReset();
        const std::string osGot = GetFile("/vuqgzip/" + osPath);
        if (sCase.bReadable)
        {
            EXPECT_TRUE(osGot == osData);
        }
        else
        {
            EXPECT_TRUE(osGot.empty());
            EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
        }
        VUQUnlink(osPath.c_str());
    }
}

TEST_F(VUQGZipTest, RandomAccessReturnsTheUncompressedBytes)
{
    const std::string osData = MakeData(4 * 1024 * 1024, 3);
    const std::string osPath = MemPath("big.gz");
    ASSERT_TRUE(PutFile(osPath, MakeGZipMember(osData)));

    VUQLFILE *fp = VUQFOpenL(("/vuqgzip/" + osPath).c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::mt19937 oRand(42);
    std::string osBuf;
    for (int i = 0; i < 200; ++i)
    {
        const size_t nOffset = oRand() % (osData.size() + 10);
        const size_t nLen = oRand() % 70000;
        ASSERT_EQ(VUQFSeekL(fp, nOffset, SEEK_SET), 0);
        osBuf.assign(nLen, '\0');
        const size_t nRead = VUQFReadL(&osBuf[0], 1, nLen, fp);
        const size_t nExpected =
            nOffset >= osData.size()
                ? 0
                : std::min(nLen, osData.size() - nOffset);
        ASSERT_EQ(nRead, nExpected) << "at " << nOffset;
        ASSERT_TRUE(osBuf.compare(0, nRead, osData, std::min(nOffset,
                                                             osData.size()),
                                  nRead) == 0)
            << "at " << nOffset;
        ASSERT_EQ(VUQFTellL(fp), nOffset + nRead);
    }

    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFTellL(fp), osData.size());
    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_SET), 0);
    osBuf.assign(100, '\0');
    ASSERT_EQ(VUQFReadL(&osBuf[0], 1, 100, fp), 100u);
    EXPECT_EQ(osBuf, osData.substr(0, 100));
    // Relative seeks, backwards too.
    ASSERT_EQ(VUQFSeekL(fp, 1000000, SEEK_CUR), 0);
    ASSERT_EQ(VUQFReadL(&osBuf[0], 1, 100, fp), 100u);
    EXPECT_EQ(osBuf, osData.substr(1000100, 100));
    ASSERT_EQ(VUQFSeekL(fp, static_cast<vuq_l_offset>(-500000), SEEK_CUR), 0);
    EXPECT_EQ(VUQFTellL(fp), 500200u);
    ASSERT_EQ(VUQFReadL(&osBuf[0], 1, 100, fp), 100u);
    EXPECT_EQ(osBuf, osData.substr(500200, 100));
    VUQFCloseL(fp);

    // A new handle on the same file starts from the remembered decoder.
    fp = VUQFOpenL(("/vuqgzip/" + osPath).c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFSeekL(fp, 3000000, SEEK_SET), 0);
    ASSERT_EQ(VUQFReadL(&osBuf[0], 1, 100, fp), 100u);
    EXPECT_EQ(osBuf, osData.substr(3000000, 100));
    VUQFCloseL(fp);
    VUQUnlink(osPath.c_str());
    EXPECT_EQ(QOXGetLastErrorType(), QE_None) << QOXGetLastErrorMsg();
}

TEST_F(VUQGZipTest, ConcatenatedMembersAndCRCErrors)
{
    const std::string osA = MakeData(70000, 5);
    const std::string osB = MakeData(100000, 6);
    const std::string osPath = MemPath("two.gz");
    ASSERT_TRUE(PutFile(osPath, MakeGZipMember(osA) + MakeGZipMember(osB, 8)));
    EXPECT_TRUE(GetFile("/vuqgzip/" + osPath) == osA + osB);
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(("/vuqgzip/" + osPath).c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, static_cast<off_t>(osA.size() + osB.size()));

    // Second member with a wrong stored CRC: the data of the first comes
    // back, then the failure.
    std::string osBad = MakeGZipMember(osB);
    osBad[osBad.size() - 8] ^= 0x55;
    const std::string osBadPath = MemPath("badcrc.gz");
    ASSERT_TRUE(PutFile(osBadPath, MakeGZipMember(osA) + osBad));
    QOXErrorReset();
    const std::string osGot = GetFile("/vuqgzip/" + osBadPath);
    EXPECT_LE(osGot.size(), osA.size() + osB.size());
    EXPECT_TRUE(osGot.compare(0, osA.size(), osA) == 0);
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);

    // The CRC message itself, read in one go to see it before the summary.
    VUQLFILE *fp = VUQFOpenL(("/vuqgzip/" + osBadPath).c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::vector<std::string> aosMessages;
    QOXPushErrorHandlerEx(
        [](QOXErr, QOXErrorNum, const char *pszMsg)
        {
            static_cast<std::vector<std::string> *>(QOXGetErrorHandlerUserData())
                ->push_back(pszMsg);
        },
        &aosMessages);
    std::string osBuf(osA.size() + osB.size() + 1, '\0');
    EXPECT_LT(VUQFReadL(&osBuf[0], 1, osBuf.size(), fp), osBuf.size());
    QOXPopErrorHandler();
    ASSERT_GE(aosMessages.size(), 2u);
    EXPECT_EQ(aosMessages[0].rfind("CRC error. Got ", 0), 0u) << aosMessages[0];
    EXPECT_NE(aosMessages[1].find("decompression failed with z_err = -3"),
              std::string::npos)
        << aosMessages[1];
    // Later reads give nothing; a rewind recovers.
    char ch;
    EXPECT_EQ(VUQFReadL(&ch, 1, 1, fp), 0u);
    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_SET), 0);
    ASSERT_EQ(VUQFReadL(&osBuf[0], 1, 1000, fp), 1000u);
    EXPECT_EQ(osBuf.substr(0, 1000), osA.substr(0, 1000));
    VUQFCloseL(fp);
    VUQUnlink(osPath.c_str());
    VUQUnlink(osBadPath.c_str());
}

TEST_F(VUQGZipTest, TrailingBytesAfterTheLastMember)
{
    const std::string osData = MakeData(200000, 9);
    for (const std::string &osTail :
         {std::string(1, '\0'), std::string(512, '\0'), std::string("xyz")})
    {
        SCOPED_TRACE(osTail.size());
        const std::string osPath = MemPath(std::to_string(osTail.size()));
        ASSERT_TRUE(PutFile(osPath, MakeGZipMember(osData) + osTail));
        VUQLFILE *fp = VUQFOpenL(("/vuqgzip/" + osPath).c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        for (int nPass = 0; nPass < 2; ++nPass)
        {
            std::string osBuf(osData.size() + 100, '\0');
            EXPECT_EQ(VUQFReadL(&osBuf[0], 1, osBuf.size(), fp),
                      osData.size());
            osBuf.resize(osData.size());
            EXPECT_TRUE(osBuf == osData);
            // Back to the start beyond the reader's 64 KiB memory: the
            // decoder itself rewinds and must decode again, not pass the
            // compressed bytes through.
            ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_SET), 0);
        }
        VUQFCloseL(fp);
        VUQUnlink(osPath.c_str());
    }
}

TEST_F(VUQGZipTest, DamagedStreamsFailWithoutCrashing)
{
    const std::string osData = MakeData(40000, 11);
    const std::string osGZ = MakeGZipMember(osData, 0x08);

    // Every truncation gives an error or nothing at all, never wrong data
    // reported as complete.
    for (size_t nLen = 0; nLen < osGZ.size(); nLen += (nLen < 40 ? 1 : 97))
    {
        SCOPED_TRACE(nLen);
        const std::string osPath = MemPath("trunc" + std::to_string(nLen));
        ASSERT_TRUE(PutFile(osPath, osGZ.substr(0, nLen)));
        QOXErrorReset();
        const std::string osGot = GetFile("/vuqgzip/" + osPath);
        if (nLen < 2)
        {
            EXPECT_EQ(osGot, "<open failed>");
        }
        else
        {
            EXPECT_NE(osGot, osData);
            EXPECT_TRUE(osGot == "<open failed>" ||
                        osData.compare(0, osGot.size(), osGot) == 0);
            if (nLen > 10)
            {
                EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
            }
        }
        // Sizing a damaged stream must not record a wrong size.
        QOXErrorReset();
        VUQStatRecord sStat;
        if (VUQStatL(("/vuqgzip/" + osPath).c_str(), &sStat) == 0)
        {
            EXPECT_NE(sStat.st_size, static_cast<off_t>(osData.size()));
        }
        VUQStatRecord sPropsStat;
        EXPECT_NE(VUQStatL((osPath + ".properties").c_str(), &sPropsStat), 0);
        VUQUnlink(osPath.c_str());
    }

    // Flipped bytes: either the right data or a reported failure.
    for (size_t nPos = 0; nPos < osGZ.size(); nPos += (nPos < 40 ? 1 : 61))
    {
        SCOPED_TRACE(nPos);
        std::string osDamaged = osGZ;
        osDamaged[nPos] = static_cast<char>(osDamaged[nPos] ^ 0xA5);
        const std::string osPath = MemPath("flip" + std::to_string(nPos));
        ASSERT_TRUE(PutFile(osPath, osDamaged));
        QOXErrorReset();
        const std::string osGot = GetFile("/vuqgzip/" + osPath, 5000);
        if (osGot != osData && osGot != "<open failed>")
        {
            EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
        }
        VUQUnlink(osPath.c_str());
        VUQUnlink((osPath + ".properties").c_str());
    }
}

TEST_F(VUQGZipTest, NonGZipFilesDoNotOpen)
{
    const std::string osPath = MakeFile("plain.txt", "just some text");
    QOXErrorReset();
    EXPECT_EQ(VUQFOpenL(("/vuqgzip/" + osPath).c_str(), "rb"), nullptr);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);
    EXPECT_EQ(VUQFOpenL(("/vuqgzip/" + Path("missing.gz")).c_str(), "rb"),
              nullptr);
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL(("/vuqgzip/" + Path("missing.gz")).c_str(), &sStat),
              -1);
    EXPECT_EQ(VUQStatL(("/vuqgzip/" + osPath).c_str(), &sStat), -1);
    // The handler does no directory work.
    EXPECT_EQ(VUQReadDir(("/vuqgzip/" + m_osDir).c_str()), nullptr);
    EXPECT_EQ(VUQMkdir(("/vuqgzip/" + Path("d")).c_str(), 0755), -1);
    EXPECT_EQ(VUQUnlink(("/vuqgzip/" + osPath).c_str()), -1);
    EXPECT_EQ(VUQRename(("/vuqgzip/" + osPath).c_str(),
                        ("/vuqgzip/" + Path("x")).c_str()),
              -1);
    EXPECT_STREQ(
        VUQGetFileSystemOptions("/vuqgzip/"),
        "<Options>  <Option name='VOXA_NUM_THREADS' type='string' "
        "description='Number of threads for compression. Either a integer or "
        "ALL_CPUS'/>  <Option name='QOX_VUQL_DEFLATE_CHUNK_SIZE' "
        "type='string' description='Chunk of uncompressed data for "
        "parallelization. Use K(ilobytes) or M(egabytes) suffix' "
        "default='1M'/></Options>");
}

TEST_F(VUQGZipTest, GZipInsideGZip)
{
    // Each level goes through the handler: reopening the outer file while
    // the inner one is remembered must not lose either.
    const std::string osData = MakeData(300000, 29);
    const std::string osInner = MakeGZipMember(osData);
    const std::string osPath = MemPath("twice.gz.gz");
    ASSERT_TRUE(PutFile(osPath, MakeGZipMember(osInner)));
    const std::string osNested = "/vuqgzip//vuqgzip/" + osPath;
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(GetFile(osNested) == osData);
        EXPECT_TRUE(GetFile("/vuqgzip/" + osPath) == osInner);
        VUQStatRecord sStat;
        ASSERT_EQ(VUQStatL(osNested.c_str(), &sStat), 0);
        EXPECT_EQ(sStat.st_size, static_cast<off_t>(osData.size()));
        VUQLFILE *fp = VUQFOpenL(osNested.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        std::string osBuf(100, '\0');
        ASSERT_EQ(VUQFSeekL(fp, 250000, SEEK_SET), 0);
        ASSERT_EQ(VUQFReadL(&osBuf[0], 1, 100, fp), 100u);
        EXPECT_EQ(osBuf, osData.substr(250000, 100));
        VUQFCloseL(fp);
    }
    EXPECT_EQ(QOXGetLastErrorType(), QE_None) << QOXGetLastErrorMsg();
    VUQUnlink(osPath.c_str());
    VUQUnlink((osPath + ".properties").c_str());
    VUQUnlink(("/vuqgzip/" + osPath + ".properties").c_str());
}

TEST_F(VUQGZipTest, PropertiesSideFileKeepsTheSize)
{
    const std::string osData = MakeData(300000, 13);
    const std::string osGZ = MakeGZipMember(osData);
    const std::string osExpectedProps =
        "compressed_size=" + std::to_string(osGZ.size()) +
        "\nuncompressed_size=" + std::to_string(osData.size()) + "\n";

    // No side file: Stat decodes, reports and writes one.
    const std::string osA = MakeFile("a.gz", osGZ);
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(("/vuqgzip/" + osA).c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, static_cast<off_t>(osData.size()));
    EXPECT_TRUE(VUQ_ISREG(sStat.st_mode));
    EXPECT_EQ(QOXGetLastErrorType(), QE_None) << QOXGetLastErrorMsg();
    EXPECT_EQ(ReadFile(osA + ".properties"), osExpectedProps);

    // The next Stat is answered from the decoder kept in memory: it works
    // even once the file is gone.
    ASSERT_EQ(unlink(osA.c_str()), 0);
    ASSERT_EQ(VUQStatL(("/vuqgzip/" + osA).c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, static_cast<off_t>(osData.size()));

    // A side file written for this very file is believed; keys match
    // without case, the last line wins, other lines do not matter.
    struct Case
    {
        std::string osProps;
        off_t nExpected;
    };
    const std::string osCS = std::to_string(osGZ.size());
    const Case asCases[] = {
        {"compressed_size=" + osCS + "\nuncompressed_size=1234\n", 1234},
        {"COMPRESSED_SIZE=" + osCS + "\nUncompressed_Size=77\n", 77},
        {"x=1\nuncompressed_size=5\ncompressed_size=" + osCS +
             "\nuncompressed_size=6\n",
         6},
        // Stale: written for another size of the gzip file.
        {"compressed_size=999\nuncompressed_size=1234\n",
         static_cast<off_t>(osData.size())},
        {"garbage", static_cast<off_t>(osData.size())},
    };
    int i = 0;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osProps);
        const std::string osGZPath =
            MakeFile("c" + std::to_string(i++) + ".gz", osGZ);
        MakeFile(osGZPath.substr(m_osDir.size() + 1) + ".properties",
                 sCase.osProps);
        ASSERT_EQ(VUQStatL(("/vuqgzip/" + osGZPath).c_str(), &sStat), 0);
        EXPECT_EQ(sStat.st_size, sCase.nExpected);
        if (sCase.nExpected == static_cast<off_t>(osData.size()))
        {
            // A stale side file is rewritten by the full decompression.
            EXPECT_EQ(ReadFile(osGZPath + ".properties"), osExpectedProps);
        }
        // Seek(0, SEEK_END) trusts the size found.
        VUQLFILE *fp = VUQFOpenL(("/vuqgzip/" + osGZPath).c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
        EXPECT_EQ(VUQFTellL(fp), static_cast<vuq_l_offset>(sCase.nExpected));
        VUQFCloseL(fp);
    }

    // Stat without the size flag does not decode.
    const std::string osB = MakeFile("b.gz", osGZ);
    ASSERT_EQ(VUQStatExL(("/vuqgzip/" + osB).c_str(), &sStat,
                         VUQ_STAT_EXISTS_FLAG),
              0);
    EXPECT_NE(access((osB + ".properties").c_str(), F_OK), 0);

    // Switched off: the size is still found, no side file is written.
    {
        QOXConfigOptionSetter oSetter("QOX_VUQL_GZIP_WRITE_PROPERTIES", "NO",
                                      false);
        ASSERT_EQ(VUQStatL(("/vuqgzip/" + osB).c_str(), &sStat), 0);
        EXPECT_EQ(sStat.st_size, static_cast<off_t>(osData.size()));
        EXPECT_NE(access((osB + ".properties").c_str(), F_OK), 0);
    }
    // Seeking to the end of a fresh handle writes it too.
    const std::string osC = MakeFile("seek.gz", osGZ);
    VUQLFILE *fp = VUQFOpenL(("/vuqgzip/" + osC).c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFTellL(fp), osData.size());
    VUQFCloseL(fp);
    EXPECT_EQ(ReadFile(osC + ".properties"), osExpectedProps);
}

TEST_F(VUQGZipTest, RewrittenFileIsNotReadThroughOldSnapshots)
{
    const std::string osPath = MemPath("rewritten.gz");
    const std::string osOld = MakeData(500000, 21);
    ASSERT_TRUE(PutFile(osPath, MakeGZipMember(osOld)));
    EXPECT_TRUE(GetFile("/vuqgzip/" + osPath) == osOld);

    // Through the gzip writer: the remembered size must not survive.
    const std::string osNew = MakeData(300000, 22);
    ASSERT_TRUE(PutFile("/vuqgzip/" + osPath, osNew));
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(("/vuqgzip/" + osPath).c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, static_cast<off_t>(osNew.size()));
    EXPECT_TRUE(GetFile("/vuqgzip/" + osPath) == osNew);

    // Replaced by other means, with another compressed size.
    const std::string osOther = MakeData(400000, 23);
    ASSERT_TRUE(PutFile(osPath, MakeGZipMember(osOther)));
    EXPECT_TRUE(GetFile("/vuqgzip/" + osPath) == osOther);
    VUQUnlink(osPath.c_str());
    VUQUnlink((osPath + ".properties").c_str());
}

TEST_F(VUQGZipTest, OpenModesForWriting)
{
    const std::string osData = MakeData(100000, 17);
    EXPECT_EQ(VUQFOpenL(("/vuqgzip/" + Path("x.gz")).c_str(), "w+b"), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Write+update (w+) not supported for /vuqgzip, only "
                 "read-only or write-only.");
    EXPECT_EQ(VUQFOpenL(("/vuqgzip/" + Path("no/such/dir.gz")).c_str(), "wb"),
              nullptr);

    const std::string osGZ = Path("w.gz");
    ASSERT_TRUE(PutFile("/vuqgzip/" + osGZ, osData));
    EXPECT_TRUE(Inflate(ReadFile(osGZ), MAX_WBITS + 16) == osData);
    EXPECT_TRUE(GetFile("/vuqgzip/" + osGZ) == osData);

    const std::string osZ = Path("w.z");
    ASSERT_TRUE(PutFile("/vuqgzip/" + osZ, osData));  // "wb"
    VUQLFILE *fp = VUQFOpenL(("/vuqgzip/" + osZ).c_str(), "wbz");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFWriteL(osData.data(), 1, osData.size(), fp), osData.size());
    ASSERT_EQ(VUQFCloseL(fp), 0);
    EXPECT_TRUE(Inflate(ReadFile(osZ), MAX_WBITS) == osData);

    if (HaveProgram("gzip"))
    {
        EXPECT_EQ(std::system(("gzip -t " + osGZ).c_str()), 0);
        EXPECT_EQ(std::system(("gzip -dc " + osGZ + " > " + Path("w.out"))
                                  .c_str()),
                  0);
        EXPECT_TRUE(ReadFile(Path("w.out")) == osData);
    }
}

TEST_F(VUQGZipTest, SnapshotIntervalFollowsTheCompressedSize)
{
    struct Case
    {
        vuq_l_offset nCompressed;
        vuq_l_offset nInterval;
        size_t nSlots;
    };
    const Case asCases[] = {{1000000, 65536, 16},
                            {10000000, 100000, 101},
                            {100, 65536, 1}};
    const std::string osPath = MemPath("slots");
    ASSERT_TRUE(PutFile(osPath, std::string(64, 'x')));
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.nCompressed);
        VUQGZipHandle oHandle(VUQFOpenL(osPath.c_str(), "rb"), nullptr, 1,
                              sCase.nCompressed);
        ASSERT_TRUE(oHandle.IsReady());
        EXPECT_EQ(oHandle.GetSnapshotInterval(), sCase.nInterval);
        EXPECT_EQ(oHandle.GetSnapshotSlotCount(), sCase.nSlots);
    }
    VUQUnlink(osPath.c_str());
}

TEST_F(VUQGZipTest, ArchiveMemberMode)
{
    // Member data at an offset of a bigger file, as in a ZIP archive.
    const std::string osData = MakeData(150000, 19);
    const std::string osDeflated = RawDeflate(osData);
    const std::string osPrefix(100, 'P');
    const std::string osPath = MemPath("member.bin");
    ASSERT_TRUE(PutFile(osPath, osPrefix + osDeflated + "TRAILING BYTES"));
    const uint32_t nCRC = Crc32Of(osData);

    const auto ReadMember = [&](uint32_t nExpectedCRC, vuq_l_offset nCSize,
                                int bTransparent)
    {
        auto poGZ = new VUQGZipHandle(
            VUQFOpenL(osPath.c_str(), "rb"), nullptr, osPrefix.size(), nCSize,
            bTransparent ? nCSize : osData.size(), nExpectedCRC, bTransparent);
        EXPECT_TRUE(poGZ->IsReady());
        VUQVirtualHandle *poHandle = VUQCreateBufferedReaderHandle(poGZ);
        std::string osOut(osData.size() + 100, '\0');
        osOut.resize(poHandle->Read(&osOut[0], 1, osOut.size()));
        // Backward seek, then the end.
        EXPECT_EQ(poHandle->Seek(1, SEEK_SET), 0);
        char ch = 0;
        if (!osOut.empty())
        {
            EXPECT_EQ(poHandle->Read(&ch, 1, 1), 1u);
            EXPECT_EQ(ch, osOut[1]);
        }
        EXPECT_EQ(poHandle->Seek(0, SEEK_END), 0);
        EXPECT_EQ(poHandle->Tell(),
                  bTransparent ? nCSize : static_cast<vuq_l_offset>(
                                              osData.size()));
        delete poHandle;
        return osOut;
    };

    QOXErrorReset();
    EXPECT_TRUE(ReadMember(nCRC, osDeflated.size(), FALSE) == osData);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None) << QOXGetLastErrorMsg();

    // The data comes back; the mismatch is reported at its end.
    QOXErrorReset();
    ReadMember(nCRC ^ 1, osDeflated.size(), FALSE);
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);

    // Stored: bytes pass through, limited to the member.
    QOXErrorReset();
    EXPECT_EQ(ReadMember(0, 50, TRUE), osDeflated.substr(0, 50));

    // The empty deflate stream is not checked against the CRC.
    const std::string osEmptyPath = MemPath("empty.bin");
    ASSERT_TRUE(PutFile(osEmptyPath, std::string("PK\x03\x00", 4)));
    VUQGZipHandle oEmpty(VUQFOpenL(osEmptyPath.c_str(), "rb"), nullptr, 2, 2,
                         0, 0xDEADBEEF, FALSE);
    ASSERT_TRUE(oEmpty.IsReady());
    QOXErrorReset();
    char achBuf[10];
    EXPECT_EQ(oEmpty.Read(achBuf, 1, 10), 0u);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None) << QOXGetLastErrorMsg();
    EXPECT_TRUE(oEmpty.Eof());
    EXPECT_EQ(oEmpty.Write("x", 1, 1), 0u);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "VUQFWriteL is not supported on GZip streams");
    VUQUnlink(osPath.c_str());
    VUQUnlink(osEmptyPath.c_str());
}

TEST_F(VUQGZipTest, ZLibMemoryFunctions)
{
    const std::string osData = MakeData(200000, 23);
    size_t nOut = 12345;
    void *pDeflated =
        QOXZLibDeflate(osData.data(), osData.size(), -1, nullptr, 0, &nOut);
    ASSERT_NE(pDeflated, nullptr);
    const std::string osZ(static_cast<char *>(pDeflated), nOut);
    VUQFree(pDeflated);
    EXPECT_TRUE(Inflate(osZ, MAX_WBITS) == osData);

    // Into a caller's buffer, and back.
    std::string osBuf(osData.size() * 2, '\0');
    ASSERT_EQ(QOXZLibDeflate(osData.data(), osData.size(), 9, &osBuf[0],
                             osBuf.size(), &nOut),
              &osBuf[0]);
    EXPECT_TRUE(Inflate(osBuf.substr(0, nOut), MAX_WBITS) == osData);
    EXPECT_EQ(QOXZLibDeflate(osData.data(), osData.size(), 6, &osBuf[0], 10,
                             &nOut),
              nullptr);
    EXPECT_EQ(nOut, 0u);

    std::string osInflated(osData.size() + 1, '\0');
    ASSERT_EQ(QOXZLibInflate(osZ.data(), osZ.size(), &osInflated[0],
                             osInflated.size(), &nOut),
              &osInflated[0]);
    EXPECT_EQ(nOut, osData.size());
    EXPECT_TRUE(osInflated.compare(0, nOut, osData) == 0);
    EXPECT_EQ(osInflated[nOut], '\0');
    // Too small a caller's buffer.
    EXPECT_EQ(QOXZLibInflate(osZ.data(), osZ.size(), &osInflated[0], 1000,
                             &nOut),
              nullptr);
    EXPECT_EQ(nOut, 0u);

    // gzip input into a buffer of its own, grown as needed, zero-terminated.
    const std::string osGZ = MakeGZipMember(osData);
    char *pszOut = static_cast<char *>(
        QOXZLibInflate(osGZ.data(), osGZ.size(), nullptr, 0, &nOut));
    ASSERT_NE(pszOut, nullptr);
    EXPECT_EQ(nOut, osData.size());
    EXPECT_TRUE(std::string(pszOut, nOut) == osData);
    EXPECT_EQ(pszOut[nOut], '\0');
    VUQFree(pszOut);

    // Damaged and cut streams fail, with or without a buffer of our own.
    std::string osBad = osZ;
    osBad[osBad.size() / 2] ^= 0x40;
    for (const std::string &osIn :
         {osZ.substr(0, osZ.size() / 2), osBad, std::string("\x78"),
          std::string()})
    {
        SCOPED_TRACE(osIn.size());
        EXPECT_EQ(QOXZLibInflate(osIn.data(), osIn.size(), nullptr, 0, &nOut),
                  nullptr);
        EXPECT_EQ(QOXZLibInflate(osIn.data(), osIn.size(), &osInflated[0],
                                 osInflated.size(), nullptr),
                  nullptr);
    }
}

}  // namespace
