// Output driver choice from a destination name, the early configuration
// switches, and the translate utility's argument vectors.
#include "translate_test_util.h"

#include "commonutils_p.h"
#include "qox_conv.h"

using namespace translatetest;

namespace
{

/* A driver that only carries metadata, registered for the scope. */
class FakeDriver
{
    VOXADriver *m_poDriver;

  public:
    FakeDriver(const char *pszName,
               std::initializer_list<std::pair<const char *, const char *>>
                   aoItems)
        : m_poDriver(new VOXADriver())
    {
        m_poDriver->SetDescription(pszName);
        for (const auto &oItem : aoItems)
            m_poDriver->SetMetadataItem(oItem.first, oItem.second);
        GetVOXADriverManager()->RegisterDriver(m_poDriver);
    }
    ~FakeDriver()
    {
        GetVOXADriverManager()->DeregisterDriver(m_poDriver);
        delete m_poDriver;
    }
    FakeDriver(const FakeDriver &) = delete;
    FakeDriver &operator=(const FakeDriver &) = delete;
};

std::string Join(const std::vector<QOXString> &aoList)
{
    std::string osOut;
    for (const auto &os : aoList)
        osOut += (osOut.empty() ? "" : ",") + os;
    return osOut;
}

}  // namespace

TEST(TranslateCommon, DriversForDestinationName)
{
    RegisterDrivers();
    FakeDriver oReadOnly("ZZREADONLY", {{"DCAP_RASTER", "YES"},
                                        {"DMD_EXTENSIONS", "zz1 tif"}});
    FakeDriver oA("ZZA", {{"DCAP_RASTER", "YES"},
                          {"DCAP_CREATE", "YES"},
                          {"DMD_EXTENSIONS", "zz2 ZZ3"}});
    FakeDriver oB("ZZB", {{"DCAP_RASTER", "YES"},
                          {"DCAP_CREATECOPY", "NO"},
                          {"DMD_EXTENSIONS", "zz2"},
                          {"DMD_CONNECTION_PREFIX", "ZZB:"}});
    FakeDriver oVec("ZZV", {{"DCAP_VECTOR", "YES"},
                            {"DCAP_CREATE", "YES"},
                            {"DMD_EXTENSIONS", "zz2 shp.zip"}});
    FakeDriver oZip("ZZZIP", {{"DCAP_VECTOR", "YES"},
                              {"DCAP_CREATE", "YES"},
                              {"DMD_EXTENSIONS", "zip"}});

    struct Case
    {
        const char *pszName;
        int nMask;
        const char *pszExpected;
    } asCases[] = {
        {"out.zz2", 2, "ZZA,ZZB"},
        {"out.ZZ2", 6, "ZZA,ZZB,ZZV"},
        {"out.zz3", 2, "ZZA"},
        {"out.zz1", 2, ""},  // read-only drivers never count
        {"out.zz2", 4, "ZZV"},
        {"zzb:conn", 2, "ZZB"},  // prefix ignoring case
        {"ZZB:a.zz9", 2, "ZZB"},
        {"dir/a.shp.zip", 4, "ZZV"},
        {"dir/A.SHP.ZIP", 4, "ZZV"},
        {"dir/a.Shp.Zip", 4, "ZZZIP"},  // mixed case keeps "zip"
        {"noext", 2, ""},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const auto aoList = GetOutputDriversFor(sCase.pszName, sCase.nMask);
        // Real drivers may claim some names too; keep the fake ones.
        std::vector<QOXString> aoFake;
        for (const auto &os : aoList)
            if (STARTS_WITH(os.c_str(), "ZZ"))
                aoFake.push_back(os);
        EXPECT_EQ(Join(aoFake), sCase.pszExpected);
    }
}

