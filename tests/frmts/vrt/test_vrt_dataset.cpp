// The "VRT" driver and the dataset-level document: registration and the
// source-parser registry, identify and open (file, inline document,
// ROOT_PATH), the dataset elements read and written back, write-back of a
// changed file, creation, AddBand options, copy and delete.
#include "vrt_test_util.h"

#include "voxa_colortable.h"
#include "zek_spatialref.h"

using namespace vrttest;

namespace
{

const char *const kOneBandDoc =
    "<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\">"
    "<VRTRasterBand dataType=\"Byte\" band=\"1\"/>"
    "</VRTDataset>";

VRTDriver *GetVRTDriver()
{
    RegisterDrivers();
    return dynamic_cast<VRTDriver *>(
        static_cast<VOXADriver *>(VOXAGetDriverByName("VRT")));
}

}  // namespace

TEST(VRTDriver, RegistersOnceWithItsSourceParsers)
{
    VRTDriver *poDriver = GetVRTDriver();
    ASSERT_NE(poDriver, nullptr);
    VOXARegister_VRT();
    int nCount = 0;
    for (int i = 0; i < GetVOXADriverManager()->GetDriverCount(); ++i)
        if (EQUAL(GetVOXADriverManager()->GetDriver(i)->GetDescription(),
                  "VRT"))
            ++nCount;
    EXPECT_EQ(nCount, 1);
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_LONGNAME"), "Virtual Raster");
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_EXTENSION"), "vrt");

    QOXStringList aosParsers(poDriver->GetMetadata("SourceParsers"), FALSE);
    ASSERT_NE(aosParsers.FetchNameValue("SimpleSource"), nullptr);
    EXPECT_STREQ(aosParsers.FetchNameValue("SimpleSource"),
                 aosParsers.FetchNameValue("ComplexSource"));
    EXPECT_STREQ(aosParsers.FetchNameValue("SimpleSource"),
                 aosParsers.FetchNameValue("AveragedSource"));
    EXPECT_TRUE(STARTS_WITH(aosParsers.FetchNameValue("SimpleSource"), "0x"));
    char **papszDomains = poDriver->GetMetadataDomainList();
    EXPECT_NE(QSLFindString(papszDomains, "SourceParsers"), -1);
    QSLDestroy(papszDomains);
}

TEST(VRTDriver, ParserListCanBeReplaced)
{
    VRTDriver *poDriver = GetVRTDriver();
    QOXStringList aosSaved(
        static_cast<QSLConstList>(poDriver->GetMetadata("SourceParsers")));
    QOXStringList aosLess(aosSaved);
    aosLess.SetNameValue("AveragedSource", nullptr);
    ASSERT_EQ(poDriver->SetMetadata(aosLess.List(), "SourceParsers"), QE_None);

    VRTSharedSourceMap oMap;
    QOXXMLNode *psNode = QOXParseXMLString(
        "<AveragedSource><SourceFilename>x.tif</SourceFilename>"
        "</AveragedSource>");
    EXPECT_EQ(poDriver->ParseSourceElement(psNode, nullptr, oMap), nullptr);
    QOXDestroyXMLNode(psNode);

    ASSERT_EQ(poDriver->SetMetadata(aosSaved.List(), "SourceParsers"),
              QE_None);
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(poDriver->ParseSourceElement(nullptr, nullptr, oMap),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("Corrupt or empty VRT source XML document."));
    }
}

TEST(VRTOpen, FileInlineAndErrors)
{
    const std::string osName = MemName("one.vrt");
    WriteFile(osName, kOneBandDoc);
    {
        auto poDS = Open(osName);
        ASSERT_TRUE(poDS);
        EXPECT_STREQ(poDS->GetDriverName(), "VRT");
        EXPECT_EQ(poDS->GetRasterXSize(), 4);
        EXPECT_EQ(poDS->GetRasterCount(), 1);
    }
    {
        auto poDS = Open(kOneBandDoc);
        ASSERT_TRUE(poDS);
        EXPECT_EQ(poDS->GetRasterYSize(), 3);
        EXPECT_STREQ(poDS->GetDescription(), kOneBandDoc);
    }
    VUQUnlink(osName.c_str());

    struct Case
    {
        const char *pszDoc;
        const char *pszMessage;
    } asCases[] = {
        {"<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\"></VRTDataset>",
         "Missing one of rasterXSize, rasterYSize or bands on VRTDataset."},
        {"<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\">"
         "<VRTRasterBand subClass=\"Foo\"/></VRTDataset>",
         "VRTRasterBand of unrecognized subclass 'Foo'."},
        {"<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\">"
         "<VRTRasterBand dataType=\"Bogus\"/></VRTDataset>",
         "Invalid dataType = Bogus"},
        {"<VRTDataset rasterXSize=\"0\" rasterYSize=\"3\">"
         "<VRTRasterBand/></VRTDataset>",
         ""},
        {"<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\">"
         "<VRTRasterBand/><OverviewList>2 1</OverviewList></VRTDataset>",
         "Invalid overview factor"},
    };
    for (const auto &sCase : asCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        VRTDataset *poDS = VRTDataset::OpenXML(sCase.pszDoc, nullptr,
                                               VA_ReadOnly);
        EXPECT_EQ(poDS, nullptr) << sCase.pszDoc;
        delete poDS;
        EXPECT_TRUE(oCatcher.Has(sCase.pszMessage)) << sCase.pszDoc;
    }

    /* Identify: the header, the name, the prefix in any case. */
    for (const char *pszName : {"VRT://foo", kOneBandDoc})
    {
        VOXAOpenInfo oInfo(pszName, VOXA_OF_RASTER);
        EXPECT_TRUE(VRTDataset::Identify(&oInfo)) << pszName;
    }
}

