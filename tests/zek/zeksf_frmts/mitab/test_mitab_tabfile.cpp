// Native tables end to end: every feature class and native field type
// written and read back, the layer operations on ids (rewrite, delete,
// reuse), schema changes with records, and an independent Python reader of
// the ".tab", ".dat", ".id" and ".map" layouts that must find the same
// records, objects and drawing tools.
#include "mitab_test_helpers.h"
#include "mitab_tab_py.h"

#include "zek_feature.h"
#include "zek_geometry.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"

#include <cmath>
#include <map>
#include <memory>
#include <sstream>

namespace
{
using mitabtest::Catcher;

ZEKGeometry *Wkt(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom);
    return poGeom;
}

std::string ToWkt(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return "NONE";
    char *psz = nullptr;
    poGeom->exportToWkt(&psz);
    std::string os(psz ? psz : "");
    VUQFree(psz);
    return os;
}

/* A table with one field of every native type. */
void AddAllFields(TABFile &oTab)
{
    ASSERT_EQ(oTab.AddFieldNative("name", TABFChar, 12), 0);
    ASSERT_EQ(oTab.AddFieldNative("ival", TABFInteger), 0);
    ASSERT_EQ(oTab.AddFieldNative("sval", TABFSmallInt), 0);
    ASSERT_EQ(oTab.AddFieldNative("dval", TABFDecimal, 12, 3), 0);
    ASSERT_EQ(oTab.AddFieldNative("fval", TABFFloat), 0);
    ASSERT_EQ(oTab.AddFieldNative("dt", TABFDate), 0);
    ASSERT_EQ(oTab.AddFieldNative("flag", TABFLogical), 0);
    ASSERT_EQ(oTab.AddFieldNative("tm", TABFTime), 0);
    ASSERT_EQ(oTab.AddFieldNative("dtm", TABFDateTime), 0);
}

void SetAllFields(TABFeature *poF, int i)
{
    poF->SetField(0, QOXSPrintf("row %d", i));
    poF->SetField(1, 100000 * i - 7);
    poF->SetField(2, -i);
    poF->SetField(3, i * 1.25);
    poF->SetField(4, i / 3.0);
    poF->SetField(5, 2000 + i, 1 + i % 12, 1 + i % 28, 0, 0, 0.0f, 0);
    poF->SetField(6, i % 2 ? "T" : "F");
    poF->SetField(7, 0, 0, 0, i % 24, i % 60, static_cast<float>(i % 60) + 0.25f,
                  0);
    poF->SetField(8, 1990 + i, 1 + i % 12, 1 + i % 28, i % 24, (7 * i) % 60,
                  static_cast<float>((3 * i) % 60) + 0.5f, 0);
}

