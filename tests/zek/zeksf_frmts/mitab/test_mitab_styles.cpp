// Drawing tools as style strings and back, the MIF numberings of widths and
// font styles, label texts; label points of random regions with holes
// (checked with shapely); the object type codes and the choice of
// compressed coordinates.
#include "mitab_test_helpers.h"

#include "zek_feature.h"
#include "zek_geometry.h"

#include <cstring>
#include <memory>
#include <random>

namespace
{

TEST(MitabStyles, ToolsToStyleStrings)
{
    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn("s");
    poDefn->Reference();
    {
        TABPolyline oLine(poDefn);
        EXPECT_STREQ(oLine.GetPenStyleString(),
                     "PEN(w:1px,c:#000000,id:\"mapinfo-pen-2,zek-pen-0\","
                     "cap:r,j:r)");
        oLine.m_sPenDef.nPointWidth = 25;
        oLine.m_sPenDef.nLinePattern = 14;
        oLine.m_sPenDef.rgbColor = 0xABCDEF;
        EXPECT_STREQ(oLine.GetPenStyleString(),
                     "PEN(w:2pt,c:#abcdef,id:\"mapinfo-pen-14,zek-pen-6\","
                     "p:\"8 2 1 2px\",cap:r,j:r)");
        // The style string is built once and kept.
        const std::string osFirst = oLine.GetStyleString();
        oLine.m_sPenDef.rgbColor = 0;
        EXPECT_EQ(osFirst, oLine.GetStyleString());
    }
    {
        TABRegion oRegion(poDefn);
        oRegion.m_sBrushDef.nFillPattern = 2;
        EXPECT_STREQ(oRegion.GetBrushStyleString(),
                     "BRUSH(fc:#000000,bc:#ffffff,id:\"mapinfo-brush-2,"
                     "zek-brush-0\")");
        oRegion.m_sBrushDef.bTransparentFill = 1;
        EXPECT_STREQ(oRegion.GetBrushStyleString(),
                     "BRUSH(fc:#000000,id:\"mapinfo-brush-2,zek-brush-0\")");
        EXPECT_STREQ(oRegion.GetStyleString(),
                     "BRUSH(fc:#000000,id:\"mapinfo-brush-2,zek-brush-0\");"
                     "PEN(w:1px,c:#000000,id:\"mapinfo-pen-2,zek-pen-0\","
                     "cap:r,j:r)");
    }
    {
        TABPoint oPt(poDefn);
        oPt.m_sSymbolDef.nSymbolNo = 33;
        EXPECT_STREQ(oPt.GetSymbolStyleString(10),
                     "SYMBOL(a:55,c:#000000,s:12pt,id:\"mapinfo-sym-33,"
                     "zek-sym-5\")");
        oPt.m_sSymbolDef.nSymbolNo = 49;
        EXPECT_NE(strstr(oPt.GetSymbolStyleString(0), "zek-sym-0"), nullptr);
    }
    {
        TABFontPoint oFP(poDefn);
        oFP.m_nFontStyle = 0x0210;
        oFP.SetFontName("Wingdings");
        EXPECT_STREQ(oFP.GetSymbolStyleString(0),
                     "SYMBOL(a:0,c:#000000,s:12pt,id:\"font-sym-35,"
                     "zek-sym-9\",o:#000000,f:\"Wingdings\")");
        oFP.m_nFontStyle = 0x0200;
        EXPECT_NE(strstr(oFP.GetSymbolStyleString(0), "o:#ffffff"), nullptr);
    }
    {
        TABCustomPoint oCP(poDefn);
        oCP.SetFontName("PIN1.BMP");
        oCP.m_sSymbolDef.nPointSize = 24;
        EXPECT_STREQ(oCP.GetStyleString(),
                     "SYMBOL(a:0,s:24pt,id:\"mapinfo-custom-sym-0-PIN1.BMP,"
                     "bmp-PIN1.BMP,zek-sym-9\")");
    }
    {
        TABText oText(poDefn);
        oText.SetTextString("A\nB");
        oText.m_dHeight = 2.0;
        oText.SetLineSpacing(TABSpacingOneAndHalf);
        EXPECT_NE(strstr(oText.GetLabelStyleString(), "s:0.552000g"), nullptr)
            << oText.GetLabelStyleString();
        oText.SetTextString("AB\n");
        EXPECT_NE(strstr(oText.GetLabelStyleString(), "s:1.380000g"), nullptr);
        oText.SetTextString("ab\"c");
        oText.m_nFontStyle = 0x0C00;
        EXPECT_NE(strstr(oText.GetLabelStyleString(), "t:\"A B \\\" C \""),
                  nullptr)
            << oText.GetLabelStyleString();
        oText.m_nFontStyle = 0x0127;
        oText.SetTextAlign(TABAlignRight);
        EXPECT_NE(strstr(oText.GetLabelStyleString(),
                         ",b:#ffffff,h:#808080,bo:1,it:1,un:1,p:3,"
                         "f:\"Arial\")"),
                  nullptr)
            << oText.GetLabelStyleString();
    }
    poDefn->Release();
}

TEST(MitabStyles, StyleStringsToTools)
{
    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn("s");
    poDefn->Reference();
    struct PenCase
    {
        const char *pszStyle;
        int nPattern, nPixel, nPoint;
        int32_t nColor;
    };
    const PenCase asPens[] = {
        {"PEN(id:\"zek-pen-0\")", 2, 1, 0, 0},
        {"PEN(id:\"zek-pen-5\")", 5, 1, 0, 0},
        {"PEN(w:12pt,c:#ff0000)", 2, 1, 120, 0xff0000},
        {"PEN(w:3pt)", 2, 3, 0, 0},
        {"PEN(c:#11223344)", 2, 1, 0, 0x11223344},
        {"PEN(p:\"4 1 1 1 2 1 1 1px\")", 25, 1, 0, 0},
        {"PEN(p:\"12 2\")", 7, 1, 0, 0},
        {"BRUSH(fc:#ff0000);PEN(id:\"mapinfo-pen-17,zek-pen-6\")", 17, 1, 0, 0},
        {"SYMBOL(c:#ff0000)", 2, 1, 0, 0},
    };
    for (const auto &c : asPens)
    {
        TABPolyline oLine(poDefn);
        oLine.SetPenFromStyleString(c.pszStyle);
        EXPECT_EQ(oLine.m_sPenDef.nLinePattern, c.nPattern) << c.pszStyle;
        EXPECT_EQ(oLine.m_sPenDef.nPixelWidth, c.nPixel) << c.pszStyle;
        EXPECT_EQ(oLine.m_sPenDef.nPointWidth, c.nPoint) << c.pszStyle;
        EXPECT_EQ(oLine.m_sPenDef.rgbColor, c.nColor) << c.pszStyle;
    }
    struct BrushCase
    {
        const char *pszStyle;
        int nPattern, bTransparent;
        int32_t nFG, nBG;
    };
    const BrushCase asBrushes[] = {
        {"BRUSH(fc:#ff000000)", 1, 1, 0xff0000, 0xffffff},
        {"BRUSH(fc:#00ff00,bc:#0000ff)", 2, 0, 0x00ff00, 0x0000ff},
        {"BRUSH(id:\"zek-brush-2,mapinfo-brush-3\")", 3, 1, 0, 0xffffff},
        {"BRUSH(id:\"zek-brush-4\",bc:#12345600)", 5, 1, 0, 0xffffff},
        {"BRUSH(id:\"zek-brush-1\",bc:#123456)", 1, 0, 0, 0x123456},
    };
    for (const auto &c : asBrushes)
    {
        TABRegion oRegion(poDefn);
        oRegion.SetBrushFromStyleString(c.pszStyle);
        EXPECT_EQ(oRegion.m_sBrushDef.nFillPattern, c.nPattern) << c.pszStyle;
        EXPECT_EQ(oRegion.m_sBrushDef.bTransparentFill, c.bTransparent)
            << c.pszStyle;
        EXPECT_EQ(oRegion.m_sBrushDef.rgbFGColor, c.nFG) << c.pszStyle;
        EXPECT_EQ(oRegion.m_sBrushDef.rgbBGColor, c.nBG) << c.pszStyle;
    }
    {
        TABPoint oPt(poDefn);
        oPt.SetSymbolFromStyleString("SYMBOL(id:\"zek-sym-0\",s:20pt)");
        EXPECT_EQ(oPt.m_sSymbolDef.nSymbolNo, 49);
        EXPECT_EQ(oPt.m_sSymbolDef.nPointSize, 20);
        EXPECT_EQ(ITABFeatureSymbol::SymbolKindFromStyle(
                      "SYMBOL(id:\"font-sym-70,zek-sym-9\")"),
                  2);
        EXPECT_EQ(ITABFeatureSymbol::SymbolKindFromStyle(
                      "SYMBOL(id:\"mapinfo-custom-sym-1-X.BMP\")"),
                  3);
        EXPECT_EQ(ITABFeatureSymbol::SymbolKindFromStyle("PEN(w:1px)"), 1);
        TABCustomPoint oCP(poDefn);
        oCP.SetFontName("keep.bmp");
        oCP.SetSymbolFromStyleString("SYMBOL(id:\"mapinfo-custom-sym-7\")");
        EXPECT_EQ(oCP.m_nCustomStyle, 7);
        EXPECT_STREQ(oCP.GetFontNameRef(), "keep.bmp");
    }

    // Every tool, written as text and read back, gives the same tool.
    std::mt19937 oRand(7);
    for (int i = 0; i < 300; i++)
    {
        TABRegion oA(poDefn), oB(poDefn);
        oA.m_sPenDef.nLinePattern = static_cast<uint8_t>(1 + oRand() % 25);
        oA.m_sPenDef.rgbColor = static_cast<int32_t>(oRand() & 0xffffff);
        if (oRand() % 2)
        {
            oA.m_sPenDef.nPixelWidth = static_cast<uint8_t>(1 + oRand() % 7);
            oA.m_sPenDef.nPointWidth = 0;
        }
        else
        {
            oA.m_sPenDef.nPixelWidth = 1;
            oA.m_sPenDef.nPointWidth = 110 + 10 * static_cast<int>(oRand() % 100);
        }
        oA.m_sBrushDef.nFillPattern = static_cast<uint8_t>(1 + oRand() % 70);
        oA.m_sBrushDef.bTransparentFill = static_cast<uint8_t>(oRand() % 2);
        oA.m_sBrushDef.rgbFGColor = static_cast<int32_t>(oRand() & 0xffffff);
        oA.m_sBrushDef.rgbBGColor =
            oA.m_sBrushDef.bTransparentFill
                ? 0xffffff
                : static_cast<int32_t>(oRand() & 0xffffff);
        const std::string osStyle = oA.GetStyleString();
        oB.SetPenFromStyleString(osStyle.c_str());
        oB.SetBrushFromStyleString(osStyle.c_str());
        EXPECT_EQ(oB.m_sPenDef.nLinePattern, oA.m_sPenDef.nLinePattern);
        EXPECT_EQ(oB.m_sPenDef.rgbColor, oA.m_sPenDef.rgbColor);
        EXPECT_EQ(oB.m_sPenDef.nPixelWidth, oA.m_sPenDef.nPixelWidth);
        EXPECT_EQ(oB.m_sPenDef.nPointWidth, oA.m_sPenDef.nPointWidth);
        EXPECT_EQ(oB.m_sBrushDef.nFillPattern, oA.m_sBrushDef.nFillPattern);
        EXPECT_EQ(oB.m_sBrushDef.bTransparentFill,
                  oA.m_sBrushDef.bTransparentFill);
        EXPECT_EQ(oB.m_sBrushDef.rgbFGColor, oA.m_sBrushDef.rgbFGColor);
        EXPECT_EQ(oB.m_sBrushDef.rgbBGColor, oA.m_sBrushDef.rgbBGColor)
            << osStyle;

        TABFontPoint oFA(poDefn), oFB(poDefn);
        oFA.m_sSymbolDef.nSymbolNo = static_cast<int16_t>(32 + oRand() % 200);
        oFA.m_sSymbolDef.nPointSize = static_cast<int16_t>(1 + oRand() % 48);
        oFA.m_sSymbolDef.rgbColor = static_cast<int32_t>(oRand() & 0xffffff);
        oFA.SetFontName(oRand() % 2 ? "Arial" : "MapInfo Symbols");
        const std::string osSym = oFA.GetStyleString();
        ASSERT_EQ(ITABFeatureSymbol::SymbolKindFromStyle(osSym.c_str()), 2);
        oFB.SetSymbolFromStyleString(osSym.c_str());
        EXPECT_EQ(oFB.m_sSymbolDef.nSymbolNo, oFA.m_sSymbolDef.nSymbolNo);
        EXPECT_EQ(oFB.m_sSymbolDef.nPointSize, oFA.m_sSymbolDef.nPointSize)
            << osSym;
        EXPECT_EQ(oFB.m_sSymbolDef.rgbColor, oFA.m_sSymbolDef.rgbColor);
        EXPECT_STREQ(oFB.GetFontNameRef(), oFA.GetFontNameRef());

        TABPoint oPA(poDefn), oPB(poDefn);
        oPA.m_sSymbolDef.nSymbolNo = static_cast<int16_t>(31 + oRand() % 37);
        oPA.m_sSymbolDef.nPointSize = static_cast<int16_t>(1 + oRand() % 48);
        oPA.m_sSymbolDef.rgbColor = static_cast<int32_t>(oRand() & 0xffffff);
        oPB.SetSymbolFromStyleString(oPA.GetStyleString());
        EXPECT_EQ(oPB.m_sSymbolDef.nSymbolNo, oPA.m_sSymbolDef.nSymbolNo);
        EXPECT_EQ(oPB.m_sSymbolDef.nPointSize, oPA.m_sSymbolDef.nPointSize);
        EXPECT_EQ(oPB.m_sSymbolDef.rgbColor, oPA.m_sSymbolDef.rgbColor);
    }
    poDefn->Release();
}

TEST(MitabStyles, MIFNumberings)
{
    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn("s");
    poDefn->Reference();
    TABPolyline oLine(poDefn);
    oLine.SetMIFPenWidth(15);
    EXPECT_EQ(oLine.m_sPenDef.nPointWidth, 5);
    EXPECT_EQ(oLine.m_sPenDef.nPixelWidth, 0);
    EXPECT_EQ(oLine.GetMIFPenWidth(), 15);
    oLine.SetMIFPenWidth(0);
    EXPECT_EQ(oLine.m_sPenDef.nPixelWidth, 1);
    oLine.SetMIFPenWidth(5000);
    EXPECT_EQ(oLine.m_sPenDef.nPointWidth, 2037);
    oLine.SetPenPoints(0.25);
    EXPECT_EQ(oLine.m_sPenDef.nPointWidth, 2);
    oLine.SetPenPixels(9);
    EXPECT_EQ(oLine.GetPenPixels(), 7);

    TABText oText(poDefn);
    oText.SetMIFFontStyle(0x0100, true);
    EXPECT_EQ(oText.m_nFontStyle, 0x0200);
    oText.SetMIFFontStyle(0, true);
    EXPECT_EQ(oText.m_nFontStyle, 0x0100);
    oText.m_nFontStyle = 0x0E25;
    EXPECT_EQ(oText.GetMIFFontStyle(), 0x0725);
    TABFontPoint oFP(poDefn);
    oFP.SetMIFFontStyle(0x0712);
    EXPECT_EQ(oFP.m_nFontStyle, 0x0012);
    oFP.SetFontStyleBit(0x0200, true);
    EXPECT_TRUE(oFP.HasFontStyle(0x0200));
    oFP.SetFontStyleBit(0x0010, false);
    EXPECT_EQ(oFP.m_nFontStyle, 0x0202);
    poDefn->Release();
}

/************************************************************************/
/*                            Label points                              */
/************************************************************************/

TEST(MitabLabelPoint, InsideRandomPolygonsWithHoles)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    // Star-shaped outer rings with a few star-shaped holes each; shapely
    // checks that every label point is inside.
    std::mt19937 oRand(4242);
    std::uniform_real_distribution<double> oU(0.0, 1.0);
    std::string osScript = "import shapely.wkt\nbad = 0\ncases = [\n";
    const double dPi = 3.14159265358979323846;
    for (int iCase = 0; iCase < 200; iCase++)
    {
        auto *poPoly = new ZEKPolygon();
        const auto Star = [&](double cx, double cy, double r0, double r1, int n)
        {
            auto *poRing = new ZEKLinearRing();
            for (int k = 0; k < n; k++)
            {
                const double a = 2 * dPi * k / n;
                const double r = r0 + (r1 - r0) * oU(oRand);
                poRing->addPoint(cx + r * std::cos(a), cy + r * std::sin(a));
            }
            poRing->closeRings();
            return poRing;
        };
        poPoly->addRingDirectly(Star(0, 0, 30, 100, 5 + iCase % 20));
        const int nHoles = iCase % 4;
        for (int h = 0; h < nHoles; h++)
        {
            const double a = 2 * dPi * h / std::max(nHoles, 1) + 0.3;
            poPoly->addRingDirectly(
                Star(16 * std::cos(a), 16 * std::sin(a), 2, 7, 6));
        }
        double dX = 0, dY = 0;
        const int nRet = TABPolygonLabelPoint(poPoly, dX, dY);
        char *pszWkt = nullptr;
        poPoly->exportToWkt(&pszWkt);
        osScript += QOXSPrintf("('%s', %.17g, %.17g, %d),\n", pszWkt, dX, dY,
                               nRet);
        VUQFree(pszWkt);
        delete poPoly;
    }
    osScript += "]\nfrom shapely.geometry import Point\n"
                "for w, x, y, r in cases:\n"
                "    p = shapely.wkt.loads(w)\n"
                "    if r != 0 or not p.contains(Point(x, y)):\n"
                "        bad += 1; print(w[:80], x, y, r)\n"
                "print('bad', bad)\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    EXPECT_EQ(osOut, "bad 0\n");

