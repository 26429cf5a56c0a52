// Raster attribute tables: the in-memory table, value lookup, colour-table
// conversion, the XML and JSON forms and the flat interface.
#include "voxa_rat.h"

#include "voxa_test_support.h"

#include "qox_conv.h"
#include "qox_minixml.h"

#include <json-c/json.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{

using voxatest::ErrorCollector;

void ExpectSameTable(const VOXARasterAttributeTable &a,
                     const VOXARasterAttributeTable &b)
{
    ASSERT_EQ(a.GetColumnCount(), b.GetColumnCount());
    ASSERT_EQ(a.GetRowCount(), b.GetRowCount());
    EXPECT_EQ(a.GetTableType(), b.GetTableType());
    double dfMinA = 0, dfSizeA = 0, dfMinB = 0, dfSizeB = 0;
    EXPECT_EQ(a.GetLinearBinning(&dfMinA, &dfSizeA),
              b.GetLinearBinning(&dfMinB, &dfSizeB));
    EXPECT_EQ(dfMinA, dfMinB);
    EXPECT_EQ(dfSizeA, dfSizeB);
    for (int iCol = 0; iCol < a.GetColumnCount(); ++iCol)
    {
        EXPECT_STREQ(a.GetNameOfCol(iCol), b.GetNameOfCol(iCol));
        EXPECT_EQ(a.GetTypeOfCol(iCol), b.GetTypeOfCol(iCol));
        EXPECT_EQ(a.GetUsageOfCol(iCol), b.GetUsageOfCol(iCol));
        for (int iRow = 0; iRow < a.GetRowCount(); ++iRow)
        {
            if (a.GetTypeOfCol(iCol) == VRFT_Real)
                EXPECT_EQ(a.GetValueAsDouble(iRow, iCol),
                          b.GetValueAsDouble(iRow, iCol))
                    << iRow << "," << iCol;
            else
                EXPECT_STREQ(a.GetValueAsString(iRow, iCol),
                             b.GetValueAsString(iRow, iCol))
                    << iRow << "," << iCol;
        }
    }
}

/* A table with every column type, values that need the full precision,
 * an empty string, and text that XML must escape. */
VOXADefaultRasterAttributeTable MakeMixedTable()
{
    VOXADefaultRasterAttributeTable oRAT;
    oRAT.CreateColumn("Value", VRFT_Integer, VRFU_MinMax);
    oRAT.CreateColumn("Area", VRFT_Real, VRFU_Generic);
    oRAT.CreateColumn("Class", VRFT_String, VRFU_Name);
    oRAT.CreateColumn("Count", VRFT_Integer, VRFU_PixelCount);
    const struct
    {
        int nValue;
        double dfArea;
        const char *pszClass;
        int nCount;
    } aoRows[] = {{-3, 0.1, "water & <ice>", 12},
                  {7, 1.0 / 3.0, "", 0},
                  {2147483647, -1.5e300, "forest \"old\"", -2147483647 - 1}};
    int iRow = 0;
    for (const auto &r : aoRows)
    {
        oRAT.SetValue(iRow, 0, r.nValue);
        oRAT.SetValue(iRow, 1, r.dfArea);
        oRAT.SetValue(iRow, 2, r.pszClass);
        oRAT.SetValue(iRow, 3, r.nCount);
        ++iRow;
    }
    return oRAT;
}

TEST(RAT, InitializeFromColorTable)
{
    VOXAColorTable oCT;
    for (short i = 0; i < 3; ++i)
    {
        VOXAColorEntry e = {static_cast<short>(10 * i),
                            static_cast<short>(10 * i + 1),
                            static_cast<short>(10 * i + 2),
                            static_cast<short>(255 - i)};
        oCT.SetColorEntry(i, &e);
    }
    VOXADefaultRasterAttributeTable oRAT;
    ASSERT_EQ(oRAT.InitializeFromColorTable(&oCT), QE_None);
    ASSERT_EQ(oRAT.GetColumnCount(), 5);
    const char *apszNames[] = {"Value", "Red", "Green", "Blue", "Alpha"};
    const VOXARATFieldUsage aeUsages[] = {VRFU_MinMax, VRFU_Red, VRFU_Green,
                                          VRFU_Blue, VRFU_Alpha};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(oRAT.GetNameOfCol(i), apszNames[i]);
        EXPECT_EQ(oRAT.GetUsageOfCol(i), aeUsages[i]);
        EXPECT_EQ(oRAT.GetTypeOfCol(i), VRFT_Integer);
    }
    ASSERT_EQ(oRAT.GetRowCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(oRAT.GetValueAsInt(i, 0), i);
        EXPECT_EQ(oRAT.GetValueAsInt(i, 1), 10 * i);
        EXPECT_EQ(oRAT.GetValueAsInt(i, 3), 10 * i + 2);
        EXPECT_EQ(oRAT.GetValueAsInt(i, 4), 255 - i);
    }
    double dfRow0Min = -1, dfBinSize = -1;
    EXPECT_TRUE(oRAT.GetLinearBinning(&dfRow0Min, &dfBinSize));
    EXPECT_EQ(dfRow0Min, 0.0);
    EXPECT_EQ(dfBinSize, 1.0);
    EXPECT_EQ(oRAT.GetRowOfValue(1.7), 1);
    EXPECT_EQ(oRAT.GetRowOfValue(3.0), -1);
    EXPECT_EQ(oRAT.GetRowOfValue(-0.1), -1);
    EXPECT_EQ(oRAT.GetRowOfValue(std::nan("")), -1);
    EXPECT_EQ(oRAT.GetRowOfValue(1e300), -1);

    // Back to a colour table, entry by entry.
    std::unique_ptr<VOXAColorTable> poBack(oRAT.TranslateToColorTable());
    ASSERT_NE(poBack, nullptr);
    EXPECT_TRUE(poBack->IsSame(&oCT));

    ErrorCollector oErrors;
    EXPECT_EQ(oRAT.InitializeFromColorTable(&oCT), QE_Failure);
    EXPECT_TRUE(oErrors.Has(
        QE_Failure, QOXE_Generic,
        "Raster Attribute Table not empty in InitializeFromColorTable()"));
    EXPECT_EQ(oRAT.GetRowCount(), 3);

    // A table that is not RGB gives rows whose colours stay 0.
    VOXAColorTable oGray(VPI_Gray);
    VOXAColorEntry g = {5, 5, 5, 255};
    oGray.SetColorEntry(1, &g);
    VOXADefaultRasterAttributeTable oFromGray;
    ASSERT_EQ(oFromGray.InitializeFromColorTable(&oGray), QE_None);
    EXPECT_EQ(oFromGray.GetValueAsInt(1, 0), 1);
    EXPECT_EQ(oFromGray.GetValueAsInt(1, 1), 0);
}

