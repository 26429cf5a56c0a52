// The general options of command-line utilities and the version
// information.
#include "voxa_test_support.h"

#include "qox_multiproc.h"
#include "zek_api.h"

#include <gtest/gtest.h>

#include <clocale>
#include <unistd.h>
#include <string>
#include <vector>

using voxatest::ErrorCollector;
using voxatest::WriteFile;

namespace
{

class CmdLineTest : public voxatest::VoxaCoreTest
{
};

/* Runs the processor over a copy of the arguments. Returns its result;
 * aosOut receives the new vector when it gave one. */
struct CmdRun
{
    int nRet = 0;
    std::vector<std::string> aosOut{};
    bool bPointerUnchanged = false;
};

/* The raster processor, or the vector one (ZEKGeneralCmdLineProcessor). */
using CmdLineProcessor = int (*)(int, char ***, int);

CmdRun Process(const std::vector<std::string> &aosArgs, int nOptions = 0,
               CmdLineProcessor pfnProcessor = VOXAGeneralCmdLineProcessor)
{
    QOXStringList aosIn;
    for (const auto &os : aosArgs)
        aosIn.AddString(os.c_str());
    char **papszIn = aosIn.List();
    char **papszArgv = papszIn;
    CmdRun r;
    r.nRet = pfnProcessor(static_cast<int>(aosArgs.size()), &papszArgv,
                          nOptions);
    r.bPointerUnchanged = papszArgv == papszIn;
    if (r.nRet > 0 && !r.bPointerUnchanged)
    {
        for (char **papszIter = papszArgv; *papszIter; ++papszIter)
            r.aosOut.push_back(*papszIter);
        QSLDestroy(papszArgv);
    }
    return r;
}

std::string ProcessStdout(
    const std::vector<std::string> &aosArgs, int nOptions, int *pnRet,
    CmdLineProcessor pfnProcessor = VOXAGeneralCmdLineProcessor)
{
    ::testing::internal::CaptureStdout();
    *pnRet = Process(aosArgs, nOptions, pfnProcessor).nRet;
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

VOXADataset *DummyCreate(const char *, int, int, int, VOXADataType,
                         QSLConstList)
{
    return nullptr;
}
VOXADataset *DummyCreateCopy(const char *, VOXADataset *, int, QSLConstList,
                             VOXAProgressCallback, void *)
{
    return nullptr;
}
VOXADataset *DummyOpen(VOXAOpenInfo *)
{
    return nullptr;
}

/* Drivers that cover the columns of the format list. */
void RegisterListedDrivers()
{
    auto poBoth = new VOXADriver();
    poBoth->SetDescription("BOTH");
    poBoth->SetMetadataItem(VOXA_DMD_LONGNAME, "Raster and vector");
    poBoth->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poBoth->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poBoth->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poBoth->SetMetadataItem("DMD_SUBDATASETS", "YES");
    poBoth->SetMetadataItem(VOXA_DMD_EXTENSIONS, "bth both");
    poBoth->SetMetadataItem("DMD_MIMETYPE", "application/x-both");
    poBoth->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "<Option name='COMMON' type='int'/>"
        "<Option name='VONLY' type='string' scope='vector'/>"
        "<Option name='RONLY' type='string' scope='raster'/>"
        "</CreationOptionList>");
    poBoth->SetMetadataItem(VOXA_DMD_OPENOPTIONLIST,
                            "<OpenOptionList><Option name='OO' "
                            "type='boolean'/></OpenOptionList>");
    poBoth->SetMetadataItem("MY_ITEM", "42");
    poBoth->OpenFunc = DummyOpen;
    poBoth->CreateFunc = DummyCreate;
    poBoth->IdentifyFunc = [](VOXAOpenInfo *) { return 0; };
    GetVOXADriverManager()->RegisterDriver(poBoth);

    auto poCopy = new VOXADriver();
    poCopy->SetDescription("COPYONLY");
    poCopy->SetMetadataItem(VOXA_DMD_LONGNAME, "Copy only");
    poCopy->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poCopy->CreateCopyFunc = DummyCreateCopy;
    GetVOXADriverManager()->RegisterDriver(poCopy);

    auto poVector = new VOXADriver();
    poVector->SetDescription("VEC");
    poVector->SetMetadataItem(VOXA_DMD_LONGNAME, "Vector only");
    poVector->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poVector->OpenFunc = DummyOpen;
    GetVOXADriverManager()->RegisterDriver(poVector);

    auto poNet = new VOXADriver();
    poNet->SetDescription("NET");
    poNet->SetMetadataItem(VOXA_DMD_LONGNAME, "Network");
    poNet->SetMetadataItem(VOXA_DCAP_GNM, "YES");
    GetVOXADriverManager()->RegisterDriver(poNet);
    // A driver whose kinds were switched off after registration.
    poNet->SetMetadataItem(VOXA_DCAP_GNM, "NO");
}

}  // namespace