TEST(TranslateCommon, NetCDFTieAndRasterChoice)
{
    RegisterDrivers();
    {
        FakeDriver oGMT("GMT", {{"DCAP_RASTER", "YES"},
                                {"DCAP_CREATECOPY", "YES"},
                                {"DMD_EXTENSIONS", "nc"}});
        FakeDriver oNC("netCDF", {{"DCAP_RASTER", "YES"},
                                  {"DCAP_CREATE", "YES"},
                                  {"DMD_EXTENSIONS", "nc"}});
        EXPECT_EQ(Join(GetOutputDriversFor("a.nc", 2)), "NETCDF,GMT");
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(std::string(GetOutputDriverForRaster("a.NC")), "NETCDF");
        ASSERT_EQ(oCatcher.m_aosMsg.size(), 1U);
        EXPECT_EQ(oCatcher.m_aeClass[0], QE_Warning);
        EXPECT_EQ(oCatcher.m_aosMsg[0],
                  "Several drivers matching NC extension. Using NETCDF");
        {
            FakeDriver oThird("ZZNC", {{"DCAP_RASTER", "YES"},
                                       {"DCAP_CREATE", "YES"},
                                       {"DMD_EXTENSIONS", "nc"}});
            EXPECT_EQ(Join(GetOutputDriversFor("a.nc", 2)), "GMT,netCDF,ZZNC");
        }
    }

    struct Case
    {
        const char *pszName;
        const char *pszExpected;
        const char *pszMessage;  // empty: no report
        QOXErr eClass;
    } asCases[] = {
        {"/tmp/out", "GTiff", "", QE_None},
        {"/tmp/out.vrt", "VRT", "", QE_None},
        {"/tmp/out.TIF", "GTiff", "", QE_None},
        {"/tmp/out.qqq", "", "Cannot guess driver for /tmp/out.qqq",
         QE_Failure},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Apart);
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", true);
        EXPECT_EQ(std::string(GetOutputDriverForRaster(sCase.pszName)),
                  sCase.pszExpected);
        if (sCase.pszMessage[0])
        {
            ASSERT_EQ(oCatcher.m_aosMsg.size(), 1U);
            EXPECT_EQ(oCatcher.m_aosMsg[0], sCase.pszMessage);
            EXPECT_EQ(oCatcher.m_aeClass[0], sCase.eClass);
            EXPECT_EQ(oCatcher.m_anNum[0], QOXE_Generic);
        }
        else
            EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        const std::string osDebug =
            std::string("VOXA: Using ") + sCase.pszExpected + " driver";
        bool bFound = false;
        for (const auto &os : oCatcher.m_aosDebug)
            bFound |= os.find(std::string("Using ") + sCase.pszExpected +
                              " driver") != std::string::npos;
        EXPECT_EQ(bFound, sCase.pszExpected[0] != '\0') << osDebug;
    }

    // A connection prefix wins over the GTiff default for a bare name.
    FakeDriver oPrefix("ZZP", {{"DCAP_RASTER", "YES"},
                               {"DCAP_CREATE", "YES"},
                               {"DMD_CONNECTION_PREFIX", "ZZP:"}});
    EXPECT_EQ(std::string(GetOutputDriverForRaster("zzp:db")), "ZZP");
}

TEST(TranslateCommon, EarlySetConfigOptions)
{
    struct Case
    {
        std::vector<std::string> aosArgs;
        const char *pszKeyValue;  // expected value of H56_KEY, null = unset
        const char *pszDebug;     // expected QOX_DEBUG, null = unset
    } asCases[] = {
        {{"prog", "--config", "H56_KEY"}, nullptr, nullptr},
        {{"prog", "--config", "H56_KEY", "v1", "--debug", "on"}, "v1", "on"},
        {{"prog", "--CONFIG", "H56_KEY", "v2", "--DeBuG", "x"}, "v2", "x"},
        {{"prog", "in", "--debug"}, nullptr, nullptr},
        {{"--config", "H56_KEY", "v3"}, nullptr, nullptr},  // index 0 skipped
        {{"prog", "--config", "--debug", "v4"}, nullptr, nullptr},
    };
    for (const auto &sCase : asCases)
    {
        QOXSetConfigOption("H56_KEY", nullptr);
        const std::string osOldDebug =
            QOXGetConfigOption("QOX_DEBUG", "") ? QOXGetConfigOption("QOX_DEBUG", "") : "";
        QOXSetConfigOption("QOX_DEBUG", nullptr);
        Argv oArgv(sCase.aosArgs);
        const std::vector<std::string> aosBefore = sCase.aosArgs;
        EarlySetConfigOptions(static_cast<int>(sCase.aosArgs.size()),
                              oArgv.List());
        const char *pszKey = QOXGetConfigOption("H56_KEY", nullptr);
        const char *pszDebug = QOXGetConfigOption("QOX_DEBUG", nullptr);
        if (sCase.aosArgs.size() == 4 && sCase.aosArgs[1] == "--config" &&
            sCase.aosArgs[2] == "--debug")
        {
            // "--config" takes the next two words whatever they are.
            EXPECT_STREQ(QOXGetConfigOption("--debug", nullptr), "v4");
            QOXSetConfigOption("--debug", nullptr);
        }
        EXPECT_STREQ(pszKey, sCase.pszKeyValue);
        EXPECT_STREQ(pszDebug, sCase.pszDebug);
        for (size_t i = 0; i < aosBefore.size(); i++)
            EXPECT_STREQ(oArgv.List()[i], aosBefore[i].c_str());
        QOXSetConfigOption("QOX_DEBUG", osOldDebug.empty() ? nullptr
                                                           : osOldDebug.c_str());
        QOXSetConfigOption("H56_KEY", nullptr);
    }
}

