// Colour tables: growth, ramps, comparison and the flat interface.
#include "voxa_colortable.h"

#include "voxa_test_support.h"

#include <gtest/gtest.h>

namespace
{

VOXAColorEntry Entry(short c1, short c2, short c3, short c4)
{
    VOXAColorEntry s;
    s.component1 = c1;
    s.component2 = c2;
    s.component3 = c3;
    s.component4 = c4;
    return s;
}

void ExpectEntry(const VOXAColorTable &oCT, int i, short c1, short c2, short c3,
                 short c4)
{
    const VOXAColorEntry *p = oCT.GetColorEntry(i);
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(p->component1, c1) << i;
    EXPECT_EQ(p->component2, c2) << i;
    EXPECT_EQ(p->component3, c3) << i;
    EXPECT_EQ(p->component4, c4) << i;
}

TEST(ColorTable, SetEntryGrowsWithZeroEntries)
{
    VOXAColorTable oCT;
    EXPECT_EQ(oCT.GetPaletteInterpretation(), VPI_RGB);
    const VOXAColorEntry e = Entry(1, 2, 3, 4);
    oCT.SetColorEntry(5, &e);
    EXPECT_EQ(oCT.GetColorEntryCount(), 6);
    for (int i = 0; i < 5; ++i)
        ExpectEntry(oCT, i, 0, 0, 0, 0);
    ExpectEntry(oCT, 5, 1, 2, 3, 4);

    oCT.SetColorEntry(-1, &e);
    EXPECT_EQ(oCT.GetColorEntryCount(), 6);
    EXPECT_EQ(oCT.GetColorEntry(-1), nullptr);
    EXPECT_EQ(oCT.GetColorEntry(6), nullptr);
}

TEST(ColorTable, RampBlackToWhiteIsIdentity)
{
    VOXAColorTable oCT;
    EXPECT_TRUE(oCT.IsIdentity());
    const VOXAColorEntry black = Entry(0, 0, 0, 255);
    const VOXAColorEntry white = Entry(255, 255, 255, 255);
    EXPECT_EQ(oCT.CreateColorRamp(0, &black, 255, &white), 256);
    ExpectEntry(oCT, 128, 128, 128, 128, 255);
    EXPECT_TRUE(oCT.IsIdentity());

    VOXAColorEntry e = Entry(7, 7, 7, 254);
    oCT.SetColorEntry(7, &e);
    EXPECT_FALSE(oCT.IsIdentity());
}

TEST(ColorTable, RampTruncatesAndRejectsBadArguments)
{
    VOXAColorTable oCT;
    const VOXAColorEntry a = Entry(0, 0, 0, 0);
    const VOXAColorEntry b = Entry(10, -10, 3, 0);
    EXPECT_EQ(oCT.CreateColorRamp(0, &a, 3, &b), 4);
    ExpectEntry(oCT, 1, 3, -3, 1, 0);
    ExpectEntry(oCT, 2, 6, -6, 2, 0);
    ExpectEntry(oCT, 3, 10, -10, 3, 0);

    VOXAColorTable oOne;
    EXPECT_EQ(oOne.CreateColorRamp(10, &a, 10, &b), 11);
    ExpectEntry(oOne, 10, 0, 0, 0, 0);

    struct Case
    {
        int nStart;
        int nEnd;
        bool bNullColor;
    } aoCases[] = {{-1, 5, false}, {0, 256, false}, {6, 5, false},
                   {0, 5, true}};
    for (const auto &c : aoCases)
    {
        VOXAColorTable oBad;
        oBad.SetColorEntry(2, &b);
        EXPECT_EQ(oBad.CreateColorRamp(c.nStart, &a, c.nEnd,
                                       c.bNullColor ? nullptr : &b),
                  -1);
        EXPECT_EQ(oBad.GetColorEntryCount(), 3);
    }

    // The end colours may live in the table being grown.
    VOXAColorTable oSelf;
    const VOXAColorEntry w = Entry(200, 100, 50, 255);
    oSelf.SetColorEntry(0, &w);
    EXPECT_EQ(oSelf.CreateColorRamp(1, oSelf.GetColorEntry(0), 200,
                                    oSelf.GetColorEntry(0)),
              201);
    ExpectEntry(oSelf, 200, 200, 100, 50, 255);
    ExpectEntry(oSelf, 100, 200, 100, 50, 255);
}

TEST(ColorTable, AsRGBAndSameAndCopies)
{
    VOXAColorTable oGray(VPI_Gray);
    const VOXAColorEntry e = Entry(9, 8, 7, 6);
    oGray.SetColorEntry(0, &e);
    VOXAColorEntry out = Entry(-1, -1, -1, -1);
    EXPECT_FALSE(oGray.GetColorEntryAsRGB(0, &out));
    EXPECT_EQ(out.component1, -1);

    VOXAColorTable oRGB;
    oRGB.SetColorEntry(0, &e);
    EXPECT_TRUE(oRGB.GetColorEntryAsRGB(0, &out));
    EXPECT_EQ(out.component4, 6);
    EXPECT_FALSE(oRGB.GetColorEntryAsRGB(1, &out));

    VOXAColorTable oCMYK(VPI_CMYK);
    oCMYK.SetColorEntry(0, &e);
    EXPECT_TRUE(oRGB.IsSame(&oCMYK));
    oCMYK.SetColorEntry(1, &e);
    EXPECT_FALSE(oRGB.IsSame(&oCMYK));

    std::unique_ptr<VOXAColorTable> poClone(oCMYK.Clone());
    EXPECT_TRUE(poClone->IsSame(&oCMYK));
    EXPECT_EQ(poClone->GetPaletteInterpretation(), VPI_CMYK);
    const VOXAColorEntry z = Entry(1, 1, 1, 1);
    poClone->SetColorEntry(0, &z);
    ExpectEntry(oCMYK, 0, 9, 8, 7, 6);

    VOXAColorTable oAssigned;
    oAssigned = oCMYK;
    EXPECT_TRUE(oAssigned.IsSame(&oCMYK));
    EXPECT_EQ(oAssigned.GetPaletteInterpretation(), VPI_CMYK);
}

TEST(ColorTable, FlatInterface)
{
    VOXAColorTableH hCT = VOXACreateColorTable(VPI_HLS);
    ASSERT_NE(hCT, nullptr);
    EXPECT_EQ(VOXAGetPaletteInterpretation(hCT), VPI_HLS);
    const VOXAColorEntry a = Entry(0, 0, 0, 255);
    const VOXAColorEntry b = Entry(100, 100, 100, 255);
    VOXACreateColorRamp(hCT, 0, &a, 10, &b);
    EXPECT_EQ(VOXAGetColorEntryCount(hCT), 11);
    EXPECT_EQ(VOXAGetColorEntry(hCT, 5)->component1, 50);
    VOXASetColorEntry(hCT, 20, &b);
    EXPECT_EQ(VOXAGetColorEntryCount(hCT), 21);
    VOXAColorTableH hClone = VOXACloneColorTable(hCT);
    EXPECT_EQ(VOXAGetColorEntryCount(hClone), 21);
    VOXAColorEntry out;
    EXPECT_EQ(VOXAGetColorEntryAsRGB(hClone, 0, &out), 0);
    VOXADestroyColorTable(hClone);
    VOXADestroyColorTable(hCT);

    voxatest::ErrorCollector oErrors;
    VOXADestroyColorTable(nullptr);
    EXPECT_TRUE(oErrors.m_aoErrors.empty());

    EXPECT_EQ(VOXAGetColorEntryCount(nullptr), 0);
    EXPECT_EQ(VOXAGetColorEntry(nullptr, 0), nullptr);
    EXPECT_EQ(VOXACloneColorTable(nullptr), nullptr);
    VOXASetColorEntry(nullptr, 0, &a);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hTable' is NULL in "
                            "'VOXAGetColorEntryCount'.\n"));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hTable' is NULL in "
                            "'VOXASetColorEntry'.\n"));
    VOXAColorTableH hOther = VOXACreateColorTable(VPI_RGB);
    VOXASetColorEntry(hOther, 0, nullptr);
    EXPECT_EQ(VOXAGetColorEntryCount(hOther), 0);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'poEntry' is NULL in "
                            "'VOXASetColorEntry'.\n"));
    VOXADestroyColorTable(hOther);
}

}  // namespace
