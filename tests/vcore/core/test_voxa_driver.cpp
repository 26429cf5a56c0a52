// The driver object: creation with its checks, deletion, renaming and
// copying through file lists, quiet deletion and identification.
#include "voxa_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{

using voxatest::DriverBehaviour;
using voxatest::ErrorCollector;
using voxatest::RegisterTestDriver;
using voxatest::TestDataset;
using voxatest::WriteFile;

class VOXADriverTest : public voxatest::VoxaCoreTest
{
};

/* Create functions of the tests. */
int g_nCreateCalls = 0;

VOXADataset *CreateRaster(const char *, int nXSize, int nYSize, int, VOXADataType,
                          QSLConstList)
{
    ++g_nCreateCalls;
    return new TestDataset(nXSize, nYSize);
}

VOXADataset *CreateVectorOnly(VOXADriver *, const char *, QSLConstList)
{
    ++g_nCreateCalls;
    return new TestDataset(0, 0);
}

TEST_F(VOXADriverTest, ExtensionAlsoSetsTheExtensionList)
{
    VOXADriver oDriver;
    oDriver.SetMetadataItem(VOXA_DMD_EXTENSION, "tif");
    EXPECT_STREQ(oDriver.GetMetadataItem(VOXA_DMD_EXTENSIONS), "tif");
    oDriver.SetMetadataItem("dmd_extension", "tiff");
    // Only the first time: the list is not overwritten.
    EXPECT_STREQ(oDriver.GetMetadataItem(VOXA_DMD_EXTENSIONS), "tif");

    VOXADriver oOther;
    oOther.SetMetadataItem(VOXA_DMD_EXTENSION, "x", "OTHER_DOMAIN");
    EXPECT_EQ(oOther.GetMetadataItem(VOXA_DMD_EXTENSIONS, "OTHER_DOMAIN"),
              nullptr);
    EXPECT_EQ(oOther.GetMetadataItem(VOXA_DMD_EXTENSIONS), nullptr);
}

TEST_F(VOXADriverTest, CreateChecksItsArguments)
{
    auto poRaster = new VOXADriver();
    poRaster->SetDescription("RASTERONLY");
    poRaster->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poRaster->CreateFunc = CreateRaster;
    GetVOXADriverManager()->RegisterDriver(poRaster);

    auto poBoth = new VOXADriver();
    poBoth->SetDescription("BOTH");
    poBoth->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poBoth->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poBoth->CreateFunc = CreateRaster;
    GetVOXADriverManager()->RegisterDriver(poBoth);

    auto poNone = new VOXADriver();
    poNone->SetDescription("NOCREATE");
    GetVOXADriverManager()->RegisterDriver(poNone);

    ErrorCollector oErrors;
    g_nCreateCalls = 0;
    EXPECT_EQ(poNone->Create("/vuqmem/x", 1, 1, 1, VDT_Byte, nullptr), nullptr);
    EXPECT_EQ(poRaster->Create("/vuqmem/x", 1, 1, -1, VDT_Byte, nullptr), nullptr);
    EXPECT_EQ(poRaster->Create("/vuqmem/x", 0, 10, 1, VDT_Byte, nullptr), nullptr);
    EXPECT_EQ(g_nCreateCalls, 0);
    EXPECT_EQ(oErrors.Messages(QE_Failure),
              (std::vector<std::string>{
                  "VOXADriver::Create() ... no create method implemented for "
                  "this format.",
                  "Attempt to create dataset with -1 bands is illegal,Must be "
                  ">= 0.",
                  "Attempt to create 0x10 dataset is illegal,sizes must be "
                  "larger than zero."}));

    // A driver that also handles vectors accepts empty sizes.
    VOXADataset *poDS = poBoth->Create("/vuqmem/both", 0, 10, 1, VDT_Byte, nullptr);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetDescription(), "/vuqmem/both");
    EXPECT_EQ(poDS->GetDriver(), poBoth);
    int nCount = 0;
    VOXADataset::GetOpenDatasets(&nCount);
    EXPECT_EQ(nCount, 1);
    VOXAClose(poDS);

    EXPECT_EQ(VOXACreate(nullptr, "x", 1, 1, 1, VDT_Byte, nullptr), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hDriver' is NULL in 'VOXACreate'.\n"));
}

