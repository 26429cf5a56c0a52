// A scratch directory for one test, removed with everything in it at the
// end of the test.
#ifndef TEST_VUQ_TMPDIR_H_INCLUDED
#define TEST_VUQ_TMPDIR_H_INCLUDED

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class VUQTmpDirTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string osTemplate =
            (std::filesystem::temp_directory_path() / "vuqtest_XXXXXX")
                .string();
        ASSERT_NE(mkdtemp(&osTemplate[0]), nullptr);
        m_osDir = osTemplate;
    }

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_osDir, ec);
    }

    std::string Path(const std::string &osName) const
    {
        return m_osDir + "/" + osName;
    }

    // Writes a file with the given bytes and returns its path.
    std::string MakeFile(const std::string &osName,
                         const std::string &osContent) const
    {
        const std::string osPath = Path(osName);
        std::ofstream oStream(osPath, std::ios::binary);
        oStream << osContent;
        return osPath;
    }

    static std::string ReadFile(const std::string &osPath)
    {
        std::ifstream oStream(osPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(oStream),
                           std::istreambuf_iterator<char>());
    }

    std::string m_osDir;
};

#endif
