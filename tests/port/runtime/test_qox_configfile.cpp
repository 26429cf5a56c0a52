// The configuration file: option and credential sections, and the choice
// of the predefined files.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

class ConfigFileErrors
{
  public:
    ConfigFileErrors()
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~ConfigFileErrors()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    const std::vector<QOXErrorHandlerAccumulatorStruct> &All() const
    {
        return m_aoErrors;
    }
    // Warnings only (debug messages are not counted).
    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> aos;
        for (const auto &o : m_aoErrors)
        {
            if (o.type == QE_Warning)
                aos.push_back(o.msg);
        }
        return aos;
    }

  private:
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

// Writes an in-memory configuration file; unlinked at the end of the scope.
class ConfigMemFile
{
  public:
    ConfigMemFile(const std::string &osName, const std::string &osContent)
        : m_osPath("/vuqmem/configfile/" + osName)
    {
        VUQLFILE *fp = VUQFOpenL(m_osPath.c_str(), "wb");
        if (fp != nullptr)
        {
            VUQFWriteL(osContent.data(), 1, osContent.size(), fp);
            VUQFCloseL(fp);
        }
    }
    ~ConfigMemFile()
    {
        VUQUnlink(m_osPath.c_str());
    }
    const char *Path() const
    {
        return m_osPath.c_str();
    }

  private:
    std::string m_osPath;
};

// Removes the process-wide options a test may have set, and the
// credentials, whatever the outcome.
class ConfigFileCleanup
{
  public:
    explicit ConfigFileCleanup(std::vector<std::string> aosKeys)
        : m_aosKeys(std::move(aosKeys))
    {
        Clean();
    }
    ~ConfigFileCleanup()
    {
        Clean();
    }

  private:
    void Clean()
    {
        for (const auto &osKey : m_aosKeys)
            QOXSetConfigOption(osKey.c_str(), nullptr);
        VUQClearCredentials(nullptr);
    }
    std::vector<std::string> m_aosKeys;
};

std::string GlobalOption(const char *pszKey)
{
    char **papszOptions = QOXGetConfigOptions();
    const char *pszValue = QSLFetchNameValue(papszOptions, pszKey);
    std::string osValue = pszValue != nullptr ? pszValue : "<unset>";
    QSLDestroy(papszOptions);
    return osValue;
}

std::string Credential(const char *pszPath, const char *pszKey)
{
    const char *pszValue = VUQGetCredential(pszPath, pszKey, "<unset>");
    return pszValue != nullptr ? pszValue : "<null>";
}

TEST(QOXConfigFile, OptionSectionRules)
{
    ConfigFileCleanup oCleanup({"QCF_A", "QCF_B", "QCF_C", "QCF_D", "QCF_E",
                                "QCF_F", "  #QCF_G", "QCF_H", "QCF_I"});
    ConfigMemFile oFile("options.txt",
                        "QCF_BEFORE=ignored\r\n"
                        "[configoptions]\r\n"
                        "QCF_A=1\r\n"
                        "   \t\r\n"
                        "# QCF_B=comment\r\n"
                        "  #QCF_G=indented hash is no comment\r\n"
                        "  # indented line without equals sign\n"
                        "QCF_C = spaced value\r"
                        "QCF_D:colon\n"
                        "no separator here\n"
                        "[ConfigOptions]\n"
                        "QCF_E=after an unknown header\n"
                        "[configoptions]\n"
                        "QCF_F=back in\n"
                        "[other]\n"
                        "QCF_H=after another header\n"
                        "[configoptions]\n"
                        "QCF_I=last, no line end");
    QOXLoadConfigOptionsFromFile(oFile.Path(), FALSE);

    EXPECT_EQ(GlobalOption("QCF_BEFORE"), "<unset>");
    EXPECT_EQ(GlobalOption("QCF_A"), "1");
    EXPECT_EQ(GlobalOption("QCF_B"), "<unset>");
    // Only trailing blanks leave a key.
    EXPECT_EQ(GlobalOption("  #QCF_G"), "indented hash is no comment");
    EXPECT_EQ(GlobalOption("QCF_C"), "spaced value");
    EXPECT_EQ(GlobalOption("QCF_D"), "colon");
    EXPECT_EQ(GlobalOption("QCF_E"), "<unset>");
    EXPECT_EQ(GlobalOption("QCF_F"), "back in");
    EXPECT_EQ(GlobalOption("QCF_H"), "<unset>");
    EXPECT_EQ(GlobalOption("QCF_I"), "last, no line end");
}

TEST(QOXConfigFile, EnvironmentWinsUnlessOverridden)
{
    ConfigFileCleanup oCleanup({"QCF_ENV"});
    ConfigMemFile oFile("env.txt", "[configoptions]\nQCF_ENV=from file\n");
    setenv("QCF_ENV", "from environment", 1);

    QOXLoadConfigOptionsFromFile(oFile.Path(), FALSE);
    EXPECT_EQ(GlobalOption("QCF_ENV"), "<unset>");
    EXPECT_STREQ(QOXGetConfigOption("QCF_ENV", nullptr), "from environment");

    QOXLoadConfigOptionsFromFile(oFile.Path(), TRUE);
    EXPECT_EQ(GlobalOption("QCF_ENV"), "from file");
    EXPECT_STREQ(QOXGetConfigOption("QCF_ENV", nullptr), "from file");
    unsetenv("QCF_ENV");
}