TEST(VRTOpen, BandNumberAttributeMismatchWarnsOnly)
{
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    std::unique_ptr<VRTDataset> poDS(VRTDataset::OpenXML(
        "<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\">"
        "<VRTRasterBand band=\"5\"/><VRTRasterBand band=\"2\"/>"
        "</VRTDataset>",
        nullptr, VA_ReadOnly));
    ASSERT_TRUE(poDS);
    EXPECT_EQ(poDS->GetRasterCount(), 2);
    EXPECT_TRUE(oCatcher.Has("Invalid band number. Got 5, expected 1"));
}

TEST(VRTDocument, DatasetElementsRoundTrip)
{
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    std::unique_ptr<VRTDataset> poDS(VRTDataset::OpenXML(
        "<VRTDataset rasterXSize=\"20\" rasterYSize=\"10\">"
        "<SRS dataAxisToSRSAxisMapping=\"2,1\" coordinateEpoch=\"2020\">"
        "EPSG:4326</SRS>"
        "<GeoTransform>100, 0.5, 0, 200, 0, -0.5</GeoTransform>"
        "<Metadata><MDI key=\"A\">b</MDI></Metadata>"
        "<Metadata domain=\"other\"><MDI key=\"C\">d</MDI></Metadata>"
        "<GCPList><GCP Id=\"1\" Pixel=\"0.5\" Line=\"1.5\" X=\"10\" Y=\"20\"/>"
        "</GCPList>"
        "<VRTRasterBand/></VRTDataset>",
        nullptr, VA_ReadOnly));
    ASSERT_TRUE(poDS);
    double adfGT[6];
    ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    EXPECT_EQ(adfGT[0], 100);
    EXPECT_EQ(adfGT[5], -0.5);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_EQ(poDS->GetSpatialRef()->GetDataAxisToSRSAxisMapping(),
              (std::vector<int>{2, 1}));
    EXPECT_EQ(poDS->GetSpatialRef()->GetCoordinateEpoch(), 2020.0);
    EXPECT_STREQ(poDS->GetMetadataItem("A"), "b");
    EXPECT_STREQ(poDS->GetMetadataItem("C", "other"), "d");
    ASSERT_EQ(poDS->GetGCPCount(), 1);
    EXPECT_EQ(poDS->GetGCPs()[0].dfGCPLine, 1.5);

    QOXXMLNode *psTree = poDS->SerializeToXML("");
    char *pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    const std::string osXML(pszXML);
    VUQFree(pszXML);
    EXPECT_NE(osXML.find("<GeoTransform>  1.0000000000000000e+02,  "
                         "5.0000000000000000e-01,  0.0000000000000000e+00,  "
                         "2.0000000000000000e+02,  0.0000000000000000e+00, "
                         "-5.0000000000000000e-01</GeoTransform>"),
              std::string::npos)
        << osXML;
    EXPECT_NE(osXML.find("coordinateEpoch=\"2020.\""), std::string::npos)
        << osXML;
    EXPECT_NE(osXML.find("dataAxisToSRSAxisMapping=\"2,1\""),
              std::string::npos);
    EXPECT_NE(osXML.find("<GCPList"), std::string::npos);
    EXPECT_NE(osXML.find("<MDI key=\"C\">d</MDI>"), std::string::npos);

    /* The serialised document reads back into the same dataset. */
    std::unique_ptr<VRTDataset> poDS2(
        VRTDataset::OpenXML(osXML.c_str(), nullptr, VA_ReadOnly));
    ASSERT_TRUE(poDS2);
    double adfGT2[6];
    ASSERT_EQ(poDS2->GetGeoTransform(adfGT2), QE_None);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(adfGT[i], adfGT2[i]);
    EXPECT_TRUE(poDS2->GetSpatialRef()->IsSame(poDS->GetSpatialRef()));
}

