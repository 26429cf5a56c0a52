// Paths and file names: splitting, forming, relative paths, temporary names
// and fileset renaming.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Collects the reports raised in a scope instead of printing them.
class ErrorCollector
{
  public:
    ErrorCollector()
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~ErrorCollector()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    const std::vector<QOXErrorHandlerAccumulatorStruct> &errors() const
    {
        return m_aoErrors;
    }

  private:
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

// Removes an environment variable for the life of a scope.
class EnvUnset
{
  public:
    explicit EnvUnset(const char *pszName) : m_osName(pszName)
    {
        const char *pszOld = getenv(pszName);
        m_bHad = pszOld != nullptr;
        if (m_bHad)
            m_osOld = pszOld;
        unsetenv(pszName);
    }
    ~EnvUnset()
    {
        if (m_bHad)
            setenv(m_osName.c_str(), m_osOld.c_str(), 1);
    }

  private:
    std::string m_osName;
    std::string m_osOld{};
    bool m_bHad = false;
};

struct OneArgCase
{
    const char *pszFunc;
    const char *(*pfn)(const char *);
    const char *pszInput;
    const char *pszExpected;
};

}  // namespace

TEST(QOXPath, SplittingTable)
{
    const OneArgCase asCases[] = {
        {"QOXGetFilename", QOXGetFilename, "/a/b/c.tif", "c.tif"},
        {"QOXGetFilename", QOXGetFilename, "a\\b", "b"},
        {"QOXGetFilename", QOXGetFilename, "C:\\data\\x.tif", "x.tif"},
        {"QOXGetFilename", QOXGetFilename, "a/b/", ""},
        {"QOXGetFilename", QOXGetFilename, "", ""},
        {"QOXGetFilename", QOXGetFilename, "plain", "plain"},

        {"QOXGetPath", QOXGetPath, "/a/b/c.tif", "/a/b"},
        {"QOXGetPath", QOXGetPath, "c.tif", ""},
        {"QOXGetPath", QOXGetPath, "/c.tif", "/"},
        {"QOXGetPath", QOXGetPath, "\\c.tif", "\\"},
        {"QOXGetPath", QOXGetPath, "C:\\data\\x.tif", "C:\\data"},
        {"QOXGetPath", QOXGetPath, "C:\\x.tif", "C:"},
        {"QOXGetPath", QOXGetPath, "a\\b/c", "a\\b"},
        {"QOXGetPath", QOXGetPath, "a/b/", "a/b"},
        {"QOXGetPath", QOXGetPath, "/vuqmem/d/../x", "/vuqmem/d/.."},
        {"QOXGetPath", QOXGetPath, "", ""},

        {"QOXGetDirname", QOXGetDirname, "c.tif", "."},
        {"QOXGetDirname", QOXGetDirname, "", "."},
        {"QOXGetDirname", QOXGetDirname, "/a/b", "/a"},
        {"QOXGetDirname", QOXGetDirname, "/b", "/"},
        {"QOXGetDirname", QOXGetDirname, "d:\\x\\", "d:\\x"},

        {"QOXGetBasename", QOXGetBasename, "/a/b.c.tif", "b.c"},
        {"QOXGetBasename", QOXGetBasename, ".profile", ".profile"},
        {"QOXGetBasename", QOXGetBasename, "/home/.profile", ".profile"},
        {"QOXGetBasename", QOXGetBasename, "a.b/c", "c"},
        {"QOXGetBasename", QOXGetBasename, "c.", "c"},
        {"QOXGetBasename", QOXGetBasename, "C:\\d.x\\f.tif", "f"},
        {"QOXGetBasename", QOXGetBasename, "dir/", ""},
        {"QOXGetBasename", QOXGetBasename, "", ""},

        {"QOXGetExtension", QOXGetExtension, "/a/b.c.tif", "tif"},
        {"QOXGetExtension", QOXGetExtension, ".profile", ""},
        {"QOXGetExtension", QOXGetExtension, "a.verylongextension", ""},
        {"QOXGetExtension", QOXGetExtension, "a.0123456789", "0123456789"},
        {"QOXGetExtension", QOXGetExtension, "a.b/c", ""},
        {"QOXGetExtension", QOXGetExtension, "d.x\\f", ""},
        {"QOXGetExtension", QOXGetExtension, "x.TIF", "TIF"},
        {"QOXGetExtension", QOXGetExtension, "x.", ""},
        {"QOXGetExtension", QOXGetExtension, "", ""},

        {"QOXCleanTrailingSlash", QOXCleanTrailingSlash, "/a/b/", "/a/b"},
        {"QOXCleanTrailingSlash", QOXCleanTrailingSlash, "a\\", "a"},
        {"QOXCleanTrailingSlash", QOXCleanTrailingSlash, "a//", "a/"},
        {"QOXCleanTrailingSlash", QOXCleanTrailingSlash, "/a", "/a"},
        {"QOXCleanTrailingSlash", QOXCleanTrailingSlash, "/", ""},
        {"QOXCleanTrailingSlash", QOXCleanTrailingSlash, "", ""},
    };
    for (const auto &c : asCases)
    {
        const char *pszGot = c.pfn(c.pszInput);
        ASSERT_NE(pszGot, nullptr) << c.pszFunc << "(" << c.pszInput << ")";
        EXPECT_STREQ(pszGot, c.pszExpected)
            << c.pszFunc << "(\"" << c.pszInput << "\")";
    }
}