/* The features written by the round-trip test, one of each class. */
std::vector<std::unique_ptr<TABFeature>> MakeFeatures(ZEKFeatureDefn *poDefn)
{
    std::vector<std::unique_ptr<TABFeature>> apo;
    {
        auto p = std::make_unique<TABPoint>(poDefn);
        p->SetGeometryDirectly(Wkt("POINT (10.5 20.25)"));
        p->m_sSymbolDef.nSymbolNo = 40;
        p->m_sSymbolDef.nPointSize = 14;
        p->m_sSymbolDef.rgbColor = 0xff0000;
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABFontPoint>(poDefn);
        p->SetGeometryDirectly(Wkt("POINT (-3 4)"));
        p->m_sSymbolDef.nSymbolNo = 65;
        p->m_sSymbolDef.nPointSize = 18;
        p->m_sSymbolDef.rgbColor = 0x00ff80;
        p->m_nFontStyle = 0x0011;
        p->SetSymbolAngle(32.5);
        p->SetFontName("MapInfo Cartographic");
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABCustomPoint>(poDefn);
        p->SetGeometryDirectly(Wkt("POINT (7 -8)"));
        p->m_nCustomStyle = 3;
        p->m_sSymbolDef.nPointSize = 24;
        p->SetFontName("PIN1.BMP");
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABPolyline>(poDefn);
        p->SetGeometryDirectly(Wkt("LINESTRING (0 0,100 50)"));
        p->m_sPenDef.nLinePattern = 5;
        p->m_sPenDef.nPixelWidth = 3;
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABPolyline>(poDefn);
        p->SetGeometryDirectly(
            Wkt("LINESTRING (0 0,1 1,2 0,3 1,4 0,5 1.5)"));
        p->m_sPenDef.nPointWidth = 25;
        p->m_sPenDef.rgbColor = 0x123456;
        apo.push_back(std::move(p));
    }
    {
        // Too wide for compressed coordinates.
        auto p = std::make_unique<TABPolyline>(poDefn);
        p->SetGeometryDirectly(Wkt("MULTILINESTRING ((0 0,500 1),(-400 "
                                   "3,-401 4,-402 5),(1 1,2 2))"));
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABRegion>(poDefn);
        p->SetGeometryDirectly(
            Wkt("POLYGON ((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 "
                "4))"));
        p->m_sBrushDef.nFillPattern = 5;
        p->m_sBrushDef.rgbFGColor = 0x00ff00;
        p->m_sBrushDef.rgbBGColor = 0x0000ff;
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABRegion>(poDefn);
        p->SetGeometryDirectly(Wkt(
            "MULTIPOLYGON (((100 100,300 100,300 300,100 300,100 100)),((-500 "
            "-500,-400 -500,-450 -400,-500 -500),(-460 -480,-440 -480,-450 "
            "-460,-460 -480)))"));
        p->m_sBrushDef.bTransparentFill = 1;
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABRectangle>(poDefn);
        p->SetGeometryDirectly(
            Wkt("POLYGON ((1 2,11 2,11 7,1 7,1 2))"));
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABRectangle>(poDefn);
        p->SetGeometryDirectly(
            Wkt("POLYGON ((20 20,40 20,40 30,20 30,20 20))"));
        p->m_bRounded = true;
        p->m_dCornerXRadius = 2;
        p->m_dCornerYRadius = 1.5;
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABEllipse>(poDefn);
        p->SetGeometryDirectly(Wkt("POINT (50 60)"));
        p->m_dRadiusX = 5;
        p->m_dRadiusY = 3;
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABArc>(poDefn);
        p->SetGeometryDirectly(Wkt("POINT (70 80)"));
        p->m_dRadiusX = 4;
        p->m_dRadiusY = 2;
        p->SetStartAngle(30);
        p->SetEndAngle(135.5);
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABText>(poDefn);
        p->SetGeometryDirectly(Wkt("POINT (5 5)"));
        p->SetTextString("Hello \"MapInfo\"");
        p->SetTextHeight(2.0);
        p->SetTextAngle(30);
        p->SetTextAlign(TABAlignCenter);
        p->SetFontName("Times");
        p->m_nFontStyle = 0x0101;
        p->m_rgbForeground = 0x102030;
        p->m_rgbBackground = 0xa0b0c0;
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABText>(poDefn);
        p->SetGeometryDirectly(Wkt("POINT (-5 5)"));
        p->SetTextString("");
        p->SetTextHeight(1.0);
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABMultiPoint>(poDefn);
        p->SetGeometryDirectly(Wkt("MULTIPOINT ((1 1),(2 3),(-4 5))"));
        p->m_sSymbolDef.nSymbolNo = 34;
        apo.push_back(std::move(p));
    }
    {
        auto p = std::make_unique<TABCollection>(poDefn);
        auto *poRegion = new TABRegion(poDefn);
        poRegion->SetGeometryDirectly(
            Wkt("POLYGON ((0 0,4 0,4 4,0 4,0 0))"));
        poRegion->m_sBrushDef.nFillPattern = 3;
        auto *poLine = new TABPolyline(poDefn);
        poLine->SetGeometryDirectly(Wkt("LINESTRING (5 5,6 7,8 8)"));
        poLine->m_sPenDef.nLinePattern = 9;
        auto *poMP = new TABMultiPoint(poDefn);
        poMP->SetGeometryDirectly(Wkt("MULTIPOINT ((9 9),(10 10))"));
        poMP->m_sSymbolDef.nSymbolNo = 36;
        p->SetRegionDirectly(poRegion);
        p->SetPolylineDirectly(poLine);
        p->SetMultiPointDirectly(poMP);
        apo.push_back(std::move(p));
    }
    {
        // No geometry at all.
        apo.push_back(std::make_unique<TABFeature>(poDefn));
    }
    return apo;
}

bool SameTools(TABFeature *poA, TABFeature *poB, std::string &osWhy)
{
    auto *poPenA = dynamic_cast<ITABFeaturePen *>(poA);
    auto *poPenB = dynamic_cast<ITABFeaturePen *>(poB);
    if (poPenA && poPenB &&
        std::string(poPenA->GetPenStyleString()) !=
            poPenB->GetPenStyleString())
    {
        osWhy = std::string("pen ") + poPenA->GetPenStyleString() + " vs " +
                poPenB->GetPenStyleString();
        return false;
    }
    auto *poBrA = dynamic_cast<ITABFeatureBrush *>(poA);
    auto *poBrB = dynamic_cast<ITABFeatureBrush *>(poB);
    if (poBrA && poBrB &&
        std::string(poBrA->GetBrushStyleString()) !=
            poBrB->GetBrushStyleString())
    {
        osWhy = std::string("brush ") + poBrA->GetBrushStyleString() +
                " vs " + poBrB->GetBrushStyleString();
        return false;
    }
    auto *poSyA = dynamic_cast<ITABFeatureSymbol *>(poA);
    auto *poSyB = dynamic_cast<ITABFeatureSymbol *>(poB);
    if (poSyA && poSyB &&
        std::string(poSyA->GetSymbolStyleString(0)) !=
            poSyB->GetSymbolStyleString(0))
    {
        osWhy = std::string("symbol ") + poSyA->GetSymbolStyleString(0) +
                " vs " + poSyB->GetSymbolStyleString(0);
        return false;
    }
    return true;
}