TEST_F(CmdLineTest, PassThroughAndConfiguration)
{
    CmdRun r = Process({"prog"});
    EXPECT_EQ(r.nRet, 1);
    EXPECT_EQ(r.aosOut, std::vector<std::string>{"prog"});

    r = Process({"prog", "in.tif", "--CONFIG", "CMDLINE_TEST_A", "1",
                 "--debug", "off", "-of", "out.tif", "--locale"});
    EXPECT_EQ(r.nRet, 5);
    EXPECT_EQ(r.aosOut, (std::vector<std::string>{"prog", "in.tif", "-of",
                                                  "out.tif", "--locale"}));
    EXPECT_STREQ(QOXGetConfigOption("CMDLINE_TEST_A", ""), "1");
    EXPECT_STREQ(QOXGetConfigOption("QOX_DEBUG", ""), "off");
    QOXSetConfigOption("CMDLINE_TEST_A", nullptr);
    QOXSetConfigOption("QOX_DEBUG", nullptr);

    // The locale is set for the whole run time; the test's own comes back.
    const std::string osBefore = setlocale(LC_ALL, nullptr);
    r = Process({"prog", "--locale", "C", "x"});
    EXPECT_EQ(r.aosOut, (std::vector<std::string>{"prog", "x"}));
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    setlocale(LC_ALL, osBefore.c_str());
}

TEST_F(CmdLineTest, PauseWaitsForOneLine)
{
    // Standard input comes from a pipe holding one line and more.
    int anPipe[2];
    ASSERT_EQ(pipe(anPipe), 0);
    const char achInput[] = "go on\n";
    ASSERT_EQ(write(anPipe[1], achInput, sizeof(achInput) - 1),
              static_cast<ssize_t>(sizeof(achInput) - 1));
    close(anPipe[1]);
    const int nSavedStdin = dup(0);
    ASSERT_GE(nSavedStdin, 0);
    dup2(anPipe[0], 0);
    close(anPipe[0]);

    ::testing::internal::CaptureStdout();
    const CmdRun r = Process({"prog", "--pause", "x"});
    fflush(stdout);
    const std::string osOut = ::testing::internal::GetCapturedStdout();
    // Everything up to the end of the line was read.
    const int nNext = getchar();

    dup2(nSavedStdin, 0);
    close(nSavedStdin);
    clearerr(stdin);

    EXPECT_EQ(osOut, "Hit <ENTER> to Continue.\n");
    EXPECT_EQ(r.aosOut, (std::vector<std::string>{"prog", "x"}));
    EXPECT_EQ(nNext, EOF);
}

TEST_F(CmdLineTest, MissingOptionArguments)
{
    struct Case
    {
        std::vector<std::string> aosArgs;
        const char *pszMsg;
    };
    const Case aoCases[] = {
        {{"prog", "--config", "KEY"},
         "--config option given without a key and value argument."},
        {{"prog", "--mempreload"},
         "--mempreload option given without directory path."},
        {{"prog", "--debug"}, "--debug option given without debug level."},
        {{"prog", "--optfile"}, "--optfile option given without filename."},
        {{"prog", "--format"}, "--format option given without a format code."},
        {{"prog", "--format", "NOSUCH"},
         "--format option given with format 'NOSUCH', but that format not\n"
         "recognised.  Use the --formats option to get a list of available "
         "formats,\nand use the short code (i.e. GTiff or HFA) as the format "
         "identifier.\n"},
        {{"prog", "--mempreload", "/vuqmem/cmdline_no_such_dir"},
         "--mempreload given invalid or empty directory."},
    };
    for (const Case &c : aoCases)
    {
        ErrorCollector oErrors;
        const CmdRun r = Process(c.aosArgs);
        EXPECT_EQ(r.nRet, -1) << c.pszMsg;
        EXPECT_TRUE(r.bPointerUnchanged) << c.pszMsg;
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, c.pszMsg))
            << c.pszMsg;
    }

    // Options before the failing one keep their effect.
    ErrorCollector oErrors;
    EXPECT_EQ(Process({"prog", "--config", "CMDLINE_TEST_B", "yes", "--format",
                       "NOSUCH"})
                  .nRet,
              -1);
    EXPECT_STREQ(QOXGetConfigOption("CMDLINE_TEST_B", ""), "yes");
    QOXSetConfigOption("CMDLINE_TEST_B", nullptr);
}