TEST(TranslateOptions, BadVectors)
{
    RegisterDrivers();
    struct Case
    {
        std::vector<std::string> aosArgs;
        const char *pszMessage;
        QOXErrorNum nNum;
    } asCases[] = {
        {{"-ot", "Bytes"}, "Unknown output pixel type: Bytes.", QOXE_Unsupported},
        {{"-srcwin", "1", "2", "3"}, "Unknown option name '-srcwin'",
         QOXE_Unsupported},
        {{"-outsize", "10"}, "Unknown option name '-outsize'", QOXE_Unsupported},
        {{"-outsize", "0", "0"}, "-outsize 0 0 invalid.", QOXE_Unsupported},
        {{"-outsize", "0%", "0"}, "-outsize 0 0 invalid.", QOXE_Unsupported},
        {{"-tr", "0", "1"}, "Wrong value for -tr parameters.", QOXE_BadArgument},
        {{"-tr", "1", "-0"}, "Wrong value for -tr parameters.", QOXE_BadArgument},
        {{"-expand", "cmyk"},
         "Value cmyk unsupported. Only gray, rgb or rgba are supported.",
         QOXE_BadArgument},
        {{"-b", "0"}, "Unrecognizable band number (0).", QOXE_Unsupported},
        {{"-b", "x"}, "Unrecognizable band number (x).", QOXE_Unsupported},
        {{"-mask", "mask,0"}, "Unrecognizable band number (mask,0).",
         QOXE_Unsupported},
        {{"-scale_1", "-scale"}, "Cannot mix -scale and -scale_XX syntax",
         QOXE_Unsupported},
        {{"-scale", "-scale_2"}, "Cannot mix -scale and -scale_XX syntax",
         QOXE_Unsupported},
        {{"-scale_65536"}, "Invalid parameter name: -scale_65536",
         QOXE_Unsupported},
        {{"-scale_0"}, "Invalid parameter name: -scale_0", QOXE_Unsupported},
        {{"-exponent_1", "2", "-exponent", "3"},
         "Cannot mix -exponent and -exponent_XX syntax", QOXE_Unsupported},
        {{"-exponent", "2", "-exponent_1", "3"},
         "Cannot mix -exponent and -exponent_XX syntax", QOXE_Unsupported},
        {{"-exponent_70000", "2"}, "Invalid parameter name: -exponent_70000",
         QOXE_Unsupported},
        {{"-colorinterp_0", "red"}, "Invalid parameter name: -colorinterp_0",
         QOXE_Unsupported},
        {{"-gcp", "1", "2", "3", "4", "-nogcp"},
         "-nogcp and -gcp cannot be used as the same time", QOXE_BadArgument},
        {{"-foo"}, "Unknown option name '-foo'", QOXE_Unsupported},
        {{"in", "out", "third"}, "Too many command options 'third'",
         QOXE_Unsupported},
        {{"-of"}, "Unknown option name '-of'", QOXE_Unsupported},
        {{"-gcp", "1", "2", "3"}, "Unknown option name '-gcp'", QOXE_Unsupported},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszMessage);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        Argv oArgv(sCase.aosArgs);
        VOXATranslateOptions *psOptions =
            VOXATranslateOptionsNew(oArgv.List(), nullptr);
        EXPECT_EQ(psOptions, nullptr);
        VOXATranslateOptionsFree(psOptions);
        ASSERT_FALSE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(oCatcher.m_aosMsg.back(), sCase.pszMessage);
        EXPECT_EQ(oCatcher.m_aeClass.back(), QE_Failure);
        EXPECT_EQ(oCatcher.m_anNum.back(), sCase.nNum);
    }
}