TEST(MitabTabFile, EveryClassAndFieldTypeReadsBack)
{
    voxatest::ScratchDir oDir("mitab_rt");
    const std::string osTab = oDir / "all.tab";
    std::vector<std::string> aosWkt;
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open(osTab.c_str(), TABWrite), 0);
        AddAllFields(oTab);
        EXPECT_EQ(oTab.GetTABVersion(), 900);
        auto apo = MakeFeatures(oTab.GetLayerDefn());
        int i = 1;
        for (auto &po : apo)
        {
            SetAllFields(po.get(), i++);
            ASSERT_EQ(oTab.CreateFeature(po.get()), ZEKERR_NONE)
                << QOXGetLastErrorMsg();
            aosWkt.push_back(ToWkt(po->GetGeometryRef()));
        }
        ASSERT_EQ(oTab.Close(), 0);
    }
    TABFile oTab;
    ASSERT_EQ(oTab.Open(osTab.c_str(), TABRead), 0);
    ZEKFeatureDefn *poDefn = oTab.GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 9);
    EXPECT_EQ(poDefn->GetFieldDefn(7)->GetWidth(), 9);
    auto apoExpected = MakeFeatures(poDefn);
    for (size_t i = 0; i < apoExpected.size(); i++)
    {
        SetAllFields(apoExpected[i].get(), static_cast<int>(i) + 1);
        TABFeature *poRead = oTab.GetFeatureRef(static_cast<VIntBig>(i) + 1);
        ASSERT_NE(poRead, nullptr) << i;
        EXPECT_EQ(poRead->GetFeatureKind(),
                  apoExpected[i]->GetFeatureKind())
            << i;
        for (int iField = 0; iField < 9; iField++)
            EXPECT_STREQ(poRead->GetFieldAsString(iField),
                         apoExpected[i]->GetFieldAsString(iField))
                << "feature " << i << " field " << iField;
        std::string osWhy;
        EXPECT_TRUE(SameTools(poRead, apoExpected[i].get(), osWhy))
            << i << ": " << osWhy;
        const int nKind = poRead->GetFeatureKind();
        if (nKind == TABKindPoint || nKind == TABKindFontPoint ||
            nKind == TABKindCustomPoint || nKind == TABKindPolyline ||
            nKind == TABKindRegion || nKind == TABKindMultiPoint ||
            nKind == TABKindCollection || nKind == TABKindNone)
        {
            EXPECT_TRUE(poRead->GetGeometryRef() == nullptr
                            ? aosWkt[i] == "NONE"
                            : poRead->GetGeometryRef()->Equals(
                                  apoExpected[i]->GetGeometryRef()))
                << i << ": " << ToWkt(poRead->GetGeometryRef()) << " vs "
                << aosWkt[i];
        }
        if (nKind == TABKindText)
        {
            auto *poText = static_cast<TABText *>(poRead);
            auto *poExp = static_cast<TABText *>(apoExpected[i].get());
            EXPECT_STREQ(poText->GetTextString(), poExp->GetTextString());
            EXPECT_NEAR(poText->GetTextHeight(), poExp->GetTextHeight(),
                        1e-3);
            EXPECT_NEAR(poText->GetTextAngle(), poExp->GetTextAngle(), 1e-9);
            EXPECT_EQ(poText->m_nFontStyle, poExp->m_nFontStyle);
            EXPECT_EQ(poText->m_rgbForeground, poExp->m_rgbForeground);
            EXPECT_EQ(poText->m_rgbBackground, poExp->m_rgbBackground);
            EXPECT_EQ(poText->GetTextAlign(), poExp->GetTextAlign());
            EXPECT_STREQ(poText->GetFontNameRef(), poExp->GetFontNameRef());
            EXPECT_NEAR(poText->GetGeometryRef()->toPoint()->getX(),
                        poExp->GetGeometryRef()->toPoint()->getX(), 2e-3);
            EXPECT_NEAR(poText->GetGeometryRef()->toPoint()->getY(),
                        poExp->GetGeometryRef()->toPoint()->getY(), 2e-3);
        }
        if (nKind == TABKindFontPoint)
        {
            auto *poFP = static_cast<TABFontPoint *>(poRead);
            EXPECT_EQ(poFP->m_nFontStyle, 0x0011);
            EXPECT_DOUBLE_EQ(poFP->m_dAngle, 32.5);
            EXPECT_STREQ(poFP->GetFontNameRef(), "MapInfo Cartographic");
        }
        if (nKind == TABKindCustomPoint)
        {
            auto *poCP = static_cast<TABCustomPoint *>(poRead);
            EXPECT_EQ(poCP->m_nCustomStyle, 3);
            EXPECT_STREQ(poCP->GetFontNameRef(), "PIN1.BMP");
        }
        if (nKind == TABKindRectangle)
        {
            auto *poR = static_cast<TABRectangle *>(poRead);
            auto *poE = static_cast<TABRectangle *>(apoExpected[i].get());
            EXPECT_EQ(poR->m_bRounded, poE->m_bRounded);
            EXPECT_NEAR(poR->m_dCornerXRadius, poE->m_dCornerXRadius, 1e-9);
            double a[4], b[4];
            poR->GetMBR(a[0], a[1], a[2], a[3]);
            apoExpected[i]->RefreshMBR();
            apoExpected[i]->GetMBR(b[0], b[1], b[2], b[3]);
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(a[k], b[k], 1e-9);
        }
        if (nKind == TABKindEllipse || nKind == TABKindArc)
        {
            double dRX = 0, dRY = 0, dCX = 0, dCY = 0;
            if (nKind == TABKindEllipse)
            {
                auto *p = static_cast<TABEllipse *>(poRead);
                dRX = p->m_dRadiusX;
                dRY = p->m_dRadiusY;
                dCX = p->m_dLabelX;
                dCY = p->m_dLabelY;
            }
            else
            {
                auto *p = static_cast<TABArc *>(poRead);
                dRX = p->m_dRadiusX;
                dRY = p->m_dRadiusY;
                dCX = p->m_dLabelX;
                dCY = p->m_dLabelY;
                EXPECT_DOUBLE_EQ(p->m_dAngleFrom, 30.0);
                EXPECT_DOUBLE_EQ(p->m_dAngleTo, 135.5);
            }
            const auto *poPt =
                apoExpected[i]->GetGeometryRef()->toPoint();
            EXPECT_NEAR(dCX, poPt->getX(), 1e-9);
            EXPECT_NEAR(dCY, poPt->getY(), 1e-9);
            EXPECT_NEAR(dRX, nKind == TABKindEllipse ? 5 : 4, 1e-9);
            EXPECT_NEAR(dRY, nKind == TABKindEllipse ? 3 : 2, 1e-9);
        }
    }
    EXPECT_EQ(oTab.GetFeatureCount(FALSE), static_cast<VIntBig>(apoExpected.size()));
}

