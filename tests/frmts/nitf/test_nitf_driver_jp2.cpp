// JPEG 2000 (IC C8) image segments. The system registers no JPEG 2000
// driver: without one the open fails with the driver's explanation, and
// NITF_OPEN_UNDERLYING_DS=NO gives the metadata with library-read bands. A
// test-only plug-in registered as "JP2OPENJPEG" (it stores a GeoTIFF in the
// segment) proves the wrapping road by sub-file name, for reading and for
// CreateCopy with IC=C8.
#include "nitf_driver_test_util.h"
#include "nitf_layout_py.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace nitftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;
using voxatest::ScratchDir;

namespace
{

std::string g_osLastOpened;
std::string g_osLastCreated;
std::vector<std::string> g_aosLastOptions;

VOXADataset *FakeJP2Open(VOXAOpenInfo *poOpenInfo)
{
    if (!STARTS_WITH(poOpenInfo->pszFilename, "/vuqsubfile/"))
        return nullptr;
    g_osLastOpened = poOpenInfo->pszFilename;
    static const char *const apszGTiff[] = {"GTiff", nullptr};
    return VOXADataset::FromHandle(VOXAOpenEx(poOpenInfo->pszFilename,
                                              VOXA_OF_RASTER, apszGTiff,
                                              nullptr, nullptr));
}

VOXADataset *FakeJP2CreateCopy(const char *pszName, VOXADataset *poSrcDS,
                               int, QSLConstList papszOptions,
                               VOXAProgressCallback, void *)
{
    g_osLastCreated = pszName;
    g_aosLastOptions.clear();
    for (int i = 0; papszOptions && papszOptions[i]; i++)
        g_aosLastOptions.push_back(papszOptions[i]);
    VOXADriver *poGTiff =
        static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    return poGTiff->CreateCopy(pszName, poSrcDS, FALSE, nullptr, nullptr,
                               nullptr);
}

/* Registers the plug-in for the scope. */
struct FakeJP2Driver
{
    VOXADriver *poDriver = nullptr;
    FakeJP2Driver()
    {
        RegisterNITFDrivers();
        poDriver = new VOXADriver();
        poDriver->SetDescription("JP2OPENJPEG");
        poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
        poDriver->SetMetadataItem(VOXA_DCAP_CREATECOPY, "YES");
        poDriver->OpenFunc = FakeJP2Open;
        poDriver->CreateCopyFunc = FakeJP2CreateCopy;
        GetVOXADriverManager()->RegisterDriver(poDriver);
    }
    ~FakeJP2Driver()
    {
        GetVOXADriverManager()->DeregisterDriver(poDriver);
        delete poDriver;
    }
};

/* A C8 image whose codestream is a GeoTIFF of the pattern. */
std::string C8File(const std::string &osName, int nX, int nY)
{
    DatasetPtr poSrc = MakeMem(nX, nY, 1, VDT_Byte,
                               [](int, int x, int y) { return x * 10 + y; });
    const std::string osTif = "/vuqmem/nitftest/" + osName + ".tif";
    VOXADriver *poGTiff =
        static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    DatasetPtr poTif(poGTiff->CreateCopy(osTif.c_str(), poSrc.get(), FALSE,
                                         nullptr, nullptr, nullptr));
    poTif.reset();
    Image img;
    img.nCols = nX;
    img.nRows = nY;
    img.osIC = "C8";
    img.osCOMRAT = "0100";
    img.osData = voxatest::ReadWholeFile(osTif);
    VUQUnlink(osTif.c_str());
    return OneImageFile(osName, img);
}

} // namespace

