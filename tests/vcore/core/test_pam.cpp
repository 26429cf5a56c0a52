// Auxiliary-metadata side files: the dataset and band bases, the ".aux.xml"
// layout they write and read back, the proxy directory for side files that
// cannot be written beside their dataset, and the state of in-memory bands.
#include "voxa_mem.h"
#include "voxa_pam.h"
#include "voxa_colortable.h"
#include "voxa_rat.h"

#include "voxa_test_support.h"

#include "qox_conv.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;

/* A constant band of a side-file dataset. */
class PamTestBand : public VOXAPamRasterBand
{
  public:
    PamTestBand(VOXADataset *poDSIn, int nBandIn, VOXADataType eType)
    {
        poDS = poDSIn;
        nBand = nBandIn;
        eDataType = eType;
        nRasterXSize = poDSIn->GetRasterXSize();
        nRasterYSize = poDSIn->GetRasterYSize();
        nBlockXSize = nRasterXSize;
        nBlockYSize = 1;
    }
    using VOXAPamRasterBand::SerializeToXML;

  protected:
    QOXErr IReadBlock(int, int nBlockYOff, void *pData) override
    {
        const int nSize = VOXAGetDataTypeSizeBytes(eDataType);
        std::vector<double> adf(nBlockXSize);
        for (int i = 0; i < nBlockXSize; ++i)
            adf[i] = (i + nBlockYOff) % 7;
        VOXACopyWords64(adf.data(), VDT_Float64, 8, pData, eDataType, nSize,
                        nBlockXSize);
        return QE_None;
    }
};

/* A side-file dataset named by its description. */
class PamTestDataset : public VOXAPamDataset
{
  public:
    PamTestDataset(const std::string &osName, int nBandCount,
                   VOXADataType eType = VDT_Byte, int nSize = 8)
    {
        RasterInitialize(nSize, nSize);
        SetDescription(osName.c_str());
        for (int i = 1; i <= nBandCount; ++i)
            SetBand(i, new PamTestBand(this, i, eType));
    }
    using VOXAPamDataset::BuildPamFilename;
    using VOXAPamDataset::SetPhysicalFilename;
    using VOXAPamDataset::SetSubdatasetName;
    using VOXAPamDataset::TryLoadXML;
    using VOXAPamDataset::TrySaveXML;
};

class PamTest : public voxatest::VoxaCoreTest
{
  protected:
    std::string m_osDir{};

