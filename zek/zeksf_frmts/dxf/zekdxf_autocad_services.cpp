/*
 * zekdxf_autocad_services.cpp: AutoCAD conventions that carry no state:
 * the escape and control codes of TEXT and MTEXT strings, label styles of
 * inserted blocks, the dimension-style variables the driver understands
 * and the AutoCAD colour index palette.
 */
#include "zek_dxf.h"

#include "qox_conv.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{

/* The UTF-8 form of one UCS-2 character; empty for 0. */
std::string DXFUCS2ToUTF8(unsigned int nChar)
{
    if (nChar == 0)
        return std::string();
    const wchar_t awszChar[2] = {static_cast<wchar_t>(nChar), 0};
    char *pszUTF8 = QOXRecodeFromWChar(awszChar, "UCS-2", "UTF-8");
    std::string osRet = pszUTF8 ? pszUTF8 : "";
    VUQFree(pszUTF8);
    return osRet;
}

char DXFAsciiUpper(char ch)
{
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

bool DXFIsOneOf(char ch, const char *pszSet)
{
    return ch != '\0' && strchr(pszSet, ch) != nullptr;
}

/* "%%x" with x (any case) being the given lower-case letter. */
bool DXFIsPercentCode(const char *psz, char chLower)
{
    return psz[0] == '%' && psz[1] == '%' && psz[2] != '\0' &&
           (psz[2] == chLower || psz[2] == DXFAsciiUpper(chLower));
}

std::string DXFControlCodesPass(const char *psz, bool bIsMText)
{
    std::string osOut;
    while (*psz != '\0')
    {
        if (psz[0] == '^' && psz[1] != '\0')
        {
            if (psz[1] == ' ')
                osOut += '^';
            else
                osOut += static_cast<char>(DXFAsciiUpper(psz[1]) ^ 0x40);
            psz += 2;
        }
        else if (DXFIsPercentCode(psz, 'c'))
        {
            osOut += DXFUCS2ToUTF8(0x2300);
            psz += 3;
        }
        else if (DXFIsPercentCode(psz, 'd'))
        {
            osOut += DXFUCS2ToUTF8(0x00B0);
            psz += 3;
        }
        else if (DXFIsPercentCode(psz, 'p'))
        {
            osOut += DXFUCS2ToUTF8(0x00B1);
            psz += 3;
        }
        else if (!bIsMText &&
                 (DXFIsPercentCode(psz, 'u') || DXFIsPercentCode(psz, 'o') ||
                  DXFIsPercentCode(psz, 'k')))
        {
            psz += 3;
        }
        else
        {
            osOut += *psz;
            psz++;
        }
    }
    return osOut;
}

int DXFHexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

std::string DXFMTextFormattingPass(const char *psz)
{
    std::string osOut;
    while (*psz != '\0')
    {
        if (psz[0] == '\\' && psz[1] == 'P')
        {
            osOut += '\n';
            psz += 2;
        }
        else if (psz[0] == '\\' && psz[1] == '~')
        {
            osOut += ' ';
            psz += 2;
        }
        else if (psz[0] == '\\' && psz[1] == 'U' && psz[2] == '+' &&
                 strlen(psz) >= 7)
        {
            // Leading hexadecimal digits of the four; none gives nothing.
            unsigned int nChar = 0;
            for (int i = 3; i < 7; i++)
            {
                const int nDigit = DXFHexDigit(psz[i]);
                if (nDigit < 0)
                    break;
                nChar = nChar * 16 + static_cast<unsigned int>(nDigit);
            }
            osOut += DXFUCS2ToUTF8(nChar);
            psz += 7;
        }
        else if (psz[0] == '{' || psz[0] == '}')
        {
            psz++;
        }
        else if (psz[0] == '\\' && DXFIsOneOf(psz[1], "WTAHFfCcQp"))
        {
            const char *pszSemicolon = strchr(psz, ';');
            psz = pszSemicolon ? pszSemicolon + 1 : psz + strlen(psz);
        }
        else if (psz[0] == '\\' && DXFIsOneOf(psz[1], "KkLlOo"))
        {
            psz += 2;
        }
        else if (psz[0] == '\\' && psz[1] == 'S')
        {
            // A stacked fraction: the separators go, escaped ones stay.
            psz += 2;
            while (*psz != '\0' && *psz != ';')
            {
                if (psz[0] == '\\' && DXFIsOneOf(psz[1], "^/#~"))
                {
                    osOut += psz[1];
                    psz += 2;
                }
                else if (DXFIsOneOf(psz[0], "^/#~"))
                {
                    psz++;
                }
                else
                {
                    osOut += *psz;
                    psz++;
                }
            }
            if (*psz == ';')
                psz++;
        }
        else if (psz[0] == '\\' && DXFIsOneOf(psz[1], "\\{}"))
        {
            osOut += psz[1];
            psz += 2;
        }
        else if (psz[0] == '\\' && psz[1] == '\0')
        {
            psz++;
        }
        else
        {
            osOut += *psz;
            psz++;
        }
    }
    return osOut;
}

const char *DXFFormatNumber(char *pszBuf, size_t nSize, const char *pszFormat,
                            double dfValue)
{
    QOXsnprintf(pszBuf, nSize, pszFormat, dfValue);
    return pszBuf;
}

struct DXFDimStyleVariable
{
    int nCode;
    const char *pszName;
    const char *pszDefault;
};

constexpr DXFDimStyleVariable asDimStyleVariables[] = {
    {40, "DIMSCALE", "1.0"}, {41, "DIMASZ", "0.18"}, {42, "DIMEXO", "0.0625"},
    {44, "DIMEXE", "0.18"},  {75, "DIMSE1", "0"},    {76, "DIMSE2", "0"},
    {77, "DIMTAD", "0"},     {140, "DIMTXT", "0.18"}, {147, "DIMGAP", "0.09"},
    {176, "DIMCLRD", "0"},   {178, "DIMCLRT", "0"},  {271, "DIMDEC", "4"},
    {341, "DIMLDRBLK", ""}};

constexpr int anDimStyleCodes[] = {40,  41,  42,  44,  75,  76,  77,
                                   140, 147, 176, 178, 271, 341, 0};

const DXFDimStyleVariable *DXFFindDimStyleVariable(int nCode)
{
    for (const auto &sVar : asDimStyleVariables)
    {
        if (sVar.nCode == nCode)
            return &sVar;
    }
    return nullptr;
}

constexpr unsigned char abyACIColors[256 * 3] = {
    0, 0, 0,  255, 0, 0,  255, 255, 0,  0, 255, 0,  // 0
    0, 255, 255,  0, 0, 255,  255, 0, 255,  0, 0, 0,  // 4
    127, 127, 127,  191, 191, 191,  255, 0, 0,  255, 127, 127,  // 8
    165, 0, 0,  165, 82, 82,  127, 0, 0,  127, 63, 63,  // 12
    76, 0, 0,  76, 38, 38,  38, 0, 0,  38, 19, 19,  // 16
    255, 63, 0,  255, 159, 127,  165, 41, 0,  165, 103, 82,  // 20
    127, 31, 0,  127, 79, 63,  76, 19, 0,  76, 47, 38,  // 24
    38, 9, 0,  38, 23, 19,  255, 127, 0,  255, 191, 127,  // 28
    165, 82, 0,  165, 124, 82,  127, 63, 0,  127, 95, 63,  // 32
    76, 38, 0,  76, 57, 38,  38, 19, 0,  38, 28, 19,  // 36
    255, 191, 0,  255, 223, 127,  165, 124, 0,  165, 145, 82,  // 40
    127, 95, 0,  127, 111, 63,  76, 57, 0,  76, 66, 38,  // 44
    38, 28, 0,  38, 33, 19,  255, 255, 0,  255, 255, 127,  // 48
    165, 165, 0,  165, 165, 82,  127, 127, 0,  127, 127, 63,  // 52
    76, 76, 0,  76, 76, 38,  38, 38, 0,  38, 38, 19,  // 56
    191, 255, 0,  223, 255, 127,  124, 165, 0,  145, 165, 82,  // 60
    95, 127, 0,  111, 127, 63,  57, 76, 0,  66, 76, 38,  // 64
    28, 38, 0,  33, 38, 19,  127, 255, 0,  191, 255, 127,  // 68
    82, 165, 0,  124, 165, 82,  63, 127, 0,  95, 127, 63,  // 72
    38, 76, 0,  57, 76, 38,  19, 38, 0,  28, 38, 19,  // 76
    63, 255, 0,  159, 255, 127,  41, 165, 0,  103, 165, 82,  // 80
    31, 127, 0,  79, 127, 63,  19, 76, 0,  47, 76, 38,  // 84
    9, 38, 0,  23, 38, 19,  0, 255, 0,  127, 255, 127,  // 88
    0, 165, 0,  82, 165, 82,  0, 127, 0,  63, 127, 63,  // 92
    0, 76, 0,  38, 76, 38,  0, 38, 0,  19, 38, 19,  // 96
    0, 255, 63,  127, 255, 159,  0, 165, 41,  82, 165, 103,  // 100
    0, 127, 31,  63, 127, 79,  0, 76, 19,  38, 76, 47,  // 104
    0, 38, 9,  19, 38, 23,  0, 255, 127,  127, 255, 191,  // 108
    0, 165, 82,  82, 165, 124,  0, 127, 63,  63, 127, 95,  // 112
    0, 76, 38,  38, 76, 57,  0, 38, 19,  19, 38, 28,  // 116
    0, 255, 191,  127, 255, 223,  0, 165, 124,  82, 165, 145,  // 120
    0, 127, 95,  63, 127, 111,  0, 76, 57,  38, 76, 66,  // 124
    0, 38, 28,  19, 38, 33,  0, 255, 255,  127, 255, 255,  // 128
    0, 165, 165,  82, 165, 165,  0, 127, 127,  63, 127, 127,  // 132
    0, 76, 76,  38, 76, 76,  0, 38, 38,  19, 38, 38,  // 136
    0, 191, 255,  127, 223, 255,  0, 124, 165,  82, 145, 165,  // 140
    0, 95, 127,  63, 111, 127,  0, 57, 76,  38, 66, 76,  // 144
    0, 28, 38,  19, 33, 38,  0, 127, 255,  127, 191, 255,  // 148
    0, 82, 165,  82, 124, 165,  0, 63, 127,  63, 95, 127,  // 152
    0, 38, 76,  38, 57, 76,  0, 19, 38,  19, 28, 38,  // 156
    0, 63, 255,  127, 159, 255,  0, 41, 165,  82, 103, 165,  // 160
    0, 31, 127,  63, 79, 127,  0, 19, 76,  38, 47, 76,  // 164
    0, 9, 38,  19, 23, 38,  0, 0, 255,  127, 127, 255,  // 168
    0, 0, 165,  82, 82, 165,  0, 0, 127,  63, 63, 127,  // 172
    0, 0, 76,  38, 38, 76,  0, 0, 38,  19, 19, 38,  // 176
    63, 0, 255,  159, 127, 255,  41, 0, 165,  103, 82, 165,  // 180
    31, 0, 127,  79, 63, 127,  19, 0, 76,  47, 38, 76,  // 184
    9, 0, 38,  23, 19, 38,  127, 0, 255,  191, 127, 255,  // 188
    82, 0, 165,  124, 82, 165,  63, 0, 127,  95, 63, 127,  // 192
    38, 0, 76,  57, 38, 76,  19, 0, 38,  28, 19, 38,  // 196
    191, 0, 255,  223, 127, 255,  124, 0, 165,  145, 82, 165,  // 200
    95, 0, 127,  111, 63, 127,  57, 0, 76,  66, 38, 76,  // 204
    28, 0, 38,  33, 19, 38,  255, 0, 255,  255, 127, 255,  // 208
    165, 0, 165,  165, 82, 165,  127, 0, 127,  127, 63, 127,  // 212
    76, 0, 76,  76, 38, 76,  38, 0, 38,  38, 19, 38,  // 216
    255, 0, 191,  255, 127, 223,  165, 0, 124,  165, 82, 145,  // 220
    127, 0, 95,  127, 63, 111,  76, 0, 57,  76, 38, 66,  // 224
    38, 0, 28,  38, 19, 33,  255, 0, 127,  255, 127, 191,  // 228
    165, 0, 82,  165, 82, 124,  127, 0, 63,  127, 63, 95,  // 232
    76, 0, 38,  76, 38, 57,  38, 0, 19,  38, 19, 28,  // 236
    255, 0, 63,  255, 127, 159,  165, 0, 41,  165, 82, 103,  // 240
    127, 0, 31,  127, 63, 79,  76, 0, 19,  76, 38, 47,  // 244
    38, 0, 9,  38, 19, 23,  84, 84, 84,  118, 118, 118,  // 248
    152, 152, 152,  186, 186, 186,  220, 220, 220,  255, 255, 255,  // 252
};

}  // namespace