TEST(RAT, RowOfValueByMinMaxColumns)
{
    VOXADefaultRasterAttributeTable oRAT;
    oRAT.CreateColumn("Min", VRFT_Real, VRFU_Min);
    oRAT.CreateColumn("Max", VRFT_Real, VRFU_Max);
    oRAT.SetValue(0, 0, 0.0);
    oRAT.SetValue(0, 1, 9.99);
    oRAT.SetValue(1, 0, 10.0);
    oRAT.SetValue(1, 1, 20.0);
    const struct
    {
        double dfValue;
        int nRow;
    } aoCases[] = {{5, 0}, {15, 1}, {25, -1}, {-1, -1}, {10, 1}, {9.995, -1},
                   {20, 1}};
    for (const auto &c : aoCases)
        EXPECT_EQ(oRAT.GetRowOfValue(c.dfValue), c.nRow) << c.dfValue;
    EXPECT_EQ(oRAT.GetRowOfValue(15), 1);

    // Without bound columns there is no row.
    VOXADefaultRasterAttributeTable oNoBounds;
    oNoBounds.CreateColumn("Name", VRFT_String, VRFU_Name);
    oNoBounds.SetValue(0, 0, "x");
    EXPECT_EQ(oNoBounds.GetRowOfValue(0.0), -1);

    // A string maximum column is ignored: the first row whose minimum is
    // not above the value wins.
    VOXADefaultRasterAttributeTable oStrMax;
    oStrMax.CreateColumn("Min", VRFT_Integer, VRFU_Min);
    oStrMax.CreateColumn("Max", VRFT_String, VRFU_Max);
    oStrMax.SetValue(0, 0, 100);
    oStrMax.SetValue(1, 0, 3);
    EXPECT_EQ(oStrMax.GetRowOfValue(50.0), 1);

    // A column added after a lookup takes part in the next one.
    VOXADefaultRasterAttributeTable oLate;
    oLate.CreateColumn("Name", VRFT_String, VRFU_Name);
    oLate.SetValue(0, 0, "a");
    EXPECT_EQ(oLate.GetRowOfValue(4.0), -1);
    oLate.CreateColumn("Value", VRFT_Integer, VRFU_MinMax);
    oLate.SetValue(0, 1, 4);
    EXPECT_EQ(oLate.GetRowOfValue(4.0), 0);
}

