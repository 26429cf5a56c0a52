// The common part of band elements (nodata in its three forms, colours,
// categories, block size, offset and scale, masks, explicit overviews) and
// raw bands over headerless files.
#include "vrt_test_util.h"

#include "voxa_colortable.h"

#include <cmath>
#include <limits>

using namespace vrttest;

namespace
{

std::unique_ptr<VRTDataset> OpenDoc(const std::string &osDoc,
                                    const char *pszVRTPath = nullptr)
{
    RegisterDrivers();
    return std::unique_ptr<VRTDataset>(
        VRTDataset::OpenXML(osDoc.c_str(), pszVRTPath, VA_ReadOnly));
}

/* The text without line breaks and the indentation after them. */
std::string Squash(const std::string &osIn)
{
    std::string osOut;
    for (size_t i = 0; i < osIn.size(); ++i)
    {
        if (osIn[i] == '\n')
        {
            while (i + 1 < osIn.size() && osIn[i + 1] == ' ')
                ++i;
            continue;
        }
        osOut += osIn[i];
    }
    return osOut;
}

std::string BandXML(VRTDataset *poDS, int nBand)
{
    auto poBand = static_cast<VRTRasterBand *>(poDS->GetRasterBand(nBand));
    QOXXMLNode *psTree = poBand->SerializeToXML(nullptr);
    char *pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    std::string osXML(pszXML);
    VUQFree(pszXML);
    return osXML;
}

}  // namespace

TEST(VRTBand, CommonElementsRoundTrip)
{
    struct Case
    {
        const char *pszBand;      // content of the band element
        const char *pszExpected;  // text the writer must produce
    } asCases[] = {
        {"dataType=\"Float32\"><NoDataValue>-3.4028234663852886e+38"
         "</NoDataValue>",
         "<NoDataValue>-3.4028234663852886e+38</NoDataValue>"},
        {"dataType=\"Float64\"><NoDataValue>nan</NoDataValue>",
         "<NoDataValue>nan</NoDataValue>"},
        {"dataType=\"Int64\"><NoDataValue>9007199254740993</NoDataValue>",
         "<NoDataValue>9007199254740993</NoDataValue>"},
        {"dataType=\"UInt64\"><NoDataValue>18446744073709551614"
         "</NoDataValue>",
         "<NoDataValue>18446744073709551614</NoDataValue>"},
        {"dataType=\"Float64\"><NoDataValue>1,5</NoDataValue>",
         "<NoDataValue>1.5</NoDataValue>"},
        {"blockXSize=\"16384\" blockYSize=\"16\">",
         "blockXSize=\"16384\""},
        {"><Offset>2.5</Offset><Scale>0.25</Scale><UnitType>m</UnitType>",
         "<UnitType>m</UnitType><Offset>2.5</Offset><Scale>0.25</Scale>"},
        {"><CategoryNames><Category>a</Category><Category/>"
         "<Category>c</Category></CategoryNames>",
         "<Category>a</Category><Category></Category>"
         "<Category>c</Category>"},
        {"><Description>desc</Description><HideNoDataValue>1"
         "</HideNoDataValue><NoDataValue>3</NoDataValue>",
         "<NoDataValue>3</NoDataValue><HideNoDataValue>1"
         "</HideNoDataValue>"},
    };
    for (const auto &sCase : asCases)
    {
        const std::string osDoc =
            std::string("<VRTDataset rasterXSize=\"200\" rasterYSize=\"100\">"
                        "<VRTRasterBand ") +
            sCase.pszBand + "</VRTRasterBand></VRTDataset>";
        auto poDS = OpenDoc(osDoc);
        ASSERT_TRUE(poDS) << osDoc;
        const std::string osXML = Squash(BandXML(poDS.get(), 1));
        EXPECT_NE(osXML.find(sCase.pszExpected), std::string::npos)
            << sCase.pszBand << "\n" << osXML;
    }

    /* The 64-bit forms are exact; the wrong getter refuses. */
    auto poDS = OpenDoc("<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\">"
                        "<VRTRasterBand dataType=\"Int64\"><NoDataValue>"
                        "9007199254740993</NoDataValue></VRTRasterBand>"
                        "</VRTDataset>");
    ASSERT_TRUE(poDS);
    int bSet = FALSE;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValueAsInt64(&bSet),
              9007199254740993LL);
    EXPECT_TRUE(bSet);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    poDS->GetRasterBand(1)->GetNoDataValueAsUInt64(&bSet);
    EXPECT_FALSE(bSet);
    EXPECT_TRUE(oCatcher.Has("GetNoDataValueAsInt64() should be called"));
}

