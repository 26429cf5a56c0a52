// Encrypted paths and the network entry points of a build without them.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq_error.h"
#include "qox_vuq_virtual.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class VUQDisabledTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QOXErrorReset();
        VUQErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    void TearDown() override
    {
        QOXUninstallErrorHandlerAccumulator();
    }

    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors;
};

TEST_F(VUQDisabledTest, CryptPathsSayTheSupportIsMissing)
{
    const char *const pszMessage =
        "/vuqcrypt/ support not available in this build";

    EXPECT_EQ(VUQFOpenL("/vuqcrypt/key=abc,file=/tmp/x.bin", "rb"), nullptr);
    ASSERT_EQ(m_aoErrors.size(), 1U);
    EXPECT_EQ(m_aoErrors[0].type, QE_Failure);
    EXPECT_EQ(m_aoErrors[0].no, QOXE_Unsupported);
    EXPECT_EQ(m_aoErrors[0].msg, pszMessage);

    // The set-error flag records nothing in the file-layer error.
    EXPECT_EQ(VUQFOpenExL("/vuqcrypt/x", "wb", TRUE), nullptr);
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_NoError);
    ASSERT_EQ(m_aoErrors.size(), 2U);
    EXPECT_EQ(m_aoErrors[1].msg, pszMessage);

    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL("/vuqcrypt/x", &sStat), -1);
    ASSERT_EQ(m_aoErrors.size(), 3U);
    EXPECT_EQ(m_aoErrors[2].no, QOXE_Unsupported);
    EXPECT_EQ(m_aoErrors[2].msg, pszMessage);

    // Listing keeps the default: nothing, and no report.
    EXPECT_EQ(VUQReadDir("/vuqcrypt/"), nullptr);
    EXPECT_EQ(m_aoErrors.size(), 3U);

    char **papszPrefixes = VUQGetFileSystemsPrefixes();
    EXPECT_GE(QSLFindStringCaseSensitive(papszPrefixes, "/vuqcrypt/"), 0);
    QSLDestroy(papszPrefixes);
}

TEST_F(VUQDisabledTest, RemotePathsAreLocalNames)
{
    // No handler serves "/vuqcurl/": the default handler takes the path as
    // a local file name, which does not exist.
    EXPECT_EQ(VUQFileManager::GetHandler("/vuqcurl/http://example.com/a.tif"),
              VUQFileManager::GetHandler("/no/such/dir/a.tif"));
    EXPECT_EQ(VUQFOpenL("/vuqcurl/http://example.com/a.tif", "rb"), nullptr);
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL("/vuqcurl/http://example.com/a.tif", &sStat), -1);
    EXPECT_TRUE(m_aoErrors.empty());
}

TEST_F(VUQDisabledTest, NetworkEntryPointsDoNothing)
{
    const unsigned char abyKey[4] = {1, 2, 3, 4};
    VUQSetCryptKey(abyKey, 4);
    VUQSetCryptKey(nullptr, 0);
    VUQCurlClearCache();
    VUQCurlPartialClearCache("/vuqcurl/http://example.com/");
    VUQCurlPartialClearCache(nullptr);
    VUQNetworkStatsReset();
    EXPECT_EQ(VUQNetworkStatsGetAsSerializedJSON(nullptr), nullptr);
    EXPECT_TRUE(m_aoErrors.empty());
}

}  // namespace