std::string JsonStr(const std::string &os)
{
    std::string o = "\"";
    for (char c : os)
    {
        if (c == '"' || c == '\\')
            o += '\\';
        o += c;
    }
    return o + "\"";
}

std::string MbrWkt(TABFeature *poF)
{
    double x0, y0, x1, y1;
    poF->GetMBR(x0, y0, x1, y1);
    return QOXSPrintf("POLYGON ((%.17g %.17g,%.17g %.17g,%.17g %.17g,%.17g "
                      "%.17g,%.17g %.17g))",
                      x0, y0, x1, y0, x1, y1, x0, y1, x0, y0);
}

std::string PenJson(const TABPenDef &s)
{
    return QOXSPrintf("[%d,%d,%d,%d]", s.nLinePattern, s.nPixelWidth,
                      s.nPointWidth, s.rgbColor);
}
std::string BrushJson(const TABBrushDef &s)
{
    return QOXSPrintf("[%d,%d,%d,%d]", s.nFillPattern, s.bTransparentFill,
                      s.rgbFGColor, s.rgbBGColor);
}
std::string SymJson(const TABSymbolDef &s)
{
    return QOXSPrintf("[%d,%d,%d]", s.nSymbolNo, s.nPointSize, s.rgbColor);
}

/* One JSON line per feature, in the form the Python reader prints. */
std::string DumpFeatureJson(TABFile &oTab, TABFeature *poF)
{
    std::string o = QOXSPrintf("{\"id\":%d", static_cast<int>(poF->GetFID()));
    const int nKind = poF->GetFeatureKind();
    if (nKind == TABKindRectangle || nKind == TABKindEllipse ||
        nKind == TABKindArc || nKind == TABKindText)
        o += ",\"mbr\":" + JsonStr(MbrWkt(poF));
    else
        o += ",\"wkt\":" + JsonStr(ToWkt(poF->GetGeometryRef()));
    if (nKind == TABKindCollection)
    {
        auto *poC = static_cast<TABCollection *>(poF);
        if (poC->m_poRegionPart)
            o += ",\"pen\":" + PenJson(poC->m_poRegionPart->m_sPenDef) +
                 ",\"brush\":" + BrushJson(poC->m_poRegionPart->m_sBrushDef);
        if (poC->m_poPolyline)
            o += ",\"plpen\":" + PenJson(poC->m_poPolyline->m_sPenDef);
        if (poC->m_poMultiPoint)
            o += ",\"sym\":" + SymJson(poC->m_poMultiPoint->m_sSymbolDef);
    }
    else
    {
        if (auto *p = dynamic_cast<ITABFeaturePen *>(poF))
            o += ",\"pen\":" + PenJson(p->m_sPenDef);
        if (auto *p = dynamic_cast<ITABFeatureBrush *>(poF))
            o += ",\"brush\":" + BrushJson(p->m_sBrushDef);
        if (auto *p = dynamic_cast<ITABFeatureSymbol *>(poF))
            o += ",\"sym\":" + SymJson(p->m_sSymbolDef);
        if (auto *p = dynamic_cast<ITABFeatureFont *>(poF))
            o += ",\"font\":" + JsonStr(p->GetFontNameRef());
    }
    if (nKind == TABKindFontPoint)
    {
        auto *p = static_cast<TABFontPoint *>(poF);
        o += QOXSPrintf(",\"style\":%d,\"angle\":%d", p->m_nFontStyle,
                        static_cast<int>(std::lround(p->m_dAngle * 10)));
    }
    if (nKind == TABKindCustomPoint)
        o += QOXSPrintf(",\"custom\":%d",
                        static_cast<TABCustomPoint *>(poF)->m_nCustomStyle);
    if (nKind == TABKindText)
    {
        auto *p = static_cast<TABText *>(poF);
        o += ",\"text\":" + JsonStr(p->GetTextString());
        o += QOXSPrintf(",\"style\":%d,\"fg\":%d,\"bg\":%d,\"angle\":%d,"
                        "\"align\":%d",
                        p->m_nFontStyle, p->m_rgbForeground, p->m_rgbBackground,
                        static_cast<int>(std::lround(p->m_dAngle * 10)),
                        p->m_nTextAlignment);
    }
    o += ",\"attrs\":[";
    for (int i = 0; i < poF->GetFieldCount(); i++)
    {
        if (i)
            o += ",";
        std::string osV;
        int y, mo, d, h, mi, tz;
        float fs;
        const bool bSet = poF->IsFieldSetAndNotNull(i) != 0;
        switch (oTab.GetNativeFieldType(i))
        {
            case TABFDecimal:
            case TABFFloat:
                osV = QOXSPrintf("%.6f", poF->GetFieldAsDouble(i));
                break;
            case TABFDate:
                if (bSet)
                {
                    poF->GetFieldAsDateTime(i, &y, &mo, &d, &h, &mi, &fs, &tz);
                    osV = QOXSPrintf("%d-%d-%d", y, mo, d);
                }
                break;
            case TABFTime:
                if (bSet)
                {
                    poF->GetFieldAsDateTime(i, &y, &mo, &d, &h, &mi, &fs, &tz);
                    osV = QOXSPrintf(
                        "%d", static_cast<int>(std::lround(
                                  ((h * 60.0 + mi) * 60.0 + fs) * 1000)));
                }
                break;
            case TABFDateTime:
                if (bSet)
                {
                    poF->GetFieldAsDateTime(i, &y, &mo, &d, &h, &mi, &fs, &tz);
                    osV = QOXSPrintf(
                        "%d-%d-%d %d", y, mo, d,
                        static_cast<int>(std::lround(
                            ((h * 60.0 + mi) * 60.0 + fs) * 1000)));
                }
                break;
            default:
                osV = poF->GetFieldAsString(i);
                break;
        }
        o += JsonStr(osV);
    }
    return o + "]}\n";
}

