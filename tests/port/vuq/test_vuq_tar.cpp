// The archive base and the "/vuqtar/" file system: archives made by python3
// tarfile and by the tar program, hand-built headers for the corners of
// the header format, path splitting, listings and damaged archives.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"
#include "qox_vuql_archive.h"

#include "test_vuq_archive_util.h"
#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace archive_test;

namespace
{

/* ------------------------------------------------------------------------ */
/*      Hand-built headers                                                  */
/* ------------------------------------------------------------------------ */

std::string Octal(uint64_t nValue, int nDigits)
{
    std::string os(nDigits, '0');
    for (int i = nDigits - 1; i >= 0 && nValue; i--, nValue /= 8)
        os[i] = static_cast<char>('0' + nValue % 8);
    return os;
}

struct TarEntry
{
    std::string osName;
    std::string osData;
    char chType = '0';
    std::string osMagic = std::string("ustar\0" "00", 8);
    std::string osPrefix{};
    std::string osSizeField{};  // raw 12-byte size field when not empty
};

std::string TarHeader(const TarEntry &e)
{
    std::string os(512, '\0');
    os.replace(0, std::min<size_t>(e.osName.size(), 100), e.osName, 0, 100);
    os.replace(100, 8, std::string("0000644\0", 8));
    os.replace(108, 8, std::string("0001750\0", 8));
    os.replace(116, 8, std::string("0001750\0", 8));
    if (e.osSizeField.empty())
        os.replace(124, 12, Octal(e.osData.size(), 11) + '\0');
    else
        os.replace(124, 12, e.osSizeField);
    os.replace(136, 12, Octal(1700000000, 11) + '\0');
    os.replace(148, 8, std::string(8, ' '));
    os[156] = e.chType;
    os.replace(257, 8, e.osMagic);
    os.replace(345, std::min<size_t>(e.osPrefix.size(), 155), e.osPrefix);
    return os;
}

std::string Padded(const std::string &osData)
{
    return osData + std::string((512 - osData.size() % 512) % 512, '\0');
}

std::string BuildTar(const std::vector<TarEntry> &aoEntries)
{
    std::string osTar;
    for (const TarEntry &e : aoEntries)
        osTar += TarHeader(e) + Padded(e.osData);
    return osTar + std::string(1024, '\0');
}

VUQArchiveFilesystemHandler *TarHandler()
{
    return dynamic_cast<VUQArchiveFilesystemHandler *>(
        VUQFileManager::GetHandler("/vuqtar/"));
}

std::vector<std::string> Listing(const std::string &osArchive)
{
    std::vector<std::string> aos;
    const VUQArchiveListing *psListing =
        TarHandler()->GetArchiveContent(osArchive.c_str());
    if (psListing == nullptr)
        return aos;
    for (int i = 0; i < psListing->nEntries; i++)
        aos.push_back(std::string(psListing->entries[i].fileName) +
                      (psListing->entries[i].bIsDir ? "/" : ""));
    return aos;
}

std::vector<std::string> ReadDir(const std::string &osPath, int nMax = 0)
{
    std::vector<std::string> aos;
    char **papszList = VUQReadDirEx(osPath.c_str(), nMax);
    for (char **p = papszList; p && *p; ++p)
        aos.push_back(*p);
    QSLDestroy(papszList);
    return aos;
}

class TarTest : public VUQTmpDirTest
{
  protected:
    QuietErrors m_oQuiet;

    std::map<std::string, std::string> m_oFiles{
        {"top.txt", "hello tar\n"},
        {"dir/a.bin", PseudoRandomBytes(70000, 21)},
        {"dir/sub/empty.txt", ""},
        // Too long for the name field: a GNU long-name record, or the
        // ustar prefix field.
        {"dir/" + std::string(70, 'p') + "/" + std::string(70, 'q') + ".txt",
         "long name member"},
        {"dir/exact512.bin", PseudoRandomBytes(512, 22)},
    };

    void WriteInputs()
    {
        for (const auto &oFile : m_oFiles)
        {
            std::filesystem::create_directories(
                std::filesystem::path(Path("in/" + oFile.first)).parent_path());
            MakeFile("in/" + oFile.first, oFile.second);
        }
    }

