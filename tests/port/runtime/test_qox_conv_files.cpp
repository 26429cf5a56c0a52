// Whole-file operations (copy, move, delete files and trees, probing for
// files under another letter case) and entry points of shared libraries.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_vuq.h"

#include "test_qox_python_oracle.h"
#include "test_qox_string_helpers.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace
{

using qox_string_test::Reports;
namespace fs = std::filesystem;

class QOXConvFilesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string osTemplate =
            (fs::temp_directory_path() / "qoxfiles_XXXXXX").string();
        ASSERT_NE(mkdtemp(&osTemplate[0]), nullptr);
        m_osDir = osTemplate;
    }

    void TearDown() override
    {
        std::error_code ec;
        // Undo any permission a test took away, so that everything goes.
        for (auto it = fs::recursive_directory_iterator(m_osDir, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
        {
            if (it->is_directory(ec))
                fs::permissions(it->path(), fs::perms::owner_all,
                                fs::perm_options::add, ec);
        }
        fs::remove_all(m_osDir, ec);
    }

    std::string Path(const std::string &osName) const
    {
        return m_osDir + "/" + osName;
    }

    void MakeFile(const std::string &osPath, const std::string &osContent)
    {
        std::ofstream oOut(osPath, std::ios::binary);
        oOut << osContent;
    }

    static std::string ReadFile(const std::string &osPath)
    {
        std::ifstream oIn(osPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(oIn),
                           std::istreambuf_iterator<char>());
    }

    // Every file below a directory with its content, keyed by relative path
    // (directories with an empty marker).
    static std::map<std::string, std::string> Snapshot(const std::string &osDir)
    {
        std::map<std::string, std::string> oMap;
        for (const auto &oEntry : fs::recursive_directory_iterator(osDir))
        {
            const std::string osRel =
                fs::relative(oEntry.path(), osDir).generic_string();
            oMap[osRel] = oEntry.is_directory() ? std::string("<dir>")
                                                : ReadFile(oEntry.path().string());
        }
        return oMap;
    }

    std::string m_osDir;
};

TEST_F(QOXConvFilesTest, CopyFileSizes)
{
    // Around the size of the copy buffer: empty, one byte, exactly one
    // buffer, a buffer and a bit.
    for (const size_t nSize : {size_t(0), size_t(1), size_t(1 << 20),
                               size_t((1 << 20) + 3)})
    {
        SCOPED_TRACE(nSize);
        std::string osContent(nSize, '\0');
        for (size_t i = 0; i < nSize; ++i)
            osContent[i] = static_cast<char>(i * 7 + (i >> 10));
        MakeFile(Path("src.bin"), osContent);
        EXPECT_EQ(QOXCopyFile(Path("dst.bin").c_str(), Path("src.bin").c_str()), 0);
        EXPECT_EQ(ReadFile(Path("dst.bin")), osContent);
        EXPECT_TRUE(fs::exists(Path("dst.bin")));
    }

    // Between file systems, and failures.
    EXPECT_EQ(QOXCopyFile("/vuqmem/copy_dst.bin", Path("src.bin").c_str()), 0);
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL("/vuqmem/copy_dst.bin", &sStat), 0);
    EXPECT_EQ(sStat.st_size, (1 << 20) + 3);
    VUQUnlink("/vuqmem/copy_dst.bin");
    EXPECT_EQ(QOXCopyFile(Path("x").c_str(), Path("missing").c_str()), -1);
    EXPECT_EQ(QOXCopyFile(Path("no_dir/x").c_str(), Path("src.bin").c_str()), -1);
}