TEST_F(VOXADriverTest, CreateVectorOnlyNeedsZeroBands)
{
    auto poDriver = new VOXADriver();
    poDriver->SetDescription("VECTORONLY");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->CreateVectorOnlyFunc = CreateVectorOnly;
    GetVOXADriverManager()->RegisterDriver(poDriver);

    ErrorCollector oErrors;
    VOXADataset *poDS = poDriver->Create("/vuqmem/v", 0, 0, 0, VDT_Unknown, nullptr);
    ASSERT_NE(poDS, nullptr);
    VOXAClose(poDS);
    EXPECT_EQ(poDriver->Create("/vuqmem/v", 0, 0, 1, VDT_Byte, nullptr), nullptr);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0U);
}

TEST_F(VOXADriverTest, CreateValidatesOptionsAndLogs)
{
    auto poDriver = new VOXADriver();
    poDriver->SetDescription("OPTS");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST,
                              "<CreationOptionList><Option name='A' "
                              "type='int'/></CreationOptionList>");
    poDriver->CreateFunc = CreateRaster;
    GetVOXADriverManager()->RegisterDriver(poDriver);

    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    const char *const apszOptions[] = {"B=1", nullptr};
    {
        ErrorCollector oErrors;
        VOXADataset *poDS =
            poDriver->Create("/vuqmem/o", 2, 3, 1, VDT_UInt16, apszOptions);
        ASSERT_NE(poDS, nullptr);
        VOXAClose(poDS);
        EXPECT_EQ(oErrors.Messages(QE_Warning),
                  std::vector<std::string>{"driver OPTS does not support "
                                           "creation option B"});
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Debug(),
            QOXOPrintf("VOXADriver::Create(OPTS,/vuqmem/o,2,3,1,UInt16,%p)",
                       apszOptions)));
    }
    {
        QOXConfigOptionSetter oNoValidation("VOXA_VALIDATE_CREATION_OPTIONS",
                                            "NO", false);
        ErrorCollector oErrors;
        VOXADataset *poDS =
            poDriver->Create("/vuqmem/o", 2, 3, 1, VDT_UInt16, apszOptions);
        ASSERT_NE(poDS, nullptr);
        VOXAClose(poDS);
        EXPECT_EQ(oErrors.Count(QE_Warning), 0U);
    }
}

/* Delete through a driver of its own, which the creation must call for a
 * dataset of another format in the way. */
int g_nDeleteCalls = 0;
QOXErr DeleteCounted(const char *)
{
    ++g_nDeleteCalls;
    return QE_None;
}

TEST_F(VOXADriverTest, CreateRemovesAnExistingDatasetFirst)
{
    WriteFile("/vuqmem/existing.old", "OLDFMT");
    DriverBehaviour oOld;
    oOld.osMagic = "OLDFMT";
    VOXADriver *poOld = RegisterTestDriver(0, "OLD", oOld);
    poOld->DeleteFunc = DeleteCounted;

    auto poNew = new VOXADriver();
    poNew->SetDescription("NEW");
    poNew->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poNew->CreateFunc = CreateRaster;
    GetVOXADriverManager()->RegisterDriver(poNew);

    g_nDeleteCalls = 0;
    VOXAClose(poNew->Create("/vuqmem/existing.old", 1, 1, 1, VDT_Byte, nullptr));
    EXPECT_EQ(g_nDeleteCalls, 1);

    const char *const apszAppend[] = {"APPEND_SUBDATASET=YES", nullptr};
    VOXAClose(poNew->Create("/vuqmem/existing.old", 1, 1, 1, VDT_Byte, apszAppend));
    EXPECT_EQ(g_nDeleteCalls, 1);

    // A directory is never deleted.
    VUQMkdir("/vuqmem/adir", 0755);
    EXPECT_EQ(VOXADriver::QuietDelete("/vuqmem/adir"), QE_None);
    EXPECT_EQ(g_nDeleteCalls, 1);
}