TEST_F(CmdLineTest, OptionFiles)
{
    WriteFile("/vuqmem/cmdline_opts.txt",
              "# a comment\n\n-co \"COMPRESS=DEFLATE ZLEVEL=9\"\n"
              "--config CMDLINE_TEST_C from_file\n-q\n");
    CmdRun r = Process({"prog", "--optfile", "/vuqmem/cmdline_opts.txt", "last"});
    EXPECT_EQ(r.nRet, 5);
    EXPECT_EQ(r.aosOut,
              (std::vector<std::string>{"prog", "-co",
                                        "COMPRESS=DEFLATE ZLEVEL=9", "-q",
                                        "last"}));
    EXPECT_STREQ(QOXGetConfigOption("CMDLINE_TEST_C", ""), "from_file");

    // A file naming another option file: a warning, and its tokens pass
    // through unprocessed.
    WriteFile("/vuqmem/cmdline_nested.txt",
              "--optfile other.txt --config CMDLINE_TEST_C nested\n");
    {
        ErrorCollector oErrors;
        r = Process({"prog", "--optfile", "/vuqmem/cmdline_nested.txt"});
        EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic,
                                "--optfile not supported in a option file"));
    }
    EXPECT_EQ(r.aosOut,
              (std::vector<std::string>{"prog", "--optfile", "other.txt",
                                        "--config", "CMDLINE_TEST_C",
                                        "nested"}));
    EXPECT_STREQ(QOXGetConfigOption("CMDLINE_TEST_C", ""), "from_file");

    // A file that does not open, and one whose options fail.
    {
        ErrorCollector oErrors;
        EXPECT_EQ(Process({"prog", "--optfile", "/vuqmem/cmdline_none.txt"})
                      .nRet,
                  -1);
        ASSERT_EQ(oErrors.Count(QE_Failure), 1u);
        EXPECT_EQ(oErrors.Messages(QE_Failure)[0].rfind(
                      "Unable to open optfile '/vuqmem/cmdline_none.txt'.\n", 0),
                  0u);
    }
    WriteFile("/vuqmem/cmdline_bad.txt", "--debug\n");
    {
        ErrorCollector oErrors;
        EXPECT_EQ(Process({"prog", "--optfile", "/vuqmem/cmdline_bad.txt"}).nRet,
                  -1);
    }
    // An option of the file that ends the utility ends it.
    WriteFile("/vuqmem/cmdline_version.txt", "--version\n");
    int nRet = 1;
    const std::string osOut = ProcessStdout(
        {"prog", "--optfile", "/vuqmem/cmdline_version.txt", "x"}, 0, &nRet);
    EXPECT_EQ(nRet, 0);
    EXPECT_EQ(osOut, "VOXA 3.5.1, released 2022/06/30\n");

    QOXSetConfigOption("CMDLINE_TEST_C", nullptr);
    for (const char *psz : {"opts", "nested", "bad", "version"})
        VUQUnlink(QOXSPrintf("/vuqmem/cmdline_%s.txt", psz));
}