TEST(VRTBand, BlockSizeLimitsAndDefaults)
{
    auto poDS = OpenDoc("<VRTDataset rasterXSize=\"100\" rasterYSize=\"300\">"
                        "<VRTRasterBand blockXSize=\"16\" blockYSize=\"64\"/>"
                        "</VRTDataset>");
    ASSERT_TRUE(poDS);
    int nBX = 0, nBY = 0;
    poDS->GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
    EXPECT_EQ(nBX, 100);
    EXPECT_EQ(nBY, 64);
    const std::string osXML = BandXML(poDS.get(), 1);
    EXPECT_EQ(osXML.find("blockXSize"), std::string::npos) << osXML;
    EXPECT_NE(osXML.find("blockYSize=\"64\""), std::string::npos);
}

TEST(VRTBand, ColorTableWinsOverInterpretationAndHideNoData)
{
    auto poDS = OpenDoc(
        "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\">"
        "<VRTRasterBand><ColorInterp>Red</ColorInterp><ColorTable>"
        "<Entry c1=\"1\" c2=\"2\" c3=\"3\"/><Entry c1=\"4\"/></ColorTable>"
        "</VRTRasterBand></VRTDataset>");
    ASSERT_TRUE(poDS);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
    ASSERT_NE(poBand->GetColorTable(), nullptr);
    EXPECT_EQ(poBand->GetColorTable()->GetColorEntryCount(), 2);
    EXPECT_EQ(poBand->GetColorTable()->GetColorEntry(0)->component4, 255);
    EXPECT_EQ(poBand->GetColorTable()->GetColorEntry(1)->component2, 0);
    EXPECT_NE(BandXML(poDS.get(), 1)
                  .find("<Entry c1=\"1\" c2=\"2\" c3=\"3\" c4=\"255\" />"),
              std::string::npos)
        << BandXML(poDS.get(), 1);

    poBand->SetNoDataValue(5);
    poBand->SetMetadataItem("HideNoDataValue", "YES");
    int bSet = TRUE;
    poBand->GetNoDataValue(&bSet);
    EXPECT_FALSE(bSet);
    EXPECT_EQ(poBand->GetMetadataItem("HideNoDataValue"), nullptr);
    EXPECT_TRUE(poDS->GetNeedsFlush());
}