    void SetUp() override
    {
        voxatest::VoxaCoreTest::SetUp();
        m_osDir = std::string("/vuqmem/pam_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        VUQMkdir(m_osDir.c_str(), 0755);
    }
    void TearDown() override
    {
        VUQRmdirRecursive(m_osDir.c_str());
        voxatest::VoxaCoreTest::TearDown();
    }
    std::string Path(const char *pszName) const
    {
        return m_osDir + "/" + pszName;
    }
    static bool Exists(const std::string &osPath)
    {
        VUQStatBufL sStat;
        return VUQStatL(osPath.c_str(), &sStat) == 0;
    }
    static std::string ReadAll(const std::string &osPath)
    {
        std::string os;
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
        if (fp == nullptr)
            return os;
        char szBuf[4096];
        size_t n;
        while ((n = VUQFReadL(szBuf, 1, sizeof(szBuf), fp)) > 0)
            os.append(szBuf, n);
        VUQFCloseL(fp);
        return os;
    }
};

TEST_F(PamTest, DatasetPropertiesRoundTrip)
{
    const std::string osName = Path("a.bin");
    {
        PamTestDataset oDS(osName, 2);
        double adfGT[6] = {440720.0, 60.0, 0.0, 3751320.0, 0.0, -60.0};
        ZEKSpatialReference oSRS;
        oSRS.SetFromUserInput("EPSG:32611");
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        oSRS.SetCoordinateEpoch(2021.5);
        EXPECT_EQ(oDS.SetSpatialRef(&oSRS), QE_None);
        EXPECT_EQ(oDS.SetGeoTransform(adfGT), QE_None);
        EXPECT_EQ(oDS.SetMetadataItem("KEY", "value"), QE_None);
        EXPECT_EQ(oDS.SetMetadataItem("A", "1", "OTHER"), QE_None);
        VOXA_GCP sGCP{};
        sGCP.pszId = const_cast<char *>("g1");
        sGCP.pszInfo = const_cast<char *>("info");
        sGCP.dfGCPPixel = 1.5;
        sGCP.dfGCPLine = 2.5;
        sGCP.dfGCPX = 100;
        sGCP.dfGCPY = 200;
        sGCP.dfGCPZ = 3;
        EXPECT_EQ(oDS.SetGCPs(1, &sGCP, &oSRS), QE_None);
        EXPECT_TRUE(oDS.GetPamFlags() & PAM_FLAG_DIRTY);
        oDS.FlushCache(false);
        EXPECT_FALSE(oDS.GetPamFlags() & PAM_FLAG_DIRTY);
    }
    const std::string osAux = osName + ".aux.xml";
    ASSERT_TRUE(Exists(osAux));
    const std::string osText = ReadAll(osAux);
    EXPECT_NE(osText.find("<GeoTransform>  4.4072000000000000e+05,  "
                          "6.0000000000000000e+01,  0.0000000000000000e+00,  "
                          "3.7513200000000000e+06,  0.0000000000000000e+00, "
                          "-6.0000000000000000e+01</GeoTransform>"),
              std::string::npos)
        << osText;
    EXPECT_NE(osText.find("dataAxisToSRSAxisMapping=\"1,2\""),
              std::string::npos);
    EXPECT_NE(osText.find("coordinateEpoch=\"2021.5\""), std::string::npos);
    EXPECT_NE(osText.find("<MDI key=\"KEY\">value</MDI>"), std::string::npos);
    EXPECT_NE(osText.find("<Metadata domain=\"OTHER\">"), std::string::npos);
    EXPECT_NE(osText.find("<GCPList"), std::string::npos);

    PamTestDataset oDS(osName, 2);
    EXPECT_EQ(oDS.TryLoadXML(), QE_None);
    double adfGT[6] = {};
    ASSERT_EQ(oDS.GetGeoTransform(adfGT), QE_None);
    EXPECT_EQ(adfGT[0], 440720.0);
    EXPECT_EQ(adfGT[5], -60.0);
    ASSERT_NE(oDS.GetSpatialRef(), nullptr);
    EXPECT_NE(std::string(oDS.GetProjectionRef()).find("UTM zone 11N"),
              std::string::npos);
    EXPECT_DOUBLE_EQ(oDS.GetSpatialRef()->GetCoordinateEpoch(), 2021.5);
    EXPECT_STREQ(oDS.GetMetadataItem("KEY"), "value");
    EXPECT_STREQ(oDS.GetMetadataItem("A", "OTHER"), "1");
    ASSERT_EQ(oDS.GetGCPCount(), 1);
    EXPECT_STREQ(oDS.GetGCPs()[0].pszId, "g1");
    EXPECT_DOUBLE_EQ(oDS.GetGCPs()[0].dfGCPPixel, 1.5);
    EXPECT_DOUBLE_EQ(oDS.GetGCPs()[0].dfGCPZ, 3);
    EXPECT_NE(oDS.GetGCPSpatialRef(), nullptr);
    EXPECT_FALSE(oDS.GetPamFlags() & PAM_FLAG_DIRTY);

    char **papszFiles = oDS.GetFileList();
    EXPECT_GE(QSLFindString(papszFiles, osAux.c_str()), 0);
    QSLDestroy(papszFiles);
}

TEST_F(PamTest, BandPropertiesRoundTrip)
{
    const std::string osName = Path("b.bin");
    {
        PamTestDataset oDS(osName, 2);
        VOXARasterBand *poBand = oDS.GetRasterBand(1);
        poBand->SetDescription("first");
        EXPECT_EQ(poBand->SetNoDataValue(1e20), QE_None);
        EXPECT_EQ(poBand->SetUnitType("m"), QE_None);
        EXPECT_EQ(poBand->SetOffset(2.5), QE_None);
        EXPECT_EQ(poBand->SetScale(0.5), QE_None);
        const char *apszCats[] = {"water", "", "land", nullptr};
        EXPECT_EQ(poBand->SetCategoryNames(const_cast<char **>(apszCats)),
                  QE_None);
        VOXAColorTable oCT;
        VOXAColorEntry sEntry = {10, 20, 30, 255};
        oCT.SetColorEntry(0, &sEntry);
        sEntry = {40, 50, 60, 0};
        oCT.SetColorEntry(1, &sEntry);
        EXPECT_EQ(poBand->SetColorTable(&oCT), QE_None);
        EXPECT_EQ(poBand->SetStatistics(0, 6, 3, 2), QE_None);
        VOXADefaultRasterAttributeTable oRAT;
        oRAT.CreateColumn("Value", VRFT_Integer, VRFU_MinMax);
        oRAT.CreateColumn("Name", VRFT_String, VRFU_Name);
        oRAT.SetValue(0, 0, 7);
        oRAT.SetValue(0, 1, "seven");
        EXPECT_EQ(poBand->SetDefaultRAT(&oRAT), QE_None);
        uint64_t anHist[3] = {5, 0, 18446744073709551615ULL};
        EXPECT_EQ(poBand->SetDefaultHistogram(-0.5, 2.5, 3, anHist), QE_None);

        VOXARasterBand *poBand2 = oDS.GetRasterBand(2);
        EXPECT_EQ(poBand2->SetNoDataValue(18446744073709551616.0), QE_None);
        EXPECT_EQ(poBand2->SetColorInterpretation(VCI_GreenBand), QE_None);
    }
    const std::string osText = ReadAll(osName + ".aux.xml");
    EXPECT_NE(osText.find("<NoDataValue>1.00000000000000E+20</NoDataValue>"),
              std::string::npos)
        << osText;
    EXPECT_NE(osText.find("<NoDataValue le_hex_equiv=\"000000000000F043\">"
                          "1.84467440737096E+19</NoDataValue>"),
              std::string::npos)
        << osText;
    EXPECT_NE(osText.find("<ColorInterp>Palette</ColorInterp>"),
              std::string::npos);
    EXPECT_NE(osText.find("<Entry c1=\"40\" c2=\"50\" c3=\"60\" c4=\"0\""),
              std::string::npos);
    EXPECT_NE(osText.find("<HistCounts>5|0|18446744073709551615</HistCounts>"),
              std::string::npos);
    EXPECT_NE(osText.find("<Category></Category>"), std::string::npos);
    EXPECT_NE(osText.find("<Offset>2.5</Offset>"), std::string::npos);
    EXPECT_NE(osText.find("STATISTICS_MEAN"), std::string::npos);

    PamTestDataset oDS(osName, 2);
    oDS.TryLoadXML();
    VOXARasterBand *poBand = oDS.GetRasterBand(1);
    EXPECT_STREQ(poBand->GetDescription(), "first");
    int bSuccess = FALSE;
    EXPECT_EQ(poBand->GetNoDataValue(&bSuccess), 1e20);
    EXPECT_TRUE(bSuccess);
    EXPECT_STREQ(poBand->GetUnitType(), "m");
    EXPECT_EQ(poBand->GetOffset(&bSuccess), 2.5);
    EXPECT_TRUE(bSuccess);
    EXPECT_EQ(poBand->GetScale(&bSuccess), 0.5);
    ASSERT_EQ(QSLCount(poBand->GetCategoryNames()), 3);
    EXPECT_STREQ(poBand->GetCategoryNames()[1], "");
    EXPECT_STREQ(poBand->GetCategoryNames()[2], "land");
    ASSERT_NE(poBand->GetColorTable(), nullptr);
    EXPECT_EQ(poBand->GetColorTable()->GetColorEntryCount(), 2);
    EXPECT_EQ(poBand->GetColorTable()->GetColorEntry(1)->component4, 0);
    EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
    double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
    EXPECT_EQ(poBand->GetStatistics(FALSE, FALSE, &dfMin, &dfMax, &dfMean,
                                    &dfStd),
              QE_None);
    EXPECT_EQ(dfMax, 6);
    EXPECT_EQ(dfMean, 3);
    ASSERT_NE(poBand->GetDefaultRAT(), nullptr);
    EXPECT_EQ(poBand->GetDefaultRAT()->GetRowCount(), 1);
    EXPECT_STREQ(poBand->GetDefaultRAT()->GetValueAsString(0, 1), "seven");
    int nBuckets = 0;
    uint64_t *panHist = nullptr;
    EXPECT_EQ(poBand->GetDefaultHistogram(&dfMin, &dfMax, &nBuckets, &panHist,
                                          FALSE, nullptr, nullptr),
              QE_None);
    ASSERT_EQ(nBuckets, 3);
    EXPECT_EQ(dfMin, -0.5);
    EXPECT_EQ(panHist[2], 18446744073709551615ULL);
    VUQFree(panHist);

    VOXARasterBand *poBand2 = oDS.GetRasterBand(2);
    EXPECT_EQ(poBand2->GetNoDataValue(&bSuccess), 18446744073709551616.0);
    EXPECT_EQ(poBand2->GetColorInterpretation(), VCI_GreenBand);
    EXPECT_FALSE(oDS.GetPamFlags() & PAM_FLAG_DIRTY);
}

TEST_F(PamTest, SixtyFourBitNodataForms)
{
    const std::string osName = Path("c.bin");
    {
        PamTestDataset oDS(osName, 1, VDT_Int64);
        VOXARasterBand *poBand = oDS.GetRasterBand(1);
        const int64_t nBig = (int64_t{1} << 53) + 1;
        EXPECT_EQ(poBand->SetNoDataValueAsInt64(nBig), QE_None);
        int bSuccess = FALSE;
        EXPECT_EQ(poBand->GetNoDataValueAsInt64(&bSuccess), nBig);
        EXPECT_TRUE(bSuccess);
        {
            ErrorCollector oErrors;
            EXPECT_EQ(poBand->GetNoDataValue(&bSuccess), 9007199254740992.0);
            EXPECT_TRUE(bSuccess);
            EXPECT_EQ(oErrors.Count(QE_Warning), 1u);
        }
        {
            ErrorCollector oErrors;
            poBand->GetNoDataValueAsUInt64(&bSuccess);
            EXPECT_FALSE(bSuccess);
            EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                    "GetNoDataValueAsInt64() should be "
                                    "called instead"));
        }
        EXPECT_EQ(poBand->SetNoDataValueAsInt64(
                      std::numeric_limits<int64_t>::min()),
                  QE_None);
        {
            ErrorCollector oErrors;
            poBand->GetNoDataValue(&bSuccess);
            EXPECT_EQ(oErrors.Count(QE_Warning), 0u);
        }
    }
    EXPECT_NE(ReadAll(osName + ".aux.xml")
                  .find("<NoDataValue>-9223372036854775808</NoDataValue>"),
              std::string::npos);
    {
        PamTestDataset oDS(osName, 1, VDT_Int64);
        oDS.TryLoadXML();
        int bSuccess = FALSE;
        EXPECT_EQ(oDS.GetRasterBand(1)->GetNoDataValueAsInt64(&bSuccess),
                  std::numeric_limits<int64_t>::min());
        EXPECT_TRUE(bSuccess);
    }

    // Only the last form set stays.
    PamTestDataset oDS(Path("d.bin"), 1, VDT_UInt64);
    VOXARasterBand *poBand = oDS.GetRasterBand(1);
    poBand->SetNoDataValue(5);
    poBand->SetNoDataValueAsUInt64(7);
    int bSuccess = FALSE;
    EXPECT_EQ(poBand->GetNoDataValueAsUInt64(&bSuccess), 7u);
    EXPECT_TRUE(bSuccess);
    VOXARasterBandPamInfo *psPam =
        static_cast<VOXAPamRasterBand *>(poBand)->GetPamInfo();
    ASSERT_NE(psPam, nullptr);
    EXPECT_FALSE(psPam->noDataSet);
    EXPECT_TRUE(psPam->noDataSetAsUInt64);
    poBand->DeleteNoDataValue();
    poBand->GetNoDataValueAsUInt64(&bSuccess);
    EXPECT_FALSE(bSuccess);
    oDS.SetPamFlags(oDS.GetPamFlags() | PAM_FLAG_NO_SAVE);
}

