// The driver manager: registration and lookup, plug-in loading, skip lists,
// the "[order]" section of "drivers.ini", VOXAAllRegister and teardown.
#include "voxa_test_support.h"

#include <filesystem>
#include <fstream>

namespace
{

using voxatest::DriverBehaviour;
using voxatest::DriverNames;
using voxatest::ErrorCollector;
using voxatest::RegisterTestDriver;
using voxatest::TestDataset;
using voxatest::WriteFile;

class VOXADriverManagerTest : public voxatest::VoxaCoreTest
{
  protected:
    static VOXADriver *NewDriver(const char *pszName,
                                 const char *pszCap = VOXA_DCAP_RASTER)
    {
        auto poDriver = new VOXADriver();
        poDriver->SetDescription(pszName);
        if (pszCap != nullptr)
            poDriver->SetMetadataItem(pszCap, "YES");
        return poDriver;
    }
    static VOXADriver *Register(const char *pszName,
                                const char *pszCap = VOXA_DCAP_RASTER)
    {
        VOXADriver *poDriver = NewDriver(pszName, pszCap);
        GetVOXADriverManager()->RegisterDriver(poDriver);
        return poDriver;
    }
};

TEST_F(VOXADriverManagerTest, RegistrationAndLookup)
{
    VOXADriverManager *poDM = GetVOXADriverManager();
    EXPECT_EQ(poDM->GetDriverCount(), 0);

    VOXADriver *poGTiff = NewDriver("GTiff");
    EXPECT_EQ(poDM->RegisterDriver(poGTiff), 0);
    VOXADriver *poCarto = NewDriver("Carto", VOXA_DCAP_VECTOR);
    EXPECT_EQ(poDM->RegisterDriver(poCarto), 1);
    // The same object again: same index, one entry.
    EXPECT_EQ(poDM->RegisterDriver(poGTiff), 0);
    EXPECT_EQ(poDM->GetDriverCount(), 2);

    EXPECT_EQ(poDM->GetDriverByName("gtiff"), poGTiff);
    EXPECT_EQ(poDM->GetDriverByName("CARTODB"), poCarto);
    EXPECT_EQ(poDM->GetDriverByName_unlocked("CartoDB"), nullptr);
    EXPECT_EQ(poDM->GetDriverByName("none"), nullptr);
    EXPECT_EQ(poDM->GetDriver(1), poCarto);
    EXPECT_EQ(poDM->GetDriver(2), nullptr);
    EXPECT_EQ(poDM->GetDriver(-1), nullptr);
    EXPECT_EQ(VOXAGetDriverCount(), 2);
    EXPECT_EQ(VOXAGetDriver(0), VOXADriver::ToHandle(poGTiff));
    EXPECT_EQ(VOXAGetDriverByName("GTIFF"), VOXADriver::ToHandle(poGTiff));

    // A second object of a registered name goes to the end and wins the
    // name; the first keeps its place.
    VOXADriver *poGTiff2 = NewDriver("GTIFF");
    EXPECT_EQ(poDM->RegisterDriver(poGTiff2), 2);
    EXPECT_EQ(poDM->GetDriverByName("GTiff"), poGTiff2);
    EXPECT_EQ(DriverNames(), (std::vector<std::string>{"GTiff", "Carto", "GTIFF"}));

    poDM->DeregisterDriver(poGTiff2);
    delete poGTiff2;
    EXPECT_EQ(poDM->GetDriverByName("GTiff"), poGTiff);

    poDM->DeregisterDriver(poGTiff);
    EXPECT_EQ(DriverNames(), std::vector<std::string>{"Carto"});
    EXPECT_EQ(poDM->GetDriverByName("GTiff"), nullptr);
    // Unknown drivers are ignored.
    poDM->DeregisterDriver(poGTiff);
    delete poGTiff;
}

VOXADataset *NeverOpens(VOXAOpenInfo *)
{
    return nullptr;
}
int NeverIdentifies(VOXAOpenInfo *)
{
    return 0;
}

TEST_F(VOXADriverManagerTest, RegistrationDerivesCapabilities)
{
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;

    VOXADriver *poBare = NewDriver("Bare", nullptr);
    poBare->OpenFunc = NeverOpens;
    poBare->SetMetadataItem(VOXA_DMD_OPENOPTIONLIST, "<OpenOptionList/>");
    GetVOXADriverManager()->RegisterDriver(poBare);
    EXPECT_STREQ(poBare->GetMetadataItem(VOXA_DCAP_OPEN), "YES");
    EXPECT_STREQ(poBare->GetMetadataItem(VOXA_DCAP_RASTER), "YES");
    EXPECT_EQ(poBare->GetMetadataItem(VOXA_DCAP_CREATE), nullptr);
    EXPECT_EQ(poBare->GetMetadataItem(VOXA_DCAP_CREATECOPY), nullptr);

    VOXADriver *poInterlis = NewDriver("Interlis 1", VOXA_DCAP_VECTOR);
    poInterlis->SetMetadataItem(VOXA_DMD_OPENOPTIONLIST, "<OpenOptionList/>");
    GetVOXADriverManager()->RegisterDriver(poInterlis);

    VOXADriver *poFull = NewDriver("Full", VOXA_DCAP_GNM);
    poFull->OpenWithDriverFunc = [](VOXADriver *, VOXAOpenInfo *) -> VOXADataset *
    { return nullptr; };
    poFull->IdentifyFunc = NeverIdentifies;
    poFull->CreateWithDriverFunc =
        [](VOXADriver *, const char *, int, int, int, VOXADataType,
           QSLConstList) -> VOXADataset * { return nullptr; };
    poFull->CreateCopyFunc = [](const char *, VOXADataset *, int, QSLConstList,
                                VOXAProgressCallback, void *) -> VOXADataset *
    { return nullptr; };
    poFull->CreateMultiDimensionalFunc =
        [](const char *, QSLConstList, QSLConstList) -> VOXADataset *
    { return nullptr; };
    poFull->SetMetadataItem(VOXA_DMD_OPENOPTIONLIST, "<OpenOptionList/>");
    GetVOXADriverManager()->RegisterDriver(poFull);
    for (const char *pszCap :
         {VOXA_DCAP_OPEN, VOXA_DCAP_CREATE, VOXA_DCAP_CREATECOPY,
          VOXA_DCAP_CREATE_MULTIDIMENSIONAL})
        EXPECT_STREQ(poFull->GetMetadataItem(pszCap), "YES") << pszCap;
    EXPECT_EQ(poFull->GetMetadataItem(VOXA_DCAP_RASTER), nullptr);

    EXPECT_EQ(oErrors.Debug(),
              (std::vector<std::string>{
                  "Assuming DCAP_RASTER for driver Bare. Please fix it.",
                  "Driver Bare that defines VOXA_DMD_OPENOPTIONLIST must also "
                  "implement Identify(), so that it can be used"}));
}

TEST_F(VOXADriverManagerTest, FlatInterfaceChecksArguments)
{
    ErrorCollector oErrors;
    EXPECT_EQ(VOXAGetDriverByName(nullptr), nullptr);
    EXPECT_EQ(VOXARegisterDriver(nullptr), 0);
    VOXADeregisterDriver(nullptr);
    EXPECT_EQ(oErrors.Messages(QE_Failure),
              (std::vector<std::string>{
                  "Pointer 'pszName' is NULL in 'VOXAGetDriverByName'.\n",
                  "Pointer 'hDriver' is NULL in 'VOXARegisterDriver'.\n",
                  "Pointer 'hDriver' is NULL in 'VOXADeregisterDriver'.\n"}));

    VOXADriverH hDriver = VOXACreateDriver();
    VOXASetDescription(hDriver, "Flat");
    EXPECT_EQ(VOXARegisterDriver(hDriver), 0);
    VOXADeregisterDriver(hDriver);
    EXPECT_EQ(VOXAGetDriverCount(), 0);
    VOXADestroyDriver(hDriver);
}

TEST_F(VOXADriverManagerTest, SearchPaths)
{
    QOXStringList aosDefault(VOXADriverManager::GetSearchPaths(nullptr), TRUE);
    ASSERT_EQ(aosDefault.size(), 1);
    EXPECT_TRUE(QOXString(aosDefault[0]).endsWith("voxaplugins"));

    QOXStringList aosPaths(
        VOXADriverManager::GetSearchPaths("/a;\"/b;c\";;/d"), TRUE);
    ASSERT_EQ(aosPaths.size(), 3);
    EXPECT_STREQ(aosPaths[0], "/a");
    EXPECT_STREQ(aosPaths[1], "/b;c");
    EXPECT_STREQ(aosPaths[2], "/d");
}

TEST_F(VOXADriverManagerTest, SkipLists)
{
    struct Row
    {
        const char *pszVOXASkip;
        const char *pszZEKSkip;
        std::vector<std::string> aosRemaining;
        std::vector<std::string> aosWarnings;
    };
    const Row aRows[] = {
        {"GTiff PNG", nullptr, {"JPEG", "Shape"}, {}},
        {"GTiff,PNG", nullptr, {"JPEG", "Shape"}, {}},
        {"GTiff, PNG",
         nullptr,
         {"PNG", "JPEG", "Shape"},
         {"Unable to find driver  PNG to unload from VOXA_SKIP environment "
          "variable."}},
        {"png", "Shape,NOPE",
         {"GTiff", "JPEG"},
         {"Unable to find driver NOPE to unload from VOXA_SKIP environment "
          "variable."}},
        // The vector list splits at commas only.
        {nullptr, "GTiff PNG",
         {"GTiff", "PNG", "JPEG", "Shape"},
         {"Unable to find driver GTiff PNG to unload from VOXA_SKIP "
          "environment variable."}},
    };
    for (const Row &r : aRows)
    {
        SCOPED_TRACE(::testing::Message()
                     << (r.pszVOXASkip ? r.pszVOXASkip : "-") << " / "
                     << (r.pszZEKSkip ? r.pszZEKSkip : "-"));
        Register("GTiff");
        Register("PNG");
        Register("JPEG");
        Register("Shape", VOXA_DCAP_VECTOR);
        {
            QOXConfigOptionSetter oVOXA("VOXA_SKIP", r.pszVOXASkip, false);
            QOXConfigOptionSetter oZEK("ZEK_SKIP", r.pszZEKSkip, false);
            QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
            ErrorCollector oErrors;
            GetVOXADriverManager()->AutoSkipDrivers();
            EXPECT_EQ(DriverNames(), r.aosRemaining);
            EXPECT_EQ(oErrors.Messages(QE_Warning), r.aosWarnings);
            if (r.pszVOXASkip != nullptr && EQUAL(r.pszVOXASkip, "GTiff PNG"))
            {
                EXPECT_EQ(oErrors.Debug(),
                          (std::vector<std::string>{"AutoSkipDriver(GTiff)",
                                                    "AutoSkipDriver(PNG)"}));
            }
        }
        VOXADestroyDriverManager();
    }
}

/* ---------------------------------------------------------------------- */
/*      Plug-ins                                                          */
/* ---------------------------------------------------------------------- */

class VOXAPluginTest : public VOXADriverManagerTest
{
  protected:
    std::filesystem::path m_oDir;