TEST(QOXPath, GetFilenamePointsIntoItsArgument)
{
    const char *pszPath = "/a/b/c.tif";
    EXPECT_EQ(QOXGetFilename(pszPath), pszPath + 5);
}

TEST(QOXPath, ResetExtensionTable)
{
    const struct
    {
        const char *pszPath;
        const char *pszExt;
        const char *pszExpected;
    } asCases[] = {
        {"a.b/c", "txt", "a.b/c.txt"},
        {"x.tif", "", "x."},
        {"/d/x.tif", "png", "/d/x.png"},
        {"a.tar.gz", "zip", "a.tar.zip"},
        {"C:\\d.x\\f", "tif", "C:\\d.x\\f.tif"},
        {"C:x", "y", "C:x.y"},
        {".profile", "txt", ".profile.txt"},
        {"dir/", "aux", "dir/.aux"},
        {"", "x", ".x"},
    };
    for (const auto &c : asCases)
    {
        EXPECT_STREQ(QOXResetExtension(c.pszPath, c.pszExt), c.pszExpected)
            << c.pszPath << " + " << c.pszExt;
    }
}

TEST(QOXPath, FormFilenameTable)
{
    // The slash is this platform's own separator, so it is what gets added.
    const struct
    {
        const char *pszPath;
        const char *pszBasename;
        const char *pszExt;
        const char *pszExpected;
    } asCases[] = {
        {"C:\\data", "x", "tif", "C:\\data/x.tif"},
        {"C:\\data\\", "x", "tif", "C:\\data\\x.tif"},
        {"/vuqmem/dir", "x", ".tif", "/vuqmem/dir/x.tif"},
        {"/a/", "x", nullptr, "/a/x"},
        {"a\\", "x", nullptr, "a\\x"},
        {"/a", "./x", "tif", "/a/x.tif"},
        {"/a", ".\\x", nullptr, "/a/x"},
        {"/a", "../x", nullptr, "/a/../x"},
        {nullptr, "x", "tif", "x.tif"},
        {"", "x", "", "x"},
        {"", "", "", ""},
        {"/a", "", "tif", "/a/.tif"},
        // Climbing to the parent of an absolute path.
        {"/a/b", "..", nullptr, "/a"},
        {"/a/b/", "..", nullptr, "/a"},
        {"/a", "..", nullptr, "/"},
        {"C:\\a\\b", "..", nullptr, "C:\\a"},
        {"C:/a/b", "..", nullptr, "C:/a"},
        {"C:\\a", "..", nullptr, "C:"},
        {"\\\\$\\share\\dir", "..", nullptr, "\\\\$\\share"},
        {"/vuqmem/x/y", "..", nullptr, "/vuqmem/x"},
        // No parent to climb to, or a relative path: ".." is appended.
        {"\\\\server", "..", nullptr, "\\\\server/.."},
        {"a/b", "..", nullptr, "a/b/.."},
        {"", "..", nullptr, ".."},
    };
    for (const auto &c : asCases)
    {
        EXPECT_STREQ(QOXFormFilename(c.pszPath, c.pszBasename, c.pszExt),
                     c.pszExpected)
            << (c.pszPath ? c.pszPath : "(null)") << " | " << c.pszBasename
            << " | " << (c.pszExt ? c.pszExt : "(null)");
    }
}