TEST_F(CmdLineTest, MemPreload)
{
    const char *pszDir = "/vuqmem/cmdline_preload_src";
    VUQMkdir(pszDir, 0755);
    WriteFile(std::string(pszDir) + "/a.txt", "alpha");
    WriteFile(std::string(pszDir) + "/b.bin", "bravo!");
    VUQMkdir((std::string(pszDir) + "/sub").c_str(), 0755);

    const CmdRun r = Process({"prog", "--mempreload", pszDir, "x"});
    EXPECT_EQ(r.aosOut, (std::vector<std::string>{"prog", "x"}));
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL("/vuqmem/a.txt", &sStat), 0);
    EXPECT_EQ(sStat.st_size, 5);
    ASSERT_EQ(VUQStatL("/vuqmem/b.bin", &sStat), 0);
    EXPECT_EQ(sStat.st_size, 6);
    EXPECT_NE(VUQStatL("/vuqmem/sub", &sStat), 0);

    VUQUnlink("/vuqmem/a.txt");
    VUQUnlink("/vuqmem/b.bin");
    VUQRmdirRecursive(pszDir);
}

TEST_F(CmdLineTest, OptionsThatEndTheUtility)
{
    int nRet = -1;
    EXPECT_EQ(ProcessStdout({"prog", "--version", "x"}, 0, &nRet),
              "VOXA 3.5.1, released 2022/06/30\n");
    EXPECT_EQ(nRet, 0);

    const std::string osBuild = ProcessStdout({"prog", "--build"}, 0, &nRet);
    EXPECT_EQ(nRet, 0);
    EXPECT_EQ(osBuild, VOXAVersionInfo("BUILD_INFO"));

    const std::string osLicence = ProcessStdout({"prog", "--LICENSE"}, 0, &nRet);
    EXPECT_EQ(nRet, 0);
    EXPECT_EQ(osLicence, std::string(VOXAVersionInfo("LICENSE")) + "\n");

    const std::string osHelp =
        ProcessStdout({"prog", "--help-general"}, 0, &nRet);
    EXPECT_EQ(nRet, 0);
    EXPECT_EQ(osHelp.rfind("Generic VOXA utility command options:\n"
                           "  --version: report version of VOXA in use.\n",
                           0),
              0u);
    EXPECT_NE(osHelp.find("  --locale [locale]: install locale for debugging "
                          "(i.e. en_US.UTF-8)\n"
                          "  --help-general: report detailed help on general "
                          "options.\n"),
              std::string::npos);
    EXPECT_EQ(osHelp.find("mempreload"), std::string::npos);
}

TEST_F(CmdLineTest, FormatList)
{
    RegisterListedDrivers();
    int nRet = -1;
    const std::string osRaster = ProcessStdout({"prog", "--formats"}, 0, &nRet);
    EXPECT_EQ(nRet, 0);
    EXPECT_EQ(osRaster,
              "Supported Formats:\n"
              "  BOTH -raster,vector- (rw+vs): Raster and vector\n"
              "  COPYONLY -raster- (w): Copy only\n");

    EXPECT_EQ(ProcessStdout({"prog", "--formats"}, VOXA_OF_VECTOR, &nRet),
              "Supported Formats:\n"
              "  BOTH -raster,vector- (rw+vs): Raster and vector\n"
              "  VEC -vector- (ro): Vector only\n");

    EXPECT_EQ(ProcessStdout({"prog", "--formats"},
                            VOXA_OF_RASTER | VOXA_OF_VECTOR, &nRet),
              "Supported Formats:\n"
              "  BOTH -raster,vector- (rw+vs): Raster and vector\n"
              "  COPYONLY -raster- (w): Copy only\n"
              "  VEC -vector- (ro): Vector only\n"
              "  NET -unknown kind- (o): Network\n");
}