TEST(MitabTabFile, IndependentReaderFindsTheSameTable)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("mitab_py");
    const std::string osBase = oDir / "py";
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABWrite), 0);
        AddAllFields(oTab);
        // Enough objects for several object and coordinate blocks.
        for (int nRound = 0; nRound < 12; nRound++)
        {
            auto apo = MakeFeatures(oTab.GetLayerDefn());
            int i = 1;
            for (auto &po : apo)
            {
                SetAllFields(po.get(), nRound * 20 + i++);
                ASSERT_EQ(oTab.CreateFeature(po.get()), ZEKERR_NONE);
            }
        }
        // A deleted feature is no record for either reader.
        ASSERT_EQ(oTab.Close(), 0);
    }
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABReadWrite), 0);
        ASSERT_EQ(oTab.DeleteFeature(7), ZEKERR_NONE);
    }
    std::string osDump;
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABRead), 0);
        for (VIntBig nId = oTab.GetNextFeatureId(0); nId > 0;
             nId = oTab.GetNextFeatureId(nId))
        {
            TABFeature *poF = oTab.GetFeatureRef(nId);
            ASSERT_NE(poF, nullptr) << nId;
            osDump += DumpFeatureJson(oTab, poF);
        }
    }
    const std::string osDumpPath = oDir / "dump.jsonl";
    {
        VUQLFILE *fp = VUQFOpenL(osDumpPath.c_str(), "wb");
        VUQFWriteL(osDump.data(), 1, osDump.size(), fp);
        VUQFCloseL(fp);
    }
    std::string osOut;
    const std::string osScript =
        std::string(mitabtest::TabReaderPy()) + "\nsys.argv = ['x', '" +
        osBase + "', '" + osDumpPath + "']\n" + mitabtest::TabCompareTailPy();
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    // 12 rounds of 17 features, one deleted.
    EXPECT_EQ(osOut, "OK 203\n");
}