TEST(QOXPath, IsFilenameRelativeTable)
{
    const struct
    {
        const char *pszPath;
        int nExpected;
    } asCases[] = {
        {"a/b", 1},         {"/a", 0},         {"C:\\a", 0},
        {"C:/a", 0},        {"x://y", 0},      {"\\\\?\\C:\\a", 0},
        {"", 1},            {"\\a", 0},        {"C:a", 1},
        {"./a", 1},         {"../a", 1},       {"/vuqmem/x", 0},
        {"a:", 1},          {"://x", 1},       {"http://h/x", 0},
    };
    for (const auto &c : asCases)
    {
        EXPECT_EQ(QOXIsFilenameRelative(c.pszPath), c.nExpected)
            << "\"" << c.pszPath << "\"";
    }
}

TEST(QOXPath, ExtractRelativePathTable)
{
    const struct
    {
        const char *pszBase;
        const char *pszTarget;
        size_t nOffset;  // where the result starts inside the target
        int bRelative;
    } asCases[] = {
        {"/data", "/DATA/sub/x.tif", 6, TRUE},
        {"/data/sub2", "/data/sub/x.tif", 0, FALSE},
        {"/data", "/database/x", 0, FALSE},
        {"/data", "/data", 0, FALSE},
        {"C:\\d", "c:\\d\\x", 5, TRUE},
        {"/d", "/d\\x", 3, TRUE},
        {nullptr, "x", 0, FALSE},
        {"", "x", 0, TRUE},
        {".", "x/y", 0, TRUE},
        {".", "/x", 0, FALSE},
        {"", "/x", 0, FALSE},
    };
    for (const auto &c : asCases)
    {
        int bGot = -1;
        const char *pszGot =
            QOXExtractRelativePath(c.pszBase, c.pszTarget, &bGot);
        EXPECT_EQ(pszGot, c.pszTarget + c.nOffset)
            << (c.pszBase ? c.pszBase : "(null)") << " / " << c.pszTarget;
        EXPECT_EQ(bGot, c.bRelative)
            << (c.pszBase ? c.pszBase : "(null)") << " / " << c.pszTarget;
    }
    // The flag is optional.
    EXPECT_STREQ(QOXExtractRelativePath("/a", "/a/b", nullptr), "b");
}

TEST(QOXPath, ProjectRelativeFilename)
{
    EXPECT_STREQ(QOXProjectRelativeFilename("/vuqmem/p", "x.tif"),
                 "/vuqmem/p/x.tif");
    EXPECT_STREQ(QOXProjectRelativeFilename("/p/", "x"), "/p/x");
    EXPECT_STREQ(QOXProjectRelativeFilename("C:\\p\\", "x"), "C:\\p\\x");
    EXPECT_STREQ(QOXProjectRelativeFilename("C:\\p", "sub\\x"),
                 "C:\\p/sub\\x");

    // Absolute names and missing project directories give the caller's
    // own pointer back.
    const char *const apszSame[][2] = {
        {"/p", "/abs/x"}, {"/p", "C:\\x"}, {"", "x"}, {nullptr, "x"}};
    for (const auto &pair : apszSame)
    {
        EXPECT_EQ(QOXProjectRelativeFilename(pair[0], pair[1]), pair[1])
            << (pair[0] ? pair[0] : "(null)") << " + " << pair[1];
    }
}

TEST(QOXPath, LaunderForFilename)
{
    EXPECT_STREQ(QOXLaunderForFilename("a:b/c?", nullptr), "a_b_c_");
    EXPECT_STREQ(QOXLaunderForFilename("\"*/:<>?\\", "UTF-8"), "________");
    EXPECT_STREQ(QOXLaunderForFilename("plain name.shp", nullptr),
                 "plain name.shp");
}

