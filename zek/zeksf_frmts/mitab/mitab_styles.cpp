/*
 * mitab_styles.cpp: the drawing tools of the feature family as feature
 * style strings and back, the MIF numberings of pen widths and font
 * styles, and the text attributes of TABText.
 */
#include "mitab.h"
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_featurestyle.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
struct TABPenPattern
{
    int nPattern;
    int nZekPen;
    const char *pszDash;
};

const TABPenPattern asPenPatterns[] = {
    {1, 1, nullptr},
    {3, 3, "1 1"},
    {4, 3, "2 1"},
    {5, 3, "3 1"},
    {6, 3, "6 1"},
    {7, 4, "12 2"},
    {8, 4, "24 4"},
    {9, 3, "4 3"},
    {10, 5, "1 4"},
    {11, 3, "4 6"},
    {12, 3, "6 4"},
    {13, 4, "12 12"},
    {14, 6, "8 2 1 2"},
    {15, 6, "12 1 1 1"},
    {16, 6, "12 1 3 1"},
    {17, 6, "24 6 4 6"},
    {18, 7, "24 3 3 3 3 3"},
    {19, 7, "24 3 3 3 3 3 3 3"},
    {20, 7, "6 3 1 3 1 3"},
    {21, 7, "12 2 1 2 1 2"},
    {22, 7, "12 2 1 2 1 2 1 2"},
    {23, 6, "4 1 1 1"},
    {24, 7, "4 1 1 1 1"},
    {25, 6, "4 1 1 1 2 1 1 1"},
};

const TABPenPattern *FindPenPattern(int nPattern)
{
    for (const auto &s : asPenPatterns)
        if (s.nPattern == nPattern)
            return &s;
    return nullptr;
}

/* The first part of the kind in the style string, owned by the caller;
 * null when there is none. */
ZEKStyleTool *FirstToolOfKind(const char *pszStyleString, ZEKSTClassId eKind)
{
    if (pszStyleString == nullptr)
        return nullptr;
    ZEKStyleMgr oMgr;
    oMgr.InitStyleString(pszStyleString);
    const int nParts = oMgr.GetPartCount();
    for (int i = 0; i < nParts; i++)
    {
        ZEKStyleTool *poTool = oMgr.GetPart(i);
        if (poTool == nullptr)
            continue;
        if (poTool->GetType() == eKind)
            return poTool;
        delete poTool;
    }
    return nullptr;
}

/* A colour text after an optional '#': the hexadecimal number it starts
 * with. */
int32_t HexColor(const char *pszColor)
{
    if (pszColor == nullptr)
        return 0;
    if (pszColor[0] == '#')
        pszColor++;
    return static_cast<int32_t>(strtoul(pszColor, nullptr, 16));
}

/* The first 6 hexadecimal characters after an optional '#'. */
int32_t HexColor6(const char *pszColor)
{
    if (pszColor == nullptr)
        return 0;
    if (pszColor[0] == '#')
        pszColor++;
    char szBuf[7] = {};
    strncpy(szBuf, pszColor, 6);
    return static_cast<int32_t>(strtoul(szBuf, nullptr, 16));
}

/* True for an 8-character colour (after '#') whose alpha is "00". */
bool IsTransparent(const char *pszColor)
{
    if (pszColor == nullptr)
        return false;
    if (pszColor[0] == '#')
        pszColor++;
    return strlen(pszColor) == 8 && EQUAL(pszColor + 6, "00");
}

int GenericSymbolNumber(int nSymbolNo, int &nAngleOffset)
{
    nAngleOffset = 0;
    switch (nSymbolNo)
    {
        case 32:
        case 44:
            return 5;
        case 33:
            nAngleOffset = 45;
            return 5;
        case 34:
        case 46:
            return 3;
        case 35:
            return 9;
        case 36:
        case 45:
            return 7;
        case 37:
            nAngleOffset = 180;
            return 7;
        case 38:
            return 4;
        case 39:
            nAngleOffset = 45;
            return 4;
        case 40:
            return 2;
        case 41:
            return 8;
        case 42:
            return 6;
        case 43:
            nAngleOffset = 180;
            return 6;
        case 50:
            return 1;
        default:
            return 0;
    }
}

/* Stores the built text as the feature's own style string and returns
 * it. */
const char *KeepStyle(const ZEKFeature *poFeature, const char *pszBuilt)
{
    auto *poSelf = const_cast<ZEKFeature *>(poFeature);
    poSelf->ZEKFeature::SetStyleString(pszBuilt);
    return poSelf->ZEKFeature::GetStyleString();
}
}  // namespace