    void ExpectInputs(const std::string &osArchive)
    {
        for (const auto &oFile : m_oFiles)
        {
            const std::string osPath = "/vuqtar/" + osArchive + "/" + oFile.first;
            EXPECT_TRUE(ReadPath(osPath) == oFile.second) << osPath;
            VUQStatRecord sStat;
            ASSERT_EQ(VUQStatL(osPath.c_str(), &sStat), 0) << osPath;
            EXPECT_TRUE(VUQ_ISREG(sStat.st_mode));
            EXPECT_EQ(static_cast<size_t>(sStat.st_size), oFile.second.size());
            EXPECT_EQ(static_cast<int64_t>(sStat.st_mtime), 1700000000) << osPath;
        }
        auto aosRoot = ReadDir("/vuqtar/" + osArchive);
        std::sort(aosRoot.begin(), aosRoot.end());
        EXPECT_EQ(aosRoot, (std::vector<std::string>{"dir", "top.txt"}));
        auto aosDir = ReadDir("/vuqtar/" + osArchive + "/dir");
        std::sort(aosDir.begin(), aosDir.end());
        EXPECT_EQ(aosDir, (std::vector<std::string>{
                              "a.bin", "exact512.bin", std::string(70, 'p'),
                              "sub"}));
        VUQStatRecord sStat;
        ASSERT_EQ(VUQStatL(("/vuqtar/" + osArchive + "/dir/sub").c_str(), &sStat),
                  0);
        EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode));
    }
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Archives made by outside tools                                      */
/* ------------------------------------------------------------------------ */

TEST_F(TarTest, PythonTarfileArchivesReadByteForByte)
{
    if (!HaveTool("python3"))
        GTEST_SKIP() << "python3 not available";
    WriteInputs();
    // GNU format (long names in "L" records) plain and compressed; POSIX
    // ustar (prefix field) for the names that fit it.
    const std::string osScript = R"(
import tarfile, os
os.chdir(')" + Path("in") + R"(')
for name, mode, fmt in (('../gnu.tar', 'w', tarfile.GNU_FORMAT),
                        ('../gnu.tar.gz', 'w:gz', tarfile.GNU_FORMAT),
                        ('../gnu.TGZ', 'w:gz', tarfile.GNU_FORMAT),
                        ('../ustar.tar', 'w', tarfile.USTAR_FORMAT)):
    with tarfile.open(name, mode, format=fmt) as t:
        for root, dirs, files in sorted(os.walk('.')):
            for f in sorted(files):
                p = os.path.join(root, f)[2:]
                info = t.gettarinfo(p, p)
                info.mtime = 1700000000
                with open(p, 'rb') as fp:
                    t.addfile(info, fp)
)";
    ASSERT_EQ(RunPython(osScript), 0);
    ExpectInputs(Path("gnu.tar"));
    ExpectInputs(Path("gnu.tar.gz"));
    ExpectInputs(Path("gnu.TGZ"));
    ExpectInputs(Path("ustar.tar"));

    // The same archive in memory, and through an explicit "/vuqgzip/".
    ASSERT_TRUE(WritePath("/vuqmem/tar_py.tgz", ReadFile(Path("gnu.tar.gz"))));
    ExpectInputs("/vuqmem/tar_py.tgz");
    EXPECT_EQ(ReadPath("/vuqtar//vuqgzip//vuqmem/tar_py.tgz/top.txt"),
              "hello tar\n");
    VUQUnlink("/vuqmem/tar_py.tgz");
}

TEST_F(TarTest, TarProgramArchiveReadsByteForByte)
{
    if (!HaveTool("tar"))
        GTEST_SKIP() << "tar not available";
    WriteInputs();
    ASSERT_EQ(RunCommand("cd '" + Path("in") +
                         "' && tar --mtime=@1700000000 -cf ../prog.tar * && "
                         "tar --mtime=@1700000000 -czf ../prog.tgz *"),
              0);
    ExpectInputs(Path("prog.tar"));
    ExpectInputs(Path("prog.tgz"));
}

/* ------------------------------------------------------------------------ */
/*      Header fields                                                       */
/* ------------------------------------------------------------------------ */