TEST(VRTBand, MasksAndExplicitOverviews)
{
    voxatest::ScratchDir oDir("vrt_band_ovr");
    const std::string osVRT = oDir / "self.vrt";
    WriteFile(osVRT,
              "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">"
              "<VRTRasterBand><Overview><SourceFilename relativeToVRT=\"1\">"
              "self.vrt</SourceFilename><SourceBand>1</SourceBand>"
              "</Overview></VRTRasterBand></VRTDataset>");
    {
        /* Opened shared, the overview open finds this very dataset. */
        RegisterDrivers();
        DatasetPtr poDS(VOXADataset::FromHandle(
            VOXAOpenShared(osVRT.c_str(), VA_ReadOnly)));
        ASSERT_TRUE(poDS);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        EXPECT_EQ(poBand->GetOverviewCount(), 1);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(poBand->GetOverview(0), nullptr);
        EXPECT_TRUE(oCatcher.Has("Recursive opening attempt"));
        EXPECT_EQ(poBand->GetOverview(0), nullptr);
        EXPECT_EQ(oCatcher.Count("Recursive opening attempt"), 1);

        poDS->SetEnableOverviews(false);
        EXPECT_EQ(poBand->GetOverviewCount(), 0);
    }

    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        auto poDS = OpenDoc("<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">"
                            "<VRTRasterBand><Overview><SourceFilename>"
                            "MEM:::DATAPOINTER=0</SourceFilename></Overview>"
                            "</VRTRasterBand></VRTDataset>",
                            "/tmp");
        EXPECT_FALSE(poDS);
        EXPECT_TRUE(oCatcher.Has("points to a MEM dataset"));
    }

    /* Band mask, then a dataset mask that takes precedence. */
    auto poDS = OpenDoc("<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">"
                        "<VRTRasterBand><MaskBand><VRTRasterBand/></MaskBand>"
                        "</VRTRasterBand><VRTRasterBand/></VRTDataset>");
    ASSERT_TRUE(poDS);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetMaskFlags(), 0);
    EXPECT_TRUE(poDS->GetRasterBand(1)->GetMaskBand()->IsMaskBand());
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(poDS->GetRasterBand(1)->CreateMaskBand(0), QE_Failure);
        EXPECT_TRUE(oCatcher.Has("This VRT band has already a mask band"));
    }
    ASSERT_EQ(poDS->CreateMaskBand(VMF_PER_DATASET), QE_None);
    EXPECT_EQ(poDS->GetRasterBand(2)->GetMaskFlags(), VMF_PER_DATASET);
    EXPECT_EQ(poDS->GetRasterBand(2)->GetMaskBand(),
              poDS->GetDatasetMaskBand());
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(poDS->CreateMaskBand(VMF_PER_DATASET), QE_Failure);
    EXPECT_TRUE(oCatcher.Has("This VRT dataset has already a mask band"));
    QOXXMLNode *psTree = poDS->SerializeToXML(nullptr);
    char *pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    EXPECT_NE(std::string(pszXML).find("<MaskBand>"), std::string::npos);
    VUQFree(pszXML);
}

TEST(VRTBand, CopyCommonInfoSkipsLargeTables)
{
    auto poMem = MakeMem(2, 2, 1, VDT_Byte, {});
    VOXARasterBand *poSrc = poMem->GetRasterBand(1);
    poSrc->SetNoDataValue(3);
    poSrc->SetOffset(1.5);
    poSrc->SetDescription("d");
    poSrc->SetMetadataItem("NBITS", "4", "IMAGE_STRUCTURE");
    VRTSourcedRasterBand oBand(VDT_Byte, 2, 2);
    ASSERT_EQ(oBand.CopyCommonInfoFrom(poSrc), QE_None);
    int bSet = FALSE;
    EXPECT_EQ(oBand.GetNoDataValue(&bSet), 3);
    EXPECT_TRUE(bSet);
    EXPECT_EQ(oBand.GetOffset(), 1.5);
    EXPECT_STREQ(oBand.GetDescription(), "d");
    EXPECT_STREQ(oBand.GetMetadataItem("NBITS", "IMAGE_STRUCTURE"), "4");
}