/************************************************************************/
/*                                 Pens                                 */
/************************************************************************/

const char *ITABFeaturePen::GetPenStyleString() const
{
    const TABPenPattern *psPat = FindPenPattern(m_sPenDef.nLinePattern);
    const int nZekPen = psPat ? psPat->nZekPen : 0;
    const char *pszDash = psPat ? psPat->pszDash : nullptr;
    const bool bPoints = m_sPenDef.nPointWidth >= 1;
    const int nWidth = bPoints
                           ? static_cast<int>(m_sPenDef.nPointWidth / 10.0)
                           : m_sPenDef.nPixelWidth;
    const char *pszUnit = bPoints ? "pt" : "px";
    if (pszDash != nullptr)
        return QOXSPrintf("PEN(w:%d%s,c:#%6.6x,id:\"mapinfo-pen-%d,zek-pen-%d\","
                          "p:\"%spx\",cap:r,j:r)",
                          nWidth, pszUnit, m_sPenDef.rgbColor,
                          m_sPenDef.nLinePattern, nZekPen, pszDash);
    return QOXSPrintf(
        "PEN(w:%d%s,c:#%6.6x,id:\"mapinfo-pen-%d,zek-pen-%d\",cap:r,j:r)",
        nWidth, pszUnit, m_sPenDef.rgbColor, m_sPenDef.nLinePattern, nZekPen);
}

void ITABFeaturePen::SetPenFromStyleString(const char *pszStyleString)
{
    std::unique_ptr<ZEKStyleTool> poTool(
        FirstToolOfKind(pszStyleString, ZEKSTCPen));
    if (poTool == nullptr)
        return;
    auto *poPen = static_cast<ZEKStylePen *>(poTool.get());
    poPen->SetUnit(ZEKSTUPoints, 1.0);

    int bDefault = FALSE;
    const double dWidth = poPen->Width(bDefault);
    if (!bDefault && dWidth != 0.0)
    {
        if (dWidth > 10.0)
        {
            int nPoints = static_cast<int>(dWidth * 10.0);
            m_sPenDef.nPointWidth = std::min(std::max(nPoints, 1), 2037);
            m_sPenDef.nPixelWidth = 1;
        }
        else
        {
            uint8_t nPix = static_cast<uint8_t>(static_cast<int>(dWidth));
            if (nPix == 0)
                nPix = 1;
            if (nPix > 7)
                nPix = 7;
            m_sPenDef.nPixelWidth = nPix;
            m_sPenDef.nPointWidth = 0;
        }
    }

    const char *pszColor = poPen->Color(bDefault);
    if (!bDefault && pszColor != nullptr)
        m_sPenDef.rgbColor = HexColor(pszColor);

    const char *pszId = poPen->Id(bDefault);
    if (!bDefault && pszId != nullptr &&
        (strstr(pszId, "mapinfo-pen-") || strstr(pszId, "zek-pen-")))
    {
        const char *psz = strstr(pszId, "mapinfo-pen-");
        if (psz != nullptr)
            m_sPenDef.nLinePattern =
                static_cast<uint8_t>(atoi(psz + strlen("mapinfo-pen-")));
        else
        {
            const int n = atoi(strstr(pszId, "zek-pen-") + strlen("zek-pen-"));
            m_sPenDef.nLinePattern = static_cast<uint8_t>(n == 0 ? 2 : n);
        }
        return;
    }
    const char *pszDash = poPen->Pattern(bDefault);
    if (!bDefault && pszDash != nullptr)
    {
        std::string osDash(pszDash);
        // A pattern written with its unit still matches.
        if (osDash.size() > 2 && osDash.compare(osDash.size() - 2, 2, "px") == 0)
            osDash.resize(osDash.size() - 2);
        for (const auto &s : asPenPatterns)
        {
            if (s.pszDash != nullptr && osDash == s.pszDash)
            {
                m_sPenDef.nLinePattern = static_cast<uint8_t>(s.nPattern);
                break;
            }
        }
    }
}

int ITABFeaturePen::GetMIFPenWidth() const
{
    if (m_sPenDef.nPointWidth > 0)
        return m_sPenDef.nPointWidth + 10;
    return m_sPenDef.nPixelWidth;
}