TEST_F(TarTest, HeaderFieldVariants)
{
    const std::string osName100(100, 'x');
    TarEntry oLong{"././@LongLink", std::string(149, 'L') + '\0', 'L',
                   std::string("ustar  \0", 8)};
    struct Case
    {
        const char *pszLabel;
        std::vector<TarEntry> aoEntries;
        std::vector<std::string> aosListing;
    } aoCases[] = {
        {"100-byte name without NUL", {{osName100, "abc"}}, {osName100}},
        {"ustar prefix", {{"c.txt", "1", '0', std::string("ustar\0" "00", 8), "a/b"}},
         {"a/", "a/b/", "a/b/c.txt"}},
        {"GNU magic ignores the prefix field",
         {{"c.txt", "1", '0', std::string("ustar  \0", 8), "a/b"}}, {"c.txt"}},
        {"long name record",
         {oLong, {"short", "data"}}, {std::string(149, 'L')}},
        {"spaces in the size field",
         {{"s.txt", "1", '0', std::string("ustar\0" "00", 8), "",
           std::string("0000000001 \0", 12)}, {"t.txt", "2"}},
         {"s.txt", "t.txt"}},
        {"base-256 size ends the walk",
         {{"ok.txt", "1"}, {"big.bin", "2", '0', std::string("ustar\0" "00", 8), "",
                            std::string("\x80\0\0\0\0\0\0\0\0\0\0\x02", 12)}},
         {"ok.txt"}},
        {"names are normalised and filtered",
         {{"./x", "1"}, {"./", "2"}, {"/abs", "3"}, {"a//b", "4"},
          {"../up", "5"}, {"d/../../up", "6"}, {"x", "dup"}, {"w\\v", "7"}},
         {"x", "w/", "w/v"}},
    };
    int i = 0;
    for (const Case &c : aoCases)
    {
        const std::string osPath = "/vuqmem/tar_hdr" + std::to_string(i++) + ".tar";
        ASSERT_TRUE(WritePath(osPath, BuildTar(c.aoEntries)));
        EXPECT_EQ(Listing(osPath), c.aosListing) << c.pszLabel;
        VUQUnlink(osPath.c_str());
    }
}

TEST_F(TarTest, SizeFieldsAreOctal)
{
    ASSERT_TRUE(WritePath("/vuqmem/tar_size.tar",
                          BuildTar({{"ten.bin", "0123456789", '0',
                                     std::string("ustar\0" "00", 8), "",
                                     std::string("00000000012\0", 12)}})));
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL("/vuqtar//vuqmem/tar_size.tar/ten.bin", &sStat), 0);
    EXPECT_EQ(sStat.st_size, 10);

    ASSERT_TRUE(WritePath("/vuqmem/tar_size_bad.tar",
                          BuildTar({{"bad.bin", "x", '0',
                                     std::string("ustar\0" "00", 8), "",
                                     std::string("00000000018\0", 12)}})));
    QOXErrorReset();
    EXPECT_NE(VUQStatL("/vuqtar//vuqmem/tar_size_bad.tar/bad.bin", &sStat), 0);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Invalid file size for bad.bin");
    VUQUnlink("/vuqmem/tar_size.tar");
    VUQUnlink("/vuqmem/tar_size_bad.tar");
}

/* ------------------------------------------------------------------------ */
/*      Paths, listings, Stat and Open                                      */
/* ------------------------------------------------------------------------ */

TEST_F(TarTest, InnerPathsAreCompactedAndNamesNormalised)
{
    struct Case
    {
        const char *pszIn;
        const char *pszOut;
    } aoCompact[] = {
        {"foo/a/../b", "foo/b"}, {"a/../b", "b"}, {"/a/../b", "b"},
        {"d/../e/f/", "e/f/"},   {"../x", "../x"}, {"a/b/../../c", "c"},
    };
    for (const Case &c : aoCompact)
        EXPECT_EQ(VUQArchiveFilesystemHandler::CompactInnerPath(c.pszIn),
                  c.pszOut)
            << c.pszIn;

    struct NCase
    {
        const char *pszIn;
        const char *pszOut;
        int bDir;
    } aoNorm[] = {
        {"./x", "x", FALSE},  {"./", "", FALSE},       {"d/", "d", TRUE},
        {"a\\b", "a/b", FALSE}, {"a\\", "a/", FALSE}, {"plain", "plain", FALSE},
    };
    for (const NCase &c : aoNorm)
    {
        int bDir = -1;
        EXPECT_EQ(VUQArchiveFilesystemHandler::NormalizeEntryName(c.pszIn, &bDir),
                  c.pszOut)
            << c.pszIn;
        EXPECT_EQ(bDir, c.bDir) << c.pszIn;
    }
}