TEST(VRTDocument, GeoTransformWithFiveValuesWarns)
{
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    std::unique_ptr<VRTDataset> poDS(VRTDataset::OpenXML(
        "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\">"
        "<GeoTransform>1,2,3,4,5</GeoTransform><VRTRasterBand/></VRTDataset>",
        nullptr, VA_ReadOnly));
    ASSERT_TRUE(poDS);
    EXPECT_TRUE(
        oCatcher.Has("GeoTransform node does not have expected six values."));
    double adfGT[6];
    EXPECT_EQ(poDS->GetGeoTransform(adfGT), QE_Failure);
    EXPECT_EQ(adfGT[1], 1.0);
    EXPECT_EQ(adfGT[5], 1.0);
}

TEST(VRTDocument, WriteBackOnlyWhenChanged)
{
    voxatest::ScratchDir oDir("vrt_writeback");
    const std::string osName = oDir / "ds.vrt";
    WriteFile(osName, kOneBandDoc);
    {
        auto poDS = Open(osName, true);
        ASSERT_TRUE(poDS);
    }
    EXPECT_EQ(voxatest::ReadWholeFile(osName), kOneBandDoc);
    {
        auto poDS = Open(osName, true);
        ASSERT_TRUE(poDS);
        poDS->GetRasterBand(1)->SetNoDataValue(7);
    }
    const std::string osAfter = voxatest::ReadWholeFile(osName);
    EXPECT_NE(osAfter.find("<NoDataValue>7</NoDataValue>"), std::string::npos)
        << osAfter;

    /* An inline document is never written; its xml:VRT metadata serialises
     * with no VRT path. */
    auto poInline = Open(kOneBandDoc, true);
    ASSERT_TRUE(poInline);
    poInline->SetMetadataItem("K", "V");
    char **papszXML = poInline->GetMetadata("xml:VRT");
    ASSERT_NE(papszXML, nullptr);
    EXPECT_NE(std::string(papszXML[0]).find("<MDI key=\"K\">V</MDI>"),
              std::string::npos);
    papszXML = poInline->GetMetadataDomainList();
    EXPECT_EQ(QSLFindString(papszXML, "xml:VRT"), -1);
    QSLDestroy(papszXML);
}

TEST(VRTCreate, CreateAddBandAndFlat)
{
    voxatest::ScratchDir oDir("vrt_create");
    const std::string osName = oDir / "new.vrt";
    RegisterDrivers();
    auto poDriver = static_cast<VOXADriver *>(VOXAGetDriverByName("VRT"));
    {
        DatasetPtr poDS(poDriver->Create(osName.c_str(), 10, 5, 2, VDT_UInt16,
                                         nullptr));
        ASSERT_TRUE(poDS);
        EXPECT_EQ(poDS->GetRasterCount(), 2);
        EXPECT_EQ(poDS->GetRasterBand(2)->GetRasterDataType(), VDT_UInt16);
    }
    /* Created files are written even when nothing else changed. */
    auto poReopened = Open(osName);
    ASSERT_TRUE(poReopened);
    EXPECT_EQ(poReopened->GetRasterCount(), 2);

    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        const char *const apszOptions[] = {"SUBCLASS=Nope", nullptr};
        EXPECT_EQ(VRTDataset::Create("", 1, 1, 0, VDT_Byte, apszOptions),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("SUBCLASS=Nope not recognised."));
    }

    VOXADatasetH hDS = VRTCreate(4, 2);
    ASSERT_NE(hDS, nullptr);
    EXPECT_EQ(VRTAddBand(hDS, VDT_Float32, nullptr), QE_None);
    const char *const apszBlock[] = {"BLOCKXSIZE=2", "BLOCKYSIZE=1", nullptr};
    EXPECT_EQ(VRTAddBand(hDS, VDT_Byte, const_cast<char **>(apszBlock)),
              QE_None);
    auto poDS = VOXADataset::FromHandle(hDS);
    int nBX = 0, nBY = 0;
    poDS->GetRasterBand(2)->GetBlockSize(&nBX, &nBY);
    EXPECT_EQ(nBX, 2);
    EXPECT_EQ(nBY, 1);
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        const char *const apszRaw[] = {"subclass=VRTRawRasterBand",
                                       "PixelOffset=1073741824", nullptr};
        EXPECT_EQ(VRTAddBand(hDS, VDT_Byte, const_cast<char **>(apszRaw)),
                  QE_Failure);
        EXPECT_TRUE(oCatcher.Has("Int overflow"));
        const char *const apszNoFile[] = {"subclass=VRTRawRasterBand",
                                          nullptr};
        EXPECT_EQ(VRTAddBand(hDS, VDT_Byte, const_cast<char **>(apszNoFile)),
                  QE_Failure);
        EXPECT_TRUE(oCatcher.Has("AddBand() requires a SourceFilename option "
                                 "for VRTRawRasterBands."));
        const char *const apszFunc[] = {"AddFuncSource=", nullptr};
        EXPECT_EQ(VRTAddBand(hDS, VDT_Byte, const_cast<char **>(apszFunc)),
                  QE_None);
        EXPECT_TRUE(oCatcher.Has("AddFuncSource(): required argument missing."));
    }
    QOXXMLNode *psTree = VRTSerializeToXML(hDS, nullptr);
    ASSERT_NE(psTree, nullptr);
    QOXDestroyXMLNode(psTree);
    VRTFlushCache(hDS);
    VOXAClose(hDS);

    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(VRTAddBand(nullptr, VDT_Byte, nullptr), 0);
    EXPECT_EQ(VRTSerializeToXML(nullptr, nullptr), nullptr);
    EXPECT_TRUE(oCatcher.Has("Pointer 'hDataset' is NULL in 'VRTAddBand'"));
}