TEST(NITFJPEG2000, WithoutDriver)
{
    RegisterNITFDrivers();
    const std::string osPath = C8File("c8_nodrv.ntf", 6, 4);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDS = OpenNITF(osPath);
        EXPECT_EQ(poDS, nullptr);
        EXPECT_TRUE(oCatcher.Has(
            "Unable to open JPEG2000 image within NITF file.\nNo JPEG2000 "
            "capable driver (JP2KAK, JP2ECW, JP2MRSID, JP2OPENJPEG, etc...) "
            "is available.\nYou can define the NITF_OPEN_UNDERLYING_DS "
            "configuration option to NO, in order to just get the metadata."));
    }
    QOXSetConfigOption("NITF_OPEN_UNDERLYING_DS", "NO");
    DatasetPtr poDS = OpenNITF(osPath);
    QOXSetConfigOption("NITF_OPEN_UNDERLYING_DS", nullptr);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterCount(), 1);
    EXPECT_STREQ(poDS->GetMetadataItem("NITF_IC"), "C8");
    EXPECT_STREQ(poDS->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"),
                 "JPEG2000");
    EXPECT_STREQ(poDS->GetMetadataItem("COMRAT", "DEBUG"), "0100");

    // CreateCopy with IC=C8 and no driver.
    ScratchDir oDir("nitf_c8none");
    ReportCatcher oCatcher(DebugReports::Drop);
    const char *const apszOptions[] = {"IC=C8", nullptr};
    DatasetPtr poCopy(NITFDriver()->CreateCopy((oDir / "x.ntf").c_str(),
                                               poDS.get(), FALSE, apszOptions,
                                               nullptr, nullptr));
    EXPECT_EQ(poCopy, nullptr);
    EXPECT_TRUE(oCatcher.Has("No 'subfile' JPEG2000 write supporting drivers"));
}

TEST(NITFJPEG2000, PluginDriverBySubfileName)
{
    FakeJP2Driver oFake;
    const std::string osPath = C8File("c8_plugin.ntf", 6, 4);
    DatasetPtr poDS = OpenNITF(osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(g_osLastOpened.compare(0, 12, "/vuqsubfile/"), 0);
    EXPECT_NE(g_osLastOpened.find("," + osPath), std::string::npos);
    EXPECT_EQ(std::string(poDS->GetMetadataItem("JPEG2000_DATASET_NAME",
                                                "DEBUG")),
              g_osLastOpened);
    ASSERT_EQ(poDS->GetRasterCount(), 1);
    const auto ab = ReadBand(poDS.get(), 1);
    ASSERT_EQ(ab.size(), 24u);
    EXPECT_EQ(ab[5], 50);
    EXPECT_EQ(ab[6 + 2], 21);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(),
              VCI_GrayIndex);
}

TEST(NITFJPEG2000, CreateCopyThroughPlugin)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    FakeJP2Driver oFake;
    ScratchDir oDir("nitf_c8");
    DatasetPtr poSrc = MakeMem(40, 30, 1, VDT_Byte,
                               [](int, int x, int y) { return x + 2 * y; });
    const std::string osPath = oDir / "c8.ntf";
    const char *const apszOptions[] = {"IC=C8", "QUALITY=25", nullptr};
    // The option list may have been built before the plug-in came: C8 is
    // then reported as unexpected, which does not stop the copy.
    ReportCatcher oCatcher(DebugReports::Drop);
    DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                              FALSE, apszOptions, nullptr,
                                              nullptr));
    ASSERT_NE(poDst, nullptr);
    EXPECT_EQ(g_osLastCreated.compare(0, 12, "/vuqsubfile/"), 0);
    EXPECT_NE(g_osLastCreated.find("_-1," + osPath), std::string::npos);
    // The open road's options for JP2OPENJPEG outside NPJE profiles.
    ASSERT_GE(g_aosLastOptions.size(), 2u);
    EXPECT_EQ(g_aosLastOptions[0], "CODEC=J2K");
    EXPECT_EQ(g_aosLastOptions[1], "QUALITY=25.000000");
    const auto ab = ReadBand(poDst.get(), 1);
    EXPECT_EQ(ab, ReadBand(poSrc.get(), 1));
    poDst.reset();

    const auto o = ParseNITFLayoutPy(osPath);
    auto Get = [&o](const std::string &osKey)
    {
        auto oIter = o.find(osKey);
        return oIter == o.end() ? std::string("(missing)") : oIter->second;
    };
    ASSERT_EQ(Get("CONSISTENT"), "1") << Get("ERROR");
    EXPECT_EQ(Get("IM0.IC"), "C8");
    // COMRAT: bits per pixel x 100 of the stored stream.
    const long long nLen = atoll(Get("IM0.LEN").c_str());
    const int nRate = static_cast<int>(
        std::min(99.99, std::max(0.01, nLen * 8.0 / 1200)) * 100);
    char szRate[16];
    snprintf(szRate, sizeof(szRate), "%04d", nRate);
    EXPECT_EQ(Get("IM0.COMRAT"), szRate);
}