TEST_F(QOXConvFilesTest, CopyTreeAndUnlinkTree)
{
    // More entries per directory than the path functions have buffers.
    const std::string osSrc = Path("src");
    fs::create_directories(osSrc + "/sub/deeper");
    fs::create_directories(osSrc + "/empty");
    for (int i = 0; i < 15; ++i)
    {
        MakeFile(osSrc + "/f" + std::to_string(i) + ".txt", "top " + std::to_string(i));
        MakeFile(osSrc + "/sub/g" + std::to_string(i), "sub " + std::to_string(i));
    }
    MakeFile(osSrc + "/sub/deeper/leaf.bin", std::string(3000, 'L'));

    const std::string osDst = Path("dst");
    EXPECT_EQ(QOXCopyTree(osDst.c_str(), osSrc.c_str()), 0);
    EXPECT_EQ(Snapshot(osDst), Snapshot(osSrc));

    {
        // Onto an existing target: nothing is copied.
        Reports oReports;
        fs::create_directory(Path("existing"));
        EXPECT_EQ(QOXCopyTree(Path("existing").c_str(), osSrc.c_str()), -1);
        EXPECT_TRUE(fs::is_empty(Path("existing")));
        EXPECT_EQ(oReports.Count(QE_Failure,
                                 ("It seems that a file system object called '" +
                                  Path("existing") + "' already exists.")
                                     .c_str()),
                  1);
        EXPECT_EQ(QOXCopyTree(Path("dst2").c_str(), Path("missing").c_str()), -1);
        EXPECT_EQ(oReports.Count(QE_Failure,
                                 ("It seems no file system object called '" +
                                  Path("missing") + "' exists.")
                                     .c_str()),
                  1);
    }

    // A single file copies as a file.
    EXPECT_EQ(QOXCopyTree(Path("one.txt").c_str(), (osSrc + "/f3.txt").c_str()), 0);
    EXPECT_EQ(ReadFile(Path("one.txt")), "top 3");

    EXPECT_EQ(QOXUnlinkTree(osDst.c_str()), 0);
    EXPECT_FALSE(fs::exists(osDst));
    EXPECT_EQ(QOXUnlinkTree(Path("one.txt").c_str()), 0);
    EXPECT_FALSE(fs::exists(Path("one.txt")));

    Reports oReports;
    EXPECT_EQ(QOXUnlinkTree(Path("missing").c_str()), -1);
    EXPECT_EQ(oReports.Count(QE_Failure,
                             ("It seems no file system object called '" +
                              Path("missing") + "' exists.")
                                 .c_str()),
              1);
}

TEST_F(QOXConvFilesTest, TreesInMemory)
{
    ASSERT_EQ(VUQMkdir("/vuqmem/qox_tree", 0755), 0);
    ASSERT_EQ(VUQMkdir("/vuqmem/qox_tree/d", 0755), 0);
    for (const char *pszName : {"/vuqmem/qox_tree/a", "/vuqmem/qox_tree/d/b"})
    {
        VUQLFILE *fp = VUQFOpenL(pszName, "wb");
        ASSERT_NE(fp, nullptr);
        VUQFWriteL(pszName, 1, strlen(pszName), fp);
        VUQFCloseL(fp);
    }
    // Out of memory onto disk and back.
    EXPECT_EQ(QOXCopyTree(Path("ondisk").c_str(), "/vuqmem/qox_tree"), 0);
    EXPECT_EQ(ReadFile(Path("ondisk/d/b")), "/vuqmem/qox_tree/d/b");
    EXPECT_EQ(QOXUnlinkTree("/vuqmem/qox_tree"), 0);
    VUQStatRecord sStat;
    EXPECT_NE(VUQStatL("/vuqmem/qox_tree", &sStat), 0);
    EXPECT_EQ(QOXCopyTree("/vuqmem/qox_tree2", Path("ondisk").c_str()), 0);
    ASSERT_EQ(VUQStatL("/vuqmem/qox_tree2/d/b", &sStat), 0);
    EXPECT_EQ(QOXUnlinkTree("/vuqmem/qox_tree2"), 0);
}

TEST_F(QOXConvFilesTest, UnlinkTreeStopsAtFirstFailure)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    fs::create_directories(Path("top/locked"));
    MakeFile(Path("top/locked/file.txt"), "x");
    // A file that cannot go: its directory is read-only.
    fs::permissions(Path("top/locked"),
                    fs::perms::owner_read | fs::perms::owner_exec);
    Reports oReports;
    EXPECT_EQ(QOXUnlinkTree(Path("top").c_str()), -1);
    EXPECT_TRUE(fs::exists(Path("top/locked/file.txt")));
    EXPECT_TRUE(fs::exists(Path("top")));
    EXPECT_EQ(oReports.Count(QE_Failure,
                             ("Failed to unlink " + Path("top/locked/file.txt") + ".")
                                 .c_str()),
              1);
}