TEST(QOXConfigFile, CredentialSubsections)
{
    ConfigFileCleanup oCleanup({"QCF_AFTER_CRED"});
    ConfigMemFile oFile("cred.txt",
                        "[credentials]\n"
                        "\n"
                        "[.first]\n"
                        "path=/vuqqcf/bucket\n"
                        "QCF_KEY=secret1\n"
                        "path=/vuqqcf/other\n"
                        "[.second anything here]\n"
                        "QCF_KEY=dropped\n"
                        "path=/vuqqcf/second\n"
                        "QCF_KEY=secret2\n"
                        "[unknown inside a subsection]\n"
                        "QCF_OTHER=still second\n"
                        "[configoptions]\n"
                        "QCF_AFTER_CRED=yes\n");
    ConfigFileErrors oErrors;
    QOXLoadConfigOptionsFromFile(oFile.Path(), FALSE);

    EXPECT_EQ(Credential("/vuqqcf/bucket/file.tif", "QCF_KEY"), "secret1");
    EXPECT_EQ(Credential("/vuqqcf/other/file.tif", "QCF_KEY"), "<unset>");
    EXPECT_EQ(Credential("/vuqqcf/second/x", "QCF_KEY"), "secret2");
    EXPECT_EQ(Credential("/vuqqcf/second/x", "QCF_OTHER"), "still second");
    // Credentials do not leak into the options.
    EXPECT_EQ(GlobalOption("QCF_KEY"), "<unset>");
    EXPECT_EQ(GlobalOption("QCF_AFTER_CRED"), "yes");

    const std::vector<std::string> aosExpected = {
        "Duplicated 'path' key in the same subsection. Ignoring "
        "path=/vuqqcf/other",
        "First entry in a credentials subsection should be 'path'."};
    EXPECT_EQ(oErrors.Warnings(), aosExpected);
}

TEST(QOXConfigFile, CredentialContentOutsideSubsection)
{
    ConfigFileCleanup oCleanup({"QCF_LOOSE", "QCF_AFTER"});
    ConfigMemFile oFile("loose.txt", "[credentials]\n"
                                     "QCF_LOOSE=1\n"
                                     "[leaves the section]\n"
                                     "QCF_AFTER=1\n");
    ConfigFileErrors oErrors;
    QOXLoadConfigOptionsFromFile(oFile.Path(), FALSE);
    const std::vector<std::string> aosExpected = {
        "Ignoring content in [credential] section that is not in a "
        "[.xxxxx] subsection"};
    EXPECT_EQ(oErrors.Warnings(), aosExpected);
    EXPECT_EQ(GlobalOption("QCF_LOOSE"), "<unset>");
    EXPECT_EQ(GlobalOption("QCF_AFTER"), "<unset>");
}

TEST(QOXConfigFile, MissingFileIsSkippedSilently)
{
    ConfigFileErrors oErrors;
    QOXLoadConfigOptionsFromFile("/vuqmem/configfile/none", FALSE);
    QOXLoadConfigOptionsFromFile("/nonexistent_dir_qcf/voxarc", TRUE);
    QOXLoadConfigOptionsFromFile(nullptr, FALSE);
    EXPECT_TRUE(oErrors.All().empty());
}

TEST(QOXConfigFile, OpenedFileIsNamedInTheDebugLog)
{
    ConfigMemFile oFile("debug.txt", "[configoptions]\n");
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ConfigFileErrors oErrors;
    QOXLoadConfigOptionsFromFile(oFile.Path(), FALSE);
    ASSERT_EQ(oErrors.All().size(), 1u);
    EXPECT_EQ(oErrors.All()[0].type, QE_Debug);
    EXPECT_NE(oErrors.All()[0].msg.find(std::string("Loading configuration "
                                                    "from ") +
                                        oFile.Path()),
              std::string::npos);
}

TEST(QOXConfigFile, PredefinedNamedFileOnly)
{
    ConfigFileCleanup oCleanup({"QCF_NAMED", "QCF_HOME"});
    std::string osHome =
        (std::filesystem::temp_directory_path() / "qcfhome_XXXXXX").string();
    ASSERT_NE(mkdtemp(&osHome[0]), nullptr);
    std::filesystem::create_directories(osHome + "/.voxa");
    {
        std::ofstream(osHome + "/.voxa/voxarc")
            << "[configoptions]\nQCF_HOME=from home\n";
    }
    QOXConfigOptionSetter oHome("HOME", osHome.c_str(), false);

    // The named file alone.
    ConfigMemFile oFile("named.txt", "[configoptions]\nQCF_NAMED=named\n");
    {
        QOXConfigOptionSetter oNamed("VOXA_CONFIG_FILE", oFile.Path(), false);
        QOXLoadConfigOptionsFromPredefinedFiles();
    }
    EXPECT_EQ(GlobalOption("QCF_NAMED"), "named");
    EXPECT_EQ(GlobalOption("QCF_HOME"), "<unset>");

    // A named file that is missing: nothing at all, silently.
    QOXSetConfigOption("QCF_NAMED", nullptr);
    {
        QOXConfigOptionSetter oNamed("VOXA_CONFIG_FILE",
                                     "/vuqmem/configfile/missing", false);
        ConfigFileErrors oErrors;
        QOXLoadConfigOptionsFromPredefinedFiles();
        EXPECT_TRUE(oErrors.All().empty());
    }
    EXPECT_EQ(GlobalOption("QCF_HOME"), "<unset>");

    // Without a named file: the user's file under HOME.
    {
        QOXConfigOptionSetter oNamed("VOXA_CONFIG_FILE", nullptr, false);
        if (getenv("VOXA_CONFIG_FILE") == nullptr)
        {
            QOXLoadConfigOptionsFromPredefinedFiles();
            EXPECT_EQ(GlobalOption("QCF_HOME"), "from home");
        }
    }

    std::error_code ec;
    std::filesystem::remove_all(osHome, ec);
}

}  // namespace