void ITABFeaturePen::SetMIFPenWidth(int nWidth)
{
    if (nWidth <= 10)
    {
        m_sPenDef.nPointWidth = 0;
        m_sPenDef.nPixelWidth =
            static_cast<uint8_t>(std::min(std::max(nWidth, 1), 7));
    }
    else
    {
        m_sPenDef.nPointWidth = std::min(nWidth - 10, 2037);
        m_sPenDef.nPixelWidth = 0;
    }
}

void ITABFeaturePen::SetPenPixels(uint8_t nPixels)
{
    m_sPenDef.nPixelWidth =
        nPixels == 0 ? 1 : (nPixels > 7 ? static_cast<uint8_t>(7) : nPixels);
    m_sPenDef.nPointWidth = 0;
}

void ITABFeaturePen::SetPenPoints(double dPoints)
{
    int n = dPoints <= 0 ? 1 : static_cast<int>(dPoints * 10.0);
    m_sPenDef.nPointWidth = std::min(std::max(n, 1), 2037);
    m_sPenDef.nPixelWidth = 1;
}

/************************************************************************/
/*                                Brushes                               */
/************************************************************************/

const char *ITABFeatureBrush::GetBrushStyleString() const
{
    int nZekBrush = 0;
    switch (m_sBrushDef.nFillPattern)
    {
        case 1:
            nZekBrush = 1;
            break;
        case 3:
            nZekBrush = 2;
            break;
        case 4:
            nZekBrush = 3;
            break;
        case 5:
            nZekBrush = 5;
            break;
        case 6:
            nZekBrush = 4;
            break;
        case 7:
            nZekBrush = 6;
            break;
        case 8:
            nZekBrush = 7;
            break;
        default:
            break;
    }
    if (m_sBrushDef.bTransparentFill)
        return QOXSPrintf(
            "BRUSH(fc:#%6.6x,id:\"mapinfo-brush-%d,zek-brush-%d\")",
            m_sBrushDef.rgbFGColor, m_sBrushDef.nFillPattern, nZekBrush);
    return QOXSPrintf(
        "BRUSH(fc:#%6.6x,bc:#%6.6x,id:\"mapinfo-brush-%d,zek-brush-%d\")",
        m_sBrushDef.rgbFGColor, m_sBrushDef.rgbBGColor,
        m_sBrushDef.nFillPattern, nZekBrush);
}

void ITABFeatureBrush::SetBrushFromStyleString(const char *pszStyleString)
{
    std::unique_ptr<ZEKStyleTool> poTool(
        FirstToolOfKind(pszStyleString, ZEKSTCBrush));
    if (poTool == nullptr)
        return;
    auto *poBrush = static_cast<ZEKStyleBrush *>(poTool.get());

    bool bPatternFound = false;
    int bDefault = FALSE;
    const char *pszId = poBrush->Id(bDefault);
    if (!bDefault && pszId != nullptr)
    {
        const char *psz = strstr(pszId, "mapinfo-brush-");
        if (psz != nullptr)
        {
            m_sBrushDef.nFillPattern =
                static_cast<uint8_t>(atoi(psz + strlen("mapinfo-brush-")));
            bPatternFound = true;
        }
        else if ((psz = strstr(pszId, "zek-brush-")) != nullptr)
        {
            const int n = atoi(psz + strlen("zek-brush-"));
            m_sBrushDef.nFillPattern = static_cast<uint8_t>(n > 1 ? n + 1 : n);
            bPatternFound = true;
        }
    }

    const char *pszBG = poBrush->BackColor(bDefault);
    if (bDefault || pszBG == nullptr || IsTransparent(pszBG))
        m_sBrushDef.bTransparentFill = TRUE;
    else
    {
        m_sBrushDef.rgbBGColor = HexColor6(pszBG);
        m_sBrushDef.bTransparentFill = FALSE;
    }

    const char *pszFG = poBrush->ForeColor(bDefault);
    if (!bDefault && pszFG != nullptr)
    {
        m_sBrushDef.rgbFGColor = HexColor6(pszFG);
        if (!bPatternFound)
            m_sBrushDef.nFillPattern = IsTransparent(pszFG) ? 1 : 2;
    }
}

/************************************************************************/
/*                                Symbols                               */
/************************************************************************/

const char *ITABFeatureSymbol::GetSymbolStyleString(double dfAngle) const
{
    int nOffset = 0;
    const int nZek = GenericSymbolNumber(m_sSymbolDef.nSymbolNo, nOffset);
    return QOXSPrintf(
        "SYMBOL(a:%d,c:#%6.6x,s:%dpt,id:\"mapinfo-sym-%d,zek-sym-%d\")",
        static_cast<int>(nOffset + dfAngle), m_sSymbolDef.rgbColor,
        m_sSymbolDef.nPointSize, m_sSymbolDef.nSymbolNo, nZek);
}

