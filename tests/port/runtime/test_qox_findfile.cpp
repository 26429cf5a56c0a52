// The data-file finder: per-thread finder and location stacks.
//
// Each test runs its body on a fresh thread, so that it starts from the
// defaults and leaves nothing behind.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_findfile_p.h"
#include "qox_multiproc.h"
#include "qox_vuq.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

namespace
{

void RunOnFreshThread(const std::function<void()> &fn)
{
    std::thread(fn).join();
}

// A scratch directory holding the named files.
class FindFileDir
{
  public:
    explicit FindFileDir(std::initializer_list<const char *> apszFiles)
    {
        std::string osTemplate =
            (std::filesystem::temp_directory_path() / "qoxfind_XXXXXX")
                .string();
        if (mkdtemp(&osTemplate[0]) != nullptr)
            m_osDir = osTemplate;
        for (const char *pszFile : apszFiles)
            std::ofstream(m_osDir + "/" + pszFile) << "x";
    }
    ~FindFileDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_osDir, ec);
    }
    const char *Dir() const
    {
        return m_osDir.c_str();
    }
    std::string Path(const char *pszFile) const
    {
        return m_osDir + "/" + pszFile;
    }

  private:
    std::string m_osDir{};
};

std::string Found(const char *pszClass, const char *pszBasename)
{
    const char *pszPath = QOXFindFile(pszClass, pszBasename);
    return pszPath != nullptr ? pszPath : "<null>";
}

TEST(QOXFindFile, DataDirectoryFromOptionAndLaterLocationsFirst)
{
    FindFileDir oData({"both.csv", "data_only.csv"});
    FindFileDir oPushed({"both.csv"});
    RunOnFreshThread(
        [&]
        {
            QOXSetThreadLocalConfigOption("VOXA_DATA", oData.Dir());
            EXPECT_EQ(Found("voxa", "data_only.csv"),
                      oData.Path("data_only.csv"));
            EXPECT_EQ(Found("voxa", "both.csv"), oData.Path("both.csv"));
            EXPECT_EQ(Found("voxa", "nowhere.csv"), "<null>");

            QOXPushFinderLocation(oPushed.Dir());
            EXPECT_EQ(Found("voxa", "both.csv"), oPushed.Path("both.csv"));
            EXPECT_EQ(Found("any class", "data_only.csv"),
                      oData.Path("data_only.csv"));
            QOXPopFinderLocation();
            EXPECT_EQ(Found("voxa", "both.csv"), oData.Path("both.csv"));
            QOXSetThreadLocalConfigOption("VOXA_DATA", nullptr);
        });
}

TEST(QOXFindFile, SameDirectoryIsKeptOnce)
{
    FindFileDir oDir({"once.txt"});
    RunOnFreshThread(
        [&]
        {
            QOXPushFinderLocation(oDir.Dir());
            QOXPushFinderLocation(oDir.Dir());
            EXPECT_EQ(Found("voxa", "once.txt"), oDir.Path("once.txt"));
            QOXPopFinderLocation();
            EXPECT_EQ(Found("voxa", "once.txt"), "<null>");
        });
}

TEST(QOXFindFile, CurrentDirectoryIsSearched)
{
    FindFileDir oDir({"in_cwd.txt"});
    RunOnFreshThread(
        [&]
        {
            const std::string osOld = std::filesystem::current_path();
            ASSERT_EQ(chdir(oDir.Dir()), 0);
            EXPECT_EQ(Found("voxa", "in_cwd.txt"), "./in_cwd.txt");
            ASSERT_EQ(chdir(osOld.c_str()), 0);
        });
}

TEST(QOXFindFile, PoppingTheDefaultFinderFindsNothingUntilClean)
{
    FindFileDir oDir({"f.txt"});
    RunOnFreshThread(
        [&]
        {
            QOXPushFinderLocation(oDir.Dir());
            EXPECT_EQ(QOXPopFileFinder(), &QOXDefaultFindFile);
            EXPECT_EQ(QOXPopFileFinder(), nullptr);
            EXPECT_EQ(Found("voxa", "f.txt"), "<null>");

            QOXFinderClean();
            QOXFinderClean();  // twice is harmless
            EXPECT_EQ(Found("voxa", "f.txt"), "<null>");  // location gone
            QOXPushFinderLocation(oDir.Dir());
            EXPECT_EQ(Found("voxa", "f.txt"), oDir.Path("f.txt"));
        });
}