    void SetUp() override
    {
        VOXADriverManagerTest::SetUp();
        char szTemplate[] = "/tmp/voxa_plugins_XXXXXX";
        m_oDir = mkdtemp(szTemplate);
    }
    void TearDown() override
    {
        VOXADriverManagerTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(m_oDir, ec);
    }

    void CopyPlugin(const char *pszName,
                    const std::filesystem::path &oTargetDir)
    {
        std::filesystem::create_directories(oTargetDir);
        std::filesystem::copy_file(
            std::filesystem::path(VOXA_TEST_PLUGIN_DIR) /
                (std::string(pszName) + ".so"),
            oTargetDir / (std::string(pszName) + ".so"),
            std::filesystem::copy_options::overwrite_existing);
    }
    void WriteIni(const std::filesystem::path &oTargetDir,
                  const std::string &osContent)
    {
        std::filesystem::create_directories(oTargetDir);
        std::ofstream(oTargetDir / "drivers.ini") << osContent;
    }
};

TEST_F(VOXAPluginTest, PluginsRegisterThroughTheirEntryPoints)
{
    CopyPlugin("voxa_testplugin", m_oDir);
    CopyPlugin("zek_testfallback", m_oDir);
    CopyPlugin("voxa_testnoentry", m_oDir);
    std::ofstream(m_oDir / "readme.txt") << "not a plug-in";

    QOXConfigOptionSetter oPath("VOXA_DRIVER_PATH", m_oDir.c_str(), false);
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;
    GetVOXADriverManager()->AutoLoadDrivers();

    EXPECT_NE(VOXAGetDriverByName("TestPlugin"), nullptr);
    EXPECT_NE(VOXAGetDriverByName("TestFallback"), nullptr);
    EXPECT_EQ(VOXAGetDriverCount(), 2);

    const std::string osDir = m_oDir.string();
    const auto aosDebug = oErrors.Debug();
    EXPECT_TRUE(voxatest::Contains(aosDebug,
                                   "Auto register " + osDir +
                                       "/voxa_testplugin.so using "
                                       "VOXARegister_testplugin."));
    EXPECT_TRUE(voxatest::Contains(aosDebug,
                                   "Auto register " + osDir +
                                       "/zek_testfallback.so using "
                                       "VOXARegisterMe."));
    // A library without entry point: both failed lookups are reported.
    EXPECT_EQ(oErrors.Messages(QE_Failure),
              (std::vector<std::string>{
                  "Can't find requested entry point: VOXARegisterMe",
                  "Can't find requested entry point: "
                  "VOXARegister_testnoentry"}));

    // A file of the plug-in's format opens through it.
    WriteFile("/vuqmem/p.plg", "PLUGINFMT payload");
    VOXADatasetH hDS = VOXAOpenEx("/vuqmem/p.plg", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(hDS, nullptr);
    EXPECT_STREQ(VOXAGetDriverShortName(VOXAGetDatasetDriver(hDS)), "TestPlugin");
    VOXAClose(hDS);

    // Loading again registers nothing twice.
    GetVOXADriverManager()->AutoLoadDrivers();
    EXPECT_EQ(VOXAGetDriverCount(), 2);
}

TEST_F(VOXAPluginTest, DisabledPluginsAndVersionedDirectory)
{
    CopyPlugin("voxa_testplugin", m_oDir / "3.5");
    {
        QOXConfigOptionSetter oPath("VOXA_DRIVER_PATH", "DISABLE", false);
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ErrorCollector oErrors;
        GetVOXADriverManager()->AutoLoadDrivers();
        EXPECT_EQ(VOXAGetDriverCount(), 0);
        EXPECT_EQ(oErrors.Debug(),
                  std::vector<std::string>{
                      "VOXADriverManager::AutoLoadDrivers() disabled."});
    }
    {
        // The vector-side option serves when the raster one is not set.
        QOXConfigOptionSetter oPath("ZEK_DRIVER_PATH", m_oDir.c_str(), false);
        GetVOXADriverManager()->AutoLoadDrivers();
        EXPECT_NE(VOXAGetDriverByName("TestPlugin"), nullptr);
    }
}

TEST_F(VOXAPluginTest, OrderFileMovesListedDriversLast)
{
    for (const char *pszName : {"A", "B", "C", "D"})
        Register(pszName);
    CopyPlugin("voxa_testplugin", m_oDir);
    WriteIni(m_oDir, "# comment\n"
                     "[other]\n"
                     "D\n"
                     "[order]\n"
                     "   \n"
                     "C\n"
                     "NOPE\n"
                     "a\n"
                     "C\n"
                     " B\n"
                     "[after]\n"
                     "D\n");

    QOXConfigOptionSetter oPath("VOXA_DRIVER_PATH", m_oDir.c_str(), false);
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;
    VOXADriverManager *poDM = GetVOXADriverManager();
    poDM->AutoLoadDrivers();
    poDM->ReorderDrivers();

    EXPECT_EQ(DriverNames(),
              (std::vector<std::string>{"B", "D", "TestPlugin", "C", "A"}));
    EXPECT_EQ(oErrors.Messages(QE_Warning),
              std::vector<std::string>{"Duplicated name C in [order] section"});
    const std::string osIni = (m_oDir / "drivers.ini").string();
    const auto aosDebug = oErrors.Debug();
    for (const char *pszName : {"B", "D", "TestPlugin"})
        EXPECT_TRUE(voxatest::Contains(
            aosDebug, std::string("Driver ") + pszName +
                          " is registered but not listed in " + osIni +
                          ". It will be registered before other drivers."))
            << pszName;
}

TEST_F(VOXAPluginTest, OrderFileWithoutPluginsIsIgnored)
{
    for (const char *pszName : {"A", "B"})
        Register(pszName);
    WriteIni(m_oDir, "[order]\nA\n");
    {
        QOXConfigOptionSetter oPath("VOXA_DRIVER_PATH", m_oDir.c_str(), false);
        VOXADriverManager *poDM = GetVOXADriverManager();
        poDM->AutoLoadDrivers();
        poDM->ReorderDrivers();
        EXPECT_EQ(DriverNames(), (std::vector<std::string>{"A", "B"}));
    }
    {
        // Nor is it read when plug-ins are disabled.
        CopyPlugin("voxa_testplugin", m_oDir);
        QOXConfigOptionSetter oPath("VOXA_DRIVER_PATH", "disable", false);
        VOXADriverManager *poDM = GetVOXADriverManager();
        poDM->AutoLoadDrivers();
        poDM->ReorderDrivers();
        EXPECT_EQ(DriverNames(), (std::vector<std::string>{"A", "B"}));
    }
}

TEST_F(VOXAPluginTest, AllRegisterLoadsSkipsAndOrders)
{
    // The built-in drivers register too; only the plug-ins matter here.
    const auto PluginNames = []
    {
        std::vector<std::string> aos;
        for (const auto &os : DriverNames())
            if (STARTS_WITH(os.c_str(), "Test"))
                aos.push_back(os);
        return aos;
    };
    CopyPlugin("voxa_testplugin", m_oDir);
    CopyPlugin("zek_testfallback", m_oDir);
    WriteIni(m_oDir, "[order]\nTestPlugin\n");
    QOXConfigOptionSetter oPath("VOXA_DRIVER_PATH", m_oDir.c_str(), false);
    {
        QOXConfigOptionSetter oSkip("ZEK_SKIP", "TestFallback", false);
        VOXAAllRegister();
        EXPECT_EQ(PluginNames(), std::vector<std::string>{"TestPlugin"});
        // Again: the skipped driver comes back and is skipped again.
        VOXAAllRegister();
        EXPECT_EQ(PluginNames(), std::vector<std::string>{"TestPlugin"});
    }
    VOXAAllRegister();
    EXPECT_EQ(PluginNames(),
              (std::vector<std::string>{"TestFallback", "TestPlugin"}));
    const int nCount = VOXAGetDriverCount();
    ZEKRegisterAll();
    EXPECT_EQ(VOXAGetDriverCount(), nCount);
}

TEST_F(VOXADriverManagerTest, DestroyClosesWhatIsStillOpen)
{
    DriverBehaviour oAny;
    oAny.bOpenAnything = true;
    RegisterTestDriver(0, "ANY", oAny);
    VOXADataset *poDS = VOXADataset::FromHandle(
        VOXAOpenEx("left-open", 0, nullptr, nullptr, nullptr));
    ASSERT_NE(poDS, nullptr);
    bool bDestroyed = false;
    static_cast<TestDataset *>(poDS)->m_fnOnDestroy = [&] { bDestroyed = true; };

    // The teardown frees this thread's handler stack: listen through the
    // process-wide handler instead.
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    static std::vector<std::string> aosDebug;
    aosDebug.clear();
    QOXErrorHandler pfnOld = QOXSetErrorHandler(
        [](QOXErr eErr, QOXErrorNum, const char *pszMsg)
        {
            if (eErr == QE_Debug && STARTS_WITH(pszMsg, "VOXA: "))
                aosDebug.push_back(pszMsg + strlen("VOXA: "));
        });
    VOXADestroyDriverManager();
    QOXSetErrorHandler(pfnOld);
    EXPECT_TRUE(bDestroyed);
    EXPECT_TRUE(voxatest::Contains(
        aosDebug, QOXOPrintf("Force close of left-open (%p) in "
                             "VOXADriverManager cleanup.",
                             poDS)));

    // A new, empty manager comes on demand.
    EXPECT_EQ(VOXAGetDriverCount(), 0);
    int nCount = -1;
    VOXADataset::GetOpenDatasets(&nCount);
    EXPECT_EQ(nCount, 0);
}

TEST_F(VOXADriverManagerTest, DeprecatedDriverCheck)
{
    {
        QOXConfigOptionSetter oEnable("VOXA_ENABLE_DEPRECATED_DRIVER_OLDFMT",
                                      "YES", false);
        EXPECT_TRUE(VOXAIsDriverDeprecatedForVOXA35StillEnabled("OLDFMT"));
    }
    ErrorCollector oErrors;
    EXPECT_FALSE(VOXAIsDriverDeprecatedForVOXA35StillEnabled("OLDFMT", " Soon."));
    const auto aosFailures = oErrors.Messages(QE_Failure);
    ASSERT_EQ(aosFailures.size(), 1U);
    EXPECT_NE(aosFailures[0].find("OLDFMT"), std::string::npos);
    EXPECT_NE(aosFailures[0].find("3.5. Soon."), std::string::npos);
    EXPECT_NE(aosFailures[0].find("VOXA_ENABLE_DEPRECATED_DRIVER_OLDFMT"),
              std::string::npos);
}

}  // namespace