TEST_F(PamTest, OffsetScaleUnitAndHistogramRules)
{
    PamTestDataset oDS(Path("e.bin"), 1);
    VOXARasterBand *poBand = oDS.GetRasterBand(1);
    int bSuccess = TRUE;
    EXPECT_EQ(poBand->SetOffset(0), QE_None);
    poBand->GetOffset(&bSuccess);
    EXPECT_FALSE(bSuccess);
    poBand->SetOffset(2);
    poBand->SetOffset(0);
    EXPECT_EQ(poBand->GetOffset(&bSuccess), 0);
    EXPECT_TRUE(bSuccess);

    oDS.SetPamFlags(0);
    poBand->SetUnitType("m");
    oDS.SetPamFlags(0);
    poBand->SetUnitType("m");
    EXPECT_FALSE(oDS.GetPamFlags() & PAM_FLAG_DIRTY);
    poBand->SetUnitType(nullptr);
    EXPECT_TRUE(oDS.GetPamFlags() & PAM_FLAG_DIRTY);
    EXPECT_STREQ(poBand->GetUnitType(), "");

    // The second request and one within the tolerance reuse the first.
    uint64_t anHist[4] = {};
    EXPECT_EQ(poBand->GetHistogram(-0.5, 6.5, 4, anHist, FALSE, FALSE,
                                   nullptr, nullptr),
              QE_None);
    VOXARasterBandPamInfo *psPam =
        static_cast<VOXAPamRasterBand *>(poBand)->GetPamInfo();
    ASSERT_NE(psPam->savedHistograms, nullptr);
    auto CountItems = [psPam]()
    {
        int n = 0;
        for (QOXXMLNode *ps = psPam->savedHistograms->psFirstChild;
             ps != nullptr; ps = ps->psNextSibling)
            ++n;
        return n;
    };
    uint64_t anHist2[4] = {};
    poBand->GetHistogram(-0.5 + 1e-9, 6.5, 4, anHist2, FALSE, FALSE, nullptr,
                         nullptr);
    EXPECT_EQ(CountItems(), 1);
    EXPECT_EQ(std::vector<uint64_t>(anHist, anHist + 4),
              std::vector<uint64_t>(anHist2, anHist2 + 4));
    uint64_t anHist5[5] = {};
    poBand->GetHistogram(-0.5, 6.5, 5, anHist5, FALSE, FALSE, nullptr,
                         nullptr);
    EXPECT_EQ(CountItems(), 2);

    // The default histogram goes first and stays single.
    uint64_t anDefault[2] = {1, 2};
    poBand->SetDefaultHistogram(0, 1, 2, anDefault);
    poBand->SetDefaultHistogram(0, 1, 2, anDefault);
    EXPECT_EQ(CountItems(), 3);
    EXPECT_STREQ(QOXGetXMLValue(psPam->savedHistograms->psFirstChild,
                                "BucketCount", ""),
                 "2");

    // A palette then null keeps the interpretation.
    VOXAColorTable oCT;
    poBand->SetColorTable(&oCT);
    poBand->SetColorTable(nullptr);
    EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
    EXPECT_EQ(poBand->GetColorTable(), nullptr);
    oDS.SetPamFlags(PAM_FLAG_NO_SAVE);
}