// The same through file systems that refuse deletion, whoever runs the
// test: a sparse file, and a directory inside a TAR archive.
TEST_F(QOXConvFilesTest, UnlinkTreeOnReadOnlyFileSystems)
{
    VUQLFILE *fp = VUQFOpenL("/vuqmem/qox_unlink_sparse.xml", "wb");
    ASSERT_NE(fp, nullptr);
    VUQFPrintfL(fp, "<VUQSparseFile><Length>10</Length></VUQSparseFile>");
    VUQFCloseL(fp);
    {
        Reports oReports;
        EXPECT_EQ(QOXUnlinkTree("/vuqsparse//vuqmem/qox_unlink_sparse.xml"), -1);
        EXPECT_EQ(oReports.Count(
                      QE_Failure,
                      "Failed to unlink /vuqsparse//vuqmem/qox_unlink_sparse.xml."),
                  1);
    }
    VUQUnlink("/vuqmem/qox_unlink_sparse.xml");

    const std::string osTar = Path("tree.tar");
    std::vector<std::string> aosLines;
    if (!RunPythonOracle("import tarfile, io\n"
                         "with tarfile.open('" + osTar + "', 'w') as t:\n"
                         "    for name in ('top/sub/a.txt', 'top/b.txt'):\n"
                         "        data = name.encode()\n"
                         "        info = tarfile.TarInfo(name)\n"
                         "        info.size = len(data)\n"
                         "        t.addfile(info, io.BytesIO(data))\n",
                         aosLines))
        GTEST_SKIP() << "python3 is not available";
    const std::string osTop = "/vuqtar/" + osTar + "/top";
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(osTop.c_str(), &sStat), 0);
    Reports oReports;
    EXPECT_EQ(QOXUnlinkTree(osTop.c_str()), -1);
    EXPECT_EQ(oReports.Count(QE_Failure, "Failed to unlink "), 1);
    EXPECT_EQ(VUQStatL(osTop.c_str(), &sStat), 0);
}

TEST_F(QOXConvFilesTest, UnlinkTreeOfSpecialFile)
{
    const std::string osFifo = Path("fifo");
    ASSERT_EQ(mkfifo(osFifo.c_str(), 0600), 0);
    Reports oReports;
    EXPECT_EQ(QOXUnlinkTree(osFifo.c_str()), 1000);
    EXPECT_EQ(oReports.Count(QE_Failure, "Unrecognised filesystem object."), 1);
    EXPECT_EQ(QOXCopyTree(Path("copy").c_str(), osFifo.c_str()), -1);
    EXPECT_EQ(oReports.Count(QE_Failure, "Unrecognized filesystem object : '"), 1);
}

TEST_F(QOXConvFilesTest, MoveFile)
{
    MakeFile(Path("a.txt"), "payload");
    EXPECT_EQ(QOXMoveFile(Path("b.txt").c_str(), Path("a.txt").c_str()), 0);
    EXPECT_FALSE(fs::exists(Path("a.txt")));
    EXPECT_EQ(ReadFile(Path("b.txt")), "payload");

    // No rename between file systems: copied, then the source deleted.
    EXPECT_EQ(QOXMoveFile("/vuqmem/moved.txt", Path("b.txt").c_str()), 0);
    EXPECT_FALSE(fs::exists(Path("b.txt")));
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL("/vuqmem/moved.txt", &sStat), 0);
    EXPECT_EQ(sStat.st_size, 7);
    EXPECT_EQ(QOXMoveFile(Path("back.txt").c_str(), "/vuqmem/moved.txt"), 0);
    EXPECT_EQ(ReadFile(Path("back.txt")), "payload");
    EXPECT_NE(VUQStatL("/vuqmem/moved.txt", &sStat), 0);

    EXPECT_EQ(QOXMoveFile(Path("c.txt").c_str(), Path("missing").c_str()), -1);
}