TEST(QOXPath, ResultsTooLongAreReportedAndEmpty)
{
    const std::string osDir(2000, 'd');
    const std::string osFits(2047 - 2001, 'f');  // dir + "/" + name = 2047
    const std::string osTooLong(osFits + "g");

    {
        ErrorCollector oErrors;
        EXPECT_EQ(strlen(QOXFormFilename(osDir.c_str(), osFits.c_str(),
                                         nullptr)),
                  2047u);
        EXPECT_TRUE(oErrors.errors().empty());
    }

    const std::string osLongPath(osDir + "/" + osTooLong);
    const std::string osHuge(5000, 'h');
    const std::string osHugeDir(osHuge + "/x");
    const struct
    {
        const char *pszWhat;
        std::function<const char *()> pfnCall;
    } asCalls[] = {
        {"FormFilename",
         [&]() {
             return QOXFormFilename(osDir.c_str(), osTooLong.c_str(), nullptr);
         }},
        {"ResetExtension",
         [&]() { return QOXResetExtension(osLongPath.c_str(), "tif"); }},
        {"GetPath", [&]() { return QOXGetPath(osHugeDir.c_str()); }},
        {"GetBasename", [&]() { return QOXGetBasename(osHuge.c_str()); }},
        {"CleanTrailingSlash",
         [&]() { return QOXCleanTrailingSlash(osHuge.c_str()); }},
        {"ProjectRelativeFilename",
         [&]() {
             return QOXProjectRelativeFilename(osDir.c_str(),
                                               osTooLong.c_str());
         }},
    };
    for (const auto &c : asCalls)
    {
        ErrorCollector oErrors;
        const char *pszGot = c.pfnCall();
        ASSERT_NE(pszGot, nullptr) << c.pszWhat;
        EXPECT_STREQ(pszGot, "") << c.pszWhat;
        ASSERT_EQ(oErrors.errors().size(), 1u) << c.pszWhat;
        EXPECT_EQ(oErrors.errors()[0].type, QE_Failure);
        EXPECT_EQ(oErrors.errors()[0].no, QOXE_Generic);
        EXPECT_EQ(oErrors.errors()[0].msg, "Destination buffer too small");
    }

    // Very long inputs whose results are short are fine.
    const std::string osLongDirShortName(osHuge + "/name.ext");
    EXPECT_STREQ(QOXGetExtension(osLongDirShortName.c_str()), "ext");
    EXPECT_STREQ(QOXGetBasename(osLongDirShortName.c_str()), "name");
}

TEST(QOXPath, RingOfTenBuffers)
{
    // Ten successive results stay apart; the eleventh reuses the first.
    const char *apszResults[10];
    for (int i = 0; i < 10; ++i)
    {
        const std::string osName = "/d/name" + std::to_string(i) + ".ext";
        apszResults[i] = QOXGetBasename(osName.c_str());
    }
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(std::string(apszResults[i]), "name" + std::to_string(i));
        for (int j = i + 1; j < 10; ++j)
            EXPECT_NE(apszResults[i], apszResults[j]);
    }
    const char *pszEleventh = QOXGetBasename("/d/eleventh.x");
    EXPECT_EQ(pszEleventh, apszResults[0]);
    EXPECT_STREQ(apszResults[0], "eleventh");

    // A result handed back just as its buffer comes round again still reads
    // correctly.
    const char *pszOld = QOXGetBasename("/d/abc.x");
    for (int i = 0; i < 9; ++i)
        QOXGetExtension("f.e");
    const char *pszJoined = QOXFormFilename(pszOld, "y", "z");
    EXPECT_EQ(pszJoined, pszOld);
    EXPECT_STREQ(pszJoined, "abc/y.z");

    // Nesting a few calls needs no memory management.
    EXPECT_STREQ(QOXFormFilename(QOXGetPath("/in/a.shp"),
                                 QOXGetBasename("/other/b.dbf"),
                                 QOXGetExtension("c.prj")),
                 "/in/b.prj");
}