    // The square with a hole around its centre: the first scan line.
    std::unique_ptr<ZEKGeometry> poSq;
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkt(
        "POLYGON ((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))", nullptr,
        &poGeom);
    poSq.reset(poGeom);
    double dX = 0, dY = 0;
    EXPECT_EQ(TABPolygonLabelPoint(poSq->toPolygon(), dX, dY), 0);
    EXPECT_DOUBLE_EQ(dX, 5);
    EXPECT_DOUBLE_EQ(dY, 8);
}

/************************************************************************/
/*                    Object codes and compression                      */
/************************************************************************/

TEST(MitabWriteCodes, CodesAndCompression)
{
    const std::string osPath = "/vuqmem/mitab_codes.map";
    TABMAPFile oMap;
    ASSERT_EQ(oMap.Open(osPath.c_str(), TABWrite), 0);
    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn("c");
    poDefn->Reference();
    // Scale 1000: an integer extent of 65534 is 65.534 units.
    const auto Square = [](double dSize)
    {
        auto *poPoly = new ZEKPolygon();
        auto *poRing = new ZEKLinearRing();
        poRing->addPoint(0, 0);
        poRing->addPoint(dSize, 0);
        poRing->addPoint(dSize, dSize);
        poRing->addPoint(0, dSize);
        poRing->addPoint(0, 0);
        poPoly->addRingDirectly(poRing);
        return poPoly;
    };
    {
        TABRegion oR(poDefn);
        oR.SetGeometryDirectly(Square(65.534));
        EXPECT_EQ(oR.ChooseMapInfoType(&oMap), TAB_GEOM_REGION_C);
        oR.SetGeometryDirectly(Square(65.535));
        EXPECT_EQ(oR.ChooseMapInfoType(&oMap), TAB_GEOM_REGION);
    }
    const auto Ring = [](int nPoints)
    {
        auto *poRing = new ZEKLinearRing();
        poRing->setNumPoints(nPoints);
        for (int i = 0; i < nPoints - 1; i++)
            poRing->setPoint(i, std::cos(i * 0.001), std::sin(i * 0.001));
        poRing->setPoint(nPoints - 1, 1, 0);
        return poRing;
    };
    const struct
    {
        int nPoints, nRings, nExpectCompressed;
    } asRegions[] = {{32767, 1, 13}, {32768, 1, 46}, {4, 40000, 61}};
    for (const auto &c : asRegions)
    {
        auto *poPoly = new ZEKPolygon();
        for (int r = 0; r < c.nRings; r++)
            poPoly->addRingDirectly(Ring(c.nPoints));
        TABRegion oR(poDefn);
        oR.SetGeometryDirectly(poPoly);
        EXPECT_EQ(oR.ChooseMapInfoType(&oMap), c.nExpectCompressed);
    }
    {
        TABPolyline oL(poDefn);
        oL.SetGeometryDirectly(new ZEKLineString());
        oL.GetGeometryRef()->toLineString()->addPoint(0, 0);
        oL.GetGeometryRef()->toLineString()->addPoint(1, 1);
        EXPECT_EQ(oL.ChooseMapInfoType(&oMap), TAB_GEOM_LINE);
        oL.SetWriteLineAsPolyline(true);
        EXPECT_EQ(oL.ChooseMapInfoType(&oMap), TAB_GEOM_PLINE_C);
        oL.GetGeometryRef()->toLineString()->setNumPoints(1);
        mitabtest::Catcher oCatch;
        EXPECT_EQ(oL.ChooseMapInfoType(&oMap), 0);
        EXPECT_TRUE(
            oCatch.Has("TABPolyline: Geometry must contain at least 2 points."));
    }
    const struct
    {
        int nPoints, nExpect;
    } asMulti[] = {{1048576, 52}, {1048577, 67}};
#if defined(__SANITIZE_ADDRESS__)
    const bool bSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const bool bSanitized = true;
#else
    const bool bSanitized = false;
#endif
#else
    const bool bSanitized = false;
#endif
    // A multipoint grows one member at a time, which a sanitizer's
    // allocator turns into minutes at a million members.
    for (const auto &c : asMulti)
    {
        if (bSanitized)
            break;
        auto *poMP = new ZEKMultiPoint();
        for (int i = 0; i < c.nPoints; i++)
            poMP->addGeometryDirectly(new ZEKPoint((i % 1000) * 0.001, 0));
        TABMultiPoint oM(poDefn);
        oM.SetGeometryDirectly(poMP);
        EXPECT_EQ(oM.ChooseMapInfoType(&oMap), c.nExpect);
    }
    {
        // A collection whose region has more than 32767 rings is written as
        // version 800, every part following the collection's compression.
        auto *poPoly = new ZEKPolygon();
        for (int r = 0; r < 32768; r++)
            poPoly->addRingDirectly(Ring(4));
        TABCollection oC(poDefn);
        auto *poRegion = new TABRegion(poDefn);
        poRegion->SetGeometryDirectly(poPoly);
        auto *poLine = new TABPolyline(poDefn);
        poLine->SetGeometryDirectly(new ZEKLineString());
        poLine->GetGeometryRef()->toLineString()->addPoint(0, 0);
        poLine->GetGeometryRef()->toLineString()->addPoint(0.5, 0.5);
        oC.SetRegionDirectly(poRegion);
        oC.SetPolylineDirectly(poLine);
        EXPECT_EQ(oC.ChooseMapInfoType(&oMap), TAB_GEOM_V800_COLLECTION_C);
        EXPECT_EQ(oC.m_poRegionPart->m_nObjType, TAB_GEOM_V800_REGION_C);
        EXPECT_EQ(oC.m_poPolyline->m_nObjType, TAB_GEOM_V800_MULTIPLINE_C);
    }
    {
        // A point written as a collection part writes nothing.
        TABPoint oPt(poDefn);
        oPt.SetGeometryDirectly(new ZEKPoint(1, 1));
        TABMAPObjPoint oHdr;
        EXPECT_EQ(oPt.WriteGeometryToMAPFile(&oMap, &oHdr, true), 0);
        EXPECT_EQ(oHdr.m_nX, 0);
    }
    oMap.Close();
    poDefn->Release();
    VUQUnlink(osPath.c_str());
    VUQUnlink("/vuqmem/mitab_codes.id");
}
}  // namespace
