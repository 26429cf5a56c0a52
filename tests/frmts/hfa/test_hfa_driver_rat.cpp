// Attribute tables of the Erdas Imagine driver changed in place (checked
// by the independent column reader), their colour conversion, binning and
// row lookups; colour tables against attribute tables; histogram items.
#include "hfa_driver_test_util.h"

#include <cmath>

using namespace hfatest;

namespace
{

std::string CreateWithTable(const std::string &osPath, int nRows)
{
    DatasetPtr poDS(HFADriver()->Create(osPath.c_str(), 16, 16, 1, VDT_Byte,
                                        nullptr));
    if (poDS == nullptr)
        return "create failed";
    VOXADefaultRasterAttributeTable oRAT;
    oRAT.CreateColumn("Value", VRFT_Integer, VRFU_Generic);
    oRAT.CreateColumn("Weight", VRFT_Real, VRFU_Generic);
    oRAT.CreateColumn("Name", VRFT_String, VRFU_Generic);
    oRAT.CreateColumn("R", VRFT_Integer, VRFU_Red);
    oRAT.SetRowCount(nRows);
    for (int i = 0; i < nRows; i++)
    {
        oRAT.SetValue(i, 0, i + 1);
        oRAT.SetValue(i, 1, i * 0.5);
        oRAT.SetValue(i, 2, ("n" + std::to_string(i)).c_str());
        oRAT.SetValue(i, 3, i * 50);
    }
    if (poDS->GetRasterBand(1)->SetDefaultRAT(&oRAT) != QE_None)
        return "SetDefaultRAT failed";
    return "";
}

std::map<std::string, std::string> DumpColumns(const std::string &osPath)
{
    std::map<std::string, std::string> oMap;
    const std::string osScript = "import sys\nsys.argv = ['x', '" + osPath +
                                 "']\n" + HFALayoutPyCommon() +
                                 HFAColumnDumpPy();
    std::string osOut;
    if (!voxatest::RunPythonScript(osScript, osOut))
    {
        ADD_FAILURE() << osOut;
        return oMap;
    }
    for (const std::string &osLine : SplitLines(osOut))
    {
        if (osLine.rfind("COL|", 0) != 0)
            continue;
        /* COL|layer|name|rest */
        const size_t n1 = osLine.find('|', 4);
        const size_t n2 = osLine.find('|', n1 + 1);
        oMap[osLine.substr(n1 + 1, n2 - n1 - 1)] = osLine.substr(n2 + 1);
    }
    return oMap;
}

TEST(HFADriverRAT, ChangesInPlaceSeenByTheIndependentReader)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("hfa_rat_inplace");
    const std::string osPath = oDir / "rat.img";
    ASSERT_EQ(CreateWithTable(osPath, 3), "");

    auto oBefore = DumpColumns(osPath);
    EXPECT_EQ(oBefore["Value"], "0|3|1;2;3");
    EXPECT_EQ(oBefore["Weight"], "1|3|0.0;0.5;1.0");
    EXPECT_EQ(oBefore["Name"], "3|3|n0;n1;n2");
    EXPECT_EQ(oBefore["Red"], "1|3|0.0;" + std::string("0.19607843137254902") +
                                  ";" + "0.39215686274509803");

    {
        DatasetPtr poDS = OpenDS(osPath, true);
        ASSERT_NE(poDS, nullptr);
        VOXARasterAttributeTable *poRAT =
            poDS->GetRasterBand(1)->GetDefaultRAT();
        ASSERT_NE(poRAT, nullptr);
        ASSERT_EQ(poRAT->GetRowCount(), 3);
        EXPECT_TRUE(poRAT->ChangesAreWrittenToFile());
        poRAT->SetValue(1, 0, 42);
        poRAT->SetValue(2, 1, 2.75);
        poRAT->SetValue(2, 3, 255);
        /* Longer than the column's slots: the column moves. */
        poRAT->SetValue(0, 2, "a much longer name");
        EXPECT_STREQ(poRAT->GetValueAsString(0, 2), "a much longer name");
        EXPECT_STREQ(poRAT->GetValueAsString(1, 2), "n1");
        /* Growing moves every column with its values. */
        poRAT->SetRowCount(5);
        poRAT->SetValue(4, 0, 99);
        EXPECT_EQ(poRAT->GetValueAsInt(3, 0), 0);
        EXPECT_EQ(poRAT->GetValueAsInt(1, 0), 42);
        ASSERT_EQ(poRAT->CreateColumn("Extra", VRFT_Integer, VRFU_Generic),
                  QE_None);
        poRAT->SetValue(4, 4, -7);
    }