TEST_F(VOXADriverTest, CreateMultiDimensional)
{
    VOXADriver oDriver;
    oDriver.SetDescription("MD");
    ErrorCollector oErrors;
    EXPECT_EQ(oDriver.CreateMultiDimensional("/vuqmem/md", nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "VOXADriver::CreateMultiDimensional() ... no "
                            "CreateMultiDimensional method implemented for "
                            "this format."));

    oDriver.SetMetadataItem(VOXA_DMD_MULTIDIM_DATASET_CREATIONOPTIONLIST,
                            "<MultiDimDatasetCreationOptionList/>");
    oDriver.CreateMultiDimensionalFunc = [](const char *, QSLConstList,
                                            QSLConstList) -> VOXADataset *
    { return new TestDataset(); };
    const char *const apszOptions[] = {"FORMAT=X", nullptr};
    VOXADataset *poDS =
        oDriver.CreateMultiDimensional("/vuqmem/md", nullptr, apszOptions);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetDescription(), "/vuqmem/md");
    EXPECT_EQ(poDS->GetDriver(), &oDriver);
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Unsupported,
                            "driver MD does not support creation option FORMAT"));
    // Not in the open list.
    int nCount = -1;
    VOXADataset::GetOpenDatasets(&nCount);
    EXPECT_EQ(nCount, 0);
    delete poDS;

    EXPECT_EQ(VOXACreateMultiDimensional(VOXADriver::ToHandle(&oDriver), nullptr,
                                         nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'pszName' is NULL in "
                            "'VOXACreateMultiDimensional'.\n"));
}

/* A temporary directory on disk, for file operations that must fail. */
class TempDir
{
  public:
    TempDir()
    {
        char szTemplate[] = "/tmp/voxa_vcore_XXXXXX";
        m_osPath = mkdtemp(szTemplate);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_osPath, ec);
    }
    std::string operator/(const std::string &osName) const
    {
        return m_osPath + "/" + osName;
    }
    std::string m_osPath;
};

/* A driver whose datasets own the files listed in the header, one name per
 * line after the magic. */
VOXADataset *OpenWithFileList(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->pabyHeader == nullptr ||
        strncmp(reinterpret_cast<char *>(poOpenInfo->pabyHeader), "LIST\n", 5) != 0)
        return nullptr;
    auto poDS = new TestDataset();
    poDS->m_bFixedFileList = true;
    const std::string osDir = QOXGetPath(poOpenInfo->pszFilename);
    QOXStringList aosLines(
        QSLTokenizeString2(reinterpret_cast<char *>(poOpenInfo->pabyHeader) + 5,
                           "\n", 0),
        TRUE);
    poDS->m_aosFiles.push_back(poOpenInfo->pszFilename);
    for (int i = 0; i < aosLines.size(); ++i)
        poDS->m_aosFiles.push_back(osDir + "/" + aosLines[i]);
    return poDS;
}

class VOXADriverFilesTest : public VOXADriverTest
{
  protected:
    TempDir m_oDir;
    VOXADriver *m_poDriver = nullptr;

    void SetUp() override
    {
        VOXADriverTest::SetUp();
        DriverBehaviour oList;
        oList.osMagic = "LIST\n";
        oList.fnOpen = OpenWithFileList;
        m_poDriver = RegisterTestDriver(0, "LIST", oList);
        // Three files: main.lst lists main.aux and main.ovr.
        WriteFile(m_oDir / "main.lst", "LIST\nmain.aux\nmain.ovr");
        WriteFile(m_oDir / "main.aux", "aux");
        WriteFile(m_oDir / "main.ovr", "ovr");
    }

    bool Exists(const std::string &osName) const
    {
        return std::filesystem::exists(m_oDir / osName);
    }
};