void ITABFeatureSymbol::SetSymbolFromStyle(ZEKStyleSymbol *poSymbolStyle)
{
    int bDefault = FALSE;
    const char *pszId = poSymbolStyle->Id(bDefault);
    if (!bDefault && pszId != nullptr)
    {
        if (STARTS_WITH(pszId, "mapinfo-sym-"))
        {
            m_sSymbolDef.nSymbolNo = static_cast<int16_t>(
                atoi(pszId + strlen("mapinfo-sym-")) & 0xff);
        }
        else if (STARTS_WITH(pszId, "zek-sym-"))
        {
            static const int anMap[11] = {49, 50, 40, 34, 38, 32,
                                          42, 36, 41, 35, 49};
            const int n = atoi(pszId + strlen("zek-sym-"));
            if (n >= 0 && n <= 10)
                m_sSymbolDef.nSymbolNo = static_cast<int16_t>(anMap[n]);
        }
    }
    const double dSize = poSymbolStyle->Size(bDefault);
    if (!bDefault && dSize != 0.0)
        m_sSymbolDef.nPointSize = static_cast<int16_t>(dSize);
    const char *pszColor = poSymbolStyle->Color(bDefault);
    if (!bDefault && pszColor != nullptr)
        m_sSymbolDef.rgbColor = HexColor(pszColor);
}

void ITABFeatureSymbol::SetSymbolFromStyleString(const char *pszStyleString)
{
    std::unique_ptr<ZEKStyleTool> poTool(
        FirstToolOfKind(pszStyleString, ZEKSTCSymbol));
    if (poTool == nullptr)
        return;
    poTool->SetUnit(ZEKSTUPoints, 2834.64);
    SetSymbolFromStyle(static_cast<ZEKStyleSymbol *>(poTool.get()));
}

int ITABFeatureSymbol::SymbolKindFromStyle(const char *pszStyleString)
{
    std::unique_ptr<ZEKStyleTool> poTool(
        FirstToolOfKind(pszStyleString, ZEKSTCSymbol));
    if (poTool == nullptr)
        return 1;
    int bDefault = FALSE;
    const char *pszId =
        static_cast<ZEKStyleSymbol *>(poTool.get())->Id(bDefault);
    if (bDefault || pszId == nullptr)
        return 1;
    if (STARTS_WITH(pszId, "font-sym-"))
        return 2;
    if (STARTS_WITH(pszId, "mapinfo-custom-sym-"))
        return 3;
    return 1;
}

const char *TABFontPoint::GetSymbolStyleString(double dfAngle) const
{
    const char *pszOutline = "";
    if (m_nFontStyle & 0x0010)
        pszOutline = ",o:#000000";
    else if (m_nFontStyle & 0x0200)
        pszOutline = ",o:#ffffff";
    return QOXSPrintf(
        "SYMBOL(a:%d,c:#%6.6x,s:%dpt,id:\"font-sym-%d,zek-sym-9\"%s,f:\"%s\")",
        static_cast<int>(dfAngle), m_sSymbolDef.rgbColor,
        m_sSymbolDef.nPointSize, m_sSymbolDef.nSymbolNo, pszOutline,
        m_sFontDef.szFontName);
}

void TABFontPoint::SetSymbolFromStyle(ZEKStyleSymbol *poSymbolStyle)
{
    ITABFeatureSymbol::SetSymbolFromStyle(poSymbolStyle);
    int bDefault = FALSE;
    const char *pszId = poSymbolStyle->Id(bDefault);
    if (!bDefault && pszId != nullptr && STARTS_WITH(pszId, "font-sym-"))
        m_sSymbolDef.nSymbolNo =
            static_cast<int16_t>(atoi(pszId + strlen("font-sym-")));
    const char *pszFont = poSymbolStyle->FontName(bDefault);
    if (!bDefault && pszFont != nullptr)
        SetFontName(pszFont);
}

int TABFontPoint::GetMIFFontStyle() const
{
    return (m_nFontStyle & 0x00FF) | ((m_nFontStyle >> 1) & 0x7F00);
}

void TABFontPoint::SetMIFFontStyle(int nStyle)
{
    m_nFontStyle = static_cast<int16_t>(nStyle & 0x00FF);
}

