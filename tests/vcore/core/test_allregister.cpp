// The built-in registration list: which drivers it registers, in which
// order, and how plug-ins and the skip options combine with it.
#include "voxa_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using voxatest::DriverNames;

namespace
{

class AllRegisterTest : public voxatest::VoxaCoreTest
{
  protected:
    void SetUp() override
    {
        VoxaCoreTest::SetUp();
        // No plug-in from the installation may join in.
        m_poNoPlugins = std::make_unique<QOXConfigOptionSetter>(
            "VOXA_DRIVER_PATH", "disable", false);
    }
    void TearDown() override
    {
        m_poNoPlugins.reset();
        VoxaCoreTest::TearDown();
    }
    std::unique_ptr<QOXConfigOptionSetter> m_poNoPlugins{};
};

/* The built-in drivers of this build, in their fixed order. */
const std::vector<std::string> BUILTIN_ORDER = {
    "VRT", "DERIVED", "GTiff", "COG", "NITF", "RPFTOC", "ECRGTOC", "HFA", "PNG", "JPEG", "MEM", "GIF", "BIGGIF", "PCRaster", "MBTiles", "PNM", "DOQ1", "DOQ2", "PAux", "MFF", "MFF2",
    "GSC", "FAST", "BT", "LAN", "CPG", "NDF", "EIR", "DIPEx", "LCP", "GTX", "LOSLAS", "NTv2", "CTable2", "ACE2", "SNODAS", "KRO", "ROI_PAC", "RRASTER", "BYN", "RIK", "SIGDEM", "STACIT", "ESRI Shapefile",
    "MapInfo File", "DGN", "ZEK_VRT", "Memory", "GML", "KML", "GeoJSON", "GeoJSONSeq", "ESRIJSON", "TopoJSON", "GPKG", "SQLite", "ZazoRuzoZER", "GeoRSS", "JML", "AVCBin", "AVCE00", "GenBin",
    "ENVI", "EHdr", "ISCE"};

std::vector<std::string> Without(std::vector<std::string> aosNames,
                                 std::initializer_list<const char *> apszGone)
{
    for (const char *pszGone : apszGone)
        aosNames.erase(std::find(aosNames.begin(), aosNames.end(), pszGone));
    return aosNames;
}

}  // namespace

TEST_F(AllRegisterTest, BuiltinDriversInFixedOrder)
{
    VOXAAllRegister();
    EXPECT_EQ(DriverNames(), BUILTIN_ORDER);

    // The raster driver before the vector one, each with its kind.
    VOXADriverH hMEM = VOXAGetDriverByName("MEM");
    VOXADriverH hMemory = VOXAGetDriverByName("Memory");
    ASSERT_NE(hMEM, nullptr);
    ASSERT_NE(hMemory, nullptr);
    EXPECT_STREQ(VOXAGetMetadataItem(hMEM, VOXA_DCAP_RASTER, nullptr), "YES");
    EXPECT_STREQ(VOXAGetMetadataItem(hMemory, VOXA_DCAP_VECTOR, nullptr),
                 "YES");

    // Again, and through the vector entry point: nothing changes.
    VOXAAllRegister();
    ZEKRegisterAll();
    EXPECT_EQ(DriverNames(), BUILTIN_ORDER);
    EXPECT_EQ(VOXAGetDriverByName("MEM"), hMEM);
}

TEST_F(AllRegisterTest, SkipListsRemoveBuiltinDrivers)
{
    {
        QOXConfigOptionSetter oSkip("VOXA_SKIP", "MEM", false);
        const std::vector<std::string> aosWithoutMEM =
            Without(BUILTIN_ORDER, {"MEM"});
        VOXAAllRegister();
        EXPECT_EQ(DriverNames(), aosWithoutMEM);
        // A later call registers the skipped driver again and skips it again.
        VOXAAllRegister();
        EXPECT_EQ(DriverNames(), aosWithoutMEM);
    }
    {
        // MEM, skipped before, comes back at the end of the registry.
        QOXConfigOptionSetter oSkip("ZEK_SKIP", "Memory", false);
        VOXAAllRegister();
        std::vector<std::string> aosExpected =
            Without(BUILTIN_ORDER, {"MEM", "Memory"});
        aosExpected.push_back("MEM");
        EXPECT_EQ(DriverNames(), aosExpected);
    }
    VOXAAllRegister();
    std::vector<std::string> aosExpected =
        Without(BUILTIN_ORDER, {"MEM", "Memory"});
    aosExpected.push_back("MEM");
    aosExpected.push_back("Memory");
    EXPECT_EQ(DriverNames(), aosExpected);
}

TEST_F(AllRegisterTest, DriverRegisteredEarlierKeepsItsPlace)
{
    // A driver already registered under a built-in name (as a plug-in
    // would be) stays first and the built-in registration does nothing.
    voxatest::DriverBehaviour oAny;
    VOXADriver *poMine = voxatest::RegisterTestDriver(0, "MEM", oAny);
    VOXAAllRegister();
    std::vector<std::string> aosExpected = Without(BUILTIN_ORDER, {"MEM"});
    aosExpected.insert(aosExpected.begin(), "MEM");
    EXPECT_EQ(DriverNames(), aosExpected);
    EXPECT_EQ(VOXADriver::FromHandle(VOXAGetDriverByName("MEM")), poMine);
}

TEST_F(AllRegisterTest, FreshRegistryAfterDestruction)
{
    VOXAAllRegister();
    VOXADestroyDriverManager();
    EXPECT_EQ(VOXAGetDriverCount(), 0);
    VOXAAllRegister();
    EXPECT_EQ(DriverNames(), BUILTIN_ORDER);
}