/* Side files written by hand: reading rules and their edge cases. */
TEST_F(PamTest, ReadingRules)
{
    struct Case
    {
        const char *pszName;
        const char *pszXML;
        VOXADataType eType;
    };
    const std::string osName = Path("r.bin");
    const std::string osAux = osName + ".aux.xml";

    // Element and attribute names ignore case; palette beats Gray.
    voxatest::WriteFile(
        osAux, "<PAMDataset><pamrasterband BAND=\"2\"><ColorInterp>Gray"
               "</ColorInterp><ColorTable><Entry c1=\"1\" c2=\"2\" c3=\"3\"/>"
               "</ColorTable><NoDataValue>nan</NoDataValue></pamrasterband>"
               "<Array name=\"x\"><Opaque/></Array></PAMDataset>");
    {
        PamTestDataset oDS(osName, 2);
        oDS.TryLoadXML();
        VOXARasterBand *poBand = oDS.GetRasterBand(2);
        EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
        ASSERT_NE(poBand->GetColorTable(), nullptr);
        EXPECT_EQ(poBand->GetColorTable()->GetColorEntry(0)->component4, 255);
        int bSuccess = FALSE;
        EXPECT_TRUE(std::isnan(poBand->GetNoDataValue(&bSuccess)));
        EXPECT_TRUE(bSuccess);
        // The "Array" element survives a save.
        oDS.SetMetadataItem("X", "1");
    }
    EXPECT_NE(ReadAll(osAux).find("<Array name=\"x\">"), std::string::npos);
    EXPECT_NE(ReadAll(osAux).find("<NoDataValue>nan</NoDataValue>"),
              std::string::npos);

    // Nodata forms by band type; le_hex_equiv wins everywhere.
    const Case asCases[] = {
        {"uint64", "<NoDataValue>7</NoDataValue>", VDT_UInt64},
        {"byte", "<NoDataValue>7</NoDataValue>", VDT_Byte},
        {"hex", "<NoDataValue le_hex_equiv=\"000000000000F043\">1"
                "</NoDataValue>",
         VDT_UInt64},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        voxatest::WriteFile(osAux,
                            std::string("<PAMDataset><PAMRasterBand band=\"1\">") +
                                sCase.pszXML + "</PAMRasterBand></PAMDataset>");
        PamTestDataset oDS(osName, 1, sCase.eType);
        oDS.TryLoadXML();
        VOXARasterBandPamInfo *psPam =
            static_cast<VOXAPamRasterBand *>(oDS.GetRasterBand(1))
                ->GetPamInfo();
        ASSERT_NE(psPam, nullptr);
        if (EQUAL(sCase.pszName, "uint64"))
        {
            EXPECT_TRUE(psPam->noDataSetAsUInt64);
            EXPECT_EQ(psPam->noDataValueUInt64, 7u);
        }
        else if (EQUAL(sCase.pszName, "byte"))
        {
            EXPECT_TRUE(psPam->noDataSet);
            EXPECT_EQ(psPam->noDataValue, 7);
        }
        else
        {
            EXPECT_TRUE(psPam->noDataSet);
            EXPECT_EQ(psPam->noDataValue, 18446744073709551616.0);
        }
        oDS.SetPamFlags(PAM_FLAG_NO_SAVE);
    }

    // Five values: warning, no geotransform.
    voxatest::WriteFile(osAux, "<PAMDataset><GeoTransform>1,2,3,4,5"
                               "</GeoTransform></PAMDataset>");
    {
        ErrorCollector oErrors;
        PamTestDataset oDS(osName, 1);
        oDS.TryLoadXML();
        double adfGT[6];
        EXPECT_NE(oDS.GetGeoTransform(adfGT), QE_None);
        EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic,
                                "GeoTransform node does not have expected "
                                "six values."));
        oDS.SetPamFlags(PAM_FLAG_NO_SAVE);
    }

    // Inconsistent histogram counts are reported and ignored.
    voxatest::WriteFile(
        osAux, "<PAMDataset><PAMRasterBand band=\"1\"><Histograms><HistItem>"
               "<HistMin>0</HistMin><HistMax>1</HistMax><BucketCount>3"
               "</BucketCount><HistCounts>1|2</HistCounts></HistItem>"
               "</Histograms></PAMRasterBand></PAMDataset>");
    {
        PamTestDataset oDS(osName, 1);
        oDS.TryLoadXML();
        ErrorCollector oErrors;
        double dfMin, dfMax;
        int nBuckets;
        uint64_t *panHist = nullptr;
        EXPECT_EQ(oDS.GetRasterBand(1)->GetDefaultHistogram(
                      &dfMin, &dfMax, &nBuckets, &panHist, FALSE, nullptr,
                      nullptr),
                  QE_Failure);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "HistCounts content isn't consistent with "
                                "BucketCount value"));
        oDS.SetPamFlags(PAM_FLAG_NO_SAVE);
    }

    // XML-form metadata keeps sibling elements together as one item.
    voxatest::WriteFile(
        osAux, "<PAMDataset><Metadata domain=\"xml:test\" format=\"xml\">"
               "<a/><b/></Metadata></PAMDataset>");
    {
        PamTestDataset oDS(osName, 1);
        oDS.TryLoadXML();
        char **papszMD = oDS.GetMetadata("xml:test");
        ASSERT_EQ(QSLCount(papszMD), 1);
        EXPECT_NE(strstr(papszMD[0], "<a"), nullptr);
        EXPECT_NE(strstr(papszMD[0], "<b"), nullptr);
        oDS.SetPamFlags(PAM_FLAG_NO_SAVE);
    }

    // A sibling list that does not name the side file keeps it unread.
    voxatest::WriteFile(osAux, "<PAMDataset><Metadata><MDI key=\"K\">v</MDI>"
                               "</Metadata></PAMDataset>");
    {
        PamTestDataset oDS(osName, 1);
        const char *apszSiblings[] = {"r.bin", nullptr};
        oDS.TryLoadXML(apszSiblings);
        EXPECT_EQ(oDS.GetMetadataItem("K"), nullptr);
        oDS.SetPamFlags(PAM_FLAG_NO_SAVE);
    }
    {
        PamTestDataset oDS(osName, 1);
        const char *apszSiblings[] = {"r.bin", "R.BIN.AUX.XML", nullptr};
        oDS.TryLoadXML(apszSiblings);
        EXPECT_STREQ(oDS.GetMetadataItem("K"), "v");
        oDS.SetPamFlags(PAM_FLAG_NO_SAVE);
    }
}

