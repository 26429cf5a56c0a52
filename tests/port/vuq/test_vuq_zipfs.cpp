// "/vuqzip/": members of ZIP archives made by other tools read byte for
// byte, archives nested in other file systems, and archives written member
// by member.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"

#include "test_vuq_gzip_common.h"
#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

using namespace vuqgziptest;

namespace
{

class VUQZipFSTest : public VUQTmpDirTest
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

    // Runs a python3 script in the test directory; false when python3 is
    // missing or the script fails.
    bool Python(const std::string &osScript) const
    {
        if (!HaveProgram("python3"))
            return false;
        const std::string osScriptPath = MakeFile("script.py", osScript);
        return std::system(("cd " + m_osDir + " && python3 " + osScriptPath)
                               .c_str()) == 0;
    }

    // The sorted names of a directory listing.
    static std::set<std::string> List(const std::string &osPath)
    {
        std::set<std::string> oSet;
        char **papszList = VUQReadDir(osPath.c_str());
        for (char **papszIter = papszList; papszIter && *papszIter;
             ++papszIter)
            oSet.insert(*papszIter);
        QSLDestroy(papszList);
        return oSet;
    }

    // Member data and the archive made from them by python's zipfile.
    void MakeSampleArchive()
    {
        m_osA = MakeData(300000, 51);
        m_osB = MakeNoise(100000, 52);
        m_osC = "small text\n";
        MakeFile("a.txt", m_osA);
        MakeFile("b.bin", m_osB);
        MakeFile("c.txt", m_osC);
        ASSERT_TRUE(Python(R"(
import zipfile
with zipfile.ZipFile('sample.zip', 'w') as z:
    i = zipfile.ZipInfo('a.txt', date_time=(2020, 1, 2, 3, 4, 6))
    i.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(i, open('a.txt', 'rb').read())
    z.write('b.bin', 'dir/b.bin', compress_type=zipfile.ZIP_STORED)
    z.write('c.txt', 'dir/sub/c.txt', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('empty.txt', b'', compress_type=zipfile.ZIP_DEFLATED)
)"));
        m_osZip = Path("sample.zip");
    }

    std::string m_osA, m_osB, m_osC, m_osZip;
};

TEST_F(VUQZipFSTest, ReadsArchivesMadeByPython)
{
    if (!HaveProgram("python3"))
        GTEST_SKIP() << "python3 not available";
    MakeSampleArchive();
    const std::string osRoot = "/vuqzip/" + m_osZip;

    EXPECT_TRUE(GetFile(osRoot + "/a.txt", 9999) == m_osA);
    EXPECT_TRUE(GetFile(osRoot + "/dir/b.bin") == m_osB);
    EXPECT_EQ(GetFile(osRoot + "/dir/sub/c.txt"), m_osC);
    EXPECT_EQ(GetFile(osRoot + "/empty.txt"), "");
    EXPECT_EQ(GetFile(osRoot + "/missing.txt"), "<open failed>");
    EXPECT_EQ(GetFile(osRoot + "/dir"), "<open failed>");
    EXPECT_EQ(QOXGetLastErrorType(), QE_None) << QOXGetLastErrorMsg();

    EXPECT_EQ(List(osRoot),
              (std::set<std::string>{"a.txt", "dir", "empty.txt"}));
    EXPECT_EQ(List(osRoot + "/dir"), (std::set<std::string>{"b.bin", "sub"}));

    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL((osRoot + "/a.txt").c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, static_cast<off_t>(m_osA.size()));
    EXPECT_TRUE(VUQ_ISREG(sStat.st_mode));
    EXPECT_EQ(sStat.st_mtime, 1577934246);  // 2020-01-02T03:04:06Z
    ASSERT_EQ(VUQStatL((osRoot + "/dir/sub").c_str(), &sStat), 0);
    EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode));
    ASSERT_EQ(VUQStatL(osRoot.c_str(), &sStat), 0);
    EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode));

    // Random access inside the deflated member, backwards included.
    VUQLFILE *fp = VUQFOpenL((osRoot + "/a.txt").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::mt19937 oRand(3);
    std::string osBuf;
    for (int i = 0; i < 100; ++i)
    {
        const size_t nOffset = oRand() % m_osA.size();
        const size_t nLen = std::min<size_t>(oRand() % 5000,
                                             m_osA.size() - nOffset);
        ASSERT_EQ(VUQFSeekL(fp, nOffset, SEEK_SET), 0);
        osBuf.assign(nLen, '\0');
        ASSERT_EQ(VUQFReadL(&osBuf[0], 1, nLen, fp), nLen);
        ASSERT_TRUE(osBuf == m_osA.substr(nOffset, nLen)) << nOffset;
    }
    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFTellL(fp), m_osA.size());
    EXPECT_EQ(VUQFWriteL("x", 1, 1, fp), 0u);
    VUQFCloseL(fp);

    EXPECT_EQ(VUQFOpenL((osRoot + "/a.txt").c_str(), "r+b"), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Read-write random access not supported for /vuqzip");
    EXPECT_TRUE(std::string(VUQGetFileSystemOptions("/vuqzip/"))
                    .find("VOXA_NUM_THREADS") != std::string::npos);
}