TEST(VRTRawBand, ReadWriteAndErrors)
{
    voxatest::ScratchDir oDir("vrt_raw");
    /* Two UInt16 bands interleaved by pixel, big-endian. */
    std::string osBytes;
    for (int i = 0; i < 6; ++i)
    {
        for (int b = 0; b < 2; ++b)
        {
            const int nVal = 1000 * (b + 1) + i;
            osBytes += static_cast<char>(nVal >> 8);
            osBytes += static_cast<char>(nVal & 0xff);
        }
    }
    WriteFile(oDir / "img.raw", osBytes);
    const std::string osDoc =
        "<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\">"
        "<VRTRasterBand dataType=\"UInt16\" subClass=\"VRTRawRasterBand\">"
        "<SourceFilename>img.raw</SourceFilename><PixelOffset>4</PixelOffset>"
        "<ByteOrder>msb</ByteOrder></VRTRasterBand>"
        "<VRTRasterBand dataType=\"UInt16\" subClass=\"VRTRawRasterBand\">"
        "<SourceFilename relativeToVRT=\"1\">img.raw</SourceFilename>"
        "<ImageOffset>2</ImageOffset><PixelOffset>4</PixelOffset>"
        "<LineOffset>12</LineOffset><ByteOrder>MSB</ByteOrder>"
        "</VRTRasterBand></VRTDataset>";
    const std::string osVRT = oDir / "raw.vrt";
    WriteFile(osVRT, osDoc);
    {
        auto poDS = Open(osVRT);
        ASSERT_TRUE(poDS);
        EXPECT_EQ(ReadAll(poDS->GetRasterBand(1)),
                  (std::vector<double>{1000, 1001, 1002, 1003, 1004, 1005}));
        EXPECT_EQ(ReadAll(poDS->GetRasterBand(2)),
                  (std::vector<double>{2000, 2001, 2002, 2003, 2004, 2005}));
        char **papszFiles = poDS->GetFileList();
        EXPECT_EQ(QSLCount(papszFiles), 2);
        QSLDestroy(papszFiles);

        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        uint16_t nVal = 7;
        EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 1, 1,
                                                   &nVal, 1, 1, VDT_UInt16, 0,
                                                   0, nullptr),
                  QE_Failure);
        const std::string osXML = BandXML(static_cast<VRTDataset *>(poDS.get()),
                                          2);
        EXPECT_NE(osXML.find("<SourceFilename relativeToVRT=\"1\">img.raw"),
                  std::string::npos)
            << osXML;
        EXPECT_NE(osXML.find("<ByteOrder>MSB</ByteOrder>"), std::string::npos);
    }
    EXPECT_EQ(voxatest::ReadWholeFile(oDir / "img.raw"), osBytes);

    {
        auto poDS = Open(osVRT, true);
        ASSERT_TRUE(poDS);
        uint16_t nVal = 0x0102;
        EXPECT_EQ(poDS->GetRasterBand(2)->RasterIO(VF_Write, 2, 1, 1, 1,
                                                   &nVal, 1, 1, VDT_UInt16, 0,
                                                   0, nullptr),
                  QE_None);
    }
    const std::string osAfter = voxatest::ReadWholeFile(oDir / "img.raw");
    ASSERT_EQ(osAfter.size(), osBytes.size());
    EXPECT_EQ(osAfter[22], 1);
    EXPECT_EQ(osAfter[23], 2);

    /* A missing file is created for update access only. */
    {
        RegisterDrivers();
        std::unique_ptr<VRTDataset> poDS(VRTDataset::OpenXML(
            "<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\">"
            "<VRTRasterBand subClass=\"VRTRawRasterBand\"><SourceFilename>"
            "new.raw</SourceFilename></VRTRasterBand></VRTDataset>",
            oDir.Dir().c_str(), VA_Update));
        ASSERT_TRUE(poDS);
        VUQStatBufL sStat;
        EXPECT_EQ(VUQStatL((oDir / "new.raw").c_str(), &sStat), 0);
    }

    struct Case
    {
        const char *pszBand;
        const char *pszMessage;
    } asCases[] = {
        {"<SourceFilename>img.raw</SourceFilename><PixelOffset>0"
         "</PixelOffset>",
         "Invalid value for <PixelOffset> element : 0"},
        {"<SourceFilename>img.raw</SourceFilename><ByteOrder>BIG"
         "</ByteOrder>",
         "Illegal ByteOrder value 'BIG', should be LSB, MSB or VAX."},
        {"<SourceFilename>missing.raw</SourceFilename>", "Unable to open"},
        {"", "Missing <SourceFilename> element in VRTRasterBand."},
    };
    for (const auto &sCase : asCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        auto poDS = OpenDoc(
            std::string("<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\">"
                        "<VRTRasterBand subClass=\"VRTRawRasterBand\">") +
                sCase.pszBand + "</VRTRasterBand></VRTDataset>",
            oDir.Dir().c_str());
        EXPECT_FALSE(poDS) << sCase.pszBand;
        EXPECT_TRUE(oCatcher.Has(sCase.pszMessage)) << sCase.pszBand;
    }
}