TEST_F(PamTest, SaveDeletesEmptyAndSkipsNamelessOrDisabled)
{
    const std::string osName = Path("g.bin");
    const std::string osAux = osName + ".aux.xml";
    {
        PamTestDataset oDS(osName, 1);
        double adfGT[6] = {1, 2, 0, 3, 0, -2};
        oDS.SetGeoTransform(adfGT);
    }
    ASSERT_TRUE(Exists(osAux));
    {
        PamTestDataset oDS(osName, 1);
        oDS.TryLoadXML();
        oDS.DeleteGeoTransform();
        oDS.FlushCache(false);
    }
    EXPECT_FALSE(Exists(osAux));

    // No name: nothing to load or save.
    {
        PamTestDataset oDS("", 1);
        EXPECT_EQ(oDS.TryLoadXML(), QE_None);
        oDS.SetMetadataItem("K", "v");
        EXPECT_EQ(oDS.TrySaveXML(), QE_None);
        EXPECT_EQ(oDS.BuildPamFilename(), nullptr);
    }

    // Disabled: setters work in memory, no file.
    {
        QOXConfigOptionSetter oDisabled("VOXA_PAM_ENABLED", "NO", false);
        PamTestDataset oDS(osName, 1);
        double adfGT[6] = {1, 2, 0, 3, 0, -2};
        EXPECT_EQ(oDS.SetGeoTransform(adfGT), QE_None);
        double adfOut[6] = {};
        EXPECT_EQ(oDS.GetGeoTransform(adfOut), QE_None);
        EXPECT_EQ(adfOut[1], 2);
        EXPECT_TRUE(oDS.GetPamFlags() & PAM_FLAG_DISABLED);
    }
    EXPECT_FALSE(Exists(osAux));
}