TEST(RAT, ValueConversionsAndIndexChecks)
{
    VOXADefaultRasterAttributeTable oRAT;
    oRAT.CreateColumn("I", VRFT_Integer, VRFU_Generic);
    oRAT.CreateColumn("R", VRFT_Real, VRFU_Generic);
    oRAT.CreateColumn("S", VRFT_String, VRFU_Generic);
    oRAT.SetRowCount(2);
    for (int iCol = 0; iCol < 3; ++iCol)
        EXPECT_STREQ(oRAT.GetValueAsString(1, iCol), iCol == 2 ? "" : "0");

    oRAT.SetValue(0, 0, 3.7);
    oRAT.SetValue(0, 1, 0.1);
    oRAT.SetValue(0, 2, 3.7);
    EXPECT_EQ(oRAT.GetValueAsInt(0, 0), 3);
    EXPECT_STREQ(oRAT.GetValueAsString(0, 1), "0.1");
    EXPECT_STREQ(oRAT.GetValueAsString(0, 2), "3.7");
    EXPECT_EQ(oRAT.GetValueAsDouble(0, 2), 3.7);
    EXPECT_EQ(oRAT.GetValueAsInt(0, 2), 3);

    oRAT.SetValue(1, 0, -3.7);
    EXPECT_EQ(oRAT.GetValueAsInt(1, 0), -3);
    oRAT.SetValue(1, 0, 1e20);  // saturates instead of overflowing
    EXPECT_EQ(oRAT.GetValueAsInt(1, 0), 2147483647);
    oRAT.SetValue(1, 1, -2.9);
    EXPECT_EQ(oRAT.GetValueAsInt(1, 1), -2);
    oRAT.SetValue(1, 1, 42);
    EXPECT_STREQ(oRAT.GetValueAsString(1, 1), "42");
    oRAT.SetValue(1, 2, 42);
    EXPECT_STREQ(oRAT.GetValueAsString(1, 2), "42");
    oRAT.SetValue(1, 0, "17xyz");
    EXPECT_EQ(oRAT.GetValueAsInt(1, 0), 17);
    oRAT.SetValue(1, 1, "2.5");
    EXPECT_EQ(oRAT.GetValueAsDouble(1, 1), 2.5);
    oRAT.SetValue(1, 2, 1.0 / 3.0);
    EXPECT_STREQ(oRAT.GetValueAsString(1, 2), "0.333333333333333");
    oRAT.SetValue(1, 0, 1234);
    EXPECT_STREQ(oRAT.GetValueAsString(1, 0), "1234");

    // Appending by writing the row after the last one.
    oRAT.SetValue(2, 2, "appended");
    EXPECT_EQ(oRAT.GetRowCount(), 3);
    EXPECT_EQ(oRAT.GetValueAsInt(2, 0), 0);

    ErrorCollector oErrors;
    oRAT.SetValue(4, 0, 1);
    EXPECT_EQ(oRAT.GetRowCount(), 3);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "iRow (4) out of range."));
    EXPECT_EQ(oRAT.GetValueAsInt(0, 3), 0);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "iField (3) out of range."));
    // The field is checked before the row.
    EXPECT_STREQ(oRAT.GetValueAsString(-1, -2), "");
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "iField (-2) out of range."));
    EXPECT_FALSE(oErrors.Has(QE_Failure, QOXE_Generic, "iRow (-1) out of range."));
    EXPECT_EQ(oRAT.GetValueAsDouble(-1, 0), 0.0);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "iRow (-1) out of range."));

    EXPECT_STREQ(oRAT.GetNameOfCol(9), "");
    EXPECT_EQ(oRAT.GetUsageOfCol(9), VRFU_Generic);
    EXPECT_EQ(oRAT.GetTypeOfCol(-1), VRFT_Integer);

    // Shrinking and growing keep the remaining values.
    oRAT.SetRowCount(1);
    oRAT.SetRowCount(2);
    EXPECT_EQ(oRAT.GetValueAsInt(0, 0), 3);
    EXPECT_STREQ(oRAT.GetValueAsString(1, 2), "");
    oRAT.SetRowCount(-5);
    EXPECT_EQ(oRAT.GetRowCount(), 2);

    EXPECT_EQ(oRAT.ChangesAreWrittenToFile(), 0);
}

TEST(RAT, ColumnsAndStatisticsRemoval)
{
    VOXADefaultRasterAttributeTable oRAT;
    oRAT.CreateColumn("Red", VRFT_Real, VRFU_Red);
    EXPECT_EQ(oRAT.GetTypeOfCol(0), VRFT_Integer);
    oRAT.SetValue(0, 0, 12.9);
    EXPECT_EQ(oRAT.GetValueAsInt(0, 0), 12);

    VOXADefaultRasterAttributeTable oStats;
    oStats.CreateColumn("Value", VRFT_Integer, VRFU_MinMax);
    oStats.CreateColumn("Histogram", VRFT_Real, VRFU_Generic);
    oStats.CreateColumn("Count", VRFT_Integer, VRFU_PixelCount);
    oStats.CreateColumn("Name", VRFT_String, VRFU_Name);
    oStats.CreateColumn("Lo", VRFT_Real, VRFU_Min);
    oStats.CreateColumn("Hi", VRFT_Real, VRFU_Max);
    oStats.CreateColumn("RMin", VRFT_Integer, VRFU_RedMin);
    oStats.CreateColumn("AMax", VRFT_Integer, VRFU_AlphaMax);
    oStats.CreateColumn("histogram", VRFT_Real, VRFU_Generic);
    oStats.SetValue(0, 0, 5);
    oStats.SetValue(0, 3, "five");
    oStats.SetValue(0, 4, 100.0);
    // The bound column is in use before the removal...
    EXPECT_EQ(oStats.GetRowOfValue(5.0), -1);
    oStats.RemoveStatistics();
    ASSERT_EQ(oStats.GetColumnCount(), 3);
    EXPECT_STREQ(oStats.GetNameOfCol(0), "Value");
    EXPECT_STREQ(oStats.GetNameOfCol(1), "Name");
    EXPECT_STREQ(oStats.GetNameOfCol(2), "histogram");
    EXPECT_STREQ(oStats.GetValueAsString(0, 1), "five");
    // ...and the next lookup uses what is left.
    EXPECT_EQ(oStats.GetRowOfValue(5.0), 0);
}