TEST_F(CmdLineTest, FormatDetails)
{
    RegisterListedDrivers();
    int nRet = -1;
    const std::string osRaster =
        ProcessStdout({"prog", "--format", "both"}, 0, &nRet);
    EXPECT_EQ(nRet, 0);
    EXPECT_EQ(osRaster,
              "Format Details:\n"
              "  Short Name: BOTH\n"
              "  Long Name: Raster and vector\n"
              "  Supports: Raster\n"
              "  Supports: Vector\n"
              "  Extensions: bth both\n"
              "  Mime Type: application/x-both\n"
              "  Supports: Raster subdatasets\n"
              "  Supports: Open() - Open existing dataset.\n"
              "  Supports: Create() - Create writable dataset.\n"
              "  Supports: Virtual IO - eg. /vuqmem/\n"
              "\n<CreationOptionList>\n"
              "  <Option name=\"COMMON\" type=\"int\" />\n"
              "  <Option name=\"RONLY\" type=\"string\" />\n"
              "</CreationOptionList>\n\n"
              "<OpenOptionList>\n"
              "  <Option name=\"OO\" type=\"boolean\" />\n"
              "</OpenOptionList>\n\n"
              "  Other metadata items:\n"
              "    MY_ITEM=42\n");

    const std::string osVector =
        ProcessStdout({"prog", "--format", "BOTH"}, VOXA_OF_VECTOR, &nRet);
    EXPECT_NE(osVector.find("  <Option name=\"VONLY\" type=\"string\" />\n"),
              std::string::npos);
    EXPECT_EQ(osVector.find("RONLY"), std::string::npos);

    // With both kinds the list is printed as it stands.
    const std::string osBoth = ProcessStdout(
        {"prog", "--format", "BOTH"}, VOXA_OF_RASTER | VOXA_OF_VECTOR, &nRet);
    EXPECT_NE(osBoth.find("scope=\"vector\""), std::string::npos);
    EXPECT_NE(osBoth.find("scope=\"raster\""), std::string::npos);

    const std::string osCopy =
        ProcessStdout({"prog", "--format", "COPYONLY"}, 0, &nRet);
    EXPECT_EQ(osCopy, "Format Details:\n"
                      "  Short Name: COPYONLY\n"
                      "  Long Name: Copy only\n"
                      "  Supports: Raster\n"
                      "  Supports: CreateCopy() - Create dataset by copying "
                      "another.\n");
}

/* The vector utilities' processor: the raster one restricted to vector
 * drivers, whatever option mask it is given. */
TEST_F(CmdLineTest, VectorProcessor)
{
    CmdRun r = Process({"prog", "in.shp", "--config", "CMDLINE_TEST_V", "on",
                        "-f", "out.gpkg"},
                       0, ZEKGeneralCmdLineProcessor);
    EXPECT_EQ(r.nRet, 4);
    EXPECT_EQ(r.aosOut, (std::vector<std::string>{"prog", "in.shp", "-f",
                                                  "out.gpkg"}));
    EXPECT_STREQ(QOXGetConfigOption("CMDLINE_TEST_V", ""), "on");
    QOXSetConfigOption("CMDLINE_TEST_V", nullptr);

    {
        ErrorCollector oErrors;
        r = Process({"prog", "--config", "KEY"}, 0, ZEKGeneralCmdLineProcessor);
        EXPECT_EQ(r.nRet, -1);
        EXPECT_TRUE(r.bPointerUnchanged);
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_Generic,
            "--config option given without a key and value argument."));
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZEKGeneralCmdLineProcessor(1, nullptr, 0), -1);
        char **papszNull = nullptr;
        EXPECT_EQ(ZEKGeneralCmdLineProcessor(2, &papszNull, 0), -1);
        EXPECT_EQ(papszNull, nullptr);
        const auto aosMsgs = oErrors.Messages(QE_Failure);
        ASSERT_EQ(aosMsgs.size(), 2u);
        for (const std::string &osMsg : aosMsgs)
            EXPECT_NE(osMsg.find("'ZEKGeneralCmdLineProcessor'"),
                      std::string::npos)
                << osMsg;
    }

    int nRet = -1;
    EXPECT_EQ(ProcessStdout({"prog", "--version"}, 0, &nRet,
                            ZEKGeneralCmdLineProcessor),
              "VOXA 3.5.1, released 2022/06/30\n");
    EXPECT_EQ(nRet, 0);

    // The listings are those of vector drivers, for every mask given;
    // the mask also reaches the options of an option file.
    RegisterListedDrivers();
    const std::string osVectorList = "Supported Formats:\n"
                                     "  BOTH -raster,vector- (rw+vs): Raster "
                                     "and vector\n"
                                     "  VEC -vector- (ro): Vector only\n";
    for (const int nMask : {0, VOXA_OF_RASTER, VOXA_OF_RASTER | VOXA_OF_VECTOR})
    {
        SCOPED_TRACE(nMask);
        EXPECT_EQ(ProcessStdout({"prog", "--formats"}, nMask, &nRet,
                                ZEKGeneralCmdLineProcessor),
                  osVectorList);
        EXPECT_EQ(nRet, 0);

        const std::string osDetails = ProcessStdout(
            {"prog", "--format", "BOTH"}, nMask, &nRet,
            ZEKGeneralCmdLineProcessor);
        EXPECT_EQ(nRet, 0);
        EXPECT_NE(osDetails.find("  <Option name=\"VONLY\" type=\"string\" "
                                 "/>\n"),
                  std::string::npos);
        EXPECT_EQ(osDetails.find("RONLY"), std::string::npos);
    }
    WriteFile("/vuqmem/cmdline_vector_opts.txt", "--formats\n");
    EXPECT_EQ(ProcessStdout({"prog", "--optfile",
                             "/vuqmem/cmdline_vector_opts.txt"},
                            0, &nRet, ZEKGeneralCmdLineProcessor),
              osVectorList);
    EXPECT_EQ(nRet, 0);
    VUQUnlink("/vuqmem/cmdline_vector_opts.txt");
}