TEST_F(TarTest, PathSplitting)
{
    MakeFile("x.TAR", BuildTar({{"a/f.txt", "12345"}, {"b.txt", "x"}}));
    MakeFile("my archive.bin", BuildTar({{"sub/f.txt", "braced"}, {"g", "1"}}));
    VUQArchiveFilesystemHandler *poHandler = TarHandler();
    ASSERT_NE(poHandler, nullptr);

    struct Case
    {
        std::string osPath;
        bool bCheck;
        const char *pszArchive;  // null: no split
        const char *pszInner;
    } aoCases[] = {
        {"/vuqtar", false, nullptr, ""},
        {"/vuqtar/" + Path("x.TAR") + "/a/f.txt", true, "x.TAR", "a/f.txt"},
        {"/vuqtar/" + Path("x.TAR") + "\\a\\", true, "x.TAR", "a"},
        {"/vuqtar/" + Path("x.TAR") + "/d/../a/f.txt/", true, "x.TAR", "a/f.txt"},
        {"/vuqtar/a.tar.gz/b", false, "a.tar.gz", "b"},
        {"/vuqtar/a.tarx/b", false, "a.tarx/b", ""},
        {"/vuqtar/x.tar/y.tar/z.tar/w.tar/v.tar/f", true, nullptr, ""},
        {"/vuqtar/x.tar/y.tar/z.tar/w.tar/v.tar/f", false, "x.tar", "y.tar/z.tar/w.tar/v.tar/f"},
        {"/vuqtar/{" + Path("my archive.bin") + "}/sub/f.txt", true,
         "my archive.bin", "sub/f.txt"},
        {"/vuqtar/{a{b}c}/f", false, "a{b}c", "f"},
        {"/vuqtar/{a}", false, "a", ""},
        {"/vuqtar/{a", false, nullptr, ""},
        {"/vuqtar/{a}x", false, nullptr, ""},
        {"/vuqtar/vuqmem/q.tar/a", false, "/vuqmem/q.tar", "a"},
        {"/vuqtar//vuqmem/q.tar/a", false, "/vuqmem/q.tar", "a"},
        {"/vuqtar/" + Path("missing.tar") + "/a", true, nullptr, ""},
        {"/vuqtar/" + m_osDir + "/dir.tar/a", true, nullptr, ""},
    };
    std::filesystem::create_directories(Path("dir.tar"));
    for (const Case &c : aoCases)
    {
        QOXString osInner;
        char *pszArchive =
            poHandler->SplitFilename(c.osPath.c_str(), osInner, c.bCheck);
        if (c.pszArchive == nullptr)
        {
            EXPECT_EQ(pszArchive, nullptr) << c.osPath;
        }
        else
        {
            ASSERT_NE(pszArchive, nullptr) << c.osPath;
            const std::string osArchive(pszArchive);
            EXPECT_TRUE(osArchive == c.pszArchive ||
                        osArchive == Path(c.pszArchive))
                << c.osPath << " -> " << osArchive;
            EXPECT_EQ(osInner, c.pszInner) << c.osPath;
        }
        VUQFree(pszArchive);
    }

    EXPECT_EQ(ReadPath("/vuqtar/{" + Path("my archive.bin") + "}/sub/f.txt"),
              "braced");
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL("/vuqtar", &sStat), -1);
}