TEST(RAT, TranslateToColorTable)
{
    VOXADefaultRasterAttributeTable oRAT;
    oRAT.CreateColumn("Value", VRFT_Integer, VRFU_MinMax);
    oRAT.CreateColumn("R", VRFT_Integer, VRFU_Red);
    oRAT.CreateColumn("G", VRFT_Integer, VRFU_Green);
    EXPECT_EQ(oRAT.TranslateToColorTable(), nullptr);  // no blue column
    oRAT.CreateColumn("B", VRFT_Integer, VRFU_Blue);
    EXPECT_EQ(oRAT.TranslateToColorTable(), nullptr);  // no rows
    const int anValues[] = {0, 5, 70000};
    for (int i = 0; i < 3; ++i)
    {
        oRAT.SetValue(i, 0, anValues[i]);
        oRAT.SetValue(i, 1, 10 + i);
        oRAT.SetValue(i, 2, 20 + i);
        oRAT.SetValue(i, 3, 30 + i);
    }
    std::unique_ptr<VOXAColorTable> poCT(oRAT.TranslateToColorTable());
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poCT->GetPaletteInterpretation(), VPI_RGB);
    EXPECT_EQ(poCT->GetColorEntryCount(), 65535);
    const VOXAColorEntry *p0 = poCT->GetColorEntry(0);
    EXPECT_EQ(p0->component1, 10);
    EXPECT_EQ(p0->component4, 255);
    const VOXAColorEntry *p5 = poCT->GetColorEntry(5);
    EXPECT_EQ(p5->component3, 31);
    EXPECT_EQ(p5->component4, 255);
    for (int i : {1, 4, 6, 65534})
    {
        const VOXAColorEntry *p = poCT->GetColorEntry(i);
        EXPECT_EQ(p->component1, 0) << i;
        EXPECT_EQ(p->component4, 0) << i;
    }

    // An explicit count, and an alpha column.
    oRAT.CreateColumn("A", VRFT_Integer, VRFU_Alpha);
    oRAT.SetValue(1, 4, 77);
    poCT.reset(oRAT.TranslateToColorTable(7));
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poCT->GetColorEntryCount(), 7);
    EXPECT_EQ(poCT->GetColorEntry(5)->component4, 77);

    // Only negative maxima: no usable count.
    VOXADefaultRasterAttributeTable oNeg;
    oNeg.CreateColumn("Max", VRFT_Integer, VRFU_Max);
    oNeg.CreateColumn("R", VRFT_Integer, VRFU_Red);
    oNeg.CreateColumn("G", VRFT_Integer, VRFU_Green);
    oNeg.CreateColumn("B", VRFT_Integer, VRFU_Blue);
    oNeg.SetValue(0, 0, -5);
    EXPECT_EQ(oNeg.TranslateToColorTable(), nullptr);
}

TEST(RAT, ValuesIO)
{
    VOXADefaultRasterAttributeTable oRAT;
    oRAT.CreateColumn("I", VRFT_Integer, VRFU_Generic);
    oRAT.CreateColumn("S", VRFT_String, VRFU_Generic);
    oRAT.SetRowCount(4);
    int anIn[] = {1, 2, 3};
    EXPECT_EQ(oRAT.ValuesIO(VF_Write, 0, 1, 3, anIn), QE_None);
    double adfOut[4] = {-1, -1, -1, -1};
    EXPECT_EQ(oRAT.ValuesIO(VF_Read, 0, 0, 4, adfOut), QE_None);
    EXPECT_EQ(adfOut[0], 0);
    EXPECT_EQ(adfOut[3], 3);

    char *apszIn[] = {const_cast<char *>("a"), const_cast<char *>("b")};
    EXPECT_EQ(oRAT.ValuesIO(VF_Write, 1, 2, 2, apszIn), QE_None);
    char *apszOut[2] = {nullptr, nullptr};
    EXPECT_EQ(oRAT.ValuesIO(VF_Read, 1, 2, 2, apszOut), QE_None);
    EXPECT_STREQ(apszOut[0], "a");
    EXPECT_STREQ(apszOut[1], "b");
    VUQFree(apszOut[0]);
    VUQFree(apszOut[1]);
    // Integers read from a string column.
    int anOut[2] = {-1, -1};
    EXPECT_EQ(oRAT.ValuesIO(VF_Read, 1, 0, 2, anOut), QE_None);
    EXPECT_EQ(anOut[0], 0);

    ErrorCollector oErrors;
    int anBig[5] = {};
    EXPECT_EQ(oRAT.ValuesIO(VF_Write, 0, 0, 5, anBig), QE_Failure);
    EXPECT_EQ(oRAT.ValuesIO(VF_Read, 0, 3, 2, adfOut), QE_Failure);
    EXPECT_EQ(oRAT.ValuesIO(VF_Read, 0, -1, 2, adfOut), QE_Failure);
    EXPECT_EQ(oRAT.GetRowCount(), 4);
    EXPECT_EQ(oRAT.GetValueAsInt(3, 0), 3);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
}