    auto oAfter = DumpColumns(osPath);
    EXPECT_EQ(oAfter["Value"], "0|5|1;42;3;0;99");
    EXPECT_EQ(oAfter["Weight"], "1|5|0.0;0.5;2.75;0.0;0.0");
    EXPECT_EQ(oAfter["Name"], "3|5|a much longer name;n1;n2;;");
    EXPECT_EQ(oAfter["Red"],
              "1|5|0.0;0.19607843137254902;1.0;0.0;0.0");
    EXPECT_EQ(oAfter["Extra"], "0|5|0;0;0;0;-7");

    /* Shrinking changes only the counts. */
    {
        DatasetPtr poDS = OpenDS(osPath, true);
        ASSERT_NE(poDS, nullptr);
        VOXARasterAttributeTable *poRAT =
            poDS->GetRasterBand(1)->GetDefaultRAT();
        ASSERT_EQ(poRAT->GetRowCount(), 5);
        poRAT->SetRowCount(2);
    }
    auto oShrunk = DumpColumns(osPath);
    EXPECT_EQ(oShrunk["Value"], "0|2|1;42");

    /* Read-only views refuse every change. */
    DatasetPtr poDS = OpenDS(osPath);
    VOXARasterAttributeTable *poRAT = poDS->GetRasterBand(1)->GetDefaultRAT();
    ReportCatcher oCatcher(DebugReports::Drop);
    poRAT->SetValue(0, 0, 5);
    EXPECT_TRUE(oCatcher.Has("Dataset not open in update mode"));
    EXPECT_EQ(poRAT->GetValueAsInt(0, 0), 1);
    int anVals[6];
    EXPECT_EQ(poRAT->ValuesIO(VF_Read, 0, 1, 5, anVals), QE_Failure);
    EXPECT_TRUE(oCatcher.Has("iStartRow (1) + iLength(5) out of range."));
    EXPECT_EQ(poRAT->ValuesIO(VF_Read, 9, 0, 1, anVals), QE_Failure);
    EXPECT_TRUE(oCatcher.Has("iField (9) out of range."));
}