void TABFontPoint::SetFontStyleBit(int nBits, bool bOn)
{
    if (bOn)
        m_nFontStyle = static_cast<int16_t>(m_nFontStyle | nBits);
    else
        m_nFontStyle = static_cast<int16_t>(m_nFontStyle & ~nBits);
}

const char *TABCustomPoint::GetSymbolStyleString(double dfAngle) const
{
    const char *pszName = m_sFontDef.szFontName;
    std::string osExt;
    const char *pszDot = strrchr(pszName, '.');
    if (pszDot != nullptr && strchr(pszDot, '/') == nullptr)
        osExt = pszDot + 1;
    for (char &c : osExt)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const size_t nBlank = osExt.find(' ');
    if (nBlank != std::string::npos)
        osExt.resize(nBlank);
    if (osExt.size() > 7)
        osExt.resize(7);
    std::string osColor;
    if (m_nCustomStyle & 0x02)
        osColor = QOXSPrintf(",c:#%6.6x", m_sSymbolDef.rgbColor);
    return QOXSPrintf("SYMBOL(a:%d%s,s:%dpt,id:\"mapinfo-custom-sym-%d-%s,"
                      "%s-%s,zek-sym-9\")",
                      static_cast<int>(dfAngle), osColor.c_str(),
                      m_sSymbolDef.nPointSize, m_nCustomStyle, pszName,
                      osExt.c_str(), pszName);
}

void TABCustomPoint::SetSymbolFromStyle(ZEKStyleSymbol *poSymbolStyle)
{
    ITABFeatureSymbol::SetSymbolFromStyle(poSymbolStyle);
    int bDefault = FALSE;
    const char *pszId = poSymbolStyle->Id(bDefault);
    if (bDefault || pszId == nullptr ||
        !STARTS_WITH(pszId, "mapinfo-custom-sym-"))
        return;
    const char *psz = pszId + strlen("mapinfo-custom-sym-");
    m_nCustomStyle = static_cast<uint8_t>(atoi(psz) & 0xff);
    const char *pszHyphen = strchr(psz, '-');
    if (pszHyphen == nullptr)
        return;  // no name given: the name stays as it was
    std::string osName;
    for (const char *p = pszHyphen + 1;
         *p && *p != ',' && *p != '"' && osName.size() < 255; p++)
        osName += *p;
    SetFontName(osName.c_str());
}

/************************************************************************/
/*                               Text                                   */
/************************************************************************/

int TABText::GetMIFFontStyle() const
{
    return (m_nFontStyle & 0x00FF) | ((m_nFontStyle >> 1) & 0x7F00);
}

void TABText::SetMIFFontStyle(int nStyle, bool bBGColorSet)
{
    int nTab = (nStyle & 0x7F00) * 2 + (nStyle & 0x00FF);
    if (bBGColorSet && !(nTab & 0x0200))
        nTab |= 0x0100;
    m_nFontStyle = static_cast<int16_t>(nTab);
}

void TABText::SetFontStyleBit(int nBits, bool bOn)
{
    if (bOn)
        m_nFontStyle = static_cast<int16_t>(m_nFontStyle | nBits);
    else
        m_nFontStyle = static_cast<int16_t>(m_nFontStyle & ~nBits);
}

void TABText::GetLabelLineEnd(double &dX, double &dY)
{
    if (!m_bHasLineEnd)
    {
        RefreshMBR();
        m_dLabelLineX = (m_dMinX + m_dMaxX) / 2.0;
        m_dLabelLineY = (m_dMinY + m_dMaxY) / 2.0;
        m_bHasLineEnd = true;
    }
    dX = m_dLabelLineX;
    dY = m_dLabelLineY;
}

void TABText::SetLabelLineEnd(double dX, double dY)
{
    m_dLabelLineX = dX;
    m_dLabelLineY = dY;
    m_bHasLineEnd = true;
}