TEST(MitabTabFile, IdsRewriteDeleteAndReuse)
{
    voxatest::ScratchDir oDir("mitab_ids");
    const std::string osTab = oDir / "ids.tab";
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open(osTab.c_str(), TABWrite), 0);
        ASSERT_EQ(oTab.AddFieldNative("v", TABFInteger), 0);
        for (int i = 1; i <= 5; i++)
        {
            TABPoint oPt(oTab.GetLayerDefn());
            oPt.SetField(0, i);
            oPt.SetGeometryDirectly(new ZEKPoint(i, i));
            ASSERT_EQ(oTab.CreateFeature(&oPt), ZEKERR_NONE);
            EXPECT_EQ(oPt.GetFID(), i);
        }
    }
    TABFile oTab;
    ASSERT_EQ(oTab.Open(osTab.c_str(), TABReadWrite), 0);
    {
        Catcher oCatch;
        TABPoint oPt(oTab.GetLayerDefn());
        oPt.SetFID(3);
        oPt.SetGeometryDirectly(new ZEKPoint(0, 0));
        EXPECT_EQ(oTab.CreateFeature(&oPt), ZEKERR_FAILURE);
        EXPECT_TRUE(oCatch.Has(
            "CreateFeature() failed: cannot re-write already existing "
            "feature 3"));
    }
    EXPECT_EQ(oTab.DeleteFeature(3), ZEKERR_NONE);
    EXPECT_EQ(oTab.DeleteFeature(3), ZEKERR_NON_EXISTING_FEATURE);
    EXPECT_EQ(oTab.DeleteFeature(9), ZEKERR_NON_EXISTING_FEATURE);
    {
        TABPoint oPt(oTab.GetLayerDefn());
        oPt.SetFID(3);
        oPt.SetField(0, 33);
        oPt.SetGeometryDirectly(new ZEKPoint(30, 30));
        EXPECT_EQ(oTab.CreateFeature(&oPt), ZEKERR_NONE);
    }
    // Attributes only: the object stays where it is.
    {
        std::unique_ptr<ZEKFeature> poF(oTab.GetFeature(2));
        ASSERT_NE(poF, nullptr);
        oTab.GetMAPFileRef()->MoveToObjId(2);
        poF->SetField(0, 222);
        EXPECT_EQ(oTab.SetFeature(poF.get()), ZEKERR_NONE);
    }
    // A new geometry: the old object goes, a new one takes the id.
    {
        std::unique_ptr<ZEKFeature> poF(oTab.GetFeature(4));
        ASSERT_NE(poF, nullptr);
        poF->SetGeometryDirectly(new ZEKPoint(44, 44));
        EXPECT_EQ(oTab.SetFeature(poF.get()), ZEKERR_NONE);
    }
    EXPECT_EQ(oTab.GetFeatureCount(FALSE), 5);
    oTab.Close();

    ASSERT_EQ(oTab.Open(osTab.c_str(), TABRead), 0);
    std::map<VIntBig, std::pair<int, double>> oSeen;
    oTab.ResetReading();
    while (ZEKFeature *poF = oTab.GetNextFeature())
    {
        oSeen[poF->GetFID()] = {poF->GetFieldAsInteger(0),
                                poF->GetGeometryRef()->toPoint()->getX()};
        delete poF;
    }
    ASSERT_EQ(oSeen.size(), 5u);
    EXPECT_EQ(oSeen[2].first, 222);
    EXPECT_EQ(oSeen[3].first, 33);
    EXPECT_DOUBLE_EQ(oSeen[3].second, 30);
    EXPECT_DOUBLE_EQ(oSeen[4].second, 44);
    EXPECT_EQ(oSeen[4].first, 4);
}

TEST(MitabTabFile, TableWithoutFieldsGetsFIDAndWithoutMapHasNoGeometry)
{
    voxatest::ScratchDir oDir("mitab_nofield");
    const std::string osTab = oDir / "nf.tab";
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open(osTab.c_str(), TABWrite), 0);
        Catcher oCatch;
        TABFeature oF(oTab.GetLayerDefn());
        ASSERT_EQ(oTab.CreateFeature(&oF), ZEKERR_NONE);
        TABFeature oF2(oTab.GetLayerDefn());
        ASSERT_EQ(oTab.CreateFeature(&oF2), ZEKERR_NONE);
    }
    const std::string osHeader = voxatest::ReadWholeFile(osTab);
    EXPECT_NE(osHeader.find("  Fields 1\n    FID Integer ;\n"),
              std::string::npos)
        << osHeader;
    {
        TABDATFile oDat;
        ASSERT_EQ(oDat.Open((oDir / "nf.dat").c_str(), TABRead), 0);
        ASSERT_EQ(oDat.GetFieldCount(), 1);
        ASSERT_NE(oDat.GetRecordBlock(2), nullptr);
        EXPECT_EQ(oDat.ReadIntegerValue(4), 2);
    }
    VUQUnlink((oDir / "nf.map").c_str());
    VUQUnlink((oDir / "nf.id").c_str());
    TABFile oTab;
    ASSERT_EQ(oTab.Open(osTab.c_str(), TABRead), 0);
    EXPECT_EQ(oTab.GetLayerDefn()->GetGeomType(), wkbNone);
    ZEKEnvelope sEnv;
    EXPECT_NE(oTab.GetExtent(&sEnv), ZEKERR_NONE);
    std::unique_ptr<ZEKFeature> poF(oTab.GetFeature(1));
    ASSERT_NE(poF, nullptr);
    EXPECT_EQ(poF->GetGeometryRef(), nullptr);
    EXPECT_EQ(poF->GetFieldAsInteger(0), 1);
}