TEST(HFADriverRAT, ColourColumnsBinningAndRowLookups)
{
    ScratchDir oDir("hfa_rat_colours");
    const std::string osPath = oDir / "colours.img";
    DatasetPtr poDS(HFADriver()->Create(osPath.c_str(), 8, 8, 1, VDT_Byte,
                                        nullptr));
    ASSERT_NE(poDS, nullptr);
    VOXARasterAttributeTable *poRAT = poDS->GetRasterBand(1)->GetDefaultRAT();
    ASSERT_NE(poRAT, nullptr);
    ASSERT_EQ(poRAT->CreateColumn("whatever", VRFT_Integer, VRFU_Red),
              QE_None);
    EXPECT_STREQ(poRAT->GetNameOfCol(0), "Red");
    EXPECT_EQ(poRAT->GetTypeOfCol(0), VRFT_Integer);
    ASSERT_EQ(poRAT->CreateColumn("Min", VRFT_Real, VRFU_Min), QE_None);
    ASSERT_EQ(poRAT->CreateColumn("Max", VRFT_Real, VRFU_Max), QE_None);
    poRAT->SetRowCount(5);

    /* Stored reals, exposed as integers. */
    const struct
    {
        double dfStored;
        int nRead;
    } asColours[] = {{1.0, 255}, {0.5, 128}, {0.0, 0}, {-0.1, 0}, {NAN, 255}};
    HFAEntry *poRed = poDS.get() != nullptr
                          ? static_cast<HFADataset *>(poDS.get())
                                ->GetHandle()
                                ->papoBands[0]
                                ->poNode->GetNamedChild("Descriptor_Table.Red")
                          : nullptr;
    ASSERT_NE(poRed, nullptr);
    HFAHandle hHFA = static_cast<HFADataset *>(poDS.get())->GetHandle();
    const int nOffset = poRed->GetIntField("columnDataPtr");
    for (int i = 0; i < 5; i++)
    {
        double dfValue = asColours[i].dfStored;
        ASSERT_EQ(VUQFSeekL(hHFA->fpFile, nOffset + 8 * i, SEEK_SET), 0);
        ASSERT_EQ(VUQFWriteL(&dfValue, 8, 1, hHFA->fpFile), 1u);
    }
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(poRAT->GetValueAsInt(i, 0), asColours[i].nRead) << i;
    poRAT->SetValue(0, 0, 128);
    double dfStored = 0;
    ASSERT_EQ(VUQFSeekL(hHFA->fpFile, nOffset, SEEK_SET), 0);
    ASSERT_EQ(VUQFReadL(&dfStored, 8, 1, hHFA->fpFile), 1u);
    EXPECT_DOUBLE_EQ(dfStored, 128 / 255.0);

    /* Rows by value through minimum and maximum columns. */
    const double adfRanges[3][2] = {{0, 9}, {10, 19}, {20, 29}};
    poRAT->SetRowCount(3);
    for (int i = 0; i < 3; i++)
    {
        poRAT->SetValue(i, 1, adfRanges[i][0]);
        poRAT->SetValue(i, 2, adfRanges[i][1]);
    }
    EXPECT_EQ(poRAT->GetRowOfValue(15.0), 1);
    EXPECT_EQ(poRAT->GetRowOfValue(35.0), -1);
    EXPECT_EQ(poRAT->GetRowOfValue(0), 0);

    /* Linear binning. */
    poRAT->SetRowCount(5);
    ASSERT_EQ(poRAT->SetLinearBinning(10, 2), QE_None);
    const struct
    {
        double dfValue;
        int nRow;
    } asBins[] = {{13.9, 1}, {9.99, -1}, {20, -1}, {10, 0}, {19.99, 4}};
    for (const auto &s : asBins)
        EXPECT_EQ(poRAT->GetRowOfValue(s.dfValue), s.nRow) << s.dfValue;

    /* Statistics columns leave the view but not the file. */
    poRAT->RemoveStatistics();
    EXPECT_EQ(poRAT->GetColumnCount(), 1);
    poDS.reset();

    poDS = OpenDS(osPath);
    ASSERT_NE(poDS, nullptr);
    poRAT = poDS->GetRasterBand(1)->GetDefaultRAT();
    EXPECT_EQ(poRAT->GetColumnCount(), 3);
    double dfRow0 = 0, dfBin = 0;
    ASSERT_TRUE(poRAT->GetLinearBinning(&dfRow0, &dfBin));
    EXPECT_DOUBLE_EQ(dfRow0, 10);
    EXPECT_DOUBLE_EQ(dfBin, 2);

    std::unique_ptr<VOXARasterAttributeTable> poClone(poRAT->Clone());
    ASSERT_NE(poClone, nullptr);
    EXPECT_EQ(poClone->GetRowCount(), 5);
    EXPECT_EQ(poClone->GetValueAsInt(0, 0), 128);
    EXPECT_DOUBLE_EQ(poClone->GetValueAsDouble(2, 2), 29);
}

TEST(HFADriverRAT, ColourTableCutToTheAttributeTable)
{
    ScratchDir oDir("hfa_rat_pct");
    const std::string osPath = oDir / "pct.img";
    {
        DatasetPtr poDS(HFADriver()->Create(osPath.c_str(), 8, 8, 1, VDT_Byte,
                                            nullptr));
        ASSERT_NE(poDS, nullptr);
        VOXADefaultRasterAttributeTable oRAT;
        oRAT.CreateColumn("Value", VRFT_Integer, VRFU_Generic);
        oRAT.SetRowCount(10);
        ASSERT_EQ(poDS->GetRasterBand(1)->SetDefaultRAT(&oRAT), QE_None);

        VOXAColorTable oCT;
        for (int i = 0; i < 256; i++)
        {
            const short n = i < 10 ? static_cast<short>(i * 20) : 0;
            VOXAColorEntry s = {n, n, n, 255};
            oCT.SetColorEntry(i, &s);
        }
        ASSERT_EQ(poDS->GetRasterBand(1)->SetColorTable(&oCT), QE_None);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetColorTable()->GetColorEntryCount(),
                  256);
    }
    HFAHandle hHFA = HFAOpen(osPath.c_str(), "r");
    ASSERT_NE(hHFA, nullptr);
    int nColors = 0;
    double *apadf[5];
    ASSERT_EQ(HFAGetPCT(hHFA, 1, &nColors, &apadf[0], &apadf[1], &apadf[2],
                        &apadf[3], &apadf[4]),
              QE_None);
    EXPECT_EQ(nColors, 10);
    EXPECT_DOUBLE_EQ(apadf[0][9], 180 / 255.0);
    HFAClose(hHFA);

    /* A read-only band refuses a colour table. */
    DatasetPtr poDS = OpenDS(osPath);
    ReportCatcher oCatcher(DebugReports::Drop);
    VOXAColorTable oCT;
    EXPECT_EQ(poDS->GetRasterBand(1)->SetColorTable(&oCT), QE_Failure);
    EXPECT_TRUE(oCatcher.Has("Unable to set color table on read-only file."));
}