TEST_F(QOXConvFilesTest, CheckForFile)
{
    char **papszSiblings = nullptr;
    papszSiblings = QSLAddString(papszSiblings, "other.tif");
    papszSiblings = QSLAddString(papszSiblings, "image.tif.ovr");

    Reports oReports;
    std::string osName = "/Some/Dir/IMAGE.TIF.OVR";
    EXPECT_TRUE(QOXCheckForFile(&osName[0], papszSiblings));
    EXPECT_EQ(osName, "/Some/Dir/image.tif.ovr");

    std::string osMissing = "/Some/Dir/absent.ovr";
    EXPECT_FALSE(QOXCheckForFile(&osMissing[0], papszSiblings));
    EXPECT_EQ(osMissing, "/Some/Dir/absent.ovr");

    std::string osBare = "OTHER.TIF";
    EXPECT_TRUE(QOXCheckForFile(&osBare[0], papszSiblings));
    EXPECT_EQ(osBare, "other.tif");
    QSLDestroy(papszSiblings);

    // Without a list the file system answers.
    MakeFile(Path("here.txt"), "");
    std::string osHere = Path("here.txt");
    EXPECT_TRUE(QOXCheckForFile(&osHere[0], nullptr));
    std::string osNot = Path("HERE.TXT");
    EXPECT_FALSE(QOXCheckForFile(&osNot[0], nullptr));
    EXPECT_EQ(oReports.Count(QE_Failure), 0);
}

TEST_F(QOXConvFilesTest, FormCIFilename)
{
    MakeFile(Path("UPPER.HDR"), "");
    MakeFile(Path("lower.hdr"), "");
    MakeFile(Path("Mixed.Hdr"), "");
    const struct
    {
        const char *pszBase;
        const char *pszExt;
        const char *pszExpected;
    } asCases[] = {
        {"upper", "hdr", "UPPER.HDR"},
        {"Upper", ".Hdr", "UPPER.HDR"},
        {"LOWER", "HDR", "lower.hdr"},
        {"Mixed", "Hdr", "Mixed.Hdr"},  // as given
        {"mixed", "hdr", "mixed.hdr"},  // not found: the caller's spelling
        {"UPPER.HDR", nullptr, "UPPER.HDR"},
        {"nothing", "", "nothing"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszBase);
        EXPECT_STREQ(QOXFormCIFilename(m_osDir.c_str(), sCase.pszBase, sCase.pszExt),
                     Path(sCase.pszExpected).c_str());
    }
}

TEST_F(QOXConvFilesTest, StatAndSymlink)
{
    MakeFile(Path("s.txt"), "12345");
    VUQStatBuf sStat;
    ASSERT_EQ(QOXStat(Path("s.txt").c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, 5);
    EXPECT_EQ(QOXStat(Path("none").c_str(), &sStat), -1);
    EXPECT_EQ(QOXStat(m_osDir.c_str(), &sStat), 0);
    EXPECT_TRUE(S_ISDIR(sStat.st_mode));

    EXPECT_EQ(QOXSymlink(Path("s.txt").c_str(), Path("link").c_str(), nullptr), -1);
    EXPECT_FALSE(fs::exists(Path("link")));
}

TEST(QOXGetSymbol, LoadsEntryPoints)
{
    Reports oReports;
    using ZlibVersionFn = const char *(*)();
    auto pfnVersion =
        reinterpret_cast<ZlibVersionFn>(QOXGetSymbol("libz.so.1", "zlibVersion"));
    ASSERT_NE(pfnVersion, nullptr);
    EXPECT_STREQ(pfnVersion(), zlibVersion());

    using CosFn = double (*)(double);
    auto pfnCos = reinterpret_cast<CosFn>(QOXGetSymbol("libm.so.6", "cos"));
    ASSERT_NE(pfnCos, nullptr);
    EXPECT_EQ(pfnCos(0.0), 1.0);
    EXPECT_EQ(oReports.Count(QE_Failure), 0);
}

TEST(QOXGetSymbol, Failures)
{
    Reports oReports;
    EXPECT_EQ(QOXGetSymbol("/nonexistent/libqoxnothing.so", "f"), nullptr);
    ASSERT_EQ(oReports.Count(QE_Failure), 1);
    const std::string &osMsg = oReports.All()[0].msg;
    EXPECT_EQ(osMsg.rfind("Can't load requested DLL: /nonexistent/libqoxnothing.so\n",
                          0),
              0U)
        << osMsg;
    // The loader's own explanation (in the language of the locale) follows
    // the error code.
    EXPECT_NE(osMsg.find(": /nonexistent/libqoxnothing.so: "), std::string::npos)
        << osMsg;

    EXPECT_EQ(QOXGetSymbol("libz.so.1", "no_such_symbol_qox"), nullptr);
    EXPECT_EQ(oReports.Count(QE_Failure,
                             "Can't find requested entry point: no_such_symbol_qox"),
              1);
}

}  // namespace