TEST_F(VOXADriverFilesTest, DeleteUnlinksEveryFileAndGoesOnAfterAFailure)
{
    // The second file is missing: its deletion fails, the third is deleted
    // anyway.
    std::filesystem::remove(m_oDir / "main.aux");
    ErrorCollector oErrors;
    EXPECT_EQ(VOXADeleteDataset(nullptr, (m_oDir / "main.lst").c_str()),
              QE_Failure);
    EXPECT_FALSE(Exists("main.lst"));
    EXPECT_FALSE(Exists("main.ovr"));
    const auto aosFailures = oErrors.Messages(QE_Failure);
    ASSERT_EQ(aosFailures.size(), 1U);
    EXPECT_EQ(aosFailures[0].rfind("Deleting " + (m_oDir / "main.aux") +
                                       " failed:\n",
                                   0),
              0U);
}

TEST_F(VOXADriverFilesTest, RenameMovesEveryFile)
{
    EXPECT_EQ(VOXARenameDataset(VOXADriver::ToHandle(m_poDriver),
                                (m_oDir / "new.lst").c_str(),
                                (m_oDir / "main.lst").c_str()),
              QE_None);
    EXPECT_TRUE(Exists("new.lst"));
    EXPECT_TRUE(Exists("new.aux"));
    EXPECT_TRUE(Exists("new.ovr"));
    EXPECT_FALSE(Exists("main.lst"));
}

TEST_F(VOXADriverFilesTest, FailedRenamePutsBackWhatWasMoved)
{
    // The third target is a directory: that move fails.
    std::filesystem::create_directory(m_oDir / "new.ovr");
    std::ofstream(m_oDir / "new.ovr/blocker") << "x";
    EXPECT_EQ(VOXADriver::DefaultRename((m_oDir / "new.lst").c_str(),
                                        (m_oDir / "main.lst").c_str()),
              QE_Failure);
    EXPECT_TRUE(Exists("main.lst"));
    EXPECT_TRUE(Exists("main.aux"));
    EXPECT_TRUE(Exists("main.ovr"));
    EXPECT_FALSE(Exists("new.lst"));
    EXPECT_FALSE(Exists("new.aux"));
}

TEST_F(VOXADriverFilesTest, CopyFilesAndItsRollback)
{
    EXPECT_EQ(VOXACopyDatasetFiles(nullptr, (m_oDir / "copy.lst").c_str(),
                                   (m_oDir / "main.lst").c_str()),
              QE_None);
    EXPECT_TRUE(Exists("copy.lst"));
    EXPECT_TRUE(Exists("copy.ovr"));
    EXPECT_TRUE(Exists("main.lst"));

    std::filesystem::create_directory(m_oDir / "again.ovr");
    std::ofstream(m_oDir / "again.ovr/blocker") << "x";
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXADriver::DefaultCopyFiles((m_oDir / "again.lst").c_str(),
                                               (m_oDir / "main.lst").c_str()),
                  QE_Failure);
    }
    EXPECT_FALSE(Exists("again.lst"));
    EXPECT_FALSE(Exists("again.aux"));
}

TEST_F(VOXADriverFilesTest, NothingToIdentifyOrNothingToOpen)
{
    WriteFile(m_oDir / "unknown.bin", "????");
    ErrorCollector oErrors;
    EXPECT_EQ(VOXADeleteDataset(nullptr, (m_oDir / "unknown.bin").c_str()),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "No identifiable driver for " +
                                (m_oDir / "unknown.bin") + "."));
    EXPECT_EQ(m_poDriver->Delete((m_oDir / "unknown.bin").c_str()), QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_CannotOpen,
                            "Unable to open " + (m_oDir / "unknown.bin") +
                                " to obtain file list."));
    EXPECT_TRUE(Exists("unknown.bin"));
}

