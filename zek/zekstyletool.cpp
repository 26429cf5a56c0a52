/*
 * zekstyletool.cpp: style tools (pen, brush, symbol, label): lazy parsing of
 * a part string into typed values, unit conversion, printing back, and the
 * ZEK_ST_ flat interface.
 */

#include "zek_featurestyle.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace
{

/* Pixels and points both count 72 to the inch; 39.37 inches to the metre. */
constexpr double kPointsPerMetre = 72.0 * 39.37;

/* Truncation toward zero that stays defined for NaN and out-of-range
 * values. */
int TruncToInt(double dfValue)
{
    if (std::isnan(dfValue))
        return 0;
    if (dfValue >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (dfValue <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(dfValue);
}

const ZEKStyleParamId asStylePen[] = {
    {ZEKSTPenColor, "c", FALSE, ZEKSTypeString},
    {ZEKSTPenWidth, "w", TRUE, ZEKSTypeDouble},
    {ZEKSTPenPattern, "p", FALSE, ZEKSTypeString},
    {ZEKSTPenId, "id", FALSE, ZEKSTypeString},
    {ZEKSTPenPerOffset, "dp", TRUE, ZEKSTypeDouble},
    {ZEKSTPenCap, "cap", FALSE, ZEKSTypeString},
    {ZEKSTPenJoin, "j", FALSE, ZEKSTypeString},
    {ZEKSTPenPriority, "l", FALSE, ZEKSTypeInteger},
};

const ZEKStyleParamId asStyleBrush[] = {
    {ZEKSTBrushFColor, "fc", FALSE, ZEKSTypeString},
    {ZEKSTBrushBColor, "bc", FALSE, ZEKSTypeString},
    {ZEKSTBrushId, "id", FALSE, ZEKSTypeString},
    {ZEKSTBrushAngle, "a", FALSE, ZEKSTypeDouble},
    {ZEKSTBrushSize, "s", TRUE, ZEKSTypeDouble},
    {ZEKSTBrushDx, "dx", TRUE, ZEKSTypeDouble},
    {ZEKSTBrushDy, "dy", TRUE, ZEKSTypeDouble},
    {ZEKSTBrushPriority, "l", FALSE, ZEKSTypeInteger},
};

const ZEKStyleParamId asStyleSymbol[] = {
    {ZEKSTSymbolId, "id", FALSE, ZEKSTypeString},
    {ZEKSTSymbolAngle, "a", FALSE, ZEKSTypeDouble},
    {ZEKSTSymbolColor, "c", FALSE, ZEKSTypeString},
    {ZEKSTSymbolSize, "s", TRUE, ZEKSTypeDouble},
    {ZEKSTSymbolDx, "dx", TRUE, ZEKSTypeDouble},
    {ZEKSTSymbolDy, "dy", TRUE, ZEKSTypeDouble},
    {ZEKSTSymbolStep, "ds", TRUE, ZEKSTypeDouble},
    {ZEKSTSymbolPerp, "dp", TRUE, ZEKSTypeDouble},
    {ZEKSTSymbolOffset, "di", TRUE, ZEKSTypeDouble},
    {ZEKSTSymbolPriority, "l", FALSE, ZEKSTypeInteger},
    {ZEKSTSymbolFontName, "f", FALSE, ZEKSTypeString},
    {ZEKSTSymbolOColor, "o", FALSE, ZEKSTypeString},
};

const ZEKStyleParamId asStyleLabel[] = {
    {ZEKSTLabelFontName, "f", FALSE, ZEKSTypeString},
    {ZEKSTLabelSize, "s", TRUE, ZEKSTypeDouble},
    {ZEKSTLabelTextString, "t", FALSE, ZEKSTypeString},
    {ZEKSTLabelAngle, "a", FALSE, ZEKSTypeDouble},
    {ZEKSTLabelFColor, "c", FALSE, ZEKSTypeString},
    {ZEKSTLabelBColor, "b", FALSE, ZEKSTypeString},
    {ZEKSTLabelPlacement, "m", FALSE, ZEKSTypeString},
    {ZEKSTLabelAnchor, "p", FALSE, ZEKSTypeInteger},
    {ZEKSTLabelDx, "dx", TRUE, ZEKSTypeDouble},
    {ZEKSTLabelDy, "dy", TRUE, ZEKSTypeDouble},
    {ZEKSTLabelPerp, "dp", TRUE, ZEKSTypeDouble},
    {ZEKSTLabelBold, "bo", FALSE, ZEKSTypeBoolean},
    {ZEKSTLabelItalic, "it", FALSE, ZEKSTypeBoolean},
    {ZEKSTLabelUnderline, "un", FALSE, ZEKSTypeBoolean},
    {ZEKSTLabelPriority, "l", FALSE, ZEKSTypeInteger},
    {ZEKSTLabelStrikeout, "st", FALSE, ZEKSTypeBoolean},
    {ZEKSTLabelStretch, "w", FALSE, ZEKSTypeDouble},
    {-1, nullptr, FALSE, ZEKSTypeUnused},
    {-1, nullptr, FALSE, ZEKSTypeUnused},
    {ZEKSTLabelHColor, "h", FALSE, ZEKSTypeString},
    {ZEKSTLabelOColor, "o", FALSE, ZEKSTypeString},
};

static_assert(sizeof(asStylePen) / sizeof(asStylePen[0]) == ZEKSTPenLast,
              "pen table");
static_assert(sizeof(asStyleBrush) / sizeof(asStyleBrush[0]) ==
                  ZEKSTBrushLast,
              "brush table");
static_assert(sizeof(asStyleSymbol) / sizeof(asStyleSymbol[0]) ==
                  ZEKSTSymbolLast,
              "symbol table");
static_assert(sizeof(asStyleLabel) / sizeof(asStyleLabel[0]) ==
                  ZEKSTLabelLast,
              "label table");

ZEKStyleValue *NewValues(int nCount)
{
    return static_cast<ZEKStyleValue *>(
        QOXCalloc(static_cast<size_t>(nCount), sizeof(ZEKStyleValue)));
}

void FreeValues(ZEKStyleValue *pasValues, int nCount)
{
    if (pasValues == nullptr)
        return;
    for (int i = 0; i < nCount; ++i)
        VUQFree(pasValues[i].pszValue);
    VUQFree(pasValues);
}

/* Text values that hold a separator of the style grammar are written in
 * double quotes, with '"' and '\' escaped, so that a printed part parses
 * back to the same values. Plain values (colours, names) stay bare. */
void AppendTextValue(std::string &osOut, const char *pszValue)
{
    if (pszValue == nullptr)
        return;
    if (strpbrk(pszValue, ",;():\"") == nullptr)
    {
        osOut += pszValue;
        return;
    }
    osOut += '"';
    for (const char *p = pszValue; *p != '\0'; ++p)
    {
        if (*p == '"' || *p == '\\')
            osOut += '\\';
        osOut += *p;
    }
    osOut += '"';
}

const char *ClassName(ZEKSTClassId eClass)
{
    switch (eClass)
    {
        case ZEKSTCPen:
            return "PEN";
        case ZEKSTCBrush:
            return "BRUSH";
        case ZEKSTCSymbol:
            return "SYMBOL";
        case ZEKSTCLabel:
            return "LABEL";
        default:
            break;
    }
    return nullptr;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      ZEKStyleTool                                                        */
/* ------------------------------------------------------------------------ */

ZEKStyleTool::ZEKStyleTool()
    : m_dfScale(0.0), m_eUnit(ZEKSTUGround), m_eClassId(ZEKSTCNone)
{
}

ZEKStyleTool::ZEKStyleTool(ZEKSTClassId eClassId) : m_eClassId(eClassId)
{
}

ZEKStyleTool::~ZEKStyleTool()
{
    VUQFree(m_pszStyleString);
}

void ZEKStyleTool::SetStyleString(const char *pszStyleString)
{
    VUQFree(m_pszStyleString);
    m_pszStyleString =
        pszStyleString != nullptr ? QOXStrdup(pszStyleString) : nullptr;
}

ZEKSTClassId ZEKStyleTool::GetType()
{
    return m_eClassId;
}

void ZEKStyleTool::SetUnit(ZEKSTUnitId eUnit, double dfScale)
{
    m_dfScale = dfScale;
    m_eUnit = eUnit;
}

int ZEKStyleTool::GetRGBFromString(const char *pszColor, int &nRed,
                                   int &nGreen, int &nBlue,
                                   int &nTransparence)
{
    nTransparence = 255;
    unsigned int anValues[4] = {0, 0, 0, 0};
    int nCount = 0;
    if (pszColor != nullptr)
    {
        // Hexadecimal only: no decimal point, so the locale plays no part.
        nCount = sscanf(pszColor, "#%2x%2x%2x%2x", &anValues[0], &anValues[1],
                        &anValues[2], &anValues[3]);
        if (nCount < 0)
            nCount = 0;
    }
    nRed = static_cast<int>(anValues[0]);
    nGreen = static_cast<int>(anValues[1]);
    nBlue = static_cast<int>(anValues[2]);
    if (nCount == 4)
        nTransparence = static_cast<int>(anValues[3]);
    return nCount >= 3;
}

int ZEKStyleTool::GetSpecificId(const char *pszId, const char *pszWanted)
{
    const char *pszRealWanted =
        (pszWanted == nullptr || pszWanted[0] == '\0') ? "zek-pen" : pszWanted;
    if (pszId == nullptr)
        return -1;
    const char *pszFound = strstr(pszId, pszRealWanted);
    if (pszFound == nullptr)
        return -1;
    const size_t nLen = strlen(pszRealWanted);
    if (pszFound[nLen] == '-')
        return atoi(pszFound + nLen + 1);
    return 0;
}

double ZEKStyleTool::ComputeWithUnit(double dfValue, ZEKSTUnitId eInputUnit)
{
    const ZEKSTUnitId eOutputUnit = GetUnit();
    if (eOutputUnit == eInputUnit)
        return dfValue;

    double dfNewValue = dfValue;
    // First to metres...
    switch (eInputUnit)
    {
        case ZEKSTUGround:
            dfNewValue = dfValue / m_dfScale;
            break;
        case ZEKSTUPixel:
        case ZEKSTUPoints:
            dfNewValue = dfValue / kPointsPerMetre;
            break;
        case ZEKSTUMM:
            dfNewValue = 0.001 * dfValue;
            break;
        case ZEKSTUCM:
            dfNewValue = 0.01 * dfValue;
            break;
        case ZEKSTUInches:
            dfNewValue = dfValue / 39.37;
            break;
        default:
            break;
    }
    // ...then to the output unit.
    switch (eOutputUnit)
    {
        case ZEKSTUGround:
            dfNewValue *= m_dfScale;
            break;
        case ZEKSTUPixel:
        case ZEKSTUPoints:
            dfNewValue *= kPointsPerMetre;
            break;
        case ZEKSTUMM:
            dfNewValue *= 1000.0;
            break;
        case ZEKSTUCM:
            dfNewValue *= 100.0;
            break;
        case ZEKSTUInches:
            dfNewValue *= 39.37;
            break;
        default:
            break;
    }
    return dfNewValue;
}

int ZEKStyleTool::ComputeWithUnit(int nValue, ZEKSTUnitId eUnit)
{
    return TruncToInt(ComputeWithUnit(static_cast<double>(nValue), eUnit));
}

int ZEKStyleTool::Parse(const ZEKStyleParamId *pasStyle,
                        ZEKStyleValue *pasValue, int nCount)
{
    if (IsStyleParsed())
        return TRUE;
    StyleParsed();

    if (m_pszStyleString == nullptr)
        return FALSE;

    const int nKeepFlags =
        QSLT_HONOUR_QUOTES | QSLT_KEEP_QUOTES | QSLT_KEEP_ESCAPES;
    const QOXStringList aosToken(
        QSLTokenizeString2(m_pszStyleString, "()", nKeepFlags), TRUE);
    const int nTokens = aosToken.size();
    if (nTokens == 0 || nTokens > 2)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error in the format of the StyleTool %s", m_pszStyleString);
        return FALSE;
    }
    const QOXStringList aosElems(
        QSLTokenizeString2(nTokens == 2 ? aosToken[1] : "", ",", nKeepFlags),
        TRUE);

    const char *pszClass = ClassName(GetType());
    if (pszClass == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error in the Type of StyleTool, Type undetermined");
        return FALSE;
    }
    if (!EQUAL(aosToken[0], pszClass))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error in the Type of StyleTool %s should be a %s Type",
                 aosToken[0], pszClass);
        return FALSE;
    }

    // Suffixes switch the tool's unit while each value is stored; the
    // caller's unit comes back at the end.
    const ZEKSTUnitId eLastUnit = m_eUnit;
    const double dfLastScale = m_dfScale;

    const int nElems = aosElems.size();
    for (int i = 0; i < nElems; ++i)
    {
        const QOXStringList aosPair(
            QSLTokenizeString2(aosElems[i], ":",
                               QSLT_HONOUR_QUOTES | QSLT_KEEP_EMPTY_TOKENS |
                                   QSLT_STRIP_LEADING_BLANKS |
                                   QSLT_STRIP_TRAILING_BLANKS),
            TRUE);
        const int nPair = aosPair.size();
        if (nPair < 1 || nPair > 2)
        {
            QOXError(QE_Warning, QOXE_Generic, "Error in the StyleTool String %s",
                     m_pszStyleString);
            QOXError(QE_Warning, QOXE_Generic,
                     "Malformed element #%d (\"%s\") skipped", i, aosElems[i]);
            continue;
        }

        for (int j = 0; j < nCount; ++j)
        {
            if (pasStyle[j].pszToken == nullptr ||
                !EQUAL(pasStyle[j].pszToken, aosPair[0]))
                continue;

            if (nPair == 1)
            {
                SetParamStr(pasStyle[j], pasValue[j], "1");
                break;
            }

            std::string osValue(aosPair[1]);
            if (pasStyle[j].bGeoref)
            {
                static const struct
                {
                    const char *pszSuffix;
                    ZEKSTUnitId eUnit;
                } asUnits[] = {{"g", ZEKSTUGround}, {"px", ZEKSTUPixel},
                               {"pt", ZEKSTUPoints}, {"mm", ZEKSTUMM},
                               {"cm", ZEKSTUCM},     {"in", ZEKSTUInches}};
                m_eUnit = ZEKSTUMM;
                for (const auto &sUnit : asUnits)
                {
                    const size_t nPos = osValue.find(sUnit.pszSuffix);
                    if (nPos != std::string::npos)
                    {
                        m_eUnit = sUnit.eUnit;
                        osValue.resize(nPos);
                        break;
                    }
                }
                m_dfScale = 1.0;
            }
            SetParamStr(pasStyle[j], pasValue[j], osValue.c_str());
            break;
        }
    }

    m_eUnit = eLastUnit;
    m_dfScale = dfLastScale;
    return TRUE;
}

const char *ZEKStyleTool::GetStyleString(const ZEKStyleParamId *pasStyleParam,
                                         ZEKStyleValue *pasStyleValue,
                                         int nSize)
{
    if (!IsStyleModified())
        return m_pszStyleString;

    const char *pszClass = ClassName(GetType());
    std::string osCurrent(pszClass != nullptr ? pszClass : "UNKNOWN");
    osCurrent += '(';

    bool bFirst = true;
    for (int i = 0; i < nSize; ++i)
    {
        const ZEKStyleValue &sValue = pasStyleValue[i];
        if (!sValue.bValid || pasStyleParam[i].eType == ZEKSTypeUnused)
            continue;
        if (!bFirst)
            osCurrent += ',';
        bFirst = false;
        osCurrent += pasStyleParam[i].pszToken;
        osCurrent += ':';
        switch (pasStyleParam[i].eType)
        {
            case ZEKSTypeString:
                AppendTextValue(osCurrent, sValue.pszValue);
                break;
            case ZEKSTypeDouble:
                osCurrent += QOXSPrintf("%f", sValue.dfValue);
                break;
            case ZEKSTypeInteger:
                osCurrent += QOXSPrintf("%d", sValue.nValue);
                break;
            case ZEKSTypeBoolean:
                osCurrent += QOXSPrintf("%d", sValue.nValue != 0 ? 1 : 0);
                break;
            default:
                break;
        }
        if (pasStyleParam[i].bGeoref)
        {
            switch (sValue.eUnit)
            {
                case ZEKSTUGround:
                    osCurrent += 'g';
                    break;
                case ZEKSTUPixel:
                    osCurrent += "px";
                    break;
                case ZEKSTUPoints:
                    osCurrent += "pt";
                    break;
                case ZEKSTUCM:
                    osCurrent += "cm";
                    break;
                case ZEKSTUInches:
                    osCurrent += "in";
                    break;
                default:
                    break;
            }
        }
    }
    osCurrent += ')';

    VUQFree(m_pszStyleString);
    m_pszStyleString = QOXStrdup(osCurrent.c_str());
    m_bModified = FALSE;
    return m_pszStyleString;
}

const char *ZEKStyleTool::GetParamStr(const ZEKStyleParamId &sStyleParam,
                                      const ZEKStyleValue &sStyleValue,
                                      int &bValueIsNull)
{
    if (!Parse() || !sStyleValue.bValid)
    {
        bValueIsNull = TRUE;
        return nullptr;
    }
    bValueIsNull = FALSE;
    switch (sStyleParam.eType)
    {
        case ZEKSTypeString:
            return sStyleValue.pszValue;
        case ZEKSTypeDouble:
            if (sStyleParam.bGeoref)
                return QOXSPrintf(
                    "%f", ComputeWithUnit(sStyleValue.dfValue, sStyleValue.eUnit));
            return QOXSPrintf("%f", sStyleValue.dfValue);
        case ZEKSTypeInteger:
            if (sStyleParam.bGeoref)
                return QOXSPrintf(
                    "%d", ComputeWithUnit(sStyleValue.nValue, sStyleValue.eUnit));
            return QOXSPrintf("%d", sStyleValue.nValue);
        case ZEKSTypeBoolean:
            return QOXSPrintf("%d", sStyleValue.nValue != 0 ? 1 : 0);
        default:
            break;
    }
    bValueIsNull = TRUE;
    return nullptr;
}

double ZEKStyleTool::GetParamDbl(const ZEKStyleParamId &sStyleParam,
                                 const ZEKStyleValue &sStyleValue,
                                 int &bValueIsNull)
{
    if (!Parse() || !sStyleValue.bValid)
    {
        bValueIsNull = TRUE;
        return 0.0;
    }
    bValueIsNull = FALSE;
    switch (sStyleParam.eType)
    {
        case ZEKSTypeString:
        {
            const double dfValue = QOXAtof(sStyleValue.pszValue != nullptr
                                               ? sStyleValue.pszValue
                                               : "");
            if (sStyleParam.bGeoref)
                return ComputeWithUnit(dfValue, sStyleValue.eUnit);
            return dfValue;
        }
        case ZEKSTypeDouble:
            if (sStyleParam.bGeoref)
                return ComputeWithUnit(sStyleValue.dfValue, sStyleValue.eUnit);
            return sStyleValue.dfValue;
        case ZEKSTypeInteger:
            if (sStyleParam.bGeoref)
                return static_cast<double>(
                    ComputeWithUnit(sStyleValue.nValue, sStyleValue.eUnit));
            return static_cast<double>(sStyleValue.nValue);
        case ZEKSTypeBoolean:
            return sStyleValue.nValue != 0 ? 1.0 : 0.0;
        default:
            break;
    }
    bValueIsNull = TRUE;
    return 0.0;
}

int ZEKStyleTool::GetParamNum(const ZEKStyleParamId &sStyleParam,
                              const ZEKStyleValue &sStyleValue,
                              int &bValueIsNull)
{
    return TruncToInt(GetParamDbl(sStyleParam, sStyleValue, bValueIsNull));
}

void ZEKStyleTool::SetParamStr(const ZEKStyleParamId &sStyleParam,
                               ZEKStyleValue &sStyleValue,
                               const char *pszParamString)
{
    Parse();
    StyleModified();
    sStyleValue.bValid = TRUE;
    sStyleValue.eUnit = GetUnit();
    if (pszParamString == nullptr)
        pszParamString = "";
    switch (sStyleParam.eType)
    {
        case ZEKSTypeString:
        {
            // Copy before freeing: the caller may pass our own text back.
            char *pszNew = QOXStrdup(pszParamString);
            VUQFree(sStyleValue.pszValue);
            sStyleValue.pszValue = pszNew;
            break;
        }
        case ZEKSTypeDouble:
            sStyleValue.dfValue = QOXAtof(pszParamString);
            break;
        case ZEKSTypeInteger:
            sStyleValue.nValue = atoi(pszParamString);
            break;
        case ZEKSTypeBoolean:
            sStyleValue.nValue = atoi(pszParamString) != 0 ? 1 : 0;
            break;
        default:
            sStyleValue.bValid = FALSE;
            break;
    }
}

void ZEKStyleTool::SetParamNum(const ZEKStyleParamId &sStyleParam,
                               ZEKStyleValue &sStyleValue, int nParam)
{
    Parse();
    StyleModified();
    sStyleValue.bValid = TRUE;
    sStyleValue.eUnit = GetUnit();
    switch (sStyleParam.eType)
    {
        case ZEKSTypeString:
            VUQFree(sStyleValue.pszValue);
            sStyleValue.pszValue = QOXStrdup(QOXSPrintf("%d", nParam));
            break;
        case ZEKSTypeDouble:
            sStyleValue.dfValue = static_cast<double>(nParam);
            break;
        case ZEKSTypeInteger:
            sStyleValue.nValue = nParam;
            break;
        case ZEKSTypeBoolean:
            sStyleValue.nValue = nParam != 0 ? 1 : 0;
            break;
        default:
            sStyleValue.bValid = FALSE;
            break;
    }
}

void ZEKStyleTool::SetParamDbl(const ZEKStyleParamId &sStyleParam,
                               ZEKStyleValue &sStyleValue, double dfParam)
{
    Parse();
    StyleModified();
    sStyleValue.bValid = TRUE;
    sStyleValue.eUnit = GetUnit();
    switch (sStyleParam.eType)
    {
        case ZEKSTypeString:
            VUQFree(sStyleValue.pszValue);
            sStyleValue.pszValue = QOXStrdup(QOXSPrintf("%f", dfParam));
            break;
        case ZEKSTypeDouble:
            sStyleValue.dfValue = dfParam;
            break;
        case ZEKSTypeInteger:
            sStyleValue.nValue = TruncToInt(dfParam);
            break;
        case ZEKSTypeBoolean:
            sStyleValue.nValue = TruncToInt(dfParam) != 0 ? 1 : 0;
            break;
        default:
            sStyleValue.bValid = FALSE;
            break;
    }
}

/* ------------------------------------------------------------------------ */
/*      The four tools                                                      */
/* ------------------------------------------------------------------------ */

/* Every tool forwards its id-based functions to the base operations on its
 * own table; an id outside the table reads as null and stores nothing. */
#define ZEK_STYLE_TOOL_BODY(Class, ParamType, Table, Count, ClassId)          \
    Class::Class() : ZEKStyleTool(ClassId), m_pasStyleValue(NewValues(Count)) \
    {                                                                         \
    }                                                                         \
    Class::~Class()                                                           \
    {                                                                         \
        FreeValues(m_pasStyleValue, Count);                                   \
    }                                                                         \
    int Class::Parse()                                                        \
    {                                                                         \
        return ZEKStyleTool::Parse(Table, m_pasStyleValue, Count);            \
    }                                                                         \
    const char *Class::GetParamStr(ParamType eParam, int &bValueIsNull)      \
    {                                                                         \
        const int i = static_cast<int>(eParam);                               \
        if (i < 0 || i >= Count)                                              \
        {                                                                     \
            bValueIsNull = TRUE;                                              \
            return nullptr;                                                   \
        }                                                                     \
        return ZEKStyleTool::GetParamStr(Table[i], m_pasStyleValue[i],        \
                                         bValueIsNull);                       \
    }                                                                         \
    int Class::GetParamNum(ParamType eParam, int &bValueIsNull)               \
    {                                                                         \
        const int i = static_cast<int>(eParam);                               \
        if (i < 0 || i >= Count)                                              \
        {                                                                     \
            bValueIsNull = TRUE;                                              \
            return 0;                                                         \
        }                                                                     \
        return ZEKStyleTool::GetParamNum(Table[i], m_pasStyleValue[i],        \
                                         bValueIsNull);                       \
    }                                                                         \
    double Class::GetParamDbl(ParamType eParam, int &bValueIsNull)            \
    {                                                                         \
        const int i = static_cast<int>(eParam);                               \
        if (i < 0 || i >= Count)                                              \
        {                                                                     \
            bValueIsNull = TRUE;                                              \
            return 0.0;                                                       \
        }                                                                     \
        return ZEKStyleTool::GetParamDbl(Table[i], m_pasStyleValue[i],        \
                                         bValueIsNull);                       \
    }                                                                         \
    void Class::SetParamStr(ParamType eParam, const char *pszParamString)     \
    {                                                                         \
        const int i = static_cast<int>(eParam);                               \
        if (i >= 0 && i < Count)                                              \
            ZEKStyleTool::SetParamStr(Table[i], m_pasStyleValue[i],           \
                                      pszParamString);                        \
    }                                                                         \
    void Class::SetParamNum(ParamType eParam, int nParam)                     \
    {                                                                         \
        const int i = static_cast<int>(eParam);                               \
        if (i >= 0 && i < Count)                                              \
            ZEKStyleTool::SetParamNum(Table[i], m_pasStyleValue[i], nParam);  \
    }                                                                         \
    void Class::SetParamDbl(ParamType eParam, double dfParam)                 \
    {                                                                         \
        const int i = static_cast<int>(eParam);                               \
        if (i >= 0 && i < Count)                                              \
            ZEKStyleTool::SetParamDbl(Table[i], m_pasStyleValue[i], dfParam); \
    }                                                                         \
    const char *Class::GetStyleString()                                       \
    {                                                                         \
        return ZEKStyleTool::GetStyleString(Table, m_pasStyleValue, Count);   \
    }

ZEK_STYLE_TOOL_BODY(ZEKStylePen, ZEKSTPenParam, asStylePen, ZEKSTPenLast,
                    ZEKSTCPen)
ZEK_STYLE_TOOL_BODY(ZEKStyleBrush, ZEKSTBrushParam, asStyleBrush,
                    ZEKSTBrushLast, ZEKSTCBrush)
ZEK_STYLE_TOOL_BODY(ZEKStyleSymbol, ZEKSTSymbolParam, asStyleSymbol,
                    ZEKSTSymbolLast, ZEKSTCSymbol)
ZEK_STYLE_TOOL_BODY(ZEKStyleLabel, ZEKSTLabelParam, asStyleLabel,
                    ZEKSTLabelLast, ZEKSTCLabel)

#undef ZEK_STYLE_TOOL_BODY

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

namespace
{

ZEKStyleTool *FromHandle(ZEKStyleToolH hST)
{
    return reinterpret_cast<ZEKStyleTool *>(hST);
}

/* Parsing and printing build strings: a failed allocation becomes a report
 * and leaves the flat function's neutral result. */
template <class Fn> void Guarded(Fn &&fn)
{
    try
    {
        fn();
    }
    catch (const std::bad_alloc &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
}

/* Runs fn on the tool cast to its class with eParam as that class's id.
 * Ids outside the class's table (which C callers can pass) never reach the
 * enum types. Returns false for a tool of no known class or a bad id. */
template <class Fn>
bool DispatchParam(ZEKStyleTool *poTool, int eParam, Fn &&fn)
{
    switch (poTool->GetType())
    {
        case ZEKSTCPen:
            if (eParam < 0 || eParam >= ZEKSTPenLast)
                return false;
            fn(static_cast<ZEKStylePen *>(poTool),
               static_cast<ZEKSTPenParam>(eParam));
            return true;
        case ZEKSTCBrush:
            if (eParam < 0 || eParam >= ZEKSTBrushLast)
                return false;
            fn(static_cast<ZEKStyleBrush *>(poTool),
               static_cast<ZEKSTBrushParam>(eParam));
            return true;
        case ZEKSTCSymbol:
            if (eParam < 0 || eParam >= ZEKSTSymbolLast)
                return false;
            fn(static_cast<ZEKStyleSymbol *>(poTool),
               static_cast<ZEKSTSymbolParam>(eParam));
            return true;
        case ZEKSTCLabel:
            if (eParam < 0 || eParam >= ZEKSTLabelLast)
                return false;
            fn(static_cast<ZEKStyleLabel *>(poTool),
               static_cast<ZEKSTLabelParam>(eParam));
            return true;
        default:
            break;
    }
    return false;
}

}  // namespace

ZEKStyleToolH ZEK_ST_Create(ZEKSTClassId eClassId)
{
    try
    {
        switch (eClassId)
        {
            case ZEKSTCPen:
                return reinterpret_cast<ZEKStyleToolH>(
                    static_cast<ZEKStyleTool *>(new ZEKStylePen()));
            case ZEKSTCBrush:
                return reinterpret_cast<ZEKStyleToolH>(
                    static_cast<ZEKStyleTool *>(new ZEKStyleBrush()));
            case ZEKSTCSymbol:
                return reinterpret_cast<ZEKStyleToolH>(
                    static_cast<ZEKStyleTool *>(new ZEKStyleSymbol()));
            case ZEKSTCLabel:
                return reinterpret_cast<ZEKStyleToolH>(
                    static_cast<ZEKStyleTool *>(new ZEKStyleLabel()));
            default:
                break;
        }
    }
    catch (const std::bad_alloc &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    return nullptr;
}

void ZEK_ST_Destroy(ZEKStyleToolH hST)
{
    delete FromHandle(hST);
}

ZEKSTClassId ZEK_ST_GetType(ZEKStyleToolH hST)
{
    VALIDATE_POINTER1(hST, "ZEK_ST_GetType", ZEKSTCNone);
    return FromHandle(hST)->GetType();
}

ZEKSTUnitId ZEK_ST_GetUnit(ZEKStyleToolH hST)
{
    VALIDATE_POINTER1(hST, "ZEK_ST_GetUnit", ZEKSTUGround);
    return FromHandle(hST)->GetUnit();
}

void ZEK_ST_SetUnit(ZEKStyleToolH hST, ZEKSTUnitId eUnit,
                    double dfGroundPaperScale)
{
    VALIDATE_POINTER0(hST, "ZEK_ST_SetUnit");
    FromHandle(hST)->SetUnit(eUnit, dfGroundPaperScale);
}

const char *ZEK_ST_GetParamStr(ZEKStyleToolH hST, int eParam,
                               int *bValueIsNull)
{
    VALIDATE_POINTER1(hST, "ZEK_ST_GetParamStr", "");
    VALIDATE_POINTER1(bValueIsNull, "ZEK_ST_GetParamStr", "");
    int bIsNull = TRUE;
    const char *pszVal = "";
    Guarded(
        [&]
        {
            DispatchParam(FromHandle(hST), eParam, [&](auto *poTool, auto eId)
                          { pszVal = poTool->GetParamStr(eId, bIsNull); });
        });
    *bValueIsNull = bIsNull;
    return pszVal;
}

int ZEK_ST_GetParamNum(ZEKStyleToolH hST, int eParam, int *bValueIsNull)
{
    VALIDATE_POINTER1(hST, "ZEK_ST_GetParamNum", 0);
    VALIDATE_POINTER1(bValueIsNull, "ZEK_ST_GetParamNum", 0);
    int bIsNull = TRUE;
    double dfVal = 0.0;
    Guarded(
        [&]
        {
            DispatchParam(FromHandle(hST), eParam, [&](auto *poTool, auto eId)
                          { dfVal = poTool->GetParamDbl(eId, bIsNull); });
        });
    *bValueIsNull = bIsNull;
    return TruncToInt(dfVal);
}

double ZEK_ST_GetParamDbl(ZEKStyleToolH hST, int eParam, int *bValueIsNull)
{
    VALIDATE_POINTER1(hST, "ZEK_ST_GetParamDbl", 0.0);
    VALIDATE_POINTER1(bValueIsNull, "ZEK_ST_GetParamDbl", 0.0);
    int bIsNull = TRUE;
    double dfVal = 0.0;
    Guarded(
        [&]
        {
            DispatchParam(FromHandle(hST), eParam, [&](auto *poTool, auto eId)
                          { dfVal = poTool->GetParamDbl(eId, bIsNull); });
        });
    *bValueIsNull = bIsNull;
    return dfVal;
}

void ZEK_ST_SetParamStr(ZEKStyleToolH hST, int eParam, const char *pszValue)
{
    VALIDATE_POINTER0(hST, "ZEK_ST_SetParamStr");
    VALIDATE_POINTER0(pszValue, "ZEK_ST_SetParamStr");
    Guarded(
        [&]
        {
            DispatchParam(FromHandle(hST), eParam, [&](auto *poTool, auto eId)
                          { poTool->SetParamStr(eId, pszValue); });
        });
}

void ZEK_ST_SetParamNum(ZEKStyleToolH hST, int eParam, int nValue)
{
    VALIDATE_POINTER0(hST, "ZEK_ST_SetParamNum");
    Guarded(
        [&]
        {
            DispatchParam(FromHandle(hST), eParam, [&](auto *poTool, auto eId)
                          { poTool->SetParamNum(eId, nValue); });
        });
}

void ZEK_ST_SetParamDbl(ZEKStyleToolH hST, int eParam, double dfValue)
{
    VALIDATE_POINTER0(hST, "ZEK_ST_SetParamDbl");
    Guarded(
        [&]
        {
            DispatchParam(FromHandle(hST), eParam, [&](auto *poTool, auto eId)
                          { poTool->SetParamDbl(eId, dfValue); });
        });
}

const char *ZEK_ST_GetStyleString(ZEKStyleToolH hST)
{
    VALIDATE_POINTER1(hST, "ZEK_ST_GetStyleString", "");
    ZEKStyleTool *poTool = FromHandle(hST);
    switch (poTool->GetType())
    {
        case ZEKSTCPen:
        case ZEKSTCBrush:
        case ZEKSTCSymbol:
        case ZEKSTCLabel:
        {
            const char *pszRet = "";
            Guarded([&] { pszRet = poTool->GetStyleString(); });
            return pszRet;
        }
        default:
            break;
    }
    return "";
}

int ZEK_ST_GetRGBFromString(ZEKStyleToolH hST, const char *pszColor,
                            int *pnRed, int *pnGreen, int *pnBlue,
                            int *pnAlpha)
{
    VALIDATE_POINTER1(hST, "ZEK_ST_GetRGBFromString", FALSE);
    VALIDATE_POINTER1(pnRed, "ZEK_ST_GetRGBFromString", FALSE);
    VALIDATE_POINTER1(pnGreen, "ZEK_ST_GetRGBFromString", FALSE);
    VALIDATE_POINTER1(pnBlue, "ZEK_ST_GetRGBFromString", FALSE);
    VALIDATE_POINTER1(pnAlpha, "ZEK_ST_GetRGBFromString", FALSE);
    return ZEKStyleTool::GetRGBFromString(pszColor, *pnRed, *pnGreen, *pnBlue,
                                          *pnAlpha);
}