namespace
{
VOXADataset *FakeECWCreate(const char *pszName, int nX, int nY, int nBands,
                           VOXADataType eType, QSLConstList papszOptions)
{
    g_osLastCreated = pszName;
    g_aosLastOptions.clear();
    for (int i = 0; papszOptions && papszOptions[i]; i++)
        g_aosLastOptions.push_back(papszOptions[i]);
    VOXADriver *poGTiff =
        static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    return poGTiff->Create(pszName, nX, nY, nBands, eType, nullptr);
}
} // namespace

TEST(NITFJPEG2000, CreateThroughWritableJP2ECW)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    RegisterNITFDrivers();
    VOXADriver *poECW = new VOXADriver();
    poECW->SetDescription("JP2ECW");
    poECW->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poECW->SetMetadataItem(VOXA_DCAP_CREATE, "YES");
    poECW->CreateFunc = FakeECWCreate;
    poECW->OpenFunc = FakeJP2Open;
    GetVOXADriverManager()->RegisterDriver(poECW);

    ScratchDir oDir("nitf_c8create");
    const std::string osPath = oDir / "c8c.ntf";
    {
        const char *const apszOptions[] = {"IC=C8", "TARGET=75", nullptr};
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDS(NITFDriver()->Create(osPath.c_str(), 8, 6, 1,
                                             VDT_Byte, apszOptions));
        ASSERT_NE(poDS, nullptr);
        EXPECT_NE(g_osLastCreated.find("_-1," + osPath), std::string::npos);
        const std::vector<std::string> aosExpected = {
            "PROFILE=NPJE", "CODESTREAM_ONLY=TRUE", "TARGET=75"};
        EXPECT_EQ(g_aosLastOptions, aosExpected);
        poDS->GetRasterBand(1)->Fill(42);
        poDS->GetRasterBand(1)->SetColorInterpretation(VCI_GrayIndex);
    }
    const auto o = ParseNITFLayoutPy(osPath);
    auto Get = [&o](const std::string &osKey)
    {
        auto oIter = o.find(osKey);
        return oIter == o.end() ? std::string("(missing)") : oIter->second;
    };
    // Lengths and COMRAT patched when the dataset closed.
    ASSERT_EQ(Get("CONSISTENT"), "1") << Get("ERROR");
    EXPECT_EQ(Get("IM0.IC"), "C8");
    // The close patches without the creation options: a plain rate.
    const long long nLen = atoll(Get("IM0.LEN").c_str());
    const int nRate = static_cast<int>(
        std::min(99.99, std::max(0.01, nLen * 8.0 / 48)) * 100);
    char szRate[16];
    snprintf(szRate, sizeof(szRate), "%04d", nRate);
    EXPECT_EQ(Get("IM0.COMRAT"), szRate);
    {
        DatasetPtr poRe = OpenNITF(osPath);
        ASSERT_NE(poRe, nullptr);
        const auto ab = ReadBand(poRe.get(), 1);
        ASSERT_EQ(ab.size(), 48u);
        EXPECT_EQ(ab[47], 42);
    }
    GetVOXADriverManager()->DeregisterDriver(poECW);
    delete poECW;
}
