// Style tools: parsing part strings into typed values, units, printing back,
// setters, colour and id helpers, parse errors and the ZEK_ST_ functions.
#include <gtest/gtest.h>

#include "style_test_errors.h"
#include "zek_featurestyle.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace
{

std::unique_ptr<ZEKStyleTool> ToolFromPart(const char *pszPart)
{
    std::unique_ptr<ZEKStyleTool> poTool(
        ZEKStyleMgr::CreateStyleToolFromStyleString(pszPart));
    if (poTool)
        poTool->SetStyleString(pszPart);
    return poTool;
}

// Reads parameter 0 through the flat interface, which parses the part.
void ForceParse(ZEKStyleTool *poTool)
{
    int bIsNull = FALSE;
    (void)ZEK_ST_GetParamStr(reinterpret_cast<ZEKStyleToolH>(poTool), 0,
                             &bIsNull);
}

TEST(ZEKStyleTool, PartsPrintBackAndRoundTrip)
{
    const struct
    {
        const char *pszIn;
        const char *pszOut;
    } asCases[] = {
        {"PEN(c:#FF0000,w:2px)", "PEN(c:#FF0000,w:2.000000px)"},
        // A text value without separators loses its quotes.
        {"PEN(c:#00FF00,w:0.5,p:\"4px 2px\")",
         "PEN(c:#00FF00,w:0.500000,p:4px 2px)"},
        {"BRUSH(fc:#00FF00,bc:#0000FF,id:\"zek-brush-2\",a:45,s:3pt,dx:1cm,"
         "dy:2in,l:-3)",
         "BRUSH(fc:#00FF00,bc:#0000FF,id:zek-brush-2,a:45.000000,"
         "s:3.000000pt,dx:1.000000cm,dy:2.000000in,l:-3)"},
        // Printed in table order, not input order; ground units keep "g".
        {"SYMBOL(id:\"zek-sym-1\",c:#123456,s:12pt,a:30,f:\"Arial\","
         "o:#000000,l:2,ds:1g,dp:4mm,di:5px)",
         "SYMBOL(id:zek-sym-1,a:30.000000,c:#123456,s:12.000000pt,"
         "ds:1.000000g,dp:4.000000,di:5.000000px,l:2,f:Arial,o:#000000)"},
        // A bare parameter means 1; "w" of a label is a plain real.
        {"LABEL(f:\"Times New Roman\",s:12pt,t:\"a, b\",a:15,c:#000000,p:5,"
         "bo,it:0,w:120,h:#808080,st:7)",
         "LABEL(f:Times New Roman,s:12.000000pt,t:\"a, b\",a:15.000000,"
         "c:#000000,p:5,bo:1,it:0,st:1,w:120.000000,h:#808080)"},
        // Quotes and backslashes inside a text survive.
        {"LABEL(t:\"say \\\"hi\\\" \\\\ ok\")",
         "LABEL(t:\"say \\\"hi\\\" \\\\ ok\")"},
        {"LABEL(t:\"x;(y):z\")", "LABEL(t:\"x;(y):z\")"},
        // Names match ignoring case; blanks around names and values go;
        // unknown names are dropped.
        {"pen( C : #FF0000 , W : 1mm , zz:3)", "PEN(c:#FF0000,w:1.000000)"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszIn);
        auto poTool = ToolFromPart(sCase.pszIn);
        ASSERT_NE(poTool, nullptr);
        // Unread, the part comes back untouched.
        EXPECT_STREQ(poTool->GetStyleString(), sCase.pszIn);
        ForceParse(poTool.get());
        EXPECT_TRUE(poTool->IsStyleModified());
        EXPECT_STREQ(poTool->GetStyleString(), sCase.pszOut);
        EXPECT_FALSE(poTool->IsStyleModified());

        auto poAgain = ToolFromPart(sCase.pszOut);
        ASSERT_NE(poAgain, nullptr);
        ForceParse(poAgain.get());
        EXPECT_STREQ(poAgain->GetStyleString(), sCase.pszOut);
    }
}

TEST(ZEKStyleTool, PenValuesAndUnits)
{
    ZEKStylePen oPen;
    oPen.SetStyleString("PEN(c:#FF0000,w:2px,dp:1in,p:\"1.5\")");
    int bNull = TRUE;
    EXPECT_STREQ(oPen.Color(bNull), "#FF0000");
    EXPECT_FALSE(bNull);
    // Pixels count 72 to the inch: 2px is 2 / 2834.64 m.
    EXPECT_NEAR(oPen.Width(bNull), 2.0 / 2834.64 * 1000.0, 1e-9);
    EXPECT_STREQ(oPen.GetParamStr(ZEKSTPenWidth, bNull), "0.705557");
    EXPECT_EQ(oPen.GetParamNum(ZEKSTPenPerOffset, bNull), 25);
    // Text parameters read as numbers through the locale-free parser.
    EXPECT_DOUBLE_EQ(oPen.GetParamDbl(ZEKSTPenPattern, bNull), 1.5);

    oPen.SetUnit(ZEKSTUPixel);
    EXPECT_DOUBLE_EQ(oPen.Width(bNull), 2.0);
    // 39.37 inches to the metre: close to, not exactly, 2.54 cm.
    oPen.SetUnit(ZEKSTUCM);
    EXPECT_NEAR(oPen.PerpendicularOffset(bNull), 2.54, 1e-5);
    // Ground units: the scale is ground units per metre.
    oPen.SetUnit(ZEKSTUGround, 1000.0);
    EXPECT_NEAR(oPen.PerpendicularOffset(bNull), 25.4, 1e-4);

    EXPECT_EQ(oPen.Join(bNull), nullptr);
    EXPECT_TRUE(bNull);
    EXPECT_EQ(oPen.Priority(bNull), 0);
    EXPECT_TRUE(bNull);
}

TEST(ZEKStyleTool, SettersStoreByType)
{
    ZEKStyleLabel oLabel;
    EXPECT_EQ(oLabel.GetStyleString(), nullptr);
    oLabel.SetUnit(ZEKSTUPoints);
    oLabel.SetSize(10.0);
    oLabel.SetUnit(ZEKSTUMM);
    oLabel.SetSpacingX(1.5);
    oLabel.SetTextString("Main St");
    oLabel.SetParamNum(ZEKSTLabelFColor, 7);     // text from an integer
    oLabel.SetParamDbl(ZEKSTLabelAnchor, -2.7);  // integer from a real
    oLabel.SetParamDbl(ZEKSTLabelBold, 0.4);     // truncated, then tested
    oLabel.SetParamStr(ZEKSTLabelItalic, "5");   // any non-zero is 1
    oLabel.SetParamStr(static_cast<ZEKSTLabelParam>(17), "x");  // reserved
    oLabel.SetParamNum(static_cast<ZEKSTLabelParam>(30), 1);    // no such id
    // Values are printed in the unit they were set in.
    EXPECT_STREQ(oLabel.GetStyleString(),
                 "LABEL(s:10.000000pt,t:Main St,c:7,p:-2,dx:1.500000,bo:0,"
                 "it:1)");

    int bNull = FALSE;
    EXPECT_EQ(oLabel.GetParamStr(static_cast<ZEKSTLabelParam>(17), bNull),
              nullptr);
    EXPECT_TRUE(bNull);
    EXPECT_NEAR(oLabel.Size(bNull), 10.0 / 2834.64 * 1000.0, 1e-9);
    EXPECT_STREQ(oLabel.GetParamStr(ZEKSTLabelBold, bNull), "0");
    EXPECT_EQ(oLabel.Italic(bNull), 1);

    ZEKStyleBrush oBrush;
    oBrush.SetParamDbl(ZEKSTBrushFColor, 0.25);
    oBrush.SetPriority(3);
    EXPECT_STREQ(oBrush.GetStyleString(), "BRUSH(fc:0.250000,l:3)");
}

TEST(ZEKStyleTool, ParseErrors)
{
    {
        ZEKStylePen oPen;
        oPen.SetStyleString("BRUSH(fc:#00FF00)");
        ErrorCollector oErrors;
        int bNull = FALSE;
        EXPECT_EQ(oPen.Color(bNull), nullptr);
        EXPECT_TRUE(bNull);
        ASSERT_EQ(oErrors.Count(), 1u);
        EXPECT_EQ(oErrors.Errors()[0].type, QE_Failure);
        EXPECT_EQ(oErrors.Errors()[0].no, QOXE_Generic);
        EXPECT_EQ(oErrors.Msg(),
                  "Error in the Type of StyleTool BRUSH should be a PEN Type");
        // Parsed once: no second report.
        EXPECT_EQ(oPen.Width(bNull), 0.0);
        EXPECT_EQ(oErrors.Count(), 1u);
    }
    {
        ZEKStyleSymbol oSymbol;
        oSymbol.SetStyleString("SYMBOL(c:#FF0000)(x)");
        ErrorCollector oErrors;
        int bNull = FALSE;
        EXPECT_EQ(oSymbol.Color(bNull), nullptr);
        EXPECT_EQ(oErrors.Msg(),
                  "Error in the format of the StyleTool SYMBOL(c:#FF0000)(x)");
    }
    {
        ZEKStyleBrush oBrush;
        oBrush.SetStyleString("BRUSH(fc:#010203,a:b:c,s:2)");
        ErrorCollector oErrors;
        int bNull = TRUE;
        EXPECT_STREQ(oBrush.ForeColor(bNull), "#010203");
        EXPECT_DOUBLE_EQ(oBrush.Size(bNull), 2.0);
        ASSERT_EQ(oErrors.Count(), 2u);
        EXPECT_EQ(oErrors.Errors()[0].type, QE_Warning);
        EXPECT_EQ(oErrors.Msg(0),
                  "Error in the StyleTool String BRUSH(fc:#010203,a:b:c,s:2)");
        EXPECT_EQ(oErrors.Msg(1), "Malformed element #1 (\"a:b:c\") skipped");
    }
    {
        // No part string: every value reads as null, silently.
        ZEKStylePen oPen;
        ErrorCollector oErrors;
        int bNull = FALSE;
        EXPECT_EQ(oPen.Color(bNull), nullptr);
        EXPECT_TRUE(bNull);
        EXPECT_EQ(oErrors.Count(), 0u);
    }
}

TEST(ZEKStyleTool, ColourAndIdHelpers)
{
    const struct
    {
        const char *pszColor;
        int bOK;
        int nRed, nGreen, nBlue, nAlpha;
    } asColours[] = {
        {"#FF8000", TRUE, 255, 128, 0, 255},
        {"#ff800040", TRUE, 255, 128, 0, 64},
        {"#FF80", FALSE, 255, 128, 0, 255},
        {"red", FALSE, 0, 0, 0, 255},
        {nullptr, FALSE, 0, 0, 0, 255},
    };
    for (const auto &sCase : asColours)
    {
        SCOPED_TRACE(sCase.pszColor ? sCase.pszColor : "(null)");
        int nR = -1, nG = -1, nB = -1, nA = -1;
        EXPECT_EQ(ZEKStyleTool::GetRGBFromString(sCase.pszColor, nR, nG, nB,
                                                 nA),
                  sCase.bOK);
        EXPECT_EQ(nR, sCase.nRed);
        EXPECT_EQ(nG, sCase.nGreen);
        EXPECT_EQ(nB, sCase.nBlue);
        EXPECT_EQ(nA, sCase.nAlpha);
    }

    EXPECT_EQ(ZEKStyleTool::GetSpecificId("zek-pen-2", nullptr), 2);
    EXPECT_EQ(ZEKStyleTool::GetSpecificId("zek-pen", ""), 0);
    EXPECT_EQ(ZEKStyleTool::GetSpecificId("mapinfo-pen-5", nullptr), -1);
    EXPECT_EQ(ZEKStyleTool::GetSpecificId("zek-brush-7", "zek-brush"), 7);
    EXPECT_EQ(ZEKStyleTool::GetSpecificId(nullptr, "zek-brush"), -1);
}

TEST(ZEKStyleTool, FlatInterface)
{
    EXPECT_EQ(ZEK_ST_Create(static_cast<ZEKSTClassId>(5)), nullptr);
    EXPECT_EQ(ZEK_ST_Create(ZEKSTCNone), nullptr);
    ZEK_ST_Destroy(nullptr);

    ZEKStyleToolH hST = ZEK_ST_Create(ZEKSTCSymbol);
    ASSERT_NE(hST, nullptr);
    EXPECT_EQ(ZEK_ST_GetType(hST), ZEKSTCSymbol);
    EXPECT_EQ(ZEK_ST_GetUnit(hST), ZEKSTUMM);
    ZEK_ST_SetParamStr(hST, ZEKSTSymbolId, "zek-sym-3");
    ZEK_ST_SetParamDbl(hST, ZEKSTSymbolSize, 4.5);
    ZEK_ST_SetParamNum(hST, ZEKSTSymbolPriority, 9);
    ZEK_ST_SetParamNum(hST, 99, 1);  // outside the table: ignored
    EXPECT_STREQ(ZEK_ST_GetStyleString(hST),
                 "SYMBOL(id:zek-sym-3,s:4.500000,l:9)");

    int bNull = TRUE;
    EXPECT_STREQ(ZEK_ST_GetParamStr(hST, ZEKSTSymbolId, &bNull), "zek-sym-3");
    EXPECT_FALSE(bNull);
    ZEK_ST_SetUnit(hST, ZEKSTUCM, 1.0);
    EXPECT_EQ(ZEK_ST_GetUnit(hST), ZEKSTUCM);
    EXPECT_DOUBLE_EQ(ZEK_ST_GetParamDbl(hST, ZEKSTSymbolSize, &bNull), 0.45);
    EXPECT_EQ(ZEK_ST_GetParamNum(hST, ZEKSTSymbolPriority, &bNull), 9);
    for (int eParam : {-1, static_cast<int>(ZEKSTSymbolLast), 1000})
    {
        bNull = FALSE;
        EXPECT_STREQ(ZEK_ST_GetParamStr(hST, eParam, &bNull), "");
        EXPECT_TRUE(bNull);
        bNull = FALSE;
        EXPECT_EQ(ZEK_ST_GetParamDbl(hST, eParam, &bNull), 0.0);
        EXPECT_TRUE(bNull);
    }
    int nR = 0, nG = 0, nB = 0, nA = 0;
    EXPECT_TRUE(ZEK_ST_GetRGBFromString(hST, "#0A0B0C0D", &nR, &nG, &nB, &nA));
    EXPECT_EQ(nR + nG + nB + nA, 10 + 11 + 12 + 13);
    ZEK_ST_Destroy(hST);
}

TEST(ZEKStyleTool, FlatNullArguments)
{
    ZEKStyleToolH hST = ZEK_ST_Create(ZEKSTCPen);
    int bNull = 0;
    int n = 0;
    const struct
    {
        const char *pszMsg;
        std::function<void()> fn;
    } asCases[] = {
        {"Pointer 'hST' is NULL in 'ZEK_ST_GetType'.\n",
         [] { EXPECT_EQ(ZEK_ST_GetType(nullptr), ZEKSTCNone); }},
        {"Pointer 'hST' is NULL in 'ZEK_ST_GetUnit'.\n",
         [] { EXPECT_EQ(ZEK_ST_GetUnit(nullptr), 0); }},
        {"Pointer 'hST' is NULL in 'ZEK_ST_SetUnit'.\n",
         [] { ZEK_ST_SetUnit(nullptr, ZEKSTUMM, 1.0); }},
        {"Pointer 'hST' is NULL in 'ZEK_ST_GetParamStr'.\n",
         [&] { EXPECT_STREQ(ZEK_ST_GetParamStr(nullptr, 0, &bNull), ""); }},
        {"Pointer 'bValueIsNull' is NULL in 'ZEK_ST_GetParamStr'.\n",
         [&] { EXPECT_STREQ(ZEK_ST_GetParamStr(hST, 0, nullptr), ""); }},
        {"Pointer 'bValueIsNull' is NULL in 'ZEK_ST_GetParamNum'.\n",
         [&] { EXPECT_EQ(ZEK_ST_GetParamNum(hST, 0, nullptr), 0); }},
        {"Pointer 'hST' is NULL in 'ZEK_ST_GetParamDbl'.\n",
         [&] { EXPECT_EQ(ZEK_ST_GetParamDbl(nullptr, 0, &bNull), 0.0); }},
        {"Pointer 'pszValue' is NULL in 'ZEK_ST_SetParamStr'.\n",
         [&] { ZEK_ST_SetParamStr(hST, 0, nullptr); }},
        {"Pointer 'hST' is NULL in 'ZEK_ST_SetParamNum'.\n",
         [] { ZEK_ST_SetParamNum(nullptr, 0, 1); }},
        {"Pointer 'hST' is NULL in 'ZEK_ST_SetParamDbl'.\n",
         [] { ZEK_ST_SetParamDbl(nullptr, 0, 1.0); }},
        {"Pointer 'hST' is NULL in 'ZEK_ST_GetStyleString'.\n",
         [] { EXPECT_STREQ(ZEK_ST_GetStyleString(nullptr), ""); }},
        {"Pointer 'pnAlpha' is NULL in 'ZEK_ST_GetRGBFromString'.\n",
         [&] {
             EXPECT_EQ(ZEK_ST_GetRGBFromString(hST, "#FFFFFF", &n, &n, &n,
                                               nullptr),
                       0);
         }},
    };
    for (const auto &sCase : asCases)
    {
        ErrorCollector oErrors;
        sCase.fn();
        ASSERT_EQ(oErrors.Count(), 1u) << sCase.pszMsg;
        EXPECT_EQ(oErrors.Errors()[0].no, QOXE_NullObject);
        EXPECT_EQ(oErrors.Msg(), sCase.pszMsg);
    }
    // Nothing was stored by the refused setter.
    EXPECT_STREQ(ZEK_ST_GetStyleString(hST), nullptr);
    ZEK_ST_Destroy(hST);
}

}  // namespace