const char *OwnClassFinder(const char *pszClass, const char *pszBasename)
{
    if (strcmp(pszClass, "mine") != 0)
        return nullptr;
    static thread_local std::string osAnswer;
    osAnswer = std::string("/mine/") + pszBasename;
    return osAnswer.c_str();
}

TEST(QOXFindFile, CallerFinderAnswersItsClassOnly)
{
    FindFileDir oDir({"shared.txt"});
    RunOnFreshThread(
        [&]
        {
            QOXPushFinderLocation(oDir.Dir());
            QOXPushFileFinder(OwnClassFinder);
            EXPECT_EQ(Found("mine", "shared.txt"), "/mine/shared.txt");
            EXPECT_EQ(Found("voxa", "shared.txt"), oDir.Path("shared.txt"));
            EXPECT_EQ(QOXDefaultFindFile("mine", "shared.txt"),
                      oDir.Path("shared.txt"));
            EXPECT_EQ(QOXPopFileFinder(), &OwnClassFinder);
            EXPECT_EQ(Found("mine", "shared.txt"), oDir.Path("shared.txt"));
        });
}

TEST(QOXFindFile, StateBelongsToOneThread)
{
    FindFileDir oDir({"mine.txt"});
    RunOnFreshThread(
        [&]
        {
            QOXPushFinderLocation(oDir.Dir());
            EXPECT_EQ(Found("voxa", "mine.txt"), oDir.Path("mine.txt"));
            RunOnFreshThread(
                [&] { EXPECT_EQ(Found("voxa", "mine.txt"), "<null>"); });
            EXPECT_EQ(Found("voxa", "mine.txt"), oDir.Path("mine.txt"));
        });
}

TEST(QOXFindFile, InstallationDataDirectoryCanBeReplaced)
{
    // What the test main put in place of the installation's directory.
    const std::string osSuiteDir = QOXGetInstallDataDir();
    FindFileDir oInstalled({"installed.csv"});
    RunOnFreshThread(
        [&]
        {
            QOXSetInstallDataDir(oInstalled.Dir());
            EXPECT_EQ(Found("voxa", "installed.csv"),
                      oInstalled.Path("installed.csv"));
            // A thread already set up keeps the directory it has...
            QOXSetInstallDataDir(osSuiteDir.c_str());
            EXPECT_EQ(Found("voxa", "installed.csv"),
                      oInstalled.Path("installed.csv"));
            // ... until it starts over.
            QOXFinderClean();
            EXPECT_EQ(Found("voxa", "installed.csv"), "<null>");
        });
    RunOnFreshThread(
        [&]
        {
            // VOXA_DATA still comes first.
            QOXSetInstallDataDir(oInstalled.Dir());
            QOXSetThreadLocalConfigOption("VOXA_DATA", "/vuqmem/qoxfind_none");
            EXPECT_EQ(Found("voxa", "installed.csv"), "<null>");
            QOXSetThreadLocalConfigOption("VOXA_DATA", nullptr);
            QOXSetInstallDataDir(osSuiteDir.c_str());
        });
}

TEST(QOXFindFile, InstallationDirectoriesFollowTheLibrary)
{
    const std::string osSuiteDir = QOXGetInstallDataDir();
    QOXSetInstallDataDir(nullptr);
    const std::string osData = QOXGetInstallDataDir();
    QOXSetInstallDataDir(osSuiteDir.c_str());
    EXPECT_NE(osData, osSuiteDir);

    // Linked statically, the code was loaded with the program: the
    // directories hang off the program's directory, resolved by name.
    char szExe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", szExe, sizeof(szExe) - 1), 0);
    const std::filesystem::path oExeDir =
        std::filesystem::path(szExe).parent_path();
    for (const std::string &osDir :
         {osData, QOXGetInstallPluginDir(), QOXGetInstallSysConfDir()})
    {
        SCOPED_TRACE(osDir);
        ASSERT_FALSE(osDir.empty());
        EXPECT_EQ(osDir[0], '/');
        EXPECT_EQ(osDir.find("/../"), std::string::npos);
        EXPECT_EQ(osDir.find("/./"), std::string::npos);
    }
    // Each lies a fixed way from the program's directory: under it or
    // beside one of its parents.
    for (const std::string &osDir :
         {osData, QOXGetInstallPluginDir(), QOXGetInstallSysConfDir()})
    {
        std::filesystem::path oBase = oExeDir;
        while (osDir.rfind(oBase.string(), 0) != 0 && oBase.has_relative_path())
            oBase = oBase.parent_path();
        EXPECT_TRUE(oBase.has_relative_path()) << osDir << " against " << oExeDir;
    }
}

}  // namespace