const char *TABText::GetLabelStyleString() const
{
    std::string osText = m_pszString ? m_pszString : "";
    if (m_nFontStyle & 0x0400)
        for (char &c : osText)
            if (isalpha(static_cast<unsigned char>(c)))
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

    int nLines = 1;
    for (size_t i = 0; i < osText.size(); i++)
    {
        if (osText[i] == '\n' && i + 1 < osText.size())
            nLines++;
        else if (osText[i] == '\\' && i + 1 < osText.size() &&
                 osText[i + 1] == 'n' && i + 2 < osText.size())
            nLines++;
    }
    double dFactor = 0.69;
    if (nLines > 1)
    {
        switch (GetLineSpacing())
        {
            case TABSpacingOneAndHalf:
                dFactor = 0.552;
                break;
            case TABSpacingDouble:
                dFactor = 0.4554;
                break;
            default:
                break;
        }
    }
    const double dSize = m_dHeight / nLines * dFactor;

    std::string osEscaped;
    const bool bExpanded = (m_nFontStyle & 0x0800) != 0;
    for (char c : osText)
    {
        if (c == '"')
            osEscaped += "\\\"";
        else
            osEscaped += c;
        if (bExpanded)
            osEscaped += ' ';
    }

    std::string osBG, osOutline, osShadow;
    if (m_nFontStyle & 0x0100)
        osBG = QOXSPrintf(",b:#%6.6x", m_rgbBackground);
    if (m_nFontStyle & 0x0200)
        osOutline = QOXSPrintf(",o:#%6.6x", m_rgbOutlineColor);
    if (m_nFontStyle & 0x0020)
        osShadow = QOXSPrintf(",h:#%6.6x", m_rgbShadowColor);
    int nAnchor = 1;
    switch (GetTextAlign())
    {
        case TABAlignCenter:
            nAnchor = 2;
            break;
        case TABAlignRight:
            nAnchor = 3;
            break;
        default:
            break;
    }
    return QOXSPrintf(
        "LABEL(t:\"%s\",a:%f,s:%fg,c:#%6.6x%s%s%s%s%s%s,p:%d,f:\"%s\")",
        osEscaped.c_str(), m_dAngle, dSize, m_rgbForeground, osBG.c_str(),
        osOutline.c_str(), osShadow.c_str(),
        (m_nFontStyle & 0x0001) ? ",bo:1" : "",
        (m_nFontStyle & 0x0002) ? ",it:1" : "",
        (m_nFontStyle & 0x0004) ? ",un:1" : "", nAnchor,
        m_sFontDef.szFontName);
}

/************************************************************************/
/*                        Feature style strings                         */
/************************************************************************/

const char *TABPoint::GetStyleString() const
{
    if (m_pszStyleString == nullptr)
        return KeepStyle(this, GetSymbolStyleString(0.0));
    return m_pszStyleString;
}

const char *TABFontPoint::GetStyleString() const
{
    if (m_pszStyleString == nullptr)
        return KeepStyle(this, GetSymbolStyleString(m_dAngle));
    return m_pszStyleString;
}

const char *TABCustomPoint::GetStyleString() const
{
    if (m_pszStyleString == nullptr)
        return KeepStyle(this, GetSymbolStyleString(0.0));
    return m_pszStyleString;
}

const char *TABMultiPoint::GetStyleString() const
{
    if (m_pszStyleString == nullptr)
        return KeepStyle(this, GetSymbolStyleString(0.0));
    return m_pszStyleString;
}

const char *TABCollection::GetStyleString() const
{
    if (m_pszStyleString == nullptr)
        return KeepStyle(this, GetSymbolStyleString(0.0));
    return m_pszStyleString;
}

const char *TABPolyline::GetStyleString() const
{
    if (m_pszStyleString == nullptr)
        return KeepStyle(this, GetPenStyleString());
    return m_pszStyleString;
}

const char *TABArc::GetStyleString() const
{
    if (m_pszStyleString == nullptr)
        return KeepStyle(this, GetPenStyleString());
    return m_pszStyleString;
}

namespace
{
std::string BrushAndPen(const ITABFeatureBrush *poBrush,
                        const ITABFeaturePen *poPen)
{
    std::string os = poBrush->GetBrushStyleString();
    os += ";";
    os += poPen->GetPenStyleString();
    return os;
}
}  // namespace

const char *TABRegion::GetStyleString() const
{
    if (m_pszStyleString == nullptr)
        return KeepStyle(this, BrushAndPen(this, this).c_str());
    return m_pszStyleString;
}

const char *TABRectangle::GetStyleString() const
{
    if (m_pszStyleString == nullptr)
        return KeepStyle(this, BrushAndPen(this, this).c_str());
    return m_pszStyleString;
}

const char *TABEllipse::GetStyleString() const
{
    if (m_pszStyleString == nullptr)
        return KeepStyle(this, BrushAndPen(this, this).c_str());
    return m_pszStyleString;
}

const char *TABText::GetStyleString() const
{
    if (m_pszStyleString == nullptr)
        return KeepStyle(this, GetLabelStyleString());
    return m_pszStyleString;
}