TEST(QOXPath, RingsArePerThread)
{
    constexpr int nThreads = 8;
    std::vector<std::string> aosMismatch(nThreads);
    std::vector<std::thread> aoThreads;
    for (int t = 0; t < nThreads; ++t)
    {
        aoThreads.emplace_back(
            [t, &aosMismatch]()
            {
                for (int i = 0; i < 500; ++i)
                {
                    const std::string osExpected =
                        "t" + std::to_string(t) + "_" + std::to_string(i);
                    const char *pszGot = QOXFormFilename(
                        "/vuqmem/dir", osExpected.c_str(), "tif");
                    if (strcmp(pszGot + strlen("/vuqmem/dir/"),
                               (osExpected + ".tif").c_str()) != 0)
                    {
                        aosMismatch[t] = pszGot;
                        break;
                    }
                }
                QOXCleanupTLS();
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    for (int t = 0; t < nThreads; ++t)
        EXPECT_EQ(aosMismatch[t], "") << "thread " << t;
}

TEST(QOXPath, HomeAndTilde)
{
    QOXConfigOptionSetter oHome("HOME", "/home/someone", false);
    EXPECT_STREQ(QOXGetHomeDir(), "/home/someone");
    EXPECT_STREQ(QOXExpandTilde("~/data/x.tif"), "/home/someone/data/x.tif");

    const char *const apszUnchanged[] = {"~other/x", "data/~/x", "/abs", "~"};
    for (const char *pszPath : apszUnchanged)
        EXPECT_EQ(QOXExpandTilde(pszPath), pszPath) << pszPath;
}

TEST(QOXPath, TildeWithoutHome)
{
    EnvUnset oUnset("HOME");
    const char *pszPath = "~/x";
    EXPECT_EQ(QOXGetHomeDir(), nullptr);
    EXPECT_EQ(QOXExpandTilde(pszPath), pszPath);
}

TEST(QOXPath, CurrentDir)
{
    char szExpected[4096];
    ASSERT_NE(getcwd(szExpected, sizeof(szExpected)), nullptr);
    char *pszDir = QOXGetCurrentDir();
    ASSERT_NE(pszDir, nullptr);
    EXPECT_STREQ(pszDir, szExpected);
    VUQFree(pszDir);
}

TEST(QOXPath, TempFilenameDirectoryOrder)
{
    EnvUnset oUnset1("QOX_TMPDIR");
    EnvUnset oUnset2("TMPDIR");
    EnvUnset oUnset3("TEMP");

    const std::string osPid = std::to_string(QOXGetCurrentProcessID());

    // Without any setting the name lands in the current directory.
    EXPECT_EQ(std::string(QOXGenerateTempFilename("stem"))
                  .rfind("./stem_" + osPid + "_", 0),
              0u);
    {
        QOXConfigOptionSetter oTemp("TEMP", "/from/temp", false);
        EXPECT_EQ(std::string(QOXGenerateTempFilename("s"))
                      .rfind("/from/temp/s_" + osPid + "_", 0),
                  0u);
        QOXConfigOptionSetter oTmpDir("TMPDIR", "/from/tmpdir", false);
        EXPECT_EQ(std::string(QOXGenerateTempFilename("s"))
                      .rfind("/from/tmpdir/s_" + osPid + "_", 0),
                  0u);
        QOXConfigOptionSetter oQoxTmpDir("QOX_TMPDIR", "/from/qox/", false);
        EXPECT_EQ(std::string(QOXGenerateTempFilename(nullptr))
                      .rfind("/from/qox/_" + osPid + "_", 0),
                  0u);
    }
}

TEST(QOXPath, TempFilenamesAreDistinct)
{
    QOXConfigOptionSetter oTmpDir("QOX_TMPDIR", "/vuqmem", false);
    const std::string osFirst(QOXGenerateTempFilename("tmp"));
    const std::string osSecond(QOXGenerateTempFilename("tmp"));
    ASSERT_NE(osFirst, osSecond);
    const auto nLast = [](const std::string &s)
    { return atoi(s.c_str() + s.rfind('_') + 1); };
    EXPECT_GT(nLast(osSecond), nLast(osFirst));
    EXPECT_EQ(osFirst.substr(0, osFirst.rfind('_')),
              osSecond.substr(0, osSecond.rfind('_')));

    // Threads of one process never get the same name.
    constexpr int nThreads = 8;
    constexpr int nPerThread = 200;
    std::vector<std::vector<std::string>> aaosNames(nThreads);
    std::vector<std::thread> aoThreads;
    for (int t = 0; t < nThreads; ++t)
    {
        aoThreads.emplace_back(
            [t, &aaosNames]()
            {
                for (int i = 0; i < nPerThread; ++i)
                    aaosNames[t].emplace_back(QOXGenerateTempFilename("mt"));
                QOXCleanupTLS();
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    std::set<std::string> oAll;
    for (const auto &aosNames : aaosNames)
        oAll.insert(aosNames.begin(), aosNames.end());
    EXPECT_EQ(oAll.size(), static_cast<size_t>(nThreads * nPerThread));
}

TEST(QOXPath, CorrespondingPaths)
{
    const char *apszShp[] = {"/vuqmem/d/a.shp", "/vuqmem/d/a.dbf",
                             "/vuqmem/d/a.shp.xml", nullptr};
    char **papszShp = const_cast<char **>(apszShp);

    const struct
    {
        const char *pszOld;
        const char *pszNew;
        std::vector<std::string> aosExpected;
    } asCases[] = {
        {"/vuqmem/d/a.shp",
         "/vuqmem/e/b.shp",
         {"/vuqmem/e/b.shp", "/vuqmem/e/b.dbf", "/vuqmem/e/b.shp.xml"}},
        // Same base name: only the directory changes.
        {"/vuqmem/d/a.shp",
         "/vuqmem/e/a.shp",
         {"/vuqmem/e/a.shp", "/vuqmem/e/a.dbf", "/vuqmem/e/a.shp.xml"}},
        {"/vuqmem/d/a.shp",
         "b.shp",
         {"b.shp", "b.dbf", "b.shp.xml"}},
    };
    for (const auto &c : asCases)
    {
        ErrorCollector oErrors;
        char **papszGot = QOXCorrespondingPaths(c.pszOld, c.pszNew, papszShp);
        ASSERT_NE(papszGot, nullptr) << c.pszNew;
        std::vector<std::string> aosGot;
        for (char **p = papszGot; *p; ++p)
            aosGot.emplace_back(*p);
        EXPECT_EQ(aosGot, c.aosExpected) << c.pszNew;
        EXPECT_TRUE(oErrors.errors().empty());
        QSLDestroy(papszGot);
    }

    // Another letter case of the old base is still part of the fileset.
    {
        const char *apszMixed[] = {"/vuqmem/d/a.shp", "/vuqmem/d/A.DBF",
                                   nullptr};
        char **papszGot = QOXCorrespondingPaths(
            "/vuqmem/d/a.shp", "/vuqmem/e/b.shp",
            const_cast<char **>(apszMixed));
        ASSERT_NE(papszGot, nullptr);
        ASSERT_EQ(QSLCount(papszGot), 2);
        EXPECT_STREQ(papszGot[1], "/vuqmem/e/b.DBF");
        QSLDestroy(papszGot);
    }

    // One file equal to the old name maps to the new name alone.
    {
        const char *apszOne[] = {"/x/y.tif", nullptr};
        char **papszGot = QOXCorrespondingPaths(
            "/x/y.tif", "/z/whatever.png", const_cast<char **>(apszOne));
        ASSERT_NE(papszGot, nullptr);
        ASSERT_EQ(QSLCount(papszGot), 1);
        EXPECT_STREQ(papszGot[0], "/z/whatever.png");
        QSLDestroy(papszGot);
    }

    // Empty or missing lists give nothing.
    {
        const char *apszEmpty[] = {nullptr};
        EXPECT_EQ(QOXCorrespondingPaths("/a.shp", "/b.shp",
                                        const_cast<char **>(apszEmpty)),
                  nullptr);
        EXPECT_EQ(QOXCorrespondingPaths("/a.shp", "/b.shp", nullptr), nullptr);
    }
}

TEST(QOXPath, CorrespondingPathsFailures)
{
    const char *apszIrregular[] = {"/vuqmem/d/a.shp", "/vuqmem/d/a.dbf",
                                   "/vuqmem/d/other.dbf", nullptr};
    const char *apszElsewhere[] = {"/vuqmem/d/a.shp", "/vuqmem/x/a.b.dbf",
                                   nullptr};
    const char *apszShp[] = {"/vuqmem/d/a.shp", "/vuqmem/d/a.dbf", nullptr};
    const struct
    {
        const char *pszNew;
        const char *const *papszList;
        const char *pszMessage;
    } asCases[] = {
        {"/vuqmem/e/b.shp", apszIrregular,
         "Unable to rename fileset due irregular basenames."},
        {"/vuqmem/e/b.shp", apszElsewhere,
         "Unable to rename fileset due irregular basenames."},
        {"/vuqmem/e/b.tif", apszShp,
         "Unable to rename fileset due to irregular filename correspondence."},
    };
    for (const auto &c : asCases)
    {
        ErrorCollector oErrors;
        EXPECT_EQ(QOXCorrespondingPaths("/vuqmem/d/a.shp", c.pszNew,
                                        const_cast<char **>(c.papszList)),
                  nullptr);
        ASSERT_EQ(oErrors.errors().size(), 1u) << c.pszMessage;
        EXPECT_EQ(oErrors.errors()[0].type, QE_Failure);
        EXPECT_EQ(oErrors.errors()[0].no, QOXE_Generic);
        EXPECT_EQ(oErrors.errors()[0].msg, c.pszMessage);
    }
}