QOXString DXFUnescapeText(const char *pszText, const char *pszEncoding,
                          bool bIsMText)
{
    char *pszRecoded = QOXRecode(pszText ? pszText : "",
                                 pszEncoding ? pszEncoding : "ISO-8859-1",
                                 "UTF-8");
    const std::string osFirst = DXFControlCodesPass(pszRecoded, bIsMText);
    VUQFree(pszRecoded);
    if (!bIsMText)
        return QOXString(osFirst);
    return QOXString(DXFMTextFormattingPass(osFirst.c_str()));
}

void DXFAdjustLabelStyle(double dfAngle, double dfXScale, double dfYScale,
                         ZEKFeature *poFeature)
{
    if (poFeature == nullptr)
        return;
    const char *pszStyle = poFeature->GetStyleString();
    if (pszStyle == nullptr || strncmp(pszStyle, "LABEL(", 6) != 0)
        return;

    const std::string osStyle(pszStyle);
    const std::string osInner =
        osStyle.size() > 6 ? osStyle.substr(6, osStyle.size() - 7) : "";

    // Parameters as (name, value, had a separator).
    struct Param
    {
        std::string osName;
        std::string osValue;
        bool bHasValue;
    };
    std::vector<Param> aoParams;
    char **papszTokens =
        QSLTokenizeString2(osInner.c_str(), ",",
                           QSLT_HONOUR_QUOTES | QSLT_KEEP_QUOTES |
                               QSLT_KEEP_ESCAPES);
    for (char **papszIter = papszTokens; papszIter && *papszIter;
         ++papszIter)
    {
        const char *pszToken = *papszIter;
        const char *pszColon = strchr(pszToken, ':');
        if (pszColon == nullptr)
            aoParams.push_back({pszToken, "", false});
        else
            aoParams.push_back(
                {std::string(pszToken, pszColon - pszToken), pszColon + 1,
                 true});
    }
    QSLDestroy(papszTokens);

    auto Find = [&aoParams](const char *pszName) -> Param *
    {
        for (auto &oParam : aoParams)
        {
            if (oParam.bHasValue && EQUAL(oParam.osName.c_str(), pszName))
                return &oParam;
        }
        return nullptr;
    };
    auto Value = [&Find](const char *pszName, double dfDefault)
    {
        const Param *poParam = Find(pszName);
        return poParam ? QOXAtof(poParam->osValue.c_str()) : dfDefault;
    };
    auto Set = [&aoParams, &Find](const char *pszName, const char *pszValue)
    {
        Param *poParam = Find(pszName);
        if (poParam)
            poParam->osValue = pszValue;
        else
            aoParams.push_back({pszName, pszValue, true});
    };

    char szBuf[64];
    if (dfAngle != 0.0)
    {
        Set("a", DXFFormatNumber(szBuf, sizeof(szBuf), "%.3g",
                                 dfAngle + Value("a", 0.0)));
    }
    if (dfYScale != 1.0 && Find("s") != nullptr)
    {
        Set("s", DXFFormatNumber(szBuf, sizeof(szBuf), "%.3gg",
                                 dfYScale * Value("s", 0.0)));
    }
    if (dfXScale != dfYScale && dfYScale != 0.0)
    {
        Set("w", DXFFormatNumber(szBuf, sizeof(szBuf), "%.4g",
                                 dfXScale / dfYScale * Value("w", 100.0)));
    }
    const double dfDX = Value("dx", 0.0);
    const double dfDY = Value("dy", 0.0);
    if ((dfXScale != 1.0 || dfYScale != 1.0 || dfAngle != 0.0) &&
        (dfDX != 0.0 || dfDY != 0.0))
    {
        const double dfRad = dfAngle * 3.141592653589793 / 180.0;
        const double dfCos = cos(dfRad);
        const double dfSin = sin(dfRad);
        Set("dx", DXFFormatNumber(szBuf, sizeof(szBuf), "%.6gg",
                                  dfXScale * dfDX * dfCos -
                                      dfYScale * dfDY * dfSin));
        Set("dy", DXFFormatNumber(szBuf, sizeof(szBuf), "%.6gg",
                                  dfXScale * dfDX * dfSin +
                                      dfYScale * dfDY * dfCos));
    }

    std::string osNew = "LABEL(";
    for (size_t i = 0; i < aoParams.size(); i++)
    {
        if (i > 0)
            osNew += ',';
        osNew += aoParams[i].osName;
        if (aoParams[i].bHasValue)
        {
            osNew += ':';
            osNew += aoParams[i].osValue;
        }
    }
    osNew += ')';
    poFeature->SetStyleString(osNew.c_str());
}

const int *DXFKnownDimStyleCodes()
{
    return anDimStyleCodes;
}

const char *DXFDimStylePropertyName(int nCode)
{
    const DXFDimStyleVariable *psVar = DXFFindDimStyleVariable(nCode);
    return psVar ? psVar->pszName : nullptr;
}

const char *DXFDimStylePropertyDefault(int nCode)
{
    const DXFDimStyleVariable *psVar = DXFFindDimStyleVariable(nCode);
    return psVar ? psVar->pszDefault : "0";
}

const unsigned char *DXFGetACIColorTable()
{
    return abyACIColors;
}