TEST_F(PamTest, SubdatasetNodesShareOneFile)
{
    const std::string osName = Path("h.ntf");
    const std::string osAux = osName + ".aux.xml";
    voxatest::WriteFile(
        osAux, "<PAMDataset><Subdataset name=\"A\"><PAMDataset><Metadata>"
               "<MDI key=\"WHO\">a</MDI></Metadata></PAMDataset></Subdataset>"
               "<Array name=\"arr\"/></PAMDataset>");
    {
        PamTestDataset oDS("SUB:B:" + osName, 1);
        oDS.SetPhysicalFilename(osName.c_str());
        oDS.SetSubdatasetName("B");
        oDS.TryLoadXML();
        EXPECT_EQ(oDS.GetMetadataItem("WHO"), nullptr);
        oDS.SetMetadataItem("WHO", "b");
    }
    const std::string osText = ReadAll(osAux);
    EXPECT_NE(osText.find("<Subdataset name=\"A\">"), std::string::npos);
    EXPECT_NE(osText.find("<Subdataset name=\"B\">"), std::string::npos);
    EXPECT_NE(osText.find("<Array name=\"arr\""), std::string::npos);
    {
        PamTestDataset oDS("SUB:b:" + osName, 1);
        oDS.SetPhysicalFilename(osName.c_str());
        oDS.SetSubdatasetName("b");
        oDS.TryLoadXML();
        EXPECT_STREQ(oDS.GetMetadataItem("WHO"), "b");
        oDS.SetPamFlags(PAM_FLAG_NO_SAVE);
    }
    // The overview file item resolves against the physical file.
    PamTestDataset oDS("SUB:b:" + osName, 1);
    oDS.SetPhysicalFilename("/d/f.ntf");
    oDS.SetMetadataItem("OVERVIEW_FILE", ":::BASE:::x.ovr", "OVERVIEWS");
    EXPECT_STREQ(oDS.GetMetadataItem("OVERVIEW_FILE", "OVERVIEWS"),
                 "/d/x.ovr");
    oDS.SetPamFlags(PAM_FLAG_NO_SAVE);

    // A plain dataset of the same file drops the subdataset nodes.
    {
        PamTestDataset oPlain(osName, 1);
        oPlain.SetMetadataItem("PLAIN", "1");
    }
    EXPECT_EQ(ReadAll(osAux).find("Subdataset"), std::string::npos);
}