TEST(TranslateOptions, GoodVectorsAndFrontEnd)
{
    RegisterDrivers();
    {
        // Defaults from a null vector, and an empty one.
        auto poNull = TranslateOptionsPtr(VOXATranslateOptionsNew(nullptr, nullptr));
        EXPECT_NE(poNull, nullptr);
        Argv oEmpty({});
        auto poEmpty =
            TranslateOptionsPtr(VOXATranslateOptionsNew(oEmpty.List(), nullptr));
        EXPECT_NE(poEmpty, nullptr);
    }

    VOXATranslateFrontEndOptions sFE{};
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    Argv oArgv({"-Q", "-OF", "MEM", "-sds", "-oo", "A=1", "-oo", "B=2", "-if",
                "GTiff", "-if", "NOSUCHDRV", "-gcp", "1", "2", "3", "4",
                "src.tif", "dst.tif", "-colorinterp", "red,purple",
                "-scale", "-exponent", "2", "-r", "bilinear"});
    auto poOptions =
        TranslateOptionsPtr(VOXATranslateOptionsNew(oArgv.List(), &sFE));
    ASSERT_NE(poOptions, nullptr);
    EXPECT_STREQ(sFE.pszSource, "src.tif");  // "-gcp" took no z
    EXPECT_STREQ(sFE.pszDest, "dst.tif");
    EXPECT_TRUE(sFE.bQuiet);
    EXPECT_TRUE(sFE.bCopySubDatasets);
    EXPECT_STREQ(sFE.pszFormat, "MEM");
    ASSERT_EQ(QSLCount(sFE.papszOpenOptions), 2);
    EXPECT_STREQ(sFE.papszOpenOptions[1], "B=2");
    ASSERT_EQ(QSLCount(sFE.papszAllowInputDrivers), 2);
    EXPECT_STREQ(sFE.papszAllowInputDrivers[1], "NOSUCHDRV");
    ASSERT_EQ(oCatcher.m_aosMsg.size(), 2U);
    EXPECT_EQ(oCatcher.m_aosMsg[0], "NOSUCHDRV is not a recognized driver");
    EXPECT_EQ(oCatcher.m_aeClass[0], QE_Warning);
    EXPECT_EQ(oCatcher.m_anNum[0], QOXE_Generic);
    EXPECT_EQ(oCatcher.m_aosMsg[1], "Unsupported color interpretation: purple");
    EXPECT_EQ(oCatcher.m_aeClass[1], QE_Warning);
    EXPECT_EQ(oCatcher.m_anNum[1], QOXE_Unsupported);
    VUQFree(sFE.pszSource);
    VUQFree(sFE.pszDest);
    VUQFree(sFE.pszFormat);
    QSLDestroy(sFE.papszOpenOptions);
    QSLDestroy(sFE.papszAllowInputDrivers);

    // A "-gcp" followed by a numeric fifth value takes it as z.
    VOXATranslateFrontEndOptions sFE2{};
    Argv oArgv2({"-gcp", "1", "2", "3", "4", "0", "in.tif"});
    auto poOptions2 =
        TranslateOptionsPtr(VOXATranslateOptionsNew(oArgv2.List(), &sFE2));
    ASSERT_NE(poOptions2, nullptr);
    EXPECT_STREQ(sFE2.pszSource, "in.tif");
    EXPECT_EQ(sFE2.pszDest, nullptr);
    VUQFree(sFE2.pszSource);
}