TEST_F(VOXADriverTest, IdentifyPrefersASureDriverToATrialOpen)
{
    WriteFile("/vuqmem/sure.bin", "SURE");
    DriverBehaviour oTrial;
    oTrial.nIdentifyOther = -1;
    oTrial.bOpenAnything = true;
    RegisterTestDriver(0, "TRIAL", oTrial);
    DriverBehaviour oSure;
    oSure.osMagic = "SURE";
    VOXADriver *poSure = RegisterTestDriver(1, "SURE", oSure);

    EXPECT_EQ(VOXAIdentifyDriver("/vuqmem/sure.bin", nullptr),
              VOXADriver::ToHandle(poSure));
    // Without a sure answer, the trial open decides.
    WriteFile("/vuqmem/other.bin", "OTHER");
    VOXADriverH hTrial = VOXAGetDriverByName("TRIAL");
    EXPECT_EQ(VOXAIdentifyDriver("/vuqmem/other.bin", nullptr), hTrial);

    // Filters of the extended form.
    const char *const apszOnlySure[] = {"SURE", nullptr};
    EXPECT_EQ(VOXAIdentifyDriverEx("/vuqmem/other.bin", 0, apszOnlySure, nullptr),
              nullptr);
    EXPECT_EQ(VOXAIdentifyDriverEx("/vuqmem/other.bin", VOXA_OF_VECTOR, nullptr,
                                   nullptr),
              nullptr);
    EXPECT_EQ(VOXAIdentifyDriverEx("/vuqmem/other.bin", VOXA_OF_RASTER, nullptr,
                                   nullptr),
              hTrial);
}

TEST_F(VOXADriverTest, IdentifyStopsAtADriverThatFailed)
{
    WriteFile("/vuqmem/bad.bin", "BAD");
    DriverBehaviour oFailing;
    oFailing.osMagic = "BAD";
    oFailing.nIdentifyOther = -1;
    oFailing.bHasIdentify = false;
    oFailing.bFailWithError = true;
    RegisterTestDriver(0, "FAILING", oFailing);
    DriverBehaviour oLater;
    oLater.bOpenAnything = true;
    oLater.bHasIdentify = false;
    RegisterTestDriver(1, "LATER", oLater);

    ErrorCollector oErrors;
    EXPECT_EQ(VOXAIdentifyDriver("/vuqmem/bad.bin", nullptr), nullptr);
    EXPECT_FALSE(voxatest::Contains(voxatest::GetTestDriverRegistry().aosLog,
                                    "open:LATER"));
}

TEST_F(VOXADriverTest, FlatAccessors)
{
    VOXADriverH hDriver = VOXACreateDriver();
    VOXASetDescription(hDriver, "SHORT");
    EXPECT_STREQ(VOXAGetDriverShortName(hDriver), "SHORT");
    EXPECT_STREQ(VOXAGetDriverLongName(hDriver), "");
    EXPECT_EQ(VOXAGetDriverHelpTopic(hDriver), nullptr);
    EXPECT_STREQ(VOXAGetDriverCreationOptionList(hDriver), "");
    VOXASetMetadataItem(hDriver, VOXA_DMD_LONGNAME, "Long name", nullptr);
    VOXASetMetadataItem(hDriver, VOXA_DMD_HELPTOPIC, "help.html", nullptr);
    EXPECT_STREQ(VOXAGetDriverLongName(hDriver), "Long name");
    EXPECT_STREQ(VOXAGetDriverHelpTopic(hDriver), "help.html");
    VOXADestroyDriver(hDriver);
    VOXADestroyDriver(nullptr);

    ErrorCollector oErrors;
    EXPECT_EQ(VOXAGetDriverShortName(nullptr), nullptr);
    EXPECT_EQ(VOXAGetDriverLongName(nullptr), nullptr);
    EXPECT_EQ(oErrors.Messages(QE_Failure),
              (std::vector<std::string>{
                  "Pointer 'hDriver' is NULL in 'VOXAGetDriverShortName'.\n",
                  "Pointer 'hDriver' is NULL in 'VOXAGetDriverLongName'.\n"}));
}

TEST_F(VOXADriverTest, UnloadFunctionRunsOnDestruction)
{
    static int nUnloads = 0;
    nUnloads = 0;
    auto poDriver = new VOXADriver();
    poDriver->UnloadDriverFunc = [](VOXADriver *) { ++nUnloads; };
    delete poDriver;
    EXPECT_EQ(nUnloads, 1);
}

}  // namespace