TEST(VRTCopy, RasterCopyAndVRTCopyAndDelete)
{
    voxatest::ScratchDir oDir("vrt_copy");
    const std::string osTif = oDir / "src.tif";
    RegisterDrivers();
    {
        auto poMem = MakeMem(6, 4, 3, VDT_Byte,
                             std::vector<double>(6 * 4 * 3, 9.0));
        ASSERT_TRUE(poMem);
        double adfGT[6] = {1, 2, 0, 3, 0, -2};
        poMem->SetGeoTransform(adfGT);
        poMem->CreateMaskBand(VMF_PER_DATASET);
        auto poGTiff =
            static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
        DatasetPtr poCopy(poGTiff->CreateCopy(osTif.c_str(), poMem.get(),
                                              FALSE, nullptr, nullptr,
                                              nullptr));
        ASSERT_TRUE(poCopy);
    }
    auto poSrc = Open(osTif);
    ASSERT_TRUE(poSrc);
    auto poDriver = static_cast<VOXADriver *>(VOXAGetDriverByName("VRT"));

    const std::string osVRT = oDir / "copy.vrt";
    {
        DatasetPtr poVRT(poDriver->CreateCopy(osVRT.c_str(), poSrc.get(),
                                              FALSE, nullptr, nullptr,
                                              nullptr));
        ASSERT_TRUE(poVRT);
        EXPECT_EQ(poVRT->GetRasterCount(), 3);
        EXPECT_EQ(poVRT->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
        EXPECT_EQ(static_cast<VRTDataset *>(poVRT.get())
                      ->GetSingleSimpleSource(),
                  poSrc.get());
        EXPECT_EQ(ReadAll(poVRT->GetRasterBand(2)),
                  std::vector<double>(24, 9.0));
    }
    const std::string osText = voxatest::ReadWholeFile(osVRT);
    EXPECT_NE(osText.find("<MaskBand>"), std::string::npos) << osText;
    EXPECT_NE(osText.find("relativeToVRT=\"1\">src.tif<"), std::string::npos)
        << osText;

    /* Copying the VRT into a subdirectory rewrites the relative names. */
    VUQMkdir((oDir / "sub").c_str(), 0755);
    const std::string osVRT2 = oDir / "sub/copy2.vrt";
    {
        auto poVRT = Open(osVRT);
        ASSERT_TRUE(poVRT);
        DatasetPtr poVRT2(poDriver->CreateCopy(osVRT2.c_str(), poVRT.get(),
                                               FALSE, nullptr, nullptr,
                                               nullptr));
        ASSERT_TRUE(poVRT2);
        EXPECT_EQ(ReadAll(poVRT2->GetRasterBand(1)),
                  std::vector<double>(24, 9.0));
    }
    const std::string osText2 = voxatest::ReadWholeFile(osVRT2);
    EXPECT_NE(osText2.find(">" + osTif + "<"), std::string::npos) << osText2;

    /* An empty target name gives a dataset that is written nowhere. */
    DatasetPtr poAnon(poDriver->CreateCopy("", poSrc.get(), FALSE, nullptr,
                                           nullptr, nullptr));
    ASSERT_TRUE(poAnon);
    EXPECT_EQ(ReadAll(poAnon->GetRasterBand(3)), std::vector<double>(24, 9.0));

    EXPECT_EQ(VRTDataset::Delete(kOneBandDoc), QE_None);
    EXPECT_EQ(VRTDataset::Delete(osVRT2.c_str()), QE_None);
    VUQStatBufL sStat;
    EXPECT_NE(VUQStatL(osVRT2.c_str(), &sStat), 0);
    EXPECT_EQ(VRTDataset::Delete(osTif.c_str()), QE_Failure);
}