TEST(RAT, XMLFormRoundTrip)
{
    VOXADefaultRasterAttributeTable oEmpty;
    EXPECT_EQ(oEmpty.Serialize(), nullptr);

    // The simple table of one MinMax column: structure of the tree.
    VOXADefaultRasterAttributeTable oSimple;
    oSimple.CreateColumn("Value", VRFT_Integer, VRFU_MinMax);
    oSimple.SetValue(0, 0, 4);
    oSimple.SetValue(1, 0, 9);
    QOXXMLNode *psTree = oSimple.Serialize();
    ASSERT_NE(psTree, nullptr);
    char *pszText = QOXSerializeXMLTree(psTree);
    EXPECT_STREQ(pszText,
                 "<VOXARasterAttributeTable tableType=\"thematic\">\n"
                 "  <FieldDefn index=\"0\">\n"
                 "    <Name>Value</Name>\n"
                 "    <Type>0</Type>\n"
                 "    <Usage>5</Usage>\n"
                 "  </FieldDefn>\n"
                 "  <Row index=\"0\">\n"
                 "    <F>4</F>\n"
                 "  </Row>\n"
                 "  <Row index=\"1\">\n"
                 "    <F>9</F>\n"
                 "  </Row>\n"
                 "</VOXARasterAttributeTable>\n");
    VUQFree(pszText);
    VOXADefaultRasterAttributeTable oSimpleBack;
    EXPECT_EQ(oSimpleBack.XMLInit(psTree, nullptr), QE_None);
    ExpectSameTable(oSimple, oSimpleBack);
    QOXDestroyXMLNode(psTree);

    // Every type, binning, athematic, through the text form.
    VOXADefaultRasterAttributeTable oRAT = MakeMixedTable();
    oRAT.SetLinearBinning(-0.25, 0.1);
    oRAT.SetTableType(VRATT_Athematic);
    psTree = oRAT.Serialize();
    ASSERT_NE(psTree, nullptr);
    EXPECT_STREQ(QOXGetXMLValue(psTree, "Row0Min", ""), "-0.25");
    EXPECT_STREQ(QOXGetXMLValue(psTree, "BinSize", ""), "0.1");
    EXPECT_STREQ(QOXGetXMLValue(psTree, "tableType", ""), "athematic");
    pszText = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    QOXXMLNode *psParsed = QOXParseXMLString(pszText);
    VUQFree(pszText);
    ASSERT_NE(psParsed, nullptr);
    VOXADefaultRasterAttributeTable oBack;
    EXPECT_EQ(oBack.XMLInit(psParsed, "/unused"), QE_None);
    QOXDestroyXMLNode(psParsed);
    ExpectSameTable(oRAT, oBack);
    EXPECT_STREQ(oBack.GetValueAsString(0, 2), "water & <ice>");
    EXPECT_EQ(oBack.GetValueAsDouble(1, 1), 1.0 / 3.0);
}

TEST(RAT, XMLInitFromHandWrittenText)
{
    // Case-insensitive names, elements for the binning, defaults for what is
    // missing, rows appended in order, a row beyond the end refused, and a
    // column type outside the enumeration holding nothing.
    const char *pszXML =
        "<voxarasterattributetable tabletype='ATHEMATIC'>"
        "<Row0Min>10</Row0Min><BinSize>2.5</BinSize>"
        "<fielddefn><Name>A</Name><Type>0</Type></fielddefn>"
        "<FIELDDEFN><Usage>2</Usage></FIELDDEFN>"
        "<FieldDefn><Name>Odd</Name><Type>7</Type><Usage>99</Usage></FieldDefn>"
        "<row index='0'><f>1</f><F>1.5</F><F>x</F></row>"
        "<Row><F>2</F><F/></Row>"
        "<Row index='1'><F>3</F><F>4e1</F></Row>"
        "<Row index='5'><F>9</F></Row>"
        "</voxarasterattributetable>";
    QOXXMLNode *psTree = QOXParseXMLString(pszXML);
    ASSERT_NE(psTree, nullptr);
    VOXADefaultRasterAttributeTable oRAT;
    ErrorCollector oErrors;
    EXPECT_EQ(oRAT.XMLInit(psTree, nullptr), QE_None);
    QOXDestroyXMLNode(psTree);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "iRow (5) out of range."));

    EXPECT_EQ(oRAT.GetTableType(), VRATT_Athematic);
    double dfRow0Min = 0, dfBinSize = 0;
    ASSERT_TRUE(oRAT.GetLinearBinning(&dfRow0Min, &dfBinSize));
    EXPECT_EQ(dfRow0Min, 10.0);
    EXPECT_EQ(dfBinSize, 2.5);
    ASSERT_EQ(oRAT.GetColumnCount(), 3);
    EXPECT_STREQ(oRAT.GetNameOfCol(1), "");
    EXPECT_EQ(oRAT.GetTypeOfCol(1), VRFT_Real);
    EXPECT_EQ(oRAT.GetUsageOfCol(1), VRFU_Name);
    ASSERT_EQ(oRAT.GetRowCount(), 2);
    // Row 0 was written twice: by index 0 and by the row without index.
    EXPECT_EQ(oRAT.GetValueAsInt(0, 0), 2);
    EXPECT_EQ(oRAT.GetValueAsDouble(0, 1), 0.0);
    EXPECT_EQ(oRAT.GetValueAsInt(1, 0), 3);
    EXPECT_EQ(oRAT.GetValueAsDouble(1, 1), 40.0);
    EXPECT_STREQ(oRAT.GetValueAsString(0, 2), "");
    EXPECT_EQ(oRAT.GetValueAsDouble(0, 2), 0.0);
    // The unknown codes are kept, and written back as they came.
    EXPECT_EQ(static_cast<int>(oRAT.GetTypeOfCol(2)), 7);
    EXPECT_EQ(static_cast<int>(oRAT.GetUsageOfCol(2)), 99);
    QOXXMLNode *psBack = oRAT.Serialize();
    ASSERT_NE(psBack, nullptr);
    const QOXXMLNode *psOdd = QOXGetXMLNode(psBack, "FieldDefn");
    for (int i = 0; i < 2 && psOdd != nullptr; ++i)
        psOdd = psOdd->psNextSibling;
    ASSERT_NE(psOdd, nullptr);
    EXPECT_STREQ(QOXGetXMLValue(psOdd, "Type", ""), "7");
    EXPECT_STREQ(QOXGetXMLValue(psOdd, "Usage", ""), "99");
    QOXDestroyXMLNode(psBack);
}