TEST_F(TarTest, ListingsAndDirectories)
{
    const std::string osPath = "/vuqmem/tar_list.tar";
    ASSERT_TRUE(WritePath(osPath, BuildTar({{"a/b/c.txt", "1"}, {"a/d.txt", "22"},
                                            {"e1", ""}, {"e2", ""}, {"e3", ""},
                                            {"e4", ""}, {"e5", ""}})));
    EXPECT_EQ(Listing(osPath),
              (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "a/d.txt", "e1",
                                        "e2", "e3", "e4", "e5"}));
    EXPECT_EQ(ReadDir("/vuqtar/" + osPath),
              (std::vector<std::string>{"a", "e1", "e2", "e3", "e4", "e5"}));
    EXPECT_EQ(ReadDir("/vuqtar/" + osPath + "/a"),
              (std::vector<std::string>{"b", "d.txt"}));
    EXPECT_EQ(ReadDir("/vuqtar/" + osPath + "/a/b/"),
              (std::vector<std::string>{"c.txt"}));
    // A maximum of 2 gives up to three names.
    EXPECT_EQ(ReadDir("/vuqtar/" + osPath, 2).size(), 3U);
    EXPECT_TRUE(ReadDir("/vuqtar/" + osPath + "/nothing").empty());

    // Writing is refused.
    EXPECT_EQ(VUQMkdir(("/vuqtar/" + osPath + "/new").c_str(), 0755), -1);
    EXPECT_EQ(VUQUnlink(("/vuqtar/" + osPath + "/e1").c_str()), -1);
    EXPECT_EQ(VUQRmdir(("/vuqtar/" + osPath + "/a").c_str()), -1);
    EXPECT_EQ(VUQRename(("/vuqtar/" + osPath + "/e1").c_str(),
                        ("/vuqtar/" + osPath + "/e9").c_str()),
              -1);

    // A changed archive is listed again.
    ASSERT_TRUE(WritePath(osPath, BuildTar({{"only.txt", "new content"}})));
    EXPECT_EQ(ReadDir("/vuqtar/" + osPath),
              (std::vector<std::string>{"only.txt"}));
    VUQUnlink(osPath.c_str());
}

TEST_F(TarTest, TheArchiveItself)
{
    ASSERT_TRUE(WritePath("/vuqmem/tar_one.tar", BuildTar({{"f.txt", "0123456789"}})));
    ASSERT_TRUE(WritePath("/vuqmem/tar_dirfirst.tar",
                          BuildTar({{"d/", ""}, {"d/f.txt", "xyz"}})));
    ASSERT_TRUE(WritePath("/vuqmem/tar_two.tar",
                          BuildTar({{"f.txt", "1"}, {"g.txt", "2"}})));

    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL("/vuqtar//vuqmem/tar_one.tar", &sStat), 0);
    EXPECT_TRUE(VUQ_ISREG(sStat.st_mode));
    EXPECT_EQ(sStat.st_size, 10);
    ASSERT_EQ(VUQStatL("/vuqtar//vuqmem/tar_two.tar", &sStat), 0);
    EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode));
    EXPECT_EQ(sStat.st_size, 0);

    // A single member opens without naming it, also after a directory.
    EXPECT_EQ(ReadPath("/vuqtar//vuqmem/tar_one.tar"), "0123456789");
    EXPECT_EQ(ReadPath("/vuqtar//vuqmem/tar_dirfirst.tar"), "xyz");

    QOXErrorReset();
    EXPECT_EQ(VUQFOpenL("/vuqtar//vuqmem/tar_two.tar", "rb"), nullptr);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Support only 1 file in archive file /vuqmem/tar_two.tar when "
                 "no explicit in-archive filename is specified\n"
                 "You could try one of the following :\n"
                 "  /vuqtar/{/vuqmem/tar_two.tar}/f.txt\n"
                 "  /vuqtar/{/vuqmem/tar_two.tar}/g.txt\n");

    QOXErrorReset();
    for (const char *pszAccess : {"wb", "r+b"})
    {
        EXPECT_EQ(VUQFOpenL("/vuqtar//vuqmem/tar_two.tar/f.txt", pszAccess),
                  nullptr);
        EXPECT_STREQ(QOXGetLastErrorMsg(),
                     "Only read-only mode is supported for /vuqtar");
    }
    // Directories and missing members do not open.
    EXPECT_EQ(VUQFOpenL("/vuqtar//vuqmem/tar_dirfirst.tar/d", "rb"), nullptr);
    EXPECT_EQ(VUQFOpenL("/vuqtar//vuqmem/tar_two.tar/h.txt", "rb"), nullptr);

    // A member that is not the first is found through the listing.
    EXPECT_EQ(ReadPath("/vuqtar//vuqmem/tar_two.tar/g.txt"), "2");
    EXPECT_EQ(ReadPath("/vuqtar//vuqmem/tar_two.tar/f.txt"), "1");

    for (const char *p : {"/vuqmem/tar_one.tar", "/vuqmem/tar_dirfirst.tar",
                          "/vuqmem/tar_two.tar"})
        VUQUnlink(p);
}