TEST_F(PamTest, CloneInfoCopiesWhatIsMissing)
{
    std::unique_ptr<MEMDataset> poSrc(
        MEMDataset::Create("", 8, 8, 1, VDT_Byte, nullptr));
    double adfGT[6] = {10, 1, 0, 20, 0, -1};
    poSrc->SetGeoTransform(adfGT);
    poSrc->SetMetadataItem("K", "v");
    VOXARasterBand *poSrcBand = poSrc->GetRasterBand(1);
    poSrcBand->SetNoDataValue(3);
    poSrcBand->SetUnitType("ft");
    poSrcBand->SetOffset(1.5);
    poSrcBand->SetDescription("src");

    PamTestDataset oDS(Path("i.bin"), 1);
    oDS.GetRasterBand(1)->SetUnitType("m");
    EXPECT_EQ(oDS.CloneInfo(poSrc.get(), CLONE_PAM_DEFAULT), QE_None);
    double adfOut[6] = {};
    EXPECT_EQ(oDS.GetGeoTransform(adfOut), QE_None);
    EXPECT_EQ(adfOut[0], 10);
    EXPECT_STREQ(oDS.GetMetadataItem("K"), "v");
    VOXARasterBand *poBand = oDS.GetRasterBand(1);
    EXPECT_EQ(poBand->GetNoDataValue(), 3);
    EXPECT_STREQ(poBand->GetUnitType(), "ft");  // differs: copied
    EXPECT_EQ(poBand->GetOffset(), 1.5);
    EXPECT_STREQ(poBand->GetDescription(), "src");
    oDS.SetPamFlags(PAM_FLAG_NO_SAVE);
}

/* The proxy directory takes side files that cannot be written beside
 * their dataset. */
TEST_F(PamTest, ProxyDirectory)
{
    PamCleanProxyDB();
    EXPECT_EQ(PamGetProxy("/data/img.tif"), nullptr);
    EXPECT_EQ(PamAllocateProxy("/data/img.tif"), nullptr);
    PamCleanProxyDB();

    // On disk, where the index file can be locked.
    char szTemplate[] = "/tmp/voxa_pam_proxy_XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    const std::string osProxyDir = szTemplate;
    {
        QOXConfigOptionSetter oProxy("VOXA_PAM_PROXY_DIR", osProxyDir.c_str(),
                                     false);
        const char *pszProxy = PamAllocateProxy("/data/img.tif");
        ASSERT_NE(pszProxy, nullptr);
        EXPECT_EQ(std::string(pszProxy),
                  osProxyDir + "/000000__data_img.tif.aux.xml");
        const std::string osIndex = ReadAll(osProxyDir + "/voxa_pam_proxy.dat");
        ASSERT_EQ(osIndex.size(), 100u + 14 + 29);
        EXPECT_EQ(osIndex.substr(0, 10), "VOXA_PROXY");
        EXPECT_EQ(osIndex.substr(10, 9), "        1");
        EXPECT_EQ(osIndex[19], '\0');
        EXPECT_EQ(osIndex.substr(100), std::string("/data/img.tif\0"
                                                   "000000__data_img.tif."
                                                   "aux.xml\0",
                                                   43));
        PamCleanProxyDB();

        // A new table reads the index back.
        ASSERT_NE(PamGetProxy("/data/img.tif"), nullptr);
        EXPECT_EQ(PamGetProxy("/Data/Img.tif"), nullptr);
        EXPECT_EQ(std::string(PamAllocateProxy("/data/img.tif:::OVR")),
                  osProxyDir + "/000001__data_img.tif.ovr");
        EXPECT_EQ(std::string(PamAllocateProxy("/a/b.gmac")),
                  osProxyDir + "/000002__a_b.gmac");
        // Long names keep their end: at most 220 characters, cut at a
        // separator once more than 200 were taken.
        const std::string osLong = "/" + std::string(150, 'x') + "/" +
                                   std::string(149, 'y');
        EXPECT_EQ(std::string(QOXGetFilename(PamAllocateProxy(osLong.c_str()))),
                  "000003_" + std::string(70, 'x') + "_" +
                      std::string(149, 'y') + ".aux.xml");
        const std::string osLong2 = "/" + std::string(150, 'x') + "/" +
                                    std::string(201, 'y');
        EXPECT_EQ(
            std::string(QOXGetFilename(PamAllocateProxy(osLong2.c_str()))),
            "000004_" + std::string(201, 'y') + ".aux.xml");

        // A side file whose directory cannot be written goes there, and the
        // next open finds it.
        // A directory that does not exist on disk cannot take the file.
        const std::string osName = "/voxa_pam_test_no_such_dir/j.bin";
        {
            PamTestDataset oDS(osName, 1);
            oDS.SetMetadataItem("K", "proxied");
        }
        EXPECT_NE(PamGetProxy(osName.c_str()), nullptr);
        PamTestDataset oDS(osName, 1);
        oDS.TryLoadXML();
        EXPECT_STREQ(oDS.GetMetadataItem("K"), "proxied");
        oDS.SetPamFlags(PAM_FLAG_NO_SAVE);
        PamCleanProxyDB();
    }
    PamCleanProxyDB();

    VUQRmdirRecursive(osProxyDir.c_str());

    // Without a proxy directory the failed save is a warning.
    ErrorCollector oErrors;
    PamTestDataset oDS("/voxa_pam_test_no_such_dir/k.bin", 1);
    oDS.SetMetadataItem("K", "v");
    EXPECT_EQ(oDS.TrySaveXML(), QE_Warning);
    EXPECT_EQ(oErrors.Count(QE_Warning), 1u);
}