/* Rebuilds a table from its JSON form, independently of the library's own
 * code paths, so that the JSON form can be compared with the source. */
void TableFromJSON(json_object *poObj, VOXADefaultRasterAttributeTable &oRAT)
{
    json_object *poVal = nullptr;
    if (json_object_object_get_ex(poObj, "row0Min", &poVal))
    {
        json_object *poSize = nullptr;
        ASSERT_TRUE(json_object_object_get_ex(poObj, "binSize", &poSize));
        oRAT.SetLinearBinning(json_object_get_double(poVal),
                              json_object_get_double(poSize));
    }
    ASSERT_TRUE(json_object_object_get_ex(poObj, "tableType", &poVal));
    oRAT.SetTableType(strcmp(json_object_get_string(poVal), "athematic") == 0
                          ? VRATT_Athematic
                          : VRATT_Thematic);
    json_object *poDefns = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(poObj, "fieldDefn", &poDefns));
    for (size_t i = 0; i < json_object_array_length(poDefns); ++i)
    {
        json_object *poDefn = json_object_array_get_idx(poDefns, i);
        json_object *poName, *poType, *poUsage, *poIndex;
        ASSERT_TRUE(json_object_object_get_ex(poDefn, "index", &poIndex));
        EXPECT_EQ(json_object_get_int(poIndex), static_cast<int>(i));
        ASSERT_TRUE(json_object_object_get_ex(poDefn, "name", &poName));
        ASSERT_TRUE(json_object_object_get_ex(poDefn, "type", &poType));
        ASSERT_TRUE(json_object_object_get_ex(poDefn, "usage", &poUsage));
        oRAT.CreateColumn(
            json_object_get_string(poName),
            static_cast<VOXARATFieldType>(json_object_get_int(poType)),
            static_cast<VOXARATFieldUsage>(json_object_get_int(poUsage)));
    }
    json_object *poRows = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(poObj, "row", &poRows));
    for (size_t i = 0; i < json_object_array_length(poRows); ++i)
    {
        json_object *poRow = json_object_array_get_idx(poRows, i);
        json_object *poIndex, *poF;
        ASSERT_TRUE(json_object_object_get_ex(poRow, "index", &poIndex));
        ASSERT_TRUE(json_object_object_get_ex(poRow, "f", &poF));
        const int iRow = json_object_get_int(poIndex);
        for (size_t j = 0; j < json_object_array_length(poF); ++j)
        {
            json_object *poV = json_object_array_get_idx(poF, j);
            const int iCol = static_cast<int>(j);
            switch (json_object_get_type(poV))
            {
                case json_type_int:
                    EXPECT_EQ(oRAT.GetTypeOfCol(iCol), VRFT_Integer);
                    oRAT.SetValue(iRow, iCol, json_object_get_int(poV));
                    break;
                case json_type_double:
                    EXPECT_EQ(oRAT.GetTypeOfCol(iCol), VRFT_Real);
                    oRAT.SetValue(iRow, iCol, json_object_get_double(poV));
                    break;
                default:
                    EXPECT_EQ(oRAT.GetTypeOfCol(iCol), VRFT_String);
                    oRAT.SetValue(iRow, iCol, json_object_get_string(poV));
                    break;
            }
        }
    }
}

