// The open-information record: header ingestion, directories, sibling
// files and the registry of names served from memory.
#include "voxa_test_support.h"

#include <algorithm>
#include <string>

namespace
{

using voxatest::ErrorCollector;
using voxatest::WriteFile;

class VOXAOpenInfoTest : public voxatest::VoxaCoreTest
{
  protected:
    const std::string m_osDir = "/vuqmem/openinfo";

    void SetUp() override
    {
        VoxaCoreTest::SetUp();
        VUQMkdir(m_osDir.c_str(), 0755);
    }
    void TearDown() override
    {
        VUQRmdirRecursive(m_osDir.c_str());
        VoxaCoreTest::TearDown();
    }
};

TEST_F(VOXAOpenInfoTest, IngestedBytesFollowTheOptionWithinLimits)
{
    const std::string osFile = m_osDir + "/big.bin";
    WriteFile(osFile, std::string(20000, 'x'));

    struct Row
    {
        const char *pszOption;
        int nTried;
    };
    const Row aRows[] = {
        {nullptr, 1024}, {"10", 1024}, {"4096", 4096}, {"20000000", 10485760}};
    for (const Row &r : aRows)
    {
        SCOPED_TRACE(r.pszOption != nullptr ? r.pszOption : "unset");
        QOXConfigOptionSetter oSetter("VOXA_INGESTED_BYTES_AT_OPEN",
                                      r.pszOption, false);
        VOXAOpenInfo oInfo(osFile.c_str(), VOXA_OF_READONLY);
        EXPECT_TRUE(oInfo.bStatOK);
        EXPECT_FALSE(oInfo.bIsDirectory);
        ASSERT_NE(oInfo.fpL, nullptr);
        EXPECT_EQ(oInfo.nHeaderBytes, std::min(r.nTried, 20000));
        EXPECT_EQ(oInfo.pabyHeader[0], 'x');
        // The handle is rewound for the drivers.
        EXPECT_EQ(VUQFTellL(oInfo.fpL), 0U);
    }
}

TEST_F(VOXAOpenInfoTest, ShortFileIsZeroTerminated)
{
    const std::string osFile = m_osDir + "/short.bin";
    WriteFile(osFile, "0123456789");
    VOXAOpenInfo oInfo(osFile.c_str(), VOXA_OF_READONLY);
    EXPECT_EQ(oInfo.nHeaderBytes, 10);
    EXPECT_EQ(oInfo.pabyHeader[10], 0);
    EXPECT_EQ(oInfo.eAccess, VA_ReadOnly);

    // The file is shorter than asked: a larger ingest changes nothing.
    EXPECT_TRUE(oInfo.TryToIngest(4096));
    EXPECT_EQ(oInfo.nHeaderBytes, 10);
}

TEST_F(VOXAOpenInfoTest, TryToIngestReadsMoreOfALongFile)
{
    const std::string osFile = m_osDir + "/long.bin";
    std::string osContent(5000, 'a');
    osContent[3000] = 'Z';
    WriteFile(osFile, osContent);
    VOXAOpenInfo oInfo(osFile.c_str(), VOXA_OF_UPDATE);
    EXPECT_EQ(oInfo.eAccess, VA_Update);
    EXPECT_EQ(oInfo.nHeaderBytes, 1024);
    EXPECT_TRUE(oInfo.TryToIngest(4000));
    EXPECT_EQ(oInfo.nHeaderBytes, 4000);
    EXPECT_EQ(oInfo.pabyHeader[3000], 'Z');
    EXPECT_EQ(oInfo.pabyHeader[4000], 0);
    EXPECT_EQ(VUQFTellL(oInfo.fpL), 0U);

    VOXAOpenInfo oMissing((m_osDir + "/missing").c_str(), 0);
    EXPECT_FALSE(oMissing.TryToIngest(10));
}

TEST_F(VOXAOpenInfoTest, DirectoryAndMissingNames)
{
    VOXAOpenInfo oDir(m_osDir.c_str(), VOXA_OF_READONLY);
    EXPECT_TRUE(oDir.bStatOK);
    EXPECT_TRUE(oDir.bIsDirectory);
    EXPECT_EQ(oDir.fpL, nullptr);
    EXPECT_EQ(oDir.pabyHeader, nullptr);
    EXPECT_TRUE(oDir.AreSiblingFilesLoaded());
    EXPECT_EQ(oDir.GetSiblingFiles(), nullptr);

    VOXAOpenInfo oMissing((m_osDir + "/nothing.bin").c_str(), VOXA_OF_READONLY);
    EXPECT_FALSE(oMissing.bStatOK);
    EXPECT_EQ(oMissing.fpL, nullptr);
    EXPECT_EQ(oMissing.nHeaderBytes, 0);
    EXPECT_TRUE(oMissing.AreSiblingFilesLoaded());
}

TEST_F(VOXAOpenInfoTest, ArchiveRootIsStatedNotOpened)
{
    // Nothing is opened for an archive root, even one that does not exist.
    VOXAOpenInfo oInfo("/vuqzip//vuqmem/openinfo/none.zip", VOXA_OF_READONLY);
    EXPECT_EQ(oInfo.fpL, nullptr);
    EXPECT_FALSE(oInfo.bStatOK);
    EXPECT_FALSE(oInfo.bIsDirectory);
}

TEST_F(VOXAOpenInfoTest, SiblingFiles)
{
    const std::string osFile = m_osDir + "/a.tif";
    WriteFile(osFile, "data");
    WriteFile(m_osDir + "/a.tfw", "1");

    {
        VOXAOpenInfo oInfo(osFile.c_str(), VOXA_OF_READONLY);
        char **papszSiblings = oInfo.GetSiblingFiles();
        EXPECT_GE(QSLFindString(papszSiblings, "a.tfw"), 0);
        EXPECT_GE(QSLFindString(papszSiblings, "a.tif"), 0);
        EXPECT_TRUE(oInfo.AreSiblingFilesLoaded());
        char **papszStolen = oInfo.StealSiblingFiles();
        EXPECT_EQ(papszStolen, papszSiblings);
        EXPECT_EQ(oInfo.GetSiblingFiles(), nullptr);
        QSLDestroy(papszStolen);
    }
    {
        QOXConfigOptionSetter oSetter("VOXA_DISABLE_READDIR_ON_OPEN",
                                      "EMPTY_DIR", false);
        VOXAOpenInfo oInfo(osFile.c_str(), VOXA_OF_READONLY);
        EXPECT_TRUE(oInfo.AreSiblingFilesLoaded());
        char **papszSiblings = oInfo.GetSiblingFiles();
        ASSERT_EQ(QSLCount(papszSiblings), 1);
        EXPECT_STREQ(papszSiblings[0], "a.tif");
    }
    {
        QOXConfigOptionSetter oSetter("VOXA_DISABLE_READDIR_ON_OPEN", "YES",
                                      false);
        VOXAOpenInfo oInfo(osFile.c_str(), VOXA_OF_READONLY);
        EXPECT_TRUE(oInfo.AreSiblingFilesLoaded());
        EXPECT_EQ(oInfo.GetSiblingFiles(), nullptr);
    }
    {
        const char *const apszGiven[] = {"given.txt", nullptr};
        VOXAOpenInfo oInfo(osFile.c_str(), VOXA_OF_READONLY, apszGiven);
        EXPECT_TRUE(oInfo.AreSiblingFilesLoaded());
        ASSERT_EQ(QSLCount(oInfo.GetSiblingFiles()), 1);
        EXPECT_STREQ(oInfo.GetSiblingFiles()[0], "given.txt");
    }
}

TEST_F(VOXAOpenInfoTest, ReaddirLimitDropsTheListing)
{
    const std::string osFile = m_osDir + "/f0.bin";
    for (int i = 0; i < 1001; ++i)
        WriteFile(m_osDir + "/f" + std::to_string(i) + ".bin", "");

    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;
    {
        VOXAOpenInfo oInfo(osFile.c_str(), VOXA_OF_READONLY);
        EXPECT_EQ(oInfo.GetSiblingFiles(), nullptr);
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Debug(), "VOXA_READDIR_LIMIT_ON_OPEN reached on " + m_osDir));
    }
    {
        QOXConfigOptionSetter oSetter("VOXA_READDIR_LIMIT_ON_OPEN", "2000",
                                      false);
        VOXAOpenInfo oInfo(osFile.c_str(), VOXA_OF_READONLY);
        EXPECT_EQ(QSLCount(oInfo.GetSiblingFiles()), 1001);
    }
}