TEST(MitabTabFile, OpenNamesAndHeaderTypes)
{
    voxatest::ScratchDir oDir("mitab_names");
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((oDir / "UP.TAB").c_str(), TABWrite), 0);
        ASSERT_EQ(oTab.AddFieldNative("a", TABFChar, 4), 0);
        for (int i = 0; i < 5; i++)
        {
            TABPoint oPt(oTab.GetLayerDefn());
            oPt.SetGeometryDirectly(new ZEKPoint(i, 0));
            ASSERT_EQ(oTab.CreateFeature(&oPt), ZEKERR_NONE);
        }
        TABText oText(oTab.GetLayerDefn());
        oText.SetGeometryDirectly(new ZEKPoint(1, 1));
        oText.SetTextString("t");
        ASSERT_EQ(oTab.CreateFeature(&oText), ZEKERR_NONE);
    }
    VUQStatBufL sStat;
    EXPECT_TRUE(VUQStatL((oDir / "UP.DAT").c_str(), &sStat) == 0);
    EXPECT_TRUE(VUQStatL((oDir / "UP.MAP").c_str(), &sStat) == 0);
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((oDir / "UP.DAT").c_str(), TABRead), 0);
        EXPECT_EQ(oTab.GetLayerDefn()->GetGeomType(), wkbPoint);
        int p = 0, l = 0, r = 0, t = 0;
        oTab.GetFeatureCountByType(p, l, r, t);
        EXPECT_EQ(p, 5);
        EXPECT_EQ(t, 1);
    }
    {
        Catcher oCatch;
        TABFile oTab;
        EXPECT_EQ(oTab.Open((oDir / "x.shp").c_str(), TABRead), -1);
        EXPECT_TRUE(oCatch.Has(
            ("Open() failed for " + (oDir / "x.shp") +
             ": invalid filename extension")
                .c_str()));
    }
}
}  // namespace

namespace
{
TEST(MitabTabFile, GenericFeaturesWithStylesThroughTheDriver)
{
    RegisterZEKTAB();
    VOXADriver *poDriver =
        GetVOXADriverManager()->GetDriverByName("MapInfo File");
    ASSERT_NE(poDriver, nullptr);
    voxatest::ScratchDir oDir("mitab_drv");
    const std::string osDir = oDir / "ds";
    const struct
    {
        const char *pszWkt;
        const char *pszStyle;
    } asRows[] = {
        {"POINT (1 2)", "SYMBOL(a:0,c:#ff0000,s:14pt,id:\"mapinfo-sym-40,"
                        "zek-sym-2\")"},
        {"POINT (3 4)", "SYMBOL(a:0,c:#00ff00,s:18pt,id:\"font-sym-65,"
                        "zek-sym-9\",f:\"Wingdings\")"},
        {"LINESTRING (0 0,1 1,2 0)",
         "PEN(w:2px,c:#0000ff,id:\"mapinfo-pen-5,zek-pen-3\",p:\"3 1px\","
         "cap:r,j:r)"},
        {"POLYGON ((0 0,1 0,1 1,0 0))",
         "BRUSH(fc:#123456,bc:#abcdef,id:\"mapinfo-brush-4,zek-brush-3\");"
         "PEN(w:1px,c:#000000,id:\"mapinfo-pen-2,zek-pen-0\",cap:r,j:r)"},
        {"MULTIPOINT ((5 5),(6 6))", nullptr},
    };
    {
        std::unique_ptr<VOXADataset> poDS(
            poDriver->CreateFunc(osDir.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->CreateLayer("mixed", nullptr, wkbUnknown,
                                              nullptr);
        ASSERT_NE(poLayer, nullptr);
        ZEKFieldDefn oName("name", ZFTString);
        ASSERT_EQ(poLayer->CreateField(&oName), ZEKERR_NONE);
        for (const auto &r : asRows)
        {
            ZEKFeature oF(poLayer->GetLayerDefn());
            oF.SetField(0, r.pszWkt);
            ZEKGeometry *poGeom = nullptr;
            ZEKGeometryFactory::createFromWkt(r.pszWkt, nullptr, &poGeom);
            oF.SetGeometryDirectly(poGeom);
            if (r.pszStyle)
                oF.SetStyleString(r.pszStyle);
            ASSERT_EQ(poLayer->CreateFeature(&oF), ZEKERR_NONE) << r.pszWkt;
        }
    }
    const char *const apszDrivers[] = {"MapInfo File", nullptr};
    std::unique_ptr<VOXADataset> poDS(VOXADataset::FromHandle(
        VOXAOpenEx((osDir + "/mixed.tab").c_str(), VOXA_OF_VECTOR, apszDrivers,
                   nullptr, nullptr)));
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_NE(poLayer, nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 6);  // the multipoint is split
    int n = 0;
    poLayer->ResetReading();
    while (ZEKFeature *poF = poLayer->GetNextFeature())
    {
        if (n < 4)
        {
            EXPECT_STREQ(poF->GetStyleString(), asRows[n].pszStyle) << n;
            EXPECT_STREQ(poF->GetFieldAsString(0), asRows[n].pszWkt);
        }
        else
            EXPECT_STREQ(poF->GetFieldAsString(0), "MULTIPOINT ((5 5),(6 6))");
        n++;
        delete poF;
    }
    EXPECT_EQ(n, 6);
}
}  // namespace

namespace
{
/* The seeds of fuzz_mitab_tab: a mode byte and the four files of a table,
 * each after its 32-bit length. Written into the directory named by
 * VOXA_MITAB_FUZZ_SEED_DIR when it is set. */
std::string PackTable(const std::string &osBase, uint8_t nMode)
{
    std::string osOut(1, static_cast<char>(nMode));
    for (const char *pszExt : {".tab", ".dat", ".map", ".id"})
    {
        const std::string os = voxatest::ReadWholeFile(osBase + pszExt);
        const uint32_t nLen = static_cast<uint32_t>(os.size());
        osOut.append(reinterpret_cast<const char *>(&nLen), 4);
        osOut += os;
    }
    // A short script for the update road.
    for (int i = 0; i < 24; i++)
        osOut += static_cast<char>((i * 37 + 11) & 0xff);
    return osOut;
}

TEST(MitabTabFile, FuzzSeedsAreWholeTables)
{
    voxatest::ScratchDir oDir("mitab_seeds");
    const std::string osMixed = oDir / "mixed";
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((osMixed + ".tab").c_str(), TABWrite), 0);
        AddAllFields(oTab);
        auto apo = MakeFeatures(oTab.GetLayerDefn());
        int i = 1;
        for (auto &po : apo)
        {
            SetAllFields(po.get(), i++);
            ASSERT_EQ(oTab.CreateFeature(po.get()), ZEKERR_NONE);
        }
    }
    const std::string osIndexed = oDir / "indexed";
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((osIndexed + ".tab").c_str(), TABWrite), 0);
        ASSERT_EQ(oTab.SetQuickSpatialIndexMode(false), 0);
        ASSERT_EQ(oTab.AddFieldNative("n", TABFSmallInt), 0);
        for (int i = 0; i < 80; i++)
        {
            TABPolyline oLine(oTab.GetLayerDefn());
            auto *poLine = new ZEKLineString();
            poLine->addPoint(i % 9, i / 9);
            poLine->addPoint(i % 9 + 0.5, i / 9 + 0.25);
            poLine->addPoint(i % 9 + 0.75, i / 9);
            oLine.SetGeometryDirectly(poLine);
            oLine.SetField(0, i);
            ASSERT_EQ(oTab.CreateFeature(&oLine), ZEKERR_NONE);
        }
    }
    const std::string aosSeeds[] = {PackTable(osMixed, 0),
                                    PackTable(osMixed, 1),
                                    PackTable(osIndexed, 1)};
    const char *pszSeedDir =
        QOXGetConfigOption("VOXA_MITAB_FUZZ_SEED_DIR", nullptr);
    int nSeed = 0;
    for (const std::string &osSeed : aosSeeds)
    {
        EXPECT_LT(osSeed.size(), 64u * 1024);
        if (pszSeedDir != nullptr)
        {
            const std::string osPath =
                std::string(pszSeedDir) + QOXSPrintf("/table_%d", nSeed);
            mitabtest::WriteBytes(
                osPath, std::vector<unsigned char>(osSeed.begin(), osSeed.end()));
        }
        nSeed++;
    }
}
}  // namespace