/* In-memory bands keep their properties without a side file. */
TEST(MEMPamBand, PropertiesSetAndReadBack)
{
    const VOXADataType aeTypes[] = {VDT_Byte,    VDT_UInt16,
                                    VDT_Int16,   VDT_UInt32,  VDT_Int32,
                                    VDT_UInt64,  VDT_Int64,   VDT_Float32,
                                    VDT_Float64, VDT_CFloat32};
    for (VOXADataType eType : aeTypes)
    {
        SCOPED_TRACE(VOXAGetDataTypeName(eType));
        VOXADatasetH hDS = VOXADataset::ToHandle(
            MEMDataset::Create("", 4, 4, 1, eType, nullptr));
        VOXARasterBandH hBand = VOXAGetRasterBand(hDS, 1);
        int bSuccess = FALSE;
        if (eType == VDT_Int64)
        {
            EXPECT_EQ(VOXASetRasterNoDataValueAsInt64(
                          hBand, std::numeric_limits<int64_t>::min() + 1),
                      QE_None);
            EXPECT_EQ(VOXAGetRasterNoDataValueAsInt64(hBand, &bSuccess),
                      std::numeric_limits<int64_t>::min() + 1);
        }
        else if (eType == VDT_UInt64)
        {
            EXPECT_EQ(VOXASetRasterNoDataValueAsUInt64(
                          hBand, std::numeric_limits<uint64_t>::max() - 1),
                      QE_None);
            EXPECT_EQ(VOXAGetRasterNoDataValueAsUInt64(hBand, &bSuccess),
                      std::numeric_limits<uint64_t>::max() - 1);
        }
        else
        {
            EXPECT_EQ(VOXASetRasterNoDataValue(hBand, 3), QE_None);
            EXPECT_EQ(VOXAGetRasterNoDataValue(hBand, &bSuccess), 3);
        }
        EXPECT_TRUE(bSuccess);
        EXPECT_EQ(VOXASetRasterOffset(hBand, 1.25), QE_None);
        EXPECT_EQ(VOXASetRasterScale(hBand, 4), QE_None);
        EXPECT_EQ(VOXASetRasterUnitType(hBand, "K"), QE_None);
        const char *apszCats[] = {"a", "b", nullptr};
        EXPECT_EQ(VOXASetRasterCategoryNames(hBand,
                                             const_cast<char **>(apszCats)),
                  QE_None);
        EXPECT_EQ(VOXASetRasterStatistics(hBand, 1, 9, 5, 2), QE_None);
        EXPECT_EQ(VOXAGetRasterOffset(hBand, &bSuccess), 1.25);
        EXPECT_TRUE(bSuccess);
        EXPECT_EQ(VOXAGetRasterScale(hBand, &bSuccess), 4);
        EXPECT_STREQ(VOXAGetRasterUnitType(hBand), "K");
        EXPECT_STREQ(VOXAGetRasterCategoryNames(hBand)[1], "b");
        double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
        EXPECT_EQ(VOXAGetRasterStatistics(hBand, FALSE, FALSE, &dfMin, &dfMax,
                                          &dfMean, &dfStd),
                  QE_None);
        EXPECT_EQ(dfMax, 9);
        EXPECT_EQ(dfStd, 2);
        EXPECT_EQ(VOXADeleteRasterNoDataValue(hBand), QE_None);
        VOXAClose(hDS);
    }
}

}  // namespace