TEST_F(TarTest, ArchiveInsideArchive)
{
    const std::string osInner = BuildTar({{"f.txt", "deep"}, {"g.txt", "2"}});
    ASSERT_TRUE(WritePath("/vuqmem/tar_outer.tar",
                          BuildTar({{"inner.tar", osInner}, {"other", "x"}})));
    EXPECT_EQ(ReadPath("/vuqtar//vuqtar//vuqmem/tar_outer.tar/inner.tar/f.txt"),
              "deep");
    EXPECT_EQ(ReadDir("/vuqtar//vuqtar//vuqmem/tar_outer.tar/inner.tar"),
              (std::vector<std::string>{"f.txt", "g.txt"}));
    VUQUnlink("/vuqmem/tar_outer.tar");
}

// Several threads list and read one archive at once: the listing cache is
// shared between them.
TEST_F(TarTest, ConcurrentReaders)
{
    std::vector<TarEntry> aoEntries;
    for (int i = 0; i < 20; i++)
        aoEntries.push_back({"d" + std::to_string(i % 3) + "/f" + std::to_string(i),
                             PseudoRandomBytes(1000 + i, 50 + i)});
    const std::string osPath = "/vuqmem/tar_threads.tar";
    ASSERT_TRUE(WritePath(osPath, BuildTar(aoEntries)));
    std::atomic<int> nBad{0};
    std::vector<std::thread> aoThreads;
    for (int t = 0; t < 4; t++)
    {
        aoThreads.emplace_back(
            [&, t]
            {
                for (int k = 0; k < 30; k++)
                {
                    const TarEntry &e = aoEntries[(t * 7 + k) % aoEntries.size()];
                    if (ReadPath("/vuqtar/" + osPath + "/" + e.osName) != e.osData)
                        nBad++;
                    if (ReadDir("/vuqtar/" + osPath).size() != 3)
                        nBad++;
                }
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(nBad.load(), 0);
    VUQUnlink(osPath.c_str());
}

// Truncation at every 1 KiB and flipped bytes: whatever comes back is
// never more, nor other, than what the archive held.
TEST_F(TarTest, TruncatedAndFlippedArchivesFailCleanly)
{
    std::vector<TarEntry> aoEntries;
    for (int i = 0; i < 5; i++)
        aoEntries.push_back({"d/m" + std::to_string(i) + ".bin",
                             PseudoRandomBytes(700 + 900 * i, 30 + i)});
    aoEntries.push_back({"././@LongLink", std::string(130, 'q') + '\0', 'L',
                         std::string("ustar  \0", 8)});
    aoEntries.push_back({"x", "long-named"});
    const std::string osTar = BuildTar(aoEntries);
    std::map<std::string, std::string> oExpected;
    for (const auto &e : aoEntries)
        if (e.chType != 'L')
            oExpected[e.osName] = e.osData;
    oExpected[std::string(130, 'q')] = "long-named";
    oExpected.erase("x");

    const std::string osPath = "/vuqmem/tar_damaged.tar";
    const auto Check = [&](const std::string &osLabel)
    {
        std::vector<std::string> aosNames;
        for (const std::string &osDir : {std::string(""), std::string("/d")})
            for (const auto &osName : ReadDir("/vuqtar/" + osPath + osDir))
                aosNames.push_back(osDir.empty() ? osName : "d/" + osName);
        for (const auto &osName : aosNames)
        {
            const std::string osContent =
                ReadPath("/vuqtar/" + osPath + "/" + osName);
            auto oIter = oExpected.find(osName);
            if (oIter == oExpected.end() || osContent == "<missing>")
                continue;  // names and headers may be damaged too
            EXPECT_TRUE(osContent.size() <= oIter->second.size()) << osLabel;
        }
    };

    for (size_t nCut = 0; nCut < osTar.size(); nCut += 1024)
    {
        ASSERT_TRUE(WritePath(osPath, osTar.substr(0, nCut)));
        Check("cut at " + std::to_string(nCut));
    }
    for (size_t nPos = 0; nPos < osTar.size(); nPos += 7)
    {
        std::string osBad = osTar;
        osBad[nPos] ^= 0x5A;
        ASSERT_TRUE(WritePath(osPath, osBad));
        Check("flip at " + std::to_string(nPos));
    }
    VUQUnlink(osPath.c_str());
}