TEST_F(VUQZipFSTest, ReadsArchivesMadeByTheZipProgram)
{
    if (!HaveProgram("zip"))
        GTEST_SKIP() << "zip program not available";
    const std::string osData = MakeData(200000, 53);
    ASSERT_EQ(std::system(("mkdir -p " + Path("tree/x")).c_str()), 0);
    MakeFile("tree/x/data.txt", osData);
    MakeFile("tree/top.txt", "top");
    ASSERT_EQ(std::system(("cd " + Path("tree") +
                           " && zip -q -r ../prog.zip x top.txt")
                              .c_str()),
              0);
    const std::string osRoot = "/vuqzip/" + Path("prog.zip");
    EXPECT_TRUE(GetFile(osRoot + "/x/data.txt") == osData);
    EXPECT_EQ(GetFile(osRoot + "/top.txt"), "top");
    EXPECT_EQ(List(osRoot), (std::set<std::string>{"x", "top.txt"}));
}

TEST_F(VUQZipFSTest, NestedArchives)
{
    if (!HaveProgram("python3"))
        GTEST_SKIP() << "python3 not available";
    MakeSampleArchive();

    // In memory.
    ASSERT_TRUE(PutFile("/vuqmem/zipfs_nested.zip", ReadFile(m_osZip)));
    EXPECT_TRUE(GetFile("/vuqzip//vuqmem/zipfs_nested.zip/a.txt") == m_osA);
    EXPECT_TRUE(GetFile("/vuqzip//vuqmem/zipfs_nested.zip/dir/b.bin") ==
                m_osB);
    VUQUnlink("/vuqmem/zipfs_nested.zip");

    // Inside a .tar.gz, and stored inside another ZIP archive.
    ASSERT_TRUE(Python(R"(
import tarfile, zipfile
with tarfile.open('bundle.tar.gz', 'w:gz') as t:
    t.add('sample.zip', 'inner/sample.zip')
with zipfile.ZipFile('outer.zip', 'w') as z:
    z.write('sample.zip', 'sample.zip', compress_type=zipfile.ZIP_STORED)
    z.write('sample.zip', 'deflated.zip', compress_type=zipfile.ZIP_DEFLATED)
)"));
    const std::string osTarPath =
        "/vuqzip//vuqtar/" + Path("bundle.tar.gz") + "/inner/sample.zip";
    EXPECT_TRUE(GetFile(osTarPath + "/a.txt") == m_osA);
    EXPECT_EQ(GetFile(osTarPath + "/dir/sub/c.txt"), m_osC);
    EXPECT_EQ(List(osTarPath + "/dir"),
              (std::set<std::string>{"b.bin", "sub"}));
    const std::string osGZPath =
        "/vuqgzip/" + Path("bundle.tar.gz");
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(osGZPath.c_str(), &sStat), 0);
    EXPECT_GT(sStat.st_size, static_cast<off_t>(ReadFile(m_osZip).size()));

    for (const char *pszInner : {"sample.zip", "deflated.zip"})
    {
        SCOPED_TRACE(pszInner);
        const std::string osZipInZip =
            "/vuqzip//vuqzip/" + Path("outer.zip") + "/" + pszInner;
        EXPECT_TRUE(GetFile(osZipInZip + "/a.txt") == m_osA);
        EXPECT_TRUE(GetFile(osZipInZip + "/dir/b.bin") == m_osB);
    }
}