TEST_F(VOXAOpenInfoTest, NonOpenableFilesAreServedFromMemory)
{
    const std::string osFile = m_osDir + "/db.sqlite";
    WriteFile(osFile, "ON DISK");
    const unsigned char abyHeader[] = {'R', 'E', 'G', 'I', 'S', 'T', 'E', 'R'};

    VOXARegisterNonOpenableFile(osFile.c_str(), abyHeader, 8);
    // A second registration only counts; the first bytes stay.
    const unsigned char abyOther[] = {'O', 'T', 'H', 'E', 'R'};
    VOXARegisterNonOpenableFile(osFile.c_str(), abyOther, 5);
    {
        VOXAOpenInfo oInfo(osFile.c_str(), VOXA_OF_READONLY);
        EXPECT_EQ(oInfo.fpL, nullptr);
        EXPECT_TRUE(oInfo.bStatOK);
        ASSERT_EQ(oInfo.nHeaderBytes, 8);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(oInfo.pabyHeader)),
                  "REGISTER");
        // The record keeps its copy when the name is unregistered.
        VOXAUnregisterNonOpenableFile(osFile.c_str());
        VOXAUnregisterNonOpenableFile(osFile.c_str());
        EXPECT_EQ(oInfo.pabyHeader[0], 'R');
    }
    {
        VOXAOpenInfo oInfo(osFile.c_str(), VOXA_OF_READONLY);
        ASSERT_NE(oInfo.fpL, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(oInfo.pabyHeader)),
                  "ON DISK");
    }
    // Unknown names are ignored.
    VOXAUnregisterNonOpenableFile("/vuqmem/never-registered");
}

TEST_F(VOXAOpenInfoTest, NamesThatAreNeverLookedAt)
{
    VOXAOpenInfo oInfo("MVT:/vuqmem/openinfo", VOXA_OF_READONLY);
    EXPECT_FALSE(oInfo.bStatOK);
    EXPECT_FALSE(oInfo.bIsDirectory);
    EXPECT_FALSE(oInfo.AreSiblingFilesLoaded());
    EXPECT_STREQ(oInfo.pszFilename, "MVT:/vuqmem/openinfo");
    EXPECT_EQ(oInfo.nOpenFlags, 0);
}

}  // namespace