TEST(RAT, JSONForm)
{
    VOXADefaultRasterAttributeTable oEmpty;
    json_object *poEmpty = static_cast<json_object *>(oEmpty.SerializeJSON());
    ASSERT_NE(poEmpty, nullptr);
    EXPECT_EQ(json_object_object_length(poEmpty), 0);
    json_object_put(poEmpty);

    VOXADefaultRasterAttributeTable oRAT = MakeMixedTable();
    // Values that a decimal text of 16 places keeps exactly.
    oRAT.SetValue(1, 1, 0.0625);
    oRAT.SetValue(2, 1, -1.5e300);
    oRAT.SetLinearBinning(-0.5, 2.0);
    json_object *poObj = static_cast<json_object *>(oRAT.SerializeJSON());
    ASSERT_NE(poObj, nullptr);

    // Key order of the form.
    std::string osKeys;
    json_object_object_foreach(poObj, key, val)
    {
        (void)val;
        osKeys += std::string(key) + ",";
    }
    EXPECT_EQ(osKeys, "row0Min,binSize,tableType,fieldDefn,row,");

    // Through text, then rebuilt.
    const std::string osText =
        json_object_to_json_string_ext(poObj, JSON_C_TO_STRING_PLAIN);
    json_object_put(poObj);
    EXPECT_NE(osText.find("\"tableType\":\"thematic\""), std::string::npos)
        << osText;
    // Far beyond fixed notation: general notation.
    EXPECT_NE(osText.find("-1.50000000000000008e+300"), std::string::npos) << osText;
    json_object *poParsed = json_tokener_parse(osText.c_str());
    ASSERT_NE(poParsed, nullptr) << osText;
    VOXADefaultRasterAttributeTable oBack;
    TableFromJSON(poParsed, oBack);
    json_object_put(poParsed);
    ExpectSameTable(oRAT, oBack);

    // A table with rows but no column still lists both arrays.
    VOXADefaultRasterAttributeTable oRowsOnly;
    oRowsOnly.SetRowCount(2);
    poObj = static_cast<json_object *>(oRowsOnly.SerializeJSON());
    json_object *poRows = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(poObj, "row", &poRows));
    EXPECT_EQ(json_object_array_length(poRows), 2u);
    json_object_put(poObj);
}

TEST(RAT, CopiesAreDeep)
{
    VOXADefaultRasterAttributeTable oRAT = MakeMixedTable();
    std::unique_ptr<VOXARasterAttributeTable> poClone(oRAT.Clone());
    ExpectSameTable(oRAT, *poClone);
    poClone->SetValue(0, 2, "changed");
    EXPECT_STREQ(oRAT.GetValueAsString(0, 2), "water & <ice>");
}