namespace
{
TEST(MitabTabFile, DeletedRecordsAndLateBounds)
{
    voxatest::ScratchDir oDir("mitab_delrec");
    const std::string osBase = oDir / "d";
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABWrite), 0);
        ASSERT_EQ(oTab.AddFieldNative("n", TABFInteger), 0);
        for (int i = 1; i <= 4; i++)
        {
            TABFeature *poF = nullptr;
            if (i == 2)
                poF = new TABFeature(oTab.GetLayerDefn());
            else
            {
                poF = new TABPoint(oTab.GetLayerDefn());
                poF->SetGeometryDirectly(new ZEKPoint(i, i));
            }
            poF->SetField(0, i);
            ASSERT_EQ(oTab.CreateFeature(poF), ZEKERR_NONE);
            delete poF;
        }
        mitabtest::Catcher oCatch;
        EXPECT_EQ(oTab.SetBounds(0, 0, 10, 10), -1);
        EXPECT_TRUE(oCatch.Has("SetBounds() can be called only after dataset "
                               "has been created and before any feature is "
                               "set."));
    }
    // Record 2 (no object) and record 3 (with an object) marked deleted in
    // the ".dat" file only.
    {
        TABDATFile oDat;
        ASSERT_EQ(oDat.Open((osBase + ".dat").c_str(), TABReadWrite), 0);
        for (int r : {2, 3})
        {
            ASSERT_NE(oDat.GetRecordBlock(r), nullptr);
            ASSERT_EQ(oDat.MarkRecordDeleted(), 0);
        }
    }
    TABFile oTab;
    ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABRead), 0);
    mitabtest::Catcher oCatch;
    std::unique_ptr<ZEKFeature> poF(oTab.GetNextFeature());
    ASSERT_NE(poF, nullptr);
    EXPECT_EQ(poF->GetFID(), 1);
    poF.reset(oTab.GetNextFeature());
    EXPECT_EQ(poF, nullptr);
    EXPECT_TRUE(oCatch.Has("Valid .MAP record 3 found, but .DAT is marked as "
                           "deleted. File likely corrupt"));
    EXPECT_EQ(oTab.GetFeatureCount(FALSE), 4);
}
}  // namespace