TEST_F(VUQZipFSTest, CRCMismatchIsReported)
{
    if (!HaveProgram("python3"))
        GTEST_SKIP() << "python3 not available";
    MakeFile("a.txt", MakeData(50000, 55));
    // Same wrong CRC in the local header and in the central directory, so
    // that only the decoded data can tell.
    ASSERT_TRUE(Python(R"(
import struct, zipfile
with zipfile.ZipFile('bad.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.write('a.txt', 'a.txt')
d = bytearray(open('bad.zip', 'rb').read())
for sig, off in ((b'PK\x03\x04', 14), (b'PK\x01\x02', 16)):
    p = d.find(sig) + off
    d[p:p + 4] = struct.pack('<I', struct.unpack('<I', d[p:p + 4])[0] ^ 1)
open('bad.zip', 'wb').write(bytes(d))
)"));
    VUQLFILE *fp = VUQFOpenL(("/vuqzip/" + Path("bad.zip") + "/a.txt").c_str(),
                             "rb");
    ASSERT_NE(fp, nullptr);
    std::string osBuf(60000, '\0');
    QOXErrorReset();
    std::vector<std::string> aosMessages;
    QOXPushErrorHandlerEx(
        [](QOXErr, QOXErrorNum, const char *pszMsg)
        {
            static_cast<std::vector<std::string> *>(QOXGetErrorHandlerUserData())
                ->push_back(pszMsg);
        },
        &aosMessages);
    VUQFReadL(&osBuf[0], 1, osBuf.size(), fp);
    QOXPopErrorHandler();
    VUQFCloseL(fp);
    ASSERT_FALSE(aosMessages.empty());
    EXPECT_EQ(aosMessages[0].rfind("CRC error. Got ", 0), 0u)
        << aosMessages[0];
}

TEST_F(VUQZipFSTest, AllowedExtensionsOption)
{
    if (!HaveProgram("python3"))
        GTEST_SKIP() << "python3 not available";
    ASSERT_TRUE(Python(R"(
import zipfile
with zipfile.ZipFile('pack.foo', 'w') as z:
    z.writestr('m.txt', b'member')
)"));
    const std::string osPath = "/vuqzip/" + Path("pack.foo") + "/m.txt";
    EXPECT_EQ(GetFile(osPath), "<open failed>");
    QOXConfigOptionSetter oSetter("QOX_VUQL_ZIP_ALLOWED_EXTENSIONS",
                                  ".bar, .foo", false);
    EXPECT_EQ(GetFile(osPath), "member");
    // Braces name any archive, whatever its ending.
    EXPECT_EQ(GetFile("/vuqzip/{" + Path("pack.foo") + "}/m.txt"), "member");
}

TEST_F(VUQZipFSTest, DamagedArchivesDoNotCrash)
{
    if (!HaveProgram("python3"))
        GTEST_SKIP() << "python3 not available";
    MakeSampleArchive();
    const std::string osZip = ReadFile(m_osZip);
    std::mt19937 oRand(5);
    for (int i = 0; i < 150; ++i)
    {
        std::string osDamaged = osZip;
        if (i % 3 == 0)
            osDamaged.resize(oRand() % osZip.size());
        else
            for (int j = 0; j < 4; ++j)
                osDamaged[oRand() % osDamaged.size()] ^=
                    static_cast<char>(1 + oRand() % 255);
        const std::string osPath =
            "/vuqmem/zipfs_damaged_" + std::to_string(i) + ".zip";
        ASSERT_TRUE(PutFile(osPath, osDamaged));
        for (const char *pszMember : {"/a.txt", "/dir/b.bin", "/empty.txt"})
        {
            const std::string osGot = GetFile("/vuqzip/" + osPath + pszMember);
            (void)osGot;
        }
        List("/vuqzip/" + osPath + "/dir");
        VUQUnlink(osPath.c_str());
    }
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

TEST_F(VUQZipFSTest, WritesArchivesMemberByMember)
{
    const std::string osZip = Path("new.zip");
    const std::string osRoot = "/vuqzip/" + osZip;
    const std::string osBig = MakeData(500000, 57);

    // One open makes the archive with its only member.
    ASSERT_TRUE(PutFile(osRoot + "/first.txt", "first"));
    EXPECT_EQ(GetFile(osRoot + "/first.txt"), "first");

    // An inner path of an archive not open for writing adds a member.
    ASSERT_TRUE(PutFile(osRoot + "/sub/big.txt", osBig));
    EXPECT_EQ(List(osRoot), (std::set<std::string>{"first.txt", "sub"}));

    // The archive handle, then members one at a time.
    VUQLFILE *fpZip = VUQFOpenL(osRoot.c_str(), "w+");
    ASSERT_NE(fpZip, nullptr);
    EXPECT_EQ(VUQFWriteL("x", 1, 1, fpZip), 0u);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "VUQFWriteL() is not supported on main Zip file or closed "
                 "subfiles");

    VUQLFILE *fp1 = VUQFOpenL((osRoot + "/m1.txt").c_str(), "wb");
    ASSERT_NE(fp1, nullptr);
    EXPECT_EQ(VUQFOpenL((osRoot + "/m2.txt").c_str(), "wb"), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Cannot create m2.txt while another file is being written in "
                 "the .zip");
    EXPECT_EQ(VUQFOpenL((osRoot + "/m2.txt").c_str(), "w+b"), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Random access not supported for writable file in /vuqzip");
    ASSERT_EQ(VUQFWriteL("member one", 1, 10, fp1), 10u);
    EXPECT_EQ(VUQFTellL(fp1), 10u);
    EXPECT_EQ(VUQFSeekL(fp1, 10, SEEK_SET), 0);
    EXPECT_EQ(VUQFSeekL(fp1, 0, SEEK_SET), -1);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "VUQFSeekL() is not supported on writable Zip files");
    char ch;
    EXPECT_EQ(VUQFReadL(&ch, 1, 1, fp1), 0u);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "VUQFReadL() is not supported on writable Zip files");
    EXPECT_EQ(VUQFEofL(fp1), 0);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "VUQFEofL() is not supported on writable Zip files");

    // Nothing of it can be read while it is being written.
    QOXErrorReset();
    EXPECT_EQ(VUQFOpenL((osRoot + "/first.txt").c_str(), "rb"), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Cannot read a zip file being written");
    QOXErrorReset();
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL((osRoot + "/first.txt").c_str(), &sStat), -1);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Cannot read a zip file being written");
    QOXErrorReset();
    EXPECT_EQ(VUQReadDir(osRoot.c_str()), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Cannot read a zip file being written");

    ASSERT_EQ(VUQFCloseL(fp1), 0);
    VUQLFILE *fp2 = VUQFOpenL((osRoot + "/m2.txt").c_str(), "wb");
    ASSERT_NE(fp2, nullptr);
    ASSERT_EQ(VUQFWriteL("member two", 1, 10, fp2), 10u);
    // Closing the archive also finishes the member still open.
    ASSERT_EQ(VUQFCloseL(fpZip), 0);
    EXPECT_EQ(VUQFWriteL("late", 1, 4, fp2), 0u);
    VUQFCloseL(fp2);

    ASSERT_EQ(VUQMkdir((osRoot + "/newdir").c_str(), 0755), 0);

    EXPECT_EQ(GetFile(osRoot + "/m1.txt"), "member one");
    EXPECT_EQ(GetFile(osRoot + "/m2.txt"), "member two");
    EXPECT_TRUE(GetFile(osRoot + "/sub/big.txt") == osBig);
    EXPECT_EQ(List(osRoot),
              (std::set<std::string>{"first.txt", "sub", "m1.txt", "m2.txt",
                                     "newdir"}));
    ASSERT_EQ(VUQStatL((osRoot + "/newdir").c_str(), &sStat), 0);
    EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode));

    // Checked by independent readers.
    if (HaveProgram("python3"))
    {
        MakeFile("expect_big.txt", osBig);
        EXPECT_TRUE(Python(R"(
import zipfile
z = zipfile.ZipFile('new.zip')
assert z.testzip() is None
names = [i.filename for i in z.infolist()]
assert names == ['first.txt', 'sub/big.txt', 'm1.txt', 'm2.txt', 'newdir/'], names
assert z.read('sub/big.txt') == open('expect_big.txt', 'rb').read()
assert z.read('m2.txt') == b'member two'
)"));
    }
    if (HaveProgram("unzip"))
    {
        EXPECT_EQ(std::system(("unzip -tq " + osZip + " > /dev/null").c_str()),
                  0);
    }

    // "wb" on the archive itself starts it again.
    fpZip = VUQFOpenL(osRoot.c_str(), "wb");
    ASSERT_NE(fpZip, nullptr);
    fp1 = VUQFOpenL((osRoot + "/only.txt").c_str(), "wb");
    ASSERT_NE(fp1, nullptr);
    ASSERT_EQ(VUQFWriteL("alone", 1, 5, fp1), 5u);
    ASSERT_EQ(VUQFCloseL(fp1), 0);
    ASSERT_EQ(VUQFCloseL(fpZip), 0);
    EXPECT_EQ(List(osRoot), (std::set<std::string>{"only.txt"}));
    // A single member is also the archive itself.
    EXPECT_EQ(GetFile(osRoot), "alone");
}

TEST_F(VUQZipFSTest, WritesArchivesInMemoryWithThreads)
{
    QOXConfigOptionSetter oThreads("VOXA_NUM_THREADS", "4", false);
    const std::string osData = MakeData(3 * 1024 * 1024, 59);
    const std::string osRoot = "/vuqzip//vuqmem/zipfs_mt.zip";
    ASSERT_TRUE(PutFile(osRoot + "/big.txt", osData));
    EXPECT_TRUE(GetFile(osRoot + "/big.txt") == osData);
    VUQUnlink("/vuqmem/zipfs_mt.zip");
}

}  // namespace