TEST(RAT, FlatInterface)
{
    VOXARasterAttributeTableH hRAT = VOXACreateRasterAttributeTable();
    ASSERT_NE(hRAT, nullptr);
    EXPECT_EQ(VOXARATCreateColumn(hRAT, "Value", VRFT_Integer, VRFU_MinMax),
              QE_None);
    EXPECT_EQ(VOXARATCreateColumn(hRAT, "Name", VRFT_String, VRFU_Name),
              QE_None);
    VOXARATSetValueAsInt(hRAT, 0, 0, 3);
    VOXARATSetValueAsString(hRAT, 0, 1, "three");
    VOXARATSetValueAsDouble(hRAT, 1, 0, 8.9);
    EXPECT_EQ(VOXARATGetRowCount(hRAT), 2);
    EXPECT_EQ(VOXARATGetColumnCount(hRAT), 2);
    EXPECT_EQ(VOXARATGetValueAsInt(hRAT, 1, 0), 8);
    EXPECT_STREQ(VOXARATGetValueAsString(hRAT, 0, 1), "three");
    EXPECT_EQ(VOXARATGetValueAsDouble(hRAT, 0, 0), 3.0);
    EXPECT_STREQ(VOXARATGetNameOfCol(hRAT, 1), "Name");
    EXPECT_EQ(VOXARATGetTypeOfCol(hRAT, 1), VRFT_String);
    EXPECT_EQ(VOXARATGetUsageOfCol(hRAT, 1), VRFU_Name);
    EXPECT_EQ(VOXARATGetColOfUsage(hRAT, VRFU_Name), 1);
    EXPECT_EQ(VOXARATGetColOfUsage(hRAT, VRFU_Red), -1);
    EXPECT_EQ(VOXARATGetRowOfValue(hRAT, 8.0), 1);
    EXPECT_EQ(VOXARATSetTableType(hRAT, VRATT_Athematic), QE_None);
    EXPECT_EQ(VOXARATGetTableType(hRAT), VRATT_Athematic);
    EXPECT_EQ(VOXARATSetLinearBinning(hRAT, 1.0, 2.0), QE_None);
    double dfA = 0, dfB = 0;
    EXPECT_TRUE(VOXARATGetLinearBinning(hRAT, &dfA, &dfB));
    EXPECT_EQ(dfB, 2.0);
    int anValues[2] = {0, 0};
    EXPECT_EQ(VOXARATValuesIOAsInteger(hRAT, VF_Read, 0, 0, 2, anValues),
              QE_None);
    EXPECT_EQ(anValues[1], 8);
    double adfValues[1] = {5.5};
    EXPECT_EQ(VOXARATValuesIOAsDouble(hRAT, VF_Write, 0, 1, 1, adfValues),
              QE_None);
    char *apsz[1] = {nullptr};
    EXPECT_EQ(VOXARATValuesIOAsString(hRAT, VF_Read, 0, 1, 1, apsz), QE_None);
    EXPECT_STREQ(apsz[0], "5");
    VUQFree(apsz[0]);
    VOXARATSetRowCount(hRAT, 3);
    EXPECT_EQ(VOXARATGetRowCount(hRAT), 3);
    VOXARasterAttributeTableH hClone = VOXARATClone(hRAT);
    EXPECT_EQ(VOXARATGetRowCount(hClone), 3);
    VOXARATRemoveStatistics(hClone);
    EXPECT_EQ(VOXARATGetColumnCount(hClone), 2);
    json_object *poJSON = static_cast<json_object *>(VOXARATSerializeJSON(hClone));
    ASSERT_NE(poJSON, nullptr);
    json_object_put(poJSON);
    EXPECT_EQ(VOXARATChangesAreWrittenToFile(hClone), 0);
    VOXADestroyRasterAttributeTable(hClone);

    VOXAColorTableH hCT = VOXACreateColorTable(VPI_RGB);
    VOXAColorEntry e = {1, 2, 3, 4};
    VOXASetColorEntry(hCT, 1, &e);
    VOXARasterAttributeTableH hFromCT = VOXACreateRasterAttributeTable();
    EXPECT_EQ(VOXARATInitializeFromColorTable(hFromCT, hCT), QE_None);
    VOXAColorTableH hBack = VOXARATTranslateToColorTable(hFromCT, -1);
    ASSERT_NE(hBack, nullptr);
    EXPECT_EQ(VOXAGetColorEntryCount(hBack), 2);
    EXPECT_EQ(VOXAGetColorEntry(hBack, 1)->component3, 3);
    VOXADestroyColorTable(hBack);
    VOXADestroyColorTable(hCT);
    VOXADestroyRasterAttributeTable(hFromCT);

    // DumpReadable writes the XML text and a newline.
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    VOXARATDumpReadable(hRAT, fp);
    fflush(fp);
    rewind(fp);
    std::string osDump;
    char szBuf[256];
    while (fgets(szBuf, sizeof(szBuf), fp) != nullptr)
        osDump += szBuf;
    fclose(fp);
    EXPECT_EQ(osDump.compare(0, 26, "<VOXARasterAttributeTable "), 0) << osDump;
    EXPECT_EQ(osDump.substr(osDump.size() - 29),
              "</VOXARasterAttributeTable>\n\n");
    VOXADestroyRasterAttributeTable(hRAT);

    ErrorCollector oErrors;
    VOXADestroyRasterAttributeTable(nullptr);
    EXPECT_TRUE(oErrors.m_aoErrors.empty());
    const struct
    {
        const char *pszFunc;
        bool bOK;
    } aoCalls[] = {
        {"VOXARATGetColumnCount", VOXARATGetColumnCount(nullptr) == 0},
        {"VOXARATGetNameOfCol", VOXARATGetNameOfCol(nullptr, 0) == nullptr},
        {"VOXARATGetColOfUsage", VOXARATGetColOfUsage(nullptr, VRFU_Name) == 0},
        {"VOXARATGetValueAsString",
         VOXARATGetValueAsString(nullptr, 0, 0) == nullptr},
        {"VOXARATCreateColumn",
         VOXARATCreateColumn(nullptr, "x", VRFT_Integer, VRFU_Generic) ==
             QE_Failure},
        {"VOXARATSetTableType",
         VOXARATSetTableType(nullptr, VRATT_Thematic) == QE_Failure},
        {"VOXARATValuesIOAsDouble",
         VOXARATValuesIOAsDouble(nullptr, VF_Read, 0, 0, 0, nullptr) ==
             QE_Failure},
        {"VOXARATInitializeFromColorTable",
         VOXARATInitializeFromColorTable(nullptr, nullptr) == QE_Failure},
        {"VOXARATTranslateToColorTable",
         VOXARATTranslateToColorTable(nullptr, -1) == nullptr},
        {"VOXARATSerializeJSON", VOXARATSerializeJSON(nullptr) == nullptr},
        {"VOXARATClone", VOXARATClone(nullptr) == nullptr},
        {"VOXARATGetRowOfValue", VOXARATGetRowOfValue(nullptr, 1.0) == 0},
    };
    for (const auto &c : aoCalls)
    {
        EXPECT_TRUE(c.bOK) << c.pszFunc;
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                                std::string("Pointer 'hRAT' is NULL in '") +
                                    c.pszFunc + "'.\n"))
            << c.pszFunc;
    }
    VOXARATSetValueAsInt(nullptr, 0, 0, 1);
    VOXARATRemoveStatistics(nullptr);
    VOXARATDumpReadable(nullptr, nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hRAT' is NULL in 'VOXARATDumpReadable'.\n"));
}

}  // namespace