TEST(HFADriverRAT, ColourTableValuesFromTheFile)
{
    ScratchDir oDir("hfa_rat_pctvalues");
    const std::string osPath = oDir / "values.img";
    HFAHandle hHFA = HFACreate(osPath.c_str(), 4, 4, 1, EPT_u8, nullptr);
    ASSERT_NE(hHFA, nullptr);
    double adfRed[4] = {1.0, 0.5, -0.1, NAN};
    double adfOther[4] = {0, 0, 0, 1};
    ASSERT_EQ(HFASetPCT(hHFA, 1, 4, adfRed, adfOther, adfOther, adfOther),
              QE_None);
    ASSERT_EQ(HFAClose(hHFA), 0);

    RegisterDrivers();
    DatasetPtr poDS = OpenDS(osPath);
    ASSERT_NE(poDS, nullptr);
    VOXAColorTable *poCT = poDS->GetRasterBand(1)->GetColorTable();
    ASSERT_NE(poCT, nullptr);
    ASSERT_EQ(poCT->GetColorEntryCount(), 4);
    const short anExpected[4] = {255, 128, 0, 255};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(poCT->GetColorEntry(i)->component1, anExpected[i]) << i;
    EXPECT_EQ(poCT->GetColorEntry(3)->component4, 255);
}

TEST(HFADriverRAT, HistogramItemsFromStatisticsAndUniqueBins)
{
    ScratchDir oDir("hfa_rat_histo");
    const std::string osPath = oDir / "histo.img";
    {
        DatasetPtr poDS(HFADriver()->Create(osPath.c_str(), 8, 8, 1, VDT_Byte,
                                            nullptr));
        ASSERT_NE(poDS, nullptr);
        poDS->GetRasterBand(1)->SetMetadataItem("STATISTICS_HISTOMIN", "0");
        poDS->GetRasterBand(1)->SetMetadataItem("STATISTICS_HISTOMAX", "2");
        poDS->GetRasterBand(1)->SetMetadataItem("STATISTICS_HISTONUMBINS",
                                                "3");
        poDS->GetRasterBand(1)->SetMetadataItem("STATISTICS_HISTOBINVALUES",
                                                "5|6|7|");
        poDS->GetRasterBand(1)->SetMetadataItem("LAYER_TYPE", "athematic");
    }
    VUQUnlink((osPath + ".aux.xml").c_str());
    DatasetPtr poDS = OpenDS(osPath);
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    double dfMin = 0, dfMax = 0;
    int nBuckets = 0;
    uint64_t *panHisto = nullptr;
    ASSERT_EQ(poBand->GetDefaultHistogram(&dfMin, &dfMax, &nBuckets, &panHisto,
                                          FALSE, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(nBuckets, 3);
    EXPECT_DOUBLE_EQ(dfMin, -0.5);
    EXPECT_DOUBLE_EQ(dfMax, 2.5);
    ASSERT_NE(panHisto, nullptr);
    EXPECT_EQ(panHisto[2], 7u);
    VUQFree(panHisto);
    EXPECT_EQ(poBand->GetDefaultRAT()->GetTableType(), VRATT_Athematic);
    poDS.reset();

    /* Any other layer type makes the table thematic. */
    {
        DatasetPtr poUpd = OpenDS(osPath, true);
        ASSERT_NE(poUpd, nullptr);
        poUpd->GetRasterBand(1)->SetMetadataItem("LAYER_TYPE", "thematic");
    }
    VUQUnlink((osPath + ".aux.xml").c_str());
    poDS = OpenDS(osPath);
    EXPECT_STREQ(poDS->GetRasterBand(1)->GetMetadataItem("LAYER_TYPE"),
                 "thematic");
    EXPECT_EQ(poDS->GetRasterBand(1)->GetDefaultRAT()->GetTableType(),
              VRATT_Thematic);
}

}  // namespace