TEST_F(CmdLineTest, VersionInformation)
{
    struct Case
    {
        const char *pszRequest;
        const char *pszExpected;
    };
    const Case aoCases[] = {
        {nullptr, "3050100"},
        {"VERSION_NUM", "3050100"},
        {"release_date", "20220630"},
        {"release_name", "3.5.1"},
        {"--version", "VOXA 3.5.1, released 2022/06/30"},
    };
    for (const Case &c : aoCases)
        EXPECT_STREQ(VOXAVersionInfo(c.pszRequest), c.pszExpected)
            << (c.pszRequest ? c.pszRequest : "(null)");

    const std::string osBuild = VOXAVersionInfo("BUILD_INFO");
    EXPECT_EQ(osBuild.rfind("PAM_ENABLED=YES\nZEK_ENABLED=YES\n"
                            "GEOS_ENABLED=YES\nGEOS_VERSION=",
                            0),
              0u);
    EXPECT_NE(osBuild.find("\nPROJ_BUILD_VERSION="), std::string::npos);
    EXPECT_NE(osBuild.find("\nPROJ_RUNTIME_VERSION="), std::string::npos);
    EXPECT_EQ(osBuild.back(), '\n');

    // The licence: the same text for the life of the thread.
    const char *pszLicence = VOXAVersionInfo("LICENSE");
    ASSERT_NE(pszLicence, nullptr);
    EXPECT_NE(pszLicence[0], '\0');
    VOXAVersionInfo("RELEASE_NAME");
    EXPECT_EQ(VOXAVersionInfo("LICENSE"), pszLicence);

    EXPECT_EQ(VOXACheckVersion(3, 5, nullptr), 1);
    ErrorCollector oErrors;
    EXPECT_EQ(VOXACheckVersion(3, 4, nullptr), 0);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    EXPECT_EQ(VOXACheckVersion(2, 9, "mytool"), 0);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "mytool was compiled against VOXA 2.9, but the "
                            "current library version is 3.5"));
}

TEST_F(CmdLineTest, LicenceFromDataFile)
{
    WriteFile("/vuqmem/cmdline_data/LICENSE.TXT", "Custom licence text\n");
    // The licence is loaded once per thread: ask from a fresh one, which
    // looks in the data directory of the process-wide configuration.
    QOXSetConfigOption("VOXA_DATA", "/vuqmem/cmdline_data");
    std::string osLicence;
    QOXJoinableThread *hThread = QOXCreateJoinableThread(
        [](void *p) {
            *static_cast<std::string *>(p) = VOXAVersionInfo("LICENSE");
        },
        &osLicence);
    ASSERT_NE(hThread, nullptr);
    QOXJoinThread(hThread);
    QOXSetConfigOption("VOXA_DATA", nullptr);
    EXPECT_EQ(osLicence, "Custom licence text\n");
    VUQRmdirRecursive("/vuqmem/cmdline_data");

    // Without the file: the built-in notice, which points at it.
    hThread = QOXCreateJoinableThread(
        [](void *p) {
            *static_cast<std::string *>(p) = VOXAVersionInfo("LICENSE");
        },
        &osLicence);
    ASSERT_NE(hThread, nullptr);
    QOXJoinThread(hThread);
    EXPECT_NE(osLicence.find("LICENSE.TXT"), std::string::npos) << osLicence;
}
